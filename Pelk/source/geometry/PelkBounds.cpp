// Bounds built from points, and the sphere union.
#include <cmath>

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

	// All 13 candidates share two passes over the points: the extremes of every
	// projection, then the largest squared distance to every candidate centre.
	// The lanes are padded to 16 so that the loops over them vectorise. The
	// largest square root is the square root of the largest square, so the
	// radii equal those of one distance pass per candidate.
	template <class T, class V3, class Ret> void BoundSphere<T, V3, Ret>::set(const V3 *points, uint32_t num_points) {
		if(num_points == 0) {
			clear();
			return;
		}
		if(num_points == 1) {
			set(points[0], T(Minf32));
			return;
		}
		constexpr uint32_t Lanes = 16;
		T dx[Lanes], dy[Lanes], dz[Lanes];
		for(uint32_t i = 0; i < Lanes; i++) {
			const int8_t *d = sphere_directions[(i < 13) ? i : 12];
			dx[i] = (T)d[0];
			dy[i] = (T)d[1];
			dz[i] = (T)d[2];
		}
		T min_values[Lanes], max_values[Lanes];
		uint32_t min_indices[Lanes], max_indices[Lanes];
		{
			const V3 &p = points[0];
			for(uint32_t i = 0; i < Lanes; i++) {
				T value = p.x * dx[i];
				value += p.y * dy[i];
				value += p.z * dz[i];
				min_values[i] = value;
				max_values[i] = value;
				min_indices[i] = 0;
				max_indices[i] = 0;
			}
		}
		for(uint32_t j = 1; j < num_points; j++) {
			const T x = points[j].x, y = points[j].y, z = points[j].z;
			for(uint32_t i = 0; i < Lanes; i++) {
				T value = x * dx[i];
				value += y * dy[i];
				value += z * dz[i];
				bool lower = (value < min_values[i]), higher = (value > max_values[i]);
				min_values[i] = (lower) ? value : min_values[i];
				min_indices[i] = (lower) ? j : min_indices[i];
				max_values[i] = (higher) ? value : max_values[i];
				max_indices[i] = (higher) ? j : max_indices[i];
			}
		}
		T cx[Lanes], cy[Lanes], cz[Lanes], squares[Lanes];
		V3 centers[13];
		for(uint32_t i = 0; i < Lanes; i++) {
			V3 c = (points[min_indices[i]] + points[max_indices[i]]) * T(0.5);
			if(i < 13) centers[i] = c;
			cx[i] = c.x;
			cy[i] = c.y;
			cz[i] = c.z;
			squares[i] = T(0);
		}
		for(uint32_t j = 0; j < num_points; j++) {
			const T x = points[j].x, y = points[j].y, z = points[j].z;
			for(uint32_t i = 0; i < Lanes; i++) {
				T ex = x - cx[i], ey = y - cy[i], ez = z - cz[i];
				T square = ex * ex;
				square += ey * ey;
				square += ez * ez;
				squares[i] = (squares[i] > square) ? squares[i] : square;
			}
		}
		for(uint32_t i = 0; i < 13; i++) {
			T r = (T)std::sqrt(squares[i]);
			if(i == 0 || r < radius) set(centers[i], r);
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
