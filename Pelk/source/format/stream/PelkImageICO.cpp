// ICO stream. u16 0, u16 type (1 icon, 2 cursor), u16 count, 16-byte entries;
// each entry's data is a PNG file or a bitmap without file header whose
// height counts the colour rows and the 1-bit mask rows.
#include <core/PelkBlob.h>
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageICO.h"

namespace Pelk {

	namespace {

		// The largest side an entry can describe, since its size fields are one byte each and 0
		// stands for 256.
		constexpr uint32_t MaxSize = 256;

	} // namespace

	ImageStreamICO::ImageStreamICO() : ImageStream(FlagLoadSave, { "ico", "cur" }, { MagicIcon, MagicCursor }) {
	}

	/*
	 */
	bool ImageStreamICO::create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t &directory) {

		bool status = true;
		// Reads the reserved word and the type together: the words 0 and 1 form 0x00010000, and 0
		// and 2 form 0x00020000.
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamICO::create(): can't read magic\n");
			return false;
		}
		if(magic != MagicIcon && magic != MagicCursor) {
			Log::printf(Log::Error, "ImageStreamICO::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		uint32_t count = stream.readu16(&status);
		bool found = false;
		// A failed read ends the loop, and the status check after it rejects whatever entry was
		// chosen by then.
		for(uint32_t i = 0; i < count && status; i++) {
			Header entry;
			entry.bWidth = stream.readu8(&status);
			entry.bHeight = stream.readu8(&status);
			entry.bColorCount = stream.readu8(&status);
			entry.bReserved = stream.readu8(&status);
			entry.wPlanes = stream.readu16(&status);
			entry.wBitCount = stream.readu16(&status);
			entry.dwBytesInRes = stream.readu32(&status);
			entry.dwImageOffset = stream.readu32(&status);
			// The fields are wider than on disk so that they can hold 256. This must come before
			// the area comparison, or the largest entries would count as empty.
			if(entry.bWidth == 0) entry.bWidth = MaxSize;
			if(entry.bHeight == 0) entry.bHeight = MaxSize;
			// a smaller or shallower entry never replaces; later ones win ties
			bool smaller = (found && entry.bWidth * entry.bHeight < header.bWidth * header.bHeight);
			// A new entry must pass both tests, so the directory order matters: 32x32 at 32 bits
			// followed by 48x48 at 8 bits keeps the first.
			bool lower = (found && entry.wBitCount < header.wBitCount);
			if(!smaller && !lower) {
				header = entry;
				found = true;
			}
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamICO::create(): can't read header\n");
			return false;
		}
		if(!found) {
			Log::printf(Log::Error, "ImageStreamICO::create(): empty image\n");
			return false;
		}
		// Size of the 6-byte header and all entries, so 3 entries give 54. load() uses it as the
		// lowest valid data offset.
		directory = 6 + IcoHeaderSize * count;
		return image.create2D(FormatRGBAu8n, header.bWidth, header.bHeight, 1, flags);
	}

	/*
	 */
	bool ImageStreamICO::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		Header header;
		uint32_t directory = 0;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate, directory)) {
			Log::printf(Log::Error, "ImageStreamICO::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamICO::load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) {

		// Entry offsets count from the start of the icon, which need not be the start of the
		// stream, so the position is kept before create() moves it.
		size_t start = stream.tell();
		Header header;
		uint32_t directory = 0;
		if(!create(stream, header, image, flags | Image::FlagNoAllocate, directory)) {
			Log::printf(Log::Error, "ImageStreamICO::load(): can't create image\n");
			return false;
		}
		image.clear();
		// An offset inside the directory would have entry fields decoded as pixels, so it is
		// refused.
		if(header.dwImageOffset < directory || !stream.seek(start + header.dwImageOffset)) {
			Log::printf(Log::Error, "ImageStreamICO::load(): can't seek to data\n");
			return false;
		}

		bool status = true;
		uint32_t magic = stream.readu32(&status);
		// Steps back over the four bytes just examined, because they belong to the data copied
		// into the blob.
		status = (status && stream.seekCur(-4));
		bool png = (magic == PngMagic);
		// The size is compared with what the stream still holds before the blob reserves memory
		// for it.
		if(!status || header.dwBytesInRes == 0 || header.dwBytesInRes > stream.getLeft()) {
			Log::printf(Log::Error, "ImageStreamICO::load(): can't read image data\n");
			return false;
		}
		Blob blob(stream.getName().get());
		blob.setCapacity(header.dwBytesInRes + BmpHeaderSize);
		// A PNG entry is a complete file and is copied as it is. A bitmap entry lacks the file
		// header that the BMP stream starts with, so its 2 + 4 + 4 + 4 = 14 bytes are written
		// first.
		if(!png) {
			// a file header in front of the bitmap, its data right after the headers
			status = (blob.writeu16(BmpMagic) && blob.writeu32(header.dwBytesInRes + BmpHeaderSize) && blob.writeu32(0) && blob.writeu32(0));
		}
		if(!status || blob.writeStream(stream, header.dwBytesInRes) != header.dwBytesInRes) {
			Log::printf(Log::Error, "ImageStreamICO::load(): can't read image data\n");
			return false;
		}
		// The blob stands at its end after the copy, and the other stream has to read from the
		// beginning.
		blob.seek(0);

		ImageStream *format = ImageStream::get(String((png) ? "png" : "bmp"), 0);
		// The decoder fills image itself, so the pixel format is the one it picks and not the RGBA
		// format create() described.
		if(format == nullptr || !format->load(blob, image, flags, offset, async)) {
			Log::printf(Log::Error, "ImageStreamICO::load(): can't load image\n");
			return false;
		}

		// the colour rows above the mask rows
		if(!png && image.getWidth() >= header.bWidth && image.getHeight() > header.bHeight) {
			// Bitmap rows are normally stored from the bottom up, so the colour rows that come
			// first in the data end up in the lower part of the decoded image. A 32x32 icon
			// decodes as 32x64 and the region starts at row 32, leaving the mask out.
			Image colors = image.getRegion(Region(image.getWidth() - header.bWidth, image.getHeight() - header.bHeight, header.bWidth, header.bHeight));
			image = static_cast<Image&&>(colors);
		}

		return true;
	}

	/*
	 */
	bool ImageStreamICO::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamICO::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamICO::save(): image is not allocated\n");
			return false;
		}
		if(image.getWidth() > MaxSize || image.getHeight() > MaxSize) {
			Log::printf(Log::Error, "ImageStreamICO::save(): can't save %ux%u image\n", image.getWidth(), image.getHeight());
			return false;
		}
		// The PNG is encoded into memory first because the entry in front of it must state its
		// size in bytes.
		ImageStream *format = ImageStream::get(String("png"), 0);
		Blob blob;
		if(format == nullptr || !format->save(blob, image, flags, quality)) {
			Log::printf(Log::Error, "ImageStreamICO::save(): can't save image\n");
			return false;
		}

		// Only a stream name ending in "cur", in upper or lower case, gives a cursor. Other names,
		// or none, give an icon.
		uint32_t type = (stream.getName().extension().lower() == "cur") ? 2 : 1;
		bool status = (stream.writeu16(0) && stream.writeu16((uint16_t)type) && stream.writeu16(1));
		// A side of 256 becomes 0 in the cast, which create() reads back as 256.
		status = (status && stream.writeu8((uint8_t)image.getWidth()) && stream.writeu8((uint8_t)image.getHeight()) && stream.writeu8(0) && stream.writeu8(0));
		status = (status && stream.writeu16(1) && stream.writeu16((uint16_t)(8 * image.getComponents())));
		// The data follows the single entry directly, at offset 6 + 16 = 22.
		status = (status && stream.writeu32((uint32_t)blob.getSize()) && stream.writeu32(6 + IcoHeaderSize));
		if(!status) {
			Log::printf(Log::Error, "ImageStreamICO::save(): can't write header\n");
			return false;
		}
		if(stream.write(blob.getData(), blob.getSize()) != blob.getSize()) {
			Log::printf(Log::Error, "ImageStreamICO::save(): can't write image data\n");
			return false;
		}
		return true;
	}

} // namespace Pelk
