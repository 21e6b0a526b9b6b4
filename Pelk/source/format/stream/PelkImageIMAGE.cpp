// Native image container. Layout, numbers little-endian, varint the stream's
// 32-bit variable-length integer, string a varint length and its bytes:
//   u32 magic "imag", u32 version, u8 type, u8 format, string type name,
//   string format name, varint width, varint height (not for cubes), varint
//   depth (3D only), varint layers, u8 mipmaps,
//   u64 per level: position of the level's marker from the start of this table,
//   per level: u8 marker (level, bit 7 for zlib blocks), one block per layer
//   and face (tight rows, all slices), u8 trailer (level).
// The names let files outlive a renumbering of types or formats.
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageIMAGE.h"

namespace Pelk {

	namespace {

		constexpr uint32_t MaxMipmaps = 256;	// the count is one byte
		constexpr uint8_t CompressedBit = 0x80;

		// deflate codes at most 258 bytes in two bits
		constexpr uint64_t MaxDeflateRatio = 1032;

		// the creation flags of a stored chain
		Image::Flags create_flags(Image::Flags flags, const ImageStreamIMAGE::Header &header) {
			return (header.mipmaps > 1) ? (flags | Image::FlagMipmaps) : flags;
		}

	} // namespace

	ImageStreamIMAGE::ImageStreamIMAGE() : ImageStream(FlagLoadSave, "image", Magic) {
	}

	/*
	 */
	bool ImageStreamIMAGE::create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t &offset) {

		bool status = true;
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		header.version = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't read version\n");
			return false;
		}
		if(!check_version(header.version)) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid version %u\n", header.version);
			return false;
		}

		uint8_t type_number = stream.readu8(&status);
		uint8_t format_number = stream.readu8(&status);
		String type_name = stream.readString(&status);
		String format_name = stream.readString(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't read header\n");
			return false;
		}

		// the stored names win over renumbered type and format numbers
		Image::Type type = Image::TypeUnknown;
		if(type_number >= Image::Type2D && type_number < Image::NumTypes && type_name == Image::getTypeName((Image::Type)type_number)) {
			type = (Image::Type)type_number;
		} else {
			uint32_t found = Image::NumTypes;
			for(uint32_t i = Image::TypeUnknown; i < Image::NumTypes && found == Image::NumTypes; i++) {
				if(type_name == Image::getTypeName((Image::Type)i)) found = i;
			}
			if(found == Image::NumTypes || found == Image::TypeUnknown) {
				Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid type %u %s\n", 0u, type_name.get());
				return false;
			}
			Log::printf(Log::Warning, "ImageStreamIMAGE::create(): restore %s type\n", type_name.get());
			type = (Image::Type)found;
		}

		// the extents stored are those of the named type
		header.width = stream.readu32e(&status);
		header.height = (type == Image::TypeCube) ? header.width : stream.readu32e(&status);
		header.depth = (type == Image::Type3D) ? stream.readu32e(&status) : 1;
		header.layers = stream.readu32e(&status);
		header.mipmaps = stream.readu8(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't read header\n");
			return false;
		}

		Format format = FormatUnknown;
		if((int8_t)format_number >= 1 && format_name == getFormatName((Format)format_number)) {
			format = (Format)format_number;
		} else {
			format = findFormatName(format_name.get());
			if(format == FormatUnknown) {
				Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid format %u %s\n", 0u, format_name.get());
				return false;
			}
			Log::printf(Log::Warning, "ImageStreamIMAGE::create(): restore %s format\n", format_name.get());
		}

		if(header.layers == 0 || header.mipmaps == 0) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid header\n");
			return false;
		}

		// the image from the first wanted level on
		if(offset > header.mipmaps - 1) offset = header.mipmaps - 1;
		Size size(header.width >> offset, header.height >> offset, header.depth >> offset);
		if(size.width == 0) size.width = 1;
		if(size.height == 0) size.height = 1;
		if(size.depth == 0) size.depth = 1;
		if(!image.create(type, format, size, header.layers, create_flags(flags, header))) return false;

		// a stored chain must reach 1x1x1, as the created one does
		if(offset + image.getMipmaps() != header.mipmaps) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid mipmaps %u\n", header.mipmaps);
			image.clear();
			return false;
		}

		return true;
	}

	/*
	 */
	bool ImageStreamIMAGE::info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate, offset)) {
			Log::printf(Log::Error, "ImageStreamIMAGE::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamIMAGE::load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async*) {

		// the layout first: the data is allocated once the stream can hold it
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate, offset)) {
			Log::printf(Log::Error, "ImageStreamIMAGE::load(): can't create image\n");
			return false;
		}
		uint32_t mipmaps = image.getMipmaps();

		// the first wanted level through the offset table
		bool status = true;
		if(offset == 0) {
			status = stream.seekCur((int64_t)mipmaps * 8);
		} else {
			size_t position = stream.tell();
			for(uint32_t i = 0; i < offset; i++) stream.readu64(&status);
			uint64_t entry = stream.readu64(&status);
			status = (status && entry <= SIZE_MAX - position && stream.seek(position + (size_t)entry));
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::load(): can't read offset\n");
			image.clear();
			return false;
		}

		// raw levels take their whole size from the stream, deflated ones a bounded share of it
		uint64_t data_size = image.getDataSize();
		uint8_t first = stream.readu8(&status);
		status = (status && stream.seekCur(-1));
		size_t position = stream.tell();
		uint64_t left = (stream.getSize() > position) ? stream.getSize() - position : 0;
		uint64_t needed = (first & CompressedBit) ? data_size / MaxDeflateRatio : data_size;
		if(!status || left < needed) {
			Log::printf(Log::Error, "ImageStreamIMAGE::load(): can't read %llu bytes of data\n", (unsigned long long)needed);
			image.clear();
			return false;
		}
		Image::Flags allocate = (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear);
		if(!image.create(image.getType(), image.getFormat(), image.getSize(), image.getLayers(), create_flags(allocate, header))) {
			Log::printf(Log::Error, "ImageStreamIMAGE::load(): can't create image\n");
			return false;
		}

		for(uint32_t m = 0; m < mipmaps; m++) {
			uint8_t marker = stream.readu8(&status);
			uint32_t level = marker & ~CompressedBit;
			if(!status || level != offset + m) {
				Log::printf(Log::Error, "ImageStreamIMAGE::load(): invalid mipmap data\n");
				return false;
			}
			size_t size = image.getMipmapSize(m, 1);
			for(uint32_t layer = 0; layer < image.getLayers() && status; layer++) {
				for(uint32_t face = 0; face < image.getFaces() && status; face++) {
					uint8_t *data = image.getData(Slice(face, 1, layer, 1, m, 1));
					if(marker & CompressedBit) status = (stream.readZip(data, size) == size);
					else status = (stream.read(data, size) == size);
				}
			}
			if(stream.readu8(&status) != level || !status) {
				Log::printf(Log::Error, "ImageStreamIMAGE::load(): can't read %u mipmap\n", level);
				return false;
			}
		}

		return true;
	}

	/*
	 */
	bool ImageStreamIMAGE::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamIMAGE::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamIMAGE::save(): image is not allocated\n");
			return false;
		}

		if(!stream.writeu32(Magic)) {
			Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't write magic\n");
			return false;
		}
		uint32_t mipmaps = image.getMipmaps();
		bool status = (stream.writeu32(Version) && stream.writeu8((uint8_t)image.getType()) && stream.writeu8((uint8_t)image.getFormat()));
		status = (status && stream.writeString(image.getTypeName()) && stream.writeString(image.getFormatName()));
		status = (status && stream.writeu32e(image.getWidth()));
		if(!image.isCubeType()) status = (status && stream.writeu32e(image.getHeight()));
		if(image.is3DType()) status = (status && stream.writeu32e(image.getDepth()));
		status = (status && stream.writeu32e(image.getLayers()) && stream.writeu8((uint8_t)mipmaps));
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't write header\n");
			return false;
		}

		// the table is rewritten once the levels are placed
		PELK_ASSERT(mipmaps <= MaxMipmaps, "ImageStreamIMAGE::save(): invalid mipmaps");
		uint64_t offsets[MaxMipmaps] = {};
		size_t table = stream.tell();
		for(uint32_t m = 0; m < mipmaps && status; m++) status = stream.writeu64(0);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't write mipmap offsets\n");
			return false;
		}

		bool compress = ((flags & (Image::FlagFast | Image::FlagBest)) != 0);
		int32_t level = -1;
		if((flags & Image::FlagFast) && !(flags & Image::FlagBest)) level = 1;
		else if((flags & Image::FlagBest) && !(flags & Image::FlagFast)) level = 9;

		for(uint32_t m = 0; m < mipmaps && status; m++) {
			offsets[m] = stream.tell() - table;
			status = stream.writeu8((uint8_t)((compress) ? (m | CompressedBit) : m));
			size_t size = image.getMipmapSize(m, 1);
			for(uint32_t layer = 0; layer < image.getLayers() && status; layer++) {
				for(uint32_t face = 0; face < image.getFaces() && status; face++) {
					const uint8_t *data = image.getData(Slice(face, 1, layer, 1, m, 1));
					if(compress) status = (stream.writeZip(data, size, level) == size);
					else status = (stream.write(data, size) == size);
				}
			}
			status = (status && stream.writeu8((uint8_t)m));
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't write data\n");
			return false;
		}

		// back to the table, then on at the end of the data for a caller that writes more
		size_t end = stream.tell();
		status = stream.seek(table);
		for(uint32_t m = 0; m < mipmaps && status; m++) status = stream.writeu64(offsets[m]);
		if(!status || !stream.seek(end)) {
			Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't update mipmap offsets\n");
			return false;
		}

		return true;
	}

} // namespace Pelk
