// Our USD loading and saving against the peer readers (tests/tools/usd/mesh.mjs):
// the world-space triangles of every mesh instance equal those of tinyusdz's
// render scene, and the triangle counts and world matrices those of three's
// USDLoader, for small stages as text, as crate twins and as packages, for
// the layers our writer saves, and for glTF and FBX samples saved as text.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <format/PelkJson.h>
#include <format/stream/PelkMeshUSD.h>
#include <format/PelkUsd.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

#include "MeshSquare.h"
#include "TestUsdCrate.h"

using namespace Pelk;
using namespace NorvaneTestUsd;

namespace {

	using Triangle = std::array<double, 9>;

	// one placed mesh: world matrix as USD writes it (row vectors, translation last)
	struct Instance {
		// Used only in messages: our geometry name, tinyusdz's prim path or three's object name,
		// so the two sides are paired by sorting and never by name.
		std::string name;
		// Elements 12 to 14 hold the translation and 15 is 1. It stays all zero when a peer's
		// matrix does not have exactly 16 numbers.
		std::array<double, 16> world = {};
		// Each starts at its least corner, and finish() sorts the list, so two lists can be
		// compared index by index. Stays empty for three, which gives counts only.
		std::vector<Triangle> triangles;
		// distinct world-space positions, rounded
		std::vector<std::array<double, 3>> points;
		// Kept apart from triangles.size() because three's instances carry a count without any
		// triangles.
		uint32_t num_triangles = 0;
		// Sum of the world-space triangle areas. It does not depend on which diagonal cuts a flat
		// quadrilateral, so it can be compared where the triangles themselves can't.
		double area = 0.0;
	};

	// The answer is kept in a static, with -1 for not asked yet, so node is started for the check
	// once per process however many tests ask.
	[[maybe_unused]] bool has_peers() {
		static int ret = -1;
		if(ret < 0) {
			int status = 0;
			NorvaneTest::commandOutput("node --version >/dev/null 2>&1", &status);
			// All three conditions are needed, as mesh.mjs runs both readers in one go: node must
			// run, and the files of both packages must be readable.
			ret = (status == 0 && access(NorvaneTest::sourcePath("tests/tools/usd/node_modules/tinyusdz/tinyusdz.wasm").c_str(), R_OK) == 0 && access(NorvaneTest::sourcePath("tests/tools/usd/node_modules/three/examples/jsm/loaders/USDLoader.js").c_str(), R_OK) == 0);
		}
		return ret == 1;
	}

	// Rounds to three decimals, so 1.23456 becomes 1.235. Sorting and equality use these keys, so
	// that float noise below that step seldom changes the order. A small negative value gives
	// -0.0, which still compares equal to 0.0.
	double round_key(double value) {
		return std::round(value * 1000.0) / 1000.0;
	}

	// corners rotated to start at the least one, the winding kept
	Triangle canonical(Triangle t) {
		// Corners are compared by their rounded values, so noise in the last digits does not make
		// the two sides start the same triangle at different corners.
		auto corner = [&](uint32_t i) { return std::array<double, 3>{ round_key(t[i * 3]), round_key(t[i * 3 + 1]), round_key(t[i * 3 + 2]) }; };
		uint32_t first = 0;
		for(uint32_t i = 1; i < 3; i++) {
			if(corner(i) < corner(first)) first = i;
		}
		Triangle ret;
		// With first = 2 the source offsets run 6, 7, 8, 0, 1, 2, 3, 4, 5, which is corners 2, 0,
		// 1: a rotation, never a mirrored order, so a flipped winding still shows as a difference.
		// The coordinates are copied unrounded.
		for(uint32_t i = 0; i < 9; i++) ret[i] = t[(first * 3 + i) % 9];
		return ret;
	}

	void add_triangle(Instance &instance, const double *p0, const double *p1, const double *p2) {
		Triangle t = { p0[0], p0[1], p0[2], p1[0], p1[1], p1[2], p2[0], p2[1], p2[2] };
		double u[3] = { p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2] };
		double v[3] = { p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2] };
		// Cross product of two edges, whose length is twice the triangle's area. Edges (2, 0, 0)
		// and (0, 1, 0) give (0, 0, 2), so 1.0 is added. A degenerate triangle adds no area but is
		// still counted.
		double c[3] = { u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0] };
		instance.area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
		instance.triangles.push_back(canonical(t));
		instance.num_triangles++;
	}

	void add_point(Instance &instance, const std::array<double, 3> &p) {
		instance.points.push_back({ round_key(p[0]), round_key(p[1]), round_key(p[2]) });
	}

	// Must run once all points and triangles are in, before the instance is compared. Until then
	// the lists are in the reader's own order.
	void finish(Instance &instance) {
		std::sort(instance.points.begin(), instance.points.end());
		// unique() drops only neighbours that are equal, hence the sort before it. Removing
		// duplicates makes a reader that repeats a vertex for every face corner agree with one
		// that shares it.
		instance.points.erase(std::unique(instance.points.begin(), instance.points.end()), instance.points.end());
		auto key = [](const Triangle &t) {
			Triangle ret;
			for(uint32_t i = 0; i < 9; i++) ret[i] = round_key(t[i]);
			return ret;
		};
		// Ordered by the rounded coordinates, while the stored ones stay as they are for the
		// tolerance check in near_triangles().
		std::sort(instance.triangles.begin(), instance.triangles.end(), [&](const Triangle &a, const Triangle &b) { return key(a) < key(b); });
	}

	// every node's geometries, and the geometries no node holds, in world space
	std::vector<Instance> ours(const Mesh &mesh) {
		std::vector<Instance> ret;
		// Indexed by geometry index and set by add(), so the last loop can find the geometries
		// that no node holds.
		std::vector<bool> placed(mesh.getNumGeometries(), false);
		// Called once per node and geometry pair, so a geometry held by two nodes yields two
		// instances, each with its own world matrix.
		auto add = [&](const MeshGeometry *geometry, const Matrix4x3d &node) {
			placed[geometry->getIndex()] = true;
			Instance instance;
			instance.name = geometry->getName().get();
			// Matrices here multiply column vectors, so the geometry's own transform acts on a
			// point first and the node's global transform second.
			Matrix4x3d m = node * Matrix4x3d(geometry->getTransform());
			for(uint32_t j = 0; j < 3; j++) {
				// Transposes the 3x3 part: m.m holds rows of four with the translation in the
				// fourth column, while world wants row vectors. Element m.m[1], row 0 column 1,
				// lands in world[4].
				for(uint32_t i = 0; i < 3; i++) instance.world[j * 4 + i] = m.m[i * 4 + j];
			}
			// The translation at m.m[3], m.m[7] and m.m[11] moves to world[12], world[13] and
			// world[14].
			for(uint32_t i = 0; i < 3; i++) instance.world[12 + i] = m.m[i * 4 + 3];
			instance.world[15] = 1.0;
			uint32_t index = geometry->findAttribute(MeshAttribute::TypePosition, 0);
			// A geometry without positions is still pushed, with no points and no triangles, so it
			// counts when the numbers of instances are compared.
			if(index != Maxu32) {
				const MeshAttribute *position = geometry->getAttribute(index);
				const MeshIndices *indices = position->getIndices();
				std::vector<std::array<double, 3>> points;
				// Every position is recorded, also those no face uses. The peer side does the same
				// with its point array.
				for(uint32_t i = 0; i < position->getSize(); i++) {
					const Vector3f &v = position->get<Vector3f>(i);
					Vector3d p = m * Vector3d(v.x, v.y, v.z);
					points.push_back({ p.x, p.y, p.z });
					add_point(instance, points.back());
				}
				uint32_t size = (indices) ? indices->getPrimitiveSize() : 0;
				// Without indices, or with primitives of fewer than three corners, size keeps the
				// loop from running. An incomplete primitive at the end is left out by the i +
				// size test.
				for(uint32_t i = 0; size >= 3 && i + size <= indices->getSize(); i += size) {
					add_triangle(instance, points[indices->get(i)].data(), points[indices->get(i + 1)].data(), points[indices->get(i + 2)].data());
					// The second half of a quadrilateral shares the 0-2 diagonal: corners 0, 1, 2,
					// 3 become triangles 0, 1, 2 and 0, 2, 3. Four corners alone are not enough,
					// the type has to say quadrilateral.
					if(size == 4 && indices->getType() == MeshIndices::TypeQuadrilateral) add_triangle(instance, points[indices->get(i)].data(), points[indices->get(i + 2)].data(), points[indices->get(i + 3)].data());
				}
			}
			finish(instance);
			ret.push_back(instance);
		};
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			const MeshNode *node = mesh.getNode(i);
			for(const MeshGeometry *geometry : node->getGeometries()) add(geometry, node->getGlobalTransform());
		}
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			// No node places these, so only the geometry's own transform applies.
			if(!placed[i]) add(mesh.getGeometry(i), Matrix4x3d::identity);
		}
		return ret;
	}

	// A missing array gives an empty vector, so callers need only test sizes and no null pointer
	// reaches them.
	std::vector<double> numbers(const Json *json) {
		std::vector<double> ret;
		if(json == nullptr) return ret;
		for(const Json *child : json->getChildren()) ret.push_back(child->getDataf64());
		return ret;
	}

	// What both readers said about one file. ok means only that its output line parsed as JSON;
	// each reader has its own error text, so one can fail while the other is still compared.
	struct Peers {
		bool ok = false;
		std::string error;
		std::vector<Instance> tinyusdz;
		std::string tinyusdz_error;
		std::vector<Instance> three;
		std::string three_error;
	};

	// one node process reads every file
	std::vector<Peers> read_peers(const std::vector<std::string> &files) {
		// Paths are wrapped in single quotes for the shell, so a path must not hold a single quote
		// itself.
		std::string command = "node '" + NorvaneTest::sourcePath("tests/tools/usd/mesh.mjs") + "'";
		for(const std::string &file : files) command += " '" + file + "'";
		int status = 0;
		// Error output is dropped so that warnings from node or the readers can't mix with the
		// JSON lines parsed below.
		std::string out = NorvaneTest::commandOutput(command + " 2>/dev/null", &status);
		// An EXPECT, since the fatal ASSERT forms can't be used in a function that returns a
		// value. Lines printed before a failure are still parsed.
		EXPECT_EQ(status, 0) << out.substr(0, 2000);
		// Sized by the files, not by the output. If the output ends early, the remaining entries
		// keep ok = false, and the tests stop there with a failure instead of indexing past the
		// end.
		std::vector<Peers> ret(files.size());
		size_t begin = 0;
		// Line n of the output belongs to file n, so the script has to print exactly one line per
		// path, in the order given.
		for(uint32_t f = 0; f < files.size() && begin < out.size(); f++) {
			size_t end = out.find('\n', begin);
			if(end == std::string::npos) end = out.size();
			std::string line = out.substr(begin, end - begin);
			begin = end + 1;
			Json json;
			if(!json.create(line.c_str(), line.size())) {
				ret[f].error = "can't parse " + line.substr(0, 200);
				continue;
			}
			ret[f].ok = true;
			const Json *tiny = json.getChild("tinyusdz");
			if(tiny && tiny->isChild("error")) ret[f].tinyusdz_error = tiny->getData("error", String::null).get();
			const Json *meshes = json.getChild("tinyusdz/meshes");
			for(uint32_t i = 0; meshes && i < meshes->getNumChildren(); i++) {
				const Json *mesh = meshes->getChild(i);
				Instance instance;
				instance.name = mesh->getData("path", String::null).get();
				std::vector<double> w = numbers(mesh->getChild("world"));
				std::vector<double> p = numbers(mesh->getChild("points"));
				std::vector<double> indices = numbers(mesh->getChild("indices"));
				if(w.size() == 16) std::copy(w.begin(), w.end(), instance.world.begin());
				std::vector<std::array<double, 3>> points;
				for(size_t k = 0; k + 2 < p.size(); k += 3) {
					const double *m = instance.world.data();
					// Row vector times matrix: x is multiplied by the first row, y by the second,
					// z by the third, and the fourth is added. With an identity rotation and
					// translation (1, 2, 3), point (1, 0, 0) becomes (2, 2, 3).
					points.push_back({ p[k] * m[0] + p[k + 1] * m[4] + p[k + 2] * m[8] + m[12], p[k] * m[1] + p[k + 1] * m[5] + p[k + 2] * m[9] + m[13], p[k] * m[2] + p[k + 1] * m[6] + p[k + 2] * m[10] + m[14] });
					add_point(instance, points.back());
				}
				for(size_t k = 0; k + 2 < indices.size(); k += 3) {
					// numbers() returns doubles, so indices are cast back. A triangle with an
					// index outside the points is left out, which then shows as a lower triangle
					// count.
					size_t a = (size_t)indices[k], b = (size_t)indices[k + 1], c = (size_t)indices[k + 2];
					if(a < points.size() && b < points.size() && c < points.size()) add_triangle(instance, points[a].data(), points[b].data(), points[c].data());
				}
				finish(instance);
				ret[f].tinyusdz.push_back(instance);
			}
			const Json *three = json.getChild("three");
			if(three && three->isChild("error")) ret[f].three_error = three->getData("error", String::null).get();
			meshes = json.getChild("three/meshes");
			for(uint32_t i = 0; meshes && i < meshes->getNumChildren(); i++) {
				const Json *mesh = meshes->getChild(i);
				Instance instance;
				instance.name = mesh->getData("name", String::null).get();
				// Only the count and the matrix are taken from three. There are no points or
				// triangles to sort, so finish() is not called.
				instance.num_triangles = mesh->getData("triangles", 0u);
				std::vector<double> w = numbers(mesh->getChild("world"));
				if(w.size() == 16) std::copy(w.begin(), w.end(), instance.world.begin());
				ret[f].three.push_back(instance);
			}
		}
		return ret;
	}

	// Absolute tolerance of 0.001 for values up to 1 and relative beyond that: at 2000 a
	// difference of about 2 still passes. A NaN on either side compares false and fails the check.
	bool near(double a, double b) {
		return std::fabs(a - b) <= 1e-3 * std::max(1.0, std::max(std::fabs(a), std::fabs(b)));
	}

	// Compares pair by pair, so it relies on finish() having put both lists in the same order.
	bool near_triangles(const Instance &a, const Instance &b) {
		if(a.triangles.size() != b.triangles.size()) return false;
		for(size_t i = 0; i < a.triangles.size(); i++) {
			for(uint32_t k = 0; k < 9; k++) {
				if(!near(a.triangles[i][k], b.triangles[i][k])) return false;
			}
		}
		return true;
	}

	std::string describe(const Instance &instance) {
		std::string ret = instance.name + ": " + std::to_string(instance.num_triangles) + " triangles, area " + std::to_string(instance.area) + ", world";
		for(double v : instance.world) ret += " " + std::to_string(v);
		return ret;
	}

	std::string describe(const std::vector<Instance> &instances) {
		std::string ret;
		for(const Instance &instance : instances) ret += "  " + describe(instance) + "\n";
		return ret;
	}

	// ByMatrix sorts by triangle count, then matrix, for three, which gives no areas. ByArea puts
	// the area between those two. ByPoints sorts by positions, then matrix, and ignores counts and
	// areas.
	enum Order {
		ByMatrix,
		ByArea,
		ByPoints,
	};

	// ordered by what both sides have: triangle count and area or the
	// positions, then the matrix
	std::vector<Instance> sorted(std::vector<Instance> instances, Order order) {
		std::sort(instances.begin(), instances.end(), [&](const Instance &a, const Instance &b) {
			if(order == ByPoints && a.points != b.points) return a.points < b.points;
			if(order != ByPoints && a.num_triangles != b.num_triangles) return a.num_triangles < b.num_triangles;
			if(order == ByArea && round_key(a.area) != round_key(b.area)) return round_key(a.area) < round_key(b.area);
			for(uint32_t i = 0; i < 16; i++) {
				if(round_key(a.world[i]) != round_key(b.world[i])) return round_key(a.world[i]) < round_key(b.world[i]);
			}
			// Instances equal in every key must not order before each other, or std::sort's
			// requirement of a strict weak order is broken.
			return false;
		});
		return instances;
	}

	// the world-space positions, triangle counts and areas match, and the
	// triangles themselves where no polygon can be cut along another diagonal
	void compare_tinyusdz(const std::vector<Instance> &ours_instances, const std::vector<Instance> &peer_instances, bool exact, bool counts) {
		// When the peer drops faces, its counts and areas are lower than ours and would pair up
		// the wrong instances, so the positions decide the order.
		std::vector<Instance> a = sorted(ours_instances, (counts) ? ByArea : ByPoints);
		std::vector<Instance> b = sorted(peer_instances, (counts) ? ByArea : ByPoints);
		// A fatal failure leaves only this helper; the calling test goes on with its next file.
		// The sizes have to agree before b is indexed by a's range.
		ASSERT_EQ(a.size(), b.size()) << "ours:\n" << describe(a) << "tinyusdz:\n" << describe(b);
		for(size_t i = 0; i < a.size(); i++) {
			// Plain equality is enough here because both lists were rounded by add_point().
			EXPECT_EQ(a[i].points, b[i].points) << describe(a[i]) << "\n" << describe(b[i]);
			if(!counts) continue;
			EXPECT_EQ(a[i].num_triangles, b[i].num_triangles) << describe(a[i]) << "\n" << describe(b[i]);
			EXPECT_TRUE(near(a[i].area, b[i].area)) << describe(a[i]) << "\n" << describe(b[i]);
			if(exact) {
				EXPECT_TRUE(near_triangles(a[i], b[i])) << describe(a[i]) << "\n" << describe(b[i]);
			}
		}
	}

	void compare_three(const std::vector<Instance> &ours_instances, const std::vector<Instance> &peer_instances) {
		// Without areas, instances with equal triangle counts are told apart by their matrices
		// alone, which are then compared element by element.
		std::vector<Instance> a = sorted(ours_instances, ByMatrix);
		std::vector<Instance> b = sorted(peer_instances, ByMatrix);
		ASSERT_EQ(a.size(), b.size()) << "ours:\n" << describe(a) << "three:\n" << describe(b);
		for(size_t i = 0; i < a.size(); i++) {
			EXPECT_EQ(a[i].num_triangles, b[i].num_triangles) << describe(a[i]) << "\n" << describe(b[i]);
			for(uint32_t k = 0; k < 16; k++) {
				EXPECT_TRUE(near(a[i].world[k], b[i].world[k])) << k << "\n" << describe(a[i]) << "\n" << describe(b[i]);
			}
		}
	}

	// A sum over all instances does not depend on how a reader divides the stage into meshes.
	uint32_t total_triangles(const std::vector<Instance> &instances) {
		uint32_t ret = 0;
		for(const Instance &instance : instances) ret += instance.num_triangles;
		return ret;
	}

	// The path comes from the name alone, and the peers read the files later in one batch, so
	// names must differ within a test or one stage would replace another before it is read.
	std::string temp_file(const std::string &name, const std::string &text) {
		std::string path = temp_dir() + "/" + name;
		EXPECT_TRUE(NorvaneTest::writeFile(path, text));
		return path;
	}

	struct Fixture {
		const char *name;
		// triangles only, or quadrilaterals only, which both sides cut 0-2
		bool exact;
		// faces of more than four corners, which tinyusdz's render scene drops:
		// only its positions compare
		bool polygons;
		// crate twins checked by tinyusdz (0.4.0) and by three (0.8.0); neither
		// where internal references do not survive the fixture writer, and not
		// by tinyusdz where it cannot rebuild the twin's relationships
		bool crate_tinyusdz;
		bool crate_three;
		const char *text;
	};

	// In "nested" the child point (1, 0, 0) is scaled to (2, 0, 0), turned and moved by the matrix
	// to (10, 2, 0), and moved by the body to (11, 4, 3). A wrong order of transforms gives
	// another position. Its mesh mixes four and three corners, so it is not exact.
	const Fixture fixtures[] = {
		{ "nested", false, false, true, true,
			"#usda 1.0\n"
			"(\n\tdefaultPrim = \"body\"\n\tupAxis = \"Z\"\n)\n"
			"def Xform \"body\"\n{\n"
			"\tdouble3 xformOp:translate = (1, 2, 3)\n"
			"\tuniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
			"\tdef Mesh \"mixed\"\n\t{\n"
			"\t\tint[] faceVertexCounts = [4, 3]\n"
			"\t\tint[] faceVertexIndices = [0, 1, 2, 3, 0, 2, 4]\n"
			"\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (5, 5, 5)]\n"
			"\t}\n"
			"\tdef Xform \"child\"\n\t{\n"
			"\t\tmatrix4d xformOp:transform = ((0, 1, 0, 0), (-1, 0, 0, 0), (0, 0, 1, 0), (10, 0, 0, 1))\n"
			"\t\tuniform token[] xformOpOrder = [\"xformOp:transform\"]\n"
			"\t\tdef Mesh \"triangle\"\n\t\t{\n"
			"\t\t\tfloat3 xformOp:scale = (2, 1, 1)\n"
			"\t\t\tuniform token[] xformOpOrder = [\"xformOp:scale\"]\n"
			"\t\t\tint[] faceVertexCounts = [3]\n"
			"\t\t\tint[] faceVertexIndices = [0, 1, 2]\n"
			"\t\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]\n"
			"\t\t}\n"
			"\t}\n"
			"}\n" },
		{ "operations", true, false, true, true,
			"#usda 1.0\n"
			"(\n\tupAxis = \"Y\"\n)\n"
			"def Xform \"ops\"\n{\n"
			"\tdouble3 xformOp:translate = (0, 1, 0)\n"
			"\tfloat3 xformOp:rotateXYZ = (10, 20, 30)\n"
			"\tfloat3 xformOp:scale = (2, 2, 2)\n"
			"\tdouble3 xformOp:translate:pivot = (1, 0, 0)\n"
			"\tuniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:translate:pivot\", \"xformOp:rotateXYZ\", \"xformOp:scale\", \"!invert!xformOp:translate:pivot\"]\n"
			"\tdef Xform \"turned\"\n\t{\n"
			"\t\tfloat xformOp:rotateY = 90\n"
			"\t\tquatf xformOp:orient = (0.7071068, 0.7071068, 0, 0)\n"
			"\t\tuniform token[] xformOpOrder = [\"xformOp:rotateY\", \"xformOp:orient\"]\n"
			"\t\tdef Mesh \"quad\"\n\t\t{\n"
			"\t\t\tint[] faceVertexCounts = [4]\n"
			"\t\t\tint[] faceVertexIndices = [0, 1, 2, 3]\n"
			"\t\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (1, 2, 0), (0, 2, 0.5)]\n"
			"\t\t}\n"
			"\t}\n"
			"}\n" },
		{ "polygons", false, true, true, true,
			"#usda 1.0\n"
			"def Mesh \"top\"\n{\n"
			"\tint[] faceVertexCounts = [5, 6, 3]\n"
			"\tint[] faceVertexIndices = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 2, 4]\n"
			"\tpoint3f[] points = [(0, 0, 0), (2, 0, 0), (3, 1.5, 0), (1, 3, 0), (-1, 1.5, 0), (0, 0, 1), (1, 0, 1), (1.5, 1, 1), (1, 2, 1), (0, 2, 1), (-0.5, 1, 1)]\n"
			"}\n" },
		{ "primvars", true, false, true, true,
			"#usda 1.0\n"
			"def Xform \"root\"\n{\n"
			"\tdef Mesh \"shaded\"\n\t{\n"
			"\t\tint[] faceVertexCounts = [3, 3]\n"
			"\t\tint[] faceVertexIndices = [0, 1, 2, 0, 2, 3]\n"
			"\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]\n"
			"\t\tnormal3f[] normals = [(0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1), (0, 0, 1)] (\n\t\t\tinterpolation = \"faceVarying\"\n\t\t)\n"
			"\t\ttexCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1), (0, 1)] (\n\t\t\tinterpolation = \"faceVarying\"\n\t\t)\n"
			"\t\tint[] primvars:st:indices = [0, 1, 2, 0, 2, 3]\n"
			"\t\tcolor3f[] primvars:displayColor = [(1, 0, 0)] (\n\t\t\tinterpolation = \"constant\"\n\t\t)\n"
			"\t}\n"
			"}\n" },
		{ "subsets", true, false, false, true,
			"#usda 1.0\n"
			"def Xform \"World\"\n{\n"
			"\tfloat3 xformOp:scale = (1, 2, 1)\n"
			"\tuniform token[] xformOpOrder = [\"xformOp:scale\"]\n"
			"\tdef Mesh \"strip\" (\n\t\tprepend apiSchemas = [\"MaterialBindingAPI\"]\n\t)\n\t{\n"
			"\t\tint[] faceVertexCounts = [4, 4, 4]\n"
			"\t\tint[] faceVertexIndices = [0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6]\n"
			"\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (2, 0, 0), (3, 0, 0), (0, 1, 0), (1, 1, 0), (2, 1, 0.5), (3, 1, 1)]\n"
			"\t\tuniform bool doubleSided = 1\n"
			"\t\trel material:binding = </World/Looks/Blue>\n"
			"\t\tdef GeomSubset \"left\" (\n\t\t\tprepend apiSchemas = [\"MaterialBindingAPI\"]\n\t\t)\n\t\t{\n"
			"\t\t\tuniform token elementType = \"face\"\n"
			"\t\t\tuniform token familyName = \"materialBind\"\n"
			"\t\t\tint[] indices = [0, 2]\n"
			"\t\t\trel material:binding = </World/Looks/Red>\n"
			"\t\t}\n"
			"\t}\n"
			"\tdef Scope \"Looks\"\n\t{\n"
			"\t\tdef Material \"Red\"\n\t\t{\n"
			"\t\t\ttoken outputs:surface.connect = </World/Looks/Red/Surface.outputs:surface>\n"
			"\t\t\tdef Shader \"Surface\"\n\t\t\t{\n"
			"\t\t\t\tuniform token info:id = \"UsdPreviewSurface\"\n"
			"\t\t\t\tcolor3f inputs:diffuseColor = (1, 0, 0)\n"
			"\t\t\t\ttoken outputs:surface\n"
			"\t\t\t}\n"
			"\t\t}\n"
			"\t\tdef Material \"Blue\"\n\t\t{\n"
			"\t\t}\n"
			"\t}\n"
			"}\n" },
		{ "references", true, false, false, false,
			"#usda 1.0\n"
			"def Xform \"proto\"\n{\n"
			"\tdef Mesh \"tri\"\n\t{\n"
			"\t\tint[] faceVertexCounts = [3]\n"
			"\t\tint[] faceVertexIndices = [0, 1, 2]\n"
			"\t\tpoint3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n"
			"\t}\n"
			"}\n"
			"def Xform \"copy\" (\n\tprepend references = </proto>\n)\n{\n"
			"\tdouble3 xformOp:translate = (5, 0, 0)\n"
			"\tuniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
			"}\n" },
	};

	// The checksum zip entries carry, computed bit by bit. The ASCII text 123456789 gives
	// 0xCBF43926.
	uint32_t crc32(const std::string &data) {
		uint32_t crc = 0xFFFFFFFFu;
		// The unsigned type matters: a signed char of 0x80 or more would be sign-extended and
		// disturb the upper 24 bits.
		for(unsigned char c : data) {
			crc ^= c;
			// 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
			// polynomial is applied only for a set bit, without a branch.
			for(uint32_t k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
		}
		return ~crc;
	}

	// a package of one stored layer, its data 64-byte aligned as packages require
	std::string package(const std::string &name, const std::string &data) {
		// Both helpers write the low byte first, as zip requires, whatever the byte order of the
		// machine.
		auto u16 = [](std::string &d, uint32_t v) { d += (char)(v & 0xFF); d += (char)((v >> 8) & 0xFF); };
		auto u32 = [&](std::string &d, uint32_t v) { u16(d, v & 0xFFFF); u16(d, v >> 16); };
		uint32_t crc = crc32(data);
		// The data starts after 30 header bytes, the name, 4 bytes of extra field header and the
		// padding. For "nested.usda", 30 + 11 + 4 = 45, so pad is 19 and the data starts at 64.
		// The outer modulo gives 0, not 64, when it is aligned already.
		uint32_t pad = (64 - (30 + (uint32_t)name.size() + 4) % 64) % 64;
		std::string local;
		u32(local, 0x04034b50); u16(local, 10); u16(local, 0); u16(local, 0); u16(local, 0); u16(local, 0);
		// The layer is stored uncompressed, so the compressed and the plain size are the same
		// number.
		u32(local, crc); u32(local, (uint32_t)data.size()); u32(local, (uint32_t)data.size());
		u16(local, (uint32_t)name.size()); u16(local, 4 + pad);
		local += name;
		// The padding is wrapped in an extra field: a two-byte id, a two-byte length, then the
		// zeros. The extra length written above is 4 + pad because it counts this small header
		// too.
		u16(local, 0x1986); u16(local, pad);
		local += std::string(pad, '\0');
		std::string central;
		u32(central, 0x02014b50); u16(central, 20); u16(central, 10); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
		u32(central, crc); u32(central, (uint32_t)data.size()); u32(central, (uint32_t)data.size());
		// The central entry repeats the name but has no extra field. Its last value, the offset of
		// the local header, is 0 because the only entry opens the package.
		u16(central, (uint32_t)name.size()); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0); u32(central, 0); u32(central, 0);
		central += name;
		std::string end;
		u32(end, 0x06054b50); u16(end, 0); u16(end, 0); u16(end, 1); u16(end, 1);
		// The central directory starts right after the layer, so its offset is the local header
		// plus the data.
		u32(end, (uint32_t)central.size()); u32(end, (uint32_t)(local.size() + data.size())); u16(end, 0);
		// The order has to match the offsets written above: the layer first, then the directory,
		// then the end record.
		return local + data + central + end;
	}

	// A file on disk and which peers are to check it. Our own loader reads every form.
	struct Form {
		std::string path;
		bool tinyusdz;
		bool three;
	};

	// the text, its package and its crate twins: tinyusdz reads the 0.4.0 twin
	// (its reading of compressed integers differs), three the 0.8.0 one with
	// uncompressed floats
	std::vector<Form> forms(const std::string &name, const std::string &text, bool crate_tinyusdz, bool crate_three) {
		std::vector<Form> ret;
		ret.push_back({ temp_file(name + ".usda", text), true, true });
		ret.push_back({ temp_file(name + ".usdz", package(name + ".usda", text)), true, true });
		// Without the crate writer only the text and the package are tested, and the test still
		// passes.
		if(has_writer()) {
			Usd usd;
			EXPECT_TRUE(usd.create(text.c_str(), text.size()));
			if(crate_tinyusdz) ret.push_back({ temp_file(name + "-4.usdc", write_crate(layer_json(usd, "0.4.0"), "peer")), true, false });
			if(crate_three) ret.push_back({ temp_file(name + "-8.usdc", write_crate(layer_json(usd, "0.8.0"), "plain peer")), false, true });
		}
		return ret;
	}

} // namespace

/*
 */
TEST(MeshUSDPeer, Fixtures) {
	if(!has_peers()) GTEST_SKIP() << "node or the USD peers are missing";
	std::vector<Form> files;
	// Runs in step with files: owners[i] is the fixture that files[i] was made from. The pointers
	// stay valid because the fixtures are a constant array.
	std::vector<const Fixture*> owners;
	for(const Fixture &fixture : fixtures) {
		for(const Form &form : forms(fixture.name, fixture.text, fixture.crate_tinyusdz, fixture.crate_three)) {
			files.push_back(form);
			owners.push_back(&fixture);
		}
	}
	std::vector<std::string> paths;
	for(const Form &form : files) paths.push_back(form.path);
	// All forms of all fixtures go to one call, so node and its readers start once for the whole
	// test.
	std::vector<Peers> peers = read_peers(paths);
	ASSERT_EQ(peers.size(), files.size());
	for(size_t i = 0; i < files.size(); i++) {
		SCOPED_TRACE(files[i].path);
		Mesh mesh;
		ASSERT_TRUE(mesh.load(files[i].path.c_str()));
		ASSERT_TRUE(peers[i].ok) << peers[i].error;
		std::vector<Instance> instances = ours(mesh);
		if(files[i].tinyusdz) {
			EXPECT_EQ(peers[i].tinyusdz_error, "");
			// Fixtures with larger polygons switch the counts off, so only positions are compared
			// for them.
			compare_tinyusdz(instances, peers[i].tinyusdz, owners[i]->exact, !owners[i]->polygons);
		}
		if(files[i].three) {
			EXPECT_EQ(peers[i].three_error, "");
			compare_three(instances, peers[i].three);
		}
	}
}

namespace {

	MeshGeometry *square(Mesh &mesh, MeshNode *node, const char *name) { return NorvaneTestMesh::squareGeometry(mesh, node, name); }

	// Saves into memory. The stream made by instance() belongs to the caller and is deleted here,
	// and the text is taken by the blob's size, not up to a terminator.
	std::string saved_text(const Mesh &mesh) {
		MeshStream *stream = mesh_stream_usd.instance();
		Blob blob("saved.usda");
		EXPECT_TRUE(stream->save(blob, mesh, Mesh::FlagNone));
		delete stream;
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// every further reference of a geometry replaced by a copy
	void unshare(Mesh &mesh) {
		// Sized before any copy is added, so the index is checked against this size before seen is
		// read.
		std::vector<bool> seen(mesh.getNumGeometries(), false);
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			MeshNode *node = mesh.getNode(i);
			for(uint32_t j = 0; j < node->getNumGeometries(); j++) {
				MeshGeometry *geometry = node->getGeometry(j);
				// The first node that refers to a geometry keeps the original; later ones get
				// copies. With one geometry under three nodes, two copies are added.
				if(geometry->getIndex() < seen.size() && !seen[geometry->getIndex()]) {
					seen[geometry->getIndex()] = true;
					continue;
				}
				MeshGeometry *copy = new MeshGeometry(geometry);
				mesh.addGeometry(copy);
				node->replaceGeometry(geometry, copy);
			}
		}
	}

	// a turned and scaled node, quadrilaterals with face-varying normals, a
	// geometry transform and names to make safe; with shared, the geometry is
	// written once as a class prim that two instances inherit
	void saved_mesh(Mesh &mesh, bool shared) {
		MeshNode *a = new MeshNode(&mesh, "a b");
		a->setLocalTransform(Matrix4x3d::translate(1.0, 2.0, 3.0));
		MeshNode *b = new MeshNode(&mesh, a, "9");
		b->setLocalTransform(Matrix4x3d::rotateX(30.0) * Matrix4x3d::scale(1.0, 2.0, 3.0));
		// A second root with the same name as the first, so the writer has to make names unique as
		// well as valid.
		MeshNode *c = new MeshNode(&mesh, "a b");
		MeshGeometry *geometry = new MeshGeometry(&mesh, "shape\"");
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeQuadrilateral, FormatRu16, 8);
		indices->set(0, 0, 1, 2, 3);
		// The first argument is the position in the index list, the rest are the corners. The two
		// quadrilaterals share the edge between points 1 and 2.
		indices->set(4, 1, 4, 5, 2);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 6);
		const Vector3f p[6] = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(2.0f, 0.0f, 1.0f), Vector3f(2.0f, 1.0f, 1.0f) };
		for(uint32_t i = 0; i < 6; i++) position->set(i, p[i]);
		geometry->addAttribute(position, indices);
		// Normals have their own indices, one normal for each face: points 1 and 2 need a
		// different normal in each quadrilateral, which per-point normals could not express.
		MeshIndices *normal_indices = new MeshIndices(MeshIndices::TypeQuadrilateral, FormatRu16, 8);
		normal_indices->set(0, 0, 0, 0, 0);
		normal_indices->set(4, 1, 1, 1, 1);
		MeshAttribute *normals = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 2);
		normals->set(0, Vector3f(0.0f, 0.0f, 1.0f));
		// The second face has edges (1, 0, 1) and (1, 1, 1) from point 1; their cross product (-1,
		// 0, 1), scaled to length one, is this normal.
		normals->set(1, Vector3f(-0.70710677f, 0.0f, 0.70710677f));
		geometry->addAttribute(normals, normal_indices);
		b->addGeometry(geometry);
		if(shared) c->addGeometry(geometry);
		else mesh.addGeometry(new MeshGeometry(geometry), c);
		MeshGeometry *moved = square(mesh, a, "moved");
		moved->setTransform(Matrix4x3f::translate(0.0f, 0.0f, 5.0f));
		// Has to follow the last local transform, since ours() reads the global ones.
		mesh.createGlobalTransforms(Matrix4x3d::identity);
	}

} // namespace

// what our writer saves, from a built mesh and from the loaded fixtures;
// neither peer composes the inherits arc of instances (tinyusdz draws the
// class prim itself, three fails on the empty instance), so the shared form
// is read back by our loader only
TEST(MeshUSDPeer, SavedLayers) {
	if(!has_peers()) GTEST_SKIP() << "node or the USD peers are missing";
	std::vector<std::string> paths;
	std::vector<std::vector<Instance>> expected;
	// Grows in step with paths and expected; entry i of all three describes the same saved file.
	std::vector<bool> peer_checked;
	for(bool shared : { false, true }) {
		Mesh built;
		saved_mesh(built, shared);
		paths.push_back(temp_file((shared) ? "saved-shared.usda" : "saved-copies.usda", saved_text(built)));
		// Taken while the mesh is alive; instances hold copies of the numbers, so they outlast it.
		expected.push_back(ours(built));
		peer_checked.push_back(!shared);
	}
	for(const Fixture &fixture : fixtures) {
		Mesh mesh;
		std::string source = temp_file(std::string("source-") + fixture.name + ".usda", fixture.text);
		ASSERT_TRUE(mesh.load(source.c_str()));
		paths.push_back(temp_file(std::string("saved-") + fixture.name + ".usda", saved_text(mesh)));
		expected.push_back(ours(mesh));
		peer_checked.push_back(true);
	}
	std::vector<Peers> peers = read_peers(paths);
	ASSERT_EQ(peers.size(), paths.size());
	for(size_t i = 0; i < paths.size(); i++) {
		SCOPED_TRACE(paths[i]);
		ASSERT_TRUE(peers[i].ok) << peers[i].error;
		Mesh back;
		ASSERT_TRUE(back.load(paths[i].c_str()));
		std::vector<Instance> instances = ours(back);
		// The second side here is our own reload, not tinyusdz. Both sides are cut by our code, so
		// the triangles are compared exactly, even for the fixture with polygons.
		compare_tinyusdz(expected[i], instances, true, true);
		if(!peer_checked[i]) continue;
		EXPECT_EQ(peers[i].tinyusdz_error, "");
		// For tinyusdz only the total is checked, as the reload above has already compared
		// positions and triangles.
		EXPECT_EQ(total_triangles(peers[i].tinyusdz), total_triangles(expected[i]));
		EXPECT_EQ(peers[i].three_error, "");
		EXPECT_EQ(total_triangles(peers[i].three), total_triangles(expected[i]));
		compare_three(expected[i], peers[i].three);
	}
}

// glTF and FBX samples read by our readers and saved as text give tinyusdz
// the triangles we have (shared geometries copied per node, as above)
TEST(MeshUSDPeer, ConvertedSamples) {
	if(!has_peers()) GTEST_SKIP() << "node or the USD peers are missing";
	const char *samples[] = {
		"glTF2/BoxTextured-glTF/BoxTextured.gltf",
		"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
		"glTF2/cameras/Cameras.gltf",
		"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
		"FBX/box.fbx",
		"FBX/cubes_with_names.fbx",
		"FBX/spider.fbx",
		"FBX/phong_cube.fbx",
	};
	std::vector<std::string> paths;
	std::vector<uint32_t> counts;
	for(const char *sample : samples) {
		std::string path;
		for(const char *dir : { "/usr/share/assimp/models/", "/usr/share/assimp-testmodels/models/" }) {
			// Both directories are tried, and the second wins if both have the sample.
			if(access((std::string(dir) + sample).c_str(), R_OK) == 0) path = std::string(dir) + sample;
		}
		// A missing sample is passed over; the test is skipped only when none of them is found.
		if(path.empty()) continue;
		Mesh mesh;
		{
			// the samples' own oddities are the readers' business
			NorvaneTest::LogLines log;
			ASSERT_TRUE(mesh.load(path.c_str())) << path;
		}
		mesh.createGlobalTransforms(Matrix4x3d::identity);
		// Done before saving, because the peers do not resolve shared geometries written as
		// inherited class prims. The count from ours() is the same either way, as it counts a
		// geometry once per node that holds it.
		unshare(mesh);
		std::string name = String(path.c_str()).basename().get();
		paths.push_back(temp_file("converted-" + name + ".usda", saved_text(mesh)));
		counts.push_back(total_triangles(ours(mesh)));
	}
	if(paths.empty()) GTEST_SKIP() << "assimp-testmodels is missing";
	std::vector<Peers> peers = read_peers(paths);
	ASSERT_EQ(peers.size(), paths.size());
	for(size_t i = 0; i < paths.size(); i++) {
		SCOPED_TRACE(paths[i]);
		ASSERT_TRUE(peers[i].ok) << peers[i].error;
		EXPECT_EQ(peers[i].tinyusdz_error, "");
		// Keeps the next check from passing when both sides read nothing.
		EXPECT_GT(counts[i], 0u);
		EXPECT_EQ(total_triangles(peers[i].tinyusdz), counts[i]);
	}
}
