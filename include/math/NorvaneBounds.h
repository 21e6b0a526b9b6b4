// Axis-aligned bounding boxes and bounding spheres of the public layer, with
// the layout of the implementation bounds. A box is empty when its minimum
// exceeds its maximum on an axis (the default box runs from +max to -max);
// a sphere is empty when its radius is not greater than 0.
#pragma once

#include <math/NorvaneVector.h>

namespace Norvane {

	template <class T> struct BoundBox {
		using Type = T;

		BoundBox() : min(T(3.402823466e+38f)), max(T(-3.402823466e+38f)) {}
		BoundBox(const Vector3<T> &min, const Vector3<T> &max) : min(min), max(max) {}

		bool isValid() const { return (min.x <= max.x && min.y <= max.y && min.z <= max.z); }
		explicit operator bool() const { return isValid(); }

		Vector3<T> min;
		Vector3<T> max;
	};

	template <class T> struct BoundSphere {
		using Type = T;

		BoundSphere() : center(T(0)), radius(T(-3.402823466e+38f)) {}
		BoundSphere(const Vector3<T> &center, T radius) : center(center), radius(radius) {}

		bool isValid() const { return (radius > T(0)); }
		explicit operator bool() const { return isValid(); }

		Vector3<T> center;
		T radius;
	};

	using BoundBoxf = BoundBox<float32_t>;
	using BoundBoxd = BoundBox<float64_t>;
	using BoundSpheref = BoundSphere<float32_t>;
	using BoundSphered = BoundSphere<float64_t>;

} // namespace Norvane
