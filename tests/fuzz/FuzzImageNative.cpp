// Native image container of any bytes: from the first level and from the
// third, and what loads from the first saves and loads again unchanged.
#include <format/stream/PelkImageIMAGE.h>

#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Pelk::Image image = NorvaneFuzz::loadImage(Pelk::image_stream_image, data, size);
	NorvaneFuzz::checkRoundTrip(Pelk::image_stream_image, image, Pelk::Image::FlagFast);
	NorvaneFuzz::loadImage(Pelk::image_stream_image, data, size, 2);
	return 0;
}
