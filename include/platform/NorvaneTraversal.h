// Traversal: a ray-tracing pipeline of a ray-generation shader, miss shaders
// and hit groups, with the bindings of its shaders (set and binding numbers
// as in NorvaneKernel.h) and the recursion depth. Made by a Device.
//
// Shaders are grouped as they are added: a ray-generation shader replaces the
// previous one, each miss shader is a miss group of its own, and a closest-hit,
// first-hit or intersection shader joins the last hit group unless it already
// has a shader of that stage, which starts the next group. The records follow
// in that order: ray generation, the miss groups, the hit groups; a hit uses
// the hit group at the instance's offset (Tracing::Instance), plus the ray's
// record offset.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

#include "NorvaneKernel.h"
#include "NorvanePlatform.h"
#include "NorvaneShader.h"

namespace Norvane {

	class NORVANE_API Traversal {
		NORVANE_HANDLE_VIRTUAL(Traversal)

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		void setName(const char *name);
		String getName() const;
		bool create();

		/// Adds the other traversal's shaders, shared, and copies its declaration and depth.
		void setParameters(const Traversal &traversal);
		/// The 914-byte record of the pipeline-cache key.
		bool saveState(Stream &stream) const;

		/// Kept in 16 bits.
		Traversal &setRecursionDepth(uint32_t depth);
		uint32_t getRecursionDepth() const;

		// stage shaders

		/// The shader's type selects the stage and its group (above); with owner true the
		/// traversal deletes the shader and the handle no longer owns it.
		void addShader(Shader &shader, bool owner);
		/// Does not own the shader; empty when the stage has none.
		Shader getRayGenShader() const;

		// a new shader of the type, owned by the traversal on success

		__attribute__((format(printf, 4, 5))) bool loadShader(Shader::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) bool loadShaderGLSL(Shader::Type type, const char *name, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) bool createShader(Shader::Type type, const char *src, const char *format = nullptr, ...);
		__attribute__((format(printf, 4, 5))) bool createShaderGLSL(Shader::Type type, const char *src, const char *format = nullptr, ...);
		bool loadShader(Shader::Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadShaderGLSL(Shader::Type type, const char *name, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createShader(Shader::Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool createShaderGLSL(Shader::Type type, const char *src, const String &macros, const char **includes = nullptr, uint32_t size = 0);
		bool loadShaderSPIRV(Shader::Type type, const char *name);
		bool createShaderSPIRV(Shader::Type type, const Array<uint32_t> &data);

		// binding declaration: each binding has the stages that see it, and a
		// count is the leading run of bindings with a mask

		uint32_t addSampler(Shader::Mask mask);
		uint32_t addTexture(Shader::Mask mask);
		uint32_t addSurface(Shader::Mask mask);
		uint32_t addTracing(Shader::Mask mask);
		uint32_t addTexel(Shader::Mask mask);
		uint32_t addUniform(Shader::Mask mask, BindFlags flags = BindFlagNone);
		uint32_t addStorage(Shader::Mask mask, BindFlags flags = BindFlagNone);
		/// A table of size elements at the count; a size of 0 declares nothing.
		uint32_t addTable(TableType type, uint32_t size, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Traversal &setSamplerMask(uint32_t index, Shader::Mask mask);
		Traversal &setTextureMask(uint32_t index, Shader::Mask mask);
		Traversal &setSurfaceMask(uint32_t index, Shader::Mask mask);
		Traversal &setTracingMask(uint32_t index, Shader::Mask mask);
		Traversal &setTexelMask(uint32_t index, Shader::Mask mask);
		Traversal &setUniformMask(uint32_t index, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Traversal &setStorageMask(uint32_t index, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Traversal &setSamplerMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array = false);
		Traversal &setTextureMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array = false);
		Traversal &setSurfaceMasks(uint32_t index, uint32_t num, Shader::Mask mask, bool array = false);
		Traversal &setUniformMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Traversal &setStorageMasks(uint32_t index, uint32_t num, Shader::Mask mask, BindFlags flags = BindFlagNone);
		Traversal &setTracingMasks(uint32_t index, uint32_t num, Shader::Mask mask);
		Traversal &setTexelMasks(uint32_t index, uint32_t num, Shader::Mask mask);
		/// The count becomes the leading run of tables with a size.
		Traversal &setTableType(uint32_t index, TableType type, uint32_t size, Shader::Mask mask, BindFlags flags = BindFlagNone);
		/// Mask and flags of a declared table; the count stays.
		Traversal &setTableMask(uint32_t index, Shader::Mask mask, BindFlags flags = BindFlagNone);
		/// The stages of the bindings index to index + num - 1 together.
		Shader::Mask getSamplerMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTextureMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getSurfaceMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getUniformMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getStorageMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTracingMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTexelMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getTableMasks(uint32_t index, uint32_t num) const;
		Shader::Mask getSamplerMask(uint32_t index) const;
		Shader::Mask getTextureMask(uint32_t index) const;
		Shader::Mask getSurfaceMask(uint32_t index) const;
		Shader::Mask getUniformMask(uint32_t index) const;
		Shader::Mask getStorageMask(uint32_t index) const;
		Shader::Mask getTracingMask(uint32_t index) const;
		Shader::Mask getTexelMask(uint32_t index) const;
		Shader::Mask getTableMask(uint32_t index) const;

		// binding declaration

		Traversal &setSamplerOffset(uint32_t offset);
		Traversal &setTextureOffset(uint32_t offset);
		Traversal &setSurfaceOffset(uint32_t offset);
		Traversal &setUniformOffset(uint32_t offset);
		Traversal &setStorageOffset(uint32_t offset);
		Traversal &setTracingOffset(uint32_t offset);
		Traversal &setTexelOffset(uint32_t offset);
		Traversal &setTableOffset(uint32_t offset);
		uint32_t getSamplerOffset() const;
		uint32_t getTextureOffset() const;
		uint32_t getSurfaceOffset() const;
		uint32_t getUniformOffset() const;
		uint32_t getStorageOffset() const;
		uint32_t getTracingOffset() const;
		uint32_t getTexelOffset() const;
		uint32_t getTableOffset() const;
		uint32_t getNumSamplers() const;
		uint32_t getNumTextures() const;
		uint32_t getNumSurfaces() const;
		uint32_t getNumUniforms() const;
		uint32_t getNumStorages() const;
		uint32_t getNumTracings() const;
		uint32_t getNumTexels() const;
		uint32_t getNumTables() const;
		Traversal &setSamplerArray(uint32_t index, uint32_t num, bool array);
		Traversal &setTextureArray(uint32_t index, uint32_t num, bool array);
		Traversal &setSurfaceArray(uint32_t index, uint32_t num, bool array);
		uint32_t getSamplerArray(uint32_t index) const;
		uint32_t getTextureArray(uint32_t index) const;
		uint32_t getSurfaceArray(uint32_t index) const;
		Traversal &setUniformFlags(uint32_t index, BindFlags flags);
		Traversal &setStorageFlags(uint32_t index, BindFlags flags);
		BindFlags getUniformFlags(uint32_t index) const;
		BindFlags getStorageFlags(uint32_t index) const;
		Traversal &setTableFlags(uint32_t index, BindFlags flags);
		TableType getTableType(uint32_t index) const;
		uint32_t getTableSize(uint32_t index) const;
		BindFlags getTableFlags(uint32_t index) const;
	};

} // namespace Norvane
