// Vulkan buffers on lavapipe: the flag tables, every usage (transfers of 1
// byte to 64 MiB at odd offsets are a conformance case), mapping, copies,
// barriers, fills, texel views, device addresses, host-shared and exported
// memory, sparse pages and buffer tables (the last two only where the driver
// has them).
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKTexture.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::VKTest;

	using VKBufferTest = VKTest;

	// Each upload in these tests takes its own seed, so bytes left over from one upload can't pass
	// for those of another. InteropMemory relies on this when it writes seed 17 over part of the
	// seed 13 data and reads it back through the other buffer.
	std::vector<uint8_t> pattern(size_t size, uint32_t seed) { return NorvaneTest::randomBytes(size, seed); }

	// A plain TEST without the Vulkan fixture: get_usage_flags() and get_create_flags() are static
	// and work from the flags alone, so no device is needed.
	TEST(VKBufferTables, UsageFlags) {
		struct Case {
			Buffer::Flags flags;
			VkBufferUsageFlags usage;
		};
		// The transfer destination bit is part of every expected value, FlagNone included.
		// Uploads, fills and copies into a buffer need it whatever the buffer's role is.
		const VkBufferUsageFlags dst = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		const Case cases[] = {
			{ Buffer::FlagNone, dst },
			{ Buffer::FlagSource, dst | VK_BUFFER_USAGE_TRANSFER_SRC_BIT },
			{ Buffer::FlagUniform, dst | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT },
			{ Buffer::FlagStorage, dst | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT },
			{ Buffer::FlagAddress, dst | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT },
			{ Buffer::FlagScratch, dst | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT },
			{ Buffer::FlagTracing, dst | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR },
			{ Buffer::FlagAccel, dst | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR },
			{ Buffer::FlagBinding, dst | VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR },
			{ Buffer::FlagIndirect, dst | VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT },
			{ Buffer::FlagConditional, dst | VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT },
			{ Buffer::FlagVertex, dst | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT },
			{ Buffer::FlagIndex, dst | VK_BUFFER_USAGE_INDEX_BUFFER_BIT },
			// uniform texel buffers only
			{ Buffer::FlagTexel, dst | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT },
			// the flags without a usage add nothing
			{ (Buffer::Flags)(Buffer::FlagRead | Buffer::FlagWrite | Buffer::FlagSparse | Buffer::FlagShared | Buffer::FlagMapped | Buffer::FlagExtern | Buffer::FlagInterop | Buffer::FlagDynamic), dst },
		};
		// The comparison is for equality, not for a bit being present, so a usage that appears by
		// mistake fails as surely as one that is lost. The flags are streamed to tell which row
		// failed.
		for(const Case &c : cases) EXPECT_EQ(VKBuffer::get_usage_flags(c.flags), c.usage) << c.flags;
		// Vulkan allows the residency bit only together with the binding bit, so a sparse buffer
		// has to ask for both.
		EXPECT_EQ(VKBuffer::get_create_flags(Buffer::FlagSparse), (VkBufferCreateFlags)(VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT));
		EXPECT_EQ(VKBuffer::get_create_flags((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagShared)), 0u);
	}

	// The access mask is what a buffer's role turns into when a barrier is made for it. Flags
	// combine by OR: Vertex with Index expects both read bits, while Read, Address, Scratch and
	// Binding together expect 0.
	TEST(VKBufferTables, AccessFlags) {
		struct Case {
			Buffer::Flags flags;
			VkAccessFlags access;
		};
		// Tracing and Accel share one mask of read and write, although their usage bits in the
		// table above differ.
		const VkAccessFlags accel = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
		const Case cases[] = {
			{ Buffer::FlagSource, VK_ACCESS_TRANSFER_READ_BIT },
			{ Buffer::FlagUniform, VK_ACCESS_UNIFORM_READ_BIT },
			{ Buffer::FlagStorage, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT },
			{ Buffer::FlagIndirect, VK_ACCESS_INDIRECT_COMMAND_READ_BIT },
			{ Buffer::FlagConditional, VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT },
			{ Buffer::FlagVertex, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT },
			{ Buffer::FlagIndex, VK_ACCESS_INDEX_READ_BIT },
			{ Buffer::FlagTexel, VK_ACCESS_SHADER_READ_BIT },
			{ Buffer::FlagTracing, accel },
			{ Buffer::FlagAccel, accel },
			{ (Buffer::Flags)(Buffer::FlagVertex | Buffer::FlagIndex), VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT },
			{ (Buffer::Flags)(Buffer::FlagRead | Buffer::FlagAddress | Buffer::FlagScratch | Buffer::FlagBinding), 0 },
		};
		// This buffer is never created. getBufferAccessFlags() is a member, but its result here
		// has to follow from the argument alone, so an empty object on no device is enough.
		VKBuffer buffer(0);
		for(const Case &c : cases) EXPECT_EQ(buffer.getBufferAccessFlags(c.flags), c.access) << c.flags;
	}

	TEST_F(VKBufferTest, MemoryProperties) {
		// lavapipe's one memory type is device local, host visible, coherent and cached
		const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		// Each row holds two answers for the same flags: with the adapter, where the choice can
		// follow the memory types it reports, and with a null adapter. FlagWrite gives device
		// local plus host visible in the first case and plain host visible in the second.
		struct Case {
			Buffer::Flags flags;
			VkMemoryPropertyFlags lavapipe;
			VkMemoryPropertyFlags without_adapter;
		};
		const Case cases[] = {
			{ (Buffer::Flags)(Buffer::FlagShared | Buffer::FlagWrite), visible, visible },
			{ Buffer::FlagStorage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT },
			{ Buffer::FlagWrite, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | visible, visible },
			{ Buffer::FlagRead, visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, visible },
		};
		// Both calls run for each row, so a null adapter is a supported argument and has to give a
		// usable mask rather than fail.
		for(const Case &c : cases) {
			EXPECT_EQ(VKBuffer::get_memory_properties(c.flags, adapter), c.lavapipe) << c.flags;
			EXPECT_EQ(VKBuffer::get_memory_properties(c.flags, nullptr), c.without_adapter) << c.flags;
		}
	}

	// Creates a buffer of each kind without data and without a context, looks at its fresh state
	// and clears it again. The size of 1000 is no power of two and no multiple of a page, so
	// allocation has to cope with rounding by itself.
	TEST_F(VKBufferTest, EveryUsage) {
		const Buffer::Flags flags[] = {
			Buffer::FlagSource, Buffer::FlagUniform, Buffer::FlagStorage, Buffer::FlagIndirect, Buffer::FlagVertex, Buffer::FlagIndex,
			(Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagVertex | Buffer::FlagIndex | Buffer::FlagIndirect | Buffer::FlagSource | Buffer::FlagUniform),
			Buffer::FlagRead, Buffer::FlagWrite, (Buffer::Flags)(Buffer::FlagWrite | Buffer::FlagSource),
		};
		// The log is opened before the loop and compared after it, so a single warning from any
		// create or clear fails the test.
		LogLines log(Log::Warning);
		for(Buffer::Flags f : flags) {
			VKBuffer buffer(0);
			ASSERT_TRUE(buffer.create(f, 1000)) << f;
			EXPECT_TRUE(buffer.isCreated());
			EXPECT_NE(buffer.getBufferMemory().memory, VK_NULL_HANDLE);
			// No command has touched the buffer yet, so the tracked access mask starts at 0. The
			// first barrier takes its source mask from here.
			EXPECT_EQ(buffer.getBufferAccess(), 0u);
			// -1 stands for no exported descriptor. A buffer gets one only by asking for Interop,
			// as InteropMemory does.
			EXPECT_EQ(buffer.getInteropFD(), -1);
			buffer.clear(context);
			EXPECT_FALSE(buffer.isCreated());
		}
		EXPECT_EQ(log.text(), "");
		ASSERT_TRUE(context->finish(true, false));
	}

	// Follows data from a device buffer into a Read buffer by a GPU copy and back to the CPU in
	// two ways, by get() and by map(), then checks which calls each kind of buffer refuses.
	TEST_F(VKBufferTest, ReadBufferIsMapped) {
		const size_t size = 3000;
		std::vector<uint8_t> data = pattern(size, 3);
		VKBuffer device(0), read(0);
		// This overload takes the context because it records the upload of the bytes. Source is
		// needed for the copy out of this buffer below.
		ASSERT_TRUE(device.create(context, (Buffer::Flags)(Buffer::FlagSource | Buffer::FlagStorage), data.data(), size));
		// the upload's transition to the buffer's role
		EXPECT_EQ(device.getBufferAccess(), (VkAccessFlags)(VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT));
		// A Read buffer refuses set(), as checked further down, so a GPU copy is what fills it.
		ASSERT_TRUE(read.create(Buffer::FlagRead, size));
		ASSERT_TRUE(read.copy(context, 0, &device, 0, size));
		// Until finish() runs the frame the copy is merely recorded, and the CPU would look at
		// memory the GPU has not written. Keep it ahead of get() and map().
		ASSERT_TRUE(context->finish(true, false));
		std::vector<uint8_t> back(size);
		ASSERT_TRUE(read.get(context, 0, back.data(), size));
		EXPECT_TRUE(back == data);
		// The pointer belongs to the start of the requested range, not of the buffer: mapped[0] is
		// byte 100, so the comparison below starts at data + 100 and covers bytes 100 to 299.
		const uint8_t *mapped = static_cast<const uint8_t*>(read.map(context, 100, 200));
		ASSERT_NE(mapped, nullptr);
		EXPECT_TRUE(read.isMapped());
		EXPECT_EQ(memcmp(mapped, data.data() + 100, 200), 0);
		EXPECT_TRUE(read.unmap(context));
		EXPECT_FALSE(read.isMapped());
		{
			// Read buffers take no CPU writes, other buffers no mapping
			LogLines log;
			EXPECT_FALSE(read.set(context, 0, data.data(), 4));
			EXPECT_EQ(log.lines.back(), "VKBuffer::set(): can't set buffer\n");
			// The device buffer was made with Source and Storage, without a flag that puts it in
			// host memory, so map() answers null and logs.
			EXPECT_EQ(device.map(context, 0, 4), nullptr);
			EXPECT_EQ(log.lines.back(), "VKBuffer::map(): can't map buffer\n");
			VKBuffer storage(0);
			ASSERT_TRUE(storage.create(Buffer::FlagStorage, 64));
			// Reading back needs FlagSource or a Read buffer. The missing flag has its own
			// message, different from that of a bad range.
			EXPECT_FALSE(storage.get(context, 0, back.data(), 4));
			EXPECT_EQ(log.lines.back(), "VKBuffer::get(): can't get non-source buffer\n");
			// The range starts at 2998 and ends at 3002, two bytes past the 3000 of the buffer.
			// This buffer can be read, so the range alone is the reason for the refusal.
			EXPECT_FALSE(read.get(context, size - 2, back.data(), 4));
			EXPECT_EQ(log.lines.back(), "VKBuffer::get(): can't get buffer\n");
		}
	}

	// setBufferAccess() returns whether a barrier is needed and remembers the new mask. The steps
	// build on each other: every expectation depends on the mask the previous call left, so they
	// can't be reordered.
	TEST_F(VKBufferTest, AccessTracking) {
		VKBuffer buffer(0);
		ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 256));
		const VkAccessFlags rw = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
		// The mask goes from 0 to shader read and write, which is a change, so the call returns
		// true.
		EXPECT_TRUE(buffer.setBufferAccess(context, rw, false));
		EXPECT_EQ(buffer.getBufferAccess(), rw);
		// a subset of the tracked mask records nothing
		EXPECT_FALSE(buffer.setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT, false));
		EXPECT_EQ(buffer.getBufferAccess(), rw);
		// forced: the barrier goes from the tracked mask and the mask becomes the subset
		EXPECT_TRUE(buffer.setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT, true));
		EXPECT_EQ(buffer.getBufferAccess(), (VkAccessFlags)VK_ACCESS_SHADER_READ_BIT);
		VkBufferMemoryBarrier barrier = {};
		// This overload fills the caller's structure instead of recording into a context. The
		// source mask comes from the tracked state, which the forced call above narrowed to shader
		// read.
		EXPECT_TRUE(buffer.setBufferAccess(barrier, VK_ACCESS_TRANSFER_WRITE_BIT, false));
		EXPECT_EQ(barrier.srcAccessMask, (VkAccessFlags)VK_ACCESS_SHADER_READ_BIT);
		EXPECT_EQ(barrier.dstAccessMask, (VkAccessFlags)VK_ACCESS_TRANSFER_WRITE_BIT);
		EXPECT_EQ(barrier.buffer, buffer.getBuffer());
		EXPECT_EQ(barrier.size, 256u);
		// The previous call already moved the tracked mask to transfer write, though it recorded
		// no command. Whoever uses this overload must therefore record the barrier it got, since
		// asking again returns false.
		EXPECT_FALSE(buffer.setBufferAccess(barrier, VK_ACCESS_TRANSFER_WRITE_BIT, false));
		ASSERT_TRUE(context->finish(true, false));
	}

	// Runs fills and copies on two buffers and repeats each on the CPU with memcpy and memset,
	// then compares whole buffers, so a byte written outside a range shows up too. The second half
	// checks the refusals, after which the contents still have to match.
	TEST_F(VKBufferTest, CopiesAndFills) {
		const size_t size = 4096;
		const Buffer::Flags flags = (Buffer::Flags)(Buffer::FlagSource | Buffer::FlagStorage);
		std::vector<uint8_t> data = pattern(size, 5);
		VKBuffer a(0), b(0);
		ASSERT_TRUE(a.create(context, flags, data.data(), size));
		ASSERT_TRUE(b.create(flags, size));
		// RGBAu8 1, 2, 3, 4 is the word 0x04030201
		const uint8_t rgba[4] = { 1, 2, 3, 4 };
		ASSERT_TRUE(b.clear(context, FormatRGBAu8, 0, rgba, size));
		// Bytes 7 to 2007 of a land at 1000 to 3000 of b. The odd offset and length show that
		// copies, unlike fills, are not bound to whole words.
		ASSERT_TRUE(b.copy(context, 1000, &a, 7, 2001));
		// Recorded after the copy into b. This one overwrites bytes 0 to 1023 of a, part of what b
		// reads, so in the reverse order b would receive different bytes and the expected data
		// below would be wrong.
		ASSERT_TRUE(a.copy(context, 0, &a, 2048, 1024));
		// a fill without a value writes zeros
		ASSERT_TRUE(b.clear(context, FormatRGBAu8, 3200, nullptr, 64));
		// The last command on b was a fill, so its mask is transfer write. There is no return to
		// the storage role until something asks for it.
		EXPECT_EQ(b.getBufferAccess(), (VkAccessFlags)VK_ACCESS_TRANSFER_WRITE_BIT);
		// a copy inside one buffer tracks the read and the write
		EXPECT_EQ(a.getBufferAccess(), (VkAccessFlags)(VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT));
		std::vector<uint8_t> expected(size);
		// Written as words, as the fill does it. On a little-endian CPU the word 0x04030201 is
		// stored as the bytes 1, 2, 3, 4.
		for(size_t i = 0; i < size; i += 4) {
			uint32_t word = 0x04030201;
			memcpy(&expected[i], &word, 4);
		}
		// Same order as the GPU commands: base fill, copy, zero fill. The source is the original
		// data, because b was copied before a changed. The zeros at 3200 to 3263 lie beyond the
		// end of the copy at 3000.
		memcpy(&expected[1000], &data[7], 2001);
		memset(&expected[3200], 0, 64);
		std::vector<uint8_t> back(size);
		// No finish() comes before this: get() on a Source buffer has to see the commands recorded
		// so far in the frame.
		ASSERT_TRUE(b.get(context, 0, back.data(), size));
		EXPECT_TRUE(back == expected);
		std::vector<uint8_t> a_expected = data;
		// The source, 2048 to 3071, and the destination, 0 to 1023, don't meet, so the original
		// data still holds the right source bytes.
		memcpy(&a_expected[0], &data[2048], 1024);
		ASSERT_TRUE(a.get(context, 0, back.data(), size));
		EXPECT_TRUE(back == a_expected);

		LogLines log;
		VKBuffer plain(0);
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, size));
		// The source was made without FlagSource and so lacks the transfer source usage; the copy
		// is refused before its range matters.
		EXPECT_FALSE(a.copy(context, 0, &plain, 0, 16));
		EXPECT_EQ(log.lines.back(), "VKBuffer::copy(): can't copy buffer\n");
		// 4088 + 16 is 4104, past the 4096 bytes of the destination, while the source range is
		// fine.
		EXPECT_FALSE(b.copy(context, size - 8, &a, 0, 16));
		EXPECT_EQ(log.lines.back(), "VKBuffer::copy(): can't copy buffer\n");
		// ranges of one buffer that overlap, by a byte either way, never reach the driver
		for(size_t dest : { (size_t)1, (size_t)2047, (size_t)1000 }) {
			// Cleared on each pass, as the comparison is with the whole text: exactly two lines,
			// the shared range check first and the Vulkan buffer's own message after it.
			log.lines.clear();
			// The source covers bytes 1000 to 2047. A destination of 2047 shares just that last
			// byte with it, and a destination of 1000 is the source itself.
			EXPECT_FALSE(a.copy(context, dest, &a, 1000, 1048)) << dest;
			EXPECT_EQ(log.text(), "Buffer::copy(): overlapping ranges\nVKBuffer::copy(): can't copy buffer\n") << dest;
		}
		// touching ranges are apart (read back before the buffer goes)
		ASSERT_TRUE(a.copy(context, 2048, &a, 1000, 1048));
		// The expected data follows the copy that was accepted and no other, so this comparison
		// also proves that the refused copies left the buffer alone.
		memcpy(&a_expected[2048], &a_expected[1000], 1048);
		ASSERT_TRUE(a.get(context, 0, back.data(), size));
		EXPECT_TRUE(back == a_expected);
		// fills are whole words inside the buffer
		EXPECT_FALSE(b.clear(context, FormatRGBAu8, 2, rgba, 8));
		EXPECT_EQ(log.lines.back(), "VKBuffer::clear(): invalid range 2-10 for 4.00 KB Source Storage buffer\n");
		// Aligned this time, but 4092 + 8 is 4100 and the buffer ends at 4096.
		EXPECT_FALSE(b.clear(context, FormatRGBAu8, 4092, rgba, 8));
		EXPECT_EQ(log.lines.back(), "VKBuffer::clear(): can't clear buffer\n");
	}

	// A texel buffer is a buffer plus a typed view of it. The format given to create() decides the
	// view, and a format without a view has to fail before anything is made.
	TEST_F(VKBufferTest, TexelView) {
		VKBuffer buffer(0);
		// The format matters for Texel buffers; here it gives 256 floats over the 1024 bytes.
		ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagTexel | Buffer::FlagStorage), 1024, FormatRf32));
		EXPECT_NE(buffer.getBufferView(), VK_NULL_HANDLE);
		EXPECT_EQ(VKBuffer::getBufferFormat(FormatRf32), VK_FORMAT_R32_SFLOAT);
		// Three-component bytes are viewed through the four-component format, so the data behind
		// such a view has to be laid out in four bytes per texel.
		EXPECT_EQ(VKBuffer::getBufferFormat(FormatRGBu8n), VK_FORMAT_R8G8B8A8_UNORM);
		// The same object is used for the refused formats below, so it has to be empty first for
		// isCreated() and getSize() to mean anything.
		buffer.clear(context);
		// packed, block and depth formats have no texel view: nothing is made
		for(Format format : { FormatRGBu10Au2n, FormatBC1RGBu8n, FormatDf32, FormatUnknown }) {
			LogLines log;
			EXPECT_FALSE(buffer.create(Buffer::FlagTexel, 1024, format));
			// Exactly one line: the refusal comes from the format check itself, without further
			// errors from a half-made buffer.
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_EQ(log.lines[0], std::string("VKBuffer::create(): can't create ") + getFormatName(format) + " texel buffer\n");
			EXPECT_FALSE(buffer.isCreated());
			// A failed create() leaves no size behind, so the object can be tried again with the
			// next format.
			EXPECT_EQ(buffer.getSize(), 0u);
		}
	}

	TEST_F(VKBufferTest, DeviceAddress) {
		if(!adapter->hasBufferDeviceAddress()) GTEST_SKIP() << "no buffer device address";
		VKBuffer a(0), b(0);
		ASSERT_TRUE(a.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagAddress), 4096));
		ASSERT_TRUE(b.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagAddress), 4096));
		EXPECT_NE(a.getBufferAddress(), 0u);
		EXPECT_NE(b.getBufferAddress(), 0u);
		// Two live buffers can't share an address, so equal values would mean the address is not
		// really asked for per buffer.
		EXPECT_NE(a.getBufferAddress(), b.getBufferAddress());
		VKBuffer plain(0);
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, 4096));
		// Without FlagAddress the address is 0, which callers can take as not available.
		EXPECT_EQ(plain.getBufferAddress(), 0u);
	}

	// One host allocation is seen through several buffers: the first owns the block, the others
	// are created from it. CPU and GPU writes made through one have to be visible through the
	// rest.
	TEST_F(VKBufferTest, SharedMemory) {
		if(!adapter->hasExternalMemoryHostEXT()) GTEST_SKIP() << "no host memory import";
		const size_t size = 10000;
		VKBuffer shared(0);
		// 10000 is no multiple of 4096, so the block has to be larger than the buffer to meet the
		// alignment of host memory imports.
		ASSERT_TRUE(shared.create((Buffer::Flags)(Buffer::FlagShared | Buffer::FlagWrite | Buffer::FlagSource), size));
		ASSERT_NE(shared.getSharedPtr(), nullptr);
		std::vector<uint8_t> data = pattern(size, 7);
		ASSERT_TRUE(shared.set(context, 0, data.data(), size));
		// the mapping is the block's first address at 4096 bytes
		uint8_t *mapped = static_cast<uint8_t*>(shared.map(context, 0, size));
		ASSERT_NE(mapped, nullptr);
		EXPECT_EQ((uintptr_t)mapped % 4096, 0u);
		// The shared pointer is the block as allocated and the mapping is the aligned address in
		// it, so the mapping may lie higher but never lower.
		EXPECT_GE(mapped, static_cast<uint8_t*>(shared.getSharedPtr()));
		EXPECT_EQ(memcmp(mapped, data.data(), size), 0);
		ASSERT_TRUE(shared.unmap(context));

		// a second buffer over the same memory, without Shared itself
		VKBuffer imported(0);
		// Everything about the new buffer comes from the source buffer. It uses the block without
		// owning it, hence the null shared pointer below.
		ASSERT_TRUE(imported.create(&shared));
		EXPECT_FALSE(imported.hasFlag(Buffer::FlagShared));
		EXPECT_EQ(imported.getSharedPtr(), nullptr);
		std::vector<uint8_t> back(size);
		ASSERT_TRUE(imported.get(context, 0, back.data(), size));
		EXPECT_TRUE(back == data);
		// the GPU writes through the import land in the first buffer's block
		const uint8_t value[4] = { 9, 8, 7, 6 };
		VKBuffer filled(0);
		ASSERT_TRUE(filled.create(&shared));
		// The first import goes while another one and the owner are in use, which must not take
		// the memory from them.
		imported.clear(context);
		ASSERT_TRUE(filled.clear(context, FormatRGBAu8, 16, value, 16));
		// The fill has to have run before the CPU looks at the block.
		ASSERT_TRUE(context->finish(true, false));
		// Mapped at 16, so mapped[0] is the first filled byte, and the four values repeat:
		// mapped[5] is value[1], which is 8.
		mapped = static_cast<uint8_t*>(shared.map(context, 16, 16));
		for(uint32_t i = 0; i < 16; i++) EXPECT_EQ(mapped[i], value[i % 4]) << i;
		ASSERT_TRUE(shared.unmap(context));
		// The import goes before the buffer whose block it uses. Keep this order, as the owner is
		// cleared right after.
		filled.clear(context);
		// deferred: the host block goes with the frame of its memory
		shared.clear(context);
		EXPECT_EQ(shared.getSharedPtr(), nullptr);
		// Going once round all the frames lets the deferred release happen inside the test, while
		// the context is still there to report an error.
		for(uint32_t i = 0; i < context->getNumFrames(); i++) ASSERT_TRUE(context->flip(true, false));
	}

	// With FlagMapped the buffer is laid over memory the caller allocated. The caller keeps
	// ownership and has to keep the block alive until the GPU is done with it.
	TEST_F(VKBufferTest, MappedCallerMemory) {
		if(!adapter->hasExternalMemoryHostEXT()) GTEST_SKIP() << "no host memory import";
		const size_t size = 4 * 4096;
		void *block = nullptr;
		// One page more than the buffer needs: the unaligned case below starts 16 bytes in and
		// would otherwise end outside the allocation.
		ASSERT_EQ(posix_memalign(&block, 4096, size + 4096), 0);
		// Declared outside the scope of the buffer, so that the block is freed after the buffer on
		// every way out, a failed ASSERT included.
		std::unique_ptr<void, void(*)(void*)> owner(block, free);
		std::vector<uint8_t> data = pattern(size, 11);
		memcpy(block, data.data(), size);
		{
			VKBuffer buffer(0);
			ASSERT_TRUE(buffer.create(context, (Buffer::Flags)(Buffer::FlagMapped | Buffer::FlagSource | Buffer::FlagStorage), block, size));
			std::vector<uint8_t> back(size);
			ASSERT_TRUE(buffer.get(context, 0, back.data(), size));
			EXPECT_TRUE(back == data);
			// GPU writes reach the caller's memory, which stays the caller's
			const uint8_t value[4] = { 0xaa, 0xbb, 0xcc, 0xdd };
			ASSERT_TRUE(buffer.clear(context, FormatRGBAu8, 4096, value, 8));
			ASSERT_TRUE(context->finish(true, false));
			// The fill covers 4096 to 4103 and repeats four bytes, so the byte at 5 is the second
			// value, 0xbb. It is read straight from the block, without get() or map().
			EXPECT_EQ(static_cast<uint8_t*>(block)[4096 + 5], 0xbb);
			buffer.clear(context);
			// Clearing hands the buffer over to the frame; finishing it here ends the use of the
			// block before the cases below reuse it.
			ASSERT_TRUE(context->finish(true, false));
		}
		// an unaligned pointer or a size the requirement doesn't have
		struct Case {
			size_t offset;
			size_t size;
			const char *message;
		};
		// Each row breaks one rule: the first keeps a whole number of pages but starts 16 bytes
		// in, the second starts on a page but has 16284 bytes, printed as 15.90 KB.
		const Case cases[] = {
			{ 16, size, "VKBuffer::create(): invalid 16.00 KB Source Mapped buffer alignment\n" },
			{ 0, size - 100, "VKBuffer::create(): invalid 15.90 KB Source Mapped buffer size\n" },
		};
		for(const Case &c : cases) {
			VKBuffer buffer(0);
			LogLines log;
			EXPECT_FALSE(buffer.create(context, (Buffer::Flags)(Buffer::FlagMapped | Buffer::FlagSource), static_cast<uint8_t*>(block) + c.offset, c.size));
			ASSERT_FALSE(log.lines.empty());
			// The first line is compared because it names the cause; outer calls may add lines of
			// their own after it.
			EXPECT_EQ(log.lines[0], c.message);
			EXPECT_FALSE(buffer.isCreated());
		}
	}

	// Two buffers over one exported allocation. The exporter holds the file descriptor and the
	// importer is created from it with the same role but without Interop, hence -1 and the plain
	// flags.
	TEST_F(VKBufferTest, InteropMemory) {
		if(!adapter->hasExternalMemory()) GTEST_SKIP() << "no external memory";
		const size_t size = 65536;
		const Buffer::Flags flags = (Buffer::Flags)(Buffer::FlagSource | Buffer::FlagStorage);
		VKBuffer exported(0), imported(0);
		ASSERT_TRUE(exported.create((Buffer::Flags)(flags | Buffer::FlagInterop), size));
		EXPECT_GE(exported.getInteropFD(), 0);
		ASSERT_TRUE(imported.create(&exported));
		EXPECT_EQ(imported.getInteropFD(), -1);
		EXPECT_EQ(imported.getFlags(), flags);
		// written through one, read through the other, both ways
		std::vector<uint8_t> data = pattern(size, 13);
		ASSERT_TRUE(exported.set(context, 0, data.data(), size));
		// The buffers are separate objects to Vulkan and each tracks its own access, so a barrier
		// on one says nothing about the other. Finishing the frame between the write and the read
		// puts them in order.
		ASSERT_TRUE(context->finish(true, false));
		std::vector<uint8_t> back(size);
		ASSERT_TRUE(imported.get(context, 0, back.data(), size));
		EXPECT_TRUE(back == data);
		std::vector<uint8_t> other = pattern(100, 17);
		ASSERT_TRUE(imported.set(context, 500, other.data(), other.size()));
		ASSERT_TRUE(context->finish(true, false));
		// Reads 100 bytes from offset 500 to the start of back, so the comparison starts at its
		// first byte.
		ASSERT_TRUE(exported.get(context, 500, back.data(), other.size()));
		EXPECT_EQ(memcmp(back.data(), other.data(), other.size()), 0);
		// The importer goes first, then the exporter that the memory came from.
		imported.clear(context);
		exported.clear(context);
	}

	TEST_F(VKBufferTest, AdoptedBuffer) {
		VkBufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		info.size = 256;
		// The handle is never bound to memory. That is enough here, because the wrapper only has
		// to hold it and no command uses it.
		info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
		VkBuffer native = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateBuffer(adapter->getDevice(), &info, nullptr, &native), VK_SUCCESS);
		{
			VKBuffer buffer(0);
			// Extern means the wrapper doesn't own the handle. The last argument is the access the
			// application left the buffer in, and it becomes the tracked mask, so that the first
			// barrier starts from the right state.
			ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagExtern), 256, native, VK_ACCESS_SHADER_READ_BIT));
			EXPECT_EQ(buffer.getBuffer(), native);
			EXPECT_EQ(buffer.getBufferAccess(), (VkAccessFlags)VK_ACCESS_SHADER_READ_BIT);
			// This drops the wrapper's hold on the handle and nothing else; the vkDestroyBuffer()
			// below needs it to be still valid.
			buffer.clear();
		}
		// still the application's (the validation layer would report a double destroy)
		vkDestroyBuffer(adapter->getDevice(), native, nullptr);
		LogLines log;
		VKBuffer buffer(0);
		EXPECT_FALSE(buffer.create(Buffer::FlagStorage, 16, VK_NULL_HANDLE, 0));
		EXPECT_EQ(log.text(), "VKBuffer::create(): buffer is null\n");
	}

	TEST_F(VKBufferTest, BadInput) {
		// The plain buffer is valid but neither shared, exported nor sparse, which makes it the
		// wrong source for create() and the wrong target for bind(). The other one has to stay
		// uncreated through every case.
		VKBuffer plain(0), buffer(0);
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, 64));
		struct Case {
			// The calls have different signatures, so each is wrapped in a function without
			// arguments. The lambdas capture by reference and must not outlive the two buffers.
			std::function<bool()> call;
			const char *last;
		};
		const Case cases[] = {
			{ [&] { return buffer.create((Buffer::Flags)(Buffer::FlagRead | Buffer::FlagWrite), 64); }, "VKBuffer::create(): can't init buffer\n" },
			{ [&] { return buffer.create((Buffer::Flags)(Buffer::FlagWrite | Buffer::FlagSparse), 64); }, "VKBuffer::create(): can't init buffer\n" },
			{ [&] { return buffer.create(&plain); }, "VKBuffer::create(): can't init buffer\n" },
			{ [&] { size_t offset = 0, size = 64; return plain.bind(context, &offset, &size, 1, true); }, "VKBuffer::bind(): can't bind buffer\n" },
		};
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_FALSE(c.call());
			ASSERT_FALSE(log.lines.empty());
			// Here the last line is compared: inner checks may log their own reason first, and the
			// outer call reports last.
			EXPECT_EQ(log.lines.back(), c.last);
			EXPECT_FALSE(buffer.isCreated());
		}
	}

	// sparse buffers and tables need the backported driver
	TEST_F(VKBufferTest, SparsePages) {
		// Both features are needed: one to bind memory by pages, the other to use the buffer while
		// some pages have none.
		const VkPhysicalDeviceFeatures &features = adapter->getFeatures();
		if(!features.sparseBinding || !features.sparseResidencyBuffer) GTEST_SKIP() << "no sparse buffers";
		const Buffer::Flags flags = (Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage | Buffer::FlagSource);
		{
			VKBuffer small(0);
			ASSERT_TRUE(small.create(flags, 1000));
			// one page of the driver's sparse alignment
			EXPECT_GE(small.getPageSize(), 1000u);
			EXPECT_EQ(small.getNumPages(), 1u);
			EXPECT_FALSE(small.isPageCommitted(0));
			// Memory belongs to the pages of a sparse buffer, not to the buffer, so there is none
			// to report here.
			EXPECT_EQ(small.getBufferMemory().memory, VK_NULL_HANDLE);
		}
		// A one-byte buffer is made to learn the page size, as the sizes below have to be
		// multiples of it.
		VKBuffer probe(0);
		ASSERT_TRUE(probe.create(flags, 1));
		const size_t page = probe.getPageSize();
		VKBuffer buffer(0);
		ASSERT_TRUE(buffer.create(flags, 4 * page));
		EXPECT_EQ(buffer.getNumPages(), 4u);
		// Two ranges in one call: page 0, and pages 2 and 3. Page 1 is left out on purpose, to
		// show that a gap stays uncommitted.
		size_t offsets[2] = { 0, 2 * page }, sizes[2] = { page, 2 * page };
		ASSERT_TRUE(buffer.bind(context, offsets, sizes, 2, true));
		for(uint32_t i = 0; i < 4; i++) EXPECT_EQ(buffer.isPageCommitted(i), i != 1) << i;
		// nothing changes: still true
		ASSERT_TRUE(buffer.bind(context, offsets, sizes, 1, true));
		// Three pages of data for three committed pages: the first goes to page 0, the other two
		// to pages 2 and 3. Page 1 has no memory and is not written.
		std::vector<uint8_t> data = pattern(3 * page, 19);
		ASSERT_TRUE(buffer.set(context, 0, data.data(), page));
		ASSERT_TRUE(buffer.set(context, 2 * page, data.data() + page, 2 * page));
		std::vector<uint8_t> back(2 * page);
		ASSERT_TRUE(buffer.get(context, 2 * page, back.data(), 2 * page));
		EXPECT_EQ(memcmp(back.data(), data.data() + page, 2 * page), 0);
		ASSERT_TRUE(buffer.get(context, 0, back.data(), page));
		EXPECT_EQ(memcmp(back.data(), data.data(), page), 0);
		// decommitted pages go with the frame
		size_t last = 3 * page;
		// The last argument chooses between commit and decommit. Page 3 was committed as part of a
		// two-page range and is released alone, so page 2 has to stay.
		ASSERT_TRUE(buffer.bind(context, &last, &page, 1, false));
		EXPECT_FALSE(buffer.isPageCommitted(3));
		EXPECT_TRUE(buffer.isPageCommitted(2));
		{
			LogLines log;
			// Five pages are asked of a buffer of four, so the range as a whole is refused.
			size_t offset = 0, size = 5 * page;
			EXPECT_FALSE(buffer.bind(context, &offset, &size, 1, true));
			EXPECT_EQ(log.lines.back(), "VKBuffer::bind(): can't bind buffer\n");
			// 100 is no multiple of the page size, which is at least 1000 as seen with the small
			// buffer above.
			size_t odd = 100;
			EXPECT_FALSE(buffer.bind(context, &odd, &page, 1, true));
		}
		ASSERT_TRUE(context->finish(true, false));
		buffer.clear(context);
	}

	// tables need descriptor indexing: without it no layout reaches the driver
	// (the validation layer reported the update-after-bind flags otherwise)
	TEST_F(VKBufferTest, TablesOnlyWithDescriptorIndexing) {
		const VkPhysicalDeviceDescriptorIndexingFeatures &features = adapter->getDescriptorIndexingFeatures();
		// Both table kinds need these two features; each then needs update-after-bind for its own
		// kind of descriptor. A driver can therefore support one table and not the other.
		bool partial = features.descriptorBindingPartiallyBound && features.descriptorBindingVariableDescriptorCount;
		bool buffers = partial && features.descriptorBindingStorageBufferUpdateAfterBind;
		bool textures = partial && features.descriptorBindingSampledImageUpdateAfterBind;
		LogLines log(Log::Warning);
		VKBufferTable buffer_table(0);
		// Success is compared with what the driver reports, so the test runs on every driver
		// instead of skipping where the features are missing.
		EXPECT_EQ(buffer_table.create(16), buffers);
		EXPECT_EQ(buffer_table.isCreated(), buffers);
		VKTextureTable texture_table(0);
		EXPECT_EQ(texture_table.create(Texture::Type2D, 16), textures);
		EXPECT_EQ(texture_table.isCreated(), textures);
		std::string expected;
		// The lines are put together in the order of the two create() calls. With both features
		// present the text stays empty, and then even a warning fails the test.
		if(!buffers) expected += "VKBufferTable::create(): can't create descriptor layout\n";
		if(!textures) expected += "VKTextureTable::create(): can't create descriptor layout\n";
		EXPECT_EQ(log.text(), expected);
	}

} // namespace
