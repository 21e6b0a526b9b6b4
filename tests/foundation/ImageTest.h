// Helpers of the image filter tests.
#pragma once

#include <cstring>
#include <vector>

#include <foundation/PelkImage.h>

namespace ImageTest {

	/// Pattern bytes from a small generator.
	inline void fill(Pelk::Image &image, uint32_t seed) {
		uint32_t state = seed * 2654435761u + 1;
		for(size_t i = 0; i < image.getDataSize(); i++) {
			state = state * 1664525u + 1013904223u;
			image.getData()[i] = (uint8_t)(state >> 24);
		}
	}

	/// The image's data bytes, every mipmap and layer.
	inline std::vector<uint8_t> bytes(const Pelk::Image &image) {
		return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataSize());
	}

	/// Same layout and the same bytes.
	inline bool sameImages(const Pelk::Image &a, const Pelk::Image &b) {
		return (a.getType() == b.getType() && a.getFormat() == b.getFormat() && a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
			a.getDepth() == b.getDepth() && a.getLayers() == b.getLayers() && a.getMipmaps() == b.getMipmaps() && a.isAllocated() && b.isAllocated() &&
			memcmp(a.getData(), b.getData(), a.getDataSize()) == 0);
	}

} // namespace ImageTest
