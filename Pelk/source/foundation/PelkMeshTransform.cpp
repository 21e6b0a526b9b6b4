// Key-framed transform. A new key (t, v) is compared with the interpolation
// of its neighbours: between two keys it is dropped when it lies on their
// segment; after the last key (before the first) the old end key is dropped
// when it lies on the segment from its own neighbour to the new key. The
// interpolation factor is rounded to f32 in every track; translation blends
// in f64, the other tracks in f32, rotations by slerp.
#include <cmath>

#include "PelkMeshTransform.h"

namespace Pelk {

	/*
	 */
	// |a - b| <= max(max(|a|, |b|) * h, h); a NaN difference agrees
	template <class T> static bool agree(T a, T b, T h) {
		T d = std::fabs(a - b);
		T m = std::fmax(std::fabs(a), std::fabs(b)) * h;
		return !(d > ((m > h) ? m : h));
	}

	template <class V> static bool agree(const V &a, const V &b, typename V::Element h) {
		for(uint32_t i = 0; i < V::Size; i++) {
			if(!agree(a.v[i], b.v[i], h)) return false;
		}
		return true;
	}

	static bool agree(const Quaternionf &a, const Quaternionf &b, float32_t h) {
		for(uint32_t i = 0; i < 4; i++) {
			if(!agree(a.q[i], b.q[i], h)) return false;
		}
		return true;
	}

	// each component times 1 / sqrt(x² + y² + z² + w²)
	static Quaternionf normalize_rotate(const Quaternionf &q) {
		float32_t i = 1.0f / std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
		return Quaternionf(q.x * i, q.y * i, q.z * i, q.w * i);
	}

	static float32_t dot3(const Quaternionf &a, const Quaternionf &b) {
		return a.x * b.x + a.y * b.y + a.z * b.z;
	}

	/*
	 */
	// interpolation of the track values, k already rounded to f32
	static Vector3d interpolate(const Vector3d &v0, const Vector3d &v1, float32_t k) {
		return v0 + (v1 - v0) * (float64_t)k;
	}
	template <class V> static V interpolate(const V &v0, const V &v1, float32_t k) {
		return v0 + (v1 - v0) * k;
	}
	static Quaternionf interpolate(const Quaternionf &q0, const Quaternionf &q1, float32_t k) {
		return normalize_rotate(slerp(q0, q1, k));
	}

	// the hemisphere test of rotations: exactly one positive dot product
	template <class V> static bool is_opposite(const V&, const V&, const V&, const V&) {
		return false;
	}
	static bool is_opposite(const Quaternionf &a0, const Quaternionf &b0, const Quaternionf &a1, const Quaternionf &b1) {
		return ((dot3(a0, b0) > 0.0f) != (dot3(a1, b1) > 0.0f));
	}

	template <class Keys, class Value> static void set_key(Keys &keys, float64_t time, const Value &value, float32_t threshold) {
		using Element = typename std::conditional<std::is_same<Value, Vector3d>::value, float64_t, float32_t>::type;
		Element h = (Element)threshold;
		if(threshold != 0.0f && keys.size() >= 2) {
			// appending after the last key, the common case, needs no search
			auto p = keys.back();
			auto q = keys.end();
			if(!(p->key < time)) {
				p = keys.prev(time);
				q = keys.next(time);
			}
			if(p && q) {
				float32_t k = (float32_t)((time - p->key) / (q->key - p->key));
				if(!is_opposite(p->data, value, q->data, value) && agree(value, interpolate(p->data, q->data, k), h)) {
					keys.remove(time);
					return;
				}
			} else if(p) {
				auto pp = p.prev();
				if(pp) {
					float32_t k = (float32_t)((p->key - pp->key) / (time - pp->key));
					if(!is_opposite(value, p->data, p->data, pp->data) && agree(p->data, interpolate(pp->data, value, k), h)) keys.remove(p);
				}
			} else if(q) {
				auto qq = q.next();
				if(qq) {
					float32_t k = (float32_t)((q->key - time) / (qq->key - time));
					if(!is_opposite(qq->data, q->data, q->data, value) && agree(q->data, interpolate(value, qq->data, k), h)) keys.remove(q);
				}
			}
		}
		keys.append(time, value);
	}

	// A the last key not after t, B the first key after it; clamped at the ends
	template <class Keys, class Value> static Value get_key(const Keys &keys, float64_t time, const Value &value) {
		if(keys.empty()) return value;
		auto b = keys.next(time);
		if(!b) return keys.back()->data;
		auto a = b.prev();
		if(!a) return b->data;
		float64_t k = (time - a->key) / (b->key - a->key);
		if constexpr(std::is_same<Value, Vector3d>::value) return a->data + (b->data - a->data) * k;
		else return interpolate(a->data, b->data, (float32_t)k);
	}

	/*
	 */
	MeshTransform::MeshTransform(const MeshTransform &transform) : translate(transform.translate), rotate(transform.rotate), scale(transform.scale), morph(transform.morph) {

	}

	MeshTransform::~MeshTransform() {

	}

	MeshTransform &MeshTransform::operator=(const MeshTransform &transform) {
		if(&transform == this) return *this;
		translate = transform.translate;
		rotate = transform.rotate;
		scale = transform.scale;
		morph = transform.morph;
		return *this;
	}

	void MeshTransform::clear() {
		translate.clear();
		rotate.clear();
		scale.clear();
		morph.clear();
	}

	/*
	 */
	float64_t MeshTransform::getMinTime() const {
		float64_t ret = Maxf32;
		if(translate) ret = min(ret, translate.begin()->key);
		if(rotate) ret = min(ret, rotate.begin()->key);
		if(scale) ret = min(ret, scale.begin()->key);
		if(morph) ret = min(ret, morph.begin()->key);
		return ret;
	}

	float64_t MeshTransform::getMaxTime() const {
		float64_t ret = -Maxf32;
		if(translate) ret = max(ret, translate.back()->key);
		if(rotate) ret = max(ret, rotate.back()->key);
		if(scale) ret = max(ret, scale.back()->key);
		if(morph) ret = max(ret, morph.back()->key);
		return ret;
	}

	/*
	 */
	void MeshTransform::setTranslate(float64_t time, const Vector3d &value, float32_t threshold) {
		set_key(translate, time, value, threshold);
	}

	void MeshTransform::setRotate(float64_t time, const Quaternionf &value, float32_t threshold) {
		set_key(rotate, time, value, threshold);
	}

	void MeshTransform::setScale(float64_t time, const Vector3f &value, float32_t threshold) {
		set_key(scale, time, value, threshold);
	}

	void MeshTransform::setMorph(float64_t time, const Vector4f &value, float32_t threshold) {
		set_key(morph, time, value, threshold);
	}

	void MeshTransform::setTransform(float64_t time, const Matrix4x3d &transform, float32_t threshold) {
		Vector3d t, s;
		Quaterniond r;
		transform.getComponents(t, r, s);
		setTranslate(time, t, threshold);
		setRotate(time, Quaternionf((float32_t)r.x, (float32_t)r.y, (float32_t)r.z, (float32_t)r.w), threshold);
		setScale(time, Vector3f((float32_t)s.x, (float32_t)s.y, (float32_t)s.z), threshold);
	}

	/*
	 */
	Vector3d MeshTransform::getTranslate(float64_t time) const {
		return get_key(translate, time, Vector3d(0.0));
	}

	Quaternionf MeshTransform::getRotate(float64_t time) const {
		return get_key(rotate, time, Quaternionf::identity);
	}

	Vector3f MeshTransform::getScale(float64_t time) const {
		return get_key(scale, time, Vector3f(1.0f));
	}

	Vector4f MeshTransform::getMorph(float64_t time) const {
		return get_key(morph, time, Vector4f(0.0f));
	}

	Matrix4x3d MeshTransform::getTransform(float64_t time) const {
		Quaternionf r = getRotate(time);
		Vector3f s = getScale(time);
		return Matrix4x3d::compose(getTranslate(time), Quaterniond(r.x, r.y, r.z, r.w), Vector3d(s.x, s.y, s.z));
	}

	/*
	 */
	void MeshTransform::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		PELK_ASSERT(axis_0 < 3 && axis_1 < 3 && (sign < 3 || sign == Maxu32), "MeshTransform::flipAxes(): invalid axis");
		bool reflection = ((axis_0 != axis_1) == (sign == Maxu32));
		for(auto it = translate.begin(); it; ++it) {
			Vector3d &v = it->data;
			if(sign != Maxu32) v.v[sign] = -v.v[sign];
			float64_t value = v.v[axis_0];
			v.v[axis_0] = v.v[axis_1];
			v.v[axis_1] = value;
		}
		for(auto it = rotate.begin(); it; ++it) {
			Quaternionf &q = it->data;
			if(reflection) q.set(-q.x, -q.y, -q.z, q.w);
			if(sign != Maxu32) q.q[sign] = -q.q[sign];
			float32_t value = q.q[axis_0];
			q.q[axis_0] = q.q[axis_1];
			q.q[axis_1] = value;
		}
		for(auto it = scale.begin(); it; ++it) {
			Vector3f &v = it->data;
			float32_t value = v.v[axis_0];
			v.v[axis_0] = v.v[axis_1];
			v.v[axis_1] = value;
		}
	}

	void MeshTransform::setTransform(const Vector3d &value) {
		for(auto it = translate.begin(); it; ++it) it->data *= value;
	}

	void MeshTransform::setTransform(const Matrix4x3d &transform) {
		// every sample is taken before any key changes
		Map<float64_t, Matrix4x3d> matrices;
		for(auto it = translate.begin(); it; ++it) matrices.append(it->key, getTransform(it->key));
		for(auto it = rotate.begin(); it; ++it) {
			if(!matrices.find(it->key)) matrices.append(it->key, getTransform(it->key));
		}
		for(auto it = scale.begin(); it; ++it) {
			if(!matrices.find(it->key)) matrices.append(it->key, getTransform(it->key));
		}
		// every former key time is set again: reducing against the new keys
		// alone keeps an old key from deciding about a new one
		translate.clear();
		rotate.clear();
		scale.clear();
		for(auto it = matrices.begin(); it; ++it) setTransform(it->key, transform * it->data, 1e-6f);
	}

	/*
	 */
	void MeshTransform::swap(MeshTransform &transform) {
		translate.swap(transform.translate);
		rotate.swap(transform.rotate);
		scale.swap(transform.scale);
		morph.swap(transform.morph);
	}

	template <class Keys> static void optimize_keys(Keys &keys, float32_t threshold) {
		if(keys.size() != 2) return;
		auto last = keys.back();
		if constexpr(std::is_same<Keys, MeshTransform::TranslateKeys>::value) {
			if(agree(keys.begin()->data, last->data, (float64_t)threshold)) keys.remove(last);
		} else {
			if(agree(keys.begin()->data, last->data, threshold)) keys.remove(last);
		}
	}

	void MeshTransform::optimize(float32_t threshold) {
		optimize_keys(translate, threshold);
		optimize_keys(rotate, threshold);
		optimize_keys(scale, threshold);
		optimize_keys(morph, threshold);
	}

	/*
	 */
	size_t MeshTransform::getMemory() const {
		size_t ret = sizeof(MeshTransform);
		ret += translate.memory();
		ret += rotate.memory();
		ret += scale.memory();
		ret += morph.memory();
		return ret;
	}

} // namespace Pelk
