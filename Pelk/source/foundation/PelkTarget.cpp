// Render targets: attachments, clear values and the values derived from them.
#include <platform/PelkSurface.h>

#include "PelkBinding.h"
#include "PelkTarget.h"
#include "PelkTexture.h"

namespace Pelk {

	namespace TargetState {

		// Returns the condition, so a setter can test and leave in one line. declaration_failed()
		// is reached only when the condition is false.
		bool check(bool condition, const char *text) {
			return (condition || declaration_failed("Target", text));
		}

		// All six fields have to be compared. The setters skip an unchanged attachment, so a field
		// left out here would make them ignore a real change.
		bool is_equal(const Slice &a, const Slice &b) {
			return (a.face == b.face && a.faces == b.faces && a.layer == b.layer && a.layers == b.layers && a.mipmap == b.mipmap && a.mipmaps == b.mipmaps);
		}

	} // namespace TargetState

	Target::Target(uint32_t index) : PlatformBase(index) {

	}

	// A null surface gives the index Maxu32 instead of being dereferenced. The pointer is kept,
	// not owned, and when it is set the getters below ask the surface and not the textures.
	Target::Target(const Surface *surface) : PlatformBase((surface) ? surface->getIndex() : Maxu32), surface(surface) {

	}

	Target::~Target() {

	}

	/*
	 */
	void Target::setClearColor(const Color &color) {
		if(!TargetState::check(!isEnabled(), "setClearColor(): target is enabled")) return;
		// Unlike the depth clear value, a new clear colour doesn't call clear_target(), so native
		// state of a back end is not dropped for it.
		for(uint32_t i = 0; i < NumTargets; i++) targets[i].clear_color = color;
	}

	void Target::setClearColor(uint32_t index, const Color &color) {
		if(!TargetState::check(!isEnabled(), "setClearColor(): target is enabled")) return;
		if(!TargetState::check(index < NumTargets, "setClearColor(): invalid target index")) return;
		targets[index].clear_color = color;
	}

	void Target::setColorTexture(uint32_t index, Texture *texture, Operation op, const Slice &slice) {
		if(!TargetState::check(!isEnabled(), "setColorTexture(): target is enabled")) return;
		if(!TargetState::check(index < NumTargets, "setColorTexture(): invalid target index")) return;
		ColorTarget &target = targets[index];
		// Setting the same attachment again returns before clear_target(), so a caller may repeat
		// its setup without making the back end drop its native state.
		if(target.operation == op && target.texture == texture && TargetState::is_equal(target.texture_slice, slice)) return;
		target.operation = op;
		target.texture = texture;
		target.texture_slice = slice;
		// The count is taken again from 0, since the change may open or close a gap. With
		// operations on targets 0 and 2 it is 1, and it becomes 3 when target 1 gets one. A target
		// behind a gap is not counted.
		num_targets = 0;
		while(num_targets < NumTargets && targets[num_targets].operation != OpNone) num_targets++;
		clear_target();
	}

	void Target::setColorResolve(uint32_t index, Texture *texture, const Slice &slice) {
		if(!TargetState::check(!isEnabled(), "setColorResolve(): target is enabled")) return;
		if(!TargetState::check(index < NumTargets, "setColorResolve(): invalid target index")) return;
		ColorTarget &target = targets[index];
		// A resolve texture doesn't affect num_targets, so only the native state is dropped when
		// it changes.
		if(target.resolve == texture && TargetState::is_equal(target.resolve_slice, slice)) return;
		target.resolve = texture;
		target.resolve_slice = slice;
		clear_target();
	}

	void Target::setClearDepth(float depth, uint32_t stencil) {
		if(!TargetState::check(!isEnabled(), "setClearDepth(): target is enabled")) return;
		// The stencil is narrowed before it is compared, as the stored value is. Otherwise a value
		// above 255 would never match and each call would drop the native state.
		if(clear_depth == depth && clear_stencil == (uint8_t)stencil) return;
		clear_depth = depth;
		clear_stencil = (uint8_t)stencil;
		clear_target();
	}

	void Target::setDepthTexture(Texture *texture, Operation op, const Slice &slice) {
		if(!TargetState::check(!isEnabled(), "setDepthTexture(): target is enabled")) return;
		if(depth_operation == op && depth_texture == texture && TargetState::is_equal(depth_texture_slice, slice)) return;
		depth_operation = op;
		depth_texture = texture;
		depth_texture_slice = slice;
		clear_target();
	}

	void Target::setDepthResolve(Texture *texture, const Slice &slice) {
		if(!TargetState::check(!isEnabled(), "setDepthResolve(): target is enabled")) return;
		if(depth_resolve == texture && TargetState::is_equal(depth_resolve_slice, slice)) return;
		depth_resolve = texture;
		depth_resolve_slice = slice;
		clear_target();
	}

	/*
	 */
	Format Target::getColorFormat(uint32_t index) const {
		// A surface has one colour format, so the index is not used. Without a surface, an index
		// out of range or an empty target gives FormatUnknown and no message.
		if(surface) return surface->getColorFormat();
		const Texture *texture = (index < NumTargets) ? targets[index].texture : nullptr;
		return (texture) ? texture->getFormat() : FormatUnknown;
	}

	Format Target::getDepthFormat() const {
		if(surface) return surface->getDepthFormat();
		return (depth_texture) ? depth_texture->getFormat() : FormatUnknown;
	}

	const Texture *Target::get_sample_texture() const {
		// Only the leading num_targets are looked at, so a texture behind a gap doesn't count. The
		// sample count of the texture found here stands for the whole target; the other
		// attachments are not compared with it.
		for(uint32_t i = 0; i < num_targets; i++) {
			if(targets[i].texture) return targets[i].texture;
		}
		return depth_texture;
	}

	uint32_t Target::getMultisample() const {
		if(surface) return surface->getMultisample();
		const Texture *texture = get_sample_texture();
		// A target without textures reports one sample.
		return (texture) ? texture->getMultisample() : 1;
	}

	bool Target::hasMultisample() const {
		if(surface) return (surface->getMultisample() > 1);
		const Texture *texture = get_sample_texture();
		return (texture && texture->hasMultisample());
	}

	template <class Get> uint32_t Target::get_minimum(Get &&get) const {
		// Maxu32 is both the start of the search and the mark that nothing was found, which
		// becomes 0 at the end. Colour textures of widths 1024 and 512 with a depth texture of
		// width 256 give 256.
		uint32_t ret = Maxu32;
		for(uint32_t i = 0; i < num_targets; i++) {
			const ColorTarget &target = targets[i];
			if(target.texture) {
				// The callback gets the slice too, so the same loop serves extents, which depend
				// on the attached mipmap, and counts, which don't.
				uint32_t value = get(target.texture, target.texture_slice);
				if(ret > value) ret = value;
			}
		}
		if(depth_texture) {
			uint32_t value = get(depth_texture, depth_texture_slice);
			if(ret > value) ret = value;
		}
		return (ret == Maxu32) ? 0 : ret;
	}

	uint32_t Target::getWidth() const {
		if(surface) return surface->getWidth();
		// The extent is that of the attached level: a texture 1024 wide attached at mipmap 1
		// counts as 512.
		return get_minimum([](const Texture *texture, const Slice &slice) { return texture->getWidth(slice.mipmap); });
	}
	uint32_t Target::getHeight() const {
		if(surface) return surface->getHeight();
		return get_minimum([](const Texture *texture, const Slice &slice) { return texture->getHeight(slice.mipmap); });
	}
	uint32_t Target::getDepth() const {
		// A surface counts as a single layer, face and mipmap of depth 1; these values are fixed
		// here and not asked of it.
		if(surface) return 1;
		return get_minimum([](const Texture *texture, const Slice &slice) { return texture->getDepth(slice.mipmap); });
	}
	uint32_t Target::getFaces() const {
		if(surface) return 1;
		// Faces, layers and mipmaps are those of the whole texture. The slice is ignored, even if
		// the attachment covers just a part.
		return get_minimum([](const Texture *texture, const Slice &) { return texture->getFaces(); });
	}
	uint32_t Target::getLayers() const {
		if(surface) return 1;
		return get_minimum([](const Texture *texture, const Slice &) { return texture->getLayers(); });
	}
	uint32_t Target::getMipmaps() const {
		if(surface) return 1;
		return get_minimum([](const Texture *texture, const Slice &) { return texture->getMipmaps(); });
	}

} // namespace Pelk
