// glTF reader: skins, and animation channels resampled at a fixed rate into
// the key tracks of one transform per node.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshGLTF.h"
#include "PelkMeshGLTFRead.h"

namespace Pelk {

	namespace {

		// more samples than this are refused rather than allocated
		constexpr float64_t MaxFrames = 1048576.0;
		// frames times channels of one animation
		constexpr uint64_t MaxSamples = 1ull << 24;

		// An empty range has min at this value and max at its negative, so the first accepted key
		// time replaces both. A range that is still empty has min > max, which create_animation()
		// refuses.
		constexpr float64_t EmptyMin = 3.4028234663852886e38;

	} // namespace

	/*
	 */
	bool MeshStreamGLTF::load_skin(const Json *reference, MeshGeometry *geometry) {
		// Joint order matters here: inverse bind matrix i belongs to the i-th joint added below,
		// so joints must be added in the order the skin lists them.
		const Json *skin = get_reference("skins", reference);
		if(skin == nullptr) return false;
		auto add_joint = [&](MeshNode *node) {
			MeshJoint *joint = new MeshJoint();
			joint->setNode(node);
			geometry->addJoint(joint, nullptr, nullptr, true);
		};
		const Json *joints = GLTFRead::child(skin, "joints");
		if(joints) {
			for(const Json *entry : joints->getChildren()) {
				uint32_t index = 0;
				GLTFRead::get_index(entry, index);
				// nodes holds the loaded nodes in load order, so the file's index is searched for
				// and not used as a position. mesh_nodes runs parallel to it, so the same i gives
				// the MeshNode. A joint whose node was not loaded adds nothing, and with one
				// matrix per listed joint the size check below then refuses the skin.
				for(uint32_t i = 0; i < nodes.size(); i++) {
					if(nodes[i].index != index) continue;
					add_joint(mesh_nodes[i]);
					break;
				}
			}
		}
		const Json *names = GLTFRead::child(skin, "jointNames");
		if(names) {
			for(const Json *entry : names->getChildren()) {
				for(uint32_t i = 0; i < nodes.size(); i++) {
					// glTF 1.0 lists joints by name, matched against the joint string of the
					// loaded nodes. Nodes without that string are passed over, and the first match
					// wins.
					if(nodes[i].joint.empty() || nodes[i].joint != entry->getData()) continue;
					add_joint(mesh_nodes[i]);
					break;
				}
			}
		}
		float32_t values[16];
		// Only a full set of 16 numbers sets the geometry transform; otherwise it stays as it was.
		if(skin->getData("bindShapeMatrix", values, 16) == 16) geometry->setTransform(GLTFRead::get_matrix<float32_t, float32_t>(values));

		const Json *accessor = GLTFRead::child(skin, "inverseBindMatrices");
		if(accessor) accessor = get_reference("accessors", accessor);
		Array<float32_t> matrices;
		if(accessor == nullptr || !load_accessor(accessor, matrices)) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_skin(): can't get bind matrices\n");
			return false;
		}
		// The list is flat, so three joints need exactly 48 floats. With fewer, the loop below
		// would read past the end.
		if(matrices.size() != 16 * geometry->getNumJoints()) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_skin(): invalid matrices size %u %u\n", matrices.size() / 16, geometry->getNumJoints());
			return false;
		}
		for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
			geometry->getJoint(i)->setITransform(GLTFRead::get_matrix<float32_t, float32_t>(matrices.get() + i * 16));
		}
		return true;
	}

	/*
	 */
	bool MeshStreamGLTF::load_animation(const Json *animation, const Json *channel, Animation &record) {
		const Json *samplers = GLTFRead::child(animation, "samplers");
		if(samplers == nullptr) return false;
		const Json *sampler_reference = GLTFRead::child(channel, "sampler");
		const Json *sampler = nullptr;
		// glTF 1.0 keeps samplers in an object and refers to them by name; 2.0 keeps an array and
		// refers by number, which is checked against the array's size.
		if(sampler_reference && sampler_reference->isString() && samplers->isObject()) {
			uint32_t index = samplers->findChild(sampler_reference->getData().get());
			if(index != Maxu32) sampler = samplers->getChild(index);
		} else if(sampler_reference && sampler_reference->isNumber()) {
			uint32_t index = Maxu32;
			if(GLTFRead::get_index(sampler_reference, index) && index < samplers->getNumChildren()) sampler = samplers->getChild(index);
		}
		if(sampler == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_animation(): can't get sampler\n");
			return false;
		}
		const Json *parameters = GLTFRead::child(animation, "parameters");
		// In glTF 1.0 a sampler names an entry of "parameters", and that entry names the accessor:
		// an input of "TIME" leads to the parameter "TIME", which holds the accessor's id. Without
		// "parameters" the sampler refers to the accessor directly.
		auto get_accessor = [&](const char *name) -> const Json* {
			const Json *reference = GLTFRead::child(sampler, name);
			if(parameters && reference && reference->isString()) reference = GLTFRead::child(parameters, reference->getData().get());
			return (reference) ? get_reference("accessors", reference) : nullptr;
		};
		const Json *input = get_accessor("input");
		if(input == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_animation(): can't get input accessor\n");
			return false;
		}
		const Json *output = get_accessor("output");
		if(output == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_animation(): can't get output accessor\n");
			return false;
		}
		const Json *target = GLTFRead::child(channel, "target");
		if(target == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_animation(): target is not defined\n");
			return false;
		}
		uint32_t node = Maxu32;
		const Json *id = GLTFRead::child(target, "id");
		const Json *index = GLTFRead::child(target, "node");
		if(id) {
			// node becomes a position in nodes, not the file's index. An id is compared with the
			// node names, a number with the stored file indices, and both loops stop at the first
			// match because node is then no longer Maxu32.
			for(uint32_t i = 0; i < nodes.size() && node == Maxu32; i++) {
				if(nodes[i].name == id->getData()) node = i;
			}
		} else if(index) {
			uint32_t value = Maxu32;
			if(GLTFRead::get_index(index, value)) {
				for(uint32_t i = 0; i < nodes.size() && node == Maxu32; i++) {
					if(nodes[i].index == value) node = i;
				}
			}
		}
		if(node == Maxu32) {
			Log::printf(Log::Warning, "MeshStreamGLTF::load_animation(): can't find target node\n");
			return false;
		}

		// A sampler that gives no interpolation is handled by set_animation() like LINEAR.
		record.interpolation = sampler->getData("interpolation", String::null);
		if(!load_accessor(input, record.input) || !load_accessor(output, record.output)) return false;
		// times must be finite for the range and the sampling to mean anything
		for(float64_t time : record.input) {
			if(!std::isfinite(time)) {
				Log::printf(Log::Error, "MeshStreamGLTF::load_animation(): invalid input time\n");
				return false;
			}
		}
		uint32_t keys = record.input.size();
		// The width comes from the sizes and not from the accessor type, because a weights channel
		// stores several scalars per key. Four keys and 12 floats give 3 components. With
		// CUBICSPLINE each key holds three groups, so 36 floats give 9 and then 3.
		record.components = (keys) ? record.output.size() / keys : 0;
		if(record.interpolation == "CUBICSPLINE") record.components /= 3;

		const String &path = target->getData("path", String::null);
		Node &n = nodes[node];
		uint32_t flag = 0;
		// set_animation() writes this many values through target, so the component tests keep it
		// inside the field it points to; 16 is the length of morph.
		if(path == "translation" && record.components == 3) {
			// target points into an element of nodes, so nodes must not be resized while a record
			// is in use.
			record.target = n.translate.v;
			flag = Node::HasTranslate;
		} else if(path == "rotation" && record.components == 4) {
			record.target = &n.rotate.x;
			flag = Node::HasRotate;
		} else if(path == "scale" && record.components == 3) {
			record.target = n.scale.v;
			flag = Node::HasScale;
		} else if(path == "weights" && record.components <= 16) {
			record.target = n.morph;
			flag = Node::HasMorph;
		} else {
			Log::printf(Log::Warning, "MeshStreamGLTF::load_animation(): unknown path \"%s\" with %u components\n", path.get(), record.components);
			return false;
		}
		record.flags = flag;
		n.flags |= flag;
		return true;
	}

	/*
	 */
	void MeshStreamGLTF::set_animation(const Animation &record, float64_t time) {
		// Refused channels stay in the list with a null target and are passed over here.
		if(record.target == nullptr || record.input.empty()) return;
		uint32_t n = record.input.size();
		uint32_t components = record.components;
		uint32_t next = record.input.nextIndex(time);
		uint32_t prev = 0;
		// Before the first key and after the last one, prev and next are the same key, so k is 0
		// and the end value is held. Between keys at 1.0 and 3.0, a time of 1.5 gives k = 0.25.
		if(next == Maxu32) prev = next = n - 1;
		else prev = (next) ? next - 1 : 0;
		float64_t t0 = record.input[prev], t1 = record.input[next];
		float64_t k = (t0 < t1) ? (time - t0) / (t1 - t0) : 0.0;
		const float32_t *output = record.output.get();
		float64_t *target = record.target;
		const String &interpolation = record.interpolation;
		if(interpolation == "STEP") {
			for(uint32_t i = 0; i < components; i++) target[i] = output[prev * components + i];
		} else if(interpolation.empty() || interpolation == "LINEAR") {
			const float32_t *v0 = output + (size_t)prev * components;
			const float32_t *v1 = output + (size_t)next * components;
			// The flag is tested as well as the width, since a weights channel may also have four
			// components and must be blended one by one. The blended quaternion is normalised
			// later, in create_animation().
			if(components == 4 && (record.flags & Node::HasRotate)) {
				Quaterniond q0(v0[0], v0[1], v0[2], v0[3]);
				Quaterniond q1(v1[0], v1[1], v1[2], v1[3]);
				Quaterniond q = lerp(q0, q1, k);
				target[0] = q.x; target[1] = q.y; target[2] = q.z; target[3] = q.w;
			} else {
				for(uint32_t i = 0; i < components; i++) target[i] = v0[i] + k * ((float64_t)v1[i] - v0[i]);
			}
		} else if(interpolation == "CUBICSPLINE") {
			// per key: in-tangent, value, out-tangent
			float64_t h = t1 - t0;
			const float32_t *key0 = output + (size_t)prev * components * 3;
			const float32_t *key1 = output + (size_t)next * components * 3;
			float64_t k2 = k * k, l = 1.0 - k, l2 = l * l;
			// Cubic Hermite curve. Tangents are per unit of time, hence the factor h. At k = 0.5
			// the factors are 0.5 for y0 and y1, 0.125 h for b0 and -0.125 h for a1; at k = 0 only
			// y0 remains.
			for(uint32_t i = 0; i < components; i++) {
				float64_t y0 = key0[components + i], b0 = key0[components * 2 + i];
				float64_t y1 = key1[components + i], a1 = key1[i];
				target[i] = l2 * (2.0 * k + 1.0) * y0 + l2 * k * h * b0 + k2 * (3.0 - 2.0 * k) * y1 + k2 * (k - 1.0) * h * a1;
			}
		} else {
			Log::printf(Log::Warning, "MeshStreamGLTF::set_animation(): unknown interpolation \"%s\"\n", interpolation.get());
		}
	}

	/*
	 */
	bool MeshStreamGLTF::create_animation(Mesh &mesh, const Json *object, Array<Animation> &records, float64_t min, float64_t max) {
		// Without one usable channel the range is still empty. Returning false ends
		// load_animations(), while the sample limit below returns true and gives up this animation
		// alone.
		if(min > max) {
			Log::printf(Log::Error, "MeshStreamGLTF::create_animation(): invalid animation range\n");
			return false;
		}
		// Two seconds give 60 frames. load_animations() has already bounded the range, so the
		// product fits 32 bits. At least two frames are needed, or step would divide by zero.
		uint32_t frames = (uint32_t)((max - min) * (float64_t)FramesPerSecond);
		if(frames < 2) frames = 2;
		// every frame visits every channel and each node one drives: the product
		// is bounded, not only the range
		if((uint64_t)frames * records.size() > MaxSamples) {
			Log::printf(Log::Error, "MeshStreamGLTF::create_animation(): too many animation samples %u x %u\n", frames, records.size());
			return true;
		}
		// only the nodes a channel drives are sampled
		constexpr uint32_t DrivenFlags = Node::HasTranslate | Node::HasRotate | Node::HasScale | Node::HasMorph;
		Array<uint32_t> driven_nodes;
		for(uint32_t i = 0; i < nodes.size(); i++) {
			if(nodes[i].flags & DrivenFlags) driven_nodes.append(i);
		}
		MeshAnimation *animation = new MeshAnimation(object->getData("name", String::null).get());
		mesh.addAnimation(animation, true);

		// Both ends are sampled: 60 frames make 59 steps, so the last t lands on max, apart from
		// rounding.
		float64_t step = 1.0 / (frames - 1);
		for(uint32_t j = 0; j < frames; j++) {
			float64_t t = min + ((max - min) * j) * step;
			// The channels write their values into nodes first, and the node loop then reads the
			// finished pose. The position i in nodes also serves as the transform number in the
			// animation.
			for(const Animation &record : records) set_animation(record, t);
			for(uint32_t i : driven_nodes) {
				const Node &n = nodes[i];
				if(n.flags & Node::HasTranslate) animation->setTranslate(t, i, n.translate, 1e-6f);
				if(n.flags & Node::HasRotate) {
					Quaterniond q = normalize(n.rotate);
					animation->setRotate(t, i, Quaternionf((float32_t)q.x, (float32_t)q.y, (float32_t)q.z, (float32_t)q.w), 1e-6f);
				}
				if(n.flags & Node::HasScale) animation->setScale(t, i, Vector3f((float32_t)n.scale.x, (float32_t)n.scale.y, (float32_t)n.scale.z), 1e-6f);
				if(n.flags & Node::HasMorph) animation->setMorph(t, i, Vector4f((float32_t)n.morph[0], (float32_t)n.morph[1], (float32_t)n.morph[2], (float32_t)n.morph[3]), 1e-6f);
			}
		}
		// rest values of the parts no channel drives
		for(uint32_t i = 0; i < nodes.size(); i++) {
			const Node &n = nodes[i];
			if(!(n.flags & Node::HasTranslate) && (n.translate.x != 0.0 || n.translate.y != 0.0 || n.translate.z != 0.0)) animation->setTranslate(min, i, n.translate, 1e-6f);
			if(!(n.flags & Node::HasRotate) && !n.rotate.isIdentity()) {
				Quaterniond q = normalize(n.rotate);
				animation->setRotate(min, i, Quaternionf((float32_t)q.x, (float32_t)q.y, (float32_t)q.z, (float32_t)q.w), 1e-6f);
			}
			if(!(n.flags & Node::HasScale) && (n.scale.x != 1.0 || n.scale.y != 1.0 || n.scale.z != 1.0)) animation->setScale(min, i, Vector3f((float32_t)n.scale.x, (float32_t)n.scale.y, (float32_t)n.scale.z), 1e-6f);
		}
		return true;
	}

	bool MeshStreamGLTF::load_animations(Mesh &mesh) {
		const Json *animations = GLTFRead::child(&root, "animations");
		if(animations == nullptr || animations->getNumChildren() == 0) return true;

		// every animation starts from the rest pose with nothing driven
		Array<Node> rest = nodes;
		bool version_1 = is_version_1();
		const Json *first = nullptr;
		Array<Animation> records;
		float64_t min = EmptyMin, max = -EmptyMin;

		for(const Json *animation : animations->getChildren()) {
			const Json *channels = GLTFRead::child(animation, "channels");
			if(channels == nullptr) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't get animation channels\n");
				continue;
			}
			// In a 2.0 file each entry with channels starts afresh and becomes its own animation.
			// In a 1.0 file only the first one resets the state; later ones add their channels to
			// the same records, and one animation, named after the first, is built after the loop.
			if(!version_1 || first == nullptr) {
				first = animation;
				records.clear();
				min = EmptyMin;
				max = -EmptyMin;
				for(uint32_t i = 0; i < nodes.size(); i++) {
					Node &n = nodes[i];
					n.flags = 0;
					n.translate = rest[i].translate;
					n.rotate = rest[i].rotate;
					n.scale = rest[i].scale;
					memcpy(n.morph, rest[i].morph, sizeof(n.morph));
				}
			}
			for(const Json *channel : channels->getChildren()) {
				Animation &record = records.append();
				record = Animation();
				if(!load_animation(animation, channel, record)) {
					record.target = nullptr;
					continue;
				}
				if(record.input.empty()) continue;
				// a channel that would take the range past the sample limit is refused
				float64_t new_min = (record.input[0] < min) ? record.input[0] : min;
				float64_t new_max = (record.input.back() > max) ? record.input.back() : max;
				// The limit applies to the joint range of the channels so far: 1048576 frames at
				// 30 per second are about 34952 seconds. A first channel whose times run from 5
				// down to 2 fails the other test. min and max change only afterwards, so a refused
				// channel leaves them alone.
				if(new_max < new_min || (new_max - new_min) * (float64_t)FramesPerSecond > MaxFrames) {
					Log::printf(Log::Error, "MeshStreamGLTF::load_animation(): invalid animation range %g %g\n", record.input[0], record.input.back());
					record.target = nullptr;
					continue;
				}
				min = new_min;
				max = new_max;
			}
			if(!version_1) {
				if(!create_animation(mesh, animation, records, min, max)) return false;
			}
		}
		if(version_1 && first) {
			if(!create_animation(mesh, first, records, min, max)) return false;
		}
		return true;
	}

} // namespace Pelk
