// Vulkan acceleration structures: a bottom level over triangles or bounds or
// a top level over instances, with the geometry, range and build records kept
// ready for builds, the structure's own storage buffer and its address.
#pragma once

#include <foundation/PelkTracing.h>
#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKBuffer;

	class VKTracing : public Tracing {
	public:

		/// The native instance record of top-level instance buffers.
		struct VKInstance {
			float transform[12];
			uint32_t data : 24;
			uint32_t mask : 8;
			uint32_t offset : 24;
			uint32_t flags : 8;
			uint64_t address;
		};

		VKTracing(uint32_t index, const Tracing *tracing = nullptr);
		~VKTracing() override;
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		/// Destroys the structure and its buffer at once.
		void clear() override;
		/// Hands the structure and its buffer to the context's deferred release.
		void clear(VKContext *context);
		bool isCreated() const override { return (acceleration_structure != VK_NULL_HANDLE); }
		/// With FlagInfo only the sizes are found; nothing is created.
		bool create(Type type, Flags flags = DefaultFlags) override;

		/// All ones when not created.
		uint64_t getTracingAddress() const override { return tracing_address; }
		size_t getBuildSize() const override { return (size_t)build_sizes_info.buildScratchSize; }
		size_t getUpdateSize() const override { return (size_t)build_sizes_info.updateScratchSize; }
		size_t getMemory() const override { return (size_t)build_sizes_info.accelerationStructureSize; }

		/// Writes the instance records into the instance buffer.
		bool set(VKContext *context, const Instance *instances, uint32_t count);
		/// Prepares a build (scratch address, built mark) without recording it.
		bool build(VKBuffer *scratch, size_t offset, Flags flags);
		/// Prepares and records a build, an update or a compacting build.
		bool build(VKContext *context, VKBuffer *scratch, size_t offset, Flags flags);
		/// Records a write of the 8-byte device address into the buffer.
		bool copy(VKContext *context, Buffer *buffer, size_t offset);

		const Array<VkAccelerationStructureGeometryKHR> &getGeometries() const { return acceleration_geometries; }
		const VkAccelerationStructureGeometryKHR &getGeometry(uint32_t index) const { return acceleration_geometries[index]; }
		const Array<VkAccelerationStructureBuildRangeInfoKHR> &getBuildRangesInfo() const { return build_ranges_info; }
		const VkAccelerationStructureBuildGeometryInfoKHR &getBuildGeometryInfo() const { return build_geometry_info; }
		const VkAccelerationStructureBuildSizesInfoKHR &getBuildSizeInfo() const { return build_sizes_info; }
		VKBuffer *getTracingBuffer() const { return tracing_buffer; }
		VkAccelerationStructureKHR getAccelerationStructure() const { return acceleration_structure; }

		// the flag tables
		static VkGeometryFlagsKHR get_geometry_flags(Flags flags);
		static VkBuildAccelerationStructureFlagsKHR get_build_flags(Flags flags);
		/// The instance record of an instance and the address of its structure.
		static VKInstance get_instance(const Instance &instance, uint64_t address);

	protected:
		void set_instance_buffer(const Geometry &geometry) override;
		void set_vertex_buffer(uint32_t index, const Geometry &geometry) override;
		void set_index_buffer(uint32_t index, const Geometry &geometry) override;
		void set_bound_buffer(uint32_t index, const Geometry &geometry) override;

	private:
		VKAdapter *get_adapter() const { return VK::getAdapter(getIndex()); }
		VkDeviceAddress get_address(Buffer *buffer, const char *created) const;
		VkAccelerationStructureKHR create_structure(VkBuffer buffer, size_t size) const;

		Array<VkAccelerationStructureGeometryKHR> acceleration_geometries;
		Array<VkAccelerationStructureBuildRangeInfoKHR> build_ranges_info;
		VkAccelerationStructureBuildGeometryInfoKHR build_geometry_info = {};
		VkAccelerationStructureBuildSizesInfoKHR build_sizes_info = {};
		VkAccelerationStructureKHR acceleration_structure = VK_NULL_HANDLE;
		VKBuffer *tracing_buffer = nullptr;
		VkDeviceAddress tracing_address = ~(VkDeviceAddress)0;
		// the primitive counts the sizes hold room for
		Array<uint32_t> max_counts;
		VKDeviceLink device_link;
	};

	static_assert(sizeof(VKTracing::VKInstance) == 64, "VKTracing::VKInstance: 64 bytes");
	static_assert(sizeof(VKTracing::VKInstance) == sizeof(VkAccelerationStructureInstanceKHR), "VKTracing::VKInstance: the native record");

} // namespace Pelk
