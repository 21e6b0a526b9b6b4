// The exact predicates of the solids against integer arithmetic on floats
// whose values are whole multiples of a power of two, and the test of a
// triangle against the inside of a tetrahedron on touching configurations.
#include <cstdint>
#include <random>

#include <NorvaneTest.h>

#include <geometry/PelkMeshSolidPredicates.h>

using namespace Pelk;

namespace {

	using Int = __int128;

	/// floats in [1, 2) are whole multiples of 2^-23
	Int scaled(float value) {
		return (Int)std::llround((double)value * 8388608.0);
	}

	int sign(Int value) {
		return (value > 0) - (value < 0);
	}

	/// det(b - a, c - a, d - a) with the corners scaled to integers
	Int determinant(const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d) {
		Int u[3] = { scaled(b.x) - scaled(a.x), scaled(b.y) - scaled(a.y), scaled(b.z) - scaled(a.z) };
		Int v[3] = { scaled(c.x) - scaled(a.x), scaled(c.y) - scaled(a.y), scaled(c.z) - scaled(a.z) };
		Int w[3] = { scaled(d.x) - scaled(a.x), scaled(d.y) - scaled(a.y), scaled(d.z) - scaled(a.z) };
		return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
	}

} // namespace

TEST(MeshSolidPredicates, OrientationOfNearlyCoplanarPoints) {
	// a fourth point rounded onto the plane of three others: the exact sign is
	// often 0 or decided by the last bit, where a plain double determinant of
	// the 72-bit products can be wrong
	std::mt19937 random(7);
	std::uniform_real_distribution<float> unit(1.0f, 2.0f), weight(0.0f, 1.0f);
	uint32_t signs[3] = {};
	for(uint32_t i = 0; i < 4000; i++) {
		Vector3f a(unit(random), unit(random), unit(random)), b(unit(random), unit(random), unit(random)), c(unit(random), unit(random), unit(random));
		float s = weight(random), t = weight(random) * (1.0f - s);
		Vector3f d = a + (b - a) * s + (c - a) * t;
		if(!(d.x >= 1.0f && d.x < 2.0f && d.y >= 1.0f && d.y < 2.0f && d.z >= 1.0f && d.z < 2.0f)) continue;
		int expected = sign(determinant(a, b, c, d));
		signs[expected + 1]++;
		// Tetrahedron::volume is det(v1 - v0, v3 - v0, v2 - v0) / 6
		ASSERT_EQ(MeshSolidPredicates::orientation(a, b, d, c), expected) << i;
		ASSERT_EQ(MeshSolidPredicates::orientation(a, d, b, c), -expected) << i;
	}
	EXPECT_GT(signs[0], 100u);
	EXPECT_GT(signs[2], 100u);
	// whole coordinates on a plane far from the origin: exactly 0
	for(float offset : { 0.0f, 4096.0f, -1048576.0f }) {
		Vector3f shift(offset, -offset, offset * 0.25f);
		EXPECT_EQ(MeshSolidPredicates::orientation(Vector3f(0, 0, 0) + shift, Vector3f(3, 1, 4) + shift, Vector3f(1, 5, 6) + shift, Vector3f(4, 6, 10) + shift), 0) << offset;
	}
}

TEST(MeshSolidPredicates, RowsOnSharedPoints) {
	// rows between three lattice points of a plane through x = 0 are exactly
	// dependent; with the corner at x = 0 moved to x = tau, far below the
	// others' last bits, a row to it is not, and the sign is that of tau
	// times the determinant's slope in it
	std::mt19937 random(5);
	std::uniform_int_distribution<int> step(0, 15);
	auto lattice = [&]() { return 1.0f + (float)step(random) / 16.0f; };
	auto rows = [](const Vector3f *p, const uint32_t *c) {
		Int r[3][3];
		for(uint32_t k = 0; k < 3; k++) {
			const Vector3f &a = p[c[k * 2]], &b = p[c[k * 2 + 1]];
			r[k][0] = scaled(b.x) - scaled(a.x);
			r[k][1] = scaled(b.y) - scaled(a.y);
			r[k][2] = scaled(b.z) - scaled(a.z);
		}
		return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) + r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
	};
	// det(p[c1] - p[c0], p[c3] - p[c2], p[c5] - p[c4]); p[3] is p[0] moved
	static const uint32_t cases[][6] = {
		{ 0, 1, 0, 2, 1, 2 }, { 0, 1, 2, 1, 0, 2 }, { 0, 1, 1, 0, 2, 3 }, { 1, 2, 0, 2, 0, 1 },
		{ 0, 1, 0, 2, 3, 1 }, { 0, 1, 0, 2, 0, 3 }, { 2, 3, 0, 1, 0, 2 }, { 0, 2, 3, 1, 0, 1 }, { 0, 1, 2, 1, 3, 2 },
	};
	uint32_t decided = 0;
	for(uint32_t i = 0; i < 500; i++) {
		Vector3f p[4] = { { 0.0f, lattice(), lattice() }, { lattice(), lattice(), lattice() }, { lattice(), lattice(), lattice() } };
		for(float tau : { 1e-30f, -3e-25f }) {
			p[3] = Vector3f(tau, p[0].y, p[0].z);
			for(const auto &c : cases) {
				Vector3f q[4] = { p[0], p[1], p[2], p[0] };
				Int base = rows(q, c);
				q[3].x = 1.0f;
				Int slope = rows(q, c) - base;
				int expected = (base != 0) ? sign(base) : sign(slope) * ((tau > 0.0f) ? 1 : -1);
				if(base == 0 && slope != 0) decided++;
				ASSERT_EQ(MeshSolidPredicates::determinant(p[c[0]], p[c[1]], p[c[2]], p[c[3]], p[c[4]], p[c[5]]), expected) << i << " case " << (&c - cases);
			}
		}
	}
	EXPECT_GT(decided, 1000u);
}

TEST(MeshSolidPredicates, OrientationWithATinyCoordinate) {
	// one corner at x = tau far below the others' last bits: the differences
	// take two doubles each; on planes through lattice points, exactly through
	// x = 0, the sign is that of tau times the determinant's slope in it
	std::mt19937 random(11);
	std::uniform_int_distribution<int> step(0, 15), part(0, 4);
	auto lattice = [&]() { return 1.0f + (float)step(random) / 16.0f; };
	uint32_t decided = 0, tested = 0;
	for(uint32_t i = 0; i < 4000; i++) {
		Vector3f a(0.0f, lattice(), lattice()), b(lattice(), lattice(), lattice()), c(lattice(), lattice(), lattice());
		Vector3f d = a + (b - a) * ((float)part(random) / 4.0f) + (c - a) * ((float)part(random) / 4.0f);
		// and half of them off the plane by one lattice step
		if(i & 1) d.z += 1.0f / 16.0f;
		if(!(d.x >= 1.0f && d.x < 2.0f && d.y >= 1.0f && d.y < 2.0f && d.z >= 1.0f && d.z < 2.0f)) continue;
		Int base = determinant(a, b, c, d);
		Int slope = determinant(Vector3f(1.0f, a.y, a.z), b, c, d) - base;
		for(float tau : { 1e-30f, -3e-25f }) {
			int expected = (base != 0) ? sign(base) : sign(slope) * ((tau > 0.0f) ? 1 : -1);
			Vector3f e(tau, a.y, a.z);
			ASSERT_EQ(MeshSolidPredicates::orientation(e, b, d, c), expected) << i;
			ASSERT_EQ(MeshSolidPredicates::orientation(b, e, d, c), -expected) << i;
		}
		tested++;
		if(base == 0 && slope != 0) decided++;
	}
	EXPECT_GT(decided, 50u);
	EXPECT_GT(tested - decided, 50u);
}

TEST(MeshSolidPredicates, InsphereOfLatticePoints) {
	// integer points on spheres of radius 5 and 3 around shifted centres: on
	// the sphere 0, one step in or out of it +1 or -1
	const Vector3f corners[4] = { { 5, 0, 0 }, { 0, 5, 0 }, { 0, 0, 5 }, { 3, 4, 0 } };
	const struct {
		const char *name;
		Vector3f point;
		int expected;
	} cases[] = {
		{ "on the sphere", { 0, 3, 4 }, 0 },
		{ "on the sphere, opposite", { -4, 0, -3 }, 0 },
		{ "centre", { 0, 0, 0 }, 1 },
		{ "just inside", { 0, 3, 3.95f }, 1 },
		{ "just outside", { 0, 3, 4.05f }, -1 },
		{ "far", { 100, 100, 100 }, -1 },
	};
	for(float offset : { 0.0f, 1024.0f, -65536.0f }) {
		for(const auto &test : cases) {
			Vector3f shift(offset, offset * 0.5f, -offset);
			Vector3f c[4];
			for(uint32_t k = 0; k < 4; k++) c[k] = corners[k] + shift;
			EXPECT_EQ(MeshSolidPredicates::insphere(c[0], c[1], c[2], c[3], test.point + shift), test.expected) << test.name << " at " << offset;
			// the order of the corners does not matter
			EXPECT_EQ(MeshSolidPredicates::insphere(c[1], c[0], c[2], c[3], test.point + shift), test.expected) << test.name << " at " << offset;
		}
	}
	// coplanar corners span no sphere
	EXPECT_EQ(MeshSolidPredicates::insphere(Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(0.5f, 0.5f, 0.5f)), 0);
}

TEST(MeshSolidPredicates, TriangleAgainstTheInsideOfATetrahedron) {
	// the tetrahedron, ordered to a positive volume
	const Vector3f t[4] = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
	static const struct {
		const char *name;
		Vector3f triangle[3];
		bool hit;
	} cases[] = {
		{ "far away", { { 5, 5, 5 }, { 6, 5, 5 }, { 5, 6, 5 } }, false },
		{ "its own face", { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, false },
		{ "the neighbour across a face", { { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 1 } }, false },
		{ "on an edge, outside", { { 0, 0, 0 }, { 1, 0, 0 }, { 0.5f, -1, 0.2f } }, false },
		{ "on an edge, into it", { { 0, 0, 0 }, { 1, 0, 0 }, { 0.2f, 0.2f, 0.2f } }, true },
		{ "on an edge, through it", { { 0, 0, 0 }, { 1, 0, 0 }, { 0.2f, 2, 2 } }, true },
		{ "on a corner, outside", { { 0, 0, 0 }, { -1, 0, 0 }, { 0, -1, -1 } }, false },
		{ "on a corner, through it", { { 0, 0, 0 }, { 1, 1, 1 }, { 1, 1, 0.5f } }, true },
		{ "on a corner, along a face", { { 0, 0, 1 }, { 1, 1, -1 }, { 2, 2, -2 } }, false },
		{ "in a face's plane, overlapping it", { { 0.1f, 0.1f, 0 }, { 2, 0.1f, 0 }, { 0.1f, 2, 0 } }, false },
		{ "across all of it", { { -1, -1, 0.2f }, { 3, -1, 0.2f }, { -1, 3, 0.2f } }, true },
		{ "pierced by an edge", { { -1, 0.2f, 0.2f }, { 1, 0.2f, -1 }, { 1, 0.2f, 2 } }, true },
		{ "wholly inside", { { 0.1f, 0.1f, 0.1f }, { 0.2f, 0.1f, 0.1f }, { 0.1f, 0.2f, 0.1f } }, true },
		{ "in the far face's plane, around it", { { 1, -1, 1 }, { 1, 1, -1 }, { -1, 1, 1 } }, false },
	};
	for(const auto &test : cases) {
		EXPECT_EQ(MeshSolidPredicates::intersection(t, test.triangle), test.hit) << test.name;
	}
}

TEST(MeshSolidPredicates, TriangleTouchingATetrahedron) {
	// corners 0 to 3 of the tetrahedron; triangle corners 7 and on are other positions
	const Vector3f t[4] = { { 0, 0, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } };
	const uint32_t corners[4] = { 0, 1, 2, 3 };
	static const struct {
		const char *name;
		Vector3f triangle[3];
		uint32_t corners[3];
		bool contact;
	} cases[] = {
		{ "far away", { { 5, 5, 5 }, { 6, 5, 5 }, { 5, 6, 5 } }, { 7, 8, 9 }, false },
		{ "its own face", { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { 0, 2, 1 }, false },
		{ "the neighbour across a face", { { 1, 0, 0 }, { 0, 1, 0 }, { 1, 1, 1 } }, { 2, 1, 7 }, false },
		{ "on a shared edge, beside a face", { { 0, 0, 0 }, { 1, 0, 0 }, { 0.5f, -1, 0 } }, { 0, 2, 7 }, false },
		{ "on a shared corner, outside", { { 0, 0, 0 }, { -1, 0, 0 }, { 0, -1, -1 } }, { 0, 7, 8 }, false },
		{ "a corner on a face", { { 0.25f, 0.25f, 0 }, { 1, 1, -1 }, { 0, 1, -1 } }, { 7, 8, 9 }, true },
		{ "a corner at a corner, not shared", { { 0, 0, 0 }, { -1, 0, 0 }, { 0, -1, -1 } }, { 7, 8, 9 }, true },
		{ "folded onto a face over a shared edge", { { 0, 0, 0 }, { 1, 0, 0 }, { 0.2f, 0.5f, 0 } }, { 0, 2, 7 }, true },
		{ "an edge across an edge", { { -1, 1, 0.5f }, { 1, -1, 0.5f }, { -1, -1, 0.5f } }, { 7, 8, 9 }, true },
		{ "from a shared corner across the far edge", { { 0, 0, 1 }, { 1, 1, -1 }, { 2, 2, -2 } }, { 3, 7, 8 }, true },
		{ "along an edge beyond its corner", { { 0, 0, 0 }, { 2, 0, 0 }, { 0, -1, -1 } }, { 0, 7, 8 }, true },
		{ "pierced by an edge at its inside", { { -1, 0.5f, 0.5f }, { 1, 0.5f, -1 }, { 1, 0.5f, 2 } }, { 7, 8, 9 }, true },
	};
	for(const auto &test : cases) {
		EXPECT_EQ(MeshSolidPredicates::contact(t, corners, test.triangle, test.corners), test.contact) << test.name;
	}
	// a new corner (no number) shares nothing, not even with a triangle through its place
	const uint32_t apex[4] = { 0, 1, 2, 0xffffffffu };
	const Vector3f through[3] = { { 0, 0, 1 }, { -1, 0, 2 }, { 0, -1, 2 } };
	const uint32_t through_corners[3] = { 7, 8, 9 };
	EXPECT_TRUE(MeshSolidPredicates::contact(t, apex, through, through_corners));
}
