// Triangle, quadrilateral, tetrahedron and basis helpers.
#include <random>

#include <NorvaneTest.h>

#include <geometry/PelkBasis.h>
#include <geometry/PelkQuadrilateral.h>
#include <geometry/PelkTetrahedron.h>
#include <geometry/PelkTriangle.h>

using namespace Pelk;

// The angle is taken at v1 and is signed, turning from the edge towards v2 to the edge towards v0.
// With v2 on +x and v0 on +y it is a quarter turn counter-clockwise, so positive; swapping the two
// flips the sign.
TEST(Geometry, TriangleAngle) {
	const struct {
		Vector2f v0, v1, v2;
		float angle;
	} cases[] = {
		{ Vector2f(0.0f, 1.0f), Vector2f(0.0f), Vector2f(1.0f, 0.0f), 1.5707964f },		// counter-clockwise corner
		{ Vector2f(1.0f, 0.0f), Vector2f(0.0f), Vector2f(0.0f, 1.0f), -1.5707964f },
		{ Vector2f(-1.0f, 0.0f), Vector2f(0.0f), Vector2f(1.0f, 0.0f), 3.1415927f },		// straight: +pi, not -pi
		{ Vector2f(1.0f, 1.0f), Vector2f(0.0f), Vector2f(1.0f, 0.0f), 0.7853982f },
	};
	for(const auto &c : cases) EXPECT_FLOAT_EQ(Triangle::angle(c.v0, c.v1, c.v2), c.angle);
}

TEST(Geometry, TriangleBarycentricAndLerp) {
	std::mt19937 random(2);
	std::uniform_real_distribution<float> value(-5.0f, 5.0f);
	auto point = [&]() { return Vector3f(value(random), value(random), value(random)); };
	for(uint32_t i = 0; i < 100; i++) {
		Vector3f v0 = point(), v1 = point(), v2 = point();
		// The weights lie between -1 and 1, so many points fall outside the triangle; the mapping
		// has to hold for the whole plane.
		Vector2f expected(value(random) * 0.2f, value(random) * 0.2f);
		Vector3f p = Triangle::lerp(v0, v1, v2, expected);
		EXPECT_NEAR(length(p - (v0 + (v1 - v0) * expected.x + (v2 - v0) * expected.y)), 0.0f, 1e-5f);
		Vector2f b = Triangle::barycentric(v0, v1, v2, p);
		// The tolerance is far wider than for lerp because recovering weights from a thin random
		// triangle magnifies rounding.
		EXPECT_NEAR(b.x, expected.x, 2e-3f);
		EXPECT_NEAR(b.y, expected.y, 2e-3f);
	}
	// exact on a right triangle, zero on a degenerate one
	Vector2f b = Triangle::barycentric(Vector2f(0.0f), Vector2f(2.0f, 0.0f), Vector2f(0.0f, 4.0f), Vector2f(0.5f, 1.0f));
	// Along the legs of length 2 and 4 the point gives 0.5 / 2 and 1 / 4, both 0.25.
	EXPECT_EQ(b, Vector2f(0.25f, 0.25f));
	// The three corners lie on one line, where no unique weights exist; the result is zero, not
	// NaN.
	EXPECT_EQ(Triangle::barycentric(Vector3f(0.0f), Vector3f(1.0f), Vector3f(2.0f), Vector3f(0.5f, 0.0f, 0.0f)), Vector2f(0.0f));
	// The first corner is zero, so the result is 0.5 of the second plus 0.25 of the third, and
	// alpha adds up to 0.75.
	Vector4f colour = Triangle::lerp(Vector4f(0.0f), Vector4f(1.0f, 0.0f, 0.0f, 1.0f), Vector4f(0.0f, 1.0f, 0.0f, 1.0f), Vector2f(0.5f, 0.25f));
	EXPECT_EQ(colour, Vector4f(0.5f, 0.25f, 0.0f, 0.75f));
}

TEST(Geometry, QuadrilateralBarycentric) {
	// a parallelogram reduces to the linear case and is exact
	Vector2f v0(0.0f, 0.0f), v1(4.0f, 0.0f), v2(5.0f, 2.0f), v3(1.0f, 2.0f);
	// Here v2 = v1 + v3, so the x * y term of the patch vanishes. Half of v1 plus half of v3 is
	// (2.5, 1).
	EXPECT_EQ(Quadrilateral::barycentric(v0, v1, v2, v3, Vector2f(2.5f, 1.0f)), Vector2f(0.5f, 0.5f));
	EXPECT_EQ(Quadrilateral::barycentric(v0, v1, v2, v3, Vector2f(1.0f, 0.0f)), Vector2f(0.25f, 0.0f));
	// a general quadrilateral: the patch at the result is the point
	Vector2d q0(0.0, 0.0), q1(4.0, 0.5), q2(5.0, 3.0), q3(-0.5, 2.0);
	for(double x = 0.1; x < 1.0; x += 0.2) {
		for(double y = 0.1; y < 1.0; y += 0.2) {
			// The mixed term has the factor (1.5, 0.5) for these corners, so recovering x and y is
			// no longer a linear problem.
			Vector2d p = q0 + (q1 - q0) * x + (q3 - q0) * y + ((q2 - q3) - (q1 - q0)) * (x * y);
			Vector2d b = Quadrilateral::barycentric(q0, q1, q2, q3, p);
			EXPECT_NEAR(b.x, x, 1e-9);
			EXPECT_NEAR(b.y, y, 1e-9);
		}
	}
}

TEST(Geometry, Tetrahedron) {
	Vector3d v0(0.0), v1(1.0, 0.0, 0.0), v2(0.0, 1.0, 0.0), v3(0.0, 0.0, 1.0);
	// The volume is signed by vertex order: this order gives a negative value, and swapping v1 and
	// v2 turns it positive.
	EXPECT_NEAR(Tetrahedron::volume(v0, v1, v2, v3), -1.0 / 6.0, 1e-8);
	EXPECT_NEAR(Tetrahedron::volume(v0, v2, v1, v3), 1.0 / 6.0, 1e-8);
	// The centre is the point equally far from all four corners, not their average, which would be
	// 0.25 on each axis.
	Vector3d c = Tetrahedron::center(v0, v1, v2, v3);
	EXPECT_NEAR(length(c - Vector3d(0.5)), 0.0, 1e-15);
	std::mt19937 random(4);
	std::uniform_real_distribution<float> value(-3.0f, 3.0f);
	for(uint32_t i = 0; i < 50; i++) {
		Vector3f p[4];
		for(Vector3f &v : p) v = Vector3f(value(random), value(random), value(random));
		Vector3f center = Tetrahedron::center(p[0], p[1], p[2], p[3]);
		float r = length(center - p[0]);
		// Nearly flat tetrahedra have very large spheres, so the allowed error grows with r.
		for(uint32_t j = 1; j < 4; j++) EXPECT_NEAR(length(center - p[j]), r, 2e-3f * (1.0f + r));
	}
	// coplanar points: their average
	Vector3f flat = Tetrahedron::center(Vector3f(0.0f), Vector3f(2.0f, 0.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f), Vector3f(2.0f, 2.0f, 0.0f));
	EXPECT_EQ(flat, Vector3f(1.0f, 1.0f, 0.0f));
}

TEST(Geometry, BasisOrtho) {
	// Some normals are not of unit length. The tangent comes out normalised, while the binormal
	// keeps the length of n, for example 3 for (0, 0, -3).
	for(const Vector3f &n : { Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 0.0f, -3.0f), Vector3f(1.0f, 0.2f, 0.1f), Vector3f(0.1f, -2.0f, 0.5f), Vector3f(1.0f, 1.0f, 1.0f) }) {
		Vector3f tangent, binormal;
		Basis::ortho(n, tangent, binormal);
		EXPECT_NEAR(length(tangent), 1.0f, 1e-6f);
		EXPECT_NEAR(dot(tangent, n), 0.0f, 1e-6f);
		EXPECT_NEAR(dot(binormal, n), 0.0f, 1e-5f);
		EXPECT_NEAR(dot(binormal, tangent), 0.0f, 1e-6f);
		EXPECT_NEAR(length(binormal), length(n), 1e-5f);
		// a right-handed frame (tangent, binormal, normal)
		EXPECT_GT(dot(cross(tangent, binormal), n), 0.0f);
	}
}
