// Image data access: pointers, region and level copies, component swaps and
// copies, and mirroring.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImage.h"

namespace Pelk {

	// Finds the address of a level or pixel inside the data block of an image, and does region
	// copies, whole-level copies, component moves and mirroring on that block. The operations
	// check formats, slices and sizes first and return false with an Error line before a byte is
	// written. Regions are given for the first level of a slice; for each further level the scale
	// helpers halve them and clip_extent cuts them to the level. Working on an unallocated image
	// breaks a precondition and is asserted, not reported.
	static uint32_t scale_extent(uint32_t size, uint32_t k) {
		// Shifting a 32-bit value by 32 or more is undefined, hence the test on k. An extent stays
		// at least 1, as mipmap sizes do: 5 gives 5, 2, 1, 1.
		uint32_t ret = (k < 32) ? (size >> k) : 0;
		return (ret) ? ret : 1;
	}

	static uint32_t scale_origin(uint32_t x, uint32_t k) {
		// Unlike an extent, an origin may reach 0: 5 gives 5, 2, 1, 0.
		return (k < 32) ? (x >> k) : 0;
	}

	// extent clipped so that the run from origin stays inside the level
	static uint32_t clip_extent(uint32_t extent, uint32_t origin, uint32_t size) {
		// Leaving early keeps size - origin from wrapping around. The comparison below also avoids
		// origin + extent, which could overflow; extent 8 at origin 12 in a size of 16 gives 4.
		if(origin >= size) return 0;
		return (extent < size - origin) ? extent : size - origin;
	}

	/*
	 */
	const uint8_t *Image::getData(const Slice &slice) const {
		PELK_ASSERT(isAllocated(), "Image::getData(): image is not allocated");
		return image_data + getOffset(slice);
	}

	uint8_t *Image::getData(const Slice &slice) {
		// The const overload does the work; casting its result back is valid because this object
		// is not const.
		return const_cast<uint8_t*>(static_cast<const Image*>(this)->getData(slice));
	}

	const uint8_t *Image::getData(const Origin &origin, const Slice &slice) const {
		PELK_ASSERT(isAllocated(), "Image::getData(): image is not allocated");
		PELK_ASSERT(slice.mipmap < image_mipmaps && slice.face < image_faces && slice.layer < image_layers, "Image::getData(): invalid slice");
		PELK_ASSERT(getSize(slice.mipmap).inside(origin), "Image::getData(): invalid origin");
		size_t stride = getStride(slice.mipmap);
		// Depth slices follow one another without a gap, so y 3 in slice 2 of a level 16 high is
		// row 35.
		size_t row = (size_t)origin.y + (size_t)origin.z * getHeight(slice.mipmap);
		const uint8_t *data = image_data + getOffset(slice);
		// The divisions round down, so an origin within a block yields the start of that block: x
		// 6 with blocks 4 wide is column 1.
		if(isBlockFormat()) return data + stride * (row / getBlockHeight()) + (size_t)(origin.x / getBlockWidth()) * getBlockSize();
		PELK_ASSERT(isPixelFormat() || isMixedFormat(), "Image::getData(): unknown image format");
		return data + stride * row + (size_t)origin.x * getPixelSize();
	}

	uint8_t *Image::getData(const Origin &origin, const Slice &slice) {
		return const_cast<uint8_t*>(static_cast<const Image*>(this)->getData(origin, slice));
	}

	/*
	 */
	// copies within one image may overlap
	static void copy_bytes(uint8_t *dest, const uint8_t *src, size_t size, bool same) {
		// memcpy is undefined for overlapping ranges, while memmove copes with them at some cost.
		if(same) memmove(dest, src, size);
		else memcpy(dest, src, size);
	}

	bool Image::copy(const Image &src, const Origin &dest_origin, const Region &src_region, const Slice &dest_slice, const Slice &src_slice) {
		PELK_ASSERT(isAllocated() && src.isAllocated(), "Image::copy(): image is not allocated");
		// The loops below run over the counts of src_slice, so the destination range has to be
		// checked with those counts and not just its own.
		Slice copy_slice = dest_slice.setSize(src_slice);
		Region dest_region(dest_origin, src_region.getSize());
		// Regions are tested against the first level of each slice; the deeper levels rely on the
		// clipping in the loop.
		bool ok = (image_format == src.image_format && check(dest_region, dest_slice.mipmap) && src.check(src_region, src_slice.mipmap) &&
			check(dest_slice) && src.check(src_slice) && check(copy_slice));
		bool block = isBlockFormat();
		uint32_t block_width = getBlockWidth();
		uint32_t block_height = getBlockHeight();
		// block rows and columns start on block boundaries in every level copied
		for(uint32_t k = 0; ok && block && k < src_slice.mipmaps; k++) {
			// With blocks 4 wide an origin of 8 holds for two levels, as 8 and 4, and refuses a
			// copy of three, where it becomes 2.
			if(scale_origin(dest_origin.x, k) % block_width || scale_origin(dest_origin.y, k) % block_height ||
				scale_origin(src_region.x, k) % block_width || scale_origin(src_region.y, k) % block_height) ok = false;
		}
		if(!ok) {
			Log::printf(Log::Error, "Image::copy(): can't copy %s image into %s\n", src.getDescription().get(), getDescription().get());
			return false;
		}
		PELK_ASSERT(block || isPixelFormat() || isMixedFormat(), "Image::copy(): unknown image format");
		bool same = (this == &src);
		uint32_t pixel_size = getPixelSize();
		for(uint32_t l = 0; l < src_slice.layers; l++) {
			for(uint32_t f = 0; f < src_slice.faces; f++) {
				for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
					Slice sub(f, 1, l, 1, k, 1);
					Slice dest_sub = copy_slice.addBase(sub);
					Slice src_sub = src_slice.addBase(sub);
					Size dest_size = getSize(dest_sub.mipmap);
					Size src_size = src.getSize(src_sub.mipmap);
					Origin d(scale_origin(dest_origin.x, k), scale_origin(dest_origin.y, k), scale_origin(dest_origin.z, k));
					Origin s(scale_origin(src_region.x, k), scale_origin(src_region.y, k), scale_origin(src_region.z, k));
					// scaled extents clipped to both levels
					uint32_t width = clip_extent(clip_extent(scale_extent(src_region.width, k), s.x, src_size.width), d.x, dest_size.width);
					uint32_t height = clip_extent(clip_extent(scale_extent(src_region.height, k), s.y, src_size.height), d.y, dest_size.height);
					uint32_t depth = clip_extent(clip_extent(scale_extent(src_region.depth, k), s.z, src_size.depth), d.z, dest_size.depth);
					// scale_extent() turns 0 into 1, so an empty region is caught here by its
					// unscaled extents; otherwise it would copy one pixel per axis.
					if(src_region.width == 0 || src_region.height == 0 || src_region.depth == 0) width = 0;
					if(width == 0 || height == 0 || depth == 0) continue;
					size_t dest_stride = getStride(dest_sub.mipmap);
					size_t src_stride = src.getStride(src_sub.mipmap);
					// Partial blocks count as whole ones: a width of 10 with blocks 4 wide takes 3
					// blocks, and a level 2 wide still takes 1.
					size_t row_size = (block) ? (size_t)((width + block_width - 1) / block_width) * getBlockSize() : (size_t)width * pixel_size;
					uint32_t rows = (block) ? (height + block_height - 1) / block_height : height;
					// within one image a destination behind its source is copied from the back
					bool back = (same && getData(d, dest_sub) > src.getData(s, src_sub));
					for(uint32_t i = 0; i < depth; i++) {
						uint32_t z = (back) ? depth - 1 - i : i;
						// Each depth slice gets its own address; within it rows advance by stride,
						// and for block formats a row is a row of blocks.
						uint8_t *dest_data = getData(Origin(d.x, d.y, d.z + z), dest_sub);
						const uint8_t *src_data = src.getData(Origin(s.x, s.y, s.z + z), src_sub);
						for(uint32_t j = 0; j < rows; j++) {
							// memmove protects a single row only. Moving a region down by one row
							// in ascending order would overwrite row 1 before it was read, so the
							// last row goes first.
							size_t y = (back) ? rows - 1 - j : j;
							copy_bytes(dest_data + dest_stride * y, src_data + src_stride * y, row_size, same);
						}
					}
				}
			}
		}
		return true;
	}

	bool Image::copy(const Image &src, const Origin &dest_origin, const Region &src_region) {
		// The counts come from src.getSlice(), so this image needs as many faces, layers and
		// mipmaps as that slice holds, or the copy is refused.
		return copy(src, dest_origin, src_region, Slice(), src.getSlice());
	}

	bool Image::copy(const Image &src, const Origin &dest_origin, const Slice &dest_slice) {
		return copy(src, dest_origin, src.getRegion(), dest_slice, src.getSlice());
	}

	bool Image::copy(const Image &src, const Origin &dest_origin) {
		return copy(src, dest_origin, src.getRegion(), Slice(), src.getSlice());
	}

	bool Image::copy(const Image &src, const Slice &dest_slice, const Slice &src_slice) {
		PELK_ASSERT(isAllocated() && src.isAllocated(), "Image::copy(): image is not allocated");
		Slice copy_slice = dest_slice.setSize(src_slice);
		bool ok = (image_format == src.image_format && check(dest_slice) && src.check(src_slice) && check(copy_slice));
		// Level sizes are asked for only after the slice checks have passed, so the mipmap indices
		// are in range.
		if(ok) {
			Size dest_size = getSize(dest_slice.mipmap);
			Size src_size = src.getSize(src_slice.mipmap);
			// Comparing the first level is enough, since equal sizes stay equal when they are
			// halved for the following levels.
			ok = (dest_size.width == src_size.width && dest_size.height == src_size.height && dest_size.depth == src_size.depth);
		}
		if(!ok) {
			Log::printf(Log::Error, "Image::copy(): can't copy %s image into %s\n", src.getDescription().get(), getDescription().get());
			return false;
		}
		bool same = (this == &src);
		for(uint32_t l = 0; l < src_slice.layers; l++) {
			for(uint32_t f = 0; f < src_slice.faces; f++) {
				for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
					Slice sub(f, 1, l, 1, k, 1);
					Slice dest_sub = copy_slice.addBase(sub);
					// Format and size agree, so both levels have the same byte layout and move as
					// a single run, without going through rows or blocks.
					copy_bytes(getData(dest_sub), src.getData(src_slice.addBase(sub)), getMipmapSize(dest_sub.mipmap), same);
				}
			}
		}
		return true;
	}

	bool Image::copy(const Image &src, const Slice &dest_slice) {
		return copy(src, dest_slice, src.getSlice());
	}

	/*
	 */
	bool Image::swap(uint32_t component_0, uint32_t component_1) {
		PELK_ASSERT(isAllocated(), "Image::swap(): image is not allocated");
		if(!isColorFormat() || !isPlainFormat()) {
			Log::printf(Log::Error, "Image::swap(): can't swap %s image\n", getDescription().get());
			return false;
		}
		uint32_t components = getComponents();
		if(component_0 >= components || component_1 >= components) {
			Log::printf(Log::Error, "Image::swap(): invalid components %u and %u for %s image\n", component_0, component_1, getDescription().get());
			return false;
		}
		// Besides saving work, this keeps memcpy from getting the same address as source and
		// destination.
		if(component_0 == component_1) return true;
		uint32_t pixel_size = getPixelSize();
		uint32_t size = pixel_size / components;
		PELK_ASSERT(size == 1 || size == 2 || size == 4 || size == 8, "Image::swap(): unknown image format");
		// Layers, faces and mipmaps are treated as one flat array of pixels, so the exchange
		// covers the whole image. For components 0 and 2 of a pixel with four single bytes, a
		// starts at byte 0, b at byte 2, and both advance by 4.
		size_t num = getDataSize() / pixel_size;
		uint8_t *a = image_data + component_0 * size;
		uint8_t *b = image_data + component_1 * size;
		// Eight bytes hold the widest element the assertion above lets through.
		uint8_t temp[8];
		for(size_t i = 0; i < num; i++, a += pixel_size, b += pixel_size) {
			memcpy(temp, a, size);
			memcpy(a, b, size);
			memcpy(b, temp, size);
		}
		return true;
	}

	bool Image::copy(const Image &src, uint32_t dest_component, uint32_t src_component) {
		PELK_ASSERT(isAllocated() && src.isAllocated(), "Image::copy(): image is not allocated");
		// The shapes must match in full because the pixels are paired by their position in the
		// data; the formats may differ in component count.
		if(!isColorFormat() || !isPlainFormat() || !src.isColorFormat() || !src.isPlainFormat() || image_type != src.image_type ||
			image_width != src.image_width || image_height != src.image_height || image_depth != src.image_depth ||
			image_layers != src.image_layers || image_mipmaps != src.image_mipmaps) {
			Log::printf(Log::Error, "Image::copy(): can't copy %s image info %s\n", src.getDescription().get(), getDescription().get());
			return false;
		}
		if(dest_component >= getComponents()) {
			Log::printf(Log::Error, "Image::copy(): invalid component %u for %s image\n", dest_component, getDescription().get());
			return false;
		}
		if(src_component >= src.getComponents()) {
			Log::printf(Log::Error, "Image::copy(): invalid component %u for %s image\n", src_component, src.getDescription().get());
			return false;
		}
		uint32_t dest_pixel = getPixelSize();
		uint32_t src_pixel = src.getPixelSize();
		uint32_t size = dest_pixel / getComponents();
		// Only the element width is compared, and the bytes then move over unconverted, so the
		// caller has to see that both formats read them alike.
		if(size != src_pixel / src.getComponents()) {
			Log::printf(Log::Error, "Image::copy(): can't copy %s image info %s\n", src.getDescription().get(), getDescription().get());
			return false;
		}
		PELK_ASSERT(size == 1 || size == 2 || size == 4 || size == 8, "Image::copy(): unknown image format");
		size_t num = getDataSize() / dest_pixel;
		uint8_t *d = image_data + dest_component * size;
		const uint8_t *s = src.image_data + src_component * size;
		bool same = (this == &src);
		// Each side advances by its own pixel size, for example 3 bytes in a source with three
		// single-byte components and 4 in a destination with four. Within one image both
		// components may be the same, hence the overlap flag.
		for(size_t i = 0; i < num; i++, d += dest_pixel, s += src_pixel) copy_bytes(d, s, size, same);
		return true;
	}

	/*
	 */
	bool Image::flip(const char *name, bool x, const Region &region, const Slice &slice) {
		// Block formats are refused because their pixels are encoded together and cannot be
		// exchanged as separate bytes.
		if(!is2DType() || isBlockFormat() || !check(region, slice.mipmap) || !check(slice)) {
			Log::printf(Log::Error, "Image::%s(): can't flip %s image\n", name, getDescription().get());
			return false;
		}
		uint32_t pixel_size = getPixelSize();
		// Mirroring in x keeps a whole pixel here, so a pixel may take at most 32 bytes, which
		// four 8-byte components fill exactly. Mirroring in y uses it as a chunk buffer.
		uint8_t temp[32];
		for(uint32_t l = 0; l < slice.layers; l++) {
			for(uint32_t k = 0; k < slice.mipmaps; k++) {
				Slice target = slice.addBase(Slice(0, 1, l, 1, k, 1));
				Size size = getSize(target.mipmap);
				Origin origin(scale_origin(region.x, k), scale_origin(region.y, k));
				// The mirror axis is the middle of this clipped run, not of the image, so pixels
				// outside the region stay where they are.
				uint32_t width = clip_extent(scale_extent(region.width, k), origin.x, size.width);
				uint32_t height = clip_extent(scale_extent(region.height, k), origin.y, size.height);
				if(width == 0 || height == 0) continue;
				uint8_t *data = getData(origin, target);
				size_t stride = (size_t)size.width * pixel_size;
				if(x) {
					for(uint32_t y = 0; y < height; y++, data += stride) {
						// Each pass exchanges a pair from the outside in. With width 5 these are 0
						// with 4 and 1 with 3, and the middle pixel stays; going on past half
						// would undo the exchange.
						for(uint32_t i = 0; i < width / 2; i++) {
							uint8_t *a = data + (size_t)i * pixel_size;
							uint8_t *b = data + (size_t)(width - 1 - i) * pixel_size;
							memcpy(temp, a, pixel_size);
							memcpy(a, b, pixel_size);
							memcpy(b, temp, pixel_size);
						}
					}
				} else {
					// Only the bytes of the region are exchanged, while stride still steps over
					// full rows of the level.
					size_t row = (size_t)width * pixel_size;
					for(uint32_t i = 0; i < height / 2; i++) {
						uint8_t *a = data + stride * i;
						uint8_t *b = data + stride * (height - 1 - i);
						for(size_t j = 0; j < row; j += sizeof(temp)) {
							// The last chunk is cut to the rest of the row: 120 bytes go as 32,
							// 32, 32 and 24.
							size_t n = (row - j < sizeof(temp)) ? row - j : sizeof(temp);
							memcpy(temp, a + j, n);
							memcpy(a + j, b + j, n);
							memcpy(b + j, temp, n);
						}
					}
				}
			}
		}
		return true;
	}

	bool Image::flipX(const Region &region, const Slice &slice) {
		PELK_ASSERT(isAllocated(), "Image::flipX(): image is not allocated");
		// flip() does not test for allocation itself, so both callers assert it first; the name is
		// passed for the error line.
		return flip("flipX", true, region, slice);
	}

	bool Image::flipY(const Region &region, const Slice &slice) {
		PELK_ASSERT(isAllocated(), "Image::flipY(): image is not allocated");
		return flip("flipY", false, region, slice);
	}

} // namespace Pelk
