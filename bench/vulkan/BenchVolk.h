// The peer of the loader's bring-up: volk opens the system loader and loads
// an instance and a device of one queue made the plain way.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// Instance and device made and destroyed; 0 on failure.
int norvaneBenchVolkBringUp(void);

#ifdef __cplusplus
}
#endif
