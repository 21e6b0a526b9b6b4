// The widest image a block coder takes, 65535 x 4: the partial last block
// column decodes as that block alone, and encodes to the block its pixels
// give alone, so no row or column offset runs past the image.
#pragma once

#include <cstring>

#include <gtest/gtest.h>

#include <core/PelkAsync.h>
#include <foundation/PelkImageCoder.h>

namespace NorvaneTest {

	inline void checkWidestImage(Pelk::ImageCoder &coder, Pelk::Format block_format, Pelk::Format pixel_format) {
		using namespace Pelk;
		SCOPED_TRACE(getFormatName(block_format));
		constexpr uint32_t Width = 65535;
		Image blocks;
		ASSERT_TRUE(blocks.create2D(block_format, Width, 4));
		uint32_t state = (uint32_t)block_format;
		for(size_t i = 0; i < blocks.getDataSize(); i++) {
			state = state * 1664525u + 1013904223u;
			blocks.getData()[i] = (uint8_t)(state >> 24);
		}
		size_t block_size = blocks.getDataSize() / ((Width + 3) / 4);
		Image last;
		ASSERT_TRUE(last.create2D(block_format, 3, 4));
		memcpy(last.getData(), blocks.getData() + blocks.getDataSize() - block_size, block_size);

		Image pixels = coder.decode(pixel_format, blocks, Image::FlagNone, nullptr);
		Image last_pixels = coder.decode(pixel_format, last, Image::FlagNone, nullptr);
		ASSERT_TRUE(pixels.isAllocated());
		ASSERT_TRUE(last_pixels.isAllocated());
		ASSERT_EQ(pixels.getWidth(), Width);
		ASSERT_EQ(pixels.getHeight(), 4u);
		size_t stride = pixels.getStride(0), pixel = stride / Width;
		for(uint32_t y = 0; y < 4; y++) {
			EXPECT_EQ(memcmp(pixels.getData() + stride * y + pixel * (Width - 3), last_pixels.getData() + last_pixels.getStride(0) * y, pixel * 3), 0) << "row " << y;
		}

		// zeros but for the last three columns, which hold the last block's pixels
		Image src, zeros;
		ASSERT_TRUE(src.create2D(pixel_format, Width, 4));
		ASSERT_TRUE(zeros.create2D(pixel_format, 4, 4));
		memset(src.getData(), 0, src.getDataSize());
		memset(zeros.getData(), 0, zeros.getDataSize());
		for(uint32_t y = 0; y < 4; y++) memcpy(src.getData() + stride * y + pixel * (Width - 3), last_pixels.getData() + last_pixels.getStride(0) * y, pixel * 3);
		Async pool;
		ASSERT_TRUE(pool.init(4, 1024 * 1024));
		Image encoded = coder.encode(block_format, src, Image::FlagFast, &pool);
		Image alone = coder.encode(block_format, last_pixels, Image::FlagFast, &pool);
		Image zero = coder.encode(block_format, zeros, Image::FlagFast, &pool);
		ASSERT_EQ(encoded.getDataSize(), blocks.getDataSize());
		ASSERT_EQ(alone.getDataSize(), block_size);
		EXPECT_EQ(memcmp(encoded.getData() + encoded.getDataSize() - block_size, alone.getData(), block_size), 0);
		EXPECT_EQ(memcmp(encoded.getData(), zero.getData(), block_size), 0);
	}

} // namespace NorvaneTest
