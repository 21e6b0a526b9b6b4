// Whole-mesh operations against plain peers, one thread each, on a wavy grid
// of 1M triangles (shared positions and normals, one index buffer) placed by
// the first of 1000 nodes:
// - setBasis YUpRight <-> ZUpRight (a rotation) and YUpRight <-> YUpLeft (a
//   mirror, windings reversed) against one loop of the same signed
//   permutation over copies of the positions, normals, indices and the three
//   matrices of every node;
// - the deep copy of the mesh against malloc and memcpy of the same attribute
//   and index bytes.
// Every iteration times both on the same input; "ratio" is our time divided by
// the peer's.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

#include <BenchHeap.h>

using namespace Pelk;

namespace {

	using Clock = std::chrono::steady_clock;

	// Cells along one side: 708 * 708 = 501264 vertices, 2 * 707 * 707 = 999698 triangles and
	// 2999094 indices.
	constexpr uint32_t Grid = 707;
	constexpr uint32_t Nodes = 1000;

	double seconds(Clock::time_point t0, Clock::time_point t1) {
		return std::chrono::duration<double>(t1 - t0).count();
	}

	// Takes total seconds over the whole run. The two times are averaged per iteration, while the
	// ratio is that of the totals: 0.6 s against 0.3 s over 100 iterations gives 6 ms, 3 ms and
	// 2.0. Items per second uses the library's own timer, which spans both sides.
	void report(benchmark::State &state, double ours, double peer, int64_t items) {
		state.counters["ours_ms"] = benchmark::Counter(ours * 1000.0 / (double)state.iterations());
		state.counters["peer_ms"] = benchmark::Counter(peer * 1000.0 / (double)state.iterations());
		state.counters["ratio"] = benchmark::Counter(ours / peer);
		state.SetItemsProcessed((int64_t)state.iterations() * items);
	}

	/// (Grid + 1)^2 positions with their normals, 2 Grid^2 triangles, and a
	/// tree of nodes (parents precede their children) with rotated transforms.
	struct Scene {
		Scene() {
			std::vector<Vector3f> positions, normals;
			std::vector<uint32_t> entries;
			for(uint32_t y = 0; y <= Grid; y++) {
				for(uint32_t x = 0; x <= Grid; x++) {
					float32_t u = (float32_t)x / Grid, v = (float32_t)y / Grid;
					float32_t s = std::sin(u * 20.0f), c = std::cos(v * 15.0f);
					positions.push_back(Vector3f(u, v, 0.05f * s * c));
					// The surface is z = 0.05 sin(20u) cos(15v), and the normal is (-dz/du,
					// -dz/dv, 1) normalized. The factors come from the derivatives: 0.05 * 20 = 1
					// for u and 0.05 * 15 = 0.75 for v.
					normals.push_back(normalize(Vector3f(-std::cos(u * 20.0f) * c, std::sin(v * 15.0f) * s * 0.75f, 1.0f)));
				}
			}
			for(uint32_t y = 0; y < Grid; y++) {
				for(uint32_t x = 0; x < Grid; x++) {
					// A row holds Grid + 1 = 708 vertices, so the vertex above i is i + 708. Cell
					// 0 gives the triangles 0, 1, 709 and 0, 709, 708, which share a diagonal and
					// have the same winding.
					uint32_t i = y * (Grid + 1) + x;
					for(uint32_t e : { i, i + 1, i + Grid + 2, i, i + Grid + 2, i + Grid + 1 }) entries.push_back(e);
				}
			}
			triangles = (uint32_t)entries.size() / 3;
			// Set while the mesh is still empty, so there is no data to convert and the positions
			// added below count as Y up, right-handed.
			mesh.setBasis(Mesh::BasisYUpRight);
			geometry = new MeshGeometry(&mesh, "grid");
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)entries.size());
			indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
			geometry->addIndices(indices);
			MeshAttribute *p = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)positions.size(), 0u);
			p->setData(positions.data(), (uint32_t)positions.size(), sizeof(Vector3f));
			// Positions and normals are attached to the same index buffer, which works because
			// they were pushed in pairs and have equal counts.
			geometry->addAttribute(p, indices);
			MeshAttribute *n = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, (uint32_t)normals.size(), 0u);
			n->setData(normals.data(), (uint32_t)normals.size(), sizeof(Vector3f));
			geometry->addAttribute(n, indices);
			uint32_t seed = 12345;
			// A small generator with unsigned wraparound, so the tree is the same on every run.
			// The low 8 bits are dropped because they repeat with short periods in a generator
			// modulo 2^32.
			auto next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
			for(uint32_t i = 0; i < Nodes; i++) {
				// The remainder is below i, so the parent is a node made earlier. Node 0 is the
				// root and skips the call, which also avoids a remainder by zero.
				MeshNode *parent = (i == 0) ? nullptr : mesh.getNode(next() % i);
				MeshNode *node = new MeshNode(&mesh, parent);
				node->setLocalTransform(Matrix4x3d::translate(0.1 * (float64_t)(i % 7), -0.3, 0.2 * (float64_t)(i % 5)) * Matrix4x3d::rotateY(3.0 * (float64_t)i));
				node->setPivotTransform(Matrix4x3d::rotateX(1.0 + (float64_t)(i % 11)));
			}
			mesh.getNode(0)->addGeometry(geometry);
			// Has to follow the loop: the global transforms depend on the local ones along the
			// parent chain, and the peer later copies them.
			mesh.createGlobalTransforms();
		}
		Mesh mesh;
		MeshGeometry *geometry;
		uint32_t triangles = 0;
	};

	// One scene serves the basis and the copy benchmarks, so whoever changes it must put it back
	// before returning. The first call builds it, ahead of the timed loop.
	Scene &scene() {
		static Scene ret;
		return ret;
	}

	/// new component i = sign[i] * old component axis[i]
	struct Permutation {
		uint32_t axis[3];
		float32_t sign[3];
		// True when the mapping changes handedness, in which case triangle windings have to be
		// reversed too.
		bool mirror;
	};

	/// The permutation our conversion applies, read from a one-position mesh.
	Permutation permutation(Mesh::Basis from, Mesh::Basis to) {
		Mesh mesh;
		mesh.setBasis(from);
		MeshGeometry *geometry = new MeshGeometry(&mesh, "probe");
		MeshAttribute *p = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 1, 0u);
		// The components have distinct magnitudes, so after the conversion the magnitude tells
		// which old axis a value came from and its sign tells whether it was negated.
		const Vector3f probe(1.0f, 2.0f, 3.0f);
		p->setData(&probe, 1, sizeof(Vector3f));
		geometry->addAttribute(p);
		mesh.setBasis(to);
		const float32_t *v = (const float32_t*)p->getData();
		Permutation ret = {};
		uint32_t negative = 0;
		for(uint32_t i = 0; i < 3; i++) {
			// A result of (1, -3, 2) would give axis { 0, 2, 1 } and sign { 1, -1, 1 }. The cast
			// relies on the conversion only moving and negating components, so that the magnitudes
			// remain exactly 1, 2 and 3.
			ret.axis[i] = (uint32_t)std::fabs(v[i]) - 1;
			ret.sign[i] = (v[i] < 0.0f) ? -1.0f : 1.0f;
			if(v[i] < 0.0f) negative++;
		}
		// odd permutations are reflections, as are odd numbers of sign changes
		uint32_t odd = (ret.axis[0] > ret.axis[1]) + (ret.axis[0] > ret.axis[2]) + (ret.axis[1] > ret.axis[2]);
		// The sum's parity is the sign of the determinant. Axes { 0, 2, 1 } have one inversion,
		// and with one negative sign the sum is 2, a rotation. A result of (1, 2, -3) has no
		// inversion and one negative sign, a mirror.
		ret.mirror = (((odd + negative) & 1) != 0);
		return ret;
	}

	// Count is in vectors of three floats. The old values are saved first because the conversion
	// is in place and a component may be overwritten before it is read. Multiplying by 1 or -1 is
	// exact, which the byte comparison in equal() needs.
	void permute_vectors(float32_t *data, size_t count, const Permutation &p) {
		for(size_t i = 0; i < count; i++) {
			float32_t *v = data + i * 3;
			const float32_t old[3] = { v[0], v[1], v[2] };
			v[0] = p.sign[0] * old[p.axis[0]];
			v[1] = p.sign[1] * old[p.axis[1]];
			v[2] = p.sign[2] * old[p.axis[2]];
		}
	}

	/// P * m * P^-1
	void permute_matrix(Matrix4x3d &m, const Permutation &p) {
		// The inverse of a signed permutation is its transpose, so element (i, j) is old (axis[i],
		// axis[j]) times both signs. With axis { 0, 2, 1 } and sign { 1, -1, 1 }, m[6] becomes
		// -old[9]. The translation in column 3 is only multiplied from the left and takes one
		// sign.
		const Matrix4x3d old = m;
		for(uint32_t i = 0; i < 3; i++) {
			const float64_t *row = old.m + p.axis[i] * 4;
			for(uint32_t j = 0; j < 3; j++) m.m[i * 4 + j] = (float64_t)(p.sign[i] * p.sign[j]) * row[p.axis[j]];
			m.m[i * 4 + 3] = (float64_t)p.sign[i] * row[3];
		}
	}

	/// The peer's copy of everything setBasis converts in this scene.
	struct Peer {
		// Makes deep copies, so converting the peer leaves the scene alone. Build it while the
		// scene is in the basis the first conversion starts from. The casts rely on the formats
		// Scene chose: three floats per vertex and 32-bit indices.
		explicit Peer(const Scene &scene) {
			const MeshAttribute *p = scene.geometry->getAttribute(MeshAttribute::TypePosition, 0);
			const MeshAttribute *n = scene.geometry->getAttribute(MeshAttribute::TypeNormal, 0);
			const MeshIndices *i = scene.geometry->getIndices(0);
			positions.assign((const float32_t*)p->getData(), (const float32_t*)p->getData() + (size_t)p->getSize() * 3);
			normals.assign((const float32_t*)n->getData(), (const float32_t*)n->getData() + (size_t)n->getSize() * 3);
			indices.assign((const uint32_t*)i->getData(), (const uint32_t*)i->getData() + i->getSize());
			for(const MeshNode *node : scene.mesh.getNodes()) {
				// The order local, global, pivot per node is repeated in equal(), which walks this
				// flat list with a running index.
				for(const Matrix4x3d &m : { node->getLocalTransform(), node->getGlobalTransform(), node->getPivotTransform() }) matrices.push_back(m);
			}
		}
		void convert(const Permutation &p) {
			permute_vectors(positions.data(), positions.size() / 3, p);
			permute_vectors(normals.data(), normals.size() / 3, p);
			// A mirror turns triangles inside out, and swapping the last two corners restores
			// their facing: 0, 1, 709 becomes 0, 709, 1. The first corner stays in place, and our
			// mesh must make the same choice for the bytes to match.
			if(p.mirror) {
				for(size_t i = 0; i + 3 <= indices.size(); i += 3) std::swap(indices[i + 1], indices[i + 2]);
			}
			for(Matrix4x3d &m : matrices) permute_matrix(m, p);
		}
		/// bit-exact with our mesh
		bool equal(const Scene &scene) const {
			// Compares bytes and not values, so even 0 and -0 count as different.
			const MeshAttribute *p = scene.geometry->getAttribute(MeshAttribute::TypePosition, 0);
			const MeshAttribute *n = scene.geometry->getAttribute(MeshAttribute::TypeNormal, 0);
			const MeshIndices *i = scene.geometry->getIndices(0);
			if(memcmp(p->getData(), positions.data(), p->getBytes()) != 0) return false;
			if(memcmp(n->getData(), normals.data(), n->getBytes()) != 0) return false;
			if(memcmp(i->getData(), indices.data(), i->getBytes()) != 0) return false;
			size_t k = 0;
			for(const MeshNode *node : scene.mesh.getNodes()) {
				for(const Matrix4x3d &m : { node->getLocalTransform(), node->getGlobalTransform(), node->getPivotTransform() }) {
					if(memcmp(m.m, matrices[k++].m, sizeof(m.m)) != 0) return false;
				}
			}
			return true;
		}
		std::vector<float32_t> positions, normals;
		std::vector<uint32_t> indices;
		std::vector<Matrix4x3d> matrices;
	};

	// Converts the scene to the other basis and back in turn, ours and the peer's in each
	// iteration, and sums the two times separately.
	void set_basis(benchmark::State &state, Mesh::Basis other) {
		Scene &s = scene();
		const Mesh::Basis basis = s.mesh.getBasis();
		// Both directions are needed because a signed permutation need not be its own inverse:
		// applying (1, -3, 2) twice gives (1, -2, -3). They are probed before the loop and stay
		// out of the timing.
		const Permutation forward = permutation(basis, other), backward = permutation(other, basis);
		Peer peer(s);
		double ours = 0.0, theirs = 0.0;
		bool there = false, first = true;
		for(auto _ : state) {
			const Mesh::Basis target = (there) ? basis : other;
			const Permutation &p = (there) ? backward : forward;
			// the order alternates so that neither finds the data in the cache left by the other
			Clock::time_point t0 = Clock::now();
			if(first) s.mesh.setBasis(target);
			else peer.convert(p);
			Clock::time_point t1 = Clock::now();
			if(first) peer.convert(p);
			else s.mesh.setBasis(target);
			Clock::time_point t2 = Clock::now();
			// The first interval belongs to whichever side ran first, so the two are assigned back
			// to their owner here.
			ours += seconds((first) ? t0 : t1, (first) ? t1 : t2);
			theirs += seconds((first) ? t1 : t0, (first) ? t2 : t1);
			benchmark::DoNotOptimize(peer.positions.data());
			there = !there;
			// The order flips only after a full round trip. Over four iterations both directions
			// are thus timed once with ours first and once with the peer first.
			if(!there) first = !first;
		}
		// An odd number of iterations ends in the other basis. The data are compared before the
		// mesh is turned back below, since the peer is not turned back with it.
		if(s.mesh.getBasis() != ((there) ? other : basis)) state.SkipWithError("setBasis did not reach the basis");
		else if(!peer.equal(s)) state.SkipWithError("the loop's data differ");
		// the scene is shared: leave it in its basis
		if(there) s.mesh.setBasis(basis);
		report(state, ours, theirs, s.triangles);
	}

	void BM_MeshSetBasisRotate_loop(benchmark::State &state) { set_basis(state, Mesh::BasisZUpRight); }
	void BM_MeshSetBasisMirror_loop(benchmark::State &state) { set_basis(state, Mesh::BasisYUpLeft); }
	BENCHMARK(BM_MeshSetBasisRotate_loop)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshSetBasisMirror_loop)->Unit(benchmark::kMillisecond);

	void BM_MeshCopy_memcpy(benchmark::State &state) {
		Scene &s = scene();
		// Source pointers and sizes are gathered once, so the peer's timed part is only allocation
		// and copying.
		std::vector<const void*> buffers;
		std::vector<size_t> sizes;
		size_t bytes = 0;
		for(const MeshGeometry *geometry : s.mesh.getGeometries()) {
			for(const MeshIndices *indices : geometry->getIndices()) {
				buffers.push_back(indices->getData());
				sizes.push_back(indices->getBytes());
			}
			for(const MeshAttribute *attribute : geometry->getAttributes()) {
				buffers.push_back(attribute->getData());
				sizes.push_back(attribute->getBytes());
			}
		}
		for(size_t size : sizes) bytes += size;
		// the copies of both come from blocks that stay mapped
		NorvaneBench::HeapBlocks heap(bytes * 3);
		std::vector<void*> copies(buffers.size());
		auto run_ours = [&]() -> Mesh* {
			Mesh *copy = new Mesh(s.mesh);
			benchmark::DoNotOptimize(copy);
			return copy;
		};
		// Allocates one block per buffer, as its time is meant to include allocation like ours.
		// Each call must be followed by free_peer() before the next one overwrites the pointers.
		auto run_peer = [&]() {
			for(size_t i = 0; i < buffers.size(); i++) {
				copies[i] = malloc(sizes[i]);
				memcpy(copies[i], buffers[i], sizes[i]);
			}
			benchmark::DoNotOptimize(copies.data());
		};
		auto free_peer = [&]() {
			for(void *copy : copies) free(copy);
		};
		// one untimed run of each maps the blocks the timed ones reuse
		delete run_ours();
		// The peer's result is freed at once, so the timed loop starts with its blocks available
		// for reuse.
		run_peer();
		free_peer();
		double ours = 0.0, theirs = 0.0;
		bool first = true;
		bool equal = true;
		for(auto _ : state) {
			Mesh *copy = nullptr;
			Clock::time_point t0 = Clock::now();
			// The side that goes first changes with every iteration, which spreads cache effects
			// over both.
			if(first) copy = run_ours();
			else run_peer();
			Clock::time_point t1 = Clock::now();
			if(first) run_peer();
			else copy = run_ours();
			Clock::time_point t2 = Clock::now();
			ours += seconds((first) ? t0 : t1, (first) ? t1 : t2);
			theirs += seconds((first) ? t1 : t0, (first) ? t2 : t1);
			first = !first;
			// Checking and freeing are kept off the library's timer; our own clock readings are
			// already taken. Both copies live until this point, so the second side cannot reuse
			// the first one's blocks within an iteration.
			state.PauseTiming();
			// A mismatch is only remembered here and reported after the loop, so the copies are
			// still freed and the iterations complete.
			if(copy->getNumNodes() != s.mesh.getNumNodes() || copy->getNumGeometries() != 1 || copy->getGeometry(0)->compare(s.geometry, Matrix4x3f::identity, 0.0f, true) != 0) equal = false;
			delete copy;
			free_peer();
			state.ResumeTiming();
		}
		if(!equal) state.SkipWithError("the copy differs");
		// Attribute and index bytes of one copy, about 24 MB: 12 MB of indices and 6 MB each of
		// positions and normals.
		state.counters["MB"] = benchmark::Counter((double)bytes / 1e6);
		report(state, ours, theirs, s.triangles);
	}
	BENCHMARK(BM_MeshCopy_memcpy)->Unit(benchmark::kMillisecond);

} // namespace
