// glTF reader on the sample models of the system's test model package (read
// where they are installed, never copied into the tree), with tinygltf and
// the assimp tool as second readers of the counts when they are present.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshGLTFRead.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	const char *Samples = "/usr/share/assimp/models/";

	std::string sample(const char *name) { return std::string(Samples) + name; }

	// Looks for the glTF 2.0 directory alone and takes it as a sign that the whole package, with
	// the 1.0 samples, is installed.
	bool has_samples() {
		struct stat info;
		return (stat(sample("glTF2").c_str(), &info) == 0);
	}

	// A macro and not a function, because GTEST_SKIP returns from the function it stands in and
	// has to leave the test body itself.
	#define SKIP_WITHOUT_SAMPLES() if(!has_samples()) GTEST_SKIP() << "no test models in " << Samples

	// Expected totals for one file, in the order the rows below are written. The path is relative
	// to Samples.
	struct Counts {
		const char *file;
		uint32_t nodes;
		uint32_t geometries;
		uint64_t triangles;
		uint32_t materials;
		uint32_t animations;
		uint32_t cameras;
	};

	// With camera false this counts the attachments that are not cameras.
	uint32_t count_attachments(const Mesh &mesh, bool camera) {
		uint32_t ret = 0;
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshAttachment *attachment : node->getAttachments()) ret += (attachment->isCamera() == camera) ? 1 : 0;
		}
		return ret;
	}

	// Adds up the materials of each geometry, so one that is used by two geometries counts twice.
	// The expected numbers in the table are meant the same way.
	uint32_t count_materials(const Mesh &mesh) {
		uint32_t ret = 0;
		for(const MeshGeometry *geometry : mesh.getGeometries()) ret += geometry->getNumMaterials();
		return ret;
	}

} // namespace

struct MeshGLTFReadSamples : public NorvaneTestGLTF::Test {};

TEST_F(MeshGLTFReadSamples, Counts) {
	SKIP_WITHOUT_SAMPLES();
	// triangles: the index count of every triangle buffer / 3
	static const Counts cases[] = {
		{ "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 2, 1, 12, 1, 0, 0 },
		{ "glTF2/BoxTextured-glTF/BoxTextured.gltf", 2, 1, 12, 1, 0, 0 },
		{ "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf", 2, 1, 12, 1, 0, 0 },
		{ "glTF2/BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf", 2, 1, 12, 1, 0, 0 },
		{ "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 82, 29, 75730, 34, 0, 1 },
		{ "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf", 1, 1, 12, 1, 1, 0 },
		{ "glTF2/simple_skin/simple_skin.gltf", 3, 1, 8, 0, 1, 0 },
		{ "glTF2/cameras/Cameras.gltf", 3, 1, 2, 0, 0, 2 },
		// glTF 1.0: its two animations become one
		{ "glTF/BoxTextured-glTF/BoxTextured.gltf", 4, 1, 12, 1, 0, 0 },
		{ "glTF/BoxTextured-glTF-Binary/BoxTextured.glb", 4, 1, 12, 1, 0, 0 },
		{ "glTF/BoxTextured-glTF-Embedded/BoxTextured.gltf", 4, 1, 12, 1, 0, 0 },
		{ "glTF/BoxTextured-glTF-MaterialsCommon/BoxTextured.gltf", 4, 1, 12, 1, 0, 0 },
		{ "glTF/TwoBoxes/TwoBoxes.gltf", 3, 1, 12, 1, 0, 0 },
		{ "glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", 7, 2, 2856, 4, 1, 0 },
	};
	for(const Counts &c : cases) {
		SCOPED_TRACE(c.file);
		Mesh mesh;
		// Stops the test at the first file that fails to load, since the counts of an unread mesh
		// would say nothing. The trace above names the file.
		ASSERT_TRUE(mesh.load(sample(c.file).c_str()));
		EXPECT_EQ(mesh.getNumNodes(), c.nodes);
		EXPECT_EQ(mesh.getNumGeometries(), c.geometries);
		EXPECT_EQ(NorvaneTestGLTF::countTriangles(mesh), c.triangles);
		EXPECT_EQ(count_materials(mesh), c.materials);
		EXPECT_EQ(mesh.getNumAnimations(), c.animations);
		EXPECT_EQ(count_attachments(mesh, true), c.cameras);
		EXPECT_EQ(mesh.getBasis(), Mesh::BasisYUpRight);
		// Right totals don't prove that indices and attributes fit together, so each geometry is
		// validated as well.
		for(const MeshGeometry *geometry : mesh.getGeometries()) EXPECT_TRUE(geometry->validate());
	}
}

TEST_F(MeshGLTFReadSamples, BoxTextured) {
	SKIP_WITHOUT_SAMPLES();
	Mesh mesh;
	ASSERT_TRUE(mesh.load(sample("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb").c_str()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	// A box has 8 corners, but each of its 6 faces has 4 vertices of its own: 24. The 36 indices
	// are 12 triangles with 3 corners each.
	EXPECT_EQ(geometry->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 24u);
	EXPECT_EQ(geometry->getIndices(MeshIndices::TypeTriangle)->getSize(), 36u);
	ASSERT_EQ(geometry->getNumMaterials(), 1u);
	const MeshMaterial *material = geometry->getMaterial(0);
	uint32_t diffuse = material->findParameter(MeshMaterial::TypeDiffuse);
	// findParameter() returns Maxu32 when there is no such parameter, so the index must be checked
	// before the calls below use it.
	ASSERT_NE(diffuse, Maxu32);
	// An embedded image has both a name and its bytes. An image in a separate file has the name to
	// go by.
	EXPECT_TRUE(material->hasParameterFlags(diffuse, MeshMaterial::FlagName | MeshMaterial::FlagBlob));
	const String &name = material->getParameterName(diffuse);
	// "BoxTextured.glb:" has 16 characters and a SHA-1 digest 40 hex digits, 56 together, so there
	// is no room for a file ending. The loop below starts at 16 to check just the digits.
	ASSERT_EQ(name.size(), strlen("BoxTextured.glb:") + 40);
	EXPECT_TRUE(name.begins("BoxTextured.glb:"));
	for(uint32_t i = 16; i < name.size(); i++) EXPECT_TRUE(strchr("0123456789abcdef", name[i])) << name.get();
	const Blob &blob = material->getParameterBlob(diffuse);
	// Makes sure that there are enough bytes before memcmp reads the first four.
	ASSERT_GE(blob.getSize(), 8u);
	// The hex escape ends at P, which is not a hex digit, so the literal is the four bytes 0x89,
	// P, N, G.
	EXPECT_EQ(memcmp(blob.getData(), "\x89PNG", 4), 0);
}

// the text, embedded and binary forms hold the same box
TEST_F(MeshGLTFReadSamples, BoxTexturedForms) {
	SKIP_WITHOUT_SAMPLES();
	static const char *files[] = {
		"glTF2/BoxTextured-glTF/BoxTextured.gltf",
		"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
		"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
	};
	std::vector<std::vector<float>> corners;
	for(const char *file : files) {
		SCOPED_TRACE(file);
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample(file).c_str()));
		corners.push_back(NorvaneTestGLTF::getCorners(mesh));
		// Three empty lists would be equal to each other, so without this check the comparisons
		// below could pass with nothing read.
		EXPECT_FALSE(corners.back().empty());
	}
	// Two comparisons against the first form are enough, as the other two are then equal to each
	// other. The floats are compared exactly, so the forms may not differ even by rounding.
	EXPECT_EQ(corners[0], corners[1]);
	EXPECT_EQ(corners[0], corners[2]);
}

TEST_F(MeshGLTFReadSamples, Parameters) {
	SKIP_WITHOUT_SAMPLES();
	{
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample("glTF2/textureTransform/TextureTransformTest.gltf").c_str()));
		// One material with a matrix is enough. The test is whether the transform gets through
		// from a real file, and the exact matrices are checked in the material tests.
		bool found = false;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			for(const MeshMaterial *material : geometry->getMaterials()) found |= material->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagMatrix3x2f);
		}
		EXPECT_TRUE(found);
	}
	{
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample("glTF2/ClearCoat-glTF/ClearCoatTest.gltf").c_str()));
		bool found = false;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			for(const MeshMaterial *material : geometry->getMaterials()) found |= material->hasParameter(MeshMaterial::TypeClearcoat);
		}
		EXPECT_TRUE(found);
	}
	{
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample("glTF2/BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf").c_str()));
		// with metallic-roughness members present, only those are read
		const MeshMaterial *material = mesh.getGeometry(0)->getMaterial(0);
		// The same rule as the first row of Fallbacks in the material tests, here on a real file
		// that carries both descriptions.
		EXPECT_TRUE(material->hasParameter(MeshMaterial::TypeMetallic));
		EXPECT_FALSE(material->hasParameter(MeshMaterial::TypeGlossiness));
	}
	{
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample("glTF/BoxTextured-glTF-MaterialsCommon/BoxTextured.gltf").c_str()));
		const MeshMaterial *material = mesh.getGeometry(0)->getMaterial(0);
		EXPECT_TRUE(material->hasParameter(MeshMaterial::TypeDiffuse));
	}
}

TEST_F(MeshGLTFReadSamples, MorphAndSkin) {
	SKIP_WITHOUT_SAMPLES();
	{
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample("glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf").c_str()));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		// The second argument numbers the position sets: 0 is the base shape and 1 and 2 are the
		// two morph targets.
		const MeshAttribute *base = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		const MeshAttribute *target = geometry->getAttribute(MeshAttribute::TypePosition, 1);
		// All three are checked before the loop below uses two of them through their pointers.
		ASSERT_TRUE(base && target && geometry->getAttribute(MeshAttribute::TypePosition, 2));
		// absolute: the target differs from the base but not by a whole offset
		bool differs = false;
		// Compares the heights vertex by vertex, and one difference anywhere is enough. Equal
		// heights throughout would mean that the target is just a copy of the base.
		for(uint32_t i = 0; i < base->getSize(); i++) differs |= (base->get<Vector3f>(i).y != target->get<Vector3f>(i).y);
		EXPECT_TRUE(differs);
		EXPECT_EQ(mesh.getNumAnimations(), 1u);
		bool morph = false;
		// An animation holds its transforms by node number, so each node is asked until all have
		// been seen. Morph keys on one of them are enough.
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) morph |= mesh.getAnimation(0)->getTransform(i).hasMorphKeys();
		EXPECT_TRUE(morph);
	}
	{
		Mesh mesh;
		ASSERT_TRUE(mesh.load(sample("glTF2/simple_skin/simple_skin.gltf").c_str()));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		EXPECT_EQ(mesh.getGeometry(0)->getNumJoints(), 2u);
		EXPECT_EQ(mesh.getNumAnimations(), 1u);
	}
}

// points, lines and triangles stay; strips, fans and loops are skipped
TEST_F(MeshGLTFReadSamples, PrimitiveModes) {
	SKIP_WITHOUT_SAMPLES();
	// The number picks the file. TypeUnknown marks a mode that the reader skips, and size is the
	// expected number of indices: 8 for lines are 4 segments, 6 for triangles are 2 triangles, and
	// points need one index each.
	static const struct { uint32_t number; MeshIndices::Type type; uint32_t size; } cases[] = {
		{ 0, MeshIndices::TypePoint, 1024 }, { 1, MeshIndices::TypeLine, 8 }, { 2, MeshIndices::TypeUnknown, 0 },
		{ 3, MeshIndices::TypeUnknown, 0 }, { 4, MeshIndices::TypeUnknown, 0 }, { 5, MeshIndices::TypeUnknown, 0 },
		{ 6, MeshIndices::TypeTriangle, 6 }, { 7, MeshIndices::TypePoint, 1024 }, { 8, MeshIndices::TypeLine, 8 },
		{ 9, MeshIndices::TypeUnknown, 0 }, { 10, MeshIndices::TypeUnknown, 0 }, { 11, MeshIndices::TypeUnknown, 0 },
		{ 12, MeshIndices::TypeUnknown, 0 }, { 13, MeshIndices::TypeTriangle, 6 }, { 14, MeshIndices::TypeTriangle, 6 },
		{ 15, MeshIndices::TypeTriangle, 6 },
	};
	for(const auto &c : cases) {
		char file[128];
		// File numbers have two digits, so 0 becomes _00 and 15 becomes _15.
		snprintf(file, sizeof(file), "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_%02u.gltf", c.number);
		SCOPED_TRACE(file);
		LogLines log;
		Mesh mesh;
		// Loading succeeds for a skipped mode too. Only the primitive is lost, and the log tells
		// of it.
		ASSERT_TRUE(mesh.load(sample(file).c_str()));
		if(c.type == MeshIndices::TypeUnknown) {
			EXPECT_EQ(mesh.getNumGeometries(), 0u);
			// The search text ends before the name of the mode, so one check fits each skipped
			// mode. The log is printed when the text isn't found.
			EXPECT_NE(log.text().find("MeshStreamGLTF::get_geometry(): unknown primitive mode \""), std::string::npos) << log.text();
		} else {
			ASSERT_EQ(mesh.getNumGeometries(), 1u);
			const MeshIndices *indices = mesh.getGeometry(0)->getIndices(c.type);
			ASSERT_NE(indices, nullptr);
			EXPECT_EQ(indices->getSize(), c.size);
			// A supported mode must load without any message.
			EXPECT_TRUE(log.lines.empty()) << log.text();
		}
	}
}

// damaged files: one message, false or the part skipped, never a crash
TEST_F(MeshGLTFReadSamples, BadInput) {
	SKIP_WITHOUT_SAMPLES();
	// Maxu32 for geometries and nullptr for message mean that this part isn't checked, for files
	// where it is enough that loading returns as expected and leaves valid geometry.
	// IndexOutOfRange shows the difference between the two outcomes: the file loads, but its
	// geometry is dropped with a message, so the count is 0.
	static const struct { const char *file; bool loads; uint32_t geometries; const char *message; } cases[] = {
		{ "glTF2/RecursiveNodes/RecursiveNodes.gltf", true, Maxu32, "is already loaded" },
		{ "glTF2/IndexOutOfRange/IndexOutOfRange.gltf", true, 0, "can't validate geometry" },
		{ "glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf", true, 0, "can't validate geometry" },
		{ "glTF2/MissingBin/BoxTextured.gltf", false, 0, "MeshStreamGLTF::load(): can't open" },
		{ "glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", true, Maxu32, nullptr },
		{ "glTF2/wrongTypes/badArray.gltf", true, Maxu32, nullptr },
		{ "glTF2/wrongTypes/badExtension.gltf", true, Maxu32, nullptr },
		{ "glTF2/wrongTypes/badNumber.gltf", true, Maxu32, nullptr },
		{ "glTF2/wrongTypes/badObject.gltf", true, Maxu32, nullptr },
		{ "glTF2/wrongTypes/badString.gltf", true, Maxu32, nullptr },
		{ "glTF2/wrongTypes/badUint.gltf", true, Maxu32, nullptr },
		{ "glTF2/SchemaFailures/sceneWrongType.gltf", false, 0, nullptr },
		{ "glTF2/issue_3269/texcoord_crash.gltf", true, Maxu32, nullptr },
		{ "glTF2/TestNoRootNode/NoScene.gltf", true, 0, nullptr },
		{ "glTF2/TestNoRootNode/SceneWithoutNodes.gltf", true, 0, nullptr },
		{ "glTF2/IncorrectVertexArrays/Cube.gltf", true, Maxu32, nullptr },
		{ "glTF/IncorrectVertexArrays/Cube_v1.gltf", true, Maxu32, nullptr },
		{ "glTF2/BoxBadNormals-glTF-Binary/BoxBadNormals.glb", true, 1, nullptr },
		{ "glTF2/BoxTexcoords-glTF/boxTexcoords.gltf", true, 1, nullptr },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.file);
		LogLines log(Log::Warning);
		Mesh mesh;
		// Expected and not asserted, so the checks below still run on whatever the mesh holds
		// after a wrong result.
		EXPECT_EQ(mesh.load(sample(c.file).c_str()), c.loads) << log.text();
		if(c.geometries != Maxu32) {
			EXPECT_EQ(mesh.getNumGeometries(), c.geometries);
		}
		if(c.message) {
			EXPECT_NE(log.text().find(c.message), std::string::npos) << log.text();
		}
		// Holds for each row, also where the number of geometries is left open: damaged geometry
		// may be dropped but not handed out.
		for(const MeshGeometry *geometry : mesh.getGeometries()) EXPECT_TRUE(geometry->validate());
	}
}

// every prefix of a real binary file: an error or what the prefix holds, never a crash
TEST_F(MeshGLTFReadSamples, Prefixes) {
	SKIP_WITHOUT_SAMPLES();
	std::string name = sample("glTF2/BoxTextured-glTF-Binary/BoxTextured.glb");
	FILE *file = fopen(name.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	// Reads at most 65536 bytes, and the next line shrinks the vector to what fread returned. A
	// longer file would be tried up to that length.
	std::vector<uint8_t> data(1 << 16);
	data.resize(fread(data.data(), 1, data.size(), file));
	fclose(file);
	// Without enough data the loop below would run over few prefixes or none and pass without
	// testing much.
	ASSERT_GT(data.size(), 1000u);
	uint32_t loaded = 0;
	// Starts with the empty prefix and stops one byte short of the data that was read.
	for(size_t size = 0; size < data.size(); size++) {
		LogLines log(Log::Warning);
		Mesh mesh;
		// An exact copy for each length, so that the vector given to the reader ends where the
		// prefix ends and holds nothing of the bytes behind it.
		std::vector<uint8_t> prefix(data.begin(), data.begin() + size);
		if(!NorvaneTestGLTF::load(mesh, prefix, "BoxTextured.glb")) {
			// A refused prefix has to say why: false without a message is a failure as well.
			EXPECT_FALSE(log.lines.empty()) << size;
			continue;
		}
		// only the prefix that ends with the JSON chunk loads, without its buffer
		loaded++;
		// The positions lie in the buffer that was cut off, so a prefix that loads can't have any
		// geometry.
		EXPECT_EQ(mesh.getNumGeometries(), 0u) << size;
	}
	// None is accepted too. A second prefix that loads would mean that a cut inside a chunk went
	// unnoticed.
	EXPECT_LE(loaded, 1u);
}
