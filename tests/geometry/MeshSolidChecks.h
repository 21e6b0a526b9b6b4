// Checks of tetrahedral solids: the enclosed volume of a surface, the faces
// of a solid that belong to one tetrahedron only and those of its surface.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshSolid.h>
#include <geometry/PelkTetrahedron.h>

#include "MeshReduceShapes.h"

namespace NorvaneTest {

	using Face = std::array<uint32_t, 3>;

	inline Face sorted(uint32_t a, uint32_t b, uint32_t c) {
		Face f = { a, b, c };
		std::sort(f.begin(), f.end());
		return f;
	}

	/// The volume a closed shape encloses (divergence theorem), positive for
	/// triangles wound counter-clockwise seen from outside.
	inline double enclosedVolume(const Shape &shape) {
		double ret = 0.0;
		uint32_t size = (shape.quadrilaterals) ? 4 : 3;
		for(size_t i = 0; i + size <= shape.indices.size(); i += size) {
			for(uint32_t k = 1; k + 1 < size; k++) {
				const Pelk::Vector3f &a = shape.positions[shape.indices[i]], &b = shape.positions[shape.indices[i + k]], &c = shape.positions[shape.indices[i + k + 1]];
				ret += ((double)a.x * ((double)b.y * c.z - (double)b.z * c.y) - (double)a.y * ((double)b.x * c.z - (double)b.z * c.x) + (double)a.z * ((double)b.x * c.y - (double)b.y * c.x)) / 6.0;
			}
		}
		return ret;
	}

	/// The shape with every primitive wound the other way.
	inline Shape flipped(Shape shape) {
		uint32_t size = (shape.quadrilaterals) ? 4 : 3;
		for(size_t i = 0; i + size <= shape.indices.size(); i += size) std::reverse(shape.indices.begin() + (long)i + 1, shape.indices.begin() + (long)i + size);
		return shape;
	}

	/// Output of a solid geometry: positions, tetrahedra and surface lists.
	struct Solid {
		std::vector<Pelk::Vector3f> positions;
		std::vector<std::array<uint32_t, 4>> tetrahedrons;
		const Pelk::MeshIndices *surface = nullptr;

		explicit Solid(const Pelk::MeshGeometry &geometry) {
			using namespace Pelk;
			const MeshAttribute *attribute = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			if(attribute == nullptr) return;
			for(uint32_t i = 0; i < attribute->getSize(); i++) positions.push_back(attribute->get<Vector3f>(i));
			const MeshIndices *volume = attribute->getIndices();
			if(volume == nullptr) return;
			for(uint32_t i = 0; i + 4 <= volume->getSize(); i += 4) {
				std::array<uint32_t, 4> t;
				volume->get(i, t[0], t[1], t[2], t[3]);
				tetrahedrons.push_back(t);
			}
			for(MeshIndices *indices : geometry.getIndices()) {
				if(indices != volume) surface = indices;
			}
		}

		double volume() const {
			double ret = 0.0;
			for(const auto &t : tetrahedrons) ret += (double)Pelk::Tetrahedron::volume(positions[t[0]], positions[t[1]], positions[t[2]], positions[t[3]]);
			return ret;
		}

		/// faces that belong to exactly one tetrahedron, by their sorted corners
		std::map<Face, uint32_t> openFaces() const {
			std::map<Face, uint32_t> count;
			for(const auto &t : tetrahedrons) {
				count[sorted(t[0], t[1], t[2])]++;
				count[sorted(t[0], t[1], t[3])]++;
				count[sorted(t[1], t[2], t[3])]++;
				count[sorted(t[2], t[0], t[3])]++;
			}
			std::map<Face, uint32_t> ret;
			for(const auto &it : count) {
				if(it.second == 1) ret.insert(it);
			}
			return ret;
		}

		/// How many surface primitives are covered: each of their triangles (for
		/// a quadrilateral, along one of its diagonals) an open face of the solid.
		uint32_t coveredPrimitives(uint32_t &num_primitives) const {
			std::map<Face, uint32_t> open = openFaces();
			uint32_t ret = 0;
			num_primitives = 0;
			if(surface == nullptr) return 0;
			uint32_t size = surface->getPrimitiveSize();
			for(uint32_t i = 0; i + size <= surface->getSize(); i += size) {
				uint32_t c[4];
				for(uint32_t k = 0; k < size; k++) c[k] = surface->get(i + k);
				num_primitives++;
				if(size == 3) {
					ret += (open.count(sorted(c[0], c[1], c[2]))) ? 1 : 0;
				} else {
					bool first = open.count(sorted(c[0], c[1], c[2])) && open.count(sorted(c[0], c[2], c[3]));
					bool second = open.count(sorted(c[0], c[1], c[3])) && open.count(sorted(c[1], c[2], c[3]));
					ret += (first || second) ? 1 : 0;
				}
			}
			return ret;
		}
	};

	/// How far a solid is from tiling the inside of its surface: tetrahedra
	/// not on the open side of their base above the volume floor, faces of one
	/// tetrahedron that are not on the surface, surface primitives no
	/// tetrahedron stands on, and faces of three or more tetrahedra or of two
	/// on the same side. With all of them 0 and the volume of the surface,
	/// the tetrahedra cover its inside once.
	struct Tiling {
		uint32_t flat = 0;
		uint32_t open = 0;
		uint32_t uncovered = 0;
		uint32_t overlapping = 0;
	};

	inline Tiling getTiling(const Solid &solid) {
		using Pelk::Vector3d;
		Tiling ret;
		auto point = [&](uint32_t i) {
			const Pelk::Vector3f &p = solid.positions[i];
			return Vector3d(p.x, p.y, p.z);
		};
		std::map<Face, std::vector<uint32_t>> apexes;
		for(const auto &t : solid.tetrahedrons) {
			Vector3d p[4] = { point(t[0]), point(t[1]), point(t[2]), point(t[3]) };
			double longest = 0.0;
			for(uint32_t i = 0; i < 4; i++) {
				for(uint32_t j = i + 1; j < 4; j++) longest = std::max(longest, Pelk::length(p[j] - p[i]));
			}
			if(!(Pelk::Tetrahedron::volume(p[0], p[1], p[2], p[3]) >= Pelk::MeshGeometrySolid::VolumeFloor * longest * longest * longest)) ret.flat++;
			static const uint32_t sides[4][4] = { { 0, 1, 2, 3 }, { 0, 1, 3, 2 }, { 1, 2, 3, 0 }, { 2, 0, 3, 1 } };
			for(const auto &s : sides) apexes[sorted(t[s[0]], t[s[1]], t[s[2]])].push_back(t[s[3]]);
		}
		std::set<Face> surface;
		if(solid.surface) {
			uint32_t size = solid.surface->getPrimitiveSize();
			for(uint32_t i = 0; i + size <= solid.surface->getSize(); i += size) {
				uint32_t c[4];
				for(uint32_t k = 0; k < size; k++) c[k] = solid.surface->get(i + k);
				surface.insert(sorted(c[0], c[1], c[2]));
				if(size == 4) {
					surface.insert(sorted(c[0], c[2], c[3]));
					surface.insert(sorted(c[0], c[1], c[3]));
					surface.insert(sorted(c[1], c[2], c[3]));
				}
			}
			uint32_t num_primitives = 0;
			ret.uncovered = solid.coveredPrimitives(num_primitives);
			ret.uncovered = num_primitives - ret.uncovered;
		}
		for(const auto &it : apexes) {
			if(it.second.size() == 1) {
				if(!surface.count(it.first)) ret.open++;
			} else if(it.second.size() > 2) {
				ret.overlapping++;
			} else {
				const Face &f = it.first;
				double a = Pelk::Tetrahedron::volume(point(f[0]), point(f[1]), point(f[2]), point(it.second[0]));
				double b = Pelk::Tetrahedron::volume(point(f[0]), point(f[1]), point(f[2]), point(it.second[1]));
				if(!(a * b < 0.0)) ret.overlapping++;
			}
		}
		return ret;
	}

	/// The cube of makeCube(n) with every pair of triangles as one quadrilateral.
	inline Shape makeQuadCube(uint32_t n) {
		Shape shape = makeCube(n);
		std::vector<uint32_t> quads;
		for(size_t i = 0; i + 6 <= shape.indices.size(); i += 6) quads.insert(quads.end(), { shape.indices[i], shape.indices[i + 1], shape.indices[i + 2], shape.indices[i + 4] });
		shape.indices = quads;
		shape.quadrilaterals = true;
		shape.texcoords.clear();
		return shape;
	}

} // namespace NorvaneTest
