// Record of the public Sampler: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkSampler.h>
#include <platform/NorvaneSampler.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Sampler::SamplerImpl : HandleImpl<Sampler, Pelk::Sampler> { };
	struct SamplerImpl : HandleWrapper<Sampler> { };

} // namespace Norvane
