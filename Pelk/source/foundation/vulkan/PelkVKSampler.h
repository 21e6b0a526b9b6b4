// Vulkan samplers: the generic sampler state as one VkSampler.
#pragma once

#include <foundation/PelkSampler.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class VKSampler : public Sampler {
	public:
		explicit VKSampler(uint32_t index, const Sampler *parameters = nullptr);
		~VKSampler() override;
		/// Deleted, it hands its Vulkan handles to the release of the device that made it.
		void setDeviceRelease(VKDeviceRelease *release) { device_link.set(release); }

		Platform getPlatform() const override { return PlatformVK; }

		/// Destroys the sampler at once.
		void clear() override;
		/// Hands the sampler to the context's deferred release.
		void clear(VKContext *context);
		bool isCreated() const override { return (sampler_state != VK_NULL_HANDLE); }
		bool create() override;

		VkSampler getSamplerState() const { return sampler_state; }

		// the state tables
		static VkFilter getFilter(Filter filter);
		static VkSamplerMipmapMode getMipmapMode(Filter filter);
		/// Point and linear filters sample the base level only.
		static bool hasLodRange(Filter filter);
		static VkSamplerAddressMode getAddressMode(WrapMode mode);
		static VkCompareOp getCompareOp(CompareFunc func);
		static VkSamplerReductionMode getReductionMode(ReductionMode mode);
		/// Transparent black, opaque black or opaque white; other colours are transparent black.
		static VkBorderColor getBorderColor(const Color &color);

	private:
		VkSampler sampler_state = VK_NULL_HANDLE;
		VKDeviceLink device_link;
	};

} // namespace Pelk
