// Records and converters of the public Image, ImageSampler and ImageStream.
#pragma once

#include <format/NorvaneImage.h>
#include <foundation/PelkImageSampler.h>
#include <foundation/PelkImageStream.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	// the handle creates an empty image on first use; clonePtr and
	// NR(const Pelk::Image&) make a deep copy
	struct Image::ImageImpl : HandleImpl<Image, Pelk::Image> {
		static constexpr bool Copyable = true;
	};
	struct ImageImpl : HandleWrapper<Image> {
		using HandleWrapper<Image>::NR;
		/// Owning handle over a copy of an image; the source keeps its data.
		static Image NR(Pelk::Image &&image) { return NR(static_cast<const Pelk::Image&>(image)); }
		/// Owning handle over the result of an operation, which is taken over.
		static Image result(Pelk::Image &&image) {
			Pelk::Image *ret = new Pelk::Image();
			ret->copy(static_cast<Pelk::Image&&>(image));
			return NR(ret, true);
		}
	};

	/// The implementation sampler in the reserved words of a public one.
	struct ImageSampler::ImageSamplerImpl {
		static Pelk::ImageSampler &get(ImageSampler &s) { return *std::launder(reinterpret_cast<Pelk::ImageSampler*>(s.reserved)); }
		static const Pelk::ImageSampler &get(const ImageSampler &s) { return *std::launder(reinterpret_cast<const Pelk::ImageSampler*>(s.reserved)); }

		static_assert(sizeof(Pelk::ImageSampler) <= sizeof(ImageSampler::reserved) && alignof(Pelk::ImageSampler) <= alignof(void*), "ImageSamplerImpl: the sampler fits the reserved words");
	};

	/// The implementation format a public format registers: it calls the
	/// public object's operations with handles over the registry's arguments.
	struct ImageStream::ImageStreamImpl : public Pelk::ImageStream {
		template <class... Args> ImageStreamImpl(Norvane::ImageStream *image_stream, Args... args) : Pelk::ImageStream(args...), image_stream(image_stream) {}

		bool info(Pelk::Stream &stream, Pelk::Image &image, Pelk::Image::Flags flags, uint32_t offset, Pelk::Async *async) override;
		bool load(Pelk::Stream &stream, Pelk::Image &image, Pelk::Image::Flags flags, uint32_t offset, Pelk::Async *async) override;
		bool save(Pelk::Stream &stream, const Pelk::Image &image, Pelk::Image::Flags flags, uint32_t quality) override;

		static ImageStreamImpl &get(Norvane::ImageStream &s) { return *std::launder(reinterpret_cast<ImageStreamImpl*>(s.reserved)); }

		Norvane::ImageStream *image_stream;
	};

} // namespace Norvane
