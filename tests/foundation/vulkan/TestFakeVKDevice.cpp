// The Vulkan device on the scripted driver: driver versions and vendors as
// text, the cooperative-matrix flags, block formats answered without the
// driver, extra devices on missing queues and adapters, copy devices failing
// at each creation call, flushes gathered into one barrier, the fence of a
// flip signalled before the frame's submit, objects deleted in a frame
// destroyed once the ring has come back to it, and the table and sparse
// forwards with their arguments.
#include <memory>
#include <string>
#include <vector>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkFence.h>
#include <foundation/PelkSampler.h>
#include <foundation/PelkTexture.h>
#include <foundation/PelkTracing.h>
#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <foundation/vulkan/PelkVKFence.h>
#include <foundation/vulkan/PelkVKQuery.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <platform/PelkSurface.h>

#include <NorvaneTest.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// Holds one device on the scripted driver. Tests change driver.device(0) first and call open()
	// after, and the device is destroyed before the base fixture's teardown.
	class FakeVKDevice : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				device.reset();
				FakeVK::TearDown();
			}
			bool open() {
				if(openAdapter() == nullptr) return false;
				// With 2 as the second argument the ring comes back to a frame after two flips,
				// which DeletedObjectsWaitForTheirFrame counts on.
				device = std::make_unique<VKDevice>(0u, 2u);
				// A constructor has no result to return, so a null context is taken as the sign
				// that the device could not be set up.
				return (device->getContext() != nullptr);
			}
			std::unique_ptr<VKDevice> device;
	};

	TEST_F(FakeVKDevice, VersionAndVendorText) {
		struct Case {
			uint32_t version;
			uint32_t vendor;
			const char *text;
			const char *vendor_text;
		};
		// The version packs a variant from bit 29, the major from bit 22, the minor from bit 12
		// and the patch below. Leading zero parts are left out: 5 gives "5", 3 << 12 gives "3.0"
		// and 0 gives an empty text. A variant other than zero comes first, so the second case
		// reads 1.1.0.5. Vendors without a name print as hexadecimal of at least four digits: 4660
		// is 0x1234 and 1 is 0x0001.
		const Case cases[] = {
			{ (7u << 22) | (10u << 12), 4660, "7.10.0", "0x1234" },
			{ (1u << 29) | (1u << 22) | 5u, 0x10de, "1.1.0.5", nullptr },
			{ 5u, 0x10005, "5", "0x10005" },
			{ 0u, 0x1, "", "0x0001" },
			{ 3u << 12, 0x1, "3.0", "0x0001" },
		};
		for(const Case &c : cases) {
			driver.device(0).properties.driverVersion = c.version;
			driver.device(0).properties.vendorID = c.vendor;
			ASSERT_TRUE(open());
			EXPECT_EQ(std::string(device->getVersion().get()), c.text) << c.version;
			// A null vendor_text marks a vendor with a known name, which is then compared with the
			// adapter's own text instead of a literal.
			if(c.vendor_text) EXPECT_EQ(std::string(device->getVendor().get()), c.vendor_text);
			else EXPECT_EQ(std::string(device->getVendor().get()), device->getAdapter()->getVendor());
			EXPECT_EQ(device->getFeatures().vendorID, c.vendor);
			// The device goes before VK::close(), and the close lets the next open() take up the
			// changed properties.
			device.reset();
			VK::close();
		}
	}

	TEST_F(FakeVKDevice, CooperativeMatrixFlags) {
		struct Entry {
			uint32_t m, n, k;
			VkComponentTypeKHR c;
		};
		const VkComponentTypeKHR f16 = VK_COMPONENT_TYPE_FLOAT16_NV, f32 = VK_COMPONENT_TYPE_FLOAT32_NV;
		struct Case {
			Entry entry;
			// matrix16f16, 16x8x8f16, 16x8x16f16, 16f16f32, 16x8x8f16f32, 16x8x16f16f32
			bool flags[6];
		};
		// A and B are float16 in each entry. A float16 C selects among the first three flags and a
		// float32 C among the last three; inside a group N and K decide, 16 and 16, 8 and 8, or 8
		// and 16.
		const Case cases[] = {
			{ { 16, 16, 16, f16 }, { true, false, false, false, false, false } },
			{ { 16, 8, 8, f16 }, { false, true, false, false, false, false } },
			{ { 16, 8, 16, f16 }, { false, false, true, false, false, false } },
			{ { 16, 16, 16, f32 }, { false, false, false, true, false, false } },
			{ { 16, 8, 8, f32 }, { false, false, false, false, true, false } },
			{ { 16, 8, 16, f32 }, { false, false, false, false, false, true } },
			// M other than 16 counts for nothing
			{ { 8, 16, 16, f16 }, { false, false, false, false, false, false } },
		};
		uint32_t id = 0x3000;
		for(const Case &c : cases) {
			// a record not seen before, so that it is filled anew
			driver.device(0).properties.deviceID = id++;
			ASSERT_TRUE(open());
			VkCooperativeMatrixPropertiesKHR entry = {};
			entry.sType = VK_STRUCTURE_TYPE_COOPERATIVE_MATRIX_PROPERTIES_KHR;
			entry.MSize = c.entry.m;
			entry.NSize = c.entry.n;
			entry.KSize = c.entry.k;
			entry.AType = f16;
			entry.BType = f16;
			entry.CType = c.entry.c;
			// Set to a type that no flag asks for, so the expected flags can only come from CType.
			entry.ResultType = VK_COMPONENT_TYPE_SINT8_NV;
			// The entry is added to the opened adapter's list through a const_cast, so
			// getFeatures() has to be called after this line to see it.
			const_cast<Array<VkCooperativeMatrixPropertiesKHR>&>(device->getAdapter()->getCooperativeMatrixProperties()).append(entry);
			const Device::Features &f = device->getFeatures();
			const bool got[6] = { f.matrix16f16, f.matrix16x8x8f16, f.matrix16x8x16f16, f.matrix16f16f32, f.matrix16x8x8f16f32, f.matrix16x8x16f16f32 };
			// All six flags are compared, so an entry that sets a second flag besides its own
			// fails too.
			for(uint32_t i = 0; i < 6; i++) EXPECT_EQ(got[i], c.flags[i]) << c.entry.m << "x" << c.entry.n << "x" << c.entry.k << " flag " << i;
			device.reset();
			VK::close();
		}
	}

	TEST_F(FakeVKDevice, BlockTargetsWithoutTheDriver) {
		ASSERT_TRUE(open());
		// The count is taken after open(), which may query formats itself; only the two
		// hasTarget() calls lie between it and the comparison.
		uint32_t calls = driver.calls("vkGetPhysicalDeviceFormatProperties");
		EXPECT_FALSE(device->hasTarget(FormatBC7RGBAu8n));
		EXPECT_FALSE(device->hasTarget(FormatETC2RGBu8n));
		EXPECT_EQ(driver.calls("vkGetPhysicalDeviceFormatProperties"), calls);
		// compressed textures follow their features, whatever the format properties say
		EXPECT_EQ(device->hasTexture(FormatASTC44RGBAu8n), (bool)device->getAdapter()->getFeatures().textureCompressionASTC_LDR);
	}

	TEST_F(FakeVKDevice, DevicesOfAdapters) {
		// The extra adapters must be in place before open(), so that indices 1 and 2 can be found.
		// Index 0 is the adapter the device itself runs on, and a second device on it is allowed.
		addDevice(0x1002, VK_DRIVER_ID_AMD_PROPRIETARY, 2);
		addDevice(0x8086, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, 3);
		ASSERT_TRUE(open());
		for(uint32_t index = 0; index < 3; index++) {
			LogLines log;
			std::unique_ptr<Device> other(device->createDevice(index, 2));
			ASSERT_NE(other, nullptr) << index;
			EXPECT_EQ(other->getIndex(), index);
			EXPECT_EQ(static_cast<VKDevice*>(other.get())->getAdapter(), VK::getAdapter(index));
			EXPECT_EQ(log.text(), "");
		}
		LogLines log;
		// Index 9 lies beyond the three adapters. Only the last log line is compared, so lines
		// logged before it do not matter.
		EXPECT_EQ(device->createDevice(9, 2), nullptr);
		EXPECT_EQ(log.lines.back(), "VKDevice::createDevice(): can't create 9 device\n");
	}

	TEST_F(FakeVKDevice, NoComputeOrCopyQueue) {
		driver.device(0).families[0].queueFlags = VK_QUEUE_GRAPHICS_BIT;
		ASSERT_TRUE(open());
		// Maxu32 is the family index that stands for no such family.
		ASSERT_EQ(device->getAdapter()->getComputeFamily(), Maxu32);
		LogLines log;
		EXPECT_EQ(device->createComputeDevice(2), nullptr);
		EXPECT_EQ(device->createCopyDevice(2), nullptr);
		// A missing queue is a quiet null, unlike the bad adapter index in DevicesOfAdapters,
		// which is logged.
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(FakeVKDevice, CopyDeviceFailingAtEachStep) {
		ASSERT_TRUE(open());
		// Live driver objects with just the first device open. Each failed creation has to come
		// back to this number, whichever call failed and however much had been created before it.
		const uint32_t live = driver.getNumLive();
		const char *calls[] = {
			"vkCreateFence", "vkCreateCommandPool", "vkAllocateCommandBuffers", "vkBeginCommandBuffer",
			"vkCreateBuffer", "vkAllocateMemory", "vkBindBufferMemory", "vkMapMemory",
		};
		for(const char *call : calls) {
			// Removes the failure of the previous round, so that exactly one call is scripted to
			// fail in each.
			driver.clearFailures();
			driver.fail(call, 1, VK_ERROR_OUT_OF_DEVICE_MEMORY);
			LogLines log;
			Device *copy = device->createCopyDevice(2);
			EXPECT_EQ(copy, nullptr) << call;
			// Does nothing in the expected case, as the pointer is null; it frees the device if
			// the check above has failed.
			delete copy;
			ASSERT_FALSE(log.lines.empty()) << call;
			EXPECT_EQ(log.lines.back(), "VKDevice::createCopyDevice(): can't create device\n") << call;
			// Comes before the count, so that memory still held by the adapter is not taken for
			// something the failed creation left behind.
			device->getAdapter()->freeMemory();
			EXPECT_EQ(driver.getNumLive(), live) << call;
		}
		driver.clearFailures();
		// After eight failed attempts the same device can still create a copy device once the
		// driver works again.
		std::unique_ptr<Device> copy(device->createCopyDevice(2));
		EXPECT_NE(copy, nullptr);
	}

	TEST_F(FakeVKDevice, FlushesInOneBarrier) {
		ASSERT_TRUE(open());
		Buffer *buffers[3] = {};
		for(Buffer *&buffer : buffers) {
			buffer = device->createBuffer((Buffer::Flags)Buffer::FlagStorage, 256, FormatUnknown);
			ASSERT_NE(buffer, nullptr);
		}
		Texture *textures[2] = {};
		for(Texture *&texture : textures) {
			texture = device->createTexture2D(FormatRGBAu8n, 16);
			ASSERT_NE(texture, nullptr);
		}
		// Counted from here because creating the buffers and textures may have recorded barriers
		// already.
		uint32_t barriers = driver.calls("vkCmdPipelineBarrier");
		// The three buffers change access together, so one vkCmdPipelineBarrier call covers them
		// and the count rises by 1, not 3.
		EXPECT_TRUE(device->flushBuffers(buffers, 3, (Buffer::Flags)Buffer::FlagStorage));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 1);
		// no access changes, no barrier
		EXPECT_TRUE(device->flushBuffers(buffers, 3, (Buffer::Flags)Buffer::FlagStorage));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 1);
		EXPECT_TRUE(device->flushTextures(textures, 2, (Texture::Flags)Texture::FlagSurface));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 2);
		EXPECT_TRUE(device->flushTextures(textures, 2, (Texture::Flags)Texture::FlagSurface));
		EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 2);
		for(Buffer *buffer : buffers) device->releaseBuffer(buffer);
		for(Texture *texture : textures) device->releaseTexture(texture);
		EXPECT_TRUE(device->finish());
		// The scripted driver counts wrong calls and keeps a text about them, which is printed
		// when the count is not zero.
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKDevice, FlipSignalsTheFenceFirst) {
		ASSERT_TRUE(open());
		Fence *fence = device->createFence((Fence::Flags)Fence::FlagSemaphore);
		ASSERT_NE(fence, nullptr);
		VkSemaphore semaphore = static_cast<VKFence*>(fence)->getSemaphore();
		ASSERT_NE(semaphore, VK_NULL_HANDLE);
		// The number of submits so far is also the index of the next one: submits[submits] is the
		// fence's and submits[submits + 1] the frame's.
		uint32_t submits = driver.record().num_submits;
		EXPECT_TRUE(device->flip(fence));
		// the fence's submit signals it, the frame's submit comes after
		ASSERT_EQ(driver.record().num_submits, submits + 2);
		ASSERT_EQ(driver.record().submits[submits].num_signals, 1u);
		EXPECT_EQ(driver.record().submits[submits].signals[0], semaphore);
		// The frame's own submit signals nothing, so the semaphore is signalled once, by the
		// submit before it.
		EXPECT_EQ(driver.record().submits[submits + 1].num_signals, 0u);
		EXPECT_EQ(device->getContext()->getFrameIndex(), 1u);
		delete fence;
		EXPECT_TRUE(device->finish());
	}

	// destroyed objects of the types a device's deleted objects hold
	struct Destroyed {
		explicit Destroyed(const NorvaneTest::FakeDriver &driver) : driver(driver) {}
		uint32_t get() const {
			uint32_t ret = 0;
			// The sum mixes the five types, so a test has to compare differences and know which
			// objects make them up. The descriptor pool is counted for the tables.
			for(VkObjectType type : { VK_OBJECT_TYPE_BUFFER, VK_OBJECT_TYPE_IMAGE, VK_OBJECT_TYPE_IMAGE_VIEW, VK_OBJECT_TYPE_SAMPLER, VK_OBJECT_TYPE_DESCRIPTOR_POOL }) ret += driver.counts(type).destroyed;
			return ret;
		}
		// A reference, so that get() reads the counters as they stand at the time of the call.
		const NorvaneTest::FakeDriver &driver;
	};

	TEST_F(FakeVKDevice, DeletedObjectsWaitForTheirFrame) {
		ASSERT_TRUE(open());
		const Buffer::Flags flags = (Buffer::Flags)Buffer::FlagStorage;
		Buffer *buffer = device->createBuffer(flags, 256, FormatUnknown);
		Texture *texture = device->createTexture2D(FormatRGBAu8n, 16);
		Sampler *sampler = device->createSampler(Sampler::FilterLinear, Sampler::WrapModeRepeat, 1);
		BufferTable *table = device->createBufferTable(2);
		Buffer *slot = device->createBuffer(flags, 256, FormatUnknown);
		Buffer *other = device->createBuffer(flags, 256, FormatUnknown);
		ASSERT_TRUE(buffer && texture && sampler && table && slot && other);
		// The true makes the table the owner of the buffer, so replacing the slot later also
		// deletes that buffer.
		ASSERT_TRUE(device->setBufferTable(table, 0, slot, true));
		// The clears use the buffer and the texture in the current frame, so destroying them at
		// once would pull them from under recorded commands.
		ASSERT_TRUE(device->clearBuffer(buffer));
		const uint8_t black[4] = {};
		ASSERT_TRUE(device->clearTexture(texture, black));
		Destroyed destroyed(driver);
		// Taken after the clears, so that whatever they destroyed on their own is not counted.
		const uint32_t before = destroyed.get();
		// what a last public handle does, and a slot that owned its buffer being replaced
		delete buffer;
		delete texture;
		delete sampler;
		// Deletes the old buffer of slot 0 and passes ownership of the new one to the table; the
		// old buffer has to wait like the three objects above.
		ASSERT_TRUE(device->setBufferTable(table, 0, other, true));
		EXPECT_EQ(destroyed.get(), before);
		// the ring comes back to the frame after its fence: buffer, image, view, sampler and the slot's buffer
		ASSERT_TRUE(device->flip(nullptr));
		// The first flip moves on to the other frame, and the objects still belong to the one just
		// left.
		EXPECT_EQ(destroyed.get(), before);
		ASSERT_TRUE(device->flip(nullptr));
		EXPECT_EQ(destroyed.get(), before + 5);
		// a deleted table waits too, with the buffer it owns
		delete table;
		EXPECT_EQ(destroyed.get(), before + 5);
		ASSERT_TRUE(device->finish());
		// The two more are the table's descriptor pool and the buffer put into slot 0 by the
		// replacement. finish() destroys them without another round of flips.
		EXPECT_EQ(destroyed.get(), before + 7);
		// an object that outlives its device goes at once
		Buffer *late = device->createBuffer(flags, 256, FormatUnknown);
		ASSERT_NE(late, nullptr);
		device.reset();
		// Read after the reset, since destroying the device can itself destroy objects of the
		// counted types.
		const uint32_t left = destroyed.get();
		delete late;
		EXPECT_EQ(destroyed.get(), left + 1);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	// the descriptor writes of the tables: the array element and the buffer or view of each
	std::vector<std::pair<uint32_t, uint64_t>> table_writes;
	// The driver's own function, kept while the recording one takes its place. It is a global
	// because the replacement is a plain function and can't capture anything.
	PFN_vkUpdateDescriptorSets driver_update = nullptr;

	VKAPI_ATTR void VKAPI_CALL record_update(VkDevice device, uint32_t count, const VkWriteDescriptorSet *writes, uint32_t num_copies, const VkCopyDescriptorSet *copies) {
		for(uint32_t i = 0; i < count; i++) {
			// Takes the buffer of a buffer write, the view of an image write and 0 for other
			// kinds. Only the first descriptor of each write is read, which is enough as the
			// tables send one write per slot.
			uint64_t object = (writes[i].pBufferInfo) ? (uint64_t)writes[i].pBufferInfo->buffer : (writes[i].pImageInfo) ? (uint64_t)writes[i].pImageInfo->imageView : 0;
			table_writes.emplace_back(writes[i].dstArrayElement, object);
		}
		// Passes the call on unchanged, so that the driver still sees each update and can count
		// misuses.
		driver_update(device, count, writes, num_copies, copies);
	}

	// the driver gives no update-after-bind limits: its 64 descriptors of a stage bound the tables
	TEST_F(FakeVKDevice, TableSizeLimit) {
		ASSERT_TRUE(open());
		// A table of exactly 64 is still allowed and 65 is the first size refused. The size
		// 0xffffffff shows that the check holds at the top of the range, and that the message
		// prints it unsigned as 4294967295.
		BufferTable *buffers = device->createBufferTable(64);
		TextureTable *textures = device->createTextureTable(Texture::Type2D, 64);
		EXPECT_NE(buffers, nullptr);
		EXPECT_NE(textures, nullptr);
		device->releaseBufferTable(buffers);
		device->releaseTextureTable(textures);
		LogLines log;
		EXPECT_EQ(device->createBufferTable(65), nullptr);
		EXPECT_EQ(device->createTextureTable(Texture::Type2D, 0xffffffffu), nullptr);
		EXPECT_EQ(log.text(), "VKBufferTable::create(): table size 65 is above the limit 64\n"
			"VKTextureTable::create(): table size 4294967295 is above the limit 64\n");
	}

	TEST_F(FakeVKDevice, TableSettersForwardTheirSlots) {
		ASSERT_TRUE(open());
		// Swapped in after open(), so that the pointer saved is the one the opened device uses.
		// Clearing the list drops writes left by an earlier run.
		driver_update = vkUpdateDescriptorSets;
		vkUpdateDescriptorSets = record_update;
		table_writes.clear();
		struct Restore {
			// Runs on each way out of the test, also after a failed ASSERT, so that the following
			// tests do not call the recorder.
			~Restore() { vkUpdateDescriptorSets = driver_update; }
		} restore;
		const Buffer::Flags flags = (Buffer::Flags)Buffer::FlagStorage;
		BufferTable *buffers = device->createBufferTable(4);
		TextureTable *textures = device->createTextureTable(Texture::Type2D, 4);
		ASSERT_NE(buffers, nullptr);
		ASSERT_NE(textures, nullptr);
		Buffer *b[3] = {};
		Texture *t[3] = {};
		for(uint32_t i = 0; i < 3; i++) {
			b[i] = device->createBuffer(flags, 64, FormatUnknown);
			t[i] = device->createTexture2D(FormatRGBAu8n, 8);
			ASSERT_TRUE(b[i] && t[i]);
		}
		auto handle = [](Buffer *buffer) { return (uint64_t)static_cast<VKBuffer*>(buffer)->getBuffer(); };
		auto view = [](Texture *texture) { return (uint64_t)static_cast<VKTexture*>(texture)->getTextureView(); };
		// one owned at its index, then a run that does not own from the next index on
		ASSERT_TRUE(device->setBufferTable(buffers, 3, b[0], true));
		ASSERT_TRUE(device->setBufferTable(buffers, 1, &b[1], 2, false));
		EXPECT_EQ(buffers->get(3), b[0]);
		EXPECT_EQ(buffers->get(1), b[1]);
		EXPECT_EQ(buffers->get(2), b[2]);
		EXPECT_TRUE(buffers->isOwner(3));
		EXPECT_FALSE(buffers->isOwner(1) || buffers->isOwner(2));
		ASSERT_TRUE(device->setTextureTable(textures, 0, t[0], false));
		ASSERT_TRUE(device->setTextureTable(textures, 2, &t[1], 2, true));
		EXPECT_EQ(textures->get(0), t[0]);
		EXPECT_EQ(textures->get(2), t[1]);
		EXPECT_EQ(textures->get(3), t[2]);
		EXPECT_FALSE(textures->isOwner(0));
		EXPECT_TRUE(textures->isOwner(2) && textures->isOwner(3));
		// The writes are expected in the order of the calls and, inside a run, of the slots: &b[1]
		// with a count of 2 from index 1 becomes slots 1 and 2.
		const std::vector<std::pair<uint32_t, uint64_t>> expected = {
			{ 3, handle(b[0]) }, { 1, handle(b[1]) }, { 2, handle(b[2]) },
			{ 0, view(t[0]) }, { 2, view(t[1]) }, { 3, view(t[2]) },
		};
		EXPECT_EQ(table_writes, expected);
		// a run past the end changes no slot
		LogLines log;
		// Slots 3 and 4 are asked for in a table of 4. Slot 3 alone would fit, but the run is
		// refused as a whole: b[0] stays and no descriptor is written.
		EXPECT_FALSE(device->setBufferTable(buffers, 3, &b[1], 2, false));
		EXPECT_EQ(buffers->get(3), b[0]);
		EXPECT_EQ(table_writes.size(), expected.size());
		// the tables delete what they own
		device->releaseBufferTable(buffers);
		device->releaseTextureTable(textures);
		device->releaseBuffer(b[1]);
		device->releaseBuffer(b[2]);
		device->releaseTexture(t[0]);
		EXPECT_TRUE(device->finish());
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	// the fences of the sparse binds the device submits
	std::vector<VkFence> bind_fences;
	PFN_vkQueueBindSparse driver_bind = nullptr;

	// Keeps one fence per submitted bind call, however many ranges the call holds, and then passes
	// the call on.
	VKAPI_ATTR VkResult VKAPI_CALL record_bind(VkQueue queue, uint32_t count, const VkBindSparseInfo *infos, VkFence fence) {
		bind_fences.push_back(fence);
		return driver_bind(queue, count, infos, fence);
	}

	TEST_F(FakeVKDevice, SparseBindsForwardRangesAndFence) {
		const size_t page = 65536;
		// Makes the page of a sparse buffer 64 KB, so that offsets and sizes below are whole
		// pages.
		driver.device(0).buffer_alignment = (uint32_t)page;
		// 32x32 tiles, no mip tail in a 64x64 texture of one level
		VkSparseImageMemoryRequirements &sparse = driver.device(0).sparse_image;
		sparse.formatProperties.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		sparse.formatProperties.imageGranularity = { 32, 32, 1 };
		// A mip tail that starts at level 1 leaves level 0, the only one here, to be bound by
		// tiles: 64 / 32 gives 2 by 2.
		sparse.imageMipTailFirstLod = 1;
		ASSERT_TRUE(open());
		driver_bind = vkQueueBindSparse;
		vkQueueBindSparse = record_bind;
		bind_fences.clear();
		struct Restore {
			~Restore() { vkQueueBindSparse = driver_bind; }
		} restore;
		Buffer *buffer = device->createBuffer((Buffer::Flags)(Buffer::FlagSparse | Buffer::FlagStorage), 4 * page, FormatUnknown);
		Texture *texture = device->createTexture2D(FormatRGBAu8n, 64, (Texture::Flags)Texture::FlagSparse);
		Fence *fence = device->createFence(Fence::FlagNone);
		ASSERT_TRUE(buffer && texture && fence);
		VkFence native = static_cast<VKFence*>(fence)->getFence();
		ASSERT_NE(native, VK_NULL_HANDLE);
		const FakeICD::Record &record = driver.record();

		// two ranges of one and two pages, committed under the fence
		const size_t offsets[2] = { 0, 2 * page };
		const size_t sizes[2] = { page, 2 * page };
		ASSERT_TRUE(device->bindBuffer(buffer, offsets, sizes, 2, true, fence));
		// The ranges are bound page by page: page 0 from the first, pages 2 and 3 from the second.
		// Page 1 is not asked for and stays unbound.
		ASSERT_EQ(record.num_sparse_binds, 3u);
		const VkDeviceSize bound[3] = { 0, 2 * page, 3 * page };
		for(uint32_t i = 0; i < 3; i++) {
			EXPECT_EQ(record.sparse_binds[i].offset, bound[i]) << i;
			EXPECT_TRUE(record.sparse_binds[i].memory) << i;
		}
		// the second range decommitted without a fence
		ASSERT_TRUE(device->bindBuffer(buffer, &offsets[1], &sizes[1], 1, false, nullptr));
		ASSERT_EQ(record.num_sparse_binds, 5u);
		EXPECT_FALSE(record.sparse_binds[3].memory || record.sparse_binds[4].memory);

		// two regions of the first level: tiles (0, 0) and (32, 32)
		const Region regions[2] = { Region(0, 0, 32, 32), Region(32, 32, 32, 32) };
		const Slice level(0, 1, 0, 1, 0, 1);
		ASSERT_TRUE(device->bindTexture(texture, regions, 2, &level, 1, true, nullptr));
		ASSERT_EQ(record.num_image_binds, 2u);
		EXPECT_EQ(record.image_binds[0].offset.x, 0);
		EXPECT_EQ(record.image_binds[1].offset.x, 32);
		EXPECT_EQ(record.image_binds[1].offset.y, 32);
		EXPECT_TRUE(record.image_binds[0].memory && record.image_binds[1].memory);
		// Takes back the tile at (32, 32) only, so the tile at (0, 0) is still committed for the
		// calls further down.
		ASSERT_TRUE(device->bindTexture(texture, &regions[1], 1, &level, 1, false, nullptr));
		ASSERT_EQ(record.num_image_binds, 3u);
		EXPECT_FALSE(record.image_binds[2].memory);
		// Four submits for four calls: the two ranges and the two regions each went in a single
		// submit, and only the first call had a fence.
		EXPECT_EQ(bind_fences, std::vector<VkFence>({ native, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE }));
		// pages and tiles already as asked: nothing bound, but a fence is still
		// signalled (by an empty bind), and without one nothing reaches the queue
		Fence *buffer_fence = device->createFence(Fence::FlagNone);
		Fence *texture_fence = device->createFence(Fence::FlagNone);
		ASSERT_TRUE(buffer_fence && texture_fence);
		// A count of 1 takes just the first range and the first region, page 0 and tile (0, 0),
		// which are both still committed.
		ASSERT_TRUE(device->bindBuffer(buffer, offsets, sizes, 1, true, buffer_fence));
		ASSERT_TRUE(device->bindTexture(texture, regions, 1, &level, 1, true, texture_fence));
		ASSERT_TRUE(device->bindBuffer(buffer, offsets, sizes, 1, true, nullptr));
		EXPECT_EQ(record.num_sparse_binds, 5u);
		EXPECT_EQ(record.num_image_binds, 3u);
		// Two entries more for three calls: the last one had neither a change nor a fence, so it
		// submitted nothing.
		EXPECT_EQ(bind_fences, std::vector<VkFence>({ native, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE,
			static_cast<VKFence*>(buffer_fence)->getFence(), static_cast<VKFence*>(texture_fence)->getFence() }));
		delete buffer_fence;
		delete texture_fence;
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
		delete fence;
		device->releaseBuffer(buffer);
		device->releaseTexture(texture);
		EXPECT_TRUE(device->finish());
	}

	// misuse stops a debug build with the line of the check
	using FakeVKDeviceDeathTest = FakeVKDevice;

	TEST_F(FakeVKDeviceDeathTest, Misuse) {
		ASSERT_TRUE(open());
		Surface other;
		// The cast picks the constructor under test, since a bare nullptr would fit more than one
		// pointer overload. The messages are regular expressions, with their brackets escaped by
		// hand.
		EXPECT_CHECK_DEATH(VKDevice((VKContext*)nullptr, false), "VKDevice::VKDevice\\(\\): context is null");
		EXPECT_CHECK_DEATH(VKDevice((Surface*)nullptr, nullptr), "VKDevice::VKDevice\\(\\): surface is null");
		EXPECT_CHECK_DEATH(VKDevice((Pelk::Window*)nullptr, nullptr), "VKDevice::VKDevice\\(\\): window is null");
		// A plain Surface is not null but belongs to no Vulkan platform, so it passes the null
		// check and is stopped by the cast.
		EXPECT_CHECK_DEATH(VKDevice(&other, nullptr), "Platform::cast\\(\\): invalid platform");
		Query *query = device->createQuery();
		Buffer *buffer = device->createBuffer((Buffer::Flags)Buffer::FlagStorage, 64, FormatUnknown);
		// Without arguments the call returns an object that has no driver buffer yet, which is
		// what the checks for uncreated buffers need.
		Buffer *uncreated = device->createBuffer();
		ASSERT_NE(buffer, nullptr);
		EXPECT_CHECK_DEATH(device->copyQuery(query, buffer, 0), "VKDevice::copyQuery\\(\\): query is not created");
		// Created only now: the check above needs an uncreated query, and the next ones need a
		// created one to get as far as the buffer check.
		ASSERT_TRUE(query->create(Query::TypeClock));
		EXPECT_CHECK_DEATH(device->copyQuery(query, uncreated, 0), "VKDevice::copyQuery\\(\\): buffer is not created");
		EXPECT_CHECK_DEATH(device->copyQueries(&query, 1, uncreated, 0, 0), "VKDevice::copyQueries\\(\\): buffer is not created");
		// copies and table settings of uncreated objects
		Tracing *tracing = device->createTracing((const Tracing*)nullptr);
		BufferTable *buffer_table = device->createBufferTable();
		TextureTable *texture_table = device->createTextureTable();
		EXPECT_CHECK_DEATH(device->copyTracing(tracing, buffer, 0), "VKDevice::copyTracing\\(\\): tracing is not created");
		// Buffer and tracing are both uncreated here and the buffer is reported, so it is checked
		// first; the next line passes a created buffer to reach the tracing check.
		EXPECT_CHECK_DEATH(device->copyTracings(&tracing, 1, uncreated, 0, 0), "VKDevice::copyTracings\\(\\): buffer is not created");
		EXPECT_CHECK_DEATH(device->copyTracings(&tracing, 1, buffer, 0, 0), "VKDevice::copyTracings\\(\\): tracing is not created");
		EXPECT_CHECK_DEATH(device->setBufferTable(buffer_table, 0, buffer, false), "VKDevice::setBufferTable\\(\\): table is not created");
		// The overload that takes a run has its own check, with the same message as the one for a
		// single slot.
		EXPECT_CHECK_DEATH(device->setBufferTable(buffer_table, 0, &buffer, 1, false), "VKDevice::setBufferTable\\(\\): table is not created");
		// The texture is null as well, yet the message is about the table.
		EXPECT_CHECK_DEATH(device->setTextureTable(texture_table, 0, nullptr, false), "VKDevice::setTextureTable\\(\\): table is not created");
		delete tracing;
		delete buffer_table;
		delete texture_table;
		delete query;
		delete uncreated;
		device->releaseBuffer(buffer);
	}

} // namespace
