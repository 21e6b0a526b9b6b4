// Capacities of the device model: the fixed array sizes of binding
// declarations, pipeline state and barrier lists.
#pragma once

#include <cstdint>

namespace Pelk {

	enum : uint32_t {
		NumTargets = 8,			// colour targets of a pipeline and of a render target
		NumSamplers = 16,
		NumTextures = 32,
		NumSurfaces = 16,		// storage images
		NumUniforms = 16,
		NumStorages = 32,
		NumTracings = 8,		// acceleration structures
		NumTexels = 8,			// texel buffers
		NumTables = 8,
		NumViewports = 16,
		NumAttributes = 16,		// vertex attributes; also bounds the vertex-buffer index
		NumBarriers = 128,		// resources in one barrier call of the public recorders
		MaxTableSize = 1 << 22,	// slots of a buffer or texture table (an adapter may allow fewer)
	};

} // namespace Pelk
