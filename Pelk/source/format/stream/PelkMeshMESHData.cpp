// Native mesh file: index buffers packed by the range of their values, vertex
// attributes (joint indices narrowed to the joint count, secondary sets as the
// elements that differ from the first set) and skin joints.
#include <cstring>

#include <core/PelkLog.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshMESHSections.h"

namespace Pelk {

	namespace {

		// How one index buffer is packed. The code itself is not stored: the file holds the
		// format, the smallest and the largest index, and both write_indices and read_indices pass
		// them to get_code. The packed codes are offsets from the smallest index, so a buffer that
		// uses only indices 100000 to 100200 needs one byte per index.
		enum Code : uint32_t {
			CodeNone = 0,
			CodeRaw,
			Code8,
			// Two indices share three bytes.
			Code12,
			Code16,
			Code24,
		};

		// the row of the code table for the range of a buffer's values
		Code get_code(Pelk::Format format, uint32_t range) {
			// The thresholds are part of the file layout, since the reader derives the code from
			// them again; moving one makes existing files unpack wrongly. They are strict, so the
			// all-ones value of a width is never an offset: a range of 254 still takes Code8, 255
			// goes on to Code12.
			if(format == FormatRu8) return (range < 255) ? CodeRaw : CodeNone;
			if(format != FormatRu16 && format != FormatRu32) return CodeNone;
			if(range < 255) return Code8;
			if(range < 4095) return Code12;
			// A 16-bit buffer gains nothing from two-byte codes and is stored as it is, while a
			// 32-bit one is halved. With indices 0 to 50000 the first gives CodeRaw and the second
			// Code16.
			if(range < 65535) return (format == FormatRu16) ? CodeRaw : Code16;
			// Only a 16-bit range of exactly 65535 gets here, and it has no code.
			if(format == FormatRu16) return CodeNone;
			return (range < 16777215) ? Code24 : CodeRaw;
		}

		// Computed in 64 bits, so that the reader can compare a size taken from the file with the
		// bytes left before it allocates anything. The stride counts for CodeRaw alone; the chunk
		// functions pass 0.
		uint64_t get_code_bytes(Code code, uint32_t size, uint32_t stride) {
			switch(code) {
				case CodeRaw: return (uint64_t)size * stride;
				case Code8: return size;
				// An odd last index still takes a whole three-byte group: 5 indices give (5 + 1) /
				// 2 * 3 = 9 bytes.
				case Code12: return ((uint64_t)size + 1) / 2 * 3;
				case Code16: return (uint64_t)size * 2;
				case Code24: return (uint64_t)size * 3;
				default: return 0;
			}
		}

		// Upper limit for the stored maximum. While it holds, an offset within the range plus the
		// minimum can't wrap when it is cast back to the index type.
		uint32_t get_max_value(Pelk::Format format) {
			if(format == FormatRu8) return 0xff;
			if(format == FormatRu16) return 0xffff;
			return Maxu32;
		}

		// indices per packed chunk: even, so that 12-bit pairs never straddle two
		constexpr uint32_t ChunkSize = 16384;

		// Expects each index to be at least min and the range to fit the code, which get_code
		// ensures when min and max are those of the buffer. Higher bits would be dropped without
		// notice.
		template <class T> void pack_codes(Code code, const T *src, uint32_t size, uint32_t min, uint8_t *dest) {
			if(code == Code8) {
				for(uint32_t i = 0; i < size; i++) dest[i] = (uint8_t)(src[i] - min);
			} else if(code == Code12) {
				for(uint32_t i = 0; i < size; i += 2, dest += 3) {
					uint32_t c0 = src[i] - min;
					// The missing partner of an odd last index is written as 0; unpack_codes skips
					// it by the same i + 1 < size test.
					uint32_t c1 = (i + 1 < size) ? src[i + 1] - min : 0;
					dest[0] = (uint8_t)c0;
					dest[1] = (uint8_t)c1;
					// The third byte holds the upper four bits of both codes, the second code in
					// its high half. Codes 0x123 and 0xABC become 0x23, 0xBC, 0xA1.
					dest[2] = (uint8_t)(((c1 >> 8) << 4) | ((c0 >> 8) & 0x0f));
				}
			} else if(code == Code16) {
				for(uint32_t i = 0; i < size; i++, dest += 2) {
					uint32_t c = src[i] - min;
					dest[0] = (uint8_t)c;
					dest[1] = (uint8_t)(c >> 8);
				}
			} else if(code == Code24) {
				for(uint32_t i = 0; i < size; i++, dest += 3) {
					uint32_t c = src[i] - min;
					dest[0] = (uint8_t)c;
					dest[1] = (uint8_t)(c >> 8);
					dest[2] = (uint8_t)(c >> 16);
				}
			}
		}

		// false when a code lies above the range
		template <class T> bool unpack_codes(Code code, const uint8_t *src, uint32_t size, uint32_t min, uint32_t range, T *dest) {
			// Gathers the comparison of every code rather than leaving at the first bad one, which
			// keeps the loops free of early exits. A bad code is still written to dest, so the
			// caller has to discard the buffer on false.
			uint32_t high = 0;
			if(code == Code8) {
				for(uint32_t i = 0; i < size; i++) {
					uint32_t c = src[i];
					high |= (c > range);
					dest[i] = (T)(c + min);
				}
			} else if(code == Code12) {
				for(uint32_t i = 0; i < size; i += 2, src += 3) {
					uint32_t c0 = src[0] | ((uint32_t)(src[2] & 0x0f) << 8);
					high |= (c0 > range);
					dest[i] = (T)(c0 + min);
					if(i + 1 < size) {
						uint32_t c1 = src[1] | ((uint32_t)(src[2] >> 4) << 8);
						high |= (c1 > range);
						dest[i + 1] = (T)(c1 + min);
					}
				}
			} else if(code == Code16) {
				for(uint32_t i = 0; i < size; i++, src += 2) {
					uint32_t c = src[0] | ((uint32_t)src[1] << 8);
					high |= (c > range);
					dest[i] = (T)(c + min);
				}
			} else if(code == Code24) {
				for(uint32_t i = 0; i < size; i++, src += 3) {
					uint32_t c = src[0] | ((uint32_t)src[1] << 8) | ((uint32_t)src[2] << 16);
					high |= (c > range);
					dest[i] = (T)(c + min);
				}
			}
			return (high == 0);
		}

		template <class T> bool write_codes(Stream &stream, Code code, const T *src, uint32_t size, uint32_t min) {
			// Sized for the widest packed code, three bytes per index in Code24, so a buffer of
			// any length goes through a fixed block of stack memory. CodeRaw must not come here;
			// its callers write the data directly.
			uint8_t buffer[ChunkSize * 3];
			for(uint32_t i = 0; i < size; i += ChunkSize) {
				uint32_t num = (size - i < ChunkSize) ? size - i : ChunkSize;
				// Each chunk is packed from its first index on its own. As full chunks have an
				// even count, only the last one can end in a padded 12-bit pair, and the total
				// matches get_code_bytes for the whole buffer.
				pack_codes(code, src + i, num, min, buffer);
				size_t bytes = (size_t)get_code_bytes(code, num, 0);
				if(stream.write(buffer, bytes) != bytes) return false;
			}
			return true;
		}

		// Reports two failures apart: the return value is false on a short read, while valid is
		// cleared when a code lies above the range. The caller sets valid to true beforehand.
		template <class T> bool read_codes(Stream &stream, Code code, T *dest, uint32_t size, uint32_t min, uint32_t range, bool &valid) {
			uint8_t buffer[ChunkSize * 3];
			for(uint32_t i = 0; i < size; i += ChunkSize) {
				uint32_t num = (size - i < ChunkSize) ? size - i : ChunkSize;
				size_t bytes = (size_t)get_code_bytes(code, num, 0);
				if(stream.read(buffer, bytes) != bytes) return false;
				// After the first bad chunk the rest are read but no longer unpacked. The stream
				// therefore still ends up at the position echo, and a truncated file is reported
				// as such before a bad value is.
				valid = valid && unpack_codes(code, buffer, num, min, range, dest + i);
			}
			return true;
		}

		/// The stored type number when its name matches, else the number of the
		/// stored name (with the restore warning); Maxu32 when neither is known.
		template <class Names> uint32_t restore_type(uint32_t type, const String &name, uint32_t num_types, Names get_name, const char *restore) {
			// Number and name must agree, so a file stays readable when the enumeration is
			// renumbered. The search below starts at 1: type 0 is accepted only here, when the
			// stored number is 0 too.
			if(type < num_types && name == get_name(type)) return type;
			for(uint32_t i = 1; i < num_types; i++) {
				if(name == get_name(i)) {
					// The restore text is used as the format string and has to contain exactly one
					// %s for the name.
					Log::printf(Log::Warning, restore, name.get());
					return i;
				}
			}
			return Maxu32;
		}

		/// The stored format number when its name matches, else the format of
		/// the stored name (with the restore warning), else FormatUnknown.
		Format restore_format(uint32_t format, const String &name) {
			// Number 0 is excluded, so an unknown format never counts as a match. Callers still
			// have to test the result, as the formats they accept differ for indices and
			// attributes.
			if(format > 0 && format < NumFormats && name == getFormatName((Pelk::Format)format)) return (Pelk::Format)format;
			Pelk::Format ret = findFormatName(name.get());
			if(ret != FormatUnknown) Log::printf(Log::Warning, "MeshStreamMESH::load(): restore %s format\n", name.get());
			return ret;
		}

		bool is_attribute_format(Pelk::Format format) {
			return (format > FormatUnknown && format < NumFormats && (isPixelFormat(format) || isMixedFormat(format)));
		}

		/// The format the joints attribute is stored in for the joint count.
		Format get_joints_format(Pelk::Format format, uint32_t num_joints) {
			// Joint indices run from 0 to the count minus one, so 254 joints need values up to 253
			// and fit 8 bits, 255 joints take 16 bits, and from 65535 joints on the format is
			// kept. It is also kept when the narrowed one is not an attribute format.
			Pelk::Format ret = format;
			if(num_joints <= 254) ret = to8BitFormat(toUnsignedFormat(format));
			else if(num_joints <= 65534) ret = to16BitFormat(toUnsignedFormat(format));
			return (is_attribute_format(ret)) ? ret : format;
		}

		uint32_t find_position(const MeshGeometry *geometry, const MeshIndices *indices) {
			// Maxu32 stands for no index buffer; read_attribute and read_joint turn it back into a
			// null pointer.
			return (indices) ? geometry->findIndices(indices) : Maxu32;
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * Index buffers
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::write_indices(Writer &writer, const MeshIndices *indices, uint32_t position) {
		Stream &stream = writer.stream;
		uint32_t size = indices->getSize();
		uint32_t min = indices->getMinIndex();
		uint32_t max = indices->getMaxIndex();
		Pelk::Format format = indices->getFormat();
		// The subtraction relies on min not exceeding max. With CodeNone ret starts as false and
		// the chain below writes nothing.
		Code code = get_code(format, max - min);
		bool ret = (code != CodeNone);
		ret = ret && stream.writeu32e(indices->getType()) && stream.writeu32e(format) && stream.writeString(indices->getName());
		// The names repeat the two numbers above, for restore_type and restore_format to check
		// against on load.
		ret = ret && stream.writeString(indices->getTypeName()) && stream.writeString(getFormatName(format));
		ret = ret && stream.writeu32e(size) && stream.writeu32e(min) && stream.writeu32e(max);
		if(ret && code == CodeRaw) ret = (stream.write(indices->getData(), indices->getBytes()) == indices->getBytes());
		else if(ret && format == FormatRu16) ret = write_codes(stream, code, (const uint16_t*)indices->getData(), size, min);
		else if(ret) ret = write_codes(stream, code, (const uint32_t*)indices->getData(), size, min);
		ret = ret && stream.writeu32e(position);
		if(!ret) {
			Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u indices\n", position);
			return false;
		}
		return true;
	}

	bool MeshStreamMESH::read_indices(Reader &reader, MeshGeometry *geometry, uint32_t position) {
		Stream &stream = reader.stream;
		bool status = true;
		uint32_t stored_type = stream.readu32e(&status);
		uint32_t stored_format = stream.readu32e(&status);
		String name = stream.readString(&status);
		String type_name = stream.readString(&status);
		String format_name = stream.readString(&status);
		uint32_t size = stream.readu32e(&status);
		uint32_t min = stream.readu32e(&status);
		uint32_t max = stream.readu32e(&status);
		if(!status) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u indices\n", position);
			return false;
		}
		// The stored numbers are used only for the lookup and the messages; from here on the
		// restored type and format count.
		uint32_t type = restore_type(stored_type, type_name, MeshIndices::NumTypes, [](uint32_t t) { return MeshIndices::getTypeName((MeshIndices::Type)t); }, "MeshStreamMESH::create(): restore %s indices type\n");
		if(type == Maxu32) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid indices type %u %s\n", stored_type, type_name.get());
			return false;
		}
		Pelk::Format format = restore_format(stored_format, format_name);
		if(format != FormatRu8 && format != FormatRu16 && format != FormatRu32) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid indices format %u %s\n", stored_format, format_name.get());
			return false;
		}
		// The order is tested before the subtraction, which would otherwise wrap: 10 and 5 would
		// look like a huge range. A maximum the format can't hold, such as 70000 for 16 bits, is
		// refused as well.
		Code code = (min <= max && max <= get_max_value(format)) ? get_code(format, max - min) : CodeNone;
		if(code == CodeNone) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid %u indices range %u %u\n", position, min, max);
			return false;
		}
		uint32_t stride = getFormatPixelSize(format);
		// Comes before create, so that a damaged size fails here and does not lead to a huge
		// allocation.
		if(get_code_bytes(code, size, stride) > stream.getLeft()) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u indices\n", position);
			return false;
		}
		// The buffer already exists: the skeleton has to hold at least position + 1 index buffers
		// before this call, and only its contents are filled in.
		MeshIndices *indices = geometry->getIndices(position);
		indices->setName(name.get());
		indices->create((MeshIndices::Type)type, format, size);
		if(indices->getSize() != size) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u indices\n", position);
			return false;
		}
		bool valid = true;
		if(code == CodeRaw) {
			status = (stream.read(indices->getData(), indices->getBytes()) == indices->getBytes());
			// Raw data has no offsets to test, so its largest index is compared with the stored
			// maximum instead.
			valid = (indices->getMaxIndex() <= max);
		} else if(format == FormatRu16) {
			status = read_codes(stream, code, (uint16_t*)indices->getData(), size, min, max - min, valid);
		} else {
			status = read_codes(stream, code, (uint32_t*)indices->getData(), size, min, max - min, valid);
		}
		// The echo shows that the record was consumed to its exact end; a length that is off by
		// even one byte makes the next number differ from the position.
		uint32_t echo = stream.readu32e(&status);
		if(!status || echo != position) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u indices\n", position);
			return false;
		}
		if(!valid) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid %u indices value above %u\n", position, max);
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Attributes
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::write_attribute(Writer &writer, const MeshGeometry *geometry, const MeshAttribute *attribute, uint32_t position) {
		Stream &stream = writer.stream;
		Pelk::Format format = attribute->getFormat();
		uint32_t size = attribute->getSize();
		uint32_t stride = attribute->getStride();
		bool ret = stream.writeu32e(attribute->getType()) && stream.writeu32e(format) && stream.writeString(attribute->getName());
		ret = ret && stream.writeString(attribute->getTypeName()) && stream.writeString(getFormatName(format));
		ret = ret && stream.writeu32e(attribute->getIndex()) && stream.writeu32e(find_position(geometry, attribute->getIndices())) && stream.writeu32e(size);
		auto write_bytes = [&](const MeshAttribute *a) {
			return (stream.write(a->getData(), a->getBytes()) == a->getBytes());
		};
		// When the common fields failed, nothing more is written and control drops to the error
		// below. The order of the branches matters: joint indices are tested first, so a second
		// set of them is narrowed and not delta-coded, and read_attribute tests in the same order.
		if(!ret) {
		} else if(attribute->isJoints()) {
			Pelk::Format stored = get_joints_format(format, geometry->getNumJoints());
			// The converted copy belongs to this method and is deleted after writing. If there is
			// none, the attribute goes out in its own format.
			MeshAttribute *narrow = (stored != format) ? attribute->toFormat(stored) : nullptr;
			// The name of the stored format follows only when that format differs; the reader
			// tells the two layouts apart by comparing this number with the one at the start of
			// the record.
			if(narrow) ret = stream.writeu32e(stored) && stream.writeString(getFormatName(stored)) && write_bytes(narrow);
			else ret = stream.writeu32e(format) && write_bytes(attribute);
			delete narrow;
		} else if(attribute->getIndex() != 0) {
			// the first set of the same kind, as the reference of the elements that differ
			const MeshAttribute *reference = nullptr;
			uint32_t reference_position = Maxu32;
			// Looks only at earlier attributes, because the reader needs the reference complete
			// before it gets to this one. Equal format and size also mean equal element bytes.
			for(uint32_t i = 0; i < position; i++) {
				const MeshAttribute *a = geometry->getAttribute(i);
				if(a->getIndex() == 0 && a->getType() == attribute->getType() && a->getSize() == size && a->getFormat() == format) {
					reference = a;
					reference_position = i;
					break;
				}
			}
			Array<uint32_t> positions;
			// Element numbers up to 65533 fit two bytes; larger attributes use four.
			// read_attribute derives the width from the size by the same test, so it is not
			// stored.
			uint64_t width = (size > 65534) ? 4 : 2;
			// The largest number of differing elements for which positions plus elements take no
			// more room than the full data. For 1000 elements of 12 bytes: 12000 / (2 + 12) = 857,
			// and 857 * 14 = 11998 bytes.
			uint64_t limit = ((uint64_t)size * stride) / (width + stride);
			if(reference && stride) {
				const uint8_t *d0 = (const uint8_t*)reference->getData();
				const uint8_t *d1 = (const uint8_t*)attribute->getData();
				// Stops as soon as the count passes the limit, since the full data is then chosen
				// anyway.
				for(uint32_t i = 0; i < size && positions.size() <= limit; i++) {
					// Compares bytes and not numbers, so 0.0 and -0.0 count as different and the
					// set is restored bit for bit.
					if(memcmp(d0 + (size_t)stride * i, d1 + (size_t)stride * i, stride)) positions.append(i);
				}
			}
			// The last test keeps the byte size of the position buffer within its 32-bit length.
			if(reference && stride && positions.size() <= limit && positions.size() * width <= Maxu32) {
				uint32_t n = positions.size();
				Array<uint8_t> buffer((uint32_t)(n * width));
				for(uint32_t i = 0; i < n; i++) {
					// Lowest byte first, independent of the machine's own order.
					for(uint32_t j = 0; j < width; j++) buffer[(uint32_t)(i * width + j)] = (uint8_t)(positions[i] >> (j * 8));
				}
				// All positions come first, then the elements in the same order. A set equal to
				// its reference is stored as the reference position and a count of 0.
				ret = stream.writeu32e(reference_position) && stream.writeu32e(n) && stream.write(buffer.get(), buffer.size()) == buffer.size();
				for(uint32_t i = 0; i < n && ret; i++) ret = (stream.write(attribute->getPtr(positions[i]), stride) == stride);
			} else {
				// Maxu32 in place of the reference position announces the full data.
				ret = stream.writeu32e(Maxu32) && write_bytes(attribute);
			}
		} else {
			ret = write_bytes(attribute);
		}
		ret = ret && stream.writeu32e(position);
		if(!ret) {
			Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u attribute\n", position);
			return false;
		}
		return true;
	}

	bool MeshStreamMESH::read_attribute(Reader &reader, MeshGeometry *geometry, uint32_t position) {
		Stream &stream = reader.stream;
		bool status = true;
		uint32_t stored_type = stream.readu32e(&status);
		uint32_t stored_format = stream.readu32e(&status);
		String name = stream.readString(&status);
		String type_name = stream.readString(&status);
		String format_name = stream.readString(&status);
		uint32_t index = stream.readu32e(&status);
		uint32_t indices_position = stream.readu32e(&status);
		uint32_t size = stream.readu32e(&status);
		if(!status) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attribute\n", position);
			return false;
		}
		uint32_t type = restore_type(stored_type, type_name, MeshAttribute::NumTypes, [](uint32_t t) { return MeshAttribute::getTypeName((MeshAttribute::Type)t); }, "MeshStreamMESH::create(): restore %s attribute type\n");
		if(type == Maxu32) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid attribute type %u %s\n", stored_type, type_name.get());
			return false;
		}
		Pelk::Format format = restore_format(stored_format, format_name);
		if(!is_attribute_format(format)) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid attribute format %u %s\n", stored_format, format_name.get());
			return false;
		}
		MeshIndices *indices = nullptr;
		// The index buffers must be in the geometry by now, as the attribute keeps a pointer to
		// one of them.
		if(indices_position != Maxu32) {
			if(indices_position >= geometry->getNumIndices()) {
				Log::printf(Log::Error, "MeshStreamMESH::load(): invalid attribute indices %u\n", indices_position);
				return false;
			}
			indices = geometry->getIndices(indices_position);
		}
		MeshAttribute *attribute = geometry->getAttribute(position);
		attribute->setName(name.get());
		attribute->setIndex(index);
		attribute->setIndices(indices);
		uint32_t stride = getFormatPixelSize(format);
		// Clears status on a short read and leaves the message to the echo test at the end. An
		// attribute without bytes reads nothing.
		auto read_bytes = [&](MeshAttribute *a) {
			if(a->getBytes() && stream.read(a->getData(), a->getBytes()) != a->getBytes()) status = false;
		};
		// the elements may be more than the memory can hold
		auto create = [&](MeshAttribute *a, Pelk::Format f) {
			a->create((MeshAttribute::Type)type, f, size);
			if(a->getSize() == size) return true;
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attribute\n", position);
			return false;
		};
		// Has to be called before create or any array sized from the file, for the same reason as
		// the check in read_indices.
		auto fits = [&](uint64_t bytes) {
			if(bytes <= stream.getLeft()) return true;
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attribute\n", position);
			return false;
		};

		if(type == MeshAttribute::TypeJoints) {
			uint32_t stored = stream.readu32e(&status);
			// Compared with the number from the file and not with the restored format: the writer
			// put the same number in both places, and this stays true when formats have been
			// renumbered since.
			if(status && stored == stored_format) {
				if(!fits((uint64_t)size * stride)) return false;
				if(!create(attribute, format)) return false;
				read_bytes(attribute);
			} else if(status) {
				String stored_name = stream.readString(&status);
				Pelk::Format narrow_format = (status) ? restore_format(stored, stored_name) : Pelk::FormatUnknown;
				if(status && !is_attribute_format(narrow_format)) {
					Log::printf(Log::Error, "MeshStreamMESH::load(): invalid attribute format %u %s\n", stored, stored_name.get());
					return false;
				}
				if(status) {
					if(!fits((uint64_t)size * getFormatPixelSize(narrow_format))) return false;
					// A temporary in the stored format; toFormat then makes the attribute in the
					// format the geometry had when it was saved.
					MeshAttribute narrow(MeshAttribute::TypeJoints, narrow_format, size);
					if(narrow.getSize() != size) {
						Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attribute\n", position);
						return false;
					}
					read_bytes(&narrow);
					MeshAttribute *wide = (status) ? narrow.toFormat(format) : nullptr;
					if(status && wide == nullptr) {
						Log::printf(Log::Error, "MeshStreamMESH::load(): can't convert %u attribute\n", position);
						return false;
					}
					if(wide) {
						// The converted attribute has to be given the name, index and index buffer
						// that were set on the one it replaces.
						wide->setName(name.get());
						wide->setIndex(index);
						wide->setIndices(indices);
						// The swap comes before the delete, so the geometry never points to a
						// deleted attribute. A pointer to the old attribute obtained before this
						// call is invalid afterwards.
						geometry->replaceAttribute(attribute, wide);
						delete attribute;
						attribute = wide;
					}
				}
			}
		} else if(index != 0 && reader.header.version >= Version_06) {
			uint32_t reference_position = stream.readu32e(&status);
			if(status && reference_position == Maxu32) {
				if(!fits((uint64_t)size * stride)) return false;
				if(!create(attribute, format)) return false;
				read_bytes(attribute);
			} else if(status) {
				// Only an attribute already read can be a reference; this also rules out the
				// attribute itself. Size and stride must agree because the elements are taken over
				// as bytes.
				const MeshAttribute *reference = (reference_position < position) ? geometry->getAttribute(reference_position) : nullptr;
				if(reference == nullptr || reference->getSize() != size || reference->getStride() != stride) {
					Log::printf(Log::Error, "MeshStreamMESH::load(): invalid %u attribute reference %u\n", position, reference_position);
					return false;
				}
				uint32_t n = stream.readu32e(&status);
				uint32_t width = (size > 65534) ? 4 : 2;
				if(status && !fits((uint64_t)n * (width + stride))) return false;
				if(status) {
					if(!create(attribute, format)) return false;
					// Starts from the elements of the reference; the loops below then overwrite
					// only the listed ones.
					attribute->setData(reference->getData(), size);
					Array<uint32_t> positions(n);
					for(uint32_t i = 0; i < n; i++) {
						positions[i] = (width == 4) ? stream.readu32(&status) : stream.readu16(&status);
						// Each position is checked before getPtr uses it for writing. After a
						// short read the value means nothing, so the failure is left to the echo
						// test.
						if(status && positions[i] >= size) {
							Log::printf(Log::Error, "MeshStreamMESH::load(): invalid %u attribute element %u\n", position, positions[i]);
							return false;
						}
					}
					for(uint32_t i = 0; i < n && status; i++) {
						if(stream.read(attribute->getPtr(positions[i]), stride) != stride) status = false;
					}
				}
			}
		} else {
			if(!fits((uint64_t)size * stride)) return false;
			if(!create(attribute, format)) return false;
			read_bytes(attribute);
		}
		uint32_t echo = stream.readu32e(&status);
		if(!status || echo != position) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u attribute\n", position);
			return false;
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Joints
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::write_joint(Writer &writer, const MeshGeometry *geometry, const MeshJoint *joint, uint32_t position) {
		Stream &stream = writer.stream;
		const Mesh &mesh = writer.mesh;
		// a node of another mesh is no node of this file
		const MeshNode *node = joint->getNode();
		uint32_t node_index = mesh.getNumNodes();
		// The node must belong to this mesh and be the very one found at its index. Otherwise the
		// node count is written, which is one past the last index and means no node.
		if(node && node->getMesh() == &mesh && node->getIndex() < mesh.getNumNodes() && mesh.getNode(node->getIndex()) == node) node_index = node->getIndex();
		bool ret = stream.writeString(joint->getName()) && stream.writeu32e(node_index) && stream.writeu32e(find_position(geometry, joint->getIndices()));
		ret = ret && write_bound_boxf(stream, joint->getBoundBox()) && write_bound_spheref(stream, joint->getBoundSphere());
		ret = ret && write_matrix4x3f(stream, joint->getITransform()) && stream.writeu32e(position);
		if(!ret) {
			Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u joint\n", position);
			return false;
		}
		return true;
	}

	bool MeshStreamMESH::read_joint(Reader &reader, MeshGeometry *geometry, uint32_t position) {
		Stream &stream = reader.stream;
		Mesh &mesh = reader.mesh;
		bool status = true;
		MeshJoint *joint = geometry->getJoint(position);
		// The setters run before status is tested, so a false return can leave the joint partly
		// filled. The calls must keep the field order of write_joint, as each takes its bytes from
		// the stream.
		joint->setName(stream.readString(&status));
		uint32_t node = stream.readu32e(&status);
		uint32_t indices = stream.readu32e(&status);
		joint->setBoundBox(read_bound_boxf(stream, status));
		joint->setBoundSphere(read_bound_spheref(stream, status));
		joint->setITransform(read_matrix4x3f(stream, status));
		if(!status) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u joint\n", position);
			return false;
		}
		// Both the node count and Maxu32 mean no node. In a mesh of 5 nodes, 0 to 4 are nodes, 5
		// gives a joint without one, and 6 is an error.
		if(node != Maxu32 && node > mesh.getNumNodes()) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid joint node %u\n", node);
			return false;
		}
		joint->setNode((node < mesh.getNumNodes()) ? mesh.getNode(node) : nullptr);
		// Unlike the node above, the count itself is not accepted here; only Maxu32 means no index
		// buffer.
		if(indices != Maxu32 && indices >= geometry->getNumIndices()) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): invalid joint indices %u\n", indices);
			return false;
		}
		joint->setIndices((indices != Maxu32) ? geometry->getIndices(indices) : nullptr);
		uint32_t echo = stream.readu32e(&status);
		if(!status || echo != position) {
			Log::printf(Log::Error, "MeshStreamMESH::load(): can't read %u joint\n", position);
			return false;
		}
		return true;
	}

} // namespace Pelk
