// Mipmap chains: level 0 of every face and layer is copied, and every further
// level is made from the level before it. Destination texel (X, Y, Z) reduces
// the block of source texels that starts at (2X, 2Y, 2Z); an axis of extent 1
// folds onto its single texel and the last texel of an odd extent is never
// read. Filters: point (a position that varies from block to block), box mean,
// maximum, minimum, and for 2D levels of at least 8x8 a separable six-tap
// kernel with wrapping taps. FlagGamma averages colours in linear light through
// the powFast gamma curve.
//
// Levels, faces and layers follow each other; the bands of source rows (slabs
// of source slices) of one level run as tasks and write disjoint rows.
#include <cmath>
#include <cstring>
#include <type_traits>

#include <core/PelkAllocator.h>
#include <core/PelkLog.h>

#include "PelkImage.h"
#include "PelkImageFilter.h"

namespace Pelk {

	namespace {

		constexpr float Power = ImageGammaPower;
		constexpr float IPower = ImageGammaIPower;

		// six-tap weights: the inner, middle and outer pair
		constexpr float TapInner = 0.57951f;
		constexpr float TapMiddle = 0.10549f;
		constexpr float TapOuter = -0.185f;

		// sums of 4 or 8 samples: 32 bits for the narrow integers, 64 for the wide ones
		template <class Type> using SumType = std::conditional_t<std::is_floating_point_v<Type>, float32_t,
			std::conditional_t<(sizeof(Type) < 4), std::conditional_t<std::is_signed_v<Type>, int32_t, uint32_t>, std::conditional_t<std::is_signed_v<Type>, int64_t, uint64_t>>>;

		/// One level of one face and layer.
		template <class Type, uint32_t Max> class Mipmap {
		public:
			static constexpr bool IsFloat = std::is_floating_point_v<Type>;
			static constexpr float Norm = (IsFloat) ? 1.0f : (float)Max;
			static constexpr float INorm = (IsFloat) ? 1.0f : 1.0f / (float)Max;

			Mipmap(Image &image, const Slice &slice, Image::Filter filter, Image::Flags flags) : filter(filter), gamma((flags & Image::FlagGamma) != 0) {
				uint32_t m = slice.mipmap;
				src_width = image.getWidth(m - 1);
				src_height = image.getHeight(m - 1);
				src_depth = image.getDepth(m - 1);
				dest_width = image.getWidth(m);
				dest_height = image.getHeight(m);
				dest_depth = image.getDepth(m);
				components = (image.isMixedFormat()) ? 1 : image.getComponents();
				dx = (src_width > 1) ? components : 0;
				dy = (src_height > 1) ? (size_t)components * src_width : 0;
				dz = (src_depth > 1) ? (size_t)components * src_width * src_height : 0;
				d = (Type*)image.getData(slice);
				s = (const Type*)image.getData(Slice(slice.face, 1, slice.layer, 1, m - 1, 1));
				type = image.getType();
			}

			void run(Async *async) {
				ImageTasks tasks(async, Pelk::max(dest_height, dest_depth));
				if(type == Image::Type3D) {
					uint32_t band = 2 * ((src_depth + 127) >> 7);
					for(uint32_t first = 0; first < src_depth; first += band) {
						tasks.run([this](Type *d, const Type *s, uint32_t first, uint32_t end) { blocks3d(d, s, first, end); },
							d + (size_t)dest_width * dest_height * (first / 2) * components, s + (size_t)first * components * src_width * src_height, first, first + band);
					}
				} else if(filter == Image::FilterMip && src_width >= 8 && src_height >= 8) {
					six_tap();
				} else {
					uint32_t band = 2 * ((src_height + 127) >> 7);
					for(uint32_t first = 0; first < src_height; first += band) {
						tasks.run([this](Type *d, const Type *s, uint32_t first, uint32_t end) { blocks2d(d, s, first, end); },
							d + (size_t)dest_width * (first / 2) * components, s + (size_t)first * src_width * components, first, first + band);
					}
				}
				tasks.wait();
			}

		private:

			static Type to_converted(float v) {
				if constexpr(IsFloat) return v;
				else return toIntegerSaturated<Type>(Pelk::max(v, 0.0f));
			}
			float to_linear(Type v) const { return powFast((float)v * INorm, Power); }

			/// One destination texel from the N samples at s + offsets.
			template <uint32_t N, uint32_t C> void texel(Type *d, const Type *s, const size_t *offsets, uint32_t point) const {
				static_assert(N == 4 || N == 8);
				constexpr float Scale = 1.0f / N;
				switch(filter) {
					case Image::FilterPoint: {
						const Type *p = s + offsets[point];
						for(uint32_t c = 0; c < C; c++) d[c] = p[c];
						break;
					}
					case Image::FilterBox:
					case Image::FilterMip:
						for(uint32_t c = 0; c < C; c++) {
							if(gamma && c < 3) {
								float sum = 0.0f;
								for(uint32_t k = 0; k < N; k++) sum += to_linear(s[offsets[k] + c]);
								d[c] = to_converted(powFast(sum * Scale, IPower) * Norm);
							} else {
								SumType<Type> sum = 0;
								for(uint32_t k = 0; k < N; k++) sum += s[offsets[k] + c];
								if constexpr(IsFloat) d[c] = sum * Scale;
								else d[c] = (Type)(sum / (SumType<Type>)N);
							}
						}
						break;
					case Image::FilterMax:
						for(uint32_t c = 0; c < C; c++) {
							Type value = s[c];
							for(uint32_t k = 1; k < N; k++) value = Pelk::max(value, s[offsets[k] + c]);
							d[c] = value;
						}
						break;
					case Image::FilterMin:
						for(uint32_t c = 0; c < C; c++) {
							Type value = s[c];
							for(uint32_t k = 1; k < N; k++) value = Pelk::min(value, s[offsets[k] + c]);
							d[c] = value;
						}
						break;
					default:
						PELK_ASSERT(false, "Image::getMipmapped(): unknown filter");
						break;
				}
			}

			// the band functions for the component count
			void blocks2d(Type *d, const Type *s, uint32_t first, uint32_t end) const {
				switch(components) {
					case 1: blocks2d<1>(d, s, first, end); break;
					case 2: blocks2d<2>(d, s, first, end); break;
					case 3: blocks2d<3>(d, s, first, end); break;
					default: blocks2d<4>(d, s, first, end); break;
				}
			}
			void blocks3d(Type *d, const Type *s, uint32_t first, uint32_t end) const {
				switch(components) {
					case 1: blocks3d<1>(d, s, first, end); break;
					case 2: blocks3d<2>(d, s, first, end); break;
					case 3: blocks3d<3>(d, s, first, end); break;
					default: blocks3d<4>(d, s, first, end); break;
				}
			}

			/// Destination rows Y with first <= 2Y < end; d and s start at rows first / 2 and first.
			template <uint32_t C> void blocks2d(Type *d, const Type *s, uint32_t first, uint32_t end) const {
				const size_t offsets[4] = { 0, dx, dy, dx + dy };
				bool box = ((filter == Image::FilterBox || filter == Image::FilterMip) && !gamma);
				for(uint32_t y = first & ~1u; y < end && y / 2 < dest_height; y += 2) {
					Type *dest = d + (size_t)(y - first) / 2 * dest_width * C;
					const Type *src = s + (size_t)(y - first) * src_width * C;
					if(box) {
						// the plain mean, the most common level, without the filter dispatch
						for(uint32_t x = 0; x / 2 < dest_width; x += 2, dest += C) {
							const Type *p = src + (size_t)x * C;
							for(uint32_t c = 0; c < C; c++) {
								SumType<Type> sum = 0;
								sum += p[c];
								sum += p[dx + c];
								sum += p[dy + c];
								sum += p[dx + dy + c];
								if constexpr(IsFloat) dest[c] = sum * 0.25f;
								else dest[c] = (Type)(sum / 4);
							}
						}
						continue;
					}
					for(uint32_t x = 0; x / 2 < dest_width; x += 2, dest += C) {
						texel<4, C>(dest, src + (size_t)x * C, offsets, ((x ^ y) >> 1) & 3);
					}
				}
			}

			/// Destination slices Z with first <= 2Z < end.
			template <uint32_t C> void blocks3d(Type *d, const Type *s, uint32_t first, uint32_t end) const {
				const size_t offsets[8] = { 0, dx, dy, dz, dx + dy, dx + dz, dy + dz, dx + dy + dz };
				size_t src_slice = (size_t)src_width * src_height * C;
				for(uint32_t z = first & ~1u; z < end && z / 2 < dest_depth; z += 2) {
					Type *dest = d + (size_t)(z - first) / 2 * dest_width * dest_height * C;
					const Type *slice = s + (size_t)(z - first) * src_slice;
					for(uint32_t y = 0; y / 2 < dest_height; y += 2) {
						const Type *src = slice + (size_t)y * src_width * C;
						for(uint32_t x = 0; x / 2 < dest_width; x += 2, dest += C) {
							texel<8, C>(dest, src + (size_t)x * C, offsets, ((x ^ y ^ z) >> 2) & 7);
						}
					}
				}
			}

			// the six taps of samples x - 2 .. x + 3 around the pair x, x + 1
			static float kernel(const float *p) {
				float r = (p[1] + p[4]) * TapMiddle;
				r = std::fma(p[2] + p[3], TapInner, r);
				return std::fma(p[0] + p[5], TapOuter, r);
			}

			/// Six-tap level on the calling thread: rows, then columns, through a float buffer.
			void six_tap() const {
				size_t size = (size_t)dest_width * src_height * components;
				float *buffer = (float*)Allocator::allocate(sizeof(float) * size);
				if(buffer == nullptr) {
					Log::printf(Log::Error, "Image::getMipmapped(): can't allocate %zu bytes\n", sizeof(float) * size);
					memset(d, 0, sizeof(Type) * dest_width * dest_height * components);
					return;
				}
				float p[6];
				for(uint32_t y = 0; y < src_height; y++) {
					const Type *row = s + (size_t)y * src_width * components;
					float *dest = buffer + (size_t)y * dest_width * components;
					for(uint32_t x = 0; x < dest_width * 2; x += 2) {
						for(uint32_t c = 0; c < components; c++) {
							for(uint32_t i = 0; i < 6; i++) {
								Type v = row[(size_t)((x + src_width + i - 2) % src_width) * components + c];
								p[i] = (gamma && c < 3) ? to_linear(v) : (float)v;
							}
							*dest++ = kernel(p);
						}
					}
				}
				for(uint32_t y = 0; y < dest_height * 2; y += 2) {
					for(uint32_t x = 0; x < dest_width; x++) {
						Type *dest = d + ((size_t)y / 2 * dest_width + x) * components;
						for(uint32_t c = 0; c < components; c++) {
							for(uint32_t i = 0; i < 6; i++) p[i] = buffer[((size_t)((y + src_height + i - 2) % src_height) * dest_width + x) * components + c];
							float r = kernel(p);
							if(gamma && c < 3) dest[c] = to_converted(powFast(Pelk::max(r, 0.0f), IPower) * Norm);
							// signed integers keep their negative values
							else if constexpr(!IsFloat && std::is_signed_v<Type>) dest[c] = toIntegerSaturated<Type>(r);
							else dest[c] = to_converted(Pelk::max(r, 0.0f));
						}
					}
				}
				Allocator::free(buffer, sizeof(float) * size);
			}

			Image::Filter filter;
			bool gamma;
			Image::Type type = Image::TypeUnknown;
			uint32_t src_width = 0;
			uint32_t src_height = 0;
			uint32_t src_depth = 0;
			uint32_t dest_width = 0;
			uint32_t dest_height = 0;
			uint32_t dest_depth = 0;
			uint32_t components = 1;
			size_t dx = 0;
			size_t dy = 0;
			size_t dz = 0;
			Type *d = nullptr;
			const Type *s = nullptr;
		};

		template <class Type, uint32_t Max> void do_mipmaps(Image &image, const Slice &slice, Image::Filter filter, Image::Flags flags, Async *async) {
			Mipmap<Type, Max> mipmap(image, slice, filter, flags);
			mipmap.run(async);
		}

	} // namespace

	/*
	 */
	Image Image::getMipmapped(Filter filter, Flags flags, Async *async) const {
		Image ret;
		if(!isAllocated()) return ret;

		// formats without an element type here, and those whose wider copy does not come back
		bool point = (filter == FilterPoint);
		bool typed = (isPlainFormat() && !is64BitFormat() && (point || image_format != FormatBGRAu8ns)) || (isMixedFormat() && point && (getPixelSize() == 2 || getPixelSize() == 4));
		if(!isColorFormat() || isBlockFormat() || !typed) {
			Log::printf(Log::Error, "Image::getMipmapped(): can't create mipmaps for %s image\n", getDescription().get());
			return ret;
		}

		if(!point && hasNonFiniteValues(*this)) {
			Log::printf(Log::Error, "Image::getMipmapped(): can't create mipmaps for %s image with non-finite values\n", getDescription().get());
			return ret;
		}

		// 8-bit sRGB is filtered in linear 16 bits, which the widening already
		// decoded: the gamma curve is not applied a second time
		if(!point && ((is8BitFormat() && isSRGBFormat()) || isf16Format())) {
			bool srgb = isSRGBFormat();
			Image image = toFormat((srgb) ? to16BitFormat(image_format) : to32BitFormat(image_format), FlagNone, async);
			PELK_ASSERT(image.isAllocated(), (srgb) ? "Image::getMipmapped(): can't convert 8-bit image" : "Image::getMipmapped(): can't convert f16 image");
			if(!image) return ret;
			image = image.getMipmapped(filter, (srgb) ? (Flags)(flags & ~FlagGamma) : flags, async);
			if(!image) return ret;
			return image.toFormat(image_format, FlagNone, async);
		}

		if(!ret.create(image_type, image_format, getSize(), image_layers, FlagMipmaps | FlagNoClear) || !ret.copy(*this, Slice(0, 1, 0, 1, 0, 1), Slice(0, image_faces, 0, image_layers, 0, 1))) {
			ret.clear();
			Log::printf(Log::Error, "Image::getMipmapped(): can't create mipmaps for %s image\n", getDescription().get());
			return ret;
		}

		for(uint32_t l = 0; l < image_layers; l++) {
			for(uint32_t f = 0; f < image_faces; f++) {
				for(uint32_t m = 1; m < ret.getMipmaps(); m++) {
					Slice slice(f, 1, l, 1, m, 1);
					if(isMixedFormat()) {
						if(getPixelSize() == 2) do_mipmaps<uint16_t, 65535>(ret, slice, FilterPoint, flags, async);
						else do_mipmaps<uint32_t, 4294967295u>(ret, slice, FilterPoint, flags, async);
					}
					else if(isi8Format()) do_mipmaps<int8_t, 127>(ret, slice, filter, flags, async);
					else if(isu8Format()) do_mipmaps<uint8_t, 255>(ret, slice, filter, flags, async);
					else if(isi16Format()) do_mipmaps<int16_t, 32767>(ret, slice, filter, flags, async);
					else if(isu16Format() || isf16Format()) do_mipmaps<uint16_t, 65535>(ret, slice, filter, flags, async);
					else if(isi32Format()) do_mipmaps<int32_t, 2147483647>(ret, slice, filter, flags, async);
					else if(isu32Format()) do_mipmaps<uint32_t, 4294967295u>(ret, slice, filter, flags, async);
					else if(isf32Format()) do_mipmaps<float32_t, 1>(ret, slice, filter, flags, async);
					else PELK_ASSERT(false, "Image::getMipmapped(): unknown image format");
				}
			}
		}
		return ret;
	}

	Image Image::getMipmapped(Filter filter, Async *async) const {
		return getMipmapped(filter, FlagNone, async);
	}

	Image Image::getMipmapped(Async *async) const {
		return getMipmapped(FilterBox, FlagNone, async);
	}

} // namespace Pelk
