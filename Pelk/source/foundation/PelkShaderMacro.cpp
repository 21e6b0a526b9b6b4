// The macro expander of Shader::State. A macro is never expanded inside its
// own expansion (the stack of names in progress), arguments are expanded
// before they are substituted, and the body is rescanned afterwards.
//
// Beyond the usual forms: "@x" writes a string argument as 32-bit words,
// "__VA_ARGC__" is the count of variadic arguments and "__VA_ARGM__(M)"
// applies the macro M to each of them.
#include <cstring>

#include <format/PelkParser.h>

#include "PelkShader.h"

namespace Pelk {

	namespace ShaderMacro {

		// macros being expanded inside one another: bounded so that the
		// recursion stays shallow whatever the number of macros
		constexpr uint32_t MaxNesting = 256;

		// the macros expanded and the characters copied since the budget started: at the
		// outermost expansion scope, else at each invocation made with an empty stack
		thread_local size_t invocations = 0;
		thread_local size_t invocation_allowance = 0;
		thread_local size_t work = 0;
		thread_local size_t allowance = 0;
		thread_local uint32_t scopes = 0;

		void check_size(const String &dest) {
			if(dest.size() > Shader::State::MaxExpansion) Parser::error("invalid expansion\n");
		}

		void spend(size_t size) {
			work += size;
			if(work > allowance) Parser::error("invalid expansion\n");
		}

		bool on_stack(const Shader::Stack &stack, const char *word, uint32_t length) {
			for(const String &name : stack) {
				if(name.size() == length && memcmp(name.get(), word, length) == 0) return true;
			}
			return false;
		}

		// removes the name from the stack when the expansion ends, raised or not
		struct StackEntry {
			StackEntry(Shader::Stack &stack, const String &name) : stack(stack) {
				if(stack.size() >= MaxNesting) Parser::error("invalid expansion\n");
				stack.append(name);
			}
			~StackEntry() { stack.removeBack(); }
			Shader::Stack &stack;
		};

		void remove_trailing_spaces(String &dest) {
			uint32_t length = dest.size();
			while(length > 0 && Parser::isSpace((uint8_t)dest.get()[length - 1])) length--;
			dest.removeBack(dest.size() - length);
		}

		// the argument quoted, with a backslash before each double quote
		void append_quoted(String &dest, const String &argument) {
			dest.append('"');
			for(const char *s = argument.get(); *s; s++) {
				if(*s == '"') dest.append('\\');
				dest.append(*s);
			}
			dest.append('"');
		}

		// the string literal as little-endian 32-bit words, zero-filled, with room for a terminator
		void append_words(String &dest, const String &argument) {
			String text;
			Parser::readString(argument.get(), text);
			const uint8_t *bytes = reinterpret_cast<const uint8_t*>(text.get());
			uint32_t words = (text.size() + 4) / 4;
			for(uint32_t i = 0; i < words; i++) {
				uint32_t word = 0;
				for(uint32_t j = 0; j < 4; j++) {
					uint32_t k = i * 4 + j;
					if(k < text.size()) word |= (uint32_t)bytes[k] << (j * 8);
				}
				if(i) dest.append(", ");
				dest.append(String::format("0x%x", word));
			}
		}

		// the arguments of an invocation: split at top-level commas; a trailing comma adds an empty one
		void split_arguments(const String &region, Array<String> &arguments) {
			const char *s = region.get();
			s += Parser::skipSpaces(s);
			if(*s == 0) return;
			for(;;) {
				String argument;
				s += Parser::readRegion(s, argument, 0, ',');
				arguments.append(argument);
				if(*s != ',') break;
				s++;
			}
		}

		bool is_word(const char *begin, const char *end, const char *word) {
			size_t length = strlen(word);
			return ((size_t)(end - begin) == length && memcmp(begin, word, length) == 0);
		}

	} // namespace ShaderMacro

	Shader::State::ExpansionScope::ExpansionScope(size_t size) {
		using namespace ShaderMacro;
		if(scopes++ == 0) {
			invocations = 0;
			work = 0;
			invocation_allowance = MaxInvocations;
			allowance = MaxExpansionWork;
		}
		invocation_allowance += size * ExpansionInvocations;
		allowance += size * ExpansionWork;
	}

	Shader::State::ExpansionScope::~ExpansionScope() {
		ShaderMacro::scopes--;
	}

	String Shader::State::evaluate_macros(const char *text, Stack &stack) const {
		String ret;
		expand_macros(text, ret, stack);
		return ret;
	}

	void Shader::State::expand_macros(const char *text, String &dest, Stack &stack) const {
		const char *s = text;
		StringStack<128> name;
		while(*s) {
			char c = *s;
			if(c == '"' || c == '\'') {
				if(c == '"') s += Parser::readString(s, dest, true, true);
				else s += Parser::readSymbol(s, dest, true, true);
				continue;
			}
			if(!Parser::isLiteral((uint8_t)c)) {
				const char *run = s;
				while(*s && *s != '"' && *s != '\'' && !Parser::isLiteral((uint8_t)*s)) s++;
				dest.append(run, (uint32_t)(s - run));
				continue;
			}
			// a whole word at once
			const char *word = s;
			while(Parser::isLiteral((uint8_t)*s)) s++;
			uint32_t length = (uint32_t)(s - word);
			dest.append(word, length);
			name.copy(word, length);
			if(Parser::isDecimal((uint8_t)*word) || ShaderMacro::on_stack(stack, word, length) || !macros.find(name)) {
				continue;
			}
			dest.removeBack(length);
			if(name == "__LINE__") {
				dest.append(String::fromu32(line));
				s = word + length;
			} else {
				s = word + evaluate_macro(word, dest, stack);
			}
			ShaderMacro::check_size(dest);
		}
	}

	uint32_t Shader::State::evaluate_macro(const char *text, String &dest, Stack &stack) const {
		using namespace ShaderMacro;
		const char *s = text;
		String name;
		s += Parser::readName(s, name);
		if(stack.empty() && scopes == 0) {
			invocations = 0;
			work = 0;
			invocation_allowance = MaxInvocations;
			allowance = MaxExpansionWork;
		}
		if(++invocations > invocation_allowance) Parser::error("invalid expansion\n");
		StackEntry entry(stack, name);
		auto it = macros.find(name);
		if(!it) Parser::error("can't get \"%s\" macro\n", name.get());
		const Macro &macro = it->data;

		// object-like
		if(macro.arguments.empty()) {
			if(macro.value == name) dest.append(macro.value);
			else expand_macros(macro.value.get(), dest, stack);
			check_size(dest);
			return (uint32_t)(s - text);
		}

		// function-like: the arguments, each expanded with this macro on the stack
		s += Parser::skipSpaces(s);
		if(*s != '(') Parser::error("can't get \"%s\" macro arguments\n", name.get());
		String region;
		s += Parser::readRegion(s, region, '(', ')');
		Array<String> written;
		split_arguments(region, written);
		spend(region.size());
		Array<String> arguments;
		for(const String &argument : written) {
			arguments.append(evaluate_macros(argument.get(), stack));
			spend(arguments.back().size());
		}
		uint32_t num_parameters = macro.arguments.size();
		bool variadic = (macro.arguments[num_parameters - 1] == "...");
		if(variadic ? (arguments.size() + 1 < num_parameters) : (arguments.size() != num_parameters)) {
			Parser::error("invalid number of \"%s\" macro arguments\n", name.get());
		}
		uint32_t first_variadic = num_parameters - 1;
		uint32_t num_variadic = (variadic) ? arguments.size() - first_variadic : 0;

		// the body with the parameters substituted
		String body;
		const char *v = macro.value.get();
		const char *word = nullptr;
		while(*v) {
			char c = *v;
			if(c == '"' || c == '\'') {
				if(c == '"') v += Parser::readString(v, body, true, true);
				else v += Parser::readSymbol(v, body, true, true);
				word = nullptr;
				continue;
			}
			if(c == '#' && v[1] == '#') {
				// token pasting
				remove_trailing_spaces(body);
				v += 2;
				v += Parser::skipSpaces(v);
				word = nullptr;
				continue;
			}
			if(!Parser::isLiteral((uint8_t)c)) {
				body.append(c);
				v++;
				word = nullptr;
				continue;
			}
			if(word == nullptr) word = v;
			body.append(c);
			v++;
			if(is_word(word, v, "__VA_ARGC__")) {
				if(variadic) {
					body.removeBack(11);
					body.append(String::fromu32(num_variadic));
				}
				word = nullptr;
				continue;
			}
			if(is_word(word, v, "__VA_ARGS__")) {
				body.removeBack(11);
				for(uint32_t i = 0; i < num_variadic; i++) {
					if(i) body.append(", ");
					body.append(arguments[first_variadic + i]);
				}
				check_size(body);
				word = nullptr;
				continue;
			}
			if(is_word(word, v, "__VA_ARGM__")) {
				body.removeBack(11);
				String function;
				v += Parser::expectSymbol(v, '(');
				v += Parser::readName(v, function);
				v += Parser::expectSymbol(v, ')');
				const Macro &applied = get_macro(function.get());
				bool indexed = (is_macro(function.get()) && applied.arguments.size() > 1);
				for(uint32_t i = 0; i < num_variadic; i++) {
					String call = function;
					call.append('(');
					call.append(arguments[first_variadic + i]);
					if(indexed) call.append(String::format(", %uu", i));
					call.append(')');
					expand_macros(call.get(), body, stack);
					check_size(body);
				}
				word = nullptr;
				continue;
			}
			if(Parser::isLiteral((uint8_t)*v)) continue;
			// a complete word: a parameter is replaced by its argument
			uint32_t length = (uint32_t)(v - word);
			StringStack<128> parameter(word, length);
			auto found = macro.parameters.find(parameter);
			uint32_t index = (found) ? found->data : Maxu32;
			word = nullptr;
			if(index == Maxu32 || (variadic && index == first_variadic)) continue;
			body.removeBack(length);
			const String &argument = arguments[index];
			if(!body.empty() && body.back() == '#') {
				body.removeBack();
				append_quoted(body, argument);
			} else if(!body.empty() && body.back() == '@') {
				body.removeBack();
				append_words(body, argument);
			} else {
				body.append(argument);
			}
			check_size(body);
		}

		spend(body.size());
		expand_macros(body.get(), dest, stack);
		check_size(dest);
		return (uint32_t)(s - text);
	}

} // namespace Pelk
