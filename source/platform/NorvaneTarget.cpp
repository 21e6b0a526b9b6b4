// Public Target: forwarding to the implementation object.
#include <bit>

#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneFencePelk.h"
#include "NorvaneSurfacePelk.h"
#include "NorvaneTargetPelk.h"
#include "NorvaneTexturePelk.h"

namespace Norvane {

	// Lets callers drive a Pelk::Target through the public Target handle. A call first applies the
	// handle guard, then reaches the object with TargetImpl::ref and passes the converted
	// arguments on. Textures, fences and surfaces become implementation pointers through their own
	// wrappers, operations are cast by number, and Slice and Color cross by their bits, so the two
	// layers must keep the same numbering and layout. Results come back by the reverse
	// conversions. No target state is kept in this layer, so a getter reads whatever the
	// implementation holds at that moment.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Target)

	namespace {

		using Impl = Pelk::Target;

		// Both sides go through uint32_t because C++20 deprecates comparing enumerators of two
		// different enumeration types directly.
		static_assert((uint32_t)Target::OpClearDiscard == (uint32_t)Impl::OpClearDiscard && (uint32_t)Target::EndMask == (uint32_t)Impl::EndMask, "Target::Operation: the layers differ");
		// bit_cast already refuses types of unequal size, but the reinterpret_cast used for
		// returned references does not, so the sizes are compared here. Equal size is not equal
		// layout: when a member changes in one layer, its order and type must change in the other
		// too.
		static_assert(sizeof(Slice) == sizeof(Pelk::Slice) && sizeof(Color) == sizeof(Pelk::Color));
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Target::Operation, Pelk::Target::Operation, OpNone, BeginLoad, BeginClear, BeginDiscard, BeginMask, EndStore, EndResolve, EndDiscard, EndMask, OpLoad,
			OpLoadStore, OpClearStore, OpClearDiscard, OpDefault);

		// Makes a copy, so what is passed on does not refer to the caller's Slice. bit_cast needs
		// both types to be trivially copyable, so a member with its own copy constructor stops the
		// build here.
		Pelk::Slice slice_of(const Slice &slice) { return std::bit_cast<Pelk::Slice>(slice); }
		// Gives a view of the same storage, not a copy: the result lives only as long as the slice
		// passed in. Pass it a lasting object, since a temporary would be gone before the caller
		// reads the reference.
		const Slice &public_slice(const Pelk::Slice &slice) { return reinterpret_cast<const Slice&>(slice); }
		Pelk::Color color_of(const Color &color) { return std::bit_cast<Pelk::Color>(color); }

	} // namespace

	// Platform is cast by number without an entry in the list above, so both layers must number it
	// alike.
	Platform Target::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)TargetImpl::ref(*this).getPlatform(); }
	const char *Target::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getPlatformName(); }
	uint32_t Target::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getIndex(); }

	bool Target::begin(Fence &fence) { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).begin(FenceImpl::get(fence)); }
	// Without a fence the implementation gets a null pointer through the same one-argument begin.
	// False is also the {} result of the guard, so it does not tell an empty handle from a begin
	// that failed.
	bool Target::begin() { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).begin(nullptr); }
	void Target::end(Fence &fence) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).end(FenceImpl::get(fence)); }
	void Target::end() { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).end(nullptr); }
	// The guard covers this handle only; the surface argument goes through its own wrapper.
	void Target::swap(Surface &surface) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).swap(SurfaceImpl::get(surface)); }
	bool Target::isEnabled() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).isEnabled(); }

	Format Target::getColorFormat(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Format)TargetImpl::ref(*this).getColorFormat(index); }
	Format Target::getDepthFormat() const { NORVANE_HANDLE_REQUIRE({}); return (Format)TargetImpl::ref(*this).getDepthFormat(); }
	uint32_t Target::getMultisample() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getMultisample(); }
	bool Target::hasMultisample() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).hasMultisample(); }
	bool Target::isFlipped() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).isFlipped(); }
	bool Target::isAtomic() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).isAtomic(); }
	uint32_t Target::getWidth() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getWidth(); }
	uint32_t Target::getHeight() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getHeight(); }
	uint32_t Target::getDepth() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getDepth(); }
	uint32_t Target::getFaces() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getFaces(); }
	uint32_t Target::getLayers() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getLayers(); }
	uint32_t Target::getMipmaps() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getMipmaps(); }

	void Target::setClearColor(const Color &color) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setClearColor(color_of(color)); }
	void Target::setClearColor(uint32_t index, const Color &color) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setClearColor(index, color_of(color)); }
	// The four components go to the implementation's own overload, so no Color is built or
	// converted here.
	void Target::setClearColor(float32_t r, float32_t g, float32_t b, float32_t a) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setClearColor(r, g, b, a); }
	void Target::setClearColor(uint32_t index, float32_t r, float32_t g, float32_t b, float32_t a) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setClearColor(index, r, g, b, a); }
	// The overload without an index means color slot 0: setColorTexture(texture, op, slice) makes
	// the same implementation call as setColorTexture(0, texture, op, slice).
	void Target::setColorTexture(Texture &texture, Operation op, const Slice &slice) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setColorTexture(0, TextureImpl::get(texture), (Impl::Operation)op, slice_of(slice)); }
	void Target::setColorTexture(uint32_t index, Texture &texture, Operation op, const Slice &slice) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setColorTexture(index, TextureImpl::get(texture), (Impl::Operation)op, slice_of(slice)); }
	// Slot 0 here as well, so a texture and its resolve set without indices land on the same slot.
	void Target::setColorResolve(Texture &texture, const Slice &slice) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setColorResolve(0, TextureImpl::get(texture), slice_of(slice)); }
	void Target::setColorResolve(uint32_t index, Texture &texture, const Slice &slice) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setColorResolve(index, TextureImpl::get(texture), slice_of(slice)); }
	// Depth and stencil clear values are set in one call but read back by two getters.
	void Target::setClearDepth(float32_t depth, uint32_t stencil) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setClearDepth(depth, stencil); }
	void Target::setDepthTexture(Texture &texture, Operation op, const Slice &slice) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setDepthTexture(TextureImpl::get(texture), (Impl::Operation)op, slice_of(slice)); }
	void Target::setDepthResolve(Texture &texture, const Slice &slice) { NORVANE_HANDLE_REQUIRE(); TargetImpl::ref(*this).setDepthResolve(TextureImpl::get(texture), slice_of(slice)); }

	uint32_t Target::getNumTargets() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getNumTargets(); }
	// A reference result needs a fallback that outlives the call. A {} would make a temporary that
	// dies on return, hence handle_none<Color>(). The normal path exposes the implementation's own
	// color, so copy it if it must survive later changes.
	const Color &Target::getClearColor(uint32_t index) const { NORVANE_HANDLE_REQUIRE(handle_none<Color>()); return reinterpret_cast<const Color&>(TargetImpl::ref(*this).getClearColor(index)); }
	Target::Operation Target::getColorOp(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return (Operation)TargetImpl::ref(*this).getColorOp(index); }
	Texture Target::getColorTexture(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::NR(TargetImpl::ref(*this).getColorTexture(index)); }
	Texture Target::getColorResolve(uint32_t index) const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::NR(TargetImpl::ref(*this).getColorResolve(index)); }
	// Returns a reference into the implementation, unlike getColorTexture, which returns a handle
	// by value.
	const Slice &Target::getColorTextureSlice(uint32_t index) const { NORVANE_HANDLE_REQUIRE(handle_none<Slice>()); return public_slice(TargetImpl::ref(*this).getColorTextureSlice(index)); }
	const Slice &Target::getColorResolveSlice(uint32_t index) const { NORVANE_HANDLE_REQUIRE(handle_none<Slice>()); return public_slice(TargetImpl::ref(*this).getColorResolveSlice(index)); }
	float32_t Target::getClearDepth() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getClearDepth(); }
	uint32_t Target::getClearStencil() const { NORVANE_HANDLE_REQUIRE({}); return TargetImpl::ref(*this).getClearStencil(); }
	Target::Operation Target::getDepthOp() const { NORVANE_HANDLE_REQUIRE({}); return (Operation)TargetImpl::ref(*this).getDepthOp(); }
	Texture Target::getDepthTexture() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::NR(TargetImpl::ref(*this).getDepthTexture()); }
	Texture Target::getDepthResolve() const { NORVANE_HANDLE_REQUIRE({}); return TextureImpl::NR(TargetImpl::ref(*this).getDepthResolve()); }
	const Slice &Target::getDepthTextureSlice() const { NORVANE_HANDLE_REQUIRE(handle_none<Slice>()); return public_slice(TargetImpl::ref(*this).getDepthTextureSlice()); }
	const Slice &Target::getDepthResolveSlice() const { NORVANE_HANDLE_REQUIRE(handle_none<Slice>()); return public_slice(TargetImpl::ref(*this).getDepthResolveSlice()); }

} // namespace Norvane
