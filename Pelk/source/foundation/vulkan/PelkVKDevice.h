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

		String getName() const override;
		String getVendor() const override;
		String getVersion() const override;
		const Features &getFeatures() const override;

		bool hasQuery(QueryType::Type type) const override;
		bool hasShader(ShaderType::Type type) const override;
		bool hasTarget(Format format) const override;
		bool hasTexture(Format format) const override;
		bool hasSurface(Format format) const override;

		Device *createDevice(uint32_t index, uint32_t frames) override;
		Device *createCommandDevice(uint32_t frames) override;
		Device *createComputeDevice(uint32_t frames) override;
		Device *createCopyDevice(uint32_t frames) override;

		Query *createQuery() override;
		Fence *createFence() override;
		Fence *createFence(Fence *shared) override;
		Buffer *createBuffer() override;
		Buffer *createBuffer(Buffer *shared) override;
		Buffer *createBuffer(BufferType::Flags flags, const void *src, size_t size, Format format) override;
		Sampler *createSampler(const Sampler *sampler) override;
		Texture *createTexture() override;
		Texture *createTexture(Texture *shared) override;
		Texture *createTexture(const Image &image, TextureType::Flags flags, Async *async) override;
		Tracing *createTracing(const Tracing *tracing) override;
		BufferTable *createBufferTable() override;
		TextureTable *createTextureTable() override;
		Shader *createShader() override;
		Kernel *createKernel(const Kernel *kernel) override;
		void releaseKernel(Kernel *kernel) override;
		Pipeline *createPipeline(const Pipeline *pipeline) override;
		void releasePipeline(Pipeline *pipeline) override;
		Traversal *createTraversal(const Traversal *traversal) override;
		void releaseTraversal(Traversal *traversal) override;
		Target *createTarget() override;
		Target *createTarget(Surface *surface) override;
		Compute *createCompute() override;
		Command *createCommand() override;
		Command *createCommand(Target *target) override;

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

		bool setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) override;
		bool getBuffer(Buffer *buffer, size_t offset, void *dest, size_t size) override;
		void *mapBuffer(Buffer *buffer, size_t offset, size_t size) override;
		bool unmapBuffer(Buffer *buffer) override;
		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) override;
		bool clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) override;
		bool bindBuffer(Buffer *buffer, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit, Fence *fence) override;
		bool flushBuffer(Buffer *buffer, BufferType::Flags flags) override;
		bool flushBuffers(Buffer **buffers, uint32_t num_buffers, BufferType::Flags flags) override;
		void releaseBuffer(Buffer *buffer) override;

		void releaseSampler(Sampler *sampler) override;

		bool setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) override;
		bool getTexture(Texture *texture, const Slice &src_slice, Image &image, const Slice &dest_slice) override;
		bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) override;
		bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) override;
		bool bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, Fence *fence) override;
		bool createMipmaps(Texture *texture, const Slice &slice) override;
		bool flushTexture(Texture *texture, const Slice &slice, TextureType::Flags flags) override;
		bool flushTextures(Texture **textures, uint32_t num_textures, TextureType::Flags flags) override;
		void releaseTexture(Texture *texture) override;

		bool setTracing(Tracing *tracing, const TracingType::Instance *instances, uint32_t num_instances) override;
		bool buildTracing(Tracing *tracing, Buffer *buffer, size_t offset, TracingType::Flags flags) override;
		bool buildTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, size_t offset, TracingType::Flags flags) override;
		bool copyTracing(Tracing *tracing, Buffer *buffer, size_t offset) override;
		bool copyTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, size_t offset, size_t stride) override;
		bool flushTracing(Tracing *tracing) override;
		bool flushTracings(Tracing **tracings, uint32_t num_tracings) override;
		void releaseTracing(Tracing *tracing) override;

		bool setBufferTable(BufferTable *table, uint32_t index, Buffer *buffer, bool owner) override;
		bool setBufferTable(BufferTable *table, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner) override;
		void releaseBufferTable(BufferTable *table) override;

		bool setTextureTable(TextureTable *table, uint32_t index, Texture *texture, bool owner) override;
		bool setTextureTable(TextureTable *table, uint32_t index, Texture **textures, uint32_t num_textures, bool owner) override;
		void releaseTextureTable(TextureTable *table) override;

		bool beginQuery(Query *query) override;
		void endQuery(Query *query) override;
		bool copyQuery(Query *query, Buffer *buffer, size_t offset) override;
		bool copyQueries(Query **queries, uint32_t num_queries, Buffer *buffer, size_t offset, size_t stride) override;

		bool waitFence(Fence *fence) override;
		bool signalFence(Fence *fence) override;

		bool execute(Device *device) override;
		bool flip(Fence *fence) override;
		bool flush() override;
		bool finish() override;
		bool check() override;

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
