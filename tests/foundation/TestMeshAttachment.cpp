// Node attachments: parameter merging and defaults, flag queries, the
// parameter comparison, axis flips and node membership.
#include <cmath>

#include <NorvaneTest.h>

#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshNode.h>

using namespace Pelk;

TEST(MeshAttachmentTest, ParametersMergeByType) {
	MeshAttachment attachment(MeshAttachment::TypeLightPoint, "lamp");
	attachment.addParameter(MeshAttachment::TypeColor, Color(0.5f, 0.25f, 1.0f, 1.0f));
	attachment.addParameter(MeshAttachment::TypeColor, 2.0f);
	attachment.addParameter(MeshAttachment::TypeIntensity, 3.0f);
	ASSERT_EQ(attachment.getNumParameters(), 2u);
	EXPECT_EQ(attachment.getParameterType(0), "color");
	EXPECT_EQ(attachment.getParameterFlags(0u), MeshAttachment::FlagColor | MeshAttachment::FlagScalarf32);
	EXPECT_EQ(attachment.getParameterColor("color", Color(0.0f)).g, 0.25f);
	EXPECT_EQ(attachment.getParameterScalarf32("color", 0.0f), 2.0f);
	// a later value of the same kind replaces the earlier one
	attachment.addParameter("color", 4.0f);
	EXPECT_EQ(attachment.getParameterScalarf32(0u, 0.0f), 4.0f);
	EXPECT_EQ(attachment.getNumParameters(), 2u);

	EXPECT_TRUE(attachment.removeParameter("color"));
	EXPECT_FALSE(attachment.removeParameter("color"));
	EXPECT_EQ(attachment.findParameter("intensity"), 0u);
	// a new parameter in the freed slot starts from the defaults
	attachment.addParameter("shadow", true);
	EXPECT_EQ(attachment.getParameterFlags("shadow"), MeshAttachment::FlagBool);
	EXPECT_EQ(attachment.getParameterColor("shadow", Color(0.0f)).r, 0.0f);
	EXPECT_EQ(attachment.getParameterVector4f(1u, Vector4f(7.0f)), Vector4f(7.0f));
}

TEST(MeshAttachmentTest, Defaults) {
	MeshAttachment attachment("camera");
	EXPECT_TRUE(attachment.isUnknown());
	EXPECT_STREQ(attachment.getTypeName(), "Unknown");
	EXPECT_STREQ(MeshAttachment::getTypeName(MeshAttachment::TypeCameraOrthographic), "CameraOrthographic");
	EXPECT_TRUE(attachment.getTransform().isIdentity());

	EXPECT_EQ(attachment.getParameterScalarf32("fovY", 0.5f), 0.5f);
	EXPECT_EQ(attachment.getParameterFlags("fovY"), MeshAttachment::FlagNone);
	attachment.addParameter("fovY", Color(1.0f));
	EXPECT_EQ(attachment.getParameterScalarf32("fovY", 0.5f), 0.5f);
	EXPECT_FALSE(attachment.getParameterBool("fovY", false));

	// by type name: the default for a missing parameter, empty for one without a name
	String fallback("fallback");
	EXPECT_EQ(attachment.getParameterName("missing", fallback), "fallback");
	EXPECT_EQ(attachment.getParameterName("fovY", fallback), "");
	// by index the default stands in for a missing name
	EXPECT_EQ(attachment.getParameterName(0u, fallback), "fallback");
	attachment.addParameter("fovY", "wide");
	EXPECT_EQ(attachment.getParameterName("fovY", fallback), "wide");

	// any flag versus all flags
	MeshAttachment flags;
	flags.addParameter("shadow", true);
	EXPECT_TRUE(flags.hasParameterFlag(0u, MeshAttachment::FlagBool | MeshAttachment::FlagColor));
	EXPECT_FALSE(flags.hasParameterFlags(0u, MeshAttachment::FlagBool | MeshAttachment::FlagColor));
	EXPECT_TRUE(flags.hasParameterFlags("shadow", MeshAttachment::FlagBool));
	EXPECT_FALSE(flags.hasParameterFlag("missing", MeshAttachment::FlagBool));

	EXPECT_CHECK_DEATH(flags.getParameterFlags(1u), "MeshAttachment::getParameterFlags\\(\\): invalid index");
}

TEST(MeshAttachmentTest, Compare) {
	auto make = [](float32_t value, const char *type = "intensity") {
		MeshAttachment *ret = new MeshAttachment();
		ret->addParameter(type, value);
		return ret;
	};
	struct Case { MeshAttachment *a, *b; int32_t result; };
	MeshAttachment *more = make(1.0f);
	more->addParameter("shadow", true);
	MeshAttachment *flags = new MeshAttachment();
	flags->addParameter("intensity", true);
	MeshAttachment *vector = new MeshAttachment();
	vector->addParameter("intensity", Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
	MeshAttachment *vector_less = new MeshAttachment();
	vector_less->addParameter("intensity", Vector4f(1.0f, 2.0f, 2.5f, 9.0f));
	const Case cases[] = {
		{ make(1.0f), make(1.0f), 0 },
		{ make(1.0f), make(2.0f), -1 },
		{ make(2.0f), make(1.0f), 1 },
		{ make(1.0f), more, -1 },
		// flags before type names before values
		{ flags, make(0.0f), -1 },
		{ make(5.0f, "aspect"), make(1.0f, "radius"), -1 },
		// "not greater-or-equal" is less: a NaN on either side makes the own value less
		{ make(NAN), make(1.0f), -1 },
		{ make(1.0f), make(NAN), -1 },
		{ vector, vector_less, 1 },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(c.a->compare(c.b), c.result) << c.a->getParameterType(0).get() << " " << c.b->getParameterType(0).get();
		delete c.a;
		delete c.b;
	}
	// names, types, data and transforms take no part
	MeshAttachment a(MeshAttachment::TypeLightSpot, "a"), b(MeshAttachment::TypeLightPoint, "b");
	a.addParameter("color", Color(1.0f));
	b.addParameter("color", Color(1.0f));
	b.setData("text");
	b.setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(a.compare(&b), 0);
}

TEST(MeshAttachmentTest, FlipAndScale) {
	MeshAttachment attachment;
	attachment.setTransform(Matrix4x3f::translate(0.0f, 1.0f, 2.0f));
	attachment.flipAxes(1, 2, Maxu32);
	EXPECT_EQ(attachment.getTransform().getTranslate(), Vector3f(0.0f, 2.0f, 1.0f));
	EXPECT_TRUE(attachment.getTransform().getRotate().isIdentity());

	// the linear part is conjugated: with x and z exchanged, the rotation
	// about z that sends y to -x sends y to -z
	MeshAttachment rotated;
	rotated.setTransform(Matrix4x3f::rotateZ(90.0f));
	rotated.flipAxes(0, 2, Maxu32);
	Vector3f y = rotated.getTransform() * Vector3f(0.0f, 1.0f, 0.0f);
	EXPECT_NEAR(y.x, 0.0f, 1e-6f);
	EXPECT_NEAR(y.z, -1.0f, 1e-6f);

	// scaling moves the translation only
	MeshAttachment scaled;
	scaled.setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f) * Matrix4x3f::rotateX(30.0f));
	scaled.setTransform(Vector3f(2.0f, -1.0f, 0.5f));
	EXPECT_EQ(scaled.getTransform().getTranslate(), Vector3f(2.0f, -2.0f, 1.5f));
	Matrix4x3f r = Matrix4x3f::rotateX(30.0f);
	for(uint32_t i = 0; i < 12; i++) {
		if((i & 3) != 3) {
			EXPECT_NEAR(scaled.getTransform().m[i], r.m[i], 1e-6f) << i;
		}
	}
}

TEST(MeshAttachmentTest, NodeMembership) {
	MeshNode node_0("node_0"), node_1("node_1");
	MeshAttachment *light = new MeshAttachment(&node_0, "light");
	light->addParameter("color", Color(1.0f));
	EXPECT_EQ(light->getNode(), &node_0);
	MeshAttachment *camera = new MeshAttachment(MeshAttachment::TypeCameraPerspective, "camera");
	EXPECT_EQ(node_1.addAttachment(camera), 0u);
	// moving to another node: the return value is the position there
	EXPECT_EQ(node_1.addAttachment(light), 1u);
	EXPECT_EQ(node_0.getNumAttachments(), 0u);
	EXPECT_EQ(light->getNode(), &node_1);
	EXPECT_EQ(node_1.addAttachment(light, true), 1u);
	EXPECT_EQ(node_1.findAttachment("camera"), 0u);

	// a copy has the parameters but no node
	MeshAttachment copy(light);
	EXPECT_EQ(copy.getNode(), nullptr);
	EXPECT_EQ(copy.compare(light), 0);
	EXPECT_EQ(copy.getName(), "light");

	// replacing puts the new one in the old one's slot, the old one is freed
	MeshAttachment *spot = new MeshAttachment(&node_0, "spot");
	EXPECT_TRUE(node_1.replaceAttachment(camera, spot));
	EXPECT_EQ(node_1.getAttachment(0), spot);
	EXPECT_EQ(spot->getNode(), &node_1);
	EXPECT_EQ(node_0.getNumAttachments(), 0u);
	EXPECT_EQ(camera->getNode(), nullptr);
	EXPECT_FALSE(node_1.replaceAttachment(camera, spot));
	delete camera;

	// deleting an attachment leaves its node; setNode(null) removes without deleting
	delete spot;
	EXPECT_EQ(node_1.getNumAttachments(), 1u);
	light->setNode(nullptr);
	EXPECT_EQ(node_1.getNumAttachments(), 0u);
	light->setNode(&node_0);
	EXPECT_EQ(node_0.getAttachment(0), light);
	EXPECT_GT(node_0.getMemory(), node_1.getMemory());
}
