/*
 * Checks a text expression evaluator by running expression strings through its getters for signed
 * and unsigned 64-bit integers, floats, doubles, vectors and matrices. A getter either returns a
 * value or throws a string, so run() folds both outcomes into one Result that the tables of cases
 * can compare exactly, message text included. RecordScope supplies variables and functions from
 * the test's side and logs the questions it is asked, which lets the scope tests check lookup
 * order as well as values. Later tests repeat a sample through the public layer, probe the nesting
 * limits and feed in damaged text. Tables named signed_cases, unsigned_cases, float_cases and
 * matrix_cases come from the included fixtures.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <math/NorvaneExpression.h>
#include <utils/PelkExpression.h>

#include "fixtures/ExpressionFixtures.inc"

namespace Expression = Pelk::Expression;
using Pelk::Matrix3x2f;
using Pelk::Matrix4x4f;
using Pelk::Vector2f;
using Pelk::Vector3f;
using Pelk::Vector4f;

namespace {

	// The value that overflowing signed cases wrap to: negating it, taking its abs or dividing it
	// by -1 gives it back.
	constexpr int64_t Mini64 = std::numeric_limits<int64_t>::min();
	constexpr uint64_t Maxu64 = std::numeric_limits<uint64_t>::max();
	// True infinity, the result of "1 / 0". The expression constant "inf" is a different value,
	// the largest finite float.
	constexpr float Inf = std::numeric_limits<float>::infinity();

	// The value of a getter call, or the message it raised ("" when it returned).
	template <class Type> struct Result {
		// Value-initialised, so a call that throws leaves zero here and not an indeterminate
		// number.
		Type value = {};
		std::string message;
	};
	// Catches Pelk::String and nothing else; an exception of another type escapes to the test
	// framework and fails the test. The function must return a value, because Result holds a
	// member of its return type.
	template <class Function> auto run(Function function) -> Result<decltype(function())> {
		Result<decltype(function())> ret;
		try {
			ret.value = function();
		} catch(const Pelk::String &message) {
			// Copies by pointer and length, so a comparison covers the whole message and does not
			// stop at a zero byte.
			ret.message = std::string(message.get(), message.size());
		}
		return ret;
	}

	// One table row. An empty message means the call must succeed and give value; with a non-empty
	// message the value is a placeholder that is not compared.
	template <class Type> struct Case {
		const char *text;
		Type value;
		const char *message;
	};

	// Uses EXPECT and not ASSERT, so one failing row does not hide the rows after it. Values
	// compare with ==, which for floats means no tolerance, though 0 and -0 count as equal.
	template <class Type, class Getter> void check_cases(const std::vector<Case<Type>> &cases, Getter getter) {
		for(const Case<Type> &c : cases) {
			auto result = run([&] { return getter(c.text); });
			EXPECT_EQ(result.message, c.message) << '"' << c.text << '"';
			// Skips the value both for rows that expect a message and for calls that failed
			// unexpectedly; the message comparison has already reported the latter.
			if(c.message[0] == 0 && result.message.empty()) {
				EXPECT_EQ(result.value, c.value) << '"' << c.text << '"';
			}
		}
	}

	/// Floats compare bit for bit, any NaN with any NaN.
	bool same_float(float a, float b) {
		// NaN is handled first because its payload bits may differ. The memcmp below then tells 0
		// from -0, which == would not.
		if(std::isnan(a) || std::isnan(b)) return (std::isnan(a) && std::isnan(b));
		return (std::memcmp(&a, &b, sizeof(float)) == 0);
	}

	// std::to_string prints six decimals, so two vectors with equal text agree to that precision
	// and not necessarily bit for bit.
	template <class Vector> std::string vector_text(const Vector &v) {
		std::string ret = "(";
		for(uint32_t i = 0; i < Vector::Size; i++) ret += ((i) ? ", " : "") + std::to_string(v.v[i]);
		return ret + ")";
	}

	// Compares the first size elements in storage order; expected must hold at least that many. A
	// tolerance of 0 demands equal values, but still accepts -0 for 0.
	template <class Matrix> void expect_near(const Matrix &m, const float *expected, uint32_t size, float tolerance, const char *text) {
		for(uint32_t i = 0; i < size; i++) EXPECT_NEAR(m.m[i], expected[i], tolerance) << '"' << text << "\" element " << i;
	}

	// A count of 0 gives an empty string.
	std::string repeat(const char *text, uint32_t count) {
		std::string ret;
		for(uint32_t i = 0; i < count; i++) ret += text;
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Scopes that record what they are asked
	 *
	\*****************************************************************************/

	template <class Type> struct Variable {
		// Not owned; the tests pass string literals, which outlive the scope.
		const char *name;
		Type value;
	};

	// Answers from two fixed lists and writes a line to the log for each question, including those
	// answered with no. Tests give entries distinctive results, so the value alone often shows
	// whether a built-in or a scope was used.
	template <class Type> class RecordScope : public Expression::Scope<Type> {
	public:
		using Function = Type (*)(const Pelk::Array<Type> &);
		struct Entry {
			const char *name;
			// A plain function pointer, so the lambdas put here cannot capture anything.
			Function function;
		};

		// The parameters share the members' names; inside std::move the name means the parameter.
		RecordScope(std::vector<Variable<Type>> variables, std::vector<Entry> functions) : variables(std::move(variables)), functions(std::move(functions)) {}

		bool hasVariable(const Pelk::String &name) override {
			// Logged before the search, so a failed lookup leaves a trace too. An empty log
			// therefore proves the evaluator did not ask at all.
			log.push_back("hasVariable " + std::string(name.get()));
			return (find_variable(name) != nullptr);
		}
		// Requires a name that hasVariable accepts, since the search result is dereferenced
		// without a test. The evaluator's order of calls, has before get, is pinned in
		// ScalarScope.
		Type getVariable(const Pelk::String &name) override {
			log.push_back("getVariable " + std::string(name.get()));
			return find_variable(name)->value;
		}
		// Looks at the name alone. The number of arguments plays no part, so an entry accepts
		// whatever count the expression passes and its lambda must cope with it.
		bool hasFunction(const Pelk::String &name) override {
			log.push_back("hasFunction " + std::string(name.get()));
			return (find_function(name) != nullptr);
		}
		// The log line is completed before the function runs, so it shows the arguments as
		// received. A call f(5, 2) is logged as "getFunction f(5, 2)". As with getVariable, the
		// name must exist.
		Type getFunction(const Pelk::String &name, Pelk::Array<Type> &arguments) override {
			std::string line = "getFunction " + std::string(name.get()) + "(";
			for(uint32_t i = 0; i < arguments.size(); i++) line += ((i) ? ", " : "") + argument_text(arguments[i]);
			log.push_back(line + ")");
			return find_function(name)->function(arguments);
		}

		// Public so that tests can compare it as a whole and clear it between expressions.
		std::vector<std::string> log;

	private:
		static std::string argument_text(const Type &value) {
			// The branch must be chosen at compile time, because the cast to double would not
			// compile for vectors and matrices. With %g the float 5.0 is logged as "5"; a call
			// with two vectors is logged with "value, value".
			if constexpr(std::is_arithmetic_v<Type>) {
				char buffer[64];
				snprintf(buffer, sizeof(buffer), "%g", (double)value);
				return buffer;
			} else {
				return "value";
			}
		}
		const Variable<Type> *find_variable(const Pelk::String &name) const {
			// Linear search, so with duplicate names the first entry wins.
			for(const Variable<Type> &v : variables) if(name == v.name) return &v;
			return nullptr;
		}
		const Entry *find_function(const Pelk::String &name) const {
			for(const Entry &f : functions) if(name == f.name) return &f;
			return nullptr;
		}

		std::vector<Variable<Type>> variables;
		std::vector<Entry> functions;
	};

} // namespace

/*****************************************************************************\
 *
 * Scalars
 *
\*****************************************************************************/

TEST(Expression, Signed) {
	// Some rows traced: "6 & 3 ^ 1 | 8" is ((6 & 3) ^ 1) | 8, so 2, then 3, then 11. Shift counts
	// are taken modulo 64, so 65 shifts by 1 and -1 by 63. Division by zero gives 0 and a
	// remainder by zero gives the left operand. select returns its second argument when the third
	// is negative, otherwise the first. The literal 99999999999999999999 clamps to 64 one bits and
	// reads as -1; wrapping would give 7766279631452241919.
	std::vector<Case<int64_t>> cases = {
		// prefix operators, associativity, precedence
		{ "-2 * 3", -6, "" }, { "2 * -3", -6, "" }, { "2 - -3", 5, "" }, { "-(-3)", 3, "" }, { "+3", 3, "" },
		{ "~0", -1, "" },
		// prefix operators after prefix operators, as in C
		{ "--3", 3, "" }, { "- -1", 1, "" }, { "+-+1", -1, "" }, { "-~3", 4, "" }, { "~-1", 0, "" }, { "2 - - -3", -1, "" },
		{ "- -2 * 3", 6, "" }, { "-", 0, "stack underflow for Negate\n" }, { "-*1", 0, "unknown operator '*'\n" },
		{ "1 - 2 - 3", -4, "" }, { "2 * 3 + 4 * 5", 26, "" }, { "100 / 10 / 5", 2, "" }, { "3 * 4 % 5", 2, "" },
		{ "1 + 2 << 3", 24, "" }, { "1 << 2 < 5", 1, "" }, { "1 < 2 == 1", 1, "" }, { "6 & 3 ^ 1 | 8", 11, "" },
		{ "5 | 1 && 0", 0, "" }, { "1 || 0 && 0", 1, "" }, { "2 != 3 == 1", 1, "" }, { "3 >= 3", 1, "" }, { "4 <= 3", 0, "" },
		{ "-3 > -4", 1, "" },
		// division, remainder, shifts, wrapping
		{ "7 / 2", 3, "" }, { "-7 / 2", -3, "" }, { "-7 % 2", -1, "" }, { "7 % -2", 1, "" }, { "7 / 0", 0, "" }, { "7 % 0", 7, "" },
		{ "-9223372036854775808 / -1", Mini64, "" }, { "-9223372036854775808 % -1", 0, "" }, { "9223372036854775807 + 1", Mini64, "" },
		{ "9223372036854775807 * 2", -2, "" }, { "-(-9223372036854775808)", Mini64, "" },
		{ "1 << 65", 2, "" }, { "1 << 63", Mini64, "" }, { "1 << 64", 1, "" }, { "-8 >> 1", -4, "" }, { "-1 >> 63", -1, "" },
		{ "-1 >> 64", -1, "" }, { "1 << -1", Mini64, "" },
		{ "3 == 3", 1, "" }, { "2 && 0", 0, "" }, { "2 || 0", 1, "" },
		// literals and names
		{ "0x1F", 31, "" }, { "0XfF", 255, "" }, { "1.9", 1, "" }, { "10u", 10, "" }, { "true + true", 2, "" }, { "false", 0, "" },
		{ "True", 0, "unexpected \"True\"\n" }, { "foo + 1", 0, "unexpected \"foo\"\n" },
		// functions
		{ "sign(0)", 0, "" }, { "sign(-5)", -1, "" }, { "sign(7)", 1, "" }, { "abs(-9223372036854775808)", Mini64, "" }, { "abs(-4)", 4, "" },
		{ "min(3, -1, 2)", -1, "" }, { "max(1, 2, 3, 4)", 4, "" }, { "max(1, 2,)", 2, "" }, { "clamp(15, 0, 10)", 10, "" },
		{ "clamp(-5, 0, 10)", 0, "" }, { "select(1, 2, -1)", 2, "" }, { "select(1, 2, 0)", 1, "" }, { "min( 2 , (1) )", 1, "" },
		{ "min(1, 2, 3, 4, 5)", 0, "unknown function \"min\"\n" }, { "sin(1)", 0, "unknown function \"sin\"\n" },
		{ "npot(3)", 0, "unknown function \"npot\"\n" }, { "abs()", 0, "unknown function \"abs\"\n" },
		// operators without a form in their position
		{ "1 = 1", 0, "unknown operator '='\n" }, { "!1", 0, "unknown operator '!'\n" }, { "1 ! 2", 0, "unknown operator '!'\n" },
		{ "* 2", 0, "unknown operator '*'\n" }, { "1 ~ 2", 0, "unknown operator '~'\n" }, { "<< 1", 0, "unknown operator '<'\n" },
		// structure; the end-of-text message has no final line feed here
		{ "", 0, "invalid expression\n" }, { "   ", 0, "invalid expression\n   " }, { "(1", 0, "invalid expression\n(1" },
		{ "()", 0, "invalid expression\n()" }, { "1 2", 0, "invalid expression\n1 2\n" }, { "1)", 0, "invalid expression\n1)\n" },
		{ "1 +", 0, "stack underflow for Add\n" }, { "((1) + 2) * 3", 9, "" },
		// an error inside an argument reports the argument's text
		{ "max(1, 2 3)", 0, "invalid expression\n2 3\n" }, { "max(1, , 2)", 0, "invalid expression\n" },
		{ "max(1, (2", 0, "invalid expression\n(2" }, { "0xFFFFFFFFFFFFFFFF", -1, "" }, { "99999999999999999999", -1, "" },
		{ "2 $ 3", 0, "can't read name\n$ 3\n" },
	};
	// No scope is passed, so a name that is not built in must end in an error message.
	check_cases<int64_t>(cases, [](const char *text) { return Expression::getScalari64(text); });
}

TEST(Expression, Unsigned) {
	// Prefix minus does not exist here, yet binary minus does and wraps, hence the rows written as
	// "0 - 1". sqrt must be exact at the top of the range: 18446744065119617025 is 4294967295
	// squared, and one less must give 4294967294. The exponent of pow counts modulo 2^32, so
	// 4294967300 acts as 4 and gives 81. npot and align wrap to 0 when the result would be 2^64,
	// and align(13, 6) = 18 shows that the step need not be a power of two.
	std::vector<Case<uint64_t>> cases = {
		{ "-1", 0, "unknown operator '-'\n" }, { "-8 >> 1", 0, "unknown operator '-'\n" }, { "+5", 5, "" }, { "~0", Maxu64, "" }, { "~~5", 5, "" }, { "+~+0", Maxu64, "" },
		{ "0 - 1", Maxu64, "" }, { "18446744073709551615 + 2", 1, "" }, { "0xFFFFFFFFFFFFFFFF >> 60", 15, "" },
		{ "0 - 1 < 5", 0, "" }, { "7 / 0", 0, "" }, { "7 % 0", 7, "" }, { "1 << 64", 1, "" }, { "1 << 65", 2, "" },
		{ "npot(17)", 32, "" }, { "npot(16)", 16, "" }, { "npot(0)", 1, "" }, { "npot(1)", 1, "" },
		{ "npot(9223372036854775808)", 1ull << 63, "" }, { "npot(9223372036854775809)", 0, "" },
		{ "log2(0)", 0, "" }, { "log2(1)", 0, "" }, { "log2(1023)", 9, "" }, { "log2(1024)", 10, "" }, { "log2(~0)", 63, "" },
		{ "sqrt(99)", 9, "" }, { "sqrt(100)", 10, "" }, { "sqrt(0)", 0, "" }, { "sqrt(18446744073709551615)", 4294967295ull, "" },
		{ "sqrt(18446744065119617025)", 4294967295ull, "" }, { "sqrt(18446744065119617024)", 4294967294ull, "" },
		{ "bitcount(255)", 8, "" }, { "bitcount(~0)", 64, "" },
		{ "pow(3, 4)", 81, "" }, { "pow(3, 0)", 1, "" }, { "pow(2, 64)", 0, "" }, { "pow(3, 4294967300)", 81, "" }, { "pow(3, 41)", 18026252303461234787ull, "" },
		{ "align(13, 8)", 16, "" }, { "align(13, 6)", 18, "" }, { "align(16, 8)", 16, "" }, { "align(13, 0)", 0, "" }, { "align(~0, 8)", 0, "" },
		{ "udiv(13, 4)", 4, "" }, { "udiv(12, 4)", 3, "" }, { "udiv(1, 0)", 0, "" },
		{ "min(5, 0 - 1)", 5, "" }, { "max(5, 0 - 1)", Maxu64, "" }, { "clamp(0 - 1, 2, 9)", 9, "" },
		{ "select(1, 2, 0x8000000000000000)", 2, "" }, { "select(1, 2, 0x7FFFFFFFFFFFFFFF)", 1, "" },
		{ "abs(1)", 0, "unknown function \"abs\"\n" }, { "sign(1)", 0, "unknown function \"sign\"\n" },
		{ "", 0, "invalid expression\n\n" }, { "(1", 0, "invalid expression\n(1\n" },
	};
	// For "(1" this getter's message ends in a line feed while the signed getter's does not. The
	// comparison is exact, so unifying the two texts would break rows in one of the tables.
	check_cases<uint64_t>(cases, [](const char *text) { return Expression::getScalaru64(text); });
}

TEST(Expression, Float) {
	// Behaviour that differs from the integer getters: sign(0) is -1 and not 0, "0x10" reads as 0
	// because hexadecimal is not understood, and %, < and ~ are not operators, so they fail as
	// unreadable names. round takes halves away from zero (2.5 to 3, -2.5 to -3) and mod keeps the
	// sign of the dividend, so mod(-7, 3) is -1.
	std::vector<Case<float>> cases = {
		{ "-2 * 3", -6.0f, "" }, { "2 - -3", 5.0f, "" }, { "+.5", 0.5f, "" }, { "1.5e3", 1500.0f, "" }, { "0.1", 0.1f, "" },
		{ "1 / 3", 1.0f / 3.0f, "" }, { "1 / 0", Inf, "" }, { "-1 / 0", -Inf, "" }, { "0x10", 0.0f, "" },
		{ "inf", 3.40282347e38f, "" }, { "Pi", 3.14159274f, "" }, { "Pi2", 6.28318548f, "" }, { "Pi05", 1.57079637f, "" },
		{ "Pi025", 0.785398185f, "" }, { "Sqrt2", 1.41421354f, "" }, { "Sqrt3", 1.73205078f, "" }, { "Deg2Rad", 0.0174532924f, "" },
		{ "Rad2Deg", 57.2957802f, "" }, { "pi", 0.0f, "unexpected \"pi\"\n" },
		{ "sign(0)", -1.0f, "" }, { "sign(2)", 1.0f, "" }, { "round(2.5)", 3.0f, "" }, { "round(-2.5)", -3.0f, "" },
		{ "mod(-7, 3)", -1.0f, "" }, { "mod(7, -3)", 1.0f, "" }, { "smooth(0, 10, 5)", 0.5f, "" }, { "smooth(0, 10, 20)", 1.0f, "" },
		{ "select(1, 2, -0.5)", 2.0f, "" }, { "select(1, 2, 0)", 1.0f, "" }, { "saturate(1.5)", 1.0f, "" }, { "saturate(-1)", 0.0f, "" },
		{ "min(4, 2, 8, 1)", 1.0f, "" }, { "max(1, 2,)", 2.0f, "" }, { "clamp(5, 0, 2)", 2.0f, "" }, { "lerp(2, 4, 0.25)", 2.5f, "" },
		{ "sqrt(2)", std::sqrt(2.0f), "" }, { "pow(2, 10)", 1024.0f, "" }, { "exp2(3)", 8.0f, "" }, { "log2(8)", 3.0f, "" },
		{ "log10(1000)", 3.0f, "" }, { "cbrt(27)", 3.0f, "" }, { "abs(-3)", 3.0f, "" }, { "floor(-1.5)", -2.0f, "" }, { "ceil(1.25)", 2.0f, "" },
		{ "atan2(1, 1)", std::atan2(1.0f, 1.0f), "" }, { "sin(Pi05)", 1.0f, "" },
		{ "3 % 2", 0.0f, "can't read name\n% 2\n" }, { "1 < 2", 0.0f, "can't read name\n< 2\n" }, { "~1", 0.0f, "can't read name\n~1\n" },
		{ "min(1, 2, 3, 4, 5)", 0.0f, "unknown function \"min\"\n" }, { "sin()", 0.0f, "unknown function \"sin\"\n" },
		{ "max(1, , 2)", 0.0f, "invalid expression\n\n" }, { "", 0.0f, "invalid expression\n\n" }, { "--3", 3.0f, "" }, { "+-+1.5", -1.5f, "" },
	};
	check_cases<float>(cases, [](const char *text) { return Expression::getScalarf32(text); });
}

TEST(Expression, Double) {
	// "inf" keeps the largest finite float even in double precision, so "inf * 2" is an ordinary
	// number near 6.8e38. Real overflow needs something like 1e300 * 1e300.
	std::vector<Case<double>> cases = {
		{ "inf", 3.4028234663852886e38, "" }, { "Pi", 3.141592653589793, "" }, { "Pi2", 6.283185307179586, "" },
		{ "Deg2Rad", 0.017453292519943295, "" }, { "Rad2Deg", 57.29577951308232, "" }, { "Sqrt3", 1.7320508075688772, "" },
		{ "0.1 + 0.2", 0.1 + 0.2, "" }, { "1 / 3", 1.0 / 3.0, "" }, { "sqrt(2)", std::sqrt(2.0), "" },
		{ "inf * 2", 6.8056469327705772e38, "" }, { "1e300 * 1e300", HUGE_VAL, "" },
	};
	check_cases<double>(cases, [](const char *text) { return Expression::getScalarf64(text); });
}

TEST(Expression, ScalarOracles) {
	// values of Python integers masked to 64 bits and of numpy float32 arithmetic
	for(const IntegerCase &c : signed_cases) {
		auto result = run([&] { return Expression::getScalari64(c.text); });
		EXPECT_EQ(result.message, "") << c.text;
		// The signed result is compared as its 64-bit pattern, so -1 matches 18446744073709551615.
		EXPECT_EQ((uint64_t)result.value, c.value) << c.text;
	}
	for(const IntegerCase &c : unsigned_cases) {
		auto result = run([&] { return Expression::getScalaru64(c.text); });
		EXPECT_EQ(result.message, "") << c.text;
		EXPECT_EQ(result.value, c.value) << c.text;
	}
	for(const FloatCase &c : float_cases) {
		auto result = run([&] { return Expression::getScalarf32(c.text); });
		EXPECT_EQ(result.message, "") << c.text;
		float expected;
		// The fixture stores the float as bits, and copying them avoids any rounding through
		// decimal text.
		std::memcpy(&expected, &c.bits, sizeof(float));
		// Bitwise comparison, so a wrong sign of zero or an error in the last bit fails, while a
		// NaN result matches a NaN in the fixture.
		EXPECT_TRUE(same_float(result.value, expected)) << c.text << ": " << result.value << " instead of " << expected;
	}
}

TEST(Expression, ScalarScope) {
	using Scope = RecordScope<float>;
	// "Pi" and "min" are decoys for built-ins: Pi is 0 here, and min returns its argument count,
	// which makes it obvious when the scope's version ran.
	Scope scope({ { "Pi", 0.0f }, { "k", 5.0f } }, {
		{ "f", [](const Pelk::Array<float> &a) { return a[0] * 10.0f + a[1]; } },
		{ "g", [](const Pelk::Array<float> &a) { return a[0] + 1.0f; } },
		{ "min", [](const Pelk::Array<float> &a) { return (float)a.size(); } },
	});

	// built-in constants win; names are looked up in reading order, the
	// arguments of a call before the call
	EXPECT_EQ(Expression::getScalarf32("Pi", &scope), 3.14159274f);
	// The built-in constant is found without even asking the scope.
	EXPECT_TRUE(scope.log.empty());
	// With k = 5, g(1) gives 2 and f(5, 2) gives 5 * 10 + 2 = 52; adding k makes 57.
	EXPECT_EQ(Expression::getScalarf32("f(k, g(1)) + k", &scope), 52.0f + 5.0f);
	// k appears twice because its value is not cached between uses. g comes before f since a call
	// is resolved after its arguments have been evaluated.
	std::vector<std::string> order = {
		"hasVariable k", "getVariable k", "hasFunction g", "getFunction g(1)", "hasFunction f", "getFunction f(5, 2)",
		"hasVariable k", "getVariable k",
	};
	EXPECT_EQ(scope.log, order);

	// a built-in name with a count it does not take goes to the scope
	scope.log.clear();
	// The built-in gives 1; the scope's min would have returned 2, the number of arguments.
	EXPECT_EQ(Expression::getScalarf32("min(1, 2)", &scope), 1.0f);
	EXPECT_TRUE(scope.log.empty());
	EXPECT_EQ(Expression::getScalarf32("min(1, 2, 3, 4, 5)", &scope), 5.0f);
	EXPECT_EQ(scope.log, (std::vector<std::string>{ "hasFunction min", "getFunction min(1, 2, 3, 4, 5)" }));

	EXPECT_EQ(run([&] { return Expression::getScalarf32("q", &scope); }).message, "unexpected \"q\"\n");
	EXPECT_EQ(run([&] { return Expression::getScalarf32("h(1)", &scope); }).message, "unknown function \"h\"\n");

	RecordScope<int64_t> integers({ { "true", 7 }, { "n", -3 } }, { { "twice", [](const Pelk::Array<int64_t> &a) { return a[0] * 2; } } });
	// The built-in true counts as 1 despite the scope's 7: 1 + -3 * (-3 * 2) = 19. Using the
	// scope's value would give 25.
	EXPECT_EQ(Expression::getScalari64("true + n * twice(n)", &integers), 1 + 18);
}

/*****************************************************************************\
 *
 * Vectors
 *
\*****************************************************************************/

TEST(Expression, Vectors) {
	// type is the name under which the expression can build a vector from scalars; nullptr means
	// there is no such function.
	struct VectorCase {
		const char *text;
		const char *type;
		Vector3f value;
		const char *message;
	};
	// Expected from normalising a zero vector, which must yield NaN in every component and not
	// zero.
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// A scalar spreads over all components, and so does the result of dot or length. Operators and
	// functions work per component: floor, round and ceil in one row add (1, -2, 2), 1 and 1 to
	// (3, 0, 4). sign(0) is -1 here as well, which is why the middle component of the sign row is
	// -1 * 2 = -2.
	const VectorCase cases[] = {
		{ "2", "float3", Vector3f(2.0f), "" },
		{ "one * 3 - zero", "float3", Vector3f(3.0f), "" },
		{ "Pi05", "float3", Vector3f(1.57079637f), "" },
		{ "float3(1, 2, 3) * 2", "float3", Vector3f(2.0f, 4.0f, 6.0f), "" },
		{ "float3(5)", "float3", Vector3f(5.0f), "" },
		{ "float3(1 + 1, Pi, max(1, 4))", "float3", Vector3f(2.0f, 3.14159274f, 4.0f), "" },
		{ "-float3(1, 2, 3)", "float3", Vector3f(-1.0f, -2.0f, -3.0f), "" },
		{ "float3(1, 2, 3) / float3(2, 4, 8)", "float3", Vector3f(0.5f, 0.5f, 0.375f), "" },
		{ "float3(1, 2, 3) - float3(1) * 2 + 1", "float3", Vector3f(0.0f, 1.0f, 2.0f), "" },
		{ "dot(float3(1, 2, 3), float3(4, 5, 6))", "float3", Vector3f(32.0f), "" },
		{ "lerp(float3(0), float3(10), float3(0, 0.5, 1))", "float3", Vector3f(0.0f, 5.0f, 10.0f), "" },
		{ "normalize(float3(0))", "float3", Vector3f(nan), "" },
		{ "normalize(float3(3, 0, 4))", "float3", Vector3f(0.6f, 0.0f, 0.8f), "" },
		{ "length(float3(3, 0, 4))", "float3", Vector3f(5.0f), "" },
		{ "max(float3(1, 5, 3), float3(4, 2, 6), float3(0, 0, 7))", "float3", Vector3f(4.0f, 5.0f, 7.0f), "" },
		{ "clamp(float3(-1, 0.5, 2), zero, one)", "float3", Vector3f(0.0f, 0.5f, 1.0f), "" },
		{ "sign(float3(-1, 0, 2)) * abs(float3(-1, 2, -3))", "float3", Vector3f(-1.0f, -2.0f, 3.0f), "" },
		{ "floor(float3(1.5, -1.5, 2)) + round(float3(0.5)) + ceil(float3(0.25))", "float3", Vector3f(3.0f, 0.0f, 4.0f), "" },
		{ "atan2(float3(1), float3(1))", "float3", Vector3f(std::atan2(1.0f, 1.0f)), "" },
		{ "float3(1, 2)", "float3", Vector3f(0.0f), "unknown function \"float3\"\n" },
		{ "float3(1, 2, 3, 4)", "float3", Vector3f(0.0f), "unknown function \"float3\"\n" },
		{ "float3(1, 2, 3)", nullptr, Vector3f(0.0f), "unknown function \"float3\"\n" },
		{ "vec3(1, 2, 3)", "float3", Vector3f(0.0f), "unknown function \"vec3\"\n" },
		{ "sqrt(float3(4, 9, 16))", "float3", Vector3f(0.0f), "unknown function \"sqrt\"\n" },
		{ "float3(x)", "float3", Vector3f(0.0f), "unexpected \"x\"\n" },
		{ "float3(1, 2 3)", "float3", Vector3f(0.0f), "invalid expression\n2 3\n" },
		{ "float3(1) % 2", "float3", Vector3f(0.0f), "can't read name\n% 2\n" },
		{ "float3(1) +", "float3", Vector3f(0.0f), "stack underflow for Add\n" },
	};
	for(const VectorCase &c : cases) {
		auto result = run([&] { return Expression::getVector3f(c.text, c.type); });
		EXPECT_EQ(result.message, c.message) << c.text;
		// Values matter only when success was both expected and reached.
		if(c.message[0] || !result.message.empty()) continue;
		for(uint32_t i = 0; i < 3; i++) {
			// Bit for bit, so even the normalised 0.6 and 0.8 must be the nearest floats.
			EXPECT_TRUE(same_float(result.value.v[i], c.value.v[i])) << c.text << ": " << vector_text(result.value);
		}
	}

	// two and four components
	Vector2f v2 = Expression::getVector2f("vec2(1, 2) * vec2(3)", "vec2");
	// The constructor name is the caller's choice: "vec2" here, a bare "v" below.
	EXPECT_EQ(v2.x, 3.0f);
	EXPECT_EQ(v2.y, 6.0f);
	Vector4f v4 = Expression::getVector4f("min(v(1, 8, 3, 4), v(5, 6, 7, -8))", "v");
	EXPECT_EQ(vector_text(v4), vector_text(Vector4f(1.0f, 6.0f, 3.0f, -8.0f)));
	// The constructor takes one argument or as many as there are components; three do not fit a
	// vector of four.
	EXPECT_EQ(run([&] { return Expression::getVector4f("v(1, 2, 3)", "v"); }).message, "unknown function \"v\"\n");
}

TEST(Expression, VectorScopes) {
	// The weight of 10 makes the argument order visible in the result.
	RecordScope<float> scalar({ { "k", 2.0f } }, {
		{ "f", [](const Pelk::Array<float> &a) { return a[0] + a[1] * 10.0f; } },
	});
	// Shares the names k and f with the scalar scope but gives other results, so the value reveals
	// which scope answered.
	RecordScope<Vector2f> vector({ { "k", Vector2f(7.0f, 8.0f) }, { "v", Vector2f(7.0f, 8.0f) } }, {
		{ "f", [](const Pelk::Array<Vector2f> &) { return Vector2f(-1.0f); } },
		{ "g", [](const Pelk::Array<Vector2f> &a) { return a[0] * a[1]; } },
	});

	// the scalar scope comes first, its value in every component
	Vector2f k = Expression::getVector2f("k", "float2", &vector, &scalar);
	// The vector scope's k would have given (7, 8).
	EXPECT_EQ(vector_text(k), vector_text(Vector2f(2.0f)));
	// v is unknown to the scalar scope and falls through to the vector scope: (7, 8) + (2, 0) =
	// (9, 8). Inside the constructor k is again the scalar 2.
	Vector2f v = Expression::getVector2f("v + float2(k, 0)", "float2", &vector, &scalar);
	EXPECT_EQ(vector_text(v), vector_text(Vector2f(9.0f, 8.0f)));

	// a scalar-scope function runs once per component, component 0 first
	scalar.log.clear();
	// Component 0 computes 1 + 3 * 10 = 31 and component 1 computes 2 + 4 * 10 = 42. The vector
	// scope's f would have returned -1 in both.
	Vector2f f = Expression::getVector2f("f(float2(1, 2), float2(3, 4))", "float2", &vector, &scalar);
	EXPECT_EQ(vector_text(f), vector_text(Vector2f(31.0f, 42.0f)));
	// The existence check happens once, not once per component.
	EXPECT_EQ(scalar.log, (std::vector<std::string>{ "hasFunction f", "getFunction f(1, 3)", "getFunction f(2, 4)" }));

	// then the vector scope, with whole vectors
	Vector2f g = Expression::getVector2f("g(v, float2(2, 3))", "float2", &vector, &scalar);
	// The product of whole vectors: (7 * 2, 8 * 3).
	EXPECT_EQ(vector_text(g), vector_text(Vector2f(14.0f, 24.0f)));
	EXPECT_EQ(run([&] { return Expression::getVector2f("h(v)", "float2", &vector, &scalar); }).message, "unknown function \"h\"\n");
}

/*****************************************************************************\
 *
 * Matrices
 *
\*****************************************************************************/

TEST(Expression, Matrix4x4) {
	struct MatrixCase4 {
		const char *text;
		Matrix4x4f value;
		const char *message;
	};
	// The focal scale for a 90 degree angle, 1 / tan(45 degrees), computed in single precision and
	// so not assumed to be exactly 1.
	const float h90 = 1.0f / std::tan(45.0f * 0.0174532924f);
	// Fills the value column of rows that expect a message; it is not compared.
	const Matrix4x4f none(0.0f);
	// The right factor acts first: translate * scale keeps the offset (1, 2, 3), while scale *
	// translate doubles it to (2, 4, 6). In perspective(90, 2, 1, 11) the depth terms are 11 / (1
	// - 11) and 1 * 11 / (1 - 11), both -1.1. In the reflection row 1 - 2 * 2 * 2 = -7 and -2 * 2
	// * 1 = -4. Multiplication is the one operator matrices accept, and a scalar cannot stand
	// beside a matrix.
	const MatrixCase4 cases[] = {
		{ "identity", Matrix4x4f::identity, "" },
		{ "identity * zero", Matrix4x4f::zero, "" },
		{ "(identity) * (scale(2))", Matrix4x4f(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1), "" },
		{ "translate(1, 2, 3) * scale(2)", Matrix4x4f(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1), "" },
		{ "scale(2) * translate(1, 2, 3)", Matrix4x4f(2, 0, 0, 2, 0, 2, 0, 4, 0, 0, 2, 6, 0, 0, 0, 1), "" },
		{ "scale(1, 2, 3)", Matrix4x4f(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1), "" },
		{ "perspective(90, 1, 1)", Matrix4x4f(h90, 0, 0, 0, 0, h90, 0, 0, 0, 0, -1, -1, 0, 0, -1, 0), "" },
		{ "perspectiveR(90, 1, 1)", Matrix4x4f(h90, 0, 0, 0, 0, h90, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0), "" },
		{ "perspective(90, 2, 1, 11)", Matrix4x4f(h90 / 2, 0, 0, 0, 0, h90, 0, 0, 0, 0, -1.1f, -1.1f, 0, 0, -1, 0), "" },
		{ "perspectiveR(90, 2, 0.5, 100)", Matrix4x4f(h90 / 2, 0, 0, 0, 0, h90, 0, 0, 0, 0, 0.5f / 99.5f, 50.0f / 99.5f, 0, 0, -1, 0), "" },
		{ "frustum(-1, 3, -2, 2, 1)", Matrix4x4f(0.5f, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0, -1, -1, 0, 0, -1, 0), "" },
		{ "frustumR(-1, 3, -2, 2, 1)", Matrix4x4f(0.5f, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0), "" },
		{ "frustum(-1, 3, -2, 2, 1, 5)", Matrix4x4f(0.5f, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0, -1.25f, -1.25f, 0, 0, -1, 0), "" },
		{ "frustumR(-1, 3, -2, 2, 1, 5)", Matrix4x4f(0.5f, 0, 0.5f, 0, 0, 0.5f, 0, 0, 0, 0, 0.25f, 1.25f, 0, 0, -1, 0), "" },
		{ "ortho(-1, 3, -2, 2, 1, 5)", Matrix4x4f(0.5f, 0, 0, -0.5f, 0, 0.5f, 0, 0, 0, 0, -0.25f, -0.25f, 0, 0, 0, 1), "" },
		{ "rotateZ(90)", Matrix4x4f(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), "" },
		{ "rotateX(90)", Matrix4x4f(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1), "" },
		{ "rotateY(90)", Matrix4x4f(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1), "" },
		{ "rotate(0, 0, 2, 90)", Matrix4x4f(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), "" },
		// the plane's normal is not normalised
		{ "reflection(0, 0, 2, 1)", Matrix4x4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -7, -4, 0, 0, 0, 1), "" },
		{ "inverse(translate(1, 2, 3) * scale(2))", Matrix4x4f(0.5f, 0, 0, -0.5f, 0, 0.5f, 0, -1, 0, 0, 0.5f, -1.5f, 0, 0, 0, 1), "" },
		{ "transpose(translate(1, 2, 3))", Matrix4x4f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1), "" },
		{ "2 * identity", none, "can't read name\n2 * identity\n" },
		{ "-identity", none, "unknown operator '-'\n" },
		{ "identity + identity", none, "unknown operator '+'\n" },
		{ "identity / identity", none, "unknown operator '/'\n" },
		{ "identity *", none, "stack underflow for Mul\n" },
		{ "identity identity", none, "invalid expression\nidentity identity\n" },
		{ "scale(1, 2)", none, "unknown function \"scale\"\n" },
		{ "rotateX()", none, "unknown function \"rotateX\"\n" },
		{ "inverse(identity, identity)", none, "unknown function \"inverse\"\n" },
		{ "transpose()", none, "unknown function \"transpose\"\n" },
		{ "foo", none, "unexpected \"foo\"\n" },
		{ "scale(k)", none, "unexpected \"k\"\n" },
		{ "translate(1, 2, 3 4)", none, "invalid expression\n3 4\n" },
	};
	for(const MatrixCase4 &c : cases) {
		auto result = run([&] { return Expression::getMatrix4x4f(c.text); });
		EXPECT_EQ(result.message, c.message) << c.text;
		// The small tolerance is needed because, for example, the cosine of 90 degrees in single
		// precision is not quite 0, while the table says 0.
		if(c.message[0] == 0 && result.message.empty()) expect_near(result.value, c.value.m, 16, 1e-6f, c.text);
	}
	// builder products against numpy
	for(const MatrixCase &c : matrix_cases) {
		auto result = run([&] { return Expression::getMatrix4x4f(c.text); });
		EXPECT_EQ(result.message, "") << c.text;
		// An absolute bound per element, wider than above because rounding errors build up through
		// multiplied matrices.
		expect_near(result.value, c.m, 16, 2e-4f, c.text);
	}
}

TEST(Expression, Matrix3x2) {
	Matrix3x2f m = Expression::getMatrix3x2f("inverse(scale(2))");
	// Six elements, two rows of three. Halves are exact in binary, so no tolerance is needed.
	expect_near(m, Matrix3x2f(0.5f, 0, 0, 0, 0.5f, 0).m, 6, 0.0f, "inverse(scale(2))");
	m = Expression::getMatrix3x2f("transpose(rotate(30)) * rotate(30)");
	// The transpose of a pure rotation is its inverse, so the product must be the identity up to
	// rounding.
	expect_near(m, Matrix3x2f::identity.m, 6, 1e-6f, "transpose(rotate(30)) * rotate(30)");
	// the cosine of 90 degrees in single precision
	float c = std::cos(90.0f * 0.0174532924f);
	m = Expression::getMatrix3x2f("rotate(90)");
	// With zero tolerance the diagonal must be the computed cosine itself, not a tidied 0.
	expect_near(m, Matrix3x2f(c, -1, 0, 1, c, 0).m, 6, 0.0f, "rotate(90)");
	// Together with the next line this shows that c is tiny but not 0, so the exact comparison
	// above really tells the two apart.
	EXPECT_LT(std::fabs(c), 1e-7f);
	EXPECT_NE(c, 0.0f);
	// the transpose keeps the translation
	m = Expression::getMatrix3x2f("transpose(translate(1, 2) * rotate(90))");
	// The 1 and -1 of the rotation swap places, while the last column still holds the offset (1,
	// 2).
	expect_near(m, Matrix3x2f(c, 1, 1, -1, c, 2).m, 6, 0.0f, "transpose");
	m = Expression::getMatrix3x2f("translate(1, 2) * scale(2, 3)");
	expect_near(m, Matrix3x2f(2, 0, 1, 0, 3, 2).m, 6, 0.0f, "translate * scale");
	m = Expression::getMatrix3x2f("scale(2, 3) * translate(1, 2)");
	// The scale also applies to the offset: (1 * 2, 2 * 3) = (2, 6).
	expect_near(m, Matrix3x2f(2, 0, 2, 0, 3, 6).m, 6, 0.0f, "scale * translate");
	// The two-dimensional set has its own builders: rotateX is absent, and translate does not take
	// three arguments.
	EXPECT_EQ(run([] { return Expression::getMatrix3x2f("rotateX(1)"); }).message, "unknown function \"rotateX\"\n");
	EXPECT_EQ(run([] { return Expression::getMatrix3x2f("translate(1, 2, 3)"); }).message, "unknown function \"translate\"\n");
}

TEST(Expression, MatrixScopes) {
	// "identity" is a decoy holding zero. scale squares its argument, and inverse returns its
	// second argument, so it must be called with at least two.
	RecordScope<Matrix4x4f> matrix({ { "M", Matrix4x4f::scale(4.0f) }, { "identity", Matrix4x4f::zero } }, {
		// a scope function of a builder's name takes matrices and wins
		{ "scale", [](const Pelk::Array<Matrix4x4f> &a) { return a[0] * a[0]; } },
		{ "inverse", [](const Pelk::Array<Matrix4x4f> &a) { return a[1]; } },
	});
	// The decoy rotateX would log a line if the evaluator ever called it.
	RecordScope<float> scalar({ { "k", 3.0f } }, { { "rotateX", [](const Pelk::Array<float> &) { return 0.0f; } } });

	Matrix4x4f m = Expression::getMatrix4x4f("scale(M)", &matrix, &scalar);
	// The scope's scale receives the matrix M and squares it, 4 * 4 = 16. The built-in would have
	// tried to read M as a scalar.
	expect_near(m, Matrix4x4f::scale(16.0f).m, 16, 0.0f, "scale(M)");
	// the one-argument inverse is built in before the scope
	m = Expression::getMatrix4x4f("inverse(M)", &matrix, &scalar);
	expect_near(m, Matrix4x4f::scale(0.25f).m, 16, 1e-7f, "inverse(M)");
	m = Expression::getMatrix4x4f("inverse(M, translate(k, 0, 0))", &matrix, &scalar);
	// Two arguments do not fit the built-in inverse, so the scope's function runs and hands back
	// the translation. Its k came from the scalar scope, because translate is a builder with
	// scalar arguments.
	expect_near(m, Matrix4x4f::translate(3.0f, 0.0f, 0.0f).m, 16, 0.0f, "inverse(M, translate)");
	// built-in values win over the scope; the scalar scope gives no matrix values
	m = Expression::getMatrix4x4f("identity", &matrix, &scalar);
	expect_near(m, Matrix4x4f::identity.m, 16, 0.0f, "identity");
	EXPECT_EQ(run([&] { return Expression::getMatrix4x4f("k", &matrix, &scalar); }).message, "unexpected \"k\"\n");
	// the scalar scope's functions are never called for a matrix
	scalar.log.clear();
	m = Expression::getMatrix4x4f("rotateX(k * 30)", &matrix, &scalar);
	expect_near(m, Matrix4x4f::rotateX(90.0f).m, 16, 0.0f, "rotateX");
	// k is looked up to compute 3 * 30 = 90, and there is no "hasFunction rotateX", so the scalar
	// scope was not even asked about the builder.
	EXPECT_EQ(scalar.log, (std::vector<std::string>{ "hasVariable k", "getVariable k" }));
}

/*****************************************************************************\
 *
 * Public layer and bad input
 *
\*****************************************************************************/

TEST(Expression, Public) {
	EXPECT_EQ(Norvane::Expression::getScalari64("1 << 62 | 3"), (1ll << 62) | 3);
	EXPECT_EQ(Norvane::Expression::getScalaru64("npot(1000)"), 1024u);
	EXPECT_EQ(Norvane::Expression::getScalarf32("Pi05 * 2 - min(1, 2, 3)"), 3.14159274f - 1.0f);
	EXPECT_EQ(Norvane::Expression::getScalarf64("Pi05 * 2"), 3.141592653589793);
	// The name "f" is passed as the constructor, so f(1, 2, 3) is a vector here and z becomes 3 *
	// 2.
	EXPECT_EQ(Norvane::Expression::getVector3f("f(1, 2, 3) * 2", "f").z, 6.0f);
	// Without a constructor name, constants such as "one" still work.
	EXPECT_EQ(Norvane::Expression::getVector2f("one", nullptr).y, 1.0f);
	EXPECT_EQ(Norvane::Expression::getVector4f("v(4)", "v").w, 4.0f);
	// Indices are zero-based, row then column, so m12 is the y offset; m23 below is the z offset.
	EXPECT_EQ(Norvane::Expression::getMatrix3x2f("translate(1, 2)").m12, 2.0f);
	EXPECT_EQ(Norvane::Expression::getMatrix4x4f("translate(1, 2, 3)").m23, 3.0f);

	// failures reach the application as a public String with the same text
	auto message = [](auto function) -> std::string {
		// The value returned by the getter is dropped, as only the message matters here. An
		// internal Pelk::String would not match this handler.
		try {
			function();
		} catch(const Norvane::String &message) {
			return message.get();
		}
		// An empty result means nothing was thrown, so it cannot pass for any of the messages
		// expected below.
		return "";
	};
	EXPECT_EQ(message([] { Norvane::Expression::getScalari64("(1"); }), "invalid expression\n(1");
	EXPECT_EQ(message([] { Norvane::Expression::getScalaru64("-1"); }), "unknown operator '-'\n");
	EXPECT_EQ(message([] { Norvane::Expression::getScalarf32("foo"); }), "unexpected \"foo\"\n");
	EXPECT_EQ(message([] { Norvane::Expression::getScalarf64("sin()"); }), "unknown function \"sin\"\n");
	EXPECT_EQ(message([] { Norvane::Expression::getVector3f("float3(1, 2)", "float3"); }), "unknown function \"float3\"\n");
	EXPECT_EQ(message([] { Norvane::Expression::getMatrix4x4f("2 * identity"); }), "can't read name\n2 * identity\n");
}

TEST(Expression, Nesting) {
	// Must stay larger than MaxDepth and MaxMatrixDepth: the expected texts use Count - limit - 1
	// in unsigned arithmetic, which would otherwise wrap to a huge repeat count.
	constexpr uint32_t Count = 100000;

	// parentheses nest without limit
	std::string parentheses = repeat("(", Count) + "1" + repeat(")", Count);
	EXPECT_EQ(Expression::getScalari64(parentheses.c_str()), 1);
	// The prefix minus has to wait across the whole nest before it applies: -1 * 2 = -2.
	EXPECT_EQ(Expression::getScalarf32(("-" + parentheses + " * 2").c_str()), -2.0f);
	std::string matrix = repeat("(", Count) + "identity" + repeat(")", Count);
	expect_near(Expression::getMatrix4x4f(matrix.c_str()), Matrix4x4f::identity.m, 16, 0.0f, "parentheses");

	// nested calls are bounded: the first argument past the limit is reported
	auto calls = [](uint32_t count) {
		// calls(2) is "min(min(1, 2), 2)". The value is 1 at any count, so successful runs are
		// easy to check.
		return repeat("min(", count) + "1" + repeat(", 2)", count);
	};
	std::string text = calls(Count);
	// The argument at depth n of calls(Count) is calls(Count - n), and the first one refused is at
	// depth MaxDepth + 1. If the limit were 2, five nested calls would report calls(2).
	std::string expected = "invalid expression\n" + calls(Count - Expression::MaxDepth - 1) + "\n";
	EXPECT_EQ(run([&] { return Expression::getScalari64(text.c_str()); }).message, expected);
	EXPECT_EQ(run([&] { return Expression::getScalaru64(text.c_str()); }).message, expected);
	EXPECT_EQ(run([&] { return Expression::getScalarf64(text.c_str()); }).message, expected);
	EXPECT_EQ(run([&] { return Expression::getVector3f(text.c_str(), nullptr); }).message, expected);
	// calls among grouping parentheses and blanks count the same
	std::string mixed = repeat("abs ( (", Count) + "1" + repeat("))", Count);
	// Each repetition holds one call and one grouping parenthesis. If the groups counted towards
	// the limit, the reported text would be longer than this.
	std::string inner = repeat("abs ( (", Count - Expression::MaxDepth - 1) + "1" + repeat("))", Count - Expression::MaxDepth - 1);
	// The extra parentheses around inner belong to the refused argument itself, and the blank
	// before it is not part of the report.
	EXPECT_EQ(run([&] { return Expression::getScalari64(mixed.c_str()); }).message, "invalid expression\n(" + inner + ")\n");

	// at the limit itself the text evaluates
	std::string limit = calls(Expression::MaxDepth);
	// One call more than allowed puts the innermost argument "1" at the refused depth, so the
	// messages below quote just that.
	std::string over = calls(Expression::MaxDepth + 1);
	EXPECT_EQ(Expression::getScalari64(limit.c_str()), 1);
	EXPECT_EQ(Expression::getScalaru64(limit.c_str()), 1u);
	EXPECT_EQ(Expression::getScalarf32(limit.c_str()), 1.0f);
	EXPECT_EQ(Expression::getScalarf64(limit.c_str()), 1.0);
	EXPECT_EQ(Expression::getVector2f(limit.c_str(), nullptr).y, 1.0f);
	EXPECT_EQ(run([&] { return Expression::getScalari64(over.c_str()); }).message, "invalid expression\n1\n");
	EXPECT_EQ(run([&] { return Expression::getScalaru64(over.c_str()); }).message, "invalid expression\n1\n");
	EXPECT_EQ(run([&] { return Expression::getScalarf32(over.c_str()); }).message, "invalid expression\n1\n");
	EXPECT_EQ(run([&] { return Expression::getScalarf64(over.c_str()); }).message, "invalid expression\n1\n");
	EXPECT_EQ(run([&] { return Expression::getVector3f(over.c_str(), nullptr); }).message, "invalid expression\n1\n");

	// matrices have a lower limit
	std::string inverses = repeat("inverse(", Count) + "identity" + repeat(")", Count);
	// Same derivation as for calls(), with the matrix limit in place of MaxDepth.
	std::string deepest = repeat("inverse(", Count - Expression::MaxMatrixDepth - 1) + "identity" + repeat(")", Count - Expression::MaxMatrixDepth - 1);
	EXPECT_EQ(run([&] { return Expression::getMatrix4x4f(inverses.c_str()); }).message, "invalid expression\n" + deepest + "\n");
	// The scalar argument of scale sits one level deeper than the last matrix, yet this succeeds,
	// so it does not count towards the matrix limit. Transposing a scale changes nothing, so the
	// result does not depend on whether the limit is odd or even.
	limit = repeat("transpose(", Expression::MaxMatrixDepth) + "scale(2)" + repeat(")", Expression::MaxMatrixDepth);
	expect_near(Expression::getMatrix3x2f(limit.c_str()), Matrix3x2f::scale(2.0f).m, 6, 0.0f, "transpose");
	// One more transpose moves scale(2) itself past the limit, and so the message quotes the
	// builder call and not its argument.
	limit = "transpose(" + limit + ")";
	EXPECT_EQ(run([&] { return Expression::getMatrix3x2f(limit.c_str()); }).message, "invalid expression\nscale(2)\n");
}

TEST(Expression, BadBytes) {
	// every byte in every position class: a value or a message, never a crash
	const char *frames[] = { "%s", "1 + %s", "%s 1", "max(%s)", "f(1, %s)", "(%s", "identity * %s", "\"%s", "f(%s" };
	// The counter is wider than a byte; an 8-bit one would never reach 256 and the loop would not
	// end.
	for(uint32_t c = 0; c < 256; c++) {
		for(const char *frame : frames) {
			std::string text = frame;
			size_t pos = text.find("%s");
			// Replaces the two characters of "%s" with one copy of the byte. For c = 0 the text
			// ends there when read as a C string, so "max(%s)" is seen as "max(".
			text.replace(pos, 2, 1, (char)c);
			const char *s = text.c_str();
			// Results are ignored on purpose: run() absorbs a thrown Pelk::String, and getting
			// through the loop is the check.
			run([&] { return Expression::getScalari64(s); });
			run([&] { return Expression::getScalaru64(s); });
			run([&] { return Expression::getScalarf32(s); });
			run([&] { return Expression::getScalarf64(s); });
			run([&] { return Expression::getVector3f(s, "f"); });
			run([&] { return Expression::getMatrix3x2f(s); });
			run([&] { return Expression::getMatrix4x4f(s); });
		}
	}
	// every prefix of some well-formed texts
	const char *texts[] = {
		"max(1, (2 + 3) * -4, min(5, 6,)) << 2 >= 0x10 && ~7 != 8 || 9 % 2",
		"f(1, 2, 3) * normalize(f(3, 0, 4)) / dot(one, f(1)) - lerp(zero, one, f(0.5))",
		"translate(1, 2, 3) * (rotate(0, 1, 0, 45) * perspective(60, 1.5, 0.1, 100)) * inverse(scale(2))",
		"/* a */ max(\"1\", '2') // c",
	};
	for(const char *full : texts) {
		std::string text = full;
		// Runs from the empty string up to and including the full text, cutting through names,
		// numbers, operators and quotes on the way.
		for(size_t length = 0; length <= text.size(); length++) {
			// Kept in a named string because s points into it for all the calls below.
			std::string prefix = text.substr(0, length);
			const char *s = prefix.c_str();
			// The texts are not matched to a getter, so the matrix text also goes through the
			// integer getters and the integer text through the matrix one.
			run([&] { return Expression::getScalari64(s); });
			run([&] { return Expression::getScalaru64(s); });
			run([&] { return Expression::getScalarf64(s); });
			run([&] { return Expression::getVector3f(s, "f"); });
			run([&] { return Expression::getMatrix4x4f(s); });
		}
	}
}
