// Shared by the mesh format fuzz targets: the input is loaded as a nameless
// stream with the given format and, when the format saves, what it saves must
// load again with it. Log lines are dropped.
//
//     static Pelk::MeshStreamSTL format;
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
//         return NorvaneFuzz::mesh(format, data, size);
//     }
#pragma once

#include <cstddef>
#include <cstdint>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshStream.h>

#include "FuzzLog.h"

namespace NorvaneFuzz {

	// the format's own object for one call, as the registry does it
	inline bool mesh_load(Pelk::MeshStream &format, Pelk::Stream &stream, Pelk::Mesh &mesh, Pelk::Mesh::Flags flags) {
		Pelk::MeshStream *instance = format.instance();
		bool ret = ((instance) ? instance : &format)->load(stream, mesh, flags, nullptr);
		delete instance;
		return ret;
	}

	inline bool mesh_save(Pelk::MeshStream &format, Pelk::Stream &stream, const Pelk::Mesh &mesh, Pelk::Mesh::Flags flags) {
		Pelk::MeshStream *instance = format.instance();
		Pelk::MeshStream *object = (instance) ? instance : &format;
		// saved in the format's basis, as Mesh::save does
		Pelk::Mesh *copy = nullptr;
		Pelk::Mesh::Basis basis = object->getBasis();
		if(basis != Pelk::Mesh::BasisUnknown && basis != mesh.getBasis()) {
			copy = new Pelk::Mesh(&mesh);
			copy->setBasis(basis);
		}
		bool ret = object->save(stream, (copy) ? *copy : mesh, flags);
		delete copy;
		delete instance;
		return ret;
	}

	inline int mesh(Pelk::MeshStream &format, const uint8_t *data, size_t size, Pelk::Mesh::Flags flags = Pelk::Mesh::FlagNone) {
		quiet();
		Pelk::Blob blob(data, size);
		Pelk::Mesh mesh;
		if(!mesh_load(format, blob, mesh, flags)) return 0;
		if((format.getFlags() & Pelk::MeshStream::FlagSave) == 0) return 0;
		Pelk::Blob saved;
		if(!mesh_save(format, saved, mesh, flags)) return 0;
		saved.seek(0);
		Pelk::Mesh again;
		if(!mesh_load(format, saved, again, flags)) __builtin_trap();
		return 0;
	}

} // namespace NorvaneFuzz
