// The USD loader on small stages: finding the stream, the prim walk and its
// transforms, time samples and point instancers, meshes, primitives and their
// index sets, and the bad input that must end in a log line, not a crash.
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestUsdCrate.h"

#include <core/PelkBlob.h>
#include <format/stream/PelkMeshUSD.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkQuaternion.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Runs one stage text through a reader of its own and returns the reader's result. The name
	// matters as much as the text: "a.usdz" makes the reader look for an archive, and "walk.usda"
	// names the animation "walk". Calls share nothing but the stream object that makes the
	// readers, so two threads can load at once.
	bool load(const std::string &text, Mesh &mesh, const char *name = "test.usda") {
		Blob blob(name);
		blob.write(text.data(), text.size());
		// Writing leaves the position at the end of the blob, so without the seek the reader would
		// start past the text.
		blob.seek(0);
		// The instance belongs to this function and is deleted below, after the load, whether or
		// not it succeeded.
		MeshStream *stream = mesh_stream_usd.instance();
		bool ret = stream->load(blob, mesh, Mesh::FlagNone, nullptr);
		delete stream;
		return ret;
	}

	// Puts the header and the metadata block in front of the prims. Each metadata line has to end
	// with its own newline, because the closing parenthesis follows directly.
	std::string stage(const std::string &body, const std::string &metadata = "") {
		return "#usda 1.0\n(\n" + metadata + ")\n" + body;
	}

	// a Mesh prim of the given faces over the points
	std::string mesh_prim(const std::string &name, const std::string &points, const std::string &counts, const std::string &indices, const std::string &extra = "") {
		// The arguments are spliced in as text and not checked against each other, which lets the
		// tests build counts and indices that do not fit. The extra text lands inside the braces
		// after the three attributes, so primvars, subsets and child prims can be added there; it
		// has to end with a newline of its own.
		return "def Mesh \"" + name + "\" {\n"
			"  point3f[] points = [" + points + "]\n"
			"  int[] faceVertexCounts = [" + counts + "]\n"
			"  int[] faceVertexIndices = [" + indices + "]\n" + extra + "}\n";
	}

	// four corners of the unit square and a fifth point above it
	const char *Points = "(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0.5, 0.5, 1)";

	// Null gives an empty vector, so two attributes without index sets compare equal in CrateTwins
	// instead of crashing.
	std::vector<uint32_t> values(const MeshIndices *indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; indices && i < indices->getSize(); i++) ret.push_back(indices->get(i));
		return ret;
	}

	// Returns the first match in node order, or null. Clones made by an instancer can repeat the
	// name of their prototype, so tests that count copies walk the nodes themselves.
	const MeshNode *find_node(const Mesh &mesh, const char *name) {
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			if(mesh.getNode(i)->getName() == name) return mesh.getNode(i);
		}
		return nullptr;
	}

	// Same lookup for geometries: first match in order, null when the mesh was dropped. The tests
	// of rejected skins rely on that null.
	const MeshGeometry *find_geometry(const Mesh &mesh, const char *name) {
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			if(mesh.getGeometry(i)->getName() == name) return mesh.getGeometry(i);
		}
		return nullptr;
	}

	// Null means that there is no position attribute or that it has no index set. The geometry
	// itself must not be null.
	const MeshIndices *position_indices(const MeshGeometry *geometry) {
		const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		return (position) ? position->getIndices() : nullptr;
	}

	// Compares the twelve stored elements with an absolute tolerance. Callers pass 1e-6 where the
	// stage text is itself rounded, as with the quaternion part 0.70710677.
	void expect_near(const Matrix4x3d &a, const Matrix4x3d &b, double epsilon = 1e-9) {
		for(uint32_t i = 0; i < 12; i++) EXPECT_NEAR(a.m[i], b.m[i], epsilon) << "element " << i;
	}

	// A substring search, so other log lines may stand beside the expected one. Tests that must
	// also prove that nothing else was logged compare the whole text instead.
	bool contains(const LogLines &log, const std::string &line) {
		return log.text().find(line) != std::string::npos;
	}

	// Loads a single Xform with the given operations and returns its local matrix. A missing node
	// gives a matrix made from 0.0, so that it does not pass for the identity that TransformErrors
	// expects.
	Matrix4x3d transform(const std::string &operations, const std::string &order) {
		Mesh mesh;
		// A fatal ASSERT needs a function that returns void, so the load is checked with EXPECT
		// and the missing node is handled below.
		EXPECT_TRUE(load(stage("def Xform \"n\" {\n" + operations + "  uniform token[] xformOpOrder = [" + order + "]\n}\n"), mesh));
		const MeshNode *node = find_node(mesh, "n");
		return (node) ? node->getLocalTransform() : Matrix4x3d(0.0);
	}

} // namespace

/*
 */
TEST(MeshStreamUSD, FoundByExtensionAndMagic) {
	// The magic is 0, so the name alone has to decide. The last name checks that the case of the
	// extension does not matter.
	for(const char *name : { "a.usd", "a.usda", "a.usdc", "a.usdz", "A.USDA" }) {
		EXPECT_EQ(MeshStream::get(name, 0), &mesh_stream_usd) << name;
	}
	// a nameless text layer by its first four bytes
	std::string text = stage(mesh_prim("m", Points, "3", "0, 1, 2"));
	Blob blob;
	blob.write(text.data(), text.size());
	blob.seek(0);
	Mesh mesh;
	ASSERT_TRUE(mesh.load(blob));
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(MeshStream::get("", 0x2D525850u), &mesh_stream_usd);

	// fresh tables per load: two threads, two stages
	Mesh a, b;
	// Each thread writes its own mesh and its own flag. They are read on this thread only after
	// both joins, and the checks are made here too, not in the threads.
	bool ok_a = false, ok_b = false;
	// The two stages differ in nodes and in face type, so tables shared between the loads would
	// show up: the first has one Xform and two triangles, which make 6 indices, the second no
	// Xform and one quad.
	std::thread ta([&] { ok_a = load(stage("def Xform \"a\" {}\n" + mesh_prim("m", Points, "3, 3", "0, 1, 2, 0, 2, 3")), a); });
	std::thread tb([&] { ok_b = load(stage(mesh_prim("q", Points, "4", "0, 1, 2, 3")), b); });
	ta.join();
	tb.join();
	EXPECT_TRUE(ok_a && ok_b);
	ASSERT_EQ(a.getNumGeometries(), 1u);
	ASSERT_EQ(b.getNumGeometries(), 1u);
	EXPECT_EQ(a.getNumNodes(), 1u);
	EXPECT_EQ(b.getNumNodes(), 0u);
	EXPECT_EQ(position_indices(a.getGeometry(0))->getSize(), 6u);
	EXPECT_EQ(position_indices(b.getGeometry(0))->getType(), MeshIndices::TypeQuadrilateral);
}

// The two loads fail at different points: a layer that ends inside a prim, and a package name over
// bytes that are no archive. Both must return false and leave a line in the log.
TEST(MeshStreamUSD, OpenFailures) {
	{
		LogLines log;
		Mesh mesh;
		// The closing brace is left out, so the text ends while the prim is still open.
		EXPECT_FALSE(load("#usda 1.0\ndef Xform \"a\" {", mesh));
		EXPECT_TRUE(contains(log, "MeshStreamUSD::load(): can't load usd\n"));
	}
	{
		LogLines log;
		Mesh mesh;
		// The .usdz name is what sends this text to the archive branch; under the default name it
		// would be read as a text layer.
		EXPECT_FALSE(load("not a zip package", mesh, "a.usdz"));
		EXPECT_TRUE(contains(log, "MeshStreamUSD::load(): can't open archive\n"));
	}
}

// One stage holds nested transforms, a Scope, a Material, an unknown prim type and a mesh with no
// prim above it, so that the node list, the parents and the attached geometries can be checked
// together.
TEST(MeshStreamUSD, SceneGraph) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(stage(
		"def Xform \"root\" {\n"
		"  def Scope \"scope\" {\n"
		"    double3 xformOp:translate = (5, 0, 0)\n"
		"    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
		"    def Xform \"child\" {\n"
		"      double3 xformOp:translate = (1, 2, 3)\n"
		"      uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
		"      " + mesh_prim("m", Points, "3", "0, 1, 2") +
		"    }\n"
		"    def Material \"mat\" { def Shader \"s\" {} }\n"
		"  }\n"
		"  def Frobnicator \"odd\" { def Xform \"inner\" {} }\n"
		"}\n"
		"def Xform \"second\" {}\n" + mesh_prim("loose", Points, "3", "0, 1, 2"),
		"  upAxis = \"Y\"\n"), mesh));
	// The whole log is compared, so the Material with its Shader and the translate on the Scope
	// must pass without a line of their own.
	EXPECT_EQ(log.text(), "MeshStreamUSD::load_node(): unknown node Primitive Frobnicator odd\n");

	EXPECT_EQ(mesh.getBasis(), Mesh::BasisYUpRight);
	// The five are root, scope, child, inner and second. Materials, mesh prims and the unknown
	// prim make no nodes.
	ASSERT_EQ(mesh.getNumNodes(), 5u);
	const MeshNode *root = find_node(mesh, "root"), *scope = find_node(mesh, "scope"), *child = find_node(mesh, "child");
	ASSERT_TRUE(root && scope && child && find_node(mesh, "inner") && find_node(mesh, "second"));
	EXPECT_TRUE(root->isRoot());
	EXPECT_TRUE(find_node(mesh, "second")->isRoot());
	EXPECT_EQ(scope->getParent(), root);
	EXPECT_EQ(child->getParent(), scope);
	// the unknown prim's children hang under its parent
	EXPECT_EQ(find_node(mesh, "inner")->getParent(), root);
	// a Scope reads no static transform
	EXPECT_TRUE(scope->getLocalTransform().isIdentity());
	// The translation of 5 on the Scope must not reach the child: if it were applied, the x here
	// would be 6 and not 1.
	expect_near(child->getGlobalTransform(), Matrix4x3d::translate(1.0, 2.0, 3.0));

	ASSERT_EQ(mesh.getNumGeometries(), 2u);
	ASSERT_EQ(child->getNumGeometries(), 1u);
	EXPECT_EQ(child->getGeometry(0)->getName(), "m");
	// a mesh under the pseudo-root belongs to the mesh but to no node
	const MeshGeometry *loose = find_geometry(mesh, "loose");
	ASSERT_NE(loose, nullptr);
	// findGeometry() returns Maxu32 for a geometry that the node does not hold.
	for(uint32_t i = 0; i < mesh.getNumNodes(); i++) EXPECT_EQ(mesh.getNode(i)->findGeometry(loose), Maxu32);
	// No operation in this stage has time samples, so no empty animation may be created.
	EXPECT_EQ(mesh.getNumAnimations(), 0u);
}

TEST(MeshStreamUSD, TransformOperations) {
	// T × R × S, each new operation on the right
	Matrix4x3d trs = transform(
		"  double3 xformOp:translate = (1, 2, 3)\n"
		"  float3 xformOp:rotateXYZ = (0, 0, 90)\n"
		"  float3 xformOp:scale = (2, 2, 2)\n",
		"\"xformOp:translate\", \"xformOp:rotateXYZ\", \"xformOp:scale\"");
	// As an example, the point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to
	// (1, 4, 3). Composing in the opposite order would move it first and give another result.
	expect_near(trs, Matrix4x3d::translate(1.0, 2.0, 3.0) * Matrix4x3d::rotateZ(90.0) * Matrix4x3d::scale(2.0, 2.0, 2.0));

	// a pivot and its inverse from one attribute
	Matrix4x3d pivot = transform(
		"  double3 xformOp:translate:pivot = (1, 0, 0)\n"
		"  float xformOp:rotateZ = 90\n",
		"\"xformOp:translate:pivot\", \"xformOp:rotateZ\", \"!invert!xformOp:translate:pivot\"");
	// The pivot itself stays in place: (1, 0, 0) goes to the origin, is turned there and comes
	// back. The origin goes to (-1, 0, 0), then (0, -1, 0), then (1, -1, 0).
	expect_near(pivot, Matrix4x3d::translate(1.0, 0.0, 0.0) * Matrix4x3d::rotateZ(90.0) * Matrix4x3d::translate(-1.0, 0.0, 0.0));

	// rotateABC turns about A first
	const struct { const char *name; Matrix4x3d expected; } rotations[] = {
		{ "rotateXYZ", Matrix4x3d::rotateZ(30.0) * Matrix4x3d::rotateY(20.0) * Matrix4x3d::rotateX(10.0) },
		{ "rotateXZY", Matrix4x3d::rotateY(20.0) * Matrix4x3d::rotateZ(30.0) * Matrix4x3d::rotateX(10.0) },
		{ "rotateYXZ", Matrix4x3d::rotateZ(30.0) * Matrix4x3d::rotateX(10.0) * Matrix4x3d::rotateY(20.0) },
		{ "rotateYZX", Matrix4x3d::rotateX(10.0) * Matrix4x3d::rotateZ(30.0) * Matrix4x3d::rotateY(20.0) },
		{ "rotateZXY", Matrix4x3d::rotateY(20.0) * Matrix4x3d::rotateX(10.0) * Matrix4x3d::rotateZ(30.0) },
		{ "rotateZYX", Matrix4x3d::rotateX(10.0) * Matrix4x3d::rotateY(20.0) * Matrix4x3d::rotateZ(30.0) },
	};
	// The three angles differ, so a swapped order or a value given to the wrong axis changes the
	// matrix. The components stay with their axes whatever the order in the name: 10 is about X,
	// 20 about Y and 30 about Z.
	for(const auto &rotation : rotations) {
		SCOPED_TRACE(rotation.name);
		std::string name = std::string("xformOp:") + rotation.name;
		expect_near(transform("  float3 " + name + " = (10, 20, 30)\n", "\"" + name + "\""), rotation.expected, 1e-6);
	}

	// The matrix row shows the change of convention: the text has its translation (4, 5, 6) in the
	// last row and the expected matrix has it in the last column, so the 3×3 part is transposed as
	// well. The quaternion row has cos 45° first and sin 45° last, which is 90 degrees about Z.
	const struct { const char *operation; Matrix4x3d expected; } operations[] = {
		{ "float3 xformOp:rotateXYZ = (90, 0, 0)", Matrix4x3d::rotateX(90.0) },
		// prefix match with one value
		{ "float xformOp:rotateXYZ = 90", Matrix4x3d::rotateX(90.0) },
		{ "float xformOp:rotateY:tilt = 45", Matrix4x3d::rotateY(45.0) },
		// text quaternions are real part first
		{ "quatf xformOp:orient = (0.70710677, 0, 0, 0.70710677)", Matrix4x3d::rotateZ(90.0) },
		// translation in the last row
		{ "matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 0, 1, 0), (0, -1, 0, 0), (4, 5, 6, 1))", Matrix4x3d(1, 0, 0, 4, 0, 0, -1, 5, 0, 1, 0, 6) },
	};
	for(const auto &operation : operations) {
		SCOPED_TRACE(operation.operation);
		std::string text = operation.operation;
		// The attribute name is cut out of the declaration, from the prefix to the next space, so
		// that the order list repeats it with its suffix: "float xformOp:rotateY:tilt = 45" gives
		// "xformOp:rotateY:tilt".
		size_t begin = text.find("xformOp:"), end = text.find(' ', begin);
		std::string name = text.substr(begin, end - begin);
		expect_near(transform("  " + text + "\n", "\"" + name + "\""), operation.expected, 1e-6);
	}
}

TEST(MeshStreamUSD, TransformErrors) {
	// The argument count in a message is the number of components of the value: 2 for the float2,
	// 1 for the double, 3 for the double3. The last two rows have no attribute at all and fail
	// before any value is read.
	const struct { const char *operations; const char *order; const char *message; } cases[] = {
		{ "  float2 xformOp:translate = (1, 2)\n", "\"xformOp:translate\"", "MeshStreamUSD::get_transform(): unknown operation \"translate\" with 2 arguments\n" },
		{ "  double xformOp:scale = 3\n", "\"xformOp:scale\"", "MeshStreamUSD::get_transform(): unknown operation \"scale\" with 1 arguments\n" },
		{ "  double3 xformOp:shear = (1, 2, 3)\n", "\"xformOp:shear\"", "MeshStreamUSD::get_transform(): unknown operation \"shear\" with 3 arguments\n" },
		{ "", "\"xformOp:translate\"", "MeshStreamUSD::load_xform(): can't get \"xformOp:translate\" attribute\n" },
		{ "", "\"!resetXformStack!\"", "MeshStreamUSD::load_xform(): invalid operation \"!resetXformStack!\"\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.order);
		LogLines log;
		// The one operation is skipped, so the node still loads and keeps the identity.
		EXPECT_TRUE(transform(c.operations, c.order).isIdentity());
		EXPECT_EQ(log.text(), c.message);
	}
	// the bad operation is skipped, the good ones stay
	LogLines log;
	// The bad scale comes first in the order, so the loader has to go on past it to reach the
	// translate.
	expect_near(transform("  double3 xformOp:translate = (1, 2, 3)\n  double xformOp:scale = 3\n", "\"xformOp:scale\", \"xformOp:translate\""), Matrix4x3d::translate(1.0, 2.0, 3.0));
}

TEST(MeshStreamUSD, TimeSamples) {
	// a rotation blended between its samples at 0 and 10, the one translate sample used before and after it
	const std::string node =
		"def Xform \"n\" {\n"
		"  float xformOp:rotateZ.timeSamples = { 0: 0, 10: 90 }\n"
		"  double3 xformOp:translate.timeSamples = { 5: (1, 0, 0) }\n"
		"  float3 xformOp:scale = (2, 2, 2)\n"
		"  uniform token[] xformOpOrder = [\"xformOp:rotateZ\", \"xformOp:translate\", \"xformOp:scale\"]\n"
		"}\n"
		"def Xform \"still\" {}\n";
	// A missing rate and a rate of 0 both fall back to 24 per second. The last row moves the
	// start, so keys before it get negative times: the sample at 0 lands at (0 - 10) / 10 = -1
	// second and the one at 10 at 0.
	const struct { const char *metadata; double start; double fps; } cases[] = {
		{ "", 0.0, 24.0 },
		{ "  timeCodesPerSecond = 0\n", 0.0, 24.0 },
		{ "  timeCodesPerSecond = 10\n  startTimeCode = 10\n", 10.0, 10.0 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.metadata);
		Mesh mesh;
		ASSERT_TRUE(load(stage(node, c.metadata), mesh, "walk.usda"));
		ASSERT_EQ(mesh.getNumAnimations(), 1u);
		const MeshAnimation *animation = mesh.getAnimation(0);
		// The animation is named after the file, without its extension.
		EXPECT_EQ(animation->getName(), "walk");
		const MeshNode *n = find_node(mesh, "n");
		ASSERT_NE(n, nullptr);
		// the node's translation is R(angle) × (1, 0, 0): samples at 0, 5 and 10 at 0, 45 and 90 degrees
		const MeshTransform::TranslateKeys &translate = animation->getTranslateKeys(n->getIndex());
		std::vector<double> times;
		std::vector<Vector3d> positions;
		for(auto it = translate.begin(); it; ++it) {
			times.push_back(it->key);
			positions.push_back(it->data);
		}
		// The key times are the union of the samples of both operations: 0 and 10 from the
		// rotation, 5 from the translate.
		ASSERT_EQ(times.size(), 3u);
		for(uint32_t i = 0; i < 3; i++) {
			// Sample i stands at time code 5 × i. With the default metadata the last key is at 10
			// / 24, about 0.417 seconds.
			EXPECT_NEAR(times[i], (5.0 * i - c.start) / c.fps, 1e-9);
			// A step of i is a quarter of pi. At i = 1 the blended rotation is 45 degrees and the
			// point is about (0.707, 0.707), which fails if the rotation is not interpolated at
			// the time of the translate sample.
			EXPECT_NEAR(positions[i].x, std::cos(0.25 * 3.14159265358979 * i), 1e-6);
			EXPECT_NEAR(positions[i].y, std::sin(0.25 * 3.14159265358979 * i), 1e-6);
		}
		const MeshTransform::ScaleKeys &scale = animation->getScaleKeys(n->getIndex());
		// The scale has no samples of its own, but an animated node still needs keys that carry
		// its static scale of 2.
		ASSERT_FALSE(scale.empty());
		for(auto it = scale.begin(); it; ++it) EXPECT_NEAR(it->data.x, 2.0f, 1e-5f);
		// the node without samples has no keys
		EXPECT_TRUE(animation->getTranslateKeys(find_node(mesh, "still")->getIndex()).empty());
	}

	// a wrong number of sample values drops the samples
	LogLines log;
	Mesh mesh;
	// Two double3 samples need 6 numbers and these have 5. The node itself is still made, and with
	// no samples left there is no animation either.
	ASSERT_TRUE(load(stage("def Xform \"n\" {\n  double3 xformOp:translate.timeSamples = { 0: (1, 2), 5: (3, 4, 5) }\n  uniform token[] xformOpOrder = [\"xformOp:translate\"]\n}\n"), mesh));
	EXPECT_EQ(mesh.getNumAnimations(), 0u);
	EXPECT_EQ(mesh.getNumNodes(), 1u);
}

TEST(MeshStreamUSD, PointInstancer) {
	// The first prototype has a child and the second has none, so copies of them add different
	// numbers of nodes.
	const std::string prototypes =
		"    def Xform \"a\" { def Xform \"leaf\" {} }\n"
		"    def Xform \"b\" {}\n";
	// The x of each position is the instance number plus one, which lets the checks read from a
	// translation which instance a node stands for.
	auto instancer = [&](const std::string &indices, const std::string &extra = "") {
		return stage(
			"def PointInstancer \"inst\" {\n"
			"  rel prototypes = [</inst/protos/a>, </inst/protos/b>]\n"
			"  int[] protoIndices = [" + indices + "]\n"
			"  point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]\n" + extra +
			"  def Scope \"protos\" {\n" + prototypes + "  }\n"
			"}\n");
	};
	{
		Mesh mesh;
		// The first instance of a prototype takes over the prototype's own node and later ones are
		// clones, so the first and the last entry here add no node.
		ASSERT_TRUE(load(instancer("1, 1, 0"), mesh));
		const MeshNode *inst = find_node(mesh, "inst");
		const MeshNode *a = find_node(mesh, "a");
		ASSERT_TRUE(inst && a);
		// b itself at instance 0, a clone of b at 1 under the instancer, a itself at 2
		std::vector<const MeshNode*> bs;
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			if(mesh.getNode(i)->getName() == "b") bs.push_back(mesh.getNode(i));
		}
		ASSERT_EQ(bs.size(), 2u);
		// The original keeps its place in the tree under "protos", while the clone below hangs
		// directly under the instancer.
		EXPECT_EQ(bs[0]->getParent()->getName(), "protos");
		// m03 is the x translation, here that of the first position.
		EXPECT_NEAR(bs[0]->getLocalTransform().m03, 1.0, 1e-9);
		EXPECT_EQ(bs[1]->getParent(), inst);
		EXPECT_NEAR(bs[1]->getLocalTransform().m03, 2.0, 1e-9);
		EXPECT_NEAR(a->getLocalTransform().m03, 3.0, 1e-9);
		// Counted out: inst, protos, a, leaf, b and the one clone of b.
		EXPECT_EQ(mesh.getNumNodes(), 6u);
	}
	// an index of -1 or beyond the prototypes (2^31 does not fit: the indices are dropped) uses prototype 0
	for(const char *indices : { "-1, 5, 1", "2147483648, 1, 0" }) {
		SCOPED_TRACE(indices);
		LogLines log;
		Mesh mesh;
		// The load has to succeed in both cases; an index out of range is replaced, it does not
		// fail the stage.
		ASSERT_TRUE(load(instancer(indices), mesh));
		uint32_t num_a = 0;
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) num_a += (mesh.getNode(i)->getName() == "a");
		// With "-1, 5, 1" the first two instances fall back to prototype 0, which makes the
		// original and one clone. With the indices dropped all three instances use it.
		EXPECT_GE(num_a, 2u);
		// Three copies of a, each with its leaf, together with inst, protos and b come to 9 nodes,
		// so the limit leaves room for that and catches runaway cloning.
		EXPECT_LE(mesh.getNumNodes(), 10u);
	}
	// no instance arrays
	{
		LogLines log;
		Mesh mesh;
		// The relationship is one path without brackets, which must resolve just like a list. With
		// no arrays to make instances from, the prototype simply stays as an ordinary child.
		ASSERT_TRUE(load(stage("def PointInstancer \"inst\" {\n  rel prototypes = </inst/p>\n  def Xform \"p\" {}\n}\n"), mesh));
		EXPECT_EQ(log.text(), "MeshStreamUSD::load_instancer(): can't get instance attributes 0 0 0 0\n");
		EXPECT_EQ(mesh.getNumNodes(), 2u);
	}
	// unresolved prototypes, and the instancer or its ancestor as its own prototype
	for(const char *path : { "</nowhere>", "</top/inst>", "</top>" }) {
		SCOPED_TRACE(path);
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load(stage("def Xform \"top\" {\n  def PointInstancer \"inst\" {\n    rel prototypes = [" + std::string(path) + "]\n    point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0), (4, 0, 0)]\n  }\n}\n"), mesh));
		// Only top and inst remain. An instancer that copied itself or a prim above it would add
		// nodes here, or never finish.
		EXPECT_EQ(mesh.getNumNodes(), 2u);
		// Cuts the angle brackets off: "</nowhere>" has 10 characters, so 8 are taken from the
		// second on and give "/nowhere".
		std::string prim = std::string(path).substr(1, strlen(path) - 2);
		// A path to no prim and a path to a prim that may not be a prototype end in different
		// messages, which shows which check stopped them.
		std::string message = (prim == "/nowhere") ? "can't get \"" + prim + "\" child\n" : "can't find \"" + prim + "\" prototype\n";
		EXPECT_EQ(log.text(), "MeshStreamUSD::load_instancer(): " + message);
	}
}

TEST(MeshStreamUSD, NestedInstancersStopAtTheNodeLimit) {
	// 30 levels of 4 instances each: 4^30 nodes without the limit
	std::string body = "def Xform \"leaf\" {}\n";
	// Each round wraps the body so far in a new instancer whose prototype is the prim of the round
	// before, named by a relative path. i0 holds leaf, i1 holds i0, and so on up to i29.
	for(uint32_t level = 0; level < 30; level++) {
		std::string name = "i" + std::to_string(level);
		body = "def PointInstancer \"" + name + "\" {\n"
			"  rel prototypes = [<" + (level ? "i" + std::to_string(level - 1) : std::string("leaf")) + ">]\n"
			"  int[] protoIndices = [0, 0, 0, 0]\n" + body + "}\n";
	}
	// The limit is a static member shared by all loads, so it is saved here and put back at the
	// end. The checks in between are EXPECT and not ASSERT: a fatal failure would return early and
	// leave the low limit to the tests that follow.
	uint64_t limit = MeshStreamUSD::max_nodes;
	MeshStreamUSD::max_nodes = 20000;
	{
		LogLines log;
		Mesh mesh;
		// Reaching the limit is not a failure: the load returns true and keeps the nodes made so
		// far.
		EXPECT_TRUE(load(stage(body), mesh));
		EXPECT_LE(mesh.getNumNodes(), 20000u);
		// The lower bound shows that instances were made until the limit was near, and that the
		// stage was not simply given up.
		EXPECT_GT(mesh.getNumNodes(), 5000u);
		EXPECT_TRUE(contains(log, "MeshStreamUSD::load_instancer(): too many instances\n"));
	}
	MeshStreamUSD::max_nodes = limit;
}

TEST(MeshStreamUSD, Faces) {
	// An empty expected list leaves the choice of diagonals open and checks just the size. The
	// last number counts primitives of the resulting type, so for the quad it means one quad. In
	// the degenerate row the short faces must still advance the read position: 0, 1 are passed
	// over, 1, 2, 3 are taken and the final 4 is passed over.
	const struct { const char *name; const char *counts; const char *indices; MeshIndices::Type type; std::vector<uint32_t> expected; uint32_t triangles; } cases[] = {
		{ "triangles", "3, 3", "0, 1, 2, 0, 2, 3", MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 }, 2 },
		{ "quad", "4", "0, 1, 2, 3", MeshIndices::TypeQuadrilateral, { 0, 1, 2, 3 }, 1 },
		// the quad split in two, then the triangle
		{ "mixed", "4, 3", "0, 1, 2, 3, 0, 1, 4", MeshIndices::TypeTriangle, {}, 3 },
		// faces of 2 vertices contribute nothing
		{ "degenerate", "2, 3, 1", "0, 1, 1, 2, 3, 4", MeshIndices::TypeTriangle, { 1, 2, 3 }, 1 },
		{ "pentagon", "5", "0, 1, 4, 2, 3", MeshIndices::TypeTriangle, {}, 3 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load(stage(mesh_prim("m", Points, c.counts, c.indices)), mesh));
		// Faces with fewer than 3 vertices are dropped without a message.
		EXPECT_EQ(log.text(), "");
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshIndices *indices = position_indices(mesh.getGeometry(0));
		ASSERT_NE(indices, nullptr);
		EXPECT_EQ(indices->getType(), c.type);
		EXPECT_EQ(indices->getFormat(), FormatRu16);
		// For example 3 × 3 = 9 indices for the mixed mesh and 1 × 4 = 4 for the quad.
		EXPECT_EQ(indices->getSize(), c.triangles * indices->getPrimitiveSize());
		if(!c.expected.empty()) {
			EXPECT_EQ(values(indices), c.expected);
		}
	}
}

TEST(MeshStreamUSD, LargeFacesAndIndexFormats) {
	// a 1023-gon is triangulated, a 1024-gon gives nothing
	for(uint32_t n : { 1023u, 1024u }) {
		std::string points, indices;
		for(uint32_t i = 0; i < n; i++) {
			// The points lie on the unit circle, so the polygon is convex and has no repeated
			// points.
			double a = 2.0 * 3.14159265358979 * i / n;
			points += (i ? ", (" : "(") + std::to_string(std::cos(a)) + ", " + std::to_string(std::sin(a)) + ", 0)";
			indices += (i ? ", " : "") + std::to_string(i);
		}
		// a triangle keeps the mesh valid
		Mesh mesh;
		ASSERT_TRUE(load(stage(mesh_prim("m", points, std::to_string(n) + ", 3", indices + ", 0, 1, 2")), mesh));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		// A polygon of n corners makes n - 2 triangles: 1021 for the 1023-gon and one more for the
		// added face, 1022 in all. For the 1024-gon the added face alone is left.
		EXPECT_EQ(position_indices(mesh.getGeometry(0))->getSize(), (n == 1023u) ? 3u * 1022u : 3u) << n;
	}
	// 65534 points address with 16 bits, 65535 with 32
	for(uint32_t n : { 65534u, 65535u }) {
		std::string points;
		// Avoids repeated growth of a text with tens of thousands of points.
		points.reserve(n * 12);
		for(uint32_t i = 0; i < n; i++) points += (i ? ", (" : "(") + std::to_string(i) + ", 0, 0)";
		// The face uses the last point, so the highest index has to survive in the chosen format.
		std::string last = std::to_string(n - 1);
		Mesh mesh;
		ASSERT_TRUE(load(stage(mesh_prim("m", points, "3", "0, 1, " + last)), mesh));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshIndices *indices = position_indices(mesh.getGeometry(0));
		// The switch comes before the 16-bit range is used up: 65535 points have a highest index
		// of 65534, which would still fit, yet they get 32 bits.
		EXPECT_EQ(indices->getFormat(), (n == 65534u) ? FormatRu16 : FormatRu32) << n;
		EXPECT_EQ(indices->get(2), n - 1);
	}
}

TEST(MeshStreamUSD, Primvars) {
	{
		// face-varying texture coordinates: no indices on a triangle mesh, the direct indices on a mixed one
		auto uv = [](const char *values) { return std::string("  texCoord2f[] primvars:st = [") + values + "] (\n    interpolation = \"faceVarying\"\n  )\n"; };
		Mesh triangles, mixed;
		// One value for each of the 6 corners, already in the order of the triangle corners.
		// Nothing is split, so the values can be used directly and an index set would be
		// redundant.
		ASSERT_TRUE(load(stage(mesh_prim("m", Points, "3, 3", "0, 1, 2, 0, 2, 3", uv("(0, 0), (1, 0), (1, 1), (0, 0), (1, 1), (0, 1)"))), triangles));
		ASSERT_EQ(triangles.getNumGeometries(), 1u);
		const MeshAttribute *st = triangles.getGeometry(0)->getAttribute(MeshAttribute::TypeTexCoord, 0);
		ASSERT_NE(st, nullptr);
		EXPECT_EQ(st->getName(), "st");
		EXPECT_EQ(st->getIndices(), nullptr);
		EXPECT_EQ(st->getSize(), 6u);

		// Here 7 corner values serve 9 triangle corners, since the split quad uses two of its
		// corners twice. That is why this mesh needs an index set where the first one did not.
		ASSERT_TRUE(load(stage(mesh_prim("m", Points, "4, 3", "0, 1, 2, 3, 0, 1, 4", uv("(0, 0), (1, 0), (1, 1), (0, 1), (0, 0), (1, 0), (0.5, 0.5)"))), mixed));
		ASSERT_EQ(mixed.getNumGeometries(), 1u);
		st = mixed.getGeometry(0)->getAttribute(MeshAttribute::TypeTexCoord, 0);
		ASSERT_TRUE(st && st->getIndices());
		// corner numbers of the index array, the last triangle its corners 4 to 6
		std::vector<uint32_t> corners = values(st->getIndices());
		ASSERT_EQ(corners.size(), 9u);
		EXPECT_EQ(std::vector<uint32_t>(corners.begin() + 6, corners.end()), (std::vector<uint32_t> { 4, 5, 6 }));
		// The first six entries belong to the quad, whose corners are numbers 0 to 3. Which
		// diagonal was used is left open.
		for(uint32_t i = 0; i < 6; i++) EXPECT_LT(corners[i], 4u);
	}
	{
		// an indexed vertex primvar composes with the position indices, a constant colour is square-rooted
		Mesh mesh;
		// Four interpolations on one mesh, each of which has to end up with one entry per triangle
		// corner, 6 here, or to share the index set of the positions.
		ASSERT_TRUE(load(stage(mesh_prim("m", Points, "3, 3", "0, 1, 2, 0, 2, 3",
			"  texCoord2f[] primvars:uv = [(0, 0), (1, 1)] (\n    interpolation = \"vertex\"\n  )\n"
			"  int[] primvars:uv:indices = [1, 0, 1, 0, 1]\n"
			"  color3f[] primvars:displayColor = [(0.25, 0.25, 0.25)] (\n    interpolation = \"constant\"\n  )\n"
			"  normal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (\n    interpolation = \"vertex\"\n  )\n"
			"  texCoord2f[] primvars:face = [(0, 0), (1, 0)] (\n    interpolation = \"uniform\"\n  )\n")), mesh));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		const MeshIndices *positions = position_indices(geometry);
		const MeshAttribute *uv = nullptr, *face = nullptr;
		// Found by name, because both are texture coordinate sets and their order among the
		// attributes is not what this test is about.
		for(const MeshAttribute *attribute : geometry->getAttributes()) {
			if(attribute->getName() == "uv") uv = attribute;
			if(attribute->getName() == "face") face = attribute;
		}
		ASSERT_TRUE(uv && face);
		// entry i = uv index at position index i: positions 0 1 2 0 2 3 → 1 0 1 1 1 0
		EXPECT_EQ(values(uv->getIndices()), (std::vector<uint32_t> { 1, 0, 1, 1, 1, 0 }));
		// A uniform primvar has one value per face, so each triangle repeats its face number three
		// times.
		EXPECT_EQ(values(face->getIndices()), (std::vector<uint32_t> { 0, 0, 0, 1, 1, 1 }));
		const MeshAttribute *color = geometry->getAttribute(MeshAttribute::TypeColor, 0);
		ASSERT_NE(color, nullptr);
		EXPECT_EQ(color->getName(), "displayColor");
		EXPECT_EQ(color->getSize(), 1u);
		Vector4f c = color->get<Vector4f>(0);
		// The square root of 0.25 is 0.5. The source has three components, and the fourth is
		// filled with 1.
		EXPECT_FLOAT_EQ(c.x, 0.5f);
		EXPECT_FLOAT_EQ(c.w, 1.0f);
		// The single constant value is addressed by index 0 from all 6 corners.
		EXPECT_EQ(values(color->getIndices()), std::vector<uint32_t>(6, 0));
		const MeshAttribute *normal = geometry->getAttribute(MeshAttribute::TypeNormal, 0);
		ASSERT_NE(normal, nullptr);
		// Compares pointers, not contents: a vertex primvar without indices of its own uses the
		// very index set of the positions.
		EXPECT_EQ(normal->getIndices(), positions);
		EXPECT_TRUE(geometry->validate());
	}
	{
		// primvars with other component counts and unknown interpolations are skipped
		LogLines log(Log::Warning);
		Mesh mesh;
		ASSERT_TRUE(load(stage(mesh_prim("m", Points, "3", "0, 1, 2",
			"  float[] primvars:scalar = [1, 2, 3] (\n    interpolation = \"vertex\"\n  )\n"
			"  texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1)] (\n    interpolation = \"sideways\"\n  )\n")), mesh));
		// The scalar primvar is passed over without a line; the unknown interpolation gets a
		// warning.
		EXPECT_EQ(log.text(), "MeshStreamUSD::load_mesh(): unknown interpolation \"sideways\"\n");
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		// The positions are the one attribute left.
		EXPECT_EQ(mesh.getGeometry(0)->getNumAttributes(), 1u);
	}
}

TEST(MeshStreamUSD, MaterialsOfSubsetsAndMesh) {
	Mesh mesh;
	// Three faces and three materials: face 0 is in the first subset, face 1 in the second and
	// face 2 in neither. The entries 7 and -1 name no face and must be ignored without writing
	// outside the material indices.
	ASSERT_TRUE(load(stage(
		"def Material \"A\" {}\n"
		"def Material \"B\" {}\n"
		"def Material \"C\" {}\n"
		"def Xform \"n\" {\n" +
		mesh_prim("m", Points, "3, 3, 3", "0, 1, 2, 0, 2, 3, 0, 1, 4",
			"  rel material:binding = </C>\n"
			"  uniform bool doubleSided = 1\n"
			"  def GeomSubset \"sa\" {\n    uniform token elementType = \"face\"\n    uniform token familyName = \"materialBind\"\n    int[] indices = [0]\n    rel material:binding = </A>\n  }\n"
			"  def GeomSubset \"sb\" {\n    uniform token elementType = \"face\"\n    uniform token familyName = \"materialBind\"\n    int[] indices = [1, 7, -1]\n    rel material:binding = </B>\n  }\n"
			"  def BlendShape \"shape\" {}\n") +
		"}\n"), mesh));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	// The subsets' materials come first, in the order of the subsets, and the mesh's own binding
	// is added after them.
	ASSERT_EQ(geometry->getNumMaterials(), 3u);
	EXPECT_EQ(geometry->getMaterial(0)->getName(), "A");
	EXPECT_EQ(geometry->getMaterial(1)->getName(), "B");
	EXPECT_EQ(geometry->getMaterial(2)->getName(), "C");
	EXPECT_EQ(geometry->getMaterial(2)->getIndices(), nullptr);
	const MeshIndices *materials = geometry->getIndices(MeshIndices::TypeMaterial);
	ASSERT_NE(materials, nullptr);
	// One entry per triangle. Face 2 gets 0xFFFFFFFF, meaning no subset, and is not pointed at the
	// mesh's own material, which has index 2.
	EXPECT_EQ(values(materials), (std::vector<uint32_t> { 0, 1, 0xFFFFFFFFu }));
	// The flag is set on the mesh and not on a material, so it has to be copied to each material
	// that the mesh uses.
	for(const MeshMaterial *material : geometry->getMaterials()) EXPECT_TRUE(material->getParameterBool(MeshMaterial::TypeDoubleSided));

	// double sided without a material makes one
	Mesh single;
	// With nothing bound there is no material to hold the flag, so one is created just to carry
	// it.
	ASSERT_TRUE(load(stage(mesh_prim("m", Points, "3", "0, 1, 2", "  uniform bool doubleSided = 1\n")), single));
	ASSERT_EQ(single.getNumGeometries(), 1u);
	ASSERT_EQ(single.getGeometry(0)->getNumMaterials(), 1u);
	EXPECT_EQ(single.getGeometry(0)->getMaterial(0)->getName(), "doubleSided");
	EXPECT_TRUE(single.getGeometry(0)->getMaterial(0)->getParameterBool(MeshMaterial::TypeDoubleSided));
}

TEST(MeshStreamUSD, SubsetAndChildMessages) {
	LogLines log(Log::Warning);
	Mesh mesh;
	// Each child fails in its own way: s1 lacks its family name and indices, s2 is made of points
	// and not of faces, s3 is bound to a prim that is no Material, and x is not a kind of child
	// that a mesh takes.
	ASSERT_TRUE(load(stage(
		"def Xform \"Looks\" {}\n" +
		mesh_prim("m", Points, "3", "0, 1, 2",
			"  def GeomSubset \"s1\" {\n    uniform token elementType = \"face\"\n  }\n"
			"  def GeomSubset \"s2\" {\n    uniform token elementType = \"point\"\n    uniform token familyName = \"materialBind\"\n    int[] indices = [0]\n  }\n"
			"  def GeomSubset \"s3\" {\n    uniform token elementType = \"face\"\n    uniform token familyName = \"materialBind\"\n    int[] indices = [0]\n    rel material:binding = </Looks>\n  }\n"
			"  def Xform \"x\" {}\n")), mesh));
	// The lines follow the order of the children, and one rejected child does not stop the next
	// from being read.
	EXPECT_EQ(log.text(),
		"MeshStreamUSD::load_mesh(): can't get \"s1\" \"GeomSubset\" attributes\n"
		"MeshStreamUSD::load_mesh(): unknown \"s2\" GeomSubset \"point\" \"materialBind\"\n"
		"MeshStreamUSD::load_mesh(): unknown material \"Xform\"\n"
		"MeshStreamUSD::load_mesh(): unknown child \"x\" \"Xform\"\n");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(mesh.getGeometry(0)->getNumMaterials(), 0u);
}

TEST(MeshStreamUSD, SharedGeometries) {
	// mkdtemp() replaces the trailing X characters in place, so this has to be a writable array
	// and not a pointer to a literal.
	char dir[] = "/tmp/norvane-usdm-XXXXXX";
	ASSERT_NE(mkdtemp(dir), nullptr);
	std::string base = std::string(dir) + "/";
	// The references below name a file and no prim, so the part needs a default prim for them to
	// resolve to.
	ASSERT_TRUE(NorvaneTest::writeFile(base + "part.usda", stage("def Xform \"Part\" {\n" + mesh_prim("m", Points, "3", "0, 1, 2") + "}\n", "  defaultPrim = \"Part\"\n")));
	ASSERT_TRUE(NorvaneTest::writeFile(base + "scene.usda", stage(
		"def Xform \"a\" ( prepend references = @./part.usda@ ) {}\n"
		"def Xform \"b\" ( prepend references = @./part.usda@ ) {}\n")));
	Mesh mesh;
	// Loaded from disk and not through load(), because the relative references are resolved
	// against the folder of the scene. EXPECT lets the test go on to remove the folder when the
	// load fails.
	EXPECT_TRUE(mesh.load((base + "scene.usda").c_str()));
	NorvaneTest::commandOutput("rm -rf '" + base + "'");
	// one geometry, converted once, on both referencing nodes
	const MeshNode *a = find_node(mesh, "a"), *b = find_node(mesh, "b");
	ASSERT_TRUE(a && b);
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	ASSERT_EQ(a->getNumGeometries(), 1u);
	ASSERT_EQ(b->getNumGeometries(), 1u);
	// The same pointer on both nodes, so the geometry is shared and not just equal.
	EXPECT_EQ(a->getGeometry(0), b->getGeometry(0));
}

TEST(MeshStreamUSD, Primitives) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(stage(
		"def Xform \"n\" {\n"
		"  def Sphere \"ball\" {\n    color3f[] primvars:displayColor = [(1, 0.25, 0), (0, 1, 0)]\n  }\n"
		"  def Sphere \"big\" {\n    double radius = 2\n    float3[] extent = [(-2, -2, -2), (2, 2, 2)]\n  }\n"
		"  def Cube \"box\" {}\n"
		"}\n"), mesh));
	// A primitive type without support costs one line and its own geometry; the spheres beside it
	// are still made.
	EXPECT_EQ(log.text(), "MeshStreamUSD::load_primitive(): unknown primitive \"Cube\"\n");
	ASSERT_EQ(mesh.getNumGeometries(), 2u);
	const MeshGeometry *ball = find_geometry(mesh, "ball"), *big = find_geometry(mesh, "big");
	ASSERT_TRUE(ball && big);
	for(const MeshGeometry *geometry : { ball, big }) {
		const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		ASSERT_NE(position, nullptr);
		// Both spheres have the same number of points, whatever the radius. The highest index of
		// 624 shows that the last point is used and none beyond it.
		EXPECT_EQ(position->getSize(), 625u);
		EXPECT_EQ(position->getIndices()->getSize(), 3u * 1104u);
		EXPECT_EQ(position->getIndices()->getMaxIndex(), 624u);
		EXPECT_TRUE(geometry->hasAttribute(MeshAttribute::TypeNormal));
		EXPECT_TRUE(geometry->hasAttribute(MeshAttribute::TypeTangent));
		EXPECT_TRUE(geometry->hasAttribute(MeshAttribute::TypeTexCoord));
	}
	const MeshAttribute *ball_position = ball->getAttribute(MeshAttribute::TypePosition, 0);
	const MeshAttribute *big_position = big->getAttribute(MeshAttribute::TypePosition, 0);
	// rings from -z to +z, the radius scales every point
	EXPECT_NEAR(ball_position->get<Vector3f>(0).z, -1.0f, 1e-6f);
	EXPECT_NEAR(ball_position->get<Vector3f>(624).z, 1.0f, 1e-6f);
	// A point from the middle of the array, to show that the radius is applied to all axes and not
	// just at the poles.
	EXPECT_NEAR(length(big_position->get<Vector3f>(300)), 2.0f, 1e-5f);
	EXPECT_FLOAT_EQ(big->getBoundBox().max.x, 2.0f);
	const MeshAttribute *color = ball->getAttribute(MeshAttribute::TypeColor, 0);
	ASSERT_NE(color, nullptr);
	// The green value 0.25 is stored as its square root, as for the colours of a mesh.
	EXPECT_FLOAT_EQ(color->get<Vector4f>(0).y, 0.5f);
	// Two colours are given, but the corners refer to the first alone.
	EXPECT_EQ(color->getIndices()->getMaxIndex(), 0u);
	EXPECT_EQ(find_node(mesh, "n")->getNumGeometries(), 2u);
}

TEST(MeshStreamUSD, BadMeshes) {
	// There are 5 points, so 4 is the highest valid index. In the huge row the counts add up to
	// 2147483650, more than a signed 32-bit integer holds, and in the negative row -3 + 3 gives 0;
	// neither sum may pass for a mesh that fits its indices.
	const struct { const char *name; std::string prim; const char *message; } cases[] = {
		{ "index past the points", mesh_prim("m", Points, "3, 4", "0, 1, 2, 0, 1, 2, 5"), "MeshStreamUSD::load_mesh(): can't validate geometry\n" },
		{ "negative index", mesh_prim("m", Points, "3", "0, -1, 2"), "MeshStreamUSD::load_mesh(): can't validate geometry\n" },
		{ "counts past the indices", mesh_prim("m", Points, "3, 3", "0, 1, 2, 0"), "MeshStreamUSD::load_mesh(): can't validate geometry\n" },
		{ "huge count", mesh_prim("m", Points, "3, 2147483647", "0, 1, 2, 0"), "MeshStreamUSD::load_mesh(): can't validate geometry\n" },
		{ "negative count", mesh_prim("m", Points, "-3, 3", "0, 1, 2"), "MeshStreamUSD::load_mesh(): can't validate geometry\n" },
		{ "no points", "def Mesh \"m\" {\n  int[] faceVertexCounts = [3]\n  int[] faceVertexIndices = [0, 1, 2]\n}\n", "MeshStreamUSD::load_mesh(): can't get points attribute\n" },
		{ "2d points", "def Mesh \"m\" {\n  float2[] points = [(0, 0), (1, 0), (1, 1)]\n  int[] faceVertexCounts = [3]\n  int[] faceVertexIndices = [0, 1, 2]\n}\n", "MeshStreamUSD::load_mesh(): can't get points property\n" },
		{ "no faces", "def Mesh \"m\" {\n  point3f[] points = [(0, 0, 0)]\n}\n", "MeshStreamUSD::load_mesh(): can't get face attributes\n" },
		{ "bad extent", mesh_prim("m", Points, "3", "0, 1, 2", "  float3[] extent = [(0, 0, 0)]\n"), "MeshStreamUSD::get_bound_box(): can't get extent property\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		// A mesh that cannot be used is left out with one line in the log, and the load of the
		// stage still returns true.
		EXPECT_TRUE(load(stage("def Xform \"n\" {\n" + c.prim + "}\n"), mesh));
		EXPECT_EQ(log.text(), c.message);
		// The extent has one corner where two are needed. It is not essential to the mesh, so the
		// geometry is kept and just its bound box stays invalid.
		bool kept = (std::string(c.name) == "bad extent");
		EXPECT_EQ(mesh.getNumGeometries(), kept ? 1u : 0u);
		if(kept) {
			EXPECT_FALSE(mesh.getGeometry(0)->getBoundBox().isValid());
		}
	}
}

TEST(MeshStreamUSD, BadPrimvarIndices) {
	// The mesh has 6 corners and uses points 0 to 3, so a face-varying primvar needs 6 entries and
	// a vertex one at least 4. The last row has its 4 entries, so its length is accepted and the
	// value 2 over 2 elements is what fails.
	const struct { const char *name; const char *primvar; } cases[] = {
		// one entry per corner is needed without an interpolation set
		{ "short face-varying", "  texCoord2f[] primvars:st = [(0, 0), (1, 1)] (\n    interpolation = \"faceVarying\"\n  )\n  int[] primvars:st:indices = [0, 1, 0]\n" },
		{ "short vertex", "  texCoord2f[] primvars:st = [(0, 0), (1, 1)] (\n    interpolation = \"vertex\"\n  )\n  int[] primvars:st:indices = [0, 1]\n" },
		{ "value past the elements", "  texCoord2f[] primvars:st = [(0, 0), (1, 1)] (\n    interpolation = \"vertex\"\n  )\n  int[] primvars:st:indices = [0, 1, 2, 0]\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		EXPECT_TRUE(load(stage(mesh_prim("m", Points, "3, 3", "0, 1, 2, 0, 2, 3", c.primvar)), mesh));
		EXPECT_EQ(log.text(), "MeshStreamUSD::load_mesh(): can't get primvars:st:indices property\n");
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		// The primvar is dropped as a whole, and the mesh without it must still be valid.
		EXPECT_FALSE(mesh.getGeometry(0)->hasAttribute(MeshAttribute::TypeTexCoord));
		EXPECT_TRUE(mesh.getGeometry(0)->validate());
	}
}

TEST(MeshStreamUSD, Skins) {
	// Six joints in a chain along y. The bind transforms are absolute, at heights 0 to 5, while
	// each rest transform is relative to its parent and so moves by 1.
	const std::string skeleton =
		"  def Skeleton \"skel\" {\n"
		"    uniform token[] joints = [\"j0\", \"j0/j1\", \"j0/j1/j2\", \"j0/j1/j2/j3\", \"j0/j1/j2/j3/j4\", \"j0/j1/j2/j3/j4/j5\"]\n"
		"    uniform matrix4d[] bindTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,2,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,3,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,4,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,5,0,1))]\n"
		"    uniform matrix4d[] restTransforms = [((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,0,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1)), ((1,0,0,0),(0,1,0,0),(0,0,1,0),(0,1,0,1))]\n"
		"  }\n";
	// Three influences for each of the 5 points, so both arrays hold 15 values. The weights do not
	// add up to 1 on purpose: the first point has 2, 2, 1 and the next 0, 0, 0.
	auto skinned = [&](const std::string &joints, const char *joint_size, const std::string &weights = "2, 2, 1, 0, 0, 0, 0, 0, 3, 1, 1, 1, 1, 1, 1") {
		return stage("def SkelRoot \"root\" {\n" + skeleton +
			mesh_prim("m", Points, "3, 3", "0, 1, 2, 0, 2, 3",
				"  rel skel:skeleton = </root/skel>\n"
				"  int[] primvars:skel:jointIndices = [" + joints + "] (\n    elementSize = " + joint_size + "\n    interpolation = \"vertex\"\n  )\n"
				"  float[] primvars:skel:jointWeights = [" + weights + "] (\n    elementSize = 3\n    interpolation = \"vertex\"\n  )\n") +
			"}\n");
	};
	{
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load(skinned("5, 2, 5, 2, 2, 5, 5, 5, 5, 2, 2, 2, 5, 2, 5", "3"), mesh));
		EXPECT_EQ(log.text(), "");
		const MeshGeometry *geometry = find_geometry(mesh, "m");
		ASSERT_NE(geometry, nullptr);
		// joint 5 is slot 0, joint 2 slot 1
		ASSERT_EQ(geometry->getNumJoints(), 2u);
		// Of the six joints the two in use are kept, numbered in the order of their first
		// appearance in the index array, which starts with 5, 2.
		EXPECT_EQ(geometry->getJoint(0)->getName(), "j5");
		EXPECT_EQ(geometry->getJoint(1)->getName(), "j2");
		// The inverse of the bind transform: joint 5 is bound at y = 5, so its inverse moves by
		// -5. The rest transform would give -1 here.
		EXPECT_NEAR(geometry->getJoint(0)->getITransform().m13, -5.0f, 1e-6f);
		const MeshAttribute *joints = geometry->getAttribute(MeshAttribute::TypeJoints, 0);
		const MeshAttribute *weights = geometry->getAttribute(MeshAttribute::TypeWeights, 0);
		ASSERT_TRUE(joints && weights);
		const uint32_t *j = static_cast<const uint32_t*>(joints->getPtr(0));
		// The first point's 5, 2, 5 becomes 0, 1, 0 in the new numbering. The fourth slot is
		// padding, and its weight below is 0.
		EXPECT_EQ(std::vector<uint32_t>(j, j + 4), (std::vector<uint32_t> { 0, 1, 0, 0 }));
		Vector4f w0 = weights->get<Vector4f>(0), w1 = weights->get<Vector4f>(1);
		// Weights are divided by their sum of 5: 2 / 5 = 0.4 and 1 / 5 = 0.2.
		EXPECT_FLOAT_EQ(w0.x, 0.4f);
		EXPECT_FLOAT_EQ(w0.z, 0.2f);
		EXPECT_FLOAT_EQ(w0.w, 0.0f);
		// all-zero weights stay zero
		EXPECT_FLOAT_EQ(w1.x + w1.y + w1.z + w1.w, 0.0f);
		// Joints are given per point, so they share the index set of the positions.
		EXPECT_EQ(joints->getIndices(), position_indices(geometry));
	}
	// The skeleton has joints 0 to 5, so 6 is the first index past it. An invalid joint leaves the
	// mesh in place without its skin, while an element size of 0 loses the whole geometry. The
	// last mesh has a skeleton to point at but no SkelRoot above it.
	const struct { const char *name; std::string text; const char *message; uint32_t geometries; } cases[] = {
		{ "joint past the skeleton", skinned("5, 2, 6, 2, 2, 5, 5, 5, 5, 2, 2, 2, 5, 2, 5", "3"), "MeshStreamUSD::load_mesh(): can't get joint indices property\n", 1 },
		{ "negative joint", skinned("5, 2, -1, 2, 2, 5, 5, 5, 5, 2, 2, 2, 5, 2, 5", "3"), "MeshStreamUSD::load_mesh(): can't get joint indices property\n", 1 },
		{ "element size 0", skinned("5, 2, 5, 2, 2, 5, 5, 5, 5, 2, 2, 2, 5, 2, 5", "0"), "MeshStreamUSD::load_mesh(): can't get joint indices property\n", 0 },
		{ "outside a skeleton root", stage(mesh_prim("m", Points, "3", "0, 1, 2",
			"  rel skel:skeleton = </skel>\n"
			"  int[] primvars:skel:jointIndices = [0, 0, 0] (\n    elementSize = 1\n  )\n"
			"  float[] primvars:skel:jointWeights = [1, 1, 1] (\n    elementSize = 1\n  )\n") + "def Skeleton \"skel\" {}\n"), "MeshStreamUSD::load_mesh(): skeleton root is not defined\n", 1 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		EXPECT_TRUE(load(c.text, mesh));
		EXPECT_TRUE(contains(log, c.message)) << log.text();
		const MeshGeometry *geometry = find_geometry(mesh, "m");
		EXPECT_EQ(geometry != nullptr, c.geometries == 1);
		if(geometry != nullptr) {
			EXPECT_EQ(geometry->getNumJoints(), 0u);
			EXPECT_FALSE(geometry->hasAttribute(MeshAttribute::TypeJoints));
		}
	}
}

// The same stage is loaded as text and as a binary crate made from it, and the two meshes must
// agree in nodes, geometries, materials and animation. A few absolute checks on the text side keep
// the two from merely agreeing on a wrong result.
TEST(MeshStreamUSD, CrateTwins) {
	if(!NorvaneTestUsd::has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	const std::string text = stage(
		"def Xform \"root\" {\n"
		"  double3 xformOp:translate = (1, 2, 3)\n"
		"  float3 xformOp:rotateXYZ = (10, 20, 30)\n"
		"  uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n"
		"  def Xform \"moving\" {\n"
		"    float xformOp:rotateZ.timeSamples = { 0: 0, 10: 90 }\n"
		"    double3 xformOp:translate.timeSamples = { 5: (1, 0, 0) }\n"
		"    uniform token[] xformOpOrder = [\"xformOp:rotateZ\", \"xformOp:translate\"]\n"
		"  }\n"
		"  def PointInstancer \"inst\" {\n"
		"    rel prototypes = [</root/inst/protos/p>]\n"
		"    int[] protoIndices = [0, 0, 0]\n"
		"    point3f[] positions = [(1, 0, 0), (2, 0, 0), (3, 0, 0)]\n"
		"    quatf[] orientations = [(1, 0, 0, 0), (0.70710677, 0, 0, 0.70710677), (1, 0, 0, 0)]\n"
		"    def Scope \"protos\" {\n"
		"      def Xform \"p\" {\n" + mesh_prim("m", Points, "4, 3", "0, 1, 2, 3, 0, 1, 4",
			"  texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1), (0, 0), (1, 0), (0.5, 0.5)] (\n    interpolation = \"faceVarying\"\n  )\n"
			"  color3f[] primvars:displayColor = [(0.25, 1, 0), (1, 0, 0.25)] (\n    interpolation = \"uniform\"\n  )\n"
			"  texCoord2f[] primvars:uv = [(0, 0), (1, 1)] (\n    interpolation = \"vertex\"\n  )\n"
			"  int[] primvars:uv:indices = [1, 0, 1, 0, 1]\n"
			"  def GeomSubset \"s\" {\n    uniform token elementType = \"face\"\n    uniform token familyName = \"materialBind\"\n    int[] indices = [1]\n    rel material:binding = </root/M>\n  }\n") +
		"      }\n"
		"    }\n"
		"  }\n"
		"  def Material \"M\" {}\n"
		"  def Sphere \"ball\" { double radius = 0.5 }\n"
		"}\n", "  upAxis = \"Z\"\n  timeCodesPerSecond = 12\n");

	Usd usd;
	ASSERT_TRUE(usd.create(text.c_str()));
	// The crate is written from the parsed layer and not from hand-made bytes, so a difference
	// found below comes from the path through the crate and not from another stage.
	std::string crate = NorvaneTestUsd::write_crate(NorvaneTestUsd::layer_json(usd, "0.8.0"));
	Mesh a, b;
	{
		LogLines log;
		ASSERT_TRUE(load(text, a, "scene.usda"));
		ASSERT_TRUE(load(crate, b, "scene.usdc"));
		// Both loads must be silent; a dropped primvar or subset would be reported here before the
		// comparison.
		EXPECT_EQ(log.text(), "");
	}

	ASSERT_EQ(a.getNumNodes(), b.getNumNodes());
	// The nodes are root, moving, inst, protos and p, with two clones of p for the second and
	// third instance. Nodes are compared by index below, so both files must also produce them in
	// the same order.
	EXPECT_EQ(a.getNumNodes(), 7u);
	for(uint32_t i = 0; i < a.getNumNodes(); i++) {
		const MeshNode *na = a.getNode(i), *nb = b.getNode(i);
		SCOPED_TRACE(na->getName().get());
		EXPECT_EQ(na->getName(), nb->getName());
		// A root has no parent, so Maxu32 stands in for its index and two roots compare equal.
		EXPECT_EQ(na->getParent() ? na->getParent()->getIndex() : Maxu32, nb->getParent() ? nb->getParent()->getIndex() : Maxu32);
		EXPECT_EQ(na->getNumGeometries(), nb->getNumGeometries());
		expect_near(na->getGlobalTransform(), nb->getGlobalTransform(), 1e-6);
	}
	// the second instance is turned by 90 degrees about Z
	std::vector<const MeshNode*> instances;
	for(uint32_t i = 0; i < a.getNumNodes(); i++) {
		if(a.getNode(i)->getName() == "p") instances.push_back(a.getNode(i));
	}
	ASSERT_EQ(instances.size(), 3u);
	// The position and the orientation of instance 1 are combined with the rotation applied first,
	// so the translation stays (2, 0, 0).
	expect_near(instances[1]->getLocalTransform(), Matrix4x3d::translate(2.0, 0.0, 0.0) * Matrix4x3d::rotateZ(90.0), 1e-6);

	ASSERT_EQ(a.getNumGeometries(), b.getNumGeometries());
	// One geometry for the mesh under the prototype, however many instances there are, and one for
	// the sphere.
	EXPECT_EQ(a.getNumGeometries(), 2u);
	for(uint32_t i = 0; i < a.getNumGeometries(); i++) {
		const MeshGeometry *ga = a.getGeometry(i), *gb = b.getGeometry(i);
		SCOPED_TRACE(ga->getName().get());
		ASSERT_EQ(ga->getNumAttributes(), gb->getNumAttributes());
		for(uint32_t j = 0; j < ga->getNumAttributes(); j++) {
			const MeshAttribute *aa = ga->getAttribute(j), *ab = gb->getAttribute(j);
			EXPECT_EQ(aa->getType(), ab->getType());
			EXPECT_EQ(aa->getName(), ab->getName());
			// Fatal on purpose: memcmp() below reads this many bytes from both sides, so the sizes
			// must match first.
			ASSERT_EQ(aa->getBytes(), ab->getBytes());
			EXPECT_EQ(memcmp(aa->getData(), ab->getData(), aa->getBytes()), 0);
			EXPECT_EQ(values(aa->getIndices()), values(ab->getIndices()));
		}
		EXPECT_EQ(ga->getNumMaterials(), gb->getNumMaterials());
		EXPECT_EQ(values(ga->getIndices(MeshIndices::TypeMaterial)), values(gb->getIndices(MeshIndices::TypeMaterial)));
	}
	const MeshGeometry *m = find_geometry(a, "m");
	ASSERT_NE(m, nullptr);
	// 3 triangles: the quad's two from face 0, then face 1
	EXPECT_EQ(values(m->getIndices(MeshIndices::TypeMaterial)), (std::vector<uint32_t> { 0xFFFFFFFFu, 0xFFFFFFFFu, 0 }));
	const MeshAttribute *color = m->getAttribute(MeshAttribute::TypeColor, 0);
	ASSERT_NE(color, nullptr);
	// One colour per face: the two triangles of the quad take 6 entries of 0 and the last triangle
	// 3 entries of 1.
	EXPECT_EQ(values(color->getIndices()), (std::vector<uint32_t> { 0, 0, 0, 0, 0, 0, 1, 1, 1 }));
	EXPECT_FLOAT_EQ(color->get<Vector4f>(1).z, 0.5f);

	ASSERT_EQ(a.getNumAnimations(), 1u);
	ASSERT_EQ(b.getNumAnimations(), 1u);
	const MeshNode *moving = find_node(a, "moving");
	const MeshTransform::TranslateKeys &ka = a.getAnimation(0)->getTranslateKeys(moving->getIndex());
	// The node index of the first mesh is used for the second too, which relies on the loop above
	// having found the same names at the same indices.
	const MeshTransform::TranslateKeys &kb = b.getAnimation(0)->getTranslateKeys(moving->getIndex());
	ASSERT_EQ(ka.size(), 3u);
	ASSERT_EQ(kb.size(), 3u);
	// Both iterators advance together. The sizes were checked first, so the loop cannot end early
	// on a shorter list unnoticed.
	for(auto ia = ka.begin(), ib = kb.begin(); ia && ib; ++ia, ++ib) {
		EXPECT_NEAR(ia->key, ib->key, 1e-12);
		EXPECT_NEAR(length(ia->data - ib->data), 0.0, 1e-6);
	}
	// The last rotation sample is at time code 10 and the stage runs at 12 per second, so the key
	// is at about 0.833 seconds. This also shows that the rate in the metadata was read and the
	// default of 24 not used.
	EXPECT_NEAR(ka.back()->key, 10.0 / 12.0, 1e-12);
}
