// Shader::State: the macros, include texts and pragmas of one compile, the
// name of the text and the map from output offsets back to files and lines.
#include <cstring>
#include <new>

#include <core/PelkLog.h>
#include <format/PelkParser.h>

#include "PelkShader.h"

namespace Pelk {

	namespace ShaderStateText {

		// shared results of the look-ups that find nothing
		const Shader::Macro &empty_macro() {
			// A function-local static is built on first use and lives to the end of the program,
			// which get_macro() needs because it returns a reference. Every failed look-up shares
			// this one object, so it is const.
			static const Shader::Macro macro;
			return macro;
		}
		const Shader::Pragma &empty_pragma() {
			static const Shader::Pragma pragma;
			return pragma;
		}

		// the value with every comment and the white space before it dropped;
		// runs of white space are looked at once, so long values stay linear
		String strip_comments(const char *value) {
			String ret;
			const char *s = value;
			while(*s) {
				const char *run = s;
				while(*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
				if(s[0] == '/' && (s[1] == '/' || s[1] == '*')) {
					s += Parser::skipComment(s);
					continue;
				}
				// White space that no comment follows is copied unchanged, at the end of the value
				// too. Going back to the loop test stops at the terminator when the value ends in
				// white space.
				if(s != run) {
					ret.append(run, (uint32_t)(s - run));
					continue;
				}
				// Here s stands on a character that is neither white space nor the start of a
				// comment, so the scan below takes at least one character and the outer loop can't
				// stall. A single slash, as in "a/b", stays in the text.
				const char *text = s;
				while(*s && *s != ' ' && *s != '\t' && *s != '\r' && *s != '\n' && !(s[0] == '/' && (s[1] == '/' || s[1] == '*'))) s++;
				ret.append(text, (uint32_t)(s - text));
			}
			return ret;
		}

		// An entry is NAME=value, or the name alone for an empty value. The separator goes before
		// an entry and only into a group that has text, so A with value 1 and then B without one
		// give "A=1; B".
		void append_entry(String &group, const String &name, const String &value) {
			if(!group.empty()) group.append("; ");
			group.append(name);
			if(!value.empty()) {
				group.append('=');
				group.append(value);
			}
		}

		// An empty group must add nothing, or the joined text would hold a separator with no entry
		// behind it.
		void append_group(String &dest, const String &group) {
			if(group.empty()) return;
			if(!dest.empty()) dest.append("; ");
			dest.append(group);
		}

	} // namespace ShaderStateText

	/*****************************************************************************\
	 *
	 * Macros
	 *
	\*****************************************************************************/

	String Shader::State::get_macros(bool info) const {
		if(is_pragma("quiet")) return String();
		// stage and file names, one-line values, multi-line values
		String groups[3];
		for(auto it = macros.begin(); it; ++it) {
			const String &name = it->key;
			const String &value = it->data.value;
			uint32_t group = 2;
			// The name is tested before the value, so a stage or file macro goes into the first
			// group even when its value has line breaks.
			if(name.contains("SHADER") || name.contains("__FILE__")) group = 0;
			else if(!value.contains("\n")) group = 1;
			ShaderStateText::append_entry(groups[group], name, value);
		}
		String ret = groups[0];
		ShaderStateText::append_group(ret, groups[1]);
		// With info the multi-line values are left out and a non-empty result ends in a newline.
		// Without it all three groups are joined and no newline is added.
		if(!info) ShaderStateText::append_group(ret, groups[2]);
		if(info && !ret.empty()) ret.append('\n');
		return ret;
	}

	bool Shader::State::is_macro(const char *name) const {
		return (bool)macros.find(name);
	}

	const Shader::Macro &Shader::State::get_macro(const char *name) const {
		// A found macro is returned by reference into the map, so the reference must not be kept
		// across remove_macro() or clear_macros(). Use is_macro() to tell a missing macro from one
		// with an empty value.
		auto it = macros.find(name);
		return (it) ? it->data : ShaderStateText::empty_macro();
	}

	bool Shader::State::remove_macro(const char *name) {
		return macros.remove(name);
	}

	void Shader::State::clear_macros() {
		macros.clear();
	}

	// The name may carry an argument list, as in "F(a, b)". The macro is built in a local object
	// and appended as the last step, so a name that fails to parse leaves the map as it was.
	bool Shader::State::set_macro(const char *name, const char *value) {
		try {
			const char *s = name;
			String id;
			s += Parser::readName(s, id);
			s += Parser::skipSpaces(s);
			Macro macro;
			if(*s == '(') {
				s++;
				for(;;) {
					s += Parser::skipSpaces(s);
					if(*s == ')') {
						s++;
						break;
					}
					// The terminator inside the list means that the closing parenthesis is
					// missing. Without this test the loop would go on at the end of the text.
					if(*s == 0) Parser::error("invalid arguments\n");
					String argument;
					// An argument that starts with a dot, such as "...", is no identifier, so it
					// is read as a token up to the next comma or parenthesis.
					if(*s == '.') s += Parser::readToken(s, argument, ",)");
					else s += Parser::readName(s, argument);
					if(macro.parameters.find(argument)) Parser::error("invalid argument names\n");
					// parameters maps a name to its index in arguments. The size has to be read
					// before the append below: for "(a, b)" a gets 0 and b gets 1.
					macro.parameters.append(argument, macro.arguments.size());
					macro.arguments.append(argument);
					s += Parser::skipSpaces(s);
					// The comma is consumed here and the closing parenthesis is tested at the top
					// of the loop, so a list with a trailing comma, "(a,)", ends normally with one
					// argument.
					if(*s == ',') s++;
				}
			}
			s += Parser::skipSpaces(s);
			if(*s) Parser::error("invalid name\n");
			// A null value is taken as an empty one. Comments are dropped here, so look-ups and
			// get_macros() see the stripped text.
			macro.value = ShaderStateText::strip_comments(value ? value : "");
			macros.append(id, macro);
		} catch(const String &message) {
			Log::printf(Log::Error, "Shader::State::set_macro(): %s%s\n", message.get(), name);
			return false;
		}
		return true;
	}

	// The text is a list such as "A=1; F(x)=x; B", and each entry goes through set_macro(). A null
	// text counts as an empty list. Nothing is rolled back: entries before a bad one stay set when
	// false is returned.
	bool Shader::State::set_macros(const char *text) {
		if(text == nullptr) return true;
		try {
			const char *s = text;
			for(;;) {
				s += Parser::skipSpaces(s);
				if(*s == 0) return true;
				// Empty entries are skipped, so doubled and trailing semicolons do no harm.
				if(*s == ';') {
					s++;
					continue;
				}
				String name, value;
				s += Parser::readName(s, name);
				s += Parser::skipSpaces(s);
				if(*s == '(') {
					// The argument list is collected in name, since set_macro() takes it as part
					// of its name text and parses it there.
					s += Parser::readRegion(s, name, '(', ')', true, true);
					s += Parser::skipSpaces(s);
				}
				if(*s == '=') {
					s++;
					s += Parser::readRegion(s, value, 0, ';');
					// "\;" is a semicolon of the value
					while(!value.empty() && value.back() == '\\' && *s == ';') {
						// The backslash is overwritten by the semicolon it escapes and reading
						// goes on behind it. For "A=x\;y" the value is first "x\", then "x;", then
						// "x;y". The loop repeats this for each further escaped semicolon.
						value.back() = ';';
						s++;
						s += Parser::readRegion(s, value, 0, ';', false, true);
					}
				} else if(*s != ';' && *s != 0) {
					Parser::error("invalid delimiter\n");
				}
				// set_macro() has already logged the reason, so nothing is added here.
				if(!set_macro(name.get(), value.get())) return false;
			}
		} catch(const String &message) {
			Log::printf(Log::Error, "Shader::State::set_macros(): %s%s\n", message.get(), text);
			return false;
		}
	}

	/*****************************************************************************\
	 *
	 * Includes
	 *
	\*****************************************************************************/

	bool Shader::State::is_include(const char *name) const {
		return (bool)includes.find(name);
	}

	const String &Shader::State::get_include(const char *name) const {
		auto it = includes.find(name);
		// A missing include gives the shared null string, so only is_include() tells it from an
		// include with empty text.
		return (it) ? it->data : String::null;
	}

	void Shader::State::set_include(const char *name, const char *text) {
		// A null text is stored as an empty one, so the name is still found by is_include().
		includes.append(String(name), String(text ? text : ""));
	}

	void Shader::State::set_includes(const char **pairs, uint32_t size) {
		if(pairs == nullptr) return;
		// size counts strings, not pairs, and i stands on the text of a pair. A last name without
		// a text is ignored: with size 5 the pairs 0-1 and 2-3 are set and string 4 is skipped.
		for(uint32_t i = 1; i < size; i += 2) {
			set_include(pairs[i - 1], pairs[i]);
		}
	}

	bool Shader::State::remove_include(const char *name) {
		return includes.remove(name);
	}

	void Shader::State::clear_includes() {
		includes.clear();
	}

	/*****************************************************************************\
	 *
	 * Pragmas
	 *
	\*****************************************************************************/

	bool Shader::State::is_pragma(const char *name) const {
		for(const Pragma &pragma : pragmas) {
			if(pragma.name == name) return true;
		}
		return false;
	}

	const Shader::Pragma &Shader::State::get_pragma(const char *name) const {
		for(const Pragma &pragma : pragmas) {
			if(pragma.name == name) return pragma;
		}
		return ShaderStateText::empty_pragma();
	}

	bool Shader::State::set_pragma(const char *text) {
		try {
			parse_pragma(text);
		} catch(const String &message) {
			Log::printf(Log::Error, "Shader::State::set_pragma(): %s%s\n", message.get(), text);
			return false;
		} catch(const std::bad_alloc&) {
			Log::printf(Log::Error, "Shader::State::set_pragma(): out of memory\n");
			return false;
		}
		return true;
	}

	void Shader::State::parse_pragma(const char *text) {
		ExpansionScope scope(strlen(text));
		const char *s = text;
		Pragma pragma;
		s += Parser::readName(s, pragma.name);
		s += Parser::skipSpaces(s);
		if(*s == '(') {
			String region;
			s += Parser::readRegion(s, region, '(', ')');
			s += Parser::skipSpaces(s);
			// arguments split at the commas outside parentheses, strings and comments
			const char *r = region.get();
			// The region doesn't change inside the loop, so this test only keeps "()" from adding
			// an argument. The break after the last argument is what ends the loop, and r stays
			// valid because region is not modified.
			while(!region.empty()) {
				String argument;
				r += Parser::readRegion(r, argument, 0, ',');
				Stack stack;
				// Arguments are expanded now, with the macros set so far, and the results are
				// stored. Each argument gets its own stack, so expanding one starts without the
				// state of another.
				pragma.arguments.append(evaluate_macros(argument.get(), stack));
				if(*r != ',') break;
				r++;
			}
		}
		if(*s) Parser::error("invalid pragma\n");
		pragmas.append(pragma);
	}

	void Shader::State::clear_pragmas() {
		pragmas.clear();
	}

	/*****************************************************************************\
	 *
	 * Names and lines
	 *
	\*****************************************************************************/

	String Shader::State::get_name() const {
		// The name comes from __FILE__ if it is set, else from the first macro of value 1 whose
		// name ends in _SHADER, else it is "memory".
		auto file = macros.find("__FILE__");
		if(file) return file->data.value;
		for(auto it = macros.begin(); it; ++it) {
			const String &name = it->key;
			// "_SHADER" has 7 characters, so a name of 6 or fewer can't end in it.
			if(name.size() <= 6 || it->data.value != "1") continue;
			const char *stage = strstr(name.get(), "_SHADER");
			// The match must reach the end of the name: in "VERTEX_SHADER" it starts at 6, and 6 +
			// 7 is the length 13. A name that goes on after the match is passed over.
			if(stage && stage + 7 == name.end()) return name;
		}
		return String("memory");
	}

	void Shader::State::set_name(const char *name) {
		// The macro is stored directly and not through set_macro(), so a path that contains "//"
		// isn't cut as a comment.
		Macro macro;
		macro.value = name;
		macros.append(String("__FILE__"), macro);
	}

	String Shader::State::get_source(uint32_t offset) const {
		// The walk goes from the last entry to the first, so where ranges overlap the later entry
		// wins. The test i-- > 0 lets the unsigned index reach 0 without wrapping.
		for(uint32_t i = sources.size(); i-- > 0;) {
			const Source &source = sources[i];
			// Comparing the difference with the length avoids the sum offset + length, which could
			// wrap. The first test keeps the difference from going below zero.
			if(offset >= source.offset && offset - source.offset < source.length) return source.name;
		}
		return get_name();
	}

	uint32_t Shader::State::get_line(uint32_t offset) const {
		// Without sources there is no line to report. This return also protects the index
		// sources.size() - 1 at the end.
		if(sources.empty()) return Maxu32;
		for(uint32_t i = sources.size(); i-- > 0;) {
			const Source &source = sources[i];
			if(offset < source.offset || offset - source.offset >= source.length) continue;
			// line entries stand at the newline before their line
			uint32_t position = offset - source.offset + 2;
			// offsets and lines are parallel, and offsets count from the start of the source. The
			// backward search takes the last entry at or before the position: with offsets 0, 8
			// and 20 and position 12, it returns lines[1].
			for(uint32_t j = source.offsets.size(); j-- > 0;) {
				if(source.offsets[j] <= position) return source.lines[j];
			}
		}
		// An offset that no line entry covers gets the last known line of the last source.
		const Array<uint32_t> &lines = sources[sources.size() - 1].lines;
		return (lines.empty()) ? Maxu32 : lines[lines.size() - 1];
	}

} // namespace Pelk
