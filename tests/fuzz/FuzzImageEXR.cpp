// OpenEXR of any bytes; what loads saves and loads again unchanged.
#include <format/stream/PelkImageEXR.h>

#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Pelk::Image image = NorvaneFuzz::loadImage(Pelk::image_stream_exr, data, size);
	NorvaneFuzz::checkRoundTrip(Pelk::image_stream_exr, image, Pelk::Image::FlagNone);
	return 0;
}
