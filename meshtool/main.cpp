#include "MeshTool.h"

#if defined(__GLIBC__)
	#include <malloc.h>
#endif

int main(int argc, char **argv) {
	#if defined(__GLIBC__)
		// large blocks come from the heap and stay there once freed: a later stage
		// reuses pages already faulted in instead of having fresh ones zeroed
		mallopt(M_MMAP_MAX, 0);
		mallopt(M_TRIM_THRESHOLD, -1);
	#endif
	return MeshTool::run(argc, argv);
}
