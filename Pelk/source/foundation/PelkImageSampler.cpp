// Image sampler. create() picks four functions for the format once: read and
// write one texel between its bytes and an ImageColor, and convert an
// ImageColor to four floats and back (the filtered reads interpolate in
// floats and clamp or truncate on the way back).
#include <bit>
#include <cmath>
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImageElements.h"
#include "PelkImageSampler.h"

namespace Pelk {

	/*
	 */
	// float to half, nearest value with ties to even
	static float16_t half_nearest(float32_t value) {
		return float16_t(toHalfRounded(value));
	}

	/*
	 */
	// storage type of one component to its ImageColor lane
	template <class Storage> static void load_lane(ImageColor &color, uint32_t k, const uint8_t *src) {
		// Texel rows carry no alignment promise for Storage, so the component is copied out with
		// memcpy instead of being read through a cast pointer.
		Storage value;
		memcpy(&value, src + sizeof(Storage) * k, sizeof(Storage));
		// float32_t has to be tested before is_signed_v, which is also true for floating types and
		// would truncate the value into an integer lane. Integers are widened by value: byte 0xff
		// becomes -1 as int8_t and 255 as uint8_t.
		if constexpr(std::is_same_v<Storage, float16_t>) color.hv[k] = value;
		else if constexpr(std::is_same_v<Storage, float32_t>) color.fv[k] = value;
		else if constexpr(std::is_signed_v<Storage>) color.iv[k] = (int32_t)value;
		else color.uv[k] = (uint32_t)value;
	}

	// low bits of the lane, no saturation
	template <class Storage> static void store_lane(uint8_t *dest, uint32_t k, const ImageColor &color) {
		Storage value;
		// Every integer type, signed or not, goes through uv and is narrowed by the cast, so a
		// lane of 300 stored as uint8_t writes 44. Callers that need saturation must clamp first,
		// as the to_color functions do.
		if constexpr(std::is_same_v<Storage, float16_t>) value = color.hv[k];
		else if constexpr(std::is_same_v<Storage, float32_t>) value = color.fv[k];
		else value = (Storage)color.uv[k];
		memcpy(dest + sizeof(Storage) * k, &value, sizeof(Storage));
	}

	// Reads Components tightly packed values starting at texel. Lanes from Components on keep
	// whatever the ImageColor constructor gave them, so a format with fewer components does not
	// define them here.
	template <uint32_t Components, class Storage> static ImageColor do_sampler_get_color(const uint8_t *texel) {
		ImageColor ret;
		for(uint32_t k = 0; k < Components; k++) load_lane<Storage>(ret, k, texel);
		return ret;
	}
	// These wrappers turn the component count into part of the function, which leaves a plain
	// signature that get_color_func() can return as a pointer.
	template <class Storage> static ImageColor do_sampler_get_color_r(const uint8_t *texel) { return do_sampler_get_color<1, Storage>(texel); }
	template <class Storage> static ImageColor do_sampler_get_color_rg(const uint8_t *texel) { return do_sampler_get_color<2, Storage>(texel); }
	template <class Storage> static ImageColor do_sampler_get_color_rgb(const uint8_t *texel) { return do_sampler_get_color<3, Storage>(texel); }
	template <class Storage> static ImageColor do_sampler_get_color_rgba(const uint8_t *texel) { return do_sampler_get_color<4, Storage>(texel); }

	// Writes exactly Components * sizeof(Storage) bytes. Bytes of a wider texel beyond them are
	// not touched, which mad() depends on.
	template <uint32_t Components, class Storage> static void do_sampler_set_color(uint8_t *texel, const ImageColor &color) {
		for(uint32_t k = 0; k < Components; k++) store_lane<Storage>(texel, k, color);
	}
	template <class Storage> static void do_sampler_set_color_r(uint8_t *texel, const ImageColor &color) { do_sampler_set_color<1, Storage>(texel, color); }
	template <class Storage> static void do_sampler_set_color_rg(uint8_t *texel, const ImageColor &color) { do_sampler_set_color<2, Storage>(texel, color); }
	template <class Storage> static void do_sampler_set_color_rgb(uint8_t *texel, const ImageColor &color) { do_sampler_set_color<3, Storage>(texel, color); }
	template <class Storage> static void do_sampler_set_color_rgba(uint8_t *texel, const ImageColor &color) { do_sampler_set_color<4, Storage>(texel, color); }

	// Turns the run-time component count into one of the four instantiations. A count outside 1 to
	// 4 gives nullptr, which create_sampler() reports as an unknown format.
	template <class Storage> static ImageSampler::GetColorFunc *get_color_func(uint32_t components) {
		switch(components) {
			case 1: return do_sampler_get_color_r<Storage>;
			case 2: return do_sampler_get_color_rg<Storage>;
			case 3: return do_sampler_get_color_rgb<Storage>;
			case 4: return do_sampler_get_color_rgba<Storage>;
		}
		return nullptr;
	}

	template <class Storage> static ImageSampler::SetColorFunc *set_color_func(uint32_t components) {
		switch(components) {
			case 1: return do_sampler_set_color_r<Storage>;
			case 2: return do_sampler_set_color_rg<Storage>;
			case 3: return do_sampler_set_color_rgb<Storage>;
			case 4: return do_sampler_set_color_rgba<Storage>;
		}
		return nullptr;
	}

	/*
	 */
	static Vector4f do_sampler_to_vector_u32(const ImageColor &c) { return Vector4f((float32_t)c.uv[0], (float32_t)c.uv[1], (float32_t)c.uv[2], (float32_t)c.uv[3]); }
	// Lanes are converted by value and not normalised, so a byte of 255 becomes 255.0 and
	// filtering works in raw storage units. A 32-bit integer beyond 2^24 is rounded to a float
	// here: 16777217 comes back as 16777216.
	static Vector4f do_sampler_to_vector_i32(const ImageColor &c) { return Vector4f((float32_t)c.iv[0], (float32_t)c.iv[1], (float32_t)c.iv[2], (float32_t)c.iv[3]); }
	static Vector4f do_sampler_to_vector_f16(const ImageColor &c) { return Vector4f(c.hv[0].get(), c.hv[1].get(), c.hv[2].get(), c.hv[3].get()); }
	static Vector4f do_sampler_to_vector_f32(const ImageColor &c) { return c.f; }

	// clamped to [Min, Max] and truncated toward zero
	template <class Type> static ImageColor do_sampler_to_color_i(const Vector4f &v) {
		// The clamp uses the range of the storage type, not of the 32-bit lane, because
		// store_lane() keeps only low bits. For int8_t a filtered 130.7 becomes 127; without the
		// clamp it would be stored as -126.
		return ImageColor((int32_t)toIntegerSaturated<Type>(v.x), (int32_t)toIntegerSaturated<Type>(v.y), (int32_t)toIntegerSaturated<Type>(v.z), (int32_t)toIntegerSaturated<Type>(v.w));
	}
	// Unsigned counterpart: for uint8_t a cubic overshoot of 260.0 ends as 255 and an undershoot
	// of -12.0 as 0, where plain narrowing would store 4 and 244.
	template <class Type> static ImageColor do_sampler_to_color_u(const Vector4f &v) {
		return ImageColor((uint32_t)toIntegerSaturated<Type>(v.x), (uint32_t)toIntegerSaturated<Type>(v.y), (uint32_t)toIntegerSaturated<Type>(v.z), (uint32_t)toIntegerSaturated<Type>(v.w));
	}
	static ImageColor do_sampler_to_color_u32(const Vector4f &v) { return do_sampler_to_color_u<uint32_t>(v); }
	static ImageColor do_sampler_to_color_i32(const Vector4f &v) { return do_sampler_to_color_i<int32_t>(v); }
	// Halves are rounded to the nearest value, unlike the integer conversions above, which
	// truncate.
	static ImageColor do_sampler_to_color_f16(const Vector4f &v) { return ImageColor(half_nearest(v.x), half_nearest(v.y), half_nearest(v.z), half_nearest(v.w)); }
	static ImageColor do_sampler_to_color_f32(const Vector4f &v) { return ImageColor(v); }

	/*
	 */
	ImageSampler::GetColorFunc *ImageSampler::get_get_color_func(Format format, uint32_t components) {
		// The width is matched first and the number type second; a format that matches no pair
		// falls through to nullptr. The chosen Storage must agree with get_set_color_func(), since
		// mad() and ImageColor::set() and get() pass the same bytes between the two conventions.
		if(is8BitFormat(format)) {
			if(isi8Format(format)) return get_color_func<int8_t>(components);
			if(isu8Format(format)) return get_color_func<uint8_t>(components);
		} else if(is16BitFormat(format)) {
			if(isi16Format(format)) return get_color_func<int16_t>(components);
			if(isu16Format(format)) return get_color_func<uint16_t>(components);
			if(isf16Format(format)) return get_color_func<float16_t>(components);
		} else if(is32BitFormat(format)) {
			if(isi32Format(format)) return get_color_func<int32_t>(components);
			if(isu32Format(format)) return get_color_func<uint32_t>(components);
			if(isf32Format(format)) return get_color_func<float32_t>(components);
		}
		return nullptr;
	}

	// Same selection as get_get_color_func(). A storage type added to one has to be added to the
	// other, or a format becomes readable but cannot be opened for writing.
	ImageSampler::SetColorFunc *ImageSampler::get_set_color_func(Format format, uint32_t components) {
		if(is8BitFormat(format)) {
			if(isi8Format(format)) return set_color_func<int8_t>(components);
			if(isu8Format(format)) return set_color_func<uint8_t>(components);
		} else if(is16BitFormat(format)) {
			if(isi16Format(format)) return set_color_func<int16_t>(components);
			if(isu16Format(format)) return set_color_func<uint16_t>(components);
			if(isf16Format(format)) return set_color_func<float16_t>(components);
		} else if(is32BitFormat(format)) {
			if(isi32Format(format)) return set_color_func<int32_t>(components);
			if(isu32Format(format)) return set_color_func<uint32_t>(components);
			if(isf32Format(format)) return set_color_func<float32_t>(components);
		}
		return nullptr;
	}

	ImageSampler::ToVectorFunc *ImageSampler::get_to_vector_func(Format format) {
		// One function per lane kind is enough here, because load_lane() has already widened 8 and
		// 16-bit integers to 32 bits.
		if(isUnsignedFormat(format)) return do_sampler_to_vector_u32;
		if(isSignedFormat(format)) return do_sampler_to_vector_i32;
		if(isf16Format(format)) return do_sampler_to_vector_f16;
		if(isf32Format(format)) return do_sampler_to_vector_f32;
		return nullptr;
	}

	ImageSampler::ToColorFunc *ImageSampler::get_to_color_func(Format format) {
		// The 8 and 16-bit tests must come before the general unsigned and signed ones. Otherwise
		// a narrow format would get the 32-bit clamp, and an out-of-range result would wrap when
		// it is stored.
		if(isi8Format(format)) return do_sampler_to_color_i<int8_t>;
		if(isu8Format(format)) return do_sampler_to_color_u<uint8_t>;
		if(isi16Format(format)) return do_sampler_to_color_i<int16_t>;
		if(isu16Format(format)) return do_sampler_to_color_u<uint16_t>;
		if(isUnsignedFormat(format)) return do_sampler_to_color_u32;
		if(isSignedFormat(format)) return do_sampler_to_color_i32;
		if(isf16Format(format)) return do_sampler_to_color_f16;
		if(isf32Format(format)) return do_sampler_to_color_f32;
		return nullptr;
	}

	/*
	 */
	// the texel bytes of a value encoded with the format's value encoding
	void ImageColor::set(const Color &color, Format format) {
		// Clears the lanes first, so a format without a read function leaves the colour at zero
		// instead of at its previous value.
		u = Vector4u(0u);
		ImageSampler::GetColorFunc *get_color = ImageSampler::get_get_color_func(format, getFormatComponents(format));
		if(get_color == nullptr) return;
		// Sixteen bytes hold the largest texel the read functions handle, four components of 32
		// bits.
		uint8_t texel[16] = {};
		float32_t value[4] = { color.r, color.g, color.b, color.a };
		// The colour goes through real texel bytes: the format code encodes the floats, then the
		// read function loads those bytes into lanes. The lanes therefore hold stored units, the
		// same as a texel read from an image.
		setPixelFormatValue(format, texel, value, 0);
		*this = get_color(texel);
	}

	Color ImageColor::get(Format format) const {
		ImageSampler::SetColorFunc *set_color = ImageSampler::get_set_color_func(format, getFormatComponents(format));
		// A format without a write function yields a colour built from 0.0f and reports no error.
		if(set_color == nullptr) return Color(0.0f);
		uint8_t texel[16] = {};
		// Starts at zero, so a component the decoder does not write is returned as 0.
		float32_t value[4] = {};
		// The reverse path of set(): lanes are packed into texel bytes, then the format code
		// decodes those bytes to floats.
		set_color(texel, *this);
		getPixelFormatValue(format, value, texel, 0);
		return Color(value[0], value[1], value[2], value[3]);
	}

	/*
	 */
	void ImageSampler::clear() {
		sampler_type = Image::TypeUnknown;
		sampler_format = FormatUnknown;
		sampler_width = 0;
		sampler_height = 0;
		sampler_depth = 0;
		sampler_faces = 0;
		sampler_texels = 0;
		sampler_stride = 0;
		sampler_layer_size = 0;
		sampler_pixel_size = 0;
		sampler_components = 0;
		sampler_data = nullptr;
		get_color = nullptr;
		set_color = nullptr;
		to_vector = nullptr;
		to_color = nullptr;
	}

	// Shared end of all create() calls. Every check runs before the first field is assigned, so a
	// false return leaves the sampler cleared and never half set up.
	bool ImageSampler::create_sampler(Type type, Format format, const Size &size, size_t stride, size_t layer_size, const void *data, bool writable) {
		PELK_ASSERT(type > Image::TypeUnknown && type < Image::NumTypes, "ImageSampler::create(): invalid image type");
		PELK_ASSERT(format > FormatUnknown && format < NumFormats, "ImageSampler::create(): invalid image format");
		PELK_ASSERT(size.width > 0 && size.height > 0 && size.depth > 0, "ImageSampler::create(): invalid image size");
		PELK_ASSERT(layer_size > 0, "ImageSampler::create(): invalid image layer size");
		PELK_ASSERT(stride > 0, "ImageSampler::create(): invalid image stride");
		PELK_ASSERT(data != nullptr, "ImageSampler::create(): invalid image data");
		// Drops the previous state before anything can fail, so a sampler that is being reused
		// does not keep pointing at its old data.
		clear();
		if(!isPixelFormat(format)) {
			Log::printf(Log::Error, "ImageSampler::create(): can't access to %s pixels\n", Pelk::getFormatName(format));
			return false;
		}
		uint32_t components = getFormatComponents(format);
		GetColorFunc *get = get_get_color_func(format, components);
		SetColorFunc *set = get_set_color_func(format, components);
		ToVectorFunc *vector = get_to_vector_func(format);
		ToColorFunc *color = get_to_color_func(format);
		// A missing write function is an error only for a writable sampler; a read-only one can do
		// without it.
		if(get == nullptr || (writable && set == nullptr) || vector == nullptr || color == nullptr) {
			Log::printf(Log::Error, "ImageSampler::create(): unknown %s sampler format\n", Pelk::getFormatName(format));
			return false;
		}
		// Size.depth counts for 3D images only. For other types it is replaced by 1 so that it
		// cannot multiply the texel count below.
		uint32_t depth = (type == Image::Type3D) ? size.depth : 1;
		// The depth is kept in 16 bits, and 65536 would be stored as 0.
		if(depth > 0xffff) {
			Log::printf(Log::Error, "ImageSampler::create(): invalid depth %u\n", depth);
			return false;
		}
		sampler_type = type;
		sampler_format = format;
		sampler_width = size.width;
		sampler_height = size.height;
		sampler_depth = (uint16_t)depth;
		// A cube sampler always spans six faces, so data must reach six faces placed layer_size
		// bytes apart.
		sampler_faces = (type == Image::TypeCube) ? 6 : 1;
		sampler_pixel_size = getFormatPixelSize(format);
		sampler_components = components;
		sampler_stride = stride;
		sampler_layer_size = layer_size;
		// Counts texels by stride and not by width, so a linear index also runs over row padding.
		// With a stride of 32 bytes, 4-byte pixels and a height of 4, a face has 8 * 4 = 32 texels
		// and a cube 192.
		sampler_texels = (stride / sampler_pixel_size) * size.height * depth * sampler_faces;
		// The const is removed because both kinds of sampler share one pointer field; whether
		// writing is allowed is recorded by set_color below.
		sampler_data = const_cast<uint8_t*>(static_cast<const uint8_t*>(data));
		get_color = get;
		// A null set_color is the mark of a read-only sampler: the set methods assert on it and
		// mad() returns false.
		set_color = (writable) ? set : nullptr;
		to_vector = vector;
		to_color = color;
		return true;
	}

	bool ImageSampler::create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, void *data) {
		return create_sampler(type, format, size, stride, layer_size, data, true);
	}

	bool ImageSampler::create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, const void *data) {
		return create_sampler(type, format, size, stride, layer_size, data, false);
	}

	// the sampler's view of an image slice; false after an Error line
	static bool get_sampler_type(const Image &image, const Slice &slice, Image::Type &type) {
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageSampler::create(): image is not allocated\n");
			return false;
		}
		// The slice must be valid before its face numbers are judged below and before the callers
		// use it to look up size, stride and data.
		if(!image.check(slice)) {
			Log::printf(Log::Error, "ImageSampler::create(): can't sample %s image\n", image.getDescription().get());
			return false;
		}
		type = image.getType();
		// A single face of a cube is presented as a plain 2D image, so the 2D methods work on it
		// and the cube methods, which assert TypeCube, do not.
		if(type != Image::TypeCube || slice.faces == 1) {
			if(type == Image::TypeCube) type = Image::Type2D;
			return true;
		}
		// faces lie one layer size apart: only the whole cube walks them right
		if(slice.face != 0 || slice.faces != 6) {
			Log::printf(Log::Error, "ImageSampler::create(): can't sample faces %u-%u of %s image\n", slice.face, slice.faces, image.getDescription().get());
			return false;
		}
		return true;
	}

	// The sampler describes one level and one layer, those where the slice starts; further mipmaps
	// or layers in the slice are not reachable through it. It keeps a raw pointer into the image,
	// so the pixel storage must stay in place while the sampler is used.
	bool ImageSampler::create(Image &image, const Slice &slice) {
		PELK_ASSERT(image.isAllocated(), "ImageSampler::create(): image is not allocated");
		Type type;
		clear();
		if(!get_sampler_type(image, slice, type)) return false;
		return create_sampler(type, image.getFormat(), image.getSize(slice.mipmap), image.getStride(slice.mipmap, 1), image.getLayerSize(1), image.getData(slice), true);
	}

	bool ImageSampler::create(const Image &image, const Slice &slice) {
		PELK_ASSERT(image.isAllocated(), "ImageSampler::create(): image is not allocated");
		Type type;
		// Cleared here as well, because a rejected slice returns before create_sampler() would do
		// it.
		clear();
		if(!get_sampler_type(image, slice, type)) return false;
		return create_sampler(type, image.getFormat(), image.getSize(slice.mipmap), image.getStride(slice.mipmap, 1), image.getLayerSize(1), image.getData(slice), false);
	}

	/*
	 */
	uint8_t *ImageSampler::get_texel(size_t t) const {
		// With one face the texels, including all depth slices, are addressed as one unbroken run.
		if(sampler_faces == 1) return sampler_data + (size_t)sampler_pixel_size * t;
		size_t face_texels = sampler_texels / sampler_faces;
		// Faces lie a layer size apart, which may be more than their own texels take, so the index
		// is split into face and remainder. With 32 texels per face, t = 70 is texel 6 of face 2.
		return sampler_data + sampler_layer_size * (t / face_texels) + (size_t)sampler_pixel_size * (t % face_texels);
	}

	bool ImageSampler::clear(const ImageColor &color) {
		PELK_ASSERT(isCreated(), "ImageSampler::clear(): sampler is not created");
		if(!isCreated()) return false;
		PELK_ASSERT(get_get_color_func(sampler_format, sampler_components), "ImageSampler::clear(): unknown sampler format");
		PELK_ASSERT(sampler_components >= 1 && sampler_components <= 4, "ImageSampler::clear(): invalid components");
		// the packed components only: the stencil byte of a depth texel stays
		uint8_t texel[16] = {};
		SetColorFunc *set = get_set_color_func(sampler_format, sampler_components);
		set(texel, color);
		uint32_t bytes = sampler_pixel_size;
		// For depth formats only the depth value is written, 2 or 4 bytes, even when the pixel is
		// larger; the loops still advance by the whole pixel.
		if(isDepthFormat(sampler_format)) bytes = (is16BitFormat(sampler_format)) ? 2 : 4;
		size_t face_texels = sampler_texels / sampler_faces;
		// Each face is filled on its own, so the bytes between the end of one face and the next
		// layer size step are left alone. Padding inside the rows is part of face_texels and is
		// overwritten.
		for(uint32_t f = 0; f < sampler_faces; f++) {
			uint8_t *data = sampler_data + sampler_layer_size * f;
			if(bytes == 1) {
				memset(data, texel[0], face_texels);
			} else if(bytes == sampler_pixel_size && (bytes == 2 || bytes == 4)) {
				// When the value fills the whole pixel, the copy size is spelled as a constant 2
				// or 4, which lets the compiler use a single store.
				for(size_t t = 0; t < face_texels; t++, data += bytes) memcpy(data, texel, (bytes == 2) ? 2 : 4);
			} else {
				// Handles the remaining pixel sizes, such as 3, 8 or 16 bytes, and the depth
				// pixels where fewer bytes are written than stepped over.
				for(size_t t = 0; t < face_texels; t++, data += sampler_pixel_size) memcpy(data, texel, bytes);
			}
		}
		return true;
	}

	bool ImageSampler::clear(const Color &color) {
		PELK_ASSERT(isCreated(), "ImageSampler::clear(): sampler is not created");
		if(!isCreated()) return false;
		return clear(ImageColor(color, sampler_format));
	}

	// Computes value * m + a for each texel on the decoded components, not on stored units: a
	// decoded 0.25 with m = 2 and a = 0.1 gives 0.6 before it is encoded again. Like the linear
	// index, it also visits row padding.
	bool ImageSampler::mad(const Color &m, const Color &a) {
		PELK_ASSERT(isCreated(), "ImageSampler::mad(): sampler is not created");
		PELK_ASSERT(set_color != nullptr, "ImageSampler::mad(): can't mad read-only sampler");
		if(!isCreated() || set_color == nullptr) return false;
		const float32_t mv[4] = { m.r, m.g, m.b, m.a };
		const float32_t av[4] = { a.r, a.g, a.b, a.a };
		uint8_t texel[16];
		for(size_t t = 0; t < sampler_texels; t++) {
			uint8_t *data = get_texel(t);
			float32_t value[4] = {};
			// Works on a local copy of the whole pixel, so the decoder and encoder never touch the
			// image directly.
			memcpy(texel, data, sampler_pixel_size);
			getPixelFormatValue(sampler_format, value, texel, 0);
			for(uint32_t k = 0; k < 4; k++) value[k] = std::fma(value[k], mv[k], av[k]);
			setPixelFormatValue(sampler_format, texel, value, 0);
			// Writing back through the lanes instead of copying the whole pixel restricts the
			// store to the packed components; other bytes of the texel keep their content.
			set_color(data, get_color(texel));
		}
		return true;
	}

	/*
	 */
	// coordinate rule: inside as is, else the signed coordinate repeated or clamped
	static uint32_t wrap_coordinate(int64_t c, uint32_t n, bool repeat) {
		if(c >= 0 && c < n) return (uint32_t)c;
		// The remainder of a negative number is negative or zero in C++, hence the added n: for c
		// = -1 and n = 4 it is (-1 + 4) % 4 = 3. Without repeat the same coordinate clamps to 0,
		// and c = 4 clamps to 3.
		if(repeat) return (uint32_t)(((c % n) + n) % n);
		return (c < 0) ? 0 : n - 1;
	}

	static uint32_t wrap_coordinate(uint32_t c, uint32_t n, bool repeat) {
		// Tested as unsigned first, so a valid coordinate is never taken for a negative one.
		// Beyond the size the bits are read as signed, which lets callers pass x - 1 at x = 0:
		// 0xffffffff becomes -1.
		if(c < n) return c;
		return wrap_coordinate((int64_t)(int32_t)c, n, repeat);
	}

	// floor as a signed 32-bit value and the fraction from the unclamped value
	template <class Type> static int32_t floor_coordinate(Type x, float32_t &fraction) {
		// Floor and not truncation, so that negative positions keep the right neighbours: -0.25
		// gives texel -1 with fraction 0.75, while truncation would give texel 0.
		Type floor = std::floor(x);
		int32_t ret = toIntegerSaturated<int32_t>(floor);
		fraction = (float32_t)(x - (Type)ret);
		return ret;
	}

	static Vector4f lerp(const Vector4f &a, const Vector4f &b, float32_t k) {
		return Vector4f(a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k, a.w + (b.w - a.w) * k);
	}

	// Catmull-Rom weights (a = -0.5) of taps -1, 0, 1 and 2
	static void catmull_rom_weights(float32_t t, float32_t *w) {
		float32_t t2 = t * t;
		float32_t t3 = t2 * t;
		// At t = 0 the weights are 0, 1, 0, 0, so a whole coordinate returns its texel. At t = 0.5
		// they are -0.0625, 0.5625, 0.5625, -0.0625; the negative outer weights can push a result
		// past the range of its inputs.
		w[0] = -0.5f * t3 + t2 - 0.5f * t;
		w[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
		w[3] = 0.5f * t3 - 0.5f * t2;
		// Taken as the remainder so that the four weights sum to one, up to float rounding, and a
		// constant area keeps its value.
		w[2] = 1.0f - w[3] - w[0] - w[1];
	}

	void ImageSampler::set2D(uint32_t x, uint32_t y, const ImageColor &color) {
		PELK_ASSERT(isCreated(), "ImageSampler::set2D(): sampler is not created");
		PELK_ASSERT(set_color != nullptr, "ImageSampler::set2D(): can't set read-only sampler");
		PELK_ASSERT(x < sampler_width && y < sampler_height, "ImageSampler::set2D(): invalid coordinates");
		// Writes take coordinates as they are; unlike the reads, they are neither repeated nor
		// clamped, so the caller must stay inside the image.
		set_color(get_texel(x, y), color);
	}

	ImageColor ImageSampler::get2D(uint32_t x, uint32_t y, bool repeat) const {
		PELK_ASSERT(isCreated(), "ImageSampler::get2D(): sampler is not created");
		return get_color(get_texel(wrap_coordinate(x, sampler_width, repeat), wrap_coordinate(y, sampler_height, repeat)));
	}

	ImageColor ImageSampler::get2D(double x, double y, bool repeat, Filter filter) const {
		PELK_ASSERT(isCreated(), "ImageSampler::get2D(): sampler is not created");
		float32_t fx, fy;
		// Coordinates are in texels with texel centres on whole numbers: x = 2.0 is exactly texel
		// 2, and x = 2.5 lies halfway between texels 2 and 3.
		int32_t x0 = floor_coordinate(x, fx);
		int32_t y0 = floor_coordinate(y, fy);
		auto tap = [&](int32_t i, int32_t j) {
			// The offset is added in 64 bits because x0 may be saturated at the largest int32_t,
			// where adding 1 would overflow.
			uint32_t tx = wrap_coordinate((int64_t)x0 + i, sampler_width, repeat);
			uint32_t ty = wrap_coordinate((int64_t)y0 + j, sampler_height, repeat);
			return to_vector(get_color(get_texel(tx, ty)));
		};
		if(filter == Image::FilterLinear) {
			// Blends along x in two rows, then along y. Raw values 10 and 13 at fx = 0.5 give
			// 11.5, which an integer format stores as 11.
			Vector4f r0 = lerp(tap(0, 0), tap(1, 0), fx);
			Vector4f r1 = lerp(tap(0, 1), tap(1, 1), fx);
			return to_color(lerp(r0, r1, fy));
		}
		PELK_ASSERT(filter == Image::FilterCR, "ImageSampler::get2D(): unknown filter");
		float32_t wx[4], wy[4];
		catmull_rom_weights(fx, wx);
		catmull_rom_weights(fy, wy);
		Vector4f sum(0.0f);
		for(int32_t j = 0; j < 4; j++) {
			for(int32_t i = 0; i < 4; i++) {
				// Weight index 0 belongs to the tap one texel before the floor, so the 4x4 taps
				// cover offsets -1 to 2 on both axes. Each tap wraps on its own, so the kernel may
				// straddle an edge.
				Vector4f c = tap(i - 1, j - 1);
				float32_t w = wy[j] * wx[i];
				sum = Vector4f(sum.x + c.x * w, sum.y + c.y * w, sum.z + c.z * w, sum.w + c.w * w);
			}
		}
		// The conversion back is where the overshoot of the cubic weights gets clamped for integer
		// formats.
		return to_color(sum);
	}

	/*
	 */
	void ImageSampler::set3D(uint32_t x, uint32_t y, uint32_t z, const ImageColor &color) {
		PELK_ASSERT(isCreated(), "ImageSampler::set3D(): sampler is not created");
		PELK_ASSERT(set_color != nullptr, "ImageSampler::set3D(): can't set read-only sampler");
		PELK_ASSERT(sampler_type == Image::Type3D, "ImageSampler::set3D(): invalid sampler type");
		PELK_ASSERT(x < sampler_width && y < sampler_height && z < sampler_depth, "ImageSampler::set3D(): invalid coordinates");
		set_color(get_texel(x, y, z), color);
	}

	ImageColor ImageSampler::get3D(uint32_t x, uint32_t y, uint32_t z, bool repeat) const {
		PELK_ASSERT(isCreated(), "ImageSampler::get3D(): sampler is not created");
		PELK_ASSERT(sampler_type == Image::Type3D, "ImageSampler::get3D(): invalid sampler type");
		return get_color(get_texel(wrap_coordinate(x, sampler_width, repeat), wrap_coordinate(y, sampler_height, repeat), wrap_coordinate(z, sampler_depth, repeat)));
	}

	ImageColor ImageSampler::get3D(float x, float y, float z, bool repeat, Filter filter) const {
		PELK_ASSERT(isCreated(), "ImageSampler::get3D(): sampler is not created");
		PELK_ASSERT(sampler_type == Image::Type3D, "ImageSampler::get3D(): invalid sampler type");
		PELK_ASSERT(filter == Image::FilterLinear, "ImageSampler::get3D(): unknown filter");
		(void)filter;
		float32_t fx, fy, fz;
		int32_t x0 = floor_coordinate(x, fx);
		int32_t y0 = floor_coordinate(y, fy);
		int32_t z0 = floor_coordinate(z, fz);
		auto tap = [&](int32_t i, int32_t j, int32_t k) {
			uint32_t tx = wrap_coordinate((int64_t)x0 + i, sampler_width, repeat);
			uint32_t ty = wrap_coordinate((int64_t)y0 + j, sampler_height, repeat);
			uint32_t tz = wrap_coordinate((int64_t)z0 + k, sampler_depth, repeat);
			return to_vector(get_color(get_texel(tx, ty, tz)));
		};
		// The digits in these names are the y and z offsets of the row. Eight taps are reduced to
		// four along x, then to two along y and to one along z.
		Vector4f r00 = lerp(tap(0, 0, 0), tap(1, 0, 0), fx);
		Vector4f r10 = lerp(tap(0, 1, 0), tap(1, 1, 0), fx);
		Vector4f r01 = lerp(tap(0, 0, 1), tap(1, 0, 1), fx);
		Vector4f r11 = lerp(tap(0, 1, 1), tap(1, 1, 1), fx);
		return to_color(lerp(lerp(r00, r10, fy), lerp(r01, r11, fy), fz));
	}

	/*
	 */
	uint32_t ImageSampler::getCubeFace(float x, float y, float z, float &tx, float &ty) const {
		float32_t ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
		// The axis with the largest magnitude selects the face. On ties the tests below prefer x,
		// then y, then z, so (1, 1, 1) falls on face 0.
		float32_t major = (ax < ay) ? max(ay, az) : max(ax, az);
		float32_t size = (float32_t)sampler_width;
		uint32_t face = 0;
		float32_t s = 0.5f, t = 0.5f;
		// zero and NaN directions have no face: the centre of face 0
		if(!(major > 0.0f) || x != x || y != y || z != z) face = 0;
		else if(major == ax) {
			if(x >= 0.0f) { face = 0; s = 0.5f - 0.5f * z / ax; }
			else { face = 1; s = 0.5f + 0.5f * z / ax; }
			t = 0.5f - 0.5f * y / ax;
		} else if(major == ay) {
			s = 0.5f + 0.5f * x / ay;
			if(y >= 0.0f) { face = 2; t = 0.5f + 0.5f * z / ay; }
			else { face = 3; t = 0.5f - 0.5f * z / ay; }
		} else {
			if(z >= 0.0f) { face = 4; s = 0.5f + 0.5f * x / az; }
			else { face = 5; s = 0.5f - 0.5f * x / az; }
			t = 0.5f - 0.5f * y / az;
		}
		// Converts from 0..1 across the face to texel units with centres on whole numbers, so
		// results run from -0.5 to size - 0.5. With a width of 8, direction (1, 0, 0.5) gives face
		// 0, s = 0.25, t = 0.5, and so tx = 1.5, ty = 3.5. The width serves both axes, which
		// relies on square faces.
		tx = s * size - 0.5f;
		ty = t * size - 0.5f;
		return face;
	}

	uint8_t *ImageSampler::get_cube_texel(uint32_t face, float tx, float ty) const {
		// Limits the width to the int32_t range before the signed clamp, so n cannot turn negative
		// for a very large width.
		int32_t n = (int32_t)min(sampler_width, (uint32_t)0x7fffffff) - 1;
		// Adding 0.5 undoes the centre offset, and truncation then picks the texel containing the
		// point. The clamp is needed at the far edge: with a width of 4, s = 1 gives tx = 3.5,
		// hence 4, which becomes 3.
		int32_t x = clamp(toIntegerSaturated<int32_t>(tx + 0.5f), 0, n);
		int32_t y = clamp(toIntegerSaturated<int32_t>(ty + 0.5f), 0, n);
		return sampler_data + sampler_layer_size * face + sampler_stride * (uint32_t)y + (size_t)sampler_pixel_size * (uint32_t)x;
	}

	void ImageSampler::setCube(float x, float y, float z, const ImageColor &color) {
		PELK_ASSERT(isCreated(), "ImageSampler::setCube(): sampler is not created");
		PELK_ASSERT(set_color != nullptr, "ImageSampler::setCube(): can't set read-only sampler");
		PELK_ASSERT(sampler_type == Image::TypeCube, "ImageSampler::setCube(): invalid sampler type");
		float32_t tx, ty;
		uint32_t face = getCubeFace(x, y, z, tx, ty);
		set_color(get_cube_texel(face, tx, ty), color);
	}

	ImageColor ImageSampler::getCube(float x, float y, float z, Filter filter) const {
		PELK_ASSERT(isCreated(), "ImageSampler::getCube(): sampler is not created");
		PELK_ASSERT(sampler_type == Image::TypeCube, "ImageSampler::getCube(): invalid sampler type");
		float32_t tx, ty;
		uint32_t face = getCubeFace(x, y, z, tx, ty);
		// Point reads use the same texel choice as setCube(), so reading a direction just written
		// finds the same texel.
		if(filter == Image::FilterPoint) return get_color(get_cube_texel(face, tx, ty));
		PELK_ASSERT(filter == Image::FilterLinear, "ImageSampler::getCube(): unknown filter");
		float32_t fx, fy;
		int32_t x0 = floor_coordinate(tx, fx);
		int32_t y0 = floor_coordinate(ty, fy);
		// taps clamp to the face: no repeat, no reading into a neighbour
		int64_t n = (int64_t)sampler_width - 1;
		const uint8_t *data = sampler_data + sampler_layer_size * face;
		auto tap = [&](int32_t i, int32_t j) {
			// At the border both taps may land on one texel: tx = -0.5 gives x0 = -1 and fx = 0.5,
			// and offsets 0 and 1 both read column 0, so the edge colour is returned unblended.
			size_t cx = (size_t)clamp((int64_t)x0 + i, (int64_t)0, n);
			size_t cy = (size_t)clamp((int64_t)y0 + j, (int64_t)0, n);
			return to_vector(get_color(data + sampler_stride * cy + (size_t)sampler_pixel_size * cx));
		};
		Vector4f r0 = lerp(tap(0, 0), tap(1, 0), fx);
		Vector4f r1 = lerp(tap(0, 1), tap(1, 1), fx);
		return to_color(lerp(r0, r1, fy));
	}

	/*
	 */
	void ImageSampler::setTexel(size_t t, const ImageColor &color) {
		PELK_ASSERT(isCreated(), "ImageSampler::setTexel(): sampler is not created");
		PELK_ASSERT(set_color != nullptr, "ImageSampler::setTexel(): can't set read-only sampler");
		PELK_ASSERT(t < sampler_texels, "ImageSampler::setTexel(): invalid texel index");
		// The index follows memory order: along a row including its padding, then by rows, depth
		// slices and faces. It equals y * width + x only when the stride has no padding.
		set_color(get_texel(t), color);
	}

	ImageColor ImageSampler::getTexel(size_t t) const {
		PELK_ASSERT(isCreated(), "ImageSampler::getTexel(): sampler is not created");
		PELK_ASSERT(t < sampler_texels, "ImageSampler::getTexel(): invalid texel index");
		return get_color(get_texel(t));
	}

} // namespace Pelk
