// The reduction: validation, plane quadrics, the passes of collapses in key
// order, then positions, triangles and materials written out.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__)
	#include <emmintrin.h>
#endif

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <math/PelkFloat.h>

#include "PelkMeshReduce.h"

namespace Pelk {

	namespace {

		/// maximum that passes over a NaN operand
		template <class Type> inline Type max_number(Type a, Type b) {
			if(b != b) return a;
			if(a != a) return b;
			return (a > b) ? a : b;
		}

		/// half bits of a non-negative value, truncated as float16_t does; NaN files as the largest key
		/// (every range computed and the right one selected, with no special-case branches; exact for all bits)
		inline uint32_t half_bits(float32_t value) {
			uint32_t bits = std::bit_cast<uint32_t>(value);
			uint32_t magnitude = bits & 0x7fffffffu;
			uint32_t sign = (bits >> 16) & 0x8000u;
			// normal halves: the exponent rebiased, the mantissa truncated
			uint32_t normal = (magnitude - (112u << 23)) >> 13;
			// (most keys: one compare decides)
			if(magnitude - (113u << 23) < (30u << 23)) return sign | normal;
			// subnormal halves: the value scaled by 2^24 and truncated (the same bits as the
			// mantissa shifted, and no shift count to clamp)
			float32_t scaled = std::bit_cast<float32_t>(magnitude);
			uint32_t small = (uint32_t)(int32_t)(((scaled < 0x1p-14f) ? scaled : 0x1p-14f) * 0x1p24f);
			uint32_t ret = (magnitude < (113u << 23)) ? small : normal;
			// too large and infinity clamp to infinity, NaN too but without its sign
			ret = (magnitude >= (143u << 23)) ? (31u << 10) : ret;
			sign = (magnitude > 0x7f800000u) ? 0u : sign;
			return sign | ret;
		}

		/// an array's pointers as plain pointers: the array iterators cost more than the loops they run
		template <class Type> struct PointerItems {
			Type *const *data;
			uint32_t size;
			Type *const *begin() const { return data; }
			Type *const *end() const { return data + size; }
		};
		template <class Type, class Allocator> inline PointerItems<Type> items(const Array<Type*, Allocator> &list) { return PointerItems<Type> { list.get(), list.size() }; }

		// the quadric sums and errors of the inner loops, inline, with the same operations as Quadric4x4
		// two sums at a time (the same additions as one by one) into a local, so
		// that the operands need not be assumed to overlap
		using Double2 = float64_t __attribute__((vector_size(16)));

		inline Quadric4x4d reduce_sum(const Quadric4x4d &q0, const Quadric4x4d &q1) {
			Quadric4x4d ret;
			// written out: a loop of five keeps the sums in memory
			auto pair = [&](uint32_t i) {
				Double2 a, b;
				memcpy(&a, q0.q + i, sizeof(a));
				memcpy(&b, q1.q + i, sizeof(b));
				a += b;
				memcpy(ret.q + i, &a, sizeof(a));
			};
			pair(0);
			pair(2);
			pair(4);
			pair(6);
			pair(8);
			return ret;
		}

		inline float64_t reduce_error(const Quadric4x4d &q, const Vector3f &v) { return q.getError<Vector3f>(v); }

		/// lanes a and b of a pair (SSE2: one shuffle that leaves its source, where the double
		/// shuffles overwrite theirs and need a copy first)
		template <uint32_t A, uint32_t B> inline Double2 pair_lanes(Double2 v) {
			#if defined(__SSE2__)
				return (Double2)_mm_shuffle_epi32((__m128i)v, (int)((A * 2) | ((A * 2 + 1) << 2) | ((B * 2) << 4) | ((B * 2 + 1) << 6)));
			#else
				return Double2 { v[A], v[B] };
			#endif
		}
		inline Double2 pair_low(Double2 v) { return pair_lanes<0, 0>(v); }
		inline Double2 pair_high(Double2 v) { return pair_lanes<1, 1>(v); }
		inline Double2 pair_swap(Double2 v) { return pair_lanes<1, 0>(v); }

		/// x and y of a point widened to a pair of doubles
		inline Double2 reduce_xy(const Vector3f &v) {
			#if defined(__SSE2__)
				// (the compilers widen a float pair one by one)
				__m128d xy = _mm_load_sd(reinterpret_cast<const double*>(&v.x));
				return (Double2)_mm_cvtps_pd(_mm_castpd_ps(xy));
			#else
				return Double2 { (float64_t)v.x, (float64_t)v.y };
			#endif
		}

		/// the errors of reduce_sum(q0, q1) at two points side by side, each with the operations
		/// of reduce_error, the sums kept in registers (the quadrics 16-byte aligned, as in the positions)
		inline void reduce_sum_errors(const Quadric4x4d &q0, const Quadric4x4d &q1, const Vector3f &a, const Vector3f &b, float64_t &error_a, float64_t &error_b) {
			// written out: a loop of five keeps the sums in memory
			auto pair = [&](uint32_t i) {
				#if defined(__SSE2__)
					return (Double2)_mm_load_pd(q0.q + i) + (Double2)_mm_load_pd(q1.q + i);
				#else
					Double2 u, v;
					memcpy(&u, q0.q + i, sizeof(u));
					memcpy(&v, q1.q + i, sizeof(v));
					return u + v;
				#endif
			};
			const Double2 s[5] = { pair(0), pair(2), pair(4), pair(6), pair(8) };
			// q00 q01, q02 q03, q11 q12, q13 q22, q23 q33
			// x and y of both points widened as pairs, then the pairs split
			Double2 xy_a = reduce_xy(a);
			Double2 xy_b = reduce_xy(b);
			Double2 x = __builtin_shufflevector(xy_a, xy_b, 0, 2);
			Double2 y = __builtin_shufflevector(xy_a, xy_b, 1, 3);
			Double2 z = { (float64_t)a.z, (float64_t)b.z };
			Double2 two = { 2.0, 2.0 };
			Double2 ret = pair_low(s[0]) * x * x + pair_low(s[2]) * y * y + pair_high(s[3]) * z * z + two * (pair_high(s[0]) * x * y + pair_low(s[1]) * x * z + pair_high(s[2]) * y * z) + two * (pair_high(s[1]) * x + pair_low(s[3]) * y + pair_low(s[4]) * z) + pair_high(s[4]);
			error_a = ret[0];
			error_b = ret[1];
		}

		/// the unit normal and offset of a triangle's plane, as Quadric4x4::set from three points takes them
		/// (the operations of cross, length, the scaling and dot, x and y side by side)
		inline Vector4d reduce_plane(const MeshCollapse::Position *positions, const MeshCollapse::Triangle &t) {
			const Vector3f &c0 = positions[t.positions[0]].position;
			const Vector3f &c1 = positions[t.positions[1]].position;
			const Vector3f &c2 = positions[t.positions[2]].position;
			Double2 v0 = reduce_xy(c0);
			Double2 a = reduce_xy(c1) - v0;
			Double2 b = reduce_xy(c2) - v0;
			float64_t z0 = (float64_t)c0.z;
			float64_t az = (float64_t)c1.z - z0;
			float64_t bz = (float64_t)c2.z - z0;
			Double2 azz = { az, az };
			Double2 bzz = { bz, bz };
			// (a.y b.z - a.z b.y, a.z b.x - a.x b.z) and a.x b.y - a.y b.x
			Double2 n = __builtin_shufflevector(a, azz, 1, 2) * __builtin_shufflevector(bzz, b, 0, 2) - __builtin_shufflevector(azz, a, 0, 2) * __builtin_shufflevector(b, bzz, 1, 2);
			float64_t nz = a[0] * b[1] - a[1] * b[0];
			Double2 squares = n * n;
			float64_t l = std::sqrt((squares[0] + squares[1]) + nz * nz);
			if(l > 0.0) {
				float64_t k = 1.0 / l;
				n *= Double2 { k, k };
				nz *= k;
			} else {
				n = Double2 { 0.0, 0.0 };
				nz = 0.0;
			}
			Double2 products = n * v0;
			return Vector4d(n[0], n[1], nz, -((products[0] + products[1]) + nz * z0));
		}

		/// the quadric of a plane, the products of reduce_quadric in registers, added to
		/// quadrics entry by entry (no temporary in memory between them)
		struct PlaneQuadric {
			Double2 s0, s1, s2, s3, s4;
			explicit PlaneQuadric(const Vector4d &plane) {
				// the plane as two pairs, the products' operands shuffled from them
				static_assert(sizeof(Vector4d) == 2 * sizeof(Double2));
				Double2 xy, zd;
				memcpy(&xy, &plane, sizeof(xy));
				memcpy(&zd, (const uint8_t*)&plane + sizeof(xy), sizeof(zd));
				Double2 xx = pair_low(xy);
				Double2 yy = pair_high(xy);
				Double2 yz = __builtin_shufflevector(xy, zd, 1, 2);
				Double2 dz = pair_swap(zd);
				Double2 dd = pair_high(zd);
				// q00 q01, q02 q03, q11 q12, q13 q22, q23 q33
				s0 = xx * xy;
				s1 = xx * zd;
				s2 = yy * yz;
				s3 = yz * dz;
				s4 = zd * dd;
			}
			[[gnu::always_inline]] void add_to(Quadric4x4d &q) const {
				auto pair = [&](uint32_t i, Double2 v) __attribute__((always_inline)) {
					Double2 a;
					memcpy(&a, q.q + i, sizeof(a));
					a += v;
					memcpy(q.q + i, &a, sizeof(a));
				};
				pair(0, s0);
				pair(2, s1);
				pair(4, s2);
				pair(6, s3);
				pair(8, s4);
			}
		};

		/// the sum of plane quadrics in the order added, with the operations of
		/// Quadric4x4::set and reduce_sum from zero, in registers
		struct ReducePlanes {
			Double2 s0 = { 0.0, 0.0 }, s1 = s0, s2 = s0, s3 = s0, s4 = s0;
			void add(const Vector4d &plane) {
				PlaneQuadric q(plane);
				s0 += q.s0;
				s1 += q.s1;
				s2 += q.s2;
				s3 += q.s3;
				s4 += q.s4;
			}
			Quadric4x4d get() const {
				Quadric4x4d ret;
				memcpy(ret.q + 0, &s0, sizeof(s0));
				memcpy(ret.q + 2, &s1, sizeof(s1));
				memcpy(ret.q + 4, &s2, sizeof(s2));
				memcpy(ret.q + 6, &s3, sizeof(s3));
				memcpy(ret.q + 8, &s4, sizeof(s4));
				return ret;
			}
		};

		/// whether position is a corner of triangle, without a branch for each corner
		inline bool has_corner(const MeshCollapse::Triangle &triangle, uint32_t position) {
			return ((triangle.positions[0] == position) | (triangle.positions[1] == position) | (triangle.positions[2] == position));
		}

		inline Quadric4x4d reduce_quadric(const Vector4d &plane) {
			Quadric4x4d ret;
			ret.set(plane);
			return ret;
		}

	} // namespace

	/*
	 * candidates of the passes
	 */
	void MeshCollapse::add_edge(Edge &edge) {
		if(edge.flags & FlagFiled) return;
		edge.flags |= FlagFiled;
		filed_edges.append() = number(&edge);
	}

	namespace {

		/// Stable least significant digit first sort of size keys by bits [first, last)
		/// (at most 32 of them) into keys, through scratch; small lists take 8-bit
		/// digits, so that the counters do not outweigh the keys. One read counts
		/// every digit.
		void sort_bits(uint64_t *keys, uint64_t *scratch, uint32_t size, uint32_t first, uint32_t last) {
			PELK_ASSERT(first < last && last - first <= 32, "sort_bits(): invalid bits");
			if(size == 0) return;
			const uint32_t bits = (size < 65536) ? 8 : 11;
			const uint32_t num_digits = (last - first + bits - 1) / bits;
			uint32_t counts[4][2048];
			uint32_t masks[4];
			for(uint32_t d = 0; d < num_digits; d++) {
				// the last digit stops at bit last
				uint32_t shift = first + d * bits;
				masks[d] = (last - shift < bits) ? ((1u << (last - shift)) - 1) : ((1u << bits) - 1);
				memset(counts[d], 0, sizeof(uint32_t) * (masks[d] + 1));
			}
			auto count = [&]<uint32_t Digits>() {
				for(uint32_t i = 0; i < size; i++) {
					uint64_t key = keys[i] >> first;
					#pragma GCC unroll 4
					for(uint32_t d = 0; d < Digits; d++) counts[d][(key >> (d * bits)) & masks[d]]++;
				}
			};
			if(num_digits == 4) count.template operator()<4>();
			else if(num_digits == 3) count.template operator()<3>();
			else if(num_digits == 2) count.template operator()<2>();
			else count.template operator()<1>();
			uint64_t *src = keys;
			uint64_t *dest = scratch;
			for(uint32_t d = 0; d < num_digits; d++) {
				uint32_t shift = first + d * bits;
				uint32_t mask = masks[d];
				uint32_t *digit_counts = counts[d];
				// a digit that all keys share leaves the order as it is
				if(digit_counts[(src[0] >> shift) & mask] == size) continue;
				uint32_t offset = 0;
				for(uint32_t i = 0; i <= mask; i++) {
					uint32_t next = offset + digit_counts[i];
					digit_counts[i] = offset;
					offset = next;
				}
				for(uint32_t i = 0; i < size; i++) dest[digit_counts[(src[i] >> shift) & mask]++] = src[i];
				std::swap(src, dest);
			}
			if(src != keys) memcpy(keys, src, sizeof(uint64_t) * size);
		}

		/// the digit counts of a pass order of at least 65536 keys: three digits of the
		/// high half, 11, 11 and 10 bits wide, counted as the keys are built
		/// (the counters live with the caller: 24 KB)
		struct KeyDigits {
			static constexpr uint32_t MinKeys = 65536;
			static constexpr uint32_t Size = 3 * 2048;
			uint32_t (*counts)[2048];
			explicit KeyDigits(uint32_t *data) : counts(reinterpret_cast<uint32_t(*)[2048]>(data)) { }
			void clear() { memset(counts, 0, sizeof(uint32_t) * Size); }
			[[gnu::always_inline]] void add(uint32_t key) {
				counts[0][key & 2047]++;
				counts[1][(key >> 11) & 2047]++;
				counts[2][key >> 22]++;
			}
			/// takes back the counts of num_keys keys of one value
			void remove(uint32_t key, uint32_t num_keys) {
				counts[0][key & 2047] -= num_keys;
				counts[1][(key >> 11) & 2047] -= num_keys;
				counts[2][key >> 22] -= num_keys;
			}
		};

		/// one digit of a stable least significant digit first sort, the shift and mask known
		/// to the compiler; the counts become offsets; false when all keys share the digit
		template <uint32_t Shift, uint32_t Mask> bool scatter_digit(const uint64_t *src, uint64_t *dest, uint32_t size, uint32_t *counts) {
			if(counts[(src[0] >> Shift) & Mask] == size) return false;
			uint32_t offset = 0;
			for(uint32_t i = 0; i <= Mask; i++) {
				uint32_t next = offset + counts[i];
				counts[i] = offset;
				offset = next;
			}
			#pragma GCC unroll 4
			for(uint32_t i = 0; i < size; i++) {
				uint64_t key = src[i];
				dest[counts[(key >> Shift) & Mask]++] = key;
			}
			return true;
		}

		/// stable sort of size keys by the 32 bits from First (the high or the low half) with
		/// the counted digits; returns keys or scratch, whichever holds the result
		template <uint32_t First> uint64_t *sort_digits(uint64_t *keys, uint64_t *scratch, uint32_t size, KeyDigits &digits) {
			if(size == 0) return keys;
			uint64_t *src = keys;
			uint64_t *dest = scratch;
			if(scatter_digit<First, 2047>(src, dest, size, digits.counts[0])) std::swap(src, dest);
			if(scatter_digit<First + 11, 2047>(src, dest, size, digits.counts[1])) std::swap(src, dest);
			if(scatter_digit<First + 22, 1023>(src, dest, size, digits.counts[2])) std::swap(src, dest);
			return src;
		}

		/// the digits of the 32 bits from First of size keys, counted from zero
		template <uint32_t First> void count_digits(const uint64_t *keys, uint32_t size, KeyDigits &digits) {
			digits.clear();
			for(uint32_t i = 0; i < size; i++) digits.add((uint32_t)(keys[i] >> First));
		}

		/// sort_digits() with the digits counted first (counts: KeyDigits::Size entries)
		template <uint32_t First> uint64_t *sort_counted(uint64_t *keys, uint64_t *scratch, uint32_t size, uint32_t *counts) {
			KeyDigits digits(counts);
			count_digits<First>(keys, size, digits);
			return sort_digits<First>(keys, scratch, size, digits);
		}

		/// Leaves in keys, sorted by sort_digits() with the counts as they are after the call, only the
		/// keys of the top digit's lowest values that hold at least the num_wanted lowest; the others
		/// go to rest as edge numbers in their order. Keys and counts stay as they are when the
		/// split would leave less than a quarter out.
		void split_keys(Array<uint64_t> &keys, Array<uint64_t> &scratch, Array<uint32_t> &rest, KeyDigits &counts, uint32_t num_wanted) {
			uint32_t size = keys.size();
			// the buckets of the top digit that hold the lowest num_wanted keys
			uint32_t (*digits)[2048] = counts.counts;
			uint32_t num_buckets = 0, num_below = 0;
			while(num_below < num_wanted) num_below += digits[2][num_buckets++];
			// a split that leaves little unsorted costs more than it saves
			if((uint64_t)num_below * 4 > (uint64_t)size * 3) return;
			// the keys below go to scratch in order with their low digits counted again, the others
			// to the rest as edge numbers (both written for every key, one of them kept)
			memset(digits[0], 0, sizeof(digits[0]));
			memset(digits[1], 0, sizeof(digits[1]));
			memset(digits[2] + num_buckets, 0, sizeof(uint32_t) * (1024 - num_buckets));
			rest.resize(size - num_below + 1);
			const uint64_t *src = keys.get();
			uint64_t *below = scratch.get();
			uint32_t *numbers = rest.get();
			uint32_t num_sorted = 0, num_rest = 0;
			for(uint32_t i = 0; i < size; i++) {
				uint64_t key = src[i];
				uint32_t high = (uint32_t)(key >> 32);
				uint32_t in = ((high >> 22) < num_buckets);
				below[num_sorted] = key;
				numbers[num_rest] = (uint32_t)key;
				num_sorted += in;
				num_rest += in ^ 1;
				digits[0][high & 2047] += in;
				digits[1][(high >> 11) & 2047] += in;
			}
			PELK_ASSERT(num_sorted == num_below, "split_keys(): invalid counts");
			rest.resize(num_rest);
			keys.swap(scratch);
			keys.resize(num_sorted);
			scratch.resize(num_sorted);
		}

		/// split_keys() and the sort of what it leaves in keys, from the counts of every key
		void sort_split(Array<uint64_t> &keys, Array<uint64_t> &scratch, Array<uint32_t> &rest, KeyDigits &counts, uint32_t num_wanted) {
			split_keys(keys, scratch, rest, counts, num_wanted);
			// (the arrays trade places rather than copy the result back)
			if(sort_digits<32>(keys.get(), scratch.get(), keys.size(), counts) != keys.get()) keys.swap(scratch);
		}

	} // namespace

	uint32_t MeshCollapse::get_key_half(float32_t value) {
		return half_bits(value);
	}

	void MeshCollapse::sort_keys(Array<uint64_t> &keys, Array<uint64_t> &scratch) {
		scratch.resize(keys.size());
		if(keys.size() < KeyDigits::MinKeys) {
			sort_bits(keys.get(), scratch.get(), keys.size(), 32, 64);
			return;
		}
		uint32_t counts[KeyDigits::Size];
		// (the arrays trade places rather than copy the result back)
		if(sort_counted<32>(keys.get(), scratch.get(), keys.size(), counts) != keys.get()) keys.swap(scratch);
	}

	void MeshCollapse::sort_lowest(Array<uint64_t> &keys, Array<uint64_t> &scratch, Array<uint32_t> &rest, uint32_t num_wanted) {
		rest.clear();
		if(keys.size() < KeyDigits::MinKeys) {
			sort_keys(keys, scratch);
			return;
		}
		scratch.resize(keys.size());
		uint32_t data[KeyDigits::Size];
		KeyDigits counts(data);
		count_digits<32>(keys.get(), keys.size(), counts);
		sort_split(keys, scratch, rest, counts, num_wanted);
	}

	bool MeshCollapse::in_runs(uint32_t num_positions, uint32_t num_needed, uint32_t num_keys) {
		// a working set that the caches hold gains nothing from the edge order, and
		// the last passes take the lowest errors first: they end at the target
		return (num_positions >= LargePositions && (uint64_t)num_needed * 16 >= num_keys);
	}

	void MeshCollapse::order_runs(uint64_t *keys, uint32_t size, Array<uint64_t> &scratch) {
		// error halves within two binades of a run's first share the run
		const uint32_t spread = 2u << 10;
		scratch.resize(size);
		uint32_t counts[KeyDigits::Size];
		for(uint32_t begin = 0; begin < size;) {
			uint32_t top = (uint32_t)(keys[begin] >> 48) + spread;
			uint32_t end = begin + 1;
			while(end < size && (uint32_t)(keys[end] >> 48) <= top) end++;
			// the low halves, edge numbers, are distinct
			if(end - begin < 256) std::sort(keys + begin, keys + end, [](uint64_t a, uint64_t b) { return (uint32_t)a < (uint32_t)b; });
			else if(end - begin < KeyDigits::MinKeys) sort_bits(keys + begin, scratch.get(), end - begin, 0, 32);
			else {
				const uint64_t *sorted = sort_counted<0>(keys + begin, scratch.get(), end - begin, counts);
				if(sorted != keys + begin) memcpy(keys + begin, sorted, sizeof(uint64_t) * (end - begin));
			}
			begin = end;
		}
	}

	/*
	 * edge evaluation
	 */
	namespace {

		/// half(error) << 16 | half(length): both positive normal halves (most keys) in one test and
		/// without the sign, every other value through half_bits
		inline uint32_t key_bits(float32_t error, float32_t length) {
			uint32_t e = std::bit_cast<uint32_t>(error);
			uint32_t l = std::bit_cast<uint32_t>(length);
			if((e - (113u << 23) < (30u << 23)) & (l - (113u << 23) < (30u << 23))) return (((e - (112u << 23)) >> 13) << 16) | ((l - (112u << 23)) >> 13);
			return (half_bits(error) << 16) | half_bits(length);
		}

		static_assert(offsetof(MeshCollapse::Position, quadric) % 16 == 0, "the quadrics load as aligned pairs");

		/// the error of an edge with the ends p0 and p1 and their flags; swap: 1 when p0 survives,
		/// 2 when both ends are fixed
		[[gnu::always_inline]] inline float64_t edge_error(const MeshCollapse::Position *p0, const MeshCollapse::Position *p1, uint32_t flags_0, uint32_t flags_1, uint32_t &swap) {
			float64_t error_0, error_1;
			reduce_sum_errors(p0->quadric, p1->quadric, p0->position, p1->position, error_0, error_1);
			error_0 = std::fabs(error_0);
			error_1 = std::fabs(error_1);
			float64_t error = max_number(error_0, error_1);

			// the end of the lower error survives (a mask: in no order a branch learns), a fixed end
			// with its own error; an end is fixed on a border, and at a seam against an end off that
			// seam (few edges: a border bit or seams that differ tell)
			swap = (error_0 < error_1);
			if((((flags_0 | flags_1) & MeshCollapse::FlagBorder) | ((flags_0 ^ flags_1) & MeshCollapse::FlagSeamMask)) != 0) {
				uint32_t seam_0 = flags_0 & MeshCollapse::FlagSeamMask;
				uint32_t seam_1 = flags_1 & MeshCollapse::FlagSeamMask;
				bool border_0 = (flags_0 & MeshCollapse::FlagBorder) != 0;
				bool border_1 = (flags_1 & MeshCollapse::FlagBorder) != 0;
				if(seam_0 != seam_1) {
					border_0 |= (seam_0 != 0);
					border_1 |= (seam_1 != 0);
				}
				if(border_0 && border_1) {
					swap = 2;
				} else if(border_0) {
					error = error_0;
					swap = 1;
				} else {
					error = error_1;
					swap = 0;
				}
			}
			return error;
		}

		/// the surviving end and key of an edge; returns its ends' flags as they are after the
		/// update and sets collapsed when both ends were fixed (the update marks them collapsed)
		[[gnu::always_inline]] inline uint32_t update_key(MeshCollapse::Edge &edge, MeshCollapse::Position *base, uint32_t &key, float64_t quadric_scale, float32_t length_scale, uint32_t &collapsed) {
			uint32_t n0 = edge.positions[0];
			uint32_t n1 = edge.positions[1];
			MeshCollapse::Position *p0 = base + n0;
			MeshCollapse::Position *p1 = base + n1;

			uint32_t flags_0 = p0->flags;
			uint32_t flags_1 = p1->flags;
			uint32_t ends = flags_0 | flags_1;
			uint32_t swap;
			float64_t error = edge_error(p0, p1, flags_0, flags_1, swap);
			if(swap == 2) {
				p0->flags = flags_0 | MeshCollapse::FlagCollapsed;
				p1->flags = flags_1 | MeshCollapse::FlagCollapsed;
				ends |= MeshCollapse::FlagCollapsed;
				collapsed = 1;
				swap = 0;
			}
			uint32_t ends_bits = (n0 ^ n1) & (0u - swap);
			edge.positions[0] = n0 ^ ends_bits;
			edge.positions[1] = n1 ^ ends_bits;

			// both lists' sums are kept with their positions (the sum is the same in either order)
			float32_t edge_length = p0->length + p1->length;

			key = key_bits((float32_t)(quadric_scale * error), length_scale * edge_length);
			return ends;
		}

	} // namespace

	float64_t MeshCollapse::get_error(const Edge &edge) const {
		// the same ends, flags and operations as the update that set the key (an end's trade
		// leaves the error as it is)
		const Position *p0 = end_point(edge, 0);
		const Position *p1 = end_point(edge, 1);
		uint32_t swap;
		return edge_error(p0, p1, p0->flags, p1->flags, swap);
	}

	uint32_t MeshCollapse::get_key(float32_t error, float32_t length) {
		return key_bits(error, length);
	}

	void MeshCollapse::update_edge(Edge &edge) {
		uint32_t collapsed = 0;
		update_key(edge, positions.get(), edge_keys[number(&edge)], quadric_scale, length_scale, collapsed);
	}

	void MeshCollapse::update_length(Position &position) {
		float32_t length = 0.0f;
		for(const Edge *e : edges_of(position)) length += e->length;
		position.length = length;
	}

	bool MeshCollapse::check_edge(const Edge &edge) const {
		if((end_point(edge, 0)->flags | end_point(edge, 1)->flags) & (FlagRemoved | FlagCollapsed)) return false;
		return ((edge.flags & FlagFlipped) == 0);
	}

	bool MeshCollapse::check_edge(const Edge &edge, const Vector3f &position) const {
		const Vector3f &p0 = end_point(edge, 0)->position;
		const Vector3f &p1 = end_point(edge, 1)->position;
		return (length2(position - (p0 + p1) * 0.5f) < length2(p1 - p0));
	}

	namespace {

		/// whether the corner P of a triangle with the other corners A and B may move to p3: the normals
		/// cross(P - A, B - A) and cross(p3 - A, B - A) with the operations of cross, dot and length2,
		/// in plain floats (the vector temporaries went through memory)
		[[gnu::always_inline]] inline bool check_corner(const Vector3f &P, const Vector3f &A, const Vector3f &B, const Vector3f &p3) {
			float32_t ex = B.x - A.x, ey = B.y - A.y, ez = B.z - A.z;
			float32_t ux = P.x - A.x, uy = P.y - A.y, uz = P.z - A.z;
			float32_t vx = p3.x - A.x, vy = p3.y - A.y, vz = p3.z - A.z;
			float32_t n0x = uy * ez - uz * ey, n0y = uz * ex - ux * ez, n0z = ux * ey - uy * ex;
			float32_t n1x = vy * ez - vz * ey, n1y = vz * ex - vx * ez, n1z = vx * ey - vy * ex;
			float32_t d = n0x * n1x + n0y * n1y + n0z * n1z;
			float32_t l0 = n0x * n0x + n0y * n0y + n0z * n0z;
			float32_t l1 = n1x * n1x + n1y * n1y + n1z * n1z;
			return (d > 0.1f * std::sqrt(l0 * l1));
		}

		#if defined(__SSE2__)
			/// check_corner() of centre in four triangles, with the corners A and B of each, one to a lane: the same
			/// operations in the same order, in single precision as the plain test
			[[gnu::always_inline]] inline bool check_corners(const MeshCollapse::Position *positions, const uint32_t *a, const uint32_t *b, __m128 Px, __m128 Py, __m128 Pz, __m128 p3x, __m128 p3y, __m128 p3z) {
				// a position's flags follow its coordinates: the fourth lane of each load is never used
				__m128 ax = _mm_loadu_ps(&positions[a[0]].position.x);
				__m128 ay = _mm_loadu_ps(&positions[a[1]].position.x);
				__m128 az = _mm_loadu_ps(&positions[a[2]].position.x);
				__m128 aw = _mm_loadu_ps(&positions[a[3]].position.x);
				_MM_TRANSPOSE4_PS(ax, ay, az, aw);
				__m128 bx = _mm_loadu_ps(&positions[b[0]].position.x);
				__m128 by = _mm_loadu_ps(&positions[b[1]].position.x);
				__m128 bz = _mm_loadu_ps(&positions[b[2]].position.x);
				__m128 bw = _mm_loadu_ps(&positions[b[3]].position.x);
				_MM_TRANSPOSE4_PS(bx, by, bz, bw);
				__m128 ex = _mm_sub_ps(bx, ax), ey = _mm_sub_ps(by, ay), ez = _mm_sub_ps(bz, az);
				__m128 ux = _mm_sub_ps(Px, ax), uy = _mm_sub_ps(Py, ay), uz = _mm_sub_ps(Pz, az);
				__m128 vx = _mm_sub_ps(p3x, ax), vy = _mm_sub_ps(p3y, ay), vz = _mm_sub_ps(p3z, az);
				__m128 n0x = _mm_sub_ps(_mm_mul_ps(uy, ez), _mm_mul_ps(uz, ey));
				__m128 n0y = _mm_sub_ps(_mm_mul_ps(uz, ex), _mm_mul_ps(ux, ez));
				__m128 n0z = _mm_sub_ps(_mm_mul_ps(ux, ey), _mm_mul_ps(uy, ex));
				__m128 n1x = _mm_sub_ps(_mm_mul_ps(vy, ez), _mm_mul_ps(vz, ey));
				__m128 n1y = _mm_sub_ps(_mm_mul_ps(vz, ex), _mm_mul_ps(vx, ez));
				__m128 n1z = _mm_sub_ps(_mm_mul_ps(vx, ey), _mm_mul_ps(vy, ex));
				__m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0x, n1x), _mm_mul_ps(n0y, n1y)), _mm_mul_ps(n0z, n1z));
				__m128 l0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n0x, n0x), _mm_mul_ps(n0y, n0y)), _mm_mul_ps(n0z, n0z));
				__m128 l1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(n1x, n1x), _mm_mul_ps(n1y, n1y)), _mm_mul_ps(n1z, n1z));
				__m128 limit = _mm_mul_ps(_mm_set1_ps(0.1f), _mm_sqrt_ps(_mm_mul_ps(l0, l1)));
				return (_mm_movemask_ps(_mm_cmpgt_ps(d, limit)) == 0xf);
			}
		#endif

		/// the corners of a triangle at centre from centre on: a the one before, b the next; false
		/// when the triangle has a corner at other
		[[gnu::always_inline]] inline bool corners_around(const MeshCollapse::Triangle &t, uint32_t centre, uint32_t other, uint32_t &a, uint32_t &b) {
			uint32_t c0 = t.positions[0], c1 = t.positions[1], c2 = t.positions[2];
			if((c0 == other) | (c1 == other) | (c2 == other)) return false;
			PELK_ASSERT(c0 == centre || c1 == centre || c2 == centre, "MeshCollapse::check_triangles(): invalid triangle");
			b = c1;
			a = c2;
			if(c0 == centre) {
			} else if(c1 == centre) {
				b = c2;
				a = c0;
			} else {
				b = c0;
				a = c1;
			}
			return true;
		}

		/// whether every triangle of the list at centre without a corner at other keeps its orientation when centre
		/// moves to p3 (check_corner()), the corners of each read once; false when one fails
		[[gnu::always_inline]] inline bool check_triangles(const MeshCollapse::Position *positions, const MeshCollapse::Triangle *triangles, const uint32_t *list, uint32_t size, uint32_t centre, uint32_t other, const Vector3f &p3) {
			#if defined(__SSE2__)
				// the corners of four triangles tested side by side (the test has no side effect, so the
				// order and the triangles tested past a failing one do not change the answer)
				const Vector3f &P = positions[centre].position;
				__m128 Px = _mm_set1_ps(P.x), Py = _mm_set1_ps(P.y), Pz = _mm_set1_ps(P.z);
				__m128 p3x = _mm_set1_ps(p3.x), p3y = _mm_set1_ps(p3.y), p3z = _mm_set1_ps(p3.z);
				uint32_t as[4], bs[4];
				uint32_t num = 0;
				for(uint32_t i = 0; i < size; i++) {
					uint32_t a, b;
					if(!corners_around(triangles[list[i]], centre, other, a, b)) continue;
					as[num] = a;
					bs[num] = b;
					if(++num == 4) {
						if(!check_corners(positions, as, bs, Px, Py, Pz, p3x, p3y, p3z)) return false;
						num = 0;
					}
				}
				if(num == 0) return true;
				// the free lanes repeat the first triangle
				for(uint32_t k = num; k < 4; k++) {
					as[k] = as[0];
					bs[k] = bs[0];
				}
				return check_corners(positions, as, bs, Px, Py, Pz, p3x, p3y, p3z);
			#else
			for(uint32_t i = 0; i < size; i++) {
				uint32_t a, b;
				if(!corners_around(triangles[list[i]], centre, other, a, b)) continue;
				if(!check_corner(positions[centre].position, positions[a].position, positions[b].position, p3)) return false;
			}
			return true;
			#endif
		}

		/// the bits of the first size entries of list equal to value (size at most 64); the list is
		/// read in fours, its entries up to the next multiple of four being set and never value
		[[gnu::always_inline]] inline uint64_t match_bits(const uint32_t *list, uint32_t size, uint32_t value) {
			uint64_t ret = 0;
			#if defined(__SSE2__)
				__m128i v = _mm_set1_epi32((int)value);
				for(uint32_t i = 0; i < size; i += 4) {
					__m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(list + i));
					ret |= (uint64_t)(uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(e, v))) << i;
				}
			#else
				for(uint32_t i = 0; i < size; i++) ret |= (uint64_t)(list[i] == value) << i;
			#endif
			return ret;
		}

	} // namespace

	bool MeshCollapse::choose_position(Edge &edge, Vector3f &position) const {
		Position *p0 = end_point(edge, 0);
		Position *p1 = end_point(edge, 1);
		position = p1->position;

		// border and seam survivors stay where they are
		if(p1->flags < FlagBorder) {
			Quadric4x4d q = reduce_sum(p0->quadric, p1->quadric);
			if(q.getDeterminant() * quadric_scale > 1e-12) {
				Quadric4x4d i = inverse(q);
				Vector3f quadric_position((float32_t)i.q03, (float32_t)i.q13, (float32_t)i.q23);
				if(std::fabs(reduce_error(q, quadric_position)) < get_error(edge) && check_edge(edge, quadric_position)) {
					position = quadric_position;
					if(!check_triangles(positions.get(), triangles.get(), position_triangles.data(p1->triangles), p1->triangles.size(), number(p1), number(p0), position)) position = p1->position;
				}
			}
		}

		if(!check_triangles(positions.get(), triangles.get(), position_triangles.data(p0->triangles), p0->triangles.size(), number(p0), number(p1), position)) return false;
		return check_link(edge);
	}

	bool MeshCollapse::check_link(const Edge &edge) const {
		const Position *p0 = end_point(edge, 0);
		const Position *p1 = end_point(edge, 1);
		ListItems<Edge> edges_0 = edges_of(*p0);
		ListItems<Edge> edges_1 = edges_of(*p1);
		const uint32_t num_1 = edges_1.size();
		// p1's far ends read once as numbers (up to 64: compared four at a time)
		const bool packed = (num_1 <= 64);
		uint32_t far_1[64 + 3];
		if(packed) {
			for(uint32_t i = 0; i < num_1; i++) far_1[i] = far_number(*edges_1[i], p1);
			for(uint32_t i = 0; i < 3; i++) far_1[num_1 + i] = Maxu32;
		}
		auto shared = [&](uint32_t q) {
			if(packed) return (match_bits(far_1, num_1, q) != 0);
			for(const Edge *e1 : edges_1) {
				if(far_number(*e1, p1) == q) return true;
			}
			return false;
		};
		const uint32_t n1 = number(p1);
		ListItems<Triangle> edge_list = triangles_of(edge);
		for(uint32_t i = 0; i < edges_0.size(); i++) {
			uint32_t q = far_number(*edges_0[i], p0);
			if(q == n1 || !shared(q)) continue;
			// a shared neighbour must be the third corner of a triangle of the edge
			bool corner = false;
			for(uint32_t k = 0; k < edge_list.size(); k++) corner |= has_corner(*edge_list[k], q);
			if(!corner) return false;
		}
		return true;
	}

	/*
	 * one collapse: p0 disappears into p1
	 */
	bool MeshCollapse::collapse_edge(Edge &edge, const Vector3f &position, float32_t *error) {
		Position *p0 = end_point(edge, 0);
		Position *p1 = end_point(edge, 1);

		if(error) {
			for(const Position *p : { p0, p1 }) {
				for(const Triangle *t : triangles_of(*p)) *error = max_number(*error, (float32_t)reduce_error(reduce_quadric(planes[number(t)]), position));
			}
			*error = max_number(*error, 0.5f * (length2(p0->position - position) + length2(p1->position - position)));
		}

		p1->position = position;

		// p1 takes at most all of p0's edges and triangles
		if(!position_edges.reserve(p1->edges, p1->edges.size() + p0->edges.size())) return false;
		if(!position_triangles.reserve(p1->triangles, p1->triangles.size() + p0->triangles.size())) return false;

		ArrayStack<Edge*, 64> remove_edges;
		ArrayStack<Triangle*, 64> remove_triangles;

		// p1's edges by far end, read once for the edge of p0 that meets each of them: the edges p1
		// gains below reach no far end of another edge of p0, and the collapsed edge's is p0
		const uint32_t num_p1_edges = p1->edges.size();
		const bool p1_ends = (num_p1_edges <= 64);
		auto far_end = [&](const Edge &e) { return far_number(e, p1); };
		Edge *p1_edges[64];
		uint32_t p1_far_ends[64 + 3];
		if(p1_ends) {
			ListItems<Edge> list = edges_of(*p1);
			for(uint32_t i = 0; i < num_p1_edges; i++) {
				Edge *f = list[i];
				p1_edges[i] = f;
				p1_far_ends[i] = far_end(*f);
			}
			for(uint32_t i = 0; i < 3; i++) p1_far_ends[num_p1_edges + i] = Maxu32;
		}
		// the edge of p1 with e's ends, nullptr when there is none
		auto find_other = [&](const Edge &e) -> Edge* {
			if(!p1_ends) {
				uint32_t f = find_edge(*p1, e);
				return (f != Maxu32) ? edges_of(*p1)[f] : nullptr;
			}
			// every far end compared into a mask: where a match lies follows no pattern a branch learns
			uint64_t matches = match_bits(p1_far_ends, num_p1_edges, far_end(e));
			return (matches) ? p1_edges[(uint32_t)std::countr_zero(matches)] : nullptr;
		};

		// a triangle of p0 is met through both of its edges at p0: the first moves it to p1
		// (p1 takes it, it has no corner at p1 or degenerates) and the second finds no p0 left;
		// nothing below changes p0's list
		const uint32_t *p0_edges = position_edges.data(p0->edges);
		for(uint32_t i = 0; i < p0->edges.size(); i++) {
			Edge *e = &edges[p0_edges[i]];
			if(e->replace_position(number(p0), number(p1))) {
				// the collapsed edge: its triangles degenerate
				// (each leaves the list from its end, linked to the edge or not)
				while(num_triangles(*e)) {
					Triangle *t = triangles_of(*e)[num_triangles(*e) - 1];
					if((t->flags & FlagRemoved) == 0) defer_remove(removed_triangles, *t);
					e->flags -= 1u << TriangleShift;
					detach(*t, number(p0), number(e));
				}
				// p1's list has only grown at its end: the edge is where its far end p0 was read
				uint64_t at = (p1_ends) ? match_bits(p1_far_ends, num_p1_edges, number(p0)) : 0;
				if(at) position_edges.remove_at(p1->edges, (uint32_t)std::countr_zero(at));
				else position_edges.remove(p1->edges, number(e));
				remove_edges.append(e);
				continue;
			}
			Edge *other = find_other(*e);
			if(other) {
				remove_triangles.clear();
				for(Triangle *t : triangles_of(*e)) {
					bool listed = !has_corner(*t, number(p0));
					t->replace_position(number(p0), number(p1));
					if(t->positions[0] == t->positions[1] || t->positions[1] == t->positions[2] || t->positions[2] == t->positions[0]) {
						remove_triangles.append(t);
					} else {
						t->replace_edge(number(e), number(other));
						if(!listed) position_triangles.append(p1->triangles, number(t));
						// the only list that may outgrow its room here
						if(!reserve_triangles(*other, num_triangles(*other) + 1)) return false;
						add_triangle(*other, number(t));
					}
				}
				for(uint32_t k = 0; k < remove_triangles.size(); k++) {
					Triangle *t = remove_triangles.get()[k];
					if((t->flags & FlagRemoved) == 0) defer_remove(removed_triangles, *t);
					// e's list is dropped with e below
					detach(*t, Maxu32, number(e));
				}
				remove_edges.append(e);
			} else {
				// no edge of p1 reaches the far end, so neither e nor its triangles are p1's yet
				position_edges.append(p1->edges, number(e));
				for(Triangle *t : triangles_of(*e)) {
					bool listed = !has_corner(*t, number(p0));
					t->replace_position(number(p0), number(p1));
					if(!listed) position_triangles.append(p1->triangles, number(t));
				}
			}
		}

		for(uint32_t k = 0; k < remove_edges.size(); k++) {
			Edge *e = remove_edges.get()[k];
			if(e->flags & FlagListed) remove_border(*e);
			e->flags &= ~(uint32_t)FlagFiled;
			defer_remove(removed_edges, *e);
			edge_keys[number(e)] = Maxu32;
			// detached, where p1's list holds none of them: the collapsed edge (both ends p1 now)
			// left it above and the merged ones never joined it, so only a far end lists them
			Position *q = far_point(*e, p1);
			if(q != p1) position_edges.remove(q->edges, number(e));
			set_num_triangles(*e, 0);
			e->positions[0] = Maxu32;
			e->positions[1] = Maxu32;
		}

		defer_remove(removed_positions, *p0);
		position_edges.release(p0->edges);
		position_triangles.release(p0->triangles);
		return true;
	}

	/*
	 * border collapse of the forced mode
	 */
	void MeshCollapse::update_border(Edge &edge) {
		bool border = (num_triangles(edge) == 1);
		// only border edges' costs are read, and an edge that becomes one is updated here
		if(border) border_costs[number(&edge)] = -1.0;
		bool listed = (edge.flags & FlagListed) != 0;
		if(border && !listed) {
			edge.flags |= FlagListed;
			border_slots[number(&edge)] = border_edges.size();
			border_edges.append(number(&edge));
		} else if(!border && listed) {
			remove_border(edge);
		}
	}

	void MeshCollapse::remove_border(Edge &edge) {
		uint32_t slot = border_slots[number(&edge)];
		uint32_t last = border_edges.back();
		border_edges.removeFast(slot);
		if(slot < border_edges.size()) border_slots[last] = slot;
		edge.flags &= ~(uint32_t)FlagListed;
	}

	float64_t MeshCollapse::get_border_cost(Edge &edge) {
		// the inputs are the edge's error and the one-ring of positions[0]: an update that changes them reaches the edge
		float64_t &border_cost = border_costs[number(&edge)];
		if(!(border_cost < 0.0)) return border_cost;
		Position *p0 = end_point(edge, 0);
		Position *p1 = end_point(edge, 1);
		float64_t ret = std::numeric_limits<float64_t>::infinity();
		Vector3f direction = normalize(p1->position - p0->position);
		const float64_t error = get_error(edge);
		bool found = false;
		for(const Edge *f : edges_of(*p0)) {
			if(f == &edge || num_triangles(*f) != 1) continue;
			float32_t c = std::fabs(dot(normalize(end_point(*f, 1)->position - end_point(*f, 0)->position), direction));
			if(!(c >= 0.1f)) continue;
			float64_t cost = (error + 1.0) * (1.0 - (float64_t)c);
			if(found && cost > ret) continue;
			ret = cost;
			found = true;
		}
		if(found && !check_link(edge)) {
			ret = std::numeric_limits<float64_t>::infinity();
		} else if(found && !check_triangles(positions.get(), triangles.get(), position_triangles.data(p0->triangles), p0->triangles.size(), number(p0), number(p1), p1->position)) {
			ret = std::numeric_limits<float64_t>::infinity();
		}
		border_cost = ret;
		return ret;
	}

	/*
	 * quadrics, borders and keys around a survivor
	 */
	void MeshCollapse::update_neighbourhood(Position *centre, bool forced) {
		// sized once: the survivor and its one-ring, then at most every edge of them
		ArrayStack<Position*, 64> update_positions(centre->edges.size() + 1);
		ArrayStack<Edge*, 64> update_edges;
		Position **positions_data = update_positions.get();

		positions_data[0] = centre;
		centre->flags &= ~(uint32_t)(FlagCollapsed | FlagBorder);
		uint32_t num_edges = centre->edges.size();
		ListItems<Edge> centre_edges = edges_of(*centre);
		for(uint32_t i = 0; i < centre_edges.size(); i++) {
			Edge *e = centre_edges[i];
			Position *p = far_point(*e, centre);
			p->flags &= ~(uint32_t)(FlagCollapsed | FlagBorder);
			positions_data[i + 1] = p;
			num_edges += p->edges.size();
		}

		// the one-ring's lists, edges and triangles load side by side before they are read
		for(const Position *p : items(update_positions)) {
			__builtin_prefetch(position_edges.data(p->edges));
			__builtin_prefetch(position_triangles.data(p->triangles));
		}
		// (only the survivor's triangles are read, the others' planes alone)
		for(const Triangle *t : triangles_of(*centre)) __builtin_prefetch(t);
		for(const Position *p : items(update_positions)) {
			// one loop for both lists, of the same length inside the mesh: a loop's
			// exit mispredicts on lists of a few entries
			ListItems<Edge> list_edges = edges_of(*p);
			const uint32_t *list = position_triangles.data(p->triangles);
			uint32_t num_both = std::min(list_edges.size(), p->triangles.size());
			for(uint32_t i = 0; i < num_both; i++) {
				__builtin_prefetch(list_edges[i]);
				__builtin_prefetch(&planes[list[i]]);
			}
			for(uint32_t i = num_both; i < list_edges.size(); i++) __builtin_prefetch(list_edges[i]);
			for(uint32_t i = num_both; i < p->triangles.size(); i++) __builtin_prefetch(&planes[list[i]]);
		}

		// only the survivor moved
		for(Edge *e : edges_of(*centre)) e->length = length(end_point(*e, 1)->position - end_point(*e, 0)->position);

		for(Triangle *t : triangles_of(*centre)) planes[number(t)] = reduce_plane(positions.get(), *t);

		update_edges.resize(num_edges);
		Edge **edges_data = update_edges.get();
		num_edges = 0;
		for(Position *p : items(update_positions)) {
			// the lists and lengths changed only here: the sums of update_length and the
			// quadric from the planes in list order, both lists in one loop as far as they go
			float32_t edge_lengths = 0.0f;
			uint32_t border = 0;
			ReducePlanes quadric;
			auto gather = [&](Edge *e) {
				edge_lengths += e->length;
				border |= (num_triangles(*e) == 1);
				// written without a branch: about a third are seen twice, in no order a branch learns
				uint32_t fresh = ((e->flags & (FlagRemoved | FlagCollapsed)) == 0);
				e->flags |= FlagCollapsed & (0u - fresh);
				edges_data[num_edges] = e;
				num_edges += fresh;
				// the far end, read by the edge's update (the one-ring's own records are at hand)
				const uint8_t *far = (const uint8_t*)far_point(*e, p);
				__builtin_prefetch(far);
				__builtin_prefetch(far + 64);
			};
			ListItems<Edge> list_edges = edges_of(*p);
			const uint32_t *list = position_triangles.data(p->triangles);
			uint32_t num_both = std::min(list_edges.size(), p->triangles.size());
			for(uint32_t i = 0; i < num_both; i++) {
				gather(list_edges[i]);
				quadric.add(planes[list[i]]);
			}
			for(uint32_t i = num_both; i < list_edges.size(); i++) gather(list_edges[i]);
			for(uint32_t i = num_both; i < p->triangles.size(); i++) quadric.add(planes[list[i]]);
			p->flags |= FlagBorder & (0u - border);
			p->length = edge_lengths;
			p->quadric = quadric.get();
		}
		update_edges.resize(num_edges);

		// the next pass sorts them by their new keys; the normal mode leaves out what cannot collapse,
		// judged from the ends' flags the update read (its edge flags were just cleared); only edges
		// not yet filed are kept
		const float64_t edge_quadric_scale = quadric_scale;
		const float32_t edge_length_scale = length_scale;
		const Edge *edges_base = edges.get();
		Position *positions_base = positions.get();
		uint32_t *keys_data = edge_keys.get();
		uint32_t collapsed = 0;
		uint32_t num_keep = 0;
		// (a loop for each mode)
		auto update_keys = [&]<bool Forced>() __attribute__((always_inline)) {
			for(uint32_t i = 0; i < num_edges; i++) {
				Edge *e = edges_data[i];
				e->flags &= ~(uint32_t)(FlagFlipped | FlagCollapsed | FlagBlocked);
				uint32_t ends = update_key(*e, positions_base, keys_data[e - edges_base], edge_quadric_scale, edge_length_scale, collapsed);
				if constexpr(Forced) update_border(*e);
				// (add_edge leaves filed edges as they are)
				edges_data[num_keep] = e;
				num_keep += ((Forced || (ends & (FlagRemoved | FlagCollapsed)) == 0) & ((e->flags & FlagFiled) == 0));
			}
		};
		if(forced) update_keys.template operator()<true>();
		else update_keys.template operator()<false>();
		// ends marked collapsed by a later edge of the list: the kept ones are judged again
		if(collapsed && !forced) {
			uint32_t num_checked = 0;
			for(uint32_t i = 0; i < num_keep; i++) {
				Edge *e = edges_data[i];
				edges_data[num_checked] = e;
				num_checked += check_edge(*e);
			}
			num_keep = num_checked;
		}
		for(uint32_t i = 0; i < num_keep; i++) add_edge(*edges_data[i]);
	}

	/*
	 */
	bool MeshCollapse::reduce(MeshGeometry *dest_geometry, const MeshGeometry *src_geometry, float32_t ratio, float32_t threshold, const MeshReduce::ProgressCallback *func, uint32_t position, float32_t *error) {

		// validation
		const MeshAttribute *src_position_attribute = nullptr;
		if(position == Maxu32) {
			uint32_t index = src_geometry->findAttribute(MeshAttribute::TypePosition, 0);
			if(index != Maxu32) src_position_attribute = src_geometry->getAttribute(index);
		} else if(position < src_geometry->getNumAttributes()) {
			src_position_attribute = src_geometry->getAttribute(position);
		}
		if(src_position_attribute == nullptr) {
			Log::print(Log::Error, "MeshCollapse::reduce(): can't find position attribute\n");
			return false;
		}
		if(src_position_attribute->getFormat() != FormatRGBf32) {
			Log::printf(Log::Error, "MeshCollapse::reduce(): unsupported position attribute format %s\n", src_position_attribute->getFormatName());
			return false;
		}
		const MeshIndices *src_position_indices = src_position_attribute->getIndices();
		if(src_position_indices == nullptr) {
			Log::print(Log::Error, "MeshCollapse::reduce(): position indices is null\n");
			return false;
		}
		if(!src_position_indices->isSolid()) {
			Log::printf(Log::Error, "MeshCollapse::reduce(): unsupported position indices type %s\n", src_position_indices->getTypeName());
			return false;
		}
		const MeshIndices *src_material_indices = src_geometry->getIndices(MeshIndices::TypeMaterial);
		if(src_material_indices && (uint64_t)src_position_indices->getSize() != (uint64_t)src_material_indices->getSize() * src_position_indices->getPrimitiveSize()) {
			Log::print(Log::Error, "MeshCollapse::reduce(): invalid material indices size\n");
			return false;
		}
		if(!create(src_geometry, src_position_attribute, src_material_indices)) {
			Log::print(Log::Error, "MeshCollapse::reduce(): can't create triangles\n");
			return false;
		}

		bool forced = (ratio < 0.0f);

		// edges and triangles whose corners welded together; until one is found the walk is in
		// edge order, the order of the positions' lists, and marks the borders and sums the
		// lengths as the loops below would (the lengths start at zero)
		bool welded = false;
		for(uint32_t i = 0; i < edge_indices.size();) {
			Edge &e = edges[edge_indices[i]];
			if(e.positions[0] != e.positions[1]) {
				if(!welded) {
					uint32_t border = FlagBorder & (0u - (uint32_t)(num_triangles(e) == 1));
					end_point(e, 0)->flags |= border;
					end_point(e, 1)->flags |= border;
					end_point(e, 0)->length += e.length;
					end_point(e, 1)->length += e.length;
				}
				i++;
				continue;
			}
			welded = true;
			remove(edges, edge_indices, e);
			detach(e);
		}
		for(uint32_t i = 0; i < triangle_indices.size();) {
			Triangle &t = triangles[triangle_indices[i]];
			if(t.positions[0] != t.positions[1] && t.positions[1] != t.positions[2] && t.positions[2] != t.positions[0]) {
				i++;
				continue;
			}
			welded = true;
			remove(triangles, triangle_indices, t);
			detach(t);
			planes[number(&t)] = Vector4d(0.0);
		}

		// plane quadrics; the corners, both lines, are loaded a few triangles ahead
		const bool prefetch_corners = (positions.size() >= LargePositions);
		for(uint32_t i = 0; i < triangle_indices.size(); i++) {
			if(prefetch_corners && i + 8 < triangle_indices.size()) {
				const Triangle &a = triangles[triangle_indices[i + 8]];
				for(uint32_t j = 0; j < 3; j++) {
					const Position *p = &positions[a.positions[j]];
					__builtin_prefetch(p, 1);
					__builtin_prefetch((const uint8_t*)p + 64, 1);
				}
			}
			uint32_t index = triangle_indices[i];
			Triangle &t = triangles[index];
			Vector4d plane = reduce_plane(positions.get(), t);
			planes[index] = plane;
			PlaneQuadric q(plane);
			for(uint32_t j = 0; j < 3; j++) q.add_to(corner(t, j)->quadric);
		}

		// borders, again after a weld
		if(welded) {
			for(uint32_t index : position_indices) positions[index].flags &= ~(uint32_t)FlagBorder;
			for(uint32_t index : edge_indices) {
				Edge &e = edges[index];
				if(num_triangles(e) == 1) {
					end_point(e, 0)->flags |= FlagBorder;
					end_point(e, 1)->flags |= FlagBorder;
				}
			}
		}

		// keys, every live edge filed
		filed_edges.clear();
		filed_edges.reserve(edge_indices.size());
		// at most every live element is removed
		removed_positions.reserve(position_indices.size());
		removed_edges.reserve(edge_indices.size());
		removed_triangles.reserve(triangle_indices.size());
		edge_keys.resize(edges.size());
		for(uint32_t &key : edge_keys) key = Maxu32;
		if(welded) {
			for(uint32_t index : position_indices) update_length(positions[index]);
		}
		border_edges.clear();
		if(forced) {
			border_costs.resize(edges.size());
			for(float64_t &cost : border_costs) cost = -1.0;
			border_slots.resize(edges.size());
		}
		for(uint32_t index : edge_indices) {
			Edge &e = edges[index];
			update_edge(e);
			add_edge(e);
			if(forced) update_border(e);
		}

		// target and progress divisor
		uint32_t num_triangles = triangle_indices.size();
		uint32_t target_triangles = toIntegerSaturated<uint32_t>(std::fabs(ratio) * (float32_t)num_triangles);
		if(target_triangles < 32) target_triangles = 32;
		uint32_t threshold_triangles = 0;
		if(threshold > 0.0f) {
			// the triangles with a side below it, each edge's error computed once
			Array<uint8_t> below(triangles.size(), (uint8_t)0);
			for(uint32_t index : edge_indices) {
				const Edge &e = edges[index];
				if(!(get_error(e) < (float64_t)threshold)) continue;
				for(const Triangle *t : triangles_of(e)) below[number(t)] = 1;
			}
			for(uint32_t index : triangle_indices) threshold_triangles += below[index];
		}
		uint32_t divisor = num_triangles - target_triangles;
		if(divisor < threshold_triangles) divisor = threshold_triangles;
		if(divisor == 0) divisor = 1;
		uint32_t old_progress = 0;

		position_passes.resize(positions.size());
		for(uint32_t &pass : position_passes) pass = 0;
		uint32_t pass = 0;
		uint32_t num_collapses = 0;

		// one collapse with its bookkeeping; false when the callback refuses or a list can't grow
		auto run_collapse = [&](Edge &edge, const Vector3f &collapse_position) -> bool {
			Position *centre = end_point(edge, 1);
			if(attributes.size()) interpolate_edge(edge, collapse_position);
			if(!collapse_edge(edge, collapse_position, error)) {
				Log::print(Log::Error, "MeshCollapse::reduce(): can't grow the adjacency lists\n");
				return false;
			}
			update_neighbourhood(centre, forced);
			num_collapses++;
			// no later collapse of this pass reads a key the update changed
			position_passes[number(centre)] = pass;
			for(const Edge *e : edges_of(*centre)) {
				const Position *p = far_point(*e, centre);
				position_passes[number(p)] = pass;
			}
			if(func) {
				uint32_t progress = get_progress(num_triangles - num_live_triangles(), divisor);
				if(progress > old_progress) {
					old_progress = progress;
					// (the callback may read the working data)
					flush_removed();
					if(!func->run(progress)) return false;
				}
			}
			return true;
		};

		// the loads ahead are forced inline: the compiler takes a call that only loads ahead
		// for one without effects and drops it
		auto prefetch_ends = [&](const Edge &e) __attribute__((always_inline)) {
			if(e.flags & FlagRemoved) return;
			for(uint32_t end : e.positions) {
				const Position *p = positions.get() + end;
				__builtin_prefetch(p);
				__builtin_prefetch((const uint8_t*)p + 64);
				__builtin_prefetch(&position_passes[end]);
			}
		};
		// the edges that an update would not reach in this pass
		auto locked = [&](const Edge &e) __attribute__((always_inline)) {
			if(e.flags & FlagRemoved) return true;
			for(uint32_t end : e.positions) {
				if(position_passes[end] == pass) return true;
			}
			return false;
		};
		// the first ones of long lists: a hub would cost more than it hides
		auto each_first = [](uint32_t size) __attribute__((always_inline)) { return std::min(size, 16u); };
		auto prefetch_lists = [&](const Edge &e) __attribute__((always_inline)) {
			for(uint32_t end : e.positions) {
				const Position *p = positions.get() + end;
				__builtin_prefetch(position_edges.data(p->edges));
				__builtin_prefetch(position_triangles.data(p->triangles));
			}
			__builtin_prefetch(triangle_entries(e));
		};
		auto prefetch_elements = [&](const Edge &e) __attribute__((always_inline)) {
			for(uint32_t end : e.positions) {
				const Position *p = positions.get() + end;
				ListItems<Edge> list_edges = edges_of(*p);
				ListItems<Triangle> list_triangles = triangles_of(*p);
				for(uint32_t i = 0; i < each_first(list_edges.size()); i++) __builtin_prefetch(list_edges[i]);
				for(uint32_t i = 0; i < each_first(list_triangles.size()); i++) __builtin_prefetch(list_triangles[i]);
			}
		};
		// the one-ring of the end points, for the neighbourhood update:
		// each neighbour with the edge reaching it
		auto each_neighbour = [&](const Edge &e, auto &&visit) __attribute__((always_inline)) {
			for(uint32_t end : e.positions) {
				const Position *p = positions.get() + end;
				ListItems<Edge> list = edges_of(*p);
				for(uint32_t i = 0; i < each_first(list.size()); i++) {
					const Edge *f = list[i];
					const Position *q = far_point(*f, p);
					visit(f, q);
				}
			}
		};
		// a position's two lines: what a key reads (quadric, position, flags and length) and the lists
		auto prefetch_position = [](const Position *q) __attribute__((always_inline)) {
			__builtin_prefetch(q);
			__builtin_prefetch((const uint8_t*)q + 64);
		};
		auto prefetch_ring = [&](const Edge &e) __attribute__((always_inline)) {
			each_neighbour(e, [&](const Edge *f, const Position *q) __attribute__((always_inline)) {
				prefetch_position(q);
				__builtin_prefetch(triangle_entries(*f));
			});
		};
		// the one-ring's lists, which the update reads
		auto prefetch_ring_lists = [&](const Edge &e) __attribute__((always_inline)) {
			each_neighbour(e, [&](const Edge*, const Position *q) __attribute__((always_inline)) {
				__builtin_prefetch(position_edges.data(q->edges));
				__builtin_prefetch(position_triangles.data(q->triangles));
			});
		};
		// the carried attributes that interpolate_edge reads: the element rows of the removed
		// end's triangles, then the elements of the edge's triangles
		const uint32_t num_attributes = attributes.size();
		auto prefetch_rows = [&](const Edge &e) __attribute__((always_inline)) {
			ListItems<Triangle> list = triangles_of(*end_point(e, 0));
			for(uint32_t i = 0; i < each_first(list.size()); i++) {
				const uint32_t *row = &triangle_attributes[(size_t)number(list[i]) * num_attributes * 3];
				__builtin_prefetch(row);
				__builtin_prefetch(row + num_attributes * 3 - 1);
			}
		};
		auto prefetch_attributes = [&](const Edge &e) __attribute__((always_inline)) {
			for(const Triangle *t : triangles_of(e)) {
				const uint32_t *row = &triangle_attributes[(size_t)number(t) * num_attributes * 3];
				for(uint32_t i = 0; i < num_attributes; i++) {
					const MeshAttribute *x = attributes[i].attribute;
					for(uint32_t j = 0; j < 3; j++) __builtin_prefetch(x->getPtr(row[i * 3 + j]));
				}
			}
		};
		// a working set that the caches hold gains nothing from the loads ahead
		bool prefetch = (positions.size() >= LargePositions);
		Array<uint32_t> digit_counts;
		if(edge_indices.size() >= KeyDigits::MinKeys) digit_counts.resize(KeyDigits::Size);
		KeyDigits key_digits(digit_counts.get());

		bool stop = false;
		while(!stop && num_collapses < num_triangles && !filed_edges.empty()) {

			// the candidates in key order; the end points are tested when the walk reaches an edge
			uint32_t num_filed = filed_edges.size();
			pass_keys.resize(num_filed);
			uint64_t *keys = pass_keys.get();
			uint32_t num_pass_keys = 0;
			// (an edge flagged in the walk is filed again only by an update, which clears its flags)
			const uint32_t *filed_keys = edge_keys.get();
			// long lists count the sort's digits as the keys are built, the removed ones too
			// (the keys loaded ahead up to the last 48, whose loop loads nothing)
			const uint32_t num_ahead = (prefetch && num_filed > 48) ? num_filed - 48 : 0;
			const uint32_t *filed = filed_edges.get();
			auto build_keys = [&]<bool Counted>() __attribute__((always_inline)) {
				auto build_key = [&](uint32_t i) __attribute__((always_inline)) {
					uint32_t number = filed[i];
					uint32_t key = filed_keys[number];
					PELK_ASSERT((key == Maxu32) == ((edges[number].flags & FlagRemoved) != 0), "MeshCollapse::reduce(): invalid key");
					PELK_ASSERT((edges[number].flags & (FlagFlipped | FlagBlocked)) == 0 || key == Maxu32, "MeshCollapse::reduce(): flagged edge filed");
					keys[num_pass_keys] = ((uint64_t)key << 32) | number;
					num_pass_keys += (key != Maxu32);
					if constexpr(Counted) key_digits.add(key);
				};
				uint32_t i = 0;
				for(; i < num_ahead; i++) {
					__builtin_prefetch(&filed_keys[filed[i + 48]]);
					build_key(i);
				}
				for(; i < num_filed; i++) build_key(i);
			};
			const bool counted = (num_filed >= KeyDigits::MinKeys && digit_counts.size());
			if(counted) {
				key_digits.clear();
				build_keys.template operator()<true>();
				key_digits.remove(Maxu32, num_filed - num_pass_keys);
			} else {
				build_keys.template operator()<false>();
			}
			pass_keys.resize(num_pass_keys);
			filed_edges.clear();
			pass++;

			// The pass looks at the lowest keys only: about two thirds of the
			// collapses still needed (a collapse removes two triangles, and the
			// one-rings pass over many), at least 1/32 of the keys so that the
			// last passes do not sort everything for a few collapses.
			uint32_t num_keys = num_pass_keys;
			uint32_t limit = num_keys;
			if(target_triangles < num_live_triangles()) limit = std::min(num_keys, std::max((num_live_triangles() - target_triangles) / 3 + 1, num_keys / 32));

			// only the keys the walk may reach are sorted; on long lists the others wait in filed order
			pass_rest.clear();
			if(counted) {
				pass_scratch.resize(num_pass_keys);
				sort_split(pass_keys, pass_scratch, pass_rest, key_digits, limit);
			} else {
				sort_keys(pass_keys, pass_scratch);
			}
			uint32_t num_sorted = pass_keys.size();

			// below the target, keys of nearly the same error are taken in edge
			// order: neighbouring collapses share their lines
			if(target_triangles < num_live_triangles() && in_runs(positions.size(), (num_live_triangles() - target_triangles) / 3 + 1, num_keys)) order_runs(pass_keys.get(), limit, pass_scratch);

			uint32_t k = 0;
			// bit i: the key i + 14 ahead was not locked when its lists loaded
			uint64_t unlocked_keys = 0;
			for(; k < limit && !stop && num_collapses < num_triangles; k++) {
				// the walk's loads start ahead of it: edges, their end points, the end points' lists and
				// elements, then the one-ring around them
				// (each stage reads what the one before loaded a few keys earlier)
				if(prefetch && k + 24 < limit) {
					__builtin_prefetch(&edges[(uint32_t)pass_keys[k + 24]]);
					prefetch_ends(edges[(uint32_t)pass_keys[k + 18]]);
					// locked() once a key, when its lists load: an edge locked then stays locked in the
					// pass, and the later stages skip it; the others go on unless they were removed
					const Edge &listed = edges[(uint32_t)pass_keys[k + 14]];
					uint64_t unlocked = !locked(listed);
					unlocked_keys = (unlocked_keys << 1) | unlocked;
					if(unlocked) prefetch_lists(listed);
					auto still_unlocked = [&](const Edge &x, uint32_t distance) __attribute__((always_inline)) {
						return ((unlocked_keys >> (14 - distance)) & 1) && !(x.flags & FlagRemoved);
					};
					const Edge &e11 = edges[(uint32_t)pass_keys[k + 11]];
					if(still_unlocked(e11, 11)) {
						prefetch_elements(e11);
						if(num_attributes) prefetch_rows(e11);
					}
					const Edge &e8 = edges[(uint32_t)pass_keys[k + 8]];
					if(still_unlocked(e8, 8)) prefetch_ring(e8);
					const Edge &e5 = edges[(uint32_t)pass_keys[k + 5]];
					if(still_unlocked(e5, 5)) prefetch_ring_lists(e5);
					if(num_attributes) {
						const Edge &e6 = edges[(uint32_t)pass_keys[k + 6]];
						if(still_unlocked(e6, 6)) prefetch_attributes(e6);
					}
				}
				uint32_t edge_index = (uint32_t)pass_keys[k];
				Edge &e = edges[edge_index];
				if(e.flags & FlagRemoved) continue;
				if(target_triangles >= num_live_triangles() && get_error(e) >= (float64_t)threshold) {
					// lower keys wait behind the one-rings of this pass: they go first
					if(filed_edges.empty()) stop = true;
					break;
				}
				Position *p0 = end_point(e, 0);
				Position *p1 = end_point(e, 1);
				if(locked(e)) {
					// its key may be stale: the next pass
					filed_edges.append() = edge_index;
					continue;
				}
				e.flags &= ~(uint32_t)FlagFiled;
				if(!check_edge(e) || (p0->flags & FlagSeamMask) != (p1->flags & FlagSeamMask)) continue;
				Vector3f p;
				if(!choose_position(e, p)) {
					e.flags |= (forced) ? FlagBlocked : FlagFlipped;
					continue;
				}
				if(!run_collapse(e, p)) return false;
			}
			if(stop) break;
			// the rest keeps its order, the sorted keys first; removed edges are dropped by the next pass
			// (the walk stops at limit, within the sorted keys)
			PELK_ASSERT(k <= num_sorted, "MeshCollapse::reduce(): walk past the sorted keys");
			uint32_t num_left = num_sorted - k;
			if(num_left || pass_rest.size()) {
				uint32_t base = filed_edges.size();
				filed_edges.resize(base + num_left + pass_rest.size());
				uint32_t *__restrict rest = filed_edges.get() + base;
				const uint64_t *__restrict rest_keys = pass_keys.get() + k;
				for(uint32_t i = 0; i < num_left; i++) rest[i] = (uint32_t)rest_keys[i];
				if(pass_rest.size()) memcpy(rest + num_left, pass_rest.get(), sizeof(uint32_t) * pass_rest.size());
			}

			// border collapse of the forced mode once nothing else can collapse
			if(filed_edges.empty() && forced && target_triangles < num_live_triangles() && num_collapses < num_triangles) {
				// the lowest cost, the last in live-list order among equal ones
				unlist(edges, edge_indices, removed_edges);
				Edge *collapsed = nullptr;
				float64_t best_cost = Maxf32;
				for(uint32_t number : border_edges) {
					Edge &e = edges[number];
					float64_t cost = get_border_cost(e);
					if(cost > best_cost) continue;
					if(cost == best_cost && collapsed && e.index < collapsed->index) continue;
					best_cost = cost;
					collapsed = &e;
				}
				if(collapsed == nullptr) break;
				pass++;
				if(!run_collapse(*collapsed, end_point(*collapsed, 1)->position)) return false;
			}
		}
		flush_removed();
		if(stop) {
			// the target is met and the next key is not below the threshold
			filed_edges.clear();
			for(uint32_t index : edge_indices) edges[index].flags &= ~(uint32_t)FlagFiled;
		}

		// output
		if(func) func->run(100);

		uint32_t num_positions = position_indices.size();
		MeshAttribute *dest_position_attribute = new MeshAttribute(src_position_attribute->getType(), src_position_attribute->getFormat(), num_positions, src_position_attribute->getName().get(), 0);
		dest_position_attribute->setIndex(src_position_attribute->getIndex());
		for(uint32_t i = 0; i < num_positions; i++) dest_position_attribute->set(i, positions[position_indices[i]].position);
		dest_geometry->addAttribute(dest_position_attribute, nullptr, true);

		dest_geometry->createBounds(false, Maxu32);

		uint32_t num_dest_triangles = triangle_indices.size();
		Format format = (num_positions < 0xffffu) ? FormatRu16 : FormatRu32;
		MeshIndices *dest_position_indices = new MeshIndices(MeshIndices::TypeTriangle, format, num_dest_triangles * 3, src_position_indices->getName().get());
		for(uint32_t i = 0; i < num_dest_triangles; i++) {
			const Triangle &t = triangles[triangle_indices[i]];
			dest_position_indices->set(i * 3, corner(t, 0)->index, corner(t, 1)->index, corner(t, 2)->index);
		}
		dest_geometry->addAttribute(dest_position_attribute, dest_position_indices, true);

		if(src_material_indices) {
			MeshIndices *dest_material_indices = new MeshIndices(MeshIndices::TypeMaterial, src_material_indices->getFormat(), num_dest_triangles, src_material_indices->getName().get());
			for(uint32_t i = 0; i < num_dest_triangles; i++) dest_material_indices->set(i, triangle_materials[triangle_indices[i]]);
			dest_geometry->addIndices(dest_material_indices, true);
		}

		create_attributes(dest_geometry);

		if(error) *error = std::sqrt(*error);

		return true;
	}

} // namespace Pelk
