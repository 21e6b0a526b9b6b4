// Public Mesh handle and MeshStream: the stream adapter registers in the
// library's mesh format registry and forwards to the public object.
#include <core/NorvaneAsyncPelk.h>
#include <core/NorvaneStreamPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>

#include "NorvaneMeshPelk.h"

namespace Norvane {

	NORVANE_HANDLE_DEFINE(Mesh)

	using Impl = Pelk::Mesh;

	namespace {

		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

		static_assert((uint32_t)Mesh::NumAxes == (uint32_t)Impl::NumAxes && (uint32_t)Mesh::AxisNZ == (uint32_t)Impl::AxisNZ);
		static_assert((uint32_t)Mesh::NumBases == (uint32_t)Impl::NumBases && (uint32_t)Mesh::BasisZUpMaya == (uint32_t)Impl::BasisZUpMaya);
		static_assert((uint32_t)Mesh::FlagEmbed == (uint32_t)Impl::FlagEmbed && (uint32_t)Mesh::Flag32Bit == (uint32_t)Impl::Flag32Bit && (uint32_t)Mesh::NumFlags == (uint32_t)Impl::NumFlags);
		static_assert((uint32_t)MeshStream::FlagLoadSave == (uint32_t)Pelk::MeshStream::FlagLoadSave && (uint32_t)MeshStream::FlagLoad == (uint32_t)Pelk::MeshStream::FlagLoad);

	} // namespace

	/*
	 */
	using StreamAdapter = MeshStream::MeshStreamImpl;
	static_assert(sizeof(StreamAdapter) <= 3 * sizeof(void*) && alignof(StreamAdapter) <= alignof(void*), "MeshStreamImpl: the adapter fits the reserved words");

	MeshStream::MeshStream(Flags flags, const char *name, uint32_t magic) {
		new(reserved) StreamAdapter(this, (Pelk::MeshStream::Flags)flags, name, magic);
	}
	MeshStream::MeshStream(Flags flags, const std::initializer_list<const char*> &names, uint32_t magic) {
		new(reserved) StreamAdapter(this, (Pelk::MeshStream::Flags)flags, names, magic);
	}
	MeshStream::MeshStream(Flags flags, const std::initializer_list<const char*> &names, const std::initializer_list<uint32_t> &magics) {
		new(reserved) StreamAdapter(this, (Pelk::MeshStream::Flags)flags, names, magics);
	}
	MeshStream::~MeshStream() { StreamAdapter::get(*this).~StreamAdapter(); }

	const char *MeshStream::getClassName() const { return "MeshStream"; }
	const char *MeshStream::getClassNamePtr() { return "MeshStream"; }
	Mesh::Basis MeshStream::getBasis() const { return Mesh::BasisUnknown; }

	bool MeshStream::info(Stream &, Mesh &, Mesh::Flags, Async *) {
		Pelk::Log::printf(Pelk::Log::Error, "MeshStream::info(): is called\n");
		return false;
	}
	bool MeshStream::load(Stream &, Mesh &, Mesh::Flags, Async *) {
		Pelk::Log::printf(Pelk::Log::Error, "MeshStream::load(): is called\n");
		return false;
	}
	bool MeshStream::save(Stream &, const Mesh &, Mesh::Flags) {
		Pelk::Log::printf(Pelk::Log::Error, "MeshStream::save(): is called\n");
		return false;
	}

	bool MeshStream::check(const String &name, uint32_t magic) { return Pelk::MeshStream::check(StringImpl::PL(name), magic); }
	String MeshStream::getLoadFormats() { return copy_string(Pelk::MeshStream::getLoadFormats()); }
	String MeshStream::getSaveFormats() { return copy_string(Pelk::MeshStream::getSaveFormats()); }

	// handles over the registry's arguments, released on return
	Pelk::Mesh::Basis StreamAdapter::getBasis() const { return (Pelk::Mesh::Basis)mesh_stream->getBasis(); }
	bool StreamAdapter::info(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) {
		Stream s = StreamImpl::NR(&stream);
		Mesh m = MeshImpl::NR(&mesh);
		Async a = AsyncImpl::NR(async);
		return mesh_stream->info(s, m, (Mesh::Flags)flags, (async) ? &a : nullptr);
	}
	bool StreamAdapter::load(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) {
		Stream s = StreamImpl::NR(&stream);
		Mesh m = MeshImpl::NR(&mesh);
		Async a = AsyncImpl::NR(async);
		return mesh_stream->load(s, m, (Mesh::Flags)flags, (async) ? &a : nullptr);
	}
	bool StreamAdapter::save(Pelk::Stream &stream, const Pelk::Mesh &mesh, Pelk::Mesh::Flags flags) {
		Stream s = StreamImpl::NR(&stream);
		const Mesh m = MeshImpl::NR(&mesh);
		return mesh_stream->save(s, m, (Mesh::Flags)flags);
	}

} // namespace Norvane
