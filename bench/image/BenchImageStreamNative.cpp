// Native image container of a 1024x768 RGB image with its mipmap chain, in
// memory: raw save and load against memcpy of the same bytes, and saving with
// FlagFast (zlib level 1) and loading it against compress2 at level 1 and
// uncompress of the image data in one block. Rates in MB/s of image data;
// ratio = our time / the peer's.
#include <cstring>
#include <vector>

#include <zlib.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageIMAGE.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	const Image &source() {
		static Image image;
		if(!image.isAllocated()) image = NorvaneBench::photoImage().getMipmapped();
		return image;
	}

	const std::vector<uint8_t> &file(Image::Flags flags) {
		static std::vector<uint8_t> raw, fast;
		std::vector<uint8_t> &bytes = (flags & Image::FlagFast) ? fast : raw;
		if(bytes.empty()) {
			Blob blob;
			image_stream_image.save(blob, source(), flags, 0);
			bytes.assign(blob.getData(), blob.getData() + blob.getSize());
		}
		return bytes;
	}

	const std::vector<uint8_t> &compressed() {
		static std::vector<uint8_t> bytes;
		if(bytes.empty()) {
			uLongf size = compressBound(source().getDataSize());
			bytes.resize(size);
			compress2(bytes.data(), &size, source().getData(), source().getDataSize(), 1);
			bytes.resize(size);
		}
		return bytes;
	}

	// room for the saved files and loaded images, kept mapped
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)64 << 20) {}
	};

	bool ours_save(Image::Flags flags) {
		Blob blob;
		blob.setCapacity(source().getDataSize() + 4096);
		return image_stream_image.save(blob, source(), flags, 0);
	}

	// the file in a stream of its own, made once
	Blob &file_stream(Image::Flags flags) {
		static Blob raw(file(Image::FlagNone).data(), file(Image::FlagNone).size());
		static Blob fast(file(Image::FlagFast).data(), file(Image::FlagFast).size());
		Blob &blob = (flags & Image::FlagFast) ? fast : raw;
		blob.seek(0);
		return blob;
	}

	bool ours_load(Image::Flags flags) {
		Blob &blob = file_stream(flags);
		Image image;
		bool ret = image_stream_image.load(blob, image, Image::FlagNone, 0, nullptr);
		benchmark::DoNotOptimize(image.getData());
		return ret;
	}

	void BM_NativeSaveRaw(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> copy(source().getDataSize());
		NorvaneBench::runPaired(state, "memcpy", source().getDataSize(), []() { return ours_save(Image::FlagNone); }, [&]() {
			memcpy(copy.data(), source().getData(), copy.size());
			benchmark::DoNotOptimize(copy.data());
			return true;
		});
	}

	void BM_NativeLoadRaw(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> copy(source().getDataSize());
		NorvaneBench::runPaired(state, "memcpy", source().getDataSize(), []() { return ours_load(Image::FlagNone); }, [&]() {
			memcpy(copy.data(), file(Image::FlagNone).data() + file(Image::FlagNone).size() - copy.size(), copy.size());
			benchmark::DoNotOptimize(copy.data());
			return true;
		});
	}

	void BM_NativeSaveFast(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> bytes(compressBound(source().getDataSize()));
		NorvaneBench::runPaired(state, "compress2", source().getDataSize(), []() { return ours_save(Image::FlagFast); }, [&]() {
			uLongf size = bytes.size();
			return (compress2(bytes.data(), &size, source().getData(), source().getDataSize(), 1) == Z_OK);
		});
	}

	void BM_NativeLoadFast(benchmark::State &state) {
		HeapBlocks heap;
		std::vector<uint8_t> pixels(source().getDataSize());
		NorvaneBench::runPaired(state, "uncompress", source().getDataSize(), []() { return ours_load(Image::FlagFast); }, [&]() {
			uLongf size = pixels.size();
			return (uncompress(pixels.data(), &size, compressed().data(), compressed().size()) == Z_OK && size == pixels.size());
		});
	}

} // namespace

BENCHMARK(BM_NativeSaveRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLoadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeSaveFast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeLoadFast)->Unit(benchmark::kMillisecond);
