// Whole-mesh reduction: the structure copied (nodes, joints, materials,
// animations, node and geometry links), one percentage over all geometries,
// geometries that fail left out with their links, and the largest error.
#include <algorithm>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "MeshReduceShapes.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Callback = MeshReduce::ProgressCallback;

	/// A geometry made of a shape, added to the mesh under the node.
	MeshGeometry *addShape(Mesh &mesh, MeshNode *node, const char *name, const NorvaneTest::Shape &shape) {
		MeshGeometry *geometry = new MeshGeometry(name);
		shape.build(*geometry);
		mesh.addGeometry(geometry, node);
		return geometry;
	}

	uint32_t numTriangles(const MeshGeometry *geometry) {
		// Each triangle takes three entries in the index list, so a list of 96 indices counts as
		// 32 triangles. The division is only right for triangle lists, which is what both callers
		// pass.
		return geometry->getAttribute(MeshAttribute::TypePosition, 0)->getIndices()->getSize() / 3;
	}

} // namespace

TEST(MeshReduceMesh, StructureAndProgress) {
	Mesh src;
	src.setName("scene");
	src.setBasis(Mesh::BasisYUpRight);
	MeshNode *root = new MeshNode(&src, "root");
	MeshNode *child = new MeshNode(&src, root, "child");
	MeshGeometry *sphere = addShape(src, root, "sphere", NorvaneTest::makeSphere(12, 16));
	MeshGeometry *torus = addShape(src, child, "torus", NorvaneTest::makeTorus(12, 16));
	// The joint belongs to the torus but points at a node of the source mesh. After the copy that
	// pointer has to lead to the matching node of the destination, which the joint checks below
	// compare.
	MeshJoint *joint = new MeshJoint(torus, "joint");
	joint->setNode(child);
	// Constructing with a parent is enough to attach the material: the pointer is dropped here,
	// and the copy of the sphere is still expected to have one. The animation below is attached to
	// the mesh the same way.
	new MeshMaterial(sphere, "stone");
	torus->setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f), false);
	sphere->addChild0(torus);
	new MeshAnimation(&src, "walk");

	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	Mesh dest;
	// The error starts negative, so the later check for a value above zero also shows that the
	// reducer wrote to it.
	float error = -1.0f;
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.25f, 0.0f, &func, &error));

	EXPECT_EQ(dest.getName(), "scene");
	EXPECT_EQ(dest.getBasis(), Mesh::BasisYUpRight);
	ASSERT_EQ(dest.getNumNodes(), 2u);
	ASSERT_EQ(dest.getNumGeometries(), 2u);
	ASSERT_EQ(dest.getNumAnimations(), 1u);
	EXPECT_EQ(dest.getAnimation(0)->getName(), "walk");
	// Nodes and geometries are looked up by number, which relies on the copy keeping the order in
	// which the source created them.
	MeshNode *dest_root = dest.getNode(0), *dest_child = dest.getNode(1);
	EXPECT_EQ(dest_root->getName(), "root");
	ASSERT_EQ(dest_root->getChildren().size(), 1u);
	EXPECT_EQ(dest_root->getChildren()[0], dest_child);
	MeshGeometry *dest_sphere = dest.getGeometry(0), *dest_torus = dest.getGeometry(1);
	EXPECT_EQ(dest_sphere->getName(), "sphere");
	ASSERT_EQ(dest_root->getGeometries().size(), 1u);
	EXPECT_EQ(dest_root->getGeometries()[0], dest_sphere);
	ASSERT_EQ(dest_child->getGeometries().size(), 1u);
	EXPECT_EQ(dest_child->getGeometries()[0], dest_torus);
	// joints point at the copied nodes
	ASSERT_EQ(dest_torus->getNumJoints(), 1u);
	EXPECT_EQ(dest_torus->getJoint(0)->getNode(), dest_child);
	EXPECT_NE(dest_torus->getJoint(0), joint);
	ASSERT_EQ(dest_sphere->getNumMaterials(), 1u);
	EXPECT_EQ(dest_sphere->getMaterial(0)->getName(), "stone");
	EXPECT_EQ(dest_torus->getTransform().getColumn(3), Vector3f(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(dest_torus->getParent0(), dest_sphere);
	EXPECT_LE(numTriangles(dest_sphere), 96u);
	// A 12 by 16 grid with two triangles a cell has 384 triangles, and a quarter of that is 96.
	EXPECT_LE(numTriangles(dest_torus), 96u);
	EXPECT_GT(error, 0.0f);

	// each value once, at most 50 during the first geometry, 100 at the end
	ASSERT_GE(seen.size(), 4u);
	// Strictly greater rules out a repeated percentage as well as a falling one.
	for(size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);
	EXPECT_EQ(seen.back(), 100u);
	auto half = std::find(seen.begin(), seen.end(), 50u);
	ASSERT_NE(half, seen.end());
	// The distance counts 50 itself, so more than 2 means at least two reports after it: one from
	// inside the second geometry and the closing 100.
	EXPECT_GT(seen.end() - half, 2);
}

TEST(MeshReduceMesh, FailingGeometryIsLeftOut) {
	Mesh src;
	MeshNode *root = new MeshNode(&src, "root");
	MeshGeometry *lines = new MeshGeometry("lines");
	MeshIndices *indices = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2);
	indices->set(0, 0, 1);
	lines->addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2, 0u), indices);
	src.addGeometry(lines, root);
	MeshGeometry *torus = addShape(src, root, "torus", NorvaneTest::makeTorus(8, 8));
	// The link runs from the geometry that will be dropped to the one that is kept. The torus must
	// therefore come out as a root, not with a parent that was left behind.
	lines->addChild1(torus);

	Mesh dest;
	// The log is opened before the reduction so that it catches the line written for the refused
	// geometry.
	LogLines log;
	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.5f, 0.0f, &func));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "MeshCollapse::reduce(): unsupported position indices type Line\n");
	ASSERT_EQ(dest.getNumGeometries(), 1u);
	EXPECT_EQ(dest.getGeometry(0)->getName(), "torus");
	// The torus was geometry 1 in the source. With the lines gone it is renumbered to 0, and the
	// node lists it alone.
	EXPECT_EQ(dest.getGeometry(0)->getIndex(), 0u);
	EXPECT_TRUE(dest.getGeometry(0)->isRoot());
	ASSERT_EQ(dest.getNode(0)->getGeometries().size(), 1u);
	EXPECT_EQ(dest.getNode(0)->getGeometries()[0], dest.getGeometry(0));
	// the dropped first geometry does not advance the percentage
	ASSERT_FALSE(seen.empty());
	// Two geometries share the range, 50 percent each. The lines fail without adding their half,
	// so the torus runs from 0 to 50 at most and 100 is not reached.
	EXPECT_LE(seen.back(), 50u);

	// a refusing callback drops every geometry after it and still succeeds
	Mesh refused;
	Callback refuse([](uint32_t) { return false; });
	ASSERT_TRUE(MeshReduce::collapse(&refused, &src, 0.5f, 0.0f, &refuse));
	EXPECT_EQ(refused.getNumGeometries(), 0u);
	// Nodes do not depend on the callback, so the one node is still copied when no geometry is.
	EXPECT_EQ(refused.getNumNodes(), 1u);
}

TEST(MeshReduceMesh, EmptyMesh) {
	Mesh src, dest;
	src.setName("empty");
	MeshNode *root = new MeshNode(&src, "root");
	new MeshNode(&src, root, "leaf");
	new MeshAnimation(&src, "idle");
	uint32_t calls = 0;
	Callback func([&](uint32_t) { calls++; return true; });
	ASSERT_TRUE(MeshReduce::collapse(&dest, &src, 0.5f, 0.0f, &func));
	// Progress is reported from geometry work alone; nodes and animations are copied without a
	// call.
	EXPECT_EQ(calls, 0u);
	EXPECT_EQ(dest.getName(), "empty");
	EXPECT_EQ(dest.getNumNodes(), 2u);
	EXPECT_EQ(dest.getNode(0)->getChildren().size(), 1u);
	EXPECT_EQ(dest.getNumAnimations(), 1u);
	EXPECT_EQ(dest.getNumGeometries(), 0u);
}
