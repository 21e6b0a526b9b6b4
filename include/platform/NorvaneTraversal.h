// Traversal: a ray-tracing pipeline of a ray-generation shader, miss shaders
// and hit groups, with the bindings of its shaders and the recursion depth.
// Made by a Device.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>

#include "NorvaneKernel.h"
#include "NorvanePlatform.h"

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
