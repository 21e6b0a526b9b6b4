// A compute runner on the Vulkan CPU driver (lavapipe): the loader opened
// through System::loadLibrary (on the driver file NORVANE_TEST_VULKAN_DRIVER
// names when it is set, as the Vulkan suites), one device per process with
// every core feature the driver has (scalar and standard uniform layout, 64-
// and 16-bit types, subgroups), and the validation layer when
// NORVANE_VULKAN_VALIDATION=1 or in the AddressSanitizer build. A Program
// takes a module and its reflection; its Buffers are filled and read by
// logical member at the module's own offsets. Tests hold a DriverBlocks while
// they use the device.
// Available where NORVANE_TEST_VULKAN is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <DriverBlocks.h>

#include "SpirvReflect.h"

namespace SpirvRun {

	using Words = std::vector<uint32_t>;

	/// Host copy of the data of one block of a module.
	class Buffer {
		public:
			/// Zeros of the block, with elements of its runtime array.
			Buffer(const SpirvReflect::Resource &resource, uint32_t elements = 0);

			/// Stores the components of a member, by path: "name", "name[2]",
			/// "outer.inner" (names or indices of members), from text: integers
			/// in any C base, floats, true or false. Matrices take columns in turn.
			bool set(const std::string &path, const std::vector<std::string> &values, std::string *error = nullptr);
			/// A component of a member, converted to double (integers and bools too).
			bool get(const std::string &path, uint32_t component, double &value, std::string *error = nullptr) const;
			/// The component's bits widened to 64: sign-extended for signed integers.
			bool getBits(const std::string &path, uint32_t component, uint64_t &value, std::string *error = nullptr) const;

			const SpirvReflect::Resource &getResource() const { return resource; }
			std::vector<uint8_t> &getData() { return data; }
			const std::vector<uint8_t> &getData() const { return data; }

		private:
			struct Place {
				const SpirvReflect::Member *member;
				uint32_t offset;
			};
			bool find(const std::string &path, Place &place, std::string *error) const;
			bool component(const Place &place, uint32_t index, uint32_t &offset, std::string *error) const;

			SpirvReflect::Resource resource;
			std::vector<uint8_t> data;
	};

	class Device;

	/// The images of a module are 2D (two layers when arrayed) of this size (the
	/// storage images may be given another), one
	/// level, filled before each dispatch with texels of the position and channel:
	/// (x * 7 + y * 13 + layer * 5 + channel * 3) % 16, divided by 16 for floats,
	/// less 8 for signed integers; sampled through one nearest, clamping sampler.
	constexpr uint32_t ImageSize = 8;

	/// The pipeline of one compute module.
	class Program {
		public:
			~Program();

			/// Runs x * y * z work groups on the buffers, matched to the module's
			/// blocks by (set, binding) or as its push constants; the storage
			/// blocks are read back. False with the reason in error, the
			/// validation layer's messages included.
			bool dispatch(const std::vector<Buffer*> &buffers, uint32_t x, uint32_t y, uint32_t z, std::string *error = nullptr);

			const SpirvReflect::Module &getModule() const { return module; }

			/// A buffer for the module's block at set 0, binding 0 (its runtime array of
			/// elements), null with the reason in error when the module has none.
			std::unique_ptr<Buffer> createBlock(uint32_t elements = 0, std::string *error = nullptr) const;

			/// The texels of an image after the last dispatch, rows of every layer in turn, tightly packed.
			bool getImage(uint32_t set, uint32_t binding, std::vector<uint8_t> &texels) const;

			struct State;

		private:
			friend class Device;
			Program(Device &device);

			Device &device;
			SpirvReflect::Module module;
			std::unique_ptr<State> state;
	};

	class Device {
		public:
			/// The process's device, null without a Vulkan driver.
			static Device *get();
			/// Why there is no device.
			static const std::string &getFailure();

			/// The pipeline of a compute module, null with the reason in error;
			/// its storage images are width x height (sampled ones ImageSize).
			std::unique_ptr<Program> createProgram(const Words &words, std::string *error = nullptr, uint32_t width = ImageSize, uint32_t height = ImageSize);

			bool hasValidation() const;
			/// VkSubgroupFeatureFlags of the compute stage.
			uint32_t getSubgroupOperations() const;
			/// Name of the physical device.
			const std::string &getName() const;

			struct State;

		private:
			Device();
			~Device();
			static Device &getProcessDevice();
			friend class Program;
			std::unique_ptr<State> state;
	};

	/// Whether the tests run under the emulator of the cross build (NORVANE_TEST_EMULATED=1).
	bool isEmulated();

} // namespace SpirvRun

/// Ends a test that has no device: skipped under emulation, failed elsewhere,
/// as the Vulkan suites do, so that a broken driver set-up is never green.
#define SPIRV_RUN_NO_DEVICE() \
	do { \
		if(SpirvRun::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation"; \
		FAIL() << "no Vulkan driver: " << SpirvRun::Device::getFailure(); \
	} while(0)

/// The device, or the test ends as SPIRV_RUN_NO_DEVICE says.
#define SPIRV_RUN_DEVICE() \
	[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks; \
	SpirvRun::Device *device = SpirvRun::Device::get(); \
	if(device == nullptr) SPIRV_RUN_NO_DEVICE();
