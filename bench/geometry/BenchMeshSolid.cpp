// Tetrahedral solids of closed UV spheres against the tetgen program
// (-pq1.414, quality meshing of the same surface written as an OFF file) and
// gmsh (-3 on the surface as an STL file, when installed), one thread each.
// The peers' times include their process start and their file input and
// output, as the programs offer no library. Besides the time ratio (ours /
// peer) each pair reports the tetrahedron counts and tetrahedra per second,
// and ours the covered volume (the summed tetrahedron volumes over the volume
// the surface encloses) and the faces left open. BM_MeshSolidQuality records
// the quality of ours and of both peers on the same surfaces: covered volume,
// faces left open off the surface, overlapping pairs (sample points of every
// tetrahedron located in the others), and histograms of the radius-edge
// ratio and of the dihedral angles, printed beside the counters. Two more
// benchmarks measure the query rates of the front's grid: radius queries
// and the collision test of a candidate apex.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include <BenchPeer.h>
#include <BenchRatio.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <geometry/PelkMeshSolid.h>
#include <geometry/PelkTetrahedron.h>

using namespace Pelk;

namespace {

	using NorvaneBench::Clock;
	using NorvaneBench::seconds;

	// Every three consecutive indices form one triangle, wound so that its normal points out of
	// the solid; enclosed() needs that winding for a positive volume.
	struct Surface {
		std::vector<Vector3f> positions;
		std::vector<uint32_t> indices;
	};

	/// A welded UV sphere of radius 1 with 2 segments (rings - 1) triangles.
	Surface sphere(uint32_t rings, uint32_t segments) {
		Surface ret;
		// Position 0 is the north pole and the last position is the south pole. Between them lie
		// rings - 1 rings of segments points each, so sphere(32, 32) has 2 + 31 * 32 = 994
		// positions.
		ret.positions.push_back(Vector3f(0.0f, 0.0f, 1.0f));
		// The rings run from 1 to rings - 1, because r = 0 and r = rings would collapse to the
		// poles, which are added once each by hand.
		for(uint32_t r = 1; r < rings; r++) {
			float theta = 3.14159265f * (float)r / (float)rings;
			for(uint32_t s = 0; s < segments; s++) {
				float phi = 6.28318531f * (float)s / (float)segments;
				ret.positions.push_back(Vector3f(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)));
			}
		}
		ret.positions.push_back(Vector3f(0.0f, 0.0f, -1.0f));
		uint32_t bottom = (uint32_t)ret.positions.size() - 1;
		// Index of point s on ring r, where the leading 1 skips the north pole. The modulo wraps
		// the last segment back to the first point, so the seam shares positions instead of
		// doubling them: with 32 segments ring(1, 32) is 1, the same as ring(1, 0), and ring(2, 0)
		// is 33.
		auto ring = [segments](uint32_t r, uint32_t s) { return 1 + (r - 1) * segments + s % segments; };
		for(uint32_t s = 0; s < segments; s++) ret.indices.insert(ret.indices.end(), { 0, ring(1, s), ring(1, s + 1) });
		// Each quad between two neighbouring rings is split along the diagonal from (r, s) to (r +
		// 1, s + 1). Both halves name that diagonal by the same two positions, which keeps the
		// surface closed.
		for(uint32_t r = 1; r + 1 < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				ret.indices.insert(ret.indices.end(), { ring(r, s), ring(r + 1, s), ring(r + 1, s + 1) });
				ret.indices.insert(ret.indices.end(), { ring(r, s), ring(r + 1, s + 1), ring(r, s + 1) });
			}
		}
		// The two ring points are swapped compared with the north cap, since the fan is seen from
		// below; without the swap these triangles would face inwards.
		for(uint32_t s = 0; s < segments; s++) ret.indices.insert(ret.indices.end(), { bottom, ring(rings - 1, s + 1), ring(rings - 1, s) });
		return ret;
	}

	/// rings and segments for about 2k and 10k triangles
	const Surface &surface(int64_t size) {
		// Both spheres are built on the first call and live until the program ends, so the
		// returned reference stays valid for the callers. The triangle counts are 2 * 32 * 31 =
		// 1984 and 2 * 70 * 71 = 9940.
		static Surface small = sphere(32, 32), large = sphere(72, 70);
		return (size == 0) ? small : large;
	}

	// Turns a Surface into the indexed triangle mesh that the solid code takes as input: one
	// position attribute with one 32-bit triangle index list.
	void build(MeshGeometry &geometry, const Surface &surface) {
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, (uint32_t)surface.indices.size(), "positions");
		indices->setData(surface.indices.data(), FormatRu32, (uint32_t)surface.indices.size(), 1);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)surface.positions.size(), "position", 0);
		position->setData(surface.positions.data(), (uint32_t)surface.positions.size(), sizeof(Vector3f));
		geometry.addAttribute(position, indices);
	}

	// Adds up the signed volumes a . (b x c) / 6 of the tetrahedra between the origin and each
	// triangle. On a closed surface the parts outside cancel, so the sum does not depend on where
	// the origin lies. The result is the volume of the faceted sphere, a little below that of the
	// true sphere, and is therefore the right divisor for the covered volume.
	double enclosed(const Surface &surface) {
		double ret = 0.0;
		for(size_t i = 0; i < surface.indices.size(); i += 3) {
			const Vector3f &a = surface.positions[surface.indices[i]], &b = surface.positions[surface.indices[i + 1]], &c = surface.positions[surface.indices[i + 2]];
			ret += ((double)a.x * ((double)b.y * c.z - (double)b.z * c.y) - (double)a.y * ((double)b.x * c.z - (double)b.z * c.x) + (double)a.z * ((double)b.x * c.y - (double)b.y * c.x)) / 6.0;
		}
		return ret;
	}

	// Times MeshSolid::create on one sphere, then walks the result to count tetrahedra, sum their
	// volumes and find faces that belong to a single tetrahedron.
	void BM_MeshSolid(benchmark::State &state) {
		const Surface &input = surface(state.range(0));
		MeshGeometry src;
		build(src, input);
		double ours = 0.0;
		uint32_t num_tetrahedrons = 0, num_open = 0;
		double volume = 0.0;
		for(auto _ : state) {
			MeshGeometry dest;
			// The clock encloses only the create call. The checks below run inside the benchmark
			// loop but stay out of the sum in ours, from which the reported rate is computed.
			Clock::time_point t0 = Clock::now();
			bool ret = MeshSolid::create(&dest, &src, 1.0f, 0.9f);
			ours += seconds(t0, Clock::now());
			if(!ret) {
				state.SkipWithError("solid failed");
				return;
			}
			const MeshAttribute *attribute = dest.getAttribute(0);
			const MeshIndices *tetrahedrons = attribute->getIndices();
			// Four consecutive indices make one tetrahedron.
			num_tetrahedrons = tetrahedrons->getSize() / 4;
			volume = 0.0;
			std::vector<std::vector<uint32_t>> faces;
			for(uint32_t i = 0; i < tetrahedrons->getSize(); i += 4) {
				uint32_t c[4];
				tetrahedrons->get(i, c[0], c[1], c[2], c[3]);
				volume += Tetrahedron::volume(attribute->get<Vector3f>(c[0]), attribute->get<Vector3f>(c[1]), attribute->get<Vector3f>(c[2]), attribute->get<Vector3f>(c[3]));
				// The four faces of a tetrahedron as corner numbers; each one leaves out a
				// different corner.
				static const uint32_t sides[4][3] = { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } };
				for(const auto &side : sides) {
					std::vector<uint32_t> face = { c[side[0]], c[side[1]], c[side[2]] };
					// Sorting the corners gives a face the same key from both tetrahedra that
					// share it, whatever order each of them lists the corners in.
					std::sort(face.begin(), face.end());
					faces.push_back(face);
				}
			}
			// After this sort equal faces lie next to each other, so the loop below can measure
			// each run of equal keys in one pass. A run of length 1 is a face without a neighbour.
			std::sort(faces.begin(), faces.end());
			num_open = 0;
			for(size_t i = 0; i < faces.size();) {
				size_t j = i;
				while(j < faces.size() && faces[j] == faces[i]) j++;
				if(j - i == 1) num_open++;
				i = j;
			}
		}
		NorvaneBench::report(state, ours, 0.0, num_tetrahedrons);
		state.counters["tetrahedra"] = benchmark::Counter(num_tetrahedrons);
		// The time in ours is summed over all iterations, so the count of one run is multiplied by
		// the number of iterations before the division.
		state.counters["tetrahedra_per_s"] = benchmark::Counter((double)num_tetrahedrons * (double)state.iterations() / ours);
		state.counters["covered_volume"] = benchmark::Counter(volume / enclosed(input));
		// the surface faces are open too; the rest are pockets left unfilled
		state.counters["open_faces"] = benchmark::Counter((double)num_open - (double)input.indices.size() / 3.0);
	}

	/// The surface as an OFF file in a scratch directory; "" when it cannot be written.
	std::string writeOff(const Surface &surface, const std::string &directory) {
		std::string name = directory + "/surface.off";
		FILE *file = fopen(name.c_str(), "w");
		if(file == nullptr) return "";
		fprintf(file, "OFF\n%zu %zu 0\n", surface.positions.size(), surface.indices.size() / 3);
		// Nine significant digits are enough to read back the exact float, so the peer meshes the
		// same points as ours.
		for(const Vector3f &p : surface.positions) fprintf(file, "%.9g %.9g %.9g\n", p.x, p.y, p.z);
		for(size_t i = 0; i < surface.indices.size(); i += 3) fprintf(file, "3 %u %u %u\n", surface.indices[i], surface.indices[i + 1], surface.indices[i + 2]);
		fclose(file);
		return name;
	}

	// Runs the tetgen program through the shell on the same sphere and takes the tetrahedron count
	// from the file it writes.
	void BM_MeshSolid_tetgen(benchmark::State &state) {
		if(system("command -v tetgen > /dev/null 2>&1") != 0) {
			state.SkipWithError("tetgen is not installed");
			return;
		}
		const Surface &input = surface(state.range(0));
		// mkdtemp overwrites the trailing X characters in place, so this has to be a writable
		// array and not a pointer to a literal.
		char directory[] = "/tmp/BenchMeshSolidXXXXXX";
		if(mkdtemp(directory) == nullptr) {
			state.SkipWithError("no scratch directory");
			return;
		}
		// The surface is written once, before the loop, so writing it is not part of the measured
		// time; tetgen's own reading of it is.
		std::string name = writeOff(input, directory);
		std::string command = "tetgen -pq1.414Q " + name + " > /dev/null 2>&1";
		double peer = 0.0;
		uint32_t num_tetrahedrons = 0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			int ret = system(command.c_str());
			peer += seconds(t0, Clock::now());
			if(ret != 0) {
				state.SkipWithError("tetgen failed");
				// Leaves the loop instead of the function, so that the scratch directory is still
				// removed below.
				break;
			}
			// tetgen puts its result beside the input with a ".1" added to the name. The first
			// number of the .ele file is the tetrahedron count, so there is no need to parse the
			// rest here.
			FILE *file = fopen((std::string(directory) + "/surface.1.ele").c_str(), "r");
			if(file && fscanf(file, "%u", &num_tetrahedrons) != 1) num_tetrahedrons = 0;
			if(file) fclose(file);
		}
		std::string clean = std::string("rm -rf ") + directory;
		if(system(clean.c_str()) != 0) state.SkipWithError("scratch directory left behind");
		NorvaneBench::report(state, peer, 0.0, num_tetrahedrons);
		state.counters["tetrahedra"] = benchmark::Counter(num_tetrahedrons);
		state.counters["tetrahedra_per_s"] = benchmark::Counter((double)num_tetrahedrons * (double)state.iterations() / peer);
	}

	/// Radius queries over the front of the larger sphere once it is solid.
	void BM_MeshSolidRadiusQuery(benchmark::State &state) {
		const Surface &input = surface(0);
		MeshGeometry src, dest;
		build(src, input);
		// The class is used directly instead of MeshSolid::create because the queries below need
		// its positions and its grid after the solid has been built.
		MeshGeometrySolid solid;
		if(!solid.create(&dest, &src, 1.0f, 0.9f, nullptr, Maxu32)) {
			state.SkipWithError("solid failed");
			return;
		}
		solid.create_grid();
		Array<uint32_t> indices;
		uint32_t i = 0, found = 0;
		for(auto _ : state) {
			// Steps through the positions in turn and starts over at the end, so the queries are
			// spread over the whole mesh and do not repeat one spot.
			const Vector3f &center = solid.positions[i++ % solid.positions.size()].position;
			// Emptied before every query so that none starts with the hits of the one before.
			indices.clear();
			found += solid.get_intersection(center, 0.1f, indices);
		}
		// Using the sum of the results keeps the compiler from dropping the queries as dead code.
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed((int64_t)state.iterations());
	}

	/// Collision queries of candidate apexes over the front of the smaller sphere once it is solid.
	void BM_MeshSolidCollisionQuery(benchmark::State &state) {
		const Surface &input = surface(0);
		MeshGeometry src, dest;
		build(src, input);
		MeshGeometrySolid solid;
		if(!solid.create(&dest, &src, 1.0f, 0.9f, nullptr, Maxu32)) {
			state.SkipWithError("solid failed");
			return;
		}
		solid.create_grid();
		uint32_t i = 0, found = 0, num = (uint32_t)solid.triangles.size();
		for(auto _ : state) {
			uint32_t t = i++ % num;
			// These are indices into solid.positions, not coordinates.
			const uint32_t *p = solid.triangles[t].positions;
			const Vector3f &v0 = solid.positions[p[0]].position, &v1 = solid.positions[p[1]].position, &v2 = solid.positions[p[2]].position;
			// an apex above the triangle's centre, as far as its mean edge
			Vector3f normal = cross(v1 - v0, v2 - v0);
			float32_t edge = (length(v1 - v0) + length(v2 - v1) + length(v0 - v2)) / 3.0f;
			// The cross product has a length of twice the triangle's area, so dividing by it
			// leaves a step of exactly edge. For an equilateral triangle of side 1 the normal has
			// length 0.866 and the apex ends up 1 above the centre. The lower bound avoids a
			// division by zero on a degenerate triangle, whose apex then stays at its centre.
			Vector3f apex = (v0 + v1 + v2) / 3.0f + normal * (edge / Pelk::max(length(normal), 1e-20f));
			found += solid.get_intersection(t, apex, Maxu32);
		}
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed((int64_t)state.iterations());
	}

	/*
	 * Quality of the tetrahedra of ours and of the peers on the same surfaces.
	 */
	struct Solid {
		// The common form of all three results, in double precision and with corner indices
		// counted from 0, so that record_quality measures ours and the peers with the same code.
		std::vector<Vector3d> positions;
		std::vector<std::array<uint32_t, 4>> tetrahedrons;
	};

	/// A uniform grid over boxes: cells of about one box each.
	struct Grid {
		Vector3d min, size;
		uint32_t cells[3] = { 1, 1, 1 };
		std::vector<std::vector<uint32_t>> items;

		Grid(const std::vector<std::pair<Vector3d, Vector3d>> &boxes) {
			// Starts inverted, so that the first box sets both bounds.
			min = Vector3d(1e30);
			Vector3d max(-1e30);
			for(const auto &box : boxes) {
				for(uint32_t j = 0; j < 3; j++) {
					min.v[j] = std::min(min.v[j], box.first.v[j]);
					max.v[j] = std::max(max.v[j], box.second.v[j]);
				}
			}
			// The edge of a cube holding the average share of the volume per box. Eight boxes
			// spanning 2 along each axis give a side of cbrt(8 / 8) = 1 and so two cells per axis.
			// The lower bounds keep the side above zero for flat extents or an empty list.
			double side = std::cbrt(std::max((max.x - min.x) * (max.y - min.y) * (max.z - min.z), 1e-30) / std::max((double)boxes.size(), 1.0));
			for(uint32_t j = 0; j < 3; j++) {
				// At least one cell per axis, and at most 256 to bound the memory when the extents
				// are very uneven.
				cells[j] = (uint32_t)std::clamp((max.v[j] - min.v[j]) / side, 1.0, 256.0);
				size.v[j] = std::max(max.v[j] - min.v[j], 1e-30) / cells[j];
			}
			items.resize((size_t)cells[0] * cells[1] * cells[2]);
			for(uint32_t i = 0; i < boxes.size(); i++) {
				uint32_t lo[3], hi[3];
				cell(boxes[i].first, lo);
				cell(boxes[i].second, hi);
				// A box is entered in every cell it touches, not just in that of its centre. This
				// is why at() can look into one single cell and still find each box that contains
				// the point.
				for(uint32_t z = lo[2]; z <= hi[2]; z++) for(uint32_t y = lo[1]; y <= hi[1]; y++) for(uint32_t x = lo[0]; x <= hi[0]; x++) items[((size_t)z * cells[1] + y) * cells[0] + x].push_back(i);
			}
		}
		void cell(const Vector3d &p, uint32_t c[3]) const {
			// The clamp puts a point on the upper bound into the last cell: with min 0, size 0.5
			// and 4 cells the value 2.0 would give 4 and becomes 3. Points outside the grid land
			// in the nearest border cell.
			for(uint32_t j = 0; j < 3; j++) c[j] = (uint32_t)std::clamp((p.v[j] - min.v[j]) / size.v[j], 0.0, (double)(cells[j] - 1));
		}
		// Returns candidates only: the boxes listed may miss the point, so callers still need an
		// exact test.
		const std::vector<uint32_t> &at(const Vector3d &p) const {
			uint32_t c[3];
			cell(p, c);
			return items[((size_t)c[2] * cells[1] + c[1]) * cells[0] + c[0]];
		}
	};

	// Six times the signed volume; the sign flips when two corners are swapped. The corner (0, 0,
	// 0) with the three unit axis points gives 1, for a volume of 1/6.
	double volume6(const Vector3d &a, const Vector3d &b, const Vector3d &c, const Vector3d &d) {
		return dot(b - a, cross(c - a, d - a));
	}

	// Shortest distance from p to the triangle, including its border. A triangle without area has
	// no usable normal and is handled by its edges alone.
	double point_triangle_distance(const Vector3d &p, const Vector3d &a, const Vector3d &b, const Vector3d &c) {
		// the plane distance inside the triangle, else the nearest edge
		Vector3d n = cross(b - a, c - a);
		double area = length(n);
		if(area > 0.0) {
			n = n / area;
			Vector3d q = p - n * dot(p - a, n);
			// The projected point is inside when it lies on the inner side of all three edges. The
			// normal comes from the same corner order, so the test holds for either winding.
			if(dot(cross(b - a, q - a), n) >= 0.0 && dot(cross(c - b, q - b), n) >= 0.0 && dot(cross(a - c, q - c), n) >= 0.0) return std::fabs(dot(p - a, n));
		}
		double ret = 1e30;
		const Vector3d *corners[3] = { &a, &b, &c };
		for(uint32_t i = 0; i < 3; i++) {
			const Vector3d &u = *corners[i], &v = *corners[(i + 1) % 3];
			// The clamp keeps the nearest point on the edge between its two ends, and the bound in
			// the divisor makes an edge of zero length act as a point.
			double t = std::clamp(dot(p - u, v - u) / std::max(dot(v - u, v - u), 1e-300), 0.0, 1.0);
			ret = std::min(ret, length(p - (u + (v - u) * t)));
		}
		return ret;
	}

	/// Records of one solid: covered volume, open faces off the surface,
	/// overlapping pairs found by locating sample points, and histograms of
	/// the radius-edge ratio and of the dihedral angles, printed and as counters.
	void record_quality(benchmark::State &state, const char *name, const Surface &surface, const Solid &solid) {
		const auto &p = solid.positions;
		size_t num = solid.tetrahedrons.size();
		double volume = 0.0;
		std::map<std::array<uint32_t, 3>, uint32_t> faces;
		std::vector<std::pair<Vector3d, Vector3d>> boxes(num);
		// Upper limits of the ratio bins. 1.414 is the bound given to tetgen, so the bins up to it
		// show how much of a mesh meets that bound.
		static const double edges_bins[] = { 0.7, 0.8, 1.0, 1.414, 2.0, 5.0, 1e300 };
		uint32_t radius_edge[7] = {}, dihedral[18] = {};
		double min_angle = 180.0, max_angle = 0.0, sum_ratio = 0.0;
		for(size_t i = 0; i < num; i++) {
			const auto &t = solid.tetrahedrons[i];
			const Vector3d &a = p[t[0]], &b = p[t[1]], &c = p[t[2]], &d = p[t[3]];
			// The absolute value makes the sum independent of the corner order, which may differ
			// between the programs. Overlapping tetrahedra count twice, so a covered volume near 1
			// is only meaningful together with the number of overlapping pairs.
			volume += std::fabs(volume6(a, b, c, d)) / 6.0;
			static const uint32_t sides[4][3] = { { 0, 1, 2 }, { 0, 1, 3 }, { 1, 2, 3 }, { 2, 0, 3 } };
			for(const auto &side : sides) {
				std::array<uint32_t, 3> face = { t[side[0]], t[side[1]], t[side[2]] };
				std::sort(face.begin(), face.end());
				faces[face]++;
			}
			Vector3d lo = a, hi = a;
			for(const Vector3d *v : { &b, &c, &d }) {
				for(uint32_t j = 0; j < 3; j++) {
					lo.v[j] = std::min(lo.v[j], v->v[j]);
					hi.v[j] = std::max(hi.v[j], v->v[j]);
				}
			}
			boxes[i] = { lo, hi };
			// circumcentre from the edge vectors
			Vector3d u = b - a, v = c - a, w = d - a;
			// Twice the triple product of the edge vectors, which is zero for a flat tetrahedron;
			// that one has no circumcentre and keeps the ratio of 1e300.
			double det = 2.0 * dot(u, cross(v, w));
			double shortest = std::sqrt(std::min({ dot(u, u), dot(v, v), dot(w, w), dot(c - b, c - b), dot(d - b, d - b), dot(d - c, d - c) }));
			double ratio = 1e300;
			if(det != 0.0 && shortest > 0.0) {
				// The centre is relative to corner a, so its length is the circumradius. With the
				// three unit axes as edge vectors det is 2, the centre is (0.5, 0.5, 0.5) and the
				// ratio is 0.866 / 1, which falls into the bin below 1. A regular tetrahedron has
				// 0.612.
				Vector3d center = (cross(v, w) * dot(u, u) + cross(w, u) * dot(v, v) + cross(u, v) * dot(w, w)) / det;
				ratio = length(center) / shortest;
			}
			uint32_t bin = 0;
			while(ratio >= edges_bins[bin] && bin < 6) bin++;
			// The search above stops at bin 6 at the latest, so the flat ones with 1e300 are
			// counted in the last bin.
			radius_edge[bin]++;
			// Capped so that a single flat tetrahedron does not swamp the mean completely.
			sum_ratio += std::min(ratio, 1e6);
			// dihedral angles at the six edges from the face normals
			const Vector3d *q[4] = { &a, &b, &c, &d };
			// For each of the six edges its two ends, followed by the two corners opposite to it.
			static const uint32_t pairs[6][4] = { { 0, 1, 2, 3 }, { 0, 2, 1, 3 }, { 0, 3, 1, 2 }, { 1, 2, 0, 3 }, { 1, 3, 0, 2 }, { 2, 3, 0, 1 } };
			for(const auto &e : pairs) {
				Vector3d axis = *q[e[1]] - *q[e[0]];
				Vector3d x = *q[e[2]] - *q[e[0]], y = *q[e[3]] - *q[e[0]];
				// Removing the part along the edge leaves the direction in which each face leaves
				// the edge, at a right angle to it. The angle between the two directions is the
				// dihedral angle.
				Vector3d nx = x - axis * (dot(x, axis) / std::max(dot(axis, axis), 1e-300));
				Vector3d ny = y - axis * (dot(y, axis) / std::max(dot(axis, axis), 1e-300));
				double cosine = dot(nx, ny) / std::max(length(nx) * length(ny), 1e-300);
				// Rounding can push the cosine slightly past 1 or -1, where acos would return NaN,
				// hence the clamp.
				double angle = std::acos(std::clamp(cosine, -1.0, 1.0)) * 57.29577951308232;
				// Bins of 10 degrees: the 70.5 of a regular tetrahedron goes to bin 7. Exactly 180
				// would give 18 and is kept in the last bin.
				dihedral[std::min((uint32_t)(angle / 10.0), 17u)]++;
				min_angle = std::min(min_angle, angle);
				max_angle = std::max(max_angle, angle);
			}
		}
		// faces of one tetrahedron that do not lie on the surface
		std::vector<std::pair<Vector3d, Vector3d>> triangle_boxes;
		std::vector<std::array<Vector3d, 3>> triangles;
		for(size_t i = 0; i < surface.indices.size(); i += 3) {
			std::array<Vector3d, 3> t;
			for(uint32_t j = 0; j < 3; j++) {
				const Vector3f &v = surface.positions[surface.indices[i + j]];
				t[j] = Vector3d(v.x, v.y, v.z);
			}
			Vector3d lo = t[0], hi = t[0];
			for(uint32_t j = 1; j < 3; j++) for(uint32_t k = 0; k < 3; k++) {
				lo.v[k] = std::min(lo.v[k], t[j].v[k]);
				hi.v[k] = std::max(hi.v[k], t[j].v[k]);
			}
			triangles.push_back(t);
			// The boxes are padded by far more than the 1e-5 tolerance used below. A corner within
			// that tolerance of a triangle therefore lies in its box, and the lookup of one cell
			// finds it. Padding also gives triangles parallel to an axis plane a box with some
			// thickness.
			triangle_boxes.push_back({ lo - Vector3d(1e-3), hi + Vector3d(1e-3) });
		}
		Grid surface_grid(triangle_boxes);
		uint32_t num_open = 0, num_boundary = 0;
		for(const auto &face : faces) {
			// A face counted twice is shared by two tetrahedra and lies inside the solid.
			if(face.second != 1) continue;
			num_boundary++;
			bool on_surface = true;
			for(uint32_t corner : face.first) {
				double nearest = 1e30;
				// Position indices cannot be compared with those of the surface, as a mesher may
				// add points of its own, so the distance decides. An empty cell leaves nearest at
				// 1e30 and the face counts as open.
				for(uint32_t t : surface_grid.at(p[corner])) nearest = std::min(nearest, point_triangle_distance(p[corner], triangles[t][0], triangles[t][1], triangles[t][2]));
				if(nearest > 1e-5) on_surface = false;
			}
			if(!on_surface) num_open++;
		}
		// overlaps: sample points inside every tetrahedron located in all others
		Grid grid(boxes);
		std::set<std::pair<uint32_t, uint32_t>> overlaps;
		uint32_t state_value = 1;
		// A linear congruential generator with a fixed start, so repeated runs sample the same
		// places. The upper 24 bits are scaled to [0, 1), because the low bits of such a generator
		// have short periods.
		auto next = [&state_value]() { state_value = state_value * 1664525u + 1013904223u; return (double)(state_value >> 8) / 16777216.0; };
		for(uint32_t i = 0; i < num; i++) {
			const auto &t = solid.tetrahedrons[i];
			for(uint32_t sample = 0; sample < 4; sample++) {
				// barycentric weights, pulled towards the centre so that shared faces do not count
				double w[4] = { next(), next(), next(), next() }, sum = w[0] + w[1] + w[2] + w[3];
				Vector3d point(0.0);
				// The weights add up to 0.5 + 4 * 0.125 = 1, and each lies between 0.125 and
				// 0.625. The point is thus well inside its own tetrahedron.
				for(uint32_t j = 0; j < 4; j++) point += p[t[j]] * (0.5 * w[j] / sum + 0.125);
				for(uint32_t other : grid.at(point)) {
					if(other == i) continue;
					const auto &o = solid.tetrahedrons[other];
					double whole = volume6(p[o[0]], p[o[1]], p[o[2]], p[o[3]]);
					if(whole == 0.0) continue;
					// Barycentric coordinates of the point in the other tetrahedron, each the
					// volume with one corner replaced by the point over the whole. Dividing by the
					// signed whole cancels the orientation, so all four are positive inside for
					// either corner order.
					double b0 = volume6(point, p[o[1]], p[o[2]], p[o[3]]) / whole, b1 = volume6(p[o[0]], point, p[o[2]], p[o[3]]) / whole;
					double b2 = volume6(p[o[0]], p[o[1]], point, p[o[3]]) / whole, b3 = volume6(p[o[0]], p[o[1]], p[o[2]], point) / whole;
					// The small margin leaves out points that merely touch a face. Ordering the
					// pair makes the set keep it once, even when several samples or both
					// tetrahedra find it.
					if(b0 > 1e-9 && b1 > 1e-9 && b2 > 1e-9 && b3 > 1e-9) overlaps.insert({ std::min(i, other), std::max(i, other) });
				}
			}
		}
		double covered = volume / enclosed(surface);
		printf("%s: %zu tetrahedra, covered volume %.4f, %u boundary faces, %u open off the surface, %zu overlapping pairs\n", name, num, covered, num_boundary, num_open, overlaps.size());
		printf("%s radius-edge <0.7 %u, <0.8 %u, <1 %u, <1.414 %u, <2 %u, <5 %u, more %u (mean %.3f)\n", name, radius_edge[0], radius_edge[1], radius_edge[2], radius_edge[3], radius_edge[4], radius_edge[5], radius_edge[6], sum_ratio / std::max((double)num, 1.0));
		printf("%s dihedral (10 degree bins):", name);
		for(uint32_t count : dihedral) printf(" %u", count);
		printf(" (min %.2f, max %.2f)\n", min_angle, max_angle);
		state.counters["tetrahedra"] = (double)num;
		state.counters["covered_volume"] = covered;
		state.counters["open_faces"] = num_open;
		state.counters["overlapping_pairs"] = (double)overlaps.size();
		state.counters["radius_edge_mean"] = sum_ratio / std::max((double)num, 1.0);
		// Bins 5 and 6 together hold the ratios from 2 upwards.
		state.counters["radius_edge_over_2"] = (double)(radius_edge[5] + radius_edge[6]) / std::max((double)num, 1.0);
		state.counters["min_dihedral"] = min_angle;
		state.counters["max_dihedral"] = max_angle;
	}

	// Runs our solid on the sphere and copies it into the common form. On failure the result is
	// empty, which the caller reports as an error.
	Solid ours_solid(const Surface &input) {
		Solid ret;
		MeshGeometry src, dest;
		build(src, input);
		if(!MeshSolid::create(&dest, &src, 1.0f, 0.9f)) return ret;
		const MeshAttribute *attribute = dest.getAttribute(0);
		const MeshIndices *tetrahedrons = attribute->getIndices();
		for(uint32_t i = 0; i < attribute->getSize(); i++) {
			const Vector3f &v = attribute->get<Vector3f>(i);
			ret.positions.push_back(Vector3d(v.x, v.y, v.z));
		}
		for(uint32_t i = 0; i < tetrahedrons->getSize(); i += 4) {
			std::array<uint32_t, 4> t;
			tetrahedrons->get(i, t[0], t[1], t[2], t[3]);
			ret.tetrahedrons.push_back(t);
		}
		return ret;
	}

	/// tetgen's .node and .ele files (numbered from their first index)
	Solid read_tetgen(const std::string &base) {
		Solid ret;
		FILE *file = fopen((base + ".node").c_str(), "r");
		uint32_t num = 0, dimension = 0, first = 0;
		// Fields read with an asterisk are skipped and not counted in the return value, so a
		// complete header yields 2.
		if(file && fscanf(file, "%u %u %*u %*u", &num, &dimension) == 2) {
			for(uint32_t i = 0; i < num; i++) {
				uint32_t index = 0;
				double x, y, z;
				if(fscanf(file, "%u %lf %lf %lf", &index, &x, &y, &z) != 4) break;
				// The .node file has to be read before the .ele file, since its first index is
				// what the corners are shifted by. When the numbering starts at 1, corner 1
				// becomes position 0.
				if(i == 0) first = index;
				ret.positions.push_back(Vector3d(x, y, z));
			}
		}
		if(file) fclose(file);
		file = fopen((base + ".ele").c_str(), "r");
		if(file && fscanf(file, "%u %*u %*u", &num) == 1) {
			for(uint32_t i = 0; i < num; i++) {
				uint32_t index = 0;
				std::array<uint32_t, 4> t;
				if(fscanf(file, "%u %u %u %u %u", &index, &t[0], &t[1], &t[2], &t[3]) != 5) break;
				for(uint32_t &c : t) c -= first;
				ret.tetrahedrons.push_back(t);
			}
		}
		if(file) fclose(file);
		return ret;
	}

	/// The tetrahedra of a gmsh 2.2 ASCII file.
	Solid read_gmsh(const std::string &name) {
		Solid ret;
		FILE *file = fopen(name.c_str(), "r");
		if(file == nullptr) return ret;
		char line[512];
		// Maps the node numbers of the file to places in positions, because gmsh may number nodes
		// with gaps or out of order.
		std::map<uint32_t, uint32_t> numbers;
		while(fgets(line, sizeof(line), file)) {
			uint32_t num = 0;
			if(strncmp(line, "$Nodes", 6) == 0 && fscanf(file, "%u", &num) == 1) {
				for(uint32_t i = 0; i < num; i++) {
					uint32_t index = 0;
					double x, y, z;
					if(fscanf(file, "%u %lf %lf %lf", &index, &x, &y, &z) != 4) break;
					numbers[index] = (uint32_t)ret.positions.size();
					ret.positions.push_back(Vector3d(x, y, z));
				}
			} else if(strncmp(line, "$Elements", 9) == 0 && fscanf(file, "%u", &num) == 1 && fgets(line, sizeof(line), file)) {
				for(uint32_t i = 0; i < num && fgets(line, sizeof(line), file); i++) {
					std::vector<uint32_t> values;
					for(char *s = strtok(line, " \n"); s; s = strtok(nullptr, " \n")) values.push_back((uint32_t)strtoul(s, nullptr, 10));
					if(values.size() < 3 || values[1] != 4 || values.size() != 3 + values[2] + 4) continue;
					std::array<uint32_t, 4> t;
					for(uint32_t j = 0; j < 4; j++) t[j] = numbers[values[3 + values[2] + j]];
					ret.tetrahedrons.push_back(t);
				}
			}
		}
		fclose(file);
		return ret;
	}

	/// The surface as an ASCII STL file and the gmsh script that fills it.
	std::string writeGmsh(const Surface &surface, const std::string &directory) {
		FILE *file = fopen((directory + "/surface.stl").c_str(), "w");
		if(file == nullptr) return "";
		fprintf(file, "solid surface\n");
		for(size_t i = 0; i < surface.indices.size(); i += 3) {
			fprintf(file, "facet normal 0 0 0\nouter loop\n");
			for(uint32_t j = 0; j < 3; j++) {
				const Vector3f &v = surface.positions[surface.indices[i + j]];
				fprintf(file, "vertex %.9g %.9g %.9g\n", v.x, v.y, v.z);
			}
			fprintf(file, "endloop\nendfacet\n");
		}
		fprintf(file, "endsolid surface\n");
		fclose(file);
		std::string name = directory + "/surface.geo";
		if((file = fopen(name.c_str(), "w")) == nullptr) return "";
		fprintf(file, "Merge \"surface.stl\";\nSurface Loop(1) = {1};\nVolume(1) = {1};\n");
		fclose(file);
		return name;
	}

	bool has_program(const char *name) {
		return (system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0);
	}

	void BM_MeshSolid_gmsh(benchmark::State &state) {
		if(!has_program("gmsh")) {
			state.SkipWithError("gmsh is not installed");
			return;
		}
		const Surface &input = surface(state.range(0));
		char directory[] = "/tmp/BenchMeshSolidXXXXXX";
		if(mkdtemp(directory) == nullptr) {
			state.SkipWithError("no scratch directory");
			return;
		}
		std::string name = writeGmsh(input, directory);
		std::string command = "cd " + std::string(directory) + " && gmsh -3 -nt 1 -format msh22 -v 0 surface.geo -o surface.msh > /dev/null 2>&1";
		double peer = 0.0;
		size_t num_tetrahedrons = 0;
		for(auto _ : state) {
			Clock::time_point t0 = Clock::now();
			int ret = system(command.c_str());
			peer += seconds(t0, Clock::now());
			if(ret != 0) {
				state.SkipWithError("gmsh failed");
				break;
			}
			num_tetrahedrons = read_gmsh(std::string(directory) + "/surface.msh").tetrahedrons.size();
		}
		std::string clean = std::string("rm -rf ") + directory;
		if(system(clean.c_str()) != 0) state.SkipWithError("scratch directory left behind");
		NorvaneBench::report(state, peer, 0.0, (int64_t)num_tetrahedrons);
		state.counters["tetrahedra"] = benchmark::Counter((double)num_tetrahedrons);
		state.counters["tetrahedra_per_s"] = benchmark::Counter((double)num_tetrahedrons * (double)state.iterations() / peer);
	}

	/// Quality records of ours (0), tetgen -pq1.414 (1) and gmsh -3 (2) on a sphere.
	void BM_MeshSolidQuality(benchmark::State &state) {
		const Surface &input = surface(state.range(0));
		int64_t who = state.range(1);
		static const char *names[3] = { "ours", "tetgen", "gmsh" };
		std::string name = std::string(names[who]) + "/" + std::to_string(input.indices.size() / 3);
		Solid solid;
		for(auto _ : state) {
			if(who == 0) {
				solid = ours_solid(input);
				continue;
			}
			if(!has_program(names[who])) {
				state.SkipWithError("peer is not installed");
				return;
			}
			char directory[] = "/tmp/BenchMeshSolidXXXXXX";
			if(mkdtemp(directory) == nullptr) {
				state.SkipWithError("no scratch directory");
				return;
			}
			int ret = 0;
			if(who == 1) {
				ret = system(("tetgen -pq1.414Q " + writeOff(input, directory) + " > /dev/null 2>&1").c_str());
				solid = read_tetgen(std::string(directory) + "/surface.1");
			} else {
				writeGmsh(input, directory);
				ret = system(("cd " + std::string(directory) + " && gmsh -3 -nt 1 -format msh22 -v 0 surface.geo -o surface.msh > /dev/null 2>&1").c_str());
				solid = read_gmsh(std::string(directory) + "/surface.msh");
			}
			if(system((std::string("rm -rf ") + directory).c_str()) != 0 || ret != 0) {
				state.SkipWithError("peer failed");
				return;
			}
		}
		if(solid.tetrahedrons.empty()) {
			state.SkipWithError("no tetrahedra");
			return;
		}
		record_quality(state, name.c_str(), input, solid);
	}

} // namespace

BENCHMARK(BM_MeshSolid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MeshSolid_tetgen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
NORVANE_BENCH_RATIO("BM_MeshSolid", "BM_MeshSolid_tetgen");
BENCHMARK(BM_MeshSolid_gmsh)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
NORVANE_BENCH_RATIO("BM_MeshSolid", "BM_MeshSolid_gmsh");
BENCHMARK(BM_MeshSolidRadiusQuery);
BENCHMARK(BM_MeshSolidCollisionQuery);
BENCHMARK(BM_MeshSolidQuality)->ArgsProduct({ { 0, 1 }, { 0, 1, 2 } })->Unit(benchmark::kMillisecond)->Iterations(1);
