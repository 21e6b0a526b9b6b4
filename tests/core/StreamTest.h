// Helpers of the stream, compressed block and blob tests: the fixture
// directory, a collector of error lines, and a stream over a byte vector that
// is not mapped and can refuse to seek, deliver short reads or run out of room.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTestLog.h>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

namespace StreamTest {

	using Bytes = std::vector<uint8_t>;

	/// Path of a fixture under tests/data (NORVANE_TEST_DATA, or the source
	/// tree of NORVANE_SOURCE_DIR, under ctest).
	inline std::string data_path(const char *name) {
		const char *root = getenv("NORVANE_TEST_DATA");
		const char *source = getenv("NORVANE_SOURCE_DIR");
		std::string path;
		if(root && root[0]) path = root;
		else if(source && source[0]) path = std::string(source) + "/tests/data";
		else path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/../data";
		return path + "/" + name;
	}

	inline Bytes read_file(const std::string &path) {
		Bytes ret;
		FILE *file = fopen(path.c_str(), "rb");
		if(file == nullptr) {
			ADD_FAILURE() << "can't open " << path;
			return ret;
		}
		uint8_t buffer[65536];
		size_t size;
		while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.insert(ret.end(), buffer, buffer + size);
		fclose(file);
		return ret;
	}

	inline Bytes data_file(const char *name) { return read_file(data_path(name)); }

	using NorvaneTest::ErrorLines;

	/// Stream over a byte vector that is never mapped (its size counts as unknown).
	class VectorStream : public Pelk::Stream {
	public:
		VectorStream() {}
		explicit VectorStream(const Bytes &bytes) : data(bytes) {}

		Bytes data;
		size_t position = 0;
		bool seekable = true;			// seek operations succeed
		size_t read_step = SIZE_MAX;	// most bytes one read delivers
		size_t room = SIZE_MAX;			// bytes the stream accepts in all
		size_t largest_read = 0;		// largest size a read asked for
		size_t largest_write = 0;		// largest size a write was given

		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return (position < data.size()); }
		size_t getSize() const override { return data.size(); }
		const Pelk::String &getName() const override { return Pelk::String::null; }
		size_t tell() override { return position; }
		bool seek(size_t offset) override {
			if(!seekable || offset > data.size()) return false;
			position = offset;
			return true;
		}
		bool seekBack(size_t offset) override { return (offset <= data.size() && seek(data.size() - offset)); }
		bool seekCur(int64_t offset) override {
			if(offset < 0 && (uint64_t)-offset > position) return false;
			return seek(position + offset);
		}
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void *dest, size_t size) override {
			if(size > largest_read) largest_read = size;
			size_t left = data.size() - position;
			if(size > left) size = left;
			if(size > read_step) size = read_step;
			if(size) memcpy(dest, data.data() + position, size);
			position += size;
			return size;
		}
		size_t write(const void *src, size_t size) override {
			if(size > largest_write) largest_write = size;
			if(size > room) size = room;
			room -= (room == SIZE_MAX) ? 0 : size;
			if(position + size > data.size()) data.resize(position + size);
			if(size) memcpy(data.data() + position, src, size);
			position += size;
			return size;
		}
		bool flush() override { return true; }
	};

	inline Bytes to_bytes(const std::string &str) { return Bytes(str.begin(), str.end()); }

	inline std::string to_string(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace StreamTest
