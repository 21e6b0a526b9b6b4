// meshtool's writes that fail: a save or export that lost data ends the run
// with its Error lines and leaves no output, and a failed save over a file
// leaves that file as it was.
#include <algorithm>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "TempDirectory.h"

namespace {

	using MeshtoolTest::ToolRun;
	using MeshtoolTest::runFiles;

	// a strip of quads, large enough to fill more than one stdio buffer once subdivided
	std::string stripObj(uint32_t quads) {
		std::string ret;
		for(uint32_t i = 0; i <= quads; i++) ret += "v " + std::to_string(i) + " 0 0\nv " + std::to_string(i) + " 1 0\n";
		for(uint32_t i = 0; i < quads; i++) {
			uint32_t v = 2 * i + 1;
			ret += "f " + std::to_string(v) + " " + std::to_string(v + 2) + " " + std::to_string(v + 3) + " " + std::to_string(v + 1) + "\n";
		}
		return ret;
	}

	bool endsWith(const std::string &text, const std::string &end) {
		return (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0);
	}

} // namespace

// every output into a full device: the writer's or the save's "can't write"
// line, then meshtool's, status 1, and no side file or temporary left
TEST(MeshtoolWrites, FullDevice) {
	TempDirectory::Directory directory;
	std::string model = directory.path("m.obj");
	ASSERT_TRUE(NorvaneTest::writeFile(model, stripObj(4)));
	struct Case {
		const char *name;
		const char *command;
		const char *write;  // the line that tells of the loss
		const char *last;
	};
	static const Case cases[] = {
		{ "out.gltf", "-o", "MeshStreamGLTF::save(): can't write \"", "meshtool: can't save \"%s\" file\n" },
		{ "out.glb", "-o", "Mesh::save(): can't write \"", "meshtool: can't save \"%s\" file\n" },
		{ "out.obj", "-o", "Mesh::save(): can't write \"", "meshtool: can't save \"%s\" file\n" },
		{ "out.stl", "-o", "Mesh::save(): can't write \"", "meshtool: can't save \"%s\" file\n" },
		{ "out.cpp", "-cpp", "File::close(): can't close \"", "meshtool: can't export \"%s\" file\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string name = directory.path(c.name);
		ASSERT_EQ(symlink("/dev/full", name.c_str()), 0);
		ToolRun tool = runFiles({ model, c.command, name });
		EXPECT_EQ(tool.status, 1);
		char last[512];
		snprintf(last, sizeof(last), c.last, name.c_str());
		EXPECT_TRUE(endsWith(tool.errors(), last)) << tool.errors();
		EXPECT_NE(tool.errors().find(c.write), std::string::npos) << tool.errors();
		EXPECT_EQ(directory.entries(), (std::vector<std::string> { "m.obj", c.name }));
		ASSERT_EQ(unlink(name.c_str()), 0);
	}
}

// saving over the input with a write that fails half way (a file size limit
// stands for the full disk) fails and leaves the input as it was; the save
// runs in a new process of this binary (a fork of the threaded suite could
// inherit a lock another thread held)
TEST(MeshtoolWrites, FailedSaveKeepsTheOldFile) {
	if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "the binary cannot be started again under the emulator";
	TempDirectory::Directory directory;
	std::string model = directory.path("m.obj");
	std::string text = stripObj(64);
	ASSERT_TRUE(NorvaneTest::writeFile(model, text));
	ASSERT_GT(text.size(), 2048u);
	for(const char *output : { "m.obj", "m.gltf" }) {
		SCOPED_TRACE(output);
		std::string name = directory.path(output);
		// the limit holds in the child only: 2 blocks of 512 bytes
		int status = 0;
		std::string out = NorvaneTest::commandOutput("ulimit -f 2; timeout 120 env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_STATUS_FILE NORVANE_LIMIT_MODEL='" + model + "' NORVANE_LIMIT_OUTPUT='" + name +
			"' /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=MeshtoolWritesChild.DISABLED_SaveUnderLimit --gtest_also_run_disabled_tests 2>&1", &status);
		EXPECT_TRUE(status == 0 && out.find("[  PASSED  ] 1 test") != std::string::npos) << status << "\n" << out;
		EXPECT_EQ(NorvaneTest::readFileText(model), text);
		EXPECT_EQ(directory.entries(), std::vector<std::string> { "m.obj" });
	}
}

// the child of the test above: the save under its parent's file size limit
TEST(MeshtoolWritesChild, DISABLED_SaveUnderLimit) {
	const char *model = getenv("NORVANE_LIMIT_MODEL");
	const char *name = getenv("NORVANE_LIMIT_OUTPUT");
	if(model == nullptr || name == nullptr) GTEST_SKIP();
	signal(SIGXFSZ, SIG_IGN);
	ToolRun tool = runFiles({ model, "-subdiv", "1", "-o", name });
	EXPECT_EQ(tool.status, 1);
	EXPECT_TRUE(endsWith(tool.errors(), "meshtool: can't save \"" + std::string(name) + "\" file\n")) << tool.errors();
}
