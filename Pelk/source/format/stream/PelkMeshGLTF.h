// glTF 1.0 and 2.0, as JSON text with side files or as one binary file
// (magic "glTF"); written as glTF 2.0. Every call works on a fresh instance.
#pragma once

#include <foundation/PelkMeshStream.h>

namespace Pelk {

	class MeshStreamGLTF : public MeshStream {
	public:
		/// The registered object.
		MeshStreamGLTF();
		/// An object for one call.
		explicit MeshStreamGLTF(bool);
		~MeshStreamGLTF() override;

		MeshStream *instance() const override;
		Mesh::Basis getBasis() const override;

		bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override;
		// defined beside the writer
		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override;
	};

	extern MeshStreamGLTF mesh_stream_gltf;

} // namespace Pelk
