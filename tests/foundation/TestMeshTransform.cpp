// Key-framed transforms: key reduction on every track, sampling and its
// limits, axis flips, matrix keys, and slerp and composition against a numpy
// transcription (fixtures/make_transform_fixtures.py).
#include <cmath>
#include <vector>

#include <NorvaneTest.h>

#include <foundation/PelkMeshTransform.h>

#include "fixtures/TransformFixtures.inc"

using namespace Pelk;

namespace {

	template <class Keys> std::vector<float64_t> times(const Keys &keys) {
		std::vector<float64_t> ret;
		for(auto it = keys.begin(); it; ++it) ret.push_back(it->key);
		return ret;
	}

	Quaternionf rotate_z(float32_t angle) {
		return Quaternionf::rotateZ(angle);
	}

	void expect_near(const Matrix4x3d &m0, const Matrix4x3d &m1, float64_t error, const char *what) {
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m0.m[i], m1.m[i], error) << what << " element " << i;
	}

	// key setting on each track through one interface: the value of a line at x
	struct Track {
		const char *name;
		void (*set)(MeshTransform &transform, float64_t time, float64_t x, float32_t threshold);
		float64_t (*get)(const MeshTransform &transform, float64_t time);
		uint32_t (*size)(const MeshTransform &transform);
	};

	const Track tracks[] = {
		{ "translate",
			[](MeshTransform &t, float64_t time, float64_t x, float32_t h) { t.setTranslate(time, Vector3d(x, 2.0 * x, -x), h); },
			[](const MeshTransform &t, float64_t time) { return t.getTranslate(time).x; },
			[](const MeshTransform &t) { return t.getTranslateKeys().size(); } },
		{ "scale",
			[](MeshTransform &t, float64_t time, float64_t x, float32_t h) { t.setScale(time, Vector3f((float32_t)x + 1.0f, 1.0f, 2.0f * (float32_t)x), h); },
			[](const MeshTransform &t, float64_t time) { return (float64_t)t.getScale(time).x - 1.0; },
			[](const MeshTransform &t) { return t.getScaleKeys().size(); } },
		{ "morph",
			[](MeshTransform &t, float64_t time, float64_t x, float32_t h) { t.setMorph(time, Vector4f((float32_t)x, 0.0f, 1.0f - (float32_t)x, 0.5f), h); },
			[](const MeshTransform &t, float64_t time) { return (float64_t)t.getMorph(time).x; },
			[](const MeshTransform &t) { return t.getMorphKeys().size(); } },
		// rotations about z, 10 degrees per unit from 10 degrees (the identity
		// has no vector part to pass the half-space test)
		{ "rotate",
			[](MeshTransform &t, float64_t time, float64_t x, float32_t h) { t.setRotate(time, rotate_z(10.0f * (float32_t)x + 10.0f), h); },
			[](const MeshTransform &t, float64_t time) { Quaternionf q = t.getRotate(time); return std::atan2((float64_t)q.z, (float64_t)q.w) * 36.0 / M_PI - 1.0; },
			[](const MeshTransform &t) { return t.getRotateKeys().size(); } },
	};

} // namespace

TEST(MeshTransformTest, ThresholdZeroStoresEveryKey) {
	for(const Track &track : tracks) {
		MeshTransform transform;
		for(uint32_t i = 0; i < 4; i++) track.set(transform, i, i, 0.0f);
		EXPECT_EQ(track.size(transform), 4u) << track.name;
		// a key at a present time replaces it
		track.set(transform, 2.0, 1.5, 0.0f);
		EXPECT_EQ(track.size(transform), 4u) << track.name;
		EXPECT_NEAR(track.get(transform, 2.0), 1.5, 1e-5) << track.name;
	}
}

TEST(MeshTransformTest, CollinearKeysReduce) {
	for(const Track &track : tracks) {
		// appended in increasing time: each new key drops the previous last one
		MeshTransform forward;
		for(uint32_t i = 0; i < 4; i++) track.set(forward, i, i, 1e-6f);
		EXPECT_EQ(track.size(forward), 2u) << track.name;
		EXPECT_NEAR(track.get(forward, 0.0), 0.0, 1e-5) << track.name;
		EXPECT_NEAR(track.get(forward, 3.0), 3.0, 1e-5) << track.name;
		EXPECT_NEAR(track.get(forward, 1.5), 1.5, 1e-5) << track.name;
		// prepended in decreasing time: the old first key goes
		MeshTransform backward;
		for(uint32_t i = 4; i-- > 0;) track.set(backward, i, i, 1e-6f);
		EXPECT_EQ(track.size(backward), 2u) << track.name;
		EXPECT_NEAR(track.get(backward, 0.0), 0.0, 1e-5) << track.name;
		// a corner is kept
		MeshTransform corner;
		track.set(corner, 0.0, 0.0, 1e-6f);
		track.set(corner, 1.0, 1.0, 1e-6f);
		track.set(corner, 2.0, 1.0, 1e-6f);
		EXPECT_EQ(track.size(corner), 3u) << track.name;
	}
}

TEST(MeshTransformTest, KeyOnASegmentIsDropped) {
	for(const Track &track : tracks) {
		MeshTransform transform;
		track.set(transform, 0.0, 0.0, 0.0f);
		track.set(transform, 1.0, 3.0, 0.0f);
		track.set(transform, 4.0, 4.0, 0.0f);
		// (0.5, 1.5) lies on the segment from 0 to 1
		track.set(transform, 0.5, 1.5, 1e-6f);
		EXPECT_EQ(track.size(transform), 3u) << track.name;
		// a key at 1 on the segment from 0 to 4 removes the stored one
		track.set(transform, 1.0, 1.0, 1e-6f);
		EXPECT_EQ(track.size(transform), 2u) << track.name;
		EXPECT_NEAR(track.get(transform, 1.0), 1.0, 1e-5) << track.name;
		// off the segment it is stored
		track.set(transform, 2.0, 5.0, 1e-6f);
		EXPECT_EQ(track.size(transform), 3u) << track.name;
	}
}

TEST(MeshTransformTest, OppositeRotationsNeverReduce) {
	// rotations of 10, 20 and 30 degrees: the middle one lies on the slerp
	MeshTransform same;
	same.setRotate(0.0, rotate_z(10.0f), 1e-6f);
	same.setRotate(1.0, rotate_z(20.0f), 1e-6f);
	same.setRotate(2.0, rotate_z(30.0f), 1e-6f);
	EXPECT_EQ(times(same.getRotateKeys()), (std::vector<float64_t>{ 0.0, 2.0 }));
	// the same rotation as -q: slerp takes the short way and would agree,
	// but the vector parts point into opposite half-spaces
	MeshTransform appended;
	appended.setRotate(0.0, rotate_z(10.0f), 1e-6f);
	appended.setRotate(1.0, rotate_z(20.0f), 1e-6f);
	Quaternionf q = rotate_z(30.0f);
	appended.setRotate(2.0, Quaternionf(-q.x, -q.y, -q.z, -q.w), 1e-6f);
	EXPECT_EQ(appended.getRotateKeys().size(), 3u);
	// between two keys
	MeshTransform between;
	between.setRotate(0.0, rotate_z(10.0f), 0.0f);
	between.setRotate(2.0, rotate_z(30.0f), 0.0f);
	q = rotate_z(20.0f);
	between.setRotate(1.0, Quaternionf(-q.x, -q.y, -q.z, -q.w), 1e-6f);
	EXPECT_EQ(between.getRotateKeys().size(), 3u);
	between.setRotate(1.0, q, 1e-6f);
	EXPECT_EQ(times(between.getRotateKeys()), (std::vector<float64_t>{ 0.0, 2.0 }));
}

TEST(MeshTransformTest, Sampling) {
	MeshTransform transform;
	EXPECT_EQ(transform.getTranslate(1.0), Vector3d(0.0));
	EXPECT_EQ(transform.getScale(1.0), Vector3f(1.0f));
	EXPECT_EQ(transform.getMorph(1.0), Vector4f(0.0f));
	EXPECT_TRUE(transform.getRotate(1.0).isIdentity());
	EXPECT_TRUE(transform.getTransform(1.0).isIdentity());
	EXPECT_FALSE(transform.hasTransformKeys());

	// one key at every time
	transform.setScale(2.0, Vector3f(3.0f, 4.0f, 5.0f), 1e-6f);
	for(float64_t time : { -100.0, 2.0, 7.5 }) EXPECT_EQ(transform.getScale(time), Vector3f(3.0f, 4.0f, 5.0f)) << time;

	// clamped at both ends; an inner key gives its own value, not its neighbours' blend
	transform.setTranslate(0.0, Vector3d(0.0, 0.0, 0.0), 1e-6f);
	transform.setTranslate(1.0, Vector3d(5.0, 0.0, 0.0), 1e-6f);
	transform.setTranslate(2.0, Vector3d(6.0, 2.0, 0.0), 1e-6f);
	ASSERT_EQ(transform.getTranslateKeys().size(), 3u);
	EXPECT_EQ(transform.getTranslate(-1.0), Vector3d(0.0));
	EXPECT_EQ(transform.getTranslate(1.0), Vector3d(5.0, 0.0, 0.0));
	EXPECT_EQ(transform.getTranslate(9.0), Vector3d(6.0, 2.0, 0.0));
	EXPECT_EQ(transform.getTranslate(1.5), Vector3d(5.5, 1.0, 0.0));
	EXPECT_TRUE(transform.hasTransformKeys());

	// morph keys alone are no transform keys
	MeshTransform morph;
	morph.setMorph(0.0, Vector4f(1.0f), 0.0f);
	EXPECT_FALSE(morph.hasTransformKeys());
	EXPECT_TRUE(morph.hasMorphKeys());
}

TEST(MeshTransformTest, TimeLimits) {
	MeshTransform transform;
	EXPECT_EQ(transform.getMinTime(), 3.4028234663852886e38);
	EXPECT_EQ(transform.getMaxTime(), -3.4028234663852886e38);
	transform.setRotate(-2.0, Quaternionf::identity, 0.0f);
	transform.setScale(1.0, Vector3f(1.0f), 0.0f);
	transform.setMorph(5.0, Vector4f(0.0f), 0.0f);
	transform.setTranslate(0.5, Vector3d(0.0), 0.0f);
	EXPECT_EQ(transform.getMinTime(), -2.0);
	EXPECT_EQ(transform.getMaxTime(), 5.0);
}

TEST(MeshTransformTest, FlipAxes) {
	struct Case { uint32_t axis_0, axis_1, sign; float64_t translate[3]; float32_t rotate[4]; float32_t scale[3]; };
	// from translation (1, 2, 3), rotation (0.1, 0.2, 0.3, 0.9), scale (4, 5, 6)
	static const Case cases[] = {
		// a swap alone is a reflection: the rotation is conjugated, then swapped
		{ 0, 2, Maxu32, { 3.0, 2.0, 1.0 }, { -0.3f, -0.2f, -0.1f, 0.9f }, { 6.0f, 5.0f, 4.0f } },
		// a sign alone is a reflection: conjugated, then z negated again
		{ 1, 1, 2, { 1.0, 2.0, -3.0 }, { -0.1f, -0.2f, 0.3f, 0.9f }, { 4.0f, 5.0f, 6.0f } },
		// a swap and a sign are a rotation
		{ 0, 1, 0, { 2.0, -1.0, 3.0 }, { 0.2f, -0.1f, 0.3f, 0.9f }, { 5.0f, 4.0f, 6.0f } },
		{ 2, 2, Maxu32, { 1.0, 2.0, 3.0 }, { 0.1f, 0.2f, 0.3f, 0.9f }, { 4.0f, 5.0f, 6.0f } },
	};
	for(const Case &c : cases) {
		MeshTransform transform;
		transform.setTranslate(0.0, Vector3d(1.0, 2.0, 3.0), 0.0f);
		transform.setRotate(0.0, Quaternionf(0.1f, 0.2f, 0.3f, 0.9f), 0.0f);
		transform.setScale(0.0, Vector3f(4.0f, 5.0f, 6.0f), 0.0f);
		transform.setMorph(0.0, Vector4f(1.0f, 2.0f, 3.0f, 4.0f), 0.0f);
		transform.flipAxes(c.axis_0, c.axis_1, c.sign);
		EXPECT_EQ(transform.getTranslate(0.0), Vector3d(c.translate[0], c.translate[1], c.translate[2])) << c.axis_0 << c.axis_1 << c.sign;
		const Quaternionf &q = transform.getRotateKeys().begin()->data;
		EXPECT_EQ(Vector4f(q.x, q.y, q.z, q.w), Vector4f(c.rotate[0], c.rotate[1], c.rotate[2], c.rotate[3])) << c.axis_0 << c.axis_1 << c.sign;
		EXPECT_EQ(transform.getScale(0.0), Vector3f(c.scale[0], c.scale[1], c.scale[2])) << c.axis_0 << c.axis_1 << c.sign;
		EXPECT_EQ(transform.getMorph(0.0), Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
	}

	// a flip and its inverse give back every key bit for bit
	MeshTransform transform;
	transform.setTranslate(0.25, Vector3d(0.1, -0.7, 1.0 / 3.0), 0.0f);
	transform.setRotate(0.5, Quaternionf(0.1f, -0.7f, 0.3f, 0.6f), 0.0f);
	MeshTransform copy(transform);
	transform.flipAxes(1, 2, 1);
	transform.flipAxes(1, 2, 2);
	EXPECT_EQ(transform.getTranslate(0.25), copy.getTranslate(0.25));
	EXPECT_EQ(transform.getRotateKeys().begin()->data.vec, copy.getRotateKeys().begin()->data.vec);
}

TEST(MeshTransformTest, MatrixKeys) {
	// a mirrored matrix splits with a negative x scale and composes back
	Matrix4x3d m = Matrix4x3d::translate(1.0, -2.0, 3.0) * Matrix4x3d::rotate(Vector3d(1.0, 1.0, 0.0), 40.0) * Matrix4x3d::scale(-2.0, 0.5, 3.0);
	MeshTransform transform;
	transform.setTransform(1.0, m, 1e-6f);
	EXPECT_EQ(transform.getTranslateKeys().size(), 1u);
	EXPECT_EQ(transform.getRotateKeys().size(), 1u);
	EXPECT_EQ(transform.getScaleKeys().size(), 1u);
	EXPECT_LT(transform.getScale(1.0).x, 0.0f);
	expect_near(transform.getTransform(1.0), m, 1e-6, "mirrored");

	// scaling multiplies the translations only
	transform.setTransform(Vector3d(2.0, 3.0, -1.0));
	EXPECT_EQ(transform.getTranslate(1.0), Vector3d(2.0, -6.0, -3.0));
	EXPECT_EQ(transform.getScale(1.0), Vector3f(-2.0f, 0.5f, 3.0f));
}

TEST(MeshTransformTest, PreMultiplyEveryKeyTime) {
	MeshTransform transform;
	transform.setTranslate(0.0, Vector3d(1.0, 0.0, 0.0), 0.0f);
	transform.setTranslate(2.0, Vector3d(1.0, 4.0, 0.0), 0.0f);
	transform.setRotate(1.0, rotate_z(30.0f), 0.0f);
	transform.setRotate(3.0, rotate_z(90.0f), 0.0f);
	transform.setScale(0.5, Vector3f(1.0f, 2.0f, 1.0f), 0.0f);
	const float64_t samples[] = { -1.0, 0.0, 0.25, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0 };

	// the identity keeps the motion and gives every track the union of the times
	MeshTransform identity(transform);
	identity.setTransform(Matrix4x3d::identity);
	// (union 0, 0.5, 1, 2, 3; the keys that lie on their neighbours' segment go)
	EXPECT_EQ(times(identity.getTranslateKeys()), (std::vector<float64_t>{ 0.0, 2.0, 3.0 }));
	EXPECT_EQ(times(identity.getRotateKeys()), (std::vector<float64_t>{ 0.0, 1.0, 3.0 }));
	EXPECT_EQ(times(identity.getScaleKeys()), (std::vector<float64_t>{ 0.0, 3.0 }));
	for(float64_t time : samples) expect_near(identity.getTransform(time), transform.getTransform(time), 1e-6, "identity");

	// another matrix multiplies the motion at every key time
	Matrix4x3d m = Matrix4x3d::translate(0.0, 0.0, 5.0) * Matrix4x3d::rotateX(90.0);
	MeshTransform moved(transform);
	moved.setTransform(m);
	for(float64_t time : { 0.0, 0.5, 1.0, 2.0, 3.0 }) expect_near(moved.getTransform(time), m * transform.getTransform(time), 1e-5, "moved");
	for(float64_t time : samples) EXPECT_NEAR(moved.getTranslate(time).z, 5.0 + transform.getTranslate(time).y, 1e-5) << time;
}

TEST(MeshTransformTest, SlerpAndCompositionFixture) {
	for(const TransformFixture &f : transform_fixtures) {
		MeshTransform transform;
		transform.setRotate(f.t0, Quaternionf(f.q0[0], f.q0[1], f.q0[2], f.q0[3]), 0.0f);
		transform.setRotate(f.t1, Quaternionf(f.q1[0], f.q1[1], f.q1[2], f.q1[3]), 0.0f);
		transform.setTranslate(f.t0, Vector3d(f.p0[0], f.p0[1], f.p0[2]), 0.0f);
		transform.setTranslate(f.t1, Vector3d(f.p1[0], f.p1[1], f.p1[2]), 0.0f);
		transform.setScale(f.t0, Vector3f(f.s0[0], f.s0[1], f.s0[2]), 0.0f);
		transform.setScale(f.t1, Vector3f(f.s1[0], f.s1[1], f.s1[2]), 0.0f);
		Quaternionf q = transform.getRotate(f.time);
		for(uint32_t i = 0; i < 4; i++) EXPECT_NEAR(q.q[i], f.rotate[i], 2e-7f) << f.time << " component " << i;
		Matrix4x3d m = transform.getTransform(f.time);
		// the f32 rotation goes through one ulp of trigonometry at most
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(m.m[i], f.matrix[i], ((i & 3) == 3) ? 1e-12 : 2e-6) << f.time << " element " << i;
	}
}

TEST(MeshTransformTest, CopiesAreDeep) {
	MeshTransform transform;
	transform.setTranslate(0.0, Vector3d(1.0), 0.0f);
	transform.setScale(1.0, Vector3f(2.0f), 0.0f);
	size_t memory = transform.getMemory();
	EXPECT_GT(memory, sizeof(MeshTransform));
	MeshTransform copy(transform);
	MeshTransform assigned;
	assigned = transform;
	// assignment to itself keeps the keys
	MeshTransform &self = assigned;
	assigned = self;
	transform.clear();
	EXPECT_EQ(transform.getMemory(), sizeof(MeshTransform));
	EXPECT_EQ(copy.getMemory(), memory);
	EXPECT_EQ(assigned.getTranslate(0.0), Vector3d(1.0));
	EXPECT_EQ(assigned.getScale(1.0), Vector3f(2.0f));
}
