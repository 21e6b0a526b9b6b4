// ASCII FBX text into the document tree, in one pass over a writable copy of
// the text. Names and strings are copied unquoted to a write cursor that
// never overtakes the read position, and their Strings stand on that buffer;
// numbers become Numberi64 or Numberf64, the letters T, Y, F and N Numberb8,
// base64 runs Data and "*N { a: ... }" Arrayi64 or Arrayf64.
#include <algorithm>
#include <cstring>

#include <core/PelkBlob.h>
#include <core/PelkLog.h>

#include "PelkDocument.h"
#include "PelkFbx.h"
#include "PelkParser.h"

namespace Pelk {

	uint32_t Fbx::read_string(const char *str, char *&cursor, String &dest, uint32_t &line) {
		const char *s = str + Parser::expectSymbol(str, '"', line);
		char *begin = cursor;
		// no escapes; line feeds inside are not counted
		while(*s != '"') {
			if(*s == 0) Parser::error("can't read string\n");
			*cursor++ = *s++;
		}
		dest.init(begin, (size_t)(cursor - begin) + 1, (uint32_t)(cursor - begin));
		cursor++;
		return (uint32_t)(s + 1 - str);
	}

	uint32_t Fbx::read_name(const char *str, char *&cursor, String &dest, uint32_t &line) {
		const char *s = str + Parser::skipSpaces(str, line);
		if(!Parser::isAlpha((uint8_t)*s)) Parser::error("can't read name\n");
		char *begin = cursor;
		while(Parser::isLiteral((uint8_t)*s) || *s == '-') *cursor++ = *s++;
		dest.init(begin, (size_t)(cursor - begin) + 1, (uint32_t)(cursor - begin));
		cursor++;
		return (uint32_t)(s - str);
	}

	// bytes of a name at str: a letter, then letters, digits, '_' and '-'
	static uint32_t name_length(const char *str) {
		const char *s = str;
		if(!Parser::isAlpha((uint8_t)*s)) return 0;
		while(Parser::isLiteral((uint8_t)*s) || *s == '-') s++;
		return (uint32_t)(s - str);
	}

	/// One parse of a pool buffer.
	struct Fbx::Parse {
		Fbx *root = nullptr;
		Pool *pool = nullptr;
		char *cursor = nullptr;			// write position of copied text
		const char *at = nullptr;		// read position of the step that failed
		const char *end = nullptr;		// end of the buffer
		uint32_t line = 1;
		StringStack<64> token;
		const char *number = nullptr;

		Fbx *add_node(Fbx *parent) {
			Fbx *node = new Fbx();
			node->parent = parent;
			Array<Fbx*> &children = parent->children;
			if(children.get() == nullptr) children.init(pool->fbx.allocate(FbxCapacity), FbxCapacity, 0);
			children.append(node);
			return node;
		}

		// blanks and at most one ','
		const char *skip_separator(const char *s) {
			s += Parser::skipSpaces(s, line);
			if(*s == ',') s++;
			return s;
		}

		// one number token, true when it holds a '.'; number is its text, a
		// copy only when blanks part its sign from its digits
		bool read_number(const char *&s) {
			uint32_t length = Parser::skipNumber(s);
			bool dot = false, blank = false;
			for(uint32_t i = 0; i < length; i++) {
				dot |= (s[i] == '.');
				blank |= Parser::isSpace((uint8_t)s[i]);
			}
			number = s;
			if(blank) {
				Parser::readNumber(s, token);
				number = token.get();
			}
			s += length;
			return dot;
		}

		// one or more base64 strings after ',' into one Data property
		const char *read_data(const char *s, Fbx *node) {
			s += Parser::skipSpaces(s, line);
			if(*s != '"') return s;
			Blob blob;
			while(*s == '"') {
				at = s;
				// the copy at the cursor is only decoded, then dropped
				char *begin = cursor;
				String text;
				s += read_string(s, cursor, text, line);
				bool ret = blob.decodeBase64(begin);
				forget_text(text, begin);
				if(!ret) Parser::error("can't decode data\n");
				s += Parser::skipSpaces(s, line);
				if(*s == ',') {
					s++;
					s += Parser::skipSpaces(s, line);
				}
			}
			size_t size = blob.getSize();
			if(size == 0) return s;
			if(size > Maxu32 / 2) Parser::error("can't decode data\n");
			Property &property = node->add_property(TypeData);
			uint8_t *bytes = pool->data.allocate(size);
			memcpy(bytes, blob.getData(), size);
			property.data.init(bytes, size, (uint32_t)size);
			property.size = (uint32_t)size;
			return s;
		}

		void forget_text(String &text, char *begin) {
			Document::forget(text);
			cursor = begin;
		}

		// "N { a: v, v, ... }" after the '*'
		const char *read_array(const char *s, Fbx *node) {
			at = s;
			uint32_t length = Parser::readNumber(s, token);
			uint64_t count = String::tou64(token.get(), 10);
			// every value takes a byte of text at least: nothing is taken for a count the text cannot hold
			if(!Parser::isDecimal((uint8_t)token[0]) || token.find('.') != Maxu32 || count > Maxu32 || count > (uint64_t)(end - s)) Parser::error("can't read number\n%s\n", token.get());
			s += length;
			s += Parser::expectSymbol(s, '{', line);
			s += Parser::expectSymbol(s, 'a', line);
			if(*s != ':') Parser::error("expecting ':'\n");
			s++;
			uint32_t num = (uint32_t)count;
			uint8_t *bytes = (num) ? pool->data.allocate((size_t)num * 8) : nullptr;
			bool real = false;
			for(uint32_t i = 0; i < num; i++) {
				s += Parser::skipSpaces(s, line);
				at = s;
				bool dot = read_number(s);
				if(dot && !real) {
					// the values so far were integers
					for(uint32_t j = 0; j < i; j++) {
						int64_t v;
						memcpy(&v, bytes + j * 8, 8);
						double d = (double)v;
						memcpy(bytes + j * 8, &d, 8);
					}
					real = true;
				}
				if(real) {
					double d = String::tof64(number);
					memcpy(bytes + (size_t)i * 8, &d, 8);
				} else {
					int64_t v = String::toi64(number, 10);
					memcpy(bytes + (size_t)i * 8, &v, 8);
				}
				s += Parser::skipSpaces(s, line);
				if(*s == ',') s++;
			}
			at = s;
			s += Parser::expectSymbol(s, '}', line);
			Property &property = node->add_property((real) ? TypeArrayf64 : TypeArrayi64);
			property.data.init(bytes, (size_t)num * 8, num * 8);
			property.size = num;
			property.encoding = 0;
			return s;
		}

		void run() {
			Fbx *stack[StackSize];
			uint32_t depth = 0;
			Fbx *node = nullptr;
			Fbx *current = root;
			const char *s = pool->source;
			cursor = pool->source;
			for(;;) {
				s += Parser::skipSpaces(s, line);
				at = s;
				uint8_t c = (uint8_t)*s;
				if(c == ';') {
					while(*s && *s != '\n') s++;
					continue;
				}
				if(c == 0) break;
				// an upper-case letter and a blank is a value, not a name
				bool letter = (Parser::isUpper(c) && Parser::isSpace((uint8_t)s[1]));
				if(node == nullptr && (!Parser::isAlpha(c) || letter)) Parser::error("node is not defined\n");
				if(c == '"') {
					Property &property = node->add_property(TypeString);
					s += read_string(s, cursor, property.string, line);
					s = skip_separator(s);
					continue;
				}
				if(Parser::isDecimal(c) || c == '-') {
					bool dot = read_number(s);
					if(dot) node->add_property(TypeNumberf64).f64 = String::tof64(number);
					else node->add_property(TypeNumberi64).i64 = String::toi64(number, 10);
					s = skip_separator(s);
					continue;
				}
				if(letter && (c == 'F' || c == 'N' || c == 'T' || c == 'Y')) {
					node->add_property(TypeNumberb8).b8 = (c == 'T' || c == 'Y') ? 1 : 0;
					s = skip_separator(s + 1);
					continue;
				}
				if(c == ',') {
					s = read_data(s + 1, node);
					continue;
				}
				if(c == '*') {
					s = read_array(s + 1, node);
					continue;
				}
				if(letter) {
					// the blank after the letter is read before the copy and its zero take its place
					if(s[1] == '\n') line++;
					Property &property = node->add_property(TypeString);
					char *begin = cursor;
					*cursor++ = (char)c;
					property.string.init(begin, 2, 1);
					cursor++;
					s = skip_separator(s + 2);
					continue;
				}
				if(Parser::isAlpha(c)) {
					// the colon is tested before the name's zero may cover it
					uint32_t length = name_length(s);
					if(s[length] != ':') {
						at = s + length;
						Parser::error("expecting ':'\n");
					}
					node = add_node(current);
					s += read_name(s, cursor, node->name, line);
					s++;
					continue;
				}
				if(c == '{') {
					if(depth == StackSize) Parser::error("stack overflow\n");
					stack[depth++] = current;
					current = node;
					s++;
					continue;
				}
				if(c == '}') {
					if(depth == 0) Parser::error("stack underflow\n");
					node = current;
					current = stack[--depth];
					s++;
					continue;
				}
				Parser::error("invalid symbol <%c>\n", c);
			}
			at = s;
			if(depth) Parser::error("premature end of file\n");
		}
	};

	bool Fbx::create_bom(const char *str, size_t size, bool owner) {
		StringStack<64> text;
		Document::convertBom(str, size, text);
		if(owner) Allocator::free(str, size);
		return create(text.get(), text.size(), false);
	}

	bool Fbx::create(const char *str, size_t size, bool owner) {
		clear();
		if(str == nullptr) return false;
		if(Document::hasBom(str, size)) return create_bom(str, size, owner);
		PELK_ASSERT(!owner || size, "Fbx::create(): invalid size");
		size_t length = 0;
		pool = new Pool();
		if(owner) {
			pool->source = const_cast<char*>(str);
			pool->size = size;
		} else {
			length = (size) ? size : strlen(str);
			pool->source = Document::copyText(str, length, pool->size);
			if(pool->source == nullptr) {
				delete pool;
				pool = nullptr;
				throw std::bad_alloc();
			}
		}
		// a short text needs no full blocks; a larger payload takes a block of its own
		size_t text = (owner) ? size : length;
		pool->fbx.init(std::min<size_t>(FbxSize, text / 4 + FbxCapacity));
		pool->data.init(std::min<size_t>(DataSize, text + 16));
		pool->property.init(PropertySize);
		Parse parse;
		parse.root = this;
		parse.pool = pool;
		parse.end = pool->source + pool->size;
		try {
			parse.run();
		} catch(const String &message) {
			// the caller's text is intact; an owned buffer only from the cursor on
			if(owner) Document::logError("Fbx", message, parse.line, parse.cursor, parse.at, pool->source + pool->size);
			else Document::logError("Fbx", message, parse.line, str, str + (parse.at - pool->source), str + length);
			clear();
			return false;
		} catch(...) {
			clear();
			throw;
		}
		return true;
	}

} // namespace Pelk
