// Public Mesh, MeshNode, MeshAttachment, MeshAnimation and MeshTransform:
// what the public layer adds to the implementation (constructors that place
// the object, key arrays, transforms held by an animation, parameters).
#include <string>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../source/format/NorvaneMeshPelk.h"

using namespace Norvane;
using NorvaneTest::LogLines;

TEST(MeshPublicSceneTest, BasisAndNames) {
	Mesh mesh;
	mesh.setName("scene");
	EXPECT_EQ(std::string(mesh.getName().get()), "scene");
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisUnknown);
	EXPECT_TRUE(mesh.setBasis(Mesh::BasisZUpRight));
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisZUpRight);
	EXPECT_EQ(mesh.getUpAxis(), Mesh::AxisPZ);
	// The String is kept in a variable so that the pointer from get() stays valid during the
	// comparison.
	String name = mesh.getBasisName();
	EXPECT_STREQ(name.get(), Pelk::Mesh::getBasisName(Pelk::Mesh::BasisZUpRight));
	// the unknown basis is three unknown axes
	mesh.setBasis(Mesh::BasisUnknown);
	EXPECT_EQ(mesh.getFrontAxis(), Mesh::AxisUnknown);
	EXPECT_EQ(mesh.getRightAxis(), Mesh::AxisUnknown);
	EXPECT_EQ(mesh.getUpAxis(), Mesh::AxisUnknown);
}

TEST(MeshPublicSceneTest, NodeConstructorsPlaceTheNode) {
	Mesh mesh;
	// A constructor that is given a mesh adds the node to it, and the mesh becomes the owner.
	MeshNode root(mesh, "root");
	EXPECT_FALSE(root.isOwnerPtr());
	EXPECT_EQ(mesh.findNode("root"), 0u);
	EXPECT_TRUE(root.getMesh() == mesh);

	// The child is placed twice, in the mesh's node list and under its parent, so the mesh counts
	// 2 nodes and the root 1 child.
	MeshNode child(mesh, &root, "child");
	EXPECT_FALSE(child.isOwnerPtr());
	EXPECT_TRUE(child.getParent() == root);
	EXPECT_EQ(root.findChild(child), 0u);
	EXPECT_EQ(root.getNumChildren(), 1u);
	EXPECT_EQ(mesh.getNumNodes(), 2u);

	// no parent: a named node of nobody's, owned by its handle
	MeshNode free_node((MeshNode*)nullptr, "free");
	// With neither a mesh nor a parent to take the node, the handle has to keep it alive.
	EXPECT_TRUE(free_node.isOwnerPtr());
	EXPECT_FALSE((bool)free_node.getMesh());
	EXPECT_EQ(std::string(free_node.getName().get()), "free");
	// A search that finds nothing returns ~0u, so test for that before using the result as an
	// index.
	EXPECT_EQ(root.findChild(free_node), ~0u);

	// a clone belongs to the mesh it was made in
	Mesh other;
	// Children are cloned along with the node, so the other mesh receives 2 nodes from this one
	// call.
	MeshNode clone = root.clone(other);
	EXPECT_FALSE(clone.isOwnerPtr());
	EXPECT_TRUE(clone.getMesh() == other);
	EXPECT_EQ(other.getNumNodes(), 2u);
	EXPECT_EQ(clone.getNumChildren(), 1u);
}

TEST(MeshPublicSceneTest, GeometryWithANodeTakesBoth) {
	Mesh mesh;
	MeshGeometry geometry("g");
	MeshNode node("n");
	// The mesh takes both objects, and the node also gets a reference to the geometry.
	EXPECT_EQ(mesh.addGeometry(geometry, node), 0u);
	EXPECT_FALSE(geometry.isOwnerPtr());
	EXPECT_FALSE(node.isOwnerPtr());
	EXPECT_EQ(node.findGeometry(geometry), 0u);
	// node references change no ownership
	EXPECT_TRUE(node.removeGeometry(geometry));
	// Only the node's reference has gone. The mesh still holds the geometry, so the handle must
	// not become its owner.
	EXPECT_FALSE(geometry.isOwnerPtr());
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
}

TEST(MeshPublicSceneTest, TranslateKeys) {
	using Key = MeshTransform::KeyData<Vector3d>;
	MeshTransform transform;
	// The keys are out of order on purpose, and two of them share the time 2.0.
	MeshTransform::TranslateKeys keys = { Key { 2.0, Vector3d(1.0, 0.0, 0.0) }, Key { 1.0, Vector3d(0.0, 1.0, 0.0) }, Key { 2.0, Vector3d(0.0, 0.0, 3.0) } };
	// The second argument scales the values but not the times: y of 1.0 becomes 2.0 at time 1.0,
	// and z of 3.0 becomes 6.0 at time 2.0.
	transform.setTranslateKeys(keys, 2.0);
	MeshTransform::TranslateKeys ret = transform.getTranslateKeys();
	// Three keys went in and two come out, sorted by time, because the equal times were merged.
	ASSERT_EQ(ret.size(), 2u);
	EXPECT_EQ(ret[0].time, 1.0);
	EXPECT_EQ(ret[0].data.y, 2.0);
	EXPECT_EQ(ret[1].time, 2.0);
	// the later key of an equal time wins
	EXPECT_EQ(ret[1].data.x, 0.0);
	// The dropped key would have left 2.0 in x and nothing in z, so x and z together show which
	// key was kept.
	EXPECT_EQ(ret[1].data.z, 6.0);
	EXPECT_TRUE(transform.hasTransformKeys());
	EXPECT_EQ(transform.getTranslate(1.0).y, 2.0);

	// An empty array is the way to clear the keys.
	transform.setTranslateKeys(MeshTransform::TranslateKeys());
	EXPECT_FALSE(transform.hasTranslateKeys());

	// morph keys alone are no transform keys
	MeshTransform morph;
	morph.setMorphKeys({ MeshTransform::KeyData<Vector4f> { 0.5, Vector4f(1.0f) } });
	EXPECT_TRUE(morph.hasMorphKeys());
	// Code that looks for node motion can rely on this: an animation of morph weights alone does
	// not report any.
	EXPECT_FALSE(morph.hasTransformKeys());
	EXPECT_EQ(morph.getMorphKeys().size(), 1u);
}

TEST(MeshPublicSceneTest, AnimationTransformsReferIntoTheAnimation) {
	Mesh mesh;
	MeshNode node(mesh, "n");
	MeshAnimation animation(mesh, "walk");
	EXPECT_FALSE(animation.isOwnerPtr());
	EXPECT_EQ(mesh.findAnimation("walk"), 0u);
	// The transform must exist before it can be asked for by index or given keys.
	animation.setNumTransforms(1);
	// Refers to the transform inside the animation, so it must not be used after the animation has
	// gone.
	MeshTransform transform = animation.getTransform(0);
	EXPECT_FALSE(transform.isOwnerPtr());
	EXPECT_FALSE(transform.hasTranslateKeys());
	animation.setTranslate(1.0, 0, Vector3d(0.0, 0.0, 4.0), 0.0f);
	// The key was set through the animation and is seen through the handle taken earlier, so the
	// two share one object.
	EXPECT_TRUE(transform.hasTranslateKeys());
	EXPECT_EQ(transform.getTranslate(1.0).z, 4.0);

	const MeshAnimation &constant = animation;
	// A single transform from a constant animation is a constant handle, but the handles in the
	// array are plain ones and can be written through.
	EXPECT_TRUE(constant.getTransform(0).isConstPtr());
	const Array<MeshTransform> transforms = constant.getTransforms();
	ASSERT_EQ(transforms.size(), 1u);
	EXPECT_FALSE(transforms[0].isConstPtr());
	EXPECT_TRUE(transforms[0] == transform);

	// animated transforms by node index and by node
	animation.setTime(1.0);
	// The time must be set first, since the local transforms are read for the current time.
	// Element m23 is the z translation, which is 4.0 from the key at 1.0. The mesh's only node has
	// index 0, so both forms read the same transform.
	EXPECT_EQ(animation.getLocalTransform(node).m23, 4.0);
	EXPECT_EQ(animation.getLocalTransform(0u).m23, 4.0);
}

TEST(MeshPublicSceneTest, AttachmentParameters) {
	MeshNode node("n");
	// Giving the node to the constructor attaches the light to it, so the node is the owner.
	MeshAttachment light(node, "light");
	EXPECT_FALSE(light.isOwnerPtr());
	EXPECT_EQ(node.findAttachment(light), 0u);
	EXPECT_EQ(node.findAttachment("light"), 0u);
	light.setType(MeshAttachment::TypeLightSpot);
	EXPECT_TRUE(light.isLight());

	EXPECT_STREQ(MeshAttachment::TypeFovY, "fovY");
	EXPECT_STREQ(MeshAttachment::TypeColor, Pelk::MeshAttachment::TypeColor);
	light.addParameter(MeshAttachment::TypeIntensity, 2.0f);
	light.addParameter(MeshAttachment::TypeColor, Color(0.5f, 0.25f, 1.0f));
	light.addParameter(MeshAttachment::TypeShadow, String("map"));
	EXPECT_EQ(light.getNumParameters(), 3u);
	EXPECT_EQ(std::string(light.getParameterType(1).get()), MeshAttachment::TypeColor);
	EXPECT_EQ(light.getParameterScalarf32(MeshAttachment::TypeIntensity), 2.0f);
	// These colour components are exact in binary floating point, so they can be compared without
	// a tolerance.
	EXPECT_EQ(light.getParameterColor(1u).g, 0.25f);
	EXPECT_EQ(std::string(light.getParameterName(2u, String("none")).get()), "map");
	// Parameter 0 is a scalar and has no string, so the caller's default comes back. Parameter 2
	// has one, and the default is ignored.
	EXPECT_EQ(std::string(light.getParameterName(0u, String("none")).get()), "none");

	// no flags: all of none are set, none of none is
	EXPECT_TRUE(light.hasParameterFlags(0u, MeshAttachment::FlagNone));
	EXPECT_FALSE(light.hasParameterFlag(0u, MeshAttachment::FlagNone));
	EXPECT_TRUE(light.hasParameterFlag(0u, MeshAttachment::FlagScalarf32));

	// copying its own parameters keeps them
	light.copyParameters(light);
	EXPECT_EQ(light.getNumParameters(), 3u);
	// Made from a type alone, so it belongs to no node and its handle owns it until the
	// replacement below.
	MeshAttachment camera(MeshAttachment::TypeCameraPerspective);
	EXPECT_TRUE(camera.isCamera());
	camera.copyParameters(light);
	EXPECT_EQ(camera.getNumParameters(), 3u);

	// replacing gives the old attachment back
	EXPECT_TRUE(node.replaceAttachment(light, camera));
	EXPECT_TRUE(light.isOwnerPtr());
	EXPECT_FALSE(camera.isOwnerPtr());
	// The link to the node is cleared as well, so the returned attachment does not point at a node
	// that no longer holds it.
	EXPECT_FALSE((bool)light.getNode());
}

TEST(MeshPublicSceneTest, EmptyOrDestroyedPoolRunsOnTheCallingThread) {
	// The result is null unless there is a live pool behind the handle; a null pointer, a handle
	// never used and a handle whose object was destroyed all count as no pool.
	EXPECT_EQ(meshAsync(nullptr), nullptr);
	Async empty;
	EXPECT_EQ(meshAsync(&empty), nullptr);
	Async destroyed;
	// Called for its side effect: the first use of an empty handle creates the pool.
	destroyed.getNumThreads();
	ASSERT_NE(meshAsync(&destroyed), nullptr);
	destroyed.destroyPtr();
	EXPECT_EQ(meshAsync(&destroyed), nullptr);
}

namespace {

	// two triangles folded along their shared edge, in a mesh of two such geometries
	void make_folded(Mesh &mesh) {
		// The first triangle lies flat in z = 0, and the last corner is raised by 0.7. The face
		// normals are (0, 0, 1) and, before scaling, (-0.7, -0.7, 1), about 45 degrees apart.
		const Vector3f positions[4] = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.7f) };
		// The shared edge runs from 1 to 2 in the first triangle and from 2 to 1 in the second, so
		// both faces have the same winding and their normals can be averaged sensibly.
		const uint16_t corners[6] = { 0, 1, 2, 2, 1, 3 };
		for(uint32_t i = 0; i < 2; i++) {
			// Created inside the mesh, so the geometry stays when this handle goes out of scope at
			// the end of the pass.
			MeshGeometry geometry(mesh, "folded");
			MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 6u);
			indices.setData(corners, FormatRu16, 6u);
			MeshAttribute position(MeshAttribute::TypePosition, FormatRGBf32, 4u);
			position.setData(positions);
			// Hands both buffers to the geometry; until then the local handles own them and would
			// free them at the end of the pass.
			geometry.addAttribute(position, indices);
		}
	}

	// Joins the raw normal bytes of all geometries into one string, so comparing two results is an
	// exact bitwise comparison with no tolerance.
	std::string normals(const Mesh &mesh) {
		std::string ret;
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshAttribute normal = mesh.getGeometry(i).getAttribute(MeshAttribute::TypeNormal, 0);
			// A readable marker in place of bytes, returned as soon as one geometry lacks normals.
			if(!normal) return "no normals";
			// The length is passed explicitly because the bytes of the floats may contain zeros.
			ret.append(static_cast<const char*>(normal.getData()), normal.getBytes());
		}
		return ret;
	}

} // namespace

// the forms without an angle pass -1.0; no pool, an empty one and a destroyed one run here
TEST(MeshPublicSceneTest, WholeMeshNormalsWithoutAnAngle) {
	Mesh reference;
	make_folded(reference);
	ASSERT_TRUE(reference.createNormals(-1.0f, false, nullptr));
	std::string expected = normals(reference);
	// Without this check, two meshes that both lack normals would compare equal and the test would
	// pass for nothing.
	ASSERT_NE(expected, "no normals");

	Async empty;
	Async destroyed;
	// Creates the pool so that there is something to destroy on the next line.
	destroyed.getNumThreads();
	destroyed.destroyPtr();
	Async *pools[] = { nullptr, &empty, &destroyed };
	for(Async *pool : pools) {
		// A new mesh for each pool, so normals left by an earlier pass cannot satisfy the check.
		Mesh mesh;
		make_folded(mesh);
		EXPECT_TRUE(mesh.createNormals(false, pool));
		EXPECT_EQ(normals(mesh), expected);
	}
	// a crease angle splits the fold: other normals
	Mesh creased;
	make_folded(creased);
	// The angle of 10.0 is far below the fold of about 45 degrees, so the faces no longer share
	// smoothed normals along the edge.
	EXPECT_TRUE(creased.createNormals(10.0f, true));
	EXPECT_NE(normals(creased), expected);
}
