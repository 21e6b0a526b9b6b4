// The Vulkan loader on lavapipe: the instance and its extensions, the name
// tables, adapter 0 as vulkaninfo sees it, the failure lines a missing
// driver or library gives, and the result texts and access tables.
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include <dirent.h>

#include <NorvaneTestLog.h>

#include "VKTestContext.h"

namespace {

	using namespace Pelk;
	using NorvaneTestVK::VKTest;

	using LoaderTest = VKTest;

	// the rows of one table of the checked-in list
	std::vector<std::vector<std::string>> readTable(const char *table) {
		// The first cell of a line names its table and is dropped from the result: a line with the
		// cells instance, a name and 1 comes back for "instance" as { name, "1" }. So in the tests
		// below row[0] is the entry and row[1] the column after it.
		std::vector<std::vector<std::string>> rows;
		// With no NORVANE_SOURCE_DIR the path starts at the working directory. A file that does
		// not open gives no lines and an empty result, which the row counts in NameTables turn
		// into a failure.
		const char *source = getenv("NORVANE_SOURCE_DIR");
		std::ifstream file(std::string(source ? source : ".") + "/Pelk/source/platform/vulkan/PelkVKTables.tsv");
		std::string line;
		while(std::getline(file, line)) {
			// This also keeps cells[0] below valid, since a line that is not empty gives at least
			// one cell.
			if(line.empty() || line[0] == '#') continue;
			std::vector<std::string> cells;
			std::stringstream stream(line);
			std::string cell;
			while(std::getline(stream, cell, '\t')) cells.push_back(cell);
			if(cells[0] == table) rows.push_back(std::vector<std::string>(cells.begin() + 1, cells.end()));
		}
		return rows;
	}

	TEST_F(LoaderTest, OpensWithSurfaceExtensions) {
		EXPECT_TRUE(VK::isOpened());
		EXPECT_NE(VK::getInstance(), VK_NULL_HANDLE);
		EXPECT_TRUE(VK::checkExtension("VK_KHR_surface"));
		EXPECT_TRUE(VK::checkExtension("VK_KHR_xlib_surface"));
		// the loader hands out surface entry points only for enabled extensions
		EXPECT_NE(vkDestroySurfaceKHR, nullptr);
		EXPECT_NE(vkCreateXlibSurfaceKHR, nullptr);
		EXPECT_NE(vkGetPhysicalDeviceXlibPresentationSupportKHR, nullptr);
		// names are kept without their prefix and found by substring
		EXPECT_FALSE(VK::getExtensions().contains("VK_"));
		EXPECT_TRUE(VK::checkExtension("KHR_surf"));
		EXPECT_FALSE(VK::checkExtension("VK_KHR_no_such_extension"));
		// The stored names hold no VK_, so the queries above that begin with it can match only if
		// it is dropped from them too. The prefix alone must still count as not found.
		EXPECT_FALSE(VK::checkExtension("VK_"));
		EXPECT_EQ(VK::getNumAdapters(), 1u);
	}

	TEST_F(LoaderTest, NameTables) {
		// the list as written: library, required and optional instance names, device names
		std::vector<std::vector<std::string>> library = readTable("library"), instance = readTable("instance"), device = readTable("device");
		ASSERT_EQ(library.size(), 5u);
		uint32_t required = 0;
		// The column is "1" for a required name, and the comparison adds 0 or 1. What is left over
		// counts as optional, so 159 and 53 stand for 212 rows, and a row added to the list needs
		// its count raised here.
		for(const std::vector<std::string> &row : instance) required += (row[1] == "1");
		EXPECT_EQ(required, 159u);
		EXPECT_EQ(instance.size() - required, 53u);
		EXPECT_EQ(device.size(), 66u);
		EXPECT_EQ(readTable("extension").size(), 34u);
		EXPECT_EQ(readTable("capability").size(), 27u);
		EXPECT_EQ(readTable("result").size(), 29u);

		// every library and required name is resolved and found by name, as the
		// instance gives it; optional ones may be missing
		for(const std::vector<std::vector<std::string>> *rows : { &library, &instance }) {
			for(const std::vector<std::string> &row : *rows) {
				// The outer loop walks pointers to the two tables, so comparing addresses tells
				// which one is being read. Library rows stop at the first test, and their row[1]
				// is not looked at.
				bool must = (rows == &library || row[1] == "1");
				NorvaneTest::ErrorLines log;
				void *function = VK::getProcAddress(row[0].c_str());
				if(must) {
					EXPECT_NE(function, nullptr) << row[0];
				}
				if(function == nullptr) {
					EXPECT_EQ(log.lines.size(), 1u) << row[0];
				}
			}
		}
		NorvaneTest::ErrorLines log;
		EXPECT_EQ(VK::getProcAddress("vkNoSuchFunction"), nullptr);
		EXPECT_EQ(log.lines, std::vector<std::string> { "VK::getProcAddress(): can't get \"vkNoSuchFunction\" function\n" });

		// every core device pointer of the adapter is resolved
		for(const std::vector<std::string> &row : device) {
			// Names of extensions are left out, as vkGetDeviceProcAddr may give null for an
			// extension the device was not created with.
			if(row[2] != "Core") continue;
			void *function = reinterpret_cast<void*>(vkGetDeviceProcAddr(adapter->getDevice(), row[0].c_str()));
			EXPECT_NE(function, nullptr) << row[0];
		}
		EXPECT_NE(adapter->vkQueueSubmit, nullptr);
		EXPECT_NE(adapter->vkCmdDispatchBase, nullptr);
		EXPECT_EQ(adapter->hasTimelineSemaphore(), adapter->vkWaitSemaphores != nullptr);
	}

	TEST_F(LoaderTest, AdapterMatchesVulkaninfo) {
		const VkPhysicalDeviceProperties &properties = adapter->getProperties();
		EXPECT_EQ(properties.vendorID, 0x10005u);
		EXPECT_EQ(adapter->getVendor(), nullptr);
		EXPECT_EQ(adapter->getGraphicsFamily(), 0u);
		EXPECT_EQ(adapter->getGraphicsIndex(), 0u);
		EXPECT_EQ(adapter->getComputeIndex(), 0u);
		EXPECT_EQ(adapter->getCopyIndex(), 0u);
		ASSERT_EQ(adapter->getNumQueues(), 1u);
		// 7 is graphics, compute and transfer (1 | 2 | 4): the one queue has to serve the three
		// roles, which is why the three indices above are 0.
		EXPECT_EQ(adapter->getQueueFlags(0) & 7u, 7u);
		const VkPhysicalDeviceMemoryProperties &memory = adapter->getMemory();
		ASSERT_EQ(memory.memoryTypeCount, 1u);
		EXPECT_EQ(memory.memoryTypes[0].propertyFlags, 0xfu);
		ASSERT_EQ(memory.memoryHeapCount, 1u);
		EXPECT_EQ(adapter->getVideoMemory(), memory.memoryHeaps[0].size);
		EXPECT_TRUE(adapter->hasMemoryRequirements2());
		EXPECT_TRUE(adapter->hasShaderDrawParameters());
		// bookworm's lavapipe has no mesh shaders, the backported one has them
		EXPECT_EQ(adapter->hasMeshShaderEXT(), adapter->checkExtension("VK_EXT_mesh_shader"));

		// vulkaninfo writes its profile file into the working directory
		TempDirectory::Directory directory;
		std::string command = "cd '" + directory.path("") + "' && vulkaninfo -j > /dev/null 2>&1";
		ASSERT_EQ(system(command.c_str()), 0);
		std::string text;
		DIR *dir = opendir(directory.path("").c_str());
		ASSERT_NE(dir, nullptr);
		while(dirent *entry = readdir(dir)) {
			std::string name = entry->d_name;
			// readdir() also returns "." and "..". Without the size test, 1 - 5 would wrap around
			// to a huge position and substr() would throw.
			if(name.size() < 5 || name.substr(name.size() - 5) != ".json") continue;
			std::ifstream file(directory.path(name.c_str()));
			text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
		}
		closedir(dir);
		ASSERT_FALSE(text.empty());
		// Gives the first number after the key in the text, or ~0ull when the key is missing. The
		// values compared below fit in 32 bits, so a missing key can't pass for a match.
		auto number = [&](const char *key) {
			std::smatch match;
			std::regex pattern(std::string("\"") + key + "\": ([0-9]+)");
			return std::regex_search(text, match, pattern) ? std::stoull(match[1]) : ~0ull;
		};
		EXPECT_EQ(number("vendorID"), properties.vendorID);
		EXPECT_EQ(number("deviceID"), properties.deviceID);
		EXPECT_EQ(number("queueCount"), 1u);
		EXPECT_NE(text.find(std::string("\"deviceName\": \"") + properties.deviceName + "\""), std::string::npos);
		EXPECT_NE(text.find("VK_QUEUE_GRAPHICS_BIT"), std::string::npos);
	}

	TEST_F(LoaderTest, AdapterIndices) {
		// the preference picks adapter 0 without an Nvidia or AMD one
		EXPECT_EQ(VK::getAdapter(Maxu32), adapter);
		EXPECT_EQ(VK::getDevice(0), adapter->getDevice());
		// past the adapters an index is a PCI bus; index 8 and on are refused
		struct Case {
			uint32_t index;
			const char *line;
		};
		for(const Case &c : { Case { 1, "VK::getAdapter(): invalid adapter index 1\n" }, Case { 9, "VK::getAdapter(): invalid adapter index 9\n" } }) {
			NorvaneTest::ErrorLines log;
			EXPECT_EQ(VK::getAdapter(c.index), nullptr);
			EXPECT_EQ(log.lines, std::vector<std::string> { c.line });
		}
		NorvaneTest::ErrorLines log;
		EXPECT_EQ(VK::getDevice(9), VK_NULL_HANDLE);
		// Only the last line is compared, so whatever the failed lookup may log before it does not
		// matter here.
		EXPECT_EQ(log.lines.back(), "VK::getDevice(): can't get 9 device\n");
	}

	// the loader without the fixture: failures leave it closed
	struct FailureTest : testing::Test {
		void SetUp() override {
			NorvaneTestVK::setEnvironment();
			if(NorvaneTestVK::getDriverFile().empty()) GTEST_SKIP() << "no Vulkan driver";
		}
		NorvaneTest::DriverBlocks driver_blocks;
	};

	TEST_F(FailureTest, MissingDriverFile) {
		// Copied into a string because setenv() below may change the storage getenv() points to.
		// The variable must be set by now, as a string can't be built from null.
		std::string driver = getenv("VK_DRIVER_FILES");
		setenv("VK_DRIVER_FILES", "/nonexistent/norvane_icd.json", 1);
		{
			NorvaneTest::ErrorLines log;
			EXPECT_FALSE(VK::open());
			EXPECT_EQ(log.lines, (std::vector<std::string> { "VK::error(): incompatible driver\n", "VK::open(): can't create Vulkan instance\n" }));
			EXPECT_FALSE(VK::isOpened());
		}
		// Later tests in the process open the loader with this variable. The checks above are
		// EXPECTs, so a failed one still reaches this line.
		setenv("VK_DRIVER_FILES", driver.c_str(), 1);
	}

	TEST_F(FailureTest, MissingLibrary) {
		VK::setLibraryName("libnorvane_no_vulkan.so", "libnorvane_no_vulkan.so.1");
		{
			NorvaneTest::ErrorLines log;
			EXPECT_FALSE(VK::open());
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_EQ(log.lines[0].rfind("VK::open(): can't load \"libnorvane_no_vulkan.so\" library", 0), 0u) << log.lines[0];
		}
		// the fall-back name opens when the first does not
		VK::setLibraryName("libnorvane_no_vulkan.so", "libvulkan.so.1");
		EXPECT_TRUE(VK::open());
		VK::close();
		VK::setLibraryName(nullptr);
		EXPECT_FALSE(VK::isOpened());
	}

	/*
	 */
	TEST(VKTables, ErrorTexts) {
		struct Case {
			VkResult result;
			const char *line;
		};
		// Texts are compared letter for letter, blanks and spelling included. A result without a
		// text is printed as the eight hex digits of its 32-bit value: VK_ERROR_UNKNOWN is -13 and
		// gives 0xfffffff3, 7 gives 0x00000007.
		const Case cases[] = {
			{ VK_NOT_READY, "VK::error(): not ready\n" },
			{ VK_EVENT_RESET, "VK::error():  event reset\n" },
			{ VK_ERROR_OUT_OF_DEVICE_MEMORY, "VK::error(): out of device memory\n" },
			{ VK_ERROR_VALIDATION_FAILED_EXT, "VK::error(): validation failed khr\n" },
			{ VK_ERROR_FRAGMENTATION_EXT, "VK::error(): fragmtation ext\n" },
			{ VK_ERROR_NOT_PERMITTED_EXT, "VK::error(): not permited ext\n" },
			{ VK_SUBOPTIMAL_KHR, "VK::error(): suboptimal khr\n" },
			{ VK_ERROR_UNKNOWN, "VK::error(): 0xfffffff3\n" },
			{ (VkResult)7, "VK::error(): 0x00000007\n" },
		};
		for(const Case &c : cases) {
			NorvaneTest::ErrorLines log;
			// Codes above zero count as errors here too, such as VK_NOT_READY and
			// VK_SUBOPTIMAL_KHR, though Vulkan itself lists them as success codes.
			EXPECT_TRUE(VK::error(c.result));
			EXPECT_EQ(log.lines, std::vector<std::string> { c.line });
		}
		NorvaneTest::ErrorLines log;
		EXPECT_FALSE(VK::error(VK_SUCCESS));
		EXPECT_TRUE(log.lines.empty());
		// every row of the list has its text
		for(const std::vector<std::string> &row : readTable("result")) EXPECT_EQ(row[1].front(), '"') << row[0];
	}

	TEST(VKTables, StageMasks) {
		struct Case {
			VkAccessFlags access;
			VkPipelineStageFlags stages;
		};
		// Each mask has bit 0x1, top of pipe, so an access of 0 still gives a mask that is not
		// zero. Shader read adds vertex, fragment and compute: 0x1 | 0x8 | 0x80 | 0x800 = 0x889.
		// Depth write with transfer read gives 0x1 | 0x100 | 0x200 | 0x1000 = 0x1301. In the last
		// row the input attachment and memory bits add no stage.
		const Case cases[] = {
			{ 0, 0x1 },
			{ VK_ACCESS_SHADER_READ_BIT, 0x889 },
			{ VK_ACCESS_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_INDEX_READ_BIT, 0x7 },
			{ VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT, 0x1301 },
			{ VK_ACCESS_HOST_WRITE_BIT, 0x4001 },
			{ VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT, 0x40001 },
			{ VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR, 0x2000001 },
			{ VK_ACCESS_INPUT_ATTACHMENT_READ_BIT | VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, 0x1 },
		};
		for(const Case &c : cases) EXPECT_EQ(VK::getPipelineStageMask(c.access), c.stages) << std::hex << c.access;
	}

	TEST(VKTables, ImageBarrierAccessFromLayouts) {
		VkImageMemoryBarrier barrier;
		// Filled with garbage first, so that a levelCount barrier() left alone would read
		// 0xffffffff instead of 1.
		memset(&barrier, 0xff, sizeof(barrier));
		VK::barrier(barrier, (VkImage)0x10, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
		EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
		EXPECT_EQ(barrier.pNext, nullptr);
		// The source access comes from the old layout and the destination access from the new one;
		// the caller passes neither.
		EXPECT_EQ(barrier.srcAccessMask, (VkAccessFlags)VK_ACCESS_TRANSFER_WRITE_BIT);
		EXPECT_EQ(barrier.dstAccessMask, (VkAccessFlags)VK_ACCESS_SHADER_READ_BIT);
		EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
		EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
		EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 0u);
		EXPECT_EQ(barrier.subresourceRange.levelCount, 1u);
		EXPECT_EQ(barrier.subresourceRange.layerCount, 1u);
		struct Case {
			VkImageLayout layout;
			VkAccessFlags access;
		};
		for(const Case &c : { Case { VK_IMAGE_LAYOUT_GENERAL, 0x40 }, Case { VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0x200 }, Case { VK_IMAGE_LAYOUT_UNDEFINED, 0 }, Case { VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0 } }) {
			EXPECT_EQ(VK::getLayoutAccessMask(c.layout), c.access);
		}
	}

} // namespace
