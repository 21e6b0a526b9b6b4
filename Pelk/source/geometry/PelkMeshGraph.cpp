// The levels of the cluster graph: merging records of clusters, reducing a
// level, the spatial sort, the progress rule and the hierarchy of one geometry.
#include <core/PelkAsyncTasks.h>
#include <core/PelkLog.h>
#include <core/PelkSort.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <math/PelkScalar.h>

#include "PelkMeshGraph.h"
#include "PelkMeshReduce.h"

namespace Pelk {

	/*
	 */
	uint32_t MeshGeometryGraph::get_progress(uint32_t numerator, uint32_t denominator, uint32_t offset) {
		// The fourth power keeps the value low while a level still has many clusters and raises it
		// quickly near the root. It advances in steps of 9, which leaves room for the stage
		// offsets between two steps. With 10 clusters left of 100, k is 0.9, 90 * k^4 is about 59,
		// 59 / 9 is 6, and the result is offset + 54.
		float32_t k = 1.0f - (float32_t)numerator / (float32_t)denominator;
		float32_t k2 = k * k;
		return offset + 9 * (toIntegerSaturated<uint32_t>(90.0f * (k2 * k2)) / 9);
	}

	// Returns false only when the callback does, which create treats as a request to stop. Without
	// a callback the work always continues.
	bool MeshGeometryGraph::set_progress(const MeshGraph::ProgressCallback *func, uint32_t numerator, uint32_t denominator, uint32_t offset) {
		if(func == nullptr) return true;
		uint32_t progress = get_progress(numerator, denominator, offset);
		// Reported values strictly increase. While the level size stays within the same step of 9,
		// a new iteration starts again at offset 2 after 7 was reported, and that call is dropped
		// here.
		if(old_progress >= progress) return true;
		old_progress = progress;
		return func->run(progress);
	}

	/*
	 */
	uint32_t MeshGeometryGraph::get_morton(uint32_t x, uint32_t y, uint32_t z) {
		// Interleaves the low 10 bits of each coordinate into a 30-bit key, x in the lowest bit of
		// each triple; higher bits are ignored. For x = 1, y = 2, z = 0 the set bits are 0 and 4,
		// so the key is 17.
		uint32_t key = 0;
		for(uint32_t i = 0; i < 10; i++) {
			key |= ((x >> i) & 1u) << (3 * i);
			key |= ((y >> i) & 1u) << (3 * i + 1);
			key |= ((z >> i) & 1u) << (3 * i + 2);
		}
		return key;
	}

	// Quantizes a centre to 1024 cells per axis relative to min. The scale is expected to map the
	// largest extent to 1, so a centre halfway along that axis gives cell 512.
	uint32_t MeshGeometryGraph::get_morton(const Vector3f &center, const Vector3f &min, float32_t scale) {
		uint32_t q[3];
		for(uint32_t k = 0; k < 3; k++) {
			float32_t value = (center[k] - min[k]) * scale;
			// NaN stays NaN here and gives 0 below; a scaled 1.0 masks to 0
			value = (value < 0.0f) ? 0.0f : (value > 1.0f) ? 1.0f : value;
			q[k] = toIntegerSaturated<uint32_t>(value * 1024.0f) & 1023u;
		}
		return get_morton(q[0], q[1], q[2]);
	}

	// Orders the geometries along a Morton curve through their box centres, so that neighbours in
	// space tend to be neighbours in the array. Only the pointers move; an empty array is left
	// alone.
	bool MeshGeometryGraph::sort_geometries(Array<MeshGeometry*> &geometries) const {
		uint32_t num = geometries.size();
		if(num == 0) return true;
		BoundBoxf bound_box;
		for(const MeshGeometry *geometry : geometries) bound_box.expand(geometry->getBoundBox());
		Vector3f extent = bound_box.max - bound_box.min;
		// One scale for all axes keeps the cells cubic. Extents of 10, 5 and 2 give 0.1, so y
		// offsets reach 0.5 at most. The lower bound avoids a division by zero when all the boxes
		// share one point.
		float32_t scale = 1.0f / Pelk::max(Pelk::max(extent.x, extent.y), Pelk::max(extent.z, 0.000001f));
		ArrayStack<uint32_t, 1024> keys(num);
		for(uint32_t i = 0; i < num; i++) {
			const BoundBoxf &bb = geometries[i]->getBoundBox();
			keys[i] = get_morton((bb.min + bb.max) * 0.5f, bound_box.min, scale);
		}
		// The geometries are permuted together with their keys, so both arrays must have num
		// elements.
		quickSort(keys.get(), geometries.get(), num, [](uint32_t k0, uint32_t k1) -> int32_t {
			return (k0 < k1) ? -1 : (k0 > k1) ? 1 : 0;
		});
		return true;
	}

	/*
	 */
	bool MeshGeometryGraph::merge_geometries(Array<MeshGeometry*> &dest_geometries, const Array<MeshGeometry*> &src_geometries, const Array<Vector4u> &islands) const {
		// Appends one geometry per island in island order, which create relies on when it pairs
		// level[i] with islands[i]. An island names up to four source geometries, with Maxu32
		// marking a free slot.
		dest_geometries.reserve(dest_geometries.size() + islands.size());
		ArrayStack<GeometryIndices, 16> lists[4];
		ArrayStack<const MeshAttribute*, 16> attributes;
		ArrayStack<uint32_t, 1024> values;
		for(const Vector4u &island : islands) {
			if(island.x == Maxu32) continue;
			for(uint32_t j = 0; j < 4; j++) {
				lists[j].clear();
				if(island[j] != Maxu32) get_indices(lists[j], src_geometries[island[j]]);
			}
			if(lists[0].size() == 0) {
				Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): can't find primitive indices\n");
				return false;
			}
			// Members are taken from the front up to the first slot without index lists, so used
			// slots have to be contiguous.
			uint32_t num_slots = 0;
			while(num_slots < 4 && lists[num_slots].size()) num_slots++;

			MeshGeometry *geometry = new MeshGeometry();
			// Appended before it is filled, so that on any error return below the partly built
			// geometry already belongs to the destination array and is deleted with it.
			dest_geometries.append(geometry);
			// The m-th index list of every member is joined into the m-th list of the result,
			// along with the attributes it indexes.
			for(uint32_t m = 0; m < lists[0].size(); m++) {
				const GeometryIndices &first = lists[0][m];
				uint32_t num_attributes = first.attributes.size();
				uint32_t offset = 0;
				values.clear();
				for(uint32_t j = 0; j < num_slots; j++) {
					// Members are matched by list position, so each needs at least as many lists
					// as the first one.
					if(lists[j].size() <= m) {
						Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid number of attributes\n");
						return false;
					}
					// A reference, not a copy: a reordering of the attributes done below has to
					// remain in lists for the copy loop at the end.
					GeometryIndices &entry = lists[j][m];
					if(entry.indices->getType() != first.indices->getType()) {
						Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid indices type\n");
						return false;
					}
					if(entry.attributes.size() != num_attributes) {
						Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid number of attributes\n");
						return false;
					}
					bool reorder = false;
					for(uint32_t k = 0; k < num_attributes; k++) reorder |= (entry.attributes[k]->getType() != first.attributes[k]->getType());
					// Members may hold the same attributes in another order. They are brought into
					// the first member's order by type and index, because the byte copy below
					// pairs them by position alone.
					if(reorder) {
						attributes.clear();
						for(const MeshAttribute *attribute : first.attributes) {
							for(const MeshAttribute *a : entry.attributes) {
								if(a->getType() == attribute->getType() && a->getIndex() == attribute->getIndex()) {
									attributes.append(a);
									break;
								}
							}
						}
						// A smaller count means that an attribute of the first member has no
						// counterpart here.
						if(attributes.size() != num_attributes) {
							Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid attributes type\n");
							return false;
						}
						entry.attributes.copy(attributes.get(), attributes.size());
					}
					// the values are copied as bytes: every member needs the first's layout
					uint32_t num_vertices = entry.attributes[0]->getSize();
					for(uint32_t k = 0; k < num_attributes; k++) {
						const MeshAttribute *attribute = entry.attributes[k];
						if(attribute->getFormat() != first.attributes[k]->getFormat() || attribute->getSize() != num_vertices) {
							Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid attributes type\n");
							return false;
						}
					}
					const MeshIndices *indices = entry.indices;
					// An index past the member's own vertices would, once shifted by offset, point
					// into the vertices of the next member. Emptied lists have no index to check.
					if(indices->getSize() && indices->getMaxIndex() >= num_vertices) {
						Log::printf(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid index %u\n", indices->getMaxIndex());
						return false;
					}
					// Added in 64 bits, since a 32-bit sum would wrap around before the
					// comparison.
					if((uint64_t)offset + num_vertices > Maxu32) {
						Log::print(Log::Error, "MeshGeometryGraph::merge_geometries(): invalid number of attributes\n");
						return false;
					}
					// Indices are shifted by the vertices of the members before. If the first
					// member has 100 vertices, index 5 of the second becomes 105.
					for(uint32_t i = 0; i < indices->getSize(); i++) values.append(indices->get(i) + offset);
					offset += num_vertices;
				}

				// With 65534 vertices the highest 16-bit index is 65533; from 65535 vertices on
				// the list is 32-bit, so 0xffff never occurs as a 16-bit index.
				Format format = (offset < 0xffffu) ? FormatRu16 : FormatRu32;
				MeshIndices *indices = new MeshIndices(first.indices->getType(), format, values.size(), first.indices->getName().get());
				// The values are gathered as 32-bit and handed over in that format, whichever
				// format the list has. A list joined only from emptied halves stays empty.
				if(values.size()) indices->setData(values.get(), FormatRu32, values.size(), 1);
				geometry->addIndices(indices, true);
				for(uint32_t k = 0; k < num_attributes; k++) {
					const MeshAttribute *src = first.attributes[k];
					MeshAttribute *attribute = new MeshAttribute(src->getType(), src->getFormat(), offset, src->getName().get(), src->getIndex());
					uint8_t *data = (uint8_t*)attribute->getData();
					// Members are copied in the same slot order in which offset grew, which is
					// what makes the shifted indices valid. The earlier format and size checks
					// ensure that the bytes fill exactly offset elements.
					for(uint32_t j = 0; j < num_slots; j++) {
						const MeshAttribute *member = lists[j][m].attributes[k];
						memcpy(data, member->getData(), member->getBytes());
						data += member->getBytes();
					}
					geometry->addAttribute(attribute, indices, true);
				}
			}
		}
		return true;
	}

	/*
	 */
	bool MeshGeometryGraph::collapse_geometry(Array<MeshGeometry*> &geometries, uint32_t index, uint32_t, uint32_t max_primitives) const {
		// Replaces the merged geometry at index by a reduced one. On failure the slot keeps the
		// merged geometry, so it always holds a valid pointer. Only the primitive count steers
		// this step; the vertex limit is enforced later by limit_geometry.
		MeshGeometry *src = geometries[index];
		if(!src->optimizeAttributes(Maxu32)) {
			Log::print(Log::Error, "MeshGeometryGraph::collapse_geometry(): can't optimize attributes\n");
			return false;
		}
		const MeshAttribute *position = find_position(src);
		if(position == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::collapse_geometry(): can't find position attribute\n");
			return false;
		}
		const MeshIndices *indices = position->getIndices();
		if(indices == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::collapse_geometry(): can't find position indices\n");
			return false;
		}
		uint32_t primitive_size = indices->getPrimitiveSize();
		uint32_t num_primitives = (primitive_size) ? indices->getSize() / primitive_size : 0;
		// At least half of the primitives are to go, more if the merge is far above the limit.
		// With a limit of 128, 200 primitives give 0.5 and 512 give 0.25. Without primitives the
		// division is skipped.
		float32_t ratio = (num_primitives) ? Pelk::min((float32_t)max_primitives / (float32_t)num_primitives, 0.5f) : 0.5f;

		MeshGeometry *dest = new MeshGeometry();
		float32_t error = 0.0f;
		if(!MeshReduce::collapse(dest, src, ratio, 0.0f, nullptr, Maxu32, &error)) {
			delete dest;
			return false;
		}
		dest->setVisibilityError(error);
		if(!dest->optimizeAttributes(Maxu32)) {
			Log::print(Log::Error, "MeshGeometryGraph::collapse_geometry(): can't optimize attributes\n");
			delete dest;
			return false;
		}
		const MeshAttribute *dest_position = find_position(dest);
		// A result that has lost all its vertices or indices, or for which no bounds can be made,
		// is rejected in favour of the merged geometry.
		if(dest_position == nullptr || dest_position->getSize() == 0 || dest_position->getIndices() == nullptr || dest_position->getIndices()->getSize() == 0 || !dest->createBounds(false, Maxu32)) {
			delete dest;
			return false;
		}
		// The slot is switched only after every check has passed. No child links exist yet at this
		// point in create, so deleting src leaves nothing pointing at it.
		geometries[index] = dest;
		delete src;
		return true;
	}

	// Runs one task per geometry. Each task writes only its own slot, so no lock is needed, but
	// the array must not be resized until the wait returns. A failed reduction is not reported:
	// that geometry simply stays unreduced.
	bool MeshGeometryGraph::collapse_geometries(Array<MeshGeometry*> &geometries, uint32_t max_attributes, uint32_t max_primitives, Async *async) const {
		AsyncTasks tasks(async, geometries.size());
		for(uint32_t i = 0; i < geometries.size(); i++) {
			tasks.run([this](Array<MeshGeometry*> *g, uint32_t index, uint32_t a, uint32_t p) {
				collapse_geometry(*g, index, a, p);
			}, &geometries, i, max_attributes, max_primitives);
		}
		tasks.wait();
		return true;
	}

	/*
	 */
	namespace {

		using Level = Array<MeshGeometry*>;

		/// The levels of one graph: every geometry still held is deleted with it.
		struct GraphLevels {
			// Lets create return from any error without cleanup of its own. On success the levels
			// have been emptied first, so nothing handed to the caller is deleted here.
			~GraphLevels() {
				for(Level &level : levels) release(level);
				release(halved);
			}
			static void release(Level &level) {
				for(MeshGeometry *geometry : level) delete geometry;
				// Clearing after the deletes keeps a later release, or the destructor, from
				// deleting the same pointers again.
				level.clear();
			}

			ArrayStack<Level, 256> levels;
			Level halved;
		};

		/// Vertices and triangles of a geometry; false without positions.
		bool get_sizes(const MeshAttribute *position, uint32_t primitive_size, uint32_t &num_attributes, uint32_t &num_primitives) {
			num_attributes = position->getSize();
			const MeshIndices *indices = position->getIndices();
			num_primitives = (indices && primitive_size) ? indices->getSize() / primitive_size : 0;
			return true;
		}

		/// The number of triangles to aim at for the excess over both limits.
		float32_t get_excess(uint32_t num_attributes, uint32_t num_primitives, uint32_t primitive_size, uint32_t max_attributes) {
			// Each vertex over its limit counts as primitive_size extra primitives. With 200
			// triangles and 300 vertices against a limit of 256, the excess is 200 + 44 * 3 = 332.
			// The product is 64-bit so that it can't overflow.
			uint64_t excess = num_primitives;
			if(num_attributes > max_attributes) excess += (uint64_t)(num_attributes - max_attributes) * primitive_size;
			return (float32_t)excess;
		}

		/// The factor of the limit pass's ratio for an excess: max_primitives /
		/// excess, or num_primitives / excess when the excess is within
		/// max_primitives (only the vertex limit is exceeded), where a factor of
		/// one or more would keep every triangle again and never reach the limit.
		float32_t get_factor(float32_t excess, uint32_t num_primitives, uint32_t max_primitives) {
			// Continuing with an excess of 332 for 200 triangles: a primitive limit of 256 gives
			// 256 / 332, about 0.77, while a limit of 400 gives 200 / 332, about 0.60. The negated
			// test also catches NaN.
			if(!(excess > 0.0f)) return 1.0f;
			if(excess > (float32_t)max_primitives) return (float32_t)max_primitives / excess;
			return (float32_t)num_primitives / excess;
		}

	} // namespace

	// Reduces the geometry in place until it meets both limits. The object itself must survive,
	// because its children and parents already point to it; only its indices, attributes and
	// possibly its error are replaced. A geometry within the limits is not touched.
	bool MeshGeometryGraph::limit_geometry(MeshGeometry *g, uint32_t max_attributes, uint32_t max_primitives) const {
		const MeshAttribute *g_position = find_position(g);
		if(g_position == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): can't find position attribute\n");
			return false;
		}
		uint32_t primitive_size = (g_position->getIndices()) ? g_position->getIndices()->getPrimitiveSize() : 0;
		uint32_t num_attributes = 0, num_primitives = 0;
		get_sizes(g_position, primitive_size, num_attributes, num_primitives);
		if(num_attributes <= max_attributes && num_primitives <= max_primitives) return true;
		float32_t excess = get_excess(num_attributes, num_primitives, primitive_size, max_attributes);
		float32_t ratio = get_factor(excess, num_primitives, max_primitives);
		for(uint32_t j = 0;; j++) {
			MeshGeometry *temp = new MeshGeometry();
			float32_t error = 0.0f;
			// Every try starts again from g with a smaller ratio instead of reducing the previous
			// try further, so the error describes a single reduction.
			if(!MeshReduce::collapse(temp, g, -ratio, 0.0f, nullptr, Maxu32, &error)) {
				delete temp;
				Log::print(Log::Error, "MeshGeometryGraph::create(): can't collapse geometry\n");
				return false;
			}
			if(!temp->optimizeAttributes(Maxu32)) {
				delete temp;
				Log::print(Log::Error, "MeshGeometryGraph::create(): can't optimize attributes\n");
				return false;
			}
			const MeshAttribute *temp_position = find_position(temp);
			if(temp_position == nullptr) {
				delete temp;
				Log::print(Log::Error, "MeshGeometryGraph::create(): can't find position attribute\n");
				return false;
			}
			// The ninth try is accepted whatever its size, which bounds the loop when the reducer
			// can't get below the limits.
			bool accept = (j > 7);
			if(!accept) {
				get_sizes(temp_position, primitive_size, num_attributes, num_primitives);
				accept = (num_attributes <= max_attributes && num_primitives <= max_primitives);
				if(!accept) {
					excess = get_excess(num_attributes, num_primitives, primitive_size, max_attributes);
					// The factors accumulate. If a ratio of 0.77 still leaves an excess of 300
					// against a limit of 256, the next try uses 0.77 * 256 / 300, about 0.66.
					ratio *= get_factor(excess, num_primitives, max_primitives);
				}
			}
			if(!accept) {
				delete temp;
				continue;
			}
			// the attributes move into G, which keeps its identity, links and bounds
			if(!(error <= g->getVisibilityError())) g->setVisibilityError(error);
			g->clearIndices();
			g->clearAttributes();
			// the lists first: taking a list out of temp clears its attributes' links
			ArrayStack<MeshAttribute*, 16> attributes(temp->getNumAttributes(), temp->getAttributes().get());
			ArrayStack<MeshIndices*, 16> attribute_indices(attributes.size());
			for(uint32_t k = 0; k < attributes.size(); k++) attribute_indices[k] = attributes[k]->getIndices();
			for(uint32_t k = 0; k < attributes.size(); k++) g->addAttribute(attributes[k], attribute_indices[k], true);
			delete temp;
			return true;
		}
	}

	// Builds the levels bottom up: split into clusters, then repeatedly halve, group, merge and
	// reduce until one geometry is left. The limit pass and the upward pass of errors follow. The
	// results are appended to geometries only at the very end, so a failed or stopped call adds
	// nothing to it.
	bool MeshGeometryGraph::create(Array<MeshGeometry*> &geometries, MeshGeometry *geometry, uint32_t max_attributes, uint32_t max_primitives, const MeshGraph::ProgressCallback *func, Async *async) {
		if(geometry == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): geometry is null\n");
			return false;
		}
		// Three vertices are the least a triangle needs, and the upper bound keeps every vertex
		// index of a cluster within 16 bits.
		if(max_attributes >= 0xffffu || max_attributes < 3) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): invalid number of attributes\n");
			return false;
		}
		if(max_primitives >= 0xffffu || max_primitives < 1) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): invalid number of primitives\n");
			return false;
		}

		const MeshAttribute *position = find_position(geometry);
		if(position == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): can't find position attribute\n");
			return false;
		}
		const MeshIndices *position_indices = position->getIndices();
		if(position_indices == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): can't find position indices\n");
			return false;
		}
		// A quad counts as two triangles, so a limit of 128 primitives allows 64 quads in an
		// island.
		uint32_t island_primitives = (position_indices->isQuadrilateral()) ? (max_primitives >> 1) : max_primitives;
		uint32_t island = geometry->createIslands(max_attributes, island_primitives, true, Maxu32, Maxu32, false);
		if(island == Maxu32) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): can't create islands\n");
			return false;
		}
		if(!set_progress(func, 1, 1, 1)) return false;

		// From here on graph owns every geometry created, including those of a level that is only
		// partly built.
		GraphLevels graph;
		ArrayStack<Level, 256> &levels = graph.levels;
		levels.append(Level());
		if(!split_islands(levels[0], geometry, island, async)) {
			Log::print(Log::Error, "MeshGeometryGraph::create(): can't split islands\n");
			return false;
		}
		sort_geometries(levels[0]);
		// The finest level has the most clusters, so its size is the denominator of all later
		// progress values.
		uint32_t num_clusters = levels[0].size();

		Array<Connections> connections;
		Array<Vector4u> islands;
		for(uint32_t iteration = 0; iteration < 256; iteration++) {
			uint32_t last = levels.size() - 1;
			uint32_t num_last = levels[last].size();
			// A single geometry is the root, and there is nothing left to group.
			if(num_last < 2) break;

			uint32_t halved = 0;
			// Halving lets the two parts of a cluster join different groups, so that cluster
			// borders can move from level to level. Up to four clusters fit into one island as
			// they are.
			if(num_last > 4) {
				if(!split_geometries(graph.halved, levels[last], async)) {
					Log::print(Log::Error, "MeshGeometryGraph::create(): can't split geometries\n");
					return false;
				}
				halved = 1;
				// both halves of a one-primitive cluster hold its primitive: the second
				// keeps its vertices and bounds for the grouping and the links, but no
				// primitive, so that no merged level holds the primitive twice
				for(uint32_t k = 0; k < num_last; k++) {
					const MeshAttribute *cluster_position = find_position(levels[last][k]);
					const MeshIndices *cluster_indices = (cluster_position) ? cluster_position->getIndices() : nullptr;
					if(cluster_indices == nullptr || cluster_indices->getSize() != cluster_indices->getPrimitiveSize()) continue;
					// Only the index lists are emptied; the half keeps its place, because its
					// number still has to lead back to cluster k.
					for(MeshIndices *indices : graph.halved[k * 2 + 1]->getIndices()) indices->setSize(0);
				}
			}
			const Level &working = (halved) ? graph.halved : levels[last];

			if(!set_progress(func, num_last, num_clusters, 2)) return false;
			if(!create_connections(connections, working)) {
				Log::print(Log::Error, "MeshGeometryGraph::create(): can't create connections\n");
				return false;
			}
			if(!set_progress(func, num_last, num_clusters, 3)) return false;
			create_islands(islands, working, connections);
			if(!set_progress(func, num_last, num_clusters, 4)) return false;

			levels.append(Level());
			Level &level = levels[last + 1];
			// Taken again because appending a level may move the array, which would leave the
			// earlier reference dangling when it refers to levels[last].
			const Level &working_level = (halved) ? graph.halved : levels[last];
			if(!merge_geometries(level, working_level, islands)) {
				Log::print(Log::Error, "MeshGeometryGraph::create(): can't merge geometries\n");
				return false;
			}
			if(!set_progress(func, level.size(), num_clusters, 5)) return false;
			collapse_geometries(level, max_attributes, max_primitives, async);
			if(!set_progress(func, level.size(), num_clusters, 6)) return false;

			// each merged geometry is the parent of the clusters it was made from
			const Level &children = levels[last];
			// Pairs by position: merging appended in island order and the reduction replaced
			// geometries within their slots. Sorting the level has to wait until this loop is
			// done.
			for(uint32_t i = 0; i < islands.size(); i++) {
				MeshGeometry *parent = level[i];
				BoundBoxf bound_box = parent->getBoundBox();
				BoundSpheref bound_sphere = parent->getBoundSphere();
				for(uint32_t j = 0; j < 4 && islands[i][j] != Maxu32; j++) {
					// Halves 2k and 2k + 1 both belong to cluster k, so 6 and 7 give 3. When
					// nothing was halved the shift is 0. The links go to the clusters, as the
					// halves are deleted at the end of the iteration.
					MeshGeometry *child = children[islands[i][j] >> halved];
					const BoundBoxf &child_box = child->getBoundBox();
					// The parent's bounds cover its children's bounds and not just its own reduced
					// surface, so bounds nest from the root down to the finest clusters.
					bound_box.expand(child_box);
					bound_sphere.expand(child->getBoundSphere().getCenter(), child->getBoundSphere().getRadius());
					// The first half of a cluster to be met fills parent slot 0 and the second
					// fills slot 1, also when both halves ended up in the same island.
					if(child->getParent0() == nullptr) parent->addChild0(child, true);
					else if(child->getParent1() == nullptr) parent->addChild1(child, true);
					else if(child->getParent0() != parent && child->getParent1() != parent) {
						// Two halves can lead to two parents at most, so a third one means that
						// the islands are inconsistent.
						Log::print(Log::Error, "MeshGeometryGraph::create(): can't create hierarchy\n");
						return false;
					}
				}
				parent->setBoundBox(bound_box);
				parent->setBoundSphere(bound_sphere);
			}
			sort_geometries(level);
			if(!set_progress(func, level.size(), num_clusters, 7)) return false;
			GraphLevels::release(graph.halved);
		}

		// limit pass: every geometry under both limits, one task each; every
		// geometry is reduced on its own, so the pool size changes nothing.
		// Without a pool the pass ends at the first failure.
		uint32_t num_geometries = 0;
		for(const Level &level : levels) num_geometries += level.size();
		{
			// One byte per geometry, written only by its own task, so the tasks share no state.
			Array<uint8_t> results(num_geometries, (uint8_t)1);
			AsyncTasks tasks(async, num_geometries);
			bool failed = false;
			uint32_t k = 0;
			for(Level &level : levels) {
				for(MeshGeometry *g : level) {
					// Leaves the inner loop only. The remaining levels are still entered but break
					// at once, so k stays at the number of tasks started.
					if(failed) break;
					tasks.run([this](MeshGeometry *geometry, uint8_t *result, uint32_t a, uint32_t p) {
						*result = (uint8_t)limit_geometry(geometry, a, p);
					}, g, &results[k], max_attributes, max_primitives);
					// The result is read here only without a pool, where the task has already run.
					// With a pool it may not have been written yet.
					failed = (async == nullptr && results[k] == 0);
					k++;
				}
			}
			// Has to come before the results are read and before the array they are written to
			// goes out of scope.
			tasks.wait();
			for(uint32_t i = 0; i < k; i++) {
				if(results[i] == 0) return false;
			}
		}
		// Gives 10 + 90 = 100. The callback's answer is ignored, since stopping no longer saves
		// any work.
		set_progress(func, 0, 1, 10);

		// errors upward
		for(const Level &level : levels) {
			// Makes each parent's error at least as large as its children's. Going from the finest
			// level up carries a large error through all levels: 0.1, 0.3, 0.2 becomes 0.1, 0.3,
			// 0.3. It follows the limit pass because that pass can still raise errors.
			for(const MeshGeometry *g : level) {
				float32_t error = g->getVisibilityError();
				MeshGeometry *parents[2] = { g->getParent0(), g->getParent1() };
				for(MeshGeometry *parent : parents) {
					// The negated comparison also replaces a parent error that is NaN.
					if(parent && !(error <= parent->getVisibilityError())) parent->setVisibilityError(error);
				}
			}
		}

		// coarsest level first
		for(uint32_t i = levels.size(); i > 0; i--) {
			geometries.append(levels[i - 1]);
			// Passes ownership to the caller: without this the destructor of graph would delete
			// the geometries just appended.
			levels[i - 1].clear();
		}
		return true;
	}

} // namespace Pelk
