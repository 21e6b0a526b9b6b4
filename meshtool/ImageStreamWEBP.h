// WebP images ("webp", magic "RIFF") through libwebp: 8-bit RGB or RGBA,
// one 2D layer; saving encodes lossy at the given quality.
#pragma once

#include <format/NorvaneImage.h>

struct WebPPicture;

namespace MeshTool {

	class ImageStreamWEBP : public Norvane::ImageStream {
	public:
		ImageStreamWEBP();

		bool info(Norvane::Stream &stream, Norvane::Image &image, Norvane::Image::Flags flags, uint32_t offset, Norvane::Async *async) override;
		bool load(Norvane::Stream &stream, Norvane::Image &image, Norvane::Image::Flags flags, uint32_t offset, Norvane::Async *async) override;
		bool save(Norvane::Stream &stream, const Norvane::Image &image, Norvane::Image::Flags flags, uint32_t quality) override;

	private:
		static int writer(const uint8_t *data, size_t size, const WebPPicture *picture);
	};

} // namespace MeshTool
