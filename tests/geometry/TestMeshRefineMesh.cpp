// The subdivision drivers: steps through the intermediates, an explicit
// position attribute, failures that leave dest alone, the whole-mesh copy of
// nodes, joints, materials, animations and links with failing geometries left
// out, the public forms, and the same bits from any thread.
#include <cstring>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkAsync.h>
#include <core/PelkAsyncTasks.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/NorvaneMeshRefine.h>
#include <geometry/PelkMeshRefine.h>

#include <format/NorvaneMeshPelk.h>

#include "MeshReduceShapes.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTest::Shape;

namespace {

	const MeshAttribute *positionsOf(const MeshGeometry *geometry) {
		return geometry->getAttribute(MeshAttribute::TypePosition, 0);
	}

	uint32_t numPrimitives(const MeshGeometry *geometry) {
		const MeshIndices *indices = positionsOf(geometry)->getIndices();
		return indices->getSize() / indices->getPrimitiveSize();
	}

	Shape makeQuadCube() {
		Shape shape;
		shape.quadrilaterals = true;
		for(uint32_t i = 0; i < 8; i++) shape.positions.push_back(Vector3f((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f));
		shape.indices = { 0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5 };
		return shape;
	}

	MeshGeometry *addShape(Mesh &mesh, MeshNode *node, const char *name, const Shape &shape) {
		MeshGeometry *geometry = new MeshGeometry(name);
		shape.build(*geometry);
		mesh.addGeometry(geometry, node);
		return geometry;
	}

	MeshGeometry *addLines(Mesh &mesh, MeshNode *node) {
		MeshGeometry *lines = new MeshGeometry("lines");
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2);
		indices->set(0, 0, 1);
		lines->addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2, 0u), indices);
		mesh.addGeometry(lines, node);
		return lines;
	}

	/// every attribute and index list equal, in order
	bool sameGeometry(const MeshGeometry *a, const MeshGeometry *b) {
		if(a->getNumAttributes() != b->getNumAttributes() || a->getNumIndices() != b->getNumIndices()) return false;
		for(uint32_t i = 0; i < a->getNumAttributes(); i++) {
			const MeshAttribute *x = a->getAttribute(i), *y = b->getAttribute(i);
			if(x->getBytes() != y->getBytes() || x->getType() != y->getType() || x->getIndex() != y->getIndex() || x->getName() != y->getName()) return false;
			if(memcmp(x->getData(), y->getData(), x->getBytes()) != 0) return false;
		}
		for(uint32_t i = 0; i < a->getNumIndices(); i++) {
			if(a->getIndices(i)->compare(b->getIndices(i)) != 0) return false;
		}
		return true;
	}

} // namespace

TEST(MeshRefineDriver, QuadrilateralCubeSteps) {
	static const struct { uint32_t steps; uint32_t quadrilaterals; } cases[] = {
		{ 1, 24 }, { 2, 96 }, { 3, 384 },
	};
	MeshGeometry cube;
	makeQuadCube().build(cube);
	for(const auto &test : cases) {
		MeshGeometry dest;
		ASSERT_TRUE(MeshRefine::subdiv(&dest, &cube, test.steps));
		EXPECT_EQ(numPrimitives(&dest), test.quadrilaterals) << test.steps;
		EXPECT_TRUE(positionsOf(&dest)->getIndices()->isQuadrilateral());
		// closed: as many positions as Euler's formula allows, V = F + 2
		EXPECT_EQ(positionsOf(&dest)->getSize(), test.quadrilaterals + 2);
		EXPECT_TRUE(dest.validate());
	}
}

TEST(MeshRefineDriver, NoSteps) {
	MeshGeometry cube, dest("kept");
	makeQuadCube().build(cube);
	ASSERT_TRUE(MeshRefine::subdiv(&dest, &cube, 0));
	EXPECT_EQ(dest.getNumAttributes(), 0u);
	EXPECT_EQ(dest.getName(), "kept");

	Mesh src, mesh;
	mesh.setName("kept");
	addShape(src, new MeshNode(&src, "root"), "cube", makeQuadCube());
	ASSERT_TRUE(MeshRefine::subdiv(&mesh, &src, 0));
	EXPECT_EQ(mesh.getNumGeometries(), 0u);
	EXPECT_EQ(mesh.getNumNodes(), 0u);
	EXPECT_EQ(mesh.getName(), "kept");
}

// the position attribute named by number, not first and not of set 0, over
// several steps: the same surface as when it comes first in set 0, and its set's
// texcoords stay with it
TEST(MeshRefineDriver, ExplicitPositionAttribute) {
	Shape shape = NorvaneTest::makeSphere(6, 8);
	MeshGeometry plain, dest_plain;
	shape.build(plain);
	ASSERT_TRUE(MeshRefine::subdiv(&dest_plain, &plain, 3));

	MeshGeometry other, dest_other;
	// a normal of set 0 first, then the shape, whose attributes move to set 1
	other.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 3, "normal", 0), new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3));
	shape.build(other);
	for(uint32_t i = 1; i < other.getNumAttributes(); i++) other.getAttribute(i)->setIndex(1);
	LogLines log;
	ASSERT_TRUE(MeshRefine::subdiv(&dest_other, &other, 3, 1));
	EXPECT_TRUE(log.lines.empty()) << log.text();
	const MeshAttribute *a = dest_plain.getAttribute(0), *b = dest_other.getAttribute(0);
	EXPECT_EQ(b->getIndex(), 1u);
	ASSERT_EQ(a->getBytes(), b->getBytes());
	EXPECT_EQ(memcmp(a->getData(), b->getData(), a->getBytes()), 0);
	EXPECT_EQ(a->getIndices()->compare(b->getIndices()), 0);
	const MeshAttribute *texcoord = dest_other.getAttribute(MeshAttribute::TypeTexCoord, 1);
	ASSERT_NE(texcoord, nullptr);
	EXPECT_EQ(texcoord->getSize(), dest_plain.getAttribute(MeshAttribute::TypeTexCoord, 0)->getSize());
	// the normal of set 0 is not carried
	EXPECT_EQ(dest_other.getAttribute(MeshAttribute::TypeNormal, 0), nullptr);
}

// a failure in any step leaves dest untouched
TEST(MeshRefineDriver, FailureLeavesDest) {
	MeshGeometry lines, dest("dest");
	MeshIndices *indices = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2);
	indices->set(0, 0, 1);
	lines.addAttribute(new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2, 0u), indices);
	LogLines log;
	EXPECT_FALSE(MeshRefine::subdiv(&dest, &lines, 2));
	EXPECT_EQ(log.text(), "MeshSubdiv::refine(): unsupported position indices type Line\n");
	EXPECT_EQ(dest.getNumAttributes(), 0u);
	EXPECT_EQ(dest.getNumIndices(), 0u);
}

TEST(MeshRefineMesh, StructureAndDroppedGeometry) {
	Mesh src;
	src.setName("scene");
	src.setBasis(Mesh::BasisYUpRight);
	MeshNode *root = new MeshNode(&src, "root");
	MeshNode *child = new MeshNode(&src, root, "child");
	MeshGeometry *lines = addLines(src, root);
	MeshGeometry *cube = addShape(src, root, "cube", makeQuadCube());
	MeshGeometry *torus = addShape(src, child, "torus", NorvaneTest::makeTorus(8, 6));
	MeshJoint *joint = new MeshJoint(torus, "joint");
	joint->setNode(child);
	new MeshMaterial(cube, "stone");
	torus->setTransform(Matrix4x3f::translate(1.0f, 2.0f, 3.0f), false);
	cube->addChild0(torus);
	lines->addChild1(torus);
	new MeshAnimation(&src, "walk");

	Mesh dest;
	LogLines log;
	ASSERT_TRUE(MeshRefine::subdiv(&dest, &src, 2));
	// the line geometry refuses in the first step only
	EXPECT_EQ(log.text(), "MeshSubdiv::refine(): unsupported position indices type Line\n");
	EXPECT_EQ(dest.getName(), "scene");
	EXPECT_EQ(dest.getBasis(), Mesh::BasisYUpRight);
	ASSERT_EQ(dest.getNumNodes(), 2u);
	ASSERT_EQ(dest.getNumGeometries(), 2u);
	ASSERT_EQ(dest.getNumAnimations(), 1u);
	EXPECT_EQ(dest.getAnimation(0)->getName(), "walk");
	MeshNode *dest_root = dest.getNode(0), *dest_child = dest.getNode(1);
	ASSERT_EQ(dest_root->getChildren().size(), 1u);
	EXPECT_EQ(dest_root->getChildren()[0], dest_child);
	MeshGeometry *dest_cube = dest.getGeometry(0), *dest_torus = dest.getGeometry(1);
	EXPECT_EQ(dest_cube->getName(), "cube");
	EXPECT_EQ(dest_torus->getName(), "torus");
	ASSERT_EQ(dest_root->getGeometries().size(), 1u);
	EXPECT_EQ(dest_root->getGeometries()[0], dest_cube);
	ASSERT_EQ(dest_child->getGeometries().size(), 1u);
	EXPECT_EQ(dest_child->getGeometries()[0], dest_torus);
	ASSERT_EQ(dest_torus->getNumJoints(), 1u);
	EXPECT_EQ(dest_torus->getJoint(0)->getNode(), dest_child);
	EXPECT_EQ(dest_torus->getJoint(0)->getName(), "joint");
	ASSERT_EQ(dest_cube->getNumMaterials(), 1u);
	EXPECT_EQ(dest_cube->getMaterial(0)->getName(), "stone");
	EXPECT_EQ(dest_torus->getTransform().getColumn(3), Vector3f(1.0f, 2.0f, 3.0f));
	// the link from the dropped geometry is gone, the other one kept
	EXPECT_EQ(dest_torus->getParent0(), dest_cube);
	EXPECT_EQ(dest_torus->getParent1(), nullptr);
	EXPECT_EQ(numPrimitives(dest_cube), 96u);
	EXPECT_EQ(numPrimitives(dest_torus), 8u * 6u * 2u * 16u);
	// the same geometry as the geometry driver gives
	MeshGeometry alone;
	ASSERT_TRUE(MeshRefine::subdiv(&alone, torus, 2));
	EXPECT_TRUE(sameGeometry(dest_torus, &alone));
	// the source is only read
	EXPECT_EQ(src.getNumGeometries(), 3u);
	EXPECT_EQ(numPrimitives(cube), 6u);
}

TEST(MeshRefinePublic, Forms) {
	Norvane::MeshGeometry src("cube");
	makeQuadCube().build(*Norvane::MeshGeometryImpl::get(src));
	Norvane::MeshGeometry dest("dest");
	ASSERT_TRUE(Norvane::MeshRefine::subdiv(dest, src, 2));
	EXPECT_EQ(numPrimitives(Norvane::MeshGeometryImpl::get(dest)), 96u);
	// a bad position number and a handle without an object fail with their lines
	Norvane::MeshGeometry bad("bad"), none;
	LogLines log;
	EXPECT_FALSE(Norvane::MeshRefine::subdiv(bad, src, 1, 7));
	EXPECT_FALSE(Norvane::MeshRefine::subdiv(bad, none, 1));
	EXPECT_EQ(log.text(), "MeshSubdiv::refine(): can't find position attribute\nMeshSubdiv::refine(): can't find position attribute\n");

	Norvane::Mesh mesh, result, empty_result, empty;
	Pelk::Mesh *m = Norvane::MeshImpl::get(mesh);
	addShape(*m, new MeshNode(m, "root"), "cube", makeQuadCube());
	ASSERT_TRUE(Norvane::MeshRefine::subdiv(result, mesh, 1));
	EXPECT_EQ(result.getNumGeometryPrimitives(), 24u);
	ASSERT_TRUE(Norvane::MeshRefine::subdiv(empty_result, empty, 1));
	EXPECT_EQ(empty_result.getNumGeometries(), 0u);
}

// subdivision holds no shared state: on the calling thread and on the workers
// of a 4- and an 8-worker pool, at the same time, every result has the same bits
TEST(MeshRefinePublic, SameBitsOnAnyThread) {
	MeshGeometry torus, cube;
	NorvaneTest::makeTorus(12, 8, 1.0f, 0.4f).build(torus);
	Shape quads = makeQuadCube();
	quads.materials = { 0, 1, 2, 3, 4, 5 };
	quads.build(cube);
	const MeshGeometry *sources[2] = { &torus, &cube };
	MeshGeometry expected[2];
	for(uint32_t i = 0; i < 2; i++) ASSERT_TRUE(MeshRefine::subdiv(&expected[i], sources[i], 2));

	struct Job {
		static void run(MeshGeometry *dest, const MeshGeometry *src, bool *ret) { *ret = MeshRefine::subdiv(dest, src, 2); }
	};
	for(uint32_t workers : { 4u, 8u }) {
		Async pool;
		ASSERT_TRUE(pool.init(workers, 1 << 20));
		const uint32_t num = workers * 2;
		std::vector<MeshGeometry> results(num);
		bool rets[16] = {};
		{
			AsyncTasks tasks(&pool, num);
			for(uint32_t i = 0; i < num; i++) tasks.run(Job::run, &results[i], sources[i & 1], &rets[i]);
		}
		for(uint32_t i = 0; i < num; i++) {
			EXPECT_TRUE(rets[i]);
			EXPECT_TRUE(sameGeometry(&results[i], &expected[i & 1])) << workers << " workers, job " << i;
		}
		pool.shutdown();
	}
}
