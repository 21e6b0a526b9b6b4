// Typed texel access to one slice of an image, or of caller memory laid out
// like one: integer reads and writes, bilinear and Catmull-Rom 2D reads,
// trilinear 3D reads, cube faces picked by a direction, fills and a
// per-texel multiply-add. The sampler never owns the memory it points to.
#pragma once

#include <math/PelkColor.h>
#include <math/PelkFloat.h>
#include <math/PelkVector.h>

#include "PelkImage.h"

namespace Pelk {

	/// One texel in its format's own number domain: integer kinds hold the
	/// stored integer in a 32-bit lane (never scaled), half floats use hv,
	/// 32-bit floats fv. Lanes that are not given are zero.
	struct ImageColor {
		static constexpr uint32_t Size = 4;

		ImageColor() : u(0u) {}
		explicit ImageColor(int32_t x) : i(x, 0, 0, 0) {}
		ImageColor(int32_t x, int32_t y) : i(x, y, 0, 0) {}
		ImageColor(int32_t x, int32_t y, int32_t z, int32_t w) : i(x, y, z, w) {}
		explicit ImageColor(uint32_t x) : u(x, 0u, 0u, 0u) {}
		ImageColor(uint32_t x, uint32_t y) : u(x, y, 0u, 0u) {}
		ImageColor(uint32_t x, uint32_t y, uint32_t z, uint32_t w) : u(x, y, z, w) {}
		explicit ImageColor(float16_t x) : ImageColor(x, float16_t::zero, float16_t::zero, float16_t::zero) {}
		ImageColor(float16_t x, float16_t y) : ImageColor(x, y, float16_t::zero, float16_t::zero) {}
		ImageColor(float16_t x, float16_t y, float16_t z, float16_t w) : u(0u) { hv[0] = x; hv[1] = y; hv[2] = z; hv[3] = w; }
		explicit ImageColor(float32_t x) : f(x, 0.0f, 0.0f, 0.0f) {}
		ImageColor(float32_t x, float32_t y) : f(x, y, 0.0f, 0.0f) {}
		ImageColor(float32_t x, float32_t y, float32_t z, float32_t w) : f(x, y, z, w) {}
		explicit ImageColor(const Vector4i &v) : i(v) {}
		explicit ImageColor(const Vector4u &v) : u(v) {}
		explicit ImageColor(const Vector4f &v) : f(v) {}
		/// the colour encoded like a texel of the format (normalised values scaled)
		ImageColor(const Color &color, Format format) : u(0u) { set(color, format); }
		ImageColor(const ImageColor &c) = default;
		ImageColor &operator=(const ImageColor &c) = default;

		void set(const Color &color, Format format);
		/// the texel decoded to floats (normalised formats to 0..1 or -1..1);
		/// components the format lacks are 0
		Color get(Format format) const;

		union {
			Vector4i i;
			int32_t iv[4];
			Vector4u u;
			uint32_t uv[4];
			float16_t hv[4];
			Vector4f f;
			float32_t fv[4];
		};
	};
	static_assert(sizeof(ImageColor) == 16);

	class ImageSampler {

		public:

			using Type = Image::Type;
			using Filter = Image::Filter;

			using GetColorFunc = ImageColor(const uint8_t *texel);
			using SetColorFunc = void(uint8_t *texel, const ImageColor &color);
			using ToVectorFunc = Vector4f(const ImageColor &color);
			using ToColorFunc = ImageColor(const Vector4f &value);

			ImageSampler() {}
			ImageSampler(Image &image, const Slice &slice) { create(image, slice); }
			ImageSampler(const Image &image, const Slice &slice) { create(image, slice); }
			ImageSampler(const ImageSampler &sampler) = default;
			ImageSampler &operator=(const ImageSampler &sampler) = default;
			~ImageSampler() { clear(); }

			/// A cube image gives a cube sampler for its six faces (a slice of
			/// faces 0..5) or a 2D one for one face; other face ranges are refused.
			bool create(Image &image, const Slice &slice);
			bool create(const Image &image, const Slice &slice);
			/// Caller memory; the const forms make a read-only sampler.
			bool create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, void *data);
			bool create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, const void *data);
			bool create(Type type, Format format, const Size &size, size_t stride, void *data) { return create(type, format, size, stride, stride * size.height, data); }
			bool create(Type type, Format format, const Size &size, size_t stride, const void *data) { return create(type, format, size, stride, stride * size.height, data); }

			void clear();

			bool isCreated() const { return (sampler_data != nullptr); }
			explicit operator bool() const { return isCreated(); }

			Type getType() const { return sampler_type; }
			bool is2DType() const { return (sampler_type == Image::Type2D); }
			bool is3DType() const { return (sampler_type == Image::Type3D); }
			bool isCubeType() const { return (sampler_type == Image::TypeCube); }
			Format getFormat() const { return sampler_format; }
			const char *getFormatName() const { return Pelk::getFormatName(sampler_format); }
			uint32_t getWidth() const { return sampler_width; }
			uint32_t getHeight() const { return sampler_height; }
			uint32_t getDepth() const { return sampler_depth; }
			uint32_t getFaces() const { return sampler_faces; }
			size_t getTexels() const { return sampler_texels; }
			Size getSize() const { return Size(sampler_width, sampler_height, sampler_depth); }
			Region getRegion() const { return Region(Origin(), getSize()); }
			size_t getStride() const { return sampler_stride; }
			size_t getLayerSize() const { return sampler_layer_size; }
			uint32_t getPixelSize() const { return sampler_pixel_size; }
			uint32_t getComponents() const { return sampler_components; }
			const uint8_t *getData() const { return sampler_data; }
			uint8_t *getData() { return sampler_data; }

			/// Fills every texel; the Color form encodes like the format's values.
			bool clear(const ImageColor &color);
			bool clear(const Color &color);
			/// Every texel v becomes v * m + a in the normalised domain (fused).
			bool mad(const Color &m, const Color &a);

			/// Reads outside the image repeat ((c mod n + n) mod n on the signed
			/// coordinate) or clamp; writes must be inside.
			void set2D(uint32_t x, uint32_t y, const ImageColor &color);
			ImageColor get2D(uint32_t x, uint32_t y, bool repeat = false) const;
			/// Texel units, centres on whole numbers; FilterLinear or FilterCR.
			ImageColor get2D(double x, double y, bool repeat, Filter filter) const;

			void set3D(uint32_t x, uint32_t y, uint32_t z, const ImageColor &color);
			ImageColor get3D(uint32_t x, uint32_t y, uint32_t z, bool repeat = false) const;
			/// FilterLinear only.
			ImageColor get3D(float x, float y, float z, bool repeat, Filter filter) const;

			/// Faces 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z; FilterPoint or FilterLinear.
			void setCube(float x, float y, float z, const ImageColor &color);
			ImageColor getCube(float x, float y, float z, Filter filter) const;
			/// Face of the direction and its texel coordinates; a zero or NaN
			/// direction gives the centre of face 0.
			uint32_t getCubeFace(float x, float y, float z, float &tx, float &ty) const;

			/// Texel index: consecutive texels from the data pointer, cube faces
			/// one layer size apart.
			void setTexel(size_t t, const ImageColor &color);
			ImageColor getTexel(size_t t) const;

			// functions of a format, null when the format is not served
			static GetColorFunc *get_get_color_func(Format format, uint32_t components);
			static SetColorFunc *get_set_color_func(Format format, uint32_t components);
			static ToVectorFunc *get_to_vector_func(Format format);
			static ToColorFunc *get_to_color_func(Format format);

		private:

			bool create_sampler(Type type, Format format, const Size &size, size_t stride, size_t layer_size, const void *data, bool writable);

			uint8_t *get_texel(uint32_t x, uint32_t y) const { return sampler_data + sampler_stride * y + (size_t)sampler_pixel_size * x; }
			uint8_t *get_texel(uint32_t x, uint32_t y, uint32_t z) const { return sampler_data + sampler_stride * ((size_t)z * sampler_height + y) + (size_t)sampler_pixel_size * x; }
			uint8_t *get_texel(size_t t) const;
			uint8_t *get_cube_texel(uint32_t face, float tx, float ty) const;

			Type sampler_type = Image::TypeUnknown;
			Format sampler_format = FormatUnknown;
			uint32_t sampler_width = 0;
			uint32_t sampler_height = 0;
			uint16_t sampler_depth = 0;
			uint16_t sampler_faces = 0;
			size_t sampler_texels = 0;
			size_t sampler_stride = 0;
			size_t sampler_layer_size = 0;
			uint32_t sampler_pixel_size = 0;
			uint32_t sampler_components = 0;
			uint8_t *sampler_data = nullptr;
			GetColorFunc *get_color = nullptr;
			SetColorFunc *set_color = nullptr;
			ToVectorFunc *to_vector = nullptr;
			ToColorFunc *to_color = nullptr;
	};

	// the public sampler holds one of these inline in nineteen pointer-sized words
	static_assert(sizeof(ImageSampler) <= 19 * sizeof(void*));

} // namespace Pelk
