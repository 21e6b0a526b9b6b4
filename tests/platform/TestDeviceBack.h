// The back end a device suite runs on: the recording test device, or the
// Vulkan device on lavapipe (the validation layer on as in the Vulkan
// suites) over an off-screen context of adapter 0. Cases that read what the
// test back end recorded keep those checks to it; on Vulkan they check what
// can be read back.
//
// A suite's Vulkan cases share the loader, the messenger and one device, made
// before the suite's first case (only when one of them runs) and released
// after its last, so that the loader is closed again for the next suite; each
// case ends with a finish() and fails on the validation layer's errors of its
// own.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <core/PelkAllocator.h>
#include <foundation/PelkDevice.h>

#include "TestDevice.h"

#if defined(NORVANE_TEST_VULKAN_DRIVER)
	#include <foundation/vulkan/PelkVKDevice.h>
	#include <platform/vulkan/PelkVKOffscreen.h>

	#include "../foundation/vulkan/VKTestDraw.h"
	#include "vulkan/VKTestContext.h"
#endif

namespace NorvaneTest {

	/// A new back end appends its value here, its name and the prefix of its classes below.
	enum class DeviceBack { Test, Vulkan };
	inline constexpr DeviceBack DeviceBacks[] = { DeviceBack::Test, DeviceBack::Vulkan };
	inline constexpr const char *DeviceBackNames[] = { "Test", "Vulkan" };
	inline constexpr const char *DeviceBackPrefixes[] = { "Test", "VK" };

	/// Every back end, for INSTANTIATE_TEST_SUITE_P(Back, Suite, deviceBacks(), deviceBackName).
	inline auto deviceBacks() { return testing::ValuesIn(DeviceBacks); }
	inline std::string deviceBackName(const testing::TestParamInfo<DeviceBack> &info) { return DeviceBackNames[(size_t)info.param]; }

	/// Runs a call when the scope ends, also when a skip or a failed assertion returns early.
	template <class Call> struct Deferred {
		Call call;
		~Deferred() { call(); }
	};
	template <class Call> Deferred<Call> deferred(Call call) { return Deferred<Call> { call }; }

	class DeviceBackTest : public testing::TestWithParam<DeviceBack> {
	public:
		// outside any case: the counted allocations of the shared device belong to none
		static void SetUpTestSuite() {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			if(!runsOn(DeviceBack::Vulkan)) return;
			NorvaneTestVK::setEnvironment();
			if(NorvaneTestVK::getDriverFile().empty()) return;
			// the blocks lavapipe's blits keep on its queue thread stay reachable
			NorvaneTestVK::keepDriverLoaded(NorvaneTestVK::getDriverFile());
			[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
			shared = std::make_unique<Shared>();
			if(Pelk::VK::retain() && !Pelk::VK::open()) return;
			shared->messenger = std::make_unique<NorvaneTestVK::Messenger>();
			shared->create();
	#endif
		}
		static void TearDownTestSuite() {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks;
			shared.reset();
	#endif
		}

	protected:
		void SetUp() override {
			if(onTest()) return;
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			if(NorvaneTestVK::getDriverFile().empty()) {
				if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
				FAIL() << "no Vulkan driver file: " << NORVANE_TEST_VULKAN_DRIVER;
			}
			ASSERT_TRUE(shared && shared->device) << "can't create the Vulkan device";
			driver_blocks = std::make_unique<NorvaneTest::DriverBlocks>();
			counts = Counts::get();
			vulkan = shared->device.get();
	#else
			GTEST_SKIP() << "no Vulkan driver in this build";
	#endif
		}
		void TearDown() override {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			if(vulkan) {
				EXPECT_TRUE(vulkan->finish());
				// the errors of this case fail it; the messenger lives on for the next
				for(const std::string &error : shared->messenger->errors) ADD_FAILURE() << "validation: " << error;
				shared->messenger->errors.clear();
				// a case that grew the context's rings or the adapter's heaps gets them
				// dropped with a new context, so that the counted memory it leaves is
				// only what it leaked (the test main's check); the others keep the device
				if(!(Counts::get() == counts)) {
					shared->release();
					shared->create();
				}
			}
			vulkan = nullptr;
			driver_blocks.reset();
	#endif
		}

		bool onTest() const { return (GetParam() == DeviceBack::Test); }
		/// The back end's class prefix of its messages: "VK" in "VKKernel::create()".
		std::string prefix() const { return DeviceBackPrefixes[(size_t)GetParam()]; }

		/// The recording device on the test back end, its recorders checking
		/// their bindings as the Vulkan ones do, else the Vulkan device.
		Pelk::Device &choose(TestDevice &recording) {
			if(!onTest()) return *vulkan;
			recording.binding_checks = true;
			return recording;
		}

		/// Buffer and texture tables: always on the test back end.
		bool hasTables() {
			if(onTest()) return true;
			const Pelk::Device::Features &features = vulkan->getFeatures();
			return (features.bufferTable && features.textureTable);
		}

		/// Waits for the frame's work, so that objects it used can be deleted
		/// at once (nothing on the test back end).
		void finish() {
			if(!onTest()) {
				EXPECT_TRUE(vulkan->finish());
			}
		}

		/// Flushes the context the device was made for, as its owner does each
		/// frame (nothing on the test back end).
		bool flushContext() {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			if(!onTest()) return shared->offscreen->flush();
	#endif
			return true;
		}

		/// The shared Vulkan device of the suite while a Vulkan case runs.
		Pelk::Device *vulkan = nullptr;

	private:
		/// A case of the running suite on the back end is to run.
		static bool runsOn(DeviceBack back) {
			const testing::TestSuite *suite = testing::UnitTest::GetInstance()->current_test_suite();
			if(suite == nullptr) return false;
			std::string suffix = std::string("/") + DeviceBackNames[(size_t)back];
			for(int i = 0; i < suite->total_test_count(); i++) {
				const testing::TestInfo *info = suite->GetTestInfo(i);
				std::string name = info->name();
				if(info->should_run() && name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) return true;
			}
			return false;
		}

		/// What the test main's check counts.
		struct Counts {
			size_t memory = 0, allocations = 0, objects = 0;
			static Counts get() { return { Pelk::Allocator::getMemory(), Pelk::Allocator::getAllocations(), Pelk::SmallObjects::get() }; }
			bool operator==(const Counts&) const = default;
		};

	#if defined(NORVANE_TEST_VULKAN_DRIVER)
		// the loader and the messenger for the suite; the context and the device
		// until a case grows them
		struct Shared {
			~Shared() {
				release();
				messenger.reset();
				if(Pelk::VK::release()) Pelk::VK::close();
			}
			void create() {
				offscreen = std::make_unique<Pelk::VKOffscreen>(0);
				if(offscreen->create()) device = std::make_unique<Pelk::VKDevice>(offscreen->getContext(), false);
			}
			void release() {
				device.reset();
				offscreen.reset();
			}
			std::unique_ptr<NorvaneTestVK::Messenger> messenger;
			std::unique_ptr<Pelk::VKOffscreen> offscreen;
			std::unique_ptr<Pelk::Device> device;
		};
		static inline std::unique_ptr<Shared> shared;
		std::unique_ptr<NorvaneTest::DriverBlocks> driver_blocks;
	#endif
		Counts counts;
	};

} // namespace NorvaneTest
