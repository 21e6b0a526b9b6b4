// Hierarchies of whole geometries: the invariants of the graph on closed
// surfaces, the size limits, quadrilateral input, progress and cancelling,
// and the same result with and without a task pool.
#include <algorithm>
#include <cstring>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkAsync.h>

#include "TestMeshGraph.h"

using namespace Pelk;
using namespace NorvaneTest;

namespace {

	using Callback = MeshGraph::ProgressCallback;

	struct Graph {
		~Graph() { release(geometries); delete source; }
		MeshGeometry *source = nullptr;
		Array<MeshGeometry*> geometries;
	};

	/// The hierarchy of a shape; false when the graph failed.
	bool makeGraph(Graph &graph, const Shape &shape, uint32_t max_attributes, uint32_t max_primitives, Async *async = nullptr, const Callback *func = nullptr) {
		graph.source = makeGeometry(shape);
		return MeshGraph::create(graph.geometries, graph.source, max_attributes, max_primitives, func, async);
	}

	/// The positions, triangles, errors, bounds and links of a hierarchy as bytes.
	std::vector<uint8_t> serialize(const Array<MeshGeometry*> &geometries) {
		std::vector<uint8_t> ret;
		auto add = [&ret](const void *data, size_t size) { ret.insert(ret.end(), (const uint8_t*)data, (const uint8_t*)data + size); };
		auto number = [&geometries](const MeshGeometry *g) -> uint32_t {
			for(uint32_t i = 0; i < geometries.size(); i++) if(geometries[i] == g) return i;
			return Maxu32;
		};
		for(const MeshGeometry *g : geometries) {
			for(const MeshAttribute *attribute : g->getAttributes()) add(attribute->getData(), attribute->getBytes());
			for(const MeshIndices *indices : g->getIndices()) add(indices->getData(), indices->getBytes());
			float error = g->getVisibilityError();
			add(&error, sizeof(error));
			add(&g->getBoundBox(), sizeof(BoundBoxf));
			uint32_t links[2] = { number(g->getParent0()), number(g->getParent1()) };
			add(links, sizeof(links));
		}
		return ret;
	}

} // namespace

// level 0 partitions the source; parents cover their children in error and
// bounds; every cluster has one or two parents; the levels stay closed
TEST(MeshGraphLevels, Invariants) {
	static const struct {
		const char *name;
		Shape shape;
	} shapes[] = {
		{ "sphere", makeSphere(48, 64) },
		{ "torus", makeTorus(64, 48) },
		{ "rock", makeRock(64, 96) },
	};
	for(const auto &test : shapes) {
		SCOPED_TRACE(test.name);
		ASSERT_LT(test.shape.getNumTriangles(), 20000u);
		Graph graph;
		ASSERT_TRUE(makeGraph(graph, test.shape, 576, 384));
		ASSERT_GT(graph.geometries.size(), 1u);

		std::vector<std::array<PositionKey, 3>> source_triangles;
		getTriangles(graph.source, source_triangles);
		ASSERT_EQ(countOpenEdges(source_triangles), 0u);

		std::map<uint32_t, std::vector<std::array<PositionKey, 3>>> levels;
		uint32_t num_roots = 0;
		for(const MeshGeometry *g : graph.geometries) {
			getTriangles(g, levels[getLevel(g)]);
			if(g->isRoot()) {
				num_roots++;
			}
			for(const MeshGeometry *child : g->getChildren()) {
				ASSERT_TRUE(child->getParent0() == g || child->getParent1() == g);
				EXPECT_GE(g->getVisibilityError(), child->getVisibilityError());
				EXPECT_TRUE(g->getBoundBox().inside(child->getBoundBox()));
				EXPECT_EQ(getLevel(child) + 1, getLevel(g));
			}
			if(g->getParent1()) {
				EXPECT_NE(g->getParent0(), nullptr);
				EXPECT_NE(g->getParent0(), g->getParent1());
			}
		}
		// the coarsest geometry comes first and is the single root
		EXPECT_EQ(num_roots, 1u);
		EXPECT_TRUE(graph.geometries[0]->isRoot());
		EXPECT_EQ(getLevel(graph.geometries[0]), levels.rbegin()->first);

		// level 0 holds every source triangle exactly once
		std::vector<std::array<PositionKey, 3>> level0 = levels[0];
		std::sort(level0.begin(), level0.end());
		std::sort(source_triangles.begin(), source_triangles.end());
		EXPECT_TRUE(level0 == source_triangles);

		for(const auto &level : levels) {
			uint32_t open = countOpenEdges(level.second);
			RecordProperty(std::string(test.name) + "_level_" + std::to_string(level.first) + "_open_edges", (int)open);
			EXPECT_EQ(open, 0u) << "level " << level.first << " of " << levels.size();
		}

		// cuts by error: geometries within the threshold whose parents are above it
		std::vector<float> thresholds;
		for(const MeshGeometry *g : graph.geometries) thresholds.push_back(g->getVisibilityError());
		std::sort(thresholds.begin(), thresholds.end());
		for(float fraction : { 0.25f, 0.5f, 0.75f }) {
			float threshold = thresholds[(size_t)(fraction * (float)(thresholds.size() - 1))];
			std::vector<std::array<PositionKey, 3>> cut;
			for(const MeshGeometry *g : graph.geometries) {
				if(g->getVisibilityError() > threshold) continue;
				bool above = true;
				for(const MeshGeometry *parent : { g->getParent0(), g->getParent1() }) above &= (parent == nullptr || parent->getVisibilityError() > threshold);
				if(above) getTriangles(g, cut);
			}
			uint32_t open = countOpenEdges(cut);
			RecordProperty(std::string(test.name) + "_cut_" + std::to_string((int)(fraction * 100.0f)) + "_open_edges", (int)open);
			EXPECT_GT(cut.size(), 0u);
		}
	}
}

// no geometry of the result is above the limits
TEST(MeshGraphLevels, Limits) {
	static const struct {
		uint32_t max_attributes;
		uint32_t max_primitives;
	} limits[] = { { 576, 384 }, { 256, 384 }, { 128, 64 } };
	Shape shape = makeRock(32, 48);
	for(const auto &test : limits) {
		SCOPED_TRACE(test.max_attributes);
		Graph graph;
		ASSERT_TRUE(makeGraph(graph, shape, test.max_attributes, test.max_primitives));
		uint32_t num_over = 0;
		for(const MeshGeometry *g : graph.geometries) {
			const MeshAttribute *position = MeshGeometryGraph::find_position(g);
			ASSERT_NE(position, nullptr);
			num_over += (position->getSize() > test.max_attributes || numTriangles(g) > test.max_primitives);
			EXPECT_TRUE(g->validate());
			// 16-bit indices below 0xffff vertices
			EXPECT_EQ(position->getIndices()->getFormat(), FormatRu16);
		}
		RecordProperty("over_limits_" + std::to_string(test.max_primitives), (int)num_over);
		EXPECT_EQ(num_over, 0u);
	}
}

// a geometry that fits one cluster is its own hierarchy; levels of up to four
// clusters are grouped whole, larger ones are halved first
TEST(MeshGraphLevels, SmallLevels) {
	{
		Graph graph;
		ASSERT_TRUE(makeGraph(graph, makeGrid(8, 8), 576, 384));
		ASSERT_EQ(graph.geometries.size(), 1u);
		EXPECT_EQ(graph.geometries[0]->getVisibilityError(), 0.0f);
		EXPECT_EQ(numTriangles(graph.geometries[0]), 128u);
		// the source got its island list
		EXPECT_NE(graph.source->findIndices(MeshIndices::TypeIsland), Maxu32);
	}
	static const struct {
		uint32_t cells;
		bool halved;
	} tests[] = {
		// 32 triangles per cluster: 2 x 16, 4 x 16 cells
		{ 2, false }, { 4, false }, { 16, true },
	};
	for(const auto &test : tests) {
		SCOPED_TRACE(test.cells);
		Graph graph;
		ASSERT_TRUE(makeGraph(graph, makeGrid(test.cells * 4, 4, false, 0.05f), 64, 32));
		uint32_t num_clusters = 0, num_shared = 0;
		for(const MeshGeometry *g : graph.geometries) {
			if(g->getNumChildren()) continue;
			num_clusters++;
			num_shared += (g->getParent1() != nullptr);
			EXPECT_LE(numTriangles(g), 32u);
		}
		EXPECT_GE(num_clusters, test.cells);
		if(!test.halved) {
			// one group: every cluster is a child of the single root, once
			ASSERT_EQ(graph.geometries[0]->getNumChildren(), num_clusters);
			EXPECT_EQ(num_shared, 0u);
		} else {
			// halves of one cluster in two groups give it two parents
			EXPECT_GT(num_shared, 0u);
		}
	}
}

// quadrilaterals: islands of half the primitive limit, triangle clusters
TEST(MeshGraphLevels, Quadrilaterals) {
	Graph graph;
	ASSERT_TRUE(makeGraph(graph, makeGrid(24, 24, true, 0.05f), 576, 64));
	uint32_t num_clusters = 0;
	for(const MeshGeometry *g : graph.geometries) {
		for(const MeshIndices *indices : g->getIndices()) EXPECT_EQ(indices->getType(), MeshIndices::TypeTriangle);
		if(g->getNumChildren() == 0) {
			num_clusters++;
			EXPECT_LE(numTriangles(g), 64u);
		}
	}
	// 1152 triangles in clusters of at most 64
	EXPECT_GE(num_clusters, 18u);
	std::vector<std::array<PositionKey, 3>> triangles;
	for(const MeshGeometry *g : graph.geometries) {
		if(g->getNumChildren() == 0) getTriangles(g, triangles);
	}
	EXPECT_EQ(triangles.size(), 1152u);
}

// percentages rise to 100 once; a cancel at the first report ends with nothing
TEST(MeshGraphLevels, Progress) {
	std::vector<uint32_t> seen;
	Callback func([&](uint32_t p) { seen.push_back(p); return true; });
	{
		Graph graph;
		ASSERT_TRUE(makeGraph(graph, makeTorus(48, 32), 128, 64, nullptr, &func));
	}
	ASSERT_GE(seen.size(), 3u);
	EXPECT_EQ(seen.front(), 1u);
	EXPECT_EQ(seen.back(), 100u);
	EXPECT_EQ(std::count(seen.begin(), seen.end(), 100u), 1);
	EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
	EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
	for(uint32_t p : seen) {
		if(p != 1u && p != 100u) {
			EXPECT_GE(p % 9, 2u) << p;
			EXPECT_LE(p % 9, 7u) << p;
		}
	}

	uint32_t calls = 0;
	Callback cancel([&](uint32_t) { calls++; return false; });
	LogLines log;
	Graph graph;
	EXPECT_FALSE(makeGraph(graph, makeTorus(48, 32), 128, 64, nullptr, &cancel));
	EXPECT_EQ(calls, 1u);
	EXPECT_EQ(graph.geometries.size(), 0u);
	EXPECT_EQ(log.text(), "");
}

// the output does not depend on the pool
TEST(MeshGraphLevels, ThreadsGiveTheSameResult) {
	Shape shape = makeRock(32, 48);
	Graph single;
	ASSERT_TRUE(makeGraph(single, shape, 128, 96));
	std::vector<uint8_t> expected = serialize(single.geometries);
	for(uint32_t workers : { 4u, 8u }) {
		SCOPED_TRACE(workers);
		Async async;
		ASSERT_TRUE(async.init(workers, 1 << 20));
		Graph graph;
		ASSERT_TRUE(makeGraph(graph, shape, 128, 96, &async));
		ASSERT_EQ(graph.geometries.size(), single.geometries.size());
		EXPECT_TRUE(serialize(graph.geometries) == expected);
		async.shutdown();
	}
}

// bad sources and limits give one Error line and false
TEST(MeshGraphLevels, BadInput) {
	static const struct {
		const char *name;
		uint32_t max_attributes;
		uint32_t max_primitives;
		const char *error;
	} tests[] = {
		{ "attributes", 65535, 384, "MeshGeometryGraph::create(): invalid number of attributes\n" },
		{ "primitives", 576, 65535, "MeshGeometryGraph::create(): invalid number of primitives\n" },
		{ "no primitives", 576, 0, "MeshGeometryGraph::create(): invalid number of primitives\n" },
	};
	for(const auto &test : tests) {
		SCOPED_TRACE(test.name);
		LogLines log;
		Graph graph;
		EXPECT_FALSE(makeGraph(graph, makeGrid(4, 4), test.max_attributes, test.max_primitives));
		EXPECT_EQ(log.text(), test.error);
	}
	{
		// index values beyond the positions
		LogLines log;
		Shape shape = makeGrid(4, 4);
		shape.indices[7] = 1000;
		Graph graph;
		EXPECT_FALSE(makeGraph(graph, shape, 576, 384));
		EXPECT_FALSE(log.lines.empty());
		EXPECT_EQ(graph.geometries.size(), 0u);
	}
	{
		LogLines log;
		MeshGeometry geometry;
		Array<MeshGeometry*> geometries;
		EXPECT_FALSE(MeshGraph::create(geometries, &geometry, 576, 384));
		EXPECT_EQ(log.text(), "MeshGeometryGraph::create(): can't find position attribute\n");
	}
}
