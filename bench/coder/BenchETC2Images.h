// Source images of the block coder benchmarks: ImageMagick's built-in images
// ("logo:", "wizard:", "granite:") scaled to a square, or smooth synthetic
// content when ImageMagick is missing; a generated HDR image; and the PSNR of
// a decoded image.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <foundation/PelkImage.h>
#include <foundation/PelkImageElements.h>

namespace NorvaneBench {

	/// An 8-bit RGBA image of the built-in picture, size x size pixels.
	inline Pelk::Image coderImage(const char *name, uint32_t size) {
		using namespace Pelk;
		Image ret;
		ret.create2D(FormatRGBAu8n, size, size);
		std::string path = "/tmp/NorvaneBenchCoder." + std::to_string(getpid()) + ".rgba";
		std::string command = std::string("/usr/bin/convert ") + name + ": -resize " + std::to_string(size) + "x" + std::to_string(size) + "! -alpha set -depth 8 rgba:" + path + " 2>/dev/null";
		bool loaded = false;
		if(access("/usr/bin/convert", X_OK) == 0 && system(command.c_str()) == 0) {
			if(FILE *file = fopen(path.c_str(), "rb")) {
				loaded = (fread(ret.getData(), 1, ret.getDataSize(), file) == ret.getDataSize());
				fclose(file);
			}
		}
		unlink(path.c_str());
		if(loaded) return ret;
		uint32_t state = 1;
		uint8_t *d = ret.getData();
		for(uint32_t y = 0; y < size; y++) {
			for(uint32_t x = 0; x < size; x++) {
				for(uint32_t c = 0; c < 4; c++) {
					state = state * 1664525u + 1013904223u;
					*d++ = (uint8_t)(((x * (c + 1) + y * (3 - c)) >> 1) + (state >> 28));
				}
			}
		}
		return ret;
	}

	/// An RGBAf16 image of smooth colours from 1/64 to 256 with small highlights and alpha 1, size x size pixels.
	inline Pelk::Image coderHDRImage(uint32_t size) {
		using namespace Pelk;
		Image ret;
		ret.create2D(FormatRGBAf16, size, size);
		uint16_t *d = (uint16_t*)ret.getData();
		for(uint32_t y = 0; y < size; y++) {
			for(uint32_t x = 0; x < size; x++) {
				float u = (float)x / (float)size, v = (float)y / (float)size;
				float level = std::exp2(14.0f * u - 6.0f);
				float spot = ((x / 8 + y / 8) % 13 == 0) ? 8.0f : 1.0f;
				*d++ = toHalfRounded(level * (0.5f + 0.5f * std::sin(6.0f * v)) * spot);
				*d++ = toHalfRounded(level * (0.5f + 0.5f * std::cos(5.0f * u + 3.0f * v)));
				*d++ = toHalfRounded(level * v * spot);
				*d++ = toHalfRounded(1.0f);
			}
		}
		return ret;
	}

	/// PSNR over the first components of every pixel of two 8-bit images of one layout.
	inline double coderPSNR(const Pelk::Image &a, const Pelk::Image &b, uint32_t first, uint32_t count) {
		uint32_t components = a.getComponents();
		double sum = 0.0;
		size_t num = 0;
		for(size_t i = 0; i + components <= a.getDataSize() && i + components <= b.getDataSize(); i += components) {
			for(uint32_t c = first; c < first + count; c++) {
				double d = (double)a.getData()[i + c] - (double)b.getData()[i + c];
				sum += d * d;
				num++;
			}
		}
		if(num == 0 || sum == 0.0) return 99.0;
		return 10.0 * std::log10(255.0 * 255.0 * (double)num / sum);
	}

} // namespace NorvaneBench
