// Our operation and its peer run one after the other in every iteration, each
// timed on its own, so that both see the same machine state. The counters give
// both rates in MB/s of image data and the ratio of our time to the peer's.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include <foundation/PelkImage.h>

namespace NorvaneBench {

	template <class Ours, class Peer> void runPaired(benchmark::State &state, const char *peer_name, size_t bytes, Ours ours, Peer peer) {
		using Clock = std::chrono::steady_clock;
		double ours_seconds = 0.0, peer_seconds = 0.0;
		for(auto _ : state) {
			Clock::time_point begin = Clock::now();
			if(!ours()) state.SkipWithError("our operation failed");
			Clock::time_point middle = Clock::now();
			if(!peer()) state.SkipWithError("the peer failed");
			Clock::time_point end = Clock::now();
			ours_seconds += std::chrono::duration<double>(middle - begin).count();
			peer_seconds += std::chrono::duration<double>(end - middle).count();
		}
		double megabytes = (double)bytes * (double)state.iterations() / 1e6;
		state.counters["ours_MB/s"] = megabytes / ours_seconds;
		state.counters["peer_MB/s"] = megabytes / peer_seconds;
		state.counters["ratio"] = ours_seconds / peer_seconds;
		state.SetLabel(peer_name);
	}

	/// A photograph-like 1024x768 RGB image: smooth gradients under mild noise.
	inline const Pelk::Image &photoImage() {
		constexpr uint32_t width = 1024, height = 768;
		static Pelk::Image image;
		if(!image.isAllocated()) {
			image.create2D(Pelk::FormatRGBu8n, width, height);
			uint8_t *data = image.getData();
			uint32_t state = 1;
			for(uint32_t y = 0; y < height; y++) {
				for(uint32_t x = 0; x < width; x++) {
					state = state * 1664525u + 1013904223u;
					int noise = (int)(state >> 29) - 4;
					int values[3] = { (int)(x * 255 / width), (int)(y * 255 / height), (int)((x + y) * 127 / (width + height)) + 64 };
					for(int c = 0; c < 3; c++) {
						int value = values[c] + noise;
						*data++ = (uint8_t)((value < 0) ? 0 : (value > 255) ? 255 : value);
					}
				}
			}
		}
		return image;
	}

} // namespace NorvaneBench
