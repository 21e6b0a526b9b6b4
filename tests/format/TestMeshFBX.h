// Shared by the FBX mesh stream tests: ASCII documents built from object and
// connection text, loaded through a fresh reader.
#pragma once

#include <string>

#include <unistd.h>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <format/stream/PelkMeshFBX7.h>

namespace NorvaneTestFbx {

	/// Folder of the peer's FBX sample files, or empty.
	inline std::string samples() {
		static const char *dirs[] = { "/usr/share/assimp/models/FBX/", "/usr/share/assimp-testmodels/models/FBX/" };
		for(const char *dir : dirs) {
			if(access(dir, R_OK) == 0) return dir;
		}
		return std::string();
	}

	/// A text document of that version around the objects and connections.
	inline std::string document(const std::string &objects, const std::string &connections, int version = 7400, const std::string &settings = std::string()) {
		std::string ret = "; FBX 7.4.0 project file\n";
		ret += "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: " + std::to_string(version) + "\n}\n";
		if(!settings.empty()) ret += "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n" + settings + "\t}\n}\n";
		ret += "Objects:  {\n" + objects + "}\n";
		ret += "Connections:  {\n" + connections + "}\n";
		return ret;
	}

	/// Loads bytes through a fresh reader, as the registry does; name is the stream's name.
	inline bool load(const std::string &bytes, Pelk::Mesh &mesh, const char *name = nullptr) {
		Pelk::Blob blob;
		if(name) blob.setName(name);
		blob.write(bytes.data(), bytes.size());
		blob.seek(0);
		Pelk::MeshStreamFBX7 reader(true);
		return reader.load(blob, mesh, Pelk::Mesh::FlagNone, nullptr);
	}

} // namespace NorvaneTestFbx
