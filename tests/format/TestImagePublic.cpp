// Public Image, ImageSampler and ImageStream: handle sharing, results that
// own their images, and image file formats registered from outside the
// library through the public base class.
#include <cstring>
#include <string>

#include <NorvaneTest.h>

#include <core/NorvaneBlob.h>
#include <format/NorvaneImage.h>

#include "../../source/format/NorvaneImagePelk.h"
#include <NorvaneTestLog.h>

using namespace Norvane;
using NorvaneTest::LogLines;

// the public classes are their reserved words (and the stream base its table)
static_assert(sizeof(Image) == 3 * sizeof(void*));
static_assert(sizeof(ImageSampler) == 19 * sizeof(void*));
static_assert(sizeof(ImageStream) == 4 * sizeof(void*));

namespace {

	constexpr uint32_t Magic = 0x474d4954;	// "TIMG"

	// a 2 x 1 RGBAu8n image whose bytes follow the magic in the stream; saves write the magic and the bytes
	struct TestStream : public ImageStream {
		TestStream() : ImageStream(FlagLoadSave, { "timg", "timg2" }, { Magic }) {}

		bool load(Stream &stream, Image &image, Image::Flags, uint32_t offset, Async *async) override {
			loads++;
			last_offset = offset;
			last_pool = (async) ? async->getInternalPtr() : nullptr;
			uint8_t header[4];
			if(stream.read(header, 4) != 4 || memcmp(header, "TIMG", 4) != 0) return false;
			if(!image.create2D(FormatRGBAu8n, 2, 1)) return false;
			return (stream.read(image.getData(), 8) == 8);
		}

		bool save(Stream &stream, const Image &image, Image::Flags, uint32_t) override {
			return (stream.write("TIMG", 4) == 4 && stream.write(image.getData(), image.getDataSize()) == image.getDataSize());
		}

		uint32_t loads = 0;
		uint32_t last_offset = 0;
		const void *last_pool = nullptr;
	};

	// a format that overrides nothing
	struct EmptyStream : public ImageStream {
		EmptyStream() : ImageStream(FlagLoad, "tnone") {}
	};

	// a save that writes into the caller's image
	struct WritingStream : public ImageStream {
		WritingStream() : ImageStream(FlagSave, "twrite") {}
		bool save(Stream &, const Image &image, Image::Flags, uint32_t) override {
			const_cast<Image&>(image).clear();
			return true;
		}
	};

	const uint8_t file_bytes[] = { 'T', 'I', 'M', 'G', 1, 2, 3, 4, 5, 6, 7, 8 };

} // namespace

TEST(ImagePublicTest, FirstUseCreates) {
	Image image;
	EXPECT_EQ(image.getInternalPtr(), nullptr);
	EXPECT_FALSE(image.isLoaded());
	EXPECT_NE(image.getInternalPtr(), nullptr);
	EXPECT_TRUE(image.isOwnerPtr());
	EXPECT_EQ(image.getClassName(), std::string("Image"));
}

TEST(ImagePublicTest, SharedHandles) {
	Image a;
	a.clear();
	Image b(a);
	ASSERT_TRUE(b.create2D(FormatRGBAu8n, 4, 2));
	EXPECT_EQ(a.getDescription(), String("2D RGBAu8n 4x2"));
	EXPECT_TRUE(a == b);
	EXPECT_EQ(a.getCountPtr(), 2u);
	b.getData()[0] = 42;

	// a deep copy of its own
	Image clone = a.clonePtr();
	EXPECT_FALSE(clone == a);
	EXPECT_EQ(clone.compare(a), 0);
	clone.getData()[0] = 7;
	EXPECT_EQ(a.getData()[0], 42);

	// a copy of a handle without an object is another empty handle
	Image c;
	Image d(c);
	ASSERT_TRUE(d.create2D(FormatRu8n, 1, 1));
	EXPECT_FALSE(c.isLoaded());
	EXPECT_FALSE(c == d);
}

TEST(ImagePublicTest, ResultsOwnTheirImages) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(2, 2));
	memset(image.getData(), 255, image.getDataSize());
	Image dest = image.toFormat(FormatRGBAf32);
	image.clear();
	ASSERT_TRUE(dest.isAllocated());
	EXPECT_TRUE(dest.isOwnerPtr());
	EXPECT_EQ(dest.getCountPtr(), 1u);
	EXPECT_EQ(dest.getFormat(), FormatRGBAf32);
	EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(dest.getData())[3], 1.0f);

	// a failed operation gives an empty image after the Error line
	LogLines log;
	EXPECT_FALSE(dest.toFormat(FormatRGBAi32).isLoaded());
	EXPECT_EQ(log.text(), "Image::toFormat(): can't convert 2D RGBAf32 2x2 to RGBAi32\n");
}

TEST(ImagePublicTest, ResizeAndMipmaps) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(8, 4));
	memset(image.getData(), 200, image.getDataSize());
	Image small = image.getResized(Size(4, 2));
	ASSERT_TRUE(small.isAllocated());
	EXPECT_TRUE(small.isOwnerPtr());
	EXPECT_EQ(small.getDescription(), String("2D RGBAu8n 4x2"));
	EXPECT_EQ(small.getData()[5], 200);
	Image chain = image.getMipmapped(Image::FilterBox, Image::FlagNone);
	ASSERT_TRUE(chain.isAllocated());
	EXPECT_EQ(chain.getMipmaps(), 4u);
	EXPECT_EQ(chain.getData(Slice(Mipmap(3)))[0], 200);
}

TEST(ImagePublicTest, Strings) {
	Image image(Image::Type2D, FormatRu8n, Size(1, 1));
	EXPECT_EQ(image.getMetaInfo(), String(""));
	// the image's own text is used in place
	const char *text = "a metadata text too long for the inline storage of a string";
	image.setMetaInfo(String(text));
	const String meta = image.getMetaInfo();
	EXPECT_EQ(meta, String(text));
	EXPECT_EQ(meta.get(), Norvane::ImageImpl::ref(image).getMetaInfo().get());
	EXPECT_EQ(image.getTypeName(), std::string("2D"));
	EXPECT_EQ(Image::getTypeName(Image::TypeCube), std::string("Cube"));
	// the description is a copy
	String description = image.getDescription();
	image.clear();
	EXPECT_EQ(description, String("2D Ru8n 1x1"));
}

TEST(ImagePublicTest, CallerMemory) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(2, 2));
	const uint8_t rows[] = { 1, 2, 3, 4, 5, 6, 7, 8, 0xee, 0xee, 9, 10, 11, 12, 13, 14, 15, 16, 0xee, 0xee };
	EXPECT_TRUE(image.setData(rows, Slice(), 0, 10));
	uint8_t back[16] = {};
	EXPECT_TRUE(image.getData(back, Slice(), 0, 8));
	EXPECT_EQ(back[8], 9);
	// a refusal of the implementation is reported
	LogLines log;
	EXPECT_FALSE(image.getData(back, Slice(Mipmap(3)), 0, 8));
	EXPECT_NE(log.text(), "");
}

TEST(ImagePublicTest, Sampler) {
	Image image(Image::Type2D, FormatRGBAu8n, Size(4, 4));
	ImageSampler sampler(image, Slice());
	ASSERT_TRUE(sampler.isCreated());
	EXPECT_EQ(sampler.getWidth(), 4u);
	sampler.set2D(1, 2, ImageColor(10u, 20u, 30u, 40u));
	EXPECT_EQ(image.getData(Origin(1, 2))[2], 30);
	// copies address the same data
	ImageSampler copy = sampler;
	EXPECT_EQ(copy.get2D(1, 2).uv[3], 40u);
	EXPECT_TRUE(copy.clear(Color(1.0f, 0.0f, 0.0f, 1.0f)));
	EXPECT_EQ(sampler.get2D(3, 3).uv[0], 255u);
	EXPECT_EQ(sampler.get2D(3, 3).uv[1], 0u);
	ImageSampler empty;
	EXPECT_FALSE(empty.isCreated());
}

TEST(ImagePublicTest, StreamByExtensionAndMagic) {
	TestStream format;
	EXPECT_TRUE(ImageStream::check(String("picture.TIMG")));
	EXPECT_TRUE(ImageStream::check(String(), Magic));
	EXPECT_NE(std::string(ImageStream::getLoadFormats().get()).find(".timg.timg2"), std::string::npos);

	// by extension, with the offset passed through
	Blob named(file_bytes, sizeof(file_bytes), "picture.timg2");
	Image image;
	ASSERT_TRUE(image.load(named, Image::FlagNone, 3));
	EXPECT_EQ(format.last_offset, 3u);
	EXPECT_EQ(format.last_pool, nullptr);
	EXPECT_EQ(image.getDescription(), String("2D RGBAu8n 2x1"));
	EXPECT_EQ(image.getData()[7], 8);

	// by magic for a nameless stream
	Blob nameless(file_bytes, sizeof(file_bytes));
	Image other(nameless);
	ASSERT_TRUE(other.isAllocated());
	EXPECT_EQ(other.compare(image), 0);
	EXPECT_EQ(format.loads, 2u);

	// the pool reaches the format as a public handle
	Async async;
	ASSERT_TRUE(async.init(1));
	Blob again(file_bytes, sizeof(file_bytes), "picture.timg");
	ASSERT_TRUE(image.load(again, Image::FlagNone, 0, &async));
	EXPECT_NE(format.last_pool, nullptr);
	EXPECT_EQ(format.last_pool, async.getInternalPtr());
	async.shutdown();

	// save through the format into a stream
	Blob saved("out.timg");
	ASSERT_TRUE(image.save(saved));
	EXPECT_EQ(saved.getSize(), sizeof(file_bytes));
	EXPECT_EQ(memcmp(saved.getData(), file_bytes, sizeof(file_bytes)), 0);
}

TEST(ImagePublicTest, StreamRemovedWithItsObject) {
	{
		TestStream format;
		EXPECT_TRUE(ImageStream::check(String("a.timg")));
	}
	LogLines log;
	EXPECT_FALSE(ImageStream::check(String("a.timg")));
}

TEST(ImagePublicTest, StreamWithoutLoad) {
	EmptyStream format;
	Blob named(file_bytes, sizeof(file_bytes), "picture.tnone");
	LogLines log;
	Image image;
	EXPECT_FALSE(image.load(named));
	EXPECT_EQ(log.text(), "ImageStream::load(): is called\nImage::load(): can't load \"picture.tnone\" stream\n");
}

TEST(ImagePublicDeathTest, SaveChangesItsImage) {
	WritingStream format;
	Image image(Image::Type2D, FormatRGBAu8n, Size(1, 1));
	Blob saved("out.twrite");
	EXPECT_CHECK_DEATH(image.save(saved), "ImageImpl::ref\\(\\): constant pointer");
}
