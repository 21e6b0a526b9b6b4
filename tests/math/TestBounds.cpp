// Bounding boxes and spheres built from points and grown.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <NorvaneTest.h>

#include <geometry/PelkBounds.h>

using namespace Pelk;

// The box corners are the per-axis extremes of the points, so neither corner has to be one of
// them: min takes x from the second point, y from the first and z from the third.
TEST(Bounds, BoxFromPoints) {
	const Vector3f points[] = { Vector3f(1.0f, -2.0f, 3.0f), Vector3f(-4.0f, 5.0f, 0.0f), Vector3f(2.0f, 0.0f, -1.0f) };
	BoundBoxf bb(points, 3);
	EXPECT_EQ(bb.min, Vector3f(-4.0f, -2.0f, -1.0f));
	EXPECT_EQ(bb.max, Vector3f(2.0f, 5.0f, 3.0f));
	EXPECT_TRUE(bb.isValid());
	for(const Vector3f &p : points) EXPECT_TRUE(bb.inside(p));
	EXPECT_FALSE(bb.inside(Vector3f(2.5f, 0.0f, 0.0f)));
	EXPECT_EQ(bb.getVolume(), 6.0f * 7.0f * 4.0f);
	// The point lies 3 past max.x and 4 past max.y and level with max.z, so the distance is the
	// hypotenuse, 5. A point inside the box is at distance 0.
	EXPECT_EQ(bb.distance(Vector3f(5.0f, 9.0f, 3.0f)), 5.0f);
	EXPECT_EQ(bb.distance(Vector3f(0.0f)), 0.0f);
	// With no points the corners stay inverted, min hugely positive and max hugely negative, so
	// the first expand takes over the other box unchanged.
	BoundBoxf empty(points, 0);
	EXPECT_FALSE(empty.isValid());
	EXPECT_EQ(empty.min.x, 3.402823466e38f);
	EXPECT_EQ(empty.max.z, -3.402823466e38f);
	empty.expand(bb);
	EXPECT_EQ(empty.min, bb.min);
	EXPECT_TRUE(bb.inside(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f))));
	EXPECT_FALSE(bb.inside(BoundBoxf()));
}

TEST(Bounds, SphereContainsEveryPoint) {
	// The fixed seed repeats the same sets on each run. Flattening y and shifting z keep the
	// points from being a round cloud about the origin, which a wrong centre could still cover.
	std::mt19937 random(9);
	std::normal_distribution<float> value(0.0f, 10.0f);
	for(uint32_t n : { 2u, 3u, 10u, 100u, 1000u }) {
		Vector3f points[1000];
		for(uint32_t i = 0; i < n; i++) points[i] = Vector3f(value(random), value(random) * 0.3f, value(random) + 5.0f);
		BoundSpheref bs(points, n);
		EXPECT_TRUE(bs.isValid());
		for(uint32_t i = 0; i < n; i++) EXPECT_TRUE(bs.inside(points[i])) << n << " " << i;
		// no larger than the sphere around the box
		BoundBoxf bb(points, n);
		// The box sphere is an upper bound for the fitted one; the factor only leaves room for
		// rounding.
		EXPECT_LE(bs.radius, bb.getRadius() * 1.0001f);
	}
	// two points: the midpoint and half the distance
	const Vector3f two[] = { Vector3f(1.0f, 1.0f, 1.0f), Vector3f(3.0f, 1.0f, 1.0f) };
	BoundSpheref pair(two, 2);
	EXPECT_EQ(pair.center, Vector3f(2.0f, 1.0f, 1.0f));
	EXPECT_EQ(pair.radius, 1.0f);
	BoundSpheref one(two, 1);
	EXPECT_EQ(one.center, two[0]);
	// A single point gets a tiny positive radius instead of zero, the same floor referenceSphere
	// applies at its end.
	EXPECT_EQ(one.radius, 1.17549435e-38f);
	EXPECT_TRUE(one.inside(two[0]));
	// coincident points stay a valid sphere around them
	const Vector3f same[] = { two[1], two[1], two[1] };
	BoundSpheref coincident(same, 3);
	EXPECT_TRUE(coincident.isValid());
	EXPECT_TRUE(coincident.inside(two[1]));
	// No points give a negative radius, and that is what makes the sphere invalid.
	BoundSpheref none(two, 0);
	EXPECT_FALSE(none.isValid());
	EXPECT_EQ(none.radius, -3.402823466e38f);
}

namespace {

	/// The sphere of the smallest of 13 candidates, one projection pass and
	/// one distance pass per candidate: the numbers the stored bounds hold.
	template <class T> BoundSphere<T> referenceSphere(const Vector3<T> *points, uint32_t n) {
		// Three axes, six face diagonals and four space diagonals. Opposite directions are left
		// out because they would find the same two extremes, and lengths differ freely because
		// projections are compared only within one direction.
		static const int8_t directions[13][3] = {
			{ 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 1, 0 }, { 1, -1, 0 }, { 1, 0, 1 }, { 1, 0, -1 },
			{ 0, 1, 1 }, { 0, 1, -1 }, { 1, 1, 1 }, { 1, 1, -1 }, { 1, -1, 1 }, { 1, -1, -1 },
		};
		BoundSphere<T> ret;
		for(uint32_t i = 0; i < 13; i++) {
			Vector3<T> d((T)directions[i][0], (T)directions[i][1], (T)directions[i][2]);
			uint32_t lo = 0, hi = 0;
			// The first point seeds both extremes, so n must be at least 1.
			T min_value = dot(points[0], d), max_value = min_value;
			for(uint32_t j = 1; j < n; j++) {
				T value = dot(points[j], d);
				// Strict comparisons keep the first of several tied points. The choice matters,
				// since tied points give different centres. A NaN projection fails both tests and
				// can't replace an extreme.
				if(value < min_value) { min_value = value; lo = j; }
				if(value > max_value) { max_value = value; hi = j; }
			}
			Vector3<T> c = (points[lo] + points[hi]) * T(0.5);
			T r = T(0);
			for(uint32_t j = 0; j < n; j++) r = max(r, length(points[j] - c));
			// An equal radius keeps the earlier candidate. For (0,0,0) and (2,0,0) the x axis
			// gives centre (1,0,0) and radius 1; along y both project to 0, lo and hi stay 0, and
			// that radius of 2 is rejected.
			if(i == 0 || r < ret.radius) ret.set(c, r);
		}
		ret.radius = max(ret.radius, T(1.17549435e-38f));
		return ret;
	}

	template <class T> void expectReferenceSpheres() {
		std::mt19937 random(3);
		std::uniform_int_distribution<int> grid(-3, 3);
		std::normal_distribution<float> value(0.0f, 10.0f);
		const T specials[] = { T(INFINITY), -T(INFINITY), T(NAN), T(-0.0f) };
		for(uint32_t round = 0; round < 60; round++) {
			// small grids give ties in every projection, the larger sets span blocks of
			// points; some rounds hold infinities and NaNs
			uint32_t n = (round % 5 == 4) ? 1000 + round * 97 : 2 + round * 7 % 50;
			// Every fifth round is large, 1388 points at round 4; the others hold 2 to 51, for
			// example 2 + 56 % 50 = 8 at round 8.
			std::vector<Vector3<T>> points(n);
			for(Vector3<T> &p : points) {
				if(round % 3 == 0) p = Vector3<T>((T)grid(random), (T)grid(random), (T)grid(random));
				else p = Vector3<T>((T)value(random), (T)value(random), (T)value(random));
			}
			// Rounds 1, 5, 9 and 13 place infinity, minus infinity, NaN and minus zero in turn,
			// then the cycle repeats.
			if(round % 4 == 1) points[round % n].y = specials[(round / 4) % 4];
			// NaN times zero is NaN, so a NaN in the first point spoils the starting extremes of
			// every direction and lo and hi both stay 0.
			if(round == 20) points[0].x = T(NAN);
			BoundSphere<T> ours(points.data(), n), reference = referenceSphere(points.data(), n);
			// Bytes are compared because == would reject equal NaNs and accept 0 for -0. The
			// implementation therefore has to match the reference in tie-breaking and rounding
			// too.
			EXPECT_EQ(memcmp(&ours.center, &reference.center, sizeof(ours.center)), 0) << round;
			EXPECT_EQ(memcmp(&ours.radius, &reference.radius, sizeof(ours.radius)), 0) << round;
		}
	}

} // namespace

TEST(Bounds, SphereEqualsOneCandidateAtATime) {
	expectReferenceSpheres<float32_t>();
	expectReferenceSpheres<float64_t>();
}

TEST(Bounds, SphereExpand) {
	BoundSpheref empty;
	empty.expand(BoundSpheref(Vector3f(1.0f, 2.0f, 3.0f), 4.0f));
	EXPECT_EQ(empty.center, Vector3f(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(empty.radius, 4.0f);
	const struct {
		BoundSpheref a, b;
		Vector3f center;
		float radius;
	} cases[] = {
		// apart: the union touches both far sides
		{ BoundSpheref(Vector3f(0.0f), 1.0f), BoundSpheref(Vector3f(4.0f, 0.0f, 0.0f), 1.0f), Vector3f(2.0f, 0.0f, 0.0f), 3.0f },
		// contained either way
		{ BoundSpheref(Vector3f(0.0f), 5.0f), BoundSpheref(Vector3f(1.0f, 0.0f, 0.0f), 1.0f), Vector3f(0.0f), 5.0f },
		{ BoundSpheref(Vector3f(1.0f, 0.0f, 0.0f), 1.0f), BoundSpheref(Vector3f(0.0f), 5.0f), Vector3f(0.0f), 5.0f },
		// same centre
		{ BoundSpheref(Vector3f(2.0f), 1.0f), BoundSpheref(Vector3f(2.0f), 3.0f), Vector3f(2.0f), 3.0f },
	};
	// In the first case the spheres span -1 to 1 and 3 to 5 along x, so the union runs from -1 to
	// 5: centre 2, radius 3.
	for(const auto &c : cases) {
		BoundSpheref s = c.a;
		s.expand(c.b);
		EXPECT_NEAR(length(s.center - c.center), 0.0f, 1e-6f);
		EXPECT_NEAR(s.radius, c.radius, 1e-6f);
		// A sphere that touches the union from within can fail inside() by rounding, so its far
		// side may instead lie within 1e-5 of the surface.
		EXPECT_TRUE(s.inside(c.b) || std::abs(length(s.center - c.b.center) + c.b.radius - s.radius) < 1e-5f);
	}
	BoundSpheref grown;
	grown.expand(Vector3f(1.0f, 0.0f, 0.0f));
	grown.expand(Vector3f(-1.0f, 0.0f, 0.0f));
	EXPECT_NEAR(grown.radius, 1.0f, 1e-6f);
	// expandRadius reaches the point by radius alone and leaves the centre at the origin; the
	// smallest enclosing sphere would have moved to y = 1 with radius 2.
	grown.expandRadius(Vector3f(0.0f, 3.0f, 0.0f));
	EXPECT_NEAR(grown.radius, 3.0f, 1e-6f);
	EXPECT_NEAR(length(grown.center), 0.0f, 1e-6f);
	BoundBoxd box(BoundSphered(Vector3d(1.0), 2.0));
	EXPECT_EQ(box.min, Vector3d(-1.0));
	EXPECT_EQ(box.max, Vector3d(3.0));
	BoundSphered around(box);
	EXPECT_TRUE(around.inside(box));
}
