// Dialogs library: native dialogs over one desktop toolkit, chosen by
// PELK_GTK2, PELK_GTK3, PELK_QT5 or PELK_QT4. This text is carried by the
// engine and compiled on the user's machine; the engine replaces the flag
// and result names and the Maxi32/Maxu32 markers by numbers first. The
// preamble below uses none of them, so it compiles on its own.
#include <stdio.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>
#include <stddef.h>

enum {
	PelkVersion = 20220926,
};

struct MenuItem {
	const char *text;
	const char *key;
	const uint8_t *data;
	uint32_t width;
	uint32_t height;
	uint32_t checked;
	uint32_t enabled;
	uint32_t hidden;
};
#if defined(__LP64__)
static_assert(sizeof(MenuItem) == 48, "MenuItem layout");
static_assert(offsetof(MenuItem, key) == 8 && offsetof(MenuItem, data) == 16, "MenuItem layout");
static_assert(offsetof(MenuItem, width) == 24 && offsetof(MenuItem, checked) == 32, "MenuItem layout");
static_assert(offsetof(MenuItem, hidden) == 40, "MenuItem layout");
#endif

typedef float float32_t;

typedef bool UpdateCallback(void *impl);
typedef void ColorChangedCallback(const float32_t *color, void *impl);
typedef void MenuClickedCallback(uint32_t item, bool checked, void *impl);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"

/*
 * Filter text: entries separated by newlines, each an optional description
 * line and a line of patterns. A pattern starts at '.' or '*' and runs to the
 * next '.', newline or end; one starting with '.' gets a '*' in front.
 */
enum {
	FilterPatternSize = 128,
	FilterNameSize = 1024,
};

typedef void FilterPatternCallback(const char *pattern, void *data);

static int filter_is_pattern(char c) {
	return (c == '.' || c == '*');
}

static const char *filter_line_end(const char *s) {
	while(*s && *s != '\n') s++;
	return s;
}

// appends the text of length size, cut so that the buffer always ends with zero
static void filter_append(char *dest, uint32_t dest_size, uint32_t *length, const char *src, uint32_t size) {
	if(dest_size == 0) return;
	while(size-- && *length + 1 < dest_size) dest[(*length)++] = *src++;
	dest[*length] = '\0';
}

/*
 * Reads the entry at text: name receives the shown name (the description,
 * then open, the patterns separated by blanks and ")"; the patterns alone
 * without a description), func is called for every pattern. Returns the
 * text after the entry and the number of its patterns in num_patterns; null
 * at the end of the text.
 */
static const char *filter_entry(const char *text, const char *open, char *name, uint32_t name_size, FilterPatternCallback *func, void *data, uint32_t *num_patterns) {
	*num_patterns = 0;
	if(name_size) name[0] = '\0';
	while(*text == '\n') text++;
	if(*text == '\0') return NULL;
	uint32_t length = 0;
	const char *description = NULL;
	const char *description_end = NULL;
	const char *line = text;
	const char *end = filter_line_end(line);
	if(!filter_is_pattern(*line)) {
		description = line;
		description_end = end;
		if(*end == '\0' || !filter_is_pattern(end[1])) return (*end) ? end + 1 : end;
		line = end + 1;
		end = filter_line_end(line);
	}
	if(description) {
		filter_append(name, name_size, &length, description, (uint32_t)(description_end - description));
		filter_append(name, name_size, &length, open, (uint32_t)strlen(open));
	}
	const char *s = line;
	while(s < end) {
		if(!filter_is_pattern(*s)) {
			s++;
			continue;
		}
		char pattern[FilterPatternSize];
		uint32_t pattern_length = 0;
		pattern[0] = '\0';
		if(*s == '.') filter_append(pattern, sizeof(pattern), &pattern_length, "*", 1);
		const char *begin = s++;
		while(s < end && *s != '.') s++;
		filter_append(pattern, sizeof(pattern), &pattern_length, begin, (uint32_t)(s - begin));
		if(*num_patterns) filter_append(name, name_size, &length, " ", 1);
		filter_append(name, name_size, &length, pattern, pattern_length);
		if(func) func(pattern, data);
		(*num_patterns)++;
	}
	if(description) filter_append(name, name_size, &length, ")", 1);
	return (*end) ? end + 1 : end;
}

/*
 * Menu texts: a newline at position L makes the item a member of the submenu
 * titled by the first L characters. A group takes the following items that
 * continue the same prefix with a newline; the first other item ends it.
 */
static int32_t menu_prefix(const char *text) {
	const char *newline = strchr(text, '\n');
	return (newline) ? (int32_t)(newline - text) : -1;
}

// index after the last item of the group that begins at index
static uint32_t menu_group_end(const MenuItem *items, uint32_t num_items, uint32_t index, uint32_t prefix) {
	const char *title = items[index].text;
	uint32_t ret = index + 1;
	while(ret < num_items) {
		const char *text = items[ret].text;
		if(strlen(text) <= prefix || strncmp(text, title, prefix) != 0 || text[prefix] != '\n') break;
		ret++;
	}
	return ret;
}

// the submenu is left out when its first item is hidden and has nothing after the newline
static int menu_group_shown(const MenuItem *item, uint32_t prefix) {
	return !(item->hidden && item->text[prefix + 1] == '\0');
}

// a member's text in its submenu, or null when it is left out
static const char *menu_member_text(const MenuItem *item, uint32_t prefix) {
	const char *text = item->text + prefix + 1;
	if(item->hidden || *text == '\0') return NULL;
	return text;
}

static int menu_is_separator(const char *text) {
	return (strchr(text, '\v') != NULL);
}

/*
 * Key text: "ctrl+", "alt+" and "shift+" in any number and order, then the
 * key; the rest of the text is ignored. Returns the key character, 0 for none.
 */
enum {
	KeyControl = 1 << 0,
	KeyAlt = 1 << 1,
	KeyShift = 1 << 2,
};

static uint32_t key_parse(const char *key, uint32_t *modifiers) {
	*modifiers = 0;
	if(key == NULL) return 0;
	while(1) {
		if(strncmp(key, "ctrl+", 5) == 0) *modifiers |= KeyControl, key += 5;
		else if(strncmp(key, "alt+", 4) == 0) *modifiers |= KeyAlt, key += 4;
		else if(strncmp(key, "shift+", 6) == 0) *modifiers |= KeyShift, key += 6;
		else break;
	}
	return (uint8_t)*key;
}

#pragma GCC diagnostic pop
