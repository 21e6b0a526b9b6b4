/*
 * Passes the public log calls on to Pelk::Log, casting the level value by value. The callback is
 * the one part with state here: setCallback() keeps the public callback and its data in statics
 * and installs forward_callback(), through which the implementation layer reaches them. Nothing
 * else is stored, so the level and the output stay those of the implementation layer.
 */
#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneLog.h>
#include <core/PelkLog.h>

namespace Norvane {

	namespace Log {

		static_assert((uint32_t)Fatal == (uint32_t)Pelk::Log::Fatal && (uint32_t)Unknown == (uint32_t)Pelk::Log::Unknown);
		static_assert((uint32_t)NumLevels == (uint32_t)Pelk::Log::NumLevels);
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Log::Level, Pelk::Log::Level, Fatal, Error, Warning, Message, Verbose, Unknown, NumLevels);

		static Callback *public_callback = nullptr;
		static void *public_callback_data = nullptr;

		// A callback set on the implementation layer itself stays behind the
		// public one: it gets the lines the public one does not take, and is put
		// back when the public one is removed.
		static Pelk::Log::Callback *inner_callback = nullptr;
		static void *inner_callback_data = nullptr;

		// Returns true as soon as one callback takes the line, false when both decline or are
		// unset. The last argument goes unused, as each callback gets its own data pointer from
		// the statics.
		static bool forward_callback(Pelk::Log::Level level, uint64_t time, const char *str, void*) {
			Callback *callback = public_callback;
			if(callback && callback((Level)level, time, str, public_callback_data)) return true;
			return (inner_callback && inner_callback(level, time, str, inner_callback_data));
		}

		void setLevel(Level level) {
			Pelk::Log::setLevel((Pelk::Log::Level)level);
		}
		Level getLevel() {
			return (Level)Pelk::Log::getLevel();
		}

		void setCallback(Callback *callback, void *data) {
			// Once forward_callback is installed it must not be saved as the inner callback, or it
			// would call itself without end. A second setCallback() therefore replaces just the
			// public pair.
			if(Pelk::Log::getCallback() != forward_callback) {
				inner_callback = Pelk::Log::getCallback();
				inner_callback_data = Pelk::Log::getCallbackData();
			}
			public_callback = callback;
			public_callback_data = data;
			if(callback) {
				Pelk::Log::setCallback(forward_callback, nullptr);
			} else {
				Pelk::Log::setCallback(inner_callback, inner_callback_data);
				// Cleared because the implementation layer holds this callback again; the next
				// setCallback() reads it afresh.
				inner_callback = nullptr;
				inner_callback_data = nullptr;
			}
		}
		Callback *getCallback() {
			return public_callback;
		}
		void *getCallbackData() {
			return public_callback_data;
		}

		void lockCallback() {
			Pelk::Log::lockCallback();
		}
		void unlockCallback() {
			Pelk::Log::unlockCallback();
		}

		void print(Level level, const char *str) {
			Pelk::Log::print((Pelk::Log::Level)level, str);
		}
		void vprintf(Level level, const char *format, va_list args) {
			Pelk::Log::vprintf((Pelk::Log::Level)level, format, args);
		}
		// A variadic call can't be handed on as such, so the arguments travel as a va_list to the
		// v form.
		void printf(Level level, const char *format, ...) {
			va_list args;
			va_start(args, format);
			Pelk::Log::vprintf((Pelk::Log::Level)level, format, args);
			va_end(args);
		}

		void printe(Level level, const char *str) {
			Pelk::Log::printe((Pelk::Log::Level)level, str);
		}
		void vprintef(Level level, const char *format, va_list args) {
			Pelk::Log::vprintef((Pelk::Log::Level)level, format, args);
		}
		void printef(Level level, const char *format, ...) {
			va_list args;
			va_start(args, format);
			Pelk::Log::vprintef((Pelk::Log::Level)level, format, args);
			va_end(args);
		}

		void print(const char *str) {
			Pelk::Log::print(str);
		}
		void vprintf(const char *format, va_list args) {
			Pelk::Log::vprintf(format, args);
		}
		void printf(const char *format, ...) {
			va_list args;
			va_start(args, format);
			Pelk::Log::vprintf(format, args);
			va_end(args);
		}

	} // namespace Log

} // namespace Norvane
