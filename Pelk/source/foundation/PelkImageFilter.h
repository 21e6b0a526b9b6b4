// Pieces shared by the resizing and mipmap filters: the gamma exponents, the
// check for non-finite floats and the band tasks.
#pragma once

#include <cstring>

#include <core/PelkAsyncTasks.h>

#include "PelkImage.h"

namespace Pelk {

	/// Exponents of the gamma curve (powFast) of linear-light filtering.
	constexpr float ImageGammaPower = 2.2f;
	constexpr float ImageGammaIPower = 1.0f / 2.2f;

	/// Whether a half or single-precision element of level 0 of any face or
	/// layer is an infinity or a NaN; false for other formats.
	inline bool hasNonFiniteValues(const Image &image) {
		uint32_t size = 0, mask = 0;
		if(image.isPlainFormat() && image.isf16Format()) size = 2, mask = 0x7c00u;
		else if(image.isPlainFormat() && image.isf32Format()) size = 4, mask = 0x7f800000u;
		else return false;
		bool ret = false;
		for(uint32_t l = 0; l < image.getLayers(); l++) {
			for(uint32_t f = 0; f < image.getFaces(); f++) {
				const uint8_t *data = image.getData(Slice(f, 1, l, 1, 0, 1));
				size_t count = image.getMipmapSize(0) / size;
				for(size_t i = 0; i < count; i++, data += size) {
					uint32_t value = 0;
					memcpy(&value, data, size);
					ret |= ((value & mask) == mask);
				}
			}
		}
		return ret;
	}

	/// Band functions of the filters: each band writes its own part of the result.
	using ImageTasks = AsyncTasks;

} // namespace Pelk
