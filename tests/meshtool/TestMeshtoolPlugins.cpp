// meshtool with its plug-ins: the format lists of -h, height-map meshes from
// image files (-height) and the source-code export (-cpp).
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <format/NorvaneImage.h>
#include <format/NorvaneMesh.h>

#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "TempDirectory.h"

using namespace MeshtoolTest;
using namespace Norvane;

namespace {

	std::string readText(const std::string &name) {
		// Binary mode keeps the bytes as written, so the line ends can be compared exactly. A file
		// that can't be opened reads as an empty string.
		std::ifstream file(name, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	}

	// a one-channel PNG of the values, row by row
	std::string writeImage(const TempDirectory::Directory &directory, const char *name, Format format, uint32_t width, uint32_t height, const std::vector<uint32_t> &values) {
		Image image;
		EXPECT_TRUE(image.create2D(format, width, height));
		ImageSampler sampler(image, Slice());
		for(uint32_t y = 0; y < height; y++) {
			// The values are raw channel values, up to 255 for Ru8n and 65535 for Ru16n, and there
			// must be width * height of them. In a 3 by 2 image the pixel (1, 1) takes values[4].
			for(uint32_t x = 0; x < width; x++) sampler.set2D(x, y, ImageColor(values[y * width + x], 0u, 0u, 0u));
		}
		std::string ret = directory.path(name);
		EXPECT_TRUE(image.save(ret.c_str()));
		return ret;
	}

	Vector3f position(const MeshGeometry &geometry, uint32_t i) {
		Vector3f ret;
		geometry.getAttribute(MeshAttribute::TypePosition, 0).getValue(i, &ret, sizeof(ret));
		return ret;
	}

	// one geometry of the positions (and texture coordinates) over one index buffer
	Mesh makeMesh(const std::vector<std::pair<std::string, std::vector<float>>> &geometries, MeshIndices::Type type = MeshIndices::TypeTriangle, bool texcoords = false) {
		Mesh mesh;
		MeshNode node(mesh, "root");
		for(const auto &[name, values] : geometries) {
			MeshGeometry geometry(mesh, name.c_str());
			// Three floats make a vertex, so the 9 of Triangle give 3 vertices.
			uint32_t size = (uint32_t)values.size() / 3;
			MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, size);
			positions.setData(values.data());
			MeshIndices indices(type, FormatRu32, size);
			// No vertex is shared: index i names vertex i, and the type alone decides whether
			// three or four in a row form a face.
			for(uint32_t i = 0; i < size; i++) indices.set(i, i);
			geometry.addAttribute(positions, indices);
			if(texcoords) {
				MeshAttribute uv(MeshAttribute::TypeTexCoord, FormatRGf32, size);
				for(uint32_t i = 0; i < size; i++) {
					// The texture coordinates repeat the x and y of the position and go through
					// the same index buffer.
					float value[2] = { values[i * 3], values[i * 3 + 1] };
					uv.setValue(i, value, sizeof(value));
				}
				geometry.addAttribute(uv, indices);
			}
			node.addGeometry(geometry);
		}
		return mesh;
	}

	const std::vector<float> Triangle = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };

	ToolRun exportMesh(const Mesh &mesh, const std::string &file) {
		// The callback hands over the mesh in place of a.obj, so no such input has to exist. The
		// exported file is a real one that the tests read back.
		return runTool({ "a.obj", "-cpp", file }, [&](const std::string&) { return mesh; });
	}

	std::vector<std::string> lines(const std::string &text) {
		std::vector<std::string> ret;
		std::istringstream in(text);
		// getline() drops the line end, and the one that closes the text adds no empty last entry.
		for(std::string line; std::getline(in, line);) ret.push_back(line);
		return ret;
	}

} // namespace

TEST(MeshtoolPlugins, UsageFormats) {
	ToolRun tool = runTool({ "-h" });
	std::string output = tool.output();
	size_t load = output.find("Supported load formats: ");
	size_t save = output.find("Supported save formats: ");
	ASSERT_NE(load, std::string::npos);
	ASSERT_NE(save, std::string::npos);
	// Each list is cut at its line end, so a format found in one can't come from the other.
	std::string loads = output.substr(load, output.find('\n', load) - load);
	std::string saves = output.substr(save, output.find('\n', save) - save);
	EXPECT_NE(loads.find(" msh"), std::string::npos) << loads;
	EXPECT_NE(saves.find(" msh"), std::string::npos) << saves;
#if MESHTOOL_DRACO
	// Draco is expected among the load formats only, when it is built in.
	EXPECT_NE(loads.find(" drc,"), std::string::npos) << loads;
	EXPECT_EQ(saves.find(" drc"), std::string::npos) << saves;
#endif
}

// 0 and 255 give heights 0 and z; one quad per pixel square; an unnamed mesh
TEST(MeshtoolHeight, Grid) {
	TempDirectory::Directory directory;
	// The values alternate across the row break too, so the odd vertices 1, 3 and 5 are the high
	// ones.
	std::string image = writeImage(directory, "h.png", FormatRu8n, 3, 2, { 0, 255, 0, 255, 0, 255 });
	// The -e after the save fails on the unnamed mesh and makes the status 1. The save before it
	// has already happened, so its mesh can still be checked below.
	ToolRun tool = runTool({ "-height", image.c_str(), "1", "10", "-o", "out.mesh", "-e", "obj" });
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "meshtool: unnamed mesh is loaded\n");
	ASSERT_EQ(tool.saves.size(), 1u);
	Mesh mesh = tool.saves[0].saved;
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	MeshGeometry geometry = mesh.getGeometry(0);
	EXPECT_EQ(std::string(geometry.getName().get()), "");
	for(uint32_t i = 0; i < 6; i++) {
		// Vertices follow the pixels row by row: vertex 4 is pixel (1, 1), at x 1 and y 1 with the
		// spacing of 1.
		Vector3f p = position(geometry, i);
		EXPECT_EQ(p.x, (float)(i % 3));
		EXPECT_EQ(p.y, (float)(i / 3));
		EXPECT_NEAR(p.z, (i % 2) ? 10.0f : 0.0f, 1.0e-4f) << i;
	}
	// Three by two pixels have two squares between them, which makes 8 indices. Each quad goes
	// round its square: 0, 1, 4, 3 visits (0, 0), (1, 0), (1, 1) and (0, 1), counterclockwise seen
	// from above.
	MeshIndices indices = geometry.getIndices(MeshIndices::TypeQuadrilateral);
	ASSERT_EQ(indices.getSize(), 8u);
	std::vector<uint32_t> values;
	for(uint32_t i = 0; i < 8; i++) values.push_back(indices.get(i));
	EXPECT_EQ(values, (std::vector<uint32_t> { 0, 1, 4, 3, 1, 2, 5, 4 }));
	EXPECT_TRUE(geometry.hasAttribute(MeshAttribute::TypeBasis));
}

TEST(MeshtoolHeight, Sixteen) {
	TempDirectory::Directory directory;
	// The full 16-bit value must reach the height 3, and the zero in the last pixel the height 0.
	// That pixel is one step from the first column, so its x is the spacing of 2.
	std::string image = writeImage(directory, "h16.png", FormatRu16n, 2, 2, { 65535, 65535, 65535, 0 });
	ToolRun tool = runTool({ "-height", image.c_str(), "2", "3", "-o", "out.mesh" });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	MeshGeometry geometry = tool.saves[0].saved.getGeometry(0);
	EXPECT_NEAR(position(geometry, 0).z, 3.0f, 1.0e-4f);
	EXPECT_NEAR(position(geometry, 3).z, 0.0f, 1.0e-6f);
	EXPECT_EQ(position(geometry, 3).x, 2.0f);
}

// every row, the last and a one-pixel-wide image's included, gets the normal
// of its slope and a tangent along x
TEST(MeshtoolHeight, Basis) {
	struct Case {
		uint32_t width;
		uint32_t height;
		std::vector<uint32_t> values;
		Vector3f normal;
	};
	// In the ramp case a step of 51 out of 255 with the height 5 rises by 1 per pixel, and the
	// spacing is 1 as well. The slope is 45 degrees and its normal (-1, 0, 1) / sqrt(2).
	const float s = 1.0f / std::sqrt(2.0f);
	const Case cases[] = {
		{ 3, 3, { 7, 7, 7, 7, 7, 7, 7, 7, 7 }, Vector3f(0.0f, 0.0f, 1.0f) },
		{ 1, 3, { 0, 100, 200 }, Vector3f(0.0f, 0.0f, 1.0f) },
		// a ramp rising by xy along x
		{ 3, 3, { 0, 51, 102, 0, 51, 102, 0, 51, 102 }, Vector3f(-s, 0.0f, s) },
	};
	for(const Case &c : cases) {
		TempDirectory::Directory directory;
		std::string image = writeImage(directory, "b.png", FormatRu8n, c.width, c.height, c.values);
		ToolRun tool = runTool({ "-height", image.c_str(), "1", "5", "-o", "out.mesh" });
		ASSERT_EQ(tool.status, 0) << tool.errors();
		MeshGeometry geometry = tool.saves[0].saved.getGeometry(0);
		MeshAttribute basis = geometry.getAttribute(MeshAttribute::TypeBasis, 0);
		uint32_t size = c.width * c.height;
		// The basis is packed, so it is first unpacked into half-float attributes with one entry
		// per pixel, then converted to 32-bit floats that can be read into the vectors.
		MeshAttribute packed_normals(MeshAttribute::TypeNormal, FormatRGBAf16, size);
		MeshAttribute packed_tangents(MeshAttribute::TypeTangent, FormatRGBAf16, size);
		ASSERT_TRUE(basis.unpackAttributes(packed_normals, packed_tangents));
		MeshAttribute normals = packed_normals.toFormat(FormatRGBf32);
		MeshAttribute tangents = packed_tangents.toFormat(FormatRGBAf32);
		ASSERT_TRUE(normals && tangents);
		for(uint32_t i = 0; i < size; i++) {
			Vector3f n;
			Vector4f t;
			normals.getValue(i, &n, sizeof(n));
			tangents.getValue(i, &t, sizeof(t));
			SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(i));
			// The tolerance leaves room for the rounding of the packed basis and the half floats.
			EXPECT_NEAR(n.x, c.normal.x, 2.0e-3f);
			EXPECT_NEAR(n.y, c.normal.y, 2.0e-3f);
			EXPECT_NEAR(n.z, c.normal.z, 2.0e-3f);
			// The tangent is the normal turned a quarter about y, (n.z, 0, -n.x): (1, 0, 0) on
			// flat ground and (s, 0, s) up the ramp.
			EXPECT_NEAR(t.x, c.normal.z, 2.0e-3f);
			EXPECT_NEAR(t.z, -c.normal.x, 2.0e-3f);
			EXPECT_NEAR(t.w, 1.0f, 2.0e-3f);
		}
	}
}

TEST(MeshtoolHeight, Errors) {
	ToolRun tool = runTool({ "-height", "/nonexistent/h.png", "1", "1" });
	EXPECT_EQ(tool.status, 1);
	// after the image loader's own lines
	const std::string line = "meshtool: can't load \"/nonexistent/h.png\" file\n";
	// Just the tail is compared. The size is checked first because the unsigned subtraction below
	// would wrap on a shorter text.
	ASSERT_GE(tool.errors().size(), line.size());
	EXPECT_EQ(tool.errors().substr(tool.errors().size() - line.size()), line);
	tool = runTool({ "-height", "h.png", "x", "1" });
	EXPECT_EQ(tool.status, 1);
	// This line is the whole error text, so the bad number is reported without any complaint about
	// h.png.
	EXPECT_EQ(tool.errors(), "meshtool: invalid \"x\" argument for \"height\" command\n");
}

// one textured triangle: 8 floats a vertex, one index line
TEST(MeshtoolCpp, Triangle) {
	TempDirectory::Directory directory;
	std::string file = directory.path("out.h");
	ToolRun tool = exportMesh(makeMesh({ { "", Triangle } }, MeshIndices::TypeTriangle, true), file);
	ASSERT_EQ(tool.status, 0) << tool.errors();
	std::string text = readText(file);
	// The 24 floats are 3 vertices of 8, two more per vertex than the 18 expected for triangles
	// without texture coordinates.
	EXPECT_NE(text.find("/*\n */\nconstexpr uint32_t num_geometry_vertices = 24;\nconstexpr uint32_t num_geometry_indices = 3;\n\n/*\n */\nstatic const float32_t geometry_vertices[24] = {\n"), std::string::npos) << text;
	std::vector<std::string> all = lines(text);
	// The bracket in the searched text passes over the num_geometry_vertices constant above the
	// array. If nothing matches, first ends at all.size() and the assertion below stops the test.
	size_t first = 0;
	while(first < all.size() && all[first].find("geometry_vertices[") == std::string::npos) first++;
	ASSERT_LT(first + 3, all.size());
	for(uint32_t i = 1; i <= 3; i++) {
		const std::string &line = all[first + i];
		EXPECT_EQ(line[0], '\t');
		// Each number ends in the suffix f and has no other f in it, so counting the letter counts
		// the floats of one vertex.
		EXPECT_EQ(std::count(line.begin(), line.end(), 'f'), 8) << line;
		EXPECT_EQ(line.substr(line.size() - 2), "f,");
	}
	size_t indices = text.find("static const uint32_t geometry_indices[3] = {\n\t");
	ASSERT_NE(indices, std::string::npos) << text;
	// The search above includes the tab but the skipped part doesn't, so line keeps its tab for
	// the comparison.
	std::string line = text.substr(indices + strlen("static const uint32_t geometry_indices[3] = {\n"));
	line = line.substr(0, line.find('\n'));
	// Any rotation keeps the winding, so the export may start at any corner. A mirrored order such
	// as 0, 2, 1 fails.
	std::vector<std::string> sorted = { "\t0, 1, 2,", "\t1, 2, 0,", "\t2, 0, 1," };
	EXPECT_NE(std::find(sorted.begin(), sorted.end(), line), sorted.end()) << line;
	EXPECT_EQ(text.substr(text.size() - 3), "};\n");
}

// names of any bytes become unique identifiers the compiler accepts
TEST(MeshtoolCpp, Identifiers) {
	struct Case {
		const char *name;
		const char *identifier;
	};
	// Bytes that can't stand in an identifier become underscores, and a leading digit or a keyword
	// gets one in front. A number at the end is the position in this table, as in _4 for the
	// repeated name, so inserting a case above it changes the expected identifiers.
	const Case cases[] = {
		{ "my part.001", "my_part_001" },
		{ "7up", "_7up" },
		{ "int", "_int" },
		{ "a\"};system(\"x\");//", "a___system__x_____" },
		{ "my part.001", "my_part_001_4" },
		{ "", "geometry_5" },
		// "num_a_vertices" would be written for both
		{ "a", "a" },
		{ "num_a", "num_a_7" },
	};
	std::vector<std::pair<std::string, std::vector<float>>> geometries;
	for(const Case &c : cases) geometries.push_back({ c.name, Triangle });
	TempDirectory::Directory directory;
	std::string file = directory.path("names.h");
	ToolRun tool = exportMesh(makeMesh(geometries), file);
	ASSERT_EQ(tool.status, 0) << tool.errors();
	std::string text = readText(file);
	for(const Case &c : cases) EXPECT_NE(text.find(std::string("num_") + c.identifier + "_vertices = 18;"), std::string::npos) << c.identifier << "\n" << text;
	// The skip comes after the text checks, so those run even where there is no compiler.
	if(NorvaneTest::commandOutput("command -v g++").empty()) GTEST_SKIP() << "no g++";
	std::string source = directory.path("names.cpp");
	// The exported text uses uint32_t and float32_t without declaring them, so the source supplies
	// both in front of it.
	NorvaneTest::writeFile(source, "#include <cstdint>\ntypedef float float32_t;\n" + text);
	int status = 0;
	// The compiler's messages are sent to the output so that a failure shows them.
	std::string output = NorvaneTest::commandOutput("g++ -std=c++17 -fsyntax-only '" + source + "' 2>&1", &status);
	EXPECT_EQ(status, 0) << output;
}

// quadrilaterals as triangles; long index lists wrap past 79 characters
TEST(MeshtoolCpp, QuadsAndWrapping) {
	std::vector<float> quads;
	for(uint32_t q = 0; q < 30; q++) {
		// Quads are 1 wide and start 2 apart, so neighbours share no corner: the first spans x 0
		// to 1, the second 2 to 3.
		float x = (float)q * 2;
		quads.insert(quads.end(), { x, 0, 0, x + 1, 0, 0, x + 1, 1, 0, x, 1, 0 });
	}
	TempDirectory::Directory directory;
	std::string file = directory.path("quads.h");
	ToolRun tool = exportMesh(makeMesh({ { "quads", quads } }, MeshIndices::TypeQuadrilateral), file);
	ASSERT_EQ(tool.status, 0) << tool.errors();
	std::string text = readText(file);
	// 30 quads of two triangles with three indices each make 180.
	EXPECT_NE(text.find("num_quads_indices = 180;"), std::string::npos) << text;
	std::vector<std::string> all = lines(text);
	size_t first = 0;
	while(first < all.size() && all[first].find("quads_indices[180]") == std::string::npos) first++;
	ASSERT_LT(first, all.size());
	uint32_t count = 0;
	for(size_t i = first + 1; i < all.size() && all[i] != "};"; i++) {
		const std::string &line = all[i];
		// A comma follows each index, the last one included, so the commas add up to the number of
		// indices.
		count += (uint32_t)std::count(line.begin(), line.end(), ',');
		ASSERT_EQ(line.substr(line.size() - 1), ",");
		bool last = (all[i + 1] == "};");
		// the line grew past 79 with its last index, and only then
		size_t previous = line.rfind(", ", line.size() - 2);
		if(!last) {
			// The added 1 counts a space after the last comma, as after the others. The final line
			// is exempt because it ends when the indices run out.
			EXPECT_GT(line.size() + 1, 79u) << line;
		}
		if(previous != std::string::npos) {
			// This is the length before the last index was added. An 80-character line ending in
			// ", 105," was 76 long before it, so one more index was still allowed.
			EXPECT_LE(previous + 2, 79u) << line;
		}
	}
	EXPECT_EQ(count, 180u);
}

TEST(MeshtoolCpp, SkipsNotFinite) {
	std::vector<float> bad = Triangle;
	// This is the y of the second vertex; one such value is enough to leave out the whole
	// geometry.
	bad[4] = NAN;
	TempDirectory::Directory directory;
	std::string file = directory.path("nan.h");
	ToolRun tool = exportMesh(makeMesh({ { "bad", bad }, { "good", Triangle } }), file);
	// A skipped geometry isn't a failure: the status stays 0, a Warning names it and the good one
	// is still written.
	ASSERT_EQ(tool.status, 0) << tool.errors();
	EXPECT_NE(tool.text(Pelk::Log::Warning).find("\"bad\""), std::string::npos) << tool.text(Pelk::Log::Warning);
	std::string text = readText(file);
	EXPECT_EQ(text.find("bad"), std::string::npos) << text;
	EXPECT_NE(text.find("num_good_vertices = 18;"), std::string::npos) << text;
	EXPECT_EQ(text.find("nan"), std::string::npos);

	// A file that can't be created does fail the command, with the library's line first and the
	// tool's after it.
	tool = exportMesh(makeMesh({ { "good", Triangle } }), "/nonexistent/x.h");
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "File::create(): can't create \"/nonexistent/x.h\" file\nmeshtool: can't export \"/nonexistent/x.h\" file\n");
}
