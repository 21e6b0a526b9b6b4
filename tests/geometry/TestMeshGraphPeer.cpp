// The stages of the cluster graph beside the peer libraries, when found: the
// finest level against meshoptimizer's meshlet builder and cluster bounds,
// each group's reduction against its simplifier with locked borders, and the
// grouping against a METIS k-way partition of the same connection graph.
#include <algorithm>
#include <cmath>
#include <vector>

#include <NorvaneTest.h>

#ifdef NORVANE_TEST_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif
#ifdef NORVANE_TEST_METIS
	#include <metis.h>
#endif

#include "TestMeshGraph.h"

using namespace Pelk;
using namespace NorvaneTest;

namespace {

	// Owns the clusters through raw pointers. The destructor releases them also when an ASSERT
	// leaves a test early, and a copy would release them twice.
	struct Level {
		~Level() { release(geometries); }
		Array<MeshGeometry*> geometries;
	};

	/// Level 0 of a shape as create builds it: islands, clusters, the Morton order.
	[[maybe_unused]] void makeLevel0(Level &level, MeshGeometry &source, const Shape &shape, uint32_t max_attributes, uint32_t max_primitives) {
		// A failed ASSERT here leaves only this function; the caller goes on with the clusters
		// made so far.
		shape.build(source);
		uint32_t island = source.createIslands(max_attributes, max_primitives, true, Maxu32, Maxu32, false);
		ASSERT_NE(island, Maxu32);
		MeshGeometryGraph graph;
		ASSERT_TRUE(graph.split_islands(level.geometries, &source, island, nullptr));
		// The order has to settle here: connections and group records name clusters by their index
		// in this list.
		graph.sort_geometries(level.geometries);
	}

} // namespace

#ifdef NORVANE_TEST_MESHOPTIMIZER

// as many clusters as the meshlet builder within a third, and bounds that hold
// every position with a radius near the peer's
TEST(MeshGraphPeer, FinestLevel) {
	Shape shape = makeRock(48, 64);
	// The peer gets positions alone; without texcoords our clusters also count nothing else
	// against the limit of 255.
	shape.texcoords.clear();
	MeshGeometry source;
	Level level;
	makeLevel0(level, source, shape, 255, 384);

	// The bound is the most meshlets the peer can make, so the arrays are sized for the worst
	// case. At most 255 vertices per meshlet lets their local numbers fit in a byte.
	size_t bound = meshopt_buildMeshletsBound(shape.indices.size(), 255, 384);
	std::vector<meshopt_Meshlet> meshlets(bound);
	std::vector<unsigned int> meshlet_vertices(bound * 255);
	std::vector<unsigned char> meshlet_triangles(bound * 384 * 3);
	size_t count = meshopt_buildMeshlets(meshlets.data(), meshlet_vertices.data(), meshlet_triangles.data(), shape.indices.data(), shape.indices.size(), &shape.positions[0].x, shape.positions.size(), sizeof(Vector3f), 255, 384, 0.0f);
	RecordProperty("clusters", (int)level.geometries.size());
	RecordProperty("peer_clusters", (int)count);
	// One-sided: against 30 meshlets up to 40 clusters pass, and fewer are fine.
	EXPECT_LE((double)level.geometries.size(), (double)count * 1.34);

	double radius = 0.0, peer_radius = 0.0;
	for(const MeshGeometry *cluster : level.geometries) {
		const MeshAttribute *position = MeshGeometryGraph::find_position(cluster);
		const BoundSpheref &sphere = cluster->getBoundSphere();
		for(uint32_t i = 0; i < position->getSize(); i++) {
			const Vector3f &p = position->get<Vector3f>(i);
			ASSERT_TRUE(cluster->getBoundBox().inside(p));
			ASSERT_LE(length(p - sphere.center), sphere.radius * 1.0001f);
		}
		EXPECT_LE(position->getSize(), 255u);
		EXPECT_LE(numTriangles(cluster), 384u);
		std::vector<uint32_t> indices(numTriangles(cluster) * 3);
		for(uint32_t i = 0; i < indices.size(); i++) indices[i] = position->getIndices()->get(i);
		meshopt_Bounds peer = meshopt_computeClusterBounds(indices.data(), indices.size(), &position->get<Vector3f>(0).x, position->getSize(), sizeof(Vector3f));
		radius += sphere.radius;
		peer_radius += peer.radius;
	}
	RecordProperty("radius_ratio_percent", (int)(radius / peer_radius * 100.0));
	// The radii are summed over all clusters, so one loose sphere can be made up for by tight
	// ones.
	EXPECT_LE(radius, peer_radius * 1.25);
}

// each merged group keeps about as many triangles as the peer's simplifier with
// locked borders leaves for the same target
TEST(MeshGraphPeer, GroupReduction) {
	Shape shape = makeRock(40, 64);
	MeshGeometry source;
	Level level;
	makeLevel0(level, source, shape, 128, 128);
	MeshGeometryGraph graph;
	Array<MeshGeometryGraph::Connections> connections;
	ASSERT_TRUE(graph.create_connections(connections, level.geometries));
	Array<Vector4u> islands;
	graph.create_islands(islands, level.geometries, connections);
	Level merged;
	// The three steps build on each other: connections between clusters, records of up to four
	// clusters, then the merged geometries.
	ASSERT_TRUE(graph.merge_geometries(merged.geometries, level.geometries, islands));
	uint64_t ours = 0, peer = 0;
	double our_error = 0.0, peer_error = 0.0;
	for(uint32_t i = 0; i < merged.geometries.size(); i++) {
		MeshGeometry *group = merged.geometries[i];
		group->optimizeAttributes(Maxu32);
		const MeshAttribute *position = MeshGeometryGraph::find_position(group);
		std::vector<uint32_t> indices(position->getIndices()->getSize());
		for(uint32_t k = 0; k < indices.size(); k++) indices[k] = position->getIndices()->get(k);
		// the peer welds nothing itself: weld equal positions first
		std::vector<uint32_t> remap(position->getSize());
		meshopt_generateVertexRemap(remap.data(), indices.data(), indices.size(), &position->get<Vector3f>(0).x, position->getSize(), sizeof(Vector3f));
		std::vector<uint32_t> welded(indices.size());
		meshopt_remapIndexBuffer(welded.data(), indices.data(), indices.size(), remap.data());
		uint32_t triangles = (uint32_t)indices.size() / 3;
		// The target is 128 triangles but at most half of the group: 512 triangles give the factor
		// 0.25 and 128, while 200 meet the cap of 0.5 and give 100. The call below asks for no
		// fewer than 96 indices, which is 32 triangles.
		size_t target = (size_t)(std::min(128.0f / (float)triangles, 0.5f) * (float)triangles) * 3;
		std::vector<uint32_t> result(welded.size());
		float error = 0.0f;
		size_t count = meshopt_simplify(result.data(), welded.data(), welded.size(), &position->get<Vector3f>(0).x, position->getSize(), sizeof(Vector3f), std::max<size_t>(target, 96), 1.0f, meshopt_SimplifyLockBorder, &error);
		peer += count / 3;
		// the peer's error is relative to the extent
		peer_error = std::max(peer_error, (double)error * meshopt_simplifyScale(&position->get<Vector3f>(0).x, position->getSize(), sizeof(Vector3f)));
		// Works on entry i of the list, so it comes after the peer has read the group, and the
		// entry is read anew afterwards.
		ASSERT_TRUE(graph.collapse_geometry(merged.geometries, i, 128, 128));
		ours += numTriangles(merged.geometries[i]);
		our_error = std::max(our_error, (double)merged.geometries[i]->getVisibilityError());
	}
	RecordProperty("triangles", (int)ours);
	RecordProperty("peer_triangles", (int)peer);
	RecordProperty("error_micro", (int)(our_error * 1e6));
	RecordProperty("peer_error_micro", (int)(peer_error * 1e6));
	// Reducing a curved rock has to cost something; zero would mean that the error was lost.
	EXPECT_GT(our_error, 0.0);
	EXPECT_LE((double)ours, (double)peer * 1.25);
}

#endif

#ifdef NORVANE_TEST_METIS

// the records cut about as few connections as a k-way partition into as many groups
TEST(MeshGraphPeer, Grouping) {
	Shape shape = makeRock(48, 64);
	MeshGeometry source;
	Level level;
	makeLevel0(level, source, shape, 64, 64);
	MeshGeometryGraph graph;
	Array<MeshGeometryGraph::Connections> connections;
	ASSERT_TRUE(graph.create_connections(connections, level.geometries));
	Array<Vector4u> islands;
	graph.create_islands(islands, level.geometries, connections);
	idx_t num = (idx_t)level.geometries.size();
	// The value -1 marks a cluster in no record. Each one has to be overwritten below, as spread()
	// uses the values as indices.
	std::vector<idx_t> ours(num, -1);
	for(uint32_t i = 0; i < islands.size(); i++) {
		// A record names up to four clusters and Maxu32 ends it early: (5, 9, Maxu32, Maxu32) puts
		// clusters 5 and 9 in group i.
		for(uint32_t j = 0; j < 4 && islands[i][j] != Maxu32; j++) ours[islands[i][j]] = (idx_t)i;
	}
	// Compressed adjacency: the neighbours of cluster i lie in adjncy from xadj[i] up to, not
	// including, xadj[i + 1]. Two clusters with 2 and 3 neighbours give xadj 0, 2, 5.
	std::vector<idx_t> xadj(1, 0), adjncy, adjwgt;
	for(idx_t i = 0; i < num; i++) {
		for(auto it = connections[i].begin(); it; ++it) {
			adjncy.push_back((idx_t)it->key);
			adjwgt.push_back((idx_t)it->data);
		}
		xadj.push_back((idx_t)adjncy.size());
	}
	// The peer gets as many parts as there are records, since more parts tend to raise the cut by
	// themselves.
	idx_t ncon = 1, parts = (idx_t)islands.size(), cut = 0;
	std::vector<idx_t> part(num, 0);
	idx_t options[METIS_NOPTIONS];
	METIS_SetDefaultOptions(options);
	options[METIS_OPTION_SEED] = 1;
	// The null arguments leave all clusters at equal weight and the parts at equal target size.
	ASSERT_EQ(METIS_PartGraphKway(&num, &ncon, xadj.data(), adjncy.data(), nullptr, nullptr, adjwgt.data(), &parts, nullptr, nullptr, options, &cut, part.data()), METIS_OK);
	auto edgeCut = [&](const std::vector<idx_t> &groups) {
		int64_t ret = 0;
		for(idx_t i = 0; i < num; i++) {
			for(idx_t k = xadj[i]; k < xadj[i + 1]; k++) ret += (groups[i] != groups[adjncy[k]]) ? adjwgt[k] : 0;
		}
		// Every connection is stored at both ends: one of weight 6 between two groups adds 12 and
		// counts 6.
		return ret / 2;
	};
	auto spread = [&](const std::vector<idx_t> &groups) {
		std::vector<uint32_t> sizes(parts, 0);
		for(idx_t g : groups) sizes[g]++;
		// The peer may leave parts empty; counting them would put the minimum at 0.
		sizes.erase(std::remove(sizes.begin(), sizes.end(), 0u), sizes.end());
		return *std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end());
	};
	int64_t our_cut = edgeCut(ours), peer_cut = edgeCut(part);
	RecordProperty("edge_cut", (int)our_cut);
	RecordProperty("peer_edge_cut", (int)peer_cut);
	RecordProperty("spread", (int)spread(ours));
	RecordProperty("peer_spread", (int)spread(part));
	// Checks edgeCut() against the cut that the peer reports itself.
	EXPECT_EQ(peer_cut, (int64_t)cut);
	EXPECT_LE((double)our_cut, (double)peer_cut * 1.5);
	// Records hold one to four clusters, so 4 - 1 = 3 is the widest spread.
	EXPECT_LE(spread(ours), 3u);
}

#endif
