// volk in its own unit: one bring-up of an instance with the surface
// extensions and a device with one queue and every core feature.
#define VK_NO_PROTOTYPES
#define VOLK_IMPLEMENTATION
#include <string.h>

#include <volk.h>

#include "BenchVolk.h"

// Brings Vulkan up through volk's function pointers in the order they depend on each other: the
// loader, the instance and its functions, then the device and its functions. It then destroys what
// it made in reverse. The result is 1 only if a device was created.
int norvaneBenchVolkBringUp(void) {
	if(volkInitialize() != VK_SUCCESS) return 0;
	const char *extensions[2] = { "VK_KHR_surface", "VK_KHR_xlib_surface" };
	VkApplicationInfo application;
	memset(&application, 0, sizeof(application));
	application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
	application.apiVersion = VK_API_VERSION_1_1;
	VkInstanceCreateInfo instance_info;
	memset(&instance_info, 0, sizeof(instance_info));
	instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
	instance_info.pApplicationInfo = &application;
	instance_info.enabledExtensionCount = 2;
	instance_info.ppEnabledExtensionNames = extensions;
	VkInstance instance = VK_NULL_HANDLE;
	if(vkCreateInstance(&instance_info, NULL, &instance) != VK_SUCCESS) return 0;
	volkLoadInstance(instance);
	uint32_t count = 1;
	VkPhysicalDevice physical = VK_NULL_HANDLE;
	int ret = 0;
	// Room is given for one device, so a system with more returns VK_INCOMPLETE, a positive code
	// that still delivers the first; hence the comparison with >=. The count is tested because it
	// is rewritten to zero when there are none.
	if(vkEnumeratePhysicalDevices(instance, &count, &physical) >= VK_SUCCESS && count) {
		VkPhysicalDeviceFeatures features;
		vkGetPhysicalDeviceFeatures(physical, &features);
		float priority = 1.0f;
		VkDeviceQueueCreateInfo queue_info;
		// Zeroing also selects queue family 0.
		memset(&queue_info, 0, sizeof(queue_info));
		queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
		queue_info.queueCount = 1;
		queue_info.pQueuePriorities = &priority;
		VkDeviceCreateInfo device_info;
		memset(&device_info, 0, sizeof(device_info));
		device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
		device_info.queueCreateInfoCount = 1;
		device_info.pQueueCreateInfos = &queue_info;
		device_info.pEnabledFeatures = &features;
		VkDevice device = VK_NULL_HANDLE;
		if(vkCreateDevice(physical, &device_info, NULL, &device) == VK_SUCCESS) {
			volkLoadDevice(device);
			vkDestroyDevice(device, NULL);
			ret = 1;
		}
	}
	vkDestroyInstance(instance, NULL);
	return ret;
}
