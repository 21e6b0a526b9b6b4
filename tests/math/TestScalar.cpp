// The fast scalar functions within their stated bounds, swept against the C
// library in double precision.
#include <cmath>

#include <NorvaneTest.h>

#include <math/NorvaneScalar.h>
#include <math/PelkScalar.h>

namespace {

	// geometric sweep of count + 1 values from 10^e0 to 10^e1
	template <class Function> void sweep(double e0, double e1, uint32_t count, Function function) {
		// Both ends are included, and multiplying by i before dividing keeps the step in double.
		// For e0 = -6, e1 = 6 and count = 100000, i = 50000 gives 10^0 = 1.
		for(uint32_t i = 0; i <= count; i++) function((float)std::pow(10.0, e0 + (e1 - e0) * i / count));
	}

} // namespace

TEST(Scalar, ReciprocalRoots) {
	double rsqrt_error = 0.0, rcbrt_error = 0.0;
	sweep(-6.0, 6.0, 100000, [&](float x) {
		// The fast reciprocal times the true root in double is 1 when exact, so the distance from
		// 1 is the relative error.
		rsqrt_error = std::max(rsqrt_error, std::abs(Pelk::rsqrtFast(x) * std::sqrt((double)x) - 1.0));
		rcbrt_error = std::max(rcbrt_error, std::abs(Pelk::rcbrtFast(x) * std::cbrt((double)x) - 1.0));
		// A cube root keeps its sign, so two negative factors must again give about 1; a lost sign
		// would give -1 and an error of 2.
		rcbrt_error = std::max(rcbrt_error, std::abs(Pelk::rcbrtFast(-x) * std::cbrt(-(double)x) - 1.0));
	});
	EXPECT_LT(rsqrt_error, 5e-6);
	EXPECT_LT(rcbrt_error, 2.5e-6);
	EXPECT_LT(Norvane::rcbrtFast(-8.0f), 0.0f);
}

TEST(Scalar, Power) {
	double error = 0.0;
	// A step of 1/8 is exact in binary, so p carries no drift and the loop reaches 2.0: 33
	// exponents.
	for(float p = -2.0f; p <= 2.0f; p += 0.125f) {
		sweep(-3.0, 3.0, 2000, [&](float x) { error = std::max(error, std::abs(Pelk::powFast(x, p) / std::pow((double)x, (double)p) - 1.0)); });
	}
	EXPECT_LT(error, 0.1);
	// x is taken as at least 1e-16, and huge exponents saturate
	EXPECT_EQ(Pelk::powFast(0.0f, 2.0f), Pelk::powFast(1e-16f, 2.0f));
	EXPECT_EQ(Pelk::powFast(-5.0f, 0.5f), Pelk::powFast(1e-16f, 0.5f));
	EXPECT_FALSE(std::isnan(Pelk::powFast(1e30f, 1e10f)));
	EXPECT_FALSE(std::isnan(Pelk::powFast(1e-10f, 1e10f)));
}

TEST(Scalar, SineAndCosine) {
	double sin_error = 0.0, cos_error = 0.0;
	for(uint32_t i = 0; i <= 200000; i++) {
		float x = (float)(-8.0 * M_PI + 16.0 * M_PI * i / 200000);
		float s, c;
		Pelk::sincosFast(x, s, c);
		sin_error = std::max(sin_error, std::abs(s - std::sin((double)x)));
		cos_error = std::max(cos_error, std::abs(c - std::cos((double)x)));
		// The separate functions must return the very same floats as the pair, not just close
		// ones.
		ASSERT_EQ(Pelk::sinFast(x), s);
		ASSERT_EQ(Norvane::cosFast(x), c);
	}
	EXPECT_LT(sin_error, 1.5e-6);
	EXPECT_LT(cos_error, 1.5e-6);
}

TEST(Scalar, InverseTrigonometry) {
	double asin_error = 0.0, acos_error = 0.0, atan_error = 0.0, atan2_error = 0.0;
	for(uint32_t i = 0; i <= 100000; i++) {
		float x = -1.0f + 2.0f * (float)i / 100000.0f;
		asin_error = std::max(asin_error, std::abs(Pelk::asinFast(x) - std::asin((double)x)));
		acos_error = std::max(acos_error, std::abs(Pelk::acosFast(x) - std::acos((double)x)));
	}
	for(uint32_t i = 0; i <= 100000; i++) {
		// sinh puts samples densely near 0 and sparsely far out, up to about 81377, covering both
		// the steep middle and the flat tails of atan.
		float x = (float)std::sinh(-12.0 + 24.0 * i / 100000);
		atan_error = std::max(atan_error, std::abs(Pelk::atanFast(x) - std::atan((double)x)));
	}
	// The end is left out because angle pi is the same direction as -pi at i = 0.
	for(uint32_t i = 0; i < 50000; i++) {
		double angle = -M_PI + 2.0 * M_PI * i / 50000;
		for(double radius : { 1e-3, 1.0, 1e3 }) {
			float y = (float)(radius * std::sin(angle)), x = (float)(radius * std::cos(angle));
			// The reference takes the rounded floats too, so the rounding of y and x is not
			// counted as error.
			atan2_error = std::max(atan2_error, std::abs(Pelk::atan2Fast(y, x) - std::atan2((double)y, (double)x)));
		}
	}
	EXPECT_LT(asin_error, 5e-6);
	EXPECT_LT(acos_error, 5e-6);
	EXPECT_LT(atan_error, 1.2e-5);
	EXPECT_LT(atan2_error, 1.2e-5);
	EXPECT_NEAR(Pelk::atan2Fast(1.0f, 0.0f), 1.5707964f, 1e-6f);
	// -1 divided by -0 is +infinity, so a plain quotient would give +pi / 2 here.
	EXPECT_NEAR(Pelk::atan2Fast(-1.0f, -0.0f), -1.5707964f, 1e-6f);
	EXPECT_NEAR(Pelk::acosFast(-1.0f), 3.1415927f, 1e-6f);
}

TEST(Scalar, SaturatedIntegerConversion) {
	const float nan = std::nanf("");
	const float inf = INFINITY;
	EXPECT_EQ(Pelk::toIntegerSaturated<uint8_t>(255.9f), 255);
	EXPECT_EQ(Pelk::toIntegerSaturated<uint8_t>(256.0f), 255);
	EXPECT_EQ(Pelk::toIntegerSaturated<uint8_t>(-0.9f), 0);
	EXPECT_EQ(Pelk::toIntegerSaturated<uint8_t>(nan), 0);
	EXPECT_EQ(Pelk::toIntegerSaturated<int8_t>(-128.7f), -128);
	EXPECT_EQ(Pelk::toIntegerSaturated<int8_t>(-1.9f), -1);
	EXPECT_EQ(Pelk::toIntegerSaturated<int16_t>(-inf), -32768);
	// 2^31 - 128 is the largest float below 2^31 and must convert unclamped; the next line's 2^31
	// is out of range and clamps.
	EXPECT_EQ(Pelk::toIntegerSaturated<int32_t>(2147483520.0f), 2147483520);
	EXPECT_EQ(Pelk::toIntegerSaturated<int32_t>(2147483648.0f), INT32_MAX);
	EXPECT_EQ(Pelk::toIntegerSaturated<int32_t>(-2147483648.0f), INT32_MIN);
	// As above for 32 unsigned bits: 2^32 - 256 is the largest float below 2^32.
	EXPECT_EQ(Pelk::toIntegerSaturated<uint32_t>(4294967040.0f), 4294967040u);
	EXPECT_EQ(Pelk::toIntegerSaturated<uint32_t>(inf), UINT32_MAX);
	EXPECT_EQ(Pelk::toIntegerSaturated<int64_t>(9.3e18f), INT64_MAX);
	EXPECT_EQ(Pelk::toIntegerSaturated<uint64_t>(-nan), 0u);
	EXPECT_EQ(Pelk::toIntegerSaturated<int32_t>(-3.0e9), INT32_MIN);
}

TEST(Scalar, RoundUpToAnyAlignment) {
	struct Case { uint64_t value, alignment, expected; };
	const Case cases[] = {
		{ 0, 256, 0 }, { 1, 256, 256 }, { 256, 256, 256 }, { 257, 256, 512 },
		// not powers of two: texel blocks of 12 bytes, 48-byte records
		{ 13, 12, 24 }, { 48, 48, 48 }, { 49, 48, 96 },
		// 0 and 1 leave the value
		{ 77, 0, 77 }, { 77, 1, 77 },
	};
	for(const Case &c : cases) EXPECT_EQ(Pelk::roundUp(c.value, c.alignment), c.expected) << c.value << " " << c.alignment;
	EXPECT_EQ(Pelk::roundUp<uint32_t>(5, 4), 8u);
}
