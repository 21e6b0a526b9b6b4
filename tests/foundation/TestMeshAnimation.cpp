// Animations: evaluation below a root matrix, looped and backward time,
// animated bounds from stored bounds, from morph-blended vertices and through
// skin joints, track collapsing, axis flips and the checks of detached use.
#include <cmath>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>

using namespace Pelk;

namespace {

	// Compares the 4x3 matrices element by element. An error of 0.0 demands exact equality, which
	// the callers use where the evaluated matrix must be the very same product, not one rebuilt
	// from decomposed parts.
	void expect_near(const Matrix4x3d &m0, const Matrix4x3d &m1, float64_t error) {
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m0.m[i], m1.m[i], error) << "element " << i;
	}

	// Builds one float position set. The index picks its role in the morph tests: 0 is the base
	// shape and the sets after it are the blend targets. The attribute is allocated here and
	// handed on by the caller to a geometry.
	MeshAttribute *positions(uint32_t index, const std::vector<Vector3f> &values) {
		MeshAttribute *ret = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)values.size(), index);
		for(uint32_t i = 0; i < values.size(); i++) ret->set(i, values[i]);
		return ret;
	}

	// Compares both corners per axis. The default tolerance leaves room for the float boxes,
	// weights and matrices that feed the double results.
	void expect_box(const BoundBoxd &box, const Vector3d &min, const Vector3d &max, float64_t error = 1e-6) {
		for(uint32_t i = 0; i < 3; i++) {
			EXPECT_NEAR(box.min.v[i], min.v[i], error) << "min " << i;
			EXPECT_NEAR(box.max.v[i], max.v[i], error) << "max " << i;
		}
	}

} // namespace

// The nodes are created before the animation, whose constructor gives it one transform per node
// already in the mesh. Indices follow creation order: root 0, child 1, other 2.
TEST(MeshAnimationTest, EvaluationWithoutKeys) {
	Mesh mesh;
	MeshNode *root = new MeshNode(&mesh, "root");
	MeshNode *child = new MeshNode(&mesh, root, "child");
	MeshNode *other = new MeshNode(&mesh, "other");
	root->setLocalTransform(Matrix4x3d::translate(1.0, 0.0, 0.0) * Matrix4x3d::rotateZ(90.0));
	child->setLocalTransform(Matrix4x3d::translate(0.0, 2.0, 0.0));
	other->setLocalTransform(Matrix4x3d::scale(3.0));
	MeshAnimation *animation = new MeshAnimation(&mesh, "still");
	EXPECT_EQ(animation->getMesh(), &mesh);
	EXPECT_EQ(animation->getNumTransforms(), 3u);
	// With no keys the minimum time starts at the largest finite float, so the first key at a
	// usual time lowers it.
	EXPECT_EQ(animation->getMinTime(), 3.4028234663852886e38);

	// The root matrix is multiplied on the left of each parentless node, so both root and other
	// receive it, while child gets it once, through root. Local transforms are not affected.
	Matrix4x3d space = Matrix4x3d::translate(0.0, 0.0, 10.0);
	animation->setTime(7.0, space);
	expect_near(animation->getLocalTransform(child), child->getLocalTransform(), 0.0);
	expect_near(animation->getGlobalTransform(root), space * root->getLocalTransform(), 0.0);
	expect_near(animation->getGlobalTransform(child), space * root->getLocalTransform() * child->getLocalTransform(), 0.0);
	expect_near(animation->getGlobalTransform(2), space * other->getLocalTransform(), 0.0);
	EXPECT_EQ(animation->getMorphTransform(child), Vector4f(0.0f));
	// without a root matrix: the identity
	animation->setTime(7.0);
	// The matrix passed to the earlier setTime does not carry over; a call without one starts from
	// the identity again.
	expect_near(animation->getGlobalTransform(child), root->getLocalTransform() * child->getLocalTransform(), 0.0);

	// keys replace the node's own matrix; morph weights are read apart
	animation->setTranslate(0.0, 1, Vector3d(0.0, 0.0, 0.0), 0.0f);
	// Halfway between the keys at 0 and 2 the y value is 0 + (4 - 0) * 0.5 = 2. If keys were added
	// on top of the node's own translation of 2, it would read 4.
	animation->setTranslate(2.0, 1, Vector3d(0.0, 4.0, 0.0), 0.0f);
	animation->setMorph(0.0, 2, Vector4f(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
	animation->setMorph(2.0, 2, Vector4f(0.0f, 1.0f, 0.0f, 0.0f), 0.0f);
	animation->setTime(1.0);
	EXPECT_EQ(animation->getLocalTransform(1).getTranslate(), Vector3d(0.0, 2.0, 0.0));
	EXPECT_EQ(animation->getMorphTransform(other), Vector4f(0.5f, 0.5f, 0.0f, 0.0f));
	// Node 2 has morph keys only, so its matrix still comes from the node itself.
	expect_near(animation->getLocalTransform(other), other->getLocalTransform(), 0.0);
	EXPECT_EQ(animation->getMinTime(), 0.0);
	// The time range spans the keys of the whole animation, here the translation keys of node 1
	// and the morph keys of node 2.
	EXPECT_EQ(animation->getMaxTime(), 2.0);
}

TEST(MeshAnimationTest, LoopedTime) {
	// a translation x equal to the time shows the time evaluated
	struct Case { float64_t end, from, to, time, expected; };
	// The expected values follow from wrapping the time into the range, counted from its lower
	// end. For 1 to 3 at time 0.5: 0.5 - 1 = -0.5 wraps to 1.5 over a length of 2, giving 1 + 1.5
	// = 2.5. Backwards the same offset is taken off the upper end: 3 - 1.5 = 1.5. At time 2.0 on 0
	// to 2 the offset is 0, so forward gives 0 and backward gives 2.
	const Case cases[] = {
		{ 2.0, 0.0, 2.0, 5.0, 1.0 },
		{ 2.0, 0.0, 2.0, -0.5, 1.5 },
		{ 2.0, 0.0, 2.0, 2.0, 0.0 },
		// backwards
		{ 2.0, 2.0, 0.0, 0.5, 1.5 },
		{ 2.0, 2.0, 0.0, 2.0, 2.0 },
		// from = to holds its time
		{ 2.0, 1.5, 1.5, 123.0, 1.5 },
		// an inner range stays inside it both ways
		{ 4.0, 1.0, 3.0, 0.5, 2.5 },
		{ 4.0, 1.0, 3.0, 3.5, 1.5 },
		{ 4.0, 3.0, 1.0, 0.5, 1.5 },
		{ 4.0, 3.0, 1.0, 7.25, 2.75 },
		// the range is clamped to the keys
		{ 2.0, -10.0, 10.0, 3.0, 1.0 },
	};
	for(const Case &c : cases) {
		// Each case builds its own mesh and animation, so keys of one case cannot widen the time
		// range of the next.
		Mesh mesh;
		new MeshNode(&mesh, "node");
		MeshAnimation *animation = new MeshAnimation(&mesh, "loop");
		animation->setTranslate(0.0, 0, Vector3d(0.0), 0.0f);
		// Two keys, 0 at time 0 and end at time end, make a line of slope one, so x reads back the
		// time that was evaluated.
		animation->setTranslate(c.end, 0, Vector3d(c.end), 0.0f);
		animation->setTime(c.time, true, c.from, c.to);
		// The suffix in 0u matters: a plain literal 0 also converts to a null node pointer, and
		// the call could be ambiguous between the index and node overloads.
		EXPECT_DOUBLE_EQ(animation->getGlobalTransform(0u).getTranslate().x, c.expected) << c.from << " " << c.to << " " << c.time;
	}
}

TEST(MeshAnimationTest, StoredBounds) {
	Mesh mesh;
	MeshNode *empty = new MeshNode(&mesh, "empty");
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshAnimation *animation = new MeshAnimation(&mesh, "move");
	animation->setTime(0.0);
	// no node places a geometry
	EXPECT_FALSE(animation->getBoundBox().isValid());

	MeshGeometry *geometry = new MeshGeometry(&mesh, "box");
	node->addGeometry(geometry);
	geometry->setBoundBox(BoundBoxf(Vector3f(-1.0f), Vector3f(1.0f)));
	// The sphere is much larger than the box; the expected results show that it does not widen the
	// box.
	geometry->setBoundSphere(BoundSpheref(Vector3f(0.0f), 10.0f));
	geometry->setTransform(Matrix4x3f::scale(2.0f));
	node->setPivotTransform(Matrix4x3d::translate(0.0, 0.0, 1.0));
	empty->setLocalTransform(Matrix4x3d::translate(100.0, 0.0, 0.0));
	animation->setTranslate(0.0, 1, Vector3d(0.0), 0.0f);
	animation->setTranslate(1.0, 1, Vector3d(10.0, 0.0, 0.0), 0.0f);
	animation->setTime(0.5);
	// At time 0.5 the x translation is 5. The box of -1 to 1 is scaled to -2 to 2 by the geometry,
	// moved by 1 in z by the pivot, then by 5 in x by the node: x 3 to 7, y -2 to 2, z -1 to 3.
	expect_box(animation->getBoundBox(), Vector3d(3.0, -2.0, -1.0), Vector3d(7.0, 2.0, 3.0));

	// a skinned geometry follows its joints' animated nodes
	MeshJoint *joint = new MeshJoint("joint");
	joint->setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	joint->setBoundSphere(BoundSpheref(Vector3f(0.5f), 5.0f));
	joint->setITransform(Matrix4x3f::translate(0.0f, 1.0f, 0.0f));
	// The joint hangs on the other node, at x = 100, so following the joint and following the
	// geometry's own node give clearly different boxes.
	geometry->addJoint(joint, empty);
	geometry->setTransform(Matrix4x3f::identity);
	// J = animated global of the joint's node * joint itransform
	expect_box(animation->getBoundBox(geometry), Vector3d(100.0, 1.0, 0.0), Vector3d(101.0, 2.0, 1.0));
	// For the whole animation the skinned box is taken as it is: neither the pivot nor the
	// translation of the node holding the geometry is applied again. No new setTime is needed, as
	// the node matrices were evaluated earlier and the box is computed on request.
	expect_box(animation->getBoundBox(), Vector3d(100.0, 1.0, 0.0), Vector3d(101.0, 2.0, 1.0));
	// joints with empty boxes fall back to the geometry's own bounds
	joint->setBoundBox(BoundBoxf());
	expect_box(animation->getBoundBox(geometry), Vector3d(-1.0), Vector3d(1.0));
}

TEST(MeshAnimationTest, MorphedBounds) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshGeometry *geometry = new MeshGeometry(&mesh, "morphed");
	node->addGeometry(geometry);
	// The stored box is deliberately larger than the vertices, so a result of -5 to 5 shows the
	// stored bounds were used and a tighter one shows blending.
	geometry->setBoundBox(BoundBoxf(Vector3f(-5.0f), Vector3f(5.0f)));
	geometry->addAttribute(positions(0, { Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f) }));
	geometry->addAttribute(positions(1, { Vector3f(0.0f, 2.0f, 0.0f), Vector3f(1.0f, 2.0f, 0.0f) }));
	geometry->addAttribute(positions(2, { Vector3f(0.0f, 0.0f, 4.0f), Vector3f(1.0f, 0.0f, 4.0f) }));
	// position sets 5 and above take no part (the weights have four components)
	geometry->addAttribute(positions(5, { Vector3f(100.0f), Vector3f(100.0f) }));
	MeshAnimation *animation = new MeshAnimation(&mesh, "morph");

	// blended from absolute targets: w0 = 1 - 0.5 - 0.25
	expect_box(animation->getBoundBox(geometry, Vector4f(0.5f, 0.25f, 0.0f, 1.0f)), Vector3d(0.0, 1.0, 1.0), Vector3d(1.0, 1.0, 1.0));

	// through setTime: weights from the morph keys; zero weights use the stored bounds
	animation->setMorph(0.0, 0, Vector4f(0.0f), 0.0f);
	animation->setMorph(1.0, 0, Vector4f(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
	animation->setTime(0.0);
	expect_box(animation->getBoundBox(), Vector3d(-5.0), Vector3d(5.0));
	animation->setTime(1.0);
	// With the first weight at 1 the base weight is 0, so the box is exactly that of position set
	// 1.
	expect_box(animation->getBoundBox(), Vector3d(0.0, 2.0, 0.0), Vector3d(1.0, 2.0, 0.0));

	// a target of another size falls back to the stored bounds
	MeshAttribute *short_target = positions(3, { Vector3f(9.0f) });
	geometry->addAttribute(short_target);
	expect_box(animation->getBoundBox(), Vector3d(-5.0), Vector3d(5.0));
	geometry->removeAttribute(short_target);
	// The attribute must leave the geometry before it is deleted, or the geometry would keep a
	// dangling pointer.
	delete short_target;

	// a single position set never blends
	Mesh single;
	MeshGeometry *plain = new MeshGeometry(&single, "plain");
	plain->setBoundBox(BoundBoxf(Vector3f(-1.0f), Vector3f(1.0f)));
	plain->addAttribute(positions(0, { Vector3f(0.5f) }));
	MeshAnimation *still = new MeshAnimation(&single, "still");
	// Even with all weights at 1 the lone vertex at 0.5 is ignored and the stored box comes back.
	expect_box(still->getBoundBox(plain, Vector4f(1.0f)), Vector3d(-1.0), Vector3d(1.0));
}

TEST(MeshAnimationTest, SkinnedMorphedBounds) {
	Mesh mesh;
	MeshNode *bone = new MeshNode(&mesh, "bone");
	MeshNode *other = new MeshNode(&mesh, "other");
	MeshGeometry *geometry = new MeshGeometry(&mesh, "skin");
	geometry->addAttribute(positions(0, { Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) }));
	geometry->addAttribute(positions(1, { Vector3f(0.0f, 0.0f, 2.0f), Vector3f(1.0f, 0.0f, 2.0f), Vector3f(0.0f, 1.0f, 2.0f) }));
	// the first joint moves vertices 1 and 2 (and names one past the end); the second has no list
	MeshIndices *list = new MeshIndices(MeshIndices::TypeJoint, FormatRu16, 3);
	list->set(0, 1);
	list->set(1, 2);
	// Index 7 lies beyond the three vertices and must be skipped rather than read.
	list->set(2, 7);
	MeshJoint *listed = new MeshJoint("listed");
	geometry->addJoint(listed, bone, list);
	MeshJoint *stored = new MeshJoint("stored");
	stored->setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(0.5f)));
	geometry->addJoint(stored, other);
	bone->setLocalTransform(Matrix4x3d::translate(10.0, 0.0, 0.0));
	other->setLocalTransform(Matrix4x3d::translate(0.0, -10.0, 0.0));
	MeshAnimation *animation = new MeshAnimation(&mesh, "skin");
	// Skinned bounds read the evaluated matrices of the joint nodes, so setTime has to run after
	// the nodes are placed and before the query. The geometry itself is not attached to a node.
	animation->setTime(0.0);
	BoundBoxd box = animation->getBoundBox(geometry, Vector4f(0.5f, 0.0f, 0.0f, 0.0f));
	// The listed joint gives (10, 0, 1) to (11, 1, 1). The joint without a list uses its stored
	// box, moved to (0, -10, 0) to (0.5, -9.5, 0.5). The result is the union of the two.
	expect_box(box, Vector3d(0.0, -10.0, 0.0), Vector3d(11.0, 1.0, 1.0));
	// the listed joint alone: vertices 1 and 2 at half the target's height
	stored->setBoundBox(BoundBoxf());
	box = animation->getBoundBox(geometry, Vector4f(0.5f, 0.0f, 0.0f, 0.0f));
	expect_box(box, Vector3d(10.0, 0.0, 1.0), Vector3d(11.0, 1.0, 1.0));
}

TEST(MeshAnimationTest, OptimizeTransforms) {
	Mesh mesh;
	new MeshNode(&mesh, "node");
	MeshAnimation *animation = new MeshAnimation(&mesh, "idle");
	animation->setTranslate(0.0, 0, Vector3d(1.0, 2.0, 3.0), 0.0f);
	// The z difference of 1e-9 is below the 1e-6 threshold, so the two keys count as equal and
	// only the one at time 0 stays.
	animation->setTranslate(1.0, 0, Vector3d(1.0, 2.0, 3.0 + 1e-9), 0.0f);
	animation->setScale(0.0, 0, Vector3f(1.0f), 0.0f);
	animation->setScale(1.0, 0, Vector3f(1.0f), 0.0f);
	animation->setScale(2.0, 0, Vector3f(1.0f), 0.0f);
	animation->setRotate(0.0, 0, Quaternionf::identity, 0.0f);
	animation->setRotate(1.0, 0, Quaternionf::rotateX(1.0f), 0.0f);
	animation->optimizeTransforms(1e-6f);
	EXPECT_EQ(animation->getTranslateKeys(0u).size(), 1u);
	EXPECT_EQ(animation->getTranslateKeys(0u).begin()->key, 0.0);
	// Equal values alone do not guarantee a collapse: all three identical scale keys are kept.
	EXPECT_EQ(animation->getScaleKeys(0u).size(), 3u);
	// These two rotations differ by far more than the threshold, so both keys must survive.
	EXPECT_EQ(animation->getRotateKeys(0u).size(), 2u);
	EXPECT_EQ(animation->getMorphKeys(0u).size(), 0u);
}

TEST(MeshAnimationTest, WholeAnimationChanges) {
	Mesh mesh;
	MeshNode *root = new MeshNode(&mesh, "root");
	new MeshNode(&mesh, root, "child");
	MeshAnimation *animation = new MeshAnimation(&mesh, "walk");
	animation->setTranslate(0.0, 0, Vector3d(1.0, 2.0, 3.0), 0.0f);
	animation->setTranslate(0.0, 1, Vector3d(4.0, 5.0, 6.0), 0.0f);
	animation->setTime(0.0);

	// flips change the keys and the evaluated matrices alike
	animation->flipAxes(0, 1, Maxu32);
	// Swapping axes 0 and 1 turns (1, 2, 3) into (2, 1, 3) and the child's (4, 5, 6) into (5, 4,
	// 6). Their sum (7, 5, 9) is the child's global translation, current without another setTime.
	EXPECT_EQ(animation->getTransform(0).getTranslate(0.0), Vector3d(2.0, 1.0, 3.0));
	EXPECT_EQ(animation->getLocalTransform(0u).getTranslate(), Vector3d(2.0, 1.0, 3.0));
	EXPECT_EQ(animation->getGlobalTransform(1u).getTranslate(), Vector3d(7.0, 5.0, 9.0));

	// a matrix moves the roots only; a scale every translation
	animation->setTransform(Matrix4x3d::translate(0.0, 0.0, 10.0));
	EXPECT_EQ(animation->getTransform(0).getTranslate(0.0), Vector3d(2.0, 1.0, 13.0));
	// The child inherits the move through its parent; changing its own key as well would apply the
	// matrix twice.
	EXPECT_EQ(animation->getTransform(1).getTranslate(0.0), Vector3d(5.0, 4.0, 6.0));
	animation->setTransform(Vector3d(2.0));
	EXPECT_EQ(animation->getTransform(1).getTranslate(0.0), Vector3d(10.0, 8.0, 12.0));

	// a copy belongs to no mesh; clearing leaves the mesh
	MeshAnimation copy(animation);
	EXPECT_EQ(copy.getMesh(), nullptr);
	EXPECT_EQ(copy.getIndex(), Maxu32);
	EXPECT_EQ(copy.getTransform(1).getTranslate(0.0), Vector3d(10.0, 8.0, 12.0));
	EXPECT_GT(animation->getMemory(), sizeof(MeshAnimation));
	animation->setMesh(nullptr);
	EXPECT_EQ(mesh.getNumAnimations(), 0u);
	animation->setMesh(&mesh);
	EXPECT_EQ(animation->getIndex(), 0u);
	// Besides dropping the transforms, clear takes the animation off the mesh's list, so the test
	// owns it again and deletes it below.
	animation->clear();
	EXPECT_EQ(mesh.getNumAnimations(), 0u);
	EXPECT_EQ(animation->getNumTransforms(), 0u);
	delete animation;
}

TEST(MeshAnimationTest, DetachedUse) {
	MeshAnimation animation("free");
	EXPECT_EQ(animation.getMinTime(), 3.4028234663852886e38);
	// Without keys the range is inverted, minimum above maximum, which tells an empty animation
	// from one with a key at time 0.
	EXPECT_EQ(animation.getMaxTime(), -3.4028234663852886e38);
	// The expected messages are regular expressions, hence the escaped parentheses and brackets.
	EXPECT_CHECK_DEATH(animation.setTime(0.0), "MeshAnimation::setTime\\(\\): mesh is null");
	EXPECT_CHECK_DEATH(animation.getGlobalTransform(3u), "MeshAnimation::getGlobalTransform\\(\\): invalid index");
	Mesh mesh;
	new MeshNode(&mesh, "node");
	MeshAnimation *attached = new MeshAnimation(&mesh, "attached");
	// The mesh has one node, so index 1 is the first invalid one. The check that fires is the
	// array's own, as its message shows.
	EXPECT_CHECK_DEATH(attached->setRotate(0.0, 1, Quaternionf::identity, 0.0f), "Array::operator\\[\\]\\(\\): invalid index");
	// Two transforms against one node break the match between transforms and nodes that flipAxes
	// requires.
	attached->setNumTransforms(2);
	EXPECT_CHECK_DEATH(attached->flipAxes(0, 1, Maxu32), "MeshAnimation::flipAxes\\(\\): invalid number of transforms");
}

#ifdef NDEBUG
// Built only with NDEBUG, where execution is expected to go on past the failed checks.
TEST(MeshAnimationTest, DetachedUseIsHarmlessInRelease) {
	// the checked operations do nothing; the accessors give the identity
	MeshAnimation animation("free");
	animation.setTranslate(0.0, 0, Vector3d(1.0), 0.0f);
	animation.setTime(0.0);
	EXPECT_EQ(animation.getNumTransforms(), 0u);
	// Index 3 is out of range for an animation with no transforms at all.
	EXPECT_TRUE(animation.getGlobalTransform(3u).isIdentity());
	Mesh mesh;
	new MeshNode(&mesh, "node");
	MeshAnimation *attached = new MeshAnimation(&mesh, "attached");
	attached->setRotate(0.0, 1, Quaternionf::identity, 0.0f);
	// The rejected write to index 1 must not land in the neighbouring transform 0 either.
	EXPECT_FALSE(attached->getTransform(0).hasRotateKeys());
}
#endif
