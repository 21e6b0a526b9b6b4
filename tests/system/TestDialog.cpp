// The dialog classes against recording stand-ins of the library's entry
// points: every argument run passes, the adapters, the menu records and
// the console fall-backs.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <interface/NorvaneDialogs.h>
#include <system/PelkDialog.h>

#include "NorvaneTest.h"
#include "NorvaneTestLog.h"

namespace DialogTest {

	using namespace Pelk;

	// what the last entry point was given
	struct Call {
		std::string name;
		// The pointers are kept as passed, so that a test can write through them while the entry
		// point runs. The values behind them are copied apart, for checks after run has returned.
		int32_t *x = nullptr;
		int32_t *y = nullptr;
		int32_t x_value = 0;
		int32_t y_value = 0;
		std::string title, message, filter, buffer;
		// Null texts are stored as empty ones; these flags keep the two cases apart.
		bool title_null = false, message_null = false, filter_null = false;
		char *name_buffer = nullptr;
		uint32_t size = 0;
		Dialogs::UpdateCallback *update = nullptr;
		Dialogs::ColorChangedCallback *changed = nullptr;
		Dialogs::MenuClickedCallback *clicked = nullptr;
		void *impl = nullptr;
		uint32_t flags = 0;
		uint32_t progress = 0;
		void **ptr = nullptr;
		float *color = nullptr;
		std::vector<Dialogs::MenuItem> items;
		// Copied inside the entry point because the items themselves hold only pointers, whose
		// targets may be gone once run returns.
		std::vector<std::string> texts;
		std::vector<std::vector<uint8_t>> pixels;
	};

	struct Recorder {
		std::vector<Call> calls;
		uint32_t result = 0;
		// runs inside the entry point, as the library's callbacks would
		std::function<void(Call&)> during;
		// Closing is counted here and is not added to calls, so the indices into calls count runs
		// only.
		uint32_t closes = 0;
		void *closed = nullptr;
	};
	// The entry points are plain functions and not all of them get a user pointer, so they find
	// the current test's recorder through this global. It must be set while the table is
	// installed.
	Recorder *recorder = nullptr;

	Call begin(const char *name, int32_t *x, int32_t *y, int32_t x_value, int32_t y_value) {
		Call ret;
		ret.name = name;
		ret.x = x;
		ret.y = y;
		ret.x_value = x_value;
		ret.y_value = y_value;
		return ret;
	}

	std::string text(const char *s, bool &null) {
		null = (s == nullptr);
		return (s) ? s : "";
	}

	// The call is stored before the hook runs, so last() already finds it from inside. The hook
	// works on the stored record and must not start another run while using it, as the vector may
	// move. The result is read last, so a hook may still set it.
	uint32_t finish(Call &call) {
		recorder->calls.push_back(call);
		if(recorder->during) recorder->during(recorder->calls.back());
		return recorder->result;
	}

	uint32_t fake_message(int32_t *x, int32_t *y, const char *title, const char *message, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		// The position is read here, before the hook, so x_value and y_value stay as passed even
		// when the hook writes a new position.
		Call call = begin("message", x, y, *x, *y);
		call.title = text(title, call.title_null);
		call.message = text(message, call.message_null);
		call.update = update;
		call.impl = impl;
		call.flags = flags;
		return finish(call);
	}
	uint32_t fake_file(const char *kind, int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		Call call = begin(kind, x, y, *x, *y);
		call.title = text(title, call.title_null);
		call.filter = text(filter, call.filter_null);
		// Copies the whole buffer and not just the text up to the terminator, so that a test can
		// check the bytes behind the name too.
		call.buffer = std::string(name, size);
		call.name_buffer = name;
		call.size = size;
		call.update = update;
		call.impl = impl;
		call.flags = flags;
		return finish(call);
	}
	uint32_t fake_file_open(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		return fake_file("file_open", x, y, title, filter, name, size, update, impl, flags);
	}
	uint32_t fake_file_save(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		return fake_file("file_save", x, y, title, filter, name, size, update, impl, flags);
	}
	uint32_t fake_directory(int32_t *x, int32_t *y, const char *title, char *name, uint32_t size, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		// This entry point has no filter; the empty text keeps filter_null false for all three
		// choosers.
		return fake_file("directory", x, y, title, "", name, size, update, impl, flags);
	}
	uint32_t fake_progress(int32_t *x, int32_t *y, const char *title, const char *message, uint32_t progress, void **ptr, uint32_t flags) {
		Call call = begin("progress", x, y, *x, *y);
		call.title = text(title, call.title_null);
		call.message = text(message, call.message_null);
		call.progress = progress;
		call.ptr = ptr;
		call.flags = flags;
		return finish(call);
	}
	void fake_progress_close(void **ptr) {
		recorder->closes++;
		// Noted before the next line clears the caller's handle, or the test could not tell which
		// window was closed.
		recorder->closed = *ptr;
		*ptr = nullptr;
	}
	uint32_t fake_color(int32_t *x, int32_t *y, const char *title, float *color, Dialogs::ColorChangedCallback *changed, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		Call call = begin("color", x, y, *x, *y);
		call.title = text(title, call.title_null);
		call.color = color;
		call.changed = changed;
		call.update = update;
		call.impl = impl;
		call.flags = flags;
		return finish(call);
	}
	uint32_t fake_menu(int32_t x, int32_t y, const Dialogs::MenuItem *items, uint32_t num_items, Dialogs::MenuClickedCallback *clicked, Dialogs::UpdateCallback *update, void *impl, uint32_t flags) {
		// The menu takes its position by value, so a hook has no pointers to write a position
		// through.
		Call call = begin("menu", nullptr, nullptr, x, y);
		call.items.assign(items, items + num_items);
		for(uint32_t i = 0; i < num_items; i++) {
			// A null text becomes visible as "(null)" instead of being passed to std::string,
			// which doesn't accept null.
			call.texts.push_back(items[i].text ? items[i].text : "(null)");
			const uint8_t *data = items[i].data;
			// Four bytes for a pixel, so 2x3 gives 24. The cast makes the product size_t wide, and
			// an item without an image gives an empty range from null to null.
			call.pixels.emplace_back(data, data + (data ? (size_t)items[i].width * items[i].height * 4 : 0));
		}
		call.clicked = clicked;
		call.update = update;
		call.impl = impl;
		call.flags = flags;
		return finish(call);
	}

	// The entries are matched to the table's fields by position, so their order must follow the
	// declaration of Dialogs::Functions.
	const Dialogs::Functions all_functions = {
		fake_message, fake_file_open, fake_file_save, fake_directory, fake_progress, fake_progress_close, fake_color, fake_menu,
	};
	const Dialogs::Functions no_functions = {};

	// the stand-in table for the test's scope
	class Dialog : public testing::Test {
	protected:
		void SetUp() override {
			recorder = &record;
			Dialogs::setFunctions(&all_functions);
		}
		void TearDown() override {
			Dialogs::setFunctions(nullptr);
			recorder = nullptr;
		}
		// A failed EXPECT doesn't leave the function, so an empty call is returned and the test
		// goes on to report its mismatches. The reference points into the calls vector: read it
		// before the next run adds an element.
		const Call &last() const {
			EXPECT_FALSE(record.calls.empty());
			static const Call none;
			return record.calls.empty() ? none : record.calls.back();
		}
		Recorder record;
	};

	// without entry points every run falls back
	class DialogFallback : public Dialog {
	protected:
		// Only the table differs. TearDown is inherited, and the recorder is set although no entry
		// point is there to use it.
		void SetUp() override {
			recorder = &record;
			Dialogs::setFunctions(&no_functions);
		}
	};

	bool returns(bool value, uint32_t &calls) {
		calls++;
		return value;
	}

} // namespace DialogTest

using namespace DialogTest;

// the numbers the library was built with: the loader's replacement table
TEST(DialogEnumerators, BothLayersMatchTheLibrarysNames) {
	struct Case { const char *prefix; const char *name; uint32_t pelk; uint32_t norvane; };
	// One name gives four things: the prefix, its spelling as text for the lookup in the library's
	// table, and its number in each of the two layers.
	#define DIALOG_CASE(PREFIX, CLASS, NAME) { PREFIX, #NAME, (uint32_t)Pelk::CLASS::NAME, (uint32_t)Norvane::CLASS::NAME }
	const Case cases[] = {
		DIALOG_CASE("Message::", DialogMessage, FlagYes), DIALOG_CASE("Message::", DialogMessage, FlagNo), DIALOG_CASE("Message::", DialogMessage, FlagOk),
		DIALOG_CASE("Message::", DialogMessage, FlagCancel), DIALOG_CASE("Message::", DialogMessage, FlagClose), DIALOG_CASE("Message::", DialogMessage, FlagMessage),
		DIALOG_CASE("Message::", DialogMessage, FlagWarning), DIALOG_CASE("Message::", DialogMessage, FlagQuestion), DIALOG_CASE("Message::", DialogMessage, FlagError),
		DIALOG_CASE("Message::", DialogMessage, FlagMouse), DIALOG_CASE("Message::", DialogMessage, ResultClose), DIALOG_CASE("Message::", DialogMessage, ResultCancel),
		DIALOG_CASE("Message::", DialogMessage, ResultOk), DIALOG_CASE("Message::", DialogMessage, ResultNo), DIALOG_CASE("Message::", DialogMessage, ResultYes),
		DIALOG_CASE("FileOpen::", DialogFileOpen, FlagHidden), DIALOG_CASE("FileOpen::", DialogFileOpen, FlagMouse),
		DIALOG_CASE("FileOpen::", DialogFileOpen, ResultCancel), DIALOG_CASE("FileOpen::", DialogFileOpen, ResultOk),
		DIALOG_CASE("FileSave::", DialogFileSave, FlagHidden), DIALOG_CASE("FileSave::", DialogFileSave, FlagOverwrite), DIALOG_CASE("FileSave::", DialogFileSave, FlagMouse),
		DIALOG_CASE("FileSave::", DialogFileSave, ResultCancel), DIALOG_CASE("FileSave::", DialogFileSave, ResultOk),
		DIALOG_CASE("Directory::", DialogDirectory, FlagMouse), DIALOG_CASE("Directory::", DialogDirectory, ResultCancel), DIALOG_CASE("Directory::", DialogDirectory, ResultOk),
		DIALOG_CASE("Progress::", DialogProgress, FlagMouse), DIALOG_CASE("Progress::", DialogProgress, ResultCancel), DIALOG_CASE("Progress::", DialogProgress, ResultOk),
		DIALOG_CASE("Color::", DialogColor, FlagMouse), DIALOG_CASE("Color::", DialogColor, FlagAlpha),
		DIALOG_CASE("Color::", DialogColor, ResultCancel), DIALOG_CASE("Color::", DialogColor, ResultOk),
		DIALOG_CASE("Menu::", DialogMenu, FlagMouse), DIALOG_CASE("Menu::", DialogMenu, ResultCancel), DIALOG_CASE("Menu::", DialogMenu, ResultClick),
	};
	#undef DIALOG_CASE
	uint32_t names = 0;
	for(const Dialogs::Prefix &prefix : Dialogs::prefixes) names += prefix.num_names;
	// Together with the next line this ties the table to the rows above: a name added to one side
	// alone changes a total and fails here.
	EXPECT_EQ(names, 37u);
	EXPECT_EQ(std::size(cases), (size_t)names);
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(c.prefix) + c.name);
		EXPECT_EQ(c.pelk, c.norvane);
		const Dialogs::Name *found = nullptr;
		for(const Dialogs::Prefix &prefix : Dialogs::prefixes) {
			// Names repeat between the dialogs, FlagMouse for one, so a name counts only under its
			// own prefix.
			if(strcmp(prefix.prefix, c.prefix) != 0) continue;
			for(uint32_t i = 0; i < prefix.num_names; i++) if(strcmp(prefix.names[i].name, c.name) == 0) found = &prefix.names[i];
		}
		// An assertion, because the line below reads through the pointer.
		ASSERT_NE(found, nullptr);
		EXPECT_EQ(found->value, c.pelk);
	}
	// the rest of the enumerations agree between the layers
	EXPECT_EQ((uint32_t)Pelk::DialogMessage::FlagYesNo, 3u);
	// Combined flags are single bits joined: 12 is 4 | 8, where 4 is also the default for
	// messages.
	EXPECT_EQ((uint32_t)Norvane::DialogMessage::FlagOkCancel, 12u);
	EXPECT_EQ((uint32_t)Norvane::DialogMessage::DefaultFlags, 4u);
	EXPECT_EQ((uint32_t)Norvane::DialogFileSave::DefaultFlags, 2u);
	EXPECT_EQ((uint32_t)Norvane::DialogMessage::NumFlags, 10u);
	EXPECT_EQ((uint32_t)Norvane::DialogFileSave::NumFlags, 3u);
	EXPECT_EQ((uint32_t)Norvane::DialogMessage::NumResults, 5u);
	EXPECT_EQ((uint32_t)Norvane::DialogMenu::NumResults, 2u);
}

TEST_F(Dialog, NewRecordsAndNullTexts) {
	Pelk::DialogMessage message(nullptr, nullptr);
	// Maxi32 is what a new record holds in both coordinates until a position is set.
	EXPECT_EQ(message.getPositionX(), Maxi32);
	EXPECT_EQ(message.getPositionY(), Maxi32);
	EXPECT_TRUE(message.getTitle().empty());
	EXPECT_FALSE(message.getUpdateCallback());
	message.setTitle("t");
	// Null is ignored, so the former title stays instead of being emptied.
	message.setTitle(nullptr);
	EXPECT_STREQ(message.getTitle().get(), "t");

	Pelk::DialogProgress progress;
	EXPECT_EQ(progress.getProgress(), 0u);
	EXPECT_EQ(progress.getDialog(), nullptr);
	Pelk::DialogColor color;
	EXPECT_EQ(color.getColor().getRGBAu8(), 0u);
	// Checked apart from the packed value: the alpha starts at zero as well, so a new colour is
	// fully transparent.
	EXPECT_EQ(color.getColor().a, 0.0f);
	Pelk::DialogMenu menu;
	EXPECT_EQ(menu.getNumItems(), 0u);
	EXPECT_EQ(menu.getPositionX(), Maxi32);

	// the public handles make their objects on first use, constructors given null set nothing
	Norvane::DialogFileOpen open((const char*)nullptr, "a.txt");
	EXPECT_STREQ(open.getTitle().get(), "");
	EXPECT_STREQ(open.getFile().get(), "a.txt");
	Norvane::DialogColor zero("c", Norvane::Color::zero);
	EXPECT_EQ(zero.getColor().getRGBAu8(), 0u);
	EXPECT_EQ(zero.getPositionY(), Maxi32);
}

TEST_F(Dialog, MessageRunPassesItsRecord) {
	Pelk::DialogMessage message("title", "text");
	message.setPosition(10, 20);
	record.result = Pelk::DialogMessage::ResultYes;
	// Writes through the pointers that run passed, as a library that lets the user move the window
	// would.
	record.during = [](Call &call) { *call.x = 300; *call.y = 400; };
	EXPECT_EQ(message.run((Pelk::DialogMessage::Flags)(Pelk::DialogMessage::FlagYesNo | Pelk::DialogMessage::FlagQuestion)), Pelk::DialogMessage::ResultYes);
	const Call &call = last();
	EXPECT_EQ(call.name, "message");
	EXPECT_EQ(call.x_value, 10);
	EXPECT_EQ(call.y_value, 20);
	EXPECT_EQ(call.title, "title");
	EXPECT_EQ(call.message, "text");
	// FlagYesNo is 3 and FlagQuestion is 128, joined to 131.
	EXPECT_EQ(call.flags, 131u);
	// With no callback set, run passes null and not an adapter with nothing to call; the record's
	// address is passed either way.
	EXPECT_EQ(call.update, nullptr);
	EXPECT_NE(call.impl, nullptr);
	// the library's position is the object's
	EXPECT_EQ(message.getPositionX(), 300);
	EXPECT_EQ(message.getPositionY(), 400);

	// a callback: the adapter over the same record, and its answer
	uint32_t calls = 0;
	bool answer = false;
	message.setUpdateCallback(Pelk::makeFunction([&]() { return returns(answer, calls); }));
	// The adapter is called twice, with the variable behind the callback changed in between, so a
	// fixed or remembered answer would fail one of the checks.
	record.during = [&](Call &call) {
		ASSERT_NE(call.update, nullptr);
		EXPECT_FALSE(call.update(call.impl));
		answer = true;
		EXPECT_TRUE(call.update(call.impl));
	};
	record.result = Pelk::DialogMessage::ResultCancel;
	EXPECT_EQ(message.run(), Pelk::DialogMessage::ResultCancel);
	EXPECT_EQ(calls, 2u);
	// run without an argument uses the default flags.
	EXPECT_EQ(last().flags, 4u);

	// an empty callback: the adapter alone answers true
	Pelk::DialogMessage::DialogMessageImpl empty;
	EXPECT_TRUE(Pelk::DialogMessage::DialogMessageImpl::update_callback(&empty));
	// The adapter left the fresh record as it was.
	EXPECT_EQ(empty.x, Maxi32);
}

TEST_F(Dialog, UpdateCallbackThatClosesOverTheDialog) {
	Norvane::DialogMessage message("t", "m");
	uint32_t calls = 0;
	// The function changes the very dialog that stores it, in the middle of a run. It answers true
	// on calls 1 and 2 and false on call 3, which ends the loop of the hook below.
	message.setUpdateCallback([&]() { message.setMessage("changed"); return (++calls < 3); });
	record.during = [](Call &call) { while(call.update(call.impl)) { } };
	message.run();
	EXPECT_EQ(calls, 3u);
	EXPECT_STREQ(message.getMessage().get(), "changed");
	// the getter's copy calls the same function
	Norvane::DialogMessage::UpdateCallback copy = message.getUpdateCallback();
	ASSERT_TRUE(copy);
	// The copy shares the captured counter: it goes from 3 to 4, which isn't below 3, so the
	// answer is false.
	EXPECT_FALSE(copy());
	EXPECT_EQ(calls, 4u);
}

// the three choosers exchange the name through the same 1024-byte buffer
TEST_F(Dialog, ChoosersExchangeTheName) {
	// Puts the three classes, which have no common interface here, behind the same functions so
	// that one loop can test them all.
	struct Chooser {
		const char *kind;
		std::function<uint32_t()> run;
		std::function<std::string()> name;
		std::function<void(const char*)> set;
	};
	Pelk::DialogFileOpen open("open", "old");
	Pelk::DialogFileSave save("save", "old");
	Pelk::DialogDirectory directory("directory", "old");
	// Set for the open chooser alone, and checked after the loop on its first call.
	open.setFilter("Text (*.txt)");
	const Chooser choosers[] = {
		{ "file_open", [&]() { return (uint32_t)open.run(Pelk::DialogFileOpen::FlagHidden); }, [&]() { return std::string(open.getFile().get()); }, [&](const char *s) { open.setFile(s); } },
		{ "file_save", [&]() { return (uint32_t)save.run(); }, [&]() { return std::string(save.getFile().get()); }, [&](const char *s) { save.setFile(s); } },
		{ "directory", [&]() { return (uint32_t)directory.run(); }, [&]() { return std::string(directory.getDirectory().get()); }, [&](const char *s) { directory.setDirectory(s); } },
	};
	for(const Chooser &chooser : choosers) {
		SCOPED_TRACE(chooser.kind);
		chooser.set("old");
		// The buffer is written on both of the next two runs; only the result differs. A chooser
		// that copied the buffer without looking at the result would fail the first.
		record.during = [](Call &call) { strcpy(call.name_buffer, "/chosen/path"); };
		// the answer is taken on ok only
		record.result = 0;
		EXPECT_EQ(chooser.run(), 0u);
		EXPECT_EQ(chooser.name(), "old");
		const Call &call = last();
		EXPECT_EQ(call.name, chooser.kind);
		EXPECT_EQ(call.size, 1024u);
		// Three characters and 1021 zeros make up the 1024 bytes, so nothing from an earlier name
		// is left behind the text.
		EXPECT_EQ(call.buffer, "old" + std::string(1021, '\0'));
		EXPECT_FALSE(call.filter_null);
		record.result = 1;
		EXPECT_EQ(chooser.run(), 1u);
		EXPECT_EQ(chooser.name(), "/chosen/path");

		// names of 1023 and 1024 characters cross as 1023; a buffer the library filled is cut likewise
		record.during = nullptr;
		// The longest name that fits with its terminator, and one that is a character too long.
		for(size_t length : { (size_t)1023, (size_t)1024 }) {
			chooser.set(std::string(length, 'n').c_str());
			chooser.run();
			// The last byte stays zero in both cases, so the library gets a terminated text.
			EXPECT_EQ(last().buffer, std::string(1023, 'n') + '\0');
			// The result is still ok and the hook is gone, so the buffer comes back as it was
			// sent: the name of 1024 characters returns with 1023.
			EXPECT_EQ(chooser.name(), std::string(1023, 'n'));
		}
		// Leaves no terminator at all; the dialog must end the text itself and not read past its
		// buffer.
		record.during = [](Call &call) { memset(call.name_buffer, 'f', call.size); };
		chooser.run();
		EXPECT_EQ(chooser.name(), std::string(1023, 'f'));
	}
	EXPECT_EQ(record.calls[0].filter, "Text (*.txt)");
	EXPECT_EQ(record.calls[0].flags, 1u);
	// the save chooser asks before overwriting by default
	EXPECT_EQ(record.calls[6].flags, 2u);
}

TEST_F(Dialog, ProgressWindowLifecycle) {
	// Only the address counts, as a window handle. Being static, it can be used by the hook
	// without a capture.
	static int window;
	{
		Pelk::DialogProgress progress("p", "m");
		progress.setProgress(150);
		record.result = Pelk::DialogProgress::ResultOk;
		// Opens the window only when there is none, so the second run finds the handle left by the
		// first.
		record.during = [](Call &call) { if(*call.ptr == nullptr) *call.ptr = &window; };
		EXPECT_EQ(progress.run(), Pelk::DialogProgress::ResultOk);
		// Passed on as it is, not limited to 100.
		EXPECT_EQ(last().progress, 150u);
		EXPECT_NE(last().ptr, nullptr);
		EXPECT_EQ(progress.getDialog(), &window);
		record.result = Pelk::DialogProgress::ResultCancel;
		progress.setMessage("second");
		EXPECT_EQ(progress.run(), Pelk::DialogProgress::ResultCancel);
		EXPECT_EQ(last().message, "second");
		// Both runs pass the same address, the dialog's own handle field. That is how the window
		// lives on from one run to the next.
		EXPECT_EQ(record.calls[0].ptr, record.calls[1].ptr);
		progress.close();
		EXPECT_EQ(record.closes, 1u);
		EXPECT_EQ(record.closed, &window);
		EXPECT_EQ(progress.getDialog(), nullptr);
		// closed: nothing more to close
		progress.close();
		EXPECT_EQ(record.closes, 1u);
		// Runs once more after the close, which opens a window again and leaves one for the
		// destructor.
		progress.run();
	}
	// the destructor closes the open window
	EXPECT_EQ(record.closes, 2u);

	// without progress_close the window is never opened
	Dialogs::Functions half = all_functions;
	// A window that can't be closed must not be opened, so one missing entry point sends run to
	// the log although progress itself is there.
	half.progress_close = nullptr;
	Dialogs::setFunctions(&half);
	NorvaneTest::LogLines log(Pelk::Log::Message);
	Pelk::DialogProgress progress("t", nullptr);
	progress.setProgress(42);
	EXPECT_EQ(progress.run(), Pelk::DialogProgress::ResultOk);
	// The three runs of the block above; the fall-back added none.
	EXPECT_EQ(record.calls.size(), 3u);
	EXPECT_EQ(log.lines, std::vector<std::string> { "DialogProgress(t): 42 %\n" });
}

TEST_F(Dialog, ColorRunAndCallbacks) {
	Pelk::DialogColor color("colour", Pelk::Color(0.25f, 0.5f, 0.75f, 1.0f));
	std::vector<Pelk::Color> seen;
	color.setChangedCallback(Pelk::makeFunction([&](Pelk::Color c) { seen.push_back(c); }));

	// the library sees the four floats of the record and writes the choice there
	record.during = [](Call &call) {
		EXPECT_EQ(call.color[0], 0.25f);
		EXPECT_EQ(call.color[3], 1.0f);
		const float live[4] = { 1.0f, 0.0f, 0.0f, 1.0f };
		// The live colour is red, unlike both the stored colour and the choice written next, so
		// the three can be told apart afterwards.
		call.changed(live, call.impl);
		// Only red and green are written; blue must keep the 0.75 it was constructed with.
		call.color[0] = 0.0f;
		call.color[1] = 1.0f;
	};
	record.result = Pelk::DialogColor::ResultOk;
	EXPECT_EQ(color.run(Pelk::DialogColor::FlagAlpha), Pelk::DialogColor::ResultOk);
	EXPECT_EQ(last().flags, 1u);
	EXPECT_EQ(last().update, nullptr);
	ASSERT_EQ(seen.size(), 1u);
	// Red is the lowest byte of the packed number and alpha the highest, so opaque red is
	// 0xff0000ff.
	EXPECT_EQ(seen[0].getRGBAu8(), 0xff0000ffu);
	// the changed adapter never stores
	EXPECT_EQ(color.getColor().r, 0.0f);
	EXPECT_EQ(color.getColor().g, 1.0f);
	EXPECT_EQ(color.getColor().b, 0.75f);

	// setColor: a call only with changed, a callback and a new value
	seen.clear();
	const Pelk::Color stored = color.getColor();
	// The same value again, so no call although changed is true. The next line has a new value but
	// changed is false: stored, no call.
	color.setColor(stored, true);
	color.setColor(Pelk::Color(0.5f), false);
	EXPECT_TRUE(seen.empty());
	color.setColor(Pelk::Color(0.5f, 0.5f, 0.5f, 0.25f), true);
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_EQ(seen[0].a, 0.25f);
	EXPECT_EQ(color.getColor().a, 0.25f);

	// no changed callback: the adapter does nothing
	Pelk::DialogColor::DialogColorImpl empty;
	const float live[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
	// Called directly, as no run would pass the adapter without a callback to serve.
	Pelk::DialogColor::DialogColorImpl::changed_callback(live, &empty);
	EXPECT_EQ(empty.color.getRGBAu8(), 0u);
}

TEST_F(Dialog, MenuRecords) {
	Pelk::Image rgb(Pelk::Image::Type2D, Pelk::FormatRGBu8n, Pelk::Size(2, 3, 1));
	uint8_t *pixels = rgb.getData();
	// The 18 bytes get the values 1 to 18, all different, so a swapped channel or a shifted row
	// shows.
	for(uint32_t i = 0; i < 2 * 3 * 3; i++) pixels[i] = (uint8_t)(i + 1);

	Pelk::DialogMenu menu;
	menu.setPosition(5, 6);
	EXPECT_EQ(menu.addItem("File\nOpen", Pelk::makeFunction([]() { }), "ctrl+o"), 0u);
	EXPECT_EQ(menu.addItem("Plain"), 1u);
	EXPECT_EQ(menu.addItem("Image", rgb), 2u);
	EXPECT_EQ(menu.addItem("Check", true, Pelk::makeFunction([](bool) { })), 3u);
	EXPECT_EQ(menu.addItem("Unchecked", false, Pelk::makeFunction([](bool) { }), "alt+u"), 4u);
	EXPECT_EQ(menu.addItem("\v"), 5u);
	// checked without a changed callback still reaches the library as not checkable
	menu.setItemChecked(1, true, false);
	EXPECT_TRUE(menu.isItemChecked(1));
	menu.setItemEnabled(4, false);
	menu.setItemHidden(5, true);

	record.result = Pelk::DialogMenu::ResultClick;
	EXPECT_EQ(menu.run(Pelk::DialogMenu::FlagMouse), Pelk::DialogMenu::ResultClick);
	const Call &call = last();
	EXPECT_EQ(call.x_value, 5);
	EXPECT_EQ(call.y_value, 6);
	EXPECT_EQ(call.flags, 1u);
	EXPECT_NE(call.clicked, nullptr);
	EXPECT_EQ(call.update, nullptr);
	ASSERT_EQ(call.items.size(), 6u);
	EXPECT_EQ(call.texts, (std::vector<std::string> { "File\nOpen", "Plain", "Image", "Check", "Unchecked", "\v" }));
	EXPECT_STREQ(call.items[0].key, "ctrl+o");
	// An item added without a key gives the library null, not an empty text.
	EXPECT_EQ(call.items[1].key, nullptr);
	// The values mean: 0 not checkable, 1 checkable and off, 2 checkable and on. Item 1 is checked
	// but has no changed callback, so it is passed as 0.
	const uint32_t checked[] = { 0, 0, 0, 2, 1, 0 };
	const uint32_t enabled[] = { 1, 1, 1, 1, 0, 1 };
	const uint32_t hidden[] = { 0, 0, 0, 0, 0, 1 };
	for(uint32_t i = 0; i < 6; i++) {
		EXPECT_EQ(call.items[i].checked, checked[i]) << i;
		EXPECT_EQ(call.items[i].enabled, enabled[i]) << i;
		EXPECT_EQ(call.items[i].hidden, hidden[i]) << i;
		// The third item is the only one with an image; the others must pass null.
		if(i != 2) {
			EXPECT_EQ(call.items[i].data, nullptr) << i;
		}
	}
	// the image as RGBA8 rows of width * 4 bytes
	EXPECT_EQ(call.items[2].width, 2u);
	EXPECT_EQ(call.items[2].height, 3u);
	ASSERT_EQ(call.pixels[2].size(), 24u);
	for(uint32_t i = 0; i < 6; i++) {
		// Pixel i began at byte i * 3, so pixel 5 has red 16 and blue 18. The alpha that RGB lacks
		// is filled in with 255.
		EXPECT_EQ(call.pixels[2][i * 4 + 0], i * 3 + 1);
		EXPECT_EQ(call.pixels[2][i * 4 + 2], i * 3 + 3);
		EXPECT_EQ(call.pixels[2][i * 4 + 3], 255);
	}
	// The item's image was converted when it was stored, not for the run, so the getter returns
	// RGBA. setItemImage does the same below.
	EXPECT_EQ(menu.getItemImage(2).getFormat(), Pelk::FormatRGBAu8n);
	menu.setItemImage(1, rgb);
	EXPECT_EQ(menu.getItemImage(1).getFormat(), Pelk::FormatRGBAu8n);
	// An empty image takes the picture away again; there is nothing to convert.
	menu.setItemImage(1, Pelk::Image());
	EXPECT_FALSE(menu.getItemImage(1).isAllocated());

	// more than the 256 records in place
	Pelk::DialogMenu big;
	// Each text is its own index, so the last one shows that the records past the 256th are in
	// order.
	for(uint32_t i = 0; i < 300; i++) big.addItem(std::to_string(i).c_str());
	big.run();
	ASSERT_EQ(last().texts.size(), 300u);
	EXPECT_EQ(last().texts[299], "299");
}

TEST_F(Dialog, MenuClickAdapter) {
	Pelk::DialogMenu menu;
	std::vector<std::string> events;
	// Makes callbacks that write the item's name and the new state: "a+" for checked, "a-" for
	// unchecked.
	auto changed = [&](const char *name) { return Pelk::makeFunction([&events, name](bool state) { events.push_back(std::string(name) + (state ? "+" : "-")); }); };
	auto clicked = [&](const char *name) { return Pelk::makeFunction([&events, name]() { events.push_back(std::string(name) + " clicked"); }); };
	menu.addItem("a", true, changed("a"));
	menu.addItem("b", false, changed("b"));
	menu.addItem("c", false, changed("c"));
	menu.addItem("free", false, changed("free"));
	menu.addItem("click", clicked("click"));
	// Items 0 to 2 become a group in which one is checked at a time.
	menu.setItemsGroup(0, 3);
	// A size of zero takes the item out of any group, which the getters report as index Maxu32 and
	// size 0.
	menu.setItemsGroup(3, 0);
	EXPECT_EQ(menu.getItemGroupIndex(2), 0u);
	EXPECT_EQ(menu.getItemGroupSize(1), 3u);
	EXPECT_EQ(menu.getItemGroupIndex(3), Maxu32);
	EXPECT_EQ(menu.getItemGroupSize(3), 0u);

	struct Case { uint32_t index; bool state; std::vector<std::string> events; const char *checked; };
	// The order matters: all cases run on the same menu, and each starts from the states the one
	// before left. The last text has one digit for each item after the click. In a group the
	// clicked item ends checked even when the library says false, as in the second case.
	const Case cases[] = {
		// the group's checked item: no changed call, whatever the library says
		{ 0, false, {}, "10000" },
		// another member: the former one unchecked silently
		{ 1, false, { "b+" }, "01000" },
		{ 2, true, { "c+" }, "00100" },
		// ungrouped: the library's state, a call only on a change
		{ 3, true, { "free+" }, "00110" },
		{ 3, true, {}, "00110" },
		{ 3, false, { "free-" }, "00100" },
		// no changed callback: the state is kept, the clicked callback called
		{ 4, true, { "click clicked" }, "00101" },
	};
	record.result = Pelk::DialogMenu::ResultClick;
	for(const Case &c : cases) {
		SCOPED_TRACE(c.index);
		events.clear();
		record.during = [&](Call &call) { call.clicked(c.index, c.state, call.impl); };
		menu.run();
		EXPECT_EQ(events, c.events);
		std::string states;
		// A digit for each item, so a member left checked by mistake shows even if it made no
		// call.
		for(uint32_t i = 0; i < menu.getNumItems(); i++) states += menu.isItemChecked(i) ? '1' : '0';
		EXPECT_EQ(states, c.checked);
	}

	// setItemChecked: a call only with changed and a new state
	events.clear();
	// After the cases b is unchecked. This first call changes nothing and is silent; the second
	// checks b with changed false, silent too; only the third is a change that may be reported,
	// hence the single "b-".
	menu.setItemChecked(1, false, true);
	menu.setItemChecked(1, true, false);
	menu.setItemChecked(1, false, true);
	EXPECT_EQ(events, std::vector<std::string> { "b-" });
}

TEST_F(Dialog, MenuIndexPastTheItems) {
	Pelk::DialogMenu menu;
	menu.addItem("only");
	EXPECT_CHECK_DEATH(menu.setItemText(1, "x"), "Array::operator\\[\\]\\(\\): invalid index");
	// The record is null, so the process has to end; the empty pattern accepts whatever it prints.
	EXPECT_CHECK_DEATH(Pelk::DialogMenu::DialogMenuImpl::clicked_callback(1, true, nullptr), "");
}

#ifdef NDEBUG
// release: an index from the library past the items is ignored, the setters and getters likewise
TEST_F(Dialog, MenuIndexPastTheItemsIgnored) {
	Pelk::DialogMenu menu;
	uint32_t calls = 0;
	menu.addItem("only", Pelk::makeFunction([&]() { calls++; }));
	// The first index past the only item, and the largest there is, where an index + 1 would wrap
	// to zero.
	record.during = [](Call &call) { call.clicked(1, true, call.impl); call.clicked(0xffffffffu, true, call.impl); };
	menu.run();
	EXPECT_EQ(calls, 0u);
	menu.setItemText(7, "x");
	// A getter past the end answers with an empty value: no text here, unchecked below.
	EXPECT_STREQ(menu.getItemText(7).get(), "");
	EXPECT_FALSE(menu.isItemChecked(7));
	// The group claims five items in a menu of one. The size is kept as given, so the click below
	// has to stop at the end of the items when it goes through the group.
	menu.setItemsGroup(0, 5);
	EXPECT_EQ(menu.getItemGroupSize(0), 5u);
	record.during = [](Call &call) { call.clicked(0, true, call.impl); };
	menu.run();
	// The valid item is still served, once.
	EXPECT_EQ(calls, 1u);
}
#endif

TEST_F(Dialog, PublicMenuAndColorBridges) {
	Norvane::DialogMenu menu;
	uint32_t clicks = 0;
	std::vector<bool> states;
	menu.addItem(Norvane::String("open"), [&]() { clicks++; }, "ctrl+o");
	menu.addItem("toggle", false, [&](bool state) { states.push_back(state); });
	Norvane::Image image;
	image.create2D(Norvane::FormatRGBAu8n, 4, 4);
	menu.addItem("picture", image);
	EXPECT_STREQ(menu.getItemKey(0).get(), "ctrl+o");
	EXPECT_EQ(menu.getItemImage(2).getWidth(), 4u);
	// Two clicks within one run: item 0 has a clicked callback and item 1 a changed one.
	record.during = [](Call &call) { call.clicked(0, false, call.impl); call.clicked(1, true, call.impl); };
	// The recorder's result is left at zero. The callbacks fire during the run and don't depend on
	// the answer it gives.
	EXPECT_EQ(menu.run(), Norvane::DialogMenu::ResultCancel);
	EXPECT_EQ(clicks, 1u);
	EXPECT_EQ(states, std::vector<bool> { true });
	EXPECT_TRUE(menu.isItemChecked(1));
	Norvane::DialogMenu::ClickedCallback copy = menu.getItemClickedCallback(0);
	ASSERT_TRUE(copy);
	copy();
	EXPECT_EQ(clicks, 2u);
	// Item 1 was given a changed callback only, so its clicked callback is empty.
	EXPECT_FALSE(menu.getItemClickedCallback(1));
	EXPECT_EQ(last().texts[0], "open");

	Norvane::DialogColor color(Norvane::String("c"), Norvane::Color(1.0f, 0.0f, 0.0f, 1.0f));
	std::vector<uint32_t> seen;
	color.setChangedCallback([&](Norvane::Color c) { seen.push_back(c.getRGBAu8()); });
	record.during = [](Call &call) { const float live[4] = { 0.0f, 0.0f, 1.0f, 1.0f }; call.changed(live, call.impl); };
	color.run();
	// Opaque blue: blue is the third byte and alpha the highest.
	EXPECT_EQ(seen, std::vector<uint32_t> { 0xffff0000u });
	// The live colour went to the callback only; the dialog still holds the red it was made with.
	EXPECT_EQ(color.getColor().getRGBAu8(), 0xff0000ffu);
	EXPECT_EQ(last().title, "c");
}

TEST_F(DialogFallback, LinesAndResults) {
	NorvaneTest::LogLines log(Pelk::Log::Message);
	Norvane::DialogFileOpen open("t", "a.txt");
	EXPECT_EQ(open.run(), Norvane::DialogFileOpen::ResultCancel);
	// A cancelled chooser keeps its name, here and for the two below.
	EXPECT_STREQ(open.getFile().get(), "a.txt");
	Norvane::DialogFileSave save("t", "b.txt");
	EXPECT_EQ(save.run(), Norvane::DialogFileSave::ResultCancel);
	EXPECT_STREQ(save.getFile().get(), "b.txt");
	Norvane::DialogDirectory directory("t", "/tmp");
	EXPECT_EQ(directory.run(), Norvane::DialogDirectory::ResultCancel);
	EXPECT_STREQ(directory.getDirectory().get(), "/tmp");
	Norvane::DialogProgress progress("t", "m");
	progress.setProgress(42);
	// The progress fall-back is the only one in this test that answers ok, so a loop that stops on
	// cancel keeps going without a window.
	EXPECT_EQ(progress.run(), Norvane::DialogProgress::ResultOk);
	Norvane::DialogColor zero("t", Norvane::Color::zero);
	EXPECT_EQ(zero.run(), Norvane::DialogColor::ResultCancel);
	Norvane::DialogColor red("t", Norvane::Color(1.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_EQ(red.run(), Norvane::DialogColor::ResultCancel);
	EXPECT_EQ(red.getColor().getRGBAu8(), 0xff0000ffu);
	Norvane::DialogMenu empty;
	EXPECT_EQ(empty.run(), Norvane::DialogMenu::ResultCancel);
	Norvane::DialogMenu menu;
	menu.addItem("File\nOpen");
	menu.addItem("\v");
	// addItem returns the new index, used here to hide the item at once. The fall-back prints it
	// all the same.
	menu.setItemHidden(menu.addItem("hidden"), true);
	EXPECT_EQ(menu.run(), Norvane::DialogMenu::ResultCancel);
	// One entry for each run, in order. A menu is a single entry with line feeds inside, and an
	// empty menu leaves just the heading.
	EXPECT_EQ(log.lines, (std::vector<std::string> {
		"DialogFileOpen(t): a.txt\n", "DialogFileSave(t): b.txt\n", "DialogDirectory(t): /tmp\n", "DialogProgress(t): 42 %\n",
		"DialogColor(t): 00000000\n", "DialogColor(t): ff0000ff\n", "DialogMenu():\n", "DialogMenu():\nFile\nOpen\n\v\nhidden\n",
	}));
}

namespace DialogTest {

	// the message fall-back in a child whose standard streams are a pseudo terminal
	struct Terminal {
		pid_t pid = -1;
		int fd = -1;
		std::string output;

		explicit Terminal(bool end_of_input) {
			// The child gets the terminal as its standard input, output and error, and the parent
			// gets the other end in fd: what it writes there is typed input, and what it reads is
			// the child's output.
			pid = forkpty(&fd, nullptr, nullptr, nullptr);
			if(pid == 0) {
				// Only the input is replaced, so the first read finds the end while the output
				// still goes to the terminal.
				if(end_of_input) (void)freopen("/dev/null", "r", stdin);
				// Callbacks set in the parent are inherited through the fork; cleared so that the
				// log isn't handed to one of them.
				Pelk::Log::setCallback(nullptr, nullptr);
				Dialogs::setFunctions(&no_functions);
				Pelk::DialogMessage message("title", "text");
				// The answer of run travels back as the exit status. _exit keeps the child from
				// returning into the test runner.
				_exit((int)message.run());
			}
		}
		~Terminal() {
			// Closes the terminal only; the child is reaped by status(), which each test calls.
			if(fd >= 0) ::close(fd);
		}
		// reads until the text appears, the child closes or a second passes
		bool waitFor(const std::string &text) {
			while(output.find(text) == std::string::npos) {
				struct pollfd p = { fd, POLLIN, 0 };
				// The limit of ten seconds is for each wait and starts anew whenever bytes arrive.
				if(poll(&p, 1, 10000) <= 0) return false;
				char buffer[256];
				ssize_t size = read(fd, buffer, sizeof(buffer));
				// Zero or an error, which is what Linux reports once the child's side is closed,
				// ends the wait. What came before stays in output for the caller's message.
				if(size <= 0) return false;
				// The text may arrive in pieces, so the search above goes over everything read so
				// far.
				output.append(buffer, (size_t)size);
			}
			return true;
		}
		int status() {
			int status = -1;
			// Blocks until the child ends, so the child must have its input, or the end of it,
			// before this is called.
			waitpid(pid, &status, 0);
			// A child killed by a signal has no exit status and gives -1, which no answer of run
			// can be mistaken for.
			return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		}
	};

} // namespace DialogTest

TEST(DialogMessageFallback, WaitsForEnterInATerminal) {
	Terminal terminal(false);
	ASSERT_GT(terminal.pid, 0);
	// The terminal turns each line feed of the child into a carriage return and a line feed, hence
	// the \r\n.
	ASSERT_TRUE(terminal.waitFor("Press Enter to exit\r\n")) << terminal.output;
	EXPECT_NE(terminal.output.find("DialogMessage(title): text\r\n"), std::string::npos) << terminal.output;
	// the child waits for the line
	usleep(50000);
	// With WNOHANG a return of 0 means the child is still running, so 50 milliseconds after its
	// prompt it hasn't gone on by itself.
	EXPECT_EQ(waitpid(terminal.pid, nullptr, WNOHANG), 0);
	// A line feed written to this end is the Enter key for the child.
	ASSERT_EQ(write(terminal.fd, "\n", 1), 1);
	EXPECT_EQ(terminal.status(), 1);
}

TEST(DialogMessageFallback, EndOfInputReturnsAtOnce) {
	Terminal terminal(true);
	ASSERT_GT(terminal.pid, 0);
	// Asked before the output is read: no key is sent, so the child must end by itself. What it
	// printed waits in the terminal.
	EXPECT_EQ(terminal.status(), 1);
	// The return value isn't needed, as the next line checks the collected output and shows it on
	// failure.
	terminal.waitFor("Press Enter to exit");
	EXPECT_NE(terminal.output.find("Press Enter to exit"), std::string::npos) << terminal.output;
}
