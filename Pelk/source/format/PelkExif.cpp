// Tag directories: a 16-bit entry count, then entries of 12 bytes (tag u16,
// type u16, count u32, a 4-byte value field that holds the values when they
// fit, else their offset from the block's start). Sub-directories are kept
// off loops by the path of directory positions that led to them.
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkStream.h>

#include "PelkExif.h"

namespace Pelk {

	// Rows are matched by id alone: read_directory copies id and name into a map and formats a
	// value by the type and count found in the entry, so the last two columns do not steer the
	// output. The map is asked before the links to sub-directories are tested, so a row for
	// TagEXIFInfo, TagGPSInfo or TagMakerNote would print the link as a value and stop the
	// descent. The row with the null name must stay last, since the loop over the table has no
	// other end.
	const Exif::Tag Exif::exif_tags[] = {
		{ "ImageWidth", 0x0100, TypeLong, 1 },
		{ "ImageHeight", 0x0101, TypeLong, 1 },
		{ "BitsPerSample", 0x0102, TypeShort, 3 },
		{ "Make", 0x010F, TypeAscii, 0 },
		{ "Model", 0x0110, TypeAscii, 0 },
		{ "Orientation", 0x0112, TypeShort, 1 },
		{ "XResolution", 0x011A, TypeRational, 1 },
		{ "YResolution", 0x011B, TypeRational, 1 },
		{ "DateTime", 0x0132, TypeAscii, 20 },
		{ "ExposureTime", 0x829A, TypeRational, 1 },
		{ "FNumber", 0x829D, TypeRational, 1 },
		{ "ExposureProgram", 0x8822, TypeShort, 1 },
		{ "SpectralSensitivity", 0x8824, TypeAscii, 0 },
		{ "ISOSpeedRatings", 0x8827, TypeShort, 0 },
		{ "SensitivityType", 0x8830, TypeShort, 1 },
		{ "ISOSpeed", 0x8833, TypeLong, 1 },
		{ "ExifVersion", 0x9000, TypeUndefined, 4 },
		{ "DateTimeOriginal", 0x9003, TypeAscii, 20 },
		{ "DateTimeDigitized", 0x9004, TypeAscii, 20 },
		{ "ShutterSpeedValue", 0x9201, TypeSRational, 1 },
		{ "ApertureValue", 0x9202, TypeRational, 1 },
		{ "BrightnessValue", 0x9203, TypeSRational, 1 },
		{ "ExposureBiasValue", 0x9204, TypeSRational, 1 },
		{ "MaxApertureValue", 0x9205, TypeRational, 1 },
		{ "LightSource", 0x9208, TypeShort, 1 },
		{ "Flash", 0x9209, TypeShort, 1 },
		{ "FocalLength", 0x920A, TypeRational, 1 },
		{ "ColorSpace", 0xA001, TypeShort, 1 },
		{ "FlashEnergy", 0xA20B, TypeRational, 1 },
		{ "CustomRendered", 0xA401, TypeShort, 1 },
		{ "ExposureMode", 0xA402, TypeShort, 1 },
		{ "WhiteBalance", 0xA403, TypeShort, 1 },
		{ "DigitalZoomRatio", 0xA404, TypeRational, 1 },
		{ "FocalLengthIn35mmFilm", 0xA405, TypeShort, 1 },
		{ "SceneCaptureType", 0xA406, TypeShort, 1 },
		{ "GainControl", 0xA407, TypeShort, 1 },
		{ "Contrast", 0xA408, TypeShort, 1 },
		{ "Saturation", 0xA409, TypeShort, 1 },
		{ "Sharpness", 0xA40A, TypeShort, 1 },
		{ "OwnerName", 0xA430, TypeAscii, 0 },
		{ "SerialNumber", 0xA431, TypeAscii, 0 },
		{ "LensInfo", 0xA432, TypeRational, 4 },
		{ "LensMake", 0xA433, TypeAscii, 0 },
		{ "LensModel", 0xA434, TypeAscii, 0 },
		{ "LensSerialNumber", 0xA435, TypeAscii, 0 },
		{ nullptr, 0, TypeUnknown, 0 },
	};

	// These ids overlap those of canon_tags: 6 is GPSAltitude here and CanonImageType there. The
	// table must therefore be picked by the link that led to the directory, and the tables cannot
	// be merged.
	const Exif::Tag Exif::gps_tags[] = {
		{ "GPSVersionID", 0, TypeByte, 4 },
		{ "GPSLatitudeRef", 1, TypeAscii, 2 },
		{ "GPSLatitude", 2, TypeRational, 3 },
		{ "GPSLongitudeRef", 3, TypeAscii, 2 },
		{ "GPSLongitude", 4, TypeRational, 3 },
		{ "GPSAltitudeRef", 5, TypeByte, 1 },
		{ "GPSAltitude", 6, TypeRational, 1 },
		{ "GPSTimeStamp", 7, TypeRational, 3 },
		{ "GPSStatus", 9, TypeAscii, 2 },
		{ "GPSMeasureMode", 10, TypeAscii, 2 },
		{ "GPSDOP", 11, TypeRational, 1 },
		{ "GPSSpeedRef", 12, TypeAscii, 2 },
		{ "GPSSpeed", 13, TypeRational, 1 },
		{ "GPSTrackRef", 14, TypeAscii, 2 },
		{ "GPSTrack", 15, TypeRational, 1 },
		{ "GPSImgDirectionRef", 16, TypeAscii, 2 },
		{ "GPSImgDirection", 17, TypeRational, 1 },
		{ "GPSMapDatum", 18, TypeAscii, 0 },
		{ "GPSDestLatitudeRef", 19, TypeAscii, 2 },
		{ "GPSDestLatitude", 20, TypeRational, 3 },
		{ "GPSDestLongitudeRef", 21, TypeAscii, 2 },
		{ "GPSDestLongitude", 22, TypeRational, 3 },
		{ "GPSDestBearingRef", 23, TypeAscii, 2 },
		{ "GPSDestBearing", 24, TypeRational, 1 },
		{ "GPSDestDistanceRef", 25, TypeAscii, 2 },
		{ "GPSDestDistance", 26, TypeRational, 1 },
		{ "GPSDateStamp", 29, TypeAscii, 11 },
		{ "GPSDifferential", 30, TypeShort, 1 },
		{ nullptr, 0, TypeUnknown, 0 },
	};

	// Used for the directory behind a TagMakerNote link. That directory gets no element of its
	// own, so these items appear among those of the directory that holds the link.
	const Exif::Tag Exif::canon_tags[] = {
		{ "CanonImageType", 6, TypeAscii, 0 },
		{ "CanonFirmware", 7, TypeAscii, 0 },
		{ nullptr, 0, TypeUnknown, 0 },
	};

	namespace {

		// the only maker note read as a directory has this many bytes
		constexpr uint32_t MakerNoteSize = 4709;

		// positions of the directories that led to the one being read
		struct Path {
			// One slot for the first directory and one for each of the MaxDepth levels below it,
			// five in all. read_subdirectory tests size before read_directory stores a position,
			// which keeps the index in bounds.
			size_t positions[Exif::MaxDepth + 1];
			uint32_t size = 0;

			bool contains(size_t position) const {
				for(uint32_t i = 0; i < size; i++) {
					if(positions[i] == position) return true;
				}
				return false;
			}
		};

		// The bytes are swapped whether or not the read worked, so the result means nothing until
		// status has been checked. Callers start status at true and test it before they use the
		// number.
		uint16_t read16(Stream &stream, bool swap, bool &status) {
			uint16_t ret = stream.readu16(&status);
			return (swap) ? __builtin_bswap16(ret) : ret;
		}

		uint32_t read32(Stream &stream, bool swap, bool &status) {
			uint32_t ret = stream.readu32(&status);
			return (swap) ? __builtin_bswap32(ret) : ret;
		}

		void write_indent(String &dest, uint32_t depth) {
			for(uint32_t i = 0; i < depth; i++) dest += '\t';
		}

		// moves to the values of an entry at offset + the field's value when
		// count values of size bytes lie within the stream
		bool seek_values(Stream &stream, bool swap, size_t offset, uint32_t count, uint32_t size, bool &status) {
			// Reading the value here uses up the entry's 4-byte field, so callers must have noted
			// the end of the entry beforehand.
			uint32_t value = read32(stream, swap, status);
			if(!status) return false;
			// The sums are done in 64 bits because count comes from the data: 0x20000000 rationals
			// of 8 bytes would wrap to 0 in 32 bits and pass the test. With offset 12, value 100
			// and 3 rationals, begin is 112 and end 136; a range that ends exactly at the stream's
			// size is accepted.
			uint64_t begin = (uint64_t)offset + value;
			uint64_t end = begin + (uint64_t)count * size;
			if(end > stream.getSize()) return false;
			return stream.seek((size_t)begin);
		}

		// the value text of one entry; the stream ends at the end of the entry
		bool write_value(Stream &stream, bool swap, size_t offset, uint16_t type, uint32_t count, String &dest) {
			bool status = true;
			// The stream stands at the value field on entry. Its end is noted now, because reading
			// the values may take the stream anywhere, and the next entry starts here.
			size_t end = stream.tell() + 4;
			switch(type) {
				case Exif::TypeByte:
				case Exif::TypeUndefined: {
					// Up to four single bytes fit in the field and are read in place; more of them
					// are reached through the offset.
					if(count > 4 && !seek_values(stream, swap, offset, count, 1, status)) return false;
					uint8_t buffer[256];
					for(uint32_t i = 0; i < count;) {
						// Values go through a fixed buffer in pieces, so a large count needs no
						// allocation: 300 bytes are read as 256 and then 44.
						uint32_t size = (count - i < sizeof(buffer)) ? count - i : (uint32_t)sizeof(buffer);
						if(stream.read(buffer, size) != size) return false;
						for(uint32_t j = 0; j < size; j++, i++) {
							// The index runs on across the pieces, so the separator is left out
							// before the first value but not at the start of a later piece.
							if(i) dest += ' ';
							String::fromu32(dest, buffer[j]);
						}
					}
					break;
				}
				case Exif::TypeAscii: {
					if(count > 4 && !seek_values(stream, swap, offset, count, 1, status)) return false;
					// short texts lose their terminator, long ones end at their first zero
					uint32_t length = (count > 4) ? count : (count) ? count - 1 : 0;
					char buffer[256];
					for(uint32_t i = 0; i < length;) {
						uint32_t size = (length - i < sizeof(buffer)) ? length - i : (uint32_t)sizeof(buffer);
						if(stream.read(buffer, size) != size) return false;
						uint32_t text = 0;
						while(text < size && buffer[text] != 0) text++;
						// Text comes from the file and may hold markup characters, so it goes
						// through writeText. A date of 19 characters and a zero, count 20, is
						// written as its 19 characters.
						Exif::writeText(dest, buffer, text);
						// A zero before the end of the piece ends the text. The unread rest does
						// not matter, as the final seek sets the position anew.
						if(text < size) break;
						i += size;
					}
					break;
				}
				case Exif::TypeShort: {
					if(count > 2 && !seek_values(stream, swap, offset, count, 2, status)) return false;
					// One or two shorts are read straight from the field. They fill it from its
					// first byte in both byte orders, so they are read as 16-bit numbers instead
					// of being cut out of a 32-bit one. Counts 0 and 1 both read one value.
					uint32_t values = (count > 2) ? count : (count == 2) ? 2 : 1;
					for(uint32_t i = 0; i < values; i++) {
						uint16_t value = read16(stream, swap, status);
						if(!status) return false;
						if(i) dest += ' ';
						String::fromu32(dest, value);
					}
					break;
				}
				case Exif::TypeLong: {
					// A single number sits in the field itself. With a count of 0 the offset is
					// still checked against the stream, but nothing is written.
					if(count != 1 && !seek_values(stream, swap, offset, count, 4, status)) return false;
					for(uint32_t i = 0; i < count; i++) {
						uint32_t value = read32(stream, swap, status);
						if(!status) return false;
						if(i) dest += ' ';
						String::fromu32(dest, value);
					}
					break;
				}
				case Exif::TypeRational:
				case Exif::TypeSRational: {
					// A rational takes 8 bytes and can never fit in the field, so even a single
					// one is reached through the offset.
					if(!seek_values(stream, swap, offset, count, 8, status)) return false;
					for(uint32_t i = 0; i < count; i++) {
						uint32_t numerator = read32(stream, swap, status);
						uint32_t denominator = read32(stream, swap, status);
						if(!status) return false;
						if(i) dest += ' ';
						bool is_signed = (type == Exif::TypeSRational);
						// Whole numbers and unit fractions keep an exact form: 72/1 becomes 72.0
						// and 1/250 stays 1/250. The denominator is tested first, so 1/1 is
						// written as 1.0.
						if(denominator == 1) {
							if(is_signed) String::fromi32(dest, (int32_t)numerator);
							else String::fromu32(dest, numerator);
							dest += ".0";
						} else if(numerator == 1) {
							dest += "1/";
							if(is_signed) String::fromi32(dest, (int32_t)denominator);
							else String::fromu32(dest, denominator);
						} else {
							// Signed values are converted to int32_t before double, or -1 would
							// become 4294967295. The division is done in floating point, so a zero
							// denominator gives an infinity or NaN instead of an integer trap.
							double quotient = (is_signed) ? (double)(int32_t)numerator / (double)(int32_t)denominator : (double)numerator / (double)denominator;
							String::fromf64(dest, quotient, 6, true, false);
						}
					}
					break;
				}
				default:
					// A type without a case is named with its count, type 9 with 3 values as
					// "unknown 9x3". The field is left unread and the seek below steps over it.
					dest += "unknown ";
					String::fromu32(dest, type);
					dest += 'x';
					String::fromu32(dest, count);
					break;
			}
			// Puts the stream at the next entry, wherever the values were read.
			return stream.seek(end);
		}

		// Declared ahead because read_directory and read_subdirectory call each other.
		bool read_directory(Stream &stream, bool swap, size_t offset, uint32_t depth, const Exif::Tag *tags, String &dest, Path &path);

		// a sub-directory at offset + value, unless it is too deep or already on the path;
		// false only when the stream cannot be moved there or back
		bool read_subdirectory(Stream &stream, bool swap, size_t offset, uint32_t value, uint32_t depth, const Exif::Tag *tags, const char *name, String &dest, Path &path) {
			// The caller has already read the link's value, so this is the start of the next entry
			// in the parent directory.
			size_t end = stream.tell();
			size_t position = offset + (size_t)value;
			// The first directory makes size 1, so four levels below it can be entered and a link
			// in the fifth directory is passed over. A skipped link counts as success, which lets
			// the parent go on with its remaining entries.
			if(path.size > Exif::MaxDepth || path.contains(position)) return true;
			if(!stream.seek(position)) return false;
			if(name) Exif::openElement(dest, depth, name);
			// The result is dropped on purpose of the rule above: a directory that breaks off
			// keeps the items written so far, its element is still closed, and the parent
			// continues.
			read_directory(stream, swap, offset, (name) ? depth + 1 : depth, tags, dest, path);
			if(name) Exif::closeElement(dest, depth, name);
			return stream.seek(end);
		}

		bool read_directory(Stream &stream, bool swap, size_t offset, uint32_t depth, const Exif::Tag *tags, String &dest, Path &path) {

			Map<uint32_t, const char*> names;
			for(const Exif::Tag *tag = tags; tag->name; tag++) names.append(tag->id, tag->name);

			bool status = true;
			// The position is pushed before any entry is read, so a link back to this directory is
			// found on the path. The pop at the end lets a sibling link reach the same directory
			// again, as only loops are refused.
			path.positions[path.size++] = stream.tell();
			uint16_t num_entries = read16(stream, swap, status);
			for(uint32_t i = 0; status && i < num_entries; i++) {
				uint16_t id = read16(stream, swap, status);
				if(!status) {
					Log::print(Log::Error, "Exif::read_tags(): can't read IFD tag ID\n");
					break;
				}
				uint16_t type = read16(stream, swap, status);
				uint32_t count = read32(stream, swap, status);
				auto it = names.find(id);
				if(status && it) {
					write_indent(dest, depth);
					dest += '<';
					dest += it->data;
					dest += '>';
					// The closing tag follows even when the value fails, so the text stays well
					// formed. The failed status then ends the loop, and later entries of this
					// directory are not read.
					status = write_value(stream, swap, offset, type, count, dest);
					dest += "</";
					dest += it->data;
					dest += ">\n";
				} else if(status) {
					// Reading the value moves past the entry, so an unlisted tag that is no link
					// needs no further step.
					uint32_t value = read32(stream, swap, status);
					if(!status) {
					} else if(id == Exif::TagEXIFInfo && type == Exif::TypeLong && count == 1) {
						status = read_subdirectory(stream, swap, offset, value, depth, Exif::exif_tags, "exif", dest, path);
					} else if(id == Exif::TagGPSInfo && type == Exif::TypeLong && count == 1) {
						status = read_subdirectory(stream, swap, offset, value, depth, Exif::gps_tags, "gps", dest, path);
					} else if(id == Exif::TagMakerNote && type == Exif::TypeUndefined && count == MakerNoteSize) {
						status = read_subdirectory(stream, swap, offset, value, depth, Exif::canon_tags, nullptr, dest, path);
					}
				}
				if(!status) Log::printf(Log::Error, "Exif::read_tags(): can't read IFD parameter 0x%04x\n", id);
			}
			path.size--;
			return status;
		}

	} // namespace

	/*
	 */
	bool Exif::readTIFF(Stream &stream, size_t offset, uint32_t depth, String &dest) {
		bool status = true;
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::print(Log::Error, "Exif::readTIFF(): can't read magic\n");
			return false;
		}
		// The magic is compared as a number read in little-endian order, so "MM" data shows up as
		// TIFFMagic0 and means that later numbers must be swapped.
		if(magic != TIFFMagic0 && magic != TIFFMagic1) {
			Log::printf(Log::Error, "Exif::readTIFF(): invalid magic 0x%08x\n", magic);
			return false;
		}
		bool swap = (magic == TIFFMagic0);
		uint32_t ifd = read32(stream, swap, status);
		// Offsets count from the block's start, not the stream's: with the block at 12 and a value
		// of 8, the directory is at 20.
		if(!status || !stream.seek(offset + (size_t)ifd)) {
			Log::print(Log::Error, "Exif::readTIFF(): can't read IFD offset\n");
			return false;
		}
		return read_tags(stream, swap, offset, depth, exif_tags, dest);
	}

	bool Exif::readEXIF(Stream &stream, bool swap, size_t offset, uint32_t depth, String &dest) {
		return read_tags(stream, swap, offset, depth, exif_tags, dest);
	}

	bool Exif::readGPS(Stream &stream, bool swap, size_t offset, uint32_t depth, String &dest) {
		return read_tags(stream, swap, offset, depth, gps_tags, dest);
	}

	bool Exif::read_tags(Stream &stream, bool swap, size_t offset, uint32_t depth, const Tag *tags, String &dest) {
		// A fresh path for each call: the loop guard covers the directories below this one and
		// remembers nothing between calls.
		Path path;
		return read_directory(stream, swap, offset, depth, tags, dest, path);
	}

	/*
	 */
	String Exif::getMetaInfo(const String &body) {
		String ret;
		if(body.empty()) return ret;
		ret += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
		ret += "<meta>\n";
		ret += body;
		ret += "</meta>\n";
		return ret;
	}

	// The value goes in without escaping, so text that may hold markup characters has to be built
	// with writeText first.
	void Exif::writeElement(String &dest, uint32_t depth, const char *name, const String &value) {
		write_indent(dest, depth);
		dest += '<';
		dest += name;
		dest += '>';
		dest += value;
		dest += "</";
		dest += name;
		dest += ">\n";
	}

	void Exif::openElement(String &dest, uint32_t depth, const char *name) {
		write_indent(dest, depth);
		dest += '<';
		dest += name;
		dest += ">\n";
	}

	void Exif::closeElement(String &dest, uint32_t depth, const char *name) {
		write_indent(dest, depth);
		dest += "</";
		dest += name;
		dest += ">\n";
	}

	// Copies whole runs between special characters. For "a<b" the run "a" is appended, then the
	// entity, and begin moves to 2 so that "b" is left for the tail. Quotes are not replaced, so
	// the result suits element content but not attribute values.
	void Exif::writeText(String &dest, const char *text, size_t length) {
		size_t begin = 0;
		for(size_t i = 0; i < length; i++) {
			const char *entity = nullptr;
			if(text[i] == '&') entity = "&amp;";
			else if(text[i] == '<') entity = "&lt;";
			else if(text[i] == '>') entity = "&gt;";
			if(entity == nullptr) continue;
			dest.append(text + begin, (uint32_t)(i - begin));
			dest += entity;
			begin = i + 1;
		}
		// The run after the last entity: the whole text when nothing was replaced, nothing when
		// the text ends with a special character.
		dest.append(text + begin, (uint32_t)(length - begin));
	}

} // namespace Pelk
