// Primitive order of a geometry for a vertex cache and for little overdraw.
//
// The walk fans around one vertex at a time under a FIFO cache model with
// time stamps: a vertex is cached when fewer than `cache` misses happened
// since it was loaded. The next fanning vertex is the oldest touched vertex
// that stays cached while its remaining primitives are emitted; with none
// the patch ends and the next one starts at the lowest vertex with primitives
// left. Patches are then sorted by how much they face away from the centre
// of the geometry, so that outer surfaces are drawn first.
//
// The rewrite, shared with the islands, moves every primitive buffer, tag
// buffer and attribute to the new primitive order and numbers the vertices
// of every primitive buffer in order of first use; vertices no primitive
// references follow the used ones in their old order.
#include <core/PelkLog.h>
#include <core/PelkSort.h>

#include "PelkMeshGeometry.h"
#include "PelkMeshJoint.h"

namespace Pelk {

	namespace {

		// The rewrite reads numbers out as FormatRu32 and writes them back through it, so
		// check_reorder() turns down a geometry with indices of another format before anything is
		// moved.
		bool is_order_index_format(Format format) {
			return (format == FormatRu8 || format == FormatRu16 || format == FormatRu32);
		}

		/// Tag buffers of one entry per primitive that move with their primitives.
		bool is_primitive_tag(const MeshIndices *buffer) {
			return (buffer->isMaterial() || buffer->isGroup());
		}

		/// Moves the elements of an attribute to their numbers in the table.
		void scatter_attribute(MeshAttribute *attribute, const Array<uint32_t> &table) {
			// The table may be longer than this attribute when a longer one shares the buffer. Its
			// first size entries are still a permutation of 0 to size - 1: check_reorder() keeps
			// used indices below the size of each bound attribute, and reorder() numbers the
			// unused ones in ascending order after them.
			uint32_t size = attribute->getSize(), stride = attribute->getStride();
			if(size == 0) return;
			// Elements move within the same memory, so the source has to be a copy; otherwise an
			// early write could overwrite an element not yet moved.
			Array<uint8_t> old_data((uint32_t)attribute->getBytes());
			memcpy(old_data.get(), attribute->getData(), attribute->getBytes());
			uint8_t *data = (uint8_t*)attribute->getData();
			for(uint32_t i = 0; i < size; i++) {
				memcpy(data + (size_t)stride * table[i], old_data.get() + (size_t)stride * i, stride);
			}
		}

		/// Gathers per-corner elements in the new primitive order.
		void gather_corners(MeshAttribute *attribute, const uint32_t *order, uint32_t num_primitives, uint32_t primitive_size) {
			// The direction is the reverse of scatter_attribute(): order[k] names the old
			// primitive that goes to place k. With order {2, 0, 1}, place 0 receives the corners
			// of old primitive 2.
			uint32_t stride = attribute->getStride();
			size_t bytes = (size_t)stride * primitive_size;
			Array<uint8_t> old_data((uint32_t)attribute->getBytes());
			memcpy(old_data.get(), attribute->getData(), attribute->getBytes());
			uint8_t *data = (uint8_t*)attribute->getData();
			for(uint32_t k = 0; k < num_primitives; k++) {
				memcpy(data + bytes * k, old_data.get() + bytes * order[k], bytes);
			}
		}

		// A run of the emitted primitive order, from begin up to but not including end. Runs are
		// sorted by occlusion and moved whole, which keeps the cache order inside each of them.
		struct Patch {
			float32_t occlusion;
			uint32_t begin;
			uint32_t end;
		};

		struct PatchCompare {
			// Ascending order, so the patch with the lowest occlusion is drawn first.
			int32_t operator()(const Patch &p0, const Patch &p1) const {
				if(p0.occlusion < p1.occlusion) return -1;
				if(p0.occlusion > p1.occlusion) return 1;
				return 0;
			}
		};

	} // namespace

	/*****************************************************************************\
	 *
	 * Rewrite in a new primitive order
	 *
	\*****************************************************************************/

	const MeshAttribute *MeshGeometry::get_reorder_attribute(const MeshIndices *target, const char *func) const {
		// Both reordering methods call this before they change the geometry. The result is the
		// first attribute bound to the target; callers size their per-vertex tables by it, which
		// is sound because check_reorder() proves the target's indices lie below its size.
		if(!target->isSolid()) {
			Log::printf(Log::Error, "MeshGeometry::%s(): unsupported indices type %s\n", func, target->getTypeName());
			return nullptr;
		}
		const MeshAttribute *vertices = nullptr;
		for(const MeshAttribute *attribute : attributes) {
			if(attribute->getIndices() == target) {
				vertices = attribute;
				break;
			}
		}
		if(vertices == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::%s(): attribute is null\n", func);
			return nullptr;
		}
		if(!check_reorder(target, func)) return nullptr;
		return vertices;
	}

	bool MeshGeometry::check_reorder(const MeshIndices *target, const char *func) const {
		// Checks in advance what reorder() relies on, since that method has no way to report
		// failure halfway through a rewrite.
		uint32_t primitive_size = target->getPrimitiveSize();
		uint32_t num_primitives = target->getSize() / primitive_size;
		for(const MeshIndices *buffer : indices) {
			if(!is_order_index_format(buffer->getFormat())) {
				Log::printf(Log::Error, "MeshGeometry::%s(): unsupported indices format %s\n", func, buffer->getFormatName());
				return false;
			}
			// Maxu32 stands for a buffer whose size is not tied to the primitive count here. Group
			// buffers fall under it, and reorder() moves them only if they have one entry per
			// primitive.
			uint32_t expected = Maxu32;
			if(buffer->isPrimitive()) expected = num_primitives * buffer->getPrimitiveSize();
			else if(buffer->isMaterial()) expected = num_primitives;
			if(expected != Maxu32 && buffer->getSize() != expected) {
				Log::printf(Log::Error, "MeshGeometry::%s(): invalid %s indices size %u for %u primitives\n", func, buffer->getTypeName(), buffer->getSize(), num_primitives);
				return false;
			}
			if(!buffer->isPrimitive() || buffer->getSize() == 0) continue;
			uint32_t max_index = buffer->getMaxIndex();
			for(const MeshAttribute *attribute : attributes) {
				if(attribute->getIndices() != buffer || max_index < attribute->getSize()) continue;
				Log::printf(Log::Error, "MeshGeometry::%s(): invalid index %u for %u %s elements\n", func, max_index, attribute->getSize(), attribute->getTypeName());
				return false;
			}
		}
		for(const MeshAttribute *attribute : attributes) {
			// Without indices an attribute is read corner by corner, so it needs exactly one
			// element for each corner of the target.
			if(attribute->getIndices() || attribute->getSize() == target->getSize()) continue;
			Log::printf(Log::Error, "MeshGeometry::%s(): invalid %s attribute size %u for %u corners\n", func, attribute->getTypeName(), attribute->getSize(), target->getSize());
			return false;
		}
		return true;
	}

	void MeshGeometry::reorder(const MeshIndices *target, const uint32_t *order) {
		// The order must be a permutation of the target's primitives, where order[k] is the old
		// primitive for place k. The caller must have passed get_reorder_attribute() first, as
		// sizes and index ranges are not checked again here.
		uint32_t primitive_size = target->getPrimitiveSize();
		uint32_t num_primitives = target->getSize() / primitive_size;

		// joint vertex lists follow the numbering of the positions
		const MeshAttribute *positions = getAttribute(MeshAttribute::TypePosition, 0);
		const MeshIndices *position_buffer = (positions) ? positions->getIndices() : nullptr;
		Array<uint32_t> position_table;

		Array<uint32_t> values, new_values, table;
		for(MeshIndices *buffer : indices) {
			if(buffer->isEdge()) continue;
			if(is_primitive_tag(buffer)) {
				// material and group numbers of another count stay as they are
				if(buffer->getSize() != num_primitives) continue;
				values.resize(num_primitives);
				new_values.resize(num_primitives);
				buffer->getData(values.get(), FormatRu32);
				for(uint32_t k = 0; k < num_primitives; k++) new_values[k] = values[order[k]];
				buffer->setData(new_values.get(), FormatRu32, num_primitives);
				continue;
			}
			if(!buffer->isPrimitive()) continue;

			uint32_t size = buffer->getPrimitiveSize();
			uint32_t num_values = buffer->getSize();
			values.resize(num_values);
			new_values.resize(num_values);
			buffer->getData(values.get(), FormatRu32);

			// Covers elements past the highest index too, so that unused elements at the end of an
			// attribute also receive a number.
			uint32_t table_size = (num_values) ? buffer->getMaxIndex() + 1 : 0;
			for(const MeshAttribute *attribute : attributes) {
				if(attribute->getIndices() == buffer) table_size = max(table_size, attribute->getSize());
			}
			table.resize(table_size);
			for(uint32_t i = 0; i < table_size; i++) table[i] = Maxu32;
			uint32_t counter = 0;
			for(uint32_t k = 0, j = 0; k < num_primitives; k++) {
				const uint32_t *src = values.get() + (size_t)order[k] * size;
				for(uint32_t c = 0; c < size; c++, j++) {
					// Numbers are given at first use. For triangles (5,2,7) and (2,5,1) in the
					// order {1, 0}, the corners are met as 2,5,1,5,2,7 and become 0,1,2,1,0,3.
					// With eight elements, the unused 0,3,4,6 then get 4,5,6,7.
					uint32_t &number = table[src[c]];
					if(number == Maxu32) number = counter++;
					new_values[j] = number;
				}
			}
			for(uint32_t i = 0; i < table_size; i++) {
				if(table[i] == Maxu32) table[i] = counter++;
			}
			buffer->setData(new_values.get(), FormatRu32, num_values);
			for(MeshAttribute *attribute : attributes) {
				if(attribute->getIndices() == buffer) scatter_attribute(attribute, table);
			}
			// The table is reused for the next buffer, so the one for the positions is kept for
			// the joint lists below.
			if(buffer == position_buffer) position_table = table;
		}

		if(position_buffer) {
			for(MeshJoint *joint : joints) {
				MeshIndices *list = joint->getIndices();
				// Lists that are not among this geometry's own indices are left alone.
				if(list == nullptr || !list->isJoint() || list->getSize() == 0 || !hasIndices(list)) continue;
				values.resize(list->getSize());
				list->getData(values.get(), FormatRu32);
				for(uint32_t i = 0; i < values.size(); i++) {
					if(values[i] < position_table.size()) values[i] = position_table[values[i]];
				}
				list->setData(values.get(), FormatRu32, values.size());
			}
		}

		// These attributes have no numbering of their own and simply follow the corners of the
		// target's primitives.
		for(MeshAttribute *attribute : attributes) {
			if(attribute->getIndices() == nullptr) gather_corners(attribute, order, num_primitives, primitive_size);
		}
	}

	/*****************************************************************************\
	 *
	 * Vertex cache and overdraw order
	 *
	\*****************************************************************************/

	bool MeshGeometry::optimizeIndices(uint32_t cache, bool transparent, uint32_t index, uint32_t position) {
		MeshAttribute *positions = find_position(position, "optimizeIndices");
		if(positions == nullptr) return false;
		if(positions->getFormat() != FormatRGBf32) {
			Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): unsupported position attribute format %s\n", positions->getFormatName());
			return false;
		}
		MeshIndices *target = (index == Maxu32) ? positions->getIndices() : (index < indices.size()) ? indices[index] : nullptr;
		if(target == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): indices is null\n");
			return false;
		}
		const MeshAttribute *vertices = get_reorder_attribute(target, "optimizeIndices");
		if(vertices == nullptr) return false;

		const uint32_t size = target->getPrimitiveSize();
		const uint32_t num_corners = target->getSize();
		const uint32_t num_primitives = num_corners / size;
		const uint32_t num_vertices = vertices->getSize();
		// The clamp keeps the signed time arithmetic in range: the clock starts at twice this
		// value, at most 1073741822, which leaves room below the int32_t limit for the misses to
		// come.
		const int32_t cache_size = (int32_t)min(cache, 0x1fffffffu);

		Array<uint32_t> corners(num_corners);
		target->getData(corners.get(), FormatRu32);

		// primitives around every vertex, one entry per corner; the walk's
		// per-vertex state shares one record, so a touch loads one line
		struct VertexState {
			// begin is the start of the vertex's primitives in adjacency, and the next record's
			// begin is their end. refs counts its corners not yet emitted, stamp is the time of
			// its last load, and mark is the last patch that touched it.
			uint32_t begin;
			int32_t refs;
			int32_t stamp;
			uint32_t mark;
		};
		// The extra record at the end has no corners; its begin equals the corner count and closes
		// the list of the last vertex.
		Array<VertexState> state(num_vertices + 1);
		for(uint32_t v = 0; v <= num_vertices; v++) state[v] = VertexState { 0, 0, 0, 0 };
		for(uint32_t i = 0; i < num_corners; i++) state[corners[i]].refs++;
		for(uint32_t v = 0, sum = 0; v <= num_vertices; v++) {
			state[v].begin = sum;
			sum += (uint32_t)state[v].refs;
		}
		Array<uint32_t> adjacency(num_corners);
		{
			// filled through the begins, restored afterwards
			VertexState *s = state.get();
			for(uint32_t p = 0, i = 0; p < num_primitives; p++) {
				for(uint32_t c = 0; c < size; c++, i++) adjacency[s[corners[i]].begin++] = p;
			}
			// Filling moved each begin to the end of its list. With refs 2,1,3 the begins 0,2,3
			// became 2,3,6, and subtracting refs gives 0,2,3 again. This must come before the walk
			// starts to lower refs.
			for(uint32_t v = 0; v < num_vertices; v++) s[v].begin -= (uint32_t)s[v].refs;
		}
		VertexState *vs = state.get();

		Array<uint8_t> emitted(num_primitives, (uint8_t)0);
		Array<uint32_t> order;
		order.reserve(num_primitives);
		ArrayStack<uint32_t, 1024> candidates;
		ArrayStack<Patch, 1024> patches;

		// Stamps start at 0, so a clock of twice the cache size makes the first touch of a vertex
		// a miss. With a cache of 16, the age is 32.
		int32_t time = 2 * cache_size;
		uint32_t patch = 0;
		int32_t misses = 0;
		uint32_t count = 0;

		auto touch = [&](uint32_t v) {
			VertexState &s = vs[v];
			// The clock advances on misses only. A hit does not renew the stamp, which makes the
			// model FIFO rather than least recently used.
			if(!(time - s.stamp < cache_size)) {
				s.stamp = time++;
				misses++;
			}
			// Patches are numbered from 1, so the initial mark of 0 matches none. The mark also
			// keeps a vertex from entering candidates twice in one patch.
			if(s.mark != patch) {
				s.mark = patch;
				candidates.append(v);
			}
			PELK_ASSERT(s.refs > 0, "MeshGeometry::optimizeIndices(): reference underflow");
			// Lowered once per corner, matching how refs was counted, so a primitive that repeats
			// a vertex still brings it to exactly zero.
			s.refs--;
		};
		auto emit = [&](uint32_t p) {
			for(uint32_t c = 0; c < size; c++) touch(corners[p * size + c]);
			emitted[p] = 1;
			order.append(p);
			count++;
		};

		uint32_t fan = 0;
		while(fan < num_vertices) {
			patch++;
			// The end is filled in once the patch closes. Vertex 0 is tried without a look at its
			// refs, so the first patch stays empty if no primitive uses that vertex.
			patches.append(Patch { 0.0f, order.size(), 0 });
			candidates.clear();
			misses = 0;
			count = 0;
			uint32_t start = fan;
			while(true) {
				uint32_t first = candidates.size();
				for(uint32_t i = vs[fan].begin; i < vs[fan + 1].begin; i++) {
					uint32_t p = adjacency[i];
					// A primitive is listed once per corner, so the flag is also what stops one
					// with a repeated vertex from being emitted twice.
					if(!emitted[p]) emit(p);
				}
				if(size == 3) {
					// triangles closed by the vertices just touched, without cache traffic
					uint32_t last = candidates.size();
					// Only vertices new in this step need a look: a triangle whose corners were
					// all marked earlier was taken in the step that marked its last one. Nothing
					// is touched here, so candidates does not grow, and neither the stamps nor the
					// miss count change.
					for(uint32_t k = first; k < last; k++) {
						uint32_t v = candidates[k];
						for(uint32_t i = vs[v].begin; i < vs[v + 1].begin; i++) {
							uint32_t p = adjacency[i];
							if(emitted[p]) continue;
							const uint32_t *c = corners.get() + (size_t)p * 3;
							if(vs[c[0]].mark != patch || vs[c[1]].mark != patch || vs[c[2]].mark != patch) continue;
							for(uint32_t j = 0; j < 3; j++) {
								PELK_ASSERT(vs[c[j]].refs > 0, "MeshGeometry::optimizeIndices(): reference underflow");
								vs[c[j]].refs--;
							}
							emitted[p] = 1;
							order.append(p);
							count++;
						}
					}
				}
				// Ends a patch once its primitives outnumber its misses by more than size plus
				// cache size. For triangles and a cache of 16, a patch with 40 misses ends at 60
				// primitives or more. Shorter patches give the overdraw sort more pieces to
				// arrange.
				if((int64_t)count > (int64_t)size + cache_size + misses || candidates.size() == 0) break;
				uint32_t next = Maxu32;
				int32_t best = -1;
				for(uint32_t v : candidates) {
					const VertexState &s = vs[v];
					if(s.refs == 0) continue;
					int32_t age = time - s.stamp;
					// Allows for one miss per remaining corner. With a cache of 16, a vertex of
					// age 10 with 4 corners left qualifies (14), while one with 6 left does not
					// (16). Among those that qualify the greatest age wins, and on a tie the one
					// touched first.
					if(age + s.refs < cache_size && age > best) {
						best = age;
						next = v;
					}
				}
				if(next == Maxu32) break;
				fan = next;
			}
			patches[patches.size() - 1].end = order.size();
			// Vertices below start have nothing left, so the scan resumes there and not at the
			// last fan, which may lie anywhere. The fan around start emitted its primitives, so
			// each round moves forward.
			fan = start;
			while(fan < num_vertices && vs[fan].refs <= 0) fan++;
		}
		// Nothing in the geometry has been written yet, so failing here leaves it as it was.
		if(order.size() != num_primitives) {
			Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): invalid topology\n");
			return false;
		}

		// patches facing away from the centre first
		BoundBoxf bb = positions->getBoundBox();
		Vector3f center = (bb.min + bb.max) * 0.5f;
		const MeshIndices *position_buffer = positions->getIndices();
		// The position buffer can have another primitive size than the target, but its primitives
		// correspond by number, so a primitive's corners start at its number times this size.
		// Without a buffer, the corner number is the position element itself.
		uint32_t position_size = (position_buffer) ? position_buffer->getPrimitiveSize() : size;
		Array<uint32_t> position_corners;
		if(position_buffer) {
			position_corners.resize(position_buffer->getSize());
			position_buffer->getData(position_corners.get(), FormatRu32);
		}
		auto get_position = [&](uint32_t corner) -> const Vector3f& {
			return positions->get<Vector3f>((position_buffer) ? position_corners[corner] : corner);
		};
		for(Patch &p : patches) {
			Vector3f centroid(0.0f), normal(0.0f);
			uint32_t num = p.end - p.begin;
			for(uint32_t k = p.begin; k < p.end; k++) {
				uint32_t corner = order[k] * position_size;
				Vector3f sum(0.0f);
				for(uint32_t c = 0; c < position_size; c++) sum += get_position(corner + c);
				centroid += sum / (float32_t)position_size;
				if(position_size >= 3) {
					const Vector3f &p0 = get_position(corner);
					Vector3f n = cross(get_position(corner + 1) - p0, get_position(corner + 2) - p0);
					// Normals are normalized so that large and small primitives weigh the same.
					// Primitives without area are skipped, as they have no direction to normalize.
					if(length2(n) > 0.0f) normal += normalize(n);
				}
			}
			// Guards the division for the patch that may be empty at vertex 0.
			if(num) {
				centroid /= (float32_t)num;
				normal /= (float32_t)num;
			}
			// Negative when the patch faces outward. With the centre at the origin, a centroid of
			// (0,0,2) and a normal of (0,0,1) give -2, which sorts to the front; the opposite
			// normal gives 2. The sign flip for transparent geometry puts outward patches last.
			p.occlusion = dot(center - centroid, normal);
			if(transparent) p.occlusion = -p.occlusion;
		}
		quickSort(patches.get(), patches.size(), PatchCompare());

		Array<uint32_t> sequence;
		sequence.reserve(num_primitives);
		for(const Patch &p : patches) {
			for(uint32_t k = p.begin; k < p.end; k++) sequence.append(order[k]);
		}
		// The positions were read in their old numbering up to here, so the rewrite has to be the
		// last step.
		reorder(target, sequence.get());
		return true;
	}

} // namespace Pelk
