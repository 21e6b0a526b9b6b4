// JPEG of any bytes, its markers and EXIF block included; what loads saves.
#include <core/PelkBlob.h>
#include <format/stream/PelkImageJPEG.h>

#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Pelk::Image image = NorvaneFuzz::loadImage(Pelk::image_stream_jpeg, data, size);
	if(image.isAllocated() && image.getDataSize() <= ((size_t)1 << 20)) {
		Pelk::Blob blob;
		if(!Pelk::image_stream_jpeg.save(blob, image, Pelk::Image::FlagNone, 75)) __builtin_trap();
	}
	return 0;
}
