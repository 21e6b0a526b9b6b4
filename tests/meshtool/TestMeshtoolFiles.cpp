// meshtool on real files through the library's OBJ and glTF streams: the
// saved triangles as two other readers see them, and broken inputs and
// outputs that must end the run with the tool's Error line.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <format/NorvaneMesh.h>

#include "MeshTool.h"
#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"
#include "TempDirectory.h"

#ifdef NORVANE_TEST_TINYGLTF
	#include <tiny_gltf.h>
#endif

namespace {

	// a UV sphere of segments x rings quads, the poles as triangle fans:
	// 2 x segments x (rings - 1) triangles
	std::string sphereObj(uint32_t segments, uint32_t rings) {
		std::string ret = "o sphere\nv 0 1 0\n";
		char line[128];
		// the rows between the poles, from just under the north pole to just above the south one.
		// 32 x 16 gives 15 rows of 32 vertices, so with the poles the indices run from 1 to 482
		for(uint32_t r = 1; r < rings; r++) {
			double theta = M_PI * r / rings;
			for(uint32_t s = 0; s < segments; s++) {
				double phi = 2.0 * M_PI * s / segments;
				snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", sin(theta) * cos(phi), cos(theta), sin(theta) * sin(phi));
				ret += line;
			}
		}
		ret += "v 0 -1 0\n";
		// OBJ indices start at 1 and the north pole takes 1, so row 0 here, the first one below
		// the pole, starts at 2. The modulo closes the ring: with 32 segments vertex(0, 32) is
		// vertex(0, 0), index 2 again
		auto vertex = [&](uint32_t r, uint32_t s) { return 2 + r * segments + s % segments; };
		uint32_t south = 2 + (rings - 1) * segments;
		for(uint32_t s = 0; s < segments; s++) {
			// the fans and the bands below list their corners counter-clockwise as seen from
			// outside, so the whole surface faces outwards. Swapping two corners in one of the
			// three loops would turn only that part inside out
			snprintf(line, sizeof(line), "f 1 %u %u\n", vertex(0, s + 1), vertex(0, s));
			ret += line;
		}
		// rings - 1 rows have rings - 2 bands between them. For 32 x 16 that is 14 x 64 = 896
		// triangles, and the two fans of 32 make it 960. The sum on the left keeps the unsigned
		// compare from wrapping when rings is below 2
		for(uint32_t r = 0; r + 2 < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				snprintf(line, sizeof(line), "f %u %u %u\nf %u %u %u\n", vertex(r, s), vertex(r, s + 1), vertex(r + 1, s + 1), vertex(r, s), vertex(r + 1, s + 1), vertex(r + 1, s));
				ret += line;
			}
		}
		for(uint32_t s = 0; s < segments; s++) {
			snprintf(line, sizeof(line), "f %u %u %u\n", vertex(rings - 2, s), vertex(rings - 2, s + 1), south);
			ret += line;
		}
		return ret;
	}

	using MeshtoolTest::FileRun;
	using MeshtoolTest::runLogged;

	// the face count that assimp prints for a file, or 0 when the command fails or prints no such
	// line. A caller can't tell a missing assimp from an unreadable file by the 0 alone. The path
	// goes to the shell in single quotes, so it must not contain one
	uint32_t assimpFaces(const std::string &path) {
		int status = 0;
		std::string output = NorvaneTest::commandOutput("assimp info '" + path + "' 2>/dev/null", &status);
		// the newline in the pattern ties the match to the start of a line; the 7 added below is
		// the pattern's length, and strtoul skips the blanks before the number
		size_t pos = output.find("\nFaces:");
		if(status != 0 || pos == std::string::npos) return 0;
		return (uint32_t)strtoul(output.c_str() + pos + 7, nullptr, 10);
	}

} // namespace

// half the triangles of a sphere, as the tool saves them, are read back by the peers
TEST(MeshtoolFiles, ReducedSphereReadByPeers) {
	TempDirectory::Directory directory;
	std::string sphere = directory.path("sphere.obj");
	ASSERT_TRUE(NorvaneTest::writeFile(sphere, sphereObj(32, 16)));
	std::string out = directory.path("out.glb");
	FileRun tool = runLogged({ sphere, "-reduce", "0.5", "-o", out });
	ASSERT_EQ(tool.status, 0) << ::testing::PrintToString(tool.errors);
	// 960 triangles in, 480 out
	uint32_t faces = assimpFaces(out);
	// the extra lookup separates the two meanings of 0: without assimp the test is skipped here,
	// the tinygltf part included, while an installed assimp that reads no faces goes on and fails
	// the next check
	if(faces == 0 && NorvaneTest::commandOutput("command -v assimp").empty()) GTEST_SKIP() << "assimp is not installed";
	EXPECT_NEAR(faces, 480, 2);
#ifdef NORVANE_TEST_TINYGLTF
	tinygltf::TinyGLTF reader;
	tinygltf::Model model;
	std::string error, warning;
	ASSERT_TRUE(reader.LoadBinaryFromFile(&model, &error, &warning, out)) << error;
	size_t triangles = 0;
	for(const tinygltf::Mesh &mesh : model.meshes) {
		for(const tinygltf::Primitive &primitive : mesh.primitives) {
			// dividing the index count by 3 below is right for plain triangle lists only, not for
			// strips or fans
			ASSERT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
			// tinygltf marks a primitive without indices with -1, which must not reach the
			// accessors subscript
			ASSERT_GE(primitive.indices, 0);
			triangles += model.accessors[primitive.indices].count / 3;
		}
	}
	EXPECT_NEAR((double)triangles, 480.0, 2.0);
#endif
}

// inputs that are not meshes and outputs that can't be written end the run with the tool's line
TEST(MeshtoolFiles, BrokenFiles) {
	TempDirectory::Directory directory;
	std::string sphere = directory.path("sphere.obj");
	ASSERT_TRUE(NorvaneTest::writeFile(sphere, sphereObj(8, 4)));
	std::string glb = directory.path("sphere.glb");
	ASSERT_EQ(runLogged({ sphere, "-o", glb }).status, 0);
	FILE *file = fopen(glb.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	std::vector<uint8_t> bytes(1 << 16);
	// the vector shrinks to what fread returned, so the half taken below is measured on the file's
	// real size and not on the buffer
	bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
	fclose(file);
	// more than 64 bytes leave at least 32 in the half, beyond the 12-byte GLB header, so the
	// truncated file still starts like a real one and breaks off later
	ASSERT_GT(bytes.size(), 64u);
	std::string truncated = directory.write("truncated.glb", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
	std::string junk = directory.write("junk.glb", std::vector<uint8_t>(200, 0xa5));
	std::string unknown = directory.write("junk.xyz", std::vector<uint8_t>(200, 0x20));
	static const struct {
		const char *input;
		// null for the cases where loading has to fail. The others load the good sphere and have
		// to fail on saving; nothing here creates the "missing" directory
		const char *output;
		const char *last;  // the tool's line, with %s for the path
	} cases[] = {
		{ "truncated.glb", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "junk.glb", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "junk.xyz", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "absent.obj", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "sphere.obj", "missing/out.glb", "meshtool: can't save \"%s\" file\n" },
		{ "sphere.obj", "out.unknown", "meshtool: can't save \"%s\" file\n" },
	};
	for(const auto &test : cases) {
		std::string input = directory.path(test.input);
		std::string output = (test.output) ? directory.path(test.output) : std::string();
		std::vector<std::string> args = { input };
		if(test.output) args.insert(args.end(), { "-o", output });
		// a sphere that is known to load follows the failing step, so a good argument after the
		// failure must change neither the exit status nor the last error line
		args.push_back(sphere);
		FileRun tool = runLogged(args);
		SCOPED_TRACE(::testing::PrintToString(args));
		EXPECT_EQ(tool.status, 1);
		// back() on an empty list is undefined, so this has to stop the test first
		ASSERT_FALSE(tool.errors.empty());
		char line[512];
		// the path in the expected line is that of the step that fails: the output if the case has
		// one, otherwise the input. Only the last logged error is compared, so others may come
		// before it
		snprintf(line, sizeof(line), test.last, (test.output) ? output.c_str() : input.c_str());
		EXPECT_EQ(tool.errors.back(), line);
	}
}

namespace {

	// objects UV spheres of radius 1 side by side along x with texture
	// coordinates: the seam column shares its positions, the poles are rows
	// of their own
	std::string texturedSpheres(uint32_t objects, uint32_t segments, uint32_t rings) {
		std::string ret;
		char line[160];
		// OBJ counts positions and texture coordinates separately over the whole file, both from
		// 1, so each sphere needs its own two bases
		uint32_t position_base = 1, texcoord_base = 1;
		for(uint32_t o = 0; o < objects; o++) {
			snprintf(line, sizeof(line), "o sphere%u\n", o);
			ret += line;
			for(uint32_t r = 0; r <= rings; r++) {
				double theta = M_PI * r / rings;
				for(uint32_t s = 0; s <= segments; s++) {
					double phi = 2.0 * M_PI * s / segments;
					if(s < segments) {
						// the centres are 3 apart and the radius is 1, which leaves a gap of 1
						// between neighbours
						snprintf(line, sizeof(line), "v %.7f %.7f %.7f\n", 3.0 * o + sin(theta) * cos(phi), cos(theta), -sin(theta) * sin(phi));
						ret += line;
					}
					snprintf(line, sizeof(line), "vt %.7f %.7f\n", (double)s / segments, 1.0 - (double)r / rings);
					ret += line;
				}
			}
			// the position column wraps and the texture column doesn't. With 32 segments, s = 32
			// takes position column 0 but texture column 32, where u is 1 and not 0, so the last
			// quad doesn't run the texture backwards
			auto corner = [&](uint32_t r, uint32_t s) {
				return std::to_string(position_base + r * segments + s % segments) + "/" + std::to_string(texcoord_base + r * (segments + 1) + s);
			};
			for(uint32_t r = 0; r < rings; r++) {
				for(uint32_t s = 0; s < segments; s++) {
					// a quad on a pole row has two corners in one point, so the triangle that
					// would have no area is left out there. That leaves 2 x segments x (rings - 1)
					// triangles: 960 for 32 x 16 and 120 for 12 x 6
					if(r > 0) ret += "f " + corner(r, s) + " " + corner(r + 1, s) + " " + corner(r, s + 1) + "\n";
					if(r + 1 < rings) ret += "f " + corner(r, s + 1) + " " + corner(r + 1, s) + " " + corner(r + 1, s + 1) + "\n";
				}
			}
			// a row has segments positions but segments + 1 texture coordinates. For 12 x 6 the
			// second sphere starts at position 85 and texture coordinate 92
			position_base += (rings + 1) * segments;
			texcoord_base += (rings + 1) * (segments + 1);
		}
		return ret;
	}

	struct Corner {
		Norvane::Vector3f position;
		Norvane::Vector4f value;
	};

	// every triangle corner of the geometries with its position and the value of an attribute type
	std::vector<Corner> corners(const Norvane::Mesh &mesh, Norvane::MeshAttribute::Type type) {
		using namespace Norvane;
		std::vector<Corner> ret;
		for(uint32_t g = 0; g < mesh.getNumGeometries(); g++) {
			const MeshGeometry geometry = mesh.getGeometry(g);
			const MeshAttribute positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			uint32_t index = geometry.findAttribute(type, 0);
			if(!positions || index == ~0u) continue;
			const MeshAttribute values = geometry.getAttribute(index);
			const MeshIndices a = positions.getIndices(), b = values.getIndices();
			// each attribute has its own indices, and entry i of both must mean the same triangle
			// corner. Geometries where the two can't be paired are skipped silently, so callers
			// have to check that enough corners came back
			if(!a || !b || a.getSize() != b.getSize()) continue;
			for(uint32_t i = 0; i < a.getSize(); i++) {
				Corner corner = { Vector3f(0.0f), Vector4f(0.0f) };
				positions.getValue(a.get(i), &corner.position, sizeof(corner.position));
				// the stride limits the read for narrow attributes and the size of value for wide
				// ones. A 12-byte normal fills x, y and z and leaves w at the zero set above
				values.getValue(b.get(i), &corner.value, std::min((size_t)values.getStride(), sizeof(corner.value)));
				ret.push_back(corner);
			}
		}
		return ret;
	}

	uint32_t triangles(const Norvane::Mesh &mesh) {
		uint32_t ret = 0;
		for(uint32_t g = 0; g < mesh.getNumGeometries(); g++) {
			const Norvane::MeshGeometry geometry = mesh.getGeometry(g);
			const Norvane::MeshAttribute positions = geometry.getAttribute(Norvane::MeshAttribute::TypePosition, 0);
			if(positions && positions.getIndices()) ret += positions.getIndices().getSize() / 3;
		}
		return ret;
	}

	// the largest angle in degrees between the directions of the same positions, poles left out
	double largestAngle(const std::vector<Corner> &ours, const std::vector<Corner> &theirs) {
		// positions are matched on a grid of 0.0001, since two writers may differ in the last
		// digits: 0.70711 and 0.70712 both become 7071
		auto key = [](const Norvane::Vector3f &p) { return std::to_string(std::lround(p.x * 1e4)) + " " + std::to_string(std::lround(p.y * 1e4)) + " " + std::to_string(std::lround(p.z * 1e4)); };
		std::map<std::string, Norvane::Vector3f> peer;
		// corners that share a position overwrite each other and the last one stays, so the peer's
		// directions should agree around a point. The w of a tangent is dropped
		for(const Corner &c : theirs) peer[key(c.position)] = Norvane::Vector3f(c.value.x, c.value.y, c.value.z);
		double ret = 0.0;
		size_t compared = 0;
		for(const Corner &c : ours) {
			// assumes unit spheres centred on y = 0. With 16 rings the rows at y = 1, 0.981 and
			// 0.924 are left out at either end, and the 11 rows from 0.831 to -0.831 are compared
			if(std::fabs(c.position.y) > 0.9f) continue;
			auto it = peer.find(key(c.position));
			if(it == peer.end()) continue;
			Norvane::Vector3f u(c.value.x, c.value.y, c.value.z), v = it->second;
			// the lengths are divided out here, so the inputs needn't be normalized. The lower
			// bound avoids a division by zero: a zero vector gives cosine 0 and counts as 90
			// degrees
			double cosine = (u.x * v.x + u.y * v.y + u.z * v.z) / std::max(std::sqrt((double)(u.x * u.x + u.y * u.y + u.z * u.z) * (v.x * v.x + v.y * v.y + v.z * v.z)), 1e-30);
			// rounding can push the cosine of equal directions just above 1, where acos returns
			// NaN and std::max would then keep the old value, hence the clamp
			ret = std::max(ret, std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / M_PI);
			compared++;
		}
		// without matches the result would be 0 and pass the callers' limits. For the 32 x 16
		// sphere 2112 of 2880 corners lie outside the pole zones, well over the half asked for
		EXPECT_GT(compared, ours.size() / 2);
		return ret;
	}

	bool hasAssimp() {
		return !NorvaneTest::commandOutput("command -v assimp").empty();
	}

} // namespace

// smooth normals beside assimp's -gsn and -cts on the same sphere
TEST(MeshtoolFiles, NormalsAndTangentsBesideAssimp) {
	if(!hasAssimp()) GTEST_SKIP() << "assimp is not installed";
	TempDirectory::Directory directory;
	std::string input = directory.path("spheres.obj"), ours = directory.path("ours.glb"), theirs = directory.path("theirs.glb");
	ASSERT_TRUE(NorvaneTest::writeFile(input, texturedSpheres(1, 32, 16)));
	FileRun tool = runLogged({ input, "-create", "normal", "45", "tangent", "-o", ours });
	ASSERT_EQ(tool.status, 0) << ::testing::PrintToString(tool.errors);
	int status = 0;
	NorvaneTest::commandOutput("assimp export '" + input + "' '" + theirs + "' -fglb2 -gsn -cts 2>&1", &status);
	ASSERT_EQ(status, 0);
	Norvane::Mesh a, b;
	// both files go through the same loader, so a difference in the checks below comes from what
	// the two tools wrote
	ASSERT_TRUE(a.load(ours.c_str()));
	ASSERT_TRUE(b.load(theirs.c_str()));
	EXPECT_EQ(triangles(a), triangles(b));
	// 32 segments x (2 x 16 - 2), which also catches both tools losing the same triangles
	EXPECT_EQ(triangles(a), 32u * 30u);
	double normals = largestAngle(corners(a, Norvane::MeshAttribute::TypeNormal), corners(b, Norvane::MeshAttribute::TypeNormal));
	EXPECT_LT(normals, 2.0);
	// assimp's glTF writer leaves its tangents out; they are compared when it writes them
	std::vector<Corner> peer_tangents = corners(b, Norvane::MeshAttribute::TypeTangent);
	double tangents = (peer_tangents.empty()) ? 0.0 : largestAngle(corners(a, Norvane::MeshAttribute::TypeTangent), peer_tangents);
	EXPECT_LT(tangents, 5.0);
	// the angle check passes at 0 when the peer has no tangents, so the tool's own are required
	// separately
	EXPECT_FALSE(corners(a, Norvane::MeshAttribute::TypeTangent).empty());
	printf("largest angle to assimp: normals %.3f, tangents %.3f degrees\n", normals, tangents);
}

// merged geometries and triangulated quads beside assimp's -om -og and -tri
TEST(MeshtoolFiles, MergeAndTrianglesBesideAssimp) {
	if(!hasAssimp()) GTEST_SKIP() << "assimp is not installed";
	TempDirectory::Directory directory;
	std::string input = directory.path("spheres.obj"), ours = directory.path("ours.glb"), theirs = directory.path("theirs.glb");
	ASSERT_TRUE(NorvaneTest::writeFile(input, texturedSpheres(3, 12, 6)));
	FileRun tool = runLogged({ input, "-merge", "geometry", "-o", ours });
	ASSERT_EQ(tool.status, 0) << ::testing::PrintToString(tool.errors);
	int status = 0;
	NorvaneTest::commandOutput("assimp export '" + input + "' '" + theirs + "' -fglb2 -om -og 2>&1", &status);
	ASSERT_EQ(status, 0);
	Norvane::Mesh a, b;
	ASSERT_TRUE(a.load(ours.c_str()));
	ASSERT_TRUE(b.load(theirs.c_str()));
	EXPECT_EQ(a.getNumGeometries(), 1u);
	EXPECT_EQ(a.getNumGeometries(), b.getNumGeometries());
	EXPECT_EQ(triangles(a), 3u * 12u * 10u);
	EXPECT_EQ(triangles(a), triangles(b));
	// equal boxes show that merging kept the three spheres in place: x should run from -1 to 7
	// with centres at 0, 3 and 6
	Norvane::BoundBoxd box_a = a.getBoundBox(), box_b = b.getBoundBox();
	for(uint32_t i = 0; i < 3; i++) {
		EXPECT_NEAR(box_a.min.v[i], box_b.min.v[i], 1e-5);
		EXPECT_NEAR(box_a.max.v[i], box_b.max.v[i], 1e-5);
	}

	// quadrilaterals of an OBJ grid split into two triangles each, as assimp's -tri does
	std::string quads = "o grid\n";
	for(uint32_t y = 0; y < 4; y++) for(uint32_t x = 0; x < 4; x++) quads += "v " + std::to_string(x) + " " + std::to_string(y) + " 0\n";
	// vertices are numbered along x first, four to a row, so the first quad is 1 2 6 5, going
	// round its edge. The 3 x 3 quads give the 18 triangles expected below
	for(uint32_t y = 0; y < 3; y++) for(uint32_t x = 0; x < 3; x++) quads += "f " + std::to_string(1 + y * 4 + x) + " " + std::to_string(2 + y * 4 + x) + " " + std::to_string(6 + y * 4 + x) + " " + std::to_string(5 + y * 4 + x) + "\n";
	// the three paths are used again, so checks on the merged files belong above this line. The
	// status checks that follow keep a leftover output of the first half from being loaded as the
	// new one
	ASSERT_TRUE(NorvaneTest::writeFile(input, quads));
	tool = runLogged({ input, "-triangle", "-o", ours });
	ASSERT_EQ(tool.status, 0) << ::testing::PrintToString(tool.errors);
	NorvaneTest::commandOutput("assimp export '" + input + "' '" + theirs + "' -fglb2 -tri 2>&1", &status);
	ASSERT_EQ(status, 0);
	ASSERT_TRUE(a.load(ours.c_str()));
	ASSERT_TRUE(b.load(theirs.c_str()));
	EXPECT_EQ(triangles(a), 18u);
	EXPECT_EQ(triangles(a), triangles(b));
}

// the peer's binary FBX cube, whose layers name no index array or hold no data, converts without an Error line
TEST(MeshtoolFiles, PeerFbxCube) {
	std::string box;
	for(const char *path : { "/usr/share/assimp/models/FBX/box.fbx", "/usr/share/assimp-testmodels/models/FBX/box.fbx" }) {
		// the first readable path wins, and the later one is tried only while box is still empty
		if(box.empty() && access(path, R_OK) == 0) box = path;
	}
	if(box.empty()) GTEST_SKIP() << "no sample files";
	TempDirectory::Directory directory;
	std::string out = directory.path("box.glb");
	FileRun tool = runLogged({ box, "-o", out });
	EXPECT_EQ(tool.status, 0);
	EXPECT_EQ(tool.text(), "");
	Norvane::Mesh mesh;
	ASSERT_TRUE(mesh.load(out.c_str()));
	// six square sides of two triangles each
	EXPECT_EQ(triangles(mesh), 12u);
	// its vertex colours, read without their index array, are saved
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_TRUE(mesh.getGeometry(0).getAttribute(Norvane::MeshAttribute::TypeColor, 0));
}
