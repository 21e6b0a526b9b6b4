// SGI stream. A 512-byte big-endian header, then per channel the rows bottom
// to top: raw planes, or run-length rows found through tables of row offsets
// and lengths indexed by row + channel x height.
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageSGI.h"

namespace Pelk {

	namespace {

		// Reads and writes SGI images, turning the file's separate big-endian channel planes into
		// interleaved pixels and back. info() and load() share create(), which parses the header,
		// rejects layouts the format table cannot describe and sets up the image. load() first
		// creates the image without storage, checks that the stream holds enough bytes, and only
		// then allocates. Raw and run-length rows are both gathered in one row buffer in file byte
		// order, so a single lambda can place either kind in the image. save() uses the same
		// mapping in reverse and writes raw planes.
		constexpr Format sgi_channel_formats[4][2] = {
			{ FormatRu8n, FormatRu16n }, { FormatRGu8n, FormatRGu16n }, { FormatRGBu8n, FormatRGBu16n }, { FormatRGBAu8n, FormatRGBAu16n },
		};

		// The stream helpers give little-endian values, so the bytes 01 DA arrive as 0xDA01 and
		// the swap makes them 0x01DA. Passing status by reference lets a caller make a series of
		// reads and test it once.
		uint16_t sgi_readu16(Stream &stream, bool &status) { return __builtin_bswap16(stream.readu16(&status)); }
		uint32_t sgi_readu32(Stream &stream, bool &status) { return __builtin_bswap32(stream.readu32(&status)); }

		// the magic as its first four bytes, little-endian
		constexpr uint32_t magic(uint32_t storage, uint32_t bytes) { return 0x01 | (0xDA << 8) | (storage << 16) | (bytes << 24); }

	} // namespace

	// The four magics cover both storage kinds at one and two bytes per channel. Run-length at two
	// bytes gives 0x0201DA01, the leading bytes 01 DA 01 02 read as one little-endian number.
	ImageStreamSGI::ImageStreamSGI() : ImageStream(FlagLoadSave, { "sgi", "bw", "la", "rgb", "rgba" }, { magic(0, 1), magic(0, 2), magic(1, 1), magic(1, 2) }) {
	}

	/*
	 */
	bool ImageStreamSGI::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		bool status = true;
		header.magic = sgi_readu16(stream, status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamSGI::create(): can't read magic\n");
			return false;
		}
		// Tested before the other fields are read, so a stream of another format is reported as
		// such and not as a truncated header.
		if(header.magic != Magic) {
			Log::printf(Log::Error, "ImageStreamSGI::create(): invalid magic 0x%04x\n", header.magic);
			return false;
		}
		header.storage = stream.readu8(&status);
		header.bytes_per_channel = stream.readu8(&status);
		header.dimension = sgi_readu16(stream, status);
		header.size_x = sgi_readu16(stream, status);
		header.size_y = sgi_readu16(stream, status);
		header.size_z = sgi_readu16(stream, status);
		header.min_value = sgi_readu32(stream, status);
		header.max_value = sgi_readu32(stream, status);
		header.padding = sgi_readu32(stream, status);
		// The name is plain bytes and needs no swap. The fields through colormap take 108 bytes;
		// the rest of the 512-byte header is not read here, which is why load() seeks past it.
		status = (status && stream.read(header.name, sizeof(header.name)) == sizeof(header.name));
		header.colormap = sgi_readu32(stream, status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamSGI::create(): can't read header\n");
			return false;
		}
		// These limits keep both indices into the format table in range. Three channels at two
		// bytes, for example, select row 2, column 1: FormatRGBu16n.
		if(header.size_z < 1 || header.size_z > 4 || header.bytes_per_channel < 1 || header.bytes_per_channel > 2) {
			Log::printf(Log::Error, "ImageStreamSGI::create(): unsupported format %u %u\n", header.bytes_per_channel, header.size_z);
			return false;
		}
		if(header.storage > StorageRle) {
			Log::printf(Log::Error, "ImageStreamSGI::create(): unsupported storage %u\n", header.storage);
			return false;
		}
		return image.create2D(sgi_channel_formats[header.size_z - 1][header.bytes_per_channel - 1], header.size_x, header.size_y, 1, flags);
	}

	/*
	 */
	bool ImageStreamSGI::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamSGI::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamSGI::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {

		// The end of the header and the row offsets count from the first byte of the image, which
		// need not be at position 0 of the stream.
		size_t start = stream.tell();
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamSGI::load(): can't create image\n");
			return false;
		}
		if(!stream.seek(start + HeaderSize)) {
			Log::printf(Log::Error, "ImageStreamSGI::load(): can't skip header\n");
			image.clear();
			return false;
		}

		uint32_t width = image.getWidth(), height = image.getHeight(), channels = header.size_z, bytes = header.bytes_per_channel;
		// Computed in 64 bits because the largest header size, 65535 x 65535 at two bytes, is
		// already about 8.6 billion bytes for one plane.
		uint64_t plane = (uint64_t)width * height * bytes;
		uint64_t tables = (uint64_t)height * channels * 4 * 2;
		// Raw data has a known length. The length of run-length rows depends on their content, so
		// there only the two tables, four bytes each per row and channel, can be demanded up
		// front.
		uint64_t needed = (header.storage == StorageRaw) ? plane * channels : tables;
		if(stream.getLeft() < needed) {
			Log::printf(Log::Error, (header.storage == StorageRaw) ? "ImageStreamSGI::load(): can't read %u channel\n" : "ImageStreamSGI::load(): can't read scanline offsets\n", 0u);
			image.clear();
			return false;
		}
		// This call allocates the pixels, now that the stream is known to hold the needed bytes.
		// Clearing is skipped because decoding fills the rows.
		if(!image.create2D(image.getFormat(), width, height, 1, (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::printf(Log::Error, "ImageStreamSGI::load(): can't create image\n");
			return false;
		}
		uint32_t pixel_size = image.getPixelSize();
		uint8_t *data = image.getData();

		// one row of one channel into its image row and component
		auto put_row = [&](const uint8_t *row, uint32_t y, uint32_t c) {
			// File row 0 is the bottom row, so it lands in image row height - 1. The component
			// offset is c * bytes: channel 2 of a 16-bit RGB image starts 4 bytes into each 6-byte
			// pixel.
			uint8_t *dest = data + ((size_t)(height - 1 - y) * width) * pixel_size + c * bytes;
			for(uint32_t x = 0; x < width; x++, dest += pixel_size) {
				if(bytes == 1) dest[0] = row[x];
				else {
					// The row buffer holds the high byte first, while the image keeps the low byte
					// first.
					dest[0] = row[x * 2 + 1];
					dest[1] = row[x * 2];
				}
			}
		};

		Array<uint8_t> row;
		row.resize(width * bytes);
		if(header.storage == StorageRaw) {
			for(uint32_t c = 0; c < channels; c++) {
				for(uint32_t y = 0; y < height; y++) {
					if(stream.read(row.get(), row.size()) != row.size()) {
						Log::printf(Log::Error, "ImageStreamSGI::load(): can't read %u channel\n", c);
						return false;
					}
					put_row(row.get(), y, c);
				}
			}
			return true;
		}

		PELK_ASSERT(header.storage == StorageRle, "ImageStreamSGI::load(): unknown storage");
		uint32_t count = height * channels;
		Array<uint32_t> offsets, sizes;
		offsets.resize(count);
		sizes.resize(count);
		bool status = true;
		for(uint32_t i = 0; i < count; i++) offsets[i] = sgi_readu32(stream, status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamSGI::load(): can't read scanline offsets\n");
			return false;
		}
		for(uint32_t i = 0; i < count; i++) sizes[i] = sgi_readu32(stream, status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamSGI::load(): can't read scanline sizes\n");
			return false;
		}
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t c = 0; c < channels; c++) {
				// The tables list all rows of channel 0, then all of channel 1, and so on: with
				// height 100, row 5 of channel 2 is entry 205. Seeking for each row means the file
				// may store rows in any order.
				if(!stream.seek(start + offsets[y + c * height])) {
					Log::printf(Log::Error, "ImageStreamSGI::load(): can't seek to %u %u scanline\n", y, c);
					return false;
				}
				// Control codes have the same width as samples, so a 16-bit image has 16-bit
				// codes, of which only the low 8 bits are used.
				auto read_value = [&]() -> uint32_t { return (bytes == 1) ? stream.readu8(&status) : sgi_readu16(stream, status); };
				uint8_t *dest = row.get();
				for(uint32_t x = 0;;) {
					uint32_t code = read_value();
					uint32_t n = code & 0x7F;
					// A zero count ends the row. A failed read also leaves the loop here and is
					// told apart by the status test below.
					if(!status || n == 0) break;
					// x never exceeds width, so the subtraction can't wrap. With width 10 and x at
					// 8, a count of 3 is refused before it could write past the row buffer.
					if(n > width - x) {
						Log::printf(Log::Error, "ImageStreamSGI::load(): invalid run-length data\n");
						return false;
					}
					// The high bit marks literal values, the reverse of TGA packets: 0x83 copies
					// the next three values, 0x03 repeats the next one three times.
					if(code & 0x80) {
						for(uint32_t i = 0; i < n && status; i++, x++) {
							uint32_t value = read_value();
							if(bytes == 1) dest[x] = (uint8_t)value;
							else {
								// Samples go back to high byte first, so that put_row() can treat
								// decoded rows exactly like raw ones.
								dest[x * 2] = (uint8_t)(value >> 8);
								dest[x * 2 + 1] = (uint8_t)value;
							}
						}
					} else {
						uint32_t value = read_value();
						for(uint32_t i = 0; i < n; i++, x++) {
							if(bytes == 1) dest[x] = (uint8_t)value;
							else {
								dest[x * 2] = (uint8_t)(value >> 8);
								dest[x * 2 + 1] = (uint8_t)value;
							}
						}
					}
				}
				if(!status) {
					Log::printf(Log::Error, "ImageStreamSGI::load(): can't read run-length data\n");
					return false;
				}
				put_row(row.get(), y, c);
			}
		}

		return true;
	}

	/*
	 */
	bool ImageStreamSGI::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamSGI::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamSGI::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}
		uint32_t channels = 0, bytes = 0;
		switch(image.getFormat()) {
			// Integer and normalized formats have the same bytes and are written alike. The file
			// does not record the difference, so load() gives the normalized format for both.
			case FormatRu8: case FormatRu8n: case FormatRGu8: case FormatRGu8n: case FormatRGBu8: case FormatRGBu8n: case FormatRGBAu8: case FormatRGBAu8n:
				bytes = 1;
				break;
			case FormatRu16: case FormatRu16n: case FormatRGu16: case FormatRGu16n: case FormatRGBu16: case FormatRGBu16n: case FormatRGBAu16: case FormatRGBAu16n:
				bytes = 2;
				break;
			default:
				Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s image\n", image.getFormatName());
				return false;
		}
		channels = image.getComponents();

		uint32_t width = image.getWidth(), height = image.getHeight();
		// Zero-filled, so the fields not set below, such as the minimum value, the name and the
		// colormap, are written as zeros.
		uint8_t header[HeaderSize] = {};
		auto put16 = [&](size_t offset, uint32_t value) { header[offset] = (uint8_t)(value >> 8); header[offset + 1] = (uint8_t)value; };
		put16(0, Magic);
		header[2] = StorageRaw;
		header[3] = (uint8_t)bytes;
		// Dimension 2 means a single plane, 3 means several channels.
		put16(4, (channels == 1) ? 2 : 3);
		put16(6, width);
		put16(8, height);
		put16(10, channels);
		uint32_t maximum = (bytes == 1) ? 255 : 65535;
		header[16] = (uint8_t)(maximum >> 24);
		header[17] = (uint8_t)(maximum >> 16);
		header[18] = (uint8_t)(maximum >> 8);
		header[19] = (uint8_t)maximum;
		// put16() keeps only the low 16 bits, so a width of 65536 would be stored as 0. The size
		// tests come first in the condition, so an oversized image fails before anything reaches
		// the stream.
		if(width > 0xFFFF || height > 0xFFFF || stream.write(header, sizeof(header)) != sizeof(header)) {
			Log::printf(Log::Error, "ImageStreamSGI::save(): can't write header\n");
			return false;
		}

		uint32_t pixel_size = image.getPixelSize();
		Array<uint8_t> row;
		row.resize(width * bytes);
		for(uint32_t c = 0; c < channels; c++) {
			for(uint32_t y = 0; y < height; y++) {
				// Same row and component mapping as put_row() in load(), with the image as the
				// source.
				const uint8_t *src = image.getData() + ((size_t)(height - 1 - y) * width) * pixel_size + c * bytes;
				for(uint32_t x = 0; x < width; x++, src += pixel_size) {
					if(bytes == 1) row[x] = src[0];
					else {
						// Swaps to high byte first for the file.
						row[x * 2] = src[1];
						row[x * 2 + 1] = src[0];
					}
				}
				if(stream.write(row.get(), row.size()) != row.size()) {
					Log::printf(Log::Error, "ImageStreamSGI::save(): can't write %u channel\n", c);
					return false;
				}
			}
		}

		return true;
	}

} // namespace Pelk
