/*
 * Exercises the Pelk::Xml element tree: parsing, saving, path lookup, typed data and attributes,
 * tree editing, ownership and memory use. Most checks go through text: a tree is parsed or built
 * in code, saved into a blob and compared with an exact string, so parser and writer are tested
 * against each other. Failures are checked through the log, which a LogLines object gathers and
 * which has to match the expected messages. The later tests add allocation counters, temporary
 * files and outside XML readers as further witnesses. The tests share only the helpers below and
 * no state, so they can run in any order.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkBlob.h>
#include <format/PelkXml.h>

#include <NorvaneTestLog.h>

using Pelk::Xml;
using NorvaneTest::LogLines;

namespace {

	// Includes the newline after the declaration, so header.size() is exactly the number of bytes
	// that come before the root element.
	const std::string header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

	std::string str(const Pelk::String &s) {
		return std::string(s.get(), s.size());
	}

	// A failed save is reported but doesn't stop the caller, which then compares whatever reached
	// the blob.
	std::string save(const Xml &xml, bool compact = true) {
		Pelk::Blob blob;
		EXPECT_TRUE(xml.save(blob, compact));
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// the compact form without the declaration line
	std::string body(const Xml &xml) {
		std::string text = save(xml, true);
		// A missing declaration puts a marker in front of the text, so the caller's comparison
		// fails and shows what was saved instead.
		return (text.compare(0, header.size(), header) == 0) ? text.substr(header.size()) : "no header: " + text;
	}

	// the log of a failed parse of text (size 0: up to the zero byte)
	std::string parse_error(const char *text, size_t size = 0) {
		// Set up before the parse so that it gathers the parse's messages. Besides returning them,
		// the helper checks that a failed create() leaves an element without name or children.
		LogLines log;
		Xml xml;
		EXPECT_FALSE(xml.create(text, size)) << text;
		EXPECT_TRUE(xml.getName().empty());
		EXPECT_EQ(xml.getNumChildren(), 0u);
		return log.text();
	}

	// nested(2, "x") gives "<e><e>x</e></e>"; inner sits inside depth open elements.
	std::string nested(uint32_t depth, const char *inner) {
		std::string ret;
		for(uint32_t i = 0; i < depth; i++) ret += "<e>";
		ret += inner;
		for(uint32_t i = 0; i < depth; i++) ret += "</e>";
		return ret;
	}

	// The process id keeps test processes that run side by side from sharing a file. The caller
	// has to unlink the path.
	std::string temp_path(const char *name) {
		return std::string(testing::TempDir()) + "TestXml." + std::to_string(getpid()) + "." + name;
	}

	/// Output stream that takes room bytes in all.
	class ShortStream : public Pelk::Stream {
	public:
		explicit ShortStream(size_t room) : room(room) {}
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return written.size(); }
		const Pelk::String &getName() const override { return Pelk::String::null; }
		size_t tell() override { return written.size(); }
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		// Takes what still fits and reports the smaller count: with room 3, a write of 5 bytes
		// stores 3 and returns 3, and each later write returns 0. Clamping before the subtraction
		// keeps the unsigned room from wrapping.
		size_t write(const void *src, size_t size) override {
			if(size > room) size = room;
			room -= size;
			written.append((const char*)src, size);
			return size;
		}
		bool flush() override { return true; }
		size_t room;
		std::string written;
	};

} // namespace

// Each row is parsed and saved again, so the right column shows what the tree keeps: comments,
// processing instructions and leading blanks are gone, trailing blanks stay, CDATA becomes escaped
// text, and a repeated attribute is kept twice. An attribute without a value gets an empty one.
TEST(Xml, Parse) {
	// text, then the compact form of the parsed tree
	struct { const char *text; const char *tree; } cases[] = {
		{ "<a/>", "<a/>" },
		{ "< a ></ a >", "<a/>" },
		{ "<?xml version=\"1.0\"?>\n<!-- prolog -->\n<a/>\n<!-- epilog -->", "<a/>" },
		{ "<a>  text  </a>", "<a>text  </a>" },
		{ "<a>\n  <b/>\n</a>", "<a><b/></a>" },
		{ "<a>x<!-- c -->y</a>", "<a>xy</a>" },
		{ "<a><![CDATA[<&>]]></a>", "<a>&lt;&amp;&gt;</a>" },
		{ "<a>&#65;&#x42;&lt;&apos;&quot;&gt;&amp;</a>", "<a>AB&lt;'\"&gt;&amp;</a>" },
		{ "<a>&#xe9;&#8364;&#x1F600;</a>", "<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>" },
		{ "<a b c='1' d=\"2\"/>", "<a b=\"\" c=\"1\" d=\"2\"/>" },
		{ "<a b='x\"y' c=\"x'y\"d='&lt;&#65;'/>", "<a b=\"x&quot;y\" c=\"x'y\" d=\"&lt;A\"/>" },
		{ "<a b=\"1\" b=\"2\"/>", "<a b=\"1\" b=\"2\"/>" },
		{ "<ns:a-b_c.d/>", "" },
		{ "<_x1:y-z/>", "<_x1:y-z/>" },
		{ "<a><?pi x?><b>1</b><b>2</b></a>", "<a><b>1</b><b>2</b></a>" },
	};
	for(const auto &c : cases) {
		LogLines log;
		Xml xml;
		bool ok = xml.create(c.text);
		// An empty tree marks a text that must be refused; the one such row has a dot in its name.
		if(c.tree[0] == 0) {
			EXPECT_FALSE(ok) << c.text;
			continue;
		}
		// Later checks need a parsed tree, so a failure ends the test here and prints the parser's
		// log.
		ASSERT_TRUE(ok) << c.text << log.text();
		EXPECT_EQ(body(xml), c.tree) << c.text;
	}

	// data and children: the last text wins, and such an element cannot be saved
	Xml mixed;
	ASSERT_TRUE(mixed.create("<a>x<b/>y</a>"));
	EXPECT_EQ(str(mixed.getData()), "y");
	// The child element survives although the text around it was replaced, which is what makes the
	// tree impossible to save.
	ASSERT_EQ(mixed.getNumChildren(), 1u);
	EXPECT_EQ(str(mixed.getChild(0u)->getName()), "b");
	LogLines log;
	Pelk::Blob blob;
	EXPECT_FALSE(mixed.save(blob));
	EXPECT_EQ(log.text(), "Xml::save(): can't save element with children and data\n");
}

TEST(Xml, ParseErrors) {
	// In the table, a decimal reference too large for 32 bits is reported as 0xffffffff instead of
	// wrapping into a valid code, and the blank in "& b" is missing from the quoted token.
	struct { const char *text; const char *log; } cases[] = {
		{ "<a/><b/>", "extra content at the end of the document\n1: <a/><b/>" },
		{ "<a/>\n<b/>", "extra content at the end of the document\n2: <b/>" },
		{ "<!DOCTYPE a><a/>", "invalid element name\n1: <!DOCTYPE a><a/>" },
		{ "<![CDATA[x]]><a/>", "invalid element name\n1: <![CDATA[x]]><a/>" },
		{ "<a><!x></a>", "invalid element name\n1: <a><!x></a>" },
		{ "<a b=1>", "expecting quote\n1: <a b=1>" },
		{ "<a.b/>", "can't read name\n1: <a.b/>" },
		{ "<1a/>", "can't read name\n1: <1a/>" },
		{ "<a 'b'/>", "can't read name\n1: <a 'b'/>" },
		{ "<a>&#65 </a>", "invalid unicode symbol \"&#65 \"\n1: <a>&#65 </a>" },
		{ "<a>&nbsp;</a>", "unexpected token \"&nbsp;\"\n1: <a>&nbsp;</a>" },
		{ "<a>& b</a>", "unexpected token \"&b\"\n1: <a>& b</a>" },
		{ "<a>&#x;</a>", "unexpected token \"&#x;\"\n1: <a>&#x;</a>" },
		{ "<a b='&bad;'/>", "unexpected token \"&bad;\"\n1: <a b='&bad;'/>" },
		// references that are no code point
		{ "<a>&#99999999999;</a>", "can't decode 0xffffffff symbol\n1: <a>&#99999999999;</a>" },
		{ "<a>&#x80000000;</a>", "can't decode 0x80000000 symbol\n1: <a>&#x80000000;</a>" },
		// codes no XML document may hold
		{ "<x>a&#0;b</x>", "can't decode 0x0 symbol\n1: <x>a&#0;b</x>" },
		{ "<x a=\"&#0;b\"/>", "can't decode 0x0 symbol\n1: <x a=\"&#0;b\"/>" },
		{ "<a>&#x1;</a>", "can't decode 0x1 symbol\n1: <a>&#x1;</a>" },
		{ "<a>&#x1F;</a>", "can't decode 0x1f symbol\n1: <a>&#x1F;</a>" },
		{ "<a>&#xD800;</a>", "can't decode 0xd800 symbol\n1: <a>&#xD800;</a>" },
		{ "<a>&#xDFFF;</a>", "can't decode 0xdfff symbol\n1: <a>&#xDFFF;</a>" },
		{ "<a>&#xFFFE;</a>", "can't decode 0xfffe symbol\n1: <a>&#xFFFE;</a>" },
		{ "<a>&#x110000;</a>", "can't decode 0x110000 symbol\n1: <a>&#x110000;</a>" },
		{ "<a>\n<b>\n</c>", "end tag mismatch \"b\" and \"c\"\n3: </c>" },
		{ "</a>", "expecting opening tag\n1: </a>" },
		{ "<a/></a>", "expecting opening tag\n1: <a/></a>" },
		{ "x<a/>", "expecting start tag\n1: x<a/>" },
		{ "<a/>x", "expecting start tag\n1: <a/>x" },
		{ "<a/ >", "expecting '>'\n1: <a/ >" },
		{ "<a></a x>", "expecting '>'\n1: <a></a x>" },
		// unterminated pieces
		{ "<a><!-- open", "premature end of file\n1: <a><!-- open" },
		{ "<a><![CDATA[open", "premature end of file\n1: <a><![CDATA[open" },
		{ "<a><?pi", "premature end of file\n1: <a><?pi" },
		{ "<a b='open/>", "can't read attribute\n1: <a b='open/>" },
		{ "<a b='x\ny", "can't read attribute\n2: y" },
		{ "<a b", "premature end of file\n1: <a b" },
		{ "<a", "premature end of file\n1: <a" },
		{ "<", "can't read name\n1: <" },
		{ "<a><b></b>", "premature end of file\n1: <a><b></b>" },
	};
	for(const auto &c : cases) {
		// The whole log is compared, so a second message for the same error would fail the row as
		// well.
		EXPECT_EQ(parse_error(c.text), std::string("Xml::create(): ") + c.log + "\n") << c.text;
	}

	// texts without an element fail without a message
	const char *empty[] = { "", " \n\t", "<!-- c -->", "<?xml version=\"1.0\"?>" };
	// parse_error() still expects create() to return false here; only the message is absent.
	for(const char *text : empty) EXPECT_EQ(parse_error(text), "") << text;
}

// The limit counts open tags, not elements. 2049 open tags around "<e/>" give 2050 levels and
// pass, while 2050 open tags fail. The last two rows build the same text in two ways.
TEST(Xml, Nesting) {
	// 2048 levels below the root open, one more only when self-closing
	struct { uint32_t depth; const char *inner; bool ok; } cases[] = {
		{ 2049, "", true },
		{ 2049, "<e/>", true },
		{ 2050, "", false },
		{ 2049, "<e></e>", false },
	};
	for(const auto &c : cases) {
		std::string text = nested(c.depth, c.inner);
		LogLines log;
		Xml xml;
		EXPECT_EQ(xml.create(text.c_str()), c.ok) << c.depth << c.inner;
		if(c.ok) {
			// Starts at 1 for the root and follows first children, which is enough because each
			// level holds at most one element.
			uint32_t depth = 1;
			for(const Xml *e = &xml; e->getNumChildren(); e = e->getChild(0u)) depth++;
			// A non-empty inner adds one level: 2049 around "<e/>" must give 2050.
			EXPECT_EQ(depth, c.depth + (c.inner[0] != 0));
		} else {
			ASSERT_EQ(log.lines.size(), 1u);
			// The 34 characters cover the message, the line number and the first "<". The rest is
			// the document itself, which is one long line.
			EXPECT_EQ(log.lines[0].substr(0, 34), "Xml::create(): stack overflow\n1: <");
		}
	}

	// far beyond the limit: one clean error
	std::string deep;
	// The tags are never closed, so the parse has to stop at the depth limit and not run on to
	// report a premature end of file.
	for(uint32_t i = 0; i < 100000; i++) deep += "<e>";
	LogLines log;
	Xml xml;
	EXPECT_FALSE(xml.create(deep.c_str()));
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].substr(0, 30), "Xml::create(): stack overflow\n");
}

// A search for duplicates on each new attribute would cost about 100000 * 100000 / 2, or five
// billion, name comparisons. Nothing here measures time, so such a search would show only as a
// very slow test.
TEST(Xml, ManyAttributes) {
	// one pass over the attributes: no lookup per attribute while parsing
	const uint32_t num = 100000;
	std::string text = "<a";
	for(uint32_t i = 0; i < num; i++) text += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
	text += "><b x='y'/></a>";
	Xml xml;
	ASSERT_TRUE(xml.create(text.c_str()));
	ASSERT_EQ(xml.getNumAttributes(), num);
	EXPECT_EQ(str(xml.getAttributeName(num - 1)), "n99999");
	EXPECT_EQ(xml.getAttributeu32(54321), 54321u);
	// The child shows that the parser went on correctly after the long attribute list.
	EXPECT_EQ(xml.getChild("b")->getAttribute("x", Pelk::String::null), "y");
}

// Attribute text given to the constructor is XML source and gets decoded, while setAttribute() and
// setData() take plain text. Saving escapes both, so "a &amp; b" comes back as written and a plain
// "<" turns into "&lt;".
TEST(Xml, SavedForms) {
	Xml root("scene", "version=\"1.4\" name=\"a &amp; b\"");
	Xml *node = root.addChild("node");
	node->addAttribute("id");
	// Index 0 is the id added just above. The value mixes characters that are escaped on saving (<
	// > & and the double quote) with ones that stay as they are (the apostrophe and the newline).
	node->setAttribute(0u, "<\"q\" & 'a'>\n");
	node->setData("mesh", "x < y & z > w");
	root.addChild("empty");
	// A name that starts with "!" is written as "<!DOCTYPE html>", without the slash that ends
	// other empty elements.
	Xml *doctype = root.addChild("!DOCTYPE html");
	(void)doctype;
	// With data, this name is written as a normal tag pair, "<!-->" and "</-->". A reader sees
	// "<!--" at the start and "-->" at the end, so the whole piece is one XML comment.
	Xml *comment = root.addChild("!--");
	comment->setData(" note ");

	// The indented form puts one tab per level and a newline after each element. An element with
	// data stays on one line, since added blanks would become part of its text.
	EXPECT_EQ(save(root, false), header +
		"<scene version=\"1.4\" name=\"a &amp; b\">\n"
		"\t<node id=\"&lt;&quot;q&quot; &amp; 'a'&gt;\n\">\n"
		"\t\t<mesh>x &lt; y &amp; z &gt; w</mesh>\n"
		"\t</node>\n"
		"\t<empty/>\n"
		"\t<!DOCTYPE html>\n"
		"\t<!--> note </-->\n"
		"</scene>\n");
	// The compact form has no blanks between elements and no final newline. The newline inside the
	// id belongs to the value and remains.
	EXPECT_EQ(save(root, true), header +
		"<scene version=\"1.4\" name=\"a &amp; b\"><node id=\"&lt;&quot;q&quot; &amp; 'a'&gt;\n\"><mesh>x &lt; y &amp; z &gt; w</mesh></node>"
		"<empty/><!DOCTYPE html><!--> note </--></scene>");

	// a lone root saves and reads back; the written comment is skipped
	Xml lone("a");
	EXPECT_EQ(save(lone, false), header + "<a/>\n");
	Xml parsed;
	ASSERT_TRUE(parsed.create(save(lone, false).c_str()));
	EXPECT_EQ(str(parsed.getName()), "a");
	Xml scene;
	// Only the children go; the name and attributes stay, as the text expected below shows.
	root.releaseChildren();
	root.addChild("c")->addChild("!--")->setData("x");
	ASSERT_TRUE(scene.create(save(root, false).c_str()));
	EXPECT_EQ(body(scene), "<scene version=\"1.4\" name=\"a &amp; b\"><c/></scene>");

	// failures stop at the failing element
	Xml nameless;
	nameless.addChild("x");
	Xml wrong("a");
	// Here the empty name sits two levels down, while above it is the root that has none. Each
	// save logs one message.
	wrong.addChild("b")->addChild("");
	LogLines log;
	Pelk::Blob blob;
	EXPECT_FALSE(nameless.save(blob));
	EXPECT_FALSE(wrong.save(blob));
	EXPECT_EQ(log.text(), "Xml::save(): empty element name\nXml::save(): empty element name\n");

	// a refused write stops the save; what was written stays
	Xml tree;
	ASSERT_TRUE(tree.create("<a><b>1</b><c>2</c></a>"));
	// After the declaration, 16 bytes hold exactly "<a><b>1</b><c>2<", so the stream fills up
	// inside the end tag of c.
	ShortStream stream(header.size() + 16);
	log.lines.clear();
	errno = 0;
	EXPECT_FALSE(tree.save(stream, true));
	EXPECT_EQ(log.text(), "Xml::save(): can't write stream\n");
	EXPECT_EQ(stream.written, header + "<a><b>1</b><c>2<");
}

// Both "." and "/" separate names, and a step takes the first child of that name. That is why
// "a/d" finds nothing: d is in the second a.
TEST(Xml, Paths) {
	Xml root;
	ASSERT_TRUE(root.create("<r><a><b/><c>1</c></a><a><d/></a></r>"));
	Xml *a = root.getChild(0u);
	Xml *b = a->getChild(0u);
	// A leading "/" starts at the root and leaves out the root's own name. Going up from the root
	// stays there, so "../../../a" from b still finds a. An empty path is the element itself, but
	// a path that ends in ".." finds nothing.
	struct { Xml *from; const char *path; Xml *found; } cases[] = {
		{ &root, "a.b", b },
		{ &root, "a/b", b },
		{ &root, "./a/b", b },
		{ b, "/a/b", b },
		{ a, "/a/b", b },
		{ b, "../../a", a },
		{ b, "../../../a", a },
		{ b, "", b },
		{ b, "..", nullptr },
		{ &root, "a/", a },
		{ &root, "a/d", nullptr },
		{ &root, "x", nullptr },
		{ &root, "a.c", a->getChild(1u) },
	};
	for(const auto &c : cases) {
		EXPECT_EQ(c.from->getChild(c.path), c.found) << c.path;
	}
	// A path without a match gives back the element's own child list, hence the comparison of
	// addresses.
	EXPECT_EQ(&root.getChildren("x"), &root.getChildren());
	EXPECT_EQ(root.getChildren("a").size(), 2u);
	// The path name includes the root's name, unlike the absolute paths that getChild() takes
	// above.
	EXPECT_EQ(str(b->getPathName()), "/r/a/b");
	EXPECT_EQ(root.findChild("a"), 0u);
	EXPECT_EQ(root.findChild("z"), Pelk::Maxu32);
	EXPECT_TRUE(root.isChild(a));
	// b is a grandchild, and only direct children count.
	EXPECT_FALSE(root.isChild(b));
}

TEST(Xml, DataValues) {
	Xml xml("v");
	// Accepted as true are "true", "TRUE" and numbers other than zero; the mixed "True" is not.
	struct { const char *data; bool value; } bools[] = {
		{ "1", true }, { "true", true }, { "TRUE", true }, { "7", true }, { "0", false }, { "True", false }, { "", false }, { "false", false },
	};
	for(const auto &c : bools) {
		xml.setData(c.data);
		EXPECT_EQ(xml.getDataBool(), c.value) << c.data;
	}
	xml.setData("ff");
	EXPECT_EQ(xml.getDatai32(16), 255);
	xml.setData(-12);
	EXPECT_EQ(str(xml.getData()), "-12");
	xml.setData(255u, 16);
	EXPECT_EQ(str(xml.getData()), "ff");
	// Needs more than 32 bits, so a value cut to 32 bits on the way in or out would read back as
	// 0.
	xml.setData((uint64_t)1 << 40);
	EXPECT_EQ(xml.getDatau64(), (uint64_t)1 << 40);
	xml.setData(1.5f);
	EXPECT_EQ(xml.getDataf32(), 1.5f);
	xml.setData(true);
	EXPECT_EQ(str(xml.getData()), "1");

	Xml doc;
	ASSERT_TRUE(doc.create("<d><i>-5</i><u>42</u><f>2.5</f><b>true</b><s>text</s></d>"));
	// The type of the default picks the overload, which is why the 64-bit case needs its cast. The
	// defaults differ from the stored values, so a failed lookup can't pass.
	EXPECT_EQ(doc.getData("i", 0), -5);
	EXPECT_EQ(doc.getData("u", 0u), 42u);
	EXPECT_EQ(doc.getData("u", (uint64_t)0), 42u);
	EXPECT_EQ(doc.getData("f", 0.0f), 2.5f);
	EXPECT_EQ(doc.getData("f", 0.0), 2.5);
	EXPECT_TRUE(doc.getData("b", false));
	EXPECT_EQ(doc.getData("s", Pelk::String::null), "text");
	EXPECT_EQ(doc.getData("missing", 7), 7);
	EXPECT_EQ(doc.getData("missing", Pelk::String("none")), "none");

	// named setters find or append the child
	EXPECT_EQ(doc.setData("s", "other"), doc.getChild("s"));
	EXPECT_EQ(doc.getData("s", Pelk::String::null), "other");
	doc.setData("g", 0.25f);
	const double values[] = { 1.0, 0.5 };
	doc.setData("h", values, 2);
	// s kept its place because the setter found it, while g and h were appended in call order. A
	// whole floating-point number keeps its ".0".
	EXPECT_EQ(body(doc), "<d><i>-5</i><u>42</u><f>2.5</f><b>true</b><s>other</s><g>0.25</g><h>1.0 0.5</h></d>");
}

TEST(Xml, Arrays) {
	Xml xml("a");
	const char *texts[] = { "ab", "cd", "ef" };
	// The last argument is a line width. A line is ended once it has reached that many characters:
	// "ab cd" has 5, so "ef" starts a new one.
	xml.setData(texts, 3, 5);
	EXPECT_EQ(str(xml.getData()), "ab cd\nef");
	xml.setData(texts, 3);
	EXPECT_EQ(str(xml.getData()), "ab cd ef");
	const int32_t integers[] = { 1, -2, 300, 4, 5 };
	// Base 10, width 4. The line "300" has only 3 characters, so 4 is still added and the line
	// ends up longer than the width.
	xml.setData(integers, 5, 10, 4);
	EXPECT_EQ(str(xml.getData()), "1 -2\n300 4\n5");
	const float floats[] = { 0.5f, 1e-7f };
	xml.setData(floats, 2);
	EXPECT_EQ(str(xml.getData()), "0.5 1.0e-7");

	float f[4] = {};
	xml.setData("1.5 2.5,3");
	// A comma is no separator for numbers: the text counts as two values, and the 3 behind the
	// comma is not a third one.
	EXPECT_EQ(xml.getData(f, 4), 2u);
	EXPECT_EQ(f[1], 2.5f);
	double d[2] = {};
	xml.setData("\n 1e3\t-2 7");
	// Leading blanks, tabs and newlines are skipped, and the array's size ends the read before the
	// 7.
	EXPECT_EQ(xml.getData(d, 2), 2u);
	EXPECT_EQ(d[0], 1000.0);
	EXPECT_EQ(d[1], -2.0);

	xml.setData(" a  b ");
	Pelk::String strings[3];
	// Two blanks in a row make no empty token.
	EXPECT_EQ(xml.getData(strings, 3), 2u);
	EXPECT_EQ(strings[1], "b");
	// Without an array the tokens are only counted. The cast picks the string overload.
	EXPECT_EQ(xml.getData((Pelk::String*)nullptr, 3), 2u);
	EXPECT_EQ(xml.getData(strings, 0), 0u);

	// integers: one per token, a token that is no number counts as 0
	xml.setData("ff x 10");
	// Filled with 9 so that the 0 expected for "x" proves the element was written. In base 16 the
	// text reads as 255, 0 and 16.
	uint32_t u[4] = { 9, 9, 9, 9 };
	EXPECT_EQ(xml.getData(u, 4, 16), 3u);
	EXPECT_EQ(u[0], 255u);
	EXPECT_EQ(u[1], 0u);
	EXPECT_EQ(u[2], 16u);
	int32_t i[2] = {};
	EXPECT_EQ(xml.getData(i, 2), 2u);

	// by child name, and into an array's elements
	Xml doc;
	ASSERT_TRUE(doc.create("<d><p>1 2 3</p><q>4 5</q></d>"));
	int32_t p[3] = {};
	EXPECT_EQ(doc.getData("p", p, 3), 3u);
	EXPECT_EQ(p[2], 3);
	// A missing child reads as no values at all, not as an error.
	EXPECT_EQ(doc.getData("x", p, 3), 0u);
	// The array's present size is the room: 4 elements take the two values of q, while the 2
	// elements below take only the first two of p's three.
	Pelk::Array<uint32_t> q(4);
	EXPECT_EQ(doc.getData("q", q), 2u);
	EXPECT_EQ(q[1], 5u);
	Pelk::Array<float> values(2);
	EXPECT_EQ(doc.getChild("p")->getData(values), 2u);
	EXPECT_EQ(values[1], 2.0f);
}

TEST(Xml, Attributes) {
	Xml xml("a", "x=\"1\" flag=\"false\" text=\"&lt;&#65;&gt;\"");
	ASSERT_EQ(xml.getNumAttributes(), 3u);
	EXPECT_EQ(xml.getAttribute("text", Pelk::String::null), "<A>");
	// The default is the opposite of the stored value here and in the next check, so the results
	// can only come from the attributes.
	EXPECT_FALSE(xml.getAttribute("flag", true));
	EXPECT_TRUE(xml.getAttribute("x", false));
	EXPECT_TRUE(xml.getAttribute("missing", true));
	EXPECT_EQ(xml.getAttribute("x", 0), 1);
	EXPECT_EQ(xml.getAttribute("x", 0u, 16), 1u);
	EXPECT_EQ(xml.getAttribute("missing", (uint64_t)9), 9u);
	EXPECT_EQ(xml.getAttribute("x", 0.0f), 1.0f);
	EXPECT_EQ(xml.getAttribute("x", 0.0), 1.0);

	// the same name twice: lookups take the first
	EXPECT_EQ(xml.addAttribute("x"), 3u);
	EXPECT_EQ(xml.findAttribute("x"), 0u);
	// Only the first x goes. flag and text move down to 0 and 1, and the x added last moves from
	// index 3 to 2, which the calls below rely on.
	EXPECT_TRUE(xml.removeAttribute("x"));
	EXPECT_EQ(xml.findAttribute("x"), 2u);
	EXPECT_FALSE(xml.removeAttribute("none"));
	EXPECT_FALSE(xml.isAttribute("none"));

	xml.setAttribute(2u, 0xabu, 16);
	EXPECT_EQ(xml.getAttributeu32(2u, 16), 0xabu);
	xml.setAttribute(2u, -3);
	EXPECT_EQ(xml.getAttributei32(2u), -3);
	xml.setAttribute(2u, (uint64_t)1 << 33);
	EXPECT_EQ(xml.getAttributeu64(2u), (uint64_t)1 << 33);
	xml.setAttribute(2u, 0.125);
	EXPECT_EQ(xml.getAttributef64(2u), 0.125);
	xml.setAttribute(2u, 2.5f);
	EXPECT_EQ(xml.getAttributef32(2u), 2.5f);
	xml.setAttribute(2u, true);
	EXPECT_EQ(str(xml.getAttribute(2u)), "1");

	// arrays
	const char *texts[] = { "a", "b", "c" };
	xml.setAttribute(2u, texts, 3);
	EXPECT_EQ(str(xml.getAttribute(2u)), "a b c");
	xml.setAttribute(2u, texts, 3, ", ");
	EXPECT_EQ(str(xml.getAttribute(2u)), "a, b, c");
	Pelk::String tokens[4];
	// With "," as the separator, the blank after each comma is dropped as well.
	EXPECT_EQ(xml.getAttribute(2u, tokens, 4, ","), 3u);
	EXPECT_EQ(tokens[2], "c");
	EXPECT_EQ(xml.getAttribute(2u, (Pelk::String*)nullptr, 4, ","), 3u);
	EXPECT_EQ(xml.getAttribute(2u, tokens, 4), 3u);
	// The default separators are blanks, so the comma stays in the token.
	EXPECT_EQ(tokens[0], "a,");
	const uint32_t numbers[] = { 1, 2, 3 };
	xml.setAttribute(2u, numbers, 3);
	float f[4] = {};
	EXPECT_EQ(xml.getAttribute(2u, f, 4), 3u);
	EXPECT_EQ(f[2], 3.0f);
	int32_t i[2] = {};
	EXPECT_EQ(xml.getAttribute(2u, i, 2), 2u);
	EXPECT_EQ(i[1], 2);

	// named conveniences find or add
	EXPECT_EQ(xml.setAttribute("flag", 5), 0u);
	// flag, text and x hold indices 0 to 2, so a new name lands at 3 and the next one at 4.
	EXPECT_EQ(xml.setAttribute("new", 0.5), 3u);
	EXPECT_EQ(xml.setAttribute("name", "v"), 4u);
	EXPECT_EQ(xml.getAttribute("flag", 0u), 5u);
	xml.removeAttributes();
	EXPECT_EQ(xml.getNumAttributes(), 0u);

	// attribute text: the pairs before an error stay
	LogLines log;
	Xml broken("b");
	// The value of b has no quotes, so the text fails there, after a was already added.
	EXPECT_FALSE(broken.setAttributes("a=\"1\" b=2"));
	EXPECT_EQ(broken.getNumAttributes(), 1u);
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0].substr(0, 22), "Xml::setAttributes(): ");
}

TEST(Xml, TreeEditing) {
	Xml root("r");
	// The constructor attaches the new element to root, which owns it from then on.
	Xml *a = new Xml(&root, "a");
	Xml *b = root.addChild("b");
	// With the check on, an existing child of that name is returned instead of adding a second
	// one, and the next call gives the index a already has.
	EXPECT_EQ(root.addChild("a", true), a);
	EXPECT_EQ(root.addChild(a, true), 0u);
	// without check the child moves to the end
	EXPECT_EQ(root.addChild(a), 1u);
	EXPECT_EQ(root.getChild(0u), b);
	// Already the parent, so nothing moves and no index is returned. Moving under b gives the new
	// index there and takes a out of root's list.
	EXPECT_EQ(a->setParent(&root), Pelk::Maxu32);
	EXPECT_EQ(a->setParent(b), 0u);
	EXPECT_EQ(a->getParent(), b);
	EXPECT_EQ(root.getNumChildren(), 1u);
	EXPECT_EQ(a->getRoot(), &root);

	// an ancestor is never made a child
	LogLines log;
	EXPECT_EQ(a->addChild(&root), Pelk::Maxu32);
	EXPECT_EQ(a->addChild(a), Pelk::Maxu32);
	// Both calls would close a loop in the tree. They are refused with a message, and a stays
	// under b.
	EXPECT_EQ(log.text(), "Xml::addChild(): child is an ancestor\nXml::addChild(): child is an ancestor\n");

	// Detaching hands the element to the caller, so it must be deleted below. A second removal
	// finds nothing.
	EXPECT_TRUE(b->removeChild(a));
	EXPECT_FALSE(b->removeChild(a));
	EXPECT_EQ(a->getParent(), nullptr);
	delete a;
	root.releaseChildren();
	EXPECT_EQ(root.getNumChildren(), 0u);
}

// Covers the ways an element can leave a parsed document: removed, given no parent, moved into
// another tree, or copied. Deleting the document afterwards exposes anything that still points
// into its memory.
TEST(Xml, DetachedElementsOutliveTheirDocument) {
	Xml *doc = new Xml();
	ASSERT_TRUE(doc->create("<r><a k='v'><x>1</x><y/></a><b>text</b><c n='1'/><d><e>f</e></d></r>"));
	Xml *a = doc->getChild("a");
	Xml *b = doc->getChild("b");
	Xml *c = doc->getChild("c");
	EXPECT_TRUE(doc->removeChild(a));
	// There is no list to hold an index in, so the result is Maxu32 although b was detached.
	EXPECT_EQ(b->setParent(nullptr), Pelk::Maxu32);
	Xml other("o");
	other.addChild(c);
	Xml copied(*doc->getChild("d"));
	delete doc;

	// the detached parts own their text and slots: they change and grow freely
	EXPECT_EQ(str(a->getAttribute(0u)), "v");
	for(uint32_t i = 0; i < 5; i++) a->addChild("z");
	a->addAttribute("k2");
	EXPECT_EQ(body(*a), "<a k=\"v\" k2=\"\"><x>1</x><y/><z/><z/><z/><z/><z/></a>");
	EXPECT_EQ(str(b->getData()), "text");
	EXPECT_EQ(body(other), "<o><c n=\"1\"/></o>");
	EXPECT_EQ(body(copied), "<d><e>f</e></d>");
	// a and b have no parent and are the test's to delete; c belongs to other.
	delete a;
	delete b;

	// a copy from an own descendant
	Xml tree;
	ASSERT_TRUE(tree.create("<r><s a='1'><t>2</t></s></r>"));
	// The source is part of the tree being replaced, so its contents have to be taken over before
	// the old children are released.
	tree.copy(*tree.getChild("s"));
	EXPECT_EQ(body(tree), "<s a=\"1\"><t>2</t></s>");
	Xml assigned;
	assigned = tree;
	// Clearing the source shows that the assigned tree shares nothing with it.
	tree.clear();
	EXPECT_EQ(body(assigned), "<s a=\"1\"><t>2</t></s>");
}

TEST(Xml, SecondLoadReleasesTheFirstDocument) {
	std::string text = "<r>";
	for(uint32_t i = 0; i < 2000; i++) text += "<e a='" + std::to_string(i) + "'>value</e>";
	text += "</r>";
	Pelk::Blob first((const uint8_t*)text.data(), text.size(), "a.xml");
	Pelk::Blob second((const uint8_t*)text.data(), text.size(), "a.xml");
	// Started after the text and both blobs exist, so only the memory of the element is counted.
	NorvaneTest::Counters before;
	{
		// The inner scope destroys the element before the final checks for zero.
		Xml xml;
		ASSERT_TRUE(xml.load(first));
		size_t memory = before.memoryDelta();
		size_t allocations = before.allocationsDelta();
		ASSERT_TRUE(xml.load(second));
		EXPECT_EQ(xml.getNumChildren(), 2000u);
		// Equal figures after the second load mean that the first document was given back in full,
		// not merely that the growth was small.
		EXPECT_EQ(before.memoryDelta(), memory);
		EXPECT_EQ(before.allocationsDelta(), allocations);
	}
	EXPECT_EQ(before.memoryDelta(), 0u);
	EXPECT_EQ(before.allocationsDelta(), 0u);
}

TEST(Xml, OwningModeKeepsTheBuffer) {
	// the parse decodes into the given buffer: no second copy of the text
	std::string element = "<e>" + std::string(60000, 'x') + "</e>";
	std::string text = "<r>";
	for(uint32_t i = 0; i < 256; i++) text += element;
	text += "</r>";
	NorvaneTest::Counters before;
	// The buffer comes from the library's allocator because create() takes ownership when its last
	// argument is true. The size passed includes the zero byte, and the test must not free the
	// buffer itself.
	char *buffer = (char*)Pelk::Allocator::allocate(text.size() + 1);
	memcpy(buffer, text.c_str(), text.size() + 1);
	Xml xml;
	ASSERT_TRUE(xml.create(buffer, text.size() + 1, true));
	const char *data = xml.getChild(255u)->getData().get();
	// The last child's text lies inside the buffer passed in, so it was decoded in place.
	EXPECT_TRUE(data >= buffer && data < buffer + text.size());
	// The text is about 15 MB and elements may add a tenth of that. A second copy of the text
	// would double the figure and fail.
	EXPECT_LT(before.memoryDelta(), text.size() + text.size() / 10);

	// loading hands its read buffer over the same way
	xml.clear();
	EXPECT_EQ(before.memoryDelta(), 0u);
	Pelk::Blob blob((const uint8_t*)text.data(), text.size(), "big.xml");
	// Fresh counters, so the blob's own copy of the text isn't counted.
	NorvaneTest::Counters loaded;
	ASSERT_TRUE(xml.load(blob));
	EXPECT_EQ(xml.getNumChildren(), 256u);
	EXPECT_LT(loaded.memoryDelta(), text.size() + text.size() / 10);
}

TEST(Xml, ErrorLineOfALoadedDocument) {
	// the decoded names overwrite the start of the loaded buffer; the error
	// line still shows the failing line
	const std::string text = "<root attribute='aaaa'> <!-- a comment, which leaves room -->\n<bbbbbbbb/>\n<c d='1' e/></c>";
	Pelk::Blob blob((const uint8_t*)text.data(), text.size(), "lines.xml");
	LogLines log;
	Xml xml;
	EXPECT_FALSE(xml.load(blob));
	// c closes itself, so "</c>" meets the open root. create() reports the cause first, then
	// load() adds the name of the stream.
	EXPECT_EQ(log.text(), "Xml::create(): end tag mismatch \"root\" and \"c\"\n3: <c d='1' e/></c>\nXml::load(): can't load \"lines.xml\" stream\n");
}

TEST(Xml, ByteOrderMarks) {
	const std::u16string text = u"<a b='\u00e9'>\U0001F600</a>";
	// The same document in UTF-8 and in both UTF-16 byte orders. The emoji needs a surrogate pair,
	// and the last entry adds a single byte, half a UTF-16 unit, which must not disturb the
	// result.
	std::string documents[] = {
		"\xef\xbb\xbf<a b='\xc3\xa9'>\xf0\x9f\x98\x80</a>",
		NorvaneTest::utf16(text, true),
		NorvaneTest::utf16(text, false),
		NorvaneTest::utf16(text, true) + " ",
	};
	for(const std::string &document : documents) {
		// an exact-size copy without a zero unit: the conversion stops at its end
		std::vector<char> buffer(document.begin(), document.end());
		Xml xml;
		ASSERT_TRUE(xml.create(buffer.data(), buffer.size())) << document.size();
		EXPECT_EQ(body(xml), "<a b=\"\xc3\xa9\">\xf0\x9f\x98\x80</a>");

		Pelk::Blob blob((const uint8_t*)document.data(), document.size(), "bom.xml");
		Xml loaded;
		ASSERT_TRUE(loaded.load(blob));
		EXPECT_EQ(body(loaded), body(xml));
	}

	// UTF-16 cut inside the element
	std::string cut = NorvaneTest::utf16(u"<a><b", true);
	std::vector<char> buffer(cut.begin(), cut.end());
	// The error line is shown in UTF-8 although the input was UTF-16.
	EXPECT_EQ(parse_error(buffer.data(), buffer.size()), "Xml::create(): premature end of file\n1: <a><b\n");
}

TEST(Xml, Files) {
	std::string path = temp_path("file.xml");
	Xml xml("a");
	xml.setData("b", "c");
	ASSERT_TRUE(xml.save(path.c_str()));
	Xml loaded;
	ASSERT_TRUE(loaded.load(path.c_str()));
	EXPECT_EQ(body(loaded), "<a><b>c</b></a>");
	unlink(path.c_str());

	LogLines log;
	EXPECT_FALSE(loaded.load(path.c_str()));
	// A failed load leaves the element empty; the tree it held before is gone.
	EXPECT_TRUE(loaded.getName().empty());
	// Only the last message is compared, so earlier ones from opening the file don't matter.
	EXPECT_EQ(log.lines.back(), "Xml::load(): can't open \"" + path + "\" file\n");
	EXPECT_FALSE(xml.save("/nonexistent/dir/x.xml"));
	EXPECT_EQ(log.lines.back(), "Xml::save(): can't create \"/nonexistent/dir/x.xml\" file\n");
}

// Lets xmllint and a Python script judge the saved files, so that a mistake shared by our parser
// and writer can't hide. Skipped when either tool isn't installed.
TEST(Xml, SavedDocumentsPassPeerReaders) {
	const char *xmllint = "/usr/bin/xmllint";
	const char *python = "/usr/bin/python3";
	if(access(xmllint, X_OK) != 0) GTEST_SKIP() << "no " << xmllint;
	if(access(python, X_OK) != 0) GTEST_SKIP() << "no " << python;
	std::string script = NorvaneTest::sourcePath("tests/format/TestXmlCompare.py");

	// documents without blank text between elements, which we do not keep
	std::string wide = "<w>";
	for(uint32_t i = 0; i < 300; i++) wide += "<i n=\"" + std::to_string(i) + "\">" + std::to_string(i * 7) + "</i>";
	wide += "</w>";
	std::string documents[] = {
		"<?xml version=\"1.0\"?><COLLADA xmlns=\"http://example.org/c\" version=\"1.4.1\"><asset><up_axis>Y_UP</up_axis></asset>"
			"<library_geometries><geometry id=\"g\"><mesh><float_array id=\"p\" count=\"3\">0 1.5 -2e3</float_array></mesh></geometry></library_geometries></COLLADA>",
		"<a b=\"&lt;&amp;&gt;&quot;'\" c='x\"y'>text &amp; more &lt;tag&gt; 'q' \"d\"</a>",
		"<a><![CDATA[<raw> & ]]]></a>",
		"<a>&#233;&#x20AC;&#x1F600; \xc3\xa9</a>",
		// the edges of the characters a reference may name
		"<a>x&#x9;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;</a>",
		"<ns:a xmlns:ns=\"urn:x\"><ns:b ns:c=\"1\"/><_d-e/></ns:a>",
		"<a>tail  </a>",
		nested(300, "deep"),
		wide,
	};
	std::string input = temp_path("input.xml"), output = temp_path("output.xml"), again = temp_path("again.xml");
	for(const std::string &document : documents) {
		Xml xml;
		ASSERT_TRUE(xml.create(document.c_str())) << document;
		ASSERT_TRUE(NorvaneTest::writeFile(input, document));
		for(bool compact : { false, true }) {
			ASSERT_TRUE(xml.save(output.c_str(), compact));
			int status = 0;
			// The --huge option lifts libxml2's built-in limits, which the deeply nested document
			// could run into. Errors are merged into the output, so the check below also catches
			// warnings that leave the status at 0.
			std::string lint = NorvaneTest::commandOutput(std::string(xmllint) + " --huge --noout " + output + " 2>&1", &status);
			EXPECT_EQ(status, 0) << lint << document;
			EXPECT_EQ(lint, "");

			// save, parse again, save compact: the same canonical form as the input
			Xml reparsed;
			ASSERT_TRUE(reparsed.load(output.c_str()));
			ASSERT_TRUE(reparsed.save(again.c_str(), true));
			// Canonical XML evens out quote style, attribute order and empty-element forms, so
			// only real differences in content remain.
			std::string expected = NorvaneTest::commandOutput(std::string(xmllint) + " --huge --c14n " + input + " 2>&1");
			// Makes sure the reference is a document: if xmllint failed on both files with the
			// same message, the comparison below would pass without testing anything.
			EXPECT_EQ(expected.compare(0, 1, "<"), 0) << expected;
			EXPECT_EQ(NorvaneTest::commandOutput(std::string(xmllint) + " --huge --c14n " + again + " 2>&1"), expected) << document;

			// Compares the input with the first saved file directly, without our parser in
			// between.
			EXPECT_EQ(NorvaneTest::commandOutput(std::string(python) + " " + script + " " + input + " " + output), "equal\n") << document;
		}
	}
	unlink(input.c_str());
	unlink(output.c_str());
	unlink(again.c_str());
}

TEST(Xml, DeepTreesBuiltInCode) {
	// far deeper than a parse may go: saved, copied, cleared and destroyed
	// without a call per level
	constexpr uint32_t Depth = 100000;
	auto repeat = [](const std::string &text, uint32_t count) {
		std::string ret;
		for(uint32_t i = 0; i < count; i++) ret += text;
		return ret;
	};
	// Depth elements in all: Depth - 1 with the attribute, then the innermost with the text. The
	// loop below adds levels 2 to Depth - 1 under the root, and the leaf is added last.
	std::string text = repeat("<e a=\"1\">", Depth - 1) + "<e>x</e>" + repeat("</e>", Depth - 1);
	Xml xml("e", "a=\"1\"");
	Xml *node = &xml;
	for(uint32_t i = 2; i < Depth; i++) {
		node = node->addChild("e", false);
		node->setAttribute(node->addAttribute("a"), "1");
	}
	node->addChild("e", false)->setData("x");
	// Compared as a plain condition, because a failed EXPECT_EQ would print two texts of more than
	// a megabyte each.
	EXPECT_TRUE(body(xml) == text);

	Xml copy(xml);
	EXPECT_TRUE(body(copy) == text);
	copy.clear();
	EXPECT_EQ(copy.getNumChildren(), 0u);
	Xml *inner = xml.getChild(0u);
	EXPECT_TRUE(xml.removeChild(inner));
	// The detached part is still 99999 levels deep, so this tests the destructor on a deep tree as
	// well.
	delete inner;
	EXPECT_EQ(body(xml), "<e a=\"1\"/>");
}

// These are misuses by the caller, which end the process instead of returning an error. The
// expected messages are regular expressions, hence the escaped brackets.
TEST(XmlDeathTest, Invariants) {
	Xml xml("a");
	EXPECT_CHECK_DEATH(xml.addChild((Xml*)nullptr), "Xml::addChild\\(\\): child is null");
	// Owning mode needs the real buffer size; 0, which otherwise means up to the zero byte, is
	// refused.
	EXPECT_CHECK_DEATH(xml.create("<a/>", 0, true), "Xml::create\\(\\): invalid size");
	// A wrong index is fatal, unlike a path that finds nothing, which gives a null pointer.
	EXPECT_CHECK_DEATH(xml.getChild(3u), "Array::operator\\[\\]\\(\\): invalid index");
	EXPECT_CHECK_DEATH(xml.getAttribute(0u), "Array::operator\\[\\]\\(\\): invalid index");
}
