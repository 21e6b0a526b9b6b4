// One subdivision step: Loop's weights, the Loop and Catmull-Clark rules on
// small surfaces whose new points are known, creases and boundaries, the
// crease edges written out, refusals with their lines, bad crease lists and
// indices, carried attributes and materials, index formats and the counts
// projected before a step.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshOptimizer.h>
#include <geometry/PelkMeshRefine.h>
#include <math/PelkColor.h>
#include <math/PelkFloat.h>

#include "MeshReduceShapes.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTest::Shape;

namespace {

	const MeshAttribute *positionsOf(const MeshGeometry &geometry) {
		// Set 0 is the one the step looks up by itself when no attribute is named, so source and
		// result can both be read through this helper.
		return geometry.getAttribute(MeshAttribute::TypePosition, 0);
	}

	/// the new point of a source position, found through the step's topology
	Vector3f vertexPoint(const MeshSubdiv &subdiv, const MeshGeometry &dest, const Vector3f &p) {
		// The search compares coordinates exactly, so the point passed in must be the source value
		// and not a computed one. It reads the element records, which means the subdivision must
		// have kept them and must last have been run for this destination.
		for(const MeshSubdiv::Position &position : subdiv.positions) {
			if(position.position == p) return positionsOf(dest)->get<Vector3f>(position.index);
		}
		ADD_FAILURE() << "no position " << p.x << " " << p.y << " " << p.z;
		// A missing point is recorded as a failure and zero is returned, so the test carries on
		// and may report a second mismatch from that value.
		return Vector3f::zero;
	}

	Vector3f edgePoint(const MeshSubdiv &subdiv, const MeshGeometry &dest, const Vector3f &a, const Vector3f &b) {
		for(const MeshSubdiv::Edge &edge : subdiv.edges) {
			const Vector3f &p0 = edge.positions[0]->position, &p1 = edge.positions[1]->position;
			// The ends match in either order, since the stored order follows the welded numbering
			// and not the direction in which a caller names the edge.
			if((p0 == a && p1 == b) || (p0 == b && p1 == a)) return positionsOf(dest)->get<Vector3f>(edge.index);
		}
		ADD_FAILURE() << "no edge";
		return Vector3f::zero;
	}

	void expectNear(const Vector3f &a, const Vector3f &b, float tolerance = 1e-6f) {
		EXPECT_NEAR(a.x, b.x, tolerance);
		EXPECT_NEAR(a.y, b.y, tolerance);
		EXPECT_NEAR(a.z, b.z, tolerance);
	}

	/// a crease attribute of weights on pairs of position numbers
	void addCreases(MeshGeometry &geometry, const std::vector<std::pair<uint32_t, uint32_t>> &pairs, const std::vector<float> &weights, const char *name = "creases") {
		// The attribute is sized by the weights and the index list by the pairs, independently.
		// Passing more weights than pairs is how the tests build a crease list that is too short.
		MeshAttribute *crease = new MeshAttribute(MeshAttribute::TypeCrease, FormatRf32, (uint32_t)weights.size(), name, 0);
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeEdge, FormatRu32, (uint32_t)pairs.size() * 2, "crease edges");
		for(uint32_t i = 0; i < weights.size(); i++) crease->set(i, weights[i]);
		// One call writes two neighbouring entries, so pair i takes entries 2i and 2i + 1.
		for(uint32_t i = 0; i < pairs.size(); i++) indices->set(i * 2, pairs[i].first, pairs[i].second);
		geometry.addAttribute(crease, indices);
	}

	/// regular octahedron: six valence-4 vertices, top 0, bottom 1, equator 2 to 5
	Shape makeOctahedron() {
		Shape shape;
		shape.positions = { Vector3f(0, 0, 1), Vector3f(0, 0, -1), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(-1, 0, 0), Vector3f(0, -1, 0) };
		for(uint32_t i = 0; i < 4; i++) {
			// The equator wraps: for i = 3 the corners are 5 and 2. Each step adds one triangle to
			// the top and one to the bottom with the equator edge reversed, which keeps both
			// facing outward. That gives 8 triangles and 12 edges, each shared by two triangles.
			uint32_t a = 2 + i, b = 2 + (i + 1) % 4;
			shape.indices.insert(shape.indices.end(), { a, b, 0, b, a, 1 });
		}
		return shape;
	}

	/// cube [-1, 1]^3 of six outward quadrilaterals over eight shared positions
	Shape makeQuadCube() {
		Shape shape;
		shape.quadrilaterals = true;
		// Bits 0, 1 and 2 of the number choose the sign of x, y and z: 5 is binary 101 and gives
		// (1, -1, 1). Flipping one bit therefore moves to the neighbour along one axis, which the
		// expected values of the cube test use.
		for(uint32_t i = 0; i < 8; i++) shape.positions.push_back(Vector3f((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f));
		shape.indices = { 0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5 };
		return shape;
	}

	/// a fan of k triangles around a raised centre (position 0, at z = 1) over a flat rim
	Shape makeFan(uint32_t k) {
		Shape shape;
		shape.positions.push_back(Vector3f(0, 0, 1));
		for(uint32_t i = 0; i < k; i++) {
			float a = 6.2831853f * (float)i / (float)k;
			shape.positions.push_back(Vector3f(std::cos(a), std::sin(a), 0.0f));
		}
		// The last triangle wraps back to rim position 1, so the centre is an interior vertex of
		// valence k while the rim stays an open boundary. For k = 3 the triangles are 0 1 2, 0 2 3
		// and 0 3 1.
		for(uint32_t i = 0; i < k; i++) shape.indices.insert(shape.indices.end(), { 0, 1 + i, 1 + (i + 1) % k });
		return shape;
	}

	uint32_t numPrimitives(const MeshGeometry &geometry) {
		const MeshIndices *indices = positionsOf(geometry)->getIndices();
		// The divisor comes from the index list, so the count holds for triangles and
		// quadrilaterals alike.
		return indices->getSize() / indices->getPrimitiveSize();
	}

} // namespace

/*
 * Loop's weights
 */
TEST(MeshRefineLoop, WeightTable) {
	// exact values of 5/8 - (3/8 + cos(2 pi / k) / 4)^2 where the cosine is simple
	static const struct { uint32_t k; float weight; } exact[] = {
		{ 1, 15.0f / 64.0f }, { 2, 39.0f / 64.0f }, { 3, 0.5625f }, { 4, 31.0f / 64.0f }, { 6, 0.375f },
	};
	// For k = 3 the cosine is -1/2, so the bracket is 3/8 - 1/8 = 1/4 and the weight 5/8 - 1/16 =
	// 0.5625. For k = 4 the cosine is 0 and the weight 40/64 - 9/64 = 31/64.
	for(const auto &test : exact) EXPECT_FLOAT_EQ(MeshSubdiv::get_loop_weight(test.k), test.weight) << test.k;
	// every entry against the formula in double precision
	for(uint32_t k = 1; k < 64; k++) {
		double w = 0.375 + std::cos(2.0 * 3.14159265358979323846 / (double)k) * 0.25;
		// The tolerance leaves room for rounding to single precision, a few units in the last
		// place at this size.
		EXPECT_NEAR(MeshSubdiv::get_loop_weight(k), 0.625 - w * w, 2e-7) << k;
	}
}

// the weight in use: a centre raised to z = 1 over a flat rim drops to 1 - table[k];
// valence 64 and more keeps the position
TEST(MeshRefineLoop, CentreOfValence) {
	// A negative height marks the rows whose expected value is taken from the weight table, where
	// the cosine has no short exact form. No real result is negative, since 1 minus a weight stays
	// above zero.
	static const struct { uint32_t k; float z; } cases[] = {
		{ 3, 1.0f - 0.5625f }, { 4, 1.0f - 31.0f / 64.0f }, { 6, 0.625f }, { 12, -1.0f }, { 63, -1.0f }, { 64, 1.0f }, { 80, 1.0f },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.k);
		MeshGeometry geometry, dest;
		makeFan(test.k).build(geometry);
		MeshSubdiv subdiv;
		// Maxu32 names no attribute and makes the step look up the position attribute of set 0.
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		Vector3f centre = vertexPoint(subdiv, dest, Vector3f(0, 0, 1));
		// The rim lies at z = 0, so the mean of the neighbours has height 0 and the centre keeps 1
		// minus the weight: for valence 4 that is 1 - 31/64 = 33/64.
		float z = (test.z >= 0.0f) ? test.z : 1.0f - MeshSubdiv::get_loop_weight(test.k);
		EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
		EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
		EXPECT_NEAR(centre.z, z, 1e-6f);
	}
}

/*
 * Loop rules
 */
TEST(MeshRefineLoop, ClosedTetrahedron) {
	Shape shape;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1) };
	shape.indices = { 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3 };
	MeshGeometry geometry, dest;
	shape.build(geometry);
	MeshSubdiv subdiv;
	LogLines log;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	EXPECT_TRUE(log.lines.empty());
	// Each of the four corners is joined to the other three, which makes 4 * 3 / 2 = 6 edges and
	// valence 3 everywhere.
	EXPECT_EQ(subdiv.edges.size(), 6u);
	const std::vector<Vector3f> &p = shape.positions;
	Vector3f sum = p[0] + p[1] + p[2] + p[3];
	for(uint32_t i = 0; i < 4; i++) {
		// valence 3: P + (mean of the others - P) * 9/16
		Vector3f others = (sum - p[i]) / 3.0f;
		// For the corner at the origin the mean of the others is (1/3, 1/3, 1/3), and 9/16 of the
		// way there is (3/16, 3/16, 3/16).
		expectNear(vertexPoint(subdiv, dest, p[i]), p[i] + (others - p[i]) * 0.5625f);
		for(uint32_t j = i + 1; j < 4; j++) {
			// (3A + 3B + C + D) / 8, C and D the two other corners
			Vector3f cd = sum - p[i] - p[j];
			// For the edge from the origin to (1, 0, 0) this gives (3/8, 1/8, 1/8): both adjacent
			// triangles pull the point off the line.
			expectNear(edgePoint(subdiv, dest, p[i], p[j]), ((p[i] + p[j]) * 3.0f + cd) / 8.0f);
		}
	}
	// closed without creases: no crease attribute; 4 triangles each
	EXPECT_EQ(dest.findAttribute(MeshAttribute::TypeCrease, 0), Maxu32);
	EXPECT_EQ(numPrimitives(dest), 16u);
	// The 10 new points are 6 edge points and 4 vertex points; triangles get no face points.
	EXPECT_EQ(positionsOf(dest)->getSize(), 10u);
	EXPECT_TRUE(dest.validate());
}

TEST(MeshRefineLoop, OpenSquareBoundary) {
	// two triangles over a bent square: the diagonal 0-2 is the only interior edge
	Shape shape;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0.5f), Vector3f(1, 1, 0), Vector3f(0, 1, 0.25f) };
	shape.indices = { 0, 1, 2, 2, 3, 0 };
	MeshGeometry geometry, dest;
	shape.build(geometry);
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	const std::vector<Vector3f> &p = shape.positions;
	// boundary edge points are midpoints, boundary vertices (A + 6P + B) / 8
	for(uint32_t i = 0; i < 4; i++) {
		// The previous and the next corner around the square are the neighbours along the
		// boundary. Corners 0 and 2 are also joined by the diagonal, but a boundary vertex leaves
		// interior edges out of its rule.
		const Vector3f &a = p[(i + 3) % 4], &b = p[(i + 1) % 4];
		expectNear(edgePoint(subdiv, dest, p[i], b), (p[i] + b) * 0.5f);
		// For corner 0 the sum is p3 + 6 p0 + p1, which gives (0.125, 0.125, 0.09375).
		expectNear(vertexPoint(subdiv, dest, p[i]), (a + p[i] * 6.0f + b) / 8.0f);
	}
	// The diagonal has a triangle on both sides, so it takes the smooth rule with corners 1 and 3
	// opposite: (0.5, 0.5, 0.09375).
	expectNear(edgePoint(subdiv, dest, p[0], p[2]), ((p[0] + p[2]) * 3.0f + p[1] + p[3]) / 8.0f);

	// an open mesh writes its creases: both halves of every edge, then three
	// smooth edges inside every triangle, on position pairs of the new points
	uint32_t index = dest.findAttribute(MeshAttribute::TypeCrease, 0);
	ASSERT_NE(index, Maxu32);
	const MeshAttribute *crease = dest.getAttribute(index);
	const MeshIndices *pairs = crease->getIndices();
	ASSERT_NE(pairs, nullptr);
	// Five edges give ten halves and two triangles give six inner edges: 16 values and, at two
	// indices a value, 32 indices.
	ASSERT_EQ(crease->getSize(), 2u * 5u + 3u * 2u);
	EXPECT_EQ(pairs->getType(), MeshIndices::TypeEdge);
	EXPECT_EQ(pairs->getSize(), crease->getSize() * 2);
	EXPECT_EQ(pairs->getFormat(), positionsOf(dest)->getIndices()->getFormat());
	// The list must be registered with the geometry as well as hang on the attribute.
	EXPECT_TRUE(dest.hasIndices(pairs));
	for(uint32_t i = 0; i < subdiv.edges.size(); i++) {
		const MeshSubdiv::Edge &e = subdiv.edges[i];
		// An edge with a single primitive lies on the boundary and gets weight 1, though the
		// source has no crease attribute. The diagonal has two primitives and stays 0.
		float expected = (e.primitives.size() == 1) ? 1.0f : 0.0f;
		EXPECT_EQ(crease->get<float>(i * 2 + 0), expected);
		EXPECT_EQ(crease->get<float>(i * 2 + 1), expected);
		// Edge i owns values 2i and 2i + 1, so its indices start at 4i. Both halves meet at the
		// edge point: the first runs from the first end to it, the second from it to the other
		// end.
		EXPECT_EQ(pairs->get(i * 4 + 0), e.positions[0]->index);
		EXPECT_EQ(pairs->get(i * 4 + 1), e.index);
		EXPECT_EQ(pairs->get(i * 4 + 2), e.index);
		EXPECT_EQ(pairs->get(i * 4 + 3), e.positions[1]->index);
	}
	for(uint32_t i = 0; i < 2; i++) {
		const MeshSubdiv::Primitive &t = subdiv.primitives[i];
		for(uint32_t k = 0; k < 3; k++) {
			// The ten edge halves come first, so the inner edges start at value 10 with three for
			// each triangle: triangle 1 with k = 2 is value 15. Each joins the points of two
			// neighbouring sides.
			uint32_t value = 10 + i * 3 + k;
			EXPECT_EQ(crease->get<float>(value), 0.0f);
			EXPECT_EQ(pairs->get(value * 2 + 0), t.edges[k]->index);
			EXPECT_EQ(pairs->get(value * 2 + 1), t.edges[(k + 1) % 3]->index);
		}
	}
	EXPECT_TRUE(dest.validate());
}

// four corner triangles and the centre one, in the order of the source
TEST(MeshRefineLoop, PrimitiveOrder) {
	Shape shape;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
	shape.indices = { 0, 1, 2 };
	MeshGeometry geometry, dest;
	shape.build(geometry);
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	const MeshSubdiv::Primitive &t = subdiv.primitives[0];
	uint32_t c[3], e[3];
	for(uint32_t k = 0; k < 3; k++) {
		// Side k runs from corner k to corner k + 1, so corner 0 lies between sides 0 and 2. That
		// is why its triangle is c0, e0, e2, with the winding of the source.
		c[k] = t.positions[k]->index;
		e[k] = t.edges[k]->index;
	}
	const std::vector<uint32_t> expected = { c[0], e[0], e[2], c[1], e[1], e[0], c[2], e[2], e[1], e[0], e[1], e[2] };
	const MeshIndices *indices = positionsOf(dest)->getIndices();
	ASSERT_EQ(indices->getSize(), 12u);
	for(uint32_t i = 0; i < 12; i++) EXPECT_EQ(indices->get(i), expected[i]) << i;
	EXPECT_EQ(indices->getType(), MeshIndices::TypeTriangle);
	EXPECT_EQ(indices->getName(), "positions");
	// triangles: edge points first, then vertex points
	for(uint32_t k = 0; k < 3; k++) EXPECT_LT(e[k], 3u);
}

/*
 * creases on a closed surface: each case against the smooth result of the same surface
 */
TEST(MeshRefineLoop, Creases) {
	Shape shape = makeOctahedron();
	const std::vector<Vector3f> &p = shape.positions;
	// The smooth reference is computed once by the step itself. A crease case can then be stated
	// as a blend between this result and the sharp rule.
	MeshGeometry smooth_source, smooth;
	shape.build(smooth_source);
	MeshSubdiv smooth_subdiv;
	ASSERT_TRUE(smooth_subdiv.refine(&smooth, &smooth_source, Maxu32));
	auto smoothVertex = [&](uint32_t i) { return vertexPoint(smooth_subdiv, smooth, p[i]); };
	auto smoothEdge = [&](uint32_t i, uint32_t j) { return edgePoint(smooth_subdiv, smooth, p[i], p[j]); };
	// The factor is not clamped: a crease weight of 2 has to land beyond the midpoint, as far
	// again from the smooth point.
	auto lerp = [](const Vector3f &a, const Vector3f &b, float t) { return a + (b - a) * t; };

	// A vertex check reads only the first number; the table repeats it as the second. An edge
	// check uses both as the ends of the edge.
	struct Check { bool vertex; uint32_t a, b; Vector3f expected; };
	struct Case {
		const char *name;
		std::vector<std::pair<uint32_t, uint32_t>> pairs;
		std::vector<float> weights;
		std::vector<Check> checks;
		// Tells whether the result should have a crease attribute at all. It is false where no
		// pair puts a weight above zero on an edge of the surface.
		bool written;
	};
	const Vector3f mid_02 = (p[0] + p[2]) * 0.5f;
	// The number of creased edges at a vertex picks its rule: up to one leaves it smooth, two use
	// (A + 6P + B) / 8 along the creases, three or more hold it in place. The mean weight then
	// blends from the smooth point to that rule, so two creases of 0.5 go halfway. Pairs that name
	// no edge, or a position that does not exist, are ignored without a message, unlike a list
	// that is too short.
	const Case cases[] = {
		{ "half crease lands halfway", { { 0, 2 } }, { 0.5f },
			{ { false, 0, 2, lerp(smoothEdge(0, 2), mid_02, 0.5f) }, { true, 0, 0, smoothVertex(0) }, { true, 2, 2, smoothVertex(2) } }, true },
		{ "full crease is the midpoint", { { 2, 0 } }, { 1.0f }, { { false, 0, 2, mid_02 } }, true },
		{ "above 1 extrapolates", { { 0, 2 } }, { 2.0f }, { { false, 0, 2, lerp(smoothEdge(0, 2), mid_02, 2.0f) } }, true },
		{ "equator loop: crease vertices", { { 2, 3 }, { 3, 4 }, { 4, 5 }, { 5, 2 } }, { 1.0f, 1.0f, 1.0f, 1.0f },
			{ { true, 2, 2, (p[5] + p[2] * 6.0f + p[3]) / 8.0f }, { true, 3, 3, (p[2] + p[3] * 6.0f + p[4]) / 8.0f }, { false, 2, 3, (p[2] + p[3]) * 0.5f },
			  { true, 0, 0, smoothVertex(0) } }, true },
		{ "two half creases blend by their mean", { { 2, 3 }, { 2, 5 } }, { 0.5f, 0.5f },
			{ { true, 2, 2, lerp(smoothVertex(2), (p[3] + p[2] * 6.0f + p[5]) / 8.0f, 0.5f) } }, true },
		{ "three full creases keep the vertex", { { 0, 2 }, { 0, 3 }, { 0, 4 } }, { 1.0f, 1.0f, 1.0f }, { { true, 0, 0, p[0] } }, true },
		{ "three half creases", { { 0, 2 }, { 0, 3 }, { 0, 4 } }, { 0.5f, 0.5f, 0.5f }, { { true, 0, 0, lerp(smoothVertex(0), p[0], 0.5f) } }, true },
		{ "one crease leaves its ends smooth", { { 0, 2 } }, { 1.0f }, { { true, 0, 0, smoothVertex(0) }, { true, 2, 2, smoothVertex(2) } }, true },
		{ "pair of no edge", { { 0, 1 } }, { 1.0f }, { { true, 0, 0, smoothVertex(0) }, { true, 1, 1, smoothVertex(1) } }, false },
		{ "pair outside the positions", { { 0, 99 } }, { 1.0f }, { { true, 0, 0, smoothVertex(0) } }, false },
		{ "zero and negative weights", { { 0, 2 }, { 0, 3 } }, { 0.0f, -1.0f }, { { false, 0, 2, smoothEdge(0, 2) }, { false, 0, 3, smoothEdge(0, 3) } }, false },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		shape.build(geometry);
		addCreases(geometry, test.pairs, test.weights);
		MeshSubdiv subdiv;
		LogLines log;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		EXPECT_TRUE(log.lines.empty());
		for(const Check &check : test.checks) {
			if(check.vertex) expectNear(vertexPoint(subdiv, dest, p[check.a]), check.expected);
			else expectNear(edgePoint(subdiv, dest, p[check.a], p[check.b]), check.expected);
		}
		uint32_t index = dest.findAttribute(MeshAttribute::TypeCrease, 0);
		EXPECT_EQ(index != Maxu32, test.written);
		// Without a written crease attribute there are no names or weights left to compare.
		if(index == Maxu32) continue;
		// the weights pass to both halves, under the source's names
		const MeshAttribute *crease = dest.getAttribute(index);
		EXPECT_EQ(crease->getName(), "creases");
		EXPECT_EQ(crease->getIndices()->getName(), "crease edges");
		for(uint32_t i = 0; i < subdiv.edges.size(); i++) {
			// Both halves get the full weight, neither split nor reduced, so a crease stays as
			// sharp in the next step.
			EXPECT_EQ(crease->get<float>(i * 2), subdiv.edges[i].crease);
			EXPECT_EQ(crease->get<float>(i * 2 + 1), subdiv.edges[i].crease);
		}
	}
}

/*
 * Catmull-Clark rules
 */
TEST(MeshRefineCatmullClark, Cube) {
	Shape shape = makeQuadCube();
	const std::vector<Vector3f> &p = shape.positions;
	struct Case { const char *name; std::vector<std::pair<uint32_t, uint32_t>> pairs; };
	// the top face (z = 1) is 4 5 7 6
	const Case cases[] = {
		{ "smooth", {} },
		{ "every edge creased", { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 }, { 0, 2 }, { 1, 3 }, { 4, 6 }, { 5, 7 }, { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 } } },
		{ "top face creased", { { 4, 5 }, { 5, 7 }, { 7, 6 }, { 6, 4 } } },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		shape.build(geometry);
		// The smooth case gets no crease attribute at all, so the same loop also covers a source
		// without one.
		if(test.pairs.size()) addCreases(geometry, test.pairs, std::vector<float>(test.pairs.size(), 1.0f));
		MeshSubdiv subdiv;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		// Quadrilaterals add a face point each: 6 faces, 12 edges and 8 vertices make 26 points,
		// numbered in that order.
		ASSERT_EQ(positionsOf(dest)->getSize(), 6u + 12u + 8u);
		// face points first, in primitive order: the face centres
		for(uint32_t i = 0; i < 6; i++) {
			Vector3f centre = Vector3f::zero;
			for(uint32_t k = 0; k < 4; k++) centre += p[shape.indices[i * 4 + k]] * 0.25f;
			// Face points ignore creases, so the same centres are expected in all three cases.
			expectNear(positionsOf(dest)->get<Vector3f>(i), centre);
		}
		for(uint32_t i = 0; i < 8; i++) {
			// At corner (1, 1, 1) the face centres average 1/3 and the edge midpoints 2/3 in each
			// coordinate. The valence 3 rule (F + 2R) / 3 gives (1/3 + 4/3) / 3 = 5/9.
			Vector3f expected = p[i] * (5.0f / 9.0f);
			// With all twelve edges creased, three creases meet at each corner, which holds it in
			// place.
			if(test.pairs.size() == 12) expected = p[i];
			if(test.pairs.size() == 4 && p[i].z > 0.0f) {
				// (T + 4P) / 8 with T both ends of the two creased edges
				Vector3f a = p[i ^ 1], b = p[i ^ 2];
				// Flipping bit 0 or bit 1 changes x or y and stays in the top face. Corner 5 at
				// (1, -1, 1) has neighbours 4 and 7 and moves to (0.75, -0.75, 1): it slides
				// inward but keeps its height.
				expected = (a + b + p[i] * 6.0f) / 8.0f;
			}
			expectNear(vertexPoint(subdiv, dest, p[i]), expected);
		}
		for(const MeshSubdiv::Edge &e : subdiv.edges) {
			const Vector3f &a = e.positions[0]->position, &b = e.positions[1]->position;
			// smooth: (A + B + F0 + F1) / 4 = 3/4 of the midpoint for a cube
			Vector3f expected = (a + b) * 0.375f;
			// With only the top face creased, an edge is sharp when both its ends are on top. The
			// four upright edges have one end there and keep the smooth rule.
			bool creased = (test.pairs.size() == 12) || (test.pairs.size() == 4 && a.z > 0.0f && b.z > 0.0f);
			if(creased) expected = (a + b) * 0.5f;
			expectNear(positionsOf(dest)->get<Vector3f>(e.index), expected);
		}
		EXPECT_EQ(dest.findAttribute(MeshAttribute::TypeCrease, 0) != Maxu32, test.pairs.size() > 0);
		// Each of the six faces is split into four, one for each corner.
		EXPECT_EQ(numPrimitives(dest), 24u);
		EXPECT_TRUE(dest.validate());
	}
}

TEST(MeshRefineCatmullClark, OpenQuadrilateral) {
	Shape shape;
	shape.quadrilaterals = true;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(2, 0, 1), Vector3f(2, 2, 0), Vector3f(0, 2, 0.5f) };
	shape.indices = { 0, 1, 2, 3 };
	MeshGeometry geometry, dest;
	shape.build(geometry);
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	const std::vector<Vector3f> &p = shape.positions;
	// A single quadrilateral has one face point, which takes number 0.
	expectNear(positionsOf(dest)->get<Vector3f>(0), (p[0] + p[1] + p[2] + p[3]) * 0.25f);
	for(uint32_t i = 0; i < 4; i++) {
		const Vector3f &a = p[(i + 3) % 4], &b = p[(i + 1) % 4];
		expectNear(edgePoint(subdiv, dest, p[i], b), (p[i] + b) * 0.5f);
		// All four sides are boundary, so no vertex uses the smooth rule. Corner 0 becomes (p3 + 6
		// p0 + p1) / 8 = (0.25, 0.25, 0.1875).
		expectNear(vertexPoint(subdiv, dest, p[i]), (a + p[i] * 6.0f + b) / 8.0f);
	}
	// (c_k, e_k, f, e_prev(k)), with 2E + 4P crease values
	const MeshSubdiv::Primitive &q = subdiv.primitives[0];
	const MeshIndices *indices = positionsOf(dest)->getIndices();
	ASSERT_EQ(indices->getSize(), 16u);
	for(uint32_t k = 0; k < 4; k++) {
		EXPECT_EQ(indices->get(k * 4 + 0), q.positions[k]->index);
		EXPECT_EQ(indices->get(k * 4 + 1), q.edges[k]->index);
		EXPECT_EQ(indices->get(k * 4 + 2), q.index);
		// Adding 3 modulo 4 steps back one side without going below zero. The first new face is
		// therefore corner 0, side 0, the face point and side 3, with the winding of the source.
		EXPECT_EQ(indices->get(k * 4 + 3), q.edges[(k + 3) % 4]->index);
	}
	uint32_t index = dest.findAttribute(MeshAttribute::TypeCrease, 0);
	ASSERT_NE(index, Maxu32);
	const MeshAttribute *crease = dest.getAttribute(index);
	// Four edges give eight halves, and the one face gives four inner edges.
	EXPECT_EQ(crease->getSize(), 12u);
	for(uint32_t k = 0; k < 4; k++) {
		EXPECT_EQ(crease->get<float>(8 + k), 0.0f);
		// Inner edges follow the eight halves, and each joins a side's edge point to the face
		// point. They are smooth, so the next step does not take them for creases.
		EXPECT_EQ(crease->getIndices()->get((8 + k) * 2), q.edges[k]->index);
		EXPECT_EQ(crease->getIndices()->get((8 + k) * 2 + 1), q.index);
	}
	// no source creases: no names
	EXPECT_EQ(crease->getName(), "");
	EXPECT_EQ(crease->getIndices()->getName(), "");
}

// a crease keeps its weight through the steps: the cube with every edge creased
// stays a cube, its corners in place
TEST(MeshRefineCatmullClark, CreasesLastThroughSteps) {
	Shape shape = makeQuadCube();
	MeshGeometry geometry, dest;
	shape.build(geometry);
	addCreases(geometry, { { 0, 1 }, { 2, 3 }, { 4, 5 }, { 6, 7 }, { 0, 2 }, { 1, 3 }, { 4, 6 }, { 5, 7 }, { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 } }, std::vector<float>(12, 1.0f));
	// The driver feeds the result of each step to the next, so a weight lost on the way would show
	// as rounded edges or moved corners.
	ASSERT_TRUE(MeshRefine::subdiv(&dest, &geometry, 3));
	const MeshAttribute *positions = positionsOf(dest);
	uint32_t corners = 0;
	for(uint32_t i = 0; i < positions->getSize(); i++) {
		const Vector3f &v = positions->get<Vector3f>(i);
		// on the cube's surface
		float m = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
		// Three steps of averaging add up rounding, so the tolerance is wider than for a single
		// step.
		EXPECT_NEAR(m, 1.0f, 1e-5f) << i;
		// The corners are compared exactly: three full creases hold a corner in place instead of
		// recomputing it to nearly the same value. The comparison adds 1 for a corner and 0 for
		// other points.
		corners += (std::fabs(v.x) == 1.0f && std::fabs(v.y) == 1.0f && std::fabs(v.z) == 1.0f);
	}
	EXPECT_EQ(corners, 8u);
	// Each step turns a face into four, and 4 * 4 * 4 = 64.
	EXPECT_EQ(numPrimitives(dest), 6u * 64u);
}

/*
 * refusals: the line, false, and nothing added to the destination
 */
TEST(MeshRefineStep, Refusals) {
	struct Case {
		const char *name;
		// A plain function pointer is enough because the makers capture nothing; each fills an
		// empty geometry with one kind of bad input.
		void (*make)(MeshGeometry &geometry);
		uint32_t position;
		std::string line;
	};
	// The octahedron has 8 triangles and 6 positions, which sets the bounds used here: 3 or 9
	// materials do not match the triangles, and index 6 is one past the last position. In the
	// texture coordinate case the position argument is 1, the number of the second attribute. A
	// named attribute is taken as it is and judged by its format, with no search for a real
	// position attribute.
	const Case cases[] = {
		{ "no position", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 3, "normal", 0)); }, Maxu32,
			"MeshSubdiv::refine(): can't find position attribute\n" },
		{ "position of another set only", [](MeshGeometry &g) {
				Shape s = makeOctahedron();
				s.build(g);
				// The geometry is complete except that its positions now belong to set 1, which
				// the lookup in set 0 does not accept.
				g.getAttribute(0)->setIndex(1);
			}, Maxu32, "MeshSubdiv::refine(): can't find position attribute\n" },
		{ "half-float positions", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBAf16, 3, "position", 0), new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3)); }, Maxu32,
			std::string("MeshSubdiv::refine(): unsupported position attribute format ") + getFormatName(FormatRGBAf16) + "\n" },
		{ "no position indices", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, "position", 0)); }, Maxu32,
			"MeshSubdiv::refine(): position indices is null\n" },
		{ "lines", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2, "position", 0), new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2)); }, Maxu32,
			std::string("MeshSubdiv::refine(): unsupported position indices type ") + MeshIndices::getTypeName(MeshIndices::TypeLine) + "\n" },
		{ "points", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2, "position", 0), new MeshIndices(MeshIndices::TypePoint, FormatRu16, 2)); }, Maxu32,
			std::string("MeshSubdiv::refine(): unsupported position indices type ") + MeshIndices::getTypeName(MeshIndices::TypePoint) + "\n" },
		{ "texcoords named as the position", [](MeshGeometry &g) { makeOctahedron().build(g); g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 6, "uv", 0), g.getIndices(0)); }, 1,
			std::string("MeshSubdiv::refine(): unsupported position attribute format ") + getFormatName(FormatRGf32) + "\n" },
		{ "crease of half floats", [](MeshGeometry &g) { makeOctahedron().build(g); g.addAttribute(new MeshAttribute(MeshAttribute::TypeCrease, FormatRf16, 1, "c", 0), new MeshIndices(MeshIndices::TypeEdge, FormatRu16, 2)); }, Maxu32,
			std::string("MeshSubdiv::refine(): unsupported crease attribute format ") + getFormatName(FormatRf16) + "\n" },
		{ "crease without indices", [](MeshGeometry &g) { makeOctahedron().build(g); g.addAttribute(new MeshAttribute(MeshAttribute::TypeCrease, FormatRf32, 1, "c", 0)); }, Maxu32,
			"MeshSubdiv::refine(): crease indices is null\n" },
		{ "crease list too short", [](MeshGeometry &g) { makeOctahedron().build(g); addCreases(g, { { 0, 2 } }, { 1.0f, 1.0f }); }, Maxu32,
			"MeshSubdiv::refine(): invalid crease indices size\n" },
		{ "materials too few", [](MeshGeometry &g) { Shape s = makeOctahedron(); s.materials = { 0, 1, 2 }; s.build(g); }, Maxu32,
			"MeshSubdiv::refine(): invalid material indices size\n" },
		{ "materials too many", [](MeshGeometry &g) { Shape s = makeOctahedron(); s.materials = std::vector<uint32_t>(9, 0); s.build(g); }, Maxu32,
			"MeshSubdiv::refine(): invalid material indices size\n" },
		{ "index past the positions", [](MeshGeometry &g) { Shape s = makeOctahedron(); s.indices[5] = 6; s.build(g); }, Maxu32,
			"MeshSubdiv::refine(): can't create primitives\n" },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		test.make(geometry);
		MeshSubdiv subdiv;
		LogLines log;
		EXPECT_FALSE(subdiv.refine(&dest, &geometry, test.position));
		// The whole log is compared, so a refusal must write its own line and no other.
		EXPECT_EQ(log.text(), test.line);
		EXPECT_EQ(dest.getNumAttributes(), 0u);
		// Index lists are checked as well, since one could be added to the destination before the
		// attribute that uses it.
		EXPECT_EQ(dest.getNumIndices(), 0u);
	}
}

// the counts of all steps to come are projected in 64 bits before anything is
// allocated: a step past 32 bits fails at once, however many steps are asked
TEST(MeshRefineStep, CountsPast32Bits) {
	// The 8 triangles grow fourfold each step. After 14 steps they are 2147483648, which still
	// fits in 32 bits, but with three indices each they need 6442450944, which does not. After 6
	// steps the list has only 98304 indices.
	static const struct { uint32_t steps; bool ok; } cases[] = {
		{ 1, true }, { 6, true }, { 14, false }, { 20, false }, { Maxu32, false },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.steps);
		MeshGeometry geometry, dest;
		makeOctahedron().build(geometry);
		MeshSubdiv subdiv;
		LogLines log;
		// The last argument is the number of steps to project. The destination receives just the
		// first of them, so six steps can be accepted without building the sixth.
		EXPECT_EQ(subdiv.refine(&dest, &geometry, Maxu32, test.steps), test.ok);
		EXPECT_EQ(log.text(), (test.ok) ? "" : "MeshSubdiv::refine(): can't create primitives\n");
		// The octahedron is closed and has no creases, so positions are the one attribute written.
		EXPECT_EQ(dest.getNumAttributes(), (test.ok) ? 1u : 0u);
	}
	// the geometry driver: nothing written and no step taken
	MeshGeometry geometry, dest;
	makeOctahedron().build(geometry);
	LogLines log;
	// The driver has to pass the whole step count on to the first step. Otherwise it would do many
	// steps of growing work before it met the limit.
	EXPECT_FALSE(MeshRefine::subdiv(&dest, &geometry, 20));
	EXPECT_EQ(log.text(), "MeshSubdiv::refine(): can't create primitives\n");
	EXPECT_EQ(dest.getNumAttributes(), 0u);
}

/*
 * surfaces that are no closed manifold
 */
TEST(MeshRefineStep, IrregularInput) {
	struct Case { const char *name; Shape shape; uint32_t edges; };
	Shape fin;
	// three triangles on the edge 0-1
	fin.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, -1, 0), Vector3f(0.5f, 0, 1) };
	// The second triangle runs along 0-1 the other way, and the edge is still counted once. With
	// the two further sides of each of the three triangles that makes 7 edges.
	fin.indices = { 0, 1, 2, 1, 0, 3, 0, 1, 4 };
	Shape degenerate;
	// a corner used twice, and a position no primitive uses
	degenerate.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 5, 5) };
	// The first triangle has a side from position 0 to itself, which counts as an edge of its own.
	// Together with 0-1, 0-2 and 1-2 there are 4.
	degenerate.indices = { 0, 0, 1, 0, 1, 2 };
	Shape empty;
	empty.positions = { Vector3f(1, 2, 3) };
	// A shape with no positions and no indices is valid input and must give an empty result, not a
	// refusal.
	Shape nothing;
	const Case cases[] = {
		{ "non-manifold edge", fin, 7 },
		{ "repeated corner and unused position", degenerate, 4 },
		{ "positions without primitives", empty, 0 },
		{ "no positions at all", nothing, 0 },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		test.shape.build(geometry);
		MeshSubdiv subdiv;
		LogLines log;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		EXPECT_EQ(subdiv.edges.size(), test.edges);
		// All shapes here are triangles, so there are no face points to add. The unused position
		// is part of the sum because it keeps a vertex point.
		EXPECT_EQ(positionsOf(dest)->getSize(), subdiv.edges.size() + subdiv.positions.size());
		// every index addresses the new positions
		for(const MeshAttribute *attribute : dest.getAttributes()) {
			// Crease lists are walked too, since open shapes write them and they address the same
			// new points.
			const MeshIndices *indices = attribute->getIndices();
			ASSERT_NE(indices, nullptr);
			for(uint32_t i = 0; i < indices->getSize(); i++) ASSERT_LT(indices->get(i), positionsOf(dest)->getSize());
		}
	}
	// the fin's shared edge: (3A + 3B + the three other corners) / 9
	MeshGeometry geometry, dest;
	fin.build(geometry);
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	const std::vector<Vector3f> &p = fin.positions;
	// The ends keep weight 3 and each adjacent triangle adds 1, so the divisor grows with the
	// number of triangles: 8 for two, 9 for three. The point here is (0.5, 0, 1/9).
	expectNear(edgePoint(subdiv, dest, p[0], p[1]), ((p[0] + p[1]) * 3.0f + p[2] + p[3] + p[4]) / 9.0f);
	// a position no primitive uses keeps its value
	MeshGeometry degenerate_geometry, degenerate_dest;
	degenerate.build(degenerate_geometry);
	// The same object is run again, so its records now describe this geometry and no longer the
	// fin.
	ASSERT_TRUE(subdiv.refine(&degenerate_dest, &degenerate_geometry, Maxu32));
	EXPECT_EQ(vertexPoint(subdiv, degenerate_dest, Vector3f(5, 5, 5)), Vector3f(5, 5, 5));
}

// edges are numbered ascending by (larger, smaller) welded position, one per
// distinct pair, and every primitive side names the edge of its two corners
TEST(MeshRefineStep, EdgeNumbering) {
	Shape fin;
	fin.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, -1, 0), Vector3f(0.5f, 0, 1) };
	// The last triangle repeats corner 2, which adds an edge with the same position at both ends
	// to the three-way edge of the fin.
	fin.indices = { 0, 1, 2, 1, 0, 3, 0, 1, 4, 2, 2, 4 };
	const struct { const char *name; Shape shape; } cases[] = {
		{ "fin with a repeated corner", fin },
		{ "fan of 40", makeFan(40) },
		{ "torus", NorvaneTest::makeTorus(12, 8) },
		{ "cube", makeQuadCube() },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		test.shape.build(geometry);
		MeshSubdiv subdiv;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		// A record's number is its distance from the start of the array, since the edges hold
		// pointers and no source numbers.
		auto number = [&](const MeshSubdiv::Position *p) { return (uint64_t)(p - subdiv.positions.get()); };
		// The larger number goes into the upper 32 bits, so comparing keys compares the larger end
		// first and the smaller one second. The edge between 2 and 5 sorts after the one between 3
		// and 4.
		auto key = [&](const MeshSubdiv::Edge &e) { return (number(e.positions[1]) << 32) | number(e.positions[0]); };
		for(uint32_t i = 0; i < subdiv.edges.size(); i++) {
			// Equal numbers are allowed because a repeated corner makes an edge from a position to
			// itself.
			EXPECT_LE(number(subdiv.edges[i].positions[0]), number(subdiv.edges[i].positions[1])) << "edge " << i;
			if(i) {
				// Strictly less proves the order and also that no pair of positions has two edges.
				EXPECT_LT(key(subdiv.edges[i - 1]), key(subdiv.edges[i])) << "edge " << i;
			}
		}
		uint32_t n = (test.shape.quadrilaterals) ? 4 : 3;
		for(const MeshSubdiv::Primitive &p : subdiv.primitives) {
			for(uint32_t k = 0; k < n; k++) {
				const MeshSubdiv::Position *a = p.positions[k], *b = p.positions[(k + 1) % n];
				// A side may run either way around its primitive while the edge stores the smaller
				// end first, so the corners are put in that order before the comparison.
				if(number(a) > number(b)) std::swap(a, b);
				EXPECT_EQ(p.edges[k]->positions[0], a);
				EXPECT_EQ(p.edges[k]->positions[1], b);
			}
		}
	}
}

// one object serves any number of geometries: each call rebuilds everything
TEST(MeshRefineStep, ObjectReused) {
	MeshGeometry large, small, quads;
	NorvaneTest::makeTorus(12, 8).build(large);
	makeOctahedron().build(small);
	makeQuadCube().build(quads);
	MeshSubdiv shared;
	// The sequence shrinks, changes from triangles to quadrilaterals and grows again. Anything
	// left over from an earlier geometry would make the shared object differ from a fresh one.
	for(const MeshGeometry *g : { &large, &small, &quads, &large }) {
		MeshGeometry a, b;
		MeshSubdiv fresh;
		ASSERT_TRUE(shared.refine(&a, g, Maxu32));
		ASSERT_TRUE(fresh.refine(&b, g, Maxu32));
		ASSERT_EQ(a.getNumAttributes(), b.getNumAttributes());
		for(uint32_t i = 0; i < a.getNumAttributes(); i++) EXPECT_EQ(a.getAttribute(i)->compare(b.getAttribute(i)), 0);
	}
}

// the steps of the driver build no element records; the rules then read only
// the flat topology and must give the same geometry, attribute for attribute
TEST(MeshRefineStep, WithoutRecordsTheSameGeometry) {
	auto extras = [](MeshGeometry &geometry) {
		MeshAttribute *position = geometry.getAttribute(geometry.findAttribute(MeshAttribute::TypePosition, 0));
		MeshIndices *indices = position->getIndices();
		uint32_t size = position->getSize(), primitives = indices->getSize() / indices->getPrimitiveSize();
		// Texture coordinates and weights give the step further attributes to carry along. Their
		// values differ between positions, so a wrong source number would change the result.
		MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, size, "uv", 0);
		MeshAttribute *weights = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAf32, size, "weights", 0);
		for(uint32_t i = 0; i < size; i++) {
			const Vector3f &p = position->get<Vector3f>(i);
			texcoord->set(i, Vector2f(p.x * 0.5f + p.z, p.y * 0.25f));
			weights->set(i, Vector4f((float)(i % 3), 1.0f, 0.0f, 0.5f));
		}
		// Both attributes use the index list of the positions, so their corners follow the same
		// topology.
		geometry.addAttribute(texcoord, indices);
		geometry.addAttribute(weights, indices);
		MeshIndices *materials = new MeshIndices(MeshIndices::TypeMaterial, FormatRu16, primitives);
		// One material for each primitive, alternating between 0 and 1, so a child assigned to the
		// wrong parent is likely to show up in the comparison.
		for(uint32_t i = 0; i < primitives; i++) materials->set(i, i % 2);
		geometry.addIndices(materials);
	};
	Shape fin;
	fin.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0.5f, 1, 0), Vector3f(0.5f, -1, 0), Vector3f(0.5f, 0, 1) };
	fin.indices = { 0, 1, 2, 1, 0, 3, 0, 1, 4 };
	Shape degenerate;
	degenerate.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 5, 5) };
	degenerate.indices = { 0, 0, 1, 0, 1, 2 };
	struct Case {
		const char *name;
		Shape shape;
		std::vector<std::pair<uint32_t, uint32_t>> creases;
	};
	const Case cases[] = {
		{ "creased octahedron", makeOctahedron(), { { 2, 3 }, { 3, 0 }, { 0, 2 }, { 4, 1 } } },
		{ "creased cube", makeQuadCube(), { { 0, 2 }, { 2, 3 }, { 7, 6 } } },
		{ "open fan", makeFan(7), {} },
		{ "non-manifold edge", fin, { { 1, 0 } } },
		{ "repeated corner", degenerate, {} },
		{ "torus", NorvaneTest::makeTorus(12, 8), {} },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry source;
		test.shape.build(source);
		extras(source);
		// Half weights make the rules blend, so both the smooth and the sharp point take part in
		// the result.
		if(test.creases.size()) addCreases(source, test.creases, std::vector<float>(test.creases.size(), 0.5f));
		MeshGeometry with, without;
		MeshSubdiv recorded, flat;
		// Records are switched off before the step because they are built during it. Such an
		// object cannot be used with the point lookups above, which search the records.
		flat.setRecords(false);
		ASSERT_TRUE(recorded.refine(&with, &source, Maxu32));
		ASSERT_TRUE(flat.refine(&without, &source, Maxu32));
		EXPECT_FALSE(recorded.positions.empty());
		EXPECT_TRUE(flat.positions.empty() && flat.edges.empty() && flat.primitives.empty());
		ASSERT_EQ(with.getNumAttributes(), without.getNumAttributes());
		for(uint32_t i = 0; i < with.getNumAttributes(); i++) {
			EXPECT_EQ(with.getAttribute(i)->getSize(), without.getAttribute(i)->getSize()) << i;
			// Bytes are stricter than float comparison: they tell -0 from +0, and a NaN equals
			// itself. Both ways must do the same arithmetic in the same order to pass.
			EXPECT_EQ(memcmp(with.getAttribute(i)->getData(), without.getAttribute(i)->getData(), with.getAttribute(i)->getBytes()), 0) << i;
		}
		ASSERT_EQ(with.getNumIndices(), without.getNumIndices());
		// The material list belongs to no attribute, so it is reached only by going through the
		// index lists.
		for(uint32_t i = 0; i < with.getNumIndices(); i++) EXPECT_EQ(with.getIndices(i)->compare(without.getIndices(i)), 0) << i;
		EXPECT_EQ(memcmp(&with.getBoundSphere(), &without.getBoundSphere(), sizeof(BoundSpheref)), 0);
	}
}

// the step welds positions on its own: the same distinct positions, bit for
// bit (a -0 or +0 as first met), in the order and numbering of MeshOptimizer,
// over columns of equal x longer and shorter than a short run, negative
// values and rows with NaN
TEST(MeshRefineStep, WeldAsOptimizer) {
	// every primitive with its own corners; x = 0 as -0 in odd rows, so
	// either zero may come first
	auto grid = [](uint32_t columns, uint32_t rows, bool quadrilaterals) {
		Shape shape;
		shape.quadrilaterals = quadrilaterals;
		auto at = [&](uint32_t x, uint32_t y, uint32_t row) {
			float fx = (float)x - 2.0f;
			// The sign follows the row of the cell and not the height of the point. A point shared
			// by two rows is therefore stored once as -0 and once as +0, which compare equal but
			// have different bytes.
			if(fx == 0.0f && (row & 1)) fx = -0.0f;
			// Height and depth depend on the grid point alone, so the copies from neighbouring
			// cells are equal and must weld.
			return Vector3f(fx, (float)y * -0.5f, (float)((x * 7 + y * 3) % 5) * 0.25f);
		};
		for(uint32_t y = 0; y < rows; y++) {
			for(uint32_t x = 0; x < columns; x++) {
				uint32_t base = (uint32_t)shape.positions.size();
				// Four new positions are added for each cell, even where a neighbour has the same
				// point, so the step has real duplicates to find.
				for(const Vector3f &p : { at(x, y, y), at(x + 1, y, y), at(x + 1, y + 1, y), at(x, y + 1, y) }) shape.positions.push_back(p);
				if(quadrilaterals) shape.indices.insert(shape.indices.end(), { base, base + 1, base + 2, base + 3 });
				else shape.indices.insert(shape.indices.end(), { base, base + 1, base + 2, base + 2, base + 3, base });
			}
		}
		return shape;
	};
	Shape with_nan = makeOctahedron();
	with_nan.positions.push_back(Vector3f(NAN, 0.0f, 0.0f));
	// A NaN is not equal to itself, so plain comparison cannot decide whether these two weld. The
	// test only asks that the step and the optimizer treat them alike.
	with_nan.positions.push_back(Vector3f(NAN, 0.0f, 0.0f));
	with_nan.indices.insert(with_nan.indices.end(), { 6, 7, 0 });
	// The long grid has 4 values of x over 41 rows of points, the short one 41 values of x over 4
	// rows.
	const struct { const char *name; Shape shape; } cases[] = {
		{ "long columns", grid(3, 40, true) },
		{ "short columns", grid(40, 3, false) },
		{ "torus", NorvaneTest::makeTorus(12, 8) },
		{ "rows with NaN", with_nan },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		test.shape.build(geometry);
		MeshOptimizer optimizer;
		// The optimizer welds the same source array and serves as the reference for both the
		// distinct positions and their numbers.
		optimizer.create(test.shape.positions.data(), (uint32_t)test.shape.positions.size(), sizeof(Vector3f), FormatRGBf32);
		MeshSubdiv subdiv;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		ASSERT_EQ(subdiv.positions.size(), optimizer.getSize());
		for(uint32_t i = 0; i < optimizer.getSize(); i++) {
			// Twelve bytes are the three floats. Comparing them as bytes shows which zero was kept
			// and lets NaN match.
			EXPECT_EQ(memcmp(&subdiv.positions[i].position, optimizer.getData() + (size_t)i * 12, 12), 0) << "position " << i;
		}
		uint32_t n = (test.shape.quadrilaterals) ? 4 : 3;
		ASSERT_EQ(subdiv.primitives.size() * n, test.shape.indices.size());
		for(uint32_t i = 0; i < test.shape.indices.size(); i++) {
			const MeshSubdiv::Position *position = subdiv.primitives[i / n].positions[i % n];
			// The optimizer maps a source position to its welded number, while the step is asked
			// through its primitives. Entry 7 of a triangle list is corner 1 of primitive 2.
			EXPECT_EQ((uint32_t)(position - subdiv.positions.get()), optimizer[test.shape.indices[i]]) << "corner " << i;
		}
	}
}

// index lists switch to 32 bits above 0xfffe new positions: one open triangle
// (three edge points) and positions no primitive uses, which keep vertex points
TEST(MeshRefineStep, IndexFormats) {
	// The limit is tested from both sides: 65534 points keep 16-bit indices and 65535 already need
	// 32.
	static const struct { uint32_t positions; Format format; } cases[] = {
		{ 6, FormatRu16 }, { 0xfffe, FormatRu16 }, { 0xffff, FormatRu32 },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.positions);
		Shape shape;
		// Three of the new points come from the edges of the triangle, so the source gets three
		// positions fewer than the wanted total.
		uint32_t num_positions = test.positions - 3;
		shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
		// The filler points must all differ or they would weld and lower the count. Column and row
		// come from the number, so 300 gives (44, 3, 0), and rows start at 2 to stay clear of the
		// triangle.
		for(uint32_t i = 3; i < num_positions; i++) shape.positions.push_back(Vector3f((float)(i % 256), (float)(i / 256) + 2.0f, 0.0f));
		shape.indices = { 0, 1, 2 };
		MeshGeometry geometry, dest;
		shape.build(geometry);
		MeshSubdiv subdiv;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		ASSERT_EQ(positionsOf(dest)->getSize(), test.positions);
		EXPECT_EQ(positionsOf(dest)->getIndices()->getFormat(), test.format);
		// The lone triangle is open, so a crease attribute is certain to exist, and its list must
		// switch format together with the positions.
		EXPECT_EQ(dest.getAttribute(dest.findAttribute(MeshAttribute::TypeCrease, 0))->getIndices()->getFormat(), test.format);
	}
}

// create on its own reads no crease pair past its list: only whole pairs count
TEST(MeshRefineStep, CreateWithShortCreaseList) {
	MeshGeometry geometry;
	makeOctahedron().build(geometry);
	// Three weights but a single pair. A full refinement refuses such a list, so the topology is
	// built directly here to reach the code that reads the pairs.
	addCreases(geometry, { { 0, 2 } }, { 0.5f, 1.0f, 1.0f });
	const MeshAttribute *crease = geometry.getAttribute(MeshAttribute::TypeCrease, 0);
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.create(&geometry, geometry.getAttribute(0), crease, nullptr));
	uint32_t creased = 0;
	for(const MeshSubdiv::Edge &e : subdiv.edges) {
		if(e.crease == 0.0f) continue;
		// The one complete pair takes the first weight. The values 1.0 have no pair and must not
		// appear on an edge.
		EXPECT_EQ(e.crease, 0.5f);
		creased++;
	}
	EXPECT_EQ(creased, 1u);
}
