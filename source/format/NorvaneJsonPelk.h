// Record and converters of the public Json.
#pragma once

#include <format/NorvaneJson.h>
#include <format/PelkJson.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	// nodes come from the node pool of the implementation class; clonePtr and
	// NR(const Pelk::Json&) make a deep copy
	struct Json::JsonImpl : HandleImpl<Json, Pelk::Json> {
		static constexpr bool Copyable = true;
	};
	struct JsonImpl : HandleWrapper<Json> { };

} // namespace Norvane
