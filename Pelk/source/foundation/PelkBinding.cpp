// The failed checks of the binding declarations.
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
		return false;
	}

} // namespace Pelk
