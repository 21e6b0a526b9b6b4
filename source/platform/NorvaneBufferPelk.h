// Records of the public Buffer and BufferTable: objects made by a device,
// never built by the handle.
#pragma once

#include <foundation/PelkBuffer.h>
#include <platform/NorvaneBuffer.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Buffer::BufferImpl : HandleImpl<Buffer, Pelk::Buffer> { };
	struct BufferImpl : HandleWrapper<Buffer> { };

	struct BufferTable::BufferTableImpl : HandleImpl<BufferTable, Pelk::BufferTable> { };
	struct BufferTableImpl : HandleWrapper<BufferTable> { };

} // namespace Norvane
