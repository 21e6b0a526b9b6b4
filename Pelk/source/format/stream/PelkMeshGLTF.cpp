// glTF reader: the container, the JSON top level, buffers, references, the
// scene's node tree and the placement of geometries. Geometries, materials,
// skins and animations follow in the PelkMeshGLTFRead*.cpp units.
#include <core/PelkLog.h>
#include <core/PelkSource.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshGLTF.h"
#include "PelkMeshGLTFRead.h"

namespace Pelk {

	/*
	 */
	MeshStreamGLTF::MeshStreamGLTF() : MeshStream(FormatGLTF) {

	}

	MeshStreamGLTF::MeshStreamGLTF(bool) {

	}

	MeshStreamGLTF::~MeshStreamGLTF() {
		for(Skinned &s : skinned) {
			if(s.owned) delete s.geometry;
		}
		for(auto it = lights.begin(); it; ++it) delete it->data;
		for(auto it = cameras.begin(); it; ++it) delete it->data;
		for(auto it = indices.begin(); it; ++it) delete it->data;
		for(auto it = attributes.begin(); it; ++it) delete it->data;
		for(auto it = geometries.begin(); it; ++it) delete it->data;
		for(auto it = materials.begin(); it; ++it) delete it->data;
		for(Blob *buffer : buffers) delete buffer;
	}

	MeshStream *MeshStreamGLTF::instance() const {
		return new MeshStreamGLTF(true);
	}

	Mesh::Basis MeshStreamGLTF::getBasis() const {
		return Mesh::BasisYUpRight;
	}

	/*
	 */
	bool MeshStreamGLTF::info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) {
		return load(stream, mesh, flags, async);
	}

	bool MeshStreamGLTF::is_version_1() const {
		return (!has_version || version_major < 2);
	}

	/*
	 */
	bool MeshStreamGLTF::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		name = stream.getName();

		// binary by the name's extension or by the magic, whatever the name says
		bool binary = (name.extension() == "glb");
		if(!binary) {
			size_t start = stream.tell();
			uint8_t magic[4] = {};
			size_t size = stream.read(magic, sizeof(magic));
			binary = (size == 4 && GLTFRead::get_u32(magic) == GLTFRead::Magic);
			if(!stream.seek(start)) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read magic\n");
				return false;
			}
		}
		if(binary) {
			if(!load_glb(stream)) return false;
		} else {
			if(!root.load(stream)) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't load json\n");
				return false;
			}
			if(!load_buffers(name)) return false;
		}

		prefix = name.basename();
		if(!prefix.empty()) prefix += ":";

		mesh.setBasis(Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY);

		// version: a string or a number, compared by major and minor
		const Json *asset = GLTFRead::child(&root, "asset");
		if(asset && asset->getNumChildren()) {
			const Json *version = GLTFRead::child(asset, "version");
			String text = (version && (version->isString() || version->isNumber())) ? version->getData() : String();
			has_version = GLTFRead::parse_version(text, version_major, version_minor);
			if(!has_version || version_major < 1 || version_major > 2 || (version_major == 2 && version_minor > 0)) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): unsupported version %s\n", text.get());
				return false;
			}
		}

		const Json *required = GLTFRead::child(&root, "extensionsRequired");
		if(required && required->isArray()) {
			for(const Json *extension : required->getChildren()) {
				if(extension->getData() == "KHR_draco_mesh_compression" && !MeshStream::check(String("drc"), 0)) {
					Log::printf(Log::Error, "MeshStreamGLTF::load(): unsupported extension %s\n", extension->getData().get());
					return false;
				}
			}
		}

		// the scene
		const Json *scenes = GLTFRead::child(&root, "scenes");
		if(scenes && scenes->getNumChildren()) {
			const Json *scene = nullptr;
			const Json *reference = GLTFRead::child(&root, "scene");
			if(reference) scene = get_reference("scenes", reference);
			if(scene == nullptr) scene = scenes->getChild(0u);
			mesh.setName(scene->getData("name", String::null).get());
			// a scene without nodes is valid and empty
			const Json *entries = GLTFRead::child(scene, "nodes");
			if(entries && !entries->isArray()) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't get scene nodes\n");
				return false;
			}
			if(entries) {
				// each node is loaded once at most
				const Json *collection = GLTFRead::child(&root, "nodes");
				uint32_t num_nodes = (collection) ? collection->getNumChildren() : 0;
				nodes.reserve(num_nodes);
				loaded_nodes.resize(num_nodes, (uint8_t)0);
				mesh_nodes.reserve(num_nodes);
				mesh.reserveNodes(num_nodes);
				for(const Json *entry : entries->getChildren()) load_nodes(entry, Maxu32, nullptr, mesh);
			}
		}

		place_geometries(mesh);

		if(!load_animations(mesh)) return false;

		// the mesh owns what it holds; the rest goes with the instance
		for(auto it = geometries.begin(); it; ++it) {
			if(it->data && it->data->getMesh() == &mesh) it->data = nullptr;
		}
		for(Skinned &s : skinned) {
			if(s.owned && s.geometry->getMesh() == &mesh) s.owned = false;
		}

		mesh.createGlobalTransforms(Matrix4x3d::identity);
		for(MeshAnimation *animation : mesh.getAnimations()) animation->optimizeTransforms(1e-6f);
		return true;
	}

	/*
	 */
	bool MeshStreamGLTF::load_glb(Stream &stream) {
		// every length is checked in 64 bits against the header and the stream
		// before anything is allocated for it
		uint8_t header[20];
		size_t start = stream.tell();
		uint64_t available = (stream.getSize() > start) ? (uint64_t)(stream.getSize() - start) : 0;
		if(stream.read(header, 4) != 4) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read magic\n");
			return false;
		}
		uint32_t magic = GLTFRead::get_u32(header);
		if(magic != GLTFRead::Magic) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): invalid magic 0x%04x\n", magic);
			return false;
		}
		if(stream.read(header + 4, 8) != 8) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read header\n");
			return false;
		}
		uint32_t version = GLTFRead::get_u32(header + 4);
		uint64_t length = GLTFRead::get_u32(header + 8);
		if(version != 1 && version != 2) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): invalid version %u\n", version);
			return false;
		}
		if(stream.read(header + 12, 8) != 8) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read header\n");
			return false;
		}
		uint64_t json_length = GLTFRead::get_u32(header + 12);
		uint32_t format = GLTFRead::get_u32(header + 16);
		if(version == 1 && format != 0) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): invalid content format %u\n", format);
			return false;
		}
		if(version == 2 && format != ChunkTypeJson) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): invalid json chunk type %u\n", format);
			return false;
		}
		if(json_length + 20 > length || json_length + 20 > available) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read json chunk\n");
			return false;
		}
		// some writers count past the end of the file
		if(length > available) length = available;
		Array<char> text;
		text.resize((uint32_t)json_length + 1);
		if(stream.read(text.get(), (size_t)json_length) != json_length) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read json chunk\n");
			return false;
		}
		text[(uint32_t)json_length] = '\0';
		if(json_length == 0 || !root.create(text.get(), (size_t)json_length, false)) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't create json\n");
			return false;
		}
		uint64_t offset = json_length + 20;
		if(offset >= length) return true;

		uint64_t binary_length = length - offset;
		if(version == 2) {
			uint8_t chunk[8];
			if(binary_length < 8 || stream.read(chunk, 8) != 8) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read binary chunk\n");
				return false;
			}
			uint32_t type = GLTFRead::get_u32(chunk + 4);
			if(type != ChunkTypeBinary) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): invalid binary chunk type %u\n", type);
				return false;
			}
			uint64_t chunk_length = GLTFRead::get_u32(chunk);
			if(chunk_length > binary_length - 8) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read binary chunk\n");
				return false;
			}
			binary_length = chunk_length;
		}
		Blob *buffer = new Blob();
		buffers.append(buffer);
		buffer->setSize((size_t)binary_length);
		if(binary_length && stream.read(buffer->getData(), (size_t)binary_length) != binary_length) {
			Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read binary chunk\n");
			return false;
		}
		buffer->seek(0);
		return true;
	}

	/*
	 */
	bool MeshStreamGLTF::load_buffers(const String &model) {
		const Json *collection = GLTFRead::child(&root, "buffers");
		if(collection == nullptr) return true;
		for(const Json *entry : collection->getChildren()) {
			Blob *buffer = new Blob();
			buffers.append(buffer);
			const String &uri = entry->getData("uri", String::null);
			if(uri.begins("data:")) {
				uint32_t pos = uri.find("base64,");
				if(pos == Maxu32) {
					Log::printf(Log::Error, "MeshStreamGLTF::load(): unknown data encoding\n");
					return false;
				}
				if(!buffer->decodeBase64(uri.get() + pos + 7)) {
					Log::printf(Log::Error, "MeshStreamGLTF::load(): can't decode buffer\n");
					return false;
				}
				buffer->seek(0);
				continue;
			}
			// side files through the model file check: no schemes, no NUL
			// bytes, nothing but regular files below the model's directory
			String path;
			if(MeshStream::findFile(model, uri, path) != MeshStream::FileFound) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't open \"%s\" file\n", path.get());
				return false;
			}
			Source source;
			if(!source.open(path.get(), true, false)) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't open \"%s\" file\n", path.get());
				return false;
			}
			// never more than the file holds
			uint64_t size = source.getSize();
			uint64_t length = entry->getData("byteLength", 0u);
			if(length == 0) length = size;
			if(length > size || (entry->getData("byteLength", 0u) == 0 && size)) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read \"%s\" file\n", path.get());
				return false;
			}
			buffer->setSize((size_t)length);
			if(length && source.read(buffer->getData(), (size_t)length) != length) {
				Log::printf(Log::Error, "MeshStreamGLTF::load(): can't read \"%s\" file\n", path.get());
				return false;
			}
			buffer->seek(0);
		}
		return true;
	}

	/*
	 */
	const Json *MeshStreamGLTF::find_reference(const Json *collection, const Json *reference, uint32_t *index) const {
		uint32_t position = Maxu32;
		if(reference->isNumber()) {
			uint32_t value = 0;
			if(GLTFRead::get_index(reference, value)) position = value;
		} else if(reference->isString()) {
			if(collection->isObject()) position = collection->findChild(reference->getData().get());
		}
		if(position == Maxu32 || position >= collection->getNumChildren()) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_reference(): can't get \"%s\" reference\n", reference->getData().get());
			return nullptr;
		}
		if(index) *index = position;
		return collection->getChild(position);
	}

	const Json *MeshStreamGLTF::get_reference(const char *scope, const Json *reference, uint32_t *index) const {
		if(reference == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_reference(): can't get null reference\n");
			return nullptr;
		}
		const Json *collection = GLTFRead::child(&root, scope);
		if(collection == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_reference(): \"%s\" is not defined\n", scope);
			return nullptr;
		}
		return find_reference(collection, reference, index);
	}

	const Json *MeshStreamGLTF::get_reference(const char *extension, const char *scope, const Json *reference, uint32_t *index) const {
		if(reference == nullptr) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_reference(): can't get null reference\n");
			return nullptr;
		}
		const char *steps[3] = { "extensions", extension, scope };
		const Json *collection = &root;
		for(const char *step : steps) {
			collection = GLTFRead::child(collection, step);
			if(collection == nullptr) {
				Log::printf(Log::Error, "MeshStreamGLTF::get_reference(): \"%s\" is not defined\n", step);
				return nullptr;
			}
		}
		return find_reference(collection, reference, index);
	}

	/*
	 */
	// The walk keeps its own stack, so chains of any depth are safe, and a node
	// met again (a cycle or a node shared by two parents) is loaded once only.
	bool MeshStreamGLTF::load_nodes(const Json *reference, uint32_t parent, MeshNode *parent_node, Mesh &mesh) {
		struct Frame {
			const Json *children;
			uint32_t child;
			uint32_t record;
		};
		Array<Frame> stack;
		auto enter = [&](const Json *ref, uint32_t parent_record, MeshNode *parent_mesh_node) -> int32_t {
			uint32_t index = Maxu32;
			const Json *node = get_reference("nodes", ref, &index);
			if(node == nullptr) return -1;
			if(index >= loaded_nodes.size()) loaded_nodes.resize(index + 1, (uint8_t)0);
			if(loaded_nodes[index]) {
				Log::printf(Log::Warning, "MeshStreamGLTF::load_nodes(): node %u is already loaded\n", index);
				return 0;
			}
			loaded_nodes[index] = 1;
			if(!load_node(node, index, node->getName(), parent_record, parent_mesh_node, mesh)) return -1;
			const Json *children = GLTFRead::child(node, "children");
			if(children && children->getNumChildren()) stack.append(Frame { children, 0, nodes.size() - 1 });
			return 1;
		};
		if(enter(reference, parent, parent_node) < 0) return false;
		while(stack.size()) {
			Frame &frame = stack.back();
			if(frame.child >= frame.children->getNumChildren()) {
				stack.removeBack();
				continue;
			}
			const Json *child = frame.children->getChild(frame.child++);
			uint32_t record = frame.record;
			// the first failure ends the whole walk, as each level would
			if(enter(child, record, mesh_nodes[record]) < 0) return false;
		}
		return true;
	}

	bool MeshStreamGLTF::load_node(const Json *node, uint32_t index, const String &key, uint32_t parent, MeshNode *parent_node, Mesh &mesh) {
		MeshNode *mesh_node = new MeshNode(&mesh, parent_node, node->getData("name", String::null).get());
		mesh_nodes.append(mesh_node);

		Node record;
		record.name = (node->getParent() && node->getParent()->isObject()) ? key : String();
		record.joint = node->getData("jointName", String::null);
		record.index = index;
		record.parent = parent;
		float64_t values[16];
		if(node->getData("scale", values, 3) >= 3) record.scale = Vector3d(values[0], values[1], values[2]);
		if(node->getData("rotation", values, 4) >= 4) record.rotate = Quaterniond(values[0], values[1], values[2], values[3]);
		if(node->getData("translation", values, 3) >= 3) record.translate = Vector3d(values[0], values[1], values[2]);
		if(node->getData("matrix", values, 16) >= 16) {
			record.transform = GLTFRead::get_matrix(values);
			record.transform.getComponents(record.translate, record.rotate, record.scale);
		} else {
			record.transform.setComponents(record.translate, normalize(record.rotate), record.scale);
		}
		if(parent != Maxu32) nodes[parent].children.append(nodes.size());
		nodes.append(record);
		Node &added = nodes.back();
		mesh_node->setLocalTransform(added.transform);

		for(const Json *member : node->getChildren()) {
			const String &member_name = member->getName();
			if(member_name == "mesh") {
				added.meshes.append(member);
			} else if(member_name == "meshes") {
				for(const Json *entry : member->getChildren()) added.meshes.append(entry);
			} else if(member_name == "skin") {
				added.skins.append(member);
			} else if(member_name == "camera") {
				MeshAttachment *camera = get_camera(member);
				if(camera) mesh_node->addAttachment(new MeshAttachment(camera), false);
				else Log::printf(Log::Error, "MeshStreamGLTF::load_nodes(): can't get camera\n");
			} else if(member_name == "extensions") {
				for(const Json *extension : member->getChildren()) {
					if(extension->getName() == "KHR_lights_punctual") {
						const Json *light_reference = GLTFRead::child(extension, "light");
						if(light_reference == nullptr) {
							Log::printf(Log::Error, "MeshStreamGLTF::load_nodes(): light is not defined\n");
							continue;
						}
						MeshAttachment *light = get_light(light_reference);
						if(light) mesh_node->addAttachment(new MeshAttachment(light), false);
						else Log::printf(Log::Error, "MeshStreamGLTF::load_nodes(): can't get light\n");
					} else {
						Log::printf(Log::Warning, "MeshStreamGLTF::load_nodes(): unknown extension %s\n", extension->getName().get());
					}
				}
			}
		}
		return true;
	}

	/*
	 */
	void MeshStreamGLTF::place_geometries(Mesh &mesh) {
		for(uint32_t i = 0; i < nodes.size(); i++) {
			// copies: get_geometry and load_skin do not touch the records
			Array<const Json*> references = nodes[i].meshes;
			Array<const Json*> skins = nodes[i].skins;
			for(const Json *reference : references) {
				const Json *object = get_reference("meshes", reference);
				if(object == nullptr) continue;
				MeshGeometry *geometry = get_geometry(object);
				if(geometry == nullptr) {
					Log::printf(Log::Error, "MeshStreamGLTF::load(): can't get \"%s\" geometry\n", reference->getData().get());
					continue;
				}
				float32_t weights[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
				if(object->getData("weights", weights, 4)) mesh_nodes[i]->setMorphTransform(Vector4f(weights[0], weights[1], weights[2], weights[3]));

				// each (geometry, skin) pair is skinned once; a second skin of the
				// same glTF mesh gets a geometry of its own
				Array<MeshGeometry*> placed;
				if(skins.empty()) placed.append(geometry);
				for(const Json *skin : skins) {
					MeshGeometry *target = nullptr;
					bool base_used = false;
					for(const Skinned &s : skinned) {
						if(s.mesh != object) continue;
						if(s.skin == skin || (s.skin && skin && s.skin->getData() == skin->getData() && s.skin->getType() == skin->getType())) target = s.geometry;
						if(s.geometry == geometry) base_used = true;
					}
					if(target == nullptr) {
						Skinned s;
						s.mesh = object;
						s.skin = skin;
						if(!base_used) {
							s.geometry = geometry;
						} else {
							s.geometry = new MeshGeometry(geometry);
							s.geometry->clearJoints();
							s.owned = true;
						}
						uint32_t num_joints = s.geometry->getNumJoints();
						if(!load_skin(skin, s.geometry)) {
							// a failed skin leaves no joints behind
							while(s.geometry->getNumJoints() > num_joints) {
								MeshJoint *joint = s.geometry->getJoint(s.geometry->getNumJoints() - 1);
								s.geometry->removeJoint(joint);
								delete joint;
							}
						}
						target = s.geometry;
						skinned.append(s);
					}
					placed.append(target);
				}
				for(MeshGeometry *g : placed) {
					mesh.addGeometry(g, nullptr, true);
					mesh_nodes[i]->addGeometry(g, true);
				}
			}
		}
	}

} // namespace Pelk
