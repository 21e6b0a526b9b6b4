/*
 * Handles the memory around a document parse: it detaches strings from borrowed storage, brings
 * text into zero-ended Allocator buffers, converts text with a byte-order mark and reports a
 * failed parse. The buffer functions hand back the block's size along with it, because
 * Allocator::free() takes both. Running out of memory gives null from the copying and reading
 * functions, but throws from convertBom().
 */
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkDocument.h"
#include "PelkParser.h"

namespace Pelk {

	namespace Document {

		void own(String &s) {
			if(s.allocator() || s.get() == null_data) return;
			// The copy is made while s still points at the borrowed text; forget() then drops that
			// pointer without writing to the buffer.
			String temp(s.get(), s.size());
			forget(s);
			s.move(std::move(temp));
		}

		bool hasBom(const char *str, size_t size) {
			// Two bytes are compared by hand so that Parser::isBom() is not given a text shorter
			// than three; a single byte is never a mark.
			if(size == 0 || size >= 3) return Parser::isBom(str);
			const uint8_t *s = (const uint8_t*)str;
			return (size == 2 && ((s[0] == 0xff && s[1] == 0xfe) || (s[0] == 0xfe && s[1] == 0xff)));
		}

		void convertBom(const char *str, size_t size, String &dest) {
			if(size == 0) {
				Parser::readBom(str, dest);
				return;
			}
			// UTF-16 runs to a zero unit: the copy ends in zeros for any unit width
			char *buffer = (char*)Allocator::allocate(size + ZeroSize);
			if(buffer == nullptr) throw std::bad_alloc();
			memcpy(buffer, str, size);
			memset(buffer + size, 0, ZeroSize);
			try {
				Parser::readBom(buffer, dest);
			} catch(...) {
				Allocator::free(buffer, size + ZeroSize);
				throw;
			}
			Allocator::free(buffer, size + ZeroSize);
		}

		char *copyText(const char *str, size_t length, size_t &size) {
			size = length + 1;
			char *buffer = (char*)Allocator::allocate(size);
			if(buffer == nullptr) return nullptr;
			memcpy(buffer, str, length);
			buffer[length] = 0;
			return buffer;
		}

		char *readStream(Stream &stream, size_t &size) {
			// With an exact getSize() the buffer never grows: 100 bytes give a size of 65637, and
			// after they are read the test 100 + 65536 >= 65637 still fails.
			size = stream.getSize() + ReadSize + 1;
			char *buffer = (char*)Allocator::allocate(size);
			size_t length = 0;
			// grows the buffer to new_size bytes; on failure the buffer is given back
			auto grow = [&](size_t new_size) {
				char *ret = (char*)Allocator::reallocate(buffer, size, new_size);
				if(ret == nullptr) Allocator::free(buffer, size);
				buffer = ret;
				size = new_size;
			};
			while(buffer && stream.isAvailable()) {
				if(length + ReadSize >= size) {
					grow(3 * (length + ReadSize) / 2 + 1);
					if(buffer == nullptr) break;
				}
				size_t ret = stream.read(buffer + length, ReadSize);
				if(ret == 0) break;
				length += ret;
			}
			// A read can leave less room than the zeros need: 65536 bytes in a block of 65537 grow
			// it to 65540.
			if(buffer && length + ZeroSize > size) grow(length + ZeroSize);
			if(buffer == nullptr) return nullptr;
			memset(buffer + length, 0, ZeroSize);
			return buffer;
		}

		void logError(const char *name, const String &message, uint32_t line, const char *bound, const char *pos, const char *end) {
			// as Parser::readLine without escape, but never past end
			const char *s = (pos < bound) ? bound : pos;
			while(s > bound && s[-1] != '\n') s--;
			while(s < end && Parser::isSpace((uint8_t)*s)) s++;
			// no longer than the log line that carries it
			if(end - s > (ptrdiff_t)Log::BufferSize) end = s + Log::BufferSize;
			// The line ends at a newline, a zero byte or the limit, whichever comes first.
			const char *e = s;
			while(e < end && *e != 0 && *e != '\n') e++;
			StringStack<1024> text;
			for(; s < e; s++) {
				if(*s != '\r') text.append(*s);
			}
			Log::printf(Log::Error, "%s::create(): %s%u: %s\n", name, message.get(), line, text.get());
		}

	} // namespace Document

} // namespace Pelk
