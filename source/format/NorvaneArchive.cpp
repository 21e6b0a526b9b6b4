// Public archives and the bridge that registers application formats in the
// library's registry.
#include <format/NorvaneArchive.h>
#include <format/PelkArchive.h>

#include "../core/NorvaneStreamPelk.h"
#include "../core/NorvaneStringPelk.h"

namespace Norvane {

	/*****************************************************************************\
	 *
	 * Archive
	 *
	\*****************************************************************************/

	struct Archive::ArchiveImpl {
		// The pointer is formed from the raw reserved words and not from the result of placement
		// new, hence the launder. Valid only between the constructor and the destructor of the
		// public object.
		static Pelk::Archive &ref(Archive &a) { return *std::launder(reinterpret_cast<Pelk::Archive*>(a.reserved)); }
		static const Pelk::Archive &ref(const Archive &a) { return *std::launder(reinterpret_cast<const Pelk::Archive*>(a.reserved)); }
	};

	// With 8-byte pointers the implementation may take up to 64 bytes; a larger one stops the
	// build here instead of writing past the words.
	static_assert(sizeof(Pelk::Archive) <= 8 * sizeof(void*) && alignof(Pelk::Archive) <= alignof(void*), "Archive: the implementation fits its words");

	// the entry stream, owned by the handle
	static Stream stream_handle(Pelk::Stream *stream) {
		// A failed open becomes an empty handle, which callers can test, and not an owning handle
		// on null.
		if(stream == nullptr) return Stream();
		return StreamImpl::NR(stream, true);
	}

	Archive::Archive() {
		new(reserved) Pelk::Archive();
	}

	Archive::~Archive() {
		ArchiveImpl::ref(*this).~Archive();
	}

	const char *Archive::getClassName() const {
		return "Archive";
	}

	bool Archive::open(const char *name, const char *type) {
		return ArchiveImpl::ref(*this).open(name, type);
	}

	bool Archive::open(const String &name, const char *type) {
		return ArchiveImpl::ref(*this).open(name.get(), type);
	}

	bool Archive::open(Stream &stream, const char *type) {
		return ArchiveImpl::ref(*this).open(StreamImpl::ref(stream), type, nullptr);
	}

	void Archive::close() {
		ArchiveImpl::ref(*this).close();
	}

	bool Archive::isOpened() const {
		return ArchiveImpl::ref(*this).isOpened();
	}

	String Archive::getName() const {
		// NR refers to a name that owns a heap buffer and copies any other, so a long name is good
		// only while the archive keeps its string. A caller that needs it longer has to take a
		// copy.
		return StringImpl::NR(ArchiveImpl::ref(*this).getName());
	}

	uint32_t Archive::getNumFiles() const {
		return ArchiveImpl::ref(*this).getNumFiles();
	}

	String Archive::getFileName(uint32_t index) const {
		return StringImpl::NR(ArchiveImpl::ref(*this).getFileName(index));
	}

	uint64_t Archive::getFileMTime(uint32_t index) const {
		return ArchiveImpl::ref(*this).getFileMTime(index);
	}

	size_t Archive::getFileSize(uint32_t index) const {
		return ArchiveImpl::ref(*this).getFileSize(index);
	}

	uint32_t Archive::findFile(const char *name) const {
		return ArchiveImpl::ref(*this).findFile(name);
	}

	uint32_t Archive::findFile(const String &name) const {
		return ArchiveImpl::ref(*this).findFile(name.get());
	}

	bool Archive::isFile(const char *name) const {
		return ArchiveImpl::ref(*this).isFile(name);
	}

	bool Archive::isFile(const String &name) const {
		return ArchiveImpl::ref(*this).isFile(name.get());
	}

	Stream Archive::openFile(const char *name) {
		return stream_handle(ArchiveImpl::ref(*this).openFile(name));
	}

	Stream Archive::openFile(const String &name) {
		return stream_handle(ArchiveImpl::ref(*this).openFile(name.get()));
	}

	Stream Archive::openFile(uint32_t index) {
		return stream_handle(ArchiveImpl::ref(*this).openFile(index));
	}

	/*****************************************************************************\
	 *
	 * ArchiveStream
	 *
	\*****************************************************************************/

	// The library-side format object of a public format: the registered one
	// (no instance) forwards instance(), an instance drives one public object.
	struct ArchiveStream::ArchiveStreamImpl : Pelk::ArchiveStream {
		// Used with a null instance for the object inside a public format, and with a real one for
		// the driver made by instance().
		ArchiveStreamImpl(Norvane::ArchiveStream *archive, Norvane::ArchiveStream *instance) : archive_stream(archive), instance_stream(instance) {}
		ArchiveStreamImpl(Norvane::ArchiveStream *archive, const char *name) : Pelk::ArchiveStream(name), archive_stream(archive) {}
		ArchiveStreamImpl(Norvane::ArchiveStream *archive, const std::initializer_list<const char*> &names) : Pelk::ArchiveStream(names), archive_stream(archive) {}
		// The public instance goes back to the format that made it, so application code releases
		// what application code created. The format must therefore outlive its instances.
		~ArchiveStreamImpl() override {
			if(instance_stream) archive_stream->destructor(instance_stream);
		}

		// Asks the application's format for a fresh public object and wraps it in a new driver. A
		// null answer is passed on as null, and no driver is made.
		Pelk::ArchiveStream *instance() const override {
			Norvane::ArchiveStream *instance = archive_stream->instance();
			if(instance == nullptr) return nullptr;
			return new ArchiveStreamImpl(archive_stream, instance);
		}
		bool open(Pelk::Stream &s, const char *n) override {
			// This handle is a local that ends with the call, so the format must not keep a
			// pointer or reference to it.
			Stream stream = StreamImpl::NR(&s);
			return instance_stream->open(stream, n);
		}
		// The forwarding methods use instance_stream without a test: they are meant for drivers
		// made by instance(), not for the registered object, where it is null.
		uint32_t getNumFiles() const override { return instance_stream->getNumFiles(); }
		const Pelk::String &getFileName(uint32_t index) const override { return StringImpl::PL(instance_stream->getFileName(index)); }
		uint64_t getFileMTime(uint32_t index) const override { return instance_stream->getFileMTime(index); }
		size_t getFileSize(uint32_t index) const override { return instance_stream->getFileSize(index); }
		Pelk::Stream *openFile(uint32_t index) override {
			Stream stream = instance_stream->openFile(index);
			if(!stream) return nullptr;
			// The local handle is destroyed on return, so the stream is moved out of it first for
			// the library to use.
			return StreamImpl::ref(stream).move();
		}

		Norvane::ArchiveStream *archive_stream = nullptr;
		// The constructors that take names leave this null, which marks the registered object and
		// keeps its destructor from releasing anything.
		Norvane::ArchiveStream *instance_stream = nullptr;
	};

	// The table pointer and the two pointers above already fill three words, so a data member
	// added here or in the base breaks this check.
	static_assert(sizeof(ArchiveStream::ArchiveStreamImpl) <= 3 * sizeof(void*), "ArchiveStream: the implementation fits its words");

	ArchiveStream::ArchiveStream() {
		// The cast selects the constructor that takes an instance; a bare nullptr would fit the
		// const char* one equally well and be ambiguous. A public object returned by instance()
		// carries such an idle implementation too, while a separate heap object drives it.
		new(reserved) ArchiveStreamImpl(this, (ArchiveStream*)nullptr);
	}

	ArchiveStream::ArchiveStream(const char *name) {
		new(reserved) ArchiveStreamImpl(this, name);
	}

	ArchiveStream::ArchiveStream(const std::initializer_list<const char*> &names) {
		new(reserved) ArchiveStreamImpl(this, names);
	}

	ArchiveStream::~ArchiveStream() {
		std::launder(reinterpret_cast<ArchiveStreamImpl*>(reserved))->~ArchiveStreamImpl();
	}

	const char *ArchiveStream::getClassName() const {
		return "ArchiveStream";
	}

	bool ArchiveStream::check(const String &name) {
		// name is const, so this picks the PL that only reads the string in use and does not pull
		// the text into the own storage.
		return Pelk::ArchiveStream::check(StringImpl::PL(name));
	}

	String ArchiveStream::getFormats() {
		Pelk::String formats = Pelk::ArchiveStream::getFormats();
		// formats is a local, so its text is copied: NR could refer to a heap buffer that is freed
		// on return.
		return String(formats.get(), formats.size());
	}

} // namespace Norvane
