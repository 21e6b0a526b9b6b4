// The Vulkan tests' driver: lavapipe through the driver file the build
// writes (VK_DRIVER_FILES), no device-select layer, a private runtime
// directory and two rasterizer threads, set once per process before the
// loader is opened. In the AddressSanitizer build (or with
// NORVANE_VULKAN_VALIDATION=1) every instance runs the validation layer and
// a debug messenger turns each of its errors into a test failure.
//
// VKTest is the fixture: it opens the loader, an off-screen context of three
// frames on adapter 0 and the messenger, and closes them after the test.
// Without the driver file the test fails on x86 and skips under emulation
// (NORVANE_TEST_EMULATED=1). Tests hold a DriverBlocks while they use the
// driver, as its compiler keeps blocks it never frees.
// Available where NORVANE_TEST_VULKAN_DRIVER is defined (tests/platform/vulkan/CMakeLists.txt).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include <DriverBlocks.h>
#include <TempDirectory.h>

namespace NorvaneTestVK {

	inline bool isEmulated() {
		const char *value = getenv("NORVANE_TEST_EMULATED");
		return (value && strcmp(value, "1") == 0);
	}

	inline bool isValidation() {
#if defined(__SANITIZE_ADDRESS__)
		return true;
#else
		const char *value = getenv("NORVANE_VULKAN_VALIDATION");
		return (value && strcmp(value, "1") == 0);
#endif
	}

	/// The driver file (the environment's NORVANE_TEST_VULKAN_DRIVER, else
	/// the build's), empty when there is none.
	inline std::string getDriverFile() {
		const char *value = getenv("NORVANE_TEST_VULKAN_DRIVER");
		std::string file = (value && *value) ? value : NORVANE_TEST_VULKAN_DRIVER;
		if(file.empty() || access(file.c_str(), R_OK) != 0) return std::string();
		return file;
	}

	/// The process's environment for the loader, made once.
	inline void setEnvironment() {
		static bool done = false;
		if(done) return;
		done = true;
		// a child of a test process (a death test, the run without the leak check) takes its
		// parent's directory: a child that dies can't remove one of its own
		const char *inherited = getenv("NORVANE_TEST_RUNTIME_DIR");
		if(inherited == nullptr || access(inherited, W_OK) != 0) {
			static TempDirectory::Directory runtime;
			setenv("NORVANE_TEST_RUNTIME_DIR", runtime.path("").c_str(), 1);
		}
		setenv("XDG_RUNTIME_DIR", getenv("NORVANE_TEST_RUNTIME_DIR"), 1);
		setenv("NODEVICE_SELECT", "1", 1);
		setenv("LP_NUM_THREADS", "2", 1);
		std::string driver = getDriverFile();
		if(!driver.empty()) setenv("VK_DRIVER_FILES", driver.c_str(), 1);
		if(isValidation()) setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
	}

	/// Under AddressSanitizer the test runs once more in a child process, out of
	/// any shard and without the leak check, and true tells the caller to
	/// return: Debian's 22.3.6 lavapipe leaks two blocks per device when it
	/// resolves samples, on its queue thread, where DriverBlocks can't reach.
	inline bool runWithoutLeakCheck() {
#if defined(__SANITIZE_ADDRESS__)
		if(getenv("NORVANE_TEST_LEAK_CHILD") || isEmulated()) return false;
		const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
		std::string name = std::string(info->test_suite_name()) + "." + info->name();
		FILE *pipe = popen(("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ASAN_OPTIONS=detect_leaks=0 NORVANE_TEST_LEAK_CHILD=1 /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + name + " 2>&1").c_str(), "r");
		std::string output;
		char buffer[4096];
		size_t size = 0;
		while(pipe && (size = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, size);
		int status = (pipe) ? pclose(pipe) : -1;
		EXPECT_EQ(status, 0) << output;
		EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
		return true;
#else
		return false;
#endif
	}

	// the messenger's extension is asked for before any test counts memory
	inline const bool debug_utils = (isValidation() ? Pelk::VK::addContextExtension("VK_EXT_debug_utils") : (void)0, true);

	/// The validation layer's errors while it lives (nothing without the layer).
	class Messenger {
		public:
			Messenger() {
				if(!isValidation() || !Pelk::VK::isOpened()) return;
				auto create = (PFN_vkCreateDebugUtilsMessengerEXT)Pelk::VK::getProcAddress("vkCreateDebugUtilsMessengerEXT");
				destroy = (PFN_vkDestroyDebugUtilsMessengerEXT)Pelk::VK::getProcAddress("vkDestroyDebugUtilsMessengerEXT");
				if(create == nullptr || destroy == nullptr) {
					ADD_FAILURE() << "no debug messenger";
					return;
				}
				VkDebugUtilsMessengerCreateInfoEXT info = {};
				info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
				info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
				info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT;
				info.pfnUserCallback = message;
				info.pUserData = this;
				instance = Pelk::VK::getInstance();
				if(create(instance, &info, nullptr, &messenger) != VK_SUCCESS) ADD_FAILURE() << "can't create debug messenger";
			}
			~Messenger() {
				if(messenger) destroy(instance, messenger, nullptr);
				for(const std::string &error : errors) ADD_FAILURE() << "validation: " << error;
			}
			Messenger(const Messenger&) = delete;
			Messenger &operator=(const Messenger&) = delete;

			std::vector<std::string> errors;

		private:
			static VKAPI_ATTR VkBool32 VKAPI_CALL message(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT *data, void *user) {
				static_cast<Messenger*>(user)->errors.push_back((data && data->pMessage) ? data->pMessage : "?");
				return VK_FALSE;
			}

			VkInstance instance = VK_NULL_HANDLE;
			VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
			PFN_vkDestroyDebugUtilsMessengerEXT destroy = nullptr;
	};

	/// The loader opened on lavapipe for one test, with an off-screen context.
	class VKTest : public testing::Test {
		protected:
			void SetUp() override {
				setEnvironment();
				if(getDriverFile().empty()) {
					if(isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
					FAIL() << "no Vulkan driver file: " << NORVANE_TEST_VULKAN_DRIVER;
				}
				retained = true;
				if(Pelk::VK::retain()) {
					ASSERT_TRUE(Pelk::VK::open());
				}
				messenger = new Messenger();
				offscreen = new Pelk::VKOffscreen(0);
				ASSERT_TRUE(offscreen->create());
				context = offscreen->getContext();
				adapter = offscreen->getAdapter();
			}
			void TearDown() override {
				delete offscreen;
				delete messenger;
				if(retained && Pelk::VK::release()) Pelk::VK::close();
				EXPECT_FALSE(Pelk::VK::isOpened());
			}

			NorvaneTest::DriverBlocks driver_blocks;
			bool retained = false;
			Messenger *messenger = nullptr;
			Pelk::VKOffscreen *offscreen = nullptr;
			Pelk::VKContext *context = nullptr;
			Pelk::VKAdapter *adapter = nullptr;
	};

} // namespace NorvaneTestVK
