// glTF reader: containers, versions, buffers, nodes, primitives and accessors,
// on small documents built in code.
#include <cmath>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshGLTFRead.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestGLTF::Builder;

namespace {

	// Three corners, nine floats, so 36 bytes. That length is written out by hand in
	// BinaryVersion1 and BufferFiles, which must change along with this array.
	const std::vector<float> triangle = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };

	// one triangle mesh over positions, drawn by one node
	Builder make_triangle(const char *version = "2.0") {
		// Passing null leaves the asset object out, which the Versions test uses to supply its own
		// or none.
		Builder b(version);
		// The first accessor of a new builder gets index 0. Tests that later replace "meshes" with
		// literal JSON count on POSITION 0 meaning this accessor.
		uint32_t position = b.accessor(triangle, "VEC3", 5126);
		b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "}}]}");
		// This yields exactly one node, written as {"mesh":0}; NodeWalk searches the text for that
		// spelling.
		b.scene({ 0 });
		return b;
	}

	// A substring match, so other lines may surround the expected one. Tests that must rule out
	// extra messages compare the whole log text instead.
	bool contains(const LogLines &log, const std::string &text) {
		return (log.text().find(text) != std::string::npos);
	}

	// Writes the low byte first, as the container stores its numbers: 0x46546C67 becomes 67 6C 54
	// 46, the letters "glTF". It overwrites bytes in place, so the vector must already reach
	// offset + 4.
	void put_u32(std::vector<uint8_t> &data, size_t offset, uint32_t value) {
		for(uint32_t i = 0; i < 4; i++) data[offset + i] = (uint8_t)(value >> (i * 8));
	}

	// Widens indices of whatever stored format to 32 bits so they compare with a plain list. A
	// null buffer gives an empty list, which makes the comparison fail instead of crashing the
	// test.
	std::vector<uint32_t> get_indices(const MeshIndices *indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; indices && i < indices->getSize(); i++) ret.push_back(indices->get(i));
		return ret;
	}

} // namespace

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
struct MeshGLTFReadGeometry : public NorvaneTestGLTF::Test {};

// a binary container is read as one by its magic, whatever the name says
TEST_F(MeshGLTFReadGeometry, BinaryByMagic) {
	std::vector<uint8_t> glb = make_triangle().glb();
	// The same bytes are loaded under a matching name, an upper-case one, a misleading one and an
	// empty one, and each must give the same geometry.
	for(const char *name : { "test.glb", "TEST.GLB", "test.gltf", "" }) {
		SCOPED_TRACE(name);
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, glb, name));
		EXPECT_EQ(mesh.getNumGeometries(), 1u);
	}
	// and text is never taken for binary by a ".glb" name alone
	LogLines log;
	Mesh mesh;
	// With this name the first four characters of the JSON are read as the magic. The expected
	// message stops at "0x" so that it does not depend on what those characters are.
	EXPECT_FALSE(NorvaneTestGLTF::load(mesh, make_triangle().text(), "test.glb"));
	EXPECT_TRUE(contains(log, "MeshStreamGLTF::load(): invalid magic 0x")) << log.text();
}

TEST_F(MeshGLTFReadGeometry, Container) {
	// Offsets used below: version at 4, total length at 8, JSON chunk length at 12 and type at 16,
	// JSON text from 20. The binary chunk header follows the text, with its length first and its
	// type four bytes later.
	std::vector<uint8_t> glb = make_triangle().glb();
	// The top byte is cast before the shift because a byte promotes to signed int, where 0x80 or
	// more shifted by 24 would not fit.
	uint32_t json_length = glb[12] | (glb[13] << 8) | (glb[14] << 16) | ((uint32_t)glb[15] << 24);

	// a file that ends after the JSON has no binary buffer
	std::vector<uint8_t> no_binary(glb.begin(), glb.begin() + 20 + json_length);
	// The header's total length is brought down to the shortened size, so the absent chunk is the
	// one thing that differs from a valid file.
	put_u32(no_binary, 8, (uint32_t)no_binary.size());

	// The message is expected whether or not the load succeeds, since a load can return true and
	// still report a primitive it had to drop.
	struct Case {
		const char *name;
		std::vector<uint8_t> data;
		bool loads;
		const char *message;
	};
	std::vector<Case> cases;
	// The container itself is acceptable, so the load succeeds; the failure comes later, when the
	// position accessor asks for buffer 0.
	cases.push_back({ "no binary chunk", no_binary, true, "MeshStreamGLTF::get_attribute(): invalid buffer index 0\n" });
	// Each case below starts again from the valid bytes, so damage from one does not carry over to
	// the next.
	std::vector<uint8_t> data = glb;
	put_u32(data, 4, 3);
	cases.push_back({ "version 3", data, false, "MeshStreamGLTF::load(): invalid version 3\n" });
	data = glb;
	put_u32(data, 16, 7);
	cases.push_back({ "json chunk type", data, false, "MeshStreamGLTF::load(): invalid json chunk type 7\n" });
	data = glb;
	put_u32(data, 20 + json_length + 4, 9);
	cases.push_back({ "binary chunk type", data, false, "MeshStreamGLTF::load(): invalid binary chunk type 9\n" });
	// lengths past the file or near 2^32 fail before anything is allocated
	data = glb;
	// Added to the 20 bytes before the text, this length wraps to 4 in 32 bits, so a check on the
	// wrapped sum would find it inside the file.
	put_u32(data, 12, 0xFFFFFFF0u);
	cases.push_back({ "json length near 2^32", data, false, "MeshStreamGLTF::load(): can't read json chunk\n" });
	data = glb;
	// A believable length with no wrapping: it overshoots by just the 20 bytes that precede the
	// text.
	put_u32(data, 12, (uint32_t)glb.size());
	cases.push_back({ "json length past the file", data, false, "MeshStreamGLTF::load(): can't read json chunk\n" });
	data = glb;
	// Together with the chunk's own 8-byte header this wraps to exactly 0 in 32 bits.
	put_u32(data, 20 + json_length, 0xFFFFFFF8u);
	cases.push_back({ "binary length near 2^32", data, false, "MeshStreamGLTF::load(): can't read binary chunk\n" });
	data = glb;
	// The declared total is raised as well, so the chunk fits inside what the header claims. Only
	// the real size of the data can show that the bytes are not there.
	put_u32(data, 8, 0xFFFFFFFFu);
	put_u32(data, 20 + json_length, 0x7FFFFFF0u);
	cases.push_back({ "file and binary length past the file", data, false, "MeshStreamGLTF::load(): can't read binary chunk\n" });
	data = glb;
	// Overwriting four characters keeps every length correct, so the container is read and the
	// parser is what fails.
	memcpy(data.data() + 20, "[[[[", 4);
	cases.push_back({ "bad json", data, false, "MeshStreamGLTF::load(): can't create json\n" });
	// Ten bytes hold the magic and the version but just half of the total length.
	data = std::vector<uint8_t>(glb.begin(), glb.begin() + 10);
	cases.push_back({ "short header", data, false, "MeshStreamGLTF::load(): can't read header\n" });

	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		EXPECT_EQ(NorvaneTestGLTF::load(mesh, c.data, "test.glb"), c.loads);
		EXPECT_TRUE(contains(log, c.message)) << log.text();
	}
}

// version 1: content format 0 and the body without a chunk header
TEST_F(MeshGLTFReadGeometry, BinaryVersion1) {
	// In version 1 the collections are objects keyed by name and references are those names. The
	// buffer called binary_glTF stands for the body of the container, here 3 vertices of 12 bytes,
	// or 36.
	std::string json = "{\"asset\":{\"version\":\"1.0\"},\"buffers\":{\"binary_glTF\":{\"byteLength\":36}},"
		"\"bufferViews\":{\"v\":{\"buffer\":\"binary_glTF\",\"byteLength\":36}},"
		"\"accessors\":{\"p\":{\"bufferView\":\"v\",\"count\":3,\"type\":\"VEC3\",\"componentType\":5126}},"
		"\"meshes\":{\"m\":{\"primitives\":[{\"attributes\":{\"POSITION\":\"p\"},\"mode\":4}]}},"
		"\"nodes\":{\"n.1\":{\"meshes\":[\"m\"]}},\"scenes\":{\"s\":{\"nodes\":[\"n.1\"]}},\"scene\":\"s\"}";
	// Five 32-bit fields: magic, version, total length, content length and content format. The
	// JSON must start right after them, at byte 20.
	std::vector<uint8_t> data(20);
	put_u32(data, 0, 0x46546C67u);
	put_u32(data, 4, 1);
	put_u32(data, 12, (uint32_t)json.size());
	put_u32(data, 16, 0);
	data.insert(data.end(), json.begin(), json.end());
	data.insert(data.end(), (const uint8_t*)triangle.data(), (const uint8_t*)triangle.data() + 36);
	// Filled in last, once the JSON and the body have been appended and the vector has its final
	// size.
	put_u32(data, 8, (uint32_t)data.size());
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, data, "test.glb"));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshAttribute *position = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_EQ(position->getSize(), 3u);
	// The second vertex starts 12 bytes into the body, so reading 1 here shows that the body was
	// located correctly after the JSON.
	EXPECT_EQ(position->get<Vector3f>(1).x, 1.0f);

	// The content format is the one field changed from the file that has just loaded.
	put_u32(data, 16, 1);
	LogLines log;
	EXPECT_FALSE(NorvaneTestGLTF::load(mesh, data, "test.glb"));
	EXPECT_TRUE(contains(log, "MeshStreamGLTF::load(): invalid content format 1\n")) << log.text();
}

TEST_F(MeshGLTFReadGeometry, Versions) {
	// A null message marks a document that must load and give a geometry. An absent or empty asset
	// is accepted, while one with other fields but no version is refused, and the message then
	// ends in an empty version.
	static const struct { const char *asset; bool loads; const char *message; } cases[] = {
		{ "{\"version\":\"2.1\"}", false, "MeshStreamGLTF::load(): unsupported version 2.1\n" },
		{ "{\"version\":\"0.9\"}", false, "MeshStreamGLTF::load(): unsupported version 0.9\n" },
		{ "{\"version\":\"3.0\"}", false, "MeshStreamGLTF::load(): unsupported version 3.0\n" },
		{ "{\"generator\":\"x\"}", false, "MeshStreamGLTF::load(): unsupported version \n" },
		{ "{\"version\":\"1.0\"}", true, nullptr },
		{ "{\"version\":\"1.5\"}", true, nullptr },
		{ "{\"version\":\"2.0\"}", true, nullptr },
		// numbers compare by major and minor
		{ "{\"version\":1}", true, nullptr },
		{ "{\"version\":2.0}", true, nullptr },
		{ "{}", true, nullptr },
		{ nullptr, true, nullptr },
	};
	for(const auto &c : cases) {
		// The null asset needs a name of its own here, as a null character pointer cannot be
		// printed.
		SCOPED_TRACE(c.asset ? c.asset : "no asset");
		Builder b = make_triangle(nullptr);
		if(c.asset) b.set("asset", c.asset);
		LogLines log;
		Mesh mesh;
		EXPECT_EQ(NorvaneTestGLTF::load(mesh, b.text()), c.loads) << log.text();
		if(c.message) {
			EXPECT_TRUE(contains(log, c.message)) << log.text();
		} else {
			EXPECT_EQ(mesh.getNumGeometries(), 1u);
		}
	}
}

TEST_F(MeshGLTFReadGeometry, DracoWithoutStream) {
	// meshtool's plug-in unit, linked into the suite, registers one where Draco was found
	if(MeshStream::check(String("drc"), 0)) GTEST_SKIP() << "a drc stream is registered";
	Builder b = make_triangle();
	// The primitive carries both a usable plain accessor and the extension. The view holds
	// ordinary floats, which does not matter here because no stream exists to decode it.
	b.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":0,\"attributes\":{\"POSITION\":0}}}}]}]");
	b.set("extensionsUsed", "[\"KHR_draco_mesh_compression\"]");
	{
		// only used: the plain accessors stand in
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		EXPECT_EQ(mesh.getNumGeometries(), 1u);
		// The whole log is compared, so this one message must be the only trace of the fallback.
		EXPECT_EQ(log.text(), "MeshStreamGLTF::get_geometry(): can't load extension mesh\n");
	}
	// The same document, now naming the extension as required, must be refused outright even
	// though its plain accessors would still do.
	b.set("extensionsRequired", "[\"KHR_draco_mesh_compression\"]");
	LogLines log;
	Mesh mesh;
	EXPECT_FALSE(NorvaneTestGLTF::load(mesh, b.text()));
	EXPECT_TRUE(contains(log, "MeshStreamGLTF::load(): unsupported extension KHR_draco_mesh_compression\n")) << log.text();
}

TEST_F(MeshGLTFReadGeometry, NodeTransforms) {
	Builder b = make_triangle();
	// a matrix wins over a translation; three rotation numbers are ignored
	b.set("nodes", "[{\"mesh\":0,\"matrix\":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1],\"translation\":[1,2,3]},"
		"{\"mesh\":0,\"rotation\":[1,0,0],\"translation\":[1,2,3]}]");
	// Both new nodes have to be roots of the scene, or the second would not be reached.
	b.set("scenes", "[{\"nodes\":[0,1]}]");
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumNodes(), 2u);
	// The matrix is listed column by column, so its last four numbers 5, 6, 7, 1 hold the
	// translation. Getting 1, 2, 3 here would mean that the separate field had won.
	EXPECT_EQ(mesh.getNode(0)->getLocalTransform().getTranslate(), Vector3d(5.0, 6.0, 7.0));
	// A pure translation is expected: the incomplete rotation must neither turn the node nor
	// cancel the translation beside it.
	Matrix4x3d expected = Matrix4x3d::translate(1.0, 2.0, 3.0);
	for(uint32_t i = 0; i < 12; i++) EXPECT_EQ(mesh.getNode(1)->getLocalTransform().m[i], expected.m[i]) << i;
	// the same mesh twice: one geometry, placed by both nodes
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
	// Compares pointers, so two equal copies of the geometry would not pass.
	EXPECT_EQ(mesh.getNode(0)->getGeometry(0), mesh.getNode(1)->getGeometry(0));
}

TEST_F(MeshGLTFReadGeometry, SharedVertices) {
	for(bool same_material : { false, true }) {
		SCOPED_TRACE(same_material);
		Builder b;
		// Four corners of a unit square, cut along the diagonal from 0 to 2 into the two
		// primitives below.
		std::vector<float> quad = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
		uint32_t position = b.accessor(quad, "VEC3", 5126);
		uint32_t first = b.accessor(std::vector<uint16_t> { 0, 1, 2 }, "SCALAR", 5123);
		uint32_t second = b.accessor(std::vector<uint16_t> { 0, 2, 3 }, "SCALAR", 5123);
		b.add("materials", "{\"name\":\"a\"}");
		b.add("materials", "{\"name\":\"b\"}");
		std::string p = std::to_string(position);
		// Both primitives name the same position accessor, which is what lets them share vertices;
		// they differ in their indices and, in the first round, in their material.
		b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + p + "},\"indices\":" + std::to_string(first) + ",\"material\":0},"
			"{\"attributes\":{\"POSITION\":" + p + "},\"indices\":" + std::to_string(second) + ",\"material\":" + (same_material ? "0" : "1") + "}]}");
		b.scene({ 0 });
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		// Four vertices rather than eight: the shared accessor is stored once, and so the second
		// primitive's indices stay 0, 2, 3 with no offset added.
		EXPECT_EQ(geometry->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 4u);
		EXPECT_EQ(get_indices(geometry->getIndices(MeshIndices::TypeTriangle)), (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3 }));
		if(same_material) {
			// With one material for the whole geometry no material index buffer is made. With two,
			// the other branch expects one entry per triangle.
			EXPECT_EQ(geometry->getIndices(MeshIndices::TypeMaterial), nullptr);
			EXPECT_EQ(geometry->getNumMaterials(), 1u);
		} else {
			EXPECT_EQ(get_indices(geometry->getIndices(MeshIndices::TypeMaterial)), (std::vector<uint32_t> { 0, 1 }));
			EXPECT_EQ(geometry->getNumMaterials(), 2u);
		}
	}
}

// index-less primitives number their vertices; a later one is appended with
// the wider format it needs
TEST_F(MeshGLTFReadGeometry, IdentityIndices) {
	Builder b;
	std::vector<float> positions(36 * 3, 0.0f);
	for(uint32_t i = 0; i < positions.size(); i++) positions[i] = (float)i;
	// 300 vertices cannot be numbered in 8 bits, while the 36 of the first primitive can, so
	// appending this one forces the index buffer to widen.
	std::vector<float> many(300 * 3, 0.0f);
	uint32_t first = b.accessor(positions, "VEC3", 5126);
	uint32_t second = b.accessor(many, "VEC3", 5126);
	b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(first) + "}},{\"attributes\":{\"POSITION\":" + std::to_string(second) + "}}]}");
	b.scene({ 0 });
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshIndices *indices = mesh.getGeometry(0)->getIndices(MeshIndices::TypeTriangle);
	ASSERT_EQ(indices->getSize(), 336u);
	// The second primitive's numbering continues where the first stops: its vertex 0 becomes 36
	// and its last, 299, becomes 335. Indices that were not offset, or were cut to 8 bits, would
	// show up here.
	for(uint32_t i = 0; i < 336; i++) ASSERT_EQ(indices->get(i), i);
}

// a primitive that cannot join the geometry's index buffer is skipped
TEST_F(MeshGLTFReadGeometry, MixedModes) {
	Builder b;
	uint32_t position = b.accessor(triangle, "VEC3", 5126);
	// Two segments, 0 to 1 and 1 to 2. The first primitive states no mode and so is triangles,
	// which fixes the kind of the geometry's index buffer before mode 1 arrives.
	uint32_t lines = b.accessor(std::vector<uint8_t> { 0, 1, 1, 2 }, "SCALAR", 5121);
	std::string p = std::to_string(position);
	b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + p + "}},{\"attributes\":{\"POSITION\":" + p + "},\"indices\":" + std::to_string(lines) + ",\"mode\":1}]}");
	b.scene({ 0 });
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	// The triangle must come through untouched, with none of the line indices mixed in.
	EXPECT_EQ(get_indices(mesh.getGeometry(0)->getIndices(MeshIndices::TypeTriangle)), (std::vector<uint32_t> { 0, 1, 2 }));
	EXPECT_TRUE(contains(log, "MeshStreamGLTF::get_geometry(): can't add Line primitive to Triangle indices\n")) << log.text();
}

// primitives without a material share a default one beside the others
TEST_F(MeshGLTFReadGeometry, DefaultMaterial) {
	Builder b;
	uint32_t position = b.accessor(triangle, "VEC3", 5126);
	// The values repeat but the accessor is a separate one, so the two primitives are not tied
	// together by shared vertices as in SharedVertices.
	uint32_t second = b.accessor(triangle, "VEC3", 5126);
	b.add("materials", "{\"name\":\"red\"}");
	b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "},\"material\":0},{\"attributes\":{\"POSITION\":" + std::to_string(second) + "}}]}");
	b.scene({ 0 });
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	ASSERT_EQ(geometry->getNumMaterials(), 2u);
	EXPECT_EQ(geometry->getMaterial(0)->getName(), "red");
	// The first triangle uses "red" at 0 and the second the default material, which was added
	// after it at 1.
	EXPECT_EQ(get_indices(geometry->getIndices(MeshIndices::TypeMaterial)), (std::vector<uint32_t> { 0, 1 }));
	EXPECT_TRUE(geometry->validate());
}

TEST_F(MeshGLTFReadGeometry, Attributes) {
	Builder b;
	uint32_t position = b.accessor(triangle, "VEC3", 5126);
	uint32_t texcoord = b.accessor(std::vector<float> { 0.25f, 0.75f, 0, 0, 1, 1 }, "VEC2", 5126);
	// Bytes of 255 normalise to 1, so the first vertex has weights 1 and 1 and must come out
	// rescaled to 0.5 and 0.5. The second already sums to 1 and must stay as it is.
	uint32_t weights = b.accessor(std::vector<uint8_t> { 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0 }, "VEC4", 5121, ",\"normalized\":true");
	uint32_t joints = b.accessor(std::vector<uint8_t> { 1, 2, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0 }, "VEC4", 5121);
	uint32_t colors = b.accessor(std::vector<uint8_t> { 255, 0, 51, 255, 0, 0, 0, 0, 0, 0, 0, 0 }, "VEC4", 5121, ",\"normalized\":true");
	// The same bytes as the colours above but without the normalized flag, so 255 has to arrive as
	// 255.0 and not as 1.
	uint32_t plain = b.accessor(std::vector<uint8_t> { 255, 0, 51, 255, 0, 0, 0, 0, 0, 0, 0, 0 }, "VEC4", 5121);
	uint32_t normals = b.accessor(std::vector<int8_t> { 127, 0, 0, 0, 127, 0, 0, 0, -127 }, "VEC3", 5120, ",\"normalized\":true");
	// _CUSTOM points at a valid accessor, so its name is the only reason to reject it.
	b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + ",\"TEXCOORD_0\":" + std::to_string(texcoord) +
		",\"WEIGHTS_0\":" + std::to_string(weights) + ",\"JOINTS_0\":" + std::to_string(joints) + ",\"COLOR_0\":" + std::to_string(colors) +
		",\"COLOR_1\":" + std::to_string(plain) + ",\"NORMAL\":" + std::to_string(normals) + ",\"_CUSTOM\":0}}]}");
	b.scene({ 0 });
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	// An unknown attribute costs one message, and the rest of the primitive is still loaded.
	EXPECT_EQ(log.text(), "MeshStreamGLTF::get_geometry(): unknown attribute \"_CUSTOM\"\n");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);

	// v runs downwards
	const MeshAttribute *t = geometry->getAttribute(MeshAttribute::TypeTexCoord, 0);
	// The format is asserted before the typed read, which would misread the data if it were stored
	// another way. The first v of 0.75 then becomes 1 - 0.75 = 0.25.
	ASSERT_EQ(t->getFormat(), FormatRGf32);
	EXPECT_EQ(t->get<Vector2f>(0), Vector2f(0.25f, 0.25f));

	const MeshAttribute *w = geometry->getAttribute(MeshAttribute::TypeWeights, 0);
	ASSERT_EQ(w->getFormat(), FormatRGBAf32);
	EXPECT_EQ(w->get<Vector4f>(0), Vector4f(0.5f, 0.5f, 0.0f, 0.0f));
	EXPECT_EQ(w->get<Vector4f>(1), Vector4f(1.0f, 0.0f, 0.0f, 0.0f));

	const MeshAttribute *j = geometry->getAttribute(MeshAttribute::TypeJoints, 0);
	EXPECT_EQ(j->getFormat(), FormatRGBAu8);

	// normalised colours in 0..1, plain ones as their integers
	const MeshAttribute *c = geometry->getAttribute(MeshAttribute::TypeColor, 0);
	ASSERT_EQ(c->getFormat(), FormatRGBAf32);
	// 51 / 255 = 0.2; the tolerance allows for rounding in the float conversion.
	EXPECT_NEAR(c->get<Vector4f>(0).z, 0.2f, 1e-6f);
	EXPECT_EQ(c->get<Vector4f>(0).w, 1.0f);
	// The second colour set is found by elimination, as a colour attribute other than the first,
	// so the test does not depend on the index it was stored under.
	const MeshAttribute *c1 = nullptr;
	for(const MeshAttribute *attribute : geometry->getAttributes()) {
		if(attribute->isColor() && attribute != c) c1 = attribute;
	}
	ASSERT_NE(c1, nullptr);
	ASSERT_EQ(c1->getFormat(), FormatRGBAf32);
	EXPECT_EQ(c1->get<Vector4f>(0).x, 255.0f);

	const MeshAttribute *n = geometry->getAttribute(MeshAttribute::TypeNormal, 0);
	ASSERT_EQ(n->getFormat(), FormatRGBf32);
	// -127 / 127 = -1, which also shows that the bytes were read as signed.
	EXPECT_EQ(n->get<Vector3f>(2).z, -1.0f);
}

TEST_F(MeshGLTFReadGeometry, IndexFormats) {
	// A row with a message describes indices that must be refused. Component types are decimal in
	// the document but hexadecimal in the message: 5122 is 0x1402.
	static const struct { uint32_t component; const char *type; Format format; const char *message; } cases[] = {
		{ 5121, "SCALAR", FormatRu8, nullptr },
		{ 5123, "SCALAR", FormatRu16, nullptr },
		{ 5125, "SCALAR", FormatRu32, nullptr },
		{ 5122, "SCALAR", FormatUnknown, "MeshStreamGLTF::get_indices(): unknown indices format SCALAR 0x1402\n" },
		{ 5121, "VEC2", FormatUnknown, "MeshStreamGLTF::get_indices(): unknown indices format VEC2 0x1401\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.component);
		Builder b;
		uint32_t position = b.accessor(triangle, "VEC3", 5126);
		// Twelve bytes are enough for three indices of the widest type, and for the VEC2 row too,
		// so a refused row is not refused for lack of data.
		std::vector<uint8_t> data(12, 0);
		// Places the value 1 in the low byte of the second element, at byte 1, 2 or 4 for elements
		// of one, two or four bytes. The next line does the same for 2 in the third, giving 0, 1,
		// 2 in each width.
		data[c.component == 5121 ? 1 : c.component == 5125 ? 4 : 2] = 1;
		data[c.component == 5121 ? 2 : c.component == 5125 ? 8 : 4] = 2;
		uint32_t indices = b.view(data.data(), data.size());
		b.add("accessors", "{\"bufferView\":" + std::to_string(indices) + ",\"count\":3,\"type\":\"" + c.type + "\",\"componentType\":" + std::to_string(c.component) + "}");
		// The accessor just added follows the position accessor 0, hence the literal index 1.
		b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "},\"indices\":1}]}");
		b.scene({ 0 });
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		if(c.message) {
			// Bad indices drop the primitive and not the document: the load above has already
			// succeeded.
			EXPECT_EQ(mesh.getNumGeometries(), 0u);
			EXPECT_TRUE(contains(log, c.message)) << log.text();
		} else {
			ASSERT_EQ(mesh.getNumGeometries(), 1u);
			const MeshIndices *i = mesh.getGeometry(0)->getIndices(MeshIndices::TypeTriangle);
			// The index width of the source is kept, with no widening to a common format.
			EXPECT_EQ(i->getFormat(), c.format);
			EXPECT_EQ(get_indices(i), (std::vector<uint32_t> { 0, 1, 2 }));
		}
	}
}

TEST_F(MeshGLTFReadGeometry, MorphTargets) {
	Builder b;
	uint32_t position = b.accessor(triangle, "VEC3", 5126);
	// Targets hold offsets from the base: this one moves each vertex by 1 in y, the next by 2 in
	// z.
	uint32_t first = b.accessor(std::vector<float> { 0, 1, 0, 0, 1, 0, 0, 1, 0 }, "VEC3", 5126);
	uint32_t second = b.accessor(std::vector<float> { 0, 0, 2, 0, 0, 2, 0, 0, 2 }, "VEC3", 5126);
	b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "},\"targets\":[{\"POSITION\":" + std::to_string(first) +
		"},{\"POSITION\":" + std::to_string(second) + "}]}],\"weights\":[0.5,0.25]}");
	b.scene({ 0 });
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	// The base positions are at index 0, so the targets start at 1, in the order of the document.
	const MeshAttribute *one = geometry->getAttribute(MeshAttribute::TypePosition, 1);
	const MeshAttribute *two = geometry->getAttribute(MeshAttribute::TypePosition, 2);
	ASSERT_TRUE(one && two);
	// absolute positions: base plus offset
	EXPECT_EQ(one->get<Vector3f>(1), Vector3f(1.0f, 1.0f, 0.0f));
	// The base (0, 1, 0) plus (0, 0, 2). Had the second target been added on top of the first, y
	// would be 2.
	EXPECT_EQ(two->get<Vector3f>(2), Vector3f(0.0f, 1.0f, 2.0f));
	// The mesh's default weights reach the node that draws it, with zeros in the unused places.
	EXPECT_EQ(mesh.getNode(0)->getMorphTransform(), Vector4f(0.5f, 0.25f, 0.0f, 0.0f));
}

// a node met twice is loaded once; a deep chain needs no deep call stack
TEST_F(MeshGLTFReadGeometry, NodeWalk) {
	{
		Builder b = make_triangle();
		// Node 0 leads to 1, which names both 0 and itself. The walk meets 0, 1, 0, 1, so two
		// nodes are made and the two repeats are reported.
		b.set("nodes", "[{\"mesh\":0,\"children\":[1]},{\"children\":[0,1]}]");
		LogLines log(Log::Warning);
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		EXPECT_EQ(mesh.getNumNodes(), 2u);
		EXPECT_EQ(log.text(), "MeshStreamGLTF::load_nodes(): node 0 is already loaded\nMeshStreamGLTF::load_nodes(): node 1 is already loaded\n");
	}
	{
		// spliced into the text: the chain is parsed once, by the load
		constexpr uint32_t depth = 100000;
		std::vector<uint8_t> bytes = make_triangle().text();
		std::string text(bytes.begin(), bytes.end());
		std::string nodes = "\"nodes\":[";
		// Node i has the single child i + 1, so the last link, 99999, leads to node 100000, the
		// one with the mesh appended below.
		for(uint32_t i = 0; i < depth; i++) nodes += (i ? ",{\"children\":[" : "{\"children\":[") + std::to_string(i + 1) + "]}";
		nodes += ",{\"mesh\":0}]";
		size_t pos = text.find("\"nodes\":[{\"mesh\":0}]");
		// If the builder ever spelled its nodes differently the search would fail, and replacing
		// at npos would throw; this stops first and prints the text.
		ASSERT_NE(pos, std::string::npos) << text;
		text.replace(pos, strlen("\"nodes\":[{\"mesh\":0}]"), nodes);
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, std::vector<uint8_t>(text.begin(), text.end())));
		// The links plus the mesh node at the end: 100001.
		EXPECT_EQ(mesh.getNumNodes(), depth + 1);
		EXPECT_EQ(mesh.getNumGeometries(), 1u);
	}
	{
		// a scene without nodes is empty, not an error
		Builder b = make_triangle();
		b.set("scenes", "[{\"name\":\"empty\"}]");
		LogLines log;
		Mesh mesh;
		EXPECT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		EXPECT_EQ(mesh.getNumNodes(), 0u);
		// The mesh takes its name from the scene, even one with nothing in it.
		EXPECT_EQ(mesh.getName(), "empty");
		EXPECT_TRUE(log.lines.empty()) << log.text();
	}
}

// an accessor range is checked against its buffer before it is allocated
TEST_F(MeshGLTFReadGeometry, AccessorRanges) {
	// The first row asks for 4000000000 * 12 = 48000000000 bytes, far beyond 32 bits, and the
	// second starts at the last 32-bit offset. The others name a view that does not exist, a
	// component type not accepted for positions, and no view.
	static const struct { const char *accessor; const char *message; } cases[] = {
		{ "{\"bufferView\":0,\"count\":4000000000,\"type\":\"VEC3\",\"componentType\":5126}", "MeshStreamGLTF::get_attribute(): can't read 0 buffer\n" },
		{ "{\"bufferView\":0,\"count\":1,\"byteOffset\":4294967295,\"type\":\"VEC3\",\"componentType\":5126}", "MeshStreamGLTF::get_attribute(): can't read 0 buffer\n" },
		{ "{\"bufferView\":1,\"count\":3,\"type\":\"VEC3\",\"componentType\":5126}", "MeshStreamGLTF::get_reference(): can't get \"1\" reference\n" },
		{ "{\"bufferView\":0,\"count\":3,\"type\":\"VEC3\",\"componentType\":5125}", "MeshStreamGLTF::get_attribute(): unknown attribute format VEC3 0x1405\n" },
		{ "{\"count\":3,\"type\":\"VEC3\",\"componentType\":5126}", "MeshStreamGLTF::get_reference(): can't get null reference\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.accessor);
		Builder b;
		// Ten bytes are too few even for one VEC3 of floats, which needs 12.
		std::vector<uint8_t> ten(10, 0);
		b.view(ten.data(), ten.size());
		b.add("accessors", c.accessor);
		b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}");
		b.scene({ 0 });
		LogLines log;
		Mesh mesh;
		// A broken accessor costs its primitive, not the load: the result is true, with no
		// geometry.
		EXPECT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		EXPECT_EQ(mesh.getNumGeometries(), 0u);
		EXPECT_TRUE(contains(log, c.message)) << log.text();
	}
}

// side files go through the model file check
TEST_F(MeshGLTFReadGeometry, BufferFiles) {
	TempDirectory::Directory dir;
	std::vector<uint8_t> data((const uint8_t*)triangle.data(), (const uint8_t*)triangle.data() + 36);
	dir.write("buffer.bin", data);
	// The directory serves two rows: as a step in a path that climbs back out of it, and as a uri
	// that is not a regular file.
	mkdir(dir.path("sub").c_str(), 0755);
	// Opening a pipe that has no writer for reading would normally block, so the load has to turn
	// it down by its file type for this test to finish.
	ASSERT_EQ(mkfifo(dir.path("pipe.bin").c_str(), 0644), 0);
	// Escapes are decoded before the check: %2f works as a separator, %2e%2e as a climb to the
	// parent, and %00 ends the name at "buffer". Length 37 asks for one byte more than the file
	// holds. Messages that would go on with the temporary directory's path are cut at the quote.
	static const struct { const char *uri; uint32_t length; bool loads; const char *message; } cases[] = {
		{ "buffer.bin", 36, true, nullptr },
		{ "sub/..%2fbuffer.bin", 36, true, nullptr },
		{ "buffer.bin", 37, false, "MeshStreamGLTF::load(): can't read \"" },
		{ "%2e%2e/x.bin", 36, false, "MeshStreamGLTF::load(): can't open \"../x.bin\" file\n" },
		{ "/etc/passwd", 36, false, "MeshStreamGLTF::load(): can't open \"" },
		{ "file:///x", 36, false, "MeshStreamGLTF::load(): can't open \"file:///x\" file\n" },
		{ "pipe.bin", 36, false, "MeshStreamGLTF::load(): can't open \"" },
		{ "sub", 36, false, "MeshStreamGLTF::load(): can't open \"" },
		{ "buffer%00.bin", 36, false, "MeshStreamGLTF::load(): can't open \"buffer\" file\n" },
		{ "missing.bin", 36, false, "MeshStreamGLTF::load(): can't open \"" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.uri);
		Builder b = make_triangle();
		// With the embedded bytes gone, the positions can come from nowhere but the named file.
		b.bin.clear();
		b.set("buffers", std::string("[{\"uri\":\"") + c.uri + "\",\"byteLength\":" + std::to_string(c.length) + "}]");
		Blob blob;
		ASSERT_TRUE(b.root.save(blob, true));
		std::string model = dir.path("model.gltf");
		// The model is written beside buffer.bin and loaded by path, because relative uris are
		// resolved from the model's own directory.
		dir.write("model.gltf", std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize()));
		LogLines log;
		Mesh mesh;
		EXPECT_EQ(mesh.load(model.c_str()), c.loads) << log.text();
		if(c.message) {
			EXPECT_TRUE(contains(log, c.message)) << log.text();
		} else {
			EXPECT_EQ(mesh.getNumGeometries(), 1u);
		}
	}
}

// no prefix of a valid file crashes or reads what it lacks
TEST_F(MeshGLTFReadGeometry, Prefixes) {
	Builder b = make_triangle();
	b.add("materials", "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,0,0,1]}}");
	b.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"material\":0}]}]");
	for(const std::vector<uint8_t> &data : { b.glb(), b.text() }) {
		// Stops one byte short of the full file, so zero geometries is the right answer for each
		// length, including the empty one.
		for(size_t size = 0; size < data.size(); size++) {
			LogLines log(Log::Warning);
			Mesh mesh;
			// A copy of exactly this length, so a read past the prefix leaves the allocation,
			// where a memory checker can notice it, instead of landing on the rest of the valid
			// file.
			std::vector<uint8_t> prefix(data.begin(), data.begin() + size);
			// The return value is left unchecked; what matters is that nothing crashes and no
			// geometry appears. The empty name leaves the choice between binary and text to the
			// content.
			NorvaneTestGLTF::load(mesh, prefix, "");
			EXPECT_EQ(mesh.getNumGeometries(), 0u) << size;
		}
	}
}

// the fuzz seeds hold what they are meant to hold
TEST_F(MeshGLTFReadGeometry, FuzzSeeds) {
	static const struct { const char *file; uint32_t geometries; uint32_t animations; } cases[] = {
		{ "tests/fuzz/corpus/gltf/triangle.gltf", 1, 0 },
		{ "tests/fuzz/corpus/gltf/animated.gltf", 1, 2 },
		{ "tests/fuzz/corpus/gltf/version1.gltf", 1, 0 },
		{ "tests/fuzz/corpus/glb/triangle.glb", 1, 0 },
		{ "tests/fuzz/corpus/glb/animated.glb", 1, 2 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.file);
		LogLines log(Log::Warning);
		Mesh mesh;
		// The seed paths are relative to the source tree, so they are resolved against it and not
		// against the directory the tests run in.
		ASSERT_TRUE(mesh.load(NorvaneTest::sourcePath(c.file).c_str())) << log.text();
		EXPECT_EQ(mesh.getNumGeometries(), c.geometries);
		EXPECT_EQ(mesh.getNumAnimations(), c.animations);
		// Loading is not enough: a seed that logs anything has lost part of what it should hold.
		EXPECT_TRUE(log.lines.empty()) << log.text();
	}
}
