// Native dialogs: message box, file choosers, directory chooser, progress
// window, colour chooser and pop-up menu, drawn by the dialogs library
// (PelkDialogs.h). Without the library every run prints one line on the log
// and answers a fixed result.
//
// Nothing is locked: run and every callback run on the calling thread (the
// library calls the update, colour and click callbacks from inside run), and
// the loader state is process-wide, so dialogs are used from one thread at a
// time.
#pragma once

#include <cstddef>

#include <core/PelkArray.h>
#include <core/PelkFunction.h>
#include <core/PelkString.h>
#include <foundation/PelkImage.h>
#include <math/PelkColor.h>

#include "PelkDialogs.h"

namespace Pelk {

	/// Called about every 10 ms while a dialog is open; false ends the dialog.
	using DialogUpdateCallback = Function<bool()>;

	/// Message box.
	class DialogMessage {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagYes = 1 << 0,
			FlagNo = 1 << 1,
			FlagOk = 1 << 2,
			FlagCancel = 1 << 3,
			FlagClose = 1 << 4,
			// the kind of message; of several the first counts
			FlagMessage = 1 << 5,
			FlagWarning = 1 << 6,
			FlagQuestion = 1 << 7,
			FlagError = 1 << 8,
			FlagMouse = 1 << 9,
			FlagYesNo = FlagYes | FlagNo,
			FlagOkCancel = FlagOk | FlagCancel,
			NumFlags = 10,
			DefaultFlags = FlagOk,
		};
		enum Result : uint32_t {
			ResultClose = 0,
			ResultCancel,
			ResultOk,
			ResultNo,
			ResultYes,
			NumResults,
		};
		using UpdateCallback = DialogUpdateCallback;

		struct DialogMessageImpl {
			int32_t x = Maxi32;
			int32_t y = Maxi32;
			String title;
			String message;
			UpdateCallback update_func;
			static bool update_callback(void *impl);
		};

		DialogMessage();
		DialogMessage(const char *title, const char *message);
		~DialogMessage();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		const String &getTitle() const;
		void setMessage(const char *message);
		const String &getMessage() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);

	private:
		DialogMessage(const DialogMessage&) = delete;
		DialogMessage &operator=(const DialogMessage&) = delete;

		DialogMessageImpl *impl;
	};

	/// Chooser of a file to open.
	class DialogFileOpen {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagHidden = 1 << 0,
			FlagMouse = 1 << 1,
			NumFlags = 2,
			DefaultFlags = FlagNone,
		};
		enum Result : uint32_t {
			ResultCancel = 0,
			ResultOk,
			NumResults,
		};
		using UpdateCallback = DialogUpdateCallback;

		struct DialogFileOpenImpl {
			int32_t x = Maxi32;
			int32_t y = Maxi32;
			String title;
			String filter;
			String name;
			UpdateCallback update_func;
			static bool update_callback(void *impl);
		};

		DialogFileOpen();
		DialogFileOpen(const char *title, const char *file);
		~DialogFileOpen();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		const String &getTitle() const;
		/// Lines of "description (pattern pattern ...)".
		void setFilter(const char *filter);
		const String &getFilter() const;
		void setFile(const char *file);
		const String &getFile() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;

		/// The chosen name becomes the file on ResultOk only.
		Result run(Flags flags = DefaultFlags);

	private:
		DialogFileOpen(const DialogFileOpen&) = delete;
		DialogFileOpen &operator=(const DialogFileOpen&) = delete;

		DialogFileOpenImpl *impl;
	};

	/// Chooser of a file to save.
	class DialogFileSave {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagHidden = 1 << 0,
			FlagOverwrite = 1 << 1,
			FlagMouse = 1 << 2,
			NumFlags = 3,
			DefaultFlags = FlagOverwrite,
		};
		enum Result : uint32_t {
			ResultCancel = 0,
			ResultOk,
			NumResults,
		};
		using UpdateCallback = DialogUpdateCallback;

		struct DialogFileSaveImpl {
			int32_t x = Maxi32;
			int32_t y = Maxi32;
			String title;
			String filter;
			String name;
			UpdateCallback update_func;
			static bool update_callback(void *impl);
		};

		DialogFileSave();
		DialogFileSave(const char *title, const char *file);
		~DialogFileSave();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		const String &getTitle() const;
		void setFilter(const char *filter);
		const String &getFilter() const;
		void setFile(const char *file);
		const String &getFile() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);

	private:
		DialogFileSave(const DialogFileSave&) = delete;
		DialogFileSave &operator=(const DialogFileSave&) = delete;

		DialogFileSaveImpl *impl;
	};

	/// Chooser of a directory.
	class DialogDirectory {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagMouse = 1 << 0,
			NumFlags = 1,
			DefaultFlags = FlagNone,
		};
		enum Result : uint32_t {
			ResultCancel = 0,
			ResultOk,
			NumResults,
		};
		using UpdateCallback = DialogUpdateCallback;

		struct DialogDirectoryImpl {
			int32_t x = Maxi32;
			int32_t y = Maxi32;
			String title;
			String name;
			UpdateCallback update_func;
			static bool update_callback(void *impl);
		};

		DialogDirectory();
		DialogDirectory(const char *title, const char *directory);
		~DialogDirectory();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		const String &getTitle() const;
		void setDirectory(const char *directory);
		const String &getDirectory() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);

	private:
		DialogDirectory(const DialogDirectory&) = delete;
		DialogDirectory &operator=(const DialogDirectory&) = delete;

		DialogDirectoryImpl *impl;
	};

	/// Progress window: each run opens or updates it and returns at once.
	///
	///     while(work) { progress.setProgress(done); if(progress.run() == DialogProgress::ResultCancel) break; }
	///     progress.close();
	class DialogProgress {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagMouse = 1 << 0,
			NumFlags = 1,
			DefaultFlags = FlagNone,
		};
		enum Result : uint32_t {
			ResultCancel = 0,
			ResultOk,
			NumResults,
		};

		struct DialogProgressImpl {
			void *dialog = nullptr;		// the library's open window
			int32_t x = Maxi32;
			int32_t y = Maxi32;
			String title;
			String message;
			uint32_t progress = 0;		// per cent
		};

		DialogProgress();
		DialogProgress(const char *title, const char *message);
		~DialogProgress();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		const String &getTitle() const;
		void setMessage(const char *message);
		const String &getMessage() const;
		void setProgress(uint32_t progress);
		uint32_t getProgress() const;

		/// ResultCancel once the user pressed Cancel or closed the window.
		Result run(Flags flags = DefaultFlags);
		void close();

		/// The library's window, null while none is open.
		const void *getDialog() const;

	private:
		DialogProgress(const DialogProgress&) = delete;
		DialogProgress &operator=(const DialogProgress&) = delete;

		DialogProgressImpl *impl;
	};

	/// Colour chooser.
	class DialogColor {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagAlpha = 1 << 0,
			FlagMouse = 1 << 1,
			NumFlags = 2,
			DefaultFlags = FlagNone,
		};
		enum Result : uint32_t {
			ResultCancel = 0,
			ResultOk,
			NumResults,
		};
		using UpdateCallback = DialogUpdateCallback;
		using ChangedCallback = Function<void(Color)>;

		struct DialogColorImpl {
			int32_t x = Maxi32;
			int32_t y = Maxi32;
			String title;
			Color color = Color::zero;	// the library writes the four floats on ResultOk
			ChangedCallback changed_func;
			UpdateCallback update_func;
			static bool update_callback(void *impl);
			/// The toolkit's colour while the dialog is open; never stored.
			static void changed_callback(const float *color, void *impl);
		};
		static_assert(sizeof(Color) == 16 && offsetof(Color, g) == 4 && offsetof(Color, b) == 8 && offsetof(Color, a) == 12, "DialogColor: r, g, b, a are four contiguous floats");

		DialogColor();
		DialogColor(const char *title, const Color &color);
		~DialogColor();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		const String &getTitle() const;
		/// With changed, a changed callback sees a colour that differs from the stored one.
		void setColor(const Color &color, bool changed = false);
		const Color &getColor() const;
		void setChangedCallback(const ChangedCallback &func);
		const ChangedCallback &getChangedCallback() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);

	private:
		DialogColor(const DialogColor&) = delete;
		DialogColor &operator=(const DialogColor&) = delete;

		DialogColorImpl *impl;
	};

	/// Pop-up menu. A newline in a text makes the part before it a submenu
	/// title, a vertical tab anywhere makes the item a separator; keys are
	/// "ctrl+", "alt+" and "shift+" prefixes and the key.
	class DialogMenu {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagMouse = 1 << 0,
			NumFlags = 1,
			DefaultFlags = FlagNone,
		};
		enum Result : uint32_t {
			ResultCancel = 0,
			ResultClick,
			NumResults,
		};
		using UpdateCallback = DialogUpdateCallback;
		using ClickedCallback = Function<void()>;
		using ChangedCallback = Function<void(bool)>;

		struct DialogMenuImpl {
			struct Item {
				String text;
				String key;
				Image image;				// RGBA8 or empty
				bool checked = false;
				bool enabled = true;
				bool hidden = false;
				uint32_t index = Maxu32;	// first item of the group
				uint32_t size = 0;			// items of the group, 0 for none
				ClickedCallback clicked_func;
				ChangedCallback changed_func;
			};

			int32_t x = Maxi32;
			int32_t y = Maxi32;
			Array<Item> items;
			UpdateCallback update_func;

			static bool update_callback(void *impl);
			/// The library's click: radio groups, then the changed and clicked callbacks.
			/// An index past the items is ignored.
			static void clicked_callback(uint32_t index, bool checked, void *impl);
			/// The records the library reads; they point into the items.
			static void getMenuItems(const Array<Item> &items, Array<Dialogs::MenuItem> &dest);
		};

		DialogMenu();
		~DialogMenu();

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setUpdateCallback(const UpdateCallback &func);
		const UpdateCallback &getUpdateCallback() const;

		uint32_t getNumItems() const;
		void setItemText(uint32_t index, const char *text);
		const String &getItemText(uint32_t index) const;
		void setItemKey(uint32_t index, const char *key);
		const String &getItemKey(uint32_t index) const;
		void setItemImage(uint32_t index, const Image &image);
		const Image &getItemImage(uint32_t index) const;
		void setItemChecked(uint32_t index, bool checked, bool changed = false);
		bool isItemChecked(uint32_t index) const;
		void setItemEnabled(uint32_t index, bool enabled);
		bool isItemEnabled(uint32_t index) const;
		void setItemHidden(uint32_t index, bool hidden);
		bool isItemHidden(uint32_t index) const;
		/// The size items from index on form a radio group; 0 changes nothing.
		void setItemsGroup(uint32_t index, uint32_t size);
		uint32_t getItemGroupIndex(uint32_t index) const;
		uint32_t getItemGroupSize(uint32_t index) const;
		const ClickedCallback &getItemClickedCallback(uint32_t index) const;
		const ChangedCallback &getItemChangedCallback(uint32_t index) const;

		/// The new item's index.
		uint32_t addItem(const char *text, const char *key = nullptr);
		uint32_t addItem(const char *text, const Image &image, const char *key = nullptr);
		uint32_t addItem(const char *text, const ClickedCallback &func, const char *key = nullptr);
		uint32_t addItem(const char *text, const Image &image, const ClickedCallback &func, const char *key = nullptr);
		uint32_t addItem(const char *text, bool checked, const ChangedCallback &func, const char *key = nullptr);
		uint32_t addItem(const char *text, const Image &image, bool checked, const ChangedCallback &func, const char *key = nullptr);

		Result run(Flags flags = DefaultFlags);

	private:
		DialogMenu(const DialogMenu&) = delete;
		DialogMenu &operator=(const DialogMenu&) = delete;

		DialogMenuImpl::Item *getItem(uint32_t index) const;
		uint32_t append(const char *text, const Image *image, const char *key);

		DialogMenuImpl *impl;
	};

} // namespace Pelk
