// Whole-mesh operations: the same bytes with no pool, a pool without workers
// and pools of 4 and 8 workers; the candidates and skipped results of the
// creating operations; geometries without positions; winding weights of
// mirrored placements; pre-order of nodes with their animation tracks;
// merging of geometries placed alike; instancing of equal geometries.
#include <functional>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkAsync.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshOrderShapes.h"

using namespace Pelk;
using namespace MeshShapes;
using NorvaneTest::LogLines;

namespace {

	// The name goes in front of each signature and the mesh order is kept, so a renamed or
	// reordered geometry also makes two lists differ.
	std::vector<std::string> get_signatures(const Mesh &mesh) {
		std::vector<std::string> ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) ret.push_back(geometry->getName().get() + std::string("|") + get_signature(*geometry));
		return ret;
	}

	/// Spheres, terrains and grids with texture coordinates, one with normals
	/// already, and a point-only and a line-only geometry.
	void make_mesh(Mesh &mesh) {
		// The remainder of i picks the shape: spheres at 0, 3, 6, 9, terrains at 1, 4, 7, 10 and
		// grids at 2, 5, 8, 11, of which number 5 has normals. The sizes and arguments depend on i
		// alone, because the tests compare meshes built by separate calls.
		for(uint32_t i = 0; i < 12; i++) {
			MeshGeometry *geometry = new MeshGeometry(&mesh, ("geometry " + std::to_string(i)).c_str());
			if(i % 3 == 0) make_sphere(*geometry, 20 + i, 12);
			else if(i % 3 == 1) make_terrain(*geometry, 24, 20 + i, i);
			else make_grid(*geometry, 16, 12 + i, i == 5);
			// The texture coordinates get one element for each position and use the index list of
			// the positions, so both attributes must have the same size.
			MeshIndices *indices = geometry->getIndices(0);
			const MeshAttribute *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			std::vector<float> uv;
			for(uint32_t k = 0; k < positions->getSize(); k++) {
				const Vector3f &p = positions->get<Vector3f>(k);
				uv.insert(uv.end(), { p.x * 0.1f, p.y * 0.1f + p.z * 0.05f });
			}
			add_attribute(*geometry, MeshAttribute::TypeTexCoord, FormatRGf32, uv, indices);
			shuffle_primitives(indices, i);
		}
		MeshGeometry *points = new MeshGeometry(&mesh, "points");
		MeshIndices *point_indices = add_indices(*points, MeshIndices::TypePoint, { 0, 1, 2 });
		add_attribute(*points, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f> { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) }, point_indices);
		MeshGeometry *lines = new MeshGeometry(&mesh, "lines");
		MeshIndices *line_indices = add_indices(*lines, MeshIndices::TypeLine, { 0, 1, 1, 2 });
		add_attribute(*lines, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f> { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) }, line_indices);
	}

	/// Node under parent (or a root) placing the geometry.
	MeshNode *add_node(Mesh &mesh, MeshNode *parent, const char *name, MeshGeometry *geometry = nullptr, const Matrix4x3d &transform = Matrix4x3d::identity) {
		MeshNode *node = new MeshNode(&mesh, parent, name);
		node->setLocalTransform(transform);
		// The parent's global transform is read here, so a parent has to be placed before its
		// children, and a later change to it does not reach them.
		node->setGlobalTransform((parent) ? parent->getGlobalTransform() * transform : transform);
		if(geometry) node->addGeometry(geometry);
		return node;
	}

	// A right triangle in a plane of constant z, with two sides of length 1 starting at the
	// offset. It does not call createBounds(), so a test that needs bounds does that itself.
	MeshGeometry *make_triangle(Mesh &mesh, const char *name, const Vector3f &offset) {
		MeshGeometry *geometry = new MeshGeometry(&mesh, name);
		MeshIndices *indices = add_indices(*geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
		add_attribute(*geometry, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f> { offset, offset + Vector3f(1, 0, 0), offset + Vector3f(0, 1, 0) }, indices);
		return geometry;
	}

	/// Mesh-space positions of every placement, in node order, sorted per placement.
	std::vector<std::vector<Corner>> get_placed_positions(const Mesh &mesh) {
		std::vector<std::vector<Corner>> ret;
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshGeometry *geometry : node->getGeometries()) {
				// Read from right to left: the geometry's own transform comes first, then the
				// pivot, then the node. A change to the vertices that one of these makes up for
				// leaves the result the same, which the instancing test relies on.
				Matrix4x3d m = node->getGlobalTransform() * node->getPivotTransform() * Matrix4x3d(geometry->getTransform());
				const MeshAttribute *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0);
				std::vector<Corner> corners;
				for(uint32_t k = 0; k < positions->getSize(); k++) {
					const Vector3f &p = positions->get<Vector3f>(k);
					Vector3d q = m * Vector3d(p.x, p.y, p.z);
					// rounded, so that float noise of the moves does not count
					corners.emplace_back(std::round(q.x * 1000.0) / 1000.0, std::round(q.y * 1000.0) / 1000.0, std::round(q.z * 1000.0) / 1000.0);
				}
				std::sort(corners.begin(), corners.end());
				ret.push_back(corners);
			}
		}
		// Sorting the placements as well takes out the order of nodes and geometries. Equal
		// placements stay in the list twice, so losing one of them is noticed.
		std::sort(ret.begin(), ret.end());
		return ret;
	}

} // namespace

// no pool, a pool without workers and pools of 4 and 8 workers give the same bytes
TEST(MeshOperationsTest, PoolsGiveIdenticalMeshes) {
	Async idle, four, eight;
	ASSERT_TRUE(four.init(4, 1 << 20));
	ASSERT_TRUE(eight.init(8, 1 << 20));
	Async *pools[] = { nullptr, &idle, &four, &eight };

	struct Step { const char *name; std::function<bool(Mesh&, Async*)> run; };
	// The steps run in this order on one mesh, each on the result of the one before. The
	// signatures are compared only after the last step, so they show the sum of all seven.
	const Step steps[] = {
		{ "createBounds", [](Mesh &m, Async *a) { return m.createBounds(true, a); } },
		{ "createNormals", [](Mesh &m, Async *a) { return m.createNormals(true, a); } },
		{ "createTangents", [](Mesh &m, Async *a) { return m.createTangents(true, a); } },
		{ "createBasis", [](Mesh &m, Async *a) { return m.createBasis(true, a); } },
		{ "optimizeAttributes", [](Mesh &m, Async *a) { return m.optimizeAttributes(a); } },
		{ "optimizeIndices", [](Mesh &m, Async *a) { return m.optimizeIndices(32, false, a); } },
		{ "createIslands", [](Mesh &m, Async *a) { return m.createIslands(64, 126, true, a); } },
	};
	std::vector<std::string> reference;
	for(Async *pool : pools) {
		SCOPED_TRACE((pool) ? pool->getNumThreads() : 99u);
		// Each pool gets a newly built mesh, because the steps change it in place. The run without
		// a pool comes first and sets the reference for the others.
		Mesh mesh;
		make_mesh(mesh);
		for(const Step &step : steps) EXPECT_TRUE(step.run(mesh, pool)) << step.name;
		std::vector<std::string> signatures = get_signatures(mesh);
		if(reference.empty()) reference = signatures;
		else EXPECT_TRUE(signatures == reference);
	}
	EXPECT_TRUE(four.shutdown());
	EXPECT_TRUE(eight.shutdown());
}

TEST(MeshOperationsTest, ExistingNormalsAreSkippedUnlessForced) {
	Async pool;
	ASSERT_TRUE(pool.init(4, 1 << 20));
	for(bool force : { true, false }) {
		SCOPED_TRACE(force);
		std::vector<std::string> results;
		for(Async *async : { (Async*)nullptr, &pool }) {
			Mesh mesh;
			MeshGeometry *plain = new MeshGeometry(&mesh, "plain");
			make_sphere(*plain, 10, 6);
			MeshGeometry *normals = new MeshGeometry(&mesh, "normals");
			make_sphere(*normals, 10, 6);
			MeshIndices *indices = normals->getIndices(0);
			// A normal of length 7 cannot come from computing unit normals, so finding this value
			// after the call means that the geometry was skipped.
			add_attribute(*normals, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(normals->getAttribute(0)->getSize(), Vector3f(0.0f, 0.0f, 7.0f)), indices);
			EXPECT_TRUE(mesh.createNormals(force, async));
			const MeshAttribute *normal = normals->getAttribute(MeshAttribute::TypeNormal, 0);
			EXPECT_EQ(normal->get<Vector3f>(0) == Vector3f(0.0f, 0.0f, 7.0f), !force);
			EXPECT_TRUE(plain->hasAttribute(MeshAttribute::TypeNormal, 0));
			std::string result;
			for(const std::string &s : get_signatures(mesh)) result += s;
			results.push_back(result);
		}
		// Entry 0 is the run without a pool and entry 1 the one with four workers; both must give
		// the same bytes.
		EXPECT_TRUE(results[0] == results[1]);
	}
}

// points never reach the basis; lines reach the normals but not the tangents
TEST(MeshOperationsTest, CandidatesFollowTheIndexTypes) {
	Async pool;
	ASSERT_TRUE(pool.init(4, 1 << 20));
	for(Async *async : { (Async*)nullptr, &pool }) {
		Mesh mesh;
		make_mesh(mesh);
		MeshGeometry *points = mesh.getGeometry(mesh.findGeometry("points"));
		MeshGeometry *lines = mesh.getGeometry(mesh.findGeometry("lines"));
		LogLines log;
		EXPECT_TRUE(mesh.createNormals(false, async));
		EXPECT_TRUE(mesh.createTangents(false, async));
		EXPECT_TRUE(mesh.createBasis(false, async));
		EXPECT_TRUE(mesh.createIslands(64, 126, false, async));
		EXPECT_TRUE(mesh.optimizeIndices(32, false, async));
		// Skipping is silent: a geometry whose index type does not suit a call writes no message
		// and does not turn the result to false.
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(points->getNumAttributes(), 1u);
		EXPECT_EQ(points->getNumIndices(), 1u);
		EXPECT_TRUE(lines->hasAttribute(MeshAttribute::TypeNormal, 0));
		EXPECT_FALSE(lines->hasAttribute(MeshAttribute::TypeTangent, 0));
		EXPECT_FALSE(lines->hasIndices(MeshIndices::TypeIsland));
		// Geometry 0 is one of the spheres; without this check a createIslands() that did nothing
		// would pass.
		EXPECT_TRUE(mesh.getGeometry(0)->hasIndices(MeshIndices::TypeIsland));
	}
}

// a geometry without positions fails alone: the others are still processed
TEST(MeshOperationsTest, GeometryWithoutPositionsFails) {
	Async pool;
	ASSERT_TRUE(pool.init(4, 1 << 20));
	struct Step { const char *name; std::function<bool(Mesh&, Async*)> run; const char *message; };
	// The message of a row is the whole expected log, newline included, so a message about the
	// good geometry or a second one about the bad geometry would fail the test.
	const Step steps[] = {
		{ "createBounds", [](Mesh &m, Async *a) { return m.createBounds(false, a); }, "MeshGeometry::createBounds(): can't find position attribute\n" },
		{ "createNormals", [](Mesh &m, Async *a) { return m.createNormals(false, a); }, "MeshGeometry::createNormals(): can't find position attribute\n" },
		{ "optimizeIndices", [](Mesh &m, Async *a) { return m.optimizeIndices(32, false, a); }, "MeshGeometry::optimizeIndices(): can't find position attribute\n" },
		{ "createIslands", [](Mesh &m, Async *a) { return m.createIslands(64, 126, false, a); }, "MeshGeometry::createIslands(): can't find position attribute\n" },
	};
	for(const Step &step : steps) {
		for(Async *async : { (Async*)nullptr, &pool }) {
			SCOPED_TRACE(std::string(step.name) + (async ? " pool" : ""));
			Mesh mesh;
			MeshGeometry *good = new MeshGeometry(&mesh, "good");
			make_sphere(*good, 8, 6);
			MeshGeometry *bad = new MeshGeometry(&mesh, "bad");
			MeshIndices *indices = add_indices(*bad, MeshIndices::TypeTriangle, { 0, 1, 2 });
			// Six floats are three texture coordinates, enough for the indices 0, 1, 2, so the
			// geometry lacks nothing but its positions.
			add_attribute(*bad, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<float>(6, 0.0f), indices);
			// Both signatures are taken before the call: the bad geometry has to stay as it was
			// and the good one has to change, although the call as a whole returns false.
			std::string before = get_signature(*bad), good_before = get_signature(*good);
			LogLines log;
			EXPECT_FALSE(step.run(mesh, async));
			EXPECT_EQ(log.text(), step.message);
			EXPECT_EQ(get_signature(*bad), before);
			EXPECT_NE(get_signature(*good), good_before);
		}
	}
}

// the decision follows the placements alone: the same call flips the same geometries again
TEST(MeshOperationsTest, WindingFollowsMirroredPlacements) {
	Mesh mesh;
	MeshGeometry *mirrored = make_triangle(mesh, "mirrored", Vector3f(0.0f));
	MeshGeometry *plain = make_triangle(mesh, "plain", Vector3f(0.0f));
	MeshGeometry *unplaced = make_triangle(mesh, "unplaced", Vector3f(0.0f));
	// one mirrored placement outweighs one plain one of the same geometry only when it is alone
	MeshGeometry *mixed = make_triangle(mesh, "mixed", Vector3f(0.0f));
	// Scaling one axis by -1 gives a determinant of -1, which turns the facing of the triangle;
	// the translation on the next line keeps it.
	add_node(mesh, nullptr, "mirror", mirrored, Matrix4x3d::scale(-1.0, 1.0, 1.0));
	add_node(mesh, nullptr, "plain", plain, Matrix4x3d::translate(3.0, 0.0, 0.0));
	// The determinants are -1 and 2. Added up they give 1, and counted by sign alone they give 0;
	// neither is negative, so mixed keeps its order in the first call.
	add_node(mesh, nullptr, "mixed 0", mixed, Matrix4x3d::scale(1.0, -1.0, 1.0));
	add_node(mesh, nullptr, "mixed 1", mixed, Matrix4x3d::scale(1.0, 1.0, 2.0));
	const std::vector<uint32_t> kept = { 0, 1, 2 }, flipped = { 0, 2, 1 };

	EXPECT_TRUE(mesh.optimizeWinding(false));
	EXPECT_EQ(get_values(mirrored->getIndices(0)), flipped);
	EXPECT_EQ(get_values(plain->getIndices(0)), kept);
	EXPECT_EQ(get_values(unplaced->getIndices(0)), kept);
	EXPECT_EQ(get_values(mixed->getIndices(0)), kept);

	// counterwise: every geometry whose weight is not negative turns
	EXPECT_TRUE(mesh.optimizeWinding(true));
	// The weight of this one is negative, so the second call leaves it alone and it still has the
	// order the first call gave it. The other three turn for the first time.
	EXPECT_EQ(get_values(mirrored->getIndices(0)), flipped);
	EXPECT_EQ(get_values(plain->getIndices(0)), flipped);
	EXPECT_EQ(get_values(unplaced->getIndices(0)), flipped);
	EXPECT_EQ(get_values(mixed->getIndices(0)), flipped);

	Mesh unmirrored;
	MeshGeometry *g = make_triangle(unmirrored, "g", Vector3f(0.0f));
	add_node(unmirrored, nullptr, "n", g, Matrix4x3d::rotateZ(90.0));
	// A rotation mirrors nothing, so no geometry turns, and the call reports that by false.
	EXPECT_FALSE(unmirrored.optimizeWinding(false));
	EXPECT_EQ(get_values(g->getIndices(0)), kept);
}

TEST(MeshOperationsTest, OrderPutsRootsBeforeChildren) {
	Mesh mesh;
	MeshGeometry *g0 = make_triangle(mesh, "g0", Vector3f(0.0f));
	MeshGeometry *g1 = make_triangle(mesh, "g1", Vector3f(1.0f));
	MeshGeometry *g2 = make_triangle(mesh, "g2", Vector3f(2.0f));
	MeshGeometry *unplaced = make_triangle(mesh, "unplaced", Vector3f(3.0f));
	// child-first: the node list is c1, c0, r, with r placing g2 and c1 g0
	MeshNode *r = new MeshNode("r");
	MeshNode *c0 = new MeshNode("c0");
	MeshNode *c1 = new MeshNode("c1");
	// The nodes go in as c1, c0, r, while the links below put c0 before c1 under r. The pre-order
	// has to follow the links: r, c0, c1.
	mesh.addNode(c1);
	mesh.addNode(c0);
	mesh.addNode(r);
	r->addChild(c0);
	r->addChild(c1);
	r->addGeometry(g2);
	c0->addGeometry(g1);
	c1->addGeometry(g0);
	MeshAnimation *animation = new MeshAnimation(&mesh, "animation");
	// Tracks are addressed by node index, here 0 for c1 with x = 1 and 2 for r with x = 3. c0 gets
	// none.
	animation->setTranslate(0.0, 0, Vector3d(1.0, 0.0, 0.0), 0.0f);
	animation->setTranslate(0.0, 2, Vector3d(3.0, 0.0, 0.0), 0.0f);

	ASSERT_TRUE(mesh.optimizeOrder());
	ASSERT_EQ(mesh.getNumNodes(), 3u);
	EXPECT_EQ(mesh.getNode(0), r);
	EXPECT_EQ(mesh.getNode(1), c0);
	EXPECT_EQ(mesh.getNode(2), c1);
	// Geometries follow the nodes that place them: g2 from r, g1 from c0, g0 from c1. The one
	// without a node goes last.
	std::vector<MeshGeometry*> expected = { g2, g1, g0, unplaced };
	for(uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(mesh.getGeometry(i), expected[i]);
		EXPECT_EQ(mesh.findGeometry(expected[i]), i);
	}
	for(uint32_t i = 0; i < 3; i++) EXPECT_EQ(mesh.findNode(mesh.getNode(i)), i);
	// the tracks moved with their nodes: c1 was 0, r was 2
	EXPECT_EQ(animation->getTranslateKeys(0).size(), 1u);
	// The value 3 was set at index 2 and is now found at 0, together with r. Had the tracks stayed
	// behind, r would be moved by the value of c1.
	EXPECT_EQ(animation->getTransform(0).getTranslate(0.0), Vector3d(3.0, 0.0, 0.0));
	EXPECT_EQ(animation->getTranslateKeys(2).size(), 1u);
	EXPECT_EQ(animation->getTransform(2).getTranslate(0.0), Vector3d(1.0, 0.0, 0.0));
	EXPECT_EQ(animation->getTranslateKeys(1).size(), 0u);
}

TEST(MeshOperationsTest, OrderRefusesUnreachableNodes) {
	Mesh mesh;
	MeshGeometry *g0 = make_triangle(mesh, "g0", Vector3f(0.0f));
	MeshGeometry *g1 = make_triangle(mesh, "g1", Vector3f(1.0f));
	MeshNode *lost = new MeshNode(&mesh, "lost");
	MeshNode *root = new MeshNode(&mesh, "root");
	lost->addGeometry(g1);
	root->addGeometry(g0);
	// the parent of lost is in no mesh, so no root of the mesh reaches it
	MeshNode outside("outside");
	outside.addChild(lost);
	LogLines log;
	EXPECT_FALSE(mesh.optimizeOrder());
	EXPECT_EQ(log.text(), "Mesh::optimizeOrder(): invalid nodes hierarchy\n");
	EXPECT_EQ(mesh.findNode(lost), 0u);
	EXPECT_EQ(mesh.findNode(root), 1u);
	EXPECT_EQ(mesh.findGeometry(g0), 0u);
	EXPECT_EQ(mesh.findGeometry(g1), 1u);
	// The variable outside goes out of scope before mesh does, so the link is cut while both nodes
	// still exist.
	outside.removeChild(lost);
}

TEST(MeshOperationsTest, MergeJoinsGeometriesPlacedAlike) {
	Mesh mesh;
	MeshGeometry *a = make_triangle(mesh, "a", Vector3f(0.0f));
	MeshGeometry *b = make_triangle(mesh, "b", Vector3f(5.0f, 0.0f, 0.0f));
	MeshGeometry *shared = make_triangle(mesh, "shared", Vector3f(0.0f, 5.0f, 0.0f));
	MeshGeometry *other = make_triangle(mesh, "other", Vector3f(0.0f, 0.0f, 5.0f));
	// The bounds exist before the merge, so the checks below show whether merging brings them up
	// to date.
	for(MeshGeometry *g : { a, b, shared, other }) ASSERT_TRUE(g->createBounds());
	Matrix4x3d t = Matrix4x3d::translate(1.0, 2.0, 3.0);
	// a and b hang on separate nodes with the same transform t, so their vertices can be joined
	// without moving them.
	add_node(mesh, nullptr, "na", a, t);
	add_node(mesh, nullptr, "nb", b, t);
	// placed twice: merging it would make it vanish from its second node
	add_node(mesh, nullptr, "ns0", shared, t);
	add_node(mesh, nullptr, "ns1", shared, Matrix4x3d::translate(0.0, 0.0, 9.0));
	// another transform: stays apart
	add_node(mesh, nullptr, "no", other, Matrix4x3d::translate(0.0, 1.0, 0.0));

	mesh.mergeGeometries();
	// Of the four geometries only b is gone. Its node nb has neither a geometry nor children left
	// and goes too, which leaves four of the five nodes.
	ASSERT_EQ(mesh.getNumGeometries(), 3u);
	EXPECT_EQ(mesh.getGeometry(0), a);
	EXPECT_EQ(mesh.findNode("nb"), Maxu32);
	EXPECT_EQ(mesh.getNumNodes(), 4u);
	// The indices of b are shifted by the three vertices of a: 0, 1, 2 become 3, 4, 5. Vertex 3 is
	// then the first one of b, with its old position (5, 0, 0).
	EXPECT_EQ(get_values(a->getIndices(0)), (std::vector<uint32_t> { 0, 1, 2, 3, 4, 5 }));
	const MeshAttribute *positions = a->getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_EQ(positions->getSize(), 6u);
	EXPECT_EQ(positions->get<Vector3f>(3), Vector3f(5.0f, 0.0f, 0.0f));
	// the bounds cover both halves
	EXPECT_EQ(a->getBoundBox().min, Vector3f(0.0f));
	EXPECT_EQ(a->getBoundBox().max, Vector3f(6.0f, 1.0f, 0.0f));
	// Points 6 apart in x need a radius of at least 3, while one of the triangles alone fits into
	// a sphere of radius 1, so 2.5 tells the two cases apart.
	EXPECT_GE(a->getBoundSphere().radius, 2.5f);
	EXPECT_EQ(mesh.getNode(mesh.findNode("ns1"))->getGeometry(0), shared);
}

TEST(MeshOperationsTest, MergeKeepsANodeWithChildren) {
	Mesh mesh;
	MeshGeometry *a = make_triangle(mesh, "a", Vector3f(0.0f));
	MeshGeometry *b = make_triangle(mesh, "b", Vector3f(5.0f, 0.0f, 0.0f));
	add_node(mesh, nullptr, "na", a);
	MeshNode *nb = add_node(mesh, nullptr, "nb", b);
	add_node(mesh, nb, "child");
	mesh.mergeGeometries();
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
	// nb lost its geometry but still has a child, so it keeps its place in the mesh; deleting it
	// would cut the child from its parent.
	EXPECT_EQ(mesh.findNode("nb"), 1u);
	EXPECT_EQ(nb->getNumGeometries(), 0u);
}

// a geometry of a level-of-detail graph keeps its place in the graph
TEST(MeshOperationsTest, MergeLeavesLevelOfDetailGeometries) {
	Mesh mesh;
	MeshGeometry *a = make_triangle(mesh, "a", Vector3f(0.0f));
	MeshGeometry *b = make_triangle(mesh, "b", Vector3f(5.0f, 0.0f, 0.0f));
	MeshGeometry *coarse = make_triangle(mesh, "coarse", Vector3f(5.0f, 0.0f, 0.0f));
	// Without this link a and b would be merged as in the tests above, since both nodes place them
	// with the identity.
	b->addChild0(coarse);
	add_node(mesh, nullptr, "na", a);
	add_node(mesh, nullptr, "nb", b);
	mesh.mergeGeometries();
	EXPECT_EQ(mesh.getNumGeometries(), 3u);
	EXPECT_EQ(mesh.getNumNodes(), 2u);
	EXPECT_EQ(a->getIndices(0)->getSize(), 3u);
	EXPECT_EQ(coarse->getParent0(), b);
}

TEST(MeshOperationsTest, InstancesOfEqualGeometries) {
	// a terrain patch, its copy turned and moved, and a sphere, each placed once
	auto make = [](Mesh &mesh) {
		MeshGeometry *g0 = new MeshGeometry(&mesh, "g0");
		make_terrain(*g0, 6, 5, 4);
		MeshGeometry *g1 = new MeshGeometry(g0);
		g1->setName("g1");
		Matrix4x3f move = Matrix4x3f::translate(Vector3f(10.0f, -3.0f, 2.0f)) * Matrix4x3f::rotateZ(30.0f);
		// This changes the positions themselves and not the geometry's transform, so g0 and g1
		// differ in their vertex data and match only once both are brought into common axes.
		EXPECT_TRUE(g1->getAttribute(MeshAttribute::TypePosition, 0)->setTransform(move));
		mesh.addGeometry(g1);
		MeshGeometry *g2 = new MeshGeometry(&mesh, "g2");
		make_sphere(*g2, 8, 6, 2.0f, Vector3f(1.0f, 2.0f, 3.0f));
		add_node(mesh, nullptr, "n0", g0, Matrix4x3d::translate(0.0, 0.0, 1.0));
		MeshNode *n1 = add_node(mesh, nullptr, "n1", g1, Matrix4x3d::translate(0.0, 5.0, 0.0));
		// The sphere hangs below n1, so a change made to n1 for the sake of its terrain must not
		// drag the sphere along.
		add_node(mesh, n1, "n2", g2);
	};
	struct Case { uint32_t depth; uint32_t geometries; };
	// Depth 0 leaves the mesh alone, and 1 moves each geometry into its own axes but keeps all
	// three. From 2 on the equal terrains share one geometry, which leaves two.
	const Case cases[] = { { 0, 3 }, { 1, 3 }, { 2, 2 }, { 3, 2 } };
	for(const Case &c : cases) {
		SCOPED_TRACE(c.depth);
		Mesh mesh;
		make(mesh);
		// Taken before the call, because the placed vertices must be the same afterwards, however
		// the call divides the movement between vertices and transforms.
		std::vector<std::vector<Corner>> before = get_placed_positions(mesh);
		std::vector<std::string> signatures = get_signatures(mesh);
		mesh.optimizeGeometries(1e-3f, c.depth);
		EXPECT_EQ(mesh.getNumGeometries(), c.geometries);
		if(c.depth == 0) {
			EXPECT_TRUE(get_signatures(mesh) == signatures);
			continue;
		}
		EXPECT_EQ(get_placed_positions(mesh), before);
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) EXPECT_EQ(mesh.getGeometry(i)->getIndex(), i);
		if(c.geometries == 2) {
			// one geometry placed by both terrain nodes
			const MeshNode *n0 = mesh.getNode(mesh.findNode("n0"));
			const MeshNode *n1 = mesh.getNode(mesh.findNode("n1"));
			ASSERT_EQ(n0->getNumGeometries(), 1u);
			ASSERT_EQ(n1->getNumGeometries(), 1u);
			EXPECT_EQ(n0->getGeometry(0), n1->getGeometry(0));
		} else {
			// each moved into its principal axes: the centre of its positions at the origin
			for(const MeshGeometry *g : mesh.getGeometries()) {
				const MeshAttribute *positions = g->getAttribute(MeshAttribute::TypePosition, 0);
				Vector3f sum(0.0f);
				for(uint32_t k = 0; k < positions->getSize(); k++) sum += positions->get<Vector3f>(k);
				// The sum divided by the count is the centre; float rounding can keep it from
				// being exactly zero, hence a small limit.
				EXPECT_LT(length(sum / (float)positions->getSize()), 1e-3f);
			}
		}
	}
}
