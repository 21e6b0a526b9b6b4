// Every kernel of the Vulkan suites against the layouts its kernel object
// makes: each resource of glslang's module of the same text, read by
// SpirvReflect, has a binding of a matching descriptor type and enough
// descriptors at its (set, binding); and no pipeline layout asks for more
// dynamic buffers than every Vulkan driver gives (8 uniform, 4 storage).
// The layout entry points are wrapped to see what the kernels create.
#include <map>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKKernel.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif
#if NORVANE_TEST_SPIRV_CROSS
	#include "../../spirv/SpirvReflect.h"
#endif
#include "VKTestKernels.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// what the wrapped entry points created
	std::map<VkDescriptorSetLayout, std::vector<VkDescriptorSetLayoutBinding>> set_layouts;
	// The vector keeps the order of pSetLayouts, so its index is the set number.
	std::map<VkPipelineLayout, std::vector<VkDescriptorSetLayout>> pipeline_layouts;
	// The driver's own entry points, null except while the wrappers are installed.
	PFN_vkCreateDescriptorSetLayout driver_set_layout = nullptr;
	PFN_vkCreatePipelineLayout driver_pipeline_layout = nullptr;

	// Calls the driver first, since the handle that serves as the key exists only afterwards. The
	// bindings are copied because the array in info belongs to the caller. A handle value that the
	// driver hands out again simply overwrites its old record.
	VKAPI_ATTR VkResult VKAPI_CALL record_set_layout(VkDevice device, const VkDescriptorSetLayoutCreateInfo *info, const VkAllocationCallbacks *allocator, VkDescriptorSetLayout *layout) {
		VkResult ret = driver_set_layout(device, info, allocator, layout);
		if(ret == VK_SUCCESS) set_layouts[*layout] = std::vector<VkDescriptorSetLayoutBinding>(info->pBindings, info->pBindings + info->bindingCount);
		return ret;
	}

	// The counterpart for pipeline layouts. It stores set layout handles only, and getSets() joins
	// them with set_layouts.
	VKAPI_ATTR VkResult VKAPI_CALL record_pipeline_layout(VkDevice device, const VkPipelineLayoutCreateInfo *info, const VkAllocationCallbacks *allocator, VkPipelineLayout *layout) {
		VkResult ret = driver_pipeline_layout(device, info, allocator, layout);
		if(ret == VK_SUCCESS) pipeline_layouts[*layout] = std::vector<VkDescriptorSetLayout>(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount);
		return ret;
	}

	class VKKernelBindingsTest : public NorvaneTestVK::VKTest {
		protected:
			// The base comes first, as it may skip or fail; then nothing is wrapped and both saved
			// pointers stay null. The wrappers go in before a test creates a kernel, because a
			// layout made earlier would be missing from the maps. The maps are cleared since
			// handle values can recur from one test to the next.
			void SetUp() override {
				VKTest::SetUp();
				if(IsSkipped() || HasFatalFailure()) return;
				driver_set_layout = vkCreateDescriptorSetLayout;
				driver_pipeline_layout = vkCreatePipelineLayout;
				vkCreateDescriptorSetLayout = record_set_layout;
				vkCreatePipelineLayout = record_pipeline_layout;
				set_layouts.clear();
				pipeline_layouts.clear();
			}
			// Also runs after a skipped SetUp(), hence the null checks. The entry points are
			// restored before the base tears down.
			void TearDown() override {
				if(driver_set_layout) vkCreateDescriptorSetLayout = driver_set_layout;
				if(driver_pipeline_layout) vkCreatePipelineLayout = driver_pipeline_layout;
				driver_set_layout = nullptr;
				driver_pipeline_layout = nullptr;
				VKTest::TearDown();
			}

			// the kernel as its suite makes it
			bool create(VKKernel &kernel, const NorvaneTestVK::SuiteKernel &entry) {
				// The declaration goes first, then the shader, then create(), the same order as in
				// the kernel tests.
				entry.declare(kernel);
				if(entry.glslang) {
#if NORVANE_TEST_SPIRV_GLSLANG
					std::string error;
					std::string src = entry.src;
					// 8 is the length of "#version". A source that brings its own version line
					// must not get a second one.
					if(src.compare(0, 8, "#version") != 0) src = "#version 450\n" + src;
					std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, src, &error, true);
					// ASSERT can't be used in a function that returns a value, so this records the
					// failure and goes on.
					EXPECT_FALSE(words.empty()) << error;
					Array<uint32_t> module;
					module.append(words.data(), (uint32_t)words.size());
					if(!kernel.createShaderSPIRV(module)) return false;
#else
					return false;
#endif
				} else if(!kernel.createShaderGLSL(entry.src)) {
					return false;
				}
				return kernel.create();
			}

			// the sets of a kernel's pipeline layout, each a list of bindings
			bool getSets(const VKKernel &kernel, std::vector<std::vector<VkDescriptorSetLayoutBinding>> &sets) {
				// Fails if the pipeline layout or one of its sets was not seen by the wrappers. On
				// success sets[n] holds the bindings of set n.
				auto it = pipeline_layouts.find(kernel.getLayoutSet().getPipelineLayout());
				if(it == pipeline_layouts.end()) return false;
				for(VkDescriptorSetLayout layout : it->second) {
					auto set = set_layouts.find(layout);
					if(set == set_layouts.end()) return false;
					sets.push_back(set->second);
				}
				return true;
			}
	};

	TEST_F(VKKernelBindingsTest, SuiteKernelsWithinVulkanMinimums) {
		const std::vector<const NorvaneTestVK::SuiteKernel*> &kernels = NorvaneTestVK::SuiteKernel::getAll();
		// With an empty list the loop would check nothing and the test would pass.
		ASSERT_FALSE(kernels.empty());
		for(const NorvaneTestVK::SuiteKernel *entry : kernels) {
			SCOPED_TRACE(entry->name);
			VKKernel kernel(0);
			ASSERT_TRUE(create(kernel, *entry));
			std::vector<std::vector<VkDescriptorSetLayoutBinding>> sets;
			ASSERT_TRUE(getSets(kernel, sets)) << "the layouts were not created by this kernel";
			uint32_t uniforms = 0, storages = 0;
			for(const std::vector<VkDescriptorSetLayoutBinding> &set : sets) {
				for(const VkDescriptorSetLayoutBinding &binding : set) {
					// Counts descriptors, not bindings: an array of 3 dynamic buffers adds 3. The
					// sums run over all sets because Vulkan's dynamic limits hold for the whole
					// pipeline layout.
					if(binding.descriptorType == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC) uniforms += binding.descriptorCount;
					if(binding.descriptorType == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC) storages += binding.descriptorCount;
				}
			}
			EXPECT_LE(uniforms, 8u);
			EXPECT_LE(storages, 4u);
			// The limits of the driver in use are checked as well; they may be higher than the
			// fixed minimums above.
			EXPECT_LE(uniforms, adapter->getLimits().maxDescriptorSetUniformBuffersDynamic);
			EXPECT_LE(storages, adapter->getLimits().maxDescriptorSetStorageBuffersDynamic);
		}
	}

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_SPIRV_CROSS

	// the descriptor types a resource of the module may be bound through
	std::vector<VkDescriptorType> getTypes(const SpirvReflect::Resource &resource) {
		using namespace SpirvReflect;
		// The number of Dim Buffer in SPIR-V. It separates texel buffers from real images, which
		// share a resource kind but need other descriptor types.
		const uint32_t DimBuffer = 5;
		switch(resource.kind) {
			// The module can't tell whether a buffer is bound with a dynamic offset, so both forms
			// are accepted.
			case KindUniform: return { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC };
			case KindStorage: return { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC };
			case KindStorageImage: return { (resource.type.dimension == DimBuffer) ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE };
			case KindSampledImage: return { (resource.type.dimension == DimBuffer) ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER };
			case KindImage: return { (resource.type.dimension == DimBuffer) ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE };
			case KindSampler: return { VK_DESCRIPTOR_TYPE_SAMPLER };
			case KindAcceleration: return { VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR };
			// An empty list tells the caller to pass over the resource.
			default: return {};
		}
	}

	TEST_F(VKKernelBindingsTest, SuiteKernelsMatchTheirModules) {
		for(const NorvaneTestVK::SuiteKernel *entry : NorvaneTestVK::SuiteKernel::getAll()) {
			SCOPED_TRACE(entry->name);
			VKKernel kernel(0);
			ASSERT_TRUE(create(kernel, *entry));
			std::vector<std::vector<VkDescriptorSetLayoutBinding>> sets;
			ASSERT_TRUE(getSets(kernel, sets)) << "the layouts were not created by this kernel";

			// glslang's module of the same text; the library's compiler takes
			// texel fetches without samplers as glslang does with this extension
			std::string src = entry->src;
			// Only added where the source has no version line of its own, so a complete source
			// such as that of EveryKind compiles unchanged.
			if(src.compare(0, 8, "#version") != 0) src = "#version 460\n#extension GL_EXT_samplerless_texture_functions : enable\n" + src;
			std::string error;
			std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, src, &error);
			ASSERT_FALSE(words.empty()) << error;
			SpirvReflect::Module module;
			ASSERT_TRUE(SpirvReflect::reflect(words, module, &error)) << error;
			uint32_t resources = 0;
			for(const SpirvReflect::Resource &resource : module.resources) {
				std::vector<VkDescriptorType> types = getTypes(resource);
				if(types.empty()) continue;
				resources++;
				SCOPED_TRACE(resource.name);
				// Stops the test here, as sets is indexed with this number just below.
				ASSERT_LT(resource.set, sets.size()) << "binding " << resource.binding;
				const VkDescriptorSetLayoutBinding *binding = nullptr;
				for(const VkDescriptorSetLayoutBinding &b : sets[resource.set]) {
					// Searches by binding number, because the position in the list needn't match
					// it: an array of two textures at binding 0 can be followed directly by
					// binding 2.
					if(b.binding == resource.binding) binding = &b;
				}
				ASSERT_NE(binding, nullptr) << "set " << resource.set << " binding " << resource.binding;
				bool found = false;
				for(VkDescriptorType type : types) found |= (binding->descriptorType == type);
				EXPECT_TRUE(found) << "set " << resource.set << " binding " << resource.binding << " type " << binding->descriptorType;
				uint32_t count = 1;
				// Multiplies the array sizes: no array gives 1, [2] gives 2 and [2][3] gives 6.
				// The layout may hold more descriptors than the module uses but not fewer.
				for(uint32_t size : resource.arrays) count *= size;
				EXPECT_LE(count, binding->descriptorCount) << "set " << resource.set << " binding " << resource.binding;
				EXPECT_NE(binding->stageFlags & VK_SHADER_STAGE_COMPUTE_BIT, 0u);
			}
			// Makes sure the loop has compared something, since resources of unknown kinds are
			// passed over.
			EXPECT_GT(resources, 0u);
		}
	}

#endif

} // namespace
