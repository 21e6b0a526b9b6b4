// Gmsh reader and writer. Counts and tags are read in 64 bits and checked
// against the node count and the bytes left in the stream before anything
// is narrowed or allocated.
#include <algorithm>
#include <cinttypes>

#include <core/NorvaneArray.h>
#include <core/NorvaneLog.h>
#include <format/NorvaneParser.h>
#include <math/NorvaneVector.h>

#include "MeshStreamGMSH.h"

namespace MeshTool {

	using namespace Norvane;

	MeshStreamGMSH::MeshStreamGMSH() : MeshStream(FlagLoadSave, "msh", 0) {}

	namespace {

		// element kinds by Gmsh type 1 to 4
		constexpr uint32_t NumKinds = 4;
		// Indexed by the Gmsh element type minus one, in step with kind_sizes. Reading and writing
		// both use these tables, and save() also spells out the type numbers 1 to 4 in its format
		// strings, so a reordered or added kind must change all three places.
		constexpr MeshIndices::Type kind_types[NumKinds] = { MeshIndices::TypeLine, MeshIndices::TypeTriangle, MeshIndices::TypeQuadrilateral, MeshIndices::TypeTetrahedron };
		constexpr uint32_t kind_sizes[NumKinds] = { 2, 3, 4, 4 };

		// the least bytes a node or an element takes in the file
		constexpr uint64_t AsciiBytes = 8;
		// An 8-byte tag and three 8-byte coordinates.
		constexpr uint64_t BinaryNodeBytes = 32;
		// An 8-byte element tag and the two 8-byte node tags of a line, the smallest kind.
		constexpr uint64_t BinaryElementBytes = 24;

		// Collects the sections of one file for load(). The order matters: header() sets the
		// version that nodes() and elements() branch on, and nodes() sets the count that index()
		// checks element tags against. Until a node section has been read num_nodes is 0 and any
		// tag is refused.
		struct Reader {
			Stream &stream;
			uint32_t version = 0;
			uint32_t file_type = 0;
			uint32_t data_size = 0;
			uint32_t byte_order = 0;
			uint32_t num_nodes = 0;
			MeshAttribute positions;
			Array<uint32_t> indices[NumKinds];

			explicit Reader(Stream &s) : stream(s) {}

			// An offset at or past the end gives 0, since the unsigned subtraction would otherwise
			// wrap to a huge size and let bad counts through.
			uint64_t remaining() {
				size_t size = stream.getSize();
				size_t offset = stream.tell();
				return (offset < size) ? (uint64_t)(size - offset) : 0;
			}

			String line() {
				String ret;
				if(!stream.readLine(ret)) Parser::error("unexpected end of file\n");
				while(ret.size() && Parser::isSpace(ret[ret.size() - 1])) ret.removeBack(1);
				return ret;
			}

			// a count that fits 32 bits and the rest of the stream
			uint32_t count(uint64_t value, uint64_t bytes, const char *name) {
				if(value > Maxu32 || value > remaining() / bytes) Parser::error("invalid %s count %" PRIu64 "\n", name, value);
				return (uint32_t)value;
			}

			// a node tag as an index below the node count
			uint32_t index(uint64_t tag) {
				uint64_t ret = tag - 1;
				if(ret >= num_nodes) Parser::error("invalid index %" PRIu64 "\n", ret);
				return (uint32_t)ret;
			}

			// Callers start the status at true, make a group of reads and test it once afterwards,
			// before using the values.
			uint64_t readu64(bool &status) { return stream.readu64(&status); }
			uint32_t readu32(bool &status) { return stream.readu32(&status); }

			void header();
			void nodes();
			void elements();
			void append(uint32_t kind, const uint32_t *nodes);
		};

		// whitespace-separated numbers of one line
		struct Tokens {
			// Only a reference, and str points into the same buffer, so the string must outlive
			// the Tokens and stay unchanged. This is why callers keep each line in a named local.
			const String &text;
			const char *str;

			explicit Tokens(const String &t) : text(t), str(t.get()) {}

			[[noreturn]] void fail() { Parser::error("invalid line \"%s\"\n", text.get()); }

			// A sign or the end of the line fails, because a decimal digit must come first. The
			// limit is tested before multiplying: 18446744073709551615 is still read exactly, and
			// one more saturates to that same value instead of wrapping to 0.
			uint64_t u64() {
				str += Parser::skipSpaces(str);
				if(!Parser::isDecimal(*str)) fail();
				uint64_t ret = 0;
				for(; Parser::isDecimal(*str); str++) {
					uint64_t digit = (uint64_t)(*str - '0');
					// saturates: every such value is refused later
					ret = (ret > (UINT64_MAX - digit) / 10) ? UINT64_MAX : ret * 10 + digit;
				}
				return ret;
			}

			double f64() {
				str += Parser::skipSpaces(str);
				uint32_t size = 0;
				double ret = String::tof64(str, &size);
				if(size == 0) fail();
				str += size;
				return ret;
			}
		};

		void Reader::header() {
			String text = line();
			Tokens tokens(text);
			double value = tokens.f64();
			// Turns the version into an integer for exact comparison: 2.2 becomes 22 and 4.1
			// becomes 41. The small addend keeps a product that lands just below a whole number
			// from being cut to the one before. Values out of range give 0, which nodes() and
			// elements() refuse.
			version = (value >= 0.0 && value < 1.0e6) ? (uint32_t)(value * 10.0 + 1.0e-6) : 0;
			// Clamped before narrowing, as 4294967297 would otherwise turn into 1 and pass for a
			// binary file.
			file_type = (uint32_t)std::min<uint64_t>(tokens.u64(), Maxu32);
			data_size = (uint32_t)std::min<uint64_t>(tokens.u64(), Maxu32);
			if(file_type == 1) {
				// In binary files an integer follows the header line. It is only stored here;
				// nodes() and elements() require it to be 1, which it is not when the file has the
				// opposite byte order.
				bool status = true;
				byte_order = readu32(status);
				if(!status) Parser::error("can't read byte order\n");
			}
		}

		void Reader::nodes() {
			if(version == 22 && file_type == 0) {
				String text = line();
				Tokens tokens(text);
				num_nodes = count(tokens.u64(), AsciiBytes, "nodes");
				positions = MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_nodes);
				for(uint32_t i = 0; i < num_nodes; i++) {
					String node = line();
					Tokens values(node);
					uint32_t index = this->index(values.u64());
					Vector3f position;
					position.x = (float)values.f64();
					position.y = (float)values.f64();
					position.z = (float)values.f64();
					// Stored by tag and not by line, so nodes may come in any order; of two lines
					// with the same tag the later one wins.
					positions.setValue(index, &position, sizeof(position));
				}
			} else if(version == 41 && file_type == 1) {
				if(data_size != 8 || byte_order != 1) Parser::error("unknown nodes data %u %u\n", byte_order, data_size);
				bool status = true;
				uint64_t num_blocks = readu64(status);
				uint64_t total = readu64(status);
				// Two header values that are not needed, read only to move the stream on to the
				// first block.
				readu64(status);
				readu64(status);
				if(!status) Parser::error("can't read nodes\n");
				num_nodes = count(total, BinaryNodeBytes, "nodes");
				positions = MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, num_nodes);
				Array<uint64_t> tags;
				for(uint64_t block = 0; block < num_blocks; block++) {
					uint32_t dimension = readu32(status);
					readu32(status);
					uint32_t parametric = readu32(status);
					uint64_t size = readu64(status);
					if(!status) Parser::error("can't read nodes\n");
					// tag, x, y, z and the parametric coordinates
					uint64_t values = 3 + (uint64_t)dimension * parametric;
					uint64_t left = remaining();
					// Checks the block in units of 8 bytes by division, so that nothing overflows.
					// Four plain nodes need 4 tags and 12 coordinates: with 128 bytes left, (16 -
					// 4) / 4 = 3 values fit and the block passes; with 120 bytes only 2 fit. The
					// first test keeps the subtraction from wrapping.
					if(size > left / 8 || values > (left / 8 - size) / std::max<uint64_t>(size, 1)) Parser::error("can't read %" PRIu64 " nodes\n", size);
					tags.resize((uint32_t)size);
					// All tags of a block come before its coordinates, so they are held until the
					// positions are read.
					for(uint32_t i = 0; i < (uint32_t)size; i++) tags[i] = readu64(status);
					for(uint32_t i = 0; i < (uint32_t)size && status; i++) {
						Vector3f position;
						position.x = (float)stream.readf64(&status);
						position.y = (float)stream.readf64(&status);
						position.z = (float)stream.readf64(&status);
						for(uint64_t j = 3; j < values; j++) stream.readf64(&status);
						if(status) positions.setValue(index(tags[i]), &position, sizeof(position));
					}
					if(!status) Parser::error("can't read %" PRIu64 " nodes\n", size);
				}
			} else {
				Parser::error("unknown version %u %u\n", version, file_type);
			}
		}

		// Tetrahedra have their second and third nodes swapped, which reverses their orientation.
		// save() makes the same swap, so nodes 1 2 3 4 are stored as 0 2 1 3 and written as 1 2 3
		// 4 again.
		void Reader::append(uint32_t kind, const uint32_t *nodes) {
			Array<uint32_t> &list = indices[kind];
			if(kind_types[kind] == MeshIndices::TypeTetrahedron) list.append({ nodes[0], nodes[2], nodes[1], nodes[3] });
			else list.append(nodes, kind_sizes[kind]);
		}

		void Reader::elements() {
			uint32_t nodes[4];
			if(version == 22 && file_type == 0) {
				String text = line();
				Tokens tokens(text);
				uint32_t num_elements = count(tokens.u64(), AsciiBytes, "elements");
				for(uint32_t i = 0; i < num_elements; i++) {
					String element = line();
					Tokens values(element);
					// The element number is checked but not kept; elements are stored in file
					// order. A number of 0 wraps and is refused.
					uint64_t number = values.u64() - 1;
					if(number >= num_elements) Parser::error("invalid index %" PRIu64 "\n", number);
					uint64_t type = values.u64();
					if(type < 1 || type > NumKinds) Parser::error("unknown element type %" PRIu64 "\n", type);
					uint32_t kind = (uint32_t)type - 1;
					uint64_t num_tags = values.u64();
					// The tags are skipped. A count larger than the line holds ends in a failure
					// at the end of the line. For "1 2 2 0 0 1 2 3" this drops the two zeros and
					// leaves triangle nodes 1 2 3, stored as 0 1 2.
					for(uint64_t j = 0; j < num_tags; j++) values.u64();
					for(uint32_t j = 0; j < kind_sizes[kind]; j++) nodes[j] = index(values.u64());
					append(kind, nodes);
				}
			} else if(version == 41 && file_type == 1) {
				if(data_size != 8 || byte_order != 1) Parser::error("unknown elements data %u %u\n", byte_order, data_size);
				bool status = true;
				uint64_t num_blocks = readu64(status);
				uint64_t total = readu64(status);
				readu64(status);
				readu64(status);
				if(!status) Parser::error("can't read elements\n");
				// Called for its check alone; the loops below follow the block sizes.
				count(total, BinaryElementBytes, "elements");
				for(uint64_t block = 0; block < num_blocks; block++) {
					readu32(status);
					readu32(status);
					uint32_t type = readu32(status);
					uint64_t size = readu64(status);
					if(!status) Parser::error("can't read elements\n");
					if(type < 1 || type > NumKinds) Parser::error("unknown element type %u\n", type);
					uint32_t kind = type - 1;
					// Each element takes its own tag and its node tags, so a triangle needs 8 * (1
					// + 3) = 32 bytes.
					if(size > remaining() / (8 * (1 + kind_sizes[kind]))) Parser::error("can't read %" PRIu64 " elements\n", size);
					for(uint64_t i = 0; i < size; i++) {
						readu64(status);
						for(uint32_t j = 0; j < kind_sizes[kind]; j++) {
							uint64_t tag = readu64(status);
							// After a failed read the tag means nothing, so it is not looked up
							// and the read error below is reported instead.
							if(status) nodes[j] = index(tag);
						}
						if(!status) Parser::error("can't read %" PRIu64 " elements\n", size);
						append(kind, nodes);
					}
				}
			} else {
				Parser::error("unknown elements version %u %u\n", version, file_type);
			}
		}

	} // namespace

	/*
	 */
	bool MeshStreamGMSH::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		Reader reader(stream);
		try {
			// Holds the end line being waited for. While it is set, other lines are skipped, which
			// also swallows the line break left behind binary data.
			String marker;
			String text;
			while(stream.isAvailable() && stream.readLine(text)) {
				while(text.size() && Parser::isSpace(text[text.size() - 1])) text.removeBack(1);
				if(marker.size() && text.begins(marker.get())) {
					marker.clear();
				} else if(marker.size()) {
					continue;
				} else if(text.begins("$MeshFormat")) {
					reader.header();
					marker = "$EndMeshFormat";
				} else if(text.begins("$Nodes")) {
					reader.nodes();
					marker = "$EndNodes";
				} else if(text.begins("$Elements")) {
					reader.elements();
					marker = "$EndElements";
				} else if(text.begins("$")) {
					String token;
					Parser::readToken(text.get(), token);
					// An unhandled section is skipped up to its own end line: "$PhysicalNames"
					// waits for "$EndPhysicalNames".
					marker = String("$End") + (token.get() + 1);
				} else {
					Parser::error("unknown line \"%s\" in \"%s\" section\n", text.get(), marker.get());
				}
			}
		} catch(const String &message) {
			Log::printf(Log::Error, "MeshStreamGMSH::load(): %s", message.get());
			return false;
		}
		// Created after the whole stream has been read, so a parse error returns before the mesh
		// is touched.
		MeshGeometry geometry(mesh, "");
		for(uint32_t kind = 0; kind < NumKinds; kind++) {
			const Array<uint32_t> &list = reader.indices[kind];
			if(list.size() == 0) continue;
			MeshIndices indices(kind_types[kind], FormatRu32, list.size());
			indices.setData(list.get(), FormatRu32, list.size());
			// Every kind found refers to the same positions through index data of its own.
			if(reader.positions) geometry.addAttribute(reader.positions, indices, true);
			else geometry.addIndices(indices);
		}
		if(!geometry.validate()) {
			Log::printf(Log::Error, "MeshStreamGMSH::load(): can't validate geometry\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool MeshStreamGMSH::save(Stream &stream, const Mesh &mesh, Mesh::Flags) {
		stream.puts("$MeshFormat\n");
		// Output is version 2.2 text, one of the two forms that load() accepts.
		stream.printf("2.2 0 %u\n", 8u);
		stream.puts("$EndMeshFormat\n");

		// positions and the primitives of every kind with node numbers from 1
		Array<Vector3f> positions;
		// Wider than the source indices, because adding the offset of a geometry can exceed 32
		// bits.
		Array<uint64_t> primitives[NumKinds];
		for(const MeshGeometry &geometry : mesh.getGeometries()) {
			MeshAttribute position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			if(!position) continue;
			if(position.getFormat() != FormatRGBf32) position = position.toFormat(FormatRGBf32);
			if(!position) continue;
			// Taken before the array grows. If the first geometry has 10 vertices, the second gets
			// offset 11, and its index 0 is written as node 11.
			uint64_t offset = (uint64_t)positions.size() + 1;
			uint32_t size = position.getSize();
			uint32_t first = positions.size();
			positions.resize(first + size);
			position.getData(positions.get() + first, size, sizeof(Vector3f));
			for(const MeshIndices &indices : geometry.getIndices()) {
				uint32_t kind = 0;
				while(kind < NumKinds && kind_types[kind] != indices.getType()) kind++;
				if(kind == NumKinds) continue;
				// Drops an incomplete last primitive: 7 triangle indices become 6. The lists thus
				// stay whole multiples of the kind size, which the element count and the writing
				// loop rely on.
				uint32_t end = indices.getSize() - indices.getSize() % kind_sizes[kind];
				for(uint32_t i = 0; i < end; i++) primitives[kind].append(offset + indices.get(i));
			}
		}

		if(positions.size()) {
			stream.printf("$Nodes\n%u\n", positions.size());
			for(uint32_t i = 0; i < positions.size(); i++) {
				const Vector3f &p = positions[i];
				stream.printf("%u %f %f %f\n", i + 1, p.x, p.y, p.z);
			}
			stream.puts("$EndNodes\n");
		}

		// The total has to be known first, as it stands ahead of the element lines.
		uint64_t num_elements = 0;
		for(uint32_t kind = 0; kind < NumKinds; kind++) num_elements += primitives[kind].size() / kind_sizes[kind];
		if(num_elements) {
			stream.printf("$Elements\n%" PRIu64 "\n", num_elements);
			uint64_t number = 1;
			for(uint32_t kind = 0; kind < NumKinds; kind++) {
				const Array<uint64_t> &list = primitives[kind];
				for(uint32_t i = 0; i < list.size(); i += kind_sizes[kind]) {
					const uint64_t *p = list.get() + i;
					// Each line holds the number, the type, a tag count of 2, two zero tags and
					// the nodes. Numbers run on across the kinds and never restart, as load()
					// accepts them only from 1 to the total.
					if(kind_sizes[kind] == 2) stream.printf("%" PRIu64 " 1 2 0 0 %" PRIu64 " %" PRIu64 "\n", number, p[0], p[1]);
					else if(kind_sizes[kind] == 3) stream.printf("%" PRIu64 " 2 2 0 0 %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", number, p[0], p[1], p[2]);
					else if(kind_types[kind] == MeshIndices::TypeQuadrilateral) stream.printf("%" PRIu64 " 3 2 0 0 %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", number, p[0], p[1], p[2], p[3]);
					else stream.printf("%" PRIu64 " 4 2 0 0 %" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", number, p[0], p[2], p[1], p[3]);
					number++;
				}
			}
			stream.puts("$EndElements\n");
		}
		return true;
	}

} // namespace MeshTool
