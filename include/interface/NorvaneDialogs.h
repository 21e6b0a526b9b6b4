// Native dialogs: message box, file choosers, directory chooser, progress
// window, colour chooser and pop-up menu. The dialogs library that draws
// them is built on first use from text the library carries (GTK+ or Qt);
// without it every run prints one line on the log and answers a fixed
// result.
//
//     Norvane::DialogMessage message("Save", "Save the changes?");
//     if(message.run((Norvane::DialogMessage::Flags)(Norvane::DialogMessage::FlagYesNo | Norvane::DialogMessage::FlagQuestion)) == Norvane::DialogMessage::ResultYes) save();
//
// run is modal (the progress window excepted: each run opens or updates it
// and returns at once). While a dialog is open the update callback is called
// about every 10 ms; false ends the dialog. Nothing is locked: run and every
// callback run on the calling thread, and dialogs are used from one thread
// at a time.
#pragma once

#include <core/NorvaneFunction.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>
#include <format/NorvaneImage.h>
#include <math/NorvaneColor.h>

namespace Norvane {

	class NORVANE_API DialogMessage {
		NORVANE_HANDLE(DialogMessage)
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
			// at the pointer instead of the position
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
		using UpdateCallback = Function<bool()>;

		DialogMessage(const char *title, const char *message);
		DialogMessage(const char *title, const String &message);
		DialogMessage(const String &title, const char *message);
		DialogMessage(const String &title, const String &message);

		/// Maxi32 in either coordinate: where the toolkit puts it. A closed
		/// dialog leaves its last position here.
		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		void setTitle(const String &title);
		String getTitle() const;
		void setMessage(const char *message);
		void setMessage(const String &message);
		String getMessage() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);
	};

	class NORVANE_API DialogFileOpen {
		NORVANE_HANDLE(DialogFileOpen)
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
		using UpdateCallback = Function<bool()>;

		DialogFileOpen(const char *title, const char *file);
		DialogFileOpen(const char *title, const String &file);
		DialogFileOpen(const String &title, const char *file);
		DialogFileOpen(const String &title, const String &file);

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		void setTitle(const String &title);
		String getTitle() const;
		/// Lines of "description (pattern pattern ...)".
		void setFilter(const char *filter);
		void setFilter(const String &filter);
		String getFilter() const;
		/// At most 1023 characters cross to the dialog and back.
		void setFile(const char *file);
		void setFile(const String &file);
		String getFile() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;

		/// The chosen file becomes the file on ResultOk only.
		Result run(Flags flags = DefaultFlags);
	};

	class NORVANE_API DialogFileSave {
		NORVANE_HANDLE(DialogFileSave)
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagHidden = 1 << 0,
			// asks before an existing file is chosen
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
		using UpdateCallback = Function<bool()>;

		DialogFileSave(const char *title, const char *file);
		DialogFileSave(const char *title, const String &file);
		DialogFileSave(const String &title, const char *file);
		DialogFileSave(const String &title, const String &file);

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		void setTitle(const String &title);
		String getTitle() const;
		void setFilter(const char *filter);
		void setFilter(const String &filter);
		String getFilter() const;
		void setFile(const char *file);
		void setFile(const String &file);
		String getFile() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);
	};

	class NORVANE_API DialogDirectory {
		NORVANE_HANDLE(DialogDirectory)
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
		using UpdateCallback = Function<bool()>;

		DialogDirectory(const char *title, const char *directory);
		DialogDirectory(const char *title, const String &directory);
		DialogDirectory(const String &title, const char *directory);
		DialogDirectory(const String &title, const String &directory);

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		void setTitle(const String &title);
		String getTitle() const;
		void setDirectory(const char *directory);
		void setDirectory(const String &directory);
		String getDirectory() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;

		Result run(Flags flags = DefaultFlags);
	};

	/// Run after each setProgress or setMessage, stop on ResultCancel, close at the end.
	class NORVANE_API DialogProgress {
		NORVANE_HANDLE(DialogProgress)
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

		DialogProgress(const char *title, const char *message);
		DialogProgress(const char *title, const String &message);
		DialogProgress(const String &title, const char *message);
		DialogProgress(const String &title, const String &message);

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		void setTitle(const String &title);
		String getTitle() const;
		void setMessage(const char *message);
		void setMessage(const String &message);
		String getMessage() const;
		/// Per cent.
		void setProgress(uint32_t progress);
		uint32_t getProgress() const;

		/// Opens or updates the window; ResultCancel once the user cancelled or closed it.
		Result run(Flags flags = DefaultFlags);
		void close();
	};

	class NORVANE_API DialogColor {
		NORVANE_HANDLE(DialogColor)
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
		using UpdateCallback = Function<bool()>;
		/// The colour the user picks while the dialog is open.
		using ChangedCallback = Function<void(Color color)>;

		DialogColor(const char *title, const Color &color);
		DialogColor(const String &title, const Color &color);

		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setTitle(const char *title);
		void setTitle(const String &title);
		String getTitle() const;
		/// With changed, the changed callback sees a colour that differs from the stored one.
		void setColor(const Color &color, bool changed = false);
		Color getColor() const;
		void setChangedCallback(const ChangedCallback &func);
		ChangedCallback getChangedCallback() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;

		/// The colour is stored on ResultOk only.
		Result run(Flags flags = DefaultFlags);
	};

	/// Pop-up menu. A newline in a text makes the part before it the title of
	/// a submenu, a vertical tab anywhere makes the item a separator. A key is
	/// "ctrl+", "alt+" and "shift+" prefixes and the key. Every index must be
	/// below getNumItems().
	class NORVANE_API DialogMenu {
		NORVANE_HANDLE(DialogMenu)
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
		using UpdateCallback = Function<bool()>;
		using ClickedCallback = Function<void()>;
		using ChangedCallback = Function<void(bool checked)>;

		/// Maxi32 in either coordinate: at the pointer.
		void setPosition(int32_t x, int32_t y);
		int32_t getPositionX() const;
		int32_t getPositionY() const;
		void setUpdateCallback(const UpdateCallback &func);
		UpdateCallback getUpdateCallback() const;

		uint32_t getNumItems() const;
		void setItemText(uint32_t index, const char *text);
		void setItemText(uint32_t index, const String &text);
		String getItemText(uint32_t index) const;
		void setItemKey(uint32_t index, const char *key);
		String getItemKey(uint32_t index) const;
		/// Kept as RGBA8.
		void setItemImage(uint32_t index, const Image &image);
		Image getItemImage(uint32_t index) const;
		/// With changed, the changed callback sees a state that differs from the stored one.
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
		ClickedCallback getItemClickedCallback(uint32_t index) const;
		ChangedCallback getItemChangedCallback(uint32_t index) const;

		/// The new item's index.
		uint32_t addItem(const char *text, const char *key = nullptr);
		uint32_t addItem(const String &text, const char *key = nullptr);
		uint32_t addItem(const char *text, const Image &image, const char *key = nullptr);
		uint32_t addItem(const String &text, const Image &image, const char *key = nullptr);
		uint32_t addItem(const char *text, const ClickedCallback &func, const char *key = nullptr);
		uint32_t addItem(const String &text, const ClickedCallback &func, const char *key = nullptr);
		uint32_t addItem(const char *text, const Image &image, const ClickedCallback &func, const char *key = nullptr);
		uint32_t addItem(const String &text, const Image &image, const ClickedCallback &func, const char *key = nullptr);
		uint32_t addItem(const char *text, bool checked, const ChangedCallback &func, const char *key = nullptr);
		uint32_t addItem(const String &text, bool checked, const ChangedCallback &func, const char *key = nullptr);
		uint32_t addItem(const char *text, const Image &image, bool checked, const ChangedCallback &func, const char *key = nullptr);
		uint32_t addItem(const String &text, const Image &image, bool checked, const ChangedCallback &func, const char *key = nullptr);

		Result run(Flags flags = DefaultFlags);
	};

} // namespace Norvane
