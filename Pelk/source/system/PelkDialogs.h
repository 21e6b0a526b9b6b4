// Loader and builder of the dialogs library: a small shared library over a
// desktop toolkit (GTK+ 2, GTK+ 3, Qt 5 or Qt 4) that the dialog classes
// call. The library carries its source text; the first process that needs a
// dialog and finds no library builds one in $HOME/.norvane/ with the system
// compiler, and later processes load it from there.
//
// The loader state is process-wide and unguarded: dialogs are used from one
// thread at a time.
#pragma once

#include <cstddef>

#include <core/PelkArray.h>
#include <core/PelkString.h>

namespace Pelk {

	namespace Dialogs {

		enum {
			/// Interface version the library's init accepts.
			Version = 20220926,
		};

		/// One menu item as the library reads it.
		struct MenuItem {
			const char *text;
			const char *key;		// null for none
			const uint8_t *data;	// RGBA8 rows of width * 4 bytes, null for no image
			uint32_t width;
			uint32_t height;
			uint32_t checked;		// 0 not checkable, 1 unchecked, 2 checked
			uint32_t enabled;
			uint32_t hidden;
		};
#if defined(__LP64__)
		static_assert(sizeof(MenuItem) == 48, "MenuItem layout");
		static_assert(offsetof(MenuItem, key) == 8 && offsetof(MenuItem, data) == 16, "MenuItem layout");
		static_assert(offsetof(MenuItem, width) == 24 && offsetof(MenuItem, checked) == 32, "MenuItem layout");
		static_assert(offsetof(MenuItem, hidden) == 40, "MenuItem layout");
#endif

		/// The library's callbacks into the engine; impl is handed back unchanged.
		using UpdateCallback = bool(void *impl);
		using ColorChangedCallback = void(const float *color, void *impl);
		using MenuClickedCallback = void(uint32_t item, bool checked, void *impl);

		/// The library's entry points.
		using InitFunction = bool(uint32_t version);
		using MessageFunction = uint32_t(int32_t *x, int32_t *y, const char *title, const char *message, UpdateCallback *update_func, void *impl, uint32_t flags);
		using FileFunction = uint32_t(int32_t *x, int32_t *y, const char *title, const char *filter, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags);
		using DirectoryFunction = uint32_t(int32_t *x, int32_t *y, const char *title, char *name, uint32_t size, UpdateCallback *update_func, void *impl, uint32_t flags);
		using ProgressFunction = uint32_t(int32_t *x, int32_t *y, const char *title, const char *message, uint32_t progress, void **ptr, uint32_t flags);
		using ProgressCloseFunction = void(void **ptr);
		using ColorFunction = uint32_t(int32_t *x, int32_t *y, const char *title, float *color, ColorChangedCallback *changed_func, UpdateCallback *update_func, void *impl, uint32_t flags);
		using MenuFunction = uint32_t(int32_t x, int32_t y, const MenuItem *items, uint32_t num_items, MenuClickedCallback *clicked_func, UpdateCallback *update_func, void *impl, uint32_t flags);

		/// Entry points of the loaded library; each null until resolved or when missing.
		struct Functions {
			MessageFunction *message_run;
			FileFunction *file_open_run;
			FileFunction *file_save_run;
			DirectoryFunction *directory_run;
			ProgressFunction *progress_run;
			ProgressCloseFunction *progress_close;
			ColorFunction *color_run;
			MenuFunction *menu_run;
		};
		const Functions &getFunctions();
		/// Stand-in entry points for tests: while set, init() answers true and
		/// getFunctions() gives them; null returns to the loaded library.
		void setFunctions(const Functions *functions);

		/// True when a library is open and accepted the version.
		bool init();
		/// Handle of the first library found, or null: a bare name in the absolute
		/// directories of the loader's search path, then the per-user directory;
		/// each through openDirectory and openLibrary.
		void *load(int flags);
		/// Builds the library for the first toolkit that works; at most once per process.
		bool create();
		/// Builds one toolkit's library target + "_<arch>.so" in the open per-user
		/// directory from the written source; target and source are names in that
		/// directory, path is its name with a trailing '/' for the messages.
		bool create(int directory, const char *path, const char *target, const char *cflags, const char *libs, const char *source);
		/// Directory of "clang++" and "g++" (null: "/usr/bin"); the next build
		/// detects the compiler again. For tests.
		void setCompilers(const char *directory);

		// tables and steps, for the tests

		/// Toolkit kinds in the order in which existing libraries are looked for.
		constexpr uint32_t NumKinds = 4;
		extern const char *const kinds[NumKinds];

		struct Attempt {
			const char *kind;
			const char *cflags;
			const char *libs;
		};
		constexpr uint32_t NumAttempts = 6;
		extern const Attempt attempts[NumAttempts];

		/// Indices of the attempts that a PELK_DIALOGS value allows (null or empty: all).
		Array<uint32_t> getAttempts(const char *filter);

		/// A symbolic name of the carried text and its number.
		struct Name {
			const char *name;
			uint32_t value;
		};
		struct Prefix {
			const char *prefix;
			uint32_t length;
			const Name *names;
			uint32_t num_names;
		};
		constexpr uint32_t NumPrefixes = 7;
		extern const Prefix prefixes[NumPrefixes];

		/// The carried text with every symbolic name replaced by its number.
		String prepare(const char *text, size_t size);
		/// The carried text read from the embedded resource.
		String getSource();

		/// The path as one word of the POSIX shell: single quotes, each ' written '\''.
		String quote(const char *path);

		/// "dialogs_<kind>_<arch>.so".
		String getLibraryName(const char *kind);
		/// Per-user directory with its trailing '/': $HOME/.norvane/ (HOME through
		/// secure_getenv, else the password entry of the effective user).
		String getDirectory();
		/// Names load tries, in order: bare names, then the per-user directory's.
		Array<String> getCandidates(bool user);

		/// Every directory above the open one, up to '/', belongs to the
		/// effective user or root and nobody else may write it (a sticky one of
		/// root excepted: nobody moves another's entries there).
		bool checkParents(int fd);
		/// Opens a directory as one handle, never through a link in its last
		/// name: of the effective user and writable by nobody else (with system,
		/// of the user or root), below directories that pass checkParents. -1
		/// otherwise. With create a missing one is made 0755, and a failure is
		/// an Error line.
		int openDirectory(const char *path, bool create, bool system);
		/// Opens a library of the open directory for loading when it is a
		/// regular file (no link) of the effective user (with system, or of
		/// root) that nobody else may write; -1 otherwise.
		int openLibrary(int directory, const char *name, bool system);
		/// Creates a file of the open directory that did not exist (no link followed) with the text.
		bool writeFile(int directory, const char *name, const String &text);
		/// A build counts when both commands exited with status 0 and left the library in the directory.
		bool isBuilt(bool compile, bool link, int directory, const char *library);
		/// Set-uid or set-gid process: nothing is built or loaded per user.
		bool isSecure();

	} // namespace Dialogs

} // namespace Pelk
