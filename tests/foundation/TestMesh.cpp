// Mesh document: membership and renumbering, the links and animation tracks
// kept in step when objects leave, basis names and conversions (every pair of
// bases and back, bit for bit), bounds, scaling and the deep copy.
#include <cstring>
#include <unistd.h>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>
#include <core/PelkThread.h>

#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// two triangles of a bent quad with their vertex normals, an indexed
	// texture coordinate, a node pair with transforms, a light and an animation
	struct Scene {
		Mesh mesh;
		MeshGeometry *geometry;
		MeshAttribute *positions;
		MeshAttribute *normals;
		MeshIndices *triangles;
		MeshNode *root;
		MeshNode *child;
		MeshAttachment *light;
		MeshAnimation *animation;

		explicit Scene(Mesh::Basis basis = Mesh::BasisYUpRight) {
			mesh.setBasis(basis);
			geometry = new MeshGeometry(&mesh, "quad");
			const float32_t p[] = { 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.25f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0.125f };
			positions = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 4);
			positions->setData(p);
			normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 4);
			for(uint32_t i = 0; i < 4; i++) normals->set(i, normalize(Vector3f(-0.1f * (float32_t)i, -0.3f, 1.0f)));
			triangles = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 6);
			const uint32_t corners[] = { 0, 1, 2, 2, 3, 0 };
			for(uint32_t i = 0; i < 6; i++) triangles->set(i, corners[i]);
			geometry->addAttribute(positions, triangles);
			geometry->addAttribute(normals, triangles);
			geometry->setTransform(Matrix4x3f::translate(0.5f, -0.25f, 2.0f) * Matrix4x3f::rotateY(30.0f));
			geometry->setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f, 1.0f, 0.5f)));
			geometry->setBoundSphere(BoundSpheref(Vector3f(0.5f, 0.5f, 0.25f), 0.75f));

			root = new MeshNode(&mesh, "root");
			child = new MeshNode(&mesh, root, "child");
			root->setLocalTransform(Matrix4x3d::translate(1.0, 2.0, 3.0) * Matrix4x3d::rotateX(20.0));
			child->setLocalTransform(Matrix4x3d::rotate(Vector3d(1.0, 1.0, 0.0), 35.0) * Matrix4x3d::scale(1.0, 2.0, 0.5));
			child->setPivotTransform(Matrix4x3d::translate(0.1, 0.2, 0.3));
			mesh.createGlobalTransforms();
			mesh.addGeometry(geometry, child);
			light = new MeshAttachment(child, "light");
			light->setTransform(Matrix4x3f::translate(4.0f, 5.0f, 6.0f) * Matrix4x3f::rotateZ(10.0f));

			animation = new MeshAnimation(&mesh, "walk");
			animation->setTranslate(0.0, 1, Vector3d(0.25, 0.5, 0.75), 0.0f);
			animation->setTranslate(1.0, 1, Vector3d(1.5, -0.5, 2.0), 0.0f);
			animation->setRotate(0.5, 1, Quaternionf::rotate(Vector3f(0.2f, 0.3f, 0.9f), 40.0f), 0.0f);
			animation->setScale(0.5, 1, Vector3f(1.0f, 2.0f, 3.0f), 0.0f);
		}
	};

	std::vector<uint8_t> bytes(const MeshAttribute *attribute) {
		const uint8_t *data = static_cast<const uint8_t*>(attribute->getData());
		return std::vector<uint8_t>(data, data + attribute->getBytes());
	}

	std::vector<uint32_t> corners(const MeshIndices *indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < indices->getSize(); i++) ret.push_back(indices->get(i));
		return ret;
	}

	std::vector<float64_t> elements(const Matrix4x3d &m) {
		return std::vector<float64_t>(m.m, m.m + 12);
	}
	std::vector<float32_t> elements(const Matrix4x3f &m) {
		return std::vector<float32_t>(m.m, m.m + 12);
	}

	// every triangle faces the way of its first corner's normal
	bool faces_its_normals(const Scene &scene) {
		for(uint32_t i = 0; i + 2 < scene.triangles->getSize(); i += 3) {
			uint32_t a = scene.triangles->get(i), b = scene.triangles->get(i + 1), c = scene.triangles->get(i + 2);
			const Vector3f &p0 = scene.positions->get<Vector3f>(a);
			Vector3f n = cross(scene.positions->get<Vector3f>(b) - p0, scene.positions->get<Vector3f>(c) - p0);
			if(dot(n, scene.normals->get<Vector3f>(a)) <= 0.0f) return false;
		}
		return true;
	}

	struct Walk : public Thread {
		explicit Walk(uint32_t depth) : depth(depth) {}
		void process() override {
			mesh.reserveNodes(depth);
			MeshNode *parent = nullptr;
			for(uint32_t i = 0; i < depth; i++) {
				MeshNode *node = new MeshNode(&mesh, parent);
				node->setLocalTransform(Matrix4x3d::translate(1.0, 0.0, 0.0));
				parent = node;
			}
			mesh.createGlobalTransforms();
			global = parent->getGlobalTransform().getTranslate();
			mesh.createLocalTransforms();
			local = parent->getLocalTransform().getTranslate();
			MeshAnimation *animation = new MeshAnimation(&mesh, "chain");
			animation->setTranslate(0.0, 0, Vector3d(0.0, 1.0, 0.0), 0.0f);
			animation->setTime(0.0);
			animated = animation->getGlobalTransform(depth - 1).getTranslate();
			Mesh copy(&mesh);
			copied = (copy.getNumNodes() == depth && copy.getNode(depth - 1)->getParent() == copy.getNode(depth - 2));
			bounds = mesh.getBoundBox().isValid();
			MeshNode *clone = mesh.getNode(0)->clone(&copy);
			cloned = (copy.getNumNodes() == 2 * depth && clone->getChild(0)->getParent() == clone);
			refused = (parent->addChild(mesh.getNode(0)) == Maxu32);
		}
		uint32_t depth;
		Mesh mesh;
		Vector3d global, local, animated;
		bool copied = false, cloned = false, bounds = true, refused = false;
	};

} // namespace

TEST(MeshTest, BasisNames) {
	Mesh mesh;
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisUnknown);
	EXPECT_EQ(mesh.getBasisName(), "Unknown");
	EXPECT_TRUE(mesh.setBasis(Mesh::BasisZUpRight));
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisZUpRight);
	EXPECT_EQ(mesh.getBasisName(), "ZUpRight");
	EXPECT_STREQ(mesh.getUpAxisName(), "+Z");

	// an unlisted basis is named by its axes
	EXPECT_TRUE(mesh.setBasis(Mesh::AxisPX, Mesh::AxisNZ, Mesh::AxisPY));
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisUnknown);
	EXPECT_EQ(mesh.getBasisName(), "+X -Z +Y");

	// two axes on one component are refused and change nothing
	{
		LogLines log;
		EXPECT_FALSE(mesh.setBasis(Mesh::AxisPX, Mesh::AxisPX, Mesh::AxisPZ));
		EXPECT_FALSE(mesh.setBasis(Mesh::AxisPY, Mesh::AxisPZ, Mesh::AxisNY));
		EXPECT_EQ(log.text(), "Mesh::setBasis(): can't set +X +X +Z basis\nMesh::setBasis(): can't set +Y +Z -Y basis\n");
		EXPECT_EQ(mesh.getBasisName(), "+X -Z +Y");
	}

	// an unknown axis empties the basis without touching data
	Scene scene;
	std::vector<uint8_t> before = bytes(scene.positions);
	EXPECT_TRUE(scene.mesh.setBasis(Mesh::AxisPX, Mesh::AxisUnknown, Mesh::AxisPZ));
	EXPECT_EQ(scene.mesh.getBasis(), Mesh::BasisUnknown);
	EXPECT_EQ(scene.mesh.getFrontAxis(), Mesh::AxisUnknown);
	EXPECT_EQ(bytes(scene.positions), before);
	// from an unknown basis the axes are only stored
	EXPECT_TRUE(scene.mesh.setBasis(Mesh::BasisZUpLeft));
	EXPECT_EQ(bytes(scene.positions), before);
	EXPECT_EQ(scene.mesh.getBasis(), Mesh::BasisZUpLeft);
}

TEST(MeshTest, BasisConversionPermutes) {
	// Y up to Z up: (x, y, z) becomes (z, x, y) everywhere
	Scene source, scene;
	ASSERT_TRUE(scene.mesh.setBasis(Mesh::BasisZUpRight));
	EXPECT_EQ(scene.mesh.getBasis(), Mesh::BasisZUpRight);
	auto permuted = [](const Vector3f &v) { return Vector3f(v.z, v.x, v.y); };
	for(uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(scene.positions->get<Vector3f>(i), permuted(source.positions->get<Vector3f>(i))) << i;
		EXPECT_EQ(scene.normals->get<Vector3f>(i), permuted(source.normals->get<Vector3f>(i))) << i;
	}
	Vector3d t = source.root->getLocalTransform().getTranslate();
	EXPECT_EQ(scene.root->getLocalTransform().getTranslate(), Vector3d(t.z, t.x, t.y));
	t = source.child->getGlobalTransform().getTranslate();
	EXPECT_EQ(scene.child->getGlobalTransform().getTranslate(), Vector3d(t.z, t.x, t.y));
	// a node matrix maps permuted points like the old one mapped the points
	Vector3d p(0.3, -0.2, 0.7);
	Vector3d q = source.child->getLocalTransform() * p;
	Vector3d r = scene.child->getLocalTransform() * Vector3d(p.z, p.x, p.y);
	EXPECT_NEAR(r.x, q.z, 1e-12);
	EXPECT_NEAR(r.y, q.x, 1e-12);
	EXPECT_NEAR(r.z, q.y, 1e-12);
	t = source.animation->getTransform(1).getTranslate(1.0);
	EXPECT_EQ(scene.animation->getTransform(1).getTranslate(1.0), Vector3d(t.z, t.x, t.y));
	Vector3f s = source.animation->getTransform(1).getScale(0.5);
	EXPECT_EQ(scene.animation->getTransform(1).getScale(0.5), Vector3f(s.z, s.x, s.y));
	Vector3f a = source.light->getTransform().getTranslate();
	EXPECT_EQ(scene.light->getTransform().getTranslate(), permuted(a));
	// a rotation keeps the winding
	EXPECT_EQ(corners(scene.triangles), corners(source.triangles));
	EXPECT_TRUE(faces_its_normals(scene));

	// Y up right to Y up left mirrors x and reverses every triangle
	Scene mirrored;
	ASSERT_TRUE(mirrored.mesh.setBasis(Mesh::BasisYUpLeft));
	for(uint32_t i = 0; i < 4; i++) {
		Vector3f v = source.positions->get<Vector3f>(i);
		EXPECT_EQ(mirrored.positions->get<Vector3f>(i), Vector3f(-v.x, v.y, v.z)) << i;
	}
	EXPECT_NE(corners(mirrored.triangles), corners(source.triangles));
	EXPECT_TRUE(faces_its_normals(mirrored));
	EXPECT_TRUE(faces_its_normals(source));
}

TEST(MeshTest, EveryBasisPairReturnsBitExact) {
	for(uint32_t from = 1; from < Mesh::NumBases; from++) {
		for(uint32_t to = 1; to < Mesh::NumBases; to++) {
			Scene original((Mesh::Basis)from), scene((Mesh::Basis)from);
			ASSERT_TRUE(scene.mesh.setBasis((Mesh::Basis)to)) << from << " " << to;
			EXPECT_EQ(scene.mesh.getBasis(), (Mesh::Basis)to);
			EXPECT_TRUE(faces_its_normals(scene)) << from << " " << to;
			ASSERT_TRUE(scene.mesh.setBasis((Mesh::Basis)from));
			EXPECT_EQ(bytes(scene.positions), bytes(original.positions)) << from << " " << to;
			EXPECT_EQ(bytes(scene.normals), bytes(original.normals)) << from << " " << to;
			EXPECT_EQ(corners(scene.triangles), corners(original.triangles)) << from << " " << to;
			for(uint32_t i = 0; i < 2; i++) {
				const MeshNode *n0 = scene.mesh.getNode(i), *n1 = original.mesh.getNode(i);
				EXPECT_EQ(elements(n0->getLocalTransform()), elements(n1->getLocalTransform())) << from << " " << to;
				EXPECT_EQ(elements(n0->getGlobalTransform()), elements(n1->getGlobalTransform())) << from << " " << to;
				EXPECT_EQ(elements(n0->getPivotTransform()), elements(n1->getPivotTransform())) << from << " " << to;
			}
			EXPECT_EQ(elements(scene.light->getTransform()), elements(original.light->getTransform())) << from << " " << to;
			EXPECT_EQ(elements(scene.geometry->getTransform()), elements(original.geometry->getTransform())) << from << " " << to;
			const MeshTransform &k0 = scene.animation->getTransform(1), &k1 = original.animation->getTransform(1);
			EXPECT_EQ(k0.getTranslate(1.0), k1.getTranslate(1.0));
			EXPECT_EQ(k0.getScale(0.5), k1.getScale(0.5));
			EXPECT_EQ(k0.getRotateKeys().begin()->data.vec, k1.getRotateKeys().begin()->data.vec);
		}
	}
}

TEST(MeshTest, Membership) {
	Mesh mesh;
	MeshNode *nodes[3];
	for(uint32_t i = 0; i < 3; i++) nodes[i] = new MeshNode(&mesh, String::format("node_%u", i).get());
	EXPECT_EQ(mesh.addNode(nodes[1], true), 1u);
	EXPECT_EQ(mesh.getNumNodes(), 3u);
	EXPECT_EQ(mesh.findNode("node_2"), 2u);
	EXPECT_EQ(mesh.findNode("none"), Maxu32);
	EXPECT_TRUE(mesh.isLoaded());

	// removing the first renumbers the others
	EXPECT_TRUE(mesh.removeNode(nodes[0]));
	EXPECT_FALSE(mesh.removeNode(nodes[0]));
	EXPECT_EQ(nodes[0]->getMesh(), nullptr);
	EXPECT_EQ(nodes[0]->getIndex(), Maxu32);
	EXPECT_EQ(nodes[1]->getIndex(), 0u);
	EXPECT_EQ(nodes[2]->getIndex(), 1u);
	EXPECT_EQ(mesh.findNode(nodes[0]), Maxu32);

	// a node of another mesh moves
	Mesh other;
	other.addNode(nodes[0]);
	EXPECT_EQ(other.addNode(nodes[2]), 1u);
	EXPECT_EQ(mesh.getNumNodes(), 1u);
	EXPECT_EQ(mesh.findNode(nodes[2]), Maxu32);
	nodes[2]->setMesh(nullptr);
	EXPECT_EQ(other.getNumNodes(), 1u);
	delete nodes[2];

	// animations alone do not make a loaded mesh
	Mesh animated;
	new MeshAnimation(&animated, "idle");
	EXPECT_FALSE(animated.isLoaded());
	EXPECT_EQ(animated.findAnimation("idle"), 0u);
	EXPECT_CHECK_DEATH(animated.addNode(nullptr), "Mesh::addNode\\(\\): node is null");
}

TEST(MeshTest, LeavingObjectsLeaveEveryList) {
	Mesh mesh;
	MeshNode *root = new MeshNode(&mesh, "root");
	MeshNode *child = new MeshNode(&mesh, root, "child");
	MeshGeometry *geometry = new MeshGeometry(&mesh, "geometry");
	mesh.addGeometry(geometry, root);
	// adding again to the same mesh keeps the other nodes' references
	mesh.addGeometry(geometry, child);
	EXPECT_EQ(root->getGeometry(0), geometry);
	child->addGeometry(geometry);

	// a removed node leaves its parent's child list, so deleting it is safe
	EXPECT_TRUE(mesh.removeNode(child));
	EXPECT_EQ(root->getNumChildren(), 0u);
	EXPECT_EQ(child->getParent(), nullptr);
	delete child;

	// a removed geometry leaves every node of the mesh that placed it
	MeshNode *other = new MeshNode(&mesh, "other");
	other->addGeometry(geometry);
	other->addGeometry(geometry);
	EXPECT_TRUE(mesh.removeGeometry(geometry));
	EXPECT_EQ(root->getNumGeometries(), 0u);
	EXPECT_EQ(other->getNumGeometries(), 0u);
	EXPECT_EQ(geometry->getMesh(), nullptr);
	EXPECT_EQ(geometry->getIndex(), Maxu32);
	EXPECT_EQ(mesh.getBoundBox().min.x, 3.4028234663852886e38);

	// replacing takes the new geometry out of its former mesh first
	Mesh former;
	MeshGeometry *placed = new MeshGeometry(&mesh, "placed");
	mesh.addGeometry(placed, root);
	former.addGeometry(geometry);
	EXPECT_TRUE(mesh.replaceGeometry(placed, geometry));
	EXPECT_EQ(former.getNumGeometries(), 0u);
	EXPECT_EQ(mesh.getGeometry(0), geometry);
	EXPECT_EQ(geometry->getIndex(), 0u);
	EXPECT_EQ(geometry->getMesh(), &mesh);
	EXPECT_EQ(root->getGeometry(0), geometry);
	EXPECT_EQ(placed->getMesh(), nullptr);
	EXPECT_FALSE(mesh.replaceGeometry(placed, geometry));
	delete placed;

	// the same for animations; the new one gets a transform per node
	MeshAnimation *animation = new MeshAnimation(&mesh, "old");
	MeshAnimation *moved = new MeshAnimation(&former, "new");
	EXPECT_TRUE(mesh.replaceAnimation(animation, moved));
	EXPECT_EQ(former.getNumAnimations(), 0u);
	EXPECT_EQ(moved->getMesh(), &mesh);
	EXPECT_EQ(moved->getIndex(), 0u);
	EXPECT_EQ(moved->getNumTransforms(), mesh.getNumNodes());
	EXPECT_EQ(animation->getMesh(), nullptr);
	EXPECT_FALSE(mesh.replaceAnimation(animation, moved));
	delete animation;

	// clearing cuts links to nodes outside the mesh before deleting
	MeshNode outside("outside");
	outside.addChild(root);
	MeshNode *free_child = new MeshNode(root, "free");
	mesh.clearNodes();
	EXPECT_EQ(outside.getNumChildren(), 0u);
	EXPECT_EQ(free_child->getParent(), nullptr);
	EXPECT_EQ(moved->getNumTransforms(), 0u);
	delete free_child;
}

TEST(MeshTest, AnimationTracksFollowTheirNodes) {
	Mesh mesh;
	MeshNode *a = new MeshNode(&mesh, "a");
	MeshAnimation *animation = new MeshAnimation(&mesh, "move");
	EXPECT_EQ(animation->getNumTransforms(), 1u);
	MeshNode *b = new MeshNode(&mesh, "b");
	MeshNode *c = new MeshNode(&mesh, "c");
	ASSERT_EQ(animation->getNumTransforms(), 3u);
	animation->setTranslate(0.0, 0, Vector3d(1.0), 0.0f);
	animation->setTranslate(0.0, 1, Vector3d(2.0), 0.0f);
	animation->setTranslate(0.0, 2, Vector3d(3.0), 0.0f);
	// the keys of c move down with it
	mesh.removeNode(b);
	ASSERT_EQ(animation->getNumTransforms(), 2u);
	EXPECT_EQ(animation->getTransform(a->getIndex()).getTranslate(0.0), Vector3d(1.0));
	EXPECT_EQ(animation->getTransform(c->getIndex()).getTranslate(0.0), Vector3d(3.0));
	// a node added again starts without keys
	mesh.addNode(b);
	ASSERT_EQ(animation->getNumTransforms(), 3u);
	EXPECT_FALSE(animation->getTransform(b->getIndex()).hasTransformKeys());
	animation->setTime(0.0);
	EXPECT_EQ(animation->getGlobalTransform(c).getTranslate(), Vector3d(3.0));
	EXPECT_TRUE(animation->getGlobalTransform(b).isIdentity());
	// added again to its own mesh, a node moves to the back with its keys
	EXPECT_EQ(mesh.addNode(a), 2u);
	EXPECT_EQ(c->getIndex(), 0u);
	EXPECT_EQ(animation->getTransform(2).getTranslate(0.0), Vector3d(1.0));
	EXPECT_EQ(animation->getTransform(0).getTranslate(0.0), Vector3d(3.0));
	EXPECT_EQ(animation->getGlobalTransform(2).getTranslate(), Vector3d(1.0));
}

TEST(MeshTest, GeometryQueries) {
	Scene scene;
	EXPECT_TRUE(scene.mesh.hasGeometryIndices(MeshIndices::TypeTriangle));
	EXPECT_FALSE(scene.mesh.hasGeometryIndices(MeshIndices::TypeLine));
	EXPECT_TRUE(scene.mesh.hasGeometryAttribute(MeshAttribute::TypeNormal));
	EXPECT_FALSE(scene.mesh.hasGeometryAttribute(MeshAttribute::TypeColor));
	EXPECT_EQ(scene.mesh.getNumGeometryPositions(), 4u);
	EXPECT_EQ(scene.mesh.getNumGeometryPrimitives(), 2u);
	EXPECT_EQ(scene.mesh.findGeometry("quad"), 0u);
	EXPECT_GT(scene.mesh.getMemory(), sizeof(Mesh));
}

TEST(MeshTest, Bounds) {
	Mesh empty;
	EXPECT_EQ(empty.getBoundBox().min.x, 3.4028234663852886e38);
	EXPECT_EQ(empty.getBoundBox().max.x, -3.4028234663852886e38);

	// without nodes: the geometry's box clipped by its sphere, both moved by its transform
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "box");
	geometry->setBoundBox(BoundBoxf(Vector3f(-1.0f), Vector3f(1.0f)));
	geometry->setBoundSphere(BoundSpheref(Vector3f(0.0f), 0.5f));
	geometry->setTransform(Matrix4x3f::translate(10.0f, 0.0f, 0.0f) * Matrix4x3f::scale(2.0f));
	BoundBoxd bound_box = mesh.getBoundBox();
	EXPECT_EQ(bound_box.min, Vector3d(9.0, -1.0, -1.0));
	EXPECT_EQ(bound_box.max, Vector3d(11.0, 1.0, 1.0));
	// an empty sphere does not clip
	geometry->setBoundSphere(BoundSpheref());
	EXPECT_EQ(mesh.getBoundBox().max, Vector3d(12.0, 2.0, 2.0));

	// a node places it by its global and pivot transforms
	MeshNode *node = new MeshNode(&mesh, "node");
	node->addGeometry(geometry);
	node->setGlobalTransform(Matrix4x3d::translate(0.0, 100.0, 0.0));
	node->setPivotTransform(Matrix4x3d::rotateZ(90.0));
	bound_box = mesh.getBoundBox();
	EXPECT_NEAR(bound_box.min.x, -2.0, 1e-5);
	EXPECT_NEAR(bound_box.min.y, 108.0, 1e-5);
	EXPECT_NEAR(bound_box.max.y, 112.0, 1e-5);

	// a skinned geometry is placed by its joints' nodes alone
	MeshNode *bone = new MeshNode(&mesh, "bone");
	bone->setGlobalTransform(Matrix4x3d::translate(0.0, 0.0, -50.0));
	geometry->setTransform(Matrix4x3f::identity);
	MeshJoint *joint = new MeshJoint(geometry, "joint");
	joint->setNode(bone);
	joint->setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	joint->setBoundSphere(BoundSpheref(Vector3f(0.5f), 2.0f));
	bound_box = mesh.getBoundBox(geometry);
	EXPECT_EQ(bound_box.min, Vector3d(0.0, 0.0, -50.0));
	EXPECT_EQ(bound_box.max, Vector3d(1.0, 1.0, -49.0));
	EXPECT_EQ(mesh.getBoundBox().min, Vector3d(0.0, 0.0, -50.0));
	// joints without bounds fall back to the geometry's own
	joint->setBoundBox(BoundBoxf());
	EXPECT_EQ(mesh.getBoundBox(geometry).max, Vector3d(1.0, 1.0, 1.0));
}

TEST(MeshTest, ScaleTranslations) {
	Scene source, scene;
	EXPECT_TRUE(scene.mesh.setTransform(Vector3d(2.0, 3.0, 4.0)));
	Vector3d t = source.root->getLocalTransform().getTranslate();
	Vector3d s = scene.root->getLocalTransform().getTranslate();
	EXPECT_NEAR(s.x, 2.0 * t.x, 1e-12);
	EXPECT_NEAR(s.y, 3.0 * t.y, 1e-12);
	EXPECT_NEAR(s.z, 4.0 * t.z, 1e-12);
	EXPECT_EQ(scene.animation->getTransform(1).getTranslate(1.0), source.animation->getTransform(1).getTranslate(1.0) * Vector3d(2.0, 3.0, 4.0));
	EXPECT_EQ(scene.positions->get<Vector3f>(2), source.positions->get<Vector3f>(2) * Vector3f(2.0f, 3.0f, 4.0f));
}

TEST(MeshTest, DeepCopy) {
	Scene scene(Mesh::BasisZUpMaya);
	scene.mesh.setName("scene");
	MeshGeometry *lod = new MeshGeometry(&scene.mesh, "lod");
	scene.geometry->addChild0(lod);
	// joints compare by node identity: the skinned one is checked by its link
	MeshJoint *joint = new MeshJoint(lod, "joint");
	joint->setNode(scene.root);

	Mesh copy(scene.mesh);
	EXPECT_EQ(copy.getName(), "scene");
	EXPECT_EQ(copy.getBasis(), Mesh::BasisZUpMaya);
	ASSERT_EQ(copy.getNumNodes(), 2u);
	ASSERT_EQ(copy.getNumGeometries(), 2u);
	ASSERT_EQ(copy.getNumAnimations(), 1u);
	const MeshGeometry *geometry = copy.getGeometry(0);
	EXPECT_NE(geometry, scene.geometry);
	EXPECT_EQ(geometry->compare(scene.geometry, Matrix4x3f::identity, 0.0f, true), 0);
	EXPECT_EQ(copy.getGeometry(1)->getJoint(0)->getNode(), copy.getNode(0));
	EXPECT_EQ(copy.getGeometry(1)->getParent0(), geometry);
	const MeshNode *child = copy.getNode(1);
	EXPECT_EQ(child->getParent(), copy.getNode(0));
	EXPECT_EQ(child->getGeometry(0), geometry);
	EXPECT_EQ(elements(child->getLocalTransform()), elements(scene.child->getLocalTransform()));
	ASSERT_EQ(child->getNumAttachments(), 1u);
	EXPECT_EQ(elements(child->getAttachment(0)->getTransform()), elements(scene.light->getTransform()));
	const MeshAnimation *animation = copy.getAnimation(0);
	EXPECT_EQ(animation->getName(), "walk");
	EXPECT_EQ(animation->getTransform(1).getTranslate(0.5), scene.animation->getTransform(1).getTranslate(0.5));
	// the copy is independent
	scene.mesh.clear();
	EXPECT_EQ(copy.getNode(1)->getNumGeometries(), 1u);
	EXPECT_EQ(copy.getGeometry(1)->getNumJoints(), 1u);
}

TEST(MeshTest, RemovedNodeLeavesItsJoints) {
	// a removed and deleted node must not stay behind in a joint: bounds,
	// animated bounds, copies, flips and validation run on after it
	Scene scene;
	MeshNode *bone = new MeshNode(&scene.mesh, "bone");
	MeshJoint *joint = new MeshJoint(scene.geometry, "joint");
	joint->setNode(bone);
	joint->setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	joint->setBoundSphere(BoundSpheref(Vector3f(0.5f), 2.0f));
	MeshJoint *other = new MeshJoint(scene.geometry, "other");
	other->setNode(scene.root);
	other->setBoundBox(BoundBoxf(Vector3f(0.0f), Vector3f(1.0f)));
	other->setBoundSphere(BoundSpheref(Vector3f(0.5f), 2.0f));

	EXPECT_TRUE(scene.mesh.removeNode(bone));
	delete bone;
	EXPECT_EQ(joint->getNode(), nullptr);
	EXPECT_EQ(other->getNode(), scene.root);

	// the joint left places nothing; the other still does
	BoundBoxd expected = Mesh().getBoundBox();
	expected.expand(getStoredBoundBox(scene.root->getGlobalTransform() * Matrix4x3d(scene.geometry->getTransform()), BoundBoxd(Vector3d(0.0), Vector3d(1.0)), BoundSphered(Vector3d(0.5), 2.0)));
	EXPECT_EQ(scene.mesh.getBoundBox(scene.geometry).min, expected.min);
	scene.animation->setTime(0.5);
	EXPECT_TRUE(scene.animation->getBoundBox().isValid());

	Mesh copy(scene.mesh);
	ASSERT_EQ(copy.getGeometry(0)->getNumJoints(), 2u);
	EXPECT_EQ(copy.getGeometry(0)->getJoint(0)->getNode(), nullptr);
	EXPECT_EQ(copy.getGeometry(0)->getJoint(1)->getNode(), copy.getNode(0));
	EXPECT_TRUE(copy.setBasis(Mesh::BasisZUpLeft));
	EXPECT_TRUE(copy.getBoundBox().isValid());
	// validation still asks every joint for a node
	LogLines log(Log::Warning);
	EXPECT_FALSE(scene.geometry->validate());
	EXPECT_NE(log.text().find("joint node is null"), std::string::npos);
}

TEST(MeshTest, DeepChain) {
	// every walk of the chain runs on a thread of 64 KiB of stack (or the
	// system's least), which a recursive walk of one level per 8 bytes of it
	// (tens of bytes each) would overflow several times over
	long least = sysconf(_SC_THREAD_STACK_MIN);
	uint32_t stack = (least > 64 * 1024) ? (uint32_t)least : 64 * 1024;
	LogLines log;
	Walk walk(stack / 8);
	// glibc takes the static thread-local storage of the linked libraries out
	// of the thread's stack (one peer library of the tests holds 29 KB), and
	// the log formats its lines on the stack: both get room of their own
	ASSERT_TRUE(walk.run(stack + 64 * 1024));
	walk.stop(true);
	while(!walk.isStopped()) {}
	EXPECT_EQ(walk.global, Vector3d((float64_t)walk.depth, 0.0, 0.0));
	EXPECT_EQ(walk.local, Vector3d(1.0, 0.0, 0.0));
	EXPECT_EQ(walk.animated, Vector3d((float64_t)walk.depth - 1.0, 1.0, 0.0));
	EXPECT_TRUE(walk.copied);
	EXPECT_TRUE(walk.cloned);
	EXPECT_FALSE(walk.bounds);
	EXPECT_TRUE(walk.refused);
	EXPECT_EQ(log.text(), "MeshNode::addChild(): invalid hierarchy\n");
}
