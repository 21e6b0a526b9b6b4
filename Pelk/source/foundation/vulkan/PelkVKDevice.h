// The Vulkan device: the generic Device on one VKContext, borrowed from an
// off-screen context, a surface or a window, or owned. It answers the
// capability queries from the adapter, creates the Vulkan objects (deleted
// while it lives, they release through its context) and forwards their
// operations with its context; batched buffer and texture
// flushes, batched acceleration-structure builds and the frame controls are
// its own.
#pragma once

#include <foundation/PelkDevice.h>
#include <platform/vulkan/PelkVKAdapter.h>
#include <platform/vulkan/PelkVKContext.h>

#include "PelkVKDeviceRelease.h"

namespace Pelk {

	class Offscreen;

	class VKDevice : public Device {
	public:
		/// One field of Features and how it is read from the adapter.
		struct FeatureRow {
			const char *name;
			uint32_t offset;
			/// 1 (bool), 4 or 8 bytes
			uint32_t size;
			uint64_t (*value)(const VKAdapter *adapter);
		};

		VKDevice(VKContext *context, bool owner);
		/// Without a context the surface's; never owns it.
		VKDevice(Surface *surface, VKContext *context = nullptr);
		/// Without a context the one of the window's surface; never owns it.
		VKDevice(Window *window, VKContext *context = nullptr);
		/// An owned primary context on the graphics queue of adapter index;
		/// without a context when either is missing.
		VKDevice(uint32_t index, uint32_t frames);
		~VKDevice() override;

		/// The factories of the platform seam; null without a context.
		static Device *construct(Offscreen *context);
		static Device *construct(Surface *surface);
		static Device *construct(Window *window);

		VKContext *getContext() const { return context; }
		VKAdapter *getAdapter() const { return (context) ? context->getAdapter() : nullptr; }
		VkDevice getDevice() const { return (context) ? context->getDevice() : VK_NULL_HANDLE; }
		VkCommandBuffer getCommand() const { return context->getCommand(); }

		/// The rows of Features in field order.
		static const FeatureRow *getFeatureRows(uint32_t &num_rows);
		/// The driverVersion as text: variant.major.minor.patch without leading zero parts.
		static String getVersion(uint32_t version);

		Platform getPlatform() const override { return PlatformVK; }

		#define PELK_DEVICE_OPERATION(ret, name, params) ret name params override;
		#include <foundation/PelkDeviceOperations.inc>

		// the convenience forms of the overridden names
		using Device::createQuery;
		using Device::createFence;
		using Device::createBuffer;
		using Device::createSampler;
		using Device::createTexture;
		using Device::createTracing;
		using Device::createBufferTable;
		using Device::createTextureTable;
		using Device::createShader;
		using Device::createTarget;
		using Device::setBuffer;
		using Device::getBuffer;
		using Device::mapBuffer;
		using Device::copyBuffer;
		using Device::clearBuffer;
		using Device::bindBuffer;
		using Device::flushBuffers;
		using Device::setTexture;
		using Device::getTexture;
		using Device::copyTexture;
		using Device::clearTexture;
		using Device::bindTexture;
		using Device::createMipmaps;
		using Device::flushTexture;
		using Device::flushTextures;
		using Device::buildTracing;
		using Device::buildTracings;
		using Device::copyTracings;
		using Device::flushTracings;
		using Device::setBufferTable;
		using Device::setTextureTable;
		using Device::copyQueries;

	private:
		// a primary context of the role's queue, or null
		VKDevice *create_device(uint32_t family, uint32_t index, VkCommandBufferLevel level, uint32_t frames) const;
		void set_context(VKContext *c, bool owner);
		template <class Type> Type *link(Type *object) const {
			object->setDeviceRelease(release);
			return object;
		}

		VKContext *context = nullptr;
		bool context_owner = false;
		// lent to the objects this device creates
		VKDeviceRelease *release = nullptr;

		static Features adapter_features[VK::NumAdapters];
		static SpinLock adapter_locks[VK::NumAdapters];
		// what a record was filled from
		struct FeatureKey {
			const VKAdapter *adapter;
			VkPhysicalDeviceProperties properties;
		};
		static FeatureKey adapter_keys[VK::NumAdapters];
	};

} // namespace Pelk
