// USD skeletons: a SkelRoot opens a skeleton context for its subtree, a
// Skeleton prim becomes a tree of joint nodes with bind and rest transforms,
// and a SkelAnimation prim becomes a record of joint samples that turns into
// a MeshAnimation once the prim walk has created every node.
#include <core/PelkLog.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	namespace {

		// the attribute's default value; false when it has none or it holds nothing
		template <class T> bool get_values(const Usd *attribute, Array<T> &values, uint32_t *components = nullptr) {
			// Clearing first means that a caller who gets false for want of a default value is
			// left with an empty array, not with values from an earlier read.
			values.clear();
			uint32_t index = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(index == Maxu32) return false;
			// Written only after a default property is found, so on a miss the caller's variable
			// keeps the value it had.
			if(components) *components = attribute->getPropertyComponents(index);
			return (attribute->getPropertyArray(index, values, 0) > 0);
		}

		const Usd *find_attribute(const Usd *usd, const char *name) {
			const Usd *ret = nullptr;
			for(const Usd *attribute : usd->getAttributes()) {
				// The loop does not stop at a match, so of two attributes with the same name the
				// last one wins; null means there is none.
				if(attribute->getName() == name) ret = attribute;
			}
			return ret;
		}

		// a stage metadata number of the layer root above the prim
		float64_t get_metadata(const Usd *usd, const char *name) {
			// Climbs through the parents and stops at the pseudo root, or at a node that has no
			// parent, so the number is read from the layer and not from the prim itself.
			const Usd *root = usd;
			while(root->getParent() && !root->isPseudoRoot()) root = root->getParent();
			return root->getPropertyNumberf64(name);
		}

	} // namespace

	/*
	 */
	MeshNode *MeshStreamUSD::load_skelroot(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		MeshNode *node = load_scope(usd, mesh, parent);
		// The outer context is kept in a local and put back after the walk, so a nested SkelRoot
		// hides it for its own subtree and the siblings that follow see the outer one again.
		Skeleton *previous = skeleton;
		Skeleton *current = new Skeleton();
		current->root = node;
		skeleton = current;
		for(const Usd *child : usd->getChildren()) load_node(child, mesh, node);
		skeleton = previous;
		// load_skeleton marks its claim by setting node and also stores the context in the
		// skeletons map, so a claimed context has to outlive this call.
		if(current->node == nullptr) {
			// unclaimed: the records made in its walk animate no joint
			for(Animation *animation : animations) {
				// Must run before the delete: create_animation looks up joints through this
				// pointer and takes null to mean that there is no skeleton.
				if(animation->skeleton == current) animation->skeleton = nullptr;
			}
			delete current;
		}
		return nullptr;
	}

	/*
	 */
	MeshNode *MeshStreamUSD::load_skeleton(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		String path = usd->getPathName();
		// A path that was loaded before is left alone, so its joint nodes are not created twice.
		if(skeletons.find(path)) return parent;

		const Usd *joints_attribute = find_attribute(usd, "joints");
		const Usd *names_attribute = find_attribute(usd, "jointNames");
		const Usd *bind_attribute = find_attribute(usd, "bindTransforms");
		const Usd *rest_attribute = find_attribute(usd, "restTransforms");

		if(skeleton == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): skeleton root is not defined\n");
			return parent;
		}
		// A context takes one Skeleton prim; a second one below the same SkelRoot is refused and
		// the first keeps its joints.
		if(skeleton->node) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): skeleton is already defined\n");
			return parent;
		}
		// The claim comes before the joints are read, so a failure further down still leaves the
		// skeleton registered with the joints made so far.
		skeleton->node = skeleton->root;
		skeletons.append(path, skeleton);

		// joints
		if(joints_attribute == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get joints attribute\n");
			return nullptr;
		}
		Array<String> joints;
		if(!get_values(joints_attribute, joints)) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get joints property\n");
			return nullptr;
		}
		Array<String> names;
		if(names_attribute) {
			if(!get_values(names_attribute, names)) {
				Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get joint names property\n");
				return nullptr;
			}
			// A wrong count is not fatal: with the list cleared, the loop below takes each name
			// from the joint path instead.
			if(names.size() != joints.size()) {
				Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): invalid number of joint names\n");
				names.clear();
			}
		}
		skeleton->joints.reserve(joints.size());
		// A parent has to come before its children in the list, because it is looked up among the
		// joints already added. A joint whose parent is not found is logged and hung below the
		// skeleton's parent node.
		for(uint32_t i = 0; i < joints.size(); i++) {
			const String &joint_path = joints[i];
			MeshNode *joint_parent = parent;
			// For "Hips/Spine/Chest" the last separator is at 10, so the parent path is
			// "Hips/Spine" and the name is "Chest". "Hips" has no separator and becomes a top
			// joint under its whole path.
			uint32_t separator = joint_path.rfind('/');
			if(separator != Maxu32) {
				auto it = skeleton->joint_names.find(joint_path.substring(0, separator));
				if(it) joint_parent = skeleton->joints[it->data].node;
				else Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't find root node for \"%s\"\n", joint_path.get());
			}
			String name = (names.size()) ? names[i] : (separator != Maxu32) ? joint_path.substring(separator + 1) : joint_path;
			Joint &joint = skeleton->joints.append();
			joint.name = joint_path;
			// identity until the bind transforms are read, so a failed read inverts to identity
			joint.bind_transform = Matrix4x3f::identity;
			joint.node = new MeshNode(&mesh, joint_parent, name.get());
			// When a path occurs twice both joints get a node, but the path then leads to the
			// later one, for children and for animations alike.
			auto it = skeleton->joint_names.find(joint_path);
			if(it) it->data = i;
			else skeleton->joint_names.append(joint_path, i);
		}

		// bind transforms
		if(bind_attribute == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get bind transforms attribute\n");
			return nullptr;
		}
		Array<float64_t> binds;
		uint32_t components = 0;
		if(!get_values(bind_attribute, binds, &components)) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get bind transforms property\n");
			return nullptr;
		}
		if(components != 16) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): invalid number of bind transforms components %u\n", components);
			return nullptr;
		}
		// The values are one flat run of 16 per joint, so 3 joints need exactly 48; this check
		// keeps the offsets in the loop below inside the array.
		if(binds.size() != joints.size() * 16) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): invalid number of bind transforms %u for %u joints\n", binds.size(), joints.size());
			return nullptr;
		}
		for(uint32_t i = 0; i < joints.size(); i++) {
			skeleton->joints[i].bind_transform = Matrix4x3f(get_matrix(binds.get() + i * 16));
		}

		// rest transforms
		if(rest_attribute == nullptr) {
			// Unlike the other read errors after the claim this one returns the parent: joints and
			// bind transforms are complete, and the nodes just keep the local transform they were
			// created with.
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get rest transforms attribute\n");
			return parent;
		}
		Array<float64_t> rests;
		if(!get_values(rest_attribute, rests, &components)) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): can't get rest transforms property\n");
			return nullptr;
		}
		if(components != 16) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): invalid number of rest transforms components %u\n", components);
			return nullptr;
		}
		if(rests.size() != joints.size() * 16) {
			Log::printf(Log::Error, "MeshStreamUSD::load_skeleton(): invalid number of rest transforms %u for %u joints\n", rests.size(), joints.size());
			return nullptr;
		}
		// Rest transforms are relative to the parent joint, which is why they go into the node as
		// its local transform without further conversion.
		for(uint32_t i = 0; i < joints.size(); i++) {
			skeleton->joints[i].node->setLocalTransform(get_matrix(rests.get() + i * 16));
		}
		return parent;
	}

	/*
	 */
	MeshNode *MeshStreamUSD::load_animation(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)mesh;
		const Usd *joints_attribute = find_attribute(usd, "joints");
		const Usd *translations = find_attribute(usd, "translations");
		const Usd *rotations = find_attribute(usd, "rotations");
		const Usd *scales = find_attribute(usd, "scales");

		if(skeleton == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::load_animation(): skeleton root is not defined\n");
			return parent;
		}
		// The record is listed before its channels are read, so one that fails below stays in the
		// list with what it has got; create_animation compares its sample counts again before
		// using them.
		Animation *animation = new Animation();
		animations.append(animation);
		animation->name = usd->getName();
		animation->skeleton = skeleton;
		float64_t fps = get_metadata(usd, "timeCodesPerSecond");
		// Time codes become seconds by this factor: 24 codes per second give 1/24. A rate of zero
		// or less would make the division meaningless, so FramesPerSecond stands in for it.
		animation->ifps = (fps > 0.0) ? 1.0 / fps : 1.0 / (float64_t)FramesPerSecond;
		animation->min_time = animation->ifps * get_metadata(usd, "startTimeCode");
		animation->max_time = animation->ifps * get_metadata(usd, "endTimeCode");

		if(joints_attribute == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::load_animation(): can't get joints attribute\n");
			return nullptr;
		}
		if(!get_values(joints_attribute, animation->joint_names)) {
			Log::printf(Log::Error, "MeshStreamUSD::load_animation(): can't get joints property\n");
			return nullptr;
		}

		// time-sampled channels: the first TimeSamples property of each
		auto get_samples = [](const Usd *attribute, Array<float64_t> &times, auto &samples, const char *name) -> bool {
			uint32_t index = attribute->findProperty(Usd::PropertyTypeTimeSamples);
			// A channel that holds just a default value has no time samples and is refused here; a
			// channel whose attribute is absent is skipped by the callers below and keeps empty
			// arrays.
			if(index == Maxu32 || attribute->getPropertyTimes(index, times) == 0) {
				Log::printf(Log::Error, "MeshStreamUSD::load_animation(): can't get %s times property\n", name);
				return false;
			}
			if(attribute->getPropertyArray(index, samples, Maxu32) == 0) {
				Log::printf(Log::Error, "MeshStreamUSD::load_animation(): can't get %s samples property\n", name);
				return false;
			}
			return true;
		};
		if(translations && !get_samples(translations, animation->translate_times, animation->translate_samples, "translation")) return nullptr;
		if(rotations && !get_samples(rotations, animation->rotate_times, animation->rotate_samples, "rotation")) return nullptr;
		if(scales && !get_samples(scales, animation->scale_times, animation->scale_samples, "bind scaling")) return nullptr;
		return parent;
	}

	/*
	 */
	bool MeshStreamUSD::create_animation(const Animation *animation, Mesh &mesh) {
		// Maps the animation's own joint order to mesh node indices by joint path, as the two
		// lists may differ in order and length. Maxu32 marks a joint without a node, and without a
		// skeleton that is every joint.
		uint32_t num_joints = animation->joint_names.size();
		Array<uint32_t> indices;
		indices.resize(num_joints);
		for(uint32_t i = 0; i < num_joints; i++) {
			indices[i] = Maxu32;
			if(animation->skeleton == nullptr) continue;
			auto it = animation->skeleton->joint_names.find(animation->joint_names[i]);
			if(it) indices[i] = animation->skeleton->joints[it->data].node->getIndex();
		}
		const char *name = animation->name.get();
		// Samples are flat, so 2 joints with 5 keys need 30 values here and 40 for rotations. A
		// missing channel passes as 0 equals 0. The size_t factor comes first so that the product
		// is not computed in 32 bits.
		if(animation->translate_samples.size() != (size_t)3 * num_joints * animation->translate_times.size()) {
			Log::printf(Log::Error, "MeshStreamUSD::create_animation(): invalid number of translate samples in \"%s\" animation\n", name);
			return false;
		}
		if(animation->rotate_samples.size() != (size_t)4 * num_joints * animation->rotate_times.size()) {
			Log::printf(Log::Error, "MeshStreamUSD::create_animation(): invalid number of rotate samples in \"%s\" animation\n", name);
			return false;
		}
		if(animation->scale_samples.size() != (size_t)3 * num_joints * animation->scale_times.size()) {
			Log::printf(Log::Error, "MeshStreamUSD::create_animation(): invalid number of scale samples in \"%s\" animation\n", name);
			return false;
		}

		// Created after the three count checks, so a refused record adds no animation to the mesh.
		MeshAnimation *mesh_animation = new MeshAnimation(&mesh, name);
		float64_t ifps = animation->ifps;
		float64_t min_time = animation->min_time;
		for(uint32_t i = 0; i < animation->translate_times.size(); i++) {
			// Keys are shifted so that the start time code lands on zero: at 24 codes per second
			// with start 48, min_time is 2 and key 60 becomes 60 / 24 - 2 = 0.5 seconds.
			float64_t time = ifps * animation->translate_times[i] - min_time;
			for(uint32_t j = 0; j < num_joints; j++) {
				if(indices[j] == Maxu32) continue;
				// All joints of one key lie together: with 2 joints, key 1 of joint 1 starts at 3
				// * (1 * 2 + 1) = 9.
				const float64_t *t = animation->translate_samples.get() + (size_t)3 * (i * num_joints + j);
				mesh_animation->setTranslate(time, indices[j], Vector3d(t[0], t[1], t[2]), 1e-6f);
			}
		}
		for(uint32_t i = 0; i < animation->rotate_times.size(); i++) {
			float64_t time = ifps * animation->rotate_times[i] - min_time;
			for(uint32_t j = 0; j < num_joints; j++) {
				if(indices[j] == Maxu32) continue;
				const float32_t *r = animation->rotate_samples.get() + (size_t)4 * (i * num_joints + j);
				mesh_animation->setRotate(time, indices[j], Quaternionf(r[0], r[1], r[2], r[3]), 1e-6f);
			}
		}
		for(uint32_t i = 0; i < animation->scale_times.size(); i++) {
			float64_t time = ifps * animation->scale_times[i] - min_time;
			for(uint32_t j = 0; j < num_joints; j++) {
				if(indices[j] == Maxu32) continue;
				const float32_t *s = animation->scale_samples.get() + (size_t)3 * (i * num_joints + j);
				mesh_animation->setScale(time, indices[j], Vector3f(s[0], s[1], s[2]), 1e-6f);
			}
		}
		// Prims with their own sampled transforms are added to this animation too, on its time
		// scale, whether or not it has a skeleton. An entry without a mesh node has no index to
		// write to and is skipped.
		for(auto it = nodes.begin(); it; ++it) {
			const Node &node = it->data;
			if(node.node == nullptr) continue;
			for(uint32_t k = 0; k < node.times.size(); k++) {
				mesh_animation->setTransform(ifps * node.times[k] - min_time, node.node->getIndex(), node.transforms[k], 1e-6f);
			}
		}
		return true;
	}

} // namespace Pelk
