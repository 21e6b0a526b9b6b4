// Key tracks and animation evaluation against plain peers, one thread each:
// 100000 translation and rotation keys appended with reduction (threshold
// 1e-6, on curves that keep most keys) against std::map inserts of the same
// keys; and setTime on 10000 nodes against a flat loop over the nodes in
// index order doing the same sampling and matrix products through a parent
// index array. Every iteration times both on the same input; "ratio" is our
// time divided by the peer's.
#include <chrono>
#include <cmath>
#include <map>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshNode.h>
#include <foundation/PelkMeshTransform.h>

using namespace Pelk;

namespace {

	using Clock = std::chrono::steady_clock;

	constexpr uint32_t Keys = 100000;
	constexpr uint32_t Nodes = 10000;

	double seconds(Clock::time_point t0, Clock::time_point t1) {
		return std::chrono::duration<double>(t1 - t0).count();
	}

	void report(benchmark::State &state, double ours, double peer, int64_t items) {
		state.counters["ours_ms"] = benchmark::Counter(ours * 1000.0 / (double)state.iterations());
		state.counters["peer_ms"] = benchmark::Counter(peer * 1000.0 / (double)state.iterations());
		state.counters["ratio"] = benchmark::Counter(ours / peer);
		state.SetItemsProcessed((int64_t)state.iterations() * items);
	}

	/// A curve no three consecutive keys of which are collinear.
	Vector3d translate_key(uint32_t i) {
		float64_t t = (float64_t)i * 0.01;
		return Vector3d(std::sin(t), std::cos(t * 0.7), t * t * 0.001);
	}

	Quaternionf rotate_key(uint32_t i) {
		float32_t t = (float32_t)i * 0.01f;
		return Quaternionf::rotate(Vector3f(std::sin(t), 1.0f, std::cos(t * 0.3f)), 30.0f + 20.0f * std::sin(t * 2.0f));
	}

	void BM_MeshTransformTranslateKeys_map(benchmark::State &state) {
		std::vector<Vector3d> values(Keys);
		for(uint32_t i = 0; i < Keys; i++) values[i] = translate_key(i);
		double ours = 0.0, theirs = 0.0;
		size_t kept = 0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			MeshTransform transform;
			for(uint32_t i = 0; i < Keys; i++) transform.setTranslate((float64_t)i * 0.01, values[i], 1e-6f);
			benchmark::DoNotOptimize(transform.getTranslateKeys().size());
			Clock::time_point t1 = Clock::now();
			std::map<float64_t, Vector3d> map;
			for(uint32_t i = 0; i < Keys; i++) map.insert_or_assign((float64_t)i * 0.01, values[i]);
			benchmark::DoNotOptimize(map.size());
			Clock::time_point t2 = Clock::now();
			ours += seconds(t0, t1);
			theirs += seconds(t1, t2);
			kept = transform.getTranslateKeys().size();
		}
		state.counters["kept"] = benchmark::Counter((double)kept);
		report(state, ours, theirs, Keys);
	}
	BENCHMARK(BM_MeshTransformTranslateKeys_map)->Unit(benchmark::kMillisecond);

	void BM_MeshTransformRotateKeys_map(benchmark::State &state) {
		std::vector<Quaternionf> values(Keys);
		for(uint32_t i = 0; i < Keys; i++) values[i] = rotate_key(i);
		double ours = 0.0, theirs = 0.0;
		size_t kept = 0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			MeshTransform transform;
			for(uint32_t i = 0; i < Keys; i++) transform.setRotate((float64_t)i * 0.01, values[i], 1e-6f);
			benchmark::DoNotOptimize(transform.getRotateKeys().size());
			Clock::time_point t1 = Clock::now();
			std::map<float64_t, Quaternionf> map;
			for(uint32_t i = 0; i < Keys; i++) map.insert_or_assign((float64_t)i * 0.01, values[i]);
			benchmark::DoNotOptimize(map.size());
			Clock::time_point t2 = Clock::now();
			ours += seconds(t0, t1);
			theirs += seconds(t1, t2);
			kept = transform.getRotateKeys().size();
		}
		state.counters["kept"] = benchmark::Counter((double)kept);
		report(state, ours, theirs, Keys);
	}
	BENCHMARK(BM_MeshTransformRotateKeys_map)->Unit(benchmark::kMillisecond);

	/// 10000 nodes: 100 roots, each with a subtree of random depth (parents
	/// precede their children), every node animated by a few keys.
	struct Scene {
		Scene() {
			std::vector<MeshNode*> list;
			uint32_t seed = 12345;
			auto next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
			for(uint32_t i = 0; i < Nodes; i++) {
				MeshNode *parent = (i < 100) ? nullptr : list[next() % i];
				MeshNode *node = new MeshNode(&mesh, parent);
				node->setLocalTransform(Matrix4x3d::translate(0.1 * (float64_t)(i % 7), 0.0, 0.2));
				list.push_back(node);
				parents.push_back((parent) ? parent->getIndex() : Maxu32);
			}
			animation = new MeshAnimation(&mesh, "bench");
			for(uint32_t i = 0; i < Nodes; i++) {
				if(i % 10 == 0) continue;
				for(uint32_t k = 0; k < 4; k++) {
					float64_t time = (float64_t)k;
					animation->setTranslate(time, i, translate_key(i + k * 37), 0.0f);
					animation->setRotate(time, i, rotate_key(i * 3 + k), 0.0f);
				}
				animation->setScale(0.0, i, Vector3f(1.0f, 1.5f, 1.0f), 0.0f);
			}
		}
		Mesh mesh;
		MeshAnimation *animation;
		std::vector<uint32_t> parents;
	};

	void BM_MeshAnimationSetTime_loop(benchmark::State &state) {
		Scene scene;
		std::vector<Matrix4x3d> local(Nodes), global(Nodes);
		const Matrix4x3d root = Matrix4x3d::translate(1.0, 2.0, 3.0);
		double ours = 0.0, theirs = 0.0;
		float64_t time = 0.25;
		auto run_ours = [&]() {
			scene.animation->setTime(time, root);
			benchmark::DoNotOptimize(&scene.animation->getGlobalTransform(Nodes - 1));
		};
		auto run_peer = [&]() {
			for(uint32_t i = 0; i < Nodes; i++) {
				const MeshTransform &transform = scene.animation->getTransform(i);
				local[i] = (transform.hasTransformKeys()) ? transform.getTransform(time) : scene.mesh.getNode(i)->getLocalTransform();
				uint32_t parent = scene.parents[i];
				global[i] = ((parent == Maxu32) ? root : global[parent]) * local[i];
			}
			benchmark::DoNotOptimize(global.data());
		};
		// the order alternates so that neither finds the tracks in the cache left by the other
		bool first = true;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			if(first) run_ours();
			else run_peer();
			Clock::time_point t1 = Clock::now();
			if(first) run_peer();
			else run_ours();
			Clock::time_point t2 = Clock::now();
			ours += seconds((first) ? t0 : t1, (first) ? t1 : t2);
			theirs += seconds((first) ? t1 : t0, (first) ? t2 : t1);
			first = !first;
			time += 0.125;
			if(time > 3.0) time = 0.25;
		}
		// the last time evaluated by both
		time -= 0.125;
		if(time < 0.25) time = 3.0;
		run_ours();
		run_peer();
		for(uint32_t i = 0; i < Nodes; i += 997) {
			const Matrix4x3d &m = scene.animation->getGlobalTransform(i);
			for(uint32_t j = 0; j < 12; j++) {
				if(std::fabs(m.m[j] - global[i].m[j]) > 1e-9) state.SkipWithError("the loop's matrices differ");
			}
		}
		report(state, ours, theirs, Nodes);
	}
	BENCHMARK(BM_MeshAnimationSetTime_loop)->Unit(benchmark::kMillisecond);

} // namespace
