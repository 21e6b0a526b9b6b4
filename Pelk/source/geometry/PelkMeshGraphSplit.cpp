// Halving clusters: two regions seeded at the extreme vertices along the
// principal axis grow fan by fan over the vertex-primitive adjacency; the
// leftovers go to the smaller half and triangles lying wholly inside the other
// half's vertices move there.
#include <core/PelkAsyncTasks.h>
#include <core/PelkLog.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <math/PelkMatrix.h>

#include "PelkMeshGraph.h"

namespace Pelk {

	// dest_geometries must have room for two pointers. They are written only in the last loop, so
	// an earlier failure leaves them untouched, while a failure of createBounds() leaves the
	// geometries made so far in them. Everything else is local, which lets split_geometries() run
	// many calls side by side.
	bool MeshGeometryGraph::split_geometry(MeshGeometry **dest_geometries, const MeshGeometry *src_geometry) const {
		const MeshAttribute *position_attribute = find_position(src_geometry);
		if(position_attribute == nullptr) {
			Log::print(Log::Error, "MeshGeometryGraph::split_geometry(): can't find position attribute\n");
			return false;
		}
		// The seed search reads the positions as Vector3f, so no other format will do.
		if(position_attribute->getFormat() != FormatRGBf32) {
			Log::printf(Log::Error, "MeshGeometryGraph::split_geometry(): invalid position attribute format %s\n", position_attribute->getFormatName());
			return false;
		}
		const MeshIndices *position_indices = position_attribute->getIndices();
		if(position_indices == nullptr || !position_indices->isSolid()) {
			Log::print(Log::Error, "MeshGeometryGraph::split_geometry(): can't find position indices\n");
			return false;
		}
		const uint32_t p = position_indices->getPrimitiveSize();
		const uint32_t num_positions = position_attribute->getSize();
		// An incomplete primitive at the end is dropped: 10 indices of triangles give 9 indices
		// and 3 primitives.
		const uint32_t num_indices = position_indices->getSize() / p * p;
		const uint32_t num_primitives = num_indices / p;
		// Checked once here, because the indices address the per-vertex arrays below without
		// further tests.
		if(num_indices && position_indices->getMaxIndex() >= num_positions) {
			Log::printf(Log::Error, "MeshGeometryGraph::split_geometry(): invalid index %u\n", position_indices->getMaxIndex());
			return false;
		}

		// vertex-primitive adjacency
		ArrayStack<uint32_t, 1024> index_values(num_indices);
		for(uint32_t i = 0; i < num_indices; i++) index_values[i] = position_indices->get(i);
		ArrayStack<uint32_t, 1024> position_counter(num_positions, 0u);
		for(uint32_t i = 0; i < num_indices; i++) position_counter[index_values[i]]++;
		ArrayStack<uint32_t, 1024> position_offsets(num_positions + 1);
		position_offsets[0] = 0;
		// The primitives of vertex k lie from position_offsets[k] up to position_offsets[k + 1].
		// Triangles 0 1 2 and 2 1 3 give the counts 1 2 2 1 and the offsets 0 1 3 5 6, so vertex 2
		// owns entries 3 and 4.
		for(uint32_t k = 0; k < num_positions; k++) position_offsets[k + 1] = position_offsets[k] + position_counter[k];
		ArrayStack<uint32_t, 1024> primitive_indices(num_indices);
		// First the fill cursor of each vertex, which ends at its full count. From then on it is
		// the number of corners at the vertex whose primitives belong to no half yet, and the
		// growth counts it down.
		ArrayStack<uint32_t, 1024> position_reference(num_positions, 0u);
		for(uint32_t i = 0; i < num_indices; i++) {
			uint32_t v = index_values[i];
			primitive_indices[position_offsets[v] + position_reference[v]++] = i / p;
		}

		// principal axis: the eigenvector of the largest eigenvalue magnitude
		Matrix4x3f covariance = position_attribute->getCovarianceMatrix();
		Matrix4x3f eigenvectors;
		Matrix4x3f eigenvalues = jacobi<32>(covariance, eigenvectors, 0.000001f);
		uint32_t axis = 0;
		for(uint32_t c = 1; c < 3; c++) {
			if(abs(eigenvalues.rows[c].v[c]) > abs(eigenvalues.rows[axis].v[axis])) axis = c;
		}
		// The eigenvectors stand in columns, so one is read across the three rows.
		Vector3f direction(eigenvectors.rows[0].v[axis], eigenvectors.rows[1].v[axis], eigenvectors.rows[2].v[axis]);

		// seeds at the extreme projections
		uint32_t indices[2] = { Maxu32, Maxu32 };
		float32_t min_projection = Maxf32, max_projection = -Maxf32;
		for(uint32_t k = 0; k < num_positions; k++) {
			const Vector3f &position = position_attribute->get<Vector3f>(k);
			float32_t projection = position.x * direction.x + position.y * direction.y + position.z * direction.z;
			// Strict comparisons keep the first vertex among equal projections. If all are equal,
			// both halves start at the same vertex and half 0 takes its whole fan.
			if(projection < min_projection) {
				min_projection = projection;
				indices[0] = k;
			}
			if(projection > max_projection) {
				max_projection = projection;
				indices[1] = k;
			}
		}

		ArrayStack<uint32_t, 1024> split_indices[2];
		// For each half, the number of corners its primitives have at a vertex; zero means that
		// the half does not use the vertex. The border cleaning relies on these counts.
		ArrayStack<uint32_t, 1024> split_references[2] = { ArrayStack<uint32_t, 1024>(num_positions, 0u), ArrayStack<uint32_t, 1024>(num_positions, 0u) };
		// Maxu32 marks a vertex that the half's growth has not met, which keeps split_indices free
		// of duplicates.
		ArrayStack<uint32_t, 1024> split_position_indices[2] = { ArrayStack<uint32_t, 1024>(num_positions, Maxu32), ArrayStack<uint32_t, 1024>(num_positions, Maxu32) };
		ArrayStack<uint32_t, 1024> split_primitives[2];
		ArrayStack<uint8_t, 1024> primitive_flags(num_primitives, (uint8_t)0);

		// growth, fan by fan and half after half. The next seed of a half is its
		// first vertex, in the order met, with primitives left; the counts only
		// fall, so the search resumes where it last stopped.
		uint32_t seed_cursors[2] = { 0, 0 };
		// Each round adds at most one fan to each half. Whatever the limit or a separate part of
		// the mesh leaves unreached is handed out after the loop.
		for(uint32_t iteration = 0; iteration < 256 && (indices[0] != Maxu32 || indices[1] != Maxu32); iteration++) {
			for(uint32_t h = 0; h < 2; h++) {
				uint32_t seed = indices[h];
				if(seed == Maxu32) continue;
				for(uint32_t j = position_offsets[seed]; j < position_offsets[seed + 1]; j++) {
					uint32_t primitive = primitive_indices[j];
					// A primitive belongs to the half that reaches it first.
					if(primitive_flags[primitive]) continue;
					const uint32_t *corners = index_values.get() + (size_t)primitive * p;
					for(uint32_t k = 0; k < p; k++) {
						uint32_t v = corners[k];
						if(split_position_indices[h][v] == Maxu32) {
							split_position_indices[h][v] = split_indices[h].size();
							split_indices[h].append(v);
						}
						split_references[h][v]++;
					}
					for(uint32_t k = 0; k < p; k++) {
						PELK_ASSERT(position_reference[corners[k]], "MeshGeometryGraph::split_geometry(): reference underflow");
						// The count is shared by both halves, so a vertex used up by one is no
						// seed for the other. After its fan the seed itself is at zero.
						position_reference[corners[k]]--;
					}
					split_primitives[h].append(primitive);
					primitive_flags[primitive] = 1;
				}
			}
			// Seeds are chosen only after both halves have grown, since the fan of half 1 may use
			// up the candidates of half 0. A half without a seed gains no more vertices and stays
			// without one.
			for(uint32_t h = 0; h < 2; h++) {
				indices[h] = Maxu32;
				uint32_t &cursor = seed_cursors[h];
				while(cursor < split_indices[h].size() && position_reference[split_indices[h][cursor]] == 0) cursor++;
				if(cursor < split_indices[h].size()) indices[h] = split_indices[h][cursor];
			}
		}

		// leftovers go to the smaller half
		if(split_primitives[0].size() + split_primitives[1].size() < num_primitives) {
			// The half is chosen once for all leftovers, and equal sizes choose half 1. With 10
			// and 12 primitives and 20 left over, half 0 ends with 30.
			uint32_t h = (split_primitives[0].size() < split_primitives[1].size()) ? 0 : 1;
			for(uint32_t primitive = 0; primitive < num_primitives; primitive++) {
				if(primitive_flags[primitive]) continue;
				const uint32_t *corners = index_values.get() + (size_t)primitive * p;
				// the border cleaning counts the corners of every primitive of a half
				for(uint32_t k = 0; k < p; k++) split_references[h][corners[k]]++;
				split_primitives[h].append(primitive);
				primitive_flags[primitive] = 1;
			}
		}

		// border cleaning: triangles wholly inside the other half move there
		if(p == 3) {
			for(uint32_t h = 0; h < 2; h++) {
				uint32_t o = 1 - h;
				Array<uint32_t> &primitives = split_primitives[h];
				for(uint32_t i = 0; i < primitives.size();) {
					const uint32_t *corners = index_values.get() + (size_t)primitives[i] * 3;
					uint32_t i0 = corners[0], i1 = corners[1], i2 = corners[2];
					// All three corners must already be in use by the other half. A move therefore
					// adds no vertex there and may free one here.
					if(split_references[o][i0] == 0 || split_references[o][i1] == 0 || split_references[o][i2] == 0) {
						i++;
						continue;
					}
					split_primitives[o].append(primitives[i]);
					// i stays where it is, because the slot now holds a triangle not yet examined.
					primitives.removeFast(i, 1);
					PELK_ASSERT(split_references[h][i0], "MeshGeometryGraph::split_geometry(): reference underflow");
					PELK_ASSERT(split_references[h][i1], "MeshGeometryGraph::split_geometry(): reference underflow");
					PELK_ASSERT(split_references[h][i2], "MeshGeometryGraph::split_geometry(): reference underflow");
					// Both halves' counts follow each move, so later tests, including those of the
					// second round on triangles just moved, see the current state.
					split_references[h][i0]--;
					split_references[h][i1]--;
					split_references[h][i2]--;
					split_references[o][i0]++;
					split_references[o][i1]++;
					split_references[o][i2]++;
				}
			}
		}

		// both halves hold something
		for(uint32_t h = 0; h < 2; h++) {
			uint32_t o = 1 - h;
			if(split_primitives[h].size() == 0 && split_primitives[o].size() != 0) {
				// An empty half takes the other's last primitive. If that is the only one, it is
				// not removed and both halves hold it; with no primitives at all both stay empty.
				split_primitives[h].append(split_primitives[o].back());
				if(split_primitives[o].size() > 1) split_primitives[o].removeBack();
			}
		}

		// the halves
		ArrayStack<GeometryIndices, 16> entries;
		if(!get_indices(entries, src_geometry)) return false;
		for(GeometryIndices &entry : entries) {
			uint32_t num_vertices = entry.attributes[0]->getSize();
			for(const MeshAttribute *attribute : entry.attributes) {
				if(attribute->getSize() != num_vertices) {
					Log::printf(Log::Error, "MeshGeometryGraph::split_geometry(): invalid attribute size %u\n", attribute->getSize());
					return false;
				}
			}
			// Primitive numbers found from the positions are used on every index list below, so
			// each list must cover as many corners.
			if(entry.indices->getSize() < num_indices || (num_indices && entry.indices->getMaxIndex() >= num_vertices)) {
				Log::print(Log::Error, "MeshGeometryGraph::split_geometry(): invalid indices\n");
				return false;
			}
			entry.attribute_indices.resize(num_vertices, Maxu32);
			// Holds the half that last numbered a vertex. Maxu32 matches neither half, and
			// attribute_indices needs no clearing between them.
			entry.attribute_split.resize(num_vertices, Maxu32);
		}
		ArrayStack<uint32_t, 1024> vertices;
		ArrayStack<uint32_t, 1024> values;
		for(uint32_t h = 0; h < 2; h++) {
			MeshGeometry *geometry = new MeshGeometry();
			dest_geometries[h] = geometry;
			const Array<uint32_t> &primitives = split_primitives[h];
			for(GeometryIndices &entry : entries) {
				vertices.clear();
				values.clear();
				for(uint32_t primitive : primitives) {
					for(uint32_t k = 0; k < p; k++) {
						uint32_t v = entry.indices->get(primitive * p + k);
						// Vertices are renumbered in the order met. Corners 7 4 9 and 9 4 2 become
						// 0 1 2 and 2 1 3, with vertices holding 7 4 9 2.
						if(entry.attribute_split[v] != h) {
							entry.attribute_split[v] = h;
							entry.attribute_indices[v] = vertices.size();
							vertices.append(v);
						}
						values.append(entry.attribute_indices[v]);
					}
				}
				// With 16 bits there are at most 65534 vertices, so the largest index is 65533 and
				// 0xffff never appears.
				Format format = (vertices.size() < 0xffffu) ? FormatRu16 : FormatRu32;
				MeshIndices *indices = new MeshIndices(entry.indices->getType(), format, values.size(), entry.indices->getName().get());
				if(values.size()) indices->setData(values.get(), FormatRu32, values.size(), 1);
				geometry->addIndices(indices, true);
				for(const MeshAttribute *src_attribute : entry.attributes) {
					MeshAttribute *attribute = new MeshAttribute(src_attribute->getType(), src_attribute->getFormat(), vertices.size(), src_attribute->getName().get(), src_attribute->getIndex());
					// The list of source vertices sets the order of the new elements, matching the
					// indices written above.
					if(vertices.size()) src_attribute->getData(attribute->getData(), vertices);
					geometry->addAttribute(attribute, indices, true);
				}
			}
			if(!geometry->createBounds(false, Maxu32)) return false;
		}
		return true;
	}

	bool MeshGeometryGraph::split_geometries(Array<MeshGeometry*> &dest_geometries, const Array<MeshGeometry*> &src_geometries, Async *async) const {
		uint32_t num = src_geometries.size();
		// Sized before the tasks start, because they hold pointers into the array. Source k fills
		// entries 2k and 2k + 1.
		dest_geometries.resize(num * 2, (MeshGeometry*)nullptr);
		// one result flag per task, read after the wait
		ArrayStack<uint8_t, 1024> results(num, (uint8_t)0);
		{
			AsyncTasks tasks(async, num);
			for(uint32_t k = 0; k < num; k++) {
				tasks.run([this](MeshGeometry **dest, const MeshGeometry *src, uint8_t *result) {
					*result = (split_geometry(dest, src)) ? 1 : 0;
				}, dest_geometries.get() + (size_t)k * 2, (const MeshGeometry*)src_geometries[k], results.get() + k);
			}
			// The tasks write into results and dest_geometries, so neither may be read before this
			// returns.
			tasks.wait();
		}
		for(uint32_t k = 0; k < num; k++) {
			// One failure fails the whole call, but the halves already made stay in
			// dest_geometries.
			if(!results[k]) {
				Log::print(Log::Error, "MeshGeometryGraph::split_geometry(): can't split geometry\n");
				return false;
			}
		}
		return true;
	}

} // namespace Pelk
