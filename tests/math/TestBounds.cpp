// Bounding boxes and spheres built from points and grown.
#include <random>

#include <NorvaneTest.h>

#include <geometry/PelkBounds.h>

using namespace Pelk;

TEST(Bounds, BoxFromPoints) {
	const Vector3f points[] = { Vector3f(1.0f, -2.0f, 3.0f), Vector3f(-4.0f, 5.0f, 0.0f), Vector3f(2.0f, 0.0f, -1.0f) };
	BoundBoxf bb(points, 3);
	EXPECT_EQ(bb.min, Vector3f(-4.0f, -2.0f, -1.0f));
	EXPECT_EQ(bb.max, Vector3f(2.0f, 5.0f, 3.0f));
	EXPECT_TRUE(bb.isValid());
	for(const Vector3f &p : points) EXPECT_TRUE(bb.inside(p));
	EXPECT_FALSE(bb.inside(Vector3f(2.5f, 0.0f, 0.0f)));
	EXPECT_EQ(bb.getVolume(), 6.0f * 7.0f * 4.0f);
	EXPECT_EQ(bb.distance(Vector3f(5.0f, 9.0f, 3.0f)), 5.0f);
	EXPECT_EQ(bb.distance(Vector3f(0.0f)), 0.0f);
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
		EXPECT_LE(bs.radius, bb.getRadius() * 1.0001f);
	}
	// two points: the midpoint and half the distance
	const Vector3f two[] = { Vector3f(1.0f, 1.0f, 1.0f), Vector3f(3.0f, 1.0f, 1.0f) };
	BoundSpheref pair(two, 2);
	EXPECT_EQ(pair.center, Vector3f(2.0f, 1.0f, 1.0f));
	EXPECT_EQ(pair.radius, 1.0f);
	BoundSpheref one(two, 1);
	EXPECT_EQ(one.center, two[0]);
	EXPECT_EQ(one.radius, 1.17549435e-38f);
	EXPECT_TRUE(one.inside(two[0]));
	// coincident points stay a valid sphere around them
	const Vector3f same[] = { two[1], two[1], two[1] };
	BoundSpheref coincident(same, 3);
	EXPECT_TRUE(coincident.isValid());
	EXPECT_TRUE(coincident.inside(two[1]));
	BoundSpheref none(two, 0);
	EXPECT_FALSE(none.isValid());
	EXPECT_EQ(none.radius, -3.402823466e38f);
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
	for(const auto &c : cases) {
		BoundSpheref s = c.a;
		s.expand(c.b);
		EXPECT_NEAR(length(s.center - c.center), 0.0f, 1e-6f);
		EXPECT_NEAR(s.radius, c.radius, 1e-6f);
		EXPECT_TRUE(s.inside(c.b) || std::abs(length(s.center - c.b.center) + c.b.radius - s.radius) < 1e-5f);
	}
	BoundSpheref grown;
	grown.expand(Vector3f(1.0f, 0.0f, 0.0f));
	grown.expand(Vector3f(-1.0f, 0.0f, 0.0f));
	EXPECT_NEAR(grown.radius, 1.0f, 1e-6f);
	grown.expandRadius(Vector3f(0.0f, 3.0f, 0.0f));
	EXPECT_NEAR(grown.radius, 3.0f, 1e-6f);
	EXPECT_NEAR(length(grown.center), 0.0f, 1e-6f);
	BoundBoxd box(BoundSphered(Vector3d(1.0), 2.0));
	EXPECT_EQ(box.min, Vector3d(-1.0));
	EXPECT_EQ(box.max, Vector3d(3.0));
	BoundSphered around(box);
	EXPECT_TRUE(around.inside(box));
}
