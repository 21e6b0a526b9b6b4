// Primitive order for a vertex cache and for little overdraw: refused inputs
// leave the geometry as it was, the rewrite keeps every primitive with its
// tags and numbers the vertices by first use, the transparent order reverses
// the patches, and the cache quality never drops below the input order's
// (beside the peer library's order, when it is found).
#include <cstdio>
#include <functional>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshJoint.h>

#include "TestMeshOrderShapes.h"

#if NORVANE_TEST_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif

using namespace Pelk;
using namespace MeshShapes;
using NorvaneTest::LogLines;

// Feeds small hand-built meshes to MeshGeometry::optimizeIndices() and compares what comes back
// with what went in. The call rewrites the geometry in place, so a test that needs the input
// copies it first, as a whole geometry, an index list or a set of primitives. Primitives are
// compared through vertex positions instead of index values, because the numbering is expected to
// change. Refusals come from a table of broken geometries, each paired with the exact log text.
// The tests share no state, and the peer comparison is compiled in only when
// NORVANE_TEST_MESHOPTIMIZER is set.
TEST(MeshOrderTest, RefusedInputsLeaveTheGeometryUnchanged) {
	struct Case {
		const char *name;
		std::function<void(MeshGeometry&)> make;
		// Third argument of optimizeIndices(), a position in the geometry's list of index buffers.
		// Maxu32 names no buffer, so the method works from the position attribute.
		uint32_t index;
		// Compared with the whole captured log, newline included, so a refusal has to log exactly
		// one line and stop at the first problem.
		const char *message;
	};
	const Case cases[] = {
		{ "no positions", [](MeshGeometry &g) {
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 });
			add_attribute(g, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f, 0.0f, 1.0f)), i);
		}, Maxu32, "MeshGeometry::optimizeIndices(): can't find position attribute\n" },
		{ "half positions", [](MeshGeometry &g) {
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf16, std::vector<uint16_t>(9, 0), i);
		}, Maxu32, "MeshGeometry::optimizeIndices(): unsupported position attribute format RGBf16\n" },
		{ "direct positions", [](MeshGeometry &g) {
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), nullptr);
		}, Maxu32, "MeshGeometry::optimizeIndices(): indices is null\n" },
		{ "index past the buffers", [](MeshGeometry &g) { make_grid(g, 2, 2); }, 5, "MeshGeometry::optimizeIndices(): indices is null\n" },
		{ "lines", [](MeshGeometry &g) {
			MeshIndices *i = add_indices(g, MeshIndices::TypeLine, { 0, 1, 1, 2 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), i);
		}, Maxu32, "MeshGeometry::optimizeIndices(): unsupported indices type Line\n" },
		{ "target without attribute", [](MeshGeometry &g) {
			make_grid(g, 2, 2);
			// 24 entries match the corner count of the 2 x 2 grid (4 cells, 8 triangles), so the
			// size is in order and the refusal comes only from no attribute using this buffer,
			// which index 1 selects.
			add_indices(g, MeshIndices::TypeTriangle, std::vector<uint32_t>(24, 0));
		}, 1, "MeshGeometry::optimizeIndices(): attribute is null\n" },
		{ "corner past the vertices", [](MeshGeometry &g) {
			// Only the last corner is bad: four positions allow 0 to 3, and the first triangle is
			// valid, so the check has to read the whole list before anything is moved.
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2, 2, 1, 7 });
			add_attribute(g, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(4, Vector3f(0.0f)), i);
		}, Maxu32, "MeshGeometry::optimizeIndices(): invalid index 7 for 4 Position elements\n" },
		{ "normals of fewer triangles", [](MeshGeometry &g) {
			make_grid(g, 2, 2);
			// The normals have their own index buffer, which must run parallel to the positions'
			// one: 3 entries describe one triangle, while the grid has 8.
			MeshIndices *i = add_indices(g, MeshIndices::TypeTriangle, { 0, 1, 2 });
			add_attribute(g, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), i);
		}, Maxu32, "MeshGeometry::optimizeIndices(): invalid Triangle indices size 3 for 8 primitives\n" },
		{ "materials of fewer triangles", [](MeshGeometry &g) {
			make_grid(g, 2, 2);
			add_indices(g, MeshIndices::TypeMaterial, { 0, 1, 0 }, FormatRu8);
		}, Maxu32, "MeshGeometry::optimizeIndices(): invalid Material indices size 3 for 8 primitives\n" },
		{ "corner colours of another count", [](MeshGeometry &g) {
			make_grid(g, 2, 2);
			// Without indices there is one value per corner, so the grid needs 24; 23 is the
			// nearest wrong count.
			add_attribute(g, MeshAttribute::TypeColor, FormatRGBAu8n, std::vector<uint32_t>(23, 0), nullptr);
		}, Maxu32, "MeshGeometry::optimizeIndices(): invalid Color attribute size 23 for 24 corners\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MeshGeometry geometry;
		c.make(geometry);
		MeshGeometry before(&geometry);
		// Created after the geometry and its copy, so the text belongs to the optimizeIndices()
		// call alone.
		LogLines log;
		EXPECT_FALSE(geometry.optimizeIndices(32, false, c.index, Maxu32));
		EXPECT_EQ(log.text(), c.message);
		EXPECT_EQ(get_signature(geometry), get_signature(before));
	}
}

// every buffer follows its primitives: materials are permuted, edges kept,
// vertex buffers renumbered by first use, per-corner attributes gathered
TEST(MeshOrderTest, RewriteKeepsPrimitivesWithTheirTags) {
	for(Format format : { FormatRu8, FormatRu16, FormatRu32 }) {
		// 0 and 3 are the edge cases: no cache size at all, and room for just one triangle. Both
		// must still give a valid rewrite.
		for(uint32_t cache : { 0u, 3u, 16u, 32u }) {
			SCOPED_TRACE(std::string(getFormatName(format)) + " cache " + std::to_string(cache));
			MeshGeometry geometry;
			// 6 x 5 cells give 42 vertices and 60 triangles, few enough for the indices to fit
			// even FormatRu8.
			make_grid(geometry, 6, 5, false, 0.0f, format);
			MeshIndices *positions = geometry.getIndices(0);
			shuffle_primitives(positions, 7);
			std::vector<uint32_t> corners = get_values(positions);
			uint32_t num = (uint32_t)corners.size() / 3;
			// tags that name each triangle by its corners
			std::vector<uint32_t> materials, edges;
			std::vector<Vector3f> colors;
			for(uint32_t p = 0; p < num; p++) {
				// The modulus keeps the tag within 8 bits for the FormatRu8 run: corners 40 and 41
				// give 321, stored as 70.
				materials.push_back((corners[p * 3] * 7 + corners[p * 3 + 1]) % 251);
				// x holds the old vertex number and z the slot inside the triangle, so each corner
				// can be traced after the move.
				for(uint32_t c = 0; c < 3; c++) colors.push_back(Vector3f((float)corners[p * 3 + c], (float)p, (float)c));
			}
			// Ten entries for 60 triangles: unlike materials, edges are not counted per primitive,
			// and they must come back value for value.
			for(uint32_t e = 0; e < 10; e++) edges.push_back(e * 3);
			add_indices(geometry, MeshIndices::TypeMaterial, materials, format);
			add_indices(geometry, MeshIndices::TypeEdge, edges, format);
			add_attribute(geometry, MeshAttribute::TypeColor, FormatRGBf32, colors, nullptr);
			std::multiset<Primitive> before = get_primitive_set(geometry);

			ASSERT_TRUE(geometry.optimizeIndices(cache, false, Maxu32, Maxu32));
			EXPECT_EQ(get_primitive_set(geometry), before);
			EXPECT_TRUE(is_first_use_order(positions));
			// The first triangle has three different corners, so numbering by first use has to
			// call them 0, 1 and 2.
			EXPECT_EQ(get_values(positions)[0], 0u);
			EXPECT_EQ(get_values(positions)[1], 1u);
			EXPECT_EQ(get_values(positions)[2], 2u);
			EXPECT_EQ(get_values(geometry.getIndices(2)), edges);
			EXPECT_EQ(positions->getFormat(), format);

			// the material and the corner colours still name the triangle's old corners
			const MeshAttribute *points = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			const MeshAttribute *corner_colors = geometry.getAttribute(MeshAttribute::TypeColor, 0);
			std::vector<uint32_t> new_corners = get_values(positions), new_materials = get_values(geometry.getIndices(1));
			for(uint32_t p = 0; p < num; p++) {
				uint32_t old[3];
				for(uint32_t c = 0; c < 3; c++) {
					const Vector3f &color = corner_colors->get<Vector3f>(p * 3 + c);
					old[c] = (uint32_t)color.x;
					// The slot must be the same as before: a triangle may move in the list, but
					// its corners may not rotate, or the colours would no longer line up.
					EXPECT_EQ(color.z, (float)c);
					// grid vertex k sits at (k % 7, k / 7)
					const Vector3f &point = points->get<Vector3f>(new_corners[p * 3 + c]);
					// Turns a position back into the old vertex number: vertex 16 sits at (2, 2),
					// and 2 + 2 * 7 is 16 again.
					EXPECT_EQ(point.x + point.y * 7.0f, (float)old[c]);
				}
				EXPECT_EQ(new_materials[p], (old[0] * 7 + old[1]) % 251);
			}
		}
	}
}

// an element no corner uses goes behind the used ones; joint lists follow the numbering
TEST(MeshOrderTest, UnusedVertexAndJointListsFollowTheNumbering) {
	MeshGeometry geometry;
	std::vector<Vector3f> points = { Vector3f(9.0f), Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) };
	// Vertex 0 is the unused one. If the two triangles keep their order, first use maps 3, 4, 1, 2
	// to 0, 1, 2, 3, and vertex 0 goes to 4.
	MeshIndices *indices = add_indices(geometry, MeshIndices::TypeTriangle, { 3, 4, 1, 3, 1, 2 });
	add_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, points, indices);
	MeshJoint *joint = new MeshJoint("joint");
	MeshIndices *list = new MeshIndices(MeshIndices::TypeJoint, FormatRu16, 2);
	// Vertex 4 is the corner at (0, 1, 0) and vertex 2 the one at (1, 0, 0). The checks at the end
	// look these positions up through the rewritten list, so they hold whichever triangle comes
	// first.
	list->set(0, 4);
	list->set(1, 2);
	geometry.addJoint(joint, nullptr, list);

	ASSERT_TRUE(geometry.optimizeIndices(32, false, Maxu32, Maxu32));
	const MeshAttribute *positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
	// The unused vertex is moved, not dropped, so the count stays at five.
	ASSERT_EQ(positions->getSize(), 5u);
	EXPECT_EQ(positions->get<Vector3f>(4), Vector3f(9.0f));
	EXPECT_TRUE(is_first_use_order(indices));
	std::multiset<Primitive> expected = { { Corner(1, 1, 0), Corner(0, 1, 0), Corner(0, 0, 0) }, { Corner(1, 1, 0), Corner(0, 0, 0), Corner(1, 0, 0) } };
	EXPECT_EQ(get_primitive_set(geometry), expected);
	// Reads the same list object that was handed to addJoint(). An entry left at 4 would now find
	// the unused vertex at (9, 9, 9).
	EXPECT_EQ(positions->get<Vector3f>(list->get(0)), Vector3f(0.0f, 1.0f, 0.0f));
	EXPECT_EQ(positions->get<Vector3f>(list->get(1)), Vector3f(1.0f, 0.0f, 0.0f));
}

// two grids facing +z on either side of the centre: the outer one first,
// and the transparent order takes them the other way round
TEST(MeshOrderTest, TransparentOrderReversesThePatches) {
	auto make = [](MeshGeometry &geometry) {
		std::vector<Vector3f> points;
		std::vector<uint32_t> entries;
		// The patch at z = -1 goes in first, so the opaque order expected below cannot come from
		// leaving the input alone.
		for(float z : { -1.0f, 1.0f }) {
			uint32_t base = (uint32_t)points.size();
			// Bit 0 of i gives x and bit 1 gives y, so the corners are (0, 0), (1, 0), (0, 1), (1,
			// 1). The winding base, base + 1, base + 3 then runs counter-clockwise seen from +z.
			for(uint32_t i = 0; i < 4; i++) points.push_back(Vector3f((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, z));
			entries.insert(entries.end(), { base, base + 1, base + 3, base, base + 3, base + 2 });
		}
		MeshIndices *indices = add_indices(geometry, MeshIndices::TypeTriangle, entries);
		add_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, points, indices);
	};
	MeshGeometry opaque, transparent;
	make(opaque);
	make(transparent);
	ASSERT_TRUE(opaque.optimizeIndices(32, false, Maxu32, Maxu32));
	ASSERT_TRUE(transparent.optimizeIndices(32, true, Maxu32, Maxu32));
	std::vector<Primitive> o = get_primitives(opaque), t = get_primitives(transparent);
	ASSERT_EQ(o.size(), 4u);
	ASSERT_EQ(t.size(), 4u);
	EXPECT_EQ(std::get<2>(o[0][0]), 1.0f);
	EXPECT_EQ(std::get<2>(t[0][0]), -1.0f);
	// Only whole patches trade places; the triangles inside one keep their order. Opaque A1 A2 B1
	// B2 becomes B1 B2 A1 A2, not B2 B1 A2 A1.
	EXPECT_EQ(std::vector<Primitive>(o.begin(), o.begin() + 2), std::vector<Primitive>(t.begin() + 2, t.end()));
	EXPECT_EQ(std::vector<Primitive>(o.begin() + 2, o.end()), std::vector<Primitive>(t.begin(), t.begin() + 2));
}

TEST(MeshOrderTest, QuadrilateralsAreReordered) {
	MeshGeometry geometry;
	make_grid(geometry, 5, 4, true);
	shuffle_primitives(geometry.getIndices(0), 3);
	std::multiset<Primitive> before = get_primitive_set(geometry);
	// The multiset ignores order, so it proves that no quadrilateral was lost, doubled or altered,
	// wherever it ended up.
	ASSERT_TRUE(geometry.optimizeIndices(8, false, Maxu32, Maxu32));
	EXPECT_EQ(get_primitive_set(geometry), before);
	EXPECT_TRUE(is_first_use_order(geometry.getIndices(0)));
}

// the vertex cache quality of shuffled shapes never drops below the input's
TEST(MeshOrderTest, CacheMissesNeverGrow) {
	struct Case { const char *name; std::function<void(MeshGeometry&)> make; };
	const Case cases[] = {
		{ "sphere", [](MeshGeometry &g) { make_sphere(g, 48, 32); } },
		{ "terrain", [](MeshGeometry &g) { make_terrain(g, 60, 50, 11); } },
		{ "grid", [](MeshGeometry &g) { make_grid(g, 40, 40); } },
	};
	for(const Case &c : cases) {
		// The unshuffled run is the harder one, since a regular input order may already suit the
		// cache and leave little to gain.
		for(bool shuffle : { false, true }) {
			SCOPED_TRACE(std::string(c.name) + (shuffle ? " shuffled" : ""));
			MeshGeometry geometry;
			c.make(geometry);
			MeshIndices *indices = geometry.getIndices(0);
			if(shuffle) shuffle_primitives(indices, 5);
			uint32_t num_vertices = geometry.getAttribute(MeshAttribute::TypePosition, 0)->getSize();
			// Copied before the call, which overwrites the same buffer.
			std::vector<uint32_t> input = get_values(indices);
			ASSERT_TRUE(geometry.optimizeIndices(32, false, Maxu32, Maxu32));
			std::vector<uint32_t> output = get_values(indices);
			// The order is made once, for 32 entries, and must not lose to the input on a cache of
			// half that size either.
			for(uint32_t cache : { 16u, 32u }) {
				// ACMR is the average number of cache misses per triangle: 3 means that every
				// corner missed, and lower is better.
				float before = get_acmr(input, num_vertices, cache), after = get_acmr(output, num_vertices, cache);
				EXPECT_LE(after, before) << "cache " << cache;
#if NORVANE_TEST_MESHOPTIMIZER
				std::vector<uint32_t> peer(input.size());
				// The peer starts from the saved input, not from our output, so both orders are
				// judged from the same starting point.
				meshopt_optimizeVertexCache(peer.data(), input.data(), input.size(), num_vertices);
				// The two zeros switch off the warp and primitive group limits, leaving a plain
				// vertex cache of the given size.
				float ours = meshopt_analyzeVertexCache(output.data(), output.size(), num_vertices, cache, 0, 0).acmr;
				float theirs = meshopt_analyzeVertexCache(peer.data(), peer.size(), num_vertices, cache, 0, 0).acmr;
				float input_acmr = meshopt_analyzeVertexCache(input.data(), input.size(), num_vertices, cache, 0, 0).acmr;
				EXPECT_LE(ours, input_acmr) << "cache " << cache;
				// The peer's figure is only printed; the pass condition is against the input.
				std::printf("[ order    ] %s%s cache %u: ACMR input %.3f, ours %.3f, peer %.3f\n", c.name, shuffle ? " shuffled" : "", cache, input_acmr, ours, theirs);
#endif
			}
#if NORVANE_TEST_MESHOPTIMIZER
			if(std::string(c.name) == "sphere") {
				// overdraw of the opaque and the transparent order
				MeshGeometry transparent;
				c.make(transparent);
				// The same seed as above, so the opaque and the transparent order start from the
				// same triangle list.
				if(shuffle) shuffle_primitives(transparent.getIndices(0), 5);
				ASSERT_TRUE(transparent.optimizeIndices(32, true, Maxu32, Maxu32));
				std::vector<uint32_t> back = get_values(transparent.getIndices(0));
				const float *points = (const float*)geometry.getAttribute(MeshAttribute::TypePosition, 0)->getData();
				// Each index list needs its own positions, because the two orders number the
				// vertices differently.
				const float *back_points = (const float*)transparent.getAttribute(MeshAttribute::TypePosition, 0)->getData();
				// The stride of 12 bytes is three packed 32-bit floats, so it depends on the
				// positions being FormatRGBf32.
				float front = meshopt_analyzeOverdraw(output.data(), output.size(), points, num_vertices, 12).overdraw;
				float rear = meshopt_analyzeOverdraw(back.data(), back.size(), back_points, num_vertices, 12).overdraw;
				std::printf("[ order    ] sphere%s overdraw: opaque %.3f, transparent %.3f\n", shuffle ? " shuffled" : "", front, rear);
			}
#endif
		}
	}
}
