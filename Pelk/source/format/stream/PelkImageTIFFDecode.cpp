// TIFF strip and tile decoding: the compressions, the differencing
// predictors (TIFF 6.0 section 14, Technical Note 3 for floating point), and
// the conversion of raw samples into the pixels of the image format.
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <zlib.h>

#include <core/PelkLog.h>

#include "PelkImageTIFF.h"

namespace Pelk {

	namespace {

		using TIFF = ImageStreamTIFF;

		// samples per pixel of one decoded block: 1 for planar data
		uint32_t get_samples(const TIFF::Header &header) {
			return (header.configuration == TIFF::ConfigurationPlanar) ? 1 : header.bits_per_sample.size();
		}

		/*
		 * PackBits: a signed control byte n copies the next n + 1 bytes (n >= 0)
		 * or repeats the next byte 1 - n times (n < 0); -128 does nothing.
		 */
		bool rle_decode(Array<uint8_t> &dest, const Array<uint8_t> &src) {
			const uint8_t *s = src.get();
			const uint8_t *s_end = s + src.size();
			uint8_t *d = dest.get();
			uint8_t *d_end = d + dest.size();
			while(s < s_end) {
				int32_t n = (int8_t)*s++;
				if(n >= 0) {
					size_t size = (size_t)n + 1;
					if((size_t)(s_end - s) < size || (size_t)(d_end - d) < size) return false;
					memcpy(d, s, size);
					d += size;
					s += size;
				} else if(n != -128) {
					size_t size = (size_t)(1 - n);
					if(s == s_end || (size_t)(d_end - d) < size) return false;
					memset(d, *s++, size);
					d += size;
				}
			}
			// rows the data does not reach are zero
			if(d < d_end) memset(d, 0, (size_t)(d_end - d));
			return true;
		}

		/*
		 * Horizontal differencing: each sample adds the same sample of the pixel
		 * to its left, in the rows the buffer holds. The running sums of up to
		 * four samples are plain locals, so that each is a chain in a register
		 * rather than a load of the sample just stored.
		 */
		template <class Type, bool Swap> inline Type load_sample(const Type *src) {
			if constexpr(sizeof(Type) == 2 && Swap) return __builtin_bswap16(*src);
			else return *src;
		}
		template <class Type, bool Swap> inline void store_sample(Type *dest, Type value) {
			if constexpr(sizeof(Type) == 2 && Swap) *dest = __builtin_bswap16(value);
			else *dest = value;
		}

		template <class Type, bool Swap, uint32_t Samples> void accumulate(Type *row, uint32_t width) {
			// sums wider than the samples, cut on each store: kept out of vector
			// lanes, whose round trips through general registers would be the chain
			uint32_t s0 = load_sample<Type, Swap>(row + 0);
			uint32_t s1 = (Samples > 1) ? load_sample<Type, Swap>(row + 1) : 0;
			uint32_t s2 = (Samples > 2) ? load_sample<Type, Swap>(row + 2) : 0;
			uint32_t s3 = (Samples > 3) ? load_sample<Type, Swap>(row + 3) : 0;
			Type *end = row + (size_t)width * Samples;
			for(Type *pixel = row + Samples; pixel != end; pixel += Samples) {
				s0 += load_sample<Type, Swap>(pixel + 0);
				if constexpr(Samples > 1) s1 += load_sample<Type, Swap>(pixel + 1);
				if constexpr(Samples > 2) s2 += load_sample<Type, Swap>(pixel + 2);
				if constexpr(Samples > 3) s3 += load_sample<Type, Swap>(pixel + 3);
				store_sample<Type, Swap>(pixel + 0, (Type)s0);
				if constexpr(Samples > 1) store_sample<Type, Swap>(pixel + 1, (Type)s1);
				if constexpr(Samples > 2) store_sample<Type, Swap>(pixel + 2, (Type)s2);
				if constexpr(Samples > 3) store_sample<Type, Swap>(pixel + 3, (Type)s3);
			}
		}

		// more than four samples: one pass over the row, each value after its left neighbour
		template <class Type, bool Swap> void accumulate_any(Type *row, uint32_t width, uint32_t samples) {
			size_t count = (size_t)width * samples;
			for(size_t i = samples; i < count; i++) store_sample<Type, Swap>(row + i, (Type)(load_sample<Type, Swap>(row + i) + load_sample<Type, Swap>(row + i - samples)));
		}

		template <class Type, bool Swap> void predictor_rows(uint8_t *data, size_t rows, size_t row_size, uint32_t width, uint32_t samples) {
			for(size_t y = 0; y < rows; y++) {
				Type *row = (Type*)(data + row_size * y);
				switch(samples) {
					case 1: accumulate<Type, Swap, 1>(row, width); break;
					case 2: accumulate<Type, Swap, 2>(row, width); break;
					case 3: accumulate<Type, Swap, 3>(row, width); break;
					case 4: accumulate<Type, Swap, 4>(row, width); break;
					default: accumulate_any<Type, Swap>(row, width, samples); break;
				}
			}
		}

		template <class Type> void predictor_horizontal(uint8_t *data, size_t size, uint32_t width, uint32_t samples, bool swap) {
			size_t row_size = (size_t)width * samples * sizeof(Type);
			if(row_size == 0) return;
			size_t rows = size / row_size;
			if(sizeof(Type) == 1 || !swap) predictor_rows<Type, false>(data, rows, row_size, width, samples);
			else predictor_rows<Type, true>(data, rows, row_size, width, samples);
		}

		/*
		 * Floating-point prediction over whole rows of width x samples values:
		 * each byte adds the byte one pixel's samples before it, then byte plane
		 * p (most significant first) returns to its place in each value, in the
		 * file's byte order.
		 */
		void predictor_float(uint8_t *data, size_t size, uint32_t width, uint32_t samples, bool swap) {
			size_t count = (size_t)width * samples;
			size_t row_size = count * 4;
			if(row_size == 0) return;
			size_t rows = size / row_size;
			Array<uint8_t> temp((uint32_t)row_size);
			for(size_t y = 0; y < rows; y++) {
				uint8_t *row = data + row_size * y;
				for(size_t i = samples; i < row_size; i++) row[i] = (uint8_t)(row[i] + row[i - samples]);
				memcpy(temp.get(), row, row_size);
				for(size_t p = 0; p < 4; p++) {
					const uint8_t *plane = temp.get() + count * p;
					size_t byte = (swap) ? p : 3 - p;
					for(size_t i = 0; i < count; i++) row[i * 4 + byte] = plane[i];
				}
			}
		}

		bool apply_predictor(Array<uint8_t> &dest, const TIFF::Header &header, uint32_t width) {
			if(header.predictor != TIFF::PredictorHorizontal && header.predictor != TIFF::PredictorFloat) return true;
			uint32_t samples = get_samples(header);
			uint32_t bits = header.bits_per_sample[0];
			for(uint32_t value : header.bits_per_sample) {
				if(value != bits) {
					Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): mixed predictor bits %u and %u\n", bits, value);
					return false;
				}
			}
			if(header.predictor == TIFF::PredictorHorizontal && bits == 8) predictor_horizontal<uint8_t>(dest.get(), dest.size(), width, samples, header.swap);
			else if(header.predictor == TIFF::PredictorHorizontal && bits == 16) predictor_horizontal<uint16_t>(dest.get(), dest.size(), width, samples, header.swap);
			else if(header.predictor == TIFF::PredictorFloat && bits == 32) predictor_float(dest.get(), dest.size(), width, samples, header.swap);
			else {
				Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported predictor bits %u\n", bits);
				return false;
			}
			return true;
		}

		/*
		 * libjpeg from memory; errors jump back to the decoder, whose frame
		 * holds no object with a destructor.
		 */
		struct tiff_jpeg_error {
			jpeg_error_mgr pub;
			jmp_buf setjmp_buffer;
		};

		void jpeg_init_source(j_decompress_ptr) {
		}

		boolean jpeg_fill_input_buffer(j_decompress_ptr) {
			return FALSE;
		}

		void jpeg_skip_input_data(j_decompress_ptr cinfo, long size) {
			jpeg_source_mgr *src = cinfo->src;
			if(size <= 0) return;
			if((size_t)size > src->bytes_in_buffer) size = (long)src->bytes_in_buffer;
			src->next_input_byte += size;
			src->bytes_in_buffer -= (size_t)size;
		}

		void jpeg_term_source(j_decompress_ptr) {
		}

		void jpeg_output_message(j_common_ptr cinfo) {
			char buffer[JMSG_LENGTH_MAX];
			(*cinfo->err->format_message)(cinfo, buffer);
			Log::printf(Log::Error, "ImageStreamTIFF::jpeg_output_message(): %s\n", buffer);
		}

		[[noreturn]] void tiff_jpeg_error_exit(j_common_ptr cinfo) {
			(*cinfo->err->output_message)(cinfo);
			tiff_jpeg_error *error = (tiff_jpeg_error*)cinfo->err;
			longjmp(error->setjmp_buffer, 1);
		}

		// decodes one JPEG stream into dest; false on a library error or missing data
		bool jpeg_decode_stream(const uint8_t *data, size_t size, uint8_t *dest, size_t dest_size, uint32_t photometric) {
			jpeg_decompress_struct cinfo;
			tiff_jpeg_error error;
			jpeg_source_mgr source;
			cinfo.err = jpeg_std_error(&error.pub);
			error.pub.error_exit = tiff_jpeg_error_exit;
			error.pub.output_message = jpeg_output_message;
			if(setjmp(error.setjmp_buffer)) {
				jpeg_destroy_decompress(&cinfo);
				return false;
			}
			jpeg_create_decompress(&cinfo);
			source.next_input_byte = data;
			source.bytes_in_buffer = size;
			source.init_source = jpeg_init_source;
			source.fill_input_buffer = jpeg_fill_input_buffer;
			source.skip_input_data = jpeg_skip_input_data;
			source.resync_to_restart = jpeg_resync_to_restart;
			source.term_source = jpeg_term_source;
			cinfo.src = &source;
			if(jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
				jpeg_destroy_decompress(&cinfo);
				return false;
			}
			// the samples as stored: no colour transform of RGB data
			if(photometric == TIFF::PhotometricRGB && cinfo.num_components == 3) {
				cinfo.jpeg_color_space = JCS_RGB;
				cinfo.out_color_space = JCS_RGB;
			}
			jpeg_start_decompress(&cinfo);
			size_t row_size = (size_t)cinfo.output_width * cinfo.output_components;
			bool status = true;
			while(cinfo.output_scanline < cinfo.output_height) {
				size_t offset = row_size * cinfo.output_scanline;
				if(offset > dest_size || row_size > dest_size - offset) {
					status = false;
					break;
				}
				JSAMPROW row = dest + offset;
				if(jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
					status = false;
					break;
				}
			}
			if(status) jpeg_finish_decompress(&cinfo);
			jpeg_destroy_decompress(&cinfo);
			return status;
		}

		/*
		 * SGI log run lengths: each row holds its byte planes one after the
		 * other; a control byte n >= 128 repeats the next byte n - 126 times,
		 * n < 128 copies the next n bytes.
		 */
		bool log_planes(uint8_t *dest, size_t dest_size, const uint8_t *&s, const uint8_t *s_end, uint32_t width, uint32_t height, uint32_t planes) {
			size_t sample_size = planes;
			for(uint32_t y = 0; y < height; y++) {
				uint8_t *row = dest + (size_t)width * sample_size * y;
				if((size_t)width * sample_size * (y + 1) > dest_size) return false;
				for(uint32_t p = 0; p < planes; p++) {
					uint8_t *d = row + p;
					for(uint32_t x = 0; x < width;) {
						if(s == s_end) return false;
						uint32_t n = *s++;
						if(n >= 128) {
							n -= 126;
							if(s == s_end || n > width - x) return false;
							uint8_t value = *s++;
							for(; n; n--, x++, d += sample_size) *d = value;
						} else {
							if(n > (size_t)(s_end - s) || n > width - x) return false;
							for(; n; n--, x++, d += sample_size) *d = *s++;
						}
					}
				}
			}
			return true;
		}

		/*
		 * Raw samples to pixels.
		 */
		float log_luminance(uint32_t v) {
			float y = exp2f((((float)(v & 0x7FFF)) + 0.5f) / 256.0f - 64.0f);
			return (v & 0x8000) ? -y : y;
		}

		uint32_t read_bits(const uint8_t *row, uint64_t bit, uint32_t bits) {
			uint32_t byte = row[bit >> 3];
			uint32_t shift = 8 - bits - (uint32_t)(bit & 7);
			return (byte >> shift) & ((1u << bits) - 1);
		}

		uint16_t load16(const uint8_t *src, bool swap) {
			uint16_t ret;
			memcpy(&ret, src, 2);
			return (swap) ? __builtin_bswap16(ret) : ret;
		}

		uint32_t load32(const uint8_t *src, bool swap) {
			uint32_t ret;
			memcpy(&ret, src, 4);
			return (swap) ? __builtin_bswap32(ret) : ret;
		}

		// one row of samples of Type into pixels: used of every count source
		// samples land from component first on, the rest are dropped; a row
		// laid out as the pixels is one copy
		template <class Type, bool Swap> void copy_samples(uint8_t *d, const uint8_t *s, uint32_t columns, uint32_t pixel_size, uint32_t first, uint32_t count, uint32_t used) {
			if(!Swap && used == count && (size_t)count * sizeof(Type) == pixel_size) {
				memcpy(d, s, (size_t)columns * pixel_size);
				return;
			}
			d += (size_t)first * sizeof(Type);
			for(uint32_t i = 0; i < columns; i++, d += pixel_size, s += (size_t)count * sizeof(Type)) {
				for(uint32_t k = 0; k < used; k++) {
					Type value;
					memcpy(&value, s + k * sizeof(Type), sizeof(Type));
					if constexpr(Swap && sizeof(Type) == 2) value = __builtin_bswap16(value);
					if constexpr(Swap && sizeof(Type) == 4) value = __builtin_bswap32(value);
					memcpy(d + k * sizeof(Type), &value, sizeof(Type));
				}
			}
		}
		using CopySamples = void (*)(uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
		CopySamples get_copy_samples(uint32_t component_size, bool swap) {
			if(component_size == 1) return copy_samples<uint8_t, false>;
			if(component_size == 2) return (swap) ? copy_samples<uint16_t, true> : copy_samples<uint16_t, false>;
			return (swap) ? copy_samples<uint32_t, true> : copy_samples<uint32_t, false>;
		}

	} // namespace

	/*
	 */
	bool ImageStreamTIFF::uncompress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t height) {
		switch(header.compression) {
			case CompressionNone:
				dest.swap(src);
				break;
			case CompressionLZW:
				if(src.size() >= 2 && src[0] == 0 && (src[1] & 0x01)) {
					Log::print(Log::Error, "ImageStreamTIFF::uncompress(): invalid LZW data\n");
					return false;
				}
				if(!lzw_decode(dest, src)) {
					Log::print(Log::Error, "ImageStreamTIFF::uncompress(): can't uncompress data\n");
					return false;
				}
				break;
			case CompressionJPEG6:
				if(header.jpeg_proc != JPEGProcBaseline) {
					Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported compression %s (%u)\n", get_compression_name(header.compression), header.compression);
					return false;
				}
				[[fallthrough]];
			case CompressionJPEG7:
				if(!jpeg_decode(dest, src, header)) {
					Log::print(Log::Error, "ImageStreamTIFF::uncompress(): can't uncompress data\n");
					return false;
				}
				break;
			case CompressionZIP: {
				uLongf size = dest.size();
				int32_t ret = ::uncompress(dest.get(), &size, src.get(), src.size());
				if(ret != Z_OK) {
					Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): can't uncompress data %d\n", ret);
					return false;
				}
				dest.resize((uint32_t)size);
				break;
			}
			case CompressionRLE:
				if(!rle_decode(dest, src)) {
					Log::print(Log::Error, "ImageStreamTIFF::uncompress(): invalid run-length data\n");
					return false;
				}
				break;
			case CompressionLOG:
				if(!log_decode(dest, src, header, width, height)) {
					Log::print(Log::Error, "ImageStreamTIFF::uncompress(): can't uncompress data\n");
					return false;
				}
				break;
			default:
				Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported compression %s (%u)\n", get_compression_name(header.compression), header.compression);
				return false;
		}
		(void)height;
		return apply_predictor(dest, header, width);
	}

	/*
	 * LZW with codes of 9 to 12 bits, most significant bit first, and the
	 * early change of the code width one entry before the table doubles.
	 * Every string of the table is the previous code's output and one byte
	 * more, so an entry is the place of its string in dest and its length,
	 * and a code is copied from there.
	 */
	bool ImageStreamTIFF::lzw_decode(Array<uint8_t> &dest, const Array<uint8_t> &src) {

		// the entries from LZWCodeFirst up to next are the ones made since the last clear code
		struct Code {
			uint32_t offset;	// start of the string in dest
			uint32_t length;
		};

		if(dest.size() == 0) return true;

		Array<Code> table(LZWNumCodes);
		Code *codes = table.get();

		const uint8_t *s = src.get();
		const uint8_t *s_end = s + src.size();
		uint8_t *begin = dest.get();
		uint8_t *d = begin;
		uint8_t *d_end = d + dest.size();

		uint64_t accumulator = 0;
		uint32_t num_bits = 0;
		uint32_t width = LZWMinBits;
		uint32_t next = LZWCodeFirst;
		// the previous code's string in dest, none after a clear code
		uint32_t prev_offset = 0, prev_length = 0;

		while(d < d_end) {

			// next code, the accumulator filled by whole words while the input lasts
			if(num_bits < width) {
				if(s_end - s >= 4) {
					uint32_t word = (uint32_t)s[0] << 24 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 8 | s[3];
					accumulator = (accumulator << 32) | word;
					num_bits += 32;
					s += 4;
				} else {
					while(num_bits < width && s < s_end) {
						accumulator = (accumulator << 8) | *s++;
						num_bits += 8;
					}
					if(num_bits < width) {
						Log::print(Log::Error, "ImageStreamTIFF::lzw_decode(): not terminated data\n");
						memset(d, 0, (size_t)(d_end - d));
						return true;
					}
				}
			}
			num_bits -= width;
			uint32_t code = (uint32_t)(accumulator >> num_bits) & ((1u << width) - 1);

			if(code == LZWCodeClear) {
				width = LZWMinBits;
				next = LZWCodeFirst;
				prev_length = 0;
				continue;
			}
			if(code == LZWCodeEnd) {
				memset(d, 0, (size_t)(d_end - d));
				return true;
			}

			// a new entry: the previous string and the first byte of this one
			// (of the previous string for the entry being added), where the
			// previous string was written
			if(prev_length && next < LZWNumCodes) {
				if(code > next) {
					Log::print(Log::Error, "ImageStreamTIFF::lzw_decode(): empty code length\n");
					memset(d, 0, (size_t)(d_end - d));
					return true;
				}
				codes[next] = Code { prev_offset, prev_length + 1 };
				next++;
				if(next >= (1u << width) - 1 && width < LZWMaxBits) width++;
			}
			if(code >= next) {
				Log::print(Log::Error, "ImageStreamTIFF::lzw_decode(): empty code length\n");
				memset(d, 0, (size_t)(d_end - d));
				return true;
			}

			uint32_t offset = (uint32_t)(d - begin);
			size_t left = (size_t)(d_end - d);
			if(code < 256) {
				*d++ = (uint8_t)code;
				prev_length = 1;
			} else {
				// the string lies before d; it overlaps the bytes written only for the entry being added
				const Code &entry = codes[code];
				const uint8_t *from = begin + entry.offset;
				size_t length = entry.length, distance = (size_t)(d - from);
				if(distance >= 8 && left >= ((length + 7) & ~(size_t)7)) {
					// whole words: the bytes past the string are written again by the next codes
					for(size_t i = 0; i < length; i += 8) memcpy(d + i, from + i, 8);
				} else {
					size_t count = Pelk::min(length, left);
					for(size_t i = 0; i < count; i++) d[i] = from[i];
				}
				d += Pelk::min(length, left);
				prev_length = entry.length;
			}
			prev_offset = offset;
		}

		return true;
	}

	/*
	 */
	bool ImageStreamTIFF::jpeg_decode(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header) {

		// tables and strip joined, then compacted into one stream: the first
		// SOI kept, later SOIs and every EOI before the scan dropped
		Array<uint8_t> buffer;
		buffer.reserve(header.jpeg_tables.size() + src.size());
		buffer.append(header.jpeg_tables.get(), header.jpeg_tables.size());
		buffer.append(src.get(), src.size());
		uint8_t *data = buffer.get();
		size_t size = buffer.size();
		size_t s = 0, d = 0;
		bool soi = false;
		while(s < size) {
			if(size - s < 2 || data[s] != 0xFF) {
				Log::print(Log::Error, "ImageStreamTIFF::jpeg_decode(): invalid JPEG stream\n");
				return false;
			}
			uint32_t marker = data[s + 1];
			if(marker == JPEGSoi) {
				if(!soi) {
					data[d++] = 0xFF;
					data[d++] = (uint8_t)JPEGSoi;
				}
				soi = true;
				s += 2;
			} else if(marker == JPEGEoi) {
				s += 2;
			} else if(marker == JPEGSos) {
				memmove(data + d, data + s, size - s);
				d += size - s;
				s = size;
			} else {
				size_t length = (size - s >= 4) ? ((size_t)data[s + 2] << 8 | data[s + 3]) : 0;
				if(length < 2 || length > size - s - 2) {
					Log::print(Log::Error, "ImageStreamTIFF::jpeg_decode(): invalid JPEG stream\n");
					return false;
				}
				memmove(data + d, data + s, length + 2);
				d += length + 2;
				s += length + 2;
			}
		}

		if(!jpeg_decode_stream(data, d, dest.get(), dest.size(), header.photometric)) {
			Log::print(Log::Error, "ImageStreamTIFF::jpeg_decode(): can't decode data\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamTIFF::log_decode(Array<uint8_t> &dest, const Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t height) {
		uint32_t planes = 0;
		if(header.photometric == PhotometricLOGL) planes = 2;
		else if(header.photometric == PhotometricLOGLuv) planes = 4;
		else {
			Log::printf(Log::Error, "ImageStreamTIFF::log_decode(): unsupported photometric %s (%u)\n", get_photometric_name(header.photometric), header.photometric);
			return false;
		}
		const uint8_t *s = src.get();
		if(!log_planes(dest.get(), dest.size(), s, s + src.size(), width, height, planes)) {
			Log::print(Log::Error, "ImageStreamTIFF::log_decode(): invalid run-length data\n");
			return false;
		}
		return true;
	}

	/*
	 */
	bool ImageStreamTIFF::set_data(Image &image, uint32_t plane, const Slice &slice, Array<uint8_t> &src, const Header &header, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {

		PELK_ASSERT(header.configuration == ConfigurationChunky || header.configuration == ConfigurationPlanar, "ImageStreamTIFF::set_data(): unknown configuration");

		uint32_t mipmap = slice.mipmap;
		uint32_t level_width = image.getWidth(mipmap);
		uint32_t level_height = image.getHeight(mipmap);
		if(x >= level_width || y >= level_height || plane >= header.bits_per_sample.size()) return true;
		uint32_t columns = (level_width - x < width) ? level_width - x : width;
		uint32_t rows = (level_height - y < height) ? level_height - y : height;

		uint8_t *data = image.getData(slice);
		size_t stride = image.getStride(mipmap);
		uint32_t pixel_size = image.getPixelSize();
		uint32_t components = image.getComponents();
		Format format = image.getFormat();
		uint32_t bits = header.bits_per_sample[plane];
		uint32_t samples = get_samples(header);
		bool chunky = (header.configuration == ConfigurationChunky);
		bool swap = header.swap;

		// source row size, and the rows that must lie in the decoded data
		uint64_t row_bits = (uint64_t)width * samples * bits;
		if(header.photometric == PhotometricLOGL) row_bits = (uint64_t)width * 16;
		else if(header.photometric == PhotometricLOGLuv) row_bits = (uint64_t)width * 32;
		size_t row_size = (size_t)((row_bits + 7) / 8);
		if((uint64_t)row_size * rows > src.size()) {
			Log::print(Log::Error, "ImageStreamTIFF::set_data(): invalid data\n");
			return false;
		}
		auto unsupported_bits = [](uint32_t value) {
			Log::printf(Log::Error, "ImageStreamTIFF::set_data(): unsupported bits %u\n", value);
			return false;
		};

		switch(header.photometric) {

			case PhotometricBlack:
			case PhotometricWhite:
			case PhotometricRGB: {
				uint32_t component_size = pixel_size / components;
				PELK_ASSERT(component_size == 1 || component_size == 2 || component_size == 4, "ImageStreamTIFF::set_data(): unknown image format");
				// first component and count of the samples of a source pixel
				uint32_t first = (chunky) ? 0 : plane;
				uint32_t count = (chunky) ? samples : 1;
				if(chunky) {
					for(uint32_t value : header.bits_per_sample) {
						if(value != bits) return unsupported_bits(value);
					}
				}
				if(component_size == 1 && (bits == 1 || bits == 4)) {
					uint32_t scale = (bits == 1) ? 255 : 17;
					for(uint32_t j = 0; j < rows; j++) {
						const uint8_t *s = src.get() + row_size * j;
						uint8_t *d = data + stride * (y + j) + (size_t)pixel_size * x;
						for(uint32_t i = 0; i < columns; i++, d += pixel_size) {
							for(uint32_t k = 0; k < count && first + k < components; k++) {
								d[first + k] = (uint8_t)(read_bits(s, ((uint64_t)i * count + k) * bits, bits) * scale);
							}
						}
					}
				} else {
					if(bits != component_size * 8) return unsupported_bits(bits);
					if(first >= components) return true;
					uint32_t used = (count < components - first) ? count : components - first;
					CopySamples copy = get_copy_samples(component_size, swap);
					for(uint32_t j = 0; j < rows; j++) {
						copy(data + stride * (y + j) + (size_t)pixel_size * x, src.get() + row_size * j, columns, pixel_size, first, count, used);
					}
				}
				// zero is white: the grey sample of unsigned integer formats is inverted
				if(header.photometric == PhotometricBlack && first == 0 && isUnsignedFormat(format) && !isFloatFormat(format)) {
					for(uint32_t j = 0; j < rows; j++) {
						uint8_t *d = data + stride * (y + j) + (size_t)pixel_size * x;
						for(uint32_t i = 0; i < columns; i++, d += pixel_size) {
							for(uint32_t b = 0; b < component_size; b++) d[b] = (uint8_t)~d[b];
						}
					}
				}
				return true;
			}

			case PhotometricPalette: {
				if(bits != 8 && bits != 4) {
					Log::printf(Log::Error, "ImageStreamTIFF::set_data(): unsupported palette bits %u\n", bits);
					return false;
				}
				uint32_t size = header.color_map.size() / 3;
				const uint32_t *map = header.color_map.get();
				bool small = is8BitFormat(format);
				for(uint32_t j = 0; j < rows; j++) {
					const uint8_t *s = src.get() + row_size * j;
					uint8_t *d = data + stride * (y + j) + (size_t)pixel_size * x;
					for(uint32_t i = 0; i < columns; i++, d += pixel_size) {
						uint32_t index = read_bits(s, (uint64_t)i * samples * bits, bits);
						// an index outside the map is black
						uint32_t rgb[3] = { 0, 0, 0 };
						if(index < size) {
							rgb[0] = map[index];
							rgb[1] = map[size + index];
							rgb[2] = map[size * 2 + index];
						}
						for(uint32_t k = 0; k < 3; k++) {
							if(small) d[k] = (uint8_t)rgb[k];
							else {
								uint16_t value = (uint16_t)rgb[k];
								memcpy(d + k * 2, &value, 2);
							}
						}
					}
				}
				return true;
			}

			// samples assembled with byte plane 0 as the most significant byte
			case PhotometricLOGL: {
				for(uint32_t j = 0; j < rows; j++) {
					const uint8_t *s = src.get() + row_size * j;
					float *d = (float*)(data + stride * (y + j)) + x;
					for(uint32_t i = 0; i < columns; i++, s += 2) d[i] = log_luminance(load16(s, true));
				}
				return true;
			}

			case PhotometricLOGLuv: {
				for(uint32_t j = 0; j < rows; j++) {
					const uint8_t *s = src.get() + row_size * j;
					float *d = (float*)(data + stride * (y + j)) + (size_t)x * 3;
					for(uint32_t i = 0; i < columns; i++, s += 4, d += 3) {
						uint32_t v = load32(s, true);
						float luminance = log_luminance(v >> 16);
						float ue = (float)((v >> 8) & 0xFF) + 0.5f;
						float ve = (float)(v & 0xFF) + 0.5f;
						float scale = 1.0f / (0.014634146f * ue - 0.03902439f * ve + 12.0f);
						float cx = 0.021951219f * ue * scale;
						float cy = 0.009756098f * ve * scale;
						float X = luminance * cx / cy;
						float Y = luminance;
						float Z = luminance * (1.0f - cx - cy) / cy;
						d[0] = 2.690f * X - 1.276f * Y - 0.414f * Z;
						d[1] = -1.022f * X + 1.978f * Y + 0.044f * Z;
						d[2] = 0.061f * X - 0.224f * Y + 1.163f * Z;
					}
				}
				return true;
			}
		}

		Log::printf(Log::Error, "ImageStreamTIFF::set_data(): unsupported photometric %s (%u)\n", get_photometric_name(header.photometric), header.photometric);
		return false;
	}

} // namespace Pelk
