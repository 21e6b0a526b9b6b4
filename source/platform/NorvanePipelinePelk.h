// Record of the public Pipeline: an object made by a device, or a
// platform-free template the handle makes on first use and owns.
#pragma once

#include <foundation/PelkPipeline.h>
#include <platform/NorvanePipeline.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Pipeline::PipelineImpl : HandleImpl<Pipeline, Pelk::Pipeline> {
		/// Adapter index Maxu32: never created.
		static Pelk::Pipeline *constructor();
	};
	struct PipelineImpl : HandleWrapper<Pipeline> { };

} // namespace Norvane
