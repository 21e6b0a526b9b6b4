// Data derived from the positions of a geometry: bounds of the geometry and
// of its joints, smooth and creased normals, tangents and the packed basis.
// Triangle corners are weighted by their interior angle, quadrilaterals by
// the area normal of their first three corners. Equal corners are welded with
// the sorting duplicate finder, bit by bit.
#include <cmath>

#include <core/PelkLog.h>
#include <geometry/PelkBasis.h>

#include "PelkMeshGeometry.h"
#include "PelkMeshJoint.h"
#include "PelkMeshOptimizer.h"

namespace Pelk {

	namespace {

		/// Angle between two edges of a corner; 0 when one has no length.
		inline float32_t corner_angle(const Vector3f &e0, const Vector3f &e1) {
			// Multiplying the squared lengths first needs a single square root below. The negated
			// test also turns a NaN length into angle 0, so a broken corner adds no weight.
			float32_t l = length2(e0) * length2(e1);
			if(!(l > 0.0f)) return 0.0f;
			float32_t c = dot(e0, e1) / std::sqrt(l);
			// Rounding can push the cosine of nearly parallel edges slightly past 1, where acos
			// would return NaN, hence the clamp.
			return std::acos(clamp(c, -1.0f, 1.0f));
		}

		/// Interior angles at the three corners of a triangle.
		inline void triangle_angles(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2, float32_t angles[3]) {
			angles[0] = corner_angle(p1 - p0, p2 - p0);
			angles[1] = corner_angle(p2 - p1, p0 - p1);
			angles[2] = corner_angle(p0 - p2, p1 - p2);
		}

		/// The attribute in the working format, or a converted temporary.
		const MeshAttribute *to_format(const MeshAttribute *attribute, Format format, MeshAttribute *&temporary) {
			// Here temporary stays null, so callers can delete it whichever way the values were
			// obtained. A null result means the format can't be converted, and callers report
			// that.
			if(attribute->getFormat() == format) return attribute;
			temporary = attribute->toFormat(format);
			return temporary;
		}

		/// Entries of an index buffer as 32-bit values.
		template <class A> void get_entries(const MeshIndices *indices, A &entries) {
			entries.resize(indices->getSize());
			if(indices->getSize()) indices->getData(entries.get(), FormatRu32, indices->getSize(), 1);
		}

		/// Corner lists of every key 0 .. num_keys - 1, in increasing corner order:
		/// corners of key k are items[offsets[k]] .. items[offsets[k + 1] - 1].
		template <class A0, class A1> void build_lists(const uint32_t *keys, uint32_t num_corners, uint32_t num_keys, A0 &offsets, A1 &items) {
			// Counts are stored one slot late so that the prefix sum turns them into start
			// offsets. Keys {1, 0, 1} with two keys count to {0, 1, 2}, sum to {0, 1, 3} and give
			// items {1, 0, 2}. Keys must be below num_keys, because nothing here checks them;
			// callers filter or validate them first.
			offsets.resize(num_keys + 1, 0u);
			for(uint32_t c = 0; c < num_corners; c++) offsets[keys[c] + 1]++;
			for(uint32_t k = 0; k < num_keys; k++) offsets[k + 1] += offsets[k];
			items.resize(num_corners);
			ArrayStack<uint32_t, 1024> next(num_keys, 0u);
			for(uint32_t c = 0; c < num_corners; c++) items[offsets[keys[c]] + next[keys[c]]++] = c;
		}

		// The largest stored value is num_positions - 1, so 65534 positions need at most 65533 and
		// fit in 16 bits. From 65535 positions on the buffer is 32-bit, which keeps the value
		// 65535 out of 16-bit buffers.
		inline Format joint_format(uint32_t num_positions) {
			return (num_positions < 65535) ? FormatRu16 : FormatRu32;
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * Shared steps
	 *
	\*****************************************************************************/

	MeshAttribute *MeshGeometry::find_position(uint32_t position, const char *func) {
		// Maxu32 asks for the position attribute of set 0. Any other value is used directly as a
		// place in the attribute list, so the caller must pass a valid one.
		if(position == Maxu32) position = findAttribute(MeshAttribute::TypePosition, 0);
		if(position == Maxu32) {
			Log::printf(Log::Error, "MeshGeometry::%s(): can't find position attribute\n", func);
			return nullptr;
		}
		return attributes[position];
	}

	// On success the new pair is added beside the basis, which stays in the geometry. On failure
	// nothing is added and normal and tangent keep their values, so the create methods can go on
	// to compute the data.
	bool MeshGeometry::unpack_basis(uint32_t set, bool tangent_first, uint32_t &normal, uint32_t &tangent) {
		uint32_t pos = findAttribute(MeshAttribute::TypeBasis, set);
		if(pos == Maxu32) return false;
		MeshAttribute *basis = attributes[pos];
		if(!basis->isPacked()) return false;
		MeshAttribute *n = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBAf16, basis->getSize(), basis->getName().get(), set);
		MeshAttribute *t = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf16, basis->getSize(), basis->getName().get(), set);
		// The sizes are compared before unpacking so that each basis element has a target. The two
		// attributes don't belong to the geometry yet, so they are deleted here directly.
		if(n->getSize() != basis->getSize() || t->getSize() != basis->getSize() || !basis->unpackAttributes(n, t)) {
			delete n;
			delete t;
			return false;
		}
		// Both results use the buffer of the basis, because element i of each comes from element i
		// of the basis.
		MeshIndices *buffer = basis->getIndices();
		if(tangent_first) {
			tangent = addAttribute(t, buffer, true);
			normal = addAttribute(n, buffer, true);
		} else {
			normal = addAttribute(n, buffer, true);
			tangent = addAttribute(t, buffer, true);
		}
		return true;
	}

	// The buffer pointer is read first because the attribute is gone by the time the buffer is
	// tested. A list position found before this call may no longer be right afterwards, so callers
	// delete the old result before they add the new one and return the position from that add.
	void MeshGeometry::delete_attribute(MeshAttribute *attribute) {
		MeshIndices *buffer = attribute->getIndices();
		removeAttribute(attribute);
		delete attribute;
		if(buffer && getNumAttributes(buffer) == 0 && hasIndices(buffer)) {
			removeIndices(buffer);
			delete buffer;
		}
	}

	/*****************************************************************************\
	 *
	 * Bounds
	 *
	\*****************************************************************************/

	bool MeshGeometry::createBounds(bool force, uint32_t position) {
		MeshAttribute *positions = find_position(position, "createBounds");
		if(positions == nullptr) return false;

		// A box with min above max counts as empty. Bounds that already exist are kept unless
		// force is set, and box and sphere are decided separately.
		if(bound_box.min.x > bound_box.max.x || force) bound_box = positions->getBoundBox();
		if(!(bound_sphere.radius > 0.0f) || force) bound_sphere = positions->getBoundSphere();

		if(joints.size()) {
			bool valid = true;
			// One joint without a valid box or a positive radius is enough to recompute the bounds
			// of the whole joint list.
			for(const MeshJoint *joint : joints) {
				if(!joint->bound_box.isValid() || !(joint->bound_sphere.radius > 0.0f)) valid = false;
			}
			uint32_t j_pos = findAttribute(MeshAttribute::TypeJoints, 0);
			uint32_t w_pos = findAttribute(MeshAttribute::TypeWeights, 0);
			bool lists = hasAttribute(MeshAttribute::TypePosition, 1);
			if(j_pos != Maxu32 && w_pos != Maxu32 && (!valid || force)) {
				const MeshAttribute *j_attribute = attributes[j_pos];
				const MeshAttribute *w_attribute = attributes[w_pos];
				uint32_t num_positions = positions->getSize();
				// Joints and weights are read below with the position's own number i, so both
				// attributes must hold exactly one element per position. The geometry's own bounds
				// have been updated by now, even if this check fails.
				if(j_attribute->getSize() != num_positions) {
					Log::printf(Log::Error, "MeshGeometry::createBounds(): invalid joints attribute size %u and %u\n", j_attribute->getSize(), num_positions);
					return false;
				}
				if(w_attribute->getSize() != num_positions) {
					Log::printf(Log::Error, "MeshGeometry::createBounds(): invalid weights attribute size %u and %u\n", w_attribute->getSize(), num_positions);
					return false;
				}
				MeshAttribute *j_temporary = nullptr, *w_temporary = nullptr;
				const MeshAttribute *j_values = to_format(j_attribute, FormatRGBAu32, j_temporary);
				// Weights are converted after the joints have succeeded, so a failure logs one
				// error and names the right attribute.
				const MeshAttribute *w_values = (j_values) ? to_format(w_attribute, FormatRGBAf32, w_temporary) : nullptr;
				if(j_values == nullptr) {
					Log::printf(Log::Error, "MeshGeometry::createBounds(): unsupported joints attribute format %s\n", j_attribute->getFormatName());
				} else if(w_values == nullptr) {
					Log::printf(Log::Error, "MeshGeometry::createBounds(): unsupported weights attribute format %s\n", w_attribute->getFormatName());
				} else {
					uint32_t num_joints = joints.size();
					// influences as (joint, vertex) pairs, then grouped by joint in vertex order
					Array<uint32_t> keys, vertices;
					// The positions are read as three floats without conversion. With another
					// format no pairs are collected, and the grouping below then gives every joint
					// an empty list.
					if(positions->getFormat() != FormatRGBf32) {
						Log::printf(Log::Error, "MeshGeometry::createBounds(): unsupported position attribute format %s\n", positions->getFormatName());
					} else {
						for(uint32_t i = 0; i < num_positions; i++) {
							const uint32_t *j = &j_values->get<uint32_t>(i);
							const float32_t *w = &w_values->get<float32_t>(i);
							for(uint32_t k = 0; k < 4; k++) {
								// Each vertex has four influence slots. Unused slots with almost
								// no weight are dropped, and so are joint numbers outside the
								// list, which would break the grouping by key.
								if(w[k] >= 1e-6f && j[k] < num_joints) {
									keys.append(j[k]);
									vertices.append(i);
								}
							}
						}
					}
					Array<uint32_t> offsets, items;
					// The items are pair numbers, not vertices, so the vertex is looked up through
					// the vertices array below. Pairs were appended in vertex order, which keeps
					// every joint's vertex list ascending.
					build_lists(keys.get(), keys.size(), num_joints, offsets, items);
					Array<Vector3f> points;
					Array<uint32_t> list;
					for(uint32_t j = 0; j < num_joints; j++) {
						MeshJoint *joint = joints[j];
						uint32_t begin = offsets[j], num = offsets[j + 1] - begin;
						points.resize(num);
						list.resize(num);
						for(uint32_t i = 0; i < num; i++) {
							list[i] = vertices[items[begin + i]];
							points[i] = positions->get<Vector3f>(list[i]);
						}
						joint->bound_box.set(points.get(), num);
						joint->bound_sphere.set(points.get(), num);
						if(lists && num) {
							// The joint is already in the geometry; adding it again serves to
							// attach the new buffer. The next line relies on joint->indices being
							// set by this call. A buffer that exists already is refilled instead.
							if(joint->indices == nullptr) addJoint(joint, nullptr, new MeshIndices(MeshIndices::TypeJoint, joint_format(num_positions)), true);
							joint->indices->setData(list.get(), FormatRu32, num, 1);
						}
					}
				}
				delete j_temporary;
				delete w_temporary;
			}
		}

		// At this point the result depends on the geometry box alone. A joints, weights or
		// position format that couldn't be used for the joint bounds has been logged but doesn't
		// change it.
		return (bound_box.min.x <= bound_box.max.x);
	}

	/*****************************************************************************\
	 *
	 * Normals
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::createNormals(bool force, uint32_t position, bool append) {
		MeshAttribute *positions = find_position(position, "createNormals");
		if(positions == nullptr) return Maxu32;
		uint32_t set = positions->getIndex();
		uint32_t existing = findAttribute(MeshAttribute::TypeNormal, set);
		if(existing != Maxu32 && !force && !append) return existing;
		uint32_t normal = Maxu32, tangent = Maxu32;
		// A packed basis already holds normals, so it is preferred to computing new ones. With
		// force this is skipped and the normals come from the positions.
		if(!force && unpack_basis(set, true, normal, tangent)) return normal;

		MeshIndices *indices = positions->getIndices();
		if(indices == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): position indices is null\n");
			return Maxu32;
		}
		uint32_t s = indices->getPrimitiveSize();
		// Lines are accepted here, unlike in the creased variant, which needs faces to measure an
		// angle between.
		if(!indices->isLine() && !indices->isTriangle() && !indices->isQuadrilateral()) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): unsupported position indices type %s\n", indices->getTypeName());
			return Maxu32;
		}
		MeshAttribute *temporary = nullptr;
		const MeshAttribute *values = to_format(positions, FormatRGBf32, temporary);
		if(values == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): unsupported position attribute format %s\n", positions->getFormatName());
			return Maxu32;
		}
		uint32_t num_positions = values->getSize();
		// The loops below index raw position and normal arrays with the buffer's values, so the
		// largest index is checked once up front. An empty buffer has no index to check.
		if(indices->getSize() && indices->getMaxIndex() >= num_positions) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): invalid position index %u for %u positions\n", indices->getMaxIndex(), num_positions);
			delete temporary;
			return Maxu32;
		}

		ArrayStack<uint32_t, 1024> entries;
		get_entries(indices, entries);
		const Vector3f *p = &values->get<Vector3f>(0);
		MeshAttribute *result = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, num_positions, set);
		if(num_positions) {
			Vector3f *n = &result->get<Vector3f>(0);
			// The normals are running sums over the primitives and have to start at zero.
			for(uint32_t i = 0; i < num_positions; i++) n[i] = Vector3f::zero;
			uint32_t num_primitives = entries.size() / s;
			const uint32_t *e = entries.get();
			for(uint32_t k = 0; k < num_primitives; k++, e += s) {
				if(s == 2) {
					// A line has no face normal, so both ends collect its direction. The result
					// for a line mesh runs along the line, and longer segments count more.
					Vector3f d = p[e[1]] - p[e[0]];
					n[e[0]] += d;
					n[e[1]] += d;
				} else if(s == 3) {
					const Vector3f &p0 = p[e[0]], &p1 = p[e[1]], &p2 = p[e[2]];
					// The cross product is not normalized, so its length, twice the triangle's
					// area, acts as a weight beside the angle. With two perpendicular legs of
					// length 2 it is 4; the right-angled corner adds 4 * 1.571 = 6.28 and each
					// other corner 3.14.
					Vector3f f = cross(p1 - p0, p2 - p0);
					float32_t angles[3];
					triangle_angles(p0, p1, p2, angles);
					for(uint32_t i = 0; i < 3; i++) n[e[i]] += f * angles[i];
				} else if(s == 4) {
					Vector3f f = cross(p[e[1]] - p[e[0]], p[e[2]] - p[e[0]]);
					for(uint32_t i = 0; i < 4; i++) n[e[i]] += f;
				} else {
					PELK_ASSERT(0, "MeshGeometry::createNormals(): unknown primitive size");
				}
			}
			for(uint32_t i = 0; i < num_positions; i++) {
				// A position no primitive uses, or one whose faces cancel out, keeps a zero normal
				// instead of being divided by a zero length.
				if(length2(n[i]) > 0.0f) n[i] = normalize(n[i]);
			}
		}
		delete temporary;

		// The place in existing is still right because nothing was added or removed since it was
		// found. Deleting the old normals can't take the shared buffer with them, since the
		// positions still use it.
		if(existing != Maxu32 && !append) delete_attribute(attributes[existing]);
		// The normals share the position buffer, which gives exactly one normal per position and
		// no hard edges.
		return addAttribute(result, indices, true);
	}

	// Each corner gets its own normal, summed over the faces at its position that pass the group
	// and angle tests. Equal results are then welded into a new buffer with the same corner order
	// as the positions. Existing normals and a packed basis are reused under the same conditions
	// as in the smooth variant.
	uint32_t MeshGeometry::createNormals(float32_t angle, bool force, uint32_t position, bool append) {
		if(angle < 0.0f) return createNormals(force, position, append);
		MeshAttribute *positions = find_position(position, "createNormals");
		if(positions == nullptr) return Maxu32;
		uint32_t set = positions->getIndex();
		uint32_t existing = findAttribute(MeshAttribute::TypeNormal, set);
		if(existing != Maxu32 && !force && !append) return existing;
		uint32_t normal = Maxu32, tangent = Maxu32;
		if(!force && unpack_basis(set, true, normal, tangent)) return normal;

		MeshIndices *indices = positions->getIndices();
		if(indices == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): position indices is null\n");
			return Maxu32;
		}
		uint32_t s = indices->getPrimitiveSize();
		if(!indices->isSolid()) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): unsupported position indices type %s\n", indices->getTypeName());
			return Maxu32;
		}
		MeshAttribute *temporary = nullptr;
		const MeshAttribute *values = to_format(positions, FormatRGBf32, temporary);
		if(values == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): unsupported position attribute format %s\n", positions->getFormatName());
			return Maxu32;
		}
		uint32_t num_positions = values->getSize();
		if(indices->getSize() && indices->getMaxIndex() >= num_positions) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): invalid position index %u for %u positions\n", indices->getMaxIndex(), num_positions);
			delete temporary;
			return Maxu32;
		}

		ArrayStack<uint32_t, 1024> entries;
		get_entries(indices, entries);
		uint32_t num_primitives = entries.size() / s;
		uint32_t num_corners = num_primitives * s;

		// smoothing groups per primitive; primitives past the end of the buffer are in every group
		ArrayStack<uint32_t, 1024> groups;
		const MeshIndices *group_indices = getIndices(MeshIndices::TypeGroup);
		// Without a group buffer the list stays empty, and every primitive then counts as a member
		// of all groups.
		if(group_indices) get_entries(group_indices, groups);

		// corner positions, face normals and corner weights
		Array<Vector3f> corners(num_corners);
		Array<Vector3f> faces(num_primitives);
		Array<float32_t> lengths(num_primitives);
		Array<float32_t> weights(num_corners);
		const Vector3f *p = (num_positions) ? &values->get<Vector3f>(0) : nullptr;
		// Corner positions are copied out, so the converted temporary can be freed right after.
		// With no positions p is null, but the index check above then allows no corners either.
		for(uint32_t c = 0; c < num_corners; c++) corners[c] = p[entries[c]];
		delete temporary;
		for(uint32_t k = 0; k < num_primitives; k++) {
			const Vector3f *c = &corners[k * s];
			// The face normal keeps its area-dependent length. The length is stored separately so
			// that the angle tests can allow for it without normalizing.
			faces[k] = cross(c[1] - c[0], c[2] - c[0]);
			lengths[k] = length(faces[k]);
			if(s == 3) triangle_angles(c[0], c[1], c[2], &weights[k * s]);
			else for(uint32_t i = 0; i < s; i++) weights[k * s + i] = 1.0f;
		}

		// corners at each distinct position
		MeshOptimizer welded(corners.get(), num_corners, sizeof(Vector3f));
		Array<uint32_t> offsets, items;
		// Corners are grouped by position value rather than by index, so faces that meet at
		// duplicated positions are still smoothed together.
		build_lists(welded.getIndices().get(), num_corners, welded.getSize(), offsets, items);

		// The angle goes from degrees to radians and is limited to 0 .. Pi, the range where the
		// cosine falls steadily. At 60 degrees the threshold is about 0.5, so two cube sides,
		// whose cosine is 0, stay separate.
		float32_t threshold = std::cos(min(max(angle * 0.017453292f, 0.0f), Pi));
		struct Value {
			Vector3f normal;
			uint32_t position;
		};
		// The values are compared bit by bit, so the struct must have no padding, whose undefined
		// bytes could make equal values differ.
		static_assert(sizeof(Value) == 16, "MeshGeometry::createNormals(): corner value is 16 bytes");
		Array<Value> corner_values(num_corners);
		for(uint32_t c = 0; c < num_corners; c++) {
			uint32_t k = c / s;
			// Groups are bit masks. Maxu32 has every bit set, so such a primitive shares a group
			// with any nonzero mask.
			uint32_t group = (k < groups.size()) ? groups[k] : Maxu32;
			const Vector3f &face = faces[k];
			// The range includes corner c itself, so it holds at least one entry.
			uint32_t begin = offsets[welded[c]], end = offsets[welded[c] + 1];
			// the best aligned primitive always contributes (the later one on ties)
			uint32_t best = Maxu32;
			float32_t best_cosine = -Maxf32;
			for(uint32_t i = begin; i < end; i++) {
				uint32_t k1 = items[i] / s;
				float32_t l = lengths[k1] * lengths[k];
				// A face without area has no direction. The value -2 lies below any real cosine,
				// so such a face is chosen as best only when no measurable pair exists.
				float32_t cosine = (l > 0.0f) ? dot(faces[k1], face) / l : -2.0f;
				if(cosine >= best_cosine) {
					best_cosine = cosine;
					best = k1;
				}
			}
			Vector3f sum = Vector3f::zero;
			for(uint32_t i = begin; i < end; i++) {
				uint32_t c1 = items[i], k1 = c1 / s;
				if(k1 != best) {
					uint32_t group_1 = (k1 < groups.size()) ? groups[k1] : Maxu32;
					// Masks 1 and 3 share a bit and may be smoothed; masks 1 and 2 don't, which
					// gives a hard edge at any angle.
					if((group & group_1) == 0) continue;
					// Both sides are scaled by the two lengths, which avoids a division. If this
					// corner's own face has no area the test reads 0 >= 0 and passes, so the
					// corner takes its normal from the neighbours in its group.
					if(!(dot(faces[k1], face) >= lengths[k] * threshold * lengths[k1])) continue;
				}
				// Contributions are added in the order of the corner list. Corners that accept the
				// same faces therefore get bit-identical sums, which the welding below needs to
				// recognise them as equal.
				sum += faces[k1] * weights[c1];
			}
			if(length2(sum) > 0.0f) sum = normalize(sum);
			corner_values[c].normal = sum;
			// The position index is part of the compared value, so corners with the same normal at
			// different positions keep separate elements, and each normal belongs to one position.
			corner_values[c].position = entries[c];
		}

		// distinct corner values give the normals and the new buffer
		MeshOptimizer distinct(corner_values.get(), num_corners, sizeof(Value));
		// A cube with 8 positions and 12 triangles, without groups and at 60 degrees, ends with 24
		// normals here, three per position.
		uint32_t num_normals = distinct.getSize();
		MeshAttribute *result = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, num_normals, set);
		const Value *v = reinterpret_cast<const Value*>(distinct.getData());
		for(uint32_t i = 0; i < num_normals; i++) result->set<Vector3f>(i, v[i].normal);
		// Corner c of the new buffer belongs to corner c of the position buffer, so the two can be
		// walked together.
		MeshIndices *buffer = new MeshIndices(indices->getType(), (num_normals < 65535) ? FormatRu16 : FormatRu32, num_corners);
		if(num_corners) buffer->setData(distinct.getIndices().get(), FormatRu32, num_corners, 1);

		if(existing != Maxu32 && !append) delete_attribute(attributes[existing]);
		return addAttribute(result, buffer, true);
	}

	/*****************************************************************************\
	 *
	 * Tangents
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::createTangents(bool force, uint32_t position, uint32_t normal, uint32_t texcoord, bool append) {
		MeshAttribute *positions = find_position(position, "createTangents");
		if(positions == nullptr) return Maxu32;
		uint32_t set = positions->getIndex();
		uint32_t existing = findAttribute(MeshAttribute::TypeTangent, set);
		if(existing != Maxu32 && !force && !append) return existing;
		uint32_t unpacked_normal = Maxu32, unpacked_tangent = Maxu32;
		// The caller wants the tangent, but unpacking also adds the normal that goes with it.
		if(!force && unpack_basis(set, false, unpacked_normal, unpacked_tangent)) return unpacked_tangent;

		MeshIndices *indices = positions->getIndices();
		if(indices == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createTangents(): position indices is null\n");
			return Maxu32;
		}
		uint32_t s = indices->getPrimitiveSize();
		if(!indices->isSolid()) {
			Log::printf(Log::Error, "MeshGeometry::createTangents(): unsupported position indices type %s\n", indices->getTypeName());
			return Maxu32;
		}
		if(normal == Maxu32) normal = findAttribute(MeshAttribute::TypeNormal, 0);
		// This call can add attributes to the list. If a packed basis exists it adds a tangent as
		// well as the normal.
		if(normal == Maxu32) normal = createNormals(false, Maxu32, false);
		if(normal == Maxu32) {
			Log::printf(Log::Error, "MeshGeometry::createTangents(): can't find normal attribute\n");
			return Maxu32;
		}
		if(texcoord == Maxu32) texcoord = findAttribute(MeshAttribute::TypeTexCoord, 0);
		// positions may have moved in the list when a normal was made
		existing = findAttribute(MeshAttribute::TypeTangent, set);

		MeshAttribute *temporaries[3] = { nullptr, nullptr, nullptr };
		// Returning Maxu32 lets the error paths free the temporaries and fail in one statement;
		// the successful path ignores the value. The pointers aren't reset, so it must run once
		// per call.
		auto cleanup = [&]() -> uint32_t {
			for(MeshAttribute *temporary : temporaries) delete temporary;
			return Maxu32;
		};
		const MeshAttribute *t_values = nullptr;
		// Missing texture coordinates are not an error: the frames are then built from the face
		// normals alone.
		if(texcoord != Maxu32) {
			t_values = to_format(attributes[texcoord], FormatRGf32, temporaries[0]);
			if(t_values == nullptr) {
				Log::printf(Log::Error, "MeshGeometry::createTangents(): unsupported texcoord attribute format %s\n", attributes[texcoord]->getFormatName());
				return cleanup();
			}
		}
		const MeshAttribute *p_values = to_format(positions, FormatRGBf32, temporaries[1]);
		if(p_values == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createTangents(): unsupported position attribute format %s\n", positions->getFormatName());
			return cleanup();
		}
		const MeshAttribute *n_attribute = attributes[normal];
		const MeshAttribute *n_values = to_format(n_attribute, FormatRGBf32, temporaries[2]);
		if(n_values == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createTangents(): unsupported normal attribute format %s\n", n_attribute->getFormatName());
			return cleanup();
		}

		// per-corner indices of the three attributes, every one checked against its values
		ArrayStack<uint32_t, 1024> p_entries, n_entries, t_entries;
		get_entries(indices, p_entries);
		uint32_t num_primitives = (p_entries.size() >= 3) ? p_entries.size() / s : 0;
		uint32_t num_corners = num_primitives * s;
		// The map gives the element each corner reads. An attribute without a buffer is read in
		// corner order, so it needs at least one element per corner: 12 triangles need 36.
		auto corner_map = [&](const MeshAttribute *attribute, const MeshIndices *buffer, ArrayStack<uint32_t, 1024> &map, const char *what) -> bool {
			if(buffer) {
				get_entries(buffer, map);
			} else {
				map.resize(attribute->getSize());
				for(uint32_t i = 0; i < map.size(); i++) map[i] = i;
			}
			uint32_t max_index = 0;
			for(uint32_t c = 0; c < map.size() && c < num_corners; c++) max_index = max(max_index, map[c]);
			if(map.size() < num_corners || (num_corners && max_index >= attribute->getSize())) {
				Log::printf(Log::Error, "MeshGeometry::createTangents(): invalid %s attribute size %u for %u corners\n", what, attribute->getSize(), num_corners);
				return false;
			}
			return true;
		};
		if(!corner_map(p_values, indices, p_entries, "position")) return cleanup();
		if(!corner_map(n_values, n_attribute->getIndices(), n_entries, "normal")) return cleanup();
		if(t_values && !corner_map(t_values, attributes[texcoord]->getIndices(), t_entries, "texcoord")) return cleanup();

		// primitive frames, scaled by the texture area
		Array<Vector3f> t_faces(num_primitives), b_faces(num_primitives);
		Array<float32_t> weights(num_corners);
		for(uint32_t k = 0; k < num_primitives; k++) {
			const uint32_t *e = &p_entries[k * s];
			const Vector3f &p0 = p_values->get<Vector3f>(e[0]);
			const Vector3f &p1 = p_values->get<Vector3f>(e[1]);
			const Vector3f &p2 = p_values->get<Vector3f>(e[2]);
			Vector3f e1 = p1 - p0, e2 = p2 - p0;
			bool done = false;
			if(t_values) {
				const Vector2f &t0 = t_values->get<Vector2f>(t_entries[k * s + 0]);
				const Vector2f &t1 = t_values->get<Vector2f>(t_entries[k * s + 1]);
				const Vector2f &t2 = t_values->get<Vector2f>(t_entries[k * s + 2]);
				float32_t du1 = t1.x - t0.x, dv1 = t1.y - t0.y;
				float32_t du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
				// The frame solves e1 = t * du1 + b * dv1 and e2 = t * du2 + b * dv2. For texture
				// corners (0,0), (1,0), (0,1) det is -1, and the formulas below give t = e1 and b
				// = e2, as the signs cancel.
				float32_t det = du2 * dv1 - du1 * dv2;
				if(det != 0.0f) {
					Vector3f t = (e2 * dv1 - e1 * dv2) / det;
					Vector3f b = (e1 * du2 - e2 * du1) / det;
					if(length2(t) > 0.0f && length2(b) > 0.0f) {
						// Only the directions are kept, scaled by twice the texture area.
						// Primitives with more texture area then dominate the sums, however the
						// mapping is stretched.
						t_faces[k] = normalize(t) * abs(det);
						b_faces[k] = normalize(b) * abs(det);
						done = true;
					}
				}
			}
			// With no usable mapping, any frame perpendicular to the face will do. A primitive
			// without area gets fixed axes, so later steps still have a nonzero direction to work
			// with.
			if(!done) {
				Vector3f n = cross(e1, e2);
				if(length2(n) > 0.0f) {
					Basis::ortho(normalize(n), t_faces[k], b_faces[k]);
				} else {
					t_faces[k] = Vector3f(1.0f, 0.0f, 0.0f);
					b_faces[k] = Vector3f(0.0f, 1.0f, 0.0f);
				}
			}
			if(s == 3) triangle_angles(p0, p1, p2, &weights[k * s]);
			else if(s == 4) for(uint32_t i = 0; i < 4; i++) weights[k * s + i] = 1.0f;
			else PELK_ASSERT(0, "MeshGeometry::createTangents(): unknown primitive size");
		}
		Array<Vector3f> t_sums(num_corners), b_sums(num_corners);
		for(uint32_t c = 0; c < num_corners; c++) {
			// Each sum starts with the corner's own primitive, which is why the smoothing loop
			// skips k1 == k.
			t_sums[c] = t_faces[c / s] * weights[c];
			b_sums[c] = b_faces[c / s] * weights[c];
		}

		// smoothing across primitives that share the corner's normal and position
		if(n_attribute->getIndices() && num_corners) {
			Array<uint32_t> offsets, items;
			// Grouping by normal index means that a crease, where the normals were split, also
			// separates the tangents.
			build_lists(n_entries.get(), num_corners, n_values->getSize(), offsets, items);
			for(uint32_t c = 0; c < num_corners; c++) {
				uint32_t k = c / s, p = p_entries[c];
				Vector3f &t_sum = t_sums[c], &b_sum = b_sums[c];
				for(uint32_t i = offsets[n_entries[c]]; i < offsets[n_entries[c] + 1]; i++) {
					uint32_t c1 = items[i], k1 = c1 / s;
					if(k1 == k) continue;
					bool shared = false;
					// A shared normal index doesn't prove a shared position, since one normal may
					// serve several places, so the neighbour must also use this corner's position.
					for(uint32_t j = 0; j < s; j++) shared |= (p_entries[k1 * s + j] == p);
					if(!shared) continue;
					// The neighbour is compared with the sum so far, and both axes must agree.
					// This keeps mirrored texture halves apart, because one of their axes points
					// the opposite way; mixing them would cancel the tangent. Face frames don't
					// change here, so corners don't affect each other.
					if(dot(t_faces[k1], t_sum) > 0.0f && dot(b_faces[k1], b_sum) > 0.0f) {
						t_sum += t_faces[k1] * weights[c1];
						b_sum += b_faces[k1] * weights[c1];
					}
				}
			}
		}

		// orthogonal to the normal, handedness in w, components on a 1/8191 grid
		MeshAttribute *result = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf32, num_corners, set);
		for(uint32_t c = 0; c < num_corners; c++) {
			const Vector3f &n = n_values->get<Vector3f>(n_entries[c]);
			Vector3f t = t_sums[c] - n * dot(n, t_sums[c]);
			Vector3f b = b_sums[c] - n * dot(n, b_sums[c]);
			// The sign is taken after both axes were made perpendicular to n. The bitangent's
			// direction can be rebuilt as cross(n, t) * w. A degenerate frame with a zero product
			// gets -1.
			float32_t w = (dot(cross(t, b), n) > 0.0f) ? 1.0f : -1.0f;
			if(length2(t) > 0.0f) t = normalize(t);
			// Truncation rounds towards zero: 0.5 becomes 4095 / 8191, about 0.49994. The length
			// may therefore fall slightly below 1.
			Vector4f value(std::trunc(t.x * 8191.0f) * 1.2208521e-4f, std::trunc(t.y * 8191.0f) * 1.2208521e-4f, std::trunc(t.z * 8191.0f) * 1.2208521e-4f, w);
			result->set<Vector4f>(c, value);
		}
		cleanup();

		if(existing != Maxu32 && !append) delete_attribute(attributes[existing]);
		// Tangents are stored without a buffer, one per corner in the order of the position
		// buffer.
		return addAttribute(result, nullptr, true);
	}

	/*****************************************************************************\
	 *
	 * Basis
	 *
	\*****************************************************************************/

	uint32_t MeshGeometry::createBasis(float32_t angle, bool force, uint32_t position, uint32_t normal, uint32_t tangent, bool append) {
		MeshAttribute *positions = find_position(position, "createBasis");
		if(positions == nullptr) return Maxu32;
		// The position is made explicit so that the normals and tangents created below come from
		// the same attribute as the basis.
		if(position == Maxu32) position = findAttribute(positions);
		uint32_t set = positions->getIndex();
		uint32_t existing = findAttribute(MeshAttribute::TypeBasis, set);
		if(existing != Maxu32 && !force && !append) return existing;

		if(normal == Maxu32) normal = findAttribute(MeshAttribute::TypeNormal, set);
		if(normal == Maxu32) normal = createNormals(angle, false, position, false);
		if(normal == Maxu32) {
			Log::printf(Log::Error, "MeshGeometry::createBasis(): can't find normal attribute\n");
			return Maxu32;
		}
		// The search comes after the normals were made, because that step can add a tangent too.
		if(tangent == Maxu32) tangent = findAttribute(MeshAttribute::TypeTangent, set);
		if(tangent == Maxu32) tangent = createTangents(false, position, normal, Maxu32, false);
		if(tangent == Maxu32) {
			Log::printf(Log::Error, "MeshGeometry::createBasis(): can't find tangent attribute\n");
			return Maxu32;
		}
		// The pointers are fetched once both creation steps are over, and the basis is searched
		// for again, since those steps can change the attribute list.
		MeshAttribute *n_attribute = attributes[normal];
		MeshAttribute *t_attribute = attributes[tangent];
		existing = findAttribute(MeshAttribute::TypeBasis, set);

		// attributes on different buffers are made direct
		MeshAttribute *temporaries[2] = { nullptr, nullptr };
		const MeshAttribute *n_values = n_attribute, *t_values = t_attribute;
		MeshIndices *buffer = n_attribute->getIndices();
		const MeshIndices *n_indices = n_attribute->getIndices(), *t_indices = t_attribute->getIndices();
		// Separate buffers with equal contents count as shared, and the normal's buffer is then
		// used. Otherwise values are expanded to one per corner: 24 creased normals over 36
		// corners become 36 and match 36 direct tangents, and the basis gets no buffer.
		if((n_indices != t_indices || n_attribute->getSize() != t_attribute->getSize()) && (n_indices == nullptr || t_indices == nullptr || n_indices->compare(t_indices) != 0)) {
			if(n_indices) n_values = temporaries[0] = n_attribute->toDirect(n_indices);
			if(t_indices) t_values = temporaries[1] = t_attribute->toDirect(t_indices);
			buffer = nullptr;
		}
		auto cleanup = [&]() -> uint32_t {
			delete temporaries[0];
			delete temporaries[1];
			return Maxu32;
		};
		if(n_values == nullptr || t_values == nullptr) return cleanup();
		// Elements are packed pairwise by number, so the counts must agree even when no expansion
		// was needed.
		if(n_values->getSize() != t_values->getSize()) {
			Log::printf(Log::Error, "MeshGeometry::createBasis(): different attribute size\n");
			return cleanup();
		}

		MeshAttribute *basis = new MeshAttribute(MeshAttribute::TypeBasis, FormatRGBAu32, n_values->getSize(), n_attribute->getIndex());
		if(basis->getSize() != n_values->getSize() || !basis->packAttributes(n_values, t_values, FormatRGBAf16)) {
			Log::printf(Log::Error, "MeshGeometry::createBasis(): can't pack basis attributes\n");
			delete basis;
			return cleanup();
		}
		cleanup();

		// The source normal and tangent stay in the geometry. As the normal still uses buffer,
		// deleting the old basis can't delete it before the new basis is attached.
		if(existing != Maxu32 && !append) delete_attribute(attributes[existing]);
		return addAttribute(basis, buffer, true);
	}

} // namespace Pelk
