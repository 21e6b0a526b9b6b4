// Edge-collapse reducer on one geometry: set-up (quadrilateral split, welding,
// seam attributes, material seams), the reduction over generated surfaces with
// the working data checked after every collapse, borders and seams kept,
// progress, refusal, index formats, validation messages, attribute
// interpolation and bad input.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <math/PelkFloat.h>

#include "MeshReduceShapes.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTest::Shape;

namespace {

	using Callback = MeshReduce::ProgressCallback;

	/// Positions of the output as a list of corners, one Vector3f per corner.
	std::vector<Vector3f> corners(const MeshGeometry &geometry) {
		std::vector<Vector3f> ret;
		const MeshAttribute *position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		const MeshIndices *indices = position->getIndices();
		for(uint32_t i = 0; i < indices->getSize(); i++) ret.push_back(position->get<Vector3f>(indices->get(i)));
		return ret;
	}

	uint32_t numTriangles(const MeshGeometry &geometry) {
		const MeshAttribute *position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		return (position && position->getIndices()) ? position->getIndices()->getSize() / 3 : 0;
	}

	/// Reduces through a reducer of the test's own whose working data is checked
	/// at every progress call; returns the number of checks.
	uint32_t reduceChecked(MeshGeometry &dest, const MeshGeometry &src, float32_t ratio, float32_t threshold = 0.0f) {
		MeshCollapse reducer;
		uint32_t checks = 0;
		bool failed = false;
		Callback func([&](uint32_t) {
			NorvaneTest::checkReducer(reducer);
			if(!::testing::Test::HasFatalFailure()) NorvaneTest::checkPlanes(reducer);
			if(::testing::Test::HasFatalFailure()) failed = true;
			checks++;
			return !failed;
		});
		EXPECT_TRUE(reducer.reduce(&dest, &src, ratio, threshold, &func, Maxu32, nullptr));
		return checks;
	}

} // namespace

/*
 * set-up
 */
TEST(MeshReduceCreate, QuadrilateralSplitsAlongSharedDiagonal) {
	MeshGeometry geometry;
	Shape shape;
	shape.quadrilaterals = true;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0) };
	shape.indices = { 0, 1, 2, 3 };
	shape.build(geometry);

	MeshCollapse reducer;
	ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
	ASSERT_EQ(reducer.triangles.size(), 2u);
	ASSERT_EQ(reducer.edges.size(), 5u);
	const MeshCollapse::Triangle &t0 = reducer.triangles[0], &t1 = reducer.triangles[1];
	// welded numbers follow x, then y: (0,0) 0, (0,1) 1, (1,0) 2, (1,1) 3
	EXPECT_EQ(t0.positions[0], 0u);
	EXPECT_EQ(t0.positions[1], 2u);
	EXPECT_EQ(t0.positions[2], 3u);
	EXPECT_EQ(t1.positions[0], 3u);
	EXPECT_EQ(t1.positions[1], 1u);
	EXPECT_EQ(t1.positions[2], 0u);
	// edge 2 of the first triangle (p2, p0) is edge 2 of the second (p0, p2)
	EXPECT_EQ(t0.edges[2], t1.edges[2]);
	EXPECT_EQ(MeshCollapse::num_triangles(*reducer.side(t0, 2)), 2u);
	EXPECT_FLOAT_EQ((float)reducer.quadric_scale, 0.5f);
	EXPECT_FLOAT_EQ(reducer.length_scale, 1.0f / std::sqrt(2.0f));
	NorvaneTest::checkReducer(reducer);
	NorvaneTest::checkSlices(reducer);
}

TEST(MeshReduceCreate, LargeSourcesKeepFirstOccurrence) {
	// a grid of one corner element per triangle corner, x falling along its rows: the weld
	// merges the copies and numbers the positions as the corners first name them
	const uint32_t size = 130;
	static_assert(size * size >= MeshCollapse::LargePositions);
	MeshGeometry geometry;
	Shape shape;
	auto point = [&](uint32_t r, uint32_t c) { return Vector3f((float32_t)(size - 1 - c), (float32_t)r, (float32_t)((r * 7 + c * 3) % 5)); };
	for(uint32_t r = 0; r + 1 < size; r++) {
		for(uint32_t c = 0; c + 1 < size; c++) {
			for(Vector3f p : { point(r, c), point(r + 1, c), point(r + 1, c + 1), point(r + 1, c + 1), point(r, c + 1), point(r, c) }) {
				shape.indices.push_back((uint32_t)shape.positions.size());
				shape.positions.push_back(p);
			}
		}
	}
	shape.build(geometry);

	std::vector<Vector3f> expected;
	std::map<std::array<float32_t, 3>, uint32_t> numbers;
	for(const Vector3f &p : shape.positions) {
		if(numbers.emplace(std::array<float32_t, 3> { p.x, p.y, p.z }, (uint32_t)expected.size()).second) expected.push_back(p);
	}
	MeshCollapse reducer;
	ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
	ASSERT_EQ(reducer.positions.size(), size * size);
	for(uint32_t i = 0; i < size * size; i++) {
		const Vector3f &p = reducer.positions[i].position;
		ASSERT_TRUE(p.x == expected[i].x && p.y == expected[i].y && p.z == expected[i].z) << "position " << i;
	}
	// every corner names its welded position
	for(uint32_t i = 0; i < reducer.triangles.size(); i++) {
		for(uint32_t k = 0; k < 3; k++) {
			const Vector3f &p = shape.positions[shape.indices[i * 3 + k]];
			ASSERT_EQ(reducer.triangles[i].positions[k], numbers.at({ p.x, p.y, p.z }));
		}
	}
	NorvaneTest::checkReducer(reducer);
}

TEST(MeshReduceCreate, WeldedCornersListedOnce) {
	// a triangle whose corners weld together lists its position and its edges
	// once, beside a triangle of three positions that shares one of those edges
	MeshGeometry geometry;
	Shape shape;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 1, 0) };
	shape.indices = { 0, 2, 1, 0, 1, 3 };
	shape.build(geometry);

	MeshCollapse reducer;
	ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
	ASSERT_EQ(reducer.positions.size(), 3u);
	ASSERT_EQ(reducer.triangles.size(), 2u);
	const MeshCollapse::Triangle *welded = &reducer.triangles[0], *plain = &reducer.triangles[1];
	const MeshCollapse::Position *p0 = reducer.corner(*welded, 0);
	ASSERT_EQ(welded->positions[0], welded->positions[1]);
	// (p0, p0), (p0, p1), (p0, p3), (p1, p3)
	ASSERT_EQ(reducer.edges.size(), 4u);
	auto count = [](const auto &list, const auto *element) { return (uint32_t)std::count(list.begin(), list.end(), element); };
	EXPECT_EQ(count(reducer.triangles_of(*p0), welded), 1u);
	EXPECT_EQ(count(reducer.triangles_of(*p0), plain), 1u);
	EXPECT_EQ(p0->triangles.size(), 2u);
	EXPECT_EQ(count(reducer.triangles_of(*reducer.corner(*welded, 2)), welded), 1u);
	for(const MeshCollapse::Edge &e : reducer.edges) {
		for(uint32_t k = 0; k < 2; k++) EXPECT_EQ(count(reducer.edges_of(*reducer.end_point(e, k)), &e), 1u);
		for(const MeshCollapse::Triangle *t : { welded, plain }) {
			bool corner = (t->find_edge(reducer.number(&e)) != Maxu32);
			EXPECT_EQ(count(reducer.triangles_of(e), t), corner ? 1u : 0u);
		}
	}
	// the shared edge (p0, p1) holds both triangles
	const MeshCollapse::Edge *shared = reducer.side(*plain, 0);
	EXPECT_EQ(MeshCollapse::num_triangles(*shared), 2u);
	EXPECT_EQ(p0->edges.size(), 3u);
}

TEST(MeshReduceCreate, EdgesUniqueInEndOrder) {
	// welded seams (the cube) and quadrilateral diagonals give every pair of
	// positions one edge, numbered by the larger end, then the smaller one
	struct Case { const char *name; Shape shape; };
	Shape quadrilaterals = NorvaneTest::makeGrid(4, 3, true);
	const Case cases[] = {
		{ "cube", NorvaneTest::makeCube(3) },
		{ "quadrilaterals", quadrilaterals },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.shape.build(geometry);
		MeshCollapse reducer;
		ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
		std::set<std::pair<uint32_t, uint32_t>> pairs;
		for(const MeshCollapse::Triangle &t : reducer.triangles) {
			for(uint32_t j = 0; j < 3; j++) {
				uint32_t a = t.positions[j], b = t.positions[(j + 1) % 3];
				pairs.insert({ std::max(a, b), std::min(a, b) });
			}
		}
		ASSERT_EQ(reducer.edges.size(), pairs.size());
		auto pair = pairs.begin();
		for(const MeshCollapse::Edge &e : reducer.edges) {
			EXPECT_EQ(e.positions[1], pair->first);
			EXPECT_EQ(e.positions[0], pair->second);
			++pair;
		}
		NorvaneTest::checkReducer(reducer);
	}
}

TEST(MeshReduceCreate, CarriedAndSeamAttributes) {
	// texcoords sharing the position list without merges are plain; their own
	// list or merged positions make them seam attributes; other sets, creases
	// and the index type are not carried
	struct Case { const char *name; bool own_list; bool duplicate; uint32_t carried; uint32_t seam_flags; };
	const Case cases[] = {
		{ "shared list", false, false, 3, 0 },
		{ "own list", true, false, 3, MeshCollapse::FlagSeamAttribute },
		{ "merged positions", false, true, 3, MeshCollapse::FlagSeamAttribute },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		Shape shape = NorvaneTest::makeGrid(2, 2);
		if(c.duplicate) {
			// a second copy of corner 0 used by the first triangle
			shape.positions.push_back(shape.positions[0]);
			shape.texcoords.push_back(Vector2f(5.0f, 5.0f));
			shape.indices[0] = (uint32_t)shape.positions.size() - 1;
		}
		if(c.own_list) shape.texcoord_indices = shape.indices;
		shape.build(geometry);
		MeshIndices *list = geometry.getIndices(0);
		geometry.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, geometry.getAttribute(0)->getSize(), "normal", 0), list);
		geometry.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, geometry.getAttribute(0)->getSize(), "texcoord1", 1), list);
		geometry.addAttribute(new MeshAttribute(MeshAttribute::TypeCrease, FormatRf32, geometry.getAttribute(0)->getSize(), "crease", 0), list);
		geometry.addAttribute(new MeshAttribute(MeshAttribute::TypeIndex, FormatRu32, geometry.getAttribute(0)->getSize(), "index", 0), list);
		MeshAttribute *colors = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu8n, geometry.getAttribute(0)->getSize(), "color", 0);
		memset(colors->getData(), 0x80, colors->getBytes());
		geometry.addAttribute(colors, list);

		MeshCollapse reducer;
		ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
		ASSERT_EQ(reducer.attributes.size(), c.carried);
		EXPECT_EQ(reducer.attributes[0].src_attribute->getName(), "texcoord");
		EXPECT_EQ(reducer.attributes[0].flags, c.seam_flags);
		EXPECT_EQ(reducer.attributes[1].src_attribute->getName(), "normal");
		EXPECT_EQ(reducer.attributes[1].flags, 0u);
		EXPECT_EQ(reducer.attributes[2].src_attribute->getName(), "color");
		// the colour shares the position list: a seam only when positions merged
		EXPECT_EQ(reducer.attributes[2].flags, (c.duplicate) ? (uint32_t)MeshCollapse::FlagSeamAttribute << 1 : 0u);
		if(c.duplicate) {
			// the welded corner carries two texcoords: it is on a texcoord seam
			EXPECT_EQ(reducer.positions[0].flags & MeshCollapse::FlagSeamMask, (uint32_t)MeshCollapse::FlagSeamAttribute);
			// seam elements are welded by value: 0x80808080 is one element
			EXPECT_EQ(reducer.attributes[2].attribute->getSize(), 1u);
		}
	}
}

TEST(MeshReduceCreate, MaterialSeams) {
	MeshGeometry geometry;
	Shape shape = NorvaneTest::makeGrid(2, 1);
	// left cell material 0, right cell material 1
	shape.materials = { 0, 0, 1, 1 };
	shape.build(geometry);
	MeshCollapse reducer;
	ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), geometry.getIndices(MeshIndices::TypeMaterial)));
	uint32_t seams = 0;
	for(const MeshCollapse::Position &p : reducer.positions) {
		bool middle = (p.position.x == 0.5f);
		EXPECT_EQ((p.flags & MeshCollapse::FlagSeamMaterial) != 0, middle) << p.position.x << " " << p.position.y;
		EXPECT_EQ(p.flags & ~(uint32_t)MeshCollapse::FlagSeamMaterial, 0u);
		seams += middle;
	}
	EXPECT_EQ(seams, 2u);
}

TEST(MeshReduceCreate, EmptyIndexList) {
	MeshGeometry geometry;
	Shape shape;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 0) };
	shape.build(geometry);
	MeshCollapse reducer;
	ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
	EXPECT_EQ(reducer.positions.size(), 2u);
	EXPECT_EQ(reducer.edges.size(), 0u);
	EXPECT_EQ(reducer.triangles.size(), 0u);
	EXPECT_TRUE(std::isinf(reducer.quadric_scale));
	EXPECT_TRUE(std::isinf(reducer.length_scale));

	// the welded positions reach the output, with no triangle
	MeshGeometry dest;
	Callback func([](uint32_t) { return true; });
	ASSERT_TRUE(MeshReduce::collapse(&dest, &geometry, 0.5f, 0.0f, &func));
	ASSERT_EQ(dest.getNumAttributes(), 1u);
	EXPECT_EQ(dest.getAttribute(0)->getSize(), 2u);
	EXPECT_EQ(dest.getAttribute(0)->getIndices()->getSize(), 0u);

	// carried attributes without corners: nothing placed for any of them
	MeshIndices *list = geometry.getIndices(0);
	ASSERT_NE(list, nullptr);
	geometry.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 3, "normal", 0), list);
	geometry.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 3, "texcoord", 0), list);
	ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
	EXPECT_EQ(reducer.attributes.size(), 2u);
	EXPECT_EQ(reducer.triangles.size(), 0u);
	MeshGeometry carried;
	ASSERT_TRUE(MeshReduce::collapse(&carried, &geometry, 0.5f, 0.0f, &func));
	ASSERT_EQ(carried.getNumAttributes(), 3u);
	for(uint32_t i = 0; i < carried.getNumAttributes(); i++) {
		ASSERT_NE(carried.getAttribute(i)->getIndices(), nullptr);
		EXPECT_EQ(carried.getAttribute(i)->getIndices()->getSize(), 0u);
	}
}

TEST(MeshReduceCreate, ReusedForAnotherGeometry) {
	// a second create rebuilds everything, smaller or larger, with attributes or without
	MeshGeometry large, small;
	NorvaneTest::makeCube(6).build(large);
	NorvaneTest::makeTorus(6, 5).build(small);
	MeshCollapse reducer;
	for(MeshGeometry *g : { &large, &small, &large }) {
		MeshGeometry dest;
		ASSERT_TRUE(reducer.reduce(&dest, g, 0.25f, 0.0f, nullptr, Maxu32, nullptr));
		EXPECT_TRUE(dest.validate());
		EXPECT_EQ(dest.getNumAttributes(), g->getNumAttributes());
	}
}

namespace {
	// a closed disc of n triangles around a centre numbered after the rim
	NorvaneTest::Shape makeFan(uint32_t n) {
		NorvaneTest::Shape shape;
		for(uint32_t i = 0; i < n; i++) {
			float a = 6.2831853f * (float)i / (float)n;
			shape.positions.push_back(Vector3f(std::cos(a), std::sin(a), 0.0f));
		}
		shape.positions.push_back(Vector3f(0.0f, 0.0f, 0.0f));
		for(uint32_t i = 0; i < n; i++) shape.indices.insert(shape.indices.end(), { i, (i + 1) % n, n });
		return shape;
	}

	/// for each count n, n triangles on one edge along x, their tips around it (the edges 4 apart in z)
	NorvaneTest::Shape makeBooks(std::initializer_list<uint32_t> counts) {
		NorvaneTest::Shape shape;
		float z = 0.0f;
		for(uint32_t n : counts) {
			uint32_t spine = (uint32_t)shape.positions.size();
			shape.positions.insert(shape.positions.end(), { Vector3f(0.0f, 0.0f, z), Vector3f(1.0f, 0.0f, z) });
			for(uint32_t i = 0; i < n; i++) {
				float a = 6.2831853f * (float)i / (float)n;
				shape.positions.push_back(Vector3f(0.5f, std::cos(a), z + std::sin(a)));
				shape.indices.insert(shape.indices.end(), { spine, spine + 1, spine + 2 + i });
			}
			z += 4.0f;
		}
		return shape;
	}
}

TEST(MeshReduceCreate, ListSlicesFitTheirCounts) {
	// every position's list starts in a slice of twice its size, an edge's list of up to
	// three triangles in the edge and a longer one in a slice of twice its size, the
	// slices filling their blocks exactly: a miscounted corner or edge leaves a list too
	// short for its first collapse, or a block larger than its lists
	struct Case {
		const char *name;
		NorvaneTest::Shape shape;
	};
	const Case cases[] = {
		{ "triangle grid", NorvaneTest::makeGrid(5, 4) },
		{ "quadrilateral grid", NorvaneTest::makeGrid(5, 4, true) },
		{ "torus", NorvaneTest::makeTorus(7, 5) },
		{ "cube", NorvaneTest::makeCube(3) },
		// 80 pair slots end at the centre, the last position
		{ "fan", makeFan(40) },
		// one edge of four and one of seven triangles
		{ "books", makeBooks({ 4, 7 }) },
	};
	MeshCollapse reducer;
	// one reducer for all: a later set-up keeps nothing of the earlier one
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.shape.build(geometry);
		ASSERT_TRUE(reducer.create(&geometry, geometry.getAttribute(0), nullptr));
		size_t position_edges = 0, position_triangles = 0, edge_triangles = 0;
		for(const MeshCollapse::Position &p : reducer.positions) {
			EXPECT_EQ(p.edges.capacity(), 2 * p.edges.size());
			EXPECT_EQ(p.triangles.capacity(), 2 * p.triangles.size());
			position_edges += p.edges.capacity();
			position_triangles += p.triangles.capacity();
		}
		uint32_t num_spilled = 0;
		for(const MeshCollapse::Edge &e : reducer.edges) {
			uint32_t num = MeshCollapse::num_triangles(e);
			if(e.flags & MeshCollapse::FlagSpilled) {
				EXPECT_GT(num, MeshCollapse::InlineTriangles);
				EXPECT_EQ(MeshCollapse::triangle_capacity(e), 2 * num);
				edge_triangles += MeshCollapse::triangle_capacity(e);
				num_spilled++;
			} else {
				EXPECT_LE(num, MeshCollapse::InlineTriangles);
			}
		}
		EXPECT_EQ(num_spilled, (std::string(c.name) == "books") ? 2u : 0u);
		EXPECT_EQ(position_edges, reducer.position_edges.created());
		EXPECT_EQ(position_triangles, reducer.position_triangles.created());
		EXPECT_EQ(edge_triangles, reducer.edge_triangles.created());
		EXPECT_EQ(position_triangles, (size_t)reducer.triangles.size() * 6);
		// one edge per pair of end points, and every pair slot in its edge's list
		std::set<std::pair<uint32_t, uint32_t>> ends;
		size_t listed = 0, slots = 0;
		for(const MeshCollapse::Edge &e : reducer.edges) {
			uint32_t a = e.positions[0], b = e.positions[1];
			ends.insert({ std::min(a, b), std::max(a, b) });
			listed += MeshCollapse::num_triangles(e);
		}
		for(const MeshCollapse::Triangle &t : reducer.triangles) {
			slots += 1 + (t.edges[1] != t.edges[0]) + (t.edges[2] != t.edges[0] && t.edges[2] != t.edges[1]);
		}
		EXPECT_EQ(ends.size(), (size_t)reducer.edges.size());
		EXPECT_EQ(listed, slots);
		NorvaneTest::checkReducer(reducer);
		NorvaneTest::checkSlices(reducer);
	}
}

/*
 * the reduction over generated surfaces
 */
TEST(MeshReduce, SurfacesTable) {
	struct Case { const char *name; Shape shape; float ratio; bool closed; };
	const Case cases[] = {
		{ "grid", NorvaneTest::makeGrid(20, 25, false, 0.02f), 0.5f, false },
		{ "grid of quadrilaterals", NorvaneTest::makeGrid(20, 25, true, 0.02f), 0.5f, false },
		{ "cube", NorvaneTest::makeCube(10), 0.5f, true },
		{ "sphere", NorvaneTest::makeSphere(20, 25), 0.5f, true },
		{ "sphere to 1 %", NorvaneTest::makeSphere(20, 25), 0.01f, true },
		{ "torus", NorvaneTest::makeTorus(20, 25), 0.5f, true },
		{ "torus to 1 %", NorvaneTest::makeTorus(20, 25), 0.01f, true },
		{ "torus forced", NorvaneTest::makeTorus(20, 25), -0.1f, true },
		{ "strip forced", NorvaneTest::makeStrip(100), -0.2f, false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, dest;
		c.shape.build(src);
		uint32_t num_triangles = c.shape.getNumTriangles();
		uint32_t target = std::max(32u, (uint32_t)(std::fabs(c.ratio) * (float)num_triangles));
		float error = -1.0f;
		ASSERT_TRUE(MeshReduce::collapse(&dest, &src, c.ratio, 0.0f, nullptr, Maxu32, &error));
		EXPECT_TRUE(dest.validate());
		uint32_t result = numTriangles(dest);
		// a collapse removes the two triangles of an interior edge, one of a border edge
		if(c.closed) {
			EXPECT_LE(result, target);
			EXPECT_GE(result + 2, target);
		} else {
			EXPECT_LE(result, target + 1);
			EXPECT_GT(result, 0u);
		}
		EXPECT_GE(error, 0.0f);
		EXPECT_TRUE(std::isfinite(error));
		// all output positions are used and their bounds are set
		const MeshAttribute *position = dest.getAttribute(MeshAttribute::TypePosition, 0);
		std::set<uint32_t> used;
		for(uint32_t i = 0; i < position->getIndices()->getSize(); i++) used.insert(position->getIndices()->get(i));
		EXPECT_EQ(used.size(), position->getSize());
		EXPECT_TRUE(dest.getBoundBox().isValid());
		// a closed surface stays closed: every edge has two triangles
		if(c.closed) {
			std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;
			const MeshIndices *indices = position->getIndices();
			for(uint32_t i = 0; i < indices->getSize(); i += 3) {
				for(uint32_t j = 0; j < 3; j++) {
					uint32_t a = indices->get(i + j), b = indices->get(i + (j + 1) % 3);
					edges[{ std::min(a, b), std::max(a, b) }]++;
				}
			}
			for(const auto &e : edges) EXPECT_EQ(e.second, 2u);
		}
	}
}

TEST(MeshReduce, WorkingDataAfterEveryCollapse) {
	// divisors below 50: every collapse raises the percentage and reaches the check
	struct Case { const char *name; Shape shape; float ratio; float threshold; };
	const Case cases[] = {
		{ "grid", NorvaneTest::makeGrid(6, 6, false, 0.05f), 0.0f, 0.0f },
		{ "quadrilaterals", NorvaneTest::makeGrid(6, 6, true, 0.05f), 0.0f, 0.0f },
		{ "grid forced", NorvaneTest::makeGrid(6, 6), -0.0f - 1e-6f, 0.0f },
		{ "cube", NorvaneTest::makeCube(2), 0.0f, 0.0f },
		{ "sphere with threshold", NorvaneTest::makeSphere(5, 8), 0.0f, 1e-3f },
		{ "torus", NorvaneTest::makeTorus(6, 6), 0.0f, 0.0f },
		{ "strip forced", NorvaneTest::makeStrip(30), -0.01f, 0.0f },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, dest;
		c.shape.build(src);
		uint32_t checks = reduceChecked(dest, src, c.ratio, c.threshold);
		EXPECT_GT(checks, 3u);
		EXPECT_TRUE(dest.validate());
	}
}

TEST(MeshReduce, BorderFlagsAndLengthSumsWithWeldedCorners) {
	// the flags and sums the keys read, after every collapse: a border flag exactly on the
	// ends of edges of one triangle, a length the sum of the position's edges in list order;
	// triangles whose corners weld (one on a border edge, one inside) leave the set-up with
	// edges and triangles removed; and every live edge's key is the one its ends give now
	// (the error is recomputed from them where it is read), seams and borders included
	Shape plain = NorvaneTest::makeGrid(6, 6, false, 0.05f);
	Shape welded = plain;
	// (0, 1) on the border y = 0, (24, 25) inside
	welded.indices.insert(welded.indices.end(), { 0, 0, 1, 24, 25, 24 });
	Shape cube = NorvaneTest::makeCube(4);
	struct Case { const char *name; const Shape &shape; float ratio; };
	const Case cases[] = {
		{ "plain", plain, 0.0f },
		{ "plain forced", plain, -1e-6f },
		{ "welded", welded, 0.0f },
		{ "welded forced", welded, -1e-6f },
		{ "seams", cube, 0.0f },
		{ "seams forced", cube, -1e-6f },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, dest;
		c.shape.build(src);
		MeshCollapse reducer;
		uint32_t checks = 0;
		Callback func([&](uint32_t) {
			for(uint32_t index : reducer.position_indices) {
				const MeshCollapse::Position &p = reducer.positions[index];
				float32_t length = 0.0f;
				bool border = false;
				for(const MeshCollapse::Edge *e : reducer.edges_of(p)) {
					length += e->length;
					border |= (MeshCollapse::num_triangles(*e) == 1);
				}
				EXPECT_EQ(p.length, length) << "position " << index;
				EXPECT_EQ((p.flags & MeshCollapse::FlagBorder) != 0, border) << "position " << index;
			}
			for(uint32_t index : reducer.edge_indices) {
				const MeshCollapse::Edge &e = reducer.edges[index];
				const MeshCollapse::Position *a = reducer.end_point(e, 0), *b = reducer.end_point(e, 1);
				uint32_t key = MeshCollapse::get_key((float32_t)(reducer.quadric_scale * reducer.get_error(e)), reducer.length_scale * (a->length + b->length));
				EXPECT_EQ(reducer.edge_keys[index], key) << "edge " << index;
			}
			checks++;
			return !::testing::Test::HasFailure();
		});
		EXPECT_TRUE(reducer.reduce(&dest, &src, c.ratio, 0.0f, &func, Maxu32, nullptr));
		EXPECT_GT(checks, 3u);
	}
}

TEST(MeshReduce, TargetAndSmallGeometries) {
	// 1000 triangles: ratio 0.5 stops at 500 or just below, 0.01 at 32 or just below
	Shape sphere = NorvaneTest::makeSphere(21, 25);
	ASSERT_EQ(sphere.getNumTriangles(), 1000u);
	MeshGeometry src;
	sphere.build(src);
	for(float ratio : { 0.5f, 0.01f }) {
		MeshGeometry dest;
		ASSERT_TRUE(MeshReduce::collapse(&dest, &src, ratio, 0.0f));
		uint32_t target = (ratio == 0.5f) ? 500 : 32;
		EXPECT_LE(numTriangles(dest), target);
		EXPECT_GE(numTriangles(dest), target - 2);
	}

	// at most 32 triangles come back welded, without degenerate primitives, as triangles
	Shape cube = NorvaneTest::makeCube(1);
	cube.quadrilaterals = true;
	cube.indices.clear();
	for(uint32_t face = 0; face < 6; face++) cube.indices.insert(cube.indices.end(), { face * 4, face * 4 + 1, face * 4 + 3, face * 4 + 2 });
	// a degenerate quadrilateral whose corners weld together
	cube.indices.insert(cube.indices.end(), { 0, 0, 1, 1 });
	MeshGeometry small, dest;
	cube.build(small);
	ASSERT_TRUE(MeshReduce::collapse(&dest, &small, 0.0f, 0.0f));
	const MeshAttribute *position = dest.getAttribute(MeshAttribute::TypePosition, 0);
	EXPECT_EQ(position->getSize(), 8u);
	EXPECT_EQ(position->getIndices()->getType(), MeshIndices::TypeTriangle);
	EXPECT_EQ(numTriangles(dest), 12u);
	// the seam texcoords weld by value: neighbouring faces share a column
	EXPECT_EQ(dest.getAttribute(MeshAttribute::TypeTexCoord, 0)->getSize(), 14u);
}

TEST(MeshReduce, ThresholdGoesBelowTarget) {
	// a flat grid has zero error everywhere: any threshold lets it go on to
	// where only its fixed border remains
	MeshGeometry src, plain, below;
	NorvaneTest::makeGrid(12, 12).build(src);
	ASSERT_TRUE(MeshReduce::collapse(&plain, &src, 0.9f, 0.0f));
	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	ASSERT_TRUE(MeshReduce::collapse(&below, &src, 0.9f, 1e-6f, &func));
	EXPECT_GE(numTriangles(plain), 259u - 2);
	EXPECT_LT(numTriangles(below), 100u);
	ASSERT_GE(seen.size(), 2u);
	EXPECT_EQ(seen.back(), 100u);

	// a curved surface stops where the errors reach the threshold
	MeshGeometry sphere, coarse, fine;
	NorvaneTest::makeSphere(20, 25).build(sphere);
	ASSERT_TRUE(MeshReduce::collapse(&coarse, &sphere, 0.9f, 1e-2f));
	ASSERT_TRUE(MeshReduce::collapse(&fine, &sphere, 0.9f, 1e-4f));
	EXPECT_LT(numTriangles(coarse), numTriangles(fine));
	EXPECT_LT(numTriangles(fine), 900u);
}

TEST(MeshReduce, ThresholdMeetsTheEdgeError) {
	// a closed double fan of twelve triangles: a threshold just above the least edge error of the
	// rule (for each end, the squared distances from it to the other end's planes summed; the edge
	// takes the larger) lets that edge collapse, one just below lets nothing go; far from the
	// origin the errors are as exact as near it
	struct Case { const char *name; Vector3f offset; float height; };
	const Case cases[] = {
		{ "at the origin", Vector3f(0.0f), 0.3f },
		{ "flat top", Vector3f(0.0f), 0.01f },
		{ "far from the origin", Vector3f(1.0e4f, -2.0e4f, 5.0e3f), 0.01f },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Shape fan;
		fan.positions.push_back(c.offset + Vector3f(0.1f, -0.05f, c.height));
		fan.positions.push_back(c.offset + Vector3f(-0.05f, 0.02f, -0.7f));
		for(uint32_t i = 0; i < 6; i++) {
			float angle = (float)i * 1.0471976f + 0.03f * (float)(i * i % 5);
			fan.positions.push_back(c.offset + Vector3f(std::cos(angle), std::sin(angle), 0.01f * (float)(i % 3)));
		}
		for(uint32_t i = 0; i < 6; i++) {
			uint32_t b0 = 2 + i, b1 = 2 + (i + 1) % 6;
			fan.indices.insert(fan.indices.end(), { 0u, b0, b1, 1u, b1, b0 });
		}

		// the rule in long double: a position's error at a point, over the planes of its triangles
		using Real = long double;
		auto real = [&](uint32_t i) { const Vector3f &v = fan.positions[i]; return std::array<Real, 3> { v.x, v.y, v.z }; };
		auto error = [&](uint32_t position, uint32_t point) {
			std::array<Real, 3> b = real(point);
			Real sum = 0.0L;
			for(uint32_t t = 0; t < fan.indices.size(); t += 3) {
				const uint32_t *corners = &fan.indices[t];
				if(corners[0] != position && corners[1] != position && corners[2] != position) continue;
				std::array<Real, 3> p0 = real(corners[0]), p1 = real(corners[1]), p2 = real(corners[2]);
				std::array<Real, 3> u, v;
				for(uint32_t k = 0; k < 3; k++) { u[k] = p1[k] - p0[k]; v[k] = p2[k] - p0[k]; }
				std::array<Real, 3> n = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
				Real d = (n[0] * (b[0] - p0[0]) + n[1] * (b[1] - p0[1]) + n[2] * (b[2] - p0[2])) / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
				sum += d * d;
			}
			return sum;
		};
		Real least = std::numeric_limits<Real>::infinity();
		for(uint32_t t = 0; t < fan.indices.size(); t++) {
			uint32_t a = fan.indices[t], b = fan.indices[(t % 3 == 2) ? t - 2 : t + 1];
			least = std::min(least, std::max(error(a, b), error(b, a)));
		}
		ASSERT_GT(least, 0.0L);
		MeshGeometry src;
		fan.build(src);
		for(float factor : { 0.9999f, 1.0001f }) {
			SCOPED_TRACE(factor);
			MeshGeometry dest;
			ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 1.0f, (float)(least * factor)));
			if(factor < 1.0f) EXPECT_EQ(numTriangles(dest), 12u);
			else EXPECT_LT(numTriangles(dest), 12u);
		}
	}
}

TEST(MeshReduce, NoisyClosedSurfacesStayManifold) {
	// bumpy closed surfaces, where collapses in key order meet end points with
	// a common neighbour outside the edge: every output edge keeps two triangles
	auto bumpy = [](Shape shape, float amplitude) {
		for(Vector3f &p : shape.positions) {
			float d = 1.0f + amplitude * std::sin(17.0f * p.x + 13.0f * p.y + 11.0f * p.z) + 0.2f * std::sin(3.0f * p.x + 1.0f) * std::sin(4.0f * p.y + 2.0f);
			p = p * d;
		}
		shape.texcoords.clear();
		return shape;
	};
	struct Case { const char *name; Shape shape; };
	const Case cases[] = {
		{ "rock", bumpy(NorvaneTest::makeSphere(40, 48), 0.05f) },
		{ "rough rock", bumpy(NorvaneTest::makeSphere(33, 40), 0.2f) },
		{ "bumpy torus", bumpy(NorvaneTest::makeTorus(40, 30), 0.1f) },
	};
	for(const Case &c : cases) {
		MeshGeometry src;
		c.shape.build(src);
		for(float ratio : { 0.3f, 0.1f, 0.03f, 0.01f, -0.05f }) {
			SCOPED_TRACE(std::string(c.name) + " " + std::to_string(ratio));
			MeshGeometry dest;
			ASSERT_TRUE(MeshReduce::collapse(&dest, &src, ratio, 0.0f));
			const MeshIndices *indices = dest.getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
			std::map<std::pair<uint32_t, uint32_t>, uint32_t> edges;
			for(uint32_t i = 0; i < indices->getSize(); i += 3) {
				for(uint32_t j = 0; j < 3; j++) {
					uint32_t a = indices->get(i + j), b = indices->get(i + (j + 1) % 3);
					ASSERT_NE(a, b);
					edges[{ std::min(a, b), std::max(a, b) }]++;
				}
			}
			uint32_t open = 0;
			for(const auto &e : edges) open += (e.second != 2);
			EXPECT_EQ(open, 0u);
		}
	}
}

TEST(MeshReduce, BordersStayInNormalMode) {
	MeshGeometry src, dest;
	Shape grid = NorvaneTest::makeGrid(16, 16, false, 0.05f);
	grid.build(src);
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.0f, 0.0f));
	EXPECT_LT(numTriangles(dest), 200u);
	// every border position of the source is in the output, bit for bit
	const MeshAttribute *position = dest.getAttribute(MeshAttribute::TypePosition, 0);
	std::vector<Vector3f> output;
	for(uint32_t i = 0; i < position->getSize(); i++) output.push_back(position->get<Vector3f>(i));
	uint32_t border = 0;
	for(const Vector3f &p : grid.positions) {
		if(p.x != 0.0f && p.x != 1.0f && p.y != 0.0f && p.y != 1.0f) continue;
		border++;
		bool found = std::any_of(output.begin(), output.end(), [&](const Vector3f &q) { return memcmp(&p, &q, sizeof(p)) == 0; });
		EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
	}
	EXPECT_EQ(border, 64u);
}

TEST(MeshReduce, ForcedModeRemovesStraightBorderPositions) {
	// a flat grid: the normal mode keeps its 4 * 12 border positions, the forced
	// mode goes on through the straight border runs and keeps the corners
	MeshGeometry src, normal, forced;
	NorvaneTest::makeGrid(12, 12).build(src);
	ASSERT_TRUE(MeshReduce::collapse(&normal, &src, 0.01f, 0.0f));
	ASSERT_TRUE(MeshReduce::collapse(&forced, &src, -0.01f, 0.0f));
	EXPECT_GT(numTriangles(normal), 32u);
	EXPECT_LE(numTriangles(forced), 32u);
	const MeshAttribute *position = forced.getAttribute(MeshAttribute::TypePosition, 0);
	std::set<std::pair<float, float>> output;
	for(uint32_t i = 0; i < position->getSize(); i++) output.insert({ position->get<Vector3f>(i).x, position->get<Vector3f>(i).y });
	for(auto corner : { std::make_pair(0.0f, 0.0f), std::make_pair(1.0f, 0.0f), std::make_pair(0.0f, 1.0f), std::make_pair(1.0f, 1.0f) }) {
		EXPECT_EQ(output.count(corner), 1u) << corner.first << " " << corner.second;
	}
	// positions stay on the original plane and the square keeps its area
	float area = 0.0f;
	std::vector<Vector3f> c = corners(forced);
	for(uint32_t i = 0; i < c.size(); i += 3) {
		EXPECT_EQ(c[i].z, 0.0f);
		area += cross(c[i + 1] - c[i], c[i + 2] - c[i]).z * 0.5f;
	}
	EXPECT_NEAR(std::fabs(area), 1.0f, 1e-4f);
}

TEST(MeshReduce, SeamsStayInPlace) {
	// a texcoord seam down the middle column of a grid: the seam positions keep
	// their coordinates and every seam side its own texcoords
	Shape grid = NorvaneTest::makeGrid(16, 8, false, 0.03f);
	uint32_t base = (uint32_t)grid.texcoords.size();
	std::map<uint32_t, uint32_t> right;
	for(uint32_t i = 0; i < grid.positions.size(); i++) {
		if(grid.positions[i].x != 0.5f) continue;
		right[i] = (uint32_t)grid.texcoords.size();
		grid.texcoords.push_back(Vector2f(10.0f, grid.positions[i].y));
	}
	grid.texcoord_indices = grid.indices;
	for(uint32_t i = 0; i < grid.indices.size(); i += 3) {
		float cx = (grid.positions[grid.indices[i]].x + grid.positions[grid.indices[i + 1]].x + grid.positions[grid.indices[i + 2]].x) / 3.0f;
		if(cx < 0.5f) continue;
		for(uint32_t j = 0; j < 3; j++) {
			auto it = right.find(grid.indices[i + j]);
			if(it != right.end()) grid.texcoord_indices[i + j] = it->second;
		}
	}
	ASSERT_GT(grid.texcoords.size(), base);
	MeshGeometry src, dest;
	grid.build(src);
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.0f, 0.0f));
	EXPECT_LT(numTriangles(dest), 100u);

	const MeshAttribute *position = dest.getAttribute(MeshAttribute::TypePosition, 0);
	const MeshAttribute *texcoord = dest.getAttribute(MeshAttribute::TypeTexCoord, 0);
	ASSERT_NE(texcoord->getIndices(), position->getIndices());
	uint32_t seam = 0;
	for(uint32_t i = 0; i < position->getSize(); i++) seam += (position->get<Vector3f>(i).x == 0.5f);
	EXPECT_GE(seam, 2u);
	// no triangle crosses the seam, and the seam corners keep their side's texcoords
	for(uint32_t i = 0; i < position->getIndices()->getSize(); i += 3) {
		float x[3], t[3];
		for(uint32_t j = 0; j < 3; j++) {
			x[j] = position->get<Vector3f>(position->getIndices()->get(i + j)).x;
			t[j] = texcoord->get<Vector2f>(texcoord->getIndices()->get(i + j)).x;
		}
		bool left = (x[0] < 0.5f || x[1] < 0.5f || x[2] < 0.5f);
		bool right = (x[0] > 0.5f || x[1] > 0.5f || x[2] > 0.5f);
		EXPECT_FALSE(left && right);
		for(uint32_t j = 0; j < 3; j++) {
			if(x[j] == 0.5f) {
				EXPECT_EQ(t[j], (left) ? 0.5f : 10.0f);
			}
		}
	}
}

TEST(MeshReduce, ProgressAndRefusal) {
	MeshGeometry src;
	NorvaneTest::makeTorus(20, 25).build(src);
	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	MeshGeometry dest;
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.1f, 0.0f, &func));
	ASSERT_GE(seen.size(), 10u);
	EXPECT_EQ(seen.back(), 100u);
	EXPECT_GT(seen.front(), 0u);
	for(size_t i = 1; i + 1 < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);

	// a refusal halfway: false, nothing written, the error still squared
	uint32_t calls = 0;
	Callback refuse([&](uint32_t p) { calls++; return p < 50; });
	MeshGeometry refused;
	float error = -1.0f;
	EXPECT_FALSE(MeshReduce::collapse(&refused, &src, 0.1f, 0.0f, &refuse, Maxu32, &error));
	EXPECT_EQ(refused.getNumAttributes(), 0u);
	EXPECT_EQ(refused.getNumIndices(), 0u);
	EXPECT_GE(error, 0.0f);
	EXPECT_GT(calls, 1u);
}

TEST(MeshReduce, ProgressCallsLeaveTheOutput) {
	// a progress call brings the live lists up to date before the callback sees them; how
	// often that happens (every percent, or only at the end without a callback) must not show
	// in the output, also where the forced mode's border collapses read the edges' slots
	struct Case { const char *name; Shape shape; float ratio; };
	const Case cases[] = {
		// flat: the border costs tie, and the last edge in live-list order wins
		{ "flat grid forced", NorvaneTest::makeGrid(20, 20), -1e-6f },
		{ "flat quadrilaterals forced", NorvaneTest::makeGrid(16, 16, true), -1e-6f },
		{ "noisy grid forced", NorvaneTest::makeGrid(40, 40, false, 0.02f), -0.005f },
		{ "noisy grid", NorvaneTest::makeGrid(40, 40, false, 0.05f), 0.05f },
		{ "seams forced", NorvaneTest::makeCube(8), -0.02f },
		{ "strip forced", NorvaneTest::makeStrip(60), -0.01f },
		{ "torus", NorvaneTest::makeTorus(30, 30), 0.05f },
	};
	auto indices = [](const MeshGeometry &geometry) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < geometry.getNumIndices(); i++) {
			const MeshIndices *list = geometry.getIndices(i);
			for(uint32_t j = 0; j < list->getSize(); j++) ret.push_back(list->get(j));
		}
		return ret;
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, quiet, reported;
		c.shape.build(src);
		ASSERT_TRUE(MeshReduce::collapse(&quiet, &src, c.ratio, 0.0f));
		uint32_t calls = 0;
		Callback func([&](uint32_t) { calls++; return true; });
		ASSERT_TRUE(MeshReduce::collapse(&reported, &src, c.ratio, 0.0f, &func));
		EXPECT_GT(calls, 10u);
		EXPECT_EQ(corners(reported), corners(quiet));
		EXPECT_EQ(indices(reported), indices(quiet));
		ASSERT_EQ(reported.getNumAttributes(), quiet.getNumAttributes());
		for(uint32_t i = 0; i < quiet.getNumAttributes(); i++) {
			const MeshAttribute *a = quiet.getAttribute(i), *b = reported.getAttribute(i);
			ASSERT_EQ(a->getSize(), b->getSize());
			EXPECT_EQ(memcmp(a->getData(), b->getData(), (size_t)a->getSize() * getFormatPixelSize(a->getFormat())), 0) << "attribute " << i;
		}
	}
}

TEST(MeshReduce, ProgressOfLargeGeometries) {
	// 10^7 triangles: the product with 100 passes 32 bits
	const uint32_t num_triangles = 10000000, target = 100000;
	EXPECT_EQ(MeshCollapse::get_progress(num_triangles - target, num_triangles - target), 100u);
	EXPECT_EQ(MeshCollapse::get_progress(5000000, num_triangles - target), 50u);
	EXPECT_EQ(MeshCollapse::get_progress(43000000, 43000000), 100u);
}

TEST(MeshReduce, IndexFormatBySurvivingPositions) {
	// positions that no primitive uses survive: 65534 give 16-bit indices, 65535 32-bit
	for(uint32_t size : { 65534u, 65535u }) {
		Shape shape;
		for(uint32_t i = 0; i < size; i++) shape.positions.push_back(Vector3f((float)(i % 256), (float)(i / 256), 0.0f));
		shape.indices = { 0, 1, 256 };
		shape.texcoords.assign(size, Vector2f(0.0f));
		MeshGeometry src, dest;
		shape.build(src);
		ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.5f, 0.0f));
		const MeshAttribute *position = dest.getAttribute(MeshAttribute::TypePosition, 0);
		ASSERT_EQ(position->getSize(), size);
		EXPECT_EQ(position->getIndices()->getFormat(), (size < 65535) ? FormatRu16 : FormatRu32);
		EXPECT_EQ(position->getIndices()->getName(), "positions");
		// the texcoords are compacted to the used elements
		EXPECT_EQ(dest.getAttribute(MeshAttribute::TypeTexCoord, 0)->getSize(), 3u);
	}
}

TEST(MeshReduce, ValidationMessages) {
	struct Case { const char *name; void (*make)(MeshGeometry &g); uint32_t position; const char *message; };
	const Case cases[] = {
		{ "no position", [](MeshGeometry &g) {
			g.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 3, 0u));
		}, Maxu32, "MeshCollapse::reduce(): can't find position attribute\n" },
		{ "position beyond the attribute list", [](MeshGeometry &g) {
			NorvaneTest::makeGrid(2, 2).build(g);
		}, 7, "MeshCollapse::reduce(): can't find position attribute\n" },
		{ "position of another set", [](MeshGeometry &g) {
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, 1u));
		}, Maxu32, "MeshCollapse::reduce(): can't find position attribute\n" },
		{ "half positions", [](MeshGeometry &g) {
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBAf16, 3, 0u), new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3));
		}, Maxu32, "MeshCollapse::reduce(): unsupported position attribute format RGBAf16\n" },
		{ "no index list", [](MeshGeometry &g) {
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, 0u));
		}, Maxu32, "MeshCollapse::reduce(): position indices is null\n" },
		{ "lines", [](MeshGeometry &g) {
			MeshIndices *lines = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2);
			lines->set(0, 0, 1);
			g.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, 0u), lines);
		}, Maxu32, "MeshCollapse::reduce(): unsupported position indices type Line\n" },
		{ "material size", [](MeshGeometry &g) {
			NorvaneTest::makeGrid(2, 2).build(g);
			g.addIndices(new MeshIndices(MeshIndices::TypeMaterial, FormatRu8, 7));
		}, Maxu32, "MeshCollapse::reduce(): invalid material indices size\n" },
		{ "position index past the attribute", [](MeshGeometry &g) {
			Shape s = NorvaneTest::makeGrid(2, 2);
			s.indices[4] = 9;
			s.build(g);
		}, Maxu32, "MeshCollapse::reduce(): can't create triangles\n" },
		{ "texcoord index past the attribute", [](MeshGeometry &g) {
			Shape s = NorvaneTest::makeGrid(2, 2);
			s.texcoord_indices = s.indices;
			s.texcoord_indices[5] = 0xfffffff0u;
			s.build(g);
		}, Maxu32, "MeshCollapse::reduce(): can't create triangles\n" },
		{ "direct texcoords shorter than the corners", [](MeshGeometry &g) {
			NorvaneTest::makeGrid(2, 2).build(g);
			g.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 5, 0u));
		}, Maxu32, "MeshCollapse::reduce(): can't create triangles\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, dest;
		c.make(src);
		float error = -1.0f;
		LogLines log;
		EXPECT_FALSE(MeshReduce::collapse(&dest, &src, 0.5f, 0.0f, nullptr, c.position, &error));
		ASSERT_EQ(log.lines.size(), 1u) << log.text();
		EXPECT_EQ(log.lines[0], c.message);
		EXPECT_EQ(dest.getNumAttributes(), 0u);
		EXPECT_EQ(dest.getNumIndices(), 0u);
		EXPECT_EQ(error, 0.0f);
	}

	// an attribute whose own list has another primitive size is dropped with its line
	MeshGeometry src, dest;
	NorvaneTest::makeGrid(2, 2).build(src);
	MeshIndices *lines = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 24);
	lines->setData(0u);
	src.addAttribute(new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu8n, 1, 0u), lines);
	LogLines log;
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.5f, 0.0f));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "MeshCollapse::create(): invalid attribute primitive size 2\n");
	EXPECT_EQ(dest.getNumAttributes(), 2u);
}

TEST(MeshReduce, ListsThatCannotGrowStopTheReduction) {
	// a store held to the chunk of its set-up block: the first list that outgrows
	// its room stops the reduction with one line and no output, and the reducer
	// then serves a geometry as a fresh one does
	Shape sphere = NorvaneTest::makeSphere(20, 25);
	// an edge's list grows when a collapse moves more triangles onto it than it
	// had: two tetrahedra standing on some triangles of the sphere
	Shape bumps = sphere;
	bumps.texcoords.clear();
	uint32_t num_triangles = (uint32_t)sphere.indices.size() / 3;
	for(uint32_t i = 0; i < num_triangles; i += 4) {
		const uint32_t *c = &sphere.indices[i * 3];
		Vector3f middle = (sphere.positions[c[0]] + sphere.positions[c[1]] + sphere.positions[c[2]]) * (1.0f / 3.0f);
		for(float32_t height : { 1.08f, 1.16f }) {
			uint32_t tip = (uint32_t)bumps.positions.size();
			bumps.positions.push_back(middle * height);
			for(uint32_t j = 0; j < 3; j++) bumps.indices.insert(bumps.indices.end(), { c[j], c[(j + 1) % 3], tip });
		}
	}
	struct Case { const char *name; const Shape &shape; MeshCollapseSlices MeshCollapse::*store; };
	const Case cases[] = {
		{ "edge lists of positions", sphere, &MeshCollapse::position_edges },
		{ "triangle lists of positions", sphere, &MeshCollapse::position_triangles },
		{ "triangle lists of edges", bumps, &MeshCollapse::edge_triangles },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, expected;
		c.shape.build(src);
		ASSERT_TRUE(MeshReduce::collapse(&expected, &src, 0.05f, 0.0f));
		MeshCollapse reducer;
		(reducer.*c.store).chunk_limit = 1;
		MeshGeometry dest;
		LogLines log;
		EXPECT_FALSE(reducer.reduce(&dest, &src, 0.05f, 0.0f, nullptr, Maxu32, nullptr));
		ASSERT_EQ(log.lines.size(), 1u) << log.text();
		EXPECT_EQ(log.lines[0], "MeshCollapse::reduce(): can't grow the adjacency lists\n");
		EXPECT_EQ(dest.getNumAttributes(), 0u);
		EXPECT_EQ(dest.getNumIndices(), 0u);

		(reducer.*c.store).chunk_limit = 1u << 16;
		MeshGeometry again;
		ASSERT_TRUE(reducer.reduce(&again, &src, 0.05f, 0.0f, nullptr, Maxu32, nullptr));
		EXPECT_EQ(corners(again), corners(expected));
	}

	// no room for a block of the set-up: refused before any list is cut (the edges' block
	// holds the lists longer than an edge's record: the bumps' feet)
	for(const Case &c : { cases[1], cases[2] }) {
		SCOPED_TRACE(c.name);
		MeshGeometry src;
		c.shape.build(src);
		MeshCollapse counted;
		ASSERT_TRUE(counted.create(&src, src.getAttribute(0), nullptr));
		size_t size = (counted.*c.store).created();
		ASSERT_GT(size, 0u);
		if(c.store == &MeshCollapse::position_triangles) {
			EXPECT_EQ(size, c.shape.indices.size() * 2);
		}
		MeshCollapse reducer;
		(reducer.*c.store).chunk_limit = 0;
		MeshGeometry dest;
		LogLines log;
		EXPECT_FALSE(reducer.reduce(&dest, &src, 0.05f, 0.0f, nullptr, Maxu32, nullptr));
		ASSERT_EQ(log.lines.size(), 2u) << log.text();
		EXPECT_EQ(log.lines[0], "MeshCollapse::create(): can't allocate " + std::to_string(size) + " list entries\n");
		EXPECT_EQ(log.lines[1], "MeshCollapse::reduce(): can't create triangles\n");
		EXPECT_EQ(dest.getNumAttributes(), 0u);
	}
}

/*
 * attributes
 */
TEST(MeshReduce, AttributesFollowTheSurface) {
	// on a flat grid every attribute that is linear in x and y stays linear:
	// texcoords equal the positions, colours follow x with a constant alpha,
	// clamped normals keep their single value, weights keep source elements
	Shape grid = NorvaneTest::makeGrid(12, 12);
	MeshGeometry src;
	grid.build(src);
	MeshIndices *list = src.getIndices(0);
	uint32_t size = (uint32_t)grid.positions.size();
	MeshAttribute *colors = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu8n, size, "color", 0);
	MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, size, "normal", 0);
	MeshAttribute *weights = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAu8n, size, "weights", 0);
	MeshAttribute *colors3 = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBu8n, size, "rgb", 0);
	for(uint32_t i = 0; i < size; i++) {
		const Vector3f &p = grid.positions[i];
		uint32_t rgba = (uint32_t)(p.x * 240.0f) | (uint32_t)(p.y * 240.0f) << 8 | 17u << 16 | 200u << 24;
		colors->set(i, rgba);
		normals->set(i, Vector3f(0.0f, 0.0f, 1.0f));
		weights->set(i, i * 2654435761u);
		uint8_t rgb[3] = { (uint8_t)(p.x * 250.0f), 9, 250 };
		colors3->setValue(i, rgb, 3);
	}
	for(MeshAttribute *a : { colors, normals, weights, colors3 }) src.addAttribute(a, list);

	MeshGeometry dest;
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.2f, 0.0f));
	ASSERT_LE(numTriangles(dest), 57u);
	ASSERT_EQ(dest.getNumAttributes(), 6u);
	const MeshAttribute *position = dest.getAttribute(0);
	const MeshIndices *indices = position->getIndices();
	// the compacted lists of the five attributes are equal: they share one
	const MeshIndices *shared = dest.getAttribute(1)->getIndices();
	for(uint32_t i = 1; i < 6; i++) {
		EXPECT_EQ(dest.getAttribute(i)->getIndices(), shared) << i;
		EXPECT_EQ(dest.getAttribute(i)->getIndex(), 0u);
	}
	EXPECT_EQ(dest.getNumIndices(), (shared == indices) ? 1u : 2u);
	std::set<uint32_t> source_weights;
	for(uint32_t i = 0; i < size; i++) source_weights.insert(weights->get<uint32_t>(i));
	for(uint32_t k = 0; k < indices->getSize(); k++) {
		Vector3f p = position->get<Vector3f>(indices->get(k));
		uint32_t e = shared->get(k);
		Vector2f t = dest.getAttribute(1)->get<Vector2f>(e);
		EXPECT_NEAR(t.x, p.x, 2e-3f);
		EXPECT_NEAR(t.y, p.y, 2e-3f);
		uint32_t c = dest.getAttribute(2)->get<uint32_t>(e);
		EXPECT_NEAR((float)(c & 0xff), p.x * 240.0f, 2.0f);
		EXPECT_NEAR((float)((c >> 8) & 0xff), p.y * 240.0f, 2.0f);
		EXPECT_EQ(c >> 16, 17u | 200u << 8);
		EXPECT_EQ(dest.getAttribute(3)->get<Vector3f>(e), Vector3f(0.0f, 0.0f, 1.0f));
		EXPECT_EQ(source_weights.count(dest.getAttribute(4)->get<uint32_t>(e)), 1u);
		const uint8_t *rgb = static_cast<const uint8_t*>(dest.getAttribute(5)->getPtr(e));
		EXPECT_NEAR((float)rgb[0], p.x * 250.0f, 2.0f);
		EXPECT_EQ(rgb[1], 9);
		EXPECT_EQ(rgb[2], 250);
	}
}

// on a curved surface a blend of unit normals is shorter: every collapse
// writes them back at unit length, tangents too, with the survivor's
// handedness (each half of the sphere has its own), in floats and in halves
TEST(MeshReduce, DirectionsStayUnitVectors) {
	Shape sphere = NorvaneTest::makeSphere(16, 32);
	sphere.texcoords.clear();
	MeshGeometry src;
	sphere.build(src);
	MeshIndices *list = src.getIndices(0);
	uint32_t size = (uint32_t)sphere.positions.size();
	MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, size, "normal", 0);
	MeshAttribute *tangents = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf32, size, "tangent", 0);
	MeshAttribute *halves = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf16, size, "half", 0);
	for(uint32_t i = 0; i < size; i++) {
		const Vector3f &p = sphere.positions[i];
		normals->set(i, p);
		// around the z axis, the poles take x
		Vector3f t = (std::fabs(p.z) < 0.999f) ? normalize(Vector3f(-p.y, p.x, 0.0f)) : Vector3f(1.0f, 0.0f, 0.0f);
		float w = (p.x < 0.0f) ? -1.0f : 1.0f;
		tangents->set(i, Vector4f(t.x, t.y, t.z, w));
		uint16_t h[4] = { float16_t(t.x).bits, float16_t(t.y).bits, float16_t(t.z).bits, float16_t(w).bits };
		halves->setValue(i, h, 8);
	}
	for(MeshAttribute *a : { normals, tangents, halves }) src.addAttribute(a, list);

	MeshGeometry dest;
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.25f, 0.0f));
	ASSERT_LT(numTriangles(dest), sphere.getNumTriangles() / 2);
	const MeshAttribute *normal = dest.getAttribute(MeshAttribute::TypeNormal, 0);
	ASSERT_NE(normal, nullptr);
	for(uint32_t i = 0; i < normal->getSize(); i++) EXPECT_NEAR(length(normal->get<Vector3f>(i)), 1.0f, 1e-5f) << i;
	uint32_t flipped = 0;
	for(const MeshAttribute *attribute : dest.getAttributes()) {
		if(attribute->getType() != MeshAttribute::TypeTangent) continue;
		bool half = (attribute->getFormat() == FormatRGBAf16);
		for(uint32_t i = 0; i < attribute->getSize(); i++) {
			Vector4f t;
			if(half) {
				const uint16_t *h = static_cast<const uint16_t*>(attribute->getPtr(i));
				t = Vector4f(float16_t(h[0]).get(), float16_t(h[1]).get(), float16_t(h[2]).get(), float16_t(h[3]).get());
			} else {
				t = attribute->get<Vector4f>(i);
			}
			EXPECT_NEAR(length(Vector3f(t.x, t.y, t.z)), 1.0f, (half) ? 2e-3f : 1e-5f) << attribute->getName().get() << " " << i;
			EXPECT_TRUE(t.w == 1.0f || t.w == -1.0f) << attribute->getName().get() << " " << i << ": " << t.w;
			flipped += (t.w < 0.0f);
		}
	}
	EXPECT_GT(flipped, 0u);
}

TEST(MeshReduce, SeamAttributesGetTheirOwnList) {
	// the cube's texcoords are seam attributes: their list differs from the
	// position list, and each face keeps texcoords in its own unit square
	MeshGeometry src, dest;
	Shape cube = NorvaneTest::makeCube(8);
	cube.build(src);
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.1f, 0.0f));
	const MeshAttribute *position = dest.getAttribute(MeshAttribute::TypePosition, 0);
	const MeshAttribute *texcoord = dest.getAttribute(MeshAttribute::TypeTexCoord, 0);
	ASSERT_NE(texcoord->getIndices(), position->getIndices());
	EXPECT_EQ(texcoord->getIndices()->getName(), "positions");
	EXPECT_EQ(dest.getNumIndices(), 2u);
	for(uint32_t i = 0; i < position->getIndices()->getSize(); i += 3) {
		float centre = 0.0f;
		for(uint32_t j = 0; j < 3; j++) centre += texcoord->get<Vector2f>(texcoord->getIndices()->get(i + j)).x / 3.0f;
		float face = std::floor(centre);
		for(uint32_t j = 0; j < 3; j++) {
			Vector2f t = texcoord->get<Vector2f>(texcoord->getIndices()->get(i + j));
			EXPECT_GE(t.x, face - 1e-4f);
			EXPECT_LE(t.x, face + 1.0f + 1e-4f);
		}
	}
}

TEST(MeshReduce, HalfFloatAndUnknownFormats) {
	Shape grid = NorvaneTest::makeGrid(8, 8);
	MeshGeometry src;
	grid.build(src);
	uint32_t size = (uint32_t)grid.positions.size();
	MeshAttribute *halves = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAf16, size, "half", 0);
	MeshAttribute *shorts = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu16n, size, "short", 0);
	for(uint32_t i = 0; i < size; i++) {
		uint16_t h[4] = { float16_t(grid.positions[i].x).bits, float16_t(0.5f).bits, float16_t(0.25f).bits, float16_t(1.0f).bits };
		halves->setValue(i, h, 8);
		uint16_t s[4] = { 1, 2, 3, 4 };
		shorts->setValue(i, s, 8);
	}
	src.addAttribute(halves, src.getIndices(0));
	src.addAttribute(shorts, src.getIndices(0));
	MeshGeometry dest;
	LogLines log;
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.3f, 0.0f));
	// the format without interpolation is named once per collapse and keeps its values
	ASSERT_FALSE(log.lines.empty());
	EXPECT_EQ(log.lines[0], "MeshCollapse::interpolate_edge(): unknown attribute format RGBAu16n\n");
	const MeshAttribute *position = dest.getAttribute(0);
	const MeshAttribute *half = dest.getAttribute(2);
	for(uint32_t k = 0; k < position->getIndices()->getSize(); k++) {
		const uint16_t *h = static_cast<const uint16_t*>(half->getPtr(half->getIndices()->get(k)));
		EXPECT_NEAR(float16_t(h[0]).get(), position->get<Vector3f>(position->getIndices()->get(k)).x, 4e-3f);
		EXPECT_EQ(float16_t(h[1]).get(), 0.5f);
		const uint16_t *s = static_cast<const uint16_t*>(dest.getAttribute(3)->getPtr(dest.getAttribute(3)->getIndices()->get(k)));
		EXPECT_EQ(s[3], 4);
	}
}

/*
 * bad input
 */
TEST(MeshReduce, BadCoordinates) {
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	struct Case { const char *name; float value; bool all; };
	const Case cases[] = {
		{ "NaN", nan, false },
		{ "infinite", inf, false },
		{ "all NaN", nan, true },
		{ "all coincident", 0.25f, true },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Shape sphere = NorvaneTest::makeSphere(10, 12);
		for(uint32_t i = 0; i < sphere.positions.size(); i++) {
			if(c.all || i % 7 == 3) sphere.positions[i] = Vector3f(c.value, (c.all) ? c.value : sphere.positions[i].y, c.value);
		}
		MeshGeometry src, dest;
		sphere.build(src);
		uint32_t checks = 0;
		std::vector<uint32_t> seen;
		MeshCollapse reducer;
		Callback func([&](uint32_t p) { seen.push_back(p); NorvaneTest::checkReducer(reducer); checks++; return true; });
		float error = 0.0f;
		ASSERT_TRUE(reducer.reduce(&dest, &src, 0.1f, 0.0f, &func, Maxu32, &error));
		EXPECT_LE(numTriangles(dest), sphere.getNumTriangles());
		EXPECT_EQ(seen.back(), 100u);
		// the keys are ordered whatever the values: no NaN pattern is filed
		if(c.value == 0.25f) {
			EXPECT_EQ(numTriangles(dest), 0u);
			EXPECT_EQ(dest.getAttribute(0)->getSize(), 1u);
		}
	}
}

TEST(MeshReduce, ManySeamAttributes) {
	// 29 seam attributes: those after the 27th share bit 31 and the reduction
	// still keeps every seam
	Shape grid = NorvaneTest::makeGrid(10, 10, false, 0.02f);
	MeshGeometry src;
	grid.build(src);
	std::vector<uint32_t> own = grid.indices;
	for(uint32_t k = 0; k < 29; k++) {
		MeshIndices *list = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)own.size());
		list->setData(own.data(), FormatRu32, (uint32_t)own.size(), 1);
		MeshAttribute *a = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, (uint32_t)grid.texcoords.size(), 0u);
		a->setData(grid.texcoords.data(), (uint32_t)grid.texcoords.size(), sizeof(Vector2f));
		src.addAttribute(a, list);
	}
	MeshCollapse reducer;
	MeshGeometry dest;
	ASSERT_TRUE(reducer.reduce(&dest, &src, 0.2f, 0.0f, nullptr, Maxu32, nullptr));
	// the grid's own texcoords share the position list: not a seam attribute
	ASSERT_EQ(reducer.attributes.size(), 30u);
	EXPECT_EQ(reducer.attributes[0].flags, 0u);
	EXPECT_EQ(reducer.attributes[1].flags, 1u << 5);
	EXPECT_EQ(reducer.attributes[26].flags, 1u << 30);
	EXPECT_EQ(reducer.attributes[27].flags, 1u << 31);
	EXPECT_EQ(reducer.attributes[28].flags, 1u << 31);
	EXPECT_EQ(reducer.attributes[29].flags, 1u << 31);
	EXPECT_TRUE(dest.validate());
	EXPECT_EQ(dest.getNumAttributes(), 31u);
	EXPECT_LE(numTriangles(dest), 40u);
}

TEST(MeshReduce, DestinationKeepsWhatItHolds) {
	// the geometry form appends after attributes the destination already has
	MeshGeometry src, dest;
	NorvaneTest::makeTorus(8, 8).build(src);
	MeshAttribute *existing = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 4, "existing", 0);
	dest.addAttribute(existing);
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.5f, 0.0f));
	ASSERT_EQ(dest.getNumAttributes(), 2u);
	EXPECT_EQ(dest.getAttribute(0), existing);
	EXPECT_TRUE(dest.getAttribute(1)->isPosition());
}

#if NORVANE_TEST_MESHOPTIMIZER
	#include <meshoptimizer.h>

TEST(MeshReduce, PeerReachesTheSameTarget) {
	// the peer with locked borders and no error limit stops at the same count
	struct Case { const char *name; Shape shape; float ratio; };
	const Case cases[] = {
		{ "sphere", NorvaneTest::makeSphere(40, 50), 0.5f },
		{ "torus", NorvaneTest::makeTorus(40, 50), 0.1f },
		{ "grid", NorvaneTest::makeGrid(40, 40, false, 0.02f), 0.25f },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry src, dest;
		c.shape.build(src);
		ASSERT_TRUE(MeshReduce::collapse(&dest, &src, c.ratio, 0.0f));

		// the peer works on welded positions
		std::vector<uint32_t> remap(c.shape.positions.size());
		size_t num_vertices = meshopt_generateVertexRemap(remap.data(), c.shape.indices.data(), c.shape.indices.size(), c.shape.positions.data(), c.shape.positions.size(), sizeof(Vector3f));
		std::vector<Vector3f> vertices(num_vertices);
		std::vector<uint32_t> indices(c.shape.indices.size());
		meshopt_remapIndexBuffer(indices.data(), c.shape.indices.data(), indices.size(), remap.data());
		meshopt_remapVertexBuffer(vertices.data(), c.shape.positions.data(), c.shape.positions.size(), sizeof(Vector3f), remap.data());
		size_t target = std::max<size_t>(32, (size_t)(c.ratio * (float)(indices.size() / 3))) * 3;
		std::vector<uint32_t> result(indices.size());
		size_t size = meshopt_simplify(result.data(), indices.data(), indices.size(), &vertices[0].x, vertices.size(), sizeof(Vector3f), target, 1.0f, meshopt_SimplifyLockBorder, nullptr);
		int32_t ours = (int32_t)numTriangles(dest), peer = (int32_t)(size / 3);
		EXPECT_LE(std::abs(ours - peer), 2) << "ours " << ours << " peer " << peer;
	}
}
#endif
