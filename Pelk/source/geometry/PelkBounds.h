// Axis-aligned bounding boxes and bounding spheres. A box is empty when its
// minimum exceeds its maximum on an axis (the box of no points runs from
// +max to -max); a sphere is empty when its radius is not greater than 0.
#pragma once

#include <math/PelkVector.h>

namespace Pelk {

	template <class T, class V3 = Vector3<T>, class Ret = bool> struct BoundBox;
	template <class T, class V3 = Vector3<T>, class Ret = bool> struct BoundSphere;

	/*****************************************************************************\
	 *
	 * BoundBox
	 *
	\*****************************************************************************/

	template <class T, class V3, class Ret> struct BoundBox {
		using Type = T;
		using BoundSphere = Pelk::BoundSphere<T, V3, Ret>;

		BoundBox() { clear(); }
		BoundBox(const V3 &min, const V3 &max) : min(min), max(max) {}
		explicit BoundBox(const BoundSphere &bs) { set(bs); }
		BoundBox(const V3 *points, uint32_t num_points) { set(points, num_points); }

		void clear() {
			min = V3(T(Maxf32));
			max = V3(T(-Maxf32));
		}
		Ret isValid() const { return (min.x <= max.x && min.y <= max.y && min.z <= max.z); }
		explicit operator bool() const { return isValid(); }

		void set(const V3 &Min, const V3 &Max) { min = Min; max = Max; }
		void set(const BoundSphere &bs) {
			if(bs.isValid()) set(bs.center - V3(bs.radius), bs.center + V3(bs.radius));
			else clear();
		}
		/// componentwise minimum and maximum; no points give the empty box
		void set(const V3 *points, uint32_t num_points);

		void expand(const V3 &point) {
			min = Pelk::min(min, point);
			max = Pelk::max(max, point);
		}
		void expand(const V3 &Min, const V3 &Max) {
			min = Pelk::min(min, Min);
			max = Pelk::max(max, Max);
		}
		void expand(const BoundBox &bb) { if(bb.isValid()) expand(bb.min, bb.max); }
		void expand(const V3 &bs_center, T bs_radius) { if(bs_radius > T(0)) expand(bs_center - V3(bs_radius), bs_center + V3(bs_radius)); }
		void expand(const BoundSphere &bs) { expand(bs.center, bs.radius); }

		/// touching counts as inside
		Ret inside(const V3 &point) const {
			return (point.x >= min.x && point.y >= min.y && point.z >= min.z && point.x <= max.x && point.y <= max.y && point.z <= max.z);
		}
		Ret inside(const BoundBox &bb) const { return (bb.isValid() && inside(bb.min) && inside(bb.max)); }
		Ret inside(const BoundSphere &bs) const {
			if(!bs.isValid()) return false;
			V3 r(bs.radius);
			return (inside(bs.center - r) && inside(bs.center + r));
		}

		/// distance from the point to the box, 0 inside
		T distance(const V3 &point) const {
			V3 d = Pelk::max(Pelk::max(min - point, point - max), V3(T(0)));
			return length(d);
		}

		const V3 &getMin() const { return min; }
		const V3 &getMax() const { return max; }
		V3 getCenter() const { return (min + max) * T(0.5); }
		T getRadius() const { return length(max - min) * T(0.5); }
		T getVolume() const {
			V3 size = max - min;
			return size.x * size.y * size.z;
		}

		union {
			struct {
				V3 min;
				V3 max;
			};
			V3 points[2];
		};
	};

	/*****************************************************************************\
	 *
	 * BoundSphere
	 *
	\*****************************************************************************/

	template <class T, class V3, class Ret> struct BoundSphere {
		using Type = T;
		using BoundBox = Pelk::BoundBox<T, V3, Ret>;

		BoundSphere() { clear(); }
		BoundSphere(const V3 &center, T radius) : center(center), radius(radius) {}
		explicit BoundSphere(const BoundBox &bb) { set(bb); }
		BoundSphere(const V3 *points, uint32_t num_points) { set(points, num_points); }

		void clear() {
			center = V3(T(0));
			radius = T(-Maxf32);
		}
		Ret isValid() const { return (radius > T(0)); }
		explicit operator bool() const { return isValid(); }

		void set(const V3 &c, T r) { center = c; radius = r; }
		/// the sphere through the corners of the box
		void set(const BoundBox &bb) {
			if(bb.isValid()) set(bb.getCenter(), bb.getRadius());
			else clear();
		}
		/// the smallest of the 13 candidate spheres over the extreme points of
		/// the axes and diagonals; one point gives the smallest positive radius
		void set(const V3 *points, uint32_t num_points);

		void expand(const V3 &point) {
			if(isValid()) expand(point, T(0));
			else set(point, T(Minf32));
		}
		void expand(const V3 &min, const V3 &max) { expand(BoundBox(min, max)); }
		void expand(const BoundBox &bb) { if(bb.isValid()) expand(bb.getCenter(), bb.getRadius()); }
		/// the smallest sphere holding both
		void expand(const V3 &bs_center, T bs_radius);
		void expand(const BoundSphere &bs) { if(bs.isValid()) expand(bs.center, bs.radius); }

		/// grows the radius alone to hold the point, the box or the sphere
		void expandRadius(const V3 &point) {
			if(isValid()) radius = Pelk::max(radius, length(point - center));
			else set(point, T(Minf32));
		}
		void expandRadius(const BoundBox &bb) {
			if(!bb.isValid()) return;
			if(!isValid()) { set(bb); return; }
			V3 d = Pelk::max(abs(bb.min - center), abs(bb.max - center));
			radius = Pelk::max(radius, length(d));
		}
		void expandRadius(const BoundSphere &bs) {
			if(!bs.isValid()) return;
			if(!isValid()) { *this = bs; return; }
			radius = Pelk::max(radius, length(bs.center - center) + bs.radius);
		}

		/// touching counts as inside
		Ret inside(const V3 &point) const { return (isValid() && length(point - center) <= radius); }
		Ret inside(const BoundBox &bb) const {
			if(!isValid() || !bb.isValid()) return false;
			V3 d = Pelk::max(abs(bb.min - center), abs(bb.max - center));
			return (length(d) <= radius);
		}
		Ret inside(const BoundSphere &bs) const { return (isValid() && bs.isValid() && length(bs.center - center) + bs.radius <= radius); }

		/// distance from the point to the ball, 0 inside
		T distance(const V3 &point) const { return Pelk::max(length(point - center) - radius, T(0)); }

		V3 getMin() const { return center - V3(radius); }
		V3 getMax() const { return center + V3(radius); }
		const V3 &getCenter() const { return center; }
		T getRadius() const { return radius; }
		T getVolume() const { return (isValid()) ? T(4.1887902) * radius * radius * radius : T(0); }

		V3 center;
		T radius;
	};

	using BoundBoxf = BoundBox<float32_t>;
	using BoundBoxd = BoundBox<float64_t>;
	using BoundSpheref = BoundSphere<float32_t>;
	using BoundSphered = BoundSphere<float64_t>;

} // namespace Pelk
