// Bounds built from points, and the sphere union.
#include "PelkBounds.h"

namespace Pelk {

	template <class T, class V3, class Ret> void BoundBox<T, V3, Ret>::set(const V3 *points, uint32_t num_points) {
		clear();
		for(uint32_t i = 0; i < num_points; i++) expand(points[i]);
	}

	// The 13 directions of the candidate spheres: the axes, then the face and
	// space diagonals, as signs of the coordinates in the projection.
	static constexpr int8_t sphere_directions[13][3] = {
		{ 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
		{ 1, 1, 0 }, { 1, -1, 0 }, { 1, 0, 1 }, { 1, 0, -1 }, { 0, 1, 1 }, { 0, 1, -1 },
		{ 1, 1, 1 }, { 1, 1, -1 }, { 1, -1, 1 }, { 1, -1, -1 },
	};

	template <class T, class V3, class Ret> void BoundSphere<T, V3, Ret>::set(const V3 *points, uint32_t num_points) {
		if(num_points == 0) {
			clear();
			return;
		}
		if(num_points == 1) {
			set(points[0], T(Minf32));
			return;
		}
		for(uint32_t i = 0; i < 13; i++) {
			V3 direction((T)sphere_directions[i][0], (T)sphere_directions[i][1], (T)sphere_directions[i][2]);
			uint32_t min_index = 0, max_index = 0;
			T min_value = dot(points[0], direction), max_value = min_value;
			for(uint32_t j = 1; j < num_points; j++) {
				T value = dot(points[j], direction);
				if(value < min_value) { min_value = value; min_index = j; }
				if(value > max_value) { max_value = value; max_index = j; }
			}
			V3 c = (points[min_index] + points[max_index]) * T(0.5);
			T r = T(0);
			for(uint32_t j = 0; j < num_points; j++) r = Pelk::max(r, length(points[j] - c));
			if(i == 0 || r < radius) set(c, r);
		}
		// coincident points keep a valid sphere, as a single point does
		radius = Pelk::max(radius, T(Minf32));
	}

	template <class T, class V3, class Ret> void BoundSphere<T, V3, Ret>::expand(const V3 &bs_center, T bs_radius) {
		if(!isValid()) {
			set(bs_center, bs_radius);
			return;
		}
		V3 d = bs_center - center;
		T g = length(d);
		if(g == T(0)) {
			radius = Pelk::max(radius, bs_radius);
		} else if(radius < bs_radius - g) {
			set(bs_center, bs_radius);
		} else if(radius < bs_radius + g) {
			T h = (bs_radius - radius) / g;
			center = (center + bs_center + d * h) * T(0.5);
			radius = (g + radius + bs_radius) * T(0.5);
		}
	}

	template struct BoundBox<float32_t>;
	template struct BoundBox<float64_t>;
	template struct BoundSphere<float32_t>;
	template struct BoundSphere<float64_t>;

} // namespace Pelk
