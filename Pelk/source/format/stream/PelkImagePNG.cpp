// PNG files through libpng with the stream as its input and output. libpng
// reports errors by a long jump back into the operation, so the functions
// that set the jump target hold no object with a destructor and every path
// destroys the libpng structures.
#include <csetjmp>
#include <cstring>

#include <png.h>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImagePNG.h"

namespace Pelk {

	namespace {

		// libpng requires that an error handler does not return. The jump lands at the setjmp() in
		// read_png() or save(), which then sees the value 1 and takes its cleanup branch.
		void error_fn(png_structp png, png_const_charp message) {
			Log::printf(Log::Error, "ImageStreamPNG::error(): %s\n", message);
			png_longjmp(png, 1);
		}

		void warning_fn(png_structp, png_const_charp message) {
			// common in files of widespread tools and harmless
			if(strcmp(message, "iCCP: known incorrect sRGB profile") == 0) return;
			Log::printf(Log::Warning, "ImageStreamPNG::warning(): %s\n", message);
		}

		// A short read becomes a libpng error, so a truncated file leaves through the jump target
		// in read_png() and no caller inside libpng has to test a result.
		void read_fn(png_structp png, png_bytep dest, size_t size) {
			Stream *stream = (Stream*)png_get_io_ptr(png);
			if(stream->read(dest, size) != size) png_error(png, "read error");
		}

		void write_fn(png_structp png, png_bytep src, size_t size) {
			Stream *stream = (Stream*)png_get_io_ptr(png);
			if(stream->write(src, size) != size) png_error(png, "write error");
		}

		void flush_fn(png_structp png) {
			Stream *stream = (Stream*)png_get_io_ptr(png);
			if(!stream->flush()) png_error(png, "flush error");
		}

		// the image of the header, with the expansions to 8 or 16 bits and four
		// colour types set up; libpng's errors jump out of it
		bool create(png_structp png, png_infop info, Image &image, Image::Flags flags) {
			png_uint_32 width = 0, height = 0;
			int depth = 0, color = 0, interlace = 0;
			// Reads the chunks ahead of the pixel data, so palette and transparency are known
			// before the expansions below are chosen.
			png_read_info(png, info);
			if(!png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr)) {
				Log::printf(Log::Error, "ImageStreamPNG::create(): can't get image header\n");
				return false;
			}
			// 16-bit samples arrive little-endian, as images store them
			if(depth == 16) png_set_swap(png);
			// Gray samples of 1, 2 or 4 bits are scaled to the full 8-bit range: a 1-bit sample of
			// 1 becomes 255, not 1.
			if(depth < 8) png_set_expand(png);
			if(color == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
			// Has to be set before png_read_update_info(), which fixes the transforms. read_png()
			// calls the function again to get the number of passes.
			if(interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
			// Turns the transparency chunk into a real alpha channel, so gray becomes gray-alpha
			// and RGB or a palette becomes RGBA.
			if(png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
			// Applies the chosen transforms to the info structure, so the second png_get_IHDR()
			// describes the rows as they will be delivered. A 4-bit palette image with
			// transparency first reports depth 4 and a palette, then depth 8 and RGBA.
			png_read_update_info(png, info);
			if(!png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr)) {
				Log::printf(Log::Error, "ImageStreamPNG::create(): can't get image header\n");
				return false;
			}

			Format format = FormatUnknown;
			if(depth == 8) {
				if(color == PNG_COLOR_TYPE_GRAY) format = FormatRu8n;
				else if(color == PNG_COLOR_TYPE_RGB) format = FormatRGBu8n;
				else if(color == PNG_COLOR_TYPE_GRAY_ALPHA) format = FormatRGu8n;
				else if(color == PNG_COLOR_TYPE_RGB_ALPHA) format = FormatRGBAu8n;
			} else if(depth == 16) {
				if(color == PNG_COLOR_TYPE_GRAY) format = FormatRu16n;
				else if(color == PNG_COLOR_TYPE_RGB) format = FormatRGBu16n;
				else if(color == PNG_COLOR_TYPE_GRAY_ALPHA) format = FormatRGu16n;
				else if(color == PNG_COLOR_TYPE_RGB_ALPHA) format = FormatRGBAu16n;
			}
			if(format == FormatUnknown) {
				Log::printf(Log::Error, "ImageStreamPNG::create(): unsupported format %d %d\n", depth, color);
				return false;
			}
			return image.create(Image::Type2D, format, Size(width, height, 1), 1, flags);
		}

		// info and load: the same steps with their own messages
		bool read_png(Stream &stream, Image &image, Image::Flags flags, bool load) {
			const char *op = (load) ? "load" : "info";

			// These bytes are taken from the stream before libpng exists, so png_set_sig_bytes()
			// must later tell it that they are gone.
			png_byte signature[8];
			if(stream.read(signature, sizeof(signature)) != sizeof(signature)) {
				Log::printf(Log::Error, "ImageStreamPNG::%s(): can't read signature\n", op);
				return false;
			}
			if(png_sig_cmp(signature, 0, sizeof(signature))) {
				if(load) Log::printf(Log::Error, "ImageStreamPNG::load(): invalid signature 0x%02x%02x%02x%02x\n", signature[0], signature[1], signature[2], signature[3]);
				else Log::printf(Log::Error, "ImageStreamPNG::info(): invalid signature\n");
				return false;
			}

			png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
			if(png == nullptr) {
				Log::printf(Log::Error, "ImageStreamPNG::%s(): can't create read struct\n", op);
				return false;
			}
			png_infop info = png_create_info_struct(png);
			if(info == nullptr) {
				Log::printf(Log::Error, "ImageStreamPNG::%s(): can't create info struct\n", op);
				png_destroy_read_struct(&png, nullptr, nullptr);
				return false;
			}
			// The first call returns 0 and falls through; any later libpng error comes back here
			// with 1. Neither png nor info is assigned between the two returns, so both are still
			// valid to destroy. The image is cleared because some of its rows may already be
			// decoded.
			if(setjmp(png_jmpbuf(png))) {
				Log::printf(Log::Error, "ImageStreamPNG::%s(): can't %s image\n", op, op);
				png_destroy_read_struct(&png, &info, nullptr);
				image.clear();
				return false;
			}
			png_set_read_fn(png, &stream, read_fn);
			// Without this libpng would look for the signature in the bytes that follow it and
			// reject the file.
			png_set_sig_bytes(png, sizeof(signature));
			// libpng allocates these whole by their stated length before it reads
			// them; none is used here, so they are skipped as they arrive
			static const png_byte skipped[] = "tEXt\0zTXt\0iTXt\0sPLT\0pCAL\0sCAL";
			// Each name takes five bytes, four letters and a zero, and the last zero is the
			// terminator of the literal. The count of 6 must match the list, and the call must
			// come before create() starts reading chunks.
			png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, skipped, 6);

			// Loading drops a caller's FlagNoAllocate, since the rows are decoded straight into
			// the image memory, and asks for no clearing because they overwrite it. Info adds
			// FlagNoAllocate and stops at the description.
			Image::Flags create_flags = (load) ? (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear) : (flags | Image::FlagNoAllocate);
			// A plain false from create() does not pass through the jump target, so the structures
			// have to be destroyed here as well.
			if(!create(png, info, image, create_flags)) {
				Log::printf(Log::Error, "ImageStreamPNG::%s(): can't create image\n", op);
				png_destroy_read_struct(&png, &info, nullptr);
				return false;
			}

			if(load) {
				// png_read_image without its row pointer table: each pass over every row
				uint8_t *data = image.getData();
				size_t stride = image.getStride(0, 1);
				// Gives 7 for an interlaced image and 1 otherwise. Each pass fills in only its own
				// pixels of a row, so every pass must be given the same row memory with the
				// results of the earlier passes still in it.
				int passes = png_set_interlace_handling(png);
				for(int pass = 0; pass < passes; pass++) {
					for(uint32_t y = 0; y < image.getHeight(); y++) png_read_row(png, data + stride * y, nullptr);
				}
				// Reads on to the end chunk, so a file cut off after its pixel data still fails
				// through the jump target.
				png_read_end(png, nullptr);
			}

			png_destroy_read_struct(&png, &info, nullptr);
			return true;
		}

	} // namespace

	ImageStreamPNG::ImageStreamPNG() : ImageStream(FlagLoadSave, "png", Magic) {
	}

	/*
	 */
	bool ImageStreamPNG::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		return read_png(stream, image, flags, false);
	}

	bool ImageStreamPNG::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		return read_png(stream, image, flags, true);
	}

	/*
	 */
	bool ImageStreamPNG::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamPNG::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamPNG::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		// A PNG file holds a single picture, so there is no place for further layers.
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s array image\n", Image::getTypeName(Image::Type2D));
			return false;
		}

		// Integer and normalized formats of one layout share a case because their bytes are the
		// same. The second channel of a two-channel image is stored as alpha, and loading gives
		// back the normalized format.
		int depth = 0, color = 0;
		switch(image.getFormat()) {
			case FormatRu8: case FormatRu8n: depth = 8; color = PNG_COLOR_TYPE_GRAY; break;
			case FormatRGu8: case FormatRGu8n: depth = 8; color = PNG_COLOR_TYPE_GRAY_ALPHA; break;
			case FormatRGBu8: case FormatRGBu8n: depth = 8; color = PNG_COLOR_TYPE_RGB; break;
			case FormatRGBAu8: case FormatRGBAu8n: depth = 8; color = PNG_COLOR_TYPE_RGB_ALPHA; break;
			case FormatRu16: case FormatRu16n: depth = 16; color = PNG_COLOR_TYPE_GRAY; break;
			case FormatRGu16: case FormatRGu16n: depth = 16; color = PNG_COLOR_TYPE_GRAY_ALPHA; break;
			case FormatRGBu16: case FormatRGBu16n: depth = 16; color = PNG_COLOR_TYPE_RGB; break;
			case FormatRGBAu16: case FormatRGBAu16n: depth = 16; color = PNG_COLOR_TYPE_RGB_ALPHA; break;
			default:
				Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s image\n", image.getFormatName());
				return false;
		}

		png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
		if(png == nullptr) {
			Log::printf(Log::Error, "ImageStreamPNG::save(): can't create write struct\n");
			return false;
		}
		png_infop info = png_create_info_struct(png);
		if(info == nullptr) {
			Log::printf(Log::Error, "ImageStreamPNG::save(): can't create info struct\n");
			png_destroy_write_struct(&png, nullptr);
			return false;
		}
		// Errors raised while writing return here. Only png and info are used, both set before the
		// call. Bytes already written stay in the stream.
		if(setjmp(png_jmpbuf(png))) {
			Log::printf(Log::Error, "ImageStreamPNG::save(): can't save image\n");
			png_destroy_write_struct(&png, &info);
			return false;
		}

		png_set_IHDR(png, info, image.getWidth(), image.getHeight(), depth, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
		png_set_write_fn(png, &stream, write_fn, flush_fn);
		png_write_info(png, info);
		// Write transforms are set after png_write_info() and before the first row. PNG stores the
		// high byte first, so a sample 0x1234 held in memory as 34 12 goes out as 12 34.
		if(depth == 16) png_set_swap(png);
		const uint8_t *data = image.getData();
		size_t stride = image.getStride(0, 1);
		// One pass over the rows is enough because the header was written with no interlacing.
		for(uint32_t y = 0; y < image.getHeight(); y++) png_write_row(png, data + stride * y);
		png_write_end(png, nullptr);

		png_destroy_write_struct(&png, &info);
		return true;
	}

} // namespace Pelk
