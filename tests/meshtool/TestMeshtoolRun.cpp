// meshtool's command line: the usage text, the argument walk, the command
// table, output names and the timing lines.
#include <fstream>
#include <set>
#include <sstream>

#include <format/NorvaneMesh.h>

#include "MeshToolRun.h"
#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"

using namespace MeshtoolTest;

namespace {

	// getline strips the newline, so it is put back to match the printed text. A file that can't
	// be opened gives an empty list, which the line count in DataFileLines turns into a failure.
	std::vector<std::string> usageLines() {
		std::ifstream file(NorvaneTest::sourcePath("meshtool/MeshToolUsage.txt"));
		std::vector<std::string> ret;
		std::string line;
		while(std::getline(file, line)) ret.push_back(line + "\n");
		return ret;
	}

	// ".b.a" -> "b, a"
	std::string formatList(const Norvane::String &formats) {
		// Every dot becomes ", ", the leading one too: ".b.a" grows to ", b, a" before the cut.
		std::string ret;
		for(uint32_t i = 0; i < formats.size(); i++) {
			if(formats[i] == '.') ret += ", ";
			else ret += formats[i];
		}
		// Drops the two characters made from the leading dot. The list must not be empty:
		// substr(2) throws std::out_of_range on a string shorter than two characters.
		return ret.substr(2);
	}

	// Compares the full word only, so an alias finds nothing. The result is null for an unknown
	// word, which the callers assert on before they use the row.
	const MeshTool::Command *findCommand(const char *word) {
		for(uint32_t i = 0; i < MeshTool::num_commands; i++) {
			if(strcmp(MeshTool::commands[i].word, word) == 0) return &MeshTool::commands[i];
		}
		return nullptr;
	}

	struct SaveCase {
		std::vector<std::string> args;
		std::vector<std::string> saves;  // "mesh > file flags"
		std::vector<std::string> loads;
	};

	// Flattens each recorded save into one string, so a single vector comparison checks the mesh,
	// the file, the flags and the order of the saves.
	std::vector<std::string> saves(const ToolRun &run) {
		std::vector<std::string> ret;
		for(const Save &save : run.saves) ret.push_back(save.mesh + " > " + save.file + " " + std::to_string(save.flags));
		return ret;
	}

} // namespace

// the data file is what the tool prints: 44 lines, the option column padded to 25
TEST(MeshtoolUsage, DataFileLines) {
	std::vector<std::string> lines = usageLines();
	ASSERT_EQ(lines.size(), 44u);
	for(const std::string &line : lines) {
		SCOPED_TRACE(line);
		// Guards the indexing below: columns 26 and 27 must exist before they are read.
		ASSERT_GT(line.size(), 29u);
		EXPECT_EQ(line.substr(0, 3), "  -");
		// Two spaces of indent and 25 columns of option text fill columns 0 to 26, so column 26 is
		// still blank and the description starts at 27.
		EXPECT_EQ(line[26], ' ');
		EXPECT_NE(line[27], ' ');
	}
}

// no argument and -h first give the usage text, status 0; the format lists
// follow the ". " rule over the registry's lists
TEST(MeshtoolUsage, Text) {
	// Both streams are built before the format lists are read for the expected text. The load
	// formats are given as "zzb", "zza", against the alphabet, to show that the printed order is
	// not the order given here.
	Norvane::MeshStream load(Norvane::MeshStream::FlagLoad, { "zzb", "zza" });
	Norvane::MeshStream save(Norvane::MeshStream::FlagSave, "zzc");
	std::string expected = "Usage: meshtool file.fbx <commands> -o file.glb\n";
	expected += "Supported load formats: " + formatList(Norvane::MeshStream::getLoadFormats()) + "\n";
	expected += "Supported save formats: " + formatList(Norvane::MeshStream::getSaveFormats()) + "\n";
	for(const std::string &line : usageLines()) expected += line;
	// The expected text and the tool draw on the same registry lists, so a wrong order there would
	// match on both sides. This checks the order by itself.
	EXPECT_NE(expected.find("zza, zzb"), std::string::npos) << expected;
	// The -info after -h must not run: with no mesh loaded it would end with status 1 and an Error
	// line.
	for(const std::vector<std::string> &args : { std::vector<std::string>(), std::vector<std::string>{ "-h", "-info" } }) {
		ToolRun tool = runTool(args);
		EXPECT_EQ(tool.status, 0);
		EXPECT_EQ(tool.errors(), "");
		// the banner with its build date, "Mmm dd yyyy", masked
		std::string output = tool.output();
		const std::string banner = "Norvane Mesh Processing Tool (build ";
		size_t end = output.find(")\n");
		ASSERT_NE(end, std::string::npos);
		// The date takes 11 characters and a space follows it, so the closing bracket must lie
		// beyond banner.size() + 12 for the fixed offsets below to stay inside the banner line.
		ASSERT_GT(end, banner.size() + 12);
		EXPECT_EQ(output.substr(0, banner.size()), banner);
		std::string date = output.substr(banner.size(), 11);
		// date[4] is left out because __DATE__ pads a day below 10 with a space, so that place may
		// hold a blank or a digit.
		EXPECT_TRUE(isupper(date[0]) && islower(date[1]) && islower(date[2]) && date[3] == ' ' && isdigit(date[5]) && date[6] == ' ' && isdigit(date[10])) << date;
		EXPECT_EQ(output[banner.size() + 11], ' ');
		EXPECT_EQ(output.substr(end + 2), expected);
	}
}

// every option of the usage text reaches a row of the table with the
// arguments its line names
TEST(MeshtoolUsage, EveryOptionIsACommand) {
	Pool pool;
	for(const std::string &line : usageLines()) {
		// The 25 columns after the indent hold the option with its dash and its <...>
		// placeholders, without the description.
		std::string column = line.substr(2, 25);
		std::string word = column.substr(0, column.find(' '));
		std::vector<std::string> args = { "a.obj", word };
		// Each '<' stands for one argument, so the usage line itself sets how many are passed.
		// -cpp writes a real file, hence /dev/null.
		for(size_t pos = column.find('<'); pos != std::string::npos; pos = column.find('<', pos + 1)) args.push_back((word == "-cpp") ? "/dev/null" : "1");
		ToolRun tool = runTool(args);
		SCOPED_TRACE(word);
		// The walk gives this same message for an unknown word and for too few arguments, so its
		// absence covers both. Other errors are let through, since "1" need not make sense to a
		// command.
		EXPECT_EQ(tool.errors().find("invalid command line option"), std::string::npos) << tool.errors();
	}
}

// statuses and Error lines of the argument walk
TEST(MeshtoolRun, Walk) {
	// The rows fix several rules. -h means help only as the first argument; after -v it is an
	// ordinary command, and the lack of a mesh is reported before the unknown word. Extra dashes
	// are dropped, case matters, and a missing argument reads as an invalid option. A value such
	// as "-1" after -reduce is an argument, not a command. The first failure ends the run, so a
	// later b.obj is not loaded.
	static const struct {
		std::vector<std::string> args;
		int status;
		const char *errors;
		// Load attempts in order, including one that fails, such as missing.obj.
		std::vector<std::string> loads;
	} cases[] = {
		{ { "a.obj" }, 0, "", { "a.obj" } },
		{ { "-info" }, 1, "meshtool: no meshes are loaded for \"info\" command\n", {} },
		{ { "--info", "all" }, 1, "meshtool: no meshes are loaded for \"info\" command\n", {} },
		{ { "-verbose", "-end", "-v", "a.obj" }, 0, "", { "a.obj" } },
		{ { "-v", "-h" }, 1, "meshtool: no meshes are loaded for \"h\" command\n", {} },
		{ { "a.obj", "-h" }, 1, "meshtool: invalid command line option \"-h\"\n", { "a.obj" } },
		{ { "a.obj", "-o" }, 1, "meshtool: invalid command line option \"-o\"\n", { "a.obj" } },
		{ { "a.obj", "-reduce" }, 1, "meshtool: invalid command line option \"-reduce\"\n", { "a.obj" } },
		{ { "a.obj", "-" }, 1, "meshtool: invalid command line option \"-\"\n", { "a.obj" } },
		{ { "a.obj", "-Info" }, 1, "meshtool: invalid command line option \"-Info\"\n", { "a.obj" } },
		{ { "a.obj", "-end", "-info" }, 1, "meshtool: no meshes are loaded for \"info\" command\n", { "a.obj" } },
		{ { "-height", "a.png", "1" }, 1, "meshtool: no meshes are loaded for \"height\" command\n", {} },
		{ { "-height", "a.png", "1", "2", "b.obj" }, 1, "meshtool: \"a.png\" is not a regular file\nmeshtool: can't load \"a.png\" file\n", {} },
		{ { "missing.obj", "b.obj" }, 1, "meshtool: can't load \"missing.obj\" file\n", { "missing.obj" } },
		{ { "a.obj", "-o", "readonly.glb", "b.obj" }, 1, "meshtool: can't save \"readonly.glb\" file\n", { "a.obj" } },
		{ { "a.obj", "-info", "-frobnicate", "b.obj" }, 1, "meshtool: invalid command line option \"-frobnicate\"\n", { "a.obj" } },
		{ { "a.obj", "-p", "-info", "b.obj" }, 0, "", { "a.obj", "b.obj" } },
		{ { "a.obj", "-reduce", "-1", "b.obj" }, 0, "", { "a.obj", "b.obj" } },
	};
	for(const auto &test : cases) {
		ToolRun tool = runTool(test.args);
		SCOPED_TRACE(::testing::PrintToString(test.args));
		EXPECT_EQ(tool.status, test.status);
		EXPECT_EQ(tool.errors(), test.errors);
		EXPECT_EQ(tool.loads, test.loads);
	}
}

// -o saves the first mesh, -e every mesh under prefix + name + postfix
TEST(MeshtoolRun, OutputNames) {
	// Flags are 1 for embed and 3 when the 32-bit word is given too; they don't carry over to the
	// next -o. A second mesh doesn't change what -o saves until -end drops the first. -end also
	// clears prefix and postfix. The prefix goes before the whole path, giving "lod_dir/a.glb".
	// The extension is replaced after the postfix is added too, so "_low.obj" yields "a_low.glb",
	// while the dot in "dir.v2/a" is left alone. A failed save stops -e before c.obj.
	static const SaveCase cases[] = {
		{ { "a.obj", "---o", "out.glb" }, { "a.obj > out.glb 0" }, { "a.obj" } },
		{ { "a.obj", "-o", "out.glb", "embed", "c.obj" }, { "a.obj > out.glb 1" }, { "a.obj", "c.obj" } },
		{ { "a.obj", "-o", "out.glb", "32", "e", "32bit", "-o", "b.glb" }, { "a.obj > out.glb 3", "a.obj > b.glb 0" }, { "a.obj" } },
		{ { "a.obj", "-o", "a.glb", "b.obj", "-o", "b.glb" }, { "a.obj > a.glb 0", "a.obj > b.glb 0" }, { "a.obj", "b.obj" } },
		{ { "a.obj", "-o", "a.glb", "-end", "b.obj", "-o", "b.glb" }, { "a.obj > a.glb 0", "b.obj > b.glb 0" }, { "a.obj", "b.obj" } },
		{ { "a.obj", "b.obj", "-e", "glb" }, { "a.obj > a.glb 0", "b.obj > b.glb 0" }, { "a.obj", "b.obj" } },
		{ { "a.obj", "b.obj", "-prefix", "x_", "-p", "_y", "-e", "glb" }, { "a.obj > x_a_y.glb 0", "b.obj > x_b_y.glb 0" }, { "a.obj", "b.obj" } },
		{ { "dir/a.obj", "-pre", "lod_", "-e", "glb", "embed" }, { "dir/a.obj > lod_dir/a.glb 1" }, { "dir/a.obj" } },
		{ { "a.fbx", "-postfix", "_low.obj", "-e", "glb" }, { "a.fbx > a_low.glb 0" }, { "a.fbx" } },
		{ { "dir.v2/a", "-e", "glb" }, { "dir.v2/a > dir.v2/a.glb 0" }, { "dir.v2/a" } },
		{ { "a.obj", "-pre", "x_", "-p", "_y", "-end", "b.obj", "-e", "glb" }, { "b.obj > b.glb 0" }, { "a.obj", "b.obj" } },
		{ { "a.obj", "readonly.obj", "c.obj", "-e", "glb" }, { "a.obj > a.glb 0", "readonly.obj > readonly.glb 0" }, { "a.obj", "readonly.obj", "c.obj" } },
	};
	for(const SaveCase &test : cases) {
		ToolRun tool = runTool(test.args);
		SCOPED_TRACE(::testing::PrintToString(test.args));
		EXPECT_EQ(saves(tool), test.saves);
		EXPECT_EQ(tool.loads, test.loads);
	}
}

// an unnamed mesh stops -e after the meshes before it were written
TEST(MeshtoolRun, UnnamedMeshStopsExtension) {
	// The run is put together by hand and the handler called directly, so that a mesh with an
	// empty name can stand between two named ones.
	const char *argv[] = { "meshtool", "-e", "glb" };
	MeshTool::Run run;
	run.program = argv[0];
	run.argc = 3;
	run.argv = argv;
	// Static because the save callback captures nothing and can still reach it. It outlives the
	// test, so it is cleared for a repeated run in the same process.
	static std::vector<std::string> names;
	names.clear();
	run.settings.save = [](const Norvane::Mesh&, const char *name, Norvane::Mesh::Flags) { names.push_back(name); return true; };
	for(const char *name : { "a.obj", "", "c.obj" }) {
		// Meshes and names are filled in step, one name for each mesh.
		run.meshes.append(makeGrid(name, 1));
		run.names.append(Norvane::String(name));
	}
	const MeshTool::Command *command = findCommand("e");
	ASSERT_NE(command, nullptr);
	NorvaneTest::LogLines log;
	// The arguments are the range from 2 up to, but not including, 3: just "glb" in argv.
	EXPECT_FALSE(command->handler(run, { "e", 2, 3 }));
	EXPECT_EQ(log.text(), "meshtool: unnamed mesh is loaded\n");
	EXPECT_EQ(names, std::vector<std::string>{ "a.glb" });
}

// a row without a handler takes its arguments and ends the run with its line;
// the rows built here reach their handlers
TEST(MeshtoolRun, RowsReachHandlerOrNotAvailable) {
	// Words of the rows that have a handler, without their aliases. The check below works both
	// ways, so giving a row a handler, or taking one away, means changing this set as well.
	static const std::set<std::string> built = {
		"verbose", "end", "height", "info", "o", "e", "postfix", "prefix", "cpp", "optimize", "subdiv", "reduce", "graph", "solid", "embed",
		"basis", "create", "convert", "remove", "merge", "pack", "unpack", "point", "line", "triangle", "quadrilateral",
		"combine", "geometry", "name", "nname", "gname", "aname", "atname", "mbound", "center",
		"translate", "ntranslate", "rotate", "nrotate", "scale", "nscale", "s", "ns", "bs",
	};
	Pool pool;
	std::set<std::string> words;
	for(uint32_t i = 0; i < MeshTool::num_commands; i++) {
		const MeshTool::Command &command = MeshTool::commands[i];
		SCOPED_TRACE(command.word);
		// insert reports false for a word already seen, so two rows can't share one.
		EXPECT_TRUE(words.insert(command.word).second);
		EXPECT_EQ(command.handler != nullptr, built.count(command.word) == 1);
		// The mesh comes first, as the walk would otherwise stop for want of one. Then exactly
		// command.needs arguments follow; "optimize" gets a word it knows, since "1" is not one.
		std::vector<std::string> args = { "a.obj", std::string("-") + command.word };
		// -cpp writes its file for real
		for(uint32_t j = 0; j < command.needs; j++) args.push_back((std::string(command.word) == "optimize") ? "order" : (std::string(command.word) == "cpp") ? "/dev/null" : "1");
		ToolRun tool = runTool(args);
		std::string line = std::string("meshtool: \"") + command.word + "\" command is not available\n";
		if(command.handler) {
			// A handler may still reject the dummy arguments with its own error; only the "not
			// available" line is ruled out.
			EXPECT_EQ(tool.errors().find("not available"), std::string::npos) << tool.errors();
		} else {
			EXPECT_EQ(tool.status, 1);
			EXPECT_EQ(tool.errors(), line);
		}
		// A row holds up to four aliases, and a null ends a shorter list. The bound is tested
		// before the pointer is read, so a full list needs no null.
		for(const char *const *alias = command.aliases; alias < command.aliases + 4 && *alias; alias++) {
			args[1] = std::string("-") + *alias;
			ToolRun again = runTool(args);
			// Equal text also means that the messages name the row's word even when an alias was
			// typed.
			EXPECT_EQ(again.errors(), tool.errors()) << *alias;
		}
	}
}

// what each row takes: its needed arguments, then its option words and optional numbers
TEST(MeshtoolRun, ArgumentsTaken) {
	// Needed arguments are taken unseen: "postfix" swallows "-info", and "reduce" takes "abc".
	// After them the walk stops at the first argument that doesn't fit, so "info x.obj all" takes
	// none. Numbers count only where the word before allows one: "geometry 0.01" takes both,
	// "indices 0.5" just the word. For "convert", a format ends the list, so "f16 normal" takes
	// one.
	static const struct {
		std::vector<const char*> args;  // the command, its arguments, then the rest of the line
		uint32_t taken;                 // arguments after the command
	} cases[] = {
		{ { "info", "all", "a", "node", "no", "tr", "bo", "x.obj" }, 6 },
		{ { "info", "x.obj", "all" }, 0 },
		{ { "o", "out.glb", "embed", "32bit", "e", "32", "c.obj" }, 5 },
		{ { "o", "embed", "embed" }, 2 },
		{ { "e", "glb", "x.obj" }, 1 },
		{ { "postfix", "-info" }, 1 },
		{ { "reduce", "-1", "-0.5", "-info" }, 2 },
		{ { "reduce", "0.5", "0.01", "2" }, 2 },
		{ { "reduce", "0.5", "x.obj" }, 1 },
		{ { "reduce", "abc", ".5" }, 2 },
		{ { "optimize", "geometry", "0.01", "indices", "order", "x.obj" }, 4 },
		{ { "optimize", "winding", "1", "te", "2048", "at", "ma", "geometries", "wi", "x" }, 8 },
		{ { "optimize", "indices", "0.5" }, 1 },
		{ { "optimize", "x.obj", "order" }, 0 },
		{ { "create", "basis", "30", "normal", "tangent", "color", "metallic", "diffuse", "normal", "bound", "root", "x.obj" }, 10 },
		{ { "create", "normal", "abc" }, 1 },
		{ { "convert", "normal", "texcoord", "f16", "x.obj" }, 3 },
		{ { "convert", "normal", "po" }, 2 },
		{ { "convert", "f16", "normal" }, 1 },
		{ { "remove", "no", "te", "at", "ma", "tet", "cr", "x" }, 6 },
		{ { "merge", "geometry", "target", "an", "x" }, 3 },
		{ { "graph", "256", "x" }, 1 },
		{ { "graph", "256", "128", "9" }, 2 },
		{ { "graph", "x", "256" }, 0 },
		{ { "solid", "0.5", "0.8" }, 2 },
		{ { "embed", "png", "0.5", "x" }, 2 },
		{ { "embed", "png", "x" }, 1 },
		{ { "height", "a.png", "1", "2", "3" }, 3 },
		{ { "atname", "0", "0", "name", "x" }, 3 },
		{ { "translate", "1", "2", "3", "4" }, 3 },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(::testing::PrintToString(test.args));
		const MeshTool::Command *command = findCommand(test.args[0]);
		ASSERT_NE(command, nullptr);
		std::vector<const char*> argv = { "meshtool" };
		argv.insert(argv.end(), test.args.begin(), test.args.end());
		MeshTool::Run run;
		run.program = argv[0];
		run.argc = (uint32_t)argv.size();
		// Points into the local vector, which must not grow while the run is in use.
		run.argv = argv.data();
		// Index 2 is the first argument after the program and the command, and the result is the
		// index after the last one taken: "graph 256 x" returns 3, "graph x 256" returns 2.
		EXPECT_EQ(command->take(run, 2, command->needs), 2 + test.taken);
	}
}

// the base name ends in column 48, "null" for an empty name
TEST(MeshtoolRun, AlignedName) {
	// Padding is 48 less the length: 43 spaces for "a.obj", 44 for "null". A name of 48 characters
	// gets none, and a longer one is kept whole rather than cut.
	static const struct {
		const char *name;
		std::string aligned;
	} cases[] = {
		{ "a.obj", std::string(43, ' ') + "a.obj" },
		{ "dir/sub/a.obj", std::string(43, ' ') + "a.obj" },
		{ "dir\\a.obj", std::string(43, ' ') + "a.obj" },
		{ "", std::string(44, ' ') + "null" },
		{ "dir/", std::string(44, ' ') + "null" },
		{ "d/" "0123456789012345678901234567890123456789012345.o", "0123456789012345678901234567890123456789012345.o" },
		{ "0123456789012345678901234567890123456789012345678901", "0123456789012345678901234567890123456789012345678901" },
	};
	for(const auto &test : cases) {
		EXPECT_EQ(MeshTool::get_aligned_name(Norvane::String(test.name)).get(), test.aligned) << test.name;
	}
}

// one timing line per mesh and command at the Verbose level, none below it
TEST(MeshtoolRun, TimingLines) {
	ToolRun quiet = runTool({ "a.obj", "-o", "a.glb", "-end" });
	EXPECT_EQ(quiet.status, 0);
	EXPECT_EQ(quiet.verbose(), "");
	// The closing -o comes after -end has dropped the meshes, so it fails and sets status 1, while
	// the timing lines of the earlier commands remain.
	ToolRun tool = runTool({ "-verbose", "dir/a.obj", "b.obj", "-e", "glb", "-end", "-o" });
	EXPECT_EQ(tool.status, 1);
	std::string spaces(43, ' ');
	// Lines are grouped by command, loads before saves, and a save line shows the output name, not
	// the mesh's. The text ends with an empty line, which is also at the Verbose level.
	std::string expected = spaces + "a.obj: load mesh T\n" + spaces + "b.obj: load mesh T\n" + spaces + "a.glb: save mesh T\n" + spaces + "b.glb: save mesh T\n\n";
	// Measured times differ from run to run, so they are replaced by T before the comparison.
	EXPECT_EQ(maskTimes(tool.verbose()), expected);
	EXPECT_EQ(tool.errors(), "meshtool: no meshes are loaded for \"o\" command\n");
}
