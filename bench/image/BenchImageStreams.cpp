// Loads of the block-carrying streams from memory: DDS and KTX files of a
// 1024x768 RGBA image with its mipmap chain against memcpy of the same image
// data. Rates in MB/s of image data; ratio = our time / the peer's.
#include <cstring>
#include <vector>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageDDS.h>
#include <format/stream/PelkImageKTX.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	const Image &source() {
		static Image image;
		if(!image.isAllocated()) image = NorvaneBench::photoImage().toFormat(FormatRGBAu8n).getMipmapped();
		return image;
	}

	// the file of one stream, made once
	Blob &file_stream(ImageStream &stream) {
		static Blob dds, ktx;
		Blob &blob = (&stream == &image_stream_dds) ? dds : ktx;
		if(blob.getSize() == 0) stream.save(blob, source(), Image::FlagNone, 0);
		blob.seek(0);
		return blob;
	}

	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)64 << 20) {}
	};

	void load_against_memcpy(benchmark::State &state, ImageStream &stream) {
		HeapBlocks heap;
		std::vector<uint8_t> copy(source().getDataSize());
		NorvaneBench::runPaired(state, "memcpy", source().getDataSize(), [&]() {
			Image image;
			bool ret = stream.load(file_stream(stream), image, Image::FlagNone, 0, nullptr);
			benchmark::DoNotOptimize(image.getData());
			return ret;
		}, [&]() {
			memcpy(copy.data(), source().getData(), copy.size());
			benchmark::DoNotOptimize(copy.data());
			return true;
		});
	}

	void BM_StreamDDSLoad(benchmark::State &state) { load_against_memcpy(state, image_stream_dds); }
	void BM_StreamKTXLoad(benchmark::State &state) { load_against_memcpy(state, image_stream_ktx); }

} // namespace

BENCHMARK(BM_StreamDDSLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamKTXLoad)->Unit(benchmark::kMillisecond);
