// The component-wise vector operations, shared by both layers, and the layout
// the layers have in common.
#include <bit>

#include <NorvaneTest.h>

#include <math/NorvaneVector.h>
#include <math/PelkVector.h>

namespace {

	// runs the same checks on the vectors of both layers
	template <class Vector2, class Vector3, class Vector4> void check_float_operations() {
		// The unqualified calls below are found through the namespace of their vector arguments,
		// so the template tests the functions of the layer it is given.
		Vector3 a(1.0f, -2.0f, 3.0f), b(4.0f, 5.0f, -6.0f);
		EXPECT_EQ(a + b, Vector3(5.0f, 3.0f, -3.0f));
		EXPECT_EQ(a - b, Vector3(-3.0f, -7.0f, 9.0f));
		EXPECT_EQ(a * b, Vector3(4.0f, -10.0f, -18.0f));
		EXPECT_EQ(a * 2.0f, Vector3(2.0f, -4.0f, 6.0f));
		EXPECT_EQ(2.0f * a, Vector3(2.0f, -4.0f, 6.0f));
		EXPECT_EQ(12.0f / Vector3(1.0f, 2.0f, 4.0f), Vector3(12.0f, 6.0f, 3.0f));
		EXPECT_EQ(-a, Vector3(-1.0f, 2.0f, -3.0f));
		EXPECT_EQ(dot(a, b), 4.0f - 10.0f - 18.0f);
		// x is (-2)(-6) - 3 * 5 = -3, y is 3 * 4 - 1 * (-6) = 18, z is 1 * 5 - (-2) * 4 = 13.
		EXPECT_EQ(cross(a, b), Vector3(-3.0f, 18.0f, 13.0f));
		// In two dimensions the result is the scalar 1 * 4 - 2 * 3.
		EXPECT_EQ(cross(Vector2(1.0f, 2.0f), Vector2(3.0f, 4.0f)), -2.0f);
		EXPECT_EQ(length2(a), 14.0f);
		EXPECT_FLOAT_EQ(length(normalize(b)), 1.0f);
		EXPECT_EQ(abs(a), Vector3(1.0f, 2.0f, 3.0f));
		EXPECT_EQ(sign(Vector3(-0.5f, 0.0f, 7.0f)), Vector3(-1.0f, 0.0f, 1.0f));
		EXPECT_EQ(min(a, b), Vector3(1.0f, -2.0f, -6.0f));
		EXPECT_EQ(max(a, b, Vector3(0.0f, 10.0f, 0.0f)), Vector3(4.0f, 10.0f, 3.0f));
		EXPECT_EQ(min(a, b, Vector3(0.0f), Vector3(-1.0f)), Vector3(-1.0f, -2.0f, -6.0f));
		EXPECT_EQ(clamp(a, Vector3(0.0f), Vector3(2.0f)), Vector3(1.0f, 0.0f, 2.0f));
		EXPECT_EQ(saturate(Vector4(-1.0f, 0.25f, 1.5f, 1.0f)), Vector4(0.0f, 0.25f, 1.0f, 1.0f));
		EXPECT_EQ(floor(Vector2(-1.5f, 1.5f)), Vector2(-2.0f, 1.0f));
		EXPECT_EQ(ceil(Vector2(-1.5f, 1.5f)), Vector2(-1.0f, 2.0f));
		// -1.5 goes to -2; rounding by floor(x + 0.5) would give -1.
		EXPECT_EQ(round(Vector2(-1.5f, 2.4f)), Vector2(-2.0f, 2.0f));
		EXPECT_EQ(lerp(a, b, 0.0f), a);
		EXPECT_EQ(lerp(a, b, 0.5f), Vector3(2.5f, 1.5f, -1.5f));
		Vector4 c(1.0f, 2.0f, 3.0f, 4.0f);
		// c runs through (2, 3, 4, 5), (4, 6, 8, 10), (4, 6, 8, 0) and ends at (2, 3, 4, 0).
		c += Vector4(1.0f);
		c *= 2.0f;
		c -= Vector4(0.0f, 0.0f, 0.0f, 10.0f);
		c /= Vector4(2.0f);
		EXPECT_EQ(c, Vector4(2.0f, 3.0f, 4.0f, 0.0f));
		EXPECT_NE(c, Vector4(2.0f, 3.0f, 4.0f, 1.0f));
		// conversions between sizes drop or take components
		EXPECT_EQ(Vector3(c), Vector3(2.0f, 3.0f, 4.0f));
		EXPECT_EQ(Vector4(Vector2(1.0f, 2.0f), 3.0f, 4.0f), Vector4(1.0f, 2.0f, 3.0f, 4.0f));
		EXPECT_EQ(Vector4(a, 1.0f).w, 1.0f);
		EXPECT_EQ(Vector3::one, Vector3(1.0f));
		EXPECT_EQ(Vector4::zero, Vector4(0.0f));
	}

} // namespace

TEST(Vector, FloatOperationsInBothLayers) {
	check_float_operations<Pelk::Vector2f, Pelk::Vector3f, Pelk::Vector4f>();
	check_float_operations<Norvane::Vector2f, Norvane::Vector3f, Norvane::Vector4f>();
}

TEST(Vector, IntegerOperations) {
	Pelk::Vector3i a(7, -8, 9);
	EXPECT_EQ(a / 2, Pelk::Vector3i(3, -4, 4));
	Pelk::Vector3i b = a;
	// The remainders are those of C++: 7 % 4 = 3, -8 % 4 = 0, 9 % 4 = 1.
	b %= 4;
	EXPECT_EQ(b, Pelk::Vector3i(3, 0, 1));
	Pelk::Vector4u c(0xf0u, 0x0fu, 0xffu, 1u);
	c &= Pelk::Vector4u(0x3cu);
	EXPECT_EQ(c, Pelk::Vector4u(0x30u, 0x0cu, 0x3cu, 0u));
	// The first component goes from 0x30 to 0x31 by the or, to 0x32 by the exclusive or and to
	// 0x64 by the shift; the 0 in w becomes 1, 2 and 4.
	c |= 1u;
	c ^= Pelk::Vector4u(3u);
	c <<= 1;
	EXPECT_EQ(c, Pelk::Vector4u(0x64u, 0x1cu, 0x7cu, 4u));
	c >>= 2;
	EXPECT_EQ(c, Pelk::Vector4u(0x19u, 0x07u, 0x1fu, 1u));
	EXPECT_EQ(abs(Pelk::Vector2i(-3, 4)), Pelk::Vector2i(3, 4));
	EXPECT_EQ(dot(Pelk::Vector2u(2u, 3u), Pelk::Vector2u(4u, 5u)), 23u);
	Norvane::Vector2i d(5, 6);
	d %= Norvane::Vector2i(3, 4);
	EXPECT_EQ(d, Norvane::Vector2i(2, 2));
}

TEST(Vector, OverlaysAndLayout) {
	Pelk::Vector3f v(1.0f, 2.0f, 3.0f);
	EXPECT_EQ(v.v[2], 3.0f);
	// The overlays name the same storage, so xy[1] is y and xy_z is z.
	EXPECT_EQ(v.xy[1], 2.0f);
	EXPECT_EQ(v.xy_z, 3.0f);
	Pelk::Vector4f w(1.0f, 2.0f, 3.0f, 4.0f);
	EXPECT_EQ(w.zw[0], 3.0f);
	EXPECT_EQ(w[3], 4.0f);
	float out[4];
	w.get(out);
	EXPECT_EQ(out[1], 2.0f);
	EXPECT_EQ(Pelk::Vector4f(out), w);
	// the public value reads back the implementation value bit for bit
	Norvane::Vector4f p = std::bit_cast<Norvane::Vector4f>(w);
	EXPECT_EQ(p, Norvane::Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
	// Checked while compiling: a double vector whose size differed between the layers could not be
	// passed across by its bits.
	static_assert(alignof(Pelk::Vector4d) == alignof(Norvane::Vector4d) && sizeof(Pelk::Vector3d) == sizeof(Norvane::Vector3d));
}

TEST(VectorDeathTest, InvalidIndex) {
	[[maybe_unused]] Pelk::Vector3f v(0.0f);
	// 3 is the first index past z; the parentheses and brackets are escaped because the text is
	// matched as a pattern.
	EXPECT_CHECK_DEATH(v[3] = 1.0f, "Vector3::operator\\[\\]\\(\\): invalid index");
}
