// Public Blob: forwards to the implementation blob of its own record.
#include "NorvaneBlobPelk.h"
#include "NorvaneStringPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE_DERIVED(Blob, Stream)

	static String to_public(const Pelk::String &str) {
		// The text is copied together with its length, because str may be a temporary that ends
		// with the caller's statement.
		return String(str.get(), str.size());
	}

	Blob::Blob(const char *name) : Stream(VoidImpl()) {
		// The base is built with VoidImpl, so construct() has to set up this handle before the
		// first ref(). The other constructors keep the same order.
		HandleWrapper<Blob>::construct(*this);
		// A null name skips the call and leaves the name as the new blob has it.
		if(name) BlobImpl::ref(*this).setName(name);
	}

	Blob::Blob(const String &name) : Stream(VoidImpl()) {
		HandleWrapper<Blob>::construct(*this);
		BlobImpl::ref(*this).setName(StringImpl::PL(name));
	}

	Blob::Blob(const uint8_t *data, size_t size, const char *name) : Stream(VoidImpl()) {
		HandleWrapper<Blob>::construct(*this);
		Pelk::Blob &blob = BlobImpl::ref(*this);
		// A constructor cannot return the result of setData(), so it is dropped. Code that must
		// know whether the data was taken calls setData() itself.
		blob.setData(data, size);
		if(name) blob.setName(name);
	}

	// No row count is passed: the implementation receives only the pointer to rows of 256 bytes.
	Blob::Blob(const uint8_t (*rows)[256], const char *name) : Stream(VoidImpl()) {
		HandleWrapper<Blob>::construct(*this);
		Pelk::Blob &blob = BlobImpl::ref(*this);
		if(name) blob.setName(name);
		blob.setData(rows);
	}

	// With move set, the handle is taken out of blob, which is changed although it is declared
	// constant. Otherwise a blob of its own is made and filled from the other's data, so the two
	// handles do not share one object.
	Blob::Blob(const Blob &blob, bool move) : Stream(VoidImpl()) {
		if(move) {
			HandleWrapper<Blob>::take(*this, const_cast<Blob&>(blob));
			return;
		}
		HandleWrapper<Blob>::construct(*this);
		const Pelk::Blob *other = BlobImpl::get(blob);
		if(other) BlobImpl::ref(*this).setData(*other);
		else BlobImpl::ref(*this);
	}

	void Blob::release() {
		BlobImpl::ref(*this).release();
	}
	void Blob::clear() {
		BlobImpl::ref(*this).clear();
	}
	void Blob::setName(const char *name) {
		BlobImpl::ref(*this).setName(name);
	}
	void Blob::setName(const String &name) {
		BlobImpl::ref(*this).setName(StringImpl::PL(name));
	}
	void Blob::setSize(size_t size) {
		BlobImpl::ref(*this).setSize(size);
	}
	void Blob::setCapacity(size_t size) {
		BlobImpl::ref(*this).setCapacity(size);
	}
	size_t Blob::getCapacity() const {
		return BlobImpl::ref(*this).getCapacity();
	}

	bool Blob::setData(const uint8_t *data, size_t size) {
		return BlobImpl::ref(*this).setData(data, size);
	}
	bool Blob::setData(const uint8_t (*rows)[256]) {
		return BlobImpl::ref(*this).setData(rows);
	}
	bool Blob::setData(const Blob &blob) {
		// a handle without a blob counts as a closed blob
		const Pelk::Blob *other = BlobImpl::get(blob);
		// The source is read before ref() on this handle, since ref() may create an object. An
		// empty handle set from itself is thus still seen as empty, cleared and answered with
		// false.
		Pelk::Blob &self = BlobImpl::ref(*this);
		if(other == nullptr) {
			self.clear();
			return false;
		}
		return self.setData(*other);
	}

	uint8_t *Blob::getData() {
		return BlobImpl::ref(*this).getData();
	}
	const uint8_t *Blob::getData() const {
		return BlobImpl::ref(*this).getData();
	}

	String Blob::encodeBase64(size_t size) {
		// The second argument is fixed at Maxu32; public callers control only size.
		return to_public(BlobImpl::ref(*this).encodeBase64(size, Maxu32));
	}
	bool Blob::decodeBase64(const char *str) {
		return BlobImpl::ref(*this).decodeBase64(str);
	}

	// Writes the digest into the caller's array, while the overloads that return a String give it
	// as text.
	void Blob::getMD5(uint32_t *hash, size_t size) {
		BlobImpl::ref(*this).getMD5(hash, size);
	}
	void Blob::getSHA1(uint32_t *hash, size_t size) {
		BlobImpl::ref(*this).getSHA1(hash, size);
	}
	String Blob::getMD5(size_t size) {
		return to_public(BlobImpl::ref(*this).getMD5(size));
	}
	String Blob::getSHA1(size_t size) {
		return to_public(BlobImpl::ref(*this).getSHA1(size));
	}

	String Blob::getMD5(const String &str) {
		// The static forms hash the given text, memory or stream and need no blob object.
		return to_public(Pelk::Blob::getMD5(StringImpl::PL(str)));
	}
	String Blob::getSHA1(const String &str) {
		return to_public(Pelk::Blob::getSHA1(StringImpl::PL(str)));
	}
	String Blob::getMD5(const void *src, size_t size) {
		return to_public(Pelk::Blob::getMD5(src, size));
	}
	String Blob::getSHA1(const void *src, size_t size) {
		return to_public(Pelk::Blob::getSHA1(src, size));
	}
	String Blob::getMD5(Stream &src, size_t size) {
		// The stream is reached through its own record, so src may be any public stream, a Blob or
		// File included.
		return to_public(Pelk::Blob::getMD5(StreamImpl::ref(src), size));
	}
	String Blob::getSHA1(Stream &src, size_t size) {
		return to_public(Pelk::Blob::getSHA1(StreamImpl::ref(src), size));
	}

} // namespace Norvane
