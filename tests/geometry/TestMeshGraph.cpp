// The building blocks of the cluster graph on small fixtures: gathering index
// lists, level 0, connections, grouping in records, halving, merging, the
// Morton keys and the progress rule.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkAsync.h>

#include "TestMeshGraph.h"

using namespace Pelk;
using namespace NorvaneTest;

namespace {

	/// An attribute of count values on the list, added to the geometry.
	MeshAttribute *addAttribute(MeshGeometry &geometry, MeshAttribute::Type type, Format format, uint32_t count, MeshIndices *indices, uint32_t index = 0) {
		MeshAttribute *attribute = new MeshAttribute(type, format, count, nullptr, index);
		memset(attribute->getData(), 0, attribute->getBytes());
		geometry.addAttribute(attribute, indices);
		return attribute;
	}

	MeshIndices *makeIndices(MeshIndices::Type type, const std::vector<uint32_t> &values) {
		MeshIndices *indices = new MeshIndices(type, FormatRu32, (uint32_t)values.size());
		if(values.size()) indices->setData(values.data(), FormatRu32, (uint32_t)values.size(), 1);
		return indices;
	}

	/// One triangle over three positions.
	MeshGeometry *makeTriangle(const Vector3f &p0, const Vector3f &p1, const Vector3f &p2) {
		MeshGeometry *geometry = new MeshGeometry();
		MeshAttribute *position = addAttribute(*geometry, MeshAttribute::TypePosition, FormatRGBf32, 3, makeIndices(MeshIndices::TypeTriangle, { 0, 1, 2 }));
		position->set(0, p0);
		position->set(1, p1);
		position->set(2, p2);
		geometry->createBounds(true);
		return geometry;
	}

	/// A flat strip of n by 1 cells along x, cells of 1 by 1.
	Shape makeLongStrip(uint32_t n) {
		Shape shape = makeGrid(n, 1);
		for(Vector3f &p : shape.positions) p.x *= (float)n;
		shape.texcoords.clear();
		return shape;
	}

	struct Level {
		~Level() { release(geometries); }
		Array<MeshGeometry*> geometries;
	};

	/// Clusters that are only boxes: unit cubes at the given x positions.
	void makeBoxes(Array<MeshGeometry*> &geometries, const std::vector<float> &x) {
		for(float v : x) {
			MeshGeometry *geometry = new MeshGeometry();
			geometry->setBoundBox(BoundBoxf(Vector3f(v, 0.0f, 0.0f), Vector3f(v + 1.0f, 1.0f, 1.0f)));
			geometries.append(geometry);
		}
	}

	/// Connections from (a, b, weight) links, both ways.
	Array<MeshGeometryGraph::Connections> makeConnections(uint32_t num, const std::vector<std::array<uint32_t, 3>> &links) {
		Array<MeshGeometryGraph::Connections> connections(num);
		for(const std::array<uint32_t, 3> &link : links) {
			connections[link[0]].append(link[1], link[2]);
			connections[link[1]].append(link[0], link[2]);
		}
		return connections;
	}

	/// The records as lists of clusters.
	std::vector<std::vector<uint32_t>> records(const Array<Vector4u> &islands) {
		std::vector<std::vector<uint32_t>> ret;
		for(const Vector4u &island : islands) {
			std::vector<uint32_t> record;
			for(uint32_t j = 0; j < 4 && island[j] != Maxu32; j++) record.push_back(island[j]);
			ret.push_back(record);
		}
		return ret;
	}

} // namespace

// one entry per solid list, vertex attributes only, one primitive size
TEST(MeshGraph, GetIndices) {
	MeshGeometryGraph graph;
	{
		MeshGeometry geometry;
		MeshIndices *triangles = makeIndices(MeshIndices::TypeTriangle, { 0, 1, 2 });
		MeshIndices *second = makeIndices(MeshIndices::TypeTriangle, { 0, 0, 0 });
		addAttribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, 3, triangles);
		addAttribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, 3, triangles);
		addAttribute(geometry, MeshAttribute::TypeCrease, FormatRf32, 3, triangles);
		addAttribute(geometry, MeshAttribute::TypeColor, FormatRGBAu8n, 1, second);
		addAttribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, 3, triangles);
		addAttribute(geometry, MeshAttribute::TypeWeights, FormatRGBAf32, 3, nullptr);
		Array<MeshGeometryGraph::GeometryIndices> entries;
		ASSERT_TRUE(graph.get_indices(entries, &geometry));
		ASSERT_EQ(entries.size(), 2u);
		EXPECT_EQ(entries[0].indices, triangles);
		ASSERT_EQ(entries[0].attributes.size(), 3u);
		EXPECT_EQ(entries[0].attributes[0]->getType(), MeshAttribute::TypePosition);
		EXPECT_EQ(entries[0].attributes[1]->getType(), MeshAttribute::TypeNormal);
		EXPECT_EQ(entries[0].attributes[2]->getType(), MeshAttribute::TypeTexCoord);
		EXPECT_EQ(entries[1].indices, second);
		EXPECT_EQ(entries[1].attributes.size(), 1u);
	}
	static const struct {
		const char *name;
		MeshIndices::Type second;
		const char *error;
	} failures[] = {
		{ "mixed sizes", MeshIndices::TypeQuadrilateral, "MeshGeometryGraph::get_indices(): invalid primitive size 4\n" },
		{ "no solid list", MeshIndices::TypeUnknown, "MeshGeometryGraph::get_indices(): can't find primitive indices\n" },
	};
	for(const auto &test : failures) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry;
		if(test.second == MeshIndices::TypeQuadrilateral) addAttribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, 3, makeIndices(MeshIndices::TypeTriangle, { 0, 1, 2 }));
		else addAttribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, 2, makeIndices(MeshIndices::TypeLine, { 0, 1 }));
		if(test.second == MeshIndices::TypeQuadrilateral) addAttribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, 4, makeIndices(test.second, { 0, 1, 2, 3 }));
		LogLines log;
		Array<MeshGeometryGraph::GeometryIndices> entries;
		EXPECT_FALSE(graph.get_indices(entries, &geometry));
		EXPECT_EQ(log.text(), test.error);
	}
}

// level 0 of a quadrilateral source with half-float positions: triangle
// clusters with float positions, one per island, in island order
TEST(MeshGraph, SplitIslands) {
	Shape shape = makeGrid(4, 1, true);
	shape.texcoords.clear();
	MeshGeometry source;
	shape.build(source);
	MeshAttribute *position = source.getAttribute(0);
	MeshAttribute *half = position->toFormat(FormatRGBAf16);
	ASSERT_NE(half, nullptr);
	half->setIndices(position->getIndices());
	source.replaceAttribute(position, half);
	delete position;
	source.addIndices(makeIndices(MeshIndices::TypeIsland, { 3, 1 }));

	MeshGeometryGraph graph;
	for(bool pool : { false, true }) {
		SCOPED_TRACE(pool);
		Async async;
		if(pool) {
			ASSERT_TRUE(async.init(4, 1 << 20));
		}
		Level level;
		ASSERT_TRUE(graph.split_islands(level.geometries, &source, Maxu32, (pool) ? &async : nullptr));
		ASSERT_EQ(level.geometries.size(), 2u);
		const uint32_t triangles[2] = { 6, 2 }, vertices[2] = { 8, 4 };
		for(uint32_t i = 0; i < 2; i++) {
			const MeshGeometry *cluster = level.geometries[i];
			const MeshAttribute *p = MeshGeometryGraph::find_position(cluster);
			ASSERT_NE(p, nullptr);
			EXPECT_EQ(p->getFormat(), FormatRGBf32);
			EXPECT_EQ(p->getSize(), vertices[i]);
			EXPECT_EQ(p->getIndices()->getType(), MeshIndices::TypeTriangle);
			EXPECT_EQ(numTriangles(cluster), triangles[i]);
			EXPECT_TRUE(cluster->getBoundBox().isValid());
		}
		// the first island is the first three cells, the second the last cell
		EXPECT_FLOAT_EQ(level.geometries[0]->getBoundBox().max.x, 0.75f);
		EXPECT_FLOAT_EQ(level.geometries[1]->getBoundBox().min.x, 0.75f);
	}

	static const struct {
		const char *name;
		std::vector<uint32_t> islands;
		const char *error;
	} failures[] = {
		{ "no island list", {}, "MeshGeometryGraph::split_islands(): can't find island indices\n" },
		{ "islands beyond the primitives", { 6, 3 }, "MeshGeometryGraph::split_islands(): invalid island indices\n" },
	};
	for(const auto &test : failures) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry;
		makeGrid(4, 1).build(geometry);
		if(test.islands.size()) geometry.addIndices(makeIndices(MeshIndices::TypeIsland, test.islands));
		LogLines log;
		Level level;
		EXPECT_FALSE(graph.split_islands(level.geometries, &geometry, Maxu32, nullptr));
		EXPECT_EQ(log.text(), test.error);
	}
}

// weights count shared position occurrences, both ways
TEST(MeshGraph, CreateConnections) {
	Level level;
	level.geometries.append(makeTriangle(Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)));
	level.geometries.append(makeTriangle(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f), Vector3f(2.0f, 1.0f, 0.0f)));
	level.geometries.append(makeTriangle(Vector3f(5.0f), Vector3f(6.0f), Vector3f(7.0f, 5.0f, 5.0f)));
	// a second triangle whose first corner repeats the shared position
	level.geometries.append(makeTriangle(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, -1.0f, 0.0f)));
	MeshGeometryGraph graph;
	Array<MeshGeometryGraph::Connections> connections;
	ASSERT_TRUE(graph.create_connections(connections, level.geometries));
	ASSERT_EQ(connections.size(), 4u);
	auto weights = [&](uint32_t i) {
		std::vector<std::pair<uint32_t, uint32_t>> ret;
		for(auto it = connections[i].begin(); it; ++it) ret.push_back({ it->key, it->data });
		return ret;
	};
	using Weights = std::vector<std::pair<uint32_t, uint32_t>>;
	EXPECT_EQ(weights(0), (Weights{ { 1, 1 }, { 3, 2 } }));
	EXPECT_EQ(weights(1), (Weights{ { 0, 1 }, { 3, 2 } }));
	EXPECT_EQ(weights(2), Weights{});
	EXPECT_EQ(weights(3), (Weights{ { 0, 2 }, { 1, 2 } }));

	// -0 and +0 are one position; a position with a NaN lane is shared with nothing
	{
		Level signs;
		signs.geometries.append(makeTriangle(Vector3f(-0.0f, 0.0f, 0.0f), Vector3f(NAN, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)));
		signs.geometries.append(makeTriangle(Vector3f(0.0f, 0.0f, -0.0f), Vector3f(NAN, 0.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f)));
		Array<MeshGeometryGraph::Connections> shared;
		ASSERT_TRUE(graph.create_connections(shared, signs.geometries));
		ASSERT_EQ(shared.size(), 2u);
		for(uint32_t i = 0; i < 2; i++) {
			ASSERT_EQ(shared[i].size(), 1u);
			EXPECT_EQ(shared[i].begin()->key, 1 - i);
			EXPECT_EQ(shared[i].begin()->data, 1u);
		}
	}

	LogLines log;
	level.geometries.append(new MeshGeometry());
	EXPECT_FALSE(graph.create_connections(connections, level.geometries));
	EXPECT_EQ(log.text(), "MeshGeometryGraph::create_connections(): can't find position attribute\n");
}

// records of up to four neighbours; leftovers join by distance
TEST(MeshGraph, CreateIslands) {
	static const struct {
		const char *name;
		std::vector<float> x;
		std::vector<std::array<uint32_t, 3>> links;
		std::vector<std::vector<uint32_t>> expected;
	} tests[] = {
		// a single never joins a full record
		{ "five touching", { 0, 1, 2, 3, 4 }, { { 0, 1, 1 }, { 0, 2, 1 }, { 0, 3, 1 }, { 0, 4, 1 }, { 1, 2, 1 }, { 1, 3, 1 }, { 1, 4, 1 }, { 2, 3, 1 }, { 2, 4, 1 }, { 3, 4, 1 } },
			{ { 3, 4, 2, 1 }, { 0 } } },
		// (equal totals: the quick sort's order of ties decides the first member)
		// the heaviest neighbour comes second, the common one third
		{ "weights", { 0, 1, 2, 3 }, { { 0, 1, 1 }, { 0, 2, 5 }, { 1, 2, 1 }, { 2, 3, 1 } },
			{ { 3, 2, 0, 1 } } },
		{ "pair takes pair", { 0, 1, 5, 6 }, { { 0, 1, 3 }, { 2, 3, 3 } },
			{ { 2, 3, 0, 1 } } },
		{ "triple takes single", { 0, 1, 2, 9, 20 }, { { 0, 1, 1 }, { 1, 2, 1 }, { 0, 2, 1 } },
			// the full record moves into the gap of the absorbed single
			{ { 2, 1, 0, 3 }, { 4 } } },
		// candidates nearer than the first choice only: 3 then 2 then 4 from the pair
		{ "pair takes nearest singles", { 0, 1, 8, 6, 4 }, { { 0, 1, 1 } },
			{ { 0, 1, 4, 3 }, { 2 } } },
		// singles met in the order 3, 4, 2: each nearer one shifts the first choice to second
		{ "pair takes shifted choices", { 0, 1, 4, 8, 6 }, { { 0, 1, 1 } },
			{ { 3 }, { 0, 1, 2, 4 } } },
		// met in the order 1, 0 from 2: the nearer 0 shifts 1 to the second choice
		{ "singles take singles", { 0, 10, 3 }, {},
			{ { 2, 0, 1 } } },
		// met in the order 3, 0, 1 from 2: 0 shifts 3 to second, and 1, nearer than 3
		// but not than 0, never becomes a choice
		{ "single not nearer", { 0, 10, 3, 40 }, {},
			{ { 2, 0, 3 }, { 1 } } },
	};
	MeshGeometryGraph graph;
	for(const auto &test : tests) {
		SCOPED_TRACE(test.name);
		Level level;
		makeBoxes(level.geometries, test.x);
		Array<MeshGeometryGraph::Connections> connections = makeConnections(level.geometries.size(), test.links);
		Array<Vector4u> islands;
		ASSERT_TRUE(graph.create_islands(islands, level.geometries, connections));
		EXPECT_EQ(records(islands), test.expected);
		// every cluster exactly once
		std::vector<uint32_t> all;
		for(const std::vector<uint32_t> &record : records(islands)) all.insert(all.end(), record.begin(), record.end());
		std::sort(all.begin(), all.end());
		std::vector<uint32_t> expected(test.x.size());
		for(uint32_t i = 0; i < expected.size(); i++) expected[i] = i;
		EXPECT_EQ(all, expected);
	}
}

// halving cuts along the principal axis into two parts that keep every triangle
TEST(MeshGraph, SplitGeometry) {
	MeshGeometryGraph graph;
	{
		std::unique_ptr<MeshGeometry> strip(makeGeometry(makeLongStrip(32)));
		MeshGeometry *halves[2] = { nullptr, nullptr };
		ASSERT_TRUE(graph.split_geometry(halves, strip.get()));
		std::unique_ptr<MeshGeometry> h0(halves[0]), h1(halves[1]);
		std::vector<std::array<PositionKey, 3>> source, parts, left, right;
		getTriangles(strip.get(), source);
		getTriangles(halves[0], left);
		getTriangles(halves[1], right);
		parts = left;
		parts.insert(parts.end(), right.begin(), right.end());
		std::sort(source.begin(), source.end());
		std::sort(parts.begin(), parts.end());
		EXPECT_TRUE(parts == source);
		// the two halves lie on either side of the middle, near it
		EXPECT_NEAR((float)left.size(), 32.0f, 6.0f);
		float c0 = halves[0]->getBoundBox().getCenter().x, c1 = halves[1]->getBoundBox().getCenter().x;
		EXPECT_LT(std::min(c0, c1), 16.0f);
		EXPECT_GT(std::max(c0, c1), 16.0f);
		const BoundBoxf &first = (c0 < c1) ? halves[0]->getBoundBox() : halves[1]->getBoundBox();
		const BoundBoxf &second = (c0 < c1) ? halves[1]->getBoundBox() : halves[0]->getBoundBox();
		EXPECT_NEAR(first.max.x, 16.0f, 3.0f);
		EXPECT_NEAR(second.min.x, 16.0f, 3.0f);
	}
	{
		// one triangle: both halves hold it
		std::unique_ptr<MeshGeometry> triangle(makeTriangle(Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)));
		MeshGeometry *halves[2] = { nullptr, nullptr };
		ASSERT_TRUE(graph.split_geometry(halves, triangle.get()));
		std::unique_ptr<MeshGeometry> h0(halves[0]), h1(halves[1]);
		std::vector<std::array<PositionKey, 3>> source, t0, t1;
		getTriangles(triangle.get(), source);
		getTriangles(halves[0], t0);
		getTriangles(halves[1], t1);
		EXPECT_EQ(t0, source);
		EXPECT_EQ(t1, source);
	}
	static const struct {
		const char *name;
		Format format;
		const char *error;
	} failures[] = {
		{ "half floats", FormatRGBAf16, "MeshGeometryGraph::split_geometry(): invalid position attribute format RGBAf16\n" },
		{ "no positions", FormatUnknown, "MeshGeometryGraph::split_geometry(): can't find position attribute\n" },
	};
	for(const auto &test : failures) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry;
		MeshAttribute::Type type = (test.format == FormatUnknown) ? MeshAttribute::TypeNormal : MeshAttribute::TypePosition;
		addAttribute(geometry, type, (test.format == FormatUnknown) ? FormatRGBf32 : test.format, 3, makeIndices(MeshIndices::TypeTriangle, { 0, 1, 2 }));
		LogLines log;
		MeshGeometry *halves[2] = { nullptr, nullptr };
		EXPECT_FALSE(graph.split_geometry(halves, &geometry));
		EXPECT_EQ(log.text(), test.error);
		EXPECT_EQ(halves[0], nullptr);
	}
}

// the limit pass brings a geometry under both limits and keeps its bounds,
// also when only a few vertices are over and the triangles are well under
// their limit (a ratio from max_primitives alone would keep every triangle)
TEST(MeshGraph, LimitGeometry) {
	static const struct {
		const char *name;
		uint32_t max_attributes;
		uint32_t max_primitives;
	} cases[] = {
		{ "a few vertices over", 280, 600 },
		{ "many vertices over", 200, 600 },
		{ "triangles over", 576, 256 },
		{ "both over", 200, 256 },
		{ "within both", 289, 512 },
	};
	MeshGeometryGraph graph;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		// 289 vertices, 512 triangles
		std::unique_ptr<MeshGeometry> geometry(makeGeometry(makeGrid(16, 16, false, 0.05f)));
		ASSERT_TRUE(geometry->createBounds(false, Maxu32));
		const BoundBoxf box = geometry->getBoundBox();
		ASSERT_TRUE(graph.limit_geometry(geometry.get(), test.max_attributes, test.max_primitives));
		const MeshAttribute *position = MeshGeometryGraph::find_position(geometry.get());
		ASSERT_NE(position, nullptr);
		EXPECT_LE(position->getSize(), test.max_attributes);
		EXPECT_LE(numTriangles(geometry.get()), test.max_primitives);
		EXPECT_GT(numTriangles(geometry.get()), test.max_primitives / 2);
		EXPECT_TRUE(geometry->validate());
		EXPECT_EQ(memcmp(&geometry->getBoundBox(), &box, sizeof(box)), 0);
	}
}

// a level halves into 2k and 2k + 1; one failure fails the level with or without a pool
TEST(MeshGraph, SplitGeometries) {
	MeshGeometryGraph graph;
	Level level;
	for(uint32_t i = 0; i < 3; i++) level.geometries.append(makeGeometry(makeLongStrip(4 + 4 * i)));
	for(bool pool : { false, true }) {
		SCOPED_TRACE(pool);
		Async async;
		if(pool) {
			ASSERT_TRUE(async.init(4, 1 << 20));
		}
		Level halves;
		ASSERT_TRUE(graph.split_geometries(halves.geometries, level.geometries, (pool) ? &async : nullptr));
		ASSERT_EQ(halves.geometries.size(), 6u);
		for(uint32_t k = 0; k < 3; k++) {
			EXPECT_EQ(numTriangles(halves.geometries[2 * k]) + numTriangles(halves.geometries[2 * k + 1]), 8 + 8 * k);
		}

		Level bad;
		bad.geometries.append(makeGeometry(makeLongStrip(4)));
		bad.geometries.append(new MeshGeometry());
		bad.geometries.append(makeGeometry(makeLongStrip(4)));
		LogLines log;
		Level out;
		EXPECT_FALSE(graph.split_geometries(out.geometries, bad.geometries, (pool) ? &async : nullptr));
		EXPECT_EQ(log.text(), "MeshGeometryGraph::split_geometry(): can't find position attribute\nMeshGeometryGraph::split_geometry(): can't split geometry\n");
	}
}

// members are concatenated with shifted indices; their layouts must agree
TEST(MeshGraph, MergeGeometries) {
	MeshGeometryGraph graph;
	{
		Level level;
		level.geometries.append(makeTriangle(Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)));
		level.geometries.append(makeTriangle(Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f)));
		// the second member lists its attributes in another order
		for(uint32_t i = 0; i < 2; i++) {
			MeshGeometry *g = level.geometries[i];
			MeshIndices *indices = g->getAttribute(0)->getIndices();
			MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 3, nullptr, 0);
			normal->set(Vector3f(0.0f, 0.0f, (float)(i + 1)));
			if(i == 0) g->addAttribute(normal, indices);
			else {
				MeshAttribute *position = g->getAttribute(0);
				g->removeAttribute(position);
				g->addAttribute(normal, indices);
				g->addAttribute(position, indices);
			}
		}
		Array<Vector4u> islands;
		islands.append(Vector4u(0, 1, Maxu32, Maxu32));
		islands.append(Vector4u(Maxu32, Maxu32, Maxu32, Maxu32));
		Level merged;
		ASSERT_TRUE(graph.merge_geometries(merged.geometries, level.geometries, islands));
		ASSERT_EQ(merged.geometries.size(), 1u);
		const MeshGeometry *m = merged.geometries[0];
		ASSERT_EQ(m->getNumAttributes(), 2u);
		const MeshAttribute *position = m->getAttribute(0);
		const MeshAttribute *normal = m->getAttribute(1);
		ASSERT_EQ(position->getType(), MeshAttribute::TypePosition);
		ASSERT_EQ(position->getSize(), 6u);
		EXPECT_EQ(position->get<Vector3f>(4).y, 1.0f);
		EXPECT_EQ(normal->get<Vector3f>(2).z, 1.0f);
		EXPECT_EQ(normal->get<Vector3f>(3).z, 2.0f);
		const MeshIndices *indices = position->getIndices();
		ASSERT_EQ(indices->getSize(), 6u);
		EXPECT_EQ(indices->getFormat(), FormatRu16);
		for(uint32_t i = 0; i < 6; i++) EXPECT_EQ(indices->get(i), i);
	}
	static const struct {
		const char *name;
		MeshIndices::Type type;
		MeshAttribute::Type second;
		bool second_list;
		const char *error;
	} failures[] = {
		{ "indices type", MeshIndices::TypeQuadrilateral, MeshAttribute::TypeUnknown, false, "MeshGeometryGraph::merge_geometries(): invalid indices type\n" },
		{ "attribute count", MeshIndices::TypeTriangle, MeshAttribute::TypeNormal, false, "MeshGeometryGraph::merge_geometries(): invalid number of attributes\n" },
		{ "attribute type", MeshIndices::TypeTriangle, MeshAttribute::TypeColor, false, "MeshGeometryGraph::merge_geometries(): invalid attributes type\n" },
		{ "fewer lists", MeshIndices::TypeTriangle, MeshAttribute::TypeNormal, true, "MeshGeometryGraph::merge_geometries(): invalid number of attributes\n" },
	};
	for(const auto &test : failures) {
		SCOPED_TRACE(test.name);
		Level level;
		// the first member: positions and normals on one list, colours on a second with fewer lists
		MeshGeometry *first = new MeshGeometry();
		MeshIndices *indices = makeIndices(MeshIndices::TypeTriangle, { 0, 1, 2 });
		addAttribute(*first, MeshAttribute::TypePosition, FormatRGBf32, 3, indices);
		if(test.second_list) addAttribute(*first, MeshAttribute::TypeNormal, FormatRGBf32, 3, makeIndices(MeshIndices::TypeTriangle, { 0, 1, 2 }));
		else addAttribute(*first, MeshAttribute::TypeNormal, FormatRGBf32, 3, indices);
		level.geometries.append(first);
		MeshGeometry *second = new MeshGeometry();
		std::vector<uint32_t> values = (test.type == MeshIndices::TypeQuadrilateral) ? std::vector<uint32_t>{ 0, 1, 2, 2 } : std::vector<uint32_t>{ 0, 1, 2 };
		MeshIndices *second_indices = makeIndices(test.type, values);
		addAttribute(*second, MeshAttribute::TypePosition, FormatRGBf32, 3, second_indices);
		if(test.second == MeshAttribute::TypeColor) addAttribute(*second, MeshAttribute::TypeColor, FormatRGBf32, 3, second_indices);
		else if(test.second == MeshAttribute::TypeUnknown) addAttribute(*second, MeshAttribute::TypeNormal, FormatRGBf32, 3, second_indices);
		level.geometries.append(second);
		Array<Vector4u> islands;
		islands.append(Vector4u(0, 1, Maxu32, Maxu32));
		LogLines log;
		Level merged;
		EXPECT_FALSE(graph.merge_geometries(merged.geometries, level.geometries, islands));
		EXPECT_EQ(log.text(), test.error);
	}
}

// 10 bits per axis, x lowest; a centre on the far corner masks to key 0
TEST(MeshGraph, MortonKeys) {
	static const struct {
		uint32_t x, y, z, key;
	} keys[] = {
		{ 0, 0, 0, 0 },
		{ 1, 0, 0, 1 },
		{ 0, 1, 0, 2 },
		{ 0, 0, 1, 4 },
		{ 2, 0, 0, 8 },
		{ 3, 5, 6, 0x1ab },
		{ 1023, 0, 0, 0x9249249 },
		{ 1023, 1023, 1023, 0x3fffffff },
		// bits above the tenth are not read
		{ 1024, 2048, 4095, 0x24924924 },
	};
	for(const auto &test : keys) EXPECT_EQ(MeshGeometryGraph::get_morton(test.x, test.y, test.z), test.key) << test.x << " " << test.y << " " << test.z;

	static const struct {
		const char *name;
		Vector3f center;
		uint32_t key;
	} centers[] = {
		{ "near corner", Vector3f(0.0f), 0 },
		{ "far corner", Vector3f(2.0f), 0 },
		{ "middle", Vector3f(1.0f), 7u << 27 },
		{ "outside and inside", Vector3f(-5.0f, 1.5f, 0.5f), 0x16000000 },
		{ "nan", Vector3f(NAN, 0.0f, 1.0f), 1u << 29 },
	};
	for(const auto &test : centers) {
		EXPECT_EQ(MeshGeometryGraph::get_morton(test.center, Vector3f(0.0f), 0.5f), test.key) << test.name;
	}

	// the level is ordered by key: the middle box after the corner boxes
	MeshGeometryGraph graph;
	Level level;
	for(float v : { 5.0f, 10.0f, 0.0f }) {
		level.geometries.append(new MeshGeometry());
		level.geometries.back()->setBoundBox(BoundBoxf(Vector3f(v), Vector3f(v)));
	}
	MeshGeometry *middle = level.geometries[0];
	ASSERT_TRUE(graph.sort_geometries(level.geometries));
	EXPECT_EQ(level.geometries[2], middle);
	Array<MeshGeometry*> empty;
	EXPECT_TRUE(graph.sort_geometries(empty));
}

// offset + 9 * floor(floor(90 (1 - n / d)^4) / 9) in single precision
TEST(MeshGraph, ProgressFormula) {
	static const struct {
		uint32_t numerator, denominator, offset, progress;
	} tests[] = {
		{ 1, 1, 1, 1 },
		{ 0, 1, 10, 100 },
		{ 40, 40, 2, 2 },
		// 0.5^4 * 90 = 5.6
		{ 1, 2, 3, 3 },
		// 0.75^4 * 90 = 28.5
		{ 1, 4, 4, 31 },
		// 0.9^4 * 90 = 59.0
		{ 1, 10, 5, 59 },
		// 0.99^4 * 90 = 86.5
		{ 1, 100, 7, 88 },
		{ 0, 5, 7, 97 },
		// more geometries than clusters: (1 - 2)^4 = 1
		{ 2, 1, 2, 92 },
		// no clusters: NaN converts to 0
		{ 0, 0, 6, 6 },
	};
	for(const auto &test : tests) {
		EXPECT_EQ(MeshGeometryGraph::get_progress(test.numerator, test.denominator, test.offset), test.progress) << test.numerator << "/" << test.denominator << " + " << test.offset;
	}

	// passed on only when it rises; the answer is the callback's
	std::vector<uint32_t> seen;
	bool answer = true;
	MeshGraph::ProgressCallback func([&](uint32_t p) { seen.push_back(p); return answer; });
	MeshGeometryGraph graph;
	EXPECT_TRUE(graph.set_progress(&func, 1, 1, 1));
	EXPECT_TRUE(graph.set_progress(&func, 1, 1, 1));
	EXPECT_TRUE(graph.set_progress(&func, 1, 4, 4));
	EXPECT_TRUE(graph.set_progress(&func, 1, 2, 3));
	answer = false;
	EXPECT_TRUE(graph.set_progress(&func, 1, 4, 4));
	EXPECT_FALSE(graph.set_progress(&func, 0, 1, 10));
	EXPECT_EQ(seen, (std::vector<uint32_t>{ 1, 31, 100 }));
	EXPECT_EQ(graph.old_progress, 100u);
	EXPECT_TRUE(graph.set_progress(nullptr, 0, 1, 10));
}
