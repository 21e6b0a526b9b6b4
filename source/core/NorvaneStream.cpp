// Public Stream: forwards every operation to the implementation stream.
#include "NorvaneStreamPelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE(Stream)

	// the stream of a handle that reaches a live object, without creating one
	static const Pelk::Stream *live(const Stream &stream) {
		// Looks at the record alone, where the forwarding methods go through ref(). The null
		// result is what lets the state queries below answer for an empty handle.
		const auto &record = StreamImpl::record(stream);
		return (record.isValid()) ? record.ptr : nullptr;
	}

	// Copies the text into a public string, so the implementation's result, often a temporary of
	// the calling statement, may go away afterwards. The size is passed along, so the length is
	// not worked out again from the first zero byte.
	static String to_public(const Pelk::String &str) {
		return String(str.get(), str.size());
	}

	// The stream that comes out of the implementation's move() gets a handle of its own. Nothing
	// here clears this handle, so it still refers to the stream object it had before.
	Stream Stream::move() {
		return HandleWrapper<Stream>::NR(StreamImpl::ref(*this).move(), true);
	}

	// Asking an empty handle is allowed and gives false, because the null test stops the
	// expression before the call. The two queries after this one work the same way.
	bool Stream::isOpened() const {
		const Pelk::Stream *stream = live(*this);
		return (stream && stream->isOpened());
	}
	bool Stream::isMapped() const {
		const Pelk::Stream *stream = live(*this);
		return (stream && stream->isMapped());
	}
	bool Stream::isAvailable() const {
		const Pelk::Stream *stream = live(*this);
		return (stream && stream->isAvailable());
	}
	// From here on the methods use ref(), not live(): there is no fallback value for a handle
	// without a stream, so a caller who is not sure asks isOpened() first.
	size_t Stream::getSize() const {
		return StreamImpl::ref(*this).getSize();
	}
	String Stream::getName() const {
		return StringImpl::NR(StreamImpl::ref(*this).getName());
	}

	size_t Stream::tell() {
		return StreamImpl::ref(*this).tell();
	}
	bool Stream::seek(size_t offset) {
		return StreamImpl::ref(*this).seek(offset);
	}
	bool Stream::seekBack(size_t offset) {
		return StreamImpl::ref(*this).seekBack(offset);
	}
	// The offset is signed here, so seekCur(-4) passes -4 on. seek() and seekBack() take size_t,
	// where the same -4 would turn into a huge positive offset.
	bool Stream::seekCur(int64_t offset) {
		return StreamImpl::ref(*this).seekCur(offset);
	}

	const uint8_t *Stream::getData() const {
		return StreamImpl::ref(*this).getData();
	}

	// The count comes back as the implementation reports it: a short one is neither retried nor
	// turned into an error here, so the caller compares it with size. The same goes for write().
	size_t Stream::read(void *dest, size_t size) {
		return StreamImpl::ref(*this).read(dest, size);
	}
	size_t Stream::write(const void *src, size_t size) {
		return StreamImpl::ref(*this).write(src, size);
	}
	bool Stream::flush() {
		return StreamImpl::ref(*this).flush();
	}

	// numbers

	int8_t Stream::readi8(bool *status) { return StreamImpl::ref(*this).readi8(status); }
	// Each bit pattern is a legal number, so the value alone cannot show that a read failed;
	// status is the channel for that. This holds for all the number reads, with and without the
	// suffix.
	uint8_t Stream::readu8(bool *status) { return StreamImpl::ref(*this).readu8(status); }
	int16_t Stream::readi16(bool *status) { return StreamImpl::ref(*this).readi16(status); }
	uint16_t Stream::readu16(bool *status) { return StreamImpl::ref(*this).readu16(status); }
	int32_t Stream::readi32(bool *status) { return StreamImpl::ref(*this).readi32(status); }
	uint32_t Stream::readu32(bool *status) { return StreamImpl::ref(*this).readu32(status); }
	int64_t Stream::readi64(bool *status) { return StreamImpl::ref(*this).readi64(status); }
	uint64_t Stream::readu64(bool *status) { return StreamImpl::ref(*this).readu64(status); }
	float Stream::readf32(bool *status) { return StreamImpl::ref(*this).readf32(status); }
	double Stream::readf64(bool *status) { return StreamImpl::ref(*this).readf64(status); }

	// Nothing in this layer records which type was written, so the reading side has to call the
	// methods of the same widths in the same order.
	bool Stream::writei8(int8_t value) { return StreamImpl::ref(*this).writei8(value); }
	bool Stream::writeu8(uint8_t value) { return StreamImpl::ref(*this).writeu8(value); }
	bool Stream::writei16(int16_t value) { return StreamImpl::ref(*this).writei16(value); }
	bool Stream::writeu16(uint16_t value) { return StreamImpl::ref(*this).writeu16(value); }
	bool Stream::writei32(int32_t value) { return StreamImpl::ref(*this).writei32(value); }
	bool Stream::writeu32(uint32_t value) { return StreamImpl::ref(*this).writeu32(value); }
	bool Stream::writei64(int64_t value) { return StreamImpl::ref(*this).writei64(value); }
	bool Stream::writeu64(uint64_t value) { return StreamImpl::ref(*this).writeu64(value); }
	bool Stream::writef32(float value) { return StreamImpl::ref(*this).writef32(value); }
	bool Stream::writef64(double value) { return StreamImpl::ref(*this).writef64(value); }

	// These have implementation calls of their own and are not built from the plain ones here;
	// pair a read with the write of the same suffix.
	uint32_t Stream::readu32e(bool *status) { return StreamImpl::ref(*this).readu32e(status); }
	uint64_t Stream::readu64e(bool *status) { return StreamImpl::ref(*this).readu64e(status); }
	int32_t Stream::readi32e(bool *status) { return StreamImpl::ref(*this).readi32e(status); }
	int64_t Stream::readi64e(bool *status) { return StreamImpl::ref(*this).readi64e(status); }
	bool Stream::writeu32e(uint32_t value) { return StreamImpl::ref(*this).writeu32e(value); }
	bool Stream::writeu64e(uint64_t value) { return StreamImpl::ref(*this).writeu64e(value); }
	bool Stream::writei32e(int32_t value) { return StreamImpl::ref(*this).writei32e(value); }
	bool Stream::writei64e(int64_t value) { return StreamImpl::ref(*this).writei64e(value); }

	// strings and text

	bool Stream::writeString(const String &str) {
		// Hands over the string object, so its length goes along. The overload for C strings
		// spares its callers a temporary String.
		return StreamImpl::ref(*this).writeString(StringImpl::PL(str));
	}
	bool Stream::writeString(const char *str) {
		return StreamImpl::ref(*this).writeString(str);
	}
	// An empty result can be a real empty string as well as a failed read; status tells them
	// apart.
	String Stream::readString(bool *status) {
		return to_public(StreamImpl::ref(*this).readString(status));
	}
	// The terminator is not kept by this layer: what is written with ';' has to be read with
	// readString(';').
	bool Stream::writeString(const String &str, char term) {
		return StreamImpl::ref(*this).writeString(StringImpl::PL(str), term);
	}
	bool Stream::writeString(const char *str, char term) {
		return StreamImpl::ref(*this).writeString(str, term);
	}
	String Stream::readString(char term, bool *status, uint32_t size) {
		return to_public(StreamImpl::ref(*this).readString(term, status, size));
	}

	bool Stream::puts(const char *str) {
		return StreamImpl::ref(*this).puts(str);
	}
	bool Stream::puts(const String &str) {
		return StreamImpl::ref(*this).puts(StringImpl::PL(str));
	}
	// args is used up by the call; a caller who needs the arguments again takes a va_copy first.
	bool Stream::vprintf(const char *format, va_list args) {
		return StreamImpl::ref(*this).vprintf(format, args);
	}
	bool Stream::printf(const char *format, ...) {
		va_list args;
		va_start(args, format);
		// The result is held in a variable because va_end() has to run in this function before it
		// returns.
		bool ret = StreamImpl::ref(*this).vprintf(format, args);
		va_end(args);
		return ret;
	}
	String Stream::gets(bool *status) {
		return to_public(StreamImpl::ref(*this).gets(status));
	}

	String Stream::readToken(bool *status) {
		return to_public(StreamImpl::ref(*this).readToken(status));
	}
	// The implementation writes straight into the string of dest, without the extra copy the
	// by-value form makes, which suits loops. The result says whether a token was read, so an
	// empty dest needs no guessing.
	bool Stream::readToken(String &dest, bool clear) {
		return StreamImpl::ref(*this).readToken(StringImpl::PL(dest), clear);
	}
	String Stream::readLine(bool *status) {
		return to_public(StreamImpl::ref(*this).readLine(status));
	}
	// Mind the order of the two flags: the second argument is empty here, but clear in
	// readToken(), so readLine(dest, true) does not set clear.
	bool Stream::readLine(String &dest, bool empty, bool clear) {
		return StreamImpl::ref(*this).readLine(StringImpl::PL(dest), empty, clear);
	}

	// copying

	size_t Stream::readStream(Stream &dest, size_t size, bool *status) {
		// Data goes from this stream to dest; writeStream() goes the other way, from src to this
		// one. Both handles have to reach a stream, as both pass through ref().
		return StreamImpl::ref(*this).readStream(StreamImpl::ref(dest), size, status);
	}
	size_t Stream::writeStream(Stream &src, size_t size, bool *status) {
		return StreamImpl::ref(*this).writeStream(StreamImpl::ref(src), size, status);
	}

	// compressed blocks

	size_t Stream::writeZip(const void *src, size_t size, int32_t level) {
		// The caller picks the level here, while the Fast and Best forms take none. The same split
		// holds for the Lz4 calls.
		return StreamImpl::ref(*this).writeZip(src, size, level);
	}
	size_t Stream::writeZipFast(const void *src, size_t size) {
		return StreamImpl::ref(*this).writeZipFast(src, size);
	}
	size_t Stream::writeZipBest(const void *src, size_t size) {
		return StreamImpl::ref(*this).writeZipBest(src, size);
	}
	// dest is a bare pointer and its room is not checked here, so the caller guarantees size
	// bytes. The block has to come from one of the writeZip calls, not from writeLz4.
	size_t Stream::readZip(void *dest, size_t size) {
		return StreamImpl::ref(*this).readZip(dest, size);
	}
	size_t Stream::writeLz4(const void *src, size_t size, int32_t level) {
		return StreamImpl::ref(*this).writeLz4(src, size, level);
	}
	size_t Stream::writeLz4Fast(const void *src, size_t size) {
		return StreamImpl::ref(*this).writeLz4Fast(src, size);
	}
	size_t Stream::writeLz4Best(const void *src, size_t size) {
		return StreamImpl::ref(*this).writeLz4Best(src, size);
	}
	size_t Stream::readLz4(void *dest, size_t size) {
		return StreamImpl::ref(*this).readLz4(dest, size);
	}

	// This stream receives the decoded data, while in encodeZip() it is the source and the
	// argument receives. A round trip is therefore a.encodeZip(b, ...) followed, once b is back at
	// its start, by c.decodeZip(b, ...). Only this decoder takes a window and a limit.
	size_t Stream::decodeZip(Stream &src, size_t size, bool *status, int32_t window, size_t limit) {
		return StreamImpl::ref(*this).decodeZip(StreamImpl::ref(src), size, status, window, limit);
	}
	size_t Stream::encodeZip(Stream &dest, size_t size, bool *status, int32_t level) {
		return StreamImpl::ref(*this).encodeZip(StreamImpl::ref(dest), size, status, level);
	}
	size_t Stream::encodeZipFast(Stream &dest, size_t size, bool *status) {
		return StreamImpl::ref(*this).encodeZipFast(StreamImpl::ref(dest), size, status);
	}
	size_t Stream::encodeZipBest(Stream &dest, size_t size, bool *status) {
		return StreamImpl::ref(*this).encodeZipBest(StreamImpl::ref(dest), size, status);
	}
	size_t Stream::decodeLz4(Stream &src, size_t size, bool *status) {
		return StreamImpl::ref(*this).decodeLz4(StreamImpl::ref(src), size, status);
	}
	// status stands before level here, so a caller who wants to choose a level has to fill in the
	// status argument too.
	size_t Stream::encodeLz4(Stream &dest, size_t size, bool *status, int32_t level) {
		return StreamImpl::ref(*this).encodeLz4(StreamImpl::ref(dest), size, status, level);
	}
	size_t Stream::encodeLz4Fast(Stream &dest, size_t size, bool *status) {
		return StreamImpl::ref(*this).encodeLz4Fast(StreamImpl::ref(dest), size, status);
	}
	size_t Stream::encodeLz4Best(Stream &dest, size_t size, bool *status) {
		return StreamImpl::ref(*this).encodeLz4Best(StreamImpl::ref(dest), size, status);
	}

} // namespace Norvane
