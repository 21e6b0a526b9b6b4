// Generic operations of the device interface.
#include "PelkDevice.h"

namespace Pelk {

	Device::~Device() {}

	Query *Device::createQuery(QueryType::Type) { return nullptr; }
	Fence *Device::createFence(FenceType::Flags) { return nullptr; }
	Buffer *Device::createBuffer(BufferType::Flags, size_t, Format) { return nullptr; }
	Sampler *Device::createSampler(SamplerType::Filter, SamplerType::WrapMode, uint32_t) { return nullptr; }
	Texture *Device::createTexture(TextureType::Type, Format, const Size &, uint32_t, TextureType::Flags) { return nullptr; }
	Texture *Device::createTexture(TextureType::Type type, Format format, const Size &size, TextureType::Flags flags) { return createTexture(type, format, size, 1, flags); }
	Tracing *Device::createTracing(uint32_t, Buffer *, size_t, TracingType::Flags) { return nullptr; }
	Tracing *Device::createTracing(uint32_t, Format, size_t, uint32_t, Format, TracingType::Flags) { return nullptr; }
	Tracing *Device::createTracing(uint32_t, size_t, Buffer *, size_t, TracingType::Flags) { return nullptr; }
	BufferTable *Device::createBufferTable(uint32_t) { return nullptr; }
	BufferTable *Device::createBufferTable(Buffer **, uint32_t, bool) { return nullptr; }
	TextureTable *Device::createTextureTable(TextureType::Type, uint32_t) { return nullptr; }
	TextureTable *Device::createTextureTable(Texture **, uint32_t, bool) { return nullptr; }

} // namespace Pelk
