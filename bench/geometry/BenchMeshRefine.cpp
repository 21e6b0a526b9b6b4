// Three subdivision steps on about 100k primitives, one thread each: Loop on
// a 100,352-triangle torus and Catmull-Clark on a 99,856-quadrilateral torus,
// against OpenSubdiv (topology from a descriptor, RefineUniform to level 3,
// PrimvarRefiner::Interpolate of the positions level by level) and, as a
// second opinion, CGAL's Subdivision_method_3 on a Surface_mesh built in the
// iteration. Every side starts from the same positions and corner lists and
// ends with the positions of the third level. The OpenSubdiv pairs run ours
// and the peer one after the other in each of five iterations and print the
// best time of either side and their ratio, ours / peer ("ratio"): argument 1
// with both sides in a heap that keeps its pages (the peer's working blocks
// then come back without faults, as in a process that has run before),
// argument 0 with the heap as it is, where each side's large blocks are fresh
// pages in every iteration. They also show, outside the timing, how many of
// our points have no peer point within 1e-5 ("points_apart") and the largest
// distance to the nearest peer point among the others ("max_difference"). The
// CGAL ratios, printed after the runs, divide our rows' time by CGAL's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_OPENSUBDIV
	#include <opensubdiv/far/primvarRefiner.h>
	#include <opensubdiv/far/topologyDescriptor.h>
	#include <opensubdiv/far/topologyRefinerFactory.h>
#endif
#ifdef NORVANE_BENCH_CGAL
	#include <CGAL/Simple_cartesian.h>
	#include <CGAL/Surface_mesh.h>
	#include <CGAL/subdivision_method_3.h>
#endif

#include <BenchHeap.h>
#include <BenchPeer.h>
#include <BenchRatio.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshRefine.h>

using namespace Pelk;

namespace {

	constexpr uint32_t Steps = 3;

	/// a closed torus of shared positions: n x n quadrilaterals, or twice as many triangles
	struct Surface {
		std::vector<Vector3f> positions;
		std::vector<uint32_t> indices;
		uint32_t corners;
	};

	Surface makeTorus(uint32_t n, bool quadrilaterals) {
		Surface ret;
		ret.corners = (quadrilaterals) ? 4 : 3;
		for(uint32_t r = 0; r < n; r++) {
			float u = 6.2831853f * (float)r / (float)n;
			for(uint32_t s = 0; s < n; s++) {
				float v = 6.2831853f * (float)s / (float)n;
				float d = 1.0f + 0.3f * std::cos(v);
				ret.positions.push_back(Vector3f(d * std::cos(u), d * std::sin(u), 0.3f * std::sin(v)));
			}
		}
		for(uint32_t r = 0; r < n; r++) {
			for(uint32_t s = 0; s < n; s++) {
				uint32_t i0 = r * n + s, i1 = r * n + (s + 1) % n, i2 = ((r + 1) % n) * n + (s + 1) % n, i3 = ((r + 1) % n) * n + s;
				if(quadrilaterals) ret.indices.insert(ret.indices.end(), { i0, i3, i2, i1 });
				else ret.indices.insert(ret.indices.end(), { i0, i3, i2, i2, i1, i0 });
			}
		}
		return ret;
	}

	const Surface &triangles() {
		static const Surface ret = makeTorus(224, false);
		return ret;
	}

	const Surface &quadrilaterals() {
		static const Surface ret = makeTorus(316, true);
		return ret;
	}

	void build(MeshGeometry &geometry, const Surface &surface) {
		MeshIndices::Type type = (surface.corners == 4) ? MeshIndices::TypeQuadrilateral : MeshIndices::TypeTriangle;
		MeshIndices *indices = new MeshIndices(type, FormatRu32, (uint32_t)surface.indices.size(), "positions");
		indices->setData(surface.indices.data(), FormatRu32, (uint32_t)surface.indices.size(), 1);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)surface.positions.size(), "position", 0);
		position->setData(surface.positions.data(), (uint32_t)surface.positions.size(), sizeof(Vector3f));
		geometry.addAttribute(position, indices);
	}

	#ifdef NORVANE_BENCH_OPENSUBDIV
		namespace Osd = OpenSubdiv;

		struct PeerVertex {
			void Clear(void * = nullptr) { p[0] = p[1] = p[2] = 0.0f; }
			void AddWithWeight(const PeerVertex &src, float weight) {
				p[0] += src.p[0] * weight;
				p[1] += src.p[1] * weight;
				p[2] += src.p[2] * weight;
			}
			float p[3];
		};

		/// The peer's points of the last level; src ends at them.
		uint64_t refineOpenSubdiv(const Surface &surface, std::vector<PeerVertex> &vertices, const PeerVertex *&src) {
			uint32_t num_faces = (uint32_t)(surface.indices.size() / surface.corners);
			std::vector<int> sizes(num_faces, (int)surface.corners);
			std::vector<int> corners(surface.indices.begin(), surface.indices.end());
			using Descriptor = Osd::Far::TopologyDescriptor;
			Descriptor descriptor;
			descriptor.numVertices = (int)surface.positions.size();
			descriptor.numFaces = (int)num_faces;
			descriptor.numVertsPerFace = sizes.data();
			descriptor.vertIndicesPerFace = corners.data();
			Osd::Sdc::Options options;
			options.SetVtxBoundaryInterpolation(Osd::Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
			Osd::Sdc::SchemeType scheme = (surface.corners == 4) ? Osd::Sdc::SCHEME_CATMARK : Osd::Sdc::SCHEME_LOOP;
			Osd::Far::TopologyRefiner *refiner = Osd::Far::TopologyRefinerFactory<Descriptor>::Create(descriptor, Osd::Far::TopologyRefinerFactory<Descriptor>::Options(scheme, options));
			refiner->RefineUniform(Osd::Far::TopologyRefiner::UniformOptions(Steps));
			vertices.resize(refiner->GetNumVerticesTotal());
			for(size_t i = 0; i < surface.positions.size(); i++) {
				vertices[i].p[0] = surface.positions[i].x;
				vertices[i].p[1] = surface.positions[i].y;
				vertices[i].p[2] = surface.positions[i].z;
			}
			Osd::Far::PrimvarRefiner primvar(*refiner);
			PeerVertex *level_src = vertices.data();
			for(int level = 1; level <= (int)Steps; level++) {
				PeerVertex *dst = level_src + refiner->GetLevel(level - 1).GetNumVertices();
				primvar.Interpolate(level, level_src, dst);
				level_src = dst;
			}
			src = level_src;
			uint64_t ret = (uint64_t)refiner->GetLevel(Steps).GetNumVertices();
			delete refiner;
			return ret;
		}

		std::vector<Vector3f> peerPoints(const Surface &surface) {
			std::vector<PeerVertex> vertices;
			const PeerVertex *src = nullptr;
			uint64_t size = refineOpenSubdiv(surface, vertices, src);
			std::vector<Vector3f> ret(size);
			for(uint64_t i = 0; i < size; i++) ret[i] = Vector3f(src[i].p[0], src[i].p[1], src[i].p[2]);
			return ret;
		}

		/// Nearest peer point of each of ours on a grid of 1e-3 cells; only the
		/// cells within 1e-5 of a point are searched.
		void comparePoints(benchmark::State &state, const std::vector<Vector3f> &ours, const std::vector<Vector3f> &peer) {
			constexpr float Cell = 1e-3f, Tolerance = 1e-5f;
			auto key = [](int64_t x, int64_t y, int64_t z) { return (uint64_t)((x & 0x1fffff) | ((y & 0x1fffff) << 21) | ((z & 0x1fffff) << 42)); };
			std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
			grid.reserve(peer.size());
			for(uint32_t i = 0; i < peer.size(); i++) {
				const Vector3f &p = peer[i];
				grid[key((int64_t)std::floor(p.x / Cell), (int64_t)std::floor(p.y / Cell), (int64_t)std::floor(p.z / Cell))].push_back(i);
			}
			uint64_t apart = 0;
			float largest = 0.0f;
			for(const Vector3f &p : ours) {
				int64_t lo[3], hi[3];
				const float c[3] = { p.x, p.y, p.z };
				for(uint32_t k = 0; k < 3; k++) {
					lo[k] = (int64_t)std::floor((c[k] - Tolerance) / Cell);
					hi[k] = (int64_t)std::floor((c[k] + Tolerance) / Cell);
				}
				float nearest = INFINITY;
				for(int64_t x = lo[0]; x <= hi[0]; x++) {
					for(int64_t y = lo[1]; y <= hi[1]; y++) {
						for(int64_t z = lo[2]; z <= hi[2]; z++) {
							auto it = grid.find(key(x, y, z));
							if(it == grid.end()) continue;
							for(uint32_t i : it->second) nearest = std::min(nearest, length(peer[i] - p));
						}
					}
				}
				if(nearest > Tolerance) apart++;
				else largest = std::max(largest, nearest);
			}
			state.counters["points_apart"] = benchmark::Counter((double)apart);
			state.counters["max_difference"] = benchmark::Counter((double)largest);
			if(ours.size() != peer.size()) state.counters["points_apart"] = benchmark::Counter((double)std::max(ours.size(), peer.size()));
		}
	#endif

	void runOurs(benchmark::State &state, const Surface &surface) {
		MeshGeometry src;
		build(src, surface);
		uint64_t positions = 0;
		for(auto _ : state) {
			MeshGeometry dest;
			if(!MeshRefine::subdiv(&dest, &src, Steps)) {
				state.SkipWithError("subdivision failed");
				return;
			}
			positions = dest.getAttribute(MeshAttribute::TypePosition, 0)->getSize();
			benchmark::DoNotOptimize(dest.getAttribute(0)->getData());
		}
		state.counters["positions"] = benchmark::Counter((double)positions);
		state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(surface.indices.size() / surface.corners));
	}

	void BM_MeshRefineLoop(benchmark::State &state) { runOurs(state, triangles()); }
	void BM_MeshRefineCatmullClark(benchmark::State &state) { runOurs(state, quadrilaterals()); }

	#ifdef NORVANE_BENCH_OPENSUBDIV
		/// Our three steps and the result's release, timed without copying the points out.
		bool refineOurs(const MeshGeometry &src, std::vector<Vector3f> &points, double &time) {
			using NorvaneBench::Clock;
			Clock::time_point t0 = Clock::now();
			MeshGeometry *dest = new MeshGeometry();
			bool done = MeshRefine::subdiv(dest, &src, Steps);
			Clock::time_point t1 = Clock::now();
			if(done) {
				const MeshAttribute *attribute = dest->getAttribute(MeshAttribute::TypePosition, 0);
				points.resize(attribute->getSize());
				for(uint32_t i = 0; i < attribute->getSize(); i++) points[i] = attribute->get<Vector3f>(i);
			}
			Clock::time_point t2 = Clock::now();
			delete dest;
			time = NorvaneBench::seconds(t0, t1) + NorvaneBench::seconds(t2, Clock::now());
			return done;
		}

		/// ours then the peer in every iteration, each with the release of its result; the best time of either side
		void runPair(benchmark::State &state, const Surface &surface) {
			MeshGeometry src;
			build(src, surface);
			// room for the peer's largest working set, three levels of topology over a million faces
			std::optional<NorvaneBench::HeapBlocks> heap;
			if(state.range(0)) heap.emplace((size_t)1536 << 20);
			std::vector<Vector3f> points;
			double our_best = std::numeric_limits<double>::infinity(), peer_best = our_best;
			for(auto _ : state) {
				double our_time = 0.0;
				if(!refineOurs(src, points, our_time)) {
					state.SkipWithError("subdivision failed");
					return;
				}
				NorvaneBench::Clock::time_point t0 = NorvaneBench::Clock::now();
				{
					std::vector<PeerVertex> vertices;
					const PeerVertex *peer = nullptr;
					refineOpenSubdiv(surface, vertices, peer);
					benchmark::DoNotOptimize(peer);
				}
				double peer_time = NorvaneBench::seconds(t0, NorvaneBench::Clock::now());
				our_best = std::min(our_best, our_time);
				peer_best = std::min(peer_best, peer_time);
				state.SetIterationTime(our_time + peer_time);
			}
			NorvaneBench::report_best(state, our_best, peer_best);
			state.counters["positions"] = benchmark::Counter((double)points.size());
			comparePoints(state, points, peerPoints(surface));
		}

		void BM_MeshRefineLoop_OpenSubdiv(benchmark::State &state) { runPair(state, triangles()); }
		void BM_MeshRefineCatmullClark_OpenSubdiv(benchmark::State &state) { runPair(state, quadrilaterals()); }
	#endif

	#ifdef NORVANE_BENCH_CGAL
		using Kernel = CGAL::Simple_cartesian<double>;
		using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;

		void runCGAL(benchmark::State &state, const Surface &surface) {
			uint32_t num_faces = (uint32_t)(surface.indices.size() / surface.corners);
			uint64_t positions = 0;
			for(auto _ : state) {
				SurfaceMesh mesh;
				std::vector<SurfaceMesh::Vertex_index> vertices;
				vertices.reserve(surface.positions.size());
				for(const Vector3f &p : surface.positions) vertices.push_back(mesh.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
				for(uint32_t i = 0; i < num_faces; i++) {
					const uint32_t *c = surface.indices.data() + (size_t)i * surface.corners;
					if(surface.corners == 4) mesh.add_face(vertices[c[0]], vertices[c[1]], vertices[c[2]], vertices[c[3]]);
					else mesh.add_face(vertices[c[0]], vertices[c[1]], vertices[c[2]]);
				}
				if(surface.corners == 4) CGAL::Subdivision_method_3::CatmullClark_subdivision(mesh, CGAL::parameters::number_of_iterations(Steps));
				else CGAL::Subdivision_method_3::Loop_subdivision(mesh, CGAL::parameters::number_of_iterations(Steps));
				positions = mesh.number_of_vertices();
				benchmark::DoNotOptimize(positions);
			}
			state.counters["positions"] = benchmark::Counter((double)positions);
			state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)num_faces);
		}

		void BM_MeshRefineLoop_CGAL(benchmark::State &state) { runCGAL(state, triangles()); }
		void BM_MeshRefineCatmullClark_CGAL(benchmark::State &state) { runCGAL(state, quadrilaterals()); }
	#endif

} // namespace

BENCHMARK(BM_MeshRefineLoop)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshRefineCatmullClark)->Iterations(3)->Unit(benchmark::kMillisecond);
#ifdef NORVANE_BENCH_OPENSUBDIV
BENCHMARK(BM_MeshRefineLoop_OpenSubdiv)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshRefineCatmullClark_OpenSubdiv)->Arg(1)->Arg(0)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
#ifdef NORVANE_BENCH_CGAL
BENCHMARK(BM_MeshRefineLoop_CGAL)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshRefineCatmullClark_CGAL)->Iterations(3)->Unit(benchmark::kMillisecond);
// our rows' time / CGAL's, printed after the runs
NORVANE_BENCH_RATIO("BM_MeshRefineLoop", "BM_MeshRefineLoop_CGAL");
NORVANE_BENCH_RATIO("BM_MeshRefineCatmullClark", "BM_MeshRefineCatmullClark_CGAL");
#endif
