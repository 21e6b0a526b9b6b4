// The shader preprocessor beside the C preprocessors (cpp -P, mcpp -P) and
// the GLSL reference front end (glslangValidator -E) on the language they
// share: the outputs agree once white space is removed. The inputs where
// this preprocessor differs by design are checked apart, with our output.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkShader.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

namespace {

	using Pelk::Shader;

	// One bit for each program, so a case can name several peers at once and a test with & picks
	// the cases of one peer: PeersC is 3 and PeersAll is 7.
	enum Peers : uint32_t {
		PeerCpp = 1,
		PeerMcpp = 2,
		PeerGlslang = 4,
		PeersC = PeerCpp | PeerMcpp,
		PeersAll = PeersC | PeerGlslang,
	};

	struct Case {
		const char *src;
		uint32_t peers;
	};

	// The mask leaves out a peer whose language treats the input differently. An undefined name in
	// #if is 0 in C but an error in GLSL, so those cases are PeersC only.
	const Case shared_cases[] = {
		{ "a b c\n", PeersAll },
		{ "#define A 1\nA\n", PeersAll },
		{ "#define A 1\n#define B A+A\nB\n", PeersAll },
		{ "#define F(x) (x*2)\nF(3)\n", PeersAll },
		{ "#define F(x,y) x+y\nF(1,2) F( 3 , 4 )\n", PeersAll },
		{ "#define F(x) x\nF((1,2))\n", PeersAll },
		{ "#define E\nE a E\n", PeersAll },
		{ "#define A B\n#define B C\n#define C 1\nA\n", PeersAll },
		{ "#define A A\nA\n", PeersAll },
		{ "#define A B\n#define B A\nA B\n", PeersAll },
		{ "#define J(a,b) a##b\nJ(x,y) J(1,2)\n", PeersC },
		{ "#define J(a,b) a ## b\nJ(foo,bar)\n", PeersAll },
		{ "#define V(...) f(__VA_ARGS__)\nV(1,2,3) V()\n", PeersC },
		{ "#define V(a,...) a(__VA_ARGS__)\nV(f,1,2)\n", PeersC },
		{ "#define S(x) #x\nS(a+b)\n", PeersC },
		{ "#define F(x) <x>\nF(\"s\")\n", PeersC },
		{ "#if 1+2*3 == 7\nyes\n#else\nno\n#endif\n", PeersAll },
		{ "#if (1+2)*3 == 9\nyes\n#endif\n", PeersAll },
		{ "#if 10/3 == 3\nyes\n#endif\n", PeersAll },
		{ "#if -7/2 == -3\nyes\n#endif\n", PeersAll },
		{ "#if 2-3-4 == -5\nyes\n#endif\n", PeersAll },
		{ "#if 1 || 0 && 0\nyes\n#endif\n", PeersAll },
		{ "#if 3 < 4 && 4 > 3 && 4 >= 4 && 3 <= 3\nyes\n#endif\n", PeersAll },
		{ "#if 1 != 2\nyes\n#endif\n", PeersAll },
		{ "#if (2 * (3 + 4)) / 7 == 2\nyes\n#endif\n", PeersAll },
		{ "#if 5 > 3 == 1\nyes\n#endif\n", PeersAll },
		{ "#define X 2\n#if defined(X) && X > 1\nyes\n#endif\n", PeersAll },
		{ "#define X\n#if defined X\nyes\n#else\nno\n#endif\n", PeersAll },
		{ "#define A\n#if defined(A) && !defined(B)\nyes\n#endif\n", PeersAll },
		{ "#if UNDEFINED\nno\n#else\nyes\n#endif\n", PeersC },
		{ "#if UNDEFINED + 1 == 1\nyes\n#endif\n", PeersC },
		{ "#define A B\n#if A == 0\nyes\n#endif\n", PeersC },
		{ "#define A 5\n#if A == 5\nyes\n#endif\n", PeersAll },
		{ "#define A 1\n#define B 2\n#if A + B == 3\nyes\n#endif\n", PeersAll },
		{ "#ifdef A\nno\n#endif\n#define A\n#ifdef A\nyes\n#endif\n", PeersAll },
		{ "#ifndef A\nyes\n#endif\n", PeersAll },
		{ "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n", PeersAll },
		{ "#if 1\n#if 0\na\n#else\nb\n#endif\n#else\nc\n#endif\n", PeersAll },
		{ "#if 0\n#if 1\na\n#endif\n#else\nb\n#endif\n", PeersAll },
		{ "#define A 1\n#undef A\nA\n", PeersAll },
		{ "#define A 1\n#undef A\n#ifdef A\nno\n#endif\n", PeersAll },
		{ "a /* c */ b\n", PeersAll },
		{ "a // c\nb\n", PeersAll },
		{ "/* multi\nline */ a\n", PeersAll },
		{ "#define A 1 // comment\nA\n", PeersAll },
		{ "#define A 1 /* c */ + 2\nA\n", PeersAll },
		{ "#define A(x) B(x)\n#define B(x) x+1\nA(2)\n", PeersAll },
		{ "#define A 2\n#define F(x) x*A\nF(A)\n", PeersAll },
		{ "#define N 4\nfloat a[N];\n", PeersAll },
		{ "#define SQ(x) ((x)*(x))\n#define CUBE(x) (SQ(x)*(x))\nCUBE(3)\n", PeersAll },
		{ "#if 0\n#error hidden\n#endif\nok\n", PeersAll },
		{ "#if 1\n#else\n#error no\n#endif\nok\n", PeersAll },
		{ "#define F(x, y) x y\nF(a b, c)\n", PeersAll },
		{ "#define STR hello world\nSTR\n", PeersAll },
		{ "#define F(x) x\nF( (a , b) )\n", PeersAll },
		{ "#define PI 3.14159\nfloat p = PI;\n", PeersAll },
		{ "#define T(x) x##_t\nT(int)\n", PeersAll },
		{ "#define C(a,b,c) a+b+c\nC(1,,3)\n", PeersAll },
		{ "#define LONG a \\\n b\nLONG\n", PeersAll },
		{ "line1\n\n\n\nline2\n", PeersAll },
		{ "#define X(a) a\n#define Y X(1) X(2)\nY\n", PeersAll },
		{ "  indented\n\ttabbed\n", PeersAll },
		{ "#  define A 3\n#  if A\nyes\n#  endif\n", PeersAll },
		{ "#define GLUE(a, b) a ## b\n#define XY 7\nGLUE(X, Y)\n", PeersAll },
	};

	// inputs where this preprocessor differs from cpp by design, with what it writes
	struct Difference {
		const char *src;
		const char *text;
	};

	// The text is compared after squeeze, so its line breaks are only for reading. Macro names
	// used here must also be in the #undef list of the Differences test.
	const Difference differences[] = {
		// no rescan of a macro inside its own arguments
		{ "#define MAX(a,b) ((a)>(b)?(a):(b))\nMAX(MAX(1,2),3)\n", "((MAX(1,2))>(3)?(MAX(1,2)):(3))\n" },
		{ "#define F(x) x\nF(F(1))\n", "F(1)\n" },
		// string arguments as 32-bit words, variadic counts and maps
		{ "#define W(x) @x\nW(\"ab\")\n", "0x6261\n" },
		{ "#define N(...) __VA_ARGC__\nN(a,b,c)\n", "3\n" },
		{ "#define F(x) [x]\n#define M(...) __VA_ARGM__(F)\nM(a,b)\n", "[a][b]\n" },
		// directives of this preprocessor
		{ "#define A 1\n#assign A 2\n#assign B 3\nA B\n", "1 3\n" },
		{ "#import \"i\"\n#import \"i\"\n", "i\n" },
		{ "#pragma foo(1)\nx\n", "x\n" },
		// division by zero is 0, not an error
		{ "#if 5/0 == 0\nyes\n#endif\n", "yes\n" },
	};

	// Each call starts from a fresh State, so no macro passes from one case to the next. The
	// include "i" serves the #import case.
	std::string ours(const char *src) {
		Shader::State state;
		state.set_include("i", "i\n");
		Pelk::String dest;
		NorvaneTest::LogLines log(Pelk::Log::Verbose);
		// A failed run returns a visible word, because an empty string would match a peer that
		// wrote nothing for the case.
		if(!Shader::preprocessor(src, dest, state, true)) return "<error>";
		return dest.get();
	}

	// White space goes everywhere, inside string literals too, so "a + b" and "a+b" compare equal.
	// Line breaks and spacing are therefore not compared here; the exact text is checked in the
	// preprocessor's own tests.
	std::string squeeze(const std::string &text) {
		std::string ret;
		for(char c : text) {
			if(c != ' ' && c != '\t' && c != '\n' && c != '\r') ret += c;
		}
		return ret;
	}

	// The shell's own lookup sets the status to 0 when the program is found; its output is
	// discarded.
	bool has_program(const char *name) {
		int status = 0;
		NorvaneTest::commandOutput(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
		return (status == 0);
	}

	// A plain identifier that no case defines or uses, so the preprocessors copy it through
	// unchanged and it can be searched for in their output.
	const char *const marker = "norvane_case_end";

	// the outputs of one peer over every case file, split at the markers
	std::vector<std::string> peer_outputs(const std::string &command) {
		// Messages on stderr are dropped so that they can't mix with the text that is split below.
		std::string output = NorvaneTest::commandOutput(command + " 2>/dev/null");
		std::vector<std::string> ret;
		size_t position = 0, next;
		// Each marker closes one part, and two adjacent markers still give an empty or blank part,
		// so n markers give n parts. Text after the last marker is ignored.
		while((next = output.find(marker, position)) != std::string::npos) {
			ret.push_back(output.substr(position, next - position));
			position = next + strlen(marker);
		}
		return ret;
	}

	// every macro name the cases define, removed after each case in the peers' one file
	const char *const case_macros[] = { "A", "B", "C", "E", "F", "J", "V", "S", "X", "N", "SQ", "CUBE", "STR", "PI", "T", "LONG", "Y", "GLUE", "XY" };

	TEST(ShaderPeers, SharedLanguage) {
		// one file of the cases for each peer, one process per peer; a case
		// outside the peer's language stays empty there
		TempDirectory::Directory directory;
		size_t num_cases = sizeof(shared_cases) / sizeof(shared_cases[0]);
		// Writes the file for one peer and returns its path, for example cases1.c for mask 1 and
		// cases4.vert for mask 4. The .vert extension tells glslangValidator which shader stage it
		// reads.
		auto write_cases = [&](uint32_t mask, const char *extension) {
			std::string text;
			for(const Case &c : shared_cases) {
				if(c.peers & mask) text += c.src;
				// All cases share one file, so the macros must be removed before the next case. A
				// new case with a new macro name needs that name in case_macros, or the definition
				// leaks into the cases after it.
				for(const char *macro : case_macros) text += std::string("#undef ") + macro + "\n";
				// Written for cases outside the mask as well, which keeps outputs[i] in step with
				// shared_cases[i].
				text += std::string(marker) + "\n";
			}
			std::string name = directory.path((std::string("cases") + std::to_string(mask) + extension).c_str());
			EXPECT_TRUE(NorvaneTest::writeFile(name, text));
			return name;
		};
		struct Peer {
			uint32_t mask;
			const char *program;
			std::string command;
		};
		// Building this array writes all three files, whether or not the programs are installed.
		const Peer peers[] = {
			{ PeerCpp, "cpp", "cpp -P '" + write_cases(PeerCpp, ".c") + "'" },
			{ PeerMcpp, "mcpp", "LC_ALL=C mcpp -P '" + write_cases(PeerMcpp, ".c") + "'" },
			{ PeerGlslang, "glslangValidator", "glslangValidator -E '" + write_cases(PeerGlslang, ".vert") + "'" },
		};
		uint32_t compared = 0;
		for(const Peer &peer : peers) {
			if(!has_program(peer.program)) continue;
			std::vector<std::string> outputs = peer_outputs(peer.command);
			// A peer that stops early writes fewer markers, and the indices below would no longer
			// match. The command is run again with stderr joined in to show why.
			ASSERT_EQ(outputs.size(), num_cases) << peer.program << "\n" << NorvaneTest::commandOutput(peer.command + " 2>&1");
			for(size_t i = 0; i < num_cases; i++) {
				// The peer's part is blank for a case it was not given, so comparing it would
				// fail.
				if((shared_cases[i].peers & peer.mask) == 0) continue;
				EXPECT_EQ(squeeze(ours(shared_cases[i].src)), squeeze(outputs[i])) << peer.program << ": " << shared_cases[i].src;
				compared++;
			}
		}
		// The test is skipped only when no comparison took place; a single installed peer is
		// enough for it to count.
		if(compared == 0) GTEST_SKIP() << "no peer preprocessor installed";
	}

	// Our text is checked first and needs no other program. Where cpp is installed, the second
	// half checks that it really writes something else.
	TEST(ShaderPeers, Differences) {
		// ours as listed; cpp, given all of them in one file, writes something else
		TempDirectory::Directory directory;
		std::string text;
		for(const Difference &difference : differences) {
			EXPECT_EQ(squeeze(ours(difference.src)), squeeze(difference.text)) << difference.src;
			// cpp stops at an import it cannot find
			if(strstr(difference.src, "#import") == nullptr) text += difference.src;
			for(const char *macro : { "MAX", "F", "W", "N", "M", "A", "B" }) text += std::string("#undef ") + macro + "\n";
			// The marker follows the left-out #import case too, so that outputs and differences
			// keep the same indices.
			text += std::string(marker) + "\n";
		}
		if(!has_program("cpp")) return;
		std::string name = directory.path("differences.c");
		ASSERT_TRUE(NorvaneTest::writeFile(name, text));
		std::vector<std::string> outputs = peer_outputs("cpp -P '" + name + "'");
		// This needs cpp to carry on past directives it rejects, such as #assign, and still write
		// the remaining markers.
		ASSERT_EQ(outputs.size(), sizeof(differences) / sizeof(differences[0]));
		for(size_t i = 0; i < outputs.size(); i++) {
			if(strstr(differences[i].src, "#import")) continue;
			// Fails for an entry on which cpp agrees with us, since such an input is no difference
			// and belongs with the shared cases.
			EXPECT_NE(squeeze(outputs[i]), squeeze(differences[i].text)) << differences[i].src;
		}
	}

} // namespace
