// Helpers shared by the test files.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include <core/PelkAllocator.h>

// Death test of an invariant check: the check exists in the debug
// configuration only, so the release build skips it.
#ifdef NDEBUG
	#define EXPECT_CHECK_DEATH(STATEMENT, MESSAGE) GTEST_SKIP() << "invariant checks are off in release"
#else
	#define EXPECT_CHECK_DEATH(STATEMENT, MESSAGE) do { \
		NorvaneTest::chooseDeathTestStyle(); \
		EXPECT_DEATH(STATEMENT, MESSAGE); \
	} while(0)
#endif

namespace NorvaneTest {

	/// A process with one thread forks its death test as it is; with more, the
	/// child runs the binary anew (a lock held by another thread would stay held
	/// in a forked copy), which costs the start of the whole suite binary. The
	/// child of such a run executes its statement in that style, and the
	/// environment's GTEST_DEATH_TEST_STYLE, when set, stays in force.
	inline void chooseDeathTestStyle() {
		if(getenv("GTEST_DEATH_TEST_STYLE") || !GTEST_FLAG_GET(internal_run_death_test).empty()) return;
		uint32_t threads = 0;
		if(DIR *dir = opendir("/proc/self/task")) {
			while(const dirent *entry = readdir(dir)) threads += (entry->d_name[0] != '.');
			closedir(dir);
		}
		GTEST_FLAG_SET(death_test_style, (threads == 1) ? "fast" : "threadsafe");
	}

	/// Path of a file of the source tree (ctest sets NORVANE_SOURCE_DIR; by hand,
	/// run from the top of the checkout).
	inline std::string sourcePath(const char *relative) {
		const char *root = getenv("NORVANE_SOURCE_DIR");
		return std::string((root && root[0]) ? root : ".") + "/" + relative;
	}

	/// The bytes of a file, empty when it can't be read.
	inline std::string readFileText(const std::string &path) {
		std::string ret;
		FILE *file = fopen(path.c_str(), "rb");
		if(file == nullptr) return ret;
		char buffer[65536];
		size_t size;
		while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.append(buffer, size);
		fclose(file);
		return ret;
	}

	inline std::vector<uint8_t> readFile(const std::string &path) {
		std::string text = readFileText(path);
		return std::vector<uint8_t>(text.begin(), text.end());
	}

	/// Bytes of a linear congruential sequence from seed: no period a copy at an odd offset could hide.
	inline std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
		std::vector<uint8_t> ret(size);
		uint32_t x = seed * 2654435761u + 1;
		for(size_t i = 0; i < size; i++) {
			x = x * 1664525u + 1013904223u;
			ret[i] = (uint8_t)(x >> 24);
		}
		return ret;
	}

	/// Standard output of a shell command, and its exit status when asked.
	inline std::string commandOutput(const std::string &command, int *status = nullptr) {
		std::string ret;
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) {
			if(status) *status = -1;
			return ret;
		}
		char buffer[65536];
		size_t size;
		while((size = fread(buffer, 1, sizeof(buffer), pipe)) > 0) ret.append(buffer, size);
		int code = pclose(pipe);
		if(status) *status = code;
		return ret;
	}

	/// Writes a whole file; false when it cannot.
	inline bool writeFile(const std::string &path, const std::string &text) {
		FILE *file = fopen(path.c_str(), "wb");
		if(file == nullptr) return false;
		bool ret = (fwrite(text.data(), 1, text.size(), file) == text.size());
		return (fclose(file) == 0 && ret);
	}

	/// UTF-16 text with its byte-order mark, little- or big-endian.
	inline std::string utf16(const std::u16string &text, bool little) {
		std::string ret = (little) ? "\xff\xfe" : "\xfe\xff";
		for(char16_t c : text) {
			char low = (char)(c & 0xff), high = (char)(c >> 8);
			ret += (little) ? low : high;
			ret += (little) ? high : low;
		}
		return ret;
	}

	/// Live counters of the counted allocator.
	struct Counters {
		size_t memory = Pelk::Allocator::getMemory();
		size_t allocations = Pelk::Allocator::getAllocations();
		size_t memoryDelta() const { return Pelk::Allocator::getMemory() - memory; }
		size_t allocationsDelta() const { return Pelk::Allocator::getAllocations() - allocations; }
	};

	/// A format list as the registries print it (".a.b", ascending) with names
	/// added and removed: what a test expects beside the formats already registered.
	inline std::string editNames(const std::string &names, const std::set<std::string> &add, const std::set<std::string> &remove = {}) {
		std::set<std::string> set = add;
		for(size_t begin = 0; begin < names.size();) {
			size_t end = names.find('.', begin + 1);
			if(end == std::string::npos) end = names.size();
			set.insert(names.substr(begin + 1, end - begin - 1));
			begin = end;
		}
		std::string ret;
		for(const std::string &name : set) {
			if(remove.count(name) == 0) ret += "." + name;
		}
		return ret;
	}

} // namespace NorvaneTest
