// Sort keys of the duplicate finder: a row as 32-bit digits of the row
// comparisons' order, most significant first, with the row's number.
//
// Keys sort by digits, stably: keys numbered in input order come out by
// digits, then by number. Many keys go through a radix sort of 11-bit
// digits, few through one of 8-bit digits, whose passes cost 256 buckets
// instead of 2,048. Both are stable sorts of the same digits, so they give
// the same order.
#pragma once

#include <cstring>

#include <core/PelkArray.h>

namespace Pelk {

	namespace MeshOptimizerKeys {

		/// A row as Lanes 32-bit digits and its number.
		template <uint32_t Lanes> struct RowKey {
			uint32_t lanes[Lanes];
			uint32_t id;
		};

		/// Below this many keys 8-bit digits are cheaper than 11-bit ones,
		/// whose 2,048 buckets per pass outweigh the keys.
		constexpr uint32_t MaxByteKeys = 1536;

		/// -0 as +0, NaN after everything
		inline uint32_t float_key(uint32_t bits) {
			if((bits & 0x7fffffffu) > 0x7f800000u) return 0xffffffffu;
			if(bits == 0x80000000u) bits = 0;
			return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
		}

		/// How a row becomes digits: float lanes, signed 32-bit lanes or signed
		/// 64-bit lanes (two digits each), as the row comparisons order them.
		enum RowDigits : uint32_t {
			DigitsFloat,
			DigitsInt32,
			DigitsInt64,
		};

		template <uint32_t Lanes> inline void make_key(RowKey<Lanes> &key, const uint8_t *row, RowDigits digits) {
			if(digits == DigitsInt64) {
				for(uint32_t k = 0; k < Lanes / 2; k++) {
					uint64_t value;
					memcpy(&value, row + k * 8, 8);
					key.lanes[k * 2 + 0] = (uint32_t)(value >> 32) ^ 0x80000000u;
					key.lanes[k * 2 + 1] = (uint32_t)value;
				}
			} else {
				for(uint32_t k = 0; k < Lanes; k++) {
					uint32_t word;
					memcpy(&word, row + k * 4, 4);
					key.lanes[k] = (digits == DigitsFloat) ? float_key(word) : (word ^ 0x80000000u);
				}
			}
		}

		/// One stable pass of the sorts below by the digit (lane >> shift) & Mask,
		/// from its histogram count (which it turns into offsets); none when every
		/// key has the same digit. After a pass from holds the keys, to the old order.
		template <uint32_t Mask, uint32_t Lanes> void scatter_digit(RowKey<Lanes> *&from, RowKey<Lanes> *&to, uint32_t size, uint32_t lane, uint32_t shift, uint32_t *count) {
			if(count[(from[0].lanes[lane] >> shift) & Mask] == size) return;
			uint32_t sum = 0;
			for(uint32_t k = 0; k <= Mask; k++) {
				uint32_t c = count[k];
				count[k] = sum;
				sum += c;
			}
			for(uint32_t i = 0; i < size; i++) to[count[(from[i].lanes[lane] >> shift) & Mask]++] = from[i];
			RowKey<Lanes> *swap = from;
			from = to;
			to = swap;
		}

		/// Least significant digit first radix sort, 11 bits per pass; passes
		/// whose digit is the same everywhere are skipped. Stable. Returns the
		/// array holding the sorted keys (from or to). The histograms of all
		/// passes come from one read: a digit's counts do not depend on the order.
		template <uint32_t Lanes> RowKey<Lanes> *sort_keys_radix(RowKey<Lanes> *from, RowKey<Lanes> *to, uint32_t size) {
			Array<uint32_t> histograms(Lanes * 3 * 2048, 0u);
			uint32_t *counts = histograms.get();
			for(uint32_t i = 0; i < size; i++) {
				for(uint32_t lane = 0; lane < Lanes; lane++) {
					uint32_t digits = from[i].lanes[lane];
					uint32_t *c = counts + lane * 3 * 2048;
					c[digits & 0x7ffu]++;
					c[2048 + ((digits >> 11) & 0x7ffu)]++;
					c[4096 + (digits >> 22)]++;
				}
			}
			for(uint32_t lane = Lanes; lane-- > 0;) {
				for(uint32_t shift = 0; shift < 32; shift += 11) {
					scatter_digit<0x7ffu>(from, to, size, lane, shift, counts + (lane * 3 + shift / 11) * 2048);
				}
			}
			return from;
		}

		/// The same sort by 8-bit digits, for few keys: all histograms in one
		/// read, then one pass per digit that is not the same everywhere.
		template <uint32_t Lanes> RowKey<Lanes> *sort_keys_bytes(RowKey<Lanes> *from, RowKey<Lanes> *to, uint32_t size) {
			uint32_t counts[Lanes * 4][256];
			memset(counts, 0, sizeof(counts));
			for(uint32_t i = 0; i < size; i++) {
				for(uint32_t lane = 0; lane < Lanes; lane++) {
					uint32_t digits = from[i].lanes[lane];
					counts[lane * 4 + 0][digits & 0xffu]++;
					counts[lane * 4 + 1][(digits >> 8) & 0xffu]++;
					counts[lane * 4 + 2][(digits >> 16) & 0xffu]++;
					counts[lane * 4 + 3][digits >> 24]++;
				}
			}
			for(uint32_t lane = Lanes; lane-- > 0;) {
				for(uint32_t shift = 0; shift < 32; shift += 8) {
					scatter_digit<0xffu>(from, to, size, lane, shift, counts[lane * 4 + shift / 8]);
				}
			}
			return from;
		}

		/// Keys sorted stably by digits; to is scratch of size keys.
		template <uint32_t Lanes> RowKey<Lanes> *sort_keys(RowKey<Lanes> *from, RowKey<Lanes> *to, uint32_t size) {
			if(size == 0) return from;
			if(size < MaxByteKeys) return sort_keys_bytes<Lanes>(from, to, size);
			return sort_keys_radix<Lanes>(from, to, size);
		}

	} // namespace MeshOptimizerKeys

} // namespace Pelk
