// Shader preprocessing state: macro lists, the macro text of a shader, its
// display name, pragmas, the two expression evaluators and the expander.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkShader.h>

#include <NorvaneTestLog.h>

namespace {

	using Pelk::Shader;
	using NorvaneTest::ErrorLines;

	std::string value(const Shader::State &state, const char *name) {
		if(!state.is_macro(name)) return "<none>";
		return state.get_macro(name).value.get();
	}

	// Joins the parameter names with a bare comma, so C(x,y) gives "x,y"; a macro without
	// parameters gives "".
	std::string arguments(const Shader::State &state, const char *name) {
		std::string ret;
		for(const Pelk::String &argument : state.get_macro(name).arguments) {
			if(!ret.empty()) ret += ",";
			ret += argument.get();
		}
		return ret;
	}

	// the expansion, or the raised message after "error: "
	std::string expand(const Shader::State &state, const char *text) {
		// The expander reports failure by throwing a Pelk::String. Turning that into text lets one
		// table column hold both expansions and errors, and each call starts with a fresh stack,
		// so no row depends on the one before.
		try {
			Shader::Stack stack;
			return state.evaluate_macros(text, stack).get();
		} catch(const Pelk::String &message) {
			return std::string("error: ") + message.get();
		}
	}

	// Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. A
	// list that fails to parse is reported with its text and the state is returned all the same.
	Shader::State make_state(const char *macros) {
		Shader::State state;
		EXPECT_TRUE(state.set_macros(macros)) << macros;
		return state;
	}

	TEST(ShaderState, MacroList) {
		// The list mixes the separators' edge cases: ";;" holds an empty entry that is skipped,
		// blanks around the name D and before its value are dropped, and the escaped ";" in E
		// reaches the value without its backslash.
		Shader::State state = make_state("A=1;B;C(x,y)=x+y; D = 2 ;;E=1\\;2;F(...)=f(__VA_ARGS__)");
		EXPECT_EQ(value(state, "A"), "1");
		EXPECT_EQ(value(state, "B"), "");
		EXPECT_EQ(value(state, "C"), "x+y");
		EXPECT_EQ(arguments(state, "C"), "x,y");
		EXPECT_EQ(arguments(state, "A"), "");
		// Only the blanks in front of a value are dropped; the one before the ";" stays.
		EXPECT_EQ(value(state, "D"), "2 ");
		EXPECT_EQ(value(state, "E"), "1;2");
		EXPECT_EQ(arguments(state, "F"), "...");
		// a ";" inside parentheses or a string belongs to the value
		Shader::State nested = make_state("G=f(a;b);H=\"x;y\"");
		EXPECT_EQ(value(nested, "G"), "f(a;b)");
		EXPECT_EQ(value(nested, "H"), "\"x;y\"");
	}

	TEST(ShaderState, MacroErrors) {
		struct Case {
			const char *name;
			const char *error;
		};
		const Case cases[] = {
			{ "F(a, a)", "E: Shader::State::set_macro(): invalid argument names\nF(a, a)\n" },
			{ "F(a", "E: Shader::State::set_macro(): invalid arguments\nF(a\n" },
			{ "A x", "E: Shader::State::set_macro(): invalid name\nA x\n" },
		};
		for(const Case &c : cases) {
			Shader::State state;
			ErrorLines log;
			// The value "1" is a good one, so the refusal comes from the name alone: a repeated
			// parameter, an unclosed list, or text after the name.
			EXPECT_FALSE(state.set_macro(c.name, "1")) << c.name;
			ASSERT_EQ(log.lines.size(), 1u) << c.name;
			// The captured line lacks the "E: " prefix, so it is put back before the comparison.
			// Message and offending name form a single entry in spite of the line break between
			// them.
			EXPECT_EQ("E: " + log.lines[0], c.error);
			EXPECT_TRUE(state.macros.empty()) << c.name;
		}
		// a bad entry stops the list; the entries before it stay
		Shader::State state;
		ErrorLines log;
		// After the name B the parser needs "=", "(" or ";", so the C stops it. A is already
		// stored by then and D is never reached.
		EXPECT_FALSE(state.set_macros("A=1;B C;D=2"));
		EXPECT_EQ(log.text(), "Shader::State::set_macros(): invalid delimiter\nA=1;B C;D=2\n");
		EXPECT_EQ(value(state, "A"), "1");
		EXPECT_EQ(value(state, "D"), "<none>");
	}

	TEST(ShaderState, MacroValueComments) {
		Shader::State state;
		EXPECT_TRUE(state.set_macro("A", "1 /* one */ + 2 // two"));
		// A comment goes together with the blanks beside it: the block comment leaves one blank
		// between "1" and "+", and the line comment takes the blank before it along.
		EXPECT_EQ(value(state, "A"), "1 + 2");
		// a long value of blanks stays linear
		std::string blanks(1 << 20, ' ');
		EXPECT_TRUE(state.set_macro("B", (blanks + "x").c_str()));
		// 2^20 blanks and the "x" give 1048577 characters, so set_macro() keeps leading blanks
		// that the list parser would have dropped.
		EXPECT_EQ(value(state, "B").size(), blanks.size() + 1);
	}

	TEST(ShaderState, MacroText) {
		Shader::State state = make_state("FRAGMENT_SHADER=1;B=2");
		EXPECT_TRUE(state.set_macro("C", "line one\nline two"));
		EXPECT_TRUE(state.set_macro("E", ""));
		// E was set after C but comes before it: values with a line break are put at the end. A
		// macro with an empty value is written as its name alone.
		EXPECT_EQ(std::string(state.get_macros(false).get()), "FRAGMENT_SHADER=1; B=2; E; C=line one\nline two");
		// With true, the multi-line C is left out and the text ends in a line break, but a state
		// without macros still gives an empty string.
		EXPECT_EQ(std::string(state.get_macros(true).get()), "FRAGMENT_SHADER=1; B=2; E\n");
		EXPECT_EQ(std::string(Shader::State().get_macros(true).get()), "");
		EXPECT_TRUE(state.set_pragma("quiet"));
		EXPECT_EQ(std::string(state.get_macros(false).get()), "");
		EXPECT_EQ(std::string(state.get_macros(true).get()), "");
	}

	TEST(ShaderState, Name) {
		struct Case {
			const char *macros;
			const char *name;
		};
		// A macro names the shader when its name ends in "_SHADER" and its value is 1. A_SHADER_B
		// has the suffix in the middle, VERTEX_SHADER has the value 2 and SHADER lacks the
		// underscore, so these fall through. __FILE__ wins even when it is set last, and "memory"
		// is the fallback.
		const Case cases[] = {
			{ "A_SHADER_B=1;COMPUTE_SHADER=1", "COMPUTE_SHADER" },
			{ "", "memory" },
			{ "VERTEX_SHADER=2", "memory" },
			{ "_SHADER=1", "_SHADER" },
			{ "SHADER=1", "memory" },
			{ "COMPUTE_SHADER=1;__FILE__=a.glsl", "a.glsl" },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(std::string(make_state(c.macros).get_name().get()), c.name) << c.macros;
		}
		Shader::State state;
		state.set_name("x.glsl");
		state.set_name("y.glsl");
		EXPECT_EQ(std::string(state.get_name().get()), "y.glsl");
		EXPECT_EQ(state.get_line(0), Pelk::Maxu32);
	}

	TEST(ShaderState, Pragmas) {
		Shader::State state = make_state("N=3");
		// Arguments are split at commas outside parentheses, so f(a, b) stays whole, and macros in
		// them are expanded: N becomes 3.
		EXPECT_TRUE(state.set_pragma("texture(name, N, f(a, b))"));
		EXPECT_TRUE(state.set_pragma("texture(other)"));
		EXPECT_TRUE(state.set_pragma("once"));
		ASSERT_EQ(state.pragmas.size(), 3u);
		const Shader::Pragma &pragma = state.get_pragma("texture");
		ASSERT_EQ(pragma.arguments.size(), 3u);
		EXPECT_EQ(std::string(pragma.arguments[0].get()), "name");
		EXPECT_EQ(std::string(pragma.arguments[1].get()), "3");
		EXPECT_EQ(std::string(pragma.arguments[2].get()), "f(a, b)");
		EXPECT_TRUE(state.get_pragma("once").arguments.empty());
		EXPECT_TRUE(state.get_pragma("missing").name.empty());
		ErrorLines log;
		EXPECT_FALSE(state.set_pragma("sampler(1) x"));
		EXPECT_EQ(log.text(), "Shader::State::set_pragma(): invalid pragma\nsampler(1) x\n");
		state.clear_pragmas();
		EXPECT_FALSE(state.is_pragma("once"));
	}

	TEST(ShaderState, ValueExpressions) {
		Shader::State state = make_state("X=2;E;S=X*3;A=B;B=A;P=Q+1;Q=P");
		struct Case {
			const char *text;
			int32_t value;
		};
		// Arithmetic wraps at 32 bits: 65536*65536 is 2^32 and gives 0, and INT32_MIN/-1 stays
		// INT32_MIN, where plain C++ division would be undefined. Dividing by zero gives 0. "&&"
		// binds tighter than "||", so "1 || 0 && 0" is 1, and S + 1 is 2*3+1 = 7. An undefined
		// name counts as 0, and a failed expression gives -1.
		const Case cases[] = {
			{ "1+2*3", 7 },
			{ "(1+2)*3", 9 },
			{ "5/0", 0 },
			{ "10/3", 3 },
			{ "-7/2", -3 },
			{ "2-3-4", -5 },
			{ "-3*-2", 6 },
			{ "(0-2147483647-1)/-1", INT32_MIN },
			{ "2147483647+1", INT32_MIN },
			{ "65536*65536", 0 },
			{ "defined(X)&&X>1", 1 },
			{ "defined X", 1 },
			{ "defined(Y) || X == 2", 1 },
			{ "3 < 4 == 1", 1 },
			{ "1 || 0 && 0", 1 },
			{ "4 >= 4 && 3 <= 2", 0 },
			{ "1 != 2", 1 },
			{ "!0 + !5", 1 },
			{ "S + 1", 7 },
			{ "U + 1", 1 },
			{ "12u + 1", 13 },
			{ "1 // comment", 1 },
			{ "2 /* comment */", 2 },
			// errors and empty operands
			{ "!!1", -1 },
			{ "1 = 1", -1 },
			{ "1 & 1", -1 },
			{ "", -1 },
			{ "E", -1 },
			{ "E + 2", 1 },
			{ "1 2", -1 },
			{ "(1", -1 },
			{ "1)", -1 },
			{ "*1", -1 },
			{ "defined(X", -1 },
			// macro cycles fail the whole expression
			{ "A", -1 },
			{ "P + 5", -1 },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(state.evaluate_value(c.text), c.value) << c.text;
		}
	}

	TEST(ShaderState, ValueExpressionBudget) {
		// M30 doubles 30 times: looked into name by name that would be 2^30 steps
		Shader::State state;
		state.set_macro("M0", "1");
		for(int i = 1; i <= 30; i++) {
			std::string name = "M" + std::to_string(i), prev = "M" + std::to_string(i - 1);
			state.set_macro(name.c_str(), (prev + "+" + prev).c_str());
		}
		EXPECT_EQ(state.evaluate_value("M4"), 16);
		// The value 2^30 would fit into an int32_t, so this -1 comes from the step limit and not
		// from an overflow.
		EXPECT_EQ(state.evaluate_value("M30"), -1);
		// 10^4 nested parentheses stay off the call stack
		std::string nested = std::string(10000, '(') + "1" + std::string(10000, ')');
		EXPECT_EQ(state.evaluate_value(nested.c_str()), 1);
	}

	TEST(ShaderState, NameExpressions) {
		Shader::State state = make_state("A;C=0");
		struct Case {
			const char *text;
			int32_t value;
		};
		// Here a name is true when it is defined, whatever its value: C=0 still counts as 1. "&&"
		// binds tighter than "||" here too, and malformed text gives -1, which keeps it apart from
		// a plain 0.
		const Case cases[] = {
			{ "A && !B", 1 },
			{ "A", 1 },
			{ "C", 1 },
			{ "B", 0 },
			{ "!(A || B)", 0 },
			{ "B || A && C", 1 },
			{ "A // comment", 1 },
			{ "A B", -1 },
			{ "A & B", -1 },
			{ "!!A", -1 },
			{ "", -1 },
			{ "(A", -1 },
			{ "A)", -1 },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(state.evaluate_ifdef(c.text), c.value) << c.text;
		}
	}

	TEST(ShaderState, Expansion) {
		Shader::State state = make_state("MAX(a,b)=((a)>(b)?(a):(b));S(x)=#x;W(x)=@x;N(...)=__VA_ARGC__;M(a,...)=__VA_ARGC__;"
			"J(a,b)=a ## b;V(...)=f(__VA_ARGS__);F(x)=[x];G(x,i)=x:i;AF(...)=__VA_ARGM__(F);AG(...)=__VA_ARGM__(G);"
			"L(x)=x@__LINE__;O=MAX(1,O);K=K;__LINE__=0");
		// L(1) expands to "1@42": the number comes from this field and not from the __LINE__=0
		// macro in the list.
		state.line = 42;
		struct Case {
			const char *text;
			const char *result;
		};
		// A macro is not expanded again inside its own expansion, so the inner MAX stays as text
		// and O and K end instead of looping. "@" packs a string into little-endian words with its
		// closing zero: "abcd" fills 0x64636261, and the zero needs a second word. N() counts 0
		// arguments but N(a,) counts 2. __VA_ARGM__ applies a macro to each argument and hands a
		// two-parameter one the index too, as 0u and 1u.
		const Case cases[] = {
			{ "MAX(1,2)", "((1)>(2)?(1):(2))" },
			{ "MAX(MAX(1,2),3)", "((MAX(1,2))>(3)?(MAX(1,2)):(3))" },
			{ "S(a + b)", "\"a + b\"" },
			{ "S(say \"hi\")", "\"say \\\"hi\\\"\"" },
			{ "W(\"a\")", "0x61" },
			{ "W(\"abcd\")", "0x64636261, 0x0" },
			{ "W(\"\")", "0x0" },
			{ "N(a,b,c)", "3" },
			{ "N()", "0" },
			{ "N(a,)", "2" },
			{ "M(a)", "0" },
			{ "M(a,b,c)", "2" },
			{ "J(x, y)", "xy" },
			{ "V(1, 2)", "f(1, 2)" },
			{ "V()", "f()" },
			{ "AF(a,b)", "[a][b]" },
			{ "AG(a,b)", "a:0ub:1u" },
			{ "AF()", "" },
			{ "L(1)", "1@42" },
			{ "O", "((1)>(O)?(1):(O))" },
			{ "K", "K" },
			{ "\"MAX(1,2)\" 'K' MAXI", "\"MAX(1,2)\" 'K' MAXI" },
			// errors
			{ "MAX", "error: can't get \"MAX\" macro arguments\n" },
			{ "MAX(1)", "error: invalid number of \"MAX\" macro arguments\n" },
			{ "M()", "error: invalid number of \"M\" macro arguments\n" },
			{ "W(a)", "error: can't read string\na\n" },
		};
		for(const Case &c : cases) {
			EXPECT_EQ(expand(state, c.text), c.result) << c.text;
		}
	}

	TEST(ShaderState, ExpansionBounds) {
		// each level doubles: the output budget stops it
		Shader::State state;
		state.set_macro("E0", std::string(4096, 'x').c_str());
		for(int i = 1; i <= 40; i++) {
			std::string name = "E" + std::to_string(i), prev = "E" + std::to_string(i - 1);
			state.set_macro(name.c_str(), (prev + " " + prev).c_str());
		}
		// Each level is twice the previous one plus a blank, so length plus one doubles: 4097 *
		// 2^8 - 1 = 1048831 characters still pass, while E40 would need about 2^52.
		EXPECT_EQ(expand(state, "E8").size(), 256u * 4097 - 1);
		EXPECT_EQ(expand(state, "E40"), "error: invalid expansion\n");
		// a chain of a thousand macros nests too deep
		Shader::State chain;
		for(int i = 0; i < 1000; i++) {
			std::string name = "C" + std::to_string(i), next = "C" + std::to_string(i + 1);
			chain.set_macro(name.c_str(), next.c_str());
		}
		// Ten steps lead to C1000, which is not defined and so stays as text; C0 would need a
		// thousand nested steps.
		EXPECT_EQ(expand(chain, "C990"), "C1000");
		EXPECT_EQ(expand(chain, "C0"), "error: invalid expansion\n");
	}

	TEST(ShaderState, Includes) {
		Shader::State state;
		const char *pairs[] = { "a.glsl", "text a", "b.glsl", "text b", "odd" };
		// The count is of strings, not pairs. The fifth has no text to go with it and is dropped.
		state.set_includes(pairs, 5);
		EXPECT_EQ(std::string(state.get_include("b.glsl").get()), "text b");
		EXPECT_FALSE(state.is_include("odd"));
		EXPECT_TRUE(state.get_include("odd").empty());
		EXPECT_TRUE(state.remove_include("a.glsl"));
		EXPECT_FALSE(state.remove_include("a.glsl"));
		// copies are deep
		Shader::State copy(state);
		copy.set_include("b.glsl", "changed");
		EXPECT_EQ(std::string(state.get_include("b.glsl").get()), "text b");
	}

} // namespace
