// Range checks of buffers, queries, textures and tables against a reference
// predicate in 128 bits, over random offsets, sizes and totals drawn toward
// the edges (0, 1, the total and its neighbours, the top of the type); and
// the mipmap and memory formulas of textures against a transcription run by
// the system's Python.
#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "TestResources.h"

using NorvaneTest::LogLines;
using u128 = unsigned __int128;

namespace {

	/// A buffer of any size without memory.
	struct RangeBuffer : Pelk::Buffer {
		RangeBuffer() : Buffer(Pelk::Maxu32) {}
		Platform getPlatform() const override { return PlatformUnknown; }
		bool isCreated() const override { return created; }
		// No memory follows init(), so totals up to SIZE_MAX can be created, and the flag answers
		// isCreated() in place of a data pointer.
		bool create(Flags flags, size_t size, Pelk::Format format) override {
			created = init(flags, size, format);
			// One byte divides every offset and size, so page alignment can't refuse a random
			// range in check_bind(), and its answer can be compared with the same expected value
			// as check().
			buffer_page_size = 1;
			return created;
		}
		bool create(Buffer*) override { return false; }
		bool created = false;
	};

	/// A texture of any extent without memory.
	struct RangeTexture : Pelk::Texture {
		RangeTexture() : Texture(Pelk::Maxu32) {}
		Platform getPlatform() const override { return PlatformUnknown; }
		bool isCreated() const override { return created; }
		bool create(Type type, Pelk::Format format, const Pelk::Size &size, uint32_t layers, Flags flags) override {
			clear();
			created = init(type, format, size, layers, flags);
			return created;
		}
		bool create(Texture*) override { return false; }
		bool created = false;
	};

	/// Values drawn toward the edges of a total and of the type.
	struct Edges {
		explicit Edges(uint64_t seed) : random(seed) {}

		// Results may lie past total, and unsigned wrap is part of the draw: a total of 0xffffffff
		// plus 1 becomes 0 once a caller casts it to 32 bits. The default case uses top as a mask,
		// so top has to be all ones in its low bits.
		uint64_t near(uint64_t total, uint64_t top) {
			switch(random() % 9) {
				case 0: return 0;
				case 1: return 1;
				case 2: return total;
				case 3: return total - 1;
				case 4: return total + 1;
				case 5: return top;
				case 6: return top - (random() % 256);
				// Draws from 0 to total + 1, so a total of 10 gives 0 to 11. For a total of 2^64 -
				// 2 the divisor wraps to 0, and the plain random value avoids dividing by it.
				case 7: return (total + 2) ? random() % (total + 2) : random();
				default: return random() & top;
			}
		}
		// The base is below 4096, so small totals turn up beside those near top. A drawn 0 becomes
		// 1, as the buffer test also takes a remainder by this value.
		uint64_t total(uint64_t top) {
			uint64_t ret = near(random() % 4096, top);
			return (ret) ? ret : 1;
		}

		std::mt19937_64 random;
	};

	// The sum can't wrap in 128 bits: offset 5 with size 2^64 - 1 fails for a total of 10, where a
	// 64-bit sum would come to 4 and pass. An empty range still needs an offset below total, so
	// 9+0 of 10 is inside and 10+0 is not.
	bool inside(u128 offset, u128 size, u128 total) { return (offset < total && offset + size <= total); }

	TEST(ResourceRanges, Buffers) {
		Edges edges(0x5eed0001);
		RangeBuffer buffer;
		Pelk::Query::Type types[] = { Pelk::Query::TypeTime, Pelk::Query::TypeSamples, Pelk::Query::TypeStatistics };
		NorvaneTest::TestQuery query;
		LogLines log;
		for(uint32_t i = 0; i < 25000; i++) {
			size_t total = edges.total(SIZE_MAX);
			ASSERT_TRUE(buffer.create(Pelk::Buffer::FlagSparse, total, Pelk::FormatUnknown));
			// Size is drawn around the room left after offset, so that ends fall on both sides of
			// total: offset 97 of 100 leaves 3, which makes sizes 2, 3 and 4 likely. The modulo
			// keeps the subtraction from wrapping when offset is past total.
			size_t offset = edges.near(total, SIZE_MAX), size = edges.near(total - (offset % total), SIZE_MAX);
			bool expected = inside(offset, size, total);
			log.lines.clear();
			ASSERT_EQ(buffer.check(offset, size), expected) << offset << " " << size << " " << total;
			ASSERT_EQ(log.lines.size(), expected ? 0u : 1u);
			ASSERT_EQ(buffer.check_bind(&offset, &size, 1), expected) << offset << " " << size << " " << total;
			// the range a query result takes in the buffer
			query.create(types[i % 3]);
			ASSERT_EQ(query.check_copy(&buffer, offset), inside(offset, query.getTypeSize(), total)) << offset << " " << total;
		}
	}

	TEST(ResourceRanges, TexturesAndTables) {
		Edges edges(0x5eed0002);
		RangeTexture texture;
		NorvaneTest::TestBufferTable buffers;
		NorvaneTest::TestTextureTable textures;
		Pelk::Buffer *run_buffers[64] = {};
		Pelk::Texture *run_textures[64] = {};
		LogLines log;
		for(uint32_t i = 0; i < 10000; i++) {
			// 2D regions with 32-bit extents, 3D ones with 16-bit depths
			bool volume = (i % 2) != 0;
			Pelk::Size size((uint32_t)edges.total(Pelk::Maxu32), (uint32_t)edges.total(Pelk::Maxu32), (volume) ? (uint32_t)edges.total(0xffff) : 1);
			ASSERT_TRUE(texture.create((volume) ? Pelk::Texture::Type3D : Pelk::Texture::Type2D, Pelk::FormatRu8, size, 1, Pelk::Texture::FlagNone));
			Pelk::Region region;
			region.x = (uint32_t)edges.near(size.width, Pelk::Maxu32);
			region.width = (uint32_t)edges.near(size.width, Pelk::Maxu32);
			region.y = (uint32_t)edges.near(size.height, Pelk::Maxu32);
			region.height = (uint32_t)edges.near(size.height, Pelk::Maxu32);
			region.z = (uint32_t)edges.near(size.depth, Pelk::Maxu32);
			region.depth = (uint32_t)edges.near(size.depth, Pelk::Maxu32);
			bool expected = inside(region.x, region.width, size.width) && inside(region.y, region.height, size.height) && inside(region.z, region.depth, size.depth);
			log.lines.clear();
			ASSERT_EQ(texture.check(region, 0), expected) << region.x << "+" << region.width << " of " << size.width;
			ASSERT_EQ(log.lines.size(), expected ? 0u : 1u);
			ASSERT_EQ(texture.check(region.getOrigin(), 0), region.x < size.width && region.y < size.height && region.z < size.depth);

			// slices of a layered texture
			uint32_t layers = (uint32_t)edges.total(0xffff);
			ASSERT_TRUE(texture.create2D(Pelk::FormatRu8, 1, 1, layers, Pelk::Texture::FlagNone));
			Pelk::Slice slice;
			slice.layer = (uint32_t)edges.near(layers, Pelk::Maxu32);
			slice.layers = (uint32_t)edges.near(layers, Pelk::Maxu32);
			// A slice of no layers is refused, while an empty region that starts inside the
			// texture passes.
			ASSERT_EQ(texture.check(slice), slice.layers != 0 && inside(slice.layer, slice.layers, layers)) << slice.layer << "+" << slice.layers << " of " << layers;

			// runs of table slots
			uint32_t slots = 1 + (uint32_t)(edges.random() % 64);
			ASSERT_TRUE(buffers.create(slots));
			ASSERT_TRUE(textures.create(Pelk::Texture::Type2D, slots));
			uint32_t index = (uint32_t)edges.near(slots, Pelk::Maxu32), num = (uint32_t)edges.near(slots, Pelk::Maxu32);
			// Unlike inside(), this lets an empty run start at the very end: 64+0 of 64 is
			// accepted. The cast widens the sum, which would wrap to 0 in 32 bits for
			// 0xffffffff+1.
			expected = ((u128)index + num <= slots);
			if(expected) {
				ASSERT_LE(num, 64u);
			}
			// A refused num can be as large as 2^32 - 1 while the arrays hold 64 pointers, so
			// check_set() has to decide on the range before it reads them.
			ASSERT_EQ(buffers.check_set(index, run_buffers, num, true), expected) << index << "+" << num << " of " << slots;
			ASSERT_EQ(textures.check_set(index, run_textures, num, true), expected) << index << "+" << num << " of " << slots;
			ASSERT_EQ(buffers.check_set(index, nullptr, true), index < slots);
			ASSERT_EQ(textures.check_set(index, nullptr, true), index < slots);
		}
	}

	TEST(ResourceRanges, TextureFormulas) {
		if(access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
		const Pelk::Format formats[] = { Pelk::FormatRu8, Pelk::FormatRGBAu8n, Pelk::FormatRGBAf16, Pelk::FormatRGBu10Au2n, Pelk::FormatDu24Su8, Pelk::FormatBC1RGBu8n, Pelk::FormatBC7RGBAu8n, Pelk::FormatASTC85RGBAu8n };
		std::mt19937 random(0x5eed0003);
		std::ostringstream cases;
		std::string expected;
		RangeTexture texture;
		for(uint32_t i = 0; i < 400; i++) {
			Pelk::Texture::Type type = (Pelk::Texture::Type)(1 + random() % 3);
			Pelk::Format format = formats[random() % std::size(formats)];
			// Every fourth case draws widths up to 70000, which take 16 halvings to reach 1 where
			// 300 takes 8, so long mipmap chains are covered too.
			uint32_t width = 1 + random() % ((i % 4) ? 300 : 70000), height = 1 + random() % 300, depth = 1 + random() % 40, layers = 1 + random() % 5;
			if(type == Pelk::Texture::TypeCube) height = width;
			uint32_t flags = (random() % 4) ? (uint32_t)Pelk::Texture::FlagMipmaps : 0u;
			ASSERT_TRUE(texture.create(type, format, Pelk::Size(width, height, depth), layers, (Pelk::Texture::Flags)flags));
			bool block = Pelk::isBlockFormat(format);
			// The script gets the arguments of create and not the texture's own results, so it has
			// to work out levels and bytes by itself. A pixel size of 0 marks a block format,
			// described by the last three fields.
			cases << type << " " << width << " " << height << " " << depth << " " << layers << " " << (flags != 0) << " " << (block ? 0 : Pelk::getFormatPixelSize(format)) << " "
				<< Pelk::getFormatBlockWidth(format) << " " << Pelk::getFormatBlockHeight(format) << " " << Pelk::getFormatBlockSize(format) << "\n";
			expected += std::to_string(texture.getMipmaps()) + " " + std::to_string(texture.getMemory()) + "\n";
		}
		TempDirectory::Directory directory;
		std::string text = cases.str();
		std::string input = directory.write("cases.txt", std::vector<uint8_t>(text.begin(), text.end()));
		// Starts as a failure, so the assert below can't pass unless the command reported a
		// status.
		int status = -1;
		std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + NorvaneTest::sourcePath("tests/platform/texture_formulas.py") + " < " + input, &status);
		ASSERT_EQ(status, 0);
		EXPECT_EQ(output, expected);
	}

} // namespace
