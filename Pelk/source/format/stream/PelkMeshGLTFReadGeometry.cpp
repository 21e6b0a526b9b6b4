// glTF reader: meshes and their primitives, accessors, morph targets and
// Draco-compressed primitives. Every accessor range is checked against its
// buffer in 64 bits before anything is allocated for it.
#include <core/PelkLog.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>

#include "PelkMeshGLTF.h"
#include "PelkMeshGLTFRead.h"

namespace Pelk {

	/// What a Draco extension decoded for one primitive.
	struct MeshStreamGLTF::Primitive {
		// Maps a glTF attribute name to its decoded attribute. These pointers, like indices below,
		// lead into the Mesh that load_draco() filled, so that Mesh must outlive this record.
		Map<String, MeshAttribute*> attributes;
		MeshIndices *indices = nullptr;
	};

	namespace {

		// Strips, loops and fans have no counterpart here and come back as unknown, which makes
		// get_geometry() skip the primitive.
		MeshIndices::Type get_index_type(uint32_t mode) {
			switch(mode) {
				case MeshStreamGLTF::GL_POINTS: return MeshIndices::TypePoint;
				case MeshStreamGLTF::GL_LINES: return MeshIndices::TypeLine;
				case MeshStreamGLTF::GL_TRIANGLES: return MeshIndices::TypeTriangle;
				case MeshStreamGLTF::GL_QUADS: return MeshIndices::TypeQuadrilateral;
				default: return MeshIndices::TypeUnknown;
			}
		}

		MeshAttribute::Type get_attribute_type(const String &key) {
			static const struct { const char *prefix; MeshAttribute::Type type; } types[] = {
				{ "POSITION", MeshAttribute::TypePosition },
				{ "NORMAL", MeshAttribute::TypeNormal },
				{ "TANGENT", MeshAttribute::TypeTangent },
				{ "TEXCOORD", MeshAttribute::TypeTexCoord },
				{ "COLOR", MeshAttribute::TypeColor },
				{ "JOINT", MeshAttribute::TypeJoints },
				{ "WEIGHT", MeshAttribute::TypeWeights },
			};
			// Only the start of the key is compared, so TEXCOORD_0 and TEXCOORD_1 share a type,
			// and both JOINT and JOINTS_0 are accepted. The sets are told apart later by their
			// full key.
			for(const auto &t : types) {
				if(key.begins(t.prefix)) return t.type;
			}
			return MeshAttribute::TypeUnknown;
		}

		uint32_t get_components(const String &type) {
			if(type == "SCALAR") return 1;
			if(type == "VEC2") return 2;
			if(type == "VEC3") return 3;
			if(type == "VEC4") return 4;
			// Matrix types end here too; load_accessor() handles MAT4 before it asks.
			return 0;
		}

		Format get_vertex_format(const String &type, uint32_t component) {
			uint32_t components = get_components(type);
			// This test also protects the column index components - 1 below from wrapping.
			if(components == 0) return FormatUnknown;
			static const Format formats[][4] = {
				{ FormatRi8, FormatRGi8, FormatRGBi8, FormatRGBAi8 },
				{ FormatRu8, FormatRGu8, FormatRGBu8, FormatRGBAu8 },
				{ FormatRi16, FormatRGi16, FormatRGBi16, FormatRGBAi16 },
				{ FormatRu16, FormatRGu16, FormatRGBu16, FormatRGBAu16 },
				{ FormatUnknown, FormatUnknown, FormatUnknown, FormatUnknown },
				{ FormatUnknown, FormatUnknown, FormatUnknown, FormatUnknown },
				{ FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 },
			};
			// Rows follow the component codes from GL_BYTE on: GL_FLOAT is 6 above it, so a VEC3
			// of floats is row 6, column 2, FormatRGBf32. The two rows for 32-bit integers are
			// unknown, so such vertex data is refused.
			if(component >= MeshStreamGLTF::GL_BYTE && component <= MeshStreamGLTF::GL_FLOAT) return formats[component - MeshStreamGLTF::GL_BYTE][components - 1];
			if(component == MeshStreamGLTF::GL_HALF_FLOAT) {
				if(components == 2) return FormatRGf16;
				if(components == 4) return FormatRGBAf16;
			}
			return FormatUnknown;
		}

		// the smallest index format for values up to max
		Format get_index_format(uint32_t max) {
			// The argument is the largest value, not the count: 256 vertices have a highest index
			// of 255 and still fit in 8 bits.
			if(max <= 0xFFu) return FormatRu8;
			if(max <= 0xFFFFu) return FormatRu16;
			return FormatRu32;
		}

		// the buffer in the geometry's primitive type, or null
		MeshIndices *to_type(const MeshIndices *src, MeshIndices::Type type) {
			// The result is a separate buffer even when the type already matches, so the caller
			// can delete the source and owns what it gets.
			if(src->getType() == type) return new MeshIndices(src, 1);
			return src->toType(type);
		}

	} // namespace

	/*
	 */
	bool MeshStreamGLTF::get_view(const char *func, const Json *accessor, uint32_t &buffer, uint64_t &offset, uint32_t &stride) {
		// sparse values are not read: the dense view alone would load wrong values
		if(GLTFRead::child(accessor, "sparse")) {
			const Json *parent = accessor->getParent();
			uint32_t index = (parent) ? parent->findChild(accessor) : Maxu32;
			Log::printf(Log::Error, "MeshStreamGLTF::%s(): unsupported sparse accessor %u\n", func, index);
			return false;
		}
		// The outputs are written only on success, and buffer is then a valid position in buffers.
		// The byte range is not tested here: each caller must compare offset and its own size with
		// the blob before reading.
		const Json *view = get_reference("bufferViews", GLTFRead::child(accessor, "bufferView"));
		if(view == nullptr) return false;
		uint32_t index = Maxu32;
		if(get_reference("buffers", GLTFRead::child(view, "buffer"), &index) == nullptr) return false;
		if(index >= buffers.size()) {
			Log::printf(Log::Error, "MeshStreamGLTF::%s(): invalid buffer index %u\n", func, index);
			return false;
		}
		buffer = index;
		// Two 32-bit offsets are added in 64 bits, so the sum cannot wrap to a small, seemingly
		// valid offset.
		offset = (uint64_t)view->getData("byteOffset", 0u) + accessor->getData("byteOffset", 0u);
		// Zero means that the view gives no stride; get_attribute() then takes the elements as
		// packed.
		stride = view->getData("byteStride", 0u);
		return true;
	}

	/*
	 */
	MeshIndices *MeshStreamGLTF::get_indices(const Json *accessor) {
		// One buffer is kept per accessor and shared by the primitives that use it. Callers must
		// not delete or retype it; get_geometry() works on a copy.
		auto it = indices.find(accessor);
		if(it) return it->data;
		uint32_t buffer = 0, stride = 0;
		uint64_t offset = 0;
		if(!get_view("get_indices", accessor, buffer, offset, stride)) return nullptr;
		const String &type = accessor->getData("type", String::null);
		uint32_t component = accessor->getData("componentType", 0u);
		Pelk::Format format = FormatUnknown;
		if(type == "SCALAR") {
			if(component == GL_UNSIGNED_BYTE) format = FormatRu8;
			else if(component == GL_UNSIGNED_SHORT) format = FormatRu16;
			else if(component == GL_UNSIGNED_INT) format = FormatRu32;
		}
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_indices(): unknown indices format %s 0x%x\n", type.get(), component);
			return nullptr;
		}
		uint64_t count = accessor->getData("count", 0u);
		uint64_t size = count * getFormatPixelSize(format);
		const Blob *blob = buffers[buffer];
		// Testing offset first keeps the subtraction from wrapping. With 100 bytes and an offset
		// of 96, four bytes remain, so three 16-bit indices (6 bytes) are refused.
		if(offset > blob->getSize() || size > blob->getSize() - offset) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_indices(): can't read %u buffer\n", buffer);
			return nullptr;
		}
		// The type stays unknown because an accessor does not say whether its indices form points,
		// lines or triangles; that comes from the primitive's mode in get_geometry().
		MeshIndices *ret = new MeshIndices(MeshIndices::TypeUnknown, format, (uint32_t)count, accessor->getData("name", String::null).get());
		if(size) memcpy(ret->getData(), blob->getData() + offset, (size_t)size);
		indices.append(accessor, ret);
		return ret;
	}

	/*
	 */
	MeshAttribute *MeshStreamGLTF::get_attribute(const Json *accessor, MeshAttribute::Type type) {
		auto it = attributes.find(accessor);
		if(it) return it->data;
		uint32_t buffer = 0, stride = 0;
		uint64_t offset = 0;
		if(!get_view("get_attribute", accessor, buffer, offset, stride)) return nullptr;
		const String &accessor_type = accessor->getData("type", String::null);
		uint32_t component = accessor->getData("componentType", 0u);
		Pelk::Format format = get_vertex_format(accessor_type, component);
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_attribute(): unknown attribute format %s 0x%x\n", accessor_type.get(), component);
			return nullptr;
		}
		// 2.0 files say whether integers are normalised; 1.0 files normalise the spatial types
		if(isIntegerFormat(format)) {
			bool normalized = false;
			if(is_version_1()) normalized = (type >= MeshAttribute::TypePosition && type <= MeshAttribute::TypeBinormal);
			else normalized = accessor->getData("normalized", false);
			if(normalized) format = toNormFormat(format);
		}
		uint64_t count = accessor->getData("count", 0u);
		uint64_t element = getFormatPixelSize(format);
		if(stride == 0 || stride == element) stride = (uint32_t)element;
		// The last element needs only its own bytes, not a full stride. Three 12-byte elements at
		// a stride of 32 take 2 * 32 + 12 = 76 bytes, so interleaved data may end right at the
		// buffer's end. A count of zero is handled apart, since count - 1 would wrap.
		uint64_t size = (count) ? (count - 1) * stride + element : 0;
		const Blob *blob = buffers[buffer];
		if(offset > blob->getSize() || size > blob->getSize() - offset) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_attribute(): can't read %u buffer\n", buffer);
			return nullptr;
		}
		MeshAttribute *ret = new MeshAttribute(MeshAttribute::TypeUnknown, format, (uint32_t)count, accessor->getData("name", String::null).get(), 0);
		if(count) ret->setData(blob->getData() + offset, (uint32_t)count, stride);

		// integers become floats, half floats single floats (texture transforms
		// and weights work on those); joint indices stay integers
		Pelk::Format target = format;
		if(type != MeshAttribute::TypeJoints) {
			if(isIntegerFormat(format)) target = toFloatFormat(format);
			if(isf16Format(format)) target = to32BitFormat(format);
		}
		if(target != format) {
			// The conversion makes a new attribute, so the first one is released here. If it
			// fails, nothing enters the cache.
			MeshAttribute *converted = ret->toFormat(target);
			delete ret;
			if(converted == nullptr) return nullptr;
			ret = converted;
		}
		attributes.append(accessor, ret);
		return ret;
	}

	/*
	 */
	template <class T> bool MeshStreamGLTF::load_accessor(const Json *accessor, Array<T> &values) {
		// Reads a whole accessor into one flat list, component after component. Floats are copied,
		// while unsigned bytes and shorts are scaled to 0..1, so 255 and 65535 both become 1.
		// Skins use it for bind matrices, animations for key times and values.
		values.clear();
		uint32_t buffer = 0, stride = 0;
		uint64_t offset = 0;
		if(!get_view("load_accessor", accessor, buffer, offset, stride)) return false;
		const String &type = accessor->getData("type", String::null);
		uint32_t components = (type == "MAT4") ? 16 : get_components(type);
		if(components == 0) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_accessor(): unknown accessor type %s\n", type.get());
			return false;
		}
		uint32_t component = accessor->getData("componentType", 0u);
		uint32_t component_size = 0;
		if(component == GL_FLOAT) component_size = 4;
		else if(component == GL_UNSIGNED_BYTE) component_size = 1;
		else if(component == GL_UNSIGNED_SHORT) component_size = 2;
		else {
			Log::printf(Log::Error, "MeshStreamGLTF::load_accessor(): unknown accessor type %s %u\n", type.get(), component);
			return false;
		}
		uint64_t num = (uint64_t)accessor->getData("count", 0u) * components;
		uint64_t size = num * component_size;
		const Blob *blob = buffers[buffer];
		// The first test makes the narrowing to 32 bits below lossless; num itself is built in 64
		// bits, where a 32-bit count times 16 components cannot overflow.
		if(num >= Maxu32 || offset > blob->getSize() || size > blob->getSize() - offset) {
			Log::printf(Log::Error, "MeshStreamGLTF::load_accessor(): can't read %u buffer\n", buffer);
			return false;
		}
		values.resize((uint32_t)num);
		const uint8_t *src = blob->getData() + offset;
		for(uint32_t i = 0; i < (uint32_t)num; i++) {
			if(component == GL_FLOAT) {
				float32_t value;
				// Copied bytewise because the offset comes from the file and need not be aligned
				// for a float.
				memcpy(&value, src + (size_t)i * 4, 4);
				values[i] = (T)value;
			} else if(component == GL_UNSIGNED_BYTE) {
				values[i] = (T)src[i] * (T(1) / T(255));
			} else {
				uint16_t value;
				memcpy(&value, src + (size_t)i * 2, 2);
				values[i] = (T)value * (T(1) / T(65535));
			}
		}
		// An accessor with no elements counts as a failure, so callers that go on have at least
		// one value.
		return (values.size() != 0);
	}

	// The template's body is in this unit alone, while the animation unit calls it for float32_t
	// and float64_t. Without these two instantiations the program would not link.
	template bool MeshStreamGLTF::load_accessor<float32_t>(const Json*, Array<float32_t>&);
	template bool MeshStreamGLTF::load_accessor<float64_t>(const Json*, Array<float64_t>&);

	/*
	 */
	// Draco bytes go to the stream registered under "drc" and nowhere else,
	// so no bufferView can re-enter this or another reader by its magic.
	bool MeshStreamGLTF::load_draco(const Json *extension, Primitive &primitive, Mesh &draco) {
		const Json *view = GLTFRead::child(extension, "bufferView");
		const Json *members = GLTFRead::child(extension, "attributes");
		if(view == nullptr || members == nullptr) return false;
		view = get_reference("bufferViews", view);
		if(view == nullptr) return false;
		uint32_t index = Maxu32;
		if(get_reference("buffers", GLTFRead::child(view, "buffer"), &index) == nullptr) return false;
		if(index >= buffers.size()) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): invalid buffer index %u\n", index);
			return false;
		}
		const Blob *buffer = buffers[index];
		uint64_t offset = view->getData("byteOffset", 0u);
		uint64_t length = view->getData("byteLength", 0u);
		// The same wrap-free range test as for accessors, made before the compressed bytes are
		// copied into a blob.
		if(offset > buffer->getSize() || length > buffer->getSize() - offset) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): can't load extension blob\n");
			return false;
		}
		Blob blob(buffer->getData() + offset, (size_t)length);
		blob.seek(0);
		MeshStream *format = (MeshStream::check(String("drc"), 0)) ? MeshStream::get(String("drc"), 0) : nullptr;
		MeshStream *instance = (format) ? format->instance() : nullptr;
		// The fresh instance is preferred, with the registered object as the fallback. Only the
		// instance is deleted; the registered object does not belong to this call.
		MeshStream *object = (instance) ? instance : format;
		bool ret = (object && object->load(blob, draco, Mesh::FlagNone, nullptr));
		delete instance;
		if(!ret || draco.getNumGeometries() == 0) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): can't load extension mesh\n");
			return false;
		}
		MeshGeometry *geometry = draco.getGeometry(0);
		for(const Json *member : members->getChildren()) {
			uint32_t id = 0;
			GLTFRead::get_index(member, id);
			// Decoded attributes carry their Draco id as a decimal name. An extension entry
			// "POSITION": 0 therefore looks for the attribute named "0" and records it under
			// "POSITION".
			String text = String::format("%u", id);
			for(MeshAttribute *attribute : geometry->getAttributes()) {
				if(attribute->getName() != text) continue;
				primitive.attributes.append(member->getName(), attribute);
				if(attribute->getIndices()) primitive.indices = attribute->getIndices();
				attribute->setName("");
				break;
			}
		}
		return true;
	}

	/*
	 */
	MeshGeometry *MeshStreamGLTF::get_geometry(const Json *mesh) {
		// The primitives of one glTF mesh are merged into one geometry with a common vertex range
		// and one index buffer. The result is cached by the mesh's JSON object, so further
		// requests get the same geometry.
		auto cached = geometries.find(mesh);
		if(cached) return cached->data;

		MeshGeometry *geometry = new MeshGeometry(mesh->getData("name", String::null).get());
		// accessor_map holds the accessor last used for each attribute key, and shows whether a
		// primitive brings new vertices. slot_map leads from a key to the number of its attribute
		// in the geometry.
		Map<String, const Json*> accessor_map;
		Map<String, uint32_t> slot_map;
		Array<const Json*> material_list;
		// per primitive: the material position and the number of primitives
		Array<uint32_t> material_runs;
		bool has_material = false;
		MeshIndices *geometry_indices = nullptr;
		uint32_t vertex_count = 0;
		uint32_t previous_base = 0;

		// One vertex stream of the current primitive. index is 0 for base data and k + 1 for morph
		// target k. The attribute is borrowed from the accessor cache or the Draco mesh, so it is
		// copied into the geometry and not deleted.
		struct Data {
			String key;
			MeshAttribute::Type type;
			uint32_t index;
			MeshAttribute *attribute;
		};

		for(const Json *member : mesh->getChildren()) {
			if(member->getName() != "primitives") continue;
			for(const Json *object : member->getChildren()) {
				uint32_t mode = object->getData("mode", (uint32_t)GL_TRIANGLES);
				MeshIndices::Type index_type = get_index_type(mode);
				if(index_type == MeshIndices::TypeUnknown) {
					Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): unknown primitive mode \"%u\"\n", mode);
					continue;
				}

				// Declared inside the loop so that the decoded data lives until this primitive has
				// been merged, and no longer.
				Mesh draco;
				Primitive primitive;
				const Json *extensions = GLTFRead::child(object, "extensions");
				if(extensions) {
					for(const Json *extension : extensions->getChildren()) {
						// The result is not needed: after a failure primitive stays without
						// entries, and the code below turns to the ordinary accessors.
						if(extension->getName() == "KHR_draco_mesh_compression") load_draco(extension, primitive, draco);
						else Log::printf(Log::Warning, "MeshStreamGLTF::get_geometry(): unknown extension %s\n", extension->getName().get());
					}
				}

				const Json *members = GLTFRead::child(object, "attributes");
				if(members == nullptr) {
					Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): attributes are not defined\n");
					continue;
				}

				// references first: a primitive skipped later leaves nothing behind
				Map<String, const Json*> updates;
				for(const Json *attribute : members->getChildren()) {
					const Json *accessor = get_reference("accessors", attribute);
					if(accessor == nullptr) continue;
					auto it = accessor_map.find(attribute->getName());
					// A key counts as new when its accessor differs from the last one used. If no
					// key does, the primitive shares the vertices already appended.
					if(!it || it->data != accessor) updates.append(attribute->getName(), accessor);
				}
				bool new_vertices = (updates.size() != 0);
				// New vertices start at the end of the geometry, shared ones at the base of the
				// primitive before. If the first primitive has 24 vertices, a second with the same
				// accessors keeps base 0, and a third with new accessors gets base 24.
				uint32_t base = (new_vertices) ? vertex_count : previous_base;

				const MeshIndices *source_indices = nullptr;
				const Json *indices_reference = GLTFRead::child(object, "indices");
				if(indices_reference) {
					const Json *accessor = get_reference("accessors", indices_reference);
					// The accessor must resolve even when Draco supplies the indices; its data is
					// then not read.
					if(accessor == nullptr) continue;
					source_indices = (primitive.indices) ? primitive.indices : get_indices(accessor);
					if(source_indices == nullptr) continue;
				}
				const Json *material = nullptr;
				const Json *material_reference = GLTFRead::child(object, "material");
				if(material_reference) {
					material = get_reference("materials", material_reference);
					if(material == nullptr) continue;
				}

				// the vertex data of the primitive
				Map<String, const Json*> accessors = accessor_map;
				for(auto it = updates.begin(); it; ++it) accessors.append(it->key, it->data);
				Array<Data> data;
				if(new_vertices) {
					for(const Json *attribute : members->getChildren()) {
						const String &key = attribute->getName();
						MeshAttribute::Type type = get_attribute_type(key);
						if(type == MeshAttribute::TypeUnknown) {
							Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): unknown attribute \"%s\"\n", key.get());
							continue;
						}
						MeshAttribute *value = nullptr;
						auto draco_it = primitive.attributes.find(key);
						if(draco_it) {
							value = draco_it->data;
						} else {
							auto it = accessors.find(key);
							if(!it) continue;
							value = get_attribute(it->data, type);
						}
						if(value == nullptr) continue;
						data.append(Data { key, type, 0, value });
					}
					const Json *targets = GLTFRead::child(object, "targets");
					if(targets) {
						for(uint32_t k = 0; k < targets->getNumChildren(); k++) {
							for(const Json *attribute : targets->getChild(k)->getChildren()) {
								const String &key = attribute->getName();
								MeshAttribute::Type type = get_attribute_type(key);
								if(type != MeshAttribute::TypePosition && type != MeshAttribute::TypeNormal && type != MeshAttribute::TypeTangent) {
									Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): unknown target attribute \"%s\"\n", key.get());
									continue;
								}
								const Json *accessor = get_reference("accessors", attribute);
								if(accessor == nullptr) continue;
								MeshAttribute *value = get_attribute(accessor, type);
								if(value == nullptr) continue;
								// Target 0 turns POSITION into the key POSITION1 with index 1, so
								// it gets its own slot beside the base attribute.
								data.append(Data { key + String::format("%u", k + 1), type, k + 1, value });
							}
						}
					}
				}

				// the primitive's index list: its own, or 0 .. n - 1 over new vertices
				MeshIndices *identity = nullptr;
				if(source_indices == nullptr && new_vertices && data.size()) {
					uint32_t n = data[0].attribute->getSize();
					// n - 1 is the highest index; the test for zero keeps it from wrapping to a
					// 32-bit format for an empty attribute.
					identity = new MeshIndices(index_type, get_index_format((n) ? n - 1 : 0), n);
					for(uint32_t i = 0; i < n; i++) identity->set(i, i);
					source_indices = identity;
				}
				uint32_t num_primitives = 0;
				if(source_indices) {
					// The first merged primitive fixes the type of the geometry's index buffer,
					// and later ones are converted to it.
					MeshIndices::Type target = (geometry_indices) ? geometry_indices->getType() : index_type;
					MeshIndices *typed = nullptr;
					if(source_indices->getType() == MeshIndices::TypeUnknown || source_indices->getType() == index_type) {
						// A typed copy is made because the source may be a cached buffer that
						// other primitives use in another mode.
						typed = new MeshIndices(index_type, source_indices->getFormat(), source_indices->getSize(), source_indices->getName().get());
						if(source_indices->getSize()) memcpy(typed->getData(), source_indices->getData(), source_indices->getBytes());
					}
					MeshIndices *converted = (typed) ? ((target == index_type) ? typed : to_type(typed, target)) : nullptr;
					// When no conversion was needed both pointers are the same buffer, which must
					// survive. identity has been copied by now and goes in either case, before the
					// possible skip below.
					if(converted != typed) delete typed;
					delete identity;
					if(converted == nullptr) {
						// lines cannot join a buffer of triangles, say
						Log::printf(Log::Warning, "MeshStreamGLTF::get_geometry(): can't add %s primitive to %s indices\n", MeshIndices::getTypeName(index_type), MeshIndices::getTypeName(target));
						continue;
					}
					uint32_t primitive_size = MeshIndices::getPrimitiveSize(target);
					// Counted in the geometry's type, since the material runs are laid over the
					// converted primitives: 36 triangle indices make 12.
					num_primitives = (primitive_size) ? converted->getSize() / primitive_size : 0;
					if(geometry_indices == nullptr) {
						geometry_indices = converted;
						geometry->addIndices(geometry_indices, true);
					} else {
						// Indices in the file count from the primitive's own first vertex, so base
						// moves them to its place in the merged range: with base 24, index 0
						// refers to vertex 24.
						geometry_indices->addIndices(converted, base, true);
						delete converted;
					}
					previous_base = base;
				}
				// This must follow the last point where the primitive can be skipped. Otherwise a
				// later primitive with the same accessors would be taken to share vertices that
				// were never appended.
				for(auto it = updates.begin(); it; ++it) accessor_map.append(it->key, it->data);

				// one material entry per primitive; no material is an entry too
				uint32_t position = material_list.findIndex(material);
				if(position == Maxu32) {
					position = material_list.size();
					material_list.append(material);
				}
				if(material) has_material = true;
				material_runs.append(position);
				material_runs.append(num_primitives);

				for(const Data &d : data) {
					MeshAttribute *value = d.attribute;
					if(d.type == MeshAttribute::TypeWeights) {
						if(value->getFormat() == FormatRGBAf32) {
							for(uint32_t i = 0; i < value->getSize(); i++) {
								Vector4f &w = value->get<Vector4f>(i);
								float32_t sum = w.x + w.y + w.z + w.w;
								// Weights are scaled to a sum of 1: (2, 1, 1, 0) becomes (0.5,
								// 0.25, 0.25, 0). A sum of zero is left alone to avoid dividing by
								// it. The value is changed in place, and a second pass over a
								// shared accessor changes nothing beyond rounding.
								if(sum != 0.0f) w = w * (1.0f / sum);
							}
						} else {
							Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): can't normalize %s weights\n", value->getFormatName());
						}
					}
					auto slot = slot_map.find(d.key);
					if(!slot) {
						MeshAttribute *attribute = (value->getType() == d.type) ? new MeshAttribute(value, Maxu32) : value->toType(d.type);
						if(attribute == nullptr) continue;
						// a key first met after other vertices starts at its own base
						if(base) {
							// With base 24 the new attribute first gets 24 filler elements and
							// then its own data, so that element i belongs to vertex i in all
							// attributes.
							MeshAttribute *padded = new MeshAttribute(d.type, attribute->getFormat(), 0, attribute->getName().get(), d.index);
							padded->setSize(base, false, true);
							padded->addAttribute(attribute);
							delete attribute;
							attribute = padded;
						}
						attribute->setIndex(d.index);
						slot_map.append(d.key, geometry->addAttribute(attribute, geometry_indices, true));
					} else {
						MeshAttribute *attribute = geometry->getAttribute(slot->data);
						// The first primitive to use a key decides its format and later data is
						// converted to it. If that fails nothing is appended, and the padding
						// below keeps the lengths equal.
						if(value->getFormat() == attribute->getFormat()) {
							attribute->addAttribute(value);
						} else {
							MeshAttribute *converted = value->toFormat(attribute->getFormat());
							if(converted) attribute->addAttribute(converted);
							delete converted;
						}
					}
				}

				// attributes a primitive lacks are padded with zeros
				uint32_t count = vertex_count;
				// The longest attribute sets the new vertex count. If 24 vertices with normals are
				// followed by 10 without, positions reach 34 and normals are extended from 24 to
				// 34. The next primitive's base relies on these equal lengths.
				for(MeshAttribute *attribute : geometry->getAttributes()) count = (attribute->getSize() > count) ? attribute->getSize() : count;
				for(MeshAttribute *attribute : geometry->getAttributes()) {
					if(attribute->getSize() != count) attribute->setSize(count, false, true);
				}
				vertex_count = count;
			}
		}

		// morph targets absolute; texture coordinates flipped to v down
		uint32_t texcoords = 0;
		for(MeshAttribute *attribute : geometry->getAttributes()) {
			if(attribute->isSpatial() && attribute->getIndex() != 0) {
				const MeshAttribute *base = geometry->getAttribute(attribute->getType(), 0);
				// Targets are stored in the file as offsets from the base. This waits until all
				// primitives are merged and lengths agree; the zero padding of a primitive without
				// targets then simply becomes its base shape.
				if(base && base != attribute) attribute->morphAttribute(base, 1.0f);
			}
			if(attribute->isTexCoord()) {
				// The scale acts first, giving v' = 1 - v, so 0.25 becomes 0.75. It is applied to
				// the geometry's own attribute and not to the cached one, so another mesh using
				// the same accessor is not flipped twice.
				attribute->setTransform(Matrix4x3f::translate(0.0f, 1.0f, 0.0f) * Matrix4x3f::scale(1.0f, -1.0f, 1.0f));
				// The texture coordinate sets all came in with index 0, so they are numbered here
				// in the order of the geometry's attributes.
				attribute->setIndex(texcoords++);
			}
		}

		// materials, with a default one for primitives that name none
		if(has_material) {
			uint32_t total = 0;
			// Runs are pairs, so the counts are at the odd places. Runs of 0, 12, 1, 4, 0, 2 give
			// a total of 18, and the loop below writes twelve 0s, four 1s and two 0s.
			for(uint32_t i = 1; i < material_runs.size(); i += 2) total += material_runs[i];
			for(const Json *material : material_list) {
				// Each geometry gets its own copy, because get_material() may hand the same
				// material to several geometries. The order must follow material_list, whose
				// positions are the values stored in the runs.
				MeshMaterial *copy = (material) ? new MeshMaterial(get_material(material)) : new MeshMaterial("default");
				geometry->addMaterial(copy, nullptr, true);
			}
			MeshIndices *material_indices = new MeshIndices(MeshIndices::TypeMaterial, FormatRu32, total);
			uint32_t offset = 0;
			for(uint32_t i = 0; i < material_runs.size(); i += 2) {
				if(material_runs[i + 1]) material_indices->setData(material_runs[i], material_runs[i + 1], offset);
				offset += material_runs[i + 1];
			}
			// If all primitives have the same material number the buffer tells nothing and is
			// dropped.
			if(material_indices->isUniform()) delete material_indices;
			else geometry->addIndices(material_indices, true);
		}

		// A geometry that fails is deleted before it reaches the cache, so geometries holds no
		// pointer to it and the caller gets null.
		if(!geometry->validate()) {
			Log::printf(Log::Error, "MeshStreamGLTF::get_geometry(): can't validate geometry\n");
			delete geometry;
			return nullptr;
		}
		geometries.append(mesh, geometry);
		return geometry;
	}

} // namespace Pelk
