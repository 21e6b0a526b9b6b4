// String formatting, number conversions and editing against the C library
// and std::string, on the same inputs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <core/PelkString.h>

using namespace Pelk;

namespace {

	// a fixed spread of values, so that both sides see the same digits
	constexpr uint32_t NumValues = 256;

	// Built once before main and const afterwards. Entry k of texts is printed from entry k of
	// reals, so both parsers read the same strings.
	struct Values {
		int32_t integers[NumValues];
		double reals[NumValues];
		char texts[NumValues][32];
		Values() {
			// A xorshift generator with a fixed seed gives the same values on every run. The seed
			// must not be zero, because zero would map to itself forever.
			uint64_t state = 0x9e3779b97f4a7c15ull;
			for(uint32_t i = 0; i < NumValues; i++) {
				state ^= state << 13;
				state ^= state >> 7;
				state ^= state << 17;
				// The shift runs from 32 to 55, so the magnitudes vary: i = 0 keeps 32 bits and
				// may turn negative, while i = 23 keeps 9 bits, at most 511.
				integers[i] = (int32_t)(state >> (32 + i % 24));
				// The top 53 bits divided by 2^53 give a fraction in [0, 1), which is scaled by 1
				// to 2^19 and shifted down by 1000. For i = 0 the result lies in [-1000, -999),
				// for i = 19 it can reach almost 523288.
				reals[i] = (double)(state >> 11) / 9007199254740992.0 * (double)(1u << (i % 20)) - 1000.0;
				snprintf(texts[i], sizeof(texts[i]), "%.9g", reals[i]);
			}
		}
	};
	const Values values;

	// the common conversions of log lines and messages
	void BM_StringFormat(benchmark::State &state) {
		uint32_t i = 0;
		for(auto _ : state) {
			// The wrap of i at 2^32 does not disturb the cycle, since 256 divides 2^32.
			uint32_t k = i++ % NumValues;
			String s = String::format("value %d of %u: %x %s", values.integers[k], k, (uint32_t)values.integers[k], "name");
			benchmark::DoNotOptimize(s.get());
		}
	}
	void BM_snprintf(benchmark::State &state) {
		uint32_t i = 0;
		char buffer[128];
		for(auto _ : state) {
			uint32_t k = i++ % NumValues;
			snprintf(buffer, sizeof(buffer), "value %d of %u: %x %s", values.integers[k], k, (uint32_t)values.integers[k], "name");
			benchmark::DoNotOptimize(buffer);
		}
	}

	void BM_StringFromf64(benchmark::State &state) {
		uint32_t i = 0;
		StringStack<64> s;
		for(auto _ : state) {
			s.clear();
			String::fromf64(s, values.reals[i++ % NumValues], 6);
			benchmark::DoNotOptimize(s.get());
		}
	}
	void BM_snprintf_f6(benchmark::State &state) {
		uint32_t i = 0;
		char buffer[64];
		for(auto _ : state) {
			// The longest results have six integer digits, a dot and six decimals, so 64 bytes are
			// ample.
			snprintf(buffer, sizeof(buffer), "%.6f", values.reals[i++ % NumValues]);
			benchmark::DoNotOptimize(buffer);
		}
	}

	void BM_StringTof64(benchmark::State &state) {
		uint32_t i = 0;
		for(auto _ : state) {
			double v = String::tof64(values.texts[i++ % NumValues]);
			benchmark::DoNotOptimize(v);
		}
	}
	void BM_strtod(benchmark::State &state) {
		uint32_t i = 0;
		for(auto _ : state) {
			double v = strtod(values.texts[i++ % NumValues], nullptr);
			benchmark::DoNotOptimize(v);
		}
	}

	// short pieces appended to one growing text, then released
	constexpr uint32_t NumAppends = 1000;

	void BM_StringAppend(benchmark::State &state) {
		for(auto _ : state) {
			// A new string per iteration puts the growth from empty and the release into the
			// measured time.
			String s;
			for(uint32_t i = 0; i < NumAppends; i++) {
				s.append("piece ", 6);
				s.append((char)('a' + i % 26));
			}
			benchmark::DoNotOptimize(s.get());
		}
		// An item is one round of two appends, seven characters, so each iteration builds 7000
		// characters.
		state.SetItemsProcessed(state.iterations() * NumAppends);
	}
	void BM_stdStringAppend(benchmark::State &state) {
		for(auto _ : state) {
			std::string s;
			for(uint32_t i = 0; i < NumAppends; i++) {
				s.append("piece ", 6);
				s.push_back((char)('a' + i % 26));
			}
			benchmark::DoNotOptimize(s.data());
		}
		state.SetItemsProcessed(state.iterations() * NumAppends);
	}

	// a word near the end of a 64 KiB text
	struct Haystack {
		std::string text;
		Haystack() {
			// The phrase has 27 characters and is added 2428 times, which puts the needle at
			// offset 65556.
			for(uint32_t i = 0; text.size() < 65536; i++) text += "lorem ipsum dolor sit amet ";
			text += "needle";
		}
	};
	const Haystack haystack;

	void BM_StringFind(benchmark::State &state) {
		String s(haystack.text.c_str());
		for(auto _ : state) {
			// The filler has no letter n, so the first character of the needle matches nowhere
			// before the real hit.
			uint32_t pos = s.find("needle");
			benchmark::DoNotOptimize(pos);
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)s.size());
	}
	void BM_stdStringFind(benchmark::State &state) {
		const std::string &s = haystack.text;
		for(auto _ : state) {
			size_t pos = s.find("needle");
			benchmark::DoNotOptimize(pos);
		}
		state.SetBytesProcessed(state.iterations() * (int64_t)s.size());
	}

} // namespace

BENCHMARK(BM_StringFormat);
BENCHMARK(BM_snprintf);
BENCHMARK(BM_StringFromf64);
BENCHMARK(BM_snprintf_f6);
BENCHMARK(BM_StringTof64);
BENCHMARK(BM_strtod);
BENCHMARK(BM_StringAppend);
BENCHMARK(BM_stdStringAppend);
BENCHMARK(BM_StringFind);
BENCHMARK(BM_stdStringFind);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_StringFormat", "BM_snprintf");
NORVANE_BENCH_RATIO("BM_StringFromf64", "BM_snprintf_f6");
NORVANE_BENCH_RATIO("BM_StringTof64", "BM_strtod");
NORVANE_BENCH_RATIO("BM_StringAppend", "BM_stdStringAppend");
NORVANE_BENCH_RATIO("BM_StringFind", "BM_stdStringFind");
