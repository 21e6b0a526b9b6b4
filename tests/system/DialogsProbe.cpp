// One dialogs loader scenario per process (a toolkit cannot be unloaded):
// calls Dialogs::init() twice and prints the results and every log line.
//     dialogs_probe
//     dialogs_probe dlopen <library>   (the benchmark's peer: dlopen and eight dlsym)
//     dialogs_probe save <file>        (the save chooser, accepted with Return by xdotool;
//                                       prints "result <n>" and "name <chosen>")
//     dialogs_probe close <window>     (sends WM_DELETE_WINDOW to the window, as a window manager does)
// Dialog scenarios through the public classes, driven from outside by
// xdotool; every window's title starts with "probe":
//     dialogs_probe message <flags> <count>   "probe message <i>"; "start <microseconds>" before each run,
//                                             "result <n> position <x> <y>" after
//     dialogs_probe position                  four runs of one object: placed, moved, centred again, at the pointer
//     dialogs_probe interval                  "interval <mean microseconds between update calls>"
//     dialogs_probe update                    ended by the update callback; "result <n> after <calls> ms <ms>"
//     dialogs_probe open|save|directory <name> <flags>   "result <n>", "name <name>"
//     dialogs_probe color <rgba hex> <flags>  "changed <rgba>" while open, then "result <n>", "color <rgba>"
//     dialogs_probe progress                  commands on standard input: "run <per cent> <text>",
//                                             "close", "destroy"; answers "result <n>", "dialog <0|1>"
//     dialogs_probe menu <items> [<x> <y>]    File/Open, Quit, a separator, a hidden item, <items> in all;
//                                             "open" on the first tick, "clicked <text>", "result <n>"
//     dialogs_probe fallback                  every kind once without a library: results and log lines
//     dialogs_probe smoke                     every kind once, each ended by its update callback or at once
// DIALOGS_PROBE_COMPILERS names the directory of stand-in compilers.
// Output: the log lines as "<level>: <text>", then "init <0|1>",
// "functions <number of entry points>", "again <0|1>".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include <dlfcn.h>
#include <sys/time.h>
#include <X11/Xlib.h>

#include <interface/NorvaneDialogs.h>

#include <core/PelkLog.h>
#include <system/PelkDialog.h>
#include <system/PelkDialogs.h>

namespace {

	bool dialogs_probe_print(Pelk::Log::Level level, uint64_t, const char *str, void *) {
		static const char letters[] = "FEWMVU";
		printf("%c: %s", letters[level < Pelk::Log::NumLevels ? level : Pelk::Log::Unknown], str);
		fflush(stdout);
		return true;
	}

	// presses Return in the dialog after about half a second; gives up after ten
	bool dialogs_probe_update(void *data) {
		uint32_t &calls = *static_cast<uint32_t*>(data);
		if(++calls == 50) {
			int status = std::system("xdotool search --sync --name '^probe save$' windowfocus --sync key Return > /dev/null 2>&1");
			(void)status;
		}
		return (calls < 1000);
	}

	uint64_t now_us() {
		struct timeval tv;
		gettimeofday(&tv, nullptr);
		return (uint64_t)tv.tv_sec * 1000000 + (uint64_t)tv.tv_usec;
	}

	// WM_DELETE_WINDOW to a window, the window manager's close request
	int dialogs_probe_close(const char *id) {
		Display *display = XOpenDisplay(nullptr);
		if(display == nullptr) return 1;
		XEvent event = {};
		event.xclient.type = ClientMessage;
		event.xclient.window = (::Window)strtoul(id, nullptr, 0);
		event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
		event.xclient.format = 32;
		event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
		event.xclient.data.l[1] = CurrentTime;
		Status status = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
		XSync(display, False);
		XCloseDisplay(display);
		return (status != 0) ? 0 : 1;
	}

	void print_result(uint32_t result, int32_t x, int32_t y) {
		printf("result %u position %d %d\n", result, x, y);
		fflush(stdout);
	}

	uint32_t rgba(const Norvane::Color &color) { return color.getRGBAu8(); }

	// the library's window behind the public handle
	bool progress_open(const Norvane::DialogProgress &progress) {
		const Pelk::DialogProgress *object = static_cast<const Pelk::DialogProgress*>(progress.getInternalPtr());
		return (object && object->getDialog());
	}

	int dialogs_probe_scenario(int argc, char **argv) {
		using namespace Norvane;
		std::string name = argv[1];
		if(name == "message" && argc == 4) {
			uint32_t flags = (uint32_t)strtoul(argv[2], nullptr, 0);
			int count = atoi(argv[3]);
			for(int i = 1; i <= count; i++) {
				DialogMessage message(("probe message " + std::to_string(i)).c_str(), "Probe question?");
				printf("start %llu\n", (unsigned long long)now_us());
				fflush(stdout);
				uint32_t result = message.run((DialogMessage::Flags)flags);
				print_result(result, message.getPositionX(), message.getPositionY());
			}
			return 0;
		}
		if(name == "position") {
			DialogMessage message("probe position 1", "Where?");
			for(int i = 1; i <= 4; i++) {
				message.setTitle(("probe position " + std::to_string(i)).c_str());
				if(i == 3) message.setPosition(Maxi32, Maxi32);
				uint32_t result = message.run((i == 4) ? DialogMessage::FlagMouse : DialogMessage::FlagOk);
				print_result(result, message.getPositionX(), message.getPositionY());
			}
			return 0;
		}
		if(name == "interval") {
			// mean time between update calls over 50 intervals
			DialogMessage message("probe interval", "Ticks");
			uint32_t calls = 0;
			uint64_t first = 0, last = 0;
			message.setUpdateCallback([&]() {
				last = now_us();
				if(calls++ == 0) first = last;
				return (calls <= 50);
			});
			message.run();
			printf("interval %llu\n", (unsigned long long)((last - first) / 50));
			return 0;
		}
		if(name == "update") {
			DialogMessage message("probe update", "Ends by itself");
			uint32_t calls = 0, after = 0;
			uint64_t ended = 0;
			message.setUpdateCallback([&]() {
				if(ended) {
					after++;
					return false;
				}
				if(++calls < 20) return true;
				ended = now_us();
				return false;
			});
			uint32_t result = message.run((DialogMessage::Flags)(DialogMessage::FlagYesNo | DialogMessage::FlagQuestion));
			printf("result %u after %u ms %u\n", result, after, (uint32_t)((now_us() - ended) / 1000));
			return 0;
		}
		if((name == "open" || name == "save" || name == "directory") && argc == 4) {
			uint32_t flags = (uint32_t)strtoul(argv[3], nullptr, 0);
			std::string title = "probe " + name;
			uint32_t result = 0;
			String chosen;
			if(name == "open") {
				DialogFileOpen dialog(title.c_str(), argv[2]);
				dialog.setFilter("All files (*)\nText (*.txt)");
				result = dialog.run((DialogFileOpen::Flags)flags);
				chosen = dialog.getFile();
			} else if(name == "save") {
				DialogFileSave dialog(title.c_str(), argv[2]);
				result = dialog.run((DialogFileSave::Flags)flags);
				chosen = dialog.getFile();
			} else {
				DialogDirectory dialog(title.c_str(), argv[2]);
				result = dialog.run((DialogDirectory::Flags)flags);
				chosen = dialog.getDirectory();
			}
			printf("result %u\nname %s\n", result, chosen.get());
			return 0;
		}
		if(name == "color" && argc == 4) {
			DialogColor dialog("probe color", Color((uint32_t)strtoul(argv[2], nullptr, 16)));
			dialog.setChangedCallback([](Color color) { printf("changed %08x\n", rgba(color)); fflush(stdout); });
			uint32_t result = dialog.run((DialogColor::Flags)strtoul(argv[3], nullptr, 0));
			printf("result %u\ncolor %08x\n", result, rgba(dialog.getColor()));
			return 0;
		}
		if(name == "progress") {
			DialogProgress *progress = new DialogProgress("probe progress", "starting");
			char line[256];
			while(fgets(line, sizeof(line), stdin)) {
				std::string command = line;
				if(!command.empty() && command.back() == '\n') command.pop_back();
				if(command.compare(0, 4, "run ") == 0 && progress) {
					size_t space = command.find(' ', 4);
					progress->setProgress((uint32_t)atoi(command.c_str() + 4));
					if(space != std::string::npos) progress->setMessage(command.c_str() + space + 1);
					printf("result %u\n", (uint32_t)progress->run());
				} else if(command == "close" && progress) {
					progress->close();
					printf("closed\n");
				} else if(command == "destroy") {
					delete progress;
					progress = nullptr;
					printf("destroyed\n");
				}
				if(progress) printf("dialog %d\n", progress_open(*progress) ? 1 : 0);
				fflush(stdout);
			}
			delete progress;
			return 0;
		}
		if(name == "menu" && (argc == 3 || argc == 5)) {
			DialogMenu menu;
			if(argc == 5) menu.setPosition(atoi(argv[3]), atoi(argv[4]));
			uint32_t items = (uint32_t)atoi(argv[2]);
			menu.addItem("File\nOpen", []() { printf("clicked Open\n"); fflush(stdout); });
			menu.addItem("File\nSave", []() { printf("clicked Save\n"); fflush(stdout); });
			menu.addItem("Hidden", []() { printf("clicked Hidden\n"); fflush(stdout); });
			menu.setItemHidden(2, true);
			menu.addItem("\v");
			menu.addItem("Quit", []() { printf("clicked Quit\n"); fflush(stdout); });
			while(menu.getNumItems() < items) menu.addItem(("Item " + std::to_string(menu.getNumItems())).c_str());
			bool first = true;
			menu.setUpdateCallback([&]() {
				if(first) { printf("open\n"); fflush(stdout); }
				first = false;
				return true;
			});
			printf("result %u\n", (uint32_t)menu.run());
			return 0;
		}
		if(name == "fallback") {
			// every kind without a library: the log lines and the results
			DialogMessage message("t", "m");
			printf("message %u\n", (uint32_t)message.run());
			DialogFileOpen open("t", "a.txt");
			printf("open %u %s\n", (uint32_t)open.run(), open.getFile().get());
			DialogFileSave save("t", "b.txt");
			printf("save %u %s\n", (uint32_t)save.run(), save.getFile().get());
			DialogDirectory directory("t", "/tmp");
			printf("directory %u %s\n", (uint32_t)directory.run(), directory.getDirectory().get());
			DialogProgress progress("t", "m");
			progress.setProgress(42);
			printf("progress %u\n", (uint32_t)progress.run());
			DialogColor color("t", Color::zero);
			printf("color %u %08x\n", (uint32_t)color.run(), rgba(color.getColor()));
			DialogMenu menu;
			menu.addItem("a");
			menu.addItem("\v");
			menu.setItemHidden(menu.addItem("b"), true);
			printf("menu %u\n", (uint32_t)menu.run());
			return 0;
		}
		if(name == "smoke") {
			// each kind ends at its first update tick: a window of every kind was made and taken down
			auto stop = []() { return false; };
			DialogMessage message("probe smoke", "smoke");
			message.setUpdateCallback(stop);
			printf("message %u\n", (uint32_t)message.run());
			DialogFileOpen open("probe smoke", "/");
			open.setUpdateCallback(stop);
			printf("open %u %s\n", (uint32_t)open.run(), open.getFile().get());
			DialogFileSave save("probe smoke", "/tmp/smoke.txt");
			save.setUpdateCallback(stop);
			printf("save %u %s\n", (uint32_t)save.run(), save.getFile().get());
			DialogDirectory directory("probe smoke", "/tmp");
			directory.setUpdateCallback(stop);
			printf("directory %u %s\n", (uint32_t)directory.run(), directory.getDirectory().get());
			DialogColor color("probe smoke", Color(1.0f, 0.0f, 0.0f, 1.0f));
			color.setUpdateCallback(stop);
			printf("color %u %08x\n", (uint32_t)color.run(), rgba(color.getColor()));
			DialogProgress progress("probe smoke", "smoke");
			progress.setProgress(50);
			printf("progress %u\n", (uint32_t)progress.run());
			progress.close();
			DialogMenu menu;
			menu.addItem("smoke");
			menu.setUpdateCallback(stop);
			printf("menu %u\n", (uint32_t)menu.run());
			return 0;
		}
		return 2;
	}

} // namespace

int main(int argc, char **argv) {
	if(argc == 3 && strcmp(argv[1], "close") == 0) return dialogs_probe_close(argv[2]);
	if(argc == 3 && strcmp(argv[1], "dlopen") == 0) {
		void *handle = dlopen(argv[2], RTLD_LAZY);
		int count = 0;
		for(const char *name : { "message_run", "file_open_run", "file_save_run", "directory_run", "progress_run", "progress_close", "color_run", "menu_run" }) {
			count += (handle && dlsym(handle, name) != nullptr);
		}
		printf("functions %d\n", count);
		return (count == 8) ? 0 : 1;
	}
	Pelk::Log::setCallback(dialogs_probe_print, nullptr);
	// stand-in compilers of the tests
	if(const char *compilers = getenv("DIALOGS_PROBE_COMPILERS")) Pelk::Dialogs::setCompilers(compilers);
	if(argc == 3 && strcmp(argv[1], "save") == 0) {
		if(!Pelk::Dialogs::init() || Pelk::Dialogs::getFunctions().file_save_run == nullptr) return 1;
		char name[1024] = {};
		strncpy(name, argv[2], sizeof(name) - 1);
		int32_t x = 0x7fffffff, y = 0x7fffffff;
		uint32_t calls = 0;
		uint32_t result = Pelk::Dialogs::getFunctions().file_save_run(&x, &y, "probe save", "", name, sizeof(name), dialogs_probe_update, &calls, 0);
		printf("result %u\nname %s\n", result, name);
		return 0;
	}
	if(argc >= 2) return dialogs_probe_scenario(argc, argv);
	bool ret = Pelk::Dialogs::init();
	const Pelk::Dialogs::Functions &functions = Pelk::Dialogs::getFunctions();
	const void *const entries[] = {
		(const void*)functions.message_run, (const void*)functions.file_open_run, (const void*)functions.file_save_run, (const void*)functions.directory_run,
		(const void*)functions.progress_run, (const void*)functions.progress_close, (const void*)functions.color_run, (const void*)functions.menu_run,
	};
	int count = 0;
	for(const void *entry : entries) count += (entry != nullptr);
	printf("init %d\nfunctions %d\n", ret ? 1 : 0, count);
	printf("again %d\n", Pelk::Dialogs::init() ? 1 : 0);
	return 0;
}
