// Geometries and skin joints: ownership and back links, the level-of-detail
// graph, deep copies, baked transforms, axis flips, winding, comparison and
// every consistency check of validate.
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Builds an index buffer and hands it to the geometry, which keeps it; the returned pointer is
	// only for binding and checks. The entries are always described to setData as 32-bit, while
	// the buffer itself has the requested format, so a test can write 0xff for an 8-bit buffer
	// with the same kind of list.
	MeshIndices *make_indices(MeshGeometry &geometry, MeshIndices::Type type, const std::vector<uint32_t> &entries, Format format = FormatRu32) {
		MeshIndices *indices = new MeshIndices(type, format, (uint32_t)entries.size());
		// data() of an empty vector may be null, so an empty list skips the copy and leaves a
		// buffer of size zero.
		if(entries.size()) indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
		geometry.addIndices(indices);
		return indices;
	}

	// The type is a parameter because normals and texture coordinates in these tests have the same
	// three-float layout as positions. A null indices pointer adds the attribute without a buffer.
	MeshAttribute *make_positions(MeshGeometry &geometry, const std::vector<Vector3f> &values, MeshIndices *indices, MeshAttribute::Type type = MeshAttribute::TypePosition) {
		MeshAttribute *attribute = new MeshAttribute(type, FormatRGBf32, (uint32_t)values.size());
		if(values.size()) attribute->setData(values.data(), (uint32_t)values.size(), sizeof(Vector3f));
		geometry.addAttribute(attribute, indices);
		return attribute;
	}

	// Writes each element's own number as its value: element 4 holds 4.0. A test that reorders
	// elements can then read from the value where an element came from, as the winding test does.
	MeshAttribute *make_values(MeshGeometry &geometry, MeshAttribute::Type type, uint32_t size, MeshIndices *indices) {
		MeshAttribute *attribute = new MeshAttribute(type, FormatRf32, size);
		for(uint32_t i = 0; i < size; i++) attribute->set<float32_t>(i, (float32_t)i);
		geometry.addAttribute(attribute, indices);
		return attribute;
	}

	// Compares each component with an absolute tolerance of 1e-5, since rotated values carry float
	// rounding. The label tells apart the many calls of one test, because a failure is reported
	// from inside this helper.
	void expect_near(const Vector3f &v0, const Vector3f &v1, const char *what) {
		EXPECT_NEAR(v0.x, v1.x, 1e-5f) << what;
		EXPECT_NEAR(v0.y, v1.y, 1e-5f) << what;
		EXPECT_NEAR(v0.z, v1.z, 1e-5f) << what;
	}

	void expect_near(const Matrix4x3f &m0, const Matrix4x3f &m1, const char *what) {
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m0.m[i], m1.m[i], 1e-5f) << what << " element " << i;
	}

	/// The change of basis as a matrix: negate axis sign, then swap two axes.
	Matrix4x3f flip_matrix(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		// Negation comes first, so sign names an axis as it was before the swap. For
		// flip_matrix(1, 2, 2) row 2 becomes (0, 0, -1, 0) and then trades places with row 1,
		// giving y' = -z and z' = y: the point (1, 2, 3) goes to (1, -3, 2).
		Matrix4x3f ret = Matrix4x3f::identity;
		// Maxu32 stands for no negation and must not be used as a row number.
		if(sign != Maxu32) ret.rows[sign].v[sign] = -1.0f;
		Vector4f row = ret.rows[axis_0];
		ret.rows[axis_0] = ret.rows[axis_1];
		ret.rows[axis_1] = row;
		return ret;
	}

} // namespace

/*****************************************************************************\
 *
 * Ownership
 *
\*****************************************************************************/

TEST(MeshGeometryTest, PartsKeepBackLinks) {
	// Both geometries are locals, and parts still listed when they go away are left to them. The
	// test deletes by hand only parts it wants to see leave, or has already taken out.
	MeshGeometry g0("g0"), g1("g1");
	MeshIndices *indices = make_indices(g0, MeshIndices::TypeTriangle, { 0, 1, 2 });
	// The attribute is bound to the index buffer here so that the later move has a buffer to take
	// along.
	MeshAttribute *attribute = make_values(g0, MeshAttribute::TypePosition, 3, indices);
	MeshJoint *joint = new MeshJoint(&g0, "joint");
	MeshMaterial *material = new MeshMaterial(&g0, "material");
	EXPECT_EQ(indices->getGeometry(), &g0);
	EXPECT_EQ(attribute->getGeometry(), &g0);
	EXPECT_EQ(joint->getGeometry(), &g0);
	EXPECT_EQ(material->getGeometry(), &g0);
	EXPECT_EQ(material->getIndex(), 0u);

	// adding to another geometry moves the attribute, and its buffer with it
	EXPECT_EQ(g1.addAttribute(attribute), 0u);
	EXPECT_EQ(g0.getNumAttributes(), 0u);
	EXPECT_EQ(attribute->getGeometry(), &g1);
	EXPECT_EQ(g1.getNumIndices(), 1u);
	EXPECT_EQ(indices->getGeometry(), &g1);
	EXPECT_EQ(g0.getNumIndices(), 0u);
	// check finds it in place
	EXPECT_EQ(g1.addAttribute(attribute, nullptr, true), 0u);
	// The third argument asks for a search first. The attribute is already listed, so its position
	// 0 comes back and the count stays at 1.
	EXPECT_EQ(g1.getNumAttributes(), 1u);

	// Moving from the part's side must have the same effect as adding on the geometry's side: the
	// part leaves the old list, joins the new one and has its back link changed.
	joint->setGeometry(&g1);
	material->setGeometry(&g1);
	EXPECT_EQ(g0.getNumJoints(), 0u);
	EXPECT_EQ(g0.getNumMaterials(), 0u);
	EXPECT_EQ(g1.findJoint("joint"), 0u);
	EXPECT_EQ(g1.findMaterial(material), 0u);

	// a part deleted on its own leaves its geometry
	delete attribute;
	EXPECT_EQ(g1.getNumAttributes(), 0u);
	delete joint;
	EXPECT_EQ(g1.getNumJoints(), 0u);
	// A null geometry detaches the material without deleting it, so from here the test owns it and
	// deletes it below.
	material->setGeometry(nullptr);
	EXPECT_EQ(material->getGeometry(), nullptr);
	EXPECT_EQ(g1.getNumMaterials(), 0u);
	delete material;

	// removal never deletes
	EXPECT_TRUE(g1.removeIndices(indices));
	// Removal clears the back link, which is why the second removal finds nothing and returns
	// false. The buffer now belongs to the caller.
	EXPECT_EQ(indices->getGeometry(), nullptr);
	EXPECT_FALSE(g1.removeIndices(indices));
	delete indices;
}

TEST(MeshGeometryTest, MeshMembership) {
	Mesh mesh;
	// The geometries come from the heap because the mesh owns what it lists: g0 is still a member
	// at the end and is not deleted here.
	MeshGeometry *g0 = new MeshGeometry(&mesh, "g0");
	MeshGeometry *g1 = new MeshGeometry(&mesh, "g1");
	EXPECT_EQ(g0->getMesh(), &mesh);
	EXPECT_EQ(g1->getIndex(), 1u);
	// leaving the mesh renumbers the others; joining again appends
	g0->setMesh(nullptr);
	EXPECT_EQ(g0->getMesh(), nullptr);
	// Outside a mesh a geometry has the index Maxu32. Materials behave differently: a removed one
	// keeps its old number.
	EXPECT_EQ(g0->getIndex(), Maxu32);
	EXPECT_EQ(g1->getIndex(), 0u);
	g0->setMesh(&mesh);
	EXPECT_EQ(g0->getIndex(), 1u);
	// With the check argument set, joining a mesh that already lists the geometry must not list it
	// twice, so the count stays at 2.
	g0->setMesh(&mesh, true);
	EXPECT_EQ(mesh.getNumGeometries(), 2u);
	// a deleted geometry leaves the mesh
	delete g1;
	// This stops the test on failure, because the next line reads entry 0.
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(mesh.getGeometry(0), g0);
	EXPECT_EQ(g0->getIndex(), 0u);
}

TEST(MeshGeometryTest, RemovingAMaterialRenumbers) {
	MeshGeometry geometry;
	MeshMaterial *m0 = new MeshMaterial(&geometry, "m0");
	MeshMaterial *m1 = new MeshMaterial(&geometry, "m1");
	MeshMaterial *m2 = new MeshMaterial(&geometry, "m2");
	// Taking out the middle one of three moves m2 from position 2 to 1. Each material stores its
	// own position, so the geometry has to rewrite the stored index of those behind the gap.
	EXPECT_TRUE(geometry.removeMaterial(m1));
	EXPECT_EQ(m2->getIndex(), 1u);
	EXPECT_EQ(geometry.findMaterial(m2), 1u);
	EXPECT_EQ(geometry.findMaterial(m1), Maxu32);
	// The removed material still carries 1, the same number m2 has now. An index alone therefore
	// does not prove membership, and findMaterial above has to answer Maxu32 for m1.
	EXPECT_EQ(m1->getIndex(), 1u);
	EXPECT_FALSE(geometry.removeMaterial(m1));

	// a replacement takes the position, the two exchange their index values
	EXPECT_TRUE(geometry.replaceMaterial(m0, m1));
	EXPECT_EQ(geometry.getMaterial(0), m1);
	EXPECT_EQ(m1->getIndex(), 0u);
	EXPECT_EQ(m0->getGeometry(), nullptr);
	EXPECT_EQ(geometry.findMaterial(m1), 0u);
	EXPECT_EQ(geometry.findMaterial("m2"), 1u);
	// m0 left the list in the first replacement, so there is no place to put m1 into and the call
	// reports false without changing anything.
	EXPECT_FALSE(geometry.replaceMaterial(m0, m1));
	delete m0;
}

TEST(MeshGeometryTest, IndexBufferReferences) {
	MeshGeometry geometry;
	MeshIndices *i0 = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
	MeshIndices *i1 = make_indices(geometry, MeshIndices::TypeMaterial, { 0 });
	MeshAttribute *attribute = make_values(geometry, MeshAttribute::TypePosition, 3, i0);
	MeshJoint *joint = new MeshJoint("joint");
	// The second argument is the node, left null here; the third binds the joint to the index
	// buffer.
	geometry.addJoint(joint, nullptr, i0);
	MeshMaterial *material = new MeshMaterial("material");
	geometry.addMaterial(material, i0);
	// i0 was already listed when the attribute, the joint and the material were bound to it, and
	// binding must not list it again.
	EXPECT_EQ(geometry.getNumIndices(), 2u);
	EXPECT_EQ(geometry.getNumAttributes(i0), 1u);
	// The cast selects the overload that takes an index buffer. The one attribute is bound to i0,
	// so the count for null is 0.
	EXPECT_EQ(geometry.getNumAttributes((const MeshIndices*)nullptr), 0u);

	// with check a listed buffer stays; without, it moves to the end and loses its references
	EXPECT_EQ(geometry.addIndices(i0, true), 0u);
	EXPECT_EQ(attribute->getIndices(), i0);
	// The list goes from i0, i1 to i1, i0. Adding without the check acts as a removal followed by
	// an append, and the removal is what clears the references tested below.
	EXPECT_EQ(geometry.addIndices(i0), 1u);
	EXPECT_EQ(geometry.getIndices(0u), i1);
	EXPECT_EQ(attribute->getIndices(), nullptr);
	EXPECT_EQ(joint->getIndices(), nullptr);
	EXPECT_EQ(material->getIndices(), nullptr);

	// a replacement carries the references over
	attribute->setIndices(i0);
	joint->setIndices(i0);
	// The attribute and the joint were bound to i0 again because the re-adding had unbound them.
	// The material was not, so it plays no part in the replacement.
	MeshIndices *i2 = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, "new");
	EXPECT_TRUE(geometry.replaceIndices(i0, i2));
	EXPECT_EQ(geometry.getIndices(1u), i2);
	EXPECT_EQ(i2->getGeometry(), &geometry);
	EXPECT_EQ(i0->getGeometry(), nullptr);
	EXPECT_EQ(attribute->getIndices(), i2);
	EXPECT_EQ(joint->getIndices(), i2);
	EXPECT_FALSE(geometry.replaceIndices(i0, i2));
	delete i0;
	// a buffer listed already takes the old one's place and leaves its own: listed once, deleted once
	MeshIndices *i3 = make_indices(geometry, MeshIndices::TypeGroup, { 0 });
	// The list is i1, i2, i3 before the call and i3, i2 after it. If i3 also kept its old place,
	// the geometry would hold one pointer twice and delete it twice at the end.
	EXPECT_TRUE(geometry.replaceIndices(i1, i3));
	EXPECT_EQ(geometry.getNumIndices(), 2u);
	EXPECT_EQ(geometry.getIndices(0u), i3);
	delete i1;
	// The old buffer has just been deleted, so the variable is pointed at the one that took its
	// place; the queries below use it.
	i1 = i3;

	// typed queries
	EXPECT_EQ(geometry.findIndices(MeshIndices::TypeTriangle), 1u);
	EXPECT_EQ(geometry.getIndices(MeshIndices::TypeGroup), i1);
	// The material buffer was the one replaced, so its type is no longer found. A typed query
	// without a match gives null.
	EXPECT_EQ(geometry.getIndices(MeshIndices::TypeMaterial), nullptr);
	EXPECT_EQ(geometry.getIndices(MeshIndices::TypeEdge), nullptr);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeTriangle), 1u);
	EXPECT_TRUE(geometry.hasSolidIndices());

	// clearing the buffers clears every reference to them
	geometry.clearIndices();
	EXPECT_EQ(geometry.getNumIndices(), 0u);
	EXPECT_EQ(attribute->getIndices(), nullptr);
	EXPECT_EQ(joint->getIndices(), nullptr);
}

// Both attributes start at index 0 of the same type; the explicit setIndex makes uv1 the second
// channel. Position in the geometry's list and channel index are separate numbers that happen to
// agree here.
TEST(MeshGeometryTest, AttributeLookup) {
	MeshGeometry geometry;
	MeshAttribute *uv0 = make_values(geometry, MeshAttribute::TypeTexCoord, 2, nullptr);
	MeshAttribute *uv1 = make_values(geometry, MeshAttribute::TypeTexCoord, 2, nullptr);
	uv1->setIndex(1);
	uv1->setName("second");
	EXPECT_EQ(geometry.findAttribute(MeshAttribute::TypeTexCoord, 1), 1u);
	EXPECT_EQ(geometry.findAttribute(MeshAttribute::TypeTexCoord, FormatRf32, 0), 0u);
	// The overload with a format needs type, format and channel to match: channel 0 exists, but
	// holds single floats.
	EXPECT_EQ(geometry.findAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 0), Maxu32);
	EXPECT_EQ(geometry.findAttribute("second", 1), 1u);
	// The name alone is not enough, since "second" is stored on channel 1.
	EXPECT_EQ(geometry.findAttribute("second", 0), Maxu32);
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeTexCoord, 1), uv1);
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeNormal, 0), nullptr);
	EXPECT_EQ(geometry.getNumAttributes(MeshAttribute::TypeTexCoord), 2u);

	MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32);
	EXPECT_TRUE(geometry.replaceAttribute(uv0, normal));
	// The replacement takes the list position of the old attribute, here 0, although it has
	// another type and format and no elements.
	EXPECT_EQ(geometry.findAttribute(normal), 0u);
	EXPECT_EQ(uv0->getGeometry(), nullptr);
	EXPECT_FALSE(geometry.replaceAttribute(uv0, normal));
	delete uv0;
	EXPECT_TRUE(geometry.removeAttribute(uv1));
	EXPECT_FALSE(geometry.removeAttribute(uv1));
	delete uv1;
}

/*****************************************************************************\
 *
 * Level-of-detail graph
 *
\*****************************************************************************/

TEST(MeshGeometryTest, LevelOfDetailLinks) {
	// The parents are locals, while the children come from the heap because releaseChildren
	// deletes them.
	MeshGeometry root("root"), other("other");
	MeshGeometry *child = new MeshGeometry("child");
	// setParent0 returns the child's position in the parent's list, or Maxu32 when no new link was
	// made.
	EXPECT_EQ(child->setParent0(&root), 0u);
	EXPECT_EQ(child->getParent0(), &root);
	EXPECT_FALSE(child->isRoot());
	// a parent already linked changes nothing
	EXPECT_EQ(child->setParent1(&root), Maxu32);
	// The request through the second link was refused as a whole, so that link stays empty.
	EXPECT_EQ(child->getParent1(), nullptr);

	// a new parent of the same link takes the child away from the old one
	EXPECT_EQ(other.addChild0(child), 0u);
	EXPECT_EQ(root.getNumChildren(), 0u);
	EXPECT_EQ(child->getParent0(), &other);
	EXPECT_EQ(other.addChild0(child, true), 0u);

	// A null parent detaches the child. Doing it again on a child without a parent changes nothing
	// and gives the same Maxu32.
	EXPECT_EQ(child->setParent0(nullptr), Maxu32);
	EXPECT_EQ(child->getParent0(), nullptr);
	EXPECT_EQ(other.getNumChildren(), 0u);
	EXPECT_EQ(child->setParent0(nullptr), Maxu32);
	EXPECT_TRUE(child->isRoot());

	// one child on both links of one parent is listed twice and deleted once
	root.addChild0(child);
	// Unlike setParent1 above, addChild1 accepts a parent that already holds the child on the
	// other link. The list then reads child, child, second, which puts second at position 2.
	root.addChild1(child);
	EXPECT_EQ(root.getNumChildren(), 2u);
	MeshGeometry *second = new MeshGeometry("second");
	root.addChild1(second);
	EXPECT_EQ(root.findChild(second), 2u);
	// Must delete child once although it is listed twice. Both pointers are dead after this call,
	// so only the parent is examined.
	root.releaseChildren();
	EXPECT_EQ(root.getNumChildren(), 0u);
}

TEST(MeshGeometryTest, DestroyedParentUnlinksChildren) {
	// The child is a local that outlives the parent, so the parent's destructor has to unlink it
	// without deleting it. Deletion of children belongs to releaseChildren.
	MeshGeometry child("child");
	{
		MeshGeometry parent("parent");
		child.setParent1(&parent);
		EXPECT_EQ(child.getParent1(), &parent);
	}
	EXPECT_EQ(child.getParent1(), nullptr);
	{
		// and a destroyed child leaves its parent's list
		MeshGeometry parent("parent");
		// Allocated on the heap so that it can be destroyed while the parent still exists.
		MeshGeometry *temporary = new MeshGeometry("temporary");
		parent.addChild0(temporary);
		delete temporary;
		EXPECT_EQ(parent.getNumChildren(), 0u);
	}
}

/*****************************************************************************\
 *
 * Copies and comparison
 *
\*****************************************************************************/

TEST(MeshGeometryTest, DeepCopyComparesEqual) {
	MeshGeometry geometry("source");
	MeshIndices *positions = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
	// A second triangle buffer that sends all three corners to the single normal. With two buffers
	// of one type, a copy that matched buffers by type instead of by position would link the
	// normals wrongly.
	MeshIndices *normals = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 0, 0 });
	MeshIndices *materials = make_indices(geometry, MeshIndices::TypeMaterial, { 0 });
	make_positions(geometry, { Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) }, positions);
	make_positions(geometry, { Vector3f(0.0f, 0.0f, 1.0f) }, normals, MeshAttribute::TypeNormal);
	MeshMaterial *material = new MeshMaterial(&geometry, "material");
	material->addParameter(MeshMaterial::TypeRoughness, 0.5f);
	material->setIndices(materials);
	geometry.setVisibilityRange(1.0f, 10.0f);
	geometry.setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f));
	MeshGeometry parent("parent");
	// Gives the source a parent so that isRoot on the copy shows that links to parents are not
	// copied. The parent is destroyed before the geometry and unlinks it.
	geometry.setParent0(&parent);

	MeshGeometry copy(geometry);
	EXPECT_EQ(copy.getName(), "source");
	EXPECT_TRUE(copy.isRoot());
	ASSERT_EQ(copy.getNumIndices(), 3u);
	// buffer i of the copy is the copy of buffer i, and the links follow
	EXPECT_EQ(copy.getAttribute(0)->getIndices(), copy.getIndices(0u));
	EXPECT_EQ(copy.getAttribute(1)->getIndices(), copy.getIndices(1u));
	EXPECT_EQ(copy.getMaterial(0)->getIndices(), copy.getIndices(2u));
	// Equal contents in a separate object: a shared pointer would be deleted by both geometries.
	EXPECT_NE(copy.getIndices(0u), positions);
	EXPECT_TRUE(copy.hasVisibilityRange());
	// The arguments are the motion, the tolerance and whether transforms count. A tolerance of 0
	// demands exact values. The source has a parent and the copy has none, so parent links do not
	// count.
	EXPECT_EQ(geometry.compare(&copy, Matrix4x3f::identity, 0.0f, true), 0);
	EXPECT_EQ(copy.compare(&geometry, Matrix4x3f::identity, 0.0f, true), 0);

	// transforms count only when spatial
	copy.setTransform(Matrix4x3f::identity);
	// The copy now has 0 where the source has the translation 1, and the smaller value on this
	// side orders first, hence -1.
	EXPECT_EQ(copy.compare(&geometry, Matrix4x3f::identity, 0.0f, true), -1);
	EXPECT_EQ(copy.compare(&geometry, Matrix4x3f::identity, 0.0f, false), 0);

	// copied joints have no node, so a skinned copy differs
	MeshNode node("node");
	geometry.addJoint(new MeshJoint("joint"), &node);
	// This copy is made through the constructor that takes a pointer. A joint refers to a node it
	// does not own, and the copy starts without one.
	MeshGeometry skinned(&geometry);
	EXPECT_EQ(skinned.getJoint(0)->getNode(), nullptr);
	EXPECT_NE(geometry.compare(&skinned, Matrix4x3f::identity, 0.0f, true), 0);

	// counts decide first, a smaller count on this side orders first
	MeshGeometry empty;
	// No index buffers against three decides the order before any content is read.
	EXPECT_EQ(empty.compare(&geometry, Matrix4x3f::identity, 0.0f, true), -1);
	EXPECT_EQ(geometry.compare(&empty, Matrix4x3f::identity, 0.0f, true), 1);
}

// A geometry equal to another one moved rigidly compares equal under that motion.
TEST(MeshGeometryTest, CompareUnderRigidTransform) {
	Matrix4x3f motion = Matrix4x3f::translate(5.0f, -1.0f, 2.0f) * Matrix4x3f::rotate(Vector3f(1.0f, 2.0f, 3.0f), 40.0f);
	const std::vector<Vector3f> points = { Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.5f) };
	const std::vector<Vector3f> directions = { Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f) };
	MeshGeometry g0, g1;
	MeshIndices *i0 = make_indices(g0, MeshIndices::TypeTriangle, { 0, 1, 2 });
	MeshIndices *i1 = make_indices(g1, MeshIndices::TypeTriangle, { 0, 1, 2 });
	std::vector<Vector3f> moved_points, moved_directions;
	// Positions take the whole motion, directions only its rotation. Adding the translation to a
	// normal would change its direction, so the expected normals are built from this reduced
	// matrix.
	Matrix4x3f rotation = motion.getRotate();
	for(const Vector3f &p : points) moved_points.push_back(motion * p);
	for(const Vector3f &d : directions) moved_directions.push_back(rotation * d);
	make_positions(g0, moved_points, i0);
	make_positions(g0, moved_directions, i0, MeshAttribute::TypeNormal);
	make_positions(g1, points, i1);
	make_positions(g1, directions, i1, MeshAttribute::TypeNormal);
	// g0 holds the moved data and g1 the data at rest, so the motion leads from the argument to
	// this geometry. The tolerance absorbs rounding in the products.
	EXPECT_EQ(g0.compare(&g1, motion, 1e-5f, true), 0);
	EXPECT_NE(g0.compare(&g1, Matrix4x3f::identity, 1e-5f, true), 0);
}

/*****************************************************************************\
 *
 * Transforms
 *
\*****************************************************************************/

TEST(MeshGeometryTest, BakedTransform) {
	MeshGeometry geometry;
	MeshIndices *indices = make_indices(geometry, MeshIndices::TypePoint, { 0, 1 });
	MeshAttribute *positions = make_positions(geometry, { Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 2.0f, 0.0f) }, indices);
	MeshAttribute *normals = make_positions(geometry, { Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) }, indices, MeshAttribute::TypeNormal);
	// Has the same format as the normals and the same first value, so only the attribute type can
	// be the reason it stays unchanged.
	MeshAttribute *texcoords = make_positions(geometry, { Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) }, indices, MeshAttribute::TypeTexCoord);
	MeshJoint *joint = new MeshJoint(&geometry, "joint");
	// The joint stores the inverse of its bind matrix, so a bind origin of (1, 1, 1) goes in as an
	// inverted translation.
	joint->setITransform(inverse(Matrix4x3f::translate(1.0f, 1.0f, 1.0f)));
	// Both bounds are set to valid values first, otherwise their being invalid after the bake
	// would prove nothing.
	geometry.setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	geometry.setBoundSphere(BoundSpheref(Vector3f(0.0f), 1.0f));

	// stored only
	Matrix4x3f t = Matrix4x3f::translate(0.0f, 0.0f, 3.0f) * Matrix4x3f::rotateZ(90.0f);
	EXPECT_TRUE(geometry.setTransform(t));
	expect_near(geometry.getTransform(), t, "stored transform");
	expect_near(positions->get<Vector3f>(0), Vector3f(1.0f, 0.0f, 0.0f), "position before");

	// Baking applies the matrix given, not the one stored before combined with it. The point (1,
	// 0, 0) turns to (0, 1, 0) and moves to (0, 1, 3); (0, 2, 0) ends at (-2, 0, 3).
	EXPECT_TRUE(geometry.setTransform(t, true));
	// The stored matrix has to become identity once its effect is in the vertices, or drawing with
	// it would apply the motion twice.
	expect_near(geometry.getTransform(), Matrix4x3f::identity, "transform after");
	expect_near(positions->get<Vector3f>(0), Vector3f(0.0f, 1.0f, 3.0f), "moved position");
	expect_near(positions->get<Vector3f>(1), Vector3f(-2.0f, 0.0f, 3.0f), "moved position");
	// Turned by 90 degrees but without the offset of 3 along z.
	expect_near(normals->get<Vector3f>(0), Vector3f(0.0f, 1.0f, 0.0f), "rotated normal");
	expect_near(texcoords->get<Vector3f>(0), Vector3f(1.0f, 0.0f, 0.0f), "texcoord");
	// The bounds are dropped and not transformed, so whoever bakes a transform has to set them
	// again before using them.
	EXPECT_FALSE(geometry.getBoundBox().isValid());
	EXPECT_FALSE(geometry.getBoundSphere().isValid());
	// the bind origin (1, 1, 1) moved to t * (1, 1, 1); rotation and scale stay
	expect_near(inverse(joint->getITransform()).getColumn3(), t * Vector3f(1.0f), "bind origin");
	// The origin (1, 1, 1) turns to (-1, 1, 1) and moves to (-1, 1, 4), yet the 90 degree turn
	// does not enter the bind rotation.
	expect_near(inverse(joint->getITransform()).getRotate(), Matrix4x3f::identity, "bind rotation");

	// a scale moves positions and bind origins only
	EXPECT_TRUE(geometry.setTransform(Vector3f(2.0f, 2.0f, 2.0f)));
	// The scale continues from the baked position: (0, 1, 3) times 2. The bind origin below goes
	// from (-1, 1, 4) to (-2, 2, 8), while the normal keeps its length of 1.
	expect_near(positions->get<Vector3f>(0), Vector3f(0.0f, 2.0f, 6.0f), "scaled position");
	expect_near(normals->get<Vector3f>(0), Vector3f(0.0f, 1.0f, 0.0f), "normal after scale");
	expect_near(inverse(joint->getITransform()).getColumn3(), (t * Vector3f(1.0f)) * 2.0f, "scaled bind origin");
	EXPECT_FALSE(geometry.getBoundBox().isValid());
}

TEST(MeshGeometryTest, TransformOfUnsupportedFormat) {
	MeshGeometry geometry;
	MeshIndices *indices = make_indices(geometry, MeshIndices::TypePoint, { 0 });
	MeshAttribute *packed = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBu10Au2n, 1);
	packed->set<uint32_t>(0, 0x12345678u);
	geometry.addAttribute(packed, indices);
	// Added after the packed attribute on purpose of order: the loop meets the unsupported format
	// first and must go on to reach this one.
	MeshAttribute *positions = make_positions(geometry, { Vector3f(1.0f) }, indices);
	LogLines log;
	// False does not mean nothing happened. There is no rollback, so after a failed bake some
	// attributes are moved and others are not.
	EXPECT_FALSE(geometry.setTransform(Matrix4x3f::translate(1.0f, 0.0f, 0.0f), true));
	EXPECT_EQ(log.lines.size(), 1u);
	// the other attributes are still transformed
	expect_near(positions->get<Vector3f>(0), Vector3f(2.0f, 1.0f, 1.0f), "position");
	// Compared as raw bits, so even a lossy round trip through floats would show.
	EXPECT_EQ(packed->get<uint32_t>(0), 0x12345678u);
}

TEST(MeshGeometryTest, FlipAxes) {
	MeshGeometry geometry;
	geometry.setBoundBox(BoundBoxf(Vector3f(0.0f, 1.0f, 2.0f), Vector3f(3.0f, 4.0f, 5.0f)));
	geometry.setBoundSphere(BoundSpheref(Vector3f(1.0f, 2.0f, 3.0f), 4.0f));
	// Translation, rotation and a different scale on each axis are combined so that a wrong
	// product order or a missing inverse changes the result.
	Matrix4x3f m = Matrix4x3f::translate(1.0f, 2.0f, 3.0f) * Matrix4x3f::rotate(Vector3f(1.0f, 1.0f, 0.0f), 30.0f) * Matrix4x3f::scale(1.0f, 2.0f, 3.0f);
	geometry.setTransform(m);
	geometry.setJointITransform(inverse(m));
	MeshJoint *joint = new MeshJoint(&geometry, "joint");
	joint->setBoundBox(BoundBoxf(Vector3f(0.0f, 1.0f, 2.0f), Vector3f(3.0f, 4.0f, 5.0f)));
	joint->setITransform(m);
	MeshIndices *indices = make_indices(geometry, MeshIndices::TypePoint, { 0 });
	MeshAttribute *positions = make_positions(geometry, { Vector3f(1.0f, 2.0f, 3.0f) }, indices);

	// Negates z, then swaps y and z, so y' = -z and z' = y. The z range 2 to 5 of the box becomes
	// the y range -5 to -2, and the y range 1 to 4 becomes the z range.
	geometry.flipAxes(1, 2, 2);
	// Negation reverses the order on its axis, so the old maximum 5 supplies the new minimum -5.
	// Flipping the two corners separately would leave min above max.
	expect_near(geometry.getBoundBox().min, Vector3f(0.0f, -5.0f, 1.0f), "box min");
	expect_near(geometry.getBoundBox().max, Vector3f(3.0f, -2.0f, 4.0f), "box max");
	expect_near(joint->getBoundBox().min, Vector3f(0.0f, -5.0f, 1.0f), "joint box min");
	expect_near(geometry.getBoundSphere().center, Vector3f(1.0f, -3.0f, 2.0f), "sphere centre");
	EXPECT_EQ(geometry.getBoundSphere().radius, 4.0f);
	expect_near(positions->get<Vector3f>(0), Vector3f(1.0f, -3.0f, 2.0f), "position");
	// F m F^-1 on every matrix
	Matrix4x3f f = flip_matrix(1, 2, 2);
	// Vertices become F p, so a matrix has to undo the flip, act in the old axes and flip again.
	// The inverse transform follows the same rule, which keeps the two matrices inverse to each
	// other.
	expect_near(geometry.getTransform(), f * m * inverse(f), "transform");
	expect_near(geometry.getJointITransform(), f * inverse(m) * inverse(f), "joint inverse transform");
	expect_near(joint->getITransform(), f * m * inverse(f), "joint transform");

	// without negation
	geometry.setBoundBox(BoundBoxf(Vector3f(0.0f, 1.0f, 2.0f), Vector3f(3.0f, 4.0f, 5.0f)));
	// Maxu32 swaps x and y without a sign change, so min stays min: (0, 1, 2) becomes (1, 0, 2).
	geometry.flipAxes(0, 1, Maxu32);
	expect_near(geometry.getBoundBox().min, Vector3f(1.0f, 0.0f, 2.0f), "box min");
}

TEST(MeshGeometryTest, FlipWinding) {
	MeshGeometry geometry;
	MeshIndices *triangles = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 3, 4, 5 });
	MeshIndices *materials = make_indices(geometry, MeshIndices::TypeMaterial, { 0, 1 });
	make_values(geometry, MeshAttribute::TypePosition, 6, triangles);
	// It has no buffer and six elements, one for each triangle corner, so its elements must be
	// swapped together with the indices.
	MeshAttribute *corners = make_values(geometry, MeshAttribute::TypeColor, 6, nullptr);
	// Four elements do not match the six corners, so this data cannot be per corner and has to
	// stay as it is.
	MeshAttribute *other = make_values(geometry, MeshAttribute::TypeWeights, 4, nullptr);
	geometry.flipWinding();
	// The first corner of a triangle stays and the other two trade places: 0, 1, 2 becomes 0, 2, 1
	// and 3, 4, 5 becomes 3, 5, 4. The material entries count triangles, not corners, and keep
	// their order.
	EXPECT_EQ(triangles->get(1), 2u);
	EXPECT_EQ(triangles->get(2), 1u);
	EXPECT_EQ(materials->get(1), 1u);
	// per-corner data follows the corners, other sizes stay
	EXPECT_EQ(corners->get<float32_t>(1), 2.0f);
	EXPECT_EQ(corners->get<float32_t>(4), 5.0f);
	EXPECT_EQ(other->get<float32_t>(1), 1.0f);
}

TEST(MeshGeometryTest, IsOptimized) {
	MeshGeometry geometry;
	EXPECT_FALSE(geometry.isOptimized());
	MeshIndices *i0 = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
	// Same entries as i0 in another object. It does not spoil the result while no attribute uses
	// it, but an attribute bound to it does: the shared buffer is judged by identity, not by
	// content.
	MeshIndices *i1 = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
	make_values(geometry, MeshAttribute::TypePosition, 3, i0);
	make_values(geometry, MeshAttribute::TypeNormal, 3, i0);
	EXPECT_TRUE(geometry.isOptimized());
	MeshAttribute *uv = make_values(geometry, MeshAttribute::TypeTexCoord, 3, i1);
	EXPECT_FALSE(geometry.isOptimized());
	// An attribute without a buffer does not share the common one either, so the result stays
	// false.
	uv->setIndices(nullptr);
	EXPECT_FALSE(geometry.isOptimized());
}

/*****************************************************************************\
 *
 * Joints
 *
\*****************************************************************************/

TEST(MeshJointTest, CompareByNodeThenInverseTransform) {
	MeshNode n0("n0"), n1("n1");
	MeshJoint j0("j0"), j1("j1");
	j0.setNode(&n0);
	j1.setNode(&n0);
	Matrix4x3f m = Matrix4x3f::rotateX(30.0f);
	j0.setITransform(m);
	struct Case {
		float32_t delta;
		int32_t result;
	};
	// The differences lie on both sides of the tolerance: 5e-7 still counts as equal, 2e-6 does
	// not. The changed element has a magnitude of 0.5, where floats are at most 6e-8 apart, so the
	// small steps survive rounding. A larger value in j1 puts j0 first, hence -1.
	for(const Case &c : { Case{ 5e-7f, 0 }, Case{ 2e-6f, -1 }, Case{ -2e-6f, 1 } }) {
		Matrix4x3f moved = m;
		moved.m12 += c.delta;
		j1.setITransform(moved);
		EXPECT_EQ(j0.compare(&j1, true), c.result) << c.delta;
		// Without the spatial flag the inverse transform is ignored, and the shared node alone
		// makes the joints equal.
		EXPECT_EQ(j0.compare(&j1, false), 0) << c.delta;
	}
	// names and bounds do not count, nodes do
	j1.setITransform(m);
	j1.setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	EXPECT_EQ(j0.compare(&j1, true), 0);
	j1.setNode(&n1);
	// Which node orders first is left open. The next line asks only that exchanging the sides
	// reverses the sign, which sorting relies on.
	EXPECT_NE(j0.compare(&j1, false), 0);
	EXPECT_EQ(j0.compare(&j1, false), -j1.compare(&j0, false));
}

TEST(MeshJointTest, NodeTransformsAndCopies) {
	MeshNode node("node");
	node.setLocalTransform(Matrix4x3d::translate(1.0, 2.0, 3.0));
	MeshGeometry geometry;
	MeshJoint joint(&geometry, "joint");
	// The constructor has already listed the joint. The last argument makes the geometry look for
	// it first, so this call only attaches the node and the count stays 1.
	geometry.addJoint(&joint, &node, nullptr, true);
	EXPECT_EQ(geometry.getNumJoints(), 1u);
	EXPECT_EQ(geometry.findJoint(&node), 0u);
	// The joint keeps no local transform of its own here but reports the node's, whose x
	// translation is 1.
	EXPECT_EQ(joint.getLocalTransform().m03, 1.0);
	EXPECT_EQ(joint.getNodeIndex(), node.getIndex());

	joint.setITransform(Matrix4x3f::scale(2.0f));
	MeshJoint copy(joint);
	EXPECT_EQ(copy.getName(), "joint");
	// A copy keeps the name and the inverse transform but neither the node nor the membership. It
	// can be changed or destroyed without touching the geometry.
	EXPECT_EQ(copy.getNode(), nullptr);
	EXPECT_EQ(copy.getGeometry(), nullptr);
	EXPECT_EQ(copy.getITransform().m00, 2.0f);

	// Clearing also takes the joint out of its geometry and drops the node; the inverse transform
	// returns to identity.
	joint.clear();
	EXPECT_EQ(geometry.getNumJoints(), 0u);
	EXPECT_EQ(joint.getNode(), nullptr);
	EXPECT_EQ(joint.getITransform().m00, 1.0f);
}

TEST(MeshGeometryDeathTest, CallerErrors) {
	MeshGeometry geometry;
	MeshJoint joint("joint");
	// The expected text is a regular expression inside a C++ string, so each parenthesis needs two
	// backslashes to be matched literally.
	EXPECT_CHECK_DEATH(geometry.addIndices(nullptr), "MeshGeometry::addIndices\\(\\): indices is null");
	EXPECT_CHECK_DEATH(geometry.addJoint(nullptr), "MeshGeometry::addJoint\\(\\): joint is null");
	EXPECT_CHECK_DEATH(joint.getNodeIndex(), "MeshJoint::getNodeIndex\\(\\): node is null");
	// a material whose position was changed behind the geometry's back
	MeshMaterial *material = new MeshMaterial(&geometry, "material");
	// The geometry has one material, so 3 disagrees with its real position 0. findMaterial relies
	// on the stored number and has to notice the mismatch instead of returning it.
	material->setIndex(3);
	EXPECT_CHECK_DEATH(geometry.findMaterial(material), "MeshGeometry::findMaterial\\(\\): invalid material index");
	// Puts the true position back before the geometry is destroyed, so that list and index agree
	// again.
	material->setIndex(0);
}

/*****************************************************************************\
 *
 * Validation
 *
\*****************************************************************************/

namespace {

	// A valid two-triangle geometry each case breaks in one place.
	struct Valid {
		// Two triangles share the edge from 0 to 2: six indices over four elements, the numbers
		// seen in the messages below. Positions are single floats, which is enough because these
		// checks concern sizes and index values.
		Valid() {
			triangles = make_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 2, 3, 0 });
			positions = make_values(geometry, MeshAttribute::TypePosition, 4, triangles);
		}
		MeshGeometry geometry;
		// Borrowed pointer for the cases to change; the geometry above owns the buffer.
		MeshIndices *triangles;
		MeshAttribute *positions;
	};

} // namespace

TEST(MeshGeometryTest, ValidateMessages) {
	struct Case {
		const char *line;	// null: valid
		// A plain function pointer is enough, since the lambdas capture nothing and get all they
		// change through the argument.
		void (*change)(Valid &v);
	};
	// Sizes are checked against the six triangle indices. Three material entries stand for 3x3 = 9
	// corners and fail; two give 6 and pass. Twelve edge entries pass, thirteen do not. The value
	// 255 means no material only in an 8-bit buffer; in a 16-bit one it is an ordinary number that
	// is out of range.
	const Case cases[] = {
		{ nullptr, [](Valid&) {} },
		{ "indices are not defined", [](Valid &v) { v.geometry.clearIndices(); } },
		{ "attributes are not defined", [](Valid &v) { v.geometry.clearAttributes(); } },
		{ "indices are empty", [](Valid &v) { v.triangles->setSize(0); } },
		{ "invalid indices size 7 for Triangle primitive", [](Valid &v) { v.triangles->setSize(7, false, true); } },
		// without a primitive buffer the first attribute's size stands in, and no size fits
		{ "invalid indices size 4 for Unknown primitive", [](Valid &v) {
			v.geometry.clearIndices();
			// A material buffer describes no primitive, so only the four positions are left to
			// give a size.
			make_indices(v.geometry, MeshIndices::TypeMaterial, { 0, 0 });
		} },
		{ "invalid Edge indices size 13 and 6", [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeEdge, std::vector<uint32_t>(13, 0)); } },
		{ nullptr, [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeEdge, std::vector<uint32_t>(12, 0)); } },
		{ "invalid Material indices size 3x3 and 6", [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeMaterial, { 0, 0, 0 }); } },
		{ "invalid Group indices size 1x3 and 6", [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeGroup, { 0 }); } },
		{ "invalid Triangle indices size 3 and 6", [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeTriangle, { 0, 1, 2 }); } },
		{ "invalid Normal attribute size 5 and 4", [](Valid &v) { make_values(v.geometry, MeshAttribute::TypeNormal, 5, v.triangles); } },
		// a second primitive type is not checked
		{ nullptr, [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeLine, { 0, 1 }); } },
		{ "Crease attribute indices is null", [](Valid &v) { make_values(v.geometry, MeshAttribute::TypeCrease, 1, nullptr); } },
		{ "invalid Crease attribute indices type \"Triangle\"", [](Valid &v) { make_values(v.geometry, MeshAttribute::TypeCrease, 4, v.triangles); } },
		{ "invalid Crease attribute size 2 and 2", [](Valid &v) {
			// A crease has one value for each edge, and an edge takes two indices. Two entries
			// make one edge, so two values are one too many; the next crease case has a single
			// value and passes.
			make_values(v.geometry, MeshAttribute::TypeCrease, 2, make_indices(v.geometry, MeshIndices::TypeEdge, { 0, 1 }));
		} },
		{ nullptr, [](Valid &v) {
			make_values(v.geometry, MeshAttribute::TypeCrease, 1, make_indices(v.geometry, MeshIndices::TypeEdge, { 0, 3 }));
		} },
		{ "invalid direct Color attribute size 4 and 6", [](Valid &v) { make_values(v.geometry, MeshAttribute::TypeColor, 4, nullptr); } },
		{ nullptr, [](Valid &v) { make_values(v.geometry, MeshAttribute::TypeColor, 6, nullptr); } },
		{ "joint node is null", [](Valid &v) { new MeshJoint(&v.geometry, "joint"); } },
		// index values against the elements they reach
		{ "invalid Triangle indices value 4 for 4 elements", [](Valid &v) { v.triangles->set(5, 4); } },
		{ "invalid Triangle indices value 9 for 2 elements", [](Valid &v) {
			// Has the right size of six, so the size check passes. The limit comes from the
			// attribute bound to this buffer, which has two elements, and not from the four
			// positions.
			MeshIndices *uv = make_indices(v.geometry, MeshIndices::TypeTriangle, { 0, 1, 9, 0, 1, 1 });
			make_values(v.geometry, MeshAttribute::TypeTexCoord, 2, uv);
		} },
		{ "invalid Material indices value 1 for 1 elements", [](Valid &v) {
			// The constructor adds the material to the geometry, so nothing needs the pointer. One
			// material allows only the entry 0.
			new MeshMaterial(&v.geometry, "material");
			make_indices(v.geometry, MeshIndices::TypeMaterial, { 0, 1 });
		} },
		// the readers' "no material" is all ones of the buffer's format
		{ nullptr, [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeMaterial, { 0xff, 0xff }, FormatRu8); } },
		{ nullptr, [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeMaterial, { 0xffff, 0xffff }, FormatRu16); } },
		{ nullptr, [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeMaterial, { 0xffffffff, 0xffffffff }); } },
		{ "invalid Material indices value 255 for 0 elements", [](Valid &v) { make_indices(v.geometry, MeshIndices::TypeMaterial, { 0xff, 0 }, FormatRu16); } },
		{ "invalid Joint indices value 4 for 4 elements", [](Valid &v) {
			// The joint gets a node because one without a node is reported by a message of its
			// own. The node belongs to no mesh, so the end of the loop deletes it.
			MeshNode *node = new MeshNode("node");
			MeshJoint *joint = new MeshJoint("joint");
			// Entry 3 is the last valid element and 4 the first beyond it, so the pair pins the
			// limit exactly.
			v.geometry.addJoint(joint, node, make_indices(v.geometry, MeshIndices::TypeJoint, { 3, 4 }));
		} },
		{ "invalid Edge indices value 7 for 4 elements", [](Valid &v) {
			// Edge entries name vertices, so the limit is the four positions and not the single
			// crease value.
			make_values(v.geometry, MeshAttribute::TypeCrease, 1, make_indices(v.geometry, MeshIndices::TypeEdge, { 0, 7 }));
		} },
	};
	for(const Case &c : cases) {
		// Each case starts from a new valid geometry, so one change cannot hide or cause the
		// message of another.
		Valid valid;
		c.change(valid);
		// Opened after the change, so that only what validate itself writes is compared.
		LogLines log(Log::Warning);
		bool result = valid.geometry.validate();
		// The whole captured text has to match. A broken case must therefore give exactly one
		// line, and a valid one must stay silent.
		std::string expected = (c.line) ? std::string("MeshGeometry::validate(): ") + c.line + "\n" : std::string();
		EXPECT_EQ(result, c.line == nullptr) << expected;
		EXPECT_EQ(log.text(), expected);
		// Joints do not own their nodes, so those made by a case are deleted here, while the
		// geometry still lists the joints. For the joint without a node this deletes null, which
		// does nothing.
		for(MeshJoint *joint : valid.geometry.getJoints()) delete joint->getNode();
	}
}
