// One dialogs loader scenario per process (a toolkit cannot be unloaded):
// calls Dialogs::init() twice and prints the results and every log line.
//     dialogs_probe
//     dialogs_probe dlopen <library>   (the benchmark's peer: dlopen and eight dlsym)
//     dialogs_probe save <file>        (the save chooser, accepted with Return by xdotool;
//                                       prints "result <n>" and "name <chosen>")
// Output: the log lines as "<level>: <text>", then "init <0|1>",
// "functions <number of entry points>", "again <0|1>".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

#include <core/PelkLog.h>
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

} // namespace

int main(int argc, char **argv) {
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
