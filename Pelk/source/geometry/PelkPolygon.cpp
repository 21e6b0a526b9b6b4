// Ear clipping over a ring of linked vertices that always runs
// counter-clockwise. Each pass walks the ring once and clips the convex ear of
// the smallest angle (or, failing one, the reflex candidate of the angle
// nearest to zero); an ear holds no other ring vertex inside or on its edges.
#include "PelkBasis.h"
#include "PelkPolygon.h"
#include "PelkTriangle.h"

namespace Pelk {

	// Takes the line between the two extreme vertices on the widest axis, then keeps the largest
	// cross product against it, so the vertex farthest from that line decides the result. The
	// vector is not normalized, is zero when all vertices are collinear, and its sign does not
	// follow the winding: the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,-1).
	template <uint32_t Capacity> Vector3f Polygon<Capacity>::normal(const Vector3f *vertices, uint32_t num_vertices) {
		PELK_ASSERT(num_vertices >= 3, "Polygon::normal(): invalid vertices");
		if(num_vertices == 0) return Vector3f(0.0f);
		// the axis of the largest extent, x before y before z
		uint32_t min_index[3] = { 0, 0, 0 }, max_index[3] = { 0, 0, 0 };
		for(uint32_t i = 1; i < num_vertices; i++) {
			for(uint32_t j = 0; j < 3; j++) {
				if(vertices[i].v[j] < vertices[min_index[j]].v[j]) min_index[j] = i;
				if(vertices[i].v[j] > vertices[max_index[j]].v[j]) max_index[j] = i;
			}
		}
		uint32_t axis = 0;
		float32_t extent = vertices[max_index[0]].x - vertices[min_index[0]].x;
		for(uint32_t j = 1; j < 3; j++) {
			float32_t e = vertices[max_index[j]].v[j] - vertices[min_index[j]].v[j];
			if(e > extent) {
				extent = e;
				axis = j;
			}
		}
		const Vector3f &a = vertices[min_index[axis]];
		Vector3f ab = vertices[max_index[axis]] - a;
		Vector3f ret(0.0f);
		// Starting below zero lets the first candidate in even when its length is 0.
		float32_t best = -1.0f;
		for(uint32_t i = 0; i < num_vertices; i++) {
			Vector3f candidate = cross(vertices[i] - a, ab);
			float32_t l = length2(candidate);
			if(l > best) {
				best = l;
				ret = candidate;
			}
		}
		return ret;
	}

	namespace {

		// The arrays are indexed by vertex number and only the links say which vertices remain, so
		// a walk must begin at a vertex still in the ring.
		template <uint32_t Capacity> struct EarClipper {
			const Vector2f *vertices;
			float32_t angles[Capacity];
			uint32_t prev[Capacity];
			uint32_t next[Capacity];

			void update_angle(uint32_t i) {
				angles[i] = Triangle::angle(vertices[prev[i]], vertices[i], vertices[next[i]]);
			}

			// The removed vertex keeps its own links, which run() still reads afterwards; the
			// angles of its neighbours are left for the caller to refresh.
			void unlink(uint32_t i) {
				next[prev[i]] = next[i];
				prev[next[i]] = prev[i];
			}

			// no other ring vertex lies inside or on the triangle (prev, v, next);
			// vertices equal to a corner do not count
			bool is_ear(uint32_t i, uint32_t count) const {
				if(count == 3) return true;
				const Vector2f &a = vertices[prev[i]], &b = vertices[i], &c = vertices[next[i]];
				Vector2f min_corner = min(a, b, c), max_corner = max(a, b, c);
				// Starts past next and stops at prev, so the three corners are never tested
				// against their own triangle.
				for(uint32_t j = next[next[i]]; j != prev[i]; j = next[j]) {
					const Vector2f &p = vertices[j];
					if(p.x < min_corner.x || p.y < min_corner.y || p.x > max_corner.x || p.y > max_corner.y) continue;
					if(p == a || p == b || p == c) continue;
					if(cross(b - a, p - a) >= 0.0f && cross(c - b, p - b) >= 0.0f && cross(a - c, p - c) >= 0.0f) return false;
				}
				return true;
			}

			uint32_t run(const Vector2f *src, uint32_t num_vertices, uint32_t *indices) {
				vertices = src;
				uint32_t n = num_vertices;
				// twice the signed area: the ring runs counter-clockwise either way
				float32_t area = 0.0f;
				// A clockwise square (0,0), (0,1), (1,1), (1,0) sums to -2, so its links are
				// swapped and next[0] becomes 3.
				for(uint32_t i = 0, j = n - 1; i < n; j = i++) area += vertices[j].x * vertices[i].y - vertices[j].y * vertices[i].x;
				bool reversed = (area < 0.0f);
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
						// Neighbouring angles computed earlier stay valid, because the vertex that
						// takes this place in the ring has the same position.
						unlink(i);
						angles[i] = Maxf32;
						if(start == i) start = next[i];
						count--;
					} else {
						update_angle(i);
					}
				}
				uint32_t num_indices = 0;
				while(count > 2) {
					uint32_t best_convex = Maxu32, best_fallback = Maxu32;
					float32_t convex_angle = Maxf32, fallback_angle = -Maxf32;
					uint32_t i = start;
					for(uint32_t step = 0; step < count; step++, i = next[i]) {
						float32_t angle = angles[i];
						bool convex = (angle >= 0.0f && angle < convex_angle);
						bool fallback = (angle <= 0.0f && angle > fallback_angle);
						// The ear test walks the ring, so it runs only for a vertex that would
						// beat the best found so far.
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
					// With no ear left, the triangles found so far are returned, fewer than the
					// num_vertices - 2 of a full triangulation.
					if(clip == Maxu32) break;
					uint32_t p = prev[clip], q = next[clip];
					// Swapping the ends restores the winding of the input: clipping vertex 0 of
					// the clockwise square above writes 3, 0, 1.
					indices[num_indices++] = (reversed) ? q : p;
					indices[num_indices++] = clip;
					indices[num_indices++] = (reversed) ? p : q;
					unlink(clip);
					// Must follow unlink(), since the angles are taken from the new links.
					update_angle(p);
					update_angle(q);
					// The clipped vertex may have been the start, while p is still in the ring.
					start = p;
					count--;
				}
				return num_indices;
			}
		};

		// the vertex count a triangulation accepts
		template <uint32_t Capacity> bool check_vertices(uint32_t num_vertices) {
			PELK_ASSERT(num_vertices >= 3, "Polygon::triangulate(): invalid vertices");
			PELK_ASSERT(num_vertices < Capacity, "Polygon::triangulate(): too many vertices");
			return (num_vertices >= 3 && num_vertices < Capacity);
		}

	} // namespace

	// The output needs room for 3 * (num_vertices - 2) indices. A single triangle is passed
	// through unchanged, even with repeated corners.
	template <uint32_t Capacity> uint32_t Polygon<Capacity>::triangulate(const Vector2f *vertices, uint32_t num_vertices, Index *indices) {
		if(!check_vertices<Capacity>(num_vertices)) return 0;
		if(num_vertices == 3) {
			indices[0] = 0;
			indices[1] = 1;
			indices[2] = 2;
			return 3;
		}
		EarClipper<Capacity> clipper;
		return clipper.run(vertices, num_vertices, indices);
	}

	template <uint32_t Capacity> uint32_t Polygon<Capacity>::triangulate(const Vector3f *vertices, uint32_t num_vertices, const Vector3f &normal, Index *indices) {
		if(!check_vertices<Capacity>(num_vertices)) return 0;
		Vector3f tangent, binormal;
		Basis::ortho(normal, tangent, binormal);
		Vector2f points[Capacity];
		for(uint32_t i = 0; i < num_vertices; i++) {
			// Offsets from the first vertex keep precision for polygons far from the origin. The
			// projection may mirror the winding, which run() detects from the area, so either sign
			// of the normal works.
			Vector3f d = vertices[i] - vertices[0];
			points[i] = Vector2f(dot(tangent, d), dot(binormal, d));
		}
		return triangulate(points, num_vertices, indices);
	}

	template <uint32_t Capacity> uint32_t Polygon<Capacity>::triangulate(const Vector3f *vertices, uint32_t num_vertices, Index *indices) {
		if(!check_vertices<Capacity>(num_vertices)) return 0;
		return triangulate(vertices, num_vertices, normal(vertices, num_vertices), indices);
	}

	template <uint32_t Capacity> uint32_t Polygon<Capacity>::triangulate(const Vector3f *vertices, const Index *vertex_indices, uint32_t num_vertices, Index *indices) {
		PELK_ASSERT(num_vertices >= 3, "Polygon::triangulate(): invalid indices");
		PELK_ASSERT(num_vertices < Capacity, "Polygon::triangulate(): too many indices");
		if(num_vertices < 3 || num_vertices >= Capacity) return 0;
		Vector3f points[Capacity];
		for(uint32_t i = 0; i < num_vertices; i++) points[i] = vertices[vertex_indices[i]];
		uint32_t num_indices = triangulate(points, num_vertices, indices);
		// Maps local positions back to the caller's numbers: with vertex_indices 7, 4, 9 the
		// triangle 0, 1, 2 becomes 7, 4, 9. The output must not overlap vertex_indices, which is
		// still read here.
		for(uint32_t i = 0; i < num_indices; i++) indices[i] = vertex_indices[indices[i]];
		return num_indices;
	}

	// The member bodies live in this source file, so a further capacity needs its own
	// instantiation here.
	template struct Polygon<1024>;
	template struct Polygon<8192>;

} // namespace Pelk
