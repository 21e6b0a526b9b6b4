// Render targets of the device model: up to eight colour attachments and one
// depth attachment, each with a resolve texture, clear values and begin and
// end operations; a target draws into a surface or into textures, whose
// formats, sample count and size it reports. Back ends render in begin/end.
#pragma once

#include <math/PelkColor.h>
#include <platform/PelkPlatform.h>

#include "PelkCapacities.h"
#include "PelkFormat.h"
#include "PelkTypes.h"

namespace Pelk {

	class Surface;
	class Texture;
	class Fence;

	class Target : public PlatformBase {
	public:
		/// One begin part and end bits per attachment.
		enum Operation : uint32_t {
			OpNone = 0,
			BeginLoad = 1 << 0,			// keep the stored contents
			BeginClear = 1 << 1,		// clear to the clear value
			BeginDiscard = 1 << 2,		// contents undefined
			BeginMask = BeginLoad | BeginClear | BeginDiscard,
			EndStore = 1 << 3,			// store the rendered contents
			EndResolve = 1 << 4,		// resolve samples into the resolve texture
			EndDiscard = 1 << 5,		// rendered contents may be dropped
			EndMask = EndStore | EndResolve | EndDiscard,
			OpLoad = BeginLoad,
			OpLoadStore = BeginLoad | EndStore,
			OpClearStore = BeginClear | EndStore,
			OpClearDiscard = BeginClear | EndDiscard,
			OpDefault = OpClearStore,
		};

		struct ColorTarget {
			Color clear_color = Color(0.0f, 0.0f, 0.0f, 0.0f);
			Operation operation = OpNone;
			Texture *texture = nullptr;
			Texture *resolve = nullptr;
			Slice texture_slice;
			Slice resolve_slice;
		};

		/// A texture target.
		explicit Target(uint32_t index);
		/// A target of the surface, which must outlive it.
		explicit Target(const Surface *surface);
		virtual ~Target();

		Platform getPlatform() const override = 0;

		/// With a fence, the GPU first waits for it.
		virtual bool begin(Fence *fence = nullptr) = 0;
		/// With a fence, the back end signals it after the target's work.
		virtual void end(Fence *fence = nullptr) = 0;
		/// Exchanges the native render state with the surface's.
		virtual void swap(Surface *surface) = 0;
		/// Between begin and end.
		virtual bool isEnabled() const = 0;

		virtual Format getColorFormat(uint32_t index = 0) const;
		virtual Format getDepthFormat() const;
		virtual uint32_t getMultisample() const;
		virtual bool hasMultisample() const;
		virtual bool isFlipped() const { return false; }
		virtual bool isAtomic() const { return true; }
		/// The smallest extent of the textures at their attachment mipmaps; 0 without any.
		virtual uint32_t getWidth() const;
		virtual uint32_t getHeight() const;
		virtual uint32_t getDepth() const;
		/// The smallest count of the textures; 0 without any.
		virtual uint32_t getFaces() const;
		virtual uint32_t getLayers() const;
		virtual uint32_t getMipmaps() const;

		const Surface *getSurface() const { return surface; }

		// setters, refused while the target is enabled; forms without an index use colour target 0

		void setClearColor(const Color &color);
		void setClearColor(uint32_t index, const Color &color);
		void setClearColor(float r, float g, float b, float a) { setClearColor(Color(r, g, b, a)); }
		void setClearColor(uint32_t index, float r, float g, float b, float a) { setClearColor(index, Color(r, g, b, a)); }
		void setColorTexture(Texture *texture, Operation op = OpDefault, const Slice &slice = Slice()) { setColorTexture(0, texture, op, slice); }
		void setColorTexture(uint32_t index, Texture *texture, Operation op = OpDefault, const Slice &slice = Slice());
		void setColorResolve(Texture *texture, const Slice &slice = Slice()) { setColorResolve(0, texture, slice); }
		void setColorResolve(uint32_t index, Texture *texture, const Slice &slice = Slice());
		/// The stencil is kept in 8 bits.
		void setClearDepth(float depth, uint32_t stencil = 0);
		void setDepthTexture(Texture *texture, Operation op = OpDefault, const Slice &slice = Slice());
		void setDepthResolve(Texture *texture, const Slice &slice = Slice());

		/// Leading colour targets whose operation is not OpNone.
		uint32_t getNumTargets() const { return num_targets; }
		// index below NumTargets, not tested
		const Color &getClearColor(uint32_t index = 0) const { return targets[index].clear_color; }
		Operation getColorOp(uint32_t index = 0) const { return targets[index].operation; }
		Texture *getColorTexture(uint32_t index = 0) const { return targets[index].texture; }
		Texture *getColorResolve(uint32_t index = 0) const { return targets[index].resolve; }
		const Slice &getColorTextureSlice(uint32_t index = 0) const { return targets[index].texture_slice; }
		const Slice &getColorResolveSlice(uint32_t index = 0) const { return targets[index].resolve_slice; }
		float getClearDepth() const { return clear_depth; }
		uint32_t getClearStencil() const { return clear_stencil; }
		Operation getDepthOp() const { return depth_operation; }
		Texture *getDepthTexture() const { return depth_texture; }
		Texture *getDepthResolve() const { return depth_resolve; }
		const Slice &getDepthTextureSlice() const { return depth_texture_slice; }
		const Slice &getDepthResolveSlice() const { return depth_resolve_slice; }

	protected:
		/// Called when an attachment or the clear depth changes: back ends drop
		/// native state made for the old attachments.
		virtual void clear_target() {}

		const Surface *surface = nullptr;
		uint32_t num_targets = 0;
		ColorTarget targets[NumTargets];
		float clear_depth = 1.0f;
		uint8_t clear_stencil = 0;
		Operation depth_operation = OpNone;
		Texture *depth_texture = nullptr;
		Texture *depth_resolve = nullptr;
		Slice depth_texture_slice;
		Slice depth_resolve_slice;

	private:
		/// The smallest value over the used textures, 0 without any.
		template <class Get> uint32_t get_minimum(Get &&get) const;
		/// The first colour texture in use, else the depth texture.
		const Texture *get_sample_texture() const;

		Target(const Target&) = delete;
		Target &operator=(const Target&) = delete;
	};

} // namespace Pelk
