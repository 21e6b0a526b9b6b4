// The loader on the shared context against the driver's own report
// (glxinfo of mesa-utils on the same display): strings, extensions, flags,
// limits, video memory; the entry points, the real ring, compute programs
// and the error queue.
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/opengl/PelkGLX.h>

#include "DriverBlocks.h"
#include "GLTestContext.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	// Parsed output of one glxinfo run, the expected side of the comparisons in the tests below.
	// Values stay as the printed text, so a test converts them or compares its own numbers as
	// text.
	struct Glxinfo {
		std::map<std::string, std::string> lines;
		// Names as glxinfo prints them; ExtensionsAndFlags strips the GL_ prefix itself.
		std::vector<std::string> extensions;
		std::map<std::string, std::string> limits;
		// the GLX extensions of client and server together
		std::set<std::string> glx_extensions;
	};

	// Trailing commas and line ends go as well as blanks, so a listed name such as "  GL_ARB_sync,
	// " becomes "GL_ARB_sync". A text of blanks alone gives an empty string, which the parser uses
	// to tell empty lines and empty list items.
	std::string trim(const std::string &text) {
		size_t begin = text.find_first_not_of(" \t");
		size_t end = text.find_last_not_of(" \t\r\n,");
		return (begin == std::string::npos) ? std::string() : text.substr(begin, end - begin + 1);
	}

	// "name: value" lines, the core profile's extensions and limits
	const Glxinfo &glxinfo() {
		// The command runs once per process and every later call returns the same object. The mark
		// is set before the run, so output that came back empty is not asked for again.
		static Glxinfo info;
		static bool read = false;
		if(read) return info;
		read = true;
		std::istringstream stream(NorvaneTest::commandOutput("glxinfo -l 2>/dev/null"));
		std::string line;
		// Which section the current line belongs to. A header line switches the section; Other
		// swallows whatever follows a finished section until the next known header.
		enum { Lines, Extensions, Limits, GLX, Other } part = Lines;
		while(std::getline(stream, line)) {
			// rfind with position 0 can match only at the start of the line, so this is a prefix
			// test.
			if(line.rfind("GLX extensions:", 0) == 0) { part = GLX; continue; }
			if(part == GLX) {
				// Names in the GLX section are indented. The first line that is not ends the
				// section and falls through to the checks below, because it may itself be a header
				// or a "name: value" line.
				if(line.empty() || line[0] != ' ') {
					part = Lines;
				} else {
					std::istringstream names(line);
					std::string name;
					while(std::getline(names, name, ',')) if(!trim(name).empty()) info.glx_extensions.insert(trim(name));
					continue;
				}
			}
			// Only the core profile's sections are collected, since these are the ones compared
			// with the loader's extensions and limits.
			if(line.rfind("OpenGL core profile extensions:", 0) == 0) { part = Extensions; continue; }
			if(line.rfind("OpenGL core profile limits:", 0) == 0) { part = Limits; continue; }
			// An empty line closes an extension or limit section, but between plain "name: value"
			// lines it is just skipped.
			if(trim(line).empty()) { if(part != Lines) part = Other; continue; }
			if(part == Extensions) {
				std::istringstream names(line);
				std::string name;
				while(std::getline(names, name, ',')) if(!trim(name).empty()) info.extensions.push_back(trim(name));
			} else if(part == Limits) {
				size_t equal = line.find(" = ");
				// The first value of a name wins and later repeats are ignored. "
				// GL_MAX_SAMPLES = 4" is stored as "GL_MAX_SAMPLES" with "4"; the 3 steps over " =
				// ".
				if(equal != std::string::npos && !info.limits.count(trim(line.substr(0, equal)))) info.limits[trim(line.substr(0, equal))] = trim(line.substr(equal + 3));
			} else if(part == Lines) {
				// The split is at the first ": ", so a value may contain further colons. Here too
				// the first line of a name is kept.
				size_t colon = line.find(": ");
				if(colon != std::string::npos && !info.lines.count(trim(line.substr(0, colon)))) info.lines[trim(line.substr(0, colon))] = trim(line.substr(colon + 2));
			}
		}
		return info;
	}

	// One loader flag with the extensions that turn it on. Either name is enough, and a null entry
	// is passed over.
	struct Flag {
		bool (*get)();
		const char *name;
		const char *extensions[2];
	};
	// The rows come from the flag list itself through a local macro, so a flag added to that list
	// is tested without a change here. Its extension names must be written without GL_, as they
	// are looked up among stripped names.
	const Flag flags[] = {
#define PELK_GL_FLAG(NAME, EXTENSION_0, EXTENSION_1) { &GL::NAME, #NAME, { EXTENSION_0, EXTENSION_1 } },
#include <platform/opengl/PelkGLFlags.inc>
#undef PELK_GL_FLAG
	};

} // namespace

TEST(GLLoader, StringsAndVendor) {
	NORVANE_GL_CONTEXT();
	const Glxinfo &info = glxinfo();
	ASSERT_FALSE(info.lines.empty()) << "glxinfo gave nothing";
	// at() throws when glxinfo printed no such line, which fails the test instead of comparing
	// with an empty string.
	EXPECT_EQ(GL::getVendor().get(), info.lines.at("OpenGL vendor string"));
	EXPECT_EQ(GL::getRenderer().get(), info.lines.at("OpenGL renderer string"));
	EXPECT_EQ(GL::getVersion().get(), info.lines.at("OpenGL core profile version string"));
	EXPECT_EQ(GL::getLanguage().get(), info.lines.at("OpenGL core profile shading language version string"));
	// The stored vendor must equal the one worked out again from the two strings, so this holds on
	// any driver.
	EXPECT_EQ(GL::getVendorID(), GL::findVendorID(GL::getVendor().get(), GL::getRenderer().get()));
	// Fixed values can be expected only from the software renderer; on other renderers this block
	// is skipped.
	if(std::string(GL::getRenderer().get()).find("llvmpipe") != std::string::npos) {
		EXPECT_EQ(GL::getVendorID(), 0u);
		EXPECT_EQ(GL::getShaderBinaryFormat(), 0u);
		EXPECT_EQ(GL::getProgramBinaryFormat(), 0x875Fu);
		EXPECT_EQ(GL::getSubGroupSize(), 0u);
	}
	// the renderer query reports MiB
	auto memory = info.lines.find("Video memory");
	if(memory != info.lines.end()) {
		// stoull stops at the first character that is not a digit, so "4096MB" reads as 4096, and
		// times 1048576 this is 4294967296 bytes. Without the line in glxinfo's output nothing is
		// compared.
		EXPECT_EQ(GL::getVideoMemory(), std::stoull(memory->second) * 1048576ull);
	}
}

TEST(GLLoader, ExtensionsAndFlags) {
	NORVANE_GL_CONTEXT();
	const Glxinfo &info = glxinfo();
	ASSERT_FALSE(info.extensions.empty());
	std::string expected;
	std::set<std::string> names;
	for(const std::string &name : info.extensions) {
		// The loader lists names without the prefix: "GL_ARB_sync" has to be looked for as
		// "ARB_sync".
		std::string plain = (name.rfind("GL_", 0) == 0) ? name.substr(3) : name;
		names.insert(plain);
	}
	// Both sides are sets, so neither the order nor a repeated name matters, but a name missing on
	// either side fails.
	std::set<std::string> ours;
	std::istringstream stream(GL::getExtensions().get());
	for(std::string name; stream >> name;) ours.insert(name);
	EXPECT_EQ(ours, names);
	// The separator also follows the last name, so the list ends in a space.
	EXPECT_EQ(GL::getExtensions().get()[GL::getExtensions().size() - 1], ' ');

	uint32_t num_set = 0;
	for(const Flag &flag : flags) {
		bool listed = false;
		// A flag must be true exactly when at least one of its extensions is in glxinfo's list, so
		// a flag set without its extension fails as well.
		for(const char *extension : flag.extensions) listed |= (extension && names.count(extension));
		EXPECT_EQ(flag.get(), listed) << flag.name;
		num_set += flag.get();
	}
	// The number of flags depends on the driver's version, hence it is pinned for this one alone.
	if(std::string(GL::getVersion().get()).find("Mesa 22.3.6") != std::string::npos) {
		EXPECT_EQ(num_set, 16u);
	}
	// The prefix is optional in a lookup. On its own it leaves no name to find and must not count
	// as a match.
	EXPECT_TRUE(GL::checkExtension("GL_ARB_clip_control"));
	EXPECT_TRUE(GL::checkExtension("ARB_clip_control"));
	EXPECT_FALSE(GL::checkExtension("GL_"));
	EXPECT_FALSE(GL::checkExtension("GL_NORVANE_no_such_extension"));
}

TEST(GLLoader, LimitsAsGlxinfo) {
	NORVANE_GL_CONTEXT();
	const Glxinfo &info = glxinfo();
	// Pairs a getter of the loader with the name under which glxinfo prints the same limit.
	struct Case {
		uint32_t (*get)();
		const char *name;
	};
	const Case cases[] = {
		{ &GL::getUniformBufferAlignment, "GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT" },
		{ &GL::getTextureBufferAlignment, "GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT" },
		{ &GL::getMaxTextureSamples, "GL_MAX_SAMPLES" },
		{ &GL::getMaxTexture2DSize, "GL_MAX_TEXTURE_SIZE" },
		{ &GL::getMaxTexture3DSize, "GL_MAX_3D_TEXTURE_SIZE" },
		{ &GL::getMaxTextureLayers, "GL_MAX_ARRAY_TEXTURE_LAYERS" },
		{ &GL::getMaxVertexStorages, "GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS" },
		{ &GL::getMaxControlStorages, "GL_MAX_TESS_CONTROL_SHADER_STORAGE_BLOCKS" },
		{ &GL::getMaxEvaluateStorages, "GL_MAX_TESS_EVALUATION_SHADER_STORAGE_BLOCKS" },
		{ &GL::getMaxGeometryStorages, "GL_MAX_GEOMETRY_SHADER_STORAGE_BLOCKS" },
		{ &GL::getMaxFragmentStorages, "GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS" },
		{ &GL::getMaxComputeStorages, "GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS" },
		{ &GL::getMaxUniformSize, "GL_MAX_UNIFORM_BLOCK_SIZE" },
		{ &GL::getMaxStorageSize, "GL_MAX_SHADER_STORAGE_BLOCK_SIZE" },
	};
	for(const Case &c : cases) {
		auto it = info.limits.find(c.name);
		// A limit that glxinfo does not print stops the test here, before the end iterator would
		// be read.
		ASSERT_NE(it, info.limits.end()) << c.name;
		EXPECT_EQ(std::to_string(c.get()), it->second) << c.name;
	}
	// clip distances share their enumerant with the clip planes
	uint32_t clip = std::stoul(info.limits.at("GL_MAX_CLIP_PLANES")), cull = std::stoul(info.limits.at("GL_MAX_CULL_DISTANCES"));
	// The loader gives one number for both kinds, so it has to be the smaller: 8 clip and 6 cull
	// distances would give 6.
	EXPECT_EQ(GL::getMaxClipCullCount(), std::min(clip, cull));
	// The three axes are only required to be usable; their values are not compared with glxinfo.
	for(uint32_t i = 0; i < 3; i++) {
		EXPECT_GT(GL::getMaxGroupSize(i), 0u);
		EXPECT_GT(GL::getMaxGroupCount(i), 0u);
	}
	EXPECT_GT(GL::getMaxViewportCount(), 0u);
	// A limit of an optional feature is nonzero exactly when the feature's flag is set.
	EXPECT_EQ(GL::getMaxSparseTexture2DSize() != 0, GL::hasSparseTextureARB());
	EXPECT_EQ(GL::getMaxMeshVertices() != 0, GL::hasMeshShaderNV());
}

TEST(GLLoader, EntryPoints) {
	NORVANE_GL_CONTEXT();
	// One entry point: its name, the pointer the loader holds, and whether a null pointer is a
	// failure.
	struct Row {
		const char *name;
		void *pointer;
		bool required;
	};
	// Both function lists are expanded with macros of this test. Library functions are required,
	// GL functions carry their own mark, and GLX extension functions may be null because the
	// display decides about them.
	const Row rows[] = {
#define PELK_GL_LIBRARY(NAME, TYPE) { #NAME, reinterpret_cast<void*>(Pelk::NAME), true },
#define PELK_GL_FUNCTION(NAME, TYPE, REQUIRED) { #NAME, reinterpret_cast<void*>(Pelk::NAME), (REQUIRED) != 0 },
#include <platform/opengl/PelkGLFunctions.inc>
#undef PELK_GL_LIBRARY
#undef PELK_GL_FUNCTION
#define PELK_GLX_LIBRARY(NAME, TYPE) { #NAME, reinterpret_cast<void*>(Pelk::NAME), true },
#define PELK_GLX_EXTENSION(NAME, TYPE, EXTENSION) { #NAME, reinterpret_cast<void*>(Pelk::NAME), false },
#include <platform/opengl/PelkGLXFunctions.inc>
#undef PELK_GLX_LIBRARY
#undef PELK_GLX_EXTENSION
	};
	NorvaneTest::LogLines log;
	for(const Row &row : rows) {
		if(row.required) {
			EXPECT_NE(row.pointer, nullptr) << row.name;
		}
		// An optional function may be null, but one that was loaded must be the very pointer that
		// a lookup by name returns.
		if(row.pointer) {
			EXPECT_EQ(GL::getProcAddress(row.name), row.pointer) << row.name;
		}
	}
	EXPECT_EQ(GL::getProcAddress("glActiveTexture"), reinterpret_cast<void*>(Pelk::glActiveTexture));
	// the GLX extension functions are there when the display offers their extension
	// (under Xvfb no swap control: a vertical-sync window sends nothing)
	const Glxinfo &info = glxinfo();
	ASSERT_FALSE(info.glx_extensions.empty());
	EXPECT_NE(Pelk::glXCreateContextAttribsARB, nullptr);
	// Comparing two truth values checks both directions: a pointer without its extension fails
	// just as an extension without its pointer.
	EXPECT_EQ(Pelk::glXSwapIntervalMESA != nullptr, info.glx_extensions.count("GLX_MESA_swap_control") != 0);
	EXPECT_EQ(Pelk::glXSwapIntervalEXT != nullptr, info.glx_extensions.count("GLX_EXT_swap_control") != 0);
	EXPECT_EQ(Pelk::glXQueryCurrentRendererIntegerMESA != nullptr, info.glx_extensions.count("GLX_MESA_query_renderer") != 0);
	// a name outside the table is GLX's answer
	const char *unknown = "glNorvaneUnknownFunctionEXT";
	// GLX may return a non-null pointer even for a name it does not know, so the result is
	// compared with GLX's own and not with null.
	EXPECT_EQ(GL::getProcAddress(unknown), reinterpret_cast<void*>(Pelk::glXGetProcAddress(reinterpret_cast<const GLubyte*>(unknown))));
	// The lookups above, the unknown name included, must not log anything.
	EXPECT_EQ(log.text(), "");
}

TEST(GLLoader, UploadRingOnTheDriver) {
	NORVANE_GL_CONTEXT();
	EXPECT_NE(GL::getPointSamplerID(), 0u);
	EXPECT_NE(GL::getBipointSamplerID(), 0u);
	const char first[] = "first block";
	const char second[] = "second block";
	// sizeof counts the terminating zero, so 12 and 13 bytes are uploaded and the copies can be
	// compared as strings below.
	GL::BufferID a = GL::getUploadBuffer(GL_COPY_WRITE_BUFFER, 256, sizeof(first), first);
	GL::BufferID b = GL::getUploadBuffer(GL_COPY_WRITE_BUFFER, 256, sizeof(second), second);
	ASSERT_NE(a.buffer_id, 0u);
	ASSERT_EQ(b.buffer_id, a.buffer_id);
	EXPECT_EQ(a.offset % 256, 0u);
	// The first block takes 12 bytes, and the next multiple of 256 after them is exactly 256
	// further on.
	EXPECT_EQ(b.offset, a.offset + 256);
	EXPECT_GE(a.size, (uint32_t)GL::UploadBufferSize);
	GL::BufferID u = GL::getUniformBuffer(64);
	EXPECT_EQ(u.offset % GL::getUniformBufferAlignment(), 0u);
	EXPECT_NE(u.data, nullptr);

	// the GPU sees what was written into the mapping
	GLuint target = 0;
	glCreateBuffers(1, &target);
	// Storage without flags can still be the target of a copy and be read with
	// glGetNamedBufferSubData; it just cannot be mapped or written directly.
	glNamedBufferStorage(target, 512, nullptr, 0);
	glCopyNamedBufferSubData(a.buffer_id, target, a.offset, 0, sizeof(first));
	// The second block lands at 256, leaving the space between the two strings untouched.
	glCopyNamedBufferSubData(b.buffer_id, target, b.offset, 256, sizeof(second));
	char result[512] = {};
	glGetNamedBufferSubData(target, 0, sizeof(result), result);
	glDeleteBuffers(1, &target);
	EXPECT_STREQ(result, first);
	EXPECT_STREQ(result + 256, second);
	EXPECT_TRUE(GL::check());
}

TEST(GLLoader, ComputePrograms) {
	NORVANE_GL_CONTEXT();
	[[maybe_unused]] NorvaneTest::DriverBlocks blocks;
	// The hook is a lambda without captures, as a plain function pointer is needed, so what it
	// uses has to be static.
	static uint32_t shaders = 0;
	static PFNGLCREATESHADERPROC create_shader = nullptr;
	// The real function is saved before the hook goes in; the other way round the hook would call
	// itself.
	create_shader = glCreateShader;
	glCreateShader = [](GLenum type) { shaders++; return create_shader(type); };
	// The expected number of shader objects tells a source refused early from one refused by the
	// compiler. An empty error stands for a silent log.
	struct Case {
		const char *name;
		const char *src;
		bool linked;
		uint32_t shaders;
		const char *error;
	};
	const Case cases[] = {
		{ "text before the version", "// header\n#define SIZE 4\n#version 430\nlayout(local_size_x = 4) in;\nvoid main() { }\n", true, 1, "" },
		{ "no version", "layout(local_size_x = 4) in;\nvoid main() { }\n", false, 0, "GL::createComputeProgramID(): #version is not declared\n" },
		{ "a syntax error", "#version 430\nlayout(local_size_x = 4) in;\nvoid main( { }\n", false, 1, "GL::createComputeProgramID(): can't create shader\n" },
	};
	for(const Case &c : cases) {
		shaders = 0;
		NorvaneTest::LogLines log;
		GLuint program = GL::createComputeProgramID(c.src);
		EXPECT_EQ(program != 0, c.linked) << c.name;
		EXPECT_EQ(shaders, c.shaders) << c.name;
		// Only the start of the log is compared, because text from the driver's compiler may
		// follow.
		EXPECT_EQ(log.text().substr(0, strlen(c.error)), c.error) << c.name;
		// An empty prefix matches any log, so silence needs a check of its own.
		if(*c.error == '\0') {
			EXPECT_EQ(log.text(), "") << c.name;
		}
		if(program) {
			GLint size[3] = {};
			glGetProgramiv(program, GL_COMPUTE_WORK_GROUP_SIZE, size);
			// The group size of 4 comes from the source's layout line, which shows that the linked
			// program was built from this text.
			EXPECT_EQ(size[0], 4) << c.name;
			glDeleteProgram(program);
		}
	}
	// The hook must not outlive the test. The loop above uses only EXPECT checks, so no early
	// return can skip this line.
	glCreateShader = create_shader;
	EXPECT_TRUE(GL::check());
}

TEST(GLLoader, ErrorQueue) {
	NORVANE_GL_CONTEXT();
	// An older error left in the queue would be taken for that of the first case.
	EXPECT_TRUE(GL::check());
	struct Case {
		void (*call)();
		const char *line;
	};
	const Case cases[] = {
		{ [] { glBindBuffer(0xDEAD, 0); }, "GL::error(): invalid enum\n" },
		{ [] { glBindBufferBase(GL_UNIFORM_BUFFER, 0xFFFFFF, 0); }, "GL::error(): invalid value\n" },
	};
	for(const Case &c : cases) {
		c.call();
		NorvaneTest::LogLines log;
		// The first check reports the error and removes it, so the second one below must find the
		// queue empty.
		EXPECT_FALSE(GL::check());
		EXPECT_EQ(log.text(), c.line);
		EXPECT_TRUE(GL::check());
	}
}

// a second init would bind the loader to another context: an assertion (its
// child process makes the shared context again, hence one case only)
TEST(GLLoader, InitTwiceAsserts) {
	NORVANE_GL_CONTEXT();
#ifdef NDEBUG
	GTEST_SKIP() << "assertions are off";
#else
	// The expected message is a regular expression, hence the escaped parentheses.
	EXPECT_DEATH(GL::init(GL::getContext()), "GL::init\\(\\): is already initialized");
#endif
}

// the driver's messages reach the log through the loader's callback once the
// application turns debug output on; notifications stay off
TEST(GLLoader, DebugMessages) {
	NORVANE_GL_CONTEXT();
	struct Line {
		Log::Level level;
		std::string text;
	};
	// The log's user pointer carries the vector that receives the lines, so the callback needs no
	// global state.
	struct Capture {
		static bool collect(Log::Level level, uint64_t, const char *str, void *data) {
			static_cast<std::vector<Line>*>(data)->push_back({ level, str });
			return true;
		}
	};
	struct Case {
		GLenum source;
		GLenum type;
		GLuint id;
		GLenum severity;
		const char *text;
		Log::Level level;
		const char *line;
	};
	// Severity picks the log level: high is an error, medium a warning, low a message. A marker
	// has no type name of its own and is printed as "other". A null line means that nothing may
	// arrive.
	const Case cases[] = {
		{ GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_ERROR, 7, GL_DEBUG_SEVERITY_HIGH, "high", Log::Error, "OpenGL: application error 7: high\n" },
		{ GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_TYPE_PERFORMANCE, 8, GL_DEBUG_SEVERITY_MEDIUM, "medium", Log::Warning, "OpenGL: third party performance 8: medium\n" },
		{ GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 9, GL_DEBUG_SEVERITY_LOW, "low", Log::Message, "OpenGL: application other 9: low\n" },
		{ GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 10, GL_DEBUG_SEVERITY_NOTIFICATION, "notification", Log::Verbose, nullptr },
	};
	Log::Callback *callback = Log::getCallback();
	void *data = Log::getCallbackData();
	std::vector<Line> lines;
	Log::setCallback(&Capture::collect, &lines);
	// Synchronous output makes the driver call back inside glDebugMessageInsert on this thread, so
	// the lines are complete when they are read and need no lock.
	glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
	glEnable(GL_DEBUG_OUTPUT);
	for(const Case &c : cases) {
		lines.clear();
		// A length of -1 tells OpenGL that the text ends at its zero byte.
		glDebugMessageInsert(c.source, c.type, c.id, c.severity, -1, c.text);
		if(c.line == nullptr) {
			EXPECT_TRUE(lines.empty()) << c.text;
			continue;
		}
		// the log callback is put back below: no early return
		EXPECT_EQ(lines.size(), 1u) << c.text;
		if(lines.size() != 1) continue;
		EXPECT_EQ(lines[0].level, c.level) << c.text;
		EXPECT_EQ(lines[0].text, c.line);
	}
	glDisable(GL_DEBUG_OUTPUT);
	glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
	// The callback writes into a local vector, so the earlier callback must be back before the
	// test returns.
	Log::setCallback(callback, data);
	EXPECT_TRUE(GL::check());
}
