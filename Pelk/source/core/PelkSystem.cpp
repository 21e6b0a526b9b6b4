#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PelkLog.h"
#include "PelkSystem.h"

extern char **environ;

namespace Pelk {

	namespace System {

		// desktop handlers tried in turn by open
		static const char *const commands[] = { "xdg-open", "gnome-open", "kde-open", "firefox", "chrome", "opera" };

		bool setEnvironment(const char *name, const char *value) {
			if(name == nullptr) return false;
			if(value == nullptr) return (unsetenv(name) == 0);
			return (setenv(name, value, 1) == 0);
		}

		String getEnvironment(const char *name) {
			const char *value = (name) ? getenv(name) : nullptr;
			return String(value);
		}

		void *loadLibrary(const char *name) {
			if(name == nullptr) return nullptr;
			return dlopen(name, LibraryFlags);
		}

		void *getFunction(void *handle, const char *name) {
			// a null handle would search the global scope
			if(handle == nullptr || name == nullptr) return nullptr;
			return dlsym(handle, name);
		}

		void closeLibrary(void *handle) {
			if(handle) dlclose(handle);
		}

		bool exec(const char *command, bool wait) {
			(void)wait;
			if(command == nullptr) return false;
			int status = system(command);
			return (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
		}

		// starts program from the search path with name as its single argument
		// and waits for it; true on exit status 0
		static bool run_handler(const char *program, const char *name) {
			char *arguments[] = { const_cast<char*>(program), const_cast<char*>(name), nullptr };
			pid_t pid = 0;
			if(posix_spawnp(&pid, program, nullptr, nullptr, arguments, environ) != 0) return false;
			int status = 0;
			while(waitpid(pid, &status, 0) == -1) {
				if(errno != EINTR) return false;
			}
			return (WIFEXITED(status) && WEXITSTATUS(status) == 0);
		}

		bool open(const char *name) {
			if(name == nullptr) name = "";
			// a leading dash would make the name an option of the handler
			if(name[0] == '-') {
				Log::printf(Log::Error, "System::open(): invalid name \"%s\"\n", name);
				return false;
			}
			// a cut name would open another document
			if(strnlen(name, MaxOpenName + 1) > MaxOpenName) {
				Log::printf(Log::Error, "System::open(): name is longer than %u characters\n", MaxOpenName);
				return false;
			}
			for(const char *command : commands) {
				PELK_ASSERT(strlen(command) < 15, "System::open(): invalid command");
				if(run_handler(command, name)) return true;
			}
			return false;
		}

		uint32_t getThreadID() {
			return (uint32_t)gettid();
		}

	} // namespace System

} // namespace Pelk
