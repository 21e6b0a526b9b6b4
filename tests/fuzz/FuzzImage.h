// Shared by the image stream fuzz targets: info, then load of a Blob over the
// input with one stream. Inputs whose info gives more than 4 MiB of image
// data are skipped, so that the memory limit catches only the stream's own
// allocations, and so that a few bytes declaring a large zero-filled image
// (BMP rows past bfSize, ICO bitmaps) don't spend seconds in one run. A
// loaded image must have the layout info gave, but for a stream whose info
// reads only a directory (ICO reports its entry's size).
#pragma once

#include <cstdint>

#include <core/PelkBlob.h>
#include <foundation/PelkImageStream.h>

#include "FuzzLog.h"

namespace NorvaneFuzz {

	constexpr size_t MaxImageSize = (size_t)4 << 20;

	inline bool sameLayout(const Pelk::Image &a, const Pelk::Image &b) {
		return (a.getType() == b.getType() && a.getFormat() == b.getFormat() && a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() &&
			a.getDepth() == b.getDepth() && a.getLayers() == b.getLayers() && a.getMipmaps() == b.getMipmaps());
	}

	/// The loaded image, empty when info or load refused the input or it was skipped.
	inline Pelk::Image loadImage(Pelk::ImageStream &stream, const uint8_t *data, size_t size, uint32_t offset = 0, bool same_layout = true) {
		quiet();
		Pelk::Blob blob(data, size);
		Pelk::Image info;
		if(!stream.info(blob, info, Pelk::Image::FlagNone, offset, nullptr) || info.getDataSize() > MaxImageSize) return Pelk::Image();
		blob.seek(0);
		Pelk::Image image;
		if(!stream.load(blob, image, Pelk::Image::FlagNone, offset, nullptr)) return Pelk::Image();
		if(!image.isAllocated() || (same_layout && !sameLayout(info, image))) __builtin_trap();
		return image;
	}

	/// A loaded image saved by the stream loads again to the same bytes.
	inline void checkRoundTrip(Pelk::ImageStream &stream, const Pelk::Image &image, Pelk::Image::Flags flags) {
		if(!image.isAllocated()) return;
		Pelk::Blob blob;
		if(!stream.save(blob, image, flags, 0)) __builtin_trap();
		blob.seek(0);
		Pelk::Image again;
		if(!stream.load(blob, again, Pelk::Image::FlagNone, 0, nullptr) || again.compare(image) != 0) __builtin_trap();
	}

} // namespace NorvaneFuzz
