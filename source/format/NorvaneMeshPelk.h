// Records and converters of the public Mesh and MeshStream.
#pragma once

#include <format/NorvaneMesh.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshStream.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	// the handle creates an empty mesh on first use; clonePtr and
	// NR(const Pelk::Mesh&) make a deep copy
	struct Mesh::MeshImpl : HandleImpl<Mesh, Pelk::Mesh> {
		static constexpr bool Copyable = true;
	};
	struct MeshImpl : HandleWrapper<Mesh> { };

	/// The implementation format a public format registers: it calls the
	/// public object's operations with handles over the registry's arguments.
	struct MeshStream::MeshStreamImpl : public Pelk::MeshStream {
		template <class... Args> MeshStreamImpl(Norvane::MeshStream *mesh_stream, Args... args) : Pelk::MeshStream(args...), mesh_stream(mesh_stream) {}

		Pelk::Mesh::Basis getBasis() const override;
		bool info(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) override;
		bool load(Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags, Pelk::Async *async) override;
		bool save(Pelk::Stream &stream, const Pelk::Mesh &mesh, Pelk::Mesh::Flags flags) override;

		static MeshStreamImpl &get(Norvane::MeshStream &s) { return *std::launder(reinterpret_cast<MeshStreamImpl*>(s.reserved)); }

		Norvane::MeshStream *mesh_stream;
	};

} // namespace Norvane
