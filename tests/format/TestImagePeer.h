// Helpers of the image stream tests that run outside tools: a tool that is
// missing skips the test, and fails it under CI, where the set-up script
// has installed every one.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <foundation/PelkImage.h>

#include "TestImageStreamsBuilder.h"

namespace ImagePeer {

	inline bool hasTool(const char *name) {
		int status = 0;
		NorvaneTest::commandOutput(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
		return (status == 0);
	}

	/// Runs a command; its output and the exit status in output and the return.
	inline int run(const std::string &command, std::string *output = nullptr) {
		int status = 0;
		std::string text = NorvaneTest::commandOutput(command + " 2>&1", &status);
		if(output) *output = text;
		return status;
	}

	/// Pixels with smooth gradients and some noise, so that the block coders
	/// of the peers have something to choose.
	inline std::vector<uint8_t> pattern(uint32_t width, uint32_t height, uint32_t components, uint32_t seed) {
		std::vector<uint8_t> ret;
		uint32_t state = seed * 2654435761u + 1;
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				for(uint32_t c = 0; c < components; c++) {
					state = state * 1664525u + 1013904223u;
					uint32_t smooth = (c & 1) ? (x * 255 / (width - 1 + (width == 1))) : (y * 255 / (height - 1 + (height == 1)));
					ret.push_back((uint8_t)((smooth * 3 + (state >> 24)) / 4));
				}
			}
		}
		return ret;
	}

	/// The RGBA8 pixels of any file ImageMagick reads, rows top-down.
	inline std::vector<uint8_t> magickPixels(const std::string &path, const char *map = "rgba") {
		std::string raw = path + "." + map;
		if(run("/usr/bin/convert '" + path + "' -depth 8 " + map + ":'" + raw + "'") != 0) return {};
		return StreamsTest::readFile(raw);
	}

	/// A PNG file of RGBA8 pixels (our PNG stream, itself checked against its peers),
	/// the input of the tools that make the files under test.
	inline bool writePNG(const TempDirectory::Directory &directory, const char *name, uint32_t width, uint32_t height, const std::vector<uint8_t> &pixels) {
		Pelk::Image image;
		if(!image.create2D(Pelk::FormatRGBAu8n, width, height) || pixels.size() != image.getDataSize()) return false;
		memcpy(image.getData(), pixels.data(), pixels.size());
		return image.save(directory.path(name).c_str());
	}

	/// The RGBA8 pixels of a file loaded by our streams, rows top-down; empty when it fails.
	inline std::vector<uint8_t> ourPixels(const std::string &path) {
		Pelk::Image image;
		if(!image.load(path.c_str())) return {};
		Pelk::Image rgba = image.toFormat(Pelk::FormatRGBAu8n);
		if(rgba.getFormat() != Pelk::FormatRGBAu8n) return {};
		return StreamsTest::pixels(rgba);
	}

	/// The largest difference of two byte arrays of one size, 256 when the sizes differ.
	inline uint32_t maxDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
		if(a.size() != b.size() || a.empty()) return 256;
		uint32_t ret = 0;
		for(size_t i = 0; i < a.size(); i++) {
			uint32_t d = (a[i] > b[i]) ? a[i] - b[i] : b[i] - a[i];
			if(d > ret) ret = d;
		}
		return ret;
	}

} // namespace ImagePeer

#define REQUIRE_IMAGE_PEERS(...) \
	do { \
		for(const char *tool : { __VA_ARGS__ }) { \
			if(!ImagePeer::hasTool(tool)) { \
				if(getenv("CI")) { FAIL() << tool << " is missing: run scripts/setup.sh"; } \
				GTEST_SKIP() << tool << " is missing"; \
			} \
		} \
	} while(0)
