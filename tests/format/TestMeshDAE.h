// Shared by the COLLADA stream tests: documents built from library and node
// text, loaded and saved through fresh stream objects.
#pragma once

#include <string>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <format/stream/PelkMeshDAE.h>

namespace NorvaneTestDae {

	/// A document with the libraries, a visual scene of the nodes (none when
	/// nodes is null) and the asset children.
	inline std::string document(const std::string &libraries, const char *nodes, const std::string &asset = "<unit meter=\"1\"/><up_axis>Y_UP</up_axis>") {
		std::string ret = "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n";
		ret += "<asset>" + asset + "</asset>\n" + libraries + "\n";
		if(nodes) {
			ret += "<library_visual_scenes><visual_scene id=\"scene\">" + std::string(nodes) + "</visual_scene></library_visual_scenes>\n";
			ret += "<scene><instance_visual_scene url=\"#scene\"/></scene>\n";
		}
		ret += "</COLLADA>\n";
		return ret;
	}

	/// A float source of count elements of the given parameter names.
	inline std::string source(const std::string &id, const std::string &values, unsigned count, const std::string &params = "XYZ") {
		std::string ret = "<source id=\"" + id + "\"><float_array id=\"" + id + "-array\" count=\"" + std::to_string(count * params.size()) + "\">" + values + "</float_array>";
		ret += "<technique_common><accessor source=\"#" + id + "-array\" count=\"" + std::to_string(count) + "\" stride=\"" + std::to_string(params.size()) + "\">";
		for(char c : params) ret += std::string("<param name=\"") + c + "\" type=\"float\"/>";
		ret += "</accessor></technique_common></source>";
		return ret;
	}

	/// Four corners of the unit square.
	inline std::string square(const std::string &id) {
		return source(id, "0 0 0 1 0 0 1 1 0 0 1 0", 4);
	}

	/// A geometry of the mesh content, positions "<id>-p" of the given source text and the vertices "<id>-v".
	inline std::string geometry(const std::string &id, const std::string &primitives, const std::string &positions, const std::string &sources = "") {
		return "<geometry id=\"" + id + "\" name=\"" + id + "\"><mesh>" + positions + sources + "<vertices id=\"" + id + "-v\"><input semantic=\"POSITION\" source=\"#" + id + "-p\"/></vertices>" + primitives + "</mesh></geometry>";
	}

	inline std::string instance(const std::string &id, const std::string &node = "n") {
		return "<node id=\"" + node + "\" name=\"" + node + "\"><instance_geometry url=\"#" + id + "\"/></node>";
	}

	inline bool load(const std::string &text, Pelk::Mesh &mesh) {
		Pelk::Blob blob;
		blob.setName("test.dae");
		blob.write(text.data(), text.size());
		blob.seek(0);
		Pelk::MeshStreamDAE reader;
		return reader.load(blob, mesh, Pelk::Mesh::FlagNone, nullptr);
	}

	inline std::string save(const Pelk::Mesh &mesh) {
		Pelk::Blob blob;
		blob.setName("test.dae");
		Pelk::MeshStreamDAE writer;
		if(!writer.save(blob, mesh, Pelk::Mesh::FlagNone)) return std::string();
		return std::string((const char*)blob.getData(), blob.getSize());
	}

} // namespace NorvaneTestDae
