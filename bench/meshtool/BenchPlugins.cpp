// meshtool's plug-in streams beside their peers on the same input, one thread
// each: Draco decoding of a 512 x 512 grid (the decoder library that
// draco_decoder runs, without its OBJ writing), a binary Gmsh 4.1 file of
// about 1M tetrahedra (meshio's read, timed by the script itself), and WebP
// decoding and encoding of a 1024 x 1024 picture (the libwebp calls of dwebp
// and cwebp). -height on a 4096 x 4096 16-bit image has no peer. "ratio" is
// our time divided by the peer's.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchPeer.h>

#include <core/NorvaneBlob.h>
#include <core/NorvaneLog.h>
#include <format/NorvaneImage.h>
#include <format/NorvaneMesh.h>

#include "MeshTool.h"
#include "Plugins.h"

#if MESHTOOL_DRACO
	#include <draco/compression/decode.h>
	#include <draco/compression/encode.h>
	#include <draco/mesh/mesh.h>
#endif
#if MESHTOOL_WEBP
	#include <webp/decode.h>
	#include <webp/encode.h>
#endif

using namespace Norvane;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::report;
	using NorvaneBench::seconds;

	// Runs meshtool's code and a peer library one after the other on generated input, and splits
	// each iteration into our time and the peer's. Inputs are built on first use and, apart from
	// the WebP bytes, kept in function-local statics; the Gmsh and height inputs are files whose
	// names carry the process id, so two runs at once do not share them. In the paired benchmarks
	// both parts are summed over the loop and handed to report, while the iteration time is their
	// sum. An empty vector or path from an input builder means failure, and the benchmark then
	// skips itself. A static object removes the files at exit.
	std::string temp_path(const char *name) {
		// An unset and an empty TMPDIR both fall back to /tmp; without the second test an empty
		// one would put the files in the root directory.
		std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
		return dir + "/NorvaneBench" + name + "." + std::to_string(getpid());
	}

#if MESHTOOL_DRACO

	constexpr uint32_t DracoSide = 512;

	// The lambda runs on the first call, so the mesh is encoded once and outside the timed loop.
	// An encoding error gives an empty vector, which BM_DracoDecode checks for.
	const std::vector<uint8_t> &draco_input() {
		static const std::vector<uint8_t> bytes = [] {
			draco::Mesh mesh;
			uint32_t num_points = DracoSide * DracoSide;
			mesh.set_num_points(num_points);
			draco::GeometryAttribute info;
			// Three 32-bit floats per position, hence the stride of 12 bytes.
			info.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, 12, 0);
			// The identity mapping makes a point's index the index of its value too, so the loop
			// below can write values by grid position and the faces can use the same numbers.
			draco::PointAttribute *position = mesh.attribute(mesh.AddAttribute(info, true, num_points));
			for(uint32_t y = 0; y < DracoSide; y++) {
				for(uint32_t x = 0; x < DracoSide; x++) {
					float p[3] = { (float)x, (float)y, std::sin(x * 0.05f) * std::cos(y * 0.07f) * 10.0f };
					position->SetAttributeValue(draco::AttributeValueIndex(y * DracoSide + x), p);
				}
			}
			for(uint32_t y = 0; y + 1 < DracoSide; y++) {
				for(uint32_t x = 0; x + 1 < DracoSide; x++) {
					uint32_t i = y * DracoSide + x;
					// Two triangles per cell share the diagonal from i to i + DracoSide + 1 and
					// have the same winding. For x = 3, y = 2, i is 1027 and the triangles are
					// (1027, 1028, 1540) and (1027, 1540, 1539); the grid has 511 * 511 * 2 =
					// 522242 of them.
					mesh.AddFace({ draco::PointIndex(i), draco::PointIndex(i + 1), draco::PointIndex(i + DracoSide + 1) });
					mesh.AddFace({ draco::PointIndex(i), draco::PointIndex(i + DracoSide + 1), draco::PointIndex(i + DracoSide) });
				}
			}
			draco::Encoder encoder;
			encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
			draco::EncoderBuffer buffer;
			if(!encoder.EncodeMeshToBuffer(mesh, &buffer).ok()) return std::vector<uint8_t>();
			// The bytes are copied out because the encoder's buffer ends with the lambda.
			return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
		}();
		return bytes;
	}

	// t1 ends our decode and starts the peer's, so each iteration decodes the same bytes twice.
	// The throughput count given to report is in points, 512 * 512 = 262144, not in triangles.
	void BM_DracoDecode(benchmark::State &state) {
		const std::vector<uint8_t> &bytes = draco_input();
		if(bytes.empty()) {
			state.SkipWithError("no input");
			return;
		}
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			Blob blob(bytes.data(), bytes.size());
			Mesh mesh;
			bool ret = MeshTool::plugin_drc.load(blob, mesh, Mesh::FlagNone, nullptr);
			auto t1 = Clock::now();
			draco::DecoderBuffer buffer;
			buffer.Init((const char*)bytes.data(), bytes.size());
			draco::Decoder decoder;
			auto result = decoder.DecodeMeshFromBuffer(&buffer);
			auto t2 = Clock::now();
			// Checked after t2, so the test is in neither time, and a failed decode on either side
			// drops the whole result instead of giving a ratio.
			if(!ret || !result.ok()) {
				state.SkipWithError("decode failed");
				return;
			}
			ours += seconds(t0, t1);
			peer += seconds(t1, t2);
			state.SetIterationTime(seconds(t0, t2));
		}
		report(state, ours, peer, (int64_t)DracoSide * DracoSide);
	}

#endif

	// a binary 4.1 file of 60^3 nodes and five tetrahedra in each of the 59^3 cubes
	constexpr uint32_t GmshSide = 60;
	// 59 * 59 * 59 * 5 = 1026895, which the loader's result and meshio's are both checked against.
	constexpr uint32_t GmshTetrahedra = (GmshSide - 1) * (GmshSide - 1) * (GmshSide - 1) * 5;

	// Writes the file once, in the byte order and layout of the running machine, and returns its
	// path, or an empty string if it cannot be opened.
	const std::string &gmsh_input() {
		static const std::string path = [] {
			std::string ret = temp_path("Gmsh") + ".msh";
			FILE *file = fopen(ret.c_str(), "wb");
			if(file == nullptr) return std::string();
			auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, file); };
			auto u64 = [&](uint64_t v) { fwrite(&v, 8, 1, file); };
			uint64_t num_nodes = (uint64_t)GmshSide * GmshSide * GmshSide;
			fputs("$MeshFormat\n4.1 1 8\n", file);
			// The integer 1 in binary lets a reader detect the byte order of the file.
			u32(1);
			fputs("\n$EndMeshFormat\n$Nodes\n", file);
			// One block holding all nodes, with tags from 1 to num_nodes. The comma operator
			// evaluates from left to right, so the fields reach the file in the order written
			// here.
			u64(1), u64(num_nodes), u64(1), u64(num_nodes);
			u32(3), u32(1), u32(0), u64(num_nodes);
			// In a block the tags of all nodes come first and the coordinates follow, so this loop
			// cannot be merged with the next one.
			for(uint64_t i = 0; i < num_nodes; i++) u64(i + 1);
			for(uint32_t z = 0; z < GmshSide; z++) {
				for(uint32_t y = 0; y < GmshSide; y++) {
					for(uint32_t x = 0; x < GmshSide; x++) {
						double p[3] = { (double)x, (double)y, (double)z };
						fwrite(p, 8, 3, file);
					}
				}
			}
			fputs("\n$EndNodes\n$Elements\n", file);
			u64(1), u64(GmshTetrahedra), u64(1), u64(GmshTetrahedra);
			u32(3), u32(1), u32(4), u64(GmshTetrahedra);
			// Must match the order in which the coordinates were written, x fastest and z slowest,
			// plus 1 as tags start at 1. For x = 1, y = 2, z = 3 it gives (3 * 60 + 2) * 60 + 1 +
			// 1 = 10922.
			auto node = [](uint32_t x, uint32_t y, uint32_t z) { return (uint64_t)(z * GmshSide + y) * GmshSide + x + 1; };
			uint64_t tag = 1;
			for(uint32_t z = 0; z + 1 < GmshSide; z++) {
				for(uint32_t y = 0; y + 1 < GmshSide; y++) {
					for(uint32_t x = 0; x + 1 < GmshSide; x++) {
						uint64_t c[8];
						// The bits of k pick the corner: bit 0 steps in x, bit 1 in y and bit 2 in
						// z, so k = 5 is (x + 1, y, z + 1).
						for(uint32_t k = 0; k < 8; k++) c[k] = node(x + (k & 1), y + ((k >> 1) & 1), z + (k >> 2));
						// The first four cut off corners 0, 3, 5 and 6, each with its three
						// neighbours along the cube's edges; the last is the middle piece left
						// between 1, 2, 4 and 7.
						const uint32_t tets[5][4] = { { 0, 1, 2, 4 }, { 1, 3, 2, 7 }, { 1, 4, 5, 7 }, { 2, 4, 7, 6 }, { 1, 2, 4, 7 } };
						for(const auto &t : tets) {
							u64(tag++);
							for(uint32_t k : t) u64(c[k]);
						}
					}
				}
			}
			fputs("\n$EndElements\n", file);
			fclose(file);
			return ret;
		}();
		return path;
	}

	// seconds of meshio's read of the file, 0 when it cannot run
	double meshio_seconds(const std::string &path) {
		// The script stands in single quotes for the shell, so its own strings need double quotes.
		// It takes the time around meshio.read itself and prints the tetrahedron count before the
		// seconds, the order fscanf expects.
		std::string command = "/usr/bin/python3 -c '"
			"import sys, time\n"
			"import meshio\n"
			"t = time.perf_counter()\n"
			"mesh = meshio.read(sys.argv[1])\n"
			"t = time.perf_counter() - t\n"
			"print(sum(len(c.data) for c in mesh.cells if c.type == \"tetra\"), t)\n"
			"' '" + path + "' 2>/dev/null";
		FILE *pipe = popen(command.c_str(), "r");
		if(pipe == nullptr) return 0.0;
		unsigned long tetrahedra = 0;
		double ret = 0.0;
		if(fscanf(pipe, "%lu %lf", &tetrahedra, &ret) != 2) ret = 0.0;
		// pclose stands first in the condition so that the child is waited for whatever was read.
		// A failed exit or a wrong tetrahedron count discards the time.
		if(pclose(pipe) != 0 || tetrahedra != GmshTetrahedra) ret = 0.0;
		return ret;
	}

	// Our load is timed here, the peer's inside its own process. A peer that cannot run adds 0 and
	// does not stop the benchmark.
	void BM_GmshLoad(benchmark::State &state) {
		const std::string &path = gmsh_input();
		if(path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			Mesh mesh;
			bool ret = mesh.load(path.c_str());
			auto t1 = Clock::now();
			// Four indices per tetrahedron, so 4107580 are expected; a partly read file counts as
			// a failure.
			if(!ret || mesh.getGeometry(0).getIndices(MeshIndices::TypeTetrahedron).getSize() != GmshTetrahedra * 4) {
				state.SkipWithError("load failed");
				return;
			}
			double p = meshio_seconds(path);
			ours += seconds(t0, t1);
			peer += p;
			// The sum uses the script's own figure, which keeps the start of Python and its
			// imports out of the iteration time.
			state.SetIterationTime(seconds(t0, t1) + p);
		}
		report(state, ours, peer, GmshTetrahedra);
	}

#if MESHTOOL_WEBP

	constexpr uint32_t WebPSide = 1024;

	// A smooth picture whose channels stay within 8 bits: x / 4 ends at 255, the green wave runs
	// between 28 and 228, and 1023 * 1023 >> 12 is 255.
	const Image &webp_picture() {
		static const Image image = [] {
			Image ret;
			ret.create2D(FormatRGBu8n, WebPSide, WebPSide);
			uint8_t *data = ret.getData();
			for(uint32_t y = 0; y < WebPSide; y++) {
				for(uint32_t x = 0; x < WebPSide; x++) {
					uint8_t *p = data + ((size_t)y * WebPSide + x) * 3;
					p[0] = (uint8_t)(x / 4);
					p[1] = (uint8_t)(128.0 + 100.0 * std::sin(x * 0.02) * std::cos(y * 0.03));
					p[2] = (uint8_t)((x * y) >> 12);
				}
			}
			return ret;
		}();
		return image;
	}

	void BM_WebPSave(benchmark::State &state) {
		const Image &image = webp_picture();
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			Blob blob;
			bool ret = MeshTool::plugin_webp.save(blob, image, Image::FlagNone, 75);
			auto t1 = Clock::now();
			uint8_t *output = nullptr;
			// The stride of 3072 bytes takes the rows as packed without padding, the same layout
			// webp_picture wrote.
			size_t size = WebPEncodeRGB(image.getData(), (int)WebPSide, (int)WebPSide, (int)WebPSide * 3, 75.0f, &output);
			auto t2 = Clock::now();
			// Freed after t2, so the release is not timed, and before the check, so the error
			// return does not skip it.
			WebPFree(output);
			if(!ret || size == 0) {
				state.SkipWithError("encode failed");
				return;
			}
			ours += seconds(t0, t1);
			peer += seconds(t1, t2);
			state.SetIterationTime(seconds(t0, t2));
		}
		report(state, ours, peer, (int64_t)WebPSide * WebPSide);
	}

	// The input is made by our own encoder at quality 75, so both decoders read the same bytes.
	// The peer's pixel buffer is allocated once before the loop, while our time includes creating
	// the Blob and the Image.
	void BM_WebPLoad(benchmark::State &state) {
		Blob encoded;
		if(!MeshTool::plugin_webp.save(encoded, webp_picture(), Image::FlagNone, 75)) {
			state.SkipWithError("no input");
			return;
		}
		std::vector<uint8_t> bytes(encoded.getData(), encoded.getData() + encoded.getSize());
		std::vector<uint8_t> pixels((size_t)WebPSide * WebPSide * 3);
		double ours = 0.0, peer = 0.0;
		for(auto _ : state) {
			auto t0 = Clock::now();
			Blob blob(bytes.data(), bytes.size());
			Image image;
			bool ret = MeshTool::plugin_webp.load(blob, image, Image::FlagNone, 0, nullptr);
			auto t1 = Clock::now();
			uint8_t *out = WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), (int)WebPSide * 3);
			auto t2 = Clock::now();
			if(!ret || out == nullptr) {
				state.SkipWithError("decode failed");
				return;
			}
			ours += seconds(t0, t1);
			peer += seconds(t1, t2);
			state.SetIterationTime(seconds(t0, t2));
		}
		report(state, ours, peer, (int64_t)WebPSide * WebPSide);
	}

#endif

	// Times the whole command through MeshTool::run, in process. With no peer there is no manual
	// time, and the library's own clock measures the loop.
	void BM_Height(benchmark::State &state) {
		static const std::string path = [] {
			Image image;
			image.create2D(FormatRu16n, 4096, 4096);
			uint16_t *data = (uint16_t*)image.getData();
			for(uint32_t y = 0; y < 4096; y++) {
				// The samples stay between 2768 and 62768, inside the 16-bit range, so the cast
				// does not wrap.
				for(uint32_t x = 0; x < 4096; x++) data[(size_t)y * 4096 + x] = (uint16_t)(32768.0 + 30000.0 * std::sin(x * 0.01) * std::cos(y * 0.013));
			}
			std::string ret = temp_path("Height") + ".png";
			return image.save(ret.c_str()) ? ret : std::string();
		}();
		if(path.empty()) {
			state.SkipWithError("no input");
			return;
		}
		// Declared before settings, which keeps a pointer to it, and alive until the last run has
		// returned.
		Async async;
		async.init(1);
		MeshTool::Settings settings;
		settings.async = &async;
		const char *argv[] = { "meshtool", "-height", path.c_str(), "1", "100" };
		for(auto _ : state) {
			if(MeshTool::run(5, argv, settings) != 0) {
				state.SkipWithError("-height failed");
				return;
			}
		}
		state.SetItemsProcessed((int64_t)state.iterations() * 4096 * 4096);
	}

	// Constructed before main, so its destructor runs after those of the path strings, which are
	// created later. It therefore builds the names again with temp_path instead of reading them.
	// Removing a file that was not written just fails, and the result is ignored.
	struct Cleanup {
		~Cleanup() {
			unlink((temp_path("Gmsh") + ".msh").c_str());
			unlink((temp_path("Height") + ".png").c_str());
		}
	} cleanup;

} // namespace

#if MESHTOOL_DRACO
// UseManualTime makes the library take the value from SetIterationTime. The printed time thus
// covers both sides together, and the split is left to report.
BENCHMARK(BM_DracoDecode)->Name("MeshStreamDRC/decode/draco")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_GmshLoad)->Name("MeshStreamGMSH/load41/meshio")->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
#if MESHTOOL_WEBP
BENCHMARK(BM_WebPLoad)->Name("ImageStreamWEBP/load/libwebp")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WebPSave)->Name("ImageStreamWEBP/save/libwebp")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_Height)->Name("meshtool/height/4096")->Iterations(2)->Unit(benchmark::kMillisecond);
