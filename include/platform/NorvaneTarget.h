// Target: the colour and depth attachments a draw renders into, with their
// clear values and begin and end operations; a target of a surface reports
// the surface's formats and size. Made by a Device.
#pragma once

#include <core/NorvaneHandle.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneImage.h>
#include <math/NorvaneColor.h>

#include "NorvaneFence.h"
#include "NorvanePlatform.h"
#include "NorvaneSurface.h"
#include "NorvaneTexture.h"

namespace Norvane {

	class NORVANE_API Target {
		NORVANE_HANDLE_VIRTUAL(Target)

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

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		/// With a fence, the GPU first waits for it.
		bool begin(Fence &fence);
		bool begin();
		/// With a fence, it is signalled after the target's work.
		void end(Fence &fence);
		void end();
		void swap(Surface &surface);
		bool isEnabled() const;

		Format getColorFormat(uint32_t index = 0) const;
		Format getDepthFormat() const;
		uint32_t getMultisample() const;
		bool hasMultisample() const;
		bool isFlipped() const;
		bool isAtomic() const;
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		uint32_t getDepth() const;
		uint32_t getFaces() const;
		uint32_t getLayers() const;
		uint32_t getMipmaps() const;

		// refused while the target is enabled; forms without an index use colour target 0

		void setClearColor(const Color &color);
		void setClearColor(uint32_t index, const Color &color);
		void setClearColor(float32_t r, float32_t g, float32_t b, float32_t a);
		void setClearColor(uint32_t index, float32_t r, float32_t g, float32_t b, float32_t a);
		void setColorTexture(Texture &texture, Operation op = OpDefault, const Slice &slice = Slice());
		void setColorTexture(uint32_t index, Texture &texture, Operation op = OpDefault, const Slice &slice = Slice());
		void setColorResolve(Texture &texture, const Slice &slice = Slice());
		void setColorResolve(uint32_t index, Texture &texture, const Slice &slice = Slice());
		void setClearDepth(float32_t depth, uint32_t stencil = 0);
		void setDepthTexture(Texture &texture, Operation op = OpDefault, const Slice &slice = Slice());
		void setDepthResolve(Texture &texture, const Slice &slice = Slice());

		uint32_t getNumTargets() const;
		const Color &getClearColor(uint32_t index = 0) const;
		Operation getColorOp(uint32_t index = 0) const;
		/// Handles that do not own the attached textures; empty without one.
		Texture getColorTexture(uint32_t index = 0) const;
		Texture getColorResolve(uint32_t index = 0) const;
		const Slice &getColorTextureSlice(uint32_t index = 0) const;
		const Slice &getColorResolveSlice(uint32_t index = 0) const;
		float32_t getClearDepth() const;
		uint32_t getClearStencil() const;
		Operation getDepthOp() const;
		Texture getDepthTexture() const;
		Texture getDepthResolve() const;
		const Slice &getDepthTextureSlice() const;
		const Slice &getDepthResolveSlice() const;
	};

	constexpr Target::Operation operator|(Target::Operation f0, Target::Operation f1) { return (Target::Operation)((uint32_t)f0 | (uint32_t)f1); }

} // namespace Norvane
