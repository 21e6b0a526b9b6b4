/*
 * Tests the reading of LightWave object files in two ways. One group loads model files from disk
 * and compares triangle counts, layer parents, vertex maps and materials with fixed values or with
 * the output of the assimp command line tool. The other builds small files in memory: a byte
 * writer appends big-endian values, helpers wrap them in sized chunks and a form, and the result
 * goes straight to the stream loader while the log is captured. Sizes come from finished data, so
 * a file is put together from the inside out: sub-chunks, chunks, then the form.
 */
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshLWO.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Ends with a slash because the tests append relative names directly. The models are required:
	// a file that can't be read fails its test instead of skipping it.
	const char *samples = "/usr/share/assimp/models/";

	// big-endian bytes of a file under construction
	struct Bytes {
		// Holds binary data, zero bytes included, so its length must come from size() and never
		// from a C string function.
		std::string s;
		// Keeps the low eight bits only; the wider writers rely on this and pass shifted values
		// without masking them.
		Bytes &u1(uint32_t v) { s += (char)(uint8_t)v; return *this; }
		// High byte first: 0x1234 goes out as 12 34. Bits above the low sixteen are dropped, so
		// (uint32_t)-1 becomes FF FF.
		Bytes &u2(uint32_t v) { return u1(v >> 8).u1(v); }
		Bytes &u4(uint32_t v) { return u2(v >> 16).u2(v); }
		// Copies the bit pattern through memcpy, as reading the float through an integer pointer
		// would break the aliasing rules; the bytes then go out in big-endian order like any
		// integer.
		Bytes &f4(float v) { uint32_t u; memcpy(&u, &v, 4); return u4(u); }
		Bytes &vec(float x, float y, float z) { return f4(x).f4(y).f4(z); }
		// Reads exactly four characters from tag, so a shorter string would be read past its end.
		Bytes &id(const char *tag) { s.append(tag, 4); return *this; }
		// Writes the terminating zero and a second one when the length with the terminator is odd,
		// so that strings take an even number of bytes: "S" takes 2, "uv" takes 4 and the empty
		// string 2.
		Bytes &s0(const std::string &text) { s += text; s += '\0'; if((text.size() + 1) & 1) s += '\0'; return *this; }
		// Index of variable length: values below 0xff00 take two bytes, larger ones four with FF
		// as the top byte. A first byte of FF therefore marks the long form, and 24 bits are left
		// for the index.
		Bytes &vx(uint32_t v) { return (v < 0xff00u) ? u2(v) : u4(v | 0xff000000u); }
		Bytes &raw(const std::string &data) { s += data; return *this; }
	};

	// The size field counts the data without the pad byte: 7 bytes of data give a size of 7 but
	// take 16 bytes in the file, 8 of header, 7 of data and 1 of padding.
	std::string chunk(const char *tag, const Bytes &data) {
		Bytes ret;
		ret.id(tag).u4((uint32_t)data.s.size()).raw(data.s);
		if(data.s.size() & 1) ret.u1(0);
		return ret.s;
	}

	// Same layout as a chunk but with a 16-bit size, so the header is 6 bytes and the data must
	// stay below 65536 bytes.
	std::string sub(const char *tag, const Bytes &data) {
		Bytes ret;
		ret.id(tag).u2((uint32_t)data.s.size()).raw(data.s);
		if(data.s.size() & 1) ret.u1(0);
		return ret.s;
	}

	std::string form(const char *type, const std::string &chunks) {
		Bytes ret;
		// The form size covers the four bytes of the type as well as the chunks, but not the first
		// eight bytes of the file. The chunks come in already padded, so no pad byte is needed
		// here.
		ret.id("FORM").u4((uint32_t)chunks.size() + 4).id(type).raw(chunks);
		return ret.s;
	}

	// The parent field is optional and stands last: with a negative parent it is left out of the
	// chunk altogether, not written as -1.
	std::string layer(uint32_t number, const std::string &name, int32_t parent = -1) {
		Bytes data;
		data.u2(number).u2(0).vec(0, 0, 0).s0(name);
		if(parent >= 0) data.u2((uint32_t)parent);
		return chunk("LAYR", data);
	}

	// a unit square: four points and one quad, or two triangles
	std::string square(bool triangles = false) {
		Bytes points, polygons;
		points.vec(0, 0, 0).vec(1, 0, 0).vec(1, 1, 0).vec(0, 1, 0);
		polygons.id("FACE");
		// Both triangles start at corner 0 and share the diagonal from 0 to 2, so they cover the
		// same area as the quad in the same winding.
		if(triangles) polygons.u2(3).vx(0).vx(1).vx(2).u2(3).vx(0).vx(2).vx(3);
		else polygons.u2(4).vx(0).vx(1).vx(2).vx(3);
		return chunk("PNTS", points) + chunk("POLS", polygons);
	}

	std::string tags(const std::vector<std::string> &names) {
		Bytes data;
		for(const std::string &name : names) data.s0(name);
		return chunk("TAGS", data);
	}

	// Each pair is a polygon index and a tag index. The polygon index has variable length, the tag
	// index is always two bytes.
	std::string ptag(const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
		Bytes data;
		data.id("SURF");
		for(auto [polygon, tag] : pairs) data.vx(polygon).u2(tag);
		return chunk("PTAG", data);
	}

	// The empty second string stands between the name and the sub-chunks and still takes two
	// bytes; without it the first sub-chunk would be read from the wrong offset.
	std::string surface(const std::string &name, const std::string &subs = std::string()) {
		Bytes data;
		data.s0(name).s0("").raw(subs);
		return chunk("SURF", data);
	}

	struct Loaded {
		bool ret = false;
		std::vector<std::string> errors;
	};

	// Calls the stream loader directly, so no file name or extension is involved. The log object
	// must exist before the load and its lines are copied out before it goes away at the end of
	// the function.
	Loaded load(const std::string &file, Mesh &mesh) {
		Blob blob(reinterpret_cast<const uint8_t*>(file.data()), file.size());
		LogLines log;
		Loaded ret;
		ret.ret = mesh_stream_lwo.load(blob, mesh, Mesh::FlagNone, nullptr);
		ret.errors = log.lines;
		return ret;
	}

	// Prefers triangle indices, falls back to quadrilateral ones, and gives null when the geometry
	// has neither.
	const MeshIndices *positions(const MeshGeometry *geometry) {
		const MeshIndices *ret = geometry->getIndices(MeshIndices::TypeTriangle);
		return (ret) ? ret : geometry->getIndices(MeshIndices::TypeQuadrilateral);
	}

	// triangles of all geometries, quads counting two
	uint32_t triangles(const Mesh &mesh) {
		uint32_t ret = 0;
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshGeometry *geometry = mesh.getGeometry(i);
			if(const MeshIndices *t = geometry->getIndices(MeshIndices::TypeTriangle)) ret += t->getSize() / 3;
			// Four indices make one quad and a quad counts as two triangles, so the index count is
			// halved: 4 indices give 2.
			if(const MeshIndices *q = geometry->getIndices(MeshIndices::TypeQuadrilateral)) ret += q->getSize() / 2;
		}
		return ret;
	}

	std::string assimp_faces(const std::string &path) {
		std::string output = NorvaneTest::commandOutput("assimp info '" + path + "' 2>/dev/null");
		size_t at = output.find("\nFaces:");
		// Without a faces line the result is empty, which can't equal a printed count, so a
		// missing or failing tool makes the comparison fail rather than pass unnoticed.
		if(at == std::string::npos) return std::string();
		at = output.find_first_of("0123456789", at);
		return output.substr(at, output.find('\n', at) - at);
	}

	// Prints six decimals per channel, so comparing two texts ignores smaller differences and a
	// failure shows all four values at once.
	std::string text(const Color &c) {
		return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b) + " " + std::to_string(c.a);
	}

} // namespace

TEST(MeshLWOSamples, TriangleCountsMatchThePeer) {
	// the peer reads no LWOB file: their counts are the sums of n - 2 over
	// the polygons of their POLS chunks
	struct Case {
		const char *file;
		// Null means that the count is asked from the assimp tool; otherwise the text is the
		// expected count itself.
		const char *faces;
	};
	const Case cases[] = {
		{ "LWO/LWO2/hierarchy.lwo", nullptr }, { "LWO/LWO2/box_2uv_1unused.lwo", nullptr }, { "LWO/LWO2/box_2vc_1unused.lwo", nullptr },
		{ "LWO/LWO2/uvtest.lwo", nullptr }, { "LWO/LWO2/concave_polygon.lwo", nullptr }, { "LWO/LWO2/sphere_with_mat_gloss_10pc.lwo", nullptr },
		{ "LWO/LWO2/transparency.lwo", nullptr }, { "LWO/LWOB/ConcavePolygon.lwo", "64" }, { "LWO/LWOB/sphere_with_mat_gloss_10pc.lwo", "528" },
	};
	for(const Case &c : cases) {
		const char *file = c.file;
		std::string path = std::string(samples) + file;
		ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
		Mesh mesh;
		LogLines log;
		ASSERT_TRUE(mesh.load(path.c_str())) << file;
		EXPECT_EQ(log.text(), "") << file;
		EXPECT_EQ(std::to_string(triangles(mesh)), (c.faces) ? std::string(c.faces) : assimp_faces(path)) << file;
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) EXPECT_TRUE(mesh.getGeometry(i)->validate()) << file;
	}
}

TEST(MeshLWOSamples, HierarchyGivesOneNodePerLayerWithParents) {
	std::string path = std::string(samples) + "LWO/LWO2/hierarchy.lwo";
	ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
	Mesh mesh;
	ASSERT_TRUE(mesh.load(path.c_str()));
	// the implicit first layer, then the layers in file order
	const char *names[] = { "", "ChildOfRoot0", "RootOfHierarchy", "GrandChildOfRoot0", "ChildOfRoot1" };
	ASSERT_EQ(mesh.getNumNodes(), 5u);
	for(uint32_t i = 0; i < 5; i++) EXPECT_EQ(mesh.getNode(i)->getName(), names[i]);
	// The implicit first layer has a node but no geometry, so the loop below starts at 1.
	EXPECT_EQ(mesh.getNode(0)->getNumGeometries(), 0u);
	for(uint32_t i = 1; i < 5; i++) {
		ASSERT_EQ(mesh.getNode(i)->getNumGeometries(), 1u);
		EXPECT_EQ(mesh.getNode(i)->getGeometry(0)->getName(), names[i]);
	}
	// parents name layer numbers
	EXPECT_EQ(mesh.getNode(1)->getParent(), mesh.getNode(2));
	// The root stands after its child, node 1, in the file, so a parent number may name a layer
	// that has not been read yet.
	EXPECT_EQ(mesh.getNode(2)->getParent(), nullptr);
	EXPECT_EQ(mesh.getNode(3)->getParent(), mesh.getNode(1));
	EXPECT_EQ(mesh.getNode(4)->getParent(), mesh.getNode(2));

	// the surfaces follow all layers and are reached through the tag names:
	// "RedBox" is tag 3 but the third surface
	const MeshGeometry *red = mesh.getNode(4)->getGeometry(0);
	ASSERT_EQ(red->getNumMaterials(), 3u);
	EXPECT_EQ(red->getMaterial(2)->getName(), "RedBox");
	const MeshIndices *materials = red->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(materials, nullptr);
	for(uint32_t i = 0; i < materials->getSize(); i++) EXPECT_EQ(materials->get(i), 2u);
	EXPECT_EQ(text(red->getMaterial(2)->getParameterColor(MeshMaterial::TypeDiffuse)), text(Color(1.0f, 0.0f, 0.0f, 1.0f)));
	const MeshIndices *root = mesh.getNode(2)->getGeometry(0)->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(root, nullptr);
	// The material index is a position in the surface list, here the second surface, not a tag
	// number.
	EXPECT_EQ(root->get(0), 1u);
}

TEST(MeshLWOSamples, VertexMapsBecomeAttributes) {
	struct Case {
		const char *file;
		MeshAttribute::Type type;
		uint32_t count;
	};
	const Case cases[] = {
		{ "LWO/LWO2/box_2uv_1unused.lwo", MeshAttribute::TypeTexCoord, 2 },
		{ "LWO/LWO2/box_2vc_1unused.lwo", MeshAttribute::TypeColor, 1 },
		{ "LWO/LWO2/uvtest.lwo", MeshAttribute::TypeTexCoord, 1 },
	};
	for(const Case &c : cases) {
		std::string path = std::string(samples) + c.file;
		Mesh mesh;
		ASSERT_TRUE(mesh.load(path.c_str())) << c.file;
		uint32_t count = 0;
		// Adds up the sets over all geometries, while the lookup by index below asks only the last
		// one, so the last geometry has to hold every counted set.
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) count += mesh.getGeometry(i)->getNumAttributes(c.type);
		EXPECT_EQ(count, c.count) << c.file;
		// every set reachable by its index
		for(uint32_t i = 0; i < c.count; i++) EXPECT_NE(mesh.getGeometry(mesh.getNumGeometries() - 1)->getAttribute(c.type, i), nullptr) << c.file << " " << i;
	}
}

TEST(MeshLWOSamples, ColourChannelImageIsTheDiffuseTexture) {
	std::string path = std::string(samples) + "LWO/LWO2/uvtest.lwo";
	ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
	Mesh mesh;
	ASSERT_TRUE(mesh.load(path.c_str()));
	ASSERT_GE(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(mesh.getNumGeometries() - 1);
	ASSERT_GE(geometry->getNumMaterials(), 1u);
	EXPECT_EQ(geometry->getMaterial(0)->getParameterName(MeshMaterial::TypeDiffuse), "uvtest.png");
}

TEST(MeshLWOSamples, EmptyFileFails) {
	std::string path = std::string(samples) + "invalid/empty.lwo";
	ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
	Mesh mesh;
	LogLines log;
	EXPECT_FALSE(mesh.load(path.c_str()));
	// Asks for at least one line, where the tests on files built in memory expect exactly one.
	ASSERT_GE(log.lines.size(), 1u);
	EXPECT_EQ(mesh.getNumNodes(), 0u);
}

TEST(MeshLWO, LayersGiveNodes) {
	struct Case {
		const char *what;
		std::string file;
		// Expected geometry count of each node in order; the length of the list is the expected
		// node count. { 0, 1, 1 } means three nodes, the first one empty.
		std::vector<uint32_t> geometries;
	};
	Bytes lwob_points, lwob_polygons;
	lwob_points.vec(0, 0, 0).vec(1, 0, 0).vec(1, 1, 0);
	// An LWOB polygon is a corner count, the corners as plain 16-bit indices and a surface number,
	// with no polygon type in front of the list.
	lwob_polygons.u2(3).u2(0).u2(1).u2(2).u2(1);
	const Case cases[] = {
		{ "LWOB without layers", form("LWOB", chunk("PNTS", lwob_points) + chunk("POLS", lwob_polygons)), { 1 } },
		{ "LWO2 starting with a layer", form("LWO2", layer(0, "a") + square() + layer(1, "b") + square()), { 0, 1, 1 } },
		{ "LWO2 with data before the first layer", form("LWO2", square() + layer(0, "a") + square()), { 1, 1 } },
		{ "layer without polygons", form("LWO2", layer(0, "a") + layer(1, "b") + square()), { 0, 0, 1 } },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		Loaded loaded = load(c.file, mesh);
		ASSERT_TRUE(loaded.ret) << c.what;
		EXPECT_TRUE(loaded.errors.empty()) << c.what;
		ASSERT_EQ(mesh.getNumNodes(), c.geometries.size()) << c.what;
		for(uint32_t i = 0; i < c.geometries.size(); i++) EXPECT_EQ(mesh.getNode(i)->getNumGeometries(), c.geometries[i]) << c.what << " " << i;
	}
}

TEST(MeshLWO, PolygonsGivePrimitives) {
	// a triangle, a quad and a pentagon: 1 + 2 + 3 triangles
	Bytes points, polygons;
	// The step of 1.2566 radians is a fifth of a full turn, so the five points form a regular,
	// convex pentagon and its first four a convex quad.
	for(uint32_t i = 0; i < 5; i++) points.vec(std::cos(1.2566f * i), std::sin(1.2566f * i), 0.0f);
	polygons.id("FACE").u2(3).vx(0).vx(1).vx(2).u2(4).vx(0).vx(1).vx(2).vx(3).u2(5).vx(0).vx(1).vx(2).vx(3).vx(4);
	std::string file = form("LWO2", tags({ "A", "B" }) + chunk("PNTS", points) + chunk("POLS", polygons) + ptag({ { 0, 0 }, { 1, 1 }, { 2, 0 } }) + surface("A") + surface("B"));
	Mesh mesh;
	ASSERT_TRUE(load(file, mesh).ret);
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	const MeshIndices *indices = geometry->getIndices(MeshIndices::TypeTriangle);
	ASSERT_NE(indices, nullptr);
	// Six triangles of three corners each make 18 indices: the quad and the pentagon are split
	// because a triangle is present too.
	EXPECT_EQ(indices->getSize(), 18u);
	const MeshIndices *materials = geometry->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(materials, nullptr);
	std::vector<uint32_t> entries;
	for(uint32_t i = 0; i < materials->getSize(); i++) entries.push_back(materials->get(i));
	// One entry per triangle, not per polygon: the triangle has tag 0, the two triangles of the
	// quad tag 1 and the three of the pentagon tag 0.
	EXPECT_EQ(entries, (std::vector<uint32_t>{ 0, 1, 1, 0, 0, 0 }));
	// every triangle of the quad and the pentagon uses its own polygon's corners
	for(uint32_t t = 1; t < 3; t++) {
		// Triangles 1 and 2 are the two halves of the quad, whose corners are points 0 to 3; an
		// index of 4 could only come from the pentagon.
		for(uint32_t j = 0; j < 3; j++) EXPECT_LT(indices->get(3 * t + j), 4u);
	}

	// only quads stay quads
	Mesh quads;
	ASSERT_TRUE(load(form("LWO2", square()), quads).ret);
	ASSERT_NE(quads.getGeometry(0)->getIndices(MeshIndices::TypeQuadrilateral), nullptr);
	EXPECT_EQ(quads.getGeometry(0)->getIndices(MeshIndices::TypeQuadrilateral)->getSize(), 4u);

	// points and lines only: no geometry, an empty node
	Bytes lines;
	lines.id("FACE").u2(2).vx(0).vx(1).u2(1).vx(2);
	Mesh none;
	Loaded loaded = load(form("LWO2", chunk("PNTS", Bytes().vec(0, 0, 0).vec(1, 0, 0).vec(0, 1, 0)) + chunk("POLS", lines)), none);
	// Polygons of fewer than three corners are not a load failure: the call succeeds, the layer
	// keeps its node and one line is logged.
	ASSERT_TRUE(loaded.ret);
	EXPECT_EQ(none.getNumGeometries(), 0u);
	ASSERT_EQ(none.getNumNodes(), 1u);
	ASSERT_EQ(loaded.errors.size(), 1u);
	EXPECT_EQ(loaded.errors[0], "MeshStreamLWO::create_geometry(): invalid polygon counts 1/2\n");
}

TEST(MeshLWO, TagsWithoutSurfaceNamesUseFileOrder) {
	// no tag names a surface: the tag is the surface position, and one past
	// the surfaces takes the first
	std::string file = form("LWO2", tags({ "unused" }) + square(true) + ptag({ { 0, 1 }, { 1, 5 } }) + surface("X") + surface("Y"));
	Mesh mesh;
	ASSERT_TRUE(load(file, mesh).ret);
	const MeshIndices *materials = mesh.getGeometry(0)->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(materials, nullptr);
	ASSERT_EQ(materials->getSize(), 2u);
	// Polygon 0 has tag 1 and gets the second surface, "Y". Polygon 1 has tag 5, past the two
	// surfaces, and falls back to the first, "X".
	EXPECT_EQ(materials->get(0), 1u);
	EXPECT_EQ(materials->get(1), 0u);
}

TEST(MeshLWO, LongIndexReadsLowerBytes) {
	// corner 4660 written as FF 00 12 34
	Bytes points, polygons;
	// Runs up to and including 4660, since that index needs 4661 points. The alternating y keeps
	// the tested triangle from collapsing to a line: its corners are (0, 0), (1, 1) and (4660, 0).
	for(uint32_t i = 0; i <= 4660; i++) points.vec((float)i, (float)(i & 1), 0.0f);
	// Written with u2 and u4 because vx would store 4660 in the short form, and the long form is
	// what is tested here.
	polygons.id("FACE").u2(3).u2(0).u2(1).u4(0xff001234u);
	Mesh mesh;
	ASSERT_TRUE(load(form("LWO2", chunk("PNTS", points) + chunk("POLS", polygons)), mesh).ret);
	const MeshIndices *indices = positions(mesh.getGeometry(0));
	ASSERT_NE(indices, nullptr);
	EXPECT_EQ(indices->get(2), 4660u);
}

TEST(MeshLWO, SurfacesGiveMaterials) {
	struct Case {
		const char *what;
		std::string subs;
		const char *type;
		// colour, scalar or bool expected
		Color color;
		float scalar;
		// -1 when the parameter is not a bool, otherwise the expected value as 0 or 1.
		int flag;
	};
	// Returns a Bytes by value: the chained call gives a reference to a temporary, which is copied
	// before the temporary ends.
	auto f4 = [](float v) { return Bytes().f4(v); };
	Bytes colr;
	colr.vec(1.0f, 0.5f, 0.0f).u2(0);
	// SPEC and DIFF are factors on the surface colour, so 0.5 of (1, 0.5, 0) is (0.5, 0.25, 0).
	// The unknown sub-chunk holds a single byte, so the GLOS after it is only found when the pad
	// byte is skipped too.
	const Case cases[] = {
		{ "SPEC 0.5 of COLR (1, 0.5, 0)", sub("COLR", colr) + sub("SPEC", f4(0.5f).u2(0)), MeshMaterial::TypeSpecular, Color(0.5f, 0.25f, 0.0f, 1.0f), 0.0f, -1 },
		{ "DIFF 0.5 of COLR (1, 0.5, 0)", sub("COLR", colr) + sub("DIFF", f4(0.5f).u2(0)), MeshMaterial::TypeDiffuse, Color(0.5f, 0.25f, 0.0f, 1.0f), 0.0f, -1 },
		{ "COLR alone", sub("COLR", colr), MeshMaterial::TypeDiffuse, Color(1.0f, 0.5f, 0.0f, 1.0f), 0.0f, -1 },
		{ "GLOS 0.4", sub("GLOS", f4(0.4f).u2(0)), MeshMaterial::TypeShininess, Color::white, 64.0f, -1 },
		{ "TRAN 0.25", sub("TRAN", f4(0.25f).u2(0)), MeshMaterial::TypeTransparency, Color::white, 0.25f, -1 },
		{ "SIDE 3", sub("SIDE", Bytes().u2(3)), MeshMaterial::TypeDoubleSided, Color::white, 0.0f, 1 },
		{ "SIDE 1", sub("SIDE", Bytes().u2(1)), MeshMaterial::TypeDoubleSided, Color::white, 0.0f, 0 },
		{ "unknown sub-chunks are skipped", sub("ZZZZ", Bytes().u1(7)) + sub("GLOS", f4(0.4f)), MeshMaterial::TypeShininess, Color::white, 64.0f, -1 },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		Loaded loaded = load(form("LWO2", tags({ "S" }) + square() + ptag({ { 0, 0 } }) + surface("S", c.subs)), mesh);
		ASSERT_TRUE(loaded.ret) << c.what;
		EXPECT_TRUE(loaded.errors.empty()) << c.what;
		const MeshGeometry *geometry = mesh.getGeometry(0);
		ASSERT_EQ(geometry->getNumMaterials(), 1u) << c.what;
		const MeshMaterial *material = geometry->getMaterial(0);
		EXPECT_EQ(material->getName(), "S");
		ASSERT_TRUE(material->hasParameter(c.type)) << c.what;
		// The first filled field decides what is compared: a flag of 0 or 1, then a scalar other
		// than zero, then the colour. An expected scalar of 0 would therefore be taken as a colour
		// case.
		if(c.flag >= 0) EXPECT_EQ(material->getParameterBool(c.type), c.flag == 1) << c.what;
		else if(c.scalar != 0.0f) EXPECT_NEAR(material->getParameterScalarf32(c.type), c.scalar, 1e-4f) << c.what;
		else EXPECT_EQ(text(material->getParameterColor(c.type)), text(c.color)) << c.what;
	}
}

TEST(MeshLWO, ImagesAndSmoothing) {
	// a block whose image sits in the colour channel, the clip after the surface
	Bytes imap;
	imap.s0("\x80").raw(sub("CHAN", Bytes().id("COLR")));
	// The image is given by clip index 1, the number that opens the CLIP chunk below. As that
	// chunk follows the surface, the name can only be filled in once both have been read.
	std::string block = sub("BLOK", Bytes().raw(sub("IMAP", imap)).raw(sub("IMAG", Bytes().vx(1))));
	Bytes clip;
	clip.u4(1).raw(sub("STIL", Bytes().s0("images/wood.png")));
	std::string file = form("LWO2", tags({ "S" }) + square(true) + surface("S", block + sub("SMAN", Bytes().f4(1.0f))) + chunk("CLIP", clip));
	Mesh mesh;
	Loaded loaded = load(file, mesh);
	ASSERT_TRUE(loaded.ret);
	EXPECT_TRUE(loaded.errors.empty());
	const MeshGeometry *geometry = mesh.getGeometry(0);
	EXPECT_EQ(geometry->getMaterial(0)->getParameterName(MeshMaterial::TypeDiffuse), "images/wood.png");
	// The points carry no normals in the file; the attribute comes from the smoothing angle in
	// SMAN.
	EXPECT_EQ(geometry->getNumAttributes(MeshAttribute::TypeNormal), 1u);
}

TEST(MeshLWO, LightWave5Surfaces) {
	// polygons name surfaces by number, starting at 1; a negative number is
	// followed by detail polygons
	Bytes points, polygons;
	points.vec(0, 0, 0).vec(1, 0, 0).vec(1, 1, 0).vec(0, 1, 0);
	polygons.u2(3).u2(0).u2(1).u2(2).u2(2);
	// The surface number -1 stands for surface 1. The next value, 1, is the count of detail
	// polygons, and the detail polygon that follows has corners 1, 2 and 3 and surface 2.
	polygons.u2(3).u2(0).u2(2).u2(3).u2((uint32_t)-1).u2(1).u2(3).u2(1).u2(2).u2(3).u2(2);
	Bytes srfs;
	srfs.s0("Red").s0("Blue");
	Bytes blue;
	blue.s0("Blue").raw(sub("COLR", Bytes().u1(0).u1(0).u1(255).u1(0))).raw(sub("GLOS", Bytes().u2(40))).raw(sub("DTEX", Bytes().s0("blue.png")));
	Mesh mesh;
	Loaded loaded = load(form("LWOB", chunk("SRFS", srfs) + chunk("PNTS", points) + chunk("POLS", polygons) + chunk("SURF", Bytes().s0("Red")) + chunk("SURF", blue)), mesh);
	ASSERT_TRUE(loaded.ret);
	EXPECT_TRUE(loaded.errors.empty());
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	// Two outer polygons and one detail polygon, all triangles, give 9 indices. Their surface
	// numbers 2, -1 and 2 become the materials 1, 0 and 1.
	EXPECT_EQ(geometry->getIndices(MeshIndices::TypeTriangle)->getSize(), 9u);
	const MeshIndices *materials = geometry->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(materials, nullptr);
	EXPECT_EQ(materials->get(0), 1u);
	EXPECT_EQ(materials->get(1), 0u);
	EXPECT_EQ(materials->get(2), 1u);
	const MeshMaterial *material = geometry->getMaterial(1);
	EXPECT_EQ(material->getName(), "Blue");
	const Color &color = material->getParameterColor(MeshMaterial::TypeDiffuse);
	EXPECT_EQ(color.r, 0.0f);
	EXPECT_NEAR(color.b, 1.0f, 1e-6f);
	// Here the stored 40 comes back unchanged, whereas the LWO2 case above expects a glossiness of
	// 0.4 to become 64.
	EXPECT_EQ(material->getParameterScalarf32(MeshMaterial::TypeShininess), 40.0f);
	EXPECT_EQ(material->getParameterName(MeshMaterial::TypeDiffuse), "blue.png");
}

TEST(MeshLWO, BadInputFails) {
	struct Case {
		const char *what;
		std::string file;
		const char *error;
	};
	Bytes far_corner;
	// The square has points 0 to 3, so corner 4 is the first index past the end.
	far_corner.id("FACE").u2(3).vx(0).vx(1).vx(4);
	Bytes far_uv;
	far_uv.id("TXUV").u2(2).s0("uv").vx(9).f4(0).f4(0);
	std::string big_chunk = form("LWO2", square() + chunk("ZZZZ", Bytes().u4(0)));
	// The file ends with four data bytes, so the fifth byte from the end is the low byte of the
	// ZZZZ size. It becomes 9 while only 4 bytes are left in the form.
	big_chunk[big_chunk.size() - 5] = 9;
	std::string bad_size = form("LWO2", square());
	// Byte 7 is the low byte of the form size. It goes from 82 to 84, two bytes more than the file
	// holds, without a carry into the next byte.
	bad_size[7] += 2;
	const Case cases[] = {
		{ "magic", "RIFF\0\0\0\4LWO2", "MeshStreamLWO::load(): invalid magic 0x52494646\n" },
		{ "form size", bad_size, "MeshStreamLWO::load(): can't read file size\n" },
		{ "form", form("LWO3", ""), "MeshStreamLWO::load(): invalid format LWO3\n" },
		{ "chunk past the form", big_chunk, "MeshStreamLWO::load(): invalid ZZZZ chunk size 9\n" },
		{ "corner past the points", form("LWO2", square() + chunk("POLS", far_corner)), "MeshStreamLWO::load(): invalid vertex index 4 in layer 0\n" },
		{ "map vertex past the points", form("LWO2", square() + chunk("VMAP", far_uv)), "MeshStreamLWO::load(): invalid TXUV map vertex index 9 in layer 0\n" },
		{ "tag polygon past the polygons", form("LWO2", tags({ "S" }) + square() + ptag({ { 1, 0 } })), "MeshStreamLWO::load(): invalid SURF tag polygon 1 in layer 0\n" },
		{ "short points", form("LWO2", chunk("PNTS", Bytes().vec(0, 0, 0)) + chunk("POLS", Bytes().id("FACE").u2(3).u2(0))), "MeshStreamLWO::load(): can't read POLS chunk\n" },
		{ "surface sub-chunk past the surface", form("LWO2", surface("S", Bytes().id("COLR").u2(40).s)), "MeshStreamLWO::load(): invalid surface COLR sub-chunk size 40\n" },
		{ "clip sub-chunk past the clip", form("LWO2", chunk("CLIP", Bytes().u4(1).id("STIL").u2(40))), "MeshStreamLWO::load(): invalid clip STIL sub-chunk size 40\n" },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		Loaded loaded = load(std::string(c.file.data(), c.file.size()), mesh);
		EXPECT_FALSE(loaded.ret) << c.what;
		// Exactly one line, so a failure is reported where it is found and not again by the
		// callers, and no node stays behind in the mesh.
		ASSERT_EQ(loaded.errors.size(), 1u) << c.what;
		EXPECT_EQ(loaded.errors[0], c.error) << c.what;
		EXPECT_EQ(mesh.getNumNodes(), 0u) << c.what;
	}
}

TEST(MeshLWO, EveryPrefixFailsCleanly) {
	std::string file = form("LWO2", tags({ "S" }) + layer(0, "a") + square() + chunk("VMAP", Bytes().id("TXUV").u2(2).s0("uv").vx(0).f4(0).f4(1)) + ptag({ { 0, 0 } }) + surface("S", sub("COLR", Bytes().vec(1, 0, 0).u2(0))));
	for(size_t size = 0; size < file.size(); size++) {
		// cut, and cut with the form size told to match
		std::string cut = file.substr(0, size);
		// The uncut size must come first: the second pass patches the same string in place.
		// Prefixes shorter than 8 bytes have no complete size field and are just loaded twice.
		for(bool fixed : { false, true }) {
			if(fixed && size >= 8) {
				uint32_t form_size = (uint32_t)size - 8;
				// Stores the size with its highest byte first, in bytes 4 to 7 of the file,
				// leaving out the 8 bytes of magic and size.
				for(uint32_t i = 0; i < 4; i++) cut[4 + i] = (char)(form_size >> (24 - 8 * i));
			}
			Mesh mesh;
			Loaded loaded = load(cut, mesh);
			// A prefix that ends between two chunks can be a complete smaller file once its form
			// size matches, so success is accepted and only failures are checked.
			if(loaded.ret) continue;
			EXPECT_EQ(loaded.errors.size(), 1u) << size << " " << fixed;
			EXPECT_EQ(mesh.getNumNodes(), 0u) << size;
		}
	}
}
