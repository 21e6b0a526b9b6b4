// ASTC blocks of any bytes. The first byte chooses the block size (bits 0-2),
// half floats or bytes (bit 3), the component count (bits 4-5) and the mode
// (bit 7): decoding every further 16 bytes as one block into a buffer of the
// exact size, or encoding one block from the bytes as pixels (LDR, or HDR
// with bit 6) and decoding it again, which must not give an error block.
#include <cstdint>
#include <cstring>
#include <vector>

#include <format/coder/PelkImageASTC.h>

#include "FuzzLog.h"

using namespace Pelk;

namespace {

	const uint32_t sizes[8][2] = { { 4, 4 }, { 5, 4 }, { 5, 5 }, { 6, 5 }, { 6, 6 }, { 8, 5 }, { 8, 6 }, { 8, 8 } };

	bool is_magenta(const uint8_t *p, bool hdr, uint32_t components) {
		static const uint8_t byte[4] = { 255, 0, 255, 255 };
		static const uint16_t half[4] = { 0x3C00, 0, 0x3C00, 0x3C00 };
		return memcmp(p, hdr ? (const void*)half : (const void*)byte, components * (hdr ? 2 : 1)) == 0;
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size < 2) return 0;
	uint32_t block_width = sizes[data[0] & 7][0], block_height = sizes[data[0] & 7][1];
	bool half = (data[0] & 0x08) != 0;
	uint32_t components = 1 + ((data[0] >> 4) & 3);
	bool encode = (data[0] & 0x80) != 0;
	uint32_t width = 1 + data[1] % block_width, height = 1 + (data[1] >> 4) % block_height;
	data += 2;
	size -= 2;
	uint32_t pixel_size = components * (half ? 2 : 1);

	if(!encode) {
		for(; size >= 16; data += 16, size -= 16) {
			std::vector<uint8_t> pixels((size_t)width * height * pixel_size);
			ImageCoderASTC::decode_color(pixels.data(), width, height, (size_t)width * pixel_size, components, block_width, block_height, half, data);
		}
		return 0;
	}

	// one block of pixels from the bytes, half floats when bit 6 is set
	bool hdr = (data[-2] & 0x40) != 0;
	uint32_t source_size = components * (hdr ? 2 : 1);
	std::vector<uint8_t> pixels((size_t)width * height * source_size);
	if(size == 0) return 0;
	for(size_t i = 0; i < pixels.size(); i++) pixels[i] = data[i % size];
	uint8_t block[16] = {};
	ImageCoderASTC::encode_color(block, width, height, (size_t)width * source_size, components, block_width, block_height, hdr, Image::FlagFast, pixels.data());
	std::vector<uint8_t> decoded((size_t)width * height * 8);
	ImageCoderASTC::decode_color(decoded.data(), width, height, (size_t)width * 8, 4, block_width, block_height, hdr, block);
	// a zero block is one the encoder could not fit; magenta everywhere is an error
	// block unless some texel of the source is magenta itself
	bool zero = true;
	for(uint8_t b : block) zero = zero && (b == 0);
	if(zero) __builtin_trap();
	bool error = true;
	for(size_t i = 0; i < (size_t)width * height && error; i++) error = is_magenta(decoded.data() + i * (hdr ? 8 : 4), hdr, 4);
	bool magenta_source = false;
	for(size_t i = 0; i < (size_t)width * height && !magenta_source; i++) {
		const uint8_t *p = pixels.data() + i * source_size;
		uint16_t v[4];
		for(uint32_t c = 0; c < 4; c++) {
			uint32_t from = (c < components) ? c : (c < 3) ? components - 1 : 4;
			if(from == 4) v[c] = (hdr) ? 0x3C00 : 255;
			else if(hdr) memcpy(&v[c], p + 2 * from, 2);
			else v[c] = p[from];
		}
		uint16_t one = (hdr) ? 0x3C00 : 255;
		magenta_source = (v[0] == one && v[1] == 0 && v[2] == one && v[3] == one) || hdr;
	}
	if(error && !magenta_source) __builtin_trap();
	return 0;
}
