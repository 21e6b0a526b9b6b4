// USD: a generated stage of one grid mesh of 1000000 triangles (1001 x 501
// points), saved by our text writer and turned into crate twins by the
// project's fixture writer (tests/tools/usdc_writer.py), loaded into the mesh
// model beside tinyusdz's mesh extraction (its render scene) and three's
// USDLoader. The peers run under node (tests/tools/usd/mesh.mjs --time), one
// process per input whose own timing excludes start-up: indicative only. The
// crate twins differ by peer: tinyusdz reads the 0.4.0 one (its reading of
// compressed integers differs), three the 0.8.0 one. Also our text save in MB/s
// beside our parse of the text saved. One thread; "ratio" is ours / the peer's.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchPeer.h>
#include <BenchRatio.h>

#include <core/PelkBlob.h>
#include <format/PelkUsd.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	// 1000 * 500 cells of two triangles give 1000000 triangles over 501501 points.
	constexpr uint32_t Width = 1001;
	constexpr uint32_t Height = 501;
	constexpr uint32_t NumTriangles = (Width - 1) * (Height - 1) * 2;

	// One node with one geometry that carries only positions. Input::crate() reads it back as
	// attribute 0 of geometry 0, so positions must remain the first attribute. It is built once
	// and kept until the process ends.
	const Mesh &grid_mesh() {
		static const Mesh *mesh = []() {
			Mesh *ret = new Mesh();
			ret->setBasis(Mesh::BasisZUpRight);
			MeshNode *node = new MeshNode(ret, "grid");
			MeshGeometry *geometry = new MeshGeometry(ret, "grid");
			node->addGeometry(geometry);
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, NumTriangles * 3);
			// The loops write straight into the index storage without a bounds check: 500000 cells
			// of 6 entries fill its 3000000 places exactly.
			uint32_t *index = (uint32_t*)indices->getData();
			for(uint32_t y = 0; y + 1 < Height; y++) {
				for(uint32_t x = 0; x + 1 < Width; x++) {
					// The first cell has a = 0, b = 1, c = 1001, d = 1002 and gives triangles 0 1
					// 1001 and 1 1002 1001.
					uint32_t a = y * Width + x, b = a + 1, c = a + Width, d = c + 1;
					*index++ = a; *index++ = b; *index++ = c;
					*index++ = b; *index++ = d; *index++ = c;
				}
			}
			MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, Width * Height);
			for(uint32_t y = 0; y < Height; y++) {
				for(uint32_t x = 0; x < Width; x++) {
					position->set<Vector3f>(y * Width + x, Vector3f((float)x * 0.01f, (float)y * 0.01f, (float)((x * y) % 7) * 0.001f));
				}
			}
			// Attached together with its indices, which is how crate() can reach them through the
			// attribute.
			geometry->addAttribute(position, indices);
			return ret;
		}();
		return *mesh;
	}

	// The process id separates runs that overlap, and the name comes last so that it supplies the
	// file's extension, as in "4.usdc".
	std::string temp_path(const char *name) {
		std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
		return dir + "/NorvaneBenchUSD." + std::to_string(getpid()) + "." + name;
	}

	// the text written by our writer, and its crate twins written from it
	struct Input {
		// An empty path means that this form of the input could not be made. load() then skips the
		// benchmark, and the destructor has nothing to remove for it.
		std::string usda;
		std::string usdc4;
		std::string usdc8;
		Blob text;

		Input() : text("grid.usda") {
			// When the save fails, the three paths are left empty.
			if(!grid_mesh().save(text)) return;
			usda = temp_path("usda");
			FILE *file = fopen(usda.c_str(), "wb");
			if(file == nullptr || fwrite(text.getData(), 1, text.getSize(), file) != text.getSize() || fclose(file) != 0) usda.clear();
			// These calls happen while the static in input() is still being constructed, so
			// crate() has to take the mesh from grid_mesh() and must not call input().
			usdc4 = crate("0.4.0", "peer", "4.usdc");
			usdc8 = crate("0.8.0", "plain peer", "8.usdc");
		}
		~Input() {
			for(const std::string *path : { &usda, &usdc4, &usdc8 }) {
				if(!path->empty()) unlink(path->c_str());
			}
		}

		// the writer's description of the grid's stage
		std::string crate(const char *version, const char *options, const char *suffix) {
			const Mesh &mesh = grid_mesh();
			const MeshGeometry *geometry = mesh.getGeometry(0);
			const MeshAttribute *position = geometry->getAttribute(0);
			const MeshIndices *indices = position->getIndices();
			// The JSON is assembled by appending text. This opens the root and its "grid" child
			// and leaves both "children" lists open for the attributes added below.
			std::string json = std::string("{\"version\": \"") + version + "\", \"root\": {\"name\": \"\", \"spec\": 7, \"fields\": [[\"upAxis\", {\"type\": 11, \"value\": \"Z\"}]], \"children\": ["
				"{\"name\": \"grid\", \"spec\": 6, \"fields\": [[\"typeName\", {\"type\": 11, \"value\": \"Mesh\"}], [\"specifier\", {\"type\": 42, \"value\": 0}]], \"children\": [";
			// Appends one array property. The compress argument is a piece of JSON that brings its
			// own leading comma, or is empty. Commas between properties are left to the caller.
			auto attribute = [&](const char *name, const char *type, uint32_t value_type, const char *compress, const std::string &values) {
				json += std::string("{\"name\": \"") + name + "\", \"spec\": 1, \"property\": true, \"fields\": [[\"typeName\", {\"type\": 11, \"value\": \"" + type + "\"}], "
					"[\"default\", {\"type\": " + std::to_string(value_type) + ", \"array\": true" + compress + ", \"value\": [" + values + "]}]], \"children\": []}";
			};
			std::string values;
			// One corner count per face, so a million times 3.
			for(uint32_t i = 0; i < NumTriangles; i++) values += (i) ? ", 3" : "3";
			attribute("faceVertexCounts", "int[]", 3, ", \"compress\": true", values);
			json += ", ";
			values.clear();
			for(uint32_t i = 0; i < indices->getSize(); i++) {
				if(i) values += ", ";
				values += std::to_string(indices->get(i));
			}
			attribute("faceVertexIndices", "int[]", 3, ", \"compress\": true", values);
			json += ", ";
			values.clear();
			// Three floats of at most 15 characters plus separators come to 51, so 64 bytes leave
			// room for the terminator.
			char buffer[64];
			for(uint32_t i = 0; i < position->getSize(); i++) {
				const Vector3f &p = position->get<Vector3f>(i);
				// Nine significant digits are enough to bring a 32-bit float back exactly.
				snprintf(buffer, sizeof(buffer), "%s%.9g, %.9g, %.9g", (i) ? ", " : "", p.x, p.y, p.z);
				values += buffer;
			}
			attribute("points", "point3f[]", 24, "", values);
			// Closes the attribute list and the grid, then the root's list and the root, then the
			// outer object.
			json += "]}]}}";

			// Both crate() calls use this same name, which works because each one deletes the file
			// before it returns.
			std::string json_path = temp_path("json");
			std::string path = temp_path(suffix);
			FILE *file = fopen(json_path.c_str(), "wb");
			bool ok = (file && fwrite(json.data(), 1, json.size(), file) == json.size());
			// A close that fails counts as a failed write, so the script does not run on a
			// truncated description.
			if(file && fclose(file) != 0) ok = false;
			if(ok) {
				// The paths are quoted but the options are not, so "plain peer" reaches the script
				// as two arguments.
				std::string command = "/usr/bin/python3 '" NORVANE_SOURCE_DIR "/tests/tools/usdc_writer.py' '" + json_path + "' '" + path + "' " + options + " >/dev/null 2>&1";
				ok = (system(command.c_str()) == 0);
			}
			unlink(json_path.c_str());
			if(!ok) {
				// The script may have left a partial file behind. It is deleted here because the
				// empty path returned hides it from the destructor.
				unlink(path.c_str());
				return std::string();
			}
			return path;
		}
	};

	// The first call writes the text and runs the Python script twice. It happens outside the
	// timed loops.
	const Input &input() {
		static const Input ret;
		return ret;
	}

	struct PeerTimes {
		double tinyusdz = 0.0;
		double three = 0.0;
	};

	// seconds per load of each peer, 0 where it fails or node is missing
	PeerTimes peer_seconds(const std::string &path) {
		// Both times start at 0, so each early return reports that no peer result exists.
		PeerTimes ret;
		if(path.empty()) return ret;
		std::string command = "node '" NORVANE_SOURCE_DIR "/tests/tools/usd/mesh.mjs' --time 2 '" + path + "' 2>/dev/null";
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return ret;
		char line[4096] = {};
		bool read = (fgets(line, sizeof(line), pipe) != nullptr);
		// pclose() is evaluated before the read flag, so the process is reaped even when it
		// printed nothing.
		if(pclose(pipe) != 0 || !read) return ret;
		// Finds the quoted key in the line and converts the number behind it from milliseconds to
		// seconds: "three":12.5 becomes 0.0125. A missing key gives 0.
		auto field = [&](const char *name) {
			const char *s = strstr(line, name);
			return (s) ? strtod(s + strlen(name), nullptr) / 1000.0 : 0.0;
		};
		ret.tinyusdz = field("\"tinyusdz\":");
		ret.three = field("\"three\":");
		return ret;
	}

	bool load_ours(const std::string &path, double &time) {
		Mesh mesh;
		auto t0 = Clock::now();
		bool ret = mesh.load(path.c_str());
		auto t1 = Clock::now();
		time = seconds(t0, t1);
		// Besides a successful load this asks for exactly one geometry with indices, so an empty
		// mesh does not pass as a fast load.
		return (ret && mesh.getNumGeometries() == 1 && mesh.getGeometry(0)->getNumIndices() > 0);
	}

	// ours in every iteration, the peer once (its own repeated timing)
	void load(benchmark::State &state, const std::string &path, bool three) {
		if(path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		// One node run times both peers, and the flag picks the figure this benchmark needs.
		PeerTimes times = peer_seconds(path);
		double peer_time = (three) ? times.three : times.tinyusdz;
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			double o = 0.0;
			if(!load_ours(path, o)) {
				state.SkipWithError("load failed");
				return;
			}
			ours += o;
			// The single peer time is added once per iteration so that both sums cover the same
			// number of loads. After two iterations, ours is o1 + o2 and the peer's is twice its
			// time.
			peer += peer_time;
			// Only our load counts as the iteration's time, since the peer does not run inside the
			// loop.
			state.SetIterationTime(o);
		}
		report(state, ours, peer, NumTriangles);
	}

	void BM_MeshUSDLoadTextTinyusdz(benchmark::State &state) { load(state, input().usda, false); }
	void BM_MeshUSDLoadTextThree(benchmark::State &state) { load(state, input().usda, true); }
	void BM_MeshUSDLoadCrateTinyusdz(benchmark::State &state) { load(state, input().usdc4, false); }
	void BM_MeshUSDLoadCrateThree(benchmark::State &state) { load(state, input().usdc8, true); }

	void BM_MeshUSDSave(benchmark::State &state) {
		const Mesh &mesh = grid_mesh();
		size_t size = 0;
		for(auto _ : state) {
			Blob blob("grid.usda");
			if(!mesh.save(blob)) {
				state.SkipWithError("save failed");
				return;
			}
			size = blob.getSize();
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)size);
	}

	void BM_MeshUSDParse(benchmark::State &state) {
		// The text kept in memory by Input, so no file is read. It is empty when the save in the
		// constructor failed.
		const Blob &text = input().text;
		if(text.getSize() == 0) {
			state.SkipWithError("no input");
			return;
		}
		for(auto _ : state) {
			// A new object per iteration, so freeing the parsed tree is timed along with the
			// parse.
			Usd usd;
			if(!usd.create((const char*)text.getData(), text.getSize())) {
				state.SkipWithError("parse failed");
				return;
			}
			benchmark::DoNotOptimize(usd.getNumChildren());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.getSize());
	}

} // namespace

// Manual time is needed for the SetIterationTime() call in load(). The save and parse benchmarks
// below use the library's own timer instead.
BENCHMARK(BM_MeshUSDLoadTextTinyusdz)->Name("MeshStreamUSD/load/usda/tinyusdz")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshUSDLoadTextThree)->Name("MeshStreamUSD/load/usda/three")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshUSDLoadCrateTinyusdz)->Name("MeshStreamUSD/load/usdc/tinyusdz")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshUSDLoadCrateThree)->Name("MeshStreamUSD/load/usdc/three")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshUSDSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshUSDParse)->Unit(benchmark::kMillisecond);
// Here the divisor is our own parser rather than a peer: the time to save the text over the time
// to parse it.
NORVANE_BENCH_RATIO("BM_MeshUSDSave", "BM_MeshUSDParse");
