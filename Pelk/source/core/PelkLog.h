// Process-wide log: levelled, time-stamped lines on the standard streams,
// with an application callback that sees every message first.
#pragma once

#include <cstdarg>

#include "PelkAtomic.h"

namespace Pelk {

	namespace Log {

		enum Level : uint32_t {
			Fatal = 0,
			Error,
			Warning,
			Message,
			Verbose,
			Unknown,
			NumLevels,
		};

		/// Returns true when it has taken the message, which is then not printed.
		using Callback = bool(Level level, uint64_t time, const char *str, void *data);

		/// Messages above this level are not printed (the callback still sees them).
		void setLevel(Level level);
		Level getLevel();

		void setCallback(Callback *callback, void *data);
		Callback *getCallback();
		void *getCallbackData();

		/// Holds back every message while the application swaps the callback.
		void lockCallback();
		void unlockCallback();

		void print(Level level, const char *str);
		void printf(Level level, const char *format, ...) __attribute__((format(printf, 2, 3)));
		void vprintf(Level level, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

		/// Appends the description of the thread's errno when it is set.
		void printe(Level level, const char *str);
		void printef(Level level, const char *format, ...) __attribute__((format(printf, 2, 3)));
		void vprintef(Level level, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

		/// Plain text on the standard output, without level, time or colour.
		void print(const char *str);
		void printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
		void vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

		/// Size of the formatting buffer; longer text is cut to one less.
		constexpr size_t BufferSize = 32768;

		/// Writes the time stamp of a message t microseconds after the first one.
		void format_time(char *dest, size_t size, uint64_t t);

	} // namespace Log

} // namespace Pelk
