// Dialogs library loader and builder.
//
// The per-user directory runs code in the application, so it is trusted only
// when it is a real directory of the effective user that nobody else can
// write, and a library from it is loaded only through a descriptor whose
// fstat says the same of the file. A build writes its source, object,
// library and log under per-process ".<pid>.tmp" names and renames them into
// place, so a second process never maps a half-written library and a stale
// library never makes a failed build look good.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkSystem.h>

#include "PelkDirectory.h"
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

			// of the effective user and writable by nobody else
			bool dialogs_trusted(const struct stat &info) {
				return (info.st_uid == geteuid() && (info.st_mode & 022) == 0);
			}

			// a trailing '/' would make lstat follow a link
			String dialogs_unslashed(const char *path) {
				String ret = path;
				while(ret.size() > 1 && ret[ret.size() - 1] == '/') ret.resize(ret.size() - 1);
				return ret;
			}

			bool dialogs_trusted_directory(const char *path) {
				struct stat info = {};
				return (lstat(dialogs_unslashed(path).get(), &info) == 0 && S_ISDIR(info.st_mode) && dialogs_trusted(info));
			}

			// the descriptor stays open while the library is mapped, so that a later
			// load never finds an earlier library under the same /proc name
			void *dialogs_load_user(const char *path) {
				int fd = openLibrary(path);
				if(fd < 0) return nullptr;
				void *handle = System::loadLibrary(String::format("/proc/self/fd/%d", fd).get());
				if(handle == nullptr) ::close(fd);
				return handle;
			}

			// the interface's file names, one place
			String dialogs_path(const char *target, const char *suffix) {
				return String(target) + "_" PELK_DIALOGS_ARCH + suffix;
			}

			String dialogs_temporary(const String &path) {
				return path + "." + String::fromu32((uint32_t)getpid()) + ".tmp";
			}

			// first line of the command's standard output, lower-cased
			String dialogs_first_line(const char *command) {
				File file;
				if(!file.popen(command, "r")) return String();
				String line;
				file.readLine(line);
				file.close();
				return line.lower();
			}

			// logs every non-empty line of the build log
			void dialogs_print_log(const char *path) {
				int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
				if(fd < 0) return;
				File file;
				if(!file.open(fd, path, "rb")) {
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

			// the rebuilt library by its full path: the bare name could find the refused one again
			void *dialogs_load_built() {
				for(uint32_t i = 0; i < NumKinds; i++) {
					String path = getDirectory() + getLibraryName(kinds[i]);
					if(!File::isFile(path.get())) continue;
					void *handle = dialogs_load_user(path.get());
					if(handle) return handle;
				}
				return nullptr;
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

		bool checkDirectory(const char *path) {
			struct stat info = {};
			String name = dialogs_unslashed(path);
			if(lstat(name.get(), &info) != 0) {
				if(!Directory::createDirectory(path)) {
					Log::printf(Log::Error, "Dialogs::create(): can't create \"%s\" directory\n", path);
					return false;
				}
				if(chmod(name.get(), 0755) != 0 || lstat(name.get(), &info) != 0) return false;
			}
			if(!S_ISDIR(info.st_mode) || !dialogs_trusted(info)) {
				Log::printf(Log::Error, "Dialogs::create(): unsafe \"%s\" directory\n", path);
				return false;
			}
			return true;
		}

		int openLibrary(const char *path) {
			int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
			if(fd < 0) return -1;
			struct stat info = {};
			if(fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !dialogs_trusted(info)) {
				::close(fd);
				return -1;
			}
			return fd;
		}

		bool writeFile(const char *path, const String &text) {
			int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
			if(fd < 0) return false;
			File file;
			if(!file.open(fd, path, "wb")) {
				::close(fd);
				return false;
			}
			bool ret = file.puts(text);
			return (file.close() && ret);
		}

		bool isBuilt(bool compile, bool link, const char *library) {
			return (compile && link && File::isFile(library));
		}

		void *load(int flags) {
			(void)flags;
			// never the current directory, and nothing per user in a set-uid process
			Array<String> candidates = getCandidates(!isSecure());
			for(uint32_t i = 0; i < candidates.size(); i++) {
				const String &path = candidates[i];
				if(i < NumKinds) {
					void *handle = System::loadLibrary(path.get());
					if(handle) return handle;
					continue;
				}
				if(i == NumKinds && !dialogs_trusted_directory(getDirectory().get())) return nullptr;
				void *handle = dialogs_load_user(path.get());
				if(handle) return handle;
			}
			return nullptr;
		}

		bool create(const char *target, const char *cflags, const char *libs, const char *src_name) {
			if(!dialogs_initialized) {
				dialogs_has_clang = dialogs_first_line("clang++ --version 2>/dev/null").contains("clang");
				if(!dialogs_has_clang) dialogs_has_gcc = dialogs_first_line("g++ --version 2>/dev/null").contains("g++");
				if(!dialogs_has_clang && !dialogs_has_gcc) Log::print(Log::Warning, "Dialogs::create(): can't find clang++ or g++ compiler\n");
				dialogs_initialized = true;
			}
			const char *compiler = dialogs_has_clang ? "clang++" : (dialogs_has_gcc ? "g++" : nullptr);
			if(compiler == nullptr) return false;

			String library = dialogs_path(target, ".so");
			String object = dialogs_path(target, ".o");
			String log = dialogs_path(target, ".txt");
			String library_tmp = dialogs_temporary(library);
			String object_tmp = dialogs_temporary(object);
			String log_tmp = dialogs_temporary(log);
			File::remove(log.get());
			File::remove(log_tmp.get());
			File::remove(library_tmp.get());
			File::remove(object_tmp.get());

			Log::printf(Log::Verbose, "Dialogs::create(): compile \"%s\"\n", library.get());

			String quoted_log = quote(log_tmp.get());
			String command = String::format("{ %s -fPIC -Wall -Os %s -c -o %s %s; } >>%s 2>&1", compiler, cflags, quote(object_tmp.get()).get(), quote(src_name).get(), quoted_log.get());
			bool compiled = System::exec(command.get());
			command = String::format("{ %s -shared -Wl,--no-undefined -o %s %s %s; } >>%s 2>&1", compiler, quote(library_tmp.get()).get(), quote(object_tmp.get()).get(), libs, quoted_log.get());
			bool linked = System::exec(command.get());

			dialogs_print_log(log_tmp.get());

			bool ret = isBuilt(compiled, linked, library_tmp.get());
			if(ret) ret = Directory::rename(library_tmp.get(), library.get());
			if(ret) {
				File::remove(object_tmp.get());
				if(File::getSize(log_tmp.get()) == 0) File::remove(log_tmp.get());
				else Directory::rename(log_tmp.get(), log.get());
				return true;
			}
			// object and log stay for inspection
			File::remove(library_tmp.get());
			if(File::isFile(object_tmp.get())) Directory::rename(object_tmp.get(), object.get());
			if(File::isFile(log_tmp.get())) Directory::rename(log_tmp.get(), log.get());
			return false;
		}

		bool create() {
			if(dialogs_created) return false;
			dialogs_created = true;
			if(isSecure()) return false;

			String text = getSource();
			text = prepare(text.get(), text.size());

			String directory = getDirectory();
			if(!checkDirectory(directory.get())) return false;

			// a source of its own per process: two first builds at once must not share one
			String src_name = directory + "dialogs_src." + String::fromu32((uint32_t)getpid()) + ".tmp.cpp";
			File::remove(src_name.get());
			if(!writeFile(src_name.get(), text)) {
				Log::printef(Log::Error, "Dialogs::create(): can't create \"%s\" file\n", src_name.get());
				File::remove(src_name.get());
				return false;
			}

			bool ret = false;
			String filter = System::getEnvironment("PELK_DIALOGS");
			Array<uint32_t> allowed = getAttempts(filter.get());
			for(uint32_t i = 0; i < allowed.size() && !ret; i++) {
				const Attempt &attempt = attempts[allowed[i]];
				String target = directory + "dialogs_" + attempt.kind;
				ret = create(target.get(), attempt.cflags, attempt.libs, src_name.get());
			}
			File::remove(src_name.get());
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
