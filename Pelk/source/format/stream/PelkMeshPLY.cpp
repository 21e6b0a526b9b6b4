// PLY stream.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshPLY.h"
#include "PelkMeshText.h"

namespace Pelk {

	namespace {

		// longest header line
		constexpr uint32_t MaxHeaderLine = 1u << 16;
		// records of an element read at a time
		constexpr uint32_t RecordBlock = 65535;
		// bytes the binary reader holds at least
		constexpr uint32_t BufferSize = 1u << 18;

		// Line feeds and carriage returns are no blanks here, since the header reader and the line
		// reader deal with line ends.
		inline bool is_blank(char c) { return (c == ' ' || c == '\t'); }

		// the blank-separated words of a line
		void split(const String &line, Array<String> &words) {
			// Callers reuse the same array for each line, so words of the line before are dropped
			// first.
			words.clear();
			const char *s = line.get();
			const char *end = s + line.size();
			while(s < end) {
				while(s < end && is_blank(*s)) s++;
				const char *begin = s;
				while(s < end && !is_blank(*s)) s++;
				// Trailing blanks leave an empty range, which is not stored; the result holds no
				// empty words.
				if(s > begin) words.append(String(begin, (uint32_t)(s - begin)));
			}
		}

		// one header line without line feed and carriage returns; false at the end
		bool read_header_line(Stream &stream, String &line, bool &too_long) {
			// Reads byte by byte on purpose: after end_header the stream must stand exactly at the
			// first byte of the body, and a read ahead would swallow part of it.
			line.clear();
			too_long = false;
			bool found = false;
			uint8_t c = 0;
			while(stream.read(&c, 1) == 1) {
				// Set by any byte, so an empty line is told apart from the end of the stream, and
				// a last line without line feed still counts.
				found = true;
				if(c == '\n') return true;
				if(c == '\r') continue;
				if(line.size() >= MaxHeaderLine) {
					// The rest of the line is left unread, so the caller has to stop and cannot go
					// on with the next line.
					too_long = true;
					return true;
				}
				line.append((char)c);
			}
			return found;
		}

		// a whole decimal count up to Maxu32
		bool parse_count(const String &word, uint32_t &count) {
			uint64_t value = 0;
			// Ten digits reach at most 9999999999, which 64 bits hold, so the loop cannot
			// overflow. The test after it then accepts 4294967295 and refuses 4294967296.
			if(word.size() == 0 || word.size() > 10) return false;
			for(uint32_t i = 0; i < word.size(); i++) {
				char c = word.get()[i];
				if(c < '0' || c > '9') return false;
				value = value * 10 + (uint32_t)(c - '0');
			}
			if(value > Maxu32) return false;
			count = (uint32_t)value;
			return true;
		}

		// the attribute format of components values of format
		Pelk::Format get_attribute_format(Pelk::Format format, uint32_t components) {
			// The first column is the format of a single value and finds the row; the number of
			// components picks the column. Three components of FormatRf32 give FormatRGBf32.
			static const Pelk::Format formats[][4] = {
				{ FormatRi8, FormatRGi8, FormatRGBi8, FormatRGBAi8 },
				{ FormatRu8, FormatRGu8, FormatRGBu8, FormatRGBAu8 },
				{ FormatRi16, FormatRGi16, FormatRGBi16, FormatRGBAi16 },
				{ FormatRu16, FormatRGu16, FormatRGBu16, FormatRGBAu16 },
				{ FormatRi32, FormatRGi32, FormatRGBi32, FormatRGBAi32 },
				{ FormatRu32, FormatRGu32, FormatRGBu32, FormatRGBAu32 },
				{ FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 },
				{ FormatRf64, FormatRGf64, FormatRGBf64, FormatRGBAf64 },
			};
			if(components < 1 || components > 4) return FormatUnknown;
			for(const auto &row : formats) {
				if(row[0] == format) return row[components - 1];
			}
			return FormatUnknown;
		}

		uint32_t get_value_size(Pelk::Format format) {
			switch(format) {
				case FormatRi8: case FormatRu8: return 1;
				case FormatRi16: case FormatRu16: return 2;
				case FormatRi32: case FormatRu32: case FormatRf32: return 4;
				case FormatRf64: return 8;
				// Zero marks a format that is no PLY value; is_integer() relies on it to refuse
				// FormatUnknown.
				default: return 0;
			}
		}

		inline bool is_integer(Pelk::Format format) { return (format != FormatRf32 && format != FormatRf64 && get_value_size(format) != 0); }

		// bytes the stream holds from its position on
		inline uint64_t add_saturated(uint64_t a, uint64_t b) { return (a > ~(uint64_t)0 - b) ? ~(uint64_t)0 : a + b; }

		/*
		 */
		template <uint32_t Size, bool Swap> void copy_values(const uint8_t *src, uint32_t src_stride, uint8_t *dest, uint32_t dest_stride, uint32_t num) {
			// Moves one column of values between two layouts. The strides are in bytes and the
			// ranges must not overlap. With Swap and a size of 4, dest[0] is src[3] and dest[3] is
			// src[0].
			for(uint32_t i = 0; i < num; i++) {
				if constexpr(Swap) {
					for(uint32_t k = 0; k < Size; k++) dest[k] = src[Size - 1 - k];
				} else {
					// Values in the file can lie at any address, so they are copied as bytes and
					// not read through a typed pointer.
					memcpy(dest, src, Size);
				}
				src += src_stride;
				dest += dest_stride;
			}
		}

		// Picks the version with a constant size once for the whole column, so the loop itself
		// does not branch on size or order. Single bytes have no order and ignore swap.
		void copy_values(uint32_t size, bool swap, const uint8_t *src, uint32_t src_stride, uint8_t *dest, uint32_t dest_stride, uint32_t num) {
			switch(size) {
				case 1: copy_values<1, false>(src, src_stride, dest, dest_stride, num); break;
				case 2: (swap) ? copy_values<2, true>(src, src_stride, dest, dest_stride, num) : copy_values<2, false>(src, src_stride, dest, dest_stride, num); break;
				case 4: (swap) ? copy_values<4, true>(src, src_stride, dest, dest_stride, num) : copy_values<4, false>(src, src_stride, dest, dest_stride, num); break;
				case 8: (swap) ? copy_values<8, true>(src, src_stride, dest, dest_stride, num) : copy_values<8, false>(src, src_stride, dest, dest_stride, num); break;
				default: break;
			}
		}

		// an integer value of the file; negative ones give Maxu32
		uint32_t get_integer(const uint8_t *src, Pelk::Format format, bool swap) {
			// Four bytes are enough for the integer formats; a wider format must not be passed.
			uint8_t data[4] = {};
			uint32_t size = get_value_size(format);
			copy_values(size, swap, src, size, data, size, 1);
			switch(format) {
				// As a count, Maxu32 is refused by load_binary(). As an index it fails the bound
				// check in load(), because no vertex count exceeds it.
				case FormatRi8: { int8_t v; memcpy(&v, data, 1); return (v < 0) ? Maxu32 : (uint32_t)v; }
				case FormatRu8: return data[0];
				case FormatRi16: { int16_t v; memcpy(&v, data, 2); return (v < 0) ? Maxu32 : (uint32_t)v; }
				case FormatRu16: { uint16_t v; memcpy(&v, data, 2); return v; }
				case FormatRi32: { int32_t v; memcpy(&v, data, 4); return (v < 0) ? Maxu32 : (uint32_t)v; }
				case FormatRu32: { uint32_t v; memcpy(&v, data, 4); return v; }
				default: return Maxu32;
			}
		}

		// binary body straight from a mapped stream, through a buffer otherwise
		class Reader {

			public:

				// In the mapped case the stream's own position stays put while data moves on; the
				// destructor makes up for it.
				explicit Reader(Stream &stream) : stream(stream) {
					const uint8_t *mapped = stream.getData();
					size_t offset = stream.tell(), size = stream.getSize();
					if(mapped && offset <= size) {
						data = mapped + offset;
						end = mapped + size;
						this->mapped = true;
					} else {
						buffer.resize(BufferSize);
						// An empty range makes the first get() fill the buffer.
						data = end = buffer.get();
					}
				}
				~Reader() {
					// The stream still stands where the reader began, so the distance to data is
					// what was consumed. This runs on every return of load_binary().
					if(mapped) stream.seekCur((int64_t)(data - (stream.getData() + stream.tell())));
				}

				// A copy would point into the buffer of the other reader and move the stream a
				// second time.
				Reader(const Reader&) = delete;
				Reader &operator=(const Reader&) = delete;

				// size bytes, null when the stream ends before them
				const uint8_t *get(uint32_t size) {
					// The pointer returned is good until the next call, since filling moves the
					// bytes and may replace the buffer.
					if((size_t)(end - data) < size && !fill(size)) return nullptr;
					const uint8_t *ret = data;
					data += size;
					return ret;
				}

				// Steps of at most BufferSize keep the buffer from growing to the size of a long
				// list. 600000 bytes are passed as 262144, 262144 and 75712.
				bool skip(uint64_t size) {
					while(size) {
						uint32_t step = (size < BufferSize) ? (uint32_t)size : BufferSize;
						if(!get(step)) return false;
						size -= step;
					}
					return true;
				}

			private:

				bool fill(uint32_t size) {
					// A mapped stream is visible to its end already, so there is nothing more to
					// fetch.
					if(mapped) return false;
					uint32_t left = (uint32_t)(end - data);
					// The unread tail moves to the front so that a value cut by the end of the
					// buffer becomes whole again. Both ranges may overlap, hence memmove.
					if(left) memmove(buffer.get(), data, left);
					if(size > buffer.size()) buffer.resize(size);
					// Both pointers are set anew because the resize may have moved the storage.
					data = buffer.get();
					end = data + left;
					while((size_t)(end - data) < size) {
						// Asks for all the free room and not just for size, so the following small
						// requests are served from memory. Short reads are repeated until enough
						// is there.
						size_t bytes = stream.read((uint8_t*)end, buffer.size() - (uint32_t)(end - data));
						if(bytes == 0) return false;
						end += bytes;
					}
					return true;
				}

				Stream &stream;
				// Stays empty for a mapped stream.
				Array<uint8_t> buffer;
				// The unread bytes are those from data up to end, in the mapping or in the buffer.
				const uint8_t *data = nullptr;
				const uint8_t *end = nullptr;
				bool mapped = false;
		};

		// a fan of the polygon's corners into the triangles
		bool append_fan(Array<uint32_t> &indices, const uint32_t *face, uint32_t num) {
			// Fewer than three corners span no triangle, which is no error at this place.
			if(num < 3) return true;
			// The common case grows the array once and copies the three indices as they are.
			if(num == 3 && indices.size() < Maxu32 - 3) {
				uint32_t size = indices.size();
				indices.resize(size + 3, true);
				memcpy(indices.get() + size, face, sizeof(uint32_t) * 3);
				return true;
			}
			// The new size is worked out in 64 bits and must stay below Maxu32, as array sizes are
			// 32-bit.
			if((uint64_t)indices.size() + ((uint64_t)num - 2) * 3 >= Maxu32) return false;
			// Every triangle starts at the first corner: 4, 5, 6, 7 gives 4, 5, 6 and 4, 6, 7. The
			// winding of the polygon is kept.
			for(uint32_t i = 2; i < num; i++) {
				indices.append(face[0]);
				indices.append(face[i - 1]);
				indices.append(face[i]);
			}
			return true;
		}

		// the fewest bytes one record of an element takes in the body
		uint64_t get_record_size(const MeshStreamPLY::Record &record, bool ascii) {
			// A lower bound that load() holds against the bytes left. In binary, a vertex of three
			// floats takes 12 bytes, and a face with a one-byte count and 4-byte indices takes 1 +
			// 12 = 13. The index list must be marked before, as just that list is sure to hold
			// three items.
			uint64_t ret = 0;
			for(const MeshStreamPLY::Value &value : record.values) {
				// a text value is a digit and a blank at least
				if(ascii) ret += 2;
				else if(!value.list) ret += value.size;
				else ret += value.count_size + ((value.indices) ? 3 * value.size : 0);
			}
			// an empty text line still holds its line feed
			if(ascii && ret == 0) ret = 1;
			return ret;
		}

		/*
		 */
		inline const char *skip_blanks(const char *s) {
			while(is_blank(*s)) s++;
			return s;
		}

		inline const char *skip_token(const char *s) {
			while(*s && !is_blank(*s)) s++;
			// Stops at the terminating zero too, so at the end of a line the pointer stays where
			// it is.
			return s;
		}

		// one text value stored in its format; a missing one is 0
		void store_value(uint8_t *dest, Pelk::Format format, const char *s) {
			// Integers are narrowed by the cast, so 300 in an 8-bit unsigned value is stored as
			// 44. The copy by memcpy asks for no alignment of dest.
			switch(format) {
				case FormatRi8: { int8_t v = (int8_t)String::toi32(s); memcpy(dest, &v, 1); break; }
				case FormatRu8: { uint8_t v = (uint8_t)String::tou32(s); memcpy(dest, &v, 1); break; }
				case FormatRi16: { int16_t v = (int16_t)String::toi32(s); memcpy(dest, &v, 2); break; }
				case FormatRu16: { uint16_t v = (uint16_t)String::tou32(s); memcpy(dest, &v, 2); break; }
				case FormatRi32: { int32_t v = String::toi32(s); memcpy(dest, &v, 4); break; }
				case FormatRu32: { uint32_t v = String::tou32(s); memcpy(dest, &v, 4); break; }
				case FormatRf32: { float32_t v = String::tof32(s); memcpy(dest, &v, 4); break; }
				case FormatRf64: { float64_t v = String::tof64(s); memcpy(dest, &v, 8); break; }
				default: break;
			}
		}

		// a text count or index: a whole non-negative integer
		bool read_index(const char *&s, uint32_t &value) {
			s = skip_blanks(s);
			// The minus is refused before the conversion to an unsigned number gets to see it.
			if(*s == 0 || *s == '-') return false;
			uint32_t size = 0;
			uint64_t v = String::tou64(s, &size);
			// The 64-bit value shows numbers past Maxu32 before they are cut down. The number must
			// also end at a blank or at the end of the line, so 12a is refused.
			if(size == 0 || v > Maxu32 || (s[size] && !is_blank(s[size]))) return false;
			value = (uint32_t)v;
			s += size;
			return true;
		}

		// the attributes made for the header, released unless handed on
		struct Attributes {
			// A reference, so the header has to outlive this guard.
			Array<MeshStreamPLY::Property> &properties;
			~Attributes() {
				// load() sets the pointer to null once a geometry has the attribute, and deleting
				// null does nothing. Any earlier return releases the attributes here.
				for(MeshStreamPLY::Property &property : properties) delete property.attribute;
			}
		};

	} // namespace

	/*
	 */
	MeshStreamPLY::MeshStreamPLY() : MeshStream(FormatPLY) {

	}

	MeshStreamPLY::~MeshStreamPLY() {

	}

	/*
	 */
	MeshAttribute::Type MeshStreamPLY::get_type(const char *name) {
		// Names are matched exactly, case included. Names of one type in a row end up in one
		// attribute, in the order of the header.
		static const struct { const char *name; MeshAttribute::Type type; } types[] = {
			{ "x", MeshAttribute::TypePosition }, { "y", MeshAttribute::TypePosition }, { "z", MeshAttribute::TypePosition },
			{ "nx", MeshAttribute::TypeNormal }, { "ny", MeshAttribute::TypeNormal }, { "nz", MeshAttribute::TypeNormal },
			{ "s", MeshAttribute::TypeTexCoord }, { "t", MeshAttribute::TypeTexCoord }, { "u", MeshAttribute::TypeTexCoord }, { "v", MeshAttribute::TypeTexCoord },
			{ "red", MeshAttribute::TypeColor }, { "green", MeshAttribute::TypeColor }, { "blue", MeshAttribute::TypeColor }, { "alpha", MeshAttribute::TypeColor },
		};
		for(const auto &type : types) {
			if(strcmp(name, type.name) == 0) return type.type;
		}
		return MeshAttribute::TypeUnknown;
	}

	Pelk::Format MeshStreamPLY::get_format(const char *name) {
		// Both spellings of a type, such as uchar and uint8, lead to the same format.
		static const struct { const char *name; Pelk::Format format; } formats[] = {
			{ "char", FormatRi8 }, { "int8", FormatRi8 },
			{ "uchar", FormatRu8 }, { "uint8", FormatRu8 },
			{ "short", FormatRi16 }, { "int16", FormatRi16 },
			{ "ushort", FormatRu16 }, { "uint16", FormatRu16 },
			{ "int", FormatRi32 }, { "int32", FormatRi32 },
			{ "uint", FormatRu32 }, { "uint32", FormatRu32 },
			{ "float", FormatRf32 }, { "float32", FormatRf32 },
			{ "double", FormatRf64 }, { "float64", FormatRf64 },
		};
		for(const auto &format : formats) {
			if(strcmp(name, format.name) == 0) return format.format;
		}
		return FormatUnknown;
	}

	/*
	 */
	bool MeshStreamPLY::load_ascii(Stream &stream, Header &header, Array<uint32_t> &indices) {
		// Starts at the stream's position, which the header reader left right behind end_header.
		MeshLines lines(stream);
		String line;
		Array<uint32_t> face;
		for(const Record &record : header.records) {
			// Each record takes one line of text, also in elements whose values are not kept, so
			// that the lines stay in step with the header.
			for(uint64_t r = 0; r < record.count; r++) {
				if(!lines.read(line)) {
					if(record.element == ElementVertex) Log::print(Log::Error, "MeshStreamPLY::load_ascii(): can't read vertices\n");
					else if(record.element == ElementFace) Log::print(Log::Error, "MeshStreamPLY::load_ascii(): can't read face\n");
					else Log::printf(Log::Error, "MeshStreamPLY::load_ascii(): can't read element %s\n", record.name.get());
					return false;
				}
				if(lines.isTooLong()) {
					Log::printf(Log::Error, "MeshStreamPLY::load_ascii(): too long line %u\n", lines.getNumber());
					return false;
				}
				// The pointer is shared by all values of the record and moves from left to right
				// in the order of the properties.
				const char *s = line.get();
				for(const Value &value : record.values) {
					if(value.list) {
						uint32_t count = 0;
						bool status = read_index(s, count);
						face.clear();
						// Ends at the first item that is missing, so a count far above what the
						// line holds costs no more than the line itself.
						for(uint32_t i = 0; status && i < count; i++) {
							uint32_t index = 0;
							if(value.indices) {
								status = read_index(s, index);
								face.append(index);
							} else {
								// Items of other lists are not converted, but they must be present
								// to reach the value after the list.
								s = skip_blanks(s);
								status = (*s != 0);
								s = skip_token(s);
							}
						}
						// a count and as many whole indices, none negative
						if(!status) {
							Log::printf(Log::Error, "MeshStreamPLY::load_ascii(): invalid %s %u of line %u\n", record.name.get(), (uint32_t)r, lines.getNumber());
							return false;
						}
						if(value.indices && !append_fan(indices, face.get(), face.size())) {
							Log::print(Log::Error, "MeshStreamPLY::load_ascii(): too many indices\n");
							return false;
						}
						continue;
					}
					s = skip_blanks(s);
					// Just scalar values of the vertex element get a property in load(); others
					// are stepped over.
					if(value.property != Maxu32) {
						const Property &property = header.properties[value.property];
						// Record r starts at stride * r, and the component gives the place within
						// it: the third float lies 8 bytes in. The cast makes the product wide
						// enough for large vertex counts.
						uint8_t *dest = property.data + (size_t)property.stride * r + value.component * property.size;
						// Cleared first, so a line that ends early leaves 0 in the values it
						// lacks.
						memset(dest, 0, property.size);
						if(*s) store_value(dest, value.format, s);
					}
					s = skip_token(s);
				}
			}
		}
		return true;
	}

	bool MeshStreamPLY::load_binary(Stream &stream, Header &header, Array<uint32_t> &indices) {
		// Bytes are turned round for big endian files alone, so the code takes the machine to be
		// little endian.
		bool swap = (header.format == FormatBigEndian);
		if(header.num_faces && header.num_faces != Maxu32) {
			// Just the signed and unsigned 16-bit and 32-bit formats pass as indices.
			if(header.indices_format != FormatRi16 && header.indices_format != FormatRu16 && header.indices_format != FormatRi32 && header.indices_format != FormatRu32) {
				Log::print(Log::Error, "MeshStreamPLY::load_binary(): invalid index format\n");
				return false;
			}
		}
		Reader reader(stream);
		Array<uint32_t> face;
		for(const Record &record : header.records) {
			// An element without lists has records of one fixed size and can be copied in blocks;
			// a single list makes the length known just by reading it.
			bool scalar = true;
			uint32_t record_size = 0;
			for(const Value &value : record.values) {
				if(value.list) scalar = false;
				else record_size += value.size;
			}

			// fixed records: blocks of them, one value column at a time
			if(scalar) {
				// As many records as fit the buffer: 12-byte records give 21845, one-byte records
				// would give 262144 and are cut to 65535. An element without properties has size
				// 0, which must not become a divisor.
				uint32_t block = BufferSize / ((record_size) ? record_size : 1);
				// A record larger than the buffer is still read, one at a time, and the reader
				// grows for it.
				if(block == 0) block = 1;
				if(block > RecordBlock) block = RecordBlock;
				for(uint64_t r = 0; r < record.count; r += block) {
					uint32_t num = (record.count - r < block) ? (uint32_t)(record.count - r) : block;
					// All columns of the block are copied before the next request, which would
					// invalidate this pointer.
					const uint8_t *data = reader.get(num * record_size);
					if(data == nullptr) {
						if(record.element == ElementVertex) Log::printe(Log::Error, "MeshStreamPLY::load_binary(): can't read vertices\n");
						else Log::printef(Log::Error, "MeshStreamPLY::load_binary(): can't read element %s\n", record.name.get());
						return false;
					}
					uint32_t offset = 0;
					// The source steps by the record size and the target by the attribute's
					// stride. Values that are not kept still move the offset, or the next column
					// would start too early.
					for(const Value &value : record.values) {
						if(value.property != Maxu32) {
							const Property &property = header.properties[value.property];
							uint8_t *dest = property.data + (size_t)property.stride * r + value.component * property.size;
							copy_values(value.size, swap, data + offset, record_size, dest, property.stride, num);
						}
						offset += value.size;
					}
				}
				continue;
			}

			// records with lists, value by value
			for(uint64_t r = 0; r < record.count; r++) {
				// The order of the values is the order in the file, so each must be read or
				// skipped before the next.
				for(const Value &value : record.values) {
					if(!value.list) {
						const uint8_t *data = reader.get(value.size);
						if(data == nullptr) {
							Log::printef(Log::Error, "MeshStreamPLY::load_binary(): can't read element %s\n", record.name.get());
							return false;
						}
						if(value.property != Maxu32) {
							const Property &property = header.properties[value.property];
							uint8_t *dest = property.data + (size_t)property.stride * r + value.component * property.size;
							copy_values(value.size, swap, data, value.size, dest, property.stride, 1);
						}
						continue;
					}
					const uint8_t *data = reader.get(value.count_size);
					if(data == nullptr) {
						if(value.indices) Log::printe(Log::Error, "MeshStreamPLY::load_binary(): can't read indices\n");
						else Log::printef(Log::Error, "MeshStreamPLY::load_binary(): can't read element %s\n", record.name.get());
						return false;
					}
					uint32_t count = get_integer(data, value.count_format, swap);
					if(!value.indices) {
						// A negative count arrives as Maxu32 and is refused. The byte length is
						// taken in 64 bits, as count times size can exceed 32.
						if(count == Maxu32 || !reader.skip((uint64_t)count * value.size)) {
							Log::printef(Log::Error, "MeshStreamPLY::load_binary(): can't read element %s\n", record.name.get());
							return false;
						}
						continue;
					}
					// Three is also the least that get_record_size() assumes for a face.
					if(count < 3 || count == Maxu32) {
						Log::printf(Log::Error, "MeshStreamPLY::load_binary(): invalid vertex count %u\n", count);
						return false;
					}
					// the indices must be in the file before the face grows for them
					face.clear();
					for(uint32_t i = 0; i < count; i++) {
						data = reader.get(value.size);
						if(data == nullptr) {
							Log::printe(Log::Error, "MeshStreamPLY::load_binary(): can't read indices\n");
							return false;
						}
						// A negative index is stored as Maxu32 and found by the bound check in
						// load().
						face.append(get_integer(data, value.format, swap));
					}
					if(!append_fan(indices, face.get(), face.size())) {
						Log::print(Log::Error, "MeshStreamPLY::load_binary(): too many indices\n");
						return false;
					}
				}
			}
		}
		return true;
	}

	/*
	 */
	bool MeshStreamPLY::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		String line;
		bool too_long = false;
		// the first non-empty line
		bool found = false;
		// Empty lines before the magic are passed over; a too long line ends the search at once.
		while((found = read_header_line(stream, line, too_long)) && !too_long && line.size() == 0) {}
		if(!found) {
			Log::printe(Log::Error, "MeshStreamPLY::load(): can't read magic\n");
			return false;
		}
		while(line.size() && is_blank(line.get()[line.size() - 1])) line = String(line.get(), line.size() - 1);
		if(too_long || line != "ply") {
			// At most 64 characters are shown, as the line can be long when the stream is no PLY
			// at all.
			Log::printf(Log::Error, "MeshStreamPLY::load(): invalid magic \"%s\"\n", String(line.get(), (line.size() < 64) ? line.size() : 64).get());
			return false;
		}

		Header header;
		// Declared after the header, so it is destroyed first, while the properties it walks
		// through still exist.
		Attributes attributes { header.properties };
		Array<String> words;
		// Position of the element that following properties belong to, Maxu32 before the first
		// one. A position stays right when the record array grows, a pointer might not.
		uint32_t current = Maxu32;
		bool has_vertex = false, has_face = false;
		while(read_header_line(stream, line, too_long)) {
			if(too_long) {
				Log::print(Log::Error, "MeshStreamPLY::load(): too long header line\n");
				return false;
			}
			// Lines whose keyword matches none of the branches, such as comments, are passed over.
			split(line, words);
			if(words.size() == 0) continue;
			const String &keyword = words[0];
			if(keyword == "end_header" && words.size() == 1) break;
			if(keyword == "format" && words.size() >= 2) {
				if(words[1] == "ascii") header.format = FormatAscii;
				else if(words[1] == "binary_big_endian") header.format = FormatBigEndian;
				else if(words[1] == "binary_little_endian") header.format = FormatLittleEndian;
				else {
					Log::printf(Log::Error, "MeshStreamPLY::load(): unsupported format %s %s\n", words[1].get(), (words.size() > 2) ? words[2].get() : "");
					return false;
				}
			} else if(keyword == "element") {
				uint32_t count = 0;
				if(words.size() < 3 || !parse_count(words[2], count)) {
					Log::printf(Log::Error, "MeshStreamPLY::load(): invalid element \"%s\"\n", line.get());
					return false;
				}
				Record &record = header.records.append();
				record.name = words[1];
				// Wider than the 32-bit count it comes from, so that loops stepping in blocks
				// cannot wrap past it.
				record.count = count;
				// a second vertex or face element is skipped
				if(words[1] == "vertex" && !has_vertex) {
					record.element = ElementVertex;
					header.num_vertices = count;
					has_vertex = true;
				} else if(words[1] == "face" && !has_face) {
					record.element = ElementFace;
					header.num_faces = count;
					has_face = true;
				}
				current = header.records.size() - 1;
			} else if(keyword == "property" && current != Maxu32) {
				Record *record = &header.records[current];
				Value value;
				if(words.size() >= 2 && words[1] == "list") {
					if(words.size() < 5) {
						Log::printf(Log::Error, "MeshStreamPLY::load(): invalid property \"%s\"\n", line.get());
						return false;
					}
					// Lists get no property, also in the vertex element, so their items are not
					// stored in attributes.
					value.list = true;
					value.name = words[4];
					value.count_format = get_format(words[2].get());
					value.format = get_format(words[3].get());
					// A count must be a whole number; float types are refused here, so
					// get_integer() can read it.
					if(!is_integer(value.count_format)) {
						Log::printf(Log::Error, "MeshStreamPLY::load(): invalid count format %s\n", words[2].get());
						return false;
					}
					if(value.format == FormatUnknown) {
						Log::printf(Log::Error, "MeshStreamPLY::load(): invalid index format %s\n", words[3].get());
						return false;
					}
					value.count_size = get_value_size(value.count_format);
					value.size = get_value_size(value.format);
				} else {
					if(words.size() < 3) {
						Log::printf(Log::Error, "MeshStreamPLY::load(): invalid property \"%s\"\n", line.get());
						return false;
					}
					value.name = words[2];
					value.format = get_format(words[1].get());
					if(value.format == FormatUnknown) {
						Log::printf(Log::Error, "MeshStreamPLY::load(): invalid property format \"%s\"\n", words[1].get());
						return false;
					}
					value.size = get_value_size(value.format);
					// vertex values: consecutive ones of one kind are one attribute
					if(record->element == ElementVertex) {
						MeshAttribute::Type type = get_type(value.name.get());
						Array<Property> &properties = header.properties;
						// For x, y, z, nx, ny, nz, red, green, blue this makes three attributes of
						// 3 components. An unknown name always starts its own attribute and keeps
						// its name; a known type interrupted by another starts a second one.
						if(properties.size() == 0 || type == MeshAttribute::TypeUnknown || type != properties[properties.size() - 1].type) {
							Property &property = properties.append();
							if(type == MeshAttribute::TypeUnknown) property.name = value.name;
							property.format = value.format;
							property.type = type;
							property.components = 1;
						} else {
							Property &property = properties[properties.size() - 1];
							// One attribute has one format, so its values cannot mix types such as
							// float and double.
							if(property.format != value.format) {
								Log::printf(Log::Error, "MeshStreamPLY::load(): different property formats %s %s\n", getFormatName(property.format), getFormatName(value.format));
								return false;
							}
							// The table of attribute formats ends at four components.
							if(property.components == 4) {
								Log::printf(Log::Error, "MeshStreamPLY::load(): invalid properties count %u\n", property.components + 1);
								return false;
							}
							property.components++;
						}
						value.property = properties.size() - 1;
						// Counted from 0 within the attribute, so z of x, y, z has component 2.
						// The loaders turn it into a byte offset.
						value.component = properties[value.property].components - 1;
					}
				}
				record->values.append(value);
			}
		}

		if(header.format == Maxu32) {
			Log::print(Log::Error, "MeshStreamPLY::load(): format is not defined\n");
			return false;
		}
		if(!has_vertex) {
			Log::print(Log::Error, "MeshStreamPLY::load(): element vertex is not defined\n");
			return false;
		}
		if(header.properties.size() == 0) {
			Log::print(Log::Error, "MeshStreamPLY::load(): properties are not defined\n");
			return false;
		}
		// the index list: the one named so, else the first list of the faces
		if(has_face && header.num_faces) {
			// Done after the whole header is read, because the list with the expected name may
			// come after another list.
			for(Record &record : header.records) {
				if(record.element != ElementFace) continue;
				Value *list = nullptr;
				for(Value &value : record.values) {
					if(value.list && (value.name == "vertex_indices" || value.name == "vertex_index")) {
						list = &value;
						break;
					}
				}
				for(uint32_t i = 0; list == nullptr && i < record.values.size(); i++) {
					if(record.values[i].list) list = &record.values[i];
				}
				if(list == nullptr) {
					Log::print(Log::Error, "MeshStreamPLY::load(): property list is not defined\n");
					return false;
				}
				// This mark makes the loaders collect the items, and it raises the record size
				// checked next, so it has to be set before that check.
				list->indices = true;
				header.count_format = list->count_format;
				header.indices_format = list->format;
			}
		}

		// every record must fit the bytes left before anything is sized for them
		bool ascii = (header.format == FormatAscii);
		// Text sizes count a separator after each value. The last line may end without one, which
		// is what the extra byte allows for.
		uint64_t left = stream.getLeft() + ((ascii) ? 1 : 0);
		uint64_t needed = 0;
		for(const Record &record : header.records) {
			// The sum sticks at the largest value instead of wrapping to a small one that would
			// pass. A million vertices of 12 bytes need 12000000 bytes here.
			needed = add_saturated(needed, (record.count) ? record.count * get_record_size(record, ascii) : 0);
			if(needed > left) {
				Log::printf(Log::Error, "MeshStreamPLY::load(): invalid element %s count %u\n", record.name.get(), (uint32_t)record.count);
				return false;
			}
		}

		// the attributes of the vertex element
		uint32_t num_vertices = header.num_vertices;
		for(uint32_t i = 0; i < header.properties.size(); i++) {
			Property &property = header.properties[i];
			// Attributes of the same type are numbered in header order, so a second group of
			// colours gets index 1.
			uint32_t index = 0;
			for(uint32_t j = 0; j < i; j++) {
				if(header.properties[j].type == property.type) index++;
			}
			Pelk::Format format = get_attribute_format(property.format, property.components);
			property.attribute = new MeshAttribute(property.type, format, num_vertices, (property.name.size()) ? property.name.get() : nullptr, index);
			// The loaders write straight into the attribute through this pointer, so its storage
			// must stay as it is until they are done.
			property.data = (uint8_t*)property.attribute->getData();
			property.stride = property.attribute->getStride();
			property.size = get_value_size(property.format);
		}

		Array<uint32_t> indices;
		bool faces = (has_face && header.num_faces);
		// Room for one triangle a face, more is added while reading. The limit keeps the product
		// within 32 bits.
		if(faces && !ascii && header.num_faces < Maxu32 / 3) indices.reserve(header.num_faces * 3);
		bool status = (ascii) ? load_ascii(stream, header, indices) : load_binary(stream, header, indices);
		// The guard declared above releases the attributes, and the mesh has not been touched.
		if(!status) return false;
		for(uint32_t index : indices) {
			// Checked once for both body kinds, before any index reaches the mesh. Negative
			// indices of a binary file are caught here as Maxu32.
			if(index >= num_vertices) {
				Log::printf(Log::Error, "MeshStreamPLY::load(): invalid vertex index %u\n", index);
				return false;
			}
		}

		// one index buffer for every attribute
		Pelk::Format index_format = (num_vertices < 65535) ? FormatRu16 : FormatRu32;
		MeshIndices *buffer = nullptr;
		if(faces) {
			buffer = new MeshIndices(MeshIndices::TypeTriangle, index_format, indices.size());
			// When the buffer has the same 32-bit layout, the indices are copied in one go;
			// otherwise setData() gets them with their format.
			if(index_format == FormatRu32 && buffer->getStride() == sizeof(uint32_t)) memcpy(buffer->getData(), indices.get(), sizeof(uint32_t) * indices.size());
			else buffer->setData(indices.get(), FormatRu32, indices.size());
		} else {
			// A file without faces becomes a set of points, with index i for vertex i.
			buffer = new MeshIndices(MeshIndices::TypePoint, index_format, num_vertices);
			for(uint32_t i = 0; i < num_vertices; i++) buffer->set(i, i);
		}
		MeshGeometry *geometry = new MeshGeometry();
		geometry->addIndices(buffer);
		for(Property &property : header.properties) {
			MeshAttribute *attribute = property.attribute;
			// Attributes of doubles are replaced by 32-bit copies before they go into the
			// geometry.
			if(isf64Format(attribute->getFormat())) {
				MeshAttribute *copy = attribute->toFormat(to32BitFormat(attribute->getFormat()));
				if(copy == nullptr) {
					Log::print(Log::Error, "MeshStreamPLY::load(): can't convert attribute\n");
					// Attributes handed on so far go with the geometry; this one and those after
					// it still belong to the properties and are released by the guard. So each has
					// one owner.
					delete geometry;
					return false;
				}
				// Nothing between here and the reset of property.attribute can return, so the
				// guard does not meet the deleted pointer.
				delete attribute;
				attribute = copy;
			}
			// Cleared as the geometry takes over, which keeps the guard from deleting the
			// attribute a second time.
			property.attribute = nullptr;
			geometry->addAttribute(attribute, buffer);
		}
		if(!geometry->validate()) {
			Log::print(Log::Error, "MeshStreamPLY::load(): can't validate geometry\n");
			delete geometry;
			return false;
		}
		// The first change to the mesh: every failure above returns with the mesh as it was.
		mesh.setBasis(Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY);
		MeshNode *node = new MeshNode();
		mesh.addGeometry(geometry);
		node->addGeometry(geometry);
		mesh.addNode(node);
		return true;
	}

} // namespace Pelk
