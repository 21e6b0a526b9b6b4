// Texture: a GPU image of one shape (2D, 3D or cube) with a format, size,
// faces, layers, mipmaps and usage flags; TextureTable: textures of one
// shape that shaders index at run time. Both are made by a Device; a table
// owns the textures stored in it with the owner flag.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneImage.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Texture {
		NORVANE_HANDLE_VIRTUAL(Texture)

		// the same values as Image::Type
		enum Type : uint32_t {
			TypeUnknown = 0,
			Type2D,
			Type3D,
			TypeCube,
			NumTypes,
		};

		enum Flags : uint32_t {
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

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;

		void setName(const char *name);
		String getName() const;

		/// The handle holds a texture made by Device::createTexture().
		bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = DefaultFlags);
		bool create2D(Format format, uint32_t size, Flags flags = DefaultFlags);
		bool create3D(Format format, uint32_t size, Flags flags = DefaultFlags);
		bool createCube(Format format, uint32_t size, Flags flags = DefaultFlags);
		bool create2D(Format format, uint32_t width, uint32_t height, Flags flags = DefaultFlags);
		bool create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags = DefaultFlags);
		bool create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags);
		bool createCube(Format format, uint32_t size, uint32_t layers, Flags flags);

		Type getType() const;
		static const char *getTypeName(Type type);
		const char *getTypeName() const;
		bool is2DType() const;
		bool is3DType() const;
		bool isCubeType() const;

		Format getFormat() const;
		const char *getFormatName() const;
		bool isColorFormat() const;
		bool isDepthFormat() const;
		bool isPixelFormat() const;
		bool isPlainFormat() const;
		bool isMixedFormat() const;
		bool isBlockFormat() const;
		bool isStencilFormat() const;
		bool isNormFormat() const;
		bool isSRGBFormat() const;
		bool isFloatFormat() const;
		bool isSignedFormat() const;
		bool isUnsignedFormat() const;
		bool isIntegerFormat() const;
		bool is8BitFormat() const;
		bool is16BitFormat() const;
		bool is32BitFormat() const;
		bool is64BitFormat() const;
		bool isBC15Format() const;
		bool isBC67Format() const;
		bool isETC2Format() const;
		bool isASTCFormat() const;
		uint32_t getComponents() const;
		uint32_t getPixelSize() const;
		uint32_t getBlockSize() const;
		uint32_t getBlockWidth() const;
		uint32_t getBlockHeight() const;

		Flags getFlags() const;
		bool hasFlag(Flags flag) const;
		bool hasFlags(Flags flags) const;
		String getFlagsName() const;
		uint32_t getMultisample() const;
		bool hasMultisample() const;

		uint32_t getWidth() const;
		uint32_t getHeight() const;
		uint32_t getDepth() const;
		uint32_t getFaces() const;
		uint32_t getLayers() const;
		uint32_t getMipmaps() const;
		bool hasFaces() const;
		bool hasLayers() const;
		bool hasMipmaps() const;

		uint32_t getWidth(uint32_t mipmap) const;
		uint32_t getHeight(uint32_t mipmap) const;
		uint32_t getDepth(uint32_t mipmap) const;

		Size getSize() const;
		Region getRegion() const;
		Slice getSlice() const;
		Size getSize(uint32_t mipmap) const;
		Region getRegion(uint32_t mipmap) const;
		Slice getSlice(uint32_t mipmap) const;
		/// The first mipmap of that extent; 0 when none has it.
		uint32_t findMipmap(const Size &size) const;

		uint32_t getTileWidth() const;
		uint32_t getTileHeight() const;
		uint32_t getTileDepth() const;
		uint32_t getTileMipmaps() const;
		Size getTileSize() const;

		/// Name, shape, format, size, counts and flags, as the messages show the texture.
		String getDescription() const;
		/// Bytes of every texel of every level, face and layer.
		size_t getMemory() const;
	};

	class NORVANE_API TextureTable {
		NORVANE_HANDLE_VIRTUAL(TextureTable)

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		/// Deletes the textures the table owns and drops every slot.
		void clear();
		bool isCreated() const;

		void setName(const char *name);
		String getName() const;

		bool create(Texture::Type type, uint32_t size);

		Texture::Type getType() const;
		const char *getTypeName() const;
		uint32_t getSize() const;
		/// The slot's texture, in a handle that does not own it.
		Texture get(uint32_t index) const;
		bool isOwner(uint32_t index) const;

		/// Bytes of the textures in all non-empty slots.
		size_t getMemory() const;
	};

	constexpr Texture::Flags operator|(Texture::Flags f0, Texture::Flags f1) { return (Texture::Flags)((uint32_t)f0 | (uint32_t)f1); }

} // namespace Norvane
