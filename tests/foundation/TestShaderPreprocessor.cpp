// Shader preprocessor: the text it writes, its directives, includes and
// their limits, the log lines of messages and errors, and the line table
// that maps the output back to files and lines.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkShader.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <unistd.h>

namespace {

	using Pelk::Shader;
	using NorvaneTest::LogLines;

	// What one run leaves behind. The text is filled in after a failure too, so tests can check
	// what was written before the error.
	struct Result {
		bool status = false;
		std::string text;
		std::vector<std::string> log;
	};

	// preprocesses src with the macros and include pairs ("name", "text", ...)
	Result run(const char *src, const char *macros = "", std::vector<const char*> includes = {}, Shader::State *state = nullptr, bool expand = true) {
		Shader::State local;
		// A caller that passes its own State can set a name before the run and read the macros,
		// sources and line table after it.
		if(state == nullptr) state = &local;
		state->set_macros(macros);
		// The count is of strings, not pairs: three includes pass 6. A call with no pairs must
		// keep entries appended to the State earlier, which the ZeroBytes test relies on.
		state->set_includes(includes.data(), (uint32_t)includes.size());
		Result ret;
		// Created after the State is set up, so the captured lines start with those of the
		// preprocessor call itself.
		LogLines log(Pelk::Log::Verbose);
		Pelk::String dest;
		ret.status = Shader::preprocessor(src, dest, *state, expand);
		ret.text = dest.get();
		ret.log = log.lines;
		return ret;
	}

	TEST(ShaderPreprocessor, Text) {
		struct Case {
			const char *src;
			const char *text;
		};
		// Blank lines and dropped directives collapse into the newline before them. A source that
		// opens with a directive therefore gives a text that opens with one newline, while
		// "a\n\n\n  b\n" gives "a\n  b\n".
		const Case cases[] = {
			{ "a\n\n\n  b\n", "a\n  b\n" },
			{ "a  \nb", "a\nb" },
			{ "a\r\nb\r\n", "a\nb\n" },
			{ "a // line\nb\n", "a\nb\n" },
			{ "a /* block */ b\n", "a\nb\n" },
			{ "a /* two\nlines */\nb\n", "a\nb\n" },
			{ "\"a // b\" 'c'\n", "\"a // b\" 'c'\n" },
			{ "##define X\n", "#define X\n" },
			{ "#version 450\n#extension GL_EXT_x : enable\n", "#version 450\n#extension GL_EXT_x : enable\n" },
			{ "  #unknown a \\\n b\nc\n", "  #unknown a \n b\nc\n" },
			{ "x # y\n", "x # y\n" },
			{ "#pragma sampler(1, 2)\na\n", "\na\n" },
			// conditionals
			{ "#if 1\na\n#else\n#if 1\nb\n#endif\n#endif\n", "\na\n" },
			{ "#ifdef U\na\n#elif 1\nb\n#else\nc\n#endif\n", "\nb\n" },
			{ "#if 0\na\n#elif 0\nb\n#else\nc\n#endif\n", "\nc\n" },
			{ "#if 1\na\n#elif 1\nb\n#else\nc\n#endif\n", "\na\n" },
			{ "#ifndef G\n#define G\ng\n#endif\n#ifndef G\nh\n#endif\n", "\ng\n" },
			{ "#define D\n#elifdef_not\n#ifdef U\n#elifdef D\nd\n#endif\n", "\n#elifdef_not\nd\n" },
			{ "#if 0\n#if 1\na\n#elif garbage(\nb\n#endif\n#endif\n", "\n" },
			{ "#if 0\n\"#error\" '\n#endif\n", "\n" },
			// macros
			{ "#define A 1\nA A\n", "\n1 1\n" },
			{ "#define F(x) x+1\nF(2)\n", "\n2+1\n" },
			{ "#define A (1)\nA\n", "\n(1)\n" },
			{ "#define A (1) // c\nA\n", "\n(1)\n" },
			{ "#define F (x) [x]\nF(3)\n", "\n[3]\n" },
			{ "#define A 1\n#undef A\nA\n", "\nA\n" },
			{ "#define A 1\n#assign A 2\n#assign B 3\nA B\n", "\n1 3\n" },
			{ "#define A 1 /* c */\nA\n", "\n1\n" },
			{ "#define S(x) #x\nS(a b)\n", "\n\"a b\"\n" },
			{ "#define L(x) x __LINE__\n\nL(1)\n__LINE__\n", "\n1 3\n0\n" },
			{ "#if 0\n#define A 1\n#endif\nA\n", "\nA\n" },
		};
		for(const Case &c : cases) {
			Result result = run(c.src, "__LINE__=0");
			EXPECT_TRUE(result.status) << c.src;
			EXPECT_EQ(result.text, c.text) << c.src;
		}
	}

	TEST(ShaderPreprocessor, DirectivesOnly) {
		// without expansion the macro names stay as written, the directives still act
		Shader::State state;
		Result result = run("#define A 1\nA\n#ifdef A\nb\n#endif\n", "", {}, &state, false);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.text, "\nA\nb\n");
		// Macros defined by the source stay in the caller's State after the run, even with
		// expansion off.
		EXPECT_TRUE(state.is_macro("A"));
	}

	TEST(ShaderPreprocessor, Messages) {
		Shader::State state;
		state.set_name("t.glsl");
		Result result = run("a\n#warning careful\n#if 0\n#error hidden\n#endif\n#message m\n#verbose v\n#error e\nb\n", "", {}, &state);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.text, "a\nb\n");
		std::vector<std::string> expected = { "t.glsl:2: careful\n", "t.glsl:6: m\n", "t.glsl:7: v\n", "t.glsl:8: e\n" };
		EXPECT_EQ(result.log, expected);

		// The second definition wins and the run goes on with a single warning. The source is
		// called "memory" when the State was given no name.
		Result redefined = run("#define A 1\n#define A 2\nA\n");
		EXPECT_EQ(redefined.text, "\n2\n");
		ASSERT_EQ(redefined.log.size(), 1u);
		EXPECT_EQ(redefined.log[0], "Shader::preprocessor(): \"A\" macro redefined\nmemory:2 #define A 2\n");

		struct Case {
			const char *src;
			const char *text;
			const char *warning;
		};
		// A comment after #endif is not an extra token, and text that follows the end of a
		// multi-line comment is kept, as "b" in the second case. Real extra tokens give a warning
		// but don't fail the run.
		const Case cases[] = {
			{ "#if 1\na\n#endif // done\n", "\na\n", nullptr },
			{ "#if 1\na\n#endif /* done\nstill */ b\n", "\na\nb\n", nullptr },
			{ "#if 1\na\n#endif x\n", "\na\n", "Shader::preprocessor(): extra tokens at the end of #endif directive\nmemory:3: #endif x\n" },
			{ "#define A\n#undef A B\n", "\n", "Shader::preprocessor(): extra tokens at the end of #undef directive\nmemory:2: #undef A B\n" },
		};
		for(const Case &c : cases) {
			Result check = run(c.src);
			EXPECT_TRUE(check.status) << c.src;
			EXPECT_EQ(check.text, c.text) << c.src;
			std::vector<std::string> warnings;
			if(c.warning) warnings.push_back(c.warning);
			EXPECT_EQ(check.log, warnings) << c.src;
		}
	}

	TEST(ShaderPreprocessor, Errors) {
		struct Case {
			const char *src;
			const char *error;
		};
		const Case cases[] = {
			{ "#fatal stop\n", "Shader::preprocessor(): stop\nmemory:1: #fatal stop\n" },
			{ "a\n#if -1\n#endif\n", "Shader::preprocessor(): invalid expression\nmemory:2: #if -1\n" },
			{ "#if\n#endif\n", "Shader::preprocessor(): invalid expression\nmemory:1: #if\n" },
			{ "#if A\n#endif\n", "Shader::preprocessor(): invalid expression\nmemory:1: #if A\n" },
			{ "#if 1\n#elif -1\n#endif\n", nullptr },
			{ "#if 0\n#elif =\n#endif\n", "Shader::preprocessor(): invalid expression\nmemory:2: #elif =\n" },
			{ "#elif 1\n", "Shader::preprocessor(): #elif without #if\nmemory:1: #elif 1\n" },
			{ "#else\n", "Shader::preprocessor(): #else without #if\nmemory:1: #else\n" },
			{ "\n#endif\n", "Shader::preprocessor(): #endif without #if\nmemory:2: #endif\n" },
			{ "#if 1\na\n", "Shader::preprocessor(): unfinished conditional directive\nmemory:3: \n" },
			{ "#if 0\n#\n#endif\n", "Shader::preprocessor(): can't read name\n\nmemory:2: #\n" },
			{ "#if 0\n#1\n#endif\n", "Shader::preprocessor(): can't read name\n1\nmemory:2: #1\n" },
			{ "#if 0\n\"open\n#endif\n", "Shader::preprocessor(): can't skip string\n\"open\nmemory:2: \"open\n" },
			{ "#include b.glsl\n", "Shader::preprocessor(): can't parse #include directive\nmemory:1: #include b.glsl\n" },
			{ "#include \"missing.glsl\"\n", "Shader::preprocessor(): can't include \"missing.glsl\" file\nmemory:1: #include \"missing.glsl\"\n" },
			{ "#define F(x) x\nF\n", "Shader::preprocessor(): can't get \"F\" macro arguments\nmemory:2: F\n" },
		};
		for(const Case &c : cases) {
			// A is defined without a value, which leaves "#if A" with nothing to evaluate, so it
			// fails just as a bare "#if" does.
			Result result = run(c.src, "A=");
			std::vector<std::string> log;
			if(c.error) log.push_back(c.error);
			// A null error stands for a run that succeeds and logs nothing.
			EXPECT_EQ(result.status, c.error == nullptr) << c.src;
			EXPECT_EQ(result.log, log) << c.src;
		}
		// what was written before the error stays
		Result partial = run("a\n#fatal x\nb\n");
		EXPECT_EQ(partial.text, "a\n");
		// 10^4 nested conditionals
		std::string nested;
		for(int i = 0; i < 10000; i++) nested += "#if 1\n";
		nested += "deep\n";
		for(int i = 0; i < 10000; i++) nested += "#endif\n";
		Result deep = run(nested.c_str());
		EXPECT_TRUE(deep.status);
		EXPECT_EQ(deep.text, "\ndeep\n");
	}

	TEST(ShaderPreprocessor, Includes) {
		std::vector<const char*> includes = { "b", "B\n", "e", "", "i", "inner\n#import \"b\"\n" };
		// #import skips a text that was already taken in, while #include repeats it. The first
		// #import and the two #include lines give three "B" lines; the #import inside "i" adds
		// nothing, because what was imported is remembered across nested includes.
		Result result = run("#import \"b\"\n#import \"b\"\n#include \"b\"\n#include <b>\n#include \"i\"\n", "", includes);
		EXPECT_TRUE(result.status);
		EXPECT_EQ(result.text, "B\nB\nB\ninner\n");

		// an empty text counts as missing
		Result empty = run("#include \"e\"\n", "", includes);
		EXPECT_FALSE(empty.status);

		// the State's text before the process-wide one
		Shader::setInclude("b", "global\n");
		Shader::setInclude("g", "global g\n");
		EXPECT_TRUE(Shader::isInclude("g"));
		Result global = run("#include \"b\"\n#include \"g\"\n", "", includes);
		EXPECT_EQ(global.text, "B\nglobal g\n");
		EXPECT_TRUE(Shader::removeInclude("g"));
		EXPECT_FALSE(Shader::removeInclude("g"));
		// Process-wide includes outlive this test, so "b" has to go before other tests look up
		// names.
		Shader::clearIncludes();
		EXPECT_FALSE(Shader::isInclude("b"));

		// an error inside an include names that file and line, then the includer
		Result inner = run("x\n#include \"inc.glsl\"\n", "", { "inc.glsl", "ok\n#fatal bad\n" });
		EXPECT_FALSE(inner.status);
		std::vector<std::string> log = {
			"Shader::preprocessor(): bad\ninc.glsl:2: #fatal bad\n",
			"Shader::preprocessor(): can't include \"inc.glsl\" file\nmemory:2: #include \"inc.glsl\"\n",
		};
		EXPECT_EQ(inner.log, log);

		// includes that include each other stop at the depth bound
		Result cycle = run("#include \"a\"\n", "", { "a", "#include \"b\"\n", "b", "#include \"a\"\n" });
		EXPECT_FALSE(cycle.status);
		// Each open include logs one line as the failure unwinds, innermost first, so the number
		// of lines equals the bound. The attempts alternate between "a" and "b" starting with "a",
		// so the first line names "b" only while MaxIncludeDepth is even.
		ASSERT_EQ(cycle.log.size(), Shader::MaxIncludeDepth);
		EXPECT_EQ(cycle.log.front(), "Shader::preprocessor(): can't include \"b\" file\na:1: #include \"b\"\n");
		EXPECT_EQ(cycle.log.back(), "Shader::preprocessor(): can't include \"a\" file\nmemory:1: #include \"a\"\n");

		// a conditional does not span an include
		Result open = run("#include \"c\"\n#endif\n", "", { "c", "#if 1\n" });
		EXPECT_FALSE(open.status);
		EXPECT_EQ(open.log[0], "Shader::preprocessor(): unfinished conditional directive\nc:2: \n");
	}

	TEST(ShaderPreprocessor, IncludeFiles) {
		TempDirectory::Directory directory;
		std::string dir = directory.path("dir");
		ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
		ASSERT_TRUE(NorvaneTest::writeFile(dir + "/b.glsl", "from b\n"));
		std::string a = dir + "/a.glsl";
		Shader::State state;
		// The quoted form searches beside the including source, which is known only by this name.
		// The file a.glsl itself is never written; its path is enough.
		state.set_name(a.c_str());
		Result result = run("#include \"b.glsl\"\n#include <b.glsl>\n", "", {}, &state);
		EXPECT_FALSE(result.status);
		EXPECT_EQ(result.text, "from b\n");
		ASSERT_EQ(result.log.size(), 1u);
		EXPECT_EQ(result.log[0], "Shader::preprocessor(): can't include \"b.glsl\" file\n" + a + ":2: #include <b.glsl>\n");
		// the includer's name is current again after the include
		EXPECT_EQ(std::string(state.get_name().get()), a);
		// Entry 0 is the source passed in and entry 1 the include, recorded under the path it was
		// found at rather than the name as written.
		EXPECT_EQ(std::string(state.sources[1].name.get()), dir + "/b.glsl");
	}

	TEST(ShaderPreprocessor, LineTable) {
		// entries stand at the newline before their line; look-ups allow two characters
		Shader::State state;
		Result result = run("first line\n\n#include \"i\"\nlast line\n", "", { "i", "inner one\n  inner two\n" }, &state);
		ASSERT_TRUE(result.status);
		ASSERT_EQ(result.text, "first line\ninner one\n  inner two\nlast line\n");
		struct Case {
			const char *token;
			const char *source;
			uint32_t line;
		};
		const Case cases[] = {
			{ "first", "memory", 1 },
			{ "inner one", "i", 1 },
			{ "inner two", "i", 2 },
			{ "last", "memory", 4 },
		};
		for(const Case &c : cases) {
			// "inner two" tests the two-character allowance: the newline is at 20 and the token at
			// 23, after two spaces.
			uint32_t offset = (uint32_t)result.text.find(c.token);
			EXPECT_EQ(std::string(state.get_source(offset).get()), c.source) << c.token;
			EXPECT_EQ(state.get_line(offset), c.line) << c.token;
		}
		ASSERT_EQ(state.sources.size(), 2u);
		// The ranges nest: the outer source covers the whole text, the part that came from "i"
		// included.
		EXPECT_EQ(state.sources[0].length, (uint32_t)result.text.size());
		// "first line" takes offsets 0 to 9, so the include starts at the newline at 10. Its two
		// lines take 10 and 12 characters with the newline before each, 22 together, and end at
		// the newline before "last line".
		EXPECT_EQ(state.sources[1].offset, 10u);
		EXPECT_EQ(state.sources[1].length, 22u);
	}

	TEST(ShaderPreprocessor, ExpansionChain) {
		// each level doubles: E16 is expanded whole, E40 refused long before its output is
		std::string chain;
		// E0 is never defined, so it ends the chain and stays as text. E16 gives 2^16 = 65536
		// copies of it, E40 would give 2^40.
		for(int i = 1; i <= 40; i++) chain += "#define E" + std::to_string(i) + " E" + std::to_string(i - 1) + " E" + std::to_string(i - 1) + "\n";
		Result result = run((chain + "E16\n").c_str());
		ASSERT_TRUE(result.status);
		std::string expanded = "\nE0";
		// Starts at 1 because the first E0 is already in the string; 65535 more follow.
		for(int i = 1; i < 65536; i++) expanded += " E0";
		EXPECT_EQ(result.text, expanded + "\n");

		Shader::State state;
		Pelk::String dest;
		LogLines log(Pelk::Log::Error);
		EXPECT_FALSE(Shader::preprocessor((chain + "E40\n").c_str(), dest, state, true));
		EXPECT_EQ(log.lines, std::vector<std::string>{ "Shader::preprocessor(): invalid expansion\nmemory:41: E40\n" });
		EXPECT_LT(dest.size(), Shader::State::MaxExpansion / 8);
	}

	TEST(ShaderPreprocessor, ZeroBytes) {
		// a zero byte in an include is refused at its line, the includer fails with it
		struct Case {
			std::string text;
			const char *error;
		};
		// The lengths are given because a string built from the literal alone would end at the
		// zero byte. The reported line is cut at that byte: "c\0d" is shown as "c".
		const Case cases[] = {
			{ std::string("\0void hidden() {}\n", 18), "Shader::preprocessor(): invalid character\nnul.glsl:1: \n" },
			{ std::string("a\n  b\nc\0d\n", 10), "Shader::preprocessor(): invalid character\nnul.glsl:3: c\n" },
			{ std::string("a\nb\n\0", 5), "Shader::preprocessor(): invalid character\nnul.glsl:3: \n" },
		};
		for(const Case &c : cases) {
			Shader::State state;
			// Appended directly with its length, since the pairs run takes are plain C strings and
			// would lose everything from the zero byte on.
			state.includes.append(Pelk::String("nul.glsl"), Pelk::String(c.text.data(), (uint32_t)c.text.size()));
			Result result = run("x\n#include \"nul.glsl\"\nvoid main() {}\n", "", {}, &state);
			EXPECT_FALSE(result.status) << c.error;
			// None of the include reaches the output, not even the lines before the zero byte in
			// the second case.
			EXPECT_EQ(result.text, "x\n") << c.error;
			std::vector<std::string> log = { c.error, "Shader::preprocessor(): can't include \"nul.glsl\" file\nmemory:2: #include \"nul.glsl\"\n" };
			EXPECT_EQ(result.log, log);
		}
	}


	TEST(ShaderPreprocessor, OneExpansionBudget) {
		// an argument doubled by each of 17 nested invocations: one line fits the budget
		// of a short source, a few such lines do not, whether the invocations are in text
		// lines or in pragma arguments; the line that ran out is named
		std::string macros, invocation = "y";
		for(int i = 16; i >= 0; i--) {
			macros = "#define D" + std::to_string(i) + "(x) x x\n" + macros;
			invocation = "D" + std::to_string(i) + "(" + invocation + ")";
		}
		const std::string lines[] = { invocation, "#pragma p(" + invocation + ")" };
		for(const std::string &line : lines) {
			EXPECT_TRUE(run((macros + line + "\n").c_str()).status);
			std::string src = macros;
			for(int i = 0; i < 8; i++) src += lines[i % 2] + "\n";
			Result result = run(src.c_str());
			EXPECT_FALSE(result.status);
			ASSERT_EQ(result.log.size(), 1u);
			const std::string prefix = "Shader::preprocessor(): invalid expansion\nmemory:";
			ASSERT_EQ(result.log[0].rfind(prefix, 0), 0u) << result.log[0];
			int failed = atoi(result.log[0].c_str() + prefix.size());
			EXPECT_GT(failed, 18) << "the first line fits";
			EXPECT_LE(failed, 25);
		}
	}

	TEST(ShaderPreprocessor, ManyParameters) {
		// parameters are found by name whatever their number
		std::string parameters, arguments;
		for(int i = 0; i < 20000; i++) {
			parameters += ((i) ? ",p" : "p") + std::to_string(i);
			arguments += ((i) ? ",a" : "a") + std::to_string(i);
		}
		// The body uses the last parameter, the first one as a string and one in between. The lone
		// "p" is only a prefix of the parameter names and must stay as it is.
		Result result = run(("#define M(" + parameters + ") p19999 #p0 p7 p\nM(" + arguments + ")\n").c_str());
		ASSERT_TRUE(result.status);
		EXPECT_EQ(result.text, "\na19999 \"a0\" a7 p\n");
	}

	TEST(ShaderPreprocessor, LargeInclude) {
		// refused before it is read: a sparse file takes no disk
		TempDirectory::Directory directory;
		std::string name = directory.path("huge.glsl");
		ASSERT_TRUE(NorvaneTest::writeFile(name, "x\n"));
		// The cast comes before the shift because 5 << 30 does not fit a 32-bit int. Growing the
		// file this way adds 5 GiB of length without writing any data.
		ASSERT_EQ(truncate(name.c_str(), (off_t)5 << 30), 0);
		std::string src = "#include \"" + name + "\"\n";
		Result result = run(src.c_str());
		EXPECT_FALSE(result.status);
		// src already ends in a newline, which also closes the expected log line.
		EXPECT_EQ(result.log, std::vector<std::string>{ "Shader::preprocessor(): \"" + name + "\" file is larger than 256 MiB\nmemory:1: " + src });
		// one byte over the bound
		ASSERT_EQ(truncate(name.c_str(), (off_t)Shader::MaxTextSize + 1), 0);
		EXPECT_FALSE(run(src.c_str()).status);
	}

} // namespace
