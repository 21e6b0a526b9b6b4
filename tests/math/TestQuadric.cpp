// Error quadrics: plane distances, v^T Q v against Eigen, and the point of
// least error.
#include <random>

#include <Eigen/Dense>

#include <NorvaneTest.h>

#include <math/PelkQuadric.h>

using namespace Pelk;

namespace {

	Eigen::Matrix4d to_eigen(const Quadric4x4d &q) {
		Eigen::Matrix4d ret;
		Vector4d rows[4] = { q.getRow0(), q.getRow1(), q.getRow2(), q.getRow3() };
		for(int i = 0; i < 4; i++) for(int j = 0; j < 4; j++) ret(i, j) = rows[i].v[j];
		return ret;
	}

} // namespace

TEST(Quadric, CollinearPointsGiveZero) {
	Quadric4x4d q(Vector3d(0.0, 0.0, 0.0), Vector3d(1.0, 1.0, 1.0), Vector3d(3.0, 3.0, 3.0));
	for(uint32_t i = 0; i < 10; i++) EXPECT_EQ(q.q[i], 0.0);
	EXPECT_EQ(q.getError(Vector3d(5.0, -2.0, 7.0)), 0.0);
	EXPECT_EQ(q.getError(Vector3f(1.0f, 2.0f, 3.0f)), 0.0);
}

TEST(Quadric, ErrorIsTheQuadraticForm) {
	std::mt19937 random(5);
	std::uniform_real_distribution<double> value(-3.0, 3.0);
	auto point = [&]() { return Vector3d(value(random), value(random), value(random)); };
	Quadric4x4d sum(0.0);
	for(uint32_t i = 0; i < 8; i++) {
		Vector3d v0 = point(), v1 = point(), v2 = point();
		Quadric4x4d q(v0, v1, v2);
		// the error of a single plane is the squared distance to it
		Vector3d n = normalize(cross(v1 - v0, v2 - v0));
		Vector3d p = point();
		EXPECT_NEAR(q.getError(p), dot(n, p - v0) * dot(n, p - v0), 1e-12);
		EXPECT_NEAR(q.getError(v1), 0.0, 1e-12);
		sum += q;
	}
	Eigen::Matrix4d m = to_eigen(sum);
	EXPECT_NEAR((m - m.transpose()).norm(), 0.0, 0.0);
	for(uint32_t i = 0; i < 20; i++) {
		Vector3d p = point();
		Eigen::Vector4d v(p.x, p.y, p.z, 1.0);
		EXPECT_NEAR(sum.getError(p), v.dot(m * v), 1e-10 * (1.0 + std::abs(v.dot(m * v))));
		// float points of their own: a double -> float -> double chain here is
		// miscompiled by GCC 12's SLP vectoriser at -O2, which drops the rounding
		std::uniform_real_distribution<float> value_f(-3.0f, 3.0f);
		Vector3f pf(value_f(random), value_f(random), value_f(random));
		Eigen::Vector4d vf(pf.x, pf.y, pf.z, 1.0);
		EXPECT_NEAR(sum.getError(pf), vf.dot(m * vf), 1e-10 * (1.0 + std::abs(vf.dot(m * vf))));
	}
	double determinant = m.topLeftCorner<3, 3>().determinant();
	EXPECT_NEAR(sum.getDeterminant(), determinant, 1e-10 * std::abs(determinant));
	Quadric4x4d twice = sum + sum;
	EXPECT_EQ(twice.q33, 2.0 * sum.q33);
}

TEST(Quadric, InverseGivesTheLeastErrorPoint) {
	// three planes through (1, 2, 3) and a fourth that pulls a little
	Vector3d target(1.0, 2.0, 3.0);
	Quadric4x4d q(Vector4d(1.0, 0.0, 0.0, -1.0));
	q += Quadric4x4d(Vector4d(0.0, 1.0, 0.0, -2.0));
	q += Quadric4x4d(Vector4d(0.0, 0.0, 1.0, -3.0));
	EXPECT_EQ(q.getError(target), 0.0);
	Vector4d plane(normalize(Vector3d(1.0, 1.0, 0.0)), -1.0);
	q += Quadric4x4d(plane);
	Quadric4x4d inv = inverse(q);
	Vector3d best(inv.q03, inv.q13, inv.q23);
	EXPECT_EQ(inv.q33, 1.0);
	// against Eigen: A x = -b
	Eigen::Matrix4d m = to_eigen(q);
	Eigen::Vector3d x = m.block<3, 3>(0, 0).ldlt().solve(-m.block<3, 1>(0, 3));
	EXPECT_NEAR(best.x, x.x(), 1e-12);
	EXPECT_NEAR(best.y, x.y(), 1e-12);
	EXPECT_NEAR(best.z, x.z(), 1e-12);
	// the 3x3 block is A^-1
	Eigen::Matrix3d a = m.block<3, 3>(0, 0).inverse();
	Eigen::Matrix4d r = to_eigen(inv);
	EXPECT_NEAR((r.block<3, 3>(0, 0) - a).norm(), 0.0, 1e-12);
	// every step away costs
	double error = q.getError(best);
	for(const Vector3d &d : { Vector3d(1e-3, 0.0, 0.0), Vector3d(0.0, -1e-3, 0.0), Vector3d(0.0, 0.0, 1e-3), Vector3d(1e-3, 1e-3, -1e-3) }) {
		EXPECT_GT(q.getError(best + d), error);
		EXPECT_GT(q.getError(best - d), error);
	}
}
