// meshtool's writes that fail: a save or export that lost data ends the run
// with its Error lines and leaves no output, and a failed save over a file
// leaves that file as it was.
#include <algorithm>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
// stands for the full disk) fails and leaves the input as it was
TEST(MeshtoolWrites, FailedSaveKeepsTheOldFile) {
	TempDirectory::Directory directory;
	std::string model = directory.path("m.obj");
	std::string text = stripObj(64);
	ASSERT_TRUE(NorvaneTest::writeFile(model, text));
	ASSERT_GT(text.size(), 2048u);
	for(const char *output : { "m.obj", "m.gltf" }) {
		SCOPED_TRACE(output);
		std::string name = directory.path(output);
		// the limit holds in a child process only
		pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if(pid == 0) {
			struct rlimit limit = { 1024, 1024 };
			signal(SIGXFSZ, SIG_IGN);
			setrlimit(RLIMIT_FSIZE, &limit);
			ToolRun tool = runFiles({ model, "-subdiv", "1", "-o", name });
			bool line = endsWith(tool.errors(), "meshtool: can't save \"" + name + "\" file\n");
			_exit((tool.status == 1 && line) ? 3 : 4);
		}
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
		EXPECT_EQ(NorvaneTest::readFileText(model), text);
		EXPECT_EQ(directory.entries(), std::vector<std::string> { "m.obj" });
	}
}
