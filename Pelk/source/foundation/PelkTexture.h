// Textures and texture tables of the device model: the generic state, the
// size arithmetic of mipmaps and memory, and every argument check with its
// message. Each back end clears its texture, calls the init checks, then
// makes the native texture, and calls the operation checks first.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkFormat.h"
#include "PelkImage.h"
#include "PelkResource.h"
#include "PelkTypes.h"

namespace Pelk {

	class Async;

	// the same values as Image::Type
	enum TextureType::Type : uint32_t {
		TypeUnknown = 0,
		Type2D,
		Type3D,
		TypeCube,
		NumTypes,
	};

	enum TextureType::Flags : uint32_t {
		FlagNone = 0,
		FlagRead = 1 << 0,				// the CPU reads the texture
		FlagWrite = 1 << 1,				// the CPU writes the texture
		FlagTarget = 1 << 2,			// render target attachment
		FlagBuffer = 1 << 3,
		FlagSource = 1 << 4,			// source of copies
		FlagSparse = 1 << 5,			// tiles committed with bind
		FlagShared = 1 << 6,			// other textures may share its memory
		FlagExtern = 1 << 7,			// wraps a native texture made elsewhere
		FlagInterop = 1 << 8,			// memory exported for another interface
		FlagSurface = 1 << 9,			// storage image
		FlagMutable = 1 << 10,			// views of other formats
		FlagMipmaps = 1 << 11,			// full mipmap chain
		FlagGenerate = 1 << 12,
		FlagFormatNorm = 1 << 13,		// from an image: the normalized form of its format
		FlagFormatSRGB = 1 << 14,		// from an image: the sRGB form
		FlagFormatSigned = 1 << 15,		// from an image: the signed form
		FlagMultisample2 = 1 << 16,
		FlagMultisample4 = 1 << 17,
		FlagMultisample8 = 1 << 18,
		FlagClearOne = 1 << 19,
		FlagClearZero = 1 << 20,
		FlagClearNormal = 1 << 21,
		FlagMultisample = (FlagMultisample2 | FlagMultisample4 | FlagMultisample8),
		DefaultFlags = FlagNone,
		NumFlags = 22,
	};

	class Texture : public PlatformBase, public TextureType {
	public:


		/// Depth and layer counts are held in 16 bits.
		static constexpr uint32_t MaxCount = 0xffff;

		explicit Texture(uint32_t index);
		virtual ~Texture();

		/// Back ends free their native objects first; every field goes back to its constructed value.
		virtual void clear();
		virtual bool isCreated() const = 0;

		virtual void setName(const char *name);
		virtual String getFlagsName() const;
		/// Name, shape, format, size, counts and flags: the "%s" of every texture message.
		virtual String getDescription() const;

		virtual bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = DefaultFlags) = 0;
		virtual bool create(Texture *shared) = 0;

		bool create2D(Format format, uint32_t size, Flags flags = DefaultFlags) { return create(Type2D, format, Size(size, size, 1), 1, flags); }
		bool create3D(Format format, uint32_t size, Flags flags = DefaultFlags) { return create(Type3D, format, Size(size, size, size), 1, flags); }
		bool createCube(Format format, uint32_t size, Flags flags = DefaultFlags) { return create(TypeCube, format, Size(size, size, 1), 1, flags); }
		bool create2D(Format format, uint32_t width, uint32_t height, Flags flags = DefaultFlags) { return create(Type2D, format, Size(width, height, 1), 1, flags); }
		bool create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags = DefaultFlags) { return create(Type3D, format, Size(width, height, depth), 1, flags); }
		bool create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags) { return create(Type2D, format, Size(width, height, 1), layers, flags); }
		bool createCube(Format format, uint32_t size, uint32_t layers, Flags flags) { return create(TypeCube, format, Size(size, size, 1), layers, flags); }

		/// Bytes of every texel of every level, face and layer.
		virtual size_t getMemory() const;

		const String &getName() const { return texture_name; }

		Type getType() const { return texture_type; }
		static const char *getTypeName(Type type);
		const char *getTypeName() const { return getTypeName(texture_type); }
		bool is2DType() const { return (texture_type == Type2D); }
		bool is3DType() const { return (texture_type == Type3D); }
		bool isCubeType() const { return (texture_type == TypeCube); }

		Format getFormat() const { return texture_format; }
		const char *getFormatName() const { return Pelk::getFormatName(texture_format); }
		#define PELK_TEXTURE_FORMAT(NAME) bool NAME() const { return Pelk::NAME(texture_format); }
		PELK_TEXTURE_FORMAT(isColorFormat) PELK_TEXTURE_FORMAT(isDepthFormat) PELK_TEXTURE_FORMAT(isPixelFormat)
		PELK_TEXTURE_FORMAT(isPlainFormat) PELK_TEXTURE_FORMAT(isMixedFormat) PELK_TEXTURE_FORMAT(isBlockFormat)
		PELK_TEXTURE_FORMAT(isStencilFormat) PELK_TEXTURE_FORMAT(isNormFormat) PELK_TEXTURE_FORMAT(isSRGBFormat)
		PELK_TEXTURE_FORMAT(isFloatFormat) PELK_TEXTURE_FORMAT(isSignedFormat) PELK_TEXTURE_FORMAT(isUnsignedFormat)
		PELK_TEXTURE_FORMAT(isIntegerFormat) PELK_TEXTURE_FORMAT(is8BitFormat) PELK_TEXTURE_FORMAT(is16BitFormat)
		PELK_TEXTURE_FORMAT(is32BitFormat) PELK_TEXTURE_FORMAT(is64BitFormat) PELK_TEXTURE_FORMAT(isBC15Format)
		PELK_TEXTURE_FORMAT(isBC67Format) PELK_TEXTURE_FORMAT(isETC2Format) PELK_TEXTURE_FORMAT(isASTCFormat)
		#undef PELK_TEXTURE_FORMAT
		uint32_t getComponents() const { return getFormatComponents(texture_format); }
		uint32_t getPixelSize() const { return getFormatPixelSize(texture_format); }
		uint32_t getBlockSize() const { return getFormatBlockSize(texture_format); }
		uint32_t getBlockWidth() const { return getFormatBlockWidth(texture_format); }
		uint32_t getBlockHeight() const { return getFormatBlockHeight(texture_format); }

		Flags getFlags() const { return texture_flags; }
		bool hasFlag(Flags flag) const { return ((texture_flags & flag) != 0); }
		bool hasFlags(Flags flags) const { return ((texture_flags & flags) == flags); }
		uint32_t getMultisample() const;
		bool hasMultisample() const { return hasFlag(FlagMultisample); }

		uint32_t getWidth() const { return texture_width; }
		uint32_t getHeight() const { return texture_height; }
		uint32_t getDepth() const { return texture_depth; }
		uint32_t getFaces() const { return texture_faces; }
		uint32_t getLayers() const { return texture_layers; }
		uint32_t getMipmaps() const { return texture_mipmaps; }
		bool hasFaces() const { return (texture_faces > 1); }
		bool hasLayers() const { return (texture_layers > 1); }
		bool hasMipmaps() const { return (texture_mipmaps > 1); }

		uint32_t getWidth(uint32_t mipmap) const;
		uint32_t getHeight(uint32_t mipmap) const;
		uint32_t getDepth(uint32_t mipmap) const;

		Size getSize() const { return Size(texture_width, texture_height, texture_depth); }
		Region getRegion() const { return Region(Origin(), getSize()); }
		Slice getSlice() const { return Slice(0, texture_faces, 0, texture_layers, 0, texture_mipmaps); }
		Size getSize(uint32_t mipmap) const;
		Region getRegion(uint32_t mipmap) const;
		Slice getSlice(uint32_t mipmap) const;

		/// The first mipmap of that extent; 0 when none has it.
		uint32_t findMipmap(const Size &size) const;

		uint32_t getTileWidth() const { return texture_tile_width; }
		uint32_t getTileHeight() const { return texture_tile_height; }
		uint32_t getTileDepth() const { return texture_tile_depth; }
		uint32_t getTileMipmaps() const { return texture_tile_mipmaps; }
		Size getTileSize() const { return Size(texture_tile_width, texture_tile_height, texture_tile_depth); }

		// bounds of a mipmap, of a slice
		bool check(const Origin &origin, uint32_t mipmap) const;
		bool check(const Region &region, uint32_t mipmap) const;
		bool check(const Slice &slice) const;

		// creation checks of the back ends; a refusal clears the texture
		bool init(Type type, Format format, const Size &size, uint32_t layers, Flags flags);
		bool init(const Texture *shared);
		/// From an image; image may be pointed at mipmaps, which then holds the
		/// image with its mipmap chain made here.
		bool init(const Image *&image, Image &mipmaps, Flags flags, Async *async);

		// checks of the device's texture operations, called first
		bool check_set(const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const;
		bool check_get(const Slice &src_slice, const Image &image, const Slice &dest_slice) const;
		bool check_copy(const Origin &dest_origin, const Slice &dest_slice, const Texture *src, const Region &src_region, const Slice &src_slice) const;
		bool check_clear(const Region &region, const Slice &slice) const;
		bool check_bind(const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices) const;

		/// The format with the format flags applied: Norm, then SRGB, then Signed.
		Format get_format(Format format) const;
		/// 1 without FlagMipmaps, else the full chain of the largest extent.
		uint32_t get_mipmaps(uint32_t width, uint32_t height, uint32_t depth) const;

		/// Same formats, or a block format whose block is as large as the other's pixel.
		static bool isCompatibleFormats(Format format_0, Format format_1);

	protected:

		String get_description(uint32_t depth, uint32_t layers) const;
		/// Mipmaps, depth and layers of a request; false (cleared) when they don't fit.
		bool set_counts(uint32_t depth, uint32_t layers);
		bool check_bounds(const Region &region, uint32_t mipmap, bool origin) const;

		String texture_name;
		Type texture_type = TypeUnknown;
		Format texture_format = FormatUnknown;
		Flags texture_flags = FlagNone;
		uint32_t texture_width = 0;
		uint32_t texture_height = 0;
		uint16_t texture_depth = 0;
		uint16_t texture_faces = 0;
		uint16_t texture_layers = 0;
		uint16_t texture_mipmaps = 0;
		// sparse tiles, filled by the back end
		uint16_t texture_tile_width = 0;
		uint16_t texture_tile_height = 0;
		uint16_t texture_tile_depth = 0;
		uint16_t texture_tile_mipmaps = 0;		// leading levels committed tile by tile
	};

	/// Textures of one type that shaders index at run time; a slot stored with
	/// the owner flag belongs to the table, which deletes it when the slot is
	/// replaced or the table cleared.
	class TextureTable : public PlatformBase {
	public:

		explicit TextureTable(uint32_t index);
		virtual ~TextureTable();

		/// Deletes the owned textures and drops every slot.
		virtual void clear();
		virtual bool isCreated() const = 0;

		virtual void setName(const char *name);

		virtual bool create(Texture::Type type, uint32_t size) = 0;

		/// Bytes of the textures in all non-empty slots.
		virtual size_t getMemory() const;

		const String &getName() const { return table_name; }
		Texture::Type getType() const { return table_type; }
		const char *getTypeName() const { return Texture::getTypeName(table_type); }
		uint32_t getSize() const { return table_textures.size(); }
		Texture *get(uint32_t index) const { return table_textures[index]; }
		bool isOwner(uint32_t index) const { return TableSlots<Texture>::isOwner(table_owners, index); }

		bool init(Texture::Type type, uint32_t size);
		bool check_set(uint32_t index, Texture *texture, bool owner);
		bool check_set(uint32_t index, Texture *const *textures, uint32_t num_textures, bool owner);

	protected:

		String table_name;
		Texture::Type table_type = Texture::TypeUnknown;
		Array<Texture*> table_textures;
		Array<uint32_t> table_owners;
	};

} // namespace Pelk
