// Wavefront OBJ stream.
#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/PelkPolygon.h>

#include "PelkMeshText.h"
#include "PelkMeshOBJ.h"

namespace Pelk {

	namespace {

		// Upper bound for the capacity load() asks for up front. It is no limit on the data, as
		// the lists still grow by appending.
		constexpr uint32_t Reserve = 16384;

		inline bool is_blank(char c) { return (c == ' ' || c == '\t' || c == '\r' || c == '\n'); }
		inline bool is_digit(char c) { return (c >= '0' && c <= '9'); }
		// Tested before an index is converted, so a corner field must begin with a digit or a
		// minus; a plus sign or a point makes the field unreadable.
		inline bool is_number(char c) { return (is_digit(c) || c == '-'); }

		// The terminating zero is no blank, so the loop stops at the end of the string at the
		// latest.
		inline const char *skip_blanks(const char *s) {
			while(is_blank(*s)) s++;
			return s;
		}

		// Compares a prefix and asks for no blank after it. A line shorter than the keyword fails
		// at its terminating zero, so nothing past it is read.
		inline bool starts_with(const char *s, const char *keyword) {
			while(*keyword) {
				if(*s++ != *keyword++) return false;
			}
			return true;
		}

		// Moves the caller's pointer by the length the conversion reports, so consecutive calls
		// walk through the numbers of one line.
		inline float32_t read_number(const char *&s) {
			uint32_t size = 0;
			float32_t ret = String::tof32(s, &size);
			s += size;
			return ret;
		}

		// 1-based, negative from the end of the list read so far; false outside of it
		/// A negative index counts back from the vertices read so far; a
		/// positive one may name a vertex defined later in the file, so it is
		/// bounded when the geometry is made.
		inline bool resolve(int32_t value, uint32_t count, uint32_t &index) {
			if(value > 0) {
				index = (uint32_t)value - 1;
				return true;
			}
			if(value == 0) return false;
			// The sum is taken in 64 bits so that a large count and a negative value cannot wrap.
			// With 10 entries read, -1 gives 9, -10 gives 0 and -11 gives -1, which is refused.
			int64_t i = (int64_t)count + value;
			if(i < 0) return false;
			index = (uint32_t)i;
			return true;
		}

		// Up to 65534 entries get 16-bit indices. The highest index is then 65533, which leaves
		// 0xffff free as the mark for a primitive without material.
		inline Format index_format(uint32_t count) {
			return (count < 65535) ? FormatRu16 : FormatRu32;
		}

		// the position of a name in the list, appended when new
		uint32_t find_name(Array<String> &names, const char *name, uint32_t len) {
			// Lengths are compared first, so memcmp stays inside both names and the name needs no
			// terminating zero. Entries are appended and not moved, which keeps the positions
			// stored in earlier faces valid.
			for(uint32_t i = 0; i < names.size(); i++) {
				if(names[i].size() == len && memcmp(names[i].get(), name, len) == 0) return i;
			}
			names.append(String(name, len));
			return names.size() - 1;
		}

		// values of one corner field taken by an object: the file indices in
		// ascending order and the renumbered entry of every primitive corner
		struct Channel {
			Array<uint32_t> taken;
			Array<uint32_t> entries;
		};

		// false when no corner of a primitive has the field
		bool gather_channel(const Array<MeshStreamOBJ::Index> &indices, const Array<uint32_t> &corners, uint32_t MeshStreamOBJ::Index::*field, uint32_t primitive_size, Channel &channel) {
			// Renumbers one field of the corners without gaps. File indices 100, 105, 100, 102
			// give a remap table of 6 slots, taken becomes 100, 102, 105 and the entries become 0,
			// 2, 0, 1. The table spans just the range in use, so an object late in a big file
			// stays cheap.
			uint32_t min_index = Maxu32, max_index = 0;
			for(uint32_t corner : corners) {
				uint32_t index = indices[corner].*field;
				if(index == Maxu32) continue;
				if(min_index > index) min_index = index;
				if(max_index < index) max_index = index;
			}
			// The minimum is still at its start value, so no corner had the field; the channel is
			// left as it was and the caller must not use it.
			if(min_index == Maxu32) return false;
			Array<uint32_t> remap(max_index - min_index + 1, Maxu32);
			for(uint32_t corner : corners) {
				uint32_t index = indices[corner].*field;
				// Zero is just a mark for a slot in use here; the loop below replaces it with the
				// final number.
				if(index != Maxu32) remap[index - min_index] = 0;
			}
			channel.taken.clear();
			for(uint32_t i = 0; i < remap.size(); i++) {
				if(remap[i] == Maxu32) continue;
				// The size is read before the append, so it is the position the value is about to
				// get in taken.
				remap[i] = channel.taken.size();
				channel.taken.append(min_index + i);
			}
			channel.entries.resize(corners.size());
			// Works on whole primitives, so the corner count must be a multiple of primitive_size.
			// If one corner lacks the field, the whole primitive points to entry 0, because Maxu32
			// has no slot in the remap table.
			for(uint32_t i = 0; i < corners.size(); i += primitive_size) {
				bool complete = true;
				for(uint32_t j = 0; j < primitive_size; j++) {
					if(indices[corners[i + j]].*field == Maxu32) complete = false;
				}
				for(uint32_t j = 0; j < primitive_size; j++) {
					channel.entries[i + j] = (complete) ? remap[indices[corners[i + j]].*field - min_index] : 0;
				}
			}
			return true;
		}

		// Entry i becomes values[taken[i]], the same numbering that gather_channel() put into the
		// entries. Type must match the format, and the caller has to have checked the file indices
		// against the list, as no bound is tested here.
		template <class Type> MeshAttribute *create_attribute(MeshAttribute::Type type, Format format, const Array<Type> &values, const Array<uint32_t> &taken) {
			MeshAttribute *ret = new MeshAttribute(type, format, taken.size());
			for(uint32_t i = 0; i < taken.size(); i++) ret->set<Type>(i, values[taken[i]]);
			return ret;
		}

		// The index width follows the count of values addressed, not the number of corners: 100000
		// corners over 500 positions still get 16 bits.
		MeshIndices *create_indices(MeshIndices::Type type, uint32_t count, const Array<uint32_t> &entries) {
			MeshIndices *ret = new MeshIndices(type, index_format(count));
			ret->setData(entries.get(), FormatRu32, entries.size());
			return ret;
		}

		// what the first pass leaves for the second
		struct Lists {
			Array<Vector3f> positions;
			Array<Vector3f> normals;
			Array<Vector2f> texcoords;
			MeshStreamOBJ::Materials materials;
			String name;

			// The library materials belong to this struct. Geometries are given copies of them, so
			// they can be released on every way out of load().
			~Lists() {
				for(auto it = materials.begin(); it; ++it) delete it->data;
			}
		};

		// Turns the gathered faces of one object into a geometry below root. Indices are checked
		// first, then faces become primitives, each field gets its values and index buffer, and
		// materials come last. On false nothing was added to the mesh.
		bool create_geometry(Mesh &mesh, MeshNode *root, const MeshStreamOBJ::Object &object, const Lists &lists) {
			using Index = MeshStreamOBJ::Index;
			const Array<Index> &indices = object.indices;
			const char *name = lists.name.get();

			// corner scan
			uint32_t max_position = 0, max_normal = 0, max_texcoord = 0;
			// The three flags tell whether two fields differ at any corner. Where one stays false,
			// both fields have the same number everywhere and can share an index buffer.
			bool has_normal = false, has_texcoord = false;
			bool pn = false, pt = false, nt = false;
			for(const Index &index : indices) {
				// A position needs no test for Maxu32, since read_face() appends a corner just
				// when its position was resolved.
				if(max_position < index.position) max_position = index.position;
				if(index.normal != Maxu32) {
					has_normal = true;
					if(max_normal < index.normal) max_normal = index.normal;
				}
				if(index.texcoord != Maxu32) {
					has_texcoord = true;
					if(max_texcoord < index.texcoord) max_texcoord = index.texcoord;
				}
				// A corner without a normal counts as different too, because Maxu32 is not its
				// position. So pn staying false also means that every corner has a normal.
				pn |= (index.normal != index.position);
				pt |= (index.texcoord != index.position);
				nt |= (index.texcoord != index.normal);
			}
			// Positive indices were taken unchecked while reading, as they may point ahead in the
			// file. The lists are complete now, so this is where they get their upper bound, and
			// the lookups below rely on it.
			if(indices.size() && max_position >= lists.positions.size()) {
				Log::printf(Log::Error, "MeshStreamOBJ::load(): invalid position index %u %u\n", max_position, lists.positions.size());
				return false;
			}
			if(has_normal && max_normal >= lists.normals.size()) {
				Log::printf(Log::Error, "MeshStreamOBJ::load(): invalid normal index %u %u\n", max_normal, lists.normals.size());
				return false;
			}
			if(has_texcoord && max_texcoord >= lists.texcoords.size()) {
				Log::printf(Log::Error, "MeshStreamOBJ::load(): invalid texcoord index %u %u\n", max_texcoord, lists.texcoords.size());
				return false;
			}

			// face sizes
			uint32_t min_size = Maxu32, max_size = 0;
			// A face stores the corner count after it, so its size is the difference to the face
			// before. Stored values 3, 7, 10 mean faces of 3, 4 and 3 corners.
			uint32_t begin = 0;
			for(const MeshStreamOBJ::Face &face : object.faces) {
				uint32_t size = face.index - begin;
				if(min_size > size) min_size = size;
				if(max_size < size) max_size = size;
				begin = face.index;
			}

			// corners of the primitives made and the face of each primitive
			MeshIndices::Type type = MeshIndices::TypeTriangle;
			Array<uint32_t> corners;
			Array<uint32_t> primitives;
			// Faces that are all triangles or all quadrilaterals are kept as they are: corner i is
			// file corner i and primitive i is face i. Any other mix goes through the branch that
			// makes triangles.
			if(min_size == max_size && (max_size == 3 || max_size == 4)) {
				if(max_size == 4) type = MeshIndices::TypeQuadrilateral;
				corners.resize(indices.size());
				for(uint32_t i = 0; i < corners.size(); i++) corners[i] = i;
				primitives.resize(object.faces.size());
				for(uint32_t i = 0; i < primitives.size(); i++) primitives[i] = i;
			} else if(max_size < 3) {
				Log::printf(Log::Error, "MeshStreamOBJ::load(): invalid face sizes %u/%u\n", min_size, max_size);
				return false;
			} else {
				corners.reserve(indices.size());
				primitives.reserve(object.faces.size());
				Array<Vector3f> polygon;
				// A polygon of n corners splits into n - 2 triangles. The largest one accepted has
				// 1023 corners and needs 3063 entries, which fits the 3072 reserved here.
				Array<Polygon1024::Index> triangles(3 * MeshStreamOBJ::PolygonSize);
				begin = 0;
				for(uint32_t i = 0; i < object.faces.size(); i++) {
					uint32_t end = object.faces[i].index;
					uint32_t size = end - begin;
					if(size == 3) {
						for(uint32_t j = begin; j < end; j++) corners.append(j);
						primitives.append(i);
					} else if(size > 3 && size < MeshStreamOBJ::PolygonSize) {
						polygon.resize(size);
						// The split is worked out from the positions alone; normals and texture
						// coordinates follow later through the corner numbers.
						for(uint32_t j = 0; j < size; j++) polygon[j] = lists.positions[indices[begin + j].position];
						uint32_t num = Polygon1024::triangulate(polygon.get(), size, triangles.get());
						// The result numbers the polygon's own corners from 0, so begin is added
						// to get back to the object's corners. The bound j + 2 leaves out a
						// trailing group of fewer than three.
						for(uint32_t j = 0; j + 2 < num; j += 3) {
							for(uint32_t k = 0; k < 3; k++) corners.append(begin + triangles[j + k]);
							// One entry for each triangle keeps primitives in step with corners.
							// If face 4 has five corners, its three triangles store 4, 4, 4 and so
							// find the same material.
							primitives.append(i);
						}
					}
					// Has to run for dropped faces as well, or the next face would start at the
					// wrong corner.
					begin = end;
				}
			}
			uint32_t primitive_size = MeshIndices::getPrimitiveSize(type);

			// The object's own name wins, then its first group, then the base name of the stream.
			String geometry_name = object.name;
			if(geometry_name.empty() && object.groups.size()) geometry_name = object.groups[0];
			if(geometry_name.empty()) geometry_name = name;
			MeshGeometry *geometry = new MeshGeometry(geometry_name.get());

			// positions
			Channel positions;
			gather_channel(indices, corners, &Index::position, primitive_size, positions);
			// This buffer is also attached to normals and texture coordinates whose numbering
			// equals that of the positions.
			MeshIndices *position_indices = create_indices(type, positions.taken.size(), positions.entries);
			geometry->addIndices(position_indices);
			geometry->addAttribute(create_attribute(MeshAttribute::TypePosition, FormatRGBf32, lists.positions, positions.taken), position_indices);

			// normals
			Channel normals;
			// Tells the texture coordinate branch that normals.taken and normal_indices describe a
			// numbering of their own.
			bool normals_own = false;
			MeshIndices *normal_indices = nullptr;
			if(has_normal) {
				if(pn) {
					if(gather_channel(indices, corners, &Index::normal, primitive_size, normals)) {
						normals_own = true;
						normal_indices = create_indices(type, normals.taken.size(), normals.entries);
						// A buffer reported as direct is not kept, and the attribute is added
						// without one. The pointer is set to null because the texture coordinates
						// may reuse it below.
						if(normal_indices->isDirect()) {
							delete normal_indices;
							normal_indices = nullptr;
						} else {
							geometry->addIndices(normal_indices);
						}
						geometry->addAttribute(create_attribute(MeshAttribute::TypeNormal, FormatRGBf32, lists.normals, normals.taken), normal_indices);
					}
				} else if(lists.normals.size() == lists.positions.size()) {
					// Normals are picked with the taken list of the positions, so entry i of both
					// belongs together and the position indices serve for either.
					geometry->addAttribute(create_attribute(MeshAttribute::TypeNormal, FormatRGBf32, lists.normals, positions.taken), position_indices);
				}
			}

			// texture coordinates
			if(has_texcoord) {
				// The coordinates agree with neither positions nor normals at every corner, so
				// they need a numbering of their own.
				if(pt && nt) {
					Channel texcoords;
					if(gather_channel(indices, corners, &Index::texcoord, primitive_size, texcoords)) {
						MeshIndices *texcoord_indices = create_indices(type, texcoords.taken.size(), texcoords.entries);
						if(texcoord_indices->isDirect()) {
							delete texcoord_indices;
							texcoord_indices = nullptr;
						} else {
							geometry->addIndices(texcoord_indices);
						}
						geometry->addAttribute(create_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, lists.texcoords, texcoords.taken), texcoord_indices);
					}
				} else if(pt) {
					// every coordinate has the number of its corner's normal
					if(normals_own && lists.texcoords.size() == lists.normals.size()) {
						// Uses the taken list of the normals together with their index buffer. A
						// null buffer is right here too, as the values then have the same order as
						// the directly stored normals.
						geometry->addAttribute(create_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, lists.texcoords, normals.taken), normal_indices);
					}
				} else if(lists.texcoords.size() == lists.positions.size()) {
					geometry->addAttribute(create_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, lists.texcoords, positions.taken), position_indices);
				}
			}

			// materials
			if(object.materials.size()) {
				// Each use gets its own copy from the library. A name the library lacks gives an
				// empty material that still carries the name, so the assignment survives a missing
				// file.
				auto create_material = [&](const String &material_name) {
					auto it = lists.materials.find(material_name);
					MeshMaterial *ret = (it) ? new MeshMaterial(it->data) : new MeshMaterial();
					ret->setName(material_name);
					return ret;
				};
				// One material without an index buffer is enough just when every face uses entry
				// 0. A face read before the first usemtl has Maxu32 and makes the buffer
				// necessary.
				bool single = (object.materials.size() == 1);
				for(const MeshStreamOBJ::Face &face : object.faces) {
					if(face.material != 0) single = false;
				}
				if(single) {
					geometry->addMaterial(create_material(object.materials[0]));
				} else {
					Format format = index_format(object.materials.size());
					// The mark for no material has to fit the chosen width. It meets no real
					// entry, because 16 bits are used for fewer than 65535 materials.
					uint32_t none = (format == FormatRu16) ? 0xffffu : Maxu32;
					Array<uint32_t> entries(primitives.size());
					for(uint32_t i = 0; i < primitives.size(); i++) {
						uint32_t material = object.faces[primitives[i]].material;
						entries[i] = (material == Maxu32) ? none : material;
					}
					MeshIndices *material_indices = new MeshIndices(MeshIndices::TypeMaterial, format);
					material_indices->setData(entries.get(), FormatRu32, entries.size());
					geometry->addIndices(material_indices);
					// Materials are added in the order of the object's list, since the stored
					// indices are positions in that list.
					for(const String &material_name : object.materials) geometry->addMaterial(create_material(material_name), material_indices);
				}
			}

			// The geometry is not part of the mesh yet, so a failure is answered by deleting it
			// here.
			if(!geometry->validate()) {
				Log::printf(Log::Error, "MeshStreamOBJ::load(): can't validate geometry\n");
				delete geometry;
				return false;
			}
			MeshNode *node = new MeshNode(&mesh, root, geometry->getName().get());
			mesh.addGeometry(geometry, node);
			return true;
		}

		// face corners of the rest of an "f" line; false when a corner is invalid
		bool read_face(const char *s, MeshStreamOBJ::Object &object, const Lists &lists) {
			// Each turn reads one corner in the form p, p/t, p//n or p/t/n. From 1/2/3 come
			// position 0, texcoord 1 and normal 2. Corners read before an invalid one stay in the
			// object.
			while(true) {
				s = skip_blanks(s);
				if(*s == 0) return true;
				if(!is_number(*s)) return false;
				uint32_t size = 0;
				MeshStreamOBJ::Index index = { Maxu32, Maxu32, Maxu32 };
				// Negative numbers count from the list as it is at this line, so they must be
				// resolved now and not after the file is read.
				if(!resolve(String::toi32(s, &size), lists.positions.size(), index.position)) return false;
				s = skip_blanks(s + size);
				if(*s == '/') {
					s = skip_blanks(s + 1);
					// Nothing between the slashes, as in 7//9, leaves texcoord at Maxu32, and the
					// second slash is met right away.
					if(is_number(*s)) {
						if(!resolve(String::toi32(s, &size), lists.texcoords.size(), index.texcoord)) return false;
						s = skip_blanks(s + size);
					}
					if(*s == '/') {
						s = skip_blanks(s + 1);
						if(is_number(*s)) {
							if(!resolve(String::toi32(s, &size), lists.normals.size(), index.normal)) return false;
							s += size;
						}
					}
				}
				object.indices.append(index);
			}
		}

	} // namespace

	/*
	 */
	MeshStreamOBJ::MeshStreamOBJ() : MeshStream(FormatOBJ) {

	}

	MeshStreamOBJ::~MeshStreamOBJ() {

	}

	/*
	 */
	bool MeshStreamOBJ::load_materials(const String &model, const String &name, Materials &materials) {
		// Declared before the blob and the line reader, so the bytes outlast both.
		Array<uint8_t> data;
		String path;
		if(!MeshStream::readFile(model, name, data, path)) return false;
		Blob blob(data.get(), data.size(), path.get());
		MeshLines lines(blob);
		String line;
		// Points to the material being filled, which the map holds. It is null until the first
		// newmtl, and properties before that are skipped.
		MeshMaterial *material = nullptr;
		while(lines.read(line)) {
			if(lines.isTooLong()) {
				Log::printf(Log::Error, "MeshStreamOBJ::load_materials(): too long line\n%s:%u\n", path.basename().get(), lines.getNumber());
				// Materials finished before this line stay in the map and are released by its
				// user.
				return false;
			}
			const char *s = skip_blanks(line.get());
			if(starts_with(s, "newmtl")) {
				// The name runs to the end of the line and may contain blanks. The usemtl lines
				// are read the same way, so both spellings meet in the map.
				String material_name(skip_blanks(s + 6));
				auto it = materials.find(material_name);
				if(it) {
					// The map holds bare pointers, so the replaced material is deleted before its
					// entry goes.
					delete it->data;
					materials.remove(it);
				}
				material = new MeshMaterial(material_name.get());
				materials.append(material_name, material);
				continue;
			}
			if(material == nullptr) continue;
			// a colour or scalar written from '-' or '.' is not read
			const char *colors[] = { "Ka", MeshMaterial::TypeAmbient, "Kd", MeshMaterial::TypeDiffuse, "Ks", MeshMaterial::TypeSpecular };
			// Keyword and parameter type alternate in both tables, so the loops below step by two.
			const char *maps[] = { "map_Ka", MeshMaterial::TypeAmbient, "map_Kd", MeshMaterial::TypeDiffuse, "map_Ks", MeshMaterial::TypeSpecular, "map_Ns", MeshMaterial::TypeShininess, "map_bump", MeshMaterial::TypeNormal };
			bool done = false;
			for(uint32_t i = 0; i < 6 && !done; i += 2) {
				if(!starts_with(s, colors[i])) continue;
				// Set before the value is looked at, so a recognised colour line without a
				// readable number is finished here too.
				done = true;
				const char *value = skip_blanks(s + 2);
				if(!is_digit(*value)) break;
				float32_t r = read_number(value);
				float32_t g = read_number(value);
				float32_t b = read_number(value);
				material->addParameter(colors[i + 1], Color(r, g, b, 1.0f));
			}
			if(done) continue;
			if(starts_with(s, "Ns")) {
				const char *value = skip_blanks(s + 2);
				if(is_digit(*value)) material->addParameter(MeshMaterial::TypeShininess, read_number(value));
				continue;
			}
			for(uint32_t i = 0; i < 10; i += 2) {
				if(!starts_with(s, maps[i])) continue;
				// Keywords differ in length, so strlen finds where the value starts. The rest of
				// the line is the value, inner blanks included.
				material->addParameter(maps[i + 1], skip_blanks(s + strlen(maps[i])));
				break;
			}
		}
		return true;
	}

	/*
	 */
	bool MeshStreamOBJ::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		Lists lists;
		lists.name = stream.getName().basename();
		// a small stream cannot hold that many lines of four bytes
		size_t left = (stream.getSize() > stream.tell()) ? stream.getSize() - stream.tell() : 0;
		// With 40000 bytes left, room for 10000 entries is made; from 65536 bytes on it is 16384.
		// When no bytes are reported as left, the full reserve is used.
		uint32_t reserve = (left && left / 4 < Reserve) ? (uint32_t)(left / 4) : Reserve;
		lists.positions.reserve(reserve);
		lists.normals.reserve(reserve);
		lists.texcoords.reserve(reserve);

		Array<Object*> objects;
		objects.reserve(reserve);
		// A nameless first object takes faces that come before any "o" line. It also means the
		// list is not empty, so its last element can be fetched for each line.
		objects.append(new Object());
		// The objects are plain pointers, so each return below has to call this first.
		auto release = [&]() {
			for(Object *object : objects) delete object;
		};

		MeshLines lines(stream);
		String line;
		while(lines.read(line)) {
			if(lines.isTooLong()) {
				Log::printf(Log::Error, "MeshStreamOBJ::load(): too long line\n%s:%u\n", lists.name.get(), lines.getNumber());
				release();
				return false;
			}
			const char *s = skip_blanks(line.get());
			const char *end = line.get() + line.size();
			if(s == end) continue;
			Object *object = objects[objects.size() - 1];
			// The two-letter keywords are tested ahead of the plain "v" further down, which would
			// otherwise take them for positions.
			if(s[0] == 'v' && s[1] == 't') {
				s += 2;
				float32_t u = read_number(s);
				float32_t v = read_number(s);
				lists.texcoords.append(Vector2f(u, v));
			} else if(s[0] == 'v' && s[1] == 'n') {
				s += 2;
				float32_t x = read_number(s);
				float32_t y = read_number(s);
				float32_t z = read_number(s);
				lists.normals.append(Vector3f(x, y, z));
			} else if(s[0] == 'v' && s[1] == 'p') {
				// parameter-space vertices are no positions
			} else if(s[0] == 'f') {
				if(!read_face(s + 1, *object, lists)) {
					// A bad face is reported and loading goes on.
					Log::printf(Log::Error, "MeshStreamOBJ::load(): invalid face\n%s:%u: %s\n", lists.name.get(), lines.getNumber(), line.get());
				}
				// Recorded even after a bad corner, so that corners already appended are counted
				// here and do not slip into the next face.
				object->faces.append(Face { object->indices.size(), object->group, object->material });
			} else if(s[0] == 'g') {
				s = skip_blanks(s + 1);
				// A bare "g" goes back to no group. Otherwise the rest of the line is one name, so
				// "g a b" is the single group "a b".
				object->group = (s == end) ? Maxu32 : find_name(object->groups, s, (uint32_t)(end - s));
			} else if(s[0] == 'o') {
				s = skip_blanks(s + 1);
				Object *next = new Object();
				next->name = String(s, (uint32_t)(end - s));
				objects.append(next);
			} else if(s[0] == 's') {
				// smoothing groups
			} else if(s[0] == 'v') {
				s += 1;
				float32_t x = read_number(s);
				float32_t y = read_number(s);
				float32_t z = read_number(s);
				lists.positions.append(Vector3f(x, y, z));
				// In files without "o" lines, a position that follows a group starts the next
				// object. The new object has no group yet, so the other positions of that block do
				// not start more.
				if(object->groups.size()) objects.append(new Object());
			} else if(starts_with(s, "usemtl")) {
				s = skip_blanks(s + 6);
				object->material = (s == end) ? Maxu32 : find_name(object->materials, s, (uint32_t)(end - s));
			} else if(starts_with(s, "mtllib")) {
				String library(skip_blanks(s + 6));
				// A missing library does not stop the load. Its materials are looked up after the
				// last line, so the mtllib line may stand anywhere in the file.
				if(!load_materials(stream.getName(), library, lists.materials)) {
					Log::printf(Log::Error, "MeshStreamOBJ::load(): can't load \"%s\" materials library\n", library.get());
				}
			} else if(s[0] == '#') {
				// comment
			} else {
				// A control character in a line of no known keyword ends the load; without one the
				// line is just reported and skipped.
				for(uint32_t i = 0; i < line.size(); i++) {
					if((uint8_t)line.get()[i] < 0x20) {
						Log::printf(Log::Error, "MeshStreamOBJ::load(): binary stream\n");
						release();
						return false;
					}
				}
				Log::printf(Log::Error, "MeshStreamOBJ::load(): unsupported data\n%s:%u: %s\n", lists.name.get(), lines.getNumber(), line.get());
			}
		}

		mesh.setBasis(Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY);
		MeshNode *root = new MeshNode(&mesh, "root");
		// Geometries are made after the whole file is read, as faces may name vertices defined
		// later. An object that fails is left out and the others are still built.
		for(const Object *object : objects) {
			if(object->faces.size()) create_geometry(mesh, root, *object, lists);
		}
		release();
		return true;
	}

	/*
	 */
	namespace {

		// The values must lie one after another in memory; callers pass the address of a vector's
		// first member.
		void write_vector(MeshTextWriter &writer, const char *prefix, const float32_t *values, uint32_t size) {
			String &text = writer.text;
			text += prefix;
			for(uint32_t i = 0; i < size; i++) {
				text += ' ';
				String::fromf32(text, values[i], MeshStreamOBJ::Digits, true, true);
			}
			text += '\n';
			writer.check();
		}

		// the attribute in the format, a new copy when converted (owned by the caller when set)
		const MeshAttribute *get_format(const MeshAttribute *attribute, Format format, MeshAttribute *&copy) {
			// Stays null when the format already fits, so callers can delete the copy in either
			// case. They also test the result for null before using it.
			copy = nullptr;
			if(attribute->getFormat() == format) return attribute;
			copy = attribute->toFormat(format);
			return copy;
		}

		// Just the first attribute of a type is written, as a face corner has one texture
		// coordinate and one normal.
		const MeshAttribute *first_attribute(const MeshGeometry *geometry, MeshAttribute::Type type) {
			for(const MeshAttribute *attribute : geometry->getAttributes()) {
				if(attribute->getType() == type) return attribute;
			}
			return nullptr;
		}

		// a corner attribute the writer can address like the positions
		bool is_addressable(const MeshAttribute *attribute, const MeshIndices *indices, const MeshIndices *position_indices) {
			// With indices of their own, corner c is entry c in both buffers, so type and length
			// must agree. Without indices there must be one value for each corner: 4 triangles
			// need 12 values.
			if(indices) return (indices->getType() == position_indices->getType() && indices->getSize() == position_indices->getSize());
			return (attribute->getSize() == position_indices->getSize());
		}

	} // namespace

	// Writes each placed geometry as its transformed positions, texture coordinates and normals,
	// followed by its faces. Numbering runs through the whole file, so the three offsets tie the
	// faces to their values.
	bool MeshStreamOBJ::save(Stream &stream, const Mesh &mesh, Mesh::Flags) {
		MeshTextWriter writer(stream);
		writer.printf("# Pelk::MeshStreamOBJ %u\n", (uint32_t)Version);

		// (node, geometry) pairs: the nodes' geometries, else the geometries alone
		Array<const MeshNode*> pair_nodes;
		Array<const MeshGeometry*> pair_geometries;
		getPlacements(mesh, pair_nodes, pair_geometries);

		// OBJ counts from 1 through the whole file, not for each object.
		uint32_t position_offset = 1, texcoord_offset = 1, normal_offset = 1;
		for(uint32_t p = 0; p < pair_geometries.size(); p++) {
			const MeshNode *node = pair_nodes[p];
			const MeshGeometry *geometry = pair_geometries[p];
			Matrix4x3f transform = geometry->getTransform();
			// Applied from right to left: the geometry's own transform, then the pivot, then the
			// node's place in the scene. The file has no node tree, so this has to go into the
			// vertices.
			if(node) transform = Matrix4x3f(node->getGlobalTransform() * node->getPivotTransform()) * transform;

			if(node && !node->getName().empty()) writer.printf("\n# node %s\n", getLineName(node->getName()).get());
			if(!geometry->getName().empty()) writer.printf("# geometry %s\n", getLineName(geometry->getName()).get());

			// positions
			const MeshAttribute *position_attribute = first_attribute(geometry, MeshAttribute::TypePosition);
			if(position_attribute == nullptr) {
				Log::print(Log::Error, "MeshStreamOBJ::save(): can't find position attribute\n");
				continue;
			}
			MeshAttribute *position_copy = nullptr;
			// Fetched from the original attribute, before a converted copy may take its place.
			const MeshIndices *position_indices = position_attribute->getIndices();
			if(position_indices) position_attribute = get_format(position_attribute, FormatRGBf32, position_copy);
			if(position_indices == nullptr || position_attribute == nullptr) {
				// No copy exists on this path: either no conversion was tried or it gave null.
				// Nothing was written for the geometry, so the offsets rightly stay as they are.
				Log::print(Log::Error, "MeshStreamOBJ::save(): can't save position attribute\n");
				continue;
			}
			uint32_t num_positions = position_attribute->getSize();
			writer.printf("# %u positions\n", num_positions);
			for(uint32_t i = 0; i < num_positions; i++) {
				Vector3f v = transform * position_attribute->get<Vector3f>(i);
				write_vector(writer, "v", &v.x, 3);
			}
			// position_attribute may have pointed to this copy and must not be used from here on.
			// The index buffer came from the original and stays usable.
			delete position_copy;

			// texture coordinates
			MeshAttribute *texcoord_copy = nullptr;
			const MeshAttribute *texcoord_attribute = first_attribute(geometry, MeshAttribute::TypeTexCoord);
			const MeshIndices *texcoord_indices = nullptr;
			if(texcoord_attribute) {
				texcoord_indices = texcoord_attribute->getIndices();
				texcoord_attribute = get_format(texcoord_attribute, FormatRGf32, texcoord_copy);
				if(texcoord_attribute == nullptr || !is_addressable(texcoord_attribute, texcoord_indices, position_indices)) {
					Log::print(Log::Error, "MeshStreamOBJ::save(): can't save texcoord attribute\n");
					// The geometry is still saved, its faces just lack this field.
					texcoord_attribute = nullptr;
				}
			}
			uint32_t num_texcoords = 0;
			// Remembered apart from the pointer, because the attribute may be the copy deleted
			// below while the faces still need the answer.
			bool has_texcoords = (texcoord_attribute != nullptr);
			if(texcoord_attribute) {
				num_texcoords = texcoord_attribute->getSize();
				writer.printf("# %u texcoords\n", num_texcoords);
				for(uint32_t i = 0; i < num_texcoords; i++) write_vector(writer, "vt", &texcoord_attribute->get<Vector2f>(i).x, 2);
			}
			delete texcoord_copy;

			// normals, or the normal of a packed basis
			MeshAttribute *normal_copy = nullptr;
			MeshAttribute *unpacked = nullptr;
			const MeshAttribute *normal_attribute = first_attribute(geometry, MeshAttribute::TypeNormal);
			const MeshIndices *normal_indices = nullptr;
			bool normal_failed = false;
			if(normal_attribute) {
				normal_indices = normal_attribute->getIndices();
			} else if(const MeshAttribute *basis = first_attribute(geometry, MeshAttribute::TypeBasis)) {
				if(basis->isPacked()) {
					unpacked = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBAf16, basis->getSize());
					// Unpacking fills a normal and a tangent together; the tangent is needed as a
					// target and is not written.
					MeshAttribute tangent(MeshAttribute::TypeTangent, FormatRGBAf16, basis->getSize());
					if(basis->unpackAttributes(unpacked, &tangent)) {
						normal_attribute = unpacked;
						// The unpacked values keep the order of the basis, so its indices address
						// them.
						normal_indices = basis->getIndices();
					} else {
						normal_failed = true;
					}
				}
			}
			if(normal_attribute) {
				normal_attribute = get_format(normal_attribute, FormatRGBf32, normal_copy);
				if(normal_attribute == nullptr || !is_addressable(normal_attribute, normal_indices, position_indices)) {
					normal_attribute = nullptr;
					normal_failed = true;
				}
			}
			if(normal_failed) Log::print(Log::Error, "MeshStreamOBJ::save(): can't save normal attribute\n");
			uint32_t num_normals = 0;
			bool has_normals = (normal_attribute != nullptr);
			if(normal_attribute) {
				// Normals are directions, so they are turned with the transform but not moved by
				// its translation.
				Matrix4x3f rotation = transform.getRotate();
				num_normals = normal_attribute->getSize();
				writer.printf("# %u normals\n", num_normals);
				for(uint32_t i = 0; i < num_normals; i++) {
					Vector3f n = rotation * normal_attribute->get<Vector3f>(i);
					write_vector(writer, "vn", &n.x, 3);
				}
			}
			delete normal_copy;
			delete unpacked;

			// faces
			if(!geometry->getName().empty()) writer.printf("g %s\n", getLineName(geometry->getName()).get());
			const MeshIndices *material_indices = geometry->getIndices(MeshIndices::TypeMaterial);
			// Without material indices the first material holds for all faces of the geometry.
			if(material_indices == nullptr && geometry->getNumMaterials()) writer.printf("usemtl %s\n", getLineName(geometry->getMaterial(0)->getName()).get());
			uint32_t size = position_indices->getPrimitiveSize();
			uint32_t num_indices = position_indices->getSize();
			if(position_indices->isQuadrilateral()) {
				writer.printf("# %u quadrilaterals\n", num_indices / 4);
			} else if(position_indices->isTriangle()) {
				writer.printf("# %u triangles\n", num_indices / 3);
			} else {
				Log::printf(Log::Error, "MeshStreamOBJ::save(): unsupported indices type %s\n", position_indices->getTypeName());
				// Switches off the face loop but lets the offsets advance, as the vertices are
				// already in the file and later geometries count past them.
				size = 0;
			}
			// Starts as the mark for no material in the width of the buffer, so leading faces
			// without a material write no usemtl line.
			uint32_t last = (material_indices && material_indices->getFormat() == FormatRu16) ? 0xffffu : Maxu32;
			// A trailing group with fewer corners than a primitive is left out.
			for(uint32_t i = 0; size && i + size <= num_indices; i += size) {
				uint32_t face = i / size;
				if(material_indices && face < material_indices->getSize()) {
					uint32_t material = material_indices->get(face);
					if(material != last) {
						last = material;
						if(material < geometry->getNumMaterials()) writer.printf("usemtl %s\n", getLineName(geometry->getMaterial(material)->getName()).get());
					}
				}
				String &text = writer.text;
				text += 'f';
				for(uint32_t j = 0; j < size; j++) {
					uint32_t c = i + j;
					text += ' ';
					// After a first geometry of 8 positions the offset is 9, so index 0 of the
					// second one is written as 9.
					String::fromu32(text, position_offset + position_indices->get(c));
					if(has_texcoords) {
						text += '/';
						// An attribute without indices has one value for each corner, so the
						// corner number itself is the index.
						String::fromu32(text, texcoord_offset + ((texcoord_indices) ? texcoord_indices->get(c) : c));
					}
					if(has_normals) {
						// Without a texture coordinate its place stays empty between two slashes,
						// as in 5//7; a single slash would make the normal a coordinate.
						text += (has_texcoords) ? "/" : "//";
						String::fromu32(text, normal_offset + ((normal_indices) ? normal_indices->get(c) : c));
					}
				}
				text += '\n';
				writer.check();
			}

			// Counts what was really written: a field that was left out adds 0.
			position_offset += num_positions;
			texcoord_offset += num_texcoords;
			normal_offset += num_normals;
		}

		if(!writer.flush()) {
			Log::printe(Log::Error, "MeshStreamOBJ::save(): can't write stream\n");
			return false;
		}
		return true;
	}

} // namespace Pelk
