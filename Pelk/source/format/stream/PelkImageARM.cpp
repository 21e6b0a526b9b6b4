// ASTC file stream. Header: u32 magic, u8 block width, height and depth,
// then the image width, height and depth as 24-bit numbers, all
// little-endian. The file says nothing of sRGB or HDR blocks.
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageARM.h"

namespace Pelk {

	namespace {

		// One block footprint in texels and the image format for it.
		struct BlockFormat {
			uint32_t width, height;
			Format format;
		};

		// create() compares width and height as an ordered pair, so 8x5 is accepted and 5x8 is
		// not. A footprint absent from this table, such as 10x10, can't be loaded. All entries are
		// u8n formats, since nothing in the header selects another kind.
		constexpr BlockFormat block_formats[] = {
			{ 4, 4, FormatASTC44RGBAu8n }, { 5, 4, FormatASTC54RGBAu8n }, { 5, 5, FormatASTC55RGBAu8n }, { 6, 5, FormatASTC65RGBAu8n },
			{ 6, 6, FormatASTC66RGBAu8n }, { 8, 5, FormatASTC85RGBAu8n }, { 8, 6, FormatASTC86RGBAu8n }, { 8, 8, FormatASTC88RGBAu8n },
		};

	} // namespace

	ImageStreamARM::ImageStreamARM() : ImageStream(FlagLoadSave, "astc", Magic) {
	}

	// Lowest byte first: 0x00 0x04 0x00 gives 1024. The three reads share the caller's status, so
	// the result counts only once the caller has checked it.
	uint32_t ImageStreamARM::readu24(Stream &stream, bool &status) {
		uint32_t ret = stream.readu8(&status);
		ret |= (uint32_t)stream.readu8(&status) << 8;
		ret |= (uint32_t)stream.readu8(&status) << 16;
		return ret;
	}

	// Bits above the low 24 are dropped without an error, so a caller has to check the range
	// first. The chain stops at the first byte that can't be written.
	bool ImageStreamARM::writeu24(Stream &stream, uint32_t value) {
		return (stream.writeu8((uint8_t)value) && stream.writeu8((uint8_t)(value >> 8)) && stream.writeu8((uint8_t)(value >> 16)));
	}

	/*
	 */
	bool ImageStreamARM::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		// Shared by info() and load(). On success the stream stands right after the 16-byte
		// header, at the first block, and load() reads on from there.
		bool status = true;
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamARM::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "ImageStreamARM::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		header.block_width = stream.readu8(&status);
		header.block_height = stream.readu8(&status);
		header.block_depth = stream.readu8(&status);
		header.width = readu24(stream, status);
		header.height = readu24(stream, status);
		header.depth = readu24(stream, status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamARM::create(): can't read header\n");
			return false;
		}
		Format format = FormatUnknown;
		// The block depth must be 1 even for a 3D image, whose slices are made of flat blocks.
		// With no match the format stays unknown and the file is refused.
		for(const BlockFormat &entry : block_formats) {
			if(entry.width == header.block_width && entry.height == header.block_height && header.block_depth == 1) format = entry.format;
		}
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "ImageStreamARM::create(): unsupported block size %ux%ux%u\n", header.block_width, header.block_height, header.block_depth);
			return false;
		}
		// Depths 0 and 1 both mean a 2D image, so a 3D image of one slice comes back as 2D.
		if(header.depth < 2) return image.create(Image::Type2D, format, Size(header.width, header.height, 1), 1, flags);
		return image.create(Image::Type3D, format, Size(header.width, header.height, header.depth), 1, flags);
	}

	/*
	 */
	bool ImageStreamARM::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamARM::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamARM::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		// The first pass only describes the image, so that its data size can be compared with the
		// stream before memory is taken.
		if(!create(stream, header, image, flags | Image::FlagNoClear | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamARM::load(): can't create image\n");
			return false;
		}
		// A header may claim up to 16777215 texels a side, so a short stream is refused here,
		// ahead of the allocation. For example, 100x50 texels in 8x8 blocks take 13x7 = 91 blocks
		// of 16 bytes, 1456 bytes in all.
		if(stream.getLeft() < image.getDataSize(1)) {
			Log::printf(Log::Error, "ImageStreamARM::load(): can't read image\n");
			image.clear();
			return false;
		}
		// The same description again, now with storage. FlagNoClear can stay set because the read
		// below overwrites the data.
		if(!image.create(image.getType(), image.getFormat(), image.getSize(), 1, (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::printf(Log::Error, "ImageStreamARM::load(): can't create image\n");
			return false;
		}
		if(stream.read(image.getData(), image.getDataSize(1)) != image.getDataSize(1)) {
			Log::printf(Log::Error, "ImageStreamARM::load(): can't read image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamARM::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamARM::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamARM::save(): image is not allocated\n");
			return false;
		}
		if(image.isCubeType()) {
			Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}
		if(!image.isASTCFormat()) {
			Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s image\n", image.getFormatName());
			return false;
		}
		// Block depth is written as 1, the only value create() accepts; the number of slices goes
		// into the image depth instead.
		bool status = stream.writeu32(Magic) && stream.writeu8((uint8_t)image.getBlockWidth()) && stream.writeu8((uint8_t)image.getBlockHeight()) && stream.writeu8(1);
		// Larger sides would lose their upper bits in writeu24(), and the file would then describe
		// a different image.
		status = (status && image.getWidth() <= 0xFFFFFF && image.getHeight() <= 0xFFFFFF);
		status = (status && writeu24(stream, image.getWidth()) && writeu24(stream, image.getHeight()) && writeu24(stream, image.getDepth()));
		if(!status) {
			Log::printf(Log::Error, "ImageStreamARM::save(): can't write header\n");
			return false;
		}
		if(stream.write(image.getData(), image.getDataSize(1)) != image.getDataSize(1)) {
			Log::printf(Log::Error, "ImageStreamARM::save(): can't write image\n");
			return false;
		}
		return true;
	}

} // namespace Pelk
