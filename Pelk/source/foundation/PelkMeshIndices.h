// Index buffer of a geometry: a named, typed array of unsigned indices stored
// as 8-, 16- or 32-bit little-endian integers. Primitive buffers address the
// geometry's attributes; tag buffers (materials, islands, groups, joints,
// edges) number primitives.
#pragma once

#include <core/PelkString.h>

#include "PelkFormat.h"

namespace Pelk {

	class MeshGeometry;
	class MeshAttribute;

	class MeshIndices {

		public:

			/// Stored in mesh files: the values never change.
			enum Type : uint32_t {
				TypeUnknown = 0,
				TypePoint,
				TypeLine,
				TypeTriangle,
				TypeQuadrilateral,
				TypeTetrahedron,
				TypeMaterial,
				TypeIsland,
				TypeGroup,
				TypeJoint,
				TypeEdge,
				NumTypes,
			};

			explicit MeshIndices(const char *name = nullptr);
			MeshIndices(Type type, Format format, const char *name = nullptr);
			MeshIndices(Type type, Format format, uint32_t size, const char *name = nullptr);
			/// Copy of type, format, name and entries, each entry written repeat times in a row.
			MeshIndices(const MeshIndices *indices, uint32_t repeat);
			MeshIndices(const MeshIndices &indices);
			~MeshIndices();

			MeshIndices &operator=(const MeshIndices&) = delete;

			/// Empties the name, leaves the geometry and frees the entries; type and format stay.
			void clear();

			/// Frees the entries, sets type and format and allocates size entries uninitialised.
			void create(Type type, Format format, uint32_t size = 0);

			void setName(const char *name) { this->name = name; }
			const String &getName() const { return name; }

			Type getType() const { return type; }
			const char *getTypeName() const { return getTypeName(type); }
			static const char *getTypeName(Type type);
			/// entries per primitive: 1 to 4 for the vertex primitives, 0 otherwise
			uint32_t getPrimitiveSize() const { return getPrimitiveSize(type); }
			static uint32_t getPrimitiveSize(Type type);

			bool isUnknown() const { return (type == TypeUnknown); }
			bool isPoint() const { return (type == TypePoint); }
			bool isLine() const { return (type == TypeLine); }
			bool isTriangle() const { return (type == TypeTriangle); }
			bool isQuadrilateral() const { return (type == TypeQuadrilateral); }
			bool isTetrahedron() const { return (type == TypeTetrahedron); }
			bool isMaterial() const { return (type == TypeMaterial); }
			bool isIsland() const { return (type == TypeIsland); }
			bool isGroup() const { return (type == TypeGroup); }
			bool isJoint() const { return (type == TypeJoint); }
			bool isEdge() const { return (type == TypeEdge); }
			/// triangles and quadrilaterals
			bool isSolid() const { return (type == TypeTriangle || type == TypeQuadrilateral); }
			/// entries address vertices: points to tetrahedra
			bool isPrimitive() const { return (type >= TypePoint && type <= TypeTetrahedron); }
			/// tetrahedra
			bool isVolume() const { return (type == TypeTetrahedron); }

			Format getFormat() const { return format; }
			const char *getFormatName() const;

			/// The geometry joins and leaves through its own add and remove operations.
			void setGeometry(MeshGeometry *geometry, bool check = false);
			MeshGeometry *getGeometry() const { return geometry; }

			/// Exact reallocation when the size changes; old entries kept unless
			/// discard, added entries zeroed only with clear.
			void setSize(uint32_t size, bool discard = false, bool clear = false);
			uint32_t getSize() const { return size; }
			uint32_t getStride() const { return stride; }
			size_t getBytes() const { return (size_t)size * stride; }
			size_t getCapacity() const { return capacity; }
			const void *getData() const { return data; }
			void *getData() { return data; }
			const void *getPtr(uint32_t index) const { return data + (size_t)stride * index; }
			void *getPtr(uint32_t index) { return data + (size_t)stride * index; }

			size_t getMemory() const;

			/// Writes value into size entries from offset; size 0 runs to the end.
			void setData(uint32_t value, uint32_t size = 0, uint32_t offset = 0);
			/// Resizes to size * repeat entries (size 0: the current size / repeat)
			/// and writes each source entry repeat times; format 0 is the own format.
			void setData(const void *src, Format format = FormatUnknown, uint32_t size = 0, uint32_t repeat = 1);
			/// Output entry k is entry k * repeat; with repeat 1 the target may also
			/// be RGBu10Au2, three entries to a word (a remainder is not written).
			void getData(void *dest, Format format = FormatUnknown, uint32_t size = 0, uint32_t repeat = 1) const;

			void set(uint32_t index, uint32_t value_0);
			void set(uint32_t index, uint32_t value_0, uint32_t value_1);
			void set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2);
			void set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2, uint32_t value_3);
			uint32_t get(uint32_t index) const;
			void get(uint32_t index, uint32_t &value_0, uint32_t &value_1) const;
			void get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2) const;
			void get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2, uint32_t &value_3) const;

			/// every entry equals its position (true when empty)
			bool isDirect() const;
			/// all entries equal (true for 0 or 1 entries)
			bool isUniform() const;
			/// 0 when empty
			uint32_t getMinIndex() const;
			uint32_t getMaxIndex() const;

			/// Reverses the orientation of triangles and quadrilaterals.
			void flipWinding();

			/// Orders by size, type, format, then entries: -1, 0 or 1.
			int32_t compare(const MeshIndices *indices) const;

			/// Appends the entries of indices plus offset; with expand a buffer too
			/// narrow for the new values is promoted to Ru16 or Ru32.
			void addIndices(const MeshIndices *indices, uint32_t offset = 0, bool expand = false);

			/// New buffers owned by the caller, attached to no geometry, or null
			/// after one Error line; this buffer is never changed.
			MeshIndices *toFormat(Format format) const;
			MeshIndices *toType(Type type, const MeshAttribute *position_attribute = nullptr) const;

		private:

			friend class MeshGeometry;

			void release();
			bool allocate(size_t bytes);

			String name;
			Type type = TypeUnknown;
			Format format = FormatUnknown;
			MeshGeometry *geometry = nullptr;
			uint32_t size = 0;
			uint32_t stride = 0;
			size_t capacity = 0;
			uint8_t *data = nullptr;
	};

} // namespace Pelk
