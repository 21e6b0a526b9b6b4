// One dialogs loader scenario per process (a toolkit cannot be unloaded):
// calls Dialogs::init() twice and prints the results and every log line.
//     dialogs_probe
//     dialogs_probe dlopen <library>   (the benchmark's peer: dlopen and eight dlsym)
// Output: the log lines as "<level>: <text>", then "init <0|1>",
// "functions <number of entry points>", "again <0|1>".
#include <cstdio>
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
