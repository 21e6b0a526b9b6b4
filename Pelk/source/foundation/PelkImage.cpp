// Image container: layout, creation, copies of whole images, metadata,
// description and argument checks.
#include <cstring>

#include <core/PelkAllocator.h>
#include <core/PelkLog.h>

#include "PelkImage.h"

namespace Pelk {

	// Indexed by Image::Type, so the order must follow that enumeration. The array is sized by
	// NumTypes: a type added there without a name here would leave a null entry for getTypeName()
	// to return.
	static const char *const image_type_names[Image::NumTypes] = { "Unknown", "2D", "3D", "Cube" };

	// n rounded up to a multiple of the alignment
	static uint64_t align_size(uint64_t n, uint32_t alignment) {
		// A power of two has no bit in common with the number below it, and rounding is then a
		// mask: 13 at alignment 4 gives 16 & ~3 = 16. The alignment must not be 0; the public
		// methods assert that.
		if((alignment & (alignment - 1)) == 0) return (n + alignment - 1) & ~(uint64_t)(alignment - 1);
		// Other alignments go through a division: 13 at alignment 12 gives 24 / 12 * 12 = 24.
		return (n + alignment - 1) / alignment * alignment;
	}

	// Extent of one mipmap level: halved and rounded down per level, but at least 1, so 5 runs 5,
	// 2, 1, 1. The test against 32 is needed because shifting a 32-bit value by 32 or more is
	// undefined.
	static uint32_t level_extent(uint32_t size, uint32_t mipmap) {
		uint32_t ret = (mipmap < 32) ? (size >> mipmap) : 0;
		return (ret) ? ret : 1;
	}

	// bytes of one unaligned row of pixels or blocks
	static uint64_t row_bytes(Format format, uint32_t width) {
		if(isBlockFormat(format)) {
			uint32_t block_width = getFormatBlockWidth(format);
			// A partly covered block counts as a whole one: width 5 with blocks 4 wide gives (5 +
			// 3) / 4 = 2 blocks. The sum is made in 64 bits, as a width close to the 32-bit limit
			// would otherwise wrap to a small number.
			return (uint64_t)((width + (uint64_t)block_width - 1) / block_width) * getFormatBlockSize(format);
		}
		return (uint64_t)width * getFormatPixelSize(format);
	}

	// Rows in storage, not pixel rows: for block formats one row holds a full line of blocks, so
	// height 5 with blocks 4 high gives 2.
	static uint32_t row_count(Format format, uint32_t height) {
		if(isBlockFormat(format)) {
			uint32_t block_height = getFormatBlockHeight(format);
			return (uint32_t)((height + (uint64_t)block_height - 1) / block_height);
		}
		return height;
	}

	// Formats for which a row size can be worked out. create() refuses the others, and the size
	// methods assert on them.
	static bool is_layout_format(Format format) {
		return (isPixelFormat(format) || isMixedFormat(format) || isBlockFormat(format));
	}

	/*
	 */
	Image::Image() {}

	// A constructor can't return the result of create(); after a failure the image is empty and
	// tests false through operator bool.
	Image::Image(Type type, Format format, const Size &size, Flags flags) {
		create(type, format, size, 1, flags);
	}

	Image::Image(Type type, Format format, const Size &size, uint32_t layers, Flags flags) {
		create(type, format, size, layers, flags);
	}

	// The member initializers have already made this image empty, so copy() finds no old storage
	// to free.
	Image::Image(const Image &image) {
		copy(image);
	}

	// a move keeps the source: images are values, moving only saves nothing
	Image::Image(Image &&image) {
		// A named rvalue reference is an lvalue, so this calls the deep copy and not copy(Image
		// &&). Taking over the storage needs an explicit call of copy() with an rvalue, or swap().
		copy(image);
	}

	Image::~Image() {
		clear();
	}

	Image &Image::operator=(const Image &image) {
		// The result of copy() is dropped here: if its allocation fails, this image is left empty
		// and the error is in the log.
		if(this != &image) copy(image);
		return *this;
	}

	Image &Image::operator=(Image &&image) {
		if(this != &image) copy(image);
		return *this;
	}

	/*
	 */
	void Image::clear() {
		// The storage goes first because its size is not kept in a field: getDataSize() computes
		// it from the type, format and extents that are reset below.
		if(image_data) {
			size_t size = getDataSize();
			uint64_t stored;
			// Reads back the size that allocate_data() put behind the data. A mismatch means that
			// something wrote past the end of the data or that a layout field changed while the
			// storage was alive. memcpy is used because data of any length may leave this address
			// unaligned.
			memcpy(&stored, image_data + size, sizeof(stored));
			PELK_ASSERT(stored == size, "Image::clear(): memory corruption");
			Allocator::free(image_data, size + sizeof(uint64_t));
			image_data = nullptr;
		}
		image_type = TypeUnknown;
		image_format = FormatUnknown;
		image_width = 0;
		image_height = 0;
		image_depth = 0;
		image_faces = 0;
		image_layers = 0;
		image_mipmaps = 0;
		if(image_meta) {
			delete image_meta;
			image_meta = nullptr;
		}
	}

	// storage of size bytes with the size copy behind; null on failure
	static uint8_t *allocate_data(size_t size) {
		// Keeps the sum in the next line from wrapping round to a tiny allocation.
		if(size > SIZE_MAX - sizeof(uint64_t)) return nullptr;
		uint8_t *data = (uint8_t*)Allocator::allocate(size + sizeof(uint64_t));
		if(data == nullptr) return nullptr;
		uint64_t stored = size;
		memcpy(data + size, &stored, sizeof(stored));
		return data;
	}

	bool Image::create(Type type, Format format, const Size &size, uint32_t layers, Flags flags) {
		if(type == TypeUnknown || type >= NumTypes) {
			clear();
			Log::printf(Log::Error, "Image::create(): invalid image type\n");
			return false;
		}
		// The range test has to come first, since is_layout_format() looks up the flags and that
		// needs a format below NumFormats.
		if(!isValidFormat(format) || !is_layout_format(format)) {
			clear();
			Log::printf(Log::Error, "Image::create(): invalid image format\n");
			return false;
		}
		// Only 3D images use the depth of the size; 2D and cube images get 1 whatever the caller
		// passed, though a depth of 0 is still refused below.
		uint32_t depth = (type == Type3D) ? size.depth : 1;
		uint32_t faces = (type == TypeCube) ? 6 : 1;
		// 3D images have no layers, so the argument is ignored and even 0 is accepted for them.
		if(type == Type3D) layers = 1;
		// the 16-bit fields, the 32-bit level-0 row and the 64-bit data size must hold the layout
		uint64_t row = row_bytes(format, size.width);
		if(size.width == 0 || size.height == 0 || size.depth == 0 || layers == 0 || depth > 0xffff || layers > 0xffff || row > Maxu32) {
			clear();
			Log::printf(Log::Error, "Image::create(): invalid image parameters %ux%ux%u l%u\n", size.width, size.height, size.depth, layers);
			return false;
		}
		uint32_t mipmaps = 1;
		if(flags & FlagMipmaps) {
			uint32_t n = size.width;
			if(size.height > n) n = size.height;
			if(depth > n) n = depth;
			mipmaps = 0;
			// Counts the bits of the largest extent, which is the number of halvings down to 1
			// plus the base level: 256x128 gives 9 levels.
			for(; n; n >>= 1) mipmaps++;
		}
		uint64_t layer_size = 0;
		// Adds up the chain of one face of one layer. An 8x8 image with 4x4 blocks has levels of
		// 4, 1, 1 and 1 blocks, 7 in all. This must give the same total as getLayerSize() at
		// alignment 1, because clear() later frees by that result.
		for(uint32_t m = 0; m < mipmaps; m++) {
			uint64_t level = 0;
			uint64_t rows = (uint64_t)row_count(format, level_extent(size.height, m)) * level_extent(depth, m);
			if(__builtin_mul_overflow(row_bytes(format, level_extent(size.width, m)), rows, &level) || __builtin_add_overflow(layer_size, level, &layer_size)) {
				// The largest value serves as the mark for overflow and is tested before the
				// layers and faces are multiplied in.
				layer_size = UINT64_MAX;
				break;
			}
		}
		uint64_t data_size = 0;
		// The margin of 64 bytes leaves room for the size copy that allocate_data() puts behind
		// the data.
		if(layer_size == UINT64_MAX || __builtin_mul_overflow(layer_size, (uint64_t)layers * faces, &data_size) || data_size > SIZE_MAX - 64) {
			clear();
			Log::printf(Log::Error, "Image::create(): invalid image size %ux%ux%u l%u\n", size.width, size.height, size.depth, layers);
			return false;
		}

		// the same layout keeps its storage
		if(image_type == type && image_format == format && image_width == size.width && image_height == size.height && image_depth == depth &&
			image_layers == layers && (image_mipmaps > 1) == ((flags & FlagMipmaps) != 0) && (image_data != nullptr) == ((flags & FlagNoAllocate) == 0)) {
			// Storage that is reused still holds the old pixels, so it is zeroed like new storage
			// unless the caller asked for FlagNoClear.
			if(image_data && (flags & FlagNoClear) == 0) memset(image_data, 0, getDataSize());
			return true;
		}

		clear();
		image_type = type;
		image_format = format;
		image_width = size.width;
		image_height = size.height;
		image_depth = (uint16_t)depth;
		image_faces = (uint16_t)faces;
		image_layers = (uint16_t)layers;
		image_mipmaps = (uint16_t)mipmaps;
		// The image then counts as loaded but not allocated: extents and sizes can be asked for,
		// while there is no data behind them.
		if(flags & FlagNoAllocate) return true;
		image_data = allocate_data((size_t)data_size);
		if(image_data == nullptr) {
			clear();
			Log::printf(Log::Error, "Image::create(): can't allocate %llu bytes\n", (unsigned long long)data_size);
			return false;
		}
		if((flags & FlagNoClear) == 0) memset(image_data, 0, (size_t)data_size);
		return true;
	}

	/*
	 */
	bool Image::copy(const Image &image) {
		if(this == &image) return true;
		// Copying an empty image succeeds and empties this one. It is handled apart because
		// getDataSize() below asserts on an image without a type.
		if(image.image_type == TypeUnknown) {
			clear();
			return true;
		}
		size_t size = (image.image_data) ? image.getDataSize() : 0;
		if(image_data == nullptr || image_type != image.image_type || image_format != image.image_format || image_width != image.image_width ||
			image_height != image.image_height || image_depth != image.image_depth || image_faces != image.image_faces ||
			image_layers != image.image_layers || image_mipmaps != image.image_mipmaps) {
			// Must run before the fields are overwritten, since it needs the old layout to find
			// the size of the old storage. When the layouts match and storage exists, this whole
			// branch is skipped and the storage is written over.
			clear();
			image_type = image.image_type;
			image_format = image.image_format;
			image_width = image.image_width;
			image_height = image.image_height;
			image_depth = image.image_depth;
			image_faces = image.image_faces;
			image_layers = image.image_layers;
			image_mipmaps = image.image_mipmaps;
			if(image.image_data) {
				PELK_ASSERT(getDataSize() == size, "Image::copy(): invalid data size");
				image_data = allocate_data(size);
				if(image_data == nullptr) {
					clear();
					Log::printf(Log::Error, "Image::copy(): can't allocate %zu bytes\n", size);
					return false;
				}
			}
		}
		setMetaInfo(image.getMetaInfo());
		// The size excludes the size copy behind the data, so the one written by this image's own
		// allocation stays in place.
		if(image.image_data) memcpy(image_data, image.image_data, size);
		return true;
	}

	bool Image::copy(Image &&image) {
		if(this == &image) return true;
		// Frees what this image held before the exchange, so that the source receives an empty
		// state and not the old contents.
		clear();
		swap(image);
		return true;
	}

	// Exchanges the pointers without copying pixels. The layout fields must travel with the data
	// pointer, because clear() derives the size to free from them; a new field has to be added
	// here as well.
	void Image::swap(Image &image) {
		Pelk::swap(image_type, image.image_type);
		Pelk::swap(image_format, image.image_format);
		Pelk::swap(image_width, image.image_width);
		Pelk::swap(image_height, image.image_height);
		Pelk::swap(image_depth, image.image_depth);
		Pelk::swap(image_faces, image.image_faces);
		Pelk::swap(image_layers, image.image_layers);
		Pelk::swap(image_mipmaps, image.image_mipmaps);
		Pelk::swap(image_meta, image.image_meta);
		Pelk::swap(image_data, image.image_data);
	}

	/*
	 */
	const char *Image::getTypeName(Type type) {
		PELK_ASSERT(type < NumTypes, "Image::getTypeName(): invalid image type");
		return image_type_names[type];
	}

	// The versions with a mipmap assert on an empty image and on a level outside the chain, unlike
	// the ones without arguments, which simply return the stored fields.
	uint32_t Image::getWidth(uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::getWidth(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getWidth(): invalid mipmap");
		return level_extent(image_width, mipmap);
	}

	uint32_t Image::getHeight(uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::getHeight(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getHeight(): invalid mipmap");
		return level_extent(image_height, mipmap);
	}

	uint32_t Image::getDepth(uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::getDepth(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getDepth(): invalid mipmap");
		return level_extent(image_depth, mipmap);
	}

	Size Image::getSize(uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::getSize(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getSize(): invalid mipmap");
		return Size(level_extent(image_width, mipmap), level_extent(image_height, mipmap), level_extent(image_depth, mipmap));
	}

	Region Image::getRegion(uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::getRegion(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getRegion(): invalid mipmap");
		return Region(Origin(), getSize(mipmap));
	}

	Slice Image::getSlice(uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::getSlice(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getSlice(): invalid mipmap");
		// Covers all faces and layers, from the given level to the end of the chain: level 2 of 9
		// gives 7 levels.
		return Slice(0, image_faces, 0, image_layers, mipmap, image_mipmaps - mipmap);
	}

	uint32_t Image::findMipmap(const Size &size) const {
		PELK_ASSERT(isLoaded(), "Image::findMipmap(): image is not loaded");
		for(uint32_t m = 0; m < image_mipmaps; m++) {
			// All three extents must match. The result 0 stands both for a match with the base
			// level and for no match at all.
			if(level_extent(image_width, m) == size.width && level_extent(image_height, m) == size.height && level_extent(image_depth, m) == size.depth) return m;
		}
		return 0;
	}

	/*
	 */
	size_t Image::getStride(uint32_t mipmap, uint32_t alignment) const {
		PELK_ASSERT(isLoaded(), "Image::getStride(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getStride(): invalid mipmap");
		PELK_ASSERT(alignment > 0, "Image::getStride(): invalid alignment");
		PELK_ASSERT(is_layout_format(image_format), "Image::getStride(): unknown image format");
		// Bytes from one row to the next: 5 pixels of 3 bytes are 15 bytes, or 16 at alignment 4.
		return (size_t)align_size(row_bytes(image_format, level_extent(image_width, mipmap)), alignment);
	}

	size_t Image::getMipmapSize(uint32_t mipmap, uint32_t alignment) const {
		PELK_ASSERT(isLoaded(), "Image::getMipmapSize(): image is not loaded");
		PELK_ASSERT(mipmap < image_mipmaps, "Image::getMipmapSize(): invalid mipmap");
		PELK_ASSERT(alignment > 0, "Image::getMipmapSize(): invalid alignment");
		PELK_ASSERT(is_layout_format(image_format), "Image::getMipmapSize(): unknown image format");
		// The last row is padded like the others, so the size is always a whole number of strides.
		return getStride(mipmap, alignment) * row_count(image_format, level_extent(image_height, mipmap)) * level_extent(image_depth, mipmap);
	}

	size_t Image::getLayerSize(uint32_t alignment) const {
		PELK_ASSERT(isLoaded(), "Image::getLayerSize(): image is not loaded");
		PELK_ASSERT(alignment > 0, "Image::getLayerSize(): invalid alignment");
		PELK_ASSERT(is_layout_format(image_format), "Image::getLayerSize(): unknown image format");
		size_t ret = 0;
		// One face of one layer with its full chain. Each level is aligned by itself, so the sum
		// can't be had by aligning the unpadded total.
		for(uint32_t m = 0; m < image_mipmaps; m++) ret += getMipmapSize(m, alignment);
		return ret;
	}

	size_t Image::getDataSize(uint32_t alignment) const {
		PELK_ASSERT(isLoaded(), "Image::getDataSize(): image is not loaded");
		PELK_ASSERT(alignment > 0, "Image::getDataSize(): invalid alignment");
		// A cube with 2 layers holds 2 * 6 = 12 such chains. The size copy behind the storage is
		// not included.
		return getLayerSize(alignment) * image_layers * image_faces;
	}

	// the silent form of check(Slice), for the invariant checks
	[[maybe_unused]] static bool is_slice_inside(const Slice &slice, uint32_t faces, uint32_t layers, uint32_t mipmaps) {
		// The sums are made in 64 bits so that a huge count can't wrap round and pass.
		return (slice.faces > 0 && slice.face < faces && (uint64_t)slice.face + slice.faces <= faces &&
			slice.layers > 0 && slice.layer < layers && (uint64_t)slice.layer + slice.layers <= layers &&
			slice.mipmaps > 0 && slice.mipmap < mipmaps && (uint64_t)slice.mipmap + slice.mipmaps <= mipmaps);
	}

	size_t Image::getOffset(const Slice &slice, uint32_t alignment) const {
		PELK_ASSERT(isLoaded(), "Image::getOffset(): image is not loaded");
		PELK_ASSERT(alignment > 0, "Image::getOffset(): invalid alignment");
		PELK_ASSERT(is_slice_inside(slice, image_faces, image_layers, image_mipmaps), "Image::getOffset(): invalid slice");
		// Faces vary faster than layers, and each face holds its whole mipmap chain: in a cube,
		// face 2 of layer 1 is chain 2 + 1 * 6 = 8. Only the base of the slice matters for the
		// result; the counts are merely checked.
		size_t ret = ((size_t)slice.face + (size_t)slice.layer * image_faces) * getLayerSize(alignment);
		for(uint32_t m = 0; m < slice.mipmap; m++) ret += getMipmapSize(m, alignment);
		return ret;
	}

	/*
	 */
	void Image::setMetaInfo(const String &str) {
		// An empty text is kept as a null pointer, which getMetaInfo() turns back into an empty
		// string.
		if(str.empty()) {
			delete image_meta;
			image_meta = nullptr;
			return;
		}
		// The text is a copy owned by this image. The test below skips the case where the caller
		// passes the string that getMetaInfo() returned for this same image.
		if(image_meta == nullptr) image_meta = new String(str);
		else if(image_meta != &str) image_meta->copy(str);
	}

	const String &Image::getMetaInfo() const {
		// Shared by all images without metadata, so that a reference can be returned in that case
		// too.
		static const String empty;
		return (image_meta) ? *image_meta : empty;
	}

	String Image::getDescription() const {
		String ret;
		switch(image_type) {
			case Type2D:
			case TypeCube:
				ret = String::format("%s %s %ux%u", getTypeName(), getFormatName(), image_width, image_height);
				// Layers and mipmaps are named only when there is more than one, so a single 2D
				// image ends with its extent.
				if(image_layers > 1) ret += String::format(" l%u", image_layers);
				break;
			case Type3D:
				ret = String::format("%s %s %ux%ux%u", getTypeName(), getFormatName(), image_width, image_height, (uint32_t)image_depth);
				break;
			default:
				PELK_ASSERT(false, "Image::getDescription(): unknown image type");
				return String("Unknown");
		}
		if(image_mipmaps > 1) ret += String::format(" m%u", image_mipmaps);
		return ret;
	}

	/*
	 */
	bool Image::check(const Origin &origin, uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::check(): image is not loaded");
		// A wrong level is an ordinary error with a log line, but an empty image is an assert. The
		// test comes before getSize(), which would assert on such a level.
		if(mipmap >= image_mipmaps) {
			Log::printf(Log::Error, "Image::check(): invalid mipmap %u for image with %u mipmaps\n", mipmap, (uint32_t)image_mipmaps);
			return false;
		}
		Size size = getSize(mipmap);
		if(size.inside(origin)) return true;
		// The message shows the third coordinate for 3D images only. For the other types the depth
		// is 1, so an origin refused just for its z prints x and y that look valid.
		if(image_type == Type3D) Log::printf(Log::Error, "Image::check(): invalid origin %ux%ux%u for %ux%ux%u image\n", origin.x, origin.y, origin.z, size.width, size.height, size.depth);
		else {
			PELK_ASSERT(image_type == Type2D || image_type == TypeCube, "Image::check(): unknown image type");
			Log::printf(Log::Error, "Image::check(): invalid origin %ux%u for %ux%u image\n", origin.x, origin.y, size.width, size.height);
		}
		return false;
	}

	bool Image::check(const Region &region, uint32_t mipmap) const {
		PELK_ASSERT(isLoaded(), "Image::check(): image is not loaded");
		if(mipmap >= image_mipmaps) {
			Log::printf(Log::Error, "Image::check(): invalid mipmap %u for image with %u mipmaps\n", mipmap, (uint32_t)image_mipmaps);
			return false;
		}
		Size size = getSize(mipmap);
		if(size.inside(region)) return true;
		if(image_type == Type3D) Log::printf(Log::Error, "Image::check(): invalid region %ux%ux%u %ux%ux%u for %ux%ux%u image\n", region.x, region.y, region.z, region.width, region.height, region.depth, size.width, size.height, size.depth);
		else {
			PELK_ASSERT(image_type == Type2D || image_type == TypeCube, "Image::check(): unknown image type");
			Log::printf(Log::Error, "Image::check(): invalid region %ux%u %ux%u for %ux%u image\n", region.x, region.y, region.width, region.height, size.width, size.height);
		}
		return false;
	}

	static bool check_range(const char *name, uint32_t base, uint32_t count, uint32_t total) {
		// An empty range is refused too. The 64-bit sum matters for base 1 and count 0xffffffff,
		// which would wrap to 0 in 32 bits and seem to fit.
		if(count > 0 && base < total && (uint64_t)base + count <= total) return true;
		Log::printf(Log::Error, "Image::check(): invalid %s %u-%u for image with %u %s\n", name, base, count, total, name);
		return false;
	}

	bool Image::check(const Slice &slice) const {
		PELK_ASSERT(isLoaded(), "Image::check(): image is not loaded");
		// The && stops at the first range that fails, so a slice with several wrong ranges still
		// gives one log line.
		return (check_range("faces", slice.face, slice.faces, image_faces) &&
			check_range("layers", slice.layer, slice.layers, image_layers) &&
			check_range("mipmaps", slice.mipmap, slice.mipmaps, image_mipmaps));
	}

} // namespace Pelk
