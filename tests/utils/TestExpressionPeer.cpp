// The float getter against muparser on the operators and functions both
// evaluators have, with the same meaning: random texts, compared in double
// precision, within a tolerance that only a wrong reading exceeds.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include <NorvaneTest.h>

#include <utils/PelkExpression.h>

#ifdef NORVANE_TEST_MUPARSER
	#include <muParser.h>
#endif

namespace {

	struct Generator {
		std::mt19937 random{ 20260102 };

		uint32_t next(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); }

		std::string literal() {
			char text[32];
			// no zero, which would make infinities of the quotients
			if(next(2)) snprintf(text, sizeof(text), "%u", 1 + next(99));
			else snprintf(text, sizeof(text), "%u.%03u", next(100), 1 + next(999));
			return text;
		}

		// every operand is a literal, a call or a parenthesised sum, so the
		// texts need no knowledge of either evaluator's priorities beyond * / over + -
		std::string operand(uint32_t depth) {
			uint32_t kind = (depth) ? next(6) : 0;
			if(kind == 0 || kind == 1) return (next(5) == 0) ? "-" + literal() : literal();
			if(kind == 2) return "(" + expression(depth - 1) + ")";
			// arguments kept in each function's domain, so that NaN stays rare
			static const char *unary[] = {
				"sin(%s)", "cos(%s)", "asin(sin(%s))", "acos(cos(%s))", "atan(%s)", "sqrt(abs(%s))", "exp(sin(%s))",
				"log(abs(%s) + 1)", "log2(abs(%s) + 1)", "log10(abs(%s) + 1)", "abs(%s)",
			};
			static const char *binary[] = { "atan2", "min", "max" };
			if(kind == 3 || kind == 4) {
				std::string form = unary[next(11)];
				return form.replace(form.find("%s"), 2, expression(depth - 1));
			}
			std::string name = binary[next(3)];
			uint32_t count = (name == "atan2") ? 2 : 2 + next(3);
			std::string ret = name + "(";
			for(uint32_t i = 0; i < count; i++) ret += ((i) ? ", " : "") + expression(depth - 1);
			return ret + ")";
		}

		std::string term(uint32_t depth) {
			std::string ret = operand(depth);
			for(uint32_t i = next(3); i > 0; i--) ret += (next(2) ? " * " : " / ") + operand(depth);
			return ret;
		}

		std::string expression(uint32_t depth) {
			std::string ret = term(depth);
			for(uint32_t i = next(3); i > 0; i--) ret += (next(2) ? " + " : " - ") + term(depth);
			return ret;
		}
	};

} // namespace

TEST(ExpressionPeer, Muparser) {
#ifndef NORVANE_TEST_MUPARSER
	GTEST_SKIP() << "muparser is not installed";
#else
	Generator generator;
	uint32_t finite = 0;
	for(uint32_t i = 0; i < 1000; i++) {
		std::string text = generator.expression(1 + generator.next(2));
		double expected = 0.0, value = 0.0;
		try {
			mu::Parser parser;
			parser.SetExpr(text);
			expected = parser.Eval();
		} catch(const mu::Parser::exception_type &error) {
			ADD_FAILURE() << text << ": muparser: " << error.GetMsg();
			continue;
		}
		try {
			value = Pelk::Expression::getScalarf64(text.c_str());
		} catch(const Pelk::String &message) {
			ADD_FAILURE() << text << ": " << message.get();
			continue;
		}
		// min and max differ on NaN: ours keeps the other operand
		bool ordered = (text.find("min(") == std::string::npos && text.find("max(") == std::string::npos);
		if(std::isnan(expected)) {
			if(!ordered) continue;
			EXPECT_TRUE(std::isnan(value)) << text << ": " << value;
		} else if(std::isinf(expected)) {
			EXPECT_EQ(value, expected) << text;
		} else {
			// the two round differently in places (constant folding, the
			// library functions), which sin and cos of large arguments amplify;
			// a wrong priority or function is far off
			EXPECT_NEAR(value, expected, std::max(1.0, std::fabs(expected)) * 1e-6) << text;
			finite++;
		}
	}
	// most texts give a number, so the comparison sees the arithmetic
	EXPECT_GT(finite, 900u);
#endif
}
