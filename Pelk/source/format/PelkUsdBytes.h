// Bounds of the USD crate readers: what a stream still holds, checked before
// an array of a stated count is allocated.
#pragma once

#include <core/PelkStream.h>

namespace Pelk {

	namespace UsdBytes {

		/// Bytes left after the position.
		inline size_t remaining(Stream &stream) {
			size_t size = stream.getSize(), pos = stream.tell();
			return (pos < size) ? size - pos : 0;
		}

		/// Whether count elements of size bytes fit what the stream still holds.
		inline bool fits(Stream &stream, uint64_t count, size_t size) {
			if(count > Maxu32 / 2) return false;
			return (count * size <= remaining(stream));
		}

		/// Whether count integers fit what a compressed block of what remains
		/// can decode to: two code bits each, LZ4 expanding at most 255 times.
		inline bool fits_compressed(Stream &stream, uint64_t count) {
			if(count > Maxu32 / 32) return false;
			return (count / 4 <= (uint64_t)remaining(stream) * 255 + 16);
		}

	} // namespace UsdBytes

} // namespace Pelk
