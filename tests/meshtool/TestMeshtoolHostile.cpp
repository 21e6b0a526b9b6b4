// meshtool on models that fight back: an Error line of the library during a
// load, an operation or a save fails that command and nothing is saved; an
// allocation failure ends the run with its line; subdivision stops at its
// first failed step; names with control bytes can't forge -info lines.
#include <new>
#include <string>
#include <vector>

#include <core/PelkLog.h>
#include <format/NorvaneMesh.h>

#include "MeshTool.h"
#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"
#include "TempDirectory.h"

using namespace MeshtoolTest;
using namespace Norvane;

namespace {

	// one triangle of three float positions in a data URI
	std::string gltfTriangle(const std::string &accessor_extra) {
		return "{\"asset\":{\"version\":\"2.0\"},"
			"\"buffers\":[{\"byteLength\":36,\"uri\":\"data:application/octet-stream;base64,"
			"AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}],"
			"\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
			"\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\"" + accessor_extra + "}],"
			"\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0}}]}],"
			"\"nodes\":[{\"mesh\":0}],\"scenes\":[{\"nodes\":[0]}],\"scene\":0}";
	}

	bool exists(const std::string &path) {
		FILE *file = fopen(path.c_str(), "rb");
		if(file) fclose(file);
		return (file != nullptr);
	}

} // namespace

// a part the reader refuses fails the load though the reader returns the rest
TEST(MeshtoolHostile, RefusedPartFailsTheLoad) {
	TempDirectory::Directory directory;
	static const struct {
		const char *name;
		std::string text;
		const char *first;  // the format's line
	} cases[] = {
		{ "sparse.gltf", gltfTriangle(",\"sparse\":{\"count\":1,\"indices\":{\"bufferView\":0,\"componentType\":5125},\"values\":{\"bufferView\":0}}"),
			"MeshStreamGLTF::get_attribute(): unsupported sparse accessor 0\n" },
		{ "face.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\no bad\nf 1 2 9\n", "MeshStreamOBJ::load(): invalid position index 8 3\n" },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		std::string input = directory.path(test.name);
		ASSERT_TRUE(NorvaneTest::writeFile(input, test.text));
		std::string output = directory.path("out.obj");
		FileRun tool = runLogged({ input, "-o", output });
		EXPECT_EQ(tool.status, 1);
		EXPECT_EQ(tool.text().substr(0, strlen(test.first)), test.first) << tool.text();
		std::string last = "meshtool: can't load \"" + input + "\" file\n";
		ASSERT_FALSE(tool.errors.empty());
		EXPECT_EQ(tool.errors.back(), last) << tool.text();
		EXPECT_FALSE(exists(output));
	}
	// the same triangle without the sparse member loads and saves
	std::string input = directory.path("dense.gltf");
	ASSERT_TRUE(NorvaneTest::writeFile(input, gltfTriangle("")));
	FileRun tool = runLogged({ input, "-o", directory.path("out.obj") });
	EXPECT_EQ(tool.status, 0) << tool.text();
	EXPECT_TRUE(exists(directory.path("out.obj")));
}

// an Error line logged by a load or an operation that still returned true
TEST(MeshtoolHostile, ErrorLineFailsTheCommand) {
	ToolRun tool = runTool({ "a.obj", "-o", "b.obj" }, [](const std::string &name) {
		Pelk::Log::print(Pelk::Log::Error, "Reader::load(): refused part\n");
		return makeGrid(name.c_str(), 2);
	});
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "Reader::load(): refused part\nmeshtool: can't load \"a.obj\" file\n");
	EXPECT_TRUE(tool.saves.empty());

	// the line geometry can't be subdivided; the grid can
	Mesh mesh = makeGrid("a.obj", 2);
	MeshGeometry lines(mesh, "lines");
	MeshIndices segment(MeshIndices::TypeLine, FormatRu32, 2);
	segment.set(0, 0, 1);
	MeshAttribute ends(MeshAttribute::TypePosition, FormatRGBf32, 2);
	lines.addAttribute(ends, segment);
	mesh.getNode(0).addGeometry(lines);
	tool = runTool({ "a.obj", "-subdiv", "1", "-o", "b.obj" }, [&](const std::string&) { return mesh; });
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "MeshSubdiv::refine(): unsupported position indices type Line\nmeshtool: can't subdiv \"a.obj\" mesh\n");
	EXPECT_TRUE(tool.saves.empty());
}

// the whole-mesh form ends at the step that fails instead of running the rest
TEST(MeshtoolHostile, SubdivStopsAtFailedStep) {
	ToolRun tool = runTool({ "a.obj", "-subdiv", "4294967295", "-o", "b.obj" });
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "MeshSubdiv::refine(): can't create primitives\nmeshtool: can't subdiv \"a.obj\" mesh\n");
	EXPECT_TRUE(tool.saves.empty());
}

TEST(MeshtoolHostile, OutOfMemory) {
	ToolRun tool = runTool({ "a.obj", "-o", "b.obj" }, [](const std::string&) -> Mesh { throw std::bad_alloc(); });
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "meshtool: out of memory\n");
	EXPECT_TRUE(tool.saves.empty());
}

// a name can't end an -info line early, start a forged one or reach the terminal
TEST(MeshtoolHostile, InfoEscapesNames) {
	Mesh mesh = makeGrid("a.obj", 1);
	mesh.getGeometry(0).setName("grid\nE: forged\r\x1b[2J\x7f");
	ToolRun tool = runTool({ "a.obj", "-info", "geometry" }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	std::string output = tool.output();
	EXPECT_NE(output.find("\"grid E: forged \\x1b[2J\\x7f\""), std::string::npos) << output;
	EXPECT_EQ(output.find("\nE: "), std::string::npos);
	EXPECT_EQ(output.find('\x1b'), std::string::npos);
	EXPECT_EQ(output.find('\r'), std::string::npos);
}
