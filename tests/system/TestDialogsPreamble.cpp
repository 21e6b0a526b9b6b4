// The toolkit-free code of the dialogs library's text, compiled alone.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace DialogsPreamble {
	#include <system/PelkDialogsLinux.src.cpp>
} // namespace DialogsPreamble

using namespace DialogsPreamble;

namespace DialogsPreambleTest {

	// Equality and the stream operator let gtest compare whole vectors of entries and print them
	// readably when they differ.
	struct Entry {
		std::string name;
		std::vector<std::string> patterns;
		bool operator==(const Entry &entry) const { return name == entry.name && patterns == entry.patterns; }
	};

	std::ostream &operator<<(std::ostream &stream, const Entry &entry) {
		stream << "{\"" << entry.name << "\"";
		for(const std::string &pattern : entry.patterns) stream << " \"" << pattern << "\"";
		return stream << "}";
	}

	// data must point to a vector of strings. The pattern is copied into it, so the caller may
	// reuse its buffer for the next one.
	void collect(const char *pattern, void *data) {
		static_cast<std::vector<std::string>*>(data)->push_back(pattern);
	}

	// the entries that add a filter
	std::vector<Entry> entries(const char *text, const char *open) {
		std::vector<Entry> ret;
		char name[FilterNameSize];
		uint32_t num_patterns = 0;
		// filter_entry answers the rest of the text, or null at the end. An entry that comes with
		// null is dropped, as is one without patterns: "Nothing\nText\n.txt" gives just the Text
		// entry.
		while(text) {
			Entry entry;
			text = filter_entry(text, open, name, sizeof(name), collect, &entry.patterns, &num_patterns);
			// Checked before the loop can leave, so the count has to be right for the ending call
			// and for skipped entries too.
			EXPECT_EQ(num_patterns, entry.patterns.size());
			if(text == nullptr || num_patterns == 0) continue;
			entry.name = name;
			ret.push_back(entry);
		}
		return ret;
	}

} // namespace DialogsPreambleTest

using namespace DialogsPreambleTest;

TEST(DialogsPreamble, Filter) {
	// gtk holds the full list expected with " (" as the opening text. qt_name is the first entry's
	// name with "(", or empty when no entry is left.
	struct Case { const char *text; std::vector<Entry> gtk; std::string qt_name; };
	const Case cases[] = {
		{ ".png.jpg", { { "*.png *.jpg", { "*.png", "*.jpg" } } }, "*.png *.jpg" },
		{ "Images\n.png.jpg", { { "Images (*.png *.jpg)", { "*.png", "*.jpg" } } }, "Images(*.png *.jpg)" },
		{ "*", { { "*", { "*" } } }, "*" },
		{ "All\n*.txt", { { "All (* *.txt)", { "*", "*.txt" } } }, "All(* *.txt)" },
		{ "Text\n.txt\nAll\n*\n", { { "Text (*.txt)", { "*.txt" } }, { "All (*)", { "*" } } }, "Text(*.txt)" },
		{ "Nothing\nText\n.txt", { { "Text (*.txt)", { "*.txt" } } }, "Text(*.txt)" },
		{ "Nothing", {}, "" },
		{ "", {}, "" },
		{ "\n\n.c\n\n.h", { { "*.c", { "*.c" } }, { "*.h", { "*.h" } } }, "*.c" },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(entries(c.text, " ("), c.gtk) << c.text;
		std::vector<Entry> qt = entries(c.text, "(");
		EXPECT_EQ(qt.empty() ? std::string() : qt[0].name, c.qt_name) << c.text;
	}
}

TEST(DialogsPreamble, FilterBuffersHold) {
	// a pattern or a name too long for its buffer is cut and terminated
	std::string pattern = "." + std::string(300, 'x');
	std::string description(2000, 'd');
	// Each pattern is a dot and 300 letters. The name would be the 2000 letters followed by both
	// patterns, so both kinds of buffer overflow in one call.
	std::vector<Entry> result = entries((description + "\n" + pattern + pattern).c_str(), " (");
	ASSERT_EQ(result.size(), 1u);
	ASSERT_EQ(result[0].patterns.size(), 2u);
	// "*." and the terminator take three bytes of the buffer, which leaves FilterPatternSize - 3
	// for the letters.
	EXPECT_EQ(result[0].patterns[0], "*." + std::string(FilterPatternSize - 3, 'x'));
	// The description alone fills the buffer up to its terminator, so neither the bracket nor a
	// pattern appears in the name.
	EXPECT_EQ(result[0].name, description.substr(0, FilterNameSize - 1));
	char small[4];
	uint32_t num_patterns = 0;
	// Four bytes hold three letters and the terminator. The callback may be null; the pattern is
	// still counted.
	filter_entry("Text\n.txt", " (", small, sizeof(small), nullptr, nullptr, &num_patterns);
	EXPECT_STREQ(small, "Tex");
	EXPECT_EQ(num_patterns, 1u);
	// no room at all: nothing written
	char none = 'x';
	filter_entry("Text\n.txt", " (", &none, 0, nullptr, nullptr, &num_patterns);
	EXPECT_EQ(none, 'x');
}

TEST(DialogsPreamble, MenuGroups) {
	auto item = [](const char *text, uint32_t hidden = 0) { return MenuItem { text, nullptr, nullptr, 0, 0, 0, 1, hidden }; };
	const MenuItem items[] = {
		item("File\nOpen"), item("File\nSave"), item("File"),
		item("Edit\nCopy"), item("Editor\nRun"),
		item("View\n", 1), item("View\nZoom"),
		item("Tools\nA", 1), item("Tools\n"), item("Tools\nB"),
		item("Plain"),
	};
	const uint32_t num_items = sizeof(items) / sizeof(items[0]);
	// index is the group's first item, prefix the length of the word before its newline, and end
	// the index after the last member. For index 7, "Tools" gives 5 and items 7 to 9 belong
	// together, so end is 10. That group shows although its first item is hidden, because the item
	// has a text.
	struct Case { uint32_t index; int32_t prefix; uint32_t end; bool shown; };
	const Case cases[] = {
		{ 0, 4, 2, true },		// the exact word ends the group
		{ 3, 4, 4, true },		// a longer word is no member
		{ 4, 6, 5, true },
		{ 5, 4, 7, false },		// hidden and empty first item: no submenu
		{ 7, 5, 10, true },
	};
	for(const Case &c : cases) {
		// Asserted, because a prefix of -1 would become a huge length in the casts below.
		ASSERT_EQ(menu_prefix(items[c.index].text), c.prefix) << c.index;
		EXPECT_EQ(menu_group_end(items, num_items, c.index, (uint32_t)c.prefix), c.end) << c.index;
		EXPECT_EQ(menu_group_shown(&items[c.index], (uint32_t)c.prefix) != 0, c.shown) << c.index;
	}
	EXPECT_EQ(menu_prefix("Plain"), -1);
	// The member text starts after the word and its newline, at offset 5 here. A hidden item (7)
	// and one with nothing after the newline (8) both answer null.
	EXPECT_STREQ(menu_member_text(&items[1], 4), "Save");
	EXPECT_EQ(menu_member_text(&items[7], 5), nullptr);
	EXPECT_EQ(menu_member_text(&items[8], 5), nullptr);
	EXPECT_STREQ(menu_member_text(&items[9], 5), "B");
	EXPECT_TRUE(menu_is_separator("a\vb"));
	EXPECT_FALSE(menu_is_separator("ab"));
}

TEST(DialogsPreamble, Keys) {
	// Modifier names count only in lower case and ahead of the key, whose first byte is the
	// answer: "ctrl+shift+s" gives 's' with two flags, "x+ctrl" stops at 'x' with none. The byte
	// 0xe4 must not be sign-extended.
	struct Case { const char *key; uint32_t character; uint32_t modifiers; };
	const Case cases[] = {
		{ "ctrl+shift+s", 's', KeyControl | KeyShift },
		{ "alt+x", 'x', KeyAlt },
		{ "shift+ctrl+alt+F1", 'F', KeyControl | KeyAlt | KeyShift },
		{ "ctrl+ctrl+q", 'q', KeyControl },
		{ "ctrl+", 0, KeyControl },
		{ "x+ctrl", 'x', 0 },
		{ "Ctrl+a", 'C', 0 },
		{ "", 0, 0 },
		{ nullptr, 0, 0 },
		{ "\xe4", 0xe4, 0 },
	};
	for(const Case &c : cases) {
		// A start value that no case expects shows that key_parse sets the modifiers even for a
		// null or empty key.
		uint32_t modifiers = 99;
		EXPECT_EQ(key_parse(c.key, &modifiers), c.character) << (c.key ? c.key : "null");
		EXPECT_EQ(modifiers, c.modifiers) << (c.key ? c.key : "null");
	}
}
