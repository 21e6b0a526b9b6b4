// Packed floats: every half code against numpy (a hash of its float32 bits,
// fixtures/make_fixtures.py) and against a reference built from ldexp, the
// truncating set() rules, and the 21- and 24-bit forms.
#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include <NorvaneTest.h>

#include <math/NorvaneFloat.h>
#include <math/PelkFloat.h>

#include "fixtures/MathFixtures.inc"

using Pelk::float16_t;
using Pelk::float21_t;
using Pelk::float24_t;

namespace {

	// the value of a packed code, from its fields alone
	uint32_t reference_bits(uint32_t code, uint32_t exponent_bits, uint32_t mantissa_bits) {
		uint32_t sign = (code >> (exponent_bits + mantissa_bits)) & 1;
		uint32_t exponent = (code >> mantissa_bits) & ((1u << exponent_bits) - 1);
		uint32_t mantissa = code & ((1u << mantissa_bits) - 1);
		int bias = (1 << (exponent_bits - 1)) - 1;
		if(exponent == (1u << exponent_bits) - 1) return (sign << 31) | 0x7f800000u | (mantissa << (23 - mantissa_bits));
		double value = (exponent == 0) ? std::ldexp((double)mantissa, 1 - bias - (int)mantissa_bits)
			: std::ldexp((double)((1u << mantissa_bits) + mantissa), (int)exponent - bias - (int)mantissa_bits);
		return std::bit_cast<uint32_t>((float)((sign) ? -value : value));
	}

	float from_bits(uint32_t bits) { return std::bit_cast<float>(bits); }

} // namespace

TEST(Float, HalfGetMatchesNumpyForEveryCode) {
	uint64_t hash = 0xcbf29ce484222325ull;
	for(uint32_t code = 0; code < 65536; code++) {
		uint32_t bits = std::bit_cast<uint32_t>(float16_t((uint16_t)code).get());
		EXPECT_EQ(bits, reference_bits(code, 5, 10)) << std::hex << code;
		for(uint32_t shift = 0; shift < 32; shift += 8) {
			hash ^= (bits >> shift) & 0xff;
			hash *= 0x100000001b3ull;
		}
	}
	EXPECT_EQ(hash, half_to_float_hash);
}

TEST(Float, HalfSetRules) {
	const struct {
		uint32_t input;
		uint16_t expected;
	} cases[] = {
		{ std::bit_cast<uint32_t>(0.0f), 0x0000 },
		{ std::bit_cast<uint32_t>(-0.0f), 0x8000 },
		{ std::bit_cast<uint32_t>(1.0f), 0x3c00 },
		{ std::bit_cast<uint32_t>(-2.0f), 0xc000 },
		{ std::bit_cast<uint32_t>(1.0009765f), 0x3c00 },		// just below 1 + 2^-10: truncated
		{ std::bit_cast<uint32_t>(1.0009766f), 0x3c01 },
		{ std::bit_cast<uint32_t>(65504.0f), 0x7bff },
		{ std::bit_cast<uint32_t>(65535.996f), 0x7bff },		// largest float of exponent 142
		{ std::bit_cast<uint32_t>(65536.0f), 0x7c00 },			// exponent 143 overflows
		{ std::bit_cast<uint32_t>(-1e10f), 0xfc00 },
		{ std::bit_cast<uint32_t>(3.4e38f), 0x7c00 },
		{ 0x7f800000u, 0x7c00 },								// infinities stay
		{ 0xff800000u, 0xfc00 },
		{ std::bit_cast<uint32_t>(0x1p-14f), 0x0400 },			// smallest normal
		{ std::bit_cast<uint32_t>(0x1.ff8p-15f), 0x03ff },		// largest subnormal
		{ std::bit_cast<uint32_t>(0x1p-24f), 0x0001 },			// smallest subnormal
		{ std::bit_cast<uint32_t>(-0x1.cp-24f), 0x8001 },		// truncated towards zero
		{ std::bit_cast<uint32_t>(0x1p-25f), 0x0000 },			// exponent 102
		{ std::bit_cast<uint32_t>(1e-8f), 0x0000 },
		{ std::bit_cast<uint32_t>(1e-40f), 0x0000 },			// float denormal
		{ 0x7fc00000u, 0x7e00 },								// NaN keeps the top mantissa bits
		{ 0xffa00000u, 0xfd00 },
		{ 0x7f800001u, 0x7c00 },								// nothing left of the payload: infinity
	};
	for(const auto &c : cases) {
		float16_t h(from_bits(c.input));
		EXPECT_EQ((uint16_t)h, c.expected) << std::hex << c.input;
		Norvane::float16_t p(from_bits(c.input));
		EXPECT_EQ((uint16_t)p, c.expected) << std::hex << c.input;
	}
	float16_t nan(std::numeric_limits<float>::quiet_NaN());
	EXPECT_TRUE(std::isnan(nan.get()));
	EXPECT_EQ(float16_t(65504.0).bits, 0x7bff);
}

TEST(Float, HalfRoundTripsAndTruncates) {
	for(uint32_t code = 0; code < 65536; code++) {
		float16_t h((uint16_t)code);
		EXPECT_EQ(float16_t(h.get()).bits, code) << std::hex << code;
	}
	// set() gives the code at or below the magnitude: the next code is above it
	std::mt19937 random(3);
	std::uniform_real_distribution<float> exponent(-26.0f, 16.0f);
	for(uint32_t i = 0; i < 20000; i++) {
		float f = std::exp2(exponent(random));
		float16_t h(f);
		EXPECT_LE(h.get(), f);
		EXPECT_GT(float16_t((uint16_t)(h.bits + 1)).get(), f);
	}
}

TEST(Float, PackedFormsOf21And24Bits) {
	EXPECT_EQ(float21_t::one.bits, 0x7c000u);
	EXPECT_EQ(float21_t::half.bits, 0x78000u);
	EXPECT_EQ(float21_t::two.bits, 0x80000u);
	EXPECT_EQ(float24_t::one.bits, 0x3e0000u);
	EXPECT_EQ(float24_t::half.bits, 0x3c0000u);
	EXPECT_EQ(float24_t::two.bits, 0x400000u);
	EXPECT_EQ(float16_t::one.bits, 0x3c00u);
	EXPECT_EQ(float24_t(1e30f).bits, 0x7e0000u);
	EXPECT_EQ(float24_t(-1e30f).bits, 0xfe0000u);
	EXPECT_EQ(float21_t(1e30f).bits, 0xfc000u);
	EXPECT_EQ(float21_t(-1e30f).bits, 0x1fc000u);
	EXPECT_EQ(float24_t(1.0f).get(), 1.0f);
	EXPECT_EQ(float21_t(-0.5f).get(), -0.5f);
	// the smallest subnormals: 2^-44 and 2^-47, and half of them truncates to zero
	EXPECT_EQ(float21_t(0x1p-44f).bits, 1u);
	EXPECT_EQ(float24_t(0x1p-47f).bits, 1u);
	EXPECT_EQ(float21_t(0x1p-45f).bits, 0u);
	EXPECT_EQ(float24_t(0x1p-48f).bits, 0u);
	EXPECT_EQ(float24_t(0x1p-31f).bits, 0x10000u);
	EXPECT_EQ(float24_t((uint32_t)1).get(), 0x1p-47f);
	EXPECT_TRUE(std::isnan(float24_t(std::numeric_limits<float>::quiet_NaN()).get()));
	EXPECT_EQ(float24_t(0.75f).exponent(), 30u);
	EXPECT_EQ(float24_t(0.75f).mantissa(), 0x10000u);
	// every code: exact against the reference, and back to itself
	for(uint32_t code = 0; code < (1u << 21); code++) {
		float f = float21_t(code).get();
		ASSERT_EQ(std::bit_cast<uint32_t>(f), reference_bits(code, 6, 14)) << std::hex << code;
		ASSERT_EQ(float21_t(f).bits, code) << std::hex << code;
	}
	for(uint32_t code = 0; code < (1u << 24); code++) {
		float f = float24_t(code).get();
		ASSERT_EQ(std::bit_cast<uint32_t>(f), reference_bits(code, 6, 17)) << std::hex << code;
		ASSERT_EQ(float24_t(f).bits, code) << std::hex << code;
	}
	Norvane::float24_t p(0x1p-47f);
	EXPECT_EQ(p.bits, 1u);
	EXPECT_EQ(p.get(), 0x1p-47f);
}

TEST(Float, FastConversions) {
	float16_t h;
	h.setFast(1.0f);
	EXPECT_EQ(h.bits, 0x3c00);
	h.setFast(-65504.0f);
	EXPECT_EQ(h.bits, 0xfbff);
	// out of range, infinities and NaN give a signed zero
	for(float f : { 65536.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 1e-8f }) {
		h.setFast(f);
		EXPECT_EQ(h.bits, 0) << f;
		h.setFast(-f);
		EXPECT_EQ(h.bits, 0x8000) << f;
	}
	EXPECT_EQ(float16_t((uint16_t)0).getFast(), 0x1p-15f);
	EXPECT_EQ(float16_t((uint16_t)0x8000).getFast(), -0x1p-15f);
	EXPECT_EQ(float24_t((uint32_t)0).getFast(), 0x1p-31f);
	EXPECT_EQ(float21_t((uint32_t)0).getFast(), 0x1p-31f);
	// normal codes agree with the exact forms
	for(uint32_t code = 0x0400; code < 0x7c00; code++) {
		for(uint32_t sign : { 0u, 0x8000u }) {
			float16_t c((uint16_t)(code | sign));
			ASSERT_EQ(c.getFast(), c.get()) << std::hex << code;
			float16_t back;
			back.setFast(c.get());
			ASSERT_EQ(back.bits, c.bits) << std::hex << code;
		}
	}
	float24_t f24;
	f24.setFast(-3.0f);
	EXPECT_EQ(f24.bits, float24_t(-3.0f).bits);
	float21_t f21;
	f21.setFast(1e30f);
	EXPECT_EQ(f21.bits, 0u);
	Norvane::float16_t p;
	p.setFast(0.5f);
	EXPECT_EQ(p.bits, 0x3800);
	EXPECT_EQ(p.getFast(), 0.5f);
}
