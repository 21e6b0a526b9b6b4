// KTX 1.1 stream. Per level: u32 imageSize, then per layer and face the rows
// (uncompressed rows padded to 4 bytes), each face of a non-array cube padded
// to 4 bytes, the level padded to 4 bytes. imageSize counts one face of a
// non-array cube, else the whole level. Files whose imageSize is the tight
// size of the level are read with tight rows and every slice padded to 4
// bytes, then the level padded again, as older writers of ours did.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageKTX.h"

namespace Pelk {

	namespace {

		struct GLFormat {
			Format format;
			uint16_t internal_format;
			uint16_t format_;
			uint16_t type;
		};

		constexpr GLFormat gl_entries[] = {
			{ FormatRi8, 0x8231, 0x8D94, 0x1400 }, { FormatRu8, 0x8232, 0x8D94, 0x1401 },
			{ FormatRi8n, 0x8F94, 0x1903, 0x1400 }, { FormatRu8n, 0x8229, 0x1903, 0x1401 },
			{ FormatRGi8, 0x8237, 0x8228, 0x1400 }, { FormatRGu8, 0x8238, 0x8228, 0x1401 },
			{ FormatRGi8n, 0x8F95, 0x8227, 0x1400 }, { FormatRGu8n, 0x822B, 0x8227, 0x1401 },
			{ FormatRGBi8, 0x8D8F, 0x8D98, 0x1400 }, { FormatRGBu8, 0x8D7D, 0x8D98, 0x1401 },
			{ FormatRGBi8n, 0x8F96, 0x1907, 0x1400 }, { FormatRGBu8n, 0x8051, 0x1907, 0x1401 }, { FormatRGBu8ns, 0x8C41, 0x1907, 0x1401 },
			{ FormatRGBAi8, 0x8D8E, 0x8D99, 0x1400 }, { FormatRGBAu8, 0x8D7C, 0x8D99, 0x1401 },
			{ FormatRGBAi8n, 0x8F97, 0x1908, 0x1400 }, { FormatRGBAu8n, 0x8058, 0x1908, 0x1401 }, { FormatRGBAu8ns, 0x8C43, 0x1908, 0x1401 },
			{ FormatBGRAu8n, 0x8058, 0x80E1, 0x1401 }, { FormatBGRAu8ns, 0x8C43, 0x80E1, 0x1401 },
			{ FormatRi16, 0x8233, 0x8D94, 0x1402 }, { FormatRu16, 0x8234, 0x8D94, 0x1403 },
			{ FormatRi16n, 0x8F98, 0x1903, 0x1402 }, { FormatRu16n, 0x822A, 0x1903, 0x1403 }, { FormatRf16, 0x822D, 0x1903, 0x140B },
			{ FormatRGi16, 0x8239, 0x8228, 0x1402 }, { FormatRGu16, 0x823A, 0x8228, 0x1403 },
			{ FormatRGi16n, 0x8F99, 0x8227, 0x1402 }, { FormatRGu16n, 0x822C, 0x8227, 0x1403 }, { FormatRGf16, 0x822F, 0x8227, 0x140B },
			{ FormatRGBi16, 0x8D89, 0x8D98, 0x1402 }, { FormatRGBu16, 0x8D77, 0x8D98, 0x1403 },
			{ FormatRGBi16n, 0x8F9A, 0x1907, 0x1402 }, { FormatRGBu16n, 0x8054, 0x1907, 0x1403 }, { FormatRGBf16, 0x881B, 0x1907, 0x140B },
			{ FormatRGBAi16, 0x8D88, 0x8D99, 0x1402 }, { FormatRGBAu16, 0x8D76, 0x8D99, 0x1403 },
			{ FormatRGBAi16n, 0x8F9B, 0x1908, 0x1402 }, { FormatRGBAu16n, 0x805B, 0x1908, 0x1403 }, { FormatRGBAf16, 0x881A, 0x1908, 0x140B },
			{ FormatRi32, 0x8235, 0x8D94, 0x1404 }, { FormatRu32, 0x8236, 0x8D94, 0x1405 }, { FormatRf32, 0x822E, 0x1903, 0x1406 },
			{ FormatRGi32, 0x823B, 0x8228, 0x1404 }, { FormatRGu32, 0x823C, 0x8228, 0x1405 }, { FormatRGf32, 0x8230, 0x8227, 0x1406 },
			{ FormatRGBi32, 0x8D83, 0x8D98, 0x1404 }, { FormatRGBu32, 0x8D71, 0x8D98, 0x1405 }, { FormatRGBf32, 0x8815, 0x1907, 0x1406 },
			{ FormatRGBAi32, 0x8D82, 0x8D99, 0x1404 }, { FormatRGBAu32, 0x8D70, 0x8D99, 0x1405 }, { FormatRGBAf32, 0x8814, 0x1908, 0x1406 },
			// 64-bit values as pairs of 32-bit ones
			{ FormatRi64, 0x823B, 0x8228, 0x1404 }, { FormatRu64, 0x823C, 0x8228, 0x1405 }, { FormatRf64, 0x8230, 0x8227, 0x1406 },
			{ FormatRGi64, 0x8D82, 0x8D99, 0x1404 }, { FormatRGu64, 0x8D70, 0x8D99, 0x1405 }, { FormatRGf64, 0x8814, 0x1908, 0x1406 },
			{ FormatRGBAu4n, 0x8056, 0x1908, 0x8365 }, { FormatRGBu5Au1n, 0x8057, 0x1908, 0x8366 }, { FormatRu5Gu6Bu5n, 0x8D62, 0x1907, 0x8364 },
			{ FormatRGBu10Au2, 0x906F, 0x1908, 0x8368 }, { FormatRGBu10Au2n, 0x8059, 0x1908, 0x8368 }, { FormatRGf11Bf10, 0x8C3A, 0x1907, 0x8C3B },
			{ FormatBC1RGBu8n, 0x83F0, 0, 0 }, { FormatBC1RGBAu8n, 0x83F1, 0, 0 }, { FormatBC2RGBAu8n, 0x83F2, 0, 0 }, { FormatBC3RGBAu8n, 0x83F3, 0, 0 },
			{ FormatBC1RGBu8ns, 0x8C4C, 0, 0 }, { FormatBC1RGBAu8ns, 0x8C4D, 0, 0 }, { FormatBC2RGBAu8ns, 0x8C4E, 0, 0 }, { FormatBC3RGBAu8ns, 0x8C4F, 0, 0 },
			{ FormatBC4Ri8n, 0x8DBC, 0, 0 }, { FormatBC4Ru8n, 0x8DBB, 0, 0 }, { FormatBC5RGi8n, 0x8DBE, 0, 0 }, { FormatBC5RGu8n, 0x8DBD, 0, 0 },
			{ FormatBC6RGBf16s, 0x8E8E, 0, 0 }, { FormatBC6RGBf16u, 0x8E8F, 0, 0 }, { FormatBC7RGBAu8n, 0x8E8C, 0, 0 }, { FormatBC7RGBAu8ns, 0x8E8D, 0, 0 },
			{ FormatEACRi8n, 0x9271, 0, 0 }, { FormatEACRu8n, 0x9270, 0, 0 }, { FormatEACRGi8n, 0x9273, 0, 0 }, { FormatEACRGu8n, 0x9272, 0, 0 },
			{ FormatETC2RGBu8n, 0x9274, 0, 0 }, { FormatETC2RGBu8ns, 0x9275, 0, 0 }, { FormatETC2RGBAu8n, 0x9278, 0, 0 }, { FormatETC2RGBAu8ns, 0x9279, 0, 0 },
			{ FormatETC2RGBu8Au1n, 0x9276, 0, 0 }, { FormatETC2RGBu8Au1ns, 0x9277, 0, 0 },
			{ FormatASTC44RGBAu8n, 0x93B0, 0, 0 }, { FormatASTC44RGBAu8ns, 0x93D0, 0, 0 }, { FormatASTC44RGBAf16, 0x93B0, 0, 0 },
			{ FormatASTC54RGBAu8n, 0x93B1, 0, 0 }, { FormatASTC54RGBAu8ns, 0x93D1, 0, 0 }, { FormatASTC54RGBAf16, 0x93B1, 0, 0 },
			{ FormatASTC55RGBAu8n, 0x93B2, 0, 0 }, { FormatASTC55RGBAu8ns, 0x93D2, 0, 0 }, { FormatASTC55RGBAf16, 0x93B2, 0, 0 },
			{ FormatASTC65RGBAu8n, 0x93B3, 0, 0 }, { FormatASTC65RGBAu8ns, 0x93D3, 0, 0 }, { FormatASTC65RGBAf16, 0x93B3, 0, 0 },
			{ FormatASTC66RGBAu8n, 0x93B4, 0, 0 }, { FormatASTC66RGBAu8ns, 0x93D4, 0, 0 }, { FormatASTC66RGBAf16, 0x93B4, 0, 0 },
			{ FormatASTC85RGBAu8n, 0x93B5, 0, 0 }, { FormatASTC85RGBAu8ns, 0x93D5, 0, 0 }, { FormatASTC85RGBAf16, 0x93B5, 0, 0 },
			{ FormatASTC86RGBAu8n, 0x93B6, 0, 0 }, { FormatASTC86RGBAu8ns, 0x93D6, 0, 0 }, { FormatASTC86RGBAf16, 0x93B6, 0, 0 },
			{ FormatASTC88RGBAu8n, 0x93B7, 0, 0 }, { FormatASTC88RGBAu8ns, 0x93D7, 0, 0 }, { FormatASTC88RGBAf16, 0x93B7, 0, 0 },
		};

		struct GLTables {
			uint16_t internal_formats[NumFormats] = {};
			uint16_t formats[NumFormats] = {};
			uint16_t types[NumFormats] = {};
			constexpr GLTables() {
				for(const GLFormat &entry : gl_entries) {
					internal_formats[entry.format] = entry.internal_format;
					formats[entry.format] = entry.format_;
					types[entry.format] = entry.type;
				}
			}
		};
		constexpr GLTables gl_tables;

		// formats of internal formats without a table entry, by the eight types
		constexpr uint16_t fallback_types[] = { 0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140B };
		constexpr Format fallback_luminance[] = { FormatRi8n, FormatRu8n, FormatRi16n, FormatRu16n, FormatRi32, FormatRu32, FormatRf32, FormatRf16 };
		constexpr Format fallback_rgb[] = { FormatRGBi8n, FormatRGBu8n, FormatRGBi16n, FormatRGBu16n, FormatRGBi32, FormatRGBu32, FormatRGBf32, FormatRGBf16 };
		constexpr Format fallback_rgba[] = { FormatRGBAi8n, FormatRGBAu8n, FormatRGBAi16n, FormatRGBAu16n, FormatRGBAi32, FormatRGBAu32, FormatRGBAf32, FormatRGBAf16 };

		Format get_fallback_format(uint32_t internal_format, uint32_t type) {
			if(internal_format == 0x8D64) return FormatETC2RGBu8n;
			if(internal_format == 0x88EE) return FormatETC2RGBu8ns;
			const Format *formats = nullptr;
			if(internal_format == 0x1909) formats = fallback_luminance;
			else if(internal_format == 0x1907) formats = fallback_rgb;
			else if(internal_format == 0x1908) formats = fallback_rgba;
			if(formats == nullptr) return FormatUnknown;
			for(uint32_t i = 0; i < 8; i++) {
				if(fallback_types[i] == type) return formats[i];
			}
			return FormatUnknown;
		}

		constexpr uint32_t swap32(uint32_t value) { return __builtin_bswap32(value); }

		constexpr uint64_t pad4(uint64_t size) { return (4 - (size & 3)) & 3; }

		// skips bytes by reading, so that streams without seeking work too
		bool skip(Stream &stream, uint64_t size) {
			uint8_t buffer[256];
			while(size) {
				size_t chunk = (size < sizeof(buffer)) ? (size_t)size : sizeof(buffer);
				if(stream.read(buffer, chunk) != chunk) return false;
				size -= chunk;
			}
			return true;
		}

		bool write_zeros(Stream &stream, uint64_t size) {
			static const uint8_t zeros[4] = {};
			return (size == 0 || stream.write(zeros, (size_t)size) == size);
		}

		// the bytes of one row in the file: uncompressed rows padded to 4 bytes
		size_t get_file_stride(const Image &image, uint32_t mipmap) {
			size_t stride = image.getStride(mipmap, 1);
			return (image.isBlockFormat()) ? stride : stride + (size_t)pad4(stride);
		}

		size_t get_rows(const Image &image, uint32_t mipmap) {
			size_t stride = image.getStride(mipmap, 1);
			return image.getMipmapSize(mipmap, 1) / stride;
		}

	} // namespace

	const uint16_t (&ImageStreamKTX::gl_internal_formats)[NumFormats] = gl_tables.internal_formats;
	const uint16_t (&ImageStreamKTX::gl_formats)[NumFormats] = gl_tables.formats;
	const uint16_t (&ImageStreamKTX::gl_types)[NumFormats] = gl_tables.types;

	ImageStreamKTX::ImageStreamKTX() : ImageStream(FlagLoadSave, "ktx", Magic) {
	}

	/*
	 */
	bool ImageStreamKTX::create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t) {

		uint32_t magic[3] = {};
		if(stream.read(magic, sizeof(magic)) != sizeof(magic)) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): can't read magic\n");
			return false;
		}
		bool native = (magic[0] == Magic && magic[1] == Magic1 && magic[2] == Magic2);
		bool swapped = (magic[0] == swap32(Magic) && magic[1] == swap32(Magic1) && magic[2] == swap32(Magic2));
		if(!native && !swapped) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): invalid magic 0x%08x 0x%08x 0x%08x\n", magic[0], magic[1], magic[2]);
			return false;
		}
		bool status = true;
		uint32_t endianness = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): can't read endianness\n");
			return false;
		}
		if(endianness != KTX_ENDIANNESS) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): unsupported endianness 0x%08x\n", endianness);
			return false;
		}
		if(stream.read(&header, sizeof(header)) != sizeof(header)) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): can't read header\n");
			return false;
		}

		// a value shared by several formats gives the lowest-numbered one
		Format format = FormatUnknown;
		for(uint32_t i = 1; i < NumFormats && format == FormatUnknown; i++) {
			if(gl_internal_formats[i] != 0 && gl_internal_formats[i] == header.gl_internal_format) format = (Format)i;
		}
		if(format == FormatUnknown) format = get_fallback_format(header.gl_internal_format, header.gl_type);
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): unsupported internal format 0x%04x\n", header.gl_internal_format);
			return false;
		}

		Image::Type type = Image::Type2D;
		Size size(header.pixel_width, (header.pixel_height) ? header.pixel_height : 1, 1);
		if(header.num_faces == 6) {
			type = Image::TypeCube;
			size.height = header.pixel_width;
		} else if(header.pixel_height != 0 && header.pixel_depth != 0) {
			type = Image::Type3D;
			size.depth = header.pixel_depth;
		}
		uint32_t layers = (header.num_layers) ? header.num_layers : 1;
		if(header.num_mipmaps > 1) flags = flags | Image::FlagMipmaps;
		if(!image.create(type, format, size, layers, flags)) return false;

		if(header.num_mipmaps > image.getMipmaps()) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): invalid image size\n");
			image.clear();
			return false;
		}

		return true;
	}

	/*
	 */
	bool ImageStreamKTX::info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate, offset)) {
			Log::printf(Log::Error, "ImageStreamKTX::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamKTX::load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async*) {

		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate, offset)) {
			Log::printf(Log::Error, "ImageStreamKTX::load(): can't create image\n");
			return false;
		}

		// rows run upwards unless the file says otherwise; blocks are never flipped
		bool flip = !image.isBlockFormat();

		uint64_t left = header.key_values_size;
		while(left > 0) {
			bool status = true;
			uint64_t size = (left >= 4) ? stream.readu32(&status) : 0;
			uint64_t rounded = size + pad4(size);
			if(left < 4 || !status || rounded + 4 > left) {
				Log::printf(Log::Error, "ImageStreamKTX::load(): can't read key value size\n");
				image.clear();
				return false;
			}
			// the key and the start of its value are enough to find the orientation
			char pair[256] = {};
			size_t head = (rounded < sizeof(pair) - 1) ? (size_t)rounded : sizeof(pair) - 1;
			if(stream.read(pair, head) != head || !skip(stream, rounded - head)) {
				Log::printf(Log::Error, "ImageStreamKTX::load(): can't read key value\n");
				image.clear();
				return false;
			}
			if((!strcmp(pair, "KTXOrientation") || !strcmp(pair, "KTXorientation")) && head > 15) {
				for(size_t i = 15; i + 3 <= head; i++) {
					if(pair[i] == 'T' && pair[i + 1] == '=' && pair[i + 2] == 'd') flip = false;
				}
			}
			left -= rounded + 4;
		}

		// one level at least; the levels the file holds must fit in what is left
		uint32_t mipmaps = (header.num_mipmaps) ? header.num_mipmaps : 1;
		uint64_t needed = 0;
		for(uint32_t m = 0; m < mipmaps; m++) needed += 4 + (uint64_t)image.getMipmapSize(m, 1) * image.getLayers() * image.getFaces();
		if(stream.getLeft() < needed) {
			Log::printf(Log::Error, "ImageStreamKTX::load(): can't read image\n");
			image.clear();
			return false;
		}
		Image::Flags allocate = (Image::Flags)(flags & ~(Image::FlagNoAllocate | Image::FlagNoClear));
		if(image.getMipmaps() > 1) allocate = allocate | Image::FlagMipmaps;
		if(mipmaps == image.getMipmaps()) allocate = allocate | Image::FlagNoClear;
		if(!image.create(image.getType(), image.getFormat(), image.getSize(), image.getLayers(), allocate)) {
			Log::printf(Log::Error, "ImageStreamKTX::load(): can't create image\n");
			return false;
		}

		bool single_cube = (image.isCubeType() && image.getLayers() == 1);
		uint32_t slices = image.getLayers() * image.getFaces();
		for(uint32_t m = 0; m < mipmaps; m++) {
			bool status = true;
			uint64_t image_size = stream.readu32(&status);
			if(!status) {
				Log::printf(Log::Error, "ImageStreamKTX::load(): can't read image size\n");
				return false;
			}
			size_t stride = image.getStride(m, 1);
			size_t file_stride = get_file_stride(image, m);
			size_t rows = get_rows(image, m);
			uint64_t tight = image.getMipmapSize(m, 1);
			uint64_t padded = (uint64_t)file_stride * rows;
			if(single_cube) image_size *= 6;
			bool conforming = (image_size == padded * slices);
			if(!conforming && image_size != tight * slices) {
				Log::printf(Log::Error, "ImageStreamKTX::load(): invalid image size\n");
				return false;
			}
			for(uint32_t layer = 0; layer < image.getLayers(); layer++) {
				for(uint32_t face = 0; face < image.getFaces(); face++) {
					uint8_t *data = image.getData(Slice(face, 1, layer, 1, m, 1));
					if(conforming && file_stride != stride) {
						for(size_t y = 0; y < rows && status; y++) status = (stream.read(data + stride * y, stride) == stride && skip(stream, file_stride - stride));
					} else {
						status = (stream.read(data, (size_t)tight) == tight);
					}
					if(!status) {
						Log::printf(Log::Error, "ImageStreamKTX::load(): can't read image\n");
						return false;
					}
					uint64_t padding = (conforming) ? ((single_cube) ? pad4(padded) : 0) : pad4(tight);
					if(!skip(stream, padding)) {
						Log::printf(Log::Error, "ImageStreamKTX::load(): can't skip padding\n");
						return false;
					}
				}
			}
			if(!skip(stream, pad4(image_size))) {
				Log::printf(Log::Error, "ImageStreamKTX::load(): can't skip padding\n");
				return false;
			}
		}

		if(flip) image.flipY();

		return true;
	}

	/*
	 */
	bool ImageStreamKTX::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamKTX::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamKTX::save(): image is not allocated\n");
			return false;
		}
		Format format = image.getFormat();
		if(!isColorFormat(format)) {
			Log::printf(Log::Error, "ImageStreamKTX::save(): can't save %s image\n", image.getFormatName());
			return false;
		}
		if(gl_internal_formats[format] == 0) {
			Log::printf(Log::Error, "ImageStreamKTX::save(): unsupported format %s\n", image.getFormatName());
			return false;
		}

		bool pixels = !image.isBlockFormat();
		Header header = {};
		header.gl_type = gl_types[format];
		header.gl_size = (isPixelFormat(format) && is32BitFormat(format)) ? 4 : (isPixelFormat(format) && is16BitFormat(format)) ? 2 : 1;
		header.gl_format = gl_formats[format];
		header.gl_internal_format = gl_internal_formats[format];
		// block formats name their base format too (RED, RG, RGB or RGBA), which readers require
		static const uint32_t base_formats[5] = { 0, 0x1903, 0x8227, 0x1907, 0x1908 };
		header.gl_base_internal_format = (pixels) ? gl_formats[format] : base_formats[min(getFormatComponents(format), 4u)];
		header.pixel_width = image.getWidth();
		header.pixel_height = image.getHeight();
		header.pixel_depth = (image.is3DType()) ? image.getDepth() : 0;
		header.num_layers = (image.hasLayers()) ? image.getLayers() : 0;
		header.num_faces = image.getFaces();
		header.num_mipmaps = image.getMipmaps();
		header.key_values_size = (pixels) ? 28 : 0;

		const uint32_t identifier[4] = { Magic, Magic1, Magic2, KTX_ENDIANNESS };
		if(stream.write(identifier, sizeof(identifier)) != sizeof(identifier)) {
			Log::printf(Log::Error, "ImageStreamKTX::save(): can't write magic\n");
			return false;
		}
		if(stream.write(&header, sizeof(header)) != sizeof(header)) {
			Log::printf(Log::Error, "ImageStreamKTX::save(): can't write header\n");
			return false;
		}
		// the rows are written top-down, as the image holds them
		if(pixels) {
			static const char orientation[24] = "KTXorientation\0S=r,T=d";
			if(!stream.writeu32(23) || stream.write(orientation, sizeof(orientation)) != sizeof(orientation)) {
				Log::printf(Log::Error, "ImageStreamKTX::save(): can't write orientation\n");
				return false;
			}
		}

		bool single_cube = (image.isCubeType() && image.getLayers() == 1);
		uint32_t slices = image.getLayers() * image.getFaces();
		for(uint32_t m = 0; m < image.getMipmaps(); m++) {
			size_t stride = image.getStride(m, 1);
			size_t file_stride = get_file_stride(image, m);
			size_t rows = get_rows(image, m);
			uint64_t padded = (uint64_t)file_stride * rows;
			uint64_t image_size = (single_cube) ? padded : padded * slices;
			if(image_size > 0xFFFFFFFFu || !stream.writeu32((uint32_t)image_size)) {
				Log::printf(Log::Error, "ImageStreamKTX::save(): can't write image size\n");
				return false;
			}
			for(uint32_t layer = 0; layer < image.getLayers(); layer++) {
				for(uint32_t face = 0; face < image.getFaces(); face++) {
					const uint8_t *data = image.getData(Slice(face, 1, layer, 1, m, 1));
					bool status = true;
					if(file_stride != stride) {
						for(size_t y = 0; y < rows && status; y++) status = (stream.write(data + stride * y, stride) == stride && write_zeros(stream, file_stride - stride));
					} else {
						status = (stream.write(data, (size_t)padded) == padded);
					}
					if(!status) {
						Log::printf(Log::Error, "ImageStreamKTX::save(): can't write image\n");
						return false;
					}
					if(single_cube && !write_zeros(stream, pad4(padded))) {
						Log::printf(Log::Error, "ImageStreamKTX::save(): can't write padding\n");
						return false;
					}
				}
			}
			if(!write_zeros(stream, pad4(image_size))) {
				Log::printf(Log::Error, "ImageStreamKTX::save(): can't write padding\n");
				return false;
			}
		}

		return true;
	}

} // namespace Pelk
