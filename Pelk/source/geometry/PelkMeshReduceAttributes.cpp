// Vertex attributes through the collapses: the elements of the survivor's
// corners are interpolated at the new position in the plane of each triangle
// around the edge, and the removed corner's elements point at them; at the
// end every working copy is compacted into the destination.
#include <cstring>
#include <type_traits>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkTriangle.h>
#include <math/PelkColor.h>
#include <math/PelkFloat.h>

#include "PelkMeshDirections.h"
#include "PelkMeshReduce.h"

namespace Pelk {

	namespace {

		// The weights belong to b and c, and a takes the rest: t = (1, 0) gives b, (0, 0) gives a,
		// and weights outside 0..1 extrapolate.
		inline float32_t lerp(float32_t a, float32_t b, float32_t c, const Vector2f &t) {
			return a + (b - a) * t.x + (c - a) * t.y;
		}

		/// n floats of each element interpolated in place into element ib
		inline void lerp_floats(float32_t *b, const float32_t *a, const float32_t *c, uint32_t n, const Vector2f &t) {
			// Each b[i] is read in full before it is overwritten, so the survivor's element can be
			// both input and output.
			for(uint32_t i = 0; i < n; i++) b[i] = lerp(a[i], b[i], c[i], t);
		}

		inline void lerp_halves(uint16_t *b, const uint16_t *a, const uint16_t *c, uint32_t n, const Vector2f &t) {
			for(uint32_t i = 0; i < n; i++) {
				float32_t v = lerp(float16_t(a[i]).get(), float16_t(b[i]).get(), float16_t(c[i]).get(), t);
				b[i] = float16_t(v).bits;
			}
		}

		/// The float count of a direction element the reducer restores, 0 for others.
		uint32_t reduce_direction_size(MeshAttribute::Type type, Format format) {
			// The result is the number of floats to unpack, not the format's component count: a
			// basis is four 32-bit words holding eight halves, so it gives 8. Zero makes the
			// caller skip the save and restore.
			if(!MeshDirections::isDirection(type)) return 0;
			if(type == MeshAttribute::TypeBasis) return (format == FormatRGBAu32) ? 8 : 0;
			if(format == FormatRGBf32) return 3;
			if(format == FormatRGBAf32 || format == FormatRGBAf16) return 4;
			return 0;
		}

		/// An element of floats or halves (halves for RGBAf16 and the packed basis).
		void reduce_read_direction(const uint8_t *element, Format format, uint32_t size, float32_t *values) {
			// Everything but the two float formats is decoded as halves, so a caller must pass
			// only formats that reduce_direction_size() accepts.
			if(format == FormatRGBf32 || format == FormatRGBAf32) {
				memcpy(values, element, sizeof(float32_t) * size);
				return;
			}
			for(uint32_t i = 0; i < size; i++) {
				uint16_t bits;
				memcpy(&bits, element + i * 2, 2);
				values[i] = float16_t(bits).get();
			}
		}

		void reduce_write_direction(uint8_t *element, Format format, uint32_t size, const float32_t *values) {
			if(format == FormatRGBf32 || format == FormatRGBAf32) {
				memcpy(element, values, sizeof(float32_t) * size);
				return;
			}
			for(uint32_t i = 0; i < size; i++) {
				uint16_t bits = float16_t(values[i]).bits;
				memcpy(element + i * 2, &bits, 2);
			}
		}

		inline float32_t quantise(float32_t value) {
			// Snaps to steps of 1/8191, so rounding noise in a weight vanishes: 0.00001 * 8191 is
			// about 0.08, which becomes exactly 0.
			return (float32_t)toIntegerSaturated<int32_t>(value * 8191.0f) * (1.0f / 8191.0f);
		}

	} // namespace

	/*
	 */
	void MeshCollapse::interpolate_edge(const Edge &edge, const Vector3f &position) {
		// Point 0 is the end being removed and point 1 the survivor. Both must still hold their
		// old positions here: if the survivor had already moved to the new position, the weights
		// would come out as (1, 0) and nothing would be blended.
		Position *p0 = end_point(edge, 0);
		Position *p1 = end_point(edge, 1);

		for(Attribute &a : attributes) a.interpolates.clear();

		// the element rows of the removed end's live triangles, where its elements are replaced
		const uint32_t num_attributes = attributes.size();
		ArrayStack<uint32_t*, 64> rows;
		// The rows point straight into triangle_attributes, so that array must not be resized
		// until the loops below are done.
		for(const Triangle *r : triangles_of(*p0)) {
			if(r->flags & (FlagRemoved | FlagCollapsed)) continue;
			rows.append(&triangle_attributes[(size_t)number(r) * num_attributes * 3]);
		}

		for(const Triangle *t : triangles_of(edge)) {
			uint32_t a = t->find_position(number(p0));
			uint32_t b = t->find_position(number(p1));
			if(a == Maxu32 || b == Maxu32) continue;
			// Corner numbers add up to 3, so a = 0 and b = 2 leave c = 1.
			uint32_t c = 3 - a - b;

			// In this corner order x weighs the survivor and y the opposite corner, matching the
			// argument order of lerp().
			Vector2f spatial_texcoord = Pelk::Triangle::barycentric(p0->position, p1->position, corner(*t, c)->position, position);
			spatial_texcoord.x = quantise(spatial_texcoord.x);
			spatial_texcoord.y = quantise(spatial_texcoord.y);

			for(uint32_t i = 0; i < attributes.size(); i++) {
				Attribute &attribute = attributes[i];
				MeshAttribute *x = attribute.attribute;
				uint32_t ia = element(*t, a, i);
				uint32_t ib = element(*t, b, i);
				uint32_t ic = element(*t, c, i);

				MeshAttribute::Type type = x->getType();
				// An element shared by several triangles of the edge is blended only once, in the
				// plane of the first; a second pass would start from the already changed value.
				// Weights and joints are not blended at all, but their corners are still
				// redirected below.
				if(type != MeshAttribute::TypeWeights && type != MeshAttribute::TypeJoints && attribute.interpolates.findIndex(ib) == Maxu32) {
					Vector2f texcoord = spatial_texcoord;
					// A new position outside the triangle gives weights outside 0..1; each is
					// limited for normalized data, though their sum may still exceed 1.
					if(x->isNormalized()) texcoord = saturate(texcoord);

					Format format = x->getFormat();
					uint32_t components = getFormatComponents(format);
					uint8_t *eb = static_cast<uint8_t*>(x->getPtr(ib));
					const uint8_t *ea = static_cast<const uint8_t*>(x->getPtr(ia));
					const uint8_t *ec = static_cast<const uint8_t*>(x->getPtr(ic));
					// the survivor's own direction and handedness
					uint32_t direction_size = reduce_direction_size(type, format);
					float32_t before[8];
					// Has to be read before the blend, which overwrites eb in place.
					if(direction_size) reduce_read_direction(eb, format, direction_size, before);
					if(format == FormatRGBAf16) {
						lerp_halves(reinterpret_cast<uint16_t*>(eb), reinterpret_cast<const uint16_t*>(ea), reinterpret_cast<const uint16_t*>(ec), 4, texcoord);
					} else if(format == FormatRf32 || format == FormatRGf32 || format == FormatRGBf32 || format == FormatRGBAf32) {
						lerp_floats(reinterpret_cast<float32_t*>(eb), reinterpret_cast<const float32_t*>(ea), reinterpret_cast<const float32_t*>(ec), components, texcoord);
					} else if(format == FormatRGBAu32 && type == MeshAttribute::TypeBasis) {
						// The count is 8 rather than components, because each 32-bit word of the
						// basis packs two halves.
						lerp_halves(reinterpret_cast<uint16_t*>(eb), reinterpret_cast<const uint16_t*>(ea), reinterpret_cast<const uint16_t*>(ec), 8, texcoord);
					} else if(isu8Format(format) && components == 4) {
						float32_t value[4];
						// Blended in byte units, then scaled to the 0..1 range that Color packs
						// back into bytes.
						for(uint32_t j = 0; j < 4; j++) value[j] = lerp((float32_t)ea[j], (float32_t)eb[j], (float32_t)ec[j], texcoord) / 255.0f;
						uint32_t rgba = Color(value[0], value[1], value[2], value[3]).getRGBAu8();
						memcpy(eb, &rgba, 4);
					} else if(isu8Format(format) && components == 3) {
						for(uint32_t j = 0; j < 3; j++) {
							float32_t value = lerp((float32_t)ea[j], (float32_t)eb[j], (float32_t)ec[j], texcoord);
							// Even saturated weights can overshoot: a = 0 and b = c = 255 at (1,
							// 1) give 510, which would wrap in the byte without the clamp.
							eb[j] = (uint8_t)toIntegerSaturated<uint32_t>(clamp(value, 0.0f, 255.0f));
						}
					} else {
						Log::printf(Log::Error, "MeshCollapse::interpolate_edge(): unknown attribute format %s\n", getFormatName(format));
					}
					if(direction_size) {
						float32_t after[8];
						reduce_read_direction(eb, format, direction_size, after);
						// Works on unpacked floats, so one call serves both float and half
						// storage; the result is packed again afterwards.
						MeshDirections::restore(type, after, direction_size, before);
						reduce_write_direction(eb, format, direction_size, after);
					}
					// Recorded after an unknown format too, where the survivor's element simply
					// stays as it was.
					attribute.interpolates.append(ib);
				}

				// the corners that used the removed element use the survivor's: the
				// first corner of each row holding it, without a branch for each corner
				for(uint32_t *row : rows) {
					uint32_t *corners = row + i * 3;
					// All three corners are loaded before any is stored, and at most one changes:
					// with ia = 7 and ib = 9 the row (7, 4, 7) becomes (9, 4, 7).
					uint32_t c0 = corners[0], c1 = corners[1], c2 = corners[2];
					bool m0 = (c0 == ia);
					bool m1 = !m0 & (c1 == ia);
					bool m2 = !m0 & !m1 & (c2 == ia);
					corners[0] = m0 ? ib : c0;
					corners[1] = m1 ? ib : c1;
					corners[2] = m2 ? ib : c2;
				}
			}
		}
	}

	/*
	 */
	void MeshCollapse::create_attributes(MeshGeometry *dest_geometry) {
		// triangle_indices sets both which triangles are written and their order; every attribute
		// goes through the same steps independently and gets its own element numbering.
		uint32_t num_triangles = triangle_indices.size();

		for(Attribute &attribute : attributes) {
			const MeshAttribute *x = attribute.attribute;
			uint32_t i = (uint32_t)(&attribute - attributes.get());

			// the corners' elements in output order, gathered once and counted: the
			// numbering below walks them twice more
			ArrayStack<uint32_t, 1024> corners(num_triangles * 3);
			// One slot per source element, used twice: first as a count of remaining uses, then as
			// the element's new number.
			ArrayStack<uint32_t, 1024> counter(x->getSize(), 0u);
			uint32_t num_attributes = attributes.size();
			for(uint32_t k = 0; k < num_triangles; k++) {
				// The look-ahead is bounded because triangle_indices[k + 16] is itself read to
				// form the address.
				if(k + 16 < num_triangles) __builtin_prefetch(&triangle_attributes[((size_t)triangle_indices[k + 16] * num_attributes + i) * 3]);
				const Triangle &t = triangles[triangle_indices[k]];
				for(uint32_t j = 0; j < 3; j++) {
					uint32_t e = element(t, j, i);
					corners[k * 3 + j] = e;
					counter[e]++;
				}
			}

			// elements numbered by their last use
			ArrayStack<uint32_t, 1024> indices;
			for(uint32_t e : corners) {
				uint32_t &count = counter[e];
				// A slot turns into a number only at its element's last use, so it is never
				// decremented afterwards. Triangles (5, 2, 7) and (7, 2, 9) number the elements 5,
				// 7, 2, 9 as 0, 1, 2, 3 and are written as (0, 2, 1) and (1, 2, 3). Unused
				// elements get no number and are dropped.
				if(--count == 0) {
					count = indices.size();
					indices.append(e);
				}
			}

			MeshAttribute *dest_attribute = new MeshAttribute(x->getType(), x->getFormat(), indices.size(), x->getName().get(), 0);
			dest_geometry->addAttribute(dest_attribute, nullptr, true);
			uint32_t stride = x->getStride();
			// Elements are copied as raw bytes, so only the size matters here; any other stride is
			// logged and no element is copied, while the index list is still built.
			if(stride == 3 || stride == 4 || stride == 8 || stride == 12 || stride == 16) {
				for(uint32_t k = 0; k < indices.size(); k++) memcpy(dest_attribute->getPtr(k), x->getPtr(indices[k]), stride);
			} else {
				Log::printf(Log::Error, "MeshCollapse::create_attributes(): unknown attribute format %s\n", x->getFormatName());
			}

			uint32_t num_elements = indices.size();
			// The strict limit keeps 0xffff from ever being an index: 65534 elements end at index
			// 65533 and fit 16 bits, while 65535 elements already take 32.
			Format format = (num_elements < 0xffffu) ? FormatRu16 : FormatRu32;
			MeshIndices *dest_indices = new MeshIndices(MeshIndices::TypeTriangle, format, num_triangles * 3);
			if(attribute.src_indices) dest_indices->setName(attribute.src_indices->getName().get());
			dest_attribute->setIndices(dest_indices);
			dest_geometry->addIndices(dest_indices, true);
			// the numbers fit the format: written as its integers
			auto write_indices = [&](auto *dest) {
				using Value = std::remove_pointer_t<decltype(dest)>;
				// By now each counter slot that a corner refers to holds the new element number,
				// not a count.
				for(uint32_t k = 0; k < num_triangles * 3; k++) dest[k] = (Value)counter[corners[k]];
			};
			if(format == FormatRu16) write_indices(static_cast<uint16_t*>(dest_indices->getData()));
			else write_indices(static_cast<uint32_t*>(dest_indices->getData()));

			// an equal earlier list is shared
			for(MeshIndices *other : dest_geometry->getIndices()) {
				// The new list was added above, so reaching it means no earlier one matched;
				// without this stop it would equal itself and be deleted while in use.
				if(other == dest_indices) break;
				if(other->compare(dest_indices) != 0) continue;
				// The attribute is moved to the shared list before its own is deleted, so it never
				// refers to a freed one.
				dest_attribute->setIndices(other);
				delete dest_indices;
				break;
			}
		}
	}

} // namespace Pelk
