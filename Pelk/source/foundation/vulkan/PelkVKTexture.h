// Vulkan textures and texture tables. A VKTexture is one VkImage with its
// memory (or its sparse tiles and mip tails), a default view of the whole
// texture, and one tracked layout for the whole image, from which every
// image barrier on it is derived. It owns the Format to VkFormat table of the
// back end. A VKTextureTable is one bindless descriptor set of sampled images.
#pragma once

#include <foundation/PelkTexture.h>
#include <platform/vulkan/PelkVK.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKTexture : public Texture {
	public:

		explicit VKTexture(uint32_t index);
		virtual ~VKTexture();
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		virtual Platform getPlatform() const { return PlatformVK; }

		virtual void clear();
		void clear(VKContext *context);
		virtual bool isCreated() const { return (texture != VK_NULL_HANDLE); }

		/// Whether the adapter samples the format (and stores, renders it for the flags).
		static bool check(uint32_t index, Format format, Flags flags);
		using Texture::check;

		virtual bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = DefaultFlags);
		/// From an image, in the shader-read layout (general for 64-bit formats).
		bool create(VKContext *context, const Image &image, Flags flags = DefaultFlags, Async *async = nullptr);
		/// Adopts an application's image (never destroyed with FlagExtern).
		bool create(Type type, VkFormat format, VkImage image, VkImageLayout layout, Flags flags = DefaultFlags, Format texture_format = FormatUnknown);
		/// Over the memory of another Vulkan texture with FlagShared or FlagInterop.
		virtual bool create(Texture *other);

		bool set(VKContext *context, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice);
		bool get(VKContext *context, const Slice &src_slice, Image &image, const Slice &dest_slice);
		bool copy(VKContext *context, const Origin &dest_origin, const Slice &dest_slice, VKTexture *src, const Region &src_region, const Slice &src_slice);
		/// Whole levels only; value is one texel of the texture's format.
		bool clear(VKContext *context, const Region &region, const Slice &slice, const void *value);
		bool bind(VKContext *context, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, VkFence fence = VK_NULL_HANDLE);
		bool createMipmaps(VKContext *context, const Slice &slice);

		/// A new view, the caller's to release; FormatUnknown is the texture's own format.
		VkImageView getTextureView(const Slice &slice, Format format = FormatUnknown) const;
		VkImageView getTextureView() const { return texture_view; }

		bool setTextureLayout(VKContext *context, VkImageLayout layout, const Slice &slice, bool force = false);
		bool setTextureLayout(VKContext *context, VkImageLayout layout, bool force = false) { return setTextureLayout(context, layout, getSlice(), force); }
		bool setTextureLayout(VkImageMemoryBarrier &barrier, VkImageLayout layout, const Slice &slice, bool force = false);
		bool setTextureLayout(VkImageMemoryBarrier &barrier, VkImageLayout layout, bool force = false) { return setTextureLayout(barrier, layout, getSlice(), force); }
		void setTextureLayout(VkImageLayout layout) { texture_layout = layout; }
		VkImageLayout getTextureLayout() const { return texture_layout; }
		/// The layout of a coming use named by flags.
		VkImageLayout getTextureLayoutFlags(Flags flags) const;

		VkImageSubresourceRange getSubresource(const Slice &slice) const;
		VkImageSubresourceRange getSubresource() const { return getSubresource(getSlice()); }

		VkFormat getPixelFormat() const { return pixel_format; }
		static VkFormat getPixelFormat(Format format);
		/// The format CPU images are uploaded in.
		static Format getImageFormat(Format format);
		VkImage getTexture() const { return texture; }
		const VK::MemoryPtr &getTextureMemory() const { return texture_memory; }
		void *getSharedPtr() const { return shared_ptr; }
		int32_t getInteropFD() const { return interop_fd; }
		/// Committed tiles and tails of a sparse texture.
		uint32_t getNumTiles() const;
		bool isTileCommitted(uint32_t index) const;
		uint32_t getNumTails() const;
		bool isTailCommitted(uint32_t index) const;

		// image parameters
		VkImageTiling get_image_tiling(Flags flags) const;
		VkImageCreateFlags get_create_flags() const;
		VkImageUsageFlags get_usage_flags() const;
		VkImageAspectFlags get_aspect_mask() const;
		VkMemoryPropertyFlags get_memory_properties(const VKAdapter *adapter) const;
		bool check_create(const VkImageCreateInfo &info) const;
		/// The format's features for every usage of the image, then its extent,
		/// counts, samples and bytes against the adapter's limits; one line when refused.
		bool check_image(const VkImageCreateInfo &info) const;

	private:

		struct TextureTiles {
			VkMemoryRequirements memory_requirements = {};
			VkSparseImageMemoryRequirements sparse_requirements = {};
			Array<VK::MemoryPtr> tile_memory;
			Array<VK::MemoryPtr> tail_memory;
			Array<uint32_t> mipmap_offsets;
			uint32_t layer_tiles = 0;
			bool single_tail = false;
		};

		VKAdapter *get_adapter() const { return VK::getAdapter(getIndex()); }
		void get_image_info(VkImageCreateInfo &info, Flags tiling_flags) const;
		bool create_image(const VkImageCreateInfo &info);
		bool create_sparse();
		bool create_view();
		// staging size of the levels of an image, each rounded up to alignment
		static uint64_t get_staging_size(const Image &image, const Slice &slice, uint32_t alignment);

		VkFormat pixel_format = VK_FORMAT_UNDEFINED;
		VkImage texture = VK_NULL_HANDLE;
		volatile VkImageLayout texture_layout = VK_IMAGE_LAYOUT_UNDEFINED;
		VkImageView texture_view = VK_NULL_HANDLE;
		VK::MemoryPtr texture_memory;
		void *shared_ptr = nullptr;
		uint8_t *shared_address = nullptr;
		int32_t interop_fd = -1;
		TextureTiles *texture_tiles = nullptr;
		VKDeviceLink device_link;
	};

	class VKTextureTable : public TextureTable {
	public:

		explicit VKTextureTable(uint32_t index);
		virtual ~VKTextureTable();
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		virtual Platform getPlatform() const { return PlatformVK; }

		virtual void clear();
		void clear(VKContext *context);
		virtual bool isCreated() const { return (descriptor_set != VK_NULL_HANDLE); }

		virtual bool create(Texture::Type type, uint32_t size);

		/// A null texture empties the slot and leaves its descriptor unwritten.
		bool set(VKContext *context, uint32_t index, Texture *texture, bool owner = false);
		bool set(VKContext *context, uint32_t index, Texture **textures, uint32_t num_textures, bool owner = false);

		VkDescriptorSetLayout getDescriptorLayout() const { return descriptor_layout; }
		VkDescriptorPool getDescriptorPool() const { return descriptor_pool; }
		VkDescriptorSet getDescriptorSet() const { return descriptor_set; }

	private:

		VkDescriptorSetLayout descriptor_layout = VK_NULL_HANDLE;
		VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
		VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
