// One subdivision step: the checks, the welded topology, the Loop and
// Catmull-Clark rules with creases, the new positions, primitives, crease
// edges and material indices.
//
// Loop, "Smooth Subdivision Surfaces Based on Triangles", 1987; Catmull and
// Clark, "Recursively generated B-spline surfaces on arbitrary topological
// meshes", 1978. Crease weights are blend factors between the smooth point
// and the crease point and are not clamped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkPages.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshOptimizer.h>
#include <geometry/PelkQuadrilateral.h>
#include <geometry/PelkTriangle.h>

#include "PelkMeshRefine.h"

namespace Pelk {

	namespace {

		/// The scatter passes load the elements of this many primitives or
		/// edges ahead: the welded order puts neighbours far apart.
		constexpr uint32_t Ahead = 8;

		inline void prefetch(const void *address) {
			#if defined(__GNUC__) || defined(__clang__)
				__builtin_prefetch(address, 1);
			#else
				(void)address;
			#endif
		}

		/// size elements, their old values dropped
		template <class Type> Type *reset(Array<Type> &array, uint32_t size) {
			array.resize(size, false, true);
			Pages::adviseHuge(array.get(), (size_t)size * sizeof(Type));
			return array.get();
		}

		/// Loop's weights in 32-bit float; entry 0 is never used
		struct LoopWeights {
			LoopWeights() {
				weights[0] = 0.0f;
				for(uint32_t k = 1; k < 64; k++) {
					float32_t w = 0.375f + std::cos(6.2831855f / (float32_t)k) * 0.25f;
					weights[k] = 0.625f - w * w;
				}
			}
			float32_t weights[64];
		};

		/// corner pairs of the new primitives: prev(k) for the corner k primitive
		const uint32_t triangle_prev[3] = { 2, 0, 1 };
		const uint32_t triangle_next[3] = { 1, 2, 0 };
		const uint32_t quadrilateral_next[4] = { 1, 2, 3, 0 };
		const uint32_t quadrilateral_prev[4] = { 3, 0, 1, 2 };

		/// -0 as +0: the ascending order of MeshOptimizer's float lanes
		inline uint32_t float_key(uint32_t bits) {
			if(bits == 0x80000000u) bits = 0;
			return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
		}

		/// The weld of MeshOptimizer for rows of three floats without NaN: the
		/// distinct rows in ascending lane order, each as its first occurrence,
		/// and the distinct row of every row. Sorted by x and row number in three
		/// counting passes, then runs of equal x by y, z and row number. False
		/// for a NaN lane, with nothing useful set.
		bool weld_positions(const Vector3f *src, uint32_t size, Array<Vector3f> &points, Array<uint32_t> &numbers) {
			reset(numbers, size);
			reset(points, size);
			if(size == 0) return true;
			Array<uint64_t> order, temp;
			uint64_t *from = reset(order, size), *to = reset(temp, size);
			uint32_t counts[3][2048];
			memset(counts, 0, sizeof(counts));
			uint32_t nan = 0;
			for(uint32_t i = 0; i < size; i++) {
				uint32_t bits[3];
				memcpy(bits, src + i, 12);
				for(uint32_t k = 0; k < 3; k++) nan |= (uint32_t)((bits[k] & 0x7fffffffu) > 0x7f800000u);
				uint32_t key = float_key(bits[0]);
				from[i] = ((uint64_t)key << 32) | i;
				counts[0][key & 0x7ffu]++;
				counts[1][(key >> 11) & 0x7ffu]++;
				counts[2][key >> 22]++;
			}
			if(nan) return false;
			for(uint32_t pass = 0; pass < 3; pass++) {
				const uint32_t shift = 32 + pass * 11;
				uint32_t *count = counts[pass];
				if(count[(uint32_t)(from[0] >> shift) & 0x7ffu] == size) continue;
				uint32_t sum = 0;
				for(uint32_t d = 0; d < 2048; d++) {
					uint32_t c = count[d];
					count[d] = sum;
					sum += c;
				}
				for(uint32_t i = 0; i < size; i++) to[count[(uint32_t)(from[i] >> shift) & 0x7ffu]++] = from[i];
				std::swap(from, to);
			}

			// runs of equal x: (y, z) keys with the row number, sorted
			struct Row {
				uint64_t key;
				uint32_t row;
				bool operator<(const Row &r) const { return (key < r.key) || (key == r.key && row < r.row); }
			};
			Array<Row> run;
			Vector3f *p = points.get();
			uint32_t *number = numbers.get();
			uint32_t distinct = 0;
			for(uint32_t begin = 0; begin < size;) {
				const uint32_t x = (uint32_t)(from[begin] >> 32);
				uint32_t end = begin + 1;
				while(end < size && (uint32_t)(from[end] >> 32) == x) end++;
				if(end == begin + 1) {
					uint32_t i = (uint32_t)from[begin];
					p[distinct] = src[i];
					number[i] = distinct++;
					begin = end;
					continue;
				}
				run.resize(end - begin, false, true);
				Row *r = run.get();
				for(uint32_t j = begin; j < end; j++) {
					uint32_t i = (uint32_t)from[j];
					uint32_t bits[2];
					memcpy(bits, &src[i].y, 8);
					r[j - begin] = Row { ((uint64_t)float_key(bits[0]) << 32) | float_key(bits[1]), i };
				}
				const uint32_t length = end - begin;
				if(length <= 16) {
					for(uint32_t j = 1; j < length; j++) {
						Row value = r[j];
						uint32_t k = j;
						for(; k > 0 && value < r[k - 1]; k--) r[k] = r[k - 1];
						r[k] = value;
					}
				} else {
					std::sort(r, r + length);
				}
				for(uint32_t j = 0; j < length; j++) {
					if(j && r[j].key == r[j - 1].key) {
						number[r[j].row] = distinct - 1;
						continue;
					}
					p[distinct] = src[r[j].row];
					number[r[j].row] = distinct++;
				}
				begin = end;
			}
			points.resize(distinct, false, false);
			return true;
		}

		/// The four new primitives of every primitive, straight into the entries.
		template <class Entry> void write_primitives(Entry *out, const uint32_t *corners, const uint32_t *sides, uint32_t num_primitives, uint32_t n, uint32_t num_faces, uint32_t first_vertex) {
			for(uint32_t i = 0; i < num_primitives; i++) {
				const uint32_t *c = corners + (size_t)i * n;
				const uint32_t *s = sides + (size_t)i * n;
				Entry *o = out + (size_t)i * n * 4;
				if(n == 3) {
					for(uint32_t k = 0; k < 3; k++) {
						o[k * 3 + 0] = (Entry)(first_vertex + c[k]);
						o[k * 3 + 1] = (Entry)(num_faces + s[k]);
						o[k * 3 + 2] = (Entry)(num_faces + s[triangle_prev[k]]);
					}
					for(uint32_t k = 0; k < 3; k++) o[9 + k] = (Entry)(num_faces + s[k]);
				} else {
					for(uint32_t k = 0; k < 4; k++) {
						o[k * 4 + 0] = (Entry)(first_vertex + c[k]);
						o[k * 4 + 1] = (Entry)(num_faces + s[k]);
						o[k * 4 + 2] = (Entry)i;
						o[k * 4 + 3] = (Entry)(num_faces + s[quadrilateral_prev[k]]);
					}
				}
			}
		}

	} // namespace

	/*
	 */
	MeshSubdiv::MeshSubdiv() {}

	MeshSubdiv::~MeshSubdiv() {}

	float32_t MeshSubdiv::get_loop_weight(uint32_t k) {
		static const LoopWeights table;
		PELK_ASSERT(k < 64, "MeshSubdiv::get_loop_weight(): invalid valence");
		return table.weights[k];
	}

	/*
	 */
	bool MeshSubdiv::create(const MeshGeometry *src_geometry, const MeshAttribute *src_position_attribute, const MeshAttribute *src_crease_attribute, const MeshIndices *src_material_indices) {
		(void)src_geometry;
		const MeshIndices *src_position_indices = src_position_attribute->getIndices();

		uint32_t n = src_position_indices->getPrimitiveSize();
		if(n != 3 && n != 4) {
			Log::printf(Log::Error, "MeshSubdiv::create(): unknown primitive size %u\n", n);
			return false;
		}
		primitive_size = n;

		uint32_t num_src_positions = src_position_attribute->getSize();
		uint32_t num_primitives = src_position_indices->getSize() / n;
		uint32_t num_slots = num_primitives * n;
		if(src_material_indices && src_material_indices->getSize() < num_primitives) return false;
		primitive_count = num_primitives;

		// welded positions; rows with NaN lanes take the general weld
		Array<uint32_t> welded;
		if(!weld_positions(static_cast<const Vector3f*>(src_position_attribute->getData()), num_src_positions, points, welded)) {
			MeshOptimizer position_optimizer;
			position_optimizer.create(src_position_attribute->getData(), num_src_positions, 12, FormatRGBf32);
			if(position_optimizer.getNumIndices() != num_src_positions) return false;
			points.resize(position_optimizer.getSize(), false, true);
			if(points.size()) memcpy(points.get(), position_optimizer.getData(), (size_t)points.size() * 12);
			welded.copy(position_optimizer.getIndices().get(), num_src_positions);
		}
		uint32_t num_positions = points.size();

		// welded corners; an index outside the positions is refused, never used as an address
		const uint32_t num_entries = src_position_indices->getSize();
		uint32_t *corners = reset(slot_positions, num_entries);
		if(num_entries) src_position_indices->getData(corners, FormatRu32);
		for(uint32_t i = 0; i < num_slots; i++) {
			uint32_t index = corners[i];
			if(index >= num_src_positions) return false;
			corners[i] = welded[index];
		}
		slot_positions.resize(num_slots, false, false);

		// unique sides numbered in ascending (larger, smaller) order: bucketed by
		// the larger number, each bucket sorted by the smaller one
		const uint32_t *next = (n == 3) ? triangle_next : quadrilateral_next;
		ArrayStack<uint32_t, 1024> bucket_offsets;
		uint32_t *offsets = reset(bucket_offsets, num_positions + 1);
		std::fill(offsets, offsets + num_positions + 1, 0u);
		for(uint32_t i = 0; i < num_primitives; i++) {
			const uint32_t *c = corners + (size_t)i * n;
			if(i + Ahead < num_primitives) {
				for(uint32_t k = 0; k < n; k++) prefetch(offsets + c[Ahead * n + k]);
			}
			for(uint32_t k = 0; k < n; k++) offsets[std::max(c[k], c[next[k]]) + 1]++;
		}
		for(uint32_t i = 0; i < num_positions; i++) offsets[i + 1] += offsets[i];
		// (smaller number, side) per side, in side order within every bucket
		ArrayStack<uint64_t, 1024> sides;
		reset(sides, num_slots);
		{
			ArrayStack<uint32_t, 1024> fill;
			reset(fill, num_positions);
			uint32_t *f = fill.get();
			for(uint32_t i = 0; i < num_positions; i++) f[i] = offsets[i];
			for(uint32_t i = 0; i < num_primitives; i++) {
				const uint32_t *c = corners + (size_t)i * n;
				// the cursors two steps ahead, the places they name one step ahead
				if(i + Ahead * 2 < num_primitives) {
					for(uint32_t k = 0; k < n; k++) prefetch(f + c[Ahead * 2 * n + k]);
				}
				if(i + Ahead < num_primitives) {
					const uint32_t *a = c + Ahead * n;
					for(uint32_t k = 0; k < n; k++) prefetch(sides.get() + f[std::max(a[k], a[next[k]])]);
				}
				for(uint32_t k = 0; k < n; k++) {
					uint32_t a = c[k], b = c[next[k]];
					if(a > b) std::swap(a, b);
					sides[f[b]++] = ((uint64_t)a << 32) | (i * n + k);
				}
			}
		}
		uint32_t *edge_numbers = reset(slot_edges, num_slots);
		uint64_t *unique_pairs = reset(edge_ends, num_slots);
		// the sides of every edge, which makes a boundary and the edge point's divisor
		uint32_t *side_counts = reset(edge_sides, num_slots);
		uint32_t num_edges = 0;
		const uint64_t *sides_end = sides.get() + num_slots;
		for(uint32_t b = 0; b < num_positions; b++) {
			uint64_t *begin = sides.get() + offsets[b];
			uint64_t *end = sides.get() + offsets[b + 1];
			// a bucket holds a few sides: insertion sort
			for(uint64_t *i = begin + 1; i < end; i++) {
				uint64_t value = *i;
				uint64_t *j = i;
				for(; j > begin && *(j - 1) > value; j--) *j = *(j - 1);
				*j = value;
			}
			uint32_t last = Maxu32;
			for(uint64_t *side = begin; side < end; side++) {
				if(side + Ahead * 2 < sides_end) prefetch(edge_numbers + (uint32_t)(side[Ahead * 2] & 0xffffffffu));
				uint32_t a = (uint32_t)(*side >> 32);
				if(a != last) {
					side_counts[num_edges] = 0;
					unique_pairs[num_edges++] = ((uint64_t)b << 32) | a;
					last = a;
				}
				side_counts[num_edges - 1]++;
				edge_numbers[(uint32_t)(*side & 0xffffffffu)] = num_edges - 1;
			}
		}
		sides.release();
		bucket_offsets.release();
		edge_ends.resize(num_edges, false, false);
		edge_sides.resize(num_edges, false, false);

		// creases: pairs of position numbers; pairs that are no edge, or point
		// outside the positions, change nothing. Edges are unique and numbered
		// in ascending (larger, smaller) order, so a pair is found by bisection.
		float32_t *creases = reset(edge_creases, num_edges);
		std::fill(creases, creases + num_edges, 0.0f);
		const MeshIndices *crease_indices = (src_crease_attribute) ? src_crease_attribute->getIndices() : nullptr;
		if(crease_indices && src_crease_attribute->getSize()) {
			// refine refuses a list too short; this bound keeps other callers in it too
			uint32_t num_creases = std::min(src_crease_attribute->getSize(), crease_indices->getSize() / 2);
			for(uint32_t i = 0; i < num_creases; i++) {
				float32_t crease = src_crease_attribute->get<float32_t>(i);
				if(!(crease > 0.0f)) continue;
				uint32_t a = crease_indices->get(i * 2 + 0);
				uint32_t b = crease_indices->get(i * 2 + 1);
				if(a >= num_src_positions || b >= num_src_positions) continue;
				a = welded[a];
				b = welded[b];
				uint64_t key = ((uint64_t)std::max(a, b) << 32) | std::min(a, b);
				const uint64_t *edge = std::lower_bound(unique_pairs, unique_pairs + num_edges, key);
				if(edge != unique_pairs + num_edges && *edge == key) creases[edge - unique_pairs] = crease;
			}
		}

		// every boundary edge is a full crease
		for(uint32_t i = 0; i < num_edges; i++) {
			if(side_counts[i] == 1) creases[i] = 1.0f;
		}

		// the element records and their lists, for readers of the topology only
		if(!records) {
			positions.clear();
			position_edges.clear();
			position_primitives.clear();
			edges.clear();
			edge_primitives.clear();
			primitives.clear();
			return true;
		}

		positions.resize(num_positions, false, true);
		for(uint32_t i = 0; i < num_positions; i++) {
			Position &p = positions[i];
			p.position = points[i];
			p.index = Maxu32;
			p.edges.init(nullptr, 0, 0);
			p.primitives.init(nullptr, 0, 0);
		}

		// edges
		edges.resize(num_edges, false, true);
		for(uint32_t i = 0; i < num_edges; i++) {
			uint64_t pair = unique_pairs[i];
			Edge &e = edges[i];
			e.crease = creases[i];
			e.index = Maxu32;
			e.positions[0] = &positions[(uint32_t)(pair & 0xffffffffu)];
			e.positions[1] = &positions[(uint32_t)(pair >> 32)];
			e.primitives.init(nullptr, 0, 0);
		}

		// primitives
		primitives.resize(num_primitives, false, true);
		for(uint32_t i = 0; i < num_primitives; i++) {
			Primitive &p = primitives[i];
			p.position = Vector3f::zero;
			p.index = Maxu32;
			p.material = (src_material_indices) ? src_material_indices->get(i) : Maxu32;
			for(uint32_t k = 0; k < 4; k++) {
				p.positions[k] = (k < n) ? &positions[corners[i * n + k]] : nullptr;
				p.edges[k] = (k < n) ? &edges[edge_numbers[i * n + k]] : nullptr;
			}
		}

		// the adjacency lists: counted, then filled through dense cursors in
		// element order, so no element allocates and the element records are
		// written once each
		ArrayStack<uint32_t, 1024> cursor(std::max(num_positions, num_edges));

		// edge lists of positions, in edge order
		for(uint32_t i = 0; i < num_positions; i++) cursor[i] = 0;
		for(uint32_t i = 0; i < num_edges; i++) {
			uint64_t pair = unique_pairs[i];
			cursor[(uint32_t)(pair & 0xffffffffu)]++;
			cursor[(uint32_t)(pair >> 32)]++;
		}
		position_edges.resize(num_edges * 2, false, true);
		uint32_t offset = 0;
		for(uint32_t i = 0; i < num_positions; i++) {
			uint32_t count = cursor[i];
			if(count) positions[i].edges.init(position_edges.get() + offset, count, count);
			cursor[i] = offset;
			offset += count;
		}
		Edge **position_edge_list = position_edges.get();
		for(uint32_t i = 0; i < num_edges; i++) {
			uint64_t pair = unique_pairs[i];
			position_edge_list[cursor[(uint32_t)(pair & 0xffffffffu)]++] = &edges[i];
			position_edge_list[cursor[(uint32_t)(pair >> 32)]++] = &edges[i];
		}

		// primitive lists of edges, one entry per side, in primitive order
		edge_primitives.resize(num_slots, false, true);
		offset = 0;
		for(uint32_t i = 0; i < num_edges; i++) {
			uint32_t count = side_counts[i];
			if(count) edges[i].primitives.init(edge_primitives.get() + offset, count, count);
			cursor[i] = offset;
			offset += count;
		}
		Primitive **edge_primitive_list = edge_primitives.get();
		for(uint32_t i = 0, slot = 0; i < num_primitives; i++) {
			for(uint32_t k = 0; k < n; k++, slot++) edge_primitive_list[cursor[edge_numbers[slot]]++] = &primitives[i];
		}

		// primitive lists of positions, one entry per corner
		for(uint32_t i = 0; i < num_positions; i++) cursor[i] = 0;
		for(uint32_t i = 0; i < num_slots; i++) cursor[corners[i]]++;
		position_primitives.resize(num_slots, false, true);
		offset = 0;
		for(uint32_t i = 0; i < num_positions; i++) {
			uint32_t count = cursor[i];
			if(count) positions[i].primitives.init(position_primitives.get() + offset, count, count);
			cursor[i] = offset;
			offset += count;
		}
		Primitive **position_primitive_list = position_primitives.get();
		for(uint32_t i = 0, slot = 0; i < num_primitives; i++) {
			for(uint32_t k = 0; k < n; k++, slot++) position_primitive_list[cursor[corners[slot]]++] = &primitives[i];
		}

		return true;
	}

	/*
	 * Loop rules. The sums run in the order of the element lists that create
	 * builds (edges in edge order, primitives in primitive order), scattered
	 * from one pass over the sides and one over the edges, so the rules need
	 * no lists.
	 */
	float32_t MeshSubdiv::create_loop_points(MeshAttribute *dest) {
		static_assert(sizeof(Vector3f) == 12, "MeshSubdiv: packed positions");
		const Vector3f *P = points.get();
		const uint32_t *corners = slot_positions.get();
		const uint32_t *sides = slot_edges.get();
		const uint64_t *ends = edge_ends.get();
		const float32_t *creases = edge_creases.get();
		Vector3f *out = static_cast<Vector3f*>(dest->getData());
		const uint32_t num_edges = edge_ends.size();
		const uint32_t num_positions = points.size();

		// edge points: (3A + 3B + the other corners) / (their count + 6)
		struct EdgeSum {
			Vector3f s;
			uint32_t m;
		};
		Array<EdgeSum> edge_sums;
		EdgeSum *es = reset(edge_sums, num_edges);
		std::fill(es, es + num_edges, EdgeSum { Vector3f::zero, 0 });
		for(uint32_t i = 0; i < primitive_count; i++) {
			const uint32_t *c = corners + (size_t)i * 3;
			const uint32_t *e = sides + (size_t)i * 3;
			if(i + Ahead < primitive_count) {
				for(uint32_t k = 0; k < 3; k++) {
					prefetch(P + c[Ahead * 3 + k]);
					prefetch(es + e[Ahead * 3 + k]);
				}
			}
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t a = c[k], b = c[triangle_next[k]];
				EdgeSum &sum = es[e[k]];
				for(uint32_t j = 0; j < 3; j++) {
					if(c[j] == a || c[j] == b) continue;
					sum.s += P[c[j]];
					sum.m++;
				}
			}
		}

		// the vertex sums: other ends of all edges and of the creased ones
		struct VertexSum {
			Vector3f s;
			Vector3f t;
			float32_t w;
			uint32_t k;
			uint32_t c;
		};
		Array<VertexSum> vertex_sums;
		VertexSum *vs = reset(vertex_sums, num_positions);
		std::fill(vs, vs + num_positions, VertexSum { Vector3f::zero, Vector3f::zero, 0.0f, 0, 0 });
		for(uint32_t i = 0; i < num_edges; i++) {
			if(i + Ahead < num_edges) {
				uint32_t ahead = (uint32_t)(ends[i + Ahead] & 0xffffffffu);
				prefetch(P + ahead);
				prefetch(vs + ahead);
			}
			uint32_t a = (uint32_t)(ends[i] & 0xffffffffu), b = (uint32_t)(ends[i] >> 32);
			const Vector3f &A = P[a], &B = P[b];
			float32_t crease = creases[i];
			Vector3f point = (es[i].s + (A + B) * 3.0f) / (float32_t)(es[i].m + 6);
			if(crease > 0.0f) point = point + ((A + B) * 0.5f - point) * crease;
			out[edge_base + i] = point;
			VertexSum &sa = vs[a];
			sa.s += B;
			sa.k++;
			if(crease > 0.0f) {
				sa.t += B;
				sa.w += crease;
				sa.c++;
			}
			VertexSum &sb = vs[b];
			sb.s += A;
			sb.k++;
			if(crease > 0.0f) {
				sb.t += A;
				sb.w += crease;
				sb.c++;
			}
		}
		edge_sums.release();

		// vertex points
		float32_t max_crease = 0.0f;
		for(uint32_t i = 0; i < num_positions; i++) {
			const VertexSum &sum = vs[i];
			uint32_t k = sum.k;
			const Vector3f &V = P[i];
			if(k == 0 || k >= 64) {
				out[vertex_base + i] = V;
				continue;
			}
			Vector3f point = V + (sum.s / (float32_t)k - V) * get_loop_weight(k);
			if(sum.c == 2) point = point + ((sum.t + V * 6.0f) / 8.0f - point) * (sum.w / 2.0f);
			else if(sum.c >= 3) point = point + (V - point) * (sum.w / (float32_t)sum.c);
			out[vertex_base + i] = point;
			if(sum.w > max_crease) max_crease = sum.w;
		}
		return max_crease;
	}

	/*
	 * Catmull-Clark rules, scattered as the Loop rules are
	 */
	float32_t MeshSubdiv::create_catmull_clark_points(MeshAttribute *dest) {
		const Vector3f *P = points.get();
		const uint32_t *corners = slot_positions.get();
		const uint32_t *sides = slot_edges.get();
		const uint64_t *ends = edge_ends.get();
		const float32_t *creases = edge_creases.get();
		const uint32_t *side_counts = edge_sides.get();
		Vector3f *out = static_cast<Vector3f*>(dest->getData());
		const uint32_t num_edges = edge_ends.size();
		const uint32_t num_positions = points.size();

		// edge sums start at A + B
		Array<Vector3f> edge_sums;
		Vector3f *es = reset(edge_sums, num_edges);
		for(uint32_t i = 0; i < num_edges; i++) es[i] = P[(uint32_t)(ends[i] & 0xffffffffu)] + P[(uint32_t)(ends[i] >> 32)];

		// face points: the mean of the corners, added to the sums of their
		// edges and corners
		struct VertexSum {
			Vector3f E;
			Vector3f S;
			Vector3f T;
			float32_t w;
			uint32_t k;
			uint32_t j;
			uint32_t c;
		};
		Array<VertexSum> vertex_sums;
		VertexSum *vs = reset(vertex_sums, num_positions);
		std::fill(vs, vs + num_positions, VertexSum { Vector3f::zero, Vector3f::zero, Vector3f::zero, 0.0f, 0, 0, 0 });
		Vector3f *F = reset(face_points, primitive_count);
		for(uint32_t i = 0; i < primitive_count; i++) {
			const uint32_t *c = corners + (size_t)i * 4;
			const uint32_t *e = sides + (size_t)i * 4;
			if(i + Ahead < primitive_count) {
				for(uint32_t k = 0; k < 4; k++) {
					prefetch(P + c[Ahead * 4 + k]);
					prefetch(vs + c[Ahead * 4 + k]);
					prefetch(es + e[Ahead * 4 + k]);
				}
			}
			Vector3f f = (P[c[0]] + P[c[1]] + P[c[2]] + P[c[3]]) * 0.25f;
			F[i] = f;
			out[i] = f;
			for(uint32_t k = 0; k < 4; k++) es[e[k]] += f;
			for(uint32_t k = 0; k < 4; k++) {
				VertexSum &sum = vs[c[k]];
				sum.S += f;
				sum.j++;
			}
		}
		if(records) {
			for(uint32_t i = 0; i < primitive_count; i++) primitives[i].position = F[i];
		}

		// edge points: (A + B + the face points) / (their count + 2)
		for(uint32_t i = 0; i < num_edges; i++) {
			if(i + Ahead < num_edges) {
				uint32_t ahead = (uint32_t)(ends[i + Ahead] & 0xffffffffu);
				prefetch(P + ahead);
				prefetch(vs + ahead);
			}
			uint32_t a = (uint32_t)(ends[i] & 0xffffffffu), b = (uint32_t)(ends[i] >> 32);
			const Vector3f &A = P[a], &B = P[b];
			float32_t crease = creases[i];
			Vector3f point = es[i] / (float32_t)(side_counts[i] + 2);
			if(crease > 0.0f) point = point + ((A + B) * 0.5f - point) * crease;
			out[edge_base + i] = point;
			Vector3f sum = A + B;
			VertexSum &sa = vs[a];
			sa.E += sum;
			sa.k++;
			if(crease > 0.0f) {
				sa.T += sum;
				sa.w += crease;
				sa.c++;
			}
			VertexSum &sb = vs[b];
			sb.E += sum;
			sb.k++;
			if(crease > 0.0f) {
				sb.T += sum;
				sb.w += crease;
				sb.c++;
			}
		}
		edge_sums.release();

		// vertex points: (E / k + F / j + (j - 3) P) / j
		float32_t max_crease = 0.0f;
		for(uint32_t i = 0; i < num_positions; i++) {
			const VertexSum &sum = vs[i];
			uint32_t k = sum.k, j = sum.j;
			const Vector3f &V = P[i];
			if(k == 0 || j == 0) {
				out[vertex_base + i] = V;
				continue;
			}
			Vector3f point = (sum.E / (float32_t)k + sum.S / (float32_t)j + V * ((float32_t)j - 3.0f)) / (float32_t)j;
			if(sum.c == 2) point = point + ((sum.T + V * 4.0f) / 8.0f - point) * (sum.w / 2.0f);
			else if(sum.c >= 3) point = point + (V - point) * (sum.w / (float32_t)sum.c);
			out[vertex_base + i] = point;
			if(sum.w > max_crease) max_crease = sum.w;
		}
		return max_crease;
	}

	/*
	 */
	namespace {

		/// Counts of the steps to come in 64 bits; false when a step would need
		/// more than 32 bits for its positions or index values.
		bool check_counts(uint64_t num_positions, uint64_t num_primitives, uint32_t n, uint32_t steps) {
			// every side may be an edge of its own
			uint64_t num_edges = num_primitives * n;
			for(uint32_t i = 0; i < steps; i++) {
				uint64_t new_positions = num_positions + num_edges + ((n == 4) ? num_primitives : 0);
				uint64_t new_indices = num_primitives * n * 4;
				// the crease edges: two per split edge and n inside every primitive, two indices each
				uint64_t crease_indices = (num_edges * 2 + num_primitives * n) * 2;
				if(new_positions > Maxu32 || new_indices > Maxu32 || crease_indices > Maxu32) return false;
				num_positions = new_positions;
				num_edges = num_edges * 2 + num_primitives * n;
				num_primitives *= 4;
			}
			return true;
		}

	} // namespace

	/*
	 * the new points in the parameters of their source primitive; only the
	 * interpolated attributes read them, so they are made on the first one
	 */
	void MeshSubdiv::create_texcoords(const MeshAttribute *dest_position_attribute, const MeshAttribute *src_position_attribute) {
		const MeshIndices *src_position_indices = src_position_attribute->getIndices();
		uint32_t n = primitive_size;
		uint32_t num_primitives = primitive_count;
		const uint32_t values = (n == 3) ? 6 : 9;
		const uint32_t *corners = slot_positions.get();
		const uint32_t *sides = slot_edges.get();
		texcoords.resize(num_primitives * values, false, true);
		for(uint32_t i = 0; i < num_primitives; i++) {
			Vector2f *t = texcoords.get() + (size_t)i * values;
			const uint32_t *w = corners + (size_t)i * n;
			const uint32_t *e = sides + (size_t)i * n;
			uint32_t c[4] = { 0, 0, 0, 0 };
			for(uint32_t k = 0; k < n; k++) c[k] = src_position_indices->get(i * n + k);
			const Vector3f &v0 = src_position_attribute->get<Vector3f>(c[0]);
			const Vector3f &v1 = src_position_attribute->get<Vector3f>(c[1]);
			const Vector3f &v2 = src_position_attribute->get<Vector3f>(c[2]);
			if(n == 3) {
				for(uint32_t k = 0; k < 3; k++) {
					t[k] = Triangle::barycentric(v0, v1, v2, dest_position_attribute->get<Vector3f>(vertex_base + w[k]));
					t[3 + k] = Triangle::barycentric(v0, v1, v2, dest_position_attribute->get<Vector3f>(edge_base + e[k]));
				}
			} else {
				const Vector3f &v3 = src_position_attribute->get<Vector3f>(c[3]);
				for(uint32_t k = 0; k < 4; k++) {
					t[k] = Quadrilateral::barycentric(v0, v1, v2, v3, dest_position_attribute->get<Vector3f>(vertex_base + w[k]));
					t[4 + k] = Quadrilateral::barycentric(v0, v1, v2, v3, dest_position_attribute->get<Vector3f>(edge_base + e[k]));
				}
				t[8] = Quadrilateral::barycentric(v0, v1, v2, v3, face_points[i]);
			}
		}
	}

	bool MeshSubdiv::refine(MeshGeometry *dest_geometry, const MeshGeometry *src_geometry, uint32_t position, uint32_t steps, bool bounds) {

		// position attribute
		const MeshAttribute *src_position_attribute = nullptr;
		if(position == Maxu32) {
			uint32_t index = src_geometry->findAttribute(MeshAttribute::TypePosition, 0);
			if(index != Maxu32) src_position_attribute = src_geometry->getAttribute(index);
		} else {
			// a number past the attributes finds nothing, as in the reducer
			if(position < src_geometry->getNumAttributes()) src_position_attribute = src_geometry->getAttribute(position);
		}
		if(src_position_attribute == nullptr) {
			Log::print(Log::Error, "MeshSubdiv::refine(): can't find position attribute\n");
			return false;
		}
		if(src_position_attribute->getFormat() != FormatRGBf32) {
			Log::printf(Log::Error, "MeshSubdiv::refine(): unsupported position attribute format %s\n", src_position_attribute->getFormatName());
			return false;
		}
		const MeshIndices *src_position_indices = src_position_attribute->getIndices();
		if(src_position_indices == nullptr) {
			Log::print(Log::Error, "MeshSubdiv::refine(): position indices is null\n");
			return false;
		}
		if(!src_position_indices->isTriangle() && !src_position_indices->isQuadrilateral()) {
			Log::printf(Log::Error, "MeshSubdiv::refine(): unsupported position indices type %s\n", src_position_indices->getTypeName());
			return false;
		}
		uint32_t n = src_position_indices->getPrimitiveSize();
		uint32_t num_src_primitives = src_position_indices->getSize() / n;

		// crease attribute: two position numbers per value
		const MeshAttribute *src_crease_attribute = nullptr;
		uint32_t crease_index = src_geometry->findAttribute(MeshAttribute::TypeCrease, 0);
		if(crease_index != Maxu32) {
			src_crease_attribute = src_geometry->getAttribute(crease_index);
			if(src_crease_attribute->getFormat() != FormatRf32) {
				Log::printf(Log::Error, "MeshSubdiv::refine(): unsupported crease attribute format %s\n", src_crease_attribute->getFormatName());
				return false;
			}
			if(src_crease_attribute->getIndices() == nullptr) {
				Log::print(Log::Error, "MeshSubdiv::refine(): crease indices is null\n");
				return false;
			}
			if(src_crease_attribute->getIndices()->getSize() / 2 < src_crease_attribute->getSize()) {
				Log::print(Log::Error, "MeshSubdiv::refine(): invalid crease indices size\n");
				return false;
			}
		}

		// material indices: one per primitive
		const MeshIndices *src_material_indices = nullptr;
		uint32_t material_index = src_geometry->findIndices(MeshIndices::TypeMaterial);
		if(material_index != Maxu32) {
			src_material_indices = src_geometry->getIndices(material_index);
			if(src_material_indices->getSize() != num_src_primitives) {
				Log::print(Log::Error, "MeshSubdiv::refine(): invalid material indices size\n");
				return false;
			}
		}

		// the counts of every step to come, before anything is allocated
		if(!check_counts(src_position_attribute->getSize(), num_src_primitives, n, steps) || !create(src_geometry, src_position_attribute, src_crease_attribute, src_material_indices)) {
			Log::print(Log::Error, "MeshSubdiv::refine(): can't create primitives\n");
			return false;
		}
		PELK_ASSERT(primitive_size == 3 || primitive_size == 4, "MeshSubdiv::refine(): unknown primitive size");

		// numbering: face points, edge points, vertex points
		uint32_t num_primitives = primitive_count;
		uint32_t num_edges = edge_ends.size();
		uint32_t num_positions = points.size();
		uint32_t num_faces = (n == 4) ? num_primitives : 0;
		uint32_t num_dest_positions = num_faces + num_edges + num_positions;
		edge_base = num_faces;
		vertex_base = num_faces + num_edges;
		if(records) {
			for(uint32_t i = 0; i < num_faces; i++) primitives[i].index = i;
			for(uint32_t i = 0; i < num_edges; i++) edges[i].index = num_faces + i;
			for(uint32_t i = 0; i < num_positions; i++) positions[i].index = num_faces + num_edges + i;
		}

		// the new points
		MeshAttribute *dest_position_attribute = new MeshAttribute(src_position_attribute->getType(), src_position_attribute->getFormat(), num_dest_positions, src_position_attribute->getName().get(), src_position_attribute->getIndex());
		Pages::adviseHuge(dest_position_attribute->getData(), (size_t)num_dest_positions * sizeof(Vector3f));
		dest_geometry->addAttribute(dest_position_attribute, nullptr, false);
		float32_t max_crease = (n == 3) ? create_loop_points(dest_position_attribute) : create_catmull_clark_points(dest_position_attribute);

		// four primitives per primitive
		Format format = (num_dest_positions <= 0xfffeu) ? FormatRu16 : FormatRu32;
		MeshIndices *dest_position_indices = new MeshIndices(src_position_indices->getType(), format, num_primitives * n * 4, src_position_indices->getName().get());
		Pages::adviseHuge(dest_position_indices->getData(), (size_t)num_primitives * n * 4 * ((format == FormatRu16) ? 2 : 4));
		// vertex point numbers follow the welded numbers, edge point numbers the edge numbers
		const uint32_t first_vertex = vertex_base;
		const uint32_t *corners = slot_positions.get();
		const uint32_t *sides = slot_edges.get();
		if(format == FormatRu16) write_primitives(static_cast<uint16_t*>(dest_position_indices->getData()), corners, sides, num_primitives, n, num_faces, first_vertex);
		else write_primitives(static_cast<uint32_t*>(dest_position_indices->getData()), corners, sides, num_primitives, n, num_faces, first_vertex);
		dest_geometry->addAttribute(dest_position_attribute, dest_position_indices, true);

		// crease edges: both halves of every edge keep its weight, the edges
		// inside the primitives are smooth
		if(max_crease > 0.0f) {
			uint32_t num_values = num_edges * 2 + num_primitives * n;
			const char *name = (src_crease_attribute) ? src_crease_attribute->getName().get() : nullptr;
			const char *indices_name = (src_crease_attribute) ? src_crease_attribute->getIndices()->getName().get() : nullptr;
			MeshAttribute *dest_crease_attribute = new MeshAttribute(MeshAttribute::TypeCrease, FormatRf32, num_values, name, 0);
			MeshIndices *dest_crease_indices = new MeshIndices(MeshIndices::TypeEdge, format, num_values * 2, indices_name);
			const uint64_t *ends = edge_ends.get();
			const float32_t *creases = edge_creases.get();
			for(uint32_t i = 0; i < num_edges; i++) {
				uint32_t a = (uint32_t)(ends[i] & 0xffffffffu), b = (uint32_t)(ends[i] >> 32);
				dest_crease_attribute->set(i * 2 + 0, creases[i]);
				dest_crease_attribute->set(i * 2 + 1, creases[i]);
				dest_crease_indices->set(i * 4, first_vertex + a, num_faces + i, num_faces + i, first_vertex + b);
			}
			for(uint32_t i = 0; i < num_primitives; i++) {
				const uint32_t *e = sides + (size_t)i * n;
				for(uint32_t k = 0; k < n; k++) {
					uint32_t value = num_edges * 2 + i * n + k;
					uint32_t other = (n == 3) ? num_faces + e[triangle_next[k]] : i;
					dest_crease_attribute->set(value, 0.0f);
					dest_crease_indices->set(value * 2, num_faces + e[k], other);
				}
			}
			dest_geometry->addAttribute(dest_crease_attribute, dest_crease_indices, false);
		}

		create_attributes(dest_geometry, dest_position_attribute, src_geometry, src_position_attribute);

		// materials follow their primitives
		if(src_material_indices) {
			MeshIndices *dest_material_indices = new MeshIndices(MeshIndices::TypeMaterial, src_material_indices->getFormat(), num_primitives * 4, src_material_indices->getName().get());
			for(uint32_t i = 0; i < num_primitives; i++) {
				uint32_t material = src_material_indices->get(i);
				dest_material_indices->set(i * 4, material, material, material, material);
			}
			dest_geometry->addIndices(dest_material_indices, false);
		}

		// the bounds of the new positions, whatever their set
		if(bounds) dest_geometry->createBounds(false, dest_geometry->findAttribute(dest_position_attribute));

		return true;
	}

} // namespace Pelk
