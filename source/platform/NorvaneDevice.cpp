#include <cstddef>

#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>
#include <platform/PelkBackend.h>

#include "NorvaneContextPelk.h"
#include "NorvaneDevicePelk.h"
#include "NorvaneSurfacePelk.h"

namespace Norvane {

	// getFeatures hands out the implementation's record: both layers share its layout
	static_assert(sizeof(Device::Features) == sizeof(Pelk::Device::Features) && alignof(Device::Features) == alignof(Pelk::Device::Features), "Device::Features: the layers' records differ in size");
	#define NORVANE_DEVICE_FEATURE_OFFSET(TYPE, NAME) \
		static_assert(offsetof(Device::Features, NAME) == offsetof(Pelk::Device::Features, NAME) && std::is_same_v<TYPE, decltype(Pelk::Device::Features::NAME)>, "Device::Features: " #NAME " differs between the layers");
	NORVANE_DEVICE_FEATURES(NORVANE_DEVICE_FEATURE_OFFSET)
	#undef NORVANE_DEVICE_FEATURE_OFFSET

	NORVANE_HANDLE_DEFINE_OPERATIONS(Device)

	Pelk::Device *Device::DeviceImpl::constructor(Device &device) {
		const Extras &extras = DeviceImpl::extras(device);
		using Platforms = Pelk::PlatformBase;
		Platforms::Platform platform = Platforms::PlatformUnknown;
		if(extras.context) platform = extras.context->getPlatform();
		if(extras.surface) platform = extras.surface->getPlatform();
		if(extras.context && !extras.context->isCreated()) {
			Pelk::Log::print(Pelk::Log::Error, "Device::constructor(): context is not created\n");
			return nullptr;
		}
		Pelk::Backend backend = Pelk::BackendEntry::get(platform);
		Pelk::Device *ret = nullptr;
		if(extras.context && backend.context_device) ret = backend.context_device(extras.context);
		else if(!extras.context && extras.surface && backend.surface_device) ret = backend.surface_device(extras.surface);
		else Pelk::Log::printf(Pelk::Log::Error, "Device::constructor(): unknown platform %s\n", Platforms::getPlatformName(platform));
		return ret;
	}

	Device::Device(Context &context) {
		HandleWrapper<Device>::construct(*this);
		PELK_ASSERT((bool)context, "Device::Device(): context is null");
		DeviceImpl::extras(*this).context = ContextImpl::get(context);
		DeviceImpl::get(*this);
	}

	Device::Device(Surface &surface) {
		HandleWrapper<Device>::construct(*this);
		PELK_ASSERT((bool)surface, "Device::Device(): surface is null");
		DeviceImpl::extras(*this).surface = SurfaceImpl::get(surface);
		DeviceImpl::get(*this);
	}

	Platform Device::getPlatform() const { return (Platform)DeviceImpl::ref(*this).getPlatform(); }
	const char *Device::getPlatformName() const { return DeviceImpl::ref(*this).getPlatformName(); }
	uint32_t Device::getIndex() const { return DeviceImpl::ref(*this).getIndex(); }

	// the device's texts are temporaries: copied
	String Device::getName() const { return BridgeValue<String, Pelk::String>::convert(DeviceImpl::ref(*this).getName()); }
	String Device::getVendor() const { return BridgeValue<String, Pelk::String>::convert(DeviceImpl::ref(*this).getVendor()); }
	String Device::getVersion() const { return BridgeValue<String, Pelk::String>::convert(DeviceImpl::ref(*this).getVersion()); }

	const Device::Features &Device::getFeatures() const {
		return *reinterpret_cast<const Features*>(&DeviceImpl::ref(*this).getFeatures());
	}

} // namespace Norvane
