// Value types of images and textures: extents, origins, regions and
// sub-resource ranges (faces, layers and mipmap levels).
#pragma once

#include <PelkBase.h>

namespace Pelk {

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

	// 64-bit sums: a region near 2^32 must not wrap back inside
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

	/// Sub-resource range of an image or texture.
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

		/// This slice's bases with the counts of s.
		Slice setSize(const Slice &s) const {
			PELK_ASSERT(s.faces > 0 && s.layers > 0 && s.mipmaps > 0, "Slice::setSize(): invalid slice");
			return Slice(face, s.faces, layer, s.layers, mipmap, s.mipmaps);
		}
		/// The bases of s added to this slice's bases and taken from its counts.
		Slice addBase(const Slice &s) const {
			PELK_ASSERT(s.face < faces && s.layer < layers && s.mipmap < mipmaps, "Slice::addBase(): invalid slice");
			return Slice(face + s.face, faces - s.face, layer + s.layer, layers - s.layer, mipmap + s.mipmap, mipmaps - s.mipmap);
		}

		uint32_t face;
		uint32_t faces;
		uint32_t layer;
		uint32_t layers;
		uint32_t mipmap;
		uint32_t mipmaps;
	};

	// Type bases of the device model's classes. Their nested enumerations are
	// declared here without their enumerators, so that the device interface can
	// name them before the classes: each class derives from its base and its
	// header defines them (enum BufferType::Flags : uint32_t { ... }).
	struct BufferType {
		enum Flags : uint32_t;
	};
	struct TextureType {
		enum Type : uint32_t;
		enum Flags : uint32_t;
	};
	struct SamplerType {
		enum Filter : uint32_t;
		enum WrapMode : uint32_t;
	};
	struct FenceType {
		enum Flags : uint32_t;
	};
	struct QueryType {
		enum Type : uint32_t;
	};
	struct TracingType {
		enum Flags : uint32_t;
		struct Instance;
	};

} // namespace Pelk
