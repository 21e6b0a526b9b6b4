// glTF 2.0 writer. Everything goes into one JSON document and one binary
// buffer: vertex and index data, skin matrices, animation keys and embedded
// images are appended to the buffer at multiples of 4 bytes, each piece with
// its buffer view. The result is a GLB container, or JSON text with the
// buffer in a .bin file beside it.
//
// Where the document holds what glTF 2.0 cannot say, the file stays valid:
// quadrilaterals are split on their shorter diagonal, attribute formats that
// glTF does not allow for a semantic become 32-bit floats (or the attribute is
// left out before its key when even that fails), a node carries one mesh, one
// light and one camera (further ones go to child nodes appended after the
// document's nodes), and nothing empty is written.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <format/PelkJson.h>
#include <foundation/PelkImageStream.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshGLTF.h"

namespace Pelk {

	namespace {

		constexpr uint32_t Version = 20230520;

		// The three values spell their text with the low byte first: 0x67 'g', 0x6C 'l', 0x54 'T',
		// 0x46 'F'.
		constexpr uint32_t Magic = 0x46546C67;			// "glTF"
		constexpr uint32_t ChunkTypeJson = 0x4E4F534A;		// "JSON"
		constexpr uint32_t ChunkTypeBinary = 0x004E4942;	// "BIN\0"

		// Values for a buffer view's "target": vertex data or indices. Views for images, skin
		// matrices and animation keys get none.
		constexpr uint32_t GL_ARRAY_BUFFER = 34962;
		constexpr uint32_t GL_ELEMENT_ARRAY_BUFFER = 34963;

		// Inverse of the reader's factor: 45 degrees become 0.7854 radians.
		constexpr float32_t Deg2Rad = 0.017453292f;
		constexpr float32_t Gamma = 2.2f;

		/// Keys by MeshAttribute::Type; a trailing '_' takes the set index.
		const char *const attribute_names[MeshAttribute::NumTypes] = {
			nullptr, "POSITION", nullptr, "NORMAL", "TANGENT", nullptr,
			"TEXCOORD_", "WEIGHTS_", "JOINTS_", "COLOR_", nullptr, nullptr,
		};
		// The table above is matched to the enum by position alone. A type added or moved would
		// shift the names, so the count and the place of COLOR_ are pinned here.
		static_assert(MeshAttribute::NumTypes == 12 && MeshAttribute::TypeColor == 9);

		/// Primitive modes by MeshIndices::Type; quadrilaterals are written as triangles.
		uint32_t get_mode(MeshIndices::Type type) {
			// 1 is lines, 4 triangles and 0 points. Everything else falls through to points, so
			// save_primitive() tests isPrimitive() before it asks.
			if(type == MeshIndices::TypeLine) return 1;
			if(type == MeshIndices::TypeTriangle || type == MeshIndices::TypeQuadrilateral) return 4;
			return 0;
		}

		/// The accessor component type of a format, or 0 when glTF has none.
		uint32_t get_component_type(Format format) {
			// Returns the OpenGL code of the component type, which is what glTF stores. One to
			// four components are accepted, the range for which create_accessor() has a type name.
			if(format == FormatUnknown || !isPlainFormat(format) || !isColorFormat(format)) return 0;
			uint32_t components = getFormatComponents(format);
			if(components < 1 || components > 4) return 0;
			uint32_t ret = 0;
			if(isi8Format(format)) ret = 5120;
			else if(isu8Format(format)) ret = 5121;
			else if(isi16Format(format)) ret = 5122;
			else if(isu16Format(format)) ret = 5123;
			else if(isf16Format(format)) ret = 5131;
			else if(isi32Format(format)) ret = 5124;
			else if(isu32Format(format)) ret = 5125;
			else if(isf32Format(format)) ret = 5126;
			// sRGB, BGRA and other orders of the same bytes are not accessor forms
			if(ret == 0 || isSRGBFormat(format) || getFormatPixelSize(format) != components * ((ret == 5120 || ret == 5121) ? 1u : (ret == 5122 || ret == 5123 || ret == 5131) ? 2u : 4u)) return 0;
			// Four components of one byte give 4 bytes here as well, so the size test above can't
			// tell this order from RGBA.
			if(format == FormatBGRAu8n) return 0;
			return ret;
		}

		/// Whether glTF 2.0 allows the format for the semantic, every element
		/// aligned to 4 bytes; morph targets take floats for the spatial types.
		bool is_allowed(MeshAttribute::Type type, Format format, bool target) {
			// Three-byte colours are missing because each element would end off a 4-byte boundary;
			// RGu16n takes exactly 4 bytes and passes. A morph target's tangent has three
			// components, as the handedness is not morphed.
			switch(type) {
				case MeshAttribute::TypePosition:
				case MeshAttribute::TypeNormal: return (format == FormatRGBf32);
				case MeshAttribute::TypeTangent: return (format == ((target) ? FormatRGBf32 : FormatRGBAf32));
				case MeshAttribute::TypeTexCoord: return (format == FormatRGf32 || format == FormatRGu16n);
				case MeshAttribute::TypeColor: return (format == FormatRGBf32 || format == FormatRGBAf32 || format == FormatRGBAu8n || format == FormatRGBAu16n);
				case MeshAttribute::TypeJoints: return (format == FormatRGBAu8 || format == FormatRGBAu16);
				case MeshAttribute::TypeWeights: return (format == FormatRGBAf32 || format == FormatRGBAu8n || format == FormatRGBAu16n);
				default: return false;
			}
		}

		/// Integer colours mean 0 to the largest value, as a PLY's uchar 255
		/// is full intensity: read as their normalised form, same bytes.
		Format get_meaning_format(MeshAttribute::Type type, Format format) {
			// FormatRGBAu8 becomes FormatRGBAu8n, so a byte of 255 converts to 1.0 and not to
			// 255.0. A format without a normalised form is returned as it came.
			if(type != MeshAttribute::TypeColor || !isPlainFormat(format) || !isIntegerFormat(format) || isNormFormat(format)) return format;
			Format ret = toNormFormat(format);
			return (ret == FormatUnknown) ? format : ret;
		}

		/// The format an attribute is written in: its own preparation first (half
		/// floats widened, 32-bit integers narrowed), then the allowed form.
		Format get_write_format(MeshAttribute::Type type, Format format, bool target) {
			// Three examples: RGBAu32 joints narrow to RGBAu16, which is allowed; RGf16 texture
			// coordinates widen to RGf32; a target's RGBAf16 tangent widens to RGBAf32, is refused
			// because targets take three components, and ends as RGBf32 in the switch.
			format = get_meaning_format(type, format);
			Format ret = format;
			if(type == MeshAttribute::TypeNormal && format == FormatRGBAf16) ret = FormatRGBf32;
			else if(isf16Format(format)) ret = to32BitFormat(format);
			else if(isu32Format(format) && isPlainFormat(format)) ret = to16BitFormat(format);
			if(ret == FormatUnknown) ret = format;
			if(is_allowed(type, ret, target)) return ret;
			// Counted on the format before widening or narrowing. Only colours need it, to keep an
			// alpha when there is one; the other semantics have a fixed component count.
			uint32_t components = getFormatComponents(format);
			switch(type) {
				case MeshAttribute::TypePosition:
				case MeshAttribute::TypeNormal: return FormatRGBf32;
				case MeshAttribute::TypeTangent: return (target) ? FormatRGBf32 : FormatRGBAf32;
				case MeshAttribute::TypeTexCoord: return FormatRGf32;
				case MeshAttribute::TypeColor: return (components == 4) ? FormatRGBAf32 : FormatRGBf32;
				case MeshAttribute::TypeJoints: return FormatRGBAu16;
				case MeshAttribute::TypeWeights: return FormatRGBAf32;
				default: return FormatUnknown;
			}
		}

		/// A number in the fewest significant digits that read back as the same
		/// value: as a float (up to 9 digits) or as a double (up to 17). The C
		/// library formats and parses correctly rounded, as other readers do.
		void set_number(Json *json, float64_t value, bool single) {
			char text[64];
			// 9 digits bring back any finite float and 17 any finite double, so the last round
			// fits even without a break. For a third as a float, 6 and 7 digits read back as
			// another value, and 8 give "0.33333334".
			for(uint32_t digits = (single) ? 6 : 15; digits <= ((single) ? 9u : 17u); digits++) {
				snprintf(text, sizeof(text), "%.*g", (int)digits, value);
				if(single) {
					float32_t back = strtof(text, nullptr);
					float32_t own = (float32_t)value;
					// Bytes are compared, not values, so that -0 does not pass for 0.
					if(memcmp(&back, &own, sizeof(float32_t)) == 0) break;
				} else {
					float64_t back = strtod(text, nullptr);
					if(memcmp(&back, &value, sizeof(float64_t)) == 0) break;
				}
			}
			// a number node writes its text as it is
			json->setData(text);
			// Set after the text, so the node ends as a number whatever type storing a text gave
			// it.
			json->setType(Json::TypeNumber);
		}

		void set_float(Json *json, float32_t value) {
			set_number(json, value, true);
		}

		Json *set_floats(Json *parent, const char *name, const float32_t *values, uint32_t size) {
			// A node constructed with a parent is appended to that parent, so the numbers keep the
			// order of values.
			Json *array = new Json(parent, name, Json::TypeArray);
			for(uint32_t i = 0; i < size; i++) set_float(new Json(array, Json::TypeNumber), values[i]);
			return array;
		}

		/// Bounds of accessor data: the text reads back as the float's own double,
		/// as readers that compare in double precision need.
		Json *set_bounds(Json *parent, const char *name, const float32_t *values, uint32_t size) {
			Json *array = new Json(parent, name, Json::TypeArray);
			// The float is widened and printed as a double. A third as a float is written
			// "0.3333333432674408" here, where set_float() would stop at "0.33333334", a number
			// that differs from the stored one in double precision.
			for(uint32_t i = 0; i < size; i++) set_number(new Json(array, Json::TypeNumber), values[i], false);
			return array;
		}

		Json *set_doubles(Json *parent, const char *name, const float64_t *values, uint32_t size) {
			Json *array = new Json(parent, name, Json::TypeArray);
			for(uint32_t i = 0; i < size; i++) set_number(new Json(array, Json::TypeNumber), values[i], false);
			return array;
		}

		void set_float(Json *parent, const char *name, float32_t value) {
			// setData() makes the named child with a placeholder 0 and returns it; its text is
			// then replaced by the shortest form.
			set_float(parent->setData(name, 0u), value);
		}

		bool is_identity(const Matrix4x3f &m) {
			// Bitwise, so a matrix with a -0 in it counts as not identity. save_geometry() then
			// bakes a transform that changes nothing.
			return (memcmp(&m, &Matrix4x3f::identity, sizeof(Matrix4x3f)) == 0);
		}

		/// A uri reference of a name: bytes outside the printable ASCII range
		/// and the characters that end a uri part become "%XY". Texture names
		/// are uri references already (the reader keeps them as written, the
		/// file check decodes them): their '%' stays; a file name's is escaped.
		String get_uri(const String &name, bool file) {
			static const char hex[] = "0123456789ABCDEF";
			String ret;
			for(uint32_t i = 0; i < name.size(); i++) {
				// char may be signed. Without the cast a byte such as 0xC3 would be negative, pass
				// as a control character and index the hex table below its start.
				uint8_t c = (uint8_t)name[i];
				// A space becomes "%20". With file set, "100%.bin" becomes "100%25.bin"; a texture
				// name "my%20map.png" keeps its '%', since escaping it again would give
				// "my%2520map.png".
				if(c <= 0x20 || c >= 0x7f || (c == '%' && file) || c == '#' || c == '?' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' || c == '}') {
					ret += '%';
					ret += hex[c >> 4];
					ret += hex[c & 0x0f];
				} else {
					ret += (char)c;
				}
			}
			return ret;
		}

		/// PNG and JPEG by their signatures, else null.
		const char *get_mime_type(const Blob &blob) {
			const uint8_t *data = blob.getData();
			size_t size = blob.getSize();
			static const uint8_t png[8] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
			// Each size test stands before the bytes it covers are read, so short or empty data
			// ends as null, and save_texture() then writes no mimeType.
			if(size >= 8 && memcmp(data, png, 8) == 0) return "image/png";
			if(size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff) return "image/jpeg";
			return nullptr;
		}

		// Undoes the reader's get_color(): a stored 0.73 becomes about 0.5 again. Alpha is not
		// touched on either side.
		Color get_linear(const Color &color) {
			return Color(std::pow(color.r, Gamma), std::pow(color.g, Gamma), std::pow(color.b, Gamma), color.a);
		}

		/// |a - b| <= max(max(|a|, |b|) * 1e-6, 1e-6)
		bool is_equal(float64_t a, float64_t b) {
			// Relative above 1, absolute below. 1000 and 1000.0005 are equal, as the threshold
			// there is 0.001; 0 and 0.000002 are not, as it stays at 0.000001.
			float64_t threshold = std::fmax(std::fmax(std::fabs(a), std::fabs(b)) * 1e-6, 1e-6);
			return (std::fabs(a - b) <= threshold);
		}

		/// glTF column-major order of a 3x4 matrix.
		template <class T> void get_column_major(const Matrix4x3<T> &m, T *dest) {
			for(uint32_t column = 0; column < 4; column++) {
				// The source holds rows of four, so the translation at 3, 7 and 11 goes to 12, 13
				// and 14. The added bottom row is 0, 0, 0, 1.
				for(uint32_t row = 0; row < 3; row++) dest[column * 4 + row] = m.m[row * 4 + column];
				dest[column * 4 + 3] = (column == 3) ? T(1) : T(0);
			}
		}

		/// The largest set index of the spatial attributes: the morph targets.
		uint32_t get_num_targets(const MeshGeometry *geometry) {
			// Set 0 is the base shape, so the largest index is also the number of targets:
			// positions with indices 0, 1 and 2 give 2.
			uint32_t ret = 0;
			for(const MeshAttribute *attribute : geometry->getAttributes()) {
				if(attribute->isSpatial() && attribute->getIndex() > ret) ret = attribute->getIndex();
			}
			return ret;
		}

		/// Directions within this of unit length keep their bytes; the glTF
		/// validator allows about 0.0067.
		constexpr float32_t UnitTolerance = 1e-4f;

		bool is_unit(const Vector3f &v) {
			return (std::fabs(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) - 1.0f) <= UnitTolerance);
		}

		bool is_zero_direction(const Vector3f &v) {
			float32_t squared = v.x * v.x + v.y * v.y + v.z * v.z;
			// The comparison is negated so that a NaN, for which every comparison is false, counts
			// as zero too. 1e-24 is a squared length, hence a length of 1e-12.
			return (!(squared > 1e-24f) || !std::isfinite(squared));
		}

		/// Normals of the vertices whose normal is zero (or not a number): the
		/// normalised sum of the adjacent face normals, the rule of
		/// createNormals on the corners as written, and +Y where no face gives
		/// one (a zero tangent becomes +X). Every other normal and tangent
		/// direction is scaled to unit length. Returns false when all were
		/// unit vectors already.
		bool set_unit_directions(MeshAttribute *data, const MeshAttribute *positions, const MeshIndices *corners) {
			uint32_t size = data->getSize();
			bool zero = false, changed = false;
			// The first pass only looks. When nothing needs a change the caller can drop its copy
			// and write the source's own bytes.
			for(uint32_t i = 0; i < size; i++) {
				const Vector3f &v = data->get<Vector3f>(i);
				if(is_zero_direction(v)) zero = true;
				else if(!is_unit(v)) changed = true;
			}
			if(!zero && !changed) return false;
			bool normals = (data->getType() == MeshAttribute::TypeNormal);
			MeshGeometry faces;
			const MeshAttribute *face_normals = nullptr;
			// The face normals are built only when a zero normal needs one, and only when
			// positions and normals have the same count, because corners index both.
			if(zero && normals && positions && corners && positions->getSize() == size) {
				MeshAttribute *face_positions = (positions->getFormat() == FormatRGBf32) ? new MeshAttribute(positions, 0) : positions->toFormat(FormatRGBf32);
				if(face_positions) {
					face_positions->setIndex(0);
					faces.addAttribute(face_positions, new MeshIndices(corners, 1));
					uint32_t normal = faces.createNormals(true);
					// The normals belong to the local geometry, so their values are copied in the
					// loop below before it goes out of scope.
					if(normal != Maxu32) face_normals = faces.getAttribute(normal);
				}
			}
			for(uint32_t i = 0; i < size; i++) {
				// Reads the first three components of each element, so the w of a four-component
				// tangent stays as it is.
				Vector3f &v = data->get<Vector3f>(i);
				if(!is_zero_direction(v)) {
					if(!is_unit(v)) v = normalize(v);
				} else if(!normals) {
					v = Vector3f(1.0f, 0.0f, 0.0f);
				} else if(face_normals && !is_zero_direction(face_normals->get<Vector3f>(i))) {
					v = face_normals->get<Vector3f>(i);
				} else {
					v = Vector3f(0.0f, 1.0f, 0.0f);
				}
			}
			return true;
		}

		/// One attribute of a primitive as it will be written.
		struct WriteAttribute {
			// Borrowed from the work geometry or from save_primitive()'s unpacked list, so a
			// WriteAttribute must not outlive either.
			const MeshAttribute *attribute = nullptr;
			Format format = FormatUnknown;
			// Set for spatial attributes of set 1 and up. They go into the primitive's "targets"
			// and hold differences, so the unit length and handedness steps pass them by.
			bool target = false;
			String key;
		};

		// Builds the document in memory and writes it at the end. save() goes through geometries,
		// nodes and animations in that order, as nodes need the mesh and skin indices. An object's
		// index is its array's child count before it is appended, so a key is often set just
		// before the object it names, and nothing may be appended to that array in between. The
		// members only grow, so one object serves one save.
		class GLTFWriter {
		public:
			bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags);

		private:
			Json *create_accessor(Format format, uint32_t view);
			Json *create_view(size_t offset, size_t size);
			uint32_t write_piece(const void *data, size_t size);
			static void write_align(Blob &blob, uint8_t value);

			bool save_geometry(const MeshGeometry *geometry, uint32_t index);
			bool save_primitive(Json *primitives, const MeshGeometry *geometry, uint32_t index, const MeshGeometry *work, uint32_t material, uint32_t position, uint32_t num_targets, bool bake);
			bool save_attribute(Json *primitive, const WriteAttribute &write, const Array<WriteAttribute> &writes, const MeshGeometry *geometry, const MeshIndices *corners, bool bake);
			void save_skin(const MeshGeometry *geometry, uint32_t index);
			void save_node(const MeshNode *node);
			Json *create_extra_node(Json *parent_node);
			void save_node_transform(Json *node, const Matrix4x3d &transform);
			void save_animation(const MeshAnimation *animation);
			uint32_t save_material(const MeshGeometry *geometry, uint32_t index, uint32_t material, uint32_t position);
			void save_material(Json *material, const MeshMaterial *source);
			void save_texture(Json *parent, const char *key, const MeshMaterial *material, const char *type);
			void save_light(Json *lights, const MeshAttachment *attachment);
			bool save_camera(Json *cameras, const MeshAttachment *attachment);
			void add_extension(const char *name);
			bool write_output(Stream &stream);

			// Borrowed from the caller for the time of save().
			const Mesh *mesh = nullptr;
			Mesh::Flags flags = Mesh::FlagNone;
			String model;

			// Owns the whole document. The pointers below lead into it, and save() deletes the
			// empty ones before the output, so write_output() works on root alone.
			Json root;
			Json *scene_nodes = nullptr;
			Json *nodes = nullptr;
			Json *meshes = nullptr;
			Json *skins = nullptr;
			Json *animations = nullptr;
			Json *materials = nullptr;
			Json *textures = nullptr;
			Json *images = nullptr;
			Json *accessors = nullptr;
			Json *views = nullptr;
			Json *cameras = nullptr;
			Json *extensions = nullptr;
			// Null until save_node() meets the first light, so a document without lights names no
			// light extension.
			Json *lights = nullptr;

			// The binary data, written only through write_piece() until the output so that each
			// piece starts on a multiple of 4.
			Blob buffer;
			// Index of a texture or material by its name. The name is the identity: a second user
			// of it gets the index of the first.
			Map<String, uint32_t> mesh_textures;
			Map<String, uint32_t> mesh_materials;
			// Only the keys matter. They become "extensionsUsed", each name once.
			Map<String, uint32_t> used_extensions;

			// by geometry index: the glTF mesh and skin, Maxu32 when not written
			Array<uint32_t> geometry_meshes;
			Array<uint32_t> geometry_skins;
			// Filled just before each save_geometry(), which reads it, and read again by
			// save_animation() for the number of weights.
			Array<uint32_t> geometry_targets;
			// nodes made for the second and later geometries, lights and cameras of a node
			Array<Json*> extra_nodes;
		};

		/*
		 */
		Json *GLTFWriter::create_accessor(Format format, uint32_t view) {
			static const char *const type_names[5] = { nullptr, "SCALAR", "VEC2", "VEC3", "VEC4" };
			uint32_t component_type = get_component_type(format);
			if(component_type == 0) {
				Log::printf(Log::Error, "MeshStreamGLTF::create_accessor(): unknown format %s\n", (format < NumFormats) ? getFormatName(format) : "Unknown");
				return nullptr;
			}
			// Appended at once, without a count, which the caller adds. view is usually the index
			// of a view that does not exist yet, so the caller must write its piece before another
			// view is made.
			Json *accessor = new Json(accessors, Json::TypeObject);
			accessor->setData("type", type_names[getFormatComponents(format)]);
			accessor->setData("componentType", component_type);
			if(isNormFormat(format)) accessor->setData("normalized", true);
			accessor->setData("bufferView", view);
			return accessor;
		}

		Json *GLTFWriter::create_view(size_t offset, size_t size) {
			Json *view = new Json(views, Json::TypeObject);
			// There is one buffer, so its index is 0. The "buffers" entry itself is made in
			// write_output(), once the final size is known.
			view->setData("buffer", 0u);
			view->setData("byteOffset", (uint64_t)offset);
			view->setData("byteLength", (uint64_t)size);
			return view;
		}

		void GLTFWriter::write_align(Blob &blob, uint8_t value) {
			static const uint8_t pad[4] = {};
			uint8_t bytes[4] = { value, value, value, value };
			// The part past the last multiple of 4: with 10 bytes rest is 2 and 2 more are
			// written; with 12 it is 0 and nothing is.
			size_t rest = blob.getSize() & 3;
			if(rest) blob.write((value) ? bytes : pad, 4 - rest);
		}

		/// One piece of the binary buffer and its view; returns the view index.
		uint32_t GLTFWriter::write_piece(const void *data, size_t size) {
			// The padding goes before the piece and belongs to no view: after 10 bytes the piece
			// starts at 12, and byteLength is its own size.
			write_align(buffer, 0);
			size_t offset = buffer.getSize();
			buffer.seek(offset);
			if(size) buffer.write(data, size);
			// Read before create_view() appends, so it is the index of the new view.
			uint32_t ret = views->getNumChildren();
			create_view(offset, size);
			return ret;
		}

		void GLTFWriter::add_extension(const char *name) {
			// Called for each material and light that needs the name, so repeats are dropped here.
			if(!used_extensions.find(name)) used_extensions.append(String(name), 1u);
		}

		/*
		 */
		bool GLTFWriter::save(Stream &stream, const Mesh &m, Mesh::Flags f) {
			mesh = &m;
			flags = f;
			model = stream.getName();

			// The nodes are linked into root from the start, in the order the text will have.
			// Those that stay empty are taken out at the end.
			Json *asset = root.addChild("asset", Json::TypeObject);
			asset->setData("generator", String::format("Pelk::MeshStreamGLTF %u", Version));
			asset->setData("version", "2.0");
			root.setData("scene", 0u);
			Json *scenes = root.addChild("scenes", Json::TypeArray);
			Json *scene = new Json(scenes, Json::TypeObject);
			scene->setData("name", (mesh->getName().size()) ? mesh->getName().get() : "Scene");
			scene_nodes = scene->addChild("nodes", Json::TypeArray);
			nodes = root.addChild("nodes", Json::TypeArray);
			meshes = root.addChild("meshes", Json::TypeArray);
			skins = root.addChild("skins", Json::TypeArray);
			animations = root.addChild("animations", Json::TypeArray);
			materials = root.addChild("materials", Json::TypeArray);
			textures = root.addChild("textures", Json::TypeArray);
			images = root.addChild("images", Json::TypeArray);
			accessors = root.addChild("accessors", Json::TypeArray);
			views = root.addChild("bufferViews", Json::TypeArray);
			cameras = root.addChild("cameras", Json::TypeArray);
			extensions = root.addChild("extensions", Json::TypeObject);

			// the vertex and index data, gathered in one block
			size_t capacity = 0;
			for(const MeshGeometry *geometry : mesh->getGeometries()) {
				// 4 more bytes for each piece cover the padding of up to 3. It is a reservation
				// and no limit: attributes that widen, images and animation keys can make the
				// buffer grow past it.
				for(const MeshAttribute *attribute : geometry->getAttributes()) capacity += attribute->getBytes() + 4;
				for(const MeshIndices *indices : geometry->getIndices()) capacity += indices->getBytes() + 4;
			}
			buffer.setCapacity(capacity);

			// meshes and skins
			uint32_t num_geometries = mesh->getNumGeometries();
			geometry_meshes.resize(num_geometries, Maxu32);
			geometry_skins.resize(num_geometries, Maxu32);
			geometry_targets.resize(num_geometries, 0u);
			for(uint32_t i = 0; i < num_geometries; i++) {
				const MeshGeometry *geometry = mesh->getGeometry(i);
				// Must come before save_geometry(), which creates as many targets and weights as
				// this says.
				geometry_targets[i] = get_num_targets(geometry);
				// A geometry that gave no mesh gets no skin either, since no node could use it.
				if(save_geometry(geometry, i) && geometry->getNumJoints()) save_skin(geometry, i);
			}

			// nodes
			if(mesh->getNumNodes() == 0) {
				// Without nodes each written geometry gets a node of its own directly in the
				// scene; otherwise its mesh would not be part of the scene.
				for(uint32_t i = 0; i < num_geometries; i++) {
					if(geometry_meshes[i] == Maxu32) continue;
					new Json(scene_nodes, nodes->getNumChildren());
					Json *node = new Json(nodes, Json::TypeObject);
					const String &name = mesh->getGeometry(i)->getName();
					if(name.size()) node->setData("name", name);
					node->setData("mesh", geometry_meshes[i]);
					if(geometry_skins[i] != Maxu32) node->setData("skin", geometry_skins[i]);
				}
			} else {
				// The document's nodes take the positions of the mesh's nodes, as children, joints
				// and animation targets refer to them by MeshNode index. The extra nodes must
				// follow after all of them, in the order made, because create_extra_node() has
				// already given out their indices.
				for(const MeshNode *node : mesh->getNodes()) save_node(node);
				for(Json *node : extra_nodes) nodes->addChild(node);
				extra_nodes.clear();
			}

			// animations, when there are nodes to drive
			for(const MeshAnimation *animation : mesh->getAnimations()) save_animation(animation);

			// finishing
			if(used_extensions.size()) {
				Json *used = root.addChild("extensionsUsed", Json::TypeArray);
				for(auto it = used_extensions.begin(); it; ++it) (new Json(used, Json::TypeString))->setData(it->key);
			}
			// glTF requires these arrays to have at least one element, so an empty one has to go.
			// The member pointers to deleted nodes must not be used after this.
			Json *empty[] = { nodes, meshes, skins, animations, materials, textures, images, accessors, views, cameras, extensions };
			for(Json *json : empty) {
				if(json->getNumChildren() == 0) delete json;
			}
			// Belongs to the scene and not to root, so it is dealt with apart from the list.
			if(scene_nodes->getNumChildren() == 0) delete scene_nodes;

			return write_output(stream);
		}

		/*
		 */
		bool GLTFWriter::write_output(Stream &stream) {
			// The extension alone decides, in any letter case: "Scene.GLB" gives the container,
			// any other name or none gives text.
			bool binary = (model.extension().lower() == "glb");
			// Taken before the padding of the last piece, so byteLength counts the data alone. A
			// GLB chunk may be up to 3 bytes longer than its buffer's byteLength.
			size_t buffer_size = buffer.getSize();
			if(!binary) {
				if(buffer_size && model.empty()) {
					// a nameless stream has no place beside it: the data goes into the text
					buffer.seek(0);
					String uri = String("data:application/octet-stream;base64,") + buffer.encodeBase64(buffer_size);
					Json *buffers = root.addChild("buffers", Json::TypeArray);
					Json *entry = new Json(buffers, Json::TypeObject);
					entry->setData("byteLength", (uint64_t)buffer_size);
					entry->setData("uri", uri);
				} else if(buffer_size) {
					// "models/scene.gltf" puts the data in "models/scene.bin", while the uri holds
					// just "scene.bin", relative to the text.
					String path = model.extension("bin");
					Json *buffers = root.addChild("buffers", Json::TypeArray);
					Json *entry = new Json(buffers, Json::TypeObject);
					entry->setData("byteLength", (uint64_t)buffer_size);
					entry->setData("uri", get_uri(path.basename(), true));
					// the text first: a text that can't be written leaves no side file
					if(!root.save(stream, false)) return false;
					// Flushed before the side file is created, so a write that fails only when
					// buffered data goes out is noticed in time too.
					if(!stream.flush()) {
						Log::printef(Log::Error, "MeshStreamGLTF::save(): can't write \"%s\" stream\n", model.get());
						return false;
					}
					File file;
					if(!file.create(path.get())) {
						Log::printef(Log::Error, "MeshStreamGLTF::save(): can't create \"%s\" file\n", path.get());
						return false;
					}
					// A short write and a failed commit both count as failure, though the text is
					// already written by then.
					if(file.write(buffer.getData(), buffer_size) != buffer_size || !file.commit()) {
						Log::printef(Log::Error, "MeshStreamGLTF::save(): can't write \"%s\" file\n", path.get());
						return false;
					}
					return true;
				}
				return root.save(stream, false);
			}

			if(buffer_size) {
				// Without a uri: in a GLB the first buffer is the binary chunk that follows the
				// JSON.
				Json *buffers = root.addChild("buffers", Json::TypeArray);
				Json *entry = new Json(buffers, Json::TypeObject);
				entry->setData("byteLength", (uint64_t)buffer_size);
			}
			Blob json;
			if(!root.save(json, true)) return false;
			// The JSON chunk is padded with spaces, which a parser skips, the binary chunk with
			// zeros. Both are padded before their sizes are taken, since the chunk lengths include
			// the padding.
			write_align(json, 0x20);
			write_align(buffer, 0);
			uint64_t json_size = json.getSize();
			uint64_t binary_size = buffer.getSize();
			// 20 is the 12-byte file header and the 8-byte header of the JSON chunk; the binary
			// chunk has 8 of its own. JSON of 1004 and data of 2000 bytes give 20 + 1004 + 8 +
			// 2000 = 3032.
			uint64_t total = 20 + json_size + ((buffer_size) ? 8 + binary_size : 0);
			// The file's length field has 32 bits. The sum is kept in 64 bits so the test sees the
			// true size, and it comes before the first byte goes out.
			if(total > Maxu32) {
				Log::printf(Log::Error, "MeshStreamGLTF::save(): can't write %llu bytes in one binary file\n", (unsigned long long)total);
				return false;
			}
			// The number 2 is the container version. The last two values open the JSON chunk, so
			// its bytes must follow directly.
			if(!stream.writeu32(Magic) || !stream.writeu32(2) || !stream.writeu32((uint32_t)total) || !stream.writeu32((uint32_t)json_size) || !stream.writeu32(ChunkTypeJson)) {
				Log::printe(Log::Error, "MeshStreamGLTF::save(): can't write header\n");
				return false;
			}
			if(stream.write(json.getData(), json_size) != json_size) {
				Log::printe(Log::Error, "MeshStreamGLTF::save(): can't write json chunk\n");
				return false;
			}
			if(buffer_size) {
				if(!stream.writeu32((uint32_t)binary_size) || !stream.writeu32(ChunkTypeBinary) || stream.write(buffer.getData(), binary_size) != binary_size) {
					Log::printe(Log::Error, "MeshStreamGLTF::save(): can't write binary chunk\n");
					return false;
				}
			}
			return true;
		}

		/*
		 */
		bool GLTFWriter::save_geometry(const MeshGeometry *geometry, uint32_t index) {
			// Built outside the document and added only once a primitive exists, so a geometry
			// without one takes up no mesh index.
			Json *json = new Json(Json::TypeObject);
			if(geometry->getName().size()) json->setData("name", geometry->getName());
			Json *primitives = json->addChild("primitives", Json::TypeArray);

			// materials in order of first occurrence
			Array<uint32_t> list;
			const MeshIndices *material_indices = geometry->getIndices(MeshIndices::TypeMaterial);
			if(material_indices) {
				Map<uint32_t, uint32_t> seen;
				// Each different material becomes one primitive: the indices 2, 2, 0, 2 give the
				// list 2, 0.
				for(uint32_t i = 0; i < material_indices->getSize(); i++) {
					uint32_t value = material_indices->get(i);
					if(seen.find(value)) continue;
					seen.append(value, 1u);
					list.append(value);
				}
			}
			// Maxu32 stands for no material indices. The geometry is then one primitive, and
			// save_material() knows the value.
			if(list.size() == 0) list.append(Maxu32);

			// A glTF mesh has no transform of its own, so it is applied to the vertices. With
			// joints it is left out here, because save_skin() multiplies it into the inverse bind
			// matrices.
			bool bake = (geometry->getNumJoints() == 0 && !is_identity(geometry->getTransform()));
			uint32_t num_targets = geometry_targets[index];

			// the geometry itself serves when one index buffer gives every attribute equal counts
			bool direct = (list.size() == 1 && geometry->isOptimized());
			const MeshAttribute *first = nullptr;
			for(const MeshAttribute *attribute : geometry->getAttributes()) {
				// Each vertex attribute is compared with the one before it, which is enough to
				// find any unequal count. After the loop, null means there is no vertex attribute
				// and so nothing to write.
				if(!attribute->isVertex()) continue;
				if(first && attribute->getSize() != first->getSize()) direct = false;
				first = attribute;
			}
			if(first == nullptr) list.clear();

			for(uint32_t position = 0; position < list.size(); position++) {
				uint32_t material = list[position];
				if(direct) {
					save_primitive(primitives, geometry, index, geometry, material, position, num_targets, bake);
					continue;
				}
				// optimizeAttributes() works on a copy made anew for each material, as the source
				// geometry is const and still needed whole for the next one.
				MeshGeometry *work = new MeshGeometry(geometry);
				if(work->optimizeAttributes(material)) save_primitive(primitives, geometry, index, work, material, position, num_targets, bake);
				delete work;
			}

			if(primitives->getNumChildren() == 0) {
				delete json;
				return false;
			}
			if(num_targets) {
				// Default weights, one for each target. Zeros show the base shape when no
				// animation drives them.
				Json *weights = json->addChild("weights", Json::TypeArray);
				for(uint32_t i = 0; i < num_targets; i++) new Json(weights, 0u);
			}
			geometry_meshes[index] = meshes->getNumChildren();
			meshes->addChild(json);
			return true;
		}

		/*
		 */
		bool GLTFWriter::save_primitive(Json *primitives, const MeshGeometry *geometry, uint32_t index, const MeshGeometry *work, uint32_t material, uint32_t position, uint32_t num_targets, bool bake) {
			// the buffer of the last vertex attribute, which all of them share
			const MeshIndices *indices = nullptr;
			for(const MeshAttribute *attribute : work->getAttributes()) {
				if(attribute->isVertex()) indices = attribute->getIndices();
			}
			if(indices == nullptr || indices->getSize() == 0 || !indices->isPrimitive()) return false;
			uint32_t mode = get_mode(indices->getType());

			// the corners as written: quadrilaterals split, mirrored bakes rewound
			MeshIndices *corners = nullptr;
			if(indices->isQuadrilateral()) {
				// The positions of the base set let the split compare the two diagonals of each
				// quadrilateral.
				corners = indices->toType(MeshIndices::TypeTriangle, work->getAttribute(MeshAttribute::TypePosition, 0));
				if(corners == nullptr) return false;
			}
			// A negative determinant mirrors the geometry, as a scale of (-1, 1, 1) does, and
			// turns front faces into back faces once baked. Reversing the corners restores them.
			// Lines and points have no winding, hence the test for mode 4.
			if(bake && mode == 4 && geometry->getTransform().getDeterminant() < 0.0f) {
				// indices belongs to the work geometry, so the flip needs a copy unless the split
				// has already made one.
				if(corners == nullptr) corners = new MeshIndices(indices, 1);
				corners->flipWinding();
			}
			const MeshIndices *written = (corners) ? corners : indices;

			// unpacked bases and the attributes to write, each with its format
			Array<MeshAttribute*> unpacked;
			Array<WriteAttribute> writes;
			for(const MeshAttribute *attribute : work->getAttributes()) {
				// Up to two attributes come from each one: itself, or the normal and tangent
				// unpacked from a packed basis.
				const MeshAttribute *sources[2] = { attribute, nullptr };
				if(attribute->isBasis()) {
					sources[0] = nullptr;
					if(!attribute->isPacked()) continue;
					MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBAf16, attribute->getSize(), attribute->getIndex());
					MeshAttribute *tangent = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf16, attribute->getSize(), attribute->getIndex());
					// Both are listed before the unpacking, so the loop at the end frees them even
					// when it fails.
					unpacked.append(normal);
					unpacked.append(tangent);
					if(!attribute->unpackAttributes(normal, tangent)) continue;
					sources[0] = normal;
					sources[1] = tangent;
				}
				for(const MeshAttribute *source : sources) {
					if(source == nullptr || attribute_names[source->getType()] == nullptr) continue;
					WriteAttribute write;
					write.attribute = source;
					write.target = (source->isSpatial() && source->getIndex() != 0);
					write.format = get_write_format(source->getType(), source->getFormat(), write.target);
					write.key = attribute_names[source->getType()];
					// Set 1 of the texture coordinates becomes "TEXCOORD_1". The spatial names
					// have no number; their set picks the target object in save_attribute().
					if(write.key[write.key.size() - 1] == '_') write.key += String::format("%u", source->getIndex());
					// one key per object: the first attribute of a key is written
					bool repeated = false;
					for(const WriteAttribute &other : writes) {
						// Two targets may both hold "NORMAL", as each has its own object, so for
						// them the set index must match as well. A normal and a basis of set 0
						// both lead to "NORMAL" in the attributes, and the earlier one stays.
						if(other.key == write.key && other.target == write.target && (!write.target || other.attribute->getIndex() == source->getIndex())) repeated = true;
					}
					if(!repeated) writes.append(write);
				}
			}

			bool ret = false;
			if(writes.size()) {
				Json *primitive = new Json(primitives, Json::TypeObject);
				primitive->addChild("attributes", Json::TypeObject);
				if(num_targets) {
					Json *targets = primitive->addChild("targets", Json::TypeArray);
					// Every target gets its object in advance, so that save_attribute() can reach
					// target i through position i - 1.
					for(uint32_t i = 0; i < num_targets; i++) new Json(targets, Json::TypeObject);
				}
				// An attribute that fails is left out and the rest go on. It fails before it makes
				// an accessor, so no index is lost. The primitive is dropped only when nothing is
				// left in "attributes".
				for(const WriteAttribute &write : writes) save_attribute(primitive, write, writes, geometry, written, bake);

				if(primitive->getChild("attributes")->getNumChildren() == 0) {
					delete primitive;
				} else {
					primitive->setData("indices", accessors->getNumChildren());
					primitive->setData("mode", mode);
					// Between the "indices" key and its accessor this may add image views but no
					// accessors. The key therefore stays right, while the view index must be read
					// after this call, as the next lines do.
					uint32_t material_index = save_material(geometry, index, material, position);
					if(material_index != Maxu32) primitive->setData("material", material_index);
					Json *accessor = create_accessor(written->getFormat(), views->getNumChildren());
					if(accessor) {
						accessor->setData("count", written->getSize());
						uint32_t view = write_piece(written->getData(), written->getBytes());
						views->getChild(view)->setData("target", GL_ELEMENT_ARRAY_BUFFER);
					}
					ret = true;
				}
			}

			// writes still points into this list, so it is freed after the last use of writes.
			for(MeshAttribute *attribute : unpacked) delete attribute;
			delete corners;
			return ret;
		}

		/*
		 */
		bool GLTFWriter::save_attribute(Json *primitive, const WriteAttribute &write, const Array<WriteAttribute> &writes, const MeshGeometry *geometry, const MeshIndices *corners, bool bake) {
			// The steps below depend on their order: format, handedness, unit length, difference
			// to the base, baked transform, flipped v. source is never changed; what has to change
			// goes into data.
			const MeshAttribute *source = write.attribute;
			MeshAttribute::Type type = source->getType();

			// integer colours as their normalised form
			MeshAttribute *meaning = nullptr;
			Format meaning_format = get_meaning_format(type, source->getFormat());
			if(meaning_format != source->getFormat()) {
				// The same bytes under another format. Without this, toFormat() would take an
				// integer 255 for the value 255 and not for full intensity.
				meaning = new MeshAttribute(type, meaning_format, source->getSize(), source->getIndex());
				meaning->setData(source->getData(), source->getSize(), source->getStride());
				source = meaning;
			}

			// the data on a temporary copy in the written format
			MeshAttribute *data = nullptr;
			if(write.format != source->getFormat()) {
				data = source->toFormat(write.format);
				if(data == nullptr) {
					Log::printf(Log::Error, "MeshStreamGLTF::create_accessor(): unknown format %s\n", source->getFormatName());
					delete meaning;
					return false;
				}
			}
			// the handedness is +1 or -1: a tangent without one (three components,
			// or the w of 0 of FBX layers) is right-handed
			if(type == MeshAttribute::TypeTangent && !write.target && write.format == FormatRGBAf32) {
				if(data == nullptr) data = new MeshAttribute(source, Maxu32);
				// Only the sign of w counts: 0 becomes 1 and -0.3 becomes -1.
				for(uint32_t i = 0; i < data->getSize(); i++) {
					float32_t &w = data->get<Vector4f>(i).w;
					w = (w < 0.0f) ? -1.0f : 1.0f;
				}
			}
			// glTF takes unit normals and tangent directions only
			if(!write.target && (type == MeshAttribute::TypeNormal || type == MeshAttribute::TypeTangent)) {
				const MeshAttribute *positions = nullptr;
				// The base positions, whose faces can give a normal to a vertex without one.
				for(const WriteAttribute &other : writes) {
					if(other.attribute->getType() == MeshAttribute::TypePosition && other.attribute->getIndex() == 0) positions = other.attribute;
				}
				// The copy is made on trial. If set_unit_directions() finds nothing to do it is
				// deleted, unless it was already data for another reason.
				MeshAttribute *directions = (data) ? data : new MeshAttribute(source, Maxu32);
				if(set_unit_directions(directions, positions, corners)) data = directions;
				else if(directions != data) delete directions;
			}
			// Names the cases in which a step below edits data in place. A new step of that kind
			// has to be added here, since the steps use data without a test for null.
			bool changed = (write.target || (bake && source->isSpatial()) || type == MeshAttribute::TypeTexCoord);
			if(data == nullptr && changed) data = new MeshAttribute(source, Maxu32);
			// Taken after the last line that can allocate data, so it holds for bounds and bytes
			// alike.
			const MeshAttribute *values = (data) ? data : source;

			// morph targets are written relative to the base set
			if(write.target) {
				for(const WriteAttribute &base : writes) {
					if(base.attribute->getType() != type || base.attribute->getIndex() != 0) continue;
					MeshAttribute *converted = nullptr;
					const MeshAttribute *other = base.attribute;
					// The two sets can differ in format: a base tangent has four components, a
					// target's three. The base is converted to the target's format before the
					// subtraction, on a temporary copy.
					if(other->getFormat() != write.format) other = converted = other->toFormat(write.format);
					// A weight of -1 takes the base away: 2.5 in the target and 2.0 in the base
					// leave 0.5.
					if(other) data->morphAttribute(other, -1.0f);
					delete converted;
					break;
				}
			}

			if(bake && source->isSpatial()) {
				const Matrix4x3f &transform = geometry->getTransform();
				// The transform without its translation, for directions and differences, which
				// have no place of their own.
				Matrix4x3f linear = transform.getRotate();
				if(type == MeshAttribute::TypePosition) {
					// differences of positions do not move
					data->setTransform((write.target) ? linear : transform);
				} else if(type == MeshAttribute::TypeNormal) {
					// normals by the inverse transpose, kept at unit length
					Matrix4x3f inverse_linear = inverse(linear);
					// The rows are filled from the columns of the inverse, which transposes it.
					// With a scale of (2, 1, 1), the normal (0.707, 0.707, 0) becomes (0.354,
					// 0.707, 0) and after normalising (0.447, 0.894, 0), perpendicular to the
					// stretched surface.
					Matrix4x3f normal_transform(inverse_linear.m00, inverse_linear.m10, inverse_linear.m20, 0.0f, inverse_linear.m01, inverse_linear.m11, inverse_linear.m21, 0.0f, inverse_linear.m02, inverse_linear.m12, inverse_linear.m22, 0.0f);
					data->setTransform(normal_transform);
					// A target's normal is a difference and no direction, so scaling it to unit
					// length would change the morphed result.
					if(!write.target) {
						for(uint32_t i = 0; i < data->getSize(); i++) {
							Vector3f &n = data->get<Vector3f>(i);
							float32_t length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
							if(length > 0.0f) n = n * (1.0f / length);
						}
					}
				} else {
					data->setTransform(linear);
					// Reads three of the four components, so the handedness in w survives the
					// scaling.
					if(type == MeshAttribute::TypeTangent && !write.target) {
						for(uint32_t i = 0; i < data->getSize(); i++) {
							Vector3f &t = data->get<Vector3f>(i);
							float32_t length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
							if(length > 0.0f) t = t * (1.0f / length);
						}
					}
				}
			}

			// glTF's v runs down the image
			if(type == MeshAttribute::TypeTexCoord) {
				for(uint32_t i = 0; i < data->getSize(); i++) {
					// Each format is flipped in its own arithmetic: 0.25 becomes 0.75, and the
					// 16-bit 16384 becomes 65535 - 16384 = 49151. No other format reaches this
					// point for texture coordinates.
					if(write.format == FormatRGf32) {
						Vector2f &v = data->get<Vector2f>(i);
						v.y = 1.0f - v.y;
					} else {
						uint16_t *v = (uint16_t*)data->getPtr(i);
						v[1] = (uint16_t)(65535u - v[1]);
					}
				}
			}

			// the key names the accessor made next
			Json *parent = primitive->getChild("attributes");
			// Set 1 goes to the first target, as set 0 is the base.
			if(write.target) parent = primitive->getChild("targets")->getChild(source->getIndex() - 1);
			parent->setData(write.key.get(), accessors->getNumChildren());

			Json *accessor = create_accessor(write.format, views->getNumChildren());
			accessor->setData("count", values->getSize());
			// glTF requires bounds for positions. They come from values, after difference and
			// transform, so that they fit the bytes written below.
			if(type == MeshAttribute::TypePosition) {
				BoundBoxf bb = values->getBoundBox();
				// An empty attribute gets zeros instead of whatever box no points give.
				if(values->getSize() == 0) bb = BoundBoxf(Vector3f(0.0f), Vector3f(0.0f));
				set_bounds(accessor, "min", &bb.min.x, 3);
				set_bounds(accessor, "max", &bb.max.x, 3);
			}
			uint32_t view = write_piece(values->getData(), values->getBytes());
			views->getChild(view)->setData("target", GL_ARRAY_BUFFER);
			// values may point to data or meaning, so both live until the bytes are in the buffer.
			delete data;
			delete meaning;
			return true;
		}

		/*
		 */
		void GLTFWriter::save_skin(const MeshGeometry *geometry, uint32_t index) {
			Array<uint32_t> joint_nodes;
			// All joints are checked before any JSON is made, so one bad joint leaves no half
			// skin. The geometry's skin index then stays Maxu32, and its nodes show the mesh
			// without a skin.
			for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
				const MeshJoint *joint = geometry->getJoint(i);
				const MeshNode *node = joint->getNode();
				if(node == nullptr || node->getMesh() != mesh || node->getIndex() >= mesh->getNumNodes()) {
					Log::printf(Log::Error, "MeshStreamGLTF::save(): joint %u of geometry %u has no node\n", i, index);
					return;
				}
				joint_nodes.append(node->getIndex());
			}
			geometry_skins[index] = skins->getNumChildren();
			Json *skin = new Json(skins, Json::TypeObject);
			skin->setData("inverseBindMatrices", accessors->getNumChildren());
			// Made by hand, since create_accessor() has names for one to four components and not
			// for matrices.
			Json *accessor = new Json(accessors, Json::TypeObject);
			accessor->setData("type", "MAT4");
			accessor->setData("componentType", 5126u);
			accessor->setData("bufferView", views->getNumChildren());
			accessor->setData("count", geometry->getNumJoints());
			Array<float32_t> matrices(geometry->getNumJoints() * 16);
			for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
				// Vertices pass through the geometry's transform first and then into the joint's
				// space. This takes the place of the baking, which skinned geometries skip.
				Matrix4x3f m = geometry->getJoint(i)->getITransform() * geometry->getTransform();
				get_column_major(m, matrices.get() + i * 16);
			}
			write_piece(matrices.get(), matrices.size() * sizeof(float32_t));
			Json *joints = skin->addChild("joints", Json::TypeArray);
			// Joint i must stand at the position of matrix i; both loops run over the geometry's
			// joints in order.
			for(uint32_t node : joint_nodes) new Json(joints, node);
		}

		/*
		 */
		Json *GLTFWriter::create_extra_node(Json *parent_node) {
			// The index the node will get once save() appends the list: with 10 nodes and 2 extras
			// made before, it is 12.
			uint32_t index = mesh->getNumNodes() + extra_nodes.size();
			Json *children = parent_node->addChild("children", Json::TypeArray, true);
			new Json(children, index);
			// Has no parent and no transform yet. As a child without a transform it sits exactly
			// where its parent does.
			Json *ret = new Json(Json::TypeObject);
			extra_nodes.append(ret);
			return ret;
		}

		void GLTFWriter::save_node(const MeshNode *node) {
			// Only nodes without a parent are listed in the scene; the others are reached through
			// "children".
			if(node->getParent() == nullptr) new Json(scene_nodes, node->getIndex());
			Json *json = new Json(nodes, Json::TypeObject);
			if(node->getName().size()) json->setData("name", node->getName());

			// one mesh per node
			bool has_mesh = false;
			for(const MeshGeometry *geometry : node->getGeometries()) {
				uint32_t g = geometry->getIndex();
				// Geometries of another mesh are skipped, as their index means nothing here, and
				// so are those for which no mesh was written.
				if(geometry->getMesh() != mesh || g >= geometry_meshes.size() || geometry_meshes[g] == Maxu32) continue;
				Json *target = (has_mesh) ? nullptr : json;
				has_mesh = true;
				if(target == nullptr) {
					// The first geometry stays on the node itself, each further one gets a child
					// named after it.
					target = create_extra_node(json);
					if(geometry->getName().size()) target->setData("name", geometry->getName());
				}
				target->setData("mesh", geometry_meshes[g]);
				if(geometry_skins[g] != Maxu32) target->setData("skin", geometry_skins[g]);
			}

			// one light and one camera per node
			bool has_light = false;
			bool has_camera = false;
			for(const MeshAttachment *attachment : node->getAttachments()) {
				MeshAttachment::Type type = attachment->getType();
				if(type == MeshAttachment::TypeLightGlobal || type == MeshAttachment::TypeLightPoint || type == MeshAttachment::TypeLightSpot) {
					if(lights == nullptr) {
						add_extension("KHR_lights_punctual");
						Json *punctual = extensions->addChild("KHR_lights_punctual", Json::TypeObject);
						lights = punctual->addChild("lights", Json::TypeArray);
					}
					Json *target = (has_light) ? create_extra_node(json) : json;
					has_light = true;
					Json *node_extensions = target->addChild("extensions", Json::TypeObject, true);
					Json *light = node_extensions->addChild("KHR_lights_punctual", Json::TypeObject);
					// Read before save_light() appends, so it is the index of the light that
					// follows.
					light->setData("light", lights->getNumChildren());
					save_light(lights, attachment);
				} else if(attachment->isCamera()) {
					uint32_t camera = cameras->getNumChildren();
					// The camera is tried before a node is chosen for it. A refused one leaves no
					// extra node and does not use up the index.
					if(!save_camera(cameras, attachment)) continue;
					Json *target = (has_camera) ? create_extra_node(json) : json;
					has_camera = true;
					target->setData("camera", camera);
				}
			}

			if(node->getNumChildren()) {
				Json *children = json->addChild("children", Json::TypeArray, true);
				// children made above for further meshes and attachments go last
				Array<Json*> extra;
				// The extras found so far are taken out, the mesh's own children added, and the
				// extras put back. With own children 4 and 5 and an extra 12, the result is 4, 5,
				// 12.
				while(children->getNumChildren()) {
					Json *child = children->getChild(0u);
					extra.append(child);
					children->removeChild(child);
				}
				for(const MeshNode *child : node->getChildren()) new Json(children, child->getIndex());
				for(Json *child : extra) children->addChild(child);
			}

			save_node_transform(json, node->getLocalTransform());
		}

		void GLTFWriter::save_node_transform(Json *json, const Matrix4x3d &transform) {
			const Matrix4x3d &identity = Matrix4x3d::identity;
			bool is_identity = true;
			// Stops at the first element that differs. An identity needs no member at all, since
			// it is glTF's default.
			for(uint32_t i = 0; i < 12 && is_identity; i++) is_identity = is_equal(transform.m[i], identity.m[i]);
			if(is_identity) return;
			float64_t scale_sum = 0.0;
			for(uint32_t column = 0; column < 3; column++) {
				for(uint32_t row = 0; row < 3; row++) scale_sum += transform.m[row * 4 + column] * transform.m[row * 4 + column];
			}
			// A sum of squares, so it is 0 only when the whole 3x3 part is. Such a matrix has no
			// rotation to extract and is written element by element.
			if(scale_sum <= 0.0) {
				float64_t values[16];
				get_column_major(transform, values);
				set_doubles(json, "matrix", values, 16);
				return;
			}
			Vector3d translate;
			Matrix4x3d::Quaternion rotate;
			Vector3d scale;
			// Each part is written only when it differs from its default: a node moved by (0, 2,
			// 0) gets a "translation" and nothing else.
			transform.getComponents(translate, rotate, scale);
			if(!is_equal(translate.x, 0.0) || !is_equal(translate.y, 0.0) || !is_equal(translate.z, 0.0)) {
				float64_t values[3] = { translate.x, translate.y, translate.z };
				set_doubles(json, "translation", values, 3);
			}
			if(!is_equal(rotate.x, 0.0) || !is_equal(rotate.y, 0.0) || !is_equal(rotate.z, 0.0) || !is_equal(rotate.w, 1.0)) {
				// glTF orders quaternions x, y, z, w.
				float64_t values[4] = { rotate.x, rotate.y, rotate.z, rotate.w };
				set_doubles(json, "rotation", values, 4);
			}
			if(!is_equal(scale.x, 1.0) || !is_equal(scale.y, 1.0) || !is_equal(scale.z, 1.0)) {
				float64_t values[3] = { scale.x, scale.y, scale.z };
				set_doubles(json, "scale", values, 3);
			}
		}

		/*
		 */
		void GLTFWriter::save_animation(const MeshAnimation *animation) {
			uint32_t num_nodes = mesh->getNumNodes();
			uint32_t num_transforms = animation->getNumTransforms();
			// Transform t drives node t, so transforms past the last node have no target. Without
			// nodes no channel is made and the animation is dropped below.
			if(num_transforms > num_nodes) num_transforms = num_nodes;

			Json *json = new Json(Json::TypeObject);
			Json *channels = json->addChild("channels", Json::TypeArray);
			Json *samplers = json->addChild("samplers", Json::TypeArray);
			json->setData("name", animation->getName());
			Blob input;
			Blob output;
			// All tracks share two views, times at this index and values at the next. Neither
			// exists yet, so nothing in this method may add a view before the two pieces at the
			// end.
			uint32_t input_view = views->getNumChildren();
			uint32_t num_accessors = accessors->getNumChildren();
			// Accessors wait here, outside the document, until it is certain that the animation
			// has a channel.
			Array<Json*> created;

			// one track: times to the input blob, values to the output blob
			auto add_track = [&](uint32_t node, const char *path, uint32_t components, bool scalars, uint32_t count, auto &&get_time, auto &&get_values) {
				Json *channel = new Json(channels, Json::TypeObject);
				channel->setData("sampler", samplers->getNumChildren());
				Json *target = channel->addChild("target", Json::TypeObject);
				target->setData("node", node);
				target->setData("path", path);
				Json *sampler = new Json(samplers, Json::TypeObject);
				// Accessors come in pairs, times then values. With 10 in the document, the second
				// track gets 12 and 13.
				uint32_t input_accessor = num_accessors + created.size();
				sampler->setData("input", input_accessor);
				sampler->setData("output", input_accessor + 1);
				sampler->setData("interpolation", "LINEAR");

				Json *in = new Json(Json::TypeObject);
				in->setData("type", "SCALAR");
				in->setData("componentType", 5126u);
				in->setData("bufferView", input_view);
				// The blobs hold 4-byte floats only, so each offset is a multiple of 4 without
				// padding.
				in->setData("byteOffset", (uint64_t)input.getSize());
				in->setData("count", count);
				// glTF requires the range of the times. It is taken from the first and last key,
				// which relies on the keys coming in ascending order.
				float32_t first = (float32_t)get_time(0);
				float32_t last = (float32_t)get_time(count - 1);
				set_bounds(in, "min", &first, 1);
				set_bounds(in, "max", &last, 1);
				Json *out = new Json(Json::TypeObject);
				out->setData("type", (scalars) ? "SCALAR" : (components == 3) ? "VEC3" : "VEC4");
				out->setData("componentType", 5126u);
				out->setData("bufferView", input_view + 1);
				out->setData("byteOffset", (uint64_t)output.getSize());
				// morph weights are scalars, one per target and key
				out->setData("count", (scalars) ? count * components : count);
				created.append(in);
				created.append(out);

				float32_t values[16];
				for(uint32_t i = 0; i < count; i++) {
					input.writef32((float32_t)get_time(i));
					get_values(i, values);
					output.write(values, sizeof(float32_t) * components);
				}
			};

			for(uint32_t t = 0; t < num_transforms; t++) {
				const MeshTransform &transform = animation->getTransform(t);
				if(transform.hasTranslateKeys()) {
					Array<float64_t> times;
					Array<Vector3d> keys;
					// Copied into two parallel arrays, as add_track() asks for keys by index and
					// the map is walked by iterator.
					for(auto it = transform.getTranslateKeys().begin(); it; ++it) { times.append(it->key); keys.append(it->data); }
					add_track(t, "translation", 3, false, times.size(), [&](uint32_t i) { return times[i]; }, [&](uint32_t i, float32_t *v) { v[0] = (float32_t)keys[i].x; v[1] = (float32_t)keys[i].y; v[2] = (float32_t)keys[i].z; });
				}
				if(transform.hasRotateKeys()) {
					Array<float64_t> times;
					Array<Quaternionf> keys;
					for(auto it = transform.getRotateKeys().begin(); it; ++it) { times.append(it->key); keys.append(it->data); }
					add_track(t, "rotation", 4, false, times.size(), [&](uint32_t i) { return times[i]; }, [&](uint32_t i, float32_t *v) { v[0] = keys[i].x; v[1] = keys[i].y; v[2] = keys[i].z; v[3] = keys[i].w; });
				}
				if(transform.hasScaleKeys()) {
					Array<float64_t> times;
					Array<Vector3f> keys;
					for(auto it = transform.getScaleKeys().begin(); it; ++it) { times.append(it->key); keys.append(it->data); }
					add_track(t, "scale", 3, false, times.size(), [&](uint32_t i) { return times[i]; }, [&](uint32_t i, float32_t *v) { v[0] = keys[i].x; v[1] = keys[i].y; v[2] = keys[i].z; });
				}
				if(transform.hasMorphKeys()) {
					// The weights need one value for each target of the node's mesh, so the
					// largest count among its geometries is taken. Without targets there is
					// nothing to drive, and the keys are skipped.
					uint32_t num_targets = 0;
					for(const MeshGeometry *geometry : mesh->getNode(t)->getGeometries()) {
						uint32_t g = geometry->getIndex();
						if(geometry->getMesh() == mesh && g < geometry_targets.size() && geometry_targets[g] > num_targets) num_targets = geometry_targets[g];
					}
					if(num_targets == 0) continue;
					if(num_targets > 16) num_targets = 16;
					Array<float64_t> times;
					Array<Vector4f> keys;
					for(auto it = transform.getMorphKeys().begin(); it; ++it) { times.append(it->key); keys.append(it->data); }
					uint32_t components = num_targets;
					add_track(t, "weights", components, true, times.size(), [&](uint32_t i) { return times[i]; }, [&](uint32_t i, float32_t *v) {
						// A morph key holds four numbers, so weights from the fifth on are written
						// as 0.
						for(uint32_t j = 0; j < components; j++) v[j] = (j < 4) ? keys[i].v[j] : 0.0f;
					});
				}
			}

			if(channels->getNumChildren() == 0) {
				delete json;
				return;
			}
			for(Json *accessor : created) accessors->addChild(accessor);
			// Times first, then values, to match the two view indices given out above.
			write_piece(input.getData(), input.getSize());
			write_piece(output.getData(), output.getSize());
			animations->addChild(json);
		}

		/*
		 */
		uint32_t GLTFWriter::save_material(const MeshGeometry *geometry, uint32_t index, uint32_t material, uint32_t position) {
			const MeshMaterial *source = nullptr;
			// The material index selects directly from the geometry's list. A geometry without
			// material indices takes its only material, if it has exactly one; in all other cases
			// the primitive gets none.
			if(material < geometry->getNumMaterials()) source = geometry->getMaterial(material);
			else if(material == Maxu32 && geometry->getNumMaterials() == 1) source = geometry->getMaterial(0);
			if(source == nullptr) return Maxu32;
			String key = source->getName();
			// An unnamed material gets a key from its place, such as "geometry_3_material_0", so
			// two unnamed ones are not taken for the same.
			if(key.size() == 0) key = String::format("geometry_%u_material_%u", index, position);
			auto it = mesh_materials.find(key);
			if(it) return it->data;
			uint32_t ret = materials->getNumChildren();
			mesh_materials.append(key, ret);
			save_material(new Json(materials, Json::TypeObject), source);
			return ret;
		}

		void GLTFWriter::save_material(Json *json, const MeshMaterial *material) {
			auto has_texture = [material](const char *type) { return material->hasParameterFlag(type, MeshMaterial::FlagTexture); };
			if(material->getName().size()) json->setData("name", material->getName());
			if(has_texture(MeshMaterial::TypeNormal)) save_texture(json, "normalTexture", material, MeshMaterial::TypeNormal);

			Json *material_extensions = nullptr;
			// Emission can have a colour, a scalar and a texture under one type. The scalar is the
			// strength, 1 when absent.
			bool has_strength = material->hasParameterFlag(MeshMaterial::TypeEmission, MeshMaterial::FlagScalarf32);
			float32_t emission_strength = (has_strength) ? material->getParameterScalarf32(MeshMaterial::TypeEmission) : 1.0f;
			if(material->hasParameterFlag(MeshMaterial::TypeEmission, MeshMaterial::FlagColor)) {
				Color c = get_linear(material->getParameterColor(MeshMaterial::TypeEmission));
				// the factor is at most 1: the peak of a brighter colour goes into the strength
				float32_t peak = std::fmax(c.r, std::fmax(c.g, c.b));
				if(peak > 1.0f) {
					// A linear colour (4, 2, 1) becomes the factor (1, 0.5, 0.25) with the
					// strength multiplied by 4, so the product stays the same.
					c.r /= peak, c.g /= peak, c.b /= peak;
					emission_strength *= peak;
					has_strength = true;
				}
				set_floats(json, "emissiveFactor", &c.r, 3);
			}
			if(has_texture(MeshMaterial::TypeEmission)) save_texture(json, "emissiveTexture", material, MeshMaterial::TypeEmission);
			if(has_strength) {
				add_extension("KHR_materials_emissive_strength");
				// Kept in a variable, because the common model below adds its block to the same
				// "extensions" object.
				material_extensions = json->addChild("extensions", Json::TypeObject);
				Json *strength = material_extensions->addChild("KHR_materials_emissive_strength", Json::TypeObject);
				set_float(strength, "emissiveStrength", emission_strength);
			}
			if(has_texture(MeshMaterial::TypeOcclusion)) save_texture(json, "occlusionTexture", material, MeshMaterial::TypeOcclusion);
			if(material->getParameterBool(MeshMaterial::TypeDoubleSided)) json->setData("doubleSided", true);
			if(material->getParameterBool(MeshMaterial::TypeAlphaBlend)) json->setData("alphaMode", "BLEND");
			if(material->getParameterBool(MeshMaterial::TypeAlphaMask)) json->setData("alphaMode", "MASK");

			bool metallic = material->hasParameter(MeshMaterial::TypeMetallic);
			bool roughness = material->hasParameter(MeshMaterial::TypeRoughness);
			// A metallic or roughness parameter marks the material as the core model, which is
			// then written alone.
			if(metallic || roughness) {
				Json *pbr = json->addChild("pbrMetallicRoughness", Json::TypeObject);
				if(material->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagColor)) {
					Color c = get_linear(material->getParameterColor(MeshMaterial::TypeDiffuse));
					set_floats(pbr, "baseColorFactor", &c.r, 4);
				}
				if(has_texture(MeshMaterial::TypeDiffuse)) save_texture(pbr, "baseColorTexture", material, MeshMaterial::TypeDiffuse);
				if(material->hasParameterFlag(MeshMaterial::TypeMetallic, MeshMaterial::FlagScalarf32)) set_float(pbr, "metallicFactor", material->getParameterScalarf32(MeshMaterial::TypeMetallic));
				if(has_texture(MeshMaterial::TypeMetallic)) save_texture(pbr, "metallicRoughnessTexture", material, MeshMaterial::TypeMetallic);
				if(material->hasParameterFlag(MeshMaterial::TypeRoughness, MeshMaterial::FlagScalarf32)) set_float(pbr, "roughnessFactor", material->getParameterScalarf32(MeshMaterial::TypeRoughness));
				// one texture holds both: the metallic one when each names one
				if(has_texture(MeshMaterial::TypeRoughness) && !pbr->isChild("metallicRoughnessTexture")) save_texture(pbr, "metallicRoughnessTexture", material, MeshMaterial::TypeRoughness);
				return;
			}

			const char *const common_types[4] = { MeshMaterial::TypeAmbient, MeshMaterial::TypeDiffuse, MeshMaterial::TypeSpecular, MeshMaterial::TypeShininess };
			const char *const common_keys[4] = { "ambient", "diffuse", "specular", "shininess" };
			bool common = false;
			for(const char *type : common_types) common |= material->hasParameter(type);
			// None of the four types: the material ends with what is written so far and gets no
			// core block.
			if(!common) return;

			// the same look in the core model, which glTF 2.0 readers show: the
			// diffuse colour and texture as base colour, no metal, and the
			// roughness of a Phong exponent s as sqrt(2 / (s + 2)) in [0, 1]
			// (the Beckmann slope whose lobe matches the exponent)
			Json *pbr = json->addChild("pbrMetallicRoughness", Json::TypeObject);
			if(material->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagColor)) {
				Color c = get_linear(material->getParameterColor(MeshMaterial::TypeDiffuse));
				set_floats(pbr, "baseColorFactor", &c.r, 4);
			}
			if(has_texture(MeshMaterial::TypeDiffuse)) save_texture(pbr, "baseColorTexture", material, MeshMaterial::TypeDiffuse);
			// Written though it is 0, as glTF's default is 1, full metal.
			set_float(pbr, "metallicFactor", 0.0f);
			if(material->hasParameterFlag(MeshMaterial::TypeShininess, MeshMaterial::FlagScalarf32)) {
				float32_t shininess = std::fmax(material->getParameterScalarf32(MeshMaterial::TypeShininess), 0.0f);
				// An exponent of 0 gives sqrt(2 / 2) = 1, fully rough, and 30 gives sqrt(2 / 32) =
				// 0.25. The exponent is held at 0 or above, so the divisor is at least 2.
				set_float(pbr, "roughnessFactor", clamp(std::sqrt(2.0f / (shininess + 2.0f)), 0.0f, 1.0f));
			}

			add_extension("KHR_materials_common");
			if(material_extensions == nullptr) material_extensions = json->addChild("extensions", Json::TypeObject);
			// The reader prefers this block to the core one when it has members, so the original
			// values come back and not their approximation.
			Json *values = material_extensions->addChild("KHR_materials_common", Json::TypeObject)->addChild("values", Json::TypeObject);
			for(uint32_t i = 0; i < 4; i++) {
				const char *type = common_types[i];
				// The first three take a colour, the shininess a scalar. A texture is written only
				// where there is no such value, since each key holds one or the other.
				if(i < 3 && material->hasParameterFlag(type, MeshMaterial::FlagColor)) {
					Color c = get_linear(material->getParameterColor(type));
					set_floats(values, common_keys[i], &c.r, 4);
				} else if(i == 3 && material->hasParameterFlag(type, MeshMaterial::FlagScalarf32)) {
					set_float(values, common_keys[i], material->getParameterScalarf32(type));
				} else if(has_texture(type)) {
					save_texture(values, common_keys[i], material, type);
				}
			}
		}

		/*
		 */
		void GLTFWriter::save_texture(Json *parent, const char *key, const MeshMaterial *material, const char *type) {
			uint32_t parameter = material->findParameter(type);
			if(parameter == Maxu32) return;
			// The name decides everything below: whether the texture was written before, what its
			// uri is and which file may be read for it.
			String name = material->getParameterName(parameter);
			const Blob &source = material->getParameterBlob(parameter);
			Blob blob(source.getData(), source.getSize());

			if(name.size() == 0) {
				const Image &image = material->getParameterImage(parameter);
				if(blob.getSize() == 0 && image.isLoaded()) {
					static const char *const extensions[] = { "png", "jpg", "exr", "dds", "ktx", "tif" };
					// The first format that is supported and gives any bytes is used; the others
					// are not tried.
					for(const char *extension : extensions) {
						String image_name = String("image.") + extension;
						if(!ImageStream::check(image_name, 0)) continue;
						Blob encoded(image_name.get());
						if(image.save(encoded, Image::FlagNone, 95) && encoded.getSize()) {
							blob.clear();
							blob.seek(0);
							blob.write(encoded.getData(), encoded.getSize());
							break;
						}
					}
				}
				// A name made from the bytes, so equal unnamed images share one texture.
				if(blob.getSize()) name = Blob::getSHA1(blob.getData(), blob.getSize());
				// nothing names the texture: no texture info at all
				if(name.size() == 0) return;
			}

			// embedded only what the model's file check lets us read; a missing
			// texture leaves its name and is no failure of the save
			if((flags & Mesh::FlagEmbed) && blob.getSize() == 0) {
				Array<uint8_t> data;
				String path;
				// Data that came with the parameter is embedded without the flag too. The flag
				// only makes up for missing data by reading the named file.
				if(MeshStream::readFile(model, name, data, path, Log::Warning) && data.size()) blob.write(data.get(), data.size());
			}

			// Created after the return for a nameless texture, so no info is left without an
			// index.
			Json *info = parent->addChild(key, Json::TypeObject);
			// A texture written before is referred to again, and its image is not stored a second
			// time.
			auto it = mesh_textures.find(name);
			if(it) {
				info->setData("index", it->data);
				return;
			}
			uint32_t texture_index = textures->getNumChildren();
			mesh_textures.append(name, texture_index);
			info->setData("index", texture_index);
			Json *texture = new Json(textures, Json::TypeObject);
			// One image for each texture, so both arrays grow in step.
			texture->setData("source", images->getNumChildren());
			Json *image = new Json(images, Json::TypeObject);
			if(blob.getSize()) {
				// Must be read before write_piece() adds the view it names.
				image->setData("bufferView", views->getNumChildren());
				const char *mime_type = get_mime_type(blob);
				if(mime_type) image->setData("mimeType", mime_type);
				write_piece(blob.getData(), blob.getSize());
			} else {
				image->setData("uri", get_uri(name, false));
			}
		}

		/*
		 */
		void GLTFWriter::save_light(Json *array, const MeshAttachment *attachment) {
			static const char *const type_names[] = { nullptr, "directional", "point", "spot" };
			// The attachment type is used directly as an index, so the three light types must keep
			// the values 1 to 3. save_node() calls this for those three only.
			const char *type = type_names[attachment->getType()];
			Json *light = new Json(array, Json::TypeObject);
			light->setData("type", type);
			if(attachment->getName().size()) light->setData("name", attachment->getName());
			if(attachment->hasParameterFlag(MeshAttachment::TypeColor, MeshAttachment::FlagColor)) {
				Color c = get_linear(attachment->getParameterColor(MeshAttachment::TypeColor, Color::white));
				set_floats(light, "color", &c.r, 3);
			}
			// Made for the cone angles and named after the type, where the reader looks for them.
			// It is removed again when no angle came.
			Json *sub = light->addChild(type, Json::TypeObject);
			for(uint32_t i = 0; i < attachment->getNumParameters(); i++) {
				// The colour is written above, and what is not a scalar has no place in the keys
				// below.
				if(!attachment->hasParameterFlag(i, MeshAttachment::FlagScalarf32)) continue;
				const String &name = attachment->getParameterType(i);
				float32_t value = attachment->getParameterScalarf32(i);
				if(name == MeshAttachment::TypeIntensity) set_float(light, "intensity", value);
				else if(name == MeshAttachment::TypeRadius) set_float(light, "range", value);
				else if(name == MeshAttachment::TypeInnerAngle) set_float(sub, "innerConeAngle", value * Deg2Rad);
				else if(name == MeshAttachment::TypeOuterAngle) set_float(sub, "outerConeAngle", value * Deg2Rad);
			}
			if(sub->getNumChildren() == 0) delete sub;
		}

		/// False, with a Warning, for a camera that lacks what glTF requires of it.
		bool GLTFWriter::save_camera(Json *array, const MeshAttachment *attachment) {
			bool perspective = attachment->isCameraPerspective();
			const char *type = (perspective) ? "perspective" : "orthographic";
			struct Member {
				const char *parameter;
				const char *key;
				float32_t scale;
				bool required;
			};
			const Member perspective_members[] = {
				{ MeshAttachment::TypeAspect, "aspectRatio", 1.0f, false },
				{ MeshAttachment::TypeFovY, "yfov", Deg2Rad, true },
				{ MeshAttachment::TypeZNear, "znear", 1.0f, true },
				{ MeshAttachment::TypeZFar, "zfar", 1.0f, false },
			};
			const Member orthographic_members[] = {
				{ MeshAttachment::TypeSizeX, "xmag", 1.0f, true },
				{ MeshAttachment::TypeSizeY, "ymag", 1.0f, true },
				{ MeshAttachment::TypeZNear, "znear", 1.0f, true },
				{ MeshAttachment::TypeZFar, "zfar", 1.0f, true },
			};
			// Not yet in the array, so a camera that fails a requirement can be deleted without a
			// trace in the document.
			Json *camera = new Json(Json::TypeObject);
			camera->setData("type", type);
			if(attachment->getName().size()) camera->setData("name", attachment->getName());
			Json *sub = camera->addChild(type, Json::TypeObject);
			// Both tables have four rows and thus the same array type, which the conditional needs
			// to yield an array the loop can walk. A row added to one table alone would not
			// compile.
			for(const Member &member : (perspective) ? perspective_members : orthographic_members) {
				float32_t value = attachment->getParameterScalarf32(member.parameter) * member.scale;
				// no far plane is glTF's infinite projection
				if(perspective && member.parameter == MeshAttachment::TypeZFar && std::isinf(value)) continue;
				if(attachment->hasParameterFlag(member.parameter, MeshAttachment::FlagScalarf32)) {
					set_float(sub, member.key, value);
				} else if(member.required) {
					Log::printf(Log::Warning, "MeshStreamGLTF::save_camera(): camera \"%s\" has no %s\n", attachment->getName().get(), member.key);
					delete camera;
					return false;
				}
			}
			array->addChild(camera);
			return true;
		}

	} // namespace

	/*
	 */
	bool MeshStreamGLTF::save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) {
		// A new writer for every call, since its document, buffer and maps keep what they were
		// given.
		GLTFWriter writer;
		return writer.save(stream, mesh, flags);
	}

} // namespace Pelk
