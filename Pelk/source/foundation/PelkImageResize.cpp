// Image resizing: the first level of every face and layer of a 2D or cube
// image is resampled to a new width and height.
//
// Minification (no axis grows) deals the source rows and columns out to the
// destination pixels as evenly as rounding allows and reduces each footprint:
// point pick of its centre, box mean, maximum, minimum, or a Lanczos window of
// four destination pixels around it (sinc). Box and sinc can average colours in
// linear light through the powFast gamma curve. Magnification samples the
// source at fractional positions: point, bilinear or Catmull-Rom.
//
// Integer elements are filtered as their stored values; every float-to-integer
// store truncates and saturates. One task per destination row (minification)
// or per band of rows (magnification); each writes only its own rows.
#include <cmath>
#include <cstring>
#include <type_traits>

#include <core/PelkArray.h>
#include <core/PelkAtomic.h>
#include <core/PelkLog.h>

#include "PelkImage.h"
#include "PelkImageFilter.h"

namespace Pelk {

	namespace {

		constexpr float ResizePower = ImageGammaPower;
		constexpr float ResizeIPower = ImageGammaIPower;
		constexpr float Pi = 3.14159265358979323846f;
		constexpr float PiQuarter = (float)(3.14159265358979323846 / 4.0);
		constexpr float PiSquare = (float)(3.14159265358979323846 * 3.14159265358979323846);

		// taps per axis of one sinc footprint
		constexpr int32_t MaxTaps = 512;

		// single-precision sine, correctly rounded on every processor
		inline float sin_single(float x) {
			return (float)std::sin((double)x);
		}

		// Lanczos window of width 4, not cut off past |x| = 4
		inline float sinc_filter(float x) {
			if(std::fabs(x) <= 1e-6f) return 1.0f;
			return sin_single(Pi * x) * 4.0f * sin_single(PiQuarter * x) / (PiSquare * (x * x));
		}

		// four single-precision lanes; each lane computes as the scalar form does
		using Float4 = float32_t __attribute__((vector_size(16)));

		// Catmull-Rom between p1 and p2 at w in [0, 1), for one value or four lanes
		template <class Value> inline Value cubic_filter(Value p0, Value p1, Value p2, Value p3, float w) {
			Value a1 = 0.5f * (p2 - p0);
			Value a2 = p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3;
			Value a3 = 1.5f * (p1 - p2) + 0.5f * (p3 - p0);
			return ((a3 * w + a2) * w + a1) * w + p1;
		}

		using Int4 = int32_t __attribute__((vector_size(16)));
		using UInt4 = uint32_t __attribute__((vector_size(16)));

		// four elements of 8 or 16 bits in one vector
		template <class Type> struct Elements4 {};
		template <> struct Elements4<uint8_t> { using Vector = uint8_t __attribute__((vector_size(4))); };
		template <> struct Elements4<int8_t> { using Vector = int8_t __attribute__((vector_size(4))); };
		template <> struct Elements4<uint16_t> { using Vector = uint16_t __attribute__((vector_size(8))); };
		template <> struct Elements4<int16_t> { using Vector = int16_t __attribute__((vector_size(8))); };

		// a source row or column of a sinc window and its weight
		struct Tap {
			uint32_t index;
			float32_t weight;
		};

		// the same tap of four neighbouring destination columns whose windows
		// have the same number of taps: a weight per lane and the source column
		// of each, counted from the first column of the group
		struct QuadTap {
			float32_t weight[4];
			uint32_t index[4];
		};

		// the source columns that a group of four destination columns reads
		struct QuadSpan {
			uint32_t offset;
			uint32_t first;
			uint32_t count;
		};

		// widest group converted at once (columns)
		constexpr uint32_t MaxQuadSpan = 1024;

		// four scratch rows per running band of a magnification, taken and
		// given back without a lock; the blocks are allocated before the bands run
		class ScratchRows {
		public:
			void init(uint32_t blocks, size_t floats) {
				num = Pelk::min(blocks, 64u);
				size = floats;
				data.resize((size_t)num * size);
				free = (num == 64) ? ~(int64_t)0 : (int64_t)((1ull << num) - 1);
			}
			// a free block; there is one for every band that can run at once
			float32_t *take(uint32_t &block) {
				for(;;) {
					int64_t mask = free.get();
					if(mask == 0) continue;
					block = (uint32_t)__builtin_ctzll((uint64_t)mask);
					if(free.cas(mask, mask & ~((int64_t)1 << block))) return data.get() + (size_t)block * size;
				}
			}
			void give(uint32_t block) { free |= ((int64_t)1 << block); }
		private:
			Array<float32_t> data;
			size_t size = 0;
			uint32_t num = 0;
			Atomici64 free;
		};

		// the source positions of a magnified pixel along one axis and their weights
		// (linear: both weights; cubic: the fraction in the first)
		struct Axis {
			uint32_t index[4];
			float32_t weight[2];
		};

		// box sums: 64-bit integers, doubles for floats
		template <class Type> using ResizeSumType = std::conditional_t<std::is_floating_point_v<Type>, float64_t, std::conditional_t<std::is_signed_v<Type>, int64_t, uint64_t>>;

		/// One face and layer: the working values of the row functions.
		template <class Type, class FType, int32_t Min, uint32_t Max> class Resize {
		public:
			static constexpr bool IsFloat = std::is_floating_point_v<Type>;
			static constexpr float IScale = (IsFloat) ? 1.0f : 1.0f / (float)Max;
			static constexpr float OScale = (IsFloat) ? 1.0f : (float)Max;

			Resize(Image &dest, const Image &src, const Slice &slice, Image::Filter min, Image::Filter mag, Image::Flags flags) : min(min), mag(mag), flags(flags) {
				src_width = src.getWidth();
				src_height = src.getHeight();
				dest_width = dest.getWidth();
				dest_height = dest.getHeight();
				step_x = (float64_t)src_width / dest_width;
				step_y = (float64_t)src_height / dest_height;
				components = (src.isMixedFormat()) ? 1 : src.getComponents();
				s = (const Type*)src.getData(slice);
				d = (Type*)dest.getData(slice);
			}

			void run(Async *async) {
				if(step_x >= 1.0 && step_y >= 1.0) {
					width_x = Pelk::min((int32_t)(step_x * 4.0 + 0.5), 32);
					width_y = Pelk::min((int32_t)(step_y * 4.0 + 0.5), 32);
					if(min == Image::FilterSinc) column_taps();
					if constexpr(sizeof(Type) == 1) {
						// the gamma curve of every 8-bit value, as the pixel loops compute it
						if(flags & Image::FlagGamma) {
							for(int32_t i = 0; i < 256; i++) {
								gamma_table[i] = powFast((float)(Type)(uint8_t)i * IScale, ResizePower);
							}
						}
					}
					ImageTasks tasks(async, dest_height);
					uint32_t y = 0;
					float64_t offset_y = 0.0;
					for(uint32_t dy = 0; dy < dest_height; dy++) {
						offset_y += step_y;
						uint32_t ioffset_y = (uint32_t)(offset_y + 0.5);
						int32_t ibias_y = ((int32_t)ioffset_y - 1) >> 1;
						tasks.run([this](Type *d, uint32_t ioffset_y, int32_t ibias_y, uint32_t dy, uint32_t y) { minify(d, ioffset_y, ibias_y, dy, y); },
							d + (size_t)dy * dest_width * components, ioffset_y, ibias_y, dy, y);
						y = (uint32_t)Pelk::min((uint64_t)y + ioffset_y, (uint64_t)src_height - 1);
						offset_y -= ioffset_y;
					}
					tasks.wait();
				} else {
					// the columns are the same for every row
					columns.resize(dest_width);
					for(uint32_t dx = 0; dx < dest_width; dx++) columns[dx] = axis_taps(mag, step_x, dx, src_width);
					uint32_t band = ((dest_height + 127) >> 6) & ~1u;
					uint32_t bands = (dest_height + band - 1) / band;
					// the horizontal pass of four source rows per band that runs at once
					if(mag != Image::FilterPoint) {
						uint32_t threads = (async) ? async->getNumThreads() : 0;
						scratch.init(Pelk::min(bands, threads + 1), (size_t)4 * dest_width * components);
					}
					ImageTasks tasks(async, bands);
					for(uint32_t y0 = 0; y0 < dest_height; y0 += band) {
						uint32_t y1 = (uint32_t)Pelk::min((uint64_t)y0 + band, (uint64_t)dest_height);
						tasks.run([this](Type *d, uint32_t y0, uint32_t y1) { magnify(d, y0, y1); }, d + (size_t)y0 * dest_width * components, y0, y1);
					}
					tasks.wait();
				}
			}

		private:

			const Type *pixel(uint32_t x, uint32_t y) const { return s + ((size_t)y * src_width + x) * components; }

			static Type to_element(float v) {
				if constexpr(IsFloat) return v;
				else return toIntegerSaturated<Type>(v);
			}
			// a converted result kept inside 0 .. Max
			static Type to_positive(float v) {
				if constexpr(IsFloat) return v;
				else return toIntegerSaturated<Type>(Pelk::max(v, 0.0f));
			}

			// weights of the source pixels first - width .. of the footprint of
			// destination pixel index along one axis
			static void sinc_weights(float *weights, uint32_t first, int32_t width, uint32_t ioffset, uint32_t index, float64_t step) {
				float step_f = (float)step;
				float istep = 1.0f / step_f;
				float center = ((float)index + 0.5f) * step_f;
				int32_t num = Pelk::min((int32_t)ioffset + 2 * width, MaxTaps);
				for(int32_t k = 0; k < num; k++) {
					weights[k] = sinc_filter(((float)((int64_t)first - width + k) + 0.5f - center) * istep);
				}
			}

			// the sinc taps of every destination column, the same for every row:
			// the source columns inside the image whose weights count, in order
			void column_taps() {
				float weights[MaxTaps];
				taps_x.clear();
				offsets_x.resize(dest_width + 1);
				uint32_t x = 0;
				float64_t offset_x = 0.0;
				for(uint32_t dx = 0; dx < dest_width; dx++) {
					offset_x += step_x;
					uint32_t ioffset_x = (uint32_t)(offset_x + 0.5);
					offsets_x[dx] = taps_x.size();
					sinc_weights(weights, x, width_x, ioffset_x, dx, step_x);
					append_taps(taps_x, weights, x, width_x, ioffset_x, src_width);
					x = (uint32_t)Pelk::min((uint64_t)x + ioffset_x, (uint64_t)src_width - 1);
					offset_x -= ioffset_x;
				}
				offsets_x[dest_width] = taps_x.size();
				// groups of four columns with windows of one length, tap by tap
				quads_x.clear();
				quad_spans_x.clear();
				quad_offsets_x.resize(dest_width / 4);
				for(uint32_t group = 0; group < dest_width / 4; group++) {
					const uint32_t *offsets = offsets_x.get() + group * 4;
					uint32_t num = offsets[1] - offsets[0];
					bool uniform = true;
					for(uint32_t k = 1; k < 4; k++) uniform &= (offsets[k + 1] - offsets[k] == num);
					if(!uniform) {
						quad_offsets_x[group] = Maxu32;
						continue;
					}
					// the taps of a window are in column order
					uint32_t first = Maxu32, last = 0;
					for(uint32_t k = 0; k < 4 && num; k++) {
						first = Pelk::min(first, taps_x[offsets[k]].index);
						last = Pelk::max(last, taps_x[offsets[k] + num - 1].index);
					}
					if(num == 0 || last - first >= MaxQuadSpan) {
						quad_offsets_x[group] = Maxu32;
						continue;
					}
					quad_offsets_x[group] = quad_spans_x.size();
					quad_spans_x.append(QuadSpan { quads_x.size(), first, last - first + 1 });
					for(uint32_t j = 0; j < num; j++) {
						QuadTap quad;
						for(uint32_t k = 0; k < 4; k++) {
							const Tap &tap = taps_x[offsets[k] + j];
							quad.weight[k] = tap.weight;
							quad.index[k] = tap.index - first;
						}
						quads_x.append(quad);
					}
				}
			}

			// an element in linear light (gamma paths)
			float32_t linear(Type value) const {
				if constexpr(sizeof(Type) == 1) return gamma_table[(uint8_t)value];
				else return powFast((float)value * IScale, ResizePower);
			}

			// the C elements of a pixel in the first lanes, the other lanes 0;
			// with Gamma the first three in linear light
			template <uint32_t C, bool Gamma> Float4 load(const Type *p) const {
				Float4 ret = { 0.0f, 0.0f, 0.0f, 0.0f };
				if constexpr(C == 4 && !Gamma && std::is_same_v<Type, uint8_t>) {
					// the bytes masked in place (two lanes from the word shifted by 8)
					// and scaled back by powers of two: exact
					uint32_t word;
					memcpy(&word, p, 4);
					UInt4 v = { word, word, word, word };
					UInt4 t = __builtin_shufflevector(v, v >> 8, 0, 1, 6, 7);
					UInt4 mask = { 0xffu, 0xff00u, 0xff00u, 0xff0000u };
					Float4 scale = { 1.0f, 1.0f / 256.0f, 1.0f / 256.0f, 1.0f / 65536.0f };
					ret = __builtin_convertvector((Int4)(t & mask), Float4) * scale;
				} else if constexpr(C == 4 && !Gamma && std::is_same_v<Type, uint16_t>) {
					uint32_t words[2];
					memcpy(words, p, 8);
					UInt4 v = { words[0], words[0], words[1], words[1] };
					UInt4 t = __builtin_shufflevector(v, v >> 16, 0, 5, 2, 7);
					ret = __builtin_convertvector((Int4)(t & 0xffffu), Float4);
				} else if constexpr(C == 4 && !Gamma && (sizeof(Type) == 1 || (sizeof(Type) == 2 && !IsFloat))) {
					typename Elements4<Type>::Vector elements;
					memcpy(&elements, p, sizeof(elements));
					ret = __builtin_convertvector(__builtin_convertvector(elements, Int4), Float4);
				} else if constexpr(C == 4 && !Gamma && std::is_same_v<Type, float32_t>) {
					memcpy(&ret, p, sizeof(ret));
				} else {
					for(uint32_t c = 0; c < C; c++) ret[c] = (Gamma && c < 3) ? linear(p[c]) : (float)p[c];
				}
				return ret;
			}

			// the stored sinc result of a pixel from its sums and weight
			template <uint32_t C, bool Gamma> static void sinc_store(Type *d, const float *color, float weight) {
				if(Gamma) {
					float divisor = (std::fabs(weight) < 1e-6f) ? 1.0f : weight;
					for(uint32_t c = 0; c < C; c++) {
						if(c < 3) d[c] = to_positive(powFast(Pelk::max(color[c] / divisor, 0.0f), ResizeIPower) * OScale);
						else d[c] = to_positive(color[c] / divisor);
					}
				} else {
					float iw = (std::fabs(weight) < 1e-6f) ? 1.0f : 1.0f / weight;
					// floats are kept non-negative; integers saturate to their own range
					for(uint32_t c = 0; c < C; c++) {
						if constexpr(IsFloat) d[c] = Pelk::max(color[c] * iw, 0.0f);
						else d[c] = toIntegerSaturated<Type>(color[c] * iw);
					}
				}
			}

			// four neighbouring sinc pixels at once: each lane and each sum
			// adds up the same products in the same order as one pixel does;
			// the columns of the group are converted once per row
			template <uint32_t C, bool Gamma> void sinc_quad(Type *d, const Tap *rows, uint32_t num_rows, const QuadSpan &span, uint32_t num_columns) const {
				Float4 values[MaxQuadSpan];
				const QuadTap *columns = quads_x.get() + span.offset;
				Float4 sum0 = { 0.0f, 0.0f, 0.0f, 0.0f }, sum1 = sum0, sum2 = sum0, sum3 = sum0;
				Float4 weight = sum0;
				for(uint32_t i = 0; i < num_rows; i++) {
					const Type *line = s + ((size_t)rows[i].index * src_width + span.first) * C;
					for(uint32_t k = 0; k < span.count; k++) values[k] = load<C, Gamma>(line + (size_t)k * C);
					float wy = rows[i].weight;
					for(uint32_t j = 0; j < num_columns; j++) {
						const QuadTap &quad = columns[j];
						Float4 w;
						memcpy(&w, quad.weight, sizeof(w));
						w *= wy;
						sum0 += values[quad.index[0]] * w[0];
						sum1 += values[quad.index[1]] * w[1];
						sum2 += values[quad.index[2]] * w[2];
						sum3 += values[quad.index[3]] * w[3];
						weight += w;
					}
				}
				const Float4 *sums[4] = { &sum0, &sum1, &sum2, &sum3 };
				for(uint32_t k = 0; k < 4; k++) {
					float color[4] = { (*sums[k])[0], (*sums[k])[1], (*sums[k])[2], (*sums[k])[3] };
					sinc_store<C, Gamma>(d + k * C, color, weight[k]);
				}
			}

			// source positions first - width .. first + count + width - 1 inside 0 .. size - 1
			// with a weight of magnitude 1e-6 or more; at most 512 of them are looked at
			static void append_taps(Array<Tap> &taps, const float *weights, uint32_t first, int32_t width, uint32_t count, uint32_t size) {
				for(int32_t i = -width; i < (int32_t)count + width; i++) {
					int64_t position = (int64_t)first + i;
					if(position >= size || i + width >= MaxTaps) break;
					float weight = weights[i + width];
					if(position < 0 || std::fabs(weight) < 1e-6f) continue;
					taps.append(Tap { (uint32_t)position, weight });
				}
			}

			// one sinc pixel from its row and column taps
			template <uint32_t C, bool Gamma> void sinc_pixel(Type *d, const Tap *rows, uint32_t num_rows, const Tap *columns, uint32_t num_columns) const {
				Float4 sum = { 0.0f, 0.0f, 0.0f, 0.0f };
				float weight = 0.0f;
				for(uint32_t i = 0; i < num_rows; i++) {
					const Type *line = s + (size_t)rows[i].index * src_width * C;
					float wy = rows[i].weight;
					for(uint32_t j = 0; j < num_columns; j++) {
						float w = columns[j].weight * wy;
						sum += load<C, Gamma>(line + (size_t)columns[j].index * C) * w;
						weight += w;
					}
				}
				float color[4] = { sum[0], sum[1], sum[2], sum[3] };
				sinc_store<C, Gamma>(d, color, weight);
			}

			/// One destination row.
			void minify(Type *d, uint32_t ioffset_y, int32_t ibias_y, uint32_t dy, uint32_t y) const {
				switch(components) {
					case 1: minify_row<1>(d, ioffset_y, ibias_y, dy, y); break;
					case 2: minify_row<2>(d, ioffset_y, ibias_y, dy, y); break;
					case 3: minify_row<3>(d, ioffset_y, ibias_y, dy, y); break;
					default: minify_row<4>(d, ioffset_y, ibias_y, dy, y); break;
				}
			}

			template <uint32_t C> void minify_row(Type *d, uint32_t ioffset_y, int32_t ibias_y, uint32_t dy, uint32_t y) const {
				bool gamma = ((flags & Image::FlagGamma) != 0);
				ArrayStack<Tap, MaxTaps> rows;
				if(min == Image::FilterSinc) {
					float weights_y[MaxTaps];
					sinc_weights(weights_y, y, width_y, ioffset_y, dy, step_y);
					append_taps(rows, weights_y, y, width_y, ioffset_y, src_height);
					// the windows depend on the column alone: no footprint walk
					for(uint32_t dx = 0; dx < dest_width;) {
						uint32_t num_columns = offsets_x[dx + 1] - offsets_x[dx];
						// groups of four for colour images in plain light (fewer instances to compile)
						if(C >= 3 && !gamma && (dx & 3) == 0 && dx + 4 <= dest_width && quad_offsets_x[dx / 4] != Maxu32) {
							const QuadSpan &span = quad_spans_x[quad_offsets_x[dx / 4]];
							if constexpr(C >= 3) sinc_quad<C, false>(d + dx * C, rows.get(), rows.size(), span, num_columns);
							dx += 4;
						} else {
							const Tap *columns = taps_x.get() + offsets_x[dx];
							if(gamma) sinc_pixel<C, true>(d + dx * C, rows.get(), rows.size(), columns, num_columns);
							else sinc_pixel<C, false>(d + dx * C, rows.get(), rows.size(), columns, num_columns);
							dx++;
						}
					}
					return;
				}
				uint32_t end_y = (uint32_t)Pelk::min((uint64_t)y + ioffset_y, (uint64_t)src_height);
				uint32_t center_y = Pelk::min(y + (uint32_t)ibias_y, src_height - 1);
				uint32_t x = 0;
				float64_t offset_x = 0.0;
				for(uint32_t dx = 0; dx < dest_width; dx++, d += C) {
					offset_x += step_x;
					uint32_t ioffset_x = (uint32_t)(offset_x + 0.5);
					int32_t ibias_x = ((int32_t)ioffset_x - 1) >> 1;
					uint32_t end_x = (uint32_t)Pelk::min((uint64_t)x + ioffset_x, (uint64_t)src_width);
					const Type *center = pixel(Pelk::min(x + (uint32_t)ibias_x, src_width - 1), center_y);
					switch(min) {
						case Image::FilterPoint:
							for(uint32_t c = 0; c < C; c++) d[c] = center[c];
							break;
						case Image::FilterBox: {
							FType count = (FType)(end_x - x) * (FType)(end_y - y);
							if(count == 0) count = 1;
							if(gamma) {
								float sum[C] = {};
								for(uint32_t row = y; row < end_y; row++) {
									const Type *p = pixel(x, row);
									for(uint32_t column = x; column < end_x; column++, p += C) {
										for(uint32_t c = 0; c < C; c++) {
											if(c < 3) sum[c] += linear(p[c]);
											else sum[c] += (float)p[c];
										}
									}
								}
								float iw = 1.0f / (float)count;
								for(uint32_t c = 0; c < C; c++) {
									if(c < 3) d[c] = to_positive(powFast(sum[c] * iw, ResizeIPower) * OScale);
									else d[c] = to_positive(sum[c] * iw);
								}
							} else {
								FType sum[C] = {};
								for(uint32_t row = y; row < end_y; row++) {
									const Type *p = pixel(x, row);
									for(uint32_t column = x; column < end_x; column++, p += C) {
										for(uint32_t c = 0; c < C; c++) sum[c] += (FType)p[c];
									}
								}
								for(uint32_t c = 0; c < C; c++) {
									if constexpr(IsFloat) d[c] = (float)(sum[c] * (1.0 / count));
									else d[c] = (Type)(sum[c] / count);
								}
							}
							break;
						}
						case Image::FilterMax:
						case Image::FilterMin: {
							Type value[C];
							for(uint32_t c = 0; c < C; c++) value[c] = center[c];
							bool largest = (min == Image::FilterMax);
							for(uint32_t row = y; row < end_y; row++) {
								const Type *p = pixel(x, row);
								for(uint32_t column = x; column < end_x; column++, p += C) {
									for(uint32_t c = 0; c < C; c++) {
										if(largest ? (p[c] > value[c]) : (p[c] < value[c])) value[c] = p[c];
									}
								}
							}
							for(uint32_t c = 0; c < C; c++) d[c] = value[c];
							break;
						}
						default:
							PELK_ASSERT(false, "Image::getResized(): unknown min filter");
							return;
					}
					x = (uint32_t)Pelk::min((uint64_t)x + ioffset_x, (uint64_t)src_width - 1);
					offset_x -= ioffset_x;
				}
			}

			// source positions and weights of destination index d along an axis of n source pixels
			static Axis axis_taps(Image::Filter filter, float64_t step, uint32_t d, uint32_t n) {
				Axis ret = {};
				float64_t last = (float64_t)n - 1;
				if(filter == Image::FilterLinear) {
					float64_t f = step * d - 0.5;
					ret.index[0] = (uint32_t)Pelk::max(std::floor(f), 0.0);
					ret.index[1] = (uint32_t)Pelk::min(std::ceil(f), last);
					ret.weight[1] = (float)(f - std::floor(f));
					ret.weight[0] = 1.0f - ret.weight[1];
				} else if(filter == Image::FilterCubic) {
					float64_t f = step * d;
					ret.index[0] = (uint32_t)Pelk::max(std::floor(f - 1.5), 0.0);
					ret.index[1] = (uint32_t)Pelk::max(std::floor(f - 0.5), 0.0);
					ret.index[2] = (uint32_t)Pelk::min(std::ceil(f - 0.5), last);
					ret.index[3] = (uint32_t)Pelk::min(std::ceil(f + 0.5), last);
					ret.weight[0] = (float)(f - 0.5 - std::floor(f - 0.5));
				} else {
					ret.index[0] = (uint32_t)Pelk::min((uint64_t)std::floor(step * d), (uint64_t)n - 1);
				}
				return ret;
			}

			/// Destination rows y0 up to y1.
			void magnify(Type *d, uint32_t y0, uint32_t y1) const {
				PELK_ASSERT(mag == Image::FilterPoint || mag == Image::FilterLinear || mag == Image::FilterCubic, "Image::getResized(): unknown mag filter");
				switch(components) {
					case 1: magnify_filter<1>(d, y0, y1); break;
					case 2: magnify_filter<2>(d, y0, y1); break;
					case 3: magnify_filter<3>(d, y0, y1); break;
					default: magnify_filter<4>(d, y0, y1); break;
				}
			}

			template <uint32_t C> void magnify_filter(Type *d, uint32_t y0, uint32_t y1) const {
				switch(mag) {
					case Image::FilterPoint: magnify_point<C>(d, y0, y1); break;
					case Image::FilterLinear: magnify_rows<C, Image::FilterLinear>(d, y0, y1); break;
					case Image::FilterCubic: magnify_rows<C, Image::FilterCubic>(d, y0, y1); break;
					default: break;
				}
			}

			template <uint32_t C> void magnify_point(Type *d, uint32_t y0, uint32_t y1) const {
				const Type *previous = nullptr;
				uint32_t previous_row = Maxu32;
				for(uint32_t dy = y0; dy < y1 && dy < dest_height; dy++, d += (size_t)dest_width * C) {
					Axis row = axis_taps(Image::FilterPoint, step_y, dy, src_height);
					// a row from the same source row as the one before is a copy of it
					if(row.index[0] == previous_row) {
						memcpy(d, previous, sizeof(Type) * C * dest_width);
						continue;
					}
					const Axis *column = columns.get();
					Type *dest = d;
					for(uint32_t dx = 0; dx < dest_width; dx++, dest += C, column++) {
						memcpy(dest, pixel(column->index[0], row.index[0]), sizeof(Type) * C);
					}
					previous = d;
					previous_row = row.index[0];
				}
			}

			// the horizontal pass of source row y for every destination column:
			// C floats per column
			template <uint32_t C, Image::Filter Filter> void horizontal(float32_t *h, uint32_t y) const {
				const Type *line = s + (size_t)y * src_width * C;
				const Axis *column = columns.get();
				for(uint32_t dx = 0; dx < dest_width; dx++, column++, h += C) {
					if constexpr(Filter == Image::FilterLinear) {
						float a0 = column->weight[0], a1 = column->weight[1];
						const Type *p0 = line + (size_t)column->index[0] * C, *p1 = line + (size_t)column->index[1] * C;
						for(uint32_t c = 0; c < C; c++) h[c] = (float)p0[c] * a0 + (float)p1[c] * a1;
					} else {
						float wx = column->weight[0];
						if constexpr(C == 4) {
							Float4 p[4];
							for(uint32_t j = 0; j < 4; j++) p[j] = load<4, false>(line + (size_t)column->index[j] * C);
							Float4 v = cubic_filter(p[0], p[1], p[2], p[3], wx);
							memcpy(h, &v, sizeof(v));
						} else {
							const Type *p[4];
							for(uint32_t j = 0; j < 4; j++) p[j] = line + (size_t)column->index[j] * C;
							for(uint32_t c = 0; c < C; c++) h[c] = cubic_filter((float)p[0][c], (float)p[1][c], (float)p[2][c], (float)p[3][c], wx);
						}
					}
				}
			}

			// a stored cubic result: integers clamped to their range
			static Type cubic_element(float v) {
				if constexpr(IsFloat) return v;
				else return toIntegerSaturated<Type>(Pelk::min(Pelk::max(v, (float)Min), (float)Max));
			}

			// the horizontal pass of every source row is computed once per band
			// and kept in four rows (row index modulo 4: the rows of one
			// destination row are consecutive); each destination row combines them
			template <uint32_t C, Image::Filter Filter> void magnify_rows(Type *d, uint32_t y0, uint32_t y1) const {
				size_t size = (size_t)dest_width * C;
				uint32_t block = 0;
				float32_t *cache = scratch.take(block);
				uint32_t cached[4] = { Maxu32, Maxu32, Maxu32, Maxu32 };
				for(uint32_t dy = y0; dy < y1 && dy < dest_height; dy++, d += size) {
					Axis row = axis_taps(Filter, step_y, dy, src_height);
					constexpr uint32_t Rows = (Filter == Image::FilterLinear) ? 2 : 4;
					const float32_t *h[Rows];
					for(uint32_t i = 0; i < Rows; i++) {
						uint32_t y = row.index[i];
						float32_t *line = cache + (size_t)(y & 3) * size;
						if(cached[y & 3] != y) {
							horizontal<C, Filter>(line, y);
							cached[y & 3] = y;
						}
						h[i] = line;
					}
					size_t k = 0;
					if constexpr(Filter == Image::FilterLinear) {
						float b0 = row.weight[0], b1 = row.weight[1];
						if constexpr(IsFloat || sizeof(Type) <= 2) {
							for(; k + 4 <= size; k += 4) {
								Float4 h0, h1;
								memcpy(&h0, h[0] + k, sizeof(h0));
								memcpy(&h1, h[1] + k, sizeof(h1));
								Float4 v = h0 * b0 + h1 * b1;
								store4(d + k, v);
							}
						}
						for(; k < size; k++) d[k] = to_element(h[0][k] * b0 + h[1][k] * b1);
					} else {
						float wy = row.weight[0];
						if constexpr(IsFloat || sizeof(Type) <= 2) {
							for(; k + 4 <= size; k += 4) {
								Float4 q[4];
								for(uint32_t i = 0; i < 4; i++) memcpy(&q[i], h[i] + k, sizeof(q[i]));
								Float4 v = cubic_filter(q[0], q[1], q[2], q[3], wy);
								if constexpr(!IsFloat) {
									Float4 low = { (float)Min, (float)Min, (float)Min, (float)Min }, high = { (float)Max, (float)Max, (float)Max, (float)Max };
									v = (v < low) ? low : v;
									v = (v > high) ? high : v;
								}
								store4(d + k, v);
							}
						}
						for(; k < size; k++) d[k] = cubic_element(cubic_filter(h[0][k], h[1][k], h[2][k], h[3][k], wy));
					}
				}
				scratch.give(block);
			}

			// four results stored as elements, truncated toward zero; only for
			// elements whose range an int32_t holds (callers clamp if needed)
			static void store4(Type *d, Float4 v) {
				if constexpr(IsFloat) {
					memcpy(d, &v, sizeof(v));
				} else {
					using Elements = typename Elements4<Type>::Vector;
					Elements elements = __builtin_convertvector(__builtin_convertvector(v, Int4), Elements);
					memcpy(d, &elements, sizeof(elements));
				}
			}

			Image::Filter min;
			Image::Filter mag;
			Image::Flags flags;
			float64_t step_x = 1.0;
			float64_t step_y = 1.0;
			uint32_t components = 1;
			uint32_t src_width = 0;
			uint32_t src_height = 0;
			uint32_t dest_width = 0;
			uint32_t dest_height = 0;
			int32_t width_x = 0;
			int32_t width_y = 0;
			const Type *s = nullptr;
			Type *d = nullptr;
			Array<Tap> taps_x;
			Array<uint32_t> offsets_x;
			Array<QuadTap> quads_x;
			Array<QuadSpan> quad_spans_x;
			Array<uint32_t> quad_offsets_x;
			Array<Axis> columns;
			mutable ScratchRows scratch;
			float32_t gamma_table[256];
		};

		template <class Type, int32_t Min, uint32_t Max> void do_resize(Image &dest, const Image &src, const Slice &slice, Image::Filter min, Image::Filter mag, Image::Flags flags, Async *async) {
			Resize<Type, ResizeSumType<Type>, Min, Max> resize(dest, src, slice, min, mag, flags);
			resize.run(async);
		}

	} // namespace

	/*
	 */
	Image Image::getResized(const Size &size, Filter min, Filter mag, Flags flags, Async *async) const {
		Image ret;
		if(!isAllocated()) return ret;

		// shortcuts: the own size, or the size of one of the levels
		if(size.width == image_width && size.height == image_height && size.depth == image_depth) {
			ret.copy(*this);
			return ret;
		}
		for(uint32_t m = 1; m < image_mipmaps; m++) {
			Size level = getSize(m);
			if(level.width != size.width || level.height != size.height || level.depth != size.depth) continue;
			if(!ret.create(image_type, image_format, level, image_layers, FlagMipmaps) || !ret.copy(*this, ret.getSlice(), getSlice(m))) ret.clear();
			return ret;
		}

		// every pixel type but the 64-bit ones and the 8-byte packed one has an element type
		bool point = (min == FilterPoint && mag == FilterPoint);
		bool typed = (isPlainFormat() && !is64BitFormat()) || (isMixedFormat() && (!point || getPixelSize() == 2 || getPixelSize() == 4));
		if((image_type != Type2D && image_type != TypeCube) || !isColorFormat() || isBlockFormat() || !typed || (size.width == 0 && size.height == 0)) {
			Log::printf(Log::Error, "Image::getResized(): can't resize %s image\n", getDescription().get());
			return ret;
		}

		// extents in 64 bits: an aspect-kept extent never wraps, never becomes 0
		uint64_t width = size.width;
		uint64_t height = size.height;
		if(width == 0) width = height * image_width / image_height;
		if(height == 0) height = (uint64_t)image_height * width / image_width;
		if(width == 0) width = 1;
		if(height == 0) height = 1;
		if(width > Maxu32 || height > Maxu32 || width * height > Maxu32) {
			Log::printf(Log::Error, "Image::getResized(): can't resize %s image to %llux%llu\n", getDescription().get(), (unsigned long long)width, (unsigned long long)height);
			return ret;
		}

		bool minify = (width <= image_width && height <= image_height);
		if((minify ? min : mag) != FilterPoint && hasNonFiniteValues(*this)) {
			Log::printf(Log::Error, "Image::getResized(): can't resize %s image with non-finite values\n", getDescription().get());
			return ret;
		}

		// half floats and packed pixels are filtered through a wider copy
		if(!point && (isf16Format() || isMixedFormat())) {
			Format format = (isf16Format()) ? to32BitFormat(image_format) : toPixelFormat(image_format);
			Image image = toFormat(format, FlagNone, async);
			if(!image) return ret;
			image = image.getResized(Size((uint32_t)width, (uint32_t)height), min, mag, FlagNone, async);
			if(!image) return ret;
			return image.toFormat(image_format, FlagNone, async);
		}

		// every element of the result is written below
		if(!ret.create(image_type, image_format, Size((uint32_t)width, (uint32_t)height, 1), image_layers, FlagNoClear)) return Image();

		for(uint32_t l = 0; l < image_layers; l++) {
			for(uint32_t f = 0; f < image_faces; f++) {
				Slice slice(f, 1, l, 1, 0, 1);
				if(isMixedFormat()) {
					if(getPixelSize() == 2) do_resize<uint16_t, 0, 65535>(ret, *this, slice, min, mag, flags, async);
					else do_resize<uint32_t, 0, 4294967295u>(ret, *this, slice, min, mag, flags, async);
				}
				else if(isi8Format()) do_resize<int8_t, -128, 127>(ret, *this, slice, min, mag, flags, async);
				else if(isu8Format()) do_resize<uint8_t, 0, 255>(ret, *this, slice, min, mag, flags, async);
				else if(isi16Format()) do_resize<int16_t, -32768, 32767>(ret, *this, slice, min, mag, flags, async);
				else if(isu16Format()) do_resize<uint16_t, 0, 65535>(ret, *this, slice, min, mag, flags, async);
				else if(isf16Format()) do_resize<uint16_t, 0, 1>(ret, *this, slice, min, mag, flags, async);
				else if(isi32Format()) do_resize<int32_t, (-2147483647 - 1), 2147483647>(ret, *this, slice, min, mag, flags, async);
				else if(isu32Format()) do_resize<uint32_t, 0, 4294967295u>(ret, *this, slice, min, mag, flags, async);
				else if(isf32Format()) do_resize<float32_t, 0, 1>(ret, *this, slice, min, mag, flags, async);
				else PELK_ASSERT(false, "Image::getResized(): unknown image format");
			}
		}
		return ret;
	}

	Image Image::getResized(const Size &size, Filter min, Filter mag, Async *async) const {
		return getResized(size, min, mag, FlagNone, async);
	}

	Image Image::getResized(const Size &size, Async *async) const {
		return getResized(size, FilterBox, FilterLinear, FlagNone, async);
	}

} // namespace Pelk
