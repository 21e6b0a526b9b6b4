// Generic state, size arithmetic and argument checks of textures and texture
// tables.
#include <core/PelkLog.h>

#include "PelkCapacities.h"
#include "PelkTexture.h"

namespace Pelk {

	namespace TextureNames {

		constexpr const char *types[Texture::NumTypes] = { "Unknown", "2D", "3D", "Cube" };

		// getFlagNames() gets this list together with the flag bits, so the order here has to
		// follow that of the bits.
		constexpr const char *flags[Texture::NumFlags] = {
			"Read", "Write", "Target", "Buffer", "Source", "Sparse", "Shared", "Extern",
			"Interop", "Surface", "Mutable", "Mipmaps", "Generate", "Norm", "SRGB", "Signed",
			"2x", "4x", "8x", "One", "Zero", "Normal",
		};

		// init() from an image casts the image type to Texture::Type without a table, so the
		// values of both enumerations have to agree.
		static_assert((uint32_t)Texture::Type3D == (uint32_t)Image::Type3D && (uint32_t)Texture::TypeCube == (uint32_t)Image::TypeCube, "Texture: types are those of images");

		/// Extent of a mipmap level along one axis.
		inline uint32_t level_extent(uint32_t size, uint32_t mipmap) {
			// Shifting a 32-bit value by 32 or more is undefined in C++, so such a level is set to
			// 0 first. An extent never falls below 1: size 5 gives 5, 2, 1 and, at mipmap 3, 0
			// raised to 1.
			size = (mipmap < 32) ? (size >> mipmap) : 0;
			return (size > 0) ? size : 1;
		}

		/// A part of a slice: a non-zero count from a base inside total.
		inline bool is_inside_part(uint32_t base, uint32_t count, uint32_t total) {
			// The count is tested on its own, so an empty part is refused whatever its base.
			return (count != 0 && isInsideRange(base, count, total));
		}

		/// A bind extent: at most one tile, or whole tiles.
		inline bool is_tile_extent(uint32_t size, uint32_t tile) {
			// With a tile of 128, the sizes 100, 128 and 256 pass and 200 doesn't. Callers must
			// refuse a tile of 0 before, as check_bind() does, because of the remainder.
			return (size <= tile || (size % tile) == 0);
		}

	} // namespace TextureNames

	/*
	 */
	Texture::Texture(uint32_t index) : PlatformBase(index) {

	}

	Texture::~Texture() {

	}

	// The init() functions also end here when they refuse, so a failed create leaves an empty
	// texture without its name. A message that describes the texture has to be logged before this
	// call.
	void Texture::clear() {
		texture_name.clear();
		texture_type = TypeUnknown;
		texture_format = FormatUnknown;
		texture_flags = FlagNone;
		texture_width = 0;
		texture_height = 0;
		texture_depth = 0;
		texture_faces = 0;
		texture_layers = 0;
		texture_mipmaps = 0;
		texture_tile_width = 0;
		texture_tile_height = 0;
		texture_tile_depth = 0;
		texture_tile_mipmaps = 0;
	}

	void Texture::setName(const char *name) {
		texture_name = name;
	}

	const char *Texture::getTypeName(Type type) {
		// Values past the last type get the name of TypeUnknown, so the result is never null.
		return (type < NumTypes) ? TextureNames::types[type] : TextureNames::types[TypeUnknown];
	}

	String Texture::getFlagsName() const {
		return getFlagNames(texture_flags, TextureNames::flags);
	}

	String Texture::getDescription() const {
		return get_description(texture_depth, texture_layers);
	}

	// Depth and layers are parameters because a refused request must be shown as it was made,
	// before the 16-bit fields hold it. The other values come from the fields.
	String Texture::get_description(uint32_t depth, uint32_t layers) const {
		String ret;
		if(texture_name.size()) ret += texture_name + " ";
		// An unknown type writes neither type, format nor size. A 2D texture of 256x128 with 4
		// layers and 9 mipmaps shows "256x128 l4 m9" after its format, followed by the flag names.
		if(texture_type == Type2D || texture_type == TypeCube) {
			ret += String::format("%s %s %ux%u", getTypeName(), getFormatName(), texture_width, texture_height);
			if(layers > 1) ret += String::format(" l%u", layers);
		} else if(texture_type == Type3D) {
			ret += String::format("%s %s %ux%ux%u", getTypeName(), getFormatName(), texture_width, texture_height, depth);
		}
		if(texture_mipmaps > 1) ret += String::format(" m%u", texture_mipmaps);
		if(texture_flags != FlagNone) ret += " " + getFlagsName();
		return ret;
	}

	uint32_t Texture::getMultisample() const {
		// If several of these flags are set, the smallest count is returned.
		if(hasFlag(FlagMultisample2)) return 2;
		if(hasFlag(FlagMultisample4)) return 4;
		if(hasFlag(FlagMultisample8)) return 8;
		return 1;
	}

	/*
	 */
	uint32_t Texture::getWidth(uint32_t mipmap) const {
		PELK_ASSERT(mipmap < texture_mipmaps, "Texture::getWidth(): invalid mipmap");
		// The level is cut from the stored base size at each call; no extents are kept per mipmap.
		return TextureNames::level_extent(texture_width, mipmap);
	}

	uint32_t Texture::getHeight(uint32_t mipmap) const {
		PELK_ASSERT(mipmap < texture_mipmaps, "Texture::getHeight(): invalid mipmap");
		return TextureNames::level_extent(texture_height, mipmap);
	}

	uint32_t Texture::getDepth(uint32_t mipmap) const {
		PELK_ASSERT(mipmap < texture_mipmaps, "Texture::getDepth(): invalid mipmap");
		return TextureNames::level_extent(texture_depth, mipmap);
	}

	Size Texture::getSize(uint32_t mipmap) const {
		PELK_ASSERT(mipmap < texture_mipmaps, "Texture::getSize(): invalid mipmap");
		return Size(TextureNames::level_extent(texture_width, mipmap), TextureNames::level_extent(texture_height, mipmap), TextureNames::level_extent(texture_depth, mipmap));
	}

	Region Texture::getRegion(uint32_t mipmap) const {
		PELK_ASSERT(mipmap < texture_mipmaps, "Texture::getRegion(): invalid mipmap");
		return Region(Origin(), Size(TextureNames::level_extent(texture_width, mipmap), TextureNames::level_extent(texture_height, mipmap), TextureNames::level_extent(texture_depth, mipmap)));
	}

	Slice Texture::getSlice(uint32_t mipmap) const {
		PELK_ASSERT(mipmap < texture_mipmaps, "Texture::getSlice(): invalid mipmap");
		// Covers all faces and layers and the mipmaps from the given one to the last. With 9
		// mipmaps and mipmap 3 the base is 3 and the count 6.
		return Slice(0, texture_faces, 0, texture_layers, mipmap, texture_mipmaps - mipmap);
	}

	// Returns the first level whose three extents match: for 256x128x1 the size 64x32x1 gives 2.
	// The result is 0 both for the base level and for a size no level has.
	uint32_t Texture::findMipmap(const Size &size) const {
		for(uint32_t i = 0; i < texture_mipmaps; i++) {
			if(TextureNames::level_extent(texture_width, i) == size.width && TextureNames::level_extent(texture_height, i) == size.height && TextureNames::level_extent(texture_depth, i) == size.depth) return i;
		}
		return 0;
	}

	size_t Texture::getMemory() const {
		if(texture_format == FormatUnknown) return 0;
		size_t ret = 0;
		uint32_t block_width = getBlockWidth(), block_height = getBlockHeight();
		bool block = isBlockFormat();
		// The unit is the number of bytes of one block for block formats and of one pixel for the
		// others, and the loop counts the same unit.
		size_t unit = (block) ? getBlockSize() : getPixelSize();
		for(uint32_t i = 0; i < texture_mipmaps; i++) {
			// The extents are held as size_t, so the product below is computed in that type and
			// not in 32 bits.
			size_t width = TextureNames::level_extent(texture_width, i);
			size_t height = TextureNames::level_extent(texture_height, i);
			size_t depth = TextureNames::level_extent(texture_depth, i);
			if(block) {
				// Rounds up to whole blocks, since a partly covered block takes its full size.
				// With blocks 4 wide, a level 2 wide gives (2 + 3) / 4 = 1, where a plain division
				// would give 0.
				width = (width + block_width - 1) / block_width;
				height = (height + block_height - 1) / block_height;
			}
			ret += unit * width * height * depth;
		}
		// Each face of each layer has the full mipmap chain, so the sum for one chain is
		// multiplied. The result is the tightly packed size, without row padding.
		return ret * texture_faces * texture_layers;
	}

	/*
	 */
	Format Texture::get_format(Format format) const {
		if(hasFlag(FlagFormatNorm)) format = toNormFormat(format);
		if(hasFlag(FlagFormatSRGB)) format = toSRGBFormat(format);
		if(hasFlag(FlagFormatSigned)) format = toSignedFormat(format);
		return format;
	}

	uint32_t Texture::get_mipmaps(uint32_t width, uint32_t height, uint32_t depth) const {
		if(!hasFlag(FlagMipmaps)) return 1;
		// The longest side decides, because levels go on until every side is 1.
		uint32_t size = width;
		if(size < height) size = height;
		if(size < depth) size = depth;
		// A size of 0 would be undefined for __builtin_clz() below. Past this test, 256 has 23
		// leading zeros and gives 32 - 23 = 9 levels, 256 down to 1, and 300 gives 9 as well.
		if(size < 2) return 1;
		// floor(log2(size)) + 1
		return 32 - (uint32_t)__builtin_clz(size);
	}

	bool Texture::isCompatibleFormats(Format format_0, Format format_1) {
		if(isSameFormats(format_0, format_1)) return true;
		// One block of a block format can stand for one pixel of a plain format when both take the
		// same number of bytes, for example 16. The next line is the same test with the roles
		// exchanged.
		if(Pelk::isBlockFormat(format_0) && Pelk::isPixelFormat(format_1)) return (getFormatBlockSize(format_0) == getFormatPixelSize(format_1));
		if(Pelk::isPixelFormat(format_0) && Pelk::isBlockFormat(format_1)) return (getFormatPixelSize(format_0) == getFormatBlockSize(format_1));
		return false;
	}

	/*
	 */
	bool Texture::init(Type type, Format format, const Size &size, uint32_t layers, Flags flags) {
		PELK_ASSERT(type != TypeUnknown, "Texture::create(): invalid texture type");
		PELK_ASSERT(format != FormatUnknown, "Texture::create(): invalid texture format");
		PELK_ASSERT(size.width > 0 && size.height > 0 && size.depth > 0, "Texture::create(): invalid texture size");
		PELK_ASSERT(layers > 0, "Texture::create(): invalid layers number");
		texture_type = type;
		texture_format = format;
		texture_flags = flags;
		texture_width = size.width;
		texture_height = size.height;
		// the release build's refusal of what the checks above stop
		if(size.width == 0 || size.height == 0 || size.depth == 0 || layers == 0) {
			// The requested depth and layers are passed, as their fields are not set yet at this
			// point.
			Log::printf(Log::Error, "Texture::create(): can't create %s texture\n", get_description(size.depth, layers).get());
			clear();
			return false;
		}
		// Only a 3D texture keeps its depth and only the other types keep their layers; the value
		// that has no meaning for the type becomes 1 without a message.
		uint32_t depth = (type == Type3D) ? size.depth : 1;
		if(type == Type3D) layers = 1;
		texture_faces = (type == TypeCube) ? 6 : 1;
		// set_counts() logs and clears on failure, so the caller just returns.
		if(!set_counts(depth, layers)) return false;
		if(hasFlags((Flags)(FlagRead | FlagWrite))) {
			Log::print(Log::Error, "Texture::create(): can't create texture with Read and Write flags\n");
			clear();
			return false;
		}
		// A texture shared with another device or interface has to be a plain 2D one: one sample,
		// no layers, no mipmaps and not sparse. The layer and mipmap tests read the counts, so
		// this must come after set_counts().
		if((hasFlag(FlagShared) || hasFlag(FlagInterop)) && (type != Type2D || hasMultisample() || hasLayers() || hasFlag(FlagSparse) || hasMipmaps())) {
			Log::printf(Log::Error, "Texture::create(): can't create %s texture\n", getDescription().get());
			clear();
			return false;
		}
		if(hasMultisample() && type != Type2D) {
			Log::printf(Log::Error, "Texture::create(): can't create %s Multisample texture\n", getTypeName());
			clear();
			return false;
		}
		// The mipmap count was derived from FlagMipmaps and the size in set_counts(), so this test
		// has to follow that call.
		if(hasMultisample() && hasMipmaps()) {
			Log::print(Log::Error, "Texture::create(): can't create 2D Multisample texture with mipmaps\n");
			clear();
			return false;
		}
		return true;
	}

	// Needs the flags, width and height to be stored already, since the mipmap count is derived
	// from them. When it returns false the texture has been cleared.
	bool Texture::set_counts(uint32_t depth, uint32_t layers) {
		// A 32-bit size has at most 32 levels, so the narrowing loses nothing. It is stored before
		// the test because the message below prints it.
		texture_mipmaps = (uint16_t)get_mipmaps(texture_width, texture_height, depth);
		// the 16-bit fields can't hold more; the message shows the request
		if(depth > MaxCount || layers > MaxCount) {
			Log::printf(Log::Error, "Texture::create(): can't create %s texture\n", get_description(depth, layers).get());
			clear();
			return false;
		}
		// Narrowed only after the test against MaxCount; a larger number would otherwise be cut to
		// its low 16 bits and look valid.
		texture_depth = (uint16_t)depth;
		texture_layers = (uint16_t)layers;
		return true;
	}

	// Takes over the description of a texture that was created for sharing. The source must be
	// created and carry one of the sharing flags; its name and tile sizes are not copied.
	bool Texture::init(const Texture *shared) {
		if(shared == nullptr || !shared->isCreated()) {
			Log::print(Log::Error, "Texture::create(): texture is not created\n");
			clear();
			return false;
		}
		if(!shared->hasFlag(FlagShared) && !shared->hasFlag(FlagInterop)) {
			Log::print(Log::Error, "Texture::create(): texture has no Shared or Interop flag\n");
			clear();
			return false;
		}
		// The two sharing flags are removed, so this texture can't itself be the source of another
		// shared one. The other flags are kept.
		texture_flags = (Flags)(shared->texture_flags & ~(FlagShared | FlagInterop));
		texture_type = shared->texture_type;
		texture_format = shared->texture_format;
		texture_width = shared->texture_width;
		texture_height = shared->texture_height;
		texture_depth = shared->texture_depth;
		texture_faces = shared->texture_faces;
		texture_layers = shared->texture_layers;
		texture_mipmaps = shared->texture_mipmaps;
		return true;
	}

	// image is a reference to the caller's pointer. When levels are missing, they are made in
	// mipmaps and the pointer is moved to it, so the caller uploads from the full chain. The
	// object passed as mipmaps must therefore live as long as the pointer is used.
	bool Texture::init(const Image *&image, Image &mipmaps, Flags flags, Async *async) {
		// Stored before anything else, because hasFlag(), get_format() and get_mipmaps() read the
		// flags from the field.
		texture_flags = flags;
		const char *refused = nullptr;
		// The null test comes first, as the call behind it needs an image. Both reasons share one
		// exit, which logs the chosen text and clears the texture.
		if(image == nullptr || !image->isAllocated()) refused = "Texture::create(): image is not allocated\n";
		else if(hasFlags((Flags)(FlagRead | FlagWrite))) refused = "Texture::create(): can't create texture with Read Write flags\n";
		if(refused) {
			Log::print(Log::Error, refused);
			clear();
			return false;
		}
		if(hasFlag(FlagSparse) || hasFlag(FlagShared) || hasFlag(FlagInterop)) {
			Log::printf(Log::Error, "Texture::create(): can't create %s texture from image\n", getDescription().get());
			clear();
			return false;
		}
		if(hasMultisample()) {
			Log::print(Log::Error, "Texture::create(): can't create Multisample texture from image\n");
			clear();
			return false;
		}
		if(!image->is2DType() && !image->is3DType() && !image->isCubeType()) {
			Log::printf(Log::Error, "Texture::create(): unknown image type %s\n", image->getTypeName());
			clear();
			return false;
		}
		// A plain cast is enough because the two enumerations agree, which the static assertion at
		// the top checks for 3D and cube.
		texture_type = (Type)image->getType();
		// The format flags may change the format, so the stored one can differ from that of the
		// image. The result is tested after the conversion, so a conversion that ends in
		// FormatUnknown is refused too.
		texture_format = get_format(image->getFormat());
		if(texture_format == FormatUnknown) {
			Log::printf(Log::Error, "Texture::create(): unknown image format %s\n", image->getFormatName());
			clear();
			return false;
		}
		texture_width = image->getWidth();
		texture_height = image->getHeight();
		texture_faces = (image->isCubeType()) ? 6 : 1;
		// The same rule as for a texture made from sizes: a 3D image gives its depth and one
		// layer, the other types their layers and depth 1.
		uint32_t depth = (image->is3DType()) ? image->getDepth() : 1;
		uint32_t layers = (image->is3DType()) ? 1 : image->getLayers();
		if(!set_counts(depth, layers)) return false;
		// Without FlagMipmaps the texture wants one level, so an image that has one is used as it
		// is. A 256x256 image of one level with the flag set wants 9 and goes on to the filter.
		if(image->getMipmaps() >= texture_mipmaps) return true;
		Log::print(Log::Warning, "Texture::create(): create mipmaps\n");
		// Box filtering averages texels. For sRGB formats the gamma flag is given, since averaging
		// the encoded values directly would make the smaller levels too dark.
		mipmaps = image->getMipmapped(Image::FilterBox, (isSRGBFormat()) ? Image::FlagGamma : Image::FlagNone, async);
		if(!mipmaps.isAllocated()) {
			Log::print(Log::Error, "Texture::create(): can't create mipmaps\n");
			clear();
			return false;
		}
		image = &mipmaps;
		return true;
	}

	/*
	 */
	bool Texture::check_bounds(const Region &region, uint32_t mipmap, bool origin) const {
		PELK_ASSERT(isCreated(), "Texture::check(): texture is not created");
		// Tested before getSize(), which asserts that the mipmap exists. The bounds are those of
		// this level, not of the base level.
		if(mipmap >= texture_mipmaps) {
			Log::printf(Log::Error, "Texture::check(): invalid mipmap %u for texture with %u mipmaps\n", mipmap, (uint32_t)texture_mipmaps);
			return false;
		}
		Size size = getSize(mipmap);
		if(origin) {
			if(size.inside(region.getOrigin())) return true;
			// Only a 3D texture shows the third coordinate in the message; the test itself covers
			// depth for each type.
			if(is3DType()) Log::printf(Log::Error, "Texture::check(): invalid origin %ux%ux%u for %ux%ux%u texture\n", region.x, region.y, region.z, size.width, size.height, size.depth);
			else Log::printf(Log::Error, "Texture::check(): invalid origin %ux%u for %ux%u texture\n", region.x, region.y, size.width, size.height);
			return false;
		}
		if(size.inside(region)) return true;
		if(is3DType()) Log::printf(Log::Error, "Texture::check(): invalid region %ux%ux%u %ux%ux%u for %ux%ux%u texture\n", region.x, region.y, region.z, region.width, region.height, region.depth, size.width, size.height, size.depth);
		else Log::printf(Log::Error, "Texture::check(): invalid region %ux%u %ux%u for %ux%u texture\n", region.x, region.y, region.width, region.height, size.width, size.height);
		return false;
	}

	bool Texture::check(const Origin &origin, uint32_t mipmap) const {
		// The zero size only fills the parameter, as the flag makes check_bounds() read the origin
		// alone.
		return check_bounds(Region(origin, Size(0, 0, 0)), mipmap, true);
	}

	bool Texture::check(const Region &region, uint32_t mipmap) const {
		return check_bounds(region, mipmap, false);
	}

	bool Texture::check(const Slice &slice) const {
		PELK_ASSERT(isCreated(), "Texture::check(): texture is not created");
		// Each part is a base and a count against the texture's total, so one loop checks all
		// three. The message prints base and count, not first and last: "2-3" means three parts
		// from 2.
		const struct { const char *name; uint32_t base, count, total; } parts[] = {
			{ "faces", slice.face, slice.faces, texture_faces },
			{ "layers", slice.layer, slice.layers, texture_layers },
			{ "mipmaps", slice.mipmap, slice.mipmaps, texture_mipmaps },
		};
		for(const auto &part : parts) {
			if(TextureNames::is_inside_part(part.base, part.count, part.total)) continue;
			Log::printf(Log::Error, "Texture::check(): invalid %s %u-%u for texture with %u %s\n", part.name, part.base, part.count, part.total, part.name);
			return false;
		}
		return true;
	}

	/*
	 */
	bool Texture::check_set(const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const {
		PELK_ASSERT(isCreated(), "Texture::set(): texture is not created");
		if(!image.isAllocated()) {
			Log::print(Log::Error, "Texture::set(): image is not allocated\n");
			return false;
		}
		if(hasMultisample()) {
			Log::print(Log::Error, "Texture::set(): can't set multisample texture\n");
			return false;
		}
		// a source mipmap past the image's is the image's own slice refusal
		bool ret = (src_slice.mipmap < image.getMipmaps()) ? check(Region(dest_origin, image.getSize(src_slice.mipmap)), dest_slice.mipmap) : image.check(src_slice);
		// The last test takes the destination slice with the size of the source slice, so the
		// parts about to be written must exist too, not just those the caller named.
		ret = ret && check(dest_slice) && image.check(src_slice) && check(dest_slice.setSize(src_slice));
		if(!ret) {
			Log::printf(Log::Error, "Texture::set(): can't set %s image into %s texture\n", image.getDescription().get(), getDescription().get());
			return false;
		}
		return true;
	}

	bool Texture::check_get(const Slice &src_slice, const Image &image, const Slice &dest_slice) const {
		PELK_ASSERT(isCreated(), "Texture::get(): texture is not created");
		if(!image.isAllocated()) {
			Log::print(Log::Error, "Texture::get(): image is not allocated\n");
			return false;
		}
		if(hasMultisample()) {
			Log::print(Log::Error, "Texture::get(): can't get multisample texture\n");
			return false;
		}
		// a source mipmap past the texture's is the texture's own slice refusal
		bool ret = isCompatibleFormats(texture_format, image.getFormat());
		ret = ret && ((src_slice.mipmap < texture_mipmaps) ? image.check(getRegion(src_slice.mipmap), 0) : check(src_slice));
		// As for an upload, the destination is tested once as given and once with the size of the
		// source slice.
		ret = ret && image.check(dest_slice) && check(src_slice) && image.check(dest_slice.setSize(src_slice));
		if(!ret) {
			Log::printf(Log::Error, "Texture::get(): can't get %s image from %s texture\n", image.getDescription().get(), getDescription().get());
			return false;
		}
		return true;
	}

	// The destination is this texture. A missing source or one without the Source flag is a
	// caller's mistake and stops in the assertions; a mismatch of formats, regions or slices is
	// logged and returns false.
	bool Texture::check_copy(const Origin &dest_origin, const Slice &dest_slice, const Texture *src, const Region &src_region, const Slice &src_slice) const {
		PELK_ASSERT(isCreated(), "Texture::copy(): dest texture is not created");
		PELK_ASSERT(src && src->isCreated(), "Texture::copy(): src texture is not created");
		PELK_ASSERT(src->hasFlag(FlagSource), "Texture::copy(): texture has not source flag");
		bool ret = isCompatibleFormats(texture_format, src->texture_format);
		// The source region is checked in its own level, and its size, placed at dest_origin, in
		// the destination level. A region that fits one texture may still pass the edge of the
		// other.
		ret = ret && check(Region(dest_origin, src_region.getSize()), dest_slice.mipmap) && src->check(src_region, src_slice.mipmap);
		ret = ret && check(dest_slice) && src->check(src_slice) && check(dest_slice.setSize(src_slice));
		if(!ret) {
			Log::printf(Log::Error, "Texture::copy(): can't copy %s texture into %s\n", src->getDescription().get(), getDescription().get());
			return false;
		}
		return true;
	}

	bool Texture::check_clear(const Region &region, const Slice &slice) const {
		PELK_ASSERT(isCreated(), "Texture::clear(): texture is not created");
		// The region is compared with the first mipmap of the slice only; the later, smaller
		// levels are not compared with it.
		if(!check(region, slice.mipmap) || !check(slice)) {
			Log::printf(Log::Error, "Texture::clear(): can't clear %s texture\n", getDescription().get());
			return false;
		}
		return true;
	}

	// Checks the arguments of a sparse bind in order: the flag, the numbers of entries, the tile
	// size, the bounds of each pair and last the alignment to tiles.
	bool Texture::check_bind(const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices) const {
		PELK_ASSERT(isCreated(), "Texture::bind(): texture is not created");
		if(!hasFlag(FlagSparse)) {
			Log::print(Log::Error, "Texture::bind(): can't bind non-sparse texture\n");
			return false;
		}
		// Both lists need an entry, and their lengths must be equal unless one of them is 1. So 4
		// regions with 1 slice pass, and 4 with 2 are refused.
		if(num_regions == 0 || num_slices == 0 || (num_regions != num_slices && num_regions > 1 && num_slices > 1)) {
			Log::printf(Log::Error, "Texture::bind(): invalid number of regions and slices %u %u\n", num_regions, num_slices);
			return false;
		}
		uint32_t tile_width = texture_tile_width, tile_height = texture_tile_height, tile_depth = texture_tile_depth;
		// The remainders below divide by these values, so a zero has to be refused first. clear()
		// sets them to 0, and the init() functions don't fill them in.
		if(tile_width == 0 || tile_height == 0 || tile_depth == 0) {
			if(is3DType()) Log::printf(Log::Error, "Texture::bind(): invalid tile size %ux%ux%u\n", tile_width, tile_height, tile_depth);
			else Log::printf(Log::Error, "Texture::bind(): invalid tile size %ux%u\n", tile_width, tile_height);
			return false;
		}
		uint32_t num = (num_regions > num_slices) ? num_regions : num_slices;
		for(uint32_t i = 0; i < num; i++) {
			// The shorter list repeats its last entry. After the test above a shorter list has
			// exactly one, so a single region or slice is paired with each entry of the other
			// list.
			const Region &region = regions[(i < num_regions) ? i : num_regions - 1];
			const Slice &slice = slices[(i < num_slices) ? i : num_slices - 1];
			if(!check(region, slice.mipmap) || !check(slice)) {
				Log::printf(Log::Error, "Texture::bind(): can't bind %s texture\n", getDescription().get());
				return false;
			}
		}
		// Alignment depends on the region alone, so each region is tested once here and not once
		// per pair.
		for(uint32_t i = 0; i < num_regions; i++) {
			const Region &region = regions[i];
			// An origin must lie on a tile corner: with tiles 128 wide, x = 256 passes and x = 64
			// doesn't.
			if((region.x % tile_width) != 0 || (region.y % tile_height) != 0 || (region.z % tile_depth) != 0) {
				if(is3DType()) Log::printf(Log::Error, "Texture::bind(): invalid origin %ux%ux%u for %ux%ux%u tile\n", region.x, region.y, region.z, tile_width, tile_height, tile_depth);
				else Log::printf(Log::Error, "Texture::bind(): invalid origin %ux%u for %ux%u tile\n", region.x, region.y, tile_width, tile_height);
				return false;
			}
			if(!TextureNames::is_tile_extent(region.width, tile_width) || !TextureNames::is_tile_extent(region.height, tile_height) || !TextureNames::is_tile_extent(region.depth, tile_depth)) {
				if(is3DType()) Log::printf(Log::Error, "Texture::bind(): invalid size %ux%ux%u for %ux%ux%u tile\n", region.width, region.height, region.depth, tile_width, tile_height, tile_depth);
				else Log::printf(Log::Error, "Texture::bind(): invalid size %ux%u for %ux%u tile\n", region.width, region.height, tile_width, tile_height);
				return false;
			}
		}
		return true;
	}

	/*
	 */
	TextureTable::TextureTable(uint32_t index) : PlatformBase(index) {

	}

	TextureTable::~TextureTable() {

	}

	void TextureTable::clear() {
		table_name.clear();
		table_type = Texture::TypeUnknown;
		// Textures and owner marks are parallel and go through TableSlots together, so that a slot
		// and its mark can't come apart.
		TableSlots<Texture>::clear(table_textures, table_owners);
	}

	void TextureTable::setName(const char *name) {
		table_name = name;
	}

	size_t TextureTable::getMemory() const {
		size_t ret = 0;
		for(const Texture *texture : table_textures) {
			// Empty slots hold null and are skipped. A texture that stands in two slots is counted
			// twice.
			if(texture) ret += texture->getMemory();
		}
		return ret;
	}

	bool TextureTable::init(Texture::Type type, uint32_t size) {
		PELK_ASSERT(type != Texture::TypeUnknown, "TextureTable::create(): invalid texture type");
		PELK_ASSERT(size > 0, "TextureTable::create(): invalid table size");
		// The size is refused before anything is stored, so the table keeps its type and slots
		// after a failure.
		if(size > MaxTableSize) {
			Log::printf(Log::Error, "TextureTable::create(): invalid table size %u\n", size);
			return false;
		}
		table_type = type;
		TableSlots<Texture>::init(table_textures, table_owners, size);
		return true;
	}

	// In spite of its name this also stores: when the checks pass, the texture and its owner mark
	// are put into the slot. After a refusal the table is unchanged.
	bool TextureTable::check_set(uint32_t index, Texture *texture, bool owner) {
		PELK_ASSERT(isCreated(), "TextureTable::set(): table is not created");
		if(index >= getSize()) {
			Log::printf(Log::Error, "TextureTable::set(): can't set %u texture into %u table\n", index, getSize());
			return false;
		}
		// a null texture empties the slot, as in a run
		if(texture && !texture->isCreated()) {
			Log::print(Log::Error, "TextureTable::set(): texture is not created\n");
			return false;
		}
		// The table holds textures of one type, that given to init(). Null is let through here as
		// well, so that it reaches the slot and empties it.
		if(texture && texture->getType() != table_type) {
			Log::printf(Log::Error, "TextureTable::set(): can't set %s texture into %s table\n", texture->getTypeName(), getTypeName());
			return false;
		}
		TableSlots<Texture>::set(table_textures, table_owners, index, texture, owner);
		return true;
	}

	// The run form leaves the work to TableSlots and only supplies the two message texts, whose %u
	// places must fit the arguments given there.
	bool TextureTable::check_set(uint32_t index, Texture *const *textures, uint32_t num_textures, bool owner) {
		PELK_ASSERT(isCreated(), "TextureTable::set(): table is not created");
		// a run that would own one texture twice is refused as one that does not fit
		return TableSlots<Texture>::checkRun(table_textures, table_owners, index, textures, num_textures, owner, "TextureTable::set(): can't set %u textures into %u table\n", "TextureTable::set(): %u texture is not created\n");
	}

} // namespace Pelk
