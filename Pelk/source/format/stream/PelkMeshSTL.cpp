// STL stream.
#include <cmath>

#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>
#include <core/PelkPointer.h>
#include <foundation/PelkMeshOptimizer.h>

#include "PelkMeshSTL.h"
#include "PelkMeshText.h"

namespace Pelk {

	namespace {

		// With the 4-byte face count this makes the 84 bytes in front of the records. A record is
		// 12 floats (normal, then three corners) plus 2 attribute bytes: 48 + 2 = 50.
		constexpr uint32_t HeaderSize = 80;
		constexpr uint32_t RecordSize = 50;
		// records read at a time
		constexpr uint32_t RecordBlock = 4096;

		inline bool stl_is_blank(char c) { return (c == ' ' || c == '\t' || c == '\r' || c == '\n'); }

		// Stops at the terminating zero as well, since zero is not a blank.
		inline const char *stl_skip_blanks(const char *s) {
			while(stl_is_blank(*s)) s++;
			return s;
		}

		// the keyword at s, then s moves behind it
		inline bool keyword(const char *&s, const char *word) {
			// Works on a copy so that s stays put on a mismatch and load_ascii() can try the next
			// keyword at the same place. A line shorter than the word ends the compare at its
			// terminating zero. This is a prefix test: what follows the word is not looked at.
			const char *p = s;
			while(*word) {
				if(*p++ != *word++) return false;
			}
			s = p;
			return true;
		}

		inline Vector3f read_vector(const char *s) {
			float32_t v[3];
			for(uint32_t i = 0; i < 3; i++) {
				uint32_t size = 0;
				// size returns the number of characters used, so the next component starts where
				// this one stopped.
				v[i] = String::tof32(s, &size);
				s += size;
			}
			return Vector3f(v[0], v[1], v[2]);
		}

		inline float32_t read_f32(const uint8_t *data) {
			float32_t ret;
			// Records are 50 bytes long, so record 1 starts at offset 50 and its floats are not
			// aligned to 4 bytes. memcpy reads them at any offset, where a pointer cast would not
			// be valid.
			memcpy(&ret, data, sizeof(ret));
			return ret;
		}

		inline Vector3f read_vector(const uint8_t *data) {
			return Vector3f(read_f32(data), read_f32(data + 4), read_f32(data + 8));
		}

		// bytes the stream holds from its position on
		// a binary file whose header begins with "solid": 84 + 50 T bytes from start
		bool is_binary_size(Stream &stream, size_t start) {
			// Two triangles must give exactly 84 + 2 * 50 = 184 bytes behind start. With 185 bytes
			// the remainder is 1 and the file is not taken as binary by size.
			size_t size = stream.getSize();
			if(size < start + HeaderSize + 4) return false;
			size -= start + HeaderSize + 4;
			if(size % RecordSize) return false;
			size_t offset = stream.tell();
			bool status = true;
			uint32_t num = 0;
			if(stream.seek(start + HeaderSize)) num = stream.readu32(&status);
			// The caller goes on reading text from the old position, so a failed return to it
			// counts as not binary.
			if(!stream.seek(offset)) return false;
			return (status && num == size / RecordSize);
		}

		String trim_name(const String &name) {
			// Names arrive with the blanks that pad a binary header or end a text line. A name of
			// blanks alone becomes empty.
			uint32_t size = name.size();
			while(size && stl_is_blank(name.get()[size - 1])) size--;
			return String(name.get(), size);
		}

	} // namespace

	/*
	 */
	MeshStreamSTL::MeshStreamSTL() : MeshStream(FormatSTL) {

	}

	MeshStreamSTL::~MeshStreamSTL() {

	}

	/*
	 */
	bool MeshStreamSTL::load_ascii(MeshLines &lines, String &name, Array<Vector3f> &positions, Array<Vector3f> &normals, bool solid, bool quiet, bool *end) {
		// Failures end here. With quiet set nothing is logged, because load() still has the binary
		// reading to try; the result is false either way.
		auto fail = [&](const char *message, const String *line = nullptr) {
			if(quiet) return false;
			if(line) Log::printf(Log::Error, message, line->get());
			else Log::print(Log::Error, message);
			return false;
		};
		// solid tells that the caller has already consumed the "solid" keyword, so the first line
		// read is just the rest of that line, the name.
		String line;
		bool found = lines.read(line);
		// blank lines after a solid: the end of the file
		while(found && !solid && !lines.isTooLong() && *stl_skip_blanks(line.get()) == 0 && strlen(line.get()) == line.size()) found = lines.read(line);
		// Running out of lines in front of a further solid is the normal end, reported through end
		// with a true result. For the first solid, or without an end pointer, it is an error.
		if(!found && !solid && end) {
			*end = true;
			return true;
		}
		if(!found) {
			if(!quiet) Log::printe(Log::Error, "MeshStreamSTL::load_ascii(): can't read header\n");
			return false;
		}
		if(lines.isTooLong()) return fail("MeshStreamSTL::load_ascii(): too long line\n");
		const char *s = line.get();
		if(!solid) {
			s = stl_skip_blanks(s);
			if(!keyword(s, "solid")) return fail("MeshStreamSTL::load_ascii(): invalid header\n");
		}
		name = stl_skip_blanks(s);

		bool facet = false, loop = false;
		uint32_t num_vertices = 0, num_loops = 0;
		while(true) {
			if(!lines.read(line)) return fail("MeshStreamSTL::load_ascii(): premature end of file\n");
			if(lines.isTooLong()) return fail("MeshStreamSTL::load_ascii(): too long line\n");
			s = stl_skip_blanks(line.get());
			// The second test tells a blank line from one with a zero byte inside. The latter is
			// not skipped and ends in the unsupported data error.
			if(*s == 0 && s == line.get() + line.size()) continue;
			if(keyword(s, "facet")) {
				s = stl_skip_blanks(s);
				if(facet || !keyword(s, "normal")) return fail("MeshStreamSTL::load_ascii(): invalid facet\n");
				// One normal is stored per facet line, while positions grow by three per loop.
				// create_geometry() relies on this order to match normal i with positions 3i to 3i
				// + 2.
				normals.append(read_vector(s));
				facet = true;
				num_loops = 0;
			} else if(keyword(s, "outer")) {
				s = stl_skip_blanks(s);
				if(!facet || loop || !keyword(s, "loop")) return fail("MeshStreamSTL::load_ascii(): invalid outer loop\n");
				// every further loop of a facet is one more triangle of its normal
				if(num_loops++) normals.append(Vector3f(normals[normals.size() - 1]));
				loop = true;
				num_vertices = 0;
			} else if(keyword(s, "vertex")) {
				// A fourth vertex is refused here and fewer than three at endloop, so a closed
				// loop is always exactly one triangle.
				if(!loop || num_vertices >= 3) return fail("MeshStreamSTL::load_ascii(): invalid vertex\n");
				positions.append(read_vector(s));
				num_vertices++;
			} else if(keyword(s, "endloop")) {
				if(!loop || num_vertices != 3) return fail("MeshStreamSTL::load_ascii(): invalid endloop\n");
				loop = false;
			} else if(keyword(s, "endfacet")) {
				if(!facet || loop) return fail("MeshStreamSTL::load_ascii(): invalid endfacet\n");
				facet = false;
			} else if(keyword(s, "endsolid")) {
				// A facet can't be closed while its loop is open, so testing facet alone covers an
				// open loop too.
				if(facet) return fail("MeshStreamSTL::load_ascii(): invalid endsolid\n");
				// The reader stays behind this line, and the next call with the same MeshLines
				// continues with the following solid.
				return true;
			} else {
				return fail("MeshStreamSTL::load_ascii(): unsuppoted data\n%s\n", &line);
			}
		}
	}

	bool MeshStreamSTL::load_binary(Stream &stream, String &name, Array<Vector3f> &positions, Array<Vector3f> &normals, Array<uint32_t> &attributes, const Array<uint8_t> &header) {
		uint8_t data[HeaderSize];
		// header holds the bytes the caller took from the stream already: 5 for the first solid,
		// which leaves 75 to read, and none for later ones.
		uint32_t size = (header.size() < HeaderSize) ? header.size() : HeaderSize;
		memcpy(data, header.get(), size);
		if(stream.read(data + size, HeaderSize - size) != HeaderSize - size) {
			Log::printe(Log::Error, "MeshStreamSTL::load_binary(): can't read header\n");
			return false;
		}
		name.clear();
		// Zero bytes are dropped wherever they stand, so text behind a zero is joined to the text
		// before it. Trailing blanks are left for trim_name().
		for(uint32_t i = 0; i < HeaderSize; i++) {
			if(data[i]) name.append((char)data[i]);
		}
		bool status = true;
		uint32_t num_faces = stream.readu32(&status);
		if(!status) {
			Log::printe(Log::Error, "MeshStreamSTL::load_binary(): can't read number of faces\n");
			return false;
		}
		// every record must be there before the lists grow for them
		if((uint64_t)num_faces * RecordSize > stream.getLeft() || num_faces > Maxu32 / 3) {
			Log::printf(Log::Error, "MeshStreamSTL::load_binary(): invalid number of faces %u\n", num_faces);
			return false;
		}
		// The limit of Maxu32 / 3 checked above keeps this product, and the position indices
		// below, within 32 bits.
		positions.resize(num_faces * 3);
		normals.resize(num_faces);
		attributes.resize(num_faces);
		Array<uint8_t> records(RecordBlock * RecordSize);
		for(uint32_t i = 0; i < num_faces; i += RecordBlock) {
			// The last block may be shorter: 5000 faces are read as 4096 and then 904.
			uint32_t num = (num_faces - i < RecordBlock) ? num_faces - i : RecordBlock;
			size_t bytes = stream.read(records.get(), (size_t)num * RecordSize);
			if(bytes != (size_t)num * RecordSize) {
				// Names the first face that is not complete. If the block at 4096 yields 120
				// bytes, two whole records are there and face 4098 is reported.
				Log::printef(Log::Error, "MeshStreamSTL::load_binary(): can't read %u face\n", i + (uint32_t)(bytes / RecordSize));
				return false;
			}
			for(uint32_t j = 0; j < num; j++) {
				const uint8_t *record = records.get() + (size_t)j * RecordSize;
				uint32_t face = i + j;
				normals[face] = read_vector(record);
				positions[face * 3 + 0] = read_vector(record + 12);
				positions[face * 3 + 1] = read_vector(record + 24);
				positions[face * 3 + 2] = read_vector(record + 36);
				// Put together byte by byte, low byte first, so the host byte order doesn't
				// matter: 0x34 0x12 gives 0x1234.
				attributes[face] = (uint32_t)record[48] | ((uint32_t)record[49] << 8);
			}
		}
		return true;
	}

	/*
	 */
	MeshGeometry *MeshStreamSTL::create_geometry(const Array<Vector3f> &positions, const Array<Vector3f> &normals) {
		MeshGeometry *geometry = new MeshGeometry();

		// The lists hold three separate corners per triangle. The optimizer turns them into a
		// smaller set of positions and an index list that refers to it.
		MeshOptimizer welded_positions;
		welded_positions.create(positions.get(), positions.size(), sizeof(Vector3f), FormatUnknown);
		uint32_t num_positions = welded_positions.getSize();
		// 16-bit indices are used up to 65534 positions, where the highest index is 65533. From
		// 65535 positions on the indices are 32-bit.
		MeshIndices *position_indices = new MeshIndices(MeshIndices::TypeTriangle, (num_positions < 65535) ? FormatRu16 : FormatRu32);
		position_indices->setData(welded_positions.getIndices().get(), FormatRu32, welded_positions.getNumIndices());
		MeshAttribute *position_attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_positions);
		position_attribute->setData(welded_positions.getData(), num_positions, welded_positions.getStride());
		geometry->addIndices(position_indices);
		geometry->addAttribute(position_attribute, position_indices);

		// Normals are welded apart from positions and get their own indices, so a corner shared by
		// faces of different direction is still one position.
		MeshOptimizer welded_normals;
		welded_normals.create(normals.get(), normals.size(), sizeof(Vector3f), FormatUnknown);
		uint32_t num_normals = welded_normals.getSize();
		MeshIndices *normal_indices = new MeshIndices(MeshIndices::TypeTriangle, (num_normals < 65535) ? FormatRu16 : FormatRu32);
		// There is one normal per triangle but three position indices. The repeat of 3 gives each
		// corner its entry: two triangles make 2 * 3 = 6 normal indices, as many as position
		// indices.
		normal_indices->setData(welded_normals.getIndices().get(), FormatRu32, welded_normals.getNumIndices(), 3);
		MeshAttribute *normal_attribute = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, num_normals);
		normal_attribute->setData(welded_normals.getData(), num_normals, welded_normals.getStride());
		geometry->addIndices(normal_indices);
		geometry->addAttribute(normal_attribute, normal_indices);

		// Runs after both attributes and their indices are attached, as it checks them together.
		// On failure the caller gets null and has nothing to free.
		if(!geometry->validate()) {
			Log::print(Log::Error, "MeshStreamSTL::create_geometry(): can't validate geometry\n");
			delete geometry;
			return nullptr;
		}
		return geometry;
	}

	/*
	 */
	namespace {

		// the lists of one solid and the geometries made so far
		struct Solids {
			// These three lists belong to the solid being read and are refilled for the next one,
			// while geometries collects the results of the whole file.
			Array<Vector3f> positions;
			Array<Vector3f> normals;
			Array<uint32_t> attributes;
			String name;
			Array<MeshGeometry*> geometries;

			// The geometries are owned here until load() passes them to the mesh, so an early
			// return on an error frees them.
			~Solids() { release(); }

			void release() {
				for(MeshGeometry *geometry : geometries) delete geometry;
				geometries.clear();
			}

			// Leaves geometries alone, since it runs between solids. The loaders set name
			// themselves.
			void clear() {
				positions.clear();
				normals.clear();
				attributes.clear();
			}

			// a solid without vertices adds nothing
			bool add() {
				if(positions.size() == 0) return true;
				MeshGeometry *geometry = MeshStreamSTL::create_geometry(positions, normals);
				if(geometry == nullptr) {
					Log::print(Log::Error, "MeshStreamSTL::load(): can't create geometry\n");
					return false;
				}
				geometry->setName(trim_name(name));
				geometries.append(geometry);
				return true;
			}
		};

		bool read_text(Stream &stream, Solids &solids, bool quiet) {
			// One reader serves all solids of the file, so a call of load_ascii() picks up where
			// the one before stopped.
			MeshLines lines(stream);
			for(bool first = true; true; first = false) {
				solids.clear();
				bool end = false;
				// first stands for the keyword load() consumed as the magic; later solids must
				// bring their own "solid".
				if(!MeshStreamSTL::load_ascii(lines, solids.name, solids.positions, solids.normals, first, quiet, &end)) {
					if(!quiet) Log::print(Log::Error, "MeshStreamSTL::load(): can't read geometry\n");
					return false;
				}
				// No solid was read in this case and the lists are still empty from clear(), so
				// there is nothing to add.
				if(end) return true;
				if(!solids.add()) return false;
			}
		}

		bool read_binary(Stream &stream, Solids &solids, const uint8_t *magic, uint32_t size) {
			Array<uint8_t> header(size, magic);
			for(bool first = true; true; first = false) {
				// what follows a solid is one more solid, or a tail too short for one
				if(!first) {
					// A tail below 84 bytes can't hold a header and a face count, and is ignored
					// without an error. With 84 or more it must be a valid solid, or the whole
					// load fails.
					if(!stream.isAvailable() || stream.getLeft() < HeaderSize + 4) return true;
					// The magic bytes are part of the first header alone; later headers are read
					// from the stream in full.
					header.clear();
				}
				solids.clear();
				if(!MeshStreamSTL::load_binary(stream, solids.name, solids.positions, solids.normals, solids.attributes, header)) {
					Log::print(Log::Error, "MeshStreamSTL::load(): can't read geometry\n");
					return false;
				}
				if(!solids.add()) return false;
			}
		}

	} // namespace

	bool MeshStreamSTL::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		// The stream need not begin at zero, so the size test and the second attempt count from
		// here.
		size_t start = stream.tell();
		uint8_t magic[5];
		if(stream.read(magic, sizeof(magic)) != sizeof(magic)) {
			Log::printe(Log::Error, "MeshStreamSTL::load(): can't read header\n");
			return false;
		}
		Solids solids;
		bool ret = false;
		if(memcmp(magic, "solid", 5) == 0) {
			// exporters write binary files whose header begins with "solid" too
			bool binary_size = is_binary_size(stream, start);
			// Text goes first even if the size fits a binary file. Its errors are silenced then,
			// because the binary reading follows and reports its own.
			ret = read_text(stream, solids, binary_size);
			if(!ret && binary_size) {
				// Text solids finished before the failure must go, or they would be mixed with the
				// binary ones. The seek then returns to just behind the magic, which read_binary()
				// takes as the start of its header.
				solids.release();
				ret = (stream.seek(start + sizeof(magic)) && read_binary(stream, solids, magic, sizeof(magic)));
			}
		} else {
			ret = read_binary(stream, solids, magic, sizeof(magic));
		}
		// The mesh has not been touched up to here, so a failed load leaves it as it was.
		if(!ret) return false;

		MeshNode *node = new MeshNode();
		for(MeshGeometry *geometry : solids.geometries) {
			mesh.addGeometry(geometry);
			node->addGeometry(geometry);
		}
		// The mesh holds the geometries now. Without this the destructor of solids would delete
		// them a second time.
		solids.geometries.clear();
		mesh.addNode(node);
		return true;
	}

	/*
	 */
	bool MeshStreamSTL::save(Stream &stream, const Mesh &mesh, Mesh::Flags) {
		Array<const MeshNode*> pair_nodes;
		Array<const MeshGeometry*> pair_geometries;
		// Both arrays run in parallel: entry p pairs a geometry with the node that places it. The
		// node may be null, and then the geometry's own transform is used alone.
		getPlacements(mesh, pair_nodes, pair_geometries);

		MeshTextWriter writer(stream);
		uint32_t num_solids = 0;
		for(uint32_t p = 0; p < pair_geometries.size(); p++) {
			const MeshNode *node = pair_nodes[p];
			const MeshGeometry *geometry = pair_geometries[p];
			Matrix4x3f transform = geometry->getTransform();
			if(node) transform = Matrix4x3f(node->getGlobalTransform() * node->getPivotTransform()) * transform;

			const MeshAttribute *attribute = nullptr;
			for(const MeshAttribute *a : geometry->getAttributes()) {
				if(a->isPosition()) {
					attribute = a;
					break;
				}
			}
			if(attribute == nullptr) {
				// A geometry that can't be written is logged and left out; the save goes on with
				// the others.
				Log::print(Log::Error, "MeshStreamSTL::save(): can't find position attribute\n");
				continue;
			}
			const MeshIndices *indices = attribute->getIndices();
			if(indices == nullptr) {
				Log::print(Log::Error, "MeshStreamSTL::save(): can't find position indices\n");
				continue;
			}
			// The mesh is const, so conversion and transform work on a copy. It must live to the
			// end of this pass, as attribute points into it.
			AutoPtr<MeshAttribute> copy;
			if(attribute->getFormat() != FormatRGBf32 || !transform.isIdentity()) {
				copy = (attribute->getFormat() == FormatRGBf32) ? new MeshAttribute(attribute, Maxu32) : attribute->toFormat(FormatRGBf32);
				if(!copy) {
					Log::print(Log::Error, "MeshStreamSTL::save(): can't get position attribute\n");
					continue;
				}
				if(!transform.isIdentity()) copy->setTransform(transform);
				attribute = copy.get();
			}
			AutoPtr<MeshIndices> triangles;
			// The conversion result is owned by triangles. A null result is caught by the check
			// that follows.
			if(!indices->isTriangle()) {
				triangles = indices->toType(MeshIndices::TypeTriangle, attribute);
				indices = triangles.get();
			}
			// the entries address the positions read below
			if(indices == nullptr || (indices->getSize() && indices->getMaxIndex() >= attribute->getSize())) {
				Log::print(Log::Error, "MeshStreamSTL::save(): can't get position indices\n");
				continue;
			}

			// The node's name wins over the geometry's, and the version text stands in if both are
			// empty.
			String name;
			if(node && !node->getName().empty()) name = getLineName(node->getName());
			else if(!geometry->getName().empty()) name = getLineName(geometry->getName());
			else name = String::format("Pelk::MeshStreamSTL %u\n", (uint32_t)Version);

			writer.printf("solid %s\n", name.get());
			// Indices left over at the end are not written: 7 indices give two triangles.
			for(uint32_t i = 0; i + 3 <= indices->getSize(); i += 3) {
				const Vector3f &p0 = attribute->get<Vector3f>(indices->get(i + 0));
				const Vector3f &p1 = attribute->get<Vector3f>(indices->get(i + 1));
				const Vector3f &p2 = attribute->get<Vector3f>(indices->get(i + 2));
				// The normal comes from the transformed corners and their order, not from a normal
				// attribute of the mesh. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
				Vector3f normal = cross(p1 - p0, p2 - p0);
				float32_t length = std::sqrt(dot(normal, normal));
				// no direction for a zero area: printed as 0 0 0, never as nan
				normal = (length > 0.0f && std::isfinite(length)) ? normal / length : Vector3f(0.0f);
				writer.printf("facet normal %f %f %f\nouter loop\n", normal.x, normal.y, normal.z);
				writer.printf("vertex %f %f %f\n", p0.x, p0.y, p0.z);
				writer.printf("vertex %f %f %f\n", p1.x, p1.y, p1.z);
				writer.printf("vertex %f %f %f\nendloop\nendfacet\n", p2.x, p2.y, p2.z);
			}
			writer.printf("endsolid %s\n", name.get());
			// Counts geometries without triangles too, as their solid and endsolid lines have been
			// written.
			num_solids++;
		}
		// an empty file is no STL: nothing to write is one empty solid
		if(num_solids == 0) writer.printf("solid Pelk::MeshStreamSTL %u\n\nendsolid Pelk::MeshStreamSTL %u\n\n", (uint32_t)Version, (uint32_t)Version);
		// Results of the printf calls are not looked at, so this is where a write error decides
		// the return value.
		if(!writer.flush()) {
			Log::printe(Log::Error, "MeshStreamSTL::save(): can't write stream\n");
			return false;
		}
		return true;
	}

} // namespace Pelk
