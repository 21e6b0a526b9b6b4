// The COLLADA reader on small documents: the document and scene graph,
// geometries, materials, lights and cameras, controllers and animations, and
// the bad input that must end in an Error line rather than a crash or hang.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshDAE.h"

using namespace Pelk;
using namespace NorvaneTestDae;
using NorvaneTest::LogLines;

namespace {

	// Flattens an index list so that one EXPECT_EQ can compare and print it whole. The null test
	// sits in the loop condition, so a missing list yields an empty vector and fails the
	// comparison instead of crashing the test.
	std::vector<uint32_t> values(const MeshIndices *indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; indices && i < indices->getSize(); i++) ret.push_back(indices->get(i));
		return ret;
	}

	// the position index list of the only geometry
	std::vector<uint32_t> positions(const Mesh &mesh) {
		// With zero or several geometries the result is empty, which cannot equal a non-empty
		// expected list, so callers need no count check of their own. The one geometry must have a
		// position attribute, as the pointer is used directly.
		if(mesh.getNumGeometries() != 1) return {};
		const MeshAttribute *position = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0);
		return values(position->getIndices());
	}

	// Puts the four channels in a vector so that a single comparison covers them all and a failure
	// prints each value.
	std::vector<float> rgba(const Color &c) {
		return { c.r, c.g, c.b, c.a };
	}

	// A substring search, so further lines in the log do not disturb the check. Tests that must
	// rule out extra lines compare log.text() as a whole instead.
	bool contains(const LogLines &log, const std::string &line) {
		return log.text().find(line) != std::string::npos;
	}

} // namespace

/*
 */
TEST(MeshStreamDAE, DocumentRootAndAsset) {
	{
		LogLines log;
		Mesh mesh;
		// The root name is matched with its case: lowercase "collada" is refused although it is
		// well-formed XML, and the message quotes the name as it was found.
		EXPECT_FALSE(load("<?xml version=\"1.0\"?><collada/>", mesh));
		EXPECT_EQ(log.text(), "MeshStreamDAE::load(): invalid root node \"collada\"\n");
	}
	{
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load("<COLLADA><asset>", mesh));
		// Searched rather than compared whole, because the XML parser may log a line of its own
		// before the reader reports the failed load.
		EXPECT_TRUE(contains(log, "MeshStreamDAE::load(): can't load xml\n"));
	}
	{
		// asset without unit: the warning, and no scene is no error
		LogLines log(Log::Warning);
		Mesh mesh;
		// Null nodes make a document without a scene. The load still succeeds with zero nodes, and
		// the up axis is applied even though the unit beside it is absent.
		EXPECT_TRUE(load(document("", nullptr, "<up_axis>Z_UP</up_axis>"), mesh));
		EXPECT_EQ(log.text(), "MeshStreamDAE::load(): unit is not defined\n");
		EXPECT_EQ(mesh.getNumNodes(), 0u);
		EXPECT_EQ(mesh.getBasis(), Mesh::BasisZUpMaya);
	}
	// X_UP has no basis of its own and maps to BasisUnknown, yet the up axis is still recorded as
	// AxisPX. That is why basis and axis are expected separately.
	const struct { const char *axis; Mesh::Basis basis; Mesh::Axis up; } axes[] = {
		{ "X_UP", Mesh::BasisUnknown, Mesh::AxisPX },
		{ "Y_UP", Mesh::BasisYUpRight, Mesh::AxisPY },
		{ "Z_UP", Mesh::BasisZUpMaya, Mesh::AxisPZ },
	};
	for(const auto &a : axes) {
		Mesh mesh;
		// An assertion, since basis and axis mean nothing after a failed load; the axis text
		// streamed behind it tells which row failed.
		ASSERT_TRUE(load(document("", nullptr, std::string("<unit meter=\"0.01\"/><up_axis>") + a.axis + "</up_axis>"), mesh)) << a.axis;
		EXPECT_EQ(mesh.getBasis(), a.basis) << a.axis;
		EXPECT_EQ(mesh.getUpAxis(), a.up) << a.axis;
	}
	{
		LogLines log;
		Mesh mesh;
		// A scene that names a missing visual_scene fails the load, unlike the document above that
		// has no scene at all.
		EXPECT_FALSE(load("<COLLADA><scene><instance_visual_scene url=\"#none\"/></scene></COLLADA>", mesh));
		EXPECT_TRUE(contains(log, "MeshStreamDAE::load(): can't get visual_scene\n"));
	}
}

TEST(MeshStreamDAE, DuplicateIdsFirstWins) {
	std::string libraries = "<library_geometries>" + geometry("g", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>", square("g-p"));
	// The second "g" has an empty mesh and the third has no mesh. If either replaced the first, no
	// position attribute would be found and the instance would give no geometry.
	libraries += "<geometry id=\"g\"><mesh/></geometry><geometry id=\"g\"/></library_geometries>";
	LogLines log;
	Mesh mesh;
	// The string behind c_str() lives until the end of this full expression, so the pointer stays
	// valid while document() builds its text.
	ASSERT_TRUE(load(document(libraries, instance("g").c_str()), mesh));
	// One line for each repeat: three definitions of "g" give two identical lines. The exact
	// comparison also shows that nothing else was logged.
	EXPECT_EQ(log.text(), "MeshStreamDAE::load_references(): \"g\" identifier is already defined\nMeshStreamDAE::load_references(): \"g\" identifier is already defined\n");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(positions(mesh), (std::vector<uint32_t>{ 0, 1, 2 }));
}

TEST(MeshStreamDAE, NodeTransforms) {
	// the first element is outermost; look-at and skew are ignored
	const char *nodes = "<node id=\"a\" name=\"a\"><translate>1 2 3</translate><lookat>0 0 0 1 1 1 0 1 0</lookat><rotate>0 0 1 90</rotate><skew>45 0 1 0 1 0 0</skew><scale>2 2 2</scale>"
		"<node id=\"b\" sid=\"bs\" name=\"b\"><matrix>1 0 0 5 0 1 0 6 0 0 1 7 0 0 0 1</matrix></node></node>";
	// Opened at warning level, so the empty text expected below also means that the ignored lookat
	// and skew raise no warning.
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(load(document("", nodes), mesh));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumNodes(), 2u);
	// The product follows document order with lookat and skew left out. A point is therefore
	// scaled first, then turned, then moved; any other order would give a different matrix.
	Matrix4x3d expected = Matrix4x3d::translate(Vector3d(1.0, 2.0, 3.0)) * Matrix4x3d::rotate(Vector3d(0.0, 0.0, 1.0), 90.0) * Matrix4x3d::scale(Vector3d(2.0));
	// Nodes are numbered with the parent before its child, so index 0 is "a" and 1 is "b". The
	// local transform tests the element order of one node, the global one tests how parent and
	// child combine.
	const Matrix4x3d &a = mesh.getNode(0)->getLocalTransform();
	const Matrix4x3d &b = mesh.getNode(1)->getGlobalTransform();
	for(uint32_t r = 0; r < 3; r++) {
		// Three rows of four columns are all there is to compare, since a Matrix4x3d stores no
		// constant last row. The streamed row and column locate a failing entry.
		for(uint32_t c = 0; c < 4; c++) EXPECT_NEAR(a.rows[r].v[c], expected.rows[r].v[c], 1e-12) << r << c;
	}
	// (5, 6, 7) scaled by 2, turned by 90 degrees and moved
	EXPECT_NEAR(b.m03, 1.0 - 12.0, 1e-9);
	// In numbers: (5, 6, 7) scaled is (10, 12, 14), turned about Z it is (-12, 10, 14), and moved
	// by (1, 2, 3) it ends at (-11, 12, 17).
	EXPECT_NEAR(b.m13, 2.0 + 10.0, 1e-9);
	EXPECT_NEAR(b.m23, 3.0 + 14.0, 1e-9);

	// a rotation about a zero axis turns nothing
	Mesh zero;
	// A zero axis has no length to normalise by, and dividing by it would fill the matrix with
	// NaN.
	ASSERT_TRUE(load(document("", "<node><translate>1 2 3</translate><rotate>0 0 0 0</rotate></node>"), zero));
	ASSERT_EQ(zero.getNumNodes(), 1u);
	// NaN compares unequal to everything, itself included, so these exact checks would catch it.
	// The second one shows that the translation before the rotation is kept.
	EXPECT_EQ(zero.getNode(0)->getLocalTransform().m00, 1.0);
	EXPECT_EQ(zero.getNode(0)->getLocalTransform().m03, 1.0);
}

TEST(MeshStreamDAE, NodeInstances) {
	std::string libraries = "<library_geometries>" + geometry("g", "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>", square("g-p")) + "</library_geometries>";
	// "lib" is found by id before the scene node whose sid is "lib"
	libraries += "<library_nodes><node id=\"lib\" name=\"lib\"><translate>1 0 0</translate><instance_geometry url=\"#g\"/><node name=\"child\"/></node></library_nodes>";
	// Node "a" carries the sid "lib" and also instances "#lib". If the sid were matched first, "a"
	// would instance itself and be logged as recursive, so the empty log below proves the lookup
	// order.
	const char *nodes = "<node id=\"a\" sid=\"lib\" name=\"a\"><instance_node url=\"#lib\"/></node><node id=\"b\" name=\"b\"><instance_node url=\"#lib\"/></node>";
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(document(libraries, nodes), mesh));
	EXPECT_EQ(log.text(), "");
	// a, b and two copies of lib with its child: the library node itself is not in the mesh
	ASSERT_EQ(mesh.getNumNodes(), 6u);
	// The two scene nodes come first in the mesh. The six nodes are these two plus, for each of
	// them, a copy of "lib" and a copy of its child.
	for(const MeshNode *node : { mesh.getNode(0), mesh.getNode(1) }) {
		ASSERT_EQ(node->getNumChildren(), 1u) << node->getName().get();
		const MeshNode *copy = node->getChild(0);
		EXPECT_STREQ(copy->getName().get(), "lib");
		// The copy takes over everything the library node holds: its geometry, its translation of
		// 1 along X and its child.
		EXPECT_EQ(copy->getNumGeometries(), 1u);
		EXPECT_EQ(copy->getLocalTransform().m03, 1.0);
		ASSERT_EQ(copy->getNumChildren(), 1u);
		EXPECT_STREQ(copy->getChild(0)->getName().get(), "child");
	}
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
	// Node copies share the geometry: both point to the same object, so instancing a node twice
	// does not load the mesh data twice.
	EXPECT_EQ(mesh.getNode(0)->getChild(0)->getGeometry(0), mesh.getNode(1)->getChild(0)->getGeometry(0));
}

TEST(MeshStreamDAE, RecursiveNodeInstances) {
	// A null line means that the log is not checked for that row; the load result and the node
	// bound still apply. In "mutual" the cycle runs through two library nodes and is entered from
	// a scene node that is not part of it.
	const struct { const char *name; std::string libraries; std::string nodes; const char *line; } cases[] = {
		{ "self", "", "<node id=\"a\" name=\"a\"><instance_node url=\"#a\"/></node>", "MeshStreamDAE::create_node(): recursive \"a\" node instance\n" },
		{ "ancestor", "", "<node id=\"a\" name=\"a\"><node id=\"b\" name=\"b\"><instance_node url=\"#a\"/></node></node>", "MeshStreamDAE::create_node(): recursive \"a\" node instance\n" },
		{ "mutual", "<library_nodes><node id=\"x\" name=\"x\"><instance_node url=\"#y\"/></node><node id=\"y\" name=\"y\"><instance_node url=\"#x\"/></node></library_nodes>",
			"<node name=\"s\"><instance_node url=\"#x\"/></node>", nullptr },
		{ "external", "", "<node name=\"a\"><instance_node url=\"other.dae#id\"/></node>", "MeshStreamDAE::get_node(): invalid url \"other.dae#id\"\n" },
	};
	for(const auto &c : cases) {
		LogLines log;
		Mesh mesh;
		// A recursive or external instance costs only that instance, not the document, so the load
		// is expected to succeed in each row.
		EXPECT_TRUE(load(document(c.libraries, c.nodes.c_str()), mesh)) << c.name;
		if(c.line) {
			EXPECT_TRUE(contains(log, c.line)) << c.name << ": " << log.text();
		}
		// The bound shows that expansion stopped early without fixing how many copies are made
		// before the cycle is noticed.
		EXPECT_LT(mesh.getNumNodes(), 16u) << c.name;
	}
	// 40 levels each instancing the next twice would make 2^40 nodes
	std::string libraries = "<library_nodes>";
	// No node here leads back to itself, so the recursion check cannot stop the expansion, and the
	// nesting is only 41 deep. What must stop it is a limit on the total: n1 would be copied 2
	// times, n2 4 times, n3 8 times and so on.
	for(int i = 0; i < 40; i++) libraries += "<node id=\"n" + std::to_string(i) + "\"><instance_node url=\"#n" + std::to_string(i + 1) + "\"/><instance_node url=\"#n" + std::to_string(i + 1) + "\"/></node>";
	libraries += "<node id=\"n40\"/></library_nodes>";
	LogLines log;
	Mesh mesh;
	EXPECT_TRUE(load(document(libraries, "<node><instance_node url=\"#n0\"/></node>"), mesh));
	EXPECT_TRUE(contains(log, "MeshStreamDAE::create_node(): too many node instances\n"));
	// Exactly one line: once the limit is reached, the branches still waiting must not each repeat
	// the message.
	EXPECT_EQ(log.lines.size(), 1u);
	EXPECT_LT(mesh.getNumNodes(), 100000u);
}

/*
 */
TEST(MeshStreamDAE, Primitives) {
	// One input at offset 0 means one number per corner in <p>, so those numbers can be compared
	// directly with the position indices.
	const std::string vertex = "<input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/>";
	// A null line demands exactly these indices and an empty log; otherwise the line must appear
	// and the indices are not looked at. A polylist of one size keeps its polygons, so a lone quad
	// stays 0 1 2 3, while mixed sizes are cut into triangles: the quad after the triangle becomes
	// 3 0 1 and 3 1 2. The "quads" row also puts <p> before <vcount>, so their order must not
	// matter.
	const struct { const char *name; std::string primitives; std::vector<uint32_t> indices; const char *line; } cases[] = {
		{ "triangles", "<triangles count=\"2\">" + vertex + "<p>0 1 2 0 2 3</p></triangles>", { 0, 1, 2, 0, 2, 3 }, nullptr },
		{ "polylist of 3 and 4", "<polylist count=\"2\">" + vertex + "<vcount>3 4</vcount><p>0 1 2 0 1 2 3</p></polylist>", { 0, 1, 2, 3, 0, 1, 3, 1, 2 }, nullptr },
		{ "quads", "<polylist count=\"1\">" + vertex + "<p>0 1 2 3</p><vcount>4</vcount></polylist>", { 0, 1, 2, 3 }, nullptr },
		{ "polygons", "<polygons count=\"1\">" + vertex + "<p>0 1 2 3</p></polygons>", { 0, 1, 2, 3 }, nullptr },
		{ "polygons count", "<polygons count=\"2\">" + vertex + "<p>0 1 2</p></polygons>", {}, "MeshStreamDAE::get_geometry(): can't read polygon indices 1 2\n" },
		{ "tristrip of 4", "<tristrips count=\"1\">" + vertex + "<p>0 1 2 3</p></tristrips>", { 0, 1, 2, 1, 3, 2 }, nullptr },
		{ "tristrip of 3", "<tristrips count=\"1\">" + vertex + "<p>0 1 2</p></tristrips>", { 0, 1, 2 }, nullptr },
		{ "two tristrips", "<tristrips count=\"2\">" + vertex + "<p>0 1 2</p><p>3 2 1</p></tristrips>", { 0, 1, 2, 3, 2, 1 }, nullptr },
		{ "tristrip count", "<tristrips count=\"2\">" + vertex + "<p>0 1 2 3</p></tristrips>", {}, "MeshStreamDAE::get_geometry(): can't read tristrip indices\n" },
		{ "trifan of 4", "<trifans count=\"1\">" + vertex + "<p>0 1 2 3</p></trifans>", { 0, 1, 2, 0, 2, 3 }, nullptr },
		{ "lines", "<lines count=\"2\">" + vertex + "<p>0 1 2 3</p></lines>", { 0, 1, 2, 3 }, nullptr },
		{ "linestrip", "<linestrips count=\"1\">" + vertex + "<p>0 1 2</p></linestrips>", { 0, 1, 1, 2 }, nullptr },
		{ "points", "<points count=\"2\">" + vertex + "<p>3 1</p></points>", { 3, 1 }, nullptr },
		{ "short p", "<triangles count=\"2\">" + vertex + "<p>0 1 2</p></triangles>", {}, "MeshStreamDAE::get_geometry(): can't read triangle indices\n" },
		{ "huge count", "<triangles count=\"2147483647\">" + vertex + "<p>0 1 2</p></triangles>", {}, "MeshStreamDAE::get_geometry(): can't read triangle indices\n" },
		{ "index past", "<triangles count=\"1\">" + vertex + "<p>0 1 4</p></triangles>", {}, "MeshStreamDAE::get_geometry(): invalid Position index 4/4\n" },
		{ "negative index", "<triangles count=\"1\">" + vertex + "<p>0 -1 2</p></triangles>", {}, "MeshStreamDAE::get_geometry(): can't read triangle indices\n" },
		{ "negative in strip", "<tristrips count=\"1\">" + vertex + "<p>0 1 -2</p></tristrips>", {}, "MeshStreamDAE::get_geometry(): can't read tristrip indices\n" },
		{ "no primitives", "", {}, "MeshStreamDAE::get_geometry(): can't find position attribute\n" },
	};
	for(const auto &c : cases) {
		LogLines log;
		Mesh mesh;
		// The square supplies four positions, so 3 is the last valid index and the "index past"
		// row, which uses 4, is reported as 4/4.
		std::string libraries = "<library_geometries>" + geometry("g", c.primitives, square("g-p")) + "</library_geometries>";
		// Bad primitives lose the geometry but not the document, so this holds for the error rows
		// as well.
		EXPECT_TRUE(load(document(libraries, instance("g").c_str()), mesh)) << c.name;
		if(c.line) {
			// The "huge count" row expects the same line as "short p". 2147483647 triangles need
			// 6442450941 indices, more than 32 bits can hold, so the count must be tested against
			// the data without wrapping or allocating for it.
			EXPECT_TRUE(contains(log, c.line)) << c.name << ": " << log.text();
			// Two lines belong to one failure: the geometry reader gives the cause, then the node
			// that wanted the geometry names the instance it goes without.
			EXPECT_TRUE(contains(log, "MeshStreamDAE::create_nodes(): can't get \"#g\" geometry instance\n")) << c.name;
			EXPECT_EQ(mesh.getNumGeometries(), 0u) << c.name;
			// The mesh holds no geometry in these rows, so the checks below would have nothing to
			// read.
			continue;
		}
		EXPECT_EQ(log.text(), "") << c.name;
		ASSERT_EQ(mesh.getNumGeometries(), 1u) << c.name;
		const MeshAttribute *position = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0);
		// In a strip each second triangle has two corners swapped to keep its winding: 0 1 2 3
		// gives 0 1 2 and then 1 3 2, not 1 2 3. Separate <p> elements restart the strip, and a
		// fan keeps its first corner: 0 1 2, 0 2 3.
		EXPECT_EQ(values(position->getIndices()), c.indices) << c.name;
	}
}

TEST(MeshStreamDAE, IndexLists) {
	// normals on the vertex offset share the position list, texture coordinates get their own
	std::string sources = source("g-n", "0 0 1", 1) + source("g-t", "0 0 0 1 0 0.5 1 1 0", 3, "STP");
	std::string primitives = "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#g-n\" offset=\"1\"/>"
		"<input semantic=\"TEXCOORD\" source=\"#g-t\" offset=\"2\" set=\"0\"/><p>0 0 0 1 0 1 2 0 2 0 0 0 2 0 2 3 0 1</p></triangles>";
	// The offsets 0 to 2 make three numbers per corner, so <p> reads as (0 0 0) (1 0 1) (2 0 2) (0
	// 0 0) (2 0 2) (3 0 1). Taking one column at a time gives the three lists expected below.
	Mesh mesh;
	ASSERT_TRUE(load(document("<library_geometries>" + geometry("g", primitives, square("g-p"), sources) + "</library_geometries>", instance("g").c_str()), mesh));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *g = mesh.getGeometry(0);
	const MeshAttribute *position = g->getAttribute(MeshAttribute::TypePosition, 0);
	const MeshAttribute *normal = g->getAttribute(MeshAttribute::TypeNormal, 0);
	const MeshAttribute *texcoord = g->getAttribute(MeshAttribute::TypeTexCoord, 0);
	ASSERT_TRUE(position && normal && texcoord);
	// The format follows the number of accessor params: S, T and P make a three-component texture
	// coordinate, not the usual two.
	EXPECT_EQ(texcoord->getFormat(), FormatRGBf32);
	EXPECT_EQ(values(position->getIndices()), (std::vector<uint32_t>{ 0, 1, 2, 0, 2, 3 }));
	EXPECT_EQ(values(normal->getIndices()), (std::vector<uint32_t>{ 0, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(values(texcoord->getIndices()), (std::vector<uint32_t>{ 0, 1, 2, 0, 2, 1 }));
	// One list for each distinct offset. The normals have a list of their own here, even though
	// each of its entries is 0.
	EXPECT_EQ(g->getNumIndices(), 3u);

	// the normals now on the position offset: one list for both
	std::string shared = "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#g-n\" offset=\"0\"/><p>0 0 0 0 0 0</p></triangles>";
	Mesh other;
	// Both sources hold a single element, so 0 is the only index valid for the two of them, and
	// one column of <p> can serve both.
	ASSERT_TRUE(load(document("<library_geometries>" + geometry("g", shared, source("g-p", "0 0 0", 1), source("g-n", "0 0 1", 1)) + "</library_geometries>", instance("g").c_str()), other));
	ASSERT_EQ(other.getNumGeometries(), 1u);
	EXPECT_EQ(other.getGeometry(0)->getNumIndices(), 1u);
	// Compares pointers, not contents: equal but separate lists would fail here.
	EXPECT_EQ(other.getGeometry(0)->getAttribute(MeshAttribute::TypeNormal, 0)->getIndices(), other.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getIndices());
}

TEST(MeshStreamDAE, IndexFormats) {
	// 21845 triangles give 65535 indices: 32-bit; one triangle less keeps 16 bits
	for(uint32_t triangles : { 21844u, 21845u }) {
		std::string p;
		// The same triangle is repeated, so no index exceeds 2 and only the length of the list can
		// change the format.
		for(uint32_t i = 0; i < triangles; i++) p += "0 1 2 ";
		std::string primitives = "<triangles count=\"" + std::to_string(triangles) + "\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>" + p + "</p></triangles>";
		Mesh mesh;
		ASSERT_TRUE(load(document("<library_geometries>" + geometry("g", primitives, square("g-p")) + "</library_geometries>", instance("g").c_str()), mesh));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshIndices *indices = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
		// 21844 triangles make 65532 indices and stay at 16 bits; 21845 make 65535 and switch to
		// 32. The length alone decides here.
		EXPECT_EQ(indices->getFormat(), (triangles == 21844u) ? FormatRu16 : FormatRu32) << triangles;
	}
	// a source larger than 65535 elements addressed past 65535 needs 32 bits whatever the count
	std::string values;
	// The points may all coincide, as only their number matters: it makes index 69999 valid.
	for(uint32_t i = 0; i < 70000; i++) values += "0 0 0 ";
	std::string primitives = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 69999</p></triangles>";
	Mesh mesh;
	ASSERT_TRUE(load(document("<library_geometries>" + geometry("g", primitives, source("g-p", values, 70000)) + "</library_geometries>", instance("g").c_str()), mesh));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshIndices *indices = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
	EXPECT_EQ(indices->getFormat(), FormatRu32);
	// Reading the value back guards against truncation: cut to 16 bits, 69999 would come out as
	// 4463.
	EXPECT_EQ(indices->get(2), 69999u);
}

TEST(MeshStreamDAE, SourceErrors) {
	// A valid triangle shared by the rows whose source is at fault, so that the source is the one
	// thing that can fail.
	const std::string triangle = "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>";
	// The length rows are off by very little. With stride 4, the third element starts at 8 and
	// needs values 8 to 10; with offset 1 and stride 3, it starts at 7 and needs 7 to 9. The array
	// ends at 8 in both. The first row instead declares 2147483647 values and holds three.
	const struct { const char *name; std::string positions; std::string primitives; const char *line; } cases[] = {
		{ "short array", "<source id=\"g-p\"><float_array id=\"a\" count=\"2147483647\">0 0 0</float_array><technique_common><accessor source=\"#a\" count=\"3\" stride=\"3\"><param type=\"float\"/><param type=\"float\"/><param type=\"float\"/></accessor></technique_common></source>",
			triangle, "MeshStreamDAE::load_source(): can't read \"a\" array\n" },
		{ "stride past", "<source id=\"g-p\"><float_array id=\"a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#a\" count=\"3\" stride=\"4\"><param type=\"float\"/><param type=\"float\"/><param type=\"float\"/></accessor></technique_common></source>",
			triangle, "MeshStreamDAE::load_source(): invalid \"a\" array length\n" },
		{ "offset past", "<source id=\"g-p\"><float_array id=\"a\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#a\" count=\"3\" offset=\"1\" stride=\"3\"><param type=\"float\"/><param type=\"float\"/><param type=\"float\"/></accessor></technique_common></source>",
			triangle, "MeshStreamDAE::load_source(): invalid \"a\" array length\n" },
		{ "external array", "<source id=\"g-p\"><technique_common><accessor source=\"other.dae#a\" count=\"3\"><param type=\"float\"/></accessor></technique_common></source>",
			triangle, "MeshStreamDAE::get_reference(): invalid url \"other.dae#a\"\n" },
		{ "unknown semantic", square("g-p") + square("g-w"), "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><input semantic=\"WEIRD\" source=\"#g-w\" offset=\"0\"/><p>0 1 2</p></triangles>",
			"MeshStreamDAE::get_attribute(): unknown semantic \"WEIRD\"\n" },
	};
	for(const auto &c : cases) {
		// Opened at warning level so that a row passes whether its line is logged as a warning or
		// as an error.
		LogLines log(Log::Warning);
		Mesh mesh;
		EXPECT_TRUE(load(document("<library_geometries>" + geometry("g", c.primitives, c.positions) + "</library_geometries>", instance("g").c_str()), mesh)) << c.name;
		EXPECT_TRUE(contains(log, c.line)) << c.name << ": " << log.text();
		EXPECT_EQ(mesh.getNumGeometries(), 0u) << c.name;
	}
	// a geometry of another kind, or one whose first child is not its mesh
	LogLines log(Log::Warning);
	Mesh mesh;
	// The kind of a geometry is read from its first child alone. Here that is <asset>, so the
	// <mesh> after it is not used and the message names "asset".
	EXPECT_TRUE(load(document("<library_geometries><geometry id=\"g\"><asset/><mesh/></geometry></library_geometries>", instance("g").c_str()), mesh));
	EXPECT_TRUE(contains(log, "MeshStreamDAE::get_geometry(): invalid geometry type \"asset\"\n"));
}

TEST(MeshStreamDAE, PolygonLimits) {
	// a polygon of 1023 corners is triangulated, 1024 and more give nothing
	for(uint32_t corners : { 1023u, 1100u }) {
		std::string values, p;
		for(uint32_t i = 0; i < corners; i++) {
			// The corners lie evenly on a circle, which gives a convex polygon without repeated
			// points. Such a polygon of n corners splits into n - 2 triangles, so the expected
			// size can be computed.
			double a = 6.283185307179586 * i / corners;
			values += std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0 ";
			p += std::to_string(i) + " ";
		}
		// The leading triangle does two jobs: it makes the polygon sizes differ, so the list is
		// triangulated, and it leaves something in the geometry when the large polygon gives
		// nothing.
		std::string primitives = "<polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><vcount>3 " + std::to_string(corners) + "</vcount><p>0 1 2 " + p + "</p></polylist>";
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load(document("<library_geometries>" + geometry("g", primitives, source("g-p", values, corners)) + "</library_geometries>", instance("g").c_str()), mesh));
		// A polygon over the limit is dropped without a message, so the log is empty for both
		// sizes.
		EXPECT_EQ(log.text(), "") << corners;
		ASSERT_EQ(mesh.getNumGeometries(), 1u) << corners;
		// For 1023 corners: 1021 triangles of 3 indices plus the leading triangle, 3066 in all.
		// For 1100 corners the 3 indices of the leading triangle remain.
		uint32_t expected = (corners < 1024) ? 3 * (corners - 2) + 3 : 3;
		EXPECT_EQ(mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getIndices()->getSize(), expected) << corners;
	}
}

/*
 */
TEST(MeshStreamDAE, Materials) {
	// The texture is reached in steps: diffuse names the sampler "samp", that names the surface
	// "surf", that names the image "img", and the image holds the path. The backslash in the path
	// is there to be turned into a slash.
	std::string effects = "<library_images><image id=\"img\"><init_from>textures\\wood.png</init_from></image></library_images>"
		"<library_effects><effect id=\"fx\"><profile_COMMON>"
		"<newparam sid=\"surf\"><surface type=\"2D\"><init_from>img</init_from></surface></newparam>"
		"<newparam sid=\"samp\"><sampler2D><source>surf</source></sampler2D></newparam>"
		"<technique sid=\"common\"><phong><diffuse><texture texture=\"samp\" texcoord=\"UV\"/></diffuse><specular><color>0.5 0.25 1 1</color></specular>"
		"<transparency><float>0.75</float></transparency></phong>"
		"<extra><technique profile=\"FCOLLADA\"><bump><texture texture=\"samp\"/></bump></technique></extra></technique></profile_COMMON></effect></library_effects>"
		"<library_materials><material id=\"m\" name=\"wood\"><instance_effect url=\"#fx\"/></material></library_materials>";
	// Two primitives with different material symbols in one mesh, so the geometry gets one
	// material slot for each symbol.
	std::string primitives = "<triangles count=\"1\" material=\"s0\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2</p></triangles>"
		"<triangles count=\"1\" material=\"s1\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 2 3</p></triangles>";
	std::string libraries = effects + "<library_geometries>" + geometry("g", primitives, square("g-p")) + "</library_geometries>";
	// Node "a" binds s1 and leaves s0 open; node "b" instances the same geometry with no bindings
	// at all.
	const char *nodes = "<node name=\"a\"><instance_geometry url=\"#g\"><bind_material><technique_common><instance_material symbol=\"s1\" target=\"#m\"/></technique_common></bind_material></instance_geometry></node>"
		"<node name=\"b\"><instance_geometry url=\"#g\"/></node>";
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(document(libraries, nodes), mesh));
	EXPECT_EQ(log.text(), "");
	// The two instances share one geometry, and the second, which binds nothing, must not undo the
	// binding made by the first.
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	ASSERT_EQ(geometry->getNumMaterials(), 2u);
	// s0 stays a placeholder, s1 is the bound material
	EXPECT_STREQ(geometry->getMaterial(0)->getName().get(), "s0");
	EXPECT_EQ(geometry->getMaterial(0)->getNumParameters(), 0u);
	const MeshMaterial *material = geometry->getMaterial(1);
	EXPECT_STREQ(material->getName().get(), "wood");
	// The technique parameter holds the name of the shading element found in the effect.
	EXPECT_STREQ(material->getParameterName(MeshMaterial::TypeTechnique).get(), "phong");
	EXPECT_STREQ(material->getParameterName(MeshMaterial::TypeDiffuse).get(), "textures/wood.png");
	// The normal map comes from the <bump> in the <extra> block and resolves through the same
	// sampler as the diffuse texture.
	EXPECT_STREQ(material->getParameterName(MeshMaterial::TypeNormal).get(), "textures/wood.png");
	EXPECT_EQ(rgba(material->getParameterColor(MeshMaterial::TypeSpecular)), (std::vector<float>{ 0.5f, 0.25f, 1.0f, 1.0f }));
	// Transparency is written as <float> and not as <color>, so it is flagged and read as a
	// scalar.
	EXPECT_EQ(material->getParameterFlags(MeshMaterial::TypeTransparency), MeshMaterial::FlagScalarf32);
	EXPECT_EQ(material->getParameterScalarf32(MeshMaterial::TypeTransparency), 0.75f);
	// The material list has one entry for each triangle, not for each corner: two triangles give {
	// 0, 1 }.
	EXPECT_EQ(values(geometry->getIndices(MeshIndices::TypeMaterial)), (std::vector<uint32_t>{ 0, 1 }));
}

TEST(MeshStreamDAE, LightsAndCameras) {
	std::string libraries = "<library_lights>"
		"<light id=\"spot\" name=\"S\"><technique_common><spot><color>1 0.5 0</color><falloff_angle>30</falloff_angle><falloff_exponent>2</falloff_exponent></spot></technique_common>"
		"<extra><technique profile=\"X\"><intensity type=\"float\">3.5</intensity><samples type=\"int\">8</samples><mode>soft</mode></technique></extra></light>"
		"<light id=\"amb\"><technique_common><ambient><color>1 1 1</color></ambient></technique_common></light></library_lights>"
		"<library_cameras><camera id=\"cam\" name=\"C\"><optics><technique_common><perspective><xfov>45</xfov><aspect_ratio>1.5</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics></camera>"
		"<camera id=\"bad\"><optics><technique_common><fisheye/></technique_common></optics></camera></library_cameras>";
	// The unsupported ambient light stands between two valid instances, so the rest of the node
	// must still be read after a failure.
	const char *nodes = "<node name=\"n\"><instance_light url=\"#spot\"/><instance_light url=\"#amb\"/><instance_camera url=\"#cam\"/><instance_camera url=\"#bad\"/></node>";
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(document(libraries, nodes), mesh));
	// The whole text is compared, which fixes the order too: for each failing instance the cause
	// comes first and the instance line second, in the order the node lists them.
	EXPECT_EQ(log.text(), "MeshStreamDAE::get_light(): unknown light type \"ambient\"\nMeshStreamDAE::create_nodes(): can't get \"#amb\" light instance\n"
		"MeshStreamDAE::get_camera(): unknown camera type \"fisheye\"\nMeshStreamDAE::create_nodes(): can't get \"#bad\" camera instance\n");
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	const MeshNode *node = mesh.getNode(0);
	// Failed instances take no slot, so the camera is attachment 1 although it is the third
	// instance in the node.
	ASSERT_EQ(node->getNumAttachments(), 2u);
	const MeshAttachment *light = node->getAttachment(0);
	EXPECT_EQ(light->getType(), MeshAttachment::TypeLightSpot);
	EXPECT_STREQ(light->getName().get(), "S");
	// The document gives three components; the fourth, alpha, is filled with 1.
	EXPECT_EQ(rgba(light->getParameterColor(MeshAttachment::TypeColor, Color::black)), (std::vector<float>{ 1.0f, 0.5f, 0.0f, 1.0f }));
	EXPECT_EQ(light->getParameterScalarf32("falloff_angle"), 30.0f);
	EXPECT_EQ(light->getParameterScalarf32("falloff_exponent"), 2.0f);
	EXPECT_EQ(light->getParameterScalarf32("intensity"), 3.5f);
	// Numeric parameters from <extra> are all read as floats, so the int 8 comes back as 8.0,
	// while "mode", which has no type, is kept as text.
	EXPECT_EQ(light->getParameterScalarf32("samples"), 8.0f);
	EXPECT_STREQ(light->getParameterName("mode", String::null).get(), "soft");
	const MeshAttachment *camera = node->getAttachment(1);
	EXPECT_EQ(camera->getType(), MeshAttachment::TypeCameraPerspective);
	// Some parameters are renamed on the way in: xfov becomes "fovX" and aspect_ratio becomes
	// "aspect", while znear and zfar keep their names.
	const struct { const char *type; float value; } parameters[] = { { "fovX", 45.0f }, { "aspect", 1.5f }, { "znear", 0.1f }, { "zfar", 100.0f } };
	EXPECT_EQ(camera->getNumParameters(), 4u);
	for(const auto &p : parameters) EXPECT_EQ(camera->getParameterScalarf32(p.type), p.value) << p.type;
}

/*
 */
namespace {

	// a skinned square: joints j0 .. j5 as scene nodes, the weights and the <v> text given
	std::string skin_document(const std::string &weights, unsigned num_weights, const std::string &vcount, const std::string &v, const std::string &nodes_extra = "") {
		// The skin rests on a square of four positions, and vertex_weights declares four vertices
		// to match. num_weights must agree with the numbers in the weights text, and vcount gives
		// the number of joint and weight pairs that v holds for each vertex.
		std::string libraries = "<library_geometries>" + geometry("g", "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>", square("g-p")) + "</library_geometries>";
		libraries += "<library_controllers><controller id=\"skin\"><skin source=\"#g\"><bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>"
			"<source id=\"joints\"><Name_array id=\"joints-array\" count=\"6\">j0 j1 j2 j3 j4 j5</Name_array><technique_common><accessor source=\"#joints-array\" count=\"6\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>"
			"<source id=\"weights\"><float_array id=\"weights-array\" count=\"" + std::to_string(num_weights) + "\">" + weights + "</float_array><technique_common><accessor source=\"#weights-array\" count=\"" + std::to_string(num_weights) + "\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>"
			"<joints><input semantic=\"JOINT\" source=\"#joints\"/></joints>"
			"<vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#weights\" offset=\"1\"/>"
			"<vcount>" + vcount + "</vcount><v>" + v + "</v></vertex_weights></skin></controller></library_controllers>";
		// Only j0 has a sid and the JOINT type; the others have just an id. Joint names must
		// resolve either way.
		std::string nodes = "<node id=\"root\"><node id=\"j0\" sid=\"j0\" type=\"JOINT\"/><node id=\"j1\"/><node id=\"j2\"/><node id=\"j3\"/><node id=\"j4\"/><node id=\"j5\"/></node>";
		nodes += "<node name=\"skinned\"><instance_controller url=\"#skin\"><skeleton>#root</skeleton></instance_controller></node>" + nodes_extra;
		return document(libraries, nodes.c_str());
	}

} // namespace

TEST(MeshStreamDAE, SkinWeights) {
	// vertex 0: six influences; vertex 1: joint -1; vertex 2: none; vertex 3: one
	std::string text = skin_document("0.1 0.2 0.3 0.4 0.5 0.6", 6, "6 1 0 1", "0 0 1 1 2 2 3 3 4 4 5 5 -1 3 2 5");
	LogLines log;
	Mesh mesh;
	// The pairs in <v> are joint index, then weight index. The vcount 6 1 0 1 splits them: the
	// first six pairs belong to vertex 0, (-1, 3) to vertex 1, none to vertex 2 and (2, 5) to
	// vertex 3.
	ASSERT_TRUE(load(text, mesh));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	EXPECT_EQ(geometry->getNumJoints(), 6u);
	const MeshAttribute *joints = geometry->getAttribute(MeshAttribute::TypeJoints, 0);
	const MeshAttribute *weights = geometry->getAttribute(MeshAttribute::TypeWeights, 0);
	ASSERT_TRUE(joints && weights);
	// Joints and weights are stored per position and share its index list, so element n of either
	// belongs to position n.
	EXPECT_EQ(joints->getIndices(), geometry->getAttribute(MeshAttribute::TypePosition, 0)->getIndices());
	// the four largest of six, normalised
	Vector4u j0 = joints->get<Vector4u>(0);
	Vector4f w0 = weights->get<Vector4f>(0);
	// The order is not sorted by weight. It is what results when joints 0 to 3 fill the slots
	// first, then joint 4 replaces the smallest, 0.1 in slot 0, and joint 5 replaces the next, 0.2
	// in slot 1.
	EXPECT_EQ(j0, Vector4u(4, 5, 2, 3));
	// The kept weights 0.3, 0.4, 0.5 and 0.6 add up to 1.8, and each is divided by that sum so
	// that they total 1 again.
	EXPECT_NEAR(w0.x, 0.5f / 1.8f, 1e-6f);
	EXPECT_NEAR(w0.y, 0.6f / 1.8f, 1e-6f);
	EXPECT_NEAR(w0.z, 0.3f / 1.8f, 1e-6f);
	EXPECT_NEAR(w0.w, 0.4f / 1.8f, 1e-6f);
	// Joint -1 is legal and means no joint; it is stored as the largest unsigned value. Its weight
	// of 0.4 is the only one of the vertex, so normalising makes it 1.
	EXPECT_EQ(joints->get<Vector4u>(1), Vector4u(0xFFFFFFFFu, 0, 0, 0));
	EXPECT_EQ(weights->get<Vector4f>(1), Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
	EXPECT_EQ(joints->get<Vector4u>(2), Vector4u(0, 0, 0, 0));
	// A vertex without influences has a weight sum of zero. Its weights must stay zero, as
	// dividing by that sum would give NaN.
	EXPECT_EQ(weights->get<Vector4f>(2), Vector4f(0.0f));
	EXPECT_EQ(joints->get<Vector4u>(3), Vector4u(2, 0, 0, 0));
}

TEST(MeshStreamDAE, SkinErrors) {
	// Six joints and one weight are defined, so joint 6 and weight 1 are each one past the end.
	// "short v" has six numbers where four pairs need eight. In "huge vcount" the counts add up to
	// 4294967298, which would wrap to 2 in 32 bits and seem to fit the two numbers given.
	const struct { const char *name; std::string text; const char *line; } cases[] = {
		{ "joint past", skin_document("1", 1, "1 1 1 1", "0 0 1 0 2 0 6 0"), "MeshStreamDAE::load_skin(): can't read vertex_weights\n" },
		{ "weight past", skin_document("1", 1, "1 1 1 1", "0 0 1 0 2 0 3 1"), "MeshStreamDAE::load_skin(): can't read vertex_weights\n" },
		{ "short v", skin_document("1", 1, "1 1 1 1", "0 0 1 0 2 0"), "MeshStreamDAE::load_skin(): can't read vertex_weights\n" },
		{ "huge vcount", skin_document("1", 1, "4294967295 1 1 1", "0 0"), "MeshStreamDAE::load_skin(): can't read vertex_weights\n" },
		{ "short vcount", skin_document("1", 1, "1 1", "0 0 1 0"), "MeshStreamDAE::load_skin(): can't read vertex_weights vcount\n" },
	};
	for(const auto &c : cases) {
		LogLines log;
		Mesh mesh;
		EXPECT_TRUE(load(c.text, mesh)) << c.name;
		EXPECT_TRUE(contains(log, c.line)) << c.name << ": " << log.text();
		EXPECT_TRUE(contains(log, "MeshStreamDAE::create_nodes(): can't get \"#skin\" controller instance\n")) << c.name;
		// A bad skin drops the instance completely; the square is not loaded unskinned in its
		// place.
		EXPECT_EQ(mesh.getNumGeometries(), 0u) << c.name;
	}
	// controllers whose sources lead back to themselves
	std::string libraries = "<library_controllers><controller id=\"a\"><morph source=\"#b\"/></controller><controller id=\"b\"><skin source=\"#a\"/></controller>"
		"<controller id=\"c\"><skin source=\"#c\"/></controller></library_controllers>";
	LogLines log;
	Mesh mesh;
	// "a" is a morph over "b", which is a skin over "a", and "c" is a skin over itself. The load
	// must come back at all, and it still succeeds.
	EXPECT_TRUE(load(document(libraries, "<node><instance_controller url=\"#a\"/><instance_controller url=\"#c\"/></node>"), mesh));
	// The failure travels outwards: "b" cannot get "a" again and reports the skin, then "a" cannot
	// get "b" and reports the morph.
	EXPECT_TRUE(contains(log, "MeshStreamDAE::get_controller(): can't get skin geometry\n")) << log.text();
	EXPECT_TRUE(contains(log, "MeshStreamDAE::get_controller(): can't get morph geometry\n")) << log.text();
	EXPECT_TRUE(contains(log, "MeshStreamDAE::create_nodes(): can't get \"#c\" controller instance\n")) << log.text();
}

namespace {

	// a morph of the square with two targets and five weights, under a skin when skinned
	std::string morph_document(bool skinned, const std::string &animations = "") {
		std::string libraries = "<library_geometries>" + geometry("g", "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#g-v\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>", square("g-p"));
		libraries += "<geometry id=\"t0\"><mesh>" + source("t0-p", "0 0 1 1 0 1 1 1 1 0 1 1", 4) + "<vertices id=\"t0-v\"><input semantic=\"POSITION\" source=\"#t0-p\"/></vertices></mesh></geometry>";
		// The second target declares 3 positions against the 4 of the base, so it cannot be
		// matched point by point and is expected to be rejected.
		libraries += "<geometry id=\"t1\"><mesh>" + source("t1-p", "0 0 2 1 0 2 1 1 2", 3) + "<vertices id=\"t1-v\"><input semantic=\"POSITION\" source=\"#t1-p\"/></vertices></mesh></geometry></library_geometries>";
		libraries += "<library_controllers><controller id=\"morph\"><morph source=\"#g\" method=\"NORMALIZED\">"
			"<source id=\"targets\"><IDREF_array id=\"targets-array\" count=\"2\">t0 t1</IDREF_array><technique_common><accessor source=\"#targets-array\" count=\"2\"><param type=\"IDREF\"/></accessor></technique_common></source>"
			"<source id=\"mw\"><float_array id=\"mw-array\" count=\"5\">0.1 0.2 0.3 0.4 0.5</float_array><technique_common><accessor source=\"#mw-array\" count=\"5\"><param type=\"float\"/></accessor></technique_common></source>"
			"<targets><input semantic=\"MORPH_TARGET\" source=\"#targets\"/><input semantic=\"MORPH_WEIGHT\" source=\"#mw\"/></targets></morph></controller>";
		// The skin takes "#morph" as its source and not "#g", so the geometry passes through two
		// controllers. One joint with weight 1 drives all four vertices.
		if(skinned) {
			libraries += "<controller id=\"skin\"><skin source=\"#morph\">"
				"<source id=\"joints\"><Name_array id=\"joints-array\" count=\"1\">j0</Name_array><technique_common><accessor source=\"#joints-array\" count=\"1\"><param type=\"name\"/></accessor></technique_common></source>"
				"<source id=\"weights\"><float_array id=\"weights-array\" count=\"1\">1</float_array><technique_common><accessor source=\"#weights-array\" count=\"1\"><param type=\"float\"/></accessor></technique_common></source>"
				"<joints><input semantic=\"JOINT\" source=\"#joints\"/></joints><vertex_weights count=\"4\"><input semantic=\"JOINT\" source=\"#joints\" offset=\"0\"/><input semantic=\"WEIGHT\" source=\"#weights\" offset=\"1\"/>"
				"<vcount>1 1 1 1</vcount><v>0 0 0 0 0 0 0 0</v></vertex_weights></skin></controller>";
		}
		libraries += "</library_controllers>" + animations;
		// The tests rely on this order: "j0" is node 0, "m" is node 1 and "plain" is node 2.
		// "plain" instances the geometry directly, to show that the controllers leave the original
		// as it was.
		std::string nodes = "<node id=\"j0\"/><node id=\"m\" name=\"m\"><instance_controller url=\"#" + std::string(skinned ? "skin" : "morph") + "\"/></node><node name=\"plain\"><instance_geometry url=\"#g\"/></node>";
		return document(libraries, nodes.c_str());
	}

} // namespace

TEST(MeshStreamDAE, MorphUnderSkin) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(morph_document(true), mesh));
	// the second target has 3 positions where the base has 4
	EXPECT_EQ(log.text(), "MeshStreamDAE::load_morph(): invalid \"Position\" attribute size 3\n");
	// The controllers work on a geometry of their own, so the mesh holds that one and the plain
	// square.
	ASSERT_EQ(mesh.getNumGeometries(), 2u);
	const MeshGeometry *skinned = mesh.getNode(1)->getGeometry(0);
	const MeshGeometry *plain = mesh.getNode(2)->getGeometry(0);
	ASSERT_NE(skinned, plain);
	EXPECT_EQ(skinned->getNumJoints(), 1u);
	// Targets are further position attributes: index 0 is the base and 1 the first target. Its
	// points are stored as the document gives them.
	const MeshAttribute *target = skinned->getAttribute(MeshAttribute::TypePosition, 1);
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(target->get<Vector3f>(2), Vector3f(1.0f, 1.0f, 1.0f));
	// The rejected second target leaves no attribute behind.
	EXPECT_EQ(skinned->getAttribute(MeshAttribute::TypePosition, 2), nullptr);
	EXPECT_TRUE(skinned->hasAttribute(MeshAttribute::TypeWeights));
	EXPECT_EQ(plain->getNumAttributes(), 1u);
	EXPECT_EQ(plain->getNumJoints(), 0u);
	// the first four of five weights
	EXPECT_EQ(mesh.getNode(1)->getMorphTransform(), Vector4f(0.1f, 0.2f, 0.3f, 0.4f));
}

/*
 */
namespace {

	std::string channel_body(const std::string &id, const std::string &target, const std::string &times, unsigned keys, const std::string &output, const std::string &output_params,
			const std::string &interpolation, const std::string &tangents) {
		// The value count is the number of spaces plus one, so output must be separated by single
		// spaces with none at either end: "0 3" has one space and gives 2.
		unsigned values = 0;
		for(char c : output) values += (c == ' ');
		values += 1;
		std::string ret = "<source id=\"" + id + "-in\"><float_array id=\"" + id + "-in-a\" count=\"" + std::to_string(keys) + "\">" + times + "</float_array><technique_common><accessor source=\"#" + id + "-in-a\" count=\"" + std::to_string(keys) + "\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>";
		unsigned stride = 0;
		std::string params;
		for(size_t p = 0; p < output_params.size(); p++) {
			// Each character of output_params declares one accessor param: "M" a matrix of 16
			// values, any other character a float of that name. At least one character is needed,
			// because the value count is divided by the stride below.
			if(output_params[p] == 'M') params += "<param type=\"float4x4\"/>", stride += 16;
			else params += std::string("<param name=\"") + output_params[p] + "\" type=\"float\"/>", stride += 1;
		}
		// The element count comes from the output text and not from keys: 32 values with stride 16
		// give 2. This lets a test write an output that is too short for its keys.
		ret += "<source id=\"" + id + "-out\"><float_array id=\"" + id + "-out-a\" count=\"" + std::to_string(values) + "\">" + output + "</float_array><technique_common><accessor source=\"#" + id + "-out-a\" count=\"" + std::to_string(values / stride) + "\" stride=\"" + std::to_string(stride) + "\">" + params + "</accessor></technique_common></source>";
		std::string inputs = "<input semantic=\"INPUT\" source=\"#" + id + "-in\"/><input semantic=\"OUTPUT\" source=\"#" + id + "-out\"/>";
		if(!interpolation.empty()) {
			ret += "<source id=\"" + id + "-ip\"><Name_array id=\"" + id + "-ip-a\" count=\"" + std::to_string(keys) + "\">" + interpolation + "</Name_array><technique_common><accessor source=\"#" + id + "-ip-a\" count=\"" + std::to_string(keys) + "\"><param type=\"name\"/></accessor></technique_common></source>";
			inputs += "<input semantic=\"INTERPOLATION\" source=\"#" + id + "-ip\"/>";
		}
		// One source with one value per key serves as both the in and the out tangent.
		if(!tangents.empty()) {
			ret += "<source id=\"" + id + "-t\"><float_array id=\"" + id + "-t-a\" count=\"" + std::to_string(keys) + "\">" + tangents + "</float_array><technique_common><accessor source=\"#" + id + "-t-a\" count=\"" + std::to_string(keys) + "\"><param type=\"float\"/></accessor></technique_common></source>";
			inputs += "<input semantic=\"IN_TANGENT\" source=\"#" + id + "-t\"/><input semantic=\"OUT_TANGENT\" source=\"#" + id + "-t\"/>";
		}
		ret += "<sampler id=\"" + id + "-s\">" + inputs + "</sampler><channel source=\"#" + id + "-s\" target=\"" + target + "\"/>";
		return ret;
	}

	std::string channel(const std::string &id, const std::string &target, const std::string &times, unsigned keys, const std::string &output, const std::string &output_params,
			const std::string &interpolation = "", const std::string &tangents = "") {
		// Wraps a single channel in an animation of its own, whose id is what an animation clip
		// refers to.
		return "<animation id=\"" + id + "\">" + channel_body(id, target, times, keys, output, output_params, interpolation, tangents) + "</animation>";
	}

	std::string animated(const std::string &animations) {
		// Node "a" becomes transform 0 and "b" transform 1. The sids "t", "rz", "bs" and "m" exist
		// for channel targets such as "a/t.X" or "a/bs/m".
		return document("<library_animations>" + animations + "</library_animations>",
			"<node id=\"a\" name=\"a\"><translate sid=\"t\">0 0 0</translate><rotate sid=\"rz\">0 0 1 0</rotate><node id=\"b\" sid=\"bs\" name=\"b\"><matrix sid=\"m\">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node></node>");
	}

} // namespace

TEST(MeshStreamDAE, AnimationFrames) {
	{
		// times 0 and 1: 30 frames, the last at time 1; optimised to the two ends of a linear move
		Mesh mesh;
		ASSERT_TRUE(load(animated(channel("x", "a/t.X", "0 1", 2, "0 3", "X")), mesh));
		ASSERT_EQ(mesh.getNumAnimations(), 1u);
		const MeshAnimation *animation = mesh.getAnimation(0);
		// Without animation clips in the document, the channels go into one animation named
		// "default".
		EXPECT_STREQ(animation->getName().get(), "default");
		EXPECT_EQ(animation->getMinTime(), 0.0);
		EXPECT_EQ(animation->getMaxTime(), 1.0);
		const MeshTransform &transform = animation->getTransform(0);
		EXPECT_NEAR(transform.getTranslate(0.5).x, 1.5, 1e-6);
		// 30 frames over one second have 29 steps between them, so the second frame lies at 1/29
		// and has moved 3/29.
		EXPECT_NEAR(transform.getTranslate(1.0 / 29.0).x, 3.0 / 29.0, 1e-6);
	}
	{
		// a single key: two frames at the same time
		Mesh mesh;
		// With one key the range has no length, so any step computed from it is zero; the value
		// must still be found at that time.
		ASSERT_TRUE(load(animated(channel("x", "a/t.X", "2", 1, "5", "X")), mesh));
		ASSERT_EQ(mesh.getNumAnimations(), 1u);
		EXPECT_EQ(mesh.getAnimation(0)->getMinTime(), 2.0);
		EXPECT_EQ(mesh.getAnimation(0)->getMaxTime(), 2.0);
		EXPECT_NEAR(mesh.getAnimation(0)->getTransform(0).getTranslate(2.0).x, 5.0, 1e-9);
	}
	{
		// rotate angle, matrix of a child by sid, and two channels of one element: the last wins
		std::string animations = channel("r", "a/rz.ANGLE", "0 1", 2, "0 90", "A") + channel("m", "a/bs/m", "0 1", 2, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 0 0 4 0 1 0 0 0 0 1 0 0 0 0 1", "M");
		// Both channels drive the translate element "t", first its Y and then its Z, to test what
		// two writes to one element leave.
		animations += "<animation id=\"two\">" + channel_body("u", "a/t.Y", "0 1", 2, "0 8", "Y", "", "") + channel_body("v", "a/t.Z", "0 1", 2, "0 6", "Z", "", "") + "</animation>";
		Mesh mesh;
		LogLines log;
		ASSERT_TRUE(load(animated(animations), mesh));
		EXPECT_EQ(log.text(), "");
		ASSERT_EQ(mesh.getNumAnimations(), 1u);
		const MeshAnimation *animation = mesh.getAnimation(0);
		// At time 1 the rotation has reached 90 degrees about Z, so the first column is (cos, sin)
		// = (0, 1).
		Matrix4x3d a = animation->getTransform(0).getTransform(1.0);
		EXPECT_NEAR(a.m00, 0.0, 1e-6);
		EXPECT_NEAR(a.m10, 1.0, 1e-6);
		// the channel on Y was replaced by the one on Z
		EXPECT_NEAR(a.m13, 0.0, 1e-6);
		EXPECT_NEAR(a.m23, 6.0, 1e-6);
		Matrix4x3d b = animation->getTransform(1).getTransform(0.5);
		// The matrix moves from X 0 to X 4, so half way it stands at 2. The value is local to "b":
		// the parent's rotation at this time does not enter into it.
		EXPECT_NEAR(b.m03, 2.0, 1e-6);
	}
}

TEST(MeshStreamDAE, AnimationCurves) {
	// HERMITE with one-dimensional tangents passes through its end points; STEP holds
	const struct { const char *interpolation; double at; double expected; } cases[] = {
		{ "HERMITE HERMITE", 0.0, 2.0 }, { "HERMITE HERMITE", 1.0, 6.0 }, { "STEP STEP", 0.5, 2.0 }, { "LINEAR LINEAR", 0.5, 4.0 }, { "BEZIER BEZIER", 1.0, 6.0 },
	};
	for(const auto &c : cases) {
		Mesh mesh;
		// The tangents 5 and -3 are passed in every row. STEP and LINEAR must not be affected by
		// them: at 0.5 a step still holds 2, and a line from 2 to 6 stands at 4.
		ASSERT_TRUE(load(animated(channel("x", "a/t.X", "0 1", 2, "2 6", "X", c.interpolation, "5 -3")), mesh)) << c.interpolation;
		ASSERT_EQ(mesh.getNumAnimations(), 1u);
		EXPECT_NEAR(mesh.getAnimation(0)->getTransform(0).getTranslate(c.at).x, c.expected, 1e-6) << c.interpolation << " " << c.at;
	}
	// the Hermite value between the ends follows its tangents
	Mesh mesh;
	ASSERT_TRUE(load(animated(channel("x", "a/t.X", "0 1", 2, "0 0", "X", "HERMITE HERMITE", "4 4")), mesh));
	// s = 14/29: (s^3 - 2s^2 + s) 4 + (s^3 - s^2) 4
	double s = 14.0 / 29.0;
	// Time 14/29 is a frame of its own, so the value comes from the curve and not from blending
	// two frames. Both keys are 0, so the tangents alone lift it to about 0.0344; a straight line
	// would give 0.
	EXPECT_NEAR(mesh.getAnimation(0)->getTransform(0).getTranslate(s).x, (s * s * s - 2 * s * s + s) * 4 + (s * s * s - s * s) * 4, 1e-6);
}

TEST(MeshStreamDAE, AnimationErrors) {
	// The output size in the messages counts floats: one matrix is 16 where two keys need 32.
	// "huge range" is refused because 30 frames for each second over 1e9 seconds would mean some
	// 30 billion frames. "element" finds its node and sid, but a translate has no component "Q".
	const struct { const char *name; std::string animations; const char *line; } cases[] = {
		{ "short output", channel("x", "a/t.X", "0 1 2", 3, "0 3", "X"), "MeshStreamDAE::load_animation(): invalid \"a/t.X\" output size 2 for 3 keys\n" },
		{ "short matrices", channel("m", "a/bs/m", "0 1", 2, "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1", "M"), "MeshStreamDAE::load_animation(): invalid \"a/bs/m\" output size 16 for 2 keys\n" },
		{ "huge range", channel("x", "a/t.X", "0 1e9", 2, "0 3", "X"), "MeshStreamDAE::create_animation(): invalid animation range\n" },
		{ "missing target", channel("x", "a/none.X", "0 1", 2, "0 3", "X"), "MeshStreamDAE::load_animation(): can't find \"a/none.X\" target\n" },
		{ "element", channel("x", "a/t.Q", "0 1", 2, "0 3", "X"), "MeshStreamDAE::set_animation(): invalid element \"Q\" for \"float\" type\n" },
	};
	for(const auto &c : cases) {
		LogLines log(Log::Warning);
		Mesh mesh;
		// A bad channel is reported and left out; the document itself still loads.
		EXPECT_TRUE(load(animated(c.animations), mesh)) << c.name;
		EXPECT_TRUE(contains(log, c.line)) << c.name << ": " << log.text();
	}
}

TEST(MeshStreamDAE, MorphWeightAnimation) {
	// "mw(1)" drives the second weight of the node instancing the morph; the others stay 0
	std::string animations = "<library_animations>" + channel("w", "mw(1)", "0 1", 2, "0 1", "W") + "</library_animations>";
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(morph_document(false, animations), mesh));
	ASSERT_EQ(mesh.getNumAnimations(), 1u);
	// Transform 1 belongs to node "m". The number in "mw(1)" counts from 0, so it selects the
	// second weight, which is half way from 0 to 1 here. The static weights in the document do not
	// fill in the others.
	Vector4f morph = mesh.getAnimation(0)->getTransform(1).getMorph(0.5);
	EXPECT_NEAR(morph.x, 0.0f, 1e-6f);
	EXPECT_NEAR(morph.y, 0.5f, 1e-6f);
	EXPECT_NEAR(morph.z, 0.0f, 1e-6f);
}

TEST(MeshStreamDAE, AnimationClips) {
	std::string animations = "<library_animations>" + channel("x", "a/t.X", "0 1", 2, "0 3", "X") + channel("y", "a/t.Y", "0 2", 2, "0 3", "Y") + "</library_animations>";
	// The first clip mixes one valid reference with an unknown id and a url that lacks its leading
	// "#".
	animations += "<library_animation_clips><animation_clip id=\"c1\" name=\"walk\"><instance_animation url=\"#x\"/><instance_animation url=\"#none\"/><instance_animation url=\"y\"/></animation_clip>"
		"<animation_clip id=\"c2\"><instance_animation url=\"#y\"/></animation_clip></library_animation_clips>";
	std::string text = document(animations, "<node id=\"a\"><translate sid=\"t\">0 0 0</translate></node>");
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(text, mesh));
	// The two bad references get different lines, and neither prevents the clip from being built
	// from what is left.
	EXPECT_EQ(log.text(), "MeshStreamDAE::load(): can't find \"#none\" animation\nMeshStreamDAE::load(): invalid url \"y\"\n");
	// With clips present there is one animation per clip and no additional "default".
	ASSERT_EQ(mesh.getNumAnimations(), 2u);
	EXPECT_STREQ(mesh.getAnimation(0)->getName().get(), "walk");
	// Clip "walk" ends at 1 because only "x" made it in; had the malformed "y" been accepted, it
	// would end at 2.
	EXPECT_EQ(mesh.getAnimation(0)->getMaxTime(), 1.0);
	// This clip has no name attribute, so its id is used.
	EXPECT_STREQ(mesh.getAnimation(1)->getName().get(), "c2");
	EXPECT_EQ(mesh.getAnimation(1)->getMaxTime(), 2.0);
}

TEST(MeshStreamDAE, DeepNodes) {
	// more nesting than the parser's stack: its line, and no load
	std::string nodes;
	for(int i = 0; i < 2049; i++) nodes += "<node>";
	// Each element is closed again, so the text is well formed and its depth is the only reason
	// left for the parser to refuse it.
	for(int i = 0; i < 2049; i++) nodes += "</node>";
	LogLines log;
	Mesh mesh;
	EXPECT_FALSE(load(document("", nodes.c_str()), mesh));
	EXPECT_TRUE(contains(log, "MeshStreamDAE::load(): can't load xml\n"));
	// Only the prefix is checked, so the parser's wording is free to change; the reader's own line
	// above is checked in full.
	EXPECT_TRUE(contains(log, "Xml::create(): ")) << log.text();
}
