// Public mesh reduction: both forms forward to the reducer, with a callback,
// with a null one or an empty callable alike, and with handles that hold no
// object yet.
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <geometry/NorvaneMeshReduce.h>

#include <format/NorvaneMeshPelk.h>

#include "MeshReduceShapes.h"

using NorvaneTest::LogLines;

namespace {

	uint32_t numTriangles(const Pelk::MeshGeometry *geometry) {
		return geometry->getAttribute(Pelk::MeshAttribute::TypePosition, 0)->getIndices()->getSize() / 3;
	}

} // namespace

TEST(MeshReducePublic, GeometryForm) {
	Norvane::MeshGeometry src("torus");
	// The shape builder works on the inner geometry, so the public handle is unwrapped first and
	// filled through the pointer.
	NorvaneTest::makeTorus(16, 16).build(*Norvane::MeshGeometryImpl::get(src));

	std::vector<uint32_t> seen;
	Norvane::MeshReduce::ProgressCallback func([&](uint32_t p) { seen.push_back(p); return true; });
	Norvane::MeshReduce::ProgressCallback empty;
	std::vector<uint32_t> counts;
	// Three ways to ask for the same reduction: no callback, a valid pointer to a callable that
	// holds nothing, and a working one. Only the last fills the list of percentages.
	const Norvane::MeshReduce::ProgressCallback *callbacks[] = { nullptr, &empty, &func };
	for(const Norvane::MeshReduce::ProgressCallback *f : callbacks) {
		Norvane::MeshGeometry dest("dest");
		ASSERT_TRUE(Norvane::MeshReduce::collapse(dest, src, 0.25f, 0.0f, f));
		counts.push_back(numTriangles(Norvane::MeshGeometryImpl::get(dest)));
	}
	EXPECT_EQ(counts[0], counts[1]);
	EXPECT_EQ(counts[0], counts[2]);
	// A 16 by 16 grid with two triangles a cell has 512 triangles, and a quarter is 128.
	EXPECT_LE(counts[0], 128u);
	ASSERT_FALSE(seen.empty());
	EXPECT_EQ(seen.back(), 100u);

	// a refusal and a bad position argument fail
	Norvane::MeshReduce::ProgressCallback refuse([](uint32_t) { return false; });
	Norvane::MeshGeometry refused("refused");
	// Here a refusal makes the call fail. The whole-mesh form differs: it leaves the refused
	// geometry out and still returns true.
	EXPECT_FALSE(Norvane::MeshReduce::collapse(refused, src, 0.25f, 0.0f, &refuse));
	Norvane::MeshGeometry bad("bad");
	// Opened after the refused call, so the single line counted below can only come from the bad
	// position argument.
	LogLines log;
	EXPECT_FALSE(Norvane::MeshReduce::collapse(bad, src, 0.25f, 0.0f, nullptr, 3));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "MeshCollapse::reduce(): can't find position attribute\n");
}

TEST(MeshReducePublic, MeshForm) {
	Norvane::Mesh src;
	Pelk::Mesh *mesh = Norvane::MeshImpl::get(src);
	mesh->setName("mesh");
	for(uint32_t i = 0; i < 2; i++) {
		Pelk::MeshGeometry *geometry = new Pelk::MeshGeometry("sphere");
		NorvaneTest::makeSphere(10, 12).build(*geometry);
		// No node is given; the geometries are reduced and kept without one.
		mesh->addGeometry(geometry);
	}
	std::vector<uint32_t> seen;
	Norvane::MeshReduce::ProgressCallback func([&](uint32_t p) { seen.push_back(p); return true; });
	Norvane::Mesh dest;
	ASSERT_TRUE(Norvane::MeshReduce::collapse(dest, src, 0.5f, 0.0f, &func));
	const Pelk::Mesh *result = Norvane::MeshImpl::get(dest);
	EXPECT_EQ(result->getName(), "mesh");
	ASSERT_EQ(result->getNumGeometries(), 2u);
	EXPECT_LE(numTriangles(result->getGeometry(1)), 110u);
	EXPECT_EQ(seen.back(), 100u);

	// a source handle without an object is an empty mesh
	Norvane::Mesh none, copy;
	// With no geometry to reduce there is nothing that can fail, so the call succeeds. The
	// callback is left to its default.
	EXPECT_TRUE(Norvane::MeshReduce::collapse(copy, none, 0.5f));
	Norvane::MeshGeometry no_geometry, dest_geometry("dest");
	LogLines log;
	// A geometry handle without an object has no positions to reduce, so unlike the empty mesh it
	// fails, with one line in the log.
	EXPECT_FALSE(Norvane::MeshReduce::collapse(dest_geometry, no_geometry, 0.5f));
	EXPECT_EQ(log.lines.size(), 1u);
}
