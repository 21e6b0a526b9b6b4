// Saved glTF read back through our reader: every geometry gives the same
// triangle corners (positions with the geometry transform applied, normals,
// texture coordinates; quadrilaterals compared split in two), and the
// materials, joints, lights, cameras and animations come back. The glTF
// samples of the installed test models go the same way and pass the validator.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>

#include <TempDirectory.h>
#include <NorvaneTestLog.h>

#include "TestMeshGLTFWrite.h"

#ifdef NORVANE_TEST_TINYGLTF
	#include <tiny_gltf.h>
#endif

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
		using Key = std::array<long, 24>;
		std::vector<std::pair<Key, uint32_t>> keys(ret.size());
		for(uint32_t i = 0; i < ret.size(); i++) {
			keys[i].second = i;
			for(uint32_t k = 0; k < 24; k++) keys[i].first[k] = std::lround(ret[i][k / 8][k % 8] * 1000.0f);
		}
		std::sort(keys.begin(), keys.end());
		std::vector<Triangle> sorted;
		for(const auto &key : keys) sorted.push_back(ret[key.second]);
		return sorted;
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

class MeshGLTFWriteRoundTrip : public GLTFTest {};

// the scene of every feature, as GLB and as text with its side file
TEST_F(MeshGLTFWriteRoundTrip, Scene) {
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
TEST_F(MeshGLTFWriteRoundTrip, TexCoord) {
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

namespace {

	const std::string Samples = "/usr/share/assimp/models/";

	bool hasSamples() {
		struct stat info;
		return (stat(Samples.c_str(), &info) == 0);
	}

	/// Each sample loaded, saved as GLB and as text, read again by us and by
	/// tinygltf, and every saved file validated in one validator process.
	/// With convert, each original is welded and moved into the glTF basis first:
	/// the expected corners read every attribute through the position indices,
	/// in the axes the file is written in.
	void roundTrip(const std::vector<const char*> &samples, bool convert = false) {
		const std::string &root = Samples;
		TempDirectory::Directory directory;
		std::vector<std::string> saved;
		for(const char *sample : samples) {
			SCOPED_TRACE(sample);
			Mesh original;
			{
				// unknown primitive modes and extensions are the reader's to report
				NorvaneTest::LogLines log(Log::Warning);
				ASSERT_TRUE(original.load((root + sample).c_str()));
			}
			if(convert) {
				ASSERT_TRUE(original.optimizeAttributes());
				original.setBasis(Mesh::BasisYUpRight);
			}
			std::string base = std::string(sample).substr(std::string(sample).rfind('/') + 1);
			base = std::to_string(saved.size()) + "_" + base.substr(0, base.rfind('.'));
			for(const char *extension : { ".glb", ".gltf" }) {
				std::string path = directory.path((base + extension).c_str());
				NorvaneTest::LogLines log;
				ASSERT_TRUE(original.save(path.c_str())) << log.text();
				EXPECT_TRUE(log.lines.empty()) << log.text();
				saved.push_back(path);
				Mesh loaded;
				{
					NorvaneTest::LogLines load_log(Log::Warning);
					ASSERT_TRUE(loaded.load(path.c_str()));
				}
				EXPECT_EQ(loaded.getNumNodes(), original.getNumNodes());
				EXPECT_EQ(loaded.getNumAnimations(), original.getNumAnimations());
				ASSERT_EQ(loaded.getNumGeometries(), original.getNumGeometries());
				for(uint32_t i = 0; i < original.getNumGeometries(); i++) {
					const MeshGeometry *geometry = original.getGeometry(i);
					std::vector<Triangle> expected = triangles(geometry, geometry->getNumJoints() == 0);
					std::vector<Triangle> got = triangles(loaded.getGeometry(i), false);
					ASSERT_EQ(got.size(), expected.size()) << "geometry " << i;
					for(size_t t = 0; t < got.size(); t++) {
						for(uint32_t k = 0; k < 3; k++) {
							for(uint32_t j = 0; j < 8; j++) ASSERT_NEAR(got[t][k][j], expected[t][k][j], 1e-4f) << "geometry " << i << " triangle " << t << " corner " << k << " value " << j;
						}
					}
					EXPECT_EQ(loaded.getGeometry(i)->getNumMaterials(), geometry->getNumMaterials());
					EXPECT_EQ(loaded.getGeometry(i)->getNumJoints(), geometry->getNumJoints());
				}
	#ifdef NORVANE_TEST_TINYGLTF
				// a second reader sees the same nodes, meshes, materials and triangles
				tinygltf::TinyGLTF peer;
				tinygltf::Model model;
				std::string error, warning;
				bool binary = (std::string(extension) == ".glb");
				ASSERT_TRUE((binary) ? peer.LoadBinaryFromFile(&model, &error, &warning, path) : peer.LoadASCIIFromFile(&model, &error, &warning, path)) << error;
				Document doc;
				ASSERT_TRUE(doc.load(path));
				EXPECT_EQ(model.nodes.size(), (doc.get("nodes")) ? doc.get("nodes")->getNumChildren() : 0u);
				EXPECT_EQ(model.meshes.size(), loaded.getNumGeometries());
				EXPECT_EQ(model.materials.size(), (doc.get("materials")) ? doc.get("materials")->getNumChildren() : 0u);
				size_t triangles = 0, expected = 0;
				for(const tinygltf::Mesh &mesh : model.meshes) {
					for(const tinygltf::Primitive &primitive : mesh.primitives) {
						if(primitive.mode == TINYGLTF_MODE_TRIANGLES) triangles += model.accessors[primitive.indices].count / 3;
					}
				}
				for(const MeshGeometry *geometry : original.getGeometries()) {
					for(const MeshIndices *indices : geometry->getIndices()) {
						if(indices->isTriangle()) expected += indices->getSize() / 3;
						else if(indices->isQuadrilateral()) expected += indices->getSize() / 2;
					}
				}
				EXPECT_EQ(triangles, expected);
	#endif
			}
		}

		// one validator process for every file; only images that are named and not shipped may be missing
		Validation validation = validate(saved);
		if(!validation.found) return;
		for(const std::string &line : validation.reports) {
			Json report;
			ASSERT_TRUE(report.create(line.c_str())) << line;
			EXPECT_EQ(report.getData("errors", -1), report.getData("io", 0)) << line;
		}
		EXPECT_EQ(validation.reports.size(), saved.size()) << validation.output;
	}

} // namespace

// the largest sample, saved as GLB and as text, valid and loaded again equal
TEST_F(MeshGLTFWriteRoundTrip, LargeSample) {
	if(!hasSamples()) GTEST_SKIP() << "the assimp test models are not installed";
	roundTrip({ "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb" });
}

// the small samples of every feature the reader knows, glTF 1.0 ones included
TEST_F(MeshGLTFWriteRoundTrip, Samples) {
	if(!hasSamples()) GTEST_SKIP() << "the assimp test models are not installed";
	roundTrip({
		"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
		"glTF2/BoxTextured-glTF/BoxTextured.gltf",
		"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
		"glTF2/simple_skin/simple_skin.gltf",
		"glTF2/cameras/Cameras.gltf",
		"glTF2/textureTransform/TextureTransformTest.gltf",
		"glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
		"glTF2/BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf",
		"glTF/BoxTextured-glTF-MaterialsCommon/BoxTextured.gltf",
		"glTF/BoxTextured-glTF-Binary/BoxTextured.glb",
		"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
		"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_00.gltf",
		"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_01.gltf",
		"glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_13.gltf",
	});
}

// the FBX samples, binary and ASCII, out as glTF (their attributes have indices
// of their own, and some are Z-up); spider.fbx, whose file holds normals of other
// than unit length, goes to glTF in the public chain
TEST_F(MeshGLTFWriteRoundTrip, FBXSamples) {
	if(!hasSamples()) GTEST_SKIP() << "the assimp test models are not installed";
	roundTrip({
		"FBX/animation_with_skeleton.fbx",
		"FBX/box.fbx",
		"FBX/boxWithCompressedCTypeArray.FBX",
		"FBX/boxWithUncompressedCTypeArray.FBX",
		"FBX/box_orphant_embedded_texture.fbx",
		"FBX/close_to_identity_transforms.fbx",
		"FBX/cubes_nonames.fbx",
		"FBX/cubes_with_mirroring_and_pivot.fbx",
		"FBX/cubes_with_names.fbx",
		"FBX/cubes_with_outofrange_float.fbx",
		"FBX/global_settings.fbx",
		"FBX/huesitos.fbx",
		"FBX/maxPbrMaterial_metalRough.fbx",
		"FBX/maxPbrMaterial_specGloss.fbx",
		"FBX/phong_cube.fbx",
		"FBX/embedded_ascii/box.FBX",
		"FBX/embedded_ascii/box_embedded_texture_fragmented.fbx",
	}, true);
}
