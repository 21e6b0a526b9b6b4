// Collects the log lines of a test scope.
#pragma once

#include <string>
#include <vector>

#include <core/PelkLog.h>

namespace NorvaneTest {

	// Takes over the log callback for its lifetime and keeps the text of lines whose level is at
	// most Error; the destructor puts the saved callback and data back, so nested scopes must end
	// in reverse order.
	struct LogLines {
		LogLines() : callback(Pelk::Log::getCallback()), data(Pelk::Log::getCallbackData()) {
			Pelk::Log::setCallback(collect, this);
		}
		~LogLines() { Pelk::Log::setCallback(callback, data); }

		std::string text() const {
			std::string ret;
			for(const std::string &line : lines) ret += line;
			return ret;
		}

		static bool collect(Pelk::Log::Level level, uint64_t, const char *str, void *data) {
			if(level <= Pelk::Log::Error) static_cast<LogLines*>(data)->lines.push_back(str);
			return true;
		}

		std::vector<std::string> lines;
		Pelk::Log::Callback *callback;
		void *data;
	};

} // namespace NorvaneTest
