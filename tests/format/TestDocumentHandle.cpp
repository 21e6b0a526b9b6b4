// Public Json and Xml handles: who owns a node after tree edits, checked
// against the allocator counters (node slabs and child arrays are counted
// blocks, so a node that is not deleted keeps the counters up).
#include <string>

#include <NorvaneTest.h>

#include <core/NorvaneBlob.h>
#include <format/NorvaneJson.h>
#include <format/NorvaneXml.h>

#include "../../source/core/NorvaneStringPelk.h"
#include "../../source/format/NorvaneJsonPelk.h"
#include "../../source/format/NorvaneXmlPelk.h"
#include <NorvaneTestLog.h>

using Norvane::Json;
using Norvane::String;
using Norvane::Xml;

namespace {

	// a name that needs a heap block in every string
	const char *long_name = "a_name_long_enough_for_a_heap_block_of_its_own";

	// The length is passed to the string explicitly, so the saved bytes need no terminating zero.
	// A failed save is recorded with EXPECT_TRUE because gtest's ASSERT macros return without a
	// value and so can't be used in a function that returns one.
	std::string compact(const Json &json) {
		Norvane::Blob blob("json");
		EXPECT_TRUE(json.save(blob, true));
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// Drops everything up to and including the first newline, so expected texts can begin at the
	// root element. Text with no newline is returned whole.
	std::string compact(const Xml &xml) {
		Norvane::Blob blob("xml");
		EXPECT_TRUE(xml.save(blob, true));
		std::string text((const char*)blob.getData(), blob.getSize());
		size_t end = text.find('\n');
		return (end == std::string::npos) ? text : text.substr(end + 1);
	}

	// Declared without a body, so adding a handle type to the list below without its own
	// specialization fails to compile.
	template <class Handle> struct Document;

	template <> struct Document<Json> {
		static Json named(const char *name) { return Json(name, Json::TypeObject); }
		static const char *text() { return "{\"a\": {\"b\": {\"c\": 1}, \"d\": [2, 3]}, \"e\": \"f\"}"; }
		// Must stay the compact form of child "a" in text(). The Json form keeps the name "a"
		// inside an outer pair of braces. Tests also rely on "b" being the first child of "a" and
		// "d" the second.
		static const char *subtree() { return "{\"a\":{\"b\":{\"c\":1},\"d\":[2,3]}}"; }
	};

	template <> struct Document<Xml> {
		static Xml named(const char *name) { return Xml(name); }
		static const char *text() { return "<r><a><b><c>1</c></b><d>2 3</d></a><e>f</e></r>"; }
		static const char *subtree() { return "<a><b><c>1</c></b><d>2 3</d></a>"; }
	};

	// Empty fixture: it only carries the type, so each typed test runs once with TypeParam as Json
	// and once as Xml.
	template <class Handle> class DocumentHandle : public testing::Test { };
	using Handles = testing::Types<Json, Xml>;
	TYPED_TEST_SUITE(DocumentHandle, Handles);

} // namespace

TYPED_TEST(DocumentHandle, DefaultHandleOwnsANewNode) {
	// Taken before the inner scope opens, so the checks after that scope see the counters once the
	// handles in it have been destroyed.
	NorvaneTest::Counters before;
	{
		TypeParam handle;
		// A default handle already has a node, yet tests false until that node gets a name.
		EXPECT_FALSE(handle);
		EXPECT_TRUE(handle.isValidPtr());
		handle.setName(long_name);
		EXPECT_TRUE(handle);
		EXPECT_TRUE(handle.isOwnerPtr());
		EXPECT_EQ(handle.getName(), long_name);
		TypeParam copy = handle;
		// Two references, handle and copy, share one node.
		EXPECT_EQ(copy.getCountPtr(), 2u);
		EXPECT_TRUE(copy == handle);
		EXPECT_GT(before.memoryDelta(), 0u);
	}
	// the last reference deleted the node with its name
	EXPECT_EQ(before.memoryDelta(), 0u);
	EXPECT_EQ(before.allocationsDelta(), 0u);
}

TYPED_TEST(DocumentHandle, AddedChildBelongsToTheParentUntilRemoved) {
	NorvaneTest::Counters before;
	{
		TypeParam parent = Document<TypeParam>::named("p");
		{
			TypeParam child;
			child.setName(long_name);
			// a child array of its own: a counted block that goes with the node
			child.addChild("g");
			// The result is the index of the new child, 0 for the first one. Ownership passes to
			// the parent here, so the handle can go out of scope without deleting the node.
			EXPECT_EQ(parent.addChild(child), 0u);
			EXPECT_FALSE(child.isOwnerPtr());
			EXPECT_TRUE(child.getParent() == parent);
		}
		// the node outlived its handle
		ASSERT_EQ(parent.getNumChildren(), 1u);
		TypeParam child = parent.getChild(0u);
		EXPECT_EQ(child.getName(), long_name);
		EXPECT_FALSE(child.isOwnerPtr());

		EXPECT_TRUE(parent.removeChild(child));
		// The node is no longer a child, so a second removal reports false and leaves the handle
		// as owner.
		EXPECT_FALSE(parent.removeChild(child));
		EXPECT_TRUE(child.isOwnerPtr());
		EXPECT_EQ(parent.getNumChildren(), 0u);
		// Parent is still alive and holds memory, so the release is checked as a drop from this
		// value and not as a return to zero.
		size_t detached = before.memoryDelta();
		child.clearPtr();
		EXPECT_LT(before.memoryDelta(), detached);

		// a node made with a parent belongs to it at once; a child handle's
		// node moves to another parent with setParent
		TypeParam other = Document<TypeParam>::named("o");
		TypeParam made(&parent, long_name);
		EXPECT_FALSE(made.isOwnerPtr());
		// As with addChild, the result is the index in the new parent. The node leaves the old
		// parent in the same call and is never owned by the handle in between.
		EXPECT_EQ(made.setParent(other), 0u);
		EXPECT_EQ(parent.getNumChildren(), 0u);
		EXPECT_TRUE(made.getParent() == other);
		EXPECT_FALSE(made.isOwnerPtr());
	}
	EXPECT_EQ(before.memoryDelta(), 0u);
}

TYPED_TEST(DocumentHandle, RefusedChildStaysWithItsHandle) {
	NorvaneTest::Counters before;
	{
		NorvaneTest::LogLines log;
		TypeParam root = Document<TypeParam>::named("r");
		TypeParam inner(&root, "i");
		// an ancestor is never made a child: the root keeps its owner
		EXPECT_EQ(inner.addChild(root), Pelk::Maxu32);
		EXPECT_TRUE(root.isOwnerPtr());
		// The same refusal from the other side: Maxu32 is returned in place of a child index, and
		// each of the two refused calls logs one line.
		EXPECT_EQ(root.setParent(inner), Pelk::Maxu32);
		EXPECT_TRUE(root.isOwnerPtr());
		EXPECT_EQ(log.lines.size(), 2u);
	}
	EXPECT_EQ(before.memoryDelta(), 0u);
}

TYPED_TEST(DocumentHandle, TreeHandlesNeverOwn) {
	NorvaneTest::Counters before;
	{
		TypeParam document;
		ASSERT_TRUE(document.create(String(Document<TypeParam>::text())));
		std::string saved = compact(document);
		{
			TypeParam a = document.getChild("a");
			TypeParam b = a.getChild("b");
			TypeParam root = b.getRoot();
			Norvane::Array<TypeParam> children = a.getChildren();
			EXPECT_FALSE(a.isOwnerPtr());
			EXPECT_FALSE(b.isOwnerPtr());
			EXPECT_FALSE(children[0].isOwnerPtr());
			// Handles compare equal when they refer to the same node, whichever path through the
			// tree produced them.
			EXPECT_TRUE(root == document);
			EXPECT_TRUE(children[0] == b);
			EXPECT_TRUE(children[1] == a.getChild(1u));
		}
		// releasing them deleted nothing
		EXPECT_EQ(compact(document), saved);

		// missing nodes give empty handles
		EXPECT_FALSE(document.getParent());
		EXPECT_FALSE(document.getChild("x"));
		// Reading through a const reference selects the const overloads, whose child handles are
		// const too. The same call on the non-const document gives a handle that isn't.
		const TypeParam &constant = document;
		EXPECT_TRUE(constant.getChild("a").isConstPtr());
		EXPECT_TRUE(constant.getChildren()[0].isConstPtr());
		EXPECT_FALSE(document.getChildren()[0].isConstPtr());
	}
	EXPECT_EQ(before.memoryDelta(), 0u);
}

TYPED_TEST(DocumentHandle, CloneOfAParsedSubtreeSurvivesTheDocument) {
	NorvaneTest::Counters before;
	{
		// Declared outside the document's scope so that the clone is compared only after the
		// source tree has been cleared and its handle destroyed.
		TypeParam clone;
		{
			TypeParam document;
			ASSERT_TRUE(document.create(String(Document<TypeParam>::text())));
			clone = document.getChild("a").clonePtr();
			EXPECT_TRUE(clone.isOwnerPtr());
			document.clear();
		}
		EXPECT_EQ(compact(clone), Document<TypeParam>::subtree());
	}
	EXPECT_EQ(before.memoryDelta(), 0u);
}

TYPED_TEST(DocumentHandle, StringTextIsCopied) {
	// the String form never takes the caller's storage, whatever owner says
	String text(Document<TypeParam>::text());
	TypeParam document;
	// Owner is passed as true, yet overwriting the caller's string on the next line must leave the
	// parsed tree unchanged.
	ASSERT_TRUE(document.create(text, 0, true));
	text = "changed";
	EXPECT_EQ(compact(document.getChild("a")), Document<TypeParam>::subtree());

	// a parsed name is a copy; a name set by code is referred to
	String parsed = document.getChild("a").getName();
	TypeParam named = Document<TypeParam>::named(long_name);
	String referred = named.getName();
	document.clear();
	EXPECT_EQ(parsed, "a");
	// Compares addresses, not characters, since a copy with equal text would pass a plain
	// comparison.
	EXPECT_EQ(&Norvane::StringImpl::PL(static_cast<const String&>(referred)), &Norvane::HandleWrapper<TypeParam>::ref(named).getName());
}

TEST(XmlHandle, Values) {
	Xml xml("v");
	xml.setData("ff");
	// The argument is the number base: 15 * 16 + 15 = 255.
	EXPECT_EQ(xml.getDatai32(16), 255);
	xml.setData(String("1 2 3"));
	int32_t numbers[4] = {};
	// The array has room for 4, but the result counts the values read, 3.
	EXPECT_EQ(xml.getData(numbers, 4), 3u);
	EXPECT_EQ(numbers[2], 3);

	String texts[] = { "ab", "cd", "ef" };
	xml.setData(texts, 3, 5);
	// With 5 as the last argument, "ab cd" fills five characters, so "ef" is separated by a
	// newline instead of a space. Reading back accepts either separator.
	EXPECT_EQ(xml.getData(), "ab cd\nef");
	String read[3];
	EXPECT_EQ(xml.getData(read, 3), 3u);
	EXPECT_EQ(read[2], "ef");
	// A null destination stores nothing and still returns the count.
	EXPECT_EQ(xml.getData((String*)nullptr, 3), 3u);

	uint32_t index = xml.addAttribute("list");
	xml.setAttribute(index, texts, 3, ",");
	EXPECT_EQ(xml.getAttribute(index), "ab,cd,ef");
	// The values are split at the same separator they were joined with.
	EXPECT_EQ(xml.getAttribute(index, read, 3, ","), 3u);
	EXPECT_EQ(read[1], "cd");
	EXPECT_EQ(xml.getAttribute("list", String("none")), "ab,cd,ef");
	EXPECT_EQ(xml.getAttribute("missing", String("none")), "none");
	EXPECT_EQ(xml.getAttributeName(index), "list");

	Xml child(&xml, "c", "n=\"7\"");
	EXPECT_EQ(xml.getChild("c").getAttribute("n", 0u), 7u);
	EXPECT_EQ(child.getPathName(), "/v/c");
	// The fallback is for a missing child only: "c" exists without data and gives an empty string,
	// while "x" doesn't exist and gives "none".
	EXPECT_EQ(xml.getData("c", String("none")), "");
	EXPECT_EQ(xml.getData("x", String("none")), "none");
}

TEST(XmlHandle, Streams) {
	Xml xml;
	// The size is the exact number of characters, 15, leaving out the literal's terminating zero.
	Norvane::Blob input((const uint8_t*)"<a><b>x</b></a>", 15, "in.xml");
	ASSERT_TRUE(xml.load(input));
	EXPECT_EQ(xml.getChild("b").getData(), "x");
	EXPECT_EQ(compact(xml), "<a><b>x</b></a>");
}

TEST(JsonHandle, Values) {
	Json json;
	ASSERT_TRUE(json.create("{\"n\": 12, \"s\": \"text\", \"l\": [1, 2]}"));
	EXPECT_EQ(json.getType(), Json::TypeObject);
	EXPECT_EQ(json.getData("n", 0), 12);
	EXPECT_EQ(json.getChild("s").getString(), "text");
	EXPECT_EQ(json.getChild("n").getNumber(), "12");
	EXPECT_EQ(json.getData("s", String("none")), "text");
	String values[2];
	EXPECT_EQ(json.getChild("l").getData(values, 2), 2u);
	// Array numbers can be read as strings, so the second element arrives as "2".
	EXPECT_EQ(values[1], "2");
	Json list = json.addChild("m", Json::TypeArray);
	String texts[] = { "x", "y" };
	list.setData(texts, 2);
	// Saving the array child writes its value alone, without the name "m".
	EXPECT_EQ(compact(list), "[\"x\",\"y\"]");
	EXPECT_STREQ(Json::getTypeName(Json::TypeArray), "Array");
}
