// The public recorder's forwarding (handle, record, virtual call) against a
// direct virtual call on the same recorder, and App's parsing of a long
// command line against getopt_long_only over the same list and options.
#include <getopt.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>
#include <NorvaneApp.h>

#include "../../source/platform/NorvaneBufferPelk.h"
#include "../../source/platform/NorvaneComputePelk.h"
#include "../../tests/platform/TestRecorders.h"

namespace {

	/// The recording recorder with the two measured operations kept cheap.
	class BenchCompute : public NorvaneTest::TestCompute {
	public:
		using TestCompute::dispatch;
		// Folds every argument into a sum, so the body stays tiny but still depends on what was
		// forwarded; the measured call (0, buffer, 16, 0) adds 17.
		void setStorageBuffer(uint32_t index, Pelk::Buffer *buffer, size_t offset, size_t size) override { bound += index + offset + size + (buffer != nullptr); }
		void dispatch(uint32_t width, uint32_t height, uint32_t depth) override { launched += TestCompute::groups(width, 64) + height + depth; }
		uint64_t bound = 0;
		uint64_t launched = 0;
	};

	void BM_RecorderPublicForward(benchmark::State &state) {
		BenchCompute recorder;
		NorvaneTest::TestBuffer object;
		// The handles wrap objects on the stack. Those are declared first and so destroyed last,
		// which keeps them alive for as long as the handles refer to them.
		Norvane::Compute compute = Norvane::ComputeImpl::NR(&recorder);
		Norvane::Buffer buffer = Norvane::BufferImpl::NR(&object);
		for(auto _ : state) {
			compute.setStorageBuffer(0, buffer, 16, 0);
			compute.dispatch(1000, 1, 1);
		}
		// Reading the total after the loop makes the dispatch calls count as used work.
		benchmark::DoNotOptimize(recorder.launched);
	}
	void BM_RecorderVirtualCall(benchmark::State &state) {
		BenchCompute recorder;
		NorvaneTest::TestBuffer object;
		// Calls go through base pointers, since a call on the concrete object could be bound
		// directly and would skip the lookup being measured.
		Pelk::Compute *compute = &recorder;
		Pelk::Buffer *buffer = &object;
		for(auto _ : state) {
			// the same calls through the table, not bound at compile time
			benchmark::DoNotOptimize(compute);
			compute->setStorageBuffer(0, buffer, 16, 0);
			compute->dispatch(1000, 1, 1);
		}
		benchmark::DoNotOptimize(recorder.launched);
	}

	BENCHMARK(BM_RecorderPublicForward);
	BENCHMARK(BM_RecorderVirtualCall);
	NORVANE_BENCH_RATIO("BM_RecorderPublicForward", "BM_RecorderVirtualCall");

	// 10,000 arguments: sizes, modes, platform switches and kept files
	std::vector<std::string> command_line() {
		// The program name takes slot 0, as in a real argv, so the limit of 10001 below leaves
		// 10,000 arguments.
		std::vector<std::string> ret = { "program" };
		const char *pattern[] = { "-w", "1920", "file.mesh", "--height", "1080", "-m", "fhd", "-vk", "-ms", "4", "-gl" };
		// Cycles through the eleven texts; a full round holds one plain argument, file.mesh, and
		// the rest are switches and their values.
		for(uint32_t i = 0; ret.size() < 10001; i++) ret.push_back(pattern[i % 11]);
		return ret;
	}

	void BM_AppParse(benchmark::State &state) {
		std::vector<std::string> texts = command_line();
		std::vector<char*> argv;
		// The pointers lead into the strings themselves, so they are taken only once the list is
		// complete: later growth could move the strings and leave them dangling.
		for(std::string &text : texts) argv.push_back(text.data());
		for(auto _ : state) {
			Norvane::App app((int32_t)argv.size(), argv.data());
			benchmark::DoNotOptimize(app.getWidth());
			benchmark::DoNotOptimize(app.getNumArguments());
		}
	}
	void BM_AppGetoptLongOnly(benchmark::State &state) {
		std::vector<std::string> texts = command_line();
		std::vector<char*> argv;
		for(std::string &text : texts) argv.push_back(text.data());
		// An argv ends in a null pointer that argc doesn't count, which is why the parser below
		// gets texts.size() and not argv.size().
		argv.push_back(nullptr);
		// The long-only parser accepts long names after a single dash, so -vk and -ms match here.
		// An exact name wins over a longer one, so -gl isn't ambiguous with gles. A null flag
		// field makes the parser return the last field as its result.
		const option options[] = {
			{ "width", required_argument, nullptr, 'w' }, { "height", required_argument, nullptr, 'h' },
			{ "device", required_argument, nullptr, 'd' }, { "multisample", required_argument, nullptr, 's' },
			{ "ms", required_argument, nullptr, 's' }, { "mode", required_argument, nullptr, 'm' },
			{ "vk", no_argument, nullptr, 'V' }, { "gl", no_argument, nullptr, 'G' },
			{ "gles", no_argument, nullptr, 'E' }, { "cu", no_argument, nullptr, 'C' },
			{ nullptr, 0, nullptr, 0 },
		};
		// Stops getopt from printing messages to stderr, which would otherwise be timed too.
		opterr = 0;
		for(auto _ : state) {
			uint32_t width = 1600, height = 900, multisample = 0, platform = 0;
			std::vector<const char*> kept;
			// Zero makes glibc start over completely, its internal scan state and the leading "-"
			// of the option string included. Without a reset, every pass after the first would
			// find the list already consumed.
			optind = 0;
			int c;
			// "-" keeps the order and returns plain arguments as 1
			while((c = getopt_long_only((int)texts.size(), argv.data(), "-w:h:d:m:", options, nullptr)) != -1) {
				// Keeps the pointer alone, so a plain argument costs no string copy.
				if(c == 1) kept.push_back(optarg);
				else if(c == 'w') width = (uint32_t)strtoul(optarg, nullptr, 10);
				else if(c == 'h') height = (uint32_t)strtoul(optarg, nullptr, 10);
				else if(c == 's') multisample = (uint32_t)strtoul(optarg, nullptr, 10);
				else if(c == 'm' && std::string(optarg) == "fhd") width = 1920, height = 1080;
				else platform = (uint32_t)c;
			}
			// Adding up the four results keeps each of the conversions alive.
			benchmark::DoNotOptimize(width + height + multisample + platform);
			benchmark::DoNotOptimize(kept.size());
		}
	}

	BENCHMARK(BM_AppParse);
	BENCHMARK(BM_AppGetoptLongOnly);
	NORVANE_BENCH_RATIO("BM_AppParse", "BM_AppGetoptLongOnly");

} // namespace
