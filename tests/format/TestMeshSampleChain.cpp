// A sample model through the public classes only, from load to a binary glTF
// file: bounds, normals, primitive order and welded attributes on a task
// pool, then saved. The file passes the glTF validator (a node script under
// tests/tools/gltf, skipped when node or its module is missing), tinygltf
// (linked when found) reads the same triangles, and the chain without a pool
// writes the same bytes. Without the sample models the test fails.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/NorvaneAsync.h>
#include <format/NorvaneMesh.h>

#ifdef NORVANE_TEST_TINYGLTF
	#include <tiny_gltf.h>
#endif

using namespace Norvane;

namespace {

	const std::string samples = "/usr/share/assimp/models/";

	std::vector<uint8_t> read_file(const std::string &path) {
		std::vector<uint8_t> ret;
		if(FILE *file = fopen(path.c_str(), "rb")) {
			uint8_t buffer[65536];
			size_t size;
			while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.insert(ret.end(), buffer, buffer + size);
			fclose(file);
		}
		return ret;
	}

	uint64_t count_triangles(const Mesh &mesh) {
		uint64_t ret = 0;
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshGeometry geometry = mesh.getGeometry(i);
			for(uint32_t j = 0; j < geometry.getNumIndices(); j++) {
				const MeshIndices indices = geometry.getIndices(j);
				if(indices.isTriangle()) ret += indices.getSize() / 3;
				if(indices.isQuadrilateral()) ret += indices.getSize() / 4 * 2;
			}
		}
		return ret;
	}

	/// Normal elements of 32-bit floats that are not of unit length.
	uint32_t count_non_unit_normals(const Mesh &mesh) {
		uint32_t ret = 0;
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshGeometry geometry = mesh.getGeometry(i);
			for(uint32_t j = 0; j < geometry.getNumAttributes(MeshAttribute::TypeNormal); j++) {
				const MeshAttribute normals = geometry.getAttribute(MeshAttribute::TypeNormal, j);
				if(normals.getFormat() != FormatRGBf32) continue;
				const uint8_t *data = (const uint8_t*)normals.getData();
				for(uint32_t k = 0; k < normals.getSize(); k++) {
					const float *n = (const float*)(data + (size_t)k * normals.getStride());
					if(std::fabs(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) - 1.0f) > 0.01f) ret++;
				}
			}
		}
		return ret;
	}

	/// Loads the sample, runs the operations and saves it; the triangle count
	/// of the mesh as saved in triangles and its normals that are not unit
	/// vectors in non_unit.
	void run_chain(const std::string &sample, Async *pool, const std::string &path, uint64_t &triangles, uint32_t *non_unit = nullptr) {
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample.c_str(), pool));
		ASSERT_GT(mesh.getNumGeometries(), 0u);
		ASSERT_TRUE(mesh.createBounds(pool));
		ASSERT_TRUE(mesh.createNormals(pool));
		ASSERT_TRUE(mesh.optimizeIndices(32, pool));
		ASSERT_TRUE(mesh.optimizeAttributes(pool));
		triangles = count_triangles(mesh);
		if(non_unit) *non_unit = count_non_unit_normals(mesh);
		ASSERT_TRUE(mesh.save(path.c_str()));
	}

	struct MeshSampleChain : public testing::TestWithParam<const char*> {};

	std::string test_name(const testing::TestParamInfo<const char*> &info) {
		std::string ret = info.param;
		ret = ret.substr(ret.rfind('/') + 1);
		for(char &c : ret) c = (std::isalnum((unsigned char)c)) ? c : '_';
		return ret;
	}

	const char *sample_files[] = {
		"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
		"OBJ/spider.obj",
		// the usual request: an FBX scene in, binary glTF out
		"FBX/spider.fbx",
	};

} // namespace

TEST_P(MeshSampleChain, SavesValidBinaryGLTF) {
	struct stat info;
	std::string sample = samples + GetParam();
	ASSERT_EQ(stat(sample.c_str(), &info), 0) << "the test models are not installed in " << samples;
	TempDirectory::Directory directory;
	std::string path = directory.path("out.glb"), single = directory.path("single.glb");

	Async pool;
	ASSERT_TRUE(pool.init(4));
	uint64_t triangles = 0, single_triangles = 0;
	uint32_t non_unit = 0;
	run_chain(sample, &pool, path, triangles, &non_unit);
	if(HasFatalFailure()) return;
	run_chain(sample, nullptr, single, single_triangles);
	if(HasFatalFailure()) return;
	EXPECT_TRUE(pool.shutdown());
	EXPECT_GT(triangles, 0u);
	EXPECT_EQ(single_triangles, triangles);

	std::vector<uint8_t> bytes = read_file(path);
	ASSERT_GE(bytes.size(), 12u);
	EXPECT_EQ(memcmp(bytes.data(), "glTF", 4), 0);
	EXPECT_TRUE(read_file(single) == bytes) << "the chain without a pool writes other bytes";

	// our reader gives back the triangles it saved
	{
		Mesh loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_EQ(count_triangles(loaded), triangles);
	}

	// the validator finds no error but the image files missing beside the
	// output: the normals of other than unit length the mesh holds (spider.obj
	// has a "vn 0 0 0", the teeth of spider.fbx carry shorter ones, which the
	// normals kept, not forced, keep) are written as unit vectors
	if(NorvaneTest::commandOutput("command -v node").empty()) {
		ADD_FAILURE() << "node is not installed: the validator did not run";
	} else {
		int status = 0;
		std::string output = NorvaneTest::commandOutput("node " + NorvaneTest::sourcePath("tests/tools/gltf/validate.js") + " " + path + " 2>&1", &status);
		if(output.find("Cannot find module") != std::string::npos) {
			ADD_FAILURE() << "the gltf-validator module is not installed (scripts/setup.sh)";
		} else {
			EXPECT_EQ(status, 0) << output;
			uint32_t errors = 0, io = 0, normals = 0;
			EXPECT_EQ(sscanf(output.c_str(), "{\"file\":\"%*[^\"]\",\"errors\":%u,\"io\":%u,", &errors, &io), 2) << output;
			for(size_t pos = 0; (pos = output.find("\"ACCESSOR_VECTOR3_NON_UNIT /meshes/", pos)) != std::string::npos; pos++) {
				size_t end = output.find('"', pos + 1);
				if(output.compare(end - 18, 18, "/attributes/NORMAL") == 0) normals++;
			}
			EXPECT_EQ(errors, io) << output;
			EXPECT_EQ(normals, 0u) << output;
			if(non_unit) std::printf("[ chain    ] %s: %u normals of other than unit length in the mesh, unit in the file\n", GetParam(), non_unit);
		}
	}

#ifdef NORVANE_TEST_TINYGLTF
	// tinygltf reads the file with the same triangles
	tinygltf::TinyGLTF loader;
	loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) { return true; }, nullptr);
	tinygltf::Model model;
	std::string error, warning;
	ASSERT_TRUE(loader.LoadBinaryFromFile(&model, &error, &warning, path)) << error;
	uint64_t peer_triangles = 0;
	for(const tinygltf::Mesh &mesh : model.meshes) {
		for(const tinygltf::Primitive &primitive : mesh.primitives) {
			if(primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
			auto position = primitive.attributes.find("POSITION");
			if(primitive.indices >= 0) peer_triangles += model.accessors[primitive.indices].count / 3;
			else if(position != primitive.attributes.end()) peer_triangles += model.accessors[position->second].count / 3;
		}
	}
	EXPECT_EQ(peer_triangles, triangles);
#endif
}

INSTANTIATE_TEST_SUITE_P(Samples, MeshSampleChain, testing::ValuesIn(sample_files), test_name);
