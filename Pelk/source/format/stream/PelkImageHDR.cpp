// Radiance HDR stream. Text header lines up to an empty line, a dimension
// line, then scan lines of RGBE pixels: flat (with the old repeat pixel
// 1, 1, 1, n) or, for widths from 8 to 32767, each component run-length
// encoded on its own after the bytes 2, 2, width.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <math/PelkFloat.h>

#include "PelkImageHDR.h"

namespace Pelk {

	namespace {

		constexpr uint32_t MaxLine = 1024;
		constexpr uint32_t MinRleWidth = 8;
		constexpr uint32_t MaxRleWidth = 32767;
		// Limits runs and literals on writing. A run is stored as 128 + count, so the longest
		// gives 255 and still fits one byte.
		constexpr uint32_t MaxRun = 127;

		// One accepted spelling of the dimension line, with the orientation bits that create()
		// copies to Header::flags.
		struct Dimension {
			// The closing %c catches extra text: sscanf() counts it only when a character follows
			// the second number.
			const char *format;
			uint32_t flags;
			// True when the first number is the height: "-Y 480 +X 640" gives height 480 and width
			// 640.
			bool y_first;
		};

		constexpr Dimension dimensions[] = {
			{ "-Y %d +X %d%c", 0x26, true }, { "-Y %d -X %d%c", 0x2A, true }, { "+Y %d +X %d%c", 0x16, true }, { "+Y %d -X %d%c", 0x1A, true },
			{ "+X %d -Y %d%c", 0x25, false }, { "-X %d -Y %d%c", 0x29, false }, { "+X %d +Y %d%c", 0x15, false }, { "-X %d +Y %d%c", 0x19, false },
		};

		// one text line without its line end; false when nothing was left
		bool read_line(Stream &stream, StringStack<MaxLine> &line) {
			// An empty line returns true with line empty, while the end of the stream returns
			// false, so callers can tell the two apart. Carriage returns are dropped, and
			// characters past MaxLine are read but not kept, so the next call still starts on the
			// next line.
			line.clear();
			uint8_t c = 0;
			bool ret = false;
			while(stream.read(&c, 1) == 1) {
				ret = true;
				if(c == '\n') break;
				if(c != '\r' && line.size() < MaxLine) line += (char)c;
			}
			return ret;
		}

		// Shared by load() and save(), so both agree on which widths may be packed. The upper
		// limit keeps the high byte of the width below 128.
		bool is_rle_width(uint32_t width) { return (width >= MinRleWidth && width <= MaxRleWidth); }

	} // namespace

	ImageStreamHDR::ImageStreamHDR() : ImageStream(FlagLoadSave, { "hdr" }, { MagicRadiance, MagicRGBE }) {
	}

	/*
	 */
	bool ImageStreamHDR::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		// Parses the text part for both info() and load(). On success the stream stands at the
		// first byte of the first scan line, where load() goes on reading.
		StringStack<MaxLine> line;
		if(!read_line(stream, line)) {
			Log::printf(Log::Error, "ImageStreamHDR::create(): can't read magic\n");
			return false;
		}
		if(line != "#?RADIANCE" && line != "#?RGBE") {
			Log::printf(Log::Error, "ImageStreamHDR::create(): invalid magic \"%s\"\n", line.get());
			return false;
		}
		// Lines with other keys are skipped. If the stream ends before the empty line, the next
		// read_line() fails too and the missing dimension is reported.
		while(read_line(stream, line) && !line.empty()) {
			if(line.begins("FORMAT=")) {
				const char *name = line.get() + 7;
				if(!strcmp(name, "32-bit_rle_rgbe")) header.format = FormatRGBE;
				else if(!strcmp(name, "32-bit_rle_xyze")) header.format = FormatXYZE;
				else {
					Log::printf(Log::Error, "ImageStreamHDR::create(): unsupported format \"%s\"\n", name);
					return false;
				}
			} else if(line.begins("GAMMA=")) {
				float32_t gamma = String::tof32(line.get() + 6);
				if(gamma > 0.0f) header.gamma = gamma;
			} else if(line.begins("EXPOSURE=")) {
				float32_t exposure = String::tof32(line.get() + 9);
				// Several EXPOSURE lines multiply: 2 and then 0.5 leave 1. Zero and negative
				// values are ignored.
				if(exposure > 0.0f) header.exposure *= exposure;
			}
		}

		if(!read_line(stream, line)) {
			Log::printf(Log::Error, "ImageStreamHDR::create(): can't read dimension\n");
			return false;
		}
		bool found = false;
		for(const Dimension &dimension : dimensions) {
			int32_t first = 0, second = 0;
			char rest = 0;
			// Exactly two conversions means both numbers were read and nothing follows them. A
			// result of 3 is trailing text, and a smaller one is a different axis order or sign.
			if(sscanf(line.get(), dimension.format, &first, &second, &rest) == 2 && first > 0 && second > 0) {
				header.flags = dimension.flags;
				header.height = (uint32_t)((dimension.y_first) ? first : second);
				header.width = (uint32_t)((dimension.y_first) ? second : first);
				found = true;
				break;
			}
		}
		if(!found) {
			Log::printf(Log::Error, "ImageStreamHDR::create(): unsupported dimension %s\n", line.get());
			return false;
		}

		return image.create2D(FormatRGBf16, header.width, header.height, 1, flags);
	}

	/*
	 */
	bool ImageStreamHDR::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamHDR::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamHDR::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {

		// The first create() only describes the image, so the pixel memory is not requested until
		// the stream length has been checked against the height.
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamHDR::load(): can't create image\n");
			return false;
		}
		// every line takes 4 bytes at least
		uint32_t width = header.width, height = header.height;
		// Stops a short stream from causing a large allocation: 1000 lines need at least 4000
		// bytes here.
		if(stream.getLeft() < (uint64_t)height * 4) {
			Log::printf(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", 0u);
			image.clear();
			return false;
		}
		if(!image.create2D(FormatRGBf16, width, height, 1, (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::printf(Log::Error, "ImageStreamHDR::load(): can't create image\n");
			return false;
		}

		// half floats by exponent byte x 256 + mantissa byte
		Array<uint16_t> table;
		// Entries 0 to 255 belong to exponent byte 0 and stay zero, because the loop starts at 1.
		// Pixels with that exponent come out black whatever their mantissas are.
		table.resize(65536, (uint16_t)0);
		for(uint32_t e = 1; e < 256; e++) {
			// 136 is the exponent bias 128 plus 8 for the mantissa's division by 256. With
			// exposure 1, exponent 129 and mantissa 128 give 128.5 / 128 = 1.00390625.
			float32_t scale = header.exposure * ldexpf(1.0f, (int32_t)e - 136);
			for(uint32_t m = 0; m < 256; m++) {
				float32_t value = ((float32_t)m + 0.5f) * scale;
				// 65504 is the largest finite half float, so brighter values are clamped instead
				// of becoming infinity.
				if(value > 65504.0f) value = 65504.0f;
				table[e * 256 + m] = float16_t(value).bits;
			}
		}

		Array<uint8_t> buffer;
		// One line of interleaved RGBE, reused for each line. Both branches below fill all of its
		// pixels before the conversion reads them.
		buffer.resize(width * 4, (uint8_t)0);
		uint8_t *pixels = buffer.get();
		for(uint32_t y = 0; y < height; y++) {
			uint8_t start[4] = {};
			// These 4 bytes are either the run-length marker or the first flat pixel, and only
			// their values tell which.
			if(stream.read(start, 4) != 4) {
				Log::printf(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
				return false;
			}
			// A normalized RGBE colour has a mantissa of 128 or more, so 2, 2 and a third byte
			// below 128 cannot be an ordinary pixel.
			if(is_rle_width(width) && start[0] == 2 && start[1] == 2 && start[2] < 128) {
				// The width is stored high byte first: 1920 is 7, 128, as 7 * 256 + 128 = 1920.
				if(start[2] * 256u + start[3] != width) {
					Log::printf(Log::Error, "ImageStreamHDR::load(): invalid scanline %u %u %u %u\n", start[0], start[1], start[2], start[3]);
					return false;
				}
				// The line holds all red bytes, then all green, blue and exponent bytes. Writing
				// at x * 4 + c interleaves them again.
				for(uint32_t c = 0; c < 4; c++) {
					for(uint32_t x = 0; x < width;) {
						bool status = true;
						uint32_t code = stream.readu8(&status);
						if(!status) {
							Log::printf(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
							return false;
						}
						// a count of 0 makes no progress
						uint32_t count = (code > 128) ? code - 128 : code;
						// Code 131 is a run of 3 and code 3 is 3 literal bytes. Neither may pass
						// the end of the line, and as x is below width here the subtraction cannot
						// wrap.
						if(count == 0 || count > width - x) {
							Log::printf(Log::Error, "ImageStreamHDR::load(): invalid run-length data\n");
							return false;
						}
						if(code > 128) {
							uint8_t value = stream.readu8(&status);
							for(uint32_t i = 0; i < count; i++) pixels[(x + i) * 4 + c] = value;
						} else {
							// Code 128 counts as a literal, so 128 bytes is the most that can
							// arrive.
							uint8_t literal[128];
							status = (stream.read(literal, count) == count);
							for(uint32_t i = 0; i < count && status; i++) pixels[(x + i) * 4 + c] = literal[i];
						}
						if(!status) {
							Log::printf(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
							return false;
						}
						x += count;
					}
				}
			} else {
				// flat pixels; the repeat pixel copies the one before (zeros at the start)
				uint8_t previous[4] = {};
				// Grows by 8 for each repeat pixel in a row, making their counts the digits of one
				// number, low byte first.
				uint32_t shift = 0;
				bool first = true;
				for(uint32_t x = 0; x < width;) {
					uint8_t pixel[4];
					// The first pixel has already been taken from the stream as start, so it is
					// used from there and not read again.
					if(first) memcpy(pixel, start, 4);
					else if(stream.read(pixel, 4) != 4) {
						Log::printf(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
						return false;
					}
					if(pixel[0] == 1 && pixel[1] == 1 && pixel[2] == 1) {
						// Counts of 44 and then 1 in consecutive repeat pixels copy 44 + (1 << 8)
						// = 300 pixels. The 64-bit type and the shift limit of 32 keep the value
						// from overflowing before it is compared with the room left.
						uint64_t count = (uint64_t)pixel[3] << shift;
						if(count > width - x) {
							Log::printf(Log::Error, "ImageStreamHDR::load(): invalid run-length data\n");
							return false;
						}
						for(uint64_t i = 0; i < count; i++, x++) memcpy(pixels + x * 4, previous, 4);
						if(shift < 32) shift += 8;
						first = false;
						continue;
					}
					// An ordinary pixel ends the chain, so the next repeat count starts at its low
					// byte again.
					shift = 0;
					first = false;
					memcpy(pixels + x * 4, pixel, 4);
					memcpy(previous, pixel, 4);
					x++;
				}
			}
			uint16_t *dest = (uint16_t*)image.getData(Origin(0, y, 0), Slice());
			for(uint32_t x = 0; x < width; x++, dest += 3) {
				const uint8_t *pixel = pixels + x * 4;
				// The three colours share one exponent, so they look up the same 256-entry row of
				// the table.
				uint32_t e = (uint32_t)pixel[3] * 256;
				dest[0] = table[e + pixel[0]];
				dest[1] = table[e + pixel[1]];
				dest[2] = table[e + pixel[2]];
			}
		}

		// 0x2A is -Y -X (0x20 + 0x08 + 0x02), 0x16 is +Y +X and 0x1A is +Y -X. Lines stored as -Y
		// +X already run from the top and from the left, so they stay as they are.
		if(header.flags == 0x2A) image.flipX();
		else if(header.flags == 0x16) image.flipY();
		else if(header.flags == 0x1A) {
			image.flipX();
			image.flipY();
		}

		return true;
	}

	/*
	 */
	bool ImageStreamHDR::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamHDR::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamHDR::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}
		Format format = image.getFormat();
		if(format != FormatRGBf16 && format != FormatRGBf32) {
			Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s image\n", image.getFormatName());
			return false;
		}

		uint32_t width = image.getWidth(), height = image.getHeight();
		// The empty line is what ends the header for create(). Exposure 1.0 keeps the table scale
		// in load() neutral, and -Y +X lets rows go out in memory order.
		if(!stream.printf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y %u +X %u\n", height, width)) {
			Log::printf(Log::Error, "ImageStreamHDR::save(): can't write header\n");
			return false;
		}

		Array<uint8_t> line;
		line.resize(width * 4);
		uint8_t *pixels = line.get();
		Array<uint8_t> packed;
		// Literals add one count byte per 127 values at most, so this is enough: 1000 pixels
		// without runs take 4 * (1000 + 8) + 4 = 4036 of the 5004 bytes.
		packed.reserve(width * 5 + 4);
		bool status = true;
		for(uint32_t y = 0; y < height && status; y++) {
			const uint8_t *src = image.getData(Origin(0, y, 0), Slice());
			for(uint32_t x = 0; x < width; x++) {
				float32_t rgb[3];
				if(format == FormatRGBf16) {
					const uint16_t *half = (const uint16_t*)src + x * 3;
					for(uint32_t c = 0; c < 3; c++) rgb[c] = float16_t(half[c]).get();
				} else {
					memcpy(rgb, src + x * 12, 12);
				}
				float32_t v = rgb[0];
				if(rgb[1] > v) v = rgb[1];
				if(rgb[2] > v) v = rgb[2];
				uint8_t *dest = pixels + x * 4;
				// Colours too dark for a useful exponent become four zero bytes, which load()
				// turns into black. This also avoids dividing by zero below.
				if(v > 1e-16f) {
					int32_t e = 0;
					// The brightest component sets the shared exponent, and 255.999 keeps its byte
					// below 256. For (1.0, 0.5, 0) frexpf() gives 0.5 and e = 1, so m is 127.9995
					// and the bytes are 127, 63, 0, 129. Negative components are stored as 0.
					float32_t m = frexpf(v, &e) * 255.999f / v;
					for(uint32_t c = 0; c < 3; c++) dest[c] = (rgb[c] > 0.0f) ? (uint8_t)(int32_t)(m * rgb[c]) : 0;
					dest[3] = (uint8_t)(e + 128);
				} else {
					memset(dest, 0, 4);
				}
			}
			if(!is_rle_width(width)) {
				// Finite colours here are either all zero or have a byte of at least 127, so none
				// can be mistaken for the repeat pixel.
				status = (stream.write(pixels, width * 4) == width * 4);
				continue;
			}
			packed.clear();
			packed.append({ 2, 2, (uint8_t)(width >> 8), (uint8_t)(width & 0xFF) });
			for(uint32_t c = 0; c < 4; c++) {
				for(uint32_t x = 0; x < width;) {
					uint32_t run = 1;
					while(x + run < width && run < MaxRun && pixels[(x + run) * 4 + c] == pixels[x * 4 + c]) run++;
					// A run takes two bytes, so two equal values gain nothing and stay in the
					// literal. Five bytes of 9 become 133, 9.
					if(run >= 3) {
						packed.append((uint8_t)(128 + run));
						packed.append(pixels[x * 4 + c]);
						x += run;
						continue;
					}
					// literal bytes up to the next run of 3
					uint32_t count = 0;
					// The count is at least 1: three equal values at x would already have been
					// taken as a run above. load() depends on this, as it refuses a count of 0.
					while(x + count < width && count < MaxRun) {
						uint32_t i = x + count;
						if(i + 2 < width && pixels[i * 4 + c] == pixels[(i + 1) * 4 + c] && pixels[i * 4 + c] == pixels[(i + 2) * 4 + c]) break;
						count++;
					}
					packed.append((uint8_t)count);
					for(uint32_t i = 0; i < count; i++) packed.append(pixels[(x + i) * 4 + c]);
					x += count;
				}
			}
			status = (stream.write(packed.get(), packed.size()) == packed.size());
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamHDR::save(): can't write scanline\n");
			return false;
		}

		return true;
	}

} // namespace Pelk
