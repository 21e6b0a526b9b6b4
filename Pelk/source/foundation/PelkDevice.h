// The device interface every back end implements: one abstract class whose
// virtual operations, in this order, are the slot layout of every back end's
// device; the capability record of a device and the adapter vendors.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkFormat.h"
#include "PelkImage.h"
#include "PelkShaderType.h"
#include "PelkTarget.h"
#include "PelkTypes.h"

namespace Pelk {

	class Async;
	class Image;
	class Buffer;
	class BufferTable;
	class Texture;
	class TextureTable;
	class Sampler;
	class Target;
	class Fence;
	class Query;
	class Tracing;
	class Shader;
	class Kernel;
	class Pipeline;
	class Traversal;
	class Compute;
	class Command;
	class Surface;
	class Window;
	class Stream;

	/// Adapter vendors by PCI vendor identifier.
	enum Vendor : uint32_t {
		VendorARM = 0x13b5,
		VendorAMD = 0x1002,
		VendorApple = 0x106b,
		VendorIntel = 0x8086,
		VendorNvidia = 0x10de,
		VendorQualcomm = 0x5143,
		VendorQualcommID = 0x4d4f4351,	// the second identifier of that vendor's adapters
	};

	class Device : public PlatformBase {
	public:
		/// What a back end offers, filled on the first request and kept for the
		/// device's life; a field the back end does not set stays zero. The
		/// public Device::Features has the same layout.
		struct Features {
			bool threadAccess;
			bool sparseBuffer;
			bool bufferTable;
			bool sparseTexture;
			bool sparseArrayTexture;
			bool cubeArrayTexture;
			bool textureTable;
			bool baseInstanceIndex;
			bool drawIndirectIndex;
			bool drawIndirectCount;
			bool taskIndirectCount;
			bool vertexStorage;
			bool vertexIndexLayer;
			bool geometryPassthrough;
			bool fragmentBarycentric;
			bool fragmentStencilExport;
			bool dualSourceBlending;
			bool depthRangeOneToOne;
			bool conservativeRaster;
			bool conditionalRendering;
			bool rayTracing;
			bool computeTracing;
			bool fragmentTracing;
			bool indirectTracing;
			uint32_t recursionDepth;
			bool subgroupVote;
			bool subgroupMath;
			bool subgroupShuffle;
			uint32_t subgroupSize;
			uint32_t minSubgroupSize;
			uint32_t maxSubgroupSize;
			bool shaderu8;
			bool shaderf16;
			bool shaderu16;
			bool shaderf64;
			bool shaderu64;
			bool atomicGroupf32;
			bool atomicGroupu64;
			bool atomicBufferf32;
			bool atomicBufferu64;
			bool atomicTexturef32;
			bool atomicTextureu32;
			bool atomicTextureu64;
			bool matrix16f16;
			bool matrix16x8x8f16;
			bool matrix16x8x16f16;
			bool matrix16f16f32;
			bool matrix16x8x8f16f32;
			bool matrix16x8x16f16f32;
			uint32_t uniformAlignment;		// bytes
			uint32_t storageAlignment;		// bytes
			uint32_t maxTextureSamples;
			uint32_t maxTexture2DSize;
			uint32_t maxTexture3DSize;
			uint32_t maxTextureLayers;
			uint32_t maxGroupSizeX;
			uint32_t maxGroupSizeY;
			uint32_t maxGroupSizeZ;
			uint32_t maxGroupCountX;
			uint32_t maxGroupCountY;
			uint32_t maxGroupCountZ;
			uint32_t maxTaskCount;
			uint32_t maxTaskMemory;			// bytes
			uint32_t maxTaskMeshes;
			uint32_t maxMeshMemory;			// bytes
			uint32_t maxMeshVertices;
			uint32_t maxMeshPrimitives;
			uint32_t maxViewportCount;
			uint32_t maxClipCullCount;
			uint64_t maxUniformSize;		// bytes
			uint64_t maxStorageSize;		// bytes
			uint32_t groupMemory;			// bytes per compute group
			uint64_t videoMemory;			// bytes
			uint32_t vendorID;				// Vendor
			uint32_t deviceID;
			uint32_t pciBusID;
			uint32_t pciDomainID;
			uint32_t pciDeviceID;
			bool initialized;
		};

		explicit Device(uint32_t index) : PlatformBase(index) {}
		virtual ~Device();

		// The slot order below is the layout of every back end's table: new
		// operations go at the end. Creating operations return a new object the
		// caller owns, or null; an uncreated object is one of the back end's
		// class on which its own create has not run yet.

		virtual Platform getPlatform() const override = 0;

		virtual String getName() const = 0;
		virtual String getVendor() const = 0;
		virtual String getVersion() const = 0;
		virtual const Features &getFeatures() const = 0;

		virtual bool hasQuery(QueryType::Type type) const = 0;
		virtual bool hasShader(ShaderType::Type type) const = 0;
		virtual bool hasTarget(Format format) const = 0;
		virtual bool hasTexture(Format format) const = 0;
		/// The format can back a storage image.
		virtual bool hasSurface(Format format) const = 0;

		/// A device of the same platform on adapter index with its own context.
		virtual Device *createDevice(uint32_t index, uint32_t frames) = 0;
		/// Devices on the same adapter submitting through their own queue.
		virtual Device *createCommandDevice(uint32_t frames) = 0;
		virtual Device *createComputeDevice(uint32_t frames) = 0;
		virtual Device *createCopyDevice(uint32_t frames) = 0;

		virtual Query *createQuery() = 0;
		virtual Query *createQuery(QueryType::Type type);

		virtual Fence *createFence() = 0;
		virtual Fence *createFence(Fence *shared) = 0;
		virtual Fence *createFence(FenceType::Flags flags);

		virtual Buffer *createBuffer() = 0;
		virtual Buffer *createBuffer(Buffer *shared) = 0;
		virtual Buffer *createBuffer(BufferType::Flags flags, size_t size, Format format);
		virtual Buffer *createBuffer(BufferType::Flags flags, const void *src, size_t size, Format format) = 0;

		/// Parameters copied from sampler when it is given.
		virtual Sampler *createSampler(const Sampler *sampler) = 0;
		virtual Sampler *createSampler(SamplerType::Filter filter, SamplerType::WrapMode mode, uint32_t anisotropy);

		virtual Texture *createTexture() = 0;
		virtual Texture *createTexture(Texture *shared) = 0;
		virtual Texture *createTexture(TextureType::Type type, Format format, const Size &size, uint32_t layers, TextureType::Flags flags);
		virtual Texture *createTexture(TextureType::Type type, Format format, const Size &size, TextureType::Flags flags);
		virtual Texture *createTexture(const Image &image, TextureType::Flags flags, Async *async) = 0;

		virtual Tracing *createTracing(const Tracing *tracing) = 0;
		virtual Tracing *createTracing(uint32_t num_instances, Buffer *instance_buffer, size_t instance_offset, TracingType::Flags flags);
		virtual Tracing *createTracing(uint32_t num_vertices, Format vertex_format, size_t vertex_stride, uint32_t num_indices, Format index_format, TracingType::Flags flags);
		virtual Tracing *createTracing(uint32_t num_bounds, size_t bound_stride, Buffer *bound_buffer, size_t bound_offset, TracingType::Flags flags);

		virtual BufferTable *createBufferTable() = 0;
		virtual BufferTable *createBufferTable(uint32_t size);
		virtual BufferTable *createBufferTable(Buffer **buffers, uint32_t num_buffers, bool owner);

		virtual TextureTable *createTextureTable() = 0;
		virtual TextureTable *createTextureTable(TextureType::Type type, uint32_t size);
		virtual TextureTable *createTextureTable(Texture **textures, uint32_t num_textures, bool owner);

		virtual Shader *createShader() = 0;

		/// Declarations or state copied from the argument when it is given;
		/// the release operations free the native objects and delete.
		virtual Kernel *createKernel(const Kernel *kernel) = 0;
		virtual void releaseKernel(Kernel *kernel) = 0;
		virtual Pipeline *createPipeline(const Pipeline *pipeline) = 0;
		virtual void releasePipeline(Pipeline *pipeline) = 0;
		virtual Traversal *createTraversal(const Traversal *traversal) = 0;
		virtual void releaseTraversal(Traversal *traversal) = 0;

		virtual Target *createTarget() = 0;
		virtual Target *createTarget(Surface *surface) = 0;

		virtual Compute *createCompute() = 0;
		virtual Command *createCommand() = 0;
		virtual Command *createCommand(Target *target) = 0;

		virtual bool setBuffer(Buffer *buffer, size_t offset, const void *src, size_t size) = 0;
		virtual bool getBuffer(Buffer *buffer, size_t offset, void *dest, size_t size) = 0;
		virtual void *mapBuffer(Buffer *buffer, size_t offset, size_t size) = 0;
		virtual bool unmapBuffer(Buffer *buffer) = 0;
		virtual bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t src_offset, size_t size) = 0;
		/// One value of format from src (null: zeros) over the range.
		virtual bool clearBuffer(Buffer *buffer, Format format, size_t offset, const void *src, size_t size) = 0;
		/// Commits or releases the memory pages of a sparse buffer.
		virtual bool bindBuffer(Buffer *buffer, const size_t *offsets, const size_t *sizes, uint32_t num_ranges, bool commit, Fence *fence) = 0;
		virtual bool flushBuffer(Buffer *buffer, BufferType::Flags flags) = 0;
		virtual bool flushBuffers(Buffer **buffers, uint32_t num_buffers, BufferType::Flags flags) = 0;
		virtual void releaseBuffer(Buffer *buffer) = 0;

		virtual void releaseSampler(Sampler *sampler) = 0;

		virtual bool setTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) = 0;
		virtual bool getTexture(Texture *texture, const Slice &src_slice, Image &image, const Slice &dest_slice) = 0;
		virtual bool copyTexture(Texture *texture, const Origin &dest_origin, const Slice &dest_slice, Texture *src, const Region &src_region, const Slice &src_slice) = 0;
		virtual bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *src) = 0;
		/// Commits or releases the tiles of a sparse texture.
		virtual bool bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, Fence *fence) = 0;
		virtual bool createMipmaps(Texture *texture, const Slice &slice) = 0;
		virtual bool flushTexture(Texture *texture, const Slice &slice, TextureType::Flags flags) = 0;
		virtual bool flushTextures(Texture **textures, uint32_t num_textures, TextureType::Flags flags) = 0;
		virtual void releaseTexture(Texture *texture) = 0;

		virtual bool setTracing(Tracing *tracing, const TracingType::Instance *instances, uint32_t num_instances) = 0;
		/// Builds (FlagUpdate: refits) with buffer at offset as scratch memory.
		virtual bool buildTracing(Tracing *tracing, Buffer *buffer, size_t offset, TracingType::Flags flags) = 0;
		virtual bool buildTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, size_t offset, TracingType::Flags flags) = 0;
		virtual bool copyTracing(Tracing *tracing, Buffer *buffer, size_t offset) = 0;
		virtual bool copyTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, size_t offset, size_t stride) = 0;
		virtual bool flushTracing(Tracing *tracing) = 0;
		virtual bool flushTracings(Tracing **tracings, uint32_t num_tracings) = 0;
		virtual void releaseTracing(Tracing *tracing) = 0;

		virtual bool setBufferTable(BufferTable *table, uint32_t index, Buffer *buffer, bool owner) = 0;
		virtual bool setBufferTable(BufferTable *table, uint32_t index, Buffer **buffers, uint32_t num_buffers, bool owner) = 0;
		virtual void releaseBufferTable(BufferTable *table) = 0;

		virtual bool setTextureTable(TextureTable *table, uint32_t index, Texture *texture, bool owner) = 0;
		virtual bool setTextureTable(TextureTable *table, uint32_t index, Texture **textures, uint32_t num_textures, bool owner) = 0;
		virtual void releaseTextureTable(TextureTable *table) = 0;

		virtual bool beginQuery(Query *query) = 0;
		virtual void endQuery(Query *query) = 0;
		virtual bool copyQuery(Query *query, Buffer *buffer, size_t offset) = 0;
		virtual bool copyQueries(Query **queries, uint32_t num_queries, Buffer *buffer, size_t offset, size_t stride) = 0;

		virtual bool waitFence(Fence *fence) = 0;
		virtual bool signalFence(Fence *fence) = 0;

		/// Submits the work recorded on another device of the same platform.
		virtual bool execute(Device *device) = 0;
		/// Ends the frame: signals fence when given, then moves to the next frame.
		virtual bool flip(Fence *fence) = 0;
		virtual bool flush() = 0;
		virtual bool finish() = 0;
		/// The device is still usable.
		virtual bool check() = 0;

		// Convenience forms over the virtual operations, with default offsets,
		// sizes, origins, regions and slices: the whole texture or image is every
		// face, layer and mipmap of it. A list is first copied into a fixed array
		// of MaxListSize entries; a longer one is a caller error.

		static constexpr uint32_t MaxListSize = 1024;

		Texture *createTexture2D(Format format, uint32_t size, TextureType::Flags flags = (TextureType::Flags)0);
		Texture *createTexture3D(Format format, uint32_t size, TextureType::Flags flags = (TextureType::Flags)0);
		Texture *createTextureCube(Format format, uint32_t size, TextureType::Flags flags = (TextureType::Flags)0);
		Texture *createTexture2D(Format format, uint32_t width, uint32_t height, TextureType::Flags flags = (TextureType::Flags)0);
		Texture *createTexture3D(Format format, uint32_t width, uint32_t height, uint32_t depth, TextureType::Flags flags = (TextureType::Flags)0);
		Texture *createTexture2D(Format format, uint32_t width, uint32_t height, uint32_t layers, TextureType::Flags flags);
		Texture *createTextureCube(Format format, uint32_t size, uint32_t layers, TextureType::Flags flags);
		/// A texture of the image in the file or stream; null with an Error line when it can't be loaded.
		Texture *loadTexture(const char *name, TextureType::Flags flags = (TextureType::Flags)0, Image::Flags image_flags = Image::FlagNone, uint32_t offset = 0, Async *async = nullptr);
		Texture *loadTexture(Stream &stream, TextureType::Flags flags = (TextureType::Flags)0, Image::Flags image_flags = Image::FlagNone, uint32_t offset = 0, Async *async = nullptr);

		/// A new shader of the text or file with the macros, null when it fails.
		Shader *loadShader(ShaderType::Type type, const char *name, const String &macros);
		Shader *loadShaderGLSL(ShaderType::Type type, const char *name, const String &macros);
		Shader *createShader(ShaderType::Type type, const char *src, const String &macros);
		Shader *createShaderGLSL(ShaderType::Type type, const char *src, const String &macros);
		__attribute__((format(printf, 4, 5))) Shader *loadShader(ShaderType::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) Shader *loadShaderGLSL(ShaderType::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) Shader *createShader(ShaderType::Type type, const char *src, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) Shader *createShaderGLSL(ShaderType::Type type, const char *src, const char *format = nullptr, ...);
		Shader *loadShaderSPIRV(ShaderType::Type type, const char *name);
		Shader *createShaderSPIRV(ShaderType::Type type, const Array<uint32_t> &data);

		/// The target of a created window's surface.
		Target *createTarget(Window *window);
		/// Colour textures at indices 0, 1 ... and a depth texture, in list order;
		/// textures of other formats are skipped.
		Target *createTarget(const InitializerList<Texture*> &textures, Target::Operation op = Target::OpDefault);
		Target *createTarget(Texture *const *textures, uint32_t num_textures, Target::Operation op = Target::OpDefault);

		bool setBuffer(Buffer *buffer, const void *src, size_t size);
		bool setBuffer(Buffer *buffer, const void *src);
		bool getBuffer(Buffer *buffer, void *dest, size_t size);
		bool getBuffer(Buffer *buffer, void *dest);
		void *mapBuffer(Buffer *buffer, size_t size);
		void *mapBuffer(Buffer *buffer);
		bool copyBuffer(Buffer *buffer, size_t dest_offset, Buffer *src, size_t size);
		bool copyBuffer(Buffer *buffer, Buffer *src, size_t size);
		bool copyBuffer(Buffer *buffer, Buffer *src);
		bool clearBuffer(Buffer *buffer, Format format, const void *src, size_t size);
		bool clearBuffer(Buffer *buffer, Format format, const void *src);
		bool clearBuffer(Buffer *buffer);
		bool bindBuffer(Buffer *buffer, size_t offset, size_t size, bool commit, Fence *fence = nullptr);
		bool flushBuffers(const InitializerList<Buffer*> &buffers, BufferType::Flags flags = (BufferType::Flags)0);

		bool setTexture(Texture *texture, const Origin &dest_origin, const Image &image);
		bool setTexture(Texture *texture, const Slice &dest_slice, const Image &image);
		bool setTexture(Texture *texture, const Image &image);
		bool getTexture(Texture *texture, Image &image, const Slice &dest_slice);
		bool getTexture(Texture *texture, Image &image);
		bool copyTexture(Texture *texture, const Origin &dest_origin, Texture *src, const Region &src_region);
		bool copyTexture(Texture *texture, const Slice &dest_slice, Texture *src, const Slice &src_slice);
		bool copyTexture(Texture *texture, Texture *src);
		bool clearTexture(Texture *texture, const Region &region, const void *src);
		bool clearTexture(Texture *texture, const Slice &slice, const void *src);
		bool clearTexture(Texture *texture, const void *src);
		bool bindTexture(Texture *texture, const Region &region, const Slice &slice, bool commit, Fence *fence = nullptr);
		bool bindTexture(Texture *texture, const Region &region, bool commit, Fence *fence = nullptr);
		bool bindTexture(Texture *texture, const Slice &slice, bool commit, Fence *fence = nullptr);
		bool createMipmaps(Texture *texture);
		bool flushTexture(Texture *texture, TextureType::Flags flags = (TextureType::Flags)0);
		bool flushTextures(const InitializerList<Texture*> &textures, TextureType::Flags flags = (TextureType::Flags)0);

		bool buildTracing(Tracing *tracing, Buffer *buffer, TracingType::Flags flags = (TracingType::Flags)0);
		bool buildTracings(Tracing **tracings, uint32_t num_tracings, Buffer *buffer, TracingType::Flags flags = (TracingType::Flags)0);
		bool buildTracings(const InitializerList<Tracing*> &tracings, Buffer *buffer, TracingType::Flags flags = (TracingType::Flags)0);
		bool copyTracings(const InitializerList<Tracing*> &tracings, Buffer *buffer, size_t offset, size_t stride);
		bool flushTracings(const InitializerList<Tracing*> &tracings);
		bool setBufferTable(BufferTable *table, uint32_t index, const InitializerList<Buffer*> &buffers, bool owner);
		bool setTextureTable(TextureTable *table, uint32_t index, const InitializerList<Texture*> &textures, bool owner);
		bool copyQueries(const InitializerList<Query*> &queries, Buffer *buffer, size_t offset, size_t stride);

		// adapter vendor
		bool isVendorARM() const { return isVendor(VendorARM); }
		bool isVendorAMD() const { return isVendor(VendorAMD); }
		bool isVendorApple() const { return isVendor(VendorApple); }
		bool isVendorIntel() const { return isVendor(VendorIntel); }
		bool isVendorNvidia() const { return isVendor(VendorNvidia); }
		bool isVendorQualcomm() const { return (isVendor(VendorQualcomm) || isVendor(VendorQualcommID)); }

	private:
		Device(const Device&) = delete;
		Device &operator=(const Device&) = delete;

		bool isVendor(Vendor vendor) const { return (getFeatures().vendorID == vendor); }
	};

} // namespace Pelk
