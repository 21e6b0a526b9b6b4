// Device: the GPU interface of one back end, made for a created off-screen
// context, a surface or a window. Every object it creates comes back as an
// owning handle (empty when the device refuses); the release operations
// delete an object at once and empty its handle.
//
// Work is recorded into the device's current frame (a ring of frames):
// immediate operations, and the Compute and Command recorders it makes.
// flush() submits what is recorded and goes on; flip() submits the frame and
// moves to the next one, waiting only for that frame's earlier work; finish()
// submits and waits until the GPU is idle. A read of a FlagSource buffer or
// texture (getBuffer, getTexture) submits the work recorded before it and
// waits for it; a FlagRead buffer is read (or mapped) from its memory after
// the same wait, once per write recorded on it.
#pragma once

#include <initializer_list>

#include <core/NorvaneArray.h>
#include <core/NorvaneAsync.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneImage.h>

#include "NorvaneBuffer.h"
#include "NorvaneCommand.h"
#include "NorvaneCompute.h"
#include "NorvaneFence.h"
#include "NorvaneKernel.h"
#include "NorvanePipeline.h"
#include "NorvanePlatform.h"
#include "NorvaneQuery.h"
#include "NorvaneSampler.h"
#include "NorvaneShader.h"
#include "NorvaneTarget.h"
#include "NorvaneTexture.h"
#include "NorvaneTracing.h"
#include "NorvaneTraversal.h"

// The fields of Device::Features in their order, as FIELD(type, name): the
// record is the implementation's own, handed out as it is.
#define NORVANE_DEVICE_FEATURES(FIELD) \
	FIELD(bool, threadAccess) \
	FIELD(bool, sparseBuffer) \
	FIELD(bool, bufferTable) \
	FIELD(bool, sparseTexture) \
	FIELD(bool, sparseArrayTexture) \
	FIELD(bool, cubeArrayTexture) \
	FIELD(bool, textureTable) \
	FIELD(bool, baseInstanceIndex) \
	FIELD(bool, drawIndirectIndex) \
	FIELD(bool, drawIndirectCount) \
	FIELD(bool, taskIndirectCount) \
	FIELD(bool, vertexStorage) \
	FIELD(bool, vertexIndexLayer) \
	FIELD(bool, geometryPassthrough) \
	FIELD(bool, fragmentBarycentric) \
	FIELD(bool, fragmentStencilExport) \
	FIELD(bool, dualSourceBlending) \
	FIELD(bool, depthRangeOneToOne) \
	FIELD(bool, conservativeRaster) \
	FIELD(bool, conditionalRendering) \
	FIELD(bool, rayTracing) \
	FIELD(bool, computeTracing) \
	FIELD(bool, fragmentTracing) \
	FIELD(bool, indirectTracing) \
	FIELD(uint32_t, recursionDepth) \
	FIELD(bool, subgroupVote) \
	FIELD(bool, subgroupMath) \
	FIELD(bool, subgroupShuffle) \
	FIELD(uint32_t, subgroupSize) \
	FIELD(uint32_t, minSubgroupSize) \
	FIELD(uint32_t, maxSubgroupSize) \
	FIELD(bool, shaderu8) \
	FIELD(bool, shaderf16) \
	FIELD(bool, shaderu16) \
	FIELD(bool, shaderf64) \
	FIELD(bool, shaderu64) \
	FIELD(bool, atomicGroupf32) \
	FIELD(bool, atomicGroupu64) \
	FIELD(bool, atomicBufferf32) \
	FIELD(bool, atomicBufferu64) \
	FIELD(bool, atomicTexturef32) \
	FIELD(bool, atomicTextureu32) \
	FIELD(bool, atomicTextureu64) \
	FIELD(bool, matrix16f16) \
	FIELD(bool, matrix16x8x8f16) \
	FIELD(bool, matrix16x8x16f16) \
	FIELD(bool, matrix16f16f32) \
	FIELD(bool, matrix16x8x8f16f32) \
	FIELD(bool, matrix16x8x16f16f32) \
	FIELD(uint32_t, uniformAlignment) \
	FIELD(uint32_t, storageAlignment) \
	FIELD(uint32_t, maxTextureSamples) \
	FIELD(uint32_t, maxTexture2DSize) \
	FIELD(uint32_t, maxTexture3DSize) \
	FIELD(uint32_t, maxTextureLayers) \
	FIELD(uint32_t, maxGroupSizeX) \
	FIELD(uint32_t, maxGroupSizeY) \
	FIELD(uint32_t, maxGroupSizeZ) \
	FIELD(uint32_t, maxGroupCountX) \
	FIELD(uint32_t, maxGroupCountY) \
	FIELD(uint32_t, maxGroupCountZ) \
	FIELD(uint32_t, maxTaskCount) \
	FIELD(uint32_t, maxTaskMemory) \
	FIELD(uint32_t, maxTaskMeshes) \
	FIELD(uint32_t, maxMeshMemory) \
	FIELD(uint32_t, maxMeshVertices) \
	FIELD(uint32_t, maxMeshPrimitives) \
	FIELD(uint32_t, maxViewportCount) \
	FIELD(uint32_t, maxClipCullCount) \
	FIELD(uint64_t, maxUniformSize) \
	FIELD(uint64_t, maxStorageSize) \
	FIELD(uint32_t, groupMemory) \
	FIELD(uint64_t, videoMemory) \
	FIELD(uint32_t, vendorID) \
	FIELD(uint32_t, deviceID) \
	FIELD(uint32_t, pciBusID) \
	FIELD(uint32_t, pciDomainID) \
	FIELD(uint32_t, pciDeviceID) \
	FIELD(bool, initialized) \

namespace Norvane {

	class Context;
	class Surface;
	class Window;

	class NORVANE_API Device {
		NORVANE_HANDLE_VIRTUAL_WORDS(Device, 6)

		/// What the back end offers; a field it does not set is zero.
		struct Features {
			#define NORVANE_DEVICE_FEATURE(TYPE, NAME) TYPE NAME;
			NORVANE_DEVICE_FEATURES(NORVANE_DEVICE_FEATURE)
			#undef NORVANE_DEVICE_FEATURE
		};

		/// A device of the platform of a created context, a surface or a created window.
		explicit Device(Context &context);
		explicit Device(Surface &surface);
		explicit Device(Window &window);

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		String getName() const;
		String getVendor() const;
		String getVersion() const;
		/// The same record on every call.
		const Features &getFeatures() const;

		bool hasQuery(Query::Type type) const;
		/// The back end compiles and runs the stage.
		bool hasShader(Shader::Type type) const;
		bool hasTarget(Format format) const;
		bool hasTexture(Format format) const;
		/// The format can back a storage image.
		bool hasSurface(Format format) const;

		// devices of the same platform: on another adapter, or on this one with their own queue

		Device createDevice(uint32_t index, uint32_t frames);
		Device createCommandDevice(uint32_t frames);
		Device createComputeDevice(uint32_t frames);
		Device createCopyDevice(uint32_t frames);

		Query createQuery();
		Query createQuery(Query::Type type);
		Fence createFence();
		Fence createFence(Fence &shared);
		Fence createFence(Fence::Flags flags);

		Buffer createBuffer();
		Buffer createBuffer(Buffer &shared);
		Buffer createBuffer(Buffer::Flags flags, size_t size, Format format = FormatUnknown);
		Buffer createBuffer(Buffer::Flags flags, const void *src, size_t size, Format format = FormatUnknown);

		Sampler createSampler();
		/// Parameters copied from sampler.
		Sampler createSampler(const Sampler &sampler);
		Sampler createSampler(Sampler::Filter filter, Sampler::WrapMode mode, uint32_t anisotropy = 0);

		Texture createTexture();
		Texture createTexture(Texture &shared);
		Texture createTexture(Texture::Type type, Format format, const Size &size, uint32_t layers, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTexture(Texture::Type type, Format format, const Size &size, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTexture(const Image &image, Texture::Flags flags = Texture::DefaultFlags, Async *async = nullptr);
		Texture createTexture2D(Format format, uint32_t size, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTexture3D(Format format, uint32_t size, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTextureCube(Format format, uint32_t size, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTexture2D(Format format, uint32_t width, uint32_t height, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTexture3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Texture::Flags flags = Texture::DefaultFlags);
		Texture createTexture2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Texture::Flags flags);
		Texture createTextureCube(Format format, uint32_t size, uint32_t layers, Texture::Flags flags);
		/// A texture of the image in the file or stream; empty with an Error line when it can't be loaded.
		Texture loadTexture(const char *name, Texture::Flags flags = Texture::DefaultFlags, Image::Flags image_flags = Image::FlagNone, uint32_t offset = 0, Async *async = nullptr);
		Texture loadTexture(const String &name, Texture::Flags flags = Texture::DefaultFlags, Image::Flags image_flags = Image::FlagNone, uint32_t offset = 0, Async *async = nullptr);
		Texture loadTexture(Stream &stream, Texture::Flags flags = Texture::DefaultFlags, Image::Flags image_flags = Image::FlagNone, uint32_t offset = 0, Async *async = nullptr);

		Tracing createTracing();
		/// Parameters copied from tracing.
		Tracing createTracing(const Tracing &tracing);
		Tracing createTracing(uint32_t num_instances, Buffer &instance_buffer, size_t instance_offset = 0, Tracing::Flags flags = Tracing::DefaultFlags);
		Tracing createTracing(uint32_t num_vertices, Format vertex_format, size_t vertex_stride, uint32_t num_indices, Format index_format, Tracing::Flags flags = Tracing::DefaultFlags);
		Tracing createTracing(uint32_t num_bounds, size_t bound_stride, Buffer &bound_buffer, size_t bound_offset = 0, Tracing::Flags flags = Tracing::DefaultFlags);

		BufferTable createBufferTable();
		BufferTable createBufferTable(uint32_t size);
		/// With owner, the table owns the buffers once it is made.
		BufferTable createBufferTable(const Array<Buffer> &buffers, bool owner = false);
		TextureTable createTextureTable();
		TextureTable createTextureTable(Texture::Type type, uint32_t size);
		TextureTable createTextureTable(const Array<Texture> &textures, bool owner = false);

		// shaders of this device, compiled at once: empty with the compiler's Error
		// lines when the text or words fail; a macro list is "A=1;B", formatted
		// printf-style in the variadic forms

		Shader createShader();
		Shader loadShader(Shader::Type type, const char *name, const String &macros);
		Shader loadShaderGLSL(Shader::Type type, const char *name, const String &macros);
		Shader createShader(Shader::Type type, const char *src, const String &macros);
		Shader createShaderGLSL(Shader::Type type, const char *src, const String &macros);
		__attribute__((format(printf, 4, 5))) Shader loadShader(Shader::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) Shader loadShaderGLSL(Shader::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) Shader createShader(Shader::Type type, const char *src, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) Shader createShaderGLSL(Shader::Type type, const char *src, const char *format = nullptr, ...);
		Shader loadShaderSPIRV(Shader::Type type, const char *name);
		Shader createShaderSPIRV(Shader::Type type, const Array<uint32_t> &data);

		Kernel createKernel();
		/// Declarations copied from kernel.
		Kernel createKernel(const Kernel &kernel);
		Pipeline createPipeline();
		Pipeline createPipeline(const Pipeline &pipeline);
		Traversal createTraversal();
		Traversal createTraversal(const Traversal &traversal);

		Target createTarget();
		Target createTarget(Surface &surface);
		/// The target of a created window's surface.
		Target createTarget(Window &window);
		/// Colour textures at indices 0, 1 ... and a depth texture, in list order;
		/// textures of other formats are skipped.
		Target createTarget(const std::initializer_list<Texture> &textures, Target::Operation op = Target::OpDefault);

		Compute createCompute();
		Command createCommand();
		Command createCommand(Target &target);

		// immediate operations; short forms from offset 0 over the whole buffer, texture or image

		bool setBuffer(Buffer &buffer, size_t offset, const void *src, size_t size);
		bool setBuffer(Buffer &buffer, const void *src, size_t size);
		bool setBuffer(Buffer &buffer, const void *src);
		bool getBuffer(Buffer &buffer, size_t offset, void *dest, size_t size);
		bool getBuffer(Buffer &buffer, void *dest, size_t size);
		bool getBuffer(Buffer &buffer, void *dest);
		void *mapBuffer(Buffer &buffer, size_t offset, size_t size);
		void *mapBuffer(Buffer &buffer, size_t size);
		void *mapBuffer(Buffer &buffer);
		bool unmapBuffer(Buffer &buffer);
		bool copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t src_offset, size_t size);
		bool copyBuffer(Buffer &buffer, size_t dest_offset, Buffer &src, size_t size);
		bool copyBuffer(Buffer &buffer, Buffer &src, size_t size);
		bool copyBuffer(Buffer &buffer, Buffer &src);
		/// One value of format from src (null: zeros) over the range.
		bool clearBuffer(Buffer &buffer, Format format, size_t offset, const void *src, size_t size);
		bool clearBuffer(Buffer &buffer, Format format, const void *src, size_t size);
		bool clearBuffer(Buffer &buffer, Format format, const void *src);
		bool clearBuffer(Buffer &buffer);
		bool flushBuffer(Buffer &buffer, Buffer::Flags flags = Buffer::DefaultFlags);
		bool flushBuffers(const Array<Buffer> &buffers, Buffer::Flags flags = Buffer::DefaultFlags);
		bool flushBuffers(const std::initializer_list<Buffer> &buffers, Buffer::Flags flags = Buffer::DefaultFlags);

		bool setTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, const Image &image, const Slice &src_slice);
		bool setTexture(Texture &texture, const Origin &dest_origin, const Image &image);
		bool setTexture(Texture &texture, const Slice &dest_slice, const Image &image);
		bool setTexture(Texture &texture, const Image &image);
		bool getTexture(Texture &texture, const Slice &src_slice, Image &image, const Slice &dest_slice);
		bool getTexture(Texture &texture, Image &image, const Slice &dest_slice);
		bool getTexture(Texture &texture, Image &image);
		bool copyTexture(Texture &texture, const Origin &dest_origin, const Slice &dest_slice, Texture &src, const Region &src_region, const Slice &src_slice);
		bool copyTexture(Texture &texture, const Origin &dest_origin, Texture &src, const Region &src_region);
		bool copyTexture(Texture &texture, const Slice &dest_slice, Texture &src, const Slice &src_slice);
		bool copyTexture(Texture &texture, Texture &src);
		bool clearTexture(Texture &texture, const Region &region, const Slice &slice, const void *src);
		bool clearTexture(Texture &texture, const Region &region, const void *src);
		bool clearTexture(Texture &texture, const Slice &slice, const void *src);
		bool clearTexture(Texture &texture, const void *src);
		/// Commits or releases the tiles of a sparse texture.
		bool bindTexture(Texture &texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit, Fence &fence);
		bool bindTexture(Texture &texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool commit);
		bool bindTexture(Texture &texture, const Region &region, const Slice &slice, bool commit);
		bool createMipmaps(Texture &texture, const Slice &slice);
		bool createMipmaps(Texture &texture);
		bool flushTexture(Texture &texture, const Slice &slice, Texture::Flags flags = Texture::DefaultFlags);
		bool flushTexture(Texture &texture, Texture::Flags flags = Texture::DefaultFlags);
		bool flushTextures(const Array<Texture> &textures, Texture::Flags flags = Texture::DefaultFlags);
		bool flushTextures(const std::initializer_list<Texture> &textures, Texture::Flags flags = Texture::DefaultFlags);

		/// Instances that name an empty handle, or none, refer to no structure.
		virtual bool setTracing(Tracing &tracing, const Tracing::Instance *instances, uint32_t num_instances);
		/// Builds (FlagUpdate: refits) with buffer at offset as scratch memory.
		bool buildTracing(Tracing &tracing, Buffer &buffer, size_t offset, Tracing::Flags flags = Tracing::DefaultFlags);
		bool buildTracing(Tracing &tracing, Buffer &buffer, Tracing::Flags flags = Tracing::DefaultFlags);
		bool buildTracings(const Array<Tracing> &tracings, Buffer &buffer, size_t offset, Tracing::Flags flags = Tracing::DefaultFlags);
		bool buildTracings(const std::initializer_list<Tracing> &tracings, Buffer &buffer, Tracing::Flags flags = Tracing::DefaultFlags);
		bool copyTracing(Tracing &tracing, Buffer &buffer, size_t offset = 0);
		bool copyTracings(const Array<Tracing> &tracings, Buffer &buffer, size_t offset, size_t stride);
		bool copyTracings(const std::initializer_list<Tracing> &tracings, Buffer &buffer, size_t offset, size_t stride);
		bool flushTracing(Tracing &tracing);
		bool flushTracings(const Array<Tracing> &tracings);
		bool flushTracings(const std::initializer_list<Tracing> &tracings);

		/// With owner, the table owns the objects once they are stored.
		bool setBufferTable(BufferTable &table, uint32_t index, Buffer &buffer, bool owner = false);
		bool setBufferTable(BufferTable &table, uint32_t index, const Array<Buffer> &buffers, bool owner = false);
		bool setTextureTable(TextureTable &table, uint32_t index, Texture &texture, bool owner = false);
		bool setTextureTable(TextureTable &table, uint32_t index, const Array<Texture> &textures, bool owner = false);

		bool beginQuery(Query &query);
		void endQuery(Query &query);
		bool copyQuery(Query &query, Buffer &buffer, size_t offset = 0);
		bool copyQueries(const Array<Query> &queries, Buffer &buffer, size_t offset, size_t stride);
		bool copyQueries(const std::initializer_list<Query> &queries, Buffer &buffer, size_t offset, size_t stride);

		bool waitFence(Fence &fence);
		bool signalFence(Fence &fence);

		/// Submits the work recorded on another device of the same platform.
		bool execute(Device &device);
		/// Ends the frame, signalling the fence first when one is given (a window's
		/// present() ends its frames itself).
		bool flip(Fence &fence);
		bool flip();
		/// Submits the recorded work without waiting.
		bool flush();
		/// Submits the recorded work and waits for the GPU.
		bool finish();
		/// The device is still usable.
		bool check();

		// the object is deleted now and the handle emptied; other handles of it must not be used

		void releaseKernel(Kernel &kernel);
		void releasePipeline(Pipeline &pipeline);
		void releaseTraversal(Traversal &traversal);
		void releaseBuffer(Buffer &buffer);
		void releaseSampler(Sampler &sampler);
		void releaseTexture(Texture &texture);
		void releaseTracing(Tracing &tracing);
		void releaseBufferTable(BufferTable &table);
		void releaseTextureTable(TextureTable &table);
	};

} // namespace Norvane
