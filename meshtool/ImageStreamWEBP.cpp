// WebP image stream on libwebp. The header's inline Init functions pass the
// interface versions of the installed library.
#include <webp/decode.h>
#include <webp/encode.h>

#include <core/NorvaneBlob.h>
#include <core/NorvaneLog.h>

#include "ImageStreamWEBP.h"

namespace MeshTool {

	using namespace Norvane;

	// Reads and writes WebP images through libwebp. Both info and load first turn the rest of the
	// stream into one block of bytes, because the library calls used here take the file as a whole
	// from memory; info stops after the header, while load decodes into the pixels of the image it
	// has just created. Saving goes the other way: the pixels are imported into a library picture,
	// and the encoder hands its output piece by piece to writer, which passes it to the stream.
	ImageStreamWEBP::ImageStreamWEBP() : ImageStream(FlagLoadSave, "webp", 0x46464952u) {}

	namespace {

		// the bytes from the stream's position to its end: its own memory
		// when it has some, else a copy
		struct Input {
			Blob copy;
			const uint8_t *data = nullptr;
			size_t size = 0;

			bool read(Stream &stream, const char *operation) {
				size_t length = stream.getSize();
				size_t offset = stream.tell();
				size = (offset < length) ? length - offset : 0;
				const uint8_t *memory = stream.getData();
				// The pointer goes into the stream's own memory, so the stream must stay alive and
				// unchanged until decoding ends. A position at or past the end gives size 0, which
				// the library rejects.
				if(memory) {
					data = memory + offset;
					return true;
				}
				copy.setSize(size);
				if(stream.read(copy.getData(), size) != size) {
					Log::printef(Log::Error, "ImageStreamWEBP::%s(): can't read stream\n", operation);
					return false;
				}
				data = copy.getData();
				return true;
			}
		};

		// Both info and load take the format from here, so an image described by info has the
		// format that load gives it.
		Format get_format(const WebPBitstreamFeatures &features) {
			return (features.has_alpha) ? FormatRGBAu8n : FormatRGBu8n;
		}

	} // namespace

	/*
	 */
	bool ImageStreamWEBP::info(Stream &stream, Image &image, Image::Flags, uint32_t, Async*) {
		Input input;
		if(!input.read(stream, "info")) return false;
		WebPBitstreamFeatures features;
		VP8StatusCode status = WebPGetFeatures(input.data, input.size, &features);
		if(status != VP8_STATUS_OK) {
			Log::printf(Log::Error, "ImageStreamWEBP::info(): can't get features %u\n", (uint32_t)status);
			return false;
		}
		return image.create2D(get_format(features), (uint32_t)features.width, (uint32_t)features.height, Image::FlagNoAllocate);
	}

	bool ImageStreamWEBP::load(Stream &stream, Image &image, Image::Flags, uint32_t, Async*) {
		Input input;
		if(!input.read(stream, "load")) return false;
		WebPDecoderConfig config;
		if(!WebPInitDecoderConfig(&config)) return false;
		VP8StatusCode status = WebPGetFeatures(input.data, input.size, &config.input);
		if(status != VP8_STATUS_OK) {
			Log::printf(Log::Error, "ImageStreamWEBP::load(): can't get features %u\n", (uint32_t)status);
			return false;
		}
		if(!image.create2D(get_format(config.input), (uint32_t)config.input.width, (uint32_t)config.input.height, Image::FlagNoClear)) return false;
		// straight into the image's pixels
		config.output.colorspace = (config.input.has_alpha) ? MODE_RGBA : MODE_RGB;
		// The library decodes into memory it doesn't own, so WebPFreeDecBuffer leaves the pixels
		// alone. The colour mode must agree with get_format: MODE_RGB writes 3 bytes per pixel and
		// MODE_RGBA 4. The stride and size let the library refuse a buffer too small for the
		// image.
		config.output.is_external_memory = 1;
		config.output.u.RGBA.rgba = image.getData();
		config.output.u.RGBA.stride = (int)image.getStride(0);
		config.output.u.RGBA.size = image.getDataSize();
		status = WebPDecode(input.data, input.size, &config);
		WebPFreeDecBuffer(&config.output);
		if(status != VP8_STATUS_OK) {
			Log::printf(Log::Error, "ImageStreamWEBP::load(): can't decode image %u\n", (uint32_t)status);
			return false;
		}
		return true;
	}

	/*
	 */
	int ImageStreamWEBP::writer(const uint8_t *data, size_t size, const WebPPicture *picture) {
		Stream *stream = (Stream*)picture->custom_ptr;
		// A short write returns 0, which makes the encoder stop; save then sees the failure in the
		// result of WebPEncode.
		return (stream->write(data, size) == size);
	}

	bool ImageStreamWEBP::save(Stream &stream, const Image &image, Image::Flags, uint32_t quality) {
		if(image.getType() != Image::Type2D) {
			Log::printf(Log::Error, "ImageStreamWEBP::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.getLayers() >= 2) {
			Log::printf(Log::Error, "ImageStreamWEBP::save(): can't save %s array image\n", image.getTypeName());
			return false;
		}
		Format format = image.getFormat();
		bool rgb = (format == FormatRGBu8 || format == FormatRGBu8n);
		bool rgba = (format == FormatRGBAu8 || format == FormatRGBAu8n);
		if(!rgb && !rgba) {
			Log::printf(Log::Error, "ImageStreamWEBP::save(): can't save %s image\n", image.getFormatName());
			return false;
		}
		WebPConfig config;
		if(!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f)) return false;
		// 0 keeps the preset's 75, as for JPEG
		if(quality) config.quality = (float)quality;
		WebPPicture picture;
		if(!WebPPictureInit(&picture)) return false;
		picture.width = (int)image.getWidth();
		picture.height = (int)image.getHeight();
		picture.writer = writer;
		picture.custom_ptr = &stream;
		int stride = (int)image.getStride(0);
		const uint8_t *data = image.getData();
		// The import copies the pixels into memory of the picture, so both ways out below have to
		// free it. A failed import skips the encoder and shares its error message.
		int ret = (rgb) ? WebPPictureImportRGB(&picture, data, stride) : WebPPictureImportRGBA(&picture, data, stride);
		if(ret) ret = WebPEncode(&config, &picture);
		if(!ret) {
			Log::printf(Log::Error, "ImageStreamWEBP::save(): can't encode image %u\n", (uint32_t)picture.error_code);
			WebPPictureFree(&picture);
			return false;
		}
		WebPPictureFree(&picture);
		return true;
	}

} // namespace MeshTool
