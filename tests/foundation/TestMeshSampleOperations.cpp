// Primitive order and islands on installed sample models (spider, Wuson and
// the two-cylinder engine): the cache quality never drops below the file's
// order, the transparent order keeps every triangle, and every island stays
// within both limits; the peer library's order, overdraw and meshlet count
// are printed beside ours when it is found. Without the samples the tests fail.
#include <cstdio>
#include <functional>
#include <set>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <format/stream/PelkMeshOBJ.h>

#include "TestMeshOrderShapes.h"
#include "../format/TestMeshGLTFRead.h"

#if NORVANE_TEST_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif

using namespace Pelk;
using namespace MeshShapes;
using NorvaneTest::LogLines;

namespace {

	// The trailing slash is needed, as load_sample() appends the file name directly.
	const std::string samples = "/usr/share/assimp/models/";

	const char *sample_files[] = {
		"OBJ/spider.obj",
		"OBJ/WusonOBJ.obj",
		"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
	};

	/// Loads a sample through its format's object (OBJ) or the registry (glTF,
	/// registered again by the fixture when a registry test removed it).
	bool load_sample(const std::string &file, Mesh &mesh) {
		std::string path = samples + file;
		LogLines log;
		bool ret = false;
		// The test is case-sensitive and needs a name of at least four characters, since the
		// subtraction would wrap for a shorter one and compare() would throw.
		if(file.compare(file.size() - 4, 4, ".obj") == 0) {
			Source source;
			// A source that fails to open is never handed to the format.
			ret = (source.open(path.c_str(), true, false) && mesh_stream_obj.load(source, mesh, Mesh::FlagNone, nullptr));
		} else {
			ret = mesh.load(path.c_str());
		}
		// GoogleTest's ASSERT macros need a function returning void, so this records the failure
		// with the log and returns the result for the caller to assert on.
		EXPECT_TRUE(ret) << log.text();
		return ret;
	}

	/// The geometries whose positions are addressed by a triangle buffer.
	std::vector<MeshGeometry*> get_triangle_geometries(Mesh &mesh) {
		std::vector<MeshGeometry*> ret;
		for(MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			// Empty buffers are left out too: get_acmr() divides by the triangle count, which
			// would be zero.
			if(positions && positions->getIndices() && positions->getIndices()->isTriangle() && positions->getIndices()->getSize()) ret.push_back(geometry);
		}
		return ret;
	}

	// Dereferences without checks, so the geometry has to be one that get_triangle_geometries()
	// let through.
	const MeshIndices *get_target(const MeshGeometry *geometry) {
		return geometry->getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
	}

	// The tests ask again after optimizeIndices() instead of assuming that the count has stayed
	// the same.
	uint32_t get_num_vertices(const MeshGeometry *geometry) {
		return geometry->getAttribute(MeshAttribute::TypePosition, 0)->getSize();
	}

	/// Islands of the geometry checked against both limits; returns their count.
	uint32_t check_islands(const MeshGeometry *geometry, uint32_t position, uint32_t max_attributes, uint32_t max_primitives) {
		// The island buffer holds triangle counts, and the islands are consecutive runs of the
		// triangle buffer: counts 2 and 1 cover corners 0 to 5 and 6 to 8.
		const MeshIndices *islands = geometry->getIndices(position);
		EXPECT_TRUE(islands->isIsland());
		std::vector<uint32_t> sizes = get_values(islands);
		std::vector<uint32_t> corners = get_values(get_target(geometry));
		size_t begin = 0;
		for(uint32_t num : sizes) {
			EXPECT_GE(num, 1u);
			EXPECT_LE(num, max_primitives);
			// Stops before the iterators below would pass the end of the corners.
			if(begin + num * 3 > corners.size()) break;
			// The vertex limit counts distinct vertices: two triangles sharing an edge have six
			// corners but four vertices.
			std::set<uint32_t> vertices(corners.begin() + begin, corners.begin() + begin + num * 3);
			EXPECT_LE(vertices.size(), max_attributes);
			begin += num * 3;
		}
		EXPECT_EQ(begin, corners.size()) << "island sizes do not sum to the primitive count";
		return (uint32_t)sizes.size();
	}

	struct MeshSampleOperations : public testing::TestWithParam<const char*> {
		// GoogleTest builds a new fixture for each test, so this is constructed before the body
		// runs and calls load_sample().
		NorvaneTestGLTF::Registered registered;
	};

	// GoogleTest accepts only letters, digits and underscores here and wants distinct names, so
	// "OBJ/spider.obj" becomes "spider_obj". Without a slash rfind() gives npos, and npos + 1 is
	// 0, which keeps the whole string.
	std::string test_name(const testing::TestParamInfo<const char*> &info) {
		std::string ret = info.param;
		ret = ret.substr(ret.rfind('/') + 1);
		// The cast matters because isalnum() is undefined for negative char values.
		for(char &c : ret) c = (std::isalnum((unsigned char)c)) ? c : '_';
		return ret;
	}

} // namespace

// the cache quality of every geometry, at caches 16 and 32, against the file's order
TEST_P(MeshSampleOperations, CacheMissesNeverGrow) {
	Mesh mesh;
	ASSERT_TRUE(load_sample(GetParam(), mesh));
	std::vector<MeshGeometry*> geometries = get_triangle_geometries(mesh);
	ASSERT_FALSE(geometries.empty());
	const uint32_t caches[] = { 16, 32 };
	// misses of the file's order, ours and the peer's, per cache
	double misses[2][3] = {};
	uint64_t triangles = 0;
	for(MeshGeometry *geometry : geometries) {
		SCOPED_TRACE("geometry " + std::to_string(geometry->getIndex()));
		// Entries and vertex count are copied first, because optimizeIndices() rewrites the
		// geometry in place.
		std::vector<uint32_t> input = get_values(get_target(geometry));
		uint32_t num_vertices = get_num_vertices(geometry);
		std::multiset<Primitive> before = get_primitive_set(*geometry);
		ASSERT_TRUE(geometry->optimizeIndices(32));
		std::vector<uint32_t> output = get_values(get_target(geometry));
		// The multiset ignores the order of triangles, but each one is compared corner by corner,
		// so a flipped or rotated triangle would count as a change.
		EXPECT_EQ(get_primitive_set(*geometry), before);
		EXPECT_TRUE(is_first_use_order(get_target(geometry)));
		EXPECT_TRUE(geometry->validate());
		uint32_t num_triangles = (uint32_t)(input.size() / 3);
		triangles += num_triangles;
		for(uint32_t c = 0; c < 2; c++) {
			// The result is measured with the vertex count after the call, because its entries
			// refer to the renumbered vertices.
			float acmr_input = get_acmr(input, num_vertices, caches[c]), acmr_ours = get_acmr(output, get_num_vertices(geometry), caches[c]);
			EXPECT_LE(acmr_ours, acmr_input) << "cache " << caches[c];
#if NORVANE_TEST_MESHOPTIMIZER
			std::vector<uint32_t> peer(input.size());
			meshopt_optimizeVertexCache(peer.data(), input.data(), input.size(), num_vertices);
			// Both values are measured again with the peer's analyser, so that the three printed
			// columns come from one cache model; the comparison has to hold under this model as
			// well.
			acmr_input = meshopt_analyzeVertexCache(input.data(), input.size(), num_vertices, caches[c], 0, 0).acmr;
			acmr_ours = meshopt_analyzeVertexCache(output.data(), output.size(), get_num_vertices(geometry), caches[c], 0, 0).acmr;
			EXPECT_LE(acmr_ours, acmr_input) << "cache " << caches[c];
			misses[c][2] += meshopt_analyzeVertexCache(peer.data(), peer.size(), num_vertices, caches[c], 0, 0).acmr * num_triangles;
#endif
			// Weighted by triangles so that the printed figure is the ratio for the whole model:
			// 1.0 over 100 triangles and 0.5 over 300 give 250 / 400 = 0.625, not 0.75.
			misses[c][0] += acmr_input * num_triangles;
			misses[c][1] += acmr_ours * num_triangles;
		}
	}
	for(uint32_t c = 0; c < 2; c++) {
		std::printf("[ order    ] %s (%zu geometries, %llu triangles) cache %u: ACMR input %.3f, ours %.3f", GetParam(), geometries.size(), (unsigned long long)triangles, caches[c], misses[c][0] / triangles, misses[c][1] / triangles);
#if NORVANE_TEST_MESHOPTIMIZER
		std::printf(", peer %.3f", misses[c][2] / triangles);
#endif
		std::printf("\n");
	}
}

// the transparent order keeps every triangle; its overdraw beside the opaque order's
TEST_P(MeshSampleOperations, TransparentOrder) {
	// The file is loaded twice because optimizing works in place and each order needs the
	// untouched input.
	Mesh opaque, transparent;
	ASSERT_TRUE(load_sample(GetParam(), opaque));
	ASSERT_TRUE(load_sample(GetParam(), transparent));
	std::vector<MeshGeometry*> front = get_triangle_geometries(opaque), back = get_triangle_geometries(transparent);
	// The loop walks both lists by one index and relies on equal lengths.
	ASSERT_EQ(front.size(), back.size());
	double overdraw[2] = {};
	uint64_t triangles = 0;
	for(size_t i = 0; i < front.size(); i++) {
		SCOPED_TRACE("geometry " + std::to_string(front[i]->getIndex()));
		std::multiset<Primitive> before = get_primitive_set(*back[i]);
		ASSERT_TRUE(front[i]->optimizeIndices(32, false));
		ASSERT_TRUE(back[i]->optimizeIndices(32, true));
		EXPECT_EQ(get_primitive_set(*back[i]), before);
		EXPECT_TRUE(is_first_use_order(get_target(back[i])));
		uint32_t num_triangles = get_target(back[i])->getSize() / 3;
		triangles += num_triangles;
#if NORVANE_TEST_MESHOPTIMIZER
		MeshGeometry *geometries[2] = { front[i], back[i] };
		for(uint32_t j = 0; j < 2; j++) {
			const MeshAttribute *positions = geometries[j]->getAttribute(MeshAttribute::TypePosition, 0);
			// The analyser is given the raw data as floats, so any other position format would be
			// misread.
			ASSERT_EQ(positions->getFormat(), FormatRGBf32);
			std::vector<uint32_t> values = get_values(get_target(geometries[j]));
			overdraw[j] += meshopt_analyzeOverdraw(values.data(), values.size(), (const float*)positions->getData(), positions->getSize(), positions->getStride()).overdraw * num_triangles;
		}
#endif
	}
#if NORVANE_TEST_MESHOPTIMIZER
	std::printf("[ order    ] %s overdraw: opaque %.3f, transparent %.3f\n", GetParam(), overdraw[0] / triangles, overdraw[1] / triangles);
#else
	(void)overdraw;
#endif
}

// islands of at most 64 vertices and 126 triangles; the count at 124 beside the peer's meshlets
TEST_P(MeshSampleOperations, IslandsStayWithinBothLimits) {
	// Two loads again: each pair of limits must start from the file's order.
	Mesh mesh, copy;
	ASSERT_TRUE(load_sample(GetParam(), mesh));
	ASSERT_TRUE(load_sample(GetParam(), copy));
	std::vector<MeshGeometry*> geometries = get_triangle_geometries(mesh), copies = get_triangle_geometries(copy);
	ASSERT_EQ(geometries.size(), copies.size());
	uint64_t islands = 0, islands_124 = 0, meshlets = 0, triangles = 0;
	for(size_t i = 0; i < geometries.size(); i++) {
		MeshGeometry *geometry = geometries[i];
		SCOPED_TRACE("geometry " + std::to_string(geometry->getIndex()));
		std::multiset<Primitive> before = get_primitive_set(*geometry);
		triangles += get_target(geometry)->getSize() / 3;
#if NORVANE_TEST_MESHOPTIMIZER
		{
			const MeshAttribute *positions = copies[i]->getAttribute(MeshAttribute::TypePosition, 0);
			ASSERT_EQ(positions->getFormat(), FormatRGBf32);
			// Has to be read before createIslands() runs on the same copy below, so that the peer
			// clusters the file's order too.
			std::vector<uint32_t> input = get_values(get_target(copies[i]));
			// An upper bound on the meshlet count, used to size the three output arrays for the
			// worst case of full meshlets: 64 vertices and 124 * 3 triangle bytes apiece.
			size_t bound = meshopt_buildMeshletsBound(input.size(), 64, 124);
			std::vector<meshopt_Meshlet> peer(bound);
			std::vector<unsigned int> peer_vertices(bound * 64);
			std::vector<unsigned char> peer_triangles(bound * 124 * 3);
			meshlets += meshopt_buildMeshlets(peer.data(), peer_vertices.data(), peer_triangles.data(), input.data(), input.size(), (const float*)positions->getData(), positions->getSize(), positions->getStride(), 64, 124, 0.0f);
		}
#endif
		// The result is the position of the new island buffer among the geometry's index buffers,
		// with Maxu32 for failure, so it must be checked before check_islands() uses it.
		uint32_t position_124 = copies[i]->createIslands(64, 124);
		ASSERT_NE(position_124, Maxu32);
		islands_124 += check_islands(copies[i], position_124, 64, 124);
		uint32_t position = geometry->createIslands(64, 126);
		ASSERT_NE(position, Maxu32);
		islands += check_islands(geometry, position, 64, 126);
		EXPECT_EQ(get_primitive_set(*geometry), before);
		EXPECT_TRUE(geometry->validate());
	}
	std::printf("[ islands  ] %s (%llu triangles): limits 64 and 126: %llu; limits 64 and 124: ours %llu", GetParam(), (unsigned long long)triangles, (unsigned long long)islands, (unsigned long long)islands_124);
#if NORVANE_TEST_MESHOPTIMIZER
	std::printf(", peer %llu", (unsigned long long)meshlets);
#else
	(void)meshlets;
#endif
	std::printf("\n");
}

// Three files and three parameterized tests give nine tests, named by test_name() in the order of
// the file list.
INSTANTIATE_TEST_SUITE_P(Samples, MeshSampleOperations, testing::ValuesIn(sample_files), test_name);
