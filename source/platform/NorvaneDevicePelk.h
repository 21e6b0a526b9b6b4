// Record of the public Device: the device of a back end, built on first use
// from the context, surface or window it was made for.
#pragma once

#include <foundation/PelkDevice.h>
#include <platform/NorvaneDevice.h>
#include <platform/PelkOffscreen.h>
#include <platform/PelkSurface.h>

#include <core/NorvaneHandlePelk.h>

namespace Pelk {
	class Window;
}

namespace Norvane {

	struct Device::DeviceImpl : HandleImpl<Device, Pelk::Device> {
		struct Extras {
			Pelk::Offscreen *context = nullptr;
			Pelk::Surface *surface = nullptr;
			Pelk::Window *window = nullptr;
		};
		static Extras &extras(Device &device) { return HandleWrapper<Device>::record(device).extraMembers<Extras>(); }
		static Pelk::Device *constructor(Device &device);
	};
	struct DeviceImpl : HandleWrapper<Device> { };

} // namespace Norvane
