// Shared by the cluster graph tests: small geometries made by hand, a rough
// closed rock, and the readings of a hierarchy (levels, welded triangles,
// open edges) that the invariant checks compare.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshGraph.h>

#include "MeshReduceShapes.h"

namespace NorvaneTest {

	/// A sphere displaced by a smooth function of the position: equal positions
	/// stay equal, so the surface stays closed.
	inline Shape makeRock(uint32_t rings, uint32_t segments) {
		Shape shape = makeSphere(rings, segments);
		for(Pelk::Vector3f &p : shape.positions) {
			float d = 1.0f + 0.2f * std::sin(3.0f * p.x + 1.0f) * std::sin(4.0f * p.y + 2.0f) * std::sin(5.0f * p.z + 3.0f) + 0.05f * std::sin(17.0f * p.x + 13.0f * p.y + 11.0f * p.z);
			p = p * d;
		}
		shape.texcoords.clear();
		return shape;
	}

	/// A geometry built from a shape, owned by the caller.
	inline Pelk::MeshGeometry *makeGeometry(const Shape &shape, const char *name = "shape") {
		Pelk::MeshGeometry *geometry = new Pelk::MeshGeometry(name);
		shape.build(*geometry);
		return geometry;
	}

	/// Positions of the first position attribute as exact keys.
	using PositionKey = std::array<float, 3>;

	inline PositionKey positionKey(const Pelk::MeshAttribute *attribute, uint32_t i) {
		const Pelk::Vector3f &p = attribute->get<Pelk::Vector3f>(i);
		return PositionKey { p.x, p.y, p.z };
	}

	/// Every triangle of a geometry as its three position keys, rotated so that
	/// the smallest comes first (the winding is kept).
	inline void getTriangles(const Pelk::MeshGeometry *geometry, std::vector<std::array<PositionKey, 3>> &triangles) {
		const Pelk::MeshAttribute *position = Pelk::MeshGeometryGraph::find_position(geometry);
		ASSERT_NE(position, nullptr);
		const Pelk::MeshIndices *indices = position->getIndices();
		ASSERT_NE(indices, nullptr);
		ASSERT_TRUE(indices->isTriangle()) << indices->getTypeName();
		for(uint32_t i = 0; i + 2 < indices->getSize(); i += 3) {
			std::array<PositionKey, 3> t = { positionKey(position, indices->get(i)), positionKey(position, indices->get(i + 1)), positionKey(position, indices->get(i + 2)) };
			while(!(t[0] <= t[1] && t[0] <= t[2])) t = { t[1], t[2], t[0] };
			triangles.push_back(t);
		}
	}

	/// Undirected edges that are not used by exactly two triangles of the set.
	inline uint32_t countOpenEdges(const std::vector<std::array<PositionKey, 3>> &triangles) {
		std::map<std::pair<PositionKey, PositionKey>, uint32_t> edges;
		for(const std::array<PositionKey, 3> &t : triangles) {
			for(uint32_t k = 0; k < 3; k++) {
				PositionKey a = t[k], b = t[(k + 1) % 3];
				if(b < a) std::swap(a, b);
				if(a != b) edges[{ a, b }]++;
			}
		}
		uint32_t ret = 0;
		for(const auto &edge : edges) ret += (edge.second != 2);
		return ret;
	}

	/// The level of a geometry of a hierarchy: 0 without children, else one above its first child.
	inline uint32_t getLevel(const Pelk::MeshGeometry *geometry) {
		uint32_t level = 0;
		while(geometry->getNumChildren()) {
			geometry = geometry->getChild(0);
			level++;
		}
		return level;
	}

	/// Triangles of the first position attribute.
	inline uint32_t numTriangles(const Pelk::MeshGeometry *geometry) {
		const Pelk::MeshAttribute *position = Pelk::MeshGeometryGraph::find_position(geometry);
		return (position && position->getIndices()) ? position->getIndices()->getSize() / 3 : 0;
	}

	/// Deletes the geometries of a hierarchy.
	inline void release(Pelk::Array<Pelk::MeshGeometry*> &geometries) {
		for(Pelk::MeshGeometry *geometry : geometries) delete geometry;
		geometries.clear();
	}

} // namespace NorvaneTest
