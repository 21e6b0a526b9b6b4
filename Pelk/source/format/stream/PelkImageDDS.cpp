// DirectDraw Surface stream. The data follows the headers in the image
// model's own order: layers, then faces, then the mipmap chain.
#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageDDS.h"

namespace Pelk {

	namespace {

		// The first letter goes to the lowest byte, as it stands in the file when the code is read
		// as a little-endian word: "DXT1" gives 0x31545844. The casts to uint8_t keep a char above
		// 127 from spreading its sign over the other bytes.
		constexpr uint32_t fourcc(const char *name) {
			return (uint32_t)(uint8_t)name[0] | ((uint32_t)(uint8_t)name[1] << 8) | ((uint32_t)(uint8_t)name[2] << 16) | ((uint32_t)(uint8_t)name[3] << 24);
		}

		// A code is either four packed letters or a plain small number; both arrive in the same
		// dwFourCC field and are compared as integers.
		struct FourCCFormat {
			uint32_t fourcc;
			Format format;
		};

		// Several codes may lead to one format, as "ATI1" and "BC4U" do, but a code must stand
		// here once: the lookup in create() doesn't stop at a match, so a second entry would
		// override the first.
		constexpr FourCCFormat fourcc_formats[] = {
			{ 34, FormatRGu16n }, { 36, FormatRGBAu16n }, { 111, FormatRf16 }, { 112, FormatRGf16 }, { 113, FormatRGBAf16 },
			{ 114, FormatRf32 }, { 115, FormatRGf32 }, { 116, FormatRGBAf32 },
			{ fourcc("DXT1"), FormatBC1RGBAu8n }, { fourcc("DXT3"), FormatBC2RGBAu8n }, { fourcc("DXT5"), FormatBC3RGBAu8n },
			{ fourcc("ATI1"), FormatBC4Ru8n }, { fourcc("BC4U"), FormatBC4Ru8n }, { fourcc("BC4S"), FormatBC4Ri8n },
			{ fourcc("ATI2"), FormatBC5RGu8n }, { fourcc("BC5U"), FormatBC5RGu8n }, { fourcc("BC5S"), FormatBC5RGi8n },
		};

		// Kept out of the table because it names no format: it tells create() that a second header
		// follows and holds the format code.
		constexpr uint32_t FourCCDX10 = fourcc("DX10");

		// the uncompressed layouts a legacy header describes by its masks
		Format get_mask_format(const ImageStreamDDS::PixelFormat &pf) {
			// The four masks are compared as a set, together with the bit count, so an unlisted
			// combination falls through to FormatUnknown instead of being loaded as something
			// close to it.
			uint32_t r = pf.dwRBitMask, g = pf.dwGBitMask, b = pf.dwBBitMask, a = pf.dwABitMask;
			auto is = [&](uint32_t mr, uint32_t mg, uint32_t mb, uint32_t ma) { return (r == mr && g == mg && b == mb && a == ma); };
			switch(pf.dwBitCount) {
				case 8:
					// Red alone, the same byte repeated in every channel, and alpha alone are all
					// a single stored byte, so they share the one-channel format.
					if(is(0xFF, 0, 0, 0) || is(0xFF, 0xFF, 0xFF, 0xFF) || is(0, 0, 0, 0xFF)) return FormatRu8n;
					break;
				case 16:
					if(is(0xFFFF, 0, 0, 0)) return FormatRu16n;
					if(is(0xFF, 0xFF00, 0, 0) || is(0xFF, 0xFF00, 0xFF, 0xFF00) || is(0xFF, 0, 0, 0xFF00)) return FormatRGu8n;
					if(is(0xF00, 0xF0, 0xF, 0) || is(0xF00, 0xF0, 0xF, 0xF000)) return FormatRGBAu4n;
					if(is(0x7C00, 0x3E0, 0x1F, 0x8000)) return FormatRGBu5Au1n;
					if(is(0xF800, 0x7E0, 0x1F, 0)) return FormatRu5Gu6Bu5n;
					break;
				case 24:
					if(is(0xFF0000, 0xFF00, 0xFF, 0) || is(0xFF, 0xFF00, 0xFF0000, 0)) return FormatRGBu8n;
					break;
				case 32:
					if(is(0xFFFF, 0xFFFF0000, 0, 0)) return FormatRGu16n;
					// Both orders of red and blue are accepted, with or without an alpha mask,
					// though the result names one order. load() reads the masks again and moves
					// the bytes, so an order added here needs masks that get_component() knows.
					if(g == 0xFF00 && ((r == 0xFF0000 && b == 0xFF) || (r == 0xFF && b == 0xFF0000)) && (a == 0 || a == 0xFF000000)) return FormatRGBAu8n;
					if(is(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000) || is(0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000)) return FormatRGBu10Au2n;
					break;
			}
			// create() turns this into an error that prints the bit count and the masks.
			return FormatUnknown;
		}

		// Legacy writers may leave the count at 0, and save() does so for an image without
		// mipmaps; both mean that the base level is there.
		uint32_t get_mipmaps(const ImageStreamDDS::Header &header) {
			return (header.dwMipMapCount == 0) ? 1 : header.dwMipMapCount;
		}

		// the bytes a stream holds after its position
	} // namespace

	// Indexed by Format, so the entries must keep the order of that enumeration: save() looks a
	// code up directly, while create() searches for the code and takes the position as the format.
	const uint8_t ImageStreamDDS::dxgi_formats[NumFormats] = {
		0, 64, 62, 63, 61, 52, 50, 51, 49, 32, 30, 31, 28, 29, 32, 30,		// Unknown to RGBAu8
		31, 28, 29, 87, 91, 59, 57, 58, 56, 54, 38, 36, 37, 35, 34, 14,		// RGBAi8n to RGBi16
		12, 13, 11, 10, 14, 12, 13, 11, 10, 43, 42, 41, 18, 17, 16, 8,		// RGBu16 to RGBi32
		7, 6, 4, 3, 2, 18, 17, 16, 4, 3, 2, 0, 0, 0, 0, 0,		// RGBu32 to RGBAu64
		0, 115, 86, 85, 25, 24, 26, 0, 71, 72, 71, 72, 74, 75, 77, 78,		// RGBAf64 to BC3RGBAu8ns
		81, 80, 84, 83, 96, 95, 98, 99, 0, 0, 0, 0, 0, 0, 0, 0,		// BC4Ri8n to ETC2RGBAu8ns
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,		// ETC2RGBu8Au1n to ASTC66RGBAu8ns
		0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,		// ASTC66RGBAf16 to Df32Su8
	};

	ImageStreamDDS::ImageStreamDDS() : ImageStream(FlagLoadSave, "dds", Magic) {
	}

	// The value for other masks is larger than a pixel's size, so the index test in load() treats
	// a missing channel and an unsupported mask alike. A red mask of 0xFF0000 gives 2, the third
	// byte in memory.
	uint32_t ImageStreamDDS::get_component(uint32_t mask) {
		switch(mask) {
			case 0xFF: return 0;
			case 0xFF00: return 1;
			case 0xFF0000: return 2;
			case 0xFF000000: return 3;
		}
		return 0xFFFFFFFF;
	}

	/*
	 */
	bool ImageStreamDDS::create(Stream &stream, Header &header, Header10 &header10, Image &image, Image::Flags flags, uint32_t) {

		bool status = true;
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		// The bytes go straight into the structure, so its fields must keep the file's order and
		// widths; the size assertion in the class guards the total of 124.
		if(stream.read(&header, sizeof(header)) != sizeof(header)) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): can't read header\n");
			return false;
		}
		if(header.dwSize != sizeof(Header)) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): invalid header size %u\n", header.dwSize);
			return false;
		}
		if(header.ddspf.dwSize != sizeof(PixelFormat)) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): invalid pixelformat size %u\n", header.ddspf.dwSize);
			return false;
		}

		// A legacy file leaves this at zero. The choice of image type below and the channel
		// reordering in load() both use the zeros to recognise a file without the second header.
		header10 = Header10 {};
		Format format = FormatUnknown;
		const PixelFormat &pf = header.ddspf;
		if(pf.dwFlags & DDPF_FOURCC) {
			if(pf.dwFourCC == FourCCDX10) {
				if(stream.read(&header10, sizeof(header10)) != sizeof(header10)) {
					Log::printf(Log::Error, "ImageStreamDDS::create(): can't read header10\n");
					return false;
				}
				// a code shared by several formats gives the highest-numbered one
				for(uint32_t i = NumFormats; i > 1 && format == FormatUnknown; i--) {
					// Zero entries are skipped, so a file with code 0 can't match a format that
					// has no code. Code 28 stands at positions 12 and 17; counting down from the
					// end, 17 is found first and ends the search.
					if(dxgi_formats[i - 1] != 0 && dxgi_formats[i - 1] == header10.dwDXGIFormat) format = (Format)(i - 1);
				}
				if(format == FormatUnknown) {
					Log::printf(Log::Error, "ImageStreamDDS::create(): unsupported dwDXGIFormat %u\n", header10.dwDXGIFormat);
					return false;
				}
			} else {
				for(const FourCCFormat &entry : fourcc_formats) {
					if(entry.fourcc == pf.dwFourCC) format = entry.format;
				}
				if(format == FormatUnknown) {
					Log::printf(Log::Error, "ImageStreamDDS::create(): unsupported dwFourCC 0x%08x\n", pf.dwFourCC);
					return false;
				}
			}
		} else {
			// Without the FourCC flag the masks are the sole description of the pixels.
			format = get_mask_format(pf);
			if(format == FormatUnknown) {
				Log::printf(Log::Error, "ImageStreamDDS::create(): unsupported format %u 0x%08x 0x%08x 0x%08x 0x%08x\n", pf.dwBitCount, pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask, pf.dwABitMask);
				return false;
			}
		}

		// The flag asks the image for a mipmap chain; without it the count check at the end would
		// refuse a file with more than one level.
		if(get_mipmaps(header) > 1) flags = flags | Image::FlagMipmaps;

		Image::Type type = Image::Type2D;
		Size size(header.dwWidth, header.dwHeight, 1);
		uint32_t layers = 1;
		// The second header's dimension is tested before the legacy capability bits, so those bits
		// matter just when it names neither 2D nor 3D, as with the zeroed header of a legacy file.
		if(header10.dwResourceDimension == DDS_DIMENSION_3D) {
			type = Image::Type3D;
			size.depth = header.dwDepth;
		} else if(header10.dwResourceDimension == DDS_DIMENSION_2D) {
			if(header10.dwMiscFlag & DDS_MISC_TEXTURECUBE) {
				type = Image::TypeCube;
				// Faces are square: the height comes from the width, whatever dwHeight says.
				size.height = header.dwWidth;
			}
			// An array size of 0 counts as one layer, since an image needs at least one.
			layers = (header10.dwArraySize == 0) ? 1 : header10.dwArraySize;
		} else if(header.dwCaps2 & DDSCAPS2_CUBEMAP) {
			type = Image::TypeCube;
			size.height = header.dwWidth;
		} else if(header.dwCaps2 & DDSCAPS2_VOLUME) {
			type = Image::Type3D;
			size.depth = header.dwDepth;
		}
		if(!image.create(type, format, size, layers, flags)) return false;

		// a file can't hold levels below 1x1x1
		if(get_mipmaps(header) > image.getMipmaps()) {
			// A 4x4 image has levels of 4, 2 and 1, so a count of 4 is refused. load() relies on
			// this when it asks for the size of every level the header counts. Clearing the image
			// keeps the caller from seeing a layout that was turned down.
			Log::printf(Log::Error, "ImageStreamDDS::create(): invalid mipmap count %u\n", header.dwMipMapCount);
			image.clear();
			return false;
		}

		return true;
	}

	/*
	 */
	bool ImageStreamDDS::info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async*) {
		Header header;
		Header10 header10;
		// The same header path as load(), but the image gets its type, format and size without
		// pixel memory.
		if(!create(stream, header, header10, image, flags | Image::FlagNoAllocate, offset)) {
			Log::printf(Log::Error, "ImageStreamDDS::info(): can't create image\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamDDS::load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async*) {

		// the layout first: the data is allocated once the stream can hold it
		Header header;
		Header10 header10;
		if(!create(stream, header, header10, image, flags | Image::FlagNoClear | Image::FlagNoAllocate, offset)) {
			Log::printf(Log::Error, "ImageStreamDDS::load(): can't create image\n");
			return false;
		}
		uint32_t mipmaps = get_mipmaps(header);
		// True when the file holds as many levels as the image, which lets the data be read in one
		// piece.
		bool whole = (mipmaps == image.getMipmaps());
		uint64_t needed = 0;
		// The sum is kept in 64 bits because the header's sizes are unchecked so far. With one
		// level of 64 bytes per face, a single cube needs 6 * 64 = 384 bytes.
		for(uint32_t m = 0; m < mipmaps; m++) needed += (uint64_t)image.getMipmapSize(m, 1) * image.getLayers() * image.getFaces();
		// Checked before the allocation, so a short file with huge dimensions in its header fails
		// here without claiming the memory.
		if(stream.getLeft() < needed) {
			Log::printf(Log::Error, "ImageStreamDDS::load(): can't read image\n");
			image.clear();
			return false;
		}
		// create() changed just its own copy of the flags, so the mipmap flag is derived again
		// from the image. Clearing is left out because the code below writes the whole buffer,
		// with file data or with zeros.
		Image::Flags allocate = (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear | ((image.getMipmaps() > 1) ? (uint32_t)Image::FlagMipmaps : 0u));
		if(!image.create(image.getType(), image.getFormat(), image.getSize(), image.getLayers(), allocate)) {
			Log::printf(Log::Error, "ImageStreamDDS::load(): can't create image\n");
			return false;
		}

		bool status = true;
		if(whole) {
			// The file and the image share one order of layers, faces and levels, so a single read
			// fills everything.
			status = (stream.read(image.getData(), image.getDataSize()) == image.getDataSize());
		} else {
			// the levels the file holds, zeros for the others
			for(uint32_t layer = 0; layer < image.getLayers() && status; layer++) {
				for(uint32_t face = 0; face < image.getFaces() && status; face++) {
					for(uint32_t m = 0; m < image.getMipmaps() && status; m++) {
						// The stream is read forward without seeking, so the nesting of these
						// loops must follow the file: all levels of a face, then the next face,
						// then the next layer.
						uint8_t *data = image.getData(Slice(face, 1, layer, 1, m, 1));
						size_t size = image.getMipmapSize(m, 1);
						if(m < mipmaps) status = (stream.read(data, size) == size);
						else memset(data, 0, size);
					}
				}
			}
		}
		if(!status) {
			Log::printf(Log::Error, "ImageStreamDDS::load(): can't read image\n");
			return false;
		}

		// legacy 8-bit layouts into R, G, B(, A) order
		Format format = image.getFormat();
		// No FourCC code leads to these two formats, so a zero DXGI code here means that the masks
		// chose the format and can be used for the order.
		if(header10.dwDXGIFormat == 0 && (format == FormatRGBAu8n || format == FormatRGBu8n)) {
			const PixelFormat &pf = header.ddspf;
			uint32_t components[4] = { get_component(pf.dwRBitMask), get_component(pf.dwGBitMask), get_component(pf.dwBBitMask), get_component(pf.dwABitMask) };
			uint32_t size = image.getPixelSize();
			uint32_t channels = image.getComponents();
			uint8_t *data = image.getData();
			size_t pixels = image.getDataSize() / size;
			for(size_t i = 0; i < pixels; i++, data += size) {
				// The pixel is copied first because it is rewritten in place. With masks for B, G,
				// R, A order, bytes 10 20 30 40 become 30 20 10 40; without the copy, the first
				// write would destroy the 10 that the third one needs.
				uint8_t pixel[4] = { data[0], data[1], data[2], (size > 3) ? data[3] : (uint8_t)0 };
				for(uint32_t c = 0; c < channels; c++) {
					// A channel without a usable mask becomes 0, except alpha, which becomes 255
					// so that the image is opaque.
					uint32_t index = components[c];
					if(index < size) data[c] = pixel[index];
					else data[c] = (c == 3) ? 255 : 0;
				}
			}
		}

		return true;
	}

	/*
	 */
	bool ImageStreamDDS::save(Stream &stream, const Image &image, Image::Flags, uint32_t) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamDDS::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): image is not allocated\n");
			return false;
		}
		Format format = image.getFormat();
		if(!isColorFormat(format)) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): can't save %s image\n", image.getFormatName());
			return false;
		}
		// A code in the table isn't enough for a pixel format of three components: is32BitFormat()
		// must accept it too. Block formats need just the code.
		if(dxgi_formats[format] == 0 || (isPixelFormat(format) && image.getComponents() == 3 && !is32BitFormat(format))) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): unsupported format %s\n", image.getFormatName());
			return false;
		}
		bool block = isBlockFormat(format);
		PELK_ASSERT(!block || (image.getBlockWidth() && image.getBlockHeight()), "ImageStreamDDS::save(): unknown image format");

		Header header = {};
		header.dwSize = sizeof(Header);
		// The pitch and linear size flags exclude each other and tell which meaning
		// dwPitchOrLinearSize has below: the stride of a row for pixels, the data size for blocks.
		header.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | ((block) ? DDSD_LINEARSIZE : DDSD_PITCH);
		if(image.is3DType()) header.dwFlags |= DDSD_DEPTH;
		if(image.hasMipmaps()) header.dwFlags |= DDSD_MIPMAPCOUNT;
		header.dwHeight = image.getHeight();
		header.dwWidth = image.getWidth();
		header.dwPitchOrLinearSize = (uint32_t)((block) ? image.getDataSize() : image.getStride(0));
		header.dwDepth = (image.is3DType()) ? image.getDepth() : 0;
		header.dwMipMapCount = (image.hasMipmaps()) ? image.getMipmaps() : 0;
		// Bit count and masks stay 0, since this code sends a reader on to the second header for
		// the format.
		header.ddspf = { sizeof(PixelFormat), DDPF_FOURCC, FourCCDX10, 0, 0, 0, 0, 0 };
		header.dwCaps = (image.hasMipmaps()) ? (DDSCAPS_COMPLEX | DDSCAPS_MIPMAP | DDSCAPS_TEXTURE) : DDSCAPS_TEXTURE;
		if(image.isCubeType()) header.dwCaps2 = DDSCAPS2_CUBEMAP | DDSCAPS2_CUBEMAP_ALL;
		else if(image.is3DType()) header.dwCaps2 = DDSCAPS2_VOLUME;

		Header10 header10 = {};
		header10.dwDXGIFormat = dxgi_formats[format];
		header10.dwResourceDimension = (image.is3DType()) ? DDS_DIMENSION_3D : DDS_DIMENSION_2D;
		header10.dwMiscFlag = (image.isCubeType()) ? (uint32_t)DDS_MISC_TEXTURECUBE : 0u;
		// For a cube this counts whole cubes, not faces; create() reads it back as the number of
		// layers.
		header10.dwArraySize = image.getLayers();

		if(!stream.writeu32(Magic)) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): can't write magic\n");
			return false;
		}
		if(stream.write(&header, sizeof(header)) != sizeof(header)) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): can't write header\n");
			return false;
		}
		if(stream.write(&header10, sizeof(header10)) != sizeof(header10)) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): can't write header10\n");
			return false;
		}
		// The image's memory already has the order of the file, so it is written unchanged in one
		// piece.
		if(stream.write(image.getData(), image.getDataSize()) != image.getDataSize()) {
			Log::printf(Log::Error, "ImageStreamDDS::save(): can't write image\n");
			return false;
		}

		return true;
	}

} // namespace Pelk
