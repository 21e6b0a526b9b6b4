// Block-coder registry and the conversion routes through coders, with a
// test-only coder that records its calls.
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkImageCoder.h>

#include <NorvaneTestLog.h>

#include "ImageCoderStandIn.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// decodes every block image into a 2D image of its own pixel format
	// filled with the byte 100, encodes by relabelling a zeroed block image
	struct FakeCoder : public ImageCoder {
		FakeCoder(Flags flags, const InitializerList<Format> &formats, Format pixel_format = FormatRGBAu8n) : ImageCoder(flags, formats), pixel_format(pixel_format) {}

		Image decode(Format format, const Image &image, Image::Flags flags, Async *) override {
			calls.push_back(std::string("decode ") + getFormatName(format) + " " + image.getFormatName());
			this->flags.push_back(flags);
			Image ret;
			if(ret.create2D(pixel_format, image.getWidth(), image.getHeight())) memset(ret.getData(), 100, ret.getDataSize());
			return ret;
		}

		Image encode(Format format, const Image &image, Image::Flags flags, Async *) override {
			calls.push_back(std::string("encode ") + getFormatName(format) + " " + image.getFormatName());
			this->flags.push_back(flags);
			Image ret;
			ret.create2D(format, image.getWidth(), image.getHeight());
			return ret;
		}

		Format pixel_format;
		std::vector<std::string> calls;
		std::vector<Image::Flags> flags;
	};

	Image make(Format format) {
		Image ret;
		EXPECT_TRUE(ret.create2D(format, 8, 4));
		return ret;
	}

} // namespace

TEST(ImageCoderTest, Registry) {
	EXPECT_FALSE(ImageCoder::check(FormatDu16));
	String decode = ImageCoder::getDecodeFormats();
	String encode = ImageCoder::getEncodeFormats();
	{
		FakeCoder *a = new FakeCoder(ImageCoder::FlagDecodeEncode, { FormatDu24, FormatDu16 });
		FakeCoder b(ImageCoder::FlagEncode, { FormatDf32 });
		EXPECT_TRUE(ImageCoder::check(FormatDu16));
		EXPECT_EQ(ImageCoder::get(FormatDu24), a);
		EXPECT_EQ(ImageCoder::get(FormatDf32), &b);
		// ascending format order, each name behind a dot
		EXPECT_EQ(ImageCoder::getDecodeFormats(), String::format("%s.Du16.Du24", decode.get()));
		EXPECT_EQ(ImageCoder::getEncodeFormats(), String::format("%s.Du16.Du24.Df32", encode.get()));
		{
			// the coder constructed last wins; removing the first leaves its entry
			FakeCoder c(ImageCoder::FlagDecode, { FormatDu24 });
			EXPECT_EQ(ImageCoder::get(FormatDu24), &c);
			delete a;
			EXPECT_EQ(ImageCoder::get(FormatDu24), &c);
			EXPECT_FALSE(ImageCoder::check(FormatDu16));
		}
		EXPECT_FALSE(ImageCoder::check(FormatDu24));
		// an encode-only coder is not a decoder
		EXPECT_EQ(ImageCoder::getDecodeFormats(), decode);
	}
	EXPECT_FALSE(ImageCoder::check(FormatDf32));
	EXPECT_EQ(ImageCoder::getDecodeFormats(), decode);
	EXPECT_EQ(ImageCoder::getEncodeFormats(), encode);
	LogLines log;
	EXPECT_EQ(ImageCoder::get(FormatRGBAu8n), nullptr);
	EXPECT_EQ(log.text(), "ImageCoder::get(): can't find RGBAu8n image format\n");
}

TEST(ImageCoderTest, ConversionRoutes) {
	ImageCoderStandIn::BuiltinASTC builtin;
	FakeCoder bc(ImageCoder::FlagDecodeEncode, { FormatASTC55RGBAf16, FormatASTC66RGBAu8n });
	FakeCoder astc(ImageCoder::FlagDecodeEncode, { FormatASTC44RGBAf16 }, FormatRGBAf16);
	LogLines log;

	// pixel to block: the image goes to the coder unchanged
	Image block = make(FormatRGBAf32).toFormat(FormatASTC66RGBAu8n);
	EXPECT_EQ(block.getFormat(), FormatASTC66RGBAu8n);
	EXPECT_EQ(bc.calls.back(), "encode ASTC66RGBAu8n RGBAf32");

	// block to pixel: asked for the target, converted further from what the coder gives
	Image pixels = block.toFormat(FormatRGBAf32);
	EXPECT_EQ(bc.calls.back(), "decode RGBAf32 ASTC66RGBAu8n");
	ASSERT_EQ(pixels.getFormat(), FormatRGBAf32);
	EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(pixels.getData())[0], 100.0f / 255.0f);
	pixels = block.toFormat(FormatRu8n);
	ASSERT_EQ(pixels.getFormat(), FormatRu8n);
	EXPECT_EQ(pixels.getData()[0], 100);

	// block to block: a full decode in the coder's own format, then the other coder's encode
	Image other = block.toFormat(FormatASTC44RGBAf16);
	EXPECT_EQ(other.getFormat(), FormatASTC44RGBAf16);
	EXPECT_EQ(bc.calls.back(), "decode Unknown ASTC66RGBAu8n");
	EXPECT_EQ(astc.calls.back(), "encode ASTC44RGBAf16 RGBAu8n");
	block.toFormat(FormatASTC55RGBAf16);
	EXPECT_EQ(bc.calls.back(), "encode ASTC55RGBAf16 RGBAu8n");

	// no target: the decoded image as the coder gives it
	Image decoded = other.toFormat(FormatUnknown);
	EXPECT_EQ(decoded.getFormat(), FormatRGBAf16);
	EXPECT_EQ(log.text(), "");

	// FlagFast clears FlagBest for every coder call
	make(FormatRGBAu8n).toFormat(FormatASTC55RGBAf16, Image::FlagFast | Image::FlagBest | Image::FlagPerceptual);
	EXPECT_EQ(bc.flags.back(), Image::FlagFast | Image::FlagPerceptual);
	make(FormatRGBAu8n).toFormat(FormatASTC55RGBAf16, Image::FlagBest);
	EXPECT_EQ(bc.flags.back(), Image::FlagBest);
	block.toFormat(FormatASTC44RGBAf16, Image::FlagFast | Image::FlagBest);
	EXPECT_EQ(bc.flags.back(), Image::FlagFast);
	EXPECT_EQ(astc.flags.back(), Image::FlagFast);
}

TEST(ImageCoderTest, FailingCoder) {
	// a coder that gives an empty image makes the whole conversion empty
	ImageCoderStandIn::BuiltinASTC builtin;
	struct EmptyCoder : public ImageCoder {
		EmptyCoder() : ImageCoder(FlagDecodeEncode, FormatASTC44RGBAu8n) {}
	} coder;
	LogLines log;
	EXPECT_FALSE(make(FormatASTC44RGBAu8n).toFormat(FormatRGBAu8n).isLoaded());
	EXPECT_FALSE(make(FormatRGBAu8n).toFormat(FormatASTC44RGBAu8n).isLoaded());
	EXPECT_EQ(log.text(), "");
}
