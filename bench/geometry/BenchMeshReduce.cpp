// Edge-collapse reduction against the peers, one thread each, on a 1M-triangle
// noisy terrain, a 500k-triangle UV sphere and a 1M-triangle noisy rock, to
// 10 % and 1 % of the triangles: our normal mode against meshopt_simplify with
// locked borders, our forced mode against meshopt_simplify without locked
// borders, and our normal mode against the Garland-Heckbert plane policies of
// CGAL's surface mesh simplification (terrain and sphere).
// Every iteration times ours and the peer on the same welded input, one after
// the other; the meshoptimizer pairs run five iterations and compare the best
// time of either side, both in the heap as it is and in a heap that keeps its
// pages. Besides the time ratio (ours / peer) each pair reports both triangle
// counts and both two-sided Hausdorff errors, the larger of the largest
// distance from a source vertex (a strided sample) to the reduced surface and
// from a reduced vertex to the source surface, relative to the bounding box
// diagonal, and both mean distances, the larger of those two directions' means.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include <benchmark/benchmark.h>

#ifdef NORVANE_BENCH_MESHOPTIMIZER
	#include <meshoptimizer.h>
#endif
#ifdef NORVANE_BENCH_CGAL
	#include <CGAL/Simple_cartesian.h>
	#include <CGAL/Surface_mesh.h>
	#include <CGAL/Surface_mesh_simplification/edge_collapse.h>
	#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/GarlandHeckbert_plane_policies.h>
#endif

#include <BenchHeap.h>
#include <BenchPeer.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshReduce.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::seconds;

	/// A welded triangle surface.
	struct Surface {
		std::vector<Vector3f> positions;
		std::vector<uint32_t> indices;
	};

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
		if(ret.indices.empty()) {
			const uint32_t n = 708;
			for(uint32_t y = 0; y <= n; y++) {
				for(uint32_t x = 0; x <= n; x++) {
					float px = (float)x / (float)n, py = (float)y / (float)n;
					float h = 0.08f * std::sin(px * 9.0f) * std::cos(py * 7.0f) + 0.004f * noise(x, y);
					ret.positions.push_back(Vector3f(px, py, h));
				}
			}
			for(uint32_t y = 0; y < n; y++) {
				for(uint32_t x = 0; x < n; x++) {
					uint32_t i0 = y * (n + 1) + x, i1 = i0 + 1, i2 = i1 + n + 1, i3 = i0 + n + 1;
					ret.indices.insert(ret.indices.end(), { i0, i1, i2, i2, i3, i0 });
				}
			}
		}
		return ret;
	}

	/// A closed surface over the directions of a UV sphere: rings - 1 rings of segments
	/// points and the two poles, welded; point maps a unit direction and the point's
	/// ring and segment (0 at the poles) to the surface.
	template <class Point> Surface uv_surface(uint32_t rings, uint32_t segments, const Point &point) {
		Surface ret;
		ret.positions.push_back(point(Vector3f(0.0f, 0.0f, 1.0f), 0, 0));
		for(uint32_t r = 1; r < rings; r++) {
			float theta = 3.14159265f * (float)r / (float)rings;
			for(uint32_t s = 0; s < segments; s++) {
				float phi = 6.28318531f * (float)s / (float)segments;
				ret.positions.push_back(point(Vector3f(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)), r, s));
			}
		}
		ret.positions.push_back(point(Vector3f(0.0f, 0.0f, -1.0f), rings, 0));
		uint32_t south = (uint32_t)ret.positions.size() - 1;
		auto ring = [&](uint32_t r, uint32_t s) { return 1 + (r - 1) * segments + s % segments; };
		for(uint32_t s = 0; s < segments; s++) ret.indices.insert(ret.indices.end(), { 0, ring(1, s), ring(1, s + 1) });
		for(uint32_t r = 1; r + 1 < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				uint32_t i0 = ring(r, s), i1 = ring(r, s + 1), i2 = ring(r + 1, s + 1), i3 = ring(r + 1, s);
				ret.indices.insert(ret.indices.end(), { i0, i3, i2, i2, i1, i0 });
			}
		}
		for(uint32_t s = 0; s < segments; s++) ret.indices.insert(ret.indices.end(), { ring(rings - 1, s + 1), ring(rings - 1, s), south });
		return ret;
	}

	/// 501 rings of 500 segments (500,000 triangles): the unit sphere.
	const Surface &sphere() {
		static Surface ret;
		if(ret.indices.empty()) ret = uv_surface(501, 500, [](const Vector3f &direction, uint32_t, uint32_t) { return direction; });
		return ret;
	}

	/// 709 rings of 708 segments (1,002,528 triangles): a squashed sphere whose radius
	/// carries five octaves of waves along fixed axes and a little noise at every point.
	const Surface &rock() {
		static Surface ret;
		if(ret.indices.empty()) {
			struct Wave {
				Vector3f axis;
				float phase;
				float frequency;
				float amplitude;
			};
			std::vector<Wave> waves;
			for(uint32_t octave = 0; octave < 5; octave++) {
				for(uint32_t k = 0; k < 6; k++) {
					uint32_t i = octave * 6 + k;
					Vector3f axis = normalize(Vector3f(noise(i, 1) - 0.5f, noise(i, 2) - 0.5f, noise(i, 3) - 0.5f));
					waves.push_back(Wave { axis, 6.28318531f * noise(i, 4), (float)(2u << octave), 0.12f / std::pow((float)(octave + 1), 1.3f) / 6.0f });
				}
			}
			ret = uv_surface(709, 708, [&](const Vector3f &direction, uint32_t r, uint32_t s) {
				float radius = 1.0f + 0.008f * (noise(r, s + 1000) - 0.5f);
				for(const Wave &wave : waves) radius += wave.amplitude * std::sin(wave.frequency * dot(direction, wave.axis) + wave.phase);
				return direction * radius * Vector3f(1.2f, 0.8f, 1.0f);
			});
		}
		return ret;
	}

	const Surface &surface(int64_t index) { return (index == 0) ? terrain() : (index == 1) ? sphere() : rock(); }

	/// the largest and the mean distance of a set of points to a surface, over a diagonal
	struct Deviation {
		double largest;
		double mean;
	};

	/// Distances from every stride-th source vertex to the reduced triangles, over
	/// the bounding box diagonal; the triangles are binned in a uniform grid.
	Deviation hausdorff(const Surface &src, const std::vector<Vector3f> &positions, const std::vector<uint32_t> &indices, size_t stride = 16) {
		if(indices.empty()) return Deviation { 1.0, 1.0 };
		Vector3f lo = src.positions[0], hi = src.positions[0];
		for(const Vector3f &p : src.positions) {
			lo = min(lo, p);
			hi = max(hi, p);
		}
		float diagonal = length(hi - lo);
		const uint32_t cells = 64;
		Vector3f size = (hi - lo) * (1.0f / (float)cells) + Vector3f(1e-6f);
		auto cell = [&](const Vector3f &p, uint32_t axis) { return (uint32_t)std::clamp((int32_t)((p[axis] - lo[axis]) / size[axis]), 0, (int32_t)cells - 1); };
		std::vector<std::vector<uint32_t>> grid(cells * cells * cells);
		for(uint32_t t = 0; t < indices.size(); t += 3) {
			Vector3f a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
			Vector3f tlo = min(min(a, b), c), thi = max(max(a, b), c);
			for(uint32_t z = cell(tlo, 2); z <= cell(thi, 2); z++) {
				for(uint32_t y = cell(tlo, 1); y <= cell(thi, 1); y++) {
					for(uint32_t x = cell(tlo, 0); x <= cell(thi, 0); x++) grid[(z * cells + y) * cells + x].push_back(t);
				}
			}
		}
		// distance from p to triangle (a, b, c) (Ericson, Real-Time Collision Detection, 5.1.5)
		auto distance2 = [](const Vector3f &p, const Vector3f &a, const Vector3f &b, const Vector3f &c) {
			Vector3f ab = b - a, ac = c - a, ap = p - a;
			float d1 = dot(ab, ap), d2 = dot(ac, ap);
			if(d1 <= 0.0f && d2 <= 0.0f) return length2(ap);
			Vector3f bp = p - b;
			float d3 = dot(ab, bp), d4 = dot(ac, bp);
			if(d3 >= 0.0f && d4 <= d3) return length2(bp);
			float vc = d1 * d4 - d3 * d2;
			if(vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return length2(p - (a + ab * (d1 / (d1 - d3))));
			Vector3f cp = p - c;
			float d5 = dot(ab, cp), d6 = dot(ac, cp);
			if(d6 >= 0.0f && d5 <= d6) return length2(cp);
			float vb = d5 * d2 - d1 * d6;
			if(vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return length2(p - (a + ac * (d2 / (d2 - d6))));
			float va = d3 * d6 - d5 * d4;
			if(va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) return length2(p - (b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)))));
			float denom = 1.0f / (va + vb + vc);
			return length2(p - (a + ab * (vb * denom) + ac * (vc * denom)));
		};
		float worst = 0.0f;
		double sum = 0.0;
		size_t num_samples = 0;
		for(size_t i = 0; i < src.positions.size(); i += stride) {
			const Vector3f &p = src.positions[i];
			int32_t px = (int32_t)cell(p, 0), py = (int32_t)cell(p, 1), pz = (int32_t)cell(p, 2);
			float best = Maxf32;
			// rings of cells until a triangle is found, then one ring more
			int32_t found = -1;
			for(int32_t r = 0; r < (int32_t)cells && (found < 0 || r <= found + 1); r++) {
				for(int32_t z = std::max(pz - r, 0); z <= std::min(pz + r, (int32_t)cells - 1); z++) {
					for(int32_t y = std::max(py - r, 0); y <= std::min(py + r, (int32_t)cells - 1); y++) {
						for(int32_t x = std::max(px - r, 0); x <= std::min(px + r, (int32_t)cells - 1); x++) {
							if(std::max(std::max(std::abs(x - px), std::abs(y - py)), std::abs(z - pz)) != r) continue;
							for(uint32_t t : grid[(z * cells + y) * cells + x]) {
								best = std::min(best, distance2(p, positions[indices[t]], positions[indices[t + 1]], positions[indices[t + 2]]));
								if(found < 0) found = r;
							}
						}
					}
				}
			}
			worst = std::max(worst, best);
			sum += std::sqrt((double)best);
			num_samples++;
		}
		return Deviation { std::sqrt((double)worst) / (double)diagonal, sum / (double)std::max(num_samples, (size_t)1) / (double)diagonal };
	}

	float diagonal(const std::vector<Vector3f> &positions) {
		Vector3f lo = positions[0], hi = positions[0];
		for(const Vector3f &p : positions) {
			lo = min(lo, p);
			hi = max(hi, p);
		}
		return length(hi - lo);
	}

	/// Both directions: sampled source vertices to the reduced surface, and
	/// every vertex used by the reduced triangles to the source surface, over
	/// the source's diagonal; the larger of the two for the largest and the mean.
	Deviation hausdorff2(const Surface &src, const std::vector<Vector3f> &positions, const std::vector<uint32_t> &indices) {
		Deviation forward = hausdorff(src, positions, indices);
		if(indices.empty()) return forward;
		Surface reduced;
		std::vector<uint8_t> used(positions.size(), 0);
		for(uint32_t index : indices) used[index] = 1;
		for(size_t i = 0; i < positions.size(); i++) {
			if(used[i]) reduced.positions.push_back(positions[i]);
		}
		Deviation backward = hausdorff(reduced, src.positions, src.indices, 1);
		double scale = (double)diagonal(reduced.positions) / (double)diagonal(src.positions);
		return Deviation { std::max(forward.largest, backward.largest * scale), std::max(forward.mean, backward.mean * scale) };
	}

	/// Our reduction of the surface: positions and triangles of the result.
	void ours(const Surface &src, float ratio, std::vector<Vector3f> &positions, std::vector<uint32_t> &indices, double &time) {
		MeshGeometry geometry, dest;
		MeshIndices *list = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)src.indices.size());
		list->setData(src.indices.data(), FormatRu32, (uint32_t)src.indices.size(), 1);
		MeshAttribute *attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)src.positions.size(), 0u);
		attribute->setData(src.positions.data(), (uint32_t)src.positions.size(), sizeof(Vector3f));
		geometry.addAttribute(attribute, list);
		Clock::time_point t0 = Clock::now();
		bool done = MeshReduce::collapse(&dest, &geometry, ratio, 0.0f);
		time += seconds(t0, Clock::now());
		positions.clear();
		indices.clear();
		if(!done) return;
		const MeshAttribute *position = dest.getAttribute(0);
		for(uint32_t i = 0; i < position->getSize(); i++) positions.push_back(position->get<Vector3f>(i));
		const MeshIndices *result = position->getIndices();
		for(uint32_t i = 0; i < result->getSize(); i++) indices.push_back(result->get(i));
	}

	/// Runs ours and the peer in every iteration, one after the other, and reports the best time
	/// of either side (a shared machine's slow moments only add time), counts and errors.
	template <class Peer> void run_pair(benchmark::State &state, float ratio, Peer &&peer) {
		const Surface &src = surface(state.range(0));
		float fraction = (float)state.range(1) / 100.0f;
		// room for either side's working blocks, a few hundred bytes a triangle
		std::optional<NorvaneBench::HeapBlocks> heap;
		if(state.range(2)) heap.emplace((size_t)1 << 30);
		double our_best = std::numeric_limits<double>::infinity(), peer_best = our_best;
		std::vector<Vector3f> our_positions, peer_positions;
		std::vector<uint32_t> our_indices, peer_indices;
		for(auto _ : state) {
			double our_time = 0.0, peer_time = 0.0;
			ours(src, ratio * fraction, our_positions, our_indices, our_time);
			peer(src, fraction, peer_positions, peer_indices, peer_time);
			our_best = std::min(our_best, our_time);
			peer_best = std::min(peer_best, peer_time);
			state.SetIterationTime(our_time);
		}
		NorvaneBench::report_best(state, our_best, peer_best);
		state.counters["ours_triangles"] = (double)(our_indices.size() / 3);
		state.counters["peer_triangles"] = (double)(peer_indices.size() / 3);
		Deviation our_error = hausdorff2(src, our_positions, our_indices), peer_error = hausdorff2(src, peer_positions, peer_indices);
		state.counters["ours_hausdorff"] = our_error.largest;
		state.counters["peer_hausdorff"] = peer_error.largest;
		state.counters["hausdorff_ratio"] = (peer_error.largest > 0.0) ? our_error.largest / peer_error.largest : 0.0;
		state.counters["ours_mean"] = our_error.mean;
		state.counters["peer_mean"] = peer_error.mean;
	}

	#ifdef NORVANE_BENCH_MESHOPTIMIZER
		void meshopt(const Surface &src, float fraction, bool lock_border, std::vector<Vector3f> &positions, std::vector<uint32_t> &indices, double &time) {
			size_t target = (size_t)std::max(32.0f, fraction * (float)(src.indices.size() / 3)) * 3;
			indices.resize(src.indices.size());
			Clock::time_point t0 = Clock::now();
			size_t size = 0;
			uint32_t options = (lock_border) ? meshopt_SimplifyLockBorder : 0;
			size = meshopt_simplify(indices.data(), src.indices.data(), src.indices.size(), &src.positions[0].x, src.positions.size(), sizeof(Vector3f), target, 1.0f, options, nullptr);
			time += seconds(t0, Clock::now());
			indices.resize(size);
			positions = src.positions;
		}

		void BM_MeshReduceSimplify(benchmark::State &state) {
			run_pair(state, 1.0f, [](const Surface &src, float fraction, std::vector<Vector3f> &positions, std::vector<uint32_t> &indices, double &time) {
				meshopt(src, fraction, true, positions, indices, time);
			});
		}
		void BM_MeshReduceUnlocked(benchmark::State &state) {
			run_pair(state, -1.0f, [](const Surface &src, float fraction, std::vector<Vector3f> &positions, std::vector<uint32_t> &indices, double &time) {
				meshopt(src, fraction, false, positions, indices, time);
			});
		}
	#endif

	#ifdef NORVANE_BENCH_CGAL
		using Kernel = CGAL::Simple_cartesian<double>;
		using CGALMesh = CGAL::Surface_mesh<Kernel::Point_3>;

		/// stops at the triangle target (this CGAL counts only edges)
		struct FaceCountStop {
			template <class F, class Profile> bool operator()(const F&, const Profile&, size_t, size_t) const { return mesh->number_of_faces() <= target; }
			const CGALMesh *mesh;
			size_t target;
		};

		void BM_MeshReduceGarlandHeckbert(benchmark::State &state) {
			run_pair(state, 1.0f, [](const Surface &src, float fraction, std::vector<Vector3f> &positions, std::vector<uint32_t> &indices, double &time) {
				namespace SMS = CGAL::Surface_mesh_simplification;
				CGALMesh mesh;
				std::vector<CGALMesh::Vertex_index> vertices;
				for(const Vector3f &p : src.positions) vertices.push_back(mesh.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
				for(size_t i = 0; i < src.indices.size(); i += 3) mesh.add_face(vertices[src.indices[i]], vertices[src.indices[i + 1]], vertices[src.indices[i + 2]]);
				size_t target = (size_t)std::max(32.0f, fraction * (float)(src.indices.size() / 3));
				Clock::time_point t0 = Clock::now();
				FaceCountStop stop = { &mesh, target };
				SMS::GarlandHeckbert_plane_policies<CGALMesh, Kernel> policies(mesh);
				SMS::edge_collapse(mesh, stop, CGAL::parameters::get_cost(policies.get_cost()).get_placement(policies.get_placement()));
				time += seconds(t0, Clock::now());
				mesh.collect_garbage();
				positions.clear();
				indices.clear();
				for(CGALMesh::Vertex_index v : mesh.vertices()) {
					const Kernel::Point_3 &p = mesh.point(v);
					positions.push_back(Vector3f((float)p.x(), (float)p.y(), (float)p.z()));
				}
				for(CGALMesh::Face_index f : mesh.faces()) {
					for(CGALMesh::Vertex_index v : CGAL::vertices_around_face(mesh.halfedge(f), mesh)) indices.push_back((uint32_t)v);
				}
			});
		}
	#endif

} // namespace

// arguments: surface (0 terrain, 1 sphere, 2 rock), percentage of the triangles, and whether both
// sides run in a heap that keeps its pages (1) or in the heap as it is (0), where large
// blocks are fresh pages in every iteration
#ifdef NORVANE_BENCH_MESHOPTIMIZER
	BENCHMARK(BM_MeshReduceSimplify)->Name("MeshReduce/collapse-vs-simplify")->ArgsProduct({ { 0, 1, 2 }, { 10, 1 }, { 0, 1 } })->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshReduceUnlocked)->Name("MeshReduce/forced-vs-simplify-unlocked")->ArgsProduct({ { 0, 1, 2 }, { 10, 1 }, { 0, 1 } })->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
#ifdef NORVANE_BENCH_CGAL
	BENCHMARK(BM_MeshReduceGarlandHeckbert)->Name("MeshReduce/collapse-vs-GarlandHeckbert")->ArgsProduct({ { 0, 1 }, { 10, 1 }, { 0 } })->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif
