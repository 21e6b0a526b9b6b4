// Shared by the glTF reader tests: a small builder of glTF documents on the
// JSON module (its one binary buffer as a data URI or as the GLB chunk), and
// the corner data of loaded meshes.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkBlob.h>
#include <format/PelkJson.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <format/stream/PelkMeshGLTF.h>

namespace NorvaneTestGLTF {

	/// The glTF stream, registered again for the scope of a test when an
	/// earlier test of the registry left its names and magic unregistered
	/// (stand-ins that take over the built-in entries remove them on exit).
	struct Registered {
		Registered() {
			if(!Pelk::MeshStream::check(Pelk::String("glb"), 0) || !Pelk::MeshStream::check(Pelk::String("gltf"), 0) || !Pelk::MeshStream::check(Pelk::String(), 0x46546C67u)) stream = new Pelk::MeshStreamGLTF();
		}
		~Registered() { delete stream; }
		Registered(const Registered&) = delete;
		Registered &operator=(const Registered&) = delete;
		Pelk::MeshStreamGLTF *stream = nullptr;
	};

	/// Base of the glTF reader test suites.
	struct Test : public testing::Test {
		Registered registered;
	};

	struct Builder {
		explicit Builder(const char *version = "2.0") {
			root.setType(Pelk::Json::TypeObject);
			if(version) root.addChild("asset", Pelk::Json::TypeObject)->setData("version", version);
		}

		Pelk::Json *collection(const char *name) {
			uint32_t index = root.findChild(name);
			if(index != Pelk::Maxu32) return root.getChild(index);
			return root.addChild(name, Pelk::Json::TypeArray);
		}

		/// Appends the object of the JSON text to a root array; returns its index.
		uint32_t add(const char *name, const std::string &text) {
			Pelk::Json *json = new Pelk::Json();
			EXPECT_TRUE(json->create(text.c_str())) << text;
			return collection(name)->addChild(json);
		}

		/// Sets a root member from JSON text.
		void set(const char *name, const std::string &text) {
			Pelk::Json *json = new Pelk::Json();
			EXPECT_TRUE(json->create(text.c_str())) << text;
			json->setName(name);
			uint32_t index = root.findChild(name);
			if(index != Pelk::Maxu32) delete root.getChild(index);
			root.addChild(json);
		}

		/// A view of the bytes, 4-byte aligned in the buffer.
		uint32_t view(const void *data, size_t size, uint32_t stride = 0) {
			while(bin.size() % 4) bin.push_back(0);
			size_t offset = bin.size();
			bin.insert(bin.end(), (const uint8_t*)data, (const uint8_t*)data + size);
			std::string text = "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(size);
			if(stride) text += ",\"byteStride\":" + std::to_string(stride);
			return add("bufferViews", text + "}");
		}

		/// An accessor over a new view of the values; extra members may follow.
		template <class T> uint32_t accessor(const std::vector<T> &values, const char *type, uint32_t component, const std::string &extra = "") {
			uint32_t components = (!strcmp(type, "SCALAR")) ? 1 : (!strcmp(type, "MAT4")) ? 16 : (uint32_t)(type[3] - '0');
			uint32_t v = view(values.data(), values.size() * sizeof(T));
			std::string text = "{\"bufferView\":" + std::to_string(v) + ",\"count\":" + std::to_string(values.size() / components) +
				",\"type\":\"" + type + "\",\"componentType\":" + std::to_string(component) + extra + "}";
			return add("accessors", text);
		}

		/// One scene of one node for each mesh given.
		void scene(const std::vector<uint32_t> &meshes) {
			std::string nodes;
			for(uint32_t mesh : meshes) {
				uint32_t node = add("nodes", "{\"mesh\":" + std::to_string(mesh) + "}");
				nodes += (nodes.empty() ? "" : ",") + std::to_string(node);
			}
			add("scenes", "{\"nodes\":[" + nodes + "]}");
		}

		/// The document with the buffer as a data URI.
		std::vector<uint8_t> text() {
			set_buffer(true);
			Pelk::Blob blob;
			EXPECT_TRUE(root.save(blob, true));
			return std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize());
		}

		/// The binary container: JSON padded with spaces, then the buffer.
		std::vector<uint8_t> glb() {
			set_buffer(false);
			Pelk::Blob blob;
			EXPECT_TRUE(root.save(blob, true));
			std::string json((const char*)blob.getData(), blob.getSize());
			while(json.size() % 4) json += ' ';
			std::vector<uint8_t> data = bin;
			while(data.size() % 4) data.push_back(0);
			std::vector<uint8_t> ret;
			auto word = [&](uint32_t value) { for(uint32_t i = 0; i < 4; i++) ret.push_back((uint8_t)(value >> (i * 8))); };
			uint32_t length = 12 + 8 + (uint32_t)json.size() + (data.empty() ? 0 : 8 + (uint32_t)data.size());
			word(0x46546C67u); word(2); word(length);
			word((uint32_t)json.size()); word(0x4E4F534Au);
			ret.insert(ret.end(), json.begin(), json.end());
			if(!data.empty()) {
				word((uint32_t)data.size()); word(0x004E4942u);
				ret.insert(ret.end(), data.begin(), data.end());
			}
			return ret;
		}

		void set_buffer(bool uri) {
			if(bin.empty()) return;
			Pelk::Blob data(bin.data(), bin.size());
			data.seek(0);
			std::string text = "{\"byteLength\":" + std::to_string(bin.size());
			if(uri) text += ",\"uri\":\"data:application/octet-stream;base64," + std::string(data.encodeBase64().get()) + "\"";
			set("buffers", "[" + text + "}]");
		}

		Pelk::Json root;
		std::vector<uint8_t> bin;
	};

	/// Loads the bytes as a stream of that name.
	inline bool load(Pelk::Mesh &mesh, const std::vector<uint8_t> &bytes, const char *name = "test.gltf") {
		Pelk::Blob blob(bytes.data(), bytes.size(), name);
		blob.seek(0);
		return mesh.load(blob);
	}

	inline uint64_t countTriangles(const Pelk::Mesh &mesh) {
		uint64_t ret = 0;
		for(const Pelk::MeshGeometry *geometry : mesh.getGeometries()) {
			for(const Pelk::MeshIndices *indices : geometry->getIndices()) {
				if(indices->isTriangle()) ret += indices->getSize() / 3;
				if(indices->isQuadrilateral()) ret += indices->getSize() / 4 * 2;
			}
		}
		return ret;
	}

	/// Positions, normals and texture coordinates of every triangle corner.
	inline std::vector<float> getCorners(const Pelk::Mesh &mesh) {
		std::vector<float> ret;
		for(const Pelk::MeshGeometry *geometry : mesh.getGeometries()) {
			const Pelk::MeshIndices *triangles = geometry->getIndices(Pelk::MeshIndices::TypeTriangle);
			if(triangles == nullptr) continue;
			static const Pelk::MeshAttribute::Type types[] = { Pelk::MeshAttribute::TypePosition, Pelk::MeshAttribute::TypeNormal, Pelk::MeshAttribute::TypeTexCoord };
			for(uint32_t k = 0; k < triangles->getSize(); k++) {
				for(Pelk::MeshAttribute::Type type : types) {
					const Pelk::MeshAttribute *attribute = geometry->getAttribute(type, 0);
					if(attribute == nullptr) continue;
					const Pelk::MeshIndices *indices = attribute->getIndices();
					uint32_t index = (indices) ? indices->get(k) : k;
					uint32_t components = attribute->getComponents();
					const float *value = (const float*)attribute->getPtr(index);
					for(uint32_t i = 0; i < components; i++) ret.push_back(value[i]);
				}
			}
		}
		return ret;
	}

} // namespace NorvaneTestGLTF
