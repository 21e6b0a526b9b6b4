// JSON parsing and writing of one large generated document (about 60 MB),
// against RapidJSON (numbers kept as text on both sides), simdjson and
// nlohmann-json when they are installed.
#include <string>

#include <benchmark/benchmark.h>

#include "BenchNullStream.h"

#include <core/PelkStream.h>
#include <format/PelkJson.h>

#ifdef NORVANE_BENCH_RAPIDJSON
	#include <rapidjson/document.h>
	#include <rapidjson/prettywriter.h>
	#include <rapidjson/stringbuffer.h>
	#include <rapidjson/writer.h>
#endif
#ifdef NORVANE_BENCH_SIMDJSON
	#include <simdjson.h>
#endif
#ifdef NORVANE_BENCH_NLOHMANN
	#include <nlohmann/json.hpp>
#endif

using namespace Pelk;

namespace {

	// about 60 MB of the mix a scene file holds: objects of names, numbers,
	// short arrays of floats and escaped strings
	std::string make_document() {
		std::string ret = "{\"nodes\": [\n";
		uint64_t state = 0x9e3779b97f4a7c15ull;
		for(uint32_t i = 0; i < 300000; i++) {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			if(i) ret += ",\n";
			ret += "\t{\"name\": \"node_" + std::to_string(i) + "\", \"id\": " + std::to_string(state % 100000);
			ret += ", \"matrix\": [";
			for(uint32_t j = 0; j < 16; j++) {
				if(j) ret += ", ";
				ret += std::to_string((double)((state >> j) & 0xffff) / 4096.0 - 8.0);
			}
			ret += "], \"visible\": true, \"comment\": \"line \\\"" + std::to_string(i) + "\\\"\\n\\u00e9\", \"extra\": null}";
		}
		ret += "\n]}";
		return ret;
	}
	// built on first use, so other benchmarks of the binary do not pay for it
	const std::string &get_document() {
		static const std::string document = make_document();
		return document;
	}

	using BenchFormat::NullStream;

	void BM_JsonParse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			Json json;
			bool ret = json.create(document.c_str(), document.size());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}

	void json_save(benchmark::State &state, bool compact) {
		const std::string &document = get_document();
		Json json;
		json.create(document.c_str(), document.size());
		size_t bytes = 0;
		for(auto _ : state) {
			NullStream stream;
			json.save(stream, compact);
			bytes += stream.size;
		}
		state.SetBytesProcessed((int64_t)bytes);
	}
	void BM_JsonSave(benchmark::State &state) { json_save(state, false); }
	void BM_JsonSaveCompact(benchmark::State &state) { json_save(state, true); }

	BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_JsonSaveCompact)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_RAPIDJSON
	constexpr unsigned RapidFlags = rapidjson::kParseNumbersAsStringsFlag;

	void BM_RapidJsonParse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			rapidjson::Document json;
			json.Parse<RapidFlags>(document.c_str(), document.size());
			benchmark::DoNotOptimize(json.HasParseError());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}

	// in place on a copy, as our parser decodes into its own copy of the text
	void BM_RapidJsonParseInsitu(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			std::string copy = document;
			rapidjson::Document json;
			json.ParseInsitu<RapidFlags>(copy.data());
			benchmark::DoNotOptimize(json.HasParseError());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}

	template <class Writer> void rapid_save(benchmark::State &state) {
		const std::string &document = get_document();
		rapidjson::Document json;
		json.Parse<RapidFlags>(document.c_str(), document.size());
		size_t bytes = 0;
		for(auto _ : state) {
			rapidjson::StringBuffer buffer;
			Writer writer(buffer);
			json.Accept(writer);
			bytes += buffer.GetSize();
			benchmark::DoNotOptimize(buffer.GetString());
		}
		state.SetBytesProcessed((int64_t)bytes);
	}
	void BM_RapidJsonSave(benchmark::State &state) { rapid_save<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(state); }
	void BM_RapidJsonSaveCompact(benchmark::State &state) { rapid_save<rapidjson::Writer<rapidjson::StringBuffer>>(state); }

	BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_RapidJsonParseInsitu)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_RapidJsonSave)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_RapidJsonSaveCompact)->Unit(benchmark::kMillisecond);
#endif

#ifdef NORVANE_BENCH_SIMDJSON
	// DOM parse; the parser keeps its buffers between iterations as it is meant to be used
	void BM_SimdJsonParse(benchmark::State &state) {
		const std::string &document = get_document();
		simdjson::padded_string padded(document);
		simdjson::dom::parser parser;
		for(auto _ : state) {
			simdjson::dom::element json;
			auto error = parser.parse(padded).get(json);
			benchmark::DoNotOptimize(error);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	BENCHMARK(BM_SimdJsonParse)->Unit(benchmark::kMillisecond);
#endif

#ifdef NORVANE_BENCH_NLOHMANN
	void BM_NlohmannJsonParse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			nlohmann::json json = nlohmann::json::parse(document);
			benchmark::DoNotOptimize(json.size());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	BENCHMARK(BM_NlohmannJsonParse)->Unit(benchmark::kMillisecond);
#endif

} // namespace
