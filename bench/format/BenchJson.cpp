// JSON parsing and writing of one large generated document (about 60 MB),
// against RapidJSON (numbers kept as text on both sides, and written as the
// same unquoted text with tab indents), simdjson and nlohmann-json when they
// are installed. Every side parses inside one pre-mapped heap scope; one
// first-touch pair shows what the page faults of fresh memory cost. Also:
// load from a file, value access as the scene readers do it (path lookup,
// getDataf32, the array getters), documents parsed and destroyed on 1 and 4
// pool workers at once, and the first parse in a fresh process with the resident
// memory of the parsed document. The program prints our time / the peer's per
// pair.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchHeap.h>
#include <BenchRatio.h>

#include "BenchNullStream.h"

#include <core/PelkAsync.h>
#include <core/PelkBlob.h>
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

	// the heap of a parse of the document and its copy of the text
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)1536 << 20) {}
	};

	// a parse takes a large part of a second: a warm-up and several iterations
	// per sample, so that one slow first run does not set the figure
	void json_samples(benchmark::internal::Benchmark *bench) {
		bench->MinWarmUpTime(0.5)->MinTime(3.0);
	}

	// the document in a file, written once
	const std::string &get_file() {
		static std::string name;
		if(name.empty()) {
			char pattern[] = "/tmp/norvane-bench-json-XXXXXX";
			int fd = mkstemp(pattern);
			if(fd < 0) return name;
			const std::string &document = get_document();
			bool written = (write(fd, document.data(), document.size()) == (ssize_t)document.size());
			close(fd);
			if(written) name = pattern;
			static struct Remove { ~Remove() { if(!name.empty()) unlink(name.c_str()); } } remove;
		}
		return name;
	}

	void json_parse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			Json json;
			bool ret = json.create(document.c_str(), document.size());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	void BM_JsonParse(benchmark::State &state) {
		HeapBlocks heap;
		json_parse(state);
	}
	void BM_JsonParseFirstTouch(benchmark::State &state) {
		json_parse(state);
	}

	void BM_JsonLoad(benchmark::State &state) {
		const std::string &name = get_file();
		if(name.empty()) { state.SkipWithError("cannot write the file"); return; }
		HeapBlocks heap;
		for(auto _ : state) {
			Json json;
			bool ret = json.load(name.c_str());
			benchmark::DoNotOptimize(ret);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)get_document().size());
	}

	// what a scene reader does with every node: a path lookup, a float and an array of floats
	void BM_JsonAccess(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		Json json;
		json.create(document.c_str(), document.size());
		const Json *nodes = json.getChild("nodes");
		if(nodes == nullptr) { state.SkipWithError("no nodes"); return; }
		float matrix[16];
		for(auto _ : state) {
			double sum = 0.0;
			for(const Json *node : nodes->getChildren()) {
				const Json *id = node->getChild("id");
				if(id) sum += id->getDataf32();
				if(node->getData("matrix", matrix, 16) == 16) sum += matrix[15];
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)nodes->getNumChildren());
	}

	// a 1/16 slice of the document parsed and destroyed 16 times per worker,
	// on 1 and on 4 workers at once (exactly that many on each side)
	const std::string &get_slice() {
		static std::string slice;
		if(slice.empty()) {
			const std::string &document = get_document();
			size_t end = document.find(",\n\t{", document.size() / 16);
			slice = document.substr(0, end) + "\n]}";
		}
		return slice;
	}
	void BM_JsonParseAsync(benchmark::State &state) {
		const std::string &slice = get_slice();
		uint32_t workers = (uint32_t)state.range(0);
		Async async;
		async.initExact(workers, 1 << 20);
		for(auto _ : state) {
			Async::Task tasks[4];
			for(uint32_t i = 0; i < workers; i++) {
				tasks[i] = async.run((uint64_t)1 << i);
				tasks[i].run(makeAsyncFunction([&slice]() {
					for(uint32_t j = 0; j < 16; j++) {
						Json json;
						bool ret = json.create(slice.c_str(), slice.size());
						benchmark::DoNotOptimize(ret);
					}
				}));
			}
			async.wait(tasks, workers);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)slice.size() * 16 * workers);
	}

	void json_save(benchmark::State &state, bool compact) {
		const std::string &document = get_document();
		HeapBlocks heap;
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

	BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_JsonParseFirstTouch)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_JsonLoad)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_JsonAccess)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_JsonParseAsync)->Unit(benchmark::kMillisecond)->Apply(json_samples)->Arg(1)->Arg(4)->UseRealTime();
	BENCHMARK(BM_JsonSave)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_JsonSaveCompact)->Unit(benchmark::kMillisecond)->Apply(json_samples);

#ifdef NORVANE_BENCH_RAPIDJSON
	constexpr unsigned RapidFlags = rapidjson::kParseNumbersAsStringsFlag;

	void rapid_parse(benchmark::State &state) {
		const std::string &document = get_document();
		for(auto _ : state) {
			rapidjson::Document json;
			json.Parse<RapidFlags>(document.c_str(), document.size());
			benchmark::DoNotOptimize(json.HasParseError());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	void BM_RapidJsonParse(benchmark::State &state) {
		HeapBlocks heap;
		rapid_parse(state);
	}
	void BM_RapidJsonParseFirstTouch(benchmark::State &state) {
		rapid_parse(state);
	}

	// the file read whole, then parsed in place
	void BM_RapidJsonLoad(benchmark::State &state) {
		const std::string &name = get_file();
		if(name.empty()) { state.SkipWithError("cannot write the file"); return; }
		HeapBlocks heap;
		for(auto _ : state) {
			FILE *file = fopen(name.c_str(), "rb");
			if(file == nullptr) { state.SkipWithError("cannot open the file"); return; }
			fseek(file, 0, SEEK_END);
			size_t size = (size_t)ftell(file);
			fseek(file, 0, SEEK_SET);
			std::vector<char> text(size + 1);
			size_t read = fread(text.data(), 1, size, file);
			fclose(file);
			text[read] = 0;
			rapidjson::Document json;
			json.ParseInsitu<RapidFlags>(text.data());
			benchmark::DoNotOptimize(json.HasParseError());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)get_document().size());
	}

	// the same reads: member lookups, a float from the number text, 16 floats
	void BM_RapidJsonAccess(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		rapidjson::Document json;
		json.Parse<RapidFlags>(document.c_str(), document.size());
		if(!json.HasMember("nodes")) { state.SkipWithError("no nodes"); return; }
		const rapidjson::Value &nodes = json["nodes"];
		float matrix[16];
		for(auto _ : state) {
			double sum = 0.0;
			for(const rapidjson::Value &node : nodes.GetArray()) {
				auto id = node.FindMember("id");
				if(id != node.MemberEnd()) sum += strtof(id->value.GetString(), nullptr);
				auto member = node.FindMember("matrix");
				if(member != node.MemberEnd() && member->value.IsArray() && member->value.Size() == 16) {
					uint32_t i = 0;
					for(const rapidjson::Value &value : member->value.GetArray()) matrix[i++] = strtof(value.GetString(), nullptr);
					sum += matrix[15];
				}
			}
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)nodes.Size());
	}

	void BM_RapidJsonParseAsync(benchmark::State &state) {
		const std::string &slice = get_slice();
		uint32_t workers = (uint32_t)state.range(0);
		Async async;
		async.initExact(workers, 1 << 20);
		for(auto _ : state) {
			Async::Task tasks[4];
			for(uint32_t i = 0; i < workers; i++) {
				tasks[i] = async.run((uint64_t)1 << i);
				tasks[i].run(makeAsyncFunction([&slice]() {
					for(uint32_t j = 0; j < 16; j++) {
						rapidjson::Document json;
						json.Parse<RapidFlags>(slice.c_str(), slice.size());
						benchmark::DoNotOptimize(json.HasParseError());
					}
				}));
			}
			async.wait(tasks, workers);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)slice.size() * 16 * workers);
	}

	// in place on a copy, as our parser decodes into its own copy of the text
	void BM_RapidJsonParseInsitu(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		for(auto _ : state) {
			std::string copy = document;
			rapidjson::Document json;
			json.ParseInsitu<RapidFlags>(copy.data());
			benchmark::DoNotOptimize(json.HasParseError());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}

	// numbers were kept as strings: written back as the unquoted text they were
	// (no string of the document starts with a digit or a minus)
	template <class Writer> struct NumberText : Writer {
		explicit NumberText(rapidjson::StringBuffer &buffer) : Writer(buffer) {}
		bool String(const char *str, rapidjson::SizeType length, bool copy = false) {
			if(length && (str[0] == '-' || (str[0] >= '0' && str[0] <= '9'))) return Writer::RawValue(str, length, rapidjson::kNumberType);
			return Writer::String(str, length, copy);
		}
	};
	using PrettyText = NumberText<rapidjson::PrettyWriter<rapidjson::StringBuffer>>;
	using CompactText = NumberText<rapidjson::Writer<rapidjson::StringBuffer>>;

	template <class Writer> void rapid_write(const rapidjson::Document &json, rapidjson::StringBuffer &buffer) {
		Writer writer(buffer);
		if constexpr(std::is_same_v<Writer, PrettyText>) writer.SetIndent('\t', 1);
		json.Accept(writer);
	}

	template <class Writer> void rapid_save(benchmark::State &state) {
		const std::string &document = get_document();
		rapidjson::Document json;
		json.Parse<RapidFlags>(document.c_str(), document.size());
		// how much of the text is the same as ours
		{
			Json ours;
			ours.create(document.c_str(), document.size());
			Blob blob;
			ours.save(blob, std::is_same_v<Writer, CompactText>);
			rapidjson::StringBuffer buffer;
			rapid_write<Writer>(json, buffer);
			state.counters["same_text"] = (blob.getSize() == buffer.GetSize() && memcmp(blob.getData(), buffer.GetString(), buffer.GetSize()) == 0) ? 1.0 : 0.0;
			state.counters["bytes_ratio"] = (double)blob.getSize() / (double)buffer.GetSize();
		}
		size_t bytes = 0;
		for(auto _ : state) {
			rapidjson::StringBuffer buffer;
			rapid_write<Writer>(json, buffer);
			bytes += buffer.GetSize();
			benchmark::DoNotOptimize(buffer.GetString());
		}
		state.SetBytesProcessed((int64_t)bytes);
	}
	void BM_RapidJsonSave(benchmark::State &state) { rapid_save<PrettyText>(state); }
	void BM_RapidJsonSaveCompact(benchmark::State &state) { rapid_save<CompactText>(state); }

	BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_RapidJsonParseFirstTouch)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_RapidJsonLoad)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_RapidJsonAccess)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_RapidJsonParseAsync)->Unit(benchmark::kMillisecond)->Apply(json_samples)->Arg(1)->Arg(4)->UseRealTime();
	BENCHMARK(BM_RapidJsonParseInsitu)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_RapidJsonSave)->Unit(benchmark::kMillisecond)->Apply(json_samples);
	BENCHMARK(BM_RapidJsonSaveCompact)->Unit(benchmark::kMillisecond)->Apply(json_samples);

	/*
	 * A fresh process per sample and side: this program run again with
	 * NORVANE_BENCH_JSON_CHILD set to "ours" or "rapid" reads the document
	 * file, parses it once and prints the parse time and the resident bytes
	 * the parsed document added, then ends before main.
	 */
	size_t resident_bytes() {
		FILE *file = fopen("/proc/self/statm", "r");
		if(file == nullptr) return 0;
		unsigned long pages = 0, resident = 0;
		bool read = (fscanf(file, "%lu %lu", &pages, &resident) == 2);
		fclose(file);
		return (read) ? (size_t)resident * (size_t)sysconf(_SC_PAGESIZE) : 0;
	}

	__attribute__((constructor)) void json_child() {
		const char *side = getenv("NORVANE_BENCH_JSON_CHILD");
		const char *name = getenv("NORVANE_BENCH_JSON_FILE");
		if(side == nullptr || name == nullptr) return;
		std::string text;
		if(FILE *file = fopen(name, "rb")) {
			char buffer[1 << 16];
			size_t size = 0;
			while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, size);
			fclose(file);
		}
		using Clock = std::chrono::steady_clock;
		bool ret = false;
		size_t before = resident_bytes();
		Clock::time_point begin = Clock::now();
		double seconds = 0.0;
		size_t after = 0;
		if(strcmp(side, "ours") == 0) {
			Json json;
			ret = json.create(text.c_str(), text.size());
			seconds = std::chrono::duration<double>(Clock::now() - begin).count();
			after = resident_bytes();
		} else {
			rapidjson::Document json;
			json.Parse<RapidFlags>(text.c_str(), text.size());
			ret = !json.HasParseError();
			seconds = std::chrono::duration<double>(Clock::now() - begin).count();
			after = resident_bytes();
		}
		printf("%d %.9f %zu\n", (int)ret, seconds, after - before);
		fflush(stdout);
		_exit(0);
	}

	// one child: parse seconds and resident bytes, false when it failed
	bool json_child_run(const char *side, double &seconds, size_t &bytes) {
		char exe[4096];
		ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
		const std::string &name = get_file();
		if(length <= 0 || name.empty()) return false;
		exe[length] = 0;
		std::string command = std::string("NORVANE_BENCH_JSON_CHILD=") + side + " NORVANE_BENCH_JSON_FILE='" + name + "' '" + exe + "'";
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return false;
		int ret = 0;
		bool read = (fscanf(pipe, "%d %lf %zu", &ret, &seconds, &bytes) == 3);
		return (pclose(pipe) == 0 && read && ret);
	}

	// first parse in a fresh process and the resident memory of the parsed
	// document, both sides in every iteration; the time ratio's range over the
	// samples, the memory printed for both
	void BM_JsonFreshProcess(benchmark::State &state) {
		double ours_seconds = 0.0, peer_seconds = 0.0, low = 1e30, high = 0.0;
		size_t ours_bytes = 0, peer_bytes = 0;
		for(auto _ : state) {
			double ours = 0.0, peer = 0.0;
			size_t ours_resident = 0, peer_resident = 0;
			if(!json_child_run("ours", ours, ours_resident) || !json_child_run("rapid", peer, peer_resident)) {
				state.SkipWithError("a child parse failed");
				return;
			}
			ours_seconds += ours;
			peer_seconds += peer;
			ours_bytes = std::max(ours_bytes, ours_resident);
			peer_bytes = std::max(peer_bytes, peer_resident);
			low = std::min(low, ours / peer);
			high = std::max(high, ours / peer);
		}
		state.counters["ours_ms"] = 1e3 * ours_seconds / (double)state.iterations();
		state.counters["peer_ms"] = 1e3 * peer_seconds / (double)state.iterations();
		state.counters["ratio"] = ours_seconds / peer_seconds;
		state.counters["ratio_min"] = low;
		state.counters["ratio_max"] = high;
		state.counters["ours_MB"] = (double)ours_bytes / 1e6;
		state.counters["peer_MB"] = (double)peer_bytes / 1e6;
		state.counters["memory_ratio"] = (double)ours_bytes / (double)peer_bytes;
		state.SetLabel("RapidJSON, a process per parse");
	}
	BENCHMARK(BM_JsonFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
#endif

#ifdef NORVANE_BENCH_SIMDJSON
	// DOM parse; the parser keeps its buffers between iterations as it is meant to be used
	void BM_SimdJsonParse(benchmark::State &state) {
		const std::string &document = get_document();
		simdjson::padded_string padded(document);
		HeapBlocks heap;
		simdjson::dom::parser parser;
		for(auto _ : state) {
			simdjson::dom::element json;
			auto error = parser.parse(padded).get(json);
			benchmark::DoNotOptimize(error);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	BENCHMARK(BM_SimdJsonParse)->Unit(benchmark::kMillisecond)->Apply(json_samples);
#endif

#ifdef NORVANE_BENCH_NLOHMANN
	void BM_NlohmannJsonParse(benchmark::State &state) {
		const std::string &document = get_document();
		HeapBlocks heap;
		for(auto _ : state) {
			nlohmann::json json = nlohmann::json::parse(document);
			benchmark::DoNotOptimize(json.size());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)document.size());
	}
	BENCHMARK(BM_NlohmannJsonParse)->Unit(benchmark::kMillisecond)->Apply(json_samples);
#endif

} // namespace

// our time / the peer's, printed after the runs
#ifdef NORVANE_BENCH_RAPIDJSON
NORVANE_BENCH_RATIO("BM_JsonParse", "BM_RapidJsonParse");
NORVANE_BENCH_RATIO("BM_JsonParse", "BM_RapidJsonParseInsitu");
NORVANE_BENCH_RATIO("BM_JsonParseFirstTouch", "BM_RapidJsonParseFirstTouch");
NORVANE_BENCH_RATIO("BM_JsonLoad", "BM_RapidJsonLoad");
NORVANE_BENCH_RATIO("BM_JsonAccess", "BM_RapidJsonAccess");
NORVANE_BENCH_RATIO("BM_JsonParseAsync", "BM_RapidJsonParseAsync");
NORVANE_BENCH_RATIO("BM_JsonSave", "BM_RapidJsonSave");
NORVANE_BENCH_RATIO("BM_JsonSaveCompact", "BM_RapidJsonSaveCompact");
#endif
#ifdef NORVANE_BENCH_SIMDJSON
NORVANE_BENCH_RATIO("BM_JsonParse", "BM_SimdJsonParse");
#endif
#ifdef NORVANE_BENCH_NLOHMANN
NORVANE_BENCH_RATIO("BM_JsonParse", "BM_NlohmannJsonParse");
#endif
