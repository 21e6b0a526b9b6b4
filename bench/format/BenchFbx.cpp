// FBX documents of a grid of about one million triangles: the ASCII file
// is the peer's own text export of a PLY grid written here (made once into
// the temporary directory), the binary file our save of its tree. Our text
// parse beside the peer's import of the same bytes without post-processing
// (the peer also builds its scene, we only the document), our compressed
// save beside zlib compress2 of the same arrays, and our binary load alone:
// the peer reads no binary of a text tree (its 64-bit integers) and its own
// binary export does not load. The last benchmark prints the ratios, our
// time / the peer's, on one thread.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <zlib.h>


#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/PelkFbx.h>

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	std::string read_file(const std::string &path) {
		std::string ret;
		FILE *file = fopen(path.c_str(), "rb");
		if(file == nullptr) return ret;
		char buffer[65536];
		size_t size;
		while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.append(buffer, size);
		fclose(file);
		return ret;
	}

	// binary PLY grid of 1001 x 501 vertices and 1000000 triangles
	bool write_grid(const std::string &path) {
		const uint32_t w = 1001, h = 501;
		FILE *file = fopen(path.c_str(), "wb");
		if(file == nullptr) return false;
		fprintf(file, "ply\nformat binary_little_endian 1.0\nelement vertex %u\nproperty float x\nproperty float y\nproperty float z\n"
			"element face %u\nproperty list uchar int vertex_indices\nend_header\n", w * h, (w - 1) * (h - 1) * 2);
		for(uint32_t y = 0; y < h; y++) {
			for(uint32_t x = 0; x < w; x++) {
				float v[3] = { (float)x * 0.01f, (float)y * 0.01f, (float)((x * y) % 7) * 0.001f };
				fwrite(v, sizeof(v), 1, file);
			}
		}
		for(uint32_t y = 0; y + 1 < h; y++) {
			for(uint32_t x = 0; x + 1 < w; x++) {
				int32_t a = (int32_t)(y * w + x), b = a + 1, c = a + (int32_t)w, d = c + 1;
				uint8_t n = 3;
				fwrite(&n, 1, 1, file);
				int32_t t0[3] = { a, b, c };
				fwrite(t0, sizeof(t0), 1, file);
				fwrite(&n, 1, 1, file);
				int32_t t1[3] = { b, d, c };
				fwrite(t1, sizeof(t1), 1, file);
			}
		}
		return (fclose(file) == 0);
	}

	/// The ASCII text of the grid, empty when the peer's exporter is missing.
	const std::string &ascii_text() {
		static const std::string text = []() {
			std::string dir = (getenv("TMPDIR") && getenv("TMPDIR")[0]) ? getenv("TMPDIR") : "/tmp";
			std::string fbx = dir + "/NorvaneBenchFbx.fbx";
			std::string ret = read_file(fbx);
			if(!ret.empty()) return ret;
			std::string ply = dir + "/NorvaneBenchFbx.ply";
			if(!write_grid(ply)) return ret;
			std::string command = "assimp export '" + ply + "' '" + fbx + "' -ffbxa > /dev/null 2>&1";
			if(system(command.c_str()) == 0) ret = read_file(fbx);
			unlink(ply.c_str());
			return ret;
		}();
		return text;
	}

	/// Our binary save of the ASCII tree.
	const std::string &binary_bytes() {
		static const std::string bytes = []() {
			std::string ret;
			Fbx fbx;
			if(ascii_text().empty() || !fbx.create(ascii_text().c_str(), ascii_text().size())) return ret;
			Blob blob;
			if(fbx.save(blob, true)) ret.assign((const char*)blob.getData(), blob.getSize());
			return ret;
		}();
		return bytes;
	}

	// seconds per iteration of the benchmarks, kept for the ratios
	double ours_text = 0.0, peer_text = 0.0;
	double ours_save = 0.0, peer_save = 0.0;

	double seconds() {
		return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	void BM_FbxTextParse(benchmark::State &state) {
		const std::string &text = ascii_text();
		if(text.empty()) {
			state.SkipWithError("no input");
			return;
		}
		double begin = seconds();
		for(auto _ : state) {
			Fbx fbx;
			benchmark::DoNotOptimize(fbx.create(text.c_str(), text.size()));
		}
		ours_text = (seconds() - begin) / (double)state.iterations();
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
	}
	BENCHMARK(BM_FbxTextParse)->Unit(benchmark::kMillisecond);

	void BM_FbxBinaryLoad(benchmark::State &state) {
		const std::string &bytes = binary_bytes();
		if(bytes.empty()) {
			state.SkipWithError("no input");
			return;
		}
		for(auto _ : state) {
			Source source((const uint8_t*)bytes.data(), bytes.size());
			Fbx fbx;
			benchmark::DoNotOptimize(fbx.load(source));
			// arrays are decoded when read: read the large ones as the scene reader would
			Array<double> vertices;
			Array<int32_t> indices;
			const Fbx *objects = fbx.getChild("Objects");
			for(const Fbx *node : (objects) ? objects->getChildren() : fbx.getChildren()) {
				node->getPropertyArray("Vertices", 0, vertices);
				node->getPropertyArray("PolygonVertexIndex", 0, indices);
			}
			benchmark::DoNotOptimize(vertices.size() + indices.size());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
	}
	BENCHMARK(BM_FbxBinaryLoad)->Unit(benchmark::kMillisecond);

	// the raw bytes of every array of the document
	std::vector<std::string> arrays_of(const Fbx &root) {
		std::vector<std::string> ret;
		std::vector<const Fbx*> stack = { &root };
		while(!stack.empty()) {
			const Fbx *node = stack.back();
			stack.pop_back();
			for(uint32_t i = 0; i < node->getNumProperties(); i++) {
				if(!node->isPropertyArray(i)) continue;
				const Fbx::Property &property = node->getProperty(i);
				ret.emplace_back((const char*)property.data.get(), property.data.size());
			}
			for(const Fbx *child : node->getChildren()) stack.push_back(child);
		}
		return ret;
	}

	void BM_FbxSaveCompressed(benchmark::State &state) {
		Fbx fbx;
		if(ascii_text().empty() || !fbx.create(ascii_text().c_str(), ascii_text().size())) {
			state.SkipWithError("no input");
			return;
		}
		double begin = seconds();
		size_t size = 0;
		for(auto _ : state) {
			Blob blob;
			benchmark::DoNotOptimize(fbx.save(blob, true));
			size = blob.getSize();
		}
		ours_save = (seconds() - begin) / (double)state.iterations();
		state.counters["bytes"] = (double)size;
	}
	BENCHMARK(BM_FbxSaveCompressed)->Unit(benchmark::kMillisecond);

	void BM_ZlibCompressArrays(benchmark::State &state) {
		Fbx fbx;
		if(ascii_text().empty() || !fbx.create(ascii_text().c_str(), ascii_text().size())) {
			state.SkipWithError("no input");
			return;
		}
		std::vector<std::string> arrays = arrays_of(fbx);
		std::vector<uint8_t> buffer;
		double begin = seconds();
		size_t size = 0;
		for(auto _ : state) {
			size = 0;
			for(const std::string &array : arrays) {
				uLongf length = compressBound(array.size());
				if(buffer.size() < length) buffer.resize(length);
				compress2(buffer.data(), &length, (const Bytef*)array.data(), array.size(), Z_DEFAULT_COMPRESSION);
				size += length;
			}
			benchmark::DoNotOptimize(size);
		}
		peer_save = (seconds() - begin) / (double)state.iterations();
		state.counters["bytes"] = (double)size;
	}
	BENCHMARK(BM_ZlibCompressArrays)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_ASSIMP
	double peer_import(benchmark::State &state, const std::string &bytes) {
		double begin = seconds();
		for(auto _ : state) {
			const aiScene *scene = aiImportFileFromMemory(bytes.data(), (unsigned int)bytes.size(), 0, "fbx");
			if(scene == nullptr) {
				state.SkipWithError("peer import failed");
				return 0.0;
			}
			benchmark::DoNotOptimize(scene->mNumMeshes);
			aiReleaseImport(scene);
		}
		state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
		return (seconds() - begin) / (double)state.iterations();
	}

	void BM_PeerTextImport(benchmark::State &state) {
		if(ascii_text().empty()) {
			state.SkipWithError("no input");
			return;
		}
		peer_text = peer_import(state, ascii_text());
	}
	BENCHMARK(BM_PeerTextImport)->Unit(benchmark::kMillisecond);
#endif

	void BM_FbxRatios(benchmark::State &state) {
		for(auto _ : state) benchmark::DoNotOptimize(ours_text);
		auto ratio = [&](const char *name, double ours, double peer) {
			if(ours > 0.0 && peer > 0.0) state.counters[name] = ours / peer;
		};
		ratio("text/peer", ours_text, peer_text);
		ratio("save/zlib", ours_save, peer_save);
	}
	BENCHMARK(BM_FbxRatios)->Iterations(1);

} // namespace
