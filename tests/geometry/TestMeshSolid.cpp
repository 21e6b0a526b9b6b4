// Tetrahedral solids of one geometry: the front structures (set-up, segment,
// candidate and radius queries, adding triangles and tetrahedra, the
// neighbour search) and the generation over closed, open, inside-out and
// broken surfaces, with its messages, cancellation and output numbering.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "MeshSolidChecks.h"
#include "TestMeshGraph.h"

#include <geometry/PelkMeshSolidPredicates.h>

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTest::Shape;
using NorvaneTest::Solid;

namespace {

	using Callback = MeshSolid::ProgressCallback;

	/// A solid object set up on the shape, its surface indices in dest.
	void setUp(MeshGeometrySolid &solid, MeshGeometry &src, MeshGeometry &dest, const Shape &shape) {
		shape.build(src);
		ASSERT_TRUE(solid.create(&dest, src.getAttribute(MeshAttribute::TypePosition, 0)));
	}

	/// A bare front of loose triangles over the given points, without a grid.
	void addTriangle(MeshGeometrySolid &solid, uint32_t p0, uint32_t p1, uint32_t p2) {
		MeshGeometrySolid::Triangle &t = solid.triangles.append();
		const Vector3f &v0 = solid.positions[p0].position;
		t.normal = cross(solid.positions[p1].position - v0, solid.positions[p2].position - v0);
		t.flags = 0;
		t.iteration = 0;
		t.intersection = 0;
		t.positions[0] = p0;
		t.positions[1] = p1;
		t.positions[2] = p2;
		for(uint32_t p : { p0, p1, p2 }) solid.positions[p].triangles.append(solid.triangles.size() - 1);
	}

	uint32_t addPosition(MeshGeometrySolid &solid, const Vector3f &position, uint32_t flags = 0) {
		MeshGeometrySolid::Position &p = solid.positions.append();
		p.position = position;
		p.flags = flags;
		p.iteration = 0;
		p.intersection = 0;
		return solid.positions.size() - 1;
	}

	/// The octahedron of the unit axis points.
	Shape makeOctahedron() {
		Shape shape;
		shape.positions = { { 1, 0, 0 }, { -1, 0, 0 }, { 0, 1, 0 }, { 0, -1, 0 }, { 0, 0, 1 }, { 0, 0, -1 } };
		shape.indices = { 0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5 };
		return shape;
	}

	/// The shape scaled along the axes.
	Shape scaled(Shape shape, const Vector3f &scale) {
		for(Vector3f &p : shape.positions) p = p * scale;
		return shape;
	}

	/// The cube of makeCube(n) scaled along the axes.
	Shape makeBox(uint32_t n, const Vector3f &scale) {
		return scaled(NorvaneTest::makeCube(n), scale);
	}

	bool makeSolid(MeshGeometry &dest, const Shape &shape, float ratio = 1.0f, float threshold = 0.9f, const Callback *func = nullptr) {
		MeshGeometry src("src");
		shape.build(src);
		return MeshSolid::create(&dest, &src, ratio, threshold, func);
	}

} // namespace

/*
 * structures
 */
TEST(MeshSolidFront, SetUpSkipsDegenerateTriangles) {
	// a square of two triangles plus one whose corners 4 and 0 weld
	Shape shape;
	shape.positions = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 0 } };
	shape.indices = { 0, 1, 2, 2, 3, 0, 4, 0, 1 };
	MeshGeometrySolid solid;
	MeshGeometry src, dest;
	setUp(solid, src, dest, shape);
	ASSERT_EQ(solid.positions.size(), 4u);
	ASSERT_EQ(solid.triangles.size(), 2u);
	uint32_t listed = 0;
	for(uint32_t i = 0; i < solid.positions.size(); i++) {
		const MeshGeometrySolid::Position &p = solid.positions[i];
		EXPECT_EQ(p.flags, (uint32_t)MeshGeometrySolid::FlagSurface);
		for(uint32_t t : p.triangles) {
			ASSERT_LT(t, 2u);
			const uint32_t *c = solid.triangles[t].positions;
			EXPECT_TRUE(c[0] == i || c[1] == i || c[2] == i);
			listed++;
		}
	}
	EXPECT_EQ(listed, 6u);
	// the surface copy keeps every entry, on welded numbers
	ASSERT_EQ(dest.getNumIndices(), 1u);
	const MeshIndices *surface = dest.getIndices(0);
	EXPECT_EQ(surface->getSize(), 9u);
	EXPECT_EQ(surface->get(6), surface->get(7));
	EXPECT_EQ(surface->getFormat(), FormatRu32);
	EXPECT_EQ(surface->getName(), "positions");
}

TEST(MeshSolidFront, SegmentAgainstTriangle) {
	const Vector3f v0(0, 0, 0), v1(2, 0, 0), v2(0, 2, 0);
	const Vector3f normal = cross(v1 - v0, v2 - v0);
	static const struct {
		const char *name;
		Vector3f position, direction;
		bool hit;
	} cases[] = {
		{ "through the inside", { 0.5f, 0.5f, 1.0f }, { 0, 0, -2 }, true },
		{ "from below", { 0.5f, 0.5f, -1.0f }, { 0, 0, 2 }, true },
		{ "ends on the triangle", { 0.5f, 0.5f, 1.0f }, { 0, 0, -1 }, false },
		{ "starts on the triangle", { 0.5f, 0.5f, 0.0f }, { 0, 0, 1 }, false },
		{ "crosses an edge", { 1.0f, 0.0f, 1.0f }, { 0, 0, -2 }, false },
		{ "crosses a corner", { 0.0f, 0.0f, 1.0f }, { 0, 0, -2 }, false },
		{ "passes outside", { 1.5f, 1.5f, 1.0f }, { 0, 0, -2 }, false },
		{ "parallel in the plane", { -1.0f, 0.5f, 0.0f }, { 3, 0, 0 }, false },
		{ "stops short", { 0.5f, 0.5f, 1.0f }, { 0, 0, -0.5f }, false },
	};
	for(const auto &test : cases) {
		EXPECT_EQ(MeshGeometrySolid::get_intersection(v0, v1, v2, normal, test.position, test.direction), test.hit) << test.name;
	}
}

TEST(MeshSolidFront, TetrahedraAndFaces) {
	MeshGeometrySolid solid;
	uint32_t a = addPosition(solid, { 0, 0, 0 }, MeshGeometrySolid::FlagSurface);
	uint32_t b = addPosition(solid, { 1, 0, 0 }, MeshGeometrySolid::FlagSurface);
	uint32_t c = addPosition(solid, { 0, 1, 0 }, MeshGeometrySolid::FlagSurface);
	addTriangle(solid, a, b, c);
	addTriangle(solid, a, c, b);
	// the apex lies below the normal's side, then above it: both come out ordered
	uint32_t t0 = solid.add_tetrahedron(0, Vector3f(0.2f, 0.2f, -1.0f), 1);
	uint32_t t1 = solid.add_tetrahedron(1, Vector3f(0.2f, 0.2f, 1.0f), 1);
	ASSERT_EQ(t0, 0u);
	ASSERT_EQ(t1, 1u);
	for(const MeshGeometrySolid::Tetrahedron &t : solid.tetrahedrons) {
		const Vector3f &p0 = solid.positions[t.positions[0]].position, &p1 = solid.positions[t.positions[1]].position;
		const Vector3f &p2 = solid.positions[t.positions[2]].position, &p3 = solid.positions[t.positions[3]].position;
		EXPECT_GT(Tetrahedron::volume(p0, p1, p2, p3), 0.0f);
		EXPECT_NEAR(length(t.center - p3), t.radius, 1e-5f);
		EXPECT_EQ(t.flags, (uint32_t)MeshGeometrySolid::FlagSurface);
	}
	EXPECT_EQ(solid.tetrahedrons[0].positions[1], b);
	EXPECT_EQ(solid.tetrahedrons[1].positions[1], c) << "the other apex side swaps the second and third corner";
	EXPECT_EQ(solid.triangles.size(), 8u);
	EXPECT_EQ(solid.positions[3].flags, 0u);

	// the same four positions again: the first tetrahedron, nothing added
	uint32_t apex = solid.tetrahedrons[0].positions[3];
	EXPECT_EQ(solid.add_tetrahedron(0, apex, 2), 0u);
	EXPECT_EQ(solid.tetrahedrons.size(), 2u);
	EXPECT_EQ(solid.triangles[0].tetrahedrons.size(), 1u);
	EXPECT_EQ(solid.find_tetrahedron(apex, c, a, b), 0u);
	EXPECT_EQ(solid.find_tetrahedron(a, b, c, 4), 1u);

	// an existing face takes the new tetrahedron and closes
	uint32_t face = solid.find_triangle(apex, b, a);
	ASSERT_NE(face, Maxu32);
	EXPECT_EQ(solid.add_triangle(b, apex, a, 7, 5), face);
	EXPECT_EQ(solid.triangles.size(), 8u);
	EXPECT_EQ(solid.triangles[face].tetrahedrons.size(), 2u);
	EXPECT_EQ(solid.triangles[face].iteration, 5u);
	EXPECT_EQ(solid.find_triangle(a, c, 4), solid.tetrahedrons[1].triangles[1]);
	EXPECT_EQ(solid.find_triangle(apex, 4, a), Maxu32);
}

TEST(MeshSolidFront, TakenOutAndPutBack) {
	// two tetrahedra on the halves of a cube side, sharing the face through their common apex
	MeshGeometrySolid solid;
	MeshGeometry src("src"), dest("dest");
	setUp(solid, src, dest, NorvaneTest::makeCube(1));
	uint32_t t0 = solid.add_tetrahedron(0, Vector3f(0.0f), 1);
	uint32_t apex = solid.tetrahedrons[t0].positions[3];
	uint32_t t1 = solid.add_tetrahedron(1, apex, 1);
	ASSERT_NE(t0, t1);
	// the state of the front: which faces are open, how many tetrahedra every face and position has
	auto state = [&]() {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < solid.triangles.size(); i++) ret.push_back(solid.triangles[i].tetrahedrons.size() * 2 + (solid.is_front(i) ? 1 : 0));
		for(const MeshGeometrySolid::Position &p : solid.positions) ret.push_back(p.tetrahedrons.size());
		return ret;
	};
	// an open inside face has its tetrahedron off its open side
	auto oriented = [&]() {
		for(uint32_t i = solid.num_surface_triangles; i < solid.triangles.size(); i++) {
			const MeshGeometrySolid::Triangle &f = solid.triangles[i];
			if(!solid.is_front(i)) continue;
			for(uint32_t c : solid.tetrahedrons[f.tetrahedrons[0]].positions) {
				if(c == f.positions[0] || c == f.positions[1] || c == f.positions[2]) continue;
				if(MeshSolidPredicates::orientation(solid.positions[f.positions[0]].position, solid.positions[f.positions[1]].position, solid.positions[f.positions[2]].position, solid.positions[c].position) >= 0) return false;
			}
		}
		return true;
	};
	std::vector<uint32_t> before = state();
	ASSERT_TRUE(oriented());
	uint32_t shared = solid.find_triangle(solid.triangles[0].positions[0], solid.triangles[0].positions[2], apex);
	if(solid.triangles[shared].tetrahedrons.size() != 2) shared = solid.find_triangle(solid.triangles[0].positions[0], solid.triangles[0].positions[1], apex);
	if(solid.triangles[shared].tetrahedrons.size() != 2) shared = solid.find_triangle(solid.triangles[0].positions[1], solid.triangles[0].positions[2], apex);
	ASSERT_EQ(solid.triangles[shared].tetrahedrons.size(), 2u);

	// out: its surface face and the shared face open again, its other two faces bound nothing
	solid.remove_tetrahedron(t0, 2);
	EXPECT_TRUE(solid.is_front(0));
	EXPECT_TRUE(solid.is_front(shared));
	EXPECT_TRUE(oriented()) << "the shared face turns towards the tetrahedron it keeps";
	EXPECT_NEAR(solid.removed_volume, std::fabs(solid.tetrahedrons[t0].volume), 1e-6);
	uint32_t inside = 0;
	for(uint32_t face : solid.tetrahedrons[t0].triangles) inside += (solid.triangles[face].tetrahedrons.size() == 0 && !solid.is_front(face)) ? 1 : 0;
	EXPECT_EQ(inside, 2u);

	// back: the same front, faces and positions as before
	solid.restore_tetrahedron(t0, 2);
	EXPECT_EQ(state(), before);
	EXPECT_TRUE(oriented());
	EXPECT_NEAR(solid.removed_volume, 0.0, 1e-9);
	EXPECT_NE(solid.tetrahedrons[t0].iteration, Maxu32);
}

TEST(MeshSolidFront, CandidateAgainstTheFront) {
	// the base p0 p1 p2 opens towards -z; its neighbour across p1 p2 folds down
	// to p3; a wall triangle lies across the candidate's path
	MeshGeometrySolid solid;
	uint32_t p0 = addPosition(solid, { 0, 0, 0 });
	uint32_t p1 = addPosition(solid, { 2, 0, 0 });
	uint32_t p2 = addPosition(solid, { 0, 2, 0 });
	uint32_t p3 = addPosition(solid, { 2, 2, -1 });
	addTriangle(solid, p0, p1, p2);
	addTriangle(solid, p2, p1, p3);
	uint32_t w0 = addPosition(solid, { -1, -1, -0.5f });
	uint32_t w1 = addPosition(solid, { 3, -1, -0.5f });
	uint32_t w2 = addPosition(solid, { -1, 3, -0.5f });
	static const struct {
		const char *name;
		Vector3f apex;
		bool wall;
		bool hit;
	} cases[] = {
		{ "free space", { 0.5f, 0.5f, -0.4f }, true, false },
		{ "through the wall", { 0.5f, 0.5f, -1.0f }, true, true },
		// touching only, but the solid would not share the wall's faces there
		{ "on the wall", { 0.5f, 0.5f, -0.5f }, true, true },
		{ "no wall", { 0.5f, 0.5f, -1.0f }, false, false },
		{ "behind the base", { 0.5f, 0.5f, 1.0f }, false, true },
		{ "in the base's plane", { 0.5f, 0.5f, 0.0f }, false, true },
		{ "below the volume floor", { 0.5f, 0.5f, -1e-4f }, false, true },
	};
	for(const auto &test : cases) {
		solid.triangles.resize(2);
		for(uint32_t p : { w0, w1, w2 }) solid.positions[p].triangles.clear();
		if(test.wall) addTriangle(solid, w0, w1, w2);
		EXPECT_EQ(solid.get_intersection(0, test.apex, Maxu32), test.hit) << test.name;
	}
	// the neighbour's far corner as apex: the side face p1 p2 p3 is the
	// neighbour itself, open towards p0, so nothing collides
	solid.triangles.resize(2);
	EXPECT_FALSE(solid.get_intersection(0, solid.positions[p3].position, p3));
	// a point beyond the neighbour: the neighbour cuts the candidate
	EXPECT_TRUE(solid.get_intersection(0, Vector3f(2.2f, 2.2f, -0.1f), Maxu32));
	// a neighbour that bounds a tetrahedron on p0's side is no longer open towards it
	solid.triangles[1].tetrahedrons.append(0);
	MeshGeometrySolid::Tetrahedron &t = solid.tetrahedrons.append();
	t.positions[0] = p2;
	t.positions[1] = p1;
	t.positions[2] = p3;
	t.positions[3] = addPosition(solid, { 0.5f, 0.5f, -0.5f });
	EXPECT_TRUE(solid.get_intersection(0, solid.positions[p3].position, p3));
}

TEST(MeshSolidFront, RadiusQueryListsEachPositionOnce) {
	MeshGeometrySolid solid;
	MeshGeometry src, dest;
	// 600 triangles over cells of about their edge length
	setUp(solid, src, dest, NorvaneTest::makeGrid(15, 20));
	solid.create_grid();
	EXPECT_GT(solid.grid_size[0] * solid.grid_size[1], 100u);
	EXPECT_EQ(solid.grid_size[2], 1u);
	Array<uint32_t> indices;
	indices.append(Maxu32);
	uint32_t num = solid.get_intersection(Vector3f(0.5f, 0.5f, 0.0f), 0.2f, indices);
	ASSERT_EQ(num, indices.size());
	std::set<uint32_t> seen;
	uint32_t expected = 0;
	for(uint32_t i = 0; i < solid.positions.size(); i++) {
		if(length(solid.positions[i].position - Vector3f(0.5f, 0.5f, 0.0f)) <= 0.2f) expected++;
	}
	EXPECT_EQ(indices[0], Maxu32) << "the query appends";
	for(uint32_t i = 1; i < num; i++) EXPECT_TRUE(seen.insert(indices[i]).second) << "position " << indices[i] << " twice";
	EXPECT_EQ(seen.size(), expected);
	EXPECT_GT(expected, 10u);

	// stepping the counter back lets a second query skip what the first found
	uint32_t first = indices.size();
	solid.intersection--;
	solid.get_intersection(Vector3f(0.55f, 0.5f, 0.0f), 0.2f, indices);
	for(uint32_t i = first; i < indices.size(); i++) EXPECT_TRUE(seen.insert(indices[i]).second);

	// a position added later is found, one outside the grid's box in a border cell
	uint32_t inside = addPosition(solid, Vector3f(0.51f, 0.5f, 0.01f));
	uint32_t outside = addPosition(solid, Vector3f(-0.05f, 0.5f, -0.02f));
	solid.add_tetrahedron(0, inside, 1);
	solid.add_tetrahedron(1, outside, 1);
	indices.clear();
	solid.get_intersection(Vector3f(0.5f, 0.5f, 0.0f), 0.05f, indices);
	EXPECT_NE(indices.findIndex(inside), Maxu32);
	indices.clear();
	solid.get_intersection(Vector3f(-0.05f, 0.5f, -0.02f), 0.01f, indices);
	EXPECT_EQ(indices.size(), 1u);
	EXPECT_NE(indices.findIndex(outside), Maxu32);
}

TEST(MeshSolidFront, ClosedTrianglesLeaveTheGrid) {
	// eight copies of a wall across the candidate's path in the same cells,
	// all closed but the last: the lists drop the closed ones as they are
	// met and must still reach the open one behind them
	MeshGeometrySolid solid;
	uint32_t p0 = addPosition(solid, { 0, 0, 0 });
	uint32_t p1 = addPosition(solid, { 2, 0, 0 });
	uint32_t p2 = addPosition(solid, { 0, 2, 0 });
	uint32_t w0 = addPosition(solid, { -1, -1, -0.5f });
	uint32_t w1 = addPosition(solid, { 3, -1, -0.5f });
	uint32_t w2 = addPosition(solid, { -1, 3, -0.5f });
	addTriangle(solid, p0, p1, p2);
	for(uint32_t i = 0; i < 8; i++) addTriangle(solid, w0, w1, w2);
	solid.create_grid();
	for(uint32_t i = 1; i < 8; i++) solid.triangles[i].flags = MeshGeometrySolid::FlagInside;
	const Vector3f through(0.5f, 0.5f, -1.0f);
	EXPECT_TRUE(solid.get_intersection(0, through, Maxu32));
	EXPECT_TRUE(solid.get_intersection(0, through, Maxu32)) << "after the closed ones left";
	EXPECT_FALSE(solid.get_intersection(0, Vector3f(0.5f, 0.5f, -0.4f), Maxu32));
	solid.triangles.back().flags = MeshGeometrySolid::FlagInside;
	EXPECT_FALSE(solid.get_intersection(0, through, Maxu32));
}

TEST(MeshSolidFront, GridAnswersAsTheFullScan) {
	// the same front with and without the grid: every face of a sphere gets a
	// tetrahedron on a point near the centre, and every other one a second that
	// closes its neighbour's side face; the cells then hold more triangles and
	// positions than their own slots, and closed triangles leave them as the
	// collision tests meet them
	MeshGeometrySolid grid, scan;
	MeshGeometry src, grid_dest, scan_dest;
	NorvaneTest::makeSphere(10, 10).build(src);
	const MeshAttribute *attribute = src.getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_TRUE(grid.create(&grid_dest, attribute));
	ASSERT_TRUE(scan.create(&scan_dest, attribute));
	grid.create_grid();
	for(MeshGeometrySolid *solid : { &grid, &scan }) {
		uint32_t num_surface = solid->num_surface_triangles;
		for(uint32_t i = 0; i < num_surface; i++) {
			const uint32_t *c = solid->triangles[i].positions;
			Vector3f center = (solid->positions[c[0]].position + solid->positions[c[1]].position + solid->positions[c[2]].position) * (0.3f / 3.0f);
			solid->add_tetrahedron(i, center, 1);
		}
		Array<uint32_t> edge;
		for(uint32_t i = 0; i < num_surface; i += 2) {
			const MeshGeometrySolid::Tetrahedron &t = solid->tetrahedrons[i];
			uint32_t face = t.triangles[1];
			const uint32_t *c = solid->triangles[face].positions;
			solid->get_edge_triangles(c[0], c[1], edge);
			for(uint32_t j : edge) {
				if(j >= num_surface || j == t.triangles[0]) continue;
				solid->add_tetrahedron(face, solid->tetrahedrons[solid->triangles[j].tetrahedrons[0]].positions[3], 2);
				break;
			}
		}
	}
	ASSERT_EQ(grid.triangles.size(), scan.triangles.size());
	ASSERT_EQ(grid.tetrahedrons.size(), scan.tetrahedrons.size());
	EXPECT_GT(grid.grid_chunks.size(), 0u) << "triangles overflow their cells";
	EXPECT_GT(grid.grid_point_chunks.size(), 0u) << "positions overflow their cells";

	// candidates on every open face: points along its axis and existing positions
	uint32_t hits = 0, misses = 0;
	for(uint32_t face = 0; face < grid.triangles.size(); face++) {
		if(!grid.is_front(face)) continue;
		const uint32_t *c = grid.triangles[face].positions;
		Vector3f center = (grid.positions[c[0]].position + grid.positions[c[1]].position + grid.positions[c[2]].position) / 3.0f;
		Vector3f normal = normalize(grid.triangles[face].normal);
		for(float depth : { -0.3f, -0.1f, -0.02f, 0.05f }) {
			bool expected = scan.get_intersection(face, center + normal * depth, Maxu32);
			ASSERT_EQ(grid.get_intersection(face, center + normal * depth, Maxu32), expected) << face << " " << depth;
			(expected ? hits : misses)++;
		}
		for(uint32_t q = face % 7; q < grid.positions.size(); q += 61) {
			if(q == c[0] || q == c[1] || q == c[2]) continue;
			bool expected = scan.get_intersection(face, scan.positions[q].position, q);
			ASSERT_EQ(grid.get_intersection(face, grid.positions[q].position, q), expected) << face << " " << q;
		}
	}
	EXPECT_GT(hits, 50u);
	EXPECT_GT(misses, 50u);

	// radius queries: the same positions, each once
	for(uint32_t p = 0; p < grid.positions.size(); p += 7) {
		for(float radius : { 0.05f, 0.3f }) {
			Array<uint32_t> grid_found, scan_found;
			grid.get_intersection(grid.positions[p].position, radius, grid_found);
			scan.get_intersection(scan.positions[p].position, radius, scan_found);
			std::vector<uint32_t> a(grid_found.get(), grid_found.get() + grid_found.size()), b(scan_found.get(), scan_found.get() + scan_found.size());
			std::sort(a.begin(), a.end());
			std::sort(b.begin(), b.end());
			ASSERT_EQ(a, b) << p << " " << radius;
		}
	}
}

TEST(MeshSolidFront, NeighbourSearchOverALongFront) {
	// a strip of 100,000 triangles without tetrahedra: the search walks all of it
	MeshGeometrySolid solid;
	MeshGeometry src, dest;
	setUp(solid, src, dest, NorvaneTest::makeStrip(50000));
	ASSERT_EQ(solid.triangles.size(), 100000u);
	uint32_t start = solid.triangles[0].positions[0];
	EXPECT_EQ(solid.get_position(start, 1024), start);
	// a tetrahedron at the far end is found from the other end
	uint32_t last = solid.triangles.size() - 1;
	uint32_t t = solid.add_tetrahedron(last, Vector3f(0.0f, 0.0f, 5.0f), 1);
	uint32_t found = solid.get_position(start, 1025);
	ASSERT_NE(found, start);
	EXPECT_GT(solid.positions[found].tetrahedrons.size(), 0u);
	const uint32_t *c = solid.tetrahedrons[t].positions;
	EXPECT_TRUE(found == c[0] || found == c[1] || found == c[2] || found == c[3]);
	// a position with a tetrahedron next to it gives that neighbour at once
	uint32_t near = solid.get_position(solid.triangles[last].positions[0], 1026);
	EXPECT_NE(near, solid.triangles[last].positions[0]);
	EXPECT_GT(solid.positions[near].tetrahedrons.size(), 0u);
}

/*
 * generation
 */
TEST(MeshSolid, ClosedShapes) {
	static const struct {
		const char *name;
		Shape shape;
		float ratio, threshold;
	} cases[] = {
		{ "cube", NorvaneTest::makeCube(2), 1.0f, 0.9f },
		// coarse shapes: few triangles, fronts that meet after a step or two
		// new points along the axes land on the faces of the box
		{ "cube of 12 triangles", NorvaneTest::makeCube(1), 1.0f, 0.9f },
		{ "thin box", makeBox(1, Vector3f(1.0f, 1.0f, 0.1f)), 1.0f, 0.9f },
		{ "octahedron", makeOctahedron(), 1.0f, 0.9f },
		{ "coarse sphere", NorvaneTest::makeSphere(4, 6), 1.0f, 0.9f },
		{ "quadrilateral cube", NorvaneTest::makeQuadCube(2), 1.0f, 0.9f },
		{ "sphere", NorvaneTest::makeSphere(8, 8), 1.0f, 0.9f },
		{ "torus", NorvaneTest::makeTorus(24, 10), 1.0f, 0.9f },
		{ "high apex", NorvaneTest::makeSphere(8, 8), 1.5f, 0.8f },
		{ "no emptiness test", NorvaneTest::makeSphere(12, 12), 1.0f, 0.0f },
		// fronts that meet inside leave pockets, some of them flat
		{ "finer sphere", NorvaneTest::makeSphere(16, 16), 1.0f, 0.9f },
		{ "sphere of 6 by 8", NorvaneTest::makeSphere(6, 8), 1.0f, 0.9f },
		{ "torus of 10 by 6", NorvaneTest::makeTorus(10, 6), 1.0f, 0.9f },
		{ "divided thin box", makeBox(2, Vector3f(1.0f, 1.0f, 0.1f)), 1.0f, 0.9f },
		// fronts from both sides of a flat or uneven inside meet face to face
		// and creep along the gap unless the whole pocket is filled at once
		{ "ellipsoid", scaled(NorvaneTest::makeSphere(16, 20), Vector3f(1.0f, 0.5f, 0.25f)), 1.0f, 0.9f },
		{ "flat disc", scaled(NorvaneTest::makeSphere(16, 20), Vector3f(1.0f, 1.0f, 0.1f)), 1.0f, 0.9f },
		{ "rock", NorvaneTest::makeRock(16, 20), 1.0f, 0.9f },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry dest("dest");
		if(!makeSolid(dest, test.shape, test.ratio, test.threshold)) { ADD_FAILURE() << "not solid"; continue; }
		ASSERT_EQ(dest.getNumAttributes(), 1u);
		ASSERT_EQ(dest.getNumIndices(), 2u);
		const MeshAttribute *attribute = dest.getAttribute(0);
		EXPECT_EQ(attribute->getName(), "position");
		EXPECT_EQ(attribute->getFormat(), FormatRGBf32);
		const MeshIndices *volume = dest.getIndices(0);
		EXPECT_EQ(attribute->getIndices(), volume);
		EXPECT_EQ(volume->getType(), MeshIndices::TypeTetrahedron);
		EXPECT_EQ(volume->getFormat(), FormatRu16);
		EXPECT_EQ(volume->getName(), "positions");
		EXPECT_TRUE(dest.validate());
		Solid solid(dest);
		ASSERT_GT(solid.tetrahedrons.size(), 0u);

		// every tetrahedron on existing values, ordered to a non-negative volume, sorted by sum
		uint32_t last_sum = 0;
		for(const auto &t : solid.tetrahedrons) {
			for(uint32_t k = 0; k < 4; k++) ASSERT_LT(t[k], solid.positions.size());
			EXPECT_GE(Tetrahedron::volume(solid.positions[t[0]], solid.positions[t[1]], solid.positions[t[2]], solid.positions[t[3]]), 0.0f);
			uint32_t sum = t[0] + t[1] + t[2] + t[3];
			EXPECT_GE(sum, last_sum);
			last_sum = sum;
		}

		// the surface keeps its primitive type; the tetrahedra tile its inside:
		// no open face off the surface, none uncovered, none overlapping or flat
		ASSERT_NE(solid.surface, nullptr);
		EXPECT_EQ(solid.surface->getType(), (test.shape.quadrilaterals) ? MeshIndices::TypeQuadrilateral : MeshIndices::TypeTriangle);
		EXPECT_EQ(solid.surface->getSize(), test.shape.indices.size());
		NorvaneTest::Tiling tiling = NorvaneTest::getTiling(solid);
		EXPECT_EQ(tiling.open, 0u);
		EXPECT_EQ(tiling.uncovered, 0u);
		EXPECT_EQ(tiling.overlapping, 0u);
		EXPECT_EQ(tiling.flat, 0u);
		double enclosed = NorvaneTest::enclosedVolume(test.shape);
		EXPECT_NEAR(solid.volume() / enclosed, 1.0, 1e-6);
		BoundBoxf box;
		for(const Vector3f &p : test.shape.positions) box.expand(p);
		for(const Vector3f &p : solid.positions) EXPECT_TRUE(box.inside(p));
		EXPECT_EQ(dest.getBoundBox().min, box.min);
	}
}

TEST(MeshSolid, SurfaceIndicesFollowTheWelding) {
	// every sphere corner of the surface output points at the same place as its source corner
	Shape shape = NorvaneTest::makeSphere(8, 8);
	MeshGeometry dest("dest");
	ASSERT_TRUE(makeSolid(dest, shape));
	Solid solid(dest);
	ASSERT_NE(solid.surface, nullptr);
	uint32_t moved = 0;
	for(uint32_t i = 0; i < solid.surface->getSize(); i++) {
		uint32_t value = solid.surface->get(i);
		ASSERT_LT(value, solid.positions.size());
		if(solid.positions[value] != shape.positions[shape.indices[i]]) moved++;
	}
	// only surface positions without any tetrahedron are redirected
	EXPECT_LE(moved * 20, solid.surface->getSize());
	// the tail of the attribute behind the distinct values is zero
	std::set<uint32_t> used;
	for(const auto &t : solid.tetrahedrons) used.insert(t.begin(), t.end());
	for(uint32_t i = *used.rbegin() + 1; i < solid.positions.size(); i++) EXPECT_EQ(solid.positions[i], Vector3f(0.0f));
}

TEST(MeshSolid, SurfacesThatCannotClose) {
	// open, inside-out, self-intersecting and broken surfaces end quickly with
	// the error, no partial solid
	// a soup of crossing, repeated and welded triangles, whose front once doubled every generation
	Shape soup;
	soup.positions = { { 4, 0, 0 }, { -4, 0, 0 }, { 8, 4, 0 }, { 0, -4, 0 }, { 0, 0, 4 }, { 0, 0, -4 } };
	soup.indices = { 0, 4, 2, 2, 4, 1, 5, 1, 0, 5, 3, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5 };
	Shape holed = NorvaneTest::makeCube(2);
	holed.indices.resize(holed.indices.size() - 6);
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	Shape bad_nan = NorvaneTest::makeSphere(8, 8), bad_inf = NorvaneTest::makeSphere(8, 8);
	bad_nan.positions[10].x = nan;
	bad_inf.positions[20] = Pelk::Vector3f(inf);
	const struct {
		const char *name;
		Shape shape;
		float ratio;
	} cases[] = {
		{ "soup", soup, 1.25f },
		{ "flat grid", NorvaneTest::makeGrid(4, 4), 1.0f },
		{ "bumpy grid", NorvaneTest::makeGrid(6, 6, false, 0.3f), 1.0f },
		{ "strip", NorvaneTest::makeStrip(12), 1.0f },
		{ "cube without a side", holed, 1.0f },
		{ "inside-out sphere", NorvaneTest::flipped(NorvaneTest::makeSphere(8, 8)), 1.0f },
		{ "sphere with a NaN corner", bad_nan, 1.0f },
		{ "sphere with an infinite corner", bad_inf, 1.0f },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry dest("dest");
		LogLines log;
		EXPECT_FALSE(makeSolid(dest, test.shape, test.ratio));
		EXPECT_EQ(log.text(), "MeshSolid::create(): can't close front\n");
		EXPECT_EQ(dest.getNumAttributes(), 0u);
		EXPECT_EQ(dest.getNumIndices(), 1u);
	}
}

TEST(MeshSolid, ProgressAndCancellation) {
	Shape shape = NorvaneTest::makeSphere(8, 8);
	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	MeshGeometry dest("dest");
	ASSERT_TRUE(makeSolid(dest, shape, 1.0f, 0.9f, &func));
	ASSERT_GE(seen.size(), 2u);
	for(size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);
	EXPECT_EQ(seen.back(), 100u);

	// a refusal on the first report: false, only the surface indices remain
	uint32_t calls = 0;
	Callback refuse([&](uint32_t) { calls++; return false; });
	MeshGeometry refused("refused");
	EXPECT_FALSE(makeSolid(refused, shape, 1.0f, 0.9f, &refuse));
	EXPECT_EQ(calls, 1u);
	EXPECT_EQ(refused.getNumAttributes(), 0u);
	ASSERT_EQ(refused.getNumIndices(), 1u);
	EXPECT_EQ(refused.getIndices(0)->getType(), MeshIndices::TypeTriangle);
}

TEST(MeshSolid, ValidationMessages) {
	auto sphere = [](MeshGeometry &geometry) { NorvaneTest::makeSphere(4, 6).build(geometry); };
	static const struct {
		const char *name;
		void (*make)(MeshGeometry &geometry);
		uint32_t position;
		const char *line;
	} cases[] = {
		{ "no attribute", [](MeshGeometry &) {}, Maxu32, "MeshGeometrySolid::create(): can't find position attribute\n" },
		{ "attribute number", [](MeshGeometry &g) { NorvaneTest::makeSphere(4, 6).build(g); }, 5, "MeshGeometrySolid::create(): can't find position attribute\n" },
		{ "format", [](MeshGeometry &g) {
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBAf32, 3, "position", 0), new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3));
		}, Maxu32, "MeshGeometrySolid::create(): unsupported position attribute format RGBAf32\n" },
		{ "no indices", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, "position", 0)); }, Maxu32, "MeshGeometrySolid::create(): position indices is null\n" },
		{ "lines", [](MeshGeometry &g) {
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, "position", 0), new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2));
		}, Maxu32, "MeshGeometrySolid::create(): unsupported position indices type Line\n" },
		{ "index beyond the positions", [](MeshGeometry &g) {
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3);
			indices->set(0, 0, 1, 9);
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, "position", 0), indices);
		}, Maxu32, "MeshGeometrySolid::create(): invalid position index 9\nMeshGeometrySolid::create(): can't create triangles\n" },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry src("src"), dest("dest");
		test.make(src);
		LogLines log;
		EXPECT_FALSE(MeshSolid::create(&dest, &src, 1.0f, 0.9f, nullptr, test.position));
		EXPECT_EQ(log.text(), test.line);
		EXPECT_EQ(dest.getNumIndices(), 0u);
		EXPECT_EQ(dest.getNumAttributes(), 0u);
	}

	// a destination that holds indices already is refused and left as it was
	MeshGeometry src("src"), dest("dest");
	sphere(src);
	dest.addIndices(new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3));
	LogLines log;
	EXPECT_FALSE(MeshSolid::create(&dest, &src, 1.0f, 0.9f));
	EXPECT_EQ(log.text(), "MeshGeometrySolid::create(): can't create triangles\n");
	EXPECT_EQ(dest.getNumIndices(), 1u);
}

TEST(MeshSolid, ReusedForAnotherGeometry) {
	// one object serves two geometries in turn with the results of fresh ones
	MeshGeometry cube_src("cube"), sphere_src("sphere");
	NorvaneTest::makeCube(2).build(cube_src);
	NorvaneTest::makeSphere(8, 8).build(sphere_src);
	MeshGeometrySolid reused;
	MeshGeometry a("a"), b("b"), fresh("fresh");
	ASSERT_TRUE(reused.create(&a, &cube_src, 1.0f, 0.9f, nullptr, Maxu32));
	ASSERT_TRUE(reused.create(&b, &sphere_src, 1.0f, 0.9f, nullptr, Maxu32));
	ASSERT_TRUE(MeshSolid::create(&fresh, &sphere_src, 1.0f, 0.9f));
	EXPECT_EQ(b.getIndices(0)->compare(fresh.getIndices(0)), 0);
	EXPECT_EQ(b.getAttribute(0)->compare(fresh.getAttribute(0)), 0);
}

