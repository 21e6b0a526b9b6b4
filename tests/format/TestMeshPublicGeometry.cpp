// Public MeshGeometry, MeshIndices, MeshAttribute, MeshJoint and
// MeshMaterial: typed counts, the parts a geometry takes with the attribute
// or material, index references, joint order and material parameters.
#include <string>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../source/format/NorvaneMeshPelk.h"

using namespace Norvane;
using NorvaneTest::LogLines;

TEST(MeshPublicGeometryTest, TypedIndexCounts) {
	MeshGeometry geometry("g");
	MeshIndices triangles(MeshIndices::TypeTriangle, FormatRu16);
	MeshIndices edges_0(MeshIndices::TypeEdge, FormatRu16);
	MeshIndices edges_1(MeshIndices::TypeEdge, FormatRu16);
	// Added as edge, triangle, edge, so the positions are 0, 1 and 2.
	geometry.addIndices(edges_0);
	geometry.addIndices(triangles);
	geometry.addIndices(edges_1);
	EXPECT_EQ(geometry.getNumIndices(), 3u);
	// The typed count looks at one type: 2 edge buffers and 1 triangle buffer out of 3.
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeEdge), 2u);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeTriangle), 1u);
	EXPECT_TRUE(geometry.hasSolidIndices());
	// The result is the position among all buffers, not among those of its type: the second edge
	// buffer is at 2, not 1.
	EXPECT_EQ(geometry.findIndices(edges_1), 2u);
	EXPECT_EQ(geometry.findIndices(MeshIndices::TypeTriangle), 1u);
	EXPECT_TRUE(geometry.getIndices(MeshIndices::TypeTriangle) == triangles);
	// A type the geometry lacks gives an empty handle instead of failing.
	EXPECT_FALSE((bool)geometry.getIndices(MeshIndices::TypePoint));

	MeshGeometry wire("wire");
	MeshIndices edges(MeshIndices::TypeEdge, FormatRu16);
	MeshIndices points(MeshIndices::TypePoint, FormatRu16);
	wire.addIndices(edges);
	wire.addIndices(points);
	// Edges and points do not make a geometry solid, while the single triangle buffer above was
	// enough.
	EXPECT_FALSE(wire.hasSolidIndices());
}

TEST(MeshPublicGeometryTest, AttributeAndMaterialTakeTheirBuffer) {
	// These four handles are made outside the inner scope so that they outlive the geometry that
	// takes their objects.
	MeshAttribute attribute(MeshAttribute::TypePosition, FormatRGBf32, 3u);
	MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 3u);
	MeshMaterial material("m");
	MeshIndices material_indices(MeshIndices::TypeMaterial, FormatRu16, 1u);
	{
		MeshGeometry geometry("g");
		// The result is the position of the attribute. The index buffer goes into the geometry in
		// the same call and is linked to the attribute, so both handles lose ownership.
		EXPECT_EQ(geometry.addAttribute(attribute, indices), 0u);
		EXPECT_FALSE(attribute.isOwnerPtr());
		EXPECT_FALSE(indices.isOwnerPtr());
		EXPECT_TRUE(attribute.getIndices() == indices);
		EXPECT_EQ(geometry.getNumAttributes(indices), 1u);
		// Works as the attribute does: the material and its index buffer are both taken, and the
		// material keeps a link to the buffer.
		EXPECT_EQ(geometry.addMaterial(material, material_indices), 0u);
		EXPECT_FALSE(material.isOwnerPtr());
		EXPECT_FALSE(material_indices.isOwnerPtr());
		EXPECT_EQ(material.getIndex(), 0u);
		EXPECT_TRUE(material.getIndices() == material_indices);
		// the geometry destroys all four with itself
	}
	// releasing the four handles now destroys nothing (the sanitizer sees a double free)
	EXPECT_FALSE(attribute.isOwnerPtr());
	EXPECT_FALSE(material_indices.isOwnerPtr());
}

TEST(MeshPublicGeometryTest, JointTakesNotItsNode) {
	MeshGeometry geometry("g");
	MeshNode node("bone");
	MeshJoint joint("j");
	// The geometry takes the joint, but the joint only refers to its node, so the node handle
	// stays the owner and must keep the node alive while the joint uses it.
	EXPECT_EQ(geometry.addJoint(joint, node), 0u);
	EXPECT_FALSE(joint.isOwnerPtr());
	EXPECT_TRUE(node.isOwnerPtr());
	EXPECT_TRUE(joint.getNode() == node);
	// A joint can be looked up by the node it refers to as well as by itself.
	EXPECT_EQ(geometry.findJoint(node), 0u);
	EXPECT_EQ(geometry.findJoint(joint), 0u);
	EXPECT_TRUE(geometry.removeJoint(joint));
	// Removal gives the joint back, so from here its handle has to free it.
	EXPECT_TRUE(joint.isOwnerPtr());
	EXPECT_EQ(geometry.getNumJoints(), 0u);
}

TEST(MeshPublicGeometryTest, ReplaceAttributeIndices) {
	MeshGeometry geometry("g");
	MeshIndices old_indices(MeshIndices::TypeTriangle, FormatRu16, 3u);
	MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32, 3u);
	MeshIndices unused(MeshIndices::TypeTriangle, FormatRu16, 3u);
	MeshAttribute position(MeshAttribute::TypePosition, FormatRGBf32, 3u);
	MeshAttribute normal(MeshAttribute::TypeNormal, FormatRGBf32, 3u);
	geometry.addAttribute(position, old_indices);
	// Both attributes share one buffer, which the geometry holds once: the final count of 3 is
	// old_indices, indices and unused.
	geometry.addAttribute(normal, old_indices);
	geometry.addIndices(indices);
	geometry.addIndices(unused);

	// The unused buffer belongs to the geometry, but no attribute refers to it, so there is
	// nothing to replace. The call fails and the two references to old_indices stay.
	EXPECT_FALSE(geometry.replaceAttributeIndices(unused, indices));
	EXPECT_EQ(geometry.getNumAttributes(old_indices), 2u);
	// One call moves every attribute that referred to the old buffer, taking its count from 2 to
	// 0.
	EXPECT_TRUE(geometry.replaceAttributeIndices(old_indices, indices));
	EXPECT_EQ(geometry.getNumAttributes(old_indices), 0u);
	EXPECT_TRUE(position.getIndices() == indices);
	EXPECT_TRUE(normal.getIndices() == indices);
	// references only: the geometry still owns every buffer
	EXPECT_FALSE(old_indices.isOwnerPtr());
	EXPECT_FALSE(indices.isOwnerPtr());
	// The old buffer stays in the geometry even with no attribute left on it. It would have to be
	// removed separately.
	EXPECT_EQ(geometry.getNumIndices(), 3u);
}

TEST(MeshPublicGeometryTest, RemoveAndReplaceParts) {
	MeshGeometry geometry("g");
	MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 3u);
	MeshAttribute first(MeshAttribute::TypeTexCoord, FormatRGf32, 3u, 0u);
	// Same type and format as the first, but with index 1 instead of 0, which lets the search
	// below tell the two apart.
	MeshAttribute second(MeshAttribute::TypeTexCoord, FormatRGf32, 3u, 1u);
	geometry.addAttribute(first, indices);
	// The second attribute takes the place of the first, and ownership swaps with it: the geometry
	// owns the second and the handle owns the first again.
	EXPECT_TRUE(geometry.replaceAttribute(first, second));
	EXPECT_TRUE(first.isOwnerPtr());
	EXPECT_FALSE(second.isOwnerPtr());
	// Finds texture coordinate index 1 at position 0; the attribute's own index and its position
	// in the geometry are separate numbers.
	EXPECT_EQ(geometry.findAttribute(MeshAttribute::TypeTexCoord, 1u), 0u);
	EXPECT_TRUE(geometry.hasAttribute(second));
	EXPECT_FALSE(geometry.hasAttribute(first));
	EXPECT_TRUE(geometry.removeAttribute(second));
	EXPECT_TRUE(second.isOwnerPtr());

	MeshIndices other(MeshIndices::TypeTriangle, FormatRu32, 3u);
	// The index buffer came in with the first attribute and is still here after both attributes
	// have gone, so it can be replaced. The new buffer may have another format.
	EXPECT_TRUE(geometry.replaceIndices(indices, other));
	EXPECT_TRUE(indices.isOwnerPtr());
	EXPECT_FALSE(other.isOwnerPtr());
	EXPECT_TRUE(geometry.removeIndices(other));
	EXPECT_TRUE(other.isOwnerPtr());
}

TEST(MeshPublicGeometryTest, VisibilityRange) {
	MeshGeometry geometry("g");
	EXPECT_FALSE(geometry.hasVisibilityRange());
	geometry.setMinVisibility(10.0f);
	// A minimum alone does not count as a range; setting both ends does.
	EXPECT_FALSE(geometry.hasVisibilityRange());
	geometry.setVisibilityRange(1.0f, 100.0f);
	EXPECT_TRUE(geometry.hasVisibilityRange());
	EXPECT_EQ(geometry.getMaxVisibility(), 100.0f);
}

TEST(MeshPublicGeometryTest, JointOrder) {
	MeshGeometry geometry("g");
	MeshNode node_0("a");
	MeshNode node_1("b");
	struct Case {
		float32_t delta;
		int32_t result;
	};
	// Equal nodes are ordered by their inverse transforms with a tolerance somewhere between
	// 5.0e-7 and 2.0e-6. A difference of 5.0e-7 either way counts as equal, while 2.0e-6 gives 1
	// and -2.0e-6 gives -1.
	const Case cases[] = { { 0.0f, 0 }, { 5.0e-7f, 0 }, { -5.0e-7f, 0 }, { 2.0e-6f, 1 }, { -2.0e-6f, -1 } };
	for(const Case &c : cases) {
		MeshJoint joint_0("j0");
		MeshJoint joint_1("j1");
		// Both joints share a node so that the transforms alone decide the result.
		joint_0.setNode(node_0);
		joint_1.setNode(node_0);
		Matrix4x3f itransform = Matrix4x3f::identity;
		// Set before the delta is added, so joint_1 keeps the plain identity and joint_0 differs
		// from it by exactly the delta.
		joint_1.setITransform(itransform);
		// This element is zero in the identity, so the small delta is not rounded away as it could
		// be next to a larger value.
		itransform.m13 += c.delta;
		joint_0.setITransform(itransform);
		EXPECT_EQ(joint_0.compare(joint_1), c.result) << c.delta;
	}
	MeshJoint joint_0("j0");
	MeshJoint joint_1("j1");
	joint_0.setNode(node_0);
	joint_1.setNode(node_1);
	// Different nodes are ordered by the addresses of their objects. These change from run to run,
	// so the expected sign is computed here instead of written down.
	int32_t order = (node_0.getInternalPtr() < node_1.getInternalPtr()) ? -1 : 1;
	EXPECT_EQ(joint_0.compare(joint_1), order);
	// Swapping the joints must flip the sign, or a sort that uses this order would be
	// inconsistent.
	EXPECT_EQ(joint_1.compare(joint_0), -order);
}

TEST(MeshPublicGeometryTest, MaterialParameters) {
	EXPECT_STREQ(MeshMaterial::TypeBump, "bump");
	EXPECT_STREQ(MeshMaterial::TypeTexCoord, Pelk::MeshMaterial::TypeTexCoord);

	MeshGeometry geometry("g");
	// Naming a geometry in the constructor adds the material to it at once, so the handle never
	// owns the material.
	MeshMaterial material(geometry, "m");
	EXPECT_FALSE(material.isOwnerPtr());
	EXPECT_EQ(geometry.findMaterial(material), 0u);
	EXPECT_EQ(geometry.findMaterial("m"), 0u);

	Image image;
	image.create2D(FormatRGBAu8n, 4, 4);
	Blob blob;
	blob.write("abc", 3);
	// Parameters are numbered in the order they are added: image 0, blob 1, scalar 2, string 3.
	// The checks below rely on these numbers.
	material.addParameter(MeshMaterial::TypeDiffuse, image, "rgb");
	material.addParameter(MeshMaterial::TypeNormal, blob);
	material.addParameter(MeshMaterial::TypeRoughness, 0.5f);
	material.addParameter(MeshMaterial::TypeEmission, String("glow.png"));
	ASSERT_EQ(material.getNumParameters(), 4u);
	EXPECT_EQ(material.findParameter(MeshMaterial::TypeRoughness), 2u);
	EXPECT_TRUE(material.hasParameterFlag(0u, MeshMaterial::FlagTexture));
	// The plural form asks for all the given flags. Parameter 0 has an image and a layout, so it
	// passes; parameter 1 has a blob but no image, so the next check fails.
	EXPECT_TRUE(material.hasParameterFlags(0u, MeshMaterial::FlagImage | MeshMaterial::FlagLayout));
	EXPECT_FALSE(material.hasParameterFlags(1u, MeshMaterial::FlagImage | MeshMaterial::FlagBlob));
	EXPECT_EQ(std::string(material.getParameterLayout(0u).get()), "rgb");
	EXPECT_EQ(std::string(material.getParameterName(3u).get()), "glow.png");
	EXPECT_EQ(material.getParameterScalarf32(MeshMaterial::TypeRoughness), 0.5f);

	// handles on what the parameter stores, not owning it
	Image stored = material.getParameterImage(0);
	EXPECT_FALSE(stored.isOwnerPtr());
	EXPECT_EQ(stored.getWidth(), 4u);
	// The parameter holds an image object of its own, so it does not depend on the one passed in.
	EXPECT_NE(stored.getInternalPtr(), image.getInternalPtr());
	const MeshMaterial &constant = material;
	EXPECT_TRUE(constant.getParameterImage(0).isConstPtr());
	// the constant material still gives a blob handle to write through
	Blob stored_blob = constant.getParameterBlob(1);
	EXPECT_FALSE(stored_blob.isOwnerPtr());
	EXPECT_FALSE(stored_blob.isConstPtr());
	// Moves to the end of the stored blob so that the write appends: 3 bytes of "abc" and 2 of
	// "de" make 5. Writing from the start would leave the size at 3.
	stored_blob.seekBack(0);
	stored_blob.write("de", 2);
	// Read through a new handle, which shows that the write reached the stored blob and not a
	// copy.
	EXPECT_EQ(constant.getParameterBlob(1).getSize(), 5u);
}
