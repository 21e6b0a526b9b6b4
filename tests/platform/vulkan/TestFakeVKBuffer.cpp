// Vulkan buffers and textures on the scripted driver: transfers that find no
// room in the rings are halved after a wait and stop at a floor, mapped
// ranges of non-coherent memory are flushed and invalidated in whole atoms,
// sparse pages bind only when they change, features the device lacks are
// refused, and failed creations leave nothing alive.
#include <memory>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	constexpr size_t MiB = 0x100000;

	// The offscreen object owns the context and the raw pointer only borrows it. Buffers and
	// textures are locals of the tests, so they are destroyed before TearDown() while the context
	// is still alive.
	class FakeVKBuffer : public NorvaneTest::FakeVK {
		protected:
			// The offscreen context is released before the base fixture tears down, so its Vulkan
			// objects go while the scripted driver's fixture is still in place.
			void TearDown() override {
				offscreen.reset();
				FakeVK::TearDown();
			}

			// Tests that change driver.device(0) do so before this call, because the device is
			// created from those values here. On failure the context pointer stays null.
			bool createOffscreen() {
				offscreen = std::make_unique<VKOffscreen>(0);
				if(!offscreen->create()) return false;
				context = offscreen->getContext();
				return true;
			}

			std::unique_ptr<VKOffscreen> offscreen;
			VKContext *context = nullptr;
	};

	// A 40 MiB upload is cut to 20 + 20 MiB. Each half fits the reserved space once the context
	// has waited, hence exactly two copy commands.
	TEST_F(FakeVKBuffer, UploadIsHalvedWhenTheRingCantGrow) {
		ASSERT_TRUE(createOffscreen());
		VKBuffer buffer(0);
		// The buffer is created before the failure is armed; otherwise its own vkCreateBuffer
		// would use up the one scripted failure.
		ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 40 * MiB));
		std::vector<uint8_t> data(40 * MiB, 1);
		uint32_t copies = driver.calls("vkCmdCopyBuffer");
		// the ring's new buffer fails once: two halves fit the reserved 32 MiB
		driver.fail("vkCreateBuffer", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY);
		LogLines log(Log::Warning);
		ASSERT_TRUE(buffer.set(context, 0, data.data(), data.size()));
		EXPECT_EQ(driver.calls("vkCmdCopyBuffer"), copies + 2);
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "VKBuffer::set(): CPU syncronization for 40.00 MB buffer\n");
		// The warning is given once per set() call and not once per piece, so the matching lines
		// are counted over the whole log.
		uint32_t warnings = 0;
		for(const std::string &line : log.lines) warnings += (line.find("CPU syncronization") != std::string::npos);
		EXPECT_EQ(warnings, 1u);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKBuffer, HalvingStopsAtItsFloor) {
		ASSERT_TRUE(createOffscreen());
		VKBuffer buffer(0);
		ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), MiB));
		std::vector<uint8_t> data(MiB);
		// no download buffer is reserved and none can be made
		driver.fail("vkCreateBuffer", 0, VK_ERROR_OUT_OF_DEVICE_MEMORY);
		uint32_t waits = driver.calls("vkWaitForFences");
		LogLines log(Log::Warning);
		EXPECT_FALSE(buffer.get(context, 0, data.data(), data.size()));
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "VKBuffer::get(): can't get download buffer\n");
		// 1 MiB, 512, 256, 128 and 64 KiB waited for, 32 KiB is below the floor
		EXPECT_EQ(driver.calls("vkWaitForFences") - waits, 5u);
		// The synchronization warning belongs to a transfer that got through in pieces. This get()
		// gives up, so only its error may be logged.
		for(const std::string &line : log.lines) EXPECT_EQ(line.find("CPU syncronization"), std::string::npos) << line;
		// A null name lifts the standing failure before the buffer and the context are destroyed.
		driver.fail(nullptr, 0, VK_SUCCESS);
	}

	TEST_F(FakeVKBuffer, NonCoherentMappingsUseWholeAtoms) {
		FakeICD::Device &device = driver.device(0);
		// The coherent bit is taken from every memory type before the device is created, so no
		// choice of type can avoid the explicit flush and invalidate.
		for(uint32_t i = 0; i < device.memory.memoryTypeCount; i++) device.memory.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		device.properties.limits.nonCoherentAtomSize = 256;
		ASSERT_TRUE(createOffscreen());
		VKBuffer write(0), read(0);
		ASSERT_TRUE(write.create(Buffer::FlagWrite, 4096));
		ASSERT_TRUE(read.create(Buffer::FlagRead, 4096));
		// Creating the context and the buffers may already have recorded ranges, so the test looks
		// only at those after this index.
		uint32_t ranges = driver.record().num_ranges;
		const uint8_t data[10] = {};
		// Bytes 300 to 309 lie in the atom 256 to 511, so the flush has to start at 256 and not at
		// 300.
		ASSERT_TRUE(write.set(context, 300, data, 10));
		uint8_t back[10];
		// Bytes 1000 to 1009 lie in the atom 768 to 1023. The invalidate has to start on that
		// boundary for the read to see what the device wrote.
		ASSERT_TRUE(read.get(context, 1000, back, 10));
		const FakeICD::Record &record = driver.record();
		ASSERT_EQ(record.num_ranges, ranges + 2);
		const FakeICD::Range &flushed = record.ranges[ranges];
		const FakeICD::Range &invalidated = record.ranges[ranges + 1];
		EXPECT_TRUE(flushed.flush);
		EXPECT_FALSE(invalidated.flush);
		// the ranges cover the bytes and start on an atom
		for(const FakeICD::Range *range : { &flushed, &invalidated }) EXPECT_EQ(range->offset % 256, 0u);
		// The offset counts from the start of the memory object, where the buffer need not begin.
		// Modulo the buffer size of 4096, the start may be at most 256, or byte 300 would be
		// missed by a whole atom.
		EXPECT_LE(flushed.offset % 4096, 256u);
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
	}

	TEST_F(FakeVKBuffer, FailedCreationLeavesNothing) {
		ASSERT_TRUE(createOffscreen());
		// The context holds buffers and memory of its own, so a failed creation is measured
		// against these counts and not against zero.
		uint32_t buffers = driver.counts(VK_OBJECT_TYPE_BUFFER).live();
		uint32_t memories = driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live();
		struct Case {
			const char *name;
			const char *message;
		};
		const Case cases[] = {
			{ "vkCreateBuffer", "VKBuffer::create(): can't create 64.00 MB Storage buffer\n" },
			{ "vkAllocateMemory", "VKBuffer::create(): can't allocate 64.00 MB Storage buffer memory\n" },
			{ "vkBindBufferMemory", "VKBuffer::create(): can't bind 64.00 MB Storage buffer memory\n" },
		};
		// The cases follow the order of creation: buffer, memory, binding. The later the failure,
		// the more create() has to undo before it returns.
		for(const Case &c : cases) {
			VKBuffer buffer(0);
			// every call: the allocator's fall-back type fails too
			driver.fail(c.name, 0, VK_ERROR_OUT_OF_DEVICE_MEMORY);
			LogLines log;
			EXPECT_FALSE(buffer.create(Buffer::FlagStorage, 64 * MiB)) << c.name;
			driver.fail(nullptr, 0, VK_SUCCESS);
			ASSERT_FALSE(log.lines.empty());
			// Lower layers may log first; the line of create() itself comes last and names the
			// step that failed.
			EXPECT_EQ(log.lines.back(), c.message);
			EXPECT_FALSE(buffer.isCreated());
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_BUFFER).live(), buffers) << c.name;
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), memories) << c.name;
		}
	}

	TEST_F(FakeVKBuffer, SparsePagesBindWhenTheyChange) {
		// This alignment becomes the page size, so the 1000-byte buffer below is rounded up to one
		// page of 65536 bytes.
		driver.device(0).buffer_alignment = 65536;
		ASSERT_TRUE(createOffscreen());
		VKBuffer small(0);
		ASSERT_TRUE(small.create((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 1000));
		EXPECT_EQ(small.getPageSize(), 65536u);
		EXPECT_EQ(small.getNumPages(), 1u);
		VKBuffer buffer(0);
		const size_t page = 65536;
		ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 4 * page));
		// The record accumulates over the whole test: the first bind fills entries 0 and 1, and
		// later binds go on at 2 and 3.
		const FakeICD::Record &record = driver.record();
		// The range covers pages 1 and 2. They are bound with one queue call that carries one
		// entry per page.
		size_t offset = page, size = 2 * page;
		ASSERT_TRUE(buffer.bind(context, &offset, &size, 1, true));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 1u);
		ASSERT_EQ(record.num_sparse_binds, 2u);
		EXPECT_EQ(record.sparse_binds[0].offset, page);
		EXPECT_EQ(record.sparse_binds[1].offset, 2 * page);
		EXPECT_TRUE(record.sparse_binds[1].memory);
		// nothing changes: no bind, and true
		ASSERT_TRUE(buffer.bind(context, &offset, &size, 1, true));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 1u);
		// only the pages that change: page 0 commits, pages 1 and 2 stay
		size_t all = 3 * page, first = 0;
		ASSERT_TRUE(buffer.bind(context, &first, &all, 1, true));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 2u);
		ASSERT_EQ(record.num_sparse_binds, 3u);
		EXPECT_EQ(record.sparse_binds[2].offset, 0u);
		// decommitted: unbound
		ASSERT_TRUE(buffer.bind(context, &offset, &page, 1, false));
		ASSERT_EQ(record.num_sparse_binds, 4u);
		EXPECT_FALSE(record.sparse_binds[3].memory);
		EXPECT_FALSE(buffer.isPageCommitted(1));
		// Page 1 was decommitted just above, so committing it needs a queue call again and the
		// scripted failure is reached.
		driver.fail("vkQueueBindSparse", 1, VK_ERROR_DEVICE_LOST);
		LogLines log;
		EXPECT_FALSE(buffer.bind(context, &offset, &page, 1, true));
		EXPECT_EQ(log.lines.back(), "VKBuffer::bind(): can't bind buffer memory\n");
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
		// The context is finished before the pages are given back, so no submitted work still uses
		// them.
		ASSERT_TRUE(context->finish(true, false));
		buffer.clear(context);
	}

	TEST_F(FakeVKBuffer, MissingFeaturesAreRefused) {
		FakeICD::Device &device = driver.device(0);
		// The features are switched off before the device is created. Each refusal below then
		// comes from the library's own check of them.
		device.features.imageCubeArray = VK_FALSE;
		device.features.sparseBinding = VK_FALSE;
		device.features.textureCompressionBC = VK_FALSE;
		ASSERT_TRUE(createOffscreen());
		uint32_t images = driver.counts(VK_OBJECT_TYPE_IMAGE).live();
		VKTexture texture(0);
		LogLines log;
		EXPECT_FALSE(texture.createCube(FormatRGBAu8n, 16, 2, Texture::FlagNone));
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines[0], "VKTexture::create(): Cube array texture is not supported\n");
		EXPECT_FALSE(texture.create2D(FormatBC1RGBu8n, 16));
		// Each refusal leaves two lines, the reason and the failed creation, so the reason of the
		// second texture is at index 2.
		EXPECT_EQ(log.lines[2], "VKTexture::create(): BC1RGBu8n format is not supported\n");
		// one cube is no array
		EXPECT_TRUE(texture.createCube(FormatRGBAu8n, 16, Texture::FlagNone));
		// The one texture that was created is released here, so that the image count at the end
		// can be compared with the start.
		texture.clear();
		VKBuffer buffer(0);
		EXPECT_FALSE(buffer.create((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 1000));
		EXPECT_EQ(log.lines.back(), "VKBuffer::create(): can't create 1000 B Sparse Storage buffer\n");
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_IMAGE).live(), images);
	}

} // namespace
