// Output stream of the document benchmarks that only counts the bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <core/PelkStream.h>

namespace BenchFormat {

	// Stands in as the target of a save: write adds the length to size and reports all of it as
	// taken, so size is both the length and the position. Seeks fail and reads give 0 bytes, so a
	// writer can only append.
	class NullStream : public Pelk::Stream {
	public:
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return size; }
		const Pelk::String &getName() const override { return Pelk::String::null; }
		size_t tell() override { return size; }
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void *src, size_t bytes) override {
			// The bytes are never read, so this keeps the compiler from dropping the pointer as
			// unused.
			benchmark::DoNotOptimize(src);
			size += bytes;
			return bytes;
		}
		bool flush() override { return true; }
		size_t size = 0;
	};

} // namespace BenchFormat
