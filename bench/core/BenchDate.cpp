// Unix time to formatted text: Date::setTime and getString against gmtime_r
// and strftime, on the same times and the same layout.
#include <cstdio>
#include <ctime>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkTime.h>

using namespace Pelk;

namespace {

	// Formats and splits timestamps with Date and with the C library, all from one shared table.
	// The table is filled during static initialisation, before main starts the runs. Each function
	// walks it with its own counter from 0, so both sides of a pair see the same times in the same
	// order.
	constexpr uint32_t NumTimes = 1024;

	struct Times {
		// Signed, because times before 1970 are negative.
		int64_t values[NumTimes];
		Times() {
			// The fixed seed gives the same table in every run. It must not be zero, since the
			// shifts and xors below would then yield only zeros.
			uint64_t state = 0x9e3779b97f4a7c15ull;
			for(uint32_t i = 0; i < NumTimes; i++) {
				state ^= state << 13;
				state ^= state >> 7;
				state ^= state << 17;
				// 1900 to 2100
				values[i] = -2208988800ll + (int64_t)(state % 6311433600ull);
			}
		}
	};
	const Times times;

	void BM_DateString(benchmark::State &state) {
		uint32_t i = 0;
		Date date;
		for(auto _ : state) {
			date.setTime(times.values[i++ % NumTimes], false);
			// The String is built and destroyed inside the iteration, so that cost counts, while
			// the peer reuses one stack buffer.
			String s = date.getString("yyyy-MM-dd HH:mm:ss");
			benchmark::DoNotOptimize(s.get());
		}
	}
	void BM_strftime(benchmark::State &state) {
		uint32_t i = 0;
		char buffer[64];
		for(auto _ : state) {
			time_t t = (time_t)times.values[i++ % NumTimes];
			struct tm tm;
			gmtime_r(&t, &tm);
			strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &tm);
			benchmark::DoNotOptimize(buffer);
		}
	}

	void BM_DateNamedString(benchmark::State &state) {
		uint32_t i = 0;
		Date date;
		for(auto _ : state) {
			date.setTime(times.values[i++ % NumTimes], false);
			String s = date.getString("dddd, d MMMM yyyy hh:mm:ss tt");
			benchmark::DoNotOptimize(s.get());
		}
	}
	void BM_strftime_named(benchmark::State &state) {
		uint32_t i = 0;
		char buffer[64];
		for(auto _ : state) {
			time_t t = (time_t)times.values[i++ % NumTimes];
			struct tm tm;
			gmtime_r(&t, &tm);
			// %-d is an extension to standard strftime that drops the leading zero. In the C
			// locale the longest result, such as "Wednesday, 30 September 2015 11:59:59 PM", takes
			// 40 characters and fits the buffer.
			strftime(buffer, sizeof(buffer), "%A, %-d %B %Y %I:%M:%S %p", &tm);
			benchmark::DoNotOptimize(buffer);
		}
	}

	void BM_DateSetTime(benchmark::State &state) {
		uint32_t i = 0;
		Date date;
		for(auto _ : state) {
			// No text is made here, which leaves the cost of setTime alone.
			date.setTime(times.values[i++ % NumTimes], false);
			benchmark::DoNotOptimize(date);
		}
	}
	void BM_gmtime_r(benchmark::State &state) {
		uint32_t i = 0;
		for(auto _ : state) {
			time_t t = (time_t)times.values[i++ % NumTimes];
			struct tm tm;
			gmtime_r(&t, &tm);
			benchmark::DoNotOptimize(tm);
		}
	}

} // namespace

BENCHMARK(BM_DateString);
BENCHMARK(BM_strftime);
BENCHMARK(BM_DateNamedString);
BENCHMARK(BM_strftime_named);
BENCHMARK(BM_DateSetTime);
BENCHMARK(BM_gmtime_r);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_DateString", "BM_strftime");
NORVANE_BENCH_RATIO("BM_DateNamedString", "BM_strftime_named");
NORVANE_BENCH_RATIO("BM_DateSetTime", "BM_gmtime_r");
