// Image type conversion: cubes from 2D face layouts (strips and crosses) and
// from equirectangular panoramas, and 2D crosses and panoramas from cubes.
// Faces are 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z; panoramas have +Z at the top
// row. The layouts are block copies, the panoramas resample with the sampler.
#include <cmath>

#include <core/PelkAsync.h>
#include <core/PelkLog.h>

#include "PelkImage.h"
#include "PelkImageSampler.h"

namespace Pelk {

	// pi rounded to single precision; the other angles are formed from it in double
	static constexpr float64_t PanoramaPi = (float64_t)3.1415927410125732;

	// face cell origins in units of the face size
	static const uint32_t horizontal_strip[6][2] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 } };
	static const uint32_t vertical_strip[6][2] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 0, 5 } };
	static const uint32_t horizontal_cross[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 3, 1 } };
	static const uint32_t vertical_cross[6][2] = { { 1, 1 }, { 1, 3 }, { 1, 0 }, { 1, 2 }, { 0, 1 }, { 2, 1 } };
	// quarter turns of the vertical cross cells
	static const uint32_t vertical_cross_turns[6] = { 0, 2, 3, 1, 0, 0 };

	static const char *get_type_name(Image::Type type) {
		return (type < Image::NumTypes) ? Image::getTypeName(type) : "Unknown";
	}

	/*
	 */
	// copies the cell at (x, y) of every layer and of mipmaps levels into one face
	static bool copy_face(Image &dest, const Image &src, uint32_t face, uint32_t x, uint32_t y, uint32_t size, uint32_t mipmaps) {
		return dest.copy(src, Origin(), Region(x, y, size, size), Slice(face, 1, 0, 1, 0, 1), Slice(0, 1, 0, src.getLayers(), 0, mipmaps));
	}

	static void log_face_failure(const Image &image, Image::Type type) {
		Log::printf(Log::Error, "Image::toType(): can't convert %s to %s\n", image.getDescription().get(), get_type_name(type));
	}

	// faces from a strip or a horizontal cross, in face order
	static void copy_faces(Image &dest, const Image &src, const uint32_t (*cells)[2], uint32_t size) {
		for(uint32_t f = 0; f < 6; f++) {
			if(!copy_face(dest, src, f, cells[f][0] * size, cells[f][1] * size, size, dest.getMipmaps())) log_face_failure(src, Image::TypeCube);
		}
	}

	// faces from a vertical cross: three cells are turned on the way
	static void copy_vertical_cross(Image &dest, const Image &src, uint32_t size) {
		Image::Flags flags = (src.hasMipmaps()) ? Image::FlagMipmaps : Image::FlagNone;
		Image temp(Image::Type2D, src.getFormat(), Size(size, size, 1), src.getLayers(), flags);
		for(uint32_t f = 0; f < 6; f++) {
			const uint32_t *cell = vertical_cross[f];
			if(vertical_cross_turns[f] == 0) {
				if(!copy_face(dest, src, f, cell[0] * size, cell[1] * size, size, dest.getMipmaps())) log_face_failure(src, Image::TypeCube);
				continue;
			}
			bool ok = temp.isAllocated() && temp.copy(src, Origin(), Region(cell[0] * size, cell[1] * size, size, size), Slice(), Slice(0, 1, 0, src.getLayers(), 0, dest.getMipmaps()));
			Image rotated;
			if(ok) rotated = temp.getRotated((int32_t)vertical_cross_turns[f]);
			ok = (ok && rotated.isAllocated() && dest.copy(rotated, Slice(f, 1, 0, 1, 0, 1), rotated.getSlice()));
			if(!ok) log_face_failure(src, Image::TypeCube);
		}
	}

	/*
	 */
	// direction to panorama texel coordinates
	static void get_panorama_coordinates(float64_t dx, float64_t dy, float64_t dz, uint32_t width, uint32_t height, float64_t &x, float64_t &y) {
		float64_t theta = std::atan2(dx, -dy);
		float64_t phi = std::acos(clamp(dz, -1.0, 1.0));
		x = (theta * (1.0 / (2.0 * PanoramaPi)) + 0.5) * (float64_t)(width - 1);
		y = phi * ((float64_t)height * (1.0 / PanoramaPi) - 1.0 / PanoramaPi);
	}

	// one face of one layer of a cube resampled from a panorama
	static void panorama_to_cube_face(Image &dest, const ImageSampler &src, uint32_t face, uint32_t layer) {
		ImageSampler sampler(dest, Slice(face, 1, layer, 1, 0, 1));
		if(!sampler.isCreated()) return;
		uint32_t size = dest.getWidth();
		for(uint32_t j = 0; j < size; j++) {
			for(uint32_t i = 0; i < size; i++) {
				float64_t u = (i + 0.5) * 2.0 / size - 1.0;
				float64_t v = (j + 0.5) * 2.0 / size - 1.0;
				float64_t d[3] = {};
				switch(face) {
					case 0: d[0] = 1.0; d[1] = -v; d[2] = -u; break;
					case 1: d[0] = -1.0; d[1] = -v; d[2] = u; break;
					case 2: d[0] = u; d[1] = 1.0; d[2] = v; break;
					case 3: d[0] = u; d[1] = -1.0; d[2] = -v; break;
					case 4: d[0] = u; d[1] = -v; d[2] = 1.0; break;
					case 5: d[0] = -u; d[1] = -v; d[2] = -1.0; break;
				}
				float64_t k = 1.0 / std::sqrt(1.0 + u * u + v * v);
				float64_t x, y;
				get_panorama_coordinates(d[0] * k, d[1] * k, d[2] * k, src.getWidth(), src.getHeight(), x, y);
				sampler.set2D(i, j, src.get2D(x, y, false, Image::FilterLinear));
			}
		}
	}

	static Image panorama_to_cube(const Image &src, Async *async) {
		Image ret;
		// a panorama narrower than 4 texels still gets faces of one texel
		uint32_t size = 1;
		while((int64_t)size < (int64_t)(src.getWidth() / 4) - 1) size *= 2;
		if(!ret.create(Image::TypeCube, src.getFormat(), Size(size, size, 1), src.getLayers(), Image::FlagNoClear)) return Image();
		// both samplers are tried before any work starts: the format may not be served
		ImageSampler check_src(src, Slice(0, 1, 0, 1, 0, 1));
		ImageSampler check_dest;
		if(!check_src.isCreated() || !check_dest.create(ret, Slice(Face(0)))) {
			Log::printf(Log::Error, "Image::toType(): can't convert %s image to Cube\n", src.getDescription().get());
			return Image();
		}
		// a pool without workers gives no tasks: the work stays on this thread
		if(async && async->getNumThreads() == 0) async = nullptr;
		ArrayStack<Async::Task, 1024> tasks;
		for(uint32_t l = 0; l < src.getLayers(); l++) {
			ImageSampler sampler(src, Slice(0, 1, l, 1, 0, 1));
			for(uint32_t f = 0; f < 6; f++) {
				Async::Task task;
				if(async) task = async->run();
				if(task.empty()) {
					panorama_to_cube_face(ret, sampler, f, l);
					continue;
				}
				Image *dest = &ret;
				task.run(makeAsyncFunction([dest, sampler, f, l]() { panorama_to_cube_face(*dest, sampler, f, l); }));
				tasks.append(task);
			}
		}
		if(async) async->wait(tasks);
		return ret;
	}

	// a cube resampled into a panorama four face widths wide and two high
	static Image cube_to_panorama(const Image &src) {
		Image ret;
		uint32_t size = src.getWidth();
		if(!ret.create(Image::Type2D, src.getFormat(), Size(4 * size, 2 * size, 1), src.getLayers(), Image::FlagNoClear)) return Image();
		uint32_t width = ret.getWidth(), height = ret.getHeight();
		for(uint32_t l = 0; l < src.getLayers(); l++) {
			ImageSampler cube(src, Slice(0, 6, l, 1, 0, 1));
			ImageSampler sampler(ret, Slice(Layer(l)));
			if(!cube.isCreated() || !sampler.isCreated()) {
				Log::printf(Log::Error, "Image::toType(): can't convert %s image to 2D\n", src.getDescription().get());
				return Image();
			}
			for(uint32_t y = 0; y < height; y++) {
				float64_t phi = PanoramaPi / 2.0 - y * PanoramaPi / (height - 1);
				for(uint32_t x = 0; x < width; x++) {
					float64_t theta = 2.0 * PanoramaPi - x * (2.0 * PanoramaPi) / (width - 1);
					float32_t dx = (float32_t)(std::sin(theta) * std::cos(phi));
					float32_t dy = (float32_t)(std::cos(theta) * std::cos(phi));
					float32_t dz = (float32_t)std::sin(phi);
					sampler.set2D(x, y, cube.getCube(dx, dy, dz, Image::FilterLinear));
				}
			}
		}
		return ret;
	}

	// the six faces in the cells of a horizontal cross, the other cells zero
	static Image cube_to_cross(const Image &src) {
		Image ret;
		uint32_t size = src.getWidth();
		if(!ret.create(Image::Type2D, src.getFormat(), Size(4 * size, 3 * size, 1), src.getLayers(), (src.hasMipmaps()) ? Image::FlagMipmaps : Image::FlagNone)) return Image();
		for(uint32_t f = 0; f < 6; f++) {
			const uint32_t *cell = horizontal_cross[f];
			if(!ret.copy(src, Origin(cell[0] * size, cell[1] * size), src.getRegion(), Slice(), Slice(f, 1, 0, src.getLayers(), 0, src.getMipmaps()))) log_face_failure(src, Image::Type2D);
		}
		return ret;
	}

	/*
	 */
	Image Image::toType(Type type, Flags flags, Async *async) const {
		Image ret;
		if(image_data == nullptr) return ret;
		if(type == image_type) {
			ret.copy(*this);
			return ret;
		}
		if(image_type == Type2D && type == TypeCube) {
			uint64_t width = image_width, height = image_height;
			const uint32_t (*cells)[2] = nullptr;
			uint32_t size = 0;
			if(width == 6 * height) { cells = horizontal_strip; size = image_height; }
			else if(height == 6 * width) { cells = vertical_strip; size = image_width; }
			else if(3 * width == 4 * height) { cells = horizontal_cross; size = image_width / 4; }
			else if(4 * width == 3 * height) { cells = vertical_cross; size = image_height / 4; }
			else return panorama_to_cube(*this, async);
			if(!ret.create(TypeCube, image_format, Size(size, size, 1), image_layers, (hasMipmaps()) ? FlagMipmaps : FlagNone)) return Image();
			if(cells == vertical_cross) copy_vertical_cross(ret, *this, size);
			else copy_faces(ret, *this, cells, size);
			return ret;
		}
		if(image_type == TypeCube && type == Type2D) {
			if(flags & FlagPanorama) return cube_to_panorama(*this);
			return cube_to_cross(*this);
		}
		Log::printf(Log::Error, "Image::toType(): can't convert %s image to %s\n", getDescription().get(), get_type_name(type));
		return ret;
	}

} // namespace Pelk
