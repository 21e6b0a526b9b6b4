// Ray-tracing structures of the device model: a top-level tracing of
// instances or a bottom-level one of triangle or bounding-box geometry, with
// the geometry descriptions and their buffers, the creation checks and the
// checks of builds and copies. The back end makes the native structure.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <platform/PelkPlatform.h>

#include "PelkFormat.h"
#include "PelkTypes.h"

namespace Pelk {

	class Buffer;
	class Tracing;

	enum TracingType::Flags : uint32_t {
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

	/// One instance of a top-level tracing, as handed to Device::setTracing.
	struct TracingType::Instance {
		float transform[12];			// 3x4 affine, row by row: three linear terms, then the translation
		uint32_t data : 24;				// read by the shaders
		uint32_t mask : 8;				// tested against the ray's mask
		uint32_t flags : 8;				// Flags; without FlagTransparent the instance is opaque
		uint32_t offset : 24;			// records of the instance in the shader binding table
		Tracing *tracing;				// a created triangle or bound tracing
	};

	static_assert(sizeof(TracingType::Instance) == 64 && alignof(TracingType::Instance) == 8, "Tracing::Instance: 64 bytes");
	static_assert(offsetof(TracingType::Instance, tracing) == 56, "Tracing::Instance: the tracing follows the packed fields");

	class Tracing : public PlatformBase, public TracingType {
	public:
		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeInstance,
			TypeTriangle,
			TypeBound,
			NumTypes,
		};

		/// One description; the first count is shared by the three parts.
		struct Geometry {
			Type type;
			union {
				struct {
					uint32_t num_instances;
					Buffer *instance_buffer;
					size_t instance_offset;
					Buffer *indirect_buffer;
					size_t indirect_offset;
				};
				struct {
					uint32_t num_vertices;
					Format vertex_format;
					uint32_t vertex_stride;
					Buffer *vertex_buffer;
					size_t vertex_offset;
					uint32_t num_indices;
					Format index_format;
					Buffer *index_buffer;
					size_t index_offset;
				};
				struct {
					uint32_t num_bounds;
					uint32_t bound_stride;
					Buffer *bound_buffer;
					size_t bound_offset;
				};
			};
		};

		explicit Tracing(uint32_t index);
		virtual ~Tracing();

		Platform getPlatform() const override = 0;

		/// Empties the name, the type, the flags and the built mark; the descriptions stay.
		virtual void clear();
		virtual bool isCreated() const = 0;
		virtual void setName(const char *name);
		virtual String getFlagsName() const;
		virtual String getDescription() const;
		/// Back ends call init first.
		virtual bool create(Type type, Flags flags = DefaultFlags) = 0;
		virtual uint64_t getTracingAddress() const = 0;
		/// Bytes of scratch memory of a build and of an update.
		virtual size_t getBuildSize() const = 0;
		virtual size_t getUpdateSize() const = 0;
		virtual size_t getMemory() const = 0;

		const String &getName() const { return tracing_name; }
		Type getType() const { return tracing_type; }
		const char *getTypeName() const { return getTypeName(tracing_type); }
		static const char *getTypeName(Type type);
		bool isInstanceType() const { return (tracing_type == TypeInstance); }
		bool isTriangleType() const { return (tracing_type == TypeTriangle); }
		bool isBoundType() const { return (tracing_type == TypeBound); }
		bool isGeometryType() const { return (isTriangleType() || isBoundType()); }
		Flags getFlags() const { return tracing_flags; }
		bool hasFlag(Flags flag) const { return ((tracing_flags & flag) != 0); }
		bool hasFlags(Flags flags) const { return ((tracing_flags & flags) == flags); }
		bool isBuilt() const { return tracing_is_built; }

		/// Copies the other tracing's descriptions.
		void setParameters(const Tracing *tracing);
		uint32_t getNumGeometries() const { return tracing_geometries.size(); }

		// the instance description, 0

		void setInstanceBuffer(uint32_t num_instances, Buffer *buffer, size_t offset = 0);
		void setInstanceBuffer(Buffer *buffer, size_t offset = 0);
		void setNumInstances(uint32_t num_instances);
		uint32_t getNumInstances() const { return get_geometry(TypeInstance, 0).num_instances; }
		Buffer *getInstanceBuffer() const { return get_geometry(TypeInstance, 0).instance_buffer; }
		size_t getInstanceOffset() const { return get_geometry(TypeInstance, 0).instance_offset; }
		/// A null buffer ends indirect builds.
		void setIndirectBuffer(Buffer *buffer, size_t offset = 0);
		Buffer *getIndirectBuffer() const { return get_geometry(TypeInstance, 0).indirect_buffer; }
		size_t getIndirectOffset() const { return get_geometry(TypeInstance, 0).indirect_offset; }

		// triangle descriptions: a vertex and an index buffer added one after the other form one

		uint32_t addVertexBuffer(uint32_t num_vertices, Format format, size_t stride, Buffer *buffer = nullptr, size_t offset = 0);
		void setVertexBuffer(uint32_t index, uint32_t num_vertices, Buffer *buffer, size_t offset = 0);
		void setVertexBuffer(uint32_t index, Buffer *buffer, size_t offset = 0);
		void setNumVertices(uint32_t index, uint32_t num_vertices);
		uint32_t getNumVertices(uint32_t index) const { return get_geometry(TypeTriangle, index).num_vertices; }
		Format getVertexFormat(uint32_t index) const { return get_geometry(TypeTriangle, index).vertex_format; }
		uint32_t getVertexStride(uint32_t index) const { return get_geometry(TypeTriangle, index).vertex_stride; }
		Buffer *getVertexBuffer(uint32_t index) const { return get_geometry(TypeTriangle, index).vertex_buffer; }
		size_t getVertexOffset(uint32_t index) const { return get_geometry(TypeTriangle, index).vertex_offset; }
		uint32_t addIndexBuffer(uint32_t num_indices, Format format, Buffer *buffer = nullptr, size_t offset = 0);
		void setIndexBuffer(uint32_t index, uint32_t num_indices, Buffer *buffer, size_t offset = 0);
		void setIndexBuffer(uint32_t index, Buffer *buffer, size_t offset = 0);
		void setNumIndices(uint32_t index, uint32_t num_indices);
		uint32_t getNumIndices(uint32_t index) const { return get_geometry(TypeTriangle, index).num_indices; }
		Format getIndexFormat(uint32_t index) const { return get_geometry(TypeTriangle, index).index_format; }
		Buffer *getIndexBuffer(uint32_t index) const { return get_geometry(TypeTriangle, index).index_buffer; }
		size_t getIndexOffset(uint32_t index) const { return get_geometry(TypeTriangle, index).index_offset; }

		// bound descriptions

		uint32_t addBoundBuffer(uint32_t num_bounds, size_t stride, Buffer *buffer = nullptr, size_t offset = 0);
		void setBoundBuffer(uint32_t index, uint32_t num_bounds, Buffer *buffer, size_t offset = 0);
		void setBoundBuffer(uint32_t index, Buffer *buffer, size_t offset = 0);
		void setNumBounds(uint32_t index, uint32_t num_bounds);
		uint32_t getNumBounds(uint32_t index) const { return get_geometry(TypeBound, index).num_bounds; }
		uint32_t getBoundStride(uint32_t index) const { return get_geometry(TypeBound, index).bound_stride; }
		Buffer *getBoundBuffer(uint32_t index) const { return get_geometry(TypeBound, index).bound_buffer; }
		size_t getBoundOffset(uint32_t index) const { return get_geometry(TypeBound, index).bound_offset; }

		/// The creation checks of the back ends; a refusal clears the tracing.
		bool init(Type type, Flags flags);
		/// The scratch buffer of a build and the destination of a copy.
		bool check_build(const Buffer *buffer, size_t offset, Flags flags) const;
		bool check_copy(const Buffer *buffer, size_t offset) const;

		uint32_t add_geometry(Type type);
		/// The last description when it has the type and lacks the counted part, else a new one.
		uint32_t last_geometry(Type type, uint32_t Geometry::*count);
		Geometry &get_geometry(Type type, uint32_t index);
		const Geometry &get_geometry(Type type, uint32_t index) const;

	protected:
		// the changed buffers or counts of a created tracing
		virtual void set_instance_buffer(const Geometry &geometry) { (void)geometry; }
		virtual void set_indirect_buffer(const Geometry &geometry) { (void)geometry; }
		virtual void set_vertex_buffer(uint32_t index, const Geometry &geometry) { (void)index; (void)geometry; }
		virtual void set_index_buffer(uint32_t index, const Geometry &geometry) { (void)index; (void)geometry; }
		virtual void set_bound_buffer(uint32_t index, const Geometry &geometry) { (void)index; (void)geometry; }

		String tracing_name;
		Type tracing_type = TypeUnknown;
		Flags tracing_flags = FlagNone;
		bool tracing_is_built = false;
		Array<Geometry> tracing_geometries;

	private:
		/// Description 0, added when there is none.
		Geometry &instance_geometry();

		Tracing(const Tracing&) = delete;
		Tracing &operator=(const Tracing&) = delete;
	};

} // namespace Pelk
