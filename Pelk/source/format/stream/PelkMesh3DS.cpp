// 3DS stream. The chunk tree is walked as one flat sequence bounded by the
// main chunk: containers are entered by their header, every other chunk is
// left at its declared end.
#include <cmath>

#include <core/PelkLog.h>
#include <core/PelkPointer.h>
#include <core/PelkStream.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <math/PelkMatrix.h>

#include "PelkMesh3DS.h"

namespace Pelk {

	namespace {

		// A chunk header is a 16-bit id and a 32-bit size; the size counts these 6 bytes as well.
		constexpr uint32_t HeaderSize = 6;
		constexpr uint32_t NoMaterial = 0xFFFF;

		// a zero-terminated text that ends before limit
		String read_string(Stream &stream, size_t limit, bool &status) {
			// Reads byte by byte and consumes the closing zero, so the stream ends up on the data
			// after the text. Reaching limit before a zero clears status, and the text read so far
			// is returned.
			String ret;
			while(status) {
				if(stream.tell() >= limit) {
					status = false;
					break;
				}
				char c = (char)stream.readu8(&status);
				if(!status || c == 0) break;
				ret.append(c);
			}
			return ret;
		}

		Vector3f read_vector(Stream &stream, bool &status) {
			float32_t x = stream.readf32(&status);
			float32_t y = stream.readf32(&status);
			float32_t z = stream.readf32(&status);
			return Vector3f(x, y, z);
		}

		// walks the sub-chunks of a chunk of chunk_size bytes; wanted(id, size) reads a sub-chunk's data
		template <class Func> void read_sub_chunks(Stream &stream, uint32_t chunk_size, bool &status, const Func &wanted) {
			// The header has been read by the caller, so only the data is left to walk. A chunk of
			// 24 bytes leaves 18; two sub-chunks of 9 bytes bring that to 9 and then 0. A chunk
			// with no data is no error: wanted is not called and status stays as it was.
			uint32_t left = (chunk_size > HeaderSize) ? chunk_size - HeaderSize : 0;
			while(left > HeaderSize && status) {
				size_t start = stream.tell();
				uint16_t id = stream.readu16(&status);
				uint32_t size = stream.readu32(&status);
				if(!status || size < HeaderSize || size > left) {
					status = false;
					break;
				}
				wanted(id, size);
				// Seeking from the sub-chunk's own start lets wanted read only part of the data,
				// or nothing for an id it does not want.
				if(!status || !stream.seek(start + size)) {
					status = false;
					break;
				}
				left -= size;
			}
		}

		bool is_node(uint16_t id) {
			// Relies on the node ids being consecutive, 0xB001 to 0xB007.
			return (id >= MeshStream3DS::ChunkAmbientNode && id <= MeshStream3DS::ChunkSpotLightNode);
		}

		bool is_container(uint16_t id) {
			return (id == MeshStream3DS::ChunkEditor || id == MeshStream3DS::ChunkTriMesh || id == MeshStream3DS::ChunkMaterial || id == MeshStream3DS::ChunkKeyFrame || is_node(id));
		}

		// what one load builds
		struct State {
			Mesh &mesh;
			// True when the stream begins with the main chunk, false when it begins with an editor
			// chunk; mesh transforms are applied only when true.
			bool main = true;
			String object_name;
			// The mesh being built, owned here until finish() releases it, so an early return from
			// load() frees it.
			AutoPtr<MeshGeometry> geometry;
			// These four point into the current geometry and do not own anything. finish() clears
			// them along with it, so that later chunks cannot write to a geometry already handed
			// over.
			MeshAttribute *positions = nullptr;
			MeshAttribute *texcoords = nullptr;
			MeshIndices *triangles = nullptr;
			MeshIndices *materials = nullptr;
			// Owned here and freed by the destructor on every way out of load(); the geometries
			// only get copies of the parameters.
			Array<MeshMaterial*> library;
			// The library entry that parameter chunks apply to. It is null from the start of a
			// material chunk until its name is read, and parameters met in between are skipped.
			MeshMaterial *material = nullptr;
			Array<MeshStream3DS::Node> nodes;

			explicit State(Mesh &mesh) : mesh(mesh) {}
			~State() {
				for(MeshMaterial *m : library) delete m;
			}

			void finish() {
				// Called when the next mesh starts and once more after the walk, so having no
				// geometry is normal. A geometry that fails validation is logged and dropped while
				// the load goes on.
				if(!geometry) return;
				MeshGeometry *g = geometry.release();
				positions = texcoords = nullptr;
				triangles = materials = nullptr;
				if(!g->validate()) {
					Log::print(Log::Error, "MeshStream3DS::load(): can't validate geometry\n");
					delete g;
					return;
				}
				mesh.addGeometry(g, nullptr, true);
			}

			MeshMaterial *find_library(const String &name) const {
				// Searched from the end, so of several library materials with one name the last
				// one read wins.
				for(uint32_t i = library.size(); i > 0; i--) {
					if(library[i - 1]->getName() == name) return library[i - 1];
				}
				return nullptr;
			}
		};

		// a track's keys, each bounded by the chunk's end
		template <class Func> void read_track(Stream &stream, size_t end, bool &status, const Func &value) {
			// Ten bytes of track header are dropped, then comes the key count. The count is not
			// trusted: a value too large for the chunk fails in the loop as soon as the stream
			// reaches end.
			stream.readu16(&status);
			stream.readu32(&status);
			stream.readu32(&status);
			uint32_t num_keys = stream.readu32(&status);
			for(uint32_t i = 0; i < num_keys && status; i++) {
				if(stream.tell() >= end) {
					status = false;
					break;
				}
				// value() reads the key's own data, which follows the spline header, so this call
				// has to come first.
				MeshStream3DS::read_spline_tcb(stream, status);
				value();
				if(stream.tell() > end) status = false;
			}
		}

		// parents in range, none its own ancestor
		bool check_parents(const Array<MeshStream3DS::Node> &nodes) {
			uint32_t num = nodes.size();
			for(uint32_t i = 0; i < num; i++) {
				int32_t parent = nodes[i].parent;
				if(parent < -1 || parent >= (int32_t)num || parent == (int32_t)i) {
					Log::printf(Log::Error, "MeshStream3DS::load(): invalid node %u parent %d\n", i, parent);
					return false;
				}
			}
			// 0: not seen, 1: on the walk up, 2: reaches a root
			Array<uint8_t> marks(num);
			for(uint32_t i = 0; i < num; i++) marks[i] = 0;
			// Nodes met on the current climb, changed from 1 to 2 once it ends well. Later climbs
			// stop at a 2, so each node is climbed through once and the check stays linear.
			Array<uint32_t> walk;
			for(uint32_t i = 0; i < num; i++) {
				walk.clear();
				int32_t n = (int32_t)i;
				while(n != -1 && marks[n] == 0) {
					marks[n] = 1;
					walk.append((uint32_t)n);
					n = nodes[n].parent;
				}
				// Meeting a 1 means the climb has come back to itself. With parents 0 to 1, 1 to 2
				// and 2 to 0, the climb from 0 marks all three and then finds node 0 marked 1.
				if(n != -1 && marks[n] == 1) {
					Log::printf(Log::Error, "MeshStream3DS::load(): cyclic node %d hierarchy\n", n);
					return false;
				}
				for(uint32_t w : walk) marks[w] = 2;
			}
			return true;
		}

	} // namespace

	/*
	 */
	MeshStream3DS::MeshStream3DS() : MeshStream(Format3DS) {

	}

	MeshStream3DS::~MeshStream3DS() {

	}

	/*
	 */
	String MeshStream3DS::read_name(Stream &stream, uint32_t chunk_size, bool &status) {
		String ret;
		read_sub_chunks(stream, chunk_size, status, [&](uint16_t id, uint32_t size) {
			// The sub-chunk's header is already read, so its end is the current position plus size
			// less the 6 header bytes.
			if(id == ChunkFilename) ret = read_string(stream, stream.tell() + size - HeaderSize, status);
		});
		return ret;
	}

	Color MeshStream3DS::read_color(Stream &stream, uint32_t chunk_size, const Color &color, bool &status) {
		Color ret = color;
		read_sub_chunks(stream, chunk_size, status, [&](uint16_t id, uint32_t size) {
			if(id != ChunkColor24 && id != ChunkLinColor24) return;
			if(size < HeaderSize + 3) {
				status = false;
				return;
			}
			// All three bytes are read before ret changes, so a short read leaves the colour as it
			// was.
			uint8_t r = stream.readu8(&status);
			uint8_t g = stream.readu8(&status);
			uint8_t b = stream.readu8(&status);
			if(!status) return;
			ret.r = r / 255.0f;
			ret.g = g / 255.0f;
			ret.b = b / 255.0f;
		});
		return ret;
	}

	float32_t MeshStream3DS::read_scalar(Stream &stream, uint32_t chunk_size, float32_t value, bool &status) {
		float32_t ret = value;
		read_sub_chunks(stream, chunk_size, status, [&](uint16_t id, uint32_t size) {
			if(id != ChunkPercentage) return;
			if(size < HeaderSize + 2) {
				status = false;
				return;
			}
			uint16_t percentage = stream.readu16(&status);
			// Whole percent to a fraction: 50 gives 0.5.
			if(status) ret = percentage * 0.01f;
		});
		return ret;
	}

	void MeshStream3DS::read_spline_tcb(Stream &stream, bool &status) {
		// A 32-bit number, a 16-bit mask and one float for each of the five low bits that is set.
		// A mask of 0x05 is followed by two floats, 14 bytes in all.
		stream.readu32(&status);
		uint16_t flags = stream.readu16(&status);
		for(uint32_t bit = 0; bit < 5 && status; bit++) {
			if(flags & (1u << bit)) stream.readf32(&status);
		}
	}

	/*
	 */
	bool MeshStream3DS::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		// One loop reads all chunks and collects the result in State. Geometries enter the mesh
		// during the walk; library parameters and nodes are resolved after it, because they refer
		// to others by name or number. A failure returns false and leaves the geometries added so
		// far in the mesh.
		bool status = true;
		uint16_t magic = stream.readu16(&status);
		if(!status) {
			Log::printe(Log::Error, "MeshStream3DS::load(): can't read magic\n");
			return false;
		}
		if(magic != ChunkMain && magic != ChunkEditor) {
			Log::printf(Log::Error, "MeshStream3DS::load(): invalid magic 0x%04x\n", magic);
			return false;
		}
		uint32_t main_size = stream.readu32(&status);
		if(!status || main_size < HeaderSize) {
			Log::print(Log::Error, "MeshStream3DS::load(): can't read main size\n");
			return false;
		}
		State state(mesh);
		// Kept one header larger than the bytes still to be walked, as the main chunk's size
		// includes its own header. A main size of 106 means 100 bytes of chunks.
		uint64_t remaining = main_size;
		// an editor chunk at the start is the first chunk of the walk
		if(magic == ChunkEditor) {
			state.main = false;
			if(!stream.seekCur(-(int64_t)HeaderSize)) {
				Log::printe(Log::Error, "MeshStream3DS::load(): can't read main size\n");
				return false;
			}
			// The editor header is read again as a chunk, so the missing outer header is added to
			// keep the same relation: an editor size of 100 gives 106, and the size check allows
			// 100.
			remaining += HeaderSize;
		}

		while(remaining > HeaderSize) {
			size_t start = stream.tell();
			uint16_t id = stream.readu16(&status);
			uint32_t size = stream.readu32(&status);
			if(!status) {
				Log::printe(Log::Error, "MeshStream3DS::load(): can't read chunk\n");
				return false;
			}
			// a size below the header would never move the walk on
			if(size < HeaderSize || size > remaining - HeaderSize) {
				Log::printf(Log::Error, "MeshStream3DS::load(): invalid 0x%04x chunk size %u\n", id, size);
				return false;
			}
			size_t end = start + size;
			// What this pass takes off remaining. Leaves take their whole size; containers take
			// only the bytes before their children, which the next passes then read as ordinary
			// chunks.
			uint32_t consumed = size;
			// Stays true for leaves, which are checked against end and left there after the
			// branches. Containers and skipped chunks set it to false, as their stream position is
			// already right.
			bool handled = true;
			// Fetched again on each pass because appending to the array can move its records. Node
			// data goes to the latest record.
			MeshStream3DS::Node *node = (state.nodes.size()) ? &state.nodes[state.nodes.size() - 1] : nullptr;

			if(is_container(id)) {
				consumed = HeaderSize;
				handled = false;
				if(id == ChunkTriMesh) {
					// The previous mesh has to be handed over before its place is taken. The name
					// came from the object chunk read earlier and is cleared after use, so it does
					// not pass to another mesh.
					state.finish();
					state.geometry = new MeshGeometry();
					state.geometry->setName(state.object_name);
					state.object_name.clear();
				} else if(id == ChunkMaterial) {
					state.material = nullptr;
				} else if(is_node(id)) {
					state.nodes.append(MeshStream3DS::Node());
				}
			} else if(id == ChunkObject) {
				state.object_name = read_string(stream, end, status);
				// An object's sub-chunks follow its name: with "Box" the pass takes 6 + 4 = 10
				// bytes, closing zero included.
				consumed = (uint32_t)(stream.tell() - start);
				handled = false;
			} else if(id == ChunkTriangles && state.geometry) {
				uint32_t num_faces = stream.readu16(&status);
				// 8 bytes are the header and the face count, and a face is three indices and a
				// flags word, 8 bytes more; 12 faces need 104. Testing this before the allocation
				// keeps a false count from asking for more memory than the chunk can fill.
				if(status && 8 + 8 * (uint64_t)num_faces > size) status = false;
				if(status) {
					MeshIndices *triangles = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, num_faces * 3);
					state.geometry->addIndices(triangles);
					uint32_t num_positions = (state.positions) ? state.positions->getSize() : Maxu32;
					for(uint32_t i = 0; i < num_faces && status; i++) {
						uint32_t a = stream.readu16(&status);
						uint32_t b = stream.readu16(&status);
						uint32_t c = stream.readu16(&status);
						stream.readu16(&status);
						if(status && (a >= num_positions || b >= num_positions || c >= num_positions)) {
							Log::printf(Log::Error, "MeshStream3DS::load(): invalid face %u vertices %u %u %u for %u positions\n", i, a, b, c, num_positions);
							return false;
						}
						triangles->set(i * 3, a, b, c);
					}
					state.triangles = triangles;
					// The material buffer is sized by the number of faces, so one made for earlier
					// triangles must not be reused.
					state.materials = nullptr;
					if(state.positions) state.positions->setIndices(triangles);
					if(state.texcoords) state.texcoords->setIndices(triangles);
				}
				// the faces chunk's own sub-chunks follow
				consumed = 8 + 8 * num_faces;
				handled = false;
			} else if(id == ChunkVertices && state.geometry) {
				uint32_t num = stream.readu16(&status);
				if(status && 8 + 12 * (uint64_t)num > size) status = false;
				if(status) {
					MeshAttribute *positions = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num, 0u);
					Vector3f *data = (Vector3f*)positions->getData();
					for(uint32_t i = 0; i < num; i++) data[i] = read_vector(stream, status);
					state.geometry->addAttribute(positions, nullptr, true);
					state.positions = positions;
				}
			} else if(id == ChunkTexCoords && state.geometry) {
				uint32_t num = stream.readu16(&status);
				if(status && 8 + 8 * (uint64_t)num > size) status = false;
				if(status) {
					MeshAttribute *texcoords = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, num, 0u);
					Vector2f *data = (Vector2f*)texcoords->getData();
					for(uint32_t i = 0; i < num; i++) {
						float32_t u = stream.readf32(&status);
						float32_t v = stream.readf32(&status);
						data[i] = Vector2f(u, v);
					}
					state.geometry->addAttribute(texcoords, nullptr, true);
					state.texcoords = texcoords;
					// read after the faces: one per position shares their buffer
					if(state.triangles && state.positions && state.positions->getSize() == num) texcoords->setIndices(state.triangles);
				}
			} else if(id == ChunkMaterials && state.geometry && state.triangles) {
				String name = read_string(stream, end, status);
				uint32_t num = stream.readu16(&status);
				// The name's length varies, so the bytes used so far are measured from the stream
				// and the 2-byte face numbers are added to them.
				if(status && (stream.tell() - start) + 2 * (uint64_t)num > size) status = false;
				if(status) {
					uint32_t num_faces = state.triangles->getSize() / 3;
					if(state.materials == nullptr) {
						state.materials = new MeshIndices(MeshIndices::TypeMaterial, FormatRu16, num_faces);
						// Filled in advance because a materials chunk lists only its own faces; a
						// face that no chunk lists keeps 0xFFFF.
						state.materials->setData(NoMaterial, num_faces);
						state.geometry->addIndices(state.materials);
					}
					// A name already known to this geometry keeps its index, so several chunks can
					// assign faces to one material.
					uint32_t index = state.geometry->findMaterial(name.get());
					if(index == Maxu32) {
						// the 16-bit buffer holds 0xFFFF for faces without material
						if(state.geometry->getNumMaterials() >= NoMaterial) {
							Log::printf(Log::Error, "MeshStream3DS::load(): too many materials in \"%s\"\n", state.geometry->getName().get());
							return false;
						}
						index = state.geometry->addMaterial(new MeshMaterial(name.get()), state.materials, true);
					}
					for(uint32_t i = 0; i < num && status; i++) {
						uint32_t face = stream.readu16(&status);
						if(!status) break;
						if(face >= num_faces) {
							Log::printf(Log::Error, "MeshStream3DS::load(): invalid material \"%s\" face %u for %u faces\n", name.get(), face, num_faces);
							return false;
						}
						state.materials->set(face, index);
					}
				}
			} else if(id == ChunkSmoothGroups && state.geometry && state.triangles) {
				uint32_t num_faces = state.triangles->getSize() / 3;
				// This chunk holds no count; it has to have one 32-bit mask for each face read
				// before.
				if(HeaderSize + 4 * (uint64_t)num_faces > size) status = false;
				if(status) {
					MeshIndices *groups = new MeshIndices(MeshIndices::TypeGroup, FormatRu32, num_faces);
					for(uint32_t i = 0; i < num_faces && status; i++) groups->set(i, stream.readu32(&status));
					state.geometry->addIndices(groups);
				}
			} else if(id == ChunkTransform && state.geometry) {
				Vector3f axes[4];
				// Three axes and then the origin, 12 floats.
				for(Vector3f &axis : axes) axis = read_vector(stream, status);
				if(status && state.main) {
					Matrix4x3f transform;
					transform.set(axes[0], axes[1], axes[2], axes[3]);
					// a singular matrix has no inverse: the geometry keeps the identity
					float32_t determinant = transform.getDeterminant();
					if(determinant != 0.0f && std::isfinite(determinant)) {
						Matrix4x3f itransform = inverse(transform);
						bool finite = true;
						// A determinant close to zero can pass the test above and still overflow
						// in the inverse, so each element is checked as well.
						for(uint32_t i = 0; i < 12; i++) finite = finite && std::isfinite(itransform.m[i]);
						if(finite) state.geometry->setTransform(itransform);
					}
				}
			} else if(id == ChunkMatName) {
				MeshMaterial *material = new MeshMaterial(read_string(stream, end, status).get());
				// Stored at once, so State frees the material even if reading its name failed and
				// the load stops.
				state.library.append(material);
				state.material = material;
			} else if(state.material && id == ChunkAmbient) {
				state.material->addParameter(MeshMaterial::TypeAmbient, read_color(stream, size, Color(0.0f, 0.0f, 0.0f, 1.0f), status));
			} else if(state.material && id == ChunkDiffuse) {
				state.material->addParameter(MeshMaterial::TypeDiffuse, read_color(stream, size, Color(0.6f, 0.6f, 0.6f, 1.0f), status));
			} else if(state.material && id == ChunkSpecular) {
				state.material->addParameter(MeshMaterial::TypeSpecular, read_color(stream, size, Color(0.8f, 0.8f, 0.8f, 1.0f), status));
			} else if(state.material && id == ChunkShininess) {
				// The exponent is 2 to the power of ten times the fraction: 0.1, used when no
				// percentage is found, gives 2, 50 percent gives 32 and 100 percent 1024.
				state.material->addParameter(MeshMaterial::TypeShininess, std::pow(2.0f, 10.0f * read_scalar(stream, size, 0.1f, status)));
			} else if(state.material && id == ChunkTransparency) {
				state.material->addParameter(MeshMaterial::TypeTransparency, read_scalar(stream, size, 0.0f, status));
			} else if(state.material && id == ChunkDoubleSided) {
				state.material->addParameter(MeshMaterial::TypeDoubleSided, true);
			} else if(state.material && id == ChunkDiffuseMap) {
				state.material->addParameter(MeshMaterial::TypeDiffuse, read_name(stream, size, status));
			} else if(state.material && id == ChunkSpecularMap) {
				state.material->addParameter(MeshMaterial::TypeSpecular, read_name(stream, size, status));
			} else if(node && id == ChunkNodeHeader) {
				node->name = read_string(stream, end, status);
				node->flags = stream.readu32(&status);
				// Read as signed, so 0xFFFF becomes -1, the mark for a root.
				node->parent = stream.readi16(&status);
			} else if(node && id == ChunkInstanceName) {
				node->instance = read_string(stream, end, status);
			} else if(node && id == ChunkPivotPoint) {
				node->pivot = read_vector(stream, status);
			} else if(node && id == ChunkPositionTrack) {
				read_track(stream, end, status, [&]() { node->positions.append(read_vector(stream, status)); });
			} else if(node && id == ChunkRotationTrack) {
				read_track(stream, end, status, [&]() {
					float32_t angle = stream.readf32(&status);
					Vector3f axis = read_vector(stream, status);
					// The file has the angle first and in radians; it is stored last and in
					// degrees, so 1.5708 becomes about 90.
					node->rotations.append(Vector4f(axis.x, axis.y, axis.z, angle * 57.29578f));
				});
			} else if(node && id == ChunkScalingTrack) {
				read_track(stream, end, status, [&]() { node->scalings.append(read_vector(stream, status)); });
			} else {
				// Unknown ids land here, and so do known ones whose context is absent, such as
				// vertices outside a mesh. They are passed over whole, including anything nested
				// in them.
				handled = false;
				if(!stream.seek(end)) {
					Log::printef(Log::Error, "MeshStream3DS::load(): can't skip 0x%04x chunk\n", id);
					return false;
				}
			}

			// a leaf's reads stay inside it, and the walk goes on at its declared end
			if(handled && status && (stream.tell() > end || !stream.seek(end))) status = false;
			if(!status) {
				Log::printf(Log::Error, "MeshStream3DS::load(): can't read 0x%04x chunk\n", id);
				return false;
			}
			remaining -= consumed;
		}
		// No further mesh chunk comes to hand over the last geometry.
		state.finish();

		// the library's parameters reach the geometries' materials of the same name
		for(MeshGeometry *geometry : mesh.getGeometries()) {
			for(MeshMaterial *material : geometry->getMaterials()) {
				const MeshMaterial *library = state.find_library(material->getName());
				if(library) material->copyParameters(library);
			}
		}

		// Without keyframer data a flat hierarchy is made: one root and below it a child for each
		// geometry.
		if(state.nodes.size() == 0) {
			MeshNode *root = new MeshNode(&mesh, "root");
			for(MeshGeometry *geometry : mesh.getGeometries()) {
				MeshNode *child = new MeshNode(&mesh, root, geometry->getName().get());
				child->addGeometry(geometry);
			}
			return true;
		}

		// Done before nodes are made, so the parent numbers used below are valid indices and form
		// no cycle.
		if(!check_parents(state.nodes)) return false;
		Array<MeshNode*> nodes;
		for(const MeshStream3DS::Node &record : state.nodes) {
			MeshNode *node = new MeshNode(&mesh, (record.instance.empty() ? record.name : record.instance).get());
			// Nodes are kept in record order, which lets a parent number index this array
			// directly.
			nodes.append(node);
			// Looked up by the record's name even when the node is called by its instance name, so
			// several instances can show one geometry.
			uint32_t geometry = mesh.findGeometry(record.name.get());
			if(geometry != Maxu32) node->addGeometry(mesh.getGeometry(geometry));

			// Built from the first key of each track as translation * rotation * scale, so scale
			// acts first on a point. An all-zero key or a zero axis is left out, since a zero
			// scale would flatten the node and a zero axis gives no direction.
			Matrix4x3f transform = Matrix4x3f::identity;
			if(record.positions.size()) {
				const Vector3f &position = record.positions[0];
				if(position.x != 0.0f || position.y != 0.0f || position.z != 0.0f) transform = transform * Matrix4x3f::translate(position);
			}
			if(record.rotations.size()) {
				const Vector4f &rotation = record.rotations[0];
				Vector3f axis(rotation.x, rotation.y, rotation.z);
				if(dot(axis, axis) > 0.0f) transform = transform * Matrix4x3f::rotate(axis, -rotation.w);
			}
			if(record.scalings.size()) {
				const Vector3f &scaling = record.scalings[0];
				if(scaling.x != 0.0f || scaling.y != 0.0f || scaling.z != 0.0f) transform = transform * Matrix4x3f::scale(scaling);
			}
			node->setLocalTransform(Matrix4x3d(transform));
			// Shifts by the negated pivot, so the pivot point comes to the node's origin.
			node->setPivotTransform(Matrix4x3d::translate(Vector3d(-record.pivot.x, -record.pivot.y, -record.pivot.z)));
		}
		// A second pass, because a parent's record may come later in the file than its child's.
		for(uint32_t i = 0; i < state.nodes.size(); i++) {
			int32_t parent = state.nodes[i].parent;
			if(parent != -1) nodes[i]->setParent(nodes[parent]);
		}
		// Must follow the linking above, as global transforms depend on the parents.
		mesh.createGlobalTransforms(Matrix4x3d::identity);
		return true;
	}

} // namespace Pelk
