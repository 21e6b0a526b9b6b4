// BMP stream. The file header, the info header of biSize bytes, the colour
// map of 4-byte entries, then rows padded to 4 bytes, bottom-up for a
// positive biHeight.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageBMP.h"

namespace Pelk {

	namespace {

		enum : uint32_t {
			CompressionRGB = 0,
			CompressionRLE8 = 1,
			CompressionBitFields = 3,
		};

		// Uncompressed pixels below 16 bits and RLE8 pixels are indices into a map. create() reads
		// the map by this test, before it has checked the bit count.
		bool has_colormap(const ImageStreamBMP::Header &header) {
			return (header.biCompression == CompressionRLE8 || (header.biCompression == CompressionRGB && header.biBitCount < 16));
		}

		// Bytes in a row, rounded up to a multiple of 4. Five 24-bit pixels take 15 bytes: (120 +
		// 31) / 8 = 18, and clearing the low two bits gives 16. The 64-bit type keeps width * bits
		// from wrapping.
		uint64_t get_stride(uint64_t width, uint32_t bits) { return ((width * bits + 31) / 8) & ~(uint64_t)3; }

	} // namespace

	ImageStreamBMP::ImageStreamBMP() : ImageStream(FlagLoadSave, "bmp") {
	}

	// Turns a channel mask into the position of its byte in a little-endian pixel: 0xFF0000 is
	// byte 2. Any other mask, zero included, gives the caller's default position.
	uint32_t ImageStreamBMP::get_component(uint32_t mask, uint32_t index) {
		switch(mask) {
			case 0xFF: return 0;
			case 0xFF00: return 1;
			case 0xFF0000: return 2;
			case 0xFF000000: return 3;
		}
		return index;
	}

	/*
	 */
	bool ImageStreamBMP::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		bool status = true;
		uint32_t magic = stream.readu16(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): invalid magic 0x%04x\n", magic);
			return false;
		}
		// The magic is already consumed, so the file began two bytes back. Later seeks are
		// relative to this point, which lets a BMP start anywhere in the stream.
		size_t start = stream.tell() - 2;
		header.bfSize = stream.readu32(&status);
		header.bfReserved = stream.readu32(&status);
		header.bfOffBits = stream.readu32(&status);
		header.biSize = stream.readu32(&status);
		header.biWidth = stream.readi32(&status);
		header.biHeight = stream.readi32(&status);
		header.biPlanes = stream.readu16(&status);
		header.biBitCount = stream.readu16(&status);
		header.biCompression = stream.readu32(&status);
		header.biSizeImage = stream.readu32(&status);
		header.biXPelsPerMeter = stream.readi32(&status);
		header.biYPelsPerMeter = stream.readi32(&status);
		header.biClrUsed = stream.readu32(&status);
		header.biClrImportant = stream.readu32(&status);
		// Counts the bytes consumed so far, 14 + 40 = 54, to tell below whether the info header
		// goes on.
		size_t read = FileHeaderSize + InfoHeaderSize;
		// Only an info header of 56 bytes or more has room for all four masks after its 40 basic
		// bytes.
		if(header.biSize > 55) {
			header.biRedMask = stream.readu32(&status);
			header.biGreenMask = stream.readu32(&status);
			header.biBlueMask = stream.readu32(&status);
			header.biAlphaMask = stream.readu32(&status);
			read += 16;
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): can't read header\n");
			return false;
		}
		// Skips the rest of a longer header to reach the colour map. With biSize 124 the header
		// ends at 138 while 70 bytes were read, so it seeks; with 40 or 56 the stream is already
		// there.
		if((uint64_t)FileHeaderSize + header.biSize > read && !stream.seek(start + FileHeaderSize + header.biSize)) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): can't skip header\n");
			return false;
		}
		if(header.biPlanes != 1) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): invalid number of planes %u\n", header.biPlanes);
			return false;
		}

		if(has_colormap(header)) {
			// Zero means the full map for the bit count. The 64-bit size below keeps a huge
			// biClrUsed from wrapping when multiplied by 4, and it is compared with the stream
			// before the array grows.
			uint32_t entries = header.biClrUsed;
			if(entries == 0) {
				if(header.biBitCount == 1) entries = 2;
				else if(header.biBitCount == 4) entries = 16;
				else if(header.biBitCount == 8) entries = 256;
				else {
					Log::printf(Log::Error, "ImageStreamBMP::create(): invalid rgb bit count %u\n", header.biBitCount);
					return false;
				}
			}
			uint64_t size = (uint64_t)entries * 4;
			if(size > stream.getLeft()) {
				Log::printf(Log::Error, "ImageStreamBMP::create(): can't read colormap\n");
				return false;
			}
			header.bcColorMap.resize((uint32_t)size);
			if(stream.read(header.bcColorMap.get(), (size_t)size) != size) {
				Log::printf(Log::Error, "ImageStreamBMP::create(): can't read colormap\n");
				return false;
			}
			// the fourth byte is reserved: alpha only when the header declares
			// an alpha mask or it holds more than 0 and 255 (Pillow writes 0 for
			// black, 255 for white)
			bool zeros = true, opaque = true, partial = false;
			for(uint32_t i = 0; i < entries; i++) {
				uint8_t alpha = header.bcColorMap[i * 4 + 3];
				zeros = (zeros && alpha == 0);
				opaque = (opaque && alpha == 255);
				partial = (partial || (alpha != 0 && alpha != 255));
			}
			// An alpha that is 0 throughout or 255 throughout says nothing and is dropped. A mix
			// of just 0 and 255 counts only with an alpha mask, while a single 128 is enough
			// without one.
			header.bcHasColorMapAlpha = !(zeros || opaque) && (header.biAlphaMask != 0 || partial);
		}

		Format format = FormatUnknown;
		Format colormap_format = (header.bcHasColorMapAlpha) ? FormatRGBAu8n : FormatRGBu8n;
		switch(header.biCompression) {
			case CompressionBitFields:
				if(header.biBitCount != 32) {
					Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported bitfield bit count %u\n", header.biBitCount);
					return false;
				}
				// Without an alpha mask the fourth byte is dropped, although a pixel still takes 4
				// bytes in the file.
				format = (header.biAlphaMask) ? FormatRGBAu8n : FormatRGBu8n;
				break;
			case CompressionRGB:
				// Indexed pixels are expanded through the map, so the image takes the map's
				// format. Plain 32-bit pixels keep their fourth byte as alpha whatever the masks
				// say, which matches what save() writes.
				if(header.biBitCount == 1 || header.biBitCount == 4 || header.biBitCount == 8) format = colormap_format;
				else if(header.biBitCount == 32) format = FormatRGBAu8n;
				else if(header.biBitCount == 24) format = FormatRGBu8n;
				else {
					Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported rgb bit count %u\n", header.biBitCount);
					return false;
				}
				break;
			case CompressionRLE8:
				if(header.biBitCount != 8) {
					Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported rle8 bit count %u\n", header.biBitCount);
					return false;
				}
				format = colormap_format;
				break;
			default:
				Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported compression %u\n", header.biCompression);
				return false;
		}

		// in 64 bits: INT_MIN has no 32-bit magnitude
		uint64_t width = (header.biWidth < 0) ? -(int64_t)header.biWidth : header.biWidth;
		// The sign only tells the row order, which load() applies by flipping after the pixels are
		// in place.
		uint64_t height = (header.biHeight < 0) ? -(int64_t)header.biHeight : header.biHeight;
		return image.create2D(format, (uint32_t)width, (uint32_t)height, 1, flags);
	}

	/*
	 */
	bool ImageStreamBMP::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamBMP::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamBMP::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {

		// Taken before create() moves the stream, since bfOffBits and bfSize count from the start
		// of the file.
		size_t start = stream.tell();
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamBMP::load(): can't create image\n");
			return false;
		}
		// The end of the headers and the map, where create() left the stream: 14 + 40 + 1024 =
		// 1078 for a full 8-bit map. A bfOffBits that isn't beyond it, such as zero, is ignored
		// and the pixels are read from here.
		uint64_t data_offset = (uint64_t)FileHeaderSize + header.biSize + header.bcColorMap.size();
		if(header.bfOffBits > data_offset && !stream.seek(start + header.bfOffBits)) {
			Log::printf(Log::Error, "ImageStreamBMP::load(): can't skip header\n");
			image.clear();
			return false;
		}
		// The defaults are the usual file order of blue, green, red and alpha. Map entries have
		// the same order, so these positions serve both direct and indexed pixels.
		uint32_t red = get_component(header.biRedMask, 2);
		uint32_t green = get_component(header.biGreenMask, 1);
		uint32_t blue = get_component(header.biBlueMask, 0);
		uint32_t alpha = get_component(header.biAlphaMask, 3);
		// three bytes have no fourth position
		if(header.biBitCount == 24 && (red > 2 || green > 2 || blue > 2)) {
			// All three go back to the default together, because replacing just one could make two
			// channels read the same byte.
			red = 2;
			green = 1;
			blue = 0;
		}

		uint32_t width = image.getWidth(), height = image.getHeight();
		uint32_t bits = header.biBitCount;
		uint64_t stride = get_stride(width, bits);
		uint64_t whole = stride * height;
		uint64_t position = stream.tell() - start;
		uint64_t left = stream.getLeft();

		// the pixel data up to bfSize; without a usable bfSize the rows the image needs
		uint64_t size = (header.bfSize > position) ? header.bfSize - position : whole;
		// Bytes after the last row are not needed, so a larger bfSize doesn't matter.
		if(size > whole) size = whole;
		bool rle = (header.biCompression == CompressionRLE8);
		// Raw rows must be present in full up to size. Run-length data may be far shorter than the
		// picture, so only one two-byte code is asked for. The whole buffer must also fit the
		// 32-bit size of the array.
		if((!rle && size > left) || (rle && left < 2) || whole > 0xFFFFFFFFu) {
			Log::printf(Log::Error, (rle) ? "ImageStreamBMP::load(): can't read run-length data\n" : "ImageStreamBMP::load(): can't read image data\n");
			image.clear();
			return false;
		}
		// Storage is taken only after the checks above, so a short raw file fails before it.
		if(!image.create2D(image.getFormat(), width, height, 1, (Image::Flags)((flags & ~(Image::FlagNoAllocate | Image::FlagNoClear))))) {
			Log::printf(Log::Error, "ImageStreamBMP::load(): can't create image\n");
			return false;
		}

		Array<uint8_t> data;
		if(rle) {
			// Pixels that the codes skip keep index 0.
			data.resize((uint32_t)whole, (uint8_t)0);
			size = whole;
			uint64_t pos = 0;
			uint64_t row = 0;
			bool status = true;
			// Codes come in pairs of bytes: a count above 0 repeats the value, and a count of 0
			// makes the value an escape. pos is the offset in the padded rows, while row follows
			// only the end-of-line and delta escapes.
			for(;;) {
				uint8_t count = stream.readu8(&status);
				uint8_t value = stream.readu8(&status);
				if(!status) break;
				if(count > 0) {
					// A run that goes past the end of the picture is cut there instead of failing.
					for(uint32_t i = 0; i < count && pos < whole; i++) data[(uint32_t)pos++] = value;
					continue;
				}
				if(value == 0) {
					// End of line: pos goes to the start of the next row, wherever the last run
					// stopped.
					row++;
					pos = row * stride;
				} else if(value == 1) {
					break;
				} else if(value == 2) {
					// Moves right by dx and down by dy without drawing. With a stride of 8, pos 3
					// in row 0 and a delta of 2, 1 give pos 3 + 2 + 8 = 13, which is column 5 of
					// row 1.
					uint8_t dx = stream.readu8(&status);
					uint8_t dy = stream.readu8(&status);
					if(!status) break;
					pos += dx + (uint64_t)dy * stride;
					row += dy;
				} else {
					// From 3 up, the value is a number of literal bytes. Unlike a run, a literal
					// block that doesn't fit is an error, found before the read so that nothing is
					// written past the array.
					if(pos + value > whole) {
						Log::printf(Log::Error, "ImageStreamBMP::load(): invalid run-length data\n");
						return false;
					}
					status = (stream.read(data.get() + pos, value) == value);
					// Literal blocks are padded to an even length: 3 bytes are followed by one
					// that is dropped.
					if(status && (value & 1)) stream.readu8(&status);
					if(!status) break;
					pos += value;
				}
				// Standing exactly at the end is allowed, as after the end-of-line code of the
				// last row. With two rows of 8 bytes, 16 passes and 24 fails.
				if(pos > whole) {
					Log::printf(Log::Error, "ImageStreamBMP::load(): invalid run-length data\n");
					return false;
				}
			}
			// Data that runs out before the end code fails the load, even if each pixel was
			// already set.
			if(!status) {
				Log::printf(Log::Error, "ImageStreamBMP::load(): can't read run-length data\n");
				return false;
			}
		} else {
			// rows past bfSize stay zero
			data.resize((uint32_t)whole, (uint8_t)0);
			if(stream.read(data.get(), (size_t)size) != size) {
				Log::printf(Log::Error, "ImageStreamBMP::load(): can't read image data\n");
				return false;
			}
		}

		// the colour map's entries; indices outside it give black
		const uint8_t *map = header.bcColorMap.get();
		// Whole 4-byte entries. The map can hold fewer than the bit count can address, so each
		// index is compared with this.
		uint32_t entries = header.bcColorMap.size() / 4;
		uint32_t pixel_size = image.getPixelSize();
		bool has_alpha = (pixel_size == 4);
		static const uint8_t black[4] = {};
		// Rows are expanded in file order. The source advances by the padded stride, the image by
		// its tightly packed width.
		for(uint32_t y = 0; y < height; y++) {
			const uint8_t *src = data.get() + stride * y;
			uint8_t *dest = image.getData() + (size_t)pixel_size * width * y;
			for(uint32_t x = 0; x < width; x++, dest += pixel_size) {
				const uint8_t *pixel = nullptr;
				if(bits <= 8) {
					uint32_t index = 0;
					// The leftmost pixel is in the highest bits. At 1 bit, x = 10 reads bit 5 of
					// byte 1; at 4 bits, x = 3 reads the low half of byte 1.
					if(bits == 1) index = (src[x >> 3] >> (7 - (x & 7))) & 1;
					else if(bits == 4) index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
					else index = src[x];
					pixel = (index < entries) ? map + index * 4 : black;
				} else {
					// The step follows the file's pixel size, which can be 4 bytes while the image
					// takes 3.
					pixel = src + (size_t)x * (bits / 8);
				}
				dest[0] = pixel[red];
				dest[1] = pixel[green];
				dest[2] = pixel[blue];
				if(has_alpha) dest[3] = pixel[alpha];
			}
		}

		if(header.biWidth < 0) image.flipX();
		// A positive height means the first row of the file is the bottom one.
		if(header.biHeight > 0) image.flipY();

		return true;
	}

	/*
	 */
	bool ImageStreamBMP::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamBMP::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamBMP::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}
		uint32_t bits = 0;
		// 8-bit RGB and RGBA are the only formats written, without conversion. The file doesn't
		// record which variant it was, so load() gives back the u8n one.
		switch(image.getFormat()) {
			case FormatRGBu8: case FormatRGBu8n: bits = 24; break;
			case FormatRGBAu8: case FormatRGBAu8n: bits = 32; break;
			default:
				Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s image\n", image.getFormatName());
				return false;
		}

		uint32_t width = image.getWidth(), height = image.getHeight();
		uint64_t stride = get_stride(width, bits);
		uint64_t file_size = FileHeaderSize + InfoHeaderSize + stride * height;
		// The file stores its size in 32 bits and its sides as signed numbers. Checked first, so
		// an image that is too large fails before a byte is written. A 2x2 RGB image has a stride
		// of 8 and takes 54 + 16 = 70 bytes.
		bool status = (file_size <= 0xFFFFFFFFu && width <= 0x7FFFFFFFu && height <= 0x7FFFFFFFu);
		status = (status && stream.writeu16(Magic) && stream.writeu32((uint32_t)file_size) && stream.writeu32(0) && stream.writeu32(FileHeaderSize + InfoHeaderSize));
		status = (status && stream.writeu32(InfoHeaderSize) && stream.writei32((int32_t)width) && stream.writei32((int32_t)height));
		status = (status && stream.writeu16(1) && stream.writeu16((uint16_t)bits) && stream.writeu32(CompressionRGB));
		// The remaining fields, from biSizeImage to biClrImportant, may be zero for uncompressed
		// pixels without a map.
		for(uint32_t i = 0; i < 5 && status; i++) status = stream.writeu32(0);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamBMP::save(): can't write header\n");
			return false;
		}

		uint32_t pixel_size = bits / 8;
		Array<uint8_t> row;
		// Zeroed once and reused for each row. The pixels never reach the padding, so it stays
		// zero in the file.
		row.resize((uint32_t)stride, (uint8_t)0);
		for(uint32_t y = 0; y < height && status; y++) {
			// Starts from the last row, because the positive height written above declares a
			// bottom-up file.
			const uint8_t *src = image.getData() + (size_t)pixel_size * width * (height - 1 - y);
			uint8_t *dest = row.get();
			for(uint32_t x = 0; x < width; x++, src += pixel_size, dest += pixel_size) {
				// The image holds red first and the file blue first.
				dest[0] = src[2];
				dest[1] = src[1];
				dest[2] = src[0];
				// Alpha goes into the fourth byte without a mask in the header; load() takes it
				// back from plain 32-bit pixels.
				if(pixel_size == 4) dest[3] = src[3];
			}
			status = (stream.write(row.get(), (size_t)stride) == stride);
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamBMP::save(): can't write image data\n");
			return false;
		}

		return true;
	}

} // namespace Pelk
