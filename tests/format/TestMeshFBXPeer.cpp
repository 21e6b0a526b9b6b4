// World-space vertices of FBX samples against the peer importer's, each mesh
// moved by its node chain. Built only when the peer library is found.
#include <NorvaneTest.h>

#ifdef NORVANE_TEST_ASSIMP

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

#include <NorvaneTestLog.h>

#include "TestMeshFBX.h"

using namespace Pelk;

namespace {

	// plain points: sorted with std::sort
	struct Point {
		double x, y, z;
	};

	double distance(const Point &a, const Point &b) {
		return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
	}

	// every face corner of every geometry of every node, in world space
	std::vector<Point> ours(const Mesh &mesh) {
		std::vector<Point> ret;
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshGeometry *geometry : node->getGeometries()) {
				Matrix4x3d transform = node->getGlobalTransform() * Matrix4x3d(geometry->getTransform());
				const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
				const MeshIndices *indices = position->getIndices();
				for(uint32_t i = 0; i < indices->getSize(); i++) {
					Vector3f p = position->get<Vector3f>(indices->get(i));
					Vector3d q = transform * Vector3d(p.x, p.y, p.z);
					ret.push_back({ q.x, q.y, q.z });
				}
			}
		}
		return ret;
	}

	void theirs(const aiScene *scene, const aiNode *node, const aiMatrix4x4 &parent, std::vector<Point> &ret) {
		aiMatrix4x4 transform = parent * node->mTransformation;
		for(uint32_t m = 0; m < node->mNumMeshes; m++) {
			const aiMesh *mesh = scene->mMeshes[node->mMeshes[m]];
			for(uint32_t f = 0; f < mesh->mNumFaces; f++) {
				const aiFace &face = mesh->mFaces[f];
				for(uint32_t k = 0; k < face.mNumIndices; k++) {
					aiVector3D p = transform * mesh->mVertices[face.mIndices[k]];
					ret.push_back({ p.x, p.y, p.z });
				}
			}
		}
		for(uint32_t i = 0; i < node->mNumChildren; i++) theirs(scene, node->mChildren[i], transform, ret);
	}

	// the largest distance from a point of a to the nearest point of b
	double farthest(const std::vector<Point> &a, std::vector<Point> b) {
		std::sort(b.begin(), b.end(), [](const Point &p, const Point &q) { return p.x < q.x; });
		double ret = 0.0;
		for(const Point &p : a) {
			double best = 1e30;
			auto first = std::lower_bound(b.begin(), b.end(), p.x - 1e-3, [](const Point &q, double x) { return q.x < x; });
			for(auto it = first; it != b.end() && it->x <= p.x + 1e-3; ++it) best = std::min(best, distance(*it, p));
			ret = std::max(ret, best);
		}
		return ret;
	}

} // namespace

TEST(MeshStreamFBX7Peer, WorldVertices) {
	std::string dir = NorvaneTestFbx::samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	for(const char *name : { "cubes_with_mirroring_and_pivot.fbx", "spider.fbx" }) {
		Mesh mesh;
		ASSERT_TRUE(mesh.load((dir + name).c_str())) << name;
		Assimp::Importer importer;
		const aiScene *scene = importer.ReadFile(dir + name, 0);
		ASSERT_NE(scene, nullptr) << name;
		std::vector<Point> a = ours(mesh), b;
		theirs(scene, scene->mRootNode, aiMatrix4x4(), b);
		ASSERT_EQ(a.size(), b.size()) << name;
		double extent = 0.0;
		for(const Point &p : b) extent = std::max(extent, std::max(std::fabs(p.x), std::max(std::fabs(p.y), std::fabs(p.z))));
		// the peer transforms in single precision: 1e-4 of the scene's size, at least 1e-4
		double tolerance = 1e-4 * std::max(1.0, extent);
		EXPECT_LT(farthest(a, b), tolerance) << name;
		EXPECT_LT(farthest(b, a), tolerance) << name;
	}
}

// every sample the peer loads loads here without an Error line; the one it
// refuses (transparentTest.fbx, its zero bytes turned to spaces) is left out
TEST(MeshStreamFBX7Peer, SamplesWithoutErrors) {
	std::string dir = NorvaneTestFbx::samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	std::vector<std::string> names;
	for(const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
		std::string extension = entry.path().extension().string();
		for(char &c : extension) c = (char)tolower((unsigned char)c);
		if(entry.is_regular_file() && extension == ".fbx") names.push_back(entry.path().lexically_relative(dir).string());
	}
	std::sort(names.begin(), names.end());
	uint32_t loaded = 0;
	for(const std::string &name : names) {
		Assimp::Importer importer;
		if(importer.ReadFile(dir + name, 0) == nullptr) continue;
		NorvaneTest::LogLines log;
		Mesh mesh;
		EXPECT_TRUE(mesh.load((dir + name).c_str())) << name;
		EXPECT_EQ(log.text(), "") << name;
		loaded++;
	}
	EXPECT_GE(loaded, 1u);
}

#endif
