// TIFF strip decoding of a 1024x768 RGB image in strips of 64 rows, LZW,
// Deflate with the horizontal predictor and PackBits, written by libtiff:
// our strip decoder against libtiff's TIFFReadEncodedStrip over the same
// file. Whole loads of the same files from memory (also uncompressed): our
// image load against libtiff reading every strip into one image. A Deflate
// save of the image against libtiff's writer into memory, and zlib's inflate
// of the Deflate strips alone against libtiff's load. Rates in MB/s of
// decoded data; ratio = our time / the peer's.
#ifdef NORVANE_BENCH_LIBTIFF

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <tiffio.h>
#include <zlib.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/stream/PelkImageTIFF.h>

#include <BenchHeap.h>
#include "BenchImagePaired.h"

using namespace Pelk;

namespace {

	constexpr uint32_t RowsPerStrip = 64;

	// the photograph in strips of RowsPerStrip rows through libtiff's writer, which it closes
	bool write_photo(TIFF *tiff, uint16_t compression, uint16_t predictor) {
		if(tiff == nullptr) return false;
		const Image &image = NorvaneBench::photoImage();
		TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.getWidth());
		TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.getHeight());
		TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
		TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
		TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
		TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
		TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
		if(predictor != PREDICTOR_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
		TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
		// the predictor is applied in place: each row goes through a copy, so
		// that the shared photograph stays as it is
		size_t stride = image.getStride(0);
		std::vector<uint8_t> row(stride);
		bool ret = true;
		for(uint32_t y = 0; ret && y < image.getHeight(); y++) {
			memcpy(row.data(), image.getData() + stride * y, stride);
			ret = (TIFFWriteScanline(tiff, row.data(), y, 0) >= 0);
		}
		TIFFClose(tiff);
		return ret;
	}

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
			if(!write_photo(TIFFOpen(path.c_str(), "w"), compression, predictor)) return;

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

	// a TIFF in memory for libtiff: reads from a buffer, writes into a growing one
	struct Memory {
		std::vector<uint8_t> bytes;
		size_t position = 0;

		static tmsize_t read(thandle_t handle, void *dest, tmsize_t size) {
			Memory &m = *(Memory*)handle;
			size_t count = std::min((size_t)size, m.bytes.size() - std::min(m.position, m.bytes.size()));
			memcpy(dest, m.bytes.data() + m.position, count);
			m.position += count;
			return (tmsize_t)count;
		}
		static tmsize_t write(thandle_t handle, void *src, tmsize_t size) {
			Memory &m = *(Memory*)handle;
			if(m.position + (size_t)size > m.bytes.size()) m.bytes.resize(m.position + (size_t)size);
			memcpy(m.bytes.data() + m.position, src, (size_t)size);
			m.position += (size_t)size;
			return size;
		}
		static toff_t seek(thandle_t handle, toff_t offset, int whence) {
			Memory &m = *(Memory*)handle;
			if(whence == SEEK_CUR) offset += m.position;
			else if(whence == SEEK_END) offset += m.bytes.size();
			m.position = (size_t)offset;
			return offset;
		}
		static int close(thandle_t) { return 0; }
		static toff_t size(thandle_t handle) { return ((Memory*)handle)->bytes.size(); }

		TIFF *open(const char *mode) {
			position = 0;
			return TIFFClientOpen("memory", mode, (thandle_t)this, read, write, seek, close, size, nullptr, nullptr);
		}
	};

	bool libtiff_load(Memory &memory, std::vector<uint8_t> &pixels) {
		TIFF *tiff = memory.open("r");
		if(tiff == nullptr) return false;
		const Image &image = NorvaneBench::photoImage();
		pixels.resize(image.getDataSize());
		bool ret = true;
		size_t offset = 0;
		for(uint32_t i = 0; ret && i < TIFFNumberOfStrips(tiff); i++) {
			tmsize_t size = TIFFReadEncodedStrip(tiff, i, pixels.data() + offset, (tmsize_t)(pixels.size() - offset));
			ret = (size >= 0);
			offset += (size_t)size;
		}
		TIFFClose(tiff);
		benchmark::DoNotOptimize(pixels.data());
		return ret;
	}

	void load(benchmark::State &state, uint16_t compression, uint16_t predictor) {
		NorvaneBench::HeapBlocks heap((size_t)16 << 20);
		File file(compression, predictor);
		Memory memory;
		memory.bytes = file.bytes;
		Image image;
		std::vector<uint8_t> pixels;
		auto ours = [&]() {
			Source source(file.bytes.data(), file.bytes.size());
			return image_stream_tiff.load(source, image, Image::FlagNone, 0, nullptr);
		};
		NorvaneBench::runPaired(state, "libtiff", NorvaneBench::photoImage().getDataSize(), ours, [&]() { return libtiff_load(memory, pixels); });
		if(image.compare(NorvaneBench::photoImage()) != 0) state.SkipWithError("our load differs");
	}

	// as our writer: the horizontal predictor, zlib's default level
	bool libtiff_save(Memory &memory) {
		memory.bytes.clear();
		return write_photo(memory.open("w"), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL);
	}

	void BM_TIFFLoadRaw(benchmark::State &state) { load(state, COMPRESSION_NONE, PREDICTOR_NONE); }
	void BM_TIFFLoadPackBits(benchmark::State &state) { load(state, COMPRESSION_PACKBITS, PREDICTOR_NONE); }
	void BM_TIFFLoadDeflatePredictor(benchmark::State &state) { load(state, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL); }
	void BM_TIFFLoadLZW(benchmark::State &state) { load(state, COMPRESSION_LZW, PREDICTOR_NONE); }

	void BM_TIFFSaveDeflate(benchmark::State &state) {
		NorvaneBench::HeapBlocks heap((size_t)16 << 20);
		Blob blob;
		Memory memory;
		auto ours = [&]() {
			blob.clear();
			return image_stream_tiff.save(blob, NorvaneBench::photoImage(), Image::FlagNone, 0);
		};
		NorvaneBench::runPaired(state, "libtiff", NorvaneBench::photoImage().getDataSize(), ours, [&]() { return libtiff_save(memory); });
		state.counters["ours_bytes"] = (double)blob.getSize();
		state.counters["peer_bytes"] = (double)memory.bytes.size();
	}

	// the floor of a zlib reader: zlib's inflate of every strip alone, no
	// predictor, against libtiff's whole load (libtiff inflates with libdeflate)
	void BM_TIFFInflateFloor(benchmark::State &state) {
		NorvaneBench::HeapBlocks heap((size_t)16 << 20);
		File file(COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL);
		Memory memory;
		memory.bytes = file.bytes;
		std::vector<uint8_t> strip, pixels;
		auto inflate = [&]() {
			if(file.headers.size() == 0) return false;
			const ImageStreamTIFF::Header &header = file.headers[0];
			strip.resize((size_t)header.width * RowsPerStrip * 3);
			for(uint32_t i = 0; i < header.data_offsets.size(); i++) {
				uLongf size = (uLongf)strip.size();
				if(::uncompress(strip.data(), &size, file.bytes.data() + header.data_offsets[i], header.data_sizes[i]) != Z_OK) return false;
			}
			benchmark::DoNotOptimize(strip.data());
			return true;
		};
		NorvaneBench::runPaired(state, "libtiff", NorvaneBench::photoImage().getDataSize(), inflate, [&]() { return libtiff_load(memory, pixels); });
	}

	void BM_TIFFDecodeLZW(benchmark::State &state) { run(state, COMPRESSION_LZW, PREDICTOR_NONE); }
	void BM_TIFFDecodeDeflatePredictor(benchmark::State &state) { run(state, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL); }
	void BM_TIFFDecodePackBits(benchmark::State &state) { run(state, COMPRESSION_PACKBITS, PREDICTOR_NONE); }

} // namespace

BENCHMARK(BM_TIFFDecodeLZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFDecodeDeflatePredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFDecodePackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFLoadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFLoadPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFLoadDeflatePredictor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFLoadLZW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFSaveDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TIFFInflateFloor)->Unit(benchmark::kMillisecond);

#endif
