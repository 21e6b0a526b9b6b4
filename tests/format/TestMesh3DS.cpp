#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMesh3DS.h>

#ifdef NORVANE_TEST_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	const char *samples = "/usr/share/assimp/models/";

	using C = MeshStream3DS;

	// little-endian chunk bytes
	struct Bytes {
		std::string data;
		Bytes &u8(uint32_t v) { data.push_back((char)v); return *this; }
		Bytes &u16(uint32_t v) { return u8(v & 0xFF).u8(v >> 8); }
		Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
		Bytes &f32(float v) { uint32_t u; memcpy(&u, &v, 4); return u32(u); }
		Bytes &text(const char *s) { data.append(s, strlen(s) + 1); return *this; }
		Bytes &add(const std::string &s) { data += s; return *this; }
	};

	std::string chunk(uint32_t id, const std::string &body) {
		return Bytes().u16(id).u32((uint32_t)body.size() + 6).add(body).data;
	}

	std::string vertices(const std::vector<Vector3f> &points) {
		Bytes b;
		b.u16((uint32_t)points.size());
		for(const Vector3f &p : points) b.f32(p.x).f32(p.y).f32(p.z);
		return chunk(C::ChunkVertices, b.data);
	}

	std::string faces(const std::vector<uint32_t> &indices, const std::string &sub = std::string()) {
		Bytes b;
		b.u16((uint32_t)indices.size() / 3);
		for(size_t i = 0; i < indices.size(); i += 3) b.u16(indices[i]).u16(indices[i + 1]).u16(indices[i + 2]).u16(7);
		return chunk(C::ChunkTriangles, b.data + sub);
	}

	std::string face_material(const char *name, const std::vector<uint32_t> &list) {
		Bytes b;
		b.text(name).u16((uint32_t)list.size());
		for(uint32_t f : list) b.u16(f);
		return chunk(C::ChunkMaterials, b.data);
	}

	std::string object(const char *name, const std::string &mesh) {
		return chunk(C::ChunkObject, Bytes().text(name).data + chunk(C::ChunkTriMesh, mesh));
	}

	// a quad of two triangles at z = 0
	std::string quad(const char *name, const std::string &extra = std::string(), const std::string &face_sub = std::string()) {
		return object(name, vertices({ Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0) }) + faces({ 0, 1, 2, 0, 2, 3 }, face_sub) + extra);
	}

	std::string file(const std::string &editor, const std::string &keyframer = std::string()) {
		return chunk(C::ChunkMain, chunk(0x0002, Bytes().u32(3).data) + chunk(C::ChunkEditor, editor) + keyframer);
	}

	std::string color(uint8_t r, uint8_t g, uint8_t b) { return chunk(C::ChunkColor24, Bytes().u8(r).u8(g).u8(b).data); }
	std::string percent(uint32_t p) { return chunk(C::ChunkPercentage, Bytes().u16(p).data); }

	// a track of keys of the given floats, no spline values
	std::string track(uint32_t id, const std::vector<std::vector<float>> &keys, int64_t num_keys = -1) {
		Bytes b;
		b.u16(0).u32(0).u32(0).u32((num_keys < 0) ? (uint32_t)keys.size() : (uint32_t)num_keys);
		for(uint32_t k = 0; k < keys.size(); k++) {
			b.u32(k).u16(0);
			for(float v : keys[k]) b.f32(v);
		}
		return chunk(id, b.data);
	}

	std::string node(const char *name, int32_t parent, const std::string &body = std::string()) {
		return chunk(C::ChunkObjectNode, chunk(C::ChunkNodeHeader, Bytes().text(name).u32(0).u16((uint32_t)parent & 0xFFFF).data) + body);
	}

	bool load_bytes(const std::string &bytes, Mesh &mesh) {
		mesh.clear();
		Blob blob((const uint8_t*)bytes.data(), bytes.size(), "test.3ds");
		return mesh_stream_3ds.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

	// through the format's object itself: registry tests elsewhere in the
	// process may replace the registered names
	bool load_file(const std::string &path, Mesh &mesh) {
		mesh.clear();
		Source source;
		if(!source.open(path.c_str(), true, false)) return false;
		return mesh_stream_3ds.load(source, mesh, Mesh::FlagNone, nullptr);
	}

	uint32_t count_triangles(const Mesh &mesh) {
		uint32_t ret = 0;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshIndices *triangles = geometry->getIndices(MeshIndices::TypeTriangle);
			if(triangles) ret += triangles->getSize() / 3;
		}
		return ret;
	}

#ifdef NORVANE_TEST_LIB3DS
	uint32_t count_positions(const Mesh &mesh) {
		uint32_t ret = 0;
		for(const MeshGeometry *geometry : mesh.getGeometries()) ret += geometry->getAttribute(MeshAttribute::TypePosition, 0)->getSize();
		return ret;
	}
#endif

	void expect_near(const Matrix4x3d &m0, const Matrix4x3d &m1, const char *what) {
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m0.m[i], m1.m[i], 1e-5) << what << " element " << i;
	}

	void expect_color(const Color &c0, const Color &c1, const char *what) {
		EXPECT_NEAR(c0.r, c1.r, 1e-6) << what;
		EXPECT_NEAR(c0.g, c1.g, 1e-6) << what;
		EXPECT_NEAR(c0.b, c1.b, 1e-6) << what;
		EXPECT_EQ(c0.a, c1.a) << what;
	}

	// the value after "name:" in assimp's summary
	int32_t assimp_count(const std::string &output, const char *name) {
		size_t at = output.find(std::string("\n") + name + ":");
		if(at == std::string::npos) return -1;
		return atoi(output.c_str() + at + strlen(name) + 2);
	}

} // namespace

TEST(Mesh3DS, QuadWithMaterialLibrary) {
	std::string material = chunk(C::ChunkMaterial, chunk(C::ChunkMatName, Bytes().text("Red").data) + chunk(C::ChunkDiffuse, color(255, 0, 0)) +
		chunk(C::ChunkSpecular, color(0, 0, 255)) + chunk(C::ChunkTransparency, percent(25)) + chunk(C::ChunkDoubleSided, "") +
		chunk(C::ChunkDiffuseMap, percent(100) + chunk(C::ChunkFilename, Bytes().text("RED.PNG").data)));
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load_bytes(file(material + quad("Quad", std::string(), face_material("Red", { 1 }))), mesh));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	EXPECT_STREQ(geometry->getName().get(), "Quad");
	const MeshAttribute *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_NE(positions, nullptr);
	EXPECT_EQ(positions->getSize(), 4u);
	EXPECT_EQ(positions->get<Vector3f>(2), Vector3f(1, 1, 0));
	const MeshIndices *triangles = geometry->getIndices(MeshIndices::TypeTriangle);
	ASSERT_EQ(positions->getIndices(), triangles);
	std::vector<uint32_t> entries;
	for(uint32_t i = 0; i < triangles->getSize(); i++) entries.push_back(triangles->get(i));
	EXPECT_EQ(entries, std::vector<uint32_t>({ 0, 1, 2, 0, 2, 3 }));
	// the face not listed keeps no material
	const MeshIndices *materials = geometry->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(materials, nullptr);
	EXPECT_EQ(materials->get(0), 0xFFFFu);
	EXPECT_EQ(materials->get(1), 0u);
	ASSERT_EQ(geometry->getNumMaterials(), 1u);
	const MeshMaterial *red = geometry->getMaterial(0);
	EXPECT_STREQ(red->getName().get(), "Red");
	expect_color(red->getParameterColor(MeshMaterial::TypeDiffuse), Color(1.0f, 0.0f, 0.0f, 1.0f), "diffuse");
	EXPECT_STREQ(red->getParameterName(MeshMaterial::TypeDiffuse).get(), "RED.PNG");
	expect_color(red->getParameterColor(MeshMaterial::TypeSpecular), Color(0.0f, 0.0f, 1.0f, 1.0f), "specular");
	EXPECT_FLOAT_EQ(red->getParameterScalarf32(MeshMaterial::TypeTransparency), 0.25f);
	EXPECT_TRUE(red->getParameterBool(MeshMaterial::TypeDoubleSided));
	EXPECT_FALSE(red->hasParameter(MeshMaterial::TypeAmbient));
}

TEST(Mesh3DS, MaterialDefaults) {
	struct Case {
		const char *what;
		std::string chunks;
		const char *type;
		Color color;
		float scalar;
	};
	const Case cases[] = {
		{ "diffuse without a colour", chunk(C::ChunkDiffuse, ""), MeshMaterial::TypeDiffuse, Color(0.6f, 0.6f, 0.6f, 1.0f), 0.0f },
		{ "ambient without a colour", chunk(C::ChunkAmbient, percent(3)), MeshMaterial::TypeAmbient, Color(0.0f, 0.0f, 0.0f, 1.0f), 0.0f },
		{ "specular without a colour", chunk(C::ChunkSpecular, ""), MeshMaterial::TypeSpecular, Color(0.8f, 0.8f, 0.8f, 1.0f), 0.0f },
		{ "the last colour wins", chunk(C::ChunkDiffuse, color(255, 0, 0) + chunk(C::ChunkLinColor24, Bytes().u8(0).u8(51).u8(255).data)), MeshMaterial::TypeDiffuse, Color(0.0f, 0.2f, 1.0f, 1.0f), 0.0f },
		{ "shininess without a percentage", chunk(C::ChunkShininess, ""), MeshMaterial::TypeShininess, Color(1.0f), 2.0f },
		{ "shininess of 50 percent", chunk(C::ChunkShininess, percent(50)), MeshMaterial::TypeShininess, Color(1.0f), 32.0f },
	};
	for(const Case &c : cases) {
		std::string material = chunk(C::ChunkMaterial, chunk(C::ChunkMatName, Bytes().text("M").data) + c.chunks);
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_bytes(file(material + quad("Q", std::string(), face_material("M", { 0, 1 }))), mesh)) << c.what;
		EXPECT_EQ(log.text(), "") << c.what;
		ASSERT_EQ(mesh.getNumGeometries(), 1u) << c.what;
		const MeshMaterial *m = mesh.getGeometry(0)->getMaterial(0);
		if(m->hasParameterFlag(c.type, MeshMaterial::FlagColor)) {
			expect_color(m->getParameterColor(c.type), c.color, c.what);
		} else {
			ASSERT_TRUE(m->hasParameterFlag(c.type, MeshMaterial::FlagScalarf32)) << c.what;
			EXPECT_NEAR(m->getParameterScalarf32(c.type), c.scalar, 1e-4) << c.what;
		}
	}
}

TEST(Mesh3DS, NodesWithoutKeyframer) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load_bytes(file(quad("A") + quad("B")), mesh));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 2u);
	ASSERT_EQ(mesh.getNumNodes(), 3u);
	const MeshNode *root = mesh.getNode(0);
	EXPECT_STREQ(root->getName().get(), "root");
	ASSERT_EQ(root->getNumChildren(), 2u);
	for(uint32_t i = 0; i < 2; i++) {
		const MeshNode *child = root->getChild(i);
		EXPECT_STREQ(child->getName().get(), mesh.getGeometry(i)->getName().get());
		ASSERT_EQ(child->getNumGeometries(), 1u);
		EXPECT_EQ(child->getGeometry(0), mesh.getGeometry(i));
	}
}

TEST(Mesh3DS, KeyframerNodes) {
	const float half_pi = 1.57079632679f;
	std::string keyframer = chunk(C::ChunkKeyFrame, chunk(0xB00A, Bytes().u16(5).text("MAXSCENE").u32(100).data) +
		node("A", -1, chunk(C::ChunkPivotPoint, Bytes().f32(1).f32(2).f32(3).data) + track(C::ChunkPositionTrack, { { 0, 0, 5 }, { 9, 9, 9 } }) +
			track(C::ChunkRotationTrack, { { half_pi, 0, 0, 1 } }) + track(C::ChunkScalingTrack, { { 2, 2, 2 } })) +
		node("B", 0, chunk(C::ChunkInstanceName, Bytes().text("B.1").data) + track(C::ChunkScalingTrack, { { 0, 0, 0 } })) +
		// a camera node is a plain node
		chunk(C::ChunkCameraNode, chunk(C::ChunkNodeHeader, Bytes().text("Camera").u32(0).u16(0xFFFF).data)));
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load_bytes(file(quad("A") + quad("B"), keyframer), mesh));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumNodes(), 3u);
	const MeshNode *a = mesh.getNode(0), *b = mesh.getNode(1), *camera = mesh.getNode(2);
	EXPECT_STREQ(a->getName().get(), "A");
	EXPECT_STREQ(b->getName().get(), "B.1");
	EXPECT_STREQ(camera->getName().get(), "Camera");
	ASSERT_EQ(a->getNumGeometries(), 1u);
	EXPECT_STREQ(a->getGeometry(0)->getName().get(), "A");
	// an instance takes its geometry by the header's name
	ASSERT_EQ(b->getNumGeometries(), 1u);
	EXPECT_STREQ(b->getGeometry(0)->getName().get(), "B");
	EXPECT_EQ(camera->getNumGeometries(), 0u);
	EXPECT_EQ(b->getParent(), a);
	EXPECT_EQ(camera->getParent(), nullptr);
	// the first keys only; pi / 2 about Z turns by -90 degrees
	Matrix4x3d local = Matrix4x3d::translate(Vector3d(0, 0, 5)) * Matrix4x3d::rotateZ(-90.0) * Matrix4x3d::scale(2.0);
	expect_near(a->getLocalTransform(), local, "local");
	expect_near(a->getPivotTransform(), Matrix4x3d::translate(Vector3d(-1, -2, -3)), "pivot");
	expect_near(b->getLocalTransform(), Matrix4x3d::identity, "zero scale");
	expect_near(b->getGlobalTransform(), local, "global");
}

TEST(Mesh3DS, EditorStartIgnoresTransforms) {
	std::string transform = chunk(C::ChunkTransform, Bytes().f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(10).f32(0).f32(0).data);
	std::string singular = chunk(C::ChunkTransform, std::string(48, '\0'));
	std::string editor = quad("Q", transform);
	LogLines log;
	Mesh main, start, flat;
	ASSERT_TRUE(load_bytes(file(editor), main));
	ASSERT_TRUE(load_bytes(chunk(C::ChunkEditor, editor), start));
	ASSERT_TRUE(load_bytes(file(quad("Q", singular)), flat));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(main.getNumGeometries(), 1u);
	ASSERT_EQ(start.getNumGeometries(), 1u);
	ASSERT_EQ(flat.getNumGeometries(), 1u);
	EXPECT_EQ(count_triangles(start), 2u);
	EXPECT_EQ(start.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->get<Vector3f>(2), Vector3f(1, 1, 0));
	// the inverse of the object's frame brings its positions home
	expect_near(Matrix4x3d(main.getGeometry(0)->getTransform()), Matrix4x3d::translate(Vector3d(-10, 0, 0)), "main");
	EXPECT_TRUE(start.getGeometry(0)->getTransform().isIdentity());
	EXPECT_TRUE(flat.getGeometry(0)->getTransform().isIdentity());
}

TEST(Mesh3DS, TexCoordsAndLongChunks) {
	std::string texcoords = chunk(C::ChunkTexCoords, Bytes().u16(4).f32(0).f32(0).f32(1).f32(0).f32(1).f32(1).f32(0).f32(1).data);
	std::string smoothing = chunk(C::ChunkSmoothGroups, Bytes().u32(1).u32(2).data);
	// a vertices chunk with bytes of a later version behind its data
	std::string padded = vertices({ Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0) });
	padded += "\x11\x22\x33\x44";
	padded[2] = (char)(padded.size() & 0xFF);
	std::string long_mesh = object("Long", padded + faces({ 0, 1, 2, 0, 2, 3 }, smoothing) + texcoords);
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load_bytes(file(long_mesh), mesh));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	EXPECT_EQ(geometry->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 4u);
	// texture coordinates after the faces, one per position, share their buffer
	const MeshAttribute *uv = geometry->getAttribute(MeshAttribute::TypeTexCoord, 0);
	ASSERT_NE(uv, nullptr);
	EXPECT_EQ(uv->getIndices(), geometry->getIndices(MeshIndices::TypeTriangle));
	EXPECT_EQ(uv->get<Vector2f>(2), Vector2f(1, 1));
	const MeshIndices *groups = geometry->getIndices(MeshIndices::TypeGroup);
	ASSERT_NE(groups, nullptr);
	EXPECT_EQ(groups->getSize(), 2u);
	EXPECT_EQ(groups->get(1), 2u);
}

TEST(Mesh3DS, BadInputs) {
	std::string sample = file(quad("Q"));
	std::string key_count = file(quad("A"), chunk(C::ChunkKeyFrame, node("A", -1, track(C::ChunkPositionTrack, { { 1, 2, 3 } }, 0xFFFFFFFFu))));
	std::string tiny_chunk = sample;
	// the editor chunk's size, behind the main header and the version chunk
	tiny_chunk.replace(18, 4, std::string("\x02\0\0\0", 4));
	struct Case {
		const char *what;
		std::string bytes;
		const char *error;
	};
	const Case cases[] = {
		{ "empty", "", "MeshStream3DS::load(): can't read magic" },
		{ "magic", Bytes().u16(0x1234).u32(100).data, "MeshStream3DS::load(): invalid magic 0x1234\n" },
		{ "main size 5", Bytes().u16(C::ChunkMain).u32(5).data, "MeshStream3DS::load(): can't read main size\n" },
		{ "chunk past main", Bytes().u16(C::ChunkMain).u32(12).u16(0x0002).u32(10).u32(3).data, "MeshStream3DS::load(): invalid 0x0002 chunk size 10\n" },
		{ "chunk below its header", tiny_chunk, "MeshStream3DS::load(): invalid 0x3d3d chunk size 2\n" },
		{ "face past the positions", file(object("Q", vertices({ Vector3f(0.0f), Vector3f(1.0f), Vector3f(2.0f) }) + faces({ 0, 1, 3 }))), "MeshStream3DS::load(): invalid face 0 vertices 0 1 3 for 3 positions\n" },
		{ "faces past their chunk", file(object("Q", vertices({ Vector3f(0.0f) }) + chunk(C::ChunkTriangles, Bytes().u16(100).u16(0).data))), "MeshStream3DS::load(): can't read 0x4120 chunk\n" },
		{ "material face out of range", file(quad("Q", std::string(), face_material("M", { 0, 2 }))), "MeshStream3DS::load(): invalid material \"M\" face 2 for 2 faces\n" },
		{ "material list past its chunk", file(quad("Q", std::string(), chunk(C::ChunkMaterials, Bytes().text("M").u16(50).u16(0).data))), "MeshStream3DS::load(): can't read 0x4130 chunk\n" },
		{ "short smoothing chunk", file(quad("Q", std::string(), chunk(C::ChunkSmoothGroups, Bytes().u32(1).data))), "MeshStream3DS::load(): can't read 0x4150 chunk\n" },
		{ "self-parented node", file(quad("A"), chunk(C::ChunkKeyFrame, node("A", 0))), "MeshStream3DS::load(): invalid node 0 parent 0\n" },
		{ "parent past the nodes", file(quad("A"), chunk(C::ChunkKeyFrame, node("A", -1) + node("B", 2))), "MeshStream3DS::load(): invalid node 1 parent 2\n" },
		{ "cyclic nodes", file(quad("A"), chunk(C::ChunkKeyFrame, node("R", -1) + node("A", 2) + node("B", 1))), "MeshStream3DS::load(): cyclic node 1 hierarchy\n" },
		{ "key count of 2^32 in a short chunk", key_count, "MeshStream3DS::load(): can't read 0xb020 chunk\n" },
		{ "name past its chunk", file(chunk(C::ChunkMaterial, chunk(C::ChunkMatName, "ABC"))), "MeshStream3DS::load(): can't read 0xa000 chunk\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load_bytes(c.bytes, mesh)) << c.what;
		ASSERT_EQ(log.lines.size(), 1u) << c.what << ": " << log.text();
		EXPECT_EQ(log.lines[0].rfind(c.error, 0), 0u) << c.what << ": " << log.text();
		EXPECT_EQ(mesh.getNumNodes(), 0u) << c.what;
	}
	// finished geometries stay, the open one goes
	LogLines log;
	Mesh mesh;
	EXPECT_FALSE(load_bytes(file(quad("A") + quad("B", std::string(), face_material("M", { 7 }))), mesh));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_STREQ(mesh.getGeometry(0)->getName().get(), "A");
}

TEST(Mesh3DS, EveryPrefixFails) {
	std::string material = chunk(C::ChunkMaterial, chunk(C::ChunkMatName, Bytes().text("M").data) + chunk(C::ChunkShininess, percent(50)));
	std::string keyframer = chunk(C::ChunkKeyFrame, node("Q", -1, track(C::ChunkRotationTrack, { { 1, 0, 0, 1 } })));
	std::string sample = file(material + quad("Q", std::string(), face_material("M", { 0 }) + chunk(C::ChunkSmoothGroups, Bytes().u32(1).u32(1).data)), keyframer);
	{
		Mesh mesh;
		ASSERT_TRUE(load_bytes(sample, mesh));
		ASSERT_EQ(mesh.getNumNodes(), 1u);
	}
	for(size_t size = 0; size < sample.size(); size++) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load_bytes(sample.substr(0, size), mesh)) << size;
		EXPECT_EQ(log.lines.size(), 1u) << size << ": " << log.text();
		EXPECT_EQ(mesh.getNumNodes(), 0u) << size;
	}
}

TEST(Mesh3DSSamples, CountsMatchThePeers) {
	struct Sample {
		const char *name;
		uint32_t geometries;
		uint32_t triangles;
		uint32_t nodes;
		// assimp leaves out four of the nine boxes of test1.3ds; lib3ds reads them all
		bool assimp;
	};
	const Sample names[] = {
		{ "fels.3ds", 1, 768, 2, true },
		{ "test1.3ds", 9, 108, 9, false },
		{ "RotatingCube.3DS", 1, 12, 1, true },
		{ "cubes_with_alpha.3DS", 5, 60, 5, true },
		{ "cube_with_diffuse_texture.3DS", 1, 12, 1, true },
		{ "cube_with_specular_texture.3DS", 1, 12, 1, true },
		{ "CameraRollAnim.3ds", 1, 12, 3, true },
		{ "CameraRollAnimWithChildObject.3ds", 2, 24, 4, true },
		{ "TargetCameraAnim.3ds", 1, 12, 3, true },
	};
	for(const Sample &sample : names) {
		std::string path = std::string(samples) + "3DS/" + sample.name;
		ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_file(path, mesh)) << sample.name;
		EXPECT_EQ(log.text(), "") << sample.name;
		EXPECT_EQ(mesh.getNumGeometries(), sample.geometries) << sample.name;
		EXPECT_EQ(count_triangles(mesh), sample.triangles) << sample.name;
		EXPECT_EQ(mesh.getNumNodes(), sample.nodes) << sample.name;
		std::string info = NorvaneTest::commandOutput("assimp info '" + path + "' 2>/dev/null");
		if(sample.assimp) {
			EXPECT_EQ(assimp_count(info, "Faces"), (int32_t)sample.triangles) << sample.name;
		}
#ifdef NORVANE_TEST_LIB3DS
		Lib3dsFile *peer = lib3ds_file_load(path.c_str());
		ASSERT_NE(peer, nullptr) << sample.name;
		uint32_t points = 0, faces = 0, meshes = 0;
		for(Lib3dsMesh *m = peer->meshes; m; m = m->next) {
			points += m->points;
			faces += m->faces;
			meshes++;
		}
		lib3ds_file_free(peer);
		EXPECT_EQ(meshes, sample.geometries) << sample.name;
		EXPECT_EQ(count_positions(mesh), points) << sample.name;
		EXPECT_EQ(count_triangles(mesh), faces) << sample.name;
#endif
	}
}

TEST(Mesh3DSSamples, TextureNamesAndKeyframer) {
	struct Sample {
		const char *name;
		const char *type;
	};
	const Sample textures[] = { { "cube_with_diffuse_texture.3DS", MeshMaterial::TypeDiffuse }, { "cube_with_specular_texture.3DS", MeshMaterial::TypeSpecular } };
	for(const Sample &sample : textures) {
		Mesh mesh;
		ASSERT_TRUE(load_file(std::string(samples) + "3DS/" + sample.name, mesh)) << sample.name;
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		ASSERT_EQ(geometry->getNumMaterials(), 1u) << sample.name;
		EXPECT_STREQ(geometry->getMaterial(0)->getName().get(), "01 - Default") << sample.name;
		EXPECT_STREQ(geometry->getMaterial(0)->getParameterName(sample.type).get(), "TEST.PNG") << sample.name;
	}
	Mesh mesh;
	ASSERT_TRUE(load_file(std::string(samples) + "3DS/RotatingCube.3DS", mesh));
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	ASSERT_EQ(mesh.getNode(0)->getNumGeometries(), 1u);
	EXPECT_EQ(mesh.getNode(0)->getGeometry(0), mesh.getGeometry(0));
}

TEST(Mesh3DSSamples, EmptyFileFails) {
	std::string path = std::string(samples) + "invalid/empty.3ds";
	ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
	LogLines log;
	Mesh mesh;
	EXPECT_FALSE(load_file(path, mesh));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].rfind("MeshStream3DS::load(): can't read magic", 0), 0u);
}
