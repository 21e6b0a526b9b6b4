// The USD text writer: the layer it writes for small meshes, its number text,
// its failures, the prim names it makes safe, and its layers read back by the
// USD parser and by our loader.
#include <cmath>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <format/PelkUsd.h>
#include <format/stream/PelkMeshUSD.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkQuaternion.h>
#include "MeshSquare.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// The text lives in one static string that the next call overwrites, so a caller copies it
	// into a std::string before asking for another header. The Z default is what the writer gives
	// a mesh whose basis was not set.
	const char *header(const char *default_prim, const char *up = "Z") {
		static std::string ret;
		ret = std::string("#usda 1.0\n(\n\tdoc = \"Pelk::MeshStreamUSD 20230706\"\n\tdefaultPrim = \"") + default_prim + "\"\n\tmetersPerUnit = 1\n\tupAxis = \"" + up + "\"\n)\n";
		return ret.c_str();
	}

	// a geometry of the four square corners in two triangles, linked to node when given
	MeshGeometry *square(Mesh &mesh, MeshNode *node, const char *name) { return NorvaneTestMesh::squareGeometry(mesh, node, name); }

	// The blob's name matters here: save() looks at its extension to accept or refuse the format.
	// The stream comes from instance() and belongs to the caller, hence the delete. The text is
	// copied out whether or not the save succeeded, so a test can check what a failed save left
	// behind.
	bool save(const Mesh &mesh, std::string &text, const char *name = "test.usda") {
		MeshStream *stream = mesh_stream_usd.instance();
		Blob blob(name);
		bool ret = stream->save(blob, mesh, Mesh::FlagNone);
		delete stream;
		text.assign((const char*)blob.getData(), blob.getSize());
		return ret;
	}

	// A failed save is recorded by EXPECT_TRUE but does not stop the test; the caller still gets
	// whatever text was written.
	std::string save(const Mesh &mesh) {
		std::string text;
		EXPECT_TRUE(save(mesh, text));
		return text;
	}

	// the text of a Mesh prim body between its braces, from its declaration on
	std::string prim(const std::string &text, const std::string &declaration) {
		// A missing declaration gives an empty string. Searches that expect a match then fail as
		// they should, but searches that expect no match would pass, so pair those with at least
		// one positive check.
		size_t begin = text.find(declaration);
		if(begin == std::string::npos) return std::string();
		// The first closing brace that ends a line is taken as the end of the prim. This holds for
		// Mesh prims because they have no child prims and their attribute metadata sits in
		// parentheses; it would cut an Xform with children short.
		size_t end = text.find("}\n", begin);
		return text.substr(begin, end + 2 - begin);
	}

	// prim names of a parsed layer, depth first, each indented by its depth
	void names(const Usd *usd, std::string &out, const std::string &indent) {
		// The prim passed in is not listed itself, so a call on the layer starts with the root
		// prims at no indent, and each level below adds one space.
		for(const Usd *child : usd->getChildren()) {
			out += indent + child->getName().get() + "\n";
			names(child, out, indent + " ");
		}
	}

	// accepts limit bytes, then refuses every write
	class ShortBlob : public Blob {
	public:
		explicit ShortBlob(size_t limit) : limit(limit) {}
		// A write that does not fit is refused whole and returns 0, so the content ends at a write
		// boundary and may be shorter than limit. With limit 10 and 8 bytes held, a write of 3 is
		// refused and leaves the 8 bytes as they were.
		size_t write(const void *src, size_t size) override {
			if(getSize() + size > limit) return 0;
			return Blob::write(src, size);
		}
		size_t limit;
	};

} // namespace

/*
 */
TEST(MeshUSDSave, NumberText) {
	struct Case {
		float64_t value;
		const char *f32;
		const char *f64;
	};
	// The two widths differ in when they turn to an exponent: 12345 is 1.2345e4 as a float but
	// 12345 as a double, and 0.000125 likewise. A whole mantissa keeps a digit after the point, as
	// in 1.0e20. NaN becomes 0, while the infinities keep their sign.
	const Case cases[] = {
		{ 1.0, "1", "1" },
		{ 0.0, "0", "0" },
		{ 0.5, "0.5", "0.5" },
		{ -2.25, "-2.25", "-2.25" },
		{ 999.0, "999", "999" },
		{ 12345.0, "1.2345e4", "12345" },
		{ 1234567.0, "1.234567e6", "1234567" },
		{ 0.000125, "1.25e-4", "0.000125" },
		{ 0.1, "0.1", "0.1" },
		{ 1e20, "1.0e20", "1.0e20" },
		{ NAN, "0", "0" },
		{ INFINITY, "inf", "inf" },
		{ -INFINITY, "-inf", "-inf" },
	};
	for(const Case &c : cases) {
		// The leading x shows that the function appends to the string and does not replace it.
		String f32 = "x";
		// The cast comes first, so 0.1 reaches the writer as the nearest float; the expected 0.1
		// shows that the digits are chosen for float precision and not for the widened value.
		MeshStreamUSD::save_scalarf(f32, (float32_t)c.value);
		EXPECT_EQ(std::string(f32.get()), std::string("x") + c.f32) << c.value;
		String f64 = "x";
		MeshStreamUSD::save_scalard(f64, c.value);
		EXPECT_EQ(std::string(f64.get()), std::string("x") + c.f64) << c.value;
	}
	// Both vectors go into one string, which shows that they are appended with no separator; the
	// code that writes a list has to add its own.
	String vectors;
	MeshStreamUSD::save_vector2f(vectors, Vector2f(1.0f, 0.5f));
	MeshStreamUSD::save_vector4d(vectors, Vector4d(1.0, 2.0, 3.5, -4.0));
	EXPECT_STREQ(vectors.get(), "(1, 0.5)(1, 2, 3.5, -4)");
	// row vectors of USD: our columns, the translation last
	Matrix4x3d m(1.0, 2.0, 3.0, 10.0, 4.0, 5.0, 6.0, 20.0, 7.0, 8.0, 9.0, 30.0);
	// The constructor takes the values row by row, so 10, 20 and 30 are the last column. The first
	// group in the text is the first column, 1, 4, 7, closed with 0; the translation group is
	// closed with 1.
	String matrix;
	MeshStreamUSD::save_matrix4x3d(matrix, m);
	EXPECT_STREQ(matrix.get(), "((1, 4, 7, 0), (2, 5, 8, 0), (3, 6, 9, 0), (10, 20, 30, 1))");
	String matrixf;
	MeshStreamUSD::save_matrix4x3f(matrixf, Matrix4x3f(m));
	// The two texts can be equal because these values are small whole numbers, which print alike
	// in both widths; a value such as 12345 would differ.
	EXPECT_EQ(matrixf, matrix);
}

TEST(MeshUSDSave, NodeAndMesh) {
	Mesh mesh;
	MeshNode *body = new MeshNode(&mesh, "body");
	MeshGeometry *geometry = square(mesh, body, "mesh");
	// The extent line depends on this call: the tests that skip createBounds() expect the same
	// prim without it.
	geometry->createBounds();
	// The whole layer is compared, so tabs, line ends and the order of the attributes are part of
	// what is checked. Other tests search for fragments and would miss an extra line.
	std::string expected = std::string(header("body")) +
		"def Xform \"body\"\n"
		"{\n"
		"\tdef Mesh \"mesh\"\n"
		"\t{\n"
		"\t\tfloat3[] extent = [(0, 0, 0), (1, 1, 0)]\n"
		"\t\tint[] faceVertexCounts = [3, 3]\n"
		"\t\tint[] faceVertexIndices = [0, 1, 2, 0, 2, 3]\n"
		"\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
		"\t\tuniform token subdivisionScheme = \"none\"\n"
		"\t}\n"
		"}\n";
	EXPECT_EQ(save(mesh), expected);
}

TEST(MeshUSDSave, SharedGeometryIsClass) {
	Mesh mesh;
	MeshNode *a = new MeshNode(&mesh, "a");
	MeshNode *b = new MeshNode(&mesh, "b");
	MeshGeometry *geometry = square(mesh, a, "mesh");
	// The second link is what turns the geometry into a class prim. It is then written once at the
	// root, and each node gets an empty prim that inherits from it, so the points are not
	// repeated.
	b->addGeometry(geometry);
	std::string text = save(mesh);
	std::string instance = "\tdef Mesh \"mesh\" (\n\t\tinherits = </mesh>\n\t\tinstanceable = true\n\t)\n\t{\n\t}\n";
	// The class prim comes before the nodes in the text, yet defaultPrim still names the first
	// root node.
	std::string expected = std::string(header("a")) +
		"class Mesh \"mesh\"\n"
		"{\n"
		"\tint[] faceVertexCounts = [3, 3]\n"
		"\tint[] faceVertexIndices = [0, 1, 2, 0, 2, 3]\n"
		"\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
		"\tuniform token subdivisionScheme = \"none\"\n"
		"}\n"
		"def Xform \"a\"\n{\n" + instance + "}\n"
		"def Xform \"b\"\n{\n" + instance + "}\n";
	EXPECT_EQ(text, expected);
}

TEST(MeshUSDSave, Transforms) {
	Mesh mesh;
	MeshNode *moved = new MeshNode(&mesh, "moved");
	// A pure translation is written as a translate op with three numbers; anything more needs the
	// full matrix, as the next node shows.
	moved->setLocalTransform(Matrix4x3d::translate(1.5, -2.0, 0.25));
	MeshNode *turned = new MeshNode(&mesh, "turned");
	Matrix4x3d rotation = Matrix4x3d::rotateZ(90.0);
	// Column 3 holds the translation, so this keeps the rotation and gives a transform that a
	// translate op can't express.
	rotation.setColumn(3, Vector3d(1.0, 2.0, 3.0));
	turned->setLocalTransform(rotation);
	MeshGeometry *geometry = square(mesh, turned, "mesh");
	geometry->setTransform(Matrix4x3f::translate(0.5f, 0.0f, 0.0f));
	std::string text = save(mesh);
	// The closing brace is part of the searched text, so the node must hold these two lines and
	// nothing else.
	EXPECT_NE(text.find("def Xform \"moved\"\n{\n\tdouble3 xformOp:translate = (1.5, -2, 0.25)\n\tuniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n"), std::string::npos) << text;
	// the rotation's rows come out as columns, the translation and 1 last
	String m;
	// The expected matrix is printed by the writer's own function, so the test does not depend on
	// how the sine and cosine of 90 degrees come out. The layout of that text is checked with
	// plain numbers in NumberText.
	MeshStreamUSD::save_matrix4x3d(m, rotation);
	EXPECT_NE(text.find(std::string("def Xform \"turned\"\n{\n\tmatrix4d xformOp:transform = ") + m.get() + "\n\tuniform token[] xformOpOrder = [\"xformOp:transform\"]\n"), std::string::npos) << text;
	// String::find() reports a miss as Maxu32, not as the npos of std::string.
	EXPECT_NE(m.find(", (1, 2, 3, 1))"), Maxu32) << m.get();
	// the geometry's own transform, a translation still declared double3
	EXPECT_NE(prim(text, "def Mesh \"mesh\"").find("\t\tdouble3 xformOp:translate = (0.5, 0, 0)\n\t\tuniform token[] xformOpOrder = [\"xformOp:translate\"]\n\t\tuniform token subdivisionScheme"), std::string::npos) << text;
}

TEST(MeshUSDSave, Extensions) {
	struct Case {
		const char *name;
		bool saved;
	};
	// No extension, usd and usda are accepted as text. The comparison is case sensitive, so USDA
	// in capitals is refused like the usdc and usdz formats.
	const Case cases[] = {
		{ "", true },
		{ "model", true },
		{ "model.usd", true },
		{ "dir/model.usda", true },
		{ "model.usdc", false },
		{ "model.usdz", false },
		{ "model.USDA", false },
	};
	Mesh mesh;
	square(mesh, new MeshNode(&mesh, "n"), "m");
	for(const Case &c : cases) {
		LogLines log;
		std::string text;
		EXPECT_EQ(save(mesh, text, c.name), c.saved) << c.name;
		if(c.saved) {
			EXPECT_EQ(log.text(), "") << c.name;
			// Searching backwards from position 0 can match only at the start, so this is a test
			// for a prefix.
			EXPECT_EQ(text.rfind("#usda 1.0\n", 0), 0u) << c.name;
		} else {
			String extension = String(c.name).extension();
			EXPECT_EQ(log.text(), std::string("MeshStreamUSD::save(): can't save ") + extension.get() + " format\n") << c.name;
			// The refusal comes before the header is written, so the blob stays empty.
			EXPECT_EQ(text, "") << c.name;
		}
	}
}

TEST(MeshUSDSave, WithoutNodes) {
	Mesh empty;
	// A mesh without nodes still gets a root prim, so defaultPrim names something that exists in
	// the layer.
	EXPECT_EQ(save(empty), std::string(header("root")) + "def Xform \"root\"\n{\n}\n");

	// loose geometries go under the root node and stay the mesh's
	Mesh mesh;
	square(mesh, nullptr, "first");
	// An empty name is replaced by the geometry's index in the mesh: this is the second one, hence
	// geometry_1.
	square(mesh, nullptr, "");
	std::string text = save(mesh);
	EXPECT_EQ(text.rfind(std::string(header("root")) + "def Xform \"root\"\n{\n\tdef Mesh \"first\"\n", 0), 0u) << text;
	EXPECT_NE(text.find("\tdef Mesh \"geometry_1\"\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("class"), std::string::npos) << text;
	// The root node exists in the text alone: the geometries are still counted and named in the
	// mesh as before the save.
	EXPECT_EQ(mesh.getNumGeometries(), 2u);
	EXPECT_EQ(mesh.getGeometry(0)->getName(), "first");
}

TEST(MeshUSDSave, UpAxis) {
	struct Case {
		Mesh::Axis front, right, up;
		const char *name;
	};
	// Only the letter of the up axis is written and its sign is dropped, so AxisNY gives Y just as
	// AxisPY does. An unknown axis falls back to Z.
	const Case cases[] = {
		{ Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, "Y" },
		{ Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ, "Z" },
		{ Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisPX, "X" },
		{ Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisNY, "Y" },
		{ Mesh::AxisUnknown, Mesh::AxisUnknown, Mesh::AxisUnknown, "Z" },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		// The constructor links the node to the mesh, so the pointer need not be kept.
		new MeshNode(&mesh, "n");
		// An ASSERT, because after a refused basis the header would be compared with an axis that
		// was never set.
		ASSERT_TRUE(mesh.setBasis(c.front, c.right, c.up));
		EXPECT_NE(save(mesh).find(std::string("\tupAxis = \"") + c.name + "\"\n"), std::string::npos) << c.name;
	}
}

TEST(MeshUSDSave, FaceVaryingAttributes) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "n");
	MeshGeometry *geometry = square(mesh, node, "m");
	// Passing this same object to other attributes makes them share the position indices, and that
	// decides the interpolation: shared indices give vertex, separate ones give faceVarying.
	MeshIndices *position_indices = geometry->getAttribute(0)->getIndices();

	// normals of their own indices: one per corner
	MeshIndices *normal_indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 6);
	// The first argument is the offset of the three indices. The two calls give 0, 0, 1, 1, 1, 0,
	// so the six written normals run up, up, down, down, down, up: the indices are expanded
	// because the layer holds one value per corner.
	normal_indices->set(0, 0, 0, 1);
	normal_indices->set(3, 1, 1, 0);
	MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 2);
	normals->set(0, Vector3f(0.0f, 0.0f, 1.0f));
	normals->set(1, Vector3f(0.0f, 0.0f, -1.0f));
	geometry->addAttribute(normals, normal_indices);
	// texture coordinates on the position indices, in doubles
	MeshAttribute *texcoords = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf64, 4);
	// The four values are 0, 0.5, 1 and 1.5 in the first component. They are stored as doubles but
	// must be declared and written as texCoord2f.
	for(uint32_t i = 0; i < 4; i++) texcoords->set(i, Vector2d(0.5 * i, 1.0));
	geometry->addAttribute(texcoords, position_indices);
	// a second set, the colours and a type without a declaration
	MeshAttribute *second = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 4, 1);
	second->set(Vector2f(0.0f, 0.0f));
	geometry->addAttribute(second, position_indices);
	MeshAttribute *colors = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAf32, 4);
	// The channels are squared on the way out, 0.5 to 0.25 and 0.75 to 0.5625, and the alpha is
	// left out because displayColor has three components.
	colors->set(Vector4f(0.5f, 0.75f, 1.0f, 0.5f));
	geometry->addAttribute(colors, position_indices);
	// An attribute type the writer has no declaration for is skipped and does not make the save
	// fail.
	geometry->addAttribute(new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf32, 4), position_indices);

	std::string text = save(mesh);
	std::string body = prim(text, "def Mesh \"m\"");
	EXPECT_NE(body.find("\t\tnormal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, -1), (0, 0, -1), (0, 0, -1), (0, 0, 1)] (\n\t\t\tinterpolation = \"faceVarying\"\n\t\t)\n"), std::string::npos) << text;
	const std::string vertex = " (\n\t\t\tinterpolation = \"vertex\"\n\t\t)\n";
	EXPECT_NE(body.find("\t\ttexCoord2f[] primvars:st = [(0, 1), (0.5, 1), (1, 1), (1.5, 1)]" + vertex), std::string::npos) << text;
	EXPECT_NE(body.find("\t\ttexCoord2f[] primvars:st1 = [(0, 0), (0, 0), (0, 0), (0, 0)]" + vertex), std::string::npos) << text;
	// squared: display colours are linear
	EXPECT_NE(body.find("\t\tcolor3f[] primvars:displayColor = [(0.25, 0.5625, 1), (0.25, 0.5625, 1), (0.25, 0.5625, 1), (0.25, 0.5625, 1)]" + vertex), std::string::npos) << text;
	EXPECT_EQ(body.find("tangent"), std::string::npos) << text;
	// written in the geometry's order, the source attributes unchanged
	EXPECT_LT(body.find("points"), body.find("normals"));
	// The space after st keeps the search from matching the second set, st1.
	EXPECT_LT(body.find("normals"), body.find("primvars:st "));
	// The conversion to floats must work on a copy: the mesh still holds its doubles.
	EXPECT_EQ(texcoords->getFormat(), FormatRGf64);
	// Six are the positions, the normals, two texture coordinate sets, the colours and the
	// tangents that were not written.
	EXPECT_EQ(geometry->getNumAttributes(), 6u);
}

TEST(MeshUSDSave, GeometryWithoutFaces) {
	struct Case {
		MeshIndices::Type type;
		bool position;
		const char *log;
	};
	// Faces need both an index type that describes primitives and a position attribute. The first
	// two cases lack the one, the third lacks the other.
	const Case cases[] = {
		{ MeshIndices::TypeMaterial, true, "MeshStreamUSD::save_geometry(): can't save Material indices\n" },
		{ MeshIndices::TypeJoint, true, "MeshStreamUSD::save_geometry(): can't save Joint indices\n" },
		{ MeshIndices::TypeTriangle, false, "MeshStreamUSD::save_geometry(): can't find position attribute\n" },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		MeshNode *node = new MeshNode(&mesh, "n");
		MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
		node->addGeometry(geometry);
		MeshIndices *indices = new MeshIndices(c.type, FormatRu32, 6);
		indices->setData(0u);
		MeshAttribute *attribute = new MeshAttribute((c.position) ? MeshAttribute::TypePosition : MeshAttribute::TypeNormal, FormatRGBf32, 4);
		attribute->set(Vector3f(1.0f, 2.0f, 3.0f));
		geometry->addAttribute(attribute, indices);
		LogLines log;
		std::string text;
		// The missing faces are logged but the save succeeds, and the attribute values are still
		// written.
		ASSERT_TRUE(save(mesh, text)) << c.log;
		EXPECT_EQ(log.text(), c.log);
		std::string body = prim(text, "def Mesh \"g\"");
		EXPECT_EQ(body.find("faceVertex"), std::string::npos) << text;
		EXPECT_NE(body.find((c.position) ? "point3f[] points" : "normal3f[] normals"), std::string::npos) << text;
		EXPECT_NE(body.find("subdivisionScheme"), std::string::npos) << text;
	}
}

// every write may fail: false, with the line of each level it passes through
TEST(MeshUSDSave, WriteFailures) {
	Mesh mesh;
	MeshNode *parent = new MeshNode(&mesh, "parent");
	// The geometry sits two nodes deep so that a failed write has to pass up through nested
	// save_node() calls.
	MeshNode *child = new MeshNode(&mesh, parent, "child");
	square(mesh, child, "mesh");
	std::string full = save(mesh);
	// The limits start at the size of the header, so the header fits in each round and the failure
	// falls in the nodes. That is why the same last log line can be expected for every limit.
	uint32_t header_size = (uint32_t)std::string(header("parent")).size();
	bool geometry_failed = false;
	// Stopping below the full size means at least one write is refused in each round, so save()
	// must return false.
	for(size_t limit = header_size; limit < full.size(); limit++) {
		ShortBlob blob(limit);
		MeshStream *stream = mesh_stream_usd.instance();
		LogLines log;
		EXPECT_FALSE(stream->save(blob, mesh, Mesh::FlagNone)) << limit;
		delete stream;
		// what was written stays, and it is the start of the whole text
		EXPECT_EQ(std::string((const char*)blob.getData(), blob.getSize()), full.substr(0, blob.getSize())) << limit;
		std::string lines = log.text();
		const std::string last = "MeshStreamUSD::save(): can't save node\n";
		EXPECT_TRUE(lines.size() >= last.size() && lines.compare(lines.size() - last.size(), last.size(), last) == 0) << limit << lines;
		// Not every limit cuts inside the geometry, so this is collected over the loop and checked
		// once at the end. The two lines in a row show the failure going from the geometry to the
		// child node and on to its parent.
		if(lines.find("MeshStreamUSD::save_node(): can't save geometry\nMeshStreamUSD::save_node(): can't save node\n") != std::string::npos) geometry_failed = true;
	}
	EXPECT_TRUE(geometry_failed);
}

// names become identifiers, unique among their siblings, so nothing in them
// can add prims or metadata, and no two siblings merge when read back
TEST(MeshUSDSave, UnsafeNames) {
	Mesh mesh;
	// This name would close its own string and prim and open another one. Each character that
	// can't stand in an identifier becomes an underscore, so the quote, newline, brace and newline
	// after the a give four of them.
	MeshNode *first = new MeshNode(&mesh, "a\"\n}\ndef Xform \"evil\"\n{");
	new MeshNode(&mesh, first, "part");
	// The second part becomes part_1, so the next node, really named part_1, has to become
	// part_1_1. The geometry named part comes after the child nodes and, with part_1 taken, gets
	// part_2.
	new MeshNode(&mesh, first, "part");
	MeshNode *third = new MeshNode(&mesh, first, "part_1");
	square(mesh, first, "part");
	new MeshNode(&mesh, "9 lives");
	// An empty name takes the node's index, here 5. The node after it is named node_4 by hand and
	// keeps that name because no sibling has it.
	new MeshNode(&mesh, "");
	new MeshNode(&mesh, "node_4");
	// a shared geometry named as a root node: the class prim keeps its name
	MeshGeometry *shared = square(mesh, third, "9 lives");
	first->addGeometry(shared);
	// Unescaped, this name would close the metadata of the prim and add a line of its own.
	MeshGeometry *odd = square(mesh, nullptr, "x)\n\tinstanceable = false");
	third->addGeometry(odd);

	std::string text = save(mesh);
	Usd usd;
	ASSERT_TRUE(usd.create(text.c_str(), text.size())) << text;
	std::string tree;
	names(&usd, tree, "");
	// The class prim is written first and takes _9_lives, so the root node of the same name
	// becomes _9_lives_1. Under another parent the name is free again, which is why both instances
	// keep it.
	EXPECT_EQ(tree,
		"_9_lives\n"
		"a____def_Xform__evil___\n"
		" part\n"
		" part_1\n"
		" part_1_1\n"
		"  _9_lives\n"
		"  x___instanceable___false\n"
		" part_2\n"
		" _9_lives\n"
		"_9_lives_1\n"
		"node_5\n"
		"node_4\n") << text;
	EXPECT_NE(text.find("\tdefaultPrim = \"a____def_Xform__evil___\"\n"), std::string::npos) << text;
	// The cleaned name goes on with underscores after evil, so a quote right behind it could come
	// only from the raw name.
	EXPECT_EQ(text.find("evil\""), std::string::npos) << text;
	// both instances point at the class prim
	size_t count = 0;
	// The inherits path has to use the cleaned name of the class prim, or the instances would
	// point at nothing.
	for(size_t at = text.find("inherits = </_9_lives>\n"); at != std::string::npos; at = text.find("inherits = </_9_lives>\n", at + 1)) count++;
	EXPECT_EQ(count, 2u) << text;
}

namespace {

	// every corner of every primitive of a geometry: the values of each
	// written attribute type, in the order of the position indices
	std::vector<std::vector<float32_t>> corners(const MeshGeometry *geometry) {
		// Each entry collects the values of one corner, type after type: three for a position,
		// then three for a normal, two for a texture coordinate and three for a colour, as far as
		// they exist. Resolving the indices here lets geometries compare equal when their values
		// are indexed differently.
		std::vector<std::vector<float32_t>> ret;
		uint32_t index = geometry->findAttribute(MeshAttribute::TypePosition, 0);
		if(index == Maxu32) return ret;
		const MeshIndices *position_indices = geometry->getAttribute(index)->getIndices();
		uint32_t size = position_indices->getSize();
		ret.resize(size);
		// The fixed order of types makes the result independent of the order in which a geometry
		// stores its attributes. Only set 0 of each is looked up, so further texture coordinate
		// sets are not compared.
		for(MeshAttribute::Type type : { MeshAttribute::TypePosition, MeshAttribute::TypeNormal, MeshAttribute::TypeTexCoord, MeshAttribute::TypeColor }) {
			uint32_t i = geometry->findAttribute(type, 0);
			if(i == Maxu32) continue;
			const MeshAttribute *attribute = geometry->getAttribute(i);
			Pelk::Format format = (type == MeshAttribute::TypeTexCoord) ? FormatRGf32 : FormatRGBf32;
			// Both branches make a new attribute, so the delete below fits either one and the
			// geometry's own attribute is left alone.
			MeshAttribute *converted = (attribute->getFormat() == format) ? new MeshAttribute(*attribute) : attribute->toFormat(format);
			// An attribute without indices of its own is read through those of the positions.
			const MeshIndices *indices = (attribute->getIndices()) ? attribute->getIndices() : position_indices;
			uint32_t components = (type == MeshAttribute::TypeTexCoord) ? 2 : 3;
			// If an attribute has fewer indices than the positions, the remaining corners get
			// shorter rows, which expect_equal() reports as a size mismatch.
			for(uint32_t k = 0; k < size && k < indices->getSize(); k++) {
				const float32_t *v = &converted->get<float32_t>(indices->get(k));
				for(uint32_t c = 0; c < components; c++) ret[k].push_back(v[c]);
			}
			delete converted;
		}
		return ret;
	}

	// The tolerance is relative for large values and absolute below 1: about 0.012 at 12345, but
	// 1e-6 near zero. NaN is not the same as anything, and neither are two equal infinities, since
	// their difference is NaN.
	bool same(float64_t a, float64_t b) {
		return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
	}

	// The ASSERT lines guard the indexing that follows them. They return from this function only,
	// so the calling test goes on after such a failure.
	void expect_equal(const Mesh &a, const Mesh &b) {
		ASSERT_EQ(a.getNumNodes(), b.getNumNodes());
		ASSERT_EQ(a.getNumGeometries(), b.getNumGeometries());
		for(uint32_t i = 0; i < a.getNumNodes(); i++) {
			const MeshNode *na = a.getNode(i);
			const MeshNode *nb = b.getNode(i);
			SCOPED_TRACE(na->getName().get());
			EXPECT_EQ(na->getName(), nb->getName());
			// Parents belong to different meshes and can't be compared as pointers, so their
			// indices are used, with -1 for a root node.
			EXPECT_EQ((na->getParent()) ? (int)na->getParent()->getIndex() : -1, (nb->getParent()) ? (int)nb->getParent()->getIndex() : -1);
			for(uint32_t k = 0; k < 12; k++) EXPECT_TRUE(same(na->getLocalTransform().m[k], nb->getLocalTransform().m[k])) << k;
			ASSERT_EQ(na->getNumGeometries(), nb->getNumGeometries());
			for(uint32_t j = 0; j < na->getNumGeometries(); j++) {
				const MeshGeometry *ga = na->getGeometry(j);
				const MeshGeometry *gb = nb->getGeometry(j);
				EXPECT_EQ(ga->getName(), gb->getName());
				// Equal indices also check sharing: a geometry that came back as a copy would have
				// an index of its own.
				EXPECT_EQ(ga->getIndex(), gb->getIndex());
				for(uint32_t k = 0; k < 12; k++) EXPECT_TRUE(same(ga->getTransform().m[k], gb->getTransform().m[k])) << k;
				std::vector<std::vector<float32_t>> ca = corners(ga);
				std::vector<std::vector<float32_t>> cb = corners(gb);
				ASSERT_EQ(ca.size(), cb.size()) << ga->getName().get();
				for(size_t k = 0; k < ca.size(); k++) {
					ASSERT_EQ(ca[k].size(), cb[k].size()) << ga->getName().get() << " corner " << k;
					for(size_t c = 0; c < ca[k].size(); c++) EXPECT_TRUE(same(ca[k][c], cb[k][c])) << ga->getName().get() << " corner " << k << ": " << ca[k][c] << " " << cb[k][c];
				}
			}
		}
	}

} // namespace

// a singular matrix inverted gives NaN and infinite values: the layer still loads
TEST(MeshUSDSave, NonFiniteValues) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "n");
	// These values are written as 0, inf and -inf, so the loader has to accept infinities inside a
	// matrix.
	node->setLocalTransform(Matrix4x3d(NAN, 0.0, 0.0, INFINITY, 0.0, 1.0, 0.0, -INFINITY, 0.0, 0.0, 1.0, 0.0));
	MeshGeometry *geometry = square(mesh, node, "m");
	geometry->getAttribute(0)->set(1, Vector3f(NAN, INFINITY, 0.0f));
	std::string text = save(mesh);
	Blob blob((const uint8_t*)text.data(), text.size(), "back.usda");
	Mesh back;
	ASSERT_TRUE(back.load(blob)) << text;
	ASSERT_EQ(back.getNumGeometries(), 1u);
	// The NaN in x was written as 0 and so reads back as 0.
	EXPECT_EQ(back.getGeometry(0)->getAttribute(0)->get<Vector3f>(1).x, 0.0f);
}

// what we save loads back to the same nodes, transforms and corner values
TEST(MeshUSDSave, LoadsBack) {
	Mesh mesh;
	ASSERT_TRUE(mesh.setBasis(Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY));
	MeshNode *root = new MeshNode(&mesh, "root");
	root->setLocalTransform(Matrix4x3d::translate(1.25, -3.0, 1e-3));
	MeshNode *turned = new MeshNode(&mesh, root, "turned");
	// Rotation with scale takes the matrix form, while the root above takes the translate form, so
	// both are read back.
	turned->setLocalTransform(Matrix4x3d::rotateY(33.0) * Matrix4x3d::scale(2.0, 0.5, 1.0));
	MeshNode *other = new MeshNode(&mesh, "other");
	MeshGeometry *shared = square(mesh, turned, "shared");
	other->addGeometry(shared);
	MeshGeometry *shaded = square(mesh, root, "shaded");
	// As a float this is written as 1.2345e4, so the loader must also read exponents.
	shaded->setTransform(Matrix4x3f::translate(0.0f, 0.0f, 12345.0f));
	MeshIndices *position_indices = shaded->getAttribute(0)->getIndices();
	MeshIndices *normal_indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 6);
	// The two normals are used through indices 0, 1, 1, 0, 1, 0 and written as six values. The
	// loaded geometry may index them differently, which is why the comparison goes by corner.
	normal_indices->set(0, 0, 1, 1);
	normal_indices->set(3, 0, 1, 0);
	MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 2);
	normals->set(0, Vector3f(0.0f, 0.6f, 0.8f));
	normals->set(1, Vector3f(0.0f, 0.0f, -1.0f));
	shaded->addAttribute(normals, normal_indices);
	MeshAttribute *texcoords = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 4);
	// Values such as 1/3 have no exact decimal text, which is one reason same() allows a small
	// difference.
	for(uint32_t i = 0; i < 4; i++) texcoords->set(i, Vector2f(0.1f * (float32_t)i, 1.0f / 3.0f));
	shaded->addAttribute(texcoords, position_indices);
	MeshAttribute *colors = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBf32, 4);
	// The writer squares the colours, so the loader must take the root again: 0.5 is written as
	// 0.25 and has to return as 0.5.
	for(uint32_t i = 0; i < 4; i++) colors->set(i, Vector3f(0.25f * (float32_t)i, 0.5f, 1.0f));
	shaded->addAttribute(colors, position_indices);

	std::string text = save(mesh);
	Blob blob((const uint8_t*)text.data(), text.size(), "back.usda");
	Mesh back;
	ASSERT_TRUE(back.load(blob)) << text;
	EXPECT_EQ(back.getUpAxis(), Mesh::AxisPY);
	expect_equal(mesh, back);
	// shared once more, not copied
	EXPECT_EQ(back.getNode(2)->getGeometry(0), back.getNode(1)->getGeometry(0));
}
