// Format conversion routes of whole images: copies, relabelling with sign
// flips, BGRA reordering, component changes, element conversions and the
// refusals, on small images written byte by byte.
#include <cstring>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkImage.h>

#include <NorvaneTestLog.h>

#include "ImageCoderStandIn.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Bytes = std::vector<uint8_t>;

	// a row of pixels holding the bytes
	Image make(Format format, const Bytes &bytes) {
		Image ret;
		uint32_t width = (uint32_t)(bytes.size() / getFormatPixelSize(format));
		EXPECT_TRUE(ret.create2D(format, width, 1));
		if(ret.isAllocated()) memcpy(ret.getData(), bytes.data(), bytes.size());
		return ret;
	}

	Bytes bytes(const Image &image) {
		return Bytes(image.getData(), image.getData() + image.getDataSize());
	}

	template <class Type> Bytes of(std::initializer_list<Type> values) {
		Bytes ret(values.size() * sizeof(Type));
		memcpy(ret.data(), values.begin(), ret.size());
		return ret;
	}

} // namespace

TEST(ImageConvertTest, Routes) {
	struct Case { Format src; Bytes input; Format dest; Image::Flags flags; Bytes output; } cases[] = {
		// sign flips keep the order of the values
		{ FormatRu8, { 0, 128, 255 }, FormatRi8, Image::FlagNone, { 0x80, 0x00, 0x7f } },
		{ FormatRi8n, { 0x80, 0x00, 0x7f }, FormatRu8n, Image::FlagNone, { 0, 128, 255 } },
		{ FormatRu16, of<uint16_t>({ 0x1234, 0 }), FormatRi16, Image::FlagNone, of<uint16_t>({ 0x9234, 0x8000 }) },
		{ FormatRGi32, of<uint32_t>({ 0x7fffffff, 0x80000000 }), FormatRGu32, Image::FlagNone, of<uint32_t>({ 0xffffffff, 0 }) },
		// relabelling without touching a bit
		{ FormatRu8, { 7, 200 }, FormatRu8n, Image::FlagNone, { 7, 200 } },
		{ FormatRGBAu8n, { 1, 2, 3, 4 }, FormatRGBAu8ns, Image::FlagNone, { 1, 2, 3, 4 } },
		{ FormatDu16, of<uint16_t>({ 0xabcd }), FormatRu16, Image::FlagNone, of<uint16_t>({ 0xabcd }) },
		{ FormatRGBu10Au2n, { 1, 2, 3, 4 }, FormatRGBu10Au2, Image::FlagNone, { 1, 2, 3, 4 } },
		{ FormatBGRAu8n, { 1, 2, 3, 4 }, FormatBGRAu8ns, Image::FlagNone, { 1, 2, 3, 4 } },
		// red and blue exchange out of BGRA and into it
		{ FormatBGRAu8n, { 1, 2, 3, 4 }, FormatRGBAu8n, Image::FlagNone, { 3, 2, 1, 4 } },
		{ FormatRGBAu8n, { 1, 2, 3, 4 }, FormatBGRAu8n, Image::FlagNone, { 3, 2, 1, 4 } },
		{ FormatBGRAu8n, { 1, 2, 3, 255 }, FormatRGBAu16n, Image::FlagNone, of<uint16_t>({ 3 * 257, 2 * 257, 257, 65535 }) },
		{ FormatRu8n, { 10 }, FormatBGRAu8n, Image::FlagNone, { 0, 0, 10, 255 } },
		// component changes: zero colour, the type's one as alpha
		{ FormatRu8n, { 7, 9 }, FormatRGBAu8n, Image::FlagNone, { 7, 0, 0, 255, 9, 0, 0, 255 } },
		{ FormatRu8n, { 7 }, FormatRGu8n, Image::FlagNone, { 7, 0 } },
		{ FormatRGu8, { 7, 8 }, FormatRGBu8, Image::FlagNone, { 7, 8, 0 } },
		{ FormatRGi8, { 7, 8 }, FormatRGBAi8, Image::FlagNone, { 7, 8, 0, 0 } },
		{ FormatRf16, of<uint16_t>({ 0x4000 }), FormatRGBAf16, Image::FlagNone, of<uint16_t>({ 0x4000, 0, 0, 0x3c00 }) },
		{ FormatRu16, of<uint16_t>({ 5 }), FormatRGBAu16, Image::FlagNone, of<uint16_t>({ 5, 0, 0, 0xffff }) },
		{ FormatRu32, of<uint32_t>({ 5 }), FormatRGBAu32, Image::FlagNone, of<uint32_t>({ 5, 0, 0, 0xffffffff }) },
		{ FormatRGf32, of<float>({ 0.25f, 2.0f }), FormatRGBAf32, Image::FlagNone, of<float>({ 0.25f, 2.0f, 0.0f, 1.0f }) },
		{ FormatRGBAf32, of<float>({ 0.25f, 2.0f, 3.0f, 4.0f }), FormatRf32, Image::FlagNone, of<float>({ 0.25f }) },
		{ FormatRGBAu16, of<uint16_t>({ 1, 2, 3, 4 }), FormatRGu16, Image::FlagNone, of<uint16_t>({ 1, 2 }) },
		// sRGB bytes pass a component change unchanged, under the plain format
		{ FormatRGBAu8ns, { 10, 20, 30, 40 }, FormatRu8n, Image::FlagNone, { 10 } },
		// a component change, then a width conversion
		{ FormatRf16, of<uint16_t>({ 0x3800 }), FormatRGBAu8n, Image::FlagNone, { 128, 0, 0, 255 } },
		{ FormatRGBAu8, { 1, 2, 3, 4 }, FormatRu16n, Image::FlagNone, of<uint16_t>({ 257 }) },
		// width conversions
		{ FormatRu16n, of<uint16_t>({ 51400 }), FormatRu8n, Image::FlagNone, { 200 } },
		{ FormatRu16, of<uint16_t>({ 0x1234 }), FormatRu8, Image::FlagNone, { 0x34 } },
		{ FormatRu8n, { 200 }, FormatRu16, Image::FlagNone, of<uint16_t>({ 200 }) },
		{ FormatRu8, { 200 }, FormatRu16n, Image::FlagNone, of<uint16_t>({ 51400 }) },
		{ FormatRu8n, { 255 }, FormatRu32, Image::FlagNone, of<uint32_t>({ 255 }) },
		{ FormatRu32, of<uint32_t>({ 0xffffffff, 0x01010100 }), FormatRu8n, Image::FlagNone, { 255, 0 } },
		{ FormatRGBAu8ns, { 255, 255, 255, 255 }, FormatRGBAu32, Image::FlagNone, of<uint32_t>({ 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff }) },
		{ FormatRGBAf32, of<float>({ 1.0f, 0.5f, 0.0f, 1.0f }), FormatRGBAu8n, Image::FlagNone, { 255, 128, 0, 255 } },
		{ FormatRGBAf32, of<float>({ 1.0f, 0.5f, 0.0f, 1.0f }), FormatRGBAu8, Image::FlagNone, { 1, 0, 0, 1 } },
		{ FormatRf32, of<float>({ -1.0f, 0.0f, 1.0f }), FormatRu8n, Image::FlagNormalize, { 0, 128, 255 } },
		{ FormatRf32, of<float>({ -1.0f, 0.0f, 1.0f }), FormatRu8n, Image::FlagNone, { 0, 0, 255 } },
		{ FormatRf32, of<float>({ 0.0f, 0.0f }), FormatRu8n, Image::FlagNormalize, { 0, 0 } },
		{ FormatRf32, of<float>({ 0.2f, 0.8f }), FormatRu8n, Image::FlagNormalize, { 64, 255 } },
		{ FormatRf32, of<float>({ 70000.0f, -1e30f }), FormatRf16, Image::FlagNone, of<uint16_t>({ 0x7bff, 0xfbff }) },
		{ FormatRu16n, of<uint16_t>({ 65535 }), FormatRf32, Image::FlagNone, of<float>({ 1.0f }) },
		// NaN and infinities saturate into integers, NaN gives 0
		{ FormatRf32, of<float>({ NAN, INFINITY, -INFINITY }), FormatRu8n, Image::FlagNone, { 0, 255, 0 } },
		{ FormatRf16, of<uint16_t>({ 0x7e00, 0x7c00, 0xfc00 }), FormatRu32, Image::FlagNone, of<uint32_t>({ 0, 0xffffffff, 0 }) },
		{ FormatRf16, of<uint16_t>({ 0x7e00, 0x7c00 }), FormatRu8n, Image::FlagNone, { 0, 255 } },
	};
	for(const Case &c : cases) {
		LogLines log;
		Image src = make(c.src, c.input);
		Image dest = src.toFormat(c.dest, c.flags);
		std::string name = std::string(getFormatName(c.src)) + " to " + getFormatName(c.dest);
		ASSERT_TRUE(dest.isAllocated()) << name << ": " << log.text();
		EXPECT_EQ(dest.getFormat(), c.dest) << name;
		EXPECT_EQ(bytes(dest), c.output) << name;
		EXPECT_EQ(log.text(), "") << name;
		EXPECT_EQ(bytes(src), c.input) << name;
	}
}

TEST(ImageConvertTest, Refusals) {
	struct Case { Format src; Format dest; const char *error; } cases[] = {
		// equal pixel size, not both integer
		{ FormatRu16n, FormatRf16, "Image::toFormat(): can't convert 2D Ru16n 2x1 to Rf16\n" },
		{ FormatRf32, FormatRi32, "Image::toFormat(): can't convert 2D Rf32 2x1 to Ri32\n" },
		// signed with another width, float with signed
		{ FormatRi8, FormatRi16, "Image::toFormat(): can't convert 2D Ri8 2x1 to Ri16\n" },
		{ FormatRf32, FormatRi16n, "Image::toFormat(): can't convert 2D Rf32 2x1 to Ri16n\n" },
		// the message names the intermediate image whose step failed
		{ FormatRi8n, FormatRGBAf32, "Image::toFormat(): can't convert 2D RGBAi8n 2x1 to RGBAf32\n" },
		// packed formats only relabel within their storage class
		{ FormatRGBu10Au2n, FormatRGBAu16n, "Image::toFormat(): can't convert 2D RGBu10Au2n 2x1 to RGBAu16n\n" },
		{ FormatRGBAu8n, FormatRGBAu4n, "Image::toFormat(): can't convert 2D RGBAu8n 2x1 to RGBAu4n\n" },
		{ FormatRGBAu8n, FormatUnknown, "Image::toFormat(): can't convert 2D RGBAu8n 2x1 to Unknown\n" },
		// no coder registered for the block format (dropped below)
		{ FormatRGBAu8n, FormatASTC66RGBAu8n, "Image::toFormat(): can't convert 2D RGBAu8n 2x1 to ASTC66RGBAu8n\n" },
		{ FormatASTC66RGBAu8n, FormatRGBAu8n, "Image::toFormat(): can't convert 2D ASTC66RGBAu8n 2x1 to RGBAu8n\n" },
		// width pairs without an element conversion are refused silently
		{ FormatRu64, FormatRu8, "" },
		{ FormatRf64, FormatRf32, "" },
		{ FormatRf16, FormatDu24, "" },
		{ FormatDu16Su8, FormatRu16, "" },
	};
	ImageCoderStandIn::BuiltinASTC builtin;
	ImageCoderStandIn::drop(FormatASTC66RGBAu8n);
	for(const Case &c : cases) {
		Image src;
		ASSERT_TRUE(src.create2D(c.src, 2, 1));
		LogLines log;
		Image dest = src.toFormat(c.dest);
		EXPECT_FALSE(dest.isLoaded()) << getFormatName(c.src) << " to " << getFormatName(c.dest);
		EXPECT_EQ(log.text(), c.error);
	}
}

TEST(ImageConvertTest, EmptySource) {
	LogLines log;
	Image image;
	EXPECT_FALSE(image.toFormat(FormatRGBAf32).isLoaded());
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4, 4, Image::FlagNoAllocate));
	EXPECT_FALSE(image.toFormat(FormatRGBAf32).isLoaded());
	EXPECT_EQ(log.text(), "");
}

TEST(ImageConvertTest, MetaText) {
	Image src = make(FormatRGBAu8n, { 1, 2, 3, 4 });
	src.setMetaInfo(String("meta"));
	// copies keep it, images built by a conversion start without it
	EXPECT_EQ(src.toFormat(FormatRGBAu8n).getMetaInfo(), "meta");
	EXPECT_EQ(src.toFormat(FormatRGBAi8).getMetaInfo(), "meta");
	EXPECT_EQ(src.toFormat(FormatBGRAu8n).getMetaInfo(), "meta");
	EXPECT_EQ(src.toFormat(FormatRGBAf32).getMetaInfo(), "");
	EXPECT_EQ(src.toFormat(FormatRu8n).getMetaInfo(), "");
}

TEST(ImageConvertTest, WholeLayout) {
	// every face, layer and level converts: the last element of the block too
	Image src;
	ASSERT_TRUE(src.createCube(FormatRGBAu8n, 8, 3, Image::FlagMipmaps));
	for(size_t i = 0; i < src.getDataSize(); i++) src.getData()[i] = (uint8_t)(i * 13);
	for(Format format : { FormatRGBAf32, FormatRu8n, FormatRGBAu16n }) {
		Image dest = src.toFormat(format);
		ASSERT_TRUE(dest.isAllocated());
		EXPECT_EQ(dest.getDescription(), String::format("Cube %s 8x8 l3 m4", getFormatName(format)));
		Image back = dest.toFormat(FormatRGBAu8n);
		ASSERT_TRUE(back.isAllocated());
		const uint8_t *s = src.getData(), *b = back.getData();
		size_t pixels = src.getDataSize() / 4;
		size_t errors = 0;
		for(size_t i = 0; i < pixels; i++) {
			uint32_t n = (format == FormatRu8n) ? 1 : 4;
			for(uint32_t c = 0; c < n; c++) errors += (s[i * 4 + c] != b[i * 4 + c]);
		}
		EXPECT_EQ(errors, 0u) << getFormatName(format);
	}
}

TEST(ImageConvertTest, FlagFastClearsBest) {
	// the flags reach the element conversion with FlagBest cleared, and a
	// recursive step gets the same set: visible through FlagSRGB surviving
	Image src = make(FormatRGBAu8n, { 128, 128, 128, 128 });
	Image dest = src.toFormat(FormatRGBAf32, Image::FlagFast | Image::FlagBest | Image::FlagSRGB);
	ASSERT_TRUE(dest.isAllocated());
	const float *v = reinterpret_cast<const float*>(dest.getData());
	EXPECT_NEAR(v[0], 0.2159f, 1e-4f);
	EXPECT_FLOAT_EQ(v[3], 128.0f / 255.0f);
}
