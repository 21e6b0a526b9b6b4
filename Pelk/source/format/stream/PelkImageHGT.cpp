// Height map stream: the size of the stream gives the grid.
#include <cmath>

#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <core/PelkString.h>

#include "PelkImageHGT.h"

namespace Pelk {

	namespace {

		// At 2 bytes a height, 4800 * 6000 * 2 = 57600000 bytes.
		constexpr uint64_t WideTileSize = 57600000;		// 4800 x 6000 heights

		// Rounds down to a whole root. The double can be off by rounding for large values, so the
		// two loops correct it in either direction.
		uint64_t isqrt(uint64_t value) {
			uint64_t ret = (uint64_t)std::sqrt((double)value);
			while(ret * ret > value) ret--;
			while((ret + 1) * (ret + 1) <= value) ret++;
			return ret;
		}

	} // namespace

	ImageStreamHGT::ImageStreamHGT() : ImageStream(FlagLoad, { "hgt", "dem" }) {
	}

	bool ImageStreamHGT::create(Stream &stream, Image &image, Image::Flags flags) {
		uint64_t size = stream.getSize();
		uint64_t side = isqrt(size / 2);
		// Multiplying back proves the grid is square: 2884802 bytes give side 1201, and 2 * 1201 *
		// 1201 matches. Odd sizes fail the same test, and side > 0 refuses an empty stream.
		if(side > 0 && size == 2 * side * side) return image.create2D(FormatRi16n, (uint32_t)side, (uint32_t)side, 1, flags);
		if(size == WideTileSize) return image.create2D(FormatRi16n, 4800, 6000, 1, flags);
		Log::printf(Log::Error, "ImageStreamHGT::create(): invalid image size %s\n", String::fromBytes(size, 2).get());
		return false;
	}

	bool ImageStreamHGT::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		if(!create(stream, image, flags | Image::FlagNoAllocate)) {
			Log::printf(Log::Error, "ImageStreamHGT::info(): can't create image\n");
			return false;
		}
		return true;
	}

	bool ImageStreamHGT::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		// The dimensions come from the stream size, so the memory requested matches it. Clearing
		// is skipped because the read fills everything.
		if(!create(stream, image, flags | Image::FlagNoClear)) {
			Log::printf(Log::Error, "ImageStreamHGT::load(): can't create image\n");
			return false;
		}
		uint8_t *data = image.getData();
		size_t size = image.getDataSize();
		if(stream.read(data, size) != size) {
			Log::printf(Log::Error, "ImageStreamHGT::load(): can't read data\n");
			return false;
		}
		// Swaps each height to little-endian order: bytes 0x01, 0x2C (300) become 0x2C, 0x01.
		for(size_t i = 0; i + 1 < size; i += 2) {
			uint8_t c = data[i];
			data[i] = data[i + 1];
			data[i + 1] = c;
		}
		return true;
	}

} // namespace Pelk
