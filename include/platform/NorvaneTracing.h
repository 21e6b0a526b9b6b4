// Tracing: a ray-tracing acceleration structure, either of instances (top
// level) or of triangle or bounding-box geometry (bottom level), described
// by its buffers before it is created. Made by a Device.
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>

#include "NorvaneBuffer.h"
#include "NorvanePlatform.h"

namespace Norvane {

	class NORVANE_API Tracing {
		NORVANE_HANDLE_VIRTUAL(Tracing)

		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeInstance,
			TypeTriangle,
			TypeBound,
			NumTypes,
		};

		enum Flags : uint32_t {
			FlagNone = 0,
			FlagInfo = 1 << 0,			// carried to the back end
			FlagUpdate = 1 << 1,		// may be updated; a build of a built structure refits it
			FlagCompact = 1 << 2,
			FlagTransparent = 1 << 3,	// geometry not opaque; an instance not forced opaque
			FlagFastBuild = 1 << 4,
			FlagFastTrace = 1 << 5,
			DefaultFlags = FlagNone,
			NumFlags = 6,
		};

		/// One instance of a top-level tracing.
		struct Instance {
			float32_t transform[12];	// 3x4 affine, row by row
			uint32_t data : 24;
			uint32_t mask : 8;
			uint32_t flags : 8;
			uint32_t offset : 24;
			Tracing *tracing;			// a created triangle or bound tracing
		};

		Platform getPlatform() const;
		const char *getPlatformName() const;
		uint32_t getIndex() const;

		void clear();
		bool isCreated() const;
		bool isBuilt() const;
		void setName(const char *name);
		String getName() const;
		bool create(Type type, Flags flags = DefaultFlags);

		Type getType() const;
		const char *getTypeName() const;
		static const char *getTypeName(Type type);
		bool isInstanceType() const;
		bool isTriangleType() const;
		bool isBoundType() const;
		bool isGeometryType() const;

		void setParameters(const Tracing &tracing);
		uint32_t getNumGeometries() const;

		void setInstanceBuffer(uint32_t num_instances, Buffer &buffer, size_t offset = 0);
		void setInstanceBuffer(Buffer &buffer, size_t offset = 0);
		void setNumInstances(uint32_t num_instances);
		uint32_t getNumInstances() const;
		Buffer getInstanceBuffer() const;
		size_t getInstanceOffset() const;
		void setIndirectBuffer(Buffer &buffer, size_t offset = 0);
		Buffer getIndirectBuffer() const;
		size_t getIndirectOffset() const;

		uint32_t addVertexBuffer(uint32_t num_vertices, Format format, size_t stride, Buffer buffer = Buffer::null, size_t offset = 0);
		void setVertexBuffer(uint32_t index, uint32_t num_vertices, Buffer &buffer, size_t offset = 0);
		void setVertexBuffer(uint32_t index, Buffer &buffer, size_t offset = 0);
		void setNumVertices(uint32_t index, uint32_t num_vertices);
		uint32_t getNumVertices(uint32_t index) const;
		Format getVertexFormat(uint32_t index) const;
		uint32_t getVertexStride(uint32_t index) const;
		Buffer getVertexBuffer(uint32_t index) const;
		size_t getVertexOffset(uint32_t index) const;
		uint32_t addIndexBuffer(uint32_t num_indices, Format format, Buffer buffer = Buffer::null, size_t offset = 0);
		void setIndexBuffer(uint32_t index, uint32_t num_indices, Buffer &buffer, size_t offset = 0);
		void setIndexBuffer(uint32_t index, Buffer &buffer, size_t offset = 0);
		void setNumIndices(uint32_t index, uint32_t num_indices);
		uint32_t getNumIndices(uint32_t index) const;
		Format getIndexFormat(uint32_t index) const;
		Buffer getIndexBuffer(uint32_t index) const;
		size_t getIndexOffset(uint32_t index) const;

		uint32_t addBoundBuffer(uint32_t num_bounds, size_t stride, Buffer buffer = Buffer::null, size_t offset = 0);
		void setBoundBuffer(uint32_t index, uint32_t num_bounds, Buffer &buffer, size_t offset = 0);
		void setBoundBuffer(uint32_t index, Buffer &buffer, size_t offset = 0);
		void setNumBounds(uint32_t index, uint32_t num_bounds);
		uint32_t getNumBounds(uint32_t index) const;
		uint32_t getBoundStride(uint32_t index) const;
		Buffer getBoundBuffer(uint32_t index) const;
		size_t getBoundOffset(uint32_t index) const;

		String getDescription() const;
		uint64_t getTracingAddress() const;
		size_t getBuildSize() const;
		size_t getUpdateSize() const;
		size_t getMemory() const;
	};

} // namespace Norvane
