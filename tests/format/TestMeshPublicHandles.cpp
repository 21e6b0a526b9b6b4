// Public mesh handles: creation on first use, the counter word, ownership
// through the containers' add, remove and replace, destruction with copies,
// the constant null handles and the contract checks.
#include <string>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../source/format/NorvaneMeshPelk.h"

using namespace Norvane;
using NorvaneTest::LogLines;

namespace {

	template <class Public> int32_t word(const Public &h) {
		const auto &record = HandleWrapper<Public>::record(h);
		return (record.counter) ? HandleBits::load(record.counter) : 0;
	}

	template <class Public> struct MeshHandleTest : testing::Test { };
	using MeshHandleClasses = testing::Types<Mesh, MeshNode, MeshAttachment, MeshAnimation, MeshTransform, MeshGeometry, MeshIndices, MeshAttribute, MeshJoint, MeshMaterial>;
	class MeshHandleNames {
	public:
		template <class Public> static std::string GetName(int) { return Public::getClassNamePtr(); }
	};
	TYPED_TEST_SUITE(MeshHandleTest, MeshHandleClasses, MeshHandleNames);

} // namespace

// every class: three words, created owned on first use, the null handle, copies
TYPED_TEST(MeshHandleTest, LifeOfAHandle) {
	using Public = TypeParam;
	static_assert(sizeof(Public) == 3 * sizeof(void*));

	Public h;
	EXPECT_TRUE(h.isValidPtr());
	EXPECT_FALSE((bool)h);
	EXPECT_EQ(h.getCountPtr(), 0u);
	EXPECT_EQ(h.getInternalPtr(), nullptr);
	// even a constant query makes the object
	EXPECT_GT(static_cast<const Public&>(h).getMemory(), 0u);
	EXPECT_TRUE((bool)h);
	EXPECT_TRUE(h.isOwnerPtr());
	EXPECT_EQ(h.getCountPtr(), 1u);
	EXPECT_EQ(word(h), 0x10000001);
	EXPECT_STREQ(h.getClassName(), Public::getClassNamePtr());

	EXPECT_FALSE((bool)Public::null);
	EXPECT_FALSE(Public::null.isValidPtr());
	EXPECT_TRUE(Public::null.isConstPtr());
	EXPECT_EQ(HandleWrapper<Public>::get(Public::null), nullptr);

	// a clone owns a new object
	Public clone = h.clonePtr();
	EXPECT_TRUE(clone.isOwnerPtr());
	EXPECT_NE(clone.getInternalPtr(), h.getInternalPtr());
	EXPECT_EQ(word(clone), 0x10000001);

	// destroying through one of two copies destroys once and invalidates both
	Public copy = h;
	EXPECT_EQ(h.getCountPtr(), 2u);
	EXPECT_TRUE(copy == h);
	h.destroyPtr();
	EXPECT_TRUE(h.isValidPtr());
	EXPECT_FALSE((bool)h);
	EXPECT_FALSE((bool)copy);
	EXPECT_FALSE(copy.isValidPtr());
	EXPECT_FALSE(copy.isOwnerPtr());

	// the same object moved into its own handle: the source keeps it
	Public a;
	a.getMemory();
	Public b = a;
	b = std::move(a);
	EXPECT_TRUE((bool)a);
	EXPECT_EQ(a.getCountPtr(), 2u);
	// a moved-from handle is invalid and cannot create
	Public c = std::move(a);
	EXPECT_FALSE(a.isValidPtr());
	EXPECT_EQ(c.getCountPtr(), 2u);
}

TEST(MeshPublicHandleTest, NamingConstructorsCreateWhenTheyName) {
	EXPECT_FALSE((bool)MeshNode((const char*)nullptr));
	MeshNode empty_name("");
	EXPECT_TRUE((bool)empty_name);
	EXPECT_TRUE(empty_name.isOwnerPtr());
	EXPECT_EQ(std::string(MeshGeometry("g").getName().get()), "g");

	EXPECT_FALSE((bool)MeshAttribute(nullptr, 0));
	MeshAttribute indexed(nullptr, 2);
	EXPECT_TRUE((bool)indexed);
	EXPECT_EQ(indexed.getIndex(), 2u);

	MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32);
	EXPECT_TRUE(indices.isValidPtr());
	EXPECT_TRUE((bool)indices);
	EXPECT_EQ(indices.getSize(), 0u);
	EXPECT_EQ(indices.getType(), MeshIndices::TypeTriangle);
	MeshAttribute sized(MeshAttribute::TypeTexCoord, FormatRGf32, 4u, 1u);
	EXPECT_EQ(sized.getSize(), 4u);
	EXPECT_EQ(sized.getIndex(), 1u);
}

TEST(MeshPublicHandleTest, AccessorsReferWithAWordOfTheirOwn) {
	Mesh mesh;
	MeshNode node("root");
	mesh.addNode(node);
	MeshNode n0 = mesh.getNode(0);
	MeshNode n1 = mesh.getNode(0);
	EXPECT_TRUE(n0 == n1);
	EXPECT_TRUE(n0 == node);
	EXPECT_EQ(n0.getCountPtr(), 1u);
	EXPECT_EQ(n1.getCountPtr(), 1u);
	EXPECT_FALSE(n0.isOwnerPtr());
	EXPECT_FALSE(n0.isConstPtr());
	MeshNode copy = n0;
	EXPECT_EQ(n0.getCountPtr(), 2u);

	// the constant accessor gives a constant handle; the arrays give plain ones
	const Mesh &constant = mesh;
	EXPECT_TRUE(constant.getNode(0).isConstPtr());
	const Array<MeshNode> nodes = constant.getNodes();
	ASSERT_EQ(nodes.size(), 1u);
	EXPECT_FALSE(nodes[0].isConstPtr());
	EXPECT_FALSE(nodes[0].isOwnerPtr());
	EXPECT_TRUE(nodes[0] == node);

	// destroying a referring handle leaves the node in the mesh
	n0.destroyPtr();
	EXPECT_FALSE((bool)copy);
	EXPECT_EQ(mesh.getNumNodes(), 1u);
	EXPECT_EQ(std::string(mesh.getNode(0).getName().get()), "root");
}

TEST(MeshPublicHandleTest, AddTakesAndRemoveGivesBack) {
	Mesh mesh;
	MeshNode node("n");
	MeshNode copy = node;
	EXPECT_EQ(mesh.addNode(node), 0u);
	EXPECT_FALSE(node.isOwnerPtr());
	EXPECT_FALSE(copy.isOwnerPtr());
	EXPECT_TRUE(node.getMesh() == mesh);

	EXPECT_TRUE(mesh.removeNode(node));
	EXPECT_TRUE(node.isOwnerPtr());
	EXPECT_TRUE(copy.isOwnerPtr());
	EXPECT_EQ(mesh.getNumNodes(), 0u);
	// a removal that fails gives nothing
	MeshNode other("other");
	other.unacquirePtr();
	EXPECT_FALSE(mesh.removeNode(other));
	EXPECT_FALSE(other.isOwnerPtr());
	other.acquirePtr();
	// the counted allocator and the leak check see the node freed with its last handle
}

TEST(MeshPublicHandleTest, RefusedTakeLeavesTheObjectWithItsHandle) {
	// a node cannot be its own child: it stays free and owned by its handle
	MeshNode node("n");
	{
		LogLines log;
		EXPECT_EQ(node.addChild(node), ~0u);
		EXPECT_EQ(log.text(), "MeshNode::addChild(): invalid hierarchy\n");
	}
	EXPECT_TRUE(node.isOwnerPtr());

	// a cycle refused: the ancestor is in a mesh, which still owns it
	Mesh mesh;
	MeshNode root(mesh, "root");
	MeshNode child(&root, "child");
	{
		LogLines log;
		EXPECT_EQ(child.addChild(root), ~0u);
		EXPECT_EQ(log.lines.size(), 1u);
	}
	EXPECT_FALSE(root.isOwnerPtr());
	EXPECT_FALSE(child.isOwnerPtr());
	root.releaseChildren();

	// setting no parent frees the node again: an owner handle keeps it
	MeshNode parent("parent");
	MeshNode leaf("leaf");
	parent.addChild(leaf);
	EXPECT_FALSE(leaf.isOwnerPtr());
	EXPECT_TRUE(parent.removeChild(leaf));
	EXPECT_TRUE(leaf.isOwnerPtr());
}

TEST(MeshPublicHandleTest, ReplaceSwapsOwnershipOnlyWhenDone) {
	Mesh mesh;
	MeshGeometry old_geometry(mesh, "old");
	MeshGeometry geometry("new");
	EXPECT_FALSE(old_geometry.isOwnerPtr());
	EXPECT_TRUE(mesh.replaceGeometry(old_geometry, geometry));
	EXPECT_TRUE(old_geometry.isOwnerPtr());
	EXPECT_FALSE(geometry.isOwnerPtr());
	EXPECT_EQ(mesh.findGeometry(geometry), 0u);

	// the old geometry is no longer in the mesh: nothing changes
	MeshGeometry third("third");
	EXPECT_FALSE(mesh.replaceGeometry(old_geometry, third));
	EXPECT_TRUE(old_geometry.isOwnerPtr());
	EXPECT_TRUE(third.isOwnerPtr());
	EXPECT_FALSE(geometry.isOwnerPtr());
}

TEST(MeshPublicHandleTest, RootHasAnEmptyParent) {
	MeshNode root("root");
	const MeshNode &constant = root;
	MeshNode parent = constant.getParent();
	EXPECT_FALSE((bool)parent);
	EXPECT_TRUE(parent.isValidPtr());
	EXPECT_FALSE(parent.isConstPtr());
	EXPECT_TRUE(constant.isRoot());
	// the empty handle makes a new node of its own
	parent.setName("other");
	EXPECT_TRUE(parent.isOwnerPtr());
	EXPECT_TRUE(parent != root);
	EXPECT_TRUE(root.isRoot());
}

TEST(MeshPublicHandleTest, ClonesDropTheLinks) {
	MeshGeometry geometry("g");
	MeshNode node("n");
	MeshIndices indices(MeshIndices::TypeJoint, FormatRu16, 3u, "joints");
	geometry.addIndices(indices);
	MeshJoint joint(geometry, "j");
	joint.setNode(node);
	joint.setIndices(indices);

	MeshJoint joint_clone = joint.clonePtr();
	EXPECT_TRUE(joint_clone.isOwnerPtr());
	EXPECT_EQ(std::string(joint_clone.getName().get()), "j");
	EXPECT_FALSE((bool)joint_clone.getNode());
	EXPECT_FALSE((bool)joint_clone.getIndices());
	EXPECT_FALSE((bool)joint_clone.getGeometry());

	MeshIndices indices_clone = indices.clonePtr();
	EXPECT_EQ(indices_clone.getSize(), 3u);
	EXPECT_FALSE((bool)indices_clone.getGeometry());
	EXPECT_TRUE((bool)indices.getGeometry());
}

TEST(MeshPublicHandleTest, ConversionsOwnTheirResults) {
	MeshIndices triangles(MeshIndices::TypeTriangle, FormatRu16, 3u);
	for(uint32_t i = 0; i < 3; i++) triangles.set(i, i);

	MeshIndices lines = triangles.toType(MeshIndices::TypeLine);
	EXPECT_TRUE(lines.isOwnerPtr());
	EXPECT_EQ(lines.getSize(), 6u);
	MeshIndices wide = triangles.toFormat(FormatRu32);
	EXPECT_TRUE(wide.isOwnerPtr());
	EXPECT_EQ(wide.getFormat(), FormatRu32);

	LogLines log;
	MeshIndices refused = triangles.toType(MeshIndices::TypeEdge);
	EXPECT_FALSE((bool)refused);
	EXPECT_TRUE(refused.isValidPtr());
	EXPECT_FALSE(refused.isConstPtr());
	MeshIndices unsupported = triangles.toFormat(FormatRGBAf32);
	EXPECT_FALSE((bool)unsupported);
	EXPECT_TRUE(unsupported.isValidPtr());
	EXPECT_EQ(log.lines.size(), 2u);

	MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, 3u);
	MeshAttribute half = positions.toFormat(FormatRGBAf16);
	EXPECT_TRUE(half.isOwnerPtr());
	EXPECT_EQ(half.getSize(), 3u);
}

TEST(MeshPublicHandleTest, NullAsAConstantArgumentIsNoObject) {
	Mesh mesh;
	MeshNode node(mesh, "n");
	EXPECT_EQ(mesh.findNode(MeshNode::null), ~0u);
	MeshGeometry geometry("g");
	EXPECT_EQ(geometry.findAttribute(MeshAttribute::null), ~0u);
	EXPECT_FALSE(geometry.hasAttribute(MeshAttribute::null));
	EXPECT_EQ(geometry.getNumAttributes(MeshIndices::null), 0u);
}

// each text once: a death check runs the test program again
TEST(MeshPublicHandleTest, HandleContractChecks) {
	EXPECT_CHECK_DEATH(Mesh::null.getNumNodes(), "MeshImpl::ref\\(\\): is not constructed");
	Mesh mesh;
	MeshNode node(mesh, "n");
	[[maybe_unused]] const Mesh &constant = mesh;
	EXPECT_CHECK_DEATH({ MeshNode n = constant.getNode(0); n.setName("x"); }, "MeshNodeImpl::ref\\(\\): constant pointer");
	EXPECT_CHECK_DEATH({ MeshNode n = constant.getNode(0); Mesh other; other.addNode(n); }, "MeshNodeImpl::get\\(\\): constant pointer");
	EXPECT_CHECK_DEATH({ MeshNode n = constant.getNode(0); MeshNode m(n); }, "MeshNodeImpl::set\\(\\): constant pointer");
	EXPECT_CHECK_DEATH(mesh.getNode(1), "Array::operator\\[\\]\\(\\): invalid index");
}

TEST(MeshPublicHandleTest, ClassContractChecks) {
	MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32, 3u);
	EXPECT_CHECK_DEATH(indices.getPtr(3), "MeshIndices::getPtr\\(\\): invalid index");
	MeshJoint joint("j");
	EXPECT_CHECK_DEATH(joint.getNodeIndex(), "MeshJoint::getNodeIndex\\(\\): node is null");
	MeshMaterial material("m");
	EXPECT_CHECK_DEATH(material.getParameterFlags(0u), "MeshMaterial::getParameterFlags\\(\\): invalid index");
	MeshAnimation animation("a");
	EXPECT_CHECK_DEATH(animation.getGlobalTransform(MeshJoint::null), "MeshAnimation::getGlobalTransform\\(\\): joint is null");
}

// a removal from one container leaves the object in another: nothing is
// given back, and releasing the handle leaves the object where it is
TEST(MeshPublicHandleTest, RemovedChildStaysWithItsMesh) {
	Mesh mesh;
	MeshNode root(mesh, "root");
	MeshGeometry lod_0(mesh, "lod0");
	{
		MeshNode child(mesh, &root, "child");
		EXPECT_TRUE(root.removeChild(child));
		EXPECT_FALSE(child.isOwnerPtr());
		EXPECT_TRUE(child.isRoot());
		MeshGeometry lod_1(mesh, "lod1");
		lod_0.addChild0(lod_1);
		EXPECT_TRUE(lod_0.removeChild(lod_1));
		EXPECT_FALSE(lod_1.isOwnerPtr());
	}
	EXPECT_EQ(mesh.getNumNodes(), 2u);
	EXPECT_EQ(mesh.findNode("child"), 1u);
	EXPECT_EQ(mesh.getNumGeometries(), 2u);
	EXPECT_EQ(mesh.findGeometry("lod1"), 1u);
}
