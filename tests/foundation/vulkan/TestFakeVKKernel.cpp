// Kernels on the scripted driver: which descriptor sets a declaration gets and
// the bindings the offsets are forced to, layouts shared by equal
// declarations and kept apart for colliding keys, the overlap and creation
// failures, the cache released with the adapter's last kernel, and the check
// of loaded pipeline-cache data.
#include <cstring>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKShader.h>

#include <TempDirectory.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	class FakeVKKernel : public NorvaneTest::FakeVK {
		protected:
			// Both counters only grow, even when layouts are destroyed, so a test that makes
			// several kernels compares against a value taken beforehand.
			uint32_t setLayouts() { return driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).created; }
			uint32_t pipelineLayouts() { return driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).created; }
	};

	// a header and LocalSize 4 2 1
	// an entry with LocalSize 4 2 1 and an empty body
	Array<uint32_t> getModule() {
		// Opcode 16 is SPIR-V's OpExecutionMode: entry point id 4, mode 17 for LocalSize, then the
		// three sizes. Scheme reads the 4 and the 2 back as the group size.
		return SpirvProbe::Module(8).entry(5).op(16, { 4, 17, 4, 2, 1 }).body().array();
	}

	void setShader(VKKernel &kernel) {
		// A failed ASSERT leaves this helper and not the calling test, which goes on to its own
		// check of create().
		ASSERT_TRUE(kernel.createShaderSPIRV(getModule()));
	}

	TEST_F(FakeVKKernel, Scheme) {
		ASSERT_NE(openAdapter(), nullptr);
		struct Case {
			const char *name;
			// The lambdas in the table capture nothing, which is what lets them convert to this
			// plain function pointer.
			void (*declare)(VKKernel &kernel);
			// set layouts made, the storage and surface offsets after create
			uint32_t sets;
			uint32_t storage_offset;
			uint32_t surface_offset;
		};
		// Uniforms share one set with storages, and textures share one with surfaces; in each the
		// second kind is moved to follow the first. Two uniforms push the storages to binding 2,
		// five textures push the surfaces to 5 whatever the array size, and with no uniforms the
		// requested storage offset 5 falls back to 0. The last row's 7 sets are samplers, images,
		// buffers, tracings, texels and one for each of the two tables.
		const Case cases[] = {
			{ "no resources", [](VKKernel &) {}, 0, 0, 0 },
			{ "storages only", [](VKKernel &k) { k.setStorages(2).setStorageOffset(5); }, 1, 0, 0 },
			{ "uniforms and storages", [](VKKernel &k) { k.setUniforms(2).setStorages(3); }, 1, 2, 0 },
			{ "texture arrays", [](VKKernel &k) { k.setTextures(5).setTextureArray(0, 4, true).setSurfaces(2); }, 1, 0, 5 },
			{ "every kind", [](VKKernel &k) { k.setSamplers(1).setTextures(1).setUniforms(1).setTracings(1).setTexels(2); k.addTable(TableTypeTexture, 16); k.addTable(TableTypeStorage, 8); }, 7, 0, 0 },
		};
		for(const Case &test : cases) {
			// Each row's kernel is the only one alive and takes the cached layouts with it, so the
			// next row starts from none and the difference is what that row made by itself.
			uint32_t sets = setLayouts(), pipelines = pipelineLayouts();
			VKKernel kernel(0);
			test.declare(kernel);
			setShader(kernel);
			LogLines log;
			ASSERT_TRUE(kernel.create()) << test.name;
			EXPECT_EQ(log.text(), "") << test.name;
			EXPECT_EQ(setLayouts() - sets, test.sets) << test.name;
			// A pipeline layout is made even for the row without resources, where it holds no
			// sets.
			EXPECT_EQ(pipelineLayouts() - pipelines, 1u) << test.name;
			EXPECT_EQ(kernel.getStorageOffset(), test.storage_offset) << test.name;
			EXPECT_EQ(kernel.getSurfaceOffset(), test.surface_offset) << test.name;
			EXPECT_EQ(kernel.getGroupSizeX(), 4u) << test.name;
			EXPECT_EQ(kernel.getGroupSizeY(), 2u) << test.name;
			// The buffer layout exists exactly when there is a uniform or a storage, and the image
			// layout exactly when there is a texture or a surface; a kind that is not declared
			// leaves a null handle.
			EXPECT_EQ(kernel.getLayoutSet().getBufferLayout() != VK_NULL_HANDLE, kernel.getNumUniforms() + kernel.getNumStorages() != 0) << test.name;
			EXPECT_EQ(kernel.getLayoutSet().getImageLayout() != VK_NULL_HANDLE, kernel.getNumTextures() + kernel.getNumSurfaces() != 0) << test.name;
			if(test.sets == 0) {
				EXPECT_EQ(kernel.getLayoutSet().getPipelineKey(), 0u);
			}
		}
		// the last kernel took the cache with it
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE).live(), 0u);
	}

	TEST_F(FakeVKKernel, SharedLayouts) {
		ASSERT_NE(openAdapter(), nullptr);
		// All three kernels live to the end of the test, so the cache is held throughout and the
		// counts can be compared as totals.
		VKKernel first(0), second(0), other(0);
		for(VKKernel *kernel : { &first, &second }) {
			kernel->setUniforms(1, BindFlagFixed).setStorages(2);
			setShader(*kernel);
			ASSERT_TRUE(kernel->create());
		}
		EXPECT_EQ(setLayouts(), 1u);
		EXPECT_EQ(pipelineLayouts(), 1u);
		EXPECT_EQ(first.getLayoutSet().getPipelineLayout(), second.getLayoutSet().getPipelineLayout());
		// a fixed uniform against a dynamic one: a layout of its own
		other.setUniforms(1).setStorages(2);
		setShader(other);
		ASSERT_TRUE(other.create());
		EXPECT_EQ(setLayouts(), 2u);
		EXPECT_NE(other.getLayoutSet().getBufferLayout(), first.getLayoutSet().getBufferLayout());
		// The bind flag is part of the key: the counts are the same as in the first two kernels
		// and only BindFlagFixed differs.
		EXPECT_NE(first.getLayoutSet().getBufferKey(), other.getLayoutSet().getBufferKey());
	}

	TEST_F(FakeVKKernel, CollidingKeys) {
		ASSERT_NE(openAdapter(), nullptr);
		// one texel at binding 131 and two at 0 hash alike: 1 * 131 + 131 = 2 * 131 + 0
		VKKernel first(0), second(0);
		first.setTexels(1).setTexelOffset(131);
		second.setTexels(2);
		// The keys follow from the declaration alone, before any shader or create(). They are
		// asserted first because without a real collision the checks below would pass without
		// testing anything.
		ASSERT_EQ(first.getLayoutSet().getTexelKey(), second.getLayoutSet().getTexelKey());
		ASSERT_EQ(first.getLayoutSet().getPipelineKey(), second.getLayoutSet().getPipelineKey());
		setShader(first);
		setShader(second);
		ASSERT_TRUE(first.create());
		ASSERT_TRUE(second.create());
		// Equal keys are not enough to share: the cache has to compare the bindings themselves.
		// Going by the key alone, the second kernel would get a layout with one texel at 131 in
		// place of two at 0 and 1.
		EXPECT_EQ(setLayouts(), 2u);
		EXPECT_EQ(pipelineLayouts(), 2u);
		EXPECT_NE(first.getLayoutSet().getTexelLayout(), second.getLayoutSet().getTexelLayout());
		EXPECT_NE(first.getLayoutSet().getPipelineLayout(), second.getLayoutSet().getPipelineLayout());
	}

	TEST_F(FakeVKKernel, Failures) {
		ASSERT_NE(openAdapter(), nullptr);
		{
			VKKernel kernel(0);
			LogLines log;
			EXPECT_FALSE(kernel.create());
			EXPECT_EQ(log.text(), "VKKernel::create(): compute shader is null\n");
		}
		struct Overlap { const char *name; void (*declare)(VKKernel &kernel); const char *error; };
		const Overlap overlaps[] = {
			// the surfaces are moved to binding 3, inside the textures at 2 to 4
			{ "textures", [](VKKernel &k) { k.setTextures(3).setTextureOffset(2).setSurfaces(1); }, "VKKernel::create(): texture and surface resources overlap\n" },
			{ "uniforms", [](VKKernel &k) { k.setUniforms(2).setUniformOffset(1).setStorages(1); }, "VKKernel::create(): uniform and storage resources overlap\n" },
		};
		// In the second row the uniforms sit at bindings 1 and 2, while the storage is moved to
		// the uniform count, 2, and so lands on the last of them.
		for(const Overlap &overlap : overlaps) {
			VKKernel kernel(0);
			overlap.declare(kernel);
			setShader(kernel);
			uint32_t made = setLayouts();
			LogLines log;
			EXPECT_FALSE(kernel.create()) << overlap.name;
			EXPECT_EQ(log.text(), overlap.error) << overlap.name;
			EXPECT_FALSE(kernel.isCreated());
			// refused before any layout, as pipelines and traversals are: nothing is made
			EXPECT_EQ(kernel.getLayoutSet().getPipelineLayout(), VK_NULL_HANDLE);
			EXPECT_EQ(setLayouts(), made) << overlap.name;
		}
		// a failed layout is not cached: the next create makes it
		VKKernel kernel(0);
		// One kernel goes through all three attempts below, so it also shows that a failed
		// create() leaves the declaration and the shader in place for the next.
		kernel.setStorages(1);
		setShader(kernel);
		uint32_t sets = setLayouts();
		driver.fail("vkCreateDescriptorSetLayout", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log;
			EXPECT_FALSE(kernel.create());
			// Searched for and not compared whole, because the log may hold the driver's own error
			// as well.
			EXPECT_NE(log.text().find("VKKernel::get_buffer_layout(): can't create buffer layout\nVKKernel::create(): buffer layout is null\n"), std::string::npos) << log.text();
		}
		// The created count takes in successful calls only, so the failed one leaves it unchanged.
		EXPECT_EQ(setLayouts(), sets);
		driver.fail("vkCreateComputePipelines", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log;
			EXPECT_FALSE(kernel.create());
			EXPECT_NE(log.text().find("VKKernel::create(): can't create pipeline state\n"), std::string::npos) << log.text();
			EXPECT_FALSE(kernel.isCreated());
		}
		// The second attempt got past the buffer layout and failed later, at the pipeline.
		EXPECT_EQ(setLayouts(), sets + 1);
		ASSERT_TRUE(kernel.create());
		EXPECT_TRUE(kernel.isCreated());
	}

	TEST_F(FakeVKKernel, ShortLocalSize) {
		ASSERT_NE(openAdapter(), nullptr);
		// a LocalSize cut to three words, then a whole one
		Array<uint32_t> module = SpirvProbe::Module(8).entry(5).op(16, { 4, 17 }).op(16, { 4, 17, 2, 3, 4 }).body().array();
		VKKernel kernel(0);
		ASSERT_TRUE(kernel.createShaderSPIRV(module));
		ASSERT_TRUE(kernel.create());
		// The sizes have to come from the second instruction. The first has the LocalSize mode but
		// no size words, so a reader that went by the mode alone would take the words of the
		// following instruction as sizes.
		EXPECT_EQ(kernel.getGroupSizeX(), 2u);
		EXPECT_EQ(kernel.getGroupSizeY(), 3u);
		EXPECT_EQ(kernel.getGroupSizeZ(), 4u);
	}

	TEST_F(FakeVKKernel, SubgroupPragma) {
		ASSERT_NE(openAdapter(), nullptr);
		struct Case { const char *pragma; uint32_t size; const char *warning; };
		const Case cases[] = {
			{ "#pragma subgroup_size(16)\n#pragma subgroup_size(32)\n", 32, "" },
			{ "#pragma subgroup_size(8, 2)\n#pragma other(4)\n", 0, "" },
			{ "#define WIDTH 8u\n#pragma subgroup_size(WIDTH)\n", 8, "" },
			{ "#pragma subgroup_size(1000)\n", 0, "VKKernel::create(): unsupported subgroup size \"1000\"\n" },
			{ "#pragma subgroup_size(x8)\n", 0, "VKKernel::create(): unsupported subgroup size \"x8\"\n" },
		};
		for(const Case &test : cases) {
			VKKernel kernel(0);
			ASSERT_TRUE(kernel.createShaderGLSL((std::string(test.pragma) + "layout(local_size_x = 1) in;\nvoid main() {}\n").c_str())) << test.pragma;
			// A value set by hand must not survive create(): the rows that expect 0 would read 4
			// if it did.
			kernel.setSubgroupSize(4);
			LogLines log(Log::Warning);
			ASSERT_TRUE(kernel.create()) << test.pragma;
			EXPECT_EQ(log.text(), test.warning) << test.pragma;
			EXPECT_EQ(kernel.getSubgroupSize(), test.size) << test.pragma;
			kernel.clear();
			EXPECT_EQ(kernel.getSubgroupSize(), 0u);
		}
	}

	TEST_F(FakeVKKernel, PipelineCacheFailures) {
		ASSERT_NE(openAdapter(), nullptr);
		TempDirectory::Directory directory;
		// The cache path is set on Shader itself and not on the kernel, so it is shared state;
		// clearCache() at the end keeps it from reaching later tests.
		ASSERT_TRUE(Shader::setCache(directory.path("shaders.cache").c_str()));
		VKKernel kernel(0);
		setShader(kernel);
		// no driver cache: the pipeline is made without one
		driver.fail("vkCreatePipelineCache", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log(Log::Warning);
			// A missing driver cache costs a warning and nothing more: create() still returns
			// true.
			ASSERT_TRUE(kernel.create());
			EXPECT_NE(log.text().find("VKKernel::create(): can't create pipeline cache\n"), std::string::npos) << log.text();
		}
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_CACHE).created, 0u);
		// the cache goes with a failed pipeline too
		driver.fail("vkCreateComputePipelines", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log;
			EXPECT_FALSE(kernel.create());
		}
		// The one cache object made so far belongs to the attempt whose pipeline failed, and it is
		// already destroyed.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_CACHE).created, 1u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_CACHE).live(), 0u);
		ASSERT_TRUE(kernel.create());
		// After a success none is left either: the driver's cache object lives only as long as
		// create() needs it, not as long as the kernel.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_CACHE).live(), 0u);
		Shader::clearCache();
	}

	TEST_F(FakeVKKernel, AdoptedLayout) {
		ASSERT_NE(openAdapter(), nullptr);
		// Zeroed apart from its type, so the layout has no sets and no push constants, which fits
		// a kernel that declares no resources.
		VkPipelineLayoutCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
		VkPipelineLayout layout = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreatePipelineLayout(VK::getDevice(0), &info, nullptr, &layout), VK_SUCCESS);
		{
			VKKernel kernel(0, layout);
			setShader(kernel);
			ASSERT_TRUE(kernel.create());
			EXPECT_EQ(kernel.getLayoutSet().getPipelineLayout(), layout);
		}
		// The one layout counted is the test's own: a kernel given a layout makes none.
		EXPECT_EQ(pipelineLayouts(), 1u);
		// The kernel is gone by now and the layout still lives: ownership stays with whoever
		// created it, so the test destroys it below.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_PIPELINE_LAYOUT).live(), 1u);
		vkDestroyPipelineLayout(VK::getDevice(0), layout, nullptr);
	}

	// a header the adapter record accepts, then one fault at a time
	TEST(VKPipelineCache, Check) {
		VkPhysicalDeviceProperties properties = {};
		properties.vendorID = 0x10005;
		properties.deviceID = 0x1234;
		// The bytes run 1, 8, 15 up to 106, so none is zero and the two faults that write a zero
		// word into the UUID are sure to change it.
		for(uint32_t i = 0; i < VK_UUID_SIZE; i++) properties.pipelineCacheUUID[i] = (uint8_t)(i * 7 + 1);
		// Builds 32 bytes of header, four words and then the 16-byte UUID, followed by zeros. The
		// size must be at least 32, or the copies would run past the buffer.
		auto header = [&](uint32_t size) {
			std::vector<uint8_t> data(size, 0);
			const uint32_t words[4] = { 32, 1, properties.vendorID, properties.deviceID };
			memcpy(data.data(), words, 16);
			memcpy(data.data() + 16, properties.pipelineCacheUUID, VK_UUID_SIZE);
			return data;
		};
		std::vector<uint8_t> good = header(48);
		EXPECT_TRUE(VKPipelineCache::check(good.data(), good.size(), properties));
		// The header with no data behind it is the smallest input accepted; one byte less is
		// refused.
		EXPECT_TRUE(VKPipelineCache::check(good.data(), 32, properties));
		EXPECT_FALSE(VKPipelineCache::check(good.data(), 31, properties));
		EXPECT_FALSE(VKPipelineCache::check(nullptr, 48, properties));
		struct Fault { const char *name; size_t offset; uint32_t value; };
		// The two header sizes sit just outside what is allowed for 48 bytes of data: 31 is one
		// below the header itself and 49 one past the end.
		const Fault faults[] = {
			{ "header size below 32", 0, 31 },
			{ "header size past the data", 0, 49 },
			{ "header version", 4, 2 },
			{ "vendor", 8, 0x10de },
			{ "device", 12, 0x1235 },
			{ "uuid first word", 16, 0 },
			{ "uuid last word", 28, 0 },
		};
		for(const Fault &fault : faults) {
			// Each fault starts from a fresh header, so one changed word is the only reason for
			// the refusal. The highest offset, 28, ends exactly at byte 32.
			std::vector<uint8_t> data = header(48);
			memcpy(data.data() + fault.offset, &fault.value, 4);
			EXPECT_FALSE(VKPipelineCache::check(data.data(), data.size(), properties)) << fault.name;
		}
	}

} // namespace
