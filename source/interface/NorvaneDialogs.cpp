// Public dialogs: forward to the implementation objects.
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneStringPelk.h>
#include <format/NorvaneImagePelk.h>

#include "NorvaneDialogsPelk.h"

namespace Norvane {

	// the enumerations cast between the layers, value by value
	NORVANE_SAME_ENUM(DialogMessage::Flags, Pelk::DialogMessage::Flags, FlagNone, FlagYes, FlagNo, FlagOk, FlagCancel, FlagClose, FlagMessage, FlagWarning, FlagQuestion, FlagError,
		FlagMouse, FlagYesNo, FlagOkCancel, NumFlags, DefaultFlags);
	// run() casts the implementation's result straight to this enumeration, so each name listed
	// must have the same value in both layers; otherwise a click on one button would be reported
	// as another.
	NORVANE_SAME_ENUM(DialogMessage::Result, Pelk::DialogMessage::Result, ResultClose, ResultCancel, ResultOk, ResultNo, ResultYes, NumResults);
	// Flags go the other way: run() casts the caller's public flags to the implementation's type
	// without translating single bits, so a flag added to one layer has to be added to the other
	// and to this list.
	NORVANE_SAME_ENUM(DialogFileOpen::Flags, Pelk::DialogFileOpen::Flags, FlagNone, FlagHidden, FlagMouse, NumFlags, DefaultFlags);
	NORVANE_SAME_ENUM(DialogFileOpen::Result, Pelk::DialogFileOpen::Result, ResultCancel, ResultOk, NumResults);
	NORVANE_SAME_ENUM(DialogFileSave::Flags, Pelk::DialogFileSave::Flags, FlagNone, FlagHidden, FlagOverwrite, FlagMouse, NumFlags, DefaultFlags);
	NORVANE_SAME_ENUM(DialogFileSave::Result, Pelk::DialogFileSave::Result, ResultCancel, ResultOk, NumResults);
	NORVANE_SAME_ENUM(DialogDirectory::Flags, Pelk::DialogDirectory::Flags, FlagNone, FlagMouse, NumFlags, DefaultFlags);
	NORVANE_SAME_ENUM(DialogDirectory::Result, Pelk::DialogDirectory::Result, ResultCancel, ResultOk, NumResults);
	NORVANE_SAME_ENUM(DialogProgress::Flags, Pelk::DialogProgress::Flags, FlagNone, FlagMouse, NumFlags, DefaultFlags);
	NORVANE_SAME_ENUM(DialogProgress::Result, Pelk::DialogProgress::Result, ResultCancel, ResultOk, NumResults);
	NORVANE_SAME_ENUM(DialogColor::Flags, Pelk::DialogColor::Flags, FlagNone, FlagAlpha, FlagMouse, NumFlags, DefaultFlags);
	NORVANE_SAME_ENUM(DialogColor::Result, Pelk::DialogColor::Result, ResultCancel, ResultOk, NumResults);
	NORVANE_SAME_ENUM(DialogMenu::Flags, Pelk::DialogMenu::Flags, FlagNone, FlagMouse, NumFlags, DefaultFlags);
	// A menu reports ResultClick where the file, directory, progress and colour dialogs report
	// ResultOk, so code that tests for ResultOk can't be carried over to a menu.
	NORVANE_SAME_ENUM(DialogMenu::Result, Pelk::DialogMenu::Result, ResultCancel, ResultClick, NumResults);

	namespace {

		// Left undefined on purpose of the specialization below: a pair that isn't an
		// implementation function followed by a public one stops the build instead of converting
		// wrongly.
		template <class PelkFunction, class PublicFunction> struct DialogBridge;
		// Takes both callback types apart into their signatures and inherits the FunctionBridge
		// for them, so callers name just the two callback types. P and Q are separate packs
		// because the same argument may have a different type in each layer. PL() turns a public
		// callback into an implementation one, NR() does the reverse.
		template <class R, class... P, class RQ, class... Q>
		struct DialogBridge<Pelk::Function<R(P...)>, Function<RQ(Q...)>> : FunctionBridge<R(P...), RQ(Q...)> { };

		// The text getters of all dialogs return through here, so no implementation string type
		// reaches the public interface.
		String dialog_string(const Pelk::String &s) { return BridgeValue<String, Pelk::String>::convert(s); }

	} // namespace

	// the handle operations and what every dialog but the menu shares
	#define NORVANE_DIALOG_COMMON(CLASS) \
		NORVANE_HANDLE_DEFINE(CLASS) \
		void CLASS::setPosition(int32_t x, int32_t y) { CLASS ## Impl::ref(*this).setPosition(x, y); } \
		int32_t CLASS::getPositionX() const { return CLASS ## Impl::ref(*this).getPositionX(); } \
		int32_t CLASS::getPositionY() const { return CLASS ## Impl::ref(*this).getPositionY(); } \
		CLASS::Result CLASS::run(Flags flags) { return (Result)CLASS ## Impl::ref(*this).run((Pelk::CLASS::Flags)flags); }
	// Both setters end in the same implementation call with a const char pointer; the String one
	// only unwraps its text first.
	#define NORVANE_DIALOG_TITLE(CLASS) \
		void CLASS::setTitle(const char *title) { CLASS ## Impl::ref(*this).setTitle(title); } \
		void CLASS::setTitle(const String &title) { CLASS ## Impl::ref(*this).setTitle(title.get()); } \
		String CLASS::getTitle() const { return dialog_string(CLASS ## Impl::ref(*this).getTitle()); }
	// Separate from the common macro because DialogProgress doesn't use it. The return type of the
	// getter is qualified with CLASS since it stands before the member's name, where the class
	// scope isn't open yet; the parameter of the setter needs no such prefix.
	#define NORVANE_DIALOG_UPDATE(CLASS) \
		void CLASS::setUpdateCallback(const UpdateCallback &func) { CLASS ## Impl::ref(*this).setUpdateCallback(DialogBridge<Pelk::CLASS::UpdateCallback, UpdateCallback>::PL(func)); } \
		CLASS::UpdateCallback CLASS::getUpdateCallback() const { return DialogBridge<Pelk::CLASS::UpdateCallback, UpdateCallback>::NR(CLASS ## Impl::ref(*this).getUpdateCallback()); }
	// a text setter and getter pair
	#define NORVANE_DIALOG_TEXT(CLASS, NAME) \
		void CLASS::set ## NAME(const char *text) { CLASS ## Impl::ref(*this).set ## NAME(text); } \
		void CLASS::set ## NAME(const String &text) { CLASS ## Impl::ref(*this).set ## NAME(text.get()); } \
		String CLASS::get ## NAME() const { return dialog_string(CLASS ## Impl::ref(*this).get ## NAME()); }
	// the four constructors of two texts
	#define NORVANE_DIALOG_CONSTRUCTORS(CLASS, FIRST, SECOND) \
		CLASS::CLASS(const char *a, const char *b) { HandleWrapper<CLASS>::construct(*this); CLASS ## Impl::ref(*this).set ## FIRST(a); CLASS ## Impl::ref(*this).set ## SECOND(b); } \
		CLASS::CLASS(const char *a, const String &b) : CLASS(a, b.get()) { } \
		CLASS::CLASS(const String &a, const char *b) : CLASS(a.get(), b) { } \
		CLASS::CLASS(const String &a, const String &b) : CLASS(a.get(), b.get()) { }

	// message

	NORVANE_DIALOG_COMMON(DialogMessage)
	NORVANE_DIALOG_TITLE(DialogMessage)
	NORVANE_DIALOG_UPDATE(DialogMessage)
	NORVANE_DIALOG_TEXT(DialogMessage, Message)
	NORVANE_DIALOG_CONSTRUCTORS(DialogMessage, Title, Message)

	// file open, file save, directory

	NORVANE_DIALOG_COMMON(DialogFileOpen)
	NORVANE_DIALOG_TITLE(DialogFileOpen)
	NORVANE_DIALOG_UPDATE(DialogFileOpen)
	NORVANE_DIALOG_TEXT(DialogFileOpen, Filter)
	NORVANE_DIALOG_TEXT(DialogFileOpen, File)
	NORVANE_DIALOG_CONSTRUCTORS(DialogFileOpen, Title, File)

	NORVANE_DIALOG_COMMON(DialogFileSave)
	NORVANE_DIALOG_TITLE(DialogFileSave)
	NORVANE_DIALOG_UPDATE(DialogFileSave)
	NORVANE_DIALOG_TEXT(DialogFileSave, Filter)
	NORVANE_DIALOG_TEXT(DialogFileSave, File)
	NORVANE_DIALOG_CONSTRUCTORS(DialogFileSave, Title, File)

	NORVANE_DIALOG_COMMON(DialogDirectory)
	NORVANE_DIALOG_TITLE(DialogDirectory)
	NORVANE_DIALOG_UPDATE(DialogDirectory)
	NORVANE_DIALOG_TEXT(DialogDirectory, Directory)
	NORVANE_DIALOG_CONSTRUCTORS(DialogDirectory, Title, Directory)

	// progress

	NORVANE_DIALOG_COMMON(DialogProgress)
	NORVANE_DIALOG_TITLE(DialogProgress)
	NORVANE_DIALOG_TEXT(DialogProgress, Message)
	NORVANE_DIALOG_CONSTRUCTORS(DialogProgress, Title, Message)
	void DialogProgress::setProgress(uint32_t progress) { DialogProgressImpl::ref(*this).setProgress(progress); }
	// This layer keeps no copy of the progress; the value is read back from the implementation
	// object that setProgress() writes to.
	uint32_t DialogProgress::getProgress() const { return DialogProgressImpl::ref(*this).getProgress(); }
	void DialogProgress::close() { DialogProgressImpl::ref(*this).close(); }

	// colour

	NORVANE_DIALOG_COMMON(DialogColor)
	NORVANE_DIALOG_TITLE(DialogColor)
	NORVANE_DIALOG_UPDATE(DialogColor)

	DialogColor::DialogColor(const char *title, const Color &color) {
		// Has to come first: the lines below work on the implementation object that this call sets
		// up for the handle.
		HandleWrapper<DialogColor>::construct(*this);
		Pelk::DialogColor &dialog = DialogColorImpl::ref(*this);
		dialog.setTitle(title);
		// A colour with all four components zero counts as not given, and the dialog keeps the
		// colour it started with. Opaque black (0, 0, 0, 1) passes the test through its alpha; for
		// fully transparent black (0, 0, 0, 0), call setColor() after construction.
		if(color.r != 0.0f || color.g != 0.0f || color.b != 0.0f || color.a != 0.0f) dialog.setColor(BridgeValue<Pelk::Color, Color>::convert(color), false);
	}
	// Delegates, so the test for an all-zero colour above holds for this constructor as well.
	DialogColor::DialogColor(const String &title, const Color &color) : DialogColor(title.get(), color) { }

	// Unlike the constructor, this passes on every colour, all zeros included, and leaves the
	// value of changed to the caller.
	void DialogColor::setColor(const Color &color, bool changed) { DialogColorImpl::ref(*this).setColor(BridgeValue<Pelk::Color, Color>::convert(color), changed); }
	// The colour is returned by value, so editing the result leaves the dialog as it was until
	// setColor() is called.
	Color DialogColor::getColor() const { return BridgeValue<Color, Pelk::Color>::convert(DialogColorImpl::ref(*this).getColor()); }
	// The implementation type must be the first template argument and the public type the second,
	// in both directions; the choice between PL() and NR() alone sets the direction.
	void DialogColor::setChangedCallback(const ChangedCallback &func) { DialogColorImpl::ref(*this).setChangedCallback(DialogBridge<Pelk::DialogColor::ChangedCallback, ChangedCallback>::PL(func)); }
	DialogColor::ChangedCallback DialogColor::getChangedCallback() const { return DialogBridge<Pelk::DialogColor::ChangedCallback, ChangedCallback>::NR(DialogColorImpl::ref(*this).getChangedCallback()); }

	// menu

	NORVANE_HANDLE_DEFINE(DialogMenu)
	NORVANE_DIALOG_UPDATE(DialogMenu)

	namespace {

		// Used by the addItem() overloads that take a click callback. The types are written out in
		// full because a free function doesn't see the names nested in DialogMenu.
		Pelk::DialogMenu::ClickedCallback menu_clicked(const DialogMenu::ClickedCallback &func) { return DialogBridge<Pelk::DialogMenu::ClickedCallback, DialogMenu::ClickedCallback>::PL(func); }
		// The counterpart for checkable items, used by the addItem() overloads that take a checked
		// state.
		Pelk::DialogMenu::ChangedCallback menu_changed(const DialogMenu::ChangedCallback &func) { return DialogBridge<Pelk::DialogMenu::ChangedCallback, DialogMenu::ChangedCallback>::PL(func); }

		/// The implementation image of a handle; an empty one for none.
		const Pelk::Image &menu_image(const Image &image) {
			// Static because the function returns a reference: a local image would be gone by the
			// time the caller reads it. It is built on the first call and then shared, which const
			// makes possible.
			static const Pelk::Image empty;
			// The pointer is null for a handle without an object, so it is tested before it is
			// dereferenced.
			const Pelk::Image *object = ImageImpl::get(image);
			// Both branches are const lvalues of the same type, so the result refers to the image
			// itself and nothing is copied. The reference is good only as long as the handle's
			// object lives; the callers use it within a single call.
			return (object) ? *object : empty;
		}

	} // namespace

	// Position and run() are written out here with the same bodies as in NORVANE_DIALOG_COMMON, so
	// a change to the macro must be repeated for the menu.
	void DialogMenu::setPosition(int32_t x, int32_t y) { DialogMenuImpl::ref(*this).setPosition(x, y); }
	int32_t DialogMenu::getPositionX() const { return DialogMenuImpl::ref(*this).getPositionX(); }
	int32_t DialogMenu::getPositionY() const { return DialogMenuImpl::ref(*this).getPositionY(); }
	// Both casts rely on the two DialogMenu lists at the top: the flags on the way in, the result
	// on the way out.
	DialogMenu::Result DialogMenu::run(Flags flags) { return (Result)DialogMenuImpl::ref(*this).run((Pelk::DialogMenu::Flags)flags); }

	// The item functions below pass their index on as given; this layer doesn't compare it with
	// the number of items.
	uint32_t DialogMenu::getNumItems() const { return DialogMenuImpl::ref(*this).getNumItems(); }
	void DialogMenu::setItemText(uint32_t index, const char *text) { DialogMenuImpl::ref(*this).setItemText(index, text); }
	void DialogMenu::setItemText(uint32_t index, const String &text) { DialogMenuImpl::ref(*this).setItemText(index, text.get()); }
	String DialogMenu::getItemText(uint32_t index) const { return dialog_string(DialogMenuImpl::ref(*this).getItemText(index)); }
	// Keys are taken as const char pointers only, here and in each addItem() overload; a caller
	// holding a String passes its get().
	void DialogMenu::setItemKey(uint32_t index, const char *key) { DialogMenuImpl::ref(*this).setItemKey(index, key); }
	String DialogMenu::getItemKey(uint32_t index) const { return dialog_string(DialogMenuImpl::ref(*this).getItemKey(index)); }
	// A handle without an object sets the shared empty image, since the implementation takes a
	// reference and can't be given null.
	void DialogMenu::setItemImage(uint32_t index, const Image &image) { DialogMenuImpl::ref(*this).setItemImage(index, menu_image(image)); }
	// The reverse of setItemImage(): NR() turns the implementation's image into a public handle.
	Image DialogMenu::getItemImage(uint32_t index) const { return ImageImpl::NR(DialogMenuImpl::ref(*this).getItemImage(index)); }
	void DialogMenu::setItemChecked(uint32_t index, bool checked, bool changed) { DialogMenuImpl::ref(*this).setItemChecked(index, checked, changed); }
	bool DialogMenu::isItemChecked(uint32_t index) const { return DialogMenuImpl::ref(*this).isItemChecked(index); }
	void DialogMenu::setItemEnabled(uint32_t index, bool enabled) { DialogMenuImpl::ref(*this).setItemEnabled(index, enabled); }
	bool DialogMenu::isItemEnabled(uint32_t index) const { return DialogMenuImpl::ref(*this).isItemEnabled(index); }
	void DialogMenu::setItemHidden(uint32_t index, bool hidden) { DialogMenuImpl::ref(*this).setItemHidden(index, hidden); }
	bool DialogMenu::isItemHidden(uint32_t index) const { return DialogMenuImpl::ref(*this).isItemHidden(index); }
	// Index and size are set together but read back by two getters, each asked with an item's
	// index.
	void DialogMenu::setItemsGroup(uint32_t index, uint32_t size) { DialogMenuImpl::ref(*this).setItemsGroup(index, size); }
	uint32_t DialogMenu::getItemGroupIndex(uint32_t index) const { return DialogMenuImpl::ref(*this).getItemGroupIndex(index); }
	uint32_t DialogMenu::getItemGroupSize(uint32_t index) const { return DialogMenuImpl::ref(*this).getItemGroupSize(index); }
	// An item's callback comes in through addItem() and is read back here; no setter for it is
	// defined among these functions.
	DialogMenu::ClickedCallback DialogMenu::getItemClickedCallback(uint32_t index) const {
		return DialogBridge<Pelk::DialogMenu::ClickedCallback, ClickedCallback>::NR(DialogMenuImpl::ref(*this).getItemClickedCallback(index));
	}
	// Click and change callbacks are distinct types with their own bridges, so a checkable item's
	// callback is asked for here and not through getItemClickedCallback().
	DialogMenu::ChangedCallback DialogMenu::getItemChangedCallback(uint32_t index) const {
		return DialogBridge<Pelk::DialogMenu::ChangedCallback, ChangedCallback>::NR(DialogMenuImpl::ref(*this).getItemChangedCallback(index));
	}

	// In this group the const char overloads convert their arguments and call the implementation,
	// and the String overloads call their const char twin. Images and callbacks are thus converted
	// in one place, and the implementation's return value passes through unchanged.
	uint32_t DialogMenu::addItem(const char *text, const char *key) { return DialogMenuImpl::ref(*this).addItem(text, key); }
	// The get() matters: it selects the const char overload, while passing text itself would call
	// this same function again without end.
	uint32_t DialogMenu::addItem(const String &text, const char *key) { return addItem(text.get(), key); }
	uint32_t DialogMenu::addItem(const char *text, const Image &image, const char *key) { return DialogMenuImpl::ref(*this).addItem(text, menu_image(image), key); }
	uint32_t DialogMenu::addItem(const String &text, const Image &image, const char *key) { return addItem(text.get(), image, key); }
	uint32_t DialogMenu::addItem(const char *text, const ClickedCallback &func, const char *key) { return DialogMenuImpl::ref(*this).addItem(text, menu_clicked(func), key); }
	uint32_t DialogMenu::addItem(const String &text, const ClickedCallback &func, const char *key) { return addItem(text.get(), func, key); }
	// Image and callback are converted independently, so an image handle without an object still
	// gives an item with a working callback.
	uint32_t DialogMenu::addItem(const char *text, const Image &image, const ClickedCallback &func, const char *key) {
		return DialogMenuImpl::ref(*this).addItem(text, menu_image(image), menu_clicked(func), key);
	}
	uint32_t DialogMenu::addItem(const String &text, const Image &image, const ClickedCallback &func, const char *key) { return addItem(text.get(), image, func, key); }
	// The checked state in front of the callback is what sets this form apart from the click
	// overloads; its callback goes through menu_changed().
	uint32_t DialogMenu::addItem(const char *text, bool checked, const ChangedCallback &func, const char *key) {
		return DialogMenuImpl::ref(*this).addItem(text, checked, menu_changed(func), key);
	}
	uint32_t DialogMenu::addItem(const String &text, bool checked, const ChangedCallback &func, const char *key) { return addItem(text.get(), checked, func, key); }
	// The fullest form: text, image, state, callback and key, in the order the implementation
	// expects them.
	uint32_t DialogMenu::addItem(const char *text, const Image &image, bool checked, const ChangedCallback &func, const char *key) {
		return DialogMenuImpl::ref(*this).addItem(text, menu_image(image), checked, menu_changed(func), key);
	}
	uint32_t DialogMenu::addItem(const String &text, const Image &image, bool checked, const ChangedCallback &func, const char *key) { return addItem(text.get(), image, checked, func, key); }

	#undef NORVANE_DIALOG_COMMON
	#undef NORVANE_DIALOG_TITLE
	#undef NORVANE_DIALOG_UPDATE
	#undef NORVANE_DIALOG_TEXT
	#undef NORVANE_DIALOG_CONSTRUCTORS

} // namespace Norvane
