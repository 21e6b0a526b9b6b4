// State of one load or save of the native mesh file, shared by the units
// that read and write its sections.
#pragma once

#include <core/PelkBlob.h>
#include <core/PelkMap.h>
#include <core/PelkStream.h>

#include "PelkMeshMESH.h"

namespace Pelk {

	// smallest records in bytes, by which announced counts are checked
	namespace MeshMESHSize {
		constexpr uint64_t Node = 24;
		constexpr uint64_t NodeHints = 2;
		constexpr uint64_t GeometryHints = 1;
		constexpr uint64_t Animation = 3;
		constexpr uint64_t Attachment = 7;
		constexpr uint64_t Indices = 9;
		constexpr uint64_t Attribute = 9;
		constexpr uint64_t Joint = 45;
		constexpr uint64_t Material = 5;
		constexpr uint64_t Transform = 5;
		constexpr uint64_t Parameter = 2;
	}

	struct MeshStreamMESH::Reader {
		Reader(Stream &stream, Mesh &mesh) : stream(stream), mesh(mesh) {}
		~Reader() {
			for(auto it = blobs.begin(); it; ++it) delete it->data;
		}

		Stream &stream;
		Mesh &mesh;
		Header header;
		// embedded texture bytes by id, for one load
		Map<uint32_t, Blob*> blobs;
	};

	struct MeshStreamMESH::Writer {
		Writer(Stream &stream, const Mesh &mesh, Mesh::Flags flags) : stream(stream), mesh(mesh), flags(flags) {}

		Stream &stream;
		const Mesh &mesh;
		Mesh::Flags flags;
		// ids of the texture names whose bytes are stored, for one save
		Map<String, uint32_t> names;
	};

} // namespace Pelk
