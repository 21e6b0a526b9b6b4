// Vertex attributes: storage, raw and gathered transfer, axis and winding
// flips, comparison, transforms, morphing, packing and the statistics of
// the position cloud (covariance, principal axes, bounds).
#include <cmath>
#include <cstring>

#include <core/PelkAllocator.h>
#include <core/PelkLog.h>

#include "PelkMeshAttributeFormat.h"
#include "PelkMeshBlock.h"
#include "PelkMeshGeometry.h"

namespace Pelk {

	// stored in mesh files
	static_assert(MeshAttribute::TypeUnknown == 0 && MeshAttribute::TypePosition == 1 && MeshAttribute::TypeBasis == 2);
	static_assert(MeshAttribute::TypeNormal == 3 && MeshAttribute::TypeTangent == 4 && MeshAttribute::TypeBinormal == 5);
	static_assert(MeshAttribute::TypeTexCoord == 6 && MeshAttribute::TypeWeights == 7 && MeshAttribute::TypeJoints == 8);
	static_assert(MeshAttribute::TypeColor == 9 && MeshAttribute::TypeCrease == 10 && MeshAttribute::TypeIndex == 11);
	// A new type changes this count and also needs an entry in type_names below, which is indexed
	// by the type value.
	static_assert(MeshAttribute::NumTypes == 12);

	namespace {

		using Allocator = AllocatorImpl<16>;

		// Indexed by MeshAttribute::Type. The array is sized by NumTypes, so a forgotten name
		// would compile and leave a null pointer at the end.
		const char *type_names[MeshAttribute::NumTypes] = {
			"Unknown", "Position", "Basis", "Normal", "Tangent", "Binormal",
			"TexCoord", "Weights", "Joints", "Color", "Crease", "Index",
		};

		// The range test comes first, so that the format predicates see just values below
		// NumFormats.
		bool is_attribute_format(Format format) {
			return (format < NumFormats && (isPixelFormat(format) || isMixedFormat(format)));
		}

		/// Copies element source(k) of src to dest + dest_stride * k for every k
		/// below count (Size 0: elements of size bytes known at run time only).
		template <size_t Size, class Source> void move_elements(uint8_t *dest, size_t dest_stride, const uint8_t *src, size_t src_stride, size_t size, size_t count, const Source &source) {
			for(size_t k = 0; k < count; k++) {
				const uint8_t *s = src + src_stride * source(k);
				if constexpr(Size != 0) memcpy(dest + dest_stride * k, s, Size);
				else memcpy(dest + dest_stride * k, s, size);
			}
		}

		/// The element copies inlined for the common element sizes.
		template <class Source> void move_elements(uint8_t *dest, size_t dest_stride, const uint8_t *src, size_t src_stride, size_t size, size_t count, const Source &source) {
			// The explicit number selects the overload with the Size parameter above. A call
			// without it cannot deduce Size and lands here, so the two overloads do not call each
			// other in a circle.
			switch(size) {
				case 4: move_elements<4>(dest, dest_stride, src, src_stride, size, count, source); break;
				case 8: move_elements<8>(dest, dest_stride, src, src_stride, size, count, source); break;
				case 12: move_elements<12>(dest, dest_stride, src, src_stride, size, count, source); break;
				case 16: move_elements<16>(dest, dest_stride, src, src_stride, size, count, source); break;
				default: move_elements<0>(dest, dest_stride, src, src_stride, size, count, source); break;
			}
		}

		/// Copies count elements of size bytes between strided blocks.
		void copy_elements(uint8_t *dest, size_t dest_stride, const uint8_t *src, size_t src_stride, size_t size, size_t count) {
			// Tightly packed on both sides, the elements form one run of bytes. memmove allows the
			// two runs to overlap, and the count test keeps null pointers of empty blocks away
			// from it.
			if(dest_stride == size && src_stride == size) {
				if(count) memmove(dest, src, size * count);
				return;
			}
			move_elements(dest, dest_stride, src, src_stride, size, count, [](size_t k) { return k; });
		}

		/// The elements a list of indices names, every index checked by the caller.
		template <class Index> void gather_elements(uint8_t *dest, size_t dest_stride, const uint8_t *src, size_t size, const Index *indices, uint32_t num_indices) {
			// The source is tightly packed, its stride being the element size, while the
			// destination may be strided. With indices 2, 0, 0 and elements a, b, c the
			// destination receives c, a, a.
			move_elements(dest, dest_stride, src, size, size, num_indices, [indices](size_t k) { return (size_t)indices[k]; });
		}

		// Reading through memcpy needs no alignment and breaks no aliasing rule, so any byte
		// position in an element will do. The type has to be trivially copyable; store() is the
		// counterpart.
		template <class Type> Type load(const uint8_t *src) {
			Type ret;
			memcpy(&ret, src, sizeof(Type));
			return ret;
		}

		template <class Type> void store(uint8_t *dest, const Type &value) {
			memcpy(dest, &value, sizeof(Type));
		}

		/// RGBf21 value: negate component sign (unless Maxu32), then swap two components.
		uint64_t flip_rgbf21(uint64_t code, uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
			float32_t v[3];
			decode_rgbf21(code, v[0], v[1], v[2]);
			// The sign names a component before the swap. Axes 1 and 2 with sign 1 turn (1, 2, 3)
			// into (1, -2, 3) and then into (1, 3, -2). Equal axes leave just the negation.
			if(sign != Maxu32) v[sign] = -v[sign];
			float32_t temp = v[axis_0];
			v[axis_0] = v[axis_1];
			v[axis_1] = temp;
			return encode_rgbf21(v[0], v[1], v[2]);
		}

		// Flips floats through their bits: sign_bit is the top bit of Type, so XOR negates without
		// decoding and the swap moves exact bit patterns. The sign is applied before the swap, in
		// the same order as in flip_rgbf21(), so that formats agree on the result.
		template <class Type> void flip_components(uint8_t *data, uint32_t size, uint32_t stride, uint32_t components, uint32_t axis_0, uint32_t axis_1, uint32_t sign, Type sign_bit) {
			for(uint32_t i = 0; i < size; i++) {
				uint8_t *element = data + (size_t)stride * i;
				// An element can hold several groups of components. A stride of 16 with four 16
				// bit components has groups at bytes 0 and 8, and both are flipped alike.
				for(uint32_t group = 0; group + components * sizeof(Type) <= stride; group += components * sizeof(Type)) {
					Type *v = (Type*)(element + group);
					if(sign != Maxu32) v[sign] ^= sign_bit;
					Type temp = v[axis_0];
					v[axis_0] = v[axis_1];
					v[axis_1] = temp;
				}
			}
		}

		/// The other attribute's value moved by the transform, for the f32 formats.
		void transform_value(Format format, const Matrix4x3f &m, float32_t *v) {
			if(format == FormatRGf32) {
				// A flat point is taken as lying at z = 0, so the third column drops out. Both
				// inputs are saved first because v[0] is overwritten before v[1] is computed.
				float32_t x = v[0], y = v[1];
				v[0] = m.m00 * x + m.m01 * y + m.m03;
				v[1] = m.m10 * x + m.m11 * y + m.m13;
			} else if(format == FormatRGBf32) {
				Vector3f p = m * Vector3f(v[0], v[1], v[2]);
				v[0] = p.x; v[1] = p.y; v[2] = p.z;
			} else if(format == FormatRGBAf32) {
				Vector4f p = m * Vector4f(v[0], v[1], v[2], v[3]);
				v[0] = p.x; v[1] = p.y; v[2] = p.z; v[3] = p.w;
			}
		}

		/// Positions as RGB floats: the attribute itself or a converted copy, kept in temp.
		const MeshAttribute *get_positions(const MeshAttribute *attribute, MeshAttribute *&temp) {
			// The caller deletes temp once it has finished with the returned attribute. It stays
			// null when the attribute itself is returned or the conversion fails, so deleting it
			// is harmless either way.
			temp = nullptr;
			if(attribute->getFormat() == FormatRGBf32) return attribute;
			temp = new MeshAttribute(attribute->getType(), FormatRGBf32, attribute->getSize(), attribute->getIndex());
			// A size other than the requested one means that the storage could not be allocated,
			// and then there is nothing to convert into.
			if(temp->getSize() != attribute->getSize() || !convert_attribute(*attribute, *temp)) {
				delete temp;
				temp = nullptr;
				return nullptr;
			}
			return temp;
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * MeshAttribute
	 *
	\*****************************************************************************/

	MeshAttribute::MeshAttribute(const char *name, uint32_t index) : name(name), index(index) {
	}

	MeshAttribute::MeshAttribute(Type type, Format format, const char *name, uint32_t index) : name(name), index(index), type(type), format(format) {
		PELK_ASSERT(is_attribute_format(format), "MeshAttribute::MeshAttribute(): invalid attribute format");
		// A format out of range gets stride 0 instead of a lookup with an invalid value.
		stride = (format < NumFormats) ? getFormatPixelSize(format) : 0;
	}

	MeshAttribute::MeshAttribute(Type type, Format format, uint32_t size, const char *name, uint32_t index) : MeshAttribute(type, format, name, index) {
		// The old contents are discarded and the new ones not cleared, so the caller has to fill
		// the elements. The constructor cannot report a failed allocation; callers compare
		// getSize() with the size they asked for.
		setSize(size, true, false);
	}

	MeshAttribute::MeshAttribute(Type type, Format format, uint32_t size, uint32_t index) : MeshAttribute(type, format, size, nullptr, index) {
	}

	// Copies name, type, format and data, and takes the index from i unless that is Maxu32. The
	// geometry and the indices of the source are not taken over, so a copy has to be attached by
	// its user.
	MeshAttribute::MeshAttribute(const MeshAttribute *attribute, uint32_t i) : name(attribute->name), index((i == Maxu32) ? attribute->index : i),
		type(attribute->type), format(attribute->format), stride(attribute->stride) {
		if(attribute->size) setData(attribute->data, attribute->size, attribute->stride);
	}

	MeshAttribute::MeshAttribute(const MeshAttribute &attribute) : MeshAttribute(&attribute, Maxu32) {
	}

	MeshAttribute::~MeshAttribute() {
		clear();
	}

	/*
	 */
	void MeshAttribute::release() {
		mesh_block_release(data, capacity, size);
	}

	bool MeshAttribute::allocate(size_t bytes) {
		// Puts a new block into data and capacity without freeing the previous one. setData() and
		// addAttribute() therefore keep the old pointer, read from it and free it afterwards, or
		// put it back on failure.
		return mesh_block_allocate(data, capacity, bytes);
	}

	void MeshAttribute::clear() {
		name.clear();
		// The geometry is told first, while this attribute still has its data, and the pointer is
		// dropped afterwards. The destructor comes through here too, so a deleted attribute does
		// not stay in its geometry's list.
		if(geometry) geometry->removeAttribute(this);
		geometry = nullptr;
		indices = nullptr;
		release();
	}

	void MeshAttribute::create(Type t, Format f, uint32_t s) {
		PELK_ASSERT(is_attribute_format(f), "MeshAttribute::create(): invalid attribute format");
		// The old block goes before the format changes, because its size is counted in elements of
		// the old stride. Name, index, geometry and indices are kept; with s = 0 the attribute
		// stays empty.
		release();
		type = t;
		format = f;
		stride = (f < NumFormats) ? getFormatPixelSize(f) : 0;
		if(s) setSize(s, true, false);
	}

	/*
	 */
	const char *MeshAttribute::getTypeName(Type type) {
		PELK_ASSERT(type < NumTypes, "MeshAttribute::getTypeName(): invalid type");
		return (type < NumTypes) ? type_names[type] : "Unknown";
	}

	bool MeshAttribute::isPacked() const {
		// Type and format decide together: RGBAf32 means two packed pairs for texture coordinates,
		// but four plain floats for a position.
		return ((type == TypeTexCoord && format == FormatRGBAf32) || (type == TypeBasis && format == FormatRGBAu32) ||
			(type == TypeColor && (format == FormatRGu32 || format == FormatRGBAu32)));
	}

	const char *MeshAttribute::getFormatName() const {
		return Pelk::getFormatName(format);
	}

	uint32_t MeshAttribute::getComponents() const {
		return getFormatComponents(format);
	}

	void MeshAttribute::setGeometry(MeshGeometry *g, bool check) {
		// This test also protects the else branch: when g is null here, geometry differs from it
		// and so cannot be null. The field itself is not written in this method; that is left to
		// addAttribute() and removeAttribute().
		if(g == geometry) return;
		if(g) g->addAttribute(this, nullptr, check);
		else geometry->removeAttribute(this);
	}

	/*
	 */
	void MeshAttribute::setSize(uint32_t s, bool discard, bool clear) {
		mesh_block_resize(data, capacity, size, stride, s, discard, clear, "MeshAttribute::setSize");
	}

	size_t MeshAttribute::getMemory() const {
		// Counts the reserved capacity rather than the bytes in use, and leaves out the indices
		// and the geometry, which are just referenced.
		return capacity + name.size() + sizeof(MeshAttribute);
	}

	/*
	 */
	void MeshAttribute::setData(const void *src, uint32_t s, uint32_t src_stride) {
		// Zero stands for the current size and for the own stride, so setData(src) refills the
		// attribute from tightly packed elements. To empty the attribute use setSize() or clear(),
		// not a size of 0.
		if(s == 0) s = size;
		if(src_stride == 0) src_stride = stride;
		const uint8_t *source = (const uint8_t*)src;
		if(s != size) {
			// the old block stays alive until the source, which may lie inside it, is read
			uint8_t *old_data = data;
			size_t old_capacity = capacity;
			if(!allocate((size_t)s * stride)) {
				Log::printf(Log::Error, "MeshAttribute::setData(): can't allocate %zu bytes\n", (size_t)s * stride);
				data = old_data;
				capacity = old_capacity;
				return;
			}
			copy_elements(data, stride, source, src_stride, stride, s);
			Allocator::free(old_data, old_capacity);
			// The size changes last, so after a failed allocation the attribute still has its old
			// block, capacity and element count.
			size = s;
		} else if(source != data) {
			copy_elements(data, stride, source, src_stride, stride, s);
		}
	}

	// Scatters: source element i is written to element map[i], the reverse of the gathering
	// getData(). The map {2, 0, 1} sends source 0 to element 2, 1 to 0 and 2 to 1. The attribute
	// takes the length of the map, so the map should be a permutation: a repeated entry overwrites
	// one element and leaves another unset.
	void MeshAttribute::setData(const void *src, const Array<uint32_t> &map, uint32_t src_stride) {
		if(src_stride == 0) src_stride = stride;
		setSize(map.size(), true, false);
		// The resize did not succeed, so the map's indices cannot be relied on to fit the block.
		if(size != map.size()) return;
		const uint8_t *source = (const uint8_t*)src;
		for(uint32_t i = 0; i < map.size(); i++) {
			uint32_t j = map[i];
			PELK_ASSERT(j < size, "MeshAttribute::setData(): invalid index");
			if(j < size) memcpy(data + (size_t)stride * j, source + (size_t)src_stride * i, stride);
		}
	}

	void MeshAttribute::getData(void *dest, uint32_t s, uint32_t dest_stride) const {
		if(s == 0) s = size;
		if(dest_stride == 0) dest_stride = stride;
		PELK_ASSERT(s <= size, "MeshAttribute::getData(): invalid size");
		// A request for too many elements is cut to those that exist; the rest of dest is left as
		// it was.
		if(s > size) s = size;
		copy_elements((uint8_t*)dest, dest_stride, data, stride, stride, s);
	}

	void MeshAttribute::getData(void *dest, const MeshIndices *map, uint32_t dest_stride) const {
		if(dest_stride == 0) dest_stride = stride;
		uint8_t *d = (uint8_t*)dest;
		const uint32_t num_indices = map->getSize();
		// One look at the largest index replaces a test per element, which gather_elements() does
		// not make. The count is tested first, as an empty list has no largest index to ask for.
		if(num_indices && map->getMaxIndex() < size) {
			const void *values = map->getData();
			switch(map->getFormat()) {
				case FormatRu8: gather_elements(d, dest_stride, data, stride, (const uint8_t*)values, num_indices); return;
				case FormatRu16: gather_elements(d, dest_stride, data, stride, (const uint16_t*)values, num_indices); return;
				case FormatRu32: gather_elements(d, dest_stride, data, stride, (const uint32_t*)values, num_indices); return;
				default: break;
			}
		}
		// Reached for an empty list, an index out of range or another index format. Each index is
		// tested on its own here, and a bad one leaves its slot in dest untouched while later ones
		// keep their positions.
		for(uint32_t k = 0; k < num_indices; k++) {
			uint32_t j = map->get(k);
			PELK_ASSERT(j < size, "MeshAttribute::getData(): invalid index");
			if(j < size) memcpy(d + (size_t)dest_stride * k, data + (size_t)stride * j, stride);
		}
	}

	void MeshAttribute::getData(void *dest, const Array<uint32_t> &map, uint32_t dest_stride) const {
		if(dest_stride == 0) dest_stride = stride;
		uint8_t *d = (uint8_t*)dest;
		uint32_t max = 0;
		for(uint32_t j : map) max = (j > max) ? j : max;
		// An empty map leaves max at 0, which would pass for a valid index, hence the separate
		// size test.
		if(map.size() && max < size) {
			gather_elements(d, dest_stride, data, stride, map.get(), map.size());
			return;
		}
		for(uint32_t k = 0; k < map.size(); k++) {
			uint32_t j = map[k];
			PELK_ASSERT(j < size, "MeshAttribute::getData(): invalid index");
			if(j < size) memcpy(d + (size_t)dest_stride * k, data + (size_t)stride * j, stride);
		}
	}

	void MeshAttribute::setValue(uint32_t i, const void *src, size_t bytes) {
		PELK_ASSERT(i < size, "MeshAttribute::setValue(): invalid index");
		PELK_ASSERT(bytes <= stride, "MeshAttribute::setValue(): invalid size");
		// Fewer bytes than the stride are allowed and address the start of the element: 12 bytes
		// into an RGBAf32 element set x, y and z and keep w. More would run into the next element
		// and are refused.
		if(i >= size || bytes > stride) return;
		memcpy(data + (size_t)stride * i, src, bytes);
	}

	void MeshAttribute::getValue(uint32_t i, void *dest, size_t bytes) const {
		PELK_ASSERT(i < size, "MeshAttribute::getValue(): invalid index");
		PELK_ASSERT(bytes <= stride, "MeshAttribute::getValue(): invalid size");
		if(i >= size || bytes > stride) return;
		memcpy(dest, data + (size_t)stride * i, bytes);
	}

	/*
	 */
	void MeshAttribute::flipWinding(MeshIndices::Type t) {
		// Works on elements stored in corner order, one per corner. Swapping the corners a and b
		// reverses the direction and keeps the first corner: a triangle 0 1 2 becomes 0 2 1, a
		// quadrilateral 0 1 2 3 becomes 0 3 2 1. Other primitive types are left alone, and so is
		// an incomplete primitive at the end.
		uint32_t a = 0, b = 0, n = 0;
		if(t == MeshIndices::TypeTriangle) { a = 1; b = 2; n = 3; }
		else if(t == MeshIndices::TypeQuadrilateral) { a = 1; b = 3; n = 4; }
		else return;
		uint8_t temp[64];
		for(uint32_t i = 0; i + n <= size; i += n) {
			uint8_t *e0 = data + (size_t)stride * (i + a);
			uint8_t *e1 = data + (size_t)stride * (i + b);
			// Swaps in pieces through the fixed buffer, so the stride has no upper limit. An
			// element of 100 bytes takes two passes, of 64 and 36 bytes.
			for(uint32_t offset = 0; offset < stride; offset += sizeof(temp)) {
				uint32_t bytes = (stride - offset < sizeof(temp)) ? stride - offset : (uint32_t)sizeof(temp);
				memcpy(temp, e0 + offset, bytes);
				memcpy(e0 + offset, e1 + offset, bytes);
				memcpy(e1 + offset, temp, bytes);
			}
		}
	}

	void MeshAttribute::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		// Attributes that are not spatial, and those of one or two components, are skipped without
		// a message, so a caller can run this over a whole list of attributes.
		if(!isSpatial() || getComponents() <= 2) return;
		uint32_t components = getComponents();
		// axes of a packed element are those of its halves
		uint32_t limit = (format == FormatRGBf21 || format == FormatRGBAu32) ? ((format == FormatRGBf21 || type != TypeBasis) ? 3 : 4) : components;
		PELK_ASSERT(axis_0 < limit && axis_1 < limit && (sign < limit || sign == Maxu32), "MeshAttribute::flipAxes(): invalid axis");
		// Maxu32 as sign means no negation and has to pass the range test. The other values index
		// components directly in the helpers, which make no check of their own.
		if(axis_0 >= limit || axis_1 >= limit || (sign >= limit && sign != Maxu32)) return;
		// Plain floats have their sign in the top bit and can be flipped in place. Mixed formats
		// are kept out, since their components do not share one layout.
		if(isf32Format(format) && !isMixedFormat(format)) {
			flip_components<uint32_t>(data, size, stride, components, axis_0, axis_1, sign, 0x80000000u);
		} else if(isf16Format(format) && !isMixedFormat(format)) {
			flip_components<uint16_t>(data, size, stride, components, axis_0, axis_1, sign, (uint16_t)0x8000u);
		} else if(format == FormatRGBf21) {
			for(uint32_t i = 0; i < size; i++) {
				uint8_t *element = data + (size_t)stride * i;
				store(element, flip_rgbf21(load<uint64_t>(element), axis_0, axis_1, sign));
			}
		} else if(format == FormatRGBAu32 && type == TypeBasis) {
			// two groups of four half floats
			flip_components<uint16_t>(data, size, stride, 4, axis_0, axis_1, sign, (uint16_t)0x8000u);
		} else if(format == FormatRGBAu32 && type == TypePosition) {
			// two RGBf21 values
			for(uint32_t i = 0; i < size; i++) {
				// The two values are independent positions and get the same flip. Each is decoded
				// and encoded again, unlike the bit flips above.
				uint8_t *element = data + (size_t)stride * i;
				store(element + 0, flip_rgbf21(load<uint64_t>(element + 0), axis_0, axis_1, sign));
				store(element + 8, flip_rgbf21(load<uint64_t>(element + 8), axis_0, axis_1, sign));
			}
		} else {
			Log::printf(Log::Error, "MeshAttribute::flipAxes(): can't flip %s axes\n", Pelk::getFormatName(format));
		}
	}

	/*
	 */
	int32_t MeshAttribute::compare(const MeshAttribute *attribute, const Matrix4x3f &transform, float32_t threshold, bool spatial) const {
		// The cheap properties are compared first, in a fixed order. Beyond this point both blocks
		// have the same size and format, which the loops below rely on when they use one stride
		// for both.
		if(size != attribute->size) return (size < attribute->size) ? -1 : 1;
		if(type != attribute->type) return (type < attribute->type) ? -1 : 1;
		if(format != attribute->format) return (format < attribute->format) ? -1 : 1;
		if(indices && !attribute->indices) return 1;
		if(!indices && attribute->indices) return -1;
		if(indices && attribute->indices) {
			int32_t ret = indices->compare(attribute->indices);
			if(ret != 0) return ret;
		}
		// Without spatial, such an attribute counts as equal once size, type, format and indices
		// match; its values are not looked at.
		if(!spatial && isSpatial()) return 0;
		if(!is_attribute_format(format)) {
			PELK_ASSERT(size == 0, "MeshAttribute::compare(): unknown attribute format");
			return 0;
		}
		if(isf32Format(format) && !isMixedFormat(format)) {
			uint32_t components = getComponents();
			// The transform applies to the other attribute, so the question is whether this one
			// equals the other after moving. These are the formats transform_value() handles.
			bool moved = (!transform.isIdentity() && (format == FormatRGf32 || format == FormatRGBf32 || format == FormatRGBAf32));
			for(uint32_t i = 0; i < size; i++) {
				float32_t c[4], o[4];
				const uint8_t *e0 = data + (size_t)stride * i;
				const uint8_t *e1 = attribute->data + (size_t)stride * i;
				// Values go through buffers of four floats, so a format with more components is
				// read in several steps and the last may be shorter.
				for(uint32_t j = 0; j < components; j += 4) {
					uint32_t num = (components - j < 4) ? components - j : 4;
					memcpy(c, e0 + j * 4, num * 4);
					memcpy(o, e1 + j * 4, num * 4);
					if(moved) transform_value(format, transform, o);
					for(uint32_t k = 0; k < num; k++) {
						// The first component outside the tolerance decides. With a threshold of
						// 0.1, 1.05 against 1.0 goes on to the next component, while 1.2 against
						// 1.0 returns 1.
						if(c[k] < o[k] - threshold) return -1;
						if(c[k] > o[k] + threshold) return 1;
					}
				}
			}
			return 0;
		}
		// raw data as signed words, then the bytes of a remainder
		size_t bytes = getBytes();
		size_t words = bytes / 4;
		// Exact comparison, with neither transform nor threshold. As the words are signed,
		// 0xffffffff counts as -1 and sorts before 0.
		for(size_t i = 0; i < words; i++) {
			int32_t w0 = load<int32_t>(data + i * 4);
			int32_t w1 = load<int32_t>(attribute->data + i * 4);
			if(w0 != w1) return (w0 < w1) ? -1 : 1;
		}
		// Three elements of 6 bytes make 18 bytes: four words cover the first 16 and this loop the
		// last two.
		for(size_t i = words * 4; i < bytes; i++) {
			if(data[i] != attribute->data[i]) return (data[i] < attribute->data[i]) ? -1 : 1;
		}
		return 0;
	}

	void MeshAttribute::addAttribute(const MeshAttribute *attribute) {
		PELK_ASSERT(attribute->format == format, "MeshAttribute::addAttribute(): invalid format");
		if(attribute->format != format) {
			Log::printf(Log::Error, "MeshAttribute::addAttribute(): can't add %s to %s\n", Pelk::getFormatName(attribute->format), Pelk::getFormatName(format));
			return;
		}
		uint32_t num = attribute->size;
		if(num == 0) return;
		// The sum is formed in 64 bits so that it cannot wrap before it is compared with the 32
		// bit limit.
		uint64_t new_size = (uint64_t)size + num;
		if(new_size > Maxu32) {
			Log::printf(Log::Error, "MeshAttribute::addAttribute(): too many elements %llu\n", (unsigned long long)new_size);
			return;
		}
		// the source may be this attribute: it is read before the old block goes
		const uint8_t *src = attribute->data;
		uint8_t *old_data = data;
		size_t old_capacity = capacity;
		size_t needed = (size_t)new_size * stride;
		bool replaced = false;
		if(capacity < needed) {
			// Half as much again is reserved, so that repeated appending does not allocate each
			// time. With 100 elements of 12 bytes and 50 more, 1800 bytes are needed and 2700
			// allocated.
			size_t bytes = (needed * 3) / 2;
			if(!allocate(bytes)) {
				Log::printf(Log::Error, "MeshAttribute::addAttribute(): can't allocate %zu bytes\n", bytes);
				data = old_data;
				capacity = old_capacity;
				return;
			}
			if(size) memcpy(data, old_data, getBytes());
			replaced = true;
		}
		// size still has its old value here, so getBytes() is the end of the existing data. When
		// an attribute is added to itself, source and target lie next to each other without
		// overlapping.
		memcpy(data + getBytes(), src, (size_t)num * stride);
		if(replaced) Allocator::free(old_data, old_capacity);
		size = (uint32_t)new_size;
	}

	// Moves the elements in place as points, translation included. Other formats return false with
	// the data unchanged.
	bool MeshAttribute::setTransform(const Matrix4x3f &m) {
		if(format == FormatRGf32) {
			for(uint32_t i = 0; i < size; i++) {
				uint8_t *e = data + (size_t)stride * i;
				Vector2f v = load<Vector2f>(e);
				store(e, Vector2f(m.m00 * v.x + m.m01 * v.y + m.m03, m.m10 * v.x + m.m11 * v.y + m.m13));
			}
		} else if(format == FormatRGBf32) {
			for(uint32_t i = 0; i < size; i++) {
				uint8_t *e = data + (size_t)stride * i;
				store(e, m * load<Vector3f>(e));
			}
		} else if(format == FormatRGBAf32) {
			for(uint32_t i = 0; i < size; i++) {
				uint8_t *e = data + (size_t)stride * i;
				store(e, m * load<Vector4f>(e));
			}
		} else {
			Log::printf(Log::Error, "MeshAttribute::setTransform(): can't transform %s\n", Pelk::getFormatName(format));
			return false;
		}
		return true;
	}

	bool MeshAttribute::setDirectionTransform(const Matrix4x3f &m) {
		Matrix4x3f linear = m;
		// Directions have no position, so the translation is removed and just the 3x3 part acts.
		linear.m03 = linear.m13 = linear.m23 = 0.0f;
		if(type == TypeBasis) return setTransform(linear);
		if(format != FormatRGBf32 && format != FormatRGBAf32) {
			Log::printf(Log::Error, "MeshAttribute::setDirectionTransform(): can't transform %s\n", Pelk::getFormatName(format));
			return false;
		}
		// normals stay perpendicular to the surface under non-uniform scales
		if(type == TypeNormal) linear = transpose(inverse(linear));
		// With a scale of (2, 1, 1) the normal (1, 1, 0) is multiplied by (0.5, 1, 1) and becomes
		// (0.5, 1, 0) before normalization. The surface direction (1, -1, 0) becomes (2, -1, 0),
		// and the dot product 1 - 1 is still 0. A fourth component is not touched.
		for(uint32_t i = 0; i < size; i++) {
			float32_t *e = (float32_t*)(data + (size_t)stride * i);
			Vector3f v = linear * Vector3f(e[0], e[1], e[2]);
			float32_t l = length(v);
			// a singular part leaves the direction as it was
			if(!(l > 0.0f) || !std::isfinite(l)) continue;
			v /= l;
			e[0] = v.x;
			e[1] = v.y;
			e[2] = v.z;
		}
		return true;
	}

	bool MeshAttribute::morphAttribute(const MeshAttribute *attribute, float32_t k) {
		Format other = attribute->format;
		// Attributes of different length are morphed over their common part, and elements beyond
		// it keep their values.
		uint32_t num = (size < attribute->size) ? size : attribute->size;
		uint32_t components = 0;
		if(format == FormatRGBAf16 && other == FormatRGBAf16) {
			for(uint32_t i = 0; i < num; i++) {
				uint16_t *d = (uint16_t*)(data + (size_t)stride * i);
				const uint16_t *s = (const uint16_t*)(attribute->data + (size_t)attribute->stride * i);
				for(uint32_t j = 0; j < 4; j++) {
					float16_t h;
					// Half floats are widened, summed in full precision and rounded once when
					// stored. The source acts as an offset: a value of 1 with an offset of 2 and k
					// = 0.5 becomes 2.
					h.set(float16_t(d[j]).get() + float16_t(s[j]).get() * k);
					d[j] = h.bits;
				}
			}
			return true;
		}
		// Three components are used as soon as one side has just three. A fourth float in the
		// target then stays as it is, and one in the source is ignored.
		if(format == FormatRGBf32 && (other == FormatRGBf32 || other == FormatRGBAf32)) components = 3;
		else if(format == FormatRGBAf32 && other == FormatRGBf32) components = 3;
		else if(format == FormatRGBAf32 && other == FormatRGBAf32) components = 4;
		if(components == 0) {
			Log::printf(Log::Error, "MeshAttribute::morphAttribute(): can't morph %s and %s\n", Pelk::getFormatName(format), Pelk::getFormatName(other));
			return false;
		}
		for(uint32_t i = 0; i < num; i++) {
			float32_t *d = (float32_t*)(data + (size_t)stride * i);
			const float32_t *s = (const float32_t*)(attribute->data + (size_t)attribute->stride * i);
			for(uint32_t j = 0; j < components; j++) d[j] += s[j] * k;
		}
		return true;
	}

	/*
	 */
	bool MeshAttribute::packAttributes(const MeshAttribute *attribute_0, const MeshAttribute *attribute_1, Format f) {
		// Writes into the elements this attribute already has, so format and size have to be set
		// beforehand. Inputs in another format than f are converted into temporaries, and the
		// caller's attributes are not changed.
		const MeshAttribute *inputs[2] = { attribute_0, attribute_1 };
		MeshAttribute *temps[2] = { nullptr, nullptr };
		bool ret = true;
		for(uint32_t i = 0; i < 2 && ret; i++) {
			if(inputs[i]->format == f) continue;
			temps[i] = new MeshAttribute(inputs[i]->type, f, inputs[i]->size, inputs[i]->index);
			if(temps[i]->size != inputs[i]->size || !convert_attribute(*inputs[i], *temps[i])) {
				Log::printf(Log::Error, "MeshAttribute::packAttributes(): can't convert %s to %s\n", Pelk::getFormatName(inputs[i]->format), Pelk::getFormatName(f));
				ret = false;
			}
			inputs[i] = temps[i];
		}
		if(ret) {
			uint32_t s0 = inputs[0]->stride, s1 = inputs[1]->stride;
			// The two inputs have to fill an element exactly, 8 + 8 into 16 bytes or 4 + 4 into 8.
			// Two RGf32 inputs, for example, form one RGBAf32 element with the first input in the
			// lower half.
			if(s0 == s1 && ((stride == 16 && s0 == 8) || (stride == 8 && s0 == 4))) {
				uint32_t num = size;
				if(inputs[0]->size < num) num = inputs[0]->size;
				if(inputs[1]->size < num) num = inputs[1]->size;
				for(uint32_t i = 0; i < num; i++) {
					uint8_t *d = data + (size_t)stride * i;
					memcpy(d, inputs[0]->data + (size_t)s0 * i, s0);
					memcpy(d + s0, inputs[1]->data + (size_t)s1 * i, s1);
				}
			} else {
				Log::printf(Log::Error, "MeshAttribute::packAttributes(): can't pack %s and %s\n", Pelk::getFormatName(inputs[0]->format), Pelk::getFormatName(inputs[1]->format));
				ret = false;
			}
		}
		// Reached on success and failure alike; an input that needed no conversion left its
		// pointer null, for which delete does nothing.
		delete temps[0];
		delete temps[1];
		return ret;
	}

	// The reverse of packAttributes(), but without conversion: both targets must already have a
	// format of half this stride. They must be sized as well, since the shortest of the three
	// attributes limits the copy.
	bool MeshAttribute::unpackAttributes(MeshAttribute *attribute_0, MeshAttribute *attribute_1) const {
		uint32_t s0 = attribute_0->stride, s1 = attribute_1->stride;
		if(s0 != s1 || !((stride == 16 && s0 == 8) || (stride == 8 && s0 == 4))) {
			Log::printf(Log::Error, "MeshAttribute::unpackAttributes(): can't unpack %s and %s\n", Pelk::getFormatName(attribute_0->format), Pelk::getFormatName(attribute_1->format));
			return false;
		}
		uint32_t num = size;
		if(attribute_0->size < num) num = attribute_0->size;
		if(attribute_1->size < num) num = attribute_1->size;
		for(uint32_t i = 0; i < num; i++) {
			const uint8_t *s = data + (size_t)stride * i;
			memcpy(attribute_0->data + (size_t)s0 * i, s, s0);
			memcpy(attribute_1->data + (size_t)s1 * i, s + s0, s1);
		}
		return true;
	}

	/*
	 */
	MeshAttribute *MeshAttribute::toDirect(const MeshIndices *map) const {
		// every entry must name an element
		if(map->getSize() && map->getMaxIndex() >= size) {
			Log::printf(Log::Error, "MeshAttribute::toDirect(): invalid index %u for %u elements\n", map->getMaxIndex(), size);
			return nullptr;
		}
		// One element per index, so an attribute shared by several corners is written out for
		// each. The caller owns the result; an empty map gives an empty attribute, not null.
		MeshAttribute *ret = new MeshAttribute(type, format, map->getSize(), name.get(), index);
		if(ret->size != map->getSize()) {
			delete ret;
			return nullptr;
		}
		getData(ret->data, map, stride);
		return ret;
	}

	MeshAttribute *MeshAttribute::toType(Type t) const {
		PELK_ASSERT(t != type, "MeshAttribute::toType(): conversion is not required");
		// Just an attribute of unknown type can be given a type. The data is copied as it is,
		// since the format does not change, and the caller owns the copy.
		if(type != TypeUnknown || t == TypeUnknown || t >= NumTypes) {
			Log::printf(Log::Error, "MeshAttribute::toType(): can't convert %s to %s\n", getTypeName(type), getTypeName((t < NumTypes) ? t : TypeUnknown));
			return nullptr;
		}
		MeshAttribute *ret = new MeshAttribute(this, Maxu32);
		ret->type = t;
		return ret;
	}

	/*
	 */
	Matrix4x3f MeshAttribute::getCovarianceMatrix() const {
		// Two passes in double precision: first the mean, then the products of the offsets from
		// it. Subtracting the mean before multiplying keeps precision for clouds far from the
		// origin.
		MeshAttribute *temp = nullptr;
		const MeshAttribute *positions = get_positions(this, temp);
		if(!positions) {
			Log::printf(Log::Error, "MeshAttribute::getCovarianceMatrix(): unsupported attribute format %s\n", Pelk::getFormatName(format));
			return Matrix4x3f::identity;
		}
		// no points: no spread to measure
		if(positions->size == 0) {
			delete temp;
			return Matrix4x3f::identity;
		}
		float64_t mean[3] = { 0.0, 0.0, 0.0 };
		for(uint32_t i = 0; i < positions->size; i++) {
			Vector3f p = load<Vector3f>(positions->data + (size_t)positions->stride * i);
			mean[0] += p.x;
			mean[1] += p.y;
			mean[2] += p.z;
		}
		// The sums are divided by the number of points, not by one less. For x values 0 and 2 the
		// mean is 1 and the variance (1 + 1) / 2 = 1. The return above keeps the divisor from
		// being zero.
		float64_t ifactor = 1.0 / positions->size;
		for(uint32_t j = 0; j < 3; j++) mean[j] *= ifactor;
		float64_t c[3][3] = {};
		for(uint32_t i = 0; i < positions->size; i++) {
			Vector3f p = load<Vector3f>(positions->data + (size_t)positions->stride * i);
			float64_t d[3] = { p.x - mean[0], p.y - mean[1], p.z - mean[2] };
			for(uint32_t a = 0; a < 3; a++) {
				// The matrix is symmetric, so just the upper triangle is summed and mirrored when
				// the result is built. The mean goes into the fourth column, where
				// getMinTransform() picks up the translation.
				for(uint32_t b = a; b < 3; b++) c[a][b] += d[a] * d[b];
			}
		}
		for(uint32_t a = 0; a < 3; a++) {
			for(uint32_t b = a; b < 3; b++) c[a][b] *= ifactor;
		}
		delete temp;
		return Matrix4x3f((float32_t)c[0][0], (float32_t)c[0][1], (float32_t)c[0][2], (float32_t)mean[0],
			(float32_t)c[0][1], (float32_t)c[1][1], (float32_t)c[1][2], (float32_t)mean[1],
			(float32_t)c[0][2], (float32_t)c[1][2], (float32_t)c[2][2], (float32_t)mean[2]);
	}

	Matrix4x3f MeshAttribute::getMinTransform() const {
		MeshAttribute *temp = nullptr;
		const MeshAttribute *positions = get_positions(this, temp);
		if(!positions) {
			Log::printf(Log::Error, "MeshAttribute::getMinTransform(): unsupported attribute format %s\n", Pelk::getFormatName(format));
			return Matrix4x3f::identity;
		}
		// Read before temp is deleted, as positions may be that very object. Covariance is asked
		// of the converted positions, which are RGBf32 already, so they are not converted a second
		// time.
		bool empty = (positions->size == 0);
		Matrix4x3f covariance = positions->getCovarianceMatrix();
		delete temp;
		if(empty) return Matrix4x3f::identity;
		Matrix4x3f rotation;
		Matrix4x3f diagonal = jacobi(covariance, rotation, 1e-6f);
		// The factor on the right acts first: a point is turned by the inverse rotation into the
		// principal axes and then shifted by the negated translation.
		return Matrix4x3f::translate(-diagonal.getTranslate()) * inverse(rotation);
	}

	BoundBoxf MeshAttribute::getBoundBox() const {
		BoundBoxf ret;
		uint32_t components = 0;
		if(format == FormatRGBAf32 || format == FormatRGBf32) components = 3;
		else if(format == FormatRGf32) components = 2;
		if(components == 0) {
			Log::printf(Log::Error, "MeshAttribute::getBoundBox(): unsupported attribute format %s\n", Pelk::getFormatName(format));
			return ret;
		}
		if(components == 2) {
			// Flat points have no z of their own, so the range is set to 0 in advance and the zero
			// filled lanes below keep it there.
			ret.min.z = 0.0f;
			ret.max.z = 0.0f;
		}
		// componentwise minimum and maximum, as scalars would take them, in the
		// first three lanes of a vector (GCC and Clang vector types)
		using Float4 = float32_t __attribute__((vector_size(16)));
		Float4 lo = { ret.min.x, ret.min.y, ret.min.z, 0.0f }, hi = { ret.max.x, ret.max.y, ret.max.z, 0.0f };
		auto expand = [&](const Float4 &p) __attribute__((always_inline)) {
			// Compares and selects lane by lane, so one step updates x, y and z together.
			lo = (lo < p) ? lo : p;
			hi = (hi > p) ? hi : p;
		};
		// three values: a whole vector a point where the next element follows within the data
		// (the fourth lane is not read); the other points their values alone
		uint32_t wide = (components == 3 && size) ? ((stride >= 16) ? size : size - 1) : 0;
		// For 4 points of 12 bytes, wide is 3: the third read ends at byte 40 of 48. A 16 byte
		// read of the last point would start at 36 and end at 52, beyond the data.
		for(uint32_t i = 0; i < wide; i++) {
			Float4 p;
			memcpy(&p, data + (size_t)stride * i, sizeof(Float4));
			expand(p);
		}
		// Takes the last tightly packed point, or the whole list when there are two components.
		// The lanes not copied are zero.
		for(uint32_t i = wide; i < size; i++) {
			Float4 p = { 0.0f, 0.0f, 0.0f, 0.0f };
			memcpy(&p, data + (size_t)stride * i, components * sizeof(float32_t));
			expand(p);
		}
		ret.min = Vector3f(lo[0], lo[1], lo[2]);
		ret.max = Vector3f(hi[0], hi[1], hi[2]);
		return ret;
	}

	BoundSpheref MeshAttribute::getBoundSphere() const {
		BoundSpheref ret;
		if(format == FormatRGBf32) {
			// The points are handed over as one array of Vector3f, which fits because an RGBf32
			// element is three floats without padding. An empty attribute returns the default
			// sphere.
			if(size) ret.set((const Vector3f*)data, size);
			return ret;
		}
		BoundBoxf box = getBoundBox();
		// the empty box gives the empty sphere
		if(!box.isValid()) return ret;
		Vector3f center = (box.min + box.max) * 0.5f;
		// The sphere goes around the box, with half its diagonal as radius, so it can be larger
		// than the points need. A box from (0, 0, 0) to (2, 4, 4) gives center (1, 2, 2) and
		// radius 3.
		ret.set(center, length(box.max - center));
		return ret;
	}

} // namespace Pelk
