// Process-wide log of the library.
#pragma once

#include <cstdarg>

#include "NorvaneBase.h"

namespace Norvane {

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

		/// Receives every message first: level, microseconds since the first
		/// message, text, user data. Returning true takes the message. It runs
		/// under the log's lock and must not log.
		using Callback = bool(Level level, uint64_t time, const char *str, void *data);

		NORVANE_API void setLevel(Level level);
		NORVANE_API Level getLevel();

		NORVANE_API void setCallback(Callback *callback, void *data);
		NORVANE_API Callback *getCallback();
		NORVANE_API void *getCallbackData();

		NORVANE_API void lockCallback();
		NORVANE_API void unlockCallback();

		NORVANE_API void print(Level level, const char *str);
		NORVANE_API void printf(Level level, const char *format, ...) __attribute__((format(printf, 2, 3)));
		NORVANE_API void vprintf(Level level, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

		NORVANE_API void printe(Level level, const char *str);
		NORVANE_API void printef(Level level, const char *format, ...) __attribute__((format(printf, 2, 3)));
		NORVANE_API void vprintef(Level level, const char *format, va_list args) __attribute__((format(printf, 2, 0)));

		NORVANE_API void print(const char *str);
		NORVANE_API void printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
		NORVANE_API void vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

	} // namespace Log

} // namespace Norvane
