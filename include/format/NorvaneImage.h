// CPU images of the public interface: the Image handle over every face,
// layer and mipmap level of a 2D, 3D or cube image, the ImageSampler value
// class for typed texel access, and the ImageStream base through which an
// application adds an image file format of its own.
//
// Operations that return images (toFormat, toType, getSlice, getRegion,
// getComponent, getRotated, ...) give a new handle that owns its result; a
// failure gives an empty image after the library's Error line.
#pragma once

#include <initializer_list>

#include <core/NorvaneAsync.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>
#include <math/NorvaneColor.h>
#include <math/NorvaneFloat.h>
#include <math/NorvaneVector.h>

namespace Norvane {

	struct Origin;
	struct Region;

	/// Extent in texels.
	struct Size {
		Size() : width(0), height(0), depth(0) {}
		explicit Size(uint32_t size) : width(size), height(size), depth(1) {}
		Size(uint32_t width, uint32_t height) : width(width), height(height), depth(1) {}
		Size(uint32_t width, uint32_t height, uint32_t depth) : width(width), height(height), depth(depth) {}

		inline bool inside(const Origin &origin) const;
		inline bool inside(const Region &region) const;

		uint32_t width;
		uint32_t height;
		uint32_t depth;
	};

	struct Origin {
		Origin() : x(0), y(0), z(0) {}
		Origin(uint32_t x, uint32_t y) : x(x), y(y), z(0) {}
		Origin(uint32_t x, uint32_t y, uint32_t z) : x(x), y(y), z(z) {}

		uint32_t x;
		uint32_t y;
		uint32_t z;
	};

	struct Region {
		Region() : x(0), y(0), z(0), width(0), height(0), depth(0) {}
		Region(uint32_t width, uint32_t height, uint32_t depth) : x(0), y(0), z(0), width(width), height(height), depth(depth) {}
		Region(uint32_t x, uint32_t y, uint32_t width, uint32_t height) : x(x), y(y), z(0), width(width), height(height), depth(1) {}
		Region(const Origin &origin, const Size &size) : x(origin.x), y(origin.y), z(origin.z), width(size.width), height(size.height), depth(size.depth) {}

		Origin getOrigin() const { return Origin(x, y, z); }
		Size getSize() const { return Size(width, height, depth); }

		uint32_t x;
		uint32_t y;
		uint32_t z;
		uint32_t width;
		uint32_t height;
		uint32_t depth;
	};

	inline bool Size::inside(const Origin &origin) const {
		return (origin.x < width && origin.y < height && origin.z < depth);
	}
	inline bool Size::inside(const Region &region) const {
		return (region.x < width && (uint64_t)region.x + region.width <= width &&
			region.y < height && (uint64_t)region.y + region.height <= height &&
			region.z < depth && (uint64_t)region.z + region.depth <= depth);
	}

	/// A range of faces, layers or mipmap levels: first index and count.
	struct Range {
		Range() : base(0), size(1) {}
		explicit Range(uint32_t base) : base(base), size(1) {}
		Range(uint32_t base, uint32_t size) : base(base), size(size) {}
		uint32_t base;
		uint32_t size;
	};
	struct Face : Range { using Range::Range; };
	struct Layer : Range { using Range::Range; };
	struct Mipmap : Range { using Range::Range; };

	/// Sub-resource range of an image.
	struct Slice {
		Slice() : face(0), faces(1), layer(0), layers(1), mipmap(0), mipmaps(1) {}
		Slice(uint32_t face, uint32_t faces, uint32_t layer, uint32_t layers, uint32_t mipmap, uint32_t mipmaps) : face(face), faces(faces), layer(layer), layers(layers), mipmap(mipmap), mipmaps(mipmaps) {}
		explicit Slice(const Face &f) : Slice(f.base, f.size, 0, 1, 0, 1) {}
		explicit Slice(const Layer &l) : Slice(0, 1, l.base, l.size, 0, 1) {}
		explicit Slice(const Mipmap &m) : Slice(0, 1, 0, 1, m.base, m.size) {}
		Slice(const Layer &l, const Face &f) : Slice(f.base, f.size, l.base, l.size, 0, 1) {}
		Slice(const Face &f, const Mipmap &m) : Slice(f.base, f.size, 0, 1, m.base, m.size) {}
		Slice(const Layer &l, const Mipmap &m) : Slice(0, 1, l.base, l.size, m.base, m.size) {}
		Slice(const Layer &l, const Face &f, const Mipmap &m) : Slice(f.base, f.size, l.base, l.size, m.base, m.size) {}

		bool hasFaces() const { return (faces > 1); }
		bool hasLayers() const { return (layers > 1); }
		bool hasMipmaps() const { return (mipmaps > 1); }

		Face getFace() const { return Face(face, faces); }
		Layer getLayer() const { return Layer(layer, layers); }
		Mipmap getMipmap() const { return Mipmap(mipmap, mipmaps); }

		Slice setFace(uint32_t base, uint32_t size) const { return Slice(base, size, layer, layers, mipmap, mipmaps); }
		Slice setLayer(uint32_t base, uint32_t size) const { return Slice(face, faces, base, size, mipmap, mipmaps); }
		Slice setMipmap(uint32_t base, uint32_t size) const { return Slice(face, faces, layer, layers, base, size); }

		uint32_t face;
		uint32_t faces;
		uint32_t layer;
		uint32_t layers;
		uint32_t mipmap;
		uint32_t mipmaps;
	};

	/// One texel in its format's own number domain: integer kinds hold the
	/// stored integer in a 32-bit lane, half floats use hv, floats fv.
	struct ImageColor {
		ImageColor() : u(0u) {}
		ImageColor(int32_t x, int32_t y, int32_t z, int32_t w) : i(x, y, z, w) {}
		ImageColor(uint32_t x, uint32_t y, uint32_t z, uint32_t w) : u(x, y, z, w) {}
		ImageColor(float16_t x, float16_t y, float16_t z, float16_t w) : u(0u) { hv[0] = x; hv[1] = y; hv[2] = z; hv[3] = w; }
		ImageColor(float32_t x, float32_t y, float32_t z, float32_t w) : f(x, y, z, w) {}
		explicit ImageColor(const Vector4i &v) : i(v) {}
		explicit ImageColor(const Vector4u &v) : u(v) {}
		explicit ImageColor(const Vector4f &v) : f(v) {}
		ImageColor(const ImageColor &c) = default;
		ImageColor &operator=(const ImageColor &c) = default;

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

	class NORVANE_API Image {
		NORVANE_HANDLE(Image)
	public:

		enum Type : uint32_t {
			TypeUnknown = 0,
			Type2D,
			Type3D,
			TypeCube,
			NumTypes,
		};

		enum Flags : uint32_t {
			FlagNone = 0,
			FlagMipmaps = 1 << 0,
			FlagNoClear = 1 << 1,
			FlagNoAllocate = 1 << 2,
			FlagFast = 1 << 3,
			FlagBest = 1 << 4,
			FlagPerceptual = 1 << 5,
			FlagPanorama = 1 << 6,
			FlagNormalize = 1 << 7,
			FlagGamma = 1 << 8,
			FlagSRGB = 1 << 9,
			NumFlags = 10,
		};

		enum Filter : uint32_t {
			FilterUnknown = 0,
			FilterPoint,
			FilterLinear,
			FilterCubic,
			FilterSinc,
			FilterBox,
			FilterMax,
			FilterMin,
			FilterMip,
			FilterCR,
			NumFilters,
		};

		/// Loaded through the format registered for the name or magic.
		explicit Image(const char *name, Flags flags = FlagNone, uint32_t offset = 0);
		explicit Image(Stream &stream, Flags flags = FlagNone, uint32_t offset = 0);
		Image(Type type, Format format, const Size &size, Flags flags = FlagNone);
		Image(Type type, Format format, const Size &size, uint32_t layers, Flags flags = FlagNone);

		void clear();

		// image files
		bool load(const char *name, Flags flags, uint32_t offset = 0, Async *async = nullptr);
		bool load(const String &name, Flags flags, uint32_t offset = 0, Async *async = nullptr);
		bool load(Stream &stream, Flags flags, uint32_t offset = 0, Async *async = nullptr);
		bool load(const char *name, Async *async = nullptr) { return load(name, FlagNone, 0, async); }
		bool load(const String &name, Async *async = nullptr) { return load(name, FlagNone, 0, async); }
		bool load(Stream &stream, Async *async = nullptr) { return load(stream, FlagNone, 0, async); }
		bool info(const char *name, Flags flags, uint32_t offset = 0, Async *async = nullptr);
		bool info(const String &name, Flags flags, uint32_t offset = 0, Async *async = nullptr);
		bool info(Stream &stream, Flags flags, uint32_t offset = 0, Async *async = nullptr);
		bool info(const char *name, Async *async = nullptr) { return info(name, FlagNone, 0, async); }
		bool info(const String &name, Async *async = nullptr) { return info(name, FlagNone, 0, async); }
		bool info(Stream &stream, Async *async = nullptr) { return info(stream, FlagNone, 0, async); }
		bool save(const char *name, Flags flags = FlagNone, uint32_t quality = 0) const;
		bool save(const String &name, Flags flags = FlagNone, uint32_t quality = 0) const;
		bool save(Stream &stream, Flags flags = FlagNone, uint32_t quality = 0) const;

		/// Lays out and allocates the image (an Error line and false on refusal).
		bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = FlagNone);
		bool create(Type type, Format format, const Size &size, Flags flags = FlagNone);
		bool create2D(Format format, uint32_t size, Flags flags = FlagNone);
		bool create2D(Format format, uint32_t width, uint32_t height, Flags flags = FlagNone);
		bool create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags);
		bool create3D(Format format, uint32_t size, Flags flags = FlagNone);
		bool create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags = FlagNone);
		bool createCube(Format format, uint32_t size, Flags flags = FlagNone);
		bool createCube(Format format, uint32_t size, uint32_t layers, Flags flags);

		// whole image
		bool isLoaded() const;
		bool isAllocated() const;

		Type getType() const;
		static const char *getTypeName(Type type);
		const char *getTypeName() const;
		bool is2DType() const { return (getType() == Type2D); }
		bool is3DType() const { return (getType() == Type3D); }
		bool isCubeType() const { return (getType() == TypeCube); }

		Format getFormat() const;
		const char *getFormatName() const { return Norvane::getFormatName(getFormat()); }
		#define NORVANE_IMAGE_FORMAT(NAME) bool NAME() const { return Norvane::NAME(getFormat()); }
		NORVANE_IMAGE_FORMAT(isColorFormat) NORVANE_IMAGE_FORMAT(isDepthFormat) NORVANE_IMAGE_FORMAT(isPixelFormat)
		NORVANE_IMAGE_FORMAT(isPlainFormat) NORVANE_IMAGE_FORMAT(isMixedFormat) NORVANE_IMAGE_FORMAT(isBlockFormat)
		NORVANE_IMAGE_FORMAT(isStencilFormat) NORVANE_IMAGE_FORMAT(isNormFormat) NORVANE_IMAGE_FORMAT(isSRGBFormat)
		NORVANE_IMAGE_FORMAT(isFloatFormat) NORVANE_IMAGE_FORMAT(isSignedFormat) NORVANE_IMAGE_FORMAT(isUnsignedFormat)
		NORVANE_IMAGE_FORMAT(isIntegerFormat) NORVANE_IMAGE_FORMAT(isi8Format) NORVANE_IMAGE_FORMAT(isu8Format)
		NORVANE_IMAGE_FORMAT(is8BitFormat) NORVANE_IMAGE_FORMAT(isi16Format) NORVANE_IMAGE_FORMAT(isu16Format)
		NORVANE_IMAGE_FORMAT(isf16Format) NORVANE_IMAGE_FORMAT(is16BitFormat) NORVANE_IMAGE_FORMAT(isi32Format)
		NORVANE_IMAGE_FORMAT(isu32Format) NORVANE_IMAGE_FORMAT(isf32Format) NORVANE_IMAGE_FORMAT(is32BitFormat)
		NORVANE_IMAGE_FORMAT(isi64Format) NORVANE_IMAGE_FORMAT(isu64Format) NORVANE_IMAGE_FORMAT(isf64Format)
		NORVANE_IMAGE_FORMAT(is64BitFormat) NORVANE_IMAGE_FORMAT(isBC15Format) NORVANE_IMAGE_FORMAT(isBC67Format)
		NORVANE_IMAGE_FORMAT(isETC2Format) NORVANE_IMAGE_FORMAT(isASTCFormat)
		#undef NORVANE_IMAGE_FORMAT

		uint32_t getComponents() const { return getFormatComponents(getFormat()); }
		uint32_t getPixelSize() const { return getFormatPixelSize(getFormat()); }
		uint32_t getBlockSize() const { return getFormatBlockSize(getFormat()); }
		uint32_t getBlockWidth() const { return getFormatBlockWidth(getFormat()); }
		uint32_t getBlockHeight() const { return getFormatBlockHeight(getFormat()); }

		uint32_t getWidth() const;
		uint32_t getHeight() const;
		uint32_t getDepth() const;
		uint32_t getFaces() const;
		uint32_t getLayers() const;
		uint32_t getMipmaps() const;
		bool hasLayers() const { return (getLayers() > 1); }
		bool hasMipmaps() const { return (getMipmaps() > 1); }
		Size getSize() const { return Size(getWidth(), getHeight(), getDepth()); }
		Region getRegion() const { return Region(Origin(), getSize()); }
		Slice getSlice() const { return Slice(0, getFaces(), 0, getLayers(), 0, getMipmaps()); }

		// one level
		uint32_t getWidth(uint32_t mipmap) const;
		uint32_t getHeight(uint32_t mipmap) const;
		uint32_t getDepth(uint32_t mipmap) const;
		Size getSize(uint32_t mipmap) const;
		Region getRegion(uint32_t mipmap) const;
		Slice getSlice(uint32_t mipmap) const;
		uint32_t findMipmap(const Size &size) const;

		// layout in bytes for a row alignment
		size_t getStride(uint32_t mipmap, uint32_t alignment = 1) const;
		size_t getMipmapSize(uint32_t mipmap, uint32_t alignment = 1) const;
		size_t getLayerSize(uint32_t alignment = 1) const;
		size_t getDataSize(uint32_t alignment = 1) const;
		size_t getOffset(const Slice &slice, uint32_t alignment = 1) const;

		// metadata text
		void setMetaInfo(const String &str);
		/// The image's own text, valid while it is unchanged; empty without one.
		String getMetaInfo() const;
		/// One-line summary ("2D RGBAu8n 256x128 m9").
		String getDescription() const;

		// data pointers
		uint8_t *getData(const Slice &slice = Slice());
		const uint8_t *getData(const Slice &slice = Slice()) const;
		uint8_t *getData(const Origin &origin, const Slice &slice = Slice());
		const uint8_t *getData(const Origin &origin, const Slice &slice = Slice()) const;

		// copies between images of one format
		bool copy(const Image &src, const Origin &dest_origin, const Region &src_region, const Slice &dest_slice, const Slice &src_slice);
		bool copy(const Image &src, const Origin &dest_origin, const Region &src_region);
		bool copy(const Image &src, const Origin &dest_origin, const Slice &dest_slice);
		bool copy(const Image &src, const Origin &dest_origin);
		bool copy(const Image &src, const Slice &dest_slice, const Slice &src_slice);
		bool copy(const Image &src, const Slice &dest_slice);

		// components
		bool swap(uint32_t component_0, uint32_t component_1);
		bool copy(const Image &src, uint32_t dest_component, uint32_t src_component);

		// mirroring
		bool flipX(const Region &region, const Slice &slice);
		bool flipX(const Region &region);
		bool flipX();
		bool flipY(const Region &region, const Slice &slice);
		bool flipY(const Region &region);
		bool flipY();

		// new images
		Image toFormat(Format format, Flags flags, Async *async = nullptr) const;
		Image toFormat(Format format, Async *async = nullptr) const { return toFormat(format, FlagNone, async); }
		Image toType(Type type, Flags flags, Async *async = nullptr) const;
		Image toType(Type type, Async *async = nullptr) const { return toType(type, FlagNone, async); }
		Image getSlice(const Slice &slice) const;
		Image getRegion(const Region &region, const Slice &slice) const;
		Image getRegion(const Region &region) const;
		Image getComponent(uint32_t component) const;
		/// Quarter turns clockwise; negative turns counter-clockwise.
		Image getRotated(int32_t angle, const Slice &slice) const;
		Image getRotated(int32_t angle) const;
		/// Resized with the filters for shrinking and enlarging (box and linear by default).
		Image getResized(const Size &size, Filter min, Filter mag, Flags flags, Async *async = nullptr) const;
		Image getResized(const Size &size, Filter min, Filter mag, Async *async = nullptr) const;
		Image getResized(const Size &size, Async *async = nullptr) const;
		/// The image with its full mipmap chain (box filter by default).
		Image getMipmapped(Filter filter, Flags flags, Async *async = nullptr) const;
		Image getMipmapped(Filter filter, Async *async = nullptr) const;
		Image getMipmapped(Async *async = nullptr) const;

		/// Negative, zero or positive: the layout fields in order, then the data bytes.
		int32_t compare(const Image &image) const;

		/// One sub-resource between the image and caller rows stride bytes apart,
		/// or the row size aligned up when alignment is not 0.
		bool setData(const void *src, const Slice &slice, uint32_t alignment, size_t stride);
		bool getData(void *dest, const Slice &slice, uint32_t alignment, size_t stride) const;
		/// Bytes of the object and of its data layout.
		size_t getMemory() const;
	};

	inline Image::Flags operator|(Image::Flags a, Image::Flags b) { return (Image::Flags)((uint32_t)a | (uint32_t)b); }

	/// Typed texel access to one slice of an image or to caller memory laid out
	/// like one; a value that never owns the memory it points to.
	class NORVANE_API ImageSampler {
	public:
		using Type = Image::Type;
		using Filter = Image::Filter;

		ImageSampler();
		ImageSampler(Image &image, const Slice &slice);
		ImageSampler(const Image &image, const Slice &slice);
		ImageSampler(const ImageSampler &sampler);
		ImageSampler(ImageSampler &&sampler);
		~ImageSampler();

		ImageSampler &operator=(const ImageSampler &sampler);
		ImageSampler &operator=(ImageSampler &&sampler);

		/// A cube image gives a cube sampler for its six faces or a 2D one for one face.
		bool create(Image &image, const Slice &slice);
		bool create(const Image &image, const Slice &slice);
		bool create(Type type, Format format, const Size &size, size_t stride, void *data);
		bool create(Type type, Format format, const Size &size, size_t stride, const void *data);
		bool create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, void *data);
		bool create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, const void *data);

		void clear();
		/// Fills every texel; the Color form encodes like the format's values.
		bool clear(const Color &color);
		bool clear(const ImageColor &color);
		/// Every texel v becomes v * m + a in the normalised domain.
		bool mad(const Color &m, const Color &a);

		bool isCreated() const;
		Type getType() const;
		Format getFormat() const;
		uint32_t getWidth() const;
		uint32_t getHeight() const;
		uint32_t getDepth() const;
		uint32_t getFaces() const;
		size_t getTexels() const;
		size_t getStride() const;
		size_t getLayerSize() const;
		uint32_t getPixelSize() const;
		uint32_t getComponents() const;
		const uint8_t *getData() const;
		uint8_t *getData();

		void set2D(uint32_t x, uint32_t y, const ImageColor &color);
		ImageColor get2D(uint32_t x, uint32_t y, bool repeat = false) const;
		ImageColor get2D(double x, double y, bool repeat, Filter filter) const;
		void set3D(uint32_t x, uint32_t y, uint32_t z, const ImageColor &color);
		ImageColor get3D(uint32_t x, uint32_t y, uint32_t z, bool repeat = false) const;
		ImageColor get3D(float x, float y, float z, bool repeat, Filter filter) const;
		void setCube(float x, float y, float z, const ImageColor &color);
		ImageColor getCube(float x, float y, float z, Filter filter) const;
		uint32_t getCubeFace(float x, float y, float z, float &tx, float &ty) const;
		void setTexel(size_t t, const ImageColor &color);
		ImageColor getTexel(size_t t) const;

		/// library side of the reserved words
		struct ImageSamplerImpl;

	private:
		friend struct ImageSamplerImpl;
		alignas(void*) unsigned char reserved[19 * sizeof(void*)];
	};

	/// Base of an image file format written outside the library: a global
	/// object of a derived class registers it under its lower-case file
	/// extensions and its little-endian 32-bit magics, and its destructor
	/// removes it. A format overrides the operations it supports.
	class NORVANE_API ImageStream {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagLoad = 1 << 0,
			FlagSave = 1 << 1,
			FlagLoadSave = FlagLoad | FlagSave,
		};

		ImageStream(Flags flags, const char *name, uint32_t magic = 0);
		ImageStream(Flags flags, const std::initializer_list<const char*> &names, uint32_t magic = 0);
		ImageStream(Flags flags, const std::initializer_list<const char*> &names, const std::initializer_list<uint32_t> &magics);
		virtual ~ImageStream();

		ImageStream(const ImageStream&) = delete;
		ImageStream &operator=(const ImageStream&) = delete;

		virtual const char *getClassName() const;

		/// The base forms log "ImageStream::info(): is called" and the like and fail.
		virtual bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async);
		virtual bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async);
		virtual bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality);

		/// Whether a format that loads is registered for the name or magic.
		static bool check(const String &name, uint32_t magic = 0);
		/// Registered extensions, each behind a dot, in ascending order.
		static String getLoadFormats();
		static String getSaveFormats();

		/// library side of the reserved words
		struct ImageStreamImpl;

	private:
		friend struct ImageStreamImpl;
		alignas(void*) unsigned char reserved[3 * sizeof(void*)];
	};

} // namespace Norvane
