// Geometries made in code for the primitive order, island and whole-mesh
// tests: grids, spheres and a noisy terrain, their triangles optionally
// shuffled, plus the checks the tests share (triangles as position triples,
// first-use numbering, a FIFO cache model).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>

namespace MeshShapes {

	using namespace Pelk;

	inline MeshIndices *add_indices(MeshGeometry &geometry, MeshIndices::Type type, const std::vector<uint32_t> &entries, Format format = FormatRu32) {
		MeshIndices *indices = new MeshIndices(type, format, (uint32_t)entries.size());
		if(entries.size()) indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
		geometry.addIndices(indices);
		return indices;
	}

	/// The values fill the elements one after another: a value may be a whole element or one component.
	template <class Type> MeshAttribute *add_attribute(MeshGeometry &geometry, MeshAttribute::Type type, Format format, const std::vector<Type> &values, MeshIndices *indices, uint32_t set = 0) {
		uint32_t stride = (uint32_t)getFormatPixelSize(format);
		uint32_t size = (uint32_t)(values.size() * sizeof(Type) / stride);
		MeshAttribute *attribute = new MeshAttribute(type, format, size, set);
		if(size) attribute->setData(values.data(), size, stride);
		geometry.addAttribute(attribute, indices);
		return attribute;
	}

	/// A w x h grid of quads in the plane z, split into triangles or kept as
	/// quadrilaterals; vertices row by row.
	inline void make_grid(MeshGeometry &geometry, uint32_t w, uint32_t h, bool quads = false, float z = 0.0f, Format format = FormatRu32) {
		std::vector<Vector3f> positions;
		for(uint32_t y = 0; y <= h; y++) {
			for(uint32_t x = 0; x <= w; x++) positions.push_back(Vector3f((float)x, (float)y, z));
		}
		std::vector<uint32_t> entries;
		for(uint32_t y = 0; y < h; y++) {
			for(uint32_t x = 0; x < w; x++) {
				uint32_t i0 = y * (w + 1) + x, i1 = i0 + 1, i2 = i0 + w + 2, i3 = i0 + w + 1;
				if(quads) entries.insert(entries.end(), { i0, i1, i2, i3 });
				else entries.insert(entries.end(), { i0, i1, i2, i0, i2, i3 });
			}
		}
		MeshIndices *indices = add_indices(geometry, quads ? MeshIndices::TypeQuadrilateral : MeshIndices::TypeTriangle, entries, format);
		add_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, positions, indices);
	}

	/// A UV sphere of shared vertices, outward triangles; the poles are single vertices.
	inline void make_sphere(MeshGeometry &geometry, uint32_t slices, uint32_t stacks, float radius = 1.0f, const Vector3f &center = Vector3f(0.0f)) {
		std::vector<Vector3f> positions;
		positions.push_back(center + Vector3f(0.0f, 0.0f, radius));
		for(uint32_t j = 1; j < stacks; j++) {
			float theta = 3.14159265f * (float)j / (float)stacks;
			for(uint32_t i = 0; i < slices; i++) {
				float phi = 6.2831853f * (float)i / (float)slices;
				positions.push_back(center + Vector3f(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)) * radius);
			}
		}
		positions.push_back(center + Vector3f(0.0f, 0.0f, -radius));
		uint32_t south = (uint32_t)positions.size() - 1;
		auto ring = [&](uint32_t j, uint32_t i) { return 1 + (j - 1) * slices + (i % slices); };
		std::vector<uint32_t> entries;
		for(uint32_t i = 0; i < slices; i++) entries.insert(entries.end(), { 0, ring(1, i), ring(1, i + 1) });
		for(uint32_t j = 1; j + 1 < stacks; j++) {
			for(uint32_t i = 0; i < slices; i++) {
				entries.insert(entries.end(), { ring(j, i), ring(j + 1, i), ring(j + 1, i + 1) });
				entries.insert(entries.end(), { ring(j, i), ring(j + 1, i + 1), ring(j, i + 1) });
			}
		}
		for(uint32_t i = 0; i < slices; i++) entries.insert(entries.end(), { ring(stacks - 1, i), south, ring(stacks - 1, i + 1) });
		MeshIndices *indices = add_indices(geometry, MeshIndices::TypeTriangle, entries);
		add_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, positions, indices);
	}

	/// A grid whose heights follow a seeded noise.
	inline void make_terrain(MeshGeometry &geometry, uint32_t w, uint32_t h, uint32_t seed) {
		make_grid(geometry, w, h);
		MeshAttribute *positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		std::mt19937 random(seed);
		std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
		for(uint32_t i = 0; i < positions->getSize(); i++) {
			Vector3f &p = positions->get<Vector3f>(i);
			p.z = std::sin(p.x * 0.3f) * std::cos(p.y * 0.2f) * 4.0f + noise(random);
		}
	}

	/// Shuffles the primitives of the buffer, keeping each one's corners.
	inline void shuffle_primitives(MeshIndices *indices, uint32_t seed) {
		uint32_t size = indices->getPrimitiveSize();
		uint32_t num = indices->getSize() / size;
		std::vector<uint32_t> values(indices->getSize());
		indices->getData(values.data(), FormatRu32);
		std::vector<uint32_t> order(num);
		for(uint32_t i = 0; i < num; i++) order[i] = i;
		std::mt19937 random(seed);
		std::shuffle(order.begin(), order.end(), random);
		std::vector<uint32_t> shuffled;
		for(uint32_t p : order) shuffled.insert(shuffled.end(), values.begin() + p * size, values.begin() + (p + 1) * size);
		indices->setData(shuffled.data(), FormatRu32, (uint32_t)shuffled.size(), 1);
	}

	inline std::vector<uint32_t> get_values(const MeshIndices *indices) {
		std::vector<uint32_t> ret(indices->getSize());
		if(ret.size()) indices->getData(ret.data(), FormatRu32);
		return ret;
	}

	using Corner = std::tuple<float, float, float>;
	using Primitive = std::vector<Corner>;

	/// The primitives of the position attribute, each as its corner positions in order.
	inline std::vector<Primitive> get_primitives(const MeshGeometry &geometry) {
		const MeshAttribute *positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		const MeshIndices *indices = positions->getIndices();
		uint32_t size = indices->getPrimitiveSize();
		std::vector<uint32_t> values = get_values(indices);
		std::vector<Primitive> ret;
		for(uint32_t i = 0; i + size <= values.size(); i += size) {
			Primitive p;
			for(uint32_t c = 0; c < size; c++) {
				const Vector3f &v = positions->get<Vector3f>(values[i + c]);
				p.emplace_back(v.x, v.y, v.z);
			}
			ret.push_back(p);
		}
		return ret;
	}

	inline std::multiset<Primitive> get_primitive_set(const MeshGeometry &geometry) {
		std::vector<Primitive> primitives = get_primitives(geometry);
		return std::multiset<Primitive>(primitives.begin(), primitives.end());
	}

	/// Whether the entries number their vertices 0, 1, 2, ... in order of first use.
	inline bool is_first_use_order(const MeshIndices *indices) {
		uint32_t next = 0;
		for(uint32_t value : get_values(indices)) {
			if(value > next) return false;
			if(value == next) next++;
		}
		return true;
	}

	/// Vertices loaded per triangle by a FIFO cache of the size.
	inline float get_acmr(const std::vector<uint32_t> &entries, uint32_t num_vertices, uint32_t cache) {
		std::vector<int64_t> stamps(num_vertices, -(int64_t)cache - 1);
		int64_t time = 0;
		for(uint32_t v : entries) {
			if(time - stamps[v] > (int64_t)cache) stamps[v] = ++time;
		}
		return (float)time / (float)(entries.size() / 3);
	}

	/// Type, format, set index, addressing buffer and bytes of every part.
	inline std::string get_signature(const MeshGeometry &geometry) {
		std::string ret;
		for(const MeshIndices *indices : geometry.getIndices()) {
			ret += std::string("i") + indices->getTypeName() + indices->getFormatName() + std::to_string(indices->getSize()) + ":";
			ret.append((const char*)indices->getData(), indices->getBytes());
		}
		for(const MeshAttribute *attribute : geometry.getAttributes()) {
			ret += std::string("a") + attribute->getTypeName() + attribute->getFormatName() + std::to_string(attribute->getIndex()) + "@" + std::to_string(geometry.findIndices(attribute->getIndices())) + ":";
			ret.append((const char*)attribute->getData(), attribute->getBytes());
		}
		const BoundBoxf &bb = geometry.getBoundBox();
		const BoundSpheref &bs = geometry.getBoundSphere();
		ret.append((const char*)&bb, sizeof(bb));
		ret.append((const char*)&bs, sizeof(bs));
		return ret;
	}

} // namespace MeshShapes
