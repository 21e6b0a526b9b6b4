// Dialogs library loader and builder.
//
// The per-user directory runs code in the application, so it is used through
// one handle: opened without following a link, a directory of the effective
// user that nobody else can write, below directories of the user or root
// that nobody else can write either (checked with fstat up to '/'), and every
// file in it is reached relative to that handle. A library is loaded only
// through a descriptor whose fstat says the same of the file. A build writes
// its source, object, library and log under per-process ".<pid>.tmp" names in
// that directory (the commands reach it as /proc/self/fd/N) and renames them
// into place, so a second process never maps a half-written library and a
// stale library never makes a failed build look good. The compiler runs by
// its absolute path with a fixed environment.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkSystem.h>

#include "PelkDialogs.h"

#include "PelkDialogsLinux_blob_src.inc"

#if defined(__aarch64__)
	#define PELK_DIALOGS_ARCH "arm64"
#else
	#define PELK_DIALOGS_ARCH "x64"
#endif

// the two Xlib calls of the display check, without the macros of its header
extern "C" {
	struct _XDisplay;
	_XDisplay *XOpenDisplay(const char *name);
	int XCloseDisplay(_XDisplay *display);
}

namespace Pelk {

	namespace Dialogs {

		namespace {

			void *dialogs_handle = nullptr;
			bool dialogs_failed = false;
			bool dialogs_created = false;
			bool dialogs_initialized = false;
			bool dialogs_has_clang = false;
			bool dialogs_has_gcc = false;
			bool dialogs_no_display = false;
			Functions dialogs_functions = {};
			const Functions *dialogs_stand_in = nullptr;

			const Name message_names[] = {
				{ "FlagYes", 1 }, { "FlagNo", 2 }, { "FlagOk", 4 }, { "FlagCancel", 8 }, { "FlagClose", 16 },
				{ "FlagMessage", 32 }, { "FlagWarning", 64 }, { "FlagQuestion", 128 }, { "FlagError", 256 }, { "FlagMouse", 512 },
				{ "ResultClose", 0 }, { "ResultCancel", 1 }, { "ResultOk", 2 }, { "ResultNo", 3 }, { "ResultYes", 4 },
			};
			const Name file_open_names[] = {
				{ "FlagHidden", 1 }, { "FlagMouse", 2 }, { "ResultCancel", 0 }, { "ResultOk", 1 },
			};
			const Name file_save_names[] = {
				{ "FlagHidden", 1 }, { "FlagOverwrite", 2 }, { "FlagMouse", 4 }, { "ResultCancel", 0 }, { "ResultOk", 1 },
			};
			const Name mouse_names[] = {
				{ "FlagMouse", 1 }, { "ResultCancel", 0 }, { "ResultOk", 1 },
			};
			const Name color_names[] = {
				{ "FlagMouse", 2 }, { "FlagAlpha", 1 }, { "ResultCancel", 0 }, { "ResultOk", 1 },
			};
			const Name menu_names[] = {
				{ "FlagMouse", 1 }, { "ResultCancel", 0 }, { "ResultClick", 1 },
			};

			template <uint32_t N> constexpr Prefix dialogs_prefix(const char *prefix, const Name (&names)[N]) {
				uint32_t length = 0;
				while(prefix[length]) length++;
				return Prefix { prefix, length, names, N };
			}

			// the directory of the compilers, absolute
			String dialogs_compilers = "/usr/bin";
			// the per-user directory the last successful build used, for its load
			int dialogs_built_directory = -1;

			// of the effective user and writable by nobody else
			bool dialogs_trusted(const struct stat &info) {
				return (info.st_uid == geteuid() && (info.st_mode & 022) == 0);
			}

			// a directory on the way to a trusted one: of the user or root and
			// writable by nobody else; a sticky one of root (/tmp) lets nobody
			// move another's entries, so it passes too
			bool dialogs_trusted_above(const struct stat &info) {
				if(!S_ISDIR(info.st_mode) || (info.st_uid != geteuid() && info.st_uid != 0)) return false;
				return ((info.st_mode & 022) == 0 || (info.st_uid == 0 && (info.st_mode & S_ISVTX)));
			}

			// a trailing '/' would make the last name follow a link
			String dialogs_unslashed(const char *path) {
				String ret = path;
				while(ret.size() > 1 && ret[ret.size() - 1] == '/') ret.resize(ret.size() - 1);
				return ret;
			}

			// the descriptor stays open while the library is mapped, so that a later
			// load never finds an earlier library under the same /proc name
			void *dialogs_load_at(int directory, const char *name, bool system) {
				int fd = openLibrary(directory, name, system);
				if(fd < 0) return nullptr;
				void *handle = System::loadLibrary(String::format("/proc/self/fd/%d", fd).get());
				if(handle == nullptr) ::close(fd);
				return handle;
			}

			// the absolute directories the dynamic loader searches for a bare name
			// (LD_LIBRARY_PATH, the run path, the system directories); an empty
			// or relative element would name the current directory
			Array<String> dialogs_search_path() {
				Array<String> ret;
				void *self = dlopen(nullptr, RTLD_LAZY);
				if(self == nullptr) return ret;
				Dl_serinfo size = {};
				if(dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
					Array<uint64_t> storage;
					storage.resize((uint32_t)((size.dls_size + 7) / 8));
					Dl_serinfo *info = reinterpret_cast<Dl_serinfo*>(storage.get());
					*info = size;
					if(dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
						for(uint32_t i = 0; i < info->dls_cnt; i++) {
							const char *name = info->dls_serpath[i].dls_name;
							if(name && name[0] == '/') ret.append(String(name));
						}
					}
				}
				dlclose(self);
				return ret;
			}

			// a bare name found on the search path, loaded only when its directory
			// and the file pass the checks
			void *dialogs_load_bare(const String &name, const Array<String> &search) {
				for(const String &path : search) {
					int directory = openDirectory(path.get(), false, true);
					if(directory < 0) continue;
					void *handle = dialogs_load_at(directory, name.get(), true);
					::close(directory);
					if(handle) return handle;
				}
				return nullptr;
			}

			// the interface's file names, one place
			String dialogs_name(const char *target, const char *suffix) {
				return String(target) + "_" PELK_DIALOGS_ARCH + suffix;
			}

			String dialogs_temporary(const String &name) {
				return name + "." + String::fromu32((uint32_t)getpid()) + ".tmp";
			}

			// runs the command through /bin/sh with nothing of this process's
			// environment; with line, the first line of its standard output
			// (standard error discarded) lower-cased
			bool dialogs_run(const String &command, String *line) {
				static const char *const environment[] = { "PATH=/usr/bin:/bin", "LANG=C", nullptr };
				const char *const arguments[] = { "sh", "-c", command.get(), nullptr };
				int pipe_fds[2] = { -1, -1 };
				posix_spawn_file_actions_t actions;
				posix_spawn_file_actions_init(&actions);
				if(line) {
					if(pipe2(pipe_fds, O_CLOEXEC) != 0) {
						posix_spawn_file_actions_destroy(&actions);
						return false;
					}
					posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
					posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
				}
				pid_t pid = 0;
				int error = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char *const*>(arguments), const_cast<char *const*>(environment));
				posix_spawn_file_actions_destroy(&actions);
				if(line) {
					::close(pipe_fds[1]);
					if(error == 0) {
						File file;
						if(file.open(pipe_fds[0], "", "rb")) {
							pipe_fds[0] = -1;
							String text;
							file.readLine(text);
							*line = text.lower();
							// the rest is read so the command never blocks on a full pipe
							while(file.readLine(text)) {}
							file.close();
						}
					}
					if(pipe_fds[0] >= 0) ::close(pipe_fds[0]);
				}
				if(error != 0) {
					Log::printf(Log::Error, "File::popen(): can't run \"%s\" command\n", command.get());
					return false;
				}
				int status = 0;
				while(waitpid(pid, &status, 0) == -1) {
					if(errno != EINTR) return false;
				}
				return (WIFEXITED(status) && WEXITSTATUS(status) == 0);
			}

			bool dialogs_is_regular(int directory, const char *name, size_t *size = nullptr) {
				struct stat info = {};
				if(fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) return false;
				if(size) *size = (size_t)info.st_size;
				return true;
			}

			void dialogs_remove(int directory, const String &name) {
				unlinkat(directory, name.get(), 0);
			}

			bool dialogs_rename(int directory, const String &name, const String &new_name) {
				return (renameat(directory, name.get(), directory, new_name.get()) == 0);
			}

			// logs every non-empty line of the build log
			void dialogs_print_log(int directory, const char *name) {
				int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
				if(fd < 0) return;
				File file;
				if(!file.open(fd, name, "rb")) {
					::close(fd);
					return;
				}
				String line;
				while(file.readLine(line)) Log::printf(Log::Message, "%s\n", line.get());
				file.close();
			}

			bool dialogs_has_display() {
				_XDisplay *display = XOpenDisplay(nullptr);
				if(display == nullptr) return false;
				XCloseDisplay(display);
				return true;
			}

			void dialogs_resolve(void *handle) {
				dialogs_functions.message_run = (MessageFunction*)System::getFunction(handle, "message_run");
				dialogs_functions.file_open_run = (FileFunction*)System::getFunction(handle, "file_open_run");
				dialogs_functions.file_save_run = (FileFunction*)System::getFunction(handle, "file_save_run");
				dialogs_functions.directory_run = (DirectoryFunction*)System::getFunction(handle, "directory_run");
				dialogs_functions.progress_run = (ProgressFunction*)System::getFunction(handle, "progress_run");
				dialogs_functions.progress_close = (ProgressCloseFunction*)System::getFunction(handle, "progress_close");
				dialogs_functions.color_run = (ColorFunction*)System::getFunction(handle, "color_run");
				dialogs_functions.menu_run = (MenuFunction*)System::getFunction(handle, "menu_run");
			}

			// the rebuilt library through the handle it was built in: the bare
			// name could find the refused one again
			void *dialogs_load_built() {
				if(dialogs_built_directory < 0) return nullptr;
				void *ret = nullptr;
				for(uint32_t i = 0; i < NumKinds && ret == nullptr; i++) {
					String name = getLibraryName(kinds[i]);
					if(dialogs_is_regular(dialogs_built_directory, name.get())) ret = dialogs_load_at(dialogs_built_directory, name.get(), false);
				}
				::close(dialogs_built_directory);
				dialogs_built_directory = -1;
				return ret;
			}

		} // namespace

		const char *const kinds[NumKinds] = { "gtk2", "gtk3", "qt4", "qt5" };

		const Attempt attempts[NumAttempts] = {
			{ "gtk2", "-DPELK_GTK2 `pkg-config --cflags gtk+-2.0`", "`pkg-config --libs gtk+-2.0`" },
			{ "gtk3", "-DPELK_GTK3 `pkg-config --cflags gtk+-3.0`", "`pkg-config --libs gtk+-3.0`" },
			{ "qt5", "-DPELK_QT5 -I`qtchooser -qt=5 -run-tool=qmake -query QT_INSTALL_HEADERS`", "-L`qtchooser -qt=5 -run-tool=qmake -query QT_INSTALL_LIBS` -lQt5Core -lQt5Gui -lQt5Widgets" },
			{ "qt4", "-DPELK_QT4 -I`qtchooser -qt=4 -run-tool=qmake -query QT_INSTALL_HEADERS`", "-L`qtchooser -qt=4 -run-tool=qmake -query QT_INSTALL_LIBS` -lQtCore -lQtGui" },
			{ "qt5", "-DPELK_QT5 -I`qmake -query QT_INSTALL_HEADERS`", "-L`qmake -query QT_INSTALL_LIBS` -lQt5Core -lQt5Gui -lQt5Widgets" },
			{ "qt4", "-DPELK_QT4 -I`qmake -query QT_INSTALL_HEADERS`", "-L`qmake -query QT_INSTALL_LIBS` -lQtCore -lQtGui" },
		};

		const Prefix prefixes[NumPrefixes] = {
			dialogs_prefix("Message::", message_names),
			dialogs_prefix("FileOpen::", file_open_names),
			dialogs_prefix("FileSave::", file_save_names),
			dialogs_prefix("Directory::", mouse_names),
			dialogs_prefix("Progress::", mouse_names),
			dialogs_prefix("Color::", color_names),
			dialogs_prefix("Menu::", menu_names),
		};

		const Functions &getFunctions() {
			return (dialogs_stand_in) ? *dialogs_stand_in : dialogs_functions;
		}

		void setFunctions(const Functions *functions) {
			dialogs_stand_in = functions;
		}

		Array<uint32_t> getAttempts(const char *filter) {
			Array<uint32_t> ret;
			for(uint32_t i = 0; i < NumAttempts; i++) {
				if(filter == nullptr || filter[0] == '\0' || strcmp(filter, attempts[i].kind) == 0) ret.append(i);
			}
			return ret;
		}

		String prepare(const char *text, size_t size) {
			String ret;
			ret.reserve((uint32_t)size);
			// characters are copied in runs, zero bytes included
			size_t copied = 0;
			size_t pos = 0;
			while(pos < size) {
				const char *s = text + pos;
				size_t left = size - pos;
				const char *replacement = nullptr;
				size_t length = 0;
				String number;
				if(left >= 6 && (memcmp(s, "Maxi32", 6) == 0 || memcmp(s, "Maxu32", 6) == 0)) {
					replacement = (s[3] == 'i') ? "0x7fffffff" : "0xffffffffu";
					length = 6;
				}
				for(uint32_t i = 0; i < NumPrefixes && replacement == nullptr; i++) {
					const Prefix &prefix = prefixes[i];
					if(left < prefix.length || memcmp(s, prefix.prefix, prefix.length) != 0) continue;
					for(uint32_t j = 0; j < prefix.num_names && replacement == nullptr; j++) {
						size_t name_length = strlen(prefix.names[j].name);
						if(left - prefix.length < name_length || memcmp(s + prefix.length, prefix.names[j].name, name_length) != 0) continue;
						number = String::fromu32(prefix.names[j].value);
						replacement = number.get();
						length = prefix.length + name_length;
					}
					break;
				}
				if(replacement == nullptr) {
					pos++;
					continue;
				}
				ret.append(text + copied, (uint32_t)(pos - copied));
				ret.append(replacement);
				pos += length;
				copied = pos;
			}
			ret.append(text + copied, (uint32_t)(pos - copied));
			return ret;
		}

		String getSource() {
			Blob blob(PelkDialogsLinux_blob_src, "PelkDialogsLinux.src.cpp");
			return blob.gets();
		}

		String quote(const char *path) {
			String ret = "'";
			for(const char *s = path; s && *s; s++) {
				if(*s == '\'') ret += "'\\''";
				else ret += *s;
			}
			ret += "'";
			return ret;
		}

		String getLibraryName(const char *kind) {
			return String::format("dialogs_%s_" PELK_DIALOGS_ARCH ".so", kind);
		}

		String getDirectory() {
			String home;
			const char *value = secure_getenv("HOME");
			if(value && value[0] == '/') home = value;
			else {
				struct passwd entry = {};
				struct passwd *result = nullptr;
				char buffer[4096];
				if(getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &result) == 0 && result && result->pw_dir) home = result->pw_dir;
			}
			return home + "/.norvane/";
		}

		Array<String> getCandidates(bool user) {
			Array<String> ret;
			for(const char *kind : kinds) ret.append(getLibraryName(kind));
			if(user) {
				String directory = getDirectory();
				for(const char *kind : kinds) ret.append(directory + getLibraryName(kind));
			}
			return ret;
		}

		bool isSecure() {
			return (getauxval(AT_SECURE) != 0);
		}

		bool checkParents(int fd) {
			struct stat below = {};
			if(fstat(fd, &below) != 0) return false;
			int current = fd;
			bool ret = false;
			// '/' is its own parent; the bound only ends a loop that can't be
			for(uint32_t depth = 0; depth < 4096; depth++) {
				int parent = openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
				if(current != fd) ::close(current);
				current = -1;
				struct stat info = {};
				if(parent < 0 || fstat(parent, &info) != 0) {
					if(parent >= 0) ::close(parent);
					break;
				}
				if(info.st_dev == below.st_dev && info.st_ino == below.st_ino) {
					::close(parent);
					ret = true;
					break;
				}
				if(!dialogs_trusted_above(info)) {
					::close(parent);
					break;
				}
				below = info;
				current = parent;
			}
			if(current >= 0 && current != fd) ::close(current);
			return ret;
		}

		int openDirectory(const char *path, bool create, bool system) {
			String name = dialogs_unslashed(path);
			const char *last = strrchr(name.get(), '/');
			String parent = (last == nullptr) ? String(".") : (last == name.get()) ? String("/") : String(name.get(), (uint32_t)(last - name.get()));
			String entry = (last == nullptr) ? name : String(last + 1);
			int above = ::open(parent.get(), O_PATH | O_DIRECTORY | O_CLOEXEC);
			int fd = (above >= 0) ? openat(above, entry.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
			if(fd < 0 && errno == ENOENT && create) {
				// another process may make it first: then its directory is opened and checked as any
				if(above < 0 || (mkdirat(above, entry.get(), 0755) != 0 && errno != EEXIST)) {
					if(above >= 0) ::close(above);
					Log::printf(Log::Error, "Dialogs::create(): can't create \"%s\" directory\n", path);
					return -1;
				}
				fd = openat(above, entry.get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				if(fd >= 0 && fchmod(fd, 0755) != 0) {
					::close(fd);
					fd = -1;
				}
			}
			if(above >= 0) ::close(above);
			struct stat info = {};
			bool trusted = (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode));
			if(trusted) trusted = (system) ? dialogs_trusted_above(info) : dialogs_trusted(info);
			if(trusted) trusted = checkParents(fd);
			if(trusted) return fd;
			if(fd >= 0) ::close(fd);
			if(create) Log::printf(Log::Error, "Dialogs::create(): unsafe \"%s\" directory\n", path);
			return -1;
		}

		int openLibrary(int directory, const char *name, bool system) {
			int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
			if(fd < 0) return -1;
			struct stat info = {};
			bool trusted = (fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
			if(trusted) trusted = (system) ? ((info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & 022) == 0) : dialogs_trusted(info);
			if(!trusted) {
				::close(fd);
				return -1;
			}
			return fd;
		}

		bool writeFile(int directory, const char *name, const String &text) {
			int fd = openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
			if(fd < 0) return false;
			File file;
			if(!file.open(fd, name, "wb")) {
				::close(fd);
				return false;
			}
			bool ret = file.puts(text);
			return (file.close() && ret);
		}

		bool isBuilt(bool compile, bool link, int directory, const char *library) {
			return (compile && link && dialogs_is_regular(directory, library));
		}

		void setCompilers(const char *directory) {
			dialogs_compilers = (directory) ? directory : "/usr/bin";
			dialogs_initialized = false;
			dialogs_has_clang = false;
			dialogs_has_gcc = false;
		}

		void *load(int flags) {
			(void)flags;
			Array<String> search = dialogs_search_path();
			for(uint32_t i = 0; i < NumKinds; i++) {
				void *handle = dialogs_load_bare(getLibraryName(kinds[i]), search);
				if(handle) return handle;
			}
			// nothing per user in a set-uid process
			if(isSecure()) return nullptr;
			int directory = openDirectory(getDirectory().get(), false, false);
			if(directory < 0) return nullptr;
			void *ret = nullptr;
			for(uint32_t i = 0; i < NumKinds && ret == nullptr; i++) ret = dialogs_load_at(directory, getLibraryName(kinds[i]).get(), false);
			::close(directory);
			return ret;
		}

		bool create(int directory, const char *path, const char *target, const char *cflags, const char *libs, const char *source) {
			if(!dialogs_initialized) {
				String line;
				dialogs_has_clang = dialogs_run(quote((dialogs_compilers + "/clang++").get()) + " --version", &line) && line.contains("clang");
				if(!dialogs_has_clang) dialogs_has_gcc = dialogs_run(quote((dialogs_compilers + "/g++").get()) + " --version", &line) && line.contains("g++");
				if(!dialogs_has_clang && !dialogs_has_gcc) Log::print(Log::Warning, "Dialogs::create(): can't find clang++ or g++ compiler\n");
				dialogs_initialized = true;
			}
			if(!dialogs_has_clang && !dialogs_has_gcc) return false;
			String compiler = quote((dialogs_compilers + (dialogs_has_clang ? "/clang++" : "/g++")).get());

			String library = dialogs_name(target, ".so");
			String object = dialogs_name(target, ".o");
			String log = dialogs_name(target, ".txt");
			String library_tmp = dialogs_temporary(library);
			String object_tmp = dialogs_temporary(object);
			String log_tmp = dialogs_temporary(log);
			for(const String *name : { &log, &log_tmp, &library_tmp, &object_tmp }) dialogs_remove(directory, *name);

			Log::printf(Log::Verbose, "Dialogs::create(): compile \"%s\"\n", (String(path) + library).get());

			// the commands reach the directory through the descriptor, which they inherit for the build
			String at = String::format("/proc/self/fd/%d/", directory);
			int fd_flags = fcntl(directory, F_GETFD);
			if(fd_flags < 0 || fcntl(directory, F_SETFD, fd_flags & ~FD_CLOEXEC) != 0) return false;
			String quoted_log = quote((at + log_tmp).get());
			String command = String::format("{ %s -fPIC -Wall -Os %s -c -o %s %s; } >>%s 2>&1", compiler.get(), cflags, quote((at + object_tmp).get()).get(), quote((at + source).get()).get(), quoted_log.get());
			bool compiled = dialogs_run(command, nullptr);
			command = String::format("{ %s -shared -Wl,--no-undefined -o %s %s %s; } >>%s 2>&1", compiler.get(), quote((at + library_tmp).get()).get(), quote((at + object_tmp).get()).get(), libs, quoted_log.get());
			bool linked = dialogs_run(command, nullptr);
			fcntl(directory, F_SETFD, fd_flags);

			dialogs_print_log(directory, log_tmp.get());

			bool ret = isBuilt(compiled, linked, directory, library_tmp.get());
			if(ret) ret = dialogs_rename(directory, library_tmp, library);
			if(ret) {
				dialogs_remove(directory, object_tmp);
				size_t size = 0;
				if(dialogs_is_regular(directory, log_tmp.get(), &size) && size == 0) dialogs_remove(directory, log_tmp);
				else dialogs_rename(directory, log_tmp, log);
				return true;
			}
			// object and log stay for inspection
			dialogs_remove(directory, library_tmp);
			if(dialogs_is_regular(directory, object_tmp.get())) dialogs_rename(directory, object_tmp, object);
			if(dialogs_is_regular(directory, log_tmp.get())) dialogs_rename(directory, log_tmp, log);
			return false;
		}

		bool create() {
			if(dialogs_created) return false;
			dialogs_created = true;
			if(isSecure()) return false;

			String text = getSource();
			text = prepare(text.get(), text.size());

			String path = getDirectory();
			int directory = openDirectory(path.get(), true, false);
			if(directory < 0) return false;

			// a source of its own per process: two first builds at once must not share one
			String source = "dialogs_src." + String::fromu32((uint32_t)getpid()) + ".tmp.cpp";
			dialogs_remove(directory, source);
			if(!writeFile(directory, source.get(), text)) {
				Log::printef(Log::Error, "Dialogs::create(): can't create \"%s\" file\n", (path + source).get());
				dialogs_remove(directory, source);
				::close(directory);
				return false;
			}

			bool ret = false;
			String filter = System::getEnvironment("PELK_DIALOGS");
			Array<uint32_t> allowed = getAttempts(filter.get());
			for(uint32_t i = 0; i < allowed.size() && !ret; i++) {
				const Attempt &attempt = attempts[allowed[i]];
				String target = String("dialogs_") + attempt.kind;
				ret = create(directory, path.get(), target.get(), attempt.cflags, attempt.libs, source.get());
			}
			dialogs_remove(directory, source);
			if(ret) {
				if(dialogs_built_directory >= 0) ::close(dialogs_built_directory);
				dialogs_built_directory = directory;
			} else {
				::close(directory);
			}
			return ret;
		}

		bool init() {
			if(dialogs_stand_in) return true;
			bool rebuilt = false;
			while(true) {
				if(dialogs_handle) return true;
				if(dialogs_failed) return false;

				// without a display a toolkit aborts or refuses; fall back without building
				if(!dialogs_has_display()) {
					if(!dialogs_no_display) Log::print(Log::Error, "Dialogs::init(): can't open display\n");
					dialogs_no_display = true;
					return false;
				}

				dialogs_handle = rebuilt ? dialogs_load_built() : load(System::LibraryFlags);
				if(dialogs_handle == nullptr && !rebuilt && create()) dialogs_handle = dialogs_load_built();
				if(dialogs_handle == nullptr) {
					Log::printe(Log::Error, "Dialogs::init(): can't load dialogs library\n");
					dialogs_failed = true;
					return false;
				}

				InitFunction *init_func = (InitFunction*)System::getFunction(dialogs_handle, "init");
				if(init_func && init_func(Version)) {
					dialogs_resolve(dialogs_handle);
					return true;
				}

				System::closeLibrary(dialogs_handle);
				dialogs_handle = nullptr;
				if(!create()) {
					dialogs_failed = true;
					return false;
				}
				rebuilt = true;
			}
		}

	} // namespace Dialogs

} // namespace Pelk
