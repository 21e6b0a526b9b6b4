// One subdivision step against OpenSubdiv's uniform refinement (Far topology
// refiner and primvar refiner, boundaries interpolated along their edges
// only): every face, edge and vertex point of Loop and Catmull-Clark on closed
// and open surfaces, and full creases against infinitely sharp edges. Both
// sides get the same welded vertices in the same order, so vertex points
// match by number, edge points by their two ends and face points by face.
// Semi-sharp creases are not compared: here a weight blends, there it counts
// the levels an edge stays sharp.
#ifdef NORVANE_TEST_OPENSUBDIV

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <geometry/PelkMeshRefine.h>

#include "MeshReduceShapes.h"

using namespace Pelk;
using NorvaneTest::Shape;

namespace {

	namespace Osd = OpenSubdiv;

	struct PeerVertex {
		void Clear(void * = nullptr) { p[0] = p[1] = p[2] = 0.0f; }
		void AddWithWeight(const PeerVertex &src, float weight) {
			for(int i = 0; i < 3; i++) p[i] += src.p[i] * weight;
		}
		float p[3];
	};

	/// the peer's first level from the topology our step built
	struct PeerLevel {
		std::vector<PeerVertex> vertices;
		std::vector<std::pair<int, int>> edges;
		int num_faces = 0;
	};

	PeerLevel refinePeer(const MeshSubdiv &subdiv, bool quadrilaterals) {
		std::vector<int> sizes, corners;
		uint32_t n = (quadrilaterals) ? 4 : 3;
		for(const MeshSubdiv::Primitive &p : subdiv.primitives) {
			sizes.push_back((int)n);
			for(uint32_t k = 0; k < n; k++) corners.push_back((int)(p.positions[k] - subdiv.positions.get()));
		}
		// interior creases as infinitely sharp edges; boundaries are the peer's own
		std::vector<int> crease_pairs;
		std::vector<float> crease_weights;
		for(const MeshSubdiv::Edge &e : subdiv.edges) {
			if(e.crease <= 0.0f || e.primitives.size() == 1) continue;
			EXPECT_EQ(e.crease, 1.0f);
			crease_pairs.push_back((int)(e.positions[0] - subdiv.positions.get()));
			crease_pairs.push_back((int)(e.positions[1] - subdiv.positions.get()));
			crease_weights.push_back(Osd::Sdc::Crease::SHARPNESS_INFINITE);
		}
		using Descriptor = Osd::Far::TopologyDescriptor;
		Descriptor descriptor;
		descriptor.numVertices = (int)subdiv.positions.size();
		descriptor.numFaces = (int)sizes.size();
		descriptor.numVertsPerFace = sizes.data();
		descriptor.vertIndicesPerFace = corners.data();
		descriptor.numCreases = (int)crease_weights.size();
		descriptor.creaseVertexIndexPairs = crease_pairs.data();
		descriptor.creaseWeights = crease_weights.data();
		Osd::Sdc::Options options;
		options.SetVtxBoundaryInterpolation(Osd::Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
		Osd::Sdc::SchemeType scheme = (quadrilaterals) ? Osd::Sdc::SCHEME_CATMARK : Osd::Sdc::SCHEME_LOOP;
		Osd::Far::TopologyRefiner *refiner = Osd::Far::TopologyRefinerFactory<Descriptor>::Create(descriptor, Osd::Far::TopologyRefinerFactory<Descriptor>::Options(scheme, options));
		PeerLevel ret;
		if(refiner == nullptr) {
			ADD_FAILURE() << "the peer refuses the topology";
			return ret;
		}
		Osd::Far::TopologyRefiner::UniformOptions uniform(1);
		uniform.orderVerticesFromFacesFirst = true;
		refiner->RefineUniform(uniform);

		std::vector<PeerVertex> base(subdiv.positions.size());
		for(uint32_t i = 0; i < subdiv.positions.size(); i++) {
			const Vector3f &p = subdiv.positions[i].position;
			base[i].p[0] = p.x; base[i].p[1] = p.y; base[i].p[2] = p.z;
		}
		ret.vertices.resize(refiner->GetLevel(1).GetNumVertices());
		PeerVertex *src = base.data(), *dst = ret.vertices.data();
		Osd::Far::PrimvarRefiner(*refiner).Interpolate(1, src, dst);
		const Osd::Far::TopologyLevel &level = refiner->GetLevel(0);
		for(int e = 0; e < level.GetNumEdges(); e++) {
			Osd::Far::ConstIndexArray ends = level.GetEdgeVertices(e);
			ret.edges.push_back(std::make_pair(ends[0], ends[1]));
		}
		// faces have child vertices in Catmull-Clark only
		ret.num_faces = (quadrilaterals) ? level.GetNumFaces() : 0;
		delete refiner;
		return ret;
	}

	/// our step and the peer's level, point by point; returns the points compared
	uint32_t compareWithPeer(const MeshGeometry &geometry, bool quadrilaterals, float tolerance = 1e-5f) {
		MeshSubdiv subdiv;
		MeshGeometry dest;
		if(!subdiv.refine(&dest, &geometry, Maxu32)) {
			ADD_FAILURE() << "the step fails";
			return 0;
		}
		PeerLevel peer = refinePeer(subdiv, quadrilaterals);
		const MeshAttribute *ours = dest.getAttribute(MeshAttribute::TypePosition, 0);
		uint32_t num_faces = (uint32_t)peer.num_faces, num_edges = (uint32_t)peer.edges.size();
		EXPECT_EQ(num_edges, subdiv.edges.size());
		EXPECT_EQ(peer.vertices.size(), (size_t)ours->getSize());
		if(num_edges != subdiv.edges.size() || peer.vertices.size() != ours->getSize()) return 0;
		std::map<std::pair<uint32_t, uint32_t>, uint32_t> edge_points;
		for(const MeshSubdiv::Edge &e : subdiv.edges) {
			uint32_t a = (uint32_t)(e.positions[0] - subdiv.positions.get()), b = (uint32_t)(e.positions[1] - subdiv.positions.get());
			edge_points[std::make_pair(a, b)] = e.index;
		}
		uint32_t compared = 0;
		auto compare = [&](uint32_t peer_index, uint32_t our_index, const char *kind, uint32_t number) {
			const PeerVertex &v = peer.vertices[peer_index];
			const Vector3f &p = ours->get<Vector3f>(our_index);
			float d = std::max(std::fabs(p.x - v.p[0]), std::max(std::fabs(p.y - v.p[1]), std::fabs(p.z - v.p[2])));
			EXPECT_LE(d, tolerance) << kind << " point " << number << ": ours (" << p.x << ", " << p.y << ", " << p.z << "), peer (" << v.p[0] << ", " << v.p[1] << ", " << v.p[2] << ")";
			compared++;
		};
		for(uint32_t f = 0; f < num_faces; f++) compare(f, subdiv.primitives[f].index, "face", f);
		for(uint32_t e = 0; e < num_edges; e++) {
			uint32_t a = (uint32_t)peer.edges[e].first, b = (uint32_t)peer.edges[e].second;
			auto it = edge_points.find(std::make_pair(std::min(a, b), std::max(a, b)));
			if(it == edge_points.end()) {
				ADD_FAILURE() << "the peer's edge " << a << " " << b << " is none of ours";
				continue;
			}
			compare(num_faces + e, it->second, "edge", e);
		}
		for(uint32_t v = 0; v < subdiv.positions.size(); v++) compare(num_faces + num_edges + v, subdiv.positions[v].index, "vertex", v);
		return compared;
	}

	/// closed torus of quadrilaterals, with noise
	Shape makeQuadTorus(uint32_t rings, uint32_t segments) {
		Shape shape = NorvaneTest::makeTorus(rings, segments);
		std::vector<uint32_t> quads;
		for(size_t i = 0; i < shape.indices.size(); i += 6) quads.insert(quads.end(), { shape.indices[i], shape.indices[i + 1], shape.indices[i + 2], shape.indices[i + 4] });
		shape.indices = quads;
		shape.quadrilaterals = true;
		return shape;
	}

	void addNoise(Shape &shape, float amplitude) {
		for(uint32_t i = 0; i < shape.positions.size(); i++) {
			shape.positions[i] += Vector3f(NorvaneTest::noise(i, 1), NorvaneTest::noise(i, 2), NorvaneTest::noise(i, 3)) * amplitude;
		}
	}

	void addCreases(MeshGeometry &geometry, const std::vector<std::pair<uint32_t, uint32_t>> &pairs) {
		MeshAttribute *crease = new MeshAttribute(MeshAttribute::TypeCrease, FormatRf32, (uint32_t)pairs.size(), "creases", 0);
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeEdge, FormatRu32, (uint32_t)pairs.size() * 2);
		for(uint32_t i = 0; i < pairs.size(); i++) {
			crease->set(i, 1.0f);
			indices->set(i * 2, pairs[i].first, pairs[i].second);
		}
		geometry.addAttribute(crease, indices);
	}

	/// a fan of k noisy triangles around an interior centre of valence k
	Shape makeFan(uint32_t k) {
		Shape shape;
		shape.positions.push_back(Vector3f(0, 0, 0.7f));
		for(uint32_t i = 0; i < k; i++) {
			float a = 6.2831853f * (float)i / (float)k;
			shape.positions.push_back(Vector3f(std::cos(a), std::sin(a), 0.3f * NorvaneTest::noise(i, k)));
		}
		for(uint32_t i = 0; i < k; i++) shape.indices.insert(shape.indices.end(), { 0, 1 + i, 1 + (i + 1) % k });
		return shape;
	}

} // namespace

TEST(MeshRefinePeer, LoopSurfaces) {
	struct Case { const char *name; Shape shape; };
	Shape torus = NorvaneTest::makeTorus(10, 7);
	addNoise(torus, 0.05f);
	Shape sphere = NorvaneTest::makeSphere(7, 9);
	Shape grid = NorvaneTest::makeGrid(6, 5, false, 0.2f);
	const Case cases[] = {
		{ "noisy torus, valence 6", torus },
		{ "sphere with poles of valence 9", sphere },
		{ "open noisy grid", grid },
		{ "fan of valence 3", makeFan(3) },
		{ "fan of valence 5", makeFan(5) },
		{ "fan of valence 12", makeFan(12) },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry;
		test.shape.build(geometry);
		EXPECT_GT(compareWithPeer(geometry, false), 0u);
	}
}

TEST(MeshRefinePeer, CatmullClarkSurfaces) {
	struct Case { const char *name; Shape shape; };
	Shape torus = makeQuadTorus(9, 6);
	addNoise(torus, 0.05f);
	Shape grid = NorvaneTest::makeGrid(5, 4, true, 0.2f);
	Shape cube;
	cube.quadrilaterals = true;
	for(uint32_t i = 0; i < 8; i++) cube.positions.push_back(Vector3f((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f));
	cube.indices = { 0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5 };
	addNoise(cube, 0.1f);
	const Case cases[] = {
		{ "noisy torus", torus },
		{ "open noisy grid", grid },
		{ "noisy cube, valence 3", cube },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry;
		test.shape.build(geometry);
		EXPECT_GT(compareWithPeer(geometry, true), 0u);
	}
}

// full creases: a crease curve (two creased edges at a vertex), a dart (one),
// corners (three or more) and crease curves that end on a boundary
TEST(MeshRefinePeer, FullCreases) {
	Shape torus = NorvaneTest::makeTorus(10, 7);
	addNoise(torus, 0.05f);
	Shape quad_torus = makeQuadTorus(9, 6);
	addNoise(quad_torus, 0.05f);
	Shape grid = NorvaneTest::makeGrid(6, 5, false, 0.2f);
	Shape quad_grid = NorvaneTest::makeGrid(5, 4, true, 0.2f);
	// torus positions r * segments + s: a ring around the tube, a dart and a corner of
	// three creased edges at position 3 * 7 + 3
	std::vector<std::pair<uint32_t, uint32_t>> tube;
	for(uint32_t s = 0; s < 7; s++) tube.push_back(std::make_pair(s, (s + 1) % 7));
	tube.push_back(std::make_pair(5 * 7 + 1, 5 * 7 + 2));
	tube.push_back(std::make_pair(3 * 7 + 3, 3 * 7 + 4));
	tube.push_back(std::make_pair(3 * 7 + 3, 4 * 7 + 3));
	tube.push_back(std::make_pair(3 * 7 + 3, 2 * 7 + 3));
	std::vector<std::pair<uint32_t, uint32_t>> quad_tube;
	for(uint32_t s = 0; s < 6; s++) quad_tube.push_back(std::make_pair(s, (s + 1) % 6));
	quad_tube.push_back(std::make_pair(3 * 6 + 3, 3 * 6 + 4));
	quad_tube.push_back(std::make_pair(3 * 6 + 3, 4 * 6 + 3));
	quad_tube.push_back(std::make_pair(3 * 6 + 3, 2 * 6 + 3));
	// a row across the grid, from boundary to boundary (grid positions y * (nx + 1) + x)
	std::vector<std::pair<uint32_t, uint32_t>> row, quad_row;
	for(uint32_t x = 0; x < 6; x++) row.push_back(std::make_pair(2 * 7 + x, 2 * 7 + x + 1));
	for(uint32_t x = 0; x < 5; x++) quad_row.push_back(std::make_pair(2 * 6 + x, 2 * 6 + x + 1));
	struct Case { const char *name; const Shape &shape; const std::vector<std::pair<uint32_t, uint32_t>> &creases; };
	const Case cases[] = {
		{ "Loop torus", torus, tube },
		{ "Catmull-Clark torus", quad_torus, quad_tube },
		{ "Loop grid", grid, row },
		{ "Catmull-Clark grid", quad_grid, quad_row },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry;
		test.shape.build(geometry);
		addCreases(geometry, test.creases);
		EXPECT_GT(compareWithPeer(geometry, test.shape.quadrilaterals), 0u);
	}
}

#endif
