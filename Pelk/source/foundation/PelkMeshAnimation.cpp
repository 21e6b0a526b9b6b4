// Animation: key tracks per node index, evaluated into local and global node
// matrices and morph weights by setTime; animated bounds from the stored
// bounds or from vertices blended with the morph weights. The tree walk keeps
// its own stack.
#include <cmath>

#include <core/PelkLog.h>

#include "PelkMesh.h"
#include "PelkMeshAnimation.h"
#include "PelkMeshGeometry.h"
#include "PelkMeshJoint.h"
#include "PelkMeshNode.h"

// the per-node operations need their mesh and one transform per node
#define MESH_ANIMATION_CHECK(NO_MESH, NO_TRANSFORMS) { \
	PELK_ASSERT(mesh != nullptr, NO_MESH); \
	PELK_ASSERT(mesh == nullptr || transforms.size() == mesh->getNumNodes(), NO_TRANSFORMS); \
	if(!is_attached()) return; \
}
// The trailing argument is the value to return: left empty it gives the plain return that the void
// setters need. After the assert the bad index is still rejected by the return, so it never
// reaches the array.
#define MESH_ANIMATION_INDEX(INDEX, ...) { \
	PELK_ASSERT((INDEX) < transforms.size(), "Array::operator[](): invalid index"); \
	if((INDEX) >= transforms.size()) return __VA_ARGS__; \
}

namespace Pelk {

	// morph targets take the weights of components 0..3: position sets 1..4
	static constexpr uint32_t MaxMorphTargets = 4;

	/*
	 */
	MeshAnimation::MeshAnimation(const char *name) : name(name) {

	}

	// Registration goes through the mesh, without the check that setMesh can ask for. The pointer
	// is used right after the assert, so a mesh is required here.
	MeshAnimation::MeshAnimation(Mesh *mesh, const char *name) : name(name) {
		PELK_ASSERT(mesh != nullptr, "MeshAnimation::MeshAnimation(): mesh is null");
		mesh->addAnimation(this, false);
	}

	// The mesh pointer and the index are left at their defaults, so a copy of an attached
	// animation is not listed in the source's mesh and has to be added on its own.
	MeshAnimation::MeshAnimation(const MeshAnimation *animation) : name(animation->name), transforms(animation->transforms), local_transforms(animation->local_transforms), global_transforms(animation->global_transforms), morph_transforms(animation->morph_transforms) {

	}

	MeshAnimation::MeshAnimation(const MeshAnimation &animation) : MeshAnimation(&animation) {

	}

	// Going through clear() first takes an attached animation out of its mesh, which would
	// otherwise keep a pointer to a destroyed object.
	MeshAnimation::~MeshAnimation() {
		clear();
		transforms.release();
		local_transforms.release();
		global_transforms.release();
		morph_transforms.release();
	}

	// Detaches as well as empties: the mesh is left first and the arrays shrink afterwards, so the
	// per-node rule no longer applies when the count drops to zero.
	void MeshAnimation::clear() {
		name.clear();
		if(mesh) mesh->removeAnimation(this);
		mesh = nullptr;
		index = Maxu32;
		setNumTransforms(0);
	}

	// A null argument detaches. The else branch can use mesh without a test, because m differs
	// from mesh and m is null there.
	void MeshAnimation::setMesh(Mesh *m, bool check) {
		if(m == mesh) return;
		if(m) m->addAnimation(this, check);
		else mesh->removeAnimation(this);
		// mesh is read again because the add or remove call above may have changed it. Resizing to
		// the node count restores the one-transform-per-node rule that is_attached() tests.
		if(mesh) setNumTransforms(mesh->getNumNodes());
	}

	// The evaluating and key-setting methods depend on both halves: node indices are used directly
	// as array indices, so a differing count would pair tracks with the wrong nodes or run past
	// the end.
	bool MeshAnimation::is_attached() const {
		return (mesh != nullptr && transforms.size() == mesh->getNumNodes());
	}

	/*
	 */
	void MeshAnimation::setNumTransforms(uint32_t num_transforms) {
		// The old size splits the work. Going from 5 to 3 clears tracks 3 and 4; going from 3 to 5
		// initialises entries 3 and 4 and leaves 0 to 2 with their keys and matrices.
		uint32_t size = transforms.size();
		// released tracks: a slot beyond the size keeps its old keys otherwise
		for(uint32_t i = num_transforms; i < size; i++) transforms[i].clear();
		// one node at a time grows by half again
		bool reserve = (num_transforms == size + 1);
		// The four arrays have to change size together, since one node index addresses all of
		// them. The reserve flag is set for a step such as 10 to 11, not for 10 to 20, where the
		// final count is taken as known.
		transforms.resize(num_transforms, reserve);
		local_transforms.resize(num_transforms, reserve);
		global_transforms.resize(num_transforms, reserve);
		morph_transforms.resize(num_transforms, reserve);
		for(uint32_t i = size; i < num_transforms; i++) {
			transforms[i].clear();
			local_transforms[i].setIdentity();
			global_transforms[i].setIdentity();
			morph_transforms[i] = Vector4f(0.0f);
		}
	}

	// With tracks A B C D and node 1, the swaps give A C D B, and B is then dropped from the back.
	// The later nodes each move down by one index, so the matrices and weights must close the same
	// gap.
	void MeshAnimation::remove_transform(uint32_t node) {
		if(node >= transforms.size()) return;
		// the tracks move down by swapping, not by copying their trees
		for(uint32_t i = node; i + 1 < transforms.size(); i++) transforms[i].swap(transforms[i + 1]);
		// After the swaps the last slot holds the removed node's tracks. They are cleared before
		// the pop because a slot beyond the size keeps its keys. The early return guarantees that
		// there is a last element.
		transforms.back().clear();
		transforms.removeBack();
		local_transforms.remove(node);
		global_transforms.remove(node);
		morph_transforms.remove(node);
	}

	// Same rotation as in remove_transform, but the moved tracks stay: A B C D with node 1 becomes
	// A C D B. The total count does not change, so the animation remains attached.
	void MeshAnimation::move_transform(uint32_t node) {
		if(node >= transforms.size()) return;
		for(uint32_t i = node; i + 1 < transforms.size(); i++) transforms[i].swap(transforms[i + 1]);
		// Copies, not references, because the remove calls below overwrite or drop these entries
		// before the values are appended again.
		Matrix4x3d local = local_transforms[node], global = global_transforms[node];
		Vector4f morph = morph_transforms[node];
		local_transforms.remove(node).append(local);
		global_transforms.remove(node).append(global);
		morph_transforms.remove(node).append(morph);
	}

	// Starting from Maxf32 makes the first real key time win. Without keys the minimum stays above
	// the maximum, an inverted range that setTime turns into a single time.
	float64_t MeshAnimation::getMinTime() const {
		float64_t ret = Maxf32;
		for(const MeshTransform &transform : transforms) ret = min(ret, transform.getMinTime());
		return ret;
	}

	float64_t MeshAnimation::getMaxTime() const {
		float64_t ret = -Maxf32;
		for(const MeshTransform &transform : transforms) ret = max(ret, transform.getMaxTime());
		return ret;
	}

	/*
	 */
	void MeshAnimation::setTransform(float64_t time, uint32_t node, const Matrix4x3d &transform, float32_t threshold) {
		// The setters share this pattern: an unattached animation or a bad node index asserts and
		// then leaves the keys untouched. A new key shows in the evaluated matrices only after the
		// next setTime.
		MESH_ANIMATION_CHECK("MeshAnimation::setTransform(): mesh is null", "MeshAnimation::setTransform(): invalid number of transforms")
		MESH_ANIMATION_INDEX(node)
		transforms[node].setTransform(time, transform, threshold);
	}

	void MeshAnimation::setTranslate(float64_t time, uint32_t node, const Vector3d &translate, float32_t threshold) {
		MESH_ANIMATION_CHECK("MeshAnimation::setTranslate(): mesh is null", "MeshAnimation::setTranslate(): invalid number of transforms")
		MESH_ANIMATION_INDEX(node)
		transforms[node].setTranslate(time, translate, threshold);
	}

	void MeshAnimation::setRotate(float64_t time, uint32_t node, const Quaternionf &rotate, float32_t threshold) {
		MESH_ANIMATION_CHECK("MeshAnimation::setRotate(): mesh is null", "MeshAnimation::setRotate(): invalid number of transforms")
		MESH_ANIMATION_INDEX(node)
		transforms[node].setRotate(time, rotate, threshold);
	}

	void MeshAnimation::setScale(float64_t time, uint32_t node, const Vector3f &scale, float32_t threshold) {
		MESH_ANIMATION_CHECK("MeshAnimation::setScale(): mesh is null", "MeshAnimation::setScale(): invalid number of transforms")
		MESH_ANIMATION_INDEX(node)
		transforms[node].setScale(time, scale, threshold);
	}

	void MeshAnimation::setMorph(float64_t time, uint32_t node, const Vector4f &morph, float32_t threshold) {
		MESH_ANIMATION_CHECK("MeshAnimation::setMorph(): mesh is null", "MeshAnimation::setMorph(): invalid number of transforms")
		MESH_ANIMATION_INDEX(node)
		transforms[node].setMorph(time, morph, threshold);
	}

	/*
	 */
	void MeshAnimation::setTime(float64_t time, const Matrix4x3d &transform, bool loop, float64_t from, float64_t to) {
		MESH_ANIMATION_CHECK("MeshAnimation::setTime(): mesh is null", "MeshAnimation::setTime(): invalid number of transforms")

		// the time wraps into [from', to'], or runs back through [to', from']
		if(loop) {
			// With keys over 0..10, from 2 and to 6 give begin 2 and end 6, while from 6 and to 2
			// select the reverse branch. Limits outside the keys are pulled to the nearest key
			// time.
			float64_t min_time = getMinTime();
			float64_t max_time = getMaxTime();
			float64_t begin = min(max(min_time, from), max_time);
			float64_t end = min(max(min_time, to), max_time);
			if(begin < end) {
				// fmod keeps the sign of its first argument, so times before begin need one period
				// added. In the range 2..6, time 9 leaves 3 and becomes 5; time 1 leaves -1,
				// corrected to 3, and also becomes 5.
				float64_t c = std::fmod(time - begin, end - begin);
				if(c < 0.0) c += end - begin;
				time = begin + c;
			} else if(begin > end) {
				// The phase is measured from the lower limit but subtracted from the upper one.
				// With begin 6 and end 2, time 3 leaves 1 and becomes 5, and time 5 leaves 3 and
				// becomes 3.
				float64_t c = std::fmod(time - end, begin - end);
				if(c < 0.0) c += begin - end;
				time = begin - c;
			} else {
				// An empty range cannot be a period, as fmod by zero gives NaN. Keys that share
				// one time, or no keys at all, therefore evaluate at one fixed time.
				time = begin;
			}
		}

		const Array<MeshNode*> &nodes = mesh->getNodes();
		// The local matrices of all nodes are finished before the walk, because the walk follows
		// the hierarchy and may need them in an order other than the index order.
		for(uint32_t i = 0; i < nodes.size(); i++) {
			const MeshTransform &t = transforms[i];
			// A node without transform keys takes its own local matrix, so an animation may drive
			// a few nodes and leave the others where the mesh has them.
			local_transforms[i] = (t.hasTransformKeys()) ? t.getTransform(time) : nodes[i]->getLocalTransform();
			morph_transforms[i] = t.getMorph(time);
		}

		// depth first below every root, in node order; children of other
		// meshes have no entry and are skipped with their subtrees
		Array<const MeshNode*> stack;
		for(const MeshNode *root : nodes) {
			if(root->getParent()) continue;
			// The caller's matrix enters once, on the left of each root. Descendants receive it
			// through their parent's global matrix, so multiplying it in again below would apply
			// it twice.
			global_transforms[root->getIndex()] = transform * local_transforms[root->getIndex()];
			stack.append(root);
			while(stack) {
				const MeshNode *node = stack.back();
				stack.removeBack();
				// This node's global matrix was written before it was pushed, so it is final here.
				// The reference holds through the loop because the array is not resized during the
				// walk.
				const Matrix4x3d &parent = global_transforms[node->getIndex()];
				const Array<MeshNode*> &children = node->getChildren();
				// Pushing in reverse makes the first child come off the stack first: children A
				// and B are pushed as B, A, and A's whole subtree is done before B's.
				for(uint32_t i = children.size(); i-- > 0;) {
					const MeshNode *child = children[i];
					if(child->getMesh() != mesh) continue;
					global_transforms[child->getIndex()] = parent * local_transforms[child->getIndex()];
					stack.append(child);
				}
			}
		}
	}

	/*
	 */
	const Matrix4x3d &MeshAnimation::getLocalTransform(uint32_t i) const {
		// The result is a reference into the array, so it should not be kept across a change in
		// the number of transforms. A bad index yields the shared identity.
		PELK_ASSERT(i < local_transforms.size(), "MeshAnimation::getLocalTransform(): invalid index");
		return (i < local_transforms.size()) ? local_transforms[i] : Matrix4x3d::identity;
	}

	const Matrix4x3d &MeshAnimation::getLocalTransform(const MeshNode *node) const {
		PELK_ASSERT(node != nullptr, "MeshAnimation::getLocalTransform(): node is null");
		if(node == nullptr) return Matrix4x3d::identity;
		return getLocalTransform(node->getIndex());
	}

	const Matrix4x3d &MeshAnimation::getLocalTransform(const MeshJoint *joint) const {
		PELK_ASSERT(joint != nullptr, "MeshAnimation::getLocalTransform(): joint is null");
		if(joint == nullptr) return Matrix4x3d::identity;
		return getLocalTransform(joint->getNodeIndex());
	}

	const Matrix4x3d &MeshAnimation::getGlobalTransform(uint32_t i) const {
		PELK_ASSERT(i < global_transforms.size(), "MeshAnimation::getGlobalTransform(): invalid index");
		return (i < global_transforms.size()) ? global_transforms[i] : Matrix4x3d::identity;
	}

	const Matrix4x3d &MeshAnimation::getGlobalTransform(const MeshNode *node) const {
		PELK_ASSERT(node != nullptr, "MeshAnimation::getGlobalTransform(): node is null");
		if(node == nullptr) return Matrix4x3d::identity;
		return getGlobalTransform(node->getIndex());
	}

	const Matrix4x3d &MeshAnimation::getGlobalTransform(const MeshJoint *joint) const {
		PELK_ASSERT(joint != nullptr, "MeshAnimation::getGlobalTransform(): joint is null");
		if(joint == nullptr) return Matrix4x3d::identity;
		return getGlobalTransform(joint->getNodeIndex());
	}

	const Vector4f &MeshAnimation::getMorphTransform(uint32_t i) const {
		// Static because a reference is returned; a local zero would be gone when the caller reads
		// it.
		static const Vector4f zero(0.0f);
		PELK_ASSERT(i < morph_transforms.size(), "MeshAnimation::getMorphTransform(): invalid index");
		return (i < morph_transforms.size()) ? morph_transforms[i] : zero;
	}

	const Vector4f &MeshAnimation::getMorphTransform(const MeshNode *node) const {
		static const Vector4f zero(0.0f);
		PELK_ASSERT(node != nullptr, "MeshAnimation::getMorphTransform(): node is null");
		if(node == nullptr) return zero;
		return getMorphTransform(node->getIndex());
	}

	/*
	 */
	// J = animated global matrix of the joint's node * (itransform * joint_itransform * transform)
	Matrix4x3d MeshAnimation::get_joint_transform(const MeshJoint *joint, const MeshGeometry *geometry) const {
		// Read from right to left: a vertex goes through the geometry transform, then into joint
		// space, then out through the animated node. The bind part is multiplied in single
		// precision and widened only for the double-precision global matrix.
		Matrix4x3f bind = joint->getITransform() * geometry->getJointITransform() * geometry->getTransform();
		return getGlobalTransform(joint) * Matrix4x3d(bind);
	}

	BoundBoxd MeshAnimation::getBoundBox() const {
		BoundBoxd ret;
		if(mesh == nullptr) return ret;
		for(const MeshNode *node : mesh->getNodes()) {
			// Nodes without geometries are left out, so a bare transform node does not stretch the
			// box to its position.
			if(node->getNumGeometries()) ret.expand(getBoundBox(node));
		}
		return ret;
	}

	BoundBoxd MeshAnimation::getBoundBox(const MeshNode *node) const {
		BoundBoxd ret;
		uint32_t i = node->getIndex();
		Matrix4x3d transform = getGlobalTransform(i) * node->getPivotTransform();
		const Vector4f &morph = getMorphTransform(i);
		// The index test comes first because it guards transforms[i]. With all weights zero the
		// blend would equal the base positions, so the costly pass over the vertices is taken only
		// for a non-zero weight.
		bool morphing = (i < transforms.size() && transforms[i].hasMorphKeys() && dot(morph, morph) > 0.0f);
		for(const MeshGeometry *geometry : node->getGeometries()) {
			BoundBoxd bound_box = (morphing) ? getBoundBox(geometry, morph) : getBoundBox(geometry);
			// Joint matrices already contain the animated global matrices, so applying the node
			// matrix to a jointed geometry would move its box twice. Other geometries still need
			// the node and pivot matrices.
			if(geometry->getNumJoints()) ret.expand(bound_box);
			else ret.expand(transformBoundBox(transform, bound_box));
		}
		return ret;
	}

	BoundBoxd MeshAnimation::getBoundBox(const MeshGeometry *geometry) const {
		BoundBoxd ret;
		for(const MeshJoint *joint : geometry->getJoints()) {
			if(joint->getNode() == nullptr) continue;
			Matrix4x3d transform = get_joint_transform(joint, geometry);
			ret.expand(getStoredBoundBox(transform, toBoundBoxd(joint->getBoundBox()), toBoundSphered(joint->getBoundSphere())));
		}
		// An untouched box has its minimum above its maximum, so this test asks whether some joint
		// with a node contributed. If none did, the geometry's own stored bounds are used.
		if(ret.min.x <= ret.max.x) return ret;
		return toBoundBoxd(getStoredBoundBox(geometry->getTransform(), geometry->getBoundBox(), geometry->getBoundSphere()));
	}

	BoundBoxd MeshAnimation::getBoundBox(const MeshGeometry *geometry, const Vector4f &morph) const {
		// the base positions and up to four targets of absolute positions
		const MeshAttribute *base = nullptr;
		const MeshAttribute *targets[MaxMorphTargets] = {};
		uint32_t num_targets = 0;
		for(const MeshAttribute *attribute : geometry->getAttributes()) {
			// Other position formats are passed over because the data is read below as an array of
			// Vector3f.
			if(attribute->getType() != MeshAttribute::TypePosition || attribute->getFormat() != FormatRGBf32) continue;
			uint32_t i = attribute->getIndex();
			if(i == 0 && base == nullptr) base = attribute;
			else if(i >= 1 && i <= MaxMorphTargets && targets[i - 1] == nullptr) {
				// Position set 1 goes to slot 0 and set 4 to slot 3, matching the weight
				// components. When a set occurs twice the first one is kept, and the count rises
				// once per filled slot.
				targets[i - 1] = attribute;
				num_targets++;
			}
		}
		if(base == nullptr || num_targets == 0) return getBoundBox(geometry);
		// The base gets what the present targets leave over, so the result equals base plus each
		// weight times (target - base). Weights 0.25 and 0.5 leave 0.25 for the base: positions 0,
		// 4 and 8 blend to 0 + 1 + 4 = 5.
		float32_t weight = 1.0f;
		for(uint32_t i = 0; i < MaxMorphTargets; i++) {
			if(targets[i] == nullptr) continue;
			// One vertex number indexes the base and every target, so a target of another size
			// would be read out of range or mismatched; the stored bounds are used instead.
			if(targets[i]->getSize() != base->getSize()) return getBoundBox(geometry);
			weight -= morph.v[i];
		}

		uint32_t size = base->getSize();
		const Vector3f *positions = static_cast<const Vector3f*>(base->getData());
		auto blend = [&](uint32_t v) {
			Vector3f ret = positions[v] * weight;
			for(uint32_t i = 0; i < MaxMorphTargets; i++) {
				if(targets[i]) ret += static_cast<const Vector3f*>(targets[i]->getData())[v] * morph.v[i];
			}
			return ret;
		};

		// Without joints the box ends in the geometry's parent space. The node overload applies
		// the node matrix afterwards, just as it does for the stored bounds.
		if(geometry->getNumJoints() == 0) {
			BoundBoxf bound_box;
			for(uint32_t v = 0; v < size; v++) bound_box.expand(blend(v));
			return toBoundBoxd(transformBoundBox(geometry->getTransform(), bound_box));
		}

		// Several joints can list the same vertex, so the blend is computed once per vertex and
		// only looked up in the joint loop.
		ArrayStack<Vector3f, 1024> blended(size);
		for(uint32_t v = 0; v < size; v++) blended[v] = blend(v);
		BoundBoxd ret;
		for(const MeshJoint *joint : geometry->getJoints()) {
			if(joint->getNode() == nullptr) continue;
			Matrix4x3d transform = get_joint_transform(joint, geometry);
			const MeshIndices *indices = joint->getIndices();
			bool listed = (indices && indices->getType() == MeshIndices::TypeJoint);
			if(listed && indices->getFormat() != FormatRu16 && indices->getFormat() != FormatRu32) {
				PELK_ASSERT(false, "MeshAnimation::getBoundBox(): unknown indices format");
				listed = false;
			}
			// A joint without a usable vertex list still has to be covered, so its stored bounds
			// stand in for it, without the morph.
			if(!listed) {
				ret.expand(getStoredBoundBox(transform, toBoundBoxd(joint->getBoundBox()), toBoundSphered(joint->getBoundSphere())));
				continue;
			}
			// Each joint's vertices are boxed before its matrix is applied. A skinned vertex whose
			// weights are non-negative and sum to one is an average of its per-joint positions, so
			// the union of these boxes encloses it.
			BoundBoxf bound_box;
			for(uint32_t i = 0; i < indices->getSize(); i++) {
				// an index past the vertices names nothing
				uint32_t v = indices->get(i);
				if(v < size) bound_box.expand(blended[v]);
			}
			ret.expand(transformBoundBox(transform, toBoundBoxd(bound_box)));
		}
		return ret;
	}

	/*
	 */
	void MeshAnimation::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		MESH_ANIMATION_CHECK("MeshAnimation::flipAxes(): mesh is null", "MeshAnimation::flipAxes(): invalid number of transforms")
		for(MeshTransform &transform : transforms) transform.flipAxes(axis_0, axis_1, sign);
		// The evaluated matrices are flipped along with the keys, so they agree without another
		// setTime. The Pelk:: prefix is needed because the member of the same name hides the free
		// function.
		for(Matrix4x3d &transform : local_transforms) Pelk::flipAxes(transform, axis_0, axis_1, sign);
		for(Matrix4x3d &transform : global_transforms) Pelk::flipAxes(transform, axis_0, axis_1, sign);
	}

	// Touches the keys alone and does not look at nodes, so no mesh is required. The evaluated
	// matrices keep their old values until the next setTime.
	void MeshAnimation::setTransform(const Vector3d &scale) {
		for(MeshTransform &transform : transforms) transform.setTransform(scale);
	}

	void MeshAnimation::setTransform(const Matrix4x3d &transform) {
		if(!is_attached()) return;
		const Array<MeshNode*> &nodes = mesh->getNodes();
		for(uint32_t i = 0; i < nodes.size(); i++) {
			// Changing the roots is enough, because setTime carries their motion down to the
			// children; changing a child as well would apply the matrix twice along its branch.
			if(nodes[i]->isRoot()) transforms[i].setTransform(transform);
		}
	}

	void MeshAnimation::optimizeTransforms(float32_t threshold) {
		for(MeshTransform &transform : transforms) transform.optimize(threshold);
	}

	size_t MeshAnimation::getMemory() const {
		size_t ret = name.memory() + sizeof(MeshAnimation);
		for(const MeshTransform &transform : transforms) ret += transform.getMemory();
		ret += (local_transforms.capacity() + global_transforms.capacity()) * sizeof(Matrix4x3d);
		return ret;
	}

} // namespace Pelk
