// TGA stream. An 18-byte header, the identifier, the colour map, then the
// pixels, rows bottom-up unless descriptor bit 5 is set; a packet header
// byte with bit 7 set repeats one pixel, else literal pixels follow.
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageTGA.h"

namespace Pelk {

	namespace {

		// Reads and writes TGA images. create() parses the header and picks a pixel format from
		// the data type and depth; info() stops there, while load() goes on to check the remaining
		// stream size, allocate and decode. read_data() serves pixels and colormap indices, raw or
		// packed, and fills one continuous buffer without regard to rows. load() then reorders the
		// colours or looks the indices up, and mirrors the image as the descriptor asks. save()
		// packs its data through write_data() and stores the top row first.
		constexpr uint32_t MaxPacket = 127;

		bool is_color_mapped(uint8_t type) { return (type == ImageStreamTGA::ColorMappedRaw || type == ImageStreamTGA::ColorMappedRle); }
		// Relies on the run-length types being numbered from ColorMappedRle up. Larger unknown
		// values would pass too, but create() has rejected them before load() asks.
		bool is_rle(uint8_t type) { return (type >= ImageStreamTGA::ColorMappedRle); }

	} // namespace

	ImageStreamTGA::ImageStreamTGA() : ImageStream(FlagLoadSave, "tga") {
	}

	/*
	 */
	bool ImageStreamTGA::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		// Fields are read in file order. The file is little-endian like the stream helpers, so
		// nothing is swapped, and one status checked at the end covers all the reads.
		bool status = true;
		header.id_length = stream.readu8(&status);
		header.colormap_type = stream.readu8(&status);
		header.data_type = stream.readu8(&status);
		header.colormap_offset = stream.readu16(&status);
		header.colormap_length = stream.readu16(&status);
		header.colormap_depth = stream.readu8(&status);
		header.origin_x = stream.readu16(&status);
		header.origin_y = stream.readu16(&status);
		header.width = stream.readu16(&status);
		header.height = stream.readu16(&status);
		header.pixel_depth = stream.readu8(&status);
		header.descriptor = stream.readu8(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamTGA::create(): can't read header\n");
			return false;
		}

		Format format = FormatUnknown;
		switch(header.data_type) {
			case ColorMappedRaw:
			case ColorMappedRle:
				// A color-mapped image takes its format from the depth of the map entries, not of
				// the indices, because load() stores the looked-up colours.
				if(header.colormap_depth == 24) format = FormatRGBu8n;
				else if(header.colormap_depth == 32) format = FormatRGBAu8n;
				else {
					Log::printf(Log::Error, "ImageStreamTGA::create(): unsupported colormap depth %u\n", header.colormap_depth);
					return false;
				}
				break;
			case TrueColorRaw:
			case TrueColorRle:
				if(header.pixel_depth == 24) format = FormatRGBu8n;
				else if(header.pixel_depth == 32) format = FormatRGBAu8n;
				else {
					Log::printf(Log::Error, "ImageStreamTGA::create(): unsupported truecolor pixel depth %u\n", header.pixel_depth);
					return false;
				}
				break;
			case GrayscaleRaw:
			case GrayscaleRle:
				// 16 bits here are two 8-bit components, not one 16-bit gray value.
				if(header.pixel_depth == 8) format = FormatRu8n;
				else if(header.pixel_depth == 16) format = FormatRGu8n;
				else {
					Log::printf(Log::Error, "ImageStreamTGA::create(): unsupported grayscale pixel depth %u\n", header.pixel_depth);
					return false;
				}
				break;
			default:
				Log::printf(Log::Error, "ImageStreamTGA::create(): unknown data type %u\n", header.data_type);
				return false;
		}

		return image.create2D(format, header.width, header.height, 1, flags);
	}

	/*
	 */
	bool ImageStreamTGA::read_data(Stream &stream, uint8_t *data, size_t size, uint32_t stride) {
		// A stride of 0 stands for raw data, which is read in one piece. Any other stride is the
		// size in bytes of one packed element, a pixel or a colormap index.
		if(stride == 0) {
			if(stream.read(data, size) != size) {
				Log::printf(Log::Error, "ImageStreamTGA::read_data(): can't read data\n");
				return false;
			}
			return true;
		}
		// Holds the element being repeated. Four bytes are enough because load() passes strides of
		// 1 to 4.
		uint8_t pixel[4] = {};
		for(size_t position = 0; position < size;) {
			bool status = true;
			uint8_t packet = stream.readu8(&status);
			// The low seven bits hold the count minus one. With a stride of 3, packet 0x82 stands
			// for 3 pixels, or 9 bytes, and needs only 3 bytes of data after it.
			size_t bytes = (size_t)((packet & 0x7F) + 1) * stride;
			// position never exceeds size, so the subtraction can't wrap, and a packet too long
			// for the buffer is refused before it writes anything. Packets that run over the end
			// of a row are accepted.
			if(status && bytes > size - position) {
				Log::printf(Log::Error, "ImageStreamTGA::read_data(): invalid run-length data\n");
				return false;
			}
			if(status && (packet & 0x80)) {
				status = (stream.read(pixel, stride) == stride);
				for(size_t i = 0; i < bytes && status; i += stride) memcpy(data + position + i, pixel, stride);
			} else if(status) {
				status = (stream.read(data + position, bytes) == bytes);
			}
			if(!status) {
				Log::printf(Log::Error, "ImageStreamTGA::read_data(): can't read run-length data\n");
				return false;
			}
			position += bytes;
		}
		return true;
	}

	bool ImageStreamTGA::write_data(Stream &stream, const uint8_t *data, size_t size, uint32_t stride) {
		// Works in whole pixels, so size has to be a multiple of stride.
		size_t pixels = size / stride;
		auto same = [&](size_t a, size_t b) { return (memcmp(data + a * stride, data + b * stride, stride) == 0); };
		bool status = true;
		for(size_t i = 0; i < pixels && status;) {
			size_t run = 1;
			while(i + run < pixels && run < MaxPacket && same(i, i + run)) run++;
			// Two equal pixels already make a run. Runs stop at MaxPacket, so 200 equal pixels
			// become a run of 127 (header 0xFE) and one of 73 (header 0xC8).
			if(run >= 2) {
				status = (stream.writeu8((uint8_t)(0x80 | (run - 1))) && stream.write(data + i * stride, stride) == stride);
				i += run;
				continue;
			}
			// literal pixels up to the next run
			size_t count = 1;
			while(i + count < pixels && count < MaxPacket && !(i + count + 1 < pixels && same(i + count, i + count + 1))) count++;
			// The literal stops before a pixel that equals its successor, leaving that pair to
			// start a run: A B B B gives a literal of one pixel, then a run of three. The last
			// pixel has no successor and joins the literal if there is room.
			status = (stream.writeu8((uint8_t)(count - 1)) && stream.write(data + i * stride, count * stride) == count * stride);
			i += count;
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamTGA::write_data(): can't write run-length data\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamTGA::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		// Sets format and size without allocating, and reads nothing after the header.
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamTGA::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamTGA::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {

		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't create image\n");
			return false;
		}
		// id_length is a single byte, at most 255, so the buffer holds any identifier. Reading it
		// is how the stream gets to the data behind it, without a seek.
		uint8_t identifier[256];
		if(stream.read(identifier, header.id_length) != header.id_length) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't skip identifier\n");
			image.clear();
			return false;
		}

		// the pixels, or a run-length form that can expand to them, must fit in what is left
		uint32_t type = header.data_type;
		uint32_t size = image.getPixelSize();
		uint64_t pixels = (uint64_t)image.getWidth() * image.getHeight();
		uint32_t index_size = (header.colormap_length > 256) ? 2 : 1;
		uint64_t colormap = (is_color_mapped(type)) ? (uint64_t)header.colormap_length * size : 0;
		uint64_t element = (is_color_mapped(type)) ? index_size : size;
		// A packet covers at most 128 elements and takes at least a header byte and one element.
		// So 300 run-length RGB pixels need at least 3 packets of 4 bytes, 12 bytes in all. This
		// is a lower bound: data that passes can still run out in read_data().
		uint64_t needed = colormap + ((is_rle(type)) ? (pixels + 127) / 128 * (element + 1) : pixels * element);
		if(stream.getLeft() < needed) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't read %llu bytes of data\n", (unsigned long long)needed);
			image.clear();
			return false;
		}
		// Allocates only now, so a short stream with a huge size in its header fails before the
		// memory is requested.
		if(!image.create2D(image.getFormat(), image.getWidth(), image.getHeight(), 1, (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't create image\n");
			return false;
		}
		uint8_t *data = image.getData();
		size_t data_size = image.getDataSize();

		if(is_color_mapped(type)) {
			Array<uint8_t> map;
			// The cast loses nothing: the map has at most 65535 entries of 4 bytes, 262140 bytes.
			map.resize((uint32_t)colormap);
			if(stream.read(map.get(), map.size()) != map.size()) {
				Log::printf(Log::Error, "ImageStreamTGA::load(): can't read colormap data\n");
				return false;
			}
			// the indices go to the end of the image data, so that each pixel
			// written from the start only covers indices already used
			size_t index_bytes = (size_t)pixels * index_size;
			// For 4 RGB pixels with one-byte indices, the data has 12 bytes and the indices sit in
			// bytes 8 to 11. Pixel 2 writes bytes 6 to 8 while index 3 waits in byte 11; pixel 3
			// overwrites that byte only after its index was read. This needs an index to be no
			// larger than a pixel.
			uint8_t *indices = data + data_size - index_bytes;
			if(!read_data(stream, indices, index_bytes, (type == ColorMappedRle) ? index_size : 0)) {
				Log::printf(Log::Error, "ImageStreamTGA::load(): can't read colormap indices\n");
				return false;
			}
			// entries are B, G, R(, A); indices outside the map give black
			for(size_t i = 0; i < pixels; i++) {
				// Two-byte indices are little-endian: the bytes 2C 01 give 300.
				uint32_t index = (index_size == 2) ? (indices[i * 2] | (indices[i * 2 + 1] << 8)) : indices[i];
				index += header.colormap_offset;
				uint8_t *pixel = data + i * size;
				if(index < header.colormap_length) {
					const uint8_t *entry = map.get() + (size_t)index * size;
					uint8_t r = entry[2], g = entry[1], b = entry[0], a = (size == 4) ? entry[3] : 0;
					pixel[0] = r;
					pixel[1] = g;
					pixel[2] = b;
					if(size == 4) pixel[3] = a;
				} else {
					memset(pixel, 0, size);
				}
			}
		} else if(type == TrueColorRaw || type == TrueColorRle) {
			if(!read_data(stream, data, data_size, (type == TrueColorRle) ? size : 0)) {
				Log::printf(Log::Error, "ImageStreamTGA::load(): can't read truecolor image\n");
				return false;
			}
			// Pixels arrive as B, G, R(, A), so the first and third bytes trade places. The step
			// is the pixel size, and a fourth byte stays where it is.
			for(size_t i = 0; i < data_size; i += size) {
				uint8_t b = data[i];
				data[i] = data[i + 2];
				data[i + 2] = b;
			}
		} else {
			// Components are already in image order, so no pass over the data follows.
			if(!read_data(stream, data, data_size, (type == GrayscaleRle) ? size : 0)) {
				Log::printf(Log::Error, "ImageStreamTGA::load(): can't read grayscale image\n");
				return false;
			}
		}

		// Bit 4 marks rows stored from right to left. The test on bit 5 is inverted because the
		// image keeps its top row first, so a file without that bit has to be turned over.
		if(header.descriptor & 0x10) image.flipX();
		if(!(header.descriptor & 0x20)) image.flipY();

		return true;
	}

	/*
	 */
	bool ImageStreamTGA::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamTGA::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamTGA::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}

		uint8_t type = 0, depth = 0, descriptor = 0;
		// Bit 5 (0x20) is set for every format, which lets load() skip the vertical flip on these
		// files. The low bits hold 8 where the last component is stored as alpha, for two and four
		// components.
		switch(image.getFormat()) {
			case FormatRu8: case FormatRu8n: type = GrayscaleRle; depth = 8; descriptor = 0x20; break;
			case FormatRGu8: case FormatRGu8n: type = GrayscaleRle; depth = 16; descriptor = 0x28; break;
			case FormatRGBu8: case FormatRGBu8n: type = TrueColorRle; depth = 24; descriptor = 0x20; break;
			case FormatRGBAu8: case FormatRGBAu8n: type = TrueColorRle; depth = 32; descriptor = 0x28; break;
			default:
				Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s image\n", image.getFormatName());
				return false;
		}

		// Bytes left at zero mean no identifier, no colormap and an origin of 0, 0, so the pixel
		// data follows the header directly.
		uint8_t header[18] = {};
		header[2] = type;
		header[12] = (uint8_t)image.getWidth();
		header[13] = (uint8_t)(image.getWidth() >> 8);
		header[14] = (uint8_t)image.getHeight();
		header[15] = (uint8_t)(image.getHeight() >> 8);
		header[16] = depth;
		header[17] = descriptor;
		// The two size bytes hold at most 65535. The tests come before the write in the condition,
		// so a larger image fails without output.
		if(image.getWidth() > 0xFFFF || image.getHeight() > 0xFFFF || stream.write(header, sizeof(header)) != sizeof(header)) {
			Log::printf(Log::Error, "ImageStreamTGA::save(): can't write header\n");
			return false;
		}

		// only mipmap 0
		size_t size = image.getMipmapSize(0, 1);
		// The whole pixel is the packing unit, so write_data() compares all components together
		// and not byte by byte.
		uint32_t stride = image.getPixelSize();
		if(type == GrayscaleRle) {
			if(!write_data(stream, image.getData(), size, stride)) {
				Log::printf(Log::Error, "ImageStreamTGA::save(): can't write grayscale image\n");
				return false;
			}
		} else {
			// The file wants B first, so components 0 and 2 are exchanged in a separate image
			// before packing, and the const source is not written to here. Grayscale data needs no
			// such step and is packed directly.
			Image bgr = image.getSlice(Slice(0, 1, 0, 1, 0, 1));
			bgr.swap(0, 2);
			if(!write_data(stream, bgr.getData(), size, stride)) {
				Log::printf(Log::Error, "ImageStreamTGA::save(): can't write truecolor image\n");
				return false;
			}
		}

		return true;
	}

} // namespace Pelk
