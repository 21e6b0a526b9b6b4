// Quaternions against Eigen: products, rotation rows, interpolation ends and
// the short way, Euler and axis-angle round trips.
#include <cmath>
#include <cstring>

#include <Eigen/Geometry>

#include <NorvaneTest.h>

#include <math/NorvaneQuaternion.h>
#include <math/PelkQuaternion.h>

using namespace Pelk;

namespace {

	// Compares quaternion products, matrix conversions, interpolation and angle extraction with
	// Eigen or with the inputs they were built from. Eigen's constructor takes w first while the
	// type here is built as x, y, z, w, so values pass through to_eigen(). Since q and -q turn a
	// vector the same way, most rotation checks use rotation_distance(), and same_bits() is kept
	// for results that must be unchanged copies. Some cases are repeated through the Norvane
	// types, reached with std::bit_cast.
	Eigen::Quaterniond to_eigen(const Quaterniond &q) { return Eigen::Quaterniond(q.w, q.x, q.y, q.z); }

	// Stricter than comparing values: 0 and -0 differ here, and so do q and -q.
	bool same_bits(const Quaternionf &a, const Quaternionf &b) { return memcmp(a.q, b.q, sizeof(a.q)) == 0; }

	// the same rotation: q and -q are equal
	double rotation_distance(const Quaterniond &a, const Quaterniond &b) {
		// For unit quaternions this is the cosine of half the angle between the rotations, so the
		// result is close to angle² / 8 in radians. A limit of 1e-14 therefore allows about 2.8e-7
		// radians. Both inputs must be normalized.
		double d = std::abs(dot(a, b));
		// The outer abs is needed because rounding can push the dot product slightly above 1.
		return std::abs(1.0 - d);
	}

} // namespace

TEST(Quaternion, ProductAndRowsAgainstEigen) {
	Quaterniond a = normalize(Quaterniond(0.1, -0.7, 0.3, 0.6)), b = normalize(Quaterniond(-0.4, 0.2, 0.9, -0.1));
	Eigen::Quaterniond e = to_eigen(a) * to_eigen(b);
	Quaterniond c = a * b;
	EXPECT_NEAR(c.x, e.x(), 1e-15);
	EXPECT_NEAR(c.y, e.y(), 1e-15);
	EXPECT_NEAR(c.z, e.z(), 1e-15);
	EXPECT_NEAR(c.w, e.w(), 1e-15);
	Vector4d rows[3];
	a.get(rows[0], rows[1], rows[2]);
	Eigen::Matrix3d r = to_eigen(a).toRotationMatrix();
	for(int i = 0; i < 3; i++) {
		for(int j = 0; j < 3; j++) EXPECT_NEAR(rows[i].v[j], r(i, j), 1e-15);
		EXPECT_EQ(rows[i].w, 0.0);
	}
	// q0 * q1 applies q1 first
	Vector3d p(1.0, 2.0, 3.0);
	Vector3d ab = Matrix4x3d(a * b) * p, a_b = Matrix4x3d(a) * (Matrix4x3d(b) * p);
	EXPECT_NEAR(length(ab - a_b), 0.0, 1e-14);
	// std::bit_cast compiles only for types of equal size, so this also ties the two layouts
	// together.
	Norvane::Quaterniond pa = std::bit_cast<Norvane::Quaterniond>(a), pb = std::bit_cast<Norvane::Quaterniond>(b);
	Norvane::Quaterniond pc = pa * pb;
	EXPECT_EQ(pc.w, c.w);
}

// The trace of a rotation is 1 + 2 cos(angle): about 2.73 at 30 degrees but -0.97 at 170. Angles
// near 180 therefore leave the positive-trace branch, and the axis nearest the rotation's own
// decides which diagonal entry is largest.
TEST(Quaternion, RowsRoundTripEveryBranch) {
	// rotations whose rows take each branch of the conversion: positive trace,
	// then the largest of r00, r11 and r22
	const Quaterniond cases[] = {
		Quaterniond::rotate(Vector3d(1.0, 2.0, 3.0), 30.0),
		Quaterniond::rotate(Vector3d(1.0, 0.1, 0.1), 170.0),
		Quaterniond::rotate(Vector3d(0.1, 1.0, 0.2), 175.0),
		Quaterniond::rotate(Vector3d(0.2, 0.1, 1.0), 179.0),
		Quaterniond::rotateX(180.0),
		Quaterniond::identity,
	};
	for(const Quaterniond &q : cases) {
		Matrix4x3d m(q);
		Quaterniond back(m);
		// The conversion may return either sign of the quaternion, so the comparison ignores sign.
		EXPECT_LT(rotation_distance(back, q), 1e-14);
		EXPECT_NEAR(length2(back), 1.0, 1e-14);
		Quaterniond back4{Matrix4x4d(m)};
		EXPECT_EQ(back4.w, back.w);
	}
}

TEST(Quaternion, InterpolationEndsAreExact) {
	Quaternionf q0 = Quaternionf::rotate(Vector3f(1.0f, 2.0f, -1.0f), 33.0f), q1 = Quaternionf::rotate(Vector3f(-2.0f, 0.5f, 1.0f), 140.0f);
	// Values at, just above and below zero must all return q0 itself. A blend, even with a tiny
	// weight, could change the last bits.
	for(float k : { 0.0f, 1e-7f, -1.0f }) {
		EXPECT_TRUE(same_bits(lerp(q0, q1, k), q0));
		EXPECT_TRUE(same_bits(slerp(q0, q1, k), q0));
	}
	for(float k : { 1.0f, 0.9999995f, 2.0f }) {
		EXPECT_TRUE(same_bits(lerp(q0, q1, k), q1));
		EXPECT_TRUE(same_bits(slerp(q0, q1, k), q1));
	}
	// the same through the public layer and in double
	Norvane::Quaternionf p0 = std::bit_cast<Norvane::Quaternionf>(q0), p1 = std::bit_cast<Norvane::Quaternionf>(q1);
	EXPECT_TRUE(same_bits(std::bit_cast<Quaternionf>(Norvane::slerp(p0, p1, 0.0f)), q0));
	EXPECT_TRUE(same_bits(std::bit_cast<Quaternionf>(Norvane::lerp(p0, p1, 1.0f)), q1));
	Quaterniond d0 = Quaterniond::rotateX(10.0), d1 = Quaterniond::rotateY(80.0);
	// same_bits() takes only float quaternions, so the double results are compared directly.
	EXPECT_EQ(memcmp(slerp(d0, d1, 0.0).q, d0.q, sizeof(d0.q)), 0);
	EXPECT_EQ(memcmp(slerp(d0, d1, 1.0).q, d1.q, sizeof(d1.q)), 0);
}

TEST(Quaternion, InterpolationTakesTheShortWay) {
	Quaterniond q0 = Quaterniond::rotateZ(20.0);
	// -q1 is the same rotation as q1, 60 degrees away from q0 the short way
	Quaterniond q1 = Quaterniond::rotateZ(80.0);
	// The dot product with q0 is now -cos(30°), about -0.87. Without a sign flip the blend would
	// go the long way round.
	Quaterniond negated(-q1.x, -q1.y, -q1.z, -q1.w);
	for(double k : { 0.25, 0.5, 0.75 }) {
		Quaterniond s = slerp(q0, negated, k);
		// At k = 0.25 the short way gives 20 + 15 = 35 degrees.
		Quaterniond expected = Quaterniond::rotateZ(20.0 + 60.0 * k);
		EXPECT_LT(rotation_distance(s, expected), 1e-14) << k;
		EXPECT_NEAR(length2(s), 1.0, 1e-14);
		Eigen::Quaterniond e = to_eigen(q0).slerp(k, to_eigen(negated));
		EXPECT_LT(std::abs(1.0 - std::abs(e.dot(to_eigen(s)))), 1e-14);
		// A linear blend cuts across the arc, so it needs normalizing and follows slerp only
		// approximately, hence the looser limit.
		Quaterniond l = normalize(lerp(q0, negated, k));
		EXPECT_GT(std::abs(dot(l, expected)), 0.999);
		// The result must stay on q0's side, so the second input is the one to be negated, not the
		// first.
		EXPECT_GT(dot(l, q0), 0.0);
	}
	// nearly equal rotations blend linearly
	Quaterniond near = Quaterniond::rotateZ(20.00001);
	// The usual slerp weights divide by the sine of half the angle between the rotations, here
	// only about 8.7e-8.
	EXPECT_LT(rotation_distance(slerp(q0, near, 0.5), Quaterniond::rotateZ(20.000005)), 1e-14);
}

TEST(Quaternion, EulerRoundTrips) {
	for(double x = -170.0; x <= 170.0; x += 34.0) {
		// The middle angle stays within 90 degrees and the outer two within 180, where a rotation
		// has only one set of angles. At 90 the outer two axes line up and could not be told
		// apart.
		for(double y = -85.0; y <= 85.0; y += 17.0) {
			for(double z = -170.0; z <= 170.0; z += 34.0) {
				Vector3d angles(x, y, z);
				Quaterniond zyx = Quaterniond::rotateZYX(angles);
				EXPECT_NEAR(length(zyx.getRotateZYX() - angles), 0.0, 1e-9) << x << " " << y << " " << z;
				Quaterniond xyz = Quaterniond::rotateXYZ(angles);
				EXPECT_NEAR(length(xyz.getRotateXYZ() - angles), 0.0, 1e-9) << x << " " << y << " " << z;
				// the orders of the products
				EXPECT_LT(rotation_distance(zyx, Quaterniond::rotateZ(z) * Quaterniond::rotateY(y) * Quaterniond::rotateX(x)), 1e-14);
				EXPECT_LT(rotation_distance(xyz, Quaterniond::rotateX(x) * Quaterniond::rotateY(y) * Quaterniond::rotateZ(z)), 1e-14);
			}
		}
	}
	Quaternionf f = Quaternionf::rotateZYX(Vector3f(10.0f, 20.0f, 30.0f));
	// The single-axis getters are expected to follow the ZYX order, returning the three angles
	// given to rotateZYX().
	EXPECT_NEAR(f.getRotateX(), 10.0f, 1e-4f);
	EXPECT_NEAR(f.getRotateY(), 20.0f, 1e-4f);
	EXPECT_NEAR(f.getRotateZ(), 30.0f, 1e-4f);
	Norvane::Vector3f p = Norvane::Quaternionf::rotateZYX(Norvane::Vector3f(10.0f, 20.0f, 30.0f)).getRotateZYX();
	EXPECT_NEAR(p.y, 20.0f, 1e-4f);
}

TEST(Quaternion, AxisAngleRoundTrips) {
	const struct {
		Vector3d axis;
		double angle;
	} cases[] = {
		{ Vector3d(0.0, 0.0, 1.0), 90.0 },
		{ Vector3d(1.0, -2.0, 0.5), 33.0 },
		{ Vector3d(-3.0, 1.0, 1.0), 179.0 },
		{ Vector3d(0.2, 0.3, -0.9), 250.0 },
	};
	for(const auto &c : cases) {
		Quaterniond q(c.axis, c.angle);
		Vector3d axis;
		double angle;
		q.getRotate(axis, angle);
		// The 250 degree case must come back as 250, not as 110 about the opposite axis, so angles
		// above 180 are kept.
		EXPECT_NEAR(angle, c.angle, 1e-9);
		// The axes in the table are not all unit length, but the one returned is.
		EXPECT_NEAR(length(axis - normalize(c.axis)), 0.0, 1e-9);
		// the quaternion and the matrix turn the same way
		Matrix4x3d m = Matrix4x3d::rotate(c.axis, c.angle), qm(q);
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m.m[i], qm.m[i], 1e-14);
	}
	Vector3d axis;
	double angle;
	// No rotation means no axis to recover. Both outputs start uninitialized, so the call must
	// still write them: angle 0 and the x axis.
	Quaterniond::identity.getRotate(axis, angle);
	EXPECT_EQ(angle, 0.0);
	EXPECT_EQ(axis, Vector3d(1.0, 0.0, 0.0));
}
