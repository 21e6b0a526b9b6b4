// Textures and texture tables of the device model: mipmap counts, creation
// refusals in their order, descriptions, memory, bounds, the operation
// checks, sparse binds, creation from images and the table slots.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestResources.h"

using NorvaneTest::LogLines;
using NorvaneTest::TestTexture;
using NorvaneTest::TestTextureTable;
using Pelk::Texture;
using Pelk::Image;
using Pelk::Region;
using Pelk::Slice;
using Pelk::Size;
using Pelk::Origin;

namespace {

	// Joining flags with | gives a plain integer, which C++ doesn't turn back into the enum by
	// itself.
	Texture::Flags flags(uint32_t value) { return (Texture::Flags)value; }

	// A braced list can't be an operand of EXPECT_EQ. Passing it through a call makes it a vector,
	// and the parentheses keep its commas from splitting the macro's arguments.
	std::vector<std::string> lines(std::initializer_list<std::string> list) { return list; }

	// Its destructor adds one to a counter of the test, which makes deletions by a table visible.
	// The counter has to outlive the texture.
	struct CountedTexture : TestTexture {
		explicit CountedTexture(int *deleted) : deleted(deleted) { create2D(Pelk::FormatRGBAu8, 16); }
		~CountedTexture() override { (*deleted)++; }
		int *deleted;
	};

	// Reaches into the table's inherited owner array to expose its length in words.
	struct WordsTable : TestTextureTable {
		uint32_t getOwnerWords() const { return table_owners.size(); }
	};

	TEST(Texture, Mipmaps) {
		struct Case { Texture::Type type; uint32_t width, height, depth; uint32_t mipmap_flag; uint32_t mipmaps; };
		// A full chain halves the largest side down to 1. For 1000 that is 1000, 500, 250, 125,
		// 62, 31, 15, 7, 3, 1, so 10 levels, and for 1024 it is 11. A depth of 300 gives 9 levels
		// in 3D, while the 2D texture goes by its width of 64 and gets 7.
		const Case cases[] = {
			{ Texture::Type2D, 1000, 1000, 1, Texture::FlagMipmaps, 10 },
			{ Texture::Type2D, 1024, 16, 1, Texture::FlagMipmaps, 11 },
			{ Texture::Type2D, 3, 1, 1, Texture::FlagMipmaps, 2 },
			{ Texture::Type2D, 1, 1, 1, Texture::FlagMipmaps, 1 },
			{ Texture::Type2D, 1000, 1000, 1, 0, 1 },
			// the depth counts for 3D textures only
			{ Texture::Type3D, 64, 8, 300, Texture::FlagMipmaps, 9 },
			{ Texture::Type2D, 64, 8, 300, Texture::FlagMipmaps, 7 },
			{ Texture::TypeCube, 32, 32, 1, Texture::FlagMipmaps, 6 },
		};
		for(const Case &c : cases) {
			TestTexture texture;
			ASSERT_TRUE(texture.create(c.type, Pelk::FormatRf32, Size(c.width, c.height, c.depth), 1, flags(c.mipmap_flag)));
			EXPECT_EQ(texture.getMipmaps(), c.mipmaps) << c.width << "x" << c.height << "x" << c.depth;
			// The depth of a request that isn't 3D is dropped and reads back as 1, even when 300
			// was passed.
			EXPECT_EQ(texture.getDepth(), (c.type == Texture::Type3D) ? c.depth : 1u);
			EXPECT_EQ(texture.getFaces(), (c.type == Texture::TypeCube) ? 6u : 1u);
			// The smallest level shows the clamp: for 1024x16 it is level 10, where 16 >> 10 is 0
			// and the height has to read 1.
			uint32_t last = c.mipmaps - 1;
			EXPECT_EQ(texture.getWidth(last), std::max(c.width >> last, 1u));
			EXPECT_EQ(texture.getHeight(last), std::max(c.height >> last, 1u));
		}
		TestTexture texture;
		// Malformed arguments such as zero layers or an unknown format are fatal. Requests that
		// are well formed but not supported are refused with a log line, as CreateRefusals shows.
		EXPECT_CHECK_DEATH(texture.create2D(Pelk::FormatRGBAu8n, 256, 256, 0, Texture::FlagNone), "Texture::create\\(\\): invalid layers number");
		EXPECT_CHECK_DEATH(texture.create2D(Pelk::FormatUnknown, 256), "Texture::create\\(\\): invalid texture format");
		EXPECT_CHECK_DEATH(texture.create(Texture::TypeUnknown, Pelk::FormatRf32, Size(4), 1), "Texture::create\\(\\): invalid texture type");
		EXPECT_CHECK_DEATH(texture.create2D(Pelk::FormatRf32, 4, 0), "Texture::create\\(\\): invalid texture size");
	}

	TEST(Texture, CreateRefusals) {
		struct Case { Texture::Type type; uint32_t size, depth, layers, flags; const char *line; };
		const uint32_t shared = Texture::FlagShared, mipmaps = Texture::FlagMipmaps;
		// The rows also fix the order of the checks. Read with Write is reported even though
		// Shared is set too, and Shared with 2x gets the general line and not a Multisample one.
		// The texture in the message already has its mipmap count, m9 for 256. 65535 layers pass
		// and 70000 don't.
		const Case cases[] = {
			{ Texture::Type2D, 256, 1, 1, Texture::FlagRead | Texture::FlagWrite | shared, "Texture::create(): can't create texture with Read and Write flags\n" },
			{ Texture::Type2D, 256, 1, 4, shared, "Texture::create(): can't create 2D RGBAu8n 256x256 l4 Shared texture\n" },
			{ Texture::Type2D, 256, 1, 1, shared | mipmaps, "Texture::create(): can't create 2D RGBAu8n 256x256 m9 Shared Mipmaps texture\n" },
			{ Texture::Type2D, 256, 1, 1, Texture::FlagInterop | Texture::FlagSparse, "Texture::create(): can't create 2D RGBAu8n 256x256 Sparse Interop texture\n" },
			{ Texture::TypeCube, 64, 1, 1, Texture::FlagInterop, "Texture::create(): can't create Cube RGBAu8n 64x64 Interop texture\n" },
			{ Texture::Type2D, 64, 1, 1, shared | Texture::FlagMultisample2, "Texture::create(): can't create 2D RGBAu8n 64x64 Shared 2x texture\n" },
			{ Texture::Type2D, 128, 1, 1, Texture::FlagMultisample4 | mipmaps, "Texture::create(): can't create 2D Multisample texture with mipmaps\n" },
			{ Texture::TypeCube, 128, 1, 1, Texture::FlagMultisample2, "Texture::create(): can't create Cube Multisample texture\n" },
			{ Texture::Type3D, 16, 16, 1, Texture::FlagMultisample8, "Texture::create(): can't create 3D Multisample texture\n" },
			// the 16-bit counts: refused with the request as asked
			{ Texture::Type2D, 4, 1, 70000, Texture::FlagNone, "Texture::create(): can't create 2D RGBAu8n 4x4 l70000 texture\n" },
			{ Texture::Type3D, 4, 70000, 1, Texture::FlagNone, "Texture::create(): can't create 3D RGBAu8n 4x4x70000 texture\n" },
			{ Texture::Type2D, 256, 1, 1, shared, nullptr },
			{ Texture::Type2D, 1, 1, 0xffff, Texture::FlagNone, nullptr },
			{ Texture::Type2D, 64, 1, 6, Texture::FlagMultisample4, nullptr },
			// layers of a 3D request are ignored
			{ Texture::Type3D, 2, 2, 70000, Texture::FlagNone, nullptr },
		};
		for(const Case &c : cases) {
			TestTexture texture;
			// Named beforehand so that the empty name checked below proves something, after
			// success as well as after a refusal.
			texture.setName("early");
			LogLines log;
			bool ret = texture.create(c.type, Pelk::FormatRGBAu8n, Size(c.size, c.size, c.depth), c.layers, flags(c.flags));
			// A null line marks a request that must succeed, and then the log must be empty too.
			EXPECT_EQ(ret, c.line == nullptr) << (c.line ? c.line : "");
			EXPECT_EQ(log.text(), (c.line) ? c.line : "");
			// the name set before create never survives it; a refusal clears everything
			EXPECT_STREQ(texture.getName().get(), "");
			// After a refusal the fields go back to those of a texture that was never created, so
			// even the counts are 0 and not 1.
			if(!ret) {
				EXPECT_EQ(texture.getType(), Texture::TypeUnknown);
				EXPECT_EQ(texture.getFlags(), Texture::FlagNone);
				EXPECT_EQ(texture.getMipmaps(), 0u);
				EXPECT_EQ(texture.getLayers(), 0u);
			}
		}
	}

	TEST(Texture, Description) {
		TestTexture texture;
		ASSERT_TRUE(texture.createCube(Pelk::FormatRGBAf16, 512, flags(Texture::FlagSource | Texture::FlagMipmaps)));
		texture.setName("sky");
		EXPECT_STREQ(texture.getDescription().get(), "sky Cube RGBAf16 512x512 m10 Source Mipmaps");
		// The same object is created again without clear(). The earlier name, mipmaps and flags
		// must leave no trace in the new description.
		ASSERT_TRUE(texture.create2D(Pelk::FormatRf32, 64, 32, 6, Texture::FlagNone));
		EXPECT_STREQ(texture.getDescription().get(), "2D Rf32 64x32 l6");
		// The 6 layers don't appear, as layers mean nothing for a 3D texture.
		ASSERT_TRUE(texture.create(Texture::Type3D, Pelk::FormatRf32, Size(8, 4, 2), 6));
		EXPECT_STREQ(texture.getDescription().get(), "3D Rf32 8x4x2");
		EXPECT_STREQ(texture.getFlagsName().get(), "None");
		// Starts from the mask of all flag bits and subtracts those that would get the request
		// refused: Read clashes with Write, Interop with Sparse, and Shared and the sample flags
		// with Mipmaps. Subtracting works as clearing because each bit is set in the mask.
		ASSERT_TRUE(texture.create2D(Pelk::FormatRf32, 4, flags((1u << Texture::NumFlags) - 1 - Texture::FlagRead - Texture::FlagShared - Texture::FlagInterop - Texture::FlagMultisample)));
		EXPECT_STREQ(texture.getFlagsName().get(), "Write Target Buffer Source Sparse Extern Surface Mutable Mipmaps Generate Norm SRGB Signed One Zero Normal");
		ASSERT_TRUE(texture.create2D(Pelk::FormatRf32, 4, flags(Texture::FlagMultisample2 | Texture::FlagMultisample4 | Texture::FlagMultisample8)));
		EXPECT_STREQ(texture.getFlagsName().get(), "2x 4x 8x");
		// With several sample flags set the names list all three, but the count is the lowest.
		EXPECT_EQ(texture.getMultisample(), 2u);
	}

	TEST(Texture, SizesAndMemory) {
		struct Case { Texture::Type type; Pelk::Format format; uint32_t width, height, depth, layers, flags; size_t memory; };
		// The first row adds the levels of a 256 chain: 87381 texels of 4 bytes make 349524. BC1
		// takes 8 bytes for a 4x4 block, so 10x10 needs 3x3 blocks and levels below 4x4 still cost
		// one block. The 3D row shrinks its depth as well: 4x2x3, 2x1x1 and 1x1x1 are 24, 2 and 1
		// texels.
		const Case cases[] = {
			{ Texture::Type2D, Pelk::FormatRGBAu8n, 256, 256, 1, 1, Texture::FlagMipmaps, 349524 },
			{ Texture::Type2D, Pelk::FormatRGBAu8n, 256, 256, 1, 3, 0, 3 * 262144 },
			{ Texture::TypeCube, Pelk::FormatRGBAu8, 4, 4, 1, 2, 0, 2 * 6 * 64 },
			// blocks round up in x and y, never in z
			{ Texture::Type2D, Pelk::FormatBC1RGBu8n, 10, 10, 1, 1, 0, 8 * 3 * 3 },
			{ Texture::Type2D, Pelk::FormatBC1RGBu8n, 8, 8, 1, 1, Texture::FlagMipmaps, 8 * (4 + 1 + 1 + 1) },
			{ Texture::Type3D, Pelk::FormatRu16, 4, 2, 3, 1, Texture::FlagMipmaps, 2 * (24 + 2 + 1) },
			{ Texture::Type2D, Pelk::FormatRGBu10Au2n, 2, 2, 1, 1, 0, 16 },
		};
		for(const Case &c : cases) {
			TestTexture texture;
			ASSERT_TRUE(texture.create(c.type, c.format, Size(c.width, c.height, c.depth), c.layers, flags(c.flags)));
			EXPECT_EQ(texture.getMemory(), c.memory) << texture.getDescription().get();
		}
		TestTexture texture;
		// The levels are 8x2, 4x1, 2x1 and 1x1. A 4x1 request finds level 1, which matches it
		// exactly. No level is 3 high, so for 3x3 the answer is level 0.
		ASSERT_TRUE(texture.create2D(Pelk::FormatRGBAu8, 8, 2, Texture::FlagMipmaps));
		EXPECT_EQ(texture.getMipmaps(), 4u);
		EXPECT_EQ(texture.findMipmap(Size(1, 1, 1)), 3u);
		EXPECT_EQ(texture.findMipmap(Size(4, 1, 1)), 1u);
		EXPECT_EQ(texture.findMipmap(Size(3, 3, 1)), 0u);
		ASSERT_TRUE(texture.create2D(Pelk::FormatRGBAu8, 16, 16, Texture::FlagMipmaps));
		// A 16x16 texture has 5 levels, so a slice from level 2 holds the remaining 3.
		Slice slice = texture.getSlice(2);
		EXPECT_EQ(slice.mipmap, 2u);
		EXPECT_EQ(slice.mipmaps, 3u);
		EXPECT_EQ(texture.getSize(4).width, 1u);
		// The levels are 0 to 4, so 5 is the first index refused.
		EXPECT_CHECK_DEATH(texture.getWidth(5), "Texture::getWidth\\(\\): invalid mipmap");
		EXPECT_CHECK_DEATH(texture.getSlice(5), "Texture::getSlice\\(\\): invalid mipmap");
	}

	TEST(Texture, Bounds) {
		TestTexture flat, volume;
		// Levels of 4x4, 2x2 and 1x1, so mipmap 3 is the first that doesn't exist.
		ASSERT_TRUE(flat.create2D(Pelk::FormatRGBAu8, 4, 4, Texture::FlagMipmaps));
		ASSERT_TRUE(volume.create3D(Pelk::FormatRGBAu8, 4, 4, 2, Texture::FlagNone));
		struct Case { const TestTexture *texture; Region region; uint32_t mipmap; const char *line; };
		// An empty region at the origin passes, but one starting at x = 4 is refused despite its
		// zero width: the origin has to lie inside the level. In the wrapping row, 1 + 0xffffffff
		// is 0 in 32 bits, which a plain sum would take as fitting.
		const Case cases[] = {
			{ &flat, Region(0, 0, 0, 0), 0, nullptr },
			{ &flat, Region(0, 0, 4, 4), 0, nullptr },
			{ &flat, Region(1, 1, 1, 1), 1, nullptr },
			{ &flat, Region(4, 0, 0, 1), 0, "Texture::check(): invalid region 4x0 0x1 for 4x4 texture\n" },
			{ &flat, Region(0, 0, 3, 3), 1, "Texture::check(): invalid region 0x0 3x3 for 2x2 texture\n" },
			// extents near 2^32 do not wrap back inside
			{ &flat, Region(1, 0, 0xffffffffu, 1), 0, "Texture::check(): invalid region 1x0 4294967295x1 for 4x4 texture\n" },
			{ &flat, Region(0, 0, 1, 1), 3, "Texture::check(): invalid mipmap 3 for texture with 3 mipmaps\n" },
			{ &volume, Region(Origin(0, 0, 1), Size(4, 4, 1)), 0, nullptr },
			{ &volume, Region(Origin(0, 0, 1), Size(4, 4, 2)), 0, "Texture::check(): invalid region 0x0x1 4x4x2 for 4x4x2 texture\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_EQ(c.texture->check(c.region, c.mipmap), c.line == nullptr) << (c.line ? c.line : "");
			EXPECT_EQ(log.text(), (c.line) ? c.line : "");
		}
		{
			LogLines log;
			// A bare origin has to name an existing texel, so 3 is the last valid coordinate of a
			// 4-wide level.
			EXPECT_TRUE(flat.check(Origin(3, 3), 0));
			EXPECT_FALSE(flat.check(Origin(0, 4), 0));
			EXPECT_FALSE(volume.check(Origin(0, 0, 2), 0));
			EXPECT_EQ(log.lines, lines({ "Texture::check(): invalid origin 0x4 for 4x4 texture\n", "Texture::check(): invalid origin 0x0x2 for 4x4x2 texture\n" }));
		}
		struct SliceCase { Slice slice; const char *line; };
		// The numbers in a message are base and count, not first and last. 0xffffffff + 2 wraps to
		// 1, which would look fine for one layer, and a count of zero faces is refused rather than
		// treated as nothing to do.
		const SliceCase slices[] = {
			{ Slice(0, 1, 0, 1, 1, 2), nullptr },
			{ Slice(0, 0, 0, 1, 0, 1), "Texture::check(): invalid faces 0-0 for texture with 1 faces\n" },
			{ Slice(0, 1, 0xffffffffu, 2, 0, 1), "Texture::check(): invalid layers 4294967295-2 for texture with 1 layers\n" },
			{ Slice(0, 1, 0, 1, 2, 2), "Texture::check(): invalid mipmaps 2-2 for texture with 3 mipmaps\n" },
		};
		for(const SliceCase &c : slices) {
			LogLines log;
			EXPECT_EQ(flat.check(c.slice), c.line == nullptr);
			EXPECT_EQ(log.text(), (c.line) ? c.line : "");
		}
		TestTexture uncreated;
		// Checking against a texture without a size is a caller's mistake and fatal, unlike the
		// logged refusals above.
		EXPECT_CHECK_DEATH(uncreated.check(Slice()), "Texture::check\\(\\): texture is not created");
	}

	TEST(Texture, SetGetCopyClear) {
		// A BC1 block and one RGu32 texel both take 8 bytes, so the two can stand for each other
		// in either order. Equal size alone isn't enough: RGBAu8n and Ru32 are both 4 bytes and
		// are still refused.
		EXPECT_TRUE(Texture::isCompatibleFormats(Pelk::FormatBC1RGBu8n, Pelk::FormatRGu32));
		EXPECT_TRUE(Texture::isCompatibleFormats(Pelk::FormatRGu32, Pelk::FormatBC1RGBAu8n));
		EXPECT_TRUE(Texture::isCompatibleFormats(Pelk::FormatRGBAu8, Pelk::FormatRGBAu8ns));
		EXPECT_FALSE(Texture::isCompatibleFormats(Pelk::FormatBC1RGBu8n, Pelk::FormatRGBAu8n));
		EXPECT_FALSE(Texture::isCompatibleFormats(Pelk::FormatRGBAu8n, Pelk::FormatRu32));

		TestTexture texture, block, multisample, source;
		// Four levels: 8x8, 4x4, 2x2 and 1x1. Level 1 is thus exactly the size of the 4x4 image
		// used below.
		ASSERT_TRUE(texture.create2D(Pelk::FormatRGBAu8n, 8, 8, Texture::FlagMipmaps));
		ASSERT_TRUE(block.create2D(Pelk::FormatBC1RGBu8n, 16, 16, Texture::FlagNone));
		ASSERT_TRUE(multisample.create2D(Pelk::FormatRGBAu8n, 8, 8, Texture::FlagMultisample4));
		ASSERT_TRUE(source.create2D(Pelk::FormatRGBAu8n, 4, 4, Texture::FlagSource));
		Image image, empty, pixels;
		ASSERT_TRUE(image.create2D(Pelk::FormatRGBAu8n, 4, 4));
		ASSERT_TRUE(pixels.create2D(Pelk::FormatRGu32, 16, 16));

		const Slice one;
		// The check is kept as a function so that it runs inside the loop, after the row's log has
		// been opened. Calling it while the table is built would lose its lines.
		struct Case { std::function<bool()> check; std::vector<std::string> lines; };
		// Each operation is tried at its limit and just past it: a 4x4 image fits at 4,4 of the
		// 8x8 level, while at 5,0 it would end at 9. A bounds failure leaves two lines, first the
		// bounds with their numbers and then the operation with both objects. The lambdas refer to
		// the local textures and images, which therefore have to stay alive until the loop ends.
		const Case cases[] = {
			{ [&] { return texture.check_set(Origin(4, 4), one, image, one); }, {} },
			{ [&] { return texture.check_set(Origin(0, 0), Slice(Pelk::Mipmap(1)), image, one); }, {} },
			{ [&] { return texture.check_set(Origin(0, 0), one, empty, one); }, { "Texture::set(): image is not allocated\n" } },
			{ [&] { return multisample.check_set(Origin(0, 0), one, image, one); }, { "Texture::set(): can't set multisample texture\n" } },
			{ [&] { return texture.check_set(Origin(5, 0), one, image, one); }, {
				"Texture::check(): invalid region 5x0 4x4 for 8x8 texture\n",
				"Texture::set(): can't set 2D RGBAu8n 4x4 image into 2D RGBAu8n 8x8 m4 Mipmaps texture\n" } },
			// a source mipmap the image lacks: the image's own line, no crash
			{ [&] { return texture.check_set(Origin(0, 0), one, image, Slice(Pelk::Mipmap(1))); }, {
				"Image::check(): invalid mipmaps 1-1 for image with 1 mipmaps\n",
				"Texture::set(): can't set 2D RGBAu8n 4x4 image into 2D RGBAu8n 8x8 m4 Mipmaps texture\n" } },
			{ [&] { return block.check_get(one, pixels, one); }, {} },
			{ [&] { return block.check_get(one, image, one); }, { "Texture::get(): can't get 2D RGBAu8n 4x4 image from 2D BC1RGBu8n 16x16 texture\n" } },
			{ [&] { return texture.check_get(one, image, one); }, {
				"Image::check(): invalid region 0x0 8x8 for 4x4 image\n",
				"Texture::get(): can't get 2D RGBAu8n 4x4 image from 2D RGBAu8n 8x8 m4 Mipmaps texture\n" } },
			{ [&] { return texture.check_get(Slice(Pelk::Mipmap(1)), image, one); }, {} },
			{ [&] { return texture.check_get(Slice(Pelk::Mipmap(7)), image, one); }, {
				"Texture::check(): invalid mipmaps 7-1 for texture with 4 mipmaps\n",
				"Texture::get(): can't get 2D RGBAu8n 4x4 image from 2D RGBAu8n 8x8 m4 Mipmaps texture\n" } },
			{ [&] { return multisample.check_get(one, image, one); }, { "Texture::get(): can't get multisample texture\n" } },
			{ [&] { return texture.check_copy(Origin(4, 4), one, &source, Region(0, 0, 4, 4), one); }, {} },
			{ [&] { return texture.check_copy(Origin(6, 0), one, &source, Region(0, 0, 4, 4), one); }, {
				"Texture::check(): invalid region 6x0 4x4 for 8x8 texture\n",
				"Texture::copy(): can't copy 2D RGBAu8n 4x4 Source texture into 2D RGBAu8n 8x8 m4 Mipmaps\n" } },
			{ [&] { return block.check_copy(Origin(0, 0), one, &source, Region(0, 0, 4, 4), one); }, {
				"Texture::copy(): can't copy 2D RGBAu8n 4x4 Source texture into 2D BC1RGBu8n 16x16\n" } },
			{ [&] { return texture.check_clear(Region(0, 0, 2, 2), Slice(Pelk::Mipmap(2))); }, {} },
			{ [&] { return texture.check_clear(Region(0, 0, 4, 4), Slice(Pelk::Mipmap(2))); }, {
				"Texture::check(): invalid region 0x0 4x4 for 2x2 texture\n",
				"Texture::clear(): can't clear 2D RGBAu8n 8x8 m4 Mipmaps texture\n" } },
		};
		for(size_t i = 0; i < std::size(cases); i++) {
			LogLines log;
			// An empty list of lines means the operation must be accepted.
			EXPECT_EQ(cases[i].check(), cases[i].lines.empty()) << i;
			EXPECT_EQ(log.lines, cases[i].lines) << i;
		}
		// A missing source flag is a fatal error and not a logged refusal, in contrast to the rows
		// above.
		EXPECT_CHECK_DEATH(texture.check_copy(Origin(0, 0), one, &texture, Region(0, 0, 1, 1), one), "Texture::copy\\(\\): texture has not source flag");
	}

	TEST(Texture, SparseBind) {
		TestTexture sparse, volume, plain;
		ASSERT_TRUE(sparse.create2D(Pelk::FormatRGBAu8, 512, 256, Texture::FlagSparse));
		ASSERT_TRUE(volume.create3D(Pelk::FormatRGBAu8, 64, 64, 64, Texture::FlagSparse));
		ASSERT_TRUE(plain.create2D(Pelk::FormatRGBAu8, 512, 256, Texture::FlagNone));
		EXPECT_EQ(sparse.getTileSize().width, 128u);
		const Slice one;
		struct Case { TestTexture *texture; std::vector<Region> regions; std::vector<Slice> slices; const char *line; };
		// Origins must lie on tile borders, so x = 64 is refused for a tile of 128. A size may be
		// smaller than a tile (64, 100) or span whole tiles (256), but 192 is refused. One region
		// may go with three slices, while three regions don't go with two, and no regions at all
		// is an error. 128x512 has good tile sizes and fails only because the texture is 256 high.
		const Case cases[] = {
			{ &sparse, { Region(0, 0, 64, 64) }, { one }, nullptr },
			{ &sparse, { Region(128, 0, 256, 128), Region(0, 128, 128, 128), Region(0, 0, 128, 100) }, { one }, nullptr },
			{ &sparse, { Region(0, 0, 128, 128) }, { one, one, one }, nullptr },
			{ &plain, { Region(0, 0, 128, 128) }, { one }, "Texture::bind(): can't bind non-sparse texture\n" },
			{ &sparse, { Region(0, 0, 128, 128), Region(), Region() }, { one, one }, "Texture::bind(): invalid number of regions and slices 3 2\n" },
			{ &sparse, {}, { one }, "Texture::bind(): invalid number of regions and slices 0 1\n" },
			{ &sparse, { Region(0, 0, 192, 128) }, { one }, "Texture::bind(): invalid size 192x128 for 128x128 tile\n" },
			{ &sparse, { Region(64, 0, 64, 64) }, { one }, "Texture::bind(): invalid origin 64x0 for 128x128 tile\n" },
			{ &sparse, { Region(0, 0, 128, 512) }, { one }, "Texture::bind(): can't bind 2D RGBAu8 512x256 Sparse texture\n" },
			{ &volume, { Region(Origin(0, 0, 16), Size(32, 32, 32)) }, { one }, "Texture::bind(): invalid origin 0x0x16 for 32x32x32 tile\n" },
			{ &volume, { Region(Origin(0, 0, 0), Size(32, 32, 48)) }, { one }, "Texture::bind(): invalid size 32x32x48 for 32x32x32 tile\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_EQ(c.texture->check_bind(c.regions.data(), (uint32_t)c.regions.size(), c.slices.data(), (uint32_t)c.slices.size()), c.line == nullptr) << (c.line ? c.line : "");
			std::string text = log.text();
			// a bounds refusal logs its bounds line first
			if(c.line) text = text.substr(text.size() - std::min(text.size(), strlen(c.line)));
			EXPECT_EQ(text, (c.line) ? c.line : "");
		}
		// A tile side of 0 must be reported by itself. The same region passed as the first row
		// above, so only the tile size can be the cause.
		sparse.setTileSize(0, 128, 1);
		LogLines log;
		EXPECT_FALSE(sparse.check_bind(cases[0].regions.data(), 1, &one, 1));
		EXPECT_EQ(log.text(), "Texture::bind(): invalid tile size 0x128\n");
	}

	TEST(Texture, CreateShared) {
		TestTexture source, plain, texture;
		ASSERT_TRUE(plain.create2D(Pelk::FormatRGBAu8, 16));
		ASSERT_TRUE(source.create2D(Pelk::FormatRGBAu8, 32, 16, flags(Texture::FlagShared | Texture::FlagSource)));
		LogLines log;
		EXPECT_FALSE(texture.create(nullptr));
		// A texture can only be created from one that was made with the Shared or Interop flag.
		EXPECT_FALSE(texture.create(&plain));
		EXPECT_EQ(log.lines, lines({ "Texture::create(): texture is not created\n", "Texture::create(): texture has no Shared or Interop flag\n" }));
		// The two refusals leave the object usable. The new texture takes format, size and the
		// Source flag from its source, but not Shared.
		ASSERT_TRUE(texture.create(&source));
		EXPECT_STREQ(texture.getDescription().get(), "2D RGBAu8 32x16 Source");
	}

	TEST(Texture, CreateFromImage) {
		Image image, empty, srgb;
		ASSERT_TRUE(image.create2D(Pelk::FormatRGBAu8n, 64, 16));
		struct Case { const Image *image; uint32_t flags; const char *line; };
		// The last rows refuse flags that an upload from an image can't serve. A refused texture
		// must not keep the flags it was asked for, which the loop checks.
		const Case cases[] = {
			{ &empty, 0, "Texture::create(): image is not allocated\n" },
			{ &image, Texture::FlagRead | Texture::FlagWrite, "Texture::create(): can't create texture with Read Write flags\n" },
			// the texture has no type yet: the name and the flags only
			{ &image, Texture::FlagSparse, "Texture::create(): can't create  Sparse texture from image\n" },
			{ &image, Texture::FlagShared | Texture::FlagSource, "Texture::create(): can't create  Source Shared texture from image\n" },
			{ &image, Texture::FlagMultisample2, "Texture::create(): can't create Multisample texture from image\n" },
		};
		for(const Case &c : cases) {
			TestTexture texture;
			LogLines log;
			EXPECT_FALSE(texture.create(*c.image, flags(c.flags)));
			EXPECT_EQ(log.text(), c.line);
			EXPECT_EQ(texture.getFlags(), Texture::FlagNone);
		}
		{
			// too few levels: the chain is made, with a Warning
			TestTexture texture;
			// The log is opened at Warning level here because the message about the generated
			// chain is a warning, not an error.
			LogLines log(Pelk::Log::Warning);
			// The image has a single level of 64x16, so the other six are made and all 7 count as
			// uploaded. The SRGB flag turns the image's RGBAu8n into the texture format RGBAu8ns.
			ASSERT_TRUE(texture.create(image, flags(Texture::FlagMipmaps | Texture::FlagFormatSRGB)));
			EXPECT_EQ(log.lines, lines({ "Texture::create(): create mipmaps\n" }));
			EXPECT_EQ(texture.getMipmaps(), 7u);
			EXPECT_EQ(texture.getUploadedMipmaps(), 7u);
			EXPECT_EQ(texture.getFormat(), Pelk::FormatRGBAu8ns);
		}
		{
			// an image with its chain is uploaded as it is
			Image mipmapped = image.getMipmapped(Image::FilterBox);
			ASSERT_EQ(mipmapped.getMipmaps(), 7u);
			TestTexture texture;
			LogLines log(Pelk::Log::Warning);
			// With 7 levels already in the image nothing has to be generated, so there is no
			// warning.
			ASSERT_TRUE(texture.create(mipmapped, Texture::FlagMipmaps));
			EXPECT_TRUE(log.lines.empty());
			// The flag decides and not the image: without it the texture gets one level although
			// the image has 7.
			ASSERT_TRUE(texture.create(mipmapped, Texture::FlagNone));
			EXPECT_EQ(texture.getMipmaps(), 1u);
		}
		Image cube, volume;
		ASSERT_TRUE(cube.createCube(Pelk::FormatRGBAf16, 8, 3, Image::FlagNone));
		ASSERT_TRUE(volume.create3D(Pelk::FormatRf32, 4, 4, 8));
		TestTexture texture;
		LogLines log(Pelk::Log::Warning);
		// Type, faces and layers follow from the image: 3 cube layers keep their 6 faces each.
		ASSERT_TRUE(texture.create(cube, Texture::FlagNone));
		EXPECT_STREQ(texture.getDescription().get(), "Cube RGBAf16 8x8 l3");
		EXPECT_EQ(texture.getFaces(), 6u);
		// The depth of 8 is the largest side, so the chain is 8, 4, 2, 1 and has 4 levels.
		ASSERT_TRUE(texture.create(volume, Texture::FlagMipmaps));
		EXPECT_STREQ(texture.getDescription().get(), "3D Rf32 4x4x8 m4 Mipmaps");
	}

	TEST(TextureTable, Slots) {
		WordsTable table;
		// 33 slots are one more than a 32-bit word has bits, so the owner flags need a second
		// word.
		ASSERT_TRUE(table.create(Texture::Type2D, 33));
		EXPECT_EQ(table.getOwnerWords(), 2u);
		EXPECT_STREQ(table.getTypeName(), "2D");
		TestTexture a, b, cube, uncreated;
		ASSERT_TRUE(a.create2D(Pelk::FormatRGBAu8, 16));
		ASSERT_TRUE(b.create2D(Pelk::FormatRGBAu8, 16));
		ASSERT_TRUE(cube.createCube(Pelk::FormatRGBAu8, 16));
		// These textures are locals, so the calls below pass false for ownership: a table that
		// owned them would delete objects it can't delete.
		Texture *run[3] = { &a, nullptr, &b };
		{
			LogLines log;
			// Slots 32 and 33 would be needed, and 33 is one past the end. In the next call
			// 0xffffffff + 2 wraps to 1, which must not count as inside.
			EXPECT_FALSE(table.check_set(32, run, 2, false));
			EXPECT_FALSE(table.check_set(0xffffffffu, run, 2, false));
			EXPECT_FALSE(table.check_set(33, &a, false));
			EXPECT_FALSE(table.check_set(0, &cube, false));
			EXPECT_FALSE(table.check_set(0, &uncreated, false));
			// The second entry is bad, so the run is refused whole: slot 0 must stay empty
			// although the first entry was valid. The 1 in the message is the position within the
			// run.
			Texture *bad[2] = { &a, &uncreated };
			EXPECT_FALSE(table.check_set(0, bad, 2, false));
			EXPECT_EQ(log.lines, lines({
				"TextureTable::set(): can't set 2 textures into 33 table\n",
				"TextureTable::set(): can't set 2 textures into 33 table\n",
				"TextureTable::set(): can't set 33 texture into 33 table\n",
				"TextureTable::set(): can't set Cube texture into 2D table\n",
				"TextureTable::set(): texture is not created\n",
				"TextureTable::set(): 1 texture is not created\n" }));
			EXPECT_EQ(table.get(0), nullptr);
		}
		// Slots 30 to 32 end exactly at the table's end, and the null in the middle is accepted as
		// an empty slot. The two textures of 16 x 16 x 4 = 1024 bytes give the 2048.
		ASSERT_TRUE(table.check_set(30, run, 3, false));
		EXPECT_EQ(table.getMemory(), 2048u);
		// a null in a single set empties the slot too
		ASSERT_TRUE(table.check_set(30, nullptr, false));
		EXPECT_EQ(table.get(30), nullptr);
		EXPECT_EQ(table.getMemory(), 1024u);
		TestTextureTable uncreated_table;
		EXPECT_CHECK_DEATH(uncreated_table.check_set(0, &a, false), "TextureTable::set\\(\\): table is not created");
		EXPECT_CHECK_DEATH(uncreated_table.create(Texture::TypeUnknown, 4), "TextureTable::create\\(\\): invalid texture type");
	}

	TEST(TextureTable, Owners) {
		int deleted = 0;
		TestTextureTable table;
		ASSERT_TRUE(table.create(Texture::Type2D, 4));
		// Allocated with new because the table takes ownership and deletes them itself.
		Texture *first = new CountedTexture(&deleted), *second = new CountedTexture(&deleted);
		ASSERT_TRUE(table.check_set(1, first, true));
		// Setting the texture a slot already owns must not delete it, or the slot would be left
		// pointing at a dead object.
		ASSERT_TRUE(table.check_set(1, first, true));
		EXPECT_EQ(deleted, 0);
		ASSERT_TRUE(table.check_set(1, second, true));
		EXPECT_EQ(deleted, 1);
		// One owned texture in two slots would be deleted twice later, so the run is refused. It
		// stays alive and in slot 1, which the next step depends on.
		Texture *twice[2] = { second, second };
		LogLines log;
		EXPECT_FALSE(table.check_set(0, twice, 2, true));
		EXPECT_EQ(log.text(), "TextureTable::set(): can't set 2 textures into 4 table\n");
		// moved within a run: kept
		Texture *moved[2] = { second, nullptr };
		// Slot 1 gives up the texture in the same call that puts it into slot 0. Deleting whatever
		// slot 1 held, without looking at the new run, would destroy the texture just stored.
		ASSERT_TRUE(table.check_set(0, moved, 2, true));
		EXPECT_EQ(deleted, 1);
		EXPECT_EQ(table.get(0), second);
		EXPECT_EQ(table.get(1), nullptr);
		// Clearing deletes the texture still owned, bringing the count to 2: one deletion for each
		// object made above.
		table.clear();
		EXPECT_EQ(deleted, 2);
		EXPECT_EQ(table.getType(), Texture::TypeUnknown);
	}

} // namespace
