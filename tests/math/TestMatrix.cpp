// Matrices against Eigen and glm: inverses, products, decomposition, the
// eigen-decomposition against numpy's eigh (fixture), the array table and the
// projections.
#include <cmath>
#include <random>

#include <Eigen/Dense>
#include <glm/gtc/matrix_transform.hpp>

#include <NorvaneTest.h>

#include <math/NorvaneQuaternion.h>
#include <math/PelkQuaternion.h>

#include "fixtures/MathFixtures.inc"

using namespace Pelk;

namespace {

	// Elements are copied by row and column index, so the storage order of the two libraries
	// doesn't matter.
	template <class T> Eigen::Matrix<T, 4, 4> to_eigen(const Matrix4x4<T> &m) {
		Eigen::Matrix<T, 4, 4> ret;
		for(int i = 0; i < 4; i++) for(int j = 0; j < 4; j++) ret(i, j) = m.rows[i].v[j];
		return ret;
	}
	template <class T> Eigen::Matrix<T, 4, 4> to_eigen(const Matrix4x3<T> &m) { return to_eigen(Matrix4x4<T>(m)); }
	// The 2D affine matrix gets the row 0 0 1, which lets Eigen's ordinary 3x3 inverse and product
	// serve as its reference.
	template <class T> Eigen::Matrix<T, 3, 3> to_eigen(const Matrix3x2<T> &m) {
		Eigen::Matrix<T, 3, 3> ret;
		ret << m.m00, m.m01, m.m02, m.m10, m.m11, m.m12, 0, 0, 1;
		return ret;
	}

	// largest element difference relative to the largest element of the reference
	template <class A, class B> double relative_error(const A &a, const B &reference) {
		// The floor of 1e-30 avoids a division by zero for an all-zero reference. The reference is
		// read twice, so callers pass lazy Eigen inverses and products already evaluated.
		return (a - reference).cwiseAbs().maxCoeff() / std::max(reference.cwiseAbs().maxCoeff(), 1e-30);
	}

	template <class T> Matrix4x4<T> random_matrix4x4(std::mt19937 &random) {
		std::uniform_real_distribution<double> value(-4.0, 4.0);
		Matrix4x4<T> ret;
		// Values are drawn in double and then converted, so a seed gives the same matrix for
		// either precision, apart from rounding.
		for(uint32_t i = 0; i < 16; i++) ret.m[i] = (T)value(random);
		return ret;
	}

	template <class T> void expect_matrix_eq(const Matrix4x4<T> &a, const Matrix4x4<T> &b) {
		for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
	}

} // namespace

TEST(Matrix, InversesAgainstEigen) {
	std::mt19937 random(7);
	for(uint32_t n = 0; n < 50; n++) {
		Matrix4x4d m = random_matrix4x4<float64_t>(random);
		Matrix4x3d a(m);
		// The columns 0, 1 and 3 of the upper two rows are taken, so the fourth column of m
		// becomes the 2D translation.
		Matrix3x2d b(m.m00, m.m01, m.m03, m.m10, m.m11, m.m13);
		// A nearly singular matrix would magnify rounding past the tolerances. One small
		// determinant among the three skips the whole round, but its random values are already
		// drawn, so later rounds don't change.
		if(std::abs(to_eigen(m).determinant()) < 1e-2 || std::abs(a.getDeterminant()) < 1e-2 || std::abs(b.getDeterminant()) < 1e-2) continue;
		EXPECT_LT(relative_error(to_eigen(inverse(m)), to_eigen(m).inverse().eval()), 1e-10);
		EXPECT_LT(relative_error(to_eigen(inverse(a)), to_eigen(a).inverse().eval()), 1e-10);
		EXPECT_LT(relative_error(to_eigen(inverse(b)), to_eigen(b).inverse().eval()), 1e-10);
		// single precision against the same oracle in double
		Matrix4x4f mf(m);
		// The float inverse is widened to double before comparing, so the difference itself adds
		// no further rounding; the limit is looser for the precision of the input and the
		// inversion.
		EXPECT_LT(relative_error(to_eigen(Matrix4x4d(inverse(mf))), to_eigen(m).inverse().eval()), 1e-3);
	}
}

TEST(Matrix, InverseOfIdentityAndPublicForms) {
	expect_matrix_eq(inverse(Matrix4x4f::identity), Matrix4x4f::identity);
	EXPECT_TRUE(inverse(Matrix4x3d::identity).isIdentity());
	EXPECT_TRUE(inverse(Matrix3x2f::identity).isIdentity());
	Norvane::Matrix4x3f a = Norvane::Matrix4x3f::rotate(Norvane::Vector3f(1.0f, 2.0f, 3.0f), 40.0f);
	a.m03 = 5.0f;
	a.m13 = -2.0f;
	a.m23 = 0.5f;
	Norvane::Matrix4x3f a0 = Norvane::inverse(a), a1 = Norvane::inverse33(a);
	// For a rotation with translation both functions must agree exactly, not just closely.
	for(uint32_t i = 0; i < 12; i++) EXPECT_EQ(a0.m[i], a1.m[i]);
	// The last row is 0.5 0 0 1, so an inverse that assumed 0 0 0 1 would differ here.
	Norvane::Matrix4x4d m(1.0, 2.0, 0.0, 1.0, 0.0, 1.0, 3.0, 0.0, 2.0, 0.0, 1.0, 4.0, 0.5, 0.0, 0.0, 1.0);
	Norvane::Matrix4x4d m0 = Norvane::inverse(m), m1 = Norvane::inverse43(m);
	for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(m0.m[i], m1.m[i]);
	// the public inverse is the implementation's
	Matrix4x4d pm = inverse(Matrix4x4d(m.m, 16));
	// The comparison is exact, so the public layer must give the implementation's own rounding.
	for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(m0.m[i], pm.m[i]);
}

TEST(Matrix, SingularInversesAreNotFinite) {
	// the first two rows are equal: every determinant is zero
	Matrix4x4f m(1.0f, 2.0f, 3.0f, 4.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.0f, 1.0f, 5.0f, 2.0f, 0.0f, 0.0f, 0.0f, 1.0f);
	// One infinite or NaN element is enough. Singular input isn't reported in another way, so a
	// caller has to look for such values or test the determinant first.
	auto not_finite = [](const float *elements, uint32_t size) {
		for(uint32_t i = 0; i < size; i++) if(!std::isfinite(elements[i])) return true;
		return false;
	};
	EXPECT_TRUE(not_finite(inverse(m).m, 16));
	EXPECT_TRUE(not_finite(inverse(Matrix4x3f(m)).m, 12));
	// The 2x2 part has the determinant 1 * 4 - 2 * 2 = 0; small whole numbers keep these products
	// exact, so the zero isn't blurred by rounding.
	EXPECT_TRUE(not_finite(inverse(Matrix3x2f(1.0f, 2.0f, 0.0f, 2.0f, 4.0f, 1.0f)).m, 6));
	EXPECT_TRUE(not_finite(inverse(Matrix4x3f::zero).m, 12));
}

TEST(Matrix, ProductsAgainstEigen) {
	std::mt19937 random(11);
	Matrix4x4d a = random_matrix4x4<float64_t>(random), b = random_matrix4x4<float64_t>(random);
	EXPECT_LT(relative_error(to_eigen(a * b), (to_eigen(a) * to_eigen(b)).eval()), 1e-14);
	Matrix4x3d c(a), d(b);
	EXPECT_LT(relative_error(to_eigen(c * d), (to_eigen(c) * to_eigen(d)).eval()), 1e-14);
	Matrix3x2d e(a.m00, a.m01, a.m02, a.m10, a.m11, a.m12), f(b.m00, b.m01, b.m02, b.m10, b.m11, b.m12);
	EXPECT_LT(relative_error(to_eigen(e * f), (to_eigen(e) * to_eigen(f)).eval()), 1e-14);
	// in place: left = left * right
	Matrix4x3d g = c;
	// The target is also the left operand, so an element overwritten before its last use would
	// show against the separate product c * d.
	g *= d;
	for(uint32_t i = 0; i < 12; i++) EXPECT_EQ(g.m[i], (c * d).m[i]);
	// points and weighted vectors
	Vector3d p(1.5, -2.0, 0.25);
	// A point counts as having w = 1, so c * p includes the translation.
	Eigen::Vector4d q = to_eigen(c) * Eigen::Vector4d(p.x, p.y, p.z, 1.0);
	Vector3d r = c * p;
	EXPECT_NEAR(r.x, q.x(), 1e-13);
	EXPECT_NEAR(r.y, q.y(), 1e-13);
	EXPECT_NEAR(r.z, q.z(), 1e-13);
	Vector4d s = c * Vector4d(p, 0.0);
	EXPECT_EQ(s.w, 0.0);
	// With w = 0 the translation drops out, which leaves the point's result less c.m03.
	EXPECT_NEAR(s.x, q.x() - c.m03, 1e-13);
	Vector2d t = e * Vector2d(p.x, p.y);
	EXPECT_NEAR(t.y, e.m10 * p.x + e.m11 * p.y + e.m12, 1e-13);
	// public products are the implementation's
	Norvane::Matrix4x4d na(a.m00, a.m01, a.m02, a.m03, a.m10, a.m11, a.m12, a.m13, a.m20, a.m21, a.m22, a.m23, a.m30, a.m31, a.m32, a.m33);
	// The operator is named with its namespace so that the public product is the one called, not
	// the implementation's.
	Norvane::Matrix4x4d nb = Norvane::operator*(na, na);
	for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(nb.m[i], (a * a).m[i]);
}

TEST(Matrix, RotationsAgainstEigen) {
	Vector3d axis(0.3, -1.0, 2.0);
	Matrix4x3d m = Matrix4x3d::rotate(axis, 37.0);
	// rotate takes degrees and an axis of any length, while Eigen needs radians and a unit axis,
	// so both are converted here.
	Eigen::Matrix3d reference = Eigen::AngleAxisd(37.0 * M_PI / 180.0, Eigen::Vector3d(axis.x, axis.y, axis.z).normalized()).toRotationMatrix();
	for(int i = 0; i < 3; i++) for(int j = 0; j < 3; j++) EXPECT_NEAR(m.rows[i].v[j], reference(i, j), 1e-15);
	// the unit axes, counter-clockwise seen from their tips
	Vector3d x = Matrix4x3d::rotateZ(90.0) * Vector3d(1.0, 0.0, 0.0);
	// Z turns x to y, and in the same cycle X turns y to z and Y turns z to x. A wrong sign in one
	// of them would give -1.
	EXPECT_NEAR(x.y, 1.0, 1e-15);
	Vector3d y = Matrix4x3d::rotateX(90.0) * Vector3d(0.0, 1.0, 0.0);
	EXPECT_NEAR(y.z, 1.0, 1e-15);
	Vector3d z = Matrix4x3d::rotateY(90.0) * Vector3d(0.0, 0.0, 1.0);
	EXPECT_NEAR(z.x, 1.0, 1e-15);
	// The special form for the y axis and the general axis form may differ only by rounding.
	Matrix4x3d ry = Matrix4x3d::rotateY(30.0), ra = Matrix4x3d::rotate(0.0, 1.0, 0.0, 30.0);
	for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(ry.m[i], ra.m[i], 1e-16);
	Vector2f v = Matrix3x2f::rotate(90.0f) * Vector2f(1.0f, 0.0f);
	EXPECT_NEAR(v.y, 1.0f, 1e-7f);
}

TEST(Matrix, DeterminantIgnoresTheFourthRow) {
	Matrix4x4f m = Matrix4x4f::scale(2.0f, 3.0f, 4.0f);
	EXPECT_EQ(m.getDeterminant(), 24.0f);
	// With this row the full 4x4 determinant would be 24 * 8 = 192. The result stays 24 because
	// only the upper 3x3 part counts, which also lets the sign tell a mirrored transform.
	m.row_3 = Vector4f(5.0f, 6.0f, 7.0f, 8.0f);
	EXPECT_EQ(m.getDeterminant(), 24.0f);
	EXPECT_EQ(Matrix4x3f(m).getDeterminant(), 24.0f);
}

TEST(Matrix, IdentityIsExact) {
	Matrix4x4f m = Matrix4x4f::identity;
	EXPECT_TRUE(m.isIdentity());
	// The smallest possible step away from zero must already be noticed, so isIdentity has no
	// tolerance.
	m.m21 = std::nextafter(0.0f, 1.0f);
	EXPECT_FALSE(m.isIdentity());
	Matrix4x3d a = Matrix4x3d::identity;
	a.m11 = std::nextafter(1.0, 2.0);
	EXPECT_FALSE(a.isIdentity());
	Matrix3x2f b = Matrix3x2f::identity;
	// Minus zero compares equal to zero, so this is still an identity; a byte comparison would say
	// otherwise.
	b.m02 = -0.0f;
	EXPECT_TRUE(b.isIdentity());
}

TEST(Matrix, MirroredDecompositionAndRecomposition) {
	Quaterniond rotation = normalize(Quaterniond::rotateZYX(Vector3d(20.0, -35.0, 70.0)));
	// mirrored along y: the decomposition moves the sign to x and turns the rotation
	Matrix4x3d m = Matrix4x3d::compose(Vector3d(1.0, -2.0, 3.0), rotation, Vector3d(2.0, -3.0, 0.5));
	// The checks below mean something only for a mirrored matrix, so the test stops here if the
	// sign is not negative.
	ASSERT_LT(m.getDeterminant(), 0.0);
	Vector3d t, s;
	Quaterniond r;
	m.getComponents(t, r, s);
	EXPECT_LT(s.x, 0.0);
	// Scale (2, -3, 0.5) comes back as (-2, 3, 0.5). Flipping both x and y is a half turn about z,
	// which the returned rotation absorbs, so the product stays the same.
	EXPECT_NEAR(s.x, -2.0, 1e-12);
	EXPECT_NEAR(s.y, 3.0, 1e-12);
	EXPECT_NEAR(s.z, 0.5, 1e-12);
	EXPECT_EQ(t, Vector3d(1.0, -2.0, 3.0));
	// a proper rotation: unit quaternion, determinant +1
	EXPECT_NEAR(length2(r), 1.0, 1e-12);
	// A mirrored matrix can't be turned into a quaternion as it is, so the sign has to be moved
	// into the scale first; the determinant of +1 shows that this happened.
	Matrix4x3d rm(r);
	EXPECT_NEAR(rm.getDeterminant(), 1.0, 1e-12);
	// The split into rotation and scale isn't unique for a mirrored matrix, so the components are
	// judged by composing them again, not by comparing them with the inputs.
	Matrix4x3d back = Matrix4x3d::compose(t, r, s);
	EXPECT_LT(relative_error(to_eigen(back), to_eigen(m)), 1e-12);
	// the same through Matrix4x4 and the public layer
	Matrix4x4d m4(m);
	Vector3d t4, s4;
	Quaterniond r4;
	m4.getComponents(t4, r4, s4);
	EXPECT_EQ(s4, s);
	// The bits are taken over as they are, so both matrix types must keep the same size and
	// element order.
	Norvane::Matrix4x3d pm = std::bit_cast<Norvane::Matrix4x3d>(m);
	Norvane::Vector3d pt, ps;
	Norvane::Quaterniond pr;
	pm.getComponents(pt, pr, ps);
	// Exact equality again holds the public form to the implementation's result.
	EXPECT_EQ(ps.x, s.x);
	EXPECT_EQ(pr.w, r.w);
}

TEST(Matrix, LerpInterpolatesComponents) {
	// The angles 10 and 70 meet at 40 and the scales 1 and 3 at 2. Averaging the elements instead
	// would shorten the axes: two unit vectors 60 degrees apart average to a length of only 0.866.
	Quaterniond r0 = Quaterniond::rotateZ(10.0), r1 = Quaterniond::rotateZ(70.0);
	Matrix4x3d m0 = Matrix4x3d::compose(Vector3d(0.0), r0, Vector3d(1.0));
	Matrix4x3d m1 = Matrix4x3d::compose(Vector3d(4.0, 2.0, 0.0), r1, Vector3d(3.0));
	Matrix4x3d m = lerp(m0, m1, 0.5);
	Matrix4x3d expected = Matrix4x3d::compose(Vector3d(2.0, 1.0, 0.0), Quaterniond::rotateZ(40.0), Vector3d(2.0));
	EXPECT_LT(relative_error(to_eigen(m), to_eigen(expected)), 1e-12);
	// The 4x4 form has to blend the components in the same way, so it shares the expected matrix.
	Matrix4x4d m4 = lerp(Matrix4x4d(m0), Matrix4x4d(m1), 0.5);
	EXPECT_LT(relative_error(to_eigen(m4), to_eigen(expected)), 1e-12);
}

TEST(Matrix, NormalizeOrthonormalisesRows) {
	Matrix4x3f m(2.0f, 0.1f, 0.0f, 0.0f, 0.3f, 3.0f, 0.2f, 0.0f, 0.0f, 0.0f, 9.0f, 0.0f);
	Matrix4x3f n = normalize(m);
	// The Vector3f conversion drops the fourth element, so only the rotation part of each row is
	// measured.
	Vector3f x(n.row_0), y(n.row_1), z(n.row_2);
	EXPECT_NEAR(length(x), 1.0f, 1e-6f);
	EXPECT_NEAR(length(y), 1.0f, 1e-6f);
	EXPECT_NEAR(dot(x, y), 0.0f, 1e-6f);
	EXPECT_NEAR(dot(y, z), 0.0f, 1e-6f);
	// A determinant of +1 shows that the result is a proper rotation and that no row came out
	// flipped.
	EXPECT_NEAR(n.getDeterminant(), 1.0f, 1e-6f);
	// The first row keeps its direction and is only scaled; the second is then bent to be
	// perpendicular to it, so the row order affects the result.
	EXPECT_NEAR(dot(x, normalize(Vector3f(2.0f, 0.1f, 0.0f))), 1.0f, 1e-6f);
}

TEST(Matrix, JacobiAgainstNumpyEigh) {
	for(const EighCase &c : eigh_cases) {
		// The fixture holds nine values row by row; the zeros fill the translation column.
		Matrix4x3d m(c.m[0], c.m[1], c.m[2], 0.0, c.m[3], c.m[4], c.m[5], 0.0, c.m[6], c.m[7], c.m[8], 0.0);
		Matrix4x3d v;
		Matrix4x3d d = jacobi(m, v, 1e-12);
		double values[3] = { d.m00, d.m11, d.m22 };
		// jacobi leaves the eigenvalues on the diagonal in no promised order, so a copy is sorted
		// to meet the fixture. d itself must stay unsorted, as its entries pair with the columns
		// of v.
		std::sort(values, values + 3);
		// The limit is absolute near zero and relative for large eigenvalues.
		for(uint32_t i = 0; i < 3; i++) EXPECT_NEAR(values[i], c.eigenvalues[i], 1e-9 * (1.0 + std::abs(c.eigenvalues[i])));
		// the columns of v are the eigenvectors of their diagonal entries
		for(uint32_t i = 0; i < 3; i++) {
			Vector3d e = v.getColumn(i);
			Vector3d me = m.getRotate() * e;
			double lambda = d.rows[i].v[i];
			// An eigenvector may come out with either sign, so the test checks m * e = lambda * e
			// instead of comparing with stored vectors. The unit length below rules out a zero
			// column, which would pass this too.
			EXPECT_NEAR(length(me - e * lambda), 0.0, 1e-9 * (1.0 + std::abs(lambda)));
			EXPECT_NEAR(length(e), 1.0, 1e-12);
		}
		// single precision and the public form
		Norvane::Matrix4x3f mf = std::bit_cast<Norvane::Matrix4x3f>(Matrix4x3f(m));
		Norvane::Matrix4x3f vf;
		// Float can't reach the threshold of the double run, so both the threshold and the
		// tolerance are looser.
		Norvane::Matrix4x3f df = Norvane::jacobi(mf, vf, 1e-6f);
		float valuesf[3] = { df.m00, df.m11, df.m22 };
		std::sort(valuesf, valuesf + 3);
		for(uint32_t i = 0; i < 3; i++) EXPECT_NEAR(valuesf[i], c.eigenvalues[i], 1e-4 * (1.0 + std::abs(c.eigenvalues[i])));
	}
}

TEST(Matrix, JacobiOfDiagonalIsUnchanged) {
	Matrix4x3f m = Matrix4x3f::scale(3.0f, -1.0f, 2.0f);
	Matrix4x3f v;
	// There is nothing off the diagonal to remove, so no rotation is applied: 3, -1, 2 keep their
	// order and exact values, and v stays the identity.
	Matrix4x3f d = jacobi(m, v, 1e-9f);
	for(uint32_t i = 0; i < 12; i++) EXPECT_EQ(d.m[i], m.m[i]);
	EXPECT_TRUE(v.isIdentity());
}

TEST(Matrix, SetFromArrays) {
	// Each value is its index plus one, so an expected matrix shows directly which array element
	// went where.
	const float e[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
	struct Case {
		uint32_t size;
		bool row_major;
		float expected[16];
	};
	const Case cases[] = {
		{ 16, true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 } },
		{ 16, false, { 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16 } },
		{ 12, true, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1 } },
		{ 12, false, { 1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12, 0, 0, 0, 1 } },
		{ 9, true, { 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1 } },
		{ 9, false, { 1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 0, 0, 0, 1 } },
		{ 6, true, { 1, 2, 0, 3, 4, 5, 0, 6, 0, 0, 1, 0, 0, 0, 0, 1 } },
		{ 6, false, { 1, 3, 0, 5, 2, 4, 0, 6, 0, 0, 1, 0, 0, 0, 0, 1 } },
	};
	for(const Case &c : cases) {
		// Six values are a 2D transform: the third column goes to the translation column, and z
		// stays as in the identity. By columns, the values 5 and 6 are the translation and land in
		// elements 3 and 7.
		Matrix4x4f m(e, c.size, c.row_major);
		for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(m.m[i], c.expected[i]) << "size " << c.size << " row_major " << c.row_major << " element " << i;
		// get writes the same array back
		float out[16] = {};
		m.get(out, c.size, c.row_major);
		// Only the first c.size values are compared, since a shorter form has no more to return.
		for(uint32_t i = 0; i < c.size; i++) EXPECT_EQ(out[i], e[i]) << "size " << c.size << " element " << i;
	}
	// a Matrix4x3 takes the same arrays without the fourth row
	Matrix4x3f a(e, 12, false);
	// Read by columns, twelve values are four columns of three, so the translation starts at the
	// tenth value and m10 is the second.
	EXPECT_EQ(a.m03, 10.0f);
	EXPECT_EQ(a.m10, 2.0f);
}

TEST(MatrixDeathTest, SetFromInvalidSize) {
	[[maybe_unused]] const float e[16] = {};
	[[maybe_unused]] Matrix4x4f m;
	// Eight is none of the accepted sizes 16, 12, 9 and 6. The message is a regular expression, so
	// its parentheses are escaped.
	EXPECT_CHECK_DEATH(m.set(e, 8, true), "Matrix4x4::set\\(\\): invalid size");
}

TEST(Matrix, ProjectionsAgainstGlm) {
	auto expect_glm = [](const Matrix4x4f &m, const glm::mat4 &g) {
		// glm stores columns: g[column][row]
		for(int i = 0; i < 4; i++) for(int j = 0; j < 4; j++) EXPECT_NEAR(m.rows[i].v[j], g[j][i], 1e-6f * std::max(1.0f, std::abs(g[j][i]))) << i << ", " << j;
	};
	// The RH_ZO variants fix the convention: a right-handed view space and depth from 0 to 1.
	// Other glm variants would differ in signs or in the depth row.
	expect_glm(Matrix4x4f::ortho(-2.0f, 3.0f, -1.0f, 4.0f, 0.5f, 50.0f), glm::orthoRH_ZO(-2.0f, 3.0f, -1.0f, 4.0f, 0.5f, 50.0f));
	// The field of view is in degrees here and in radians for glm.
	expect_glm(Matrix4x4f::perspective(60.0f, 1.5f, 0.1f, 100.0f), glm::perspectiveRH_ZO(glm::radians(60.0f), 1.5f, 0.1f, 100.0f));
	expect_glm(Matrix4x4f::frustum(-1.0f, 2.0f, -0.5f, 1.5f, 1.0f, 30.0f), glm::frustumRH_ZO(-1.0f, 2.0f, -0.5f, 1.5f, 1.0f, 30.0f));
	expect_glm(Matrix4x4f::lookAt(Vector3f(1.0f, 2.0f, 3.0f), Vector3f(-2.0f, 0.5f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)),
		glm::lookAtRH(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(-2.0f, 0.5f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
	// the public builders are the implementation's (a volatile angle keeps
	// the compiler from folding tan() at compile time, rounded differently)
	volatile float fov = 60.0f;
	Norvane::Matrix4x4f p = Norvane::Matrix4x4f::perspective(fov, 1.5f, 0.1f, 100.0f);
	Matrix4x4f q = Matrix4x4f::perspective(fov, 1.5f, 0.1f, 100.0f);
	for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(p.m[i], q.m[i]);
}

TEST(Matrix, ProjectionDepthRanges) {
	// depth of a view-space point at distance z in front of the camera
	auto depth = [](const Matrix4x4d &m, double z) {
		// The camera looks along -z, so distance z is the coordinate -z. The projection must put
		// that distance into w, since the division by w below turns c.z into depth.
		Vector4d c = m * Vector4d(0.0, 0.0, -z, 1.0);
		EXPECT_DOUBLE_EQ(c.w, z);
		return c.z / c.w;
	};
	// Without a far distance the far plane is at infinity. Depth is then (z - 0.25) / z: 0 at the
	// near plane and close to 1 at 1e12.
	Matrix4x4d infinite = Matrix4x4d::perspective(70.0, 1.0, 0.25);
	EXPECT_EQ(infinite.m22, -1.0);
	EXPECT_EQ(infinite.m23, -0.25);
	EXPECT_EQ(infinite.m32, -1.0);
	EXPECT_DOUBLE_EQ(infinite.m11, 1.0 / std::tan(35.0 * M_PI / 180.0));
	EXPECT_NEAR(depth(infinite, 0.25), 0.0, 1e-15);
	EXPECT_NEAR(depth(infinite, 1e12), 1.0, 1e-9);
	Matrix4x4d infinite_frustum = Matrix4x4d::frustum(-1.0, 1.0, -1.0, 1.0, 0.5);
	// The scale is twice the near distance over the width, 2 * 0.5 / 2 = 0.5.
	EXPECT_EQ(infinite_frustum.m00, 0.5);
	EXPECT_EQ(infinite_frustum.m23, -0.5);
	struct Case {
		Matrix4x4d m;
		double znear, zfar, at_near, at_far;
	};
	const Case cases[] = {
		{ Matrix4x4d::perspective(60.0, 2.0, 0.1, 100.0), 0.1, 100.0, 0.0, 1.0 },
		{ Matrix4x4d::perspective(60.0, 2.0, 0.1, 100.0, true), 0.1, 100.0, 1.0, 0.0 },
		{ Matrix4x4d::frustum(-1.0, 1.0, -1.0, 1.0, 2.0, 20.0, true), 2.0, 20.0, 1.0, 0.0 },
		{ Matrix4x4d::perspective(60.0, 2.0, 0.1, true), 0.1, 1e15, 1.0, 0.0 },
	};
	// The flag true reverses depth to 1 at the near plane and 0 at the far one. In the last case
	// it stands in the place of the far distance and selects the infinite form, so 1e15 serves as
	// infinity: 0.1 / 1e15 is well within the tolerance.
	for(const Case &c : cases) {
		EXPECT_NEAR(depth(c.m, c.znear), c.at_near, 1e-12);
		EXPECT_NEAR(depth(c.m, c.zfar), c.at_far, 1e-12);
	}
}

TEST(Matrix, ViewAndObjectFrames) {
	Vector3f position(1.0f, 2.0f, 3.0f);
	const Vector3f directions[6] = {
		Vector3f(1.0f, 0.0f, 0.0f), Vector3f(-1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f),
		Vector3f(0.0f, -1.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 0.0f, -1.0f),
	};
	for(uint32_t face = 0; face < 6; face++) {
		// A point one unit out along the face's direction must land one unit ahead of that face's
		// camera, on -z. This ties the face order to +x, -x, +y, -y, +z, -z.
		Vector3f v = Matrix4x3f::cubeAt(position, face) * (position + directions[face]);
		EXPECT_NEAR(length(v - Vector3f(0.0f, 0.0f, -1.0f)), 0.0f, 1e-6f) << "face " << face;
	}
	// an object placed at to faces away from from
	Matrix4x3f place = Matrix4x3f::placeTo(Vector3f(5.0f, 0.0f, 0.0f), Vector3f(0.0f), Vector3f(0.0f, 1.0f, 0.0f));
	EXPECT_EQ(place.getColumn3(), Vector3f(5.0f, 0.0f, 0.0f));
	// The third column is the object's z axis. It points from the origin to (5, 0, 0), that is
	// along +x, the reverse of a camera that looks along its -z.
	EXPECT_NEAR(length(place.getColumn2() - Vector3f(1.0f, 0.0f, 0.0f)), 0.0f, 1e-6f);
	EXPECT_NEAR(place.getDeterminant(), 1.0f, 1e-6f);
	// mirror at the plane x = 2
	Vector3f mirrored = Matrix4x3f::reflection(Vector4f(2.0f, 0.0f, 0.0f, -4.0f)) * Vector3f(3.0f, 1.0f, 1.0f);
	// The plane equation 2x - 4 = 0 has a normal of length 2, so reflection has to allow for its
	// length; x = 3 then mirrors to 1.
	EXPECT_NEAR(length(mirrored - Vector3f(1.0f, 1.0f, 1.0f)), 0.0f, 1e-6f);
	Matrix4x3f basis = Matrix4x3f::basis(Vector3f(0.0f, 0.0f, 2.0f));
	EXPECT_NEAR(basis.getDeterminant(), 1.0f, 1e-6f);
	// The given direction becomes the third column after normalisation, so (0, 0, 2) gives exactly
	// (0, 0, 1).
	EXPECT_EQ(basis.getColumn2(), Vector3f(0.0f, 0.0f, 1.0f));
}
