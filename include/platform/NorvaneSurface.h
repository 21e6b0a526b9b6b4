// Surface: a drawable's size, samples, rendered layers and formats, made
// for a platform or for an off-screen context.
#pragma once

#include <core/NorvaneHandle.h>
#include <format/NorvaneFormat.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class Context;

	class NORVANE_API Surface {
		NORVANE_HANDLE_VIRTUAL_WORDS(Surface, 5)

		explicit Surface(Platform platform);
		/// A surface of the context's platform; the context must be created.
		explicit Surface(Context &context);

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void setSize(uint32_t width, uint32_t height);
		uint32_t getWidth() const;
		uint32_t getHeight() const;

		// samples and layers are kept in 8 bits
		void setMultisample(uint32_t samples);
		uint32_t getMultisample() const;
		bool hasMultisample() const;

		void setColorLayer(uint32_t layer, uint32_t layers);
		void setDepthLayer(uint32_t layer, uint32_t layers);
		uint32_t getColorLayer() const;
		uint32_t getDepthLayer() const;
		uint32_t getColorLayers() const;
		uint32_t getDepthLayers() const;
		bool hasColorLayers() const;
		bool hasDepthLayers() const;

		void setColorFormat(Format format);
		void setDepthFormat(Format format);
		Format getColorFormat() const;
		Format getDepthFormat() const;
	};

} // namespace Norvane
