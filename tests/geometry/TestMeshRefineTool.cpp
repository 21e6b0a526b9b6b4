// meshtool's -subdiv: the steps it takes (0 as 1), its timing line with the
// primitive counts, arguments it refuses, and meshes it cannot subdivide,
// which end the run instead of passing as success.
#include "../meshtool/MeshtoolTest.h"
#include "NorvaneTest.h"

using namespace MeshtoolTest;

// every mesh is replaced by its subdivision: 32 triangles of a 4 x 4 grid
// grow fourfold per step
TEST(MeshRefineTool, Steps) {
	static const struct { const char *steps; const char *message; } cases[] = {
		{ "0", "subdiv 1 (32 -> 128)" },
		{ "1", "subdiv 1 (32 -> 128)" },
		{ "2", "subdiv 2 (32 -> 512)" },
		{ "4", "subdiv 4 (32 -> 8.19 K)" },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.steps);
		ToolRun tool = runTool({ "-v", "a.obj", "b.obj", "-subdiv", test.steps, "-o", "out.glb" });
		EXPECT_EQ(tool.status, 0) << tool.errors();
		std::string verbose = maskTimes(tool.verbose());
		for(const char *name : { "a.obj", "b.obj" }) {
			std::string line = std::string(name) + ": " + test.message + " T\n";
			EXPECT_NE(verbose.find(line), std::string::npos) << verbose;
		}
		EXPECT_FALSE(tool.saves.empty());
	}
	// the count after the step is what the next command sees
	ToolRun twice = runTool({ "-v", "a.obj", "-subdiv", "1", "-subdiv", "1" });
	EXPECT_NE(maskTimes(twice.verbose()).find("a.obj: subdiv 1 (128 -> 512) T\n"), std::string::npos) << twice.verbose();
}

TEST(MeshRefineTool, Failures) {
	static const struct { std::vector<std::string> args; const char *errors; } cases[] = {
		{ { "a.obj", "-subdiv", "abc" }, "meshtool: invalid \"abc\" argument for \"subdiv\" command\n" },
		{ { "a.obj", "-subdiv", "-1" }, "meshtool: invalid \"-1\" argument for \"subdiv\" command\n" },
		{ { "a.obj", "-subdiv", "1.5" }, "meshtool: invalid \"1.5\" argument for \"subdiv\" command\n" },
		// past 32 bits: refused before any step, the run ends cleanly
		{ { "a.obj", "-subdiv", "20", "-o", "out.glb" }, "MeshSubdiv::refine(): can't create primitives\nmeshtool: can't subdiv \"a.obj\" mesh\n" },
		// a mesh whose every geometry is dropped is an error, not a success
		{ { "a.obj", "lines.obj", "-subdiv", "1", "-o", "out.glb" }, "MeshSubdiv::refine(): unsupported position indices type Line\nmeshtool: can't subdiv \"lines.obj\" mesh\n" },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(::testing::PrintToString(test.args));
		ToolRun tool = runTool(test.args);
		EXPECT_EQ(tool.status, 1);
		EXPECT_EQ(tool.errors(), test.errors);
		EXPECT_TRUE(tool.saves.empty());
	}
}
