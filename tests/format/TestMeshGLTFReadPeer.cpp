// glTF reader beside second readers of the same samples: tinygltf (linked
// when found) for the scene's nodes, meshes, triangles and materials, and the
// assimp tool for triangles and cameras.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

#ifdef NORVANE_TEST_TINYGLTF
	#include <tiny_gltf.h>
#endif

#include "TestMeshGLTFRead.h"

using namespace Pelk;

namespace {

	// Paths relative to the model directory, shared by both tests below. They cover text and
	// binary files, as the tinygltf test picks its loader by the ending.
	const char *samples[] = {
		"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
		"glTF2/BoxTextured-glTF/BoxTextured.gltf",
		"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
		"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
		"glTF2/simple_skin/simple_skin.gltf",
		"glTF2/cameras/Cameras.gltf",
		"glTF2/textureTransform/TextureTransformTest.gltf",
		"glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
		"glTF2/BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf",
	};

	std::string sample(const char *name) { return std::string("/usr/share/assimp/models/") + name; }

	// True for directories as well as files, which is what the tests rely on when they ask for the
	// sample directory.
	bool exists(const std::string &name) {
		struct stat info;
		return (stat(name.c_str(), &info) == 0);
	}

	// Counts attachments node by node, so a camera placed on two nodes counts twice.
	uint32_t count_cameras(const Mesh &mesh) {
		uint32_t ret = 0;
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshAttachment *attachment : node->getAttachments()) ret += attachment->isCamera() ? 1 : 0;
		}
		return ret;
	}

	// the number after a label of the tool's report
	uint64_t get_count(const std::string &report, const char *label) {
		size_t pos = report.find(label);
		// A missing label gives the largest value, to keep it apart from a count of zero.
		if(pos == std::string::npos) return ~0ull;
		return strtoull(report.c_str() + pos + strlen(label), nullptr, 10);
	}

} // namespace

struct MeshGLTFReadPeer : public NorvaneTestGLTF::Test {};

TEST_F(MeshGLTFReadPeer, AssimpCounts) {
	// Both the samples and the tool are optional, so without either the test is skipped and not
	// failed.
	if(!exists(sample("glTF2")) || NorvaneTest::commandOutput("command -v assimp").empty()) GTEST_SKIP() << "no samples or no assimp tool";
	for(const char *file : samples) {
		// the tool counts 30936 faces of its 37116 triangles there; tinygltf counts them all
		if(strstr(file, "ClearCoat")) continue;
		SCOPED_TRACE(file);
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample(file).c_str()));
		std::string report = NorvaneTest::commandOutput("assimp info '" + sample(file) + "' 2>/dev/null");
		// Checked first so that an unusable report is printed in full. A missing "Cameras:" needs
		// no check of its own, since a 32-bit count can't equal ~0ull.
		ASSERT_NE(get_count(report, "Faces:"), ~0ull) << report;
		EXPECT_EQ(NorvaneTestGLTF::countTriangles(mesh), get_count(report, "Faces:"));
		EXPECT_EQ(count_cameras(mesh), get_count(report, "Cameras:"));
	}
}

#ifdef NORVANE_TEST_TINYGLTF

TEST_F(MeshGLTFReadPeer, TinyGLTFCounts) {
	if(!exists(sample("glTF2"))) GTEST_SKIP() << "no samples";
	for(const char *file : samples) {
		SCOPED_TRACE(file);
		std::string name = sample(file);
		tinygltf::TinyGLTF loader;
		// Accepts each image without decoding it. Only counts are compared, so pixels aren't
		// needed.
		loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) { return true; }, nullptr);
		tinygltf::Model model;
		std::string error, warning;
		bool binary = (name.size() > 4 && name.compare(name.size() - 4, 4, ".glb") == 0);
		ASSERT_TRUE(binary ? loader.LoadBinaryFromFile(&model, &error, &warning, name) : loader.LoadASCIIFromFile(&model, &error, &warning, name)) << error;

		// what the default scene reaches
		uint32_t nodes = 0;
		// A set, because several nodes may share a mesh and the reader is expected to make one
		// geometry of it.
		std::set<int> meshes;
		// defaultScene is negative when the file names none, and then the first scene is taken.
		std::vector<int> stack = model.scenes[(model.defaultScene >= 0) ? model.defaultScene : 0].nodes;
		// Walks the hierarchy with its own stack and counts each node it takes off. Visited nodes
		// aren't remembered, so this relies on the nodes forming a tree, as glTF requires.
		while(!stack.empty()) {
			int node = stack.back();
			stack.pop_back();
			nodes++;
			if(model.nodes[node].mesh >= 0) meshes.insert(model.nodes[node].mesh);
			for(int child : model.nodes[node].children) stack.push_back(child);
		}
		uint64_t triangles = 0;
		uint32_t materials = 0;
		for(int m : meshes) {
			std::set<int> distinct;
			for(const tinygltf::Primitive &primitive : model.meshes[m].primitives) {
				// Stands before the mode check, so the material of a primitive that isn't made of
				// triangles counts too. A primitive without a material adds -1.
				distinct.insert(primitive.material);
				if(primitive.mode != TINYGLTF_MODE_TRIANGLES) continue;
				// Three indices make a triangle, so 36 indices give 12. Without indices the
				// positions are used in order and their number is divided instead.
				if(primitive.indices >= 0) triangles += model.accessors[primitive.indices].count / 3;
				else triangles += model.accessors[primitive.attributes.at("POSITION")].count / 3;
			}
			// primitives without a material count only beside others
			if(distinct.size() == 1 && *distinct.begin() < 0) distinct.clear();
			// The set { -1, 2 } counts as two materials and { -1 } alone as none, which is how the
			// reader's geometries are expected to count them.
			materials += (uint32_t)distinct.size();
		}

		Mesh mesh;
		ASSERT_TRUE(mesh.load(name.c_str()));
		EXPECT_EQ(mesh.getNumNodes(), nodes);
		// Meshes that no node of the scene reaches are not in the set, so the reader must leave
		// them out too.
		EXPECT_EQ(mesh.getNumGeometries(), meshes.size());
		EXPECT_EQ(NorvaneTestGLTF::countTriangles(mesh), triangles);
		uint32_t our_materials = 0;
		for(const MeshGeometry *geometry : mesh.getGeometries()) our_materials += geometry->getNumMaterials();
		EXPECT_EQ(our_materials, materials);
		EXPECT_EQ(mesh.getNumAnimations(), model.animations.size());
	}
}

#endif
