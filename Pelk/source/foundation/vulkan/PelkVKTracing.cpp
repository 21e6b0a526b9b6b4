// Vulkan acceleration structures: the records of each geometry, the sizes,
// the storage buffer and structure, instance uploads, direct, indirect,
// update and compacting builds, and address copies.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkVKBuffer.h"
#include "PelkVKTracing.h"

namespace Pelk {

	namespace VKTracingTables {

		// Keeps the Vulkan build records of an acceleration structure ready and records its
		// builds. create() turns the geometries into records, ranges and counts, asks Vulkan for
		// the sizes, then makes the storage buffer, the structure and its device address. The
		// buffer setters patch addresses and counts in those records in place, and set() uploads
		// instance records that hold the addresses of other created tracings. build() checks the
		// scratch space and the counts, then records a full, update, indirect or compacting build
		// from the same records. clear() puts the records back to their empty state.
		struct BuildFlag {
			uint32_t flags;
			VkBuildAccelerationStructureFlagsKHR build;
		};
		// Walked row by row by get_build_flags(), so a further flag needs a row here and no new
		// branch.
		constexpr BuildFlag build_flags[] = {
			{ Tracing::FlagUpdate, VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR },
			{ Tracing::FlagCompact, VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_COMPACTION_BIT_KHR },
			{ Tracing::FlagFastTrace, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR },
			{ Tracing::FlagFastBuild, VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_BUILD_BIT_KHR },
		};

		// one indirect range record per instance geometry
		constexpr uint32_t indirect_stride = sizeof(VkAccelerationStructureBuildRangeInfoKHR);

		// Zeroing first leaves pNext null and the unset members at zero; Vulkan requires sType to
		// name the structure.
		template <class Type> Type tracing_record(VkStructureType type) {
			Type ret = {};
			ret.sType = type;
			return ret;
		}

	} // namespace VKTracingTables

	using namespace VKTracingTables;

	/*
	 */
	VKTracing::VKTracing(uint32_t index, const Tracing *tracing) : Tracing(index) {
		build_geometry_info = tracing_record<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
		build_sizes_info = tracing_record<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
		if(tracing) setParameters(tracing);
	}

	VKTracing::~VKTracing() {
		device_link.clear(this);
	}

	// The structure goes before the buffer because it lives in that buffer's memory. Resetting the
	// handle, pointer and address afterwards makes a second call harmless and turns isCreated()
	// false.
	void VKTracing::clear() {
		if(acceleration_structure) {
			VKAdapter *adapter = get_adapter();
			if(adapter && adapter->getDevice()) vkDestroyAccelerationStructureKHR(adapter->getDevice(), acceleration_structure, VK::getAllocator());
		}
		delete tracing_buffer;
		acceleration_geometries.clear();
		build_ranges_info.clear();
		max_counts.clear();
		build_geometry_info = tracing_record<VkAccelerationStructureBuildGeometryInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR);
		build_sizes_info = tracing_record<VkAccelerationStructureBuildSizesInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_SIZES_INFO_KHR);
		acceleration_structure = VK_NULL_HANDLE;
		tracing_buffer = nullptr;
		tracing_address = ~(VkDeviceAddress)0;
		Tracing::clear();
	}

	// The handle is reset once the context has it, so the clear() below finds no structure and
	// can't destroy it a second time. With a null context this is the same as the immediate
	// clear().
	void VKTracing::clear(VKContext *context) {
		if(context) {
			if(tracing_buffer) tracing_buffer->clear(context);
			if(acceleration_structure) context->releaseAccelerationStructure(acceleration_structure);
			acceleration_structure = VK_NULL_HANDLE;
		}
		clear();
	}

	/*
	 */
	VkGeometryFlagsKHR VKTracing::get_geometry_flags(Flags flags) {
		// Vulkan skips any-hit shaders on opaque geometry, so the opaque bit is left out for
		// transparent tracings.
		return (flags & FlagTransparent) ? 0 : VK_GEOMETRY_OPAQUE_BIT_KHR;
	}

	// Ors together the Vulkan bit of each table row whose flag is set: FlagUpdate with
	// FlagFastTrace gives the allow-update and prefer-fast-trace bits. Flags without a row, such
	// as FlagInfo, add nothing.
	VkBuildAccelerationStructureFlagsKHR VKTracing::get_build_flags(Flags flags) {
		VkBuildAccelerationStructureFlagsKHR ret = 0;
		for(const BuildFlag &flag : build_flags) {
			if(flags & flag.flags) ret |= flag.build;
		}
		return ret;
	}

	VKTracing::VKInstance VKTracing::get_instance(const Instance &instance, uint64_t address) {
		VKInstance ret = {};
		memcpy(ret.transform, instance.transform, sizeof(ret.transform));
		// The fields share 32-bit words as 24 and 8 bits, so the values are cut to their width:
		// data of 0x01000002 is stored as 2.
		ret.data = instance.data & 0xffffffu;
		ret.mask = instance.mask & 0xffu;
		ret.offset = instance.offset & 0xffffffu;
		// The instance flag overrides the opacity of the geometry it refers to; a transparent
		// instance leaves the geometry's own flag in force.
		ret.flags = (instance.flags & FlagTransparent) ? 0 : VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR;
		ret.address = address;
		return ret;
	}

	/*
	 */
	VkDeviceAddress VKTracing::get_address(Buffer *buffer, const char *created) const {
		VKBuffer *vk_buffer = cast<VKBuffer*>(buffer);
		// The message comes from the caller so that a failed assertion names the setter and the
		// kind of buffer.
		PELK_ASSERT(vk_buffer->isCreated(), created);
		(void)created;
		return vk_buffer->getBufferAddress();
	}

	void VKTracing::set_instance_buffer(const Geometry &geometry) {
		// Before create() there are no ranges to patch; create() reads the geometry itself later.
		if(build_ranges_info.size() == 0) return;
		// The count changes even when the buffer is null, while the address then keeps its old
		// value. max_counts is left alone, so build() can still compare the new count with the one
		// the sizes were made for.
		build_ranges_info[0].primitiveCount = geometry.num_instances;
		if(geometry.instance_buffer) {
			VkDeviceAddress address = get_address(geometry.instance_buffer, "VKTracing::set_instance_buffer(): instance buffer is not created");
			acceleration_geometries[0].geometry.instances.data.deviceAddress = address + geometry.instance_offset;
		}
	}

	void VKTracing::set_vertex_buffer(uint32_t index, const Geometry &geometry) {
		// Triangle counts come from the indices, so a new vertex buffer changes the address and no
		// range.
		if(index >= acceleration_geometries.size()) return;
		if(geometry.vertex_buffer) {
			VkDeviceAddress address = get_address(geometry.vertex_buffer, "VKTracing::set_vertex_buffer(): vertex buffer is not created");
			acceleration_geometries[index].geometry.triangles.vertexData.deviceAddress = address + geometry.vertex_offset;
		}
	}

	void VKTracing::set_index_buffer(uint32_t index, const Geometry &geometry) {
		if(index >= build_ranges_info.size()) return;
		// Three indices make a triangle: 36 indices give 12 primitives, and a remainder of one or
		// two is dropped.
		build_ranges_info[index].primitiveCount = geometry.num_indices / 3;
		if(geometry.index_buffer) {
			VkDeviceAddress address = get_address(geometry.index_buffer, "VKTracing::set_index_buffer(): index buffer is not created");
			acceleration_geometries[index].geometry.triangles.indexData.deviceAddress = address + geometry.index_offset;
		}
	}

	void VKTracing::set_bound_buffer(uint32_t index, const Geometry &geometry) {
		if(index >= build_ranges_info.size()) return;
		// One bounding box is one primitive, so the count is taken over undivided.
		build_ranges_info[index].primitiveCount = geometry.num_bounds;
		if(geometry.bound_buffer) {
			VkDeviceAddress address = get_address(geometry.bound_buffer, "VKTracing::set_bound_buffer(): bound buffer is not created");
			acceleration_geometries[index].geometry.aabbs.data.deviceAddress = address + geometry.bound_offset;
		}
	}

	/*
	 */
	VkAccelerationStructureKHR VKTracing::create_structure(VkBuffer buffer, size_t size) const {
		// The type is read from build_geometry_info, so create() must have set it before this is
		// called. The caller owns the returned structure and must keep the buffer alive as long as
		// it; a failure gives a null handle.
		VkAccelerationStructureCreateInfoKHR info = tracing_record<VkAccelerationStructureCreateInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_CREATE_INFO_KHR);
		info.buffer = buffer;
		info.offset = 0;
		info.size = size;
		info.type = build_geometry_info.type;
		VkAccelerationStructureKHR ret = VK_NULL_HANDLE;
		if(VK::error(vkCreateAccelerationStructureKHR(get_adapter()->getDevice(), &info, VK::getAllocator(), &ret))) return VK_NULL_HANDLE;
		return ret;
	}

	// Works in a fixed order: records, addresses, sizes, buffer, structure, address. Each step
	// needs the one before it, and the failures after init() go through clear() so that no
	// half-made state remains.
	bool VKTracing::create(Type type, Flags flags) {
		clear();
		if(!init(type, flags)) return false;
		VKAdapter *adapter = get_adapter();
		if(adapter == nullptr || !adapter->hasAccelerationStructure() || vkGetAccelerationStructureBuildSizesKHR == nullptr) {
			Log::printf(Log::Error, "VKTracing::create(): can't create %s tracing without acceleration structures\n", getDescription().get());
			clear();
			return false;
		}
		// Appends one record, one range and one maximum per geometry, so the three arrays share
		// the geometry's index.
		for(uint32_t i = 0; i < tracing_geometries.size(); i++) {
			const Geometry &geometry = tracing_geometries[i];
			VkAccelerationStructureGeometryKHR record = tracing_record<VkAccelerationStructureGeometryKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_KHR);
			VkAccelerationStructureBuildRangeInfoKHR range = {};
			record.flags = get_geometry_flags(flags);
			uint32_t count = 0;
			if(type == TypeInstance) {
				record.geometryType = VK_GEOMETRY_TYPE_INSTANCES_KHR;
				record.geometry.instances = tracing_record<VkAccelerationStructureGeometryInstancesDataKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_INSTANCES_DATA_KHR);
				record.geometry.instances.arrayOfPointers = VK_FALSE;
				count = geometry.num_instances;
			} else if(type == TypeTriangle) {
				VkAccelerationStructureGeometryTrianglesDataKHR &triangles = record.geometry.triangles;
				record.geometryType = VK_GEOMETRY_TYPE_TRIANGLES_KHR;
				triangles = tracing_record<VkAccelerationStructureGeometryTrianglesDataKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_TRIANGLES_DATA_KHR);
				if(geometry.vertex_format == FormatRGf32) triangles.vertexFormat = VK_FORMAT_R32G32_SFLOAT;
				else if(geometry.vertex_format == FormatRGBf32) triangles.vertexFormat = VK_FORMAT_R32G32B32_SFLOAT;
				else PELK_ASSERT(0, "VKTracing::create(): unknown vertex format");
				triangles.vertexStride = geometry.vertex_stride;
				triangles.maxVertex = geometry.num_vertices;
				// An unknown index format selects unindexed triangles, yet the triangle count
				// below still comes from num_indices.
				if(geometry.index_format == FormatUnknown) triangles.indexType = VK_INDEX_TYPE_NONE_KHR;
				else if(geometry.index_format == FormatRu32) triangles.indexType = VK_INDEX_TYPE_UINT32;
				else if(geometry.index_format == FormatRu16) triangles.indexType = VK_INDEX_TYPE_UINT16;
				else PELK_ASSERT(0, "VKTracing::create(): unknown index format");
				count = geometry.num_indices / 3;
			} else if(type == TypeBound) {
				record.geometryType = VK_GEOMETRY_TYPE_AABBS_KHR;
				record.geometry.aabbs = tracing_record<VkAccelerationStructureGeometryAabbsDataKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_GEOMETRY_AABBS_DATA_KHR);
				record.geometry.aabbs.stride = geometry.bound_stride;
				count = geometry.num_bounds;
			} else {
				PELK_ASSERT(0, "VKTracing::create(): unknown tracing type");
			}
			range.primitiveCount = count;
			acceleration_geometries.append(record);
			build_ranges_info.append(range);
			// The count at creation is kept apart from the range, because the setters and set()
			// may change the range later.
			max_counts.append(count);
		}
		// the addresses once the records stay where they are
		for(uint32_t i = 0; i < tracing_geometries.size(); i++) {
			// The qualified calls run this class's setters directly, the same code that patches
			// the records after creation.
			if(type == TypeInstance) VKTracing::set_instance_buffer(tracing_geometries[i]);
			else if(type == TypeTriangle) {
				VKTracing::set_vertex_buffer(i, tracing_geometries[i]);
				VKTracing::set_index_buffer(i, tracing_geometries[i]);
			} else if(type == TypeBound) VKTracing::set_bound_buffer(i, tracing_geometries[i]);
		}

		// Instances form a top level; triangles and bounds form a bottom level that instances can
		// refer to.
		build_geometry_info.type = (type == TypeInstance) ? VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR : VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR;
		build_geometry_info.flags = get_build_flags(flags);
		build_geometry_info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR;
		build_geometry_info.geometryCount = acceleration_geometries.size();
		// Points into the array's storage, so the array must not grow after this. The setters
		// write through to the same elements, and later builds see their changes without a new
		// pointer.
		build_geometry_info.pGeometries = acceleration_geometries.get();
		// The size query doesn't use the scratch address; build() fills it in.
		build_geometry_info.scratchData.deviceAddress = 0;
		// Takes one maximum per geometry and gives sizes that hold for builds up to those counts,
		// which is the limit build() enforces.
		vkGetAccelerationStructureBuildSizesKHR(adapter->getDevice(), VK_ACCELERATION_STRUCTURE_BUILD_TYPE_DEVICE_KHR, &build_geometry_info, max_counts.get(), &build_sizes_info);
		// The sizes are now readable through getMemory(), getBuildSize() and getUpdateSize(),
		// while isCreated() stays false and the address stays all ones.
		if(flags & FlagInfo) return true;

		// getMemory() returns the size just queried, so the buffer can't be made any earlier.
		tracing_buffer = new VKBuffer(getIndex());
		if(!tracing_buffer->create((Buffer::Flags)(Buffer::FlagAccel | Buffer::FlagAddress), getMemory())) {
			Log::printf(Log::Error, "VKTracing::create(): can't create %s tracing buffer\n", getDescription().get());
			clear();
			return false;
		}
		acceleration_structure = create_structure(tracing_buffer->getBuffer(), tracing_buffer->getSize());
		if(acceleration_structure == VK_NULL_HANDLE) {
			Log::printf(Log::Error, "VKTracing::create(): can't create %s acceleration structure\n", getDescription().get());
			clear();
			return false;
		}
		VkAccelerationStructureDeviceAddressInfoKHR address_info = tracing_record<VkAccelerationStructureDeviceAddressInfoKHR>(VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_DEVICE_ADDRESS_INFO_KHR);
		address_info.accelerationStructure = acceleration_structure;
		// This address is what set() places in instance records and copy() writes into buffers.
		tracing_address = vkGetAccelerationStructureDeviceAddressKHR(adapter->getDevice(), &address_info);
		// Builds write here by default; a compacting build swaps the target in its own copy of the
		// record.
		build_geometry_info.dstAccelerationStructure = acceleration_structure;
		return true;
	}

	/*
	 */
	bool VKTracing::set(VKContext *context, const Instance *instances, uint32_t count) {
		const Geometry *geometry = (isInstanceType() && tracing_geometries.size()) ? &tracing_geometries[0] : nullptr;
		if(geometry == nullptr || geometry->instance_buffer == nullptr) {
			Log::print(Log::Error, "VKTracing::set(): instance buffer is not defined\n");
			return false;
		}
		// Up to 1024 records of 64 bytes, 65536 bytes, fit in the array's local storage.
		ArrayStack<VKInstance, 1024> records;
		records.resize(count);
		for(uint32_t i = 0; i < count; i++) {
			const Tracing *tracing = instances[i].tracing;
			// A tracing that isn't created has an address of all ones, and a top level can't be
			// instanced by another through this path, so both are refused.
			if(tracing == nullptr || !tracing->isCreated() || !tracing->isGeometryType()) {
				Log::print(Log::Error, "VKTracing::set(): invalid geometry tracing\n");
				return false;
			}
			records[i] = get_instance(instances[i], tracing->getTracingAddress());
		}
		// No limit is checked here. If the tracing was created for 100 instances and 120 are set,
		// the following build() reports 120 above 100 and fails.
		if(build_ranges_info.size()) build_ranges_info[0].primitiveCount = count;
		VKBuffer *buffer = cast<VKBuffer*>(geometry->instance_buffer);
		if(!buffer->set(context, geometry->instance_offset, records.get(), (size_t)count * sizeof(VKInstance))) {
			Log::print(Log::Error, "VKTracing::set(): can't set instances buffer\n");
			return false;
		}
		// Vulkan builds read their input buffers with shader read access, so the upload has to be
		// made visible to it.
		buffer->setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, false);
		return true;
	}

	/*
	 */
	bool VKTracing::build(VKBuffer *scratch, size_t offset, Flags flags) {
		PELK_ASSERT(scratch != nullptr, "VKTracing::build(): scratch buffer is null");
		// the rounded offset must leave room for the whole scratch size
		uint64_t alignment = get_adapter()->getAccelerationStructureProperties().minAccelerationStructureScratchOffsetAlignment;
		// The full address is rounded, not the offset, as the buffer's base need not be aligned.
		// With base 4096, offset 100 and alignment 256, 4196 becomes 4352 and the aligned offset
		// is 256.
		VkDeviceAddress address = roundUp<uint64_t>(scratch->getBufferAddress() + offset, alignment);
		size_t aligned = (size_t)(address - scratch->getBufferAddress());
		if(!check_build(scratch, aligned, flags)) {
			Log::print(Log::Error, "VKTracing::build(): can't build tracing\n");
			return false;
		}
		// counts raised after creation would overrun the structure's storage
		for(uint32_t i = 0; i < build_ranges_info.size(); i++) {
			// A count equal to the maximum passes; fewer primitives than the sizes were made for
			// are fine.
			if(build_ranges_info[i].primitiveCount <= max_counts[i]) continue;
			Log::printf(Log::Error, "VKTracing::build(): invalid primitive count %u above %u\n", build_ranges_info[i].primitiveCount, max_counts[i]);
			return false;
		}
		// Stored in the member so that a caller recording the build itself finds it through
		// getBuildGeometryInfo().
		build_geometry_info.scratchData.deviceAddress = address;
		tracing_is_built = true;
		return true;
	}

	// Runs the preparing build() first, then picks the mode and target in a local copy of the
	// record and records the commands.
	bool VKTracing::build(VKContext *context, VKBuffer *scratch, size_t offset, Flags flags) {
		VkCommandBuffer command = context->getCommand(false);
		// Must be read before the call below, which sets the built mark; otherwise a first build
		// with FlagUpdate would pass for a refit of an empty structure.
		bool built = isBuilt();
		if(!build(scratch, offset, flags)) return false;

		// Changes to mode, source and target stay in this copy, so the next build starts again
		// from a full build into the own structure.
		VkAccelerationStructureBuildGeometryInfoKHR info = build_geometry_info;
		// a refit needs a structure built to allow it; anything else builds in full
		if((flags & FlagUpdate) && built && hasFlag(FlagUpdate)) {
			info.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR;
			// Source and target are the same, so the refit happens in place and the address stays
			// valid.
			info.srcAccelerationStructure = acceleration_structure;
			info.dstAccelerationStructure = acceleration_structure;
		}

		VKBuffer *compact_buffer = nullptr;
		VkAccelerationStructureKHR compact_structure = VK_NULL_HANDLE;
		// Compaction has to be asked for now and allowed at creation, and a refit skips it.
		if(info.mode == VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR && (flags & FlagCompact) && hasFlag(FlagCompact)) {
			// The full build goes into a temporary structure of the same size and is then
			// compacted into the own one, whose handle and address stay as they were.
			compact_buffer = new VKBuffer(getIndex());
			if(!compact_buffer->create((Buffer::Flags)(Buffer::FlagAccel | Buffer::FlagAddress), getMemory())) {
				Log::printf(Log::Error, "VKTracing::build(): can't create %s build buffer\n", getDescription().get());
				delete compact_buffer;
				return false;
			}
			compact_structure = create_structure(compact_buffer->getBuffer(), compact_buffer->getSize());
			if(compact_structure == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "VKTracing::build(): can't create %s build acceleration structure\n", getDescription().get());
				compact_buffer->clear(context);
				delete compact_buffer;
				return false;
			}
			info.dstAccelerationStructure = compact_structure;
		}

		const Geometry *geometry = (isInstanceType() && tracing_geometries.size()) ? &tracing_geometries[0] : nullptr;
		if(geometry && geometry->indirect_buffer) {
			VKBuffer *indirect = cast<VKBuffer*>(geometry->indirect_buffer);
			PELK_ASSERT(indirect->isCreated(), "VKTracing::build(): indirect buffer is not created");
			PELK_ASSERT(indirect->hasFlags((Buffer::Flags)(Buffer::FlagAddress | Buffer::FlagIndirect)), "VKTracing::build(): invalid indirect buffer");
			if(!get_adapter()->getAccelerationStructureFeatures().accelerationStructureIndirectBuild || vkCmdBuildAccelerationStructuresIndirectKHR == nullptr) {
				Log::printf(Log::Error, "VKTracing::build(): can't build %s tracing indirectly\n", getDescription().get());
				if(compact_buffer) {
					// No command refers to the temporary structure yet, so it can be destroyed at
					// once instead of through the deferred release.
					vkDestroyAccelerationStructureKHR(context->getDevice(), compact_structure, VK::getAllocator());
					compact_buffer->clear(context);
					delete compact_buffer;
				}
				// The preparing build() has already set the mark although nothing was recorded, so
				// the earlier value is put back.
				tracing_is_built = built;
				return false;
			}
			VkDeviceAddress address = indirect->getBufferAddress() + geometry->indirect_offset;
			// The GPU reads the real count from the indirect buffer; this value is the upper bound
			// it must keep to.
			uint32_t max_count = build_ranges_info[0].primitiveCount;
			const uint32_t *max_counts = &max_count;
			vkCmdBuildAccelerationStructuresIndirectKHR(command, 1, &info, &address, &indirect_stride, &max_counts);
		} else {
			// Vulkan takes one range array per build record, hence the pointer to a pointer for a
			// single record.
			const VkAccelerationStructureBuildRangeInfoKHR *ranges = build_ranges_info.get();
			vkCmdBuildAccelerationStructuresKHR(command, 1, &info, &ranges);
		}

		if(compact_buffer) {
			const VkAccessFlags access = VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
			// The copy reads what the build writes, so without this barrier it could read an
			// unfinished structure.
			context->barrier(access, access);
			VkCopyAccelerationStructureInfoKHR copy_info = tracing_record<VkCopyAccelerationStructureInfoKHR>(VK_STRUCTURE_TYPE_COPY_ACCELERATION_STRUCTURE_INFO_KHR);
			copy_info.src = compact_structure;
			copy_info.dst = acceleration_structure;
			copy_info.mode = VK_COPY_ACCELERATION_STRUCTURE_MODE_COMPACT_KHR;
			vkCmdCopyAccelerationStructureKHR(command, &copy_info);
			// The recorded build and copy still use the temporary structure when they run, so it
			// goes to the context's deferred release, and its buffer is cleared through the
			// context before the object is deleted.
			context->releaseAccelerationStructure(compact_structure);
			compact_buffer->clear(context);
			delete compact_buffer;
		}
		return true;
	}

	/*
	 */
	bool VKTracing::copy(VKContext *context, Buffer *buffer, size_t offset) {
		if(!check_copy(buffer, offset)) {
			Log::print(Log::Error, "VKTracing::copy(): can't copy tracing\n");
			return false;
		}
		VKBuffer *vk_buffer = cast<VKBuffer*>(buffer);
		// The 8 bytes are copied into the command buffer while recording, so a later change of
		// tracing_address doesn't alter this write.
		get_adapter()->vkCmdUpdateBuffer(context->getCommand(false), vk_buffer->getBuffer(), offset, sizeof(tracing_address), &tracing_address);
		return true;
	}

} // namespace Pelk
