// Cluster graph of a 1M-triangle noisy terrain with clusters of at most 255
// vertices and 384 triangles, without a pool and with 4 and 8 workers, beside
// a pipeline of the peer library written here: its meshlet builder for the
// finest level, METIS k-way partitions of the cluster adjacency into groups
// of about four, and per group its simplifier with locked borders to half
// the triangles, whose result is cut into meshlets again, level by level.
// The peer's groups of a level are shared out over the same number of
// threads. The program prints the time ratio (ours / peer) of each thread
// count; both report the clusters of the finest level and the geometries of
// the whole hierarchy.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif
#ifdef NORVANE_BENCH_METIS
	#include <metis.h>
#endif

#include <BenchPeer.h>
#include <BenchRatio.h>

#include <core/PelkAsync.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshGraph.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::seconds;

	// Both sides get these limits, so the cluster counts are comparable. Corners inside a meshlet
	// are stored as single bytes in buildMeshlets, and with 255 vertices the highest local number
	// is 254, which still fits.
	constexpr uint32_t MaxVertices = 255;
	constexpr uint32_t MaxTriangles = 384;

	struct Surface {
		std::vector<Vector3f> positions;
		std::vector<uint32_t> indices;
	};

	// The value is a hash of the grid coordinates with wrapping unsigned arithmetic, so every run
	// builds the same terrain. Only the low 16 bits are kept, which gives a result from 0 to 1
	// inclusive.
	float noise(uint32_t x, uint32_t y) {
		uint32_t h = x * 73856093u ^ y * 19349663u;
		h ^= h >> 13;
		h *= 0x5bd1e995u;
		h ^= h >> 15;
		return (float)(h & 0xffffu) / 65535.0f;
	}

	/// 708 x 708 cells (1,002,528 triangles): rolling hills plus noise.
	const Surface &terrain() {
		static Surface ret;
		// The surface is built on the first call and kept for the later ones. Both benchmarks ask
		// for it before their loops, so its cost stays out of the timing.
		if(ret.indices.empty()) {
			const uint32_t n = 708;
			for(uint32_t y = 0; y <= n; y++) {
				for(uint32_t x = 0; x <= n; x++) {
					float fx = (float)x / (float)n, fy = (float)y / (float)n;
					float z = 0.05f * std::sin(fx * 12.0f) * std::cos(fy * 9.0f) + 0.004f * noise(x, y);
					ret.positions.push_back(Vector3f(fx, fy, z));
				}
			}
			for(uint32_t y = 0; y < n; y++) {
				for(uint32_t x = 0; x < n; x++) {
					// A row has n + 1 = 709 vertices, one more than its cells. The cell x = 0, y =
					// 1 has i0 = 709, i1 = 710, i2 = 1419 and i3 = 1418, and its two triangles
					// share the diagonal i0 to i2 with the same winding.
					uint32_t i0 = y * (n + 1) + x, i1 = i0 + 1, i2 = i1 + n + 1, i3 = i0 + n + 1;
					ret.indices.insert(ret.indices.end(), { i0, i1, i2, i2, i3, i0 });
				}
			}
		}
		return ret;
	}

	MeshGeometry *makeGeometry(const Surface &surface) {
		MeshGeometry *geometry = new MeshGeometry();
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)surface.indices.size());
		indices->setData(surface.indices.data(), FormatRu32, (uint32_t)surface.indices.size(), 1);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)surface.positions.size(), nullptr, 0);
		position->setData(surface.positions.data(), (uint32_t)surface.positions.size(), sizeof(Vector3f));
		geometry->addAttribute(position, indices);
		return geometry;
	}

	/// Ours: the hierarchy of a fresh copy (the source is reordered into islands).
	double ours(const Surface &surface, Async *async, uint32_t &num_clusters, uint32_t &num_geometries) {
		// The copy is made before the clock starts, and the counting and deleting below come after
		// it stops, so only the graph creation is measured.
		MeshGeometry *geometry = makeGeometry(surface);
		Array<MeshGeometry*> geometries;
		Clock::time_point t0 = Clock::now();
		bool done = MeshGraph::create(geometries, geometry, MaxVertices, MaxTriangles, nullptr, async);
		Clock::time_point t1 = Clock::now();
		num_clusters = 0;
		// A geometry without children belongs to the finest level; the comparison adds 1 for it
		// and 0 for the others.
		for(const MeshGeometry *g : geometries) num_clusters += (g->getNumChildren() == 0);
		num_geometries = geometries.size();
		for(MeshGeometry *g : geometries) delete g;
		delete geometry;
		// A failure is reported only after everything has been released. The caller tells it from
		// a time by the negative sign.
		if(!done) return -1.0;
		return seconds(t0, t1);
	}

#if defined(NORVANE_BENCH_MESHOPTIMIZER) && defined(NORVANE_BENCH_METIS)

	/// One cluster of the peer pipeline: triangles over the global vertices.
	using Cluster = std::vector<uint32_t>;

	/// The meshlets of a triangle list over the global vertices.
	void buildMeshlets(const std::vector<uint32_t> &indices, const std::vector<Vector3f> &positions, std::vector<Cluster> &clusters) {
		// meshlets over a compact local vertex range
		std::vector<uint32_t> local(indices.size()), globals;
		std::vector<uint32_t> remap;
		{
			// Sorting (vertex, corner) pairs brings equal vertices together, and each new vertex
			// takes the next local number. The indices 7, 3, 7 sort to (3,1), (7,0), (7,2), which
			// gives globals 3, 7 and local 1, 0, 1.
			std::vector<std::pair<uint32_t, uint32_t>> order(indices.size());
			for(size_t i = 0; i < indices.size(); i++) order[i] = { indices[i], (uint32_t)i };
			std::sort(order.begin(), order.end());
			for(size_t i = 0; i < order.size(); i++) {
				if(i == 0 || order[i].first != order[i - 1].first) globals.push_back(order[i].first);
				local[order[i].second] = (uint32_t)globals.size() - 1;
			}
		}
		// Only the vertices in use are copied, so the cost of a small group does not grow with the
		// whole terrain.
		std::vector<Vector3f> vertices(globals.size());
		for(size_t i = 0; i < globals.size(); i++) vertices[i] = positions[globals[i]];
		// The bound is the worst case, and the three arrays must have room for it before the
		// build. Only the first count meshlets are filled.
		size_t bound = meshopt_buildMeshletsBound(local.size(), MaxVertices, MaxTriangles);
		std::vector<meshopt_Meshlet> meshlets(bound);
		std::vector<unsigned int> meshlet_vertices(bound * MaxVertices);
		std::vector<unsigned char> meshlet_triangles(bound * MaxTriangles * 3);
		size_t count = meshopt_buildMeshlets(meshlets.data(), meshlet_vertices.data(), meshlet_triangles.data(), local.data(), local.size(), &vertices[0].x, vertices.size(), sizeof(Vector3f), MaxVertices, MaxTriangles, 0.0f);
		for(size_t m = 0; m < count; m++) {
			const meshopt_Meshlet &meshlet = meshlets[m];
			Cluster cluster(meshlet.triangle_count * 3);
			// A corner goes through three tables: the byte selects an entry of the meshlet's
			// vertex list, that entry is a local number, and globals turns it into a terrain
			// vertex. Global numbers let groupClusters recognise vertices shared between clusters.
			for(uint32_t k = 0; k < meshlet.triangle_count * 3; k++) cluster[k] = globals[meshlet_vertices[meshlet.vertex_offset + meshlet_triangles[meshlet.triangle_offset + k]]];
			clusters.push_back(std::move(cluster));
		}
	}

	/// Groups of about four clusters by a k-way partition of the shared-vertex graph.
	void groupClusters(const std::vector<Cluster> &clusters, std::vector<std::vector<uint32_t>> &groups) {
		idx_t num = (idx_t)clusters.size();
		groups.clear();
		// Up to four clusters form a single group without a partition, which is how the last
		// levels come together.
		if(num <= 4) {
			groups.push_back({});
			for(idx_t i = 0; i < num; i++) groups.back().push_back((uint32_t)i);
			return;
		}
		std::vector<std::pair<uint32_t, uint32_t>> owners;
		for(uint32_t c = 0; c < clusters.size(); c++) {
			for(uint32_t v : clusters[c]) owners.push_back({ v, c });
		}
		std::sort(owners.begin(), owners.end());
		// A cluster names a vertex once per triangle corner. Without removing the repeats, the
		// edge weights would count corners instead of shared vertices, and a cluster could become
		// its own neighbour.
		owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
		std::vector<std::vector<std::pair<uint32_t, uint32_t>>> adjacency(clusters.size());
		for(size_t i = 0; i < owners.size();) {
			size_t j = i;
			while(j < owners.size() && owners[j].first == owners[i].first) j++;
			// Every two clusters at this vertex are entered in both directions, because METIS
			// expects a symmetric graph.
			for(size_t a = i; a < j; a++) {
				for(size_t b = i; b < j; b++) {
					if(a != b) adjacency[owners[a].second].push_back({ owners[b].second, 1 });
				}
			}
			i = j;
		}
		// The graph is packed as compressed rows: the neighbours of cluster c lie in adjncy from
		// xadj[c] up to xadj[c + 1]. Equal neighbours merge into one edge weighted by the number
		// of shared vertices, so a list naming 2, 2, 5 becomes neighbours 2 and 5 with weights 2
		// and 1.
		std::vector<idx_t> xadj(1, 0), adjncy, adjwgt;
		for(std::vector<std::pair<uint32_t, uint32_t>> &list : adjacency) {
			std::sort(list.begin(), list.end());
			for(size_t i = 0; i < list.size();) {
				size_t j = i;
				while(j < list.size() && list[j].first == list[i].first) j++;
				adjncy.push_back((idx_t)list[i].first);
				adjwgt.push_back((idx_t)(j - i));
				i = j;
			}
			xadj.push_back((idx_t)adjncy.size());
		}
		// The number of parts is rounded up: 5 clusters give 2 parts and 9 give 3.
		idx_t ncon = 1, parts = (num + 3) / 4, cut = 0;
		std::vector<idx_t> part(num, 0);
		idx_t options[METIS_NOPTIONS];
		METIS_SetDefaultOptions(options);
		// A fixed seed keeps the partition the same from run to run.
		options[METIS_OPTION_SEED] = 1;
		METIS_PartGraphKway(&num, &ncon, xadj.data(), adjncy.data(), nullptr, nullptr, adjwgt.data(), &parts, nullptr, nullptr, options, &cut, part.data());
		groups.assign(parts, {});
		for(idx_t i = 0; i < num; i++) groups[part[i]].push_back((uint32_t)i);
		// A k-way partition may leave parts empty. They are dropped because reduceGroup takes the
		// address of its first vertex and so needs at least one cluster.
		groups.erase(std::remove_if(groups.begin(), groups.end(), [](const std::vector<uint32_t> &g) { return g.empty(); }), groups.end());
	}

	/// One group merged, simplified with locked borders to half, and cut into meshlets.
	void reduceGroup(const std::vector<Cluster> &clusters, const std::vector<uint32_t> &group, const std::vector<Vector3f> &positions, std::vector<Cluster> &result) {
		std::vector<uint32_t> merged;
		// Clusters that meet keep the same global numbers along their seam, so the seam becomes
		// interior to the merged mesh and can be simplified. Only the outline of the group stays
		// locked, which keeps it matching its neighbours.
		for(uint32_t c : group) merged.insert(merged.end(), clusters[c].begin(), clusters[c].end());
		std::vector<uint32_t> globals(merged);
		std::sort(globals.begin(), globals.end());
		globals.erase(std::unique(globals.begin(), globals.end()), globals.end());
		std::vector<uint32_t> local(merged.size());
		for(size_t i = 0; i < merged.size(); i++) local[i] = (uint32_t)(std::lower_bound(globals.begin(), globals.end(), merged[i]) - globals.begin());
		std::vector<Vector3f> vertices(globals.size());
		for(size_t i = 0; i < globals.size(); i++) vertices[i] = positions[globals[i]];
		std::vector<uint32_t> simplified(local.size());
		float error = 0.0f;
		// Dividing by 6 before multiplying by 3 halves the triangles and keeps whole ones: 1152
		// indices give 576, and 15 give 6. The target never falls below one triangle.
		size_t target = std::max<size_t>(local.size() / 6 * 3, 3);
		// The locked border or the error limit can stop the simplifier above the target, so count
		// may be larger than asked for.
		size_t count = meshopt_simplify(simplified.data(), local.data(), local.size(), &vertices[0].x, vertices.size(), sizeof(Vector3f), target, 1e-2f, meshopt_SimplifyLockBorder, &error);
		simplified.resize(count);
		// The simplifier picks among existing vertices and makes no new ones, so all levels can
		// share the original positions.
		for(uint32_t &v : simplified) v = globals[v];
		buildMeshlets(simplified, positions, result);
	}

	/// The peer pipeline; false when a level stops shrinking.
	double peer(const Surface &surface, uint32_t threads, uint32_t &num_clusters, uint32_t &num_geometries) {
		Clock::time_point t0 = Clock::now();
		std::vector<Cluster> level;
		buildMeshlets(surface.indices, surface.positions, level);
		num_clusters = (uint32_t)level.size();
		num_geometries = num_clusters;
		std::vector<std::vector<uint32_t>> groups;
		while(level.size() > 1) {
			groupClusters(level, groups);
			// Each group writes to its own slot, and the slots exist before a thread starts, so
			// the workers need no lock. Gathering them in group order makes the next level
			// independent of which thread finishes first.
			std::vector<std::vector<Cluster>> results(groups.size());
			std::atomic<uint32_t> next(0);
			auto work = [&]() {
				// The atomic increment hands out each group once, and a worker stops at the first
				// number past the end.
				for(uint32_t g; (g = next++) < groups.size();) reduceGroup(level, groups[g], surface.positions, results[g]);
			};
			if(threads <= 1) work();
			else {
				std::vector<std::thread> pool;
				for(uint32_t t = 0; t < threads; t++) pool.emplace_back(work);
				for(std::thread &t : pool) t.join();
			}
			std::vector<Cluster> coarser;
			for(std::vector<Cluster> &result : results) {
				for(Cluster &cluster : result) coarser.push_back(std::move(cluster));
			}
			// Without this exit, a level that can no longer be reduced would repeat forever. The
			// stalled result is not counted, and the time spent on it is still part of the return
			// value.
			if(coarser.size() >= level.size()) break;
			num_geometries += (uint32_t)coarser.size();
			level = std::move(coarser);
		}
		return seconds(t0, Clock::now());
	}

#else

	double peer(const Surface&, uint32_t, uint32_t &num_clusters, uint32_t &num_geometries) {
		// The zero time tells the benchmark that there is no peer to run.
		num_clusters = num_geometries = 0;
		return 0.0;
	}

#endif

	void BM_MeshGraph(benchmark::State &state) {
		const Surface &surface = terrain();
		uint32_t threads = (uint32_t)state.range(0);
		Async async;
		// With 0 threads the pool is never started and ours() receives a null pointer. Starting it
		// here keeps thread creation out of the measured time.
		if(threads) async.init(threads, 1 << 20);
		uint32_t clusters = 0, geometries = 0;
		for(auto _ : state) {
			double t = ours(surface, (threads) ? &async : nullptr, clusters, geometries);
			if(t < 0.0) {
				state.SkipWithError("the graph failed");
				// Leaving by break instead of return lets the shutdown below still run.
				break;
			}
			state.SetIterationTime(t);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(surface.indices.size() / 3));
		state.counters["clusters"] = clusters;
		state.counters["geometries"] = geometries;
		if(threads) async.shutdown();
	}

	void BM_MeshGraph_meshopt(benchmark::State &state) {
		const Surface &surface = terrain();
		uint32_t threads = (uint32_t)state.range(0);
		uint32_t clusters = 0, geometries = 0;
		for(auto _ : state) {
			// The argument 0 means no pool on our side, and its counterpart here is one thread.
			double t = peer(surface, std::max(threads, 1u), clusters, geometries);
			if(t <= 0.0) {
				state.SkipWithError("the peer libraries were not found");
				break;
			}
			state.SetIterationTime(t);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(surface.indices.size() / 3));
		state.counters["clusters"] = clusters;
		state.counters["geometries"] = geometries;
	}

} // namespace

// no pool, 4 and 8 workers; the peer runs its groups on 1, 4 and 8 threads
BENCHMARK(BM_MeshGraph)->ArgName("threads")->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
// The arguments match those of our benchmark, so each thread count has a row on either side for
// the ratio.
BENCHMARK(BM_MeshGraph_meshopt)->ArgName("threads")->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
NORVANE_BENCH_RATIO("BM_MeshGraph", "BM_MeshGraph_meshopt");
