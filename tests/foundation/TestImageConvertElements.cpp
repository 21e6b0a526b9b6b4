// Element conversions between widths and transfer curves against the numpy
// transcription in fixtures/make_convert_fixtures.py, on inputs that both
// sides generate the same way; half floats against numpy's float16.
#include <bit>
#include <cstring>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkImage.h>

using namespace Pelk;

#include "fixtures/ImageConvertFixtures.inc"

namespace {

	// One pixel for each 16-bit value, so the u16 and f16 inputs run through every bit pattern.
	// make_image() also needs a multiple of 256 here for whole rows.
	constexpr uint32_t Pixels = 65536;

	std::vector<uint32_t> input_u8() {
		std::vector<uint32_t> ret;
		// The third channel steps by 7 and still meets each byte once, because 7 is odd. For v =
		// 100 the pixel is 100, 155, 188, 100.
		for(uint32_t v = 0; v < 256; v++) ret.insert(ret.end(), { v, 255 - v, (v * 7) & 255, v });
		return ret;
	}

	std::vector<uint32_t> input_u16() {
		std::vector<uint32_t> ret;
		for(uint32_t v = 0; v < Pixels; v++) ret.insert(ret.end(), { v, 65535 - v, (v * 7) & 0xffff, v });
		return ret;
	}

	std::vector<uint32_t> input_u32() {
		std::vector<uint32_t> ret;
		for(uint32_t v = 0; v < Pixels; v++) {
			// Repeats the 16 bits in both halves, 0x1234 giving 0x12341234, so the ramp ends
			// exactly at 0xffffffff.
			uint32_t b = v * 65537;
			ret.insert(ret.end(), { b, b ^ 0xffffffffu, b * 7, b });
		}
		return ret;
	}

	std::vector<uint32_t> input_f16() {
		std::vector<uint32_t> ret;
		for(uint32_t v = 0; v < Pixels; v++) ret.insert(ret.end(), { v, v ^ 0x8000, (v * 7) & 0xffff, v });
		return ret;
	}

	std::vector<uint32_t> input_f32() {
		std::vector<uint32_t> ret;
		// k is signed so that k - 65536 can go negative: the ramp runs from -0.5 to just below
		// 1.5, past both ends of the normalized range.
		for(int64_t k = 0; k < Pixels * 4; k++) ret.push_back(std::bit_cast<uint32_t>((float)(k - 65536) / 131072.0f));
		return ret;
	}

	std::vector<uint32_t> input_f32_bits() {
		std::vector<uint32_t> ret;
		for(uint32_t k = 0; k < (1u << 20); k++) ret.push_back((uint32_t)(k * 2654435761ull));
		// A half keeps 13 mantissa bits fewer than a float. Forcing those 13 bits to 0x1000 puts
		// values in the normal half range exactly midway between two halves.
		for(uint32_t k = 0; k < (1u << 20); k++) ret.push_back(((uint32_t)(k * 2654435761ull) & 0xffffe000u) | 0x1000);
		// no NaN or infinity
		for(uint32_t &bits : ret) if((bits & 0x7f800000) == 0x7f800000) bits &= 0xbfffffff;
		return ret;
	}

	std::vector<uint32_t> make_input(const std::string &name) {
		if(name == "u8") return input_u8();
		if(name == "u16") return input_u16();
		if(name == "u32") return input_u32();
		if(name == "f16") return input_f16();
		if(name == "f32") return input_f32();
		return input_f32_bits();
	}

	// an RGBA image holding the elements, in rows of 256 pixels
	Image make_image(Format format, const std::vector<uint32_t> &elements) {
		Image ret;
		uint32_t pixels = (uint32_t)(elements.size() / 4);
		EXPECT_TRUE(ret.create2D(format, 256, pixels / 256));
		uint32_t size = ret.getPixelSize() / 4;
		for(size_t i = 0; i < elements.size(); i++) memcpy(ret.getData() + i * size, &elements[i], size);
		return ret;
	}

	uint64_t get_element(const Image &image, size_t i) {
		uint32_t size = image.getPixelSize() / image.getComponents();
		uint64_t ret = 0;
		// Elements are compared as raw bits, floats too. The bytes above a narrow element stay 0
		// from the initialization.
		memcpy(&ret, image.getData() + i * size, size);
		return ret;
	}

} // namespace

TEST(ImageConvertElementsTest, AgainstNumpy) {
	for(const ConvertCase &c : convert_cases) {
		std::string name = std::string(c.src) + " to " + c.dest + " flags " + std::to_string((uint32_t)c.flags) + " on " + c.input;
		Image src = make_image(findFormatName(c.src), make_input(c.input));
		Image dest = src.toFormat(findFormatName(c.dest), c.flags);
		ASSERT_TRUE(dest.isAllocated()) << name;
		size_t count = dest.getDataSize() / (dest.getPixelSize() / dest.getComponents());
		ASSERT_EQ(count, c.count) << name;
		uint64_t sum = 0;
		// The weights 1, 3, 5... make the sum depend on order, and the + 1 lets zero elements
		// count: { 5, 0 } gives 9, { 0, 5 } gives 19. The sum wraps modulo 2^64.
		for(size_t i = 0; i < count; i++) sum += (get_element(dest, i) + 1) * (2 * (uint64_t)i + 1);
		EXPECT_EQ(sum, c.sum) << name;
		for(uint32_t p = 0; p < 16; p++) {
			size_t i = (p * count / 16 + 24) % count;
			EXPECT_EQ(get_element(dest, i), c.probes[p]) << name << " element " << i << " of input " << get_element(src, i);
		}
	}
}

TEST(ImageConvertElementsTest, HalfTailRoundsLikeTheRest) {
	// a tie rounds to even wherever it lies in the data block
	const float value = std::bit_cast<float>(0x3f803000u);
	Image src;
	ASSERT_TRUE(src.create2D(FormatRf32, 13, 1));
	for(uint32_t i = 0; i < 13; i++) reinterpret_cast<float*>(src.getData())[i] = (i & 1) ? value : -value;
	Image dest = src.toFormat(FormatRf16);
	ASSERT_TRUE(dest.isAllocated());
	// The 13 bits dropped from 0x3f803000 are 0x1000, a tie above the odd half 0x3c01, so the even
	// neighbour 0x3c02 is right. Truncation would leave 0x3c01.
	for(uint32_t i = 0; i < 13; i++) EXPECT_EQ(reinterpret_cast<const uint16_t*>(dest.getData())[i], (i & 1) ? 0x3c02 : 0xbc02) << i;
}
