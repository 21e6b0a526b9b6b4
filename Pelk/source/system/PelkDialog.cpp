// The dialogs: settings, the library's adapters, and the console fall-backs.
#include <cstdio>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkDialog.h"

namespace Pelk {

	namespace {

		/// Size of the name buffer the choosers exchange: 1023 characters and the zero.
		constexpr uint32_t NameSize = 1024;

		// Turns the library's plain function pointer and untyped argument back into the stored
		// callback. The argument must be the very Impl pointer that run() handed over, since the
		// cast is unchecked.
		template <class Impl> bool dialog_update(void *impl) {
			const Impl *record = static_cast<const Impl*>(impl);
			// The callback is read on each call, so one replaced while the dialog is open is used
			// from the next call on. If it was cleared in the meantime there is nothing to ask and
			// the answer is true.
			if(!record->update_func) return true;
			return record->update_func();
		}

		/// The adapter, or null when no callback is set at the time of the run.
		template <class Impl> Dialogs::UpdateCallback *dialog_update_func(const Impl *impl) {
			// Decided once per run: a callback set on a dialog that was opened without one is
			// first called in the next run().
			return (impl->update_func) ? Impl::update_callback : nullptr;
		}

		// Null means "leave as it is": constructors then keep the default string and setters keep
		// the old value. An empty string is not null and does replace the text.
		void dialog_set(String &dest, const char *src) {
			if(src) dest = src;
		}

		/// Runs a chooser over a zero-filled copy of the name; the answer is taken on ok only.
		template <class Run> uint32_t dialog_name_run(String &name, Run run) {
			// The buffer carries the name in and the answer out. The zero fill also ends the
			// copied name, as the copy below takes no terminator along.
			char buffer[NameSize] = {};
			// A name of 10 characters copies 10 bytes; one of 1500 is cut to its first 1023, which
			// leaves buffer[1023] zero.
			memcpy(buffer, name.get(), (name.size() < NameSize - 1) ? name.size() : NameSize - 1);
			uint32_t ret = run(buffer, NameSize);
			// With any other answer the string keeps its full text, even where the buffer held a
			// shortened copy.
			if(ret == 1) {
				// The library was free to write the whole buffer. Without a zero in the last byte
				// the assignment below could read past the array.
				buffer[NameSize - 1] = '\0';
				// This also overwrites a name that the update callback set while the chooser was
				// open.
				name = buffer;
			}
			return ret;
		}

		// Returned by the menu's getters for an index out of range. They return references, so the
		// fallback has to be an object that outlives the call.
		const DialogMenu::DialogMenuImpl::Item empty_item;

	} // namespace

	// message

	bool DialogMessage::DialogMessageImpl::update_callback(void *impl) { return dialog_update<DialogMessageImpl>(impl); }

	DialogMessage::DialogMessage() : impl(new DialogMessageImpl()) { }
	DialogMessage::DialogMessage(const char *title, const char *message) : impl(new DialogMessageImpl()) {
		dialog_set(impl->title, title);
		dialog_set(impl->message, message);
	}
	DialogMessage::~DialogMessage() { delete impl; }

	void DialogMessage::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogMessage::getPositionX() const { return impl->x; }
	int32_t DialogMessage::getPositionY() const { return impl->y; }
	void DialogMessage::setTitle(const char *title) { dialog_set(impl->title, title); }
	const String &DialogMessage::getTitle() const { return impl->title; }
	void DialogMessage::setMessage(const char *message) { dialog_set(impl->message, message); }
	const String &DialogMessage::getMessage() const { return impl->message; }
	void DialogMessage::setUpdateCallback(const UpdateCallback &func) { impl->update_func = func; }
	const DialogMessage::UpdateCallback &DialogMessage::getUpdateCallback() const { return impl->update_func; }

	// Uses the library when it starts and has the message entry, and the console otherwise. The
	// addresses of x and y are passed, so a position the library writes there is what
	// getPositionX() and getPositionY() return afterwards. The answer is cast unchecked, so the
	// library's numbers have to match Result.
	DialogMessage::Result DialogMessage::run(Flags flags) {
		if(Dialogs::init() && Dialogs::getFunctions().message_run) {
			return (Result)Dialogs::getFunctions().message_run(&impl->x, &impl->y, impl->title.get(), impl->message.get(), dialog_update_func(impl), impl, flags);
		}
		// Title and message are arguments and not the format, so a percent sign in them is printed
		// as it stands.
		Log::printf(Log::Message, "DialogMessage(%s): %s\n", impl->title.get(), impl->message.get());
		Log::print("Press Enter to exit\n");
		// at the end of the input this returns at once
		(void)fgetc(stdin);
		return ResultCancel;
	}

	// file open

	bool DialogFileOpen::DialogFileOpenImpl::update_callback(void *impl) { return dialog_update<DialogFileOpenImpl>(impl); }

	DialogFileOpen::DialogFileOpen() : impl(new DialogFileOpenImpl()) { }
	DialogFileOpen::DialogFileOpen(const char *title, const char *file) : impl(new DialogFileOpenImpl()) {
		dialog_set(impl->title, title);
		// The file is the name the chooser starts with; an accepted answer replaces it in the same
		// field, where getFile() reads it.
		dialog_set(impl->name, file);
	}
	DialogFileOpen::~DialogFileOpen() { delete impl; }

	void DialogFileOpen::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogFileOpen::getPositionX() const { return impl->x; }
	int32_t DialogFileOpen::getPositionY() const { return impl->y; }
	void DialogFileOpen::setTitle(const char *title) { dialog_set(impl->title, title); }
	const String &DialogFileOpen::getTitle() const { return impl->title; }
	void DialogFileOpen::setFilter(const char *filter) { dialog_set(impl->filter, filter); }
	const String &DialogFileOpen::getFilter() const { return impl->filter; }
	void DialogFileOpen::setFile(const char *file) { dialog_set(impl->name, file); }
	const String &DialogFileOpen::getFile() const { return impl->name; }
	void DialogFileOpen::setUpdateCallback(const UpdateCallback &func) { impl->update_func = func; }
	const DialogFileOpen::UpdateCallback &DialogFileOpen::getUpdateCallback() const { return impl->update_func; }

	// A failed start and a missing entry both leave func null. The run then logs the title and
	// name, keeps the name and cancels at once, without waiting for input as the message dialog
	// does.
	DialogFileOpen::Result DialogFileOpen::run(Flags flags) {
		Dialogs::FileFunction *func = (Dialogs::init()) ? Dialogs::getFunctions().file_open_run : nullptr;
		if(func) {
			// Capturing by reference is enough because dialog_name_run() calls the lambda before
			// it returns. Inside the lambda, name is the exchange buffer and not impl->name.
			return (Result)dialog_name_run(impl->name, [&](char *name, uint32_t size) {
				return func(&impl->x, &impl->y, impl->title.get(), impl->filter.get(), name, size, dialog_update_func(impl), impl, flags);
			});
		}
		Log::printf(Log::Message, "DialogFileOpen(%s): %s\n", impl->title.get(), impl->name.get());
		return ResultCancel;
	}

	// file save

	bool DialogFileSave::DialogFileSaveImpl::update_callback(void *impl) { return dialog_update<DialogFileSaveImpl>(impl); }

	DialogFileSave::DialogFileSave() : impl(new DialogFileSaveImpl()) { }
	DialogFileSave::DialogFileSave(const char *title, const char *file) : impl(new DialogFileSaveImpl()) {
		dialog_set(impl->title, title);
		dialog_set(impl->name, file);
	}
	DialogFileSave::~DialogFileSave() { delete impl; }

	void DialogFileSave::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogFileSave::getPositionX() const { return impl->x; }
	int32_t DialogFileSave::getPositionY() const { return impl->y; }
	void DialogFileSave::setTitle(const char *title) { dialog_set(impl->title, title); }
	const String &DialogFileSave::getTitle() const { return impl->title; }
	void DialogFileSave::setFilter(const char *filter) { dialog_set(impl->filter, filter); }
	const String &DialogFileSave::getFilter() const { return impl->filter; }
	void DialogFileSave::setFile(const char *file) { dialog_set(impl->name, file); }
	const String &DialogFileSave::getFile() const { return impl->name; }
	void DialogFileSave::setUpdateCallback(const UpdateCallback &func) { impl->update_func = func; }
	const DialogFileSave::UpdateCallback &DialogFileSave::getUpdateCallback() const { return impl->update_func; }

	DialogFileSave::Result DialogFileSave::run(Flags flags) {
		// Saving has a table entry of its own with the same signature as opening, so one of the
		// two choosers can be present while the other falls back to the log.
		Dialogs::FileFunction *func = (Dialogs::init()) ? Dialogs::getFunctions().file_save_run : nullptr;
		if(func) {
			return (Result)dialog_name_run(impl->name, [&](char *name, uint32_t size) {
				return func(&impl->x, &impl->y, impl->title.get(), impl->filter.get(), name, size, dialog_update_func(impl), impl, flags);
			});
		}
		Log::printf(Log::Message, "DialogFileSave(%s): %s\n", impl->title.get(), impl->name.get());
		return ResultCancel;
	}

	// directory

	bool DialogDirectory::DialogDirectoryImpl::update_callback(void *impl) { return dialog_update<DialogDirectoryImpl>(impl); }

	DialogDirectory::DialogDirectory() : impl(new DialogDirectoryImpl()) { }
	DialogDirectory::DialogDirectory(const char *title, const char *directory) : impl(new DialogDirectoryImpl()) {
		dialog_set(impl->title, title);
		dialog_set(impl->name, directory);
	}
	DialogDirectory::~DialogDirectory() { delete impl; }

	void DialogDirectory::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogDirectory::getPositionX() const { return impl->x; }
	int32_t DialogDirectory::getPositionY() const { return impl->y; }
	void DialogDirectory::setTitle(const char *title) { dialog_set(impl->title, title); }
	const String &DialogDirectory::getTitle() const { return impl->title; }
	void DialogDirectory::setDirectory(const char *directory) { dialog_set(impl->name, directory); }
	const String &DialogDirectory::getDirectory() const { return impl->name; }
	void DialogDirectory::setUpdateCallback(const UpdateCallback &func) { impl->update_func = func; }
	const DialogDirectory::UpdateCallback &DialogDirectory::getUpdateCallback() const { return impl->update_func; }

	DialogDirectory::Result DialogDirectory::run(Flags flags) {
		// The directory entry has a separate function type because it takes no filter; the name
		// exchange is the same as for files.
		Dialogs::DirectoryFunction *func = (Dialogs::init()) ? Dialogs::getFunctions().directory_run : nullptr;
		if(func) {
			return (Result)dialog_name_run(impl->name, [&](char *name, uint32_t size) {
				return func(&impl->x, &impl->y, impl->title.get(), name, size, dialog_update_func(impl), impl, flags);
			});
		}
		Log::printf(Log::Message, "DialogDirectory(%s): %s\n", impl->title.get(), impl->name.get());
		return ResultCancel;
	}

	// progress

	DialogProgress::DialogProgress() : impl(new DialogProgressImpl()) { }
	DialogProgress::DialogProgress(const char *title, const char *message) : impl(new DialogProgressImpl()) {
		dialog_set(impl->title, title);
		dialog_set(impl->message, message);
	}
	DialogProgress::~DialogProgress() {
		// Has to come before the delete, as the window handle that close() passes to the library
		// is stored in impl.
		close();
		delete impl;
	}

	void DialogProgress::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogProgress::getPositionX() const { return impl->x; }
	int32_t DialogProgress::getPositionY() const { return impl->y; }
	void DialogProgress::setTitle(const char *title) { dialog_set(impl->title, title); }
	const String &DialogProgress::getTitle() const { return impl->title; }
	void DialogProgress::setMessage(const char *message) { dialog_set(impl->message, message); }
	const String &DialogProgress::getMessage() const { return impl->message; }
	// Only stores the number; the library gets it with the next run(). There is no range check, so
	// 150 is passed on, or logged, as 150 %.
	void DialogProgress::setProgress(uint32_t progress) { impl->progress = progress; }
	uint32_t DialogProgress::getProgress() const { return impl->progress; }
	const void *DialogProgress::getDialog() const { return impl->dialog; }

	// The handle stays in impl between calls, so a later run() hands the library the same one
	// together with the current title, message and progress. There is no update callback here,
	// unlike in the other dialogs.
	DialogProgress::Result DialogProgress::run(Flags flags) {
		if(Dialogs::init()) {
			const Dialogs::Functions &functions = Dialogs::getFunctions();
			// The closing entry is required before anything is opened, so that close() and the
			// destructor can take down what run() put up.
			if(functions.progress_run && functions.progress_close) {
				return (Result)functions.progress_run(&impl->x, &impl->y, impl->title.get(), impl->message.get(), impl->progress, &impl->dialog, flags);
			}
		}
		Log::printf(Log::Message, "DialogProgress(%s): %u %%\n", impl->title.get(), impl->progress);
		// The other dialogs answer Cancel when they fall back. Here Ok lets a caller that stops
		// its work on Cancel carry on without a window.
		return ResultOk;
	}

	void DialogProgress::close() {
		// a window exists only when both entry points were there to open it
		const Dialogs::Functions &functions = Dialogs::getFunctions();
		if(impl->dialog && functions.progress_run && functions.progress_close) functions.progress_close(&impl->dialog);
		// Cleared whatever the library did with the handle, so a second close(), or the destructor
		// after a close(), does not close the window again.
		impl->dialog = nullptr;
	}

	// colour

	bool DialogColor::DialogColorImpl::update_callback(void *impl) { return dialog_update<DialogColorImpl>(impl); }

	// Receives the colour as four floats in the order r, g, b, a and passes it on as a Color. It
	// does not write impl->color itself.
	void DialogColor::DialogColorImpl::changed_callback(const float *color, void *impl) {
		const DialogColorImpl *record = static_cast<const DialogColorImpl*>(impl);
		if(record->changed_func) record->changed_func(Color(color[0], color[1], color[2], color[3]));
	}

	DialogColor::DialogColor() : impl(new DialogColorImpl()) { }
	DialogColor::DialogColor(const char *title, const Color &color) : impl(new DialogColorImpl()) {
		dialog_set(impl->title, title);
		impl->color = color;
	}
	DialogColor::~DialogColor() { delete impl; }

	void DialogColor::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogColor::getPositionX() const { return impl->x; }
	int32_t DialogColor::getPositionY() const { return impl->y; }
	void DialogColor::setTitle(const char *title) { dialog_set(impl->title, title); }
	const String &DialogColor::getTitle() const { return impl->title; }

	void DialogColor::setColor(const Color &color, bool changed) {
		// A reference to the field and not a copy, so the comparison has to be done before the
		// assignment below changes what it refers to.
		const Color &old = impl->color;
		bool differs = (color.r != old.r || color.g != old.g || color.b != old.b || color.a != old.a);
		impl->color = color;
		// Called after the store, so getColor() inside the callback already returns the new
		// colour. Setting an equal colour stays silent.
		if(changed && differs && impl->changed_func) impl->changed_func(color);
	}
	const Color &DialogColor::getColor() const { return impl->color; }
	void DialogColor::setChangedCallback(const ChangedCallback &func) { impl->changed_func = func; }
	const DialogColor::ChangedCallback &DialogColor::getChangedCallback() const { return impl->changed_func; }
	void DialogColor::setUpdateCallback(const UpdateCallback &func) { impl->update_func = func; }
	const DialogColor::UpdateCallback &DialogColor::getUpdateCallback() const { return impl->update_func; }

	DialogColor::Result DialogColor::run(Flags flags) {
		if(Dialogs::init() && Dialogs::getFunctions().color_run) {
			// The address of r stands for an array of four floats, which needs r, g, b and a to
			// lie one after another in Color. No copy is made: what the library writes there stays
			// in the object whatever the answer is, unlike the choosers' names.
			return (Result)Dialogs::getFunctions().color_run(&impl->x, &impl->y, impl->title.get(), &impl->color.r, DialogColorImpl::changed_callback, dialog_update_func(impl), impl, flags);
		}
		Log::printf(Log::Message, "DialogColor(%s): %08x\n", impl->title.get(), impl->color.getRGBAu8());
		return ResultCancel;
	}

	// menu

	bool DialogMenu::DialogMenuImpl::update_callback(void *impl) { return dialog_update<DialogMenuImpl>(impl); }

	// Applies a click to the stored items and runs their callbacks. The index counts in the array
	// run() passed; getMenuItems() keeps the order and includes hidden items, so it is valid for
	// items as well.
	void DialogMenu::DialogMenuImpl::clicked_callback(uint32_t index, bool checked, void *impl) {
		DialogMenuImpl *record = static_cast<DialogMenuImpl*>(impl);
		Array<Item> &items = record->items;
		PELK_ASSERT(index < items.size(), "Array::operator[](): invalid index");
		if(index >= items.size()) return;
		Item &item = items[index];
		if(item.size) {
			// a radio group: the library's state is not used
			uint32_t end = (item.index + item.size < items.size()) ? item.index + item.size : items.size();
			// With a group set by setItemsGroup(2, 3) in a menu of 8 items, end is 5 and a click
			// on 3 clears 2 and 4. With index 2 and size 5 in a menu of 4 items, end is cut to 4.
			// The cleared items get no changed callback.
			for(uint32_t i = item.index; i < end; i++) {
				if(i != index) items[i].checked = false;
			}
			// A click on the member that is already checked leaves it checked and skips its
			// changed callback, so a click cannot leave the group without a choice.
			if(!item.checked) {
				item.checked = true;
				if(item.changed_func) item.changed_func(true);
			}
		} else if(item.checked != checked) {
			// Stored before the callback, so that isItemChecked() called from it gives the new
			// state.
			item.checked = checked;
			if(item.changed_func) item.changed_func(checked);
		}
		// Runs last, when the state is settled, and also for a click that changed nothing.
		if(item.clicked_func) item.clicked_func();
	}

	// Fills dest with one entry per item, in the same order. Text, key and image data are borrowed
	// pointers into items, so dest is usable only as long as the items are neither changed nor
	// moved.
	void DialogMenu::DialogMenuImpl::getMenuItems(const Array<Item> &items, Array<Dialogs::MenuItem> &dest) {
		dest.clear();
		dest.reserve(items.size());
		for(const Item &item : items) {
			Dialogs::MenuItem &ret = dest.append();
			ret.text = item.text.get();
			// An empty key becomes null, so setting an item's key to an empty string removes it,
			// while setting null keeps the old one.
			ret.key = (item.key.empty()) ? nullptr : item.key.get();
			ret.data = (item.image.isAllocated()) ? item.image.getData() : nullptr;
			ret.width = (ret.data) ? item.image.getWidth() : 0;
			ret.height = (ret.data) ? item.image.getHeight() : 0;
			// 0 is an item without a check mark, 1 unchecked and 2 checked. The changed callback
			// decides: without one the entry is 0 even if the item's checked flag is set.
			ret.checked = (!item.changed_func) ? 0 : (item.checked ? 2 : 1);
			ret.enabled = item.enabled ? 1 : 0;
			ret.hidden = item.hidden ? 1 : 0;
		}
	}

	DialogMenu::DialogMenu() : impl(new DialogMenuImpl()) { }
	DialogMenu::~DialogMenu() { delete impl; }

	void DialogMenu::setPosition(int32_t x, int32_t y) { impl->x = x; impl->y = y; }
	int32_t DialogMenu::getPositionX() const { return impl->x; }
	int32_t DialogMenu::getPositionY() const { return impl->y; }
	void DialogMenu::setUpdateCallback(const UpdateCallback &func) { impl->update_func = func; }
	const DialogMenu::UpdateCallback &DialogMenu::getUpdateCallback() const { return impl->update_func; }

	// The one bounds check behind the item getters and setters; callers have to test for null. It
	// is const and still returns a writable item, because constness does not reach through the
	// impl pointer.
	DialogMenu::DialogMenuImpl::Item *DialogMenu::getItem(uint32_t index) const {
		PELK_ASSERT(index < impl->items.size(), "Array::operator[](): invalid index");
		return (index < impl->items.size()) ? &impl->items[index] : nullptr;
	}

	uint32_t DialogMenu::getNumItems() const { return impl->items.size(); }

	void DialogMenu::setItemText(uint32_t index, const char *text) {
		if(DialogMenuImpl::Item *item = getItem(index)) dialog_set(item->text, text);
	}
	const String &DialogMenu::getItemText(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->text : empty_item.text;
	}
	void DialogMenu::setItemKey(uint32_t index, const char *key) {
		if(DialogMenuImpl::Item *item = getItem(index)) dialog_set(item->key, key);
	}
	const String &DialogMenu::getItemKey(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->key : empty_item.key;
	}
	void DialogMenu::setItemImage(uint32_t index, const Image &image) {
		DialogMenuImpl::Item *item = getItem(index);
		if(item == nullptr) return;
		// The library gets bare pixels with a width and height but no format, so each stored image
		// is converted to the same one. An unallocated image removes the item's picture.
		item->image = (image.isAllocated()) ? image.toFormat(FormatRGBAu8n, Image::FlagNone) : Image();
	}
	const Image &DialogMenu::getItemImage(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->image : empty_item.image;
	}
	// Changes this item alone. In a radio group the other members keep their state, whereas a
	// click clears them.
	void DialogMenu::setItemChecked(uint32_t index, bool checked, bool changed) {
		DialogMenuImpl::Item *item = getItem(index);
		if(item == nullptr) return;
		bool differs = (item->checked != checked);
		item->checked = checked;
		if(changed && differs && item->changed_func) item->changed_func(checked);
	}
	bool DialogMenu::isItemChecked(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item && item->checked);
	}
	void DialogMenu::setItemEnabled(uint32_t index, bool enabled) {
		if(DialogMenuImpl::Item *item = getItem(index)) item->enabled = enabled;
	}
	bool DialogMenu::isItemEnabled(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item && item->enabled);
	}
	void DialogMenu::setItemHidden(uint32_t index, bool hidden) {
		if(DialogMenuImpl::Item *item = getItem(index)) item->hidden = hidden;
	}
	bool DialogMenu::isItemHidden(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item && item->hidden);
	}
	// Makes size items from index on a radio group by writing the same start and size into each,
	// which is how a click on one finds the others. The checked flags stay as they are until a
	// click. A size of 0 is ignored, so it does not dissolve a group.
	void DialogMenu::setItemsGroup(uint32_t index, uint32_t size) {
		if(size == 0) return;
		// The size is compared with what is left after index, instead of adding the two, so a very
		// large size cannot wrap around and pass.
		PELK_ASSERT(index < impl->items.size() && size <= impl->items.size() - index, "Array::operator[](): invalid index");
		for(uint32_t i = 0; i < size && index + i < impl->items.size(); i++) {
			impl->items[index + i].index = index;
			impl->items[index + i].size = size;
		}
	}
	// An index out of range gives Maxu32, because 0 is a valid group start.
	uint32_t DialogMenu::getItemGroupIndex(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->index : Maxu32;
	}
	// 0 stands for an item outside a group and for an index out of range alike.
	uint32_t DialogMenu::getItemGroupSize(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->size : 0;
	}
	const DialogMenu::ClickedCallback &DialogMenu::getItemClickedCallback(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->clicked_func : empty_item.clicked_func;
	}
	const DialogMenu::ChangedCallback &DialogMenu::getItemChangedCallback(uint32_t index) const {
		const DialogMenuImpl::Item *item = getItem(index);
		return (item) ? item->changed_func : empty_item.changed_func;
	}

	// Shared by the addItem() overloads, which set the state and callbacks afterwards through the
	// returned index. Null text, key or image leaves that field at its default.
	uint32_t DialogMenu::append(const char *text, const Image *image, const char *key) {
		DialogMenuImpl::Item &item = impl->items.append();
		dialog_set(item.text, text);
		dialog_set(item.key, key);
		if(image && image->isAllocated()) item.image = image->toFormat(FormatRGBAu8n, Image::FlagNone);
		return impl->items.size() - 1;
	}

	uint32_t DialogMenu::addItem(const char *text, const char *key) {
		return append(text, nullptr, key);
	}
	uint32_t DialogMenu::addItem(const char *text, const Image &image, const char *key) {
		return append(text, &image, key);
	}
	uint32_t DialogMenu::addItem(const char *text, const ClickedCallback &func, const char *key) {
		uint32_t ret = append(text, nullptr, key);
		impl->items[ret].clicked_func = func;
		return ret;
	}
	uint32_t DialogMenu::addItem(const char *text, const Image &image, const ClickedCallback &func, const char *key) {
		uint32_t ret = append(text, &image, key);
		impl->items[ret].clicked_func = func;
		return ret;
	}
	uint32_t DialogMenu::addItem(const char *text, bool checked, const ChangedCallback &func, const char *key) {
		uint32_t ret = append(text, nullptr, key);
		// Written directly and not through setItemChecked(), so the initial state does not call
		// func. An empty func makes the item one without a check mark.
		impl->items[ret].checked = checked;
		impl->items[ret].changed_func = func;
		return ret;
	}
	uint32_t DialogMenu::addItem(const char *text, const Image &image, bool checked, const ChangedCallback &func, const char *key) {
		uint32_t ret = append(text, &image, key);
		impl->items[ret].checked = checked;
		impl->items[ret].changed_func = func;
		return ret;
	}

	// Unlike the other dialogs, the menu passes its position by value, so the library cannot move
	// the stored one.
	DialogMenu::Result DialogMenu::run(Flags flags) {
		if(Dialogs::init() && Dialogs::getFunctions().menu_run) {
			// Built anew for each run, so changed texts, states and images reach the library with
			// the next run(). The array has to live until menu_run() returns.
			ArrayStack<Dialogs::MenuItem, 256> items;
			DialogMenuImpl::getMenuItems(impl->items, items);
			return (Result)Dialogs::getFunctions().menu_run(impl->x, impl->y, items.get(), items.size(), DialogMenuImpl::clicked_callback, dialog_update_func(impl), impl, flags);
		}
		StringStack<1024> text;
		// The fallback lists every item, hidden ones included, one per line without keys or check
		// marks, and runs no item callback.
		for(const DialogMenuImpl::Item &item : impl->items) {
			text += item.text;
			text += '\n';
		}
		Log::printf(Log::Message, "DialogMenu():\n%s", text.get());
		return ResultCancel;
	}

} // namespace Pelk
