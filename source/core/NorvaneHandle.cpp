// Failed invariant checks of the public handles (debug build only).
#include <cassert>
#include <cstdio>

#include "NorvaneHandlePelk.h"

#ifndef NDEBUG

namespace Norvane {

	void handle_check_failed(const char *condition, const char *format, const char *name, const char *file, uint32_t line, const char *function) {
		// the message names the class at run time, so the report is made here,
		// in the form of the other checks: condition && "message"
		char message[256];
		snprintf(message, sizeof(message), format, name);
		char text[512];
		snprintf(text, sizeof(text), "%s && \"%s\"", condition, message);
		__assert_fail(text, file, line, function);
	}

} // namespace Norvane

#endif
