// Parsing and evaluating float expressions against muparser on the same
// texts. Our getters read the text on every call, so the peer pays for its
// parse as well (SetExpr, then Eval); the peer's evaluation of an already
// parsed expression is measured too, as a bound that has no counterpart here.
#include <string>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <utils/PelkExpression.h>

#ifdef NORVANE_BENCH_MUPARSER
	#include <muParser.h>
#endif

namespace {

	// texts both evaluators read with the same meaning
	const char *const texts[] = {
		"1.5707963 * 2 - min(1, 2, 3)",
		"(1 + 2 * 3 - 4 / 5) * (6 - 7 + 8 * 9) / 10 - -2.5 * 4",
		"sin(0.5) * cos(0.25) + sqrt(2) * atan2(1, 3) - max(1, 2, 3, 4) + abs(-7.5) / log10(1000)",
		"(((1.25 + 2.5) * (3.75 - 1.5) / (0.5 + 0.25)) - ((4.5 * 2.25) / (1.125 + 3.5)) + 17.5 * (2 - 0.75)) * ((8.5 - 3.25) / (1.5 * 2.5) + (6.25 - 1.75) * (0.125 + 0.375)) - 12.5 / (3.5 + 0.5) + 99.875",
		"min(sin(1) * 2, cos(2) * 3, exp(0.5) - 1, sqrt(abs(-17.5))) + max(log(10), log2(16) / 4, atan(3) * 2) - atan2(min(3, 4), max(1, 2)) * sqrt(2.25 * 4 + 1)",
	};
	constexpr int64_t NumTexts = (int64_t)(sizeof(texts) / sizeof(texts[0]));

	void BM_ExpressionParseEval(benchmark::State &state) {
		const char *text = texts[state.range(0)];
		for(auto _ : state) {
			double value = Pelk::Expression::getScalarf64(text);
			benchmark::DoNotOptimize(value);
		}
		state.SetLabel(text);
	}
	BENCHMARK(BM_ExpressionParseEval)->DenseRange(0, NumTexts - 1);

#ifdef NORVANE_BENCH_MUPARSER
	void BM_MuparserParseEval(benchmark::State &state) {
		// two spellings of the text, so that every SetExpr is a new text
		std::string spellings[2] = { texts[state.range(0)], std::string(texts[state.range(0)]) + " " };
		mu::Parser parser;
		uint32_t index = 0;
		for(auto _ : state) {
			parser.SetExpr(spellings[index ^= 1]);
			double value = parser.Eval();
			benchmark::DoNotOptimize(value);
		}
		state.SetLabel(texts[state.range(0)]);
	}
	BENCHMARK(BM_MuparserParseEval)->DenseRange(0, NumTexts - 1);

	void BM_MuparserEvalParsed(benchmark::State &state) {
		mu::Parser parser;
		parser.SetExpr(texts[state.range(0)]);
		for(auto _ : state) {
			double value = parser.Eval();
			benchmark::DoNotOptimize(value);
		}
		state.SetLabel(texts[state.range(0)]);
	}
	BENCHMARK(BM_MuparserEvalParsed)->DenseRange(0, NumTexts - 1);
#endif

} // namespace

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("BM_ExpressionParseEval", "BM_MuparserParseEval");
