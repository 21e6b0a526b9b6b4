// Buffers and buffer tables of the device model: creation refusals, flag
// words and descriptions, the operation checks with their lines, clear
// words, sparse binds, and the table slots with their owner bits.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestResources.h"

using NorvaneTest::LogLines;
using NorvaneTest::TestBuffer;
using NorvaneTest::TestBufferTable;
using Pelk::Buffer;

namespace {

	// Or-ing enumerators gives an integer, which C++ does not convert back to the enum by itself.
	Buffer::Flags flags(uint32_t value) { return (Buffer::Flags)value; }

	/// A buffer that counts its deletions.
	struct CountedBuffer : TestBuffer {
		// The counter is kept by pointer and must outlive the buffer, including a buffer that a
		// table deletes later.
		explicit CountedBuffer(int *deleted, size_t size = 1024) : deleted(deleted) { create(Buffer::FlagStorage, size); }
		~CountedBuffer() override { (*deleted)++; }
		int *deleted;
	};

	struct WordsTable : TestBufferTable {
		// Gives the number of 32-bit words that hold the owner bits, one bit per slot.
		uint32_t getOwnerWords() const { return table_owners.size(); }
	};

	// Read, Write and Sparse exclude each other. A refused create returns false with one line and
	// leaves the buffer cleared, while a zero size is a caller error and stops at a check.
	TEST(Buffer, CreateRefusals) {
		struct Case { uint32_t flags; const char *line; };
		const Case cases[] = {
			{ Buffer::FlagRead | Buffer::FlagWrite, "Buffer::create(): can't create buffer with Read Write flags\n" },
			{ Buffer::FlagRead | Buffer::FlagSparse, "Buffer::create(): can't create buffer with Read Sparse flags\n" },
			{ Buffer::FlagWrite | Buffer::FlagSparse, "Buffer::create(): can't create buffer with Write Sparse flags\n" },
			// the first rule wins
			{ Buffer::FlagRead | Buffer::FlagWrite | Buffer::FlagSparse, "Buffer::create(): can't create buffer with Read Write flags\n" },
		};
		for(const Case &c : cases) {
			TestBuffer buffer;
			// The name is set first to show that a refused create drops it along with the flags
			// and the size.
			buffer.setName("staging");
			LogLines log;
			EXPECT_FALSE(buffer.create(flags(c.flags), 16, Pelk::FormatRGBAu8));
			EXPECT_EQ(log.lines, std::vector<std::string>({ c.line }));
			// cleared: no flags, no size, no name
			EXPECT_FALSE(buffer.isCreated());
			EXPECT_EQ(buffer.getFlags(), Buffer::FlagNone);
			EXPECT_EQ(buffer.getSize(), 0u);
			EXPECT_STREQ(buffer.getName().get(), "");
		}
		TestBuffer buffer;
		LogLines log;
		// Read is refused only together with Write or Sparse; with Source it is accepted and logs
		// nothing.
		EXPECT_TRUE(buffer.create(flags(Buffer::FlagRead | Buffer::FlagSource), 16));
		EXPECT_TRUE(log.lines.empty());
		EXPECT_CHECK_DEATH(buffer.create(Buffer::FlagNone, 0), "Buffer::create\\(\\): invalid buffer size");
	}

	// The description joins name, size, flags and format with spaces and leaves out the parts that
	// are not set.
	TEST(Buffer, FlagsAndDescription) {
		TestBuffer buffer;
		EXPECT_STREQ(buffer.getFlagsName().get(), "None");
		ASSERT_TRUE(buffer.create(flags(Buffer::FlagRead | Buffer::FlagSource | Buffer::FlagAccel), 256));
		EXPECT_STREQ(buffer.getFlagsName().get(), "Read Source Accel");
		EXPECT_STREQ(buffer.getDescription().get(), "256 B Read Source Accel");
		// All flag bits are set, then Read and Sparse are subtracted, since create refuses both
		// next to Write. Subtracting works as a bit clear only because both bits are known to be
		// set.
		ASSERT_TRUE(buffer.create(flags((1u << Buffer::NumFlags) - 1 - Buffer::FlagRead - Buffer::FlagSparse), 1024));
		EXPECT_STREQ(buffer.getFlagsName().get(), "Write Source Shared Mapped Extern Interop Dynamic Uniform Storage Address Tracing Scratch Binding Indirect Conditional Vertex Index Texel Accel");
		ASSERT_TRUE(buffer.create(flags(Buffer::FlagStorage | Buffer::FlagVertex), 1536, Pelk::FormatRGBAf32));
		buffer.setName("vertices");
		// 1536 / 1024 = 1.5, shown with two decimals; sizes below 1024 are shown in plain bytes,
		// as in 256 B above.
		EXPECT_STREQ(buffer.getDescription().get(), "vertices 1.50 KB Storage Vertex RGBAf32");
		ASSERT_TRUE(buffer.create(Buffer::FlagNone, 1u << 20));
		// Without flags the description is the size alone; the word None appears only in
		// getFlagsName.
		EXPECT_STREQ(buffer.getDescription().get(), "1.00 MB");
		// a name set before create does not survive it
		EXPECT_STREQ(buffer.getName().get(), "");
	}

	// A buffer can be created over the memory of another one, if the source is created and has the
	// Shared or Interop flag.
	TEST(Buffer, CreateShared) {
		TestBuffer source, plain, buffer;
		{
			LogLines log;
			// A null source and an uncreated one are refused with the same line, hence the two
			// equal lines expected below.
			EXPECT_FALSE(buffer.create(nullptr));
			EXPECT_FALSE(buffer.create(&source));
			EXPECT_EQ(log.lines, std::vector<std::string>(2, "Buffer::create(): buffer is not created\n"));
		}
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, 64));
		{
			LogLines log;
			EXPECT_FALSE(buffer.create(&plain));
			EXPECT_EQ(log.text(), "Buffer::create(): buffer has no Shared or Interop flag\n");
		}
		for(uint32_t shared : { Buffer::FlagShared, Buffer::FlagInterop }) {
			ASSERT_TRUE(source.create(flags(shared | Buffer::FlagStorage | Buffer::FlagSource), 64, Pelk::FormatRu32));
			// On the second pass the buffer still exists from the first one, so this also covers
			// creating over an existing buffer.
			ASSERT_TRUE(buffer.create(&source));
			// The new buffer takes the flags of the source without the sharing flag itself; size
			// and format are taken as they are.
			EXPECT_EQ(buffer.getFlags(), flags(Buffer::FlagStorage | Buffer::FlagSource));
			EXPECT_EQ(buffer.getSize(), 64u);
			EXPECT_EQ(buffer.getFormat(), Pelk::FormatRu32);
			// one memory
			uint32_t value = 0x01020304;
			// Written through the source and read through the new buffer: the value arrives only
			// if both use the same memory.
			ASSERT_TRUE(source.set(8, &value, 4));
			uint32_t read = 0;
			ASSERT_TRUE(buffer.get(8, &read, 4));
			EXPECT_EQ(read, value);
		}
	}

	// A range is valid when its offset lies inside the buffer and its end does not pass the size.
	// An empty range is accepted at 100 but refused at 256, because the offset must be below the
	// size even when nothing is written.
	TEST(Buffer, Ranges) {
		TestBuffer buffer;
		ASSERT_TRUE(buffer.create(Buffer::FlagWrite, 256));
		struct Case { size_t offset, size; const char *range; };
		// A null range marks an accepted row. In the wrapping rows 16 + (SIZE_MAX - 8) comes to 7,
		// which looks like a valid end below 256, so the check can't rely on the sum alone.
		const Case cases[] = {
			{ 255, 1, nullptr },
			{ 0, 256, nullptr },
			{ 100, 0, nullptr },
			{ 256, 0, "256-256" },
			{ 0, 257, "0-257" },
			// sums that wrap: the end shown in 32 bits, as always
			{ 16, SIZE_MAX - 8, "16-7" },
			{ SIZE_MAX, 2, "4294967295-1" },
		};
		for(const Case &c : cases) {
			// Refused rows get a single byte, since some of their sizes are near SIZE_MAX and
			// could not be allocated; set must refuse before it reads the source.
			std::vector<uint8_t> src(c.range ? 1 : c.size);
			LogLines log;
			bool ret = buffer.set(c.offset, src.data(), c.size);
			if(c.range == nullptr) {
				EXPECT_TRUE(ret) << c.offset << " " << c.size;
				EXPECT_TRUE(log.lines.empty());
				continue;
			}
			EXPECT_FALSE(ret) << c.offset << " " << c.size;
			// Two lines come in order: the range check names the range, then the operation names
			// the buffer.
			std::string range = std::string("Buffer::check(): invalid range ") + c.range + " for 256 B Write buffer\n";
			EXPECT_EQ(log.lines, std::vector<std::string>({ range, "Buffer::set(): can't set 256 B Write buffer\n" }));
		}
	}

	// Each operation tests the flags and the ranges it needs and adds its own line after that of
	// the range check; uncreated buffers stop at a check instead.
	TEST(Buffer, OperationChecks) {
		TestBuffer read, source, dest;
		ASSERT_TRUE(read.create(Buffer::FlagRead, 256));
		ASSERT_TRUE(source.create(Buffer::FlagSource, 64));
		ASSERT_TRUE(dest.create(Buffer::FlagNone, 32));
		uint8_t bytes[8] = {};
		{
			// a Read buffer is never set, whatever the range
			LogLines log;
			// Only one line is logged because the flags are tested before the range.
			EXPECT_FALSE(read.set(0, bytes, 4));
			EXPECT_EQ(log.lines, std::vector<std::string>({ "Buffer::set(): can't set 256 B Read buffer\n" }));
		}
		{
			LogLines log;
			// 250 + 8 = 258 is past 256, so the range check logs first and get adds the last line.
			EXPECT_FALSE(read.get(250, bytes, 8));
			EXPECT_EQ(log.lines.size(), 2u);
			EXPECT_EQ(log.lines.back(), "Buffer::get(): can't get 256 B Read buffer\n");
		}
		{
			// mapped only with Read or Write
			LogLines log;
			EXPECT_EQ(source.map(0, 4), nullptr);
			EXPECT_EQ(log.lines, std::vector<std::string>({ "Buffer::map(): can't map 64 B Source buffer\n" }));
			// A buffer can be mapped once at a time, so it has to be unmapped before it is mapped
			// again.
			ASSERT_NE(read.map(0, 4), nullptr);
			EXPECT_CHECK_DEATH(read.map(0, 4), "Buffer::map\\(\\): buffer is not unmapped");
			read.unmap();
		}
		struct Case { const TestBuffer *src; size_t dest_offset, src_offset, size; std::vector<std::string> lines; };
		// The first row fills the 32 byte dest exactly from the upper half of the source. The src
		// range is checked with 60 + 8 = 68 over 64, the dest range with 28 + 8 = 36 over 32. An
		// empty list of lines means the copy is accepted.
		const Case cases[] = {
			{ &source, 0, 32, 32, {} },
			{ &read, 0, 0, 4, { "Buffer::copy(): can't copy non-source buffer\n" } },
			{ &source, 0, 60, 8, { "Buffer::check(): invalid range 60-68 for 64 B Source buffer\n", "Buffer::copy(): invalid src range\n" } },
			{ &source, 28, 0, 8, { "Buffer::check(): invalid range 28-36 for 32 B buffer\n", "Buffer::copy(): invalid dest range\n" } },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_EQ(dest.copy(c.dest_offset, c.src, c.src_offset, c.size), c.lines.empty());
			EXPECT_EQ(log.lines, c.lines);
		}
		TestBuffer uncreated;
		EXPECT_CHECK_DEATH(uncreated.check(0, 1), "Buffer::check\\(\\): buffer is not created");
		EXPECT_CHECK_DEATH(dest.check_copy(0, &uncreated, 0, 1), "Buffer::copy\\(\\): src buffer is not created");
	}

	// A clear value is one 32-bit word repeated over the buffer, so a texel is accepted only if
	// its bytes can be written as such a repeated word.
	TEST(Buffer, ClearValues) {
		struct Case { Pelk::Format format; std::vector<uint8_t> bytes; uint32_t value; bool accepted; };
		// Splits each value into bytes, low byte first, the order in which the expected words are
		// read.
		auto u16 = [](std::initializer_list<uint16_t> values) {
			std::vector<uint8_t> ret;
			for(uint16_t v : values) ret.insert(ret.end(), { (uint8_t)v, (uint8_t)(v >> 8) });
			return ret;
		};
		auto f32 = [](std::initializer_list<float> values) {
			std::vector<uint8_t> ret(values.size() * 4);
			memcpy(ret.data(), values.begin(), ret.size());
			return ret;
		};
		// Smaller texels are repeated to fill the word: RG bytes 1, 2 become 1, 2, 1, 2, or
		// 0x02010201. Larger ones must consist of equal parts: RGBAu16 needs its two halves equal,
		// RGBf16 and RGBAf32 need all components equal. Three byte texels, block, depth-stencil
		// and packed formats are refused.
		const Case cases[] = {
			{ Pelk::FormatRGBAu8, { 1, 2, 3, 4 }, 0x04030201u, true },
			{ Pelk::FormatRGu8, { 1, 2 }, 0x02010201u, true },
			{ Pelk::FormatRu8n, { 7 }, 0x07070707u, true },
			{ Pelk::FormatRGBu8n, { 1, 2, 3 }, 0, false },
			{ Pelk::FormatRGu16, u16({ 5, 5 }), 0x00050005u, true },
			{ Pelk::FormatRu16, u16({ 9 }), 0x00090009u, true },
			{ Pelk::FormatRGBf16, u16({ 3, 3, 3 }), 0x00030003u, true },
			{ Pelk::FormatRGBf16, u16({ 3, 3, 4 }), 0, false },
			{ Pelk::FormatRGBAu16, u16({ 1, 2, 1, 2 }), 0x00020001u, true },
			{ Pelk::FormatRGBAu16, u16({ 1, 2, 3, 4 }), 0, false },
			{ Pelk::FormatRf32, f32({ 1.0f }), 0x3f800000u, true },
			{ Pelk::FormatRGBAf32, f32({ 1.0f, 1.0f, 1.0f, 1.0f }), 0x3f800000u, true },
			{ Pelk::FormatRGBAf32, f32({ 1.0f, 1.0f, 1.0f, 2.0f }), 0, false },
			{ Pelk::FormatBC1RGBu8n, std::vector<uint8_t>(8), 0, false },
			{ Pelk::FormatDu24Su8, std::vector<uint8_t>(4), 0, false },
			{ Pelk::FormatRGBu10Au2n, std::vector<uint8_t>(4), 0, false },
		};
		for(const Case &c : cases) {
			LogLines log;
			// The status starts as the opposite of the expected result, so the function has to
			// write it in both cases.
			bool status = !c.accepted;
			EXPECT_EQ(Buffer::get_clear_value(c.format, c.bytes.data(), &status), c.value) << Pelk::getFormatName(c.format);
			EXPECT_EQ(status, c.accepted) << Pelk::getFormatName(c.format);
			std::vector<std::string> lines;
			if(!c.accepted) lines.push_back(std::string("Buffer::get_clear_value(): can't clear ") + Pelk::getFormatName(c.format) + " buffer\n");
			EXPECT_EQ(log.lines, lines);
		}
		// no value: zero, and no refusal
		bool status = false;
		// The format is not looked at when there is no value: even a block format gives zero with
		// a true status.
		EXPECT_EQ(Buffer::get_clear_value(Pelk::FormatBC1RGBu8n, nullptr, &status), 0u);
		EXPECT_TRUE(status);
		// the word lands in memory in byte order
		TestBuffer buffer;
		ASSERT_TRUE(buffer.create(Buffer::FlagNone, 16));
		const uint8_t rgba[4] = { 1, 2, 3, 4 };
		// Offset 4 and size 8 cover two texels, bytes 4 to 11; the bytes on both sides must stay
		// zero.
		ASSERT_TRUE(buffer.fill(Pelk::FormatRGBAu8, rgba, 4, 8));
		EXPECT_EQ(std::vector<uint8_t>(buffer.getData(), buffer.getData() + 16), std::vector<uint8_t>({ 0, 0, 0, 0, 1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 0, 0 }));
	}

	// A bind takes several ranges at once; each must start and end on a page boundary and lie
	// inside the sparse buffer.
	TEST(Buffer, SparseBind) {
		const uint32_t page = NorvaneTest::TestPageSize;
		TestBuffer plain, sparse;
		ASSERT_TRUE(plain.create(Buffer::FlagNone, page));
		// Four pages of 65536 bytes are 262144 bytes, the 256.00 KB in the expected lines.
		ASSERT_TRUE(sparse.create(Buffer::FlagSparse, 4 * page));
		EXPECT_EQ(sparse.getPageSize(), page);
		struct Case { TestBuffer *buffer; std::vector<size_t> offsets, sizes; const char *line; };
		// The page rule gives 4096 + 65536 = 69632, the size rule 3 * 65536 + 2 * 65536 = 327680.
		// An empty range at the very end is refused, since the offset must be below the size.
		const Case cases[] = {
			{ &sparse, { 0, 2 * page }, { page, 2 * page }, nullptr },
			{ &plain, { 0 }, { page }, "Buffer::bind(): can't bind non-sparse buffer\n" },
			{ &sparse, {}, {}, "Buffer::bind(): invalid number of ranges 0\n" },
			{ &sparse, { 4096 }, { page }, "Buffer::bind(): invalid range 4096-69632 for 65536 page\n" },
			{ &sparse, { 0 }, { 100 }, "Buffer::bind(): invalid range 0-100 for 65536 page\n" },
			// the first failing range ends the check
			{ &sparse, { 0, 3 * page, 4096 }, { page, 2 * page, 1 }, "Buffer::bind(): invalid range 196608-327680 for 256.00 KB Sparse buffer\n" },
			{ &sparse, { 4 * page }, { 0 }, "Buffer::bind(): invalid range 262144-262144 for 256.00 KB Sparse buffer\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			// Both vectors have the same length in each row, because one count is passed for the
			// two arrays.
			EXPECT_EQ(c.buffer->bind(c.offsets.data(), c.sizes.data(), (uint32_t)c.offsets.size()), c.line == nullptr);
			EXPECT_EQ(log.text(), (c.line) ? c.line : "");
		}
	}

	// A table has a fixed number of slots, each with a buffer pointer or null, and an owner bit
	// per slot. Sets are checked as a whole before a slot is written.
	TEST(BufferTable, Slots) {
		WordsTable table;
		ASSERT_TRUE(table.create(40));
		EXPECT_EQ(table.getSize(), 40u);
		// 40 slots need two words of 32 bits; exactly 32 slots still fit in one.
		EXPECT_EQ(table.getOwnerWords(), 2u);
		WordsTable small;
		ASSERT_TRUE(small.create(32));
		EXPECT_EQ(small.getOwnerWords(), 1u);
		TestBuffer a, b, uncreated;
		ASSERT_TRUE(a.create(Buffer::FlagStorage, 1024));
		ASSERT_TRUE(b.create(Buffer::FlagStorage, 1024));
		// The null in the middle is a valid entry that leaves its slot empty.
		Buffer *run[5] = { &a, &b, nullptr, &a, &b };
		struct Case { uint32_t index; uint32_t num; const char *line; };
		// The run may end exactly at the table size, so 35 + 5 = 40 passes, and so does an empty
		// run at 40, but not at 41. In 32 bits 0xffffffff + 2 would wrap to 1 and look valid.
		const Case cases[] = {
			{ 35, 5, nullptr },
			{ 38, 5, "BufferTable::set(): can't set 5 buffers into 40 table\n" },
			// index plus count past 2^32 is still outside
			{ 0xffffffffu, 2, "BufferTable::set(): can't set 2 buffers into 40 table\n" },
			{ 41, 0, "BufferTable::set(): can't set 0 buffers into 40 table\n" },
			{ 40, 0, nullptr },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_EQ(table.check_set(c.index, run, c.num, false), c.line == nullptr) << c.index;
			EXPECT_EQ(log.text(), (c.line) ? c.line : "");
		}
		// The run was stored from slot 35, so slot 37 has its null and slot 38 its fourth entry.
		EXPECT_EQ(table.get(38), &a);
		EXPECT_EQ(table.get(37), nullptr);
		// Memory is summed per slot: four filled slots of 1024 bytes, although only two different
		// buffers are in them.
		EXPECT_EQ(table.getMemory(), 4096u);
		{
			LogLines log;
			EXPECT_FALSE(table.check_set(40, &a, false));
			EXPECT_FALSE(table.check_set(0, &uncreated, false));
			// The bad buffer stands last, at position 2, which is the number in the message. Slot
			// 0 staying empty shows that the whole run is checked before the first write.
			Buffer *bad[3] = { &a, nullptr, &uncreated };
			EXPECT_FALSE(table.check_set(0, bad, 3, false));
			EXPECT_EQ(log.lines, std::vector<std::string>({ "BufferTable::set(): can't set 40 buffer into 40 table\n", "BufferTable::set(): buffer is not created\n", "BufferTable::set(): 2 buffer is not created\n" }));
			// nothing changed by the refused run
			EXPECT_EQ(table.get(0), nullptr);
		}
		TestBufferTable uncreated_table;
		EXPECT_CHECK_DEATH(uncreated_table.check_set(0, &a, false), "BufferTable::set\\(\\): table is not created");
		EXPECT_CHECK_DEATH(uncreated_table.create(0), "BufferTable::create\\(\\): invalid table size");
	}

	// An owned buffer is deleted by the table when its slot gets another buffer or null, or when
	// the table is cleared.
	TEST(BufferTable, Owners) {
		// The counter is declared before the table, so it is still alive when the table is
		// destroyed and may delete buffers.
		int deleted = 0;
		TestBufferTable table;
		// With 33 slots, slot 32 has its owner bit in the second word.
		ASSERT_TRUE(table.create(33));
		Buffer *first = new CountedBuffer(&deleted), *second = new CountedBuffer(&deleted, 512);
		// The last argument passes ownership to the table, so from here on the buffer must not be
		// deleted by the caller.
		ASSERT_TRUE(table.check_set(32, first, true));
		EXPECT_TRUE(table.isOwner(32));
		// the very buffer again: kept alive
		ASSERT_TRUE(table.check_set(32, first, true));
		EXPECT_EQ(deleted, 0);
		// another buffer: the owned one is deleted
		ASSERT_TRUE(table.check_set(32, second, true));
		EXPECT_EQ(deleted, 1);
		EXPECT_EQ(table.getMemory(), 512u);
		// a null empties the slot, deleting what it owned
		ASSERT_TRUE(table.check_set(32, nullptr, false));
		EXPECT_EQ(deleted, 2);
		EXPECT_FALSE(table.isOwner(32));

		// a run that would own one buffer twice is refused, nothing changed
		Buffer *c = new CountedBuffer(&deleted), *d = new CountedBuffer(&deleted);
		Buffer *twice[3] = { c, d, c };
		{
			LogLines log;
			// Owning c through two slots would delete it twice, so the run is refused even though
			// it fits the table.
			EXPECT_FALSE(table.check_set(0, twice, 3, true));
			EXPECT_EQ(log.text(), "BufferTable::set(): can't set 3 buffers into 33 table\n");
			EXPECT_EQ(table.get(0), nullptr);
		}
		// not owned, the same buffer may stand in two slots
		ASSERT_TRUE(table.check_set(0, twice, 3, false));
		EXPECT_EQ(table.get(2), c);
		Buffer *pair[2] = { c, d };
		// Slots 0 and 1 now own c and d, while slot 2 still refers to c without owning it.
		ASSERT_TRUE(table.check_set(0, pair, 2, true));
		// a run that moves its owned buffers: both stay alive and owned
		Buffer *swapped[2] = { d, c };
		// Going slot by slot, putting d into slot 0 would delete c just before slot 1 receives it.
		// The table has to see that both buffers stay in the run, so the deletion count remains 2.
		ASSERT_TRUE(table.check_set(0, swapped, 2, true));
		EXPECT_EQ(deleted, 2);
		EXPECT_EQ(table.get(0), d);
		EXPECT_TRUE(table.isOwner(0) && table.isOwner(1));
		// clear deletes the owned buffers only
		TestBuffer kept;
		ASSERT_TRUE(kept.create(Buffer::FlagNone, 16));
		// This replaces the plain reference to c in slot 2 with a buffer on the stack, which must
		// not be owned because the table would delete it.
		ASSERT_TRUE(table.check_set(2, &kept, false));
		// Clearing deletes c and d, which takes the count from 2 to 4, and drops the slots, so the
		// table no longer refers to the stack buffer.
		table.clear();
		EXPECT_EQ(deleted, 4);
		EXPECT_EQ(table.getSize(), 0u);
		EXPECT_TRUE(kept.isCreated());
	}

} // namespace
