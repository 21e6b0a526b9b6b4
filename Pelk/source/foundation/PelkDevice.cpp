// Generic creating operations of the device interface: the back end makes an
// uncreated object, the object creates itself, and one it refuses is deleted.
#include "PelkBuffer.h"
#include "PelkDevice.h"
#include "PelkFence.h"
#include "PelkQuery.h"
#include "PelkSampler.h"
#include "PelkTexture.h"

namespace Pelk {

	namespace DeviceCreate {
		// the object when its create succeeded, else null after deleting it
		template <class Type, class Create> static Type *created(Type *object, Create &&create) {
			if(object == nullptr) return nullptr;
			if(create(object)) return object;
			delete object;
			return nullptr;
		}
	}

	Device::~Device() {}

	Query *Device::createQuery(QueryType::Type type) {
		return DeviceCreate::created(createQuery(), [&](Query *query) { return query->create(type); });
	}

	Fence *Device::createFence(FenceType::Flags flags) {
		return DeviceCreate::created(createFence(), [&](Fence *fence) { return fence->create(flags); });
	}

	Buffer *Device::createBuffer(BufferType::Flags flags, size_t size, Format format) {
		return DeviceCreate::created(createBuffer(), [&](Buffer *buffer) { return buffer->create(flags, size, format); });
	}

	Sampler *Device::createSampler(SamplerType::Filter filter, SamplerType::WrapMode mode, uint32_t anisotropy) {
		return DeviceCreate::created(createSampler(nullptr), [&](Sampler *sampler) {
			sampler->setFilter(filter);
			sampler->setAnisotropy(anisotropy);
			sampler->setWrapMode(mode);
			return sampler->create();
		});
	}

	Texture *Device::createTexture(TextureType::Type type, Format format, const Size &size, uint32_t layers, TextureType::Flags flags) {
		return DeviceCreate::created(createTexture(), [&](Texture *texture) { return texture->create(type, format, size, layers, flags); });
	}
	Texture *Device::createTexture(TextureType::Type type, Format format, const Size &size, TextureType::Flags flags) {
		return createTexture(type, format, size, 1, flags);
	}

	// the structures of a back end without ray tracing
	Tracing *Device::createTracing(uint32_t, Buffer *, size_t, TracingType::Flags) { return nullptr; }
	Tracing *Device::createTracing(uint32_t, Format, size_t, uint32_t, Format, TracingType::Flags) { return nullptr; }
	Tracing *Device::createTracing(uint32_t, size_t, Buffer *, size_t, TracingType::Flags) { return nullptr; }

	BufferTable *Device::createBufferTable(uint32_t size) {
		return DeviceCreate::created(createBufferTable(), [&](BufferTable *table) { return table->create(size); });
	}
	BufferTable *Device::createBufferTable(Buffer **buffers, uint32_t num_buffers, bool owner) {
		// no buffers: the table stays uncreated
		if(num_buffers == 0) return createBufferTable();
		return DeviceCreate::created(createBufferTable(), [&](BufferTable *table) {
			return (table->create(num_buffers) && setBufferTable(table, 0, buffers, num_buffers, owner));
		});
	}

	TextureTable *Device::createTextureTable(TextureType::Type type, uint32_t size) {
		return DeviceCreate::created(createTextureTable(), [&](TextureTable *table) { return table->create(type, size); });
	}
	TextureTable *Device::createTextureTable(Texture **textures, uint32_t num_textures, bool owner) {
		if(num_textures == 0) return createTextureTable();
		PELK_ASSERT(textures[0] != nullptr, "Device::createTextureTable(): texture is null");
		return DeviceCreate::created(createTextureTable(), [&](TextureTable *table) {
			return (table->create(textures[0]->getType(), num_textures) && setTextureTable(table, 0, textures, num_textures, owner));
		});
	}

} // namespace Pelk
