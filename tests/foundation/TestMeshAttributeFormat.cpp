// Attribute format conversion: the rules by family in one table, the RGBf21
// layout bit for bit, and half floats against numpy's float16 (fixtures from
// fixtures/make_mesh_attribute_fixtures.py), on both the four-wide and the
// scalar path.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshAttributeFormat.h>

using namespace Pelk;

#include "fixtures/MeshAttributeFixtures.inc"

namespace {

	// Holds for formats whose components share one width, such as RGBAf16 with 8 / 4 = 2 bytes.
	// Packed formats with uneven fields must not be passed.
	uint32_t component_bytes(Format format) {
		return getFormatPixelSize(format) / getFormatComponents(format);
	}

	// Stores the number as it is, without scaling for normalized formats: full scale in a u8n
	// format is written as 255, not 1. Integer casts truncate, so the value has to fit the
	// component. A format outside the listed families writes nothing.
	void write_component(Format format, uint8_t *dest, double v) {
		if(isf16Format(format)) { uint16_t h = float16_t((float32_t)v).bits; memcpy(dest, &h, 2); }
		else if(isf32Format(format)) { float32_t f = (float32_t)v; memcpy(dest, &f, 4); }
		else if(isf64Format(format)) memcpy(dest, &v, 8);
		else if(isi8Format(format)) *(int8_t*)dest = (int8_t)v;
		else if(isu8Format(format)) *dest = (uint8_t)v;
		else if(isi16Format(format)) { int16_t i = (int16_t)v; memcpy(dest, &i, 2); }
		else if(isu16Format(format)) { uint16_t i = (uint16_t)v; memcpy(dest, &i, 2); }
		else if(isi32Format(format)) { int32_t i = (int32_t)v; memcpy(dest, &i, 4); }
		else if(isu32Format(format)) { uint32_t i = (uint32_t)v; memcpy(dest, &i, 4); }
	}

	// The counterpart of the writer, again with raw stored numbers. A double represents every
	// 32-bit integer exactly, so 4294967295 survives. Whatever matches no test above is read as an
	// unsigned 32-bit value.
	double read_component(Format format, const uint8_t *src) {
		if(isf16Format(format)) { uint16_t h; memcpy(&h, src, 2); return float16_t(h).get(); }
		if(isf32Format(format)) { float32_t f; memcpy(&f, src, 4); return f; }
		if(isf64Format(format)) { double d; memcpy(&d, src, 8); return d; }
		if(isi8Format(format)) return *(const int8_t*)src;
		if(isu8Format(format)) return *src;
		if(isi16Format(format)) { int16_t i; memcpy(&i, src, 2); return i; }
		if(isu16Format(format)) { uint16_t i; memcpy(&i, src, 2); return i; }
		if(isi32Format(format)) { int32_t i; memcpy(&i, src, 4); return i; }
		uint32_t i;
		memcpy(&i, src, 4);
		return i;
	}

	// The name and the index 3 are there so that a conversion can be checked for carrying them
	// over. The number of values must be a multiple of the components, and the caller deletes the
	// result.
	MeshAttribute *make(Format format, const std::vector<double> &values) {
		uint32_t components = getFormatComponents(format);
		uint32_t size = (uint32_t)values.size() / components;
		MeshAttribute *ret = new MeshAttribute(MeshAttribute::TypeColor, format, size, "values", 3);
		for(size_t i = 0; i < values.size(); i++) write_component(format, (uint8_t*)ret->getData() + i * component_bytes(format), values[i]);
		return ret;
	}

	std::vector<double> values(const MeshAttribute *attribute) {
		std::vector<double> ret;
		uint32_t num = attribute->getSize() * attribute->getComponents();
		for(uint32_t i = 0; i < num; i++) ret.push_back(read_component(attribute->getFormat(), (const uint8_t*)attribute->getData() + i * component_bytes(attribute->getFormat())));
		return ret;
	}

	// Takes bit patterns instead of numbers, so that ties, infinities and NaN reach the attribute
	// unaltered. The format must have 32-bit components and the pattern count be a multiple of
	// them.
	MeshAttribute float_attribute(Format format, const std::vector<uint32_t> &bits) {
		MeshAttribute ret(MeshAttribute::TypeTexCoord, format, (uint32_t)bits.size() / getFormatComponents(format));
		memcpy(ret.getData(), bits.data(), ret.getBytes());
		return ret;
	}

	// Returns the stored codes, not their values, because the rounding checks have to tell
	// neighbouring codes apart.
	std::vector<uint16_t> halves(const MeshAttribute &attribute) {
		std::vector<uint16_t> ret(attribute.getBytes() / 2);
		memcpy(ret.data(), attribute.getData(), attribute.getBytes());
		return ret;
	}

	/// the generator of the fixture script
	std::vector<uint32_t> random_floats(uint32_t count) {
		std::vector<uint32_t> ret(count);
		uint64_t x = 0x9e3779b97f4a7c15ull;
		for(uint32_t i = 0; i < count; i++) {
			// The multiplication wraps modulo 2^64 on purpose. The upper half is used because the
			// low bits of such a generator repeat after short periods. The stored sums belong to
			// this exact sequence, so changing a constant or the order invalidates them.
			x = x * 6364136223846793005ull + 1442695040888963407ull;
			uint32_t r = (uint32_t)(x >> 32);
			// Keeps the sign bit and folds the rest into magnitudes from 2^-26 up to just below
			// 2^17. That range crosses every class of half result: underflow to zero, subnormal,
			// normal and overflow.
			ret[i] = (r & 0x80000000u) | (0x32800000u + (r % 0x15800000u));
		}
		return ret;
	}

	// Weighting by position makes the sum depend on the order: { 5, 7 } gives 19 and { 7, 5 }
	// gives 17, where a plain sum would be 12 for both. Overflow wraps and does no harm to an
	// equality check.
	template <class Type> uint64_t weighted_sum(const Type *values, size_t count) {
		uint64_t ret = 0;
		for(size_t i = 0; i < count; i++) ret += (uint64_t)(i + 1) * values[i];
		return ret;
	}

} // namespace

TEST(MeshAttributeFormat, Rules) {
	struct Case { Format src; std::vector<double> in; Format dest; std::vector<double> out; };
	// Halves between 0.25 and 0.5 are 1/4096 apart, and 1365/4096 is the one nearest to a third.
	const double nearest_half_third = 0.333251953125;
	// Inputs and outputs are raw stored numbers. Float 0.5 to u8n is 127.5, truncated to 127.
	// Added alpha depends on the rule: 1 for the direct pair RGBf32 to RGBAf16, 0 for RGBf32 to
	// RGBAf32. Narrowing a plain integer keeps the low bits, so 300 becomes 44, while normalized
	// targets keep full scale at full scale.
	const Case cases[] = {
		// direct pairs
		{ FormatRGBf32, { 1, 2, 3 }, FormatRGBAf16, { 1, 2, 3, 1 } },
		{ FormatRGBAf16, { 1, -2, 0.5, 7 }, FormatRGBf32, { 1, -2, 0.5 } },
		{ FormatRGf32, { 1.0 / 3.0, -65504 }, FormatRGf16, { nearest_half_third, -65504 } },
		// unsigned to float; a missing alpha is 0
		{ FormatRGBu8n, { 255, 0, 128 }, FormatRGBAf32, { 1, 0, 128.0f * (1.0f / 255.0f), 0 } },
		{ FormatRGu16n, { 65535, 0 }, FormatRGf32, { 1, 0 } },
		{ FormatRu32, { 4000000000.0 }, FormatRf32, { 4e9f } },
		// float to integer: scaled, clamped, truncated toward zero
		{ FormatRGBAf32, { 2.0, -0.5, 0, 1 }, FormatRGBAu8n, { 255, 0, 0, 255 } },
		{ FormatRGBAf32, { 0.999, 0.5, 0.25, 1 }, FormatRGBAu8n, { 254, 127, 63, 255 } },
		{ FormatRGf32, { -1.5, 1.5 }, FormatRGi8n, { -128, 127 } },
		{ FormatRf32, { 70000 }, FormatRu16, { 65535 } },
		{ FormatRf32, { -3 }, FormatRu8, { 0 } },
		{ FormatRf32, { 3e9 }, FormatRi32, { 2147483647 } },
		{ FormatRf32, { -3e9 }, FormatRi32, { -2147483648.0 } },
		{ FormatRf32, { 5e9 }, FormatRu32, { 4294967295.0 } },
		{ FormatRGf16, { -7.75, 300 }, FormatRGi16, { -7, 300 } },
		// signed to float; the most negative normalized value is -1
		{ FormatRi8n, { -128 }, FormatRf32, { -1 } },
		{ FormatRi8n, { -127 }, FormatRf32, { -1 } },
		{ FormatRi16n, { 32767 }, FormatRf32, { 1 } },
		{ FormatRGi16, { -300, 5 }, FormatRGf16, { -300, 5 } },
		// unsigned to unsigned
		{ FormatRu16, { 300 }, FormatRu8, { 44 } },
		{ FormatRu16n, { 65535 }, FormatRu8n, { 255 } },
		{ FormatRu8n, { 255 }, FormatRu16n, { 65535 } },
		{ FormatRu32, { 4294967295.0 }, FormatRu8n, { 255 } },
		{ FormatRu32, { 4294967295.0 }, FormatRu16n, { 65535 } },
		{ FormatRu32, { 70000 }, FormatRu16, { 70000 - 65536 } },
		{ FormatRGBAu8n, { 1, 2, 3, 4 }, FormatBGRAu8n, { 1, 2, 3, 4 } },
		{ FormatRu8, { 200 }, FormatRGBAu32, { 200, 0, 0, 0 } },
		// floats of other widths
		{ FormatRGf64, { 0.5, 1e300 }, FormatRGf32, { 0.5, INFINITY } },
		{ FormatRf64, { 2.5 }, FormatRGf16, { 2.5, 0 } },
		{ FormatRGBAf16, { 1, 2, 3, 4 }, FormatRf64, { 1 } },
		{ FormatRGBf32, { 1, 2, 3 }, FormatRGBAf32, { 1, 2, 3, 0 } },
		// one layout: raw copy
		{ FormatRi8, { -5, 7 }, FormatRi8n, { -5, 7 } },
		{ FormatRGBAi16n, { -5, 7, 1, 2 }, FormatRGBAi16, { -5, 7, 1, 2 } },
	};
	for(const Case &c : cases) {
		MeshAttribute *src = make(c.src, c.in);
		// The snapshot is compared again after the conversion, which must leave its source as it
		// was.
		std::vector<double> before = values(src);
		NorvaneTest::LogLines log;
		MeshAttribute *ret = src->toFormat(c.dest);
		// A refused conversion returns null, so the test has to stop here before the result is
		// dereferenced.
		ASSERT_NE(ret, nullptr) << getFormatName(c.src) << " to " << getFormatName(c.dest);
		EXPECT_TRUE(log.lines.empty());
		EXPECT_EQ(ret->getFormat(), c.dest);
		EXPECT_EQ(ret->getType(), MeshAttribute::TypeColor);
		EXPECT_EQ(ret->getIndex(), 3u);
		EXPECT_STREQ(ret->getName().get(), "values");
		// The result belongs to no geometry and no index buffer; the caller owns it and attaches
		// it where needed.
		EXPECT_EQ(ret->getGeometry(), nullptr);
		EXPECT_EQ(ret->getIndices(), nullptr);
		std::vector<double> out = values(ret);
		ASSERT_EQ(out.size(), c.out.size());
		// Both sides are narrowed to 32-bit floats, so an expected value written as a double
		// matches once it rounds to the same float.
		for(size_t i = 0; i < out.size(); i++) EXPECT_EQ((float32_t)out[i], (float32_t)c.out[i]) << getFormatName(c.src) << " to " << getFormatName(c.dest) << " component " << i;
		delete ret;
		EXPECT_EQ(values(src), before);
		delete src;
	}
}

TEST(MeshAttributeFormat, Refusals) {
	// The refused pairs are signed integers of different width or to unsigned, integers with
	// doubles, 64-bit integers, and packed layouts. RGBf21 converts with RGBf32 but not with
	// four-component formats, so a caller holding RGBA data has to go through RGBf32.
	const Format pairs[][2] = {
		{ FormatRi16, FormatRi32 },
		{ FormatRi8, FormatRu8 },
		{ FormatRi32, FormatRGf64 },
		{ FormatRu16, FormatRf64 },
		{ FormatRu64, FormatRf32 },
		{ FormatRf32, FormatRi64 },
		{ FormatRGBu10Au2n, FormatRGBAf32 },
		{ FormatRGBAf32, FormatRGBu10Au2 },
		{ FormatRGBAf32, FormatRGf11Bf10 },
		{ FormatRGBAu8n, FormatRGBAu4n },
		{ FormatRGBAf32, FormatRGBf21 },
		{ FormatRGBf21, FormatRGBAf16 },
	};
	for(const auto &pair : pairs) {
		MeshAttribute src(MeshAttribute::TypeColor, pair[0], 3);
		memset(src.getData(), 0, src.getBytes());
		// A fresh log for each pair lets the text be compared whole, which proves exactly one
		// message per refusal.
		NorvaneTest::LogLines log;
		EXPECT_EQ(src.toFormat(pair[1]), nullptr);
		EXPECT_EQ(log.text(), std::string("MeshAttribute::toFormat(): can't convert ") + getFormatName(pair[0]) + " to " + getFormatName(pair[1]) + "\n");
	}
	MeshAttribute same(MeshAttribute::TypeColor, FormatRGf32, 1);
	// Converting to the same format is a caller error and fails a check, so compare the formats
	// before calling.
	EXPECT_CHECK_DEATH(same.toFormat(FormatRGf32), "MeshAttribute::toFormat\\(\\): conversion is not required");
}

TEST(MeshAttributeFormat, RGBf21Layout) {
	// every 21-bit float reads as the written rule: sign to bit 31, magnitude shifted by 9 and rebiased
	for(uint32_t v = 0; v < (1u << 21); v += 7) {
		// Bit 20 is the sign and the lower 20 bits the magnitude. For 0x7e000 the shift gives
		// 0x0fc00000 and the added offset 0x3fc00000, which is 1.5.
		uint32_t expected = ((v >> 20) << 31) | (((v & 0xfffffu) << 9) + 0x30000000u);
		// The second value occupies the y field with bits unrelated to x, so a decoder that mixed
		// the two words would fail on x.
		uint64_t code = (uint64_t)v | ((uint64_t)((v * 5u) & 0x1fffffu) << 32);
		float32_t x, y, z;
		decode_rgbf21(code, x, y, z);
		ASSERT_EQ(std::bit_cast<uint32_t>(x), expected) << v;
	}
	// and every float encodes by it (a stride through the patterns, the edges exactly)
	auto rule = [](uint32_t b) {
		// The unsigned subtraction wraps for magnitudes below 0x30000000 and gives a huge number.
		// One comparison on the next line therefore catches both the values that are too small and
		// those that are too large.
		uint32_t t = ((b & 0x7fffffffu) - 0x30000000u) >> 9;
		// The code 0xfc000 would stand for 2^32, so that magnitude and everything above it,
		// infinities and NaN included, becomes zero.
		if(t >= 0xfc000u) t = 0;
		// The sign is added after the magnitude was cleared, so a negative value out of range
		// gives 0x100000 and not 0.
		return t | ((b >> 31) << 20);
	};
	// The edges sit on both sides of each limit: 0x2fffffff is just too small, 0x30000200 is the
	// first to give code 1, 0x4f7fffff is the largest kept and 0x4f800000 the first too large.
	std::vector<uint32_t> patterns = { 0x00000000u, 0x2fffffffu, 0x30000000u, 0x301fffffu, 0x30000200u, 0x4f7fffffu, 0x4f800000u, 0x7f800000u, 0x7fc00000u, 0xcf7fffffu, 0xb0000000u };
	// The counter has 64 bits because a 32-bit one would wrap before reaching the end and the loop
	// would not stop.
	for(uint64_t b = 1; b < 0x100000000ull; b += 40009) patterns.push_back((uint32_t)b);
	for(uint32_t b : patterns) {
		uint64_t code = encode_rgbf21(std::bit_cast<float32_t>(b), 0.0f, 0.0f);
		ASSERT_EQ((uint32_t)code & 0x1fffffu, rule(b)) << std::hex << b;
	}

	// x, y and z land in their words
	const float32_t xyz[] = { 1.5f, -2.0f, 3.0f };
	MeshAttribute src(MeshAttribute::TypePosition, FormatRGBf32, 1);
	src.setData(xyz);
	MeshAttribute *packed = src.toFormat(FormatRGBf21);
	ASSERT_NE(packed, nullptr);
	uint64_t code = packed->get<uint64_t>(0);
	uint32_t z = rule(std::bit_cast<uint32_t>(3.0f));
	EXPECT_EQ(rule(std::bit_cast<uint32_t>(1.5f)), 0x7e000u);
	// z does not fit into either word whole. Its low 11 bits fill the low word above x, and its
	// upper 10 bits lie above y in the high word, which leaves bit 63 unused.
	EXPECT_EQ((uint32_t)code, 0x7e000u | ((z & 0x7ffu) << 21));
	EXPECT_EQ((uint32_t)(code >> 32), rule(std::bit_cast<uint32_t>(-2.0f)) | ((z >> 11) << 21));
	EXPECT_EQ((uint32_t)(code >> 63), 0u);
	MeshAttribute *back = packed->toFormat(FormatRGBf32);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->get<Vector3f>(0).x, 1.5f);
	EXPECT_EQ(back->get<Vector3f>(0).y, -2.0f);
	EXPECT_EQ(back->get<Vector3f>(0).z, 3.0f);
	delete back;
	delete packed;

	// zero and the magnitudes out of range encode as zero codes, which read as 2^-31
	const float32_t out_of_range[] = { 0.0f, 1e-10f, 5e9f };
	// 1e-10 lies below 2^-31, about 4.7e-10, and 5e9 above 2^32, about 4.3e9. The large value
	// collapses to zero like the small one instead of being clamped to the maximum.
	src.setData(out_of_range);
	packed = src.toFormat(FormatRGBf21);
	ASSERT_NE(packed, nullptr);
	EXPECT_EQ(packed->get<uint64_t>(0), 0u);
	back = packed->toFormat(FormatRGBf32);
	ASSERT_NE(back, nullptr);
	for(uint32_t i = 0; i < 3; i++) EXPECT_EQ(back->get<Vector3f>(0)[i], std::ldexp(1.0f, -31));
	delete back;
	delete packed;
}

TEST(MeshAttributeFormat, HalfFloatsAgainstNumpy) {
	// the direct pairs round to nearest even as numpy does, on both paths
	std::vector<uint32_t> bits;
	for(const HalfCase &c : half_cases) bits.push_back(c.f32);
	while(bits.size() % 4) bits.push_back(0);
	MeshAttribute src = float_attribute(FormatRGBAf32, bits);
	for(bool vector : { true, false }) {
		// convert_attribute fills an attribute that already exists, so the destination is created
		// with the size of the source.
		MeshAttribute dest(MeshAttribute::TypeTexCoord, FormatRGBAf16, src.getSize());
		ASSERT_TRUE(convert_attribute(src, dest, vector));
		std::vector<uint16_t> h = halves(dest);
		// The loop ends at the number of cases, not at the size of the output, which may contain
		// the zeros added to complete the last element.
		for(size_t i = 0; i < sizeof(half_cases) / sizeof(half_cases[0]); i++) {
			EXPECT_EQ(h[i], half_cases[i].f16) << std::hex << "0x" << half_cases[i].f32 << (vector ? " vector" : " scalar");
		}
	}

	// the component-wise rules truncate: a tie that numpy rounds up stays below
	MeshAttribute tie = float_attribute(FormatRf32, { 0x3f803000u });
	MeshAttribute *truncated = tie.toFormat(FormatRf16);
	ASSERT_NE(truncated, nullptr);
	EXPECT_EQ(truncated->get<uint16_t>(0), 0x3c01);
	delete truncated;

	// 10^6 generated values through toFormat and the scalar path
	std::vector<uint32_t> random = random_floats(half_random_count);
	MeshAttribute many = float_attribute(FormatRGBAf32, random);
	MeshAttribute *rounded = many.toFormat(FormatRGBAf16);
	ASSERT_NE(rounded, nullptr);
	EXPECT_EQ(weighted_sum((const uint16_t*)rounded->getData(), half_random_count), half_random_sum);
	MeshAttribute scalar(MeshAttribute::TypeTexCoord, FormatRGBAf16, many.getSize());
	ASSERT_TRUE(convert_attribute(many, scalar, false));
	// The bytes are compared as well as the sum, so the scalar path has to agree with toFormat
	// value by value.
	EXPECT_EQ(memcmp(scalar.getData(), rounded->getData(), scalar.getBytes()), 0);
	delete rounded;

	// every half float widens to numpy's float32, NaN payloads included
	std::vector<uint32_t> all(32768);
	// Each word holds two consecutive codes, the even one in the low half, so the 32768 elements
	// contain all 65536 halves in ascending order.
	for(uint32_t i = 0; i < 32768; i++) all[i] = (2 * i) | ((2 * i + 1) << 16);
	MeshAttribute every_half(MeshAttribute::TypeTexCoord, FormatRGf16, 32768);
	memcpy(every_half.getData(), all.data(), every_half.getBytes());
	for(bool vector : { true, false }) {
		MeshAttribute widened(MeshAttribute::TypeTexCoord, FormatRGf32, every_half.getSize());
		ASSERT_TRUE(convert_attribute(every_half, widened, vector));
		// The sum runs over the bit patterns of the floats, because NaN values never compare equal
		// as numbers.
		EXPECT_EQ(weighted_sum((const uint32_t*)widened.getData(), 65536), half_widened_sum) << (vector ? "vector" : "scalar");
	}
}

TEST(MeshAttributeFormat, VectorAndScalarPathsAgreeOnOddCounts) {
	const Format pairs[][2] = {
		{ FormatRGBAf32, FormatRGBAf16 }, { FormatRGBAf16, FormatRGBAf32 },
		{ FormatRGBf32, FormatRGBAf16 }, { FormatRGBAf16, FormatRGBf32 },
		{ FormatRGf32, FormatRGf16 }, { FormatRGf16, FormatRGf32 },
		{ FormatRGBf32, FormatRGBf21 }, { FormatRGBf21, FormatRGBf32 },
	};
	// Enough for the largest source, 301 elements of four floats. Smaller sources use the
	// beginning of the same sequence.
	std::vector<uint32_t> random = random_floats(4 * 301);
	for(const auto &pair : pairs) {
		// None of the sizes is even, so a path handling several elements at once is left with a
		// remainder, and for the smallest sizes the remainder may be all there is.
		for(uint32_t size : { 1u, 3u, 5u, 7u, 257u, 301u }) {
			MeshAttribute src(MeshAttribute::TypeNormal, pair[0], size);
			// half sources take the low bits of the generated floats, which covers every class of half
			memcpy(src.getData(), random.data(), src.getBytes());
			MeshAttribute vector(MeshAttribute::TypeNormal, pair[1], size);
			MeshAttribute scalar(MeshAttribute::TypeNormal, pair[1], size);
			ASSERT_TRUE(convert_attribute(src, vector, true));
			ASSERT_TRUE(convert_attribute(src, scalar, false));
			// Comparing bytes also catches differences in NaN payloads and in the sign of zero,
			// which a comparison of values would miss or misreport.
			EXPECT_EQ(memcmp(vector.getData(), scalar.getData(), vector.getBytes()), 0) << getFormatName(pair[0]) << " to " << getFormatName(pair[1]) << " size " << size;
		}
	}
	// the last element of an odd count is rounded too
	MeshAttribute odd = float_attribute(FormatRGf32, { 0x3f800000u, 0x3f803000u, 0x3f803000u, 0x33c00000u, 0x3f803000u, 0x477ff000u });
	MeshAttribute *ret = odd.toFormat(FormatRGf16);
	ASSERT_NE(ret, nullptr);
	EXPECT_EQ(halves(*ret), (std::vector<uint16_t>{ 0x3c00, 0x3c02, 0x3c02, 0x0002, 0x3c02, 0x7c00 }));
	delete ret;
}

TEST(MeshAttributeFormat, EmptyAttributes) {
	// every rule on no elements: an empty result without a message
	const Format pairs[][2] = {
		{ FormatRGBAf32, FormatRGBAf16 }, { FormatRGBf32, FormatRGBAf16 }, { FormatRGBAf16, FormatRGBf32 },
		{ FormatRGBf32, FormatRGBf21 }, { FormatRGBf21, FormatRGBf32 }, { FormatRGBu8n, FormatRGBAf32 },
		{ FormatRf32, FormatRu16n }, { FormatRi8, FormatRi8n }, { FormatRf64, FormatRf16 },
	};
	// One log spans all pairs, so a message from any of them fails the check at the end.
	NorvaneTest::LogLines log;
	for(const auto &pair : pairs) {
		MeshAttribute src(MeshAttribute::TypePosition, pair[0]);
		MeshAttribute *ret = src.toFormat(pair[1]);
		// Null is the sign of a refusal, so an attribute without elements has to give an empty
		// object in the requested format instead.
		ASSERT_NE(ret, nullptr) << getFormatName(pair[0]) << " to " << getFormatName(pair[1]);
		EXPECT_EQ(ret->getSize(), 0u);
		EXPECT_EQ(ret->getFormat(), pair[1]);
		delete ret;
	}
	EXPECT_TRUE(log.lines.empty());
}
