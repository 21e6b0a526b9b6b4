// Scene nodes: parent and child links with the cycle refusal, geometry
// references, transform propagation, axis flips, scaling and subtree clones.
#include <NorvaneTest.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Compares the twelve stored elements one by one; an error of 0.0 asks for exact equality.
	void expect_near(const Matrix4x3d &m0, const Matrix4x3d &m1, float64_t error) {
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m0.m[i], m1.m[i], error) << "element " << i;
	}

} // namespace

TEST(MeshNodeTest, ParentsAndChildren) {
	MeshNode root("root");
	MeshNode *child = new MeshNode(&root, "child");
	EXPECT_EQ(child->getParent(), &root);
	EXPECT_EQ(child->getMesh(), nullptr);
	EXPECT_EQ(child->getIndex(), Maxu32);
	EXPECT_FALSE(child->isRoot());

	// adding a child of another parent moves it
	MeshNode other("other");
	EXPECT_EQ(other.addChild(child), 0u);
	EXPECT_EQ(root.getNumChildren(), 0u);
	EXPECT_EQ(child->getParent(), &other);
	// Both calls leave the links as they are: setParent() answers Maxu32 because it adds nothing,
	// while addChild() with true as its last argument gives the position the child already has.
	EXPECT_EQ(child->setParent(&other), Maxu32);
	EXPECT_EQ(other.addChild(child, true), 0u);
	EXPECT_EQ(child->setParent(&root), 0u);
	EXPECT_EQ(other.getNumChildren(), 0u);
	EXPECT_EQ(child->setParent(nullptr), Maxu32);
	EXPECT_EQ(root.getNumChildren(), 0u);
	EXPECT_TRUE(child->isRoot());

	// deleting a node orphans its children and leaves its parent
	MeshNode *middle = new MeshNode(&root, "middle");
	// The leaf is a local variable, so deleting middle may only cut the link; a node that deleted
	// its children here would free stack memory.
	MeshNode leaf(middle, "leaf");
	root.addChild(child);
	delete middle;
	EXPECT_EQ(leaf.getParent(), nullptr);
	EXPECT_EQ(root.getNumChildren(), 1u);
	EXPECT_EQ(root.findChild(child), 0u);

	// releasing deletes the children
	MeshNode *grandchild = new MeshNode(child, "grandchild");
	// Only the direct child is deleted. Its own child is orphaned by that and stays for the test
	// to delete; the variable child must not be used from here on.
	root.releaseChildren();
	EXPECT_EQ(root.getNumChildren(), 0u);
	EXPECT_EQ(grandchild->getParent(), nullptr);
	delete grandchild;
}

TEST(MeshNodeTest, CyclesAreRefused) {
	MeshNode a("a");
	MeshNode *b = new MeshNode(&a, "b");
	MeshNode *c = new MeshNode(b, "c");
	MeshNode *d = new MeshNode(c, "d");
	// the node itself and each ancestor; from a leaf and from a node with children
	struct Case { MeshNode *parent, *child; };
	// In the chain a, b, c, d each node is the parent of the next. The rows { c, c } and { b, b }
	// add a node to itself; the others put an ancestor below its own descendant, for example a
	// under d, which would close the loop a, b, c, d, a.
	const Case cases[] = { { c, c }, { d, &a }, { d, b }, { c, b }, { b, b }, { d, c } };
	for(const Case &k : cases) {
		LogLines log;
		EXPECT_EQ(k.parent->addChild(k.child), Maxu32) << k.parent->getName().get() << " " << k.child->getName().get();
		EXPECT_EQ(log.text(), "MeshNode::addChild(): invalid hierarchy\n");
		// A move takes the child away from its old parent, so the refusal has to come before that
		// step. The unchanged counts and parents show that nothing was detached.
		EXPECT_EQ(a.getNumChildren(), 1u);
		EXPECT_EQ(b->getNumChildren(), 1u);
		EXPECT_EQ(c->getNumChildren(), 1u);
		EXPECT_EQ(d->getNumChildren(), 0u);
		EXPECT_EQ(b->getParent(), &a);
		EXPECT_EQ(c->getParent(), b);
		EXPECT_EQ(a.getParent(), nullptr);
	}
	// a sibling subtree is no ancestor
	MeshNode *e = new MeshNode(&a, "e");
	EXPECT_EQ(e->addChild(c), 0u);
	EXPECT_EQ(b->getNumChildren(), 0u);
	// Deletes b and e, the direct children of a. With e gone c loses its parent but keeps d, so c
	// is deleted first and d, orphaned by that, after it.
	a.releaseChildren();
	EXPECT_EQ(c->getParent(), nullptr);
	delete c;
	EXPECT_EQ(d->getParent(), nullptr);
	delete d;
}

TEST(MeshNodeTest, Geometries) {
	MeshGeometry g0("g0"), g1("g1"), g2("g2");
	MeshNode node("node");
	EXPECT_EQ(node.addGeometry(&g0), 0u);
	// a geometry may be placed twice; check finds the first one
	EXPECT_EQ(node.addGeometry(&g0), 1u);
	// With true, a geometry that is already there gives its first position, 0; g1 is not there yet
	// and is appended as 2. The list is now g0, g0, g1.
	EXPECT_EQ(node.addGeometry(&g0, true), 0u);
	EXPECT_EQ(node.addGeometry(&g1, true), 2u);
	// Only the first match is replaced, which gives g2, g0, g1. Removing g0 then leaves g2, g1, so
	// neither a second removal nor a replacement finds it.
	EXPECT_TRUE(node.replaceGeometry(&g0, &g2));
	EXPECT_EQ(node.getGeometry(0), &g2);
	EXPECT_EQ(node.getGeometry(1), &g0);
	EXPECT_TRUE(node.removeGeometry(&g0));
	EXPECT_FALSE(node.removeGeometry(&g0));
	EXPECT_FALSE(node.replaceGeometry(&g0, &g1));
	EXPECT_EQ(node.getNumGeometries(), 2u);
	EXPECT_EQ(g1.getMesh(), nullptr);
	node.clearGeometries();
	EXPECT_EQ(node.getNumGeometries(), 0u);
}

TEST(MeshNodeTest, Propagation) {
	MeshNode root("root");
	MeshNode *child = new MeshNode(&root, "child");
	root.setLocalTransform(Matrix4x3d::translate(1.0, 0.0, 0.0));
	child->setLocalTransform(Matrix4x3d::translate(0.0, 2.0, 0.0));
	root.createGlobalTransforms(Matrix4x3d::identity);
	EXPECT_EQ(child->getGlobalTransform().getTranslate(), Vector3d(1.0, 2.0, 0.0));
	// Zeroing the local matrices makes sure that the next call rebuilds them from the global ones
	// and that no old value can pass. The child gets (1, 2, 0) less the parent's (1, 0, 0), so (0,
	// 2, 0).
	root.setLocalTransform(Matrix4x3d::zero);
	child->setLocalTransform(Matrix4x3d::zero);
	root.createLocalTransforms(Matrix4x3d::identity);
	expect_near(root.getLocalTransform(), Matrix4x3d::translate(1.0, 0.0, 0.0), 0.0);
	expect_near(child->getLocalTransform(), Matrix4x3d::translate(0.0, 2.0, 0.0), 0.0);

	// rotated parents and a parent space
	Matrix4x3d space = Matrix4x3d::rotateY(30.0) * Matrix4x3d::scale(2.0);
	root.setLocalTransform(Matrix4x3d::rotateZ(90.0) * Matrix4x3d::translate(1.0, 2.0, 3.0));
	child->setLocalTransform(Matrix4x3d::rotateX(45.0));
	MeshNode *grandchild = new MeshNode(child, "grandchild");
	grandchild->setLocalTransform(Matrix4x3d::translate(0.0, 0.0, 1.0));
	root.createGlobalTransforms(space);
	expect_near(grandchild->getGlobalTransform(), space * root.getLocalTransform() * child->getLocalTransform() * grandchild->getLocalTransform(), 1e-12);
	Matrix4x3d local = grandchild->getLocalTransform();
	// This direction takes the inverse of the parent space, which cancels the factor that
	// createGlobalTransforms() put in front. Passing space itself would apply it to the root a
	// second time.
	root.createLocalTransforms(inverse(space));
	expect_near(grandchild->getLocalTransform(), local, 1e-12);
	expect_near(root.getLocalTransform(), Matrix4x3d::rotateZ(90.0) * Matrix4x3d::translate(1.0, 2.0, 3.0), 1e-12);
	delete grandchild;
	delete child;
}

TEST(MeshNodeTest, FlipAxes) {
	struct Case { uint32_t axis_0, axis_1, sign; Vector3d translate; };
	// The first row swaps x and y, and Maxu32 negates nothing: (1, 2, 3) gives (2, 1, 3). Equal
	// axes swap nothing, so the second row only negates x. The third negates z and then swaps it
	// with y: (1, 2, -3) gives (1, -3, 2). The sign thus names an axis as it was before the swap.
	const Case cases[] = {
		{ 0, 1, Maxu32, Vector3d(2.0, 1.0, 3.0) },
		{ 0, 0, 0, Vector3d(-1.0, 2.0, 3.0) },
		{ 2, 1, 2, Vector3d(1.0, -3.0, 2.0) },
	};
	for(const Case &c : cases) {
		MeshNode node;
		node.setLocalTransform(Matrix4x3d::translate(1.0, 2.0, 3.0));
		node.setGlobalTransform(Matrix4x3d::translate(1.0, 2.0, 3.0) * Matrix4x3d::rotateZ(90.0));
		node.setPivotTransform(Matrix4x3d::translate(1.0, 2.0, 3.0));
		MeshAttachment *attachment = new MeshAttachment(&node);
		attachment->setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f));
		node.flipAxes(c.axis_0, c.axis_1, c.sign);
		EXPECT_EQ(node.getLocalTransform().getTranslate(), c.translate) << c.axis_0 << c.axis_1 << c.sign;
		EXPECT_EQ(node.getPivotTransform().getTranslate(), c.translate);
		EXPECT_EQ(attachment->getTransform().getTranslate(), Vector3f((float32_t)c.translate.x, (float32_t)c.translate.y, (float32_t)c.translate.z));
		EXPECT_TRUE(node.getLocalTransform().getRotate().isIdentity());
		// the flipped matrix maps flipped points: P * M * P^-1 * (P * p) = P * (M * p)
		Vector3d p(0.3, -0.7, 1.1);
		// Here the point is moved in the old axes and flipped afterwards, while the node moves the
		// point that is already flipped; both ways must meet. This also covers the rotation, which
		// the checks of the translations above leave out.
		Vector3d expected = Matrix4x3d::translate(1.0, 2.0, 3.0) * Matrix4x3d::rotateZ(90.0) * p;
		Vector3d flipped = p;
		flipVector(flipped, c.axis_0, c.axis_1, c.sign);
		flipVector(expected, c.axis_0, c.axis_1, c.sign);
		Vector3d result = node.getGlobalTransform() * flipped;
		for(uint32_t i = 0; i < 3; i++) EXPECT_NEAR(result.v[i], expected.v[i], 1e-12);
	}
}

TEST(MeshNodeTest, ScaleTranslations) {
	MeshNode node;
	Matrix4x3d rotation = Matrix4x3d::rotate(Vector3d(1.0, 2.0, 3.0), 50.0);
	node.setLocalTransform(Matrix4x3d::translate(1.0, 0.0, 0.0) * rotation);
	// Scales the translations alone: 1.0 times 2.0 gives 2.0, and the rotation stays free of
	// scale. The pivot is still the identity afterwards, as its translation is zero.
	node.setTransform(Vector3d(2.0, 2.0, 2.0));
	EXPECT_NEAR(node.getLocalTransform().getTranslate().x, 2.0, 1e-12);
	expect_near(node.getLocalTransform().getRotate(), rotation, 1e-12);
	EXPECT_TRUE(node.getPivotTransform().isIdentity());
}

TEST(MeshNodeTest, CloneSubtree) {
	Mesh source, dest;
	MeshGeometry *geometry = new MeshGeometry(&source, "geometry");
	MeshNode *root = new MeshNode(&source, "root");
	MeshNode *child_0 = new MeshNode(&source, root, "child_0");
	MeshNode *child_1 = new MeshNode(&source, root, "child_1");
	source.addGeometry(geometry, child_1);
	root->setLocalTransform(Matrix4x3d::translate(1.0, 2.0, 3.0));
	(new MeshAttachment(child_0, "light"))->addParameter("intensity", 2.0f);
	// Takes index 0 of dest, so the cloned root gets 1, and the three cloned nodes make four in
	// all.
	new MeshNode(&dest, "first");

	MeshNode *clone = root->clone(&dest);
	ASSERT_EQ(dest.getNumNodes(), 4u);
	EXPECT_EQ(clone->getIndex(), 1u);
	EXPECT_EQ(clone->getMesh(), &dest);
	expect_near(clone->getLocalTransform(), root->getLocalTransform(), 0.0);
	ASSERT_EQ(clone->getNumChildren(), 2u);
	EXPECT_EQ(clone->getChild(0)->getName(), "child_0");
	EXPECT_EQ(clone->getChild(1)->getName(), "child_1");
	EXPECT_EQ(clone->getChild(1)->getParent(), clone);
	// the same geometry objects, now also in the destination mesh
	// the same geometry objects; membership stays with the source
	EXPECT_EQ(clone->getChild(1)->getGeometry(0), geometry);
	EXPECT_EQ(geometry->getMesh(), &source);
	EXPECT_EQ(child_1->getGeometry(0), geometry);
	// attachments are copies
	ASSERT_EQ(clone->getChild(0)->getNumAttachments(), 1u);
	EXPECT_NE(clone->getChild(0)->getAttachment(0), child_0->getAttachment(0));
	EXPECT_EQ(clone->getChild(0)->getAttachment(0)->getParameterScalarf32("intensity"), 2.0f);
	EXPECT_EQ(source.getNumNodes(), 3u);
}
