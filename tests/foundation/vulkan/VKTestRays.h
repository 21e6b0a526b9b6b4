// A double-precision ray/triangle test for checking what the GPU traced:
// the distance along the ray of the nearest crossing, and the nearest hit of
// a ray over a list of triangles.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace NorvaneTestRays {

	struct Vec3 {
		double x, y, z;
	};

	inline Vec3 sub(const Vec3 &a, const Vec3 &b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
	inline Vec3 cross(const Vec3 &a, const Vec3 &b) { return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
	inline double dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

	/// The distance of the crossing within (tmin, tmax), else a negative value.
	inline double intersect(const Vec3 &origin, const Vec3 &direction, const Vec3 &v0, const Vec3 &v1, const Vec3 &v2, double tmin, double tmax) {
		Vec3 e1 = sub(v1, v0), e2 = sub(v2, v0);
		Vec3 p = cross(direction, e2);
		double det = dot(e1, p);
		if(std::fabs(det) < 1e-300) return -1.0;
		double inv = 1.0 / det;
		Vec3 s = sub(origin, v0);
		double u = dot(s, p) * inv;
		if(u < 0.0 || u > 1.0) return -1.0;
		Vec3 q = cross(s, e1);
		double v = dot(direction, q) * inv;
		if(v < 0.0 || u + v > 1.0) return -1.0;
		double t = dot(e2, q) * inv;
		return (t > tmin && t < tmax) ? t : -1.0;
	}

	struct Triangle {
		Vec3 v[3];
		uint32_t instance;		// the custom index of its instance
		uint32_t primitive;		// its index in its geometry
	};

	struct Hit {
		double t = -1.0;
		uint32_t instance = 0;
		uint32_t primitive = 0;
	};

	/// The nearest crossing over the triangles; t stays negative for a miss.
	inline Hit trace(const Vec3 &origin, const Vec3 &direction, const std::vector<Triangle> &triangles, double tmin, double tmax) {
		Hit ret;
		for(const Triangle &triangle : triangles) {
			double t = intersect(origin, direction, triangle.v[0], triangle.v[1], triangle.v[2], tmin, tmax);
			if(t < 0.0 || (ret.t >= 0.0 && t >= ret.t)) continue;
			ret.t = t;
			ret.instance = triangle.instance;
			ret.primitive = triangle.primitive;
		}
		return ret;
	}

} // namespace NorvaneTestRays
