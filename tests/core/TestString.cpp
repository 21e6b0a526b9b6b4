/*
 * Checks the string class through plain tables of inputs and expected results, mostly on text but
 * also on which buffer holds it. Strings are seen in four storage states: the shared null text, an
 * owned heap buffer, a foreign buffer set by init(), and the inline array of a StringStack. Tests
 * tell these apart by comparing get() with known addresses and by reading allocator() and
 * memory(). Several tests look at a string after it was moved from, so its state is part of the
 * expected behaviour. The last test covers calls whose checks must end the process.
 */
#include <cstring>
#include <memory>
#include <string>

#include <NorvaneTest.h>

#include <core/PelkString.h>

using namespace Pelk;

namespace {

	// constant initialisation: usable before any dynamic initialiser runs
	constinit String early_string;
	// The initialiser runs before main() and stores what it saw, so EmptyStates can test later
	// that both strings already read as empty at that time. The string it reads is constinit, so
	// the order of dynamic initialisers does not matter to it.
	const bool null_ready_early = (String::null.size() == 0 && String::null.get()[0] == 0 && early_string.get()[0] == 0);

	// true when the text lies inside the object itself
	template <class Type> bool is_inside(const Type &s) {
		const char *p = s.get();
		return (p >= (const char*)&s && p < (const char*)&s + sizeof(s));
	}

	// Builds the copy from size(), not from the terminator, so a wrong length or a zero inside the
	// text shows up in the comparison, where EXPECT_STREQ would stop at the first zero.
	std::string str(const String &s) {
		return std::string(s.get(), s.size());
	}

} // namespace

TEST(String, EmptyStates) {
	EXPECT_TRUE(null_ready_early);
	String s;
	EXPECT_STREQ(s.get(), "");
	EXPECT_EQ(s.size(), 0u);
	EXPECT_TRUE(s.empty());
	EXPECT_FALSE((bool)s);
	EXPECT_FALSE(s.allocator());
	EXPECT_EQ(s.memory(), 0u);
	EXPECT_EQ(s.get(), String::null.get());
	// None of these calls has anything to store, so none may allocate. The address and the zero
	// capacity checked afterwards prove that the string still stands on the shared null text.
	s.release();
	s.clear();
	s.shrink();
	s.append("");
	s.append((const char*)nullptr);
	s.append('\0');
	s.resize(0);
	EXPECT_EQ(s.get(), String::null.get());
	EXPECT_EQ(s.memory(), 0u);
	// The null text is shared, so a terminator or character written through one empty string would
	// show in others. Its bytes are read again after all the calls above.
	EXPECT_EQ(String::null.get()[0], 0);
	EXPECT_EQ(String::null.get()[1], 0);
}

TEST(String, StackHoldsItsCapacityInline) {
	StringStack<64> s;
	// One of the 64 bytes belongs to the terminator, so 63 characters fill the array and memory()
	// reports 63. The next append has to move the text to the heap.
	for(int i = 0; i < 63; i++) s.append((char)('a' + i % 26));
	EXPECT_EQ(s.size(), 63u);
	EXPECT_EQ(s.memory(), 63u);
	EXPECT_FALSE(s.allocator());
	EXPECT_TRUE(is_inside(s));
	std::string expected = str(s);

	s.append('!');
	EXPECT_TRUE(s.allocator());
	EXPECT_FALSE(is_inside(s));
	EXPECT_EQ(str(s), expected + "!");

	// The same rule at an odd size: 30 characters and the terminator fill 31 bytes, and the 31st
	// character leaves the array.
	StringStack<31> small("123456789012345678901234567890");
	EXPECT_EQ(small.size(), 30u);
	EXPECT_TRUE(is_inside(small));
	small.append('x');
	EXPECT_FALSE(is_inside(small));
}

TEST(String, GrowthRules) {
	// The capacities follow n + n / 2 + 1 with a floor of 64: 41 gives 62 and is raised to 64, 42
	// gives exactly 64, 43 gives 43 + 21 + 1 = 65, and 1000 gives 1501.
	struct { uint32_t reserve; uint32_t capacity; } cases[] = {
		{ 1, 64 }, { 41, 64 }, { 42, 64 }, { 43, 65 }, { 64, 97 }, { 100, 151 }, { 1000, 1501 },
	};
	for(const auto &c : cases) {
		String s;
		s.reserve(c.reserve);
		EXPECT_EQ(s.memory(), c.capacity) << c.reserve;
		EXPECT_TRUE(s.allocator());
		EXPECT_STREQ(s.get(), "");
	}

	// copying grows by half again, resizing and inserting to the exact size
	String copied(std::string(100, 'x').c_str());
	EXPECT_EQ(copied.memory(), 151u);
	String sized(70, 'y');
	EXPECT_EQ(sized.memory(), 70u);
	EXPECT_EQ(str(sized), std::string(70, 'y'));
	String reserved;
	// The third argument selects the growing form: 70 + 35 + 1 = 106, where the plain constructor
	// above stops at 70.
	reserved.resize(70, 'z', true);
	EXPECT_EQ(reserved.memory(), 106u);

	String s(std::string(60, 'a').c_str());
	// Shrinking to the exact 60 first leaves no spare room, so the insert of 10 must reallocate
	// and the result of 70 shows the exact growth.
	s.shrink();
	EXPECT_EQ(s.memory(), 60u);
	EXPECT_TRUE(s.allocator());
	s.insert(30, "0123456789");
	EXPECT_EQ(s.memory(), 70u);
	EXPECT_EQ(str(s), std::string(30, 'a') + "0123456789" + std::string(30, 'a'));

	// within the capacity nothing moves
	const char *before = s.get();
	// 60 characters remain after both calls, which fits the capacity of 70, so the pointer taken
	// before must still be valid.
	s.removeBack(20);
	s.append("0123456789");
	EXPECT_EQ(s.get(), before);

	// Shrinking an empty string gives up its heap buffer and returns to the shared null text.
	s.clear();
	s.shrink();
	EXPECT_FALSE(s.allocator());
	EXPECT_EQ(s.get(), String::null.get());
}

TEST(String, ReserveKeepsOrDiscardsText) {
	String s("keep");
	s.reserve(200);
	EXPECT_STREQ(s.get(), "keep");
	// With the second argument true the text need not survive, so just the length and the capacity
	// are checked, not the characters.
	s.reserve(400, true);
	EXPECT_EQ(s.size(), 4u);
	EXPECT_GE(s.memory(), 400u);
	s.resize(2);
	// Growing from 2 to 5 fills the new positions 2 to 4 with the given character and puts the
	// terminator at 5.
	s.resize(5, '-');
	EXPECT_EQ(s.size(), 5u);
	EXPECT_EQ(s.get()[5], 0);
	EXPECT_EQ(std::string(s.get() + 2), "---");
}

TEST(String, MoveTakesOnlyOwnedBuffers) {
	// the move constructor takes the record as it is
	String heap(std::string(100, 'h').c_str());
	const char *buffer = heap.get();
	String moved(std::move(heap));
	EXPECT_EQ(moved.get(), buffer);
	// The source must let go of the buffer, or two strings would own it. It falls back to the
	// shared null text.
	EXPECT_EQ(heap.get(), String::null.get());
	EXPECT_EQ(heap.size(), 0u);

	// move() takes an owned buffer and copies any other text
	char external[16] = "external";
	String view;
	view.init(external, sizeof(external), 8);
	String target("x");
	target.move(std::move(view));
	EXPECT_STREQ(target.get(), "external");
	EXPECT_NE(target.get(), external);
	// The view still stands on the caller's array, since its text was copied and not taken.
	EXPECT_EQ(view.get(), external);

	String assigned;
	assigned = std::move(moved);
	EXPECT_EQ(assigned.get(), buffer);
	EXPECT_TRUE(moved.empty());

	// a stack on its inline array is copied; one on the heap hands the heap over
	StringStack<64> inline_stack("short");
	String from_inline(std::move(inline_stack));
	EXPECT_STREQ(from_inline.get(), "short");
	// The inline array dies with its stack object, so a String that took its address would dangle.
	// The text must be copied, and the source stays on its own array.
	EXPECT_FALSE(is_inside(from_inline));
	EXPECT_TRUE(is_inside(inline_stack));

	// 40 characters exceed the 16-byte array, so this stack object already owns a heap buffer that
	// can be handed over.
	StringStack<16> heap_stack(std::string(40, 's').c_str());
	const char *stack_buffer = heap_stack.get();
	String from_heap(std::move(heap_stack));
	EXPECT_EQ(from_heap.get(), stack_buffer);
	EXPECT_TRUE(heap_stack.empty());

	// stack to stack: back on the own array, then copy or take
	StringStack<64> a(std::string(100, 'a').c_str());
	StringStack<64> b("b text");
	// The 100 characters put a on the heap, while b is inline. Afterwards a holds the copied text
	// in its own array again.
	a.move(std::move(b));
	EXPECT_STREQ(a.get(), "b text");
	EXPECT_TRUE(is_inside(a));
	StringStack<64> c(std::string(100, 'c').c_str());
	const char *c_buffer = c.get();
	b = std::move(c);
	EXPECT_EQ(b.get(), c_buffer);
	EXPECT_TRUE(c.empty());
	// After giving its buffer away a stack object stands on the shared null text, not on its
	// inline array.
	EXPECT_EQ(c.get(), String::null.get());

	// a result built in a temporary stack hands its heap buffer over
	String long_result = String(std::string(80, 'r').c_str()) + "tail";
	EXPECT_EQ(long_result.size(), 84u);
	EXPECT_TRUE(long_result.allocator());
}

TEST(String, CopiesAndSelfAssignment) {
	String a("text");
	String b(a);
	EXPECT_NE(a.get(), b.get());
	EXPECT_EQ(a, b);
	b = a;
	String &alias = b;
	// The alias makes this a self assignment, and the next line passes the string's own text as a
	// C string. Freeing or clearing the target before reading the source would lose the text in
	// both.
	b = alias;
	b = b.get();
	EXPECT_STREQ(b.get(), "text");
	b = (const char*)nullptr;
	EXPECT_TRUE(b.empty());
	b.copy("abcdef", 3);
	EXPECT_STREQ(b.get(), "abc");
	b.copy(a, 2);
	EXPECT_STREQ(b.get(), "te");
	// Source and destination overlap by one character: "te" copied from its second character gives
	// "e".
	b.copy(b.get() + 1);
	EXPECT_STREQ(b.get(), "e");
	StringStack<8> s1(a);
	StringStack<8> s2(s1);
	s2 = "other";
	s1 = s2;
	EXPECT_STREQ(s1.get(), "other");
	EXPECT_TRUE(is_inside(s1));
}

TEST(String, SwapKeepsInlineArrays) {
	String a("plain a");
	String b(std::string(100, 'b').c_str());
	const char *pa = a.get();
	const char *pb = b.get();
	// Two plain strings exchange their records, so the pointers change sides and no text is
	// copied.
	swap(a, b);
	EXPECT_EQ(a.get(), pb);
	EXPECT_EQ(b.get(), pa);

	// a record exchange would leave the string pointing into the stack object
	auto stack = std::make_unique<StringStack<64>>("stack text");
	String heap(std::string(90, 'h').c_str());
	swap(heap, *stack);
	EXPECT_STREQ(heap.get(), "stack text");
	EXPECT_EQ(str(*stack), std::string(90, 'h'));
	// The stack object is destroyed before the string is read again, so a pointer left into its
	// array would show here.
	stack.reset();
	EXPECT_STREQ(heap.get(), "stack text");

	StringStack<32> s1("one");
	StringStack<32> s2("two");
	s1.swap(s2);
	EXPECT_STREQ(s1.get(), "two");
	EXPECT_STREQ(s2.get(), "one");
	EXPECT_TRUE(is_inside(s1));
	EXPECT_TRUE(is_inside(s2));
}

TEST(String, ExternalBuffersAndViews) {
	char buffer[16];
	memcpy(buffer, "abc", 4);
	String s;
	// 16 bytes leave room for 15 characters, as the terminator needs one. The 3 present and the 12
	// appended fill it exactly, and the next character moves the text to an owned buffer while the
	// foreign one keeps its old content.
	s.init(buffer, sizeof(buffer), 3);
	EXPECT_EQ(s.get(), buffer);
	EXPECT_EQ(s.memory(), 15u);
	EXPECT_FALSE(s.allocator());
	s.append("0123456789ab");
	EXPECT_EQ(s.get(), buffer);
	EXPECT_STREQ(buffer, "abc0123456789ab");
	s.append('!');
	EXPECT_TRUE(s.allocator());
	EXPECT_STREQ(s.get(), "abc0123456789ab!");
	EXPECT_STREQ(buffer, "abc0123456789ab");
	s.init(nullptr, 10, 0);
	EXPECT_EQ(s.get(), String::null.get());

	// a view stands on another string's text; its destruction leaves the text alone
	String owner("viewed text");
	{
		String view;
		view.init(owner);
		EXPECT_EQ(view.get(), owner.get());
		EXPECT_EQ(view, "viewed text");
	}
	EXPECT_STREQ(owner.get(), "viewed text");

	// release on a foreign buffer empties it, release on an owned one frees it
	String foreign;
	foreign.init(buffer, sizeof(buffer), 3);
	// The string does not own this memory, so it keeps the pointer and just writes a terminator at
	// the front.
	foreign.release();
	EXPECT_EQ(foreign.get(), buffer);
	EXPECT_EQ(buffer[0], 0);
	owner.release();
	EXPECT_EQ(owner.get(), String::null.get());
}

TEST(String, Editing) {
	String s("hello");
	// Appending a zero character is ignored, so no zero ends up between "hello" and the space.
	s.append('\0');
	s += ' ';
	s += "world";
	s.append("!!!", 1);
	EXPECT_EQ(str(s), "hello world!");
	s.insert(0, ">> ");
	s.insert(s.size(), " <<");
	// Position 8 lies just behind ">> hello", and the limit of 2 takes two of the three dashes.
	// The null insert after it changes nothing.
	s.insert(8, String("---"), 2);
	s.insert(3, (const char*)nullptr);
	EXPECT_EQ(str(s), ">> hello-- world! <<");
	s.remove(8, 2);
	s.remove(0, 3);
	s.removeBack(3);
	EXPECT_EQ(str(s), "hello world!");
	s.reverse();
	EXPECT_EQ(str(s), "!dlrow olleh");
	// The arguments are a position and a length: characters 1 to 5, "dlrow", turn into "world" and
	// the rest stays.
	s.reverse(1, 5);
	EXPECT_EQ(str(s), "!world olleh");
	s.remove(6);
	EXPECT_EQ(str(s), "!world");
	s.remove();
	EXPECT_TRUE(s.empty());

	String t("abc");
	EXPECT_EQ(t.front(), 'a');
	EXPECT_EQ(t.back(), 'c');
	// back() counts from the end, with 0 as the last character, so 2 is the first of three.
	EXPECT_EQ(t.back(2), 'a');
	t[1] = 'X';
	t.get(2) = 'Y';
	EXPECT_EQ(str(t), "aXY");
}

TEST(String, EditingWithItsOwnText) {
	// growing moves the buffer under a source range of the own text
	String s("0123456789");
	s.reserve(10);
	// Each pass doubles the text: 10, 20, 40, 80, 160. The source is the very buffer that growing
	// replaces, so it must be read before the old one is gone.
	for(int i = 0; i < 4; i++) s.append(s);
	EXPECT_EQ(s.size(), 160u);
	std::string expected;
	for(int i = 0; i < 16; i++) expected += "0123456789";
	EXPECT_EQ(str(s), expected);

	String t("abcdef");
	t.append(t.get() + 2, 3);
	EXPECT_EQ(str(t), "abcdefcde");
	// The source "defc" starts behind the insert position, so opening the gap shifts it. The
	// expected text holds the four characters as they were before the shift.
	t.insert(1, t.get() + 3, 4);
	EXPECT_EQ(str(t), "adefcbcdefcde");
	// The whole text goes into its own middle, so the source lies on both sides of the gap:
	// "adef", then all 13 characters, then the remaining 9.
	t.insert(4, t);
	EXPECT_EQ(str(t), "adefadefcbcdefcdecbcdefcde");

	StringStack<16> u("xyz");
	u.insert(0, u.get(), 3);
	u.insert(0, u.get(), 6);
	// The lengths run 3, 6, 12, 24, so this last insert outgrows the 15 characters of the inline
	// array while its source still lies there.
	u.insert(0, u.get(), 12);
	EXPECT_EQ(str(u), "xyzxyzxyzxyzxyzxyzxyzxyz");
}

TEST(String, Searches) {
	const uint32_t none = Maxu32;
	struct { const char *text; char c; uint32_t pos; uint32_t find; uint32_t rfind; uint32_t count; } chars[] = {
		{ "abca", 'a', 0, 0, 3, 2 },
		{ "abca", 'a', 1, 3, 3, 1 },
		{ "abca", 'a', 4, none, 3, 0 },
		{ "abcd", 'a', 2, none, none, 0 },
		{ "abcd", 'z', 0, none, none, 0 },
		{ "", 'a', 0, none, none, 0 },
	};
	for(const auto &c : chars) {
		String s(c.text);
		EXPECT_EQ(s.find(c.c, c.pos), c.find) << c.text << " " << c.pos;
		EXPECT_EQ(s.count(c.c, c.pos), c.count) << c.text << " " << c.pos;
		// rfind examines the last pos positions (default: all)
		EXPECT_EQ(s.rfind(c.c, (c.pos) ? c.pos : Maxu32), c.rfind) << c.text << " " << c.pos;
	}
	EXPECT_EQ(String("abca").rfind('a', 2), 3u);
	EXPECT_EQ(String("abcd").rfind('a', 2), none);
	// An explicit 0 examines no position at all, which is why the loop above passes Maxu32 for
	// table rows with position 0.
	EXPECT_EQ(String("abca").rfind('a', 0), none);

	// Counting does not overlap: "aa" occurs twice in "aaaa", and once from position 1. An empty
	// search text is found at the start position unless that is the end, rfind gives the last
	// character's index, and count gives 0.
	struct { const char *text; const char *s; uint32_t pos; uint32_t find; uint32_t rfind; uint32_t count; } strings[] = {
		{ "aaaa", "aa", 0, 0, 2, 2 },
		{ "aaaa", "aa", 1, 1, 2, 1 },
		{ "abcabc", "bc", 0, 1, 4, 2 },
		{ "abcabc", "bc", 2, 4, 4, 1 },
		{ "abcabc", "abcd", 0, none, none, 0 },
		{ "abcabc", "", 3, 3, 5, 0 },
		{ "abc", "", 3, none, 2, 0 },
		{ "", "a", 0, none, none, 0 },
	};
	for(const auto &c : strings) {
		String s(c.text);
		EXPECT_EQ(s.find(c.s, c.pos), c.find) << c.text << " " << c.s;
		EXPECT_EQ(s.rfind(c.s), c.rfind) << c.text << " " << c.s;
		EXPECT_EQ(s.count(c.s, c.pos), c.count) << c.text << " " << c.s;
	}
	// a text of near misses still finds the match and counts every one
	std::string misses;
	for(int i = 0; i < 100; i++) misses += "ab";
	String near((misses + "abc" + misses + "abc").c_str());
	// The 100 pairs take 200 characters, so the first match is at 200 and the second at 200 + 3 +
	// 200 = 403. "ab" occurs once in each pair and each "abc", 202 in all.
	EXPECT_EQ(near.find("abc"), 200u);
	EXPECT_EQ(near.find("abc", 201), 403u);
	EXPECT_EQ(near.count("abc"), 2u);
	EXPECT_EQ(near.count("ab"), 202u);
	EXPECT_TRUE(near.contains("babc", Maxu32, 150));
	EXPECT_EQ(near.find("abd"), none);

	// the window of rfind counts start positions from the last character
	EXPECT_EQ(String("abcabc").rfind("ab", 2), none);
	EXPECT_EQ(String("abcabc").rfind("ab", 3), 3u);

	// The length limits how much of the searched text counts, so "abc" cut to 2 matches "abx";
	// Maxu32 means all of it. At the end of the text an empty prefix still begins there but is not
	// contained.
	struct { const char *text; const char *s; uint32_t len; uint32_t pos; bool begins; bool contains; } prefixes[] = {
		{ "abx", "abc", 2, 0, true, true },
		{ "abx", "abc", Maxu32, 0, false, false },
		{ "xabc", "abc", Maxu32, 1, true, true },
		{ "xabc", "abc", Maxu32, 0, false, true },
		{ "ab", "abc", Maxu32, 0, false, false },
		{ "abc", "", Maxu32, 3, true, false },
		{ "abc", "", Maxu32, 0, true, true },
		{ "abcabc", "ca", Maxu32, 2, true, true },
		{ "abcabc", "ca", Maxu32, 3, false, false },
	};
	for(const auto &c : prefixes) {
		String s(c.text);
		EXPECT_EQ(s.begins(c.s, c.len, c.pos), c.begins) << c.text << " " << c.s << " " << c.pos;
		EXPECT_EQ(s.contains(c.s, c.len, c.pos), c.contains) << c.text << " " << c.s << " " << c.pos;
	}
}

TEST(String, CompareAndOperators) {
	struct { const char *a; const char *b; int sign; } cases[] = {
		{ "abc", "abc", 0 },
		{ "abc", "abd", -1 },
		{ "abd", "abc", 1 },
		{ "ab", "abc", -1 },
		{ "abc", "ab", 1 },
		{ "", "", 0 },
		{ "", "a", -1 },
		{ "\xe9", "z", 1 },
		{ "z", "\xe9", -1 },
	};
	for(const auto &c : cases) {
		String a(c.a);
		String b(c.b);
		// Bytes compare as unsigned, so 0xe9 sorts after 'z' even where char is signed. The size
		// of the difference is reduced to its sign for the table.
		int32_t diff = a.compare(c.b);
		EXPECT_EQ((diff > 0) - (diff < 0), c.sign) << c.a << " " << c.b;
		EXPECT_EQ(a == b, c.sign == 0);
		EXPECT_EQ(a == c.b, c.sign == 0);
		EXPECT_EQ(c.a == b, c.sign == 0);
		EXPECT_EQ(a != b, c.sign != 0);
		EXPECT_EQ(a < b, c.sign < 0);
		EXPECT_EQ(a < c.b, c.sign < 0);
		EXPECT_EQ(c.a < b, c.sign < 0);
		EXPECT_EQ(a > b, c.sign > 0);
		EXPECT_EQ(a > c.b, c.sign > 0);
		EXPECT_EQ(c.a > b, c.sign > 0);
	}
	// The second argument is a start position in the string itself: "hello" from 2 is "llo".
	EXPECT_EQ(String("hello").compare("llo", 2), 0);
	EXPECT_EQ(String("a").compare("c"), -2);

	// a null C string is the empty string
	const char *null = nullptr;
	String empty;
	String text("a");
	EXPECT_TRUE(empty == null);
	EXPECT_TRUE(null == empty);
	EXPECT_FALSE(text == null);
	EXPECT_FALSE(null == text);
	EXPECT_FALSE(empty < null);
	EXPECT_FALSE(text < null);
	EXPECT_FALSE(null < empty);
	EXPECT_TRUE(null < text);
	EXPECT_FALSE(null > text);
	EXPECT_TRUE(text > null);

	// the text before an embedded zero is compared
	String zero("ab");
	// The size becomes 4 with two zeros behind "ab", yet the comparison ends at the first zero.
	zero.resize(4, 0);
	EXPECT_TRUE(zero == "ab");

	EXPECT_EQ(str(String("ab") + "cd"), "abcd");
	EXPECT_EQ(str("ab" + String("cd")), "abcd");
	EXPECT_EQ(str(String("ab") + String("cd")), "abcd");
	EXPECT_EQ(str(String("ab") + null), "ab");
}

TEST(String, SubstringAndReplace) {
	String s("one two one two");
	EXPECT_EQ(str(s.substring(4, 3)), "two");
	EXPECT_EQ(str(s.substring(8)), "one two");
	// A position equal to the size is valid and gives an empty string.
	EXPECT_EQ(str(s.substring(15)), "");

	// Matches are taken from left to right and inserted text is not searched again: in "aaa" the
	// first "aa" becomes "aaaa" and the single 'a' left over follows, five in all. A null
	// replacement deletes the match.
	struct { const char *text; const char *before; const char *after; uint32_t pos; const char *result; } cases[] = {
		{ "one two one two", "one", "1", 0, "1 two 1 two" },
		{ "one two one two", "one", "1", 1, "one two 1 two" },
		{ "one two", "two", "", 0, "one " },
		{ "aaaa", "aa", "b", 0, "bb" },
		{ "aaa", "aa", "aaaa", 0, "aaaaa" },
		{ "abc", "", "x", 0, "abc" },
		{ "abc", "abcd", "x", 0, "abc" },
		{ "abc", "c", nullptr, 0, "ab" },
	};
	for(const auto &c : cases) {
		String text(c.text);
		EXPECT_EQ(str(text.replace(c.before, c.after, c.pos)), c.result) << c.text << " " << c.before;
		EXPECT_EQ(str(text.replace(String(c.before), String(c.after), c.pos)), c.result) << c.text << " " << c.before;
	}

	String a("banana");
	EXPECT_EQ(str(a.replace('a', 'o')), "bonono");
	// A zero as the new character removes the matches instead of writing terminators into the
	// text.
	EXPECT_EQ(str(a.replace('a', 0)), "bnn");
	EXPECT_EQ(str(a.replace('a', 'o', 2)), "banono");
	EXPECT_EQ(str(a), "banana");
}

TEST(String, Utf8Decoding) {
	struct { const char *bytes; uint32_t code; uint32_t size; } cases[] = {
		{ "A", 0x41, 1 },
		{ "\x7f", 0x7f, 1 },
		{ "\xc3\xa9", 0xe9, 2 },
		{ "\xdf\xbf", 0x7ff, 2 },
		{ "\xe0\xa4\x80", 0x900, 3 },
		{ "\xef\xbf\xbf", 0xffff, 3 },
		{ "\xf0\x9f\x98\x80", 0x1f600, 4 },
		{ "\xf4\x8f\xbf\xbf", 0x10ffff, 4 },
		{ "\xf8\x88\x80\x80\x80", 0x200000, 5 },
		{ "\xfd\xbf\xbf\xbf\xbf\xbf", 0x7fffffff, 6 },
		// a stray continuation byte is taken unchanged
		{ "\x80", 0x80, 1 },
		{ "\xbf", 0xbf, 1 },
		// sequences cut short by the terminator
		{ "\xc3", 0, 0 },
		{ "\xe0\xa4", 0, 0 },
		{ "\xf0\x9f\x98", 0, 0 },
		{ "\xf0", 0, 0 },
		{ "\xfd\xbf\xbf\xbf\xbf", 0, 0 },
		{ "", 0, 1 },
	};
	for(const auto &c : cases) {
		// an exact-size copy: any read past the terminator is an overflow
		size_t len = strlen(c.bytes);
		std::unique_ptr<char[]> bytes(new char[len + 1]);
		memcpy(bytes.get(), c.bytes, len + 1);
		// The odd start value proves that the code is written on failure too: a sequence cut short
		// must give code 0 and size 0, while the empty text gives code 0 and size 1.
		uint32_t code = 12345;
		EXPECT_EQ(String::toUtf32(bytes.get(), code), c.size) << len;
		EXPECT_EQ(code, c.code) << len;
	}
}

TEST(String, Utf8Encoding) {
	struct { uint32_t code; const char *bytes; } cases[] = {
		{ 0x24, "$" },
		{ 0xe9, "\xc3\xa9" },
		{ 0x7ff, "\xdf\xbf" },
		{ 0x800, "\xe0\xa0\x80" },
		{ 0x20ac, "\xe2\x82\xac" },
		{ 0x1f600, "\xf0\x9f\x98\x80" },
		{ 0x10ffff, "\xf4\x8f\xbf\xbf" },
		{ 0x200000, "\xf8\x88\x80\x80\x80" },
		{ 0x4000000, "\xfc\x84\x80\x80\x80\x80" },
		{ 0x7fffffff, "\xfd\xbf\xbf\xbf\xbf\xbf" },
	};
	for(const auto &c : cases) {
		String s("<");
		EXPECT_EQ(String::fromUtf32(s, c.code), strlen(c.bytes)) << c.code;
		EXPECT_EQ(str(s), std::string("<") + c.bytes) << c.code;
	}
	String s;
	// The code 0 reports one byte, matching what decoding a terminator returns, but adds nothing
	// to the string.
	EXPECT_EQ(String::fromUtf32(s, 0), 1u);
	EXPECT_TRUE(s.empty());

	// every length round trips
	for(uint64_t code = 1; code <= 0x7fffffff; code = code * 3 + 1) {
		String t;
		uint32_t size = String::fromUtf32(t, (uint32_t)code);
		uint32_t decoded = 0;
		EXPECT_EQ(String::toUtf32(t.get(), decoded), size) << code;
		EXPECT_EQ(decoded, code);
	}

	const uint32_t units[] = { 0x48, 0xe9, 0x20ac, 0x1f600, 0, 0x41 };
	// Without a length the zero unit ends the conversion, so the last unit is not taken. The next
	// line stops after two units instead.
	EXPECT_EQ(str(String(units)), "H\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
	EXPECT_EQ(str(String(units, 2)), "H\xc3\xa9");
	EXPECT_EQ(str(String(L"h\u00e9")), "h\xc3\xa9");
	// Three characters of three bytes each make 9 bytes, more than the 7 the inline array holds,
	// so the conversion has to grow the string as it goes.
	EXPECT_EQ(str(StringStack<8>(L"\u20ac\u20ac\u20ac")), "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac");
	EXPECT_TRUE(String((const wchar_t*)nullptr).empty());
}

// The expected messages are regular expressions, hence the escaped brackets. Positions may equal
// the size, as tests above rely on, so with "abc" the first refused one is 4, while for the index
// operator it is already 3.
TEST(StringDeathTest, InvariantChecks) {
	String s("abc");
	EXPECT_CHECK_DEATH(s[3], "String::operator\\[\\]\\(\\): invalid index");
	EXPECT_CHECK_DEATH(s.get(5), "String::get\\(\\): invalid index");
	EXPECT_CHECK_DEATH(String().back(), "String::back\\(\\): invalid index");
	EXPECT_CHECK_DEATH(s.insert(4, "x"), "String::insert\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.remove(1, 3), "String::remove\\(\\): invalid length");
	EXPECT_CHECK_DEATH(s.removeBack(4), "String::removeBack\\(\\): invalid length");
	EXPECT_CHECK_DEATH(s.substring(4), "String::substring\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.find('a', 4), "String::find\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.rfind('a', 4), "String::rfind\\(\\): invalid position");
	EXPECT_CHECK_DEATH(s.reserve(0x7fffffffu), "String::reserve\\(\\): invalid size");
	[[maybe_unused]] char buffer[4] = {};
	// Four characters in a 4-byte buffer would leave no room for the terminator, so the length
	// must be below the buffer size.
	EXPECT_CHECK_DEATH(s.init(buffer, 4, 4), "String::init\\(\\): invalid length");
}
