// Out-of-line quaternion operations: rotation rows, Euler angles, axis and
// angle, and the interpolations, instantiated for float and double.
#include "PelkQuaternion.h"

namespace Pelk {

	// Each branch takes the root for one component and divides the others by it. The trace or the
	// largest diagonal element picks a component whose s is at least 1 for a pure rotation, which
	// keeps the division well conditioned. A half turn about X has the diagonal (1, -1, -1) and
	// trace -1, so the second branch gets s = 2 and x = 1.
	template <class T, class V4, class V3> void Quaternion<T, V4, V3>::set(const V4 &row_0, const V4 &row_1, const V4 &row_2) {
		T r00 = row_0.x, r01 = row_0.y, r02 = row_0.z;
		T r10 = row_1.x, r11 = row_1.y, r12 = row_1.z;
		T r20 = row_2.x, r21 = row_2.y, r22 = row_2.z;
		T trace = r00 + r11 + r22;
		if(trace > T(0)) {
			// For rotation rows trace + 1 is 4w², so s is 2|w|, and r21 - r12 is 4xw, which h
			// scales to x.
			T s = std::sqrt(trace + T(1));
			T h = T(0.5) / s;
			set((r21 - r12) * h, (r02 - r20) * h, (r10 - r01) * h, s * T(0.5));
		} else if(r00 > r11 && r00 > r22) {
			T s = std::sqrt(r00 - r11 - r22 + T(1));
			T h = T(0.5) / s;
			set(s * T(0.5), (r10 + r01) * h, (r20 + r02) * h, (r21 - r12) * h);
		} else if(r22 < r11) {
			T s = std::sqrt(r11 - r00 - r22 + T(1));
			T h = T(0.5) / s;
			set((r10 + r01) * h, s * T(0.5), (r21 + r12) * h, (r02 - r20) * h);
		} else {
			T s = std::sqrt(r22 - r00 - r11 + T(1));
			T h = T(0.5) / s;
			set((r20 + r02) * h, (r21 + r12) * h, s * T(0.5), (r10 - r01) * h);
		}
	}

	// The diagonal form 1 - 2(...) holds for unit length only, so a result of lerp() needs
	// normalize() first.
	template <class T, class V4, class V3> void Quaternion<T, V4, V3>::get(V4 &row_0, V4 &row_1, V4 &row_2) const {
		T x2 = x * x, y2 = y * y, z2 = z * z;
		T xy = x * y, xz = x * z, yz = y * z;
		T xw = x * w, yw = y * w, zw = z * w;
		row_0.set(T(1) - T(2) * y2 - T(2) * z2, T(2) * xy - T(2) * zw, T(2) * xz + T(2) * yw, T(0));
		row_1.set(T(2) * xy + T(2) * zw, T(1) - T(2) * x2 - T(2) * z2, T(2) * yz - T(2) * xw, T(0));
		row_2.set(T(2) * xz - T(2) * yw, T(2) * yz + T(2) * xw, T(1) - T(2) * x2 - T(2) * y2, T(0));
	}

	// The product qx * qy * qz written out on half angles; setRotateZYX() differs only in the
	// signs of the second terms.
	template <class T, class V4, class V3> void Quaternion<T, V4, V3>::setRotateXYZ(const V3 &angles) {
		T ax = angles.x * deg2rad_half<T>(), ay = angles.y * deg2rad_half<T>(), az = angles.z * deg2rad_half<T>();
		T sx = std::sin(ax), cx = std::cos(ax);
		T sy = std::sin(ay), cy = std::cos(ay);
		T sz = std::sin(az), cz = std::cos(az);
		set(sx * cy * cz + cx * sy * sz, cx * sy * cz - sx * cy * sz, cx * cy * sz + sx * sy * cz, cx * cy * cz - sx * sy * sz);
	}

	template <class T, class V4, class V3> void Quaternion<T, V4, V3>::setRotateZYX(const V3 &angles) {
		T ax = angles.x * deg2rad_half<T>(), ay = angles.y * deg2rad_half<T>(), az = angles.z * deg2rad_half<T>();
		T sx = std::sin(ax), cx = std::cos(ax);
		T sy = std::sin(ay), cy = std::cos(ay);
		T sz = std::sin(az), cz = std::cos(az);
		set(cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx, cz * cy * cx + sz * sy * sx);
	}

	// R = Rx * Ry * Rz: the angles from r02, r12, r22, r01 and r00
	template <class T, class V4, class V3> V3 Quaternion<T, V4, V3>::getRotateXYZ() const {
		V3 ret;
		ret.x = std::atan2(T(2) * (x * w - y * z), T(1) - T(2) * (x * x + y * y));
		// For this order r02 is the sine of the Y angle. The clamp stops rounding just past 1 from
		// making asin return NaN.
		ret.y = std::asin(clamp(T(2) * (x * z + y * w), T(-1), T(1)));
		ret.z = std::atan2(T(2) * (z * w - x * y), T(1) - T(2) * (y * y + z * z));
		return ret * rad2deg<T>();
	}

	template <class T, class V4, class V3> V3 Quaternion<T, V4, V3>::getRotateZYX() const {
		V3 ret;
		ret.x = std::atan2(T(2) * (w * x + y * z), T(1) - T(2) * (x * x + y * y));
		// Here the sine of Y is -r20, hence the changed sign against getRotateXYZ().
		ret.y = std::asin(clamp(T(2) * (w * y - x * z), T(-1), T(1)));
		ret.z = std::atan2(T(2) * (x * y + w * z), T(1) - T(2) * (y * y + z * z));
		return ret * rad2deg<T>();
	}

	// The angle runs from 0 to 360 and is not folded to the shorter turn: w = -0.5 gives 240
	// degrees.
	template <class T, class V4, class V3> void Quaternion<T, V4, V3>::getRotate(V3 &axis, T &angle) const {
		T c = clamp(w, T(-1), T(1));
		angle = T(2) * std::acos(c) * rad2deg<T>();
		T s = std::sqrt(T(1) - c * c);
		// s is the sine of the half angle; near zero the imaginary part has no usable direction,
		// so a fixed axis stands in.
		if(s > T(1e-6)) axis = V3(x, y, z) * (T(1) / s);
		else axis = V3(T(1), T(0), T(0));
	}

	// q0 * k0 + q1 * k1
	template <class T, class V4, class V3> static Quaternion<T, V4, V3> blend(const Quaternion<T, V4, V3> &q0, T k0, const Quaternion<T, V4, V3> &q1, T k1) {
		V4 v = q0.vec * k0 + q1.vec * k1;
		return Quaternion<T, V4, V3>(v.x, v.y, v.z, v.w);
	}

	// end thresholds, single-precision constants in both templates
	template <class T> static constexpr T lerp_start() { return T(0.000001f); }
	// slerp() also uses this value as its limit on the cosine between the quaternions.
	template <class T> static constexpr T lerp_end() { return T(0.999999f); }

	template <class T, class V4, class V3> Quaternion<T, V4, V3> lerp(const Quaternion<T, V4, V3> &q0, const Quaternion<T, V4, V3> &q1, T k) {
		if(k < lerp_start<T>()) return q0;
		if(k > lerp_end<T>()) return q1;
		// q1 and -q1 are the same rotation, so a negative dot flips the weight of q1: k = 0.25
		// then gives 0.75 and -0.25.
		T k1 = (dot(q0, q1) < T(0)) ? -k : k;
		return blend(q0, T(1) - k, q1, k1);
	}

	template <class T, class V4, class V3> Quaternion<T, V4, V3> slerp(const Quaternion<T, V4, V3> &q0, const Quaternion<T, V4, V3> &q1, T k) {
		if(k < lerp_start<T>()) return q0;
		if(k > lerp_end<T>()) return q1;
		T d = dot(q0, q1);
		T a = abs(d);
		T k0, k1;
		// Nearly parallel inputs bring the sine close to zero, so they take linear weights
		// instead. The test also keeps the arguments of acos and sqrt in range.
		if(a < lerp_end<T>()) {
			T angle = std::acos(a);
			// This is one over the sine of the angle. With d = -0.5 and k = 0.5 the angle is 60
			// degrees, both weights are about 0.577, and the last line negates the second.
			T is = T(1) / std::sqrt(T(1) - d * d);
			k0 = std::sin(angle * (T(1) - k)) * is;
			k1 = std::sin(angle * k) * is;
		} else {
			k0 = T(1) - k;
			k1 = k;
		}
		return blend(q0, k0, q1, (d >= T(0)) ? k1 : -k1);
	}

	// The bodies above are visible only here, so another element type needs its own line below to
	// link.
	#define PELK_QUATERNION_INSTANCES(T) \
		template struct Quaternion<T>; \
		template Quaternion<T> lerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k); \
		template Quaternion<T> slerp(const Quaternion<T> &q0, const Quaternion<T> &q1, T k);
	PELK_QUATERNION_INSTANCES(float32_t)
	PELK_QUATERNION_INSTANCES(float64_t)
	#undef PELK_QUATERNION_INSTANCES

} // namespace Pelk
