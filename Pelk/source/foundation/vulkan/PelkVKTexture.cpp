// Vulkan textures: the format tables, image parameters and their checks,
// creation (plain, from an image, adopted, imported, sparse), views, one
// tracked layout per image, uploads and read-backs through the rings,
// copies, clears, blitted mipmaps, sparse tiles; texture tables as one
// update-after-bind descriptor set of sampled images.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include <unistd.h>

#include <core/PelkLog.h>
#include <foundation/PelkCapacities.h>

#include "PelkVKBuffer.h"
#include "PelkVKTexture.h"

namespace Pelk {

	namespace VKTextureTables {

#include <PelkFormatVK.inc>

		inline uint64_t round_up(uint64_t value, uint64_t alignment) {
			return VKContext::Buffer::align(value, alignment);
		}

		// staging offsets: the adapter's copy alignment and a multiple of the
		// texel block (12-byte texels), of 4 for depth and stencil
		inline uint32_t copy_alignment(const VKAdapter *adapter, Format format) {
			uint64_t texel = std::max(std::max(getFormatPixelSize(format), getFormatBlockSize(format)), 4u);
			return (uint32_t)std::lcm(std::max<uint64_t>(128, adapter->getLimits().optimalBufferCopyOffsetAlignment), texel);
		}

		inline uint32_t div_up(uint32_t value, uint32_t size) {
			return (value + size - 1) / size;
		}

		// the host alignment of imports for a requirement
		uint64_t get_import_alignment(const VKAdapter *adapter, const VkMemoryRequirements &requirements) {
			uint64_t alignment = adapter->getExternalMemoryHostPropertiesEXT().minImportedHostPointerAlignment;
			return std::max<uint64_t>(std::max<uint64_t>(requirements.alignment, alignment), 1);
		}

		bool get_import_bits(VKAdapter *adapter, const void *address, uint32_t &bits) {
			if(vkGetMemoryHostPointerPropertiesEXT == nullptr) return false;
			VkMemoryHostPointerPropertiesEXT properties = VK::structure<VkMemoryHostPointerPropertiesEXT>(VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT);
			if(VK::error(vkGetMemoryHostPointerPropertiesEXT(adapter->getDevice(), VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, address, &properties))) return false;
			bits = properties.memoryTypeBits;
			return true;
		}

		// an integer clear value in the range of the format's components
		template <class Type> Type clamp_round(float32_t value, double low, double high) {
			double v = std::nearbyint((double)value);
			if(!(v >= low)) v = low;
			if(v > high) v = high;
			return (Type)v;
		}

	} // namespace VKTextureTables

	using namespace VKTextureTables;

	/*
	 */
	VkFormat VKBuffer::getBufferFormat(Format format) {
		if(!isValidFormat(format)) return VK_FORMAT_UNDEFINED;
		return buffer_formats[format];
	}

	VkFormat VKTexture::getPixelFormat(Format format) {
		if(!isValidFormat(format)) return VK_FORMAT_UNDEFINED;
		return texture_formats[format];
	}

	Format VKTexture::getImageFormat(Format format) {
		if(!isValidFormat(format)) return FormatUnknown;
		return image_formats[format];
	}

	/*
	 */
	VKTexture::VKTexture(uint32_t index) : Texture(index) {

	}

	VKTexture::~VKTexture() {
		device_link.clear(this);
	}

	void VKTexture::clear() {
		VKAdapter *adapter = (texture || texture_view || texture_memory.memory || texture_tiles) ? get_adapter() : nullptr;
		if(adapter) {
			VkDevice device = adapter->getDevice();
			if(texture_view) vkDestroyImageView(device, texture_view, VK::getAllocator());
			if(texture && !hasFlag(FlagExtern)) vkDestroyImage(device, texture, VK::getAllocator());
			adapter->freeMemory(texture_memory);
			if(texture_tiles) {
				for(VK::MemoryPtr &tile : texture_tiles->tile_memory) adapter->freeMemory(tile);
				for(VK::MemoryPtr &tail : texture_tiles->tail_memory) adapter->freeMemory(tail);
			}
		}
		if(shared_ptr) free(shared_ptr);
		if(interop_fd != -1) close(interop_fd);
		delete texture_tiles;
		pixel_format = VK_FORMAT_UNDEFINED;
		texture = VK_NULL_HANDLE;
		texture_layout = VK_IMAGE_LAYOUT_UNDEFINED;
		texture_view = VK_NULL_HANDLE;
		texture_memory = VK::MemoryPtr();
		shared_ptr = nullptr;
		shared_address = nullptr;
		interop_fd = -1;
		texture_tiles = nullptr;
		Texture::clear();
	}

	void VKTexture::clear(VKContext *context) {
		if(context) {
			if(texture_view) context->releaseImageView(texture_view);
			if(texture && !hasFlag(FlagExtern)) context->releaseImage(texture);
			context->releaseMemory(texture_memory);
			if(texture_tiles) {
				for(VK::MemoryPtr &tile : texture_tiles->tile_memory) context->releaseMemory(tile);
				for(VK::MemoryPtr &tail : texture_tiles->tail_memory) context->releaseMemory(tail);
			}
			if(shared_ptr) context->releaseHostMemory(shared_ptr);
			texture_view = VK_NULL_HANDLE;
			texture = VK_NULL_HANDLE;
			shared_ptr = nullptr;
		}
		clear();
	}

	/*
	 */
	uint32_t VKTexture::getNumTiles() const {
		return (texture_tiles) ? texture_tiles->tile_memory.size() : 0;
	}

	bool VKTexture::isTileCommitted(uint32_t index) const {
		return (texture_tiles && index < texture_tiles->tile_memory.size() && texture_tiles->tile_memory[index].memory != VK_NULL_HANDLE);
	}

	uint32_t VKTexture::getNumTails() const {
		return (texture_tiles) ? texture_tiles->tail_memory.size() : 0;
	}

	bool VKTexture::isTailCommitted(uint32_t index) const {
		return (texture_tiles && index < texture_tiles->tail_memory.size() && texture_tiles->tail_memory[index].memory != VK_NULL_HANDLE);
	}

	/*
	 */
	VkImageTiling VKTexture::get_image_tiling(Flags flags) const {
		return (flags & (FlagRead | FlagWrite | FlagShared)) ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
	}

	VkImageCreateFlags VKTexture::get_create_flags() const {
		VkImageCreateFlags ret = 0;
		if(isCubeType()) ret |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
		if(hasFlag(FlagSparse)) ret |= VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
		if(hasFlag(FlagMutable)) ret |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
		return ret;
	}

	VkImageUsageFlags VKTexture::get_usage_flags() const {
		VkImageUsageFlags ret = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		if(!is64BitFormat()) ret |= VK_IMAGE_USAGE_SAMPLED_BIT;
		if(hasFlag(FlagSurface)) ret |= VK_IMAGE_USAGE_STORAGE_BIT;
		// a multisample colour target is the source of the target's resolve
		bool resolved = (hasMultisample() && hasFlag(FlagTarget) && isColorFormat());
		if(hasFlag(FlagMipmaps) || hasFlag(FlagSource) || resolved) ret |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
		if(hasFlag(FlagTarget)) {
			if(isColorFormat()) ret |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
			else if(isDepthFormat()) ret |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
		}
		return ret;
	}

	VkImageAspectFlags VKTexture::get_aspect_mask() const {
		if(isDepthFormat()) return VK_IMAGE_ASPECT_DEPTH_BIT | ((isStencilFormat()) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
		return VK_IMAGE_ASPECT_COLOR_BIT;
	}

	VkMemoryPropertyFlags VKTexture::get_memory_properties(const VKAdapter *adapter) const {
		uint32_t flags = 0;
		if(hasFlag(FlagShared)) flags |= Buffer::FlagShared;
		if(hasFlag(FlagRead)) flags |= Buffer::FlagRead;
		if(hasFlag(FlagWrite)) flags |= Buffer::FlagWrite;
		return VKBuffer::get_memory_properties((Buffer::Flags)flags, adapter);
	}

	VkImageLayout VKTexture::getTextureLayoutFlags(Flags flags) const {
		if(is64BitFormat()) return VK_IMAGE_LAYOUT_GENERAL;
		if(flags & FlagTarget) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		if(flags & FlagSource) return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
		if(flags & FlagSurface) return VK_IMAGE_LAYOUT_GENERAL;
		return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	}

	VkImageSubresourceRange VKTexture::getSubresource(const Slice &slice) const {
		PELK_ASSERT(Texture::check(slice), "VKTexture::getSubresource(): invalid slice");
		VkImageSubresourceRange ret;
		ret.aspectMask = get_aspect_mask();
		ret.baseMipLevel = slice.mipmap;
		ret.levelCount = slice.mipmaps;
		ret.baseArrayLayer = slice.face + slice.layer * texture_faces;
		ret.layerCount = slice.layers * slice.faces;
		return ret;
	}

	/*
	 */
	bool VKTexture::check(uint32_t index, Format format, Flags flags) {
		if(format == FormatUnknown || format == FormatRGBf21 || !isValidFormat(format)) return false;
		VKAdapter *adapter = VK::getAdapter(index);
		if(adapter == nullptr) return false;
		VkFormatFeatureFlags features = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
		if(flags & FlagSurface) features |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
		if(flags & FlagTarget) {
			if(Pelk::isColorFormat(format)) features |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
			else if(Pelk::isDepthFormat(format)) features |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
		}
		return adapter->checkFormatFeatures(getPixelFormat(format), features);
	}

	bool VKTexture::check_create(const VkImageCreateInfo &info) const {
		VKAdapter *adapter = get_adapter();
		if(adapter == nullptr) return false;
		const VkPhysicalDeviceFeatures &features = adapter->getFeatures();
		if(isCubeType() && texture_layers > 1 && !features.imageCubeArray) {
			Log::print(Log::Error, "VKTexture::create(): Cube array texture is not supported\n");
			return false;
		}
		uint32_t vk_format = (uint32_t)info.format;
		bool bc = (vk_format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && vk_format <= VK_FORMAT_BC7_SRGB_BLOCK);
		bool etc = (vk_format >= VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK && vk_format <= VK_FORMAT_EAC_R11G11_SNORM_BLOCK);
		bool astc = (vk_format >= VK_FORMAT_ASTC_4x4_UNORM_BLOCK && vk_format <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK);
		if((bc && !features.textureCompressionBC) || (etc && !features.textureCompressionETC2) || (astc && !features.textureCompressionASTC_LDR)) {
			Log::printf(Log::Error, "VKTexture::create(): %s format is not supported\n", getFormatName());
			return false;
		}
		if(info.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT) {
			if(!features.sparseBinding) return false;
			if(is3DType() && !features.sparseResidencyImage3D) return false;
			if(!is3DType() && !features.sparseResidencyImage2D) return false;
		} else {
			const VkPhysicalDeviceLimits &limits = adapter->getLimits();
			bool fits = true;
			if(is2DType()) fits = (texture_width <= limits.maxImageDimension2D && texture_height <= limits.maxImageDimension2D);
			else if(isCubeType()) fits = (texture_width <= limits.maxImageDimensionCube && texture_height <= limits.maxImageDimensionCube);
			else fits = (texture_width <= limits.maxImageDimension3D && texture_height <= limits.maxImageDimension3D && texture_depth <= limits.maxImageDimension3D);
			if(texture_layers > 1 && texture_layers > limits.maxImageArrayLayers) fits = false;
			// the caller's line says it
			if(!fits) return false;
		}
		bool shared = hasFlag(FlagShared);
		if(!shared && !hasFlag(FlagInterop)) return true;
		if(!adapter->hasPhysicalDeviceProperties2()) return false;
		if(shared && !adapter->hasExternalMemoryHostEXT()) return false;
		if(!shared && !adapter->hasExternalMemory()) return false;
		VkPhysicalDeviceExternalImageFormatInfo external_info = VK::structure<VkPhysicalDeviceExternalImageFormatInfo>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO);
		external_info.handleType = (shared) ? VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		VkPhysicalDeviceImageFormatInfo2 format_info = VK::structure<VkPhysicalDeviceImageFormatInfo2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2, &external_info);
		format_info.format = info.format;
		format_info.type = info.imageType;
		format_info.tiling = info.tiling;
		format_info.usage = info.usage;
		format_info.flags = info.flags;
		VkExternalImageFormatProperties external_properties = VK::structure<VkExternalImageFormatProperties>(VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES);
		VkImageFormatProperties2 properties = VK::structure<VkImageFormatProperties2>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2, &external_properties);
		if(VK::error(vkGetPhysicalDeviceImageFormatProperties2(adapter->getAdapter(), &format_info, &properties))) {
			Log::printf(Log::Error, "VKTexture::create(): can't get %s texture properties\n", getDescription().get());
			return false;
		}
		VkExternalMemoryFeatureFlags memory_features = external_properties.externalMemoryProperties.externalMemoryFeatures;
		if(!shared && (memory_features & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT) == 0) {
			Log::printf(Log::Error, "VKTexture::create(): can't export %s texture\n", getDescription().get());
			return false;
		}
		if((memory_features & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) == 0) {
			Log::printf(Log::Error, "VKTexture::create(): can't import %s texture\n", getDescription().get());
			return false;
		}
		return true;
	}

	bool VKTexture::check_image(const VkImageCreateInfo &info) const {
		VKAdapter *adapter = get_adapter();
		VkFormatProperties format_properties = {};
		vkGetPhysicalDeviceFormatProperties(adapter->getAdapter(), info.format, &format_properties);
		VkFormatFeatureFlags features = (info.tiling == VK_IMAGE_TILING_LINEAR) ? format_properties.linearTilingFeatures : format_properties.optimalTilingFeatures;
		const struct { VkImageUsageFlags usage; VkFormatFeatureFlags features; const char *name; } uses[] = {
			{ VK_IMAGE_USAGE_SAMPLED_BIT, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, "sampled" },
			{ VK_IMAGE_USAGE_STORAGE_BIT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, "Surface" },
			{ VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, "Target" },
			{ VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, "Target" },
			{ VK_IMAGE_USAGE_TRANSFER_SRC_BIT, VK_FORMAT_FEATURE_TRANSFER_SRC_BIT, "Source" },
			{ VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_FORMAT_FEATURE_TRANSFER_DST_BIT, "copy" },
		};
		for(const auto &use : uses) {
			if((info.usage & use.usage) && (features & use.features) != use.features) {
				Log::printf(Log::Error, "VKTexture::create(): %s format has no %s use\n", getFormatName(), use.name);
				return false;
			}
		}
		// a target texture that is none of the attachment formats
		if(hasFlag(FlagTarget) && !(info.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT))) {
			Log::printf(Log::Error, "VKTexture::create(): %s format has no Target use\n", getFormatName());
			return false;
		}
		VkImageFormatProperties properties = {};
		bool fits = (vkGetPhysicalDeviceImageFormatProperties(adapter->getAdapter(), info.format, info.imageType, info.tiling, info.usage, info.flags, &properties) == VK_SUCCESS);
		fits = fits && info.extent.width <= properties.maxExtent.width && info.extent.height <= properties.maxExtent.height && info.extent.depth <= properties.maxExtent.depth;
		fits = fits && info.mipLevels <= properties.maxMipLevels && info.arrayLayers <= properties.maxArrayLayers && (properties.sampleCounts & info.samples) != 0;
		fits = fits && (uint64_t)getMemory() * info.samples <= properties.maxResourceSize;
		if(!fits) {
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getDescription().get());
			return false;
		}
		return true;
	}

	void VKTexture::get_image_info(VkImageCreateInfo &info, Flags tiling_flags) const {
		info = VK::structure<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
		info.flags = get_create_flags();
		info.imageType = (is3DType()) ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
		info.format = pixel_format;
		info.extent = { texture_width, texture_height, texture_depth };
		info.mipLevels = texture_mipmaps;
		info.arrayLayers = (uint32_t)texture_faces * texture_layers;
		info.samples = (VkSampleCountFlagBits)std::max(getMultisample(), 1u);
		info.tiling = get_image_tiling(tiling_flags);
		info.usage = get_usage_flags();
		info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	}

	bool VKTexture::create_image(const VkImageCreateInfo &info) {
		VKAdapter *adapter = get_adapter();
		bool supported = check_create(info);
		if(supported && !check_image(info)) return false;
		if(!supported || VK::error(vkCreateImage(adapter->getDevice(), &info, VK::getAllocator(), &texture))) {
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getDescription().get());
			texture = VK_NULL_HANDLE;
			return false;
		}
		return true;
	}

	bool VKTexture::create_view() {
		texture_view = getTextureView(getSlice(), FormatUnknown);
		return (texture_view != VK_NULL_HANDLE);
	}

	bool VKTexture::create_sparse() {
		VKAdapter *adapter = get_adapter();
		VkDevice device = adapter->getDevice();
		texture_tiles = new TextureTiles();
		vkGetImageMemoryRequirements(device, texture, &texture_tiles->memory_requirements);
		uint32_t count = 1;
		vkGetImageSparseMemoryRequirements(device, texture, &count, &texture_tiles->sparse_requirements);
		const VkSparseImageMemoryRequirements &sparse = texture_tiles->sparse_requirements;
		const VkExtent3D &granularity = sparse.formatProperties.imageGranularity;
		if(count == 0 || granularity.width == 0 || granularity.height == 0 || granularity.depth == 0) {
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getDescription().get());
			return false;
		}
		texture_tile_width = (uint16_t)granularity.width;
		texture_tile_height = (uint16_t)granularity.height;
		texture_tile_depth = (uint16_t)granularity.depth;
		texture_tile_mipmaps = (uint16_t)std::min<uint32_t>(sparse.imageMipTailFirstLod, texture_mipmaps);
		uint32_t tiles = 0;
		for(uint32_t m = 0; m < texture_tile_mipmaps; m++) {
			texture_tiles->mipmap_offsets.append(tiles);
			tiles += div_up(Texture::getWidth(m), granularity.width) * div_up(Texture::getHeight(m), granularity.height) * div_up(Texture::getDepth(m), granularity.depth);
		}
		texture_tiles->layer_tiles = tiles;
		texture_tiles->tile_memory.resize(tiles * texture_layers * texture_faces);
		for(VK::MemoryPtr &tile : texture_tiles->tile_memory) tile = VK::MemoryPtr();
		texture_tiles->single_tail = (sparse.formatProperties.flags & VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT) != 0;
		texture_tiles->tail_memory.resize((texture_tiles->single_tail) ? 1 : (uint32_t)texture_faces * texture_layers);
		for(VK::MemoryPtr &tail : texture_tiles->tail_memory) tail = VK::MemoryPtr();
		return true;
	}

	/*
	 */
	bool VKTexture::create(Type type, Format format, const Size &size, uint32_t layers, Flags flags) {
		clear();
		// the driver makes no empty image; the message describes the request
		if(size.width == 0 || size.height == 0 || size.depth == 0 || layers == 0) {
			texture_type = type;
			texture_format = format;
			texture_flags = flags;
			texture_width = size.width;
			texture_height = size.height;
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", get_description(size.depth, layers).get());
			clear();
			return false;
		}
		if(!init(type, format, size, layers, flags)) {
			Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
			return false;
		}
		pixel_format = getPixelFormat(format);
		VKAdapter *adapter = get_adapter();
		if(pixel_format == VK_FORMAT_UNDEFINED || adapter == nullptr) {
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", Pelk::getFormatName(format));
			clear();
			return false;
		}
		VkDevice device = adapter->getDevice();
		VkImageCreateInfo image_info;
		get_image_info(image_info, flags);
		VkExternalMemoryImageCreateInfo external_info = VK::structure<VkExternalMemoryImageCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO);
		if(hasFlag(FlagShared)) external_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
		else if(hasFlag(FlagInterop)) external_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		if(external_info.handleTypes) image_info.pNext = &external_info;
		if(!create_image(image_info)) {
			clear();
			return false;
		}
		if(hasFlag(FlagSparse)) {
			if(!create_sparse()) {
				clear();
				return false;
			}
		} else {
			VkImportMemoryHostPointerInfoEXT import_info = VK::structure<VkImportMemoryHostPointerInfoEXT>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT);
			import_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
			VkExportMemoryAllocateInfo export_info = VK::structure<VkExportMemoryAllocateInfo>(VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO);
			export_info.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
			void *next = (hasFlag(FlagShared)) ? (void*)&import_info : (hasFlag(FlagInterop)) ? (void*)&export_info : nullptr;
			VkMemoryRequirements requirements;
			vkGetImageMemoryRequirements(device, texture, &requirements);
			if(hasFlag(FlagShared)) {
				uint64_t alignment = get_import_alignment(adapter, requirements);
				requirements.size = round_up(requirements.size, alignment);
				requirements.alignment = alignment;
				shared_ptr = malloc(alignment + requirements.size);
				if(shared_ptr == nullptr) {
					Log::printf(Log::Error, "VKTexture::create(): can't allocate shared memory for %s texture\n", getDescription().get());
					clear();
					return false;
				}
				shared_address = (uint8_t*)round_up((uintptr_t)shared_ptr, alignment);
				memset(shared_address, 0, requirements.size);
				if(!get_import_bits(adapter, shared_address, requirements.memoryTypeBits)) {
					Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
					clear();
					return false;
				}
				import_info.pHostPointer = shared_address;
			}
			texture_memory = adapter->allocateMemory(requirements, get_memory_properties(adapter), next);
			if(texture_memory.memory == VK_NULL_HANDLE) {
				Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
				clear();
				return false;
			}
			if(VK::error(vkBindImageMemory(device, texture, texture_memory.memory, texture_memory.offset))) {
				Log::printf(Log::Error, "VKTexture::create(): can't bind %s texture memory\n", getDescription().get());
				clear();
				return false;
			}
			if(hasFlag(FlagInterop)) {
				VkMemoryGetFdInfoKHR fd_info = VK::structure<VkMemoryGetFdInfoKHR>(VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR);
				fd_info.memory = texture_memory.memory;
				fd_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
				int fd = -1;
				if(vkGetMemoryFdKHR == nullptr || VK::error(vkGetMemoryFdKHR(device, &fd_info, &fd))) {
					Log::printf(Log::Error, "VKTexture::create(): can't get %s handle\n", getDescription().get());
					clear();
					return false;
				}
				interop_fd = fd;
			}
		}
		if(!create_view()) {
			clear();
			return false;
		}
		return true;
	}

	bool VKTexture::create(VKContext *context, const Image &src, Flags flags, Async *async) {
		clear();
		const Image *image = &src;
		Image mipmaps;
		if(!init(image, mipmaps, flags, async)) {
			Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
			return false;
		}
		pixel_format = getPixelFormat(texture_format);
		VKAdapter *adapter = get_adapter();
		if(pixel_format == VK_FORMAT_UNDEFINED || adapter == nullptr) {
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getFormatName());
			clear();
			return false;
		}
		VkImageCreateInfo image_info;
		get_image_info(image_info, texture_flags);
		image_info.samples = VK_SAMPLE_COUNT_1_BIT;
		if(!create_image(image_info)) {
			clear();
			return false;
		}
		VkMemoryRequirements requirements;
		vkGetImageMemoryRequirements(adapter->getDevice(), texture, &requirements);
		texture_memory = adapter->allocateMemory(requirements, get_memory_properties(adapter), nullptr);
		if(texture_memory.memory == VK_NULL_HANDLE) {
			Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
			clear();
			return false;
		}
		if(VK::error(vkBindImageMemory(adapter->getDevice(), texture, texture_memory.memory, texture_memory.offset))) {
			Log::printf(Log::Error, "VKTexture::create(): can't bind %s texture memory\n", getDescription().get());
			clear();
			return false;
		}
		Slice src_slice(0, image->getFaces(), 0, image->getLayers(), 0, std::min<uint32_t>(image->getMipmaps(), texture_mipmaps));
		if(!set(context, Origin(), getSlice(), *image, src_slice)) {
			Log::printf(Log::Error, "VKTexture::create(): can't set %s texture\n", getDescription().get());
			clear();
			return false;
		}
		setTextureLayout(context, (is64BitFormat()) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, getSlice(), false);
		if(!create_view()) {
			clear();
			return false;
		}
		return true;
	}

	bool VKTexture::create(Type type, VkFormat format, VkImage image, VkImageLayout layout, Flags flags, Format generic_format) {
		clear();
		if(image == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKTexture::create(): texture is null\n");
			return false;
		}
		// the caller's format when it is the image's, else the first of the formats sharing it
		Format found = FormatUnknown;
		if(isValidFormat(generic_format) && generic_format != FormatUnknown && texture_formats[generic_format] == format) found = generic_format;
		for(uint32_t i = 1; i < NumFormats && found == FormatUnknown; i++) {
			if(texture_formats[i] == format) found = (Format)i;
		}
		if(found == FormatUnknown) found = (generic_format == FormatUnknown) ? FormatRGBAu8n : generic_format;
		if(!init(type, found, Size(1, 1, 1), 1, flags)) {
			Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
			clear();
			return false;
		}
		texture = image;
		pixel_format = format;
		texture_layout = layout;
		if(!create_view()) {
			clear();
			return false;
		}
		return true;
	}

	bool VKTexture::create(Texture *other) {
		clear();
		if(!init(other)) {
			Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
			return false;
		}
		if(other->getPlatform() != PlatformVK) {
			Log::printf(Log::Error, "VKTexture::create(): can't import %s texture\n", other->getDescription().get());
			clear();
			return false;
		}
		const VKTexture *src = static_cast<const VKTexture*>(other);
		VKAdapter *adapter = get_adapter();
		if(adapter == nullptr || src->getIndex() != getIndex() || (src->shared_address == nullptr && src->interop_fd == -1)) {
			Log::printf(Log::Error, "VKTexture::create(): can't import %s texture\n", other->getDescription().get());
			clear();
			return false;
		}
		VkDevice device = adapter->getDevice();
		bool host = (src->shared_address != nullptr);
		pixel_format = src->pixel_format;
		VkImageCreateInfo image_info;
		get_image_info(image_info, src->texture_flags);
		VkExternalMemoryImageCreateInfo external_info = VK::structure<VkExternalMemoryImageCreateInfo>(VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO);
		external_info.handleTypes = (host) ? VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
		image_info.pNext = &external_info;
		texture_flags = (Flags)(texture_flags | ((host) ? FlagShared : FlagInterop));
		bool created = create_image(image_info);
		texture_flags = (Flags)(texture_flags & ~(FlagShared | FlagInterop));
		if(!created) {
			clear();
			return false;
		}
		VkMemoryRequirements requirements;
		vkGetImageMemoryRequirements(device, texture, &requirements);
		VkImportMemoryHostPointerInfoEXT host_info = VK::structure<VkImportMemoryHostPointerInfoEXT>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT);
		VkImportMemoryFdInfoKHR fd_info = VK::structure<VkImportMemoryFdInfoKHR>(VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR);
		VkMemoryPropertyFlags properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
		void *next = nullptr;
		if(host) {
			uint64_t alignment = get_import_alignment(adapter, requirements);
			requirements.size = round_up(requirements.size, alignment);
			requirements.alignment = alignment;
			if(!get_import_bits(adapter, src->shared_address, requirements.memoryTypeBits)) {
				Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
				clear();
				return false;
			}
			host_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
			host_info.pHostPointer = src->shared_address;
			next = &host_info;
		} else {
			fd_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
			fd_info.fd = dup(src->interop_fd);
			if(fd_info.fd < 0) {
				Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
				clear();
				return false;
			}
			requirements.size = std::max<uint64_t>(requirements.size, src->texture_memory.size);
			properties = get_memory_properties(adapter);
			next = &fd_info;
		}
		texture_memory = adapter->allocateMemory(requirements, properties, next);
		if(texture_memory.memory == VK_NULL_HANDLE) {
			if(!host) close(fd_info.fd);
			Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
			clear();
			return false;
		}
		if(VK::error(vkBindImageMemory(device, texture, texture_memory.memory, texture_memory.offset))) {
			Log::printf(Log::Error, "VKTexture::create(): can't bind %s texture memory\n", getDescription().get());
			clear();
			return false;
		}
		texture_layout = src->texture_layout;
		if(!create_view()) {
			clear();
			return false;
		}
		return true;
	}

	/*
	 */
	VkImageView VKTexture::getTextureView(const Slice &slice, Format format) const {
		PELK_ASSERT(isCreated(), "VKTexture::getTextureView(): texture is not created");
		PELK_ASSERT(Texture::check(slice), "VKTexture::getTextureView(): invalid slice");
		VkImageViewCreateInfo view_info = VK::structure<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
		view_info.image = texture;
		view_info.format = (format == FormatUnknown) ? pixel_format : getPixelFormat(format);
		view_info.components = { VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY };
		view_info.subresourceRange = getSubresource(slice);
		// views of depth-stencil textures see depth
		view_info.subresourceRange.aspectMask &= ~VK_IMAGE_ASPECT_STENCIL_BIT;
		if(is2DType()) {
			view_info.viewType = (slice.layers > 1 && texture_layers > 1) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
		} else if(is3DType()) {
			view_info.viewType = VK_IMAGE_VIEW_TYPE_3D;
		} else if(isCubeType()) {
			if(slice.faces == 1) view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
			else view_info.viewType = (slice.layers > 1 && texture_layers > 1) ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
		} else {
			PELK_ASSERT(0, "VKTexture::getTextureView(): unknown texture type");
			return VK_NULL_HANDLE;
		}
		VkImageView ret = VK_NULL_HANDLE;
		if(VK::error(vkCreateImageView(VK::getDevice(getIndex()), &view_info, VK::getAllocator(), &ret))) {
			Log::print(Log::Error, "VKTexture::getTextureView(): can't create texture view\n");
			return VK_NULL_HANDLE;
		}
		return ret;
	}

	/*
	 */
	bool VKTexture::setTextureLayout(VKContext *context, VkImageLayout layout, const Slice &slice, bool force) {
		if(!force && layout == texture_layout) return false;
		context->barrier(texture, texture_layout, layout, getSubresource(slice));
		texture_layout = layout;
		return true;
	}

	bool VKTexture::setTextureLayout(VkImageMemoryBarrier &barrier, VkImageLayout layout, const Slice &slice, bool force) {
		if(!force && layout == texture_layout) return false;
		VK::barrier(barrier, texture, texture_layout, layout, getSubresource(slice));
		texture_layout = layout;
		return true;
	}

	/*
	 */
	uint64_t VKTexture::get_staging_size(const Image &image, const Slice &slice, uint32_t alignment) {
		uint64_t ret = 0;
		for(uint32_t m = 0; m < slice.mipmaps; m++) {
			ret += round_up((uint64_t)image.getMipmapSize(slice.mipmap + m, 1) * slice.layers * slice.faces, alignment);
		}
		return ret;
	}

	bool VKTexture::set(VKContext *context, const Origin &dest_origin, const Slice &dest_slice, const Image &src, const Slice &src_slice) {
		if(!check_set(dest_origin, dest_slice, src, src_slice)) {
			Log::print(Log::Error, "VKTexture::set(): can't set texture\n");
			return false;
		}
		// the image in the format of the Vulkan image
		const Image *image = &src;
		Image converted;
		Format image_format = getImageFormat(texture_format);
		if(!isSameFormats(src.getFormat(), image_format)) {
			converted = src.toFormat(image_format);
			if(!converted.isAllocated()) {
				Log::print(Log::Error, "VKTexture::set(): can't convert image format\n");
				return false;
			}
			image = &converted;
		}
		if(hasFlag(FlagWrite)) {
			Log::print(Log::Error, "VKTexture::set(): not implemented yet\n");
			return false;
		}
		VKAdapter *adapter = get_adapter();
		uint32_t alignment = copy_alignment(adapter, image_format);
		uint64_t size = get_staging_size(*image, src_slice, alignment);
		VK::BufferPtr ptr = context->getUploadBuffer(alignment, size);
		if(ptr.data == nullptr) {
			Log::print(Log::Error, "VKTexture::set(): can't get upload buffer\n");
			return false;
		}
		ArrayStack<VkBufferImageCopy, 128> regions;
		uint64_t position = 0;
		for(uint32_t m = 0; m < src_slice.mipmaps; m++) {
			uint32_t level = src_slice.mipmap + m;
			VkBufferImageCopy region = {};
			region.bufferOffset = ptr.offset + position;
			region.bufferRowLength = 0;
			region.bufferImageHeight = (uint32_t)round_up(image->getHeight(level), std::max(getBlockHeight(), 1u));
			region.imageSubresource.aspectMask = get_aspect_mask();
			region.imageSubresource.mipLevel = dest_slice.mipmap + m;
			region.imageSubresource.baseArrayLayer = dest_slice.face + dest_slice.layer * texture_faces;
			region.imageSubresource.layerCount = src_slice.faces * src_slice.layers;
			region.imageOffset = { (int32_t)(dest_origin.x >> m), (int32_t)(dest_origin.y >> m), (int32_t)(dest_origin.z >> m) };
			region.imageExtent = { image->getWidth(level), image->getHeight(level), image->getDepth(level) };
			regions.append(region);
			size_t face_size = image->getMipmapSize(level, 1);
			for(uint32_t l = 0; l < src_slice.layers; l++) {
				for(uint32_t f = 0; f < src_slice.faces; f++) {
					image->getData(ptr.data + position, Slice(src_slice.face + f, 1, src_slice.layer + l, 1, level, 1), 1, 0);
					position += face_size;
				}
			}
			position = round_up(position, alignment);
		}
		setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, getSlice(), false);
		adapter->vkCmdCopyBufferToImage(context->getCommand(), ptr.buffer, texture, texture_layout, regions.size(), regions.get());
		return true;
	}

	bool VKTexture::get(VKContext *context, const Slice &src_slice, Image &dest, const Slice &dest_slice) {
		if(!check_get(src_slice, dest, dest_slice)) {
			Log::print(Log::Error, "VKTexture::get(): can't get texture\n");
			return false;
		}
		if(hasFlag(FlagRead)) {
			Log::print(Log::Error, "VKTexture::get(): not implemented yet\n");
			return false;
		}
		// copies out of an image need its transfer-source usage
		if(!hasFlag(FlagSource) && !hasFlag(FlagMipmaps)) {
			Log::print(Log::Error, "VKTexture::get(): can't get non-source texture\n");
			return false;
		}
		// images of another layout (three 8-bit channels) read the Vulkan image's format and convert
		Image *image = &dest;
		Image converted;
		Format image_format = getImageFormat(texture_format);
		if(!isSameFormats(dest.getFormat(), image_format)) {
			converted = dest.toFormat(image_format);
			if(!converted.isAllocated()) {
				Log::print(Log::Error, "VKTexture::get(): can't convert image format\n");
				return false;
			}
			image = &converted;
		}
		VKAdapter *adapter = get_adapter();
		uint32_t alignment = copy_alignment(adapter, image_format);
		uint64_t size = get_staging_size(*image, dest_slice.setSize(src_slice), alignment);
		VK::BufferPtr ptr = context->getDownloadBuffer(alignment, size);
		if(ptr.data == nullptr) {
			Log::print(Log::Error, "VKTexture::get(): can't get download buffer\n");
			return false;
		}
		ArrayStack<VkBufferImageCopy, 128> regions;
		uint64_t position = 0;
		for(uint32_t m = 0; m < src_slice.mipmaps; m++) {
			uint32_t level = dest_slice.mipmap + m;
			VkBufferImageCopy region = {};
			region.bufferOffset = ptr.offset + position;
			region.bufferImageHeight = (uint32_t)round_up(image->getHeight(level), std::max(getBlockHeight(), 1u));
			region.imageSubresource.aspectMask = get_aspect_mask();
			region.imageSubresource.mipLevel = src_slice.mipmap + m;
			region.imageSubresource.baseArrayLayer = src_slice.face + src_slice.layer * texture_faces;
			region.imageSubresource.layerCount = src_slice.faces * src_slice.layers;
			region.imageExtent = { image->getWidth(level), image->getHeight(level), image->getDepth(level) };
			// read-backs of depth-stencil textures take the depth aspect
			if(region.imageSubresource.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
			regions.append(region);
			position = round_up(position + (uint64_t)image->getMipmapSize(level, 1) * src_slice.layers * src_slice.faces, alignment);
		}
		setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, getSlice(), false);
		adapter->vkCmdCopyImageToBuffer(context->getCommand(), texture, texture_layout, ptr.buffer, regions.size(), regions.get());
		context->barrier(ptr.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT, ptr.offset, size);
		if(!context->finish(true, false)) {
			Log::print(Log::Error, "VKTexture::get(): can't get texture\n");
			return false;
		}
		position = 0;
		for(uint32_t m = 0; m < src_slice.mipmaps; m++) {
			uint32_t level = dest_slice.mipmap + m;
			size_t face_size = image->getMipmapSize(level, 1);
			for(uint32_t l = 0; l < src_slice.layers; l++) {
				for(uint32_t f = 0; f < src_slice.faces; f++) {
					image->setData(ptr.data + position, Slice(dest_slice.face + f, 1, dest_slice.layer + l, 1, level, 1), 1, 0);
					position += face_size;
				}
			}
			position = round_up(position, alignment);
		}
		context->barrier(ptr.buffer, VK_ACCESS_HOST_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, ptr.offset, size);
		if(image != &dest) {
			Image back = converted.toFormat(dest.getFormat());
			if(!back.isAllocated()) {
				Log::print(Log::Error, "VKTexture::get(): can't convert image format\n");
				return false;
			}
			dest = static_cast<Image&&>(back);
		}
		return true;
	}

	/*
	 */
	bool VKTexture::copy(VKContext *context, const Origin &dest_origin, const Slice &dest_slice, VKTexture *src, const Region &src_region, const Slice &src_slice) {
		if(!check_copy(dest_origin, dest_slice, src, src_region, src_slice)) {
			Log::print(Log::Error, "VKTexture::copy(): can't copy texture\n");
			return false;
		}
		VKAdapter *adapter = get_adapter();
		VkCommandBuffer command = context->getCommand();
		VkImageMemoryBarrier barriers[2];
		uint32_t num_barriers = 0;
		VkAccessFlags old_access = 0;
		// one layout for the whole image: the barriers move all of it
		// a copy inside one image reads and writes it in the general layout
		// (the transfer reads and writes it, whatever the layout's own access)
		constexpr VkAccessFlags transfer_access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
		bool inside = (src == this);
		VkImageLayout dest_layout = (inside) ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		if(setTextureLayout(barriers[num_barriers], dest_layout, getSlice(), false)) {
			if(inside) barriers[num_barriers].dstAccessMask = transfer_access;
			old_access |= barriers[num_barriers++].srcAccessMask;
		}
		if(!inside && src->setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src->getSlice(), false)) old_access |= barriers[num_barriers++].srcAccessMask;
		if(num_barriers && VK::getPipelineStageMask(old_access) != 0) {
			adapter->vkCmdPipelineBarrier(command, VK::getPipelineStageMask(old_access), VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, num_barriers, barriers);
		}
		// compressed blocks written as texels of their size
		bool blocks = (isBlockFormat() && !src->isBlockFormat());
		uint32_t block_width = std::max(src->getBlockWidth(), 1u), block_height = std::max(src->getBlockHeight(), 1u);
		uint32_t dest_block_width = std::max(getBlockWidth(), 1u), dest_block_height = std::max(getBlockHeight(), 1u);
		ArrayStack<VkImageCopy, 128> regions;
		VkImageCopy last = {};
		for(uint32_t m = 0; m < src_slice.mipmaps; m++) {
			VkImageCopy region = {};
			region.srcSubresource = { src->get_aspect_mask(), src_slice.mipmap + m, src_slice.face + src_slice.layer * src->texture_faces, src_slice.faces * src_slice.layers };
			region.srcOffset = { (int32_t)(src_region.x >> m), (int32_t)(src_region.y >> m), (int32_t)(src_region.z >> m) };
			region.dstSubresource = { get_aspect_mask(), dest_slice.mipmap + m, dest_slice.face + dest_slice.layer * texture_faces, src_slice.faces * src_slice.layers };
			region.dstOffset = { (int32_t)(dest_origin.x >> m), (int32_t)(dest_origin.y >> m), (int32_t)(dest_origin.z >> m) };
			uint32_t width = src_region.width >> m, height = src_region.height >> m;
			width = (width == 0) ? block_width : round_up(width, block_width);
			height = (height == 0) ? block_height : round_up(height, block_height);
			region.extent = { width, height, std::max(src_region.depth >> m, 1u) };
			last = region;
			if(blocks && ((region.dstOffset.x % dest_block_width) != 0 || (region.dstOffset.y % dest_block_height) != 0)) continue;
			regions.append(region);
		}
		// the smallest levels of a block texture get the last block
		if(blocks && last.extent.width == 1 && last.extent.height == 1) {
			for(uint32_t level = dest_slice.mipmap + src_slice.mipmaps; level < texture_mipmaps; level++) {
				uint32_t shift = level - dest_slice.mipmap;
				VkImageCopy region = last;
				region.dstSubresource.mipLevel = level;
				region.dstOffset = { (int32_t)(dest_origin.x >> shift), (int32_t)(dest_origin.y >> shift), (int32_t)(dest_origin.z >> shift) };
				if((region.dstOffset.x % dest_block_width) != 0 || (region.dstOffset.y % dest_block_height) != 0) continue;
				regions.append(region);
			}
		}
		if(regions.size()) adapter->vkCmdCopyImage(command, src->texture, src->texture_layout, texture, texture_layout, regions.size(), regions.get());
		if(inside) context->barrier(texture, VK_ACCESS_TRANSFER_WRITE_BIT, transfer_access | VK::getLayoutAccessMask(texture_layout), texture_layout, texture_layout, getSubresource(dest_slice));
		else context->barrier(texture, texture_layout, texture_layout, getSubresource(dest_slice));
		return true;
	}

	bool VKTexture::clear(VKContext *context, const Region &region, const Slice &slice, const void *value) {
		if(!check_clear(region, slice)) {
			Log::print(Log::Error, "VKTexture::clear(): can't clear texture\n");
			return false;
		}
		Region whole = getRegion(slice.mipmap);
		if(region.x != whole.x || region.y != whole.y || region.z != whole.z || region.width != whole.width || region.height != whole.height || region.depth != whole.depth) {
			Log::printf(Log::Error, "VKTexture::clear(): can't clear %s texture region\n", getDescription().get());
			return false;
		}
		float32_t values[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
		if(getPixelFormatValue(texture_format, values, value, 0) == 0) {
			Log::printf(Log::Error, "VKTexture::clear(): can't clear %s texture\n", getFormatName());
			return false;
		}
		// one layout for the whole image: the barrier moves all of it
		setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, getSlice(), false);
		VkImageSubresourceRange range = getSubresource(slice);
		VKAdapter *adapter = get_adapter();
		if(isColorFormat()) {
			VkClearColorValue color = {};
			// integer formats clear their integer members, in the components' range
			if(isSignedFormat() && isIntegerFormat() && !isNormFormat() && !isFloatFormat()) {
				double high = (is8BitFormat()) ? 127.0 : (is16BitFormat()) ? 32767.0 : 2147483647.0;
				for(uint32_t i = 0; i < 4; i++) color.int32[i] = clamp_round<int32_t>(values[i], -high - 1.0, high);
			} else if(isUnsignedFormat() && !isNormFormat() && !isFloatFormat() && !isSRGBFormat()) {
				double high = (is8BitFormat()) ? 255.0 : (is16BitFormat()) ? 65535.0 : 4294967295.0;
				for(uint32_t i = 0; i < 4; i++) color.uint32[i] = clamp_round<uint32_t>(values[i], 0.0, high);
			} else {
				for(uint32_t i = 0; i < 4; i++) color.float32[i] = values[i];
			}
			adapter->vkCmdClearColorImage(context->getCommand(), texture, texture_layout, &color, 1, &range);
		} else if(isDepthFormat()) {
			VkClearDepthStencilValue depth = { values[0], 0 };
			adapter->vkCmdClearDepthStencilImage(context->getCommand(), texture, texture_layout, &depth, 1, &range);
		} else {
			PELK_ASSERT(0, "VKTexture::clear(): unknown texture format");
			return false;
		}
		return true;
	}

	bool VKTexture::createMipmaps(VKContext *context, const Slice &slice) {
		PELK_ASSERT(isCreated(), "VKTexture::createMipmaps(): texture is not created");
		if(!hasFlag(FlagMipmaps) || !Texture::check(slice)) {
			Log::printf(Log::Error, "VKTexture::createMipmaps(): can't create mipmaps for %s texture\n", getDescription().get());
			return false;
		}
		VKAdapter *adapter = get_adapter();
		VkCommandBuffer command = context->getCommand();
		setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, getSlice(), false);
		VkImageAspectFlags aspect = get_aspect_mask();
		for(uint32_t a = slice.mipmap; a + 1 < slice.mipmap + slice.mipmaps; a++) {
			VkImageSubresourceRange range = { aspect, a, 1, slice.face + slice.layer * texture_faces, slice.faces * slice.layers };
			VkImageMemoryBarrier to_src, to_dest;
			VK::barrier(to_src, texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range);
			VK::barrier(to_dest, texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, range);
			adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_src);
			VkImageBlit blit = {};
			blit.srcSubresource = { aspect, a, range.baseArrayLayer, range.layerCount };
			blit.srcOffsets[1] = { (int32_t)Texture::getWidth(a), (int32_t)Texture::getHeight(a), (int32_t)Texture::getDepth(a) };
			blit.dstSubresource = { aspect, a + 1, range.baseArrayLayer, range.layerCount };
			blit.dstOffsets[1] = { (int32_t)Texture::getWidth(a + 1), (int32_t)Texture::getHeight(a + 1), (int32_t)Texture::getDepth(a + 1) };
			adapter->vkCmdBlitImage(command, texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
			adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_dest);
		}
		return true;
	}

	/*
	 */
	bool VKTexture::bind(VKContext *context, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, VkFence fence) {
		if(!check_bind(regions, num_regions, slices, num_slices) || texture_tiles == nullptr) {
			Log::print(Log::Error, "VKTexture::bind(): can't bind texture\n");
			return false;
		}
		VKAdapter *adapter = get_adapter();
		TextureTiles &tiles = *texture_tiles;
		const VkSparseImageMemoryRequirements &sparse = tiles.sparse_requirements;
		VkMemoryRequirements requirements = tiles.memory_requirements;
		requirements.size = requirements.alignment;
		VkMemoryRequirements tail_requirements = tiles.memory_requirements;
		tail_requirements.size = sparse.imageMipTailSize;
		VkMemoryPropertyFlags properties = get_memory_properties(adapter);
		VkImageAspectFlags aspect = get_aspect_mask();
		ArrayStack<VkSparseImageMemoryBind, 1024> image_binds;
		ArrayStack<VkSparseMemoryBind, 1024> tail_binds;
		uint32_t num = std::max(num_regions, num_slices);
		for(uint32_t i = 0; i < num; i++) {
			const Slice &slice = slices[std::min(i, num_slices - 1)];
			const Region &region = regions[std::min(i, num_regions - 1)];
			for(uint32_t l = 0; l < slice.layers; l++) {
				for(uint32_t f = 0; f < slice.faces; f++) {
					uint32_t array_layer = (slice.layer + l) * texture_faces + slice.face + f;
					for(uint32_t m = 0; m < slice.mipmaps; m++) {
						uint32_t level = slice.mipmap + m;
						if(level >= texture_tile_mipmaps) {
							// the mip tail ends the levels of this face
							if(tiles.single_tail) {
								VK::MemoryPtr &tail = tiles.tail_memory[0];
								if(commit && tail.memory == VK_NULL_HANDLE) {
									tail = adapter->allocateMemory(tail_requirements, properties, nullptr);
									tail_binds.append(VkSparseMemoryBind { sparse.imageMipTailOffset, sparse.imageMipTailSize, tail.memory, tail.offset, 0 });
								}
							} else {
								if(array_layer >= tiles.tail_memory.size()) {
									Log::printf(Log::Error, "VKTexture::bind(): invalid tail index %u for %s texture\n", array_layer, getDescription().get());
									return false;
								}
								VK::MemoryPtr &tail = tiles.tail_memory[array_layer];
								if((tail.memory != VK_NULL_HANDLE) != commit) {
									if(commit) tail = adapter->allocateMemory(tail_requirements, properties, nullptr);
									else context->releaseMemory(tail);
									tail_binds.append(VkSparseMemoryBind { sparse.imageMipTailOffset + array_layer * sparse.imageMipTailStride, sparse.imageMipTailSize, tail.memory, tail.offset, 0 });
								}
							}
							break;
						}
						uint32_t first = tiles.mipmap_offsets[level] + tiles.layer_tiles * array_layer;
						uint32_t width = Texture::getWidth(level), height = Texture::getHeight(level), depth = Texture::getDepth(level);
						uint32_t row = div_up(width, texture_tile_width), rows = div_up(height, texture_tile_height);
						uint32_t x0 = region.x >> m, y0 = region.y >> m, z0 = region.z >> m;
						uint32_t x1 = x0 + std::max(region.width >> m, 1u), y1 = y0 + std::max(region.height >> m, 1u), z1 = z0 + std::max(region.depth >> m, 1u);
						for(uint32_t z = z0; z < z1; z += texture_tile_depth) {
							for(uint32_t y = y0; y < y1; y += texture_tile_height) {
								for(uint32_t x = x0; x < x1; x += texture_tile_width) {
									uint32_t tile = first + row * (rows * (z / texture_tile_depth) + y / texture_tile_height) + x / texture_tile_width;
									if(tile >= tiles.tile_memory.size()) {
										Log::printf(Log::Error, "VKTexture::bind(): invalid tile index %u for %s texture\n", tile, getDescription().get());
										return false;
									}
									VK::MemoryPtr &memory = tiles.tile_memory[tile];
									if((memory.memory != VK_NULL_HANDLE) == commit) continue;
									if(commit) memory = adapter->allocateMemory(requirements, properties, nullptr);
									else context->releaseMemory(memory);
									// whole tiles from the tile's corner
									uint32_t tx = x / texture_tile_width * texture_tile_width, ty = y / texture_tile_height * texture_tile_height, tz = z / texture_tile_depth * texture_tile_depth;
									VkSparseImageMemoryBind bind = {};
									bind.subresource = { aspect, level, array_layer };
									bind.offset = { (int32_t)tx, (int32_t)ty, (int32_t)tz };
									bind.extent = { std::min<uint32_t>(width - tx, texture_tile_width), std::min<uint32_t>(height - ty, texture_tile_height), std::min<uint32_t>(depth - tz, texture_tile_depth) };
									bind.memory = memory.memory;
									bind.memoryOffset = memory.offset;
									image_binds.append(bind);
								}
							}
						}
					}
				}
			}
		}
		// nothing to change: a fence still gets its signal, from an empty bind
		if(image_binds.size() == 0 && tail_binds.size() == 0 && fence == VK_NULL_HANDLE) return true;
		VkSparseImageMemoryBindInfo image_info = { texture, image_binds.size(), image_binds.get() };
		VkSparseImageOpaqueMemoryBindInfo tail_info = { texture, tail_binds.size(), tail_binds.get() };
		VkBindSparseInfo bind_info = VK::structure<VkBindSparseInfo>(VK_STRUCTURE_TYPE_BIND_SPARSE_INFO);
		if(image_binds.size()) {
			bind_info.imageBindCount = 1;
			bind_info.pImageBinds = &image_info;
		}
		if(tail_binds.size()) {
			bind_info.imageOpaqueBindCount = 1;
			bind_info.pImageOpaqueBinds = &tail_info;
		}
		if(VK::error(context->bindSparse(bind_info, fence))) {
			Log::print(Log::Error, "VKTexture::bind(): can't bind texture memory\n");
			return false;
		}
		return true;
	}

	/*
	 */
	VKTextureTable::VKTextureTable(uint32_t index) : TextureTable(index) {

	}

	VKTextureTable::~VKTextureTable() {
		device_link.clear(this);
	}

	void VKTextureTable::clear() {
		VK::destroyTableSet(getIndex(), descriptor_layout, descriptor_pool, descriptor_set);
		TextureTable::clear();
	}

	void VKTextureTable::clear(VKContext *context) {
		if(context && descriptor_pool) {
			context->releaseDescriptorPool(descriptor_pool);
			descriptor_pool = VK_NULL_HANDLE;
		}
		clear();
	}

	bool VKTextureTable::create(Texture::Type type, uint32_t size) {
		clear();
		uint32_t limit = VK::getTableLimit(VK::getAdapter(getIndex()), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
		if(limit > MaxTableSize) limit = MaxTableSize;
		if(size > limit) {
			Log::printf(Log::Error, "VKTextureTable::create(): table size %u is above the limit %u\n", size, limit);
			return false;
		}
		if(!init(type, size)) {
			Log::print(Log::Error, "VKTextureTable::create(): can't init table\n");
			return false;
		}
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(!VK::createTableSet(adapter, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, size, "VKTextureTable", descriptor_layout, descriptor_pool, descriptor_set)) {
			clear();
			return false;
		}
		return true;
	}

	bool VKTextureTable::set(VKContext *context, uint32_t index, Texture *texture, bool owner) {
		if(texture && texture->getPlatform() != PlatformVK) {
			Log::print(Log::Error, "VKTextureTable::set(): can't set texture\n");
			return false;
		}
		if(!check_set(index, texture, owner)) {
			Log::print(Log::Error, "VKTextureTable::set(): can't set texture\n");
			return false;
		}
		// an empty slot keeps its old descriptor, which the shaders must not read
		if(texture == nullptr) return true;
		VKTexture *vk_texture = static_cast<VKTexture*>(texture);
		vk_texture->setTextureLayout(context, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false);
		VkDescriptorImageInfo image_info = { VK_NULL_HANDLE, vk_texture->getTextureView(), vk_texture->getTextureLayout() };
		VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
		write.dstSet = descriptor_set;
		write.dstBinding = 0;
		write.dstArrayElement = index;
		write.descriptorCount = 1;
		write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
		write.pImageInfo = &image_info;
		vkUpdateDescriptorSets(VK::getDevice(getIndex()), 1, &write, 0, nullptr);
		return true;
	}

	bool VKTextureTable::set(VKContext *context, uint32_t index, Texture **textures, uint32_t num_textures, bool owner) {
		for(uint32_t i = 0; i < num_textures; i++) {
			if(textures[i] && textures[i]->getPlatform() != PlatformVK) {
				Log::print(Log::Error, "VKTextureTable::set(): can't set textures\n");
				return false;
			}
		}
		if(!check_set(index, textures, num_textures, owner)) {
			Log::print(Log::Error, "VKTextureTable::set(): can't set textures\n");
			return false;
		}
		ArrayStack<VkImageMemoryBarrier, 1024> barriers;
		ArrayStack<VkDescriptorImageInfo, 1024> infos;
		ArrayStack<VkWriteDescriptorSet, 1024> writes;
		infos.resize(num_textures);
		VkPipelineStageFlags src_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, dest_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
		for(uint32_t i = 0; i < num_textures; i++) {
			if(textures[i] == nullptr) continue;
			VKTexture *texture = static_cast<VKTexture*>(textures[i]);
			VkImageMemoryBarrier barrier;
			if(texture->setTextureLayout(barrier, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false)) {
				src_stages |= VK::getPipelineStageMask(barrier.srcAccessMask);
				dest_stages |= VK::getPipelineStageMask(barrier.dstAccessMask);
				barriers.append(barrier);
			}
			infos[i] = { VK_NULL_HANDLE, texture->getTextureView(), texture->getTextureLayout() };
			VkWriteDescriptorSet write = VK::structure<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
			write.dstSet = descriptor_set;
			write.dstBinding = 0;
			write.dstArrayElement = index + i;
			write.descriptorCount = 1;
			write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
			write.pImageInfo = &infos[i];
			writes.append(write);
		}
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(barriers.size()) adapter->vkCmdPipelineBarrier(context->getCommand(), src_stages, dest_stages, 0, 0, nullptr, 0, nullptr, barriers.size(), barriers.get());
		if(writes.size()) vkUpdateDescriptorSets(adapter->getDevice(), writes.size(), writes.get(), 0, nullptr);
		return true;
	}

} // namespace Pelk
