// TIFF writer: a little-endian classic file with one directory per layer and
// mipmap level, each level one strip, Deflate with the horizontal predictor
// (raw data with FlagFast). Values that do not fit a directory entry are
// written once at the end of the file and shared by every directory.
#include <cstring>

#include <zlib.h>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageTIFF.h"

namespace Pelk {

	namespace {

		using TIFF = ImageStreamTIFF;

		// positions of the fields a directory fills after its entries
		struct Fields {
			// Stream positions of four-byte value fields, noted by write_entry and later used by
			// write_field; sample_format stays 0 when the directories have no such entry, and
			// save() then skips that write.
			size_t bits_per_sample = 0;
			size_t sample_format = 0;
			size_t resolution_x = 0;
			size_t resolution_y = 0;
			size_t strip_offset = 0;
			size_t strip_size = 0;
		};

		// An entry is 12 bytes: tag, type, count and a four-byte value, so the value field lies 8
		// bytes after its start. A single 16-bit value can go through writeu32 because in
		// little-endian order its low half comes first, where readers look for it.
		bool write_entry(Stream &stream, uint16_t tag, uint16_t type, uint32_t count, uint32_t value, size_t *position = nullptr) {
			if(position) *position = stream.tell() + 8;
			return (stream.writeu16(tag) && stream.writeu16(type) && stream.writeu32(count) && stream.writeu32(value));
		}

		// Patches four bytes already written, then returns to where the stream stood so that
		// callers can go on appending.
		bool write_field(Stream &stream, size_t position, uint32_t value) {
			size_t end = stream.tell();
			return (stream.seek(position) && stream.writeu32(value) && stream.seek(end));
		}

		// 16-bit values written into the value fields (up to two) or once at the end
		bool write_shorts(Stream &stream, const Array<Fields> &fields, size_t Fields::*member, const uint16_t *values, uint32_t count) {
			if(count < 3) {
				// Two 16-bit values fill the field, the first in the low half: two 8-bit
				// components give 8 | 8 << 16 = 0x00080008.
				uint32_t value = values[0] | ((count > 1) ? (uint32_t)values[1] << 16 : 0u);
				for(const Fields &f : fields) {
					if(!write_field(stream, f.*member, value)) return false;
				}
				return true;
			}
			// Three or four values need 6 or 8 bytes, too many for the field, so they go to the
			// current end and each directory's field gets their offset. The limit is tested first
			// because the offset is cast to 32 bits.
			size_t offset = stream.tell();
			if(offset > TIFF::MaxDataSize) return false;
			for(uint32_t i = 0; i < count; i++) {
				if(!stream.writeu16(values[i])) return false;
			}
			for(const Fields &f : fields) {
				if(!write_field(stream, f.*member, (uint32_t)offset)) return false;
			}
			return true;
		}

		bool write_rational(Stream &stream, const Array<Fields> &fields, size_t Fields::*member) {
			// A rational is a 32-bit numerator and denominator, 8 bytes that cannot fit the entry;
			// with the inch unit, 72 / 1 means 72 pixels per inch.
			size_t offset = stream.tell();
			if(offset > TIFF::MaxDataSize || !stream.writeu32(72) || !stream.writeu32(1)) return false;
			for(const Fields &f : fields) {
				if(!write_field(stream, f.*member, (uint32_t)offset)) return false;
			}
			return true;
		}

	} // namespace

	/*
	 */
	bool ImageStreamTIFF::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
		(void)quality;

		PELK_ASSERT(image.isAllocated(), "ImageStreamTIFF::save(): image is not allocated");
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamTIFF::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		Format format = image.getFormat();
		if(!image.isColorFormat() || !image.isPixelFormat() || image.isMixedFormat()) {
			Log::printf(Log::Error, "ImageStreamTIFF::save(): can't save %s image\n", image.getFormatName());
			return false;
		}

		// layout of the samples
		uint32_t components = image.getComponents();
		// Bytes per sample: an RGBA pixel of 8 bytes gives 8 / 4 = 2. Formats that are neither
		// float, signed nor unsigned get 0 below, so the one size check refuses them too.
		uint32_t component_size = image.getPixelSize() / components;
		uint32_t sample_format = 0;
		if(isFloatFormat(format)) sample_format = SampleFloat;
		else if(isSignedFormat(format)) sample_format = SampleSInt;
		else if(!isUnsignedFormat(format)) component_size = 0;
		if(component_size != 1 && component_size != 2 && component_size != 4) {
			Log::printf(Log::Error, "ImageStreamTIFF::save(): can't save %s image\n", image.getFormatName());
			return false;
		}
		bool fast = (flags & Image::FlagFast) != 0;
		// sample_format 0 stands for unsigned data, whose tag is left out since unsigned is the
		// TIFF default. Only such data of 8 or 16 bits is differenced; the rest is compressed as
		// it is.
		bool predictor = (!fast && sample_format == 0 && component_size <= 2);
		bool alpha = (components == 2 || components == 4);
		uint16_t bits_per_sample[4];
		uint16_t sample_formats[4];
		for(uint32_t i = 0; i < components; i++) {
			bits_per_sample[i] = (uint16_t)(component_size * 8);
			sample_formats[i] = (uint16_t)sample_format;
		}

		// header
		if(!stream.writeu32(Magic1)) {
			Log::print(Log::Error, "ImageStreamTIFF::save(): can't write magic\n");
			return false;
		}
		if(!stream.writeu32(8)) {
			Log::print(Log::Error, "ImageStreamTIFF::save(): can't write IFD offset\n");
			return false;
		}

		// directories, layer by layer and level by level
		uint32_t num_layers = image.getLayers();
		uint32_t num_mipmaps = image.getMipmaps();
		uint32_t num_directories = num_layers * num_mipmaps;
		// Must equal the number of write_entry calls below, since both the directory's count field
		// and the position of the next directory come from it. An 8-bit RGBA image with Deflate
		// has 12 + 1 + 1 = 14.
		uint32_t num_entries = 12 + (predictor ? 1 : 0) + (alpha ? 1 : 0) + (sample_format ? 1 : 0);
		Array<Fields> fields(num_directories);
		for(uint32_t i = 0; i < num_directories; i++) {
			uint32_t m = i % num_mipmaps;
			Fields &f = fields[i];
			// Position just past this directory: a 2-byte count, 12 bytes per entry and a 4-byte
			// link. With 14 entries the first one runs from 8 to 8 + 2 + 168 + 4 = 182, where the
			// second starts.
			size_t end = stream.tell() + 2 + (size_t)num_entries * 12 + 4;
			bool status = (end <= MaxDataSize && stream.writeu16((uint16_t)num_entries));
			// TIFF wants the entries sorted by ascending tag, so a new one has to go in at its
			// place in the order and not at the end.
			status = status && write_entry(stream, TagImageWidth, TypeLong, 1, image.getWidth(m));
			status = status && write_entry(stream, TagImageHeight, TypeLong, 1, image.getHeight(m));
			status = status && write_entry(stream, TagBitsPerSample, TypeShort, components, 0, &f.bits_per_sample);
			status = status && write_entry(stream, TagCompression, TypeShort, 1, (fast) ? CompressionNone : CompressionZIP);
			status = status && write_entry(stream, TagPhotometric, TypeShort, 1, (components < 3) ? PhotometricWhite : PhotometricRGB);
			status = status && write_entry(stream, TagStripOffsets, TypeLong, 1, 0, &f.strip_offset);
			status = status && write_entry(stream, TagSamplesPerPixel, TypeShort, 1, components);
			// one strip per level; without the count some readers fall back to a path
			// that premultiplies the colour by alpha
			status = status && write_entry(stream, TagRowsPerStrip, TypeLong, 1, image.getHeight(m));
			status = status && write_entry(stream, TagStripSizes, TypeLong, 1, 0, &f.strip_size);
			status = status && write_entry(stream, TagXResolution, TypeRational, 1, 0, &f.resolution_x);
			status = status && write_entry(stream, TagYResolution, TypeRational, 1, 0, &f.resolution_y);
			status = status && write_entry(stream, TagResolutionUnit, TypeShort, 1, ResolutionInch);
			if(predictor) status = status && write_entry(stream, TagPredictor, TypeShort, 1, PredictorHorizontal);
			// the last sample is unassociated alpha
			if(alpha) status = status && write_entry(stream, TagExtraSamples, TypeShort, 1, 2);
			if(sample_format) status = status && write_entry(stream, TagSampleFormat, TypeShort, components, 0, &f.sample_format);
			status = status && stream.writeu32((i + 1 < num_directories) ? (uint32_t)end : 0u);
			if(!status) {
				Log::print(Log::Error, "ImageStreamTIFF::save(): can't write IFD parameters\n");
				return false;
			}
		}

		// shared values
		if(!write_shorts(stream, fields, &Fields::bits_per_sample, bits_per_sample, components)) {
			Log::print(Log::Error, "ImageStreamTIFF::save(): can't write bits per sample\n");
			return false;
		}
		if(sample_format && !write_shorts(stream, fields, &Fields::sample_format, sample_formats, components)) {
			Log::print(Log::Error, "ImageStreamTIFF::save(): can't write sample format\n");
			return false;
		}
		if(!write_rational(stream, fields, &Fields::resolution_x)) {
			Log::print(Log::Error, "ImageStreamTIFF::save(): can't write x resolution\n");
			return false;
		}
		if(!write_rational(stream, fields, &Fields::resolution_y)) {
			Log::print(Log::Error, "ImageStreamTIFF::save(): can't write y resolution\n");
			return false;
		}

		// strips
		Array<uint8_t> data;
		Array<uint8_t> compressed;
		for(uint32_t i = 0; i < num_directories; i++) {
			// Same order as the directories: with 3 levels, i = 4 is layer 1, level 1.
			uint32_t layer = i / num_mipmaps;
			uint32_t m = i % num_mipmaps;
			const uint8_t *pixels = image.getData(Slice(0, 1, layer, 1, m, 1));
			size_t size = image.getMipmapSize(m);
			size_t offset = stream.tell();
			const uint8_t *strip = pixels;
			size_t strip_size = size;
			if(!fast) {
				if(size > MaxDataSize) {
					Log::print(Log::Error, "ImageStreamTIFF::save(): can't write strip\n");
					return false;
				}
				if(predictor) {
					data.copy(pixels, (uint32_t)size);
					uint32_t width = image.getWidth(m);
					size_t stride = image.getStride(m);
					for(uint32_t y = 0; y < image.getHeight(m); y++) {
						uint8_t *row = data.get() + stride * y;
						if(component_size == 1) {
							// A sample becomes its difference from the same component one pixel to
							// the left, modulo 256. Going from right to left keeps the left
							// neighbour unchanged until it has been used. The RGB pixels 10 20 30
							// and 15 18 36 become 10 20 30 and 5 254 6.
							for(size_t x = (size_t)width * components - 1; x >= components; x--) row[x] = (uint8_t)(row[x] - row[x - components]);
						} else {
							uint16_t *row16 = (uint16_t*)row;
							for(size_t x = (size_t)width * components - 1; x >= components; x--) row16[x] = (uint16_t)(row16[x] - row16[x - components]);
						}
					}
					strip = data.get();
				}
				uLongf bound = compressBound((uLong)size);
				if(bound > MaxDataSize) {
					Log::print(Log::Error, "ImageStreamTIFF::save(): can't write strip\n");
					return false;
				}
				compressed.resize((uint32_t)bound);
				// bound is the buffer's capacity going in and the compressed length coming out,
				// hence its use as the strip size.
				int32_t ret = compress2(compressed.get(), &bound, strip, (uLong)size, Z_DEFAULT_COMPRESSION);
				if(ret != Z_OK) {
					Log::printf(Log::Error, "ImageStreamTIFF::save(): can't compress data %d\n", ret);
					return false;
				}
				strip = compressed.get();
				strip_size = bound;
			}
			// 32-bit offsets and sizes: a file beyond 4 GiB is refused
			bool status = (offset + strip_size <= MaxDataSize);
			// write_field returns to the end, so the strip still lands at the offset taken before
			// the patch.
			status = status && write_field(stream, fields[i].strip_offset, (uint32_t)offset);
			status = status && stream.write(strip, strip_size) == strip_size;
			status = status && write_field(stream, fields[i].strip_size, (uint32_t)strip_size);
			if(!status) {
				Log::print(Log::Error, "ImageStreamTIFF::save(): can't write strip\n");
				return false;
			}
		}

		return true;
	}

} // namespace Pelk
