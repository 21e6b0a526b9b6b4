// Vulkan textures on lavapipe: the VkFormat column against the naming rule,
// the image parameters, the layout of every format the driver samples after
// an upload (their read-backs, the volume and cube round trips and the clears
// per format are conformance cases), views, copies of blocks as texels, clears
// of whole levels only, blitted mipmaps, uploads into deep levels, adopted and
// exported images, and the usages and extents refused before the driver.
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKTexture.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../ImageTest.h"
#include "../../platform/vulkan/VKTestContext.h"


namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::VKTest;

	using VKTextureTest = VKTest;

	// the rule of the plain formats: channels, bits, then i SINT, u UINT,
	// in SNORM, un UNORM, uns SRGB, f SFLOAT; three 8- and 16-bit channels are four
	std::string plain_name(const std::string &name) {
		// Channel letters are upper case, so the first lower-case i, u or f ends them. RGBu8n
		// splits into RGB, u, 8 and n, and comes out as VK_FORMAT_R8G8B8A8_UNORM.
		size_t type = name.find_first_of("iuf");
		std::string channels = name.substr(0, type);
		char kind = name[type];
		// A name that ends in its digits, such as Rf32, gives npos here. The length passed to
		// substr below is then huge and gets clamped to the end of the name, so bits is still 32.
		size_t digits = name.find_first_not_of("0123456789", type + 1);
		std::string bits = name.substr(type + 1, digits - type - 1);
		// substr() throws when it starts past the end, so npos has to be caught before the suffix
		// is taken.
		std::string suffix = (digits == std::string::npos) ? "" : name.substr(digits);
		// Widening comes before the name is built, so the added A gets its own bit count. RGB with
		// 32 or 64 bits keeps three channels.
		if(channels == "RGB" && (bits == "8" || bits == "16")) channels = "RGBA";
		std::string ret = "VK_FORMAT_";
		for(char c : channels) ret += std::string(1, c) + bits;
		if(kind == 'f') ret += "_SFLOAT";
		else if(suffix == "ns") ret += "_SRGB";
		else if(suffix == "n") ret += (kind == 'i') ? "_SNORM" : "_UNORM";
		else ret += (kind == 'i') ? "_SINT" : "_UINT";
		return ret;
	}

	// Reads the format table from the source tree and holds it against the code. Column 0 is the
	// format value, column 1 its name and column 3 the VkFormat name without its prefix test, so a
	// cell must match the built string in full. If the file can't be opened the loop never runs,
	// and the row count at the end fails.
	TEST(VKTextureFormats, ColumnFollowsTheNamingRule) {
		std::ifstream file(NorvaneTest::sourcePath("Pelk/source/foundation/PelkFormat.tsv"));
		std::string line;
		uint32_t rows = 0;
		while(std::getline(file, line)) {
			if(line.empty() || line[0] == '#') continue;
			std::vector<std::string> cells;
			std::stringstream stream(line);
			std::string cell;
			while(std::getline(stream, cell, '\t')) cells.push_back(cell);
			// The cells are indexed up to 3 below, and an assertion ends the test before a short
			// row could be read out of bounds.
			ASSERT_GE(cells.size(), 4u);
			uint32_t value = (uint32_t)std::stoul(cells[0]);
			// Counted before the rows without a VkFormat are skipped, because the total is
			// compared with NumFormats, which takes in value 0 as well.
			rows++;
			// These two values are the ones that must have no VkFormat: the table holds a dash and
			// the lookup returns VK_FORMAT_UNDEFINED. Any other row must map to something.
			if(value == 0 || value == FormatRGBf21) {
				EXPECT_EQ(cells[3], "-") << cells[1];
				EXPECT_EQ(VKTexture::getPixelFormat((Format)value), VK_FORMAT_UNDEFINED);
				continue;
			}
			EXPECT_NE(VKTexture::getPixelFormat((Format)value), VK_FORMAT_UNDEFINED) << cells[1];
			// The naming rule is applied to values 1 to 64 without the two BGRA formats. Rows
			// outside that range have packed, block or depth names that plain_name() can't build,
			// so for them a defined VkFormat is enough here.
			if(value >= 1 && value <= 64 && value != FormatBGRAu8n && value != FormatBGRAu8ns) {
				EXPECT_EQ(cells[3], plain_name(cells[1])) << cells[1];
			}
		}
		// A row dropped from the table or added without its enumerator shows up as a wrong count,
		// even when each remaining row is correct.
		EXPECT_EQ(rows, (uint32_t)NumFormats);
	}

	// Pins three lookups that have to agree on widening: the texture's VkFormat, the buffer's
	// VkFormat and the format an image must have to match the texture's memory.
	TEST(VKTextureFormats, Tables) {
		struct Case {
			Format format;
			VkFormat texture;
			VkFormat buffer;
			Format image;
		};
		// RGBu8n becomes four channels in all three columns, while RGBf32 and RGBu64 stay at
		// three. The packed, block and depth rows have a texture format but no buffer format, and
		// RGBf21 has neither and maps to FormatUnknown.
		const Case cases[] = {
			{ FormatRGBu8n, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, FormatRGBAu8n },
			{ FormatRGBu8ns, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_SRGB, FormatRGBAu8ns },
			{ FormatRGBi16, VK_FORMAT_R16G16B16A16_SINT, VK_FORMAT_R16G16B16A16_SINT, FormatRGBAi16 },
			{ FormatRGBf16, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, FormatRGBAf16 },
			{ FormatRGBf32, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, FormatRGBf32 },
			{ FormatRGBu64, VK_FORMAT_R64G64B64_UINT, VK_FORMAT_R64G64B64_UINT, FormatRGBu64 },
			{ FormatBGRAu8ns, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_SRGB, FormatBGRAu8ns },
			{ FormatRGBAu4n, VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_UNDEFINED, FormatRGBAu4n },
			{ FormatRGBu10Au2, VK_FORMAT_A2B10G10R10_UINT_PACK32, VK_FORMAT_UNDEFINED, FormatRGBu10Au2 },
			{ FormatRGf11Bf10, VK_FORMAT_B10G11R11_UFLOAT_PACK32, VK_FORMAT_UNDEFINED, FormatRGf11Bf10 },
			{ FormatRGBf21, VK_FORMAT_UNDEFINED, VK_FORMAT_UNDEFINED, FormatUnknown },
			{ FormatBC4Ri8n, VK_FORMAT_BC4_SNORM_BLOCK, VK_FORMAT_UNDEFINED, FormatBC4Ri8n },
			{ FormatBC6RGBf16u, VK_FORMAT_BC6H_UFLOAT_BLOCK, VK_FORMAT_UNDEFINED, FormatBC6RGBf16u },
			{ FormatEACRGi8n, VK_FORMAT_EAC_R11G11_SNORM_BLOCK, VK_FORMAT_UNDEFINED, FormatEACRGi8n },
			{ FormatETC2RGBu8Au1ns, VK_FORMAT_ETC2_R8G8B8A1_SRGB_BLOCK, VK_FORMAT_UNDEFINED, FormatETC2RGBu8Au1ns },
			{ FormatASTC86RGBAf16, VK_FORMAT_ASTC_8x6_SFLOAT_BLOCK, VK_FORMAT_UNDEFINED, FormatASTC86RGBAf16 },
			{ FormatDu24, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_UNDEFINED, FormatDu24 },
			{ FormatDf32Su8, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_UNDEFINED, FormatDf32Su8 },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(getFormatName(c.format));
			EXPECT_EQ(VKTexture::getPixelFormat(c.format), c.texture);
			EXPECT_EQ(VKBuffer::getBufferFormat(c.format), c.buffer);
			EXPECT_EQ(VKTexture::getImageFormat(c.format), c.image);
		}
	}

	// Creates one texture per row and compares the values derived from its type, format and flags
	// with what Vulkan should be given.
	TEST_F(VKTextureTest, ImageParameters) {
		struct Case {
			Texture::Type type;
			Format format;
			Texture::Flags flags;
			VkImageUsageFlags usage;
			VkImageCreateFlags create;
			VkImageLayout layout;
		};
		// Each row carries these two bits, since a texture can be uploaded to and sampled whatever
		// its flags are.
		const VkImageUsageFlags dst = VK_IMAGE_USAGE_TRANSFER_DST_BIT, sampled = VK_IMAGE_USAGE_SAMPLED_BIT;
		// FlagMipmaps adds the transfer source bit without FlagSource, because a blit reads the
		// level above from the same image. The flags also choose the layout: storage use needs
		// GENERAL, and a target row expects TRANSFER_DST_OPTIMAL.
		const Case cases[] = {
			{ Texture::Type2D, FormatRGBAu8n, Texture::FlagNone, dst | sampled, 0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL },
			{ Texture::Type2D, FormatRGBAu8n, Texture::FlagTarget, dst | sampled | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL },
			{ Texture::Type2D, FormatDf32, Texture::FlagTarget, dst | sampled | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL },
			{ Texture::Type2D, FormatRf32, Texture::FlagSurface, dst | sampled | VK_IMAGE_USAGE_STORAGE_BIT, 0, VK_IMAGE_LAYOUT_GENERAL },
			{ Texture::Type2D, FormatRGBAu8n, (Texture::Flags)(Texture::FlagSource | Texture::FlagMutable), dst | sampled | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL },
			{ Texture::TypeCube, FormatRGBAf16, Texture::FlagMipmaps, dst | sampled | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL },
			// the source of a resolve
			{ Texture::Type2D, FormatRGBAu8n, (Texture::Flags)(Texture::FlagTarget | Texture::FlagMultisample4), dst | sampled | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(getFormatName(c.format));
			VKTexture texture(0);
			ASSERT_TRUE(texture.create(c.type, c.format, Size(16, 16, 1), 1, c.flags));
			EXPECT_EQ(texture.get_usage_flags(), c.usage);
			EXPECT_EQ(texture.get_create_flags(), c.create);
			// This is the layout the flags ask for, not the one the image is in. No commands have
			// been recorded for the new image, so the tracked layout below is still UNDEFINED.
			EXPECT_EQ(texture.getTextureLayoutFlags(c.flags), c.layout);
			EXPECT_EQ(texture.get_image_tiling(c.flags), VK_IMAGE_TILING_OPTIMAL);
			EXPECT_EQ(texture.getTextureLayout(), VK_IMAGE_LAYOUT_UNDEFINED);
			EXPECT_NE(texture.getTextureView(), VK_NULL_HANDLE);
		}
		VKTexture texture(0);
		// The tiling follows from the flags passed in, so it can be asked of a texture that has
		// not been created yet.
		for(Texture::Flags flags : { Texture::FlagRead, Texture::FlagWrite, Texture::FlagShared }) EXPECT_EQ(texture.get_image_tiling(flags), VK_IMAGE_TILING_LINEAR);
		ASSERT_TRUE(texture.create(Texture::Type2D, FormatDu24Su8, Size(8, 8, 1), 1, Texture::FlagNone));
		// A combined format must name both aspects, or barriers and views would leave the stencil
		// part out.
		EXPECT_EQ(texture.get_aspect_mask(), (VkImageAspectFlags)(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
		ASSERT_TRUE(texture.createCube(FormatRGBAu8n, 8, 3, Texture::FlagNone));
		// Cube faces are flattened into array layers. Face 2 of layer 1 starts at 1 * 6 + 2 = 8,
		// and 3 faces of 2 layers count 3 * 2 = 6.
		VkImageSubresourceRange range = texture.getSubresource(Slice(2, 3, 1, 2, 0, 1));
		EXPECT_EQ(range.baseArrayLayer, 8u);
		EXPECT_EQ(range.layerCount, 6u);
	}

	// the round trips of every format run in the conformance suite
	// (ConformanceResourcesTest.EverySampledFormatRoundTrips)
	TEST_F(VKTextureTest, SampledFormatsTakeTheReadLayout) {
		uint32_t tested = 0;
		// Starts at 1 because value 0 has no VkFormat.
		for(uint32_t i = 1; i < NumFormats; i++) {
			Format format = (Format)i;
			if(isStencilFormat(format) || format == FormatDu24) continue;
			// A format the device can't sample is skipped and not failed, so the count after the
			// loop is what proves that the loop did some work.
			if(!VKTexture::check(0, format, Texture::FlagNone)) continue;
			SCOPED_TRACE(getFormatName(format));
			// Neither side is a multiple of 4, so 4x4 block formats end in partial blocks: 19 x 13
			// texels take 5 x 4 blocks. An upload that rounded down would lose the last column and
			// row.
			Image image(Image::Type2D, format, Size(19, 13, 1));
			ASSERT_TRUE(image.isAllocated());
			ImageTest::fill(image, i);
			VKTexture texture(0);
			// Opened right before the upload, so the empty text expected below speaks for this
			// format alone.
			LogLines log(Log::Warning);
			ASSERT_TRUE(texture.create(context, image, Texture::FlagSource));
			// The upload leaves the texture ready for sampling even though FlagSource is set; a
			// later read-back has to move it to a transfer layout itself.
			EXPECT_EQ(texture.getTextureLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			EXPECT_EQ(log.text(), "");
			// every upload shares one frame: the staging offsets after a 12-byte
			// texel format stay multiples of each format's texel
			texture.clear(context);
			tested++;
		}
		// Without this floor the test would pass if check() refused every format.
		EXPECT_GT(tested, 60u);
		// lavapipe has no ETC2 or ASTC
		for(Format format : { FormatETC2RGBu8n, FormatASTC44RGBAu8n, FormatRGBf21, FormatUnknown }) EXPECT_FALSE(VKTexture::check(0, format, Texture::FlagNone)) << getFormatName(format);
		EXPECT_TRUE(VKTexture::check(0, FormatRGBAu8n, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSurface)));
	}

	// Uploads three-channel data into a four-channel image and reads it back. A row of 7 texels is
	// 21 bytes of channel data on one side and 28 on the other, so both directions must convert
	// texel by texel and can't copy rows.
	TEST_F(VKTextureTest, ThreeChannelImagesConvert) {
		Image image(Image::Type2D, FormatRGBu8n, Size(7, 5, 1));
		ImageTest::fill(image, 5);
		VKTexture texture(0);
		ASSERT_TRUE(texture.create(context, image, Texture::FlagSource));
		// The texture goes on reporting the format it was asked for; the widening shows only in
		// the VkFormat.
		EXPECT_EQ(texture.getFormat(), FormatRGBu8n);
		EXPECT_EQ(texture.getPixelFormat(), VK_FORMAT_R8G8B8A8_UNORM);
		// read back into a three-channel image: the channels stay in place
		Image back(Image::Type2D, FormatRGBu8n, Size(7, 5, 1));
		ASSERT_TRUE(texture.get(context, Slice(), back, Slice()));
		EXPECT_TRUE(ImageTest::sameImages(image, back));
	}

	// Makes views of single faces, whole cubes, cube arrays, layer arrays, single layers and a
	// volume, which each need a different or differently sized view type.
	TEST_F(VKTextureTest, ViewTypes) {
		VKTexture cube(0), cubes(0), array(0), volume(0);
		ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 8, Texture::FlagNone));
		ASSERT_TRUE(cubes.createCube(FormatRGBAu8n, 8, 2, Texture::FlagNone));
		// FlagMutable is there for the last row, which views the UNORM image as RGBAu8. Vulkan
		// allows a view in another format only on an image created with the mutable bit.
		ASSERT_TRUE(array.create2D(FormatRGBAu8n, 8, 8, 3, Texture::FlagMutable));
		ASSERT_TRUE(volume.create3D(FormatRGBAu8n, 8, Texture::FlagNone));
		// the validation layer checks each view against its image
		struct Case {
			const VKTexture *texture;
			Slice slice;
			Format format;
		};
		const Case cases[] = {
			{ &cube, Slice(3, 1, 0, 1, 0, 1), FormatUnknown },
			{ &cube, Slice(0, 6, 0, 1, 0, 1), FormatUnknown },
			{ &cubes, Slice(0, 6, 0, 2, 0, 1), FormatUnknown },
			{ &cubes, Slice(0, 6, 1, 1, 0, 1), FormatUnknown },
			{ &array, Slice(0, 1, 0, 3, 0, 1), FormatUnknown },
			{ &array, Slice(0, 1, 2, 1, 0, 1), FormatUnknown },
			{ &volume, Slice(), FormatUnknown },
			{ &array, Slice(0, 1, 0, 3, 0, 1), FormatRGBAu8 },
		};
		for(const Case &c : cases) {
			// The caller owns the view it gets, so each one is handed to the context for release
			// and not destroyed directly.
			VkImageView view = c.texture->getTextureView(c.slice, c.format);
			EXPECT_NE(view, VK_NULL_HANDLE);
			context->releaseImageView(view);
		}
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKTextureTest, BlocksCopiedFromTexels) {
		// a 16x16 BC1 texture's sixteen blocks written as RG32UI texels
		Image texels(Image::Type2D, FormatRGu32, Size(4, 4, 1));
		// A BC1 block and an RG32UI texel are both 8 bytes, which is what lets Vulkan copy between
		// them: 4 x 4 texels and 16 blocks are 128 bytes each.
		ImageTest::fill(texels, 6);
		VKTexture source(0), blocks(0);
		ASSERT_TRUE(source.create(context, texels, Texture::FlagSource));
		ASSERT_TRUE(blocks.create2D(FormatBC1RGBAu8n, 16, Texture::FlagSource));
		// The region is counted in source texels. Its 4 x 4 texels fill 4 x 4 blocks, which is the
		// whole 16 x 16 destination.
		ASSERT_TRUE(blocks.copy(context, Origin(), Slice(), &source, Region(4, 4, 1), Slice()));
		Image back(Image::Type2D, FormatBC1RGBAu8n, Size(16, 16, 1));
		ASSERT_TRUE(blocks.get(context, Slice(), back, Slice()));
		// The sizes must agree first, since memcmp() below reads the texel count of bytes from
		// both images.
		ASSERT_EQ(back.getDataSize(), texels.getDataSize());
		EXPECT_EQ(memcmp(back.getData(), texels.getData(), texels.getDataSize()), 0);
	}

	TEST_F(VKTextureTest, CopyBetweenTextures) {
		Image image(Image::Type2D, FormatRGBAu8n, Size(32, 32, 1));
		ImageTest::fill(image, 7);
		VKTexture source(0), dest(0);
		ASSERT_TRUE(source.create(context, image, Texture::FlagSource));
		ASSERT_TRUE(dest.create2D(FormatRGBAu8n, 32, Texture::FlagSource));
		const uint8_t zero[4] = {};
		// Gives the texels outside the copied rectangle a known value, so a copy that writes too
		// far is seen too.
		ASSERT_TRUE(dest.clear(context, dest.getRegion(0), Slice(), zero));
		// Copies 10 x 6 texels from (4, 2) to (16, 8), so the rectangle ends before x = 26 and y =
		// 14.
		ASSERT_TRUE(dest.copy(context, Origin(16, 8), Slice(), &source, Region(4, 2, 10, 6), Slice()));
		Image back(Image::Type2D, FormatRGBAu8n, Size(32, 32, 1));
		ASSERT_TRUE(dest.get(context, Slice(), back, Slice()));
		for(uint32_t y = 0; y < 32; y++) {
			for(uint32_t x = 0; x < 32; x++) {
				bool inside = (x >= 16 && x < 26 && y >= 8 && y < 14);
				// Undoes the move by taking off the destination origin and adding the source one:
				// texel (16, 8) is compared with (4, 2), at byte (2 * 32 + 4) * 4 = 272.
				const uint8_t *expected = (inside) ? image.getData() + ((y - 8 + 2) * 32 + (x - 16 + 4)) * 4 : zero;
				ASSERT_EQ(memcmp(back.getData() + (y * 32 + x) * 4, expected, 4), 0) << x << " " << y;
			}
		}
		// inside one texture, twice (the second finds it in the general layout),
		// then sampled by the read-back: no hazard and no barrier the layer refuses
		ASSERT_TRUE(source.copy(context, Origin(20, 20), Slice(), &source, Region(0, 0, 8, 8), Slice()));
		// Copies on the block that the copy before it has just written, so it gives the right
		// texels only if the two run in order. Source and destination don't overlap, which Vulkan
		// requires within one image.
		ASSERT_TRUE(source.copy(context, Origin(0, 24), Slice(), &source, Region(20, 20, 8, 8), Slice()));
		ASSERT_TRUE(source.get(context, Slice(), back, Slice()));
		for(uint32_t y = 0; y < 32; y++) {
			for(uint32_t x = 0; x < 32; x++) {
				// Texels outside both blocks must be unchanged, so they map to themselves. Both
				// blocks trace back to the corner at (0, 0): (22, 21) is compared with (2, 1), and
				// (3, 26) with (3, 2).
				uint32_t from_x = x, from_y = y;
				if(x < 8 && y >= 24) from_y = y - 24;
				else if(x >= 20 && x < 28 && y >= 20 && y < 28) from_x = x - 20, from_y = y - 20;
				ASSERT_EQ(memcmp(back.getData() + (y * 32 + x) * 4, image.getData() + (from_y * 32 + from_x) * 4, 4), 0) << x << " " << y;
			}
		}
		LogLines log;
		VKTexture other(0);
		ASSERT_TRUE(other.create2D(FormatRGBAu16, 32, Texture::FlagSource));
		// RGBAu16 has 8-byte texels against 4 bytes in the destination, and a Vulkan image copy
		// needs equal texel sizes.
		EXPECT_FALSE(dest.copy(context, Origin(), Slice(), &other, Region(4, 4, 1), Slice()));
		EXPECT_EQ(log.lines.back(), "VKTexture::copy(): can't copy texture\n");
	}

	// the clears of each format class run in the conformance suite (ConformanceResourcesTest.Clears)
	TEST_F(VKTextureTest, ClearsWholeLevelsOnly) {
		VKTexture texture(0);
		ASSERT_TRUE(texture.create2D(FormatRGBAu8n, 8, Texture::FlagNone));
		LogLines log;
		const uint8_t value[4] = {};
		// Vulkan's image clears take subresource ranges and no rectangle, so a quarter of the 8 x
		// 8 level can't be cleared that way and is refused with a log line.
		EXPECT_FALSE(texture.clear(context, Region(0, 0, 4, 4), Slice(), value));
		EXPECT_EQ(log.text(), "VKTexture::clear(): can't clear " + std::string(texture.getDescription().get()) + " texture region\n");
	}

	TEST_F(VKTextureTest, MipmapsMatchTheImageFilter) {
#if defined(__SANITIZE_ADDRESS__)
		// Mesa 22 compiles blits on its queue thread and keeps blocks there
		// that no DriverBlocks covers; the release passes run this test
		if(strncmp(adapter->getDriver().driverInfo, "Mesa 22", 7) == 0) GTEST_SKIP() << "the driver's blits leak under the leak check";
#endif
		Image image(Image::Type2D, FormatRGBAu8n, Size(64, 64, 1));
		ImageTest::fill(image, 8);
		// Halving 64 down to 1 makes seven levels: 64, 32, 16, 8, 4, 2 and 1.
		Image expected = image.getMipmapped(Image::FilterBox);
		ASSERT_EQ(expected.getMipmaps(), 7u);
		VKTexture texture(0);
		ASSERT_TRUE(texture.create2D(FormatRGBAu8n, 64, (Texture::Flags)(Texture::FlagMipmaps | Texture::FlagSource)));
		ASSERT_EQ(texture.getMipmaps(), 7u);
		// Uploads the top level alone; the six below it have to come from createMipmaps().
		ASSERT_TRUE(texture.set(context, Origin(), Slice(), image, Slice()));
		ASSERT_TRUE(texture.createMipmaps(context, texture.getSlice()));
		// The texture is left in a transfer layout and not in the one for sampling, so whatever
		// uses it next has to change the layout first.
		EXPECT_EQ(texture.getTextureLayout(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		// Copied to get an image with the same seven levels. Its texels are overwritten by the
		// read-back, and expected keeps the filtered ones.
		Image back = expected;
		ASSERT_TRUE(texture.get(context, texture.getSlice(), back, back.getSlice()));
		// level 1 against the image's box filter; each further level against
		// the 2x2 average of the level the GPU made before it
		uint32_t worst = 0;
		const uint8_t *a = expected.getData(Slice(0, 1, 0, 1, 1, 1)), *b = back.getData(Slice(0, 1, 0, 1, 1, 1));
		for(size_t i = 0; i < expected.getMipmapSize(1); i++) worst = std::max<uint32_t>(worst, (uint32_t)std::abs(a[i] - b[i]));
		// Comparing each level with the one really above it keeps rounding from adding up over the
		// levels, which would need a wider tolerance.
		for(uint32_t m = 2; m < 7; m++) {
			const uint8_t *upper = back.getData(Slice(0, 1, 0, 1, m - 1, 1)), *lower = back.getData(Slice(0, 1, 0, 1, m, 1));
			uint32_t size = 64 >> m;
			for(uint32_t y = 0; y < size; y++) {
				for(uint32_t x = 0; x < size; x++) {
					for(uint32_t c = 0; c < 4; c++) {
						// The upper level is twice as wide, so its row stride is size * 2 texels:
						// 32 for the 16 x 16 level 2.
						auto at = [&](uint32_t u, uint32_t v) { return (int32_t)upper[((v * size * 2) + u) * 4 + c]; };
						float average = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0f;
						// Averages of four bytes fall on quarters, and adding 0.49 before rounding
						// takes a fraction up to the next whole step. A difference of 0 stays 0,
						// 0.25 to 1.0 counts as 1, and 1.25 counts as 2 and fails the limit below.
						worst = std::max<uint32_t>(worst, (uint32_t)std::lround(std::fabs(average - lower[(y * size + x) * 4 + c]) + 0.49f));
					}
				}
			}
		}
		EXPECT_LE(worst, 1u) << worst;
		// one level: nothing to blit; without FlagMipmaps: refused
		EXPECT_TRUE(texture.createMipmaps(context, Slice(0, 1, 0, 1, 3, 1)));
		VKTexture plain(0);
		ASSERT_TRUE(plain.create2D(FormatRGBAu8n, 64, Texture::FlagNone));
		LogLines log;
		// Fails on the missing flag and must log exactly one line, whose text is not compared.
		EXPECT_FALSE(plain.createMipmaps(context, plain.getSlice()));
		EXPECT_EQ(log.lines.size(), 1u);
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKTextureTest, UploadIntoDeepLevels) {
		// two levels into level 2 at (8, 8): level 3 lands at (4, 4)
		VKTexture texture(0);
		ASSERT_TRUE(texture.create2D(FormatRGBAu8n, 64, (Texture::Flags)(Texture::FlagMipmaps | Texture::FlagSource)));
		const uint8_t zero[4] = {};
		// Clears all levels and not just the two written, so texels around the upload compare
		// against zero.
		for(uint32_t m = 0; m < texture.getMipmaps(); m++) ASSERT_TRUE(texture.clear(context, texture.getRegion(m), texture.getSlice(m), zero));
		Image image(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1), Image::FlagMipmaps);
		ASSERT_EQ(image.getMipmaps(), 4u);
		ImageTest::fill(image, 9);
		// The origin is given in texels of the first level written and halves with each further
		// one. The last slice picks the image's levels 0 and 1, of 8 x 8 and 4 x 4 texels.
		ASSERT_TRUE(texture.set(context, Origin(8, 8), Slice(0, 1, 0, 1, 2, 2), image, Slice(0, 1, 0, 1, 0, 2)));
		Image back(Image::Type2D, FormatRGBAu8n, Size(16, 16, 1), Image::FlagMipmaps);
		// Levels 2 and 3 of a 64-texel texture are 16 and 8 wide, the same as the first two levels
		// of this image.
		ASSERT_TRUE(texture.get(context, Slice(0, 1, 0, 1, 2, 2), back, Slice(0, 1, 0, 1, 0, 2)));
		struct Level {
			uint32_t level, size, origin, width;
		};
		for(const Level &l : { Level { 0, 16, 8, 8 }, Level { 1, 8, 4, 4 } }) {
			const uint8_t *data = back.getData(Slice(0, 1, 0, 1, l.level, 1));
			const uint8_t *src = image.getData(Slice(0, 1, 0, 1, l.level, 1));
			for(uint32_t y = 0; y < l.size; y++) {
				for(uint32_t x = 0; x < l.size; x++) {
					// No upper bound is needed because the block reaches the far edge in both
					// levels: 8 + 8 = 16 and 4 + 4 = 8.
					bool inside = (x >= l.origin && y >= l.origin);
					// The source row stride is the uploaded level's width, not the read-back's. In
					// the second level (5, 6) is compared with source texel (1, 2), at byte (2 * 4
					// + 1) * 4 = 36.
					const uint8_t *expected = (inside) ? src + ((y - l.origin) * l.width + (x - l.origin)) * 4 : zero;
					ASSERT_EQ(memcmp(data + (y * l.size + x) * 4, expected, 4), 0) << l.level << ": " << x << " " << y;
				}
			}
		}
	}

	// Wraps an image made with plain Vulkan calls, to see which format, size and layout a texture
	// reports for something it did not create.
	TEST_F(VKTextureTest, AdoptedImage) {
		VkImageCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		info.imageType = VK_IMAGE_TYPE_2D;
		info.format = VK_FORMAT_R8G8B8A8_UNORM;
		info.extent = { 4, 4, 1 };
		info.mipLevels = 1;
		info.arrayLayers = 1;
		info.samples = VK_SAMPLE_COUNT_1_BIT;
		info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
		VkImage image = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateImage(adapter->getDevice(), &info, nullptr, &image), VK_SUCCESS);
		VkMemoryRequirements requirements;
		vkGetImageMemoryRequirements(adapter->getDevice(), image, &requirements);
		VK::MemoryPtr memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		// Memory has to be bound before a view can be made, and create() below makes one. The
		// block may start inside a larger allocation, so its offset is passed along.
		ASSERT_EQ(vkBindImageMemory(adapter->getDevice(), image, memory.memory, memory.offset), VK_SUCCESS);
		struct Case {
			Format given;
			Format expected;
		};
		// the caller's format when it is the image's, else the first that shares it
		for(const Case &c : { Case { FormatUnknown, FormatRGBu8n }, Case { FormatRGBAu8n, FormatRGBAu8n }, Case { FormatRf32, FormatRGBu8n } }) {
			VKTexture texture(0);
			// FlagExtern leaves the image to its creator. The same handle is adopted three times
			// and destroyed once after the loop, so a texture that destroyed it would break the
			// next round.
			ASSERT_TRUE(texture.create(Texture::Type2D, VK_FORMAT_R8G8B8A8_UNORM, image, VK_IMAGE_LAYOUT_GENERAL, Texture::FlagExtern, c.given));
			// RGBu8n and RGBAu8n share this VkFormat and RGBu8n is found first, so it is the
			// result when the given format is unknown or, like Rf32, doesn't match.
			EXPECT_EQ(texture.getFormat(), c.expected);
			// create() is given no extent, so the texture reports 1 x 1 although the image is 4 x
			// 4.
			EXPECT_EQ(texture.getSize().width, 1u);
			EXPECT_EQ(texture.getSize().height, 1u);
			EXPECT_EQ(texture.getTextureLayout(), VK_IMAGE_LAYOUT_GENERAL);
			EXPECT_NE(texture.getTextureView(), VK_NULL_HANDLE);
		}
		vkDestroyImage(adapter->getDevice(), image, nullptr);
		adapter->freeMemory(memory);
		LogLines log;
		VKTexture texture(0);
		EXPECT_FALSE(texture.create(Texture::Type2D, VK_FORMAT_R8G8B8A8_UNORM, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL));
		EXPECT_EQ(log.text(), "VKTexture::create(): texture is null\n");
	}

	TEST_F(VKTextureTest, InteropTexture) {
		if(!adapter->hasExternalMemory()) GTEST_SKIP() << "no external memory";
		VKTexture exported(0), imported(0);
		// Having the extension doesn't promise that this format can be exported, so a failure here
		// skips the test.
		if(!exported.create2D(FormatRGBAu8n, 16, (Texture::Flags)(Texture::FlagInterop | Texture::FlagSource))) GTEST_SKIP() << "no exportable image";
		EXPECT_GE(exported.getInteropFD(), 0);
		ASSERT_TRUE(imported.create(&exported));
		// The import uses the other texture's memory but is not itself exportable.
		EXPECT_FALSE(imported.hasFlag(Texture::FlagInterop));
		Image image(Image::Type2D, FormatRGBAu8n, Size(16, 16, 1));
		ImageTest::fill(image, 10);
		ASSERT_TRUE(exported.set(context, Origin(), Slice(), image, Slice()));
		// The upload goes through one VkImage and the read through another on the same memory. The
		// test finishes the first before recording the second, as it sets up no other
		// synchronisation between them.
		ASSERT_TRUE(context->finish(true, false));
		Image back(Image::Type2D, FormatRGBAu8n, Size(16, 16, 1));
		ASSERT_TRUE(imported.get(context, Slice(), back, Slice()));
		EXPECT_TRUE(ImageTest::sameImages(image, back));
	}

	TEST_F(VKTextureTest, BadInput) {
		VKTexture texture(0), plain(0);
		ASSERT_TRUE(plain.create2D(FormatRGBAu8n, 8, Texture::FlagNone));
		Image image(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1));
		struct Case {
			// Kept as a callable so that each call runs inside the loop, under its own LogLines,
			// and not while the table is being built.
			std::function<bool()> call;
			std::string last;
		};
		const Case cases[] = {
			{ [&] { return texture.create2D(FormatRGBf21, 8); }, "VKTexture::create(): can't create RGBf21 texture\n" },
			{ [&] { return texture.create2D(FormatRGBAu8n, 32768); }, "VKTexture::create(): can't create 2D RGBAu8n 32768x32768 texture\n" },
			{ [&] { return texture.create2D(FormatETC2RGBu8n, 8); }, "VKTexture::create(): can't create 2D ETC2RGBu8n 8x8 texture\n" },
			{ [&] { return texture.create(&plain); }, "VKTexture::create(): can't init texture\n" },
			{ [&] { return texture.create(context, image, Texture::FlagShared); }, "VKTexture::create(): can't init texture\n" },
			{ [&] { Region r(8, 8, 1); Slice s; return plain.bind(context, &r, 1, &s, 1, true); }, "VKTexture::bind(): can't bind texture\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_FALSE(c.call());
			ASSERT_FALSE(log.lines.empty());
			// Compares the last line alone, because a failing call may log a more detailed line
			// before it.
			EXPECT_EQ(log.lines.back(), c.last);
			// The same texture object serves all the create cases, so each failure must leave it
			// uncreated for the next one. In the bind case it is simply untouched.
			EXPECT_FALSE(texture.isCreated());
		}
		// read-backs need the transfer-source usage
		LogLines log;
		Image back(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1));
		EXPECT_FALSE(plain.get(context, Slice(), back, Slice()));
		EXPECT_EQ(log.text(), "VKTexture::get(): can't get non-source texture\n");
	}


	// usages the format lacks and extents past the adapter's limits are refused
	// before the driver, with one line, and leave nothing made (the test main
	// counts what a refusal would leak)
	TEST_F(VKTextureTest, RefusedBeforeTheDriver) {
		const VkPhysicalDeviceLimits &limits = adapter->getLimits();
		// Held as plain integers so that rows can combine them without casts; the cast back to
		// Flags is made at the call.
		const uint32_t target = Texture::FlagTarget, surface = Texture::FlagSurface;
		struct Case {
			Texture::Type type;
			Format format;
			Size size;
			uint32_t layers, flags;
			std::string line;
		};
		// Not const, because the sample count case is added below only on adapters that lack it.
		// The layer count is taken from the adapter's own limit plus one, so that row is out of
		// range on any device.
		std::vector<Case> cases = {
			{ Texture::Type2D, FormatBC1RGBu8n, Size(16, 16, 1), 1, target, "VKTexture::create(): BC1RGBu8n format has no Target use\n" },
			{ Texture::Type2D, FormatRGBAu8ns, Size(16, 16, 1), 1, surface, "VKTexture::create(): RGBAu8ns format has no Surface use\n" },
			{ Texture::Type2D, FormatRGBAu8n, Size(0, 16, 1), 1, 0, "VKTexture::create(): can't create 2D RGBAu8n 0x16 texture\n" },
			{ Texture::Type2D, FormatRGBAu8n, Size(16, 0, 1), 1, target, "VKTexture::create(): can't create 2D RGBAu8n 16x0 Target texture\n" },
			{ Texture::Type3D, FormatRGBAu8n, Size(4, 4, 0), 1, 0, "VKTexture::create(): can't create 3D RGBAu8n 4x4x0 texture\n" },
			{ Texture::Type2D, FormatRGBAu8n, Size(16, 16, 1), 0, 0, "VKTexture::create(): can't create 2D RGBAu8n 16x16 texture\n" },
			{ Texture::Type3D, FormatRGBAf32, Size(4096, 4096, 4096), 1, 0, "VKTexture::create(): can't create 3D RGBAf32 4096x4096x4096 texture\n" },
			{ Texture::Type2D, FormatRGBAu8n, Size(16, 16, 1), limits.maxImageArrayLayers + 1, 0, "VKTexture::create(): can't create 2D RGBAu8n 16x16 l" + std::to_string(limits.maxImageArrayLayers + 1) + " texture\n" },
		};
		// a sample count the adapter lacks for colour targets
		if(!(limits.framebufferColorSampleCounts & VK_SAMPLE_COUNT_8_BIT)) cases.push_back({ Texture::Type2D, FormatRGBAu8n, Size(16, 16, 1), 1, target | Texture::FlagMultisample8, "VKTexture::create(): can't create 2D RGBAu8n 16x16 Target 8x texture\n" });
		for(const Case &c : cases) {
			SCOPED_TRACE(c.line);
			// what the device's queries say of the same format
			if(c.line.find("has no") != std::string::npos) {
				// The query must agree with create(), so a caller who asks first gets the same
				// answer.
				EXPECT_FALSE(VKTexture::check(0, c.format, (Texture::Flags)c.flags));
			}
			VKTexture texture(0);
			LogLines log;
			EXPECT_FALSE(texture.create(c.type, c.format, c.size, c.layers, (Texture::Flags)c.flags));
			// Compares the whole text, so a second line from the driver or the validation layer
			// fails the test as well.
			EXPECT_EQ(log.text(), c.line);
			EXPECT_FALSE(texture.isCreated());
			EXPECT_EQ(texture.getTexture(), (VkImage)VK_NULL_HANDLE);
		}
		// the same usages from an image
		Image image(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1));
		VKTexture texture(0);
		LogLines log;
		// FlagFormatSRGB turns the image's RGBAu8n into RGBAu8ns before the usage is judged, which
		// is why the message names a format the image doesn't have.
		EXPECT_FALSE(texture.create(context, image, (Texture::Flags)(Texture::FlagFormatSRGB | Texture::FlagSurface)));
		EXPECT_EQ(log.text(), "VKTexture::create(): RGBAu8ns format has no Surface use\n");
		EXPECT_FALSE(texture.isCreated());
	}

} // namespace
