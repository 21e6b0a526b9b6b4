// The failed checks of the binding declarations, and their range check.
#include <cstdio>
#include <cstdlib>

#include <core/PelkLog.h>

#include "PelkBinding.h"

namespace Pelk {

	bool declaration_failed(const char *name, const char *text) {
		#if PELK_DEBUG
			fprintf(stderr, "%s::%s\n", name, text);
			abort();
		#else
			Log::printf(Log::Error, "%s::%s\n", name, text);
		#endif
		// The constant false lets a caller write the check as a condition or this call, and get
		// the failure as its result.
		return false;
	}

	bool check_declaration_ranges(const KernelDeclaration &d, const char *name) {
		// Ranges are half open: 4 textures at 0 and surfaces at 4 are apart, surfaces at 3
		// overlap. The 8-bit fields are added as int, so the sums do not wrap.
		if(d.texture_offset < d.surface_offset + d.num_surfaces && d.surface_offset < d.texture_offset + d.num_textures) {
			Log::printf(Log::Error, "%s::create(): texture and surface resources overlap\n", name);
			return false;
		}
		if(d.uniform_offset < d.storage_offset + d.num_storages && d.storage_offset < d.uniform_offset + d.num_uniforms) {
			Log::printf(Log::Error, "%s::create(): uniform and storage resources overlap\n", name);
			return false;
		}
		return true;
	}

} // namespace Pelk
