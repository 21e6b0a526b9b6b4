// The COLLADA documents of the peer's test models: each loads, and its nodes,
// triangles and world-space corners equal the peer importer's (built when the
// peer library is found); the samples the peer can't read are checked against
// their siblings.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshDAE.h"

#ifdef NORVANE_TEST_ASSIMP
	#include <assimp/Importer.hpp>
	#include <assimp/postprocess.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;

namespace {

	std::string samples() {
		static const char *dirs[] = { "/usr/share/assimp/models/Collada/", "/usr/share/assimp-testmodels/models/Collada/" };
		for(const char *dir : dirs) {
			if(access(dir, R_OK) == 0) return dir;
		}
		return std::string();
	}

	struct Point {
		double x, y, z;
	};

	struct Counts {
		uint32_t nodes = 0;
		uint64_t triangles = 0;
		uint32_t cameras = 0;
		uint32_t lights = 0;
		std::vector<Point> corners;
	};

	// triangles of every geometry of every node, quadrilaterals split in two, in world space
	Counts ours(const Mesh &mesh) {
		Counts ret;
		ret.nodes = mesh.getNumNodes();
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshAttachment *attachment : node->getAttachments()) {
				if(attachment->isCamera()) ret.cameras++;
				if(attachment->isLight()) ret.lights++;
			}
			for(const MeshGeometry *geometry : node->getGeometries()) {
				const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
				const MeshIndices *indices = position->getIndices();
				if(indices == nullptr || !indices->isSolid()) continue;
				// the peer leaves a skinned mesh in its bind shape space
				Matrix4x3d transform = (geometry->getNumJoints()) ? node->getGlobalTransform() : node->getGlobalTransform() * Matrix4x3d(geometry->getTransform());
				auto corner = [&](uint32_t i) {
					Vector3f p = position->get<Vector3f>(indices->get(i));
					Vector3d q = transform * Vector3d(p.x, p.y, p.z);
					ret.corners.push_back({ q.x, q.y, q.z });
				};
				if(indices->isTriangle()) {
					ret.triangles += indices->getSize() / 3;
					for(uint32_t i = 0; i < indices->getSize(); i++) corner(i);
				} else {
					ret.triangles += indices->getSize() / 2;
					for(uint32_t i = 0; i + 3 < indices->getSize(); i += 4) {
						for(uint32_t k : { 0u, 1u, 2u, 0u, 2u, 3u }) corner(i + k);
					}
				}
			}
		}
		return ret;
	}

	// the largest distance from a point of a to the nearest point of b
	[[maybe_unused]] double farthest(const std::vector<Point> &a, std::vector<Point> b, double window) {
		std::sort(b.begin(), b.end(), [](const Point &p, const Point &q) { return p.x < q.x; });
		double ret = 0.0;
		for(const Point &p : a) {
			double best = 1e30;
			auto first = std::lower_bound(b.begin(), b.end(), p.x - window, [](const Point &q, double x) { return q.x < x; });
			for(auto it = first; it != b.end() && it->x <= p.x + window; ++it) best = std::min(best, std::sqrt((it->x - p.x) * (it->x - p.x) + (it->y - p.y) * (it->y - p.y) + (it->z - p.z) * (it->z - p.z)));
			ret = std::max(ret, best);
		}
		return ret;
	}

	// every sample with our counts; peer differences are listed with their reason
	struct Sample {
		const char *name;
		uint32_t nodes;
		uint64_t triangles;
		uint32_t cameras;
		uint32_t lights;
		// the peer reads these triangles where it differs, 0 where it agrees or can't read the file
		uint64_t peer_triangles;
	};

	const Sample sample_table[] = {
		{ "COLLADA.dae", 6, 6722, 2, 2, 0 },
		{ "COLLADA_triangulate.dae", 6, 6722, 2, 2, 0 },
		{ "Cinema4D.dae", 3, 1296, 0, 0, 0 },
		{ "ConcavePolygon.dae", 1, 64, 0, 0, 0 },
		{ "anims_with_full_rotations_between_keys.DAE", 128, 768, 0, 0, 0 },
		{ "box_nested_animation.dae", 3, 12, 0, 0, 0 },
		{ "cameras.dae", 3, 0, 3, 0, 0 },
		// UTF-16 with a byte order mark: through the XML parser's conversion (the peer refuses it)
		{ "cube_UTF16LE.dae", 5, 12, 2, 2, 0 },
		{ "cube_UTF8BOM.dae", 5, 12, 2, 2, 0 },
		// instances of elements the document does not hold
		{ "cube_emptyTags.dae", 5, 12, 0, 0, 0 },
		{ "cube_triangulate.dae", 5, 12, 2, 2, 0 },
		// six strips of four vertices
		{ "cube_tristrips.dae", 7, 12, 2, 0, 0 },
		{ "cube_with_2UVs.DAE", 2, 12, 0, 0, 0 },
		{ "cube_xmlspecialchars.dae", 5, 12, 2, 2, 0 },
		{ "duck.dae", 3, 4212, 1, 1, 0 },
		{ "duck_triangulate.dae", 3, 4212, 1, 1, 0 },
		// decimal commas in the position arrays: those geometries fail
		{ "earthCylindrical.DAE", 2, 0, 0, 0, 1920 },
		{ "kwxport_test_vcolors.dae", 1, 12, 0, 0, 0 },
		{ "library_animation_clips.dae", 7, 52, 0, 0, 0 },
		// an ambient light is refused
		{ "lights.dae", 5, 0, 0, 4, 0 },
		{ "regr01.dae", 1, 172, 0, 0, 0 },
		{ "sphere.dae", 1, 760, 0, 0, 0 },
		{ "sphere_triangulate.dae", 1, 760, 0, 0, 0 },
		{ "teapot_instancenodes.DAE", 3, 2048, 0, 0, 0 },
		{ "teapots.DAE", 3, 0, 0, 0, 2976 },
	};

} // namespace

TEST(MeshStreamDAESamples, Counts) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	for(const Sample &sample : sample_table) {
		SCOPED_TRACE(sample.name);
		std::string path = dir + sample.name;
		ASSERT_EQ(access(path.c_str(), R_OK), 0);
		NorvaneTest::LogLines log;
		Mesh mesh;
		ASSERT_TRUE(mesh.load(path.c_str()));
		Counts c = ours(mesh);
		EXPECT_EQ(c.nodes, sample.nodes);
		EXPECT_EQ(c.triangles, sample.triangles);
		EXPECT_EQ(c.cameras, sample.cameras);
		EXPECT_EQ(c.lights, sample.lights);
		// through our writer and back
		Mesh again;
		ASSERT_TRUE(NorvaneTestDae::load(NorvaneTestDae::save(mesh), again));
		Counts d = ours(again);
		EXPECT_EQ(d.nodes, c.nodes);
		EXPECT_EQ(d.triangles, c.triangles);
		EXPECT_EQ(d.cameras, c.cameras);
		EXPECT_EQ(d.lights, c.lights);
		EXPECT_EQ(again.getNumAnimations(), mesh.getNumAnimations());
	}
	// zipped documents: no stream is registered for them
	for(const char *name : { "duck.zae", "human.zae" }) {
		NorvaneTest::LogLines log;
		Mesh mesh;
		EXPECT_FALSE(mesh.load((dir + name).c_str())) << name;
		EXPECT_NE(log.text().find("can't find"), std::string::npos) << log.text();
	}
}

#ifdef NORVANE_TEST_ASSIMP

namespace {

	void theirs(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent, Counts &ret) {
		aiMatrix4x4 transform = parent * node->mTransformation;
		ret.nodes++;
		for(uint32_t m = 0; m < node->mNumMeshes; m++) {
			const aiMesh *mesh = scene->mMeshes[node->mMeshes[m]];
			for(uint32_t f = 0; f < mesh->mNumFaces; f++) {
				const aiFace &face = mesh->mFaces[f];
				if(face.mNumIndices != 3) continue;
				ret.triangles++;
				for(uint32_t k = 0; k < 3; k++) {
					aiVector3D p = transform * mesh->mVertices[face.mIndices[k]];
					ret.corners.push_back({ p.x, p.y, p.z });
				}
			}
		}
		for(uint32_t i = 0; i < node->mNumChildren; i++) theirs(scene, node->mChildren[i], transform, ret);
	}

} // namespace

TEST(MeshStreamDAESamples, Peer) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	for(const Sample &sample : sample_table) {
		SCOPED_TRACE(sample.name);
		std::string path = dir + sample.name;
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate);
		// the peer refuses UTF-16 and numbers with blanks in that one file
		if(scene == nullptr) continue;
		NorvaneTest::LogLines log;
		Mesh mesh;
		ASSERT_TRUE(mesh.load(path.c_str()));
		Counts a = ours(mesh), b;
		// the peer's root node stands for the visual scene and holds its axis and unit conversion
		b.nodes = 1;
		for(uint32_t i = 0; i < scene->mRootNode->mNumChildren; i++) theirs(scene, scene->mRootNode->mChildren[i], aiMatrix4x4(), b);
		EXPECT_EQ(a.nodes + 1, b.nodes);
		// the peer makes a stand-in mesh for a scene without one
		if(mesh.getNumGeometries() == 0 && sample.peer_triangles == 0) continue;
		EXPECT_EQ((sample.peer_triangles) ? sample.peer_triangles : a.triangles, b.triangles);
		if(sample.peer_triangles) continue;
		double extent = 0.0;
		for(const Point &p : b.corners) extent = std::max(extent, std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))));
		// the peer transforms in single precision
		double tolerance = 1e-6 * std::max(1.0, extent);
		EXPECT_LT(farthest(a.corners, b.corners, tolerance), tolerance);
		EXPECT_LT(farthest(b.corners, a.corners, tolerance), tolerance);
	}
}

TEST(MeshStreamDAESamples, OtherFormatsThroughThePeer) {
	// models of other formats, read by their streams and saved as COLLADA, read by the peer
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	dir = dir.substr(0, dir.size() - std::string("Collada/").size());
	for(const char *name : { "glTF2/BoxTextured-glTF/BoxTextured.gltf", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "FBX/box.fbx", "FBX/cubes_with_names.fbx", "OBJ/box.obj", "OBJ/WusonOBJ.obj" }) {
		SCOPED_TRACE(name);
		std::string path = dir + name;
		if(access(path.c_str(), R_OK) != 0) continue;
		NorvaneTest::LogLines log;
		Mesh mesh;
		ASSERT_TRUE(mesh.load(path.c_str()));
		std::string text = NorvaneTestDae::save(mesh);
		ASSERT_FALSE(text.empty());
		Mesh again;
		ASSERT_TRUE(NorvaneTestDae::load(text, again));
		Counts a = ours(mesh), b = ours(again), c;
		EXPECT_EQ(a.nodes, b.nodes);
		EXPECT_EQ(a.triangles, b.triangles);
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFileFromMemory(text.data(), text.size(), aiProcess_Triangulate, "dae");
		ASSERT_NE(scene, nullptr) << importer.GetErrorString();
		c.nodes = 1;
		for(uint32_t i = 0; i < scene->mRootNode->mNumChildren; i++) theirs(scene, scene->mRootNode->mChildren[i], aiMatrix4x4(), c);
		EXPECT_EQ(a.nodes + 1, c.nodes);
		EXPECT_EQ(a.triangles, c.triangles);
	}
}

#endif
