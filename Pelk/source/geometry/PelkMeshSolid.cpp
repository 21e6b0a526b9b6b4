// Front structures of the solid generation: the set-up from a surface, the
// grid of front triangles and positions, the segment, candidate and radius
// queries, and the topology operations that add triangles and tetrahedra.
#include <cmath>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshOptimizer.h>

#include "PelkMeshSolid.h"
#include "PelkMeshSolidPredicates.h"
#include "PelkTetrahedron.h"

namespace Pelk {

	namespace {

		// Widening float to double is exact, so rounding starts only with the arithmetic done on
		// the result.
		inline Vector3d to_double(const Vector3f &v) {
			return Vector3d((float64_t)v.x, (float64_t)v.y, (float64_t)v.z);
		}

		inline bool is_finite(const Vector3f &v) {
			return (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
		}

		inline bool has_corner(const uint32_t *corners, uint32_t num, uint32_t index) {
			for(uint32_t i = 0; i < num; i++) {
				if(corners[i] == index) return true;
			}
			return false;
		}

		// the box of points, NaN coordinates taken as they come
		inline BoundBoxf get_bound(const Vector3f *points, uint32_t num) {
			// The box starts from points[0], so num must be at least one.
			BoundBoxf ret(points[0], points[0]);
			for(uint32_t i = 1; i < num; i++) ret.expand(points[i]);
			return ret;
		}

	} // namespace

	/*
	 */
	MeshGeometrySolid::MeshGeometrySolid() {}

	MeshGeometrySolid::~MeshGeometrySolid() {}

	/*
	 * set-up
	 */
	bool MeshGeometrySolid::create(MeshGeometry *dest_geometry, const MeshAttribute *src_attribute) {
		const MeshIndices *src_indices = src_attribute->getIndices();
		if(src_indices == nullptr) {
			Log::print(Log::Error, "MeshGeometrySolid::create(): can't get position indices\n");
			return false;
		}
		uint32_t primitive_size = src_indices->getPrimitiveSize();
		if(primitive_size != 3 && primitive_size != 4) {
			Log::printf(Log::Error, "MeshGeometrySolid::create(): unknown primitive size %u\n", primitive_size);
			return false;
		}

		// index values come from outside: one beyond the attribute is refused here
		uint32_t num_src_positions = src_attribute->getSize();
		uint32_t num_indices = src_indices->getSize();
		// This runs before the conversion and before the optimizer[] lookups, which rely on each
		// index being below num_src_positions.
		for(uint32_t i = 0; i < num_indices; i++) {
			uint32_t index = src_indices->get(i);
			if(index >= num_src_positions) {
				Log::printf(Log::Error, "MeshGeometrySolid::create(): invalid position index %u\n", index);
				return false;
			}
		}

		// converted is owned by this function and deleted once the triangles are built.
		// triangle_indices only borrows, either from it or from the source.
		MeshIndices *converted = nullptr;
		const MeshIndices *triangle_indices = src_indices;
		if(!src_indices->isTriangle()) {
			converted = src_indices->toType(MeshIndices::TypeTriangle, src_attribute);
			if(converted == nullptr) {
				Log::print(Log::Error, "MeshGeometrySolid::create(): can't get position indices\n");
				return false;
			}
			triangle_indices = converted;
		}

		// welded positions
		MeshOptimizer optimizer;
		// The stride of 12 bytes is three 32-bit floats. Afterwards optimizer[i] gives the welded
		// number of source position i, so several source indices may map to one entry of
		// positions.
		optimizer.create(src_attribute->getData(), num_src_positions, 12, FormatRGBf32);
		uint32_t num_positions = optimizer.getSize();
		// Everything a previous run left behind is dropped, so the same object can be created
		// again.
		positions.clear();
		triangles.clear();
		perimeters.clear();
		tetrahedrons.clear();
		grid_triangles.clear();
		grid_positions.clear();
		grid_point_chunks.clear();
		grid_surface_cells.clear();
		grid_surface.clear();
		grid_chunks.clear();
		grid_free = Maxu32;
		// Queries increment this counter before they stamp anything, so a stamp of zero on a
		// position or triangle means not visited yet.
		intersection = 0;
		removed_volume = 0.0;
		positions.resize(num_positions);
		const Vector3f *values = reinterpret_cast<const Vector3f*>(optimizer.getData());
		for(uint32_t i = 0; i < num_positions; i++) {
			Position &p = positions[i];
			p.position = values[i];
			p.flags = FlagSurface;
			p.iteration = 0;
			p.intersection = 0;
			p.triangles.clear();
			p.tetrahedrons.clear();
		}

		// surface triangles; those with welded corners are left out, and so are
		// those with a corner that is not finite, which could bound nothing
		uint32_t num_triangles = triangle_indices->getSize() / 3;
		triangles.reserve(num_triangles);
		for(uint32_t i = 0; i < num_triangles; i++) {
			uint32_t i0, i1, i2;
			triangle_indices->get(i * 3, i0, i1, i2);
			uint32_t p0 = optimizer[i0], p1 = optimizer[i1], p2 = optimizer[i2];
			// Two corners with one welded number leave no area and would break the rule that a
			// triangle has three distinct positions.
			if(p0 == p1 || p1 == p2 || p2 == p0) continue;
			if(!is_finite(positions[p0].position) || !is_finite(positions[p1].position) || !is_finite(positions[p2].position)) continue;
			// The index counts kept triangles and so can fall behind i. It grows with each append,
			// which keeps the triangle list of every position in ascending order, as for_common
			// needs.
			uint32_t index = triangles.size();
			Triangle &t = triangles.append();
			const Vector3f &v0 = positions[p0].position;
			// The normal is not normalized: its length is twice the area of the triangle.
			t.normal = cross(positions[p1].position - v0, positions[p2].position - v0);
			t.center = Vector3f(0.0f);
			t.position = Vector3f(0.0f);
			t.direction = Vector3f(0.0f);
			t.flags = FlagSurface;
			t.radius = 0.0f;
			t.iteration = 0;
			t.intersection = 0;
			t.positions[0] = p0;
			t.positions[1] = p1;
			t.positions[2] = p2;
			t.tetrahedrons.clear();
			// perimeters runs parallel to triangles: entry index belongs to triangle index.
			perimeters.append(get_perimeter(index));
			positions[p0].triangles.append(index);
			positions[p1].triangles.append(index);
			positions[p2].triangles.append(index);
		}
		delete converted;
		// From here on, an index below num_surface_triangles means a triangle of the input
		// surface. Later faces are appended behind them, and nothing here reorders the array.
		num_surface_triangles = triangles.size();

		// the source's own indices on the welded numbers
		MeshIndices *surface = new MeshIndices(src_indices->getType(), src_indices->getFormat(), num_indices, src_indices->getName().get());
		// Primitives skipped above are still written here, so this list keeps the size and type of
		// the source and may name one position twice in a primitive.
		for(uint32_t i = 0; i < num_indices; i++) surface->set(i, optimizer[src_indices->get(i)]);
		dest_geometry->addIndices(surface);

		return true;
	}

	/*
	 * grid
	 */
	void MeshGeometrySolid::create_grid() {
		// The bound covers the corners of triangles, not unused or non-finite positions, which
		// have no triangle.
		grid_bound = BoundBoxf();
		float64_t sum = 0.0;
		uint32_t num_edges = 0;
		for(const Triangle &t : triangles) {
			for(uint32_t k = 0; k < 3; k++) {
				const Vector3f &p = positions[t.positions[k]].position;
				grid_bound.expand(p);
				// An edge shared by two triangles is added twice to both the sum and the count, so
				// the mean is weighted by use.
				sum += (float64_t)length(positions[t.positions[(k + 1) % 3]].position - p);
				num_edges++;
			}
		}
		grid_triangles.clear();
		grid_positions.clear();
		grid_point_chunks.clear();
		grid_surface_cells.clear();
		grid_surface.clear();
		grid_chunks.clear();
		grid_free = Maxu32;
		// With no valid bound the cell arrays stay empty. The add functions then do nothing and
		// the queries walk the full arrays instead.
		grid_size[0] = grid_size[1] = grid_size[2] = 0;
		if(!grid_bound.isValid()) return;

		// cells of the mean edge, at most about eight per surface triangle
		Vector3d size = to_double(grid_bound.max - grid_bound.min);
		// The lower limit keeps the divisions by side finite when all edges have zero length.
		float64_t side = max(sum / (float64_t)num_edges, 1e-30);
		float64_t max_cells = max((float64_t)triangles.size() * 8.0, 64.0);
		// Cells are coarsened until their number fits. For a box of 10 x 10 x 10 with side 1 and
		// 100 triangles the limit is 800: 1000 cells are too many, side becomes 1.25, and 8 x 8 x
		// 8 = 512 cells pass.
		for(uint32_t i = 0; i < 64; i++) {
			float64_t num = 1.0;
			for(uint32_t j = 0; j < 3; j++) num *= clamp(std::ceil(size.v[j] / side), 1.0, 1024.0);
			if(num <= max_cells) break;
			side *= 1.25;
		}
		uint32_t num_cells = 1;
		for(uint32_t j = 0; j < 3; j++) {
			// Each axis has 1 to 1024 cells, so the product is at most 2^30 and fits in 32 bits.
			grid_size[j] = (uint32_t)clamp(std::ceil(size.v[j] / side), 1.0, 1024.0);
			// A flat axis gets scale zero, which sends every coordinate on it to cell 0 and avoids
			// a division by zero.
			grid_scale.v[j] = (size.v[j] > 0.0) ? (float32_t)((float64_t)grid_size[j] / size.v[j]) : 0.0f;
			num_cells *= grid_size[j];
		}
		grid_triangles.resize(num_cells);
		grid_positions.resize(num_cells);
		for(uint32_t i = 0; i < num_cells; i++) {
			grid_triangles[i].next = grid_positions[i].next = Maxu32;
			grid_triangles[i].size = grid_positions[i].size = 0;
		}
		// Positions without a triangle are left out here; add_triangle enters them when they get
		// their first one.
		for(uint32_t i = 0; i < positions.size(); i++) {
			if(positions[i].triangles.size() != 0) add_grid_position(i);
		}
		// the surface triangles counted per cell, then placed
		grid_surface_cells.resize(num_cells + 1);
		for(uint32_t i = 0; i <= num_cells; i++) grid_surface_cells[i] = 0;
		// A counting sort in two passes. Counts of 2, 0 and 3 become the starts 0, 2, 2, 5;
		// placing moves them to 2, 2, 5, 5, and the shift at the end restores 0, 2, 2, 5. The
		// triangles of a cell are then the range from its start to the next cell's.
		for(uint32_t pass = 0; pass < 2; pass++) {
			for(uint32_t i = 0; i < num_surface_triangles; i++) {
				const uint32_t *c = triangles[i].positions;
				Vector3f corners[3] = { positions[c[0]].position, positions[c[1]].position, positions[c[2]].position };
				uint32_t min[3], max[3];
				get_grid_cells(get_bound(corners, 3), min, max);
				for(uint32_t z = min[2]; z <= max[2]; z++) {
					for(uint32_t y = min[1]; y <= max[1]; y++) {
						for(uint32_t x = min[0]; x <= max[0]; x++) {
							// x runs fastest: in a grid of 4 x 3 x 2 the cell x = 1, y = 2, z = 1
							// is (1 * 3 + 2) * 4 + 1 = 21.
							uint32_t cell = (z * grid_size[1] + y) * grid_size[0] + x;
							if(pass == 0) grid_surface_cells[cell + 1]++;
							else grid_surface[grid_surface_cells[cell]++] = i;
						}
					}
				}
			}
			if(pass == 0) {
				for(uint32_t i = 0; i < num_cells; i++) grid_surface_cells[i + 1] += grid_surface_cells[i];
				grid_surface.resize(grid_surface_cells[num_cells]);
			} else {
				// placing moved every start to the next cell's
				for(uint32_t i = num_cells; i > 0; i--) grid_surface_cells[i] = grid_surface_cells[i - 1];
				grid_surface_cells[0] = 0;
			}
		}
		// Surface triangles on the front are thus listed twice: permanently in grid_surface, and
		// in grid_triangles, from which get_intersection drops them once they leave the front.
		for(uint32_t i = 0; i < triangles.size(); i++) {
			if(is_front(i)) add_grid_triangle(i);
		}
	}

	// Gives the inclusive range of cells a box covers. With a bound starting at 0, size 10 and 8
	// cells the scale is 0.8, so a box from 3 to 6 maps to 2.4 and 4.8, cells 2 to 4. Boxes
	// outside the bound land in the border cells.
	void MeshGeometrySolid::get_grid_cells(const BoundBoxf &bound, uint32_t min[3], uint32_t max[3]) const {
		// the same monotone map for entries and queries, so boxes that meet share a cell
		for(uint32_t j = 0; j < 3; j++) {
			float32_t last = (float32_t)(grid_size[j] - 1);
			float32_t lo = (bound.min.v[j] - grid_bound.min.v[j]) * grid_scale.v[j];
			float32_t hi = (bound.max.v[j] - grid_bound.min.v[j]) * grid_scale.v[j];
			// The comparison is false for NaN, which therefore goes to cell 0, and limiting the
			// value before the cast keeps it within the range of an integer.
			min[j] = (lo > 0.0f) ? (uint32_t)Pelk::min(lo, last) : 0;
			max[j] = (hi > 0.0f) ? (uint32_t)Pelk::min(hi, last) : 0;
			// Keeps the range non-empty, so loops over it visit at least one cell per axis even
			// when the upper value was NaN.
			if(max[j] < min[j]) max[j] = min[j];
		}
	}

	// Enters index in every cell of the range. A cell holds six entries itself; further ones go to
	// a linked list of chunks of six, where the head alone takes new entries.
	void MeshGeometrySolid::add_grid_entry(Array<GridChunk> &cells, uint32_t index, const uint32_t min[3], const uint32_t max[3]) {
		for(uint32_t z = min[2]; z <= max[2]; z++) {
			for(uint32_t y = min[1]; y <= max[1]; y++) {
				for(uint32_t x = min[0]; x <= max[0]; x++) {
					GridChunk &cell = cells[(z * grid_size[1] + y) * grid_size[0] + x];
					if(cell.size < 6) {
						cell.indices[cell.size++] = index;
						continue;
					}
					uint32_t head = cell.next;
					if(head == Maxu32 || grid_chunks[head].size == 6) {
						// Chunks emptied by get_intersection are reused before the array grows.
						// Growing grid_chunks does not disturb the cell reference, which points
						// into another array, but a chunk reference must be taken after it.
						uint32_t chunk = grid_free;
						if(chunk != Maxu32) {
							grid_free = grid_chunks[chunk].next;
						} else {
							chunk = grid_chunks.size();
							grid_chunks.append();
						}
						grid_chunks[chunk].next = head;
						grid_chunks[chunk].size = 0;
						cell.next = head = chunk;
					}
					GridChunk &chunk = grid_chunks[head];
					chunk.indices[chunk.size++] = index;
				}
			}
		}
	}

	// Entering a triangle that still has an old entry in a cell leaves it listed twice there. The
	// stamp in get_intersection makes sure it is tested once per query.
	void MeshGeometrySolid::add_grid_triangle(uint32_t index) {
		if(grid_triangles.size() == 0) return;
		const uint32_t *c = triangles[index].positions;
		Vector3f corners[3] = { positions[c[0]].position, positions[c[1]].position, positions[c[2]].position };
		uint32_t min[3], max[3];
		get_grid_cells(get_bound(corners, 3), min, max);
		add_grid_entry(grid_triangles, index, min, max);
	}

	void MeshGeometrySolid::add_grid_position(uint32_t index) {
		if(grid_positions.size() == 0) return;
		const Vector3f &p = positions[index].position;
		uint32_t min[3], max[3];
		// A box of a single point yields min equal to max, so exactly one cell is concerned.
		get_grid_cells(BoundBoxf(p, p), min, max);
		// one cell: the first four entries in it, the others in chunks from the newest
		GridPoints &cell = grid_positions[(min[2] * grid_size[1] + min[1]) * grid_size[0] + min[0]];
		GridPoints *points = &cell;
		if(cell.size == 4) {
			if(cell.next == Maxu32 || grid_point_chunks[cell.next].size == 4) {
				uint32_t chunk = grid_point_chunks.size();
				grid_point_chunks.append();
				grid_point_chunks[chunk].next = cell.next;
				grid_point_chunks[chunk].size = 0;
				cell.next = chunk;
			}
			points = &grid_point_chunks[cell.next];
		}
		// The coordinates are stored next to the index so that the radius query can reject far
		// points without reading positions. A position must therefore not move once it is in the
		// grid.
		points->indices[points->size] = index;
		points->points[points->size++] = p;
	}

	float64_t MeshGeometrySolid::get_perimeter(uint32_t index) const {
		const uint32_t *c = triangles[index].positions;
		const Vector3f &v0 = positions[c[0]].position, &v1 = positions[c[1]].position, &v2 = positions[c[2]].position;
		return (float64_t)length(v1 - v0) + (float64_t)length(v2 - v1) + (float64_t)length(v0 - v2);
	}

	/*
	 * queries
	 */
	bool MeshGeometrySolid::get_intersection(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2, const Vector3f &normal, const Vector3f &position, const Vector3f &direction) {
		// Tests the segment from position to position + direction against the triangle; s is the
		// fraction of direction at which it meets the plane.
		Vector3d n = to_double(normal), d = to_double(direction), p = to_double(position), p0 = to_double(v0);
		float64_t k = dot(n, d);
		if(k == 0.0) return false;
		float64_t s = dot(p - p0, n) / -k;
		// A thousandth at either end is cut off, so a segment that starts or ends on the triangle
		// does not count as a hit. Written as a negation, the test rejects NaN too.
		if(!(s > 0.001 && s < 0.999)) return false;
		Vector3d w = p + d * s - p0;
		Vector3d e1 = to_double(v1) - p0, e2 = to_double(v2) - p0;
		// Solves w = u * e1 + v * e2 through the dot products. With e1 = (1, 0, 0), e2 = (0, 1, 0)
		// and w = (0.25, 0.25, 0) the determinant is 1, u and v are 0.25, and their sum of 0.5
		// makes it a hit.
		float64_t d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
		float64_t w1 = dot(w, e1), w2 = dot(w, e2);
		float64_t det = d11 * d22 - d12 * d12;
		if(!(det != 0.0)) return false;
		float64_t u = (d22 * w1 - d12 * w2) / det;
		float64_t v = (d11 * w2 - d12 * w1) / det;
		// The limits are strict, so a point on an edge or corner is no hit.
		return (u > 0.0 && v > 0.0 && u + v < 1.0);
	}

	// Returns true when the tetrahedron of this triangle and the given apex must be refused.
	// position_index is Maxu32 for an apex that is not in positions yet. The checks go from cheap
	// to costly: shape, existing side faces, front faces nearby, then the apex against single
	// triangles.
	bool MeshGeometrySolid::get_intersection(uint32_t triangle_index, const Vector3f &position, uint32_t position_index) {
		intersection++;
		const uint32_t *c = triangles[triangle_index].positions;
		const Vector3f tetrahedron[4] = { positions[c[0]].position, positions[c[1]].position, positions[c[2]].position, position };
		const uint32_t tetrahedron_corners[4] = { c[0], c[1], c[2], position_index };
		if(!is_solid(triangle_index, position)) return true;

		// a side face that exists already must be open towards the candidate
		if(position_index != Maxu32) {
			// For k = 1 the side face is c[1], c[2] and the apex, and the corner left over is
			// c[0]. The candidate lies on that corner's side, so this is the side that has to be
			// free.
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t face = find_triangle(c[k], c[(k + 1) % 3], position_index);
				if(face != Maxu32 && !is_open_towards(face, tetrahedron[(k + 2) % 3])) return true;
			}
		}

		// the outward face planes of the candidate: a triangle whose corners all
		// lie beyond one of them by far more than the rounding neither meets nor
		// touches it, and needs no exact test
		static const uint32_t plane_corners[4][4] = { { 0, 1, 2, 3 }, { 0, 1, 3, 2 }, { 1, 2, 3, 0 }, { 2, 0, 3, 1 } };
		Vector3d plane_normals[4], plane_origins[4];
		float64_t plane_scales[4];
		// Each row of plane_corners names the three corners of a face and then the opposite one,
		// which decides the direction of the normal.
		for(uint32_t k = 0; k < 4; k++) {
			const uint32_t *f = plane_corners[k];
			Vector3d a = to_double(tetrahedron[f[0]]), u = to_double(tetrahedron[f[1]]) - a, v = to_double(tetrahedron[f[2]]) - a;
			Vector3d normal = cross(u, v);
			// The opposite corner must be on the negative side, so that a positive distance means
			// outside the candidate.
			if(dot(normal, to_double(tetrahedron[f[3]]) - a) > 0.0) normal = -normal;
			plane_normals[k] = normal;
			plane_origins[k] = a;
			// squared
			plane_scales[k] = 1e-24 * length2(u) * length2(v);
		}
		// a corner shared with the face of a plane lies on it: a triangle whose
		// other corners lie beyond meets the candidate only in what they share
		auto is_beyond = [&](const Vector3f corners[3], const uint32_t indices[3]) {
			for(uint32_t k = 0; k < 4; k++) {
				const uint32_t *f = plane_corners[k];
				bool beyond = true;
				for(uint32_t j = 0; j < 3 && beyond; j++) {
					uint32_t c = indices[j];
					// Rounding could put a shared corner on either side, so it is skipped. A
					// triangle sharing all three corners of a face counts as beyond; whether that
					// face may be used was settled by the openness check above.
					if(c == tetrahedron_corners[f[0]] || c == tetrahedron_corners[f[1]] || c == tetrahedron_corners[f[2]]) continue;
					Vector3d d = to_double(corners[j]) - plane_origins[k];
					float64_t distance = dot(plane_normals[k], d);
					// Comparing squares avoids roots: the distance must exceed 1e-12 times the
					// lengths of both face edges and of d. Squaring loses the sign, hence the
					// separate test for a positive distance.
					beyond = (distance > 0.0 && distance * distance > plane_scales[k] * length2(d));
				}
				if(beyond) return true;
			}
			return false;
		};

		// no front face may meet the inside of the candidate: then its inside
		// lies in the part still to be filled, as it starts there on its base
		const BoundBoxf box = get_bound(tetrahedron, 4);
		// True if this triangle blocks the candidate. The base itself is exempt, and the stamp
		// ensures that a triangle found through several cells or corners is tested once. The box
		// and plane tests spare most of the work of the exact predicates behind them.
		auto crosses = [&](uint32_t index) {
			if(index == triangle_index) return false;
			Triangle &t = triangles[index];
			if(t.intersection == intersection) return false;
			t.intersection = intersection;
			if(!is_front(index)) return false;
			const Vector3f corners[3] = { positions[t.positions[0]].position, positions[t.positions[1]].position, positions[t.positions[2]].position };
			// boxes strictly apart neither meet nor touch
			for(uint32_t j = 0; j < 3; j++) {
				if(max(corners[0].v[j], max(corners[1].v[j], corners[2].v[j])) < box.min.v[j] || min(corners[0].v[j], min(corners[1].v[j], corners[2].v[j])) > box.max.v[j]) return false;
			}
			if(is_beyond(corners, t.positions)) return false;
			// touching it off the shared corners, edges or faces would leave faces
			// that no later tetrahedron can match
			return (MeshSolidPredicates::intersection(tetrahedron, corners) || MeshSolidPredicates::contact(tetrahedron, tetrahedron_corners, corners, t.positions));
		};
		// Tests the entries of one chunk and drops those no longer on the front. The last entry
		// moves into the gap, so i stays where it is to look at the moved one next.
		auto scan = [&](GridChunk &chunk) {
			// A prefetch is a hint to the processor and has no influence on the result.
			for(uint32_t i = 0; i < chunk.size; i++) __builtin_prefetch(&triangles[chunk.indices[i]]);
			for(uint32_t i = 0; i < chunk.size;) {
				uint32_t face = chunk.indices[i];
				if(!is_front(face)) {
					chunk.indices[i] = chunk.indices[--chunk.size];
					continue;
				}
				if(crosses(face)) return true;
				i++;
			}
			return false;
		};
		if(grid_triangles.size() != 0) {
			uint32_t min[3], max[3];
			get_grid_cells(box, min, max);
			for(uint32_t z = min[2]; z <= max[2]; z++) {
				for(uint32_t y = min[1]; y <= max[1]; y++) {
					for(uint32_t x = min[0]; x <= max[0]; x++) {
						// closed triangles leave the cell's lists as they are met,
						// emptied overflow chunks the list
						GridChunk &cell = grid_triangles[(z * grid_size[1] + y) * grid_size[0] + x];
						if(scan(cell)) return true;
						// link points at the field that leads to the current chunk, in the cell or
						// in the chunk before, so an emptied chunk can be cut out without a second
						// walk. Nothing appends to grid_chunks during this loop, which keeps the
						// pointer valid.
						uint32_t *link = &cell.next;
						while(*link != Maxu32) {
							uint32_t index = *link;
							GridChunk &chunk = grid_chunks[index];
							if(scan(chunk)) return true;
							if(chunk.size == 0) {
								*link = chunk.next;
								// The list has already been joined past this chunk, so its next
								// field is free to carry the free list.
								chunk.next = grid_free;
								grid_free = index;
								continue;
							}
							link = &chunk.next;
						}
					}
				}
			}
		} else {
			for(uint32_t i = 0; i < triangles.size(); i++) {
				if(crosses(i)) return true;
			}
		}
		// an apex on a front or surface triangle other than at its corners would
		// join the solid there without sharing the triangle's faces
		if(grid_triangles.size() != 0) {
			// A triangle that holds the apex has a box that covers the apex's cell, so looking in
			// that one cell is enough.
			uint32_t min[3], max[3];
			get_grid_cells(BoundBoxf(position, position), min, max);
			uint32_t cell = (min[2] * grid_size[1] + min[1]) * grid_size[0] + min[0];
			for(uint32_t i = grid_surface_cells[cell]; i < grid_surface_cells[cell + 1]; i++) {
				if(is_touched(grid_surface[i], position, position_index)) return true;
			}
			auto touches = [&](const GridChunk &chunk) {
				for(uint32_t i = 0; i < chunk.size; i++) {
					if(is_touched(chunk.indices[i], position, position_index)) return true;
				}
				return false;
			};
			if(touches(grid_triangles[cell])) return true;
			// This walk leaves the lists as they are; is_touched itself passes over inner
			// triangles that have left the front.
			for(uint32_t index = grid_triangles[cell].next; index != Maxu32; index = grid_chunks[index].next) {
				if(touches(grid_chunks[index])) return true;
			}
		} else {
			for(uint32_t i = 0; i < triangles.size(); i++) {
				if(is_touched(i, position, position_index)) return true;
			}
		}
		// the faces around the corners, whose boxes only touch the candidate's
		for(uint32_t k = 0; k < 4; k++) {
			uint32_t corner = (k < 3) ? c[k] : position_index;
			// An apex without an index has no triangles to look at.
			if(corner == Maxu32) continue;
			for(uint32_t index : positions[corner].triangles) {
				if(crosses(index)) return true;
			}
		}
		return false;
	}

	// True if point lies on the closed triangle without being one of its corners. Surface
	// triangles count even after they have left the front, inner ones only while they are on it.
	bool MeshGeometrySolid::is_touched(uint32_t triangle_index, const Vector3f &point, uint32_t position_index) const {
		if(triangle_index >= num_surface_triangles && !is_front(triangle_index)) return false;
		const uint32_t *c = triangles[triangle_index].positions;
		if(has_corner(c, 3, position_index)) return false;
		const Vector3f &v0 = positions[c[0]].position, &v1 = positions[c[1]].position, &v2 = positions[c[2]].position;
		// This cheap box test comes first, as the exact orientation below is needed for few
		// triangles.
		for(uint32_t j = 0; j < 3; j++) {
			if(point.v[j] < min(v0.v[j], min(v1.v[j], v2.v[j])) || point.v[j] > max(v0.v[j], max(v1.v[j], v2.v[j]))) return false;
		}
		if(MeshSolidPredicates::orientation(v0, v1, v2, point) != 0) return false;
		// in the plane: inside the closed triangle seen along its dominant normal axis
		Vector3d normal = cross(to_double(v1) - to_double(v0), to_double(v2) - to_double(v0));
		Vector3d size(std::fabs(normal.x), std::fabs(normal.y), std::fabs(normal.z));
		// Looking along the largest component of the normal keeps the projected triangle from
		// collapsing to a line.
		uint32_t axis = (size.x >= size.y && size.x >= size.z) ? 0 : (size.y >= size.z) ? 1 : 2;
		Vector3f origin(0.0f), direction(0.0f);
		direction.v[axis] = 1.0f;
		auto side = [&](const Vector3f &a, const Vector3f &b, const Vector3f &p) {
			return MeshSolidPredicates::determinant(a, b, a, p, origin, direction);
		};
		int32_t s0 = side(v0, v1, point), s1 = side(v1, v2, point), s2 = side(v2, v0, point);
		// Signs that agree put the point inside for either winding, and a zero, meaning on the
		// line of an edge, agrees with both.
		return ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0));
	}

	bool MeshGeometrySolid::is_solid(uint32_t triangle_index, const Vector3f &apex) const {
		const uint32_t *c = triangles[triangle_index].positions;
		return is_solid_corners(positions[c[0]].position, positions[c[1]].position, positions[c[2]].position, apex);
	}

	// Accepts an apex strictly on the positive side whose tetrahedron is not too flat for its
	// size.
	bool MeshGeometrySolid::is_solid_corners(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2, const Vector3f &apex) {
		if(MeshSolidPredicates::orientation(p0, p1, p2, apex) <= 0) return false;
		Vector3d v0 = to_double(p0), v1 = to_double(p1), v2 = to_double(p2), v3 = to_double(apex);
		// longest is the largest squared edge, so longest * sqrt(longest) is the cube of the edge
		// length: for an edge of 2 it is 4 * 2 = 8. Volume grows with the same power, which makes
		// the limit independent of the model's scale.
		float64_t longest = max(max(max(length2(v1 - v0), length2(v2 - v1)), max(length2(v0 - v2), length2(v3 - v0))), max(length2(v3 - v1), length2(v3 - v2)));
		float64_t volume = std::fabs(Pelk::Tetrahedron::volume(v0, v1, v2, v3));
		return (volume >= VolumeFloor * longest * std::sqrt(longest));
	}

	bool MeshGeometrySolid::is_open_towards(uint32_t triangle_index, const Vector3f &point) const {
		const Triangle &t = triangles[triangle_index];
		const Vector3f &p0 = positions[t.positions[0]].position, &p1 = positions[t.positions[1]].position, &p2 = positions[t.positions[2]].position;
		if(!is_front(triangle_index)) return false;
		// With no tetrahedron yet the winding alone decides, with the same sign that
		// is_solid_corners asks of an apex.
		if(t.tetrahedrons.size() == 0) return (MeshSolidPredicates::orientation(p0, p1, p2, point) > 0);
		// the other side than its tetrahedron's
		const uint32_t *c = tetrahedrons[t.tetrahedrons[0]].positions;
		// The corner that is not part of the triangle tells which side is taken. A negative
		// product means point is on the other side; a point in the plane gives zero and is
		// refused.
		for(uint32_t k = 0; k < 4; k++) {
			if(has_corner(t.positions, 3, c[k])) continue;
			return (MeshSolidPredicates::orientation(p0, p1, p2, positions[c[k]].position) * MeshSolidPredicates::orientation(p0, p1, p2, point) < 0);
		}
		return false;
	}

	// Appends to indices the positions within radius, the boundary included. The list is not
	// cleared, so the returned size also counts what it held before.
	uint32_t MeshGeometrySolid::get_intersection(const Vector3f &position, float32_t radius, Array<uint32_t> &indices) {
		intersection++;
		float32_t radius2 = radius * radius;
		auto take = [&](uint32_t index) {
			Position &p = positions[index];
			if(p.intersection == intersection) return;
			if(length2(p.position - position) <= radius2) {
				p.intersection = intersection;
				indices.append(index);
			}
		};
		// the same from the point a cell holds
		auto take_point = [&](uint32_t index, const Vector3f &point) {
			// Checking the stored point first avoids loading the position for cells at the corners
			// of the search box, which reach beyond the radius.
			if(!(length2(point - position) <= radius2)) return;
			Position &p = positions[index];
			if(p.intersection == intersection) return;
			p.intersection = intersection;
			indices.append(index);
		};
		if(grid_positions.size() != 0) {
			uint32_t min[3], max[3];
			get_grid_cells(BoundBoxf(position - Vector3f(radius), position + Vector3f(radius)), min, max);
			for(uint32_t z = min[2]; z <= max[2]; z++) {
				for(uint32_t y = min[1]; y <= max[1]; y++) {
					for(uint32_t x = min[0]; x <= max[0]; x++) {
						// newest first: the overflow chunks from the newest, then
						// the cell's own first entries
						const GridPoints &cell = grid_positions[(z * grid_size[1] + y) * grid_size[0] + x];
						for(uint32_t index = cell.next; index != Maxu32; index = grid_point_chunks[index].next) {
							const GridPoints &chunk = grid_point_chunks[index];
							for(uint32_t i = chunk.size; i > 0; i--) take_point(chunk.indices[i - 1], chunk.points[i - 1]);
						}
						for(uint32_t i = cell.size; i > 0; i--) take_point(cell.indices[i - 1], cell.points[i - 1]);
					}
				}
			}
		} else {
			// Without a grid the hits come in ascending index order, whereas the grid delivers
			// them cell by cell, newest first. Callers get the same set in another order.
			for(uint32_t i = 0; i < positions.size(); i++) {
				if(positions[i].triangles.size() != 0) take(i);
			}
		}
		return indices.size();
	}

	/*
	 * topology
	 */
	/// Calls visit with each index two ascending lists share, in order, while it returns true.
	template <class List, class Visit> static void for_common(const List &l0, const List &l1, Visit visit) {
		// One step through both lists, linear in their lengths. It depends on ascending order,
		// which holds for the triangle lists of positions, since they are appended to with growing
		// indices and not shortened. The tetrahedron lists lose it when restore_tetrahedron
		// appends an old index.
		const uint32_t *a = l0.get(), *b = l1.get();
		const uint32_t *a_end = a + l0.size(), *b_end = b + l1.size();
		while(a != a_end && b != b_end) {
			if(*a < *b) a++;
			else if(*b < *a) b++;
			else {
				if(!visit(*a)) return;
				a++;
				b++;
			}
		}
	}

	uint32_t MeshGeometrySolid::find_triangle(uint32_t p0, uint32_t p1, uint32_t p2) const {
		// the lists hold ascending indices: the triangles on the edge of the two
		// shortest ones by a merge, then the first of those with the third corner
		if(positions[p2].triangles.size() < positions[p1].triangles.size()) swap(p1, p2);
		// The three swaps sort the corners by list length: lengths of 9, 4 and 6 become 4, 9, 6
		// here and 4, 6, 9 with the next line.
		if(positions[p1].triangles.size() < positions[p0].triangles.size()) swap(p0, p1);
		if(positions[p2].triangles.size() < positions[p1].triangles.size()) swap(p1, p2);
		uint32_t ret = Maxu32;
		// Faces given up by remove_tetrahedron stay in these lists, so they are found as well;
		// add_triangle counts on that to revive them.
		for_common(positions[p0].triangles, positions[p1].triangles, [&](uint32_t index) {
			if(!has_corner(triangles[index].positions, 3, p2)) return true;
			ret = index;
			return false;
		});
		return ret;
	}

	void MeshGeometrySolid::get_edge_triangles(uint32_t p0, uint32_t p1, Array<uint32_t> &indices) const {
		indices.clear();
		for_common(positions[p0].triangles, positions[p1].triangles, [&](uint32_t index) {
			indices.append(index);
			return true;
		});
	}

	// Works on a list from get_edge_triangles, so that several third corners can be tried on one
	// edge without repeating the merge.
	uint32_t MeshGeometrySolid::find_edge_triangle(const Array<uint32_t> &edge, uint32_t p2) const {
		for(uint32_t index : edge) {
			if(has_corner(triangles[index].positions, 3, p2)) return index;
		}
		return Maxu32;
	}

	// Connects a face to a tetrahedron, reusing the triangle with these corners in any order if
	// there is one. This keeps a single entry per corner set, through which two tetrahedra become
	// neighbours.
	uint32_t MeshGeometrySolid::add_triangle(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t tetrahedron_index, uint32_t iteration) {
		uint32_t index = find_triangle(p0, p1, p2);
		if(index != Maxu32) {
			Triangle &t = triangles[index];
			// an inside face given up earlier turns towards its new tetrahedron
			if(t.flags & FlagInside) {
				// The corners are rewritten in the order given by the new tetrahedron, so normal
				// and perimeter have to follow.
				t.flags &= ~(uint32_t)FlagInside;
				t.positions[0] = p0;
				t.positions[1] = p1;
				t.positions[2] = p2;
				t.normal = cross(positions[p1].position - positions[p0].position, positions[p2].position - positions[p0].position);
				if(index < perimeters.size()) perimeters[index] = get_perimeter(index);
			}
			t.tetrahedrons.append(tetrahedron_index);
			t.iteration = iteration;
			// The grid comes last, when flags, corners and tetrahedron list have their final
			// state.
			if(is_front(index)) add_grid_triangle(index);
			return index;
		}
		index = triangles.size();
		Triangle &t = triangles.append();
		const Vector3f &v0 = positions[p0].position;
		t.normal = cross(positions[p1].position - v0, positions[p2].position - v0);
		t.center = Vector3f(0.0f);
		t.position = Vector3f(0.0f);
		t.direction = Vector3f(0.0f);
		// A face touching surface positions inherits FlagSurface from them, so the flag does not
		// prove that a triangle belongs to the input surface; the comparison with
		// num_surface_triangles does.
		t.flags = positions[p0].flags | positions[p1].flags | positions[p2].flags;
		t.radius = 0.0f;
		t.iteration = iteration;
		t.intersection = 0;
		t.positions[0] = p0;
		t.positions[1] = p1;
		t.positions[2] = p2;
		t.tetrahedrons.clear();
		t.tetrahedrons.append(tetrahedron_index);
		// The array grows only while it is in step with triangles; otherwise an entry would land
		// at the wrong index.
		if(perimeters.size() == index) perimeters.append(get_perimeter(index));
		positions[p0].triangles.append(index);
		positions[p1].triangles.append(index);
		positions[p2].triangles.append(index);
		// a position enters the grid with its first triangle
		for(uint32_t p : { p0, p1, p2 }) {
			// The lists were extended just above, so a size of one means this is the position's
			// first triangle. Later triangles do not enter it again.
			if(positions[p].triangles.size() == 1) add_grid_position(p);
		}
		if(is_front(index)) add_grid_triangle(index);
		return index;
	}

	uint32_t MeshGeometrySolid::find_tetrahedron(uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3) const {
		// Searching the list of one corner is enough, since a tetrahedron is listed at all four.
		for(uint32_t index : positions[p0].tetrahedrons) {
			const uint32_t *c = tetrahedrons[index].positions;
			if(has_corner(c, 4, p1) && has_corner(c, 4, p2) && has_corner(c, 4, p3)) return index;
		}
		return Maxu32;
	}

	uint32_t MeshGeometrySolid::add_tetrahedron(uint32_t t0, uint32_t p3, uint32_t iteration) {
		// The corners are copied because add_triangle below may grow the triangle array.
		uint32_t a = triangles[t0].positions[0], b = triangles[t0].positions[1], c = triangles[t0].positions[2];
		uint32_t index = find_tetrahedron(a, b, c, p3);
		// An existing tetrahedron is returned unchanged, without updating its iteration.
		if(index != Maxu32) return index;

		const Vector3f &va = positions[a].position, &vb = positions[b].position, &vc = positions[c].position, &vd = positions[p3].position;
		float32_t volume = Pelk::Tetrahedron::volume(va, vb, vc, vd);
		uint32_t corners[4] = { a, b, c, p3 };
		// Swapping two corners reverses the orientation of a negative tetrahedron. The negated
		// comparison takes this path for NaN too. The volume stored below keeps its sign from
		// before the swap, which is why the sums of removed volume use its absolute value.
		if(!(volume >= 0.0f)) swap(corners[1], corners[2]);

		index = tetrahedrons.size();
		Tetrahedron &t = tetrahedrons.append();
		const Vector3f &q0 = positions[corners[0]].position, &q1 = positions[corners[1]].position;
		const Vector3f &q2 = positions[corners[2]].position, &q3 = positions[corners[3]].position;
		t.center = Pelk::Tetrahedron::center(q0, q1, q2, q3);
		t.radius = length(q0 - t.center);
		t.volume = volume;
		t.flags = 0;
		for(uint32_t k = 0; k < 4; k++) {
			t.positions[k] = corners[k];
			t.flags |= positions[corners[k]].flags;
			positions[corners[k]].tetrahedrons.append(index);
		}
		t.iteration = iteration;
		t.intersection = 0;
		t.triangles[0] = t0;
		// The base exists already and is linked directly, while the other three faces go through
		// add_triangle.
		triangles[t0].tetrahedrons.append(index);
		// the faces may append triangles, but the tetrahedron array stays
		uint32_t f1 = add_triangle(corners[0], corners[1], corners[3], index, iteration);
		uint32_t f2 = add_triangle(corners[1], corners[2], corners[3], index, iteration);
		uint32_t f3 = add_triangle(corners[2], corners[0], corners[3], index, iteration);
		Tetrahedron &added = tetrahedrons[index];
		added.triangles[1] = f1;
		added.triangles[2] = f2;
		added.triangles[3] = f3;
		return index;
	}

	uint32_t MeshGeometrySolid::add_tetrahedron(uint32_t t0, const Vector3f &position, uint32_t iteration) {
		uint32_t index = positions.size();
		Position &p = positions.append();
		p.position = position;
		// No flag marks the new position as surface. It enters the grid through add_triangle, when
		// its first face is made.
		p.flags = 0;
		p.iteration = 0;
		p.intersection = 0;
		p.triangles.clear();
		p.tetrahedrons.clear();
		return add_tetrahedron(t0, index, iteration);
	}

	// Takes a tetrahedron out of the topology while its entry and its faces keep their indices, so
	// that restore_tetrahedron can bring it back.
	void MeshGeometrySolid::remove_tetrahedron(uint32_t index, uint32_t iteration) {
		Tetrahedron &t = tetrahedrons[index];
		removed_volume += std::fabs((float64_t)t.volume);
		for(uint32_t k = 0; k < 4; k++) {
			// Once it is gone from these lists, find_tetrahedron no longer returns it.
			auto &list = positions[t.positions[k]].tetrahedrons;
			list.remove(list.findIndex(index));
		}
		for(uint32_t k = 0; k < 4; k++) {
			uint32_t face = t.triangles[k];
			Triangle &f = triangles[face];
			f.tetrahedrons.remove(f.tetrahedrons.findIndex(index));
			f.iteration = iteration;
			// Surface triangles keep their winding and are not given up, even with no tetrahedron
			// left.
			if(face < num_surface_triangles) {
				if(is_front(face)) add_grid_triangle(face);
				continue;
			}
			// The last tetrahedron is gone, so the face bounds nothing. The flag marks it until
			// add_triangle or restore_tetrahedron uses it again.
			if(f.tetrahedrons.size() == 0) {
				f.flags |= FlagInside;
				continue;
			}
			// A tetrahedron remains on the other side, so the face is open again and must be
			// visible to the intersection query.
			add_grid_triangle(face);
			orient_inside(face);
		}
		// left in the array, marked
		t.iteration = Maxu32;
	}

	void MeshGeometrySolid::orient_inside(uint32_t face) {
		// the normal of an inside face points into its tetrahedron
		Triangle &f = triangles[face];
		// The face must have a tetrahedron when this is called, as its first one is read here.
		const uint32_t *c = tetrahedrons[f.tetrahedrons[0]].positions;
		for(uint32_t j = 0; j < 4; j++) {
			if(has_corner(f.positions, 3, c[j])) continue;
			const Vector3f &v0 = positions[f.positions[0]].position;
			if(MeshSolidPredicates::orientation(v0, positions[f.positions[1]].position, positions[f.positions[2]].position, positions[c[j]].position) > 0) {
				// Exchanging corners 1 and 2 flips the face and leaves corner 0, and so v0, in
				// place. Afterwards an apex on the open side has the positive orientation that
				// is_solid demands.
				swap(f.positions[1], f.positions[2]);
				if(face < perimeters.size()) perimeters[face] = get_perimeter(face);
				f.normal = cross(positions[f.positions[1]].position - v0, positions[f.positions[2]].position - v0);
			}
			break;
		}
	}

	// Reverses remove_tetrahedron and must be given an index that was removed before; otherwise
	// the volume sum and the lists would count it twice.
	void MeshGeometrySolid::restore_tetrahedron(uint32_t index, uint32_t iteration) {
		Tetrahedron &t = tetrahedrons[index];
		removed_volume -= std::fabs((float64_t)t.volume);
		t.iteration = iteration;
		for(uint32_t k = 0; k < 4; k++) positions[t.positions[k]].tetrahedrons.append(index);
		for(uint32_t k = 0; k < 4; k++) {
			uint32_t face = t.triangles[k];
			Triangle &f = triangles[face];
			f.tetrahedrons.append(index);
			f.flags &= ~(uint32_t)FlagInside;
			// A face that now has two tetrahedra is closed and needs nothing more; its old grid
			// entry is dropped by a later scan. One with a single tetrahedron had been given up,
			// so it is oriented and entered anew.
			if(face < num_surface_triangles || f.tetrahedrons.size() != 1) continue;
			orient_inside(face);
			add_grid_triangle(face);
		}
	}

	/*
	 * neighbour search
	 */
	uint32_t MeshGeometrySolid::get_position(uint32_t index, uint32_t iteration) {
		// the first unmarked corner around index that has a tetrahedron
		auto find_near = [&](uint32_t index) -> uint32_t {
			// Marked corners are passed over, and those without a tetrahedron are left for the
			// walk below to step across.
			for(uint32_t t : positions[index].triangles) {
				for(uint32_t c : triangles[t].positions) {
					const Position &p = positions[c];
					if(p.iteration != iteration && p.tetrahedrons.size() > 0) return c;
				}
			}
			return Maxu32;
		};
		// one search per frame: its start and where its second walk stands
		struct Frame {
			uint32_t position;
			uint32_t triangle;
			uint32_t corner;
		};
		// A depth-first walk with its own stack instead of recursion, so a long chain of positions
		// cannot exhaust the call stack.
		ArrayStack<Frame, 64> stack;
		// Marking the start keeps it from being found as its own neighbour. Marks stay behind
		// after the search, so an independent search needs an iteration value not used on these
		// positions before.
		positions[index].iteration = iteration;
		uint32_t found = find_near(index);
		if(found != Maxu32) return found;
		stack.append({ index, 0, 0 });
		while(stack.size()) {
			Frame &frame = stack.back();
			const Position &p = positions[frame.position];
			if(frame.triangle >= p.triangles.size()) {
				stack.removeBack();
				continue;
			}
			uint32_t c = triangles[p.triangles[frame.triangle]].positions[frame.corner];
			// The frame moves on before a new one is pushed, so the walk resumes behind this
			// corner. It also has to be done first because append may move the frames and
			// invalidate the reference.
			if(++frame.corner == 3) {
				frame.corner = 0;
				frame.triangle++;
			}
			if(positions[c].iteration == iteration) continue;
			positions[c].iteration = iteration;
			found = find_near(c);
			if(found != Maxu32) return found;
			stack.append({ c, 0, 0 });
		}
		// Getting index itself back means that no other suitable position could be reached.
		return index;
	}

} // namespace Pelk
