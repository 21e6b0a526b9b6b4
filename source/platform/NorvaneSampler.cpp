// Public Sampler: forwarding to the implementation object.
#include <bit>

#include <base/NorvaneEnumPelk.h>

#include "NorvanePlatformHandle.h"
#include "NorvaneSamplerPelk.h"

namespace Norvane {

	// The operations common to the handles come from this macro. The null Sampler handle is not
	// made here but in NorvaneStartup.cpp, where the order of construction is fixed.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Sampler)

	namespace {

		using Impl = Pelk::Sampler;

		// Both sides are cast to uint32_t because the enumerators belong to different enumeration
		// types. Equal counts alone would miss a reordering: swapping ReductionModeMin and
		// ReductionModeMax in one layer leaves NumReductionModes as it was, so the names are
		// compared one by one below.
		static_assert((uint32_t)Sampler::NumFilters == (uint32_t)Impl::NumFilters && (uint32_t)Sampler::NumWrapModes == (uint32_t)Impl::NumWrapModes, "Sampler: the layers differ");
		static_assert((uint32_t)Sampler::NumCompareFunctions == (uint32_t)Impl::NumCompareFunctions && (uint32_t)Sampler::NumReductionModes == (uint32_t)Impl::NumReductionModes, "Sampler: the layers differ");
		// std::bit_cast in the border colour methods needs equal sizes. The size says nothing
		// about the order of the channels, so a change to the members of one Color has to be made
		// in the other as well.
		static_assert(sizeof(Color) == sizeof(Pelk::Color));
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Sampler::Filter, Pelk::SamplerType::Filter, FilterPoint, FilterLinear, FilterBipoint, FilterBilinear, FilterTrilinear, NumFilters);
		NORVANE_SAME_ENUM(Sampler::WrapMode, Pelk::SamplerType::WrapMode, WrapModeClamp, WrapModeRepeat, WrapModeMirror, WrapModeBorder, NumWrapModes);
		// A new enumerator goes into both layers and into this list, as the setters and getters
		// below cast the bare number and have no table to translate it.
		NORVANE_SAME_ENUM(Sampler::CompareFunc, Pelk::Sampler::CompareFunc, CompareFuncNone, CompareFuncEqual, CompareFuncLess, CompareFuncGreater, CompareFuncNotEqual, CompareFuncLessEqual, CompareFuncGreaterEqual, NumCompareFunctions);
		NORVANE_SAME_ENUM(Sampler::ReductionMode, Pelk::Sampler::ReductionMode, ReductionModeAverage, ReductionModeMin, ReductionModeMax, NumReductionModes);

	} // namespace

	// The guard stands before the implementation object is used. Methods with a result pass {} to
	// it and void methods pass nothing, so a new method has to take the form that fits its return
	// type.
	Platform Sampler::getPlatform() const { NORVANE_HANDLE_REQUIRE({}); return (Platform)SamplerImpl::ref(*this).getPlatform(); }
	const char *Sampler::getPlatformName() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).getPlatformName(); }
	uint32_t Sampler::getIndex() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).getIndex(); }

	void Sampler::clear() { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).clear(); }
	bool Sampler::isCreated() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).isCreated(); }
	bool Sampler::create() { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).create(); }

	// The inner method takes a pointer to another implementation object, so the argument is
	// unwrapped from its handle first and its address is passed on.
	void Sampler::setParameters(const Sampler &sampler) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setParameters(&SamplerImpl::ref(sampler)); }

	// The cast keeps the number and checks no range: a value outside the enumeration would reach
	// the implementation unchanged.
	void Sampler::setFilter(Filter filter) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setFilter((Impl::Filter)filter); }
	Sampler::Filter Sampler::getFilter() const { NORVANE_HANDLE_REQUIRE({}); return (Filter)SamplerImpl::ref(*this).getFilter(); }
	bool Sampler::isPointFilter() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).isPointFilter(); }

	// The number is passed on as given, with no clamping in this layer.
	void Sampler::setAnisotropy(uint32_t anisotropy) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setAnisotropy(anisotropy); }
	uint32_t Sampler::getAnisotropy() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).getAnisotropy(); }
	bool Sampler::hasAnisotropy() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).hasAnisotropy(); }

	void Sampler::setWrapMode(WrapMode mode) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setWrapMode((Impl::WrapMode)mode); }
	// The order is S, T, R in both layers. The three parameters share one type, so swapped
	// arguments would still compile.
	void Sampler::setWrapMode(WrapMode mode_s, WrapMode mode_t, WrapMode mode_r) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setWrapMode((Impl::WrapMode)mode_s, (Impl::WrapMode)mode_t, (Impl::WrapMode)mode_r); }
	void Sampler::setWrapModeS(WrapMode mode) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setWrapModeS((Impl::WrapMode)mode); }
	void Sampler::setWrapModeT(WrapMode mode) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setWrapModeT((Impl::WrapMode)mode); }
	void Sampler::setWrapModeR(WrapMode mode) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setWrapModeR((Impl::WrapMode)mode); }
	// The modes are read one axis at a time, since the setters for S, T and R can leave the axes
	// different and no single value would then describe them.
	Sampler::WrapMode Sampler::getWrapModeS() const { NORVANE_HANDLE_REQUIRE({}); return (WrapMode)SamplerImpl::ref(*this).getWrapModeS(); }
	Sampler::WrapMode Sampler::getWrapModeT() const { NORVANE_HANDLE_REQUIRE({}); return (WrapMode)SamplerImpl::ref(*this).getWrapModeT(); }
	Sampler::WrapMode Sampler::getWrapModeR() const { NORVANE_HANDLE_REQUIRE({}); return (WrapMode)SamplerImpl::ref(*this).getWrapModeR(); }

	// This layer does not compare min with max. The order min, max, bias has to match the inner
	// method, as three floats in a wrong order would compile without a warning.
	void Sampler::setLod(float32_t min, float32_t max, float32_t bias) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setLod(min, max, bias); }
	void Sampler::setLodMin(float32_t min) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setLodMin(min); }
	void Sampler::setLodMax(float32_t max) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setLodMax(max); }
	void Sampler::setLodBias(float32_t bias) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setLodBias(bias); }
	float32_t Sampler::getLodMin() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).getLodMin(); }
	float32_t Sampler::getLodMax() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).getLodMax(); }
	float32_t Sampler::getLodBias() const { NORVANE_HANDLE_REQUIRE({}); return SamplerImpl::ref(*this).getLodBias(); }

	// The two Color types are unrelated, so the bytes are copied as they stand with no conversion
	// of channels: the bits of red 1.0 arrive as the same bits at the same offset.
	void Sampler::setBorderColor(const Color &color) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setBorderColor(std::bit_cast<Pelk::Color>(color)); }
	void Sampler::setBorderColor(float32_t r, float32_t g, float32_t b, float32_t a) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setBorderColor(r, g, b, a); }
	// The colour is returned by value, so changing the result does not change the sampler; it has
	// to be given back through setBorderColor().
	Color Sampler::getBorderColor() const { NORVANE_HANDLE_REQUIRE({}); return std::bit_cast<Color>(SamplerImpl::ref(*this).getBorderColor()); }

	void Sampler::setCompareFunc(CompareFunc func) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setCompareFunc((Impl::CompareFunc)func); }
	Sampler::CompareFunc Sampler::getCompareFunc() const { NORVANE_HANDLE_REQUIRE({}); return (CompareFunc)SamplerImpl::ref(*this).getCompareFunc(); }

	void Sampler::setReductionMode(ReductionMode mode) { NORVANE_HANDLE_REQUIRE(); SamplerImpl::ref(*this).setReductionMode((Impl::ReductionMode)mode); }
	Sampler::ReductionMode Sampler::getReductionMode() const { NORVANE_HANDLE_REQUIRE({}); return (ReductionMode)SamplerImpl::ref(*this).getReductionMode(); }

} // namespace Norvane
