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

#include <NorvaneTest.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	constexpr size_t MiB = 0x100000;

	// Holds the scripted driver's device and one offscreen context for the buffer and texture
	// tests. A test that changes features, limits or alignments does so before createOffscreen(),
	// then works through context.
	class FakeVKBuffer : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				// Reset by hand, because the member would otherwise outlive the base class's
				// TearDown().
				offscreen.reset();
				FakeVK::TearDown();
			}

			// Called from each test and not from a SetUp(), so that a test can script the device
			// first. On failure context stays null, and the caller's ASSERT ends the test.
			bool createOffscreen() {
				offscreen = std::make_unique<VKOffscreen>(0);
				if(!offscreen->create()) return false;
				context = offscreen->getContext();
				return true;
			}

			std::unique_ptr<VKOffscreen> offscreen;
			// Taken from offscreen and not deleted here; it must not be used after offscreen is
			// reset.
			VKContext *context = nullptr;
	};

	TEST_F(FakeVKBuffer, UploadIsHalvedWhenTheRingCantGrow) {
		ASSERT_TRUE(createOffscreen());
		VKBuffer buffer(0);
		// 40 MiB is more than the 32 MiB the upload ring has reserved, so a transfer of the whole
		// buffer has to ask for a new ring buffer.
		ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 40 * MiB));
		std::vector<uint8_t> data(40 * MiB, 1);
		// Read after create(), so the difference counts only the copies that set() records.
		uint32_t copies = driver.calls("vkCmdCopyBuffer");
		// the ring's new buffer fails once: two halves fit the reserved 32 MiB
		driver.fail("vkCreateBuffer", 1, VK_ERROR_OUT_OF_DEVICE_MEMORY);
		LogLines log(Log::Warning);
		// The whole 40 MiB finds no room, set() waits, and then each 20 MiB half fits the reserved
		// ring. The call still succeeds.
		ASSERT_TRUE(buffer.set(context, 0, data.data(), data.size()));
		EXPECT_EQ(driver.calls("vkCmdCopyBuffer"), copies + 2);
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "VKBuffer::set(): CPU syncronization for 40.00 MB buffer\n");
		// The warning names the full size and comes once for the whole transfer, not once for each
		// half.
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
		// Counted from here so that waits made while the device was set up don't enter the result.
		uint32_t waits = driver.calls("vkWaitForFences");
		LogLines log(Log::Warning);
		// Unlike the upload above, every smaller size fails too, since a count of 0 makes all
		// later vkCreateBuffer calls fail.
		EXPECT_FALSE(buffer.get(context, 0, data.data(), data.size()));
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines.back(), "VKBuffer::get(): can't get download buffer\n");
		// 1 MiB, 512, 256, 128 and 64 KiB waited for, 32 KiB is below the floor
		EXPECT_EQ(driver.calls("vkWaitForFences") - waits, 5u);
		// The synchronization warning belongs to a transfer that got through in pieces; one that
		// fails reports only its error.
		for(const std::string &line : log.lines) EXPECT_EQ(line.find("CPU syncronization"), std::string::npos) << line;
		// Removes the scripted failure, so the buffer's destruction and the teardown run on a
		// driver that works again.
		driver.fail(nullptr, 0, VK_SUCCESS);
	}

	TEST_F(FakeVKBuffer, NonCoherentMappingsUseWholeAtoms) {
		FakeICD::Device &device = driver.device(0);
		// Cleared on every memory type, so whichever one the allocator picks, its mappings need
		// explicit flushes and invalidates.
		for(uint32_t i = 0; i < device.memory.memoryTypeCount; i++) device.memory.memoryTypes[i].propertyFlags &= ~VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		device.properties.limits.nonCoherentAtomSize = 256;
		ASSERT_TRUE(createOffscreen());
		VKBuffer write(0), read(0);
		ASSERT_TRUE(write.create(Buffer::FlagWrite, 4096));
		ASSERT_TRUE(read.create(Buffer::FlagRead, 4096));
		// Range records made during creation lie before this index; the two that follow belong to
		// set() and get().
		uint32_t ranges = driver.record().num_ranges;
		const uint8_t data[10] = {};
		// With 256-byte atoms, bytes 300 to 309 lie in the atom at 256 and bytes 1000 to 1009 in
		// the one at 768. Neither offset is a multiple of 256, so passing it on unchanged would
		// break Vulkan's rule for such ranges.
		ASSERT_TRUE(write.set(context, 300, data, 10));
		uint8_t back[10];
		ASSERT_TRUE(read.get(context, 1000, back, 10));
		const FakeICD::Record &record = driver.record();
		// One range for each call: the write is flushed so the device sees it, the read is
		// invalidated before the bytes are copied out.
		ASSERT_EQ(record.num_ranges, ranges + 2);
		const FakeICD::Range &flushed = record.ranges[ranges];
		const FakeICD::Range &invalidated = record.ranges[ranges + 1];
		EXPECT_TRUE(flushed.flush);
		EXPECT_FALSE(invalidated.flush);
		// the ranges cover the bytes and start on an atom
		for(const FakeICD::Range *range : { &flushed, &invalidated }) EXPECT_EQ(range->offset % 256, 0u);
		// The range has to start at or before byte 256 of the buffer to cover byte 300. The
		// remainder takes away the buffer's place in its memory block.
		EXPECT_LE(flushed.offset % 4096, 256u);
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
	}

	TEST_F(FakeVKBuffer, FailedCreationLeavesNothing) {
		ASSERT_TRUE(createOffscreen());
		// The offscreen has objects of its own, so the checks compare with these counts and not
		// with zero.
		uint32_t buffers = driver.counts(VK_OBJECT_TYPE_BUFFER).live();
		uint32_t memories = driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live();
		struct Case {
			const char *name;
			const char *message;
		};
		// The steps in the order of creation. Each failure leaves more to undo: nothing at first,
		// then the buffer, then the buffer and its memory.
		const Case cases[] = {
			{ "vkCreateBuffer", "VKBuffer::create(): can't create 64.00 MB Storage buffer\n" },
			{ "vkAllocateMemory", "VKBuffer::create(): can't allocate 64.00 MB Storage buffer memory\n" },
			{ "vkBindBufferMemory", "VKBuffer::create(): can't bind 64.00 MB Storage buffer memory\n" },
		};
		for(const Case &c : cases) {
			VKBuffer buffer(0);
			// every call: the allocator's fall-back type fails too
			driver.fail(c.name, 0, VK_ERROR_OUT_OF_DEVICE_MEMORY);
			LogLines log;
			EXPECT_FALSE(buffer.create(Buffer::FlagStorage, 64 * MiB)) << c.name;
			// Lifted before the checks, so the next case starts without the failure of this one.
			driver.fail(nullptr, 0, VK_SUCCESS);
			ASSERT_FALSE(log.lines.empty());
			// Only the last line is compared, because a failing step may log lines of its own
			// before it.
			EXPECT_EQ(log.lines.back(), c.message);
			EXPECT_FALSE(buffer.isCreated());
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_BUFFER).live(), buffers) << c.name;
			EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DEVICE_MEMORY).live(), memories) << c.name;
		}
	}

	TEST_F(FakeVKBuffer, SparsePagesBindWhenTheyChange) {
		// This alignment becomes the page size of sparse buffers, as getPageSize() shows below.
		driver.device(0).buffer_alignment = 65536;
		ASSERT_TRUE(createOffscreen());
		VKBuffer small(0);
		ASSERT_TRUE(small.create((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 1000));
		EXPECT_EQ(small.getPageSize(), 65536u);
		// 1000 bytes round up to one whole page.
		EXPECT_EQ(small.getNumPages(), 1u);
		VKBuffer buffer(0);
		const size_t page = 65536;
		ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 4 * page));
		const FakeICD::Record &record = driver.record();
		size_t offset = page, size = 2 * page;
		ASSERT_TRUE(buffer.bind(context, &offset, &size, 1, true));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 1u);
		// The range covers pages 1 and 2, and each page gets its own bind although the two are
		// neighbours. Both go out in a single queue call.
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
		driver.fail("vkQueueBindSparse", 1, VK_ERROR_DEVICE_LOST);
		LogLines log;
		// Page 1 was just released, so committing it is a real change and reaches the failing
		// queue call.
		EXPECT_FALSE(buffer.bind(context, &offset, &page, 1, true));
		EXPECT_EQ(log.lines.back(), "VKBuffer::bind(): can't bind buffer memory\n");
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
		// Vulkan requires that submitted work no longer uses memory when it is freed, so the
		// context is finished before the pages are released.
		ASSERT_TRUE(context->finish(true, false));
		buffer.clear(context);
	}

	TEST_F(FakeVKBuffer, MissingFeaturesAreRefused) {
		FakeICD::Device &device = driver.device(0);
		device.features.imageCubeArray = VK_FALSE;
		device.features.sparseBinding = VK_FALSE;
		device.features.textureCompressionBC = VK_FALSE;
		ASSERT_TRUE(createOffscreen());
		uint32_t images = driver.counts(VK_OBJECT_TYPE_IMAGE).live();
		VKTexture texture(0);
		LogLines log;
		// Two cubes make an array, which needs the imageCubeArray feature turned off above.
		EXPECT_FALSE(texture.createCube(FormatRGBAu8n, 16, 2, Texture::FlagNone));
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines[0], "VKTexture::create(): Cube array texture is not supported\n");
		EXPECT_FALSE(texture.create2D(FormatBC1RGBu8n, 16));
		// The first refusal logged two lines, so the message of the second one is at index 2.
		EXPECT_EQ(log.lines[2], "VKTexture::create(): BC1RGBu8n format is not supported\n");
		// one cube is no array
		EXPECT_TRUE(texture.createCube(FormatRGBAu8n, 16, Texture::FlagNone));
		// The cube has to go before the live images are compared at the end, or it would count as
		// a leak.
		texture.clear();
		VKBuffer buffer(0);
		EXPECT_FALSE(buffer.create((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 1000));
		EXPECT_EQ(log.lines.back(), "VKBuffer::create(): can't create 1000 B Sparse Storage buffer\n");
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_IMAGE).live(), images);
	}

	// tiles of 32x32 texels, levels from 3 in the mip tail of 64 KiB per face (or one for the image)
	void script_sparse_image(FakeICD::Device &device, bool single) {
		VkSparseImageMemoryRequirements &sparse = device.sparse_image;
		sparse.formatProperties.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		sparse.formatProperties.imageGranularity = { 32, 32, 1 };
		sparse.formatProperties.flags = (single) ? VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT : 0;
		sparse.imageMipTailFirstLod = 3;
		sparse.imageMipTailSize = 65536;
		// With a tail per face, the tail of face n is at offset + n * stride: for face 2 that is
		// 1048576 + 2 * 65536 = 1179648.
		sparse.imageMipTailOffset = 1 << 20;
		sparse.imageMipTailStride = 65536;
	}

	TEST_F(FakeVKBuffer, SparseTilesAndPerFaceTails) {
		script_sparse_image(driver.device(0), false);
		ASSERT_TRUE(createOffscreen());
		VKTexture texture(0);
		// At 128 texels the levels of 128, 64 and 32 have 4x4, 2x2 and 1 tiles of 32; the level of
		// 16 and those below it fall into the tail.
		ASSERT_TRUE(texture.createCube(FormatRGBAu8n, 128, 1, (Texture::Flags)(Texture::FlagSparse | Texture::FlagMipmaps)));
		EXPECT_EQ(texture.getTileWidth(), 32u);
		EXPECT_EQ(texture.getTileMipmaps(), 3u);
		// 16 + 4 + 1 tiles a face, a tail each
		EXPECT_EQ(texture.getNumTiles(), 21u * 6);
		EXPECT_EQ(texture.getNumTails(), 6u);
		const FakeICD::Record &record = driver.record();
		// face 2, every level: its tiles and its tail
		Region whole(128, 128, 1);
		Slice face(2, 1, 0, 1, 0, texture.getMipmaps());
		ASSERT_TRUE(texture.bind(context, &whole, 1, &face, 1, true));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 1u);
		ASSERT_EQ(record.num_image_binds, 21u);
		// For a cube the image layer is the face index. Binds run level by level, so the last of
		// the 21 is the single tile of level 2.
		EXPECT_EQ(record.image_binds[0].layer, 2u);
		EXPECT_EQ(record.image_binds[20].level, 2u);
		// Tiles go row by row, four to a row at level 0, so bind 5 is column 1 of row 1.
		EXPECT_EQ(record.image_binds[5].offset.x, 32);
		EXPECT_EQ(record.image_binds[5].offset.y, 32);
		EXPECT_EQ(record.image_binds[5].extent.width, 32u);
		ASSERT_EQ(record.num_tail_binds, 1u);
		EXPECT_EQ(record.tail_binds[0].offset, (1u << 20) + 2u * 65536);
		EXPECT_EQ(record.tail_binds[0].size, 65536u);
		EXPECT_TRUE(texture.isTailCommitted(2));
		// Tiles are numbered face by face with 21 each, so face 2 starts at 42.
		EXPECT_TRUE(texture.isTileCommitted(2 * 21));
		EXPECT_FALSE(texture.isTileCommitted(0));
		// one slice with three regions binds three tiles of face 0
		const Region regions[3] = { Region(0, 0, 32, 32), Region(64, 0, 32, 32), Region(96, 96, 32, 32) };
		Slice level(0, 1, 0, 1, 0, 1);
		// The three regions cover tiles 0, 2 and 15 of the 4x4 grid; the last is 3 * 4 + 3. They
		// follow the 21 earlier binds in the record.
		ASSERT_TRUE(texture.bind(context, regions, 3, &level, 1, true));
		ASSERT_EQ(record.num_image_binds, 24u);
		EXPECT_EQ(record.image_binds[23].offset.x, 96);
		EXPECT_EQ(record.image_binds[23].offset.y, 96);
		EXPECT_TRUE(texture.isTileCommitted(15));
		// no change: no bind
		ASSERT_TRUE(texture.bind(context, regions, 3, &level, 1, true));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 2u);
		// decommitted tiles and tails are unbound
		ASSERT_TRUE(texture.bind(context, &whole, 1, &face, 1, false));
		// Undoing face 2 adds 21 records to the 24, this time without memory, and the tiles of
		// face 0 are not touched.
		ASSERT_EQ(record.num_image_binds, 45u);
		EXPECT_FALSE(record.image_binds[44].memory);
		EXPECT_FALSE(texture.isTailCommitted(2));
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
		ASSERT_TRUE(context->finish(true, false));
		texture.clear(context);
	}

	TEST_F(FakeVKBuffer, SingleMipTailStaysCommitted) {
		script_sparse_image(driver.device(0), true);
		ASSERT_TRUE(createOffscreen());
		VKTexture texture(0);
		ASSERT_TRUE(texture.create(Texture::Type2D, FormatRGBAu8n, Size(64, 64, 1), 2, (Texture::Flags)(Texture::FlagSparse | Texture::FlagMipmaps)));
		// The image has two layers but the single-tail flag gives them one tail in common, where
		// the cube had one per face.
		EXPECT_EQ(texture.getNumTails(), 1u);
		const FakeICD::Record &record = driver.record();
		// the region is in texels of the slice's first level (8x8)
		Region whole(8, 8, 1);
		// Starts at level 3, the first one in the tail, so no tiles take part in this bind.
		Slice tail(0, 1, 0, 2, 3, texture.getMipmaps() - 3);
		ASSERT_TRUE(texture.bind(context, &whole, 1, &tail, 1, true));
		// both layers share the one tail, bound once at its offset
		ASSERT_EQ(record.num_tail_binds, 1u);
		EXPECT_EQ(record.tail_binds[0].offset, 1u << 20);
		EXPECT_TRUE(texture.isTailCommitted(0));
		// a decommit leaves it committed until the texture is cleared
		ASSERT_TRUE(texture.bind(context, &whole, 1, &tail, 1, false));
		EXPECT_EQ(record.num_tail_binds, 1u);
		EXPECT_TRUE(texture.isTailCommitted(0));
		EXPECT_EQ(driver.calls("vkQueueBindSparse"), 1u);
		ASSERT_TRUE(context->finish(true, false));
		texture.clear(context);
	}

	using FakeVKBufferDeathTest = FakeVKBuffer;

	// GoogleTest runs suites whose names end in DeathTest before the others, which is what the
	// alias of the fixture is for.
	TEST_F(FakeVKBufferDeathTest, ProgrammingErrorsAssert) {
		ASSERT_TRUE(createOffscreen());
		VKBuffer buffer(0);
		ASSERT_TRUE(buffer.create(Buffer::FlagWrite, 64));
		ASSERT_NE(buffer.map(context, 0, 64), nullptr);
		ASSERT_TRUE(buffer.unmap(context));
		// The first unmap() ended the mapping, so the second finds none. The parentheses are
		// escaped because the expected text is a pattern.
		EXPECT_CHECK_DEATH(buffer.unmap(context), "VKBuffer::unmap\\(\\): buffer is not mapped");
		VKBuffer empty(0);
		EXPECT_CHECK_DEATH(empty.create(Buffer::FlagStorage, 0), "invalid buffer size");
		// A buffer that was never created is not mapped either; the message shows that the check
		// for creation comes first.
		EXPECT_CHECK_DEATH(empty.unmap(context), "VKBuffer::unmap\\(\\): buffer is not created");
	}

} // namespace
