// Services of the operating system: environment variables, shell commands,
// dynamic libraries, the desktop's document handler and thread identifiers.
#pragma once

#include "NorvaneString.h"

namespace Norvane {

	namespace System {

		/// Sets a variable, replacing its value; a null value removes it.
		NORVANE_API bool setEnvironment(const char *name, const char *value);
		NORVANE_API bool setEnvironment(const String &name, const String &value);
		/// The variable's value; empty when it is not set.
		NORVANE_API String getEnvironment(const char *name);
		NORVANE_API String getEnvironment(const String &name);

		/// Handle of the shared library, null when it can't be opened.
		NORVANE_API void *loadLibrary(const char *name);
		NORVANE_API void *loadLibrary(const String &name);
		NORVANE_API void *getFunction(void *handle, const char *name);
		NORVANE_API void *getFunction(void *handle, const String &name);
		NORVANE_API void closeLibrary(void *handle);

		/// Runs the command through the shell and waits for it whatever wait
		/// says; true when it exits with status 0. Never build the command
		/// from text the application does not control.
		NORVANE_API bool exec(const char *command, bool wait = true);
		NORVANE_API bool exec(const String &command, bool wait = true);

		/// Opens a document, file or address with the first desktop handler
		/// that succeeds, handing it the name as one argument; true when one
		/// did. Names that begin with '-' or are longer than 4079 characters
		/// are refused.
		NORVANE_API bool open(const char *name);
		NORVANE_API bool open(const String &name);

		/// Kernel identifier of the calling thread.
		NORVANE_API uint32_t getThreadID();

	} // namespace System

} // namespace Norvane
