// The quality table of the block encoders at equal bit rate: one row per
// format, peer and image set, with the mean PSNR of ours and of the peer over
// the set (RGB, alpha apart on the images that have any) and the time ratio.
// Both results are decoded by our decoder. Image sets: ImageMagick's "logo:",
// "wizard:" and "granite:" at 1024²; the textures of the assimp test models
// (at most 512² each, cut to whole blocks); the matcaps of blender-data in
// sRGB 8 bits; and for BC6H its HDR environments decoded by oiiotool at
// 512x256. Peers: BC1 against nvcompress -bc1, libsquish's cluster fit and
// stb_dxt's high quality mode; BC3, BC4 and BC5 against nvcompress; BC7 and
// BC6H against the GL driver's upload encoder (BC7 with FlagFast too); ETC2 (no packaged encoder)
// FlagFast and FlagBest against the default. BC6H gives log2-space PSNR
// (20 log10 of the source's log2 range over the RMS log2 difference) and the
// RMS. The time "ratio" is ours / peer on equal threads: ours on a pool of 4
// workers beside libsquish and stb_dxt on 4 threads, on one worker beside
// nvcompress and the driver, which run on one.
//
// ASTC rows, at equal block size (4x4, 5x5, 6x6, 8x8): the mean PSNR (RGB,
// alpha apart) of our FlagFast, default and FlagBest beside astcenc's
// -fastest, -fast, -medium and -thorough (-cl), both decoded by our decoder,
// and the time ratios of the matching pairs (FlagFast / -fastest, default /
// -medium, FlagBest / -thorough, astcenc on 4 threads; "at PSNR": beside the
// fastest preset of at least our PSNR, -exhaustive (run only then) when none of
// the four has, and when that has not either); HDR rows give the
// mPSNR as astcenc's -th reports it (exposures 2^-10 to 2^10) on the HDR
// environments, or on a generated HDR image when they are missing. astcenc
// runs in process when libastcenc is linked (an SSE2 build in Debian), else as
// the tool (no time ratios). The images are at most NORVANE_BENCH_ASTC_SIZE
// pixels wide (256 by default), NORVANE_BENCH_ASTC_IMAGES per set (3); the
// ASTC rows also have two generated sets of 66x50 (partial blocks): "ramps",
// smooth, and "noise", the same ramps with noise.
//
// Not for CI: run with
//     NorvaneBench --benchmark_filter=Quality
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <BenchPeer.h>
#include <BenchThreaded.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageASTC.h>
#include <format/coder/PelkImageBC15.h>
#include <format/coder/PelkImageBC67.h>
#include <format/coder/PelkImageETC2.h>
#include <foundation/PelkImageElements.h>

#include "BenchAstcenc.h"
#include "BenchETC2Images.h"
#include "BenchNvcompress.h"

#if NORVANE_BENCH_SQUISH
	#include <squish.h>
#endif
#if NORVANE_BENCH_STB
	#include <stb/stb_dxt.h>
#endif
#if NORVANE_BENCH_EGL
	#include "BenchGLDriver.h"
#endif

using namespace Pelk;
using NorvaneBench::Clock;
using NorvaneBench::seconds;

namespace {

	constexpr uint32_t Workers = 4;

	Async &pool(uint32_t workers = Workers) {
		return NorvaneBench::pool(workers);
	}

	std::string scratch(const char *suffix) {
		return "/tmp/NorvaneBenchQuality." + std::to_string(getpid()) + suffix;
	}

	// an 8-bit RGBA image from the PAM output of ImageMagick, cut to whole blocks
	Image read_magick(const std::string &input, const char *resize) {
		Image ret;
		std::string command = "/usr/bin/convert '" + input + "' -resize '" + resize + "' -alpha set -depth 8 pam:- 2>/dev/null";
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return ret;
		uint32_t width = 0, height = 0, depth = 0;
		char line[256];
		while(fgets(line, sizeof(line), pipe)) {
			if(strncmp(line, "ENDHDR", 6) == 0) break;
			sscanf(line, "WIDTH %u", &width);
			sscanf(line, "HEIGHT %u", &height);
			sscanf(line, "DEPTH %u", &depth);
		}
		std::vector<uint8_t> pixels((size_t)width * height * 4);
		bool read = (depth == 4 && width >= 4 && height >= 4 && fread(pixels.data(), 1, pixels.size(), pipe) == pixels.size());
		pclose(pipe);
		if(!read) return ret;
		ret.create2D(FormatRGBAu8n, width & ~3u, height & ~3u);
		for(uint32_t y = 0; y < ret.getHeight(); y++) memcpy(ret.getData() + (size_t)y * ret.getWidth() * 4, pixels.data() + (size_t)y * width * 4, (size_t)ret.getWidth() * 4);
		return ret;
	}

	std::vector<std::filesystem::path> list_files(const std::string &directory, const std::vector<std::string> &extensions, const char *skip = nullptr) {
		std::vector<std::filesystem::path> ret;
		std::error_code error;
		if(!std::filesystem::is_directory(directory, error)) return ret;
		for(const auto &entry : std::filesystem::recursive_directory_iterator(directory, error)) {
			if(!entry.is_regular_file()) continue;
			std::string extension = entry.path().extension().string();
			std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return (char)std::tolower(c); });
			if(std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
			if(skip && entry.path().string().find(skip) != std::string::npos) continue;
			ret.push_back(entry.path());
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	}

	std::string file_bytes(const std::filesystem::path &path) {
		std::string ret;
		if(FILE *file = fopen(path.c_str(), "rb")) {
			char buffer[65536];
			size_t size = 0;
			while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.append(buffer, size);
			fclose(file);
		}
		return ret;
	}

	const char *studio_lights() {
		return NORVANE_SOURCE_DIR "/build/fixtures/studiolights";
	}

	// the images of a set: RGBA 8-bit, or RGB half for "hdri"
	const std::vector<Image> &image_set(const std::string &name) {
		static std::map<std::string, std::vector<Image>> sets;
		auto it = sets.find(name);
		if(it != sets.end()) return it->second;
		std::vector<Image> &ret = sets[name];
		if(name == "magick") {
			for(const char *picture : { "logo", "wizard", "granite" }) ret.push_back(NorvaneBench::coderImage(picture, 1024));
		} else if(name == "assimp") {
			// the same texture ships with several models
			std::vector<size_t> seen;
			for(const auto &path : list_files("/usr/share/assimp/models", { ".png", ".jpg", ".jpeg", ".tga", ".bmp" }, "ReferenceImages")) {
				size_t hash = std::hash<std::string>()(file_bytes(path));
				if(std::find(seen.begin(), seen.end(), hash) != seen.end()) continue;
				seen.push_back(hash);
				Image image = read_magick(path.string(), "512x512>");
				if(image) ret.push_back(std::move(image));
			}
		} else if(name == "matcap") {
			std::string png = scratch(".png");
			for(const auto &path : list_files(std::string(studio_lights()) + "/matcap", { ".exr" })) {
				std::string command = "/usr/bin/oiiotool '" + path.string() + "' --ch R,G,B --colorconvert linear sRGB -d uint8 -o " + png + " > /dev/null 2>&1";
				if(system(command.c_str()) != 0) continue;
				Image image = read_magick(png, "100%");
				if(image) ret.push_back(std::move(image));
			}
			unlink(png.c_str());
		} else if(name == "hdri") {
			std::string exr = scratch(".exr");
			for(const auto &path : list_files(std::string(studio_lights()) + "/world", { ".exr" })) {
				std::string command = "/usr/bin/oiiotool '" + path.string() + "' --resize 512x256 --ch R,G,B -d half --compression none -o " + exr + " > /dev/null 2>&1";
				Image image;
				if(system(command.c_str()) != 0 || !image.load(exr.c_str())) continue;
				image = image.toFormat(FormatRGBf16);
				if(image) ret.push_back(std::move(image));
			}
			unlink(exr.c_str());
		}
		return ret;
	}

	bool has_alpha(const Image &rgba) {
		for(size_t i = 3; i < rgba.getDataSize(); i += 4) {
			if(rgba.getData()[i] != 255) return true;
		}
		return false;
	}

	// an 8-bit image of any component count as RGBA, as the peers take it
	Image to_rgba(const Image &src) {
		Image ret;
		ret.create2D(FormatRGBAu8n, src.getWidth(), src.getHeight());
		uint32_t components = src.getComponents();
		for(size_t i = 0; i < (size_t)src.getWidth() * src.getHeight(); i++) {
			const uint8_t *s = src.getData() + i * components;
			uint8_t *d = ret.getData() + i * 4;
			for(uint32_t c = 0; c < 4; c++) d[c] = (c < components) ? s[c] : (c == 3) ? 255 : 0;
		}
		return ret;
	}

	Format get_source(Format format) {
		switch(format) {
			case FormatBC1RGBu8n: case FormatETC2RGBu8n: return FormatRGBu8n;
			case FormatBC4Ru8n: return FormatRu8n;
			case FormatBC5RGu8n: return FormatRGu8n;
			default: return FormatRGBAu8n;
		}
	}

	Image decode(const Image &src, const Image &blocks) {
		if(isASTCFormat(blocks.getFormat())) return image_coder_astc.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
		if(isETC2Format(blocks.getFormat())) return image_coder_etc2.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
		if(isBC67Format(blocks.getFormat())) return image_coder_bc67.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
		return image_coder_bc15.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
	}

	Image encode(Format format, const Image &src, Image::Flags flags, uint32_t workers = Workers) {
		if(isETC2Format(format)) return image_coder_etc2.encode(format, src, flags, &pool(workers));
		if(isBC67Format(format)) return image_coder_bc67.encode(format, src, flags, &pool(workers));
		return image_coder_bc15.encode(format, src, flags, &pool(workers));
	}

	/// Means over a set of the PSNR pairs of ours and a peer, and the summed times.
	struct Table {
		double ours[2] = { 0.0, 0.0 }, peer[2] = { 0.0, 0.0 };
		uint32_t count[2] = { 0, 0 };
		double our_time = 0.0, peer_time = 0.0;

		void add(const Image &src, const Image &ours_blocks, const Image &peer_blocks) {
			Image a = decode(src, ours_blocks), b = decode(src, peer_blocks);
			uint32_t components = src.getComponents();
			ours[0] += NorvaneBench::coderPSNR(src, a, 0, Pelk::min(components, 3u));
			peer[0] += NorvaneBench::coderPSNR(src, b, 0, Pelk::min(components, 3u));
			count[0]++;
			if(components == 4 && has_alpha(src)) {
				ours[1] += NorvaneBench::coderPSNR(src, a, 3, 1);
				peer[1] += NorvaneBench::coderPSNR(src, b, 3, 1);
				count[1]++;
			}
		}

		void report(benchmark::State &state, const char *peer_name) const {
			if(count[0] == 0) {
				state.SkipWithError("no images");
				return;
			}
			state.counters["images"] = count[0];
			state.counters["ours PSNR"] = ours[0] / count[0];
			state.counters[std::string(peer_name) + " PSNR"] = peer[0] / count[0];
			if(count[1]) {
				state.counters["alpha images"] = count[1];
				state.counters["ours alpha"] = ours[1] / count[1];
				state.counters[std::string(peer_name) + " alpha"] = peer[1] / count[1];
			}
			if(peer_time > 0.0) state.counters["ratio"] = our_time / peer_time;
		}
	};

	enum Peer { PeerNvcompress, PeerSquish, PeerStb, PeerDriver };

	const char *peer_name(Peer peer) {
		static const char *names[] = { "nv", "squish", "stb", "driver" };
		return names[peer];
	}

	// the blocks of a peer and its time in seconds, 0 when it failed
	double encode_peer(Peer peer, Format format, const Image &src, Image &blocks) {
		Image rgba = to_rgba(src);
		blocks = Image();
		blocks.create2D(format, src.getWidth(), src.getHeight());
		uint32_t width = src.getWidth(), rows = src.getHeight() / 4;
		auto on_threads = [&](const std::function<void(uint32_t, uint32_t)> &band) {
			std::vector<std::thread> threads;
			for(uint32_t i = 0; i < Workers; i++) threads.emplace_back(band, rows * i / Workers, rows * (i + 1) / Workers);
			for(std::thread &thread : threads) thread.join();
		};
		(void)on_threads;
		switch(peer) {
			case PeerNvcompress: {
				static const char *options[] = { "-bc1", "-bc3", "-bc4", "-bc5" };
				uint32_t option = (format == FormatBC1RGBu8n) ? 0 : (format == FormatBC3RGBAu8n) ? 1 : (format == FormatBC4Ru8n) ? 2 : 3;
				// nvcompress codes BC4 from the alpha channel
				if(format == FormatBC4Ru8n) for(size_t i = 0; i < rgba.getDataSize(); i += 4) rgba.getData()[i + 3] = rgba.getData()[i];
				if(access("/usr/bin/nvcompress", X_OK) != 0) return 0.0;
				return NorvaneBench::runNvcompress(rgba, options[option], blocks, format);
			}
#if NORVANE_BENCH_SQUISH
			case PeerSquish: {
				size_t row_bytes = blocks.getStride(0);
				Clock::time_point t0 = Clock::now();
				on_threads([&](uint32_t first, uint32_t end) {
					squish::CompressImage(rgba.getData() + (size_t)first * 4 * width * 4, (int)width, (int)(end - first) * 4, blocks.getData() + row_bytes * first, squish::kDxt1 | squish::kColourClusterFit);
				});
				return seconds(t0, Clock::now());
			}
#endif
#if NORVANE_BENCH_STB
			case PeerStb: {
				Clock::time_point t0 = Clock::now();
				on_threads([&](uint32_t first, uint32_t end) {
					uint8_t pixels[64];
					for(uint32_t by = first; by < end; by++) {
						for(uint32_t bx = 0; bx < width / 4; bx++) {
							for(uint32_t y = 0; y < 4; y++) memcpy(pixels + y * 16, rgba.getData() + ((size_t)(by * 4 + y) * width + bx * 4) * 4, 16);
							stb_compress_dxt_block(blocks.getData() + ((size_t)by * (width / 4) + bx) * 8, pixels, 0, STB_DXT_HIGHQUAL);
						}
					}
				});
				return seconds(t0, Clock::now());
			}
#endif
#if NORVANE_BENCH_EGL
			case PeerDriver: {
				NorvaneBench::GLDriver *driver = NorvaneBench::GLDriver::get();
				if(driver == nullptr) return 0.0;
				Clock::time_point t0 = Clock::now();
				if(!driver->encode(src, blocks, NorvaneBench::getBPTCInternal(format))) return 0.0;
				return seconds(t0, Clock::now());
			}
#endif
			default: return 0.0;
		}
	}

	// our coding with the flags on the workers beside the peer, over one image set
	void run_quality(benchmark::State &state, Format format, Peer peer, const char *set, Image::Flags flags, uint32_t workers) {
		Table table;
		for(auto _ : state) {
			for(const Image &rgba : image_set(set)) {
				Image src = (get_source(format) == FormatRGBAu8n) ? rgba : rgba.toFormat(get_source(format));
				Clock::time_point t0 = Clock::now();
				Image ours = encode(format, src, flags, workers);
				table.our_time += seconds(t0, Clock::now());
				Image theirs;
				double time = encode_peer(peer, format, src, theirs);
				if(time <= 0.0) {
					state.SkipWithError((std::string(peer_name(peer)) + " failed or is missing").c_str());
					return;
				}
				table.peer_time += time;
				table.add(src, ours, theirs);
			}
		}
		table.report(state, peer_name(peer));
	}

	void BM_Quality(benchmark::State &state, Format format, Peer peer, const char *set) {
		// nvcompress and the driver run on one thread
		uint32_t workers = (peer == PeerNvcompress || peer == PeerDriver) ? 1 : Workers;
		run_quality(state, format, peer, set, Image::FlagNone, workers);
	}

	// FlagFast beside the same peer, on one worker
	void BM_QualityFast(benchmark::State &state, Format format, Peer peer, const char *set) {
		run_quality(state, format, peer, set, Image::FlagFast, 1);
	}

	// log2 values of RGB halves, the smallest magnitude 2^-14
	std::vector<double> log2_values(const Image &image) {
		const uint16_t *h = (const uint16_t*)image.getData();
		std::vector<double> ret(image.getDataSize() / 2);
		for(size_t i = 0; i < ret.size(); i++) ret[i] = std::log2(Pelk::max(std::fabs((double)fromHalf(h[i])), 1.0 / 16384.0));
		return ret;
	}

	// log2-space PSNR and RMS of a decoded image against its source
	void log2_quality(const std::vector<double> &src, const Image &decoded, double &psnr, double &rms) {
		std::vector<double> values = log2_values(decoded);
		double sum = 0.0, low = src[0], high = src[0];
		for(size_t i = 0; i < src.size(); i++) {
			sum += (src[i] - values[i]) * (src[i] - values[i]);
			low = Pelk::min(low, src[i]);
			high = Pelk::max(high, src[i]);
		}
		rms = std::sqrt(sum / (double)src.size());
		psnr = 20.0 * std::log10(Pelk::max(high - low, 1.0) / Pelk::max(rms, 1e-10));
	}

	void BM_QualityBC6H(benchmark::State &state, const char *set) {
		double sums[4] = { 0.0, 0.0, 0.0, 0.0 }, our_time = 0.0, peer_time = 0.0;
		uint32_t count = 0;
		for(auto _ : state) {
			for(const Image &src : image_set(set)) {
				Clock::time_point t0 = Clock::now();
				Image ours = image_coder_bc67.encode(FormatBC6RGBf16u, src, Image::FlagNone, &pool(1));
				our_time += seconds(t0, Clock::now());
				Image theirs;
				double time = encode_peer(PeerDriver, FormatBC6RGBf16u, src, theirs);
				if(time <= 0.0) {
					state.SkipWithError("driver failed or is missing");
					return;
				}
				peer_time += time;
				std::vector<double> values = log2_values(src);
				double psnr = 0.0, rms = 0.0;
				log2_quality(values, image_coder_bc67.decode(FormatRGBf16, ours, Image::FlagNone, nullptr), psnr, rms);
				sums[0] += psnr;
				sums[1] += rms;
				log2_quality(values, image_coder_bc67.decode(FormatRGBf16, theirs, Image::FlagNone, nullptr), psnr, rms);
				sums[2] += psnr;
				sums[3] += rms;
				count++;
			}
		}
		if(count == 0) {
			state.SkipWithError("no images");
			return;
		}
		state.counters["images"] = count;
		state.counters["ours log2 PSNR"] = sums[0] / count;
		state.counters["driver log2 PSNR"] = sums[2] / count;
		state.counters["ours log2 RMS"] = sums[1] / count;
		state.counters["driver log2 RMS"] = sums[3] / count;
		state.counters["ratio"] = our_time / peer_time;
	}

	// FlagFast, default and FlagBest against each other
	void BM_QualityETC2(benchmark::State &state, Format format, const char *set) {
		const Image::Flags flags[3] = { Image::FlagFast, Image::FlagNone, Image::FlagBest };
		double sums[3][2] = {}, times[3] = {};
		uint32_t count[2] = { 0, 0 };
		for(auto _ : state) {
			for(const Image &rgba : image_set(set)) {
				Image src = (get_source(format) == FormatRGBAu8n) ? rgba : rgba.toFormat(get_source(format));
				bool alpha = (src.getComponents() == 4 && has_alpha(src));
				for(uint32_t i = 0; i < 3; i++) {
					Clock::time_point t0 = Clock::now();
					Image blocks = encode(format, src, flags[i]);
					times[i] += seconds(t0, Clock::now());
					Image decoded = decode(src, blocks);
					sums[i][0] += NorvaneBench::coderPSNR(src, decoded, 0, 3);
					if(alpha) sums[i][1] += NorvaneBench::coderPSNR(src, decoded, 3, 1);
				}
				count[0]++;
				if(alpha) count[1]++;
			}
		}
		if(count[0] == 0) {
			state.SkipWithError("no images");
			return;
		}
		static const char *names[3] = { "fast", "default", "best" };
		state.counters["images"] = count[0];
		for(uint32_t i = 0; i < 3; i++) {
			state.counters[std::string(names[i]) + " PSNR"] = sums[i][0] / count[0];
			if(count[1]) state.counters[std::string(names[i]) + " alpha"] = sums[i][1] / count[1];
		}
		if(count[1]) state.counters["alpha images"] = count[1];
		state.counters["fast/default"] = times[0] / times[1];
		state.counters["best/default"] = times[2] / times[1];
		double pixels = 0.0;
		for(const Image &image : image_set(set)) pixels += (double)image.getWidth() * image.getHeight();
		state.counters["default MPix/s"] = pixels * (double)state.iterations() / times[1] * 1e-6;
	}

	uint32_t astc_option(const char *name, uint32_t value, uint32_t low, uint32_t high) {
		const char *option = getenv(name);
		uint32_t ret = (option) ? (uint32_t)atoi(option) : 0;
		return (ret >= low && ret <= high) ? ret : value;
	}

	// the images of a set for the ASTC rows: RGBA 8-bit, or RGBA half for "hdri"
	const std::vector<Image> &astc_set(const std::string &name) {
		static std::map<std::string, std::vector<Image>> sets;
		auto it = sets.find(name);
		if(it != sets.end()) return it->second;
		std::vector<Image> &ret = sets[name];
		uint32_t size = astc_option("NORVANE_BENCH_ASTC_SIZE", 256, 16, 4096), count = astc_option("NORVANE_BENCH_ASTC_IMAGES", 3, 1, 1000);
		std::string resize = std::to_string(size) + "x" + std::to_string(size) + ">";
		if(name == "magick") {
			for(const char *picture : { "logo", "wizard", "granite" }) ret.push_back(NorvaneBench::coderImage(picture, size));
		} else if(name == "assimp") {
			std::vector<size_t> seen;
			for(const auto &path : list_files("/usr/share/assimp/models", { ".png", ".jpg", ".jpeg", ".tga", ".bmp" }, "ReferenceImages")) {
				if(ret.size() == count) break;
				size_t hash = std::hash<std::string>()(file_bytes(path));
				if(std::find(seen.begin(), seen.end(), hash) != seen.end()) continue;
				seen.push_back(hash);
				Image image = read_magick(path.string(), resize.c_str());
				if(image) ret.push_back(std::move(image));
			}
		} else if(name == "matcap") {
			std::string png = scratch(".png");
			for(const auto &path : list_files(std::string(studio_lights()) + "/matcap", { ".exr" })) {
				if(ret.size() == count) break;
				std::string command = "/usr/bin/oiiotool '" + path.string() + "' --ch R,G,B --colorconvert linear sRGB -d uint8 -o " + png + " > /dev/null 2>&1";
				if(system(command.c_str()) != 0) continue;
				Image image = read_magick(png, resize.c_str());
				if(image) ret.push_back(std::move(image));
			}
			unlink(png.c_str());
		} else if(name == "ramps" || name == "noise") {
			// 66x50 (partial blocks at every size): smooth ramps, one per component, folded back
			// at 0 and 1, and a plain two-axis gradient; "noise" adds uniform noise of +-48 to them
			static const float ramps[3][4][3] = {
				{ { -0.557f, -0.486f, 0.903f }, { -0.857f, 0.32f, 0.884f }, { 0.243f, 0.071f, 0.942f }, { -0.258f, -0.8f, 0.363f } },
				{ { 0.07f, 0.693f, 0.734f }, { -0.127f, -0.036f, 0.757f }, { 0.94f, -0.459f, 0.668f }, { -0.534f, 0.327f, 0.686f } },
				{ { 0.5f, 0.0f, 0.0f }, { 0.0f, 0.5f, 0.0f }, { 0.25f, 0.25f, 0.0f }, { 0.0f, 0.0f, 0.5f } },
			};
			const uint32_t width = 66, height = 50;
			uint32_t state = 1;
			for(const auto &ramp : ramps) {
				Image image;
				image.create2D(FormatRGBAu8n, width, height);
				for(uint32_t y = 0; y < height; y++) {
					for(uint32_t x = 0; x < width; x++) {
						for(uint32_t c = 0; c < 4; c++) {
							float v = ramp[c][2] + ramp[c][0] * (float)x / (float)(width - 1) + ramp[c][1] * (float)y / (float)(height - 1);
							v -= std::floor(v);
							v = (v > 0.5f) ? 2.0f - 2.0f * v : 2.0f * v;
							float value = 255.0f * v;
							if(name == "noise") {
								state = state * 1664525u + 1013904223u;
								value += (float)(state >> 24) * (96.0f / 255.0f) - 48.0f;
							}
							image.getData()[((size_t)y * width + x) * 4 + c] = (uint8_t)std::lrint(Pelk::clamp(value, 0.0f, 255.0f));
						}
					}
				}
				ret.push_back(std::move(image));
			}
		} else if(name == "hdri") {
			std::string exr = scratch(".exr");
			for(const auto &path : list_files(std::string(studio_lights()) + "/world", { ".exr" })) {
				if(ret.size() == count) break;
				std::string command = "/usr/bin/oiiotool '" + path.string() + "' --resize " + std::to_string(size) + "x" + std::to_string(size / 2) + " --ch R,G,B -d half --compression none -o " + exr + " > /dev/null 2>&1";
				Image image;
				if(system(command.c_str()) != 0 || !image.load(exr.c_str())) continue;
				image = image.toFormat(FormatRGBAf16);
				if(image) ret.push_back(std::move(image));
			}
			unlink(exr.c_str());
			if(ret.empty()) ret.push_back(NorvaneBench::coderHDRImage(size));
		}
		if(ret.size() > count) ret.resize(count);
		return ret;
	}

	// astcenc's blocks of an image at a preset (in process on Workers threads, else the tool); the seconds, 0 on failure
	double encode_astcenc(Format format, const Image &src, uint32_t preset, Image &blocks) {
#if NORVANE_BENCH_ASTCENC
		return NorvaneBench::astcencEncode(format, src, preset, Workers, blocks);
#else
		static const char *presets[5] = { "-fastest", "-fast", "-medium", "-thorough", "-exhaustive" };
		bool hdr = isFloatFormat(format);
		std::string input = scratch((hdr) ? ".exr" : ".png"), output = scratch(".astc");
		std::string size = std::to_string(getFormatBlockWidth(format)) + "x" + std::to_string(getFormatBlockHeight(format));
		std::string command = std::string("astcenc ") + ((hdr) ? "-ch " : "-cl ") + input + " " + output + " " + size + " " + presets[preset] + " -j " + std::to_string(Workers) + " -silent > /dev/null 2>&1";
		blocks = Image();
		bool done = (src.save(input.c_str()) && system(command.c_str()) == 0 && blocks.load(output.c_str()) && blocks.getFormat() == format);
		unlink(input.c_str());
		unlink(output.c_str());
		return (done) ? 1.0 : 0.0;
#endif
	}

	// mPSNR of the RGB of two RGBA half-float images as astcenc's -th reports it:
	// at each exposure 2^c (c = -10..10) a value x maps to 255 (2^c x)^(1/2.2)
	// clamped to 0..255; the squared differences are averaged over pixels and
	// exposures against 3 x 255^2
	double astc_mpsnr(const Image &a, const Image &b) {
		const uint16_t *x = (const uint16_t*)a.getData(), *y = (const uint16_t*)b.getData();
		size_t pixels = (size_t)a.getWidth() * a.getHeight();
		double sum = 0.0;
		for(size_t i = 0; i < pixels; i++) {
			for(uint32_t c = 0; c < 3; c++) {
				double u = Pelk::max((double)fromHalf(x[i * 4 + c]), 0.0), v = Pelk::max((double)fromHalf(y[i * 4 + c]), 0.0);
				for(int32_t stop = -10; stop <= 10; stop++) {
					double scale = std::exp2((double)stop);
					double d = Pelk::clamp(255.0 * std::pow(u * scale, 1.0 / 2.2), 0.0, 255.0) - Pelk::clamp(255.0 * std::pow(v * scale, 1.0 / 2.2), 0.0, 255.0);
					sum += d * d;
				}
			}
		}
		double mse = sum / ((double)pixels * 21.0);
		return (mse > 0.0) ? 10.0 * std::log10(3.0 * 255.0 * 255.0 / mse) : 99.0;
	}

	// ours at FlagFast, default and FlagBest beside astcenc's four presets at one block size
	constexpr uint32_t TimedRuns = 3;
	void BM_QualityASTC(benchmark::State &state, Format format, const char *set) {
		static const Image::Flags flags[3] = { Image::FlagFast, Image::FlagNone, Image::FlagBest };
		static const char *ours_names[3] = { "fast", "default", "best" };
		bool hdr = isFloatFormat(format);
		double ours[3][2] = {}, peer[5][2] = {}, our_time[3] = {}, peer_time[5] = {};
		uint32_t count[2] = { 0, 0 };
		auto measure = [&](const Image &src, const Image &blocks, double *sums, bool alpha) {
			Image decoded = image_coder_astc.decode(src.getFormat(), blocks, Image::FlagNone, nullptr);
			if(hdr) {
				sums[0] += astc_mpsnr(src, decoded);
				return;
			}
			sums[0] += NorvaneBench::coderPSNR(src, decoded, 0, 3);
			if(alpha) sums[1] += NorvaneBench::coderPSNR(src, decoded, 3, 1);
		};
		// one astcenc preset on an image, its time the least of a few runs; false when it fails
		auto run_peer = [&](const Image &src, uint32_t preset, bool alpha) {
			Image blocks;
			double time = DBL_MAX;
			for(uint32_t run = 0; run < TimedRuns && time > 0.0; run++) time = Pelk::min(time, encode_astcenc(format, src, preset, blocks));
			if(time <= 0.0) return false;
			peer_time[preset] += time;
			measure(src, blocks, peer[preset], alpha);
			return true;
		};
		for(auto _ : state) {
			for(const Image &src : astc_set(set)) {
				bool alpha = (!hdr && has_alpha(src));
				// each side's time the least of a few runs, so that one slow run on a
				// shared machine does not decide a ratio
				for(uint32_t i = 0; i < 3; i++) {
					Image blocks;
					double time = DBL_MAX;
					for(uint32_t run = 0; run < TimedRuns; run++) {
						Clock::time_point t0 = Clock::now();
						blocks = image_coder_astc.encode(format, src, flags[i], &pool());
						time = Pelk::min(time, seconds(t0, Clock::now()));
					}
					our_time[i] += time;
					measure(src, blocks, ours[i], alpha);
				}
				for(uint32_t i = 0; i < 4; i++) {
					if(!run_peer(src, i, alpha)) {
						state.SkipWithError("astcenc failed or is missing");
						return;
					}
				}
				count[0]++;
				if(alpha) count[1]++;
			}
		}
		if(count[0] == 0) {
			state.SkipWithError("no images");
			return;
		}
		// -exhaustive only when one of ours is above -thorough
		bool exhaustive = false;
		for(uint32_t i = 0; i < 3; i++) exhaustive |= (ours[i][0] > peer[3][0]);
		if(exhaustive) {
			for(const Image &src : astc_set(set)) {
				if(!run_peer(src, 4, (!hdr && has_alpha(src)))) {
					exhaustive = false;
					break;
				}
			}
		}
		uint32_t presets = (exhaustive) ? 5 : 4;
		const char *metric = (hdr) ? " mPSNR" : " PSNR";
		state.counters["images"] = count[0];
		for(uint32_t i = 0; i < 3; i++) {
			std::string name = std::string("ours ") + ours_names[i];
			state.counters[name + metric] = ours[i][0] / count[0];
			if(count[1]) state.counters[name + " alpha"] = ours[i][1] / count[1];
		}
		for(uint32_t i = 0; i < presets; i++) {
			std::string name = std::string("astcenc ") + NorvaneBench::astcencPresetName(i);
			state.counters[name + metric] = peer[i][0] / count[0];
			if(count[1]) state.counters[name + " alpha"] = peer[i][1] / count[1];
		}
		if(count[1]) state.counters["alpha images"] = count[1];
#if NORVANE_BENCH_ASTCENC
		state.counters["ratio fast"] = our_time[0] / peer_time[0];
		state.counters["ratio default"] = our_time[1] / peer_time[2];
		state.counters["ratio best"] = our_time[2] / peer_time[3];
		// beside the fastest preset at least as good as ours (the last run when none is)
		for(uint32_t i = 0; i < 3; i++) {
			uint32_t preset = 0;
			while(preset + 1 < presets && peer[preset][0] < ours[i][0]) preset++;
			state.counters[std::string("ratio ") + ours_names[i] + " at PSNR"] = our_time[i] / peer_time[preset];
		}
#endif
	}

	#define QUALITY(NAME, ...) BENCHMARK_CAPTURE(NAME, __VA_ARGS__)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()

	// the image sets of the 8-bit rows
	#define QUALITY_SETS(NAME, LABEL, ...) \
		QUALITY(NAME, LABEL##_magick, __VA_ARGS__, "magick"); \
		QUALITY(NAME, LABEL##_assimp, __VA_ARGS__, "assimp"); \
		QUALITY(NAME, LABEL##_matcap, __VA_ARGS__, "matcap")

	QUALITY_SETS(BM_Quality, BC1_nv, FormatBC1RGBu8n, PeerNvcompress);
#if NORVANE_BENCH_SQUISH
	QUALITY_SETS(BM_Quality, BC1_squish, FormatBC1RGBu8n, PeerSquish);
#endif
#if NORVANE_BENCH_STB
	QUALITY_SETS(BM_Quality, BC1_stb, FormatBC1RGBu8n, PeerStb);
#endif
	QUALITY_SETS(BM_Quality, BC3_nv, FormatBC3RGBAu8n, PeerNvcompress);
	QUALITY_SETS(BM_Quality, BC4_nv, FormatBC4Ru8n, PeerNvcompress);
	QUALITY_SETS(BM_Quality, BC5_nv, FormatBC5RGu8n, PeerNvcompress);
#if NORVANE_BENCH_EGL
	QUALITY_SETS(BM_Quality, BC7_driver, FormatBC7RGBAu8n, PeerDriver);
	QUALITY_SETS(BM_QualityFast, BC7_fast_driver, FormatBC7RGBAu8n, PeerDriver);
	QUALITY(BM_QualityBC6H, hdri, "hdri");
#endif
	QUALITY_SETS(BM_QualityETC2, ETC2_RGB, FormatETC2RGBu8n);
	QUALITY(BM_QualityETC2, ETC2_RGBA_assimp, FormatETC2RGBAu8n, "assimp");

	#define QUALITY_ASTC(SIZE) \
		QUALITY(BM_QualityASTC, ASTC##SIZE##_magick, FormatASTC##SIZE##RGBAu8n, "magick"); \
		QUALITY(BM_QualityASTC, ASTC##SIZE##_assimp, FormatASTC##SIZE##RGBAu8n, "assimp"); \
		QUALITY(BM_QualityASTC, ASTC##SIZE##_matcap, FormatASTC##SIZE##RGBAu8n, "matcap"); \
		QUALITY(BM_QualityASTC, ASTC##SIZE##_ramps, FormatASTC##SIZE##RGBAu8n, "ramps"); \
		QUALITY(BM_QualityASTC, ASTC##SIZE##_noise, FormatASTC##SIZE##RGBAu8n, "noise"); \
		QUALITY(BM_QualityASTC, ASTC##SIZE##_hdri, FormatASTC##SIZE##RGBAf16, "hdri")
	QUALITY_ASTC(44);
	QUALITY_ASTC(55);
	QUALITY_ASTC(66);
	QUALITY_ASTC(88);

} // namespace
