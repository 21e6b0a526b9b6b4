/*
 * Forwards the public system calls to Pelk::System and keeps no state of its own. The String
 * overloads hand over the text through get(), so both forms of a call reach the same
 * implementation function. Environment values are the only results that need work on the way back:
 * they pass through copy_string.
 */
#include <core/NorvaneSystem.h>
#include <core/PelkSystem.h>

namespace Norvane {

	namespace System {

		// the implementation's result is a temporary: copy it into the public string
		static String copy_string(const Pelk::String &s) {
			return String(s.get(), s.size());
		}

		bool setEnvironment(const char *name, const char *value) {
			return Pelk::System::setEnvironment(name, value);
		}
		bool setEnvironment(const String &name, const String &value) {
			return Pelk::System::setEnvironment(name.get(), value.get());
		}

		String getEnvironment(const char *name) {
			// The temporary lives to the end of this full expression, so copy_string has read it
			// before it is destroyed.
			return copy_string(Pelk::System::getEnvironment(name));
		}
		String getEnvironment(const String &name) {
			return copy_string(Pelk::System::getEnvironment(name.get()));
		}

		// The handle is passed on as an opaque pointer and not recorded here, so the caller must
		// keep it for getFunction and closeLibrary.
		void *loadLibrary(const char *name) {
			return Pelk::System::loadLibrary(name);
		}
		void *loadLibrary(const String &name) {
			return Pelk::System::loadLibrary(name.get());
		}
		void *getFunction(void *handle, const char *name) {
			return Pelk::System::getFunction(handle, name);
		}
		void *getFunction(void *handle, const String &name) {
			return Pelk::System::getFunction(handle, name.get());
		}
		void closeLibrary(void *handle) {
			Pelk::System::closeLibrary(handle);
		}

		bool exec(const char *command, bool wait) {
			return Pelk::System::exec(command, wait);
		}
		bool exec(const String &command, bool wait) {
			return Pelk::System::exec(command.get(), wait);
		}

		bool open(const char *name) {
			return Pelk::System::open(name);
		}
		bool open(const String &name) {
			return Pelk::System::open(name.get());
		}

		uint32_t getThreadID() {
			return Pelk::System::getThreadID();
		}

	} // namespace System

} // namespace Norvane
