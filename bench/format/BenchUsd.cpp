// USD layers: the text parse of a generated stage of about 100 MB, the open of
// a generated crate with the read of every array, the merge of a layer of
// 100,000 prims and the node pool against plain new and delete. The text and
// crate peers are tinyusdz (WebAssembly) and three's parsers under node when
// node and the npm packages of tests/tools/usd are found, timed inside the
// node script on the same file (indicative only); the program prints our
// time / the peer's. The inputs are generated at start under /tmp.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchPeer.h>
#include <BenchRatio.h>

#include <core/PelkBlob.h>
#include <format/PelkUsd.h>

using namespace Pelk;
using NorvaneBench::Clock;
using NorvaneBench::seconds;

namespace {

	// Builds each input once, in a function-local static on first use, and times reads, merges and
	// node allocations over it. The read benchmarks go through run_pair, which takes the seconds
	// that parse_ours or crate_ours measured and sets them beside the peer's seconds from a single
	// node run on the same input's file. An empty path means that the input could not be made, and
	// a peer time of 0 that the peer gave no result. The merge and node benchmarks leave the
	// timing to the benchmark loop.
	std::string temp_file(const char *suffix) {
		char pattern[] = "/tmp/norvane-bench-usd-XXXXXX";
		int fd = mkstemp(pattern);
		if(fd < 0) return std::string();
		close(fd);
		// mkstemp only supplies a unique stem here. The returned name has the suffix added and is
		// another file, which the caller creates, so the placeholder is removed.
		unlink(pattern);
		return std::string(pattern) + suffix;
	}

	bool write_file(const std::string &name, const std::string &data) {
		FILE *file = fopen(name.c_str(), "wb");
		if(file == nullptr) return false;
		bool ret = (fwrite(data.data(), 1, data.size(), file) == data.size());
		// fclose comes first in the condition so that the file is closed after a short write too;
		// its own result counts because buffered data may fail to reach the disk only then.
		return (fclose(file) == 0 && ret);
	}

	// a grid of points, its quads as triangles and per-point values, for mesh i
	template <class Point, class Index, class Value> void mesh_data(uint32_t i, uint32_t side, Point &&point, Index &&index, Value &&value) {
		for(uint32_t y = 0; y < side; y++) {
			// The steps are multiples of 1/16, so the coordinates are exact floats and short in
			// print: the largest x of the text stage, 679 + 47 * 0.125 = 684.875, just fits the
			// six digits of %g.
			for(uint32_t x = 0; x < side; x++) point((float)x * 0.125f + (float)i, (float)y * 0.25f, (float)((x * 7 + y * 3 + i) % 17) * 0.0625f);
		}
		// Written as y + 1 < side because side - 1 would wrap around for an unsigned side of 0; a
		// side of 0 or 1 gives no quads.
		for(uint32_t y = 0; y + 1 < side; y++) {
			for(uint32_t x = 0; x + 1 < side; x++) {
				// Points are numbered row by row. With side 48 the first quad has a = 0, b = 1, c
				// = 48, d = 49 and gives the triangles 0, 1, 49 and 0, 49, 48.
				uint32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
				for(uint32_t v : { a, b, d, a, d, c }) index(v);
			}
		}
		for(uint32_t j = 0; j < side * side; j++) value((float)(j % 5) * 0.25f);
	}

	// the text stage: meshes of 48 x 48 points under a few transforms
	struct Text {
		static constexpr uint32_t NumMeshes = 680;
		static constexpr uint32_t Side = 48;
		std::string text;
		std::string path;
		Text() {
			// Reserved up front so that appending the meshes does not regrow and copy a string of
			// this size again and again.
			text.reserve((size_t)110 << 20);
			text += "#usda 1.0\n(\n    defaultPrim = \"World\"\n    upAxis = \"Z\"\n)\n\ndef Xform \"World\"\n{\n";
			char buffer[256];
			for(uint32_t i = 0; i < NumMeshes; i++) {
				// A new group starts at every hundredth mesh and first closes the one before it,
				// if there is one. 680 meshes make Group0 to Group6, and the last group is closed
				// after the loop.
				if(i % 100 == 0) {
					if(i) text += "    }\n";
					snprintf(buffer, sizeof(buffer), "    def Xform \"Group%u\"\n    {\n        double3 xformOp:translate = (%u, 0, 0)\n        uniform token[] xformOpOrder = [\"xformOp:translate\"]\n", i / 100, i);
					text += buffer;
				}
				snprintf(buffer, sizeof(buffer), "        def Mesh \"Mesh%u\"\n        {\n", i);
				text += buffer;
				// Collected apart because mesh_data emits points, indices and values in that
				// order, while the stage lists the indices before the points.
				std::string points = "            point3f[] points = [", indices = "            int[] faceVertexIndices = [", widths = "            float[] widths = [";
				bool first[3] = { true, true, true };
				mesh_data(i, Side, [&](float x, float y, float z) {
					snprintf(buffer, sizeof(buffer), "%s(%g, %g, %g)", first[0] ? "" : ", ", x, y, z);
					points += buffer;
					first[0] = false;
				}, [&](uint32_t v) {
					snprintf(buffer, sizeof(buffer), "%s%u", first[1] ? "" : ", ", v);
					indices += buffer;
					first[1] = false;
				}, [&](float v) {
					snprintf(buffer, sizeof(buffer), "%s%g", first[2] ? "" : ", ", v);
					widths += buffer;
					first[2] = false;
				});
				text += "            int[] faceVertexCounts = [";
				// Two triangles for each quad: 2 * 47 * 47 = 4418 counts of 3, which add up to the
				// 13254 indices that mesh_data emits.
				for(uint32_t j = 0; j < 2 * (Side - 1) * (Side - 1); j++) text += (j) ? ", 3" : "3";
				text += "]\n" + indices + "]\n" + points + "]\n" + widths + "]\n";
				text += "            uniform token subdivisionScheme = \"none\"\n        }\n";
			}
			text += "    }\n}\n";
			path = temp_file(".usda");
			// The cleared path is the failure signal that the benchmarks test before they run; the
			// text in memory stays as it is.
			if(path.empty() || !write_file(path, text)) path.clear();
		}
		~Text() {
			if(!path.empty()) unlink(path.c_str());
		}
	};

	const Text &get_text() {
		// Built on the first call and destroyed at program exit, which also removes the file. The
		// benchmarks call this before any timed section, so the generation is in no measured time.
		static const Text ret;
		return ret;
	}

	// the crate: written by the tests' crate writer from a description
	struct Crate {
		static constexpr uint32_t NumMeshes = 100;
		static constexpr uint32_t Side = 40;
		std::string data;
		std::string path;
		// Scalars written over all arrays, the figure crate_ours checks its read against. A mesh
		// has 4800 for points, 9126 indices and 1600 widths, so 100 meshes make 1,552,600.
		uint64_t elements = 0;
		Crate() {
			std::string json = "{\"version\": \"0.8.0\", \"root\": {\"name\": \"\", \"spec\": 7, \"fields\": [[\"defaultPrim\", {\"type\": 11, \"value\": \"World\"}]], \"children\": [";
			json += "{\"name\": \"World\", \"spec\": 6, \"fields\": [[\"typeName\", {\"type\": 11, \"value\": \"Xform\"}], [\"specifier\", {\"type\": 42, \"value\": 0}]], \"children\": [";
			char buffer[128];
			for(uint32_t i = 0; i < NumMeshes; i++) {
				std::string points, indices, widths;
				mesh_data(i, Side, [&](float x, float y, float z) {
					snprintf(buffer, sizeof(buffer), "%s[%g, %g, %g]", points.empty() ? "" : ", ", x, y, z);
					points += buffer;
					// A point counts as three, since the total is in single floats and not in
					// vectors.
					elements += 3;
				}, [&](uint32_t v) {
					snprintf(buffer, sizeof(buffer), "%s%u", indices.empty() ? "" : ", ", v);
					indices += buffer;
					elements++;
				}, [&](float v) {
					snprintf(buffer, sizeof(buffer), "%s%g", widths.empty() ? "" : ", ", v);
					widths += buffer;
					elements++;
				});
				// compress is a ready piece of JSON that is pasted in after the array flag, so it
				// has to bring its own leading comma or be empty.
				auto attribute = [&](const char *name, const char *type, uint32_t code, const char *compress, const std::string &values) {
					return std::string("{\"name\": \"") + name + "\", \"spec\": 1, \"property\": true, \"fields\": [[\"typeName\", {\"type\": 11, \"value\": \"" + type + "\"}], "
						"[\"default\", {\"type\": " + std::to_string(code) + ", \"array\": true" + compress + ", \"value\": [" + values + "]}]]}";
				};
				json += std::string((i) ? ", " : "") + "{\"name\": \"Mesh" + std::to_string(i) + "\", \"spec\": 6, \"fields\": [[\"typeName\", {\"type\": 11, \"value\": \"Mesh\"}], [\"specifier\", {\"type\": 42, \"value\": 0}]], \"children\": [";
				json += attribute("faceVertexIndices", "int[]", 3, ", \"compress\": true", indices) + ", ";
				json += attribute("points", "point3f[]", 24, "", points) + ", ";
				json += attribute("widths", "float[]", 8, ", \"compress\": \"t\"", widths) + "]}";
			}
			json += "]}]}}";
			std::string name = temp_file(".json");
			path = temp_file(".usdc");
			if(name.empty() || path.empty() || !write_file(name, json)) {
				path.clear();
				return;
			}
			std::string command = "/usr/bin/python3 '" NORVANE_SOURCE_DIR "/tests/tools/usdc_writer.py' '" + name + "' '" + path + "' peer 2>/dev/null";
			int status = system(command.c_str());
			// The description is only needed by the writer script, so it goes whether or not the
			// script succeeded.
			unlink(name.c_str());
			FILE *file = (status == 0) ? fopen(path.c_str(), "rb") : nullptr;
			if(file == nullptr) {
				path.clear();
				return;
			}
			char block[65536];
			// Read back into memory so that crate_ours opens the crate without touching the file
			// in its timed part.
			for(size_t size; (size = fread(block, 1, sizeof(block), file)) > 0;) data.append(block, size);
			fclose(file);
		}
		~Crate() {
			if(!path.empty()) unlink(path.c_str());
		}
	};

	const Crate &get_crate() {
		static const Crate ret;
		return ret;
	}

	// seconds of the peers' reads of a file, from one node process; 0 for a peer that cannot run
	struct PeerTimes {
		double tinyusdz = 0.0;
		double three = 0.0;
	};

	PeerTimes peer_times(const std::string &path) {
		PeerTimes ret;
		// Without the tinyusdz module node is not started at all, so the time of three stays 0 as
		// well.
		if(path.empty() || access(NORVANE_SOURCE_DIR "/tests/tools/usd/node_modules/tinyusdz/tinyusdz.wasm", R_OK) != 0) return ret;
		std::string command = "node --max-old-space-size=8192 '" NORVANE_SOURCE_DIR "/tests/tools/usd/check.mjs' --time '" + path + "' 2>/dev/null";
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return ret;
		char line[256];
		while(fgets(line, sizeof(line), pipe)) {
			double value = 0.0;
			// A result is a line with the peer's name and its seconds, such as "three 2.5". Other
			// lines are skipped, and a peer without a line keeps its 0.
			if(sscanf(line, "tinyusdz %lf", &value) == 1) ret.tinyusdz = value;
			else if(sscanf(line, "three %lf", &value) == 1) ret.three = value;
		}
		pclose(pipe);
		return ret;
	}

	const PeerTimes &text_peers() {
		// One node run gives the times of both peers, and the static shares it between the two
		// parse benchmarks.
		static const PeerTimes ret = peer_times(get_text().path);
		return ret;
	}

	const PeerTimes &crate_peers() {
		static const PeerTimes ret = peer_times(get_crate().path);
		return ret;
	}

	// ours and a peer's seconds of one read; the peer's is that of its single run
	void run_pair(benchmark::State &state, double peer, size_t bytes, bool (*ours)(double&)) {
		double sum = 0.0, peer_sum = 0.0;
		for(auto _ : state) {
			double time = 0.0;
			if(!ours(time)) {
				state.SkipWithError("our read failed");
				return;
			}
			sum += time;
			// The peer's single time is added once per iteration so that both sums cover the same
			// number of reads: two iterations against a peer of 3 s compare our total with 6 s.
			peer_sum += peer;
			// Has an effect only with UseManualTime, which the registrations of the callers of
			// run_pair set.
			state.SetIterationTime(time);
		}
		NorvaneBench::report(state, sum, peer_sum, 1);
		double mb = (double)bytes / 1.0e6;
		// The sum covers all iterations, so the size is multiplied by their number: 100 MB read
		// twice in 0.5 s is 400 MB/s.
		state.counters["ours_MBps"] = mb * (double)state.iterations() / sum;
		// A missing peer has the time 0 and must not be divided by; a counter marks it instead.
		if(peer > 0.0) state.counters["peer_MBps"] = mb / peer;
		else state.counters["peer_missing"] = 1.0;
	}

	bool parse_ours(double &time) {
		// Fetched before the clock starts, because the first call of get_text generates the whole
		// stage.
		const std::string &text = get_text().text;
		Usd usd;
		auto t0 = Clock::now();
		bool ret = usd.create(text.data(), text.size());
		auto t1 = Clock::now();
		time = seconds(t0, t1);
		// The lookup of a deep attribute, outside the timing, makes a parse fail that returned
		// true without building the tree.
		return (ret && usd.getChild("World/Group0/Mesh0.points") != nullptr);
	}

	void BM_UsdaParseTinyusdz(benchmark::State &state) {
		if(get_text().path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		run_pair(state, text_peers().tinyusdz, get_text().text.size(), parse_ours);
	}

	void BM_UsdaParseThree(benchmark::State &state) {
		if(get_text().path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		run_pair(state, text_peers().three, get_text().text.size(), parse_ours);
	}

	// every array of every attribute, by its element kind
	uint64_t read_arrays(const Usd *usd, Array<float> &floats, Array<int> &ints) {
		uint64_t ret = 0;
		for(uint32_t i = 0; i < usd->getNumProperties(); i++) {
			// Single values are passed over, so they do not add to the element count.
			if(!usd->isPropertyArray(i)) continue;
			if(usd->isPropertyNumberf(i)) ret += usd->getPropertyArray(i, floats);
			else if(usd->isPropertyNumberi(i)) ret += usd->getPropertyArray(i, ints);
		}
		// Attributes and children are separate lists and both are walked. The two arrays are
		// handed down as shared buffers and hold just the last array read; only the count is kept.
		for(const Usd *attribute : usd->getAttributes()) ret += read_arrays(attribute, floats, ints);
		for(const Usd *child : usd->getChildren()) ret += read_arrays(child, floats, ints);
		return ret;
	}

	bool crate_ours(double &time) {
		const Crate &crate = get_crate();
		auto t0 = Clock::now();
		// The making of the blob and the read of the arrays are both inside the timing, unlike the
		// generation of the crate.
		Blob blob((const uint8_t*)crate.data.data(), crate.data.size(), "bench.usdc");
		Usd usd;
		bool ret = usd.load(blob);
		Array<float> floats;
		Array<int> ints;
		uint64_t elements = (ret) ? read_arrays(&usd, floats, ints) : 0;
		auto t1 = Clock::now();
		time = seconds(t0, t1);
		// The count must match what the generator wrote, so a crate that opens but gives up only
		// part of its arrays is a failed read.
		return (ret && elements == crate.elements);
	}

	void BM_UsdcReadTinyusdz(benchmark::State &state) {
		if(get_crate().path.empty()) {
			state.SkipWithError("no input (python3-lz4 missing?)");
			return;
		}
		run_pair(state, crate_peers().tinyusdz, get_crate().data.size(), crate_ours);
	}

	// a layer of 100,000 prims: 1,000 groups of 99 children, each with an attribute
	const Usd &merge_source() {
		static Usd ret;
		// Set only by a successful create, so a failed one is tried again at the next call;
		// BM_UsdMerge notices the failure by the number of groups.
		static bool created = false;
		if(!created) {
			std::string text = "#usda 1.0\n";
			char buffer[128];
			for(uint32_t i = 0; i < 1000; i++) {
				snprintf(buffer, sizeof(buffer), "def Xform \"G%u\" {\n", i);
				text += buffer;
				for(uint32_t j = 0; j < 99; j++) {
					snprintf(buffer, sizeof(buffer), "  def Sphere \"S%u\" { double radius = %u }\n", j, j);
					text += buffer;
				}
				text += "}\n";
			}
			created = ret.create(text.data(), text.size());
		}
		return ret;
	}

	void BM_UsdMerge(benchmark::State &state) {
		const Usd &source = merge_source();
		if(source.getNumChildren() != 1000) {
			state.SkipWithError("no input");
			return;
		}
		for(auto _ : state) {
			// Each iteration merges into a new empty tree, so no merge meets prims left by the one
			// before. The discard below is part of the measured time.
			Usd tree;
			Usd::Variants variants;
			tree.merge(&source, variants);
			benchmark::DoNotOptimize(tree.getNumChildren());
			tree.discard();
		}
		// Counts the groups too: 1000 * (1 + 99) = 100,000 prims.
		state.SetItemsProcessed((int64_t)state.iterations() * 100000);
	}

	// node allocation: a batch of nodes allocated, then released
	constexpr uint32_t NumNodes = 4096;

	void BM_UsdNodePool(benchmark::State &state) {
		// Allocated before the loop, so the table of pointers costs nothing in the timing.
		std::vector<void*> nodes(NumNodes);
		for(auto _ : state) {
			// The operator of the class is called directly, so no constructor runs and the
			// pointers are raw memory, to be released by the matching operator delete without a
			// destructor.
			for(void *&node : nodes) node = Usd::operator new(sizeof(Usd));
			benchmark::DoNotOptimize(nodes.data());
			// Nodes are released only after the full batch is allocated, so the pool has to hold
			// 4096 at once and cannot serve one slot over and over.
			for(void *node : nodes) Usd::operator delete(node);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumNodes);
	}

	void BM_UsdNodeNew(benchmark::State &state) {
		std::vector<void*> nodes(NumNodes);
		for(auto _ : state) {
			// The same size and order as in BM_UsdNodePool, but from the global operator, so the
			// two differ only in the allocator.
			for(void *&node : nodes) node = ::operator new(sizeof(Usd));
			benchmark::DoNotOptimize(nodes.data());
			for(void *node : nodes) ::operator delete(node);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumNodes);
	}

	// whole nodes: constructed and destroyed
	struct PlainNode {
		// Holds the Usd as a member and does not derive from it, so new PlainNode uses the global
		// operator new while the same Usd constructor runs. Deriving would inherit the operators
		// of Usd and measure the pool on both sides.
		PlainNode() : usd(Usd::TypePrimitive) {}
		Usd usd;
	};

	void BM_UsdNodeCreate(benchmark::State &state) {
		std::vector<Usd*> nodes(NumNodes);
		for(auto _ : state) {
			// Picks the operator new of Usd, and the delete below its operator delete, around the
			// constructor and destructor.
			for(Usd *&node : nodes) node = new Usd(Usd::TypePrimitive);
			benchmark::DoNotOptimize(nodes.data());
			for(Usd *node : nodes) delete node;
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumNodes);
	}

	void BM_UsdNodeCreateNew(benchmark::State &state) {
		std::vector<PlainNode*> nodes(NumNodes);
		for(auto _ : state) {
			for(PlainNode *&node : nodes) node = new PlainNode;
			benchmark::DoNotOptimize(nodes.data());
			for(PlainNode *node : nodes) delete node;
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumNodes);
	}

} // namespace

// The iteration count is fixed and small because one parse of this stage is long; the time is what
// run_pair reports for each iteration.
BENCHMARK(BM_UsdaParseTinyusdz)->Name("Usd/usda_parse/tinyusdz")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsdaParseThree)->Name("Usd/usda_parse/three")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsdcReadTinyusdz)->Name("Usd/usdc_read/tinyusdz")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsdMerge)->Name("Usd/merge_100000")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsdNodePool);
BENCHMARK(BM_UsdNodeNew);
BENCHMARK(BM_UsdNodeCreate);
BENCHMARK(BM_UsdNodeCreateNew);
// The names are those of the registered benchmarks, which are the function names here as these
// four set no Name.
NORVANE_BENCH_RATIO("BM_UsdNodePool", "BM_UsdNodeNew");
NORVANE_BENCH_RATIO("BM_UsdNodeCreate", "BM_UsdNodeCreateNew");
