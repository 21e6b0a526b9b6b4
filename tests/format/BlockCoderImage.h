// Pixel images for the block coder tests: smooth content with a little noise,
// and the difference of two decoded images.
#pragma once

#include <cstdint>
#include <cstdlib>

#include <gtest/gtest.h>

#include <foundation/PelkImage.h>

namespace NorvaneTest {

	// smooth colours with a little noise, the kind of content blocks code well;
	// signed formats get the same shapes around 0
	inline void fillSmooth(Pelk::Image &image, uint32_t seed) {
		uint32_t state = seed * 2654435761u + 1;
		uint8_t bias = (image.isSignedFormat()) ? 0x80 : 0;
		uint32_t components = image.getComponents();
		for(uint32_t l = 0; l < image.getLayers(); l++) {
			for(uint32_t f = 0; f < image.getFaces(); f++) {
				for(uint32_t m = 0; m < image.getMipmaps(); m++) {
					uint8_t *d = image.getData(Pelk::Slice(f, 1, l, 1, m, 1));
					uint32_t width = image.getWidth(m), height = image.getHeight(m), depth = image.getDepth(m);
					for(uint32_t z = 0; z < depth; z++) {
						for(uint32_t y = 0; y < height; y++) {
							for(uint32_t x = 0; x < width; x++) {
								for(uint32_t c = 0; c < components; c++) {
									state = state * 1664525u + 1013904223u;
									uint32_t base = (x * 5 + y * 3 + z * 7 + c * 40 + l * 50 + f * 30 + m * 20 + seed) & 0xff;
									base = (base > 127) ? 255 - base : base;
									*d++ = (uint8_t)(Pelk::min(base * 2 + (state >> 30), 255u) ^ bias);
								}
							}
						}
					}
				}
			}
		}
	}

	// largest and mean difference of two pixel images of one layout, signed bytes read as signed
	inline int32_t maxDifference(const Pelk::Image &a, const Pelk::Image &b, double *mean = nullptr) {
		EXPECT_EQ(a.getDataSize(), b.getDataSize());
		if(a.getDataSize() != b.getDataSize()) return 1000;
		bool is_signed = a.isSignedFormat();
		int32_t ret = 0;
		double sum = 0.0;
		for(size_t i = 0; i < a.getDataSize(); i++) {
			int32_t va = (is_signed) ? (int32_t)(int8_t)a.getData()[i] : a.getData()[i];
			int32_t vb = (is_signed) ? (int32_t)(int8_t)b.getData()[i] : b.getData()[i];
			ret = Pelk::max(ret, std::abs(va - vb));
			sum += std::abs(va - vb);
		}
		if(mean) *mean = sum / (double)a.getDataSize();
		return ret;
	}

} // namespace NorvaneTest
