// Generated test surfaces for the reducer (grids, cubes, UV spheres, tori,
// strips) and the consistency check of the reducer's working data.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshReduce.h>

namespace NorvaneTest {

	/// A surface as plain lists: positions with their corner list, texture
	/// coordinates with their own corner list (empty: they share the positions').
	struct Shape {
		std::vector<Pelk::Vector3f> positions;
		std::vector<uint32_t> indices;
		bool quadrilaterals = false;
		std::vector<Pelk::Vector2f> texcoords;
		std::vector<uint32_t> texcoord_indices;
		std::vector<uint32_t> materials;

		uint32_t getNumTriangles() const { return (uint32_t)(indices.size() / ((quadrilaterals) ? 4 : 3) * ((quadrilaterals) ? 2 : 1)); }

		/// Builds the geometry: position (and texcoord) attributes, materials when given.
		void build(Pelk::MeshGeometry &geometry) const {
			using namespace Pelk;
			MeshIndices::Type type = (quadrilaterals) ? MeshIndices::TypeQuadrilateral : MeshIndices::TypeTriangle;
			MeshIndices *position_indices = new MeshIndices(type, FormatRu32, (uint32_t)indices.size(), "positions");
			if(indices.size()) position_indices->setData(indices.data(), FormatRu32, (uint32_t)indices.size(), 1);
			MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)positions.size(), "position", 0);
			if(positions.size()) position->setData(positions.data(), (uint32_t)positions.size(), sizeof(Vector3f));
			geometry.addAttribute(position, position_indices);
			if(texcoords.size()) {
				MeshIndices *texcoord_list = position_indices;
				if(texcoord_indices.size()) {
					texcoord_list = new MeshIndices(type, FormatRu32, (uint32_t)texcoord_indices.size(), "texcoords");
					texcoord_list->setData(texcoord_indices.data(), FormatRu32, (uint32_t)texcoord_indices.size(), 1);
				}
				MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, (uint32_t)texcoords.size(), "texcoord", 0);
				texcoord->setData(texcoords.data(), (uint32_t)texcoords.size(), sizeof(Vector2f));
				geometry.addAttribute(texcoord, texcoord_list);
			}
			if(materials.size()) {
				MeshIndices *material = new MeshIndices(MeshIndices::TypeMaterial, FormatRu8, (uint32_t)materials.size(), "materials");
				material->setData(materials.data(), FormatRu32, (uint32_t)materials.size(), 1);
				geometry.addIndices(material);
			}
		}
	};

	/// Pseudo-random value in [-1, 1] from an integer pair.
	inline float noise(uint32_t x, uint32_t y) {
		uint32_t h = x * 73856093u ^ y * 19349663u;
		h ^= h >> 13;
		h *= 0x5bd1e995u;
		h ^= h >> 15;
		return (float)(h & 0xffffu) / 32767.5f - 1.0f;
	}

	/// nx by ny cells over the unit square, z = amplitude * noise; texcoords (x, y)
	/// share the position list.
	inline Shape makeGrid(uint32_t nx, uint32_t ny, bool quadrilaterals = false, float amplitude = 0.0f) {
		Shape shape;
		shape.quadrilaterals = quadrilaterals;
		for(uint32_t y = 0; y <= ny; y++) {
			for(uint32_t x = 0; x <= nx; x++) {
				float px = (float)x / (float)nx, py = (float)y / (float)ny;
				shape.positions.push_back(Pelk::Vector3f(px, py, amplitude * noise(x, y)));
				shape.texcoords.push_back(Pelk::Vector2f(px, py));
			}
		}
		for(uint32_t y = 0; y < ny; y++) {
			for(uint32_t x = 0; x < nx; x++) {
				uint32_t i0 = y * (nx + 1) + x, i1 = i0 + 1, i2 = i1 + nx + 1, i3 = i0 + nx + 1;
				if(quadrilaterals) shape.indices.insert(shape.indices.end(), { i0, i1, i2, i3 });
				else shape.indices.insert(shape.indices.end(), { i0, i1, i2, i2, i3, i0 });
			}
		}
		return shape;
	}

	/// Six separate n by n faces of the cube [-1, 1]^3, each with its own texcoords:
	/// the face borders weld, so the texcoords become seam attributes.
	inline Shape makeCube(uint32_t n) {
		Shape shape;
		for(uint32_t face = 0; face < 6; face++) {
			uint32_t axis = face / 2;
			float sign = (face & 1) ? 1.0f : -1.0f;
			uint32_t base = (uint32_t)shape.positions.size();
			for(uint32_t y = 0; y <= n; y++) {
				for(uint32_t x = 0; x <= n; x++) {
					// from integers, so that the shared face borders weld exactly
					int32_t u = (int32_t)(2 * x) - (int32_t)n, v = (int32_t)(2 * y) - (int32_t)n;
					float c[3];
					c[axis] = sign;
					c[(axis + 1) % 3] = (float)((face & 1) ? u : -u) / (float)n;
					c[(axis + 2) % 3] = (float)v / (float)n;
					shape.positions.push_back(Pelk::Vector3f(c[0], c[1], c[2]));
					shape.texcoords.push_back(Pelk::Vector2f((float)x / (float)n + (float)face, (float)y / (float)n));
				}
			}
			for(uint32_t y = 0; y < n; y++) {
				for(uint32_t x = 0; x < n; x++) {
					uint32_t i0 = base + y * (n + 1) + x, i1 = i0 + 1, i2 = i1 + n + 1, i3 = i0 + n + 1;
					shape.indices.insert(shape.indices.end(), { i0, i1, i2, i2, i3, i0 });
				}
			}
		}
		return shape;
	}

	/// UV sphere of radius 1: the poles repeat per segment and the seam column
	/// repeats, so positions weld and the texcoords split along the seam.
	inline Shape makeSphere(uint32_t rings, uint32_t segments) {
		Shape shape;
		for(uint32_t r = 0; r <= rings; r++) {
			float theta = 3.14159265f * (float)r / (float)rings;
			for(uint32_t s = 0; s <= segments; s++) {
				float phi = 6.28318531f * (float)(s % segments) / (float)segments;
				float ring = (r == 0 || r == rings) ? 0.0f : std::sin(theta);
				shape.positions.push_back(Pelk::Vector3f(ring * std::cos(phi), ring * std::sin(phi), (r == 0) ? 1.0f : (r == rings) ? -1.0f : std::cos(theta)));
				shape.texcoords.push_back(Pelk::Vector2f((float)s / (float)segments, (float)r / (float)rings));
			}
		}
		for(uint32_t r = 0; r < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				uint32_t i0 = r * (segments + 1) + s, i1 = i0 + 1, i2 = i1 + segments + 1, i3 = i0 + segments + 1;
				if(r != 0) shape.indices.insert(shape.indices.end(), { i0, i2, i1 });
				if(r != rings - 1) shape.indices.insert(shape.indices.end(), { i0, i3, i2 });
			}
		}
		return shape;
	}

	/// Closed torus with shared positions and no texcoords.
	inline Shape makeTorus(uint32_t rings, uint32_t segments, float major = 1.0f, float minor = 0.3f) {
		Shape shape;
		for(uint32_t r = 0; r < rings; r++) {
			float u = 6.28318531f * (float)r / (float)rings;
			for(uint32_t s = 0; s < segments; s++) {
				float v = 6.28318531f * (float)s / (float)segments;
				float d = major + minor * std::cos(v);
				shape.positions.push_back(Pelk::Vector3f(d * std::cos(u), d * std::sin(u), minor * std::sin(v)));
			}
		}
		for(uint32_t r = 0; r < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				uint32_t i0 = r * segments + s, i1 = r * segments + (s + 1) % segments;
				uint32_t i2 = ((r + 1) % rings) * segments + (s + 1) % segments, i3 = ((r + 1) % rings) * segments + s;
				shape.indices.insert(shape.indices.end(), { i0, i3, i2, i2, i1, i0 });
			}
		}
		return shape;
	}

	/// A bent strip of 2n triangles: every position lies on the border.
	inline Shape makeStrip(uint32_t n) {
		Shape shape;
		for(uint32_t i = 0; i <= n; i++) {
			float a = (float)i / (float)n * 3.0f;
			shape.positions.push_back(Pelk::Vector3f(std::cos(a), std::sin(a), 0.0f));
			shape.positions.push_back(Pelk::Vector3f(std::cos(a), std::sin(a), 0.2f));
		}
		for(uint32_t i = 0; i < n; i++) {
			uint32_t i0 = i * 2;
			shape.indices.insert(shape.indices.end(), { i0, i0 + 2, i0 + 1, i0 + 1, i0 + 2, i0 + 3 });
		}
		return shape;
	}

	/// Checks the reducer's working data: live lists point back at their
	/// elements, every live triangle and edge is listed by its positions (and
	/// edges) exactly once, no candidate is listed twice,
	/// and the forced mode's border list is complete.
	inline void checkReducer(const Pelk::MeshCollapse &r) {
		using C = Pelk::MeshCollapse;
		for(uint32_t k = 0; k < r.position_indices.size(); k++) {
			const C::Position &p = r.positions[r.position_indices[k]];
			ASSERT_EQ(p.index, k);
			ASSERT_EQ(p.flags & C::FlagRemoved, 0u);
			const auto edges = r.edges_of(p);
			for(uint32_t i = 0; i < edges.size(); i++) {
				const C::Edge *e = edges[i];
				ASSERT_LT((uint32_t)(e - r.edges.get()), r.edges.size()) << "position lists an edge number out of range";
				ASSERT_EQ(e->flags & C::FlagRemoved, 0u) << "position lists a removed edge";
				ASSERT_TRUE(e->positions[0] == r.number(&p) || e->positions[1] == r.number(&p));
				for(uint32_t j = i + 1; j < edges.size(); j++) ASSERT_NE(e, edges[j]) << "edge listed twice";
			}
			const auto triangles = r.triangles_of(p);
			for(uint32_t i = 0; i < triangles.size(); i++) {
				const C::Triangle *t = triangles[i];
				ASSERT_LT((uint32_t)(t - r.triangles.get()), r.triangles.size()) << "position lists a triangle number out of range";
				ASSERT_EQ(t->flags & C::FlagRemoved, 0u) << "position lists a removed triangle";
				ASSERT_NE(t->find_position(r.number(&p)), Pelk::Maxu32);
				for(uint32_t j = i + 1; j < triangles.size(); j++) ASSERT_NE(t, triangles[j]) << "triangle listed twice";
			}
		}
		for(uint32_t i = 0; i < r.positions.size(); i++) {
			const C::Position &p = r.positions[i];
			if(p.flags & C::FlagRemoved) {
				ASSERT_EQ(p.index, Pelk::Maxu32);
			}
		}
		uint32_t num_filed = 0;
		for(uint32_t k = 0; k < r.edge_indices.size(); k++) {
			const C::Edge &e = r.edges[r.edge_indices[k]];
			ASSERT_EQ(e.index, k);
			ASSERT_EQ(e.flags & C::FlagRemoved, 0u);
			ASSERT_NE(e.positions[0], e.positions[1]);
			for(uint32_t j = 0; j < 2; j++) {
				ASSERT_LT(e.positions[j], r.positions.size()) << "edge end out of range";
				ASSERT_EQ(r.end_point(e, j)->flags & C::FlagRemoved, 0u);
				ASSERT_NE(r.edges_of(*r.end_point(e, j)).find(&e), Pelk::Maxu32) << "edge missing from its position";
			}
			for(const C::Triangle *t : r.triangles_of(e)) {
				ASSERT_LT((uint32_t)(t - r.triangles.get()), r.triangles.size()) << "edge lists a triangle number out of range";
				ASSERT_EQ(t->flags & C::FlagRemoved, 0u);
				ASSERT_NE(t->find_edge(r.number(&e)), Pelk::Maxu32);
			}
			if(e.flags & C::FlagFiled) num_filed++;
		}
		for(uint32_t k = 0; k < r.triangle_indices.size(); k++) {
			const C::Triangle &t = r.triangles[r.triangle_indices[k]];
			ASSERT_EQ(t.index, k);
			ASSERT_EQ(t.flags & C::FlagRemoved, 0u);
			for(uint32_t j = 0; j < 3; j++) {
				ASSERT_NE(t.positions[j], t.positions[(j + 1) % 3]);
				// edge j joins corners j and j + 1
				ASSERT_LT(t.positions[j], r.positions.size()) << "triangle corner out of range";
				ASSERT_LT(t.edges[j], r.edges.size()) << "triangle edge out of range";
				const C::Edge *e = r.side(t, j);
				const C::Position *a = r.corner(t, j), *b = r.corner(t, (j + 1) % 3);
				ASSERT_TRUE((r.end_point(*e, 0) == a && r.end_point(*e, 1) == b) || (r.end_point(*e, 1) == a && r.end_point(*e, 0) == b)) << "edge slot " << j << " joins other corners";
				ASSERT_NE(r.triangles_of(*a).find(&t), Pelk::Maxu32) << "triangle missing from its position";
				ASSERT_NE(r.triangles_of(*e).find(&t), Pelk::Maxu32) << "triangle missing from its edge";
				ASSERT_EQ(e->flags & C::FlagRemoved, 0u);
			}
		}
		// the candidates of the next pass: each once and marked filed (the
		// edges of the running pass are not all listed yet)
		uint32_t num_candidates = 0;
		std::vector<uint8_t> seen(r.edges.size(), 0);
		for(uint32_t number : r.filed_edges) {
			const C::Edge &e = r.edges[number];
			if(e.flags & C::FlagRemoved) continue;
			ASSERT_NE(e.flags & C::FlagFiled, 0u) << "candidate not marked filed";
			ASSERT_EQ(seen[number], 0) << "candidate listed twice";
			seen[number] = 1;
			num_candidates++;
		}
		ASSERT_LE(num_candidates, num_filed);

		// forced mode: the border list holds exactly the live edges with one triangle
		if(r.border_edges.size()) {
			uint32_t num_border = 0;
			for(uint32_t index : r.edge_indices) {
				const C::Edge &e = r.edges[index];
				num_border += (C::num_triangles(e) == 1) ? 1 : 0;
				ASSERT_EQ((e.flags & C::FlagListed) != 0, C::num_triangles(e) == 1) << "border list mark";
			}
			ASSERT_EQ(r.border_edges.size(), num_border);
			for(uint32_t k = 0; k < r.border_edges.size(); k++) {
				const C::Edge &e = r.edges[r.border_edges[k]];
				ASSERT_NE(e.flags & C::FlagListed, 0u);
				ASSERT_EQ(r.border_slots[r.border_edges[k]], k);
				ASSERT_EQ(e.flags & C::FlagRemoved, 0u) << "removed edge still on the border list";
				ASSERT_EQ(C::num_triangles(e), 1u);
			}
		}
	}

	/// During a reduction: the edge errors take a position's quadric as planes through it. Every
	/// live triangle's plane passes through its corners, and a live position's quadric is the sum
	/// of its triangles' plane quadrics.
	inline void checkPlanes(const Pelk::MeshCollapse &r) {
		using C = Pelk::MeshCollapse;
		ASSERT_EQ(r.planes.size(), r.triangles.size());
		for(uint32_t number : r.triangle_indices) {
			const C::Triangle &t = r.triangles[number];
			const Pelk::Vector4d &plane = r.planes[number];
			for(uint32_t j = 0; j < 3; j++) {
				const Pelk::Vector3f &c = r.corner(t, j)->position;
				double terms[4] = { plane.x * c.x, plane.y * c.y, plane.z * c.z, plane.w };
				double magnitude = std::fabs(terms[0]) + std::fabs(terms[1]) + std::fabs(terms[2]) + std::fabs(terms[3]);
				ASSERT_LE(std::fabs(terms[0] + terms[1] + terms[2] + terms[3]), 1e-12 * magnitude + 1e-30) << "triangle plane off its corner " << j;
			}
		}
		for(uint32_t index : r.position_indices) {
			const C::Position &p = r.positions[index];
			double sum[10] = {}, magnitude[10] = {};
			for(const C::Triangle *t : r.triangles_of(p)) {
				Pelk::Quadric4x4d q(r.planes[r.number(t)]);
				for(uint32_t i = 0; i < 10; i++) {
					sum[i] += q.q[i];
					magnitude[i] += std::fabs(q.q[i]);
				}
			}
			for(uint32_t i = 0; i < 10; i++) ASSERT_LE(std::fabs(p.quadric.q[i] - sum[i]), 1e-12 * magnitude[i] + 1e-30) << "position quadric entry " << i << " is not its triangles' sum";
		}
	}

	/// After create: every adjacency list is a slice of its store's first block.
	inline void checkSlices(const Pelk::MeshCollapse &r) {
		using C = Pelk::MeshCollapse;
		auto inside = [](const Pelk::MeshCollapseList &list, const Pelk::MeshCollapseSlices &slices) {
			return (size_t)list.offset + list.capacity() <= slices.created();
		};
		for(const C::Position &p : r.positions) {
			if(p.edges.size()) {
				ASSERT_TRUE(inside(p.edges, r.position_edges));
			}
			if(p.triangles.size()) {
				ASSERT_TRUE(inside(p.triangles, r.position_triangles));
			}
		}
		for(const C::Edge &e : r.edges) {
			if(e.flags & C::FlagSpilled) {
				ASSERT_TRUE(inside(C::triangle_slice(e), r.edge_triangles));
			}
		}
	}

} // namespace NorvaneTest
