// glTF reader: skins and the resampling of animation channels, on small
// documents built in code.
#include <cmath>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshGLTFRead.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestGLTF::Builder;

namespace {

	const std::vector<float> triangle = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };

	std::string number(uint32_t value) { return std::to_string(value); }

	// two plain nodes and one channel per (path, input, output, interpolation)
	struct Channel {
		const char *path;
		// Key times in seconds, at least one: make_animations() divides by their number.
		std::vector<float> input;
		// Values of all keys, flat. Their number over the number of times gives the components: 6
		// / 2 = 3 for a translation. CUBICSPLINE keys hold in-tangent, value and out-tangent, so
		// 18 / 2 = 9 is divided by 3.
		std::vector<float> output;
		const char *interpolation;
		uint32_t node;
	};

	// Each inner list becomes one animation. Channel i gets its own sampler i, so the two indices
	// stay equal. Nothing is checked: unfitting data, such as a node index past the two nodes,
	// goes into the document as given.
	Builder make_animations(const std::vector<std::vector<Channel>> &animations) {
		Builder b;
		b.set("nodes", "[{\"name\":\"a\"},{\"name\":\"b\",\"translation\":[0,0,5]}]");
		b.set("scenes", "[{\"nodes\":[0,1]}]");
		for(const std::vector<Channel> &channels : animations) {
			std::string samplers, targets;
			for(uint32_t i = 0; i < channels.size(); i++) {
				const Channel &c = channels[i];
				uint32_t input = b.accessor(c.input, "SCALAR", 5126);
				uint32_t components = (uint32_t)(c.output.size() / c.input.size());
				if(c.interpolation && !strcmp(c.interpolation, "CUBICSPLINE")) components /= 3;
				const char *type = (components == 1) ? "SCALAR" : (components == 2) ? "VEC2" : (components == 3) ? "VEC3" : "VEC4";
				std::vector<float> output = c.output;
				uint32_t view = b.view(output.data(), output.size() * 4);
				uint32_t accessor = b.add("accessors", "{\"bufferView\":" + number(view) + ",\"count\":" + number((uint32_t)output.size() / components) +
					",\"type\":\"" + type + "\",\"componentType\":5126}");
				samplers += std::string(i ? "," : "") + "{\"input\":" + number(input) + ",\"output\":" + number(accessor) +
					(c.interpolation ? std::string(",\"interpolation\":\"") + c.interpolation + "\"" : "") + "}";
				targets += std::string(i ? "," : "") + "{\"sampler\":" + number(i) + ",\"target\":{\"node\":" + number(c.node) + ",\"path\":\"" + c.path + "\"}}";
			}
			b.add("animations", "{\"samplers\":[" + samplers + "],\"channels\":[" + targets + "]}");
		}
		return b;
	}

	const MeshTransform::TranslateKeys &translate_keys(const Mesh &mesh, uint32_t animation, uint32_t node) {
		return mesh.getAnimation(animation)->getTransform(node).getTranslateKeys();
	}

} // namespace

// The base fixture registers the glTF stream for the test if an earlier one left it unregistered,
// and removes it again afterwards.
struct MeshGLTFReadAnimation : public NorvaneTestGLTF::Test {};

TEST_F(MeshGLTFReadAnimation, Sampling) {
	// The reader resamples each curve, so the cases bound the key count from below and check
	// values by evaluating the transform.
	static const struct { const char *name; Channel channel; float time; float value; uint32_t min_keys; } cases[] = {
		{ "step holds the earlier key", { "translation", { 0, 1 }, { 0, 0, 0, 1, 0, 0 }, "STEP", 0 }, 0.5f, 0.0f, 2 },
		{ "past the last key", { "translation", { 0, 1 }, { 0, 0, 0, 1, 0, 0 }, "LINEAR", 0 }, 3.0f, 1.0f, 2 },
		{ "linear middle", { "translation", { 0, 1 }, { 0, 0, 0, 1, 0, 0 }, nullptr, 0 }, 0.5f, 0.5f, 2 },
		// a 0.05 second channel gives its two ends
		{ "short", { "translation", { 1, 1.05f }, { 0, 0, 0, 1, 0, 0 }, nullptr, 0 }, 1.05f, 1.0f, 2 },
		// one key: both samples fall on its time
		{ "single key", { "translation", { 0.5f }, { 4, 0, 0 }, nullptr, 0 }, 0.5f, 4.0f, 1 },
		// zero values, out-tangent 1 on the first key, in-tangent 0 on the second
		{ "cubic", { "translation", { 0, 2 }, { 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "CUBICSPLINE", 0 }, 1.0f, 0.25f, 3 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Builder b = make_animations({ { c.channel } });
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		ASSERT_EQ(mesh.getNumAnimations(), 1u);
		const MeshTransform &transform = mesh.getAnimation(0)->getTransform(0);
		EXPECT_GE(transform.getTranslateKeys().size(), c.min_keys);
		// In the cubic case time 1 is the middle of a span of 2. The Hermite weight of the first
		// key's out-tangent there is 0.125 - 2 * 0.25 + 0.5 = 0.125, and times span 2 and tangent
		// 1 that gives 0.25.
		EXPECT_NEAR(transform.getTranslate(c.time).x, c.value, 1e-3);
		EXPECT_EQ(transform.getMinTime(), c.channel.input.front());
		EXPECT_NEAR(transform.getMaxTime(), c.channel.input.back(), 1e-6);
	}
}

// a 1-second curve is sampled 30 times, 1/29 second apart
TEST_F(MeshGLTFReadAnimation, FrameTimes) {
	Builder b = make_animations({ { { "translation", { 0, 1 }, { 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "CUBICSPLINE", 0 } } });
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	const MeshTransform::TranslateKeys &keys = translate_keys(mesh, 0, 0);
	// 30 frames make 29 gaps, so key 29 falls on 29 / 29 = 1, the end of the curve.
	ASSERT_EQ(keys.size(), 30u);
	uint32_t j = 0;
	for(auto it = keys.begin(); it; ++it, j++) EXPECT_NEAR(it->key, j / 29.0, 1e-12);
}

// keys q and -q are one rotation: no turn on the way
TEST_F(MeshGLTFReadAnimation, RotationShortWay) {
	float s = std::sqrt(0.5f);
	// Both keys are 90 degrees about z with opposite signs. Blended as plain numbers they would
	// cancel to zero at time 0.5, so one sign has to be flipped first.
	Builder b = make_animations({ { { "rotation", { 0, 1 }, { 0, 0, s, s, 0, 0, -s, -s }, nullptr, 0 } } });
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	const MeshTransform &transform = mesh.getAnimation(0)->getTransform(0);
	for(float t : { 0.0f, 0.3f, 0.5f, 1.0f }) {
		Quaternionf q = transform.getRotate(t);
		EXPECT_NEAR(std::fabs(q.z), s, 1e-5f) << t;
		EXPECT_NEAR(std::fabs(q.w), s, 1e-5f) << t;
		// q and -q are equally right, so the magnitudes are compared and the product of z and w
		// only has to be positive, as it is for both.
		EXPECT_GT(q.z * q.w, 0.0f) << t;
	}
}

TEST_F(MeshGLTFReadAnimation, Weights) {
	// Four outputs over two times give two weights per key, and the remaining lanes of the morph
	// vector stay 0.
	Builder b = make_animations({ { { "weights", { 0, 1 }, { 0, 0, 1, 0.5f }, nullptr, 0 } } });
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	Vector4f morph = mesh.getAnimation(0)->getTransform(0).getMorph(1.0);
	EXPECT_EQ(morph, Vector4f(1.0f, 0.5f, 0.0f, 0.0f));
}

TEST_F(MeshGLTFReadAnimation, BadChannels) {
	// Infinity and NaN pass through the binary buffer as raw floats and reach the reader
	// unchanged, which JSON text could not carry. 40000 seconds at 30 frames each are 1200000
	// frames, above the limit of 1048576.
	static const struct { const char *name; Channel channel; bool loads; const char *message; } cases[] = {
		{ "translation of four", { "translation", { 0, 1 }, { 0, 0, 0, 0, 1, 1, 1, 1 }, nullptr, 0 }, false,
			"MeshStreamGLTF::load_animation(): unknown path \"translation\" with 4 components\n" },
		{ "unknown target", { "translation", { 0, 1 }, { 0, 0, 0, 1, 1, 1 }, nullptr, 7 }, false, "MeshStreamGLTF::load_animation(): can't find target node\n" },
		{ "infinite time", { "translation", { 0, INFINITY }, { 0, 0, 0, 1, 1, 1 }, nullptr, 0 }, false, "MeshStreamGLTF::load_animation(): invalid input time\n" },
		{ "not a number", { "translation", { NAN, 1 }, { 0, 0, 0, 1, 1, 1 }, nullptr, 0 }, false, "MeshStreamGLTF::load_animation(): invalid input time\n" },
		// more than 2^20 frames of 1/30 second
		{ "too long", { "translation", { 0, 40000 }, { 0, 0, 0, 1, 1, 1 }, nullptr, 0 }, false, "MeshStreamGLTF::load_animation(): invalid animation range 0 40000\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Builder b = make_animations({ { c.channel } });
		LogLines log(Log::Warning);
		Mesh mesh;
		EXPECT_EQ(NorvaneTestGLTF::load(mesh, b.text()), c.loads);
		// The channel's own message has to come first; the range message follows once no channel
		// is left.
		EXPECT_EQ(log.text().find(c.message), 0u) << log.text();
		// no channel left: the animation has no range and fails the load
		EXPECT_NE(log.text().find("MeshStreamGLTF::create_animation(): invalid animation range\n"), std::string::npos) << log.text();
	}
	// a bad channel beside a good one leaves the animation to the good one
	Builder b = make_animations({ { { "translation", { 0, 1 }, { 0, 0, 0, 0, 1, 1, 1, 1 }, nullptr, 0 }, { "scale", { 0, 2 }, { 1, 1, 1, 2, 2, 2 }, nullptr, 1 } } });
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	// 2 is the last time of the scale channel; the refused one ended at 1.
	EXPECT_EQ(mesh.getAnimation(0)->getMaxTime(), 2.0);
}

// frames within the range limit, but sampled for too many channels: refused before sampling
TEST_F(MeshGLTFReadAnimation, TooManySamples) {
	// 34000 * 30 = 1020000 frames pass the limit of 1048576 for one range, so the refusal comes
	// from the product with the 20 channels.
	std::vector<Channel> channels(20, Channel{ "translation", { 0, 34000 }, { 0, 0, 0, 1, 1, 1 }, nullptr, 0 });
	Builder b = make_animations({ channels, { { "translation", { 0, 1 }, { 0, 0, 0, 1, 1, 1 }, nullptr, 0 } } });
	LogLines log(Log::Warning);
	Mesh mesh;
	// The second animation is good, so the load succeeds and that one ends up at index 0.
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	EXPECT_EQ(log.text(), "MeshStreamGLTF::create_animation(): too many animation samples 1020000 x 20\n");
	ASSERT_EQ(mesh.getNumAnimations(), 1u);
	EXPECT_EQ(mesh.getAnimation(0)->getMaxTime(), 1.0);
}

// every animation starts from the rest pose: what an earlier one drove is not keyed
TEST_F(MeshGLTFReadAnimation, RestPose) {
	Builder b = make_animations({
		{ { "translation", { 0, 1 }, { 0, 0, 0, 1, 2, 3 }, nullptr, 0 } },
		{ { "scale", { 0, 1 }, { 1, 1, 1, 2, 2, 2 }, nullptr, 1 } },
		{ { "scale", { 0, 1 }, { 1, 1, 1, 3, 3, 3 }, nullptr, 1 } },
	});
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumAnimations(), 3u);
	EXPECT_FALSE(translate_keys(mesh, 0, 0).empty());
	// Node a is driven by animation 0 alone and rests at zero translation, so the later ones need
	// no key for it.
	EXPECT_TRUE(translate_keys(mesh, 1, 0).empty());
	EXPECT_TRUE(mesh.getAnimation(0)->getTransform(1).getScaleKeys().empty());
	// node b's rest translation is keyed once in each animation
	for(uint32_t i = 0; i < 3; i++) {
		ASSERT_EQ(translate_keys(mesh, i, 1).size(), 1u) << i;
		EXPECT_EQ(translate_keys(mesh, i, 1).begin()->data, Vector3d(0.0, 0.0, 5.0));
	}
}

// glTF 1.0 joins every animation into the first one
TEST_F(MeshGLTFReadAnimation, Version1) {
	// Version 1.0 keys its objects by id instead of array index, so the text is written out here
	// without Builder's arrays.
	std::string json = "{\"asset\":{\"version\":\"1.0\"},\"buffers\":{\"b\":{\"byteLength\":16,\"uri\":\"data:;base64,AAAAAAAAgD8AAAAAAACAPw==\"}},"
		"\"bufferViews\":{\"v\":{\"buffer\":\"b\",\"byteLength\":16}},"
		"\"accessors\":{\"t\":{\"bufferView\":\"v\",\"count\":2,\"type\":\"SCALAR\",\"componentType\":5126},"
		"\"s\":{\"bufferView\":\"v\",\"byteOffset\":0,\"count\":1,\"type\":\"VEC4\",\"componentType\":5126}},"
		"\"nodes\":{\"n0\":{},\"n1\":{}},\"scenes\":{\"s\":{\"nodes\":[\"n0\",\"n1\"]}},\"scene\":\"s\",\"animations\":{";
	for(uint32_t i = 0; i < 3; i++) {
		// TIME and out both name accessor t, so each weight equals its time. i % 2 sends
		// animations 0 and 2 to n0 and animation 1 to n1, so both nodes must be keyed in the
		// joined animation.
		json += std::string(i ? "," : "") + "\"a" + number(i) + "\":{\"parameters\":{\"TIME\":\"t\",\"out\":\"t\"},\"samplers\":{\"x\":{\"input\":\"TIME\",\"output\":\"out\"}},"
			"\"channels\":[{\"sampler\":\"x\",\"target\":{\"id\":\"n" + number(i % 2) + "\",\"path\":\"weights\"}}]}";
	}
	json += "}}";
	Mesh mesh;
	LogLines log;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, std::vector<uint8_t>(json.begin(), json.end()))) << log.text();
	ASSERT_EQ(mesh.getNumAnimations(), 1u);
	EXPECT_EQ(mesh.getAnimation(0)->getName(), "");
	EXPECT_TRUE(mesh.getAnimation(0)->getTransform(0).hasMorphKeys());
	EXPECT_TRUE(mesh.getAnimation(0)->getTransform(1).hasMorphKeys());

	// 2.0 keeps them apart
	Builder b = make_animations({ { { "translation", { 0, 1 }, { 0, 0, 0, 1, 0, 0 }, nullptr, 0 } }, { { "translation", { 0, 1 }, { 0, 0, 0, 1, 0, 0 }, nullptr, 0 } },
		{ { "translation", { 0, 1 }, { 0, 0, 0, 1, 0, 0 }, nullptr, 0 } } });
	// The mesh still holds the joined animation from above; 3 and not 4 shows that loading
	// replaced it.
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	EXPECT_EQ(mesh.getNumAnimations(), 3u);
}

namespace {

	// a triangle mesh, nodes 0 and 1 as joints, and the skins given
	Builder make_skinned(const std::vector<std::string> &skins, const std::string &placements) {
		// The order of calls fixes the indices the skins use: positions become accessor 0 and
		// matrices accessor 1. The placements must supply exactly nodes 2 and 3, which keeps the
		// outside node at 4.
		Builder b;
		uint32_t position = b.accessor(triangle, "VEC3", 5126);
		b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + number(position) + "}}]}");
		std::vector<float> matrices(32, 0.0f);
		// Index i * 5 walks the diagonal 0, 5, 10, 15 of a 4 by 4 matrix, making both matrices
		// identity; element 12 then gives the first one its x translation.
		for(uint32_t i = 0; i < 4; i++) matrices[i * 5] = matrices[16 + i * 5] = 1.0f;
		matrices[12] = 2.0f;
		b.accessor(matrices, "MAT4", 5126);
		for(const std::string &skin : skins) b.add("skins", skin);
		b.set("nodes", "[{\"name\":\"j0\"},{\"name\":\"j1\"}," + placements + ",{\"name\":\"outside\"}]");
		// Node 4 is not listed, so a skin that names it has a joint the scene does not contain.
		b.set("scenes", "[{\"nodes\":[0,1,2,3]}]");
		return b;
	}

} // namespace

// A skin that can't be read costs its joints and a log message, not the load. The geometry stays
// and must still validate. Two matrices against the one joint found in the scene give the 2 1 of
// the message.
TEST_F(MeshGLTFReadAnimation, Skins) {
	static const struct { const char *name; std::vector<std::string> skins; const char *placements; uint32_t geometries; uint32_t joints; const char *message; } cases[] = {
		{ "two joints", { "{\"joints\":[0,1],\"inverseBindMatrices\":1}" }, "{\"mesh\":0,\"skin\":0},{\"mesh\":0,\"skin\":0}", 1, 2, nullptr },
		{ "joint outside the scene", { "{\"joints\":[0,4],\"inverseBindMatrices\":1}" }, "{\"mesh\":0,\"skin\":0},{}", 1, 0,
			"MeshStreamGLTF::load_skin(): invalid matrices size 2 1\n" },
		{ "no bind matrices", { "{\"joints\":[0,1]}" }, "{\"mesh\":0,\"skin\":0},{}", 1, 0, "MeshStreamGLTF::load_skin(): can't get bind matrices\n" },
		// one geometry per skin of the same mesh
		{ "two skins", { "{\"joints\":[0,1],\"inverseBindMatrices\":1}", "{\"joints\":[1,0],\"inverseBindMatrices\":1}" },
			"{\"mesh\":0,\"skin\":0},{\"mesh\":0,\"skin\":1}", 2, 2, nullptr },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		Builder b = make_skinned(c.skins, c.placements);
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
		ASSERT_EQ(mesh.getNumGeometries(), c.geometries);
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			EXPECT_EQ(geometry->getNumJoints(), c.joints);
			EXPECT_TRUE(geometry->validate());
		}
		if(c.message) {
			EXPECT_EQ(log.text(), c.message);
		} else {
			EXPECT_TRUE(log.lines.empty()) << log.text();
		}
		if(c.joints && c.geometries == 2) {
			EXPECT_EQ(mesh.getGeometry(0)->getJoint(0)->getNode(), mesh.getNode(0));
			// The second skin lists its joints as 1, 0, so each geometry must carry the joint
			// order of its own skin.
			EXPECT_EQ(mesh.getGeometry(1)->getJoint(0)->getNode(), mesh.getNode(1));
		}
		if(c.joints) {
			// column-major bind matrices: the first one moves by 2 along x
			EXPECT_EQ(mesh.getGeometry(0)->getJoint(0)->getITransform().getTranslate(), Vector3f(2.0f, 0.0f, 0.0f));
		}
	}
}
