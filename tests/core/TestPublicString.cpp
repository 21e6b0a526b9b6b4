/*
 * Checks the public string, which either holds its own text or refers to a string of the
 * implementation layer. A conversion refers to a heap-backed implementation string and copies
 * other kinds, and the first change through the public side turns a reference into a private copy.
 * The helpers observe this through addresses, not just through text. Later tests compare the
 * public operations with the implementation on equal input and pass strings through bridged
 * callables. A referring string reads the other object's text, so the implementation string has to
 * outlive it.
 */
#include <functional>
#include <string>
#include <utility>

#include <NorvaneTest.h>

#include <core/NorvaneFunctionPelk.h>
#include <core/NorvaneStringPelk.h>

using namespace Norvane;

namespace {

	// the text lies inside the public object: no heap block
	bool is_inline(const String &s) {
		// The constant get is used here, so asking where the text lies doesn't itself make a
		// referring string copy.
		const char *p = s.get();
		return (p >= (const char*)&s && p < (const char*)&s + sizeof(s));
	}

	// the public string uses the implementation string itself
	bool refers_to(const String &s, const Pelk::String &impl) {
		// Compares the addresses of the string objects, not their text. The constant parameter
		// matters: the writable form of PL would make the string own its text first, and the
		// answer would then be false.
		return (&StringImpl::PL(s) == &impl);
	}

	std::string str(const String &s) {
		// Uses the stored size instead of looking for the terminator, so a wrong size shows up in
		// the comparisons too.
		return std::string(s.get(), s.size());
	}

	// With 45 characters it can't fit inline, so strings built from it use the heap and are
	// eligible for reference.
	const char *long_name = "a name well past the thirty inline characters";

} // namespace

TEST(PublicString, DefaultAndNullAreEmpty) {
	String s;
	EXPECT_STREQ(s.get(), "");
	EXPECT_EQ(s.size(), 0u);
	EXPECT_TRUE(s.empty());
	EXPECT_FALSE((bool)s);
	EXPECT_TRUE(is_inline(s));
	EXPECT_STREQ(String::null.get(), "");
	EXPECT_EQ(String::null.size(), 0u);
	EXPECT_TRUE(String::null == s);

	// a record without a string in use reads as empty and owns on the first change
	String none("text");
	// Clears the pointer to the string in use directly in the record; the readers and the append
	// have to cope with that state.
	StringImpl::record(none).ptr = nullptr;
	EXPECT_STREQ(none.get(), "");
	EXPECT_EQ(none.size(), 0u);
	none.append('x');
	EXPECT_EQ(str(none), "x");
}

TEST(PublicString, ThirtyCharactersInlineThirtyOneOnTheHeap) {
	String s;
	for(uint32_t i = 0; i < 30; i++) s.append((char)('a' + i % 26));
	EXPECT_EQ(s.size(), 30u);
	EXPECT_TRUE(is_inline(s));
	std::string expected = str(s);
	// The 31st character is the first that doesn't fit, and the text moves to the heap with its
	// contents kept.
	s.append('!');
	EXPECT_FALSE(is_inline(s));
	EXPECT_EQ(str(s), expected + "!");

	// every way in keeps 30 inline
	const std::string thirty(30, 'x'), thirty_one(31, 'x');
	EXPECT_TRUE(is_inline(String(thirty.c_str())));
	EXPECT_FALSE(is_inline(String(thirty_one.c_str())));
	EXPECT_TRUE(is_inline(String(30, 'y')));
	EXPECT_FALSE(is_inline(String(31, 'y')));
	String source(thirty.c_str());
	String copy(source);
	EXPECT_TRUE(is_inline(copy));
	EXPECT_TRUE(is_inline(String::format("%s", thirty.c_str())));
	EXPECT_FALSE(is_inline(String::format("%s", thirty_one.c_str())));
	// Dropping the first of 31 characters leaves 30, so the result is inline although its source
	// was on the heap.
	String sum = String(thirty_one.c_str()).substring(1);
	EXPECT_TRUE(is_inline(sum));
	EXPECT_EQ(sum.size(), 30u);

	// release returns a heap string to its inline storage
	s.release();
	EXPECT_TRUE(s.empty());
	s.append("short");
	EXPECT_TRUE(is_inline(s));
}

TEST(PublicString, RefersToHeapStringsAndCopiesTheOthers) {
	Pelk::String heap(long_name);
	// The first case relies on this string owning heap storage; without it the expected reference
	// wouldn't be made.
	ASSERT_TRUE(heap.allocator());
	Pelk::StringStack<64> stack("inline");
	Pelk::String empty;
	char buffer[16] = "external";
	Pelk::String external;
	// The text lives in a caller's array, which the string doesn't own, so the conversion has to
	// copy it.
	external.init(buffer, sizeof(buffer), 8);

	struct {
		Pelk::String *impl;
		// Only the heap-backed string is expected to be referred to; stack storage, an empty
		// string and an external buffer give copies.
		bool refers;
	} cases[] = {
		{ &heap, true }, { &stack, false }, { &empty, false }, { &external, false },
	};
	for(const auto &c : cases) {
		std::string before(c.impl->get(), c.impl->size());
		String s = NR(*c.impl);
		EXPECT_EQ(refers_to(s, *c.impl), c.refers) << before;
		EXPECT_EQ(str(s), before);
		// later changes show only through a referring string
		c.impl->append("+changed");
		// The append may move the text to another block. The referring string still follows,
		// because it refers to the string object and not to its characters.
		EXPECT_EQ(str(s), (c.refers) ? before + "+changed" : before);
		// A null implementation pointer converts to an empty string.
		EXPECT_EQ(StringImpl::NR(static_cast<const Pelk::String*>(nullptr)).size(), 0u);
	}
	// the writable access would copy: the constant one reads the referred text
	const String referring = StringImpl::NR(&heap);
	EXPECT_EQ(referring.get(), heap.get());
}

TEST(PublicString, CopyOnWrite) {
	Pelk::String name(long_name);
	const std::string original = long_name;

	// every change leaves the implementation string untouched
	struct {
		const char *what;
		// Runs one modification on a string that still refers to the shared name. The captures are
		// by reference where original is needed, which outlives the table.
		std::function<void(String&)> change;
		std::string expected;
	} cases[] = {
		{ "append", [](String &s) { s.append(" too"); }, original + " too" },
		{ "+= char", [](String &s) { s += '!'; }, original + "!" },
		{ "insert", [](String &s) { s.insert(0, "0"); }, "0" + original },
		{ "remove", [](String &s) { s.remove(1); }, "a" },
		{ "removeBack", [&](String &s) { s.removeBack(original.size() - 1); }, "a" },
		{ "reverse", [](String &s) { s.reverse(0, 3); }, "n a" + original.substr(3) },
		{ "writable index", [](String &s) { s[0] = 'A'; }, "A" + original.substr(1) },
		{ "writable get", [](String &s) { s.get()[1] = '_'; }, "a_" + original.substr(2) },
		{ "resize", [](String &s) { s.resize(3); }, "a n" },
		{ "assign", [](String &s) { s = "new"; }, "new" },
		{ "clear", [](String &s) { s.clear(); }, "" },
		{ "printf", [](String &s) { s.printf("%d", 42); }, "42" },
		{ "fromu32 into", [](String &s) { String::fromu32(s, 7); }, original + "7" },
		{ "fromUtf32 into", [](String &s) { String::fromUtf32(s, 0x263a); }, original + "\xe2\x98\xba" },
		{ "append itself", [](String &s) { s.append(s); }, original + original },
	};
	for(const auto &c : cases) {
		// A new string is needed for each case, because a change ends the reference for good.
		String s = NR(name);
		ASSERT_TRUE(refers_to(s, name));
		c.change(s);
		EXPECT_EQ(str(s), c.expected) << c.what;
		// The text alone can't tell a private copy from a modified original, so both the address
		// and the untouched name are checked.
		EXPECT_FALSE(refers_to(s, name)) << c.what;
		EXPECT_STREQ(name.get(), long_name) << c.what;
	}

	// appending or inserting nothing keeps referring
	String s = NR(name);
	// A zero character counts as nothing to append, just like the empty and null texts below, so
	// no private copy is made.
	s.append('\0');
	s.append("");
	s.append((const char*)nullptr);
	s.append(String());
	s.insert(0, "");
	s += String::null;
	EXPECT_TRUE(refers_to(s, name));

	// readers do not copy, the writable accessors do
	const String &view = s;
	EXPECT_EQ(view.find("well"), 7u);
	EXPECT_EQ(view[0], 'a');
	EXPECT_EQ(view.back(), 's');
	EXPECT_EQ(view.get(), name.get());
	EXPECT_TRUE(refers_to(s, name));

	// the writable access of the implementation layer owns first
	Pelk::String &own = StringImpl::PL(s);
	// A different address proves that the copy was made when the reference was handed out, before
	// anything was written through it.
	EXPECT_NE(&own, &name);
	own.append('?');
	EXPECT_EQ(str(s), original + "?");
	EXPECT_STREQ(name.get(), long_name);
}

TEST(PublicString, CopyAndMove) {
	Pelk::String name(long_name);

	// a copy of a referring string is independent, a moved one keeps referring
	String referring = NR(name);
	String copy(referring);
	// Copying duplicates the text even from a referring source; only a move hands the reference
	// on.
	EXPECT_FALSE(refers_to(copy, name));
	EXPECT_STREQ(copy.get(), long_name);
	String moved(std::move(referring));
	EXPECT_TRUE(refers_to(moved, name));
	EXPECT_TRUE(referring.empty());
	String assigned;
	assigned = std::move(moved);
	EXPECT_TRUE(refers_to(assigned, name));
	// The moved string sees the added dot and has 46 characters, while the copy stays at 45.
	name.append('.');
	EXPECT_EQ(assigned.size(), name.size());
	EXPECT_STRNE(copy.get(), name.get());

	// a heap buffer is taken, an inline text is copied; the source is empty and inline
	String heap(long_name);
	const char *buffer = heap.get();
	String taker(std::move(heap));
	// The same pointer shows that the heap buffer changed owner without its text being copied.
	EXPECT_EQ(taker.get(), buffer);
	EXPECT_TRUE(heap.empty());
	EXPECT_TRUE(is_inline(heap));
	// The emptied source stays usable and starts again with its own inline storage.
	heap.append("reused");
	EXPECT_TRUE(is_inline(heap));
	String small("small");
	String small_taker(std::move(small));
	EXPECT_STREQ(small_taker.get(), "small");
	EXPECT_TRUE(is_inline(small_taker));
	EXPECT_TRUE(small.empty());

	// assigning over a heap string replaces its storage
	taker = std::move(small_taker);
	EXPECT_STREQ(taker.get(), "small");
	// The former heap owner takes over a short text, which has to end up inside the object itself.
	EXPECT_TRUE(is_inline(taker));

	// self-assignment changes nothing
	String self("self");
	String &alias = self;
	self = alias;
	EXPECT_STREQ(self.get(), "self");
	// Moving normally empties the source; here source and target are one object, so the text has
	// to survive.
	self = std::move(alias);
	EXPECT_STREQ(self.get(), "self");
	String ref_self = NR(name);
	String &ref_alias = ref_self;
	ref_self = ref_alias;
	// An ordinary copy would make the target independent, but assigning a string to itself keeps
	// the reference.
	EXPECT_TRUE(refers_to(ref_self, name));
}

TEST(PublicString, ConstructionForms) {
	const wchar_t wide[] = { L'a', 0x263a, 0 };
	const uint32_t units[] = { 0x1f600, 'b', 0 };
	EXPECT_EQ(str(String(wide)), "a\xe2\x98\xba");
	// The literal is split because a hex escape takes in every following hex digit: written as
	// one, "\x80b" would swallow the b.
	EXPECT_EQ(str(String(units)), "\xf0\x9f\x98\x80" "b");
	// The length counts source units, not bytes: one unit becomes four bytes of UTF-8.
	EXPECT_EQ(str(String(units, 1)), "\xf0\x9f\x98\x80");
	EXPECT_EQ(str(String("abcdef", 3)), "abc");
	EXPECT_EQ(str(String((const char*)nullptr)), "");
	EXPECT_EQ(str(String(3, 'z')), "zzz");
	String s;
	s.copy("abcdef", 2);
	EXPECT_EQ(str(s), "ab");
	s.copy(String("xyz"), 1);
	EXPECT_EQ(str(s), "x");
	s.copy(wide, 1);
	EXPECT_EQ(str(s), "a");
	// Source and target are the same object, and a length of zero still leaves an empty string.
	s.copy(s, 0);
	EXPECT_EQ(str(s), "");
}

TEST(PublicString, SearchProduceAndCompare) {
	String s("a,b,,c");
	// Positions in "a,b,,c": the commas are at 1, 3 and 4, and the c is at 5.
	EXPECT_EQ(s.find(','), 1u);
	EXPECT_EQ(s.find("c"), 5u);
	EXPECT_EQ(s.rfind(','), 4u);
	EXPECT_EQ(s.count(','), 3u);
	EXPECT_EQ(s.count(",,"), 1u);
	EXPECT_TRUE(s.begins("a,"));
	EXPECT_TRUE(s.contains(",,"));
	// The texts agree for three characters; the result is then the difference between ',' and the
	// terminator of the shorter one.
	EXPECT_EQ(s.compare("a,b"), ',');
	EXPECT_EQ(s.front(), 'a');
	EXPECT_EQ(s.back(), 'c');
	EXPECT_EQ(s.end() - s.begin(), 6);
	EXPECT_EQ(str(s.substring(2, 3)), "b,,");
	// The replacing functions return a new string and leave s as it was, so the following lines
	// start from the same text.
	EXPECT_EQ(str(s.replace(',', ';')), "a;b;;c");
	EXPECT_EQ(str(s.replace(",,", ",")), "a,b,c");
	EXPECT_EQ(str(s.replace(String(","), String(""))), "abc");

	EXPECT_EQ(str(s + "!"), "a,b,,c!");
	EXPECT_EQ(str("!" + s), "!a,b,,c");
	EXPECT_EQ(str(s + s), "a,b,,ca,b,,c");

	// the order and equality of the implementation layer
	struct {
		const char *a;
		const char *b;
		bool equal;
		// Holds for a < b. The pair "\xff" and "a" expects false because bytes compare as
		// unsigned: 0xff is above 'a', while as a signed char it would be -1 and sort first.
		bool less;
	} cases[] = {
		{ "abc", "abc", true, false },
		{ "abc", "abd", false, true },
		{ "ab", "abc", false, true },
		{ "\xff", "a", false, false },
		{ "", "", true, false },
	};
	for(const auto &c : cases) {
		String a(c.a), b(c.b);
		EXPECT_EQ(a == b, c.equal) << c.a << " " << c.b;
		// Each relation is tried with a plain C string on either side as well, since these are
		// separate operand combinations.
		EXPECT_EQ(a == c.b, c.equal);
		EXPECT_EQ(c.a == b, c.equal);
		EXPECT_EQ(a != b, !c.equal);
		EXPECT_EQ(a < b, c.less);
		EXPECT_EQ(a < c.b, c.less);
		EXPECT_EQ(c.a < b, c.less);
		// Swapping the operands turns less into greater, so the same expected value serves both.
		EXPECT_EQ(b > a, c.less);
		EXPECT_EQ(b > c.a, c.less);
		EXPECT_EQ(c.b > a, c.less);
	}
	// a null C string is the empty string
	EXPECT_TRUE(String() == (const char*)nullptr);
	EXPECT_FALSE(String("x") == (const char*)nullptr);
	EXPECT_FALSE(String() < (const char*)nullptr);
	EXPECT_TRUE((const char*)nullptr < String("x"));
}

TEST(PublicString, NumberConversionsForward) {
	uint32_t size = 0;
	EXPECT_EQ(String::toi64("-9000000000", 10, &size), -9000000000ll);
	// The size reports the characters consumed, here the sign and ten digits.
	EXPECT_EQ(size, 11u);
	// The 0x prefix wins over the base of 10 that was passed, and its two characters count towards
	// the size.
	EXPECT_EQ(String::tou32("0x1F", 10, &size), 31u);
	EXPECT_EQ(size, 4u);
	EXPECT_EQ(String::toi32("  -12", &size), -12);
	// Leading spaces are skipped but counted: two spaces and "-12" make five.
	EXPECT_EQ(size, 5u);
	EXPECT_EQ(String::tou64("18446744073709551615"), 18446744073709551615ull);
	EXPECT_EQ(String::toi32("ff", 16), 255);
	EXPECT_EQ(String::tof64("1.5e3", &size), 1500.0);
	EXPECT_EQ(size, 5u);
	EXPECT_EQ(String::tof32("0.25"), 0.25f);
	uint32_t code = 0;
	// The return value is the number of bytes read. The lead byte adds nothing, and 0xa4 gives
	// 0x24 << 6 = 0x900.
	EXPECT_EQ(String::toUtf32("\xe0\xa4\x80", code), 3u);
	EXPECT_EQ(code, 0x900u);

	String text("id 2a 17.5");
	// The arguments are base and start position. In "id 2a 17.5" position 3 reads "2a" as
	// hexadecimal 42, and position 6 reads "17", stopping at the point for integers.
	EXPECT_EQ(text.tou32(16, 3), 42u);
	EXPECT_EQ(text.toi32(10, 6), 17);
	EXPECT_EQ(text.toi64(10, 6), 17);
	EXPECT_EQ(text.tou64(16, 3), 42u);
	EXPECT_EQ(text.tof64(6), 17.5);
	EXPECT_EQ(text.tof32(6), 17.5f);

	int32_t i = 0;
	float f = 0.0f;
	char name[16] = {};
	// Returns the number of converted fields, so 3 means that both numbers and the word were
	// stored.
	EXPECT_EQ(String("12,3.5 name").scanf("%d,%f %s", &i, &f, name), 3u);
	EXPECT_EQ(i, 12);
	EXPECT_EQ(f, 3.5f);
	EXPECT_STREQ(name, "name");

	EXPECT_EQ(str(String::format("%d|%u|%x|%b", -5, 5u, 255u, 5u)), "-5|5|ff|101");
	EXPECT_EQ(str(String::fromi32(-5)), "-5");
	// A negative value in base 16 prints its 64-bit two's complement pattern, without a minus
	// sign.
	EXPECT_EQ(str(String::fromi64(-1, 16)), "ffffffffffffffff");
	EXPECT_EQ(str(String::fromu32(255, 2)), "11111111");
	EXPECT_EQ(str(String::fromu64(1ull << 40)), "1099511627776");
	EXPECT_EQ(str(String::fromf32(0.5f, 2)), "0.50");
	EXPECT_EQ(str(String::fromf64(12345.0, 6, true, true)), "1.2345e4");
	String d("n=");
	// The forms that take a string append to it, so the pieces join without separators: -3, 4, 5,
	// 1.5, 2.25.
	String::fromi32(d, -3);
	String::fromi64(d, 4);
	String::fromu64(d, 5);
	String::fromf32(d, 1.5f, 1);
	String::fromf64(d, 2.25, 2);
	EXPECT_EQ(str(d), "n=-3451.52.25");
}

TEST(PublicString, SplitGivesStringsOfTheirOwn) {
	NorvaneTest::Counters counters;
	{
		String s("a,b,,c");
		const Array<String> pieces = s.split(",");
		// The two commas in a row enclose an empty piece, which is dropped: three pieces, not
		// four.
		ASSERT_EQ(pieces.size(), 3u);
		EXPECT_EQ(pieces.capacity(), 3u);
		EXPECT_EQ(str(pieces[0]), "a");
		EXPECT_EQ(str(pieces[1]), "b");
		EXPECT_EQ(str(pieces[2]), "c");
		for(const String &piece : pieces) EXPECT_TRUE(is_inline(piece));
		// The one allocation is the array's block, sized for the pieces; the pieces themselves are
		// inline.
		EXPECT_EQ(counters.allocationsDelta(), 1u);

		// a referring string splits its referred text; the pieces outlive it
		Array<String> words;
		{
			// This text is destroyed at the end of the inner scope, before the words are read, so
			// a piece that still referred to it would dangle.
			Pelk::String text("one two  three, and a tail of many more words");
			// Space and comma both separate. The 14 limits the split to "one two  three", so the
			// later words don't appear.
			words = NR(text).split(String(" ,"), 14);
		}
		ASSERT_EQ(words.size(), 3u);
		EXPECT_EQ(str(words[2]), "three");
		EXPECT_TRUE(String().split(",").empty());
	}
	// The scope has closed, so the arrays and their strings have to have returned everything they
	// took.
	EXPECT_EQ(counters.allocationsDelta(), 0u);
}

TEST(PublicString, PathCaseUnitsAndHashesForward) {
	// each public operation gives what the implementation gives on the same text
	const char *texts[] = { "", "dir/sub/../Name.Ext", "./a//b/c.tar.gz", "Hello World_123", "#ff8000", "12.5 KB", "3 MHz", long_name };
	for(const char *text : texts) {
		// Both strings are built from the same characters, so any difference comes from the public
		// side's forwarding or result conversion.
		const Pelk::String impl(text);
		const String s(text);
		EXPECT_EQ(str(s.extension()), impl.extension().get()) << text;
		EXPECT_EQ(str(s.extension("png")), impl.extension("png").get()) << text;
		EXPECT_EQ(str(s.pathname()), impl.pathname().get()) << text;
		EXPECT_EQ(str(s.basename()), impl.basename().get()) << text;
		EXPECT_EQ(str(s.dirname()), impl.dirname().get()) << text;
		EXPECT_EQ(str(s.lower()), impl.lower().get()) << text;
		EXPECT_EQ(str(s.upper()), impl.upper().get()) << text;
		EXPECT_EQ(str(s.capitalize(" _")), impl.capitalize(" _").get()) << text;
		EXPECT_EQ(s.match("*.*"), impl.match("*.*")) << text;
		EXPECT_EQ(s.distance("dir/name.ext"), impl.distance("dir/name.ext")) << text;
		EXPECT_EQ(s.distance("name", true), impl.distance("name", true)) << text;
		EXPECT_EQ(s.toHashu32(), impl.toHashu32()) << text;
		EXPECT_EQ(s.toHashu64(), impl.toHashu64()) << text;
		EXPECT_EQ(s.toRGBAu8(), impl.toRGBAu8()) << text;
		uint32_t size = 0, impl_size = 0;
		// The consumed size goes through a pointer, so it is compared separately from the returned
		// value.
		EXPECT_EQ(s.toBytes(0u, &size), impl.toBytes(0u, &impl_size)) << text;
		EXPECT_EQ(size, impl_size);
		EXPECT_EQ(s.toNumber(0u, &size), impl.toNumber(0u, &impl_size)) << text;
		EXPECT_EQ(s.toFrequency(0u, &size), impl.toFrequency(0u, &impl_size)) << text;
		EXPECT_EQ(s.toLength(0u, &size), impl.toLength(0u, &impl_size)) << text;
		EXPECT_EQ(String::toBytes(text), Pelk::String::toBytes(text)) << text;
		EXPECT_EQ(String::toNumber(text), Pelk::String::toNumber(text)) << text;
		EXPECT_EQ(String::toFrequency(text), Pelk::String::toFrequency(text)) << text;
		EXPECT_EQ(String::toLength(text), Pelk::String::toLength(text)) << text;
		EXPECT_EQ(str(String::relname(text, "dir/x")), Pelk::String::relname(text, "dir/x").get()) << text;
		EXPECT_EQ(str(String::relname(s, String("dir/x"))), Pelk::String::relname(impl, Pelk::String("dir/x")).get()) << text;
		EXPECT_EQ(str(String::fromUrl(text)), Pelk::String::fromUrl(text).get()) << text;
		EXPECT_EQ(str(String::fromUrl(s)), Pelk::String::fromUrl(impl).get()) << text;
	}
	// Agreement alone would also hold if both layers gave the same wrong text; these fixed results
	// pin the values down.
	EXPECT_EQ(str(String::fromUrl("a%20b")), "a b");
	EXPECT_EQ(str(String("Name.Ext").extension()), "Ext");

	for(uint64_t value : { 0ull, 999ull, 1536ull, 123456789ull }) {
		EXPECT_EQ(str(String::fromTime(value)), Pelk::String::fromTime(value).get());
		EXPECT_EQ(str(String::fromBytes(value, 1)), Pelk::String::fromBytes(value, 1).get());
		EXPECT_EQ(str(String::fromNumber(value)), Pelk::String::fromNumber(value).get());
		EXPECT_EQ(str(String::fromFrequency(value)), Pelk::String::fromFrequency(value).get());
		// Dividing by seven gives fractional lengths, so rounding and unit choice are compared as
		// well.
		EXPECT_EQ(str(String::fromLength((double)value / 7.0)), Pelk::String::fromLength((double)value / 7.0).get());
		EXPECT_EQ(str(String::fromAngle((double)value / 1000.0, 2)), Pelk::String::fromAngle((double)value / 1000.0, 2).get());
	}

	// whole-text encodings
	String smile("a\xe2\x98\xba\xf0\x9f\x98\x80");
	uint32_t units[8] = {};
	// The text has three code points; the fourth unit is the terminating zero, which the count
	// includes.
	EXPECT_EQ(smile.toUtf32(units, 8), 4u);
	EXPECT_EQ(units[2], 0x1f600u);
	EXPECT_EQ(str(String::fromUtf32(units)), str(smile));
	wchar_t wide[8] = {};
	Pelk::String impl(smile.get());
	wchar_t impl_wide[8] = {};
	// The count depends on the platform's wchar_t, 16 bits on Windows and 32 on Linux, where
	// U+1F600 takes two units or one. The implementation's result therefore serves as the expected
	// value.
	EXPECT_EQ(smile.toUtf16(wide, 8), impl.toUtf16(impl_wide, 8));
	EXPECT_EQ(str(String::fromUtf16(wide)), Pelk::String::fromUtf16(impl_wide).get());
}

// Results of bridged callables cross as copies of the text.

namespace {

	using FormatBridge = FunctionBridge<Pelk::String(uint32_t), String(uint32_t)>;

} // namespace

TEST(PublicString, BridgedStringResults) {
	// public callable behind an implementation one
	Pelk::Function<Pelk::String(uint32_t)> pelk;
	{
		// The public callable goes out of scope before the first call, so the bridged one has to
		// keep what it needs itself.
		Function<String(uint32_t)> format([](uint32_t value) {
			return (value) ? String::format("%u%%, a long enough text to need the heap", value) : String();
		});
		pelk = FormatBridge::PL(format);
	}
	Pelk::String text = pelk(50u);
	EXPECT_STREQ(text.get(), "50%, a long enough text to need the heap");
	// an empty public result gives the empty implementation string
	EXPECT_TRUE(pelk(0u).empty());

	// implementation callable behind a public one: a copy, never a reference to the temporary
	Function<String(uint32_t)> round = FormatBridge::NR(pelk);
	String result = round(7u);
	EXPECT_STREQ(result.get(), "7%, a long enough text to need the heap");
	// Returns a heap-backed temporary, the kind that a plain conversion would refer to. The result
	// is read after that temporary is gone, so the bridge must copy.
	Pelk::Function<Pelk::String(uint32_t)> direct([](uint32_t) { return Pelk::String(long_name); });
	String copied = FormatBridge::NR(direct)(0u);
	EXPECT_STREQ(copied.get(), long_name);

	// empty callables convert to empty ones; an empty bound callable gives the null string
	EXPECT_FALSE(FormatBridge::PL(Function<String(uint32_t)>()));
	EXPECT_FALSE(FormatBridge::NR(Pelk::Function<Pelk::String(uint32_t)>()));
	// Calls the bridge's entry functions directly with an empty callable: the result is an empty
	// string instead of a call through nothing.
	EXPECT_TRUE(FormatBridge::nr(1u, Pelk::Function<Pelk::String(uint32_t)>()).empty());
	EXPECT_TRUE(FormatBridge::pl(1u, Function<String(uint32_t)>()).empty());
}

TEST(PublicStringDeathTest, IndexChecksOfTheImplementation) {
	Pelk::String name(long_name);
	String s = NR(name);
	// The constant view sends get and the index to the reading overloads, so the checks run on the
	// referred string of 45 characters, where 100 is out of range.
	[[maybe_unused]] const String &view = s;
	EXPECT_CHECK_DEATH(view.get(100), "String::get\\(\\): invalid index");
	EXPECT_CHECK_DEATH(view[100], "String::operator\\[\\]\\(\\): invalid index");
	// An empty string has no first or last character, so position 0 is already invalid here.
	EXPECT_CHECK_DEATH(String().front(), "String::front\\(\\): invalid index");
	EXPECT_CHECK_DEATH(String().back(), "String::back\\(\\): invalid index");
	EXPECT_CHECK_DEATH(s.remove(1000), "String::remove\\(\\): invalid position");
}
