// Whole meshes through the cluster graph: the structure copied, the first
// root standing for each source geometry, skipped and failed geometries, one
// percentage over all geometries; the public forms and meshtool's -graph.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/NorvaneMeshGraph.h>

#include <format/NorvaneMeshPelk.h>

#include "../meshtool/MeshTool.h"
#include "TestMeshGraph.h"

using namespace Pelk;
using namespace NorvaneTest;

namespace {

	using Callback = MeshGraph::ProgressCallback;

	// The mesh holds the new geometry at the node. The tests never delete the returned pointer;
	// they attach parts through it or look at the source after the run.
	MeshGeometry *addShape(Mesh &mesh, MeshNode *node, const char *name, const Shape &shape) {
		MeshGeometry *geometry = makeGeometry(shape, name);
		mesh.addGeometry(geometry, node);
		return geometry;
	}

	/// The percentages of a whole-mesh graph of n rocks.
	std::vector<uint32_t> meshProgress(uint32_t num) {
		Mesh src;
		MeshNode *node = new MeshNode(&src, "root");
		// The rocks differ in size, 12, 16 and 20 rings for n = 3, while the percentages are
		// shared out by the number of geometries.
		for(uint32_t i = 0; i < num; i++) addShape(src, node, "rock", makeRock(12 + 4 * i, 16));
		std::vector<uint32_t> seen;
		Callback func([&](uint32_t p) { seen.push_back(p); return true; });
		Mesh dest;
		EXPECT_TRUE(MeshGraph::create(&dest, &src, 64, 32, &func));
		// Each hierarchy hands one geometry to the node, its first root, however many clusters it
		// has.
		EXPECT_EQ(dest.getNode(0)->getGeometries().size(), num);
		return seen;
	}

} // namespace

// nodes, animations, joints and materials are copied; the first root of each
// hierarchy stands for its source geometry
TEST(MeshGraphMesh, Structure) {
	Mesh src;
	src.setName("scene");
	src.setBasis(Mesh::BasisYUpRight);
	MeshNode *root = new MeshNode(&src, "root");
	MeshNode *child = new MeshNode(&src, root, "child");
	MeshGeometry *sphere = addShape(src, root, "sphere", makeSphere(16, 24));
	MeshGeometry *torus = addShape(src, child, "torus", makeTorus(24, 16));
	MeshJoint *joint = new MeshJoint(torus, "joint");
	// The joint names a node of the source; its copy has to name the matching node of dest, which
	// the getNode() check below tells apart from a plain pointer copy.
	joint->setNode(child);
	new MeshMaterial(sphere, "stone");
	torus->setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f), false);
	new MeshAnimation(&src, "walk");

	Mesh dest;
	// The limits are small for these shapes, so that both split into several clusters and their
	// roots get children.
	ASSERT_TRUE(MeshGraph::create(&dest, &src, 128, 64));
	EXPECT_EQ(dest.getName(), "scene");
	EXPECT_EQ(dest.getBasis(), Mesh::BasisYUpRight);
	ASSERT_EQ(dest.getNumNodes(), 2u);
	ASSERT_EQ(dest.getNumAnimations(), 1u);
	MeshNode *dest_root = dest.getNode(0), *dest_child = dest.getNode(1);
	ASSERT_EQ(dest_root->getChildren().size(), 1u);
	EXPECT_EQ(dest_root->getChildren()[0], dest_child);
	ASSERT_EQ(dest_root->getGeometries().size(), 1u);
	ASSERT_EQ(dest_child->getGeometries().size(), 1u);

	const MeshGeometry *sphere_root = dest_root->getGeometries()[0];
	const MeshGeometry *torus_root = dest_child->getGeometries()[0];
	// the sphere's hierarchy comes first, coarsest level first
	EXPECT_EQ(dest.getGeometry(0), sphere_root);
	EXPECT_GT(dest.getNumGeometries(), 4u);
	for(const MeshGeometry *root_geometry : { sphere_root, torus_root }) {
		EXPECT_TRUE(root_geometry->isRoot());
		EXPECT_GT(root_geometry->getNumChildren(), 0u);
	}
	EXPECT_EQ(sphere_root->getName(), "sphere");
	EXPECT_EQ(torus_root->getName(), "torus");
	ASSERT_EQ(sphere_root->getNumMaterials(), 1u);
	EXPECT_EQ(sphere_root->getMaterial(0)->getName(), "stone");
	ASSERT_EQ(torus_root->getNumJoints(), 1u);
	EXPECT_EQ(torus_root->getJoint(0)->getNode(), dest_child);
	EXPECT_EQ(torus_root->getTransform().m03, 1.0f);
	// only the first roots carry the source's parts
	uint32_t num_named = 0;
	// A named geometry adds one, so sphere and torus give 2; a name on a further root or on an
	// inner cluster would raise the sum.
	for(const MeshGeometry *g : dest.getGeometries()) num_named += (g->getName().size() != 0);
	EXPECT_EQ(num_named, 2u);
	// the sources got their islands
	EXPECT_NE(sphere->findIndices(MeshIndices::TypeIsland), Maxu32);
}

// skipped and failing geometries leave their nodes without geometry
TEST(MeshGraphMesh, SkippedAndFailed) {
	Mesh src;
	MeshNode *a = new MeshNode(&src, "a");
	MeshNode *b = new MeshNode(&src, "b");
	MeshNode *c = new MeshNode(&src, "c");
	MeshGeometry *parent = addShape(src, a, "parent", makeGrid(4, 4));
	MeshGeometry *leaf = addShape(src, b, "leaf", makeGrid(4, 4));
	// With a child the geometry is no longer a leaf, and create passes over it without a message;
	// the log line expected below comes from the empty geometry.
	parent->addChild0(leaf);
	MeshGeometry *empty = new MeshGeometry("empty");
	src.addGeometry(empty, c);

	LogLines log;
	Mesh dest;
	// The result is true although one geometry fails. A 4 by 4 grid has 32 triangles, below the
	// limit of 384, so the leaf comes out as one cluster.
	ASSERT_TRUE(MeshGraph::create(&dest, &src, 576, 384));
	EXPECT_EQ(log.text(), "MeshGeometryGraph::create(): can't find position attribute\n");
	EXPECT_EQ(dest.getNode(0)->getGeometries().size(), 0u);
	ASSERT_EQ(dest.getNode(1)->getGeometries().size(), 1u);
	EXPECT_EQ(dest.getNode(1)->getGeometries()[0]->getName(), "leaf");
	EXPECT_EQ(dest.getNode(2)->getGeometries().size(), 0u);
	EXPECT_EQ(dest.getNumGeometries(), 1u);
	// the skipped geometry was not touched
	EXPECT_EQ(parent->findIndices(MeshIndices::TypeIsland), Maxu32);
}

// the percentages of n geometries: geometry i ends at (i + 1) * 100 / n
TEST(MeshGraphMesh, Progress) {
	std::vector<uint32_t> two = meshProgress(2);
	ASSERT_FALSE(two.empty());
	EXPECT_TRUE(std::is_sorted(two.begin(), two.end()));
	// Sorted order allows equal neighbours; finding no equal pair as well makes the values
	// strictly rising.
	EXPECT_EQ(std::adjacent_find(two.begin(), two.end()), two.end());
	EXPECT_NE(std::find(two.begin(), two.end(), 50u), two.end());
	// More than one value above 50 shows that the second geometry reports steps on its way and not
	// just its end at 100.
	EXPECT_GT(std::count_if(two.begin(), two.end(), [](uint32_t p) { return p > 50; }), 1);
	EXPECT_EQ(two.back(), 100u);

	std::vector<uint32_t> three = meshProgress(3);
	EXPECT_TRUE(std::is_sorted(three.begin(), three.end()));
	EXPECT_EQ(std::adjacent_find(three.begin(), three.end()), three.end());
	// 200 / 3 = 66, then 66 + 100 / 3 = 99
	EXPECT_NE(std::find(three.begin(), three.end(), 66u), three.end());
	// Both divisions round down, so a complete run may end below 100 and a caller can't wait for
	// that value.
	EXPECT_EQ(three.back(), 99u);

	// a cancel drops the geometry only
	Mesh src;
	MeshNode *node = new MeshNode(&src, "root");
	addShape(src, node, "rock", makeRock(12, 16));
	new MeshAnimation(&src, "walk");
	uint32_t calls = 0;
	// The first call already refuses. One call in total shows that nothing is reported afterwards,
	// and create still returns true with nodes and animations copied.
	Callback cancel([&](uint32_t) { calls++; return false; });
	Mesh dest;
	ASSERT_TRUE(MeshGraph::create(&dest, &src, 64, 32, &cancel));
	EXPECT_EQ(calls, 1u);
	EXPECT_EQ(dest.getNumNodes(), 1u);
	EXPECT_EQ(dest.getNumAnimations(), 1u);
	EXPECT_EQ(dest.getNumGeometries(), 0u);
}

// the public forms forward both ways
TEST(MeshGraphMesh, PublicForms) {
	Norvane::MeshGeometry src("grid");
	// The shape builder works on the inner geometry, so the public handle is unwrapped first.
	makeGrid(6, 6).build(*Norvane::MeshGeometryImpl::get(src));
	Norvane::Array<Norvane::MeshGeometry> geometries;
	std::vector<uint32_t> seen;
	Norvane::MeshGraph::ProgressCallback func([&](uint32_t p) { seen.push_back(p); return true; });
	ASSERT_TRUE(Norvane::MeshGraph::create(geometries, src, 576, 384, &func));
	// The 72 triangles and 49 positions fit one cluster, which leaves nothing to merge.
	ASSERT_EQ(geometries.size(), 1u);
	EXPECT_EQ(seen.back(), 100u);
	// the handles do not own: a mesh takes the geometry over
	Norvane::Mesh mesh;
	mesh.addGeometry(geometries[0]);
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(mesh.getGeometry(0).getNumAttributes(), 2u);

	LogLines log;
	Norvane::MeshGeometry empty("empty");
	EXPECT_FALSE(Norvane::MeshGraph::create(geometries, empty));
	// The list still held the grid's handle from the first run; a failed run empties it.
	EXPECT_EQ(geometries.size(), 0u);

	Norvane::Mesh src_mesh;
	Norvane::MeshGeometry rock(src_mesh, "rock");
	makeRock(12, 16).build(*Norvane::MeshGeometryImpl::get(rock));
	Norvane::Mesh dest;
	ASSERT_TRUE(Norvane::MeshGraph::create(dest, src_mesh, 64, 32));
	EXPECT_GT(dest.getNumGeometries(), 1u);
	EXPECT_EQ(dest.getGeometry(0).getName(), "rock");
}

namespace {

	// Globals carry the text and the rock's size because the log callback and the loader are plain
	// functions with no state of their own.
	std::string tool_output;
	uint32_t rock_rings = 8;

	bool collectOutput(Log::Level level, uint64_t, const char *str, void*) {
		if(level == Log::Unknown || level == Log::Verbose || level <= Log::Warning) tool_output += str;
		return true;
	}

	bool loadRock(Norvane::Mesh &mesh, const char *name, Norvane::Async*) {
		// No file is read: the name only labels the mesh, and the size comes from rock_rings,
		// where 8 gives 12 as the second count and 40 gives 60.
		mesh = Norvane::Mesh();
		mesh.setName(name);
		Norvane::MeshNode node(mesh, "root");
		Norvane::MeshGeometry geometry(mesh, "rock");
		makeRock(rock_rings, rock_rings * 3 / 2).build(*Norvane::MeshGeometryImpl::get(geometry));
		node.addGeometry(geometry);
		return true;
	}

	std::string runTool(std::vector<const char*> args) {
		args.insert(args.begin(), "meshtool");
		MeshTool::Settings settings;
		settings.load = loadRock;
		// The callback in place is kept and put back after the run; otherwise later log lines
		// would still land in tool_output.
		Log::Callback *callback = Log::getCallback();
		void *data = Log::getCallbackData();
		tool_output.clear();
		Log::setCallback(collectOutput, nullptr);
		int status = MeshTool::run((int)args.size(), args.data(), settings);
		Log::setCallback(callback, data);
		EXPECT_EQ(status, 0) << tool_output;
		return tool_output;
	}

} // namespace

// -graph replaces the mesh by the hierarchy; its limits default to 576 and 384
TEST(MeshGraphMesh, Meshtool) {
	// The Parent0 and Parent1 lines need a rock too large for one cluster at the default limits.
	// The size goes back to 8 for the two runs below.
	rock_rings = 40;
	std::string output = runTool({ "-v", "rock.obj", "-graph", "-info", "geometry" });
	rock_rings = 8;
	EXPECT_NE(output.find("rock.obj: graph 576 384"), std::string::npos) << output;
	EXPECT_NE(output.find("graph 100 %   \n"), std::string::npos);
	EXPECT_NE(output.find(" Parent0: "), std::string::npos);
	EXPECT_NE(output.find(" Parent1: "), std::string::npos);
	EXPECT_NE(output.find("Error: "), std::string::npos);
	EXPECT_EQ(output.find("not available"), std::string::npos);

	// A single number replaces the first limit and leaves the second at 384.
	output = runTool({ "-v", "rock.obj", "-graph", "256" });
	EXPECT_NE(output.find("rock.obj: graph 256 384"), std::string::npos) << output;
	output = runTool({ "-v", "rock.obj", "-graph", "128", "96" });
	EXPECT_NE(output.find("rock.obj: graph 128 96"), std::string::npos) << output;
}
