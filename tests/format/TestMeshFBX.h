// Shared by the FBX mesh stream tests: ASCII documents built from object and
// connection text, loaded through a fresh reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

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

	/// Values separated by commas, floating-point ones with all their digits.
	template <class T> std::string join(const std::vector<T> &values) {
		std::string ret;
		for(size_t i = 0; i < values.size(); i++) {
			if(i) ret += ",";
			if constexpr(std::is_floating_point_v<T>) {
				char buffer[64];
				snprintf(buffer, sizeof(buffer), "%.17g", (double)values[i]);
				ret += buffer;
			} else {
				ret += std::to_string(values[i]);
			}
		}
		return ret;
	}

	/// A named array node of the text form.
	template <class T> std::string array(const char *name, const std::vector<T> &values) {
		return std::string("\t\t") + name + ": *" + std::to_string(values.size()) + " {\n\t\t\ta: " + join(values) + "\n\t\t}\n";
	}

	/// A layer element with its mapping, reference and arrays.
	inline std::string layer(const char *node, const char *mapping, const char *reference, const std::string &arrays, int number = 0) {
		return std::string("\t\t") + node + ": " + std::to_string(number) + " {\n\t\t\tVersion: 101\n\t\t\tName: \"set\"\n\t\t\tMappingInformationType: \"" + mapping + "\"\n\t\t\tReferenceInformationType: \"" + reference + "\"\n" + arrays + "\t\t}\n";
	}

	/// A mesh model with its Properties70 lines.
	inline std::string model(int64_t id, const char *name, const std::string &properties = std::string()) {
		return "\tModel: " + std::to_string(id) + ", \"Model::" + name + "\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n" + properties + "\t\t}\n\t}\n";
	}

	/// An object-to-object connection.
	inline std::string oo(int64_t child, int64_t parent) {
		return "\tC: \"OO\"," + std::to_string(child) + "," + std::to_string(parent) + "\n";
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
