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

		// The slot order is the layout of every back end's table: the operations
		// after getPlatform are the lines of PelkDeviceOperations.inc.

		virtual Platform getPlatform() const override = 0;

		#define PELK_DEVICE_OPERATION(ret, name, params) virtual ret name params = 0;
		#define PELK_DEVICE_DEFAULT(ret, name, params) virtual ret name params;
		#include "PelkDeviceOperations.inc"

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
