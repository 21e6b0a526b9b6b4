// Vertex attribute of a geometry: one per-vertex or per-corner data stream
// whose elements are pixels of a plain or packed format, addressed through
// one of the geometry's index buffers.
#pragma once

#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <geometry/PelkBounds.h>
#include <math/PelkMatrix.h>

#include "PelkMeshIndices.h"

namespace Pelk {

	class MeshGeometry;

	class MeshAttribute {

		public:

			/// Stored in mesh files: the values never change.
			enum Type : uint32_t {
				TypeUnknown = 0,
				TypePosition,
				TypeBasis,
				TypeNormal,
				TypeTangent,
				TypeBinormal,
				TypeTexCoord,
				TypeWeights,
				TypeJoints,
				TypeColor,
				TypeCrease,
				TypeIndex,
				NumTypes,
			};

			explicit MeshAttribute(const char *name = nullptr, uint32_t index = 0);
			MeshAttribute(Type type, Format format, const char *name = nullptr, uint32_t index = 0);
			MeshAttribute(Type type, Format format, uint32_t size, const char *name = nullptr, uint32_t index = 0);
			MeshAttribute(Type type, Format format, uint32_t size, uint32_t index);
			/// Copy of name, type, format and elements; index Maxu32 keeps the
			/// source's set index. The copy has no index buffer and no geometry.
			MeshAttribute(const MeshAttribute *attribute, uint32_t index);
			MeshAttribute(const MeshAttribute &attribute);
			~MeshAttribute();

			MeshAttribute &operator=(const MeshAttribute&) = delete;

			/// Empties the name, leaves the geometry, drops the index buffer and
			/// frees the elements; type, format and set index stay.
			void clear();

			/// Frees the elements, sets type and format and allocates size elements uninitialised.
			void create(Type type, Format format, uint32_t size = 0);

			void setName(const char *name) { this->name = name; }
			const String &getName() const { return name; }

			/// set number of this type within the geometry
			void setIndex(uint32_t index) { this->index = index; }
			uint32_t getIndex() const { return index; }

			Type getType() const { return type; }
			const char *getTypeName() const { return getTypeName(type); }
			static const char *getTypeName(Type type);

			bool isUnknown() const { return (type == TypeUnknown); }
			bool isPosition() const { return (type == TypePosition); }
			bool isBasis() const { return (type == TypeBasis); }
			bool isNormal() const { return (type == TypeNormal); }
			bool isTangent() const { return (type == TypeTangent); }
			bool isBinormal() const { return (type == TypeBinormal); }
			bool isTexCoord() const { return (type == TypeTexCoord); }
			bool isWeights() const { return (type == TypeWeights); }
			bool isJoints() const { return (type == TypeJoints); }
			bool isColor() const { return (type == TypeColor); }
			bool isCrease() const { return (type == TypeCrease); }
			/// the types that axis flips change: position to binormal
			bool isSpatial() const { return (type >= TypePosition && type <= TypeBinormal); }
			/// basis, normal, tangent and binormal
			bool isNormalized() const { return (type >= TypeBasis && type <= TypeBinormal); }
			/// position to colour
			bool isVertex() const { return (type >= TypePosition && type <= TypeColor); }
			/// two values of half the element size side by side
			bool isPacked() const;

			Format getFormat() const { return format; }
			const char *getFormatName() const;
			uint32_t getComponents() const;

			/// The addressing buffer; setting it does not add it to a geometry.
			void setIndices(MeshIndices *indices) { this->indices = indices; }
			const MeshIndices *getIndices() const { return indices; }
			MeshIndices *getIndices() { return indices; }

			/// The geometry joins and leaves through its own add and remove operations.
			void setGeometry(MeshGeometry *geometry, bool check = false);
			MeshGeometry *getGeometry() const { return geometry; }

			/// Exact reallocation when the size changes; old elements kept unless
			/// discard, added elements zeroed only with clear.
			void setSize(uint32_t size, bool discard = false, bool clear = false);
			uint32_t getSize() const { return size; }
			uint32_t getStride() const { return stride; }
			size_t getBytes() const { return (size_t)size * stride; }
			size_t getCapacity() const { return capacity; }
			const void *getData() const { return data; }
			void *getData() { return data; }
			const void *getPtr(uint32_t index) const { return data + (size_t)stride * index; }
			void *getPtr(uint32_t index) { return data + (size_t)stride * index; }

			/// Element i is the first stride bytes at src + i * src_stride (size 0:
			/// the current size, src_stride 0: the own stride).
			void setData(const void *src, uint32_t size = 0, uint32_t src_stride = 0);
			/// Scatter: source element i goes to the element numbered by indices[i].
			void setData(const void *src, const Array<uint32_t> &indices, uint32_t src_stride = 0);
			/// Copies size elements (0: all), advancing dest by dest_stride (0: packed).
			void getData(void *dest, uint32_t size = 0, uint32_t dest_stride = 0) const;
			/// Gathers: output element k is the element numbered by entry k.
			void getData(void *dest, const MeshIndices *indices, uint32_t dest_stride = 0) const;
			void getData(void *dest, const Array<uint32_t> &indices, uint32_t dest_stride = 0) const;

			/// The first size bytes of element index.
			void setValue(uint32_t index, const void *src, size_t size);
			void getValue(uint32_t index, void *dest, size_t size) const;

			/// Element index viewed as T; the element may be longer than T.
			template <class T> const T &get(uint32_t index) const {
				PELK_ASSERT(index < size, "MeshAttribute::get(): invalid index");
				PELK_ASSERT(sizeof(T) <= stride, "MeshAttribute::get(): invalid type");
				return *reinterpret_cast<const T*>(data + (size_t)stride * index);
			}
			template <class T> T &get(uint32_t index) {
				PELK_ASSERT(index < size, "MeshAttribute::get(): invalid index");
				PELK_ASSERT(sizeof(T) <= stride, "MeshAttribute::get(): invalid type");
				return *reinterpret_cast<T*>(data + (size_t)stride * index);
			}
			/// Copies value over the start of element index; further bytes stay.
			template <class T> void set(uint32_t index, const T &value) {
				PELK_ASSERT(index < size, "MeshAttribute::set(): invalid index");
				PELK_ASSERT(sizeof(T) <= stride, "MeshAttribute::set(): invalid type");
				memcpy(data + (size_t)stride * index, &value, sizeof(T));
			}
			/// The same for every element.
			template <class T> void set(const T &value) {
				PELK_ASSERT(sizeof(T) <= stride, "MeshAttribute::set(): invalid type");
				for(uint32_t i = 0; i < size; i++) memcpy(data + (size_t)stride * i, &value, sizeof(T));
			}

			size_t getMemory() const;

			/// Swaps elements 1 and 2 of every triangle or 1 and 3 of every
			/// quadrilateral of corners; other types change nothing.
			void flipWinding(MeshIndices::Type type);
			/// Negates component sign (Maxu32: none), then swaps two components;
			/// spatial types of three or more components only.
			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);

			/// Orders by size, type, format, index buffer, then values: -1, 0 or 1.
			/// The other attribute's f32 values are moved by transform first.
			int32_t compare(const MeshAttribute *attribute, const Matrix4x3f &transform = Matrix4x3f::identity, float32_t threshold = 0.0f, bool spatial = true) const;

			/// Appends the elements of an attribute of the same format.
			void addAttribute(const MeshAttribute *attribute);

			/// Transforms f32 points (RG, RGB) and 4-vectors (RGBA); false for other formats.
			bool setTransform(const Matrix4x3f &transform);
			/// Transforms f32 directions (RGB, RGBA keeping w) by the linear part:
			/// normals by its inverse transpose, tangents and binormals by the part
			/// itself, each renormalised; a basis by the part alone. False for
			/// other formats.
			bool setDirectionTransform(const Matrix4x3f &transform);

			/// Adds k times the other attribute over the common elements.
			bool morphAttribute(const MeshAttribute *attribute, float32_t k);

			/// Element i becomes element i of attribute_0 followed by element i of
			/// attribute_1, converted to format first; size and format are the caller's.
			bool packAttributes(const MeshAttribute *attribute_0, const MeshAttribute *attribute_1, Format format);
			bool unpackAttributes(MeshAttribute *attribute_0, MeshAttribute *attribute_1) const;

			/// New attributes owned by the caller, attached to nothing, or null
			/// after one Error line; this attribute is never changed.
			MeshAttribute *toDirect(const MeshIndices *indices) const;
			MeshAttribute *toType(Type type) const;
			MeshAttribute *toFormat(Format format) const;
			/// The distinct elements; indices receives the map from the old elements.
			MeshAttribute *optimizeAttribute(MeshIndices *indices) const;

			/// covariance in the 3x3 part, mean in the translation
			Matrix4x3f getCovarianceMatrix() const;
			/// transform into the principal axes
			Matrix4x3f getMinTransform() const;
			BoundBoxf getBoundBox() const;
			BoundSpheref getBoundSphere() const;

		private:

			friend class MeshGeometry;

			void release();
			bool allocate(size_t bytes);

			String name;
			uint32_t index = 0;
			Type type = TypeUnknown;
			Format format = FormatUnknown;
			MeshIndices *indices = nullptr;
			MeshGeometry *geometry = nullptr;
			uint32_t size = 0;
			uint32_t stride = 0;
			size_t capacity = 0;
			uint8_t *data = nullptr;
	};

} // namespace Pelk
