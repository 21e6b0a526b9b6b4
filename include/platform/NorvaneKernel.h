// Kernel: a compute program ready to dispatch, with the bindings its shader
// declares and its work-group size. Made by a Device; the shader is built
// through the kernel or made by Device::createShader and its kin.
//
// Binding scheme of every kernel, pipeline and traversal shader on Vulkan:
// one descriptor set per kind that is declared, numbered from 0 in this
// order, a kind not declared taking no number:
//   buffers:  uniform i at binding i, then storage j at binding
//             (number of uniforms) + j: the storages follow the uniforms;
//   images:   texture i at binding i, then the surfaces after the textures;
//   samplers: sampler i at binding i;
//   tracings: structure i at binding i;
//   texels:   texel buffer i at binding i;
//   tables:   one set per table, in order, at binding 0.
// An array of N at slot p takes binding p and the slots up to p + N - 1. A
// kernel of one uniform and two storages reads them at set 0, bindings 0,
// 1 and 2; with a texture as well, the texture is at set 1, binding 0.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

#include "NorvanePlatform.h"
#include "NorvaneShader.h"

namespace Norvane {

	/// Flags of a buffer or table binding.
	enum BindFlags : uint32_t {
		BindFlagNone = 0,
		BindFlagFixed = 1 << 0,
		BindFlagRead = 1 << 1,
	};

	enum TableType : uint32_t {
		TableTypeTexture = 0,
		TableTypeStorage,
		NumTableTypes,
	};

	class NORVANE_API Kernel {
		NORVANE_HANDLE_VIRTUAL(Kernel)

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		void setName(const char *name);
		String getName() const;
		bool create();

		/// Shares the other kernel's shader and copies its declaration and group size.
		void setParameters(const Kernel &kernel);
		/// The 374-byte record of the pipeline-cache key.
		bool saveState(Stream &stream) const;

		/// The compute shader; with owner the kernel takes it over from the handle.
		void setShader(Shader &shader, bool owner);
		/// A handle that does not own the shader (empty without one).
		Shader getComputeShader() const;

		// a new compute shader, owned by the kernel on success

		__attribute__((format(printf, 3, 4))) bool loadShader(const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 3, 4))) bool loadShaderGLSL(const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 3, 4))) bool createShader(const char *src, const char *format = nullptr, ...);
		__attribute__((format(printf, 3, 4))) bool createShaderGLSL(const char *src, const char *format = nullptr, ...);
		bool loadShader(const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadShaderGLSL(const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createShader(const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createShaderGLSL(const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadShaderSPIRV(const char *name);
		bool createShaderSPIRV(const Array<uint32_t> &data);

		// binding declaration: counts set directly

		uint32_t addSampler();
		uint32_t addTexture();
		uint32_t addSurface();
		uint32_t addUniform(BindFlags flags = BindFlagNone);
		uint32_t addStorage(BindFlags flags = BindFlagNone);
		uint32_t addTracing();
		uint32_t addTexel();
		/// A table of size elements at the count; a size of 0 declares nothing.
		uint32_t addTable(TableType type, uint32_t size);

		Kernel &setSamplers(uint32_t num);
		Kernel &setTextures(uint32_t num);
		Kernel &setSurfaces(uint32_t num);
		Kernel &setUniforms(uint32_t num, BindFlags flags = BindFlagNone);
		Kernel &setStorages(uint32_t num, BindFlags flags = BindFlagNone);
		Kernel &setTracings(uint32_t num);
		Kernel &setTexels(uint32_t num);

		Kernel &setSamplerOffset(uint32_t offset);
		Kernel &setTextureOffset(uint32_t offset);
		Kernel &setSurfaceOffset(uint32_t offset);
		Kernel &setUniformOffset(uint32_t offset);
		Kernel &setStorageOffset(uint32_t offset);
		Kernel &setTracingOffset(uint32_t offset);
		Kernel &setTexelOffset(uint32_t offset);
		Kernel &setTableOffset(uint32_t offset);

		Kernel &setSamplerArray(uint32_t index, uint32_t num, bool array);
		Kernel &setTextureArray(uint32_t index, uint32_t num, bool array);
		Kernel &setSurfaceArray(uint32_t index, uint32_t num, bool array);
		Kernel &setUniformFlags(uint32_t index, BindFlags flags);
		Kernel &setStorageFlags(uint32_t index, BindFlags flags);
		/// The count becomes the leading run of tables with a size.
		Kernel &setTableType(uint32_t index, TableType type, uint32_t size, BindFlags flags = BindFlagNone);
		Kernel &setTableFlags(uint32_t index, BindFlags flags);

		uint32_t getNumSamplers() const;
		uint32_t getNumTextures() const;
		uint32_t getNumSurfaces() const;
		uint32_t getNumUniforms() const;
		uint32_t getNumStorages() const;
		uint32_t getNumTracings() const;
		uint32_t getNumTexels() const;
		uint32_t getNumTables() const;
		uint32_t getSamplerOffset() const;
		uint32_t getTextureOffset() const;
		uint32_t getSurfaceOffset() const;
		uint32_t getUniformOffset() const;
		uint32_t getStorageOffset() const;
		uint32_t getTracingOffset() const;
		uint32_t getTexelOffset() const;
		uint32_t getTableOffset() const;
		uint32_t getSamplerArray(uint32_t index) const;
		uint32_t getTextureArray(uint32_t index) const;
		uint32_t getSurfaceArray(uint32_t index) const;
		BindFlags getUniformFlags(uint32_t index) const;
		BindFlags getStorageFlags(uint32_t index) const;
		TableType getTableType(uint32_t index) const;
		uint32_t getTableSize(uint32_t index) const;
		BindFlags getTableFlags(uint32_t index) const;

		/// Each size kept in 16 bits.
		Kernel &setGroupSize(uint32_t x, uint32_t y = 1, uint32_t z = 1);
		uint32_t getGroupSizeX() const;
		uint32_t getGroupSizeY() const;
		uint32_t getGroupSizeZ() const;
	};

} // namespace Norvane
