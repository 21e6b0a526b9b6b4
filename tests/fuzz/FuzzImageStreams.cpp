// The small image streams of any bytes: the first byte picks the stream, the
// rest is the file. What loads and saves again loads to the same bytes
// (the RGBE writer rounds, so its images are only saved).
#include <format/stream/PelkImageARM.h>
#include <format/stream/PelkImageBMP.h>
#include <format/stream/PelkImageDDS.h>
#include <format/stream/PelkImageHDR.h>
#include <format/stream/PelkImageHGT.h>
#include <format/stream/PelkImageICO.h>
#include <format/stream/PelkImageKTX.h>
#include <format/stream/PelkImagePPM.h>
#include <format/stream/PelkImagePSD.h>
#include <format/stream/PelkImageSGI.h>
#include <format/stream/PelkImageTGA.h>

#include "FuzzImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	Pelk::ImageStream *const streams[] = {
		&Pelk::image_stream_dds, &Pelk::image_stream_ktx, &Pelk::image_stream_arm, &Pelk::image_stream_tga, &Pelk::image_stream_bmp,
		&Pelk::image_stream_hdr, &Pelk::image_stream_sgi, &Pelk::image_stream_ppm, &Pelk::image_stream_hgt, &Pelk::image_stream_ico,
		&Pelk::image_stream_psd,
	};
	constexpr size_t count = sizeof(streams) / sizeof(streams[0]);
	if(size == 0) return 0;
	Pelk::ImageStream &stream = *streams[data[0] % count];
	// the info of an icon is its directory entry, the image that of the file it holds
	Pelk::Image image = NorvaneFuzz::loadImage(stream, data + 1, size - 1, 0, &stream != &Pelk::image_stream_ico);
	if(!image.isAllocated() || !(stream.getFlags() & Pelk::ImageStream::FlagSave)) return 0;
	Pelk::Blob blob;
	if(!stream.save(blob, image, Pelk::Image::FlagNone, 0) || &stream == &Pelk::image_stream_hdr) return 0;
	blob.seek(0);
	Pelk::Image again;
	if(!stream.load(blob, again, Pelk::Image::FlagNone, 0, nullptr) || again.compare(image) != 0) __builtin_trap();
	return 0;
}
