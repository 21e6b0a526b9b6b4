/*
 * Turns messages into time-stamped, optionally coloured lines on stderr or stdout, after offering
 * each one to an application callback. The formatting functions write into a stack buffer and end
 * in one of the two print functions, which hold the lock from taking the time to flushing the
 * stream. That lock covers the time origin, the colour detection and the carriage state. Levelled
 * messages above the current level are discarded before formatting when no callback is installed.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "PelkLog.h"

namespace Pelk {

	namespace Log {

		static constinit SpinLock lock;
		static Level level = Verbose;
		static Callback *callback = nullptr;
		static void *callback_data = nullptr;
		// True when the last printed text began with a carriage return, so its line may still be
		// open.
		static bool is_carriage = false;
		static bool initialized = false;
		static bool color_term = false;
		// Atomic because is_dropped() reads it without the lock; origin is stored before it is
		// set.
		static constinit Atomici32 has_origin(0);
		static uint64_t origin = 0;

		// Both tables are indexed by Level, so their order must follow the enum; a null colour
		// prints plain.
		static const char *const levels[NumLevels] = { "F: ", "E: ", "W: ", "M: ", "V: ", "" };
		static const char *const colors[NumLevels] = { "\33[01;35m", "\33[01;31m", "\33[01;33m", nullptr, nullptr, nullptr };
		static const char *const color_reset = "\33[m";

		// microseconds since the first message; the caller holds the lock
		static uint64_t get_time() {
			struct timeval tv;
			gettimeofday(&tv, nullptr);
			uint64_t now = (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
			if(has_origin.get() == 0) {
				origin = now;
				has_origin.set(1);
			}
			// A wall clock set back before the origin yields 0 instead of a wrapped huge value.
			return (now > origin) ? now - origin : 0;
		}

		static void end_carriage(FILE *stream, const char *str) {
			if(is_carriage && str[0] != '\r') fputs("\n", stream);
		}

		// Stamps below one hour are 11 characters wide, so texts line up: 1500 us gives "  1.50
		// ms: ", while 3725042000 us gives "1:02:05.042: ".
		void format_time(char *dest, size_t size, uint64_t t) {
			uint32_t s = (uint32_t)(t / 1000000u);
			uint32_t us = (uint32_t)(t % 1000000u);
			uint32_t ms = us / 1000u;
			if(s >= 3600) snprintf(dest, size, "%u:%02u:%02u.%03u: ", s / 3600u, (s % 3600u) / 60u, s % 60u, ms);
			else if(s >= 60) snprintf(dest, size, "%2u:%02u.%03u: ", s / 60u, s % 60u, ms);
			else if(s >= 1) snprintf(dest, size, " %2u.%03u s: ", s, ms);
			else if(us >= 1000) snprintf(dest, size, "%3u.%02u ms: ", ms, (us % 1000u) / 10u);
			else snprintf(dest, size, "   %3u us: ", us);
		}

		void setLevel(Level l) {
			level = l;
		}
		Level getLevel() {
			return level;
		}

		// Takes no lock itself: swap between lockCallback() and unlockCallback(), or print() may
		// pair the new function with the old data.
		void setCallback(Callback *c, void *data) {
			callback = c;
			callback_data = data;
		}
		Callback *getCallback() {
			return callback;
		}
		void *getCallbackData() {
			return callback_data;
		}

		void lockCallback() {
			lock.lock();
		}
		void unlockCallback() {
			lock.unlock();
		}

		void print(Level l, const char *str) {
			if(str == nullptr) str = "";
			if((uint32_t)l >= NumLevels) l = Unknown;
			AtomicLock guard(lock);
			uint64_t time = get_time();
			// Runs under the lock and before the level test; a Fatal message taken here does not
			// abort.
			if(callback && callback(l, time, str, callback_data)) return;
			if(l > level) return;
			if(!initialized) {
				const char *term = getenv("TERM");
				color_term = (term != nullptr && strcmp(term, "dumb") != 0);
				initialized = true;
			}
			FILE *stream = (l <= Error) ? stderr : stdout;
			if(stream == nullptr) return;
			const char *color = (color_term) ? colors[l] : nullptr;
			if(color) fputs(color, stream);
			end_carriage(stream, str);
			char stamp[64];
			format_time(stamp, sizeof(stamp), time);
			fputs(levels[l], stream);
			fputs(stamp, stream);
			fputs(str, stream);
			if(color) fputs(color_reset, stream);
			fflush(stream);
			// Fatal is 0, so no level setting filters it out before this point.
			if(l == Fatal) abort();
			is_carriage = (str[0] == '\r');
		}

		// A message that nobody will see is not formatted; it still fixes the
		// time origin when it is the first one.
		static bool is_dropped(Level l) {
			if(callback != nullptr || l <= level) return false;
			// Unlocked first look; get_time() tests again under the lock, so two racing threads
			// set one origin.
			if(has_origin.get() == 0) {
				AtomicLock guard(lock);
				get_time();
			}
			return true;
		}

		void vprintf(Level l, const char *format, va_list args) {
			if(is_dropped(l)) return;
			char buffer[BufferSize];
			vsnprintf(buffer, sizeof(buffer), format, args);
			print(l, buffer);
		}
		void printf(Level l, const char *format, ...) {
			va_list args;
			va_start(args, format);
			vprintf(l, format, args);
			va_end(args);
		}

		void printe(Level l, const char *str) {
			int error = errno;
			if(error == 0) {
				print(l, str);
				return;
			}
			char description[256];
			// The GNU variant returns the text, which need not be in description.
			const char *text = strerror_r(error, description, sizeof(description));
			char buffer[BufferSize];
			snprintf(buffer, sizeof(buffer), "%s%s\n", (str) ? str : "", text);
			print(l, buffer);
		}
		void vprintef(Level l, const char *format, va_list args) {
			if(is_dropped(l)) return;
			int error = errno;
			char buffer[BufferSize];
			vsnprintf(buffer, sizeof(buffer), format, args);
			// Formatting may change errno, and printe() reads it again.
			errno = error;
			printe(l, buffer);
		}
		void printef(Level l, const char *format, ...) {
			va_list args;
			va_start(args, format);
			vprintef(l, format, args);
			va_end(args);
		}

		void print(const char *str) {
			if(str == nullptr) str = "";
			AtomicLock guard(lock);
			uint64_t time = get_time();
			// Plain text has no level of its own, so the callback receives Unknown and setLevel()
			// has no effect here.
			if(callback && callback(Unknown, time, str, callback_data)) return;
			end_carriage(stdout, str);
			fputs(str, stdout);
			fflush(stdout);
			is_carriage = (str[0] == '\r');
		}
		void vprintf(const char *format, va_list args) {
			char buffer[BufferSize];
			vsnprintf(buffer, sizeof(buffer), format, args);
			print(buffer);
		}
		void printf(const char *format, ...) {
			va_list args;
			va_start(args, format);
			vprintf(format, args);
			va_end(args);
		}

	} // namespace Log

} // namespace Pelk
