// Vulkan kernels: the descriptor layouts of the binding declaration (shared
// per adapter) and one compute pipeline, with driver pipeline-cache data kept
// in the shader cache.
#pragma once

#include <core/PelkBlob.h>
#include <foundation/PelkKernel.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"
#include "PelkVKLayouts.h"

namespace Pelk {

	class VKContext;

	/// Driver pipeline-cache data under a SHA-1 key of the adapter and the
	/// object's records: loaded before, saved after a pipeline creation when
	/// nothing usable was loaded.
	class VKPipelineCache {
	public:
		enum {
			HeaderSize = 32,
			HeaderVersion = 1,
		};

		VKPipelineCache(uint32_t index, const char *name);
		~VKPipelineCache();

		/// Data of another driver, device or version is never handed to Vulkan.
		static bool check(const uint8_t *data, size_t size, const VkPhysicalDeviceProperties &properties);

		/// The key stream: driver version, device, platform and adapter index;
		/// callers append their records and then call open.
		Blob &getStream() { return stream; }
		/// Without an open shader cache the pipeline gets no cache at all.
		void open();
		VkPipelineCache get() const { return cache; }
		const String &getKey() const { return key; }
		bool isLoaded() const { return loaded; }
		/// Saves the data after a created pipeline when nothing was loaded; destroys the cache.
		void close(bool created);

	private:
		uint32_t index;
		const char *name;
		Blob stream;
		String key;
		VkPipelineCache cache = VK_NULL_HANDLE;
		bool loaded = false;
	};

	class VKKernel : public Kernel {
	public:
		VKKernel(uint32_t index, const Kernel *kernel = nullptr);
		/// The layout is adopted: never destroyed, and create builds no other.
		VKKernel(uint32_t index, VkPipelineLayout layout);
		~VKKernel() override;
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		void clear() override;
		/// Hands the pipeline to the context's deferred release.
		void clear(VKContext *context);
		bool isCreated() const override { return (pipeline_state != VK_NULL_HANDLE); }
		bool create() override;

		void setSubgroupSize(uint32_t size);
		uint32_t getSubgroupSize() const { return subgroup_size; }

		/// The descriptor layouts of the declaration and their keys.
		const VKLayoutSet &getLayoutSet() const { return layout_set; }
		VkPipeline getPipelineState() const { return pipeline_state; }

		/// The range of a whole-buffer binding: the rest of the buffer, at most
		/// the adapter's maxStorageBufferRange.
		static VkDeviceSize getBindingRange(uint32_t index, VkDeviceSize size, VkDeviceSize offset);

	protected:
		Shader *create_shader(Kernel *kernel) override;

	private:
		bool set_pragmas();

		uint8_t subgroup_size = 0;
		VKLayoutSet layout_set;
		VkPipeline pipeline_state = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
