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
			for(uint32_t corner : t.positions) {
				for(uint32_t index : positions[corner].triangles) {
					const Triangle &u = triangles[index];
					const Vector3f &v0 = positions[u.positions[0]].position;
					const Vector3f &v1 = positions[u.positions[1]].position;
					const Vector3f &v2 = positions[u.positions[2]].position;
					sum += (float64_t)length(v1 - v0) + (float64_t)length(v2 - v1) + (float64_t)length(v0 - v2);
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

	} // namespace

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

	/*
	 * emptiness test
	 */
	bool MeshGeometrySolid::is_rejected(uint32_t triangle_index, const Vector3f &point, const Vector3f &center, float32_t radius, float32_t threshold, uint32_t skip, Array<uint32_t> &list) {
		list.clear();
		get_intersection(center, radius, list);
		const uint32_t *corners = triangles[triangle_index].positions;
		for(uint32_t r : list) {
			for(uint32_t index : positions[r].tetrahedrons) {
				Tetrahedron &t = tetrahedrons[index];
				if(t.flags & FlagSurface) continue;
				if(t.intersection == intersection) continue;
				t.intersection = intersection;
				float32_t limit = t.radius * threshold;
				if(length(t.center - point) < limit) return true;
			}
			if(r != skip && r != corners[0] && r != corners[1] && r != corners[2]) return true;
		}
		return false;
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

		create_spatial_tree(8192, 128);
		uint32_t old_progress = 0;

		// no inside of a closed surface lies beyond its box: new positions stay
		// in it, so the front of an open or inside-out surface cannot run away
		BoundBoxf bound;
		for(const Triangle &t : triangles) {
			for(uint32_t corner : t.positions) bound.expand(positions[corner].position);
		}
		// every tetrahedron lies in the box, so once their volumes add up to
		// more than it holds they overlap: the front of a broken surface
		// stops there instead of multiplying its overlaps
		Vector3f size = bound.max - bound.min;
		const float64_t max_volume = (bound.isValid()) ? (float64_t)size.x * (float64_t)size.y * (float64_t)size.z : 0.0;
		float64_t filled = 0.0;
		// a front that keeps shrinking its own triangles refines without end:
		// no closed surface needs more tetrahedra than this
		const uint64_t max_tetrahedrons = (uint64_t)triangles.size() * 32 + 256;
		auto add_volume = [&](uint32_t count) {
			for(uint32_t i = count; i < tetrahedrons.size(); i++) filled += std::fabs((float64_t)tetrahedrons[i].volume);
			return (filled <= max_volume && tetrahedrons.size() <= max_tetrahedrons);
		};
		bool overlapping = false;

		ArrayStack<uint32_t, 1024> front;
		ArrayStack<uint32_t, 1024> candidates;
		ArrayStack<uint32_t, 1024> list;
		ArrayStack<uint64_t, 1024> ranks;
		ArrayStack<uint32_t, 1024> counts;

		for(uint32_t iteration = 0; iteration < NumIterations && !overlapping; iteration++) {
			uint32_t old_triangles = triangles.size();
			uint32_t num_front = create_prototypes(iteration, ratio, front);
			if(num_front == 0) break;
			uint32_t next = iteration + 1;

			// existing positions near the prototype, else new ones along its axis
			counts.clear();
			for(uint32_t index : front) counts.append(triangles[index].tetrahedrons.size());
			for(uint32_t index : front) {
				if(overlapping) break;
				if(triangles[index].iteration != iteration) continue;
				// a copy: adding tetrahedra moves the triangle array
				const Triangle &t = triangles[index];
				const uint32_t c0 = t.positions[0], c1 = t.positions[1], c2 = t.positions[2];
				const Vector3f t_center = t.center, t_position = t.position, t_direction = t.direction;
				const float32_t t_radius = t.radius;
				const bool surface = (t.flags & FlagSurface) != 0;

				candidates.clear();
				get_intersection(t_center, t_radius, candidates);
				intersection--;
				get_intersection(t_position, t_radius, candidates);

				// the smallest volume wins, a later candidate on a tie: the
				// candidates are tested in that order and the first one that
				// passes is the one a scan in list order would end with
				const Vector3f p0 = positions[c0].position, p1 = positions[c1].position, p2 = positions[c2].position;
				ranks.clear();
				for(uint32_t i = 0; i < candidates.size(); i++) {
					uint32_t q = candidates[i];
					// a corner of the triangle or the apex of its own tetrahedron makes no new one
					if(q == c0 || q == c1 || q == c2) continue;
					if(surface && positions[q].flags == FlagSurface) continue;
					// only the open side of the triangle, where its prototype lies:
					// an apex behind it folds the tetrahedron over filled space
					float32_t volume = Pelk::Tetrahedron::volume(p0, p1, p2, positions[q].position);
					if(!(volume > 0.0f && volume <= 3.4028235e38f)) continue;
					if(find_tetrahedron(c0, c1, c2, q) != Maxu32 || is_closed(index, q)) continue;
					ranks.append(get_rank(volume, i));
				}
				quickSort(ranks.get(), ranks.size(), QuickCompare<uint64_t>());
				uint32_t best = Maxu32;
				for(uint64_t rank : ranks) {
					uint32_t q = candidates[Maxu32 - (uint32_t)rank];
					const Vector3f Q = positions[q].position;
					if(get_intersection(index, Q, q)) continue;
					Vector3f center = Pelk::Tetrahedron::center(p0, p1, p2, Q);
					float32_t radius = length(Q - center) * threshold;
					if(is_rejected(index, Q, center, radius, threshold, q, list)) continue;
					best = q;
					break;
				}
				if(best != Maxu32) {
					uint32_t count = tetrahedrons.size();
					add_tetrahedron(index, best, next);
					overlapping = !add_volume(count);
					create_spatial_tree(8192, 128);
					continue;
				}

				for(uint32_t k = 0; k <= 8; k++) {
					Vector3f point = t_position + t_direction * ((float32_t)k * 0.0625f);
					if(!bound.inside(point)) continue;
					if(get_intersection(index, point, Maxu32)) continue;
					Vector3f center = Pelk::Tetrahedron::center(p0, p1, p2, point);
					float32_t radius = length(point - center) * threshold;
					if(is_rejected(index, point, center, radius, threshold, Maxu32, list)) continue;
					triangles[index].position = point;
					uint32_t count = tetrahedrons.size();
					add_tetrahedron(index, point, next);
					overlapping = !add_volume(count);
					create_spatial_tree(8192, 128);
					break;
				}
			}

			// the nearest interior neighbour for what is still open; a triangle
			// that got its tetrahedron above is left alone, as a second one on
			// the same side would overlap it
			for(uint32_t i = 0; i < front.size() && !overlapping; i++) {
				uint32_t index = front[i];
				if(triangles[index].iteration != iteration || triangles[index].tetrahedrons.size() != counts[i]) continue;
				const uint32_t c0 = triangles[index].positions[0], c1 = triangles[index].positions[1], c2 = triangles[index].positions[2];
				const Vector3f t_position = triangles[index].position;
				const Vector3f v0 = positions[c0].position, v1 = positions[c1].position, v2 = positions[c2].position;
				// the nearest wins, a later one on a tie: tested in that order
				candidates.clear();
				ranks.clear();
				for(uint32_t corner : { c0, c1, c2 }) {
					for(uint32_t j = 0; j < positions[corner].triangles.size(); j++) {
						uint32_t u = positions[corner].triangles[j];
						if(u == index) continue;
						for(uint32_t k = 0; k < 3; k++) {
							uint32_t r = triangles[u].positions[k];
							if(r == c0 || r == c1 || r == c2) continue;
							if(positions[r].flags & FlagSurface) continue;
							if(is_closed(index, r)) continue;
							if(!(Pelk::Tetrahedron::volume(v0, v1, v2, positions[r].position) > 0.0f)) continue;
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
				if(best != Maxu32) {
					uint32_t count = tetrahedrons.size();
					add_tetrahedron(index, best, next);
					overlapping = !add_volume(count);
					create_spatial_tree(8192, 128);
				}
			}

			if(func) {
				uint32_t progress = (uint32_t)((uint64_t)(old_triangles - num_front) * 100 / triangles.size());
				if(progress > old_progress) {
					old_progress = progress;
					if(!func->run(progress)) return false;
				}
			}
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
		uint32_t num_tetrahedrons = tetrahedrons.size();
		Array<uint64_t> keys(num_tetrahedrons);
		Array<uint32_t> order(num_tetrahedrons);
		for(uint32_t i = 0; i < num_tetrahedrons; i++) {
			Tetrahedron &t = tetrahedrons[i];
			uint64_t sum = 0;
			for(uint32_t k = 0; k < 4; k++) {
				t.positions[k] = optimizer[t.positions[k]];
				sum += t.positions[k];
			}
			keys[i] = sum;
			order[i] = i;
		}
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
