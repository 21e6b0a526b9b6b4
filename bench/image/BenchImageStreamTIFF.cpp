// TIFF strip decoding of a 1024x768 RGB image in strips of 64 rows, LZW,
// Deflate with the horizontal predictor and PackBits, written by libtiff:
// our strip decoder against libtiff's TIFFReadEncodedStrip over the same
// file. Rates in MB/s of decoded data; ratio = our time / the peer's.
#ifdef NORVANE_BENCH_LIBTIFF

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <tiffio.h>

#include <core/PelkBlob.h>
#include <format/stream/PelkImageTIFF.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	constexpr uint32_t RowsPerStrip = 64;

	// a file written by libtiff, its bytes, and the directory our reader takes from it
	struct File {
		std::string path;
		std::vector<uint8_t> bytes;
		Array<ImageStreamTIFF::Header> headers;

		File(uint16_t compression, uint16_t predictor) {
			char name[] = "/tmp/norvane-bench-tiff-XXXXXX";
			int fd = mkstemp(name);
			if(fd >= 0) close(fd);
			path = name;
			const Image &image = NorvaneBench::photoImage();
			TIFF *tiff = TIFFOpen(path.c_str(), "w");
			if(tiff == nullptr) return;
			TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.getWidth());
			TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.getHeight());
			TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
			TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
			TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
			TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
			TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
			if(predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
			TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
			size_t stride = image.getStride(0);
			for(uint32_t y = 0; y < image.getHeight(); y++) TIFFWriteScanline(tiff, (void*)(image.getData() + stride * y), y, 0);
			TIFFClose(tiff);

			FILE *file = fopen(path.c_str(), "rb");
			if(file == nullptr) return;
			fseek(file, 0, SEEK_END);
			bytes.resize((size_t)ftell(file));
			fseek(file, 0, SEEK_SET);
			if(fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
			fclose(file);

			Blob blob(bytes.data(), bytes.size());
			Image info;
			ImageStreamTIFF::create(blob, headers, info, Image::FlagNoAllocate);
		}
		~File() {
			unlink(path.c_str());
		}
	};

	bool ours_decode(const File &file, Array<uint8_t> &src, Array<uint8_t> &dest) {
		if(file.headers.size() == 0) return false;
		const ImageStreamTIFF::Header &header = file.headers[0];
		for(uint32_t i = 0; i < header.data_offsets.size(); i++) {
			uint32_t rows = header.height - RowsPerStrip * i;
			if(rows > RowsPerStrip) rows = RowsPerStrip;
			src.copy(file.bytes.data() + header.data_offsets[i], header.data_sizes[i]);
			dest.resize(header.width * rows * 3);
			if(!ImageStreamTIFF::uncompress(dest, src, header, header.width, rows)) return false;
		}
		benchmark::DoNotOptimize(dest.get());
		return true;
	}

	bool libtiff_decode(TIFF *tiff, std::vector<uint8_t> &dest) {
		if(tiff == nullptr) return false;
		dest.resize(TIFFStripSize(tiff));
		for(uint32_t i = 0; i < TIFFNumberOfStrips(tiff); i++) {
			if(TIFFReadEncodedStrip(tiff, i, dest.data(), (tmsize_t)dest.size()) < 0) return false;
		}
		benchmark::DoNotOptimize(dest.data());
		return true;
	}

	void run(benchmark::State &state, uint16_t compression, uint16_t predictor) {
		NorvaneBench::HeapBlocks heap((size_t)16 << 20);
		File file(compression, predictor);
		TIFF *tiff = TIFFOpen(file.path.c_str(), "r");
		Array<uint8_t> src, dest;
		std::vector<uint8_t> pixels;
		NorvaneBench::runPaired(state, "libtiff", NorvaneBench::photoImage().getDataSize(), [&]() { return ours_decode(file, src, dest); }, [&]() { return libtiff_decode(tiff, pixels); });
		if(tiff) TIFFClose(tiff);
	}

	void BM_TIFFDecodeLZW(benchmark::State &state) { run(state, COMPRESSION_LZW, PREDICTOR_NONE); }
	void BM_TIFFDecodeDeflatePredictor(benchmark::State &state) { run(state, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL); }
	void BM_TIFFDecodePackBits(benchmark::State &state) { run(state, COMPRESSION_PACKBITS, PREDICTOR_NONE); }

} // namespace

BENCHMARK(BM_TIFFDecodeLZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFDecodeDeflatePredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFDecodePackBits)->Unit(benchmark::kMillisecond);

#endif
