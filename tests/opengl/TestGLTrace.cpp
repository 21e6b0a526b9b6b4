// The calls the back end makes, as apitrace records them: a scenario runs
// under "apitrace trace" in a child process, its cases separated by debug
// markers, and the dump of each case is checked. A release-stage entry of
// its own (tests/opengl/CMakeLists.txt): the tracer is preloaded, which the
// sanitizer runtime does not allow.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/opengl/PelkGLOffscreen.h>
#include <platform/opengl/PelkGLWindow.h>
#include <platform/opengl/PelkGLX.h>

#include "DriverBlocks.h"
#include "GLTestContext.h"
#include "NorvaneTest.h"
#include "TempDirectory.h"

using namespace Pelk;

namespace {

	void marker(const char *name) {
		glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION, -1, name);
	}

	size_t count(const std::string &text, const std::string &what) {
		size_t ret = 0;
		for(size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ret++;
		return ret;
	}

} // namespace

// the traced scenario: an off-screen context on a driver named NVIDIA, then an sRGB window
TEST(GLFreshTraceScenario, Run) {
	NORVANE_GL_FRESH();
	if(getenv("NORVANE_GL_TRACE_SCENARIO") == nullptr) GTEST_SKIP() << "the scenario of GLTrace.Calls";
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	{
		GLOffscreen context(Maxu32);
		ASSERT_TRUE(context.create());
		marker("case: compute without version");
		EXPECT_EQ(GL::createComputeProgramID("layout(local_size_x = 1) in;\nvoid main() { }\n"), 0u);
		marker("case: compute after a header");
		GLuint program = GL::createComputeProgramID("// header\n#version 430\nlayout(local_size_x = 1) in;\nvoid main() { }\n");
		EXPECT_NE(program, 0u);
		glDeleteProgram(program);
		marker("case: end");
	}
	{
		GLWindow window;
		window.setSize(32, 32);
		ASSERT_TRUE(window.create(Pelk::Window::FlagColorRGBAu8ns));
		marker("case: srgb frames");
		for(uint32_t frame = 0; frame < 2; frame++) {
			ASSERT_TRUE(window.render());
			ASSERT_TRUE(window.present());
		}
		marker("case: end");
	}
}

TEST(GLTrace, Calls) {
	if(getenv("NORVANE_GL_TRACE") == nullptr) GTEST_SKIP() << "a release-stage entry of its own";
	TempDirectory::Directory directory;
	std::string trace = directory.path("scenario.trace");
	int status = 0;
	std::string output = NorvaneTest::commandOutput("env -u NORVANE_GL_TRACE NORVANE_GL_TRACE_SCENARIO=1 'force_gl_vendor=NVIDIA Corporation' "
		"apitrace trace --api gl --output " + trace + " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=GLFreshTraceScenario.Run 2>&1", &status);
	ASSERT_EQ(status, 0) << output;
	ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
	std::string dump = NorvaneTest::commandOutput("apitrace dump --color=never " + trace + " 2>&1");

	// the dump cut at the markers: the part before the first one, then one part per case
	std::vector<std::pair<std::string, std::string>> parts = { { "init", "" } };
	size_t begin = 0;
	for(size_t line_end; (line_end = dump.find('\n', begin)) != std::string::npos; begin = line_end + 1) {
		std::string line = dump.substr(begin, line_end - begin);
		size_t name = line.find("\"case: ");
		if(line.find("glDebugMessageInsert(") != std::string::npos && name != std::string::npos) {
			parts.push_back({ line.substr(name + 7, line.find('"', name + 7) - name - 7), "" });
			continue;
		}
		parts.back().second += line + "\n";
	}
	auto part = [&](const char *name) -> const std::string& {
		for(const auto &p : parts) {
			if(p.first == name) return p.second;
		}
		static const std::string none = "(no such case)";
		return none;
	};

	const std::string &init = part("init");
	// the NVIDIA messages switched off by id (0x20071, 0x20084, 0x20072)
	EXPECT_EQ(count(init, "ids = &131185"), 1u) << init.substr(0, 4000);
	EXPECT_EQ(count(init, "ids = &131204"), 1u);
	EXPECT_EQ(count(init, "ids = &131186"), 1u);
	// three ring buffers, persistently mapped
	EXPECT_EQ(count(init, "glNamedBufferStorage("), 3u);
	EXPECT_EQ(count(init, "glMapNamedBufferRange("), 3u);
	EXPECT_EQ(count(init, "GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_DYNAMIC_STORAGE_BIT"), 3u);
	// the release build asks for no debug context
	EXPECT_NE(count(init, "glXCreateContextAttribsARB("), 0u);
	EXPECT_EQ(count(init, "GLX_CONTEXT_FLAGS_ARB"), 0u);

	EXPECT_EQ(count(part("compute without version"), "glCreateShader("), 0u) << part("compute without version");
	const std::string &header = part("compute after a header");
	EXPECT_EQ(count(header, "glCreateShader(type = GL_COMPUTE_SHADER)"), 1u) << header;
	EXPECT_EQ(count(header, "\"#version 430"), 1u) << header;
	EXPECT_EQ(count(header, "// header"), 0u) << header;

	const std::string &frames = part("srgb frames");
	EXPECT_EQ(count(frames, "glEnable(cap = GL_FRAMEBUFFER_SRGB)"), 2u) << frames;
	EXPECT_EQ(count(frames, "glXSwapBuffers("), 2u) << frames;
}
