/*
 * Checks the text operations of String: wildcard matching, edit distance, path handling, letter
 * case, conversion from and to code units, URL decoding and splitting. Tables of literals pin down
 * the special cases. Matching and distance are also run on thousands of short pseudo-random texts
 * and compared with plain reference functions, which define the rules in their simplest form. Long
 * inputs then exercise sizes the references would be too slow for. The last tests follow the
 * memory of StringArray through copies, moves and repeated splits.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <core/PelkString.h>

using namespace Pelk;

namespace {

	std::string str(const String &s) {
		return std::string(s.get(), s.size());
	}

	// small deterministic generator for the differential tests
	struct Random {
		// The fixed start value makes each test see the same texts in every run.
		uint32_t state = 0x12345678u;
		uint32_t next(uint32_t range) {
			// The product wraps modulo 2^32, which is well defined for unsigned values.
			state = state * 1664525u + 1013904223u;
			// The lowest bits of such a generator repeat after a few steps, so they are dropped
			// before the remainder is taken. The range must not be zero.
			return (state >> 8) % range;
		}
		// Gives 0 to max_size characters, so empty texts occur too. Callers pass small alphabets,
		// as random texts over many letters would hardly ever match each other.
		std::string text(const char *alphabet, uint32_t max_size) {
			std::string ret;
			uint32_t size = next(max_size + 1);
			uint32_t count = (uint32_t)strlen(alphabet);
			for(uint32_t i = 0; i < size; i++) ret += alphabet[next(count)];
			return ret;
		}
	};

	// the wildcard rules read step by step, recursing at every star
	bool reference_match(const char *text, const char *pattern) {
		// The flag tells whether the current alternative still fits the text up to t. Once it is
		// false, the loop keeps walking the pattern just to find the next '|'.
		const char *t = text;
		bool flag = true;
		for(const char *p = pattern;; p++) {
			char c = *p;
			// The last alternative has to use up the whole text.
			if(c == 0) return (flag && *t == 0);
			if(c == '?') {
				// At the end of the text '?' takes nothing and still fits, so "a?" matches "a".
				if(*t) t++;
				continue;
			}
			if(c == '|') {
				// An alternative in front of a '|' matches as soon as it has taken at least one
				// character, even if text is left. So "ab" matches "a|b" but not "b|a", where the
				// "a" comes last and leaves the 'b' over.
				if(flag && t > text) return true;
				flag = true;
				t = text;
				continue;
			}
			if(c == '*' && flag) {
				// The star is settled within its own alternative: the rest up to the next '|' is
				// cut out and tried alone.
				const char *e = p + 1;
				while(*e && *e != '|') e++;
				std::string sub(p + 1, e);
				// A star at the end of an alternative accepts whatever is left, even nothing.
				if(sub.empty()) return true;
				// Any other star takes at least one character. For "ho" and "h*o" it takes the
				// 'o', nothing is left for the rest, and the match fails.
				if(*t) t++;
				if(*t) {
					for(const char *i = t; *i; i++) {
						if(reference_match(i, sub.c_str())) return true;
					}
				}
				// Every position has been tried, so this alternative has failed. Going back to e -
				// 1 lets the loop's increment land on the '|' or the final zero.
				flag = false;
				p = e - 1;
				continue;
			}
			if(c != *t) flag = false;
			if(*t) t++;
		}
	}

	// The full table of the edit distance: entry [i][j] is the cost of turning the first i
	// characters of a into the first j of b.
	uint32_t reference_levenshtein(const std::string &a, const std::string &b) {
		std::vector<std::vector<uint32_t>> table(a.size() + 1, std::vector<uint32_t>(b.size() + 1));
		// Against an empty text every character costs one step, which fills the first column and
		// row.
		for(size_t i = 0; i <= a.size(); i++) table[i][0] = (uint32_t)i;
		for(size_t j = 0; j <= b.size(); j++) table[0][j] = (uint32_t)j;
		for(size_t i = 1; i <= a.size(); i++) {
			for(size_t j = 1; j <= b.size(); j++) {
				// The cheapest of a deletion, an insertion and a replacement. A replacement is
				// free when both characters are equal.
				table[i][j] = std::min({ table[i - 1][j] + 1, table[i][j - 1] + 1, table[i - 1][j - 1] + (a[i - 1] != b[j - 1]) });
			}
		}
		return table[a.size()][b.size()];
	}

	// scan: the smallest distance to the suffixes of the longer text from
	// offsets 0 to (difference of the lengths) - 1
	uint32_t reference_distance(const std::string &text, const std::string &s, bool scan) {
		// Equal lengths have no offset to try. Without this case the loops would not run and
		// Maxu32 would be returned.
		if(!scan || text.size() == s.size()) return reference_levenshtein(text, s);
		uint32_t ret = Maxu32;
		if(text.size() < s.size()) {
			// For "cd" and "abcd" the offsets are 0 and 1, with distances 2 to "abcd" and 1 to
			// "bcd". The exact suffix at offset 2 is not tried, so the result is 1 and not 0.
			for(size_t o = 0; o < s.size() - text.size(); o++) ret = std::min(ret, reference_levenshtein(text, s.substr(o)));
		} else {
			for(size_t o = 0; o < text.size() - s.size(); o++) ret = std::min(ret, reference_levenshtein(text.substr(o), s));
		}
		return ret;
	}

} // namespace

/*****************************************************************************\
 *
 * Wildcard match
 *
\*****************************************************************************/

TEST(StringPath, Match) {
	// A star inside a pattern needs a character and '?' at the end does not, which gives the
	// surprising rows. For "ab" and "a*?*" the first star takes the 'b', and nothing is left for
	// the rest. For "abc" and "*?" it can take "ab" and leave the 'c'.
	struct { const char *text; const char *pattern; bool result; } cases[] = {
		{ "hello", "h*o", true },
		{ "hello", "he?lo", true },
		{ "hello", "x|hello", true },
		{ "hello", "hello", true },
		{ "hello", "hell", false },
		{ "hello", "Hello", false },
		{ "ho", "h*o", false },
		{ "ab", "a*", true },
		{ "ab", "a?", true },
		{ "ab", "a*b", false },
		{ "axb", "a*b", true },
		{ "ab", "a|b", true },
		{ "ab", "b|a", false },
		{ "a", "a?", true },
		{ "", "", true },
		{ "", "*", true },
		{ "", "|abc", false },
		{ "", "abc|", true },
		{ "x", "", false },
		{ "image.png", "*.jpg|*.png", true },
		{ "image.gif", "*.jpg|*.png", false },
		{ "a.b.c", "*.*", true },
		{ "abc", "*?", true },
		{ "ab", "a*?*", false },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(String(c.text).match(c.pattern), c.result) << c.text << " " << c.pattern;
	}
	// from a position on; the length argument does not cut the pattern
	EXPECT_TRUE(String("dir/file.txt").match("*.txt", 1, 4));
	// From position 4 the text is "file.txt", so a pattern for the directory name can't fit.
	EXPECT_FALSE(String("dir/file.txt").match("dir*", Maxu32, 4));
}

TEST(StringPath, MatchFollowsTheRules) {
	Random random;
	// Texts of up to 8 and patterns of up to 7 characters are short enough for the recursive
	// reference.
	for(uint32_t i = 0; i < 20000; i++) {
		std::string text = random.text("ab", 8);
		std::string pattern = random.text("ab?*|", 7);
		// Stops at the first difference and prints both texts in quotes, so that an empty one can
		// be seen.
		ASSERT_EQ(String(text.c_str()).match(pattern.c_str()), reference_match(text.c_str(), pattern.c_str())) << "'" << text << "' '" << pattern << "'";
	}
}

TEST(StringPath, MatchStarsOnLongTextStayBounded) {
	// each star tries every position: plain backtracking would never end here
	std::string text(20000, 'a');
	// The text has no 'b', so the patterns ending in one must fail, after every way to place the
	// 40 stars has been ruled out. The one ending in 'a' needs at least 81 characters and fits
	// easily.
	std::string pattern;
	for(int i = 0; i < 40; i++) pattern += "a*";
	String s(text.c_str());
	EXPECT_FALSE(s.match((pattern + "b").c_str()));
	EXPECT_TRUE(s.match((pattern + "a").c_str()));
	// A failed alternative has to start again from the beginning of the text, here three times
	// over.
	EXPECT_FALSE(s.match((pattern + "b|" + pattern + "?b|" + pattern + "a?b").c_str()));

	// a long run of stars, more than any frame stack needs inline
	std::string stars(5000, '*');
	EXPECT_FALSE(String(std::string(4000, 'a').c_str()).match((stars + "a").c_str()));
	EXPECT_TRUE(String(std::string(6000, 'a').c_str()).match((stars + "a").c_str()));
}

/*****************************************************************************\
 *
 * Edit distance
 *
\*****************************************************************************/

TEST(StringPath, Distance) {
	// With scan the result can be smaller than the plain distance, as for "cd" and "abcd". It is 0
	// for equal texts, which are compared as a whole.
	struct { const char *text; const char *s; bool scan; uint32_t result; } cases[] = {
		{ "kitten", "sitting", false, 3 },
		{ "", "abc", false, 3 },
		{ "abc", "", false, 3 },
		{ "abc", "abc", true, 0 },
		{ "flaw", "lawn", false, 2 },
		// suffixes of the longer text from offsets 0 to the length difference - 1
		{ "cd", "abcd", true, 1 },
		{ "cd", "abcd", false, 2 },
		{ "abcd", "cd", true, 1 },
		{ "", "ab", true, 1 },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(String(c.text).distance(c.s, c.scan), c.result) << c.text << " " << c.s << " " << c.scan;
	}
	// Position 2 skips the "xx" and leaves "kitten".
	EXPECT_EQ(String("xxkitten").distance("sitting", false, 2), 3u);
	// A null text counts as empty, so all three characters have to be deleted.
	EXPECT_EQ(String("abc").distance(nullptr), 3u);
}

TEST(StringPath, DistanceFollowsTheTable) {
	Random random;
	for(uint32_t i = 0; i < 4000; i++) {
		std::string text = random.text("abc", 7);
		std::string s = random.text("abc", 7);
		bool scan = (random.next(2) != 0);
		ASSERT_EQ(String(text.c_str()).distance(s.c_str(), scan), reference_distance(text, s, scan)) << "'" << text << "' '" << s << "' " << scan;
	}
	// rows longer than the inline ones
	std::string a(300, 'a'), b(310, 'a');
	// The lengths differ by 10, so at least ten insertions are needed. The single 'b' can be one
	// of them and adds nothing to the distance.
	b[5] = 'b';
	EXPECT_EQ(String(a.c_str()).distance(b.c_str()), 10u);
}

// The text has three characters, so position 4 lies beyond its end, and both methods refuse it.
TEST(StringPathDeathTest, InvalidPositions) {
	String s("abc");
	EXPECT_CHECK_DEATH(s.match("*", Maxu32, 4), "String::match\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.distance("a", false, 4), "String::distance\\(\\): invalid position");
}

/*****************************************************************************\
 *
 * Paths
 *
\*****************************************************************************/

TEST(StringPath, Extension) {
	// Only the part behind the last slash or backslash is searched, so the dot in "a.b/c" does not
	// count. A name that starts with its only dot, like ".x", is all extension.
	struct { const char *text; const char *extension; } cases[] = {
		{ "a.b.c", "c" }, { "a/", "" }, { ".x", "x" }, { "a.b/c", "" }, { "C:x", "" },
		{ "dir\\f.tar", "tar" }, { "file", "" }, { "", "" }, { "a.", "" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String(c.text).extension()), c.extension) << c.text;
	}
	// A null extension removes the old one together with its dot. A name without an extension gets
	// a dot and the new one appended, even if the text is empty, and the dot in "dir.d" is left
	// alone.
	struct { const char *text; const char *ext; const char *result; } replaced[] = {
		{ "dir/a.b.jpg", "png", "dir/a.b.png" },
		{ "dir/a.b.jpg", nullptr, "dir/a.b" },
		{ "dir.d/file", nullptr, "dir.d/file" },
		{ "dir.d/file", "txt", "dir.d/file.txt" },
		{ "", "txt", ".txt" },
	};
	for(const auto &c : replaced) {
		EXPECT_EQ(str(String(c.text).extension(c.ext)), c.result) << c.text;
	}
}

TEST(StringPath, Pathname) {
	// Each ".." removes the name in front of it and is kept when there is none: in "a/../../b" the
	// first removes the 'a' and the second stays, giving "../b". A step counts only with a slash
	// behind it, so "a/.." is unchanged. A "./" at the very start stays unless a ".." follows.
	struct { const char *text; const char *result; } cases[] = {
		{ "a//b/./c/../d", "a/b/d" },
		{ "a/../../b", "../b" },
		{ "./a", "./a" },
		{ "a/./b", "a/b" },
		{ "a/..", "a/.." },
		{ "../../a", "../../a" },
		{ "/a/../b", "/b" },
		{ "a/b/../../../c", "../c" },
		{ "./../a", "../a" },
		{ "", "" },
		// the parent of the root is the root
		{ "/../x", "/x" },
		{ "/a/../../x", "/x" },
		// dots inside a name are no path steps
		{ "a../b", "a../b" },
		{ "a./b", "a./b" },
		{ "x../../y", "y" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String(c.text).pathname()), c.result) << c.text;
	}
	// longer than the inline temporary
	std::string deep;
	// 160 characters of directories that must all survive, while "x/../" at the end is removed.
	for(int i = 0; i < 40; i++) deep += "dir/";
	EXPECT_EQ(str(String((deep + "x/../y").c_str()).pathname()), deep + "y");
}

TEST(StringPath, BaseAndDirectoryNames) {
	// A backslash separates only if the text has no slash: "a/b\c" splits at the slash and keeps
	// "b\c" as the name. The directory keeps its separator, so directory and base name joined give
	// the text again.
	struct { const char *text; const char *base; const char *dir; } cases[] = {
		{ "a\\b/c", "c", "a\\b/" },
		{ "a/b\\c", "b\\c", "a/" },
		{ "a\\b", "b", "a\\" },
		{ "file", "file", "" },
		{ "dir/", "", "dir/" },
		{ "", "", "" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String(c.text).basename()), c.base) << c.text;
		EXPECT_EQ(str(String(c.text).dirname()), c.dir) << c.text;
	}
}

TEST(StringPath, Relname) {
	// The first path is cut back to the last directory both share, and every name left in it
	// becomes one "..". For "a/b/c" and "a/b" that directory is "a/", the names b and c are left,
	// and the result is "../../b". Names are compared whole, so "a/b" and "a/bc" share just "a/".
	// With nothing in common but the root, the second path is returned unchanged.
	struct { const char *path; const char *str; const char *result; } cases[] = {
		{ "a/b/", "a/c/d", "../c/d" },
		{ "a/b", "a/b/c", "../b/c" },
		{ "a/b/", "a/b/c", "c" },
		{ "a/b/", "a/b/c/d", "c/d" },
		{ "a/b", "a/bc", "../bc" },
		{ "a/b/c", "a/b", "../../b" },
		{ "a/b", "c/d", "c/d" },
		{ "/a/b", "/c", "/c" },
		{ "a/b", "a/b", "" },
		{ "", "x", "x" },
		{ nullptr, "x", "x" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String::relname(c.path, c.str)), c.result) << (c.path ? c.path : "null") << " " << c.str;
		// The overload for String objects has to agree, but it is not called for the row with the
		// null path.
		if(c.path) {
			EXPECT_EQ(str(String::relname(String(c.path), String(c.str))), c.result) << c.path << " " << c.str;
		}
	}
}

/*****************************************************************************\
 *
 * Case
 *
\*****************************************************************************/

TEST(StringPath, Case) {
	// Only ASCII letters change, and the bytes of longer sequences are copied as they are. The
	// literals are split after \x84 because the following 'B' would be read as another hexadecimal
	// digit.
	struct { const char *text; const char *lower; const char *upper; } cases[] = {
		{ "Hello World 42", "hello world 42", "HELLO WORLD 42" },
		{ "\xc3\x84" "B", "\xc3\x84" "b", "\xc3\x84" "B" },
		{ "a\xe2\x82\xac" "b", "a\xe2\x82\xac" "b", "A\xe2\x82\xac" "B" },
		// a sequence cut short by the terminator ends the result before it
		{ "Ab\xc3", "ab", "AB" },
		{ "Ab\xf0\x9f\x98", "ab", "AB" },
		// stray continuation bytes are single bytes
		{ "A\x80" "b", "a\x80" "b", "A\x80" "B" },
		{ "", "", "" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String(c.text).lower()), c.lower) << c.text;
		EXPECT_EQ(str(String(c.text).upper()), c.upper) << c.text;
	}
	std::string upper(100, 'Q');
	EXPECT_EQ(str(String(upper.c_str()).lower()), std::string(100, 'q'));
}

TEST(StringPath, Capitalize) {
	// The letter after a delimiter becomes upper case and the others keep their case, so "mIXED"
	// gives "MIXED". Characters from the spaces list are written as a space and start a new word
	// too. If a word starts with a longer sequence, it stays as it is, and the letter behind it is
	// not raised instead.
	struct { const char *text; const char *delimiters; const char *spaces; const char *result; } cases[] = {
		{ "hello world", " ", nullptr, "Hello World" },
		{ "hello_big-world", "-", "_", "Hello Big-World" },
		{ "mIXED case", " ", nullptr, "MIXED Case" },
		{ "\xc3\xa4pfel apfel", " ", nullptr, "\xc3\xa4pfel Apfel" },
		{ "one two", nullptr, nullptr, "One two" },
		{ "a b\xc3", " ", nullptr, "A B" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String(c.text).capitalize(c.delimiters, c.spaces)), c.result) << c.text;
	}
}

/*****************************************************************************\
 *
 * Whole-text encodings
 *
\*****************************************************************************/

TEST(StringPath, ToUnits) {
	// 'a', U+00E9, U+1F600, 'b'
	String s("a\xc3\xa9\xf0\x9f\x98\x80" "b");
	wchar_t w[8];
	// The count includes the final zero. U+1F600 does not fit into one 16-bit unit and is left
	// out, so 'b' follows directly after U+00E9.
	EXPECT_EQ(s.toUtf16(w, 8), 4u);
	EXPECT_EQ(w[0], L'a');
	EXPECT_EQ(w[1], (wchar_t)0xe9);
	EXPECT_EQ(w[2], L'b');
	EXPECT_EQ(w[3], 0);
	uint32_t u[8];
	EXPECT_EQ(s.toUtf32(u, 8), 5u);
	EXPECT_EQ(u[2], 0x1f600u);
	EXPECT_EQ(u[3], (uint32_t)'b');
	EXPECT_EQ(u[4], 0u);

	// at most len - 1 units and the zero
	uint32_t small[3] = { 7, 7, 7 };
	// A length of 2 leaves room for one unit and the zero. The third element has to keep its 7,
	// and a length of 0 writes nothing at all, not even the zero.
	EXPECT_EQ(s.toUtf32(small, 2), 2u);
	EXPECT_EQ(small[0], (uint32_t)'a');
	EXPECT_EQ(small[1], 0u);
	EXPECT_EQ(small[2], 7u);
	EXPECT_EQ(s.toUtf32(small, 0), 0u);
	EXPECT_EQ(small[0], (uint32_t)'a');

	// decoding stops at a sequence cut short by the terminator
	EXPECT_EQ(String("x\xe2\x82").toUtf32(u, 8), 2u);
	EXPECT_EQ(u[0], (uint32_t)'x');
	EXPECT_EQ(u[1], 0u);
	// A lone first byte of a longer sequence gives no unit, so just the zero is written and
	// counted.
	EXPECT_EQ(String("\xf0").toUtf16(w, 8), 1u);
	EXPECT_EQ(w[0], 0);
}

TEST(StringPath, FromUnits) {
	// The zero ends the text although a 'c' follows. The length is only an upper limit, so 100 is
	// accepted for this array of six: reading stops at the zero.
	const uint32_t u[] = { 'a', 0xe9, 0x1f600, 'b', 0, 'c' };
	EXPECT_EQ(str(String::fromUtf32(u)), "a\xc3\xa9\xf0\x9f\x98\x80" "b");
	EXPECT_EQ(str(String::fromUtf32(u, 2)), "a\xc3\xa9");
	EXPECT_EQ(str(String::fromUtf32(u, 100)), "a\xc3\xa9\xf0\x9f\x98\x80" "b");
	EXPECT_EQ(str(String::fromUtf32((const uint32_t*)nullptr)), "");
	const wchar_t w[] = { L'x', 0x20ac, 0 };
	EXPECT_EQ(str(String::fromUtf16(w)), "x\xe2\x82\xac");
	EXPECT_EQ(str(String::fromUtf16(w, 1)), "x");
	EXPECT_EQ(str(String::fromUtf16(nullptr)), "");

	// through the units and back
	String s("\xce\xbb x \xe2\x82\xac \xf0\x9f\x98\x80");
	// The text has seven characters, so with the zero eight of the sixteen units are used. It goes
	// through 32-bit units because toUtf16() would lose the last character.
	uint32_t units[16];
	s.toUtf32(units, 16);
	EXPECT_EQ(String::fromUtf32(units), s);
}

TEST(StringPath, FromUrl) {
	// The length cuts the input before decoding: 4 leaves "ab%4", whose escape is incomplete, and
	// 5 leaves "ab%41", which gives "abA". A decoded zero byte is dropped. Letters outside the
	// hexadecimal digits go through the same arithmetic: for "%zz" it is 122 * 16 + 122 = 2074,
	// and the low byte is 26.
	struct { const char *text; uint32_t len; std::string result; } cases[] = {
		{ "a%20b%zz", Maxu32, std::string("a b") + (char)(('z' * 16 + 'z') & 0xff) },
		{ "a+b%2Fc%2f", Maxu32, "a+b/c/" },
		{ "%00x", Maxu32, "x" },
		// an escape cut short ends the result without its '%'
		{ "ab%", Maxu32, "ab" },
		{ "ab%4", Maxu32, "ab" },
		{ "ab%41c", 4, "ab" },
		{ "ab%41c", 5, "abA" },
		{ "ab%41c", 6, "abAc" },
		{ "abc", 2, "ab" },
		{ "", Maxu32, "" },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(str(String::fromUrl(c.text, c.len)), c.result) << c.text << " " << c.len;
		EXPECT_EQ(str(String::fromUrl(String(c.text), c.len)), c.result) << c.text << " " << c.len;
	}
	EXPECT_EQ(str(String::fromUrl(nullptr)), "");
}

/*****************************************************************************\
 *
 * Splitting
 *
\*****************************************************************************/

namespace {

	std::vector<std::string> pieces(const StringArray &array) {
		std::vector<std::string> ret;
		for(const String &s : array) ret.push_back(str(s));
		return ret;
	}

	// every string stands on the array's own copy, without owning it
	bool stands_on(const StringArray &array, const char *begin, const char *end) {
		for(const String &s : array) {
			// A piece must not own memory, must lie inside the given range and must be followed by
			// a zero. The zero can only be there if the delimiters were overwritten in the array's
			// own copy of the text.
			if(s.allocator() || s.get() < begin || s.get() + s.size() > end || s.get()[s.size()] != 0) return false;
		}
		return true;
	}

} // namespace

TEST(StringPath, Split) {
	using Pieces = std::vector<std::string>;
	// The length limits the text and not the number of pieces: 3 leaves "a,b" of "a,b,,c". Runs of
	// delimiters give no empty pieces, and without delimiters the whole text is one piece.
	struct { const char *text; const char *delimiters; uint32_t len; Pieces result; } cases[] = {
		{ " a,, b ", " ,", Maxu32, { "a", "b" } },
		{ "a,b,,c", ",", Maxu32, { "a", "b", "c" } },
		{ "a,b,,c", ",", 3, { "a", "b" } },
		{ "abc", ",", Maxu32, { "abc" } },
		{ ",,,", ",", Maxu32, {} },
		{ "", ",", Maxu32, {} },
		{ "a b", nullptr, Maxu32, { "a b" } },
	};
	for(const auto &c : cases) {
		StringArray array = String(c.text).split(c.delimiters, c.len);
		EXPECT_EQ(pieces(array), c.result) << c.text;
		EXPECT_EQ(array.size(), (uint32_t)c.result.size());
		EXPECT_EQ((bool)array, !c.result.empty());
		// Splitting into an existing array must give the same pieces, and the call returns their
		// number.
		StringArray direct;
		EXPECT_EQ(direct.split(c.text, c.delimiters, c.len), (uint32_t)c.result.size());
		EXPECT_EQ(pieces(direct), c.result);
	}
	StringArray array = String("x:y").split(String(":"));
	ASSERT_EQ(array.size(), 2u);
	EXPECT_EQ(array[0], "x");
	EXPECT_EQ(array.get(1), "y");
	EXPECT_EQ(StringArray(nullptr, ",").size(), 0u);
}

TEST(StringPath, SplitArrayCopies) {
	std::string text;
	for(int i = 0; i < 50; i++) text += "piece" + std::to_string(i) + " ";
	StringArray source(text.c_str(), " ");
	ASSERT_EQ(source.size(), 50u);
	// The text does not start with a delimiter, so the first piece marks the beginning of the
	// array's memory.
	const char *begin = source[0].get();
	EXPECT_TRUE(stands_on(source, begin, begin + text.size()));

	StringArray copy(source);
	ASSERT_EQ(pieces(copy), pieces(source));
	// Equal addresses would mean that the copy points into the memory of the source and would be
	// left dangling once the source is gone.
	EXPECT_NE(copy[0].get(), source[0].get());
	EXPECT_TRUE(stands_on(copy, copy[0].get(), copy[0].get() + text.size()));

	StringArray assigned;
	assigned = copy;
	// Assigns the array to itself through a reference. The assignment must not release its memory
	// before reading the pieces from it.
	const StringArray &same = assigned;
	assigned = same;
	EXPECT_EQ(pieces(assigned), pieces(source));

	// After a move the source must be empty, since its pieces would otherwise point into memory
	// that now belongs to another array.
	StringArray moved(std::move(copy));
	EXPECT_EQ(copy.size(), 0u);
	EXPECT_TRUE(copy.empty());
	EXPECT_EQ(pieces(moved), pieces(source));
	assigned = std::move(moved);
	EXPECT_EQ(moved.size(), 0u);
	EXPECT_EQ(pieces(assigned), pieces(source));

	// splitting again replaces the pieces
	EXPECT_EQ(assigned.split(String("a-b"), "-"), 2u);
	EXPECT_EQ(pieces(assigned), (std::vector<std::string>{ "a", "b" }));
	assigned.clear();
	EXPECT_EQ(assigned.size(), 0u);
	// A cleared array can still be used in a loop, which then runs zero times.
	EXPECT_EQ(assigned.begin(), assigned.end());
}
