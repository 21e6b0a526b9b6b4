// The other vertex attributes through one subdivision step: skin weights and
// joints are copied from the corners to the new points, every other type is
// interpolated at the new points' parameters in their source primitive, with
// one value per new primitive corner on a shared corner index list.
#include <cstring>

#include <core/PelkLog.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <math/PelkColor.h>
#include <math/PelkFloat.h>

#include "PelkMeshDirections.h"
#include "PelkMeshRefine.h"

namespace Pelk {

	namespace {

		/// how an interpolated format is read and written
		enum Kind : uint32_t {
			// Marks a format that cannot be interpolated; create_attributes skips such an
			// attribute with an Error line and goes on to the next.
			KindNone = 0,
			KindFloat,
			KindHalf,
			KindColor,
		};

		// components counts the floats one element expands to, not bytes. It is at most 8, which
		// is what the arrays c[4][8] and value[8] in create_attributes hold; a wider layout needs
		// them enlarged.
		struct Layout {
			Kind kind;
			uint32_t components;
		};

		Layout get_layout(const MeshAttribute *attribute) {
			Format format = attribute->getFormat();
			switch(format) {
				case FormatRf32: return { KindFloat, 1 };
				case FormatRGf32: return { KindFloat, 2 };
				case FormatRGBf32: return { KindFloat, 3 };
				case FormatRGBAf32: return { KindFloat, 4 };
				case FormatRGBAf16: return { KindHalf, 4 };
				// Four 32-bit integers are blended only when the attribute is a basis: its 16
				// bytes are then taken as eight half floats. Plain integers have no layout here.
				case FormatRGBAu32: return (attribute->isBasis()) ? Layout { KindHalf, 8 } : Layout { KindNone, 0 };
				default: break;
			}
			if(isu8Format(format) && getFormatComponents(format) == 4 && getFormatPixelSize(format) == 4) return { KindColor, 4 };
			return { KindNone, 0 };
		}

		/// element i as floats
		void read_element(const MeshAttribute *attribute, const Layout &layout, uint32_t i, float32_t *values) {
			const uint8_t *src = static_cast<const uint8_t*>(attribute->getPtr(i));
			if(layout.kind == KindFloat) {
				memcpy(values, src, sizeof(float32_t) * layout.components);
			} else if(layout.kind == KindHalf) {
				for(uint32_t k = 0; k < layout.components; k++) {
					uint16_t bits;
					// memcpy reads the two bytes whatever the alignment of src, which a pointer
					// cast would not allow.
					memcpy(&bits, src + k * 2, 2);
					values[k] = float16_t(bits).get();
				}
			} else {
				uint32_t rgba;
				memcpy(&rgba, src, 4);
				Color color(rgba);
				values[0] = color.r;
				values[1] = color.g;
				values[2] = color.b;
				values[3] = color.a;
			}
		}

		void write_element(MeshAttribute *attribute, const Layout &layout, uint32_t i, const float32_t *values) {
			uint8_t *dest = static_cast<uint8_t*>(attribute->getPtr(i));
			if(layout.kind == KindFloat) {
				memcpy(dest, values, sizeof(float32_t) * layout.components);
			} else if(layout.kind == KindHalf) {
				for(uint32_t k = 0; k < layout.components; k++) {
					uint16_t bits = float16_t(values[k]).bits;
					memcpy(dest + k * 2, &bits, 2);
				}
			} else {
				uint32_t rgba = Color(values[0], values[1], values[2], values[3]).getRGBAu8();
				memcpy(dest, &rgba, 4);
			}
		}

		/// The corner of the largest weight at (u, v): its direction and
		/// handedness stand in where an interpolated one has none.
		uint32_t refine_nearest_corner(uint32_t n, float32_t u, float32_t v) {
			// Barycentric weights for a triangle with corners at (0, 0), (1, 0), (0, 1); bilinear
			// ones for a quadrilateral with corners at (0, 0), (1, 0), (1, 1), (0, 1).
			float32_t weights[4];
			if(n == 3) {
				weights[0] = 1.0f - u - v;
				weights[1] = u;
				weights[2] = v;
			} else {
				weights[0] = (1.0f - u) * (1.0f - v);
				weights[1] = u * (1.0f - v);
				weights[2] = u * v;
				weights[3] = (1.0f - u) * v;
			}
			uint32_t ret = 0;
			for(uint32_t k = 1; k < n; k++) {
				// The strict comparison gives ties to the lower corner: a quadrilateral's (0.5,
				// 0.5) weighs every corner 0.25 and yields corner 0.
				if(weights[k] > weights[ret]) ret = k;
			}
			return ret;
		}

	} // namespace

	// Relies on the flat topology of the same source geometry, and on dest_position_attribute
	// already having its size, points and indices, because all three are used here. An attribute
	// that cannot be carried over is left out and the others still follow, so the caller gets no
	// failure.
	void MeshSubdiv::create_attributes(MeshGeometry *dest_geometry, MeshAttribute *dest_position_attribute, const MeshGeometry *src_geometry, const MeshAttribute *src_position_attribute) {
		uint32_t n = primitive_size;
		uint32_t num_primitives = primitive_count;
		uint32_t num_slots = num_primitives * n;
		uint32_t values_per_primitive = (n == 3) ? 6 : 9;
		MeshIndices *dest_position_indices = dest_position_attribute->getIndices();
		// Built by the first interpolated attribute that gets that far, so a geometry with only
		// weights and joints never pays for it or for the texcoords.
		MeshIndices *corner_indices = nullptr;

		// One entry per source corner, refilled for each attribute before it is read.
		ArrayStack<uint32_t, 1024> elements(num_slots);
		for(const MeshAttribute *src_attribute : src_geometry->getAttributes()) {
			if(src_attribute == src_position_attribute) continue;
			if(src_attribute->getIndex() != src_position_attribute->getIndex()) continue;
			if(!src_attribute->isVertex()) continue;
			const MeshIndices *src_indices = src_attribute->getIndices();
			// Another primitive size would make slot i * n + k name a corner of the wrong
			// primitive.
			if(src_indices && src_indices->getPrimitiveSize() != n) {
				Log::printf(Log::Error, "MeshSubdiv::create_attributes(): invalid attribute primitive size %d\n", (int32_t)src_indices->getPrimitiveSize());
				continue;
			}

			// the element of every source corner; lists too short or values
			// outside the attribute are refused, never used as addresses
			uint32_t size = src_attribute->getSize();
			bool valid = true;
			if(src_indices) {
				// The length is tested first, so that the loop never reads past the list; the loop
				// itself stops at the first bad value.
				valid = (src_indices->getSize() >= num_slots);
				for(uint32_t i = 0; i < num_slots && valid; i++) {
					elements[i] = src_indices->get(i);
					valid = (elements[i] < size);
				}
			} else {
				// Without indices corner i owns element i, so there must be at least one element
				// per corner.
				valid = (num_slots <= size);
				for(uint32_t i = 0; i < num_slots && valid; i++) elements[i] = i;
			}
			if(!valid) {
				Log::print(Log::Error, "MeshSubdiv::create_attributes(): invalid attribute indices\n");
				continue;
			}

			// weights and joints: the corner's value at its vertex and edge points
			if(src_attribute->isWeights() || src_attribute->isJoints()) {
				uint32_t stride = src_attribute->getStride();
				if(stride != 3 && stride != 4 && stride != 8 && stride != 12 && stride != 16) {
					Log::printf(Log::Error, "MeshSubdiv::create_attributes(): unknown attribute format %s\n", src_attribute->getFormatName());
					continue;
				}
				// points that no corner reaches stay zero
				MeshAttribute *attribute = new MeshAttribute(src_attribute->getType(), src_attribute->getFormat(), src_attribute->getName().get(), src_position_attribute->getIndex());
				attribute->setSize(dest_position_attribute->getSize(), true, true);
				const uint32_t *corners = slot_positions.get();
				const uint32_t *sides = slot_edges.get();
				// Values are copied because joint numbers cannot be averaged. A shared point is
				// written by several primitives and the last one wins: if one primitive runs an
				// edge from a to b and a later one from b to a, the edge point ends with b's
				// value. Weights and joints go through the same order, so a point takes both from
				// the same corner.
				for(uint32_t i = 0; i < num_primitives; i++) {
					for(uint32_t k = 0; k < n; k++) {
						const void *value = src_attribute->getPtr(elements[i * n + k]);
						memcpy(attribute->getPtr(vertex_base + corners[i * n + k]), value, stride);
						memcpy(attribute->getPtr(edge_base + sides[i * n + k]), value, stride);
					}
					// The face point of quadrilateral i has number i and takes the value of corner
					// 0.
					if(n == 4) memcpy(attribute->getPtr(i), src_attribute->getPtr(elements[i * n]), stride);
				}
				dest_geometry->addAttribute(attribute, dest_position_indices, false);
				continue;
			}

			Layout layout = get_layout(src_attribute);
			if(layout.kind == KindNone) {
				Log::printf(Log::Error, "MeshSubdiv::create_attributes(): unknown src_attribute format %s\n", src_attribute->getFormatName());
				continue;
			}

			// one value per new primitive corner, shared by all interpolated attributes
			if(corner_indices == nullptr) {
				create_texcoords(dest_position_attribute, src_position_attribute);
				uint32_t num_values = num_primitives * values_per_primitive;
				// The largest index is num_values - 1, so 16 bits suffice: 10922 triangles give
				// 65532 values and stay at 16 bits, 10923 give 65538 and need 32.
				Format format = (num_values < 0xffffu) ? FormatRu16 : FormatRu32;
				corner_indices = new MeshIndices(dest_position_indices->getType(), format, num_primitives * n * 4);
				for(uint32_t i = 0; i < num_primitives; i++) {
					if(n == 3) {
						// Values 0 to 2 are the corners and 3 to 5 the points of edges 0-1, 1-2
						// and 2-0. Three children each start at a corner, the fourth joins the
						// edge points, and all keep the winding. Their order has to match the
						// position indices, since both lists describe the same triangles.
						uint32_t b = i * 6, base = i * 12;
						corner_indices->set(base + 0, b + 0, b + 3, b + 5);
						corner_indices->set(base + 3, b + 1, b + 4, b + 3);
						corner_indices->set(base + 6, b + 2, b + 5, b + 4);
						corner_indices->set(base + 9, b + 3, b + 4, b + 5);
					} else {
						// Child k runs from corner k over edge point 4 + k and face point 8 to the
						// previous edge point. For i = 1 the first child is 9, 13, 17, 16.
						uint32_t b = i * 9, base = i * 16;
						corner_indices->set(base + 0, b + 0, b + 4, b + 8, b + 7);
						corner_indices->set(base + 4, b + 1, b + 5, b + 8, b + 4);
						corner_indices->set(base + 8, b + 2, b + 6, b + 8, b + 5);
						corner_indices->set(base + 12, b + 3, b + 7, b + 8, b + 6);
					}
				}
			}

			// Values are stored per primitive corner, not per point, so neighbours that differ
			// along a shared edge keep their seam.
			MeshAttribute *attribute = new MeshAttribute(src_attribute->getType(), src_attribute->getFormat(), num_primitives * values_per_primitive, src_attribute->getName().get(), src_position_attribute->getIndex());
			MeshAttribute::Type type = src_attribute->getType();
			bool direction = MeshDirections::isDirection(type);
			float32_t c[4][8], value[8];
			for(uint32_t i = 0; i < num_primitives; i++) {
				const Vector2f *t = texcoords.get() + (size_t)i * values_per_primitive;
				for(uint32_t k = 0; k < n; k++) read_element(src_attribute, layout, elements[i * n + k], c[k]);
				for(uint32_t l = 0; l < values_per_primitive; l++) {
					float32_t u = t[l].x, v = t[l].y;
					for(uint32_t j = 0; j < layout.components; j++) {
						// Linear in the triangle, bilinear in the quadrilateral. Corner values 0,
						// 2, 4, 6 at (0.5, 0.5) give 0 + 1 + 3 - 1 = 3, their mean.
						if(n == 3) value[j] = c[0][j] + u * (c[1][j] - c[0][j]) + v * (c[2][j] - c[0][j]);
						else value[j] = c[0][j] + u * (c[1][j] - c[0][j]) + v * (c[3][j] - c[0][j]) + u * v * (c[0][j] - c[1][j] + c[2][j] - c[3][j]);
					}
					// Blending can shorten or cancel directions: (0, 0, 1) and (0, 0, -1) halfway
					// give zero. This has to happen before the value is packed into its format.
					if(direction) MeshDirections::restore(type, value, layout.components, c[refine_nearest_corner(n, u, v)]);
					write_element(attribute, layout, i * values_per_primitive + l, value);
				}
			}
			dest_geometry->addAttribute(attribute, corner_indices, false);
		}
	}

} // namespace Pelk
