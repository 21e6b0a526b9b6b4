// The shader text preprocessor: comments and blank lines removed, the
// conditional directives evaluated, macros defined and expanded, pragmas
// collected, include files brought in, message directives logged and every
// other directive passed through. While it writes it records, per input
// line, where the line's output starts, so that compiler errors name the
// file and line they come from.
#include <cstring>
#include <new>

#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <format/PelkParser.h>

#include "PelkShader.h"

namespace Pelk {

	namespace ShaderPreprocessor {

		bool is_blank(char c) {
			return (c == ' ' || c == '\t' || c == '\r' || c == '\n');
		}

		// white space at the end of dest removed; the count removed
		uint32_t remove_trailing(String &dest) {
			uint32_t length = dest.size();
			while(length > 0 && is_blank(dest.get()[length - 1])) length--;
			uint32_t removed = dest.size() - length;
			dest.removeBack(removed);
			return removed;
		}

		// the line-th line of the text, leading blanks skipped, for an error line
		String line_text(const char *src, uint32_t line) {
			const char *s = src + Parser::skipLines(src, (line > 0) ? line - 1 : 0);
			while(*s == ' ' || *s == '\t') s++;
			const char *end = s;
			while(*end && *end != '\n' && *end != '\r') end++;
			return String(s, (uint32_t)(end - s));
		}

		uint32_t count_lines(const char *s, const char *end) {
			uint32_t ret = 0;
			for(; s < end; s++) ret += (*s == '\n');
			return ret;
		}

		// where the index-th character of a directive line read from src
		// stands in src: carriage returns are not in the line, and a
		// backslash before a line end is one line feed there
		const char *source_position(const char *src, uint32_t index) {
			const char *s = src;
			for(uint32_t i = 0; i < index && *s; i++) {
				while(*s == '\r') s++;
				if(s[0] == '\\' && s[1] == '\n') s += 2;
				else if(s[0] == '\\' && s[1] == '\r' && s[2] == '\n') s += 3;
				else if(*s) s++;
			}
			while(*s == '\r') s++;
			return s;
		}

		// the conditional levels of one file: flags per level and the count of inactive ones
		struct Conditionals {
			ArrayStack<uint8_t, 128> active;
			ArrayStack<uint8_t, 128> taken;
			uint32_t inactive = 0;

			bool empty() const { return active.empty(); }
			bool on() const { return (inactive == 0); }
			// every enclosing level of the innermost one is emitting
			bool outer_on() const { return (inactive - (active[active.size() - 1] ? 0 : 1) == 0); }

			void push(bool value) {
				active.append(value);
				taken.append(value);
				inactive += !value;
			}
			void pop() {
				inactive -= !active[active.size() - 1];
				active.removeBack();
				taken.removeBack();
			}
			void set(bool value, bool is_taken) {
				uint8_t &flag = active[active.size() - 1];
				inactive += (uint32_t)!value - (uint32_t)!flag;
				flag = value;
				taken[taken.size() - 1] = is_taken;
			}
			bool is_taken() const { return taken[taken.size() - 1] != 0; }
		};

		enum Directive : uint32_t {
			DirectiveIf,
			DirectiveIfdef,
			DirectiveIfndef,
			DirectiveElif,
			DirectiveElifdef,
			DirectiveElifndef,
			DirectiveElse,
			DirectiveEndif,
			DirectiveDefine,
			DirectiveAssign,
			DirectiveUndef,
			DirectivePragma,
			DirectiveInclude,
			DirectiveImport,
			DirectiveFatal,
			DirectiveError,
			DirectiveWarning,
			DirectiveMessage,
			DirectiveVerbose,
			DirectiveOther,
		};

		constexpr const char *directive_names[DirectiveOther] = {
			"if", "ifdef", "ifndef", "elif", "elifdef", "elifndef", "else", "endif", "define", "assign",
			"undef", "pragma", "include", "import", "fatal", "error", "warning", "message", "verbose",
		};

		uint32_t find_directive(const String &name) {
			for(uint32_t i = 0; i < DirectiveOther; i++) {
				if(name == directive_names[i]) return i;
			}
			return DirectiveOther;
		}

		// the include text by name: the State's, else the process-wide one, else the file
		String find_include(const Shader::State &state, String &name, bool quoted, const String &current) {
			String text;
			{
				AtomicLock holder(Shader::lock);
				auto it = state.includes.find(name);
				if(it) text = it->data;
				else if(auto global = Shader::includes.find(name)) text = global->data;
			}
			if(!text.empty()) return text;
			if(quoted && !current.empty() && !Source::isSource(name.get())) {
				String path = current.dirname();
				path.append(name);
				name = path;
			}
			// a missing file is the includer's error alone
			Source source;
			if(!Source::isSource(name.get())) return text;
			// a file is measured before it is opened, a stream of the callback once open
			if(Source::getSize(name.get()) > Shader::MaxTextSize || (source.open(name.get(), true, false) && source.getSize() > Shader::MaxTextSize)) {
				Parser::error("\"%s\" file is larger than 256 MiB\n", name.get());
			}
			if(source.isOpened()) text = source.gets();
			return text;
		}

	} // namespace ShaderPreprocessor

	bool Shader::preprocessor(const char *src, String &dest, State &state, bool macros) {
		return preprocessor(src, (uint32_t)strlen(src), dest, state, macros, 0);
	}

	bool Shader::preprocessor(const char *src, uint32_t size, String &dest, State &state, bool macros, uint32_t depth) {
		using namespace ShaderPreprocessor;

		// every expansion of the source and its includes shares one budget
		State::ExpansionScope expansion(size);
		ArrayFailureScope failures;
		String name = state.get_name();
		uint32_t base = dest.size();
		uint32_t index = state.sources.size();
		{
			Source &source = state.sources.append();
			source.name = name;
			source.lines.append(0);
			source.offsets.append(0);
		}

		uint32_t line = 1;
		Conditionals conditionals;
		bool line_start = true;
		Stack stack;
		const char *s = src;

		try {
			// the text would end at a zero byte without a word
			if(const char *zero = (const char*)memchr(src, 0, size)) {
				line += count_lines(src, zero);
				Parser::error("invalid character\n");
			}
			while(*s) {
				bool on = conditionals.on();
				uint32_t step_length = dest.size();
				uint32_t removed = 0;
				char c = *s;

				if(c == ' ' || c == '\t') {
					if(on) dest.append(c);
					s++;
				} else if(c == '\n') {
					removed = remove_trailing(dest);
					if(on) dest.append('\n');
					line++;
					line_start = true;
					s++;
				} else if(c == '\r') {
					line_start = false;
					s++;
				} else if(c == '"') {
					if(on) s += Parser::readString(s, dest, true, true);
					else s += Parser::skipString(s);
					line_start = false;
				} else if(c == '\'') {
					if(on) s += Parser::readSymbol(s, dest, true, true);
					else s++;
					line_start = false;
				} else if(c == '/' && s[1] == '*') {
					removed = remove_trailing(dest);
					if(on) dest.append('\n');
					s += Parser::skipComment(s, line);
					uint32_t blanks = Parser::skipSpaces(s, line);
					s += blanks;
					line_start = (blanks > 0);
				} else if(c == '/' && s[1] == '/') {
					removed = remove_trailing(dest);
					if(on) dest.append('\n');
					s += Parser::skipComment(s, line);
					line_start = true;
				} else if(c == '#' && line_start && s[1] == '#') {
					if(on) dest.append('#');
					s += 2;
					line_start = false;
				} else if(c == '#' && line_start) {
					// the directive line, continuation lines joined
					String directive;
					const char *begin = s;
					s += Parser::readLine(s, directive, true);
					line += count_lines(directive.get(), directive.end());
					line_start = false;

					const char *d = directive.get() + 1;
					String directive_name;
					d += Parser::readName(d, directive_name);
					d += Parser::skipSpaces(d);
					const char *rest = d;
					uint32_t type = find_directive(directive_name);

					// the end of the directive line: a comment is handled as a comment, other text warned about
					auto check_extra = [&](const char *r) {
						r += Parser::skipSpaces(r);
						if(r[0] == '/' && (r[1] == '/' || r[1] == '*')) {
							line -= count_lines(r, directive.end());
							s = source_position(begin, (uint32_t)(r - directive.get()));
						} else if(*r) {
							Log::printf(Log::Warning, "Shader::preprocessor(): extra tokens at the end of #%s directive\n%s:%u: %s\n", directive_name.get(), name.get(), line, directive.get());
						}
					};

					switch(type) {
						case DirectiveIf:
						case DirectiveIfdef:
						case DirectiveIfndef: {
							bool value = false;
							if(on) {
								int32_t result = (type == DirectiveIf) ? state.evaluate_value(rest) : state.evaluate_ifdef(rest);
								if(result < 0) Parser::error("invalid expression\n");
								value = (type == DirectiveIfndef) ? (result == 0) : (result != 0);
							}
							conditionals.push(value);
							break;
						}
						case DirectiveElif:
						case DirectiveElifdef:
						case DirectiveElifndef: {
							if(conditionals.empty()) Parser::error("#elif without #if\n");
							if(!conditionals.is_taken() && conditionals.outer_on()) {
								int32_t result = (type == DirectiveElif) ? state.evaluate_value(rest) : state.evaluate_ifdef(rest);
								if(result < 0) Parser::error("invalid expression\n");
								bool value = (type == DirectiveElifndef) ? (result == 0) : (result != 0);
								conditionals.set(value, value);
							} else {
								conditionals.set(false, true);
							}
							break;
						}
						case DirectiveElse:
							if(conditionals.empty()) Parser::error("#else without #if\n");
							if(!conditionals.is_taken() && conditionals.outer_on()) conditionals.set(true, true);
							else conditionals.set(false, true);
							check_extra(rest);
							break;
						case DirectiveEndif:
							if(conditionals.empty()) Parser::error("#endif without #if\n");
							conditionals.pop();
							check_extra(rest);
							break;
						case DirectiveDefine:
						case DirectiveAssign: {
							String macro;
							const char *r = rest + Parser::readName(rest, macro);
							r += Parser::skipSpaces(r);
							if(!on) break;
							if(state.is_macro(macro.get())) {
								if(type == DirectiveAssign) break;
								Log::printf(Log::Warning, "Shader::preprocessor(): \"%s\" macro redefined\n%s:%u %s\n", macro.get(), name.get(), line, directive.get());
							}
							if(*r == '(') {
								String region;
								r += Parser::readRegion(r, region, '(', ')', true);
								r += Parser::skipSpaces(r);
								if(*r && !Parser::isComment(r)) {
									macro.append(region);
									state.set_macro(macro.get(), r);
								} else {
									state.set_macro(macro.get(), region.get());
								}
							} else {
								state.set_macro(macro.get(), r);
							}
							break;
						}
						case DirectiveUndef: {
							String macro;
							const char *r = rest + Parser::readName(rest, macro);
							if(on) state.remove_macro(macro.get());
							check_extra(r);
							break;
						}
						case DirectivePragma:
							if(on) state.parse_pragma(rest);
							break;
						case DirectiveInclude:
						case DirectiveImport: {
							String file;
							const char *r = rest;
							bool quoted = (*r == '"');
							if(quoted) {
								r += Parser::readString(r, file);
							} else if(*r == '<') {
								const char *end = strchr(r + 1, '>');
								if(end == nullptr) Parser::error("can't parse #%s directive\n", directive_name.get());
								file.copy(r + 1, (uint32_t)(end - r - 1));
								r = end + 1;
							} else {
								Parser::error("can't parse #%s directive\n", directive_name.get());
							}
							if(on) {
								bool skip = false;
								if(type == DirectiveImport) {
									skip = (bool)state.imports.find(file);
									if(!skip) state.imports.append(file);
								}
								if(!skip) {
									String written = file;
									String text = find_include(state, file, quoted, name);
									if(text.empty() || depth + 1 >= MaxIncludeDepth) {
										Parser::error("can't %s \"%s\" file\n", directive_name.get(), written.get());
									}
									state.set_name(file.get());
									uint32_t before = dest.size();
									uint32_t inner = state.sources.size();
									bool status = preprocessor(text.get(), text.size(), dest, state, macros, depth + 1);
									if(before > 0) state.sources[inner].offset = before - 1;
									state.set_name(name.get());
									if(!status) Parser::error("can't %s \"%s\" file\n", directive_name.get(), written.get());
								}
							}
							check_extra(r);
							break;
						}
						case DirectiveFatal:
							if(on) Parser::error("%s\n", rest);
							break;
						case DirectiveError:
						case DirectiveWarning:
						case DirectiveMessage:
						case DirectiveVerbose:
							if(on) {
								constexpr Log::Level levels[4] = { Log::Error, Log::Warning, Log::Message, Log::Verbose };
								Log::printf(levels[type - DirectiveError], "%s:%u: %s\n", name.get(), line, rest);
							}
							break;
						default:
							if(on) dest.append(directive);
							break;
					}
				} else if(!on) {
					s++;
					line_start = false;
				} else if(!macros || !Parser::isLiteral((uint8_t)c)) {
					dest.append(c);
					s++;
					line_start = false;
				} else {
					// a word: copied, then replaced by its expansion when it names a macro
					const char *word = s;
					while(Parser::isLiteral((uint8_t)*s)) s++;
					uint32_t length = (uint32_t)(s - word);
					dest.append(word, length);
					line_start = false;
					StringStack<128> macro(word, length);
					if(!Parser::isDecimal((uint8_t)*word) && state.macros.find(macro)) {
						state.line = line;
						stack.clear();
						dest.removeBack(length);
						s = word + state.evaluate_macro(word, dest, stack);
					}
				}

				// the line's entry at the newline before it, where it would stand when nothing is emitted
				Source &source = state.sources[index];
				if(line != source.lines[source.lines.size() - 1]) {
					uint32_t offset = step_length - removed;
					source.lines.append(line);
					source.offsets.append((offset > base) ? offset - base : 0);
				}
			}
			if(!conditionals.empty()) Parser::error("unfinished conditional directive\n");
		} catch(const String &message) {
			Log::printf(Log::Error, "Shader::preprocessor(): %s%s:%u: %s\n", message.get(), name.get(), line, line_text(src, line).get());
			return false;
		} catch(const std::bad_alloc&) {
			// an include's own failure is the includer's line
			if(depth == 0) Log::printf(Log::Error, "Shader::preprocessor(): out of memory\n%s:%u\n", name.get(), line);
			else throw;
			return false;
		}
		state.sources[index].length = dest.size() - base;
		return true;
	}

} // namespace Pelk
