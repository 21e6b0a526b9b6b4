// Thin services of the operating system: environment variables, shell
// commands, dynamic libraries, the desktop's document handler and the
// calling thread's identifier.
//
// exec runs its text through the shell by design: library code never builds
// that text from outside input. open hands its name to the handler as one
// argument, never through a shell.
#pragma once

#include <dlfcn.h>

#include "PelkString.h"

namespace Pelk {

	namespace System {

		/// dlopen flags of loadLibrary: lazy binding, and deep binding so that a
		/// library resolves its own symbols before those already loaded. The
		/// sanitizer runtimes abort any dlopen with RTLD_DEEPBIND, so their
		/// builds leave it out.
#ifdef NORVANE_SANITIZER
		constexpr int LibraryFlags = RTLD_LAZY;
#else
		constexpr int LibraryFlags = RTLD_LAZY | RTLD_DEEPBIND;
#endif

		/// Longest name open hands to a handler.
		constexpr uint32_t MaxOpenName = 4079;

		/// Sets a variable, replacing its value; a null value removes it.
		bool setEnvironment(const char *name, const char *value);
		/// The variable's value; empty when it is not set.
		String getEnvironment(const char *name);

		/// Handle of the shared library, null when it can't be opened.
		void *loadLibrary(const char *name);
		void *getFunction(void *handle, const char *name);
		void closeLibrary(void *handle);

		/// Runs the command through the shell and waits for it whatever wait
		/// says; true when it exits with status 0.
		bool exec(const char *command, bool wait = true);

		/// Opens a document, file or address with the first desktop handler
		/// that succeeds; true when one did.
		bool open(const char *name);

		/// Kernel identifier of the calling thread.
		uint32_t getThreadID();

	} // namespace System

} // namespace Pelk
