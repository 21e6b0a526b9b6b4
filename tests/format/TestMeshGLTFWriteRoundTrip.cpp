// Saved glTF read back through our reader: every geometry gives the same
// triangle corners (positions with the geometry transform applied, normals,
// texture coordinates; quadrilaterals compared split in two), and the
// materials, joints, lights, cameras and animations come back.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <TempDirectory.h>
#include <NorvaneTestLog.h>

#include "TestMeshGLTFWrite.h"

using namespace Pelk;
using namespace GLTFWriteTest;

namespace {

	using Corner = std::array<float, 8>;
	using Triangle = std::array<Corner, 3>;

	/// The triangles of a geometry in its own space or, with bake, moved by its transform.
	std::vector<Triangle> triangles(const MeshGeometry *geometry, bool bake) {
		std::vector<Triangle> ret;
		const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		if(position == nullptr || position->getIndices() == nullptr || position->getFormat() != FormatRGBf32) return ret;
		const MeshIndices *indices = position->getIndices();
		MeshIndices *split = nullptr;
		if(indices->isQuadrilateral()) indices = split = indices->toType(MeshIndices::TypeTriangle, position);
		if(indices == nullptr || !indices->isTriangle()) return ret;
		MeshAttribute *normal = nullptr;
		const MeshAttribute *stored = geometry->getAttribute(MeshAttribute::TypeNormal, 0);
		if(stored) normal = (stored->getFormat() == FormatRGBf32) ? new MeshAttribute(stored, Maxu32) : stored->toFormat(FormatRGBf32);
		const MeshAttribute *texcoord = geometry->getAttribute(MeshAttribute::TypeTexCoord, 0);
		if(texcoord && texcoord->getFormat() != FormatRGf32) texcoord = nullptr;

		Matrix4x3f transform = (bake) ? geometry->getTransform() : Matrix4x3f::identity;
		Matrix4x3f normal_transform = transpose(inverse(transform.getRotate()));
		for(uint32_t i = 0; i + 3 <= indices->getSize(); i += 3) {
			Triangle triangle;
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t index = indices->get(i + k);
				Corner &corner = triangle[k];
				corner.fill(0.0f);
				Vector3f p = transform * position->get<Vector3f>(index);
				corner[0] = p.x; corner[1] = p.y; corner[2] = p.z;
				if(normal) {
					Vector3f n = normalize(normal_transform * normal->get<Vector3f>(index));
					corner[3] = n.x; corner[4] = n.y; corner[5] = n.z;
				}
				if(texcoord) {
					const Vector2f &uv = texcoord->get<Vector2f>(index);
					corner[6] = uv.x; corner[7] = uv.y;
				}
			}
			ret.push_back(triangle);
		}
		delete split;
		delete normal;
		// primitives of one material come together: compare as sets
		auto key = [](const Triangle &t) {
			std::vector<long> ret;
			for(const Corner &c : t) for(float f : c) ret.push_back(std::lround(f * 1000.0f));
			return ret;
		};
		std::sort(ret.begin(), ret.end(), [&](const Triangle &a, const Triangle &b) { return key(a) < key(b); });
		return ret;
	}

	void expectSameTriangles(const MeshGeometry *saved, const MeshGeometry *loaded) {
		SCOPED_TRACE(saved->getName().get());
		std::vector<Triangle> expected = triangles(saved, saved->getNumJoints() == 0);
		std::vector<Triangle> got = triangles(loaded, false);
		EXPECT_EQ(expected.empty(), saved->getName() == "lines");
		ASSERT_EQ(got.size(), expected.size());
		for(size_t i = 0; i < got.size(); i++) {
			for(uint32_t k = 0; k < 3; k++) {
				for(uint32_t j = 0; j < 8; j++) EXPECT_NEAR(got[i][k][j], expected[i][k][j], 1e-5f) << "triangle " << i << " corner " << k << " value " << j;
			}
		}
	}

	uint32_t countAttachments(const Mesh &mesh, bool lights) {
		uint32_t ret = 0;
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshAttachment *attachment : node->getAttachments()) ret += (lights) ? attachment->isLight() : attachment->isCamera();
		}
		return ret;
	}

} // namespace

// the scene of every feature, as GLB and as text with its side file
TEST(MeshGLTFWriteRoundTrip, Scene) {
	TempDirectory::Directory directory;
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 2, 2));
	memset(image.getData(), 0x40, 16);
	ASSERT_TRUE(image.save(directory.path("cloth.png").c_str()));
	Mesh mesh;
	zoo(mesh, "cloth.png");
	for(const char *name : { "zoo.glb", "zoo.gltf" }) {
		SCOPED_TRACE(name);
		std::string path = directory.path(name);
		ASSERT_TRUE(mesh.save(path.c_str()));
		Mesh loaded;
		NorvaneTest::LogLines log(Log::Warning);
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_TRUE(log.lines.empty()) << log.text();
		ASSERT_EQ(loaded.getNumGeometries(), mesh.getNumGeometries());
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshGeometry *saved = mesh.getGeometry(i);
			const MeshGeometry *geometry = loaded.getGeometry(loaded.findGeometry(saved->getName().get()));
			ASSERT_NE(geometry, nullptr) << saved->getName().get();
			expectSameTriangles(saved, geometry);
			EXPECT_EQ(geometry->getNumJoints(), saved->getNumJoints());
			EXPECT_EQ(geometry->getNumMaterials(), saved->getNumMaterials());
			for(uint32_t j = 0; j < saved->getNumMaterials(); j++) EXPECT_NE(geometry->findMaterial(saved->getMaterial(j)->getName().get()), Maxu32);
		}
		// the skinned body keeps its joints' nodes and bind transforms
		const MeshGeometry *body = loaded.getGeometry(loaded.findGeometry("body"));
		ASSERT_EQ(body->getNumJoints(), 2u);
		EXPECT_EQ(body->getJoint(1)->getNode()->getName(), "hand");
		EXPECT_NEAR(body->getJoint(1)->getITransform().m03, -2.0f, 1e-6f);
		// the morph targets come back absolute
		const MeshGeometry *blob = loaded.getGeometry(loaded.findGeometry("blob"));
		const MeshAttribute *target = blob->getAttribute(MeshAttribute::TypePosition, 2);
		ASSERT_NE(target, nullptr);
		EXPECT_EQ(target->get<Vector3f>(0).z, 2.0f);
		// the body's texture coordinate (0.5, 0.25) reads as it was stored
		const MeshMaterial *cloth = body->getMaterial(body->findMaterial("cloth"));
		EXPECT_EQ(cloth->getParameterName(MeshMaterial::TypeDiffuse), "cloth.png");
		const MeshMaterial *skin = body->getMaterial(body->findMaterial("skin"));
		Color diffuse = skin->getParameterColor(MeshMaterial::TypeDiffuse);
		EXPECT_NEAR(diffuse.r, 0.8f, 1e-5f);
		EXPECT_NEAR(diffuse.b, 0.4f, 1e-5f);
		EXPECT_EQ(countAttachments(loaded, true), 1u);
		EXPECT_EQ(countAttachments(loaded, false), 2u);
		ASSERT_EQ(loaded.getNumAnimations(), 1u);
		EXPECT_EQ(loaded.getAnimation(0)->getName(), "wave");
	}
}

// a texture coordinate (0.25, 0.25) is written as (0.25, 0.75) and reads back as it was
TEST(MeshGLTFWriteRoundTrip, TexCoord) {
	Mesh mesh;
	MeshGeometry *geometry = triangle(mesh, "tri");
	addAttribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<Vector2f>(3, Vector2f(0.25f, 0.25f)));
	Blob blob("uv.glb");
	ASSERT_TRUE(mesh.save(blob));
	Document doc;
	ASSERT_TRUE(doc.parse(std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize()), "."));
	EXPECT_EQ(doc.floats(doc.get("meshes/0/primitives/0/attributes/TEXCOORD_0")->getDatau32())[1], 0.75f);
	blob.seek(0);
	Mesh loaded;
	ASSERT_TRUE(loaded.load(blob));
	const MeshAttribute *texcoord = loaded.getGeometry(0)->getAttribute(MeshAttribute::TypeTexCoord, 0);
	ASSERT_NE(texcoord, nullptr);
	EXPECT_EQ(texcoord->get<Vector2f>(0), Vector2f(0.25f, 0.25f));
}
