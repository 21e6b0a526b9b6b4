// FBX mesh stream on small ASCII documents: geometry with its layers, skins
// and blend shapes, the scene graph, materials, lights and animation.
#include <cmath>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkColor.h>

#include "TestMeshFBX.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestFbx::array;
using NorvaneTestFbx::document;
using NorvaneTestFbx::join;
using NorvaneTestFbx::layer;
using NorvaneTestFbx::model;
using NorvaneTestFbx::oo;

namespace {

	// The length of one second in FBX time units, which CurveValue confirms through get_seconds().
	// A thirtieth of it is the whole number 1539538600, so frame times at 30 per second are exact
	// integers.
	constexpr int64_t Second = 46186158000LL;

	// Writes the vertices, then the polygons, then the layers, the order the reader needs: it
	// refuses polygons before vertices and a layer before the polygons. layers_first breaks that
	// order for the test of the second case. The layers text may hold several layers and further
	// arrays such as Edges.
	std::string geometry(int64_t id, const char *name, const std::vector<double> &vertices, const std::vector<int32_t> &polygons, const std::string &layers = std::string(), bool layers_first = false) {
		std::string ret = "\tGeometry: " + std::to_string(id) + ", \"Geometry::" + name + "\", \"Mesh\" {\n";
		if(layers_first) ret += layers;
		ret += array("Vertices", vertices);
		ret += array("PolygonVertexIndex", polygons);
		if(!layers_first) ret += layers;
		return ret + "\t}\n";
	}

	// Writes seven values: the name, three strings and the three components. The type string stays
	// "Lcl Translation" even for scalings, pivots and geometric translations, so these tests rely
	// on the reader finding a property by its name.
	std::string vector_property(const char *name, double x, double y, double z) {
		return std::string("\t\t\tP: \"") + name + "\", \"Lcl Translation\", \"\", \"A\"," + join(std::vector<double>{ x, y, z }) + "\n";
	}

	// Connects an object to one named property of its parent, such as a texture to DiffuseColor or
	// a curve to d|X, where oo() connects object to object. The child comes first in both.
	std::string op(int64_t child, int64_t parent, const char *property) {
		return "\tC: \"OP\"," + std::to_string(child) + "," + std::to_string(parent) + ", \"" + property + "\"\n";
	}

	// unit cube corners and its six faces, outward
	const std::vector<double> cube_vertices = { 0,0,0, 1,0,0, 1,1,0, 0,1,0, 0,0,1, 1,0,1, 1,1,1, 0,1,1 };
	// FBX marks the last corner of a polygon by storing the complement of its vertex: ~1 is -2,
	// and complementing it again gives vertex 1. Six faces of four corners make 24 entries, the
	// number of corners the layer tests refer to.
	const std::vector<int32_t> cube_quads = { 0,3,2,~1, 4,5,6,~7, 0,1,5,~4, 1,2,6,~5, 2,3,7,~6, 3,0,4,~7 };

	const MeshAttribute *position(const MeshGeometry *geometry) {
		return geometry->getAttribute(MeshAttribute::TypePosition, 0);
	}

	// A null list gives an empty vector, so a missing index list fails the comparison instead of
	// being dereferenced.
	std::vector<uint32_t> values(const MeshIndices *indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; indices && i < indices->getSize(); i++) ret.push_back(indices->get(i));
		return ret;
	}

	// one geometry under one model
	bool load_geometry(const std::string &object, Mesh &mesh) {
		// The connections are fixed: model 1 under the root 0, and object 10 under model 1. The
		// geometry passed in must therefore have the id 10.
		return NorvaneTestFbx::load(document(model(1, "m") + object, oo(1, 0) + oo(10, 1)), mesh);
	}

} // namespace

/*****************************************************************************\
 *
 * Geometry
 *
\*****************************************************************************/

TEST(MeshStreamFBX7, PolygonsKeptOrTriangulated) {
	struct Case {
		const char *name;
		std::vector<int32_t> polygons;
		MeshIndices::Type type;
		uint32_t primitives;
	};
	// Eight points, so that the vertex numbers 0 to 7 of the cube faces are valid here as well.
	// Only types and counts are compared in the loop, so it does not matter that those faces form
	// no cube.
	const std::vector<double> pentagon = { 0,0,0, 2,0,0, 3,1,0, 1,2,0, -1,1,0, 1,-1,0, 0,0,0, 1,0,0 };
	// Quadrilaterals are kept only when all polygons have four corners; otherwise a polygon of n
	// corners gives n - 2 triangles. A triangle and a quadrilateral make 1 + 2 = 3, a pentagon 3,
	// and a polygon of two corners none. The last case ends without a complemented index: its four
	// open corners still count as a polygon, so the total is 1 + 2 = 3.
	const Case cases[] = {
		{ "six quadrilaterals", cube_quads, MeshIndices::TypeQuadrilateral, 6 },
		{ "triangles", { 0,1,~2, 0,2,~3 }, MeshIndices::TypeTriangle, 2 },
		{ "triangle and quadrilateral", { 0,1,~2, 0,1,2,~3 }, MeshIndices::TypeTriangle, 3 },
		{ "pentagon", { 0,1,2,3,~4 }, MeshIndices::TypeTriangle, 3 },
		{ "pentagon, two corners, triangle", { 0,1,2,3,~4, 6,~7, 0,1,~2 }, MeshIndices::TypeTriangle, 4 },
		{ "last polygon without end mark", { 0,1,~2, 0,2,3,4 }, MeshIndices::TypeTriangle, 3 },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		ASSERT_TRUE(load_geometry(geometry(10, "g", pentagon, c.polygons), mesh)) << c.name;
		ASSERT_EQ(mesh.getGeometries().size(), 1u) << c.name;
		const MeshGeometry *g = mesh.getGeometry(0);
		const MeshIndices *indices = position(g)->getIndices();
		ASSERT_NE(indices, nullptr) << c.name;
		EXPECT_EQ(indices->getType(), c.type) << c.name;
		uint32_t corners = (c.type == MeshIndices::TypeQuadrilateral) ? 4 : 3;
		EXPECT_EQ(indices->getSize(), c.primitives * corners) << c.name;
		// the corner list only survives when a layer uses it
		EXPECT_EQ(g->getIndices().size(), 1u) << c.name;
	}
	// the quadrilaterals keep their corners in file order
	Mesh mesh;
	ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, cube_quads), mesh));
	EXPECT_EQ(values(position(mesh.getGeometry(0))->getIndices()), (std::vector<uint32_t>{ 0,3,2,1, 4,5,6,7, 0,1,5,4, 1,2,6,5, 2,3,7,6, 3,0,4,7 }));
}

TEST(MeshStreamFBX7, LayerIndexLists) {
	// per-corner normals: none on quadrilaterals, the corner list once triangulated
	std::vector<double> normals;
	for(int i = 0; i < 24; i++) normals.insert(normals.end(), { 0.0, 0.0, 1.0 });
	std::string direct = layer("LayerElementNormal", "ByPolygonVertex", "Direct", array("Normals", normals));
	{
		Mesh mesh;
		ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, cube_quads, direct), mesh));
		const MeshAttribute *normal = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypeNormal, 0);
		ASSERT_NE(normal, nullptr);
		// When the quadrilaterals are kept, the corners are already in the order of the position
		// indices. The 24 normals then match them one to one and no index list is needed.
		EXPECT_EQ(normal->getIndices(), nullptr);
		EXPECT_EQ(normal->getSize(), 24u);
		EXPECT_EQ(normal->getName(), "set");
	}
	{
		// a triangle and a quadrilateral: 7 corners, 9 indices
		std::vector<double> seven(normals.begin(), normals.begin() + 21);
		Mesh mesh;
		ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, { 0,1,~2, 0,2,3,~4 }, layer("LayerElementNormal", "ByPolygonVertex", "Direct", array("Normals", seven))), mesh));
		const MeshGeometry *g = mesh.getGeometry(0);
		const MeshAttribute *normal = g->getAttribute(MeshAttribute::TypeNormal, 0);
		ASSERT_NE(normal, nullptr);
		ASSERT_NE(normal->getIndices(), nullptr);
		// Positions are indexed by vertex and these normals by corner, so the lists must differ.
		// The triangle uses corners 0 to 2 and the quadrilateral 3 to 6; cutting it in two repeats
		// two of its corners, which gives 3 + 6 = 9 indices below 7.
		EXPECT_NE(normal->getIndices(), position(g)->getIndices());
		std::vector<uint32_t> corners = values(normal->getIndices());
		EXPECT_EQ(corners.size(), 9u);
		EXPECT_EQ(std::vector<uint32_t>(corners.begin(), corners.begin() + 3), (std::vector<uint32_t>{ 0, 1, 2 }));
		for(uint32_t corner : corners) EXPECT_LT(corner, 7u);
	}
	{
		// index values past the elements become 0; per-vertex data shares the position list
		Mesh mesh;
		// There are three UV elements, so 7 and -3 are out of range. The first eight entries 0 1 2
		// 7 2 1 0 -3 thus load as 0 1 2 0 2 1 0 0. The index array has 24 entries, one per corner,
		// as a shorter one would drop the layer.
		std::string uv = layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect", array("UV", std::vector<double>{ 0,0, 1,0, 1,1 }) + array("UVIndex", std::vector<int32_t>{ 0,1,2,7, 2,1,0,-3, 0,0,0,0, 1,1,1,1, 2,2,2,2, 0,1,2,0 }));
		std::string color = layer("LayerElementColor", "ByVertice", "Direct", array("Colors", std::vector<double>(32, 0.5)));
		ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, cube_quads, uv + color), mesh));
		const MeshGeometry *g = mesh.getGeometry(0);
		const MeshAttribute *texcoord = g->getAttribute(MeshAttribute::TypeTexCoord, 0);
		ASSERT_NE(texcoord, nullptr);
		std::vector<uint32_t> indices = values(texcoord->getIndices());
		ASSERT_EQ(indices.size(), 24u);
		EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 8), (std::vector<uint32_t>{ 0,1,2,0, 2,1,0,0 }));
		const MeshAttribute *colors = g->getAttribute(MeshAttribute::TypeColor, 0);
		ASSERT_NE(colors, nullptr);
		EXPECT_EQ(colors->getIndices(), position(g)->getIndices());
	}
}

TEST(MeshStreamFBX7, BadLayersDropped) {
	struct Case {
		const char *name;
		std::string layer;
		const char *line;
	};
	// The sizes in the log lines count elements, not numbers: 4 doubles are 2 texture coordinates
	// and 20 doubles are 5 colors. An index array must cover the corners, polygons or edges its
	// mapping names. Edge positions index the 24 corners, so 24 is the first invalid one. Which
	// mappings are known depends on the layer: ByEdge serves creases but not normals or materials.
	const Case cases[] = {
		{ "index array shorter than the corners", layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect", array("UV", std::vector<double>{ 0,0, 1,1 }) + array("UVIndex", std::vector<int32_t>{ 0,1 })), "MeshStreamFBX7::load_mesh(): invalid UVIndex size 2 for 24 elements\n" },
		{ "per-corner data shorter than the corners", layer("LayerElementUV", "ByPolygonVertex", "Direct", array("UV", std::vector<double>{ 0,0, 1,1 })), "MeshStreamFBX7::load_mesh(): invalid UV size 2 for 24 corners\n" },
		{ "unknown mapping", layer("LayerElementUV", "ByFace", "Direct", array("UV", std::vector<double>{ 0,0 })), "MeshStreamFBX7::load_mesh(): unknown LayerElementUV mapping mode ByFace\n" },
		{ "unknown reference", layer("LayerElementUV", "ByVertice", "Indirect", array("UV", std::vector<double>{ 0,0 })), "MeshStreamFBX7::load_mesh(): unknown LayerElementUV reference mode Indirect\n" },
		{ "data that is no array", layer("LayerElementNormal", "ByVertice", "Direct", "\t\t\tNormals: \"none\"\n"), "MeshStreamFBX7::load_mesh(): can't get Normals property\n" },
		{ "index array that is no array", layer("LayerElementUV", "ByPolygonVertex", "IndexToDirect", array("UV", std::vector<double>{ 0,0 }) + "\t\t\tUVIndex: \"none\"\n"), "MeshStreamFBX7::load_mesh(): can't get UVIndex property\n" },
		{ "per-polygon data shorter than the polygons", layer("LayerElementColor", "ByPolygon", "Direct", array("Colors", std::vector<double>(20, 0.5))), "MeshStreamFBX7::load_mesh(): invalid Colors size 5 for 6 polygons\n" },
		{ "per-edge index array shorter than the edges", layer("LayerElementEdgeCrease", "ByEdge", "IndexToDirect", array("EdgeCrease", std::vector<double>{ 1 }) + array("Edges", std::vector<int32_t>{ 0 })) + array("Edges", std::vector<int32_t>{ 0, 3, 23 }), "MeshStreamFBX7::load_mesh(): invalid Edges size 1 for 3 elements\n" },
		{ "crease by vertex", layer("LayerElementEdgeCrease", "ByVertice", "Direct", array("EdgeCrease", std::vector<double>(8, 1.0))), "MeshStreamFBX7::load_mesh(): unknown LayerElementEdgeCrease mapping mode ByVertice\n" },
		{ "normals by edge", layer("LayerElementNormal", "ByEdge", "Direct", array("Normals", std::vector<double>(9, 1.0))) + array("Edges", std::vector<int32_t>{ 0, 3, 23 }), "MeshStreamFBX7::load_mesh(): unknown LayerElementNormal mapping mode ByEdge\n" },
		{ "material by edge", layer("LayerElementMaterial", "ByEdge", "IndexToDirect", array("Materials", std::vector<int32_t>{ 0, 1 })), "MeshStreamFBX7::load_mesh(): unknown LayerElementMaterial mapping mode ByEdge\n" },
		{ "edge position past the polygons", layer("LayerElementEdgeCrease", "ByEdge", "Direct", array("EdgeCrease", std::vector<double>{ 1 }) + array("Edges", std::vector<int32_t>{ 24 })), "MeshStreamFBX7::load_mesh(): invalid Edges value\n" },
		{ "material polygon past the numbers", layer("LayerElementMaterial", "ByPolygon", "IndexToDirect", array("Materials", std::vector<int32_t>{ 0, 0 })), "MeshStreamFBX7::load_mesh(): invalid Materials size 2 for 6 polygons\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		// A bad layer costs no more than itself: loading succeeds and the geometry stays with its
		// positions as the one attribute. Material numbers are kept as an index list and not as an
		// attribute, hence the separate check for them.
		ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, cube_quads, c.layer), mesh)) << c.name;
		ASSERT_EQ(mesh.getGeometries().size(), 1u) << c.name;
		const MeshGeometry *g = mesh.getGeometry(0);
		EXPECT_EQ(g->getAttributes().size(), 1u) << c.name;
		EXPECT_FALSE(g->hasIndices(MeshIndices::TypeMaterial)) << c.name;
		EXPECT_EQ(log.lines, std::vector<std::string>{ c.line }) << c.name;
	}
}

TEST(MeshStreamFBX7, BadGeometriesDropped) {
	const std::string normals = layer("LayerElementNormal", "ByVertice", "Direct", array("Normals", std::vector<double>(24, 1.0)));
	struct Case {
		const char *name;
		std::string object;
		const char *line;
	};
	// Negative entries are complemented before the range check, which is why -100 is reported as
	// 99 and ~8 as 8. The order cases show that the reader works through the children as they come
	// and does not look ahead for the array it needs.
	const Case cases[] = {
		{ "vertex past the positions", geometry(10, "g", cube_vertices, { 0,1,~8 }), "MeshStreamFBX7::load_mesh(): invalid PolygonVertexIndex value 8 for 8 vertices\n" },
		{ "negative vertex past the positions", geometry(10, "g", cube_vertices, { 0,1,-100 }), "MeshStreamFBX7::load_mesh(): invalid PolygonVertexIndex value 99 for 8 vertices\n" },
		{ "layer before the polygons", geometry(10, "g", cube_vertices, cube_quads, normals, true), "MeshStreamFBX7::load_mesh(): PolygonVertexIndex is not declared\n" },
		{ "polygons before the vertices", "\tGeometry: 10, \"Geometry::g\", \"Mesh\" {\n" + array("PolygonVertexIndex", cube_quads) + array("Vertices", cube_vertices) + "\t}\n", "MeshStreamFBX7::load_mesh(): Vertices are not declared\n" },
		{ "two vertex arrays", "\tGeometry: 10, \"Geometry::g\", \"Mesh\" {\n" + array("Vertices", cube_vertices) + array("Vertices", cube_vertices) + "\t}\n", "MeshStreamFBX7::load_mesh(): multiple Vertices declarations\n" },
		{ "no polygons", "\tGeometry: 10, \"Geometry::g\", \"Mesh\" {\n" + array("Vertices", cube_vertices) + "\t}\n", "MeshGeometry::load_mesh(): can't validate geometry\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_geometry(c.object, mesh)) << c.name;
		// The geometry is dropped as a whole, but the load succeeds and the model it was connected
		// to remains as a node.
		EXPECT_EQ(mesh.getGeometries().size(), 0u) << c.name;
		EXPECT_EQ(mesh.getNodes().size(), 1u) << c.name;
		EXPECT_EQ(log.lines, std::vector<std::string>{ c.line }) << c.name;
	}
}

TEST(MeshStreamFBX7, GrownVertexLayerIsZero) {
	// two normals for eight vertices: the other six read as zero
	Mesh mesh;
	ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, cube_quads, layer("LayerElementNormal", "ByVertice", "Direct", array("Normals", std::vector<double>{ 1,0,0, 0,1,0 }))), mesh));
	const MeshAttribute *normal = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypeNormal, 0);
	ASSERT_NE(normal, nullptr);
	ASSERT_EQ(normal->getSize(), 8u);
	EXPECT_EQ(normal->get<Vector3f>(1), Vector3f(0.0f, 1.0f, 0.0f));
	// A short per-vertex layer is grown to the vertex count, unlike the per-corner layers above,
	// which are dropped when too short. The added elements have to be cleared, or they would hold
	// whatever was in memory.
	for(uint32_t i = 2; i < 8; i++) EXPECT_EQ(normal->get<Vector3f>(i), Vector3f(0.0f)) << i;
}

TEST(MeshStreamFBX7, EdgeCrease) {
	// the last corner's edge closes its polygon, at the first and the last position
	Mesh mesh;
	ASSERT_TRUE(load_geometry(geometry(10, "g", cube_vertices, cube_quads, layer("LayerElementEdgeCrease", "ByEdge", "Direct", array("EdgeCrease", std::vector<double>{ 0.5, 1.0, 0.25 }) + array("Edges", std::vector<int32_t>{ 0, 3, 23 }))), mesh));
	const MeshGeometry *g = mesh.getGeometry(0);
	const MeshIndices *edges = g->getIndices(MeshIndices::TypeEdge);
	ASSERT_NE(edges, nullptr);
	// An entry of Edges is a corner position, and the edge runs from that corner to the next one
	// of the same polygon. Position 0 gives 0,3. Position 3 is the last corner of the first face,
	// 1, and wraps to its first corner, 0. Position 23 holds 7 and wraps to 3, the start of the
	// last face.
	EXPECT_EQ(values(edges), (std::vector<uint32_t>{ 0,3, 1,0, 7,3 }));
	const MeshAttribute *crease = g->getAttribute(MeshAttribute::TypeCrease, 0);
	ASSERT_NE(crease, nullptr);
	EXPECT_EQ(crease->getIndices(), edges);
	EXPECT_FLOAT_EQ(crease->get<float>(1), 1.0f);
}

TEST(MeshStreamFBX7, MaterialNumbers) {
	// two materials on the model; numbers past them and negative ones mean no material
	std::string materials = "\tMaterial: 20, \"Material::a\", \"\" {\n\t}\n\tMaterial: 21, \"Material::b\", \"\" {\n\t}\n";
	std::string layer_text = layer("LayerElementMaterial", "ByPolygon", "IndexToDirect", array("Materials", std::vector<int32_t>{ 1, 0, 5, -1, 0, 1 }));
	Mesh mesh;
	// Material numbers follow the order of the connections, not of the objects: 21 is connected
	// before 20, so "b" is material 0 and "a" is material 1.
	ASSERT_TRUE(NorvaneTestFbx::load(document(model(1, "m") + geometry(10, "g", cube_vertices, cube_quads, layer_text) + materials, oo(1, 0) + oo(10, 1) + oo(21, 1) + oo(20, 1)), mesh));
	const MeshGeometry *g = mesh.getGeometry(0);
	ASSERT_EQ(g->getMaterials().size(), 2u);
	EXPECT_EQ(g->getMaterial(0)->getName(), "b");
	// Both 5 and -1 become 0xffff, the mark for no material, which validate() below accepts. Left
	// as they were, they would point past the two materials.
	EXPECT_EQ(values(g->getIndices(MeshIndices::TypeMaterial)), (std::vector<uint32_t>{ 1, 0, 0xffff, 0xffff, 0, 1 }));
	EXPECT_TRUE(g->validate());
}

TEST(MeshStreamFBX7, Lines) {
	// PointsIndex uses the same complement to end a strip. The strip 0 1 2 becomes the segments
	// 0-1 and 1-2, and 3 0 becomes one segment; no segment joins the end of one strip to the start
	// of the next.
	std::string line = "\tGeometry: 10, \"Geometry::l\", \"Line\" {\n" + array("Points", std::vector<double>{ 0,0,0, 1,0,0, 1,1,0, 0,1,0 }) + array("PointsIndex", std::vector<int32_t>{ 0,1,~2, 3,~0 }) + "\t}\n";
	Mesh mesh;
	ASSERT_TRUE(load_geometry(line, mesh));
	ASSERT_EQ(mesh.getGeometries().size(), 1u);
	const MeshIndices *indices = position(mesh.getGeometry(0))->getIndices();
	ASSERT_NE(indices, nullptr);
	EXPECT_EQ(indices->getType(), MeshIndices::TypeLine);
	EXPECT_EQ(values(indices), (std::vector<uint32_t>{ 0,1, 1,2, 3,0 }));
}

TEST(MeshStreamFBX7, Skin) {
	// vertex 0 under five bones keeps the four largest weights, normalised
	std::string objects = model(1, "m") + geometry(10, "g", cube_vertices, cube_quads);
	objects += "\tDeformer: 30, \"Deformer::skin\", \"Skin\" {\n\t}\n";
	std::string connections = oo(1, 0) + oo(10, 1) + oo(30, 10);
	// The weights of vertex 0 for bones 0 to 4. They sum to 1.05, and a vertex has room for four
	// influences, so the 0.05 of bone 3 is dropped and the other four sum to 1.0.
	const double weights[5] = { 0.1, 0.4, 0.3, 0.05, 0.2 };
	for(int b = 0; b < 5; b++) {
		int64_t bone = 100 + b, cluster = 40 + b;
		objects += model(bone, ("bone" + std::to_string(b)).c_str());
		// Cluster b holds vertex 0 with its weight from the table and vertex b + 1 with 1.0, so
		// vertices 1 to 5 have one bone each and 6 and 7 have none. The matrix keeps its
		// translation in the last four numbers, so x = b is read back as m03 of the joint's
		// inverse transform.
		objects += "\tDeformer: " + std::to_string(cluster) + ", \"SubDeformer::c" + std::to_string(b) + "\", \"Cluster\" {\n" + array("Indexes", std::vector<int32_t>{ 0, b + 1 }) + array("Weights", std::vector<double>{ weights[b], 1.0 }) + array("Transform", std::vector<double>{ 1,0,0,0, 0,1,0,0, 0,0,1,0, double(b),0,0,1 }) + "\t}\n";
		connections += oo(bone, 0) + oo(cluster, 30) + oo(bone, cluster);
	}
	// no bone, then weights that do not match: both skipped
	objects += "\tDeformer: 50, \"SubDeformer::loose\", \"Cluster\" {\n" + array("Indexes", std::vector<int32_t>{ 0 }) + array("Weights", std::vector<double>{ 1.0 }) + "\t}\n";
	objects += "\tDeformer: 51, \"SubDeformer::odd\", \"Cluster\" {\n" + array("Indexes", std::vector<int32_t>{ 0, 99 }) + array("Weights", std::vector<double>{ 1.0 }) + "\t}\n";
	// Cluster 50 gets no bone. Cluster 51 gets one, so that its two indices against one weight are
	// what stops it. Neither adds a joint, which leaves the five counted below.
	connections += oo(50, 30) + oo(51, 30) + oo(100, 51);
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, connections), mesh));
	EXPECT_EQ(log.lines, (std::vector<std::string>{ "MeshStreamFBX7::create_skin(): \"loose\" cluster node is null\n", "MeshStreamFBX7::create_skin(): invalid \"odd\" cluster weights 2 1\n" }));
	const MeshGeometry *g = mesh.getGeometry(0);
	ASSERT_EQ(g->getJoints().size(), 5u);
	EXPECT_EQ(g->getJoint(2)->getITransform().m03, 2.0f);
	EXPECT_EQ(g->getJoint(4)->getNode()->getName(), "bone4");
	const MeshAttribute *joints = g->getAttribute(MeshAttribute::TypeJoints, 0);
	const MeshAttribute *w = g->getAttribute(MeshAttribute::TypeWeights, 0);
	ASSERT_NE(joints, nullptr);
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(joints->getIndices(), position(g)->getIndices());
	uint32_t j[4];
	float v[4];
	joints->getValue(0, j, sizeof(j));
	w->getValue(0, v, sizeof(v));
	// bone 3 (0.05) lost its place to bone 4 (0.2)
	EXPECT_EQ(std::vector<uint32_t>(j, j + 4), (std::vector<uint32_t>{ 0, 1, 2, 4 }));
	// Dropping comes before normalising: the four kept weights sum to 1.0, so 0.1 stays 0.1.
	// Dividing by the full sum first would give 0.1 / 1.05 = 0.095. Bone 4 takes the slot of bone
	// 3, so the slots are not sorted by weight.
	EXPECT_NEAR(v[0], 0.1f, 1e-6f);
	EXPECT_NEAR(v[1], 0.4f, 1e-6f);
	EXPECT_NEAR(v[0] + v[1] + v[2] + v[3], 1.0f, 1e-6f);
	// a vertex of one bone, and one of none
	joints->getValue(3, j, sizeof(j));
	// Vertex 3 belongs to cluster 2 alone, since cluster b holds vertex b + 1. The unused slots
	// have weight 0.
	w->getValue(3, v, sizeof(v));
	EXPECT_EQ(j[0], 2u);
	EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{ 1, 0, 0, 0 }));
	// Vertex 7 is in no cluster: its weights stay zero, and normalising must not divide by their
	// sum.
	w->getValue(7, v, sizeof(v));
	EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{ 0, 0, 0, 0 }));
}

TEST(MeshStreamFBX7, BlendShapes) {
	std::vector<double> normals;
	for(int i = 0; i < 8; i++) normals.insert(normals.end(), { 0.0, 0.0, 1.0 });
	std::string objects = model(1, "m") + geometry(10, "g", cube_vertices, cube_quads, layer("LayerElementNormal", "ByVertice", "Direct", array("Normals", normals)));
	objects += "\tDeformer: 30, \"Deformer::shapes\", \"BlendShape\" {\n\t}\n";
	// A shape is sparse: indexes names the base vertices it moves, and both offset arrays have
	// three numbers for each of them. Vertices that are not named keep their base values.
	auto shape = [](int64_t id, const std::vector<int32_t> &indexes, const std::vector<double> &offsets, const std::vector<double> &normal_offsets) {
		return "\tGeometry: " + std::to_string(id) + ", \"Geometry::s\", \"Shape\" {\n" + array("Indexes", indexes) + array("Vertices", offsets) + array("Normals", normal_offsets) + "\t}\n";
	};
	auto channel = [](int64_t id, const char *name, const std::vector<double> &weights) {
		return "\tDeformer: " + std::to_string(id) + ", \"SubDeformer::" + name + "\", \"BlendShapeChannel\" {\n" + array("FullWeights", weights) + "\t}\n";
	};
	// half of every offset; a target past the base vertices is skipped
	objects += shape(60, { 1, 6, 50 }, { 2,0,0, 0,4,0, 9,9,9 }, { 1,0,0, 1,0,0, 0,0,0 }) + channel(70, "half", { 50 });
	// zero normal offsets: no normal target
	objects += shape(61, { 0 }, { 0,0,1 }, { 0,0,0 }) + channel(71, "flat", { 100 });
	// two weights for three entries: skipped
	objects += shape(62, { 0, 1, 2 }, { 0,0,1, 0,0,1, 0,0,1 }, { 0,0,0, 0,0,0, 0,0,0 }) + channel(72, "odd", { 100, 100 });
	// The chain runs from shape to channel, from channel to the BlendShape deformer, and from
	// there to the geometry. The target takes its name from the channel, as the shapes here are
	// all named "s".
	std::string connections = oo(1, 0) + oo(10, 1) + oo(30, 10) + oo(70, 30) + oo(60, 70) + oo(71, 30) + oo(61, 71) + oo(72, 30) + oo(62, 72);
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, connections), mesh));
	EXPECT_EQ(log.lines, std::vector<std::string>{ "MeshStreamFBX7::create_shape(): invalid \"odd\" channel weights 2 3\n" });
	ASSERT_EQ(mesh.getGeometries().size(), 1u);
	const MeshGeometry *g = mesh.getGeometry(0);
	const MeshAttribute *half = g->getAttribute(MeshAttribute::TypePosition, 1);
	ASSERT_NE(half, nullptr);
	EXPECT_EQ(half->getName(), "half");
	// The target stores base plus scaled offset, the full weight of 50 counting as 50 / 100.
	// Vertex 1 is (1, 0, 0) + 0.5 * (2, 0, 0) = (2, 0, 0), and vertex 6 is (1, 1, 1) + 0.5 * (0,
	// 4, 0) = (1, 3, 1).
	EXPECT_EQ(half->get<Vector3f>(1), Vector3f(2.0f, 0.0f, 0.0f));
	EXPECT_EQ(half->get<Vector3f>(6), Vector3f(1.0f, 3.0f, 1.0f));
	EXPECT_EQ(half->get<Vector3f>(0), Vector3f(0.0f));
	const MeshAttribute *half_normal = g->getAttribute(MeshAttribute::TypeNormal, 1);
	ASSERT_NE(half_normal, nullptr);
	// Normals are scaled the same way and then normalised: (0, 0, 1) + 0.5 * (1, 0, 0) = (0.5, 0,
	// 1) has the length 1.118, and 0.5 / 1.118 = 0.4472.
	EXPECT_NEAR(half_normal->get<Vector3f>(1).x, 0.4472136f, 1e-6f);
	// Target 2 is the "flat" channel, which has positions but no normals. The "odd" channel adds
	// nothing, so there is no target 3.
	EXPECT_NE(g->getAttribute(MeshAttribute::TypePosition, 2), nullptr);
	EXPECT_EQ(g->getAttribute(MeshAttribute::TypeNormal, 2), nullptr);
	EXPECT_EQ(g->getAttribute(MeshAttribute::TypePosition, 3), nullptr);
}

/*****************************************************************************\
 *
 * Scene
 *
\*****************************************************************************/

TEST(MeshStreamFBX7, Versions) {
	struct Case {
		int version;
		bool ok;
	};
	// 7000 is the lowest version accepted here. A refused document is reported by one line and
	// leaves the mesh without nodes.
	for(const Case &c : { Case{ 6100, false }, Case{ 6999, false }, Case{ 7000, true }, Case{ 7700, true } }) {
		LogLines log;
		Mesh mesh;
		EXPECT_EQ(NorvaneTestFbx::load(document(model(1, "m"), oo(1, 0), c.version), mesh), c.ok) << c.version;
		if(c.ok) EXPECT_TRUE(log.lines.empty()) << c.version;
		else EXPECT_EQ(log.lines, std::vector<std::string>{ "MeshStreamFBX7::load(): unsupported version " + std::to_string(c.version) + "\n" });
		EXPECT_EQ(mesh.getNodes().size(), c.ok ? 1u : 0u);
	}
	struct Missing {
		std::string text;
		const char *line;
	};
	// Each text leaves out one of the three required sections and keeps the other two, so the line
	// names exactly what is absent. Empty sections do count as present.
	const Missing missing[] = {
		{ "; FBX\nObjects:  {\n}\nConnections:  {\n}\n", "MeshStreamFBX7::load(): can't find header\n" },
		{ "; FBX\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nConnections:  {\n}\n", "MeshStreamFBX7::load(): can't find objects\n" },
		{ "; FBX\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n}\n", "MeshStreamFBX7::load(): can't find connections\n" },
	};
	for(const Missing &m : missing) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(NorvaneTestFbx::load(m.text, mesh));
		EXPECT_EQ(log.lines, std::vector<std::string>{ m.line });
	}
}

TEST(MeshStreamFBX7, Names) {
	struct Case {
		std::string text;
		const char *name;
		const char *type;
	};
	// Names come in two spellings: "Class::name", cut at the first "::" so that the name may
	// contain more of them, and the name, a zero byte, a 1 byte and the class. In the second a
	// zero inside the name is skipped and one inside the class ends it. Without a separator both
	// parts are empty.
	const Case cases[] = {
		{ "Model::cube", "cube", "Model" },
		{ "Model::a::b", "a::b", "Model" },
		{ std::string("cube\0\1Model", 11), "cube", "Model" },
		{ std::string("cu\0be\1Model\0x", 13), "cube", "Model" },
		{ "cube", "", "" },
	};
	for(const Case &c : cases) {
		// The length is passed because some of these texts contain zero bytes; taken as a C
		// string, they would end at the first of them.
		String text(c.text.data(), (uint32_t)c.text.size());
		EXPECT_EQ(MeshStreamFBX7::get_name(text), c.name) << c.name;
		EXPECT_EQ(MeshStreamFBX7::get_class(text), c.type) << c.name;
	}
}

TEST(MeshStreamFBX7, NodeTransforms) {
	// a 6-property translation is ignored; pivots and orders enter the chain
	std::string properties = "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",5,6\n";
	properties += vector_property("Lcl Scaling", 2, 2, 2);
	properties += vector_property("Lcl Rotation", 0, 0, 90);
	properties += vector_property("RotationPivot", 1, 0, 0);
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(model(1, "m", properties), oo(1, 0)), mesh));
	const Matrix4x3d &t = mesh.getNode(0)->getLocalTransform();
	// T(pivot) R T(-pivot) S: the origin goes to (1, -1, 0)
	Vector3d p = t * Vector3d(0.0);
	// Traced for the origin: scaling leaves it, T(-pivot) moves it to (-1, 0, 0), the 90 degrees
	// about z turn that to (0, -1, 0), and T(pivot) gives (1, -1, 0). The point (1, 0, 0) below
	// goes through (2, 0, 0), (1, 0, 0) and (0, 1, 0) to (1, 1, 0).
	EXPECT_NEAR(p.x, 1.0, 1e-12);
	EXPECT_NEAR(p.y, -1.0, 1e-12);
	Vector3d x = t * Vector3d(1.0, 0.0, 0.0);
	EXPECT_NEAR(x.x, 1.0, 1e-12);
	EXPECT_NEAR(x.y, 1.0, 1e-12);

	// each order composes its rotations with the rightmost first
	Vector3d angles(90.0, 90.0, 0.0);
	Vector3d ex = MeshStreamFBX7::get_rotate(angles, MeshStreamFBX7::OrderXYZ) * Vector3d(0.0, 0.0, 1.0);
	Vector3d ey = MeshStreamFBX7::get_rotate(angles, MeshStreamFBX7::OrderYXZ) * Vector3d(0.0, 0.0, 1.0);
	// XYZ: x first takes z to -y, then y keeps it; YXZ: y takes z to x, then x keeps it
	EXPECT_NEAR(ex.y, -1.0, 1e-12);
	EXPECT_NEAR(ey.x, 1.0, 1e-12);
	// An order number outside the known ones gives no rotation at all, even though the angles are
	// not zero.
	EXPECT_TRUE(MeshStreamFBX7::get_rotate(angles, 6).isIdentity());
}

TEST(MeshStreamFBX7, SharedGeometry) {
	// connected to two models: the geometric transform of the later one, materials once each
	std::string properties = vector_property("GeometricTranslation", 0, 0, 3);
	std::string objects = model(1, "a") + model(2, "b", properties) + geometry(10, "g", cube_vertices, cube_quads);
	objects += "\tMaterial: 20, \"Material::red\", \"\" {\n\t}\n\tMaterial: 21, \"Material::blue\", \"\" {\n\t}\n";
	// The order of these connections matters. Model 2 is connected to the geometry last, so its z
	// translation of 3 is the one kept. Blue comes before red on model 1, and red, met again on
	// model 2, is not added twice.
	std::string connections = oo(1, 0) + oo(2, 0) + oo(10, 1) + oo(10, 2) + oo(21, 1) + oo(20, 1) + oo(20, 2);
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, connections), mesh));
	const MeshGeometry *g = mesh.getGeometry(0);
	EXPECT_EQ(g->getTransform().m23, 3.0f);
	ASSERT_EQ(g->getMaterials().size(), 2u);
	EXPECT_EQ(g->getMaterial(0)->getName(), "blue");
	EXPECT_EQ(g->getMaterial(1)->getName(), "red");
	EXPECT_EQ(mesh.getNode(0)->getGeometries().size(), 1u);
	EXPECT_EQ(mesh.getNode(1)->getGeometries().size(), 1u);
}

TEST(MeshStreamFBX7, Basis) {
	auto p = [](const char *name, int value) {
		return std::string("\t\tP: \"") + name + "\", \"int\", \"Integer\", \"\"," + std::to_string(value) + "\n";
	};
	struct Case {
		std::string settings;
		Mesh::Axis front, right, up;
	};
	// Axis numbers 0, 1 and 2 stand for X, Y and Z, and a sign that is not given counts as
	// positive. The basis is set as a whole or not at all: with one axis out of range or absent,
	// the two valid ones are not used either.
	const Case cases[] = {
		{ p("UpAxis", 1) + p("UpAxisSign", -1) + p("FrontAxis", 2) + p("CoordAxis", 0), Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisNY },
		{ p("UpAxis", 2) + p("FrontAxis", 1) + p("FrontAxisSign", -1) + p("CoordAxis", 0), Mesh::AxisNY, Mesh::AxisPX, Mesh::AxisPZ },
		// an axis out of range or missing keeps the basis
		{ p("UpAxis", 3) + p("FrontAxis", 2) + p("CoordAxis", 0), Mesh::AxisUnknown, Mesh::AxisUnknown, Mesh::AxisUnknown },
		{ p("UpAxis", 1) + p("FrontAxis", 2), Mesh::AxisUnknown, Mesh::AxisUnknown, Mesh::AxisUnknown },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestFbx::load(document(model(1, "m"), oo(1, 0), 7400, c.settings), mesh));
		EXPECT_EQ(mesh.getFrontAxis(), c.front) << c.settings;
		EXPECT_EQ(mesh.getRightAxis(), c.right) << c.settings;
		EXPECT_EQ(mesh.getUpAxis(), c.up) << c.settings;
	}
}

TEST(MeshStreamFBX7, LightsAndCameras) {
	std::string objects = model(1, "m");
	objects += "\tNodeAttribute: 80, \"NodeAttribute::sun\", \"Light\" {\n\t\tProperties70:  {\n\t\t\tP: \"Intensity\", \"Number\", \"\", \"A\",100\n\t\t\tP: \"Color\", \"Color\", \"\", \"A\",1,0.5,0\n\t\t}\n\t}\n";
	objects += "\tNodeAttribute: 81, \"NodeAttribute::spot\", \"Light\" {\n\t\tProperties70:  {\n\t\t\tP: \"LightType\", \"enum\", \"\", \"\",2\n\t\t\tP: \"OuterAngle\", \"Number\", \"\", \"A\",45\n\t\t}\n\t}\n";
	objects += "\tNodeAttribute: 82, \"NodeAttribute::eye\", \"Camera\" {\n\t\tProperties70:  {\n\t\t\tP: \"FieldOfViewY\", \"Number\", \"\", \"A\",40\n\t\t}\n\t}\n";
	objects += "\tNodeAttribute: 83, \"NodeAttribute::null\", \"Null\" {\n\t}\n";
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, oo(1, 0) + oo(80, 1) + oo(81, 1) + oo(82, 1) + oo(83, 1)), mesh));
	const MeshNode *node = mesh.getNode(0);
	ASSERT_EQ(node->getNumAttachments(), 3u);
	const MeshAttachment *sun = node->getAttachments()[0];
	EXPECT_EQ(sun->getType(), MeshAttachment::TypeUnknown);
	// The intensity in the document is a percentage, so 100 is loaded as 1.0. This light has no
	// LightType, which leaves its type unknown, but its parameters are still read.
	EXPECT_FLOAT_EQ(sun->getParameterScalarf32(sun->findParameter(MeshAttachment::TypeIntensity)), 1.0f);
	EXPECT_FLOAT_EQ(sun->getParameterColor(MeshAttachment::TypeColor, Color(0.0f)).g, 0.5f);
	// shines along the node's -Y
	Vector3f dir = sun->getTransform() * Vector3f(0.0f, 0.0f, -1.0f);
	// Attachments look along their own -Z, while an FBX light shines along the node's -Y and a
	// camera looks along +X. The loader puts the difference into the attachment transform, so -Z
	// must map to -Y here and to +X for the camera below.
	EXPECT_NEAR(dir.y, -1.0f, 1e-6f);
	EXPECT_EQ(node->getAttachments()[1]->getType(), MeshAttachment::TypeLightSpot);
	const MeshAttachment *eye = node->getAttachments()[2];
	EXPECT_EQ(eye->getType(), MeshAttachment::TypeCameraPerspective);
	EXPECT_FLOAT_EQ(eye->getParameterScalarf32(eye->findParameter(MeshAttachment::TypeFovY)), 40.0f);
	Vector3f look = eye->getTransform() * Vector3f(0.0f, 0.0f, -1.0f);
	EXPECT_NEAR(look.x, 1.0f, 1e-6f);
}

TEST(MeshStreamFBX7, EmbeddedTextureNames) {
	// content embedded for one texture names the parameter after the stream; a later texture of that file shares the name
	std::string objects = model(1, "m") + geometry(10, "g", cube_vertices, cube_quads);
	objects += "\tMaterial: 20, \"Material::a\", \"\" {\n\t}\n\tMaterial: 21, \"Material::b\", \"\" {\n\t}\n";
	objects += "\tVideo: 40, \"Video::v\", \"Clip\" {\n\t\tRelativeFilename: \"maps\\paper.png\"\n\t\tContent: , \"aGVsbG8=\"\n\t}\n";
	objects += "\tTexture: 30, \"Texture::t\", \"\" {\n\t\tRelativeFilename: \"maps\\paper.png\"\n\t}\n";
	objects += "\tTexture: 31, \"Texture::u\", \"\" {\n\t\tRelativeFilename: \"maps\\paper.png\"\n\t}\n";
	objects += "\tTexture: 32, \"Texture::w\", \"\" {\n\t\tRelativeFilename: \"other.png\"\n\t}\n";
	// The video with the content is connected to texture 30 only. Texture 31 has the same file
	// name but no video of its own, and is connected later, so it can only find the name of the
	// stream. The connection to "Unknown" matches no parameter and is ignored.
	std::string connections = oo(1, 0) + oo(10, 1) + oo(20, 1) + oo(21, 1) + oo(40, 30) + op(30, 20, "DiffuseColor") + op(31, 21, "DiffuseColor") + op(32, 21, "NormalMap") + op(32, 21, "Unknown");
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, connections), mesh, "models/dir/box.fbx"));
	const MeshGeometry *g = mesh.getGeometry(0);
	ASSERT_EQ(g->getMaterials().size(), 2u);
	const MeshMaterial *a = g->getMaterial(0);
	uint32_t diffuse = a->findParameter(MeshMaterial::TypeDiffuse);
	ASSERT_NE(diffuse, Maxu32);
	// The parameter name is the last part of the document's path, a colon and the texture's file
	// name with its backslash turned into a slash.
	EXPECT_STREQ(a->getParameterName(diffuse).get(), "box.fbx:maps/paper.png");
	EXPECT_TRUE(a->hasParameterFlag(diffuse, MeshMaterial::FlagBlob));
	const MeshMaterial *b = g->getMaterial(1);
	EXPECT_STREQ(b->getParameterName(b->findParameter(MeshMaterial::TypeDiffuse)).get(), "box.fbx:maps/paper.png");
	// The blob flag belongs to the parameter that carries the content. The second one has the name
	// alone, so the data is not held twice.
	EXPECT_FALSE(b->hasParameterFlag(b->findParameter(MeshMaterial::TypeDiffuse), MeshMaterial::FlagBlob));
	EXPECT_STREQ(b->getParameterName(b->findParameter(MeshMaterial::TypeNormal)).get(), "other.png");
}

TEST(MeshStreamFBX7, NodeCycles) {
	struct Case {
		const char *name;
		std::string connections;
		uint32_t roots;
	};
	const Case cases[] = {
		// 2 under 1, then 1 under 2 is refused: 1 stays the root
		{ "two-node cycle", oo(2, 1) + oo(1, 2), 2 },
		{ "self-parent", oo(1, 1) + oo(2, 1), 2 },
		{ "three-node cycle", oo(2, 1) + oo(3, 2) + oo(1, 3), 1 },
	};
	// The connection that would close a cycle is refused with one line, and the others stand. In
	// the first case 1 and the unconnected 3 are roots, which makes 2; in the second the
	// self-parent is refused and the roots are again 1 and 3; in the third 1 stays the root of 2
	// and 3.
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestFbx::load(document(model(1, "a") + model(2, "b") + model(3, "c"), c.connections), mesh)) << c.name;
		uint32_t roots = 0, reached = 0;
		for(const MeshNode *node : mesh.getNodes()) {
			if(node->getParent() == nullptr) roots++;
			// every node reaches a root
			const MeshNode *n = node;
			// The limit of 10 keeps this walk from running forever should a cycle get through.
			// Three nodes need two steps at most, so a node that has not arrived by then is in a
			// cycle.
			for(uint32_t depth = 0; n->getParent() && depth < 10; depth++) n = n->getParent();
			if(n->getParent() == nullptr) reached++;
		}
		EXPECT_EQ(reached, 3u) << c.name;
		EXPECT_EQ(roots, c.roots) << c.name;
		EXPECT_EQ(log.lines, std::vector<std::string>{ "MeshNode::addChild(): invalid hierarchy\n" }) << c.name;
	}
}

TEST(MeshStreamFBX7, DeepModelChain) {
	// 100,000 models, each under the previous one: no recursion on depth
	const uint32_t depth = 100000;
	std::string objects, connections;
	objects.reserve(depth * 100);
	// The ids start at 1, so the first model is connected to 0, the root, and the rest form one
	// chain below it.
	for(uint32_t i = 1; i <= depth; i++) {
		objects += "\tModel: " + std::to_string(i) + ", \"Model::n\", \"Null\" {\n\t}\n";
		connections += oo(i, i - 1);
	}
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, connections), mesh));
	EXPECT_EQ(mesh.getNodes().size(), depth);
}

/*****************************************************************************\
 *
 * Animation
 *
\*****************************************************************************/

namespace {

	std::string curve(int64_t id, const std::vector<int64_t> &times, const std::vector<float> &values) {
		return "\tAnimationCurve: " + std::to_string(id) + ", \"AnimCurve::\", \"\" {\n\t\tDefault: 0\n" + array("KeyTime", times) + array("KeyValueFloat", values) + "\t}\n";
	}

	std::string curve_node(int64_t id, const std::vector<const char*> &names) {
		std::string ret = "\tAnimationCurveNode: " + std::to_string(id) + ", \"AnimCurveNode::T\", \"\" {\n\t\tProperties70:  {\n";
		for(const char *name : names) ret += std::string("\t\t\tP: \"") + name + "\", \"Number\", \"\", \"A\",0\n";
		return ret + "\t\t}\n\t}\n";
	}

	std::string stack(int64_t id, const char *name) {
		return "\tAnimationStack: " + std::to_string(id) + ", \"AnimStack::" + name + "\", \"\" {\n\t}\n";
	}

	std::string animation_layer(int64_t id) {
		return "\tAnimationLayer: " + std::to_string(id) + ", \"AnimLayer::l\", \"\" {\n\t}\n";
	}

	// model 1 with one stack 200 of layer 300 and curve node 400 on translation; the curve is 500
	Mesh *animate(const std::vector<int64_t> &times, const std::vector<float> &values, const std::vector<const char*> &names = { "d|X" }, const char *slot = "d|X") {
		std::string objects = model(1, "m") + stack(200, "take") + animation_layer(300) + curve_node(400, names) + curve(500, times, values);
		// The chain runs from the layer to the stack, from the curve node to the layer and to the
		// translation of model 1, and from the curve to one slot of the curve node. The slot is a
		// parameter of its own, so a test can pair it with any list of declared names.
		std::string connections = oo(1, 0) + oo(300, 200) + oo(400, 300) + op(400, 1, "Lcl Translation") + op(500, 400, slot);
		// The mesh goes to the caller, who deletes it; on a failed load it is deleted here and
		// null is returned.
		Mesh *mesh = new Mesh();
		if(!NorvaneTestFbx::load(document(objects, connections), *mesh)) {
			delete mesh;
			return nullptr;
		}
		return mesh;
	}

} // namespace

TEST(MeshStreamFBX7, CurveValue) {
	MeshStreamFBX7::Curve c;
	c.times.append(10);
	c.times.append(20);
	c.times.append(40);
	c.values.append(1.0f);
	c.values.append(3.0f);
	c.values.append(-1.0f);
	struct Case {
		int64_t time;
		double value;
	};
	// Between keys the value is linear: at 15 it is 1 + 2 * 5 / 10 = 2, at 30 it is 3 - 4 * 10 /
	// 20 = 1. Outside the keys the nearest end value holds. For the two 64-bit limits this has to
	// be decided by comparison, since INT64_MIN - 10 would overflow.
	for(const Case &k : { Case{ -100, 1.0 }, Case{ 10, 1.0 }, Case{ 15, 2.0 }, Case{ 20, 3.0 }, Case{ 30, 1.0 }, Case{ 40, -1.0 }, Case{ INT64_MAX, -1.0 }, Case{ INT64_MIN, 1.0 } }) {
		EXPECT_DOUBLE_EQ(MeshStreamFBX7::get_value(&c, k.time), k.value) << k.time;
	}
	EXPECT_DOUBLE_EQ(MeshStreamFBX7::get_seconds(Second), 1.0);
}

TEST(MeshStreamFBX7, StackFrames) {
	struct Case {
		const char *name;
		std::vector<int64_t> times;
		size_t keys;
		double first;
		double last;
	};
	// zig-zag keys at the frame times keep every sample
	std::vector<int64_t> second, late;
	// Thirty keys span 29 intervals, so the first lies at 0 and the last exactly at one second.
	// The other times are rounded down by the integer division. The sampled animation is expected
	// to have the same 30 keys.
	for(int64_t k = 0; k < 30; k++) second.push_back(Second * k / 29);
	for(int64_t k = 0; k < 30; k++) late.push_back(Second + Second * k / 29);
	const Case cases[] = {
		{ "one second", second, 30, 0.0, 1.0 },
		{ "one second from one second", late, 30, 1.0, 2.0 },
		{ "0.02 s", { 0, Second / 50 }, 2, 0.0, 0.02 },
	};
	for(const Case &c : cases) {
		std::vector<float> values;
		// Alternating between 0 and 1 keeps each inner key off the line between its neighbours, so
		// no sample can be dropped as redundant and the key count equals the number of samples.
		for(size_t i = 0; i < c.times.size(); i++) values.push_back((i & 1) ? 1.0f : 0.0f);
		Mesh *mesh = animate(c.times, values);
		ASSERT_NE(mesh, nullptr) << c.name;
		ASSERT_EQ(mesh->getAnimations().size(), 1u) << c.name;
		const MeshAnimation *animation = mesh->getAnimation(0);
		EXPECT_EQ(animation->getName(), "take");
		const MeshTransform::TranslateKeys &keys = animation->getTranslateKeys(0);
		EXPECT_EQ(keys.size(), c.keys) << c.name;
		EXPECT_NEAR(animation->getMinTime(), c.first, 1e-9) << c.name;
		EXPECT_NEAR(animation->getMaxTime(), c.last, 1e-9) << c.name;
		delete mesh;
	}
}

TEST(MeshStreamFBX7, StacksWithoutAnimation) {
	struct Case {
		const char *name;
		std::vector<int64_t> times;
		std::vector<float> values;
		const char *line;
	};
	// Without a time range, with unequal numbers of times and values, or without keys, a stack
	// gives no animation and no log line. The last case spans 1.8e19 units, which fits an unsigned
	// 64-bit number but not a signed one; at 30 frames per second that is 1.169e10 frames, the
	// number in the message.
	const Case cases[] = {
		{ "one time", { 5 * Second, 5 * Second }, { 1, 2 }, nullptr },
		{ "five times, four values", { 0, 1, 2, 3, Second }, { 0, 1, 2, 3 }, nullptr },
		{ "no keys", {}, {}, nullptr },
		// the whole 64-bit range is far more than 2^20 frames
		{ "keys at +-9e18", { -9000000000000000000LL, 9000000000000000000LL }, { 0, 1 }, "MeshStreamFBX7::load(): \"take\" animation of 1.16918e+10 frames is too long\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh *mesh = animate(c.times, c.values);
		ASSERT_NE(mesh, nullptr) << c.name;
		EXPECT_EQ(mesh->getAnimations().size(), 0u) << c.name;
		if(c.line) EXPECT_EQ(log.lines, std::vector<std::string>{ c.line }) << c.name;
		else EXPECT_TRUE(log.lines.empty()) << c.name;
		delete mesh;
	}
	// 90,000 frames: range times frame number passes 2^63, the sample times stay exact
	const int64_t start = -9000000000000000000LL;
	// 3000 seconds are about 1.39e14 units. Multiplied by frame number 90,000 that is about
	// 1.25e19, beyond the signed limit of 9.22e18. The last sample must still land on the second
	// key, although the start lies close to the lower end of the range.
	Mesh *mesh = animate({ start, start + Second * 3000 }, { 0, 1 });
	ASSERT_NE(mesh, nullptr);
	ASSERT_EQ(mesh->getAnimations().size(), 1u);
	EXPECT_DOUBLE_EQ(mesh->getAnimation(0)->getMinTime(), MeshStreamFBX7::get_seconds(start));
	EXPECT_DOUBLE_EQ(mesh->getAnimation(0)->getMaxTime(), MeshStreamFBX7::get_seconds(start + Second * 3000));
	delete mesh;
}

TEST(MeshStreamFBX7, ChannelSlots) {
	// a curve node of "d|Y" alone drives y through its first slot
	Mesh *mesh = animate({ 0, Second }, { 0, 3 }, { "d|Y" }, "d|Y");
	ASSERT_NE(mesh, nullptr);
	ASSERT_EQ(mesh->getAnimations().size(), 1u);
	// The axis is taken from the declared name "d|Y" and not from the position in the list. Going
	// by position would put the 3 into x, which the two checks tell apart.
	Matrix4x3d t = mesh->getAnimation(0)->getTransform(0).getTransform(1.0);
	EXPECT_NEAR(t.m13, 3.0, 1e-6);
	EXPECT_NEAR(t.m03, 0.0, 1e-12);
	delete mesh;
}

TEST(MeshStreamFBX7, LayersAndStacks) {
	// two layers drive x: the later connection wins. A second stack that drives only y
	// starts from the rest values, not from the first stack's last x.
	std::string objects = model(1, "m", vector_property("Lcl Translation", 7, 0, 0));
	objects += stack(200, "first") + animation_layer(300) + animation_layer(301) + curve_node(400, { "d|X" }) + curve_node(401, { "d|X" });
	objects += curve(500, { 0, Second }, { 1, 2 }) + curve(501, { 0, Second }, { 10, 20 });
	objects += stack(201, "second") + animation_layer(302) + curve_node(402, { "d|Y" }) + curve(502, { 0, Second }, { 0, 5 });
	// Layer 301 is connected after 300, and the curves on the same x reach 2 and 20 at one second.
	// The result of 20 shows that layers replace each other and are not summed to 22.
	std::string connections = oo(1, 0);
	connections += oo(300, 200) + oo(301, 200) + oo(400, 300) + oo(401, 301) + op(400, 1, "Lcl Translation") + op(401, 1, "Lcl Translation") + op(500, 400, "d|X") + op(501, 401, "d|X");
	connections += oo(302, 201) + oo(402, 302) + op(402, 1, "Lcl Translation") + op(502, 402, "d|Y");
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestFbx::load(document(objects, connections), mesh));
	ASSERT_EQ(mesh.getAnimations().size(), 2u);
	Matrix4x3d first = mesh.getAnimation(0)->getTransform(0).getTransform(1.0);
	EXPECT_NEAR(first.m03, 20.0, 1e-6);
	Matrix4x3d second = mesh.getAnimation(1)->getTransform(0).getTransform(1.0);
	// The second stack has no curve for x, so the node's own 7 must appear. A 20 here would mean
	// that values sampled for the first stack were carried over.
	EXPECT_NEAR(second.m03, 7.0, 1e-6);
	EXPECT_NEAR(second.m13, 5.0, 1e-6);
	// the node itself keeps its loaded transform
	EXPECT_NEAR(mesh.getNode(0)->getLocalTransform().m03, 7.0, 1e-12);
}
