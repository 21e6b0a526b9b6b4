// Islands: the exact islands of small grids and separate pieces, the refused
// inputs, the kept, rebuilt and appended island buffers, the seam triangle of
// the fill pass, and on larger shapes islands within both limits whose sizes
// sum to the primitive count (with their count beside the peer library's
// meshlets, when it is found).
#include <cstdio>
#include <functional>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestMeshOrderShapes.h"

#if NORVANE_TEST_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif

using namespace Pelk;
using namespace MeshShapes;
using NorvaneTest::LogLines;

namespace {

	/// Checks the islands against both limits and returns their sizes.
	std::vector<uint32_t> check_islands(const MeshGeometry &geometry, uint32_t position, uint32_t max_attributes, uint32_t max_primitives) {
		// Each entry of an island buffer is the number of primitives in one island. The islands
		// are consecutive runs in the position buffer, so the running sum of the sizes gives the
		// start of the next one.
		const MeshIndices *islands = geometry.getIndices(position);
		EXPECT_TRUE(islands->isIsland());
		std::vector<uint32_t> sizes = get_values(islands);
		const MeshIndices *target = geometry.getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
		uint32_t size = target->getPrimitiveSize();
		std::vector<uint32_t> corners = get_values(target);
		uint32_t begin = 0;
		for(uint32_t num : sizes) {
			EXPECT_GE(num, 1u);
			EXPECT_LE(num, max_primitives);
			// Counts the distinct vertex numbers of this run. With triangles, begin 2 and num 3
			// cover corners 6 to 14. Vertices shared between islands count once in each of them.
			std::set<uint32_t> vertices(corners.begin() + begin * size, corners.begin() + (begin + num) * size);
			EXPECT_LE(vertices.size(), max_attributes);
			begin += num;
		}
		// The runs must end exactly at the last primitive, so none is left out or counted twice.
		EXPECT_EQ(begin, target->getSize() / size);
		return sizes;
	}

} // namespace

TEST(MeshIslandsTest, GridsAndSeparatePieces) {
	struct Case {
		const char *name;
		std::function<void(MeshGeometry&)> make;
		uint32_t max_attributes, max_primitives;
		std::vector<uint32_t> sizes;
	};
	// A 2x2 grid of quads has 9 vertices. Two neighbouring quads use 6 of them and a third needs 2
	// more, so a limit of 6 gives islands of 2 and 2 although four primitives would be allowed.
	const Case cases[] = {
		{ "2x2 quads, one each", [](MeshGeometry &g) { make_grid(g, 2, 2, true); }, 4, 1, { 1, 1, 1, 1 } },
		{ "2x2 quads, all", [](MeshGeometry &g) { make_grid(g, 2, 2, true); }, 9, 4, { 4 } },
		{ "2x2 quads, six vertices", [](MeshGeometry &g) { make_grid(g, 2, 2, true); }, 6, 4, { 2, 2 } },
		{ "two separate triangles", [](MeshGeometry &g) {
			// Both triangles would fit the limits together, but they share no position and so stay
			// two islands.
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2, 3, 4, 5 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f> { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 0, 0), Vector3f(6, 0, 0), Vector3f(5, 1, 0) }, i);
		}, 64, 126, { 1, 1 } },
		{ "byte indices", [](MeshGeometry &g) { make_grid(g, 3, 3, false, 0.0f, FormatRu8); }, 64, 126, { 18 } },
		// values no corner reaches, below and between the used ones, and a repeated value
		{ "unused and repeated positions", [](MeshGeometry &g) {
			// Vertices 0, 4 and 7 are not used by any corner, and 7 repeats the value of 6. The
			// two triangles are still separate pieces.
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 1, 2, 3, 5, 6, 8 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f> { Vector3f(-9, 0, 0), Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(3, 3, 3), Vector3f(5, 0, 0), Vector3f(6, 0, 0), Vector3f(6, 0, 0), Vector3f(5, 1, 0) }, i);
		}, 64, 126, { 1, 1 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.make(geometry);
		// Taken before the call because createIslands() rewrites the index buffer. A multiset
		// ignores the order of the primitives but notices a lost or doubled one.
		std::multiset<Primitive> before = get_primitive_set(geometry);
		uint32_t position = geometry.createIslands(c.max_attributes, c.max_primitives);
		// Maxu32 is the failure value; going on with it would ask the geometry for a buffer that
		// does not exist.
		ASSERT_NE(position, Maxu32);
		EXPECT_EQ(check_islands(geometry, position, c.max_attributes, c.max_primitives), c.sizes);
		// The island buffer is Ru16 in each case, including the one whose corners are bytes.
		EXPECT_EQ(geometry.getIndices(position)->getFormat(), FormatRu16);
		EXPECT_EQ(get_primitive_set(geometry), before);
		// Beyond grouping the primitives, the call leaves the vertices numbered in the order in
		// which the corners first use them.
		EXPECT_TRUE(is_first_use_order(geometry.getIndices(0)));
	}
}

TEST(MeshIslandsTest, RefusedInputsLeaveTheGeometryUnchanged) {
	struct Case {
		const char *name;
		std::function<void(MeshGeometry&)> make;
		uint32_t max_attributes, max_primitives;
		const char *message;
	};
	// Each row breaks one precondition and pins the exact message, so changing a text or the check
	// that reports it fails here.
	const Case cases[] = {
		{ "two vertices for triangles", [](MeshGeometry &g) { make_grid(g, 2, 2); }, 2, 8, "MeshGeometry::createIslands(): invalid attributes 2 for 3 primitive\n" },
		{ "no primitives", [](MeshGeometry &g) { make_grid(g, 2, 2); }, 64, 0, "MeshGeometry::createIslands(): invalid primitives 0\n" },
		{ "no positions", [](MeshGeometry &g) {
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 });
			add_attribute(g, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), i);
		}, 64, 126, "MeshGeometry::createIslands(): can't find position attribute\n" },
		{ "half positions", [](MeshGeometry &g) {
			// Nine 16-bit values are three complete vertices, so only the element format is wrong.
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf16, std::vector<uint16_t>(9, 0), i);
		}, 64, 126, "MeshGeometry::createIslands(): unsupported position attribute format RGBf16\n" },
		{ "direct positions", [](MeshGeometry &g) {
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), nullptr);
		}, 64, 126, "MeshGeometry::createIslands(): indices is null\n" },
		{ "lines", [](MeshGeometry &g) {
			MeshIndices *i = add_indices(g, MeshIndices::TypeLine, { 0, 1, 1, 2 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), i);
		}, 64, 126, "MeshGeometry::createIslands(): unsupported indices type Line\n" },
		{ "corner past the vertices", [](MeshGeometry &g) {
			// The second triangle names vertex 9 while the attribute has 4. It has to be caught
			// before the corner is used to read a position.
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2, 2, 1, 9 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(4, Vector3f(0.0f)), i);
		}, 64, 126, "MeshGeometry::createIslands(): invalid index 9 for 4 Position elements\n" },
		{ "texture coordinates of fewer triangles", [](MeshGeometry &g) {
			// The positions are fine here, but the 2x2 grid has 8 triangles and the second buffer
			// covers one. Both buffers are reordered together, so they must describe the same
			// primitives.
			make_grid(g, 2, 2);
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 }, FormatRu8);
			add_attribute(g, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<float>(6, 0.0f), i);
		}, 64, 126, "MeshGeometry::createIslands(): invalid Triangle indices size 3 for 8 primitives\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.make(geometry);
		// The copy is made before the call and gives the state to compare with afterwards, so a
		// refusal that comes after a partial change is noticed.
		MeshGeometry before(&geometry);
		LogLines log;
		EXPECT_EQ(geometry.createIslands(c.max_attributes, c.max_primitives), Maxu32);
		EXPECT_EQ(log.text(), c.message);
		EXPECT_EQ(get_signature(geometry), get_signature(before));
	}
}

TEST(MeshIslandsTest, ExistingIslandsKeptRebuiltOrAppended) {
	MeshGeometry geometry;
	make_sphere(geometry, 12, 8);
	uint32_t position = geometry.createIslands(16, 20);
	ASSERT_NE(position, Maxu32);
	std::string first = get_signature(geometry);

	// kept: same position, nothing changes, even with other limits
	EXPECT_EQ(geometry.createIslands(64, 126), position);
	EXPECT_EQ(get_signature(geometry), first);

	// a forced call that fails keeps the old buffer
	{
		LogLines log;
		// One vertex cannot hold a triangle. The third argument forces a rebuild, so this shows
		// that the old islands are not dropped before the new request is accepted.
		EXPECT_EQ(geometry.createIslands(1, 20, true), Maxu32);
		EXPECT_EQ(log.lines.size(), 1u);
		EXPECT_EQ(get_signature(geometry), first);
	}

	// rebuilt: still one island buffer, of the new limits
	position = geometry.createIslands(64, 126, true);
	ASSERT_NE(position, Maxu32);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeIsland), 1u);
	EXPECT_EQ(check_islands(geometry, position, 64, 126).size(), 2u);

	// appended: a further buffer
	uint32_t appended = geometry.createIslands(16, 20, false, Maxu32, Maxu32, true);
	ASSERT_NE(appended, Maxu32);
	EXPECT_NE(appended, position);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeIsland), 2u);
	check_islands(geometry, appended, 16, 20);
}

// positions A B C D with T0 = ABC and T1 = ACD around the seed A; T2 = BDC
// uses its own vertices (a seam) on positions the island already reached
TEST(MeshIslandsTest, SeamTriangleJoinsWhileItsVerticesFit) {
	// The first two triangles share vertices 0 to 3. The third brings three of its own, 4 to 6,
	// which makes seven: a limit of 7 takes all of them into one island, while 6 leaves the third
	// on its own.
	struct Case { uint32_t max_attributes; std::vector<uint32_t> sizes; };
	const Case cases[] = { { 7, { 3 } }, { 6, { 2, 1 } } };
	for(const Case &c : cases) {
		SCOPED_TRACE(c.max_attributes);
		MeshGeometry geometry;
		// The last three points repeat B, D and C under new numbers. The limit counts vertex
		// numbers, not distinct positions, so these repeats use up room.
		std::vector<Vector3f> points = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0) };
		MeshIndices *indices = add_indices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3, 4, 5, 6 });
		add_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, points, indices);
		uint32_t position = geometry.createIslands(c.max_attributes, 126);
		ASSERT_NE(position, Maxu32);
		EXPECT_EQ(check_islands(geometry, position, c.max_attributes, 126), c.sizes);
	}
}

// the islands also reorder a second buffer and the per-corner data with them
TEST(MeshIslandsTest, TexCoordBufferFollowsIslands) {
	MeshGeometry geometry;
	make_grid(geometry, 8, 8);
	MeshIndices *positions = geometry.getIndices(0);
	shuffle_primitives(positions, 9);
	// Read after the shuffle, so that the texture coordinates built below match the order the
	// corners have now.
	std::vector<uint32_t> corners = get_values(positions);
	// texture coordinates per corner through their own buffer: corner k owns element k
	std::vector<uint32_t> entries(corners.size());
	std::vector<Vector3f> uv(corners.size());
	const MeshAttribute *points = geometry.getAttribute(MeshAttribute::TypePosition, 0);
	for(uint32_t k = 0; k < corners.size(); k++) {
		entries[k] = k;
		// Each texture coordinate is a copy of its corner's position. This makes the pairing
		// checkable after both buffers are rewritten, without knowing the new order.
		uv[k] = points->get<Vector3f>(corners[k]);
	}
	MeshIndices *uv_indices = add_indices(geometry, MeshIndices::TypeTriangle, entries);
	add_attribute(geometry, MeshAttribute::TypeTexCoord, FormatRGBf32, uv, uv_indices);
	uint32_t position = geometry.createIslands(10, 12);
	ASSERT_NE(position, Maxu32);
	check_islands(geometry, position, 10, 12);
	// Both buffers are read again because the call has rewritten the geometry; the old corner
	// numbers no longer apply.
	std::vector<uint32_t> new_corners = get_values(positions), new_entries = get_values(uv_indices);
	const MeshAttribute *texcoords = geometry.getAttribute(MeshAttribute::TypeTexCoord, 0);
	for(uint32_t k = 0; k < new_corners.size(); k++) {
		// Compares values instead of numbers: corner k must still lead to the same point through
		// both buffers. Reordering only one of them would break this.
		EXPECT_EQ(texcoords->get<Vector3f>(new_entries[k]), points->get<Vector3f>(new_corners[k])) << k;
	}
	// The second buffer is renumbered by first use too, not only the one for the positions.
	EXPECT_TRUE(is_first_use_order(uv_indices));
}

TEST(MeshIslandsTest, LargerShapesStayWithinBothLimits) {
	struct Case { const char *name; std::function<void(MeshGeometry&)> make; };
	const Case cases[] = {
		{ "sphere", [](MeshGeometry &g) { make_sphere(g, 64, 40); } },
		{ "terrain", [](MeshGeometry &g) { make_terrain(g, 70, 60, 3); } },
		{ "shuffled grid", [](MeshGeometry &g) { make_grid(g, 50, 50); shuffle_primitives(g.getIndices(0), 1); } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.make(geometry);
		std::multiset<Primitive> before = get_primitive_set(geometry);
		uint32_t num_primitives = geometry.getIndices(0)->getSize() / 3;
#if NORVANE_TEST_MESHOPTIMIZER
		// The peer gets the corners in their order before any islands are built, the same input
		// our own call starts from.
		std::vector<uint32_t> input = get_values(geometry.getIndices(0));
		const MeshAttribute *points = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		// The bound is the largest number of meshlets the library can return for these limits, and
		// the output arrays are sized from it, with 64 vertices and 124 triangles of 3 corners
		// each.
		size_t bound = meshopt_buildMeshletsBound(input.size(), 64, 124);
		std::vector<meshopt_Meshlet> meshlets(bound);
		std::vector<unsigned int> meshlet_vertices(bound * 64);
		std::vector<unsigned char> meshlet_triangles(bound * 124 * 3);
		// 12 is the distance in bytes between positions of three floats. The return value is the
		// number of meshlets actually built, usually below the bound.
		size_t peer = meshopt_buildMeshlets(meshlets.data(), meshlet_vertices.data(), meshlet_triangles.data(), input.data(), input.size(), (const float*)points->getData(), points->getSize(), 12, 64, 124, 0.0f);
		// Runs on a copy, so the checks below with the limit of 126 start from the unchanged
		// geometry.
		MeshGeometry copy(&geometry);
		uint32_t copy_position = copy.createIslands(64, 124);
		ASSERT_NE(copy_position, Maxu32);
		// The two counts are only printed for comparison. A difference from the peer fails
		// nothing, but our islands are still checked against the limits of 64 and 124.
		std::printf("[ islands  ] %s (%u triangles), limits 64 and 124: ours %zu, peer %zu\n", c.name, num_primitives, check_islands(copy, copy_position, 64, 124).size(), peer);
#endif
		uint32_t position = geometry.createIslands(64, 126);
		ASSERT_NE(position, Maxu32);
		std::vector<uint32_t> sizes = check_islands(geometry, position, 64, 126);
		uint32_t sum = 0;
		for(uint32_t s : sizes) sum += s;
		EXPECT_EQ(sum, num_primitives);
		EXPECT_EQ(get_primitive_set(geometry), before);
	}
}

// The fill pass takes its triangles in the order of a scan of every reached
// position, which decides the islands where the vertex limit is tight: these
// pin the islands (sizes and the rewritten corners) of shapes with shuffled
// triangles, per-corner vertices on shared positions and degenerate triangles.
// The positions sit on integer x and y, so the welded order is the same on
// every target.
TEST(MeshIslandsTest, FillOrderKeepsTheIslands) {
	auto soup = [](MeshGeometry &g) {
		// two triangles per cell, each corner its own vertex, and now and then
		// a triangle on two positions
		std::mt19937 random(5);
		// The generator has a fixed seed and its raw output is used, which the C++ standard
		// defines exactly. A standard distribution could differ between libraries and change the
		// pinned hashes.
		std::vector<Vector3f> positions;
		std::vector<uint32_t> entries;
		for(uint32_t y = 0; y < 60; y++) {
			for(uint32_t x = 0; x < 60; x++) {
				const Vector3f p[4] = { Vector3f((float)x, (float)y, 0), Vector3f((float)x + 1, (float)y, 0), Vector3f((float)x + 1, (float)y + 1, 0), Vector3f((float)x, (float)y + 1, 0) };
				// The cell is cut along 0-2, and both corners on that diagonal are added again for
				// the second triangle. Each cell therefore has six vertices on four positions.
				for(uint32_t k : { 0, 1, 2, 0, 2, 3 }) {
					entries.push_back((uint32_t)positions.size());
					positions.push_back(p[k]);
				}
				if(random() % 7 == 0) {
					uint32_t last = (uint32_t)positions.size();
					// Runs after the six corners are added, so last - 6 is the cell's first
					// corner. In the first cell this would give 0 0 1, a triangle with no area
					// that adds no new vertex.
					entries.insert(entries.end(), { last - 6, last - 6, last - 5 });
				}
			}
		}
		MeshIndices *indices = add_indices(g, MeshIndices::TypeTriangle, entries);
		add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, positions, indices);
		// Shuffled after the buffer is complete, so neighbouring cells do not follow each other in
		// the input.
		shuffle_primitives(indices, 2);
	};
	struct Case {
		const char *name;
		std::function<void(MeshGeometry&)> make;
		uint32_t max_attributes, max_primitives;
		uint32_t num_islands;
		uint64_t hash;
	};
	// The counts and hashes are recorded results, not derived ones. A deliberate change to how
	// islands are chosen needs new numbers here. In the soup no two cells share a vertex number,
	// so a limit of 10 vertices holds at most three triangles with three distinct corners.
	const Case cases[] = {
		{ "terrain", [](MeshGeometry &g) { make_terrain(g, 120, 90, 3); }, 128, 64, 343, 0xf3fe1ce19ed337f8ull },
		{ "shuffled grid", [](MeshGeometry &g) { make_grid(g, 80, 70); shuffle_primitives(g.getIndices(0), 1); }, 10, 16, 1319, 0x187c1b2b77132d1cull },
		{ "soup, tight", soup, 10, 16, 2476, 0x6abd80f29277e643ull },
		{ "soup, vertex limit", soup, 40, 200, 569, 0xeaa1ac2ea34867cbull },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.make(geometry);
		uint32_t position = geometry.createIslands(c.max_attributes, c.max_primitives);
		ASSERT_NE(position, Maxu32);
		std::vector<uint32_t> sizes = check_islands(geometry, position, c.max_attributes, c.max_primitives);
		// Checked apart from the hash: if the count holds and only the hash differs, the number of
		// islands is unchanged but their sizes or corners are not.
		EXPECT_EQ(sizes.size(), c.num_islands);
		uint64_t hash = 1469598103934665603ull;
		// Multiplying after each value makes the result depend on the order, so the same sizes in
		// another sequence give another hash. The unsigned product wraps at 64 bits, which is well
		// defined.
		for(uint32_t v : sizes) hash = (hash ^ v) * 1099511628211ull;
		// Continues the same hash with the rewritten corners, so islands of equal sizes made of
		// other triangles are noticed too.
		for(uint32_t v : get_values(geometry.getIndices(0))) hash = (hash ^ v) * 1099511628211ull;
		EXPECT_EQ(hash, c.hash);
	}
}
