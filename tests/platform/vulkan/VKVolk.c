// volk in its own unit, with the Xlib platform so that it declares the
// surface entry points; the table lists the loader's instance-level names.
#define VK_NO_PROTOTYPES
#define VK_USE_PLATFORM_XLIB_KHR
#define VOLK_IMPLEMENTATION
#include <string.h>

#include <volk.h>

#include "VKVolk.h"

// newer than volk's headers: absent from its table
static void *volk_missing = NULL;
#define vkGetPhysicalDeviceCooperativeMatrixPropertiesKHR volk_missing

struct VolkFunction {
	const char *name;
	const void *const *pointer;
};

#define PELK_VK_INSTANCE(NAME, REQUIRED) { #NAME, (const void *const*)&NAME },
static const struct VolkFunction volk_functions[] = {
#include <PelkVKInstance.inc>
};
#undef PELK_VK_INSTANCE

int norvaneVolkLoad(void *instance) {
	if(volkInitialize() != VK_SUCCESS) return 0;
	volkLoadInstance((VkInstance)instance);
	return 1;
}

void *norvaneVolkFunction(const char *name) {
	for(size_t i = 0; i < sizeof(volk_functions) / sizeof(volk_functions[0]); i++) {
		if(strcmp(volk_functions[i].name, name) != 0) continue;
		if(volk_functions[i].pointer == (const void *const*)&volk_missing) return NULL;
		return (void*)*volk_functions[i].pointer;
	}
	return NULL;
}

int norvaneVolkKnows(const char *name) {
	for(size_t i = 0; i < sizeof(volk_functions) / sizeof(volk_functions[0]); i++) {
		if(strcmp(volk_functions[i].name, name) == 0) return (volk_functions[i].pointer != (const void *const*)&volk_missing);
	}
	return 0;
}
