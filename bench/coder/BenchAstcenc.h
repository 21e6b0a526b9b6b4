// astcenc's library (libastcenc-dev, an SSE2 build in Debian) as the
// in-process peer of the ASTC benchmarks: encoding of an RGBAu8n or RGBAf16
// image on threads of its own, decoding on the calling thread. Contexts are
// kept per block size, profile, preset and thread count for the program's run,
// so their set-up is not timed.
#pragma once

#include <cstdint>

namespace NorvaneBench {

	/// astcenc's presets by index: -fastest, -fast, -medium, -thorough, -exhaustive
	inline const char *astcencPresetName(uint32_t preset) {
		static const char *names[5] = { "fastest", "fast", "medium", "thorough", "exhaustive" };
		return names[preset];
	}

} // namespace NorvaneBench

#if NORVANE_BENCH_ASTCENC

#include <chrono>
#include <latch>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include <astcenc.h>

#include <foundation/PelkImage.h>

namespace NorvaneBench {

	/// A context of the format's block size and profile (-cl, -cs, -ch); null when astcenc refuses it.
	inline astcenc_context *astcencContext(Pelk::Format format, uint32_t preset, uint32_t threads, bool decode_only) {
		struct Contexts {
			std::map<std::tuple<int, uint32_t, uint32_t, bool>, astcenc_context*> map;
			~Contexts() {
				for(auto &it : map) if(it.second) astcenc_context_free(it.second);
			}
		};
		static Contexts contexts;
		auto key = std::make_tuple((int)format, preset, threads, decode_only);
		auto it = contexts.map.find(key);
		if(it != contexts.map.end()) return it->second;
		static const float qualities[5] = { ASTCENC_PRE_FASTEST, ASTCENC_PRE_FAST, ASTCENC_PRE_MEDIUM, ASTCENC_PRE_THOROUGH, ASTCENC_PRE_EXHAUSTIVE };
		astcenc_profile profile = (Pelk::isFloatFormat(format)) ? ASTCENC_PRF_HDR_RGB_LDR_A : (Pelk::isSRGBFormat(format)) ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR;
		astcenc_config config;
		astcenc_context *context = nullptr;
		if(astcenc_config_init(profile, Pelk::getFormatBlockWidth(format), Pelk::getFormatBlockHeight(format), 1, qualities[preset], (decode_only) ? ASTCENC_FLG_DECOMPRESS_ONLY : 0, &config) != ASTCENC_SUCCESS ||
			astcenc_context_alloc(&config, threads, &context) != ASTCENC_SUCCESS) context = nullptr;
		contexts.map[key] = context;
		return context;
	}

	/// The blocks of src (RGBAu8n, or RGBAf16 for the HDR formats) at a preset on a number of threads; the seconds, 0 on failure.
	inline double astcencEncode(Pelk::Format format, const Pelk::Image &src, uint32_t preset, uint32_t threads, Pelk::Image &blocks) {
		using Clock = std::chrono::steady_clock;
		astcenc_context *context = astcencContext(format, preset, threads, false);
		blocks = Pelk::Image();
		if(context == nullptr || src.getFormat() != ((Pelk::isFloatFormat(format)) ? Pelk::FormatRGBAf16 : Pelk::FormatRGBAu8n)) return 0.0;
		blocks.create2D(format, src.getWidth(), src.getHeight());
		void *slice = (void*)src.getData();
		astcenc_image image = { src.getWidth(), src.getHeight(), 1, (Pelk::isFloatFormat(format)) ? ASTCENC_TYPE_F16 : ASTCENC_TYPE_U8, &slice };
		const astcenc_swizzle swizzle = { ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A };
		std::vector<astcenc_error> errors(threads, ASTCENC_SUCCESS);
		auto work = [&](uint32_t index) {
			errors[index] = astcenc_compress_image(context, &image, &swizzle, blocks.getData(), blocks.getDataSize(), index);
		};
		// the threads are started before the clock
		std::latch start(1);
		std::vector<std::thread> pool;
		for(uint32_t i = 1; i < threads; i++) pool.emplace_back([&, i] { start.wait(); work(i); });
		Clock::time_point t0 = Clock::now();
		start.count_down();
		work(0);
		for(std::thread &thread : pool) thread.join();
		double ret = std::chrono::duration<double>(Clock::now() - t0).count();
		astcenc_compress_reset(context);
		for(astcenc_error error : errors) {
			if(error != ASTCENC_SUCCESS) return 0.0;
		}
		return ret;
	}

	/// RGBAu8n pixels of LDR blocks or RGBAf16 of HDR blocks, as astcenc decodes them; false on failure.
	inline bool astcencDecode(const Pelk::Image &blocks, Pelk::Image &pixels) {
		Pelk::Format format = blocks.getFormat();
		astcenc_context *context = astcencContext(format, 0, 1, true);
		if(context == nullptr) return false;
		bool hdr = Pelk::isFloatFormat(format);
		if(!pixels || pixels.getWidth() != blocks.getWidth() || pixels.getHeight() != blocks.getHeight()) {
			pixels = Pelk::Image();
			pixels.create2D((hdr) ? Pelk::FormatRGBAf16 : Pelk::FormatRGBAu8n, blocks.getWidth(), blocks.getHeight());
		}
		void *slice = pixels.getData();
		astcenc_image image = { blocks.getWidth(), blocks.getHeight(), 1, (hdr) ? ASTCENC_TYPE_F16 : ASTCENC_TYPE_U8, &slice };
		const astcenc_swizzle swizzle = { ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A };
		astcenc_error error = astcenc_decompress_image(context, blocks.getData(), blocks.getDataSize(), &image, &swizzle, 0);
		astcenc_decompress_reset(context);
		return (error == ASTCENC_SUCCESS);
	}

} // namespace NorvaneBench

#endif
