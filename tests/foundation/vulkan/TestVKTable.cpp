// Buffer and texture tables on the backported lavapipe (the older one has no
// descriptor indexing): 1000 buffers and 256 textures, some slots empty,
// read by a compute shader through the table sets; owned entries go when
// their slot is overwritten; sparse textures commit tiles and mip tails.
#include <algorithm>
#include <cstring>
#include <string>
#include <functional>
#include <vector>

#include <foundation/PelkCapacities.h>
#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKTexture.h>

#include <NorvaneTestLog.h>

#include "../../spirv/SpirvGlslang.h"
#include "../../platform/vulkan/VKTestContext.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::VKTest;

	// Holds the Vulkan objects that a table test needs around its table. createPipeline() has to
	// succeed before dispatch() is called, as it fills the handles and sets that dispatch() binds;
	// TearDown() destroys whatever was made, also after a failure halfway. The fields hold one
	// pipeline, so a test calls createPipeline() once.
	class VKTableTest : public VKTest {
		protected:
			void SetUp() override {
				VKTest::SetUp();
				// A skip or a fatal failure in the base only returns from the base's SetUp(), so
				// it has to be looked for here before the adapter is used.
				if(IsSkipped() || HasFatalFailure()) return;
				const VkPhysicalDeviceDescriptorIndexingFeatures &features = adapter->getDescriptorIndexingFeatures();
				// Partially bound lets slots stay empty, update-after-bind lets the tables'
				// storage buffers and sampled images change after binding, and
				// runtimeDescriptorArray is what the unsized arrays in the shaders need.
				if(!features.descriptorBindingPartiallyBound || !features.descriptorBindingVariableDescriptorCount || !features.descriptorBindingStorageBufferUpdateAfterBind ||
					!features.descriptorBindingSampledImageUpdateAfterBind || !features.runtimeDescriptorArray) GTEST_SKIP() << "no descriptor indexing";
			}
			void TearDown() override {
				// googletest calls TearDown() after a skipped or failed SetUp() too, so the
				// adapter can be null here.
				VkDevice device = (adapter) ? adapter->getDevice() : VK_NULL_HANDLE;
				if(device) {
					if(pipeline) vkDestroyPipeline(device, pipeline, nullptr);
					if(pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
					if(module) vkDestroyShaderModule(device, module, nullptr);
					// A layout that failed to create is in the list as a null handle, which
					// Vulkan's destroy calls ignore. The sampler goes after the layouts, because
					// one of them can hold it as an immutable sampler.
					for(VkDescriptorSetLayout layout : layouts) vkDestroyDescriptorSetLayout(device, layout, nullptr);
					// Destroying the pool frees the sets allocated from it, so they are not freed
					// one by one.
					if(pool) vkDestroyDescriptorPool(device, pool, nullptr);
					if(sampler) vkDestroySampler(device, sampler, nullptr);
				}
				VKTest::TearDown();
			}

			VkDescriptorSetLayout createLayout(VkDescriptorType type) {
				// The sampler is built into its layout as an immutable one, so no descriptor write
				// is needed for that set, but the sampler has to exist before this is called with
				// the sampler type.
				VkDescriptorSetLayoutBinding binding = { 0, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, (type == VK_DESCRIPTOR_TYPE_SAMPLER) ? &sampler : nullptr };
				VkDescriptorSetLayoutCreateInfo info = {};
				info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
				info.bindingCount = 1;
				info.pBindings = &binding;
				VkDescriptorSetLayout ret = VK_NULL_HANDLE;
				EXPECT_EQ(vkCreateDescriptorSetLayout(adapter->getDevice(), &info, nullptr, &ret), VK_SUCCESS);
				layouts.push_back(ret);
				return ret;
			}

			// a compute pipeline over the table's set 0, the output buffer's set 1 and, for textures, a sampler's set 2
			bool createPipeline(const std::string &source, VkDescriptorSetLayout table_layout, bool textures) {
				std::string error;
				// SPIR-V 1.0 for the Vulkan 1.1 device
#if NORVANE_TEST_SPIRV_GLSLANG
				std::vector<uint32_t> words = SpirvGlslang::compile(ShaderType::TypeCompute, source, &error, true);
#else
				(void)source;
				std::vector<uint32_t> words;
				error = "glslang is not in this build";
#endif
				// No words means a compile error or a build without glslang; both fail the test
				// with the text in error instead of skipping it.
				if(words.empty()) {
					ADD_FAILURE() << error;
					return false;
				}
				// Each handle from here on goes straight into a field, so an early return needs no
				// cleanup of its own: TearDown() finds what was made.
				VkDevice device = adapter->getDevice();
				VkShaderModuleCreateInfo module_info = {};
				module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
				module_info.codeSize = words.size() * 4;
				module_info.pCode = words.data();
				if(vkCreateShaderModule(device, &module_info, nullptr, &module) != VK_SUCCESS) return false;
				if(textures) {
					// A zeroed structure gives nearest filtering. The shader needs the sampler
					// only to form a usampler2D for texelFetch, which does not filter.
					VkSamplerCreateInfo sampler_info = {};
					sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
					if(vkCreateSampler(device, &sampler_info, nullptr, &sampler) != VK_SUCCESS) return false;
				}
				// The place in this array is the set number in the shader. Without textures the
				// third entry stays null and setLayoutCount is 2, so it isn't read.
				VkDescriptorSetLayout set_layouts[3] = { table_layout, createLayout(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER), VK_NULL_HANDLE };
				if(textures) set_layouts[2] = createLayout(VK_DESCRIPTOR_TYPE_SAMPLER);
				// Four bytes for the one uint count of the shaders' push constant block.
				VkPushConstantRange range = { VK_SHADER_STAGE_COMPUTE_BIT, 0, 4 };
				VkPipelineLayoutCreateInfo layout_info = {};
				layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
				layout_info.setLayoutCount = (textures) ? 3 : 2;
				layout_info.pSetLayouts = set_layouts;
				layout_info.pushConstantRangeCount = 1;
				layout_info.pPushConstantRanges = &range;
				if(vkCreatePipelineLayout(device, &layout_info, nullptr, &pipeline_layout) != VK_SUCCESS) return false;
				VkComputePipelineCreateInfo pipeline_info = {};
				pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
				pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
				pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
				pipeline_info.stage.module = module;
				pipeline_info.stage.pName = "main";
				pipeline_info.layout = pipeline_layout;
				if(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline) != VK_SUCCESS) return false;
				// Room for the output set and the sampler set; the table brings its own set. The
				// sampler descriptor is simply left over when there are no textures.
				VkDescriptorPoolSize sizes[2] = { { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1 }, { VK_DESCRIPTOR_TYPE_SAMPLER, 1 } };
				VkDescriptorPoolCreateInfo pool_info = {};
				pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
				pool_info.maxSets = 2;
				pool_info.poolSizeCount = 2;
				pool_info.pPoolSizes = sizes;
				if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
				VkDescriptorSetAllocateInfo set_info = {};
				set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
				set_info.descriptorPool = pool;
				set_info.descriptorSetCount = (textures) ? 2 : 1;
				// Skips the table's layout, so sets[0] is shader set 1 (the output) and sets[1] is
				// shader set 2 (the sampler). Without textures only sets[0] is allocated.
				set_info.pSetLayouts = set_layouts + 1;
				return (vkAllocateDescriptorSets(device, &set_info, sets) == VK_SUCCESS);
			}

			// one invocation per slot writes what it read into the output buffer
			void dispatch(VkDescriptorSet table_set, VKBuffer &output, uint32_t count, uint32_t group = 64) {
				// The output set is rewritten on each call and its layout has no update-after-bind
				// flag, so no earlier dispatch may still be using it. The buffer test reads its
				// output back and finishes the context before it dispatches again.
				VkDescriptorBufferInfo buffer_info = { output.getBuffer(), 0, VK_WHOLE_SIZE };
				VkWriteDescriptorSet write = {};
				write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
				write.dstSet = sets[0];
				write.descriptorCount = 1;
				write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
				write.pBufferInfo = &buffer_info;
				vkUpdateDescriptorSets(adapter->getDevice(), 1, &write, 0, nullptr);
				output.setBufferAccess(context, VK_ACCESS_SHADER_WRITE_BIT, true);
				VkCommandBuffer command = context->getCommand();
				VkDescriptorSet bound[3] = { table_set, sets[0], sets[1] };
				adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
				// A sampler exists only if createPipeline() ran with textures, so it also tells
				// whether the pipeline layout has two sets or three. With two, the null sets[1] is
				// not read.
				adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, (sampler) ? 3 : 2, bound, 0, nullptr);
				adapter->vkCmdPushConstants(command, pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, 4, &count);
				// Rounds up to whole groups, and group has to equal the shader's local_size_x. For
				// 1000 slots in groups of 64 this is 1063 / 64 = 16 groups, or 1024 invocations;
				// the last 24 return at the shader's test against count.
				adapter->vkCmdDispatch(command, (count + group - 1) / group, 1, 1);
			}

			VkShaderModule module = VK_NULL_HANDLE;
			VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
			VkPipeline pipeline = VK_NULL_HANDLE;
			VkDescriptorPool pool = VK_NULL_HANDLE;
			VkDescriptorSet sets[2] = {};
			VkSampler sampler = VK_NULL_HANDLE;
			std::vector<VkDescriptorSetLayout> layouts;
	};

	// The shaders write the same number for a slot they must not read. It can't be mistaken for a
	// stored value: those end at 999 * 3 + 1 = 2998 for buffers and 255 * 5 + 2 = 1277 for
	// textures.
	constexpr uint32_t Empty = 0xdeadbeef;

	TEST_F(VKTableTest, BuffersReadThroughTheTable) {
		const uint32_t size = 1000;
		VKBufferTable table(0);
		ASSERT_TRUE(table.create(size));
		EXPECT_NE(table.getDescriptorLayout(), VK_NULL_HANDLE);
		std::vector<Buffer*> buffers(size, nullptr);
		for(uint32_t i = 0; i < size; i++) {
			// a few slots stay empty: the binding is partially bound
			if(i % 97 == 13) continue;
			VKBuffer *buffer = new VKBuffer(0);
			uint32_t value = i * 3 + 1;
			ASSERT_TRUE(buffer->create(context, Buffer::FlagStorage, &value, 4));
			buffers[i] = buffer;
		}
		// The last argument gives the buffers to the table, so the test never deletes them itself.
		ASSERT_TRUE(table.set(context, 0, buffers.data(), size, true));
		// Slots 13, 110, 207 and so on up to 983 are empty, 11 in all, which leaves 989 buffers of
		// 4 bytes: 3956.
		EXPECT_EQ(table.getMemory(), 4u * (size - 11));
		// A partially bound slot may be empty only as long as no invocation reads it, so the
		// shader leaves out the same slots as the loop above. The index differs within a group,
		// hence nonuniformEXT.
		ASSERT_TRUE(createPipeline("#version 450\n#extension GL_EXT_nonuniform_qualifier : require\nlayout(local_size_x = 64) in;\n"
			"layout(set = 0, binding = 0) buffer Value { uint value; } values[];\n"
			"layout(set = 1, binding = 0) buffer Output { uint result[]; };\n"
			"layout(push_constant) uniform Count { uint count; };\n"
			"void main() { uint i = gl_GlobalInvocationID.x; if(i >= count) return; result[i] = (i % 97u == 13u) ? 0xdeadbeefu : values[nonuniformEXT(i)].value; }\n",
			table.getDescriptorLayout(), false));
		VKBuffer output(0);
		ASSERT_TRUE(output.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 4 * size));
		dispatch(table.getDescriptorSet(), output, size);
		std::vector<uint32_t> result(size);
		ASSERT_TRUE(output.get(context, 0, result.data(), 4 * size));
		for(uint32_t i = 0; i < size; i++) ASSERT_EQ(result[i], (i % 97 == 13) ? Empty : i * 3 + 1) << i;

		// an owned buffer goes when its slot takes another; a null entry empties
		// the slot and leaves the other slots readable
		struct Tracked : public VKBuffer {
			// The destructor writes through this pointer, so the flag has to be alive when the
			// table drops the buffer. The clear() at the end of the test sees to that while both
			// flags are in scope.
			explicit Tracked(bool *gone) : VKBuffer(0), gone(gone) {}
			~Tracked() override { *gone = true; }
			bool *gone;
		};
		bool first_gone = false, second_gone = false;
		Tracked *first = new Tracked(&first_gone);
		uint32_t value = 55;
		ASSERT_TRUE(first->create(context, Buffer::FlagStorage, &value, 4));
		ASSERT_TRUE(table.set(context, 1, first, true));
		// Vulkan forbids destroying a buffer that pending work still uses, and the next set() on
		// slot 1 destroys this one.
		ASSERT_TRUE(context->finish(true, false));
		Tracked *replacement = new Tracked(&second_gone);
		value = 77;
		ASSERT_TRUE(replacement->create(context, Buffer::FlagStorage, &value, 4));
		ASSERT_TRUE(table.set(context, 1, replacement, true));
		EXPECT_TRUE(first_gone);
		EXPECT_FALSE(second_gone);
		ASSERT_TRUE(table.set(context, 2, nullptr, false));
		EXPECT_EQ(table.get(2), nullptr);
		// The count has to stay at 2: the shader leaves out only the slots with i % 97 == 13, so a
		// larger count would read slot 2, which was just emptied. Slot 0 still has its first
		// value, 0 * 3 + 1 = 1.
		dispatch(table.getDescriptorSet(), output, 2);
		ASSERT_TRUE(output.get(context, 0, result.data(), 8));
		EXPECT_EQ(result[0], 1u);
		EXPECT_EQ(result[1], 77u);
		LogLines log;
		// Index 1000 is one past the last slot, and the run of two from slot 999 below starts
		// inside the table but ends outside. Both are refused whole, and slot 1 keeps its buffer,
		// as second_gone shows only after clear().
		EXPECT_FALSE(table.set(context, size, replacement, false));
		EXPECT_EQ(log.lines.back(), "VKBufferTable::set(): can't set buffer\n");
		Buffer *run[2] = { replacement, replacement };
		EXPECT_FALSE(table.set(context, size - 1, run, 2, false));
		EXPECT_EQ(log.lines.back(), "VKBufferTable::set(): can't set buffers\n");
		ASSERT_TRUE(context->finish(true, false));
		table.clear(context);
		EXPECT_TRUE(second_gone);
	}

	// a size above the adapter's limit is refused before a slot or a descriptor is made
	TEST_F(VKTableTest, SizeAboveTheLimit) {
		uint32_t buffers = VK::getTableLimit(adapter, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
		uint32_t textures = VK::getTableLimit(adapter, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
		// the driver's update-after-bind limits, within the slots a table has at most
		const VkPhysicalDeviceDescriptorIndexingProperties &indexing = adapter->getDescriptorIndexingProperties();
		EXPECT_EQ(buffers, std::min(indexing.maxPerStageDescriptorUpdateAfterBindStorageBuffers, indexing.maxDescriptorSetUpdateAfterBindStorageBuffers));
		EXPECT_EQ(textures, std::min(indexing.maxPerStageDescriptorUpdateAfterBindSampledImages, indexing.maxDescriptorSetUpdateAfterBindSampledImages));
		// From here on these are the limits that create() goes by and names in its message: the
		// smaller of the driver's limit and MaxTableSize.
		buffers = std::min(buffers, (uint32_t)MaxTableSize);
		textures = std::min(textures, (uint32_t)MaxTableSize);
		// The sizes that the two read tests create their tables with.
		ASSERT_GE(buffers, 1000u);
		ASSERT_GE(textures, 256u);
		// The first size past the limit, and the largest uint32_t, where any arithmetic on the
		// size could wrap around to a small number.
		for(uint32_t size : { buffers + 1, 0xffffffffu }) {
			LogLines log;
			VKBufferTable buffer_table(0);
			EXPECT_FALSE(buffer_table.create(size));
			EXPECT_FALSE(buffer_table.isCreated());
			EXPECT_EQ(log.text(), "VKBufferTable::create(): table size " + std::to_string(size) + " is above the limit " + std::to_string(buffers) + "\n");
			log.lines.clear();
			VKTextureTable texture_table(0);
			// The texture limit can differ from the buffer limit, so the size just past it is
			// worked out from its own limit.
			uint32_t texture_size = (size == 0xffffffffu) ? size : textures + 1;
			EXPECT_FALSE(texture_table.create(Texture::Type2D, texture_size));
			EXPECT_EQ(log.text(), "VKTextureTable::create(): table size " + std::to_string(texture_size) + " is above the limit " + std::to_string(textures) + "\n");
		}
	}

	TEST_F(VKTableTest, TexturesReadThroughTheTable) {
		const uint32_t size = 256;
		VKTextureTable table(0);
		ASSERT_TRUE(table.create(Texture::Type2D, size));
		std::vector<Texture*> textures(size, nullptr);
		for(uint32_t i = 0; i < size; i++) {
			// Leaves out slots 5, 22, 39 and so on up to 243: 15 of the 256.
			if(i % 17 == 5) continue;
			// One texel of an unsigned 32-bit format, so the shader gets the integer back exactly,
			// with no conversion.
			Image image(Image::Type2D, FormatRu32, Size(1, 1, 1));
			uint32_t value = i * 5 + 2;
			memcpy(image.getData(), &value, 4);
			VKTexture *texture = new VKTexture(0);
			ASSERT_TRUE(texture->create(context, image, Texture::FlagNone));
			textures[i] = texture;
		}
		ASSERT_TRUE(table.set(context, 0, textures.data(), size, true));
		for(uint32_t i = 0; i < size; i++) {
			if(textures[i]) {
				// dispatch() changes no image layouts, so the textures have to be in the layout
				// for sampling by the time set() returns.
				EXPECT_EQ(static_cast<VKTexture*>(textures[i])->getTextureLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
			}
		}
		// one invocation per group: the driver takes an image index uniform in a subgroup
		ASSERT_TRUE(createPipeline("#version 450\n#extension GL_EXT_nonuniform_qualifier : require\nlayout(local_size_x = 1) in;\n"
			"layout(set = 0, binding = 0) uniform utexture2D textures[];\n"
			"layout(set = 1, binding = 0) buffer Output { uint result[]; };\n"
			"layout(set = 2, binding = 0) uniform sampler point;\n"
			"layout(push_constant) uniform Count { uint count; };\n"
			"void main() { uint i = gl_GlobalInvocationID.x; if(i >= count) return;\n"
			"result[i] = (i % 17u == 5u) ? 0xdeadbeefu : texelFetch(usampler2D(textures[nonuniformEXT(i)], point), ivec2(0), 0).x; }\n",
			table.getDescriptorLayout(), true));
		VKBuffer output(0);
		ASSERT_TRUE(output.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 4 * size));
		// The group size of 1 matches this shader's local_size_x. The default of 64 would start
		// only (256 + 63) / 64 = 4 invocations and leave 252 results unwritten.
		dispatch(table.getDescriptorSet(), output, size, 1);
		std::vector<uint32_t> result(size);
		ASSERT_TRUE(output.get(context, 0, result.data(), 4 * size));
		for(uint32_t i = 0; i < size; i++) ASSERT_EQ(result[i], (i % 17 == 5) ? Empty : i * 5 + 2) << i;
		ASSERT_TRUE(context->finish(true, false));
		table.clear(context);
	}

	TEST_F(VKTableTest, SparseTexture) {
		const VkPhysicalDeviceFeatures &features = adapter->getFeatures();
		if(!features.sparseBinding || !features.sparseResidencyImage2D) GTEST_SKIP() << "no sparse images";
		VKTexture texture(0);
		ASSERT_TRUE(texture.create(Texture::Type2D, FormatRGBAu8n, Size(256, 256, 1), 1, (Texture::Flags)(Texture::FlagSparse | Texture::FlagMipmaps | Texture::FlagSource)));
		ASSERT_GT(texture.getTileWidth(), 0u);
		ASSERT_GT(texture.getTileMipmaps(), 0u);
		// The width is used as the height too, so tiles are taken to be square, as Vulkan's
		// standard 2D block for 32-bit texels is, at 128 x 128.
		uint32_t tile = texture.getTileWidth();
		EXPECT_EQ(texture.getNumTiles() > 0, true);
		EXPECT_EQ(texture.isTileCommitted(0), false);
		// one slice, three regions of level 0
		const Region regions[3] = { Region(0, 0, tile, tile), Region(tile, 0, tile, tile), Region(0, tile, tile, tile) };
		Slice level0(0, 1, 0, 1, 0, 1);
		ASSERT_TRUE(texture.bind(context, regions, 3, &level0, 1, true));
		// Tiles across level 0, rounded up; tiles are numbered row by row. With tiles of 128 this
		// is 2, so the three regions are tiles 0, 1 and 2, and tile 3, at row + 1, is the one left
		// uncommitted.
		uint32_t row = (256 + tile - 1) / tile;
		EXPECT_TRUE(texture.isTileCommitted(0));
		EXPECT_TRUE(texture.isTileCommitted(1));
		EXPECT_TRUE(texture.isTileCommitted(row));
		EXPECT_FALSE(texture.isTileCommitted(row + 1));
		// no change: still true
		ASSERT_TRUE(texture.bind(context, regions, 3, &level0, 1, true));
		// the tail with the last levels
		Slice tail(0, 1, 0, 1, texture.getTileMipmaps(), texture.getMipmaps() - texture.getTileMipmaps());
		Region whole(1, 1, 1);
		if(tail.mipmaps) {
			ASSERT_TRUE(texture.bind(context, &whole, 1, &tail, 1, true));
			EXPECT_TRUE(texture.isTailCommitted(0));
		}
		// committed tiles read back what was written
		Image image(Image::Type2D, FormatRGBAu8n, Size(tile, tile, 1));
		for(size_t i = 0; i < image.getDataSize(); i++) image.getData()[i] = (uint8_t)(i * 7 + 3);
		// Writes into the second region, tile 1, which is committed by now.
		ASSERT_TRUE(texture.set(context, Origin(tile, 0), Slice(), image, Slice()));
		Image back(Image::Type2D, FormatRGBAu8n, Size(256, 256, 1));
		ASSERT_TRUE(texture.get(context, Slice(), back, Slice()));
		// Only the committed tile is compared, since what a read of the others returns depends on
		// the device. The rows differ in length: with tiles of 128, row 1 starts at byte (256 +
		// 128) * 4 = 1536 in the level and at byte 512 in the tile.
		for(uint32_t y = 0; y < tile; y++) ASSERT_EQ(memcmp(back.getData() + (y * 256 + tile) * 4, image.getData() + y * tile * 4, tile * 4), 0) << y;
		// A count of 1 takes just the first region, so this releases tile 0 alone.
		ASSERT_TRUE(texture.bind(context, regions, 1, &level0, 1, false));
		EXPECT_FALSE(texture.isTileCommitted(0));
		ASSERT_TRUE(context->finish(true, false));
		texture.clear(context);
	}

} // namespace
