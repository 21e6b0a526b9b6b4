// Public Image, ImageSampler and ImageStream: forwarding to the implementation
// image model with the value types, strings, streams and task pools converted.
#include <cstring>

#include <base/NorvaneEnumPelk.h>
#include <core/NorvaneAsyncPelk.h>
#include <core/NorvaneStreamPelk.h>
#include <core/NorvaneStringPelk.h>
#include <core/PelkLog.h>

#include "NorvaneImagePelk.h"

namespace Norvane {

	// Translates public image calls into calls on Pelk objects and translates the answers back. An
	// Image reaches its object through a handle, while ImageSampler and ImageStream build theirs
	// by placement new inside their own reserved words and destroy it by hand. Values go in
	// through the PL helpers and come back through NR, which lean on compile-time checks that
	// sizes and enumerators agree. Images produced by an operation get a new owning handle. For
	// streams, control also runs the other way: the adapter receives Pelk arguments, puts public
	// handles over them and calls the public object's info, load or save.
	NORVANE_HANDLE_DEFINE_OPERATIONS(Image)

	using Impl = Pelk::Image;

	namespace {

		// value types: the same fields in both layers
		Pelk::Size PL(const Size &s) { return Pelk::Size(s.width, s.height, s.depth); }
		Pelk::Origin PL(const Origin &o) { return Pelk::Origin(o.x, o.y, o.z); }
		// Both Region types keep six flat fields but are built from an origin and a size, so the
		// values are regrouped: x 4, y 8, z 0, width 16, height 16, depth 1 become Origin(4, 8, 0)
		// and Size(16, 16, 1).
		Pelk::Region PL(const Region &r) { return Pelk::Region(Pelk::Origin(r.x, r.y, r.z), Pelk::Size(r.width, r.height, r.depth)); }
		// Arguments go by position, with each index followed by its count. Keep this order in both
		// directions, since swapped numbers would still compile.
		Pelk::Slice PL(const Slice &s) { return Pelk::Slice(s.face, s.faces, s.layer, s.layers, s.mipmap, s.mipmaps); }
		Size NR(const Pelk::Size &s) { return Size(s.width, s.height, s.depth); }
		Region NR(const Pelk::Region &r) { return Region(Origin(r.x, r.y, r.z), Size(r.width, r.height, r.depth)); }
		Slice NR(const Pelk::Slice &s) { return Slice(s.face, s.faces, s.layer, s.layers, s.mipmap, s.mipmaps); }

		// The casts do no range check. They are right only while both layers number the values
		// alike, which the NORVANE_SAME_ENUM lines below enforce.
		Impl::Flags PL(Image::Flags flags) { return (Impl::Flags)flags; }
		Impl::Type PL(Image::Type type) { return (Impl::Type)type; }
		Pelk::Format PL(Format format) { return (Pelk::Format)format; }
		Pelk::Async *PL(Async *async) { return AsyncImpl::PL(async); }

		// Guards the two ImageColor converters. Their memcpy takes sizeof(ret) bytes from the
		// other type, so a larger result would read past the source and a smaller one would drop
		// bytes.
		static_assert(sizeof(ImageColor) == sizeof(Pelk::ImageColor));
		// the enumerations cast between the layers, value by value
		NORVANE_SAME_ENUM(Image::Type, Pelk::Image::Type, TypeUnknown, Type2D, Type3D, TypeCube, NumTypes);
		NORVANE_SAME_ENUM(Image::Flags, Pelk::Image::Flags, FlagNone, FlagMipmaps, FlagNoClear, FlagNoAllocate, FlagFast, FlagBest, FlagPerceptual, FlagPanorama, FlagNormalize, FlagGamma,
			FlagSRGB, NumFlags);
		// Filters have no PL overload. The resize, mipmap and sampler calls cast them in place, so
		// this line is what keeps those casts correct. A new filter has to go into both
		// enumerations and into this list.
		NORVANE_SAME_ENUM(Image::Filter, Pelk::Image::Filter, FilterUnknown, FilterPoint, FilterLinear, FilterCubic, FilterSinc, FilterBox, FilterMax, FilterMin, FilterMip, FilterCR,
			NumFilters);
		// The stream has its own flag set, separate from Image::Flags. The three ImageStream
		// constructors cast it when they build the adapter.
		NORVANE_SAME_ENUM(ImageStream::Flags, Pelk::ImageStream::Flags, FlagNone, FlagLoad, FlagSave, FlagLoadSave);
		// Copies raw bytes without looking at what kind of values the colour holds, so the two
		// types need the same layout and not just the same size. The casts to void* mark the raw
		// copy over a class type as deliberate.
		Pelk::ImageColor PL(const ImageColor &c) {
			Pelk::ImageColor ret;
			memcpy(static_cast<void*>(&ret), static_cast<const void*>(&c), sizeof(ret));
			return ret;
		}
		ImageColor NR(const Pelk::ImageColor &c) {
			ImageColor ret;
			memcpy(static_cast<void*>(&ret), static_cast<const void*>(&c), sizeof(ret));
			return ret;
		}
		// bit_cast compiles only if both types are trivially copyable and equal in size, so no
		// static_assert is needed for Color. It cannot see the order of the fields, which must
		// stay the same in both layers.
		Pelk::Color PL(const Color &c) { return std::bit_cast<Pelk::Color>(c); }

		// Takes over the temporary an operation returned. The cast is needed because a named
		// rvalue reference is itself an lvalue, and going through ImageImpl::NR instead would copy
		// the pixels. A handle is made whatever the operation gave back, so callers judge a
		// failure by the state of the image and not by a null handle.
		Image image_result(Pelk::Image &&image) { return ImageImpl::result(static_cast<Pelk::Image&&>(image)); }

		// Gives the public String its own characters, so the source may be a temporary that ends
		// with the calling statement. Passing the size along means the length does not depend on a
		// terminator.
		String copy_string(const Pelk::String &s) { return String(s.get(), s.size()); }

		static_assert((uint32_t)Image::NumTypes == (uint32_t)Impl::NumTypes && (uint32_t)Image::NumFilters == (uint32_t)Impl::NumFilters);
		static_assert((uint32_t)Image::FlagSRGB == (uint32_t)Impl::FlagSRGB && (uint32_t)Image::NumFlags == (uint32_t)Impl::NumFlags);
		// The converters rebuild these types field by field and would silently drop a field that
		// exists in one layer only. Comparing the sizes turns such a change into a build error.
		static_assert(sizeof(Size) == sizeof(Pelk::Size) && sizeof(Region) == sizeof(Pelk::Region) && sizeof(Slice) == sizeof(Pelk::Slice));

	} // namespace

	/*
	 */
	Image::Image(const char *name, Flags flags, uint32_t offset) {
		// construct() has to come before ref(), which hands out the image that load() then fills.
		// A constructor cannot return the bool from load(), so the caller asks the image
		// afterwards, for example with isLoaded(). The nullptr means no Async takes part.
		HandleWrapper<Image>::construct(*this);
		ImageImpl::ref(*this).load(name, PL(flags), offset, nullptr);
	}

	Image::Image(Stream &stream, Flags flags, uint32_t offset) {
		HandleWrapper<Image>::construct(*this);
		ImageImpl::ref(*this).load(StreamImpl::ref(stream), PL(flags), offset, nullptr);
	}

	Image::Image(Type type, Format format, const Size &size, Flags flags) {
		// This constructor has no layer parameter and passes 1 itself: a 256 x 256 Type2D image
		// arrives as create(type, format, size, 1, flags). The create() method without layers
		// differs, as it calls the implementation overload that has no layer argument either. The
		// result is dropped here too.
		HandleWrapper<Image>::construct(*this);
		ImageImpl::ref(*this).create(PL(type), PL(format), PL(size), 1, PL(flags));
	}

	Image::Image(Type type, Format format, const Size &size, uint32_t layers, Flags flags) {
		HandleWrapper<Image>::construct(*this);
		ImageImpl::ref(*this).create(PL(type), PL(format), PL(size), layers, PL(flags));
	}

	void Image::clear() { ImageImpl::ref(*this).clear(); }

	/*
	 */
	bool Image::load(const char *name, Flags flags, uint32_t offset, Async *async) { return ImageImpl::ref(*this).load(name, PL(flags), offset, PL(async)); }
	// The String versions of load, info and save only take out the character pointer and call
	// their const char * twin, so a change in argument handling belongs in the twin.
	bool Image::load(const String &name, Flags flags, uint32_t offset, Async *async) { return load(name.get(), flags, offset, async); }
	bool Image::load(Stream &stream, Flags flags, uint32_t offset, Async *async) { return ImageImpl::ref(*this).load(StreamImpl::ref(stream), PL(flags), offset, PL(async)); }
	bool Image::info(const char *name, Flags flags, uint32_t offset, Async *async) { return ImageImpl::ref(*this).info(name, PL(flags), offset, PL(async)); }
	bool Image::info(const String &name, Flags flags, uint32_t offset, Async *async) { return info(name.get(), flags, offset, async); }
	bool Image::info(Stream &stream, Flags flags, uint32_t offset, Async *async) { return ImageImpl::ref(*this).info(StreamImpl::ref(stream), PL(flags), offset, PL(async)); }
	bool Image::save(const char *name, Flags flags, uint32_t quality) const { return ImageImpl::ref(*this).save(name, PL(flags), quality); }
	bool Image::save(const String &name, Flags flags, uint32_t quality) const { return save(name.get(), flags, quality); }
	bool Image::save(Stream &stream, Flags flags, uint32_t quality) const { return ImageImpl::ref(*this).save(StreamImpl::ref(stream), PL(flags), quality); }

	bool Image::create(Type type, Format format, const Size &size, uint32_t layers, Flags flags) { return ImageImpl::ref(*this).create(PL(type), PL(format), PL(size), layers, PL(flags)); }
	bool Image::create(Type type, Format format, const Size &size, Flags flags) { return ImageImpl::ref(*this).create(PL(type), PL(format), PL(size), PL(flags)); }
	bool Image::create2D(Format format, uint32_t size, Flags flags) { return ImageImpl::ref(*this).create2D(PL(format), size, PL(flags)); }
	bool Image::create2D(Format format, uint32_t width, uint32_t height, Flags flags) { return ImageImpl::ref(*this).create2D(PL(format), width, height, PL(flags)); }
	bool Image::create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags) { return ImageImpl::ref(*this).create2D(PL(format), width, height, layers, PL(flags)); }
	bool Image::create3D(Format format, uint32_t size, Flags flags) { return ImageImpl::ref(*this).create3D(PL(format), size, PL(flags)); }
	bool Image::create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags) { return ImageImpl::ref(*this).create3D(PL(format), width, height, depth, PL(flags)); }
	bool Image::createCube(Format format, uint32_t size, Flags flags) { return ImageImpl::ref(*this).createCube(PL(format), size, PL(flags)); }
	bool Image::createCube(Format format, uint32_t size, uint32_t layers, Flags flags) { return ImageImpl::ref(*this).createCube(PL(format), size, layers, PL(flags)); }

	/*
	 */
	bool Image::isLoaded() const { return ImageImpl::ref(*this).isLoaded(); }
	bool Image::isAllocated() const { return ImageImpl::ref(*this).isAllocated(); }
	// Enumerations coming back have no NR overload, so getters that return a Type or a Format cast
	// in place.
	Image::Type Image::getType() const { return (Type)ImageImpl::ref(*this).getType(); }
	const char *Image::getTypeName(Type type) { return Impl::getTypeName(PL(type)); }
	const char *Image::getTypeName() const { return ImageImpl::ref(*this).getTypeName(); }
	Format Image::getFormat() const { return (Format)ImageImpl::ref(*this).getFormat(); }
	uint32_t Image::getWidth() const { return ImageImpl::ref(*this).getWidth(); }
	uint32_t Image::getHeight() const { return ImageImpl::ref(*this).getHeight(); }
	uint32_t Image::getDepth() const { return ImageImpl::ref(*this).getDepth(); }
	uint32_t Image::getFaces() const { return ImageImpl::ref(*this).getFaces(); }
	uint32_t Image::getLayers() const { return ImageImpl::ref(*this).getLayers(); }
	uint32_t Image::getMipmaps() const { return ImageImpl::ref(*this).getMipmaps(); }

	uint32_t Image::getWidth(uint32_t mipmap) const { return ImageImpl::ref(*this).getWidth(mipmap); }
	uint32_t Image::getHeight(uint32_t mipmap) const { return ImageImpl::ref(*this).getHeight(mipmap); }
	uint32_t Image::getDepth(uint32_t mipmap) const { return ImageImpl::ref(*this).getDepth(mipmap); }
	Size Image::getSize(uint32_t mipmap) const { return NR(ImageImpl::ref(*this).getSize(mipmap)); }
	Region Image::getRegion(uint32_t mipmap) const { return NR(ImageImpl::ref(*this).getRegion(mipmap)); }
	// Returns a description of the slice, not pixels. The overload taking a Slice, further down,
	// shares the name but returns an Image, and getRegion() has the same pair. The shortcuts for
	// flipping, regions and rotation call this one without an argument to get their default slice.
	Slice Image::getSlice(uint32_t mipmap) const { return NR(ImageImpl::ref(*this).getSlice(mipmap)); }
	uint32_t Image::findMipmap(const Size &size) const { return ImageImpl::ref(*this).findMipmap(PL(size)); }

	size_t Image::getStride(uint32_t mipmap, uint32_t alignment) const { return ImageImpl::ref(*this).getStride(mipmap, alignment); }
	size_t Image::getMipmapSize(uint32_t mipmap, uint32_t alignment) const { return ImageImpl::ref(*this).getMipmapSize(mipmap, alignment); }
	size_t Image::getLayerSize(uint32_t alignment) const { return ImageImpl::ref(*this).getLayerSize(alignment); }
	size_t Image::getDataSize(uint32_t alignment) const { return ImageImpl::ref(*this).getDataSize(alignment); }
	size_t Image::getOffset(const Slice &slice, uint32_t alignment) const { return ImageImpl::ref(*this).getOffset(PL(slice), alignment); }

	void Image::setMetaInfo(const String &str) { ImageImpl::ref(*this).setMetaInfo(StringImpl::PL(str)); }
	String Image::getMetaInfo() const {
		// the image's own string, not a copy
		const Pelk::String &meta = ImageImpl::ref(*this).getMetaInfo();
		// An empty meta string gives a fresh public String. Otherwise the result refers to the
		// string inside the image, so do not keep it beyond the image or across a setMetaInfo()
		// call.
		return (meta.empty()) ? String() : StringImpl::NR(&meta);
	}
	// Unlike getMetaInfo(), the result is a separate string that stays valid when the image
	// changes or goes away.
	String Image::getDescription() const { return copy_string(ImageImpl::ref(*this).getDescription()); }

	// The pointer is passed on unchanged and carries no ownership. Do not hold it across calls
	// that replace the storage, such as clear(), create() or load(). The getData() overload with a
	// dest buffer writes into the caller's memory instead.
	uint8_t *Image::getData(const Slice &slice) { return ImageImpl::ref(*this).getData(PL(slice)); }
	const uint8_t *Image::getData(const Slice &slice) const { return ImageImpl::ref(*this).getData(PL(slice)); }
	uint8_t *Image::getData(const Origin &origin, const Slice &slice) { return ImageImpl::ref(*this).getData(PL(origin), PL(slice)); }
	const uint8_t *Image::getData(const Origin &origin, const Slice &slice) const { return ImageImpl::ref(*this).getData(PL(origin), PL(slice)); }

	/*
	 */
	bool Image::copy(const Image &src, const Origin &dest_origin, const Region &src_region, const Slice &dest_slice, const Slice &src_slice) {
		// Within each pair the destination comes before the source, although the source image
		// leads the list. Both slices have the same type, so exchanging them compiles without
		// complaint.
		return ImageImpl::ref(*this).copy(ImageImpl::ref(src), PL(dest_origin), PL(src_region), PL(dest_slice), PL(src_slice));
	}
	// The shorter forms call the implementation overload with the same arguments, so the choice of
	// the omitted slices or regions is made there and not repeated here.
	bool Image::copy(const Image &src, const Origin &dest_origin, const Region &src_region) { return ImageImpl::ref(*this).copy(ImageImpl::ref(src), PL(dest_origin), PL(src_region)); }
	bool Image::copy(const Image &src, const Origin &dest_origin, const Slice &dest_slice) { return ImageImpl::ref(*this).copy(ImageImpl::ref(src), PL(dest_origin), PL(dest_slice)); }
	bool Image::copy(const Image &src, const Origin &dest_origin) { return ImageImpl::ref(*this).copy(ImageImpl::ref(src), PL(dest_origin)); }
	bool Image::copy(const Image &src, const Slice &dest_slice, const Slice &src_slice) { return ImageImpl::ref(*this).copy(ImageImpl::ref(src), PL(dest_slice), PL(src_slice)); }
	bool Image::copy(const Image &src, const Slice &dest_slice) { return ImageImpl::ref(*this).copy(ImageImpl::ref(src), PL(dest_slice)); }
	bool Image::swap(uint32_t component_0, uint32_t component_1) { return ImageImpl::ref(*this).swap(component_0, component_1); }
	// Two plain integers select this component copy, again destination first: copy(src, 0, 3)
	// reads component 3 of src and writes component 0 of this image.
	bool Image::copy(const Image &src, uint32_t dest_component, uint32_t src_component) { return ImageImpl::ref(*this).copy(ImageImpl::ref(src), dest_component, src_component); }

	bool Image::flipX(const Region &region, const Slice &slice) { return ImageImpl::ref(*this).flipX(PL(region), PL(slice)); }
	// Fills in the slice here with getSlice() and goes through the two-argument form. The form
	// without arguments does not pass through this one but calls the implementation's own flipX().
	// flipY follows the same scheme.
	bool Image::flipX(const Region &region) { return flipX(region, getSlice()); }
	bool Image::flipX() { return ImageImpl::ref(*this).flipX(); }
	bool Image::flipY(const Region &region, const Slice &slice) { return ImageImpl::ref(*this).flipY(PL(region), PL(slice)); }
	bool Image::flipY(const Region &region) { return flipY(region, getSlice()); }
	bool Image::flipY() { return ImageImpl::ref(*this).flipY(); }

	/*
	 */
	Image Image::toFormat(Format format, Flags flags, Async *async) const { return image_result(ImageImpl::ref(*this).toFormat(PL(format), PL(flags), PL(async))); }
	Image Image::toType(Type type, Flags flags, Async *async) const { return image_result(ImageImpl::ref(*this).toType(PL(type), PL(flags), PL(async))); }
	Image Image::getSlice(const Slice &slice) const { return image_result(ImageImpl::ref(*this).getSlice(PL(slice))); }
	Image Image::getRegion(const Region &region, const Slice &slice) const { return image_result(ImageImpl::ref(*this).getRegion(PL(region), PL(slice))); }
	Image Image::getRegion(const Region &region) const { return getRegion(region, getSlice()); }
	Image Image::getComponent(uint32_t component) const { return image_result(ImageImpl::ref(*this).getComponent(component)); }
	Image Image::getRotated(int32_t angle, const Slice &slice) const { return image_result(ImageImpl::ref(*this).getRotated(angle, PL(slice))); }
	Image Image::getRotated(int32_t angle) const { return getRotated(angle, getSlice()); }
	Image Image::getResized(const Size &size, Filter min, Filter mag, Flags flags, Async *async) const {
		return image_result(ImageImpl::ref(*this).getResized(PL(size), (Impl::Filter)min, (Impl::Filter)mag, PL(flags), PL(async)));
	}
	// Overloads that leave out flags or filters call the implementation overload that leaves them
	// out as well. Its defaults apply, so there is no second set here that could drift apart.
	// getMipmapped() does the same.
	Image Image::getResized(const Size &size, Filter min, Filter mag, Async *async) const {
		return image_result(ImageImpl::ref(*this).getResized(PL(size), (Impl::Filter)min, (Impl::Filter)mag, PL(async)));
	}
	Image Image::getResized(const Size &size, Async *async) const { return image_result(ImageImpl::ref(*this).getResized(PL(size), PL(async))); }
	Image Image::getMipmapped(Filter filter, Flags flags, Async *async) const { return image_result(ImageImpl::ref(*this).getMipmapped((Impl::Filter)filter, PL(flags), PL(async))); }
	Image Image::getMipmapped(Filter filter, Async *async) const { return image_result(ImageImpl::ref(*this).getMipmapped((Impl::Filter)filter, PL(async))); }
	Image Image::getMipmapped(Async *async) const { return image_result(ImageImpl::ref(*this).getMipmapped(PL(async))); }

	int32_t Image::compare(const Image &image) const { return ImageImpl::ref(*this).compare(ImageImpl::ref(image)); }
	// src comes without a length, so nothing here can check it. The caller must supply as many
	// bytes as the slice, alignment and stride describe, and the dest buffer of getData() below
	// needs the same room.
	bool Image::setData(const void *src, const Slice &slice, uint32_t alignment, size_t stride) { return ImageImpl::ref(*this).setData(src, PL(slice), alignment, stride); }
	bool Image::getData(void *dest, const Slice &slice, uint32_t alignment, size_t stride) const { return ImageImpl::ref(*this).getData(dest, PL(slice), alignment, stride); }
	size_t Image::getMemory() const { return ImageImpl::ref(*this).getMemory(); }

	/*
	 */
	using Sampler = ImageSampler::ImageSamplerImpl;

	// Builds the sampler inside the reserved words, with no heap allocation for the object itself.
	// Each constructor must leave a live object there, because get() only reinterprets those words
	// and the destructor always destroys what they hold.
	ImageSampler::ImageSampler() { new(reserved) Pelk::ImageSampler(); }
	// Delegating first puts an empty sampler in place for create() to work on. The bool from
	// create() is lost, so the caller checks isCreated().
	ImageSampler::ImageSampler(Image &image, const Slice &slice) : ImageSampler() { create(image, slice); }
	ImageSampler::ImageSampler(const Image &image, const Slice &slice) : ImageSampler() { create(image, slice); }
	ImageSampler::ImageSampler(const ImageSampler &sampler) { new(reserved) Pelk::ImageSampler(Sampler::get(sampler)); }
	// sampler has a name and is therefore an lvalue, so this copies just like the constructor
	// above. The source keeps its state, and its own destructor still runs.
	ImageSampler::ImageSampler(ImageSampler &&sampler) { new(reserved) Pelk::ImageSampler(Sampler::get(sampler)); }
	// Placement new has no matching delete, so the destructor is called explicitly. It must run
	// exactly once for each construction in the reserved words.
	ImageSampler::~ImageSampler() { Sampler::get(*this).~ImageSampler(); }

	ImageSampler &ImageSampler::operator=(const ImageSampler &sampler) {
		// Both sides already hold live samplers, so this is a plain assignment. Another placement
		// new here would overwrite the old object without destroying it.
		Sampler::get(*this) = Sampler::get(sampler);
		return *this;
	}
	ImageSampler &ImageSampler::operator=(ImageSampler &&sampler) {
		// Also a copy, for the same reason as in the move constructor: get() returns an lvalue
		// reference.
		Sampler::get(*this) = Sampler::get(sampler);
		return *this;
	}

	bool ImageSampler::create(Image &image, const Slice &slice) { return Sampler::get(*this).create(ImageImpl::ref(image), PL(slice)); }
	// The const and non-const versions stay separate so that the constness of the image or memory
	// reaches the implementation instead of being cast away.
	bool ImageSampler::create(const Image &image, const Slice &slice) { return Sampler::get(*this).create(ImageImpl::ref(image), PL(slice)); }
	// Only the address is passed on. Nothing here copies the texels or takes ownership, so the
	// caller keeps the memory alive while the sampler is in use.
	bool ImageSampler::create(Type type, Format format, const Size &size, size_t stride, void *data) { return Sampler::get(*this).create(PL(type), PL(format), PL(size), stride, data); }
	bool ImageSampler::create(Type type, Format format, const Size &size, size_t stride, const void *data) { return Sampler::get(*this).create(PL(type), PL(format), PL(size), stride, data); }
	bool ImageSampler::create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, void *data) { return Sampler::get(*this).create(PL(type), PL(format), PL(size), stride, layer_size, data); }
	bool ImageSampler::create(Type type, Format format, const Size &size, size_t stride, size_t layer_size, const void *data) { return Sampler::get(*this).create(PL(type), PL(format), PL(size), stride, layer_size, data); }

	void ImageSampler::clear() { Sampler::get(*this).clear(); }
	bool ImageSampler::clear(const Color &color) { return Sampler::get(*this).clear(PL(color)); }
	// Color and ImageColor each go through their own converter. An ImageColor is never turned into
	// a Color on the way, so its bits arrive unchanged.
	bool ImageSampler::clear(const ImageColor &color) { return Sampler::get(*this).clear(PL(color)); }
	bool ImageSampler::mad(const Color &m, const Color &a) { return Sampler::get(*this).mad(PL(m), PL(a)); }

	bool ImageSampler::isCreated() const { return Sampler::get(*this).isCreated(); }
	ImageSampler::Type ImageSampler::getType() const { return (Type)Sampler::get(*this).getType(); }
	Format ImageSampler::getFormat() const { return (Format)Sampler::get(*this).getFormat(); }
	uint32_t ImageSampler::getWidth() const { return Sampler::get(*this).getWidth(); }
	uint32_t ImageSampler::getHeight() const { return Sampler::get(*this).getHeight(); }
	uint32_t ImageSampler::getDepth() const { return Sampler::get(*this).getDepth(); }
	uint32_t ImageSampler::getFaces() const { return Sampler::get(*this).getFaces(); }
	size_t ImageSampler::getTexels() const { return Sampler::get(*this).getTexels(); }
	size_t ImageSampler::getStride() const { return Sampler::get(*this).getStride(); }
	size_t ImageSampler::getLayerSize() const { return Sampler::get(*this).getLayerSize(); }
	uint32_t ImageSampler::getPixelSize() const { return Sampler::get(*this).getPixelSize(); }
	uint32_t ImageSampler::getComponents() const { return Sampler::get(*this).getComponents(); }
	const uint8_t *ImageSampler::getData() const { return Sampler::get(*this).getData(); }
	uint8_t *ImageSampler::getData() { return Sampler::get(*this).getData(); }

	void ImageSampler::set2D(uint32_t x, uint32_t y, const ImageColor &color) { Sampler::get(*this).set2D(x, y, PL(color)); }
	ImageColor ImageSampler::get2D(uint32_t x, uint32_t y, bool repeat) const { return NR(Sampler::get(*this).get2D(x, y, repeat)); }
	// The coordinate type picks the overload: get2D(3u, 5u, true) passes on integer texel
	// coordinates, while doubles come here and carry a filter. The 3D and cube versions take
	// floats instead of doubles.
	ImageColor ImageSampler::get2D(double x, double y, bool repeat, Filter filter) const { return NR(Sampler::get(*this).get2D(x, y, repeat, (Impl::Filter)filter)); }
	void ImageSampler::set3D(uint32_t x, uint32_t y, uint32_t z, const ImageColor &color) { Sampler::get(*this).set3D(x, y, z, PL(color)); }
	ImageColor ImageSampler::get3D(uint32_t x, uint32_t y, uint32_t z, bool repeat) const { return NR(Sampler::get(*this).get3D(x, y, z, repeat)); }
	ImageColor ImageSampler::get3D(float x, float y, float z, bool repeat, Filter filter) const { return NR(Sampler::get(*this).get3D(x, y, z, repeat, (Impl::Filter)filter)); }
	void ImageSampler::setCube(float x, float y, float z, const ImageColor &color) { Sampler::get(*this).setCube(x, y, z, PL(color)); }
	ImageColor ImageSampler::getCube(float x, float y, float z, Filter filter) const { return NR(Sampler::get(*this).getCube(x, y, z, (Impl::Filter)filter)); }
	// tx and ty are passed on by reference, so the implementation works directly on the caller's
	// variables, next to the face number it returns.
	uint32_t ImageSampler::getCubeFace(float x, float y, float z, float &tx, float &ty) const { return Sampler::get(*this).getCubeFace(x, y, z, tx, ty); }
	void ImageSampler::setTexel(size_t t, const ImageColor &color) { Sampler::get(*this).setTexel(t, PL(color)); }
	ImageColor ImageSampler::getTexel(size_t t) const { return NR(Sampler::get(*this).getTexel(t)); }

	/*
	 */
	using StreamAdapter = ImageStream::ImageStreamImpl;
	// On a 64-bit target the limit is 3 * 8 = 24 bytes. The virtual table pointer and image_stream
	// take 16 of them, which leaves 8 for fields of the base class. The 3 is written out and not
	// taken from the reserved array, so the two must be changed together.
	static_assert(sizeof(StreamAdapter) <= 3 * sizeof(void*) && alignof(StreamAdapter) <= alignof(void*), "ImageStreamImpl: the adapter fits the reserved words");

	ImageStream::ImageStream(Flags flags, const char *name, uint32_t magic) {
		// The adapter stores this as a raw pointer and calls back through it, so the public stream
		// must stay at the same address for as long as it lives.
		new(reserved) StreamAdapter(this, (Pelk::ImageStream::Flags)flags, name, magic);
	}
	ImageStream::ImageStream(Flags flags, const std::initializer_list<const char*> &names, uint32_t magic) {
		// An initializer_list is only a view. The array behind a braced argument ends with the
		// statement that constructs the stream, so the list may be read during construction but
		// not kept.
		new(reserved) StreamAdapter(this, (Pelk::ImageStream::Flags)flags, names, magic);
	}
	ImageStream::ImageStream(Flags flags, const std::initializer_list<const char*> &names, const std::initializer_list<uint32_t> &magics) {
		new(reserved) StreamAdapter(this, (Pelk::ImageStream::Flags)flags, names, magics);
	}
	// Ends the adapter, and with it the Pelk::ImageStream base, while the reserved words still
	// exist. The alias works as the destructor name.
	ImageStream::~ImageStream() { StreamAdapter::get(*this).~StreamAdapter(); }

	const char *ImageStream::getClassName() const { return "ImageStream"; }

	bool ImageStream::info(Stream &, Image &, Image::Flags, uint32_t, Async *) {
		// Reached when a format does not supply its own info(). It logs the call and returns false
		// without touching the stream or the image; load() and save() below do likewise.
		Pelk::Log::printf(Pelk::Log::Error, "ImageStream::info(): is called\n");
		return false;
	}
	bool ImageStream::load(Stream &, Image &, Image::Flags, uint32_t, Async *) {
		Pelk::Log::printf(Pelk::Log::Error, "ImageStream::load(): is called\n");
		return false;
	}
	bool ImageStream::save(Stream &, const Image &, Image::Flags, uint32_t) {
		Pelk::Log::printf(Pelk::Log::Error, "ImageStream::save(): is called\n");
		return false;
	}

	bool ImageStream::check(const String &name, uint32_t magic) { return Pelk::ImageStream::check(StringImpl::PL(name), magic); }
	String ImageStream::getLoadFormats() { return copy_string(Pelk::ImageStream::getLoadFormats()); }
	String ImageStream::getSaveFormats() { return copy_string(Pelk::ImageStream::getSaveFormats()); }

	// handles over the registry's arguments, released on return
	bool StreamAdapter::info(Pelk::Stream &stream, Pelk::Image &image, Pelk::Image::Flags flags, uint32_t offset, Pelk::Async *async) {
		Stream s = StreamImpl::NR(&stream);
		// The address is passed on purpose. Passing the object itself would select the deep copy,
		// and whatever the format writes into i would never reach the caller's image.
		Image i = ImageImpl::NR(&image);
		Async a = AsyncImpl::NR(async);
		// The handle a exists even when async is null. The test passes on a real nullptr in that
		// case, so a format can check its Async pointer in the usual way.
		return image_stream->info(s, i, (Image::Flags)flags, offset, (async) ? &a : nullptr);
	}
	bool StreamAdapter::load(Pelk::Stream &stream, Pelk::Image &image, Pelk::Image::Flags flags, uint32_t offset, Pelk::Async *async) {
		Stream s = StreamImpl::NR(&stream);
		Image i = ImageImpl::NR(&image);
		Async a = AsyncImpl::NR(async);
		return image_stream->load(s, i, (Image::Flags)flags, offset, (async) ? &a : nullptr);
	}
	bool StreamAdapter::save(Pelk::Stream &stream, const Pelk::Image &image, Pelk::Image::Flags flags, uint32_t quality) {
		Stream s = StreamImpl::NR(&stream);
		// The handle is const because the source is, which limits save() to the const operations
		// of Image.
		const Image i = ImageImpl::NR(&image);
		return image_stream->save(s, i, (Image::Flags)flags, quality);
	}

} // namespace Norvane
