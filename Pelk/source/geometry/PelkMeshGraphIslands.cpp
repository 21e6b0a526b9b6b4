// Building blocks shared by every level of the cluster graph: gathering the
// solid index lists, cutting level 0 into one cluster per primitive island,
// the weighted adjacency of a level and its grouping in records of four.
#include <cstring>

#include <core/PelkAsyncTasks.h>
#include <core/PelkLog.h>
#include <core/PelkSort.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>

#include "PelkMeshGraph.h"

namespace Pelk {

	/*
	 */
	const MeshAttribute *MeshGeometryGraph::find_position(const MeshGeometry *geometry) {
		// The order of getAttributes() decides when a geometry has several position attributes.
		// The null result is passed on to the caller, and create_connections() turns it into an
		// error.
		for(const MeshAttribute *attribute : geometry->getAttributes()) {
			if(attribute->isPosition()) return attribute;
		}
		return nullptr;
	}

	/*
	 */
	bool MeshGeometryGraph::get_indices(Array<GeometryIndices> &dest, const MeshGeometry *geometry) const {
		// Attributes that are not vertex data, or whose index list is missing or not solid, are
		// passed over without an error. Only a mix of primitive sizes, or finding no usable list
		// at all, makes the call fail.
		dest.clear();
		uint32_t primitive_size = 0;
		for(const MeshAttribute *attribute : geometry->getAttributes()) {
			if(!attribute->isVertex()) continue;
			const MeshIndices *indices = attribute->getIndices();
			if(indices == nullptr || !indices->isSolid()) continue;
			uint32_t size = indices->getPrimitiveSize();
			// All accepted lists must have one primitive size, because split_islands() takes the
			// size from the first entry and walks every list with the same corner ranges. Zero
			// means that no list has been accepted yet.
			if(primitive_size && size != primitive_size) {
				Log::printf(Log::Error, "MeshGeometryGraph::get_indices(): invalid primitive size %u\n", size);
				return false;
			}
			// Lists are told apart by pointer, not by content: attributes that point at the same
			// index list share one entry and thus one vertex numbering, while equal lists held in
			// two objects give two entries.
			uint32_t index = 0;
			while(index < dest.size() && dest[index].indices != indices) index++;
			if(index == dest.size()) {
				dest.append(GeometryIndices());
				dest[index].indices = indices;
			}
			dest[index].attributes.append(attribute);
			primitive_size = size;
		}
		if(dest.size() == 0) {
			Log::print(Log::Error, "MeshGeometryGraph::get_indices(): can't find primitive indices\n");
			return false;
		}
		return true;
	}

	/*
	 */
	namespace {

		/// Numbers the vertices of a run of corners as a cluster split: a vertex
		/// met first in this split gets the next number. vertices receives the
		/// source vertex of every number, indices the number of every corner.
		template <class Corners> void number_vertices(MeshGeometryGraph::GeometryIndices &entry, uint32_t split, uint32_t num, Corners corner, Array<uint32_t> &vertices, Array<uint32_t> &indices) {
			// The split number stored per vertex marks whether attribute_indices is valid for this
			// cluster, so the per-vertex arrays need no reset between clusters. This needs a new
			// split number for each call on the same entry, and never Maxu32, the initial mark.
			// For the corners 7, 9, 7, 4 the result is vertices 7, 9, 4 and indices 0, 1, 0, 2.
			vertices.clear();
			indices.clear();
			for(uint32_t i = 0; i < num; i++) {
				uint32_t v = corner(i);
				if(entry.attribute_split[v] != split) {
					entry.attribute_split[v] = split;
					entry.attribute_indices[v] = vertices.size();
					vertices.append(v);
				}
				indices.append(entry.attribute_indices[v]);
			}
		}

	} // namespace

	/// A new index list of the source's type and name over the numbered corners.
	static MeshIndices *make_indices(const MeshIndices *src, uint32_t num_vertices, const Array<uint32_t> &values) {
		// Up to 65534 vertices fit the 16-bit format, with 65533 as the highest index; from 65535
		// vertices on the list is 32-bit, which keeps 0xffff from ever being used as a 16-bit
		// index. The values are handed over as 32-bit in both cases.
		Format format = (num_vertices < 0xffffu) ? FormatRu16 : FormatRu32;
		MeshIndices *indices = new MeshIndices(src->getType(), format, values.size(), src->getName().get());
		if(values.size()) indices->setData(values.get(), FormatRu32, values.size(), 1);
		return indices;
	}

	/// A new attribute like src holding the values of the listed vertices.
	static MeshAttribute *make_attribute(const MeshAttribute *src, const Array<uint32_t> &vertices) {
		// Element i of the copy is the source value of vertices[i], the same order
		// number_vertices() gave out, so an index list made from that numbering addresses the copy
		// directly.
		MeshAttribute *attribute = new MeshAttribute(src->getType(), src->getFormat(), vertices.size(), src->getName().get(), src->getIndex());
		if(vertices.size()) src->getData(attribute->getData(), vertices);
		return attribute;
	}

	/// Checks that every corner of the entries addresses its attributes.
	static bool check_indices(const Array<MeshGeometryGraph::GeometryIndices> &entries, const char *func) {
		// Relies on each entry having at least one attribute, which get_indices() ensures. The
		// numbering arrays in split_islands() are sized by the first attribute and indexed by raw
		// corner values, so unequal attribute sizes or an index past the end have to be refused
		// before any cluster is built.
		for(const MeshGeometryGraph::GeometryIndices &entry : entries) {
			uint32_t num_vertices = entry.attributes[0]->getSize();
			for(const MeshAttribute *attribute : entry.attributes) {
				if(attribute->getSize() != num_vertices) {
					Log::printf(Log::Error, "%s: invalid attribute size %u\n", func, attribute->getSize());
					return false;
				}
			}
			if(entry.indices->getSize() % entry.indices->getPrimitiveSize()) {
				Log::printf(Log::Error, "%s: invalid indices size %u\n", func, entry.indices->getSize());
				return false;
			}
			// The maximum index is only asked for when the list has elements; an empty list is
			// valid even if its attributes are empty too.
			if(entry.indices->getSize() && entry.indices->getMaxIndex() >= num_vertices) {
				Log::printf(Log::Error, "%s: invalid index %u\n", func, entry.indices->getMaxIndex());
				return false;
			}
		}
		return true;
	}

	// Walks the index lists once from the front: island s owns the next run of primitives, and the
	// same run is cut from every list, each with its own vertex numbering. Clusters are appended
	// behind what dest_geometries already holds, so their positions follow the island order.
	bool MeshGeometryGraph::split_islands(Array<MeshGeometry*> &dest_geometries, const MeshGeometry *src_geometry, uint32_t island, Async *async) const {
		const MeshIndices *island_indices = nullptr;
		if(island == Maxu32) {
			island_indices = src_geometry->getIndices(MeshIndices::TypeIsland);
			if(island_indices == nullptr) {
				Log::print(Log::Error, "MeshGeometryGraph::split_islands(): can't find island indices\n");
				return false;
			}
		} else {
			island_indices = src_geometry->getIndices(island);
		}

		ArrayStack<GeometryIndices, 16> entries;
		if(!get_indices(entries, src_geometry)) {
			Log::print(Log::Error, "MeshGeometryGraph::split_islands(): can't get geometry indices\n");
			return false;
		}
		if(!check_indices(entries, "MeshGeometryGraph::split_islands()")) return false;
		for(GeometryIndices &entry : entries) {
			uint32_t num_vertices = entry.attributes[0]->getSize();
			// Both arrays keep their size for the whole loop over the islands; Maxu32 in
			// attribute_split can't match an island number, so no vertex counts as numbered at the
			// start.
			entry.attribute_indices.resize(num_vertices, Maxu32);
			entry.attribute_split.resize(num_vertices, Maxu32);
		}

		// the islands must cover the index lists
		uint32_t primitive_size = entries[0].indices->getPrimitiveSize();
		// The sum is 64-bit so that large island sizes can't wrap and slip under the limit. Once
		// it passes, offset + i stays inside every list below, and the 32-bit offset can't
		// overflow because the list sizes are 32-bit themselves.
		uint64_t total = 0;
		for(uint32_t s = 0; s < island_indices->getSize(); s++) total += island_indices->get(s);
		for(const GeometryIndices &entry : entries) {
			if(total * primitive_size > entry.indices->getSize()) {
				Log::print(Log::Error, "MeshGeometryGraph::split_islands(): invalid island indices\n");
				return false;
			}
		}

		dest_geometries.reserve(dest_geometries.size() + island_indices->getSize());
		AsyncTasks tasks(async, island_indices->getSize());
		ArrayStack<uint32_t, 1024> vertices;
		ArrayStack<uint32_t, 1024> values;
		uint32_t offset = 0;
		for(uint32_t s = 0; s < island_indices->getSize(); s++) {
			// Island sizes count primitives while offset and num count corners. With triangles and
			// islands of 3 and 5 primitives, the first run is corners 0 to 8 and the second starts
			// at offset 9 with 15 corners.
			uint32_t num = island_indices->get(s) * primitive_size;
			MeshGeometry *geometry = new MeshGeometry();
			// The geometry enters the list before it is filled, so a false return further down
			// leaves the clusters made so far, including the unfinished one, in dest_geometries.
			dest_geometries.append(geometry);
			for(GeometryIndices &entry : entries) {
				const MeshIndices *src_indices = entry.indices;
				number_vertices(entry, s, num, [src_indices, offset](uint32_t i) { return src_indices->get(offset + i); }, vertices, values);
				MeshIndices *indices = make_indices(src_indices, vertices.size(), values);
				// Clusters leave this method as triangles only. The conversion runs after the
				// numbering, so the new list still uses the cluster's vertex numbers and the
				// attributes gathered from vertices below fit it.
				if(!indices->isTriangle()) {
					const MeshAttribute *position = nullptr;
					for(const MeshAttribute *attribute : entry.attributes) {
						if(attribute->isPosition()) {
							position = attribute;
							break;
						}
					}
					// the conversion reads the cluster's own position values
					MeshAttribute *cluster_position = (position) ? make_attribute(position, vertices) : nullptr;
					MeshIndices *triangles = indices->toType(MeshIndices::TypeTriangle, cluster_position);
					delete cluster_position;
					delete indices;
					if(triangles == nullptr) {
						Log::print(Log::Error, "MeshGeometryGraph::split_islands(): can't convert indices type\n");
						return false;
					}
					indices = triangles;
				}
				geometry->addIndices(indices, true);
				for(const MeshAttribute *src_attribute : entry.attributes) {
					MeshAttribute *attribute = make_attribute(src_attribute, vertices);
					// Positions are brought to three floats here because create_connections()
					// copies the raw values into Vector3f and compares them as floats.
					if(attribute->isPosition() && attribute->getFormat() != FormatRGBf32) {
						MeshAttribute *converted = attribute->toFormat(FormatRGBf32);
						delete attribute;
						if(converted == nullptr) {
							Log::print(Log::Error, "MeshGeometryGraph::split_islands(): can't convert position format\n");
							return false;
						}
						attribute = converted;
					}
					geometry->addAttribute(attribute, indices, true);
				}
			}
			// Started only after all lists and attributes of the cluster have been added; from
			// here on the loop no longer touches this geometry, so the task has it to itself.
			tasks.run([](MeshGeometry *g) {
				g->optimizeAttributes(Maxu32);
				g->createBounds(false, Maxu32);
			}, geometry);
			offset += num;
		}
		// Callers read the bounds and attributes of the clusters right after the return, for
		// example the box centres in create_islands(), so all tasks have to be finished first.
		tasks.wait();
		return true;
	}

	/*
	 */
	namespace {

		inline uint32_t value_word(float32_t value) {
			uint32_t ret;
			memcpy(&ret, &value, 4);
			// -0 hashes as +0, which it equals
			return (ret == 0x80000000u) ? 0u : ret;
		}

		/// Numbers equal values (by ==, so +0 equals -0 and NaN nothing) in order
		/// of first occurrence through an open-addressing table; returns the count.
		uint32_t number_values(const Array<Vector3f> &values, Array<uint32_t> &numbers) {
			uint32_t size = values.size();
			numbers.resize(size, false, true);
			// A power of two lets the mask replace a modulo. Below the cap the table has at least
			// a quarter more buckets than values, so a probe sequence meets an empty bucket: 100
			// values ask for 125 and get 128.
			uint32_t buckets = 16;
			while(buckets < (uint64_t)size + size / 4 && buckets < 0x80000000u) buckets *= 2;
			Array<uint32_t> table(buckets, Maxu32);
			const uint32_t mask = buckets - 1;
			uint32_t ret = 0;
			for(uint32_t i = 0; i < size; i++) {
				const Vector3f &value = values[i];
				// Only NaN differs from itself. Such a value gets a number of its own and never
				// enters the table, since no later value could compare equal to it.
				if(value.x != value.x || value.y != value.y || value.z != value.z) {
					numbers[i] = ret++;
					continue;
				}
				uint64_t hash = (uint64_t)value_word(value.x) * 0x9e3779b97f4a7c15ull;
				hash = (hash ^ value_word(value.y)) * 0xc2b2ae3d27d4eb4full;
				hash = (hash ^ value_word(value.z)) * 0x165667b19e3779f9ull;
				// The slot comes from the upper half of the product, where the multiplication has
				// mixed in the lower bits of all three words.
				uint32_t slot = (uint32_t)(hash >> 32) & mask;
				// The step grows by one each time, giving distances 1, 3, 6, 10 from the first
				// slot. In a table whose size is a power of two this sequence visits every bucket
				// before repeating.
				for(uint32_t probe = 1;; probe++) {
					uint32_t element = table[slot];
					if(element == Maxu32) {
						// The table stores the index of the first occurrence rather than its
						// number, so the value for the comparison and the number can both be read
						// through it.
						table[slot] = i;
						numbers[i] = ret++;
						break;
					}
					const Vector3f &other = values[element];
					if(other.x == value.x && other.y == value.y && other.z == value.z) {
						numbers[i] = numbers[element];
						break;
					}
					slot = (slot + probe) & mask;
				}
			}
			return ret;
		}

	} // namespace

	bool MeshGeometryGraph::create_connections(Array<Connections> &connections, const Array<MeshGeometry*> &geometries) const {
		uint32_t num_geometries = geometries.size();
		// Maps left from an earlier level are emptied, so the same array can be passed in again.
		connections.resize(num_geometries);
		for(Connections &map : connections) map.clear();

		ArrayStack<const MeshAttribute*, 1024> positions(num_geometries);
		uint64_t num_positions = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			positions[i] = find_position(geometries[i]);
			if(positions[i] == nullptr) {
				Log::print(Log::Error, "MeshGeometryGraph::create_connections(): can't find position attribute\n");
				return false;
			}
			num_positions += positions[i]->getSize();
		}
		// The values and their numbers are indexed with 32 bits, so the total is summed in 64 bits
		// and checked before the cast.
		if(num_positions > Maxu32) {
			Log::print(Log::Error, "MeshGeometryGraph::create_connections(): can't optimize position attribute\n");
			return false;
		}
		if(num_positions == 0) return true;

		// every position as three floats, cluster after cluster
		Array<Vector3f> values((uint32_t)num_positions);
		uint32_t offset = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshAttribute *attribute = positions[i];
			for(uint32_t j = 0; j < attribute->getSize(); j++) {
				// At most one stride is read per vertex, so a narrower attribute doesn't pull in
				// bytes of the next vertex; the components it lacks stay zero.
				Vector3f value(0.0f);
				attribute->getValue(j, &value, Pelk::min<size_t>(sizeof(Vector3f), attribute->getStride()));
				values[offset++] = value;
			}
		}
		// equal values numbered by first occurrence; the maps are ordered by
		// cluster, so no order of the welded values is needed
		Array<uint32_t> numbers;
		uint32_t num_welded = number_values(values, numbers);

		// per welded value: the clusters of its occurrences
		Array<uint32_t> counts(num_welded + 1, 0u);
		// Counting is shifted by one so that the running sum turns counts into range starts: the
		// occurrences of value k are owners[counts[k]] up to, but not including, owners[counts[k +
		// 1]]. For numbers 0, 1, 0 the counts 0, 2, 1 become 0, 2, 3.
		for(uint32_t k = 0; k < values.size(); k++) counts[numbers[k] + 1]++;
		for(uint32_t k = 0; k < num_welded; k++) counts[k + 1] += counts[k];
		// A separate copy serves as the write cursors, because counts is still needed as the range
		// bounds in the last loop.
		Array<uint32_t> fill(counts);
		Array<uint32_t> owners(values.size());
		offset = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			// A cluster is entered once per occurrence, not once per value, so a position it holds
			// twice is counted twice in the weights.
			for(uint32_t j = 0; j < positions[i]->getSize(); j++) owners[fill[numbers[offset++]]++] = i;
		}

		// For a value that occurs a times in cluster i and b times in cluster g, each of the a
		// vertices adds b, so the weight grows by a * b: 2 and 3 occurrences give 6. The product
		// is the same from either side, which makes the connections symmetric.
		offset = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			Connections &map = connections[i];
			for(uint32_t j = 0; j < positions[i]->getSize(); j++) {
				uint32_t welded = numbers[offset++];
				for(uint32_t k = counts[welded]; k < counts[welded + 1]; k++) {
					uint32_t g = owners[k];
					if(g == i) continue;
					auto it = map.find(g);
					if(it) it->data++;
					else map.append(g, 1u);
				}
			}
		}
		return true;
	}

	/*
	 */
	namespace {

		// The squared distance orders candidates just as the distance would, without a square
		// root.
		float32_t distance2(const Vector3f &a, const Vector3f &b) {
			Vector3f d = a - b;
			return d.x * d.x + d.y * d.y + d.z * d.z;
		}

		// Holds references to the caller's arrays, so it must not outlive create_islands(). free
		// has one flag per cluster, cleared once the cluster is placed in a record.
		struct IslandState {
			const Array<MeshGeometry*> &geometries;
			const Array<MeshGeometryGraph::Connections> &connections;
			Array<uint8_t> free;

			Vector3f center(uint32_t i) const {
				const BoundBoxf &bb = geometries[i]->getBoundBox();
				return (bb.min + bb.max) * 0.5f;
			}
			Vector3f center(uint32_t i, uint32_t j) const {
				const BoundBoxf &b0 = geometries[i]->getBoundBox();
				const BoundBoxf &b1 = geometries[j]->getBoundBox();
				// The mean of the two box centres, not the centre of the union box; a large
				// cluster counts no more than a small one. The version for three clusters works
				// alike with a sixth.
				return (b0.min + b0.max + b1.min + b1.max) * 0.25f;
			}
			Vector3f center(uint32_t i, uint32_t j, uint32_t k) const {
				const BoundBoxf &b0 = geometries[i]->getBoundBox();
				const BoundBoxf &b1 = geometries[j]->getBoundBox();
				const BoundBoxf &b2 = geometries[k]->getBoundBox();
				return (b0.min + b0.max + b1.min + b1.max + b2.min + b2.max) * 0.16666667f;
			}

			/// The free key of map a, present in every map of others, with the
			/// largest summed weight; the last of equal weights wins.
			uint32_t find(uint32_t a, const uint32_t *others, uint32_t num_others) const {
				// A key missing from one of the other maps is dropped however heavy it is. If map
				// 0 holds cluster 2 with weight 3 and cluster 3 with weight 9, and map 1 holds
				// only cluster 2 with weight 5, find(0, {1}) returns 2 with the sum 8. Maxu32
				// means that no free key qualified.
				uint32_t best = Maxu32, best_weight = 0;
				for(auto it = connections[a].begin(); it; ++it) {
					uint32_t key = it->key;
					if(!free[key]) continue;
					uint32_t weight = it->data;
					bool found = true;
					for(uint32_t k = 0; k < num_others && found; k++) {
						auto other = connections[others[k]].find(key);
						if(other) weight += other->data;
						else found = false;
					}
					if(found && weight >= best_weight) {
						best_weight = weight;
						best = key;
					}
				}
				return best;
			}
		};

		// A record is emptied by swapping Maxu32 into x; the passes below skip such records and
		// the last loop removes them.
		bool isVoid(const Vector4u &island) { return (island.x == Maxu32); }

	} // namespace

	// Works in two stages: a greedy pass grows records along shared positions, then leftover
	// records of fewer than four are joined by box distance alone, so clusters without any common
	// position can end up together. Clusters are only moved between records by swaps, so each
	// stays in exactly one. Slots fill from x to w, with Maxu32 behind the last cluster.
	bool MeshGeometryGraph::create_islands(Array<Vector4u> &islands, const Array<MeshGeometry*> &geometries, const Array<Connections> &connections) const {
		islands.clear();
		uint32_t num_geometries = geometries.size();
		IslandState state { geometries, connections, Array<uint8_t>(num_geometries, (uint8_t)1) };

		// clusters by ascending total weight
		ArrayStack<uint32_t, 1024> weights(num_geometries);
		ArrayStack<uint32_t, 1024> order(num_geometries);
		for(uint32_t i = 0; i < num_geometries; i++) {
			uint32_t weight = 0;
			for(auto it = connections[i].begin(); it; ++it) weight += it->data;
			weights[i] = weight;
			order[i] = i;
		}
		// Loosely connected clusters start records first, while their few neighbours are still
		// free; well connected ones have more choices left later on.
		quickSort(weights.get(), order.get(), num_geometries, [](uint32_t w0, uint32_t w1) -> int32_t {
			return (w0 < w1) ? -1 : (w0 > w1) ? 1 : 0;
		});

		for(uint32_t n = 0; n < num_geometries; n++) {
			uint32_t i0 = order[n];
			if(!state.free[i0]) continue;
			// Cleared before the searches, because the maps of i1 and i2 can contain i0 and would
			// otherwise offer it again.
			state.free[i0] = 0;
			uint32_t i1 = state.find(i0, nullptr, 0);
			if(i1 == Maxu32) {
				islands.append(Vector4u(i0, Maxu32, Maxu32, Maxu32));
				continue;
			}
			state.free[i1] = 0;
			// A neighbour of both clusters is preferred, as it keeps the record compact; only then
			// is a neighbour of i0 alone accepted, and last one of i1 alone.
			uint32_t i2 = state.find(i0, &i1, 1);
			if(i2 == Maxu32) i2 = state.find(i0, nullptr, 0);
			if(i2 == Maxu32) i2 = state.find(i1, nullptr, 0);
			if(i2 == Maxu32) {
				islands.append(Vector4u(i0, i1, Maxu32, Maxu32));
				continue;
			}
			state.free[i2] = 0;
			const uint32_t i12[2] = { i1, i2 };
			// The same idea with three clusters: a neighbour common to all of them comes first and
			// neighbours of a single one come last. If every search fails, w stays Maxu32 and the
			// record is a triple.
			uint32_t i3 = state.find(i0, i12, 2);
			if(i3 == Maxu32) i3 = state.find(i0, &i1, 1);
			if(i3 == Maxu32) i3 = state.find(i1, &i2, 1);
			if(i3 == Maxu32) i3 = state.find(i0, nullptr, 0);
			if(i3 == Maxu32) i3 = state.find(i1, nullptr, 0);
			if(i3 == Maxu32) i3 = state.find(i2, nullptr, 0);
			if(i3 != Maxu32) state.free[i3] = 0;
			islands.append(Vector4u(i0, i1, i2, i3));
		}

		// records of one, two and three clusters
		ArrayStack<uint32_t, 1024> singles, pairs, triples;
		// The lists hold record numbers, not cluster numbers. No record is added or removed until
		// the last loop, so these numbers and the references into islands below stay valid.
		for(uint32_t i = 0; i < islands.size(); i++) {
			const Vector4u &island = islands[i];
			if(island.y == Maxu32) singles.append(i);
			else if(island.z == Maxu32) pairs.append(i);
			else if(island.w == Maxu32) triples.append(i);
		}

		// triples take a single
		for(uint32_t t : triples) {
			Vector4u &triple = islands[t];
			Vector3f center = state.center(triple.x, triple.y, triple.z);
			uint32_t best = Maxu32;
			float32_t best_distance = Maxf32;
			for(uint32_t s : singles) {
				if(isVoid(islands[s])) continue;
				float32_t distance = distance2(center, state.center(islands[s].x));
				// The test for Maxu32 accepts the first candidate whatever its distance is, so a
				// triple takes a single as long as one is left.
				if(best == Maxu32 || distance < best_distance) {
					best_distance = distance;
					best = s;
				}
			}
			// The swap fills the free slot and voids the single in one step: (5, 2, 7, Maxu32) and
			// (9, Maxu32, Maxu32, Maxu32) become (5, 2, 7, 9) and a void record.
			if(best != Maxu32) std::swap(triple.w, islands[best].x);
		}

		// pairs take a pair
		for(uint32_t u = 0; u < pairs.size(); u++) {
			Vector4u &pair = islands[pairs[u]];
			if(isVoid(pair)) continue;
			Vector3f center = state.center(pair.x, pair.y);
			uint32_t best = Maxu32;
			float32_t best_distance = Maxf32;
			// Searching only behind u keeps a pair from choosing itself or an earlier pair that is
			// already full. Every later pair is either void or still has two free slots.
			for(uint32_t v = u + 1; v < pairs.size(); v++) {
				const Vector4u &other = islands[pairs[v]];
				if(isVoid(other)) continue;
				float32_t distance = distance2(center, state.center(other.x, other.y));
				if(best == Maxu32 || distance < best_distance) {
					best_distance = distance;
					best = pairs[v];
				}
			}
			if(best != Maxu32) {
				std::swap(pair.z, islands[best].x);
				std::swap(pair.w, islands[best].y);
			}
		}

		// the nearest singles of a centre, in up to num choices
		auto choose = [&](const Vector3f &center, uint32_t first, uint32_t *choices, uint32_t num) {
			// Room for three distances, so num must not exceed 3. The choices are record numbers,
			// and entries that found no single stay Maxu32.
			float32_t distances[3] = { Maxf32, Maxf32, Maxf32 };
			for(uint32_t k = 0; k < num; k++) choices[k] = Maxu32;
			for(uint32_t v = first; v < singles.size(); v++) {
				const Vector4u &single = islands[singles[v]];
				if(isVoid(single)) continue;
				float32_t distance = distance2(center, state.center(single.x));
				if(choices[0] != Maxu32 && !(distance < distances[0])) continue;
				for(uint32_t k = num - 1; k > 0; k--) {
					choices[k] = choices[k - 1];
					distances[k] = distances[k - 1];
				}
				choices[0] = singles[v];
				distances[0] = distance;
			}
		};

		// pairs take singles
		for(uint32_t p : pairs) {
			Vector4u &pair = islands[p];
			// A pair with z set was filled in the previous pass. That pass leaves at most one pair
			// open, since an earlier open pair would have taken the later one: five pairs give two
			// full records and one remainder.
			if(isVoid(pair) || pair.z != Maxu32) continue;
			uint32_t choices[2];
			choose(state.center(pair.x, pair.y), 0, choices, 2);
			// choices[1] is only set when choices[0] is, so z is filled before w and the record
			// has no gap.
			if(choices[0] != Maxu32) std::swap(pair.z, islands[choices[0]].x);
			if(choices[1] != Maxu32) std::swap(pair.w, islands[choices[1]].x);
		}

		// singles take singles
		for(uint32_t u = 0; u < singles.size(); u++) {
			Vector4u &single = islands[singles[u]];
			if(isVoid(single)) continue;
			uint32_t choices[3];
			// Starting behind u excludes the single itself and the earlier singles, which may
			// already have gathered others and must not lose their x.
			choose(state.center(single.x), u + 1, choices, 3);
			if(choices[0] != Maxu32) std::swap(single.y, islands[choices[0]].x);
			if(choices[1] != Maxu32) std::swap(single.z, islands[choices[1]].x);
			if(choices[2] != Maxu32) std::swap(single.w, islands[choices[2]].x);
		}

		// void records: the last record moves into the gap
		for(uint32_t i = 0; i < islands.size();) {
			// i is not advanced after a removal, because the record moved into the gap may be void
			// as well and has to be tested. The records therefore don't keep the order in which
			// they were built.
			if(isVoid(islands[i])) islands.removeFast(i, 1);
			else i++;
		}
		return true;
	}

} // namespace Pelk
