// The Vulkan device on lavapipe: the capability record against the profile
// vulkaninfo writes for the same driver, identity, texture support, devices on
// the compute and copy roles driven from two threads, a command device run
// by execute, timestamps and tracing addresses copied in a row, the public
// device on the seam, and public handles dropped while their frame still
// uses the objects.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <random>
#include <thread>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkQuery.h>
#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKDevice.h>
#include <foundation/vulkan/PelkVKTracing.h>
#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneKernel.h>
#include <platform/NorvaneTexture.h>
#include <platform/PelkBackend.h>
#include <platform/vulkan/PelkVKSurface.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestSort.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// Each test gets a new VKDevice on the base fixture's context, and tests that need another
	// role, or a context of their own, create a further device from it. The base must set up the
	// context before the device exists and tear it down after the device is gone.
	class VKDeviceTest : public NorvaneTestVK::VKTest {
		protected:
			void SetUp() override {
				NorvaneTestVK::VKTest::SetUp();
				// A fatal failure or a skip inside the base's SetUp only returns from that
				// function, so it has to be checked here; otherwise the device would be built on a
				// context that may not exist.
				if(HasFatalFailure() || IsSkipped()) return;
				device = std::make_unique<VKDevice>(context, false);
			}
			void TearDown() override {
				// The device goes first, since it was built on the context that the base tears
				// down next.
				device.reset();
				NorvaneTestVK::VKTest::TearDown();
			}

			// "field value" lines of the record the profile of this driver asks for
			std::map<std::string, std::string> expected() {
				TempDirectory::Directory directory;
				int status = 0;
				// vulkaninfo writes its JSON into the current directory under a name it picks
				// itself, so it runs inside an empty temporary directory and the file is then
				// found by its extension.
				NorvaneTest::commandOutput("cd '" + directory.path("") + "' && vulkaninfo -j > /dev/null 2>&1", &status);
				EXPECT_EQ(status, 0);
				std::string file;
				DIR *dir = opendir(directory.path("").c_str());
				// The scan stops at the first match or at the end of the directory. A failed
				// opendir() skips the loop, leaves the name empty and is reported by the
				// expectation below.
				while(dir && (file.empty())) {
					dirent *entry = readdir(dir);
					if(entry == nullptr) break;
					std::string name = entry->d_name;
					// The size test comes first because size() - 5 is unsigned and would wrap for
					// a shorter name. It also rejects a bare ".json", while "a.json" with its 6
					// characters passes with a substring from index 1.
					if(name.size() > 5 && name.substr(name.size() - 5) == ".json") file = directory.path(name.c_str());
				}
				if(dir) closedir(dir);
				EXPECT_FALSE(file.empty());
				std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + NorvaneTest::sourcePath("tests/foundation/vulkan/vk_device_features.py") + " '" + file + "'", &status);
				EXPECT_EQ(status, 0) << output;
				std::map<std::string, std::string> ret;
				std::istringstream lines(output);
				std::string name, value;
				// The extraction stops at the space after the name, so getline() takes the rest of
				// the line with that space in front, and one space is cut off. A line "name 1 2"
				// gives the key "name" and the value "1 2", so values may hold spaces of their
				// own.
				while(lines >> name) {
					std::getline(lines, value);
					ret[name] = (value.size() && value[0] == ' ') ? value.substr(1) : value;
				}
				return ret;
			}

			std::unique_ptr<VKDevice> device;
	};

	TEST_F(VKDeviceTest, FeaturesOfTheProfile) {
		std::map<std::string, std::string> rows = expected();
		const Device::Features &features = device->getFeatures();
		EXPECT_TRUE(features.initialized);
		uint32_t num_rows = 0;
		const VKDevice::FeatureRow *table = VKDevice::getFeatureRows(num_rows);
		// every field but initialized and the video memory, which the profile lacks
		EXPECT_EQ(num_rows, 78u);
		const uint8_t *data = reinterpret_cast<const uint8_t*>(&features);
		for(uint32_t i = 0; i < num_rows; i++) {
			const VKDevice::FeatureRow &row = table[i];
			uint64_t value = 0;
			// Fields have different widths, so only row.size bytes are copied into a zeroed 64-bit
			// value. On a little-endian machine they land in the low bytes, and a one-byte true
			// reads as 1. A row wider than 8 bytes would overrun the value.
			memcpy(&value, data + row.offset, row.size);
			// This row is checked against the adapter instead: the sum of the heaps flagged device
			// local, with the other heaps left out.
			if(strcmp(row.name, "videoMemory") == 0) {
				uint64_t memory = 0;
				for(uint32_t j = 0; j < adapter->getMemory().memoryHeapCount; j++) {
					if(adapter->getMemory().memoryHeaps[j].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) memory += adapter->getMemory().memoryHeaps[j].size;
				}
				EXPECT_EQ(value, memory);
				continue;
			}
			// The name has to be looked up with count() first, because operator[] on the next line
			// would insert an empty row for a missing name and so change the size compared after
			// the loop.
			ASSERT_TRUE(rows.count(row.name)) << row.name;
			EXPECT_EQ(std::to_string(value), rows[row.name]) << row.name;
		}
		// the profile covers every other row, and gives the version
		EXPECT_EQ(rows.size(), num_rows);
		EXPECT_EQ(device->getVersion().get(), rows["version"]);
		// the record is shared by devices on the adapter
		VKDevice other(context, false);
		EXPECT_EQ(&other.getFeatures(), &features);
	}

	TEST_F(VKDeviceTest, FeaturesFromThreads) {
		// first calls from several threads fill the record once
		std::vector<std::unique_ptr<VKDevice>> devices;
		for(uint32_t i = 0; i < 4; i++) devices.push_back(std::make_unique<VKDevice>(context, false));
		std::vector<const Device::Features*> records(devices.size());
		std::vector<std::thread> threads;
		// The vector of records has its full size before the first thread starts, so each thread
		// writes its own element and needs no lock. The index is captured by value because the
		// loop goes on changing it while the threads run.
		for(uint32_t i = 0; i < devices.size(); i++) threads.emplace_back([&, i]() { records[i] = &devices[i]->getFeatures(); });
		for(std::thread &thread : threads) thread.join();
		for(const Device::Features *record : records) {
			EXPECT_EQ(record, records[0]);
			EXPECT_TRUE(record->initialized);
			EXPECT_EQ(record->vendorID, 0x10005u);
		}
	}

	TEST_F(VKDeviceTest, Identity) {
		EXPECT_STREQ(device->getName().get(), adapter->getProperties().deviceName);
		const char *vendor = adapter->getVendor();
		// An adapter with a null or empty vendor name is reported by its ID in hex. The format
		// pads to at least four digits and does not cut longer ones, so 0x10005 prints as
		// "0x10005".
		if(vendor && *vendor) EXPECT_STREQ(device->getVendor().get(), vendor);
		else EXPECT_EQ(device->getVendor(), String::format("0x%04x", adapter->getVendorID()));
		EXPECT_EQ(device->getPlatform(), PlatformBase::PlatformVK);
		EXPECT_EQ(device->getIndex(), 0u);
		EXPECT_EQ(device->getAdapter(), adapter);
		EXPECT_EQ(device->getDevice(), adapter->getDevice());
	}

	TEST_F(VKDeviceTest, TextureSupport) {
		const VkPhysicalDeviceFeatures &features = adapter->getFeatures();
		// lavapipe has no ETC2 nor ASTC
		EXPECT_FALSE(device->hasTexture(FormatETC2RGBu8n));
		EXPECT_FALSE(device->hasTexture(FormatASTC44RGBAu8n));
		// The expected answer for the BC formats is the driver's own feature bit, so the check
		// holds for a driver with or without them.
		EXPECT_EQ(device->hasTexture(FormatBC1RGBu8n), (bool)features.textureCompressionBC);
		EXPECT_EQ(device->hasTexture(FormatBC7RGBAu8n), (bool)features.textureCompressionBC);
		EXPECT_TRUE(device->hasTexture(FormatRGBAu8n));
		EXPECT_TRUE(device->hasTarget(FormatRGBAu8n));
		EXPECT_TRUE(device->hasTarget(FormatDu24Su8));
		// A block-compressed format can be sampled but not rendered to, so this is false even
		// where the same format is supported as a texture.
		EXPECT_FALSE(device->hasTarget(FormatBC1RGBu8n));
		EXPECT_TRUE(device->hasSurface(FormatRGBAf32));
		EXPECT_TRUE(device->hasQuery(Query::TypeClock));
	}

	TEST_F(VKDeviceTest, ComputeAndCopyDevicesFromThreads) {
		std::unique_ptr<Device> compute(device->createComputeDevice(2));
		std::unique_ptr<Device> copy(device->createCopyDevice(2));
		ASSERT_NE(compute, nullptr);
		ASSERT_NE(copy, nullptr);
		// lavapipe's one queue serves every role
		EXPECT_EQ(static_cast<VKDevice*>(compute.get())->getContext()->getQueue(), context->getQueue());
		EXPECT_EQ(static_cast<VKDevice*>(copy.get())->getContext()->getQueue(), context->getQueue());
		// each thread uploads, flips and reads back on its own device; the queue lock orders the submits
		auto run = [](Device *device, uint8_t seed, bool *ok) {
			Buffer *buffer = device->createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 4096, FormatUnknown);
			if(buffer == nullptr) return;
			std::vector<uint8_t> data(4096), result(4096);
			*ok = true;
			for(uint32_t frame = 0; frame < 8; frame++) {
				// Each byte differs from the same byte of the frame before, and the two threads
				// never write the same pattern: byte 0 runs from 1 to 8 on the compute device and
				// from 100 to 107 on the copy device. Stale data or data of the other device
				// therefore can't compare equal.
				for(size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(seed + frame + i);
				*ok &= device->setBuffer(buffer, 0, data.data(), data.size());
				*ok &= device->flip(nullptr);
				*ok &= device->getBuffer(buffer, 0, result.data(), result.size());
				*ok &= (result == data);
			}
			device->releaseBuffer(buffer);
			*ok &= device->finish();
		};
		bool compute_ok = false, copy_ok = false;
		std::thread a(run, compute.get(), 1, &compute_ok);
		std::thread b(run, copy.get(), 100, &copy_ok);
		a.join();
		b.join();
		EXPECT_TRUE(compute_ok);
		EXPECT_TRUE(copy_ok);
	}

	TEST_F(VKDeviceTest, DeletedWhileTheDeviceCloses) {
		// another thread deletes a device's buffers while the device goes:
		// each is released once, into the closing context or at once (tsan, asan)
		for(uint32_t round = 0; round < 4; round++) {
			std::unique_ptr<Device> owned(device->createDevice(0, 2));
			ASSERT_NE(owned, nullptr);
			// With 256 buffers, a good number of deletions are still to come when the device
			// starts to close.
			std::vector<Buffer*> buffers(256);
			for(Buffer *&buffer : buffers) {
				buffer = owned->createBuffer((Buffer::Flags)Buffer::FlagStorage, 256, FormatUnknown);
				ASSERT_NE(buffer, nullptr);
			}
			std::atomic<uint32_t> deleted(0);
			std::thread other([&]() {
				for(Buffer *buffer : buffers) {
					// The buffer is deleted directly and not through releaseBuffer(), as the
					// device may already be gone by now. The counter goes up after the deletion,
					// so it never runs ahead of the work done.
					delete buffer;
					deleted++;
				}
			});
			// the device closes in the middle of the deletions
			while(deleted.load() < buffers.size() / 4) { }
			owned.reset();
			// The join has to follow the reset: joined earlier, the thread would have finished its
			// deletions before the device started to close.
			other.join();
		}
	}

	TEST_F(VKDeviceTest, CommandDeviceRunsThroughExecute) {
		std::unique_ptr<Device> commands(device->createCommandDevice(2));
		ASSERT_NE(commands, nullptr);
		EXPECT_FALSE(static_cast<VKDevice*>(commands.get())->getContext()->isPrimary());
		Buffer *buffer = device->createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 256, FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		ASSERT_TRUE(device->finish());
		// the application begins the secondary buffer (outside a pass); a fill
		// recorded in it lands once the primary device runs it
		VkCommandBufferInheritanceInfo inheritance = {};
		inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
		VkCommandBufferBeginInfo begin = {};
		begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
		begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
		begin.pInheritanceInfo = &inheritance;
		ASSERT_EQ(adapter->vkBeginCommandBuffer(static_cast<VKDevice*>(commands.get())->getCommand(), &begin), VK_SUCCESS);
		const uint32_t value = 0x5a5a1234u;
		// This only records into the secondary buffer. The fill reaches the memory after the
		// primary device has executed that buffer and finished, which is why the read back is done
		// on the primary device.
		ASSERT_TRUE(commands->clearBuffer(buffer, FormatRu32, 0, &value, 256));
		ASSERT_TRUE(device->execute(commands.get()));
		ASSERT_TRUE(device->finish());
		std::vector<uint32_t> result(64);
		ASSERT_TRUE(device->getBuffer(buffer, 0, result.data(), 256));
		for(uint32_t word : result) EXPECT_EQ(word, value);
		device->releaseBuffer(buffer);
	}

	TEST_F(VKDeviceTest, CopyQueriesInARow) {
		Query *queries[3] = {};
		for(Query *&query : queries) {
			query = device->createQuery(Query::TypeClock);
			ASSERT_NE(query, nullptr);
		}
		// the device resets no slots: its queries count once the off-screen
		// flushes have brought the ring's query pools back reset
		device->endQuery(queries[0]);
		for(uint32_t i = 0; i < context->getNumFrames(); i++) ASSERT_TRUE(offscreen->flush());
		// The first query is ended a second time here, so that all three carry times taken in list
		// order after the flushes. The comparisons at the end of the test rest on this order.
		for(Query *query : queries) device->endQuery(query);
		Buffer *buffer = device->createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 40, FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		// The buffer holds five 64-bit words, all ones, so a word that the copy doesn't touch can
		// be told from a written time.
		std::vector<uint64_t> fill(5, ~0ull);
		ASSERT_TRUE(device->setBuffer(buffer, 0, fill.data(), 40));
		// A stride of 0 packs the results by their own size: from offset 8 they land at bytes 8,
		// 16 and 24, which are words 1 to 3. Words 0 and 4 guard both ends.
		ASSERT_TRUE(device->copyQueries(queries, 3, buffer, 8, 0));
		ASSERT_TRUE(device->finish());
		std::vector<uint64_t> result(5);
		ASSERT_TRUE(device->getBuffer(buffer, 0, result.data(), 40));
		// at the offset and one and two result sizes after it; the words around stay
		EXPECT_EQ(result[0], ~0ull);
		EXPECT_EQ(result[4], ~0ull);
		for(uint32_t i = 1; i < 4; i++) {
			uint64_t time = 0;
			ASSERT_TRUE(queries[i - 1]->get(&time, sizeof(time), true));
			EXPECT_EQ(result[i], time) << i;
		}
		// Less or equal, because queries ended this close together may read the same clock tick.
		EXPECT_LE(result[1], result[2]);
		EXPECT_LE(result[2], result[3]);
		for(Query *query : queries) delete query;
		device->releaseBuffer(buffer);
	}

	TEST_F(VKDeviceTest, CopyTracingsInARow) {
		if(!adapter->hasAccelerationStructure() || !adapter->getAccelerationStructureFeatures().accelerationStructure) GTEST_SKIP() << "no acceleration structures";
		// One box as its minimum and maximum corner, six floats, which is the 24-byte stride given
		// to createTracing() below.
		std::vector<float> boxes = { 0, 0, 0, 1, 1, 1 };
		Buffer *bounds = device->createBuffer(Buffer::FlagTracing, boxes.data(), boxes.size() * sizeof(float), FormatUnknown);
		ASSERT_NE(bounds, nullptr);
		Tracing *t[3] = {};
		uint64_t a[3] = {};
		for(uint32_t i = 0; i < 3; i++) {
			t[i] = device->createTracing(1, 24, bounds, 0, Tracing::FlagNone);
			ASSERT_NE(t[i], nullptr);
			a[i] = t[i]->getTracingAddress();
		}
		// The addresses must differ, or the comparison of the whole buffer couldn't tell which
		// tracing was written to which word.
		ASSERT_TRUE(a[0] != a[1] && a[1] != a[2] && a[0] != a[2]);
		const size_t size = 80;
		Buffer *buffer = device->createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), size, FormatUnknown);
		ASSERT_NE(buffer, nullptr);
		std::vector<uint64_t> fill(size / 8, ~0ull);
		ASSERT_TRUE(device->setBuffer(buffer, 0, fill.data(), size));
		// one at its offset; three in a row by 8 bytes; two by a stride of 16;
		// a list whose second copy falls past the end stops there with false
		ASSERT_TRUE(device->copyTracing(t[1], buffer, 8));
		ASSERT_TRUE(device->copyTracings(t, 3, buffer, 16, 0));
		Tracing *strided[2] = { t[2], t[0] };
		ASSERT_TRUE(device->copyTracings(strided, 2, buffer, 40, 16));
		{
			LogLines log;
			// The first copy fits exactly, as 72 + 8 = 80 is the buffer's size; the second would
			// start at 80 and is refused. The first one stays recorded even though the call
			// returns false.
			EXPECT_FALSE(device->copyTracings(&t[1], 2, buffer, 72, 8));
			EXPECT_EQ(log.text(), String::format("Tracing::copy(): invalid offset 80 for %s buffer\nVKTracing::copy(): can't copy tracing\n", buffer->getDescription().get()).get());
		}
		ASSERT_TRUE(device->finish());
		std::vector<uint64_t> result(size / 8);
		ASSERT_TRUE(device->getBuffer(buffer, 0, result.data(), size));
		// By words of 8 bytes: the single copy fills word 1, the row of three fills words 2 to 4,
		// the stride of 16 from byte 40 fills words 5 and 7, and the list that stops early fills
		// word 9. Words 0, 6 and 8 keep the fill.
		const std::vector<uint64_t> expected = { ~0ull, a[1], a[0], a[1], a[2], a[2], ~0ull, a[0], ~0ull, a[1] };
		EXPECT_EQ(result, expected);
		for(Tracing *tracing : t) device->releaseTracing(tracing);
		device->releaseBuffer(buffer);
		device->releaseBuffer(bounds);
	}

	TEST_F(VKDeviceTest, OwnedDevices) {
		// a device of its own primary context on adapter 0, and none on a missing adapter
		std::unique_ptr<Device> owned(device->createDevice(0, 2));
		ASSERT_NE(owned, nullptr);
		VKContext *own = static_cast<VKDevice*>(owned.get())->getContext();
		EXPECT_NE(own, context);
		EXPECT_TRUE(own->isPrimary());
		EXPECT_EQ(own->getNumFrames(), 2u);
		EXPECT_EQ(owned->getIndex(), 0u);
		LogLines log;
		// Both levels log the failure, the adapter lookup first and the device creation after it,
		// so the captured text is two lines in that order.
		EXPECT_EQ(device->createDevice(9, 2), nullptr);
		EXPECT_EQ(log.text(), "VK::getAdapter(): invalid adapter index 9\nVKDevice::createDevice(): can't create 9 device\n");
	}

	TEST_F(VKDeviceTest, SeamFactories) {
		// the platform's entry makes devices on a context and on a surface, borrowing theirs
		Backend backend = BackendEntry::get(PlatformBase::PlatformVK);
		ASSERT_NE(backend.context_device, nullptr);
		ASSERT_NE(backend.surface_device, nullptr);
		ASSERT_NE(backend.window_device, nullptr);
		std::unique_ptr<Device> on_context(backend.context_device(offscreen));
		ASSERT_NE(on_context, nullptr);
		EXPECT_EQ(static_cast<VKDevice*>(on_context.get())->getContext(), context);
		std::unique_ptr<Surface> surface(backend.surface ? backend.surface(offscreen) : nullptr);
		ASSERT_NE(surface, nullptr);
		std::unique_ptr<Device> on_surface(backend.surface_device(surface.get()));
		ASSERT_NE(on_surface, nullptr);
		EXPECT_EQ(static_cast<VKDevice*>(on_surface.get())->getContext(), context);
		EXPECT_TRUE(on_surface->flip(nullptr));
		// Both devices have to be gone before the flush below, or it would not show that closing
		// them left the context usable. The surface is still alive at this point.
		on_surface.reset();
		on_context.reset();
		// the borrowed context lives on
		EXPECT_TRUE(offscreen->flush());
		// a surface made without a context gives no device
		std::unique_ptr<Surface> bare(backend.surface(nullptr));
		ASSERT_NE(bare, nullptr);
		LogLines log;
		EXPECT_EQ(backend.surface_device(bare.get()), nullptr);
		EXPECT_EQ(log.text(), "VKDevice::construct(): surface has no context\n");
	}

	TEST_F(VKDeviceTest, PublicDeviceOnTheSeam) {
		// the public device of an off-screen context reaches the Vulkan device
		Norvane::Context public_context(Norvane::PlatformVK, 0);
		ASSERT_TRUE(public_context.create());
		Norvane::Device public_device(public_context);
		ASSERT_TRUE((bool)public_device);
		EXPECT_EQ(public_device.getPlatform(), Norvane::PlatformVK);
		EXPECT_STREQ(public_device.getName().get(), adapter->getProperties().deviceName);
		EXPECT_TRUE(public_device.getFeatures().threadAccess);
	}

	TEST_F(VKDeviceTest, HandlesDroppedBeforeTheFlip) {
		// a kernel, its storage buffer and a cleared texture recorded in the
		// frame lose their last handles before it is submitted: the
		// validation layer sees no destroyed object in a recorded frame
		Norvane::Context public_context(Norvane::PlatformVK, 0);
		ASSERT_TRUE(public_context.create());
		Norvane::Device public_device(public_context);
		ASSERT_TRUE((bool)public_device);
		const Norvane::Buffer::Flags flags = (Norvane::Buffer::Flags)(Norvane::Buffer::FlagStorage | Norvane::Buffer::FlagSource);
		const uint32_t num_values = 256;
		std::vector<uint32_t> values(num_values);
		// Steps of 7 keep neighbouring values more than 1 apart, so a result shifted by one
		// element can't pass for the added 1.
		for(uint32_t i = 0; i < num_values; i++) values[i] = i * 7u;
		Norvane::Buffer result = public_device.createBuffer(flags, num_values * 4);
		ASSERT_TRUE((bool)result);
		{
			// The braces matter: the kernel, the source buffer, the texture and the compute object
			// are destroyed at the closing one, while the commands that use them are recorded but
			// not yet submitted. The result buffer is declared outside because it is read
			// afterwards.
			Norvane::Kernel kernel = public_device.createKernel();
			// One uniform block and two storage buffers, matching the shader: the uniforms take
			// binding 0 and the storages follow at 1 and 2. Storage index 0 in setStorageBuffers()
			// is therefore binding 1.
			kernel.setUniforms(1).setStorages(2);
			ASSERT_TRUE(kernel.createShaderGLSL(
				"layout(local_size_x = 64) in;\n"
				"layout(std140, binding = 0) uniform Parameters { uint num_values; };\n"
				"layout(std430, binding = 1) readonly buffer Source { uint source[]; };\n"
				"layout(std430, binding = 2) buffer Result { uint result[]; };\n"
				"void main() {\n"
				"	uint i = gl_GlobalInvocationID.x;\n"
				"	if(i < num_values) result[i] = source[i] + 1u;\n"
				"}\n"));
			ASSERT_TRUE(kernel.create());
			Norvane::Buffer source = public_device.createBuffer(flags, values.data(), num_values * 4);
			Norvane::Texture texture = public_device.createTexture2D(Norvane::FormatRGBAu8n, 16);
			ASSERT_TRUE((bool)source && (bool)texture);
			const uint8_t red[4] = { 255, 0, 0, 255 };
			ASSERT_TRUE(public_device.clearTexture(texture, red));
			Norvane::Compute compute = public_device.createCompute();
			// The shader reads the first word; the other three fill the block up to 16 bytes.
			uint32_t parameters[4] = { num_values, 0, 0, 0 };
			compute.setKernel(kernel);
			compute.setUniformData(0, parameters, sizeof(parameters));
			compute.setStorageBuffers(0, { source, result });
			compute.dispatch(num_values);
			// The barrier orders the shader's writes before whatever reads the result next, here
			// the read back after the flip.
			compute.barrier({ result });
		}
		ASSERT_TRUE(public_device.flip());
		std::vector<uint32_t> data(num_values);
		ASSERT_TRUE(public_device.getBuffer(result, data.data(), num_values * 4));
		// Value 3 goes in as 21 and must come back as 22. The assert ends the test at the first
		// mismatch instead of printing up to 256 of them.
		for(uint32_t i = 0; i < num_values; i++) ASSERT_EQ(data[i], values[i] + 1u) << i;

		// a table slot that owned a buffer the frame copies from is replaced (tables: 25.0.7)
		if(public_device.getFeatures().bufferTable) {
			Norvane::BufferTable table = public_device.createBufferTable(1);
			ASSERT_TRUE((bool)table);
			{
				Norvane::Buffer first = public_device.createBuffer(flags, values.data(), num_values * 4);
				Norvane::Buffer second = public_device.createBuffer(flags, num_values * 4);
				ASSERT_TRUE(public_device.setBufferTable(table, 0, first, true));
				// The result buffer still holds the values plus one from the kernel, so finding
				// the plain values in it at the end proves that this copy ran and read the first
				// buffer intact.
				ASSERT_TRUE(public_device.copyBuffer(result, first));
				// This takes the slot from the first buffer while the recorded copy still needs
				// it. Its last handle then goes at the closing brace, again ahead of the flip.
				ASSERT_TRUE(public_device.setBufferTable(table, 0, second, true));
			}
			ASSERT_TRUE(public_device.flip());
			ASSERT_TRUE(public_device.getBuffer(result, data.data(), num_values * 4));
			EXPECT_EQ(data, values);
		}
		ASSERT_TRUE(public_device.finish());
	}

	// the builds each batched command carries: scratch addresses in order
	std::vector<std::vector<VkDeviceAddress>> batch_calls;
	// The driver's own entry point, which the test has to store before it installs the hook,
	// because the hook calls through it.
	PFN_vkCmdBuildAccelerationStructuresKHR driver_build = nullptr;

	// Stands in for the driver's entry point: it adds one list for each command, with the scratch
	// address of each build in it, and then forwards the call, so the structures really are built.
	VKAPI_ATTR void VKAPI_CALL record_build(VkCommandBuffer command, uint32_t count, const VkAccelerationStructureBuildGeometryInfoKHR *infos, const VkAccelerationStructureBuildRangeInfoKHR *const *ranges) {
		batch_calls.emplace_back();
		for(uint32_t i = 0; i < count; i++) batch_calls.back().push_back(infos[i].scratchData.deviceAddress);
		driver_build(command, count, infos, ranges);
	}

	TEST_F(VKDeviceTest, TracingBatchesReuseTheScratch) {
		if(!adapter->hasAccelerationStructure() || !adapter->getAccelerationStructureFeatures().accelerationStructure) GTEST_SKIP() << "no acceleration structures";
		// Two boxes of 24 bytes each; the tracings below are created for a count of 2 at that
		// stride.
		std::vector<float> boxes = { 0, 0, 0, 1, 1, 1, 2, 0, 0, 3, 1, 1 };
		VKBuffer bounds(0);
		ASSERT_TRUE(bounds.create(context, Buffer::FlagTracing, boxes.data(), boxes.size() * sizeof(float)));
		std::vector<std::unique_ptr<VKTracing>> tracings;
		// These are borrowed pointers, while the vector of unique pointers owns the tracings and
		// has to outlive their use here.
		Tracing *list[3] = {};
		for(uint32_t i = 0; i < 3; i++) {
			tracings.push_back(std::make_unique<VKTracing>(0));
			tracings[i]->addBoundBuffer(2, 24, &bounds, 0);
			ASSERT_TRUE(tracings[i]->create(Tracing::TypeBound));
			list[i] = tracings[i].get();
		}
		// An adapter that reports 0 is treated as 1, so that the rounding below doesn't divide by
		// zero.
		uint64_t alignment = std::max<uint64_t>(adapter->getAccelerationStructureProperties().minAccelerationStructureScratchOffsetAlignment, 1);
		// Rounds the build size up to the alignment: 1000 bytes at an alignment of 128 become 1127
		// / 128 * 128 = 1024. The three tracings are created alike, so the size of the first is
		// used for each.
		uint64_t size = (tracings[0]->getBuildSize() + alignment - 1) / alignment * alignment;
		driver_build = vkCmdBuildAccelerationStructuresKHR;
		vkCmdBuildAccelerationStructuresKHR = record_build;
		batch_calls.clear();
		// The entry point is global, so the hook would leak into later tests. A destructor
		// restores it on each way out, including the early return of a failed ASSERT.
		struct Restore {
			~Restore() { vkCmdBuildAccelerationStructuresKHR = driver_build; }
		} restore;

		// room for two: the first two in one command, then the third from the start
		VKBuffer scratch(0);
		ASSERT_TRUE(scratch.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), (size_t)(2 * size)));
		VkDeviceAddress base = scratch.getBufferAddress();
		ASSERT_TRUE(device->buildTracings(list, 3, &scratch, 0, Tracing::FlagNone));
		ASSERT_EQ(batch_calls.size(), 2u);
		// The third build would need the range from 2 * size to 3 * size, past the end of the
		// buffer. The two gathered builds are therefore recorded as one command, and the third
		// starts a second command at the base address again.
		EXPECT_EQ(batch_calls[0], std::vector<VkDeviceAddress>({ base, base + size }));
		EXPECT_EQ(batch_calls[1], std::vector<VkDeviceAddress>({ base }));
		for(const auto &tracing : tracings) EXPECT_TRUE(tracing->isBuilt());
		// The builds have to be complete before the scratch buffer is used again or released.
		ASSERT_TRUE(device->finish());

		// a scratch buffer too small for the first: its line, nothing recorded
		struct Case {
			VKBuffer *buffer;
			size_t offset;
		};
		VKBuffer small(0), uncreated(0);
		ASSERT_TRUE(small.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), (size_t)(size / 2)));
		// Three ways to have no room: a buffer of half the size of one build, an offset exactly at
		// the end of a buffer that is otherwise large enough, and a buffer that was never created.
		for(const Case &c : { Case { &small, 0 }, Case { &scratch, (size_t)(2 * size) }, Case { &uncreated, 0 } }) {
			batch_calls.clear();
			LogLines log;
			EXPECT_FALSE(device->buildTracings(list, 3, c.buffer, c.offset, Tracing::FlagNone));
			EXPECT_EQ(log.text(), "VKDevice::buildTracings(): can't build tracing\n");
			EXPECT_TRUE(batch_calls.empty());
		}
		ASSERT_TRUE(device->finish());

		// a tracing that can't be prepared ends the batch with false; the
		// builds gathered before it are recorded, so that they are built as marked
		std::vector<std::unique_ptr<VKTracing>> fresh;
		// New tracings are needed because those above are already marked as built, which would
		// hide whether this batch marks the right ones. Their pointers replace the old ones in the
		// list.
		for(uint32_t i = 0; i < 3; i++) {
			fresh.push_back(std::make_unique<VKTracing>(0));
			fresh[i]->addBoundBuffer(2, 24, &bounds, 0);
			ASSERT_TRUE(fresh[i]->create(Tracing::TypeBound));
			list[i] = fresh[i].get();
		}
		// Asks for 5 boxes where the tracing was created for 2, so its preparation fails when the
		// batch reaches it as the last of the three.
		fresh[2]->setNumBounds(0, 5);
		VKBuffer large(0);
		// Room for all three builds, so that the failure can only come from the count and not from
		// a lack of scratch space.
		ASSERT_TRUE(large.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), (size_t)(3 * size)));
		batch_calls.clear();
		{
			LogLines log;
			EXPECT_FALSE(device->buildTracings(list, 3, &large, 0, Tracing::FlagNone));
			EXPECT_EQ(log.text(), "VKTracing::build(): invalid primitive count 5 above 2\nVKDevice::buildTracings(): can't build tracing\n");
		}
		// One command with two builds: the first two had been gathered but not yet recorded when
		// the third failed.
		ASSERT_EQ(batch_calls.size(), 1u);
		EXPECT_EQ(batch_calls[0].size(), 2u);
		EXPECT_TRUE(fresh[0]->isBuilt());
		EXPECT_TRUE(fresh[1]->isBuilt());
		EXPECT_FALSE(fresh[2]->isBuilt());
		ASSERT_TRUE(device->finish());
		// These objects were created directly and not through the device, so the test clears them
		// itself. That comes after finish(), when the builds no longer use them, and the tracings
		// go before the bounds they were built from.
		for(auto &tracing : fresh) tracing->clear(context);
		large.clear(context);
		for(auto &tracing : tracings) tracing->clear(context);
		small.clear(context);
		scratch.clear(context);
		bounds.clear(context);
	}

	using NorvaneTestVK::count_src;
	using NorvaneTestVK::scan_src;
	using NorvaneTestVK::reorder_src;

	TEST_F(VKDeviceTest, CountingSortThroughThePublicDevice) {
		const uint32_t num_keys = 10000;
		std::mt19937 random(59);
		std::vector<uint32_t> keys(num_keys);
		// The low byte is the digit to sort by and the bits above it hold the original index:
		// digit 7 at index 5 gives 0x507. Each key is unique, so two keys with equal digits in the
		// wrong order show up as a mismatch. The fixed seed gives the same keys on every run.
		for(uint32_t i = 0; i < num_keys; i++) keys[i] = (uint32_t)(random() & 255u) | (i << 8);
		std::vector<uint32_t> expected = keys;
		// Compares the low byte alone and keeps equal digits in input order, which is the order
		// the kernels have to reproduce.
		std::stable_sort(expected.begin(), expected.end(), [](uint32_t a, uint32_t b) { return (a & 255u) < (b & 255u); });

		Norvane::Context public_context(Norvane::PlatformVK, 0);
		ASSERT_TRUE(public_context.create());
		Norvane::Device public_device(public_context);
		ASSERT_TRUE((bool)public_device);
		Norvane::Kernel count = public_device.createKernel();
		Norvane::Kernel scan = public_device.createKernel();
		Norvane::Kernel reorder = public_device.createKernel();
		count.setUniforms(1).setStorages(2);
		scan.setUniforms(1).setStorages(2);
		reorder.setUniforms(1).setStorages(3);
		ASSERT_TRUE(count.createShaderGLSL(count_src));
		ASSERT_TRUE(scan.createShaderGLSL(scan_src));
		ASSERT_TRUE(reorder.createShaderGLSL(reorder_src));
		ASSERT_TRUE(count.create());
		ASSERT_TRUE(scan.create());
		ASSERT_TRUE(reorder.create());

		// submitted by the device's flip, then by the off-screen context's flush
		for(bool flip : { true, false }) {
			SCOPED_TRACE(flip ? "flip" : "flush");
			const Norvane::Buffer::Flags flags = (Norvane::Buffer::Flags)(Norvane::Buffer::FlagStorage | Norvane::Buffer::FlagSource);
			std::vector<uint32_t> zeros(256, 0);
			// The buffers are created anew for each pass, so the second can't succeed on sorted
			// data left behind by the first.
			Norvane::Buffer key_buffer = public_device.createBuffer(flags, keys.data(), num_keys * 4);
			Norvane::Buffer count_buffer = public_device.createBuffer(flags, zeros.data(), 256 * 4);
			Norvane::Buffer offset_buffer = public_device.createBuffer(flags, 256 * 4);
			Norvane::Buffer sorted_buffer = public_device.createBuffer(flags, num_keys * 4);
			ASSERT_TRUE((bool)key_buffer && (bool)count_buffer && (bool)offset_buffer && (bool)sorted_buffer);
			{
				Norvane::Compute compute = public_device.createCompute();
				uint32_t parameters[4] = { num_keys, 0, 0, 0 };
				compute.setKernel(count);
				compute.setUniformData(0, parameters, sizeof(parameters));
				compute.setStorageBuffers(0, { key_buffer, count_buffer });
				compute.dispatch(num_keys);
				// Each kernel reads what the one before it wrote, first the counts and then the
				// offsets, so a barrier on that buffer has to stand between the dispatches.
				compute.barrier({ count_buffer });
				// The first parameter is set again before each dispatch: 10000 for the count, 256
				// for the scan and 10000 for the reorder.
				parameters[0] = 256;
				compute.setKernel(scan);
				compute.setUniformData(0, parameters, sizeof(parameters));
				compute.setStorageBuffers(0, { count_buffer, offset_buffer });
				compute.dispatch(1);
				compute.barrier({ offset_buffer });
				parameters[0] = num_keys;
				compute.setKernel(reorder);
				compute.setUniformData(0, parameters, sizeof(parameters));
				compute.setStorageBuffers(0, { key_buffer, offset_buffer, sorted_buffer });
				compute.dispatch(256);
				compute.barrier({ sorted_buffer });
			}
			// The compute object is already closed here, so the three dispatches are recorded, and
			// the two ways of submitting them must give the same sorted keys.
			if(flip) ASSERT_TRUE(public_device.flip());
			else ASSERT_TRUE(public_context.flush());
			std::vector<uint32_t> sorted(num_keys);
			ASSERT_TRUE(public_device.getBuffer(sorted_buffer, sorted.data(), num_keys * 4));
			EXPECT_EQ(sorted, expected);
			// Finishes the device's work before the handles of this pass's buffers go at the end
			// of the loop body.
			ASSERT_TRUE(public_device.finish());
		}
	}

} // namespace
