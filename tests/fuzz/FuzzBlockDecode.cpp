// BC1 to BC7 blocks of any bytes: the first bytes choose the format, extent,
// type, layers and mipmaps, the rest fill the blocks. The decoded image must
// have the source's layout; in the second mode a small decoded image is
// encoded again with FlagFast and decoded once more.
#include <cstdint>
#include <cstring>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC15.h>
#include <format/coder/PelkImageBC67.h>

#include "FuzzLog.h"

using namespace Pelk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size < 6) return 0;
	static const Format formats[] = {
		FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns, FormatBC2RGBAu8n, FormatBC2RGBAu8ns,
		FormatBC3RGBAu8n, FormatBC3RGBAu8ns, FormatBC4Ri8n, FormatBC4Ru8n, FormatBC5RGi8n, FormatBC5RGu8n,
		FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns,
		FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n, FormatETC2RGBu8n, FormatETC2RGBu8ns,
		FormatETC2RGBAu8n, FormatETC2RGBAu8ns, FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns,
	};
	Format format = formats[data[0] % (sizeof(formats) / sizeof(formats[0]))];
	bool encode = (data[0] & 0x80) != 0;
	Image::Type type = (Image::Type)(Image::Type2D + data[1] % 3);
	Image::Flags flags = (data[1] & 0x80) ? Image::FlagMipmaps : Image::FlagNone;
	uint32_t width = 1 + data[2] % 48, height = 1 + data[3] % 48;
	uint32_t depth = (type == Image::Type3D) ? 1 + data[4] % 6 : 1;
	uint32_t layers = (type == Image::Type3D) ? 1 : 1 + data[5] % 3;
	if(type == Image::TypeCube) height = width;
	data += 6;
	size -= 6;

	Image blocks;
	if(!blocks.create(type, format, Size(width, height, depth), layers, flags)) return 0;
	for(size_t i = 0; i < blocks.getDataSize() && size; i++) blocks.getData()[i] = data[i % size];

	ImageCoder *coder = ImageCoder::get(format);
	if(coder == nullptr) __builtin_trap();
	Image pixels = coder->decode(FormatUnknown, blocks, Image::FlagNone, nullptr);
	if(!pixels.isAllocated() || pixels.getWidth() != width || pixels.getHeight() != height || pixels.getDepth() != depth || pixels.getLayers() != blocks.getLayers() || pixels.getMipmaps() != blocks.getMipmaps()) __builtin_trap();
	if(!encode || width * height * depth * layers * pixels.getFaces() > 16 * 16) return 0;

	static Async async;
	static bool ready = async.init(4, 1024 * 1024);
	if(!ready) return 0;
	Image again = coder->encode(format, pixels, Image::FlagFast, &async);
	if(!again.isAllocated() || again.getDataSize() != blocks.getDataSize()) __builtin_trap();
	if(!coder->decode(FormatUnknown, again, Image::FlagNone, nullptr).isAllocated()) __builtin_trap();
	return 0;
}
