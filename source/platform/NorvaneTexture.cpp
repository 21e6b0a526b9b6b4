// Public Texture and TextureTable: forwarding to the implementation objects.
#include <bit>

#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneTexturePelk.h"

namespace Norvane {

	// Gives callers the public Texture and TextureTable handles over Pelk::Texture and
	// Pelk::TextureTable. A forwarding method applies the handle guard, converts its arguments,
	// calls the object behind the handle and converts the result back. The create2D, create3D and
	// createCube helpers do not reach the object themselves: they fill in the type, size and layer
	// count and go through create, which holds the guard and the conversions. Enumerations cross
	// by number, sizes, regions and slices by their bits, and names as public String values.
	// Neither class keeps texture data here, so queries reflect the implementation at the time of
	// the call.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Texture)
	NORVANE_HANDLE_DEFINE_OPERATIONS(TextureTable)

	namespace {

		using Impl = Pelk::Texture;

		// TypeCube is compared with Image's value as well, which ties the numbering of texture
		// types to that of images. Renumbering either one alone stops the build.
		static_assert((uint32_t)Texture::NumTypes == (uint32_t)Impl::NumTypes && (uint32_t)Texture::TypeCube == (uint32_t)Image::TypeCube, "Texture::Type: the layers differ");
		// The message names the enumeration, so a mismatch in these values is easier to place than
		// a failure in the longer list below.
		static_assert((uint32_t)Texture::FlagClearNormal == (uint32_t)Impl::FlagClearNormal && (uint32_t)Texture::FlagMultisample == (uint32_t)Impl::FlagMultisample && (uint32_t)Texture::NumFlags == (uint32_t)Impl::NumFlags, "Texture::Flags: the layers differ");
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Texture::Type, Pelk::TextureType::Type, TypeUnknown, Type2D, Type3D, TypeCube, NumTypes);
		// Flags are cast as a whole combination, not one at a time. Because the single values
		// agree, FlagRead | FlagWrite gives the same number in both layers and needs no
		// translation. A flag added to one layer has to be added to the other with the same value,
		// and to this list.
		NORVANE_SAME_ENUM(Texture::Flags, Pelk::TextureType::Flags, FlagNone, FlagRead, FlagWrite, FlagTarget, FlagBuffer, FlagSource, FlagSparse, FlagShared, FlagExtern, FlagInterop,
			FlagSurface, FlagMutable, FlagMipmaps, FlagGenerate, FlagFormatNorm, FlagFormatSRGB, FlagFormatSigned, FlagMultisample2, FlagMultisample4, FlagMultisample8,
			FlagClearOne, FlagClearZero, FlagClearNormal, FlagMultisample, DefaultFlags, NumFlags);
		// the value types convert by their bits
		static_assert(sizeof(Size) == sizeof(Pelk::Size) && sizeof(Region) == sizeof(Pelk::Region) && sizeof(Slice) == sizeof(Pelk::Slice));

		// Hands over pointer and length together, so the size known to the implementation is used
		// for the new String. The result is a public type returned by value, which keeps
		// Pelk::String out of the public interface.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

	} // namespace

	/*
	 */
	Platform Texture::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)TextureImpl::ref(*this).getPlatform(); }
	const char * Texture::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getPlatformName(); }
	uint32_t Texture::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getIndex(); }

	void Texture::clear() { NORVANE_HANDLE_REQUIRE(); TextureImpl::ref(*this).clear(); }
	// False has two sources: the implementation's answer, and the {} fallback of the guard for an
	// empty handle.
	bool Texture::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isCreated(); }
	void Texture::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); TextureImpl::ref(*this).setName(name); }
	// Returns a String by value, whereas the getters for platform, type and format names return
	// plain character pointers passed straight through from the implementation.
	String Texture::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TextureImpl::ref(*this).getName()); }

	// The single path to the implementation for texture creation; the helpers below end here. The
	// type decides how size and layers are read, so they are passed on unchanged, with no check in
	// this layer. A false result can come from the implementation or from the guard, and callers
	// must test it before they use the texture.
	bool Texture::create(Type type, Format format, const Size &size, uint32_t layers, Flags flags) { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).create((Impl::Type)type, (Pelk::Format)format, std::bit_cast<Pelk::Size>(size), layers, (Impl::Flags)flags); }
	// One size gives a square: size 256 becomes Size(256, 256, 1) with 1 layer. The depth is 1 and
	// not 0 because a flat texture still has one slice of texels. No guard is needed here since
	// create applies it.
	bool Texture::create2D(Format format, uint32_t size, Flags flags) { return create(Type2D, format, Size(size, size, 1), 1, flags); }
	// The only one-size helper that fills the depth too: size 64 becomes Size(64, 64, 64).
	bool Texture::create3D(Format format, uint32_t size, Flags flags) { return create(Type3D, format, Size(size, size, size), 1, flags); }
	// The size describes one face, so 128 becomes Size(128, 128, 1). The faces are not counted as
	// layers: the layer count stays 1 and TypeCube alone marks the texture as a cube.
	bool Texture::createCube(Format format, uint32_t size, Flags flags) { return create(TypeCube, format, Size(size, size, 1), 1, flags); }
	bool Texture::create2D(Format format, uint32_t width, uint32_t height, Flags flags) { return create(Type2D, format, Size(width, height, 1), 1, flags); }
	// Volumes get 1 layer in both helpers; a layered one can only be asked for through create
	// itself.
	bool Texture::create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags) { return create(Type3D, format, Size(width, height, depth), 1, flags); }
	// The number of integers picks the overload. create2D(format, 256, 4, flags) is 256 wide and 4
	// high, while create2D(format, 256, 4, 8, flags) adds 8 layers.
	bool Texture::create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags) { return create(Type2D, format, Size(width, height, 1), layers, flags); }
	// Here the second integer is the layer count, not a height: createCube(format, 256, 4, flags)
	// makes Size(256, 256, 1) with 4 layers, whereas the same numbers given to create2D would mean
	// 256 by 4.
	bool Texture::createCube(Format format, uint32_t size, uint32_t layers, Flags flags) { return create(TypeCube, format, Size(size, size, 1), layers, flags); }

	Texture::Type Texture::getType() const { NORVANE_HANDLE_REQUIRE({}); return (Type)TextureImpl::ref(*this).getType(); }
	// Depends on the argument alone and touches no object, so it has no handle guard, unlike the
	// overload below.
	const char *Texture::getTypeName(Type type) { return Impl::getTypeName((Impl::Type)type); }
	const char * Texture::getTypeName() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getTypeName(); }
	bool Texture::is2DType() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).is2DType(); }
	bool Texture::is3DType() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).is3DType(); }
	bool Texture::isCubeType() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isCubeType(); }

	// Format is cast by number and is not in the lists above, so its numbering must be kept equal
	// in both layers. The format tests below ask the implementation directly instead of examining
	// the cast value.
	Format Texture::getFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)TextureImpl::ref(*this).getFormat(); }
	const char * Texture::getFormatName() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getFormatName(); }
	bool Texture::isColorFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isColorFormat(); }
	bool Texture::isDepthFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isDepthFormat(); }
	bool Texture::isPixelFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isPixelFormat(); }
	bool Texture::isPlainFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isPlainFormat(); }
	bool Texture::isMixedFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isMixedFormat(); }
	bool Texture::isBlockFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isBlockFormat(); }
	bool Texture::isStencilFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isStencilFormat(); }
	bool Texture::isNormFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isNormFormat(); }
	bool Texture::isSRGBFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isSRGBFormat(); }
	bool Texture::isFloatFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isFloatFormat(); }
	bool Texture::isSignedFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isSignedFormat(); }
	bool Texture::isUnsignedFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isUnsignedFormat(); }
	bool Texture::isIntegerFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isIntegerFormat(); }
	bool Texture::is8BitFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).is8BitFormat(); }
	bool Texture::is16BitFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).is16BitFormat(); }
	bool Texture::is32BitFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).is32BitFormat(); }
	bool Texture::is64BitFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).is64BitFormat(); }
	bool Texture::isBC15Format() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isBC15Format(); }
	bool Texture::isBC67Format() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isBC67Format(); }
	bool Texture::isETC2Format() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isETC2Format(); }
	bool Texture::isASTCFormat() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).isASTCFormat(); }
	uint32_t Texture::getComponents() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getComponents(); }
	uint32_t Texture::getPixelSize() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getPixelSize(); }
	uint32_t Texture::getBlockSize() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getBlockSize(); }
	uint32_t Texture::getBlockWidth() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getBlockWidth(); }
	uint32_t Texture::getBlockHeight() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getBlockHeight(); }

	Texture::Flags Texture::getFlags() const { NORVANE_HANDLE_REQUIRE({}); return (Flags)TextureImpl::ref(*this).getFlags(); }
	// The flag is cast the other way here, from public to implementation, which relies on the same
	// equal numbering as getFlags.
	bool Texture::hasFlag(Flags flag) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).hasFlag((Impl::Flags)flag); }
	bool Texture::hasFlags(Flags flags) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).hasFlags((Impl::Flags)flags); }
	String Texture::getFlagsName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TextureImpl::ref(*this).getFlagsName()); }
	uint32_t Texture::getMultisample() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getMultisample(); }
	bool Texture::hasMultisample() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).hasMultisample(); }

	// The size queries return {} for an empty handle, which is 0. Code that divides by a width or
	// height should test the handle first.
	uint32_t Texture::getWidth() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getWidth(); }
	uint32_t Texture::getHeight() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getHeight(); }
	uint32_t Texture::getDepth() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getDepth(); }
	uint32_t Texture::getFaces() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getFaces(); }
	uint32_t Texture::getLayers() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getLayers(); }
	uint32_t Texture::getMipmaps() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getMipmaps(); }
	bool Texture::hasFaces() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).hasFaces(); }
	bool Texture::hasLayers() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).hasLayers(); }
	bool Texture::hasMipmaps() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).hasMipmaps(); }
	// The mipmap number is forwarded as given; this layer applies no limit to it. The overload
	// without an argument calls the implementation's own version, not this one with 0.
	uint32_t Texture::getWidth(uint32_t mipmap) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getWidth(mipmap); }
	uint32_t Texture::getHeight(uint32_t mipmap) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getHeight(mipmap); }
	uint32_t Texture::getDepth(uint32_t mipmap) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getDepth(mipmap); }

	// Size, Region and Slice are returned as values rebuilt from the same bits, so the caller's
	// result stays as it was when the texture changes. This differs from the slice getters of
	// Target, which return references.
	Size Texture::getSize() const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Size>(TextureImpl::ref(*this).getSize()); }
	Region Texture::getRegion() const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Region>(TextureImpl::ref(*this).getRegion()); }
	Slice Texture::getSlice() const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Slice>(TextureImpl::ref(*this).getSlice()); }
	Size Texture::getSize(uint32_t mipmap) const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Size>(TextureImpl::ref(*this).getSize(mipmap)); }
	Region Texture::getRegion(uint32_t mipmap) const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Region>(TextureImpl::ref(*this).getRegion(mipmap)); }
	Slice Texture::getSlice(uint32_t mipmap) const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Slice>(TextureImpl::ref(*this).getSlice(mipmap)); }
	// The size is converted on the way in and the answer is a plain number. An empty handle gives
	// 0, which is also the number of the first mipmap, so the result alone cannot show that the
	// handle was empty.
	uint32_t Texture::findMipmap(const Size &size) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).findMipmap(std::bit_cast<Pelk::Size>(size)); }

	uint32_t Texture::getTileWidth() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getTileWidth(); }
	uint32_t Texture::getTileHeight() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getTileHeight(); }
	uint32_t Texture::getTileDepth() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getTileDepth(); }
	uint32_t Texture::getTileMipmaps() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getTileMipmaps(); }
	Size Texture::getTileSize() const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Size>(TextureImpl::ref(*this).getTileSize()); }

	String Texture::getDescription() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TextureImpl::ref(*this).getDescription()); }
	// Asked of the implementation on each call; nothing is cached in the handle.
	size_t Texture::getMemory() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::ref(*this).getMemory(); }

	/*
	 */
	Platform TextureTable::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)TextureTableImpl::ref(*this).getPlatform(); }
	const char *TextureTable::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).getPlatformName(); }
	uint32_t TextureTable::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).getIndex(); }

	// Void methods give the guard no argument because there is no result to supply, so a call on
	// an empty handle leaves no sign for the caller.
	void TextureTable::clear() { NORVANE_HANDLE_REQUIRE(); TextureTableImpl::ref(*this).clear(); }
	bool TextureTable::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).isCreated(); }

	void TextureTable::setName(const char *name) { NORVANE_HANDLE_REQUIRE(); TextureTableImpl::ref(*this).setName(name); }
	String TextureTable::getName() const { NORVANE_HANDLE_REQUIRE({}); return copy_string(TextureTableImpl::ref(*this).getName()); }

	// Impl is Pelk::Texture in this file, so the table is created with a texture type and shares
	// the enumeration checked above. Here size is a single count, not a Size with dimensions.
	bool TextureTable::create(Texture::Type type, uint32_t size) { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).create((Impl::Type)type, size); }

	// The type is spelled Texture::Type because the enumeration belongs to Texture, not to the
	// table.
	Texture::Type TextureTable::getType() const { NORVANE_HANDLE_REQUIRE({}); return (Texture::Type)TextureTableImpl::ref(*this).getType(); }
	const char *TextureTable::getTypeName() const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).getTypeName(); }
	uint32_t TextureTable::getSize() const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).getSize(); }
	// Returns a Texture handle by value for the object the table holds at this index. The index is
	// passed on without a range check here, and an empty table handle yields an empty Texture.
	Texture TextureTable::get(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::NR(TextureTableImpl::ref(*this).get(index)); }
	// Answers for one index, not for the table as a whole, so ask it about the same index that was
	// given to get.
	bool TextureTable::isOwner(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).isOwner(index); }

	size_t TextureTable::getMemory() const { NORVANE_HANDLE_REQUIRE({}); return TextureTableImpl::ref(*this).getMemory(); }

} // namespace Norvane
