// Surface: the description of a drawable (size, samples, rendered layers,
// colour and depth formats) that targets and devices are made for. A back
// end derives its surface; the generic one has no platform.
#pragma once

#include <foundation/PelkFormat.h>

#include "PelkPlatform.h"

namespace Pelk {

	class Surface : public PlatformBase {
	public:
		/// Maxu32 for a surface made without a context.
		explicit Surface(uint32_t index = Maxu32) : PlatformBase(index) {}
		virtual ~Surface() {}

		virtual Platform getPlatform() const override { return PlatformUnknown; }

		void setSize(uint32_t w, uint32_t h) { width = w; height = h; }
		uint32_t getWidth() const { return width; }
		uint32_t getHeight() const { return height; }

		// samples and layers are kept in 8 bits
		void setMultisample(uint32_t samples) { multisample = (uint8_t)samples; }
		uint32_t getMultisample() const { return multisample; }
		bool hasMultisample() const { return (multisample > 1); }

		void setColorLayer(uint32_t layer, uint32_t layers) { color_layer = (uint8_t)layer; color_layers = (uint8_t)layers; }
		void setDepthLayer(uint32_t layer, uint32_t layers) { depth_layer = (uint8_t)layer; depth_layers = (uint8_t)layers; }
		uint32_t getColorLayer() const { return color_layer; }
		uint32_t getDepthLayer() const { return depth_layer; }
		uint32_t getColorLayers() const { return color_layers; }
		uint32_t getDepthLayers() const { return depth_layers; }
		bool hasColorLayers() const { return (color_layers > 1); }
		bool hasDepthLayers() const { return (depth_layers > 1); }

		void setColorFormat(Format format) { color_format = format; }
		void setDepthFormat(Format format) { depth_format = format; }
		Format getColorFormat() const { return color_format; }
		Format getDepthFormat() const { return depth_format; }

	protected:
		uint32_t width = 0;
		uint32_t height = 0;
		uint8_t multisample = 1;
		uint8_t color_layer = 0;
		uint8_t depth_layer = 0;
		uint8_t color_layers = 1;
		uint8_t depth_layers = 1;
		Format color_format = FormatUnknown;
		Format depth_format = FormatUnknown;

	private:
		Surface(const Surface&) = delete;
		Surface &operator=(const Surface&) = delete;
	};

} // namespace Pelk
