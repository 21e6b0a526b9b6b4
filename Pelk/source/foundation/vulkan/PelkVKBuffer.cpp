// Vulkan buffers: creation with own, shared, exported or imported memory,
// transfers through the context's rings, mapping, copies, fills, sparse
// pages; buffer tables as one update-after-bind descriptor set.
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <core/PelkLog.h>
#include <foundation/PelkCapacities.h>

#include "PelkVKBuffer.h"

namespace Pelk {

	namespace VKBufferTables {

		// usage of the buffer flags; transfer destination always
		struct Usage {
			// A row applies when at least one of these bits is set in the buffer's flags, not when
			// all of them are.
			uint32_t flags;
			VkBufferUsageFlags usage;
		};
		// Rows add up, so one flag may give several usages: FlagTracing matches the device address
		// row and the build input row.
		constexpr Usage usages[] = {
			{ Buffer::FlagSource, VK_BUFFER_USAGE_TRANSFER_SRC_BIT },
			{ Buffer::FlagUniform, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT },
			{ Buffer::FlagStorage, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT },
			{ Buffer::FlagAddress | Buffer::FlagTracing | Buffer::FlagScratch, VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT },
			{ Buffer::FlagTracing, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR },
			{ Buffer::FlagAccel, VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR },
			{ Buffer::FlagBinding, VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR },
			{ Buffer::FlagIndirect, VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT },
			{ Buffer::FlagConditional, VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT },
			{ Buffer::FlagVertex, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT },
			{ Buffer::FlagIndex, VK_BUFFER_USAGE_INDEX_BUFFER_BIT },
			{ Buffer::FlagTexel, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT },
		};

		// access of the buffer roles
		struct Access {
			// Matched like the usage rows: one common bit is enough.
			uint32_t flags;
			VkAccessFlags access;
		};
		// Used by getBufferAccessFlags(). A buffer with FlagVertex and FlagStorage gets vertex
		// attribute read, shader read and shader write together.
		constexpr Access accesses[] = {
			{ Buffer::FlagSource, VK_ACCESS_TRANSFER_READ_BIT },
			{ Buffer::FlagUniform, VK_ACCESS_UNIFORM_READ_BIT },
			{ Buffer::FlagStorage, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT },
			{ Buffer::FlagIndirect, VK_ACCESS_INDIRECT_COMMAND_READ_BIT },
			{ Buffer::FlagConditional, VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT },
			{ Buffer::FlagVertex, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT },
			{ Buffer::FlagIndex, VK_ACCESS_INDEX_READ_BIT },
			{ Buffer::FlagTexel, VK_ACCESS_SHADER_READ_BIT },
			{ Buffer::FlagTracing | Buffer::FlagAccel, VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR },
		};

		// The same three flags as the device address row of usages. The two must agree: memory
		// bound to a buffer with that usage needs the device address allocation flag, and
		// create_address() needs the usage.
		constexpr uint32_t address_flags = Buffer::FlagAddress | Buffer::FlagTracing | Buffer::FlagScratch;

		inline uint64_t align(uint64_t value, uint64_t alignment) {
			return VKContext::Buffer::align(value, alignment);
		}

		// An alignment of 0 accepts any address, which also avoids a modulo by zero.
		inline bool is_aligned(const void *address, uint64_t alignment) {
			return (alignment == 0 || ((uintptr_t)address % alignment) == 0);
		}

	} // namespace VKBufferTables

	using namespace VKBufferTables;

	/*
	 */
	VKBuffer::VKBuffer(uint32_t index) : Buffer(index) {

	}

	VKBuffer::~VKBuffer() {
		device_link.clear(this);
	}

	// Destroys at once, so the device must be done with the buffer; clear(VKContext*) is the
	// variant that hands the handles to the context. The fields are reset at the end, so a second
	// call finds nothing to destroy.
	void VKBuffer::clear() {
		// The adapter is looked up when there is a Vulkan object to destroy, so clearing an empty
		// buffer needs no device.
		VKAdapter *adapter = (buffer || buffer_view || buffer_memory.memory || buffer_pages) ? get_adapter() : nullptr;
		VkDevice device = (adapter) ? adapter->getDevice() : VK_NULL_HANDLE;
		if(device) {
			// The view goes before the buffer it was made from, and the memory goes after both.
			if(buffer_view) vkDestroyBufferView(device, buffer_view, VK::getAllocator());
			// A buffer with FlagExtern wraps a handle that belongs to the caller. The flag has to
			// be readable here, which is why the base class is cleared last.
			if(buffer && !hasFlag(FlagExtern)) vkDestroyBuffer(device, buffer, VK::getAllocator());
			adapter->freeMemory(buffer_memory);
			if(buffer_pages) {
				for(VK::MemoryPtr &page : buffer_pages->page_memory) adapter->freeMemory(page);
			}
		}
		// the host block outlives the memory that imports it
		if(shared_ptr) free(shared_ptr);
		// The descriptor is the buffer's own: an export leaves it with the application, and an
		// import from another buffer works on a duplicate.
		if(interop_fd != -1) close(interop_fd);
		delete buffer_pages;
		buffer = VK_NULL_HANDLE;
		buffer_view = VK_NULL_HANDLE;
		buffer_access = 0;
		buffer_memory = VK::MemoryPtr();
		buffer_address = 0;
		shared_ptr = nullptr;
		shared_address = nullptr;
		interop_fd = -1;
		buffer_pages = nullptr;
		map_offset = 0;
		map_size = 0;
		Buffer::clear();
	}

	// Hands the handles to the context so that commands already recorded can still use them. With
	// a null context this is the immediate clear().
	void VKBuffer::clear(VKContext *context) {
		if(context) {
			if(buffer_view) context->releaseBufferView(buffer_view);
			if(buffer && !hasFlag(FlagExtern)) context->releaseBuffer(buffer);
			context->releaseMemory(buffer_memory);
			if(buffer_pages) {
				for(VK::MemoryPtr &page : buffer_pages->page_memory) context->releaseMemory(page);
			}
			// freed after the memory of the same frame
			if(shared_ptr) context->releaseHostMemory(shared_ptr);
			// The released handles are nulled so that clear() below does not destroy or free them
			// a second time.
			buffer_view = VK_NULL_HANDLE;
			buffer = VK_NULL_HANDLE;
			shared_ptr = nullptr;
		}
		clear();
	}

	/*
	 */
	VkBufferUsageFlags VKBuffer::get_usage_flags(Flags flags) {
		// Transfer destination is in every usage because set() and clear() write the buffer with
		// transfer commands, whatever its role.
		VkBufferUsageFlags ret = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
		for(const Usage &usage : usages) {
			if(flags & usage.flags) ret |= usage.usage;
		}
		return ret;
	}

	VkBufferCreateFlags VKBuffer::get_create_flags(Flags flags) {
		// Vulkan asks for the binding bit whenever the residency bit is set; residency is what
		// permits pages without memory.
		if(flags & FlagSparse) return VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT;
		return 0;
	}

	// Picks the memory by who touches it. Shared memory is host-visible, no host access means
	// device-local, and FlagWrite is tested before FlagRead, so a buffer with both gets the write
	// choice.
	VkMemoryPropertyFlags VKBuffer::get_memory_properties(Flags flags, const VKAdapter *adapter) {
		if(flags & FlagShared) return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		if((flags & (FlagRead | FlagWrite)) == 0) return VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
		if(flags & FlagWrite) {
			// Host writes go straight into device-local memory when the device has such a type;
			// otherwise plain host-visible memory is used.
			VkMemoryPropertyFlags both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
			return (adapter && adapter->hasMemoryType(both)) ? both : (VkMemoryPropertyFlags)VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		}
		// Host reads from uncached memory are slow, so a cached type is preferred. It may be
		// non-coherent, which sync_mapped() takes care of.
		VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
		return (adapter && adapter->hasMemoryType(cached)) ? cached : (VkMemoryPropertyFlags)VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	}

	VkAccessFlags VKBuffer::getBufferAccessFlags(Flags flags) const {
		// FlagNone stands for the buffer's own flags. Passing a subset asks for the access of one
		// role.
		if(flags == FlagNone) flags = buffer_flags;
		VkAccessFlags ret = 0;
		for(const Access &access : accesses) {
			if(flags & access.flags) ret |= access.access;
		}
		return ret;
	}

	// Tests the features a buffer depends on before vkCreateBuffer is called. It reads
	// buffer_flags, so init() must have run, and info must carry the final flags and usage.
	bool VKBuffer::check_create(const VkBufferCreateInfo &info) const {
		VKAdapter *adapter = get_adapter();
		if(adapter == nullptr) return false;
		const VkPhysicalDeviceFeatures &features = adapter->getFeatures();
		if((info.flags & VK_BUFFER_CREATE_SPARSE_BINDING_BIT) && !features.sparseBinding) return false;
		if((info.flags & VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT) && !features.sparseResidencyBuffer) return false;
		if((buffer_flags & address_flags) && !adapter->hasBufferDeviceAddress()) return false;
		// FlagMapped counts as shared when an external structure is chained, which is the case
		// where create() imports the caller's own block.
		bool shared = hasFlag(FlagShared) || (info.pNext && hasFlag(FlagMapped));
		// A buffer that is neither shared nor exported needs no external memory query.
		if(!shared && !hasFlag(FlagInterop)) return true;
		if(!adapter->hasExternalMemory() && !(shared && adapter->hasExternalMemoryHostEXT())) return false;
		if(shared && !adapter->hasExternalMemoryHostEXT()) return false;
		VkPhysicalDeviceExternalBufferInfo buffer_info = VK::structure<VkPhysicalDeviceExternalBufferInfo>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_BUFFER_INFO);
		buffer_info.flags = info.flags;
		buffer_info.usage = info.usage;
		// One handle type is queried. Host memory wins when both kinds are asked for, in line with
		// the allocation chain in create().
		buffer_info.handleType = (shared) ? VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		VkExternalBufferProperties properties = VK::structure<VkExternalBufferProperties>(VK_STRUCTURE_TYPE_EXTERNAL_BUFFER_PROPERTIES);
		vkGetPhysicalDeviceExternalBufferProperties(adapter->getAdapter(), &buffer_info, &properties);
		VkExternalMemoryFeatureFlags memory_features = properties.externalMemoryProperties.externalMemoryFeatures;
		// Host memory is imported but not exported, so the exportable feature matters for interop
		// buffers alone.
		if(!shared && (memory_features & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT) == 0) {
			Log::printf(Log::Error, "VKBuffer::create(): can't export %s buffer\n", getDescription().get());
			return false;
		}
		if((memory_features & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) == 0) {
			Log::printf(Log::Error, "VKBuffer::create(): can't import %s buffer\n", getDescription().get());
			return false;
		}
		return true;
	}

	uint64_t VKBuffer::get_host_alignment(const VKAdapter *adapter, const VkMemoryRequirements &requirements) const {
		// Both the buffer and the host import put a lower bound on the alignment, and the larger
		// one serves both. A requirement of 256 with a host limit of 4096 gives 4096; the floor of
		// 1 keeps later divisions valid.
		uint64_t alignment = adapter->getExternalMemoryHostPropertiesEXT().minImportedHostPointerAlignment;
		return std::max<uint64_t>(std::max<uint64_t>(requirements.alignment, alignment), 1);
	}

	bool VKBuffer::get_host_bits(VKAdapter *adapter, const void *address, uint32_t &bits) const {
		// The entry point belongs to an extension and is null when it was not loaded.
		if(vkGetMemoryHostPointerPropertiesEXT == nullptr) return false;
		VkMemoryHostPointerPropertiesEXT properties = VK::structure<VkMemoryHostPointerPropertiesEXT>(VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT);
		if(VK::error(vkGetMemoryHostPointerPropertiesEXT(adapter->getDevice(), VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, address, &properties))) return false;
		// The types that can import this address depend on the address itself, so the query is
		// made per block and not per device.
		bits = properties.memoryTypeBits;
		return true;
	}

	// Needs the buffer handle and the format from init(). Failure leaves buffer_view null, and the
	// caller clears the rest.
	bool VKBuffer::create_view() {
		VKAdapter *adapter = get_adapter();
		VkBufferViewCreateInfo view_info = VK::structure<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
		view_info.buffer = buffer;
		view_info.format = getBufferFormat(buffer_format);
		view_info.offset = 0;
		// whole texels of the buffer
		view_info.range = VK_WHOLE_SIZE;
		if(VK::error(vkCreateBufferView(adapter->getDevice(), &view_info, VK::getAllocator(), &buffer_view))) {
			Log::print(Log::Error, "VKBuffer::create(): can't create buffer view\n");
			// The output of a failed Vulkan call is not to be relied on, and clear() would destroy
			// any nonzero handle.
			buffer_view = VK_NULL_HANDLE;
			return false;
		}
		return true;
	}

	// Called after the memory is bound, as Vulkan requires for buffers that are not sparse. An
	// address of 0 is treated as failure.
	bool VKBuffer::create_address() {
		VKAdapter *adapter = get_adapter();
		if(vkGetBufferDeviceAddressKHR == nullptr) return false;
		VkBufferDeviceAddressInfo address_info = VK::structure<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
		address_info.buffer = buffer;
		buffer_address = vkGetBufferDeviceAddressKHR(adapter->getDevice(), &address_info);
		return (buffer_address != 0);
	}

	/*
	 */
	bool VKBuffer::create(Flags flags, size_t size, Format format) {
		// Any earlier content is dropped first, so a failed create leaves an empty buffer and not
		// the previous one. The failure paths that follow init() end in clear() for the same
		// reason.
		clear();
		if(!init(flags, size, format)) {
			Log::print(Log::Error, "VKBuffer::create(): can't init buffer\n");
			return false;
		}
		// A texel buffer is read through a view, and a view needs a Vulkan format; this is refused
		// before any object exists.
		if(hasFlag(FlagTexel) && getBufferFormat(format) == VK_FORMAT_UNDEFINED) {
			Log::printf(Log::Error, "VKBuffer::create(): can't create %s texel buffer\n", getFormatName());
			clear();
			return false;
		}
		VKAdapter *adapter = get_adapter();
		if(adapter == nullptr) {
			Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
			clear();
			return false;
		}
		VkDevice device = adapter->getDevice();

		// the buffer, with its external handle types
		VkExternalMemoryBufferCreateInfo external_info = VK::structure<VkExternalMemoryBufferCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO);
		// External handle types must be declared when the buffer is created, or memory of that
		// kind can't be bound to it later.
		if(hasFlag(FlagShared)) external_info.handleTypes |= VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
		if(hasFlag(FlagInterop)) external_info.handleTypes |= VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		// The structure is chained when at least one handle type is set, so an ordinary buffer has
		// no external memory chain.
		VkBufferCreateInfo buffer_info = VK::structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, (external_info.handleTypes) ? &external_info : nullptr);
		buffer_info.flags = get_create_flags(flags);
		buffer_info.size = size;
		buffer_info.usage = get_usage_flags(flags);
		buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		if(!check_create(buffer_info) || VK::error(vkCreateBuffer(device, &buffer_info, VK::getAllocator(), &buffer))) {
			Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
			// Nulled because the handle may be unset or undefined here, and clear() would pass it
			// to vkDestroyBuffer.
			buffer = VK_NULL_HANDLE;
			clear();
			return false;
		}

		if(hasFlag(FlagSparse)) {
			// pages of the requirement's alignment, none committed
			buffer_pages = new BufferPages();
			vkGetBufferMemoryRequirements(device, buffer, &buffer_pages->memory_requirements);
			// For a sparse buffer the reported alignment is also the size of a sparse block, so it
			// serves as the page size.
			buffer_page_size = (uint32_t)buffer_pages->memory_requirements.alignment;
			// Rounded up so that the last partial page counts: 100000 bytes with pages of 65536
			// give 2 pages.
			uint64_t num_pages = (size + buffer_page_size - 1) / buffer_page_size;
			buffer_pages->page_memory.resize((uint32_t)num_pages);
			for(VK::MemoryPtr &page : buffer_pages->page_memory) page = VK::MemoryPtr();
		} else {
			// the allocation chain: an import or an export in front of the address flag
			VkMemoryAllocateFlagsInfo flags_info = VK::structure<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
			// The structure is linked in just below when an address is wanted; otherwise it is
			// left out of the chain.
			flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
			void *next = (flags & address_flags) ? &flags_info : nullptr;
			// Both structures are prepared with the same tail, but one of them at most is linked.
			// The order of the tests lets FlagShared win over FlagInterop.
			VkImportMemoryHostPointerInfoEXT import_info = VK::structure<VkImportMemoryHostPointerInfoEXT>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT, next);
			import_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
			VkExportMemoryAllocateInfo export_info = VK::structure<VkExportMemoryAllocateInfo>(VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO, next);
			export_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
			if(hasFlag(FlagShared)) next = &import_info;
			else if(hasFlag(FlagInterop)) next = &export_info;

			VkMemoryRequirements requirements;
			vkGetBufferMemoryRequirements(device, buffer, &requirements);
			if(hasFlag(FlagShared)) {
				uint64_t alignment = get_host_alignment(adapter, requirements);
				// The import must cover a multiple of the host alignment: a size of 5000 with an
				// alignment of 4096 becomes 8192.
				requirements.size = align(requirements.size, alignment);
				requirements.alignment = alignment;
				// The extra alignment bytes leave room to move the start up to an aligned address:
				// with an alignment of 4096 a block at 0x10010 is used from 0x11000, and the end
				// still lies inside the block.
				shared_ptr = malloc(alignment + requirements.size);
				if(shared_ptr == nullptr) {
					Log::printf(Log::Error, "VKBuffer::create(): can't allocate shared memory for %s buffer\n", getDescription().get());
					clear();
					return false;
				}
				uint8_t *address = (uint8_t*)align((uintptr_t)shared_ptr, alignment);
				// malloc leaves the bytes undefined, and both the host and the device can read
				// this block.
				memset(address, 0, requirements.size);
				if(!get_host_bits(adapter, address, requirements.memoryTypeBits)) {
					Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
					clear();
					return false;
				}
				import_info.pHostPointer = address;
				// Two pointers are kept: shared_ptr is what free() needs, shared_address is the
				// aligned start that map() and a later import use.
				shared_address = address;
			}
			// The size, alignment and type bits may have been replaced by those of the host import
			// above, so the allocation has to follow that branch.
			buffer_memory = adapter->allocateMemory(requirements, get_memory_properties(adapter), next);
			if(buffer_memory.memory == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
			// The offset matters because the allocator may place several buffers in one memory
			// object.
			if(VK::error(vkBindBufferMemory(device, buffer, buffer_memory.memory, buffer_memory.offset))) {
				Log::printf(Log::Error, "VKBuffer::create(): can't bind %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
		}

		// The view and the address come after the binding, since both refer to a buffer backed by
		// memory.
		if(hasFlag(FlagTexel) && !create_view()) {
			clear();
			return false;
		}
		if((flags & address_flags) && !create_address()) {
			Log::printf(Log::Error, "VKBuffer::create(): can't get %s buffer address\n", getDescription().get());
			clear();
			return false;
		}
		if(hasFlag(FlagInterop)) {
			VkMemoryGetFdInfoKHR fd_info = VK::structure<VkMemoryGetFdInfoKHR>(VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR);
			// The descriptor stands for the whole memory object, not for the part at
			// buffer_memory.offset.
			fd_info.memory = buffer_memory.memory;
			fd_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
			int fd = -1;
			if(vkGetMemoryFdKHR == nullptr || VK::error(vkGetMemoryFdKHR(device, &fd_info, &fd))) {
				Log::printf(Log::Error, "VKBuffer::create(): can't get %s handle\n", getDescription().get());
				clear();
				return false;
			}
			// Stored once the call has succeeded, so clear() closes real descriptors and skips the
			// -1 of a failed export.
			interop_fd = fd;
		}
		return true;
	}

	// Creates the buffer with its content. Without FlagMapped the data is copied by set(); with it
	// the caller's block itself becomes the memory of the buffer. Both paths end with the barrier
	// to the access of the buffer's role.
	bool VKBuffer::create(VKContext *context, Flags flags, const void *data, size_t size, Format format) {
		if(!(flags & FlagMapped)) {
			if(!create(flags, size, format)) return false;
			// buffer_size bytes are read from data, so the source must be at least as large as the
			// buffer.
			if(!set(context, 0, data, buffer_size)) {
				Log::printf(Log::Error, "VKBuffer::create(): can't set %s buffer\n", getDescription().get());
				clear();
				return false;
			}
		} else {
			clear();
			if(!init(flags, size, format)) {
				Log::print(Log::Error, "VKBuffer::create(): can't init buffer\n");
				return false;
			}
			if(hasFlag(FlagTexel) && getBufferFormat(format) == VK_FORMAT_UNDEFINED) {
				Log::printf(Log::Error, "VKBuffer::create(): can't create %s texel buffer\n", getFormatName());
				clear();
				return false;
			}
			VKAdapter *adapter = get_adapter();
			VkExternalMemoryBufferCreateInfo external_info = VK::structure<VkExternalMemoryBufferCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO);
			// Set without a condition: this path imports host memory whatever the other flags say.
			// The chained structure also makes check_create() take its shared branch.
			external_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
			VkBufferCreateInfo buffer_info = VK::structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, &external_info);
			buffer_info.flags = get_create_flags(flags);
			buffer_info.size = size;
			buffer_info.usage = get_usage_flags(flags);
			buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
			// The tests run in this order: check_create() fills in nothing, and the device is
			// reached last, once the adapter is known to exist.
			if(adapter == nullptr || !check_create(buffer_info) || VK::error(vkCreateBuffer(adapter->getDevice(), &buffer_info, VK::getAllocator(), &buffer))) {
				Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
				buffer = VK_NULL_HANDLE;
				clear();
				return false;
			}
			VkDevice device = adapter->getDevice();
			VkMemoryRequirements requirements;
			vkGetBufferMemoryRequirements(device, buffer, &requirements);
			// The caller's block can't be moved or padded, so pointer and size must already fit.
			// With an alignment of 4096 a block of 8192 bytes passes if the requirement is 8192 as
			// well, while 8200 bytes are refused.
			uint64_t alignment = get_host_alignment(adapter, requirements);
			if(data == nullptr || !is_aligned(data, alignment)) {
				Log::printf(Log::Error, "VKBuffer::create(): invalid %s buffer alignment\n", getDescription().get());
				clear();
				return false;
			}
			// the import covers exactly the caller's block, a multiple of the alignment
			if(size != requirements.size || (size % alignment) != 0) {
				Log::printf(Log::Error, "VKBuffer::create(): invalid %s buffer size\n", getDescription().get());
				clear();
				return false;
			}
			VkMemoryAllocateFlagsInfo flags_info = VK::structure<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
			flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
			VkImportMemoryHostPointerInfoEXT import_info = VK::structure<VkImportMemoryHostPointerInfoEXT>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT, (flags & address_flags) ? &flags_info : nullptr);
			import_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
			// The Vulkan structure takes a non-const pointer. Nothing is copied, so the block must
			// outlive the buffer, and device writes to the buffer land in it.
			import_info.pHostPointer = const_cast<void*>(data);
			requirements.alignment = alignment;
			if(!get_host_bits(adapter, data, requirements.memoryTypeBits)) {
				Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
			// Host-visible memory is requested directly instead of through
			// get_memory_properties(), because the memory is the caller's host block.
			buffer_memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, &import_info);
			if(buffer_memory.memory == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
			if(VK::error(vkBindBufferMemory(device, buffer, buffer_memory.memory, buffer_memory.offset))) {
				Log::printf(Log::Error, "VKBuffer::create(): can't bind %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
			if(hasFlag(FlagTexel) && !create_view()) {
				clear();
				return false;
			}
			if((flags & address_flags) && !create_address()) {
				Log::printf(Log::Error, "VKBuffer::create(): can't get %s buffer address\n", getDescription().get());
				clear();
				return false;
			}
		}
		// The access wanted by all roles of the buffer. After set() the tracked access is a
		// transfer write, so this barrier makes the uploaded bytes visible to the first use.
		VkAccessFlags access = getBufferAccessFlags(buffer_flags);
		// With no matching role the mask is 0 and no barrier is needed. The unforced call also
		// skips it when the tracked access already covers the mask.
		if(access) setBufferAccess(context, access, false);
		return true;
	}

	// Wraps an existing handle without memory of its own, so map() has nothing to return for it.
	// clear() leaves the handle alone when FlagExtern is among the flags.
	bool VKBuffer::create(Flags flags, size_t size, VkBuffer vk_buffer, VkAccessFlags access) {
		clear();
		if(vk_buffer == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKBuffer::create(): buffer is null\n");
			return false;
		}
		if(!init(flags, size, FormatUnknown)) {
			Log::print(Log::Error, "VKBuffer::create(): can't init buffer\n");
			clear();
			return false;
		}
		buffer = vk_buffer;
		// The caller states the access the buffer is in now; it becomes the source side of the
		// first barrier.
		buffer_access = access;
		return true;
	}

	// A second buffer over the memory of other, which must be a shared or an interop buffer. The
	// new object has its own VkBuffer and its own import of the memory.
	bool VKBuffer::create(Buffer *other) {
		clear();
		if(!init(other)) {
			Log::print(Log::Error, "VKBuffer::create(): can't init buffer\n");
			return false;
		}
		// The platform has to be known before the cast below.
		if(other->getPlatform() != PlatformVK) {
			Log::printf(Log::Error, "VKBuffer::create(): can't import %s buffer\n", other->getDescription().get());
			clear();
			return false;
		}
		const VKBuffer *src = static_cast<const VKBuffer*>(other);
		VKAdapter *adapter = get_adapter();
		// memory is shared inside one device only
		if(adapter == nullptr || src->getIndex() != getIndex() || (src->shared_ptr == nullptr && src->interop_fd == -1)) {
			Log::printf(Log::Error, "VKBuffer::create(): can't import %s buffer\n", other->getDescription().get());
			clear();
			return false;
		}
		VkDevice device = adapter->getDevice();
		// Host memory is chosen when the source has both kinds, as it is in create().
		bool host = (src->shared_ptr != nullptr);
		VkExternalMemoryBufferCreateInfo external_info = VK::structure<VkExternalMemoryBufferCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO);
		external_info.handleTypes = (host) ? VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		VkBufferCreateInfo buffer_info = VK::structure<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO, &external_info);
		buffer_info.flags = get_create_flags(buffer_flags);
		buffer_info.size = buffer_size;
		buffer_info.usage = get_usage_flags(buffer_flags);
		buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		// the checks of the kind of memory imported
		buffer_flags = (Flags)(buffer_flags | ((host) ? FlagShared : FlagInterop));
		// check_create() reads the kind of external memory from buffer_flags, so the bit is set
		// for this one call.
		bool checked = check_create(buffer_info);
		// Both bits are dropped again because the importing buffer owns neither a host block nor a
		// descriptor. The calls below, get_memory_properties() among them, see the flags without
		// them.
		buffer_flags = (Flags)(buffer_flags & ~(FlagShared | FlagInterop));
		if(!checked || VK::error(vkCreateBuffer(device, &buffer_info, VK::getAllocator(), &buffer))) {
			Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
			buffer = VK_NULL_HANDLE;
			clear();
			return false;
		}
		VkMemoryRequirements requirements;
		vkGetBufferMemoryRequirements(device, buffer, &requirements);
		VkMemoryAllocateFlagsInfo flags_info = VK::structure<VkMemoryAllocateFlagsInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO);
		flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
		void *address_next = (buffer_flags & address_flags) ? &flags_info : nullptr;
		VkImportMemoryHostPointerInfoEXT host_info = VK::structure<VkImportMemoryHostPointerInfoEXT>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT, address_next);
		VkImportMemoryFdInfoKHR fd_info = VK::structure<VkImportMemoryFdInfoKHR>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR, address_next);
		// The default suits host memory; the descriptor branch replaces it with the choice made
		// from the flags.
		VkMemoryPropertyFlags properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		void *next = nullptr;
		if(host) {
			uint64_t alignment = get_host_alignment(adapter, requirements);
			// The aligned address and not shared_ptr: the alignment is a condition of the import,
			// and this is where the source's bytes start.
			void *address = src->shared_address;
			// Rounded the same way as in create(), so the import does not reach past the block the
			// source allocated.
			requirements.size = align(requirements.size, alignment);
			requirements.alignment = alignment;
			if(!get_host_bits(adapter, address, requirements.memoryTypeBits)) {
				Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
			host_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
			host_info.pHostPointer = address;
			next = &host_info;
		} else {
			fd_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
			// A successful import takes the descriptor over, so a duplicate is passed and the
			// source keeps its own open.
			fd_info.fd = dup(src->interop_fd);
			if(fd_info.fd < 0) {
				Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
				clear();
				return false;
			}
			// the exported memory's own size
			requirements.size = std::max<uint64_t>(requirements.size, src->buffer_memory.size);
			properties = get_memory_properties(adapter);
			next = &fd_info;
		}
		// The import structure in next makes this refer to the existing memory instead of new
		// storage. map() of this buffer goes through buffer_memory, since shared_address stays
		// null here.
		buffer_memory = adapter->allocateMemory(requirements, properties, next);
		if(buffer_memory.memory == VK_NULL_HANDLE) {
			// a failed import leaves the descriptor with us
			if(!host) close(fd_info.fd);
			Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
			clear();
			return false;
		}
		if(VK::error(vkBindBufferMemory(device, buffer, buffer_memory.memory, buffer_memory.offset))) {
			Log::printf(Log::Error, "VKBuffer::create(): can't bind %s buffer memory\n", getDescription().get());
			clear();
			return false;
		}
		if(hasFlag(FlagTexel) && !create_view()) {
			clear();
			return false;
		}
		if((buffer_flags & address_flags) && !create_address()) {
			Log::printf(Log::Error, "VKBuffer::create(): can't get %s buffer address\n", getDescription().get());
			clear();
			return false;
		}
		// The first barrier of this buffer then waits for the last tracked access of the source.
		// After that each object tracks its own accesses and does not see those made through the
		// other.
		buffer_access = src->buffer_access;
		return true;
	}

	/*
	 */
	uint32_t VKBuffer::getNumPages() const {
		return (buffer_pages) ? buffer_pages->page_memory.size() : 0;
	}

	bool VKBuffer::isPageCommitted(uint32_t index) const {
		// A page without memory is one that was not committed or was released again. An index past
		// the end and a buffer that is not sparse both give false.
		return (buffer_pages && index < buffer_pages->page_memory.size() && buffer_pages->page_memory[index].memory != VK_NULL_HANDLE);
	}

	/*
	 */
	bool VKBuffer::setBufferAccess(VKContext *context, VkAccessFlags access, bool force) {
		// Skipped when the tracked access contains every wanted bit: shader read is covered by
		// shader read and write, but not the other way round. force is for callers that need the
		// barrier regardless.
		if(!force && (buffer_access & access) == access) return false;
		context->barrier(buffer, buffer_access, access, 0, buffer_size);
		// The new access replaces the old one and is not added to it. The barrier above needs the
		// old value, so the order matters.
		buffer_access = access;
		return true;
	}

	// Fills barrier for the caller to record and updates the tracking at once, so a true result
	// obliges the caller to submit it. On false, barrier is left as it was.
	bool VKBuffer::setBufferAccess(VkBufferMemoryBarrier &barrier, VkAccessFlags access, bool force) {
		if(!force && (buffer_access & access) == access) return false;
		VK::barrier(barrier, buffer, buffer_access, access, 0, buffer_size);
		buffer_access = access;
		return true;
	}

	/*
	 */
	bool VKBuffer::set_range(VKContext *context, size_t offset, const uint8_t *data, size_t size) {
		// The staging path: the bytes go into the context's upload ring now, and the command
		// buffer copies them into the buffer later. The caller may reuse data as soon as this
		// returns.
		VK::BufferPtr ptr = context->getUploadBuffer(16, size);
		if(ptr.data) {
			memcpy(ptr.data, data, size);
			// Recorded ahead of the copy so that earlier work on the buffer finishes before its
			// bytes are replaced.
			setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT, false);
			VkBufferCopy region = { ptr.offset, offset, size };
			get_adapter()->vkCmdCopyBuffer(context->getCommand(), ptr.buffer, buffer, 1, &region);
			// as after a copy: later transfers into the buffer come after this one
			context->barrier(buffer, buffer_access, buffer_access, 0, buffer_size);
			return true;
		}
		// halves after a wait while they are large enough to be worth it
		if(size < MinSplitSize || !context->finish(true, false)) {
			Log::print(Log::Error, "VKBuffer::set(): can't get upload buffer\n");
			return false;
		}
		// The ring had no room for the whole range, so after the wait each half tries again and
		// may split further. A size of 1001 gives 500 and 501, so no byte is lost. If the second
		// half fails, the copy of the first is already recorded.
		size_t half = size / 2;
		if(!set_range(context, offset, data, half) || !set_range(context, offset + half, data + half, size - half)) return false;
		Log::printf(Log::Warning, "VKBuffer::set(): CPU syncronization for %s buffer\n", String::fromBytes(size, 2).get());
		return true;
	}

	// Two ways in: a buffer with FlagWrite is written through its mapping without a command, any
	// other goes through the upload ring.
	bool VKBuffer::set(VKContext *context, size_t offset, const void *data, size_t size) {
		if(!check_set(offset, size)) {
			Log::print(Log::Error, "VKBuffer::set(): can't set buffer\n");
			return false;
		}
		if(hasFlag(FlagWrite)) {
			// The host writes at once, not in the order of recorded commands. map() waits for
			// earlier work just for buffers with FlagRead.
			void *dest = map(context, offset, size);
			if(dest == nullptr) return false;
			memcpy(dest, data, size);
			return unmap(context);
		}
		return set_range(context, offset, static_cast<const uint8_t*>(data), size);
	}

	// The mirror of set_range(), but it blocks: the bytes exist on the host after the copy has
	// run, so each successful piece ends in a wait.
	bool VKBuffer::get_range(VKContext *context, size_t offset, uint8_t *data, size_t size) {
		VK::BufferPtr ptr = context->getDownloadBuffer(16, size);
		if(ptr.data) {
			// Makes earlier writes visible to the transfer. It must come before the copy command
			// in the same command buffer.
			setBufferAccess(context, VK_ACCESS_TRANSFER_READ_BIT, false);
			VkBufferCopy region = { offset, ptr.offset, size };
			get_adapter()->vkCmdCopyBuffer(context->getCommand(), buffer, ptr.buffer, 1, &region);
			// Recorded before the wait so that the copied bytes are visible to the host once the
			// work is done.
			context->barrier(ptr.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, ptr.offset, size);
			if(!context->finish(true, false)) {
				Log::print(Log::Error, "VKBuffer::get(): can't get buffer\n");
				return false;
			}
			memcpy(data, ptr.data, size);
			// Gives this range of the ring back to transfer writes, so that a later download into
			// it is ordered after the host's read.
			context->barrier(ptr.buffer, VK_ACCESS_HOST_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, ptr.offset, size);
			return true;
		}
		if(size < MinSplitSize || !context->finish(true, false)) {
			Log::print(Log::Error, "VKBuffer::get(): can't get download buffer\n");
			return false;
		}
		// The wait may have freed space in the ring. The halves are read one after the other, and
		// data is complete when both have succeeded.
		size_t half = size / 2;
		if(!get_range(context, offset, data, half) || !get_range(context, offset + half, data + half, size - half)) return false;
		Log::printf(Log::Warning, "VKBuffer::get(): CPU syncronization for %s buffer\n", String::fromBytes(size, 2).get());
		return true;
	}

	bool VKBuffer::get(VKContext *context, size_t offset, void *data, size_t size) {
		if(!check_get(offset, size)) {
			Log::print(Log::Error, "VKBuffer::get(): can't get buffer\n");
			return false;
		}
		// A readable buffer is copied from its mapping; map() does the waiting and makes the
		// device's writes visible.
		if(hasFlag(FlagRead)) {
			const void *src = map(context, offset, size);
			if(src == nullptr) return false;
			memcpy(data, src, size);
			return unmap(context);
		}
		// Without FlagSource the buffer lacks the transfer source usage, so a copy out of it would
		// be invalid.
		if(!hasFlag(FlagSource)) {
			Log::print(Log::Error, "VKBuffer::get(): can't get non-source buffer\n");
			return false;
		}
		return get_range(context, offset, static_cast<uint8_t*>(data), size);
	}

	/*
	 */
	void VKBuffer::sync_mapped(size_t offset, size_t size, bool flush) {
		if(shared_address || buffer_memory.memory == VK_NULL_HANDLE) return;
		VKAdapter *adapter = get_adapter();
		const VkMemoryType &type = adapter->getMemory().memoryTypes[buffer_memory.type];
		if(type.propertyFlags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) return;
		// the range in atoms of the whole memory object
		uint64_t atom = std::max<uint64_t>(adapter->getLimits().nonCoherentAtomSize, 1);
		// Vulkan wants the range in whole atoms. With an atom of 64, a memory offset of 0, an
		// offset of 100 and a size of 50, the range runs from 64 to 192, a size of 128.
		uint64_t begin = (buffer_memory.offset + offset) / atom * atom;
		uint64_t end = align(buffer_memory.offset + offset + size, atom);
		VkMappedMemoryRange range = VK::structure<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
		range.memory = buffer_memory.memory;
		range.offset = begin;
		// Rounding up may pass the end of the allocation; for pooled memory the range then extends
		// to the end of the memory object.
		range.size = (end > buffer_memory.offset + align(buffer_memory.size, atom) && buffer_memory.pool) ? VK_WHOLE_SIZE : end - begin;
		// Flush publishes host writes to the device, invalidate lets the host see device writes.
		if(flush) VK::error(vkFlushMappedMemoryRanges(adapter->getDevice(), 1, &range));
		else VK::error(vkInvalidateMappedMemoryRanges(adapter->getDevice(), 1, &range));
	}

	void *VKBuffer::map(VKContext *context, size_t offset, size_t size) {
		if(!check_map(offset, size)) {
			Log::print(Log::Error, "VKBuffer::map(): can't map buffer\n");
			return nullptr;
		}
		// a read sees every operation recorded on the buffer before it: any
		// access but the host's own waits for the frame that made it
		if(hasFlag(FlagRead) && (buffer_access & ~(VkAccessFlags)VK_ACCESS_HOST_READ_BIT) != 0) {
			// Forced, because the tracked mask may already contain the host read bit next to
			// others and the barrier would otherwise be skipped. Afterwards just the host read
			// remains, so a second map() does not wait again.
			setBufferAccess(context, VK_ACCESS_HOST_READ_BIT, true);
			if(!context->finish(true, false)) {
				Log::printf(Log::Error, "VKBuffer::map(): can't wait for %s buffer\n", getDescription().get());
				return nullptr;
			}
		}
		uint8_t *ret = nullptr;
		if(shared_address) {
			ret = shared_address + offset;
		} else if(buffer_memory.data) {
			// the allocator keeps host-visible memory mapped for its life
			ret = buffer_memory.data + offset;
		} else {
			void *data = nullptr;
			// The pointer returned already includes the offset, unlike the two cases above that
			// add it.
			if(buffer_memory.memory == VK_NULL_HANDLE || VK::error(vkMapMemory(get_adapter()->getDevice(), buffer_memory.memory, buffer_memory.offset + offset, size, 0, &data))) {
				Log::printf(Log::Error, "VKBuffer::map(): can't map %s buffer\n", getDescription().get());
				return nullptr;
			}
			ret = static_cast<uint8_t*>(data);
		}
		// Runs after the wait above: invalidating before the device has finished could leave old
		// bytes in the cache.
		if(hasFlag(FlagRead)) sync_mapped(offset, size, false);
		// Kept for unmap(), which flushes exactly this range. There is one such pair, so a buffer
		// has one mapping at a time.
		map_offset = offset;
		map_size = size;
		buffer_mapped = true;
		return ret;
	}

	bool VKBuffer::unmap(VKContext *context) {
		(void)context;
		PELK_ASSERT(isCreated(), "VKBuffer::unmap(): buffer is not created");
		PELK_ASSERT(isMapped(), "VKBuffer::unmap(): buffer is not mapped");
		// The flush needs the memory still mapped, so it precedes vkUnmapMemory.
		if(hasFlag(FlagWrite)) sync_mapped(map_offset, map_size, true);
		// The same condition under which map() called vkMapMemory; the other two pointers belong
		// to the shared block or the allocator and stay mapped.
		if(shared_address == nullptr && buffer_memory.data == nullptr) vkUnmapMemory(get_adapter()->getDevice(), buffer_memory.memory);
		buffer_mapped = false;
		map_offset = 0;
		map_size = 0;
		return true;
	}

	/*
	 */
	bool VKBuffer::copy(VKContext *context, size_t dest_offset, VKBuffer *src, size_t src_offset, size_t size) {
		if(!check_copy(dest_offset, src, src_offset, size)) {
			Log::print(Log::Error, "VKBuffer::copy(): can't copy buffer\n");
			return false;
		}
		VkBufferMemoryBarrier barriers[2];
		VkAccessFlags old_access = 0;
		// Up to two barriers go into one command, one for each buffer.
		uint32_t num_barriers = 0;
		// a copy inside one buffer also reads it
		VkAccessFlags dest_access = buffer_access;
		VkAccessFlags dest_want = (src == this) ? (VkAccessFlags)(VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT) : (VkAccessFlags)VK_ACCESS_TRANSFER_WRITE_BIT;
		if(setBufferAccess(barriers[num_barriers], dest_want, false)) old_access |= dest_access, num_barriers++;
		VkAccessFlags src_access = src->buffer_access;
		// For a copy within one buffer the first barrier already covers both directions, and a
		// second would overwrite the tracked access with read alone.
		if(src != this && src->setBufferAccess(barriers[num_barriers], VK_ACCESS_TRANSFER_READ_BIT, false)) old_access |= src_access, num_barriers++;
		VKAdapter *adapter = get_adapter();
		VkCommandBuffer command = context->getCommand();
		// Buffers without an earlier access give no stage to wait for, so there is nothing to
		// order and the command is left out.
		if(num_barriers && VK::getPipelineStageMask(old_access) != 0) {
			adapter->vkCmdPipelineBarrier(command, VK::getPipelineStageMask(old_access), VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, num_barriers, barriers, 0, nullptr);
		}
		VkBufferCopy region = { src_offset, dest_offset, size };
		adapter->vkCmdCopyBuffer(command, src->buffer, buffer, 1, &region);
		// The same access on both sides orders this copy before later transfers, for which the
		// unforced setBufferAccess() would record nothing.
		context->barrier(buffer, buffer_access, buffer_access, 0, buffer_size);
		return true;
	}

	// Fills a range with a value repeated as a 32-bit pattern. Unlike the other clear() functions
	// it keeps the buffer and its memory.
	bool VKBuffer::clear(VKContext *context, Format format, size_t offset, const void *value, size_t size) {
		if(!check(offset, size)) {
			Log::print(Log::Error, "VKBuffer::clear(): can't clear buffer\n");
			return false;
		}
		// the fill writes whole 32-bit words
		if((offset % 4) != 0 || (size % 4) != 0) {
			Log::printf(Log::Error, "VKBuffer::clear(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)(offset + size), getDescription().get());
			return false;
		}
		bool status = true;
		// The value is packed into one word according to format; status turns false when that
		// can't be done, and nothing has been recorded by then.
		uint32_t data = get_clear_value(format, value, &status);
		if(!status) {
			Log::print(Log::Error, "VKBuffer::clear(): can't clear buffer\n");
			return false;
		}
		setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT, false);
		get_adapter()->vkCmdFillBuffer(context->getCommand(), buffer, offset, size, data);
		context->barrier(buffer, buffer_access, buffer_access, 0, buffer_size);
		return true;
	}

	/*
	 */
	bool VKBuffer::bind(VKContext *context, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit, VkFence fence) {
		if(!check_bind(offsets, sizes, num_ranges) || buffer_pages == nullptr) {
			Log::print(Log::Error, "VKBuffer::bind(): can't bind buffer\n");
			return false;
		}
		VKAdapter *adapter = get_adapter();
		ArrayStack<VkSparseMemoryBind, 1024> binds;
		uint32_t num_pages = buffer_pages->page_memory.size();
		// the page indices first: a bad one changes nothing
		for(uint32_t i = 0; i < num_ranges; i++) {
			// With pages of 65536, an offset of 131072 and a size of 196608 give first 2 and count
			// 3, which are pages 2, 3 and 4.
			uint32_t first = (uint32_t)(offsets[i] / buffer_page_size);
			uint32_t count = (uint32_t)(sizes[i] / buffer_page_size);
			// The second test catches a sum that wraps around 32 bits and would look like a small
			// index.
			if(first + count > num_pages || first + count < first) {
				Log::printf(Log::Error, "VKBuffer::bind(): invalid page index %u for %s buffer\n", std::max(first, num_pages), getDescription().get());
				return false;
			}
		}
		// The requirement describes the whole buffer. Size and alignment are cut down to one page,
		// while the memory type bits are kept.
		VkMemoryRequirements requirements = buffer_pages->memory_requirements;
		requirements.size = buffer_page_size;
		requirements.alignment = buffer_page_size;
		for(uint32_t i = 0; i < num_ranges; i++) {
			uint32_t first = (uint32_t)(offsets[i] / buffer_page_size);
			uint32_t count = (uint32_t)(sizes[i] / buffer_page_size);
			for(uint32_t index = first; index < first + count; index++) {
				VK::MemoryPtr &page = buffer_pages->page_memory[index];
				// Compares the present state with the wanted one: a committed page is skipped on
				// commit, an empty one on release.
				if((page.memory != VK_NULL_HANDLE) == commit) continue;
				// a decommitted page is freed once the unbinding has run
				if(commit) page = adapter->allocateMemory(requirements, get_memory_properties(adapter), nullptr);
				else context->releaseMemory(page);
				VkSparseMemoryBind bind = {};
				bind.resourceOffset = (uint64_t)index * buffer_page_size;
				bind.size = buffer_page_size;
				// Read after the branch above has updated the page. In a sparse bind, a memory
				// handle binds the page and a null handle unbinds it.
				bind.memory = page.memory;
				bind.memoryOffset = page.offset;
				binds.append(bind);
			}
		}
		// nothing to change: a fence still gets its signal, from an empty bind
		if(binds.size() == 0 && fence == VK_NULL_HANDLE) return true;
		// Points into binds, so it is filled in after the last append, which could still move the
		// array.
		VkSparseBufferMemoryBindInfo buffer_info = { buffer, binds.size(), binds.get() };
		VkBindSparseInfo bind_info = VK::structure<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
		if(binds.size()) {
			bind_info.bufferBindCount = 1;
			bind_info.pBufferBinds = &buffer_info;
		}
		if(VK::error(context->bindSparse(bind_info, fence))) {
			Log::print(Log::Error, "VKBuffer::bind(): can't bind buffer memory\n");
			return false;
		}
		return true;
	}

	/*
	 */
	VKBufferTable::VKBufferTable(uint32_t index) : BufferTable(index) {

	}

	VKBufferTable::~VKBufferTable() {
		device_link.clear(this);
	}

	void VKBufferTable::clear() {
		VK::destroyTableSet(getIndex(), descriptor_layout, descriptor_pool, descriptor_set);
		BufferTable::clear();
	}

	// The pool goes to the context because recorded work may still read its set. The set needs no
	// release of its own: it goes with the pool.
	void VKBufferTable::clear(VKContext *context) {
		if(context && descriptor_pool) {
			context->releaseDescriptorPool(descriptor_pool);
			// Nulled before clear(), which would otherwise destroy the released pool at once.
			descriptor_pool = VK_NULL_HANDLE;
		}
		clear();
	}

	bool VKBufferTable::create(uint32_t size) {
		clear();
		uint32_t limit = VK::getTableLimit(VK::getAdapter(getIndex()), VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
		// The smaller of the device's limit and the library's own applies. The size is checked
		// before init(), so a refused table stays empty.
		if(limit > MaxTableSize) limit = MaxTableSize;
		if(size > limit) {
			Log::printf(Log::Error, "VKBufferTable::create(): table size %u is above the limit %u\n", size, limit);
			return false;
		}
		if(!init(size)) {
			Log::print(Log::Error, "VKBufferTable::create(): can't init table\n");
			return false;
		}
		VKAdapter *adapter = VK::getAdapter(getIndex());

		if(!VK::createTableSet(adapter, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, size, "VKBufferTable", descriptor_layout, descriptor_pool, descriptor_set)) {
			// A partial failure may leave a layout or a pool behind, and clear() removes whatever
			// exists.
			clear();
			return false;
		}
		return true;
	}

	bool VKBufferTable::set(VKContext *context, uint32_t index, Buffer *buffer, bool owner) {
		// Tested before check_set() and the cast, so a buffer of another platform is refused up
		// front.
		if(buffer && buffer->getPlatform() != PlatformVK) {
			Log::print(Log::Error, "VKBufferTable::set(): can't set buffer\n");
			return false;
		}
		if(!check_set(index, buffer, owner)) {
			Log::print(Log::Error, "VKBufferTable::set(): can't set buffer\n");
			return false;
		}
		// an empty slot keeps its old descriptor, which the shaders must not read
		if(buffer == nullptr) return true;
		VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
		// Shaders may read and write any buffer of the table, and the table can't tell which, so
		// the access for both is set here and not at the dispatch.
		vk_buffer->setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, false);
		VkDescriptorBufferInfo buffer_info = { vk_buffer->getBuffer(), 0, vk_buffer->getSize() };
		VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
		write.dstSet = descriptor_set;
		write.dstBinding = 0;
		// The table is one array at binding 0, so the table index is the array element.
		write.dstArrayElement = index;
		write.descriptorCount = 1;
		write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		write.pBufferInfo = &buffer_info;
		// Takes effect at once and not in command order. The set is made for update after bind, so
		// a table already bound need not be bound again.
		vkUpdateDescriptorSets(VK::getDevice(getIndex()), 1, &write, 0, nullptr);
		return true;
	}

	bool VKBufferTable::set(VKContext *context, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner) {
		// The whole list is checked first, so a bad entry is found before any slot is changed.
		for(uint32_t i = 0; i < num_buffers; i++) {
			if(buffers[i] && buffers[i]->getPlatform() != PlatformVK) {
				Log::print(Log::Error, "VKBufferTable::set(): can't set buffers\n");
				return false;
			}
		}
		if(!check_set(index, buffers, num_buffers, owner)) {
			Log::print(Log::Error, "VKBufferTable::set(): can't set buffers\n");
			return false;
		}
		ArrayStack<VkBufferMemoryBarrier, 1024> barriers;
		ArrayStack<VkDescriptorBufferInfo, 1024> infos;
		ArrayStack<VkWriteDescriptorSet, 1024> writes;
		// Sized ahead of the loop because the writes keep pointers to its elements; growing the
		// array later could move them. Entries of null buffers stay unused.
		infos.resize(num_buffers);
		VkAccessFlags src_access = 0, dest_access = 0;
		for(uint32_t i = 0; i < num_buffers; i++) {
			if(buffers[i] == nullptr) continue;
			VKBuffer *buffer = static_cast<VKBuffer*>(buffers[i]);
			// Read before setBufferAccess() replaces it, and added to the source mask when a
			// barrier results.
			VkAccessFlags old_access = buffer->getBufferAccess();
			VkBufferMemoryBarrier barrier;
			if(buffer->setBufferAccess(barrier, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, false)) {
				barriers.append(barrier);
				src_access |= old_access;
				dest_access |= barrier.dstAccessMask;
			}
			infos[i] = { buffer->getBuffer(), 0, buffer->getSize() };
			VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			write.dstSet = descriptor_set;
			write.dstBinding = 0;
			// Null entries are skipped but still count: with index 10 and a null second entry, the
			// first and third buffers go to elements 10 and 12.
			write.dstArrayElement = index + i;
			write.descriptorCount = 1;
			write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
			write.pBufferInfo = &infos[i];
			writes.append(write);
		}
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(barriers.size()) {
			// The top-of-pipe bit keeps the mask from being empty when the buffers had no earlier
			// access, as an empty stage mask is not accepted.
			VkPipelineStageFlags src_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK::getPipelineStageMask(src_access);
			VkPipelineStageFlags dest_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK::getPipelineStageMask(dest_access);
			adapter->vkCmdPipelineBarrier(context->getCommand(), src_stages, dest_stages, 0, 0, nullptr, barriers.size(), barriers.get(), 0, nullptr);
		}
		// One call writes all slots. A list of nulls leaves no writes, and the call is skipped.
		if(writes.size()) vkUpdateDescriptorSets(adapter->getDevice(), writes.size(), writes.get(), 0, nullptr);
		return true;
	}

} // namespace Pelk
