// Public MeshAnimation and MeshTransform.
#include <core/NorvaneStringPelk.h>
#include <PelkBase.h>
#include <base/NorvaneUtilsPelk.h>
#include <math/NorvaneMathPelk.h>

#include "NorvaneMeshPelk.h"

namespace Norvane {

	// Forwards public animation and transform handles to their implementation objects, converting
	// math values and key arrays between the two layers. Setters unwrap their arguments and pass
	// them on. Among the getters, matrices and morphs of an animation come back as references,
	// while bounds and the values of a single transform come back by value. Whole key channels are
	// exchanged through set_keys() and get_keys(), which rebuild a map from an array and an array
	// from a map. Transform handles are built from the addresses of elements in the animation's
	// own array.
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshAnimation)
	NORVANE_HANDLE_DEFINE_OPERATIONS(MeshTransform)

	namespace {

		// Four overloads of one name cover both handle types, with and without const, so the
		// forwarding methods below read alike and the argument type selects the implementation
		// object.
		Pelk::MeshAnimation &self(MeshAnimation &h) { return Norvane::MeshAnimationImpl::ref(h); }
		const Pelk::MeshAnimation &self(const MeshAnimation &h) { return Norvane::MeshAnimationImpl::ref(h); }
		Pelk::MeshTransform &self(MeshTransform &h) { return Norvane::MeshTransformImpl::ref(h); }
		const Pelk::MeshTransform &self(const MeshTransform &h) { return Norvane::MeshTransformImpl::ref(h); }

		// a map of keys replaced by the keys of a public array, in array order:
		// a later key of an equal time replaces the earlier value
		template <class Map, class Keys, class Scale> void set_keys(Map &map, const Keys &keys, Scale scale) {
			using Value = std::remove_cvref_t<decltype(map.begin()->data)>;
			// Clearing first makes this a replacement and not a merge: keys missing from the array
			// disappear, and an empty array leaves the channel empty.
			map.clear();
			// The data is converted to the map's own value type first and scaled second, so the
			// scale function works on implementation types. With a translate scale of 0.01, an
			// incoming component of 250 is stored as 2.5.
			for(const auto &key : keys) map.append(key.time, scale(meshValue<Value>(key.data)));
		}
		// the keys of a map in ascending time
		template <class Keys, class Map> Keys get_keys(const Map &map) {
			using Value = std::remove_cvref_t<decltype(Keys()[0].data)>;
			// The result is a fresh array with room reserved for the full map size, so appending
			// does not have to grow it step by step. An empty map gives an empty array.
			Keys ret;
			ret.reserve(map.size());
			// The iterator itself is the loop condition and turns false past the last key. A map
			// entry keeps its time under the name key, and it becomes the first member of the
			// public record.
			for(auto it = map.begin(); it; ++it) ret.append({ it->key, meshValue<Value>(it->data) });
			return ret;
		}
		// Returns its argument unchanged; it fills the scale parameter of set_keys() for rotate,
		// scale and morph keys, which are stored without a factor.
		template <class Value> Value same(const Value &value) { return value; }

	} // namespace

	/*
	 */
	MeshAnimation::MeshAnimation(const char *name) : MeshAnimation() {
		// The delegated default constructor has finished by now, so self() can resolve the handle.
		// A null name is accepted and leaves the default name in place.
		if(name) self(*this).setName(name);
	}
	// The name is set before the mesh is attached, so the mesh already meets the animation under
	// its final name. The attachment passes false for check.
	MeshAnimation::MeshAnimation(Mesh &mesh, const char *name) : MeshAnimation(name) {
		setMesh(mesh, false);
	}

	void MeshAnimation::clear() { self(*this).clear(); }
	void MeshAnimation::setName(const char *name) { self(*this).setName(name); }
	String MeshAnimation::getName() const { return StringImpl::NR(self(*this).getName()); }
	uint32_t MeshAnimation::getIndex() const { return self(*this).getIndex(); }

	void MeshAnimation::setMesh(Mesh &mesh, bool check) {
		// It is the animation that is taken here, not the mesh: the guard gets this handle
		// together with its implementation object, and it stays alive until setMesh() on the next
		// line has returned.
		MeshTaken<MeshAnimation> taken(*this, &self(*this));
		taken.object->setMesh(meshPL(mesh), check);
	}
	// The cast to a pointer to const selects the const form of NR, whatever the getter returns;
	// the overload below keeps write access.
	Mesh MeshAnimation::getMesh() const { return Norvane::MeshImpl::NR(static_cast<const Pelk::Mesh*>(self(*this).getMesh())); }
	Mesh MeshAnimation::getMesh() { return Norvane::MeshImpl::NR(self(*this).getMesh()); }

	float64_t MeshAnimation::getMinTime() const { return self(*this).getMinTime(); }
	float64_t MeshAnimation::getMaxTime() const { return self(*this).getMaxTime(); }

	void MeshAnimation::setNumTransforms(uint32_t num_transforms) { self(*this).setNumTransforms(num_transforms); }
	uint32_t MeshAnimation::getNumTransforms() const { return self(*this).getNumTransforms(); }
	const Array<MeshTransform> MeshAnimation::getTransforms() const {
		const Pelk::Array<Pelk::MeshTransform> &transforms = self(*this).getTransforms();
		// The array starts with one default handle per transform, and the loop then assigns them
		// by index, so position i in the result matches transform i of the animation.
		Array<MeshTransform> ret(transforms.size());
		// The cast drops const only to build the handle from the element's address; the const
		// return type of the method puts the restriction back for the caller.
		for(uint32_t i = 0; i < transforms.size(); i++) ret[i] = Norvane::MeshTransformImpl::NR(const_cast<Pelk::MeshTransform*>(&transforms[i]));
		return ret;
	}
	Array<MeshTransform> MeshAnimation::getTransforms() {
		Pelk::Array<Pelk::MeshTransform> &transforms = self(*this).getTransforms();
		Array<MeshTransform> ret(transforms.size());
		// The address of the element inside the animation's array is used, not that of a
		// temporary, so the reference taken above must not be turned into a copy: the handles
		// would then refer to a local array.
		for(uint32_t i = 0; i < transforms.size(); i++) ret[i] = Norvane::MeshTransformImpl::NR(&transforms[i]);
		return ret;
	}
	const MeshTransform MeshAnimation::getTransform(uint32_t index) const { return Norvane::MeshTransformImpl::NR(&self(*this).getTransform(index)); }
	MeshTransform MeshAnimation::getTransform(uint32_t index) { return Norvane::MeshTransformImpl::NR(&self(*this).getTransform(index)); }

	// The five setters share one scheme: a time, a node given by index, the value converted by
	// PL(), and a threshold that goes to the implementation as given.
	void MeshAnimation::setTransform(float64_t time, uint32_t node, const Matrix4x3d &transform, float32_t threshold) { self(*this).setTransform(time, node, PL(transform), threshold); }
	void MeshAnimation::setTranslate(float64_t time, uint32_t node, const Vector3d &translate, float32_t threshold) { self(*this).setTranslate(time, node, PL(translate), threshold); }
	void MeshAnimation::setRotate(float64_t time, uint32_t node, const Quaternionf &rotate, float32_t threshold) { self(*this).setRotate(time, node, PL(rotate), threshold); }
	void MeshAnimation::setScale(float64_t time, uint32_t node, const Vector3f &scale, float32_t threshold) { self(*this).setScale(time, node, PL(scale), threshold); }
	void MeshAnimation::setMorph(float64_t time, uint32_t node, const Vector4f &morph, float32_t threshold) { self(*this).setMorph(time, node, PL(morph), threshold); }

	// This form also takes a transform, while the next one leaves it out altogether and does not
	// substitute an identity here. Both pass the loop flag and the from and to times on unchanged.
	void MeshAnimation::setTime(float64_t time, const Matrix4x3d &transform, bool loop, float64_t from, float64_t to) { self(*this).setTime(time, PL(transform), loop, from, to); }
	void MeshAnimation::setTime(float64_t time, bool loop, float64_t from, float64_t to) { self(*this).setTime(time, loop, from, to); }

	// The result is a reference and not a copy. A caller that needs the matrix after changing or
	// releasing the animation should copy it first.
	const Matrix4x3d &MeshAnimation::getLocalTransform(uint32_t node) const { return meshRef<Matrix4x3d>(self(*this).getLocalTransform(node)); }
	const Matrix4x3d &MeshAnimation::getLocalTransform(const MeshNode &node) const {
		const Pelk::MeshAnimation &animation = self(*this);
		const Pelk::MeshNode *ptr = meshPL(node);
		// A handle that resolves to a null pointer breaks the precondition. The check comes before
		// the lookup, so the message names the public method the caller used.
		PELK_ASSERT(ptr != nullptr, "MeshAnimation::getLocalTransform(): node is null");
		return meshRef<Matrix4x3d>(animation.getLocalTransform(ptr));
	}
	const Matrix4x3d &MeshAnimation::getLocalTransform(const MeshJoint &joint) const {
		const Pelk::MeshAnimation &animation = self(*this);
		// A joint is resolved to its own pointer type, which selects the joint overload of the
		// implementation; the node and index forms cannot stand in for it.
		const Pelk::MeshJoint *ptr = meshPL(joint);
		PELK_ASSERT(ptr != nullptr, "MeshAnimation::getLocalTransform(): joint is null");
		return meshRef<Matrix4x3d>(animation.getLocalTransform(ptr));
	}
	const Matrix4x3d &MeshAnimation::getGlobalTransform(uint32_t node) const { return meshRef<Matrix4x3d>(self(*this).getGlobalTransform(node)); }
	const Matrix4x3d &MeshAnimation::getGlobalTransform(const MeshNode &node) const {
		const Pelk::MeshAnimation &animation = self(*this);
		const Pelk::MeshNode *ptr = meshPL(node);
		PELK_ASSERT(ptr != nullptr, "MeshAnimation::getGlobalTransform(): node is null");
		return meshRef<Matrix4x3d>(animation.getGlobalTransform(ptr));
	}
	const Matrix4x3d &MeshAnimation::getGlobalTransform(const MeshJoint &joint) const {
		const Pelk::MeshAnimation &animation = self(*this);
		const Pelk::MeshJoint *ptr = meshPL(joint);
		PELK_ASSERT(ptr != nullptr, "MeshAnimation::getGlobalTransform(): joint is null");
		return meshRef<Matrix4x3d>(animation.getGlobalTransform(ptr));
	}
	// Morph weights follow the same rules as the matrices: the result is a reference, and the node
	// form below demands a handle that is not null.
	const Vector4f &MeshAnimation::getMorphTransform(uint32_t node) const { return meshRef<Vector4f>(self(*this).getMorphTransform(node)); }
	const Vector4f &MeshAnimation::getMorphTransform(const MeshNode &node) const {
		const Pelk::MeshAnimation &animation = self(*this);
		const Pelk::MeshNode *ptr = meshPL(node);
		PELK_ASSERT(ptr != nullptr, "MeshAnimation::getMorphTransform(): node is null");
		return meshRef<Vector4f>(animation.getMorphTransform(ptr));
	}

	BoundBoxd MeshAnimation::getBoundBox() const { return meshValue<BoundBoxd>(self(*this).getBoundBox()); }
	BoundBoxd MeshAnimation::getBoundBox(const MeshNode &node) const { return meshValue<BoundBoxd>(self(*this).getBoundBox(meshPL(node))); }
	BoundBoxd MeshAnimation::getBoundBox(const MeshGeometry &geometry) const { return meshValue<BoundBoxd>(self(*this).getBoundBox(meshPL(geometry))); }
	// The extra argument supplies the morph weights for the query, where the form above passes the
	// geometry alone.
	BoundBoxd MeshAnimation::getBoundBox(const MeshGeometry &geometry, const Vector4f &morph) const { return meshValue<BoundBoxd>(self(*this).getBoundBox(meshPL(geometry), PL(morph))); }

	// The forms of setTransform() with a single argument take no time and no node, so they address
	// the animation as a whole, while the longer form above sets a value for one node at one time.
	void MeshAnimation::setTransform(const Vector3d &scale) { self(*this).setTransform(PL(scale)); }
	void MeshAnimation::setTransform(const Matrix4x3d &transform) { self(*this).setTransform(PL(transform)); }
	void MeshAnimation::optimizeTransforms(float32_t threshold) { self(*this).optimizeTransforms(threshold); }
	size_t MeshAnimation::getMemory() const { return self(*this).getMemory(); }

	/*
	 */
	void MeshTransform::clear() { self(*this).clear(); }
	float64_t MeshTransform::getMinTime() const { return self(*this).getMinTime(); }
	float64_t MeshTransform::getMaxTime() const { return self(*this).getMaxTime(); }

	// These mirror the setters of MeshAnimation without the node index, because the handle already
	// stands for a single transform.
	void MeshTransform::setTransform(float64_t time, const Matrix4x3d &transform, float32_t threshold) { self(*this).setTransform(time, PL(transform), threshold); }
	void MeshTransform::setTranslate(float64_t time, const Vector3d &translate, float32_t threshold) { self(*this).setTranslate(time, PL(translate), threshold); }
	void MeshTransform::setRotate(float64_t time, const Quaternionf &rotate, float32_t threshold) { self(*this).setRotate(time, PL(rotate), threshold); }
	void MeshTransform::setScale(float64_t time, const Vector3f &scale, float32_t threshold) { self(*this).setScale(time, PL(scale), threshold); }
	void MeshTransform::setMorph(float64_t time, const Vector4f &morph, float32_t threshold) { self(*this).setMorph(time, PL(morph), threshold); }

	// The sampled values are converted by NR() and returned by value, so they stay valid after the
	// transform changes.
	Matrix4x3d MeshTransform::getTransform(float64_t time) const { return NR(self(*this).getTransform(time)); }
	Vector3d MeshTransform::getTranslate(float64_t time) const { return NR(self(*this).getTranslate(time)); }
	Quaternionf MeshTransform::getRotate(float64_t time) const { return NR(self(*this).getRotate(time)); }
	Vector3f MeshTransform::getScale(float64_t time) const { return NR(self(*this).getScale(time)); }
	Vector4f MeshTransform::getMorph(float64_t time) const { return NR(self(*this).getMorph(time)); }

	bool MeshTransform::hasTransformKeys() const { return self(*this).hasTransformKeys(); }

	void MeshTransform::setTranslateKeys(const TranslateKeys &keys, float64_t scale) {
		// The map is bound by reference, so clearing and appending act on the transform's own
		// channel. The lambda copies the factor and multiplies the converted vector; a factor of 1
		// keeps the values as they are.
		set_keys(self(*this).getTranslateKeys(), keys, [scale](const Pelk::Vector3d &value) { return value * scale; });
	}
	// The map is read through a const transform and copied out. The values come back as stored, so
	// a factor given to setTranslateKeys() is not undone here.
	MeshTransform::TranslateKeys MeshTransform::getTranslateKeys() const { return get_keys<TranslateKeys>(self(*this).getTranslateKeys()); }
	bool MeshTransform::hasTranslateKeys() const { return self(*this).hasTranslateKeys(); }
	// The function is instantiated for the implementation's quaternion type, which has to match
	// the value type that set_keys() derives from the map.
	void MeshTransform::setRotateKeys(const RotateKeys &keys) { set_keys(self(*this).getRotateKeys(), keys, same<Pelk::Quaternionf>); }
	MeshTransform::RotateKeys MeshTransform::getRotateKeys() const { return get_keys<RotateKeys>(self(*this).getRotateKeys()); }
	bool MeshTransform::hasRotateKeys() const { return self(*this).hasRotateKeys(); }
	void MeshTransform::setScaleKeys(const ScaleKeys &keys) { set_keys(self(*this).getScaleKeys(), keys, same<Pelk::Vector3f>); }
	MeshTransform::ScaleKeys MeshTransform::getScaleKeys() const { return get_keys<ScaleKeys>(self(*this).getScaleKeys()); }
	bool MeshTransform::hasScaleKeys() const { return self(*this).hasScaleKeys(); }
	void MeshTransform::setMorphKeys(const MorphKeys &keys) { set_keys(self(*this).getMorphKeys(), keys, same<Pelk::Vector4f>); }
	MeshTransform::MorphKeys MeshTransform::getMorphKeys() const { return get_keys<MorphKeys>(self(*this).getMorphKeys()); }
	bool MeshTransform::hasMorphKeys() const { return self(*this).hasMorphKeys(); }

	void MeshTransform::setTransform(const Vector3d &scale) { self(*this).setTransform(PL(scale)); }
	void MeshTransform::setTransform(const Matrix4x3d &transform) { self(*this).setTransform(PL(transform)); }
	size_t MeshTransform::getMemory() const { return self(*this).getMemory(); }

} // namespace Norvane
