// volk's instance-level pointers, the peer of the loader's: volk opens the
// system loader itself and loads every entry point of an instance.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// Loads volk's pointers for the instance; 0 when volk can't open the loader.
int norvaneVolkLoad(void *instance);
/// volk's pointer of an instance-level entry point of the loader's tables,
/// null when volk has none by that name.
void *norvaneVolkFunction(const char *name);
/// Whether volk declares the entry point at all.
int norvaneVolkKnows(const char *name);

#ifdef __cplusplus
}
#endif
