// The front generations of the solid: prototype apexes, the choice of an
// existing position, a new position or an interior neighbour for every open
// triangle, and the output of welded positions, tetrahedra sorted by their
// position sums and the renumbered surface.
#include <cmath>
#include <cstring>

#include <core/PelkSort.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshOptimizer.h>

#include "PelkMeshSolid.h"
#include "PelkMeshSolidPredicates.h"
#include "PelkTetrahedron.h"
#include "PelkTriangle.h"

namespace Pelk {

	/*
	 * prototypes
	 */
	uint32_t MeshGeometrySolid::create_prototypes(uint32_t iteration, float32_t ratio, Array<uint32_t> &indices) {
		indices.clear();
		for(uint32_t i = 0; i < triangles.size(); i++) {
			Triangle &t = triangles[i];
			if(t.iteration != iteration) continue;
			if(t.tetrahedrons.size() >= 2) {
				t.iteration = 0;
				continue;
			}
			// the mean edge length of the triangles around the corners
			float64_t sum = 0.0;
			uint32_t num = 0;
			const bool cached = (perimeters.size() == triangles.size());
			for(uint32_t corner : t.positions) {
				for(uint32_t index : positions[corner].triangles) {
					sum += (cached) ? perimeters[index] : get_perimeter(index);
					num++;
				}
			}
			float32_t height = (float32_t)(sum * (float64_t)ratio / (3.0 * (float64_t)num));
			float32_t normal_length = length(t.normal);
			t.direction = (normal_length > 0.0f) ? t.normal * (height / normal_length) : Vector3f(0.0f);
			const Vector3f &p0 = positions[t.positions[0]].position;
			const Vector3f &p1 = positions[t.positions[1]].position;
			const Vector3f &p2 = positions[t.positions[2]].position;
			t.position = Pelk::Triangle::lerp(p0, p1, p2, Vector2f(0.5f, 0.5f)) - t.direction;
			t.center = Pelk::Tetrahedron::center(p0, p1, p2, t.position);
			t.radius = length(t.center - t.position);
			indices.append(i);
		}
		return indices.size();
	}

	namespace {

		// ascending: by the non-negative value, then by the position in the
		// list from the last one back
		inline uint64_t get_rank(float32_t value, uint32_t position) {
			uint32_t bits;
			memcpy(&bits, &value, sizeof(bits));
			return ((uint64_t)bits << 32) | (uint64_t)(Maxu32 - position);
		}

		// ascending by the value, NaN last, then by the position
		inline uint64_t get_signed_rank(float64_t value, uint32_t position) {
			float32_t v = (value == value) ? (float32_t)Pelk::clamp(value, -3.0e38, 3.0e38) : 3.4e38f;
			uint32_t bits;
			memcpy(&bits, &v, sizeof(bits));
			bits = (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
			return ((uint64_t)bits << 32) | (uint64_t)position;
		}

		// the most existing positions tested for one face
		constexpr uint32_t MaxCandidates = 64;

		inline Vector3d to_double_solid(const Vector3f &v) {
			return Vector3d((float64_t)v.x, (float64_t)v.y, (float64_t)v.z);
		}

	} // namespace

	/*
	 * surface edges
	 */
	bool MeshGeometrySolid::has_even_edges() const {
		Array<uint64_t> edges(num_surface_triangles * 3);
		for(uint32_t i = 0; i < num_surface_triangles; i++) {
			const uint32_t *c = triangles[i].positions;
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t a = c[k], b = c[(k + 1) % 3];
				edges[i * 3 + k] = ((uint64_t)min(a, b) << 32) | (uint64_t)max(a, b);
			}
		}
		quickSort(edges.get(), edges.size(), QuickCompare<uint64_t>());
		for(uint32_t i = 0; i < edges.size();) {
			uint32_t j = i + 1;
			while(j < edges.size() && edges[j] == edges[i]) j++;
			if((j - i) & 1) return false;
			i = j;
		}
		return true;
	}

	/*
	 * a face bounds at most two tetrahedra
	 */
	bool MeshGeometrySolid::is_closed(uint32_t triangle_index, uint32_t apex) const {
		const uint32_t *c = triangles[triangle_index].positions;
		for(uint32_t k = 0; k < 3; k++) {
			uint32_t face = find_triangle(c[k], c[(k + 1) % 3], apex);
			if(face != Maxu32 && triangles[face].tetrahedrons.size() >= 2) return true;
		}
		return false;
	}

	bool MeshGeometrySolid::is_closed(const Array<uint32_t> edges[3], uint32_t apex) const {
		for(uint32_t k = 0; k < 3; k++) {
			uint32_t face = find_edge_triangle(edges[k], apex);
			if(face != Maxu32 && triangles[face].tetrahedrons.size() >= 2) return true;
		}
		return false;
	}

	/*
	 * emptiness test
	 */
	bool MeshGeometrySolid::is_rejected(uint32_t triangle_index, const Vector3f &point, const Vector3f &center, float32_t radius, float32_t threshold, uint32_t skip, Array<uint32_t> &list) {
		const uint32_t *corners = triangles[triangle_index].positions;
		auto rejects = [&](uint32_t r) {
			for(uint32_t index : positions[r].tetrahedrons) {
				Tetrahedron &t = tetrahedrons[index];
				if(t.flags & FlagSurface) continue;
				if(t.intersection == intersection) continue;
				t.intersection = intersection;
				float32_t limit = t.radius * threshold;
				if(length(t.center - point) < limit) return true;
			}
			return (r != skip && r != corners[0] && r != corners[1] && r != corners[2]);
		};
		if(grid_positions.size() == 0) {
			list.clear();
			get_intersection(center, radius, list);
			for(uint32_t r : list) {
				if(rejects(r)) return true;
			}
			return false;
		}
		// any position in the sphere that rejects it will do: the cells are
		// scanned in place, and each position lies in one of them
		list.clear();
		intersection++;
		float32_t radius2 = radius * radius;
		uint32_t min[3], max[3];
		get_grid_cells(BoundBoxf(center - Vector3f(radius), center + Vector3f(radius)), min, max);
		auto scan = [&](const GridPoints &chunk) {
			for(uint32_t i = 0; i < chunk.size; i++) {
				if(length2(chunk.points[i] - center) <= radius2 && rejects(chunk.indices[i])) return true;
			}
			return false;
		};
		for(uint32_t z = min[2]; z <= max[2]; z++) {
			for(uint32_t y = min[1]; y <= max[1]; y++) {
				for(uint32_t x = min[0]; x <= max[0]; x++) {
					const GridPoints &cell = grid_positions[(z * grid_size[1] + y) * grid_size[0] + x];
					if(scan(cell)) return true;
					for(uint32_t index = cell.next; index != Maxu32; index = grid_point_chunks[index].next) {
						if(scan(grid_point_chunks[index])) return true;
					}
				}
			}
		}
		return false;
	}

	/*
	 * pockets
	 */
	bool MeshGeometrySolid::close_pockets(uint32_t iteration) {
		// a pocket that cannot be filled grows by the tetrahedra behind its
		// inside faces (a sliver-shaped one takes its neighbours) and is tried
		// again; what is still open then is left to the next generations
		bool changed = false;
		for(uint32_t round = 0; round < 2; round++) {
			Array<uint32_t> failed;
			if(fill_pockets(iteration, failed)) changed = true;
			bool removed = false;
			for(uint32_t face : failed) {
				if(face < num_surface_triangles || !is_front(face)) continue;
				uint32_t index = triangles[face].tetrahedrons[0];
				remove_tetrahedron(index, iteration);
				removed = true;
			}
			if(!removed) break;
			changed = true;
		}
		return changed;
	}

	bool MeshGeometrySolid::fill_pockets(uint32_t iteration, Array<uint32_t> &failed) {
		// the open faces, joined into pockets over their shared edges
		Array<uint32_t> faces;
		for(uint32_t i = 0; i < triangles.size(); i++) {
			if(is_front(i)) faces.append(i);
		}
		uint32_t num_faces = faces.size();
		if(num_faces == 0) return false;
		Array<uint64_t> edges(num_faces * 3);
		Array<uint32_t> owners(num_faces * 3);
		for(uint32_t i = 0; i < num_faces; i++) {
			const uint32_t *c = triangles[faces[i]].positions;
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t a = c[k], b = c[(k + 1) % 3];
				edges[i * 3 + k] = ((uint64_t)min(a, b) << 32) | (uint64_t)max(a, b);
				owners[i * 3 + k] = i;
			}
		}
		quickSort(edges.get(), owners.get(), edges.size(), QuickCompare<uint64_t>());
		Array<uint32_t> parents(num_faces);
		for(uint32_t i = 0; i < num_faces; i++) parents[i] = i;
		auto find_root = [&](uint32_t i) {
			while(parents[i] != i) i = parents[i] = parents[parents[i]];
			return i;
		};
		for(uint32_t i = 0; i < edges.size();) {
			uint32_t j = i + 1;
			while(j < edges.size() && edges[j] == edges[i]) j++;
			for(uint32_t k = i; k < j; k++) {
				uint32_t a = find_root(owners[k]), b = find_root(owners[i]);
				if(a != b) parents[max(a, b)] = min(a, b);
			}
			i = j;
		}
		Array<uint64_t> keys(num_faces);
		Array<uint32_t> pocket_faces(num_faces);
		for(uint32_t i = 0; i < num_faces; i++) {
			keys[i] = ((uint64_t)find_root(i) << 32) | i;
			pocket_faces[i] = i;
		}
		quickSort(keys.get(), pocket_faces.get(), num_faces, QuickCompare<uint64_t>());

		bool changed = false;
		Array<uint32_t> pocket;
		for(uint32_t i = 0; i < num_faces;) {
			uint32_t root = (uint32_t)(keys[i] >> 32);
			pocket.clear();
			for(; i < num_faces && (uint32_t)(keys[i] >> 32) == root; i++) {
				pocket.append(faces[pocket_faces[i]]);
			}
			if(close_from_corner(pocket, iteration) || fill_star(pocket, iteration) || close_pocket(pocket, iteration) || fill_cavity(pocket, iteration, false) || fill_cavity(pocket, iteration, true)) changed = true;
			else failed.append(pocket);
		}
		return changed;
	}

	void MeshGeometrySolid::get_corners(const Array<uint32_t> &faces, Array<uint32_t> &corners) const {
		corners.clear();
		for(uint32_t face : faces) corners.append(triangles[face].positions, 3);
		quickSort(corners.get(), corners.size(), QuickCompare<uint32_t>());
		uint32_t num_corners = 0;
		for(uint32_t i = 0; i < corners.size(); i++) {
			if(i == 0 || corners[i] != corners[i - 1]) corners[num_corners++] = corners[i];
		}
		corners.resize(num_corners);
	}

	bool MeshGeometrySolid::is_corner_of(uint32_t face, uint32_t corner) const {
		const uint32_t *c = triangles[face].positions;
		return (c[0] == corner || c[1] == corner || c[2] == corner);
	}

	bool MeshGeometrySolid::close_from_corner(const Array<uint32_t> &faces, uint32_t iteration) {
		// a corner that sees every face it is not on joins them all; each one is
		// tested again when it is added, as the front changes
		if(faces.size() > 64) return false;
		Array<uint32_t> corners;
		get_corners(faces, corners);
		for(uint32_t corner : corners) {
			bool sees = true;
			for(uint32_t face : faces) {
				if(is_corner_of(face, corner)) continue;
				if(get_intersection(face, positions[corner].position, corner)) {
					sees = false;
					break;
				}
			}
			if(!sees) continue;
			bool added = false;
			for(uint32_t face : faces) {
				if(is_corner_of(face, corner) || !is_front(face) || get_intersection(face, positions[corner].position, corner)) continue;
				add_tetrahedron(face, corner, iteration);
				added = true;
			}
			if(added) return true;
		}
		return false;
	}

	bool MeshGeometrySolid::close_pocket(const Array<uint32_t> &faces, uint32_t iteration) {
		if(close_from_corner(faces, iteration)) return true;
		Array<uint32_t> corners;
		get_corners(faces, corners);
		auto has = [&](uint32_t face, uint32_t corner) { return is_corner_of(face, corner); };

		// else each face its Delaunay choice among the pocket's corners
		bool added = false;
		if(faces.size() <= 256) {
			for(uint32_t face : faces) {
				if(!is_front(face)) continue;
				const uint32_t *c = triangles[face].positions;
				const Vector3f p0 = positions[c[0]].position, p1 = positions[c[1]].position, p2 = positions[c[2]].position;
				uint32_t best = Maxu32;
				for(uint32_t corner : corners) {
					if(has(face, corner) || get_intersection(face, positions[corner].position, corner)) continue;
					if(best == Maxu32 || MeshSolidPredicates::insphere(p0, p1, p2, positions[best].position, positions[corner].position) > 0) best = corner;
				}
				if(best == Maxu32) continue;
				add_tetrahedron(face, best, iteration);
				added = true;
			}
		}
		if(added) return true;

		// else a new point: the deepest one of the kernel of the whole pocket,
		// then of the faces around each face in turn
		if(add_kernel_point(faces, iteration)) return true;
		Array<uint32_t> around;
		for(uint32_t face : faces) {
			if(!is_front(face)) continue;
			around.clear();
			around.append(face);
			for(uint32_t corner : triangles[face].positions) {
				for(uint32_t index : positions[corner].triangles) {
					if(index != face && is_front(index) && around.findIndex(index) == Maxu32) around.append(index);
				}
			}
			if(add_kernel_point(around, iteration)) return true;
		}
		return false;
	}

	bool MeshGeometrySolid::add_kernel_point(const Array<uint32_t> &faces, uint32_t iteration) {
		// inside the kernel every face sees it: each one is tested when it is
		// added all the same, as the front changes
		Vector3f apex;
		if(!(get_kernel_point(faces, apex) > 0.0)) return false;
		return add_fan(faces, apex, iteration);
	}

	bool MeshGeometrySolid::add_fan(const Array<uint32_t> &faces, const Vector3f &apex, uint32_t iteration) {
		uint32_t index = Maxu32;
		for(uint32_t face : faces) {
			if(!is_front(face) || get_intersection(face, apex, index)) continue;
			if(index == Maxu32) {
				index = positions.size();
				add_tetrahedron(face, apex, iteration);
			} else {
				add_tetrahedron(face, index, iteration);
			}
		}
		return (index != Maxu32);
	}

	float64_t MeshGeometrySolid::get_kernel_point(const Array<uint32_t> &faces, Vector3f &apex) const {
		// the point of the most depth on the open side of every face, found
		// by a subgradient ascent from the mean of the corners
		// no point: -1e300
		if(faces.size() == 0) return -1.0e300;
		Array<Vector3d> normals(faces.size()), origins(faces.size());
		Vector3d center(0.0);
		BoundBoxd box;
		for(uint32_t face : faces) {
			for(uint32_t corner : triangles[face].positions) {
				const Vector3f &p = positions[corner].position;
				Vector3d point((float64_t)p.x, (float64_t)p.y, (float64_t)p.z);
				center += point;
				box.expand(point);
			}
		}
		center /= (float64_t)(faces.size() * 3);
		float64_t diagonal = length(box.max - box.min);
		for(uint32_t i = 0; i < faces.size(); i++) {
			const uint32_t *c = triangles[faces[i]].positions;
			Vector3d v[3];
			for(uint32_t k = 0; k < 3; k++) v[k] = Vector3d((float64_t)positions[c[k]].position.x, (float64_t)positions[c[k]].position.y, (float64_t)positions[c[k]].position.z);
			Vector3d normal = cross(v[1] - v[0], v[2] - v[0]);
			float64_t normal_length = length(normal);
			if(!(normal_length > 0.0)) return -1.0e300;
			// the open side is the one the normal turns away from
			normals[i] = normal * (-1.0 / normal_length);
			origins[i] = v[0];
		}
		auto get_depth = [&](const Vector3d &point, uint32_t &worst) {
			float64_t ret = 1e300;
			for(uint32_t i = 0; i < faces.size(); i++) {
				float64_t depth = dot(normals[i], point - origins[i]);
				if(depth < ret) {
					ret = depth;
					worst = i;
				}
			}
			return ret;
		};
		Vector3d point = center, best = center;
		uint32_t worst = 0;
		float64_t best_depth = get_depth(point, worst);
		for(uint32_t k = 0; k < 512; k++) {
			float64_t depth = get_depth(point, worst);
			if(depth > best_depth) {
				best_depth = depth;
				best = point;
			}
			point += normals[worst] * (diagonal * 0.25 / (float64_t)(k + 1));
		}

		apex = Vector3f((float32_t)best.x, (float32_t)best.y, (float32_t)best.z);
		return best_depth;
	}

	void MeshGeometrySolid::get_pocket(Array<uint32_t> &faces) const {
		// the open faces joined to the given ones over shared edges
		for(uint32_t i = 0; i < faces.size(); i++) {
			const uint32_t *c = triangles[faces[i]].positions;
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t a = c[k], b = c[(k + 1) % 3];
				for(uint32_t index : positions[a].triangles) {
					if(!is_front(index) || faces.findIndex(index) != Maxu32) continue;
					const uint32_t *u = triangles[index].positions;
					if(u[0] == b || u[1] == b || u[2] == b) faces.append(index);
				}
			}
		}
	}

	void MeshGeometrySolid::collect_pocket(const Array<uint32_t> &seeds, Array<uint32_t> &faces) {
		// the open faces joined to the seeds over shared edges, each one once
		intersection++;
		faces.clear();
		for(uint32_t face : seeds) {
			if(!is_front(face) || triangles[face].intersection == intersection) continue;
			triangles[face].intersection = intersection;
			faces.append(face);
		}
		for(uint32_t i = 0; i < faces.size(); i++) {
			const uint32_t *c = triangles[faces[i]].positions;
			for(uint32_t k = 0; k < 3; k++) {
				uint32_t a = c[k], b = c[(k + 1) % 3];
				for(uint32_t index : positions[a].triangles) {
					Triangle &t = triangles[index];
					if(t.intersection == intersection || !is_front(index)) continue;
					if(t.positions[0] != b && t.positions[1] != b && t.positions[2] != b) continue;
					t.intersection = intersection;
					faces.append(index);
				}
			}
		}
	}

	bool MeshGeometrySolid::fill_star(const Array<uint32_t> &pocket, uint32_t iteration) {
		// a closed pocket whose every face sees one point strictly, above the
		// volume floor, is exactly the union of the tetrahedra joining its faces
		// to that point; the tetrahedra behind the inside faces that do not see
		// it are taken out until all do, and everything is put back when a
		// surface face does not or the pocket grows too large
		constexpr uint32_t MaxRounds = 48;
		constexpr uint32_t MaxFaces = 4096;
		Array<uint32_t> faces, blocked, removed, seeds;
		collect_pocket(pocket, faces);
		if(faces.size() == 0) return false;

		// the points tried: the deepest one of the pocket and the mean of its corners
		Vector3f points[2];
		uint32_t num_points = 0;
		if(get_kernel_point(faces, points[num_points]) > 0.0) num_points++;
		Vector3d center(0.0);
		for(uint32_t face : faces) {
			for(uint32_t corner : triangles[face].positions) center += to_double_solid(positions[corner].position);
		}
		center /= (float64_t)(faces.size() * 3);
		points[num_points++] = Vector3f((float32_t)center.x, (float32_t)center.y, (float32_t)center.z);

		for(uint32_t i = 0; i < num_points; i++) {
			const Vector3f &apex = points[i];
			collect_pocket(pocket, faces);
			removed.clear();
			bool done = false;
			for(uint32_t round = 0; round < MaxRounds && faces.size() != 0 && faces.size() <= MaxFaces; round++) {
				blocked.clear();
				bool surface = false;
				for(uint32_t face : faces) {
					if(is_solid(face, apex)) continue;
					if(face < num_surface_triangles) surface = true;
					blocked.append(face);
				}
				// the pocket must hold no other face of the front
				if(blocked.size() == 0) {
					for(uint32_t face : faces) {
						if(!get_intersection(face, apex, Maxu32)) continue;
						if(face < num_surface_triangles) surface = true;
						blocked.append(face);
					}
				}
				if(surface) break;
				if(blocked.size() == 0) {
					done = true;
					break;
				}
				seeds.clear();
				seeds.append(faces);
				for(uint32_t face : blocked) {
					if(!is_front(face)) continue;
					uint32_t index = triangles[face].tetrahedrons[0];
					seeds.append(tetrahedrons[index].triangles, 4);
					remove_tetrahedron(index, iteration);
					removed.append(index);
				}
				collect_pocket(seeds, faces);
			}
			if(done) {
				uint32_t index = Maxu32;
				for(uint32_t face : faces) {
					if(index == Maxu32) {
						index = positions.size();
						add_tetrahedron(face, apex, iteration);
					} else {
						add_tetrahedron(face, index, iteration);
					}
				}
				return true;
			}
			for(uint32_t j = removed.size(); j > 0; j--) restore_tetrahedron(removed[j - 1], iteration);
		}
		return false;
	}

	bool MeshGeometrySolid::fill_cavity(const Array<uint32_t> &pocket, uint32_t iteration, bool one_side) {
		// a new point deep in the pocket; the tetrahedra behind the inside
		// faces that do not see it are taken out, which widens the pocket,
		// until every face of it sees the deepest point, and then all of them
		// join that point
		constexpr uint32_t MaxRounds = 16;
		constexpr uint32_t MaxFaces = 512;
		Array<uint32_t> faces, blocked, removed;
		for(uint32_t face : pocket) {
			if(is_front(face)) faces.append(face);
		}
		auto give_up = [&]() {
			for(uint32_t i = removed.size(); i > 0; i--) restore_tetrahedron(removed[i - 1], iteration);
			return false;
		};
		for(uint32_t round = 0; round < MaxRounds && faces.size() != 0 && faces.size() <= MaxFaces; round++) {
			Vector3f apex;
			if(!(get_kernel_point(faces, apex) > -1.0e30)) return give_up();
			blocked.clear();
			bool surface = false;
			for(uint32_t face : faces) {
				if(!get_intersection(face, apex, Maxu32)) continue;
				if(face < num_surface_triangles) surface = true;
				else blocked.append(face);
			}
			if(blocked.size() == 0) {
				if(surface) return give_up();
				return (add_fan(faces, apex, iteration) || give_up());
			}
			// the faces of the pocket after the tetrahedra behind the blocked
			// ones are out; of a thin pocket, those on one side only, which
			// leaves the faces of the other side as the floor of the wider one
			const Vector3f side = triangles[blocked[0]].normal;
			Array<uint32_t> next;
			for(uint32_t face : blocked) {
				if(!is_front(face) || (one_side && dot(triangles[face].normal, side) < 0.0f)) continue;
				uint32_t index = triangles[face].tetrahedrons[0];
				next.append(tetrahedrons[index].triangles, 4);
				remove_tetrahedron(index, iteration);
				removed.append(index);
			}
			next.append(faces);
			faces.clear();
			for(uint32_t face : next) {
				if(is_front(face) && faces.findIndex(face) == Maxu32) faces.append(face);
			}
			get_pocket(faces);
			if(one_side && faces.size() != 0 && close_pocket(faces, iteration)) return true;
		}
		return give_up();
	}

	/*
	 * generation
	 */
	bool MeshGeometrySolid::create(MeshGeometry *dest_geometry, const MeshGeometry *src_geometry, float32_t ratio, float32_t threshold, const MeshSolid::ProgressCallback *func, uint32_t position) {

		// validation
		const MeshAttribute *src_position_attribute = nullptr;
		if(position == Maxu32) {
			uint32_t index = src_geometry->findAttribute(MeshAttribute::TypePosition, 0);
			if(index != Maxu32) src_position_attribute = src_geometry->getAttribute(index);
		} else if(position < src_geometry->getNumAttributes()) {
			src_position_attribute = src_geometry->getAttribute(position);
		}
		if(src_position_attribute == nullptr) {
			Log::print(Log::Error, "MeshGeometrySolid::create(): can't find position attribute\n");
			return false;
		}
		if(src_position_attribute->getFormat() != FormatRGBf32) {
			Log::printf(Log::Error, "MeshGeometrySolid::create(): unsupported position attribute format %s\n", src_position_attribute->getFormatName());
			return false;
		}
		const MeshIndices *src_position_indices = src_position_attribute->getIndices();
		if(src_position_indices == nullptr) {
			Log::print(Log::Error, "MeshGeometrySolid::create(): position indices is null\n");
			return false;
		}
		if(!src_position_indices->isTriangle() && !src_position_indices->isQuadrilateral()) {
			Log::printf(Log::Error, "MeshGeometrySolid::create(): unsupported position indices type %s\n", src_position_indices->getTypeName());
			return false;
		}
		// a destination with indices is refused before the set-up adds its own
		if(dest_geometry->getNumIndices() != 0 || !create(dest_geometry, src_position_attribute) || dest_geometry->getNumIndices() != 1) {
			Log::print(Log::Error, "MeshGeometrySolid::create(): can't create triangles\n");
			return false;
		}

		// the faces of a filled solid that bound one tetrahedron take every
		// edge an even number of times: a surface with an edge of one triangle
		// (a hole, a left-out corner) can never be closed
		if(!has_even_edges()) {
			Log::print(Log::Error, "MeshSolid::create(): can't close front\n");
			return false;
		}

		create_grid();
		uint32_t old_progress = 0;

		// no inside of a closed surface lies beyond its box: new positions stay
		// in it, so the front of an open or inside-out surface cannot run away
		BoundBoxf bound;
		for(const Triangle &t : triangles) {
			for(uint32_t corner : t.positions) bound.expand(positions[corner].position);
		}
		// every tetrahedron lies in the box, so once their volumes add up to
		// more than it holds the surface encloses no inside that they fill
		Vector3f size = bound.max - bound.min;
		const float64_t max_volume = (bound.isValid()) ? (float64_t)size.x * (float64_t)size.y * (float64_t)size.z : 0.0;
		float64_t filled = 0.0;
		// a front that keeps shrinking its own triangles refines without end:
		// no closed surface needs more tetrahedra than this
		const uint64_t max_tetrahedrons = (uint64_t)triangles.size() * 32 + 256;
		uint32_t num_added = 0;
		auto add = [&](uint32_t index, uint32_t apex, const Vector3f *point, uint32_t next) {
			uint32_t count = tetrahedrons.size();
			if(point) add_tetrahedron(index, *point, next);
			else add_tetrahedron(index, apex, next);
			for(uint32_t i = count; i < tetrahedrons.size(); i++) filled += std::fabs((float64_t)tetrahedrons[i].volume);
			num_added += tetrahedrons.size() - count;
		};
		auto is_running_away = [&]() {
			return (filled > max_volume * 1.000001 || tetrahedrons.size() > max_tetrahedrons);
		};
		// pockets the generations leave are filled a limited number of times
		uint32_t num_pockets = 0;
		constexpr uint32_t MaxPockets = 16;
		bool closed = false;

		ArrayStack<uint32_t, 1024> front;
		ArrayStack<uint32_t, 1024> candidates;
		ArrayStack<uint32_t, 1024> list;
		ArrayStack<uint64_t, 1024> ranks;
		// the triangles on the edges of the face at hand
		Array<uint32_t> edges[3];
		auto get_edges = [&](uint32_t c0, uint32_t c1, uint32_t c2) {
			get_edge_triangles(c0, c1, edges[0]);
			get_edge_triangles(c1, c2, edges[1]);
			get_edge_triangles(c2, c0, edges[2]);
		};

		for(uint32_t iteration = 0; iteration < NumIterations && !is_running_away(); iteration++) {
			uint32_t old_triangles = triangles.size();
			uint32_t num_front = create_prototypes(iteration, ratio, front);
			// a surface face that got its tetrahedron back is done
			uint32_t num_open = 0;
			for(uint32_t index : front) {
				if(is_front(index)) front[num_open++] = index;
			}
			front.resize(num_open);
			if(num_open == 0) {
				closed = true;
				break;
			}
			uint32_t next = iteration + 1;
			uint32_t old_added = num_added;

			// existing positions near the prototype, else new ones along its axis
			for(uint32_t index : front) {
				if(is_running_away()) break;
				if(triangles[index].iteration != iteration || !is_front(index)) continue;
				// a copy: adding tetrahedra moves the triangle array
				const Triangle &t = triangles[index];
				const uint32_t c0 = t.positions[0], c1 = t.positions[1], c2 = t.positions[2];
				const Vector3f t_center = t.center, t_position = t.position, t_direction = t.direction;
				const float32_t t_radius = t.radius;
				// a face that stalled may take surface positions too
				const bool surface = (t.flags & FlagSurface) != 0 && (t.flags & FlagStalled) == 0;

				// the sphere of a flat face can hold most of the solid: the search
				// then stays within a few of its lengths of the prototype
				const Vector3f p0 = positions[c0].position, p1 = positions[c1].position, p2 = positions[c2].position;
				const float32_t reach = 2.0f * (max(max(length(p1 - p0), length(p2 - p1)), length(p0 - p2)) + length(t_direction));
				candidates.clear();
				if(t_radius <= reach) {
					get_intersection(t_center, t_radius, candidates);
					intersection--;
					get_intersection(t_position, t_radius, candidates);
				} else {
					get_intersection(t_position, reach, candidates);
				}

				list.clear();
				get_edges(c0, c1, c2);
				for(uint32_t q : candidates) {
					if(q == c0 || q == c1 || q == c2) continue;
					if(surface && positions[q].flags == FlagSurface) continue;
					if(!is_solid(index, positions[q].position)) continue;
					if(find_tetrahedron(c0, c1, c2, q) != Maxu32 || is_closed(edges, q)) continue;
					list.append(q);
				}
				// a long list keeps the candidates of the smallest spheres through
				// the base, in their order: those have their centres on its axis,
				// and the sphere of q holds q' when its centre lies farther on the
				// open side
				if(list.size() > MaxCandidates) {
					ranks.clear();
					Vector3d a = to_double_solid(p1) - to_double_solid(p0), b = to_double_solid(p2) - to_double_solid(p0);
					Vector3d axb = cross(a, b);
					Vector3d circle = to_double_solid(p0) + (cross(b, axb) * dot(a, a) + cross(axb, a) * dot(b, b)) / (2.0 * dot(axb, axb));
					float64_t radius2 = length2(to_double_solid(p0) - circle);
					for(uint32_t i = 0; i < list.size(); i++) {
						Vector3d d = to_double_solid(positions[list[i]].position) - circle;
						float64_t height = -dot(axb, d);
						float64_t offset = (height > 0.0) ? (length2(d) - radius2) / height : 1e300;
						ranks.append(get_signed_rank(offset, i));
					}
					quickSort(ranks.get(), ranks.size(), QuickCompare<uint64_t>());
					// the first ones by their place in the list, moved to its front
					for(uint32_t i = 0; i < MaxCandidates; i++) ranks[i] = (uint32_t)ranks[i];
					quickSort(ranks.get(), MaxCandidates, QuickCompare<uint64_t>());
					for(uint32_t i = 0; i < MaxCandidates; i++) list[i] = list[(uint32_t)ranks[i]];
					list.resize(MaxCandidates);
				}
				// the Delaunay choice: the candidate whose sphere through the base
				// holds no other one; when it is refused, the next such
				uint32_t best = Maxu32;
				while(list.size()) {
					uint32_t choice = 0;
					for(uint32_t i = 1; i < list.size(); i++) {
						if(MeshSolidPredicates::insphere(p0, p1, p2, positions[list[choice]].position, positions[list[i]].position) > 0) choice = i;
					}
					uint32_t q = list[choice];
					list.removeFast(choice);
					const Vector3f Q = positions[q].position;
					// the emptiness test first: it is the cheaper one
					Vector3f center = Pelk::Tetrahedron::center(p0, p1, p2, Q);
					float32_t radius = length(Q - center) * threshold;
					if(is_rejected(index, Q, center, radius, threshold, q, candidates)) continue;
					if(get_intersection(index, Q, q)) continue;
					best = q;
					break;
				}
				if(best != Maxu32) {
					add(index, best, nullptr, next);
					continue;
				}

				for(uint32_t k = 0; k <= 8; k++) {
					Vector3f point = t_position + t_direction * ((float32_t)k * 0.0625f);
					if(!bound.inside(point)) continue;
					Vector3f center = Pelk::Tetrahedron::center(p0, p1, p2, point);
					float32_t radius = length(point - center) * threshold;
					if(is_rejected(index, point, center, radius, threshold, Maxu32, list)) continue;
					if(get_intersection(index, point, Maxu32)) continue;
					triangles[index].position = point;
					add(index, Maxu32, &point, next);
					break;
				}
			}

			// the nearest interior neighbour for what is still open
			for(uint32_t i = 0; i < front.size() && !is_running_away(); i++) {
				uint32_t index = front[i];
				if(triangles[index].iteration != iteration || !is_front(index)) continue;
				const uint32_t c0 = triangles[index].positions[0], c1 = triangles[index].positions[1], c2 = triangles[index].positions[2];
				const Vector3f t_position = triangles[index].position;
				// the nearest wins, a later one on a tie: tested in that order
				candidates.clear();
				ranks.clear();
				get_edges(c0, c1, c2);
				for(uint32_t corner : { c0, c1, c2 }) {
					for(uint32_t j = 0; j < positions[corner].triangles.size(); j++) {
						uint32_t u = positions[corner].triangles[j];
						if(u == index) continue;
						for(uint32_t k = 0; k < 3; k++) {
							uint32_t r = triangles[u].positions[k];
							if(r == c0 || r == c1 || r == c2) continue;
							if(positions[r].flags & FlagSurface) continue;
							if(is_closed(edges, r)) continue;
							if(!is_solid(index, positions[r].position)) continue;
							float32_t distance = length2(positions[r].position - t_position);
							if(!(distance <= 3.4028235e38f)) continue;
							ranks.append(get_rank(distance, candidates.size()));
							candidates.append(r);
						}
					}
				}
				quickSort(ranks.get(), ranks.size(), QuickCompare<uint64_t>());
				uint32_t best = Maxu32, tested = Maxu32;
				for(uint64_t rank : ranks) {
					uint32_t r = candidates[Maxu32 - (uint32_t)rank];
					if(r == tested) continue;
					tested = r;
					if(get_intersection(index, positions[r].position, r)) continue;
					best = r;
					break;
				}
				if(best != Maxu32) add(index, best, nullptr, next);
			}

			// what stayed open is offered again in the next generation; when no
			// tetrahedron was added, the pockets it bounds are filled directly
			if(num_added == old_added && !is_running_away()) {
				float64_t removed = removed_volume;
				uint32_t count = tetrahedrons.size();
				if(num_pockets++ == MaxPockets || !close_pockets(next)) break;
				removed = removed_volume - removed;
				for(uint32_t i = count; i < tetrahedrons.size(); i++) filled += std::fabs((float64_t)tetrahedrons[i].volume);
				filled -= removed;
			}
			for(uint32_t index : front) {
				Triangle &t = triangles[index];
				if(t.iteration != iteration || !is_front(index)) continue;
				t.iteration = next;
				t.flags |= FlagStalled;
			}

			if(func) {
				uint32_t progress = (uint32_t)((uint64_t)(old_triangles - num_front) * 100 / triangles.size());
				if(progress > old_progress) {
					old_progress = progress;
					if(!func->run(progress)) return false;
				}
			}
		}
		for(uint32_t i = 0; i < triangles.size() && closed; i++) closed = !is_front(i);
		if(!closed) {
			Log::print(Log::Error, "MeshSolid::create(): can't close front\n");
			return false;
		}
		if(func) func->run(100);

		// output: the surface indices wait while the positions are written
		MeshIndices *surface = dest_geometry->getIndices(0);
		dest_geometry->removeIndices(surface);

		uint32_t num_positions = positions.size();
		MeshAttribute *attribute = new MeshAttribute(src_position_attribute->getType(), src_position_attribute->getFormat(), num_positions, src_position_attribute->getName().get(), 0);
		for(uint32_t i = 0; i < num_positions; i++) attribute->set(i, positions[i].position);
		dest_geometry->addAttribute(attribute);
		dest_geometry->createBounds(false, Maxu32);

		// coinciding generated positions weld; the unused tail is cleared
		MeshOptimizer optimizer;
		optimizer.create(attribute->getData(), num_positions, 12, FormatRGBf32);
		uint32_t num_welded = optimizer.getSize();
		memcpy(attribute->getData(), optimizer.getData(), (size_t)num_welded * 12);
		if(num_welded < num_positions) memset(attribute->getPtr(num_welded), 0, (size_t)(num_positions - num_welded) * 12);

		// tetrahedra on the welded numbers, ordered by their sums
		// those taken out while pockets were filled are left behind
		Array<uint64_t> keys;
		Array<uint32_t> order;
		for(uint32_t i = 0; i < tetrahedrons.size(); i++) {
			Tetrahedron &t = tetrahedrons[i];
			if(t.iteration == Maxu32) continue;
			uint64_t sum = 0;
			for(uint32_t k = 0; k < 4; k++) {
				t.positions[k] = optimizer[t.positions[k]];
				sum += t.positions[k];
			}
			keys.append(sum);
			order.append(i);
		}
		uint32_t num_tetrahedrons = order.size();
		quickSort(keys.get(), order.get(), num_tetrahedrons, QuickCompare<uint64_t>());
		Format format = (num_positions <= 0xfffe) ? FormatRu16 : FormatRu32;
		MeshIndices *volume = new MeshIndices(MeshIndices::TypeTetrahedron, format, num_tetrahedrons * 4, src_position_indices->getName().get());
		for(uint32_t i = 0; i < num_tetrahedrons; i++) {
			const uint32_t *c = tetrahedrons[order[i]].positions;
			volume->set(i * 4, c[0], c[1], c[2], c[3]);
		}
		attribute->setIndices(volume);
		dest_geometry->addIndices(volume);

		// surface positions without a tetrahedron take a reachable neighbour's
		uint32_t num_surface = surface->getSize();
		Array<uint32_t> values(num_surface);
		uint32_t max_value = 0;
		for(uint32_t i = 0; i < num_surface; i++) {
			uint32_t value = surface->get(i);
			if(positions[value].tetrahedrons.size() == 0) value = get_position(value, i + 1024);
			values[i] = optimizer[value];
			max_value = max(max_value, values[i]);
		}
		Format surface_format = surface->getFormat();
		if((surface_format == FormatRu8 && max_value > 0xff) || (surface_format == FormatRu16 && max_value > 0xffff)) {
			MeshIndices *wide = new MeshIndices(surface->getType(), FormatRu32, num_surface, surface->getName().get());
			delete surface;
			surface = wide;
		}
		for(uint32_t i = 0; i < num_surface; i++) surface->set(i, values[i]);
		dest_geometry->addIndices(surface);

		return true;
	}

} // namespace Pelk
