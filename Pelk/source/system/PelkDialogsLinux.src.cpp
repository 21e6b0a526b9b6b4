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

// Runs modal-looking dialogs and popup menus for a caller that has no toolkit main loop of its
// own. Small text parsers shared by both toolkits turn filter, menu and key strings into patterns,
// submenus and accelerators; below them, one of two sections gives the same exported entry points
// over GTK+ or Qt. The caller must get true from init before any other call. Most entry points
// then block, pumping toolkit events and calling update_func about every 10 ms until the user
// answers or the callback returns false. The progress dialog instead lives across calls through
// the caller's pointer, until progress_close.
enum {
	// The same number as Version in PelkDialogs.h. Both change together whenever an entry point or
	// MenuItem changes, because init refuses a caller that passes a different one.
	PelkVersion = 20220926,
};

// Repeats the engine's MenuItem field by field, since the engine passes its own array straight
// into menu_run. A field added or moved here must be added or moved in PelkDialogs.h too.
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
// On 64-bit targets three pointers take 24 bytes and five 32-bit fields take 20, which makes 44,
// padded to 48 for pointer alignment. A mismatch stops the build instead of misreading items at
// run time.
static_assert(sizeof(MenuItem) == 48, "MenuItem layout");
static_assert(offsetof(MenuItem, key) == 8 && offsetof(MenuItem, data) == 16, "MenuItem layout");
static_assert(offsetof(MenuItem, width) == 24 && offsetof(MenuItem, checked) == 32, "MenuItem layout");
static_assert(offsetof(MenuItem, hidden) == 40, "MenuItem layout");
#endif

typedef float float32_t;

// Called between event rounds while a dialog or menu is open; returning false ends the wait, and
// the entry point then reports a cancel unless an answer had already arrived.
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

// The pattern points into a buffer of filter_entry that is reused for the next one, so a callback
// that wants to keep the text must copy it.
typedef void FilterPatternCallback(const char *pattern, void *data);

static int filter_is_pattern(char c) {
	return (c == '.' || c == '*');
}

// Stops at the newline or at the terminating zero without stepping over it, so callers can test
// *end to tell a following line from the end of the text.
static const char *filter_line_end(const char *s) {
	while(*s && *s != '\n') s++;
	return s;
}

// appends the text of length size, cut so that the buffer always ends with zero
static void filter_append(char *dest, uint32_t dest_size, uint32_t *length, const char *src, uint32_t size) {
	// Without this, the terminator below would be written into an empty buffer. For a dest_size of
	// 4, appending "abcdef" at length 0 stores "abc" and leaves length at 3; further appends then
	// add nothing.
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
	// Blank lines before an entry were skipped above, so trailing newlines also end here. The null
	// is what stops the callers' loops, and num_patterns is already 0 at this point.
	if(*text == '\0') return NULL;
	uint32_t length = 0;
	const char *description = NULL;
	const char *description_end = NULL;
	const char *line = text;
	const char *end = filter_line_end(line);
	// The first character alone decides the kind of line: one that begins with neither '.' nor '*'
	// is a description, and the patterns are then expected on the next line.
	if(!filter_is_pattern(*line)) {
		description = line;
		description_end = end;
		// A description with no pattern line after it is consumed alone, with name empty and
		// num_patterns 0, so callers skip it and go on. Reading end[1] is within the text because
		// *end is a newline here.
		if(*end == '\0' || !filter_is_pattern(end[1])) return (*end) ? end + 1 : end;
		line = end + 1;
		end = filter_line_end(line);
	}
	// With open " (", the entry "Images" followed by the line ".png.jpg" becomes "Images (*.png
	// *.jpg)"; the closing bracket is added after the last pattern.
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
		// A pattern longer than 127 characters is cut to fit, as is a name that outgrows
		// name_size; neither is reported to the caller.
		char pattern[FilterPatternSize];
		uint32_t pattern_length = 0;
		pattern[0] = '\0';
		// Toolkit patterns are globs over the whole file name, so a bare extension needs the star:
		// ".png" becomes "*.png".
		if(*s == '.') filter_append(pattern, sizeof(pattern), &pattern_length, "*", 1);
		const char *begin = s++;
		while(s < end && *s != '.') s++;
		// The next '.' both ends this pattern and begins the following one, so ".png.jpg" needs no
		// separator and gives "*.png" and then "*.jpg".
		filter_append(pattern, sizeof(pattern), &pattern_length, begin, (uint32_t)(s - begin));
		if(*num_patterns) filter_append(name, name_size, &length, " ", 1);
		filter_append(name, name_size, &length, pattern, pattern_length);
		if(func) func(pattern, data);
		(*num_patterns)++;
	}
	if(description) filter_append(name, name_size, &length, ")", 1);
	// At the end of the text this returns the terminating zero, not null. The caller's next call
	// finds it, returns null and ends the loop, so each loop makes one extra pass with no
	// patterns.
	return (*end) ? end + 1 : end;
}

// chosen path into the caller's buffer: at most size - 1 characters, always terminated
static void file_copy(char *name, uint32_t size, const char *path) {
	// Must come before size - 1 is used, which would wrap to the largest unsigned value for size
	// 0.
	if(size == 0) return;
	size_t length = strlen(path);
	// A path that is too long is cut without notice: with size 4, "/tmp/a" is stored as "/tm". The
	// cut counts bytes, so it can fall inside a UTF-8 character.
	if(length > size - 1) length = size - 1;
	memcpy(name, path, length);
	name[length] = '\0';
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
		// The newline test at the prefix position keeps longer titles out: "Files\nX" shares the
		// four characters of "File" but has 's' there, so it ends the group. The length test comes
		// first, so that position is inside the text.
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
	// Steps over the title and its newline, so the item must belong to a group with this prefix:
	// "File\nNew" with prefix 4 gives "New". The result points into the item's own text and needs
	// no freeing.
	const char *text = item->text + prefix + 1;
	if(item->hidden || *text == '\0') return NULL;
	return text;
}

// A vertical tab anywhere in the text marks a separator; the rest of the text does not matter.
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

// Consumes the modifier words one at a time until none matches, then takes a single byte as the
// key. "ctrl+shift+s" sets KeyControl and KeyShift, 1 + 4 = 5, and returns 's'; "ctrl+" alone
// returns 0. The words are matched in lower case only.
static uint32_t key_parse(const char *key, uint32_t *modifiers) {
	*modifiers = 0;
	if(key == NULL) return 0;
	while(1) {
		if(strncmp(key, "ctrl+", 5) == 0) *modifiers |= KeyControl, key += 5;
		else if(strncmp(key, "alt+", 4) == 0) *modifiers |= KeyAlt, key += 4;
		else if(strncmp(key, "shift+", 6) == 0) *modifiers |= KeyShift, key += 6;
		else break;
	}
	// The cast keeps bytes from 128 up positive where char is signed. Only one byte is read, so a
	// multi-byte UTF-8 character does not come through whole.
	return (uint8_t)*key;
}

#pragma GCC diagnostic pop

// C linkage keeps the names unmangled, so they can be looked up by their plain text, and default
// visibility keeps them exported even in a build with -fvisibility=hidden.
#define PELK_EXPORT extern "C" __attribute__((visibility("default")))

/*
 * GTK+ 2 and GTK+ 3
 */
#if defined(PELK_GTK2) || defined(PELK_GTK3)

// GTK+ 2 under a newer glib, and gtk_menu_popup, are deprecated
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <gtk/gtk.h>

// Created on first use, never shown and never destroyed here. It serves as the transient parent of
// the dialogs and as the window that holds the menu accelerators.
static GtkWidget *root_window = NULL;
static GtkAccelGroup *root_accel_group = NULL;

// Lives in dialog_run's frame and is filled by the signal handlers. x and y are the caller's own
// variables, so that a closed window can still deliver its last position.
struct DialogData {
	gint response;
	int done;
	int32_t *x;
	int32_t *y;
};

// State of one progress dialog between calls, owned by the caller through its void pointer.
// response stays GTK_RESPONSE_NONE until the user cancels or closes the window, and nothing resets
// it afterwards.
struct ProgressDialog {
	GtkWidget *dialog;
	GtkWidget *label;
	GtkWidget *bar;
	gint response;
};

struct ColorData {
	ColorChangedCallback *changed_func;
	void *impl;
};

// One per menu item, plus one for the menu itself. All of them share one result variable, while
// index names the item in the caller's array.
struct MenuData {
	MenuClickedCallback *clicked_func;
	uint32_t *result;
	uint32_t index;
	void *impl;
};

enum {
	// One slot goes to the menu's own signals, so a menu can have at most 1023 items.
	MenuSlots = 1024,
};

PELK_EXPORT bool init(uint32_t version) {
	if(version != PelkVersion) return false;
	// Must come before the GTK initialisation, which would otherwise call setlocale and change the
	// locale of the whole host process, including how it parses and prints numbers.
	gtk_disable_setlocale();
	// Unlike gtk_init, this returns false when no display can be opened instead of ending the
	// process, so the caller can carry on without dialogs.
	return gtk_init_check(NULL, NULL);
}

static GtkWidget *get_root_window() {
	if(root_window == NULL) root_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
	return root_window;
}

static GtkAccelGroup *get_root_accel_group() {
	if(root_accel_group == NULL) {
		root_accel_group = gtk_accel_group_new();
		gtk_window_add_accel_group(GTK_WINDOW(get_root_window()), root_accel_group);
	}
	return root_accel_group;
}

// Handles what is already queued and returns without waiting. This is the only place where GTK
// events are dispatched, so windows neither draw nor react between calls.
static void dialog_pending() {
	while(gtk_events_pending()) gtk_main_iteration();
}

// Chooses the position in order: the mouse when asked for, then x and y when both are given, else
// the screen centre. Maxi32 in either coordinate means that no position was given. Runs before the
// dialog is shown, so that it appears in the right place at once.
static void dialog_place(GtkWidget *dialog, int32_t x, int32_t y, int mouse) {
	gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(get_root_window()));
	if(mouse) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_MOUSE);
	else if(x != Maxi32 && y != Maxi32) gtk_window_move(GTK_WINDOW(dialog), x, y);
	else gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
}

static void dialog_position(GtkWidget *dialog, int32_t *x, int32_t *y) {
	gint position_x = *x;
	gint position_y = *y;
	gtk_window_get_position(GTK_WINDOW(dialog), &position_x, &position_y);
	*x = position_x;
	*y = position_y;
}

static void dialog_response(GtkDialog *dialog, gint response, gpointer data) {
	(void)dialog;
	DialogData *dialog_data = (DialogData*)data;
	dialog_data->response = response;
	dialog_data->done = 1;
}

static void dialog_unmap(GtkWidget *widget, gpointer data) {
	(void)widget;
	((DialogData*)data)->done = 1;
}

// a hidden window answers the position it would be given, not where it was
static gboolean dialog_delete(GtkWidget *widget, GdkEvent *event, gpointer data) {
	(void)event;
	// The position is read before the hide, since it is lost afterwards. Hiding instead of
	// destroying keeps the widget valid for dialog_run and its callers, which still read from it
	// and destroy it themselves.
	DialogData *dialog_data = (DialogData*)data;
	dialog_position(widget, dialog_data->x, dialog_data->y);
	return gtk_widget_hide_on_delete(widget);
}

// Shows the dialog and polls until a handler sets done or update_func returns false. Returns the
// response, or GTK_RESPONSE_NONE when there was none, which callers treat as a cancel. The dialog
// still exists on return, so callers can read its selection before dialog_destroy.
static gint dialog_run(GtkWidget *dialog, int32_t *x, int32_t *y, int mouse, UpdateCallback *update_func, void *impl) {
	DialogData data = { GTK_RESPONSE_NONE, 0, x, y };
	dialog_place(dialog, *x, *y, mouse);
	g_signal_connect(dialog, "delete_event", G_CALLBACK(dialog_delete), &data);
	g_signal_connect(dialog, "response", G_CALLBACK(dialog_response), &data);
	g_signal_connect(dialog, "unmap", G_CALLBACK(dialog_unmap), &data);
	gtk_widget_show_all(dialog);
	while(!data.done) {
		dialog_pending();
		// A response that arrived in this round ends the wait at once, without another call of
		// update_func.
		if(data.done) break;
		if(update_func && !update_func(impl)) break;
		usleep(10000);
	}
	// After a button press or a stop by update_func the window is still on screen and its position
	// is current. A window closed by its frame is already hidden, and dialog_delete has stored the
	// position.
	if(gtk_widget_get_mapped(dialog)) dialog_position(dialog, x, y);
	// the handlers write into this frame: gone before the widget is
	g_signal_handlers_disconnect_by_data(dialog, &data);
	return data.response;
}

static void dialog_destroy(GtkWidget *dialog) {
	gtk_widget_destroy(dialog);
	// With no main loop running, the window would stay on the screen until the next dialog call if
	// the events of its removal were not handled here.
	dialog_pending();
}

PELK_EXPORT uint32_t message_run(int32_t *x, int32_t *y, const char *title, const char *message, UpdateCallback *update_func, void *impl, uint32_t flags) {
	GtkMessageType type = GTK_MESSAGE_OTHER;
	if(flags & Message::FlagMessage) type = GTK_MESSAGE_INFO;
	else if(flags & Message::FlagWarning) type = GTK_MESSAGE_WARNING;
	else if(flags & Message::FlagQuestion) type = GTK_MESSAGE_QUESTION;
	else if(flags & Message::FlagError) type = GTK_MESSAGE_ERROR;
	GtkButtonsType buttons = GTK_BUTTONS_NONE;
	// GTK offers fixed button sets, so the flags are matched in order and the first match wins.
	// Yes and No count only as a pair; Yes alone adds no button.
	if((flags & Message::FlagYes) && (flags & Message::FlagNo)) buttons = GTK_BUTTONS_YES_NO;
	else if((flags & Message::FlagOk) && (flags & Message::FlagCancel)) buttons = GTK_BUTTONS_OK_CANCEL;
	else if(flags & Message::FlagOk) buttons = GTK_BUTTONS_OK;
	else if(flags & Message::FlagCancel) buttons = GTK_BUTTONS_CANCEL;
	else if(flags & Message::FlagClose) buttons = GTK_BUTTONS_CLOSE;
	// The message goes through "%s" because this parameter is a printf format; a '%' in the
	// message would otherwise be read as a conversion.
	GtkWidget *dialog = gtk_message_dialog_new(NULL, GTK_DIALOG_MODAL, type, buttons, "%s", message);
	gtk_window_set_title(GTK_WINDOW(dialog), title);
	gint response = dialog_run(dialog, x, y, (flags & Message::FlagMouse) != 0, update_func, impl);
	dialog_destroy(dialog);
	switch(response) {
		case GTK_RESPONSE_CLOSE: return Message::ResultClose;
		case GTK_RESPONSE_CANCEL: return Message::ResultCancel;
		case GTK_RESPONSE_OK: return Message::ResultOk;
		case GTK_RESPONSE_NO: return Message::ResultNo;
		case GTK_RESPONSE_YES: return Message::ResultYes;
		// Closing the window or a stop by update_func gives a response that belongs to no button,
		// and both count as a cancel.
		default: return Message::ResultCancel;
	}
}

static void file_filter_pattern(const char *pattern, void *data) {
	gtk_file_filter_add_pattern((GtkFileFilter*)data, pattern);
}

static void file_filter(GtkWidget *dialog, const char *filter) {
	char name[FilterNameSize];
	uint32_t num_patterns = 0;
	while(filter) {
		GtkFileFilter *file_filter = gtk_file_filter_new();
		// A new filter has a floating reference. Taking it over here lets the unref at the end of
		// the pass free a filter that was not added, while an added one lives on through the
		// chooser's reference.
		g_object_ref_sink(file_filter);
		filter = filter_entry(filter, " (", name, sizeof(name), file_filter_pattern, file_filter, &num_patterns);
		if(num_patterns) {
			gtk_file_filter_set_name(file_filter, name);
			gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), file_filter);
		}
		g_object_unref(file_filter);
	}
}

// Common body of the open, save and directory dialogs. name is input and output: a zero-terminated
// start path, possibly empty but not null, replaced only when the user accepts. Returns 1 when a
// path was stored and 0 otherwise.
static int file_run(GtkFileChooserAction action, const char *accept, int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, int hidden, int overwrite, int mouse) {
	GtkWidget *dialog = gtk_file_chooser_dialog_new(title, NULL, action, "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, NULL);
	GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
	if(hidden) gtk_file_chooser_set_show_hidden(chooser, TRUE);
	if(overwrite) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
	if(name[0]) {
		// set_filename leaves the name field empty for a file that does not exist yet
		if(action == GTK_FILE_CHOOSER_ACTION_SAVE && !g_file_test(name, G_FILE_TEST_EXISTS)) {
			// For "/tmp/new.txt" the folder is "/tmp" and the base "new.txt". Both strings are
			// newly allocated and are freed once the chooser has them.
			gchar *folder = g_path_get_dirname(name);
			gchar *base = g_path_get_basename(name);
			gtk_file_chooser_set_current_folder(chooser, folder);
			gtk_file_chooser_set_current_name(chooser, base);
			g_free(base);
			g_free(folder);
		} else {
			gtk_file_chooser_set_filename(chooser, name);
		}
	}
	if(action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) file_filter(dialog, filter);
	gint response = dialog_run(dialog, x, y, mouse, update_func, impl);
	int ret = 0;
	if(response == GTK_RESPONSE_ACCEPT) {
		gchar *path = gtk_file_chooser_get_filename(chooser);
		// The chooser gives null when the selection has no local path; this then counts as a
		// cancel and name keeps its old content.
		if(path) {
			file_copy(name, size, path);
			g_free(path);
			ret = 1;
		}
	}
	dialog_destroy(dialog);
	return ret;
}

PELK_EXPORT uint32_t file_open_run(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags) {
	int ok = file_run(GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", x, y, title, filter, name, size, update_func, impl, (flags & FileOpen::FlagHidden) != 0, 0, (flags & FileOpen::FlagMouse) != 0);
	return (ok) ? FileOpen::ResultOk : FileOpen::ResultCancel;
}

PELK_EXPORT uint32_t file_save_run(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags) {
	int ok = file_run(GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", x, y, title, filter, name, size, update_func, impl, (flags & FileSave::FlagHidden) != 0, (flags & FileSave::FlagOverwrite) != 0, (flags & FileSave::FlagMouse) != 0);
	return (ok) ? FileSave::ResultOk : FileSave::ResultCancel;
}

PELK_EXPORT uint32_t directory_run(int32_t *x, int32_t *y, const char *title, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags) {
	int ok = file_run(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_OK", x, y, title, NULL, name, size, update_func, impl, 0, 0, (flags & Directory::FlagMouse) != 0);
	return (ok) ? Directory::ResultOk : Directory::ResultCancel;
}

#if defined(PELK_GTK3)
// every new colour of the chooser, a selected swatch or the editor, arrives as a change of "rgba"
static void color_notify(GObject *object, GParamSpec *spec, gpointer data) {
	(void)spec;
	ColorData *color_data = (ColorData*)data;
	GdkRGBA rgba;
	gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(object), &rgba);
	float32_t color[4] = { (float32_t)rgba.red, (float32_t)rgba.green, (float32_t)rgba.blue, (float32_t)rgba.alpha };
	if(color_data->changed_func) color_data->changed_func(color, color_data->impl);
}
#else
static void color_selection_get(GtkColorSelection *selection, float32_t *color) {
	GdkColor current;
	gtk_color_selection_get_current_color(selection, &current);
	// GDK colour components are 16-bit, so 65535 maps to 1.0; color_component does the reverse
	// when the dialog is opened.
	color[0] = current.red / 65535.0f;
	color[1] = current.green / 65535.0f;
	color[2] = current.blue / 65535.0f;
	color[3] = gtk_color_selection_get_current_alpha(selection) / 65535.0f;
}

static void color_changed(GtkColorSelection *selection, gpointer data) {
	ColorData *color_data = (ColorData*)data;
	float32_t color[4];
	color_selection_get(selection, color);
	if(color_data->changed_func) color_data->changed_func(color, color_data->impl);
}

static guint16 color_component(float32_t value) {
	// Written as a negation so that NaN also gives 0, since converting NaN to an integer is
	// undefined. In range, 0.5 gives 32767 after truncation.
	if(!(value > 0.0f)) return 0;
	if(value >= 1.0f) return 65535;
	return (guint16)(value * 65535.0f);
}
#endif

// color holds four floats, red, green, blue and alpha, used as the start colour and written only
// on OK. changed_func reports colours while the dialog is open, and a cancel does not send the old
// one again, so a caller that previews them must restore its own colour.
PELK_EXPORT uint32_t color_run(int32_t *x, int32_t *y, const char *title, float32_t *color, ColorChangedCallback *changed_func, UpdateCallback *update_func, void *impl, uint32_t flags) {
	ColorData data = { changed_func, impl };
#if defined(PELK_GTK3)
	GtkWidget *dialog = gtk_color_chooser_dialog_new(title, NULL);
	GtkColorChooser *chooser = GTK_COLOR_CHOOSER(dialog);
	if(flags & Color::FlagAlpha) gtk_color_chooser_set_use_alpha(chooser, TRUE);
	GdkRGBA rgba = { color[0], color[1], color[2], color[3] };
	gtk_color_chooser_set_rgba(chooser, &rgba);
	// Connected after the start colour is set, so that setting it does not call changed_func.
	g_signal_connect(dialog, "notify::rgba", G_CALLBACK(color_notify), &data);
#else
	GtkWidget *dialog = gtk_color_selection_dialog_new(title);
	GtkColorSelection *selection = GTK_COLOR_SELECTION(gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
	if(flags & Color::FlagAlpha) gtk_color_selection_set_has_opacity_control(selection, TRUE);
	GdkColor current = { 0, color_component(color[0]), color_component(color[1]), color_component(color[2]) };
	gtk_color_selection_set_current_color(selection, &current);
	gtk_color_selection_set_current_alpha(selection, color_component(color[3]));
	g_signal_connect(selection, "color-changed", G_CALLBACK(color_changed), &data);
#endif
	gint response = dialog_run(dialog, x, y, (flags & Color::FlagMouse) != 0, update_func, impl);
	uint32_t ret = Color::ResultCancel;
	if(response == GTK_RESPONSE_OK) {
#if defined(PELK_GTK3)
		gtk_color_chooser_get_rgba(chooser, &rgba);
		color[0] = (float32_t)rgba.red;
		color[1] = (float32_t)rgba.green;
		color[2] = (float32_t)rgba.blue;
		color[3] = (float32_t)rgba.alpha;
#else
		color_selection_get(selection, color);
#endif
		ret = Color::ResultOk;
	}
#if defined(PELK_GTK3)
	// dialog_run removes only the handlers tied to its own data. This one points at the ColorData
	// in this frame and must be gone before the dialog is destroyed.
	g_signal_handlers_disconnect_by_data(dialog, &data);
#else
	g_signal_handlers_disconnect_by_data(selection, &data);
#endif
	dialog_destroy(dialog);
	return ret;
}

static void progress_response(GtkDialog *dialog, gint response, gpointer data) {
	(void)dialog;
	((ProgressDialog*)data)->response = response;
}

// Creates the dialog on the first call, when *ptr is null, and updates the same one on later
// calls. It does not block: the caller calls it repeatedly, and each call handles the pending
// events once. title, the start position and flags count only on the first call.
PELK_EXPORT uint32_t progress_run(int32_t *x, int32_t *y, const char *title, const char *message, uint32_t progress, void **ptr, uint32_t flags) {
	ProgressDialog *progress_dialog = (ProgressDialog*)*ptr;
	if(progress_dialog == NULL) {
		progress_dialog = new ProgressDialog();
		progress_dialog->response = GTK_RESPONSE_NONE;
		progress_dialog->dialog = gtk_dialog_new();
		GtkWindow *window = GTK_WINDOW(progress_dialog->dialog);
		gtk_window_set_modal(window, TRUE);
		gtk_window_set_title(window, title);
		gtk_dialog_add_button(GTK_DIALOG(progress_dialog->dialog), "Cancel", GTK_RESPONSE_CANCEL);
		g_signal_connect(progress_dialog->dialog, "response", G_CALLBACK(progress_response), progress_dialog);
		// closing the window records a response; the widget must outlive it
		g_signal_connect(progress_dialog->dialog, "delete_event", G_CALLBACK(gtk_true), NULL);
		GdkGeometry geometry;
		memset(&geometry, 0, sizeof(geometry));
		geometry.min_width = 256;
		geometry.min_height = 96;
		gtk_window_set_geometry_hints(window, NULL, &geometry, GDK_HINT_MIN_SIZE);
		GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(progress_dialog->dialog));
		progress_dialog->label = gtk_label_new(message);
		gtk_box_pack_start(GTK_BOX(content), progress_dialog->label, TRUE, TRUE, 0);
		progress_dialog->bar = gtk_progress_bar_new();
#if defined(PELK_GTK3)
		gtk_widget_set_margin_top(progress_dialog->label, 8);
		gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(progress_dialog->bar), TRUE);
#endif
		gtk_box_pack_start(GTK_BOX(content), progress_dialog->bar, TRUE, TRUE, 8);
		dialog_place(progress_dialog->dialog, *x, *y, (flags & Progress::FlagMouse) != 0);
		gtk_widget_show_all(progress_dialog->dialog);
		*ptr = progress_dialog;
	}
	gtk_label_set_text(GTK_LABEL(progress_dialog->label), message);
	GtkProgressBar *bar = GTK_PROGRESS_BAR(progress_dialog->bar);
	gtk_progress_bar_pulse(bar);
	// 42 gives a fraction of 0.42; from 100 on the bar is full, since the fraction may not exceed
	// 1.0.
	gtk_progress_bar_set_fraction(bar, (progress < 100) ? progress / 100.0 : 1.0);
	char text[32];
	snprintf(text, sizeof(text), "%u%%", progress);
	gtk_progress_bar_set_text(bar, text);
	dialog_position(progress_dialog->dialog, x, y);
	// The response stays recorded, so every later call also returns a cancel until progress_close.
	// A press handled by dialog_pending below is reported by the next call.
	if(progress_dialog->response != GTK_RESPONSE_NONE) return Progress::ResultCancel;
	dialog_pending();
	return Progress::ResultOk;
}

PELK_EXPORT void progress_close(void **ptr) {
	if(ptr == NULL || *ptr == NULL) return;
	ProgressDialog *progress_dialog = (ProgressDialog*)*ptr;
	// The response handler writes into the structure deleted below, so it is disconnected before
	// the destruction can emit anything.
	g_signal_handlers_disconnect_by_data(progress_dialog->dialog, progress_dialog);
	gtk_widget_destroy(progress_dialog->bar);
	gtk_widget_destroy(progress_dialog->label);
	dialog_destroy(progress_dialog->dialog);
	delete progress_dialog;
	*ptr = NULL;
}

struct MenuPosition {
	int32_t x;
	int32_t y;
};

static void menu_position(GtkMenu *menu, gint *x, gint *y, gboolean *push_in, gpointer data) {
	MenuPosition *position = (MenuPosition*)data;
	*x = position->x;
	*y = position->y;
	*push_in = FALSE;
#if defined(PELK_GTK3)
	// Ties the menu to the monitor that contains the requested point, so that on a multi-monitor
	// desktop it is laid out within that monitor.
	GdkMonitor *monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(menu)), position->x, position->y);
	if(monitor) gtk_menu_place_on_monitor(menu, monitor);
#else
	GdkScreen *screen = gtk_widget_get_screen(GTK_WIDGET(menu));
	gtk_menu_set_monitor(menu, gdk_screen_get_monitor_at_point(screen, position->x, position->y));
#endif
}

static void menu_map(GtkWidget *widget, gpointer data) {
	(void)widget;
	*((MenuData*)data)->result = Maxu32;
}

static void menu_deactivate(GtkWidget *widget, gpointer data) {
	(void)widget;
	*((MenuData*)data)->result = Menu::ResultCancel;
}

static void menu_activate(GtkWidget *widget, gpointer data) {
	(void)widget;
	MenuData *menu_data = (MenuData*)data;
	// The callback runs inside the event dispatch, while the menu still exists. GTK deactivates
	// the menu before it activates the item, so the click written afterwards replaces the cancel
	// from menu_deactivate.
	if(menu_data->clicked_func) menu_data->clicked_func(menu_data->index, false, menu_data->impl);
	*menu_data->result = Menu::ResultClick;
}

static void menu_toggled(GtkCheckMenuItem *item, gpointer data) {
	MenuData *menu_data = (MenuData*)data;
	// The state has already flipped when "toggled" arrives, so the callback gets the new state.
	if(menu_data->clicked_func) menu_data->clicked_func(menu_data->index, gtk_check_menu_item_get_active(item) != 0, menu_data->impl);
	*menu_data->result = Menu::ResultClick;
}

static void menu_add_key(GtkWidget *widget, const char *key) {
	uint32_t modifiers = 0;
	uint32_t character = key_parse(key, &modifiers);
	if(character == 0) return;
	guint mask = 0;
	if(modifiers & KeyControl) mask |= GDK_CONTROL_MASK;
	if(modifiers & KeyAlt) mask |= GDK_SUPER_MASK;
	if(modifiers & KeyShift) mask |= GDK_SHIFT_MASK;
	guint keyval = gdk_unicode_to_keyval(character);
	if(!gtk_accelerator_valid(keyval, (GdkModifierType)mask)) return;
	// The accelerator belongs to the hidden root window's group; GTK_ACCEL_VISIBLE lets the item's
	// label show the key.
	gtk_widget_add_accelerator(widget, "activate", get_root_accel_group(), keyval, (GdkModifierType)mask, GTK_ACCEL_VISIBLE);
}

static void menu_add_item(GtkWidget *menu, const MenuItem *item, const char *text, MenuData *data) {
	GtkWidget *widget = NULL;
	if(menu_is_separator(text)) {
		widget = gtk_separator_menu_item_new();
	} else {
		if(item->checked) {
			widget = gtk_check_menu_item_new_with_label(text);
			// before the handler: setting the state emits "toggled"
			gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked == 2);
			g_signal_connect(widget, "toggled", G_CALLBACK(menu_toggled), data);
		} else {
			if(item->data) {
				// The pixbuf uses the caller's pixels without copying them, so item->data must
				// stay valid until the menu is destroyed, which menu_run does before it returns. A
				// row is width * 4 bytes, 64 for a 16 pixel icon.
				GdkPixbuf *pixbuf = gdk_pixbuf_new_from_data((guchar*)item->data, GDK_COLORSPACE_RGB, TRUE, 8, (int)item->width, (int)item->height, (int)(item->width * 4), NULL, NULL);
				GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
				// The image widget holds its own reference, so dropping this one leaves the pixbuf
				// to be freed with the menu.
				g_object_unref(pixbuf);
#if defined(PELK_GTK3)
				widget = gtk_menu_item_new();
				GtkWidget *box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
				gtk_container_add(GTK_CONTAINER(box), image);
				gtk_container_add(GTK_CONTAINER(box), gtk_label_new(text));
				gtk_container_add(GTK_CONTAINER(widget), box);
#else
				widget = gtk_image_menu_item_new_with_label(text);
				gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(widget), image);
				gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(widget), TRUE);
#endif
			} else {
				widget = gtk_menu_item_new_with_label(text);
			}
			g_signal_connect(widget, "activate", G_CALLBACK(menu_activate), data);
		}
		gtk_widget_set_sensitive(widget, item->enabled != 0);
		menu_add_key(widget, item->key);
	}
	gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
}

PELK_EXPORT uint32_t menu_run(int32_t x, int32_t y, const MenuItem *items, uint32_t num_items, MenuClickedCallback *clicked_func, UpdateCallback *update_func, void *impl, uint32_t flags) {
	// The largest accepted count is 1023; the loop below then fills data[1023], the last slot, for
	// the menu itself.
	if(num_items >= MenuSlots) return Menu::ResultCancel;
	// result doubles as the state of the wait: Maxi32 means not on screen yet, Maxu32 means shown
	// and waiting, and anything else is the final answer.
	uint32_t result = Maxi32;
	// The signal handlers keep pointers into this array, so it must outlive the widgets; the menu
	// is therefore destroyed before the function returns.
	MenuData data[MenuSlots];
	for(uint32_t i = 0; i <= num_items; i++) {
		data[i].clicked_func = clicked_func;
		data[i].result = &result;
		data[i].index = i;
		data[i].impl = impl;
	}
	MenuData *menu_data = &data[num_items];
	GtkWidget *menu = gtk_menu_new();
	g_signal_connect(menu, "map", G_CALLBACK(menu_map), menu_data);
	g_signal_connect(menu, "deactivate", G_CALLBACK(menu_deactivate), menu_data);
	for(uint32_t i = 0; i < num_items;) {
		int32_t prefix = menu_prefix(items[i].text);
		if(prefix < 0) {
			// Hidden items are skipped but keep their slot, so the index given to clicked_func is
			// always the position in the caller's array.
			if(!items[i].hidden) menu_add_item(menu, &items[i], items[i].text, &data[i]);
			i++;
			continue;
		}
		uint32_t end = menu_group_end(items, num_items, i, (uint32_t)prefix);
		if(menu_group_shown(&items[i], (uint32_t)prefix)) {
			char title[FilterNameSize];
			uint32_t length = 0;
			// The title is the part before the newline and is not terminated there, hence the
			// copy; it is cut at 1023 bytes.
			filter_append(title, sizeof(title), &length, items[i].text, (uint32_t)prefix);
			GtkWidget *submenu = gtk_menu_new();
			g_signal_connect(submenu, "deactivate", G_CALLBACK(menu_deactivate), menu_data);
			GtkWidget *submenu_item = gtk_menu_item_new_with_label(title);
			gtk_menu_item_set_submenu(GTK_MENU_ITEM(submenu_item), submenu);
			gtk_menu_shell_append(GTK_MENU_SHELL(menu), submenu_item);
			for(uint32_t j = i; j < end; j++) {
				const char *text = menu_member_text(&items[j], (uint32_t)prefix);
				if(text) menu_add_item(submenu, &items[j], text, &data[j]);
			}
		}
		i = end;
	}
	MenuPosition position = { x, y };
	GtkMenuPositionFunc position_func = menu_position;
	// Without a position function GTK opens the menu at the mouse pointer.
	if((flags & Menu::FlagMouse) || x == Maxi32 || y == Maxi32) position_func = NULL;
	while(result == Maxi32 || result == Maxu32) {
		// A popup can fail without an error, for example while another client holds the pointer
		// grab, so it is tried again on each pass until menu_map reports the menu on screen.
		if(result == Maxi32) {
			gtk_widget_show_all(menu);
			gtk_menu_popup(GTK_MENU(menu), NULL, NULL, position_func, &position, 0, gtk_get_current_event_time());
			usleep(10000);
		}
		dialog_pending();
		if(update_func && !update_func(impl)) {
			// A click handled in this round stays a click even when update_func asks to stop; only
			// an unanswered menu becomes a cancel.
			if(result == Maxi32 || result == Maxu32) result = Menu::ResultCancel;
			break;
		}
		usleep(10000);
	}
	// A deactivate of the menu during its own destruction would otherwise write a cancel over the
	// result.
	g_signal_handlers_disconnect_by_data(menu, menu_data);
	dialog_destroy(menu);
	return result;
}

#endif

/*
 * Qt 5 and Qt 4 (the Qt 4 section is reviewed, not built here)
 */
#if defined(PELK_QT4) || defined(PELK_QT5)

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wunused-function"
#if defined(PELK_QT5)
	#include <QtWidgets/QApplication>
	#include <QtWidgets/QMessageBox>
	#include <QtWidgets/QFileDialog>
	#include <QtWidgets/QColorDialog>
	#include <QtWidgets/QProgressDialog>
	#include <QtWidgets/QMenu>
#else
	#include <QtGui/QApplication>
	#include <QtGui/QMessageBox>
	#include <QtGui/QFileDialog>
	#include <QtGui/QColorDialog>
	#include <QtGui/QProgressDialog>
	#include <QtGui/QMenu>
#endif
#include <stdlib.h>
#include <QtCore/QMap>
#include <QtGui/QCursor>

static QApplication *app = NULL;
// Static because QApplication keeps a reference to argc for its whole lifetime; a local variable
// would be gone after init returns.
static int argc = 0;

PELK_EXPORT bool init(uint32_t version) {
	if(version != PelkVersion) return false;
	// without a display QApplication aborts the process
	const char *display = getenv("DISPLAY");
	const char *wayland = getenv("WAYLAND_DISPLAY");
	if((display == NULL || display[0] == '\0') && (wayland == NULL || wayland[0] == '\0')) return false;
	// Created once and kept, so that init can be called again without making a second application
	// object, which Qt does not allow.
	if(app == NULL) app = new QApplication(argc, NULL);
	return true;
}

static void dialog_place(QWidget *dialog, int32_t x, int32_t y, int mouse) {
	if(mouse) {
		QPoint cursor = QCursor::pos();
		// Centres the dialog on the pointer: with the cursor at 500, 400 and a 300 by 200 dialog
		// it moves to 350, 300. This relies on the size being known already, which is why callers
		// adjust the size first where they can.
		dialog->move(cursor.x() - dialog->width() / 2, cursor.y() - dialog->height() / 2);
	} else if(x != Maxi32 && y != Maxi32) {
		// Sets the position of the client area, the same one that dialog_run reads back with
		// geometry(). move() would count the window frame, and a dialog reopened at its saved
		// position would drift by the frame's size.
		dialog->setGeometry(x, y, dialog->width(), dialog->height());
	}
}

// open() returns at once, so the event loop is run by hand here. Returns the dialog's result: a
// button value for a message box, Accepted or Rejected for the others. When update_func stops the
// wait the dialog is still visible and the result is 0; the callers' dialogs are local objects and
// vanish when they return.
static int dialog_run(QDialog *dialog, int32_t *x, int32_t *y, int mouse, UpdateCallback *update_func, void *impl) {
	dialog_place(dialog, *x, *y, mouse);
	dialog->open();
	while(dialog->isVisible()) {
		QCoreApplication::processEvents();
		if(!dialog->isVisible()) break;
		if(update_func && !update_func(impl)) break;
		usleep(10000);
	}
	QRect geometry = dialog->geometry();
	*x = geometry.x();
	*y = geometry.y();
	return dialog->result();
}

PELK_EXPORT uint32_t message_run(int32_t *x, int32_t *y, const char *title, const char *message, UpdateCallback *update_func, void *impl, uint32_t flags) {
	QMessageBox::Icon icon = QMessageBox::NoIcon;
	if(flags & Message::FlagMessage) icon = QMessageBox::Information;
	else if(flags & Message::FlagWarning) icon = QMessageBox::Warning;
	else if(flags & Message::FlagQuestion) icon = QMessageBox::Question;
	else if(flags & Message::FlagError) icon = QMessageBox::Critical;
	QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
	if(flags & Message::FlagYes) buttons |= QMessageBox::Yes;
	if(flags & Message::FlagNo) buttons |= QMessageBox::No;
	if(flags & Message::FlagOk) buttons |= QMessageBox::Ok;
	if(flags & Message::FlagCancel) buttons |= QMessageBox::Cancel;
	if(flags & Message::FlagClose) buttons |= QMessageBox::Close;
	QMessageBox dialog(icon, QString::fromUtf8(title), QString::fromUtf8(message), buttons);
	// the text as it is, never as markup
	dialog.setTextFormat(Qt::PlainText);
	dialog.adjustSize();
	switch(dialog_run(&dialog, x, y, (flags & Message::FlagMouse) != 0, update_func, impl)) {
		case QMessageBox::Close: return Message::ResultClose;
		case QMessageBox::Cancel: return Message::ResultCancel;
		case QMessageBox::Ok: return Message::ResultOk;
		case QMessageBox::No: return Message::ResultNo;
		case QMessageBox::Yes: return Message::ResultYes;
		// Also reached when update_func stopped the wait, since the result 0 matches no button.
		default: return Message::ResultCancel;
	}
}

static void file_filter(QFileDialog *dialog, const char *filter) {
	QStringList filters;
	char name[FilterNameSize];
	uint32_t num_patterns = 0;
	while(filter) {
		// Qt finds the patterns between the brackets of a name filter, so "Images(*.png *.jpg)"
		// carries both the label and the globs and no callback is needed.
		filter = filter_entry(filter, "(", name, sizeof(name), NULL, NULL, &num_patterns);
		if(num_patterns) filters << QString::fromUtf8(name);
	}
	if(!filters.isEmpty()) dialog->setNameFilters(filters);
}

static int file_run(QFileDialog::FileMode mode, QFileDialog::AcceptMode accept, int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, int hidden, int overwrite, int mouse) {
	QFileDialog dialog(NULL, QString::fromUtf8(title));
	dialog.setFileMode(mode);
	dialog.setAcceptMode(accept);
	if(mode != QFileDialog::Directory) {
		QDir::Filters filters = QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Files | QDir::Drives;
		if(!hidden) filters |= QDir::Hidden;
		dialog.setFilter(filters);
	}
	// Qt's option is the opposite of the flag: it switches the question off, so it is set when
	// overwrite is not requested.
	if(accept == QFileDialog::AcceptSave) dialog.setOption(QFileDialog::DontConfirmOverwrite, !overwrite);
	if(name[0]) dialog.selectFile(QString::fromUtf8(name));
	if(mode != QFileDialog::Directory) file_filter(&dialog, filter);
	dialog.adjustSize();
	if(dialog_run(&dialog, x, y, mouse, update_func, impl) != QDialog::Accepted) return 0;
	QStringList files = dialog.selectedFiles();
	if(files.isEmpty()) return 0;
	// Kept in a variable because constData() points into this array, which has to live until
	// file_copy is done.
	QByteArray path = files[0].toUtf8();
	file_copy(name, size, path.constData());
	return 1;
}

PELK_EXPORT uint32_t file_open_run(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags) {
	int ok = file_run(QFileDialog::ExistingFile, QFileDialog::AcceptOpen, x, y, title, filter, name, size, update_func, impl, (flags & FileOpen::FlagHidden) != 0, 0, (flags & FileOpen::FlagMouse) != 0);
	return (ok) ? FileOpen::ResultOk : FileOpen::ResultCancel;
}

PELK_EXPORT uint32_t file_save_run(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags) {
	int ok = file_run(QFileDialog::AnyFile, QFileDialog::AcceptSave, x, y, title, filter, name, size, update_func, impl, (flags & FileSave::FlagHidden) != 0, (flags & FileSave::FlagOverwrite) != 0, (flags & FileSave::FlagMouse) != 0);
	return (ok) ? FileSave::ResultOk : FileSave::ResultCancel;
}

PELK_EXPORT uint32_t directory_run(int32_t *x, int32_t *y, const char *title, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags) {
	int ok = file_run(QFileDialog::Directory, QFileDialog::AcceptOpen, x, y, title, NULL, name, size, update_func, impl, 0, 0, (flags & Directory::FlagMouse) != 0);
	return (ok) ? Directory::ResultOk : Directory::ResultCancel;
}

// receives the colour dialog's changes
class ColorChanged : public QObject {
public:
	ColorChanged(ColorChangedCallback *changed_func, void *impl) : changed_func(changed_func), impl(impl) { }
	void changed(const QColor &color) {
		float32_t components[4] = { (float32_t)color.redF(), (float32_t)color.greenF(), (float32_t)color.blueF(), (float32_t)color.alphaF() };
		if(changed_func) changed_func(components, impl);
	}
#if defined(PELK_QT4)
	// the slot past QObject's own methods, called without moc
	int qt_metacall(QMetaObject::Call call, int id, void **arguments) {
		// The base class handles its own methods and returns the id less their number, so the
		// extra slot arrives here as 0. A negative id means that the call has been dealt with.
		id = QObject::qt_metacall(call, id, arguments);
		if(id < 0) return id;
		if(call == QMetaObject::InvokeMetaMethod) {
			// arguments[0] is for the return value, so the signal's first parameter is at index 1.
			if(id == 0) changed(*reinterpret_cast<const QColor*>(arguments[1]));
			id--;
		}
		return id;
	}
#endif
	ColorChangedCallback *changed_func;
	void *impl;
};

PELK_EXPORT uint32_t color_run(int32_t *x, int32_t *y, const char *title, float32_t *color, ColorChangedCallback *changed_func, UpdateCallback *update_func, void *impl, uint32_t flags) {
	QColorDialog dialog;
	dialog.setWindowTitle(QString::fromUtf8(title));
	if(flags & Color::FlagAlpha) dialog.setOption(QColorDialog::ShowAlphaChannel);
	QColor initial;
	initial.setRgbF(color[0], color[1], color[2], color[3]);
	dialog.setCurrentColor(initial);
	// Declared after the dialog and therefore destroyed before it; its connection goes with it, so
	// a change sent while the dialog is torn down cannot reach it.
	ColorChanged receiver(changed_func, impl);
#if defined(PELK_QT5)
	QObject::connect(&dialog, &QColorDialog::currentColorChanged, &receiver, [&receiver](const QColor &current) { receiver.changed(current); });
#else
	int signal = dialog.metaObject()->indexOfSignal("currentColorChanged(QColor)");
	// The class has no meta-object of its own, so metaObject() is that of QObject, and its method
	// count is the first free index, the one that qt_metacall answers as slot 0.
	QMetaObject::connect(&dialog, signal, &receiver, receiver.metaObject()->methodCount());
#endif
	if(dialog_run(&dialog, x, y, (flags & Color::FlagMouse) != 0, update_func, impl) != QDialog::Accepted) return Color::ResultCancel;
	QColor current = dialog.currentColor();
	color[0] = (float32_t)current.redF();
	color[1] = (float32_t)current.greenF();
	color[2] = (float32_t)current.blueF();
	color[3] = (float32_t)current.alphaF();
	return Color::ResultOk;
}

// As in the GTK section, the first call creates the dialog and stores it in *ptr, and later calls
// update it without blocking. The caller owns it until progress_close.
PELK_EXPORT uint32_t progress_run(int32_t *x, int32_t *y, const char *title, const char *message, uint32_t progress, void **ptr, uint32_t flags) {
	QProgressDialog *dialog = (QProgressDialog*)*ptr;
	if(dialog == NULL) {
		dialog = new QProgressDialog(QString::fromUtf8(message), QString::fromUtf8("Cancel"), 0, 100);
		dialog->setWindowTitle(QString::fromUtf8(title));
		dialog->adjustSize();
		*ptr = dialog;
		dialog_place(dialog, *x, *y, (flags & Progress::FlagMouse) != 0);
		// Shown explicitly, because QProgressDialog otherwise waits for its minimum duration
		// before it appears.
		dialog->show();
	}
	dialog->setLabelText(QString::fromUtf8(message));
	dialog->setValue((int)((progress < 100) ? progress : 100));
	QRect geometry = dialog->geometry();
	*x = geometry.x();
	*y = geometry.y();
	// Tested before the events are handled, so a cancel pressed during processEvents below is
	// returned by the next call.
	if(dialog->wasCanceled()) return Progress::ResultCancel;
	QCoreApplication::processEvents();
	return Progress::ResultOk;
}

PELK_EXPORT void progress_close(void **ptr) {
	if(ptr == NULL || *ptr == NULL) return;
	delete (QProgressDialog*)*ptr;
	*ptr = NULL;
}

// records the action of the menu's triggered signal
class MenuClicked : public QObject {
public:
	MenuClicked() : action(NULL) { }
#if defined(PELK_QT4)
	int qt_metacall(QMetaObject::Call call, int id, void **arguments) {
		id = QObject::qt_metacall(call, id, arguments);
		if(id < 0) return id;
		if(call == QMetaObject::InvokeMetaMethod) {
			if(id == 0) action = *reinterpret_cast<QAction**>(arguments[1]);
			id--;
		}
		return id;
	}
#endif
	QAction *action;
};

static void menu_add_action(QMenu *menu, const MenuItem *item, const char *text, uint32_t index, QMap<QAction*, uint32_t> &actions) {
	QAction *action = menu->addAction(QString::fromUtf8(text));
	if(item->data) {
		// The image only wraps the caller's pixels. On a little-endian machine ARGB32 is stored as
		// blue, green, red, alpha, so RGBA bytes are read with red and blue exchanged; rgbSwapped
		// puts them right and makes a copy of its own.
		QImage image(item->data, (int)item->width, (int)item->height, QImage::Format_ARGB32);
		action->setIcon(QIcon(QPixmap::fromImage(image.rgbSwapped())));
	}
	if(item->key) action->setShortcut(QKeySequence(QString::fromUtf8(item->key)));
	if(menu_is_separator(text)) action->setSeparator(true);
	if(item->checked) {
		action->setCheckable(true);
		action->setChecked(item->checked == 2);
	}
	action->setEnabled(item->enabled != 0);
	// Ties the action to the item's position in the caller's array, since hidden items and
	// submenus make the order in the menu differ from it.
	actions[action] = index;
}

PELK_EXPORT uint32_t menu_run(int32_t x, int32_t y, const MenuItem *items, uint32_t num_items, MenuClickedCallback *clicked_func, UpdateCallback *update_func, void *impl, uint32_t flags) {
	QMenu menu;
	QMap<QAction*, uint32_t> actions;
	for(uint32_t i = 0; i < num_items;) {
		int32_t prefix = menu_prefix(items[i].text);
		if(prefix < 0) {
			if(!items[i].hidden) menu_add_action(&menu, &items[i], items[i].text, i, actions);
			i++;
			continue;
		}
		uint32_t end = menu_group_end(items, num_items, i, (uint32_t)prefix);
		if(menu_group_shown(&items[i], (uint32_t)prefix)) {
			// The length argument ends the title at the newline, so no copy is needed. The submenu
			// belongs to the menu and is deleted with it.
			QMenu *submenu = menu.addMenu(QString::fromUtf8(items[i].text, prefix));
			for(uint32_t j = i; j < end; j++) {
				const char *text = menu_member_text(&items[j], (uint32_t)prefix);
				if(text) menu_add_action(submenu, &items[j], text, j, actions);
			}
		}
		i = end;
	}
	MenuClicked clicked;
#if defined(PELK_QT5)
	// The top menu also reports actions triggered in its submenus, so one connection is enough.
	// The action is only recorded here; the caller is told after the menu has closed.
	QObject::connect(&menu, &QMenu::triggered, &clicked, [&clicked](QAction *action) { clicked.action = action; });
#else
	int signal = menu.metaObject()->indexOfSignal("triggered(QAction*)");
	QMetaObject::connect(&menu, signal, &clicked, clicked.metaObject()->methodCount());
#endif
	QPoint position(x, y);
	if((flags & Menu::FlagMouse) || x == Maxi32 || y == Maxi32) position = QCursor::pos();
	menu.move(position);
	menu.show();
	while(menu.isVisible()) {
		QCoreApplication::processEvents();
		if(!menu.isVisible()) break;
		if(update_func && !update_func(impl)) break;
		usleep(10000);
	}
	// Null means that the menu was dismissed or update_func stopped it. The lookup ensures that
	// the index passed on belongs to an item added from the caller's array.
	if(clicked.action == NULL || !actions.contains(clicked.action)) return Menu::ResultCancel;
	// Runs after the wait, not inside the event dispatch as in the GTK section. A checkable action
	// has already flipped, so the callback gets the new state; a plain item gives false.
	if(clicked_func) clicked_func(actions[clicked.action], clicked.action->isChecked(), impl);
	return Menu::ResultClick;
}

#endif
