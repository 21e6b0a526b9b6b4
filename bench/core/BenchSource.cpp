// The cached source's small reads against stdio: a readu32 loop over a 4 MiB
// file through Source's 1024-byte cache, and the same loop of fread calls of
// four bytes on a FILE.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkLog.h>
#include <core/PelkSource.h>

using namespace Pelk;

namespace {

	constexpr size_t FileSize = 4u << 20;
	constexpr size_t NumValues = FileSize / 4;

	// the test file, written once and removed at exit
	struct TestFile {
		std::string name;
		TestFile() {
			char pattern[] = "/tmp/norvane-bench-source-XXXXXX";
			int fd = mkstemp(pattern);
			if(fd < 0) return;
			std::vector<uint8_t> bytes(FileSize);
			for(size_t i = 0; i < FileSize; i++) bytes[i] = (uint8_t)((i * 2654435761u) >> 24);
			bool ok = (write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size());
			close(fd);
			if(ok) name = pattern;
			else unlink(pattern);
		}
		~TestFile() {
			if(!name.empty()) unlink(name.c_str());
		}
	};
	const TestFile &test_file() {
		static const TestFile file;
		return file;
	}

	// Opens the file through the cached reader: while the source opens, the
	// soft address-space limit leaves no room for its mapping.
	bool open_cached(Source &source, const char *name) {
		struct rlimit saved;
		if(getrlimit(RLIMIT_AS, &saved) != 0) return false;
		long pages = 0;
		if(FILE *statm = fopen("/proc/self/statm", "r")) {
			if(fscanf(statm, "%ld", &pages) != 1) pages = 0;
			fclose(statm);
		}
		if(pages <= 0) return false;
		struct rlimit limit = saved;
		limit.rlim_cur = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (1u << 20);
		if(saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < limit.rlim_cur) limit.rlim_cur = saved.rlim_cur;
		Log::Level level = Log::getLevel();
		Log::setLevel(Log::Error);
		bool ret = (setrlimit(RLIMIT_AS, &limit) == 0 && source.open(name, false));
		setrlimit(RLIMIT_AS, &saved);
		Log::setLevel(level);
		return (ret && !source.isMapped());
	}

	void BM_SourceCachedReadu32(benchmark::State &state) {
		Source source;
		if(test_file().name.empty() || !open_cached(source, test_file().name.c_str())) {
			state.SkipWithError("can't open the cached source");
			return;
		}
		for(auto _ : state) {
			source.seek(0);
			uint32_t sum = 0;
			for(size_t i = 0; i < NumValues; i++) sum += source.readu32();
			benchmark::DoNotOptimize(sum);
		}
		state.SetBytesProcessed(state.iterations() * FileSize);
	}

	void BM_freadu32(benchmark::State &state) {
		FILE *file = (test_file().name.empty()) ? nullptr : fopen(test_file().name.c_str(), "rb");
		if(file == nullptr) {
			state.SkipWithError("can't open the file");
			return;
		}
		for(auto _ : state) {
			fseeko(file, 0, SEEK_SET);
			uint32_t sum = 0;
			for(size_t i = 0; i < NumValues; i++) {
				uint8_t bytes[4] = {};
				fread(bytes, 1, 4, file);
				// the same little-endian assembly as readu32
				sum += (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetBytesProcessed(state.iterations() * FileSize);
	}

} // namespace

BENCHMARK(BM_SourceCachedReadu32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_freadu32)->Unit(benchmark::kMillisecond);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_SourceCachedReadu32", "BM_freadu32");
