// meshtool's -optimize and -reduce: the order of the work, the numbers they
// take, the progress lines and failures that must not pass as success.
#include "MeshtoolTest.h"
#include "NorvaneTest.h"

using namespace MeshtoolTest;

namespace {

	bool isMemory(const std::string &text) {
		size_t space = text.find(' ');
		return (space != std::string::npos && isdigit((unsigned char)text[0]) && (text.substr(space) == " B" || text.substr(space) == " KB" || text.substr(space) == " MB"));
	}

} // namespace

// required and optional numbers are read whole and finite, else the run ends
TEST(MeshtoolProcess, NumericArguments) {
	static const struct {
		std::vector<std::string> args;
		const char *errors;
	} cases[] = {
		{ { "-reduce", "abc" }, "meshtool: invalid \"abc\" argument for \"reduce\" command\n" },
		{ { "-reduce", "nan" }, "meshtool: invalid \"nan\" argument for \"reduce\" command\n" },
		{ { "-reduce", "1e999" }, "meshtool: invalid \"1e999\" argument for \"reduce\" command\n" },
		{ { "-reduce", "0.5x" }, "meshtool: invalid \"0.5x\" argument for \"reduce\" command\n" },
		{ { "-reduce", "" }, "meshtool: invalid \"\" argument for \"reduce\" command\n" },
		{ { "-reduce", "0.5", "1e999" }, "meshtool: invalid \"1e999\" argument for \"reduce\" command\n" },
		{ { "-optimize", "geometry", "1e999" }, "meshtool: invalid \"1e999\" argument for \"optimize\" command\n" },
		{ { "-optimize", "winding", "1.5" }, "meshtool: invalid \"1.5\" argument for \"optimize\" command\n" },
		{ { "-embed", "png", "0.5x" }, "meshtool: invalid \"0.5x\" argument for \"embed\" command\n" },
		{ { "-embed", "png", "-2" }, "meshtool: invalid \"-2\" argument for \"embed\" command\n" },
		{ { "-embed", "png", "0" }, "meshtool: invalid \"0\" argument for \"embed\" command\n" },
	};
	for(const auto &test : cases) {
		std::vector<std::string> args = { "a.obj" };
		args.insert(args.end(), test.args.begin(), test.args.end());
		args.push_back("b.obj");
		ToolRun tool = runTool(args);
		SCOPED_TRACE(::testing::PrintToString(args));
		EXPECT_EQ(tool.status, 1);
		EXPECT_EQ(tool.errors(), test.errors);
		EXPECT_EQ(tool.loads, std::vector<std::string>{ "a.obj" });
	}
}

// each optimize word runs on every mesh before the next word is read
TEST(MeshtoolProcess, OptimizeOrder) {
	ToolRun tool = runTool({ "-v", "a.obj", "b.obj", "-optimize", "geometry", "0.01", "indices", "order", "attributes" });
	EXPECT_EQ(tool.status, 0) << tool.errors();
	std::vector<std::string> expected = {
		"load mesh", "load mesh",
		"optimize geometries (1 -> 1)", "optimize geometries (1 -> 1)",
		"optimize indices", "optimize indices",
		"optimize order", "optimize order",
	};
	std::vector<std::string> seen = messages(tool.verbose());
	ASSERT_EQ(seen.size(), expected.size() + 2);
	for(uint32_t i = 8; i < 10; i++) {
		const std::string prefix = "optimize attributes (";
		size_t arrow = seen[i].find(" -> ");
		ASSERT_NE(arrow, std::string::npos) << seen[i];
		EXPECT_EQ(seen[i].substr(0, prefix.size()), prefix);
		EXPECT_TRUE(isMemory(seen[i].substr(prefix.size(), arrow - prefix.size()))) << seen[i];
		EXPECT_TRUE(isMemory(seen[i].substr(arrow + 4, seen[i].size() - arrow - 5))) << seen[i];
		EXPECT_EQ(seen[i].back(), ')');
	}
	seen.resize(expected.size());
	EXPECT_EQ(seen, expected);
}

// a mesh already wound as asked is no failure: both ways run on and save
TEST(MeshtoolProcess, OptimizeWindingUnchanged) {
	for(const char *counterwise : { "0", "1" }) {
		ToolRun tool = runTool({ "-v", "a.obj", "-optimize", "winding", counterwise, "winding", counterwise, "-o", "b.obj" });
		SCOPED_TRACE(counterwise);
		EXPECT_EQ(tool.status, 0) << tool.errors();
		EXPECT_EQ(tool.errors(), "");
		std::vector<std::string> expected = { "load mesh", "optimize winding", "optimize winding", "save mesh" };
		EXPECT_EQ(messages(tool.verbose()), expected);
		ASSERT_EQ(tool.saves.size(), 1u);
	}
}

// -reduce replaces every mesh, with the triangle counts in its timing line
TEST(MeshtoolProcess, Reduce) {
	ToolRun tool = runTool({ "-v", "a.obj", "b.obj", "-reduce", "0.5", "-reduce", "0.5", "0.01", "c.obj", "-info" }, 10);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	std::vector<std::string> expected = {
		"load mesh", "load mesh",
		"reduce 0.500000 0.000000 (200 -> 100)", "reduce 0.500000 0.000000 (200 -> 100)",
		"reduce 0.500000 0.010000 (100 -> N)", "reduce 0.500000 0.010000 (100 -> N)",
		"load mesh",
	};
	// the threshold lets the flat grid go below the target
	std::vector<std::string> seen = messages(tool.verbose());
	ASSERT_EQ(seen.size(), expected.size());
	for(uint32_t i = 4; i < 6; i++) {
		size_t arrow = seen[i].find("-> ");
		ASSERT_NE(arrow, std::string::npos);
		EXPECT_LT(std::stoul(seen[i].substr(arrow + 3)), 50u) << seen[i];
		seen[i] = seen[i].substr(0, arrow + 3) + "N)";
	}
	EXPECT_EQ(seen, expected);
	EXPECT_EQ(tool.loads, (std::vector<std::string>{ "a.obj", "b.obj", "c.obj" }));
	EXPECT_NE(tool.output().find("a.obj: Basis: "), std::string::npos);
}

// ratios at the ends of the range: 0 stops at the grid's fixed border, a huge ratio keeps all
TEST(MeshtoolProcess, ReduceRatioExtremes) {
	static const struct {
		const char *ratio;
		const char *message;
	} cases[] = {
		{ "0", "reduce 0.000000 0.000000 (200 -> 40)" },
		{ "1e30", "reduce 1000000015047466219876688855040.000000 0.000000 (200 -> 200)" },
		{ "-1", "reduce -1.000000 0.000000 (200 -> 200)" },
	};
	for(const auto &test : cases) {
		ToolRun tool = runTool({ "-v", "a.obj", "-reduce", test.ratio }, 10);
		EXPECT_EQ(tool.status, 0) << tool.errors();
		EXPECT_EQ(messages(tool.verbose()), (std::vector<std::string>{ "load mesh", test.message }));
	}
}

// progress of each mesh: rising percentages ending in '\r', the last at 100 with '\n'
TEST(MeshtoolProcess, ReduceProgress) {
	ToolRun tool = runTool({ "-verbose", "dir/a.obj", "-reduce", "0.1" }, 10);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	const std::string prefix = std::string(43, ' ') + "a.obj: reduce ";
	std::vector<uint32_t> seen;
	bool done = false;
	for(const Line &line : tool.lines) {
		if(line.level != Pelk::Log::Verbose || line.text.compare(0, prefix.size(), prefix) != 0 || line.text.find(" %   ") == std::string::npos) continue;
		EXPECT_FALSE(done) << "after the 100 line: " << line.text;
		size_t size = 0;
		uint32_t value = (uint32_t)std::stoul(line.text.substr(prefix.size()), &size);
		EXPECT_EQ(line.text.size(), prefix.size() + size + 6) << line.text;
		if(!seen.empty()) {
			EXPECT_GT(value, seen.back());
		}
		seen.push_back(value);
		done = (value == 100);
		EXPECT_EQ(line.text.back(), (done) ? '\n' : '\r');
		EXPECT_TRUE(line.shown);
	}
	EXPECT_TRUE(done);
	EXPECT_GT(seen.size(), 1u);
	// the timing line comes after the last progress line
	std::string verbose = tool.verbose();
	EXPECT_LT(verbose.find("reduce 100 %   \n"), verbose.find("a.obj: reduce 0.100000"));
	// below Verbose no progress is shown
	ToolRun quiet = runTool({ "dir/a.obj", "-reduce", "0.1" }, 10);
	EXPECT_EQ(quiet.verbose(), "");
}

// a mesh whose every geometry is dropped by the reduction is an error, not a success
TEST(MeshtoolProcess, ReduceFailureEndsRun) {
	ToolRun tool = runTool({ "a.obj", "lines.obj", "-reduce", "0.5", "-o", "out.glb" });
	EXPECT_EQ(tool.status, 1);
	EXPECT_NE(tool.errors().find("meshtool: can't reduce \"lines.obj\" mesh\n"), std::string::npos) << tool.errors();
	EXPECT_TRUE(tool.saves.empty());
}
