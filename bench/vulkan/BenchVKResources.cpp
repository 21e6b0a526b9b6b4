// Vulkan buffers and textures on lavapipe against plain Vulkan calls doing
// the same on the same context: buffer uploads and read-backs against a
// mapped staging buffer with vkCmdCopyBuffer, a texture upload against
// vkCmdCopyBufferToImage, blitted mipmaps against a vkCmdBlitImage chain and
// a buffer table update against one descriptor write per buffer. Each side
// submits and waits once per iteration.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <platform/vulkan/PelkVKOffscreen.h>

#include "BenchRatio.h"

#include "BenchVKOffscreen.h"

namespace {

	using namespace Pelk;

	// Runs benchmarks in pairs, one through the library's resource classes and one with
	// hand-recorded commands, and registers each pair by name so that their times can be set
	// against each other. Both sides draw on one lazily made offscreen, so they share its adapter
	// and context and must leave that context idle for the next run. A benchmark makes its
	// resources before the state loop, which keeps creation out of the timing, and reports failure
	// through SkipWithError. The raw sides still borrow the library's textures and table where
	// only the recorded work is to differ. Sizes and arguments have to stay equal within a pair
	// for the ratio to mean something.
	constexpr size_t MiB = 0x100000;

	VKOffscreen *get_resource_offscreen() {
		// Kept for the life of the process and not deleted here. A failed creation leaves the
		// pointer null, so the next benchmark to ask tries again, and callers must test the
		// result.
		static VKOffscreen *offscreen = nullptr;
		if(offscreen == nullptr) offscreen = BenchVK::createOffscreen();
		return offscreen;
	}

	// a plain host-visible buffer with its memory, mapped
	struct RawBuffer {
		// Failure is reported through the members: an early return leaves the later handles null.
		// Callers therefore test data for a mapped buffer, and memory for a device-local one,
		// whose data stays null even on success.
		RawBuffer(VKAdapter *adapter, VkBufferUsageFlags usage, VkMemoryPropertyFlags flags, size_t size) : device(adapter->getDevice()) {
			VkBufferCreateInfo info = {};
			info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
			info.size = size;
			info.usage = usage;
			if(vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS) return;
			VkMemoryRequirements requirements;
			vkGetBufferMemoryRequirements(device, buffer, &requirements);
			VkMemoryAllocateInfo allocate = {};
			allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
			// The required size can be larger than the requested one because of alignment, so the
			// allocation uses the former.
			allocate.allocationSize = requirements.size;
			allocate.memoryTypeIndex = adapter->getMemoryIndex(requirements.memoryTypeBits, flags, Maxu32);
			if(vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS) return;
			vkBindBufferMemory(device, buffer, memory, 0);
			if(flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &data);
		}
		~RawBuffer() {
			// The buffer goes before the memory it is bound to, and freeing the memory also ends
			// the mapping. The GPU must be done with both by then, which the wait in each
			// iteration provides.
			if(buffer) vkDestroyBuffer(device, buffer, nullptr);
			if(memory) vkFreeMemory(device, memory, nullptr);
		}
		VkDevice device;
		VkBuffer buffer = VK_NULL_HANDLE;
		VkDeviceMemory memory = VK_NULL_HANDLE;
		void *data = nullptr;
	};

	void BM_VKBufferSet(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		// The argument counts mebibytes: 16 gives 16 * 1048576 = 16777216 bytes. The cast comes
		// first so that the product is formed in size_t.
		size_t size = (size_t)state.range(0) * MiB;
		std::vector<uint8_t> data(size, 7);
		VKBuffer buffer(0);
		if(!buffer.create(Buffer::FlagStorage, size)) return state.SkipWithError("can't create buffer");
		for(auto _ : state) {
			// The finish belongs to the timed work: without it the loop would measure queuing
			// uploads, not completing them, and work would pile up across iterations.
			if(!buffer.set(context, 0, data.data(), size) || !context->finish(true, false)) return state.SkipWithError("set failed");
		}
		state.SetBytesProcessed(state.iterations() * size);
		// The release takes the context, so one more finish follows it, outside the timing, before
		// the buffer leaves scope and another benchmark takes over the context.
		buffer.clear(context);
		context->finish(true, false);
	}
	// The raw counterpart needs the same arguments, since the library puts them into the run's
	// name, as in BM_VKBufferSet/16.
	BENCHMARK(BM_VKBufferSet)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

	void BM_RawBufferSet(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		size_t size = (size_t)state.range(0) * MiB;
		std::vector<uint8_t> data(size, 7);
		// Coherent memory lets the memcpy below go without an explicit flush.
		RawBuffer staging(adapter, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, size);
		RawBuffer dest(adapter, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, size);
		if(staging.data == nullptr || dest.memory == VK_NULL_HANDLE) return state.SkipWithError("can't create buffers");
		for(auto _ : state) {
			// The copy into staging is timed on purpose, because the other side also starts from
			// ordinary memory. The queue submit makes these host writes visible to the device, so
			// no barrier precedes the transfer.
			memcpy(staging.data, data.data(), size);
			VkBufferCopy region = { 0, 0, size };
			adapter->vkCmdCopyBuffer(context->getCommand(), staging.buffer, dest.buffer, 1, &region);
			if(!context->finish(true, false)) return state.SkipWithError("submit failed");
		}
		state.SetBytesProcessed(state.iterations() * size);
	}
	BENCHMARK(BM_RawBufferSet)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
	// The strings repeat the function names given to BENCHMARK, so renaming a benchmark means
	// changing them too.
	NORVANE_BENCH_RATIO("BM_VKBufferSet", "BM_RawBufferSet");

	void BM_VKBufferGet(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		size_t size = (size_t)state.range(0) * MiB;
		std::vector<uint8_t> data(size);
		VKBuffer buffer(0);
		// FlagSource is added because this buffer is read back; the upload benchmark does without
		// it.
		if(!buffer.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), size)) return state.SkipWithError("can't create buffer");
		for(auto _ : state) {
			// There is no finish here, as the bytes have to be in data when get returns, which
			// puts the submit and the wait inside the call.
			if(!buffer.get(context, 0, data.data(), size)) return state.SkipWithError("get failed");
		}
		state.SetBytesProcessed(state.iterations() * size);
		buffer.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_VKBufferGet)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

	void BM_RawBufferGet(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		size_t size = (size_t)state.range(0) * MiB;
		std::vector<uint8_t> data(size);
		RawBuffer src(adapter, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, size);
		RawBuffer staging(adapter, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, size);
		if(staging.data == nullptr || src.memory == VK_NULL_HANDLE) return state.SkipWithError("can't create buffers");
		for(auto _ : state) {
			VkBufferCopy region = { 0, 0, size };
			adapter->vkCmdCopyBuffer(context->getCommand(), src.buffer, staging.buffer, 1, &region);
			// Waiting for the submit does not by itself make transfer writes visible to the CPU.
			// This barrier does, and it must be recorded after the copy and before the finish.
			context->barrier(staging.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, 0, size);
			if(!context->finish(true, false)) return state.SkipWithError("submit failed");
			// Only valid after the finish: earlier, the GPU may not have written the staging
			// buffer yet.
			memcpy(data.data(), staging.data, size);
		}
		state.SetBytesProcessed(state.iterations() * size);
	}
	BENCHMARK(BM_RawBufferGet)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKBufferGet", "BM_RawBufferGet");

	// At four bytes a texel this is 4096 * 4096 * 4 = 67108864 bytes, or 64 MiB, the same amount
	// as the largest buffer run.
	constexpr uint32_t UploadSize = 4096;

	void BM_VKTextureUpload(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		Image image(Image::Type2D, FormatRGBAu8n, Size(UploadSize, UploadSize, 1));
		memset(image.getData(), 9, image.getDataSize());
		VKTexture texture(0);
		if(!texture.create2D(FormatRGBAu8n, UploadSize)) return state.SkipWithError("can't create texture");
		for(auto _ : state) {
			if(!texture.set(context, Origin(), Slice(), image, Slice()) || !context->finish(true, false)) return state.SkipWithError("upload failed");
		}
		state.SetBytesProcessed(state.iterations() * image.getDataSize());
		texture.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_VKTextureUpload)->Unit(benchmark::kMillisecond);

	void BM_RawTextureUpload(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		// Widening the first factor keeps the product out of 32 bits. The present size would fit,
		// but a side of 32768 would give 2^32 and wrap to zero.
		size_t size = (size_t)UploadSize * UploadSize * 4;
		std::vector<uint8_t> data(size, 9);
		RawBuffer staging(adapter, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, size);
		// the image of the same parameters as ours, its memory from the same allocator
		VKTexture texture(0);
		if(staging.data == nullptr || !texture.create2D(FormatRGBAu8n, UploadSize)) return state.SkipWithError("can't create resources");
		VkImage image = texture.getTexture();
		// The layout is followed by hand because the copy is recorded directly on the image.
		// Starting from undefined lets the driver drop the old contents, which is fine as the copy
		// overwrites the whole image.
		VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
		for(auto _ : state) {
			memcpy(staging.data, data.data(), size);
			// True in the first iteration only. Later ones find the image already in the transfer
			// layout and record just the copy.
			if(layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
				context->barrier(image, layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
				layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
			}
			// The zeroed row length and image height mean tightly packed texels, so a row takes
			// 4096 * 4 = 16384 bytes, matching the staging data.
			VkBufferImageCopy region = {};
			region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
			region.imageExtent = { UploadSize, UploadSize, 1 };
			adapter->vkCmdCopyBufferToImage(context->getCommand(), staging.buffer, image, layout, 1, &region);
			if(!context->finish(true, false)) return state.SkipWithError("submit failed");
		}
		state.SetBytesProcessed(state.iterations() * size);
		texture.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_RawTextureUpload)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKTextureUpload", "BM_RawTextureUpload");

	constexpr uint32_t MipmapSize = 2048;

	void BM_VKCreateMipmaps(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKTexture texture(0);
		// The mipmap flag gives the texture the levels to fill. Level 0 is never written, as only
		// the time is of interest and not the pixels.
		if(!texture.create2D(FormatRGBAu8n, MipmapSize, Texture::FlagMipmaps)) return state.SkipWithError("can't create texture");
		for(auto _ : state) {
			if(!texture.createMipmaps(context, texture.getSlice()) || !context->finish(true, false)) return state.SkipWithError("mipmaps failed");
		}
		texture.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_VKCreateMipmaps)->Unit(benchmark::kMillisecond);

	void BM_RawBlitMipmaps(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		VKContext *context = offscreen->getContext();
		VKAdapter *adapter = offscreen->getAdapter();
		VKTexture texture(0);
		if(!texture.create2D(FormatRGBAu8n, MipmapSize, Texture::FlagMipmaps)) return state.SkipWithError("can't create texture");
		VkImage image = texture.getTexture();
		uint32_t levels = texture.getMipmaps();
		// Puts every level into the transfer destination layout once, which is the state each pass
		// of the loop below expects and restores. It is submitted together with the first
		// iteration's blits.
		context->barrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VkImageSubresourceRange { VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 1 });
		for(auto _ : state) {
			// Fetched anew in each iteration, because the finish at the end submits what was
			// recorded before.
			VkCommandBuffer command = context->getCommand();
			// Each step reads level a and writes level a + 1, so the last level is never a source.
			// Writing the test as a + 1 < levels also avoids an unsigned underflow if levels were
			// zero.
			for(uint32_t a = 0; a + 1 < levels; a++) {
				VkImageSubresourceRange range = { VK_IMAGE_ASPECT_COLOR_BIT, a, 1, 0, 1 };
				VkImageMemoryBarrier barrier;
				VK::barrier(barrier, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range);
				// Besides changing the layout, this makes the blit wait for the previous one,
				// which wrote the level now being read. Without it the chain could read unfinished
				// texels.
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
				VkImageBlit blit = {};
				blit.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, a, 0, 1 };
				// The first corner stays zero, so the blit covers the whole level. For a = 0 it
				// goes from 2048 to 1024 and for a = 10 from 2 to 1; the lower bound of 1 keeps an
				// extent from becoming zero.
				blit.srcOffsets[1] = { (int32_t)std::max(MipmapSize >> a, 1u), (int32_t)std::max(MipmapSize >> a, 1u), 1 };
				blit.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, a + 1, 0, 1 };
				blit.dstOffsets[1] = { (int32_t)std::max(MipmapSize >> (a + 1), 1u), (int32_t)std::max(MipmapSize >> (a + 1), 1u), 1 };
				// With an exact halving, the linear filter samples midway between four texels and
				// so averages each 2 by 2 block.
				adapter->vkCmdBlitImage(command, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
				// Returns the level to the destination layout, so the next iteration can start
				// with the same barriers.
				VK::barrier(barrier, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range);
				adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
			}
			if(!context->finish(true, false)) return state.SkipWithError("submit failed");
		}
		texture.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_RawBlitMipmaps)->Unit(benchmark::kMillisecond);
	NORVANE_BENCH_RATIO("BM_VKCreateMipmaps", "BM_RawBlitMipmaps");

	constexpr uint32_t TableSize = 1000;

	// buffer tables need descriptor indexing (the backported driver)
	bool has_tables(VKAdapter *adapter) {
		const VkPhysicalDeviceDescriptorIndexingFeatures &features = adapter->getDescriptorIndexingFeatures();
		// Each feature covers one need: array elements left unwritten, an array length chosen when
		// the set is allocated, and storage buffer descriptors written after the set is bound.
		return (features.descriptorBindingPartiallyBound && features.descriptorBindingVariableDescriptorCount && features.descriptorBindingStorageBufferUpdateAfterBind);
	}

	void BM_VKBufferTableSet(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		if(!has_tables(offscreen->getAdapter())) return state.SkipWithError("no descriptor indexing");
		VKContext *context = offscreen->getContext();
		// Held by pointer so that the addresses collected in pointers stay valid while the vector
		// grows.
		std::vector<std::unique_ptr<VKBuffer>> buffers;
		std::vector<Buffer*> pointers;
		for(uint32_t i = 0; i < TableSize; i++) {
			buffers.push_back(std::make_unique<VKBuffer>(0));
			if(!buffers.back()->create(Buffer::FlagStorage, 256)) return state.SkipWithError("can't create buffers");
			buffers.back()->setBufferAccess(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
			pointers.push_back(buffers.back().get());
		}
		// Declared after the buffers, so it is destroyed before them and its descriptors do not
		// outlive what they refer to.
		VKBufferTable table(0);
		if(!table.create(TableSize)) return state.SkipWithError("can't create table");
		// This pair has no finish inside the loop, unlike the ones above: it compares the CPU cost
		// of updating 1000 entries.
		for(auto _ : state) {
			if(!table.set(context, 0, pointers.data(), TableSize, false)) return state.SkipWithError("set failed");
		}
		table.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_VKBufferTableSet);

	void BM_RawDescriptorWrites(benchmark::State &state) {
		VKOffscreen *offscreen = get_resource_offscreen();
		if(offscreen == nullptr) return state.SkipWithError("no Vulkan device");
		if(!has_tables(offscreen->getAdapter())) return state.SkipWithError("no descriptor indexing");
		VKContext *context = offscreen->getContext();
		std::vector<std::unique_ptr<VKBuffer>> buffers;
		for(uint32_t i = 0; i < TableSize; i++) {
			buffers.push_back(std::make_unique<VKBuffer>(0));
			if(!buffers.back()->create(Buffer::FlagStorage, 256)) return state.SkipWithError("can't create buffers");
		}
		// the same set layout and pool as the table's
		VKBufferTable table(0);
		// The table only supplies a descriptor set to write into; its own set method is not called
		// here.
		if(!table.create(TableSize)) return state.SkipWithError("can't create table");
		VkDevice device = offscreen->getAdapter()->getDevice();
		for(auto _ : state) {
			for(uint32_t i = 0; i < TableSize; i++) {
				VkDescriptorBufferInfo info = { buffers[i]->getBuffer(), 0, VK_WHOLE_SIZE };
				VkWriteDescriptorSet write = {};
				write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
				// The binding number is left at zero by the initialization, and i selects the
				// element of the array at that binding.
				write.dstSet = table.getDescriptorSet();
				write.dstArrayElement = i;
				write.descriptorCount = 1;
				write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
				write.pBufferInfo = &info;
				// One call per buffer is the cost being measured, 1000 calls an iteration. The
				// call reads info before it returns, so a local in the loop body is enough.
				vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
			}
		}
		table.clear(context);
		context->finish(true, false);
	}
	BENCHMARK(BM_RawDescriptorWrites);
	NORVANE_BENCH_RATIO("BM_VKBufferTableSet", "BM_RawDescriptorWrites");

} // namespace
