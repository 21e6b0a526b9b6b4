// Ear-clipping triangulation: windings, concave and star polygons, repeated
// vertices, the capacity limits and degenerate input.
#include <cmath>
#include <vector>

#include <NorvaneTest.h>

#include <geometry/PelkPolygon.h>

using namespace Pelk;

namespace {

	// Checks triangulation through properties of its result instead of fixed index lists. The
	// helpers build outlines in counter-clockwise order, reversed() gives the opposite winding,
	// and expect_triangulation() compares the triangles' count, winding and total area with the
	// outline's own. Areas are signed, positive for counter-clockwise, so one formula covers both
	// size and direction. The later tests pass repeated, crossing or flat points and out-of-range
	// counts straight to triangulate() and look mainly at the number of indices it returns, which
	// is three per triangle.
	float signed_area(const Vector2f &a, const Vector2f &b, const Vector2f &c) { return 0.5f * cross(b - a, c - a); }

	double shoelace(const std::vector<Vector2f> &points) {
		double ret = 0.0;
		// j trails i by one and starts at the last point, so the first step adds the closing edge.
		// With no points j wraps around, but the loop body never runs. The products are taken in
		// double to keep rounding small over a thousand float vertices.
		for(size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) ret += (double)points[j].x * points[i].y - (double)points[j].y * points[i].x;
		return 0.5 * ret;
	}

	std::vector<Vector2f> star(uint32_t spikes, float inner, float outer) {
		std::vector<Vector2f> ret;
		for(uint32_t i = 0; i < spikes * 2; i++) {
			// Even points lie on the outer radius and odd ones on the inner, half a spike apart,
			// so star(5, ...) has 10 vertices. Equal radii give points on a circle.
			float angle = 3.14159265f * (float)i / (float)spikes, radius = (i & 1) ? inner : outer;
			ret.push_back(Vector2f(std::cos(angle) * radius, std::sin(angle) * radius));
		}
		return ret;
	}

	// a comb: teeth along the top of a bar, counter-clockwise
	std::vector<Vector2f> comb(uint32_t teeth) {
		std::vector<Vector2f> ret = { Vector2f(0.0f, 0.0f), Vector2f((float)teeth * 2.0f, 0.0f) };
		// Teeth are added from right to left, because the bottom edge has just run left to right
		// and the ring must go on counter-clockwise. Each tooth adds four points, so comb(3) has 2
		// + 12 = 14 vertices.
		for(uint32_t i = teeth; i > 0; i--) {
			float x = (float)i * 2.0f;
			ret.push_back(Vector2f(x, 3.0f));
			ret.push_back(Vector2f(x - 1.0f, 3.0f));
			ret.push_back(Vector2f(x - 1.0f, 1.0f));
			ret.push_back(Vector2f(x - 2.0f, 1.0f));
		}
		// The last point would be (0, 1). Raising it to (0, 3) gives the left end a sloped side
		// down to (1, 1), which adds a triangle of area 1 to the bar and teeth.
		ret.back() = Vector2f(0.0f, 3.0f);
		return ret;
	}

	std::vector<Vector2f> reversed(std::vector<Vector2f> points) { return std::vector<Vector2f>(points.rbegin(), points.rend()); }

	// n - 2 triangles in the input's winding that cover the polygon's area and
	// hold no other vertex strictly inside
	void expect_triangulation(const std::vector<Vector2f> &points, const char *name) {
		uint32_t n = (uint32_t)points.size();
		std::vector<uint32_t> indices(3 * n);
		uint32_t num_indices = Polygon<1024>::triangulate(points.data(), n, indices.data());
		// A failed ASSERT leaves only this helper, so the calling test goes on with its next
		// shape. The subtraction is unsigned, so callers must pass at least two points.
		ASSERT_EQ(num_indices, 3 * (n - 2)) << name;
		double area = shoelace(points), sum = 0.0;
		for(uint32_t t = 0; t < num_indices; t += 3) {
			const Vector2f &a = points[indices[t]], &b = points[indices[t + 1]], &c = points[indices[t + 2]];
			float s = signed_area(a, b, c);
			// Zero counts as not positive here, so a flat triangle fails for a counter-clockwise
			// outline.
			EXPECT_TRUE((s > 0.0f) == (area > 0.0)) << name << " triangle " << t / 3;
			sum += s;
			for(uint32_t i = 0; i < n; i++) {
				const Vector2f &p = points[i];
				// Compares positions, not indices, so another vertex at the same place as a corner
				// is skipped too.
				if(p == a || p == b || p == c) continue;
				float e0 = cross(b - a, p - a), e1 = cross(c - b, p - b), e2 = cross(a - c, p - c);
				// A point is strictly inside when it lies on the inner side of all three edges,
				// and that side changes sign with the winding. Points on an edge give a zero and
				// are allowed.
				bool inside = (s > 0.0f) ? (e0 > 0.0f && e1 > 0.0f && e2 > 0.0f) : (e0 < 0.0f && e1 < 0.0f && e2 < 0.0f);
				EXPECT_FALSE(inside) << name << " vertex " << i << " in triangle " << t / 3;
			}
		}
		EXPECT_NEAR(sum, area, 1e-4 * std::abs(area)) << name;
	}

} // namespace

TEST(Polygon, SquareKeepsTheInputWinding) {
	const std::vector<Vector2f> square = { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 1.0f) };
	expect_triangulation(square, "counter-clockwise");
	expect_triangulation(reversed(square), "clockwise");
	uint32_t indices[3];
	// Passing a count of 3 uses only the first three corners, the smallest polygon there is, which
	// must come back as one triangle.
	EXPECT_EQ(Polygon<1024>::triangulate(square.data(), 3, indices), 3u);
	EXPECT_EQ(indices[0], 0u);
	EXPECT_EQ(indices[2], 2u);
}

TEST(Polygon, ConcaveAndStarPolygons) {
	// The last outline has (2, 0) in the middle of a straight edge. Cutting that vertex off with
	// its two neighbours would give a flat triangle, so the ear has to be taken elsewhere.
	const std::vector<Vector2f> shapes[] = {
		star(5, 0.4f, 1.0f),
		star(17, 0.9f, 1.0f),
		star(64, 0.2f, 3.0f),
		comb(1),
		comb(12),
		{ Vector2f(0.0f, 0.0f), Vector2f(4.0f, 0.0f), Vector2f(4.0f, 4.0f), Vector2f(2.0f, 1.0f), Vector2f(0.0f, 4.0f) },
		{ Vector2f(0.0f, 0.0f), Vector2f(2.0f, 0.0f), Vector2f(4.0f, 0.0f), Vector2f(4.0f, 2.0f), Vector2f(0.0f, 2.0f) },
	};
	for(const std::vector<Vector2f> &shape : shapes) {
		expect_triangulation(shape, "counter-clockwise");
		expect_triangulation(reversed(shape), "clockwise");
	}
}

TEST(Polygon, LargestCapacity) {
	std::vector<Vector2f> circle = star(1023, 1.0f, 1.0f);
	// star() returned 2046 points around the full circle. The first 1023 cover half of it, and the
	// closing edge becomes the straight side of a half disc.
	circle.resize(1023);
	expect_triangulation(circle, "1023 vertices");
	std::vector<Vector2f> spiky = star(511, 0.5f, 1.0f);
	// star(511, ...) has 1022 points. The extra one goes between the last inner point and the
	// first outer point at (1, 0), bringing the count to 1023 without crossing an edge.
	spiky.push_back(Vector2f(1.0f, -0.01f));
	ASSERT_EQ(spiky.size(), 1023u);
	expect_triangulation(spiky, "1023 spikes");
	// the large form takes more
	std::vector<Vector2f> big = star(2000, 0.9f, 1.0f);
	std::vector<uint32_t> indices(3 * big.size());
	EXPECT_EQ(Polygon<8192>::triangulate(big.data(), (uint32_t)big.size(), indices.data()), 3 * (big.size() - 2));
}

TEST(Polygon, RepeatedVerticesAreNeverEars) {
	// each repeated vertex leaves the ring: the square still gives two triangles
	const Vector2f points[] = { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 1.0f), Vector2f(0.0f, 0.0f) };
	uint32_t indices[18];
	uint32_t num_indices = Polygon<1024>::triangulate(points, 6, indices);
	// Six points would normally give 3 * (6 - 2) = 12 indices. With two repeats gone, four corners
	// remain and give 3 * (4 - 2) = 6.
	EXPECT_EQ(num_indices, 6u);
	float area = 0.0f;
	bool used[6] = {};
	for(uint32_t t = 0; t < num_indices; t += 3) {
		float s = signed_area(points[indices[t]], points[indices[t + 1]], points[indices[t + 2]]);
		EXPECT_GT(s, 0.0f);
		area += s;
		for(uint32_t i = 0; i < 3; i++) used[indices[t + i]] = true;
	}
	// Exact comparison works because the halves of the unit square are 0.5 each, which floats hold
	// without rounding.
	EXPECT_EQ(area, 1.0f);
	// one copy of each pair is used, never both
	EXPECT_NE(used[1], used[2]);
	EXPECT_NE(used[0], used[5]);
	// only copies of one point: nothing to triangulate
	const Vector2f same[] = { Vector2f(2.0f), Vector2f(2.0f), Vector2f(2.0f), Vector2f(2.0f) };
	EXPECT_EQ(Polygon<1024>::triangulate(same, 4, indices), 0u);
}

TEST(Polygon, DegenerateInputStopsEarly) {
	uint32_t indices[64];
	// self-intersecting rings (overlapping edges) that run out of ears
	const Vector2f overlapping[] = { Vector2f(3.0f, 0.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 4.0f), Vector2f(2.0f, 1.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 2.0f) };
	EXPECT_EQ(Polygon<1024>::triangulate(overlapping, 6, indices), 0u);
	const Vector2f crossing[] = { Vector2f(3.0f, 4.0f), Vector2f(1.0f, 3.0f), Vector2f(1.0f, 4.0f), Vector2f(4.0f, 1.0f), Vector2f(2.0f, 3.0f), Vector2f(0.0f, 3.0f), Vector2f(3.0f, 2.0f) };
	// A full result would be 3 * (7 - 2) = 15 indices. Fewer means that clipping stopped before
	// the ring was used up.
	EXPECT_LT(Polygon<1024>::triangulate(crossing, 7, indices), 15u);
	// a bow tie still has ears, and never more than n - 2 triangles
	const Vector2f bow[] = { Vector2f(0.0f, 0.0f), Vector2f(2.0f, 2.0f), Vector2f(2.0f, 0.0f), Vector2f(0.0f, 2.0f) };
	EXPECT_EQ(Polygon<1024>::triangulate(bow, 4, indices), 6u);
	// collinear points in space have no plane to triangulate in
	const Vector3f line[] = { Vector3f(0.0f), Vector3f(1.0f), Vector3f(2.0f), Vector3f(3.0f), Vector3f(5.0f) };
	EXPECT_EQ(Polygon<1024>::triangulate(line, 5, indices), 0u);
	// in the plane they give triangles of no area
	const Vector2f flat[] = { Vector2f(0.0f), Vector2f(1.0f, 0.0f), Vector2f(2.0f, 0.0f), Vector2f(3.0f, 0.0f) };
	uint32_t num_indices = Polygon<1024>::triangulate(flat, 4, indices);
	EXPECT_EQ(num_indices, 6u);
	for(uint32_t t = 0; t < num_indices; t += 3) EXPECT_EQ(signed_area(flat[indices[t]], flat[indices[t + 1]], flat[indices[t + 2]]), 0.0f);
}

TEST(Polygon, PolygonsInSpace) {
	// a concave polygon in a tilted plane, given by its vertices and by indices
	const std::vector<Vector2f> shape = comb(3);
	Vector3f origin(1.0f, 2.0f, 3.0f), u = normalize(Vector3f(1.0f, 1.0f, 0.0f)), v = normalize(Vector3f(-1.0f, 1.0f, 1.0f));
	// Area is measured later in the flat shape, so u and v must be unit length and at right angles
	// for the mapping to preserve it. This step removes whatever part of v still lies along u.
	v = normalize(v - u * dot(u, v));
	std::vector<Vector3f> points;
	for(const Vector2f &p : shape) points.push_back(origin + u * p.x + v * p.y);
	uint32_t n = (uint32_t)points.size();
	Vector3f normal = Polygon<1024>::normal(points.data(), n);
	EXPECT_NEAR(dot(normalize(normal), u), 0.0f, 1e-5f);
	EXPECT_NEAR(dot(normalize(normal), v), 0.0f, 1e-5f);
	std::vector<uint32_t> indices(3 * n);
	ASSERT_EQ(Polygon<1024>::triangulate(points.data(), n, indices.data()), 3 * (n - 2));
	float area = 0.0f;
	// The indices refer to the same corners in both forms, so the triangles found in space can be
	// measured on the flat comb. Its area is 13: 6 for the bar, 6 for the teeth and 1 for the
	// sloped end.
	for(uint32_t t = 0; t < 3 * (n - 2); t += 3) area += signed_area(shape[indices[t]], shape[indices[t + 1]], shape[indices[t + 2]]);
	EXPECT_NEAR(area, (float)shoelace(shape), 1e-4f);
	// the indexed form writes vertex indices: here every corner is vertex 2i
	std::vector<Vector3f> spread(2 * n, Vector3f(100.0f));
	std::vector<uint32_t> corners(n);
	for(uint32_t i = 0; i < n; i++) {
		spread[2 * i] = points[i];
		corners[i] = 2 * i;
	}
	std::vector<uint32_t> mapped(3 * n);
	ASSERT_EQ(Polygon<1024>::triangulate(spread.data(), corners.data(), n, mapped.data()), 3 * (n - 2));
	// Corner 5 must be written as vertex 10: the same triangles in the same order, with each index
	// mapped through corners.
	for(uint32_t i = 0; i < 3 * (n - 2); i++) EXPECT_EQ(mapped[i], 2 * indices[i]);
}

#ifdef NDEBUG
TEST(Polygon, OutOfRangeCountsGiveNoIndices) {
	// 512 spikes make 1024 points, so even the largest count tried below stays within the array.
	std::vector<Vector2f> points = star(512, 0.5f, 1.0f);
	std::vector<uint32_t> indices(3 * points.size(), Maxu32);
	for(uint32_t n : { 0u, 1u, 2u, 1024u }) EXPECT_EQ(Polygon<1024>::triangulate(points.data(), n, indices.data()), 0u) << n;
	std::vector<Vector3f> space(1024, Vector3f(0.0f));
	EXPECT_EQ(Polygon<1024>::triangulate(space.data(), 2, indices.data()), 0u);
	// The corner list is the output buffer itself, still filled with Maxu32. The count has to be
	// refused before any corner is looked up, or the read would be far out of bounds.
	EXPECT_EQ(Polygon<1024>::triangulate(space.data(), indices.data(), 1024, indices.data()), 0u);
	EXPECT_EQ(indices[0], Maxu32);
}
#endif

TEST(PolygonDeathTest, OutOfRangeCounts) {
	[[maybe_unused]] std::vector<Vector2f> points = star(512, 0.5f, 1.0f);
	[[maybe_unused]] std::vector<uint32_t> indices(3 * points.size());
	// The message is matched as a regular expression, so its parentheses are escaped, with the
	// backslash doubled for the C++ string. Too few and too many vertices have separate messages.
	EXPECT_CHECK_DEATH(Polygon<1024>::triangulate(points.data(), 2, indices.data()), "Polygon::triangulate\\(\\): invalid vertices");
	EXPECT_CHECK_DEATH(Polygon<1024>::triangulate(points.data(), 1024, indices.data()), "Polygon::triangulate\\(\\): too many vertices");
}
