// Hand-written compute kernels built by our compiler and by glslang, run on
// the CPU driver on the same buffers and images: the storage blocks and
// images read back must be equal to the bit for integer and
// non-transcendental float work.
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#if NORVANE_TEST_VULKAN && NORVANE_TEST_SPIRV_GLSLANG

#include "../foundation/CompilerTest.h"
#include "SpirvGlslang.h"
#include "SpirvKernels.h"
#include "SpirvRun.h"

namespace {

	using Pelk::ShaderType;

	// the block at set 0, binding 0 after one dispatch of the module on the input
	// bytes, filled by member names when empty (our modules may have no names)
	bool spirv_kernel_run(SpirvRun::Device &device, const SpirvKernels::Kernel &kernel, const std::vector<uint32_t> &words, std::vector<uint8_t> &input, std::vector<uint8_t> &data, std::string &error) {
		std::unique_ptr<SpirvRun::Program> program = device.createProgram(words, &error);
		if(program == nullptr) return false;
		std::unique_ptr<SpirvRun::Buffer> block = program->createBlock(kernel.elements, &error);
		if(block == nullptr) return false;
		SpirvRun::Buffer &buffer = *block;
		if(input.empty()) {
			SpirvKernels::fill(kernel, buffer);
			input = buffer.getData();
		} else if(input.size() == buffer.getData().size()) {
			buffer.getData() = input;
		} else {
			error = "block of " + std::to_string(buffer.getData().size()) + " bytes instead of " + std::to_string(input.size());
			return false;
		}
		if(!program->dispatch({ &buffer }, kernel.groups, 1, 1, &error)) return false;
		data = buffer.getData();
		// the storage images follow the block
		for(const SpirvReflect::Resource &image : program->getModule().resources) {
			if(image.kind != SpirvReflect::KindStorageImage) continue;
			std::vector<uint8_t> texels;
			if(!program->getImage(image.set, image.binding, texels)) {
				error = "no image " + image.name;
				return false;
			}
			data.insert(data.end(), texels.begin(), texels.end());
		}
		return true;
	}

	// one kernel on both sides: failures are reported and the next kernel runs
	void spirv_kernel_compare(SpirvRun::Device &device, const SpirvKernels::Kernel &kernel) {
		SCOPED_TRACE(kernel.name);
		std::string error;
		std::vector<uint32_t> reference = SpirvGlslang::compile(ShaderType::TypeCompute, SpirvKernels::getGlslangSource(kernel), &error);
		ASSERT_FALSE(reference.empty()) << error;
		CompilerTest::Result result = CompilerTest::compile(ShaderType::TypeCompute, kernel.src.c_str());
		ASSERT_TRUE(result.status) << result.log << " at " << result.offset;
		const std::vector<uint32_t> &ours = result.words;
#if NORVANE_TEST_SPIRV_TOOLS
		std::string message;
		EXPECT_TRUE(NorvaneTest::spirvCheck(ours.data(), ours.size(), &message)) << message << "\n" << NorvaneTest::spirvDisassemble(ours.data(), ours.size());
#endif
		std::vector<uint8_t> input, expected, seen;
		ASSERT_TRUE(spirv_kernel_run(device, kernel, reference, input, expected, error)) << error;
		ASSERT_TRUE(spirv_kernel_run(device, kernel, ours, input, seen, error)) << error;
		ASSERT_EQ(seen.size(), expected.size());
		// the first differing word, to read the fault
		for(size_t i = 0; i + 4 <= seen.size(); i += 4) {
			uint32_t a = 0, b = 0;
			memcpy(&a, seen.data() + i, 4);
			memcpy(&b, expected.data() + i, 4);
			if(a != b) {
				ADD_FAILURE() << "word " << i / 4 << ": " << a << " instead of " << b;
				break;
			}
		}
	}

	TEST(SpirvKernels, AgainstGlslang) {
		SPIRV_RUN_DEVICE();
		for(const SpirvKernels::Kernel &kernel : SpirvKernels::getKernels()) {
			// the kernels of optional subgroup operations run in the test below
			if(!SpirvKernels::runs(kernel, 0)) continue;
			spirv_kernel_compare(*device, kernel);
		}
	}

	// the clustered operations, on a driver that has them (the backports pass)
	TEST(SpirvKernels, ClusteredAgainstGlslang) {
		SPIRV_RUN_DEVICE();
		uint32_t operations = device->getSubgroupOperations();
		uint32_t count = 0;
		for(const SpirvKernels::Kernel &kernel : SpirvKernels::getKernels()) {
			if(SpirvKernels::runs(kernel, 0)) continue;
			if(!SpirvKernels::runs(kernel, operations)) GTEST_SKIP() << device->getName() << " has no clustered subgroup operations";
			spirv_kernel_compare(*device, kernel);
			count++;
		}
		EXPECT_GT(count, 0u);
	}

} // namespace

#endif
