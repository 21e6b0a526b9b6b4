// TIFF file structure: the header, the chain of image file directories and
// their tags, the image format and mipmap chain they describe, the metadata
// text, and the loop over strips or tiles. Every file offset counts from the
// start of the stream.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <format/PelkExif.h>

#include "PelkImageTIFF.h"

namespace Pelk {

	// Registers the two file extensions and all four magics, so classic and BigTIFF files in both
	// byte orders reach this class. create() compares the same four values again before it reads
	// further.
	ImageStreamTIFF::ImageStreamTIFF() : ImageStream(FlagLoadSave, { "tif", "tiff" }, { Magic0, Magic1, Magic2, Magic3 }) {
	}

	/*
	 */
	const char *ImageStreamTIFF::get_compression_name(uint32_t value) {
		switch(value) {
			case CompressionNone: return "None";
			case CompressionITU: return "ITU";
			case CompressionITU4: return "ITU4";
			case CompressionITU6: return "ITU6";
			case CompressionLZW: return "LZW";
			case CompressionJPEG6: return "JPEG6";
			case CompressionJPEG7: return "JPEG7";
			case CompressionZIP: return "ZIP";
			case CompressionRLE: return "RLE";
			case CompressionLOG: return "LOG";
		}
		return "Unknown";
	}

	// Supplies the text for create()'s message about an unsupported photometric. Values outside
	// the list, such as 7, come back as "Unknown", so the message prints the number beside the
	// name.
	const char *ImageStreamTIFF::get_photometric_name(uint32_t value) {
		switch(value) {
			case PhotometricBlack: return "Black";
			case PhotometricWhite: return "White";
			case PhotometricRGB: return "RGB";
			case PhotometricPalette: return "Palette";
			case PhotometricMask: return "Mask";
			case PhotometricCMYK: return "CMYK";
			case PhotometricYCbCr: return "YCbCr";
			case PhotometricCIELab: return "CIELab";
			case PhotometricLOGL: return "LOGL";
			case PhotometricLOGLuv: return "LOGLuv";
		}
		return "Unknown";
	}

	// Four rows of nine, indexed by get_format() as row * 9 + column * 3 + sample - 1, so the
	// order of the entries must not change. The FormatUnknown slot in each row is the 8-bit float
	// case, which has no image format.
	const Format ImageStreamTIFF::sample_formats[36] = {
		FormatRu8n, FormatRi8n, FormatUnknown, FormatRu16n, FormatRi16n, FormatRf16, FormatRu32, FormatRi32, FormatRf32,
		FormatRGu8n, FormatRGi8n, FormatUnknown, FormatRGu16n, FormatRGi16n, FormatRGf16, FormatRGu32, FormatRGi32, FormatRGf32,
		FormatRGBu8n, FormatRGBi8n, FormatUnknown, FormatRGBu16n, FormatRGBi16n, FormatRGBf16, FormatRGBu32, FormatRGBi32, FormatRGBf32,
		FormatRGBAu8n, FormatRGBAi8n, FormatUnknown, FormatRGBAu16n, FormatRGBAi16n, FormatRGBAf16, FormatRGBAu32, FormatRGBAi32, FormatRGBAf32,
	};

	namespace {

		// tag values of one directory entry; the stream stands after the tag number
		struct Reader {
			// Shared with create(), so each read here moves the position that the directory loop
			// works from.
			Stream &stream;
			// Set for "MM" files. The stream returns values low byte first, so big-endian fields
			// need their bytes reversed after the read.
			bool swap;
			bool big;		// BigTIFF: 64-bit counts and 8-byte value fields

			// The value is only meaningful while status holds; callers test status before they act
			// on what was read.
			uint16_t readu16(bool &status) {
				uint16_t ret = stream.readu16(&status);
				return (swap) ? __builtin_bswap16(ret) : ret;
			}
			uint32_t readu32(bool &status) {
				uint32_t ret = stream.readu32(&status);
				return (swap) ? __builtin_bswap32(ret) : ret;
			}
			uint64_t readu64(bool &status) {
				uint64_t ret = stream.readu64(&status);
				return (swap) ? __builtin_bswap64(ret) : ret;
			}
			// Offsets and BigTIFF counts share this width rule: 8 bytes in BigTIFF, 4 in classic
			// files, widened here to 64 bits so that later arithmetic is the same for both.
			uint64_t read_offset(bool &status) {
				return (big) ? readu64(status) : readu32(status);
			}
			// the value count; BigTIFF counts beyond 32 bits cannot be held
			uint32_t read_count(bool &status) {
				// A classic count is already 32 bits wide. A BigTIFF count with any upper bit set
				// clears status, so the truncated number returned below is not used.
				if(!big) return readu32(status);
				uint64_t count = readu64(status);
				if(count >> 32) status = false;
				return (uint32_t)count;
			}
			// Values that fit in this many bytes stand in the entry itself; larger ones are
			// replaced there by a file offset. Two 16-bit values (4 bytes) are inline in a classic
			// file, three (6 bytes) are not, while BigTIFF holds up to four inline.
			uint32_t field_size() const { return (big) ? 8 : 4; }

			// moves to values of count x size bytes kept outside the value field,
			// when they lie within the stream
			bool seek_values(uint32_t count, uint32_t size, bool &status) {
				// The field now holds an offset instead of the values, so it is read first and the
				// stream then jumps to it.
				uint64_t offset = read_offset(status);
				if(!status) return false;
				uint64_t end = offset + (uint64_t)count * size;
				// The offset is tested on its own before the end counts, so a huge offset whose
				// sum wraps around is still refused. Callers resize their arrays after this test,
				// which keeps an absurd count from causing a huge allocation.
				if(offset > stream.getSize() || end > stream.getSize() || !stream.seek((size_t)offset)) status = false;
				return status;
			}

			// fails with a message naming the type and count
			void fail(const char *message, uint32_t type, uint32_t count, bool &status) {
				// The message is a format string and must contain exactly two %u, for the type and
				// then the count.
				Log::printf(Log::Error, message, type, count);
				status = false;
			}

			// Reads a single unsigned number from the value field, accepting 16-bit and 32-bit
			// types, and 64-bit types in BigTIFF when the value fits in 32 bits. Any other type or
			// a count other than 1 is an error.
			uint32_t read_uvalue(bool &status) {
				uint32_t type = readu16(status);
				uint32_t count = read_count(status);
				if(!status) return 0;
				// A 16-bit value stands at the start of the field, so the padding after it stays
				// unread. create() makes up for this by seeking to the next entry from the entry's
				// own start.
				if(count == 1 && type == ImageStreamTIFF::TypeShort) return readu16(status);
				if(count == 1 && (type == ImageStreamTIFF::TypeLong || type == ImageStreamTIFF::TypeOffset)) return readu32(status);
				if(big && count == 1 && (type == ImageStreamTIFF::TypeLong8 || type == ImageStreamTIFF::TypeOffset8)) {
					uint64_t value = readu64(status);
					if(value >> 32) status = false;
					return (uint32_t)value;
				}
				fail("ImageStreamTIFF::read_uvalue(): can't read %u %u value\n", type, count, status);
				return 0;
			}

			// Stores numerator and denominator as they are, without dividing, so a zero
			// denominator does no harm here.
			void read_rational(uint32_t *value, bool &status) {
				uint32_t type = readu16(status);
				uint32_t count = read_count(status);
				if(!status) return;
				if(type != ImageStreamTIFF::TypeRational || count != 1) {
					fail("ImageStreamTIFF::read_rational(): can't read %u %u value\n", type, count, status);
					return;
				}
				// A rational takes 8 bytes: it fits in the BigTIFF value field, but in a classic
				// file the 4-byte field holds its offset.
				if(!big && !seek_values(1, 8, status)) return;
				value[0] = readu32(status);
				value[1] = readu32(status);
			}

			void read_undefined(Array<uint8_t> &dest, bool &status) {
				uint32_t type = readu16(status);
				uint32_t count = read_count(status);
				if(!status) return;
				if(type != ImageStreamTIFF::TypeUndefined || count == 0) {
					fail("ImageStreamTIFF::read_undefined(): can't read %u %u array\n", type, count, status);
					return;
				}
				// At one byte per value the count is also the byte size: 4 bytes are inline in a
				// classic file, 5 are found through an offset.
				if(count > field_size() && !seek_values(count, 1, status)) return;
				dest.resize(count);
				if(stream.read(dest.get(), count) != count) status = false;
			}

			// The file's element size and the array's Type are independent: 16-bit and 32-bit
			// offsets, for example, widen into the 64-bit data_offsets. An unsupported type leaves
			// size at 0 and is reported together with an empty array.
			template <class Type> void read_uarray(Array<Type> &dest, bool &status) {
				uint32_t type = readu16(status);
				uint32_t count = read_count(status);
				if(!status) return;
				uint32_t size = 0;
				if(type == ImageStreamTIFF::TypeShort) size = 2;
				else if(type == ImageStreamTIFF::TypeLong) size = 4;
				else if(big && type == ImageStreamTIFF::TypeLong8) size = 8;
				if(size == 0 || count == 0) {
					fail("ImageStreamTIFF::read_uarray(): can't read %u %u array\n", type, count, status);
					return;
				}
				if((uint64_t)count * size > field_size() && !seek_values(count, size, status)) return;
				dest.resize(count);
				// The loop stops at the first failed read. The remaining elements are then
				// meaningless, but the cleared status makes create() give up on the whole file.
				for(uint32_t i = 0; status && i < count; i++) {
					if(size == 2) dest[i] = (Type)readu16(status);
					else if(size == 4) dest[i] = (Type)readu32(status);
					else dest[i] = (Type)readu64(status);
				}
			}

			void read_farray(Array<double> &dest, bool &status) {
				uint32_t type = readu16(status);
				uint32_t count = read_count(status);
				if(!status) return;
				if(type != ImageStreamTIFF::TypeDouble || count == 0) {
					fail("ImageStreamTIFF::read_farray(): can't read %u %u array\n", type, count, status);
					return;
				}
				// One double fits in the BigTIFF value field. Every other case, including a single
				// double in a classic file, goes through an offset.
				if(!(big && count == 1) && !seek_values(count, 8, status)) return;
				dest.resize(count);
				for(uint32_t i = 0; status && i < count; i++) {
					// The byte swap works on integers, so the bits are read as a 64-bit integer
					// and then copied into the double unchanged.
					uint64_t bits = readu64(status);
					memcpy(&dest[i], &bits, sizeof(bits));
				}
			}
		};

		// one directory entry into the header; the stream may end anywhere in the entry
		bool read_entry(Reader &reader, uint32_t tag, ImageStreamTIFF::Header &header) {
			using H = ImageStreamTIFF;
			bool status = true;
			// Sets the flag even when the read fails; that is harmless because the false status
			// ends create(). create() uses the flags to tell a missing tag from one that holds the
			// default value.
			auto uvalue = [&](uint32_t &value, uint32_t flag) {
				value = reader.read_uvalue(status);
				header.flags |= flag;
			};
			switch(tag) {
				case H::TagImageWidth: uvalue(header.width, H::HasImageWidth); break;
				case H::TagImageHeight: uvalue(header.height, H::HasImageHeight); break;
				case H::TagCompression: uvalue(header.compression, H::HasCompression); break;
				case H::TagPhotometric: uvalue(header.photometric, H::HasPhotometric); break;
				case H::TagOrientation: uvalue(header.orientation, H::HasOrientation); break;
				case H::TagSamplesPerPixel: uvalue(header.samples_per_pixel, H::HasSamplesPerPixel); break;
				case H::TagRowsPerStrip: uvalue(header.rows_per_strip, H::HasRowsPerStrip); break;
				case H::TagConfiguration: uvalue(header.configuration, H::HasConfiguration); break;
				case H::TagResolutionUnit: uvalue(header.resolution_unit, H::HasResolutionUnit); break;
				case H::TagPredictor: uvalue(header.predictor, H::HasPredictor); break;
				case H::TagTileWidth: uvalue(header.tile_width, H::HasTileWidth); break;
				case H::TagTileHeight: uvalue(header.tile_height, H::HasTileHeight); break;
				case H::TagJPEGProc: uvalue(header.jpeg_proc, H::HasJPEGProc); break;
				case H::TagBitsPerSample: reader.read_uarray(header.bits_per_sample, status); header.flags |= H::HasBitsPerSample; break;
				// Strip sizes and tile sizes go into the same array, as do both kinds of offsets
				// further down. read_data() can then walk strips and tiles with one loop, and if a
				// directory has both, the later entry wins.
				case H::TagStripSizes: reader.read_uarray(header.data_sizes, status); header.flags |= H::HasStripSizes; break;
				case H::TagColorMap: reader.read_uarray(header.color_map, status); header.flags |= H::HasColorMap; break;
				case H::TagTileSizes: reader.read_uarray(header.data_sizes, status); header.flags |= H::HasTileSizes; break;
				case H::TagSampleFormat: reader.read_uarray(header.sample_format, status); header.flags |= H::HasSampleFormat; break;
				case H::TagStripOffsets: reader.read_uarray(header.data_offsets, status); header.flags |= H::HasStripOffsets; break;
				case H::TagTileOffsets: reader.read_uarray(header.data_offsets, status); header.flags |= H::HasTileOffsets; break;
				case H::TagXResolution: reader.read_rational(header.resolution_x, status); header.flags |= H::HasXResolution; break;
				case H::TagYResolution: reader.read_rational(header.resolution_y, status); header.flags |= H::HasYResolution; break;
				case H::TagJPEGTables: reader.read_undefined(header.jpeg_tables, status); header.flags |= H::HasJPEGTables; break;
				case H::TagModelScale: reader.read_farray(header.model_scale, status); header.flags |= H::HasModelScale; break;
				case H::TagModelMatrix: reader.read_farray(header.model_matrix, status); header.flags |= H::HasModelMatrix; break;
				case H::TagModelPoint: reader.read_farray(header.model_point, status); header.flags |= H::HasModelPoint; break;
				case H::TagEXIFInfo:
				case H::TagGPSInfo: {
					// The value is the file offset of a separate tag directory, whose text is
					// collected straight away. No flag is set for it; create_meta_info() goes by
					// whether the text is empty.
					uint32_t offset = reader.read_uvalue(status);
					if(!status) break;
					size_t end = reader.stream.tell();
					if(!reader.stream.seek(offset)) return false;
					const Exif::Tag *tags = (tag == H::TagEXIFInfo) ? Exif::exif_tags : Exif::gps_tags;
					String &dest = (tag == H::TagEXIFInfo) ? header.exif_info : header.gps_info;
					status = Exif::read_tags(reader.stream, reader.swap, 0, 2, tags, dest);
					// Returns to just behind this entry's value, since reading the nested
					// directory has moved the stream elsewhere.
					if(!reader.stream.seek(end)) status = false;
					break;
				}
				// Unknown tags are not errors. Their value stays unread and create() steps over
				// the entry.
				default: break;
			}
			return status;
		}

		// Appends the values of the half-open range from begin to end, separated by single spaces
		// with none at either end.
		void write_numbers(String &dest, const Array<double> &values, uint32_t begin, uint32_t end) {
			for(uint32_t i = begin; i < end; i++) {
				if(i > begin) dest += ' ';
				String::fromf64(dest, values[i], 12, false, false);
			}
		}

		// the metadata text of the first directory; empty when it has nothing to say
		void create_meta_info(ImageStreamTIFF::Header &header) {
			using H = ImageStreamTIFF;
			StringStack<256> body;
			StringStack<64> value;
			if(header.flags & H::HasOrientation) {
				// The conversions append to the string, so the reused buffer has to be cleared
				// before each element.
				value.clear();
				String::fromu32(value, header.orientation);
				Exif::writeElement(body, 1, "orientation", value);
			}
			const char *names[2] = { "resolution_x", "resolution_y" };
			const uint32_t *resolutions[2] = { header.resolution_x, header.resolution_y };
			const uint32_t has_resolutions[2] = { H::HasXResolution, H::HasYResolution };
			for(uint32_t i = 0; i < 2; i++) {
				if((header.flags & has_resolutions[i]) == 0) continue;
				value.clear();
				// The fraction is written as two numbers, numerator first: 300/1 becomes "300 1".
				String::fromu32(value, resolutions[i][0]);
				value += ' ';
				String::fromu32(value, resolutions[i][1]);
				Exif::writeElement(body, 1, names[i], value);
			}
			if(header.model_scale.size()) {
				value.clear();
				write_numbers(value, header.model_scale, 0, header.model_scale.size());
				Exif::writeElement(body, 1, "model_scale", value);
			}
			// Points are written as one element per six values. The last group may be shorter: 14
			// values give elements of 6, 6 and 2, and the size test keeps the end of the range
			// inside the array.
			for(uint32_t i = 0; i < header.model_point.size(); i += 6) {
				value.clear();
				write_numbers(value, header.model_point, i, (header.model_point.size() - i < 6) ? header.model_point.size() : i + 6);
				Exif::writeElement(body, 1, "model_point", value);
			}
			if(header.model_matrix.size()) {
				value.clear();
				write_numbers(value, header.model_matrix, 0, header.model_matrix.size());
				Exif::writeElement(body, 1, "model_matrix", value);
			}
			if(header.exif_info.size()) {
				Exif::openElement(body, 1, "exif");
				body += header.exif_info;
				Exif::closeElement(body, 1, "exif");
			}
			if(header.gps_info.size()) {
				Exif::openElement(body, 1, "gps");
				body += header.gps_info;
				Exif::closeElement(body, 1, "gps");
			}
			header.meta_info = Exif::getMetaInfo(body);
		}

		// init is both the result for an empty array and a lower limit. A directory without sample
		// formats therefore counts as 1, unsigned, in get_format().
		uint32_t get_max(const Array<uint32_t> &values, uint32_t init) {
			uint32_t ret = init;
			for(uint32_t value : values) ret = (value > ret) ? value : ret;
			return ret;
		}

		// the image format of a directory, FormatUnknown when unsupported
		Format get_format(const ImageStreamTIFF::Header &header) {
			using H = ImageStreamTIFF;
			uint32_t channels = header.bits_per_sample.size();
			uint32_t bits = get_max(header.bits_per_sample, 0);
			uint32_t sample = get_max(header.sample_format, 1);
			switch(header.photometric) {
				case H::PhotometricBlack:
				case H::PhotometricWhite:
				case H::PhotometricRGB: {
					// Zero channels would make the row below wrap around, and zero or more than 32
					// bits have no column. Sample format 4, undefined, is refused here because the
					// table has three entries per column.
					if(channels == 0 || bits == 0 || bits > 32 || sample > H::SampleFloat) return FormatUnknown;
					// Sample sizes round up to the next column, so 1-bit samples use an 8-bit
					// format and 12-bit samples a 16-bit one. Mixed sizes follow the largest, and
					// more than four channels share the last row. Three unsigned 8-bit channels
					// give 2 * 9 + 0 * 3 + 0 = 18, FormatRGBu8n; four 16-bit floats give 3 * 9 + 1
					// * 3 + 2 = 32, FormatRGBAf16.
					uint32_t column = (bits <= 8) ? 0 : (bits <= 16) ? 1 : 2;
					uint32_t row = ((channels < 4) ? channels : 4) - 1;
					return H::sample_formats[row * 9 + column * 3 + sample - 1];
				}
				case H::PhotometricPalette:
					if(sample == H::SampleFloat) return FormatRGBf16;
					if(sample == H::SampleSInt) return FormatRGBi16n;
					// The format follows the colours in the map, not the index size. If no entry
					// is above 255, the map is taken to hold 8-bit colours, otherwise 16-bit ones.
					if(sample == H::SampleUInt) return (get_max(header.color_map, 0) > 255) ? FormatRGBu16n : FormatRGBu8n;
					return FormatUnknown;
				case H::PhotometricLOGL: return FormatRf32;
				case H::PhotometricLOGLuv: return FormatRGBf32;
			}
			return FormatUnknown;
		}

		// samples per pixel of a directory's planes, and the plane count
		uint32_t get_planes(const ImageStreamTIFF::Header &header) {
			// Planar files store one full set of blocks per sample, so an RGB image with 3 strips
			// per plane has 9 entries. Chunky files have one set.
			return (header.configuration == ImageStreamTIFF::ConfigurationPlanar) ? header.bits_per_sample.size() : 1;
		}

		// rows per strip, the whole height when absent, 0 or beyond it
		uint32_t get_rows_per_strip(const ImageStreamTIFF::Header &header) {
			// The result is at least 1 as long as the height is not 0, and get_blocks() divides by
			// it. create() refuses a zero height before it asks for blocks.
			uint32_t rows = header.rows_per_strip;
			if((header.flags & ImageStreamTIFF::HasRowsPerStrip) == 0 || rows == 0 || rows > header.height) rows = header.height;
			return rows;
		}

		// the blocks of a level: their count per plane and the decoded size of one
		void get_blocks(const ImageStreamTIFF::Header &header, uint64_t &per_plane, uint64_t &block_size, uint32_t pixel_size) {
			if(header.tile_width && header.tile_height) {
				// Both counts round up, because partly covered tiles at the right and bottom edges
				// are stored too. A 1000x600 level with 256x256 tiles has 4 across and 3 down, 12
				// per plane, and a block counts as a full tile even at an edge.
				uint64_t across = ((uint64_t)header.width + header.tile_width - 1) / header.tile_width;
				uint64_t down = ((uint64_t)header.height + header.tile_height - 1) / header.tile_height;
				per_plane = across * down;
				block_size = (uint64_t)header.tile_width * header.tile_height * pixel_size;
			} else {
				uint32_t rows = get_rows_per_strip(header);
				per_plane = ((uint64_t)header.height + rows - 1) / rows;
				block_size = (uint64_t)header.width * rows * pixel_size;
			}
		}

		// The bytes of a strip of rows from y that lie in the image level as
		// they are in the file once decoded (whole rows of samples of the
		// pixels' own size and order), so that they are read or decoded in
		// place; 0 when the strip needs the conversion.
		size_t get_direct_size(const Image &image, const ImageStreamTIFF::Header &header, uint32_t mipmap, uint32_t y, uint32_t height) {
			using H = ImageStreamTIFF;
			if(header.tile_width || header.tile_height) return 0;
			// PhotometricBlack is left out because its zero means white, so its samples are not
			// the image's values as they stand. Palette and log data are not either.
			if(header.photometric != H::PhotometricRGB && header.photometric != H::PhotometricWhite) return 0;
			uint32_t components = image.getComponents();
			uint32_t pixel_size = image.getPixelSize();
			uint32_t samples = header.bits_per_sample.size();
			// Sample and component counts must agree: a five-channel file maps to a four-component
			// format and cannot be copied row by row. Planar data qualifies only with a single
			// sample, where both layouts are the same.
			if(samples != components || (samples > 1 && header.configuration != H::ConfigurationChunky)) return 0;
			uint32_t component_size = pixel_size / components;
			// Single bytes have no order, so a big-endian file with 8-bit samples can still take
			// the direct way.
			if(header.swap && component_size > 1) return 0;
			for(uint32_t value : header.bits_per_sample) {
				// Rules out samples that were rounded up to a wider format: 12-bit samples in a
				// 16-bit image need unpacking.
				if(value != component_size * 8) return 0;
			}
			uint32_t level_height = image.getHeight(mipmap);
			if(header.width != image.getWidth(mipmap) || y >= level_height) return 0;
			size_t stride = image.getStride(mipmap);
			// Rows in the file follow each other without gaps, so an image level with padding at
			// the row ends cannot be filled in one piece.
			if(stride != (size_t)header.width * pixel_size) return 0;
			uint32_t rows = (level_height - y < height) ? level_height - y : height;
			return stride * rows;
		}

		// uncompressed bytes of a level: each row of samples starts on a new byte
		uint64_t get_raw_size(const ImageStreamTIFF::Header &header) {
			uint64_t bits = 0;
			for(uint32_t value : header.bits_per_sample) bits += value;
			// Rounds up per row, not per image: 10 pixels of 1 bit take 2 bytes a row, so 8 rows
			// take 16 bytes and not 10.
			return ((uint64_t)header.width * bits + 7) / 8 * header.height;
		}

	} // namespace

	/*
	 */
	bool ImageStreamTIFF::create(Stream &stream, Array<Header> &headers, Image &image, Image::Flags flags) {

		// header
		bool status = true;
		// Read before the byte order is known, which is why the magics are listed as they appear
		// in a low-byte-first read: the bytes 4D 4D 00 2A arrive as 0x2A004D4D.
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic0 && magic != Magic1 && magic != Magic2 && magic != Magic3) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		Reader reader = { stream, (magic == Magic0 || magic == Magic2), (magic == Magic2 || magic == Magic3) };
		uint64_t offset = 0;
		if(reader.big) {
			// BigTIFF puts two extra 16-bit fields between the magic and the first offset: the
			// offset size, which must be 8, and a zero. Classic files go straight to the offset.
			uint32_t offset_size = reader.readu16(status);
			uint32_t reserved = reader.readu16(status);
			if(!status || offset_size != 8 || reserved != 0) {
				Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid BigTIFF header %u %u\n", offset_size, reserved);
				return false;
			}
		}
		offset = reader.read_offset(status);
		if(!status) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): can't read IFD offset\n");
			return false;
		}

		// directories, until a zero offset, a repeated one, or too many
		Array<uint64_t> offsets;
		// Tag and type take 2 bytes each, followed by count and value field: 2 + 2 + 4 + 4 = 12 in
		// classic files, 2 + 2 + 8 + 8 = 20 in BigTIFF.
		uint32_t entry_size = (reader.big) ? 20 : 12;
		while(offset) {
			bool repeated = false;
			// Without this check a chain that points back to itself would keep adding directories
			// up to the limit. What was read before the repeat is kept, so the image can still
			// load.
			for(uint64_t value : offsets) repeated |= (value == offset);
			if(repeated) {
				Log::printf(Log::Warning, "ImageStreamTIFF::create(): IFD loop at offset %llu\n", (unsigned long long)offset);
				break;
			}
			if(offsets.size() == MaxDirectories) {
				Log::printf(Log::Warning, "ImageStreamTIFF::create(): more than %u IFDs\n", MaxDirectories);
				break;
			}
			offsets.append(offset);
			if(offset > stream.getSize() || !stream.seek((size_t)offset)) {
				Log::print(Log::Error, "ImageStreamTIFF::create(): can't seek to IFD\n");
				return false;
			}
			Header &header = headers.append();
			header.magic = magic;
			header.swap = reader.swap;
			// The count is taken as it is. One that is too large ends in an error when the tag
			// reads run past the end of the stream.
			uint64_t num_entries = (reader.big) ? reader.readu64(status) : reader.readu16(status);
			for(uint64_t i = 0; i < num_entries; i++) {
				size_t position = stream.tell();
				uint32_t tag = reader.readu16(status);
				if(!status) {
					Log::print(Log::Error, "ImageStreamTIFF::create(): can't read IFD tag ID\n");
					return false;
				}
				// Moves on from the entry's start, whatever read_entry() consumed or wherever it
				// jumped. After the last entry this also leaves the stream at the offset of the
				// next directory.
				if(!read_entry(reader, tag, header) || !stream.seek(position + entry_size)) {
					Log::printf(Log::Error, "ImageStreamTIFF::create(): can't read IFD parameter 0x%04x\n", tag);
					return false;
				}
			}
			offset = reader.read_offset(status);
			if(!status) {
				Log::print(Log::Error, "ImageStreamTIFF::create(): can't read IFD offset\n");
				return false;
			}
		}

		// the first directory describes the image
		if(headers.size() == 0) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): IFD is not defined\n");
			return false;
		}
		Header &header = headers[0];
		if((header.flags & HasImageWidth) == 0 || (header.flags & HasImageHeight) == 0) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): image size is not defined\n");
			return false;
		}
		if((header.flags & HasPhotometric) == 0) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): photometric is not defined\n");
			return false;
		}
		if(header.bits_per_sample.size() == 0) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): bits per sample is not defined\n");
			return false;
		}
		if(header.photometric == PhotometricPalette && header.color_map.size() == 0) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): color map is not defined\n");
			return false;
		}
		if(header.data_offsets.size() == 0 || header.data_sizes.size() == 0) {
			Log::print(Log::Error, "ImageStreamTIFF::create(): image data is not defined\n");
			return false;
		}
		// Tested here because the block count depends on it. Later directories get the same test
		// in the mipmap search, where failing it ends the chain instead of the load.
		if(header.configuration != ConfigurationChunky && header.configuration != ConfigurationPlanar) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported configuration %u\n", header.configuration);
			return false;
		}
		switch(header.compression) {
			case CompressionNone: case CompressionLZW: case CompressionJPEG6: case CompressionJPEG7:
			case CompressionZIP: case CompressionRLE: case CompressionLOG: break;
			default:
				Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported compression %s (%u)\n", get_compression_name(header.compression), header.compression);
				return false;
		}

		if(header.width == 0 || header.height == 0) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported image size %ux%u\n", header.width, header.height);
			return false;
		}

		create_meta_info(header);

		Format format = get_format(header);
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported photometric %s (%u) %ux%u %u\n", get_photometric_name(header.photometric), header.photometric,
				get_max(header.bits_per_sample, 0), header.bits_per_sample.size(), get_max(header.sample_format, 1));
			return false;
		}

		// further directories of halving sizes down to 1x1 are the mipmap levels
		uint32_t mipmaps = 1;
		// The chain counts only when it reaches 1x1: 4x2 needs directories of 2x1 and 1x1 and
		// gives 3 levels. If one size, photometric or channel count is off, mipmaps stays 1 and
		// the further directories are ignored. The limit of 32 keeps the shifts within the width
		// of the type.
		for(uint32_t i = 1; i < headers.size() && i < 32; i++) {
			const Header &level = headers[i];
			uint32_t width = (header.width >> i) ? header.width >> i : 1;
			uint32_t height = (header.height >> i) ? header.height >> i : 1;
			if(level.width != width || level.height != height || level.photometric != header.photometric || level.bits_per_sample.size() != header.bits_per_sample.size()) break;
			if(level.configuration != ConfigurationChunky && level.configuration != ConfigurationPlanar) break;
			if(width == 1 && height == 1) {
				mipmaps = i + 1;
				break;
			}
		}
		// The file decides about mipmaps, overriding the caller: the flag is set for a complete
		// chain and removed otherwise, so that the image's levels match the directories
		// read_data() will index.
		flags = (Image::Flags)((mipmaps > 1) ? (flags | Image::FlagMipmaps) : (flags & ~Image::FlagMipmaps));

		// sizes held in 32 bits, and raw data that the stream can hold
		uint32_t pixel_size = getFormatPixelSize(format);
		for(uint32_t m = 0; m < mipmaps; m++) {
			const Header &level = headers[m];
			uint64_t per_plane = 0, block_size = 0;
			get_blocks(level, per_plane, block_size, pixel_size);
			uint64_t level_size = (uint64_t)level.width * level.height * pixel_size;
			if(level_size > MaxDataSize) {
				Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported image size %ux%u\n", level.width, level.height);
				return false;
			}
			// a block needs no more room than its level, or 16 MiB for small levels
			if(block_size > MaxDataSize || block_size > ((level_size > (16u << 20)) ? level_size : (16u << 20))) {
				Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported block size %ux%u\n", (level.tile_width) ? level.tile_width : level.width, (level.tile_width) ? level.tile_height : get_rows_per_strip(level));
				return false;
			}
			// A stream shorter than its raw pixels is refused before memory is taken for the
			// image. info() passes FlagNoAllocate and skips this, so it can still describe a
			// cut-off file. Compressed levels have no such lower limit.
			if((flags & Image::FlagNoAllocate) == 0 && level.compression == CompressionNone && get_raw_size(level) > stream.getSize()) {
				Log::printf(Log::Error, "ImageStreamTIFF::create(): image data is out of the stream %ux%u\n", level.width, level.height);
				return false;
			}
		}

		if(!image.create(Image::Type2D, format, Size(header.width, header.height, 1), 1, flags)) return false;
		return true;
	}

	/*
	 */
	bool ImageStreamTIFF::info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) {
		(void)offset;
		(void)async;
		ArrayStack<Header, 8> headers;
		// With FlagNoAllocate the directories are parsed and checked as in load(), but no pixel
		// data is read.
		if(!create(stream, headers, image, (Image::Flags)(flags | Image::FlagNoAllocate))) {
			Log::print(Log::Error, "ImageStreamTIFF::info(): can't create image\n");
			return false;
		}
		image.setMetaInfo(headers[0].meta_info);
		return true;
	}

	bool ImageStreamTIFF::load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) {
		(void)offset;
		(void)async;
		ArrayStack<Header, 8> headers;
		// The pixels start out uncleared, so read_data() has to write or zero all of each level
		// itself.
		if(!create(stream, headers, image, (Image::Flags)(flags | Image::FlagNoClear))) {
			Log::print(Log::Error, "ImageStreamTIFF::load(): can't create image\n");
			return false;
		}
		image.setMetaInfo(headers[0].meta_info);
		return read_data(stream, headers, image);
	}

	/*
	 */
	bool ImageStreamTIFF::read_data(Stream &stream, const Array<Header> &headers, Image &image) {

		// Both buffers live outside the loops so that their storage is reused from block to block.
		Array<uint8_t> src;
		Array<uint8_t> dest;
		uint32_t pixel_size = image.getPixelSize();
		size_t stream_size = stream.getSize();

		for(uint32_t layer = 0; layer < image.getLayers(); layer++) {
			for(uint32_t m = 0; m < image.getMipmaps(); m++) {
				const Header &header = headers[m];
				Slice slice(0, 1, layer, 1, m, 1);
				bool tiled = (header.tile_width && header.tile_height);

				uint64_t per_plane = 0, block_size = 0;
				get_blocks(header, per_plane, block_size, pixel_size);
				uint64_t num_blocks = per_plane * get_planes(header);
				// Offsets and sizes come from separate tags and may differ in length; the shorter
				// one limits the loop, which indexes both. Entries beyond the expected block count
				// are ignored.
				uint32_t num_entries = (header.data_offsets.size() < header.data_sizes.size()) ? header.data_offsets.size() : header.data_sizes.size();
				if(num_entries > num_blocks) num_entries = (uint32_t)num_blocks;

				// rows and tiles that no entry covers stay zero
				if(num_entries < num_blocks) memset(image.getData(slice), 0, image.getMipmapSize(m));

				uint32_t across = (tiled) ? (uint32_t)(((uint64_t)header.width + header.tile_width - 1) / header.tile_width) : 1;
				uint32_t rows_per_strip = get_rows_per_strip(header);

				for(uint32_t i = 0; i < num_entries; i++) {
					// Blocks are stored plane after plane. With 3 strips per plane, entry 4 is
					// strip 1 of plane 1.
					uint32_t plane = (uint32_t)(i / per_plane);
					uint32_t block = (uint32_t)(i % per_plane);
					uint32_t x = 0, y = 0, width = header.width, height = rows_per_strip;
					if(tiled) {
						// Tiles run left to right, then down. With 4 tiles of 256x256 across,
						// block 6 is column 2, row 1, and starts at (512, 256). Edge tiles keep
						// their full size, because the file stores them with padding.
						x = (block % across) * header.tile_width;
						y = (block / across) * header.tile_height;
						width = header.tile_width;
						height = header.tile_height;
					} else {
						y = rows_per_strip * block;
						// The last strip may be shorter: 600 rows in strips of 256 leave 88 for
						// the third.
						if(header.height - y < height) height = header.height - y;
					}
					uint32_t column = (tiled) ? block % across : 0;
					uint32_t row = (tiled) ? block / across : 0;

					uint64_t offset = header.data_offsets[i];
					uint32_t size = header.data_sizes[i];
					if(offset > stream_size || !stream.seek((size_t)offset)) {
						if(tiled) Log::printf(Log::Error, "ImageStreamTIFF::load(): can't seek to %ux%u tile\n", column, row);
						else Log::printf(Log::Error, "ImageStreamTIFF::load(): can't seek to %u strip\n", i);
						return false;
					}
					// rows laid out as the image's: read in place
					size_t direct = (offset <= stream_size && size <= stream_size - offset) ? get_direct_size(image, header, m, y, height) : 0;
					uint8_t *rows = image.getData(slice) + image.getStride(m) * y;
					// Surplus bytes in the strip are left unread. A raw strip with too few bytes
					// falls through to the general way below.
					if(direct && size >= direct && header.compression == CompressionNone) {
						if(stream.read(rows, direct) != direct) {
							Log::printf(Log::Error, "ImageStreamTIFF::load(): can't read %u strip\n", i);
							return false;
						}
						continue;
					}
					// or decoded in place, from the stream's mapping when it has one;
					// data that decodes short goes the general way, which refuses it
					if(direct && direct <= Maxu32 && (header.compression == CompressionRLE || header.compression == CompressionZIP || header.compression == CompressionLZW)) {
						const uint8_t *mapped = stream.getData();
						Array<uint8_t> packed, view;
						if(mapped) packed.init((uint8_t*)mapped + offset, size, size);
						else if(src.resize(size), stream.read(src.get(), size) != size) {
							Log::printf(Log::Error, "ImageStreamTIFF::load(): can't read %u strip\n", i);
							return false;
						}
						view.init(rows, direct, (uint32_t)direct);
						if(!uncompress(view, (mapped) ? packed : src, header, width, height)) {
							Log::printf(Log::Error, "ImageStreamTIFF::load(): can't uncompress %u strip\n", i);
							return false;
						}
						// The view covers the image rows themselves, so a full decode needs no
						// copy. A changed size means the data did not fill the rows.
						if(view.size() == direct) continue;
						if(!stream.seek((size_t)offset)) return false;
					}
					// The offset was checked against the stream size above, so the subtraction
					// cannot wrap. The size test comes before the resize, so a false size does not
					// allocate memory.
					if(size > stream_size - offset || (src.resize(size), stream.read(src.get(), size) != size)) {
						if(tiled) Log::printf(Log::Error, "ImageStreamTIFF::load(): can't read %ux%u tile\n", column, row);
						else Log::printf(Log::Error, "ImageStreamTIFF::load(): can't read %u strip\n", i);
						return false;
					}
					// Sized by the image's pixel size. The product fits in 32 bits because
					// create() has limited the block size of each level to MaxDataSize.
					dest.resize((uint32_t)((uint64_t)width * height * pixel_size));
					// The buffer still holds the previous block, so its pixels are wiped before a
					// decoder writes into it.
					if(header.compression != CompressionNone) memset(dest.get(), 0, dest.size());
					if(!uncompress(dest, src, header, width, height)) {
						if(tiled) Log::printf(Log::Error, "ImageStreamTIFF::load(): can't uncompress %ux%u tile\n", column, row);
						else Log::printf(Log::Error, "ImageStreamTIFF::load(): can't uncompress %u strip\n", i);
						return false;
					}
					if(!set_data(image, plane, slice, dest, header, x, y, width, height)) {
						if(tiled) Log::printf(Log::Error, "ImageStreamTIFF::load(): can't set %ux%u tile\n", column, row);
						else Log::printf(Log::Error, "ImageStreamTIFF::load(): can't set %u strip\n", i);
						return false;
					}
				}
			}
		}

		return true;
	}

} // namespace Pelk
