// Whole-mesh solids and the public forms: the structure copied without joints
// and animations, geometries that cannot be made solid left out with their
// links, one percentage over all geometries, and the public callable.
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/NorvaneMeshSolid.h>

#include <format/NorvaneMeshPelk.h>

#include "MeshSolidChecks.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	using Callback = MeshSolid::ProgressCallback;

	// Allocates the geometry, fills it from the shape and hands it to the mesh under the given
	// node. The node may be null, as in BothForms, and then the geometry is added without one.
	// Callers use the returned pointer for links and lookups and don't delete it.
	MeshGeometry *addShape(Mesh &mesh, MeshNode *node, const char *name, const NorvaneTest::Shape &shape) {
		MeshGeometry *geometry = new MeshGeometry(name);
		shape.build(*geometry);
		mesh.addGeometry(geometry, node);
		return geometry;
	}

	// Makes a geometry that has positions but indexes them as lines, which is what the solid code
	// refuses. The two positions are never filled in, since the index type alone decides the
	// outcome.
	MeshGeometry *addLines(Mesh &mesh, MeshNode *node) {
		MeshGeometry *lines = new MeshGeometry("lines");
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2);
		// One segment from vertex 0 to vertex 1, which uses up both indices.
		indices->set(0, 0, 1);
		lines->addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2, 0u), indices);
		mesh.addGeometry(lines, node);
		return lines;
	}

	size_t numTetrahedrons(const MeshGeometry *geometry) {
		return NorvaneTest::Solid(*geometry).tetrahedrons.size();
	}

} // namespace

// The source holds one of everything that must survive the copy (name, basis, node tree, material,
// transform, parent link) and one of each thing that must not (joint, animation).
TEST(MeshSolidMesh, StructureAndIndependentGeometries) {
	Mesh src;
	src.setName("scene");
	src.setBasis(Mesh::BasisYUpRight);
	MeshNode *root = new MeshNode(&src, "root");
	MeshNode *child = new MeshNode(&src, root, "child");
	MeshGeometry *cube = addShape(src, root, "cube", NorvaneTest::makeCube(2));
	MeshGeometry *sphere = addShape(src, child, "sphere", NorvaneTest::makeSphere(8, 8));
	MeshJoint *joint = new MeshJoint(sphere, "joint");
	joint->setNode(child);
	new MeshMaterial(cube, "stone");
	sphere->setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f), false);
	// Sets only the second of the two parent links, so the checks below can tell a kept link from
	// one copied into the wrong slot.
	cube->addChild1(sphere);
	new MeshAnimation(&src, "walk");

	Mesh dest;
	ASSERT_TRUE(MeshSolid::create(&dest, &src, 1.0f, 0.9f));
	EXPECT_EQ(dest.getName(), "scene");
	EXPECT_EQ(dest.getBasis(), Mesh::BasisYUpRight);
	EXPECT_EQ(dest.getNumAnimations(), 0u);
	// The counts are asserted rather than expected because the lines below index nodes and
	// geometries directly.
	ASSERT_EQ(dest.getNumNodes(), 2u);
	ASSERT_EQ(dest.getNumGeometries(), 2u);
	MeshNode *dest_root = dest.getNode(0), *dest_child = dest.getNode(1);
	EXPECT_EQ(dest_child->getName(), "child");
	ASSERT_EQ(dest_root->getChildren().size(), 1u);
	EXPECT_EQ(dest_root->getChildren()[0], dest_child);
	MeshGeometry *dest_cube = dest.getGeometry(0), *dest_sphere = dest.getGeometry(1);
	EXPECT_EQ(dest_cube->getName(), "cube");
	ASSERT_EQ(dest_root->getGeometries().size(), 1u);
	EXPECT_EQ(dest_root->getGeometries()[0], dest_cube);
	ASSERT_EQ(dest_child->getGeometries().size(), 1u);
	EXPECT_EQ(dest_child->getGeometries()[0], dest_sphere);
	EXPECT_EQ(dest_sphere->getNumJoints(), 0u);
	ASSERT_EQ(dest_cube->getNumMaterials(), 1u);
	EXPECT_EQ(dest_cube->getMaterial(0)->getName(), "stone");
	EXPECT_EQ(dest_sphere->getTransform().getColumn(3), Vector3f(1.0f, 2.0f, 3.0f));
	// The link has to lead to the copied cube in dest; a pointer still aimed at the source's cube
	// would fail here.
	EXPECT_EQ(dest_sphere->getParent1(), dest_cube);
	EXPECT_EQ(dest_sphere->getParent0(), nullptr);

	// each geometry is what the geometry form makes of it alone
	for(const MeshGeometry *g : { cube, sphere }) {
		MeshGeometry alone("alone");
		ASSERT_TRUE(MeshSolid::create(&alone, g, 1.0f, 0.9f));
		// The source index also finds the result because neither geometry was left out, so the
		// order is unchanged.
		const MeshGeometry *made = dest.getGeometry(g->getIndex());
		EXPECT_EQ(made->getIndices(0)->compare(alone.getIndices(0)), 0) << g->getName().get();
		EXPECT_EQ(made->getAttribute(0)->compare(alone.getAttribute(0)), 0) << g->getName().get();
		// Two empty results would also compare as equal, so the solid must hold at least one
		// tetrahedron.
		EXPECT_GT(numTetrahedrons(made), 0u);
	}
}

TEST(MeshSolidMesh, UnusableGeometriesAreLeftOut) {
	Mesh src;
	MeshNode *root = new MeshNode(&src, "root");
	MeshGeometry *lines = addLines(src, root);
	MeshGeometry *grid = addShape(src, root, "grid", NorvaneTest::makeGrid(3, 3));
	MeshGeometry *torus = addShape(src, root, "torus", NorvaneTest::makeTorus(24, 10));
	// The torus hangs on both geometries that will be dropped, one through each kind of link, so
	// it must come out as a root.
	lines->addChild0(torus);
	grid->addChild1(torus);

	Mesh dest;
	// Has to exist before create() runs in order to catch its messages. They arrive in geometry
	// order: lines first, then grid.
	LogLines log;
	ASSERT_TRUE(MeshSolid::create(&dest, &src, 1.0f, 0.9f));
	// the lines are refused, the flat grid encloses nothing the front could close
	ASSERT_EQ(log.lines.size(), 2u);
	EXPECT_EQ(log.lines[0], "MeshGeometrySolid::create(): unsupported position indices type Line\n");
	EXPECT_EQ(log.lines[1], "MeshSolid::create(): can't close front\n");
	ASSERT_EQ(dest.getNumGeometries(), 1u);
	EXPECT_EQ(dest.getGeometry(0)->getName(), "torus");
	// The torus was index 2 in the source and moves up to 0 once the two before it are gone.
	EXPECT_EQ(dest.getGeometry(0)->getIndex(), 0u);
	EXPECT_TRUE(dest.getGeometry(0)->isRoot());
	ASSERT_EQ(dest.getNode(0)->getGeometries().size(), 1u);
	EXPECT_EQ(dest.getNode(0)->getGeometries()[0], dest.getGeometry(0));
}

TEST(MeshSolidMesh, ProgressOverThreeGeometries) {
	Mesh src;
	MeshNode *root = new MeshNode(&src, "root");
	addShape(src, root, "cube", NorvaneTest::makeCube(2));
	addShape(src, root, "sphere", NorvaneTest::makeSphere(8, 8));
	addShape(src, root, "torus", NorvaneTest::makeTorus(24, 10));
	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	Mesh dest;
	ASSERT_TRUE(MeshSolid::create(&dest, &src, 1.0f, 0.9f, &func));
	EXPECT_EQ(dest.getNumGeometries(), 3u);
	ASSERT_GE(seen.size(), 3u);
	// Strictly rising values mean that no percentage is repeated and that the count does not start
	// again with each geometry.
	for(size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i], seen[i - 1]);
	// The numbers fit a whole share of 100 / 3 = 33 per geometry: 33 after the first and 3 * 33 =
	// 99 after the last. The single geometry form below ends on 100 instead.
	EXPECT_EQ(seen.back(), 99u);
	EXPECT_NE(std::find(seen.begin(), seen.end(), 33u), seen.end());

	// a refusing callback drops every geometry and still succeeds
	Mesh refused;
	Callback refuse([](uint32_t) { return false; });
	ASSERT_TRUE(MeshSolid::create(&refused, &src, 1.0f, 0.9f, &refuse));
	EXPECT_EQ(refused.getNumGeometries(), 0u);
	// The node is still copied although its geometry was dropped.
	EXPECT_EQ(refused.getNumNodes(), 1u);
}

TEST(MeshSolidPublic, BothForms) {
	Norvane::MeshGeometry src("sphere");
	NorvaneTest::makeSphere(8, 8).build(*Norvane::MeshGeometryImpl::get(src));
	std::vector<uint32_t> seen;
	Norvane::MeshSolid::ProgressCallback func([&](uint32_t p) { seen.push_back(p); return true; });
	Norvane::MeshSolid::ProgressCallback empty;
	// No callback, a callback object holding no function, and a real one: all three must be
	// accepted.
	const Norvane::MeshSolid::ProgressCallback *callbacks[] = { nullptr, &empty, &func };
	std::vector<Norvane::MeshGeometry> results;
	for(const Norvane::MeshSolid::ProgressCallback *f : callbacks) {
		Norvane::MeshGeometry dest("dest");
		ASSERT_TRUE(Norvane::MeshSolid::create(dest, src, 1.0f, 0.9f, f));
		results.push_back(dest);
	}
	// Compares each run with the first, made without a callback, to show that reporting progress
	// does not alter the tetrahedron indices.
	for(size_t i = 1; i < results.size(); i++) {
		EXPECT_EQ(Norvane::MeshGeometryImpl::get(results[i])->getIndices(0)->compare(Norvane::MeshGeometryImpl::get(results[0])->getIndices(0)), 0);
	}
	ASSERT_FALSE(seen.empty());
	EXPECT_EQ(seen.back(), 100u);

	Norvane::MeshSolid::ProgressCallback refuse([](uint32_t) { return false; });
	Norvane::MeshGeometry refused("refused");
	// Unlike the mesh form, which drops the geometry and succeeds, the geometry form reports a
	// refusal as failure.
	EXPECT_FALSE(Norvane::MeshSolid::create(refused, src, 1.0f, 0.9f, &refuse));

	// the mesh form; a source handle without an object is an empty mesh
	Norvane::Mesh mesh;
	Pelk::Mesh *impl = Norvane::MeshImpl::get(mesh);
	impl->setName("mesh");
	addShape(*impl, nullptr, "cube", NorvaneTest::makeCube(2));
	Norvane::Mesh dest;
	ASSERT_TRUE(Norvane::MeshSolid::create(dest, mesh, 1.0f, 0.9f, &empty));
	EXPECT_EQ(Norvane::MeshImpl::get(dest)->getName(), "mesh");
	EXPECT_EQ(Norvane::MeshImpl::get(dest)->getNumGeometries(), 1u);
	Norvane::Mesh none, copy;
	EXPECT_TRUE(Norvane::MeshSolid::create(copy, none, 1.0f, 0.9f));
	Norvane::MeshGeometry no_geometry, dest_geometry("dest");
	// Created only now, so that the text compared below holds nothing from the earlier calls.
	LogLines log;
	// An empty mesh is a valid source, but a geometry without positions is not, so this form fails
	// and logs the reason.
	EXPECT_FALSE(Norvane::MeshSolid::create(dest_geometry, no_geometry, 1.0f, 0.9f));
	EXPECT_EQ(log.text(), "MeshGeometrySolid::create(): can't find position attribute\n");
}
