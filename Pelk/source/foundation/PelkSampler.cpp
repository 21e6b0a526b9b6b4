// Parameters of samplers.
#include "PelkSampler.h"

namespace Pelk {

	Sampler::Sampler(uint32_t index) : PlatformBase(index) {

	}

	Sampler::~Sampler() {

	}

	// Copies the stored parameters only: an existing native sampler is not rebuilt, so create()
	// has to follow. A parameter added to the class needs its own line here, or copies silently
	// keep their old value.
	void Sampler::setParameters(const Sampler *sampler) {
		PELK_ASSERT(sampler != nullptr, "Sampler::setParameters(): sampler is null");
		filter = sampler->filter;
		anisotropy = sampler->anisotropy;
		wrap_mode_s = sampler->wrap_mode_s;
		wrap_mode_t = sampler->wrap_mode_t;
		wrap_mode_r = sampler->wrap_mode_r;
		lod_min = sampler->lod_min;
		lod_max = sampler->lod_max;
		lod_bias = sampler->lod_bias;
		border_color = sampler->border_color;
		compare_func = sampler->compare_func;
		reduction_mode = sampler->reduction_mode;
	}

	void Sampler::setAnisotropy(uint32_t value) {
		// The range 1 to 16 fits uint8_t, so the cast loses nothing.
		PELK_ASSERT(value >= MinAnisotropy && value <= MaxAnisotropy, "Sampler::setAnisotropy(): invalid anisotropy");
		anisotropy = (uint8_t)value;
	}

} // namespace Pelk
