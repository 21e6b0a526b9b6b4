// Record and converters of the public Date.
#pragma once

#include <core/NorvaneDate.h>
#include <core/PelkTime.h>

#include "NorvaneHandlePelk.h"

namespace Norvane {

	struct Date::DateImpl : HandleImpl<Date, Pelk::Date> {
		static constexpr bool Copyable = true;
	};
	struct DateImpl : HandleWrapper<Date> { };

} // namespace Norvane
