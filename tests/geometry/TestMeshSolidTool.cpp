// meshtool's -solid on closed generated meshes: the default and given
// numbers reach the solid generation, bad numbers end the run, a mesh that
// yields no solid is an error, and each mesh shows progress and a timing line.
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <MeshTool.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshNode.h>
#include <format/NorvaneMeshPelk.h>
#include <geometry/PelkMeshSolid.h>

#include "MeshSolidChecks.h"

using NorvaneTest::LogLines;

namespace {

	// Runs the tool's command line inside the test process, with load and save callbacks in place
	// of file access. The load callback builds a mesh chosen by the file name, and the save
	// callback keeps its result in a global list. The tests then compare that list with a direct
	// library call, or compare the collected log lines with the expected text.
	std::vector<Norvane::Mesh> saved;

	/// a closed sphere, or a flat open grid for names with "flat", under a root node
	void makeSource(Pelk::Mesh &mesh, const char *name) {
		Pelk::MeshNode *root = new Pelk::MeshNode(&mesh, "root");
		Pelk::MeshGeometry *geometry = new Pelk::MeshGeometry("ball");
		// The match is anywhere in the name, so "flat.obj" gives the open grid and "dir/ball.obj"
		// the sphere.
		if(strstr(name, "flat")) NorvaneTest::makeGrid(3, 3).build(*geometry);
		else NorvaneTest::makeSphere(8, 8).build(*geometry);
		mesh.addGeometry(geometry, root);
	}

	bool load(Norvane::Mesh &mesh, const char *name, Norvane::Async*) {
		Norvane::Mesh made;
		makeSource(*Norvane::MeshImpl::get(made), name);
		mesh = made;
		return true;
	}

	bool save(const Norvane::Mesh &mesh, const char*, Norvane::Mesh::Flags) {
		saved.push_back(mesh);
		return true;
	}

	int runTool(std::vector<const char*> args) {
		// Emptied before each run, so what a test finds afterwards was saved by that run alone.
		saved.clear();
		// The list is a copy, so adding the program name leaves the caller's case table unchanged.
		args.insert(args.begin(), "meshtool");
		MeshTool::Settings settings;
		settings.load = load;
		settings.save = save;
		return MeshTool::run((int)args.size(), args.data(), settings);
	}

	/// The solid the library makes of the sphere with these numbers.
	Pelk::MeshGeometry *expected(float ratio, float threshold) {
		Pelk::Mesh source;
		makeSource(source, "ball");
		Pelk::MeshGeometry *ret = new Pelk::MeshGeometry("expected");
		// An ASSERT can't be used in a function that returns a value; the caller gets the geometry
		// either way and must delete it.
		EXPECT_TRUE(Pelk::MeshSolid::create(ret, source.getGeometry(0), ratio, threshold));
		return ret;
	}

} // namespace

TEST(MeshSolidTool, NumbersReachTheGeneration) {
	static const struct {
		std::vector<const char*> args;
		float ratio, threshold;
	} cases[] = {
		{ { "ball.obj", "-solid", "-o", "out.mesh" }, 1.0f, 0.9f },
		{ { "ball.obj", "-solid", "1.5", "-o", "out.mesh" }, 1.5f, 0.9f },
		{ { "ball.obj", "-solid", "1.5", "0.8", "-o", "out.mesh" }, 1.5f, 0.8f },
	};
	// The first row gives no number and expects 1.0 and 0.9; the second replaces only the ratio,
	// the third both.
	for(const auto &test : cases) {
		SCOPED_TRACE(::testing::PrintToString(test.args));
		LogLines errors;
		EXPECT_EQ(runTool(test.args), 0) << errors.text();
		ASSERT_EQ(saved.size(), 1u);
		const Pelk::Mesh *result = Norvane::MeshImpl::get(saved[0]);
		ASSERT_EQ(result->getNumGeometries(), 1u);
		Pelk::MeshGeometry *want = expected(test.ratio, test.threshold);
		EXPECT_EQ(result->getGeometry(0)->getIndices(0)->compare(want->getIndices(0)), 0);
		EXPECT_EQ(result->getGeometry(0)->getAttribute(0)->compare(want->getAttribute(0)), 0);
		delete want;
		// The list is global, so meshes left in it would still be alive when the listener compares
		// its counters at the end of the test.
		saved.clear();
	}
}

TEST(MeshSolidTool, FailuresEndTheRun) {
	static const struct {
		std::vector<const char*> args;
		const char *errors;
	} cases[] = {
		{ { "ball.obj", "-solid", "1e999", "-o", "out.mesh" }, "meshtool: invalid \"1e999\" argument for \"solid\" command\n" },
		{ { "ball.obj", "-solid", "0.5", "1e999", "-o", "out.mesh" }, "meshtool: invalid \"1e999\" argument for \"solid\" command\n" },
		{ { "flat.obj", "-solid", "-o", "out.mesh" }, "MeshSolid::create(): can't close front\nmeshtool: can't solid \"flat.obj\" mesh\n" },
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(::testing::PrintToString(test.args));
		LogLines errors;
		EXPECT_EQ(runTool(test.args), 1);
		// The whole text is compared, so an extra Error line fails too; the flat grid expects the
		// library's line before the tool's.
		EXPECT_EQ(errors.text(), test.errors);
		EXPECT_TRUE(saved.empty());
	}
}

TEST(MeshSolidTool, ProgressAndTimingLines) {
	LogLines log(Pelk::Log::Verbose);
	std::vector<const char*> args = { "meshtool", "-v", "dir/ball.obj", "-solid" };
	MeshTool::Settings settings;
	settings.load = load;
	EXPECT_EQ(MeshTool::run((int)args.size(), args.data(), settings), 0);
	const std::string prefix = std::string(40, ' ') + "ball.obj: solid ";
	std::vector<std::string> progress;
	size_t timing = 0;
	for(size_t i = 0; i < log.lines.size(); i++) {
		const std::string &line = log.lines[i];
		// The prefix holds the name without its directory, after 40 spaces.
		if(line.compare(0, prefix.size(), prefix) != 0) continue;
		if(line.find(" %   ") != std::string::npos) progress.push_back(line.substr(prefix.size()));
		else timing = i;
	}
	// Two lines at least make the first and last distinct: the first ends in a carriage return,
	// the last in a newline.
	ASSERT_GE(progress.size(), 2u);
	EXPECT_EQ(progress.back(), "100 %   \n");
	EXPECT_EQ(progress.front().back(), '\r');
	// the timing line follows the last progress line
	ASSERT_NE(timing, 0u);
	EXPECT_EQ(log.lines[timing - 1], prefix + "100 %   \n");
}
