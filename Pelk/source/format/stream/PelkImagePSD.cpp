// PSD stream. Big-endian: the 26-byte header, three sections each behind a
// u32 length (colour mode data, image resources, layers), then u16
// compression, for PackBits a u16 byte count per row of every channel, and
// the channel planes one after the other, rows top to bottom. A PackBits row
// is its byte count exactly, and decodes to the width exactly.
#include <cstring>
#include <utility>

#include <core/PelkArray.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImagePSD.h"

namespace Pelk {

	namespace {

		// 256 entries of three bytes, stored as all reds, then all greens, then all blues.
		constexpr uint32_t ColorMapSize = 768;
		// The longest run or literal that one PackBits header byte can describe.
		constexpr uint32_t MaxRun = 128;

		// Indexed by channel count less one, then by depth_index(): three channels of 16 bits give
		// entry [2][1], FormatRGBu16n.
		constexpr Format channel_formats[4][3] = {
			{ FormatRu8n, FormatRu16n, FormatRf32 }, { FormatRGu8n, FormatRGu16n, FormatRGf32 },
			{ FormatRGBu8n, FormatRGBu16n, FormatRGBf32 }, { FormatRGBAu8n, FormatRGBAu16n, FormatRGBAf32 },
		};

		uint16_t readu16be(Stream &stream, bool &status) { return __builtin_bswap16(stream.readu16(&status)); }
		uint32_t readu32be(Stream &stream, bool &status) { return __builtin_bswap32(stream.readu32(&status)); }
		bool writeu16be(Stream &stream, uint32_t value) { return stream.writeu16(__builtin_bswap16((uint16_t)value)); }
		bool writeu32be(Stream &stream, uint32_t value) { return stream.writeu32(__builtin_bswap32(value)); }

		// Every depth other than 8 and 16 lands on the 32-bit entry, so the depth must be checked
		// before the call, as create() does.
		uint32_t depth_index(uint32_t depth) { return (depth == 8) ? 0 : (depth == 16) ? 1 : 2; }

		// bytes between the reader and a section's end
		bool skip(Stream &stream, uint32_t size) { return (size <= stream.getLeft() && stream.seekCur(size)); }

	} // namespace

	ImageStreamPSD::ImageStreamPSD() : ImageStream(FlagLoadSave, "psd", Magic) {
	}

	/*
	 */
	bool ImageStreamPSD::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		bool status = true;
		// Compared in the stream's own byte order, unlike the fields after it; save() writes it
		// unswapped too.
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamPSD::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "ImageStreamPSD::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		header.version = readu16be(stream, status);
		// Read only to move past them; the values are not checked.
		for(uint16_t &value : header.reserved) value = readu16be(stream, status);
		header.channels = readu16be(stream, status);
		header.rows = readu32be(stream, status);
		header.columns = readu32be(stream, status);
		header.depth = readu16be(stream, status);
		header.mode = readu16be(stream, status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamPSD::create(): can't read header\n");
			return false;
		}
		if(header.version != 1) {
			Log::printf(Log::Error, "ImageStreamPSD::create(): unsupported version %u\n", header.version);
			return false;
		}

		uint32_t channels = header.channels, depth = header.depth, mode = header.mode;
		bool depth_ok = (depth == 8 || depth == 16 || depth == 32);
		Format format = FormatUnknown;
		uint32_t layers = 1;
		// For gray and RGB documents the channel count picks the format, not the mode: a gray
		// document with two channels becomes an RG image, an RGB one with four becomes RGBA. More
		// than four are refused.
		if((mode == ModeGrayscale || mode == ModeRGB) && depth_ok && channels >= 1 && channels <= 4) {
			format = channel_formats[channels - 1][depth_index(depth)];
		} else if(mode == ModeIndexed && depth == 8 && (channels == 1 || channels == 2)) {
			// One channel holds the colour indices, which load() turns into RGB. A second channel
			// becomes alpha.
			format = (channels == 1) ? FormatRGBu8n : FormatRGBAu8n;
		} else if(mode == ModeMultichannel && depth_ok && channels >= 1) {
			// Multichannel documents become a one-component image with a layer for each channel.
			format = (depth == 8) ? FormatRu8n : (depth == 16) ? FormatRu16n : FormatRf32;
			layers = channels;
		}
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "ImageStreamPSD::create(): unsupported format %u %u %u\n", mode, depth, channels);
			return false;
		}
		return image.create2D(format, header.columns, header.rows, layers, flags);
	}

	/*
	 */
	bool ImageStreamPSD::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamPSD::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamPSD::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {

		Header header;
		// No memory is taken yet. The section lengths, the compression and the amount of data left
		// are checked first.
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamPSD::load(): can't create image\n");
			return false;
		}
		// Clears the image on the way out, so a failed load does not leave a partly filled one
		// behind.
		auto fail = [&](const char *message, uint32_t value = 0) {
			Log::printf(Log::Error, message, value);
			image.clear();
			return false;
		};

		// the colour map of indexed documents, zeros where the file holds less
		bool status = true;
		// The length is present in every mode, so it is read and its section passed over for
		// documents without a map too.
		uint32_t map_size = readu32be(stream, status);
		Array<uint8_t> map;
		map.resize(ColorMapSize, (uint8_t)0);
		bool indexed = (header.mode == ModeIndexed);
		if(!status || map_size > stream.getLeft()) return fail("ImageStreamPSD::load(): can't read colormap\n");
		if(indexed) {
			// Takes at most 768 bytes and skips the rest, so a longer section still leaves the
			// stream at the next length.
			uint32_t size = (map_size < ColorMapSize) ? map_size : ColorMapSize;
			if(stream.read(map.get(), size) != size || !skip(stream, map_size - size)) return fail("ImageStreamPSD::load(): can't read colormap\n");
		} else if(!skip(stream, map_size)) {
			return fail("ImageStreamPSD::load(): can't read colormap\n");
		}
		uint32_t section = readu32be(stream, status);
		if(!status || !skip(stream, section)) return fail("ImageStreamPSD::load(): can't skip resources\n");
		section = readu32be(stream, status);
		if(!status || !skip(stream, section)) return fail("ImageStreamPSD::load(): can't skip miscellaneous\n");
		uint32_t compression = readu16be(stream, status);
		// PackBits is accepted for 8-bit samples only, since the row decoder below counts one byte
		// per pixel.
		if(!status || compression > 1 || (compression == 1 && header.depth != 8)) return fail("ImageStreamPSD::load(): unsupported compression %u\n", compression);

		// raw planes, or PackBits that expands two bytes to at most 129
		uint32_t channels = header.channels, width = header.columns, height = header.rows, bytes = header.depth / 8;
		uint64_t plane = (uint64_t)width * height * bytes;
		uint64_t table = (uint64_t)height * channels * 2;
		// A lower bound on the remaining bytes, checked before the large allocations. For PackBits
		// the division rounds up: 1000 decoded bytes give (1000 + 128) / 129 = 8 packets, so 16
		// bytes besides the table.
		uint64_t needed = (compression == 0) ? plane * channels : table + (plane * channels + 128) / 129 * 2;
		if(stream.getLeft() < needed) return fail((compression == 0) ? "ImageStreamPSD::load(): can't read %u channel\n" : "ImageStreamPSD::load(): can't read run-length data\n", 0u);
		Array<uint16_t> counts;
		if(compression == 1) {
			counts.resize((uint32_t)(table / 2));
			if(stream.read(counts.get(), (size_t)table) != table) return fail("ImageStreamPSD::load(): can't read run-length data\n");
			// The table runs channel by channel, so row y of channel c is entry c * height + y.
			for(uint16_t &count : counts) count = __builtin_bswap16(count);
		}
		if(!image.create2D(image.getFormat(), width, height, image.getLayers(), (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::printf(Log::Error, "ImageStreamPSD::load(): can't create image\n");
			return false;
		}

		Array<uint8_t> data, indices;
		// Holds one plane and is reused for every channel.
		data.resize((uint32_t)plane);
		bool multichannel = (header.mode == ModeMultichannel);
		uint32_t pixel_size = image.getPixelSize();
		for(uint32_t c = 0; c < channels; c++) {
			uint8_t *dest = data.get();
			if(compression == 0) {
				if(stream.read(dest, (size_t)plane) != plane) return fail("ImageStreamPSD::load(): can't read %u channel\n", c);
			} else {
				for(uint32_t y = 0; y < height; y++) {
					uint8_t *row = dest + (size_t)y * width;
					// Two counters guard the row: left is the packed bytes still to be read,
					// position the pixels already decoded.
					uint32_t left = counts[c * height + y], position = 0;
					while(left > 0) {
						uint32_t n = stream.readu8(&status);
						left--;
						if(!status) return fail("ImageStreamPSD::load(): can't read run-length data\n");
						// 0x80 is a no-op, as in every PackBits stream
						if(n == 128) continue;
						// A header below 128 announces n + 1 literal bytes, one above it 257 - n
						// copies of the next byte. So 2 means three literals and 254 three copies.
						uint32_t count = (n < 128) ? n + 1 : 257 - n;
						// Keeps position at or below width, so the subtraction cannot wrap and the
						// row is never overrun.
						if(count > width - position) return fail("ImageStreamPSD::load(): invalid run-length data\n");
						uint32_t size = (n < 128) ? count : 1;
						if(size > left || stream.read(row + position, size) != size) return fail("ImageStreamPSD::load(): can't read run-length data\n");
						// The repeated byte has already been read into the row, so one copy fewer
						// is filled in after it.
						if(n > 128) memset(row + position + 1, row[position], count - 1);
						left -= size;
						position += count;
					}
					// A row that ends early would keep bytes of the previous channel in the shared
					// buffer.
					if(position != width) return fail("ImageStreamPSD::load(): invalid run-length data\n");
				}
			}
			// big-endian values
			if(bytes == 2) {
				for(uint64_t i = 0; i < plane; i += 2) std::swap(dest[i], dest[i + 1]);
			} else if(bytes == 4) {
				for(uint64_t i = 0; i < plane; i += 4) {
					std::swap(dest[i], dest[i + 3]);
					std::swap(dest[i + 1], dest[i + 2]);
				}
			}
			if(multichannel) {
				memcpy(image.getData(Slice(0, 1, c, 1, 0, 1)), dest, (size_t)plane);
			} else if(indexed && c == 0) {
				// The indices are set aside because the next channel, alpha, overwrites the shared
				// buffer.
				indices.copy(data);
			} else {
				// The second plane of an indexed document goes to the alpha component. Otherwise
				// the channel number is the component: channel 2 of a 16-bit RGBA image starts at
				// byte 4 and advances 8 bytes per pixel.
				uint32_t component = (indexed) ? 3 : c;
				uint8_t *pixel = image.getData() + component * bytes;
				for(uint64_t i = 0; i < plane; i += bytes, pixel += pixel_size) memcpy(pixel, dest + i, bytes);
			}
		}

		// indices through the map: a map of 256 reds, greens and blues; indices past the map data are black
		if(indexed) {
			// The number of map bytes that came from the file; the rest of the map is zero fill.
			uint32_t valid = (map_size < ColorMapSize) ? map_size : ColorMapSize;
			uint8_t *pixel = image.getData();
			for(uint64_t i = 0; i < plane; i++, pixel += pixel_size) {
				uint32_t index = indices[(uint32_t)i];
				// Blue lies furthest into the map, so this one test covers all three reads. With
				// 600 map bytes, index 87 reaches byte 599 and is the last valid one. Only three
				// bytes are written, so an alpha stored by the loop above is kept.
				if(index + 512 < valid) {
					pixel[0] = map[index];
					pixel[1] = map[index + 256];
					pixel[2] = map[index + 512];
				} else {
					memset(pixel, 0, pixel_size);
				}
			}
		}

		return true;
	}

	/*
	 */
	bool ImageStreamPSD::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamPSD::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		Format format = image.getFormat();
		uint32_t components = image.getComponents();
		// Two-component float images are not accepted for saving.
		bool plain = (image.isu8Format() || image.isu16Format() || (image.isf32Format() && components != 2));
		// A mode still 0 after the choice below means that no document kind fits the image.
		uint32_t mode = 0, channels = 0;
		if(image.hasLayers()) {
			// A layered image is saved only when it has one component, with each layer as one
			// channel of a multichannel document.
			if(format == FormatRu8 || format == FormatRu8n || format == FormatRu16 || format == FormatRu16n || format == FormatRf32) {
				mode = ModeMultichannel;
				channels = image.getLayers();
			}
		} else if(image.isPixelFormat() && plain) {
			// One or two components are saved as gray, the second being an extra channel; three or
			// four are saved as RGB.
			mode = (components <= 2) ? ModeGrayscale : ModeRGB;
			channels = components;
		}
		// The channel count is a 16-bit field in the header, which limits the number of layers.
		if(mode == 0 || channels > 0xFFFF) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): can't save %s image\n", image.getFormatName());
			return false;
		}
		uint32_t bytes = image.getPixelSize() / components;
		uint32_t depth = bytes * 8;
		uint32_t width = image.getWidth(), height = image.getHeight();

		// Fields go out in file order, and the chain stops at the first failed write. The three
		// zeros fill the reserved fields.
		bool status = (stream.writeu32(Magic) && writeu16be(stream, 1) && writeu16be(stream, 0) && writeu16be(stream, 0) && writeu16be(stream, 0));
		status = (status && writeu16be(stream, channels) && writeu32be(stream, height) && writeu32be(stream, width) && writeu16be(stream, depth) && writeu16be(stream, mode));
		if(!status) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): can't write header\n");
			return false;
		}
		// Zero lengths for the colour mode data, the image resources and the layers, which load()
		// reads as empty sections.
		if(!writeu32be(stream, 0) || !writeu32be(stream, 0) || !writeu32be(stream, 0)) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): can't write sections\n");
			return false;
		}
		bool packbits = (depth == 8);
		if(!writeu16be(stream, (packbits) ? 1 : 0)) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): can't write compression\n");
			return false;
		}
		// The row sizes come before the rows in the file but are known only after packing. Zeros
		// hold their place here, and the position is kept for writing the real table later.
		size_t table = stream.tell();
		Array<uint16_t> sizes;
		if(packbits) {
			sizes.resize(height * channels, (uint16_t)0);
			if(stream.write(sizes.get(), sizes.size() * 2) != sizes.size() * 2) {
				Log::printf(Log::Error, "ImageStreamPSD::save(): can't write scanline sizes\n");
				return false;
			}
		}

		uint32_t pixel_size = image.getPixelSize();
		size_t row_size = (size_t)width * bytes;
		Array<uint8_t> row, packed;
		row.resize((uint32_t)row_size);
		// Room for a row made of literals alone, with one header byte per 128: 1000 bytes reserve
		// 1000 + 7 + 2 = 1009.
		packed.reserve((uint32_t)(row_size + row_size / 128 + 2));
		for(uint32_t c = 0; c < channels; c++) {
			for(uint32_t y = 0; y < height; y++) {
				// the channel's row, big-endian
				const uint8_t *src = (mode == ModeMultichannel) ? image.getData(Slice(0, 1, c, 1, 0, 1)) + (size_t)y * row_size : image.getData() + (size_t)y * width * pixel_size + c * bytes;
				// A layer holds its channel alone, so the source moves by one sample; interleaved
				// pixels are crossed a whole pixel at a time.
				uint32_t step = (mode == ModeMultichannel) ? bytes : pixel_size;
				for(uint32_t x = 0; x < width; x++, src += step) {
					// Reverses the bytes of each sample, which for 8-bit samples is a plain copy.
					for(uint32_t b = 0; b < bytes; b++) row[x * bytes + b] = src[bytes - 1 - b];
				}
				if(!packbits) {
					if(stream.write(row.get(), row_size) != row_size) {
						Log::printf(Log::Error, "ImageStreamPSD::save(): can't write %u channel\n", c);
						return false;
					}
					continue;
				}
				packed.clear();
				for(uint32_t x = 0; x < width;) {
					uint32_t run = 1;
					while(x + run < width && run < MaxRun && row[x + run] == row[x]) run++;
					// Two equal bytes cost as much as a run as they do inside a literal, so runs
					// start at three.
					if(run >= 3) {
						// The inverse of the 257 - n in load(): a run of 3 gives 254 and one of
						// 128 gives 129, so the no-op value 128 never appears.
						packed.append((uint8_t)(257 - run));
						packed.append(row[x]);
						x += run;
						continue;
					}
					uint32_t count = 0;
					// Gathers literals until three equal bytes begin. The row 1 2 3 3 3 3 packs as
					// 1, 1, 2 for the literals and 253, 3 for the run. The count is at least 1,
					// because three equal bytes at x were already taken as a run above.
					while(x + count < width && count < MaxRun) {
						uint32_t i = x + count;
						if(i + 2 < width && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
						count++;
					}
					packed.append((uint8_t)(count - 1));
					for(uint32_t i = 0; i < count; i++) packed.append(row[x + i]);
					x += count;
				}
				// The table stores each packed size in 16 bits, so a longer row cannot be recorded
				// and the save fails.
				if(packed.size() > 0xFFFF || stream.write(packed.get(), packed.size()) != packed.size()) {
					Log::printf(Log::Error, "ImageStreamPSD::save(): can't write run-length data\n");
					return false;
				}
				// Kept already swapped, so the table can be written as raw bytes.
				sizes[y + c * height] = __builtin_bswap16((uint16_t)packed.size());
			}
			if(packbits) {
				// Rewrites the whole table after each channel, with zeros for channels still to
				// come, then returns to the end so that the next channel follows the last one.
				size_t end = stream.tell();
				if(!stream.seek(table) || stream.write(sizes.get(), sizes.size() * 2) != sizes.size() * 2 || !stream.seek(end)) {
					Log::printf(Log::Error, "ImageStreamPSD::save(): can't write scanline sizes\n");
					return false;
				}
			}
		}

		return true;
	}

} // namespace Pelk
