// JPEG files through libjpeg with the stream as its source and destination.
// libjpeg reports errors by a long jump back into the operation, so the
// functions that set the jump target hold no object with a destructor and
// every path destroys the codec object. The source and destination records
// come from libjpeg's permanent pool and go with the codec object.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <format/PelkExif.h>

#include "PelkImageJPEG.h"

namespace Pelk {

	namespace {

		constexpr size_t BufferSize = ImageStreamJPEG::BufferSize;

		struct jpeg_error {
			jpeg_error_mgr pub;
			jmp_buf setjmp_buffer;
		};

		struct jpeg_source {
			jpeg_source_mgr pub;
			JOCTET buffer[BufferSize];
			Stream *stream;
			size_t size;			// bytes delivered so far
		};

		struct jpeg_destination {
			jpeg_destination_mgr pub;
			JOCTET buffer[BufferSize];
			Stream *stream;
		};

		void output_message(j_common_ptr info) {
			char message[JMSG_LENGTH_MAX];
			(*info->err->format_message)(info, message);
			Log::printf(Log::Error, "ImageStreamJPEG::output_message(): %s\n", message);
		}

		void error_exit(j_common_ptr info) {
			(*info->err->output_message)(info);
			longjmp(((jpeg_error*)info->err)->setjmp_buffer, 1);
		}

		void set_error(jpeg_error &error) {
			jpeg_std_error(&error.pub);
			error.pub.error_exit = error_exit;
			error.pub.output_message = output_message;
		}

		/*
		 */
		void init_source(j_decompress_ptr) {
		}

		void term_source(j_decompress_ptr) {
		}

		boolean fill_input_buffer(j_decompress_ptr info) {
			jpeg_source *src = (jpeg_source*)info->src;
			size_t size = src->stream->read(src->buffer, BufferSize);
			if(size == 0) {
				if(src->size == 0) ERREXIT(info, JERR_INPUT_EMPTY);
				// a truncated file ends at a fake end marker
				WARNMS(info, JWRN_JPEG_EOF);
				src->buffer[0] = (JOCTET)0xff;
				src->buffer[1] = (JOCTET)JPEG_EOI;
				size = 2;
			}
			src->pub.next_input_byte = src->buffer;
			src->pub.bytes_in_buffer = size;
			src->size += size;
			return TRUE;
		}

		void skip_input_data(j_decompress_ptr info, long bytes) {
			if(bytes <= 0) return;
			jpeg_source *src = (jpeg_source*)info->src;
			while(bytes > (long)src->pub.bytes_in_buffer) {
				bytes -= (long)src->pub.bytes_in_buffer;
				fill_input_buffer(info);
			}
			src->pub.next_input_byte += bytes;
			src->pub.bytes_in_buffer -= (size_t)bytes;
		}

		void jpeg_stream_src(j_decompress_ptr info, Stream *stream) {
			jpeg_source *src = (jpeg_source*)(*info->mem->alloc_small)((j_common_ptr)info, JPOOL_PERMANENT, sizeof(jpeg_source));
			src->pub.init_source = init_source;
			src->pub.fill_input_buffer = fill_input_buffer;
			src->pub.skip_input_data = skip_input_data;
			src->pub.resync_to_restart = jpeg_resync_to_restart;
			src->pub.term_source = term_source;
			src->pub.bytes_in_buffer = 0;
			src->pub.next_input_byte = nullptr;
			src->stream = stream;
			src->size = 0;
			info->src = &src->pub;
		}

		/*
		 */
		void init_destination(j_compress_ptr info) {
			jpeg_destination *dest = (jpeg_destination*)info->dest;
			dest->pub.next_output_byte = dest->buffer;
			dest->pub.free_in_buffer = BufferSize;
		}

		boolean empty_output_buffer(j_compress_ptr info) {
			jpeg_destination *dest = (jpeg_destination*)info->dest;
			if(dest->stream->write(dest->buffer, BufferSize) != BufferSize) ERREXIT(info, JERR_FILE_WRITE);
			dest->pub.next_output_byte = dest->buffer;
			dest->pub.free_in_buffer = BufferSize;
			return TRUE;
		}

		void term_destination(j_compress_ptr info) {
			jpeg_destination *dest = (jpeg_destination*)info->dest;
			size_t size = BufferSize - dest->pub.free_in_buffer;
			if(size && dest->stream->write(dest->buffer, size) != size) ERREXIT(info, JERR_FILE_WRITE);
			dest->stream->flush();
		}

		void jpeg_stream_dest(j_compress_ptr info, Stream *stream) {
			jpeg_destination *dest = (jpeg_destination*)(*info->mem->alloc_small)((j_common_ptr)info, JPOOL_PERMANENT, sizeof(jpeg_destination));
			dest->pub.init_destination = init_destination;
			dest->pub.empty_output_buffer = empty_output_buffer;
			dest->pub.term_destination = term_destination;
			dest->stream = stream;
			info->dest = &dest->pub;
		}

		/*
		 */
		bool create(j_decompress_ptr info, Image &image, Image::Flags flags) {
			Format format = FormatUnknown;
			switch(info->output_components) {
				case 1: format = FormatRu8n; break;
				case 2: format = FormatRGu8n; break;
				case 3: format = FormatRGBu8n; break;
				case 4: format = FormatRGBAu8n; break;
				default:
					Log::printf(Log::Error, "ImageStreamJPEG::create(): unsupported components %d\n", info->output_components);
					return false;
			}
			return image.create(Image::Type2D, format, Size(info->output_width, info->output_height, 1), 1, flags);
		}

		// info and load after the marker scan; meta_info lives in the caller's frame
		bool read_jpeg(Stream &stream, Image &image, Image::Flags flags, bool load, const String &meta_info) {
			const char *op = (load) ? "load" : "info";
			jpeg_decompress_struct info;
			jpeg_error error;
			memset(&info, 0, sizeof(info));
			set_error(error);
			info.err = &error.pub;
			if(setjmp(error.setjmp_buffer)) {
				Log::printf(Log::Error, "ImageStreamJPEG::%s(): can't %s image\n", op, op);
				jpeg_destroy_decompress(&info);
				image.clear();
				return false;
			}

			jpeg_create_decompress(&info);
			jpeg_stream_src(&info, &stream);
			jpeg_read_header(&info, TRUE);
			jpeg_start_decompress(&info);

			Image::Flags create_flags = (load) ? (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear) : (flags | Image::FlagNoAllocate);
			if(!create(&info, image, create_flags)) {
				Log::printf(Log::Error, "ImageStreamJPEG::%s(): can't create image\n", op);
				jpeg_destroy_decompress(&info);
				return false;
			}
			image.setMetaInfo(meta_info);

			if(load) {
				uint8_t *data = image.getData();
				size_t stride = image.getStride(0, 1);
				while(info.output_scanline < info.output_height) {
					JSAMPROW row = data + stride * info.output_scanline;
					jpeg_read_scanlines(&info, &row, 1);
				}
				jpeg_finish_decompress(&info);
			}

			jpeg_destroy_decompress(&info);
			return true;
		}

		bool read_image(Stream &stream, Image &image, Image::Flags flags, bool load) {
			String meta_info;
			if(!ImageStreamJPEG::read_meta_info(stream, meta_info)) {
				Log::printf(Log::Error, "ImageStreamJPEG::%s(): can't read meta info\n", (load) ? "load" : "info");
				return false;
			}
			return read_jpeg(stream, image, flags, load, meta_info);
		}

	} // namespace

	ImageStreamJPEG::ImageStreamJPEG() : ImageStream(FlagLoadSave, { "jpg", "jpeg" }, { 0xe0ffd8ff, 0xe1ffd8ff, 0xe2ffd8ff, 0xdbffd8ff }) {
	}

	/*
	 */
	bool ImageStreamJPEG::read_meta_info(Stream &stream, String &meta_info) {

		size_t position = stream.tell();
		String text;
		bool status = true;
		while(stream.isAvailable()) {
			if(stream.readu8(&status) != 0xff) {
				Log::printf(Log::Error, "ImageStreamJPEG::read_meta_info(): invalid JPEG stream\n");
				return false;
			}
			uint8_t marker = stream.readu8(&status);
			if(!status) break;
			if(marker == 0xd8) continue;
			if(marker == 0xd9 || marker == 0xda) break;
			uint16_t length = stream.readu16(&status);
			length = (uint16_t)((length >> 8) | (length << 8));
			if(!status) break;
			// the length counts itself: below 2 the scan would never advance
			if(length < 2) {
				Log::printf(Log::Error, "ImageStreamJPEG::read_meta_info(): invalid JPEG stream\n");
				return false;
			}
			if(marker == 0xe1) {
				size_t data = stream.tell();
				uint32_t name = stream.readu32(&status);
				uint16_t zero = stream.readu16(&status);
				if(status && name == 0x66697845 && zero == 0) {	// "Exif", 0
					if(!Exif::readTIFF(stream, data + 6, 1, text)) {
						Log::printf(Log::Error, "ImageStreamJPEG::read_meta_info(): can't read EXIF\n");
						return false;
					}
				}
				// a segment shorter than its EXIF header only ends the scan below
				status = stream.seek(data + length - 2);
			} else {
				status = stream.seekCur(length - 2);
			}
			if(!status) break;
		}
		if(!status || !stream.seek(position)) return false;

		if(!text.empty()) meta_info = Exif::getMetaInfo(text);
		return true;
	}

	/*
	 */
	bool ImageStreamJPEG::info(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		return read_image(stream, image, flags, false);
	}

	bool ImageStreamJPEG::load(Stream &stream, Image &image, Image::Flags flags, uint32_t, Async*) {
		return read_image(stream, image, flags, true);
	}

	/*
	 */
	bool ImageStreamJPEG::save(Stream &stream, const Image &image, Image::Flags, uint32_t quality) {

		PELK_ASSERT(image.isAllocated(), "ImageStreamJPEG::save(): image is not allocated");
		if(!image.isAllocated()) {
			Log::printf(Log::Error, "ImageStreamJPEG::save(): image is not allocated\n");
			return false;
		}
		if(!image.is2DType()) {
			Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(image.hasLayers()) {
			Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s array image\n", Image::getTypeName(Image::Type2D));
			return false;
		}

		int components = 0;
		J_COLOR_SPACE color = JCS_UNKNOWN;
		switch(image.getFormat()) {
			case FormatRu8: case FormatRu8n: components = 1; color = JCS_GRAYSCALE; break;
			case FormatRGu8: case FormatRGu8n: components = 2; color = JCS_UNKNOWN; break;
			case FormatRGBu8: case FormatRGBu8n: components = 3; color = JCS_RGB; break;
			case FormatRGBAu8: case FormatRGBAu8n: components = 4; color = JCS_UNKNOWN; break;
			default:
				Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s image\n", image.getFormatName());
				return false;
		}

		jpeg_compress_struct info;
		jpeg_error error;
		memset(&info, 0, sizeof(info));
		set_error(error);
		info.err = &error.pub;
		if(setjmp(error.setjmp_buffer)) {
			Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save image\n");
			jpeg_destroy_compress(&info);
			return false;
		}

		jpeg_create_compress(&info);
		jpeg_stream_dest(&info, &stream);
		info.image_width = image.getWidth();
		info.image_height = image.getHeight();
		info.input_components = components;
		info.in_color_space = color;
		jpeg_set_defaults(&info);
		// 0 asks for the library's default, not for the worst quality
		jpeg_set_quality(&info, (quality) ? (int)quality : 75, TRUE);
		jpeg_start_compress(&info, TRUE);
		const uint8_t *data = image.getData();
		size_t stride = image.getStride(0, 1);
		while(info.next_scanline < info.image_height) {
			JSAMPROW row = (JSAMPROW)(data + stride * info.next_scanline);
			jpeg_write_scanlines(&info, &row, 1);
		}
		jpeg_finish_compress(&info);
		jpeg_destroy_compress(&info);
		return true;
	}

} // namespace Pelk
