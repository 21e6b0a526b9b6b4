// OpenEXR chunk encodings: RLE, ZIPS and ZIP with the byte interleave and
// the difference predictor, PXR24 byte planes, and PIZ (value bitmap,
// canonical Huffman coding with a run-length symbol, and the 2D Haar
// wavelet with 14-bit or 16-bit lifting). Every decoder stays inside its
// input and its output.
#include <bit>
#include <cstring>

#include <zlib.h>

#include <core/PelkLog.h>

#include "PelkImageEXR.h"

namespace Pelk {

	namespace {

		using H = ImageStreamEXR;

		/*
		 * Byte interleave and difference predictor
		 */
		void predictor_decode(uint8_t *t, size_t size) {
			// Undoes the differences as a running sum modulo 256, in place. It has to go from left
			// to right because t[i - 1] must already be a decoded value, and the first byte is
			// stored as it is. The bytes 10, 130, 127 become 10, 12, 11.
			for(size_t i = 1; i < size; i++) t[i] = (uint8_t)(t[i - 1] + t[i] - 128);
		}

		// The first half of t holds the bytes of even positions and the second half those of odd
		// positions. With an odd size the first half is one byte longer: for 5 bytes t1 is t + 3,
		// the loop writes two pairs, and the line after it puts t[2] into d[4]. The two buffers
		// must not overlap.
		void interleave_decode(uint8_t *d, const uint8_t *t, size_t size) {
			const uint8_t *t1 = t + (size + 1) / 2;
			for(size_t k = 0; 2 * k + 1 < size; k++) {
				d[2 * k + 0] = t[k];
				d[2 * k + 1] = t1[k];
			}
			if(size & 1) d[size - 1] = t[size / 2];
		}

		void interleave_encode(uint8_t *t, const uint8_t *s, size_t size) {
			size_t half = (size + 1) / 2;
			for(size_t i = 0; i < size; i++) {
				if((i & 1) == 0) t[i >> 1] = s[i];
				else t[half + (i >> 1)] = s[i];
			}
		}

		void predictor_encode(uint8_t *t, size_t size) {
			if(size == 0) return;
			// The original byte is kept in prev because t[i] is overwritten with its difference,
			// while the next difference needs the value before that.
			uint8_t prev = t[0];
			for(size_t i = 1; i < size; i++) {
				uint8_t value = t[i];
				t[i] = (uint8_t)(value - prev + 128);
				prev = value;
			}
		}

		/*
		 * Run-length blocks: a signed count c copies -c bytes (c < 0) or
		 * repeats the next byte c + 1 times
		 */
		bool rle_decode(uint8_t *d, size_t d_size, const uint8_t *s, size_t s_size) {
			const uint8_t *s_end = s + s_size;
			uint8_t *d_end = d + d_size;
			while(s < s_end) {
				int32_t count = (int8_t)*s++;
				// The sign is taken from eight bits and widened before the negation, so a count
				// byte of 128 gives a literal block of 128 bytes without overflow.
				if(count < 0) {
					size_t size = (size_t)-count;
					if((size_t)(s_end - s) < size || (size_t)(d_end - d) < size) return false;
					memcpy(d, s, size);
					s += size;
					d += size;
				} else {
					size_t size = (size_t)count + 1;
					if(s == s_end || (size_t)(d_end - d) < size) return false;
					memset(d, *s++, size);
					d += size;
				}
			}
			// Output that is not filled exactly is an error. Too much input has already failed
			// inside the loop, since a block takes at least one output byte.
			return (d == d_end);
		}

		// Splits the input into blocks of a literal part followed by an optional run. Here s is
		// the start of the block, r the start of the current run of equal bytes and e the scan
		// position. Runs shorter than three bytes stay in the literal part. The bytes 1 2 9 9 9
		// become 254 1 2 and then 2 9.
		void rle_encode(Array<uint8_t> &dest, const uint8_t *t, size_t size) {
			// at most one count byte per 127 bytes more than the input
			dest.resize((uint32_t)(size + size / 127 + 2), false, true);
			uint8_t *d = dest.get();
			size_t s = 0;
			while(s < size) {
				size_t r = s, e = s + 1;
				// The limit keeps a block to 127 bytes, so the literal count and the run count
				// both fit the signed count byte that rle_decode() reads.
				while(e < size && e - s <= 126) {
					if(t[e] != t[r]) {
						if(e - r >= 3) break;
						r = e;
					}
					e++;
				}
				// A run of three or more at the end of the block is cut off the literal part;
				// otherwise the whole block is literal. When the block begins with the run,
				// literal equals s and no literal part is written.
				size_t literal = (e - r >= 3) ? r : e;
				if(literal > s) {
					*d++ = (uint8_t)(256 - (literal - s));
					memcpy(d, t + s, literal - s);
					d += literal - s;
				}
				if(e - r >= 3) {
					*d++ = (uint8_t)(e - r - 1);
					*d++ = t[r];
				}
				s = e;
			}
			dest.resize((uint32_t)(d - dest.get()));
		}

		/*
		 * PXR24: per line and channel, the differences of the samples split
		 * into byte planes, the most significant first
		 */
		uint32_t get_pxr24_size(uint32_t format) {
			// FLOAT samples keep three bytes and lose their lowest eight bits of mantissa; HALF
			// and UINT samples are stored whole.
			return (format == H::FormatHalf) ? 2 : (format == H::FormatFloat) ? 3 : 4;
		}

		// The planes of one channel in one line follow each other, width bytes per plane, and the
		// sum starts again at 0 for each channel of each line. The samples are written with
		// memcpy() because a FLOAT after an odd number of HALF samples is not aligned to four
		// bytes.
		void pxr24_decode(uint8_t *d, const uint8_t *s, const H::Header &header, uint32_t width, uint32_t height) {
			for(uint32_t y = 0; y < height; y++) {
				for(auto it = header.channels.begin(); it; ++it) {
					uint32_t format = it->data.format;
					if(format == H::FormatHalf) {
						const uint8_t *s0 = s, *s1 = s + width;
						uint16_t sum = 0;
						for(uint32_t x = 0; x < width; x++) {
							// The sum wraps modulo 65536, which is how negative differences work:
							// plane bytes 3c 00 followed by ff ff give 0x3c00 and then 0x3bff.
							sum = (uint16_t)(sum + ((uint32_t)s0[x] << 8 | s1[x]));
							memcpy(d, &sum, 2);
							d += 2;
						}
						s += (size_t)width * 2;
					} else {
						const uint8_t *s0 = s, *s1 = s + width, *s2 = s1 + width, *s3 = s2 + width;
						uint32_t sum = 0;
						for(uint32_t x = 0; x < width; x++) {
							uint32_t diff = (uint32_t)s0[x] << 24 | (uint32_t)s1[x] << 16 | (uint32_t)s2[x] << 8;
							// For FLOAT there is no fourth plane and s3 already points at the next
							// channel, so it is read for UINT alone. The low byte of a FLOAT stays
							// 0.
							if(format == H::FormatUInt) diff |= s3[x];
							sum += diff;
							memcpy(d, &sum, 4);
							d += 4;
						}
						s += (size_t)width * get_pxr24_size(format);
					}
				}
			}
		}

		/*
		 * Huffman decoding: a bit buffer fed most significant bit first
		 */
		struct Bits {
			// The unread bits are the lowest lc bits of c. Bits above them are old, already used
			// data, so each reader shifts by what remains in lc and masks the result.
			uint64_t c = 0;
			int32_t lc = 0;
			const uint8_t *s;
			const uint8_t *s_end;

			bool fill() {
				if(s >= s_end) return false;
				c = (c << 8) | *s++;
				lc += 8;
				return true;
			}

			// whole bytes up to at least 56 bits while the data lasts; lc < 32
			void refill() {
				if(s_end - s >= 8) {
					// the next 8 bytes, the first one highest
					uint64_t word;
					memcpy(&word, s, 8);
					if constexpr(std::endian::native == std::endian::little) word = __builtin_bswap64(word);
					// With lc below 32 this is 4 to 7 bytes, so the shift of word stays between 8
					// and 32 and the buffer ends with 56 to 63 bits. For lc = 10, six bytes are
					// added and 58 bits are held.
					uint32_t bytes = (uint32_t)(63 - lc) >> 3;
					c = (c << (bytes * 8)) | (word >> (64 - bytes * 8));
					lc += (int32_t)bytes * 8;
					s += bytes;
				} else {
					// Near the end an 8-byte read would pass s_end, so the bytes are taken one by
					// one. A result below 56 bits therefore means that the input is used up.
					while(lc <= 56 && fill()) {
					}
				}
			}
		};

		enum HuffmanResult : uint32_t {
			HuffmanOk = 0,
			HuffmanTooMuch,
			HuffmanEndOfData,
			HuffmanInvalidCode,
		};

		// a symbol: the run code repeats the previous value
		inline HuffmanResult put_symbol(uint32_t symbol, uint32_t run, Bits &bits, uint16_t *begin, uint16_t *&d, const uint16_t *d_end) {
			if(symbol == run) {
				// The repeat count is the eight bits after the run code. One fill() is enough to
				// complete them, whatever lc was.
				if(bits.lc < 8 && !bits.fill()) return HuffmanEndOfData;
				bits.lc -= 8;
				uint32_t count = (uint32_t)(bits.c >> bits.lc) & 0xff;
				if(count > (size_t)(d_end - d)) return HuffmanTooMuch;
				// nothing to repeat before the first value
				if(d == begin) return (count) ? HuffmanInvalidCode : HuffmanOk;
				uint16_t value = d[-1];
				// Four copies of the value in one word, 0x1234 giving 0x1234123412341234. The
				// copies are equal, so the byte order of the machine does not matter. The
				// four-value loop stops before it could write past end, and the last one to three
				// values are written singly.
				uint64_t four = value * 0x0001000100010001ull;
				uint16_t *end = d + count;
				for(; d + 4 <= end; d += 4) memcpy(d, &four, 8);
				for(; d < end; d++) *d = value;
				return HuffmanOk;
			}
			if(d >= d_end) return HuffmanTooMuch;
			*d++ = (uint16_t)symbol;
			return HuffmanOk;
		}

		bool huffman_result(HuffmanResult result) {
			if(result == HuffmanOk) return true;
			if(result == HuffmanTooMuch) Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): too much data\n");
			else if(result == HuffmanEndOfData) Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): unexpected end of data\n");
			else Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid code\n");
			return false;
		}

		// Little-endian reads byte by byte, independent of the alignment of s and of the byte
		// order of the machine.
		inline uint32_t read_u16(const uint8_t *s) { return (uint32_t)s[0] | (uint32_t)s[1] << 8; }
		inline uint32_t read_u32(const uint8_t *s) { return (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24; }

	} // namespace

	/*
	 */
	const char *const ImageStreamEXR::compression_names[NumCompressions] = {
		"none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab",
	};

	// Bytes per sample, indexed by the channel format. PIZ divides them by two to get the number
	// of 16-bit values in a sample.
	const uint32_t ImageStreamEXR::pixel_sizes[NumFormats] = { 4, 2, 4 };

	// Lines in one scan-line chunk, indexed by the compression.
	const uint32_t ImageStreamEXR::scanline_heights[NumCompressions] = { 1, 1, 1, 16, 32, 16, 32, 32, 32, 256 };

	// The first index is the number of components minus one, the second the channel format in the
	// order UINT, HALF, FLOAT.
	const Format ImageStreamEXR::channel_formats[4][NumFormats] = {
		{ FormatRu32, FormatRf16, FormatRf32 },
		{ FormatRGu32, FormatRGf16, FormatRGf32 },
		{ FormatRGBu32, FormatRGBf16, FormatRGBf32 },
		{ FormatRGBAu32, FormatRGBAf16, FormatRGBAf32 },
	};

	/*
	 */
	void ImageStreamEXR::wavelet14_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b) {
		int32_t hi = (int16_t)h;
		// Here l is the rounded-down average of the pair and h its signed difference. Adding half
		// of h, rounded up, restores the first value: the pair 7, 4 is stored as l = 5, h = 3, and
		// 5 + 1 + 1 = 7, then 7 - 3 = 4.
		int32_t ai = (int16_t)l + (hi & 1) + (hi >> 1);
		a = (uint16_t)ai;
		b = (uint16_t)(ai - hi);
	}

	void ImageStreamEXR::wavelet16_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b) {
		// The same lifting modulo 65536 for values that need all 16 bits. The difference is stored
		// with an offset of 32768, so h = 32774 gives a - b = 6.
		uint32_t bb = ((uint32_t)l - (h >> 1)) & 0xffff;
		uint32_t aa = (h + bb + 32768) & 0xffff;
		a = (uint16_t)aa;
		b = (uint16_t)bb;
	}

	// Rebuilds one plane in place from the coarsest level to the finest. p2 is the block size of a
	// level and p the distance between the paired values, both halved after each level. A plane of
	// 6 by 4 starts with p2 = 4, p = 2, continues with p2 = 2, p = 1 and then ends. The order
	// can't change, since a finer level uses the averages restored by the coarser one.
	template <void (*Step)(uint16_t, uint16_t, uint16_t&, uint16_t&)> static void wavelet_levels(uint16_t *d, uint32_t width, uint32_t height, uint32_t pixel_size) {
		uint32_t n = (width < height) ? width : height;
		// A plane with a single line or column has no level in this scheme and is left as it is,
		// even when the other side is long.
		if(n < 2) return;
		uint32_t p2 = 1;
		while(p2 * 2 <= n) p2 *= 2;
		uint32_t p = p2 >> 1;
		size_t ox = pixel_size, oy = (size_t)width * pixel_size;
		while(p >= 1) {
			size_t ox1 = ox * p, oy1 = oy * p;
			uint32_t y = 0;
			for(; y + p2 <= height; y += p2) {
				uint16_t *row = d + oy * y;
				uint32_t x = 0;
				for(; x + p2 <= width; x += p2) {
					uint16_t *a = row + ox * x, *b = a + ox1, *c = a + oy1, *e = c + ox1;
					uint16_t i00, i01, i10, i11;
					// The vertical pairs are undone first and the horizontal ones second, through
					// temporaries. Step takes its inputs by value, so the outputs may go back to
					// the same places.
					Step(*a, *c, i00, i10);
					Step(*b, *e, i01, i11);
					Step(i00, i01, *a, *b);
					Step(i10, i11, *c, *e);
				}
				// The bit p of the width is set when one column of this level has no partner to
				// its right; it then gets the vertical step alone. For width 6 and p = 2 that is
				// column 4, where x stopped.
				if(width & p) {
					uint16_t *a = row + ox * x, *c = a + oy1;
					Step(*a, *c, *a, *c);
				}
			}
			// The same for a last row without a partner below, with the horizontal step alone. A
			// value lacking both partners is not changed at this level.
			if(height & p) {
				uint16_t *row = d + oy * y;
				for(uint32_t x = 0; x + p2 <= width; x += p2) {
					uint16_t *a = row + ox * x, *b = a + ox1;
					Step(*a, *b, *a, *b);
				}
			}
			p2 = p;
			p >>= 1;
		}
	}

	void ImageStreamEXR::wavelet_decode(uint16_t *d, uint32_t width, uint32_t height, uint32_t pixel_size, uint32_t value) {
		// value is the number of entries in the value table, so value - 1 is the highest index. Up
		// to 16384 entries the indices fit 14 bits and the signed arithmetic of the 14-bit step is
		// enough; from 16385 on the modulo step is used. The choice must match the one of the
		// encoder.
		if(value - 1 < (1u << 14)) wavelet_levels<wavelet14_decode>(d, width, height, pixel_size);
		else wavelet_levels<wavelet16_decode>(d, width, height, pixel_size);
	}

	/*
	 */
	bool ImageStreamEXR::huffman_decode(uint16_t *d, const uint16_t *d_end, const uint8_t *s, const uint8_t *s_end, PizBuffers &buffers) {

		// The header has 20 bytes, of which the first symbol, the last symbol and the bit count
		// are read. The code lengths follow it.
		if(s_end - s < 20) {
			Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid table size\n");
			return false;
		}
		uint32_t first = read_u32(s + 0);
		// The last symbol of the table doubles as the run-length symbol: it is passed to
		// put_symbol() as the run code and does not stand for a value.
		uint32_t last = read_u32(s + 4);
		uint32_t num_bits = read_u32(s + 12);
		if(first >= HuffmanEncSize || last >= HuffmanEncSize) {
			Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid table size\n");
			return false;
		}

		// code lengths, six bits each, with runs of zero lengths
		// only the symbols with a length are kept, in order
		Array<uint64_t> &codes = buffers.codes;
		Array<uint32_t> &coded = buffers.coded;
		// Entries of symbols without a code keep whatever the buffer held before. This works
		// because codes is read just for the symbols listed in coded.
		codes.resize((uint32_t)HuffmanEncSize, false, true);
		coded.resize((uint32_t)HuffmanEncSize, false, true);
		uint32_t num_coded = 0;
		Bits bits;
		bits.s = s + 20;
		bits.s_end = s_end;
		for(uint32_t i = first; i <= last; i++) {
			if(bits.lc < 6 && !bits.fill()) {
				Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): unexpected end of table\n");
				return false;
			}
			bits.lc -= 6;
			uint32_t length = (uint32_t)(bits.c >> bits.lc) & 63;
			uint32_t zeros = 0;
			// Lengths 58 to 63 are runs of symbols without a code: 58 to 62 stand for 1 to 5
			// symbols, and 63 is followed by eight bits for 6 to 261. Real code lengths are
			// therefore 1 to 57.
			if(length == 63) {
				if(bits.lc < 8 && !bits.fill()) {
					Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): unexpected end of table\n");
					return false;
				}
				bits.lc -= 8;
				zeros = ((uint32_t)(bits.c >> bits.lc) & 0xff) + 6;
			} else if(length >= 58) {
				zeros = length - 57;
			} else {
				if(length) {
					codes[i] = length;
					coded[num_coded++] = i;
				}
				continue;
			}
			// A run may end exactly on the last symbol but not beyond it.
			if(i + zeros > last + 1) {
				Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): table too long\n");
				return false;
			}
			// The loop adds the final step itself: at i = 10 a run of 5 covers 10 to 14, i becomes
			// 14 and the loop goes on with 15.
			i += zeros - 1;
		}

		// the coded bits start at the next whole byte
		const uint8_t *data = bits.s;
		// The end of the coded data is computed from this count below, so it has to lie inside the
		// input. The product is taken in 64 bits.
		if(num_bits > (uint64_t)(s_end - data) * 8) {
			Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid bit count\n");
			return false;
		}

		// canonical codes: the longest codes take the lowest values
		uint64_t counts[59] = {};
		for(uint32_t k = 0; k < num_coded; k++) counts[codes[coded[k]]]++;
		uint64_t code = 0;
		// Finds the first code of each length, which replaces the count. For lengths 1, 2, 2 the
		// two-bit codes start at 0 and the one-bit code at (0 + 2) >> 1 = 1, giving 00, 01 and 1.
		for(int32_t l = 58; l > 0; l--) {
			uint64_t next = (code + counts[l]) >> 1;
			counts[l] = code;
			code = next;
		}
		for(uint32_t k = 0; k < num_coded; k++) {
			uint64_t length = codes[coded[k]];
			// The symbols come in increasing order, so equal lengths get consecutive codes in
			// symbol order. The entry then packs the code above its six length bits.
			codes[coded[k]] = length | (counts[length]++ << 6);
		}

		// lookup of 14-bit prefixes; long codes listed per prefix
		Array<uint32_t> &table = buffers.table;
		table.resize((uint32_t)HuffmanDecSize, false, true);
		memset(table.get(), 0, sizeof(uint32_t) * HuffmanDecSize);
		uint32_t num_long = 0;
		for(uint32_t k = 0; k < num_coded; k++) {
			uint32_t i = coded[k];
			uint64_t c = codes[i] >> 6;
			uint32_t l = (uint32_t)(codes[i] & 63);
			// Too many codes for the given lengths make a code grow past its own length; such a
			// table is refused before the code is used as an index.
			if(c >> l) {
				Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid table entry\n");
				return false;
			}
			if(l > HuffmanDecBits) {
				// The top 14 bits of a long code select the entry, which counts the long codes
				// there. A length in the low six bits means that a short code already owns this
				// prefix.
				uint32_t &entry = table[(uint32_t)(c >> (l - HuffmanDecBits))];
				if(entry & 63) {
					Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid table entry\n");
					return false;
				}
				entry += 1u << 6;
				num_long++;
			} else {
				// A short code owns all entries that begin with it: the two-bit code 01 fills 4096
				// entries from 4096. An entry already in use, by a short code or by a count of
				// long ones, means overlapping codes.
				uint32_t *entry = table.get() + (c << (HuffmanDecBits - l));
				uint32_t *end = entry + (1u << (HuffmanDecBits - l));
				for(; entry < end; entry++) {
					if(*entry) {
						Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid table entry\n");
						return false;
					}
					*entry = l | i << 6;
				}
			}
		}
		// the short codes again in a 12-bit table that stays in the first cache level
		Array<uint32_t> &fast = buffers.fast;
		fast.resize(1u << HuffmanFastBits, false, true);
		for(uint32_t j = 0; j < (1u << HuffmanFastBits); j++) {
			// A code of at most 12 bits fills all four entries that share a 12-bit prefix, so the
			// first one stands for them. Longer and missing codes give 0, which sends the decoder
			// to the full table.
			uint32_t entry = table[j << (HuffmanDecBits - HuffmanFastBits)];
			fast[j] = ((entry & 63) && (entry & 63) <= HuffmanFastBits) ? entry : 0;
		}
		Array<uint32_t> &long_first = buffers.long_first;
		Array<uint32_t> &long_symbols = buffers.long_symbols;
		if(num_long) {
			// each prefix gets the end of its range, filled downwards in reverse order
			long_first.resize((uint32_t)HuffmanDecSize, false, true);
			long_symbols.resize(num_long, false, true);
			uint32_t ptr = 0;
			for(uint32_t j = 0; j < HuffmanDecSize; j++) {
				// Prefixes owned by a short code have no range, and their long_first entry is not
				// set or read.
				if(table[j] & 63) continue;
				ptr += table[j] >> 6;
				long_first[j] = ptr;
			}
			// Going backwards and decrementing before the store leaves long_first at the start of
			// each range, with the symbols in increasing order. A first range of two codes has its
			// end at 2, is filled at 1 and then 0, and starts at 0.
			for(uint32_t k = num_coded; k-- > 0;) {
				uint32_t i = coded[k];
				uint32_t l = (uint32_t)(codes[i] & 63);
				if(l > HuffmanDecBits) long_symbols[--long_first[(uint32_t)((codes[i] >> 6) >> (l - HuffmanDecBits))]] = i;
			}
		}

		// decoding: whole bytes are taken while at least 14 bits are left
		uint16_t *begin = d;
		// The buffer still holds bits left over from the code lengths. They are dropped because
		// the coded values start at a new byte.
		bits = Bits();
		bits.s = data;
		bits.s_end = data + (num_bits + 7) / 8;
		for(;;) {
			if(bits.lc < 32) bits.refill();
			// After a refill, fewer than 14 bits means that all bytes are taken. The remainder
			// can't fill a table index and is handled after the loop.
			if(bits.lc < (int32_t)HuffmanDecBits) break;
			uint32_t entry = fast[(uint32_t)(bits.c >> (bits.lc - HuffmanFastBits)) & ((1u << HuffmanFastBits) - 1)];
			if(entry == 0) entry = table[(uint32_t)(bits.c >> (bits.lc - HuffmanDecBits)) & HuffmanDecMask];
			uint32_t length = entry & 63;
			if(length) {
				bits.lc -= length;
				uint32_t symbol = entry >> 6;
				// The common case stays here. The run symbol and a full output go to put_symbol(),
				// which repeats the value or reports too much data.
				if(symbol != last && d < d_end) {
					*d++ = (uint16_t)symbol;
					continue;
				}
				HuffmanResult result = put_symbol(symbol, last, bits, begin, d, d_end);
				if(result != HuffmanOk) return huffman_result(result);
				continue;
			}
			if(entry == 0) {
				Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid code\n");
				return false;
			}
			uint32_t prefix = (uint32_t)(bits.c >> (bits.lc - HuffmanDecBits)) & HuffmanDecMask;
			const uint32_t *symbol = long_symbols.get() + long_first[prefix];
			const uint32_t *symbol_end = symbol + (entry >> 6);
			for(; symbol < symbol_end; symbol++) {
				int32_t l = (int32_t)(codes[*symbol] & 63);
				// Codes have at most 57 bits, so a byte is added with at most 56 bits held and no
				// unread bit is shifted out of the buffer.
				while(bits.lc < l && bits.fill()) {
				}
				// The long codes of a prefix may differ in length, so each is compared with as
				// many bits as it has. One that needs more bits than are left can't match.
				if(bits.lc >= l && (codes[*symbol] >> 6) == ((bits.c >> (bits.lc - l)) & ((1ull << l) - 1))) {
					bits.lc -= l;
					HuffmanResult result = put_symbol(*symbol, last, bits, begin, d, d_end);
					if(result != HuffmanOk) return huffman_result(result);
					break;
				}
			}
			if(symbol == symbol_end) {
				Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): code not found\n");
				return false;
			}
		}

		// the padding bits of the last byte are dropped; the rest are short codes
		int32_t padding = (int32_t)((8 - num_bits) & 7);
		if(padding > bits.lc) padding = bits.lc;
		bits.c >>= padding;
		bits.lc -= padding;
		while(bits.lc > 0) {
			// The remaining bits, fewer than 14, are moved to the top of the index and zeros fill
			// the rest. A match longer than lc would rest on those zeros and is refused.
			uint32_t entry = table[(uint32_t)(bits.c << (HuffmanDecBits - bits.lc)) & HuffmanDecMask];
			uint32_t length = entry & 63;
			if(length == 0 || (int32_t)length > bits.lc) {
				Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid code\n");
				return false;
			}
			bits.lc -= length;
			HuffmanResult result = put_symbol(entry >> 6, last, bits, begin, d, d_end);
			if(result != HuffmanOk) return huffman_result(result);
		}
		// The caller sized the output exactly, so a short result is as wrong as a long one.
		if(d != d_end) {
			Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): not enough data\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamEXR::uncompress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t height, PizBuffers *buffers) {

		// An empty chunk is accepted and leaves dest as the caller passed it.
		if(src.size() == 0) return true;
		// A chunk that is not smaller than the raw size was stored raw, which is what compress()
		// does when the data does not shrink. The swap avoids a copy, and dest then has the size
		// of src.
		if(src.size() >= dest.size() || header.compression == CompressionNone) {
			dest.swap(src);
			return true;
		}
		if(header.compression > CompressionPxr24) {
			Log::printf(Log::Error, "ImageStreamEXR::uncompress(): unsupported compression %s\n", (header.compression < NumCompressions) ? compression_names[header.compression] : "unknown");
			return false;
		}
		size_t size = dest.size();

		// run-length and deflate: decoded into dest, then interleaved back
		if(header.compression == CompressionRle || header.compression == CompressionZips || header.compression == CompressionZip) {
			if(header.compression == CompressionRle) {
				if(!rle_decode(dest.get(), size, src.get(), src.size())) {
					Log::print(Log::Error, "ImageStreamEXR::uncompress(): invalid run-length data\n");
					return false;
				}
			} else {
				uLongf length = (uLongf)size;
				int32_t ret = ::uncompress(dest.get(), &length, src.get(), src.size());
				if(ret != Z_OK || length != size) {
					Log::printf(Log::Error, "ImageStreamEXR::uncompress(): can't uncompress data %d\n", (ret != Z_OK) ? ret : Z_DATA_ERROR);
					return false;
				}
			}
			// The steps of compress() in reverse order: first the differences, then the
			// interleave. The compressed bytes are no longer needed, so src serves as the second
			// buffer and the swap hands the result to dest.
			predictor_decode(dest.get(), size);
			src.resize((uint32_t)size, false, true);
			interleave_decode(src.get(), dest.get(), size);
			dest.swap(src);
			return true;
		}

		// line by line, channel by channel planes
		uint64_t line_size = 0;
		for(auto it = header.channels.begin(); it; ++it) line_size += (uint64_t)width * ((header.compression == CompressionPxr24) ? get_pxr24_size(it->data.format) : pixel_sizes[it->data.format]);

		if(header.compression == CompressionPxr24) {
			// The planes take no more than the raw lines: with one HALF and one FLOAT channel, a
			// line of 100 pixels has 500 plane bytes for 600 raw ones.
			uint64_t planes_size = line_size * height;
			if(planes_size > size) {
				Log::printf(Log::Error, "ImageStreamEXR::uncompress(): can't uncompress data %d\n", Z_DATA_ERROR);
				return false;
			}
			Array<uint8_t> planes((uint32_t)planes_size);
			uLongf length = (uLongf)planes_size;
			int32_t ret = ::uncompress(planes.get(), &length, src.get(), src.size());
			if(ret != Z_OK || length != planes_size) {
				Log::printf(Log::Error, "ImageStreamEXR::uncompress(): can't uncompress data %d\n", (ret != Z_OK) ? ret : Z_DATA_ERROR);
				return false;
			}
			// The decoder writes four bytes for three of a FLOAT, so it relies on dest having the
			// full raw size of these lines.
			pxr24_decode(dest.get(), planes.get(), header, width, height);
			return true;
		}

		// PIZ: bitmap of the present values
		const uint8_t *s = src.get();
		const uint8_t *s_end = s + src.size();
		if(s_end - s < 4) {
			Log::print(Log::Error, "ImageStreamEXR::uncompress(): invalid bitmap size\n");
			return false;
		}
		// first and last are byte positions in the bitmap, and just the bytes between them are
		// stored. first above last means that no bytes follow and 0 is the single value.
		uint32_t first = read_u16(s + 0);
		uint32_t last = read_u16(s + 2);
		s += 4;
		if(last >= BitmapSize) {
			Log::print(Log::Error, "ImageStreamEXR::uncompress(): invalid bitmap size\n");
			return false;
		}
		// the present values in order, 0 always among them
		PizBuffers local;
		if(buffers == nullptr) buffers = &local;
		Array<uint16_t> &lut = buffers->lut;
		lut.resize(65536u, false, true);
		uint32_t value = 0;
		lut[value++] = 0;
		if(first <= last) {
			if((size_t)(s_end - s) < last - first + 1) {
				Log::print(Log::Error, "ImageStreamEXR::uncompress(): invalid bitmap size\n");
				return false;
			}
			for(uint32_t k = first; k <= last; k++) {
				uint32_t byte = s[k - first];
				// The value 0 was entered before the loop, so its bit is cleared to keep it from
				// being listed twice and shifting the later indices.
				if(k == 0) byte &= ~1u;
				// Takes the set bits from the lowest up: byte 2 of the bitmap with the value 5
				// adds 16 and 18.
				for(; byte; byte &= byte - 1) lut[value++] = (uint16_t)(k * 8 + (uint32_t)__builtin_ctz(byte));
			}
			s += last - first + 1;
		}

		// Huffman coded values
		if(s_end - s < 4 || read_u32(s) > (size_t)(s_end - s - 4)) {
			Log::print(Log::Error, "ImageStreamEXR::huffman_decode(): invalid table size\n");
			return false;
		}
		uint32_t length = read_u32(s);
		s += 4;
		Array<uint16_t> &values = buffers->values;
		values.resize((uint32_t)(size / 2), false, true);
		if(!huffman_decode(values.get(), values.get() + values.size(), s, s + length, *buffers)) return false;

		// wavelet per channel plane
		uint16_t *v = values.get();
		for(auto it = header.channels.begin(); it; ++it) {
			// FLOAT and UINT samples are two 16-bit values side by side. Each half is its own
			// plane, reached by the start v + j and a step of two values.
			uint32_t planes = pixel_sizes[it->data.format] / 2;
			for(uint32_t j = 0; j < planes; j++) wavelet_decode(v + j, width, height, planes, value);
			v += (size_t)planes * width * height;
		}

		// lines from the channel blocks, the values from the table; values
		// beyond the present ones give 0
		ArrayStack<const uint16_t*, 32> blocks;
		// After the wavelet the channels lie one after another, each with all its lines, while the
		// output needs the channels side by side within a line. One read position per channel is
		// kept for that.
		const uint16_t *block = values.get();
		for(auto it = header.channels.begin(); it; ++it) {
			blocks.append(block);
			block += (size_t)pixel_sizes[it->data.format] / 2 * width * height;
		}
		uint8_t *d = dest.get();
		for(uint32_t y = 0; y < height; y++) {
			uint32_t i = 0;
			for(auto it = header.channels.begin(); it; ++it, i++) {
				size_t count = (size_t)pixel_sizes[it->data.format] / 2 * width;
				const uint16_t *b = blocks[i];
				for(size_t k = 0; k < count; k++) {
					// The wavelet gives table indices, not samples, so the lookup has to follow
					// it.
					uint16_t pixel = (b[k] < value) ? lut[b[k]] : 0;
					memcpy(d + k * 2, &pixel, 2);
				}
				blocks[i] += count;
				d += count * 2;
			}
		}
		return true;
	}

	/*
	 */
	bool ImageStreamEXR::compress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header) {

		if(src.size() == 0) return true;
		if(header.compression == CompressionNone) {
			dest.swap(src);
			return true;
		}
		// Files can be read with PIZ and PXR24 but not written with them.
		if(header.compression != CompressionRle && header.compression != CompressionZips && header.compression != CompressionZip) {
			Log::printf(Log::Error, "ImageStreamEXR::compress(): unsupported compression %s\n", (header.compression < NumCompressions) ? compression_names[header.compression] : "unknown");
			return false;
		}

		size_t size = src.size();
		Array<uint8_t> temp((uint32_t)size);
		interleave_encode(temp.get(), src.get(), size);
		predictor_encode(temp.get(), size);

		if(header.compression == CompressionRle) {
			rle_encode(dest, temp.get(), size);
		} else {
			// The bound is the worst case for zlib, so the output has room even for data that
			// grows. The array is cut to the real length afterwards, which the comparison with the
			// raw size needs.
			uLongf length = compressBound((uLong)size);
			dest.resize((uint32_t)length, false, true);
			int32_t ret = compress2(dest.get(), &length, temp.get(), (uLong)size, Z_DEFAULT_COMPRESSION);
			if(ret != Z_OK) {
				Log::printf(Log::Error, "ImageStreamEXR::compress(): can't compress data %d\n", ret);
				return false;
			}
			dest.resize((uint32_t)length);
		}

		// data that does not shrink is stored raw
		if(dest.size() >= size) dest.swap(src);
		return true;
	}

} // namespace Pelk
