// Bytes as loaded pipeline-cache data through the header check, against a
// fixed adapter record (lavapipe's), with no device: accepted data must hold
// a whole header of version 1 naming that adapter.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <foundation/vulkan/PelkVKKernel.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	VkPhysicalDeviceProperties properties = {};
	properties.vendorID = 0x10005;
	properties.deviceID = 0;
	memcpy(properties.pipelineCacheUUID, "val-%s", 6);
	// a copy of its own: reads past size are caught
	uint8_t *copy = (uint8_t*)malloc(size ? size : 1);
	if(size) memcpy(copy, data, size);
	bool accepted = Pelk::VKPipelineCache::check(copy, size, properties);
	if(accepted) {
		uint32_t words[4];
		memcpy(words, copy, sizeof(words));
		if(size < 32 || words[0] < 32 || words[0] > size || words[1] != 1 || words[2] != properties.vendorID || words[3] != properties.deviceID) abort();
		if(memcmp(copy + 16, properties.pipelineCacheUUID, VK_UUID_SIZE) != 0) abort();
	}
	free(copy);
	return 0;
}
