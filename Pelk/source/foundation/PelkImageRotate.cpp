// Rotation of 2D images and cube faces by quarter turns. Turns are clockwise
// with rows running down; turning a whole cube about its Z axis also moves
// the four side faces and turns the two faces on the axis.
#include <cstring>

#include <core/PelkLog.h>

#include "PelkImage.h"

namespace Pelk {

	// copies one sub-resource of src turned by angle quarter turns into dest
	static void do_rotate(Image &dest, const Image &src, const Slice &dest_slice, const Slice &src_slice, uint32_t angle) {
		PELK_ASSERT(angle < 4, "Image::rotate(): unknown angle");
		size_t width = src.getWidth(src_slice.mipmap);
		size_t height = src.getHeight(src_slice.mipmap);
		size_t pixel_size = src.getPixelSize();
		const uint8_t *s = src.getData(src_slice);
		uint8_t *d = dest.getData(dest_slice);
		for(size_t y = 0; y < height; y++) {
			for(size_t x = 0; x < width; x++, s += pixel_size) {
				size_t index = 0;
				switch(angle) {
					case 0: index = y * width + x; break;
					case 1: index = x * height + (height - 1 - y); break;
					case 2: index = (height - 1 - y) * width + (width - 1 - x); break;
					case 3: index = (width - 1 - x) * height + y; break;
				}
				memcpy(d + index * pixel_size, s, pixel_size);
			}
		}
	}

	// destination face <- source face and its turn, for one, two and three quarter turns
	static const uint32_t cube_rotations[3][6][2] = {
		{ { 0, 1 }, { 1, 3 }, { 4, 0 }, { 5, 2 }, { 3, 0 }, { 2, 2 } },
		{ { 0, 2 }, { 1, 2 }, { 3, 0 }, { 2, 0 }, { 5, 2 }, { 4, 2 } },
		{ { 0, 3 }, { 1, 1 }, { 5, 2 }, { 4, 0 }, { 2, 0 }, { 3, 2 } },
	};

	Image Image::getRotated(int32_t angle, const Slice &slice) const {
		Image ret;
		uint32_t turn = (uint32_t)(((angle % 4) + 4) % 4);
		if(image_data == nullptr) return ret;
		if(turn == 0) return getSlice(slice);
		if(!isColorFormat() || isBlockFormat() || is3DType() || !check(slice)) {
			Log::printf(Log::Error, "Image::getRotated(): can't rotate %s image\n", getDescription().get());
			return ret;
		}
		Flags flags = (hasMipmaps() && slice.mipmaps > 1) ? FlagMipmaps : FlagNone;
		Size size = getSize(slice.mipmap);
		bool ok = true;
		if(image_type == Type2D || slice.faces <= 1) {
			if(turn != 2) size = Size(size.height, size.width, 1);
			ok = ret.create(Type2D, image_format, size, slice.layers, flags);
			for(uint32_t l = 0; ok && l < slice.layers; l++) {
				for(uint32_t m = 0; m < slice.mipmaps; m++) {
					Slice sub(0, 1, l, 1, m, 1);
					do_rotate(ret, *this, sub, slice.addBase(sub).setSize(Slice()), turn);
				}
			}
		} else {
			// every level is rewritten only when the slice reaches the last one
			if(slice.mipmap + slice.mipmaps == image_mipmaps) flags = flags | FlagNoClear;
			ok = ret.create(TypeCube, image_format, size, slice.layers, flags);
			for(uint32_t l = 0; ok && l < slice.layers; l++) {
				for(uint32_t m = 0; m < slice.mipmaps; m++) {
					for(uint32_t f = 0; f < 6; f++) {
						const uint32_t *rotation = cube_rotations[turn - 1][f];
						do_rotate(ret, *this, Slice(f, 1, l, 1, m, 1), Slice(rotation[0], 1, slice.layer + l, 1, slice.mipmap + m, 1), rotation[1]);
					}
				}
			}
		}
		if(!ok) {
			Log::printf(Log::Error, "Image::getRotated(): can't rotate %s image\n", getDescription().get());
			ret.clear();
		}
		return ret;
	}

} // namespace Pelk
