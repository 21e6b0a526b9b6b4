// Bounds built from points, and the sphere union.
#include <cmath>
#include <cstring>

#include <core/PelkArray.h>

#include "PelkBounds.h"

namespace Pelk {

	template <class T, class V3, class Ret> void BoundBox<T, V3, Ret>::set(const V3 *points, uint32_t num_points) {
		clear();
		// componentwise as expand, in scalars
		T x0 = min.x, y0 = min.y, z0 = min.z, x1 = max.x, y1 = max.y, z1 = max.z;
		for(uint32_t i = 0; i < num_points; i++) {
			const V3 &p = points[i];
			x0 = (x0 < p.x) ? x0 : p.x;
			y0 = (y0 < p.y) ? y0 : p.y;
			z0 = (z0 < p.z) ? z0 : p.z;
			x1 = (x1 > p.x) ? x1 : p.x;
			y1 = (y1 > p.y) ? y1 : p.y;
			z1 = (z1 > p.z) ? z1 : p.z;
		}
		min = V3(x0, y0, z0);
		max = V3(x1, y1, z1);
	}

	namespace {

		// The candidates' 16 lanes as vectors of Bytes bytes (GCC and Clang vector
		// types), kept in registers over the points: a loop over lanes in memory
		// waits on its own stores at every point. Every lane takes the operations of
		// the scalar form, so the results do not depend on the width.
		// (the vector attribute takes no dependent type)
		template <class T, uint32_t Bytes> struct LaneVector;
		template <> struct LaneVector<float32_t, 16> { using Type = float32_t __attribute__((vector_size(16))); };
		template <> struct LaneVector<float32_t, 32> { using Type = float32_t __attribute__((vector_size(32))); };
		template <> struct LaneVector<float64_t, 16> { using Type = float64_t __attribute__((vector_size(16))); };
		template <> struct LaneVector<float64_t, 32> { using Type = float64_t __attribute__((vector_size(32))); };

		template <class T, uint32_t Bytes> struct SphereLanes {
			using Group = typename LaneVector<T, Bytes>::Type;
			static constexpr uint32_t Width = Bytes / sizeof(T);
			static constexpr uint32_t Groups = 16 / Width;

			[[gnu::always_inline]] static inline void load(Group *groups, const T *values) {
				for(uint32_t g = 0; g < Groups; g++) memcpy(&groups[g], values + g * Width, sizeof(Group));
			}
			[[gnu::always_inline]] static inline void store(T *values, const Group *groups) {
				for(uint32_t g = 0; g < Groups; g++) memcpy(values + g * Width, &groups[g], sizeof(Group));
			}

			/// the running extremes of the projections onto (dx, dy, dz) over points [begin, end)
			template <class V3> [[gnu::always_inline]] static inline void project(const V3 *points, uint32_t begin, uint32_t end, const T *dx, const T *dy, const T *dz, T *min_values, T *max_values) {
				Group gx[Groups], gy[Groups], gz[Groups], group_min[Groups], group_max[Groups];
				load(gx, dx);
				load(gy, dy);
				load(gz, dz);
				load(group_min, min_values);
				load(group_max, max_values);
				for(uint32_t j = begin; j < end; j++) {
					const T x = points[j].x, y = points[j].y, z = points[j].z;
					#pragma GCC unroll 8
					for(uint32_t g = 0; g < Groups; g++) {
						Group value = x * gx[g];
						value += y * gy[g];
						value += z * gz[g];
						group_min[g] = (value < group_min[g]) ? value : group_min[g];
						group_max[g] = (value > group_max[g]) ? value : group_max[g];
					}
				}
				store(min_values, group_min);
				store(max_values, group_max);
			}

			/// the largest squared distance of the points to every centre (cx, cy, cz)
			template <class V3> [[gnu::always_inline]] static inline void square(const V3 *points, uint32_t num_points, const T *cx, const T *cy, const T *cz, T *squares) {
				Group gcx[Groups], gcy[Groups], gcz[Groups], group_squares[Groups];
				load(gcx, cx);
				load(gcy, cy);
				load(gcz, cz);
				load(group_squares, squares);
				for(uint32_t j = 0; j < num_points; j++) {
					const T x = points[j].x, y = points[j].y, z = points[j].z;
					#pragma GCC unroll 8
					for(uint32_t g = 0; g < Groups; g++) {
						Group ex = x - gcx[g], ey = y - gcy[g], ez = z - gcz[g];
						Group square = ex * ex;
						square += ey * ey;
						square += ez * ez;
						group_squares[g] = (group_squares[g] > square) ? group_squares[g] : square;
					}
				}
				store(squares, group_squares);
			}
		};

		// twice the lanes an instruction where the processor has them (no fused
		// operations: the same roundings)
		#if defined(__x86_64__) && defined(__GNUC__)
			#define PELK_BOUNDS_AVX 1
			template <class T, class V3> __attribute__((target("avx"))) void project_lanes_avx(const V3 *points, uint32_t begin, uint32_t end, const T *dx, const T *dy, const T *dz, T *min_values, T *max_values) {
				SphereLanes<T, 32>::project(points, begin, end, dx, dy, dz, min_values, max_values);
			}
			template <class T, class V3> __attribute__((target("avx"))) void square_lanes_avx(const V3 *points, uint32_t num_points, const T *cx, const T *cy, const T *cz, T *squares) {
				SphereLanes<T, 32>::square(points, num_points, cx, cy, cz, squares);
			}
			const bool sphere_lanes_avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
		#endif

		template <class T, class V3> void project_lanes(const V3 *points, uint32_t begin, uint32_t end, const T *dx, const T *dy, const T *dz, T *min_values, T *max_values) {
			#ifdef PELK_BOUNDS_AVX
				if(sphere_lanes_avx) return project_lanes_avx(points, begin, end, dx, dy, dz, min_values, max_values);
			#endif
			SphereLanes<T, 16>::project(points, begin, end, dx, dy, dz, min_values, max_values);
		}
		template <class T, class V3> void square_lanes(const V3 *points, uint32_t num_points, const T *cx, const T *cy, const T *cz, T *squares) {
			#ifdef PELK_BOUNDS_AVX
				if(sphere_lanes_avx) return square_lanes_avx(points, num_points, cx, cy, cz, squares);
			#endif
			SphereLanes<T, 16>::square(points, num_points, cx, cy, cz, squares);
		}

	} // namespace

	// The 13 directions of the candidate spheres: the axes, then the face and
	// space diagonals, as signs of the coordinates in the projection.
	static constexpr int8_t sphere_directions[13][3] = {
		{ 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 },
		{ 1, 1, 0 }, { 1, -1, 0 }, { 1, 0, 1 }, { 1, 0, -1 }, { 0, 1, 1 }, { 0, 1, -1 },
		{ 1, 1, 1 }, { 1, 1, -1 }, { 1, -1, 1 }, { 1, -1, -1 },
	};

	// All 13 candidates share two passes over the points: the extremes of every
	// projection, then the largest squared distance to every candidate centre.
	// The lanes are padded to 16 so that the passes run on whole vectors. The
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
		// the running extremes of every projection, kept after every block of
		// points; a lane keeps the first point of its extreme, as a pass that
		// replaces it only by a strictly lower or higher value would
		constexpr uint32_t Block = 1024;
		const uint32_t num_blocks = (num_points + Block - 1) / Block;
		Array<T> block_values((uint32_t)((size_t)num_blocks * Lanes * 2));
		T min_values[Lanes], max_values[Lanes];
		auto project = [&](uint32_t j, uint32_t i) -> T {
			T value = points[j].x * dx[i];
			value += points[j].y * dy[i];
			value += points[j].z * dz[i];
			return value;
		};
		for(uint32_t i = 0; i < Lanes; i++) {
			min_values[i] = project(0, i);
			max_values[i] = min_values[i];
		}
		for(uint32_t b = 0; b < num_blocks; b++) {
			uint32_t begin = b * Block, end = Pelk::min(num_points, (b + 1) * Block);
			project_lanes(points, begin, end, dx, dy, dz, min_values, max_values);
			T *dest = block_values.get() + (size_t)b * Lanes * 2;
			for(uint32_t i = 0; i < Lanes; i++) {
				dest[i] = min_values[i];
				dest[Lanes + i] = max_values[i];
			}
		}
		// the first point of the final value, in the first block that reached it;
		// a first point without a number stays the extreme
		auto find = [&](uint32_t i, uint32_t side) -> uint32_t {
			T target = (side) ? max_values[i] : min_values[i];
			if(target != target) return 0;
			uint32_t b = 0;
			while(block_values[(b * 2 + side) * Lanes + i] != target) b++;
			uint32_t end = Pelk::min(num_points, (b + 1) * Block);
			for(uint32_t j = b * Block; j < end; j++) {
				if(project(j, i) == target) return j;
			}
			return 0;
		};
		uint32_t min_indices[Lanes], max_indices[Lanes];
		for(uint32_t i = 0; i < Lanes; i++) {
			min_indices[i] = (i < 13) ? find(i, 0) : 0;
			max_indices[i] = (i < 13) ? find(i, 1) : 0;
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
		square_lanes(points, num_points, cx, cy, cz, squares);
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
