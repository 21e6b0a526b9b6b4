// Text utilities of String: wildcard matching, edit distance, path helpers,
// ASCII case, whole-text UTF-8 conversions, percent-decoding and splitting.
#include <cstring>

#include "PelkArray.h"
#include "PelkString.h"

namespace Pelk {

	/*****************************************************************************\
	 *
	 * Wildcard match
	 *
	\*****************************************************************************/

	// Pattern grammar: '?' takes one character (none at the end of the text),
	// a '*' that ends its alternative takes the rest of the text, any other '*'
	// takes at least one character and leaves at least one for what follows it,
	// and '|' separates alternatives; an alternative before the last one only
	// has to match a non-empty prefix of the text.
	//
	// A '*' with a sub-pattern after it asks whether that sub-pattern matches
	// the text from some position of [t, end) to the end. The answer for a
	// star and a position never changes, and a search that failed from t has
	// failed for every later position too, so each star keeps the lowest
	// position from which its search is known to fail. Every (star, position)
	// pair is then evaluated at most once and no pattern backtracks
	// exponentially; the searches run on an explicit stack, one frame per star.
	namespace {

		enum MatchResult : uint32_t {
			MatchFail,
			MatchSuccess,
			MatchEnd,	// reached '|' or the terminator with the flag set
			MatchStar,	// reached a star that needs a search from position
		};

		struct MatchStep {
			MatchResult result;
			uint32_t position;
			const char *pattern;	// at '|' or the terminator (MatchEnd), after the star (MatchStar)
		};

		struct MatchFrame {
			uint32_t star;
			const char *pattern;	// the sub-pattern after the star
			uint32_t start;
			uint32_t position;
			uint32_t limit;
		};

		struct Matcher {
			const char *text;
			uint32_t size;
			ArrayStack<uint32_t, 16> failed;
			ArrayStack<MatchFrame, 16> frames;

			// one alternative from pattern at text position t, up to its first star
			MatchStep step(const char *pattern, uint32_t t) const {
				for(const char *p = pattern;; p++) {
					char c = *p;
					if(c == 0 || c == '|') return { MatchEnd, t, p };
					if(c == '?') {
						if(t < size) t++;
						continue;
					}
					if(c == '*') {
						const char *sub = p + 1;
						if(*sub == 0 || *sub == '|') return { MatchSuccess, t, p };
						// the star takes one character and must leave one
						if(t + 1 >= size) return { MatchFail, t, p };
						return { MatchStar, t + 1, sub };
					}
					// the terminator equals no pattern character
					if(t >= size || text[t] != c) return { MatchFail, t, p };
					t++;
				}
			}

			// does the sub-pattern after star match from a position of [t, size) to the end
			bool search(uint32_t star, const char *pattern, uint32_t t) {
				if(t >= failed[star]) return false;
				frames.append({ star, pattern, t, t, failed[star] });
				while(frames.size()) {
					MatchFrame &frame = frames.back();
					if(frame.position >= frame.limit) {
						failed[frame.star] = frame.start;
						frames.removeBack();
						if(frames.size() == 0) return false;
						frames.back().position++;
						continue;
					}
					MatchStep s = step(frame.pattern, frame.position);
					if(s.result == MatchSuccess) return true;
					if(s.result == MatchEnd && s.position == size) return true;
					if(s.result == MatchStar) {
						// the first star of a sub-pattern is the next star of the pattern
						uint32_t next = frame.star + 1;
						if(s.position < failed[next]) {
							frames.append({ next, s.pattern, s.position, s.position, failed[next] });
							continue;
						}
					}
					frame.position++;
				}
				return false;
			}
		};

	} // namespace

	bool String::match(const char *pattern, uint32_t len, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::match(): invalid position");
		(void)len;
		if(pattern == nullptr) pattern = "";
		Matcher matcher;
		matcher.text = data + pos;
		matcher.size = (uint32_t)strnlen(data + pos, length - pos);
		uint32_t stars = 0;
		for(const char *p = pattern; *p; p++) stars += (*p == '*');
		// no search ever fails from the end of the text: it starts below it
		if(stars) matcher.failed.resize(stars, matcher.size);
		const char *p = pattern;
		while(true) {
			MatchStep s = matcher.step(p, 0);
			if(s.result == MatchSuccess) return true;
			if(s.result == MatchStar) {
				uint32_t star = 0;
				for(const char *c = pattern; c + 1 < s.pattern; c++) star += (*c == '*');
				if(matcher.search(star, s.pattern, s.position)) return true;
			}
			if(s.result == MatchEnd) {
				if(*s.pattern == 0) return (s.position == matcher.size);
				// an alternative that took something wins even with text left
				if(s.position > 0) return true;
				p = s.pattern + 1;
				continue;
			}
			// the alternative failed: on to the next one
			const char *next = strchr(s.pattern, '|');
			if(next == nullptr) return false;
			p = next + 1;
		}
	}

	/*****************************************************************************\
	 *
	 * Edit distance
	 *
	\*****************************************************************************/

	// Levenshtein row of a against the suffixes of b, both read from the back:
	// row[j] is the distance between a and the last j bytes of b. One row of
	// m + 1 cells replaces the (n + 1) x (m + 1) table.
	static void distance_row(const uint8_t *a, size_t n, const uint8_t *b, size_t m, uint32_t *row) {
		for(size_t j = 0; j <= m; j++) row[j] = (uint32_t)j;
		for(size_t i = 1; i <= n; i++) {
			uint32_t diagonal = row[0];
			row[0] = (uint32_t)i;
			uint8_t c = a[n - i];
			for(size_t j = 1; j <= m; j++) {
				uint32_t above = row[j];
				uint32_t value = diagonal + (c != b[m - j]);
				if(above + 1 < value) value = above + 1;
				if(row[j - 1] + 1 < value) value = row[j - 1] + 1;
				diagonal = above;
				row[j] = value;
			}
		}
	}

	uint32_t String::distance(const char *s, bool scan, uint32_t pos) const {
		PELK_ASSERT(pos <= length, "String::distance(): invalid position");
		if(s == nullptr) s = "";
		const uint8_t *text = (const uint8_t*)data + pos;
		size_t n = length - pos;
		size_t m = strnlen(s, MaxCapacity);
		// the rows run over the longer text so that a scan reads its suffixes
		const uint8_t *a = text;
		const uint8_t *b = (const uint8_t*)s;
		if(n > m) {
			std::swap(a, b);
			std::swap(n, m);
		}
		ArrayStack<uint32_t, 128> row((uint32_t)(m + 1));
		distance_row(a, n, b, m, row.get());
		if(!scan || n == m) return row[(uint32_t)m];
		// suffixes of the longer text from offsets 0 to m - n - 1
		uint32_t ret = row[(uint32_t)m];
		for(size_t j = n + 1; j < m; j++) {
			if(row[(uint32_t)j] < ret) ret = row[(uint32_t)j];
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Paths
	 *
	\*****************************************************************************/

	static bool is_separator(char c) {
		return (c == '/' || c == ':' || c == '\\');
	}

	// index of the dot of the extension, Maxu32 without one
	static uint32_t extension_dot(const char *data, uint32_t length) {
		for(uint32_t i = length; i > 0; i--) {
			char c = data[i - 1];
			if(c == '.') return i - 1;
			if(is_separator(c)) break;
		}
		return Maxu32;
	}

	String String::extension() const {
		uint32_t dot = extension_dot(data, length);
		if(dot == Maxu32) return String();
		StringStack<64> ret(data + dot + 1, length - dot - 1);
		return ret;
	}

	String String::extension(const char *ext) const {
		uint32_t dot = extension_dot(data, length);
		StringStack<64> ret;
		if(dot == Maxu32) {
			ret.copy(data, length);
			if(ext) {
				ret.append('.');
				ret.append(ext);
			}
		} else if(ext) {
			ret.copy(data, dot + 1);
			ret.append(ext);
		} else {
			ret.copy(data, dot);
		}
		return ret;
	}

	String String::pathname() const {
		StringStack<64> ret;
		ret.reserve(length);
		uint32_t i = 0;
		while(i < length) {
			const char *s = data + i;
			uint32_t size = ret.size();
			// "./" and "../" are path steps only at the start of a component:
			// in "a../b" they belong to the name "a.."
			bool component = (size == 0 || ret.back() == '/');
			if(component && s[0] == '.' && s[1] == '.' && s[2] == '/') {
				const char *b = ret.get();
				bool parent = (size >= 3 && strcmp(b + size - 3, "../") == 0 && (size == 3 || b[size - 4] == '/'));
				if(size == 0 || parent) {
					ret.append("../", 3);
				} else if(size == 2 && ret[0] == '.') {
					// "./" then "../"
					ret.copy("../", 3);
				} else if(size > 1) {
					// drop the last component; the parent of the root is the root
					uint32_t cut = size - 1;
					while(cut > 0 && b[cut - 1] != '/') cut--;
					ret.resize(cut);
				}
				i += 3;
				continue;
			}
			if(component && s[0] == '.' && s[1] == '/') {
				if(size == 0) ret.append("./", 2);
				i += 2;
				continue;
			}
			if(s[0] == '/' && size && ret.back() == '/') {
				i++;
				continue;
			}
			ret.append(s[0]);
			i++;
		}
		return ret;
	}

	// index of the last '/', else of the last '\\', else Maxu32
	static uint32_t last_separator(const String &s) {
		uint32_t index = s.rfind('/');
		if(index == Maxu32) index = s.rfind('\\');
		return index;
	}

	String String::basename() const {
		uint32_t index = last_separator(*this);
		if(index == Maxu32) return String(*this);
		StringStack<64> ret(data + index + 1, length - index - 1);
		return ret;
	}

	String String::dirname() const {
		uint32_t index = last_separator(*this);
		if(index == Maxu32) return String();
		StringStack<64> ret(data, index + 1);
		return ret;
	}

	static String relative_name(const char *path, uint32_t path_size, const char *str, uint32_t str_size) {
		uint32_t i = 0;
		while(i < path_size && i < str_size && path[i] == str[i]) i++;
		if(i == path_size && i == str_size) return String();
		// the nearest common '/' at or before the parting, not the first character
		uint32_t common = i;
		while(common > 0 && !(common < path_size && common < str_size && path[common] == '/' && str[common] == '/')) common--;
		if(common == 0) return String(str, str_size);
		StringStack<64> ret;
		for(uint32_t j = common; j + 1 < path_size; j++) {
			if(path[j] == '/') ret.append("../", 3);
		}
		ret.append(str + common + 1, str_size - common - 1);
		return ret;
	}

	String String::relname(const char *path, const char *str) {
		if(path == nullptr) path = "";
		if(str == nullptr) str = "";
		return relative_name(path, (uint32_t)strlen(path), str, (uint32_t)strlen(str));
	}

	String String::relname(const String &path, const String &str) {
		return relative_name(path.get(), path.size(), str.get(), str.size());
	}

	/*****************************************************************************\
	 *
	 * Case
	 *
	\*****************************************************************************/

	// bytes of the UTF-8 sequence at s (the lead-byte rule of toUtf32); 0 when
	// the terminator cuts it short
	static uint32_t sequence_size(const char *s) {
		uint32_t code;
		return String::toUtf32(s, code);
	}

	enum CaseMode : uint32_t {
		CaseLower,
		CaseUpper,
	};

	// converts the text up to its terminator into d (room for size bytes);
	// returns the bytes written
	static uint32_t convert_case(char *d, const char *s, uint32_t size, CaseMode mode) {
		uint32_t ret = 0;
		for(uint32_t i = 0; i < size && s[i] != 0;) {
			uint8_t c = (uint8_t)s[i];
			if(c >= 0xc0) {
				uint32_t bytes = sequence_size(s + i);
				if(bytes == 0 || bytes > size - i) break;
				memcpy(d + ret, s + i, bytes);
				ret += bytes;
				i += bytes;
				continue;
			}
			if(mode == CaseLower && c >= 'A' && c <= 'Z') c = (uint8_t)(c - 'A' + 'a');
			else if(mode == CaseUpper && c >= 'a' && c <= 'z') c = (uint8_t)(c - 'a' + 'A');
			d[ret++] = (char)c;
			i++;
		}
		return ret;
	}

	String String::lower() const {
		StringStack<64> ret;
		ret.reserve(length, true);
		ret.set_length(convert_case(ret.get(), data, length, CaseLower));
		return ret;
	}

	String String::upper() const {
		StringStack<64> ret;
		ret.reserve(length, true);
		ret.set_length(convert_case(ret.get(), data, length, CaseUpper));
		return ret;
	}

	String String::capitalize(const char *delimiters, const char *spaces) const {
		StringStack<64> ret;
		ret.reserve(length, true);
		char *d = ret.get();
		uint32_t size = 0;
		bool word = true;
		for(uint32_t i = 0; i < length && data[i] != 0;) {
			uint8_t c = (uint8_t)data[i];
			if(c >= 0xc0) {
				uint32_t bytes = sequence_size(data + i);
				if(bytes == 0 || bytes > length - i) break;
				memcpy(d + size, data + i, bytes);
				size += bytes;
				i += bytes;
				word = false;
				continue;
			}
			bool start = word;
			if(spaces && strchr(spaces, c)) {
				c = ' ';
				word = true;
			} else if(delimiters && strchr(delimiters, c)) {
				word = true;
			} else {
				word = false;
			}
			if(start && c >= 'a' && c <= 'z') c = (uint8_t)(c - 'a' + 'A');
			d[size++] = (char)c;
			i++;
		}
		ret.set_length(size);
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Whole-text encodings
	 *
	\*****************************************************************************/

	// decodes the text into at most len - 1 units and a zero unit; characters
	// from limit up are skipped
	template <class Unit> static uint32_t decode_units(const char *s, Unit *d, uint32_t len, uint32_t limit) {
		if(len == 0 || d == nullptr) return 0;
		uint32_t ret = 0;
		while(ret + 1 < len && *s != 0) {
			uint32_t code;
			uint32_t bytes = String::toUtf32(s, code);
			if(bytes == 0) break;
			s += bytes;
			if(code < limit) d[ret++] = (Unit)code;
		}
		d[ret] = 0;
		return ret + 1;
	}

	uint32_t String::toUtf16(wchar_t *d, uint32_t len) const {
		return decode_units(data, d, len, 0x10000);
	}

	uint32_t String::toUtf32(uint32_t *d, uint32_t len) const {
		return decode_units(data, d, len, Maxu32);
	}

	// units up to a zero unit or len units, each encoded on its own
	template <class Unit> static String encode_units(const Unit *s, uint32_t len) {
		StringStack<64> ret;
		if(s == nullptr) return ret;
		uint32_t size = 0;
		while(size < len && s[size] != 0) size++;
		// every unit takes at least one byte
		if(len != Maxu32) ret.reserve((size < String::MaxCapacity) ? size : (uint32_t)String::MaxCapacity);
		for(uint32_t i = 0; i < size; i++) {
			String::fromUtf32(ret, (uint32_t)s[i]);
		}
		return ret;
	}

	String String::fromUtf16(const wchar_t *s, uint32_t len) {
		return encode_units(s, len);
	}

	String String::fromUtf32(const uint32_t *s, uint32_t len) {
		return encode_units(s, len);
	}

	static uint32_t url_digit(uint8_t c) {
		if(c >= '0' && c <= '9') return (uint32_t)(c - '0');
		if(c >= 'a' && c <= 'f') return (uint32_t)(c - 'a' + 10);
		if(c >= 'A' && c <= 'F') return (uint32_t)(c - 'A' + 10);
		// not a hexadecimal digit: its own byte value
		return c;
	}

	String String::fromUrl(const char *s, uint32_t len) {
		StringStack<64> ret;
		if(s == nullptr) return ret;
		const uint8_t *p = (const uint8_t*)s;
		for(uint32_t i = 0; i < len && p[i] != 0; i++) {
			if(p[i] != '%') {
				ret.append((char)p[i]);
				continue;
			}
			// an escape cut short by the end of the text ends the result
			if(len - i < 3 || p[i + 1] == 0 || p[i + 2] == 0) break;
			uint32_t value = (url_digit(p[i + 1]) * 16 + url_digit(p[i + 2])) & 0xffu;
			ret.append((char)value);
			i += 2;
		}
		return ret;
	}

	String String::fromUrl(const String &s, uint32_t len) {
		return fromUrl(s.data, (len < s.length) ? len : s.length);
	}

	/*****************************************************************************\
	 *
	 * Splitting
	 *
	\*****************************************************************************/

	StringArray String::split(const char *delimiters, uint32_t len) const {
		return StringArray(*this, delimiters, len);
	}

	StringArray String::split(const String &delimiters, uint32_t len) const {
		return StringArray(*this, delimiters, len);
	}

	void StringArray::clear() {
		delete[] strings;
		delete[] data;
		capacity = 0;
		length = 0;
		data = nullptr;
		strings = nullptr;
	}

	uint32_t StringArray::split(const char *s, const char *delimiters, uint32_t len) {
		clear();
		if(s == nullptr) return 0;
		uint32_t size = (uint32_t)strnlen(s, len);
		bool table[256] = {};
		if(delimiters) {
			for(const uint8_t *d = (const uint8_t*)delimiters; *d; d++) table[*d] = true;
		}
		table[0] = true;
		// the copy ends in its terminator, which ends the last piece
		data = new char[(size_t)size + 1];
		capacity = size + 1;
		uint32_t count = 0;
		bool inside = false;
		for(uint32_t i = 0; i < size; i++) {
			char c = s[i];
			bool delimiter = table[(uint8_t)c];
			data[i] = (delimiter) ? 0 : c;
			count += (!delimiter && !inside);
			inside = !delimiter;
		}
		data[size] = 0;
		if(count == 0) return 0;
		strings = new String[count];
		for(uint32_t i = 0; i < size;) {
			if(data[i] == 0) {
				i++;
				continue;
			}
			uint32_t piece = (uint32_t)strlen(data + i);
			strings[length++].init(data + i, (size_t)piece + 1, piece);
			i += piece;
		}
		return length;
	}

	uint32_t StringArray::split(const String &s, const char *delimiters, uint32_t len) {
		return split(s.get(), delimiters, (len < s.size()) ? len : s.size());
	}

	uint32_t StringArray::split(const String &s, const String &delimiters, uint32_t len) {
		return split(s.get(), delimiters.get(), (len < s.size()) ? len : s.size());
	}

	void StringArray::rebase(const StringArray &array) {
		strings = new String[array.length];
		for(uint32_t i = 0; i < array.length; i++) {
			const String &piece = array.strings[i];
			strings[i].init(data + (piece.get() - array.data), (size_t)piece.size() + 1, piece.size());
		}
		length = array.length;
	}

	void StringArray::copy(const StringArray &array) {
		if(&array == this) return;
		clear();
		if(array.data == nullptr) return;
		data = new char[array.capacity];
		memcpy(data, array.data, array.capacity);
		capacity = array.capacity;
		if(array.length) rebase(array);
	}

	void StringArray::copy(StringArray &&array) {
		if(&array == this) return;
		clear();
		capacity = array.capacity;
		length = array.length;
		data = array.data;
		strings = array.strings;
		array.capacity = 0;
		array.length = 0;
		array.data = nullptr;
		array.strings = nullptr;
	}

} // namespace Pelk
