// Record and converters of the public Blob.
#pragma once

#include <core/NorvaneBlob.h>
#include <core/PelkBlob.h>

#include "NorvaneStreamPelk.h"

namespace Norvane {

	// clonePtr and NR(const Pelk::Blob&) build the new blob with Pelk::Blob's
	// copy constructor, which takes the content over
	struct Blob::BlobImpl : HandleImpl<Blob, Pelk::Blob, Stream> {
		static constexpr bool Copyable = true;
		static constexpr bool Allocate = true;
	};
	struct BlobImpl : HandleWrapper<Blob> { };

} // namespace Norvane
