// Record of the public Query: objects made by a device, never built by the handle.
#pragma once

#include <foundation/PelkQuery.h>
#include <platform/NorvaneQuery.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Query::QueryImpl : HandleImpl<Query, Pelk::Query> { };
	struct QueryImpl : HandleWrapper<Query> { };

} // namespace Norvane
