// Vulkan samplers.
#include <core/PelkLog.h>
#include <platform/vulkan/PelkVKAdapter.h>

#include "PelkVKSampler.h"

namespace Pelk {

	namespace VKSamplerTables {

		// Splits one filter choice into the Vulkan settings it stands for. lod_range tells whether
		// create() passes on the sampler's own LOD limits.
		struct FilterMode {
			VkFilter filter;
			VkSamplerMipmapMode mipmap;
			bool lod_range;
		};

		// Rows follow the order of the Filter enum. FilterPoint and FilterBipoint differ in
		// lod_range alone, as do FilterLinear and FilterBilinear: with false the sampler stays on
		// the base mip level.
		constexpr FilterMode filters[Sampler::NumFilters] = {
			{ VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, false },	// FilterPoint
			{ VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, false },	// FilterLinear
			{ VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, true },	// FilterBipoint
			{ VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, true },		// FilterBilinear
			{ VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, true },		// FilterTrilinear
		};

		// Indexed by WrapMode, so the order must match that enum.
		constexpr VkSamplerAddressMode wrap_modes[Sampler::NumWrapModes] = {
			VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
			VK_SAMPLER_ADDRESS_MODE_REPEAT,
			VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,
			VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
		};

		// CompareFuncNone keeps the compare disabled
		constexpr VkCompareOp compare_functions[Sampler::NumCompareFunctions] = {
			VK_COMPARE_OP_NEVER,
			VK_COMPARE_OP_EQUAL,
			VK_COMPARE_OP_LESS,
			VK_COMPARE_OP_GREATER,
			VK_COMPARE_OP_NOT_EQUAL,
			VK_COMPARE_OP_LESS_OR_EQUAL,
			VK_COMPARE_OP_GREATER_OR_EQUAL,
		};

		// Indexed by ReductionMode. create() uses it only when the adapter has the min/max filter
		// extension.
		constexpr VkSamplerReductionMode reduction_modes[Sampler::NumReductionModes] = {
			VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE,
			VK_SAMPLER_REDUCTION_MODE_MIN,
			VK_SAMPLER_REDUCTION_MODE_MAX,
		};

		// One rgb value serves all three colour channels, since the border colours listed below
		// are black or white.
		struct Border {
			float32_t rgb;
			float32_t alpha;
			VkBorderColor color;
		};

		constexpr Border borders[] = {
			{ 0.0f, 0.0f, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
			{ 0.0f, 1.0f, VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK },
			{ 1.0f, 1.0f, VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE },
		};

	} // namespace VKSamplerTables

	/*
	 */
	VKSampler::VKSampler(uint32_t index, const Sampler *parameters) : Sampler(index) {
		// Without a source sampler the parameters stay as the base class set them.
		if(parameters) setParameters(parameters);
	}

	VKSampler::~VKSampler() {
		device_link.clear(this);
	}

	// Destroys the handle at once, so no submitted work may still be using it. Resetting it to
	// null makes a second call harmless.
	void VKSampler::clear() {
		if(sampler_state) vkDestroySampler(VK::getDevice(getIndex()), sampler_state, VK::getAllocator());
		sampler_state = VK_NULL_HANDLE;
	}

	// The handle goes to the context instead of being destroyed here. It is nulled before clear()
	// runs, as otherwise the sampler would be destroyed immediately as well as released.
	void VKSampler::clear(VKContext *context) {
		PELK_ASSERT(context != nullptr, "VKSampler::clear(): context is null");
		context->releaseSampler(sampler_state);
		sampler_state = VK_NULL_HANDLE;
		clear();
	}

	/*
	 */
	VkFilter VKSampler::getFilter(Filter filter) {
		PELK_ASSERT(filter < NumFilters, "VKSampler::getFilter(): invalid filter");
		return VKSamplerTables::filters[filter].filter;
	}

	VkSamplerMipmapMode VKSampler::getMipmapMode(Filter filter) {
		PELK_ASSERT(filter < NumFilters, "VKSampler::getMipmapMode(): invalid filter");
		return VKSamplerTables::filters[filter].mipmap;
	}

	bool VKSampler::hasLodRange(Filter filter) {
		PELK_ASSERT(filter < NumFilters, "VKSampler::hasLodRange(): invalid filter");
		return VKSamplerTables::filters[filter].lod_range;
	}

	VkSamplerAddressMode VKSampler::getAddressMode(WrapMode mode) {
		PELK_ASSERT(mode < NumWrapModes, "VKSampler::getAddressMode(): invalid wrap mode");
		return VKSamplerTables::wrap_modes[mode];
	}

	VkCompareOp VKSampler::getCompareOp(CompareFunc func) {
		PELK_ASSERT(func < NumCompareFunctions, "VKSampler::getCompareOp(): invalid compare function");
		return VKSamplerTables::compare_functions[func];
	}

	VkSamplerReductionMode VKSampler::getReductionMode(ReductionMode mode) {
		PELK_ASSERT(mode < NumReductionModes, "VKSampler::getReductionMode(): invalid reduction mode");
		return VKSamplerTables::reduction_modes[mode];
	}

	// Compares exactly, with no tolerance. A colour outside the table, such as grey 0.5 with alpha
	// 1, falls back to transparent black.
	VkBorderColor VKSampler::getBorderColor(const Color &color) {
		for(const VKSamplerTables::Border &border : VKSamplerTables::borders) {
			if(color.r == border.rgb && color.g == border.rgb && color.b == border.rgb && color.a == border.alpha) return border.color;
		}
		return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
	}

	/*
	 */
	bool VKSampler::create() {
		// A sampler is immutable in Vulkan, so changed parameters take effect by destroying the
		// old one and building anew.
		clear();
		VKAdapter *adapter = VK::getAdapter(getIndex());
		if(adapter == nullptr) {
			Log::print(Log::Error, "VKSampler::create(): can't create sampler\n");
			return false;
		}

		VkSamplerCreateInfo sampler_info = {};
		sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		// Magnification and minification share one filter; they cannot be chosen separately.
		sampler_info.magFilter = getFilter(filter);
		sampler_info.minFilter = getFilter(filter);
		sampler_info.mipmapMode = getMipmapMode(filter);
		sampler_info.addressModeU = getAddressMode(wrap_mode_s);
		sampler_info.addressModeV = getAddressMode(wrap_mode_t);
		sampler_info.addressModeW = getAddressMode(wrap_mode_r);
		sampler_info.mipLodBias = lod_bias;
		// Otherwise both limits keep the zero of the initializer, which clamps the level to 0
		// whatever the bias is.
		if(hasLodRange(filter)) {
			sampler_info.minLod = lod_min;
			sampler_info.maxLod = lod_max;
		}
		sampler_info.maxAnisotropy = 1.0f;
		// Enabling anisotropy without the device feature is invalid, so the request is then
		// dropped and the ratio stays 1. With it the ratio is capped: 16 asked on a device with a
		// limit of 8 gives 8.
		if(hasAnisotropy() && adapter->getFeatures().samplerAnisotropy) {
			sampler_info.anisotropyEnable = VK_TRUE;
			sampler_info.maxAnisotropy = std::min(adapter->getLimits().maxSamplerAnisotropy, (float32_t)anisotropy);
		}
		sampler_info.compareEnable = (compare_func != CompareFuncNone) ? VK_TRUE : VK_FALSE;
		// Looked up even when the compare is off; Vulkan ignores the operation in that case.
		sampler_info.compareOp = getCompareOp(compare_func);
		sampler_info.borderColor = getBorderColor(border_color);
		sampler_info.unnormalizedCoordinates = VK_FALSE;

		// Declared outside the branch because pNext points at it until vkCreateSampler() has
		// returned. Without the extension it is not chained and the sampler uses Vulkan's default
		// weighted average.
		VkSamplerReductionModeCreateInfo reduction_info = {};
		if(adapter->hasSamplerFilterMinmaxEXT()) {
			// Vulkan reduces compared samples by their average only
			if(sampler_info.compareEnable && reduction_mode != ReductionModeAverage) {
				Log::print(Log::Error, "VKSampler::create(): can't create compare sampler with min or max reduction\n");
				// No cleanup is needed on this path: clear() ran at the top and no new handle
				// exists yet.
				return false;
			}
			reduction_info.sType = VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO;
			reduction_info.reductionMode = getReductionMode(reduction_mode);
			sampler_info.pNext = &reduction_info;
		}

		if(VK::error(vkCreateSampler(adapter->getDevice(), &sampler_info, VK::getAllocator(), &sampler_state))) {
			Log::print(Log::Error, "VKSampler::create(): can't create sampler\n");
			// The handle must not be relied on after a failed call, so it is nulled before clear()
			// could try to destroy it.
			sampler_state = VK_NULL_HANDLE;
			clear();
			return false;
		}
		return true;
	}

} // namespace Pelk
