// PPM stream: "P1" to "P6", width, height and (but for bitmaps) the maximum
// sample as decimal tokens, then the samples as text or binary.
#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImagePPM.h"

namespace Pelk {

	namespace {

		bool is_space(uint8_t c) { return (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'); }

		// Swaps bytes in pairs and leaves an odd last byte alone. It is its own inverse, so load()
		// and save() share it.
		void swap_bytes(uint8_t *data, size_t size) {
			for(size_t i = 0; i + 1 < size; i += 2) {
				uint8_t c = data[i];
				data[i] = data[i + 1];
				data[i + 1] = c;
			}
		}

	} // namespace

	ImageStreamPPM::ImageStreamPPM() : ImageStream(FlagLoadSave, { "ppm", "pgm", "pbm" }) {
	}

	// Reads one byte at a time, so the stream stops exactly one byte after the token. Binary
	// samples begin right there, and reading ahead would lose some of them. An empty result means
	// the stream ended before a token began.
	StringStack<64> ImageStreamPPM::read_token(Stream &stream) {
		StringStack<64> ret;
		uint8_t c = 0;
		for(;;) {
			while(stream.read(&c, 1) == 1 && is_space(c)) {}
			// A "#" opens a comment only where a token could start; inside a token it is an
			// ordinary character.
			if(c == '#') {
				while(stream.read(&c, 1) == 1 && c != '\n') {}
				// Clears the last byte of the comment. If the stream ends here, that byte would
				// otherwise be taken for the start of a token.
				c = 0;
				continue;
			}
			break;
		}
		// the whitespace byte after the token is consumed
		while(c != 0 && !is_space(c)) {
			// Characters past 64 are read but dropped, so an overlong token stays one token and
			// does not spill into the next.
			if(ret.size() < 64) ret += (char)c;
			if(stream.read(&c, 1) != 1) break;
		}
		return ret;
	}

	template <class Type> bool ImageStreamPPM::read_data(Stream &stream, Type *data, size_t size) {
		for(size_t i = 0; i < size; i++) {
			StringStack<64> token = read_token(stream);
			uint32_t length = 0;
			uint32_t value = String::tou32(token.get(), &length);
			// Fails when the stream runs out of tokens, and when the number does not cover the
			// whole token, as in "12x".
			if(token.empty() || length != token.size()) return false;
			// Clamps to the largest value of the type: for 8 bits, 300 becomes 255, where a plain
			// cast would give 44.
			data[i] = (value > (Type)~(Type)0) ? (Type)~(Type)0 : (Type)value;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamPPM::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		StringStack<64> token = read_token(stream);
		if(token.empty()) {
			Log::printf(Log::Error, "ImageStreamPPM::create(): can't read format\n");
			return false;
		}
		if(token.size() != 2 || token[0] != 'P' || token[1] < '1' || token[1] > '6') {
			Log::printf(Log::Error, "ImageStreamPPM::create(): unsupported format %s\n", token.get());
			return false;
		}
		header.format = (uint32_t)(token[1] - '0');
		// The tokens must be read in file order: format, width, height, then the maximum.
		header.width = String::tou32(read_token(stream).get());
		header.height = String::tou32(read_token(stream).get());
		if(header.width == 0 || header.height == 0) {
			Log::printf(Log::Error, "ImageStreamPPM::create(): can't read dimension\n");
			return false;
		}
		// Bitmaps have no maximum in the file. Reading one for them would consume the first
		// samples.
		header.colors = 1;
		if(header.format != FormatP1 && header.format != FormatP4) {
			header.colors = String::tou32(read_token(stream).get());
			if(header.colors == 0) {
				Log::printf(Log::Error, "ImageStreamPPM::create(): can't read colors\n");
				return false;
			}
		}
		if(header.colors > 65535) {
			Log::printf(Log::Error, "ImageStreamPPM::create(): unsupported format %u %u\n", header.format, header.colors);
			return false;
		}
		// Samples take two bytes once the maximum passes 255, so 255 gives an 8-bit image and 256
		// a 16-bit one. load() repeats this test and must agree with it.
		bool wide = (header.colors > 255);
		Format format = FormatRu8n;
		if(header.format == FormatP2 || header.format == FormatP5) format = (wide) ? FormatRu16n : FormatRu8n;
		else if(header.format == FormatP3 || header.format == FormatP6) format = (wide) ? FormatRGBu16n : FormatRGBu8n;
		return image.create2D(format, header.width, header.height, 1, flags);
	}

	/*
	 */
	bool ImageStreamPPM::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamPPM::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamPPM::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {

		Header header;
		// Only describes the image at first. The stream length is checked against the stated size
		// before memory is taken, since a header of a few bytes can claim a huge picture.
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamPPM::load(): can't create image\n");
			return false;
		}
		uint32_t width = image.getWidth(), height = image.getHeight();
		uint64_t values = (uint64_t)width * height * image.getComponents();
		// The fewest bytes the samples can take. Bitmap rows are padded to whole bytes, so 10 by 3
		// pixels need 2 * 3 = 6. Four samples of a text gray map need 7, as the last one needs no
		// separator.
		uint64_t needed = 0;
		if(header.format == FormatP4) needed = (uint64_t)height * ((width + 7) / 8);
		else if(header.format >= FormatP5) needed = values * ((header.colors > 255) ? 2 : 1);
		else needed = values * 2 - 1;		// a digit and a separator each
		if(stream.getLeft() < needed) {
			Log::printf(Log::Error, "ImageStreamPPM::load(): can't read data\n");
			image.clear();
			return false;
		}
		if(!image.create2D(image.getFormat(), width, height, 1, (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::printf(Log::Error, "ImageStreamPPM::load(): can't create image\n");
			return false;
		}
		uint8_t *data = image.getData();
		uint16_t *data16 = (uint16_t*)data;
		bool wide = (header.colors > 255);

		bool status = true;
		switch(header.format) {
			case FormatP1: case FormatP2: case FormatP3:
				status = (wide) ? read_data(stream, data16, (size_t)values) : read_data(stream, data, (size_t)values);
				break;
			case FormatP4: {
				uint32_t stride = (width + 7) / 8;
				Array<uint8_t> bits;
				bits.resize(stride);
				for(uint32_t y = 0; y < height && status; y++) {
					uint8_t *row = data + (size_t)y * width;
					status = (stream.read(bits.get(), stride) == stride);
					// The leftmost pixel is the highest bit: x = 0 takes bit 7 of byte 0, and x =
					// 9 takes bit 6 of byte 1. The padding bits at the end of the row are ignored.
					for(uint32_t x = 0; x < width && status; x++) row[x] = (bits[x >> 3] >> (7 - (x & 7))) & 1;
				}
				break;
			}
			case FormatP5: case FormatP6:
				status = (stream.read(data, image.getDataSize()) == image.getDataSize());
				if(wide) swap_bytes(data, image.getDataSize());
				break;
			default:
				PELK_ASSERT(0, "ImageStreamPPM::load(): unknown format");
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamPPM::load(): can't read data\n");
			return false;
		}

		// samples above the maximum are clamped to it
		uint32_t colors = header.colors;
		// In a bitmap 1 is black, so a set sample becomes 0 and a clear one 255.
		if(header.format == FormatP1 || header.format == FormatP4) {
			for(uint64_t i = 0; i < values; i++) data[i] = (data[i]) ? 0 : 255;
		} else if(!wide) {
			for(uint64_t i = 0; i < values; i++) {
				// Clamping has to come before the scaling: with a maximum of 100, a sample of 200
				// would scale to 510 and be cut to 254.
				uint32_t v = (data[i] > colors) ? colors : data[i];
				// Repeating the four bits equals the general scaling: 9 becomes 0x99 = 153, and 9
				// * 255 / 15 is also 153. With a maximum of 100, a sample of 50 becomes 127,
				// rounded down.
				if(colors == 15) v = v | (v << 4);
				else if(colors == 1) v = (v) ? 255 : 0;
				else if(colors != 255) v = v * 255 / colors;
				data[i] = (uint8_t)v;
			}
		} else if(colors != 65535) {
			for(uint64_t i = 0; i < values; i++) {
				uint32_t v = (data16[i] > colors) ? colors : data16[i];
				// The clamp keeps the product within 32 bits, as 65534 * 65535 is still below
				// 2^32.
				data16[i] = (uint16_t)(v * 65535 / colors);
			}
		}

		return true;
	}

	/*
	 */
	bool ImageStreamPPM::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamPPM::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamPPM::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}
		// Gray maps are written for one channel and pixel maps for three. Formats with two or four
		// channels reach the default case and are refused.
		const char *kind = nullptr;
		uint32_t maximum = 0;
		switch(image.getFormat()) {
			case FormatRu8: case FormatRu8n: kind = "P5\n"; maximum = 255; break;
			case FormatRGBu8: case FormatRGBu8n: kind = "P6\n"; maximum = 255; break;
			case FormatRu16: case FormatRu16n: kind = "P5\n"; maximum = 65535; break;
			case FormatRGBu16: case FormatRGBu16n: kind = "P6\n"; maximum = 65535; break;
			default:
				Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s image\n", image.getFormatName());
				return false;
		}
		// The newline after the maximum is the single whitespace byte that separates the header
		// from the samples; read_token() consumes it on load.
		if(!stream.puts(kind) || !stream.puts("# Pelk::ImageStreamPPM\n") || !stream.printf("%u %u\n%u\n", image.getWidth(), image.getHeight(), maximum)) {
			Log::printf(Log::Error, "ImageStreamPPM::save(): can't write header\n");
			return false;
		}
		size_t size = image.getMipmapSize(0, 1);
		bool status = true;
		if(maximum == 255) {
			status = (stream.write(image.getData(), size) == size);
		} else {
			// in pieces, most significant byte first
			uint8_t buffer[4096];
			const uint8_t *src = image.getData();
			// The image is const, so the bytes are swapped in a copy. The buffer size is even, so
			// no sample is split between pieces: 10000 bytes go out as 4096, 4096 and 1808.
			for(size_t offset = 0; offset < size && status; offset += sizeof(buffer)) {
				size_t chunk = (size - offset < sizeof(buffer)) ? size - offset : sizeof(buffer);
				memcpy(buffer, src + offset, chunk);
				swap_bytes(buffer, chunk);
				status = (stream.write(buffer, chunk) == chunk);
			}
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamPPM::save(): can't write data\n");
			return false;
		}
		return true;
	}

} // namespace Pelk
