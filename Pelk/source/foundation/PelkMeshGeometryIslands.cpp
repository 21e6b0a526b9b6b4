// Islands of a geometry: connected patches of at most max_primitives
// primitives over at most max_attributes vertices of the target attribute.
//
// Positions are welded bit by bit, so islands grow across index seams. An
// island grows breadth first from a seed position: it takes the primitives
// around each reached position while its vertices fit, then, for triangles,
// the triangles whose three positions it already reached. The primitives are
// then rewritten island by island (MeshGeometry::reorder) and the island
// sizes stored in a new island buffer.
#include <core/PelkLog.h>
#include <core/PelkSort.h>

#include "PelkMeshGeometry.h"
#include "PelkMeshOptimizer.h"

namespace Pelk {

	namespace {

		struct Island {
			uint32_t begin;
			uint32_t end;
		};

	} // namespace

	uint32_t MeshGeometry::createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, uint32_t index, uint32_t position, bool append) {
		uint32_t existing = findIndices(MeshIndices::TypeIsland);
		if(existing != Maxu32 && !force && !append) return existing;

		MeshAttribute *positions = find_position(position, "createIslands");
		if(positions == nullptr) return Maxu32;
		if(positions->getFormat() != FormatRGBf32) {
			Log::printf(Log::Error, "MeshGeometry::createIslands(): unsupported position attribute format %s\n", positions->getFormatName());
			return Maxu32;
		}
		const MeshIndices *position_buffer = positions->getIndices();
		MeshIndices *target = (index == Maxu32) ? positions->getIndices() : (index < indices.size()) ? indices[index] : nullptr;
		if(position_buffer == nullptr || target == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createIslands(): indices is null\n");
			return Maxu32;
		}
		uint32_t position_size = position_buffer->getPrimitiveSize();
		uint32_t size = target->getPrimitiveSize();
		if(max_attributes < position_size || max_attributes < size) {
			Log::printf(Log::Error, "MeshGeometry::createIslands(): invalid attributes %u for %u primitive\n", max_attributes, max(position_size, size));
			return Maxu32;
		}
		// an island of no primitives would never consume its seed
		if(max_primitives == 0) {
			Log::printf(Log::Error, "MeshGeometry::createIslands(): invalid primitives %u\n", max_primitives);
			return Maxu32;
		}
		const MeshAttribute *vertices = get_reorder_attribute(target, "createIslands");
		if(vertices == nullptr) return Maxu32;

		const uint32_t num_primitives = target->getSize() / size;
		const uint32_t num_corners = num_primitives * position_size;

		Array<uint32_t> corners(target->getSize());
		target->getData(corners.get(), FormatRu32);

		// welded positions of every corner of the position buffer: the elements
		// are welded, then the distinct values no corner reaches are left out,
		// which keeps the ascending order of the values the corners reach
		Array<uint32_t> welded(position_buffer->getSize());
		position_buffer->getData(welded.get(), FormatRu32);
		uint32_t num_welded = 0;
		{
			// the values as packed rows of three floats, compared bit by bit
			Array<Vector3f> packed;
			const void *values = positions->getData();
			if(positions->getStride() != sizeof(Vector3f)) {
				packed.resize(positions->getSize());
				for(uint32_t i = 0; i < positions->getSize(); i++) packed[i] = positions->get<Vector3f>(i);
				values = packed.get();
			}
			MeshOptimizer welder;
			welder.create(values, positions->getSize(), sizeof(Vector3f), FormatUnknown);
			if(welder.getNumIndices() != positions->getSize()) return Maxu32;
			const uint32_t num_distinct = welder.getSize();
			Array<uint32_t> rank(num_distinct, 0u);
			for(uint32_t i = 0; i < num_corners; i++) rank[welder[welded[i]]] = 1;
			for(uint32_t k = 0; k < num_distinct; k++) {
				uint32_t used = rank[k];
				rank[k] = num_welded;
				num_welded += used;
			}
			for(uint32_t i = 0; i < num_corners; i++) welded[i] = rank[welder[welded[i]]];
		}

		// primitives around every welded position, in corner order; the walk's
		// per-position state shares one record, so a visit loads one line
		struct PositionState {
			uint32_t begin;
			uint32_t end;
			uint32_t refs;
			uint32_t stamp;
		};
		Array<PositionState> state(num_welded + 1);
		PositionState *ps = state.get();
		for(uint32_t w = 0; w <= num_welded; w++) ps[w] = PositionState { 0, 0, 0, Maxu32 };
		for(uint32_t i = 0; i < num_corners; i++) ps[welded[i]].refs++;
		for(uint32_t w = 0, sum = 0; w < num_welded; w++) {
			ps[w].begin = sum;
			ps[w].end = sum;
			sum += ps[w].refs;
		}
		Array<uint32_t> lists(num_corners);
		for(uint32_t i = 0; i < num_corners; i++) lists[ps[welded[i]].end++] = i / position_size;

		Array<uint32_t> vertex_stamps(vertices->getSize(), Maxu32);
		Array<uint8_t> assigned(num_primitives, (uint8_t)0);
		Array<uint32_t> order;
		order.reserve(num_primitives);
		Array<uint32_t> queue;
		// the place in the queue of every position the island reached
		Array<uint32_t> queue_slots(num_welded + 1);
		uint32_t scanned = 0;
		Array<uint64_t> candidates;
		ArrayStack<Island, 1024> islands;

		uint32_t island = 0;
		uint32_t num_vertices = 0;

		auto assign = [&](uint32_t p) {
			for(uint32_t c = 0; c < position_size; c++) {
				uint32_t k = welded[p * position_size + c];
				PositionState &s = ps[k];
				if(s.stamp != island) {
					s.stamp = island;
					queue_slots[k] = queue.size();
					queue.append(k);
				}
				PELK_ASSERT(s.refs, "MeshGeometry::createIslands(): reference underflow");
				s.refs--;
			}
			assigned[p] = 1;
			order.append(p);
		};

		uint32_t seed = 0;
		while(true) {
			while(seed < num_welded && ps[seed].refs == 0) seed++;
			if(seed == num_welded) break;
			island = islands.size();
			uint32_t begin = order.size();
			num_vertices = 0;
			queue.clear();
			scanned = 0;
			uint32_t read = 0;
			uint32_t current = seed;
			while(true) {
				bool full = false;
				for(uint32_t i = ps[current].begin; i < ps[current].end && !full; i++) {
					uint32_t p = lists[i];
					if(assigned[p]) continue;
					for(uint32_t c = 0; c < size; c++) {
						uint32_t v = corners[p * size + c];
						if(vertex_stamps[v] != island) {
							vertex_stamps[v] = island;
							num_vertices++;
						}
					}
					if(num_vertices > max_attributes) break;
					assign(p);
					full = (order.size() - begin >= max_primitives);
				}
				if(size == 3 && position_size == 3 && num_vertices < max_attributes && !full) {
					// triangles whose corners the island already reached; their
					// vertices still count, so seams do not break the vertex limit.
					// A triangle around the positions of an earlier pass was taken
					// or can never fit (the island's vertices only grow), so only
					// the triangles around positions reached since then are new.
					// They are tried in the order a scan of the whole queue meets
					// them: by their earliest reached position, then by their
					// place in its list.
					candidates.clear();
					for(uint32_t q = scanned; q < queue.size(); q++) {
						uint32_t w = queue[q];
						for(uint32_t i = ps[w].begin; i < ps[w].end; i++) {
							uint32_t p = lists[i];
							if(assigned[p]) continue;
							const uint32_t *pc = welded.get() + (size_t)p * 3;
							if(ps[pc[0]].stamp != island || ps[pc[1]].stamp != island || ps[pc[2]].stamp != island) continue;
							uint32_t earliest = q, earliest_new = q;
							for(uint32_t c = 0; c < 3; c++) {
								uint32_t slot = queue_slots[pc[c]];
								earliest = min(earliest, slot);
								if(slot >= scanned) earliest_new = min(earliest_new, slot);
							}
							// met once, from its earliest new position
							if(earliest_new != q) continue;
							uint32_t place = i;
							if(earliest != q) {
								const PositionState &s = ps[queue[earliest]];
								place = s.begin;
								while(lists[place] != p) place++;
							}
							candidates.append(((uint64_t)earliest << 32) | place);
						}
					}
					scanned = queue.size();
					if(candidates.size() > 1) quickSort<uint64_t>(candidates.get(), candidates.size(), QuickCompare<uint64_t>());
					for(uint32_t k = 0; k < candidates.size() && !full; k++) {
						uint32_t p = lists[(uint32_t)candidates[k]];
						if(assigned[p]) continue;
						const uint32_t *pc = welded.get() + (size_t)p * 3;
						const uint32_t *vc = corners.get() + (size_t)p * 3;
						uint32_t added = 0;
						for(uint32_t c = 0; c < 3; c++) {
							if(vertex_stamps[vc[c]] == island) continue;
							bool repeated = false;
							for(uint32_t d = 0; d < c; d++) repeated |= (vc[d] == vc[c]);
							if(!repeated) added++;
						}
						if(num_vertices + added > max_attributes) continue;
						for(uint32_t c = 0; c < 3; c++) {
							if(vertex_stamps[vc[c]] != island) {
								vertex_stamps[vc[c]] = island;
								num_vertices++;
							}
						}
						uint32_t i0 = pc[0], i1 = pc[1], i2 = pc[2];
						PELK_ASSERT(ps[i0].refs, "MeshGeometry::createIslands(): reference underflow");
						PELK_ASSERT(ps[i1].refs, "MeshGeometry::createIslands(): reference underflow");
						PELK_ASSERT(ps[i2].refs, "MeshGeometry::createIslands(): reference underflow");
						ps[i0].refs--;
						ps[i1].refs--;
						ps[i2].refs--;
						assigned[p] = 1;
						order.append(p);
						full = (order.size() - begin >= max_primitives);
					}
				}
				if(full || num_vertices >= max_attributes) break;
				while(read < queue.size() && ps[queue[read]].refs == 0) read++;
				if(read == queue.size()) break;
				current = queue[read++];
			}
			islands.append(Island { begin, order.size() });
		}
		if(order.size() != num_primitives) {
			Log::printf(Log::Error, "MeshGeometry::createIslands(): invalid topology\n");
			return Maxu32;
		}

		// the old buffer goes only now that the new one can be made
		if(existing != Maxu32 && !append) {
			MeshIndices *old_islands = indices[existing];
			removeIndices(old_islands);
			delete old_islands;
		}
		reorder(target, order.get());

		MeshIndices *buffer = new MeshIndices(MeshIndices::TypeIsland, (islands.size() < 65535) ? FormatRu16 : FormatRu32, islands.size());
		for(uint32_t i = 0; i < islands.size(); i++) buffer->set(i, islands[i].end - islands[i].begin);
		return addIndices(buffer, true);
	}

} // namespace Pelk
