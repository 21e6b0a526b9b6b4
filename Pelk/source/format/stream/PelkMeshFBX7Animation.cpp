// FBX animation: stacks of layers of curve nodes, each curve bound to one
// component of a node's transform vectors. A stack is sampled at 30 frames
// per second over its key range with linear interpolation between keys.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshFBX7.h"

namespace Pelk {

	namespace {

		// FBX time units per second
		constexpr float64_t TimeUnits = 46186158000.0;

	} // namespace

	/*
	 */
	float64_t MeshStreamFBX7::get_seconds(int64_t time) {
		// The factor is the reciprocal of TimeUnits, so 46186158000 units give one second.
		return (float64_t)time * 2.165150866196751e-11;
	}

	// Binary search for the keys around the time, then linear interpolation. With keys 100 and 200
	// holding 1 and 3, time 150 finds next = 1 and prev = 0, k is 0.5 and the result is 2. The key
	// times must ascend and each needs a value at the same index.
	float64_t MeshStreamFBX7::get_value(const Curve *curve, int64_t time) {
		const Array<int64_t> &times = curve->times;
		uint32_t size = times.size();
		// Also keeps size - 1 below from wrapping around.
		if(size == 0) return curve->value;
		// first key time greater than time
		uint32_t left = 0, right = size;
		while(left < right) {
			uint32_t middle = left + (right - left) / 2;
			if(times[middle] > time) right = middle;
			else left = middle + 1;
		}
		uint32_t next = left, prev = 0;
		// Past the last key both indices stop at it, and before the first key both stay 0. Equal
		// indices leave k at 0, so the curve holds its end values instead of extrapolating.
		if(next == size) prev = next = size - 1;
		else if(next > 0) prev = next - 1;
		int64_t t0 = times[prev], t1 = times[next];
		float32_t k = 0.0f;
		// differences in double: key times may span the whole 64-bit range
		if(t0 < t1) k = (float32_t)((float64_t)time - (float64_t)t0) / (float32_t)((float64_t)t1 - (float64_t)t0);
		float32_t a = curve->values[prev], b = curve->values[next];
		return (float64_t)(a + (b - a) * k);
	}

	/*
	 */
	MeshStreamFBX7::Animation *MeshStreamFBX7::load_animation(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "AnimStack") return nullptr;
		Animation *animation = new Animation();
		animation->name = get_name(fbx->getPropertyString(1));
		return animation;
	}

	MeshStreamFBX7::Layer *MeshStreamFBX7::load_layer(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "AnimLayer") return nullptr;
		Layer *layer = new Layer();
		layer->name = get_name(fbx->getPropertyString(1));
		return layer;
	}

	MeshStreamFBX7::Target *MeshStreamFBX7::load_target(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "AnimCurveNode") return nullptr;
		Array<String> names;
		for(const Fbx *p : get_properties(fbx)->getChildren()) {
			// Values start at property 4, so a record with four or fewer properties carries none.
			if(p->getNumProperties() <= 4 || !p->isPropertyString(0)) continue;
			const String &name = p->getPropertyString(0);
			if(name == "d|X" || name == "d|Y" || name == "d|Z") names.append(name);
		}
		if(names.size() == 0) return nullptr;
		Target *target = new Target();
		// The position of a name is its slot: bind_target() fills values[k] from names[k], and
		// curves[k] drives that same component.
		target->names.swap(names);
		return target;
	}

	MeshStreamFBX7::Curve *MeshStreamFBX7::load_curve(const Fbx *fbx) {
		if(get_class(fbx->getPropertyString(1)) != "AnimCurve") return nullptr;
		Curve *curve = new Curve();
		for(const Fbx *child : fbx->getChildren()) {
			if(child->getNumProperties() == 0) continue;
			const String &name = child->getName();
			if(name == "Default") curve->value = child->getPropertyNumberf64(0);
			else if(name == "KeyTime" && child->isPropertyArray(0)) child->getPropertyArray(0, curve->times);
			else if(name == "KeyValueFloat" && child->isPropertyArray(0)) child->getPropertyArray(0, curve->values);
		}
		// get_value() and create_animations() index the keys without checks, so a curve must have
		// at least one key and as many values as times.
		if(curve->times.size() == 0 || curve->times.size() != curve->values.size()) {
			delete curve;
			return nullptr;
		}
		return curve;
	}

	/*
	 */
	void MeshStreamFBX7::bind_target(Node *node, Target *target, const String &property) {
		// The pointers lead into the node's live vectors, not into its rest copy, so the node must
		// stay at its address while the target is in use. For an unlisted property the slots stay
		// as they were, and sampling skips null ones.
		Vector3d *vector = nullptr;
		if(property == "Lcl Translation") vector = &node->translate;
		else if(property == "Lcl Rotation") vector = &node->rotate;
		else if(property == "Lcl Scaling") vector = &node->scale;
		else if(property == "RotationOffset") vector = &node->rotate_offset;
		else if(property == "RotationPivot") vector = &node->rotate_pivot;
		else if(property == "PreRotation") vector = &node->rotate_pre;
		else if(property == "PostRotation") vector = &node->rotate_post;
		else if(property == "ScalingOffset") vector = &node->scale_offset;
		else if(property == "ScalingPivot") vector = &node->scale_pivot;
		if(vector == nullptr) return;
		for(uint32_t k = 0; k < target->names.size() && k < NumTargets; k++) {
			const String &name = target->names[k];
			if(name == "d|X") target->values[k] = &vector->x;
			else if(name == "d|Y") target->values[k] = &vector->y;
			else if(name == "d|Z") target->values[k] = &vector->z;
		}
	}

	/*
	 */
	void MeshStreamFBX7::create_animations(Mesh &mesh) {
		for(auto it = animations.begin(); it; ++it) {
			const Animation *animation = it->data;
			int64_t min_time = INT64_MAX, max_time = INT64_MIN;
			for(const Layer *layer : animation->layers) {
				for(const Target *target : layer->targets) {
					for(uint32_t k = 0; k < NumTargets; k++) {
						const Curve *curve = target->curves[k];
						if(curve == nullptr || target->values[k] == nullptr) continue;
						min_time = min(min_time, curve->times[0]);
						max_time = max(max_time, curve->times[curve->times.size() - 1]);
					}
				}
			}
			// Holds when no bound curve was found, as the limits keep their initial values, and
			// when all keys share one time. Such a stack adds no animation to the mesh.
			if(min_time >= max_time) continue;
			float64_t range = (float64_t)max_time - (float64_t)min_time;
			float64_t frames = range * ((float64_t)FramesPerSecond / TimeUnits);
			if(!std::isfinite(frames) || frames > (float64_t)MaxFrames) {
				Log::printf(Log::Error, "MeshStreamFBX7::load(): \"%s\" animation of %g frames is too long\n", animation->name.get(), frames);
				continue;
			}
			// The fraction is dropped, but two frames are the minimum: 1.5 becomes 1 and then 2.
			// Both ends of the range are thus sampled and the divisor num_frames - 1 is never
			// zero. The limit above keeps the cast in range.
			uint32_t num_frames = max((uint32_t)frames, 2u);

			// every stack starts from the loaded values
			for(auto n = nodes.begin(); n; ++n) {
				Node *node = n->data;
				// Sampling overwrites the live vectors, so without this a component that this
				// stack doesn't animate would keep the last sample of the previous one.
				static_cast<Vectors&>(*node) = node->rest;
			}

			MeshAnimation *mesh_animation = new MeshAnimation(animation->name.get());
			mesh.addAnimation(mesh_animation, true);
			for(uint32_t i = 0; i < num_frames; i++) {
				// min + (max - min) * i / (num - 1) without 64-bit overflow
				uint64_t span = (uint64_t)max_time - (uint64_t)min_time;
				uint64_t last = num_frames - 1;
				// Splitting off the remainder keeps the products small and still ends exactly on
				// the last key. For a span of 10 and last = 3, the steps are 0, 3, 6 and 9 + 3 / 3
				// = 10.
				uint64_t step = (span / last) * i + ((span % last) * i) / last;
				int64_t time = (int64_t)((uint64_t)min_time + step);
				for(const Layer *layer : animation->layers) {
					for(const Target *target : layer->targets) {
						for(uint32_t k = 0; k < NumTargets; k++) {
							// Values are replaced, not blended, so when two layers drive the same
							// component the later one wins.
							if(target->curves[k] && target->values[k]) *target->values[k] = get_value(target->curves[k], time);
						}
					}
				}
				// Times aren't shifted to zero: a stack with its first key at one second starts
				// there.
				float64_t seconds = get_seconds(time);
				// Runs after all curves are written, so each transform combines components of the
				// same moment. Nodes without curves get their rest transform.
				for(auto n = nodes.begin(); n; ++n) {
					const Node *node = n->data;
					mesh_animation->setTransform(seconds, node->index, get_transform(*node), 1e-6f);
				}
			}
		}
	}

} // namespace Pelk
