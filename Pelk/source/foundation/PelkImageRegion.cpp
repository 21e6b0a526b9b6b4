// New images cut out of an image (slices, regions, one component), the
// ordering of images, raw sub-resource copies to and from caller memory, and
// the memory an image uses.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImage.h"

namespace Pelk {

	// a cube slice of at most one face is a 2D image
	static Image::Type get_slice_type(const Image &image, const Slice &slice) {
		return (image.isCubeType() && slice.faces <= 1) ? Image::Type2D : image.getType();
	}

	// Asks for a mip chain only when the source has one and the slice spans more than one level,
	// so a slice of a single level becomes a plain one-level image.
	static Image::Flags get_slice_flags(const Image &image, const Slice &slice) {
		return (image.hasMipmaps() && slice.mipmaps > 1) ? Image::FlagMipmaps : Image::FlagNone;
	}

	/*
	 */
	Image Image::getSlice(const Slice &slice) const {
		Image ret;
		// An empty source gives an empty result without an error message; the failures further
		// down are logged.
		if(image_data == nullptr) return ret;
		if(slice.face == 0 && slice.faces == image_faces && slice.layer == 0 && slice.layers == image_layers && slice.mipmap == 0 && slice.mipmaps == image_mipmaps) {
			ret.copy(*this);
			return ret;
		}
		// The order matters: check() has to accept the slice before its mipmap index reaches
		// getSize(). The result takes the size of the slice's first level, so level 2 of a 256x256
		// image gives a 64x64 one.
		if(!check(slice) || !ret.create(get_slice_type(*this, slice), image_format, getSize(slice.mipmap), slice.layers, get_slice_flags(*this, slice)) ||
			!ret.copy(*this, Slice(), slice)) {
			Log::printf(Log::Error, "Image::getSlice(): can't get slice from %s image\n", getDescription().get());
			// The copy can fail after create() has succeeded, so the half-made image is dropped
			// and the caller gets an empty one.
			ret.clear();
		}
		return ret;
	}

	Image Image::getRegion(const Region &region, const Slice &slice) const {
		Image ret;
		if(image_data == nullptr) return ret;
		if(region.x == 0 && region.y == 0 && region.z == 0 && region.width == image_width && region.height == image_height && region.depth == image_depth) return getSlice(slice);
		bool ok = (region.width > 0 && region.height > 0 && region.depth > 0 && check(region, 0) && check(slice));
		// A failed check skips create(), and the copy below then never asks an uncreated image for
		// its level count. With full chains, a 64x64 region has 7 levels, so a 9-level slice of a
		// 256x256 image is trimmed to 7.
		ok = (ok && ret.create(get_slice_type(*this, slice), image_format, region.getSize(), slice.layers, get_slice_flags(*this, slice)));
		// a smaller region has a shorter chain: the levels beyond it are left out
		if(!ok || !ret.copy(*this, Origin(), region, Slice(), slice.setMipmap(slice.mipmap, min(slice.mipmaps, ret.getMipmaps())))) {
			Log::printf(Log::Error, "Image::getRegion(): can't get region from %s image\n", getDescription().get());
			ret.clear();
		}
		return ret;
	}

	Image Image::getComponent(uint32_t component) const {
		Image ret;
		if(image_data == nullptr) return ret;
		// No clear is requested because the copy fills the one component that the new image has.
		Flags flags = FlagNoClear | ((hasMipmaps()) ? FlagMipmaps : FlagNone);
		// The component index counts from zero: index 3 of a three-component image is refused.
		if(!isColorFormat() || !isPlainFormat() || component >= getComponents() ||
			!ret.create(image_type, toFormatComponents(image_format, 1), getSize(), image_layers, flags) || !ret.copy(*this, 0, component)) {
			Log::printf(Log::Error, "Image::getComponent(): can't get %u component from %s image\n", component, getDescription().get());
			ret.clear();
		}
		return ret;
	}

	/*
	 */
	int32_t Image::compare(const Image &image) const {
		const uint32_t fields[][2] = {
			{ image_type, image.image_type }, { image_format, image.image_format },
			{ image_width, image.image_width }, { image_height, image.image_height },
			{ image_depth, image.image_depth }, { image_faces, image.image_faces },
			{ image_layers, image.image_layers }, { image_mipmaps, image.image_mipmaps },
		};
		// The first differing field decides, so a wider image sorts after a narrower one whatever
		// their heights. Comparing instead of subtracting avoids unsigned wrap: 1 - 2 would give
		// 4294967295.
		for(const uint32_t *field : fields) {
			if(field[0] < field[1]) return -1;
			if(field[0] > field[1]) return 1;
		}
		if(image_data == nullptr || image.image_data == nullptr) return (image_data != nullptr) - (image.image_data != nullptr);
		// Equal fields mean equal data sizes, so one size serves both buffers. The order is
		// bytewise, not numeric: on a little-endian machine a 16-bit 256 (00 01) sorts before 1
		// (01 00). Callers may rely only on the sign of the result.
		return memcmp(image_data, image.image_data, getDataSize(1));
	}

	/*
	 */
	// rows of one sub-resource: depth slices one after another, block rows for block formats
	static bool get_data_rows(const Image &image, const char *name, const Slice &slice, uint32_t alignment, size_t stride, size_t &row_size, size_t &caller_stride, size_t &rows) {
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "Image::%s(): image is not allocated\n", name);
			return false;
		}
		if(!image.check(slice)) {
			Log::printf(Log::Error, "Image::%s(): invalid slice\n", name);
			return false;
		}
		if(!image.isPixelFormat() && !image.isMixedFormat() && !image.isBlockFormat()) {
			Log::printf(Log::Error, "Image::%s(): unknown image format\n", name);
			return false;
		}
		uint32_t height = image.getHeight(slice.mipmap);
		// Rounds up so that a partial block row counts: height 10 with blocks 4 high gives (10 +
		// 3) / 4 = 3 rows.
		if(image.isBlockFormat()) height = (height + image.getBlockHeight() - 1) / image.getBlockHeight();
		row_size = image.getStride(slice.mipmap, 1);
		// A non-zero alignment overrides the stride argument; with alignment 0 the caller's stride
		// is used as given.
		caller_stride = (alignment) ? image.getStride(slice.mipmap, alignment) : stride;
		// Widened before the multiplication so that the product can't wrap at 32 bits.
		rows = (size_t)height * image.getDepth(slice.mipmap);
		return true;
	}

	// The source must hold src_stride * (rows - 1) + row_size bytes: 3 rows of 12 bytes at stride
	// 16 need 44, as padding after the last row isn't read.
	bool Image::setData(const void *src, const Slice &slice, uint32_t alignment, size_t stride) {
		size_t row_size, src_stride, rows;
		if(!get_data_rows(*this, "setData", slice, alignment, stride, row_size, src_stride, rows)) return false;
		if(src == nullptr) {
			Log::printf(Log::Error, "Image::setData(): invalid data\n");
			return false;
		}
		uint8_t *dest = getData(slice);
		const uint8_t *s = static_cast<const uint8_t*>(src);
		for(size_t y = 0; y < rows; y++) memcpy(dest + row_size * y, s + src_stride * y, row_size);
		return true;
	}

	// Mirror of setData(): image rows are packed, caller rows lie dest_stride apart, and padding
	// bytes between them keep their old contents.
	bool Image::getData(void *dest, const Slice &slice, uint32_t alignment, size_t stride) const {
		size_t row_size, dest_stride, rows;
		if(!get_data_rows(*this, "getData", slice, alignment, stride, row_size, dest_stride, rows)) return false;
		if(dest == nullptr) {
			Log::printf(Log::Error, "Image::getData(): invalid data\n");
			return false;
		}
		// The single-argument overload yields the address of the sub-resource; this isn't
		// recursion.
		const uint8_t *src = getData(slice);
		uint8_t *d = static_cast<uint8_t*>(dest);
		for(size_t y = 0; y < rows; y++) memcpy(d + dest_stride * y, src + row_size * y, row_size);
		return true;
	}

	size_t Image::getMemory() const {
		return sizeof(Image) + ((isLoaded()) ? getDataSize(1) : 0);
	}

} // namespace Pelk
