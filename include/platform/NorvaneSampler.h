// Sampler: how shaders read a texture (filtering, anisotropy, addressing,
// level range and bias, border colour, comparison and reduction). The
// setters only store; create makes the native sampler of the current state.
#pragma once

#include <core/NorvaneHandle.h>
#include <math/NorvaneColor.h>

#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Sampler {
		NORVANE_HANDLE_VIRTUAL(Sampler)

		enum Filter : uint32_t {
			FilterPoint = 0,
			FilterLinear,
			FilterBipoint,
			FilterBilinear,
			FilterTrilinear,
			NumFilters,
		};

		enum WrapMode : uint32_t {
			// For a coordinate of 1.25, clamp reads the edge, repeat reads 0.25, mirror reads 0.75
			// and border gives the border colour.
			WrapModeClamp = 0,
			WrapModeRepeat,
			WrapModeMirror,
			WrapModeBorder,
			NumWrapModes,
		};

		enum CompareFunc : uint32_t {
			// Without never and always, the numbers are 2 lower than in Pipeline::DepthFunc: equal
			// is 1 here and 3 there. Convert by name and not by cast.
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
			// Minimum and maximum replace the weighted mean of the texels under the filter: 0.2,
			// 0.4, 0.6 and 0.8 at equal weights give 0.5, 0.2 or 0.8.
			ReductionModeAverage = 0,
			ReductionModeMin,
			ReductionModeMax,
			NumReductionModes,
		};

		static constexpr uint32_t MinAnisotropy = 1;
		static constexpr uint32_t MaxAnisotropy = 16;

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		// A setter called after this does not alter the native sampler; call create again for the
		// change to take effect.
		bool create();

		/// Every parameter of the other handle's sampler.
		void setParameters(const Sampler &sampler);

		void setFilter(Filter filter);
		Filter getFilter() const;
		bool isPointFilter() const;

		/// From MinAnisotropy to MaxAnisotropy.
		void setAnisotropy(uint32_t anisotropy);
		uint32_t getAnisotropy() const;
		bool hasAnisotropy() const;

		void setWrapMode(WrapMode mode);
		// One mode for each texture axis, in the order s, t, r.
		void setWrapMode(WrapMode mode_s, WrapMode mode_t, WrapMode mode_r);
		void setWrapModeS(WrapMode mode);
		void setWrapModeT(WrapMode mode);
		void setWrapModeR(WrapMode mode);
		WrapMode getWrapModeS() const;
		WrapMode getWrapModeT() const;
		WrapMode getWrapModeR() const;

		void setLod(float32_t min, float32_t max, float32_t bias);
		void setLodMin(float32_t min);
		void setLodMax(float32_t max);
		void setLodBias(float32_t bias);
		float32_t getLodMin() const;
		float32_t getLodMax() const;
		float32_t getLodBias() const;

		void setBorderColor(const Color &color);
		void setBorderColor(float32_t r, float32_t g, float32_t b, float32_t a);
		Color getBorderColor() const;

		void setCompareFunc(CompareFunc func);
		CompareFunc getCompareFunc() const;

		void setReductionMode(ReductionMode mode);
		ReductionMode getReductionMode() const;
	};

} // namespace Norvane
