// Collects the log lines of a test scope: those of the level given (Error by
// default) and more severe ones. No line is printed while it lives; the
// callback in place before is restored after.
#pragma once

#include <string>
#include <vector>

#include <core/PelkLog.h>

namespace NorvaneTest {

	struct LogLines {
		explicit LogLines(Pelk::Log::Level level = Pelk::Log::Error) : level(level), callback(Pelk::Log::getCallback()), data(Pelk::Log::getCallbackData()) {
			Pelk::Log::setCallback(collect, this);
		}
		~LogLines() { Pelk::Log::setCallback(callback, data); }

		LogLines(const LogLines&) = delete;
		LogLines &operator=(const LogLines&) = delete;

		std::string text() const {
			std::string ret;
			for(const std::string &line : lines) ret += line;
			return ret;
		}

		static bool collect(Pelk::Log::Level level, uint64_t, const char *str, void *data) {
			LogLines *log = static_cast<LogLines*>(data);
			if(level <= log->level) log->lines.push_back(str);
			return true;
		}

		std::vector<std::string> lines;
		Pelk::Log::Level level;
		Pelk::Log::Callback *callback;
		void *data;
	};

	using ErrorLines = LogLines;

	/// The Error lines a call logs.
	template <class Call> std::string errorsOf(Call call) {
		LogLines log;
		call();
		return log.text();
	}

} // namespace NorvaneTest
