// Kernels on lavapipe: a dispatch through the kernel's own layouts (dynamic
// uniforms and fixed storages at the bindings the scheme gives them), the
// group size from the module, a required subgroup size, the driver cache data
// kept in the shader cache, and kernels created on several threads at once.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <core/PelkAsync.h>
#include <core/PelkBlob.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKShader.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestKernels.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// host-visible buffer for uniform and storage bindings
	struct Buffer {
		// Gets its memory from the adapter and binds at memory.offset, as one VkDeviceMemory may
		// hold several allocations. The checks are EXPECT because an ASSERT can't return from a
		// constructor, so the code after a failure still runs and the memset has to test the
		// pointer itself. The zero fill lets a test rely on words it hasn't written.
		Buffer(VKAdapter *adapter, uint64_t size) : adapter(adapter) {
			VkBufferCreateInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
			info.size = size;
			// Both usages at once, so that one type of buffer serves the uniform and the storage
			// bindings of run().
			info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
			EXPECT_EQ(vkCreateBuffer(adapter->getDevice(), &info, nullptr, &buffer), VK_SUCCESS);
			VkMemoryRequirements requirements = {};
			vkGetBufferMemoryRequirements(adapter->getDevice(), buffer, &requirements);
			// Coherent memory needs no flush after the CPU writes and no invalidate before it
			// reads the results.
			memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
			EXPECT_NE(memory.data, nullptr);
			EXPECT_EQ(vkBindBufferMemory(adapter->getDevice(), buffer, memory.memory, memory.offset), VK_SUCCESS);
			if(memory.data) memset(memory.data, 0, size);
		}
		// The buffer goes before the memory it is bound to. No command may still use it at that
		// point, which holds here because run() finishes the context before it returns.
		~Buffer() {
			vkDestroyBuffer(adapter->getDevice(), buffer, nullptr);
			adapter->freeMemory(memory);
		}
		// The mapped memory as 32-bit words. Valid indices end at size / 4, so a buffer of 4000
		// bytes has words 0 to 999.
		uint32_t *words() { return reinterpret_cast<uint32_t*>(memory.data); }
		VKAdapter *adapter;
		VkBuffer buffer = VK_NULL_HANDLE;
		VK::MemoryPtr memory;
	};

	class VKKernelTest : public NorvaneTestVK::VKTest {
		protected:
			// binds the buffers at bindings 0, 1, ... of the buffer set and dispatches
			void run(const VKKernel &kernel, const std::vector<Buffer*> &buffers, const std::vector<VkDescriptorType> &types, uint32_t groups) {
				VkDevice device = adapter->getDevice();
				std::vector<VkDescriptorPoolSize> sizes;
				// One entry per binding, even when a type repeats: Vulkan adds up the entries of
				// equal type, so three storage entries give room for three storage descriptors.
				for(VkDescriptorType type : types) sizes.push_back({ type, 1 });
				VkDescriptorPoolCreateInfo pool_info = {};
				pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
				pool_info.maxSets = 1;
				pool_info.poolSizeCount = (uint32_t)sizes.size();
				pool_info.pPoolSizes = sizes.data();
				VkDescriptorPool pool = VK_NULL_HANDLE;
				ASSERT_EQ(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool), VK_SUCCESS);
				// The set is allocated with the kernel's own layout, which keeps it compatible
				// with the pipeline layout it is bound through below.
				VkDescriptorSetLayout layout = kernel.getLayoutSet().getBufferLayout();
				VkDescriptorSetAllocateInfo set_info = {};
				set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
				set_info.descriptorPool = pool;
				set_info.descriptorSetCount = 1;
				set_info.pSetLayouts = &layout;
				VkDescriptorSet set = VK_NULL_HANDLE;
				ASSERT_EQ(vkAllocateDescriptorSets(device, &set_info, &set), VK_SUCCESS);
				// Sized before the loop because each write keeps a pointer into infos; growing the
				// vector later would move the elements away from under those pointers.
				std::vector<VkDescriptorBufferInfo> infos(buffers.size());
				std::vector<VkWriteDescriptorSet> writes(buffers.size());
				uint32_t dynamic = 0;
				for(size_t i = 0; i < buffers.size(); i++) {
					// A dynamic descriptor with a whole-size range accepts only a dynamic offset
					// of 0, which is what offsets is filled with below.
					infos[i] = { buffers[i]->buffer, 0, VK_WHOLE_SIZE };
					writes[i] = {};
					writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
					writes[i].dstSet = set;
					// The position in the list is the binding number, so buffers and types run in
					// parallel and types must be at least as long as buffers.
					writes[i].dstBinding = (uint32_t)i;
					writes[i].descriptorCount = 1;
					writes[i].descriptorType = types[i];
					writes[i].pBufferInfo = &infos[i];
					// vkCmdBindDescriptorSets wants exactly one offset for each dynamic descriptor
					// in the sets. Dispatch ends up with 2, from its two uniforms, and
					// SubgroupSize with 0.
					if(types[i] == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC || types[i] == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC) dynamic++;
				}
				vkUpdateDescriptorSets(device, (uint32_t)writes.size(), writes.data(), 0, nullptr);
				std::vector<uint32_t> offsets(dynamic, 0);
				VkCommandBuffer command = context->getCommand();
				adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getPipelineState());
				// Only set 0 is bound, so a kernel run through here can use buffers but no images,
				// samplers or texels.
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, kernel.getLayoutSet().getPipelineLayout(), 0, 1, &set, dynamic, offsets.data());
				adapter->vkCmdDispatch(command, groups, 1, 1);
				// The work has to be complete before the pool, and the set with it, is destroyed,
				// and before the caller reads the buffers.
				ASSERT_TRUE(context->finish(true, false));
				vkDestroyDescriptorPool(device, pool, nullptr);
			}
	};

	// The dispatch is rounded up to whole groups, 16 * 64 = 1024 invocations for 1000 elements.
	// The test on i keeps the last 24 from reading or writing past the data.
	const char *combine_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std140, set = 0, binding = 0) uniform Scale { uint scale; };\n"
		"layout(std140, set = 0, binding = 1) uniform Bias { uint bias; };\n"
		"layout(std430, set = 0, binding = 2) readonly buffer In0 { uint in0[]; };\n"
		"layout(std430, set = 0, binding = 3) readonly buffer In1 { uint in1[]; };\n"
		"layout(std430, set = 0, binding = 4) buffer Out { uint result[]; };\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i < 1000u) result[i] = in0[i] * scale + in1[i] + bias;\n"
		"}\n";
	// The lambda must declare the same resources as the test below, since the bindings tests make
	// their kernel from such entries and not from the test body.
	const NorvaneTestVK::SuiteKernel combine_entry("VKKernelTest.Dispatch", combine_src, [](VKKernel &kernel) { kernel.setUniforms(2).setStorages(3, BindFlagFixed); });

	TEST_F(VKKernelTest, Dispatch) {
		VKKernel kernel(0);
		// The two uniforms take bindings 0 and 1 and the three storages follow at 2, 3 and 4,
		// matching the source; getStorageOffset() below returns that 2.
		kernel.setUniforms(2).setStorages(3, BindFlagFixed);
		ASSERT_TRUE(kernel.createShaderGLSL(combine_src));
		LogLines log;
		ASSERT_TRUE(kernel.create());
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(kernel.getStorageOffset(), 2u);
		// Read from the module: local_size_x is given as 64, and the y and z the shader leaves out
		// default to 1 in GLSL.
		EXPECT_EQ(kernel.getGroupSizeX(), 64u);
		EXPECT_EQ(kernel.getGroupSizeY(), 1u);
		EXPECT_EQ(kernel.getGroupSizeZ(), 1u);

		// The inputs hold exactly 1000 words. The output has 1024, so a write by any of the
		// surplus invocations would land inside the buffer where it can be seen.
		Buffer scale(adapter, 256), bias(adapter, 256), in0(adapter, 4000), in1(adapter, 4000), out(adapter, 4096);
		scale.words()[0] = 3;
		bias.words()[0] = 7;
		for(uint32_t i = 0; i < 1000; i++) {
			in0.words()[i] = i;
			in1.words()[i] = 1000 - i * 2;
		}
		// A marker just behind the last result. If the bound in the shader failed, invocation 1000
		// would overwrite it.
		out.words()[1000] = 0xdeadbeef;
		// Rounds up: (1000 + 63) / 64 = 16, where a plain division would give 15 and leave the
		// last 40 elements uncomputed.
		uint32_t groups = (1000 + kernel.getGroupSizeX() - 1) / kernel.getGroupSizeX();
		EXPECT_EQ(groups, 16u);
		run(kernel, { &scale, &bias, &in0, &in1, &out }, { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER }, groups);
		for(uint32_t i = 0; i < 1000; i++) {
			// For i = 10 the shader computes 10 * 3 + 980 + 7 = 1017. Above i = 500 the value in
			// in1 wraps below zero, and the unsigned sum wraps back: i = 999 gives 2997 - 998 + 7
			// = 2006.
			ASSERT_EQ(out.words()[i], i * 3 + 1000 - i * 2 + 7) << i;
		}
		EXPECT_EQ(out.words()[1000], 0xdeadbeefu);

		// a second create of the unchanged kernel keeps its layouts
		VkPipelineLayout layout = kernel.getLayoutSet().getPipelineLayout();
		ASSERT_TRUE(kernel.create());
		EXPECT_EQ(kernel.getLayoutSet().getPipelineLayout(), layout);
		kernel.clear(context);
		EXPECT_FALSE(kernel.isCreated());
		ASSERT_TRUE(context->finish(true, false));
	}

#if NORVANE_TEST_SPIRV_GLSLANG
	// Three different group sizes, so that swapped axes would show. Buffers are in set 0, images
	// in set 1, samplers in set 2 and texels in set 3. The array pair takes one binding number but
	// two texture slots, which is why the next texture is at binding 2.
	const char *every_kind_head =
		"#version 450\n"
		"layout(local_size_x = 2, local_size_y = 3, local_size_z = 4) in;\n"
		"layout(std140, set = 0, binding = 0) uniform Uniform { uint value; };\n"
		"layout(std430, set = 0, binding = 1) buffer Storage { uint result[]; };\n"
		"layout(set = 1, binding = 0) uniform texture2D pair[2];\n"
		"layout(set = 1, binding = 2) uniform texture2D single;\n"
		"layout(set = 1, binding = 3, r32ui) uniform writeonly uimage2D surface;\n"
		"layout(set = 2, binding = 0) uniform sampler linear;\n"
		"layout(set = 3, binding = 0) uniform utextureBuffer texel;\n";
	// Left without its closing brace so that the test can append a line for the table before it
	// closes main().
	const char *every_kind_main =
		"void main() {\n"
		"	vec4 color = texelFetch(sampler2D(pair[1], linear), ivec2(0), 0) + textureLod(sampler2D(single, linear), vec2(0.5), 0.0);\n"
		"	imageStore(surface, ivec2(0), uvec4(value));\n"
		"	result[0] = uint(color.x) + texelFetch(usamplerBuffer(texel, linear), 0).x;\n";
	// Shared by the suite entry and the test, which keeps both on the same declaration.
	void declare_every_kind(VKKernel &kernel) {
		kernel.setUniforms(1).setStorages(1, BindFlagFixed);
		// Slots 0 and 1 form the array and slot 2 is the single texture, so the surface lands at
		// binding 3 of the same set.
		kernel.setTextures(3).setTextureArray(0, 2, true).setSurfaces(1);
		kernel.setSamplers(1).setTexels(1);
	}
	// Has to be defined before the entry below, which takes its c_str(): globals of one source
	// file are initialised in the order of their definitions.
	const std::string every_kind_src = std::string(every_kind_head) + every_kind_main + "}\n";
	const NorvaneTestVK::SuiteKernel every_kind_entry("VKKernelTest.EveryKind", every_kind_src.c_str(), declare_every_kind, true);

	// the validation layer holds the module's sets and bindings to the kernel's layout
	TEST_F(VKKernelTest, EveryKind) {
		// a table where the driver has descriptor indexing (the backports pass)
		const VkPhysicalDeviceDescriptorIndexingFeatures &features = adapter->getDescriptorIndexingFeatures();
		// All three features are required before a table is declared. Without them the test still
		// covers the other kinds of resource.
		bool table = (features.descriptorBindingPartiallyBound && features.descriptorBindingVariableDescriptorCount && features.descriptorBindingStorageBufferUpdateAfterBind);
		VKKernel kernel(0);
		declare_every_kind(kernel);
		// The table gets a set of its own after the four fixed ones, hence set 4 in the source,
		// and its 4 descriptors match table[4].
		if(table) kernel.addTable(TableTypeStorage, 4);
		std::string src = every_kind_head;
		if(table) src += "layout(std430, set = 4, binding = 0) buffer Table { uint data; } table[4];\n";
		src += every_kind_main;
		if(table) src += "	result[1] = table[3].data;\n";
		src += "}\n";
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, src, &error, true);
		ASSERT_FALSE(words.empty()) << error;
		Array<uint32_t> module;
		module.append(words.data(), (uint32_t)words.size());
		ASSERT_TRUE(kernel.createShaderSPIRV(module));
		LogLines log;
		ASSERT_TRUE(kernel.create());
		EXPECT_EQ(log.text(), "");
		// The surface follows three texture slots and the storage follows one uniform.
		EXPECT_EQ(kernel.getSurfaceOffset(), 3u);
		EXPECT_EQ(kernel.getStorageOffset(), 1u);
		EXPECT_EQ(kernel.getGroupSizeX(), 2u);
		EXPECT_EQ(kernel.getGroupSizeY(), 3u);
		EXPECT_EQ(kernel.getGroupSizeZ(), 4u);
	}
#endif

	// a uniform, a storage and a texture without set qualifiers: all in set 0, where the
	// scheme has the buffers alone; the driver would be handed a layout the module does not fit
	TEST_F(VKKernelTest, ShaderOutsideTheScheme) {
		// Has no #version line: the library's compiler gets the text as it is, and the glslang
		// path puts its own header in front.
		const char *body =
			"layout(local_size_x = 1) in;\n"
			"layout(std140, binding = 0) uniform Scale { uint scale; };\n"
			"layout(std430, binding = 1) buffer Out { uint result[]; };\n"
			"layout(binding = 2) uniform texture2D image;\n"
			"void main() { result[0] = scale + uint(texelFetch(image, ivec2(0), 0).x); }\n";
		// the first through our compiler, the second glslang's module
		std::vector<Array<uint32_t>> modules(1);
#if NORVANE_TEST_SPIRV_GLSLANG
		std::string error;
		// The extension lets texelFetch take a texture2D without a sampler, and #version has to be
		// the first line of the text.
		std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, std::string("#version 450\n#extension GL_EXT_samplerless_texture_functions : enable\n") + body, &error, true);
		ASSERT_FALSE(words.empty()) << error;
		modules.emplace_back();
		modules.back().append(words.data(), (uint32_t)words.size());
#endif
		for(size_t i = 0; i < modules.size(); i++) {
			SCOPED_TRACE(i);
			VKKernel kernel(0);
			kernel.setUniforms(1).setStorages(1).setTextures(1);
			// Element 0 of modules is an empty placeholder that stands for the GLSL path; a later
			// element holds real SPIR-V words.
			if(i == 0) {
				ASSERT_TRUE(kernel.createShaderGLSL(body));
			} else {
				ASSERT_TRUE(kernel.createShaderSPIRV(modules[i]));
			}
			LogLines log;
			EXPECT_FALSE(kernel.create());
			// Uniform 0 and storage 1 of set 0 are declared, so binding 2 is the first that
			// doesn't fit. The comparison is with the whole log, so a second message would fail it
			// too.
			EXPECT_EQ(log.text(), "VKKernel::create(): compute shader: texture binding 2 of set 0 is not declared\n");
			EXPECT_FALSE(kernel.isCreated());
			// A refused kernel leaves no pipeline layout behind.
			EXPECT_EQ(kernel.getLayoutSet().getPipelineLayout(), (VkPipelineLayout)VK_NULL_HANDLE);
		}
		// the same kernel with the texture in the image set creates
		VKKernel kernel(0);
		kernel.setUniforms(1).setStorages(1).setTextures(1);
		std::string fixed = body;
		// 11 is the length of "binding = 2". The search can only hit the texture, as the buffers
		// are at bindings 0 and 1.
		fixed.replace(fixed.find("binding = 2"), 11, "set = 1, binding = 0");
		ASSERT_TRUE(kernel.createShaderGLSL(fixed.c_str()));
		LogLines log;
		EXPECT_TRUE(kernel.create());
		EXPECT_EQ(log.text(), "");
	}

	TEST_F(VKKernelTest, BindingRange) {
		// Kept in 64 bits so that limit * 2 below doesn't overflow. The range is the size minus
		// the offset, capped at the limit: 1000 - 100 = 900, while limit + 16 at offset 16 gives
		// exactly the limit.
		VkDeviceSize limit = adapter->getLimits().maxStorageBufferRange;
		EXPECT_EQ(VKKernel::getBindingRange(0, 1000, 100), 900u);
		EXPECT_EQ(VKKernel::getBindingRange(0, limit, 0), limit);
		EXPECT_EQ(VKKernel::getBindingRange(0, limit * 2, 16), limit);
		EXPECT_EQ(VKKernel::getBindingRange(0, limit + 16, 16), limit);
	}

	// Each invocation stores the subgroup size it ran with, so the result shows what the driver
	// used and not only what the kernel reports.
	const char *subgroup_src =
		"#pragma subgroup_size(8)\n"
		"#pragma subgroup_size(4, 2)\n"
		"#extension GL_KHR_shader_subgroup_basic : require\n"
		"layout(local_size_x = 64) in;\n"
		"layout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\n"
		"void main() { result[gl_GlobalInvocationID.x] = gl_SubgroupSize; }\n";
	const NorvaneTestVK::SuiteKernel subgroup_entry("VKKernelTest.SubgroupSize", subgroup_src, [](VKKernel &kernel) { kernel.setStorages(1, BindFlagFixed); });

	TEST_F(VKKernelTest, SubgroupSize) {
		const VkPhysicalDeviceSubgroupSizeControlPropertiesEXT &properties = adapter->getSubgroupSizeControlPropertiesEXT();
		// The extension, its feature bit and the compute stage in requiredSubgroupSizeStages are
		// all needed before a compute pipeline may ask for a size.
		bool control = (adapter->hasSubgroupSizeControlEXT() && adapter->getSubgroupSizeControlFeaturesEXT().subgroupSizeControl && (properties.requiredSubgroupSizeStages & VK_SHADER_STAGE_COMPUTE_BIT));
		if(!control || properties.minSubgroupSize > 8 || properties.maxSubgroupSize < 8) GTEST_SKIP() << "no subgroup size 8";
		VKKernel kernel(0);
		kernel.setStorages(1, BindFlagFixed);
		// Deliberately differs from the 8 in the shader, so the check below can tell which of the
		// two was used.
		kernel.setSubgroupSize(16);
		ASSERT_TRUE(kernel.createShaderGLSL(subgroup_src));
		ASSERT_TRUE(kernel.create());
		// the shader's pragma decides; the two-argument one is ignored
		EXPECT_EQ(kernel.getSubgroupSize(), 8u);
		// 64 words of 4 bytes, one for each invocation of the single group dispatched.
		Buffer out(adapter, 256);
		run(kernel, { &out }, { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER }, 1);
		for(uint32_t i = 0; i < 64; i++) {
			ASSERT_EQ(out.words()[i], 8u) << i;
		}
	}

	// Returns -1 when the file can't be read, so a missing file fails the size checks and isn't
	// taken for an empty one.
	off_t fileSize(const std::string &name) {
		struct stat info = {};
		return (stat(name.c_str(), &info) == 0) ? info.st_size : -1;
	}

	// the cache key a kernel uses, and whether data under it loads
	String getKey(VKKernel &kernel, bool &loaded) {
		// The state is streamed before open(), the kernel first and its shader second. The key has
		// to come out as the one create() uses, since the test loads under it what create() has
		// saved.
		VKPipelineCache cache(0, "VKKernel");
		kernel.saveState(cache.getStream());
		kernel.getComputeShader()->saveState(cache.getStream());
		cache.open();
		loaded = cache.isLoaded();
		return cache.getKey();
	}

	const char *cache_src = "layout(local_size_x = 8, local_size_y = 8) in;\nlayout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\nvoid main() { result[gl_LocalInvocationIndex] = gl_LocalInvocationIndex; }\n";
	const NorvaneTestVK::SuiteKernel cache_entry("VKKernelTest.PipelineCache", cache_src, [](VKKernel &kernel) { kernel.setStorages(1, BindFlagFixed); });

	TEST_F(VKKernelTest, PipelineCache) {
		TempDirectory::Directory directory;
		std::string name = directory.path("shaders.cache");
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		// An ASSERT that fails in here leaves only the lambda, and the test goes on with a kernel
		// that has no shader.
		auto make = [&](VKKernel &kernel) {
			kernel.setStorages(1, BindFlagFixed);
			ASSERT_TRUE(kernel.createShaderGLSL(cache_src));
		};
		{
			VKKernel kernel(0);
			make(kernel);
			// Starts as true so that the check below proves getKey() has written false.
			bool loaded = true;
			String key = getKey(kernel, loaded);
			EXPECT_EQ(key.size(), 40u);
			EXPECT_FALSE(loaded);
			LogLines log;
			ASSERT_TRUE(kernel.create());
			EXPECT_EQ(log.text(), "");
			EXPECT_EQ(kernel.getGroupSizeX(), 8u);
			EXPECT_EQ(kernel.getGroupSizeY(), 8u);
			Blob data;
			ASSERT_TRUE(Shader::loadCache(key, data));
			EXPECT_TRUE(VKPipelineCache::check(data.getData(), data.getSize(), adapter->getProperties()));
			// the key holds the group size: a fresh kernel of the same code finds the data
			VKKernel fresh(0);
			make(fresh);
			EXPECT_EQ(getKey(fresh, loaded), key);
			EXPECT_TRUE(loaded);
		}
		// reopened: the second creation loads and writes nothing
		Shader::clearCache();
		// Taken between closing and reopening the cache; this is the size the second creation must
		// leave unchanged.
		off_t size = fileSize(name);
		ASSERT_GT(size, 32);
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		{
			VKKernel kernel(0);
			make(kernel);
			ASSERT_TRUE(kernel.create());
			EXPECT_EQ(fileSize(name), size);
		}

		// damaged entries are ignored and replaced by the driver's data
		struct Damage { const char *name; size_t size; size_t offset; };
		// A size other than 0 replaces the data with that many filler bytes, and an offset other
		// than Maxu32 flips one bit. In Vulkan's cache header the version is at byte 4 and the
		// UUID at byte 16, and the header is 32 bytes long, so 20 bytes cut it short.
		const Damage damages[] = {
			{ "garbage", 64, Maxu32 },
			{ "truncated header", 20, Maxu32 },
			{ "foreign uuid", 0, 16 },
			{ "header version", 0, 4 },
		};
		for(const Damage &damage : damages) {
			VKKernel kernel(0);
			make(kernel);
			bool loaded = false;
			String key = getKey(kernel, loaded);
			Blob good;
			// Each round starts from valid data, because the creation at the end of the round
			// before has replaced the damaged entry.
			ASSERT_TRUE(Shader::loadCache(key, good));
			std::vector<uint8_t> bad(good.getData(), good.getData() + good.getSize());
			if(damage.size) {
				bad.assign(damage.size, 0x5a);
				// Keeps the header length field of the good data, so the entry isn't turned down
				// for a wrong length field alone. The 20-byte entry then announces more header
				// than it has.
				if(damage.size >= 4) memcpy(bad.data(), good.getData(), 4);
			}
			if(damage.offset != Maxu32) bad[damage.offset] ^= 0x01;
			Blob stream(bad.data(), bad.size());
			ASSERT_TRUE(Shader::saveCache(key, stream)) << damage.name;
			// Called only to load again under the same key, which is why the returned key is
			// dropped.
			getKey(kernel, loaded);
			EXPECT_FALSE(loaded) << damage.name;
			LogLines log;
			ASSERT_TRUE(kernel.create()) << damage.name;
			EXPECT_EQ(log.text(), "") << damage.name;
			Blob again;
			ASSERT_TRUE(Shader::loadCache(key, again)) << damage.name;
			// create() has not only passed over the damaged entry but written usable data in its
			// place.
			EXPECT_TRUE(VKPipelineCache::check(again.getData(), again.getSize(), adapter->getProperties())) << damage.name;
		}
		Shader::clearCache();
	}

	const char *threads_src = "layout(local_size_x = 4) in;\nlayout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\nvoid main() { result[gl_LocalInvocationIndex] = 1u; }\n";
	const NorvaneTestVK::SuiteKernel threads_entry("VKKernelTest.Threads", threads_src, [](VKKernel &kernel) { kernel.setStorages(2, BindFlagFixed); });

	// kernels compiled and created on workers at once: one compiler per
	// thread, the adapter's layout cache under its lock
	TEST_F(VKKernelTest, Threads) {
		Async async;
		ASSERT_TRUE(async.initExact(8, 8 << 20));
		// The workers hold raw pointers, so each kernel is allocated on its own and must outlive
		// its task. Growth of this vector moves the owners and not the kernels.
		std::vector<std::unique_ptr<VKKernel>> kernels;
		for(uint32_t i = 0; i < 8; i++) {
			kernels.emplace_back(new VKKernel(0));
			// two declarations among the kernels
			kernels.back()->setStorages(1 + (i & 1), BindFlagFixed);
		}
		std::vector<Async::Task> tasks;
		for(uint32_t i = 0; i < 8; i++) {
			VKKernel *kernel = kernels[i].get();
			tasks.push_back(async.run(makeAsyncFunction([kernel]() {
				// The result of the two calls is what getBool(0) reads from the task below.
				// createShaderGLSL() comes first because create() needs the shader.
				return (kernel->createShaderGLSL(threads_src) && kernel->create());
			})));
		}
		// Nothing of the kernels may be read before this wait, as the workers are still changing
		// them.
		ASSERT_TRUE(async.wait(tasks.data(), (uint32_t)tasks.size()));
		for(uint32_t i = 0; i < 8; i++) {
			EXPECT_TRUE(tasks[i].getBool(0)) << i;
			EXPECT_TRUE(kernels[i]->isCreated()) << i;
			// Even kernels declare one storage and odd ones two, so each is compared with kernel 0
			// or 1: kernel 5 must have the layout of kernel 1. Equal handles mean that threads
			// racing for one description ended up sharing one layout.
			EXPECT_EQ(kernels[i]->getLayoutSet().getPipelineLayout(), kernels[i & 1]->getLayoutSet().getPipelineLayout()) << i;
		}
		EXPECT_NE(kernels[0]->getLayoutSet().getPipelineLayout(), kernels[1]->getLayoutSet().getPipelineLayout());
		EXPECT_TRUE(async.shutdown());
	}

} // namespace
