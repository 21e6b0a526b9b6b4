// CPU image: every face, layer and mipmap level of a 2D, 3D or cube image in
// one block of storage, plus an optional metadata text.
#pragma once

#include <core/PelkString.h>

#include "PelkFormat.h"
#include "PelkTypes.h"

namespace Pelk {

	class Async;
	class Stream;

	class Image {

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

			Image();
			Image(Type type, Format format, const Size &size, Flags flags = FlagNone);
			Image(Type type, Format format, const Size &size, uint32_t layers, Flags flags = FlagNone);
			Image(const char *name, Flags flags = FlagNone, uint32_t offset = 0);
			Image(Stream &stream, Flags flags = FlagNone, uint32_t offset = 0);
			Image(const Image &image);
			Image(Image &&image);
			~Image();

			Image &operator=(const Image &image);
			Image &operator=(Image &&image);

			/// Deep copy; copy(Image&&) takes the storage and empties the source.
			bool copy(const Image &image);
			bool copy(Image &&image);
			void swap(Image &image);

			void clear();

			/// Lays out and allocates the image. Refuses (Error line, false, image
			/// left empty) unknown types and formats, zero or oversized extents,
			/// sizes that do not fit the layout and failed allocations.
			bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = FlagNone);
			bool create(Type type, Format format, const Size &size, Flags flags = FlagNone) { return create(type, format, size, 1, flags); }
			bool create2D(Format format, uint32_t size, Flags flags = FlagNone) { return create(Type2D, format, Size(size, size, 1), 1, flags); }
			bool create2D(Format format, uint32_t width, uint32_t height, Flags flags = FlagNone) { return create(Type2D, format, Size(width, height, 1), 1, flags); }
			bool create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags) { return create(Type2D, format, Size(width, height, 1), layers, flags); }
			bool create3D(Format format, uint32_t size, Flags flags = FlagNone) { return create(Type3D, format, Size(size, size, size), 1, flags); }
			bool create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags = FlagNone) { return create(Type3D, format, Size(width, height, depth), 1, flags); }
			bool createCube(Format format, uint32_t size, Flags flags = FlagNone) { return create(TypeCube, format, Size(size, size, 1), 1, flags); }
			bool createCube(Format format, uint32_t size, uint32_t layers, Flags flags) { return create(TypeCube, format, Size(size, size, 1), layers, flags); }

			// image files, through the format registered for the name or magic
			bool load(const char *name, Flags flags, uint32_t offset = 0, Async *async = nullptr);
			bool load(Stream &stream, Flags flags, uint32_t offset = 0, Async *async = nullptr);
			bool load(const char *name, Async *async = nullptr) { return load(name, FlagNone, 0, async); }
			bool load(Stream &stream, Async *async = nullptr) { return load(stream, FlagNone, 0, async); }
			bool info(const char *name, Flags flags, uint32_t offset = 0, Async *async = nullptr);
			bool info(Stream &stream, Flags flags, uint32_t offset = 0, Async *async = nullptr);
			bool info(const char *name, Async *async = nullptr) { return info(name, FlagNone, 0, async); }
			bool info(Stream &stream, Async *async = nullptr) { return info(stream, FlagNone, 0, async); }
			bool save(const char *name, Flags flags = FlagNone, uint32_t quality = 0) const;
			bool save(Stream &stream, Flags flags = FlagNone, uint32_t quality = 0) const;

			// whole image
			bool isLoaded() const { return (image_type != TypeUnknown); }
			bool isAllocated() const { return (image_data != nullptr); }
			explicit operator bool() const { return isAllocated(); }

			Type getType() const { return image_type; }
			static const char *getTypeName(Type type);
			const char *getTypeName() const { return getTypeName(image_type); }
			bool is2DType() const { return (image_type == Type2D); }
			bool is3DType() const { return (image_type == Type3D); }
			bool isCubeType() const { return (image_type == TypeCube); }

			Format getFormat() const { return image_format; }
			const char *getFormatName() const { return Pelk::getFormatName(image_format); }
			#define PELK_IMAGE_FORMAT(NAME) bool NAME() const { return Pelk::NAME(image_format); }
			PELK_IMAGE_FORMAT(isColorFormat) PELK_IMAGE_FORMAT(isDepthFormat) PELK_IMAGE_FORMAT(isPixelFormat)
			PELK_IMAGE_FORMAT(isPlainFormat) PELK_IMAGE_FORMAT(isMixedFormat) PELK_IMAGE_FORMAT(isBlockFormat)
			PELK_IMAGE_FORMAT(isStencilFormat) PELK_IMAGE_FORMAT(isNormFormat) PELK_IMAGE_FORMAT(isSRGBFormat)
			PELK_IMAGE_FORMAT(isFloatFormat) PELK_IMAGE_FORMAT(isSignedFormat) PELK_IMAGE_FORMAT(isUnsignedFormat)
			PELK_IMAGE_FORMAT(isIntegerFormat) PELK_IMAGE_FORMAT(isi8Format) PELK_IMAGE_FORMAT(isu8Format)
			PELK_IMAGE_FORMAT(is8BitFormat) PELK_IMAGE_FORMAT(isi16Format) PELK_IMAGE_FORMAT(isu16Format)
			PELK_IMAGE_FORMAT(isf16Format) PELK_IMAGE_FORMAT(is16BitFormat) PELK_IMAGE_FORMAT(isi32Format)
			PELK_IMAGE_FORMAT(isu32Format) PELK_IMAGE_FORMAT(isf32Format) PELK_IMAGE_FORMAT(is32BitFormat)
			PELK_IMAGE_FORMAT(isi64Format) PELK_IMAGE_FORMAT(isu64Format) PELK_IMAGE_FORMAT(isf64Format)
			PELK_IMAGE_FORMAT(is64BitFormat) PELK_IMAGE_FORMAT(isBC15Format) PELK_IMAGE_FORMAT(isBC67Format)
			PELK_IMAGE_FORMAT(isETC2Format) PELK_IMAGE_FORMAT(isASTCFormat)
			#undef PELK_IMAGE_FORMAT

			uint32_t getComponents() const { return getFormatComponents(image_format); }
			uint32_t getPixelSize() const { return getFormatPixelSize(image_format); }
			uint32_t getBlockSize() const { return getFormatBlockSize(image_format); }
			uint32_t getBlockWidth() const { return getFormatBlockWidth(image_format); }
			uint32_t getBlockHeight() const { return getFormatBlockHeight(image_format); }

			uint32_t getWidth() const { return image_width; }
			uint32_t getHeight() const { return image_height; }
			uint32_t getDepth() const { return image_depth; }
			uint32_t getFaces() const { return image_faces; }
			uint32_t getLayers() const { return image_layers; }
			uint32_t getMipmaps() const { return image_mipmaps; }
			bool hasLayers() const { return (image_layers > 1); }
			bool hasMipmaps() const { return (image_mipmaps > 1); }
			Size getSize() const { return Size(image_width, image_height, image_depth); }
			Region getRegion() const { return Region(Origin(), getSize()); }
			Slice getSlice() const { return Slice(0, image_faces, 0, image_layers, 0, image_mipmaps); }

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
			const String &getMetaInfo() const;

			/// One-line summary for messages ("2D RGBAu8n 256x128 m9").
			String getDescription() const;

			// argument checks: one Error line and false when it does not fit
			bool check(const Origin &origin, uint32_t mipmap = 0) const;
			bool check(const Region &region, uint32_t mipmap = 0) const;
			bool check(const Slice &slice) const;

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
			bool flipX(const Region &region) { return flipX(region, getSlice()); }
			bool flipX() { return flipX(getRegion(), getSlice()); }
			bool flipY(const Region &region, const Slice &slice);
			bool flipY(const Region &region) { return flipY(region, getSlice()); }
			bool flipY() { return flipY(getRegion(), getSlice()); }

			// format conversion: a new image of the same layout in another format,
			// empty when the source has no data or no conversion route exists
			Image toFormat(Format format, Flags flags, Async *async = nullptr) const;
			Image toFormat(Format format, Async *async = nullptr) const { return toFormat(format, FlagNone, async); }

			// new images cut or turned out of this one, ordering, raw sub-resource copies
			Image getSlice(const Slice &slice) const;
			Image getRegion(const Region &region, const Slice &slice) const;
			Image getRegion(const Region &region) const { return getRegion(region, getSlice()); }
			Image getComponent(uint32_t component) const;
			/// Quarter turns clockwise (rows running down); negative turns counter-clockwise.
			Image getRotated(int32_t angle, const Slice &slice) const;
			Image getRotated(int32_t angle) const { return getRotated(angle, getSlice()); }
			/// Negative, zero or positive: the layout fields in order, then the data bytes.
			int32_t compare(const Image &image) const;
			/// One sub-resource (the slice's base) between the image and caller rows
			/// stride bytes apart, or the row size aligned up when alignment is not 0.
			bool setData(const void *src, const Slice &slice, uint32_t alignment, size_t stride);
			bool getData(void *dest, const Slice &slice, uint32_t alignment, size_t stride) const;
			/// Bytes of the object and of its data layout (allocated or not).
			size_t getMemory() const;

			// type conversion: cubes from 2D face layouts or panoramas, 2D crosses
			// or panoramas (FlagPanorama) from cubes; async spreads panorama faces
			Image toType(Type type, Flags flags, Async *async = nullptr) const;
			Image toType(Type type, Async *async = nullptr) const { return toType(type, FlagNone, async); }

			// resizing and mipmap chains (PelkImageResize.cpp, PelkImageMipmap.cpp)
			Image getResized(const Size &size, Filter min, Filter mag, Flags flags, Async *async = nullptr) const;
			Image getResized(const Size &size, Filter min, Filter mag, Async *async = nullptr) const;
			Image getResized(const Size &size, Async *async = nullptr) const;
			Image getMipmapped(Filter filter, Flags flags, Async *async = nullptr) const;
			Image getMipmapped(Filter filter, Async *async = nullptr) const;
			Image getMipmapped(Async *async = nullptr) const;

		private:

			bool flip(const char *name, bool x, const Region &region, const Slice &slice);

			Type image_type = TypeUnknown;
			Format image_format = FormatUnknown;
			uint32_t image_width = 0;
			uint32_t image_height = 0;
			uint16_t image_depth = 0;
			uint16_t image_faces = 0;
			uint16_t image_layers = 0;
			uint16_t image_mipmaps = 0;
			String *image_meta = nullptr;
			uint8_t *image_data = nullptr;
	};

	inline Image::Flags operator|(Image::Flags a, Image::Flags b) { return (Image::Flags)((uint32_t)a | (uint32_t)b); }

} // namespace Pelk
