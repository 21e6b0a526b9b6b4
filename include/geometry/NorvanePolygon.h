// Triangulation of simple polygons by ear clipping, smallest angle first: the
// one polygon template of both layers (Pelk/source/geometry/PelkPolygon.h).
//
// Capacity bounds the number of vertices (at most Capacity - 1); the working
// arrays live on the stack. The vertices are vectors of either layer; the
// ring is clipped in their element precision.
//
// Ear clipping works over a ring of linked vertices that always runs
// counter-clockwise. Each pass walks the ring once and clips the convex ear of
// the smallest angle (or, failing one, the reflex candidate of the angle
// nearest to zero); an ear holds no other ring vertex inside or on its edges.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

#include <core/NorvaneBase.h>
#include <math/NorvaneVector.h>

namespace Norvane {

	template <uint32_t Capacity> struct Polygon {
		using Index = uint32_t;

		/// A vector perpendicular to a planar polygon of at least 3 points; not
		/// normalised, and its sign does not follow the winding.
		template <MathVector V3> requires(V3::Size == 3) static V3 normal(const V3 *vertices, uint32_t num_vertices);

		/// Writes index triples in the input's winding and returns the number
		/// of indices: 3 (n - 2) for a simple polygon, fewer when no ear is left
		/// (self-intersecting or degenerate input), none for fewer than 3 or
		/// Capacity and more vertices.
		template <MathVector V2> requires(V2::Size == 2) static uint32_t triangulate(const V2 *vertices, uint32_t num_vertices, Index *indices);
		/// in the plane of the normal
		template <MathVector V3> requires(V3::Size == 3) static uint32_t triangulate(const V3 *vertices, uint32_t num_vertices, const V3 &normal, Index *indices);
		template <MathVector V3> requires(V3::Size == 3) static uint32_t triangulate(const V3 *vertices, uint32_t num_vertices, Index *indices);
		/// corner i is vertices[vertex_indices[i]]; writes entries of vertex_indices
		template <MathVector V3> requires(V3::Size == 3) static uint32_t triangulate(const V3 *vertices, const Index *vertex_indices, uint32_t num_vertices, Index *indices);
	};

	namespace Internal {

		template <uint32_t Capacity, class V2> struct PolygonClipper {
			using T = typename V2::Element;

			const V2 *vertices;
			T angles[Capacity];
			uint32_t prev[Capacity];
			uint32_t next[Capacity];

			// the signed angle at v1 in (-pi, pi]: positive when v0, v1, v2 turn counter-clockwise
			static T angle(const V2 &v0, const V2 &v1, const V2 &v2) {
				V2 a = v2 - v1, b = v0 - v1;
				return std::atan2(cross(a, b), dot(a, b));
			}

			void update_angle(uint32_t i) {
				angles[i] = angle(vertices[prev[i]], vertices[i], vertices[next[i]]);
			}

			void unlink(uint32_t i) {
				next[prev[i]] = next[i];
				prev[next[i]] = prev[i];
			}

			// no other ring vertex lies inside or on the triangle (prev, v, next);
			// vertices equal to a corner do not count
			bool is_ear(uint32_t i, uint32_t count) const {
				if(count == 3) return true;
				const V2 &a = vertices[prev[i]], &b = vertices[i], &c = vertices[next[i]];
				V2 min_corner = min(a, b, c), max_corner = max(a, b, c);
				for(uint32_t j = next[next[i]]; j != prev[i]; j = next[j]) {
					const V2 &p = vertices[j];
					if(p.x < min_corner.x || p.y < min_corner.y || p.x > max_corner.x || p.y > max_corner.y) continue;
					if(p == a || p == b || p == c) continue;
					if(cross(b - a, p - a) >= T(0) && cross(c - b, p - b) >= T(0) && cross(a - c, p - c) >= T(0)) return false;
				}
				return true;
			}

			uint32_t run(const V2 *src, uint32_t num_vertices, uint32_t *indices) {
				constexpr T Max = std::numeric_limits<T>::max();
				vertices = src;
				uint32_t n = num_vertices;
				// twice the signed area: the ring runs counter-clockwise either way
				T area = T(0);
				for(uint32_t i = 0, j = n - 1; i < n; j = i++) area += vertices[j].x * vertices[i].y - vertices[j].y * vertices[i].x;
				bool reversed = (area < T(0));
				for(uint32_t i = 0; i < n; i++) {
					uint32_t forward = (i + 1 == n) ? 0 : i + 1;
					uint32_t backward = (i == 0) ? n - 1 : i - 1;
					next[i] = (reversed) ? backward : forward;
					prev[i] = (reversed) ? forward : backward;
				}
				// repeated vertices leave the ring at once and never become ears
				uint32_t count = n, start = 0;
				for(uint32_t i = 0; i < n && count > 2; i++) {
					if(vertices[i] == vertices[prev[i]] || vertices[i] == vertices[next[i]]) {
						unlink(i);
						angles[i] = Max;
						if(start == i) start = next[i];
						count--;
					} else {
						update_angle(i);
					}
				}
				uint32_t num_indices = 0;
				while(count > 2) {
					uint32_t best_convex = Maxu32, best_fallback = Maxu32;
					T convex_angle = Max, fallback_angle = -Max;
					uint32_t i = start;
					for(uint32_t step = 0; step < count; step++, i = next[i]) {
						T angle = angles[i];
						bool convex = (angle >= T(0) && angle < convex_angle);
						bool fallback = (angle <= T(0) && angle > fallback_angle);
						if(!(convex || fallback) || !is_ear(i, count)) continue;
						if(convex) {
							best_convex = i;
							convex_angle = angle;
						}
						if(fallback) {
							best_fallback = i;
							fallback_angle = angle;
						}
					}
					uint32_t clip = (best_convex != Maxu32) ? best_convex : best_fallback;
					if(clip == Maxu32) break;
					uint32_t p = prev[clip], q = next[clip];
					indices[num_indices++] = (reversed) ? q : p;
					indices[num_indices++] = clip;
					indices[num_indices++] = (reversed) ? p : q;
					unlink(clip);
					update_angle(p);
					update_angle(q);
					start = p;
					count--;
				}
				return num_indices;
			}
		};

		// the vertex count a triangulation accepts
		template <uint32_t Capacity> inline bool polygon_check_vertices(uint32_t num_vertices) {
			assert(num_vertices >= 3 && "Polygon::triangulate(): invalid vertices");
			assert(num_vertices < Capacity && "Polygon::triangulate(): too many vertices");
			return (num_vertices >= 3 && num_vertices < Capacity);
		}

		/// A unit tangent perpendicular to the normal and binormal = normal x
		/// tangent, the frame of the implementation layer's Basis::ortho.
		template <class V3> inline void polygon_frame(const V3 &n, V3 &tangent, V3 &binormal) {
			using T = typename V3::Element;
			if(std::abs(n.z) >= std::abs(n.x) && std::abs(n.z) >= std::abs(n.y)) {
				T k = T(1) / std::sqrt(n.y * n.y + n.z * n.z);
				tangent = V3(T(0), -n.z * k, n.y * k);
			} else {
				T k = T(1) / std::sqrt(n.x * n.x + n.y * n.y);
				tangent = V3(-n.y * k, n.x * k, T(0));
			}
			binormal = cross(n, tangent);
		}

	} // namespace Internal

	template <uint32_t Capacity> template <MathVector V3> requires(V3::Size == 3) V3 Polygon<Capacity>::normal(const V3 *vertices, uint32_t num_vertices) {
		using T = typename V3::Element;
		assert(num_vertices >= 3 && "Polygon::normal(): invalid vertices");
		if(num_vertices == 0) return V3(T(0));
		// the axis of the largest extent, x before y before z
		uint32_t min_index[3] = { 0, 0, 0 }, max_index[3] = { 0, 0, 0 };
		for(uint32_t i = 1; i < num_vertices; i++) {
			for(uint32_t j = 0; j < 3; j++) {
				if(vertices[i].v[j] < vertices[min_index[j]].v[j]) min_index[j] = i;
				if(vertices[i].v[j] > vertices[max_index[j]].v[j]) max_index[j] = i;
			}
		}
		uint32_t axis = 0;
		T extent = vertices[max_index[0]].x - vertices[min_index[0]].x;
		for(uint32_t j = 1; j < 3; j++) {
			T e = vertices[max_index[j]].v[j] - vertices[min_index[j]].v[j];
			if(e > extent) {
				extent = e;
				axis = j;
			}
		}
		const V3 &a = vertices[min_index[axis]];
		V3 ab = vertices[max_index[axis]] - a;
		V3 ret(T(0));
		T best = T(-1);
		for(uint32_t i = 0; i < num_vertices; i++) {
			V3 candidate = cross(vertices[i] - a, ab);
			T l = length2(candidate);
			if(l > best) {
				best = l;
				ret = candidate;
			}
		}
		return ret;
	}

	template <uint32_t Capacity> template <MathVector V2> requires(V2::Size == 2) uint32_t Polygon<Capacity>::triangulate(const V2 *vertices, uint32_t num_vertices, Index *indices) {
		if(!Internal::polygon_check_vertices<Capacity>(num_vertices)) return 0;
		if(num_vertices == 3) {
			indices[0] = 0;
			indices[1] = 1;
			indices[2] = 2;
			return 3;
		}
		Internal::PolygonClipper<Capacity, V2> clipper;
		return clipper.run(vertices, num_vertices, indices);
	}

	template <uint32_t Capacity> template <MathVector V3> requires(V3::Size == 3) uint32_t Polygon<Capacity>::triangulate(const V3 *vertices, uint32_t num_vertices, const V3 &normal, Index *indices) {
		using T = typename V3::Element;
		if(!Internal::polygon_check_vertices<Capacity>(num_vertices)) return 0;
		V3 tangent, binormal;
		Internal::polygon_frame(normal, tangent, binormal);
		Vector2<T> points[Capacity];
		for(uint32_t i = 0; i < num_vertices; i++) {
			V3 d = vertices[i] - vertices[0];
			points[i] = Vector2<T>(dot(tangent, d), dot(binormal, d));
		}
		return triangulate(points, num_vertices, indices);
	}

	template <uint32_t Capacity> template <MathVector V3> requires(V3::Size == 3) uint32_t Polygon<Capacity>::triangulate(const V3 *vertices, uint32_t num_vertices, Index *indices) {
		if(!Internal::polygon_check_vertices<Capacity>(num_vertices)) return 0;
		return triangulate(vertices, num_vertices, normal(vertices, num_vertices), indices);
	}

	template <uint32_t Capacity> template <MathVector V3> requires(V3::Size == 3) uint32_t Polygon<Capacity>::triangulate(const V3 *vertices, const Index *vertex_indices, uint32_t num_vertices, Index *indices) {
		assert(num_vertices >= 3 && "Polygon::triangulate(): invalid indices");
		assert(num_vertices < Capacity && "Polygon::triangulate(): too many indices");
		if(num_vertices < 3 || num_vertices >= Capacity) return 0;
		V3 points[Capacity];
		for(uint32_t i = 0; i < num_vertices; i++) points[i] = vertices[vertex_indices[i]];
		uint32_t num_indices = triangulate(points, num_vertices, indices);
		for(uint32_t i = 0; i < num_indices; i++) indices[i] = vertex_indices[indices[i]];
		return num_indices;
	}

} // namespace Norvane
