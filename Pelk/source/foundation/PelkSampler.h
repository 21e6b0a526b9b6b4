// Samplers of the device model: the filtering, addressing, level and
// comparison state that the back end's create turns into a native sampler.
// The setters only store; a change after create needs a new create.
#pragma once

#include <math/PelkColor.h>
#include <platform/PelkPlatform.h>

#include "PelkTypes.h"

namespace Pelk {

	enum SamplerType::Filter : uint32_t {
		FilterPoint = 0,
		FilterLinear,
		FilterBipoint,
		FilterBilinear,
		FilterTrilinear,
		NumFilters,
	};

	enum SamplerType::WrapMode : uint32_t {
		WrapModeClamp = 0,
		WrapModeRepeat,
		WrapModeMirror,
		WrapModeBorder,
		NumWrapModes,
	};

	class Sampler : public PlatformBase, public SamplerType {
	public:


		enum CompareFunc : uint32_t {
			CompareFuncNone = 0,
			CompareFuncEqual,
			CompareFuncLess,
			CompareFuncGreater,
			CompareFuncNotEqual,
			CompareFuncLessEqual,
			CompareFuncGreaterEqual,
			NumCompareFunctions,
		};

		enum ReductionMode : uint32_t {
			ReductionModeAverage = 0,
			ReductionModeMin,
			ReductionModeMax,
			NumReductionModes,
		};

		static constexpr uint32_t MinAnisotropy = 1;
		static constexpr uint32_t MaxAnisotropy = 16;

		explicit Sampler(uint32_t index);
		virtual ~Sampler();

		/// Frees the native sampler; the parameters stay.
		virtual void clear() = 0;
		virtual bool isCreated() const = 0;
		/// The native sampler from the current parameters.
		virtual bool create() = 0;

		/// Every parameter of another sampler.
		void setParameters(const Sampler *sampler);

		void setFilter(Filter f) { filter = f; }
		Filter getFilter() const { return filter; }
		bool isPointFilter() const { return (filter == FilterPoint || filter == FilterBipoint); }

		void setAnisotropy(uint32_t anisotropy);
		uint32_t getAnisotropy() const { return anisotropy; }
		bool hasAnisotropy() const { return (!isPointFilter() && anisotropy > MinAnisotropy); }

		void setWrapMode(WrapMode mode) { wrap_mode_s = mode; wrap_mode_t = mode; wrap_mode_r = mode; }
		void setWrapMode(WrapMode mode_s, WrapMode mode_t, WrapMode mode_r) { wrap_mode_s = mode_s; wrap_mode_t = mode_t; wrap_mode_r = mode_r; }
		void setWrapModeS(WrapMode mode) { wrap_mode_s = mode; }
		void setWrapModeT(WrapMode mode) { wrap_mode_t = mode; }
		void setWrapModeR(WrapMode mode) { wrap_mode_r = mode; }
		WrapMode getWrapModeS() const { return wrap_mode_s; }
		WrapMode getWrapModeT() const { return wrap_mode_t; }
		WrapMode getWrapModeR() const { return wrap_mode_r; }

		/// No order between the minimum and the maximum is enforced.
		void setLod(float32_t min, float32_t max, float32_t bias) { lod_min = min; lod_max = max; lod_bias = bias; }
		void setLodMin(float32_t min) { lod_min = min; }
		void setLodMax(float32_t max) { lod_max = max; }
		void setLodBias(float32_t bias) { lod_bias = bias; }
		float32_t getLodMin() const { return lod_min; }
		float32_t getLodMax() const { return lod_max; }
		float32_t getLodBias() const { return lod_bias; }

		void setBorderColor(const Color &color) { border_color = color; }
		void setBorderColor(float32_t r, float32_t g, float32_t b, float32_t a) { border_color = Color(r, g, b, a); }
		const Color &getBorderColor() const { return border_color; }

		void setCompareFunc(CompareFunc func) { compare_func = func; }
		CompareFunc getCompareFunc() const { return compare_func; }

		void setReductionMode(ReductionMode mode) { reduction_mode = mode; }
		ReductionMode getReductionMode() const { return reduction_mode; }

	protected:

		Filter filter = FilterBilinear;
		uint8_t anisotropy = MaxAnisotropy;
		WrapMode wrap_mode_s = WrapModeRepeat;
		WrapMode wrap_mode_t = WrapModeRepeat;
		WrapMode wrap_mode_r = WrapModeRepeat;
		float32_t lod_min = -3.402823466e+38f;		// the lowest finite float
		float32_t lod_max = 3.402823466e+38f;		// the highest finite float
		float32_t lod_bias = 0.0f;
		Color border_color = Color(0.0f);
		CompareFunc compare_func = CompareFuncNone;
		ReductionMode reduction_mode = ReductionModeAverage;
	};

} // namespace Pelk
