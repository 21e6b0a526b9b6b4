// The benchmark program: Google Benchmark's console output, then one line per
// registered pair that ran, "ratio <ours> / <peer>: <our time / peer time>",
// from the real times of this run (the median when runs repeat).
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchRatio.h"

namespace NorvaneBench {

	namespace {

		std::vector<std::pair<std::string, std::string>> &pairs() {
			static std::vector<std::pair<std::string, std::string>> ret;
			return ret;
		}

		class RatioReporter : public benchmark::ConsoleReporter {
		public:
			// colours only on a terminal
			RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

			void ReportRuns(const std::vector<Run> &reports) override {
				ConsoleReporter::ReportRuns(reports);
				for(const Run &run : reports) {
					if(run.run_type != Run::RT_Iteration || run.error_occurred) continue;
					// seconds per iteration
					double time = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
					const std::string &family = run.run_name.function_name;
					std::string rest = run.benchmark_name().substr(family.size());
					times[family][rest].push_back(time);
				}
			}

			void Finalize() override {
				ConsoleReporter::Finalize();
				bool header = false;
				for(const auto &pair : pairs()) {
					auto ours = times.find(pair.first), peer = times.find(pair.second);
					if(ours == times.end() || peer == times.end()) continue;
					for(auto &run : ours->second) {
						auto other = peer->second.find(run.first);
						if(other == peer->second.end()) continue;
						if(!header) printf("\nour time / peer time, this run:\n"), header = true;
						printf("ratio %s%s / %s%s: %.3f\n", pair.first.c_str(), run.first.c_str(), pair.second.c_str(), other->first.c_str(), median(run.second) / median(other->second));
					}
				}
				fflush(stdout);
			}

		private:
			static double median(std::vector<double> values) {
				std::sort(values.begin(), values.end());
				size_t n = values.size();
				return (n % 2) ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
			}

			// family -> the rest of the name -> real times
			std::map<std::string, std::map<std::string, std::vector<double>>> times;
		};

	} // namespace

	int ratio(const char *ours, const char *peer) {
		pairs().emplace_back(ours, peer);
		return (int)pairs().size();
	}

} // namespace NorvaneBench

int main(int argc, char **argv) {
	benchmark::Initialize(&argc, argv);
	if(benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
	NorvaneBench::RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
