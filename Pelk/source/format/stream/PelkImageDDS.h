// DirectDraw Surface files: legacy headers (pixel masks or FourCC codes) and
// the DX10 header with a DXGI format on load, always the DX10 form on save.
// Block data is carried unchanged.
#pragma once

#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamDDS : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 0x20534444,		// "DDS "
			DDSD_CAPS = 1,
			DDSD_HEIGHT = 2,
			DDSD_WIDTH = 4,
			DDSD_PITCH = 8,
			DDSD_PIXELFORMAT = 0x1000,
			DDSD_MIPMAPCOUNT = 0x20000,
			DDSD_LINEARSIZE = 0x80000,
			DDSD_DEPTH = 0x800000,
			DDSCAPS_COMPLEX = 8,
			DDSCAPS_MIPMAP = 0x400000,
			DDSCAPS_TEXTURE = 0x1000,
			DDSCAPS2_CUBEMAP = 0x200,
			DDSCAPS2_CUBEMAP_ALL = 0xFC00,
			DDSCAPS2_VOLUME = 0x200000,
			DDPF_ALPHAPIXELS = 1,
			DDPF_RGB = 0x40,
			DDPF_FOURCC = 4,
			DDS_DIMENSION_1D = 2,
			DDS_DIMENSION_2D = 3,
			DDS_DIMENSION_3D = 4,
			DDS_MISC_TEXTURECUBE = 4,
		};

		struct PixelFormat {
			uint32_t dwSize;
			uint32_t dwFlags;
			uint32_t dwFourCC;
			uint32_t dwBitCount;
			uint32_t dwRBitMask;
			uint32_t dwGBitMask;
			uint32_t dwBBitMask;
			uint32_t dwABitMask;
		};

		struct Header {
			uint32_t dwSize;
			uint32_t dwFlags;
			uint32_t dwHeight;
			uint32_t dwWidth;
			uint32_t dwPitchOrLinearSize;
			uint32_t dwDepth;
			uint32_t dwMipMapCount;
			uint32_t dwReserved1[11];
			PixelFormat ddspf;
			uint32_t dwCaps;
			uint32_t dwCaps2;
			uint32_t dwCaps3;
			uint32_t dwCaps4;
			uint32_t dwReserved2;
		};
		static_assert(sizeof(Header) == 124);

		struct Header10 {
			uint32_t dwDXGIFormat;
			uint32_t dwResourceDimension;
			uint32_t dwMiscFlag;
			uint32_t dwArraySize;
			uint32_t dwMiscFlags2;
		};
		static_assert(sizeof(Header10) == 20);

		ImageStreamDDS();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// The byte index of an 8-bit channel mask, 0xFFFFFFFF for other masks.
		static uint32_t get_component(uint32_t mask);
		/// The DXGI code of each format, 0 where there is none.
		static const uint8_t dxgi_formats[NumFormats];

	private:
		static bool create(Stream &stream, Header &header, Header10 &header10, Image &image, Image::Flags flags, uint32_t offset);
	};

	extern ImageStreamDDS image_stream_dds;

} // namespace Pelk
