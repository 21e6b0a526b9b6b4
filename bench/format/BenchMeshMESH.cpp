// The .mesh stream on a grid of 1001 x 501 vertices and 1000000 triangles
// (positions, normals and texture coordinates, 32-bit indices), in memory:
// our save and load beside fwrite and fread of the same arrays (the floor)
// and, when found, the peer writing and reading the grid as binary PLY. The
// benchmarks report the bytes written; the ratios are our time / the other's,
// on one thread.
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <format/stream/PelkMeshMESH.h>

#include "../BenchRatio.h"
#include "BenchNullStream.h"

#ifdef NORVANE_BENCH_ASSIMP
	#include <assimp/Exporter.hpp>
	#include <assimp/Importer.hpp>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	// 1000 x 500 cells of two triangles make 500000 * 6 = 3000000 indices over 1001 * 501 = 501501
	// vertices. Every array size below follows from these constants, so a change here resizes the
	// grid, the mesh, the floor buffer and the peer's scene together.
	constexpr uint32_t Width = 1001, Height = 501;
	constexpr uint32_t NumVertices = Width * Height;
	constexpr uint32_t NumIndices = (Width - 1) * (Height - 1) * 6;

	// Entry i of positions, normals and texcoords describes the same vertex, and indices refers to
	// all three by that one number.
	struct Grid {
		std::vector<Vector3f> positions, normals;
		std::vector<Vector2f> texcoords;
		std::vector<uint32_t> indices;
	};

	// Built on the first call and shared afterwards. The benchmarks call it ahead of their timed
	// loops, so the construction is not measured.
	const Grid &grid() {
		static const Grid ret = []() {
			Grid g;
			for(uint32_t y = 0; y < Height; y++) {
				for(uint32_t x = 0; x < Width; x++) {
					// The height cycles through seven values from 0 to 0.006, so the grid is not
					// flat.
					g.positions.push_back(Vector3f((float)x * 0.01f, (float)y * 0.01f, (float)((x * y) % 7) * 0.001f));
					g.normals.push_back(Vector3f(0.0f, (float)(x % 3) * 0.1f, 1.0f));
					// Dividing by the last column and row makes the range end exactly at 1: x =
					// 1000 gives 1000 / 1000.
					g.texcoords.push_back(Vector2f((float)x / (Width - 1), (float)y / (Height - 1)));
				}
			}
			// Stops one row and one column early, because each cell also reaches for the vertices
			// at x + 1 and y + 1.
			for(uint32_t y = 0; y + 1 < Height; y++) {
				for(uint32_t x = 0; x + 1 < Width; x++) {
					// The first cell has a = 0, b = 1, c = 1001, d = 1002 and gives triangles 0 1
					// 1001 and 1 1002 1001, which share the diagonal b-c and wind the same way.
					// The last cell ends at d = 501500, the last vertex.
					uint32_t a = y * Width + x, b = a + 1, c = a + Width, d = c + 1;
					for(uint32_t i : { a, b, c, b, d, c }) g.indices.push_back(i);
				}
			}
			return g;
		}();
		return ret;
	}

	// Wraps the arrays of grid() in one geometry. The mesh is created once and not deleted, so the
	// reference stays valid until the process ends.
	const Mesh &mesh() {
		static const Mesh *ret = []() {
			const Grid &g = grid();
			Mesh *m = new Mesh();
			m->setBasis(Mesh::BasisZUpRight);
			MeshGeometry *geometry = new MeshGeometry(m, "grid");
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, NumIndices);
			// The length comes from the destination, 3000000 * 4 bytes, so g.indices has to hold
			// at least NumIndices entries.
			memcpy(indices->getData(), g.indices.data(), indices->getBytes());
			geometry->addIndices(indices);
			MeshAttribute *positions = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, NumVertices);
			// Only a pointer is passed, so the array behind it must hold NumVertices elements laid
			// out as the attribute's format says. The same goes for the two calls below.
			positions->setData(g.positions.data());
			MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, NumVertices);
			normals->setData(g.normals.data());
			MeshAttribute *texcoords = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, NumVertices);
			texcoords->setData(g.texcoords.data());
			// All three attributes share one index array, which fits since a corner uses the same
			// number for its position, normal and texture coordinate.
			for(MeshAttribute *attribute : { positions, normals, texcoords }) geometry->addAttribute(attribute, indices);
			geometry->createBounds();
			return m;
		}();
		return *ret;
	}

	// One saved copy, made on first use, is the input of every load iteration. Fetching it before
	// the loop keeps the save out of the load's time.
	const Blob &saved() {
		static const Blob *ret = []() {
			Blob *blob = new Blob();
			mesh_stream_mesh.save(*blob, mesh(), Mesh::FlagNone);
			return blob;
		}();
		return *ret;
	}

	// 32 bytes per vertex and 4 per index: 501501 * 32 + 3000000 * 4 = 28048032. The floor
	// benchmarks size their buffers with it, so it must cover what their four fwrite calls
	// produce, with 12-byte Vector3f and 8-byte Vector2f.
	size_t array_bytes() {
		return (size_t)NumVertices * (12 + 12 + 8) + (size_t)NumIndices * 4;
	}

	void BM_MeshMESHSave(benchmark::State &state) {
		const Mesh &m = mesh();
		size_t size = 0;
		for(auto _ : state) {
			BenchFormat::NullStream stream;
			if(!mesh_stream_mesh.save(stream, m, Mesh::FlagNone)) state.SkipWithError("can't save");
			// Overwritten rather than summed, so the counter shows the bytes of one save whatever
			// the iteration count.
			size = stream.size;
		}
		state.counters["bytes"] = (double)size;
	}
	BENCHMARK(BM_MeshMESHSave)->Unit(benchmark::kMillisecond);

	void BM_MeshMESHLoad(benchmark::State &state) {
		const Blob &bytes = saved();
		for(auto _ : state) {
			// over the saved bytes, as a mapped file is read
			Source source(bytes.getData(), bytes.getSize());
			// Created and destroyed inside the loop, so freeing the loaded mesh is part of the
			// measured time.
			Mesh loaded;
			if(!mesh_stream_mesh.load(source, loaded, Mesh::FlagNone, nullptr)) state.SkipWithError("can't load");
		}
		state.counters["bytes"] = (double)bytes.getSize();
	}
	BENCHMARK(BM_MeshMESHLoad)->Unit(benchmark::kMillisecond);

	// the floor: the four arrays through stdio, into and out of memory
	void BM_MeshMESHSaveFloor(benchmark::State &state) {
		const Grid &g = grid();
		// Allocated once outside the loop. Each iteration reopens it from the start and overwrites
		// the same bytes.
		std::vector<char> buffer(array_bytes());
		for(auto _ : state) {
			FILE *file = fmemopen(buffer.data(), buffer.size(), "wb");
			fwrite(g.positions.data(), sizeof(Vector3f), g.positions.size(), file);
			fwrite(g.normals.data(), sizeof(Vector3f), g.normals.size(), file);
			fwrite(g.texcoords.data(), sizeof(Vector2f), g.texcoords.size(), file);
			fwrite(g.indices.data(), sizeof(uint32_t), g.indices.size(), file);
			// Closing flushes what stdio still buffers into the memory, so it belongs inside the
			// timed part.
			fclose(file);
			benchmark::DoNotOptimize(buffer.data());
		}
		state.counters["bytes"] = (double)array_bytes();
	}
	BENCHMARK(BM_MeshMESHSaveFloor)->Unit(benchmark::kMillisecond);

	void BM_MeshMESHLoadFloor(benchmark::State &state) {
		const Grid &g = grid();
		std::vector<char> buffer(array_bytes());
		FILE *out = fmemopen(buffer.data(), buffer.size(), "wb");
		fwrite(g.positions.data(), sizeof(Vector3f), g.positions.size(), out);
		fwrite(g.normals.data(), sizeof(Vector3f), g.normals.size(), out);
		fwrite(g.texcoords.data(), sizeof(Vector2f), g.texcoords.size(), out);
		fwrite(g.indices.data(), sizeof(uint32_t), g.indices.size(), out);
		// The close has to come before the loop: until the stream is flushed, the end of the
		// buffer may lack its data.
		fclose(out);
		for(auto _ : state) {
			FILE *file = fmemopen(buffer.data(), buffer.size(), "rb");
			// fresh arrays each time, as a load allocates its attributes
			std::vector<Vector3f> positions(NumVertices), normals(NumVertices);
			std::vector<Vector2f> texcoords(NumVertices);
			// The vector zero-fills its 12000000 bytes before fread overwrites them, and the
			// floor's time includes that.
			std::vector<uint32_t> indices(NumIndices);
			// The reads follow the order and element sizes of the writes above. After a short read
			// the && chain skips the remaining ones and the benchmark reports an error.
			bool ret = fread(positions.data(), sizeof(Vector3f), NumVertices, file) == NumVertices;
			ret = ret && fread(normals.data(), sizeof(Vector3f), NumVertices, file) == NumVertices;
			ret = ret && fread(texcoords.data(), sizeof(Vector2f), NumVertices, file) == NumVertices;
			ret = ret && fread(indices.data(), sizeof(uint32_t), NumIndices, file) == NumIndices;
			fclose(file);
			if(!ret) state.SkipWithError("can't read");
			benchmark::DoNotOptimize(indices.data());
		}
		state.counters["bytes"] = (double)array_bytes();
	}
	BENCHMARK(BM_MeshMESHLoadFloor)->Unit(benchmark::kMillisecond);

	NORVANE_BENCH_RATIO("BM_MeshMESHSave", "BM_MeshMESHSaveFloor");
	NORVANE_BENCH_RATIO("BM_MeshMESHLoad", "BM_MeshMESHLoadFloor");

#ifdef NORVANE_BENCH_ASSIMP

	// the grid as the peer's scene: one mesh, one material, one node
	aiScene *make_scene() {
		const Grid &g = grid();
		// The scene's destructor frees its meshes, materials and nodes, so everything hung on it
		// here is allocated with new or new[] to match.
		aiScene *scene = new aiScene();
		scene->mRootNode = new aiNode();
		scene->mRootNode->mNumMeshes = 1;
		// The node refers to meshes by their index in scene->mMeshes, so 0 is the single mesh
		// added below.
		scene->mRootNode->mMeshes = new unsigned int[1] { 0 };
		scene->mNumMaterials = 1;
		scene->mMaterials = new aiMaterial*[1] { new aiMaterial() };
		aiMesh *m = new aiMesh();
		scene->mNumMeshes = 1;
		scene->mMeshes = new aiMesh*[1] { m };
		m->mMaterialIndex = 0;
		m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
		m->mNumVertices = NumVertices;
		m->mVertices = new aiVector3D[NumVertices];
		m->mNormals = new aiVector3D[NumVertices];
		m->mTextureCoords[0] = new aiVector3D[NumVertices];
		// The peer stores texture coordinates as three floats. This marks two as meaningful, and
		// the third is set to 0.
		m->mNumUVComponents[0] = 2;
		for(uint32_t i = 0; i < NumVertices; i++) {
			m->mVertices[i] = aiVector3D(g.positions[i].x, g.positions[i].y, g.positions[i].z);
			m->mNormals[i] = aiVector3D(g.normals[i].x, g.normals[i].y, g.normals[i].z);
			m->mTextureCoords[0][i] = aiVector3D(g.texcoords[i].x, g.texcoords[i].y, 0.0f);
		}
		m->mNumFaces = NumIndices / 3;
		m->mFaces = new aiFace[m->mNumFaces];
		for(uint32_t i = 0; i < m->mNumFaces; i++) {
			m->mFaces[i].mNumIndices = 3;
			// Each face owns a separately allocated index array. Face i takes entries 3i to 3i +
			// 2, so face 1 gets entries 3, 4 and 5, which are 1 1002 1001.
			m->mFaces[i].mIndices = new unsigned int[3] { g.indices[i * 3], g.indices[i * 3 + 1], g.indices[i * 3 + 2] };
		}
		return scene;
	}

	const aiScene &scene() {
		static const aiScene *ret = make_scene();
		return *ret;
	}

	// The grid exported once as binary PLY for the peer's load benchmark. An empty vector means
	// the export failed, and the benchmark checks for that.
	const std::vector<uint8_t> &ply_bytes() {
		static const std::vector<uint8_t> ret = []() {
			std::vector<uint8_t> bytes;
			Assimp::Exporter exporter;
			const aiExportDataBlob *blob = exporter.ExportToBlob(&scene(), "plyb");
			// The blob belongs to the exporter and goes away with it at the end of the lambda, so
			// the bytes are copied out first.
			if(blob) bytes.assign((const uint8_t*)blob->data, (const uint8_t*)blob->data + blob->size);
			return bytes;
		}();
		return ret;
	}

	void BM_MeshMESHSaveAssimpPLY(benchmark::State &state) {
		const aiScene &s = scene();
		size_t size = 0;
		for(auto _ : state) {
			// A new exporter per iteration also releases the previous blob, and that release is
			// timed.
			Assimp::Exporter exporter;
			const aiExportDataBlob *blob = exporter.ExportToBlob(&s, "plyb");
			if(blob == nullptr) state.SkipWithError("can't export");
			else size = blob->size;
		}
		state.counters["bytes"] = (double)size;
	}
	BENCHMARK(BM_MeshMESHSaveAssimpPLY)->Unit(benchmark::kMillisecond);

	void BM_MeshMESHLoadAssimpPLY(benchmark::State &state) {
		const std::vector<uint8_t> &bytes = ply_bytes();
		if(bytes.empty()) {
			state.SkipWithError("no input");
			return;
		}
		for(auto _ : state) {
			// The importer owns the scene it returns, so leaving the iteration frees it within the
			// timed part.
			Assimp::Importer importer;
			// With no file name to go by, the "ply" hint tells the importer which format to
			// expect. Flags of 0 request no post-processing.
			const aiScene *s = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "ply");
			if(s == nullptr || s->mNumMeshes != 1) state.SkipWithError("can't import");
		}
		state.counters["bytes"] = (double)bytes.size();
	}
	BENCHMARK(BM_MeshMESHLoadAssimpPLY)->Unit(benchmark::kMillisecond);

	NORVANE_BENCH_RATIO("BM_MeshMESHSave", "BM_MeshMESHSaveAssimpPLY");
	NORVANE_BENCH_RATIO("BM_MeshMESHLoad", "BM_MeshMESHLoadAssimpPLY");

#endif

} // namespace
