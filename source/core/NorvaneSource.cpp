// Public Source: forwards to the implementation source of its own record, and
// bridges the public callbacks to the implementation layer.
#include "NorvaneSourcePelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_DERIVED(Source, Stream)

	// the application's callbacks, reached through the bridges below
	static Source::OpenCallback *open_callback = nullptr;
	static Source::IsCallback *is_callback = nullptr;

	// The stream the public callback returns: an open one is handed to the
	// source, which deletes it, so the handles stop owning it.
	static Pelk::Stream *open_bridge(const char *name, void *data) {
		// A second guard, since setCallback() with a null function also unhooks this bridge.
		if(open_callback == nullptr) return nullptr;
		Stream stream = open_callback(name, data);
		auto &record = StreamImpl::record(stream);
		// isValid() comes first because ptr is followed right after it. A stream that is not open
		// keeps its owner mark, so it is left to its handles and the source gets null.
		if(!record.isValid() || !record.ptr->isOpened()) return nullptr;
		// Has to happen before the return: the local handle is destroyed there, and with the mark
		// still set it could delete the stream whose pointer is being handed out.
		record.setOwner(false);
		return record.ptr;
	}

	static bool is_bridge(const char *name, void *data) {
		return (is_callback && is_callback(name, data));
	}

	// construct() has to set up the source record before ref() can reach a source through it. The
	// result of setData() is not passed on here; a caller who needs it sets the data in a separate
	// call.
	Source::Source(const uint8_t *data, size_t size, const char *name) : Stream(VoidImpl()) {
		HandleWrapper<Source>::construct(*this);
		SourceImpl::ref(*this).setData(data, size, name);
	}

	bool Source::setData(const uint8_t *data, size_t size, const char *name) {
		return SourceImpl::ref(*this).setData(data, size, name);
	}

	bool Source::open(const char *name, bool callback, bool write) {
		return SourceImpl::ref(*this).open(name, callback, write);
	}
	bool Source::open(const String &name, bool callback, bool write) {
		return SourceImpl::ref(*this).open(StringImpl::PL(name).get(), callback, write);
	}
	void Source::close() {
		SourceImpl::ref(*this).close();
	}

	void Source::setName(const char *name, size_t offset, size_t size) {
		SourceImpl::ref(*this).setName(name, offset, size);
	}
	void Source::setName(const String &name, size_t offset, size_t size) {
		SourceImpl::ref(*this).setName(StringImpl::PL(name), offset, size);
	}

	bool Source::isSource(const char *name) {
		return Pelk::Source::isSource(name);
	}
	bool Source::isSource(const String &name) {
		return Pelk::Source::isSource(StringImpl::PL(name).get());
	}
	uint64_t Source::getMTime(const char *name) {
		return Pelk::Source::getMTime(name);
	}
	size_t Source::getSize(const char *name) {
		return Pelk::Source::getSize(name);
	}

	// Clears the second callback as well, so that one installed earlier cannot answer beside a
	// different opener.
	void Source::setCallback(OpenCallback *open_func, void *data) {
		open_callback = open_func;
		is_callback = nullptr;
		Pelk::Source::setCallback((open_func) ? open_bridge : nullptr, data);
	}

	// The pointers are stored before the bridges are installed, so a bridge that runs finds its
	// target. Both bridges go in together or, with a null open_func, neither does.
	void Source::setCallback(OpenCallback *open_func, IsCallback *is_func, void *data) {
		open_callback = open_func;
		is_callback = is_func;
		if(open_func) Pelk::Source::setCallback(open_bridge, is_bridge, data);
		else Pelk::Source::setCallback(nullptr, nullptr, data);
	}

	// Answers from the pointer kept here, since the implementation is given just the bridges. The
	// data pointer goes through unchanged, which is why getCallbackData() can ask the
	// implementation.
	Source::OpenCallback *Source::getOpenCallback() {
		return open_callback;
	}
	Source::IsCallback *Source::getIsCallback() {
		return is_callback;
	}
	void *Source::getCallbackData() {
		return Pelk::Source::getCallbackData();
	}

} // namespace Norvane
