// Record and converters of the public Stream. The derived stream classes
// name Stream as the base of their records:
//     struct Blob::BlobImpl : HandleImpl<Blob, Pelk::Blob, Stream> { ... };
#pragma once

#include <core/NorvaneStream.h>
#include <core/PelkStream.h>

#include "NorvaneHandlePelk.h"

namespace Norvane {

	// the implementation stream is abstract: a Stream handle never creates one
	struct Stream::StreamImpl : HandleImpl<Stream, Pelk::Stream> { };
	struct StreamImpl : HandleWrapper<Stream> { };

} // namespace Norvane
