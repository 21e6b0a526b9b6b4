// The dialogs library's text preparation and its toolkit-free code over any
// bytes: the name replacement over the whole input, then the input as filter
// text, as menu item texts (split at 0x01, hidden when the text starts with
// 0x02) and as keys. The filter's buffers must never overrun.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <system/PelkDialogs.h>

#include "FuzzLog.h"

namespace DialogsPreamble {
	#include <system/PelkDialogsLinux.src.cpp>
} // namespace DialogsPreamble

using namespace DialogsPreamble;

namespace {

	void count(const char *pattern, void *data) {
		size_t length = strlen(pattern);
		if(length >= FilterPatternSize) __builtin_trap();
		*static_cast<size_t*>(data) += length;
	}

	void filter(const char *text, const char *open, uint32_t name_size) {
		std::vector<char> name(name_size + 1, '\x7f');
		uint32_t num_patterns = 0;
		size_t total = 0;
		while(text) {
			text = filter_entry(text, open, name.data(), name_size, count, &total, &num_patterns);
			// the byte past the given size is never written
			if(name[name_size] != '\x7f') __builtin_trap();
			if(name_size && strnlen(name.data(), name_size) >= name_size) __builtin_trap();
		}
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Pelk::String prepared = Pelk::Dialogs::prepare((const char*)data, size);
	if(prepared.size() > size * 2 + 16) __builtin_trap();

	std::string text((const char*)data, size);
	filter(text.c_str(), " (", FilterNameSize);
	filter(text.c_str(), "(", (size) ? data[0] % 16 : 0);

	std::vector<std::string> texts;
	size_t begin = 0;
	for(size_t end = 0; end <= text.size(); end++) {
		if(end < text.size() && text[end] != '\x01') continue;
		texts.push_back(text.substr(begin, end - begin));
		begin = end + 1;
	}
	std::vector<MenuItem> items;
	for(const std::string &item : texts) items.push_back(MenuItem { item.c_str(), item.c_str(), nullptr, 0, 0, 0, 1, (uint32_t)(!item.empty() && item[0] == '\x02') });
	uint32_t num_items = (uint32_t)items.size();
	for(uint32_t i = 0; i < num_items;) {
		int32_t prefix = menu_prefix(items[i].text);
		uint32_t modifiers = 0;
		key_parse(items[i].key, &modifiers);
		menu_is_separator(items[i].text);
		if(prefix < 0) {
			i++;
			continue;
		}
		uint32_t end = menu_group_end(items.data(), num_items, i, (uint32_t)prefix);
		if(end <= i || end > num_items) __builtin_trap();
		menu_group_shown(&items[i], (uint32_t)prefix);
		for(uint32_t j = i; j < end; j++) menu_member_text(&items[j], (uint32_t)prefix);
		i = end;
	}
	return 0;
}
