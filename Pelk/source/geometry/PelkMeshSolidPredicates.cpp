// Exact predicates: a 64-bit float filter, then expansion arithmetic after
// Shewchuk, "Adaptive Precision Floating-Point Arithmetic and Fast Robust
// Geometric Predicates" (1997): two-sum, two-product and the growth of a
// non-overlapping expansion by one double.
#include <cmath>

#include <core/PelkArray.h>

#include "PelkMeshSolidPredicates.h"

namespace Pelk {

	namespace MeshSolidPredicates {

		namespace {

			// error bounds of the filters, relative to the sums of the magnitudes
			// of the determinants' terms: far above the few roundings they bound
			constexpr float64_t DeterminantError = 1e-14;
			constexpr float64_t InsphereError = 1e-12;

			inline void two_sum(float64_t a, float64_t b, float64_t &x, float64_t &y) {
				x = a + b;
				float64_t bv = x - a;
				float64_t av = x - bv;
				y = (a - av) + (b - bv);
			}

			/// A sum of non-overlapping doubles of increasing magnitude, zeros left out.
			class Expansion {

				public:

					Expansion() {}
					explicit Expansion(float64_t value) {
						if(value != 0.0) terms.append(value);
					}

					/// a - b without rounding
					static Expansion difference(float64_t a, float64_t b) {
						float64_t x = a - b;
						float64_t bv = a - x;
						float64_t av = x + bv;
						float64_t y = (a - av) + (bv - b);
						Expansion ret;
						if(y != 0.0) ret.terms.append(y);
						if(x != 0.0) ret.terms.append(x);
						return ret;
					}

					void add(float64_t b) {
						ArrayStack<float64_t, 32> sum;
						float64_t q = b;
						for(float64_t e : terms) {
							float64_t x, y;
							two_sum(q, e, x, y);
							if(y != 0.0) sum.append(y);
							q = x;
						}
						if(q != 0.0) sum.append(q);
						terms.clear();
						terms.append(sum.get(), sum.size());
					}

					Expansion operator+(const Expansion &e) const {
						Expansion ret = *this;
						for(float64_t t : e.terms) ret.add(t);
						return ret;
					}
					Expansion operator-(const Expansion &e) const {
						Expansion ret = *this;
						for(float64_t t : e.terms) ret.add(-t);
						return ret;
					}
					Expansion operator*(const Expansion &e) const {
						Expansion ret;
						for(float64_t b : e.terms) {
							for(float64_t a : terms) {
								float64_t x = a * b;
								ret.add(std::fma(a, b, -x));
								ret.add(x);
							}
						}
						return ret;
					}

					/// the sign of the largest term is the sign of the sum
					int32_t sign() const {
						if(terms.size() == 0) return 0;
						return (terms.back() > 0.0) ? 1 : -1;
					}

				private:

					ArrayStack<float64_t, 16> terms;
			};

			/*
			 * flat expansions for the orientation: the same arithmetic on fixed
			 * arrays, each operation linear in its terms
			 */

			/// e + b in place, e with room for one more term; returns the count
			inline uint32_t grow_terms(float64_t *e, uint32_t n, float64_t b) {
				float64_t q = b;
				uint32_t count = 0;
				for(uint32_t i = 0; i < n; i++) {
					float64_t x, y;
					two_sum(q, e[i], x, y);
					if(y != 0.0) e[count++] = y;
					q = x;
				}
				if(q != 0.0) e[count++] = q;
				return count;
			}

			/// e * b into h, which holds 2 n terms
			inline uint32_t scale_terms(const float64_t *e, uint32_t n, float64_t b, float64_t *h) {
				if(n == 0) return 0;
				uint32_t count = 0;
				float64_t q = e[0] * b;
				float64_t low = std::fma(e[0], b, -q);
				if(low != 0.0) h[count++] = low;
				for(uint32_t i = 1; i < n; i++) {
					float64_t high = e[i] * b;
					float64_t product = std::fma(e[i], b, -high);
					float64_t sum, error;
					two_sum(q, product, sum, error);
					if(error != 0.0) h[count++] = error;
					two_sum(high, sum, q, error);
					if(error != 0.0) h[count++] = error;
				}
				if(q != 0.0) h[count++] = q;
				return count;
			}

			/// a * b into out, which holds 2 na nb terms; na is at most 16
			inline uint32_t multiply_terms(const float64_t *a, uint32_t na, const float64_t *b, uint32_t nb, float64_t *out) {
				float64_t scaled[32];
				uint32_t count = 0;
				for(uint32_t j = 0; j < nb; j++) {
					uint32_t num = scale_terms(a, na, b[j], scaled);
					for(uint32_t k = 0; k < num; k++) count = grow_terms(out, count, scaled[k]);
				}
				return count;
			}

			/// b - a in at most two terms
			inline uint32_t difference_terms(float64_t b, float64_t a, float64_t *out) {
				float64_t x = b - a;
				float64_t bv = b - x;
				float64_t av = x + bv;
				float64_t y = (b - av) + (bv - a);
				uint32_t count = 0;
				if(y != 0.0) out[count++] = y;
				if(x != 0.0) out[count++] = x;
				return count;
			}

			/// the exact sign of det(b - a, d - c, f - e)
			int32_t exact_determinant_sign(const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d, const Vector3f &e, const Vector3f &f) {
				float64_t u[3][2], v[3][2], w[3][2];
				uint32_t nu[3], nv[3], nw[3];
				for(uint32_t j = 0; j < 3; j++) {
					nu[j] = difference_terms(b.v[j], a.v[j], u[j]);
					nv[j] = difference_terms(d.v[j], c.v[j], v[j]);
					nw[j] = difference_terms(f.v[j], e.v[j], w[j]);
				}
				float64_t total[192];
				uint32_t num_total = 0;
				for(uint32_t i = 0; i < 3; i++) {
					uint32_t j = (i + 1) % 3, k = (i + 2) % 3;
					// the minor v_j w_k - v_k w_j, then its product with u_i
					float64_t minor[16], product[8], term[64];
					uint32_t num_minor = multiply_terms(v[j], nv[j], w[k], nw[k], minor);
					uint32_t num_product = multiply_terms(v[k], nv[k], w[j], nw[j], product);
					for(uint32_t t = 0; t < num_product; t++) num_minor = grow_terms(minor, num_minor, -product[t]);
					uint32_t num_term = multiply_terms(minor, num_minor, u[i], nu[i], term);
					for(uint32_t t = 0; t < num_term; t++) num_total = grow_terms(total, num_total, term[t]);
				}
				if(num_total == 0) return 0;
				return (total[num_total - 1] > 0.0) ? 1 : -1;
			}

			struct ExactVector {
				Expansion x, y, z;
			};

			inline ExactVector exact_difference(const Vector3f &b, const Vector3f &a) {
				return { Expansion::difference(b.x, a.x), Expansion::difference(b.y, a.y), Expansion::difference(b.z, a.z) };
			}

			inline Expansion exact_determinant(const ExactVector &u, const ExactVector &v, const ExactVector &w) {
				return u.x * (v.y * w.z - v.z * w.y) + u.y * (v.z * w.x - v.x * w.z) + u.z * (v.x * w.y - v.y * w.x);
			}

			inline Vector3d to_double(const Vector3f &v) {
				return Vector3d((float64_t)v.x, (float64_t)v.y, (float64_t)v.z);
			}

			inline Vector3d abs_vector(const Vector3d &v) {
				return Vector3d(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
			}

			/// u x v and the sums of the magnitudes of its terms
			inline void approximate_cross(const Vector3d &u, const Vector3d &v, Vector3d &cross_value, Vector3d &magnitude) {
				cross_value = Vector3d(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
				magnitude = Vector3d(std::fabs(u.y * v.z) + std::fabs(u.z * v.y), std::fabs(u.z * v.x) + std::fabs(u.x * v.z), std::fabs(u.x * v.y) + std::fabs(u.y * v.x));
			}

			/// The separating axis (a1 - a0) x (b1 - b0) of a tetrahedron and a triangle.
			struct Axis {
				Vector3d normal;
				Vector3d magnitude;
				const Vector3f *a0, *a1, *b0, *b1;

				Axis(const Vector3f &a0, const Vector3f &a1, const Vector3f &b0, const Vector3f &b1) : a0(&a0), a1(&a1), b0(&b0), b1(&b1) {
					approximate_cross(to_double(a1) - to_double(a0), to_double(b1) - to_double(b0), normal, magnitude);
				}

				/// the sign of normal . (q - p)
				int32_t side(const Vector3f &p, const Vector3f &q) const {
					if(p == q) return 0;
					Vector3d d = to_double(q) - to_double(p);
					float64_t value = dot(normal, d);
					float64_t error = DeterminantError * dot(magnitude, abs_vector(d));
					if(value > error) return 1;
					if(value < -error) return -1;
					return determinant(*a0, *a1, *b0, *b1, p, q);
				}

				/// Whether every triangle point lies on one side (or on the plane)
				/// of every tetrahedron point along the axis.
				bool separates(const Vector3f tetrahedron[4], const Vector3f triangle[3]) const {
					// projections from the first corner with their error bounds
					const Vector3d origin = to_double(tetrahedron[0]);
					float64_t low[7], high[7];
					for(uint32_t i = 0; i < 7; i++) {
						Vector3d d = to_double((i < 4) ? tetrahedron[i] : triangle[i - 4]) - origin;
						float64_t value = dot(normal, d);
						float64_t error = DeterminantError * dot(magnitude, abs_vector(d));
						low[i] = value - error;
						high[i] = value + error;
					}
					// the bounds of the lowest and highest projection of points first to last
					struct Range {
						float64_t low, high, min, max;
					};
					auto get_range = [&](uint32_t first, uint32_t last) {
						Range ret = { low[first], high[first], high[first], low[first] };
						for(uint32_t i = first + 1; i <= last; i++) {
							ret.low = Pelk::min(ret.low, low[i]);
							ret.high = Pelk::max(ret.high, high[i]);
							ret.min = Pelk::min(ret.min, high[i]);
							ret.max = Pelk::max(ret.max, low[i]);
						}
						return ret;
					};
					const Range t = get_range(0, 3), p = get_range(4, 6);
					const float64_t tetrahedron_low = t.low, tetrahedron_high = t.high, tetrahedron_min = t.min, tetrahedron_max = t.max;
					const float64_t triangle_low = p.low, triangle_high = p.high, triangle_min = p.min, triangle_max = p.max;
					if(triangle_high < tetrahedron_low || tetrahedron_high < triangle_low) return true;
					// a point surely beyond the other side rules a direction out
					bool below = !(triangle_max > tetrahedron_min);
					bool above = !(tetrahedron_max > triangle_min);
					if(!below && !above) return false;

					// exactly; an axis along which the tetrahedron is flat is no axis
					if(side(tetrahedron[0], tetrahedron[1]) == 0 && side(tetrahedron[0], tetrahedron[2]) == 0 && side(tetrahedron[0], tetrahedron[3]) == 0) return false;
					auto ordered = [&](int32_t direction) {
						for(uint32_t k = 0; k < 4; k++) {
							for(uint32_t p = 0; p < 3; p++) {
								if(side(triangle[p], tetrahedron[k]) * direction < 0) return false;
							}
						}
						return true;
					};
					return ((below && ordered(1)) || (above && ordered(-1)));
				}
			};

			// whether the boxes are apart along an axis, or only touch there when touching counts
			bool boxes_apart(const Vector3f tetrahedron[4], const Vector3f triangle[3], bool touching) {
				for(uint32_t j = 0; j < 3; j++) {
					float32_t tetrahedron_min = tetrahedron[0].v[j], tetrahedron_max = tetrahedron[0].v[j];
					for(uint32_t i = 1; i < 4; i++) {
						tetrahedron_min = Pelk::min(tetrahedron_min, tetrahedron[i].v[j]);
						tetrahedron_max = Pelk::max(tetrahedron_max, tetrahedron[i].v[j]);
					}
					float32_t triangle_min = Pelk::min(triangle[0].v[j], Pelk::min(triangle[1].v[j], triangle[2].v[j]));
					float32_t triangle_max = Pelk::max(triangle[0].v[j], Pelk::max(triangle[1].v[j], triangle[2].v[j]));
					if(triangle_max < tetrahedron_min || tetrahedron_max < triangle_min) return true;
					if(touching && (triangle_max == tetrahedron_min || tetrahedron_max == triangle_min)) return true;
				}
				return false;
			}

			// the sign of the orientation of a, b, c seen along the axis
			inline int32_t orientation_along(uint32_t axis, const Vector3f &a, const Vector3f &b, const Vector3f &c) {
				Vector3f origin(0.0f), direction(0.0f);
				direction.v[axis] = 1.0f;
				return determinant(a, b, a, c, origin, direction);
			}

			// an axis along which the three points do not project onto a line, 3 when they are on one
			inline uint32_t get_plane_axis(const Vector3f &a, const Vector3f &b, const Vector3f &c) {
				// the axes by the approximate normal's components, largest first:
				// points in an axis plane project onto lines along the others
				Vector3d normal = abs_vector(cross(to_double(b) - to_double(a), to_double(c) - to_double(a)));
				uint32_t order[3] = { 0, 1, 2 };
				if(normal.v[order[1]] > normal.v[order[0]]) swap(order[0], order[1]);
				if(normal.v[order[2]] > normal.v[order[1]]) swap(order[1], order[2]);
				if(normal.v[order[1]] > normal.v[order[0]]) swap(order[0], order[1]);
				for(uint32_t axis : order) {
					if(orientation_along(axis, a, b, c) != 0) return axis;
				}
				return 3;
			}

			// whether p lies on the closed segment a b, the three points on one line
			inline bool on_collinear_segment(const Vector3f &a, const Vector3f &b, const Vector3f &p) {
				for(uint32_t j = 0; j < 3; j++) {
					if(p.v[j] < Pelk::min(a.v[j], b.v[j]) || p.v[j] > Pelk::max(a.v[j], b.v[j])) return false;
				}
				return true;
			}

			inline bool is_collinear(const Vector3f &a, const Vector3f &b, const Vector3f &c) {
				return (get_plane_axis(a, b, c) == 3);
			}

			// whether the closed boxes of the points meet
			inline bool boxes_meet(const Vector3f *a, uint32_t num_a, const Vector3f *b, uint32_t num_b) {
				for(uint32_t j = 0; j < 3; j++) {
					float32_t a_min = a[0].v[j], a_max = a[0].v[j], b_min = b[0].v[j], b_max = b[0].v[j];
					for(uint32_t i = 1; i < num_a; i++) {
						a_min = Pelk::min(a_min, a[i].v[j]);
						a_max = Pelk::max(a_max, a[i].v[j]);
					}
					for(uint32_t i = 1; i < num_b; i++) {
						b_min = Pelk::min(b_min, b[i].v[j]);
						b_max = Pelk::max(b_max, b[i].v[j]);
					}
					if(a_max < b_min || b_max < a_min) return false;
				}
				return true;
			}

			// whether the closed segments a b and c d meet, none of their ends shared
			bool segments_meet(const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d) {
				const Vector3f ab[2] = { a, b }, cd[2] = { c, d };
				if(!boxes_meet(ab, 2, cd, 2)) return false;
				if(orientation(a, b, c, d) != 0) return false;
				uint32_t axis = get_plane_axis(a, b, c);
				if(axis == 3) axis = get_plane_axis(a, b, d);
				if(axis == 3) axis = get_plane_axis(c, d, a);
				if(axis == 3) {
					// on one line
					return (on_collinear_segment(a, b, c) || on_collinear_segment(a, b, d) || on_collinear_segment(c, d, a) || on_collinear_segment(c, d, b));
				}
				int32_t o1 = orientation_along(axis, a, b, c), o2 = orientation_along(axis, a, b, d);
				int32_t o3 = orientation_along(axis, c, d, a), o4 = orientation_along(axis, c, d, b);
				if(o1 * o2 < 0 && o3 * o4 < 0) return true;
				return ((o1 == 0 && on_collinear_segment(a, b, c)) || (o2 == 0 && on_collinear_segment(a, b, d)) || (o3 == 0 && on_collinear_segment(c, d, a)) || (o4 == 0 && on_collinear_segment(c, d, b)));
			}

			// whether the segments a b and a c from a shared end overlap beyond it
			bool segments_overlap(const Vector3f &a, const Vector3f &b, const Vector3f &c) {
				// segments on one line from a, one way, make no angle: those
				// apart by far more than the rounding are not tested exactly
				Vector3d u = to_double(b) - to_double(a), v = to_double(c) - to_double(a);
				float64_t uv = dot(u, v), uu = dot(u, u), vv = dot(v, v);
				if(uv <= 0.0 || uv * uv <= 0.25 * uu * vv) return false;
				if(length2(cross(u, v)) > 1e-12 * uu * vv) return false;
				if(!is_collinear(a, b, c)) return false;
				for(uint32_t j = 0; j < 3; j++) {
					if(b.v[j] != a.v[j]) return ((b.v[j] > a.v[j]) == (c.v[j] > a.v[j]) && c.v[j] != a.v[j]);
				}
				return false;
			}

			// whether p lies in the closed triangle
			bool in_triangle(const Vector3f triangle[3], const Vector3f &p) {
				if(!boxes_meet(triangle, 3, &p, 1)) return false;
				if(orientation(triangle[0], triangle[1], triangle[2], p) != 0) return false;
				uint32_t axis = get_plane_axis(triangle[0], triangle[1], triangle[2]);
				if(axis == 3) return false;
				int32_t s0 = orientation_along(axis, triangle[0], triangle[1], p);
				int32_t s1 = orientation_along(axis, triangle[1], triangle[2], p);
				int32_t s2 = orientation_along(axis, triangle[2], triangle[0], p);
				return ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0));
			}

			// whether the segment crosses the closed triangle from one side of its plane to the other
			bool segment_crosses(const Vector3f triangle[3], const Vector3f &a, const Vector3f &b) {
				const Vector3f ab[2] = { a, b };
				if(!boxes_meet(triangle, 3, ab, 2)) return false;
				if(orientation(triangle[0], triangle[1], triangle[2], a) * orientation(triangle[0], triangle[1], triangle[2], b) >= 0) return false;
				int32_t s0 = orientation(a, b, triangle[0], triangle[1]);
				int32_t s1 = orientation(a, b, triangle[1], triangle[2]);
				int32_t s2 = orientation(a, b, triangle[2], triangle[0]);
				return ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0));
			}

			// whether the point lies in the closed tetrahedron of positive volume
			bool in_tetrahedron(const Vector3f tetrahedron[4], const Vector3f &p) {
				if(!boxes_meet(tetrahedron, 4, &p, 1)) return false;
				static const uint32_t faces[4][3] = { { 0, 1, 2 }, { 0, 3, 1 }, { 1, 3, 2 }, { 2, 3, 0 } };
				for(const auto &f : faces) {
					if(orientation(tetrahedron[f[0]], tetrahedron[f[1]], tetrahedron[f[2]], p) < 0) return false;
				}
				return true;
			}

			// whether det(b - a, d - c, f - e) vanishes for the points alone: two
			// rows on the same two points, or segments a b and c d from a shared
			// end and e, f among their points (then f - e lies in their plane)
			inline bool is_zero_by_points(const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d, const Vector3f &e, const Vector3f &f) {
				if((a == c && b == d) || (a == d && b == c)) return true;
				if(!(a == c || a == d || b == c || b == d)) return false;
				auto spanned = [&](const Vector3f &p) { return (p == a || p == b || p == c || p == d); };
				return (spanned(e) && spanned(f));
			}

		} // namespace

		/*
		 */
		int32_t determinant(const Vector3f &a, const Vector3f &b, const Vector3f &c, const Vector3f &d, const Vector3f &e, const Vector3f &f) {
			Vector3d u = to_double(b) - to_double(a), v = to_double(d) - to_double(c), w = to_double(f) - to_double(e);
			Vector3d vw, magnitude;
			approximate_cross(v, w, vw, magnitude);
			float64_t value = dot(u, vw);
			float64_t error = DeterminantError * dot(abs_vector(u), magnitude);
			if(value > error) return 1;
			if(value < -error) return -1;
			if(error == 0.0) return 0;
			// rows that share points, as faces and edges that meet give them,
			// are exactly dependent: no expansion needed
			if(is_zero_by_points(a, b, c, d, e, f) || is_zero_by_points(a, b, e, f, c, d) || is_zero_by_points(c, d, e, f, a, b)) return 0;
			return exact_determinant_sign(a, b, c, d, e, f);
		}

		int32_t insphere(const Vector3f &v0, const Vector3f &v1, const Vector3f &v2, const Vector3f &v3, const Vector3f &p) {
			// far points make the lifted determinant take the sign of the
			// orientation det(v1 - v0, v2 - v0, v3 - v0)
			int32_t orientation = determinant(v0, v1, v0, v2, v0, v3);
			if(orientation == 0) return 0;
			const Vector3f *corners[4] = { &v0, &v1, &v2, &v3 };

			// rows v - p lifted by their squared lengths, expanded along the lifted column
			Vector3d rows[4];
			float64_t lifted[4], lifted_magnitude[4];
			for(uint32_t i = 0; i < 4; i++) {
				rows[i] = to_double(*corners[i]) - to_double(p);
				lifted[i] = dot(rows[i], rows[i]);
				lifted_magnitude[i] = lifted[i];
			}
			float64_t value = 0.0, magnitude = 0.0;
			for(uint32_t i = 0; i < 4; i++) {
				const Vector3d &u = rows[(i == 0) ? 1 : 0], &v = rows[(i <= 1) ? 2 : 1], &w = rows[(i <= 2) ? 3 : 2];
				Vector3d vw, vw_magnitude;
				approximate_cross(v, w, vw, vw_magnitude);
				float64_t minor = dot(u, vw);
				float64_t sign = (i & 1) ? 1.0 : -1.0;
				value += sign * lifted[i] * minor;
				magnitude += lifted_magnitude[i] * dot(abs_vector(u), vw_magnitude);
			}
			float64_t error = InsphereError * magnitude;
			int32_t ret = 0;
			if(value > error) ret = 1;
			else if(value < -error) ret = -1;
			else if(error != 0.0) {
				ExactVector exact_rows[4];
				Expansion exact_lifted[4];
				for(uint32_t i = 0; i < 4; i++) {
					exact_rows[i] = exact_difference(*corners[i], p);
					const ExactVector &r = exact_rows[i];
					exact_lifted[i] = r.x * r.x + r.y * r.y + r.z * r.z;
				}
				Expansion sum;
				for(uint32_t i = 0; i < 4; i++) {
					const ExactVector &u = exact_rows[(i == 0) ? 1 : 0], &v = exact_rows[(i <= 1) ? 2 : 1], &w = exact_rows[(i <= 2) ? 3 : 2];
					Expansion term = exact_lifted[i] * exact_determinant(u, v, w);
					sum = (i & 1) ? sum + term : sum - term;
				}
				ret = sum.sign();
			}
			return -ret * orientation;
		}

		bool intersection(const Vector3f tetrahedron[4], const Vector3f triangle[3]) {
			if(boxes_apart(tetrahedron, triangle, true)) return false;
			// two convex bodies whose insides do not meet are separated along a
			// face normal of one of them or a cross product of two of their edges
			static const uint32_t faces[4][3] = { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } };
			for(const auto &f : faces) {
				if(Axis(tetrahedron[f[0]], tetrahedron[f[1]], tetrahedron[f[0]], tetrahedron[f[2]]).separates(tetrahedron, triangle)) return false;
			}
			if(Axis(triangle[0], triangle[1], triangle[0], triangle[2]).separates(tetrahedron, triangle)) return false;
			static const uint32_t edges[6][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
			for(const auto &e : edges) {
				for(uint32_t k = 0; k < 3; k++) {
					if(Axis(tetrahedron[e[0]], tetrahedron[e[1]], triangle[k], triangle[(k + 1) % 3]).separates(tetrahedron, triangle)) return false;
				}
			}
			return true;
		}

		bool contact(const Vector3f tetrahedron[4], const uint32_t tetrahedron_corners[4], const Vector3f triangle[3], const uint32_t triangle_corners[3]) {
			if(boxes_apart(tetrahedron, triangle, false)) return false;
			auto shared_tetrahedron = [&](uint32_t i) {
				uint32_t c = tetrahedron_corners[i];
				return (c != 0xffffffffu && (c == triangle_corners[0] || c == triangle_corners[1] || c == triangle_corners[2]));
			};
			auto shared_triangle = [&](uint32_t i) {
				uint32_t c = triangle_corners[i];
				for(uint32_t k = 0; k < 4; k++) {
					if(tetrahedron_corners[k] == c) return true;
				}
				return false;
			};
			// a corner of one on the other
			for(uint32_t i = 0; i < 3; i++) {
				if(!shared_triangle(i) && in_tetrahedron(tetrahedron, triangle[i])) return true;
			}
			for(uint32_t i = 0; i < 4; i++) {
				if(!shared_tetrahedron(i) && in_triangle(triangle, tetrahedron[i])) return true;
			}
			// edges that meet off their shared ends, and edges through the triangle
			static const uint32_t edges[6][2] = { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1, 2 }, { 1, 3 }, { 2, 3 } };
			for(const auto &e : edges) {
				const Vector3f &c = tetrahedron[e[0]], &d = tetrahedron[e[1]];
				bool shared_c = shared_tetrahedron(e[0]), shared_d = shared_tetrahedron(e[1]);
				if(!shared_c && !shared_d && segment_crosses(triangle, c, d)) return true;
				for(uint32_t k = 0; k < 3; k++) {
					uint32_t k1 = (k + 1) % 3;
					const Vector3f &a = triangle[k], &b = triangle[k1];
					uint32_t ia = triangle_corners[k], ib = triangle_corners[k1];
					uint32_t ic = tetrahedron_corners[e[0]], id = tetrahedron_corners[e[1]];
					bool a_c = (ia == ic), a_d = (ia == id), b_c = (ib == ic), b_d = (ib == id);
					uint32_t num_shared = (uint32_t)a_c + (uint32_t)a_d + (uint32_t)b_c + (uint32_t)b_d;
					if(num_shared >= 2) continue;
					if(num_shared == 0) {
						if(segments_meet(a, b, c, d)) return true;
						continue;
					}
					if(a_c && segments_overlap(a, b, d)) return true;
					if(a_d && segments_overlap(a, b, c)) return true;
					if(b_c && segments_overlap(b, a, d)) return true;
					if(b_d && segments_overlap(b, a, c)) return true;
				}
			}
			return false;
		}

	} // namespace MeshSolidPredicates

} // namespace Pelk
