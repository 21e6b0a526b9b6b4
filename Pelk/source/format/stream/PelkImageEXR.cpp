// OpenEXR headers, offset tables and chunks; the chunk encodings are in
// PelkImageEXRCompress.cpp.
#include <cstring>

#include <core/PelkLog.h>
#include <core/PelkStream.h>

#include "PelkImageEXR.h"

namespace Pelk {

	namespace {

		using H = ImageStreamEXR;

		// largest raw size of the image per byte of the file: beyond zlib's limit
		constexpr uint64_t MaxExpansion = 2048;
		// The terminating zero counts too, so the longest name that read_name() accepts has 255
		// characters.
		constexpr uint32_t MaxNameLength = 256;
		// The raw size of a chunk is worked out in 64 bits and compared with this before it is
		// narrowed to 32 bits for the buffer.
		constexpr uint64_t MaxChunkSize = 0x7FFFFFFFull;

		// a name ended by a zero byte
		bool read_name(Stream &stream, String &name) {
			// Read a byte at a time so the stream stops right after the zero, where the next field
			// begins. An empty name succeeds, and create() takes it as the end of a header; a name
			// that is too long or cut off fails.
			char buffer[MaxNameLength + 1];
			for(uint32_t i = 0; i < MaxNameLength; i++) {
				if(stream.read(buffer + i, 1) != 1) return false;
				if(buffer[i] == 0) {
					name = buffer;
					return true;
				}
			}
			return false;
		}

		// Builds the value from bytes, so the source may have any alignment and the result doesn't
		// depend on the machine's byte order.
		uint32_t exr_get_u32(const uint8_t *s) { return (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24; }
		float get_f32(const uint8_t *s) {
			// The bits are copied instead of reading through a float pointer, which would break
			// the aliasing rules and might be misaligned.
			uint32_t value = exr_get_u32(s);
			float ret;
			memcpy(&ret, &value, 4);
			return ret;
		}

		// "name.type" of one attribute and the field it fills
		struct Attribute {
			const char *name;
			const char *type;
			// Does two jobs: it is set in Header::flags to record that the attribute was present,
			// and it selects the case that decodes the value.
			uint32_t flag;
			uint32_t size;			// value size, 0 when variable
		};

		// Name and type must both match. A known name with another type is treated as unknown and
		// skipped, so its flag stays unset.
		constexpr Attribute attributes[] = {
			{ "channels", "chlist", H::HasChannels, 0 },
			{ "compression", "compression", H::HasCompression, 1 },
			{ "dataWindow", "box2i", H::HasDataWindow, 16 },
			{ "displayWindow", "box2i", H::HasDisplayWindow, 16 },
			{ "lineOrder", "lineOrder", H::HasLineOrder, 1 },
			{ "pixelAspectRatio", "float", H::HasPixelAspect, 4 },
			{ "screenWindowCenter", "v2f", H::HasWindowCenter, 8 },
			{ "screenWindowWidth", "float", H::HasWindowWidth, 4 },
			{ "tiles", "tiledesc", H::HasTiles, 9 },
			{ "envmap", "envmap", H::HasEnvmap, 1 },
			{ "type", "string", H::HasPartType, 0 },
			{ "chunkCount", "int", H::HasChunkCount, 4 },
		};

		// the attribute value: a known attribute into its field
		bool read_attribute(Stream &stream, H::Header &header, const String &name, const String &type, uint32_t size, bool first) {
			const Attribute *attribute = nullptr;
			for(const Attribute &a : attributes) {
				if(name == a.name && type == a.type) attribute = &a;
			}
			if(attribute == nullptr) {
				// The size comes from the file, so it is compared with what is left before the
				// position moves.
				if(size > stream.getLeft() || !stream.seekCur(size)) {
					Log::printf(Log::Error, "ImageStreamEXR::create(): can't skip \"%s.%s\" attribute\n", name.get(), type.get());
					return false;
				}
				return true;
			}
			Array<uint8_t> value;
			// The order of the conditions matters: the buffer is sized after the length has passed
			// both checks, and read after that. A value longer than the table's size is accepted
			// and its extra bytes are ignored, while a variable one has no minimum here.
			if((attribute->size && size < attribute->size) || size > stream.getLeft() || (value.resize(size, false, true), stream.read(value.get(), size) != size)) {
				Log::printf(Log::Error, "ImageStreamEXR::create(): can't read \"%s.%s\" attribute\n", name.get(), type.get());
				return false;
			}
			const uint8_t *s = value.get();
			header.flags |= attribute->flag;
			switch(attribute->flag) {
				case H::HasChannels: {
					const uint8_t *s_end = s + size;
					header.channels.clear();
					// The list is a run of entries, each a zero-terminated name and 16 bytes of
					// values, closed by an empty name. A list that runs out before the empty name
					// is an error.
					while(true) {
						const uint8_t *end = (s < s_end) ? (const uint8_t*)memchr(s, 0, (size_t)(s_end - s)) : nullptr;
						// The distance from the terminator to the end includes the terminator
						// itself, so a full entry needs 1 + 16 = 17 bytes. The empty name that
						// closes the list is exempt.
						if(end == nullptr || (end > s && (size_t)(s_end - end) < 17)) {
							Log::print(Log::Error, "ImageStreamEXR::create(): can't read channel\n");
							return false;
						}
						if(end == s) break;
						String channel_name((const char*)s, (uint32_t)(end - s));
						s = end + 1;
						H::Channel channel;
						// The 16 bytes are the sample format, the linear byte with three bytes of
						// padding, and the two sampling steps.
						channel.format = exr_get_u32(s + 0);
						channel.linear = s[4];
						channel.sampling[0] = exr_get_u32(s + 8);
						channel.sampling[1] = exr_get_u32(s + 12);
						s += 16;
						// Later parts aren't checked here, because they are just compared with the
						// first part and their formats are not used as table indices.
						if(first) {
							if(channel.format >= H::NumFormats) {
								Log::printf(Log::Error, "ImageStreamEXR::create(): unknown %s channel format %u\n", channel_name.get(), channel.format);
								return false;
							}
							// With subsampling ruled out, every channel has one sample per pixel,
							// which the raw size of a chunk and the walk over its lines depend on.
							if(channel.sampling[0] > 1 || channel.sampling[1] > 1) {
								Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported %s channel sampling %ux%u\n", channel_name.get(), channel.sampling[0], channel.sampling[1]);
								return false;
							}
						}
						header.channels.append(channel_name, channel);
					}
					break;
				}
				case H::HasCompression:
					header.compression = s[0];
					// The value is used later as an index into the name and scanline height
					// tables, so an unknown one must stop here.
					if(first && header.compression >= H::NumCompressions) {
						Log::printf(Log::Error, "ImageStreamEXR::create(): unknown compression %u\n", header.compression);
						return false;
					}
					break;
				case H::HasDataWindow:
				case H::HasDisplayWindow: {
					// Both windows are stored alike, as minimum x, y and then maximum x, y, with
					// the maximum included; they differ just in the field they fill.
					H::Box2i &box = (attribute->flag == H::HasDataWindow) ? header.data_window : header.display_window;
					for(uint32_t i = 0; i < 2; i++) {
						box.min[i] = (int32_t)exr_get_u32(s + 4 * i);
						box.max[i] = (int32_t)exr_get_u32(s + 8 + 4 * i);
					}
					break;
				}
				case H::HasLineOrder: header.line_order = s[0]; break;
				case H::HasPixelAspect: header.pixel_aspect = get_f32(s); break;
				case H::HasWindowCenter: header.window_center[0] = get_f32(s); header.window_center[1] = get_f32(s + 4); break;
				case H::HasWindowWidth: header.window_width = get_f32(s); break;
				case H::HasTiles:
					header.tile_width = exr_get_u32(s);
					header.tile_height = exr_get_u32(s + 4);
					// One byte holds two settings: the level mode in the low four bits and the
					// rounding in the high four. save() packs it the same way.
					header.tile_level = s[8] & 0x0f;
					header.tile_round = s[8] >> 4;
					break;
				case H::HasEnvmap: header.envmap = s[0]; break;
				// The string has no terminating zero in the file, so its length is the attribute's
				// size.
				case H::HasPartType: header.part_type = String((const char*)s, size); break;
				case H::HasChunkCount: header.chunk_count = exr_get_u32(s); break;
			}
			return true;
		}

		// whether a later part holds the first part's image
		bool is_identical(const H::Header &h0, const H::Header &h1) {
			if(h0.channels.size() != h1.channels.size()) return false;
			// Channels are matched by name, so they need not come in the same order. The counts
			// are equal by now, so finding every channel of the later part is enough.
			for(auto it = h1.channels.begin(); it; ++it) {
				auto it0 = h0.channels.find(it->key);
				if(!it0 || it0->data.format != it->data.format) return false;
			}
			const H::Box2i &w0 = h0.data_window, &w1 = h1.data_window;
			if(memcmp(w0.min, w1.min, sizeof(w0.min)) || memcmp(w0.max, w1.max, sizeof(w0.max))) return false;
			if(h0.compression != h1.compression || h0.line_order != h1.line_order) return false;
			if(h0.window_center[0] != h1.window_center[0] || h0.window_center[1] != h1.window_center[1] || h0.window_width != h1.window_width) return false;
			if(h0.tile_width != h1.tile_width || h0.tile_height != h1.tile_height || h0.tile_level != h1.tile_level || h0.tile_round != h1.tile_round) return false;
			if(h0.envmap != h1.envmap || h0.part_type != h1.part_type || h0.chunk_count != h1.chunk_count) return false;
			// A missing attribute leaves a default value, which could equal one that the other
			// part states openly. The exclusive or finds attributes that one part has and the
			// other lacks.
			return ((h0.flags ^ h1.flags) & (H::HasTiles | H::HasEnvmap | H::HasPartType | H::HasChunkCount)) == 0;
		}

		uint64_t get_level_size(uint64_t size, uint32_t level, uint32_t round) {
			// A side never falls below 1. Starting from 5, rounding up gives 3, 2, 1 and rounding
			// down gives 2, 1.
			for(uint32_t i = 0; i < level && size > 1; i++) size = (round == H::RoundUp) ? (size + 1) >> 1 : size >> 1;
			return size;
		}

		uint64_t get_num_levels(uint64_t size, uint32_t round) {
			// Counts the base level too: a size of 5 has three levels rounded down (5, 2, 1) and
			// four rounded up (5, 3, 2, 1). Ripmaps need this per axis.
			uint64_t ret = 1;
			for(; size > 1; ret++) size = (round == H::RoundUp) ? (size + 1) >> 1 : size >> 1;
			return ret;
		}

		uint64_t get_tiles(uint64_t width, uint64_t height, uint64_t tile_width, uint64_t tile_height) {
			// Partly filled tiles at the edges count in full: 100x50 pixels in tiles of 64x64 take
			// 2 * 1 tiles. The tile sides must not be 0, which create() ensures.
			return ((width + tile_width - 1) / tile_width) * ((height + tile_height - 1) / tile_height);
		}

		// the start of row y of a layer and level: cube faces are stacked vertically
		uint8_t *get_row(Image &image, uint32_t layer, uint32_t mipmap, uint32_t y) {
			uint32_t face = 0;
			if(image.isCubeType()) {
				uint32_t size = image.getWidth(mipmap);
				// The file has one tall image where the cube has six squares. With faces of 256
				// rows, row 600 is row 88 of face 2.
				face = y / size;
				y %= size;
			}
			return image.getData(Slice(face, 1, layer, 1, mipmap, 1)) + image.getStride(mipmap) * y;
		}

		const uint8_t *get_row(const Image &image, uint32_t layer, uint32_t mipmap, uint32_t y) {
			// The cast lets both versions share the face arithmetic; the result is const again, so
			// the caller can't write through it.
			return get_row(const_cast<Image&>(image), layer, mipmap, y);
		}

		uint32_t exr_get_rows(const Image &image, uint32_t mipmap) {
			// The height as the file sees it, with the six faces on top of each other. Row numbers
			// passed to get_row() must stay below it.
			return image.getHeight(mipmap) * ((image.isCubeType()) ? 6 : 1);
		}

		// the part of a chunk that lands in the image
		struct Placement {
			// Also the distance between channel lines in the chunk, so it stays the full width
			// when fewer samples are stored.
			uint32_t width = 0;			// samples per channel line of the chunk
			uint32_t lines = 0;			// lines of the chunk
			uint32_t skip_lines = 0;	// first chunk lines not stored
			uint32_t num_lines = 0;		// chunk lines stored
			uint32_t skip_samples = 0;
			uint32_t num_samples = 0;
			uint32_t row = 0;			// image row and column of the first stored sample
			uint32_t column = 0;
		};

		using EXRUInt16x8 = uint16_t __attribute__((vector_size(16)));
		using EXRUInt32x4 = uint32_t __attribute__((vector_size(16)));
		using EXRUInt64x2 = uint64_t __attribute__((vector_size(16)));

		// four lines of channels A, B, G, R into pixels R, G, B, A, 16 bytes of
		// each line at a time; returns the samples done
		template <class Type> uint32_t exr_interleave_reversed(uint8_t *row, const uint8_t *const *s, uint32_t samples) {
			// Eight samples of 16 bits or four of 32 bits fill a register. Four channels of 16
			// bytes make 64 bytes of pixels in both cases, which is why the row advances by 64.
			constexpr uint32_t Step = 16 / sizeof(Type);
			uint32_t x = 0;
			for(; x + Step <= samples; x += Step, row += 64) {
				EXRUInt16x8 a, b, g, r;
				// Copied in, because the lines may start at any address and a direct vector load
				// would expect alignment.
				memcpy(&a, s[0] + sizeof(Type) * x, 16);
				memcpy(&b, s[1] + sizeof(Type) * x, 16);
				memcpy(&g, s[2] + sizeof(Type) * x, 16);
				memcpy(&r, s[3] + sizeof(Type) * x, 16);
				EXRUInt16x8 out[4];
				if constexpr(sizeof(Type) == 2) {
					// The first round pairs neighbours: rg0 holds r0 g0 r1 g1 and so on, ba0 holds
					// b0 a0 b1 a1. Each pair is then treated as one 32-bit unit.
					EXRUInt32x4 rg0 = (EXRUInt32x4)__builtin_shufflevector(r, g, 0, 8, 1, 9, 2, 10, 3, 11);
					EXRUInt32x4 rg1 = (EXRUInt32x4)__builtin_shufflevector(r, g, 4, 12, 5, 13, 6, 14, 7, 15);
					EXRUInt32x4 ba0 = (EXRUInt32x4)__builtin_shufflevector(b, a, 0, 8, 1, 9, 2, 10, 3, 11);
					EXRUInt32x4 ba1 = (EXRUInt32x4)__builtin_shufflevector(b, a, 4, 12, 5, 13, 6, 14, 7, 15);
					// The second round takes pairs from both sides, giving r0 g0 b0 a0 r1 g1 b1 a1
					// in the first register and the following pixels in the others.
					out[0] = (EXRUInt16x8)__builtin_shufflevector(rg0, ba0, 0, 4, 1, 5);
					out[1] = (EXRUInt16x8)__builtin_shufflevector(rg0, ba0, 2, 6, 3, 7);
					out[2] = (EXRUInt16x8)__builtin_shufflevector(rg1, ba1, 0, 4, 1, 5);
					out[3] = (EXRUInt16x8)__builtin_shufflevector(rg1, ba1, 2, 6, 3, 7);
				} else {
					// The same two rounds with units twice as wide: samples are paired as 32 bits,
					// then the pairs are joined as 64 bits.
					EXRUInt32x4 a32 = (EXRUInt32x4)a, b32 = (EXRUInt32x4)b, g32 = (EXRUInt32x4)g, r32 = (EXRUInt32x4)r;
					EXRUInt64x2 rg0 = (EXRUInt64x2)__builtin_shufflevector(r32, g32, 0, 4, 1, 5);
					EXRUInt64x2 rg1 = (EXRUInt64x2)__builtin_shufflevector(r32, g32, 2, 6, 3, 7);
					EXRUInt64x2 ba0 = (EXRUInt64x2)__builtin_shufflevector(b32, a32, 0, 4, 1, 5);
					EXRUInt64x2 ba1 = (EXRUInt64x2)__builtin_shufflevector(b32, a32, 2, 6, 3, 7);
					out[0] = (EXRUInt16x8)__builtin_shufflevector(rg0, ba0, 0, 2);
					out[1] = (EXRUInt16x8)__builtin_shufflevector(rg0, ba0, 1, 3);
					out[2] = (EXRUInt16x8)__builtin_shufflevector(rg1, ba1, 0, 2);
					out[3] = (EXRUInt16x8)__builtin_shufflevector(rg1, ba1, 1, 3);
				}
				memcpy(row, out, 64);
			}
			// A multiple of Step: for 21 samples of 16 bits it is 16, and the caller finishes the
			// remaining five one by one.
			return x;
		}

		// lines of Components channels of Type, one after the other, into
		// pixels: channel c lands in component index[c]; Reversed for the
		// usual A, B, G, R and B, G, R, whose pixels are built in registers
		template <class Type, uint32_t Components, bool Reversed> void exr_interleave(Image &image, const uint8_t *src, uint32_t layer, uint32_t mipmap, const Placement &p, const uint32_t *index) {
			size_t line = sizeof(Type) * p.width;
			// Lines to be dropped at the top are passed over before the loop, whole channel sets
			// at a time.
			src += line * Components * p.skip_lines;
			// the component of every channel held in registers
			uint32_t component[Components];
			for(uint32_t c = 0; c < Components; c++) component[c] = (Reversed) ? Components - 1 - c : index[c];
			// the lines may lie at any address (in a mapping): bytes copied
			for(uint32_t y = 0; y < p.num_lines; y++, src += line * Components) {
				// Looked up anew for each line, because consecutive rows of a cube may lie in
				// different faces.
				uint8_t *row = get_row(image, layer, mipmap, p.row + y) + sizeof(Type) * Components * p.column;
				const uint8_t *s[Components];
				for(uint32_t c = 0; c < Components; c++) s[c] = src + line * c + sizeof(Type) * p.skip_samples;
				if constexpr(Reversed) {
					uint32_t x = 0;
					if constexpr(Components == 4) x = exr_interleave_reversed<Type>(row, s, p.num_samples);
					// The vector code moved its own copy of the pointer, so the pixels it finished
					// are added here. With three channels x is still 0 and the loop below does the
					// whole line.
					row += sizeof(Type) * Components * x;
					// whole pixels built in registers and stored at once
					for(; x < p.num_samples; x++, row += sizeof(Type) * Components) {
						Type pixel[Components];
						#pragma GCC unroll 4
						// Channel 0 is the last component, so the order is turned round while the
						// pixel is built: A, B, G, R lands as R, G, B, A.
						for(uint32_t c = 0; c < Components; c++) memcpy(&pixel[Components - 1 - c], s[c] + sizeof(Type) * x, sizeof(Type));
						memcpy(row, pixel, sizeof(pixel));
					}
				} else {
					for(uint32_t x = 0; x < p.num_samples; x++, row += sizeof(Type) * Components) {
						#pragma GCC unroll 4
						for(uint32_t c = 0; c < Components; c++) memcpy(row + sizeof(Type) * component[c], s[c] + sizeof(Type) * x, sizeof(Type));
					}
				}
			}
		}

		template <class Type, uint32_t Components> void exr_interleave(Image &image, const uint8_t *src, uint32_t layer, uint32_t mipmap, const Placement &p, const uint32_t *index) {
			bool reversed = true;
			// Four channels must have the indices 3, 2, 1, 0 and three channels 2, 1, 0. Other
			// orders take the version that looks up each component.
			for(uint32_t c = 0; c < Components; c++) reversed = reversed && (index[c] == Components - 1 - c);
			if(reversed) exr_interleave<Type, Components, true>(image, src, layer, mipmap, p, index);
			else exr_interleave<Type, Components, false>(image, src, layer, mipmap, p, index);
		}

		// every channel of the chunk is stored, in a component of its own
		// size: the typed interleave; false when the line walk is needed
		bool exr_interleave(Image &image, const H::Header &header, const uint8_t *src, uint32_t layer, uint32_t mipmap, const Placement &p) {
			uint32_t components = image.getComponents();
			uint32_t component_size = image.getPixelSize() / components;
			uint32_t index[4];
			uint32_t count = 0;
			for(auto it = header.channels.begin(); it; ++it) {
				// The count is tested first so that index[] can't be overrun by a fifth channel. A
				// channel that wasn't selected has the index Maxu32 and fails the second test, so
				// files with extra channels go to the line walk.
				if(count == 4 || it->data.index >= components || H::pixel_sizes[it->data.format] != component_size) return false;
				index[count++] = it->data.index;
			}
			// Fewer channels than components would leave parts of a pixel unwritten, while the
			// typed versions write whole pixels.
			if(count != components) return false;
			if(component_size == 2) {
				if(count == 4) exr_interleave<uint16_t, 4>(image, src, layer, mipmap, p, index);
				else if(count == 3) exr_interleave<uint16_t, 3>(image, src, layer, mipmap, p, index);
				else return false;
				return true;
			}
			if(component_size == 4) {
				if(count == 4) exr_interleave<uint32_t, 4>(image, src, layer, mipmap, p, index);
				else if(count == 3) exr_interleave<uint32_t, 3>(image, src, layer, mipmap, p, index);
				else return false;
				return true;
			}
			return false;
		}

		void set_data(Image &image, const H::Header &header, const uint8_t *src, uint32_t layer, uint32_t mipmap, const Placement &p) {
			// The typed copy is tried first and writes nothing when it returns false, so the walk
			// below can start from the beginning.
			if(exr_interleave(image, header, src, layer, mipmap, p)) return;
			uint32_t pixel_size = image.getPixelSize();
			uint32_t component_size = pixel_size / image.getComponents();
			for(uint32_t y = 0; y < p.lines; y++) {
				// The subtraction is reached just when y is at least skip_lines, so it can't wrap.
				// Lines that aren't stored are still walked, to move src past them.
				bool store = (y >= p.skip_lines && y - p.skip_lines < p.num_lines);
				uint8_t *row = (store) ? get_row(image, layer, mipmap, p.row + y - p.skip_lines) + (size_t)pixel_size * p.column : nullptr;
				for(auto it = header.channels.begin(); it; ++it) {
					const H::Channel &channel = it->data;
					uint32_t sample_size = H::pixel_sizes[channel.format];
					// A channel that wasn't selected, or whose sample size doesn't fit the
					// component, is stepped over without being stored.
					if(store && channel.index != Maxu32 && sample_size == component_size) {
						const uint8_t *s = src + (size_t)sample_size * p.skip_samples;
						uint8_t *d = row + (size_t)component_size * channel.index;
						if(sample_size == 2) {
							for(uint32_t x = 0; x < p.num_samples; x++, s += 2, d += pixel_size) memcpy(d, s, 2);
						} else {
							for(uint32_t x = 0; x < p.num_samples; x++, s += 4, d += pixel_size) memcpy(d, s, 4);
						}
					}
					// Moves by the full line of the chunk, whatever was stored, since the next
					// channel's line follows directly.
					src += (size_t)sample_size * p.width;
				}
			}
		}

		// raw lines of an image region, zero outside the image level
		void get_data(const Image &image, const H::Header &header, uint8_t *dest, uint32_t layer, uint32_t mipmap, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height) {
			uint32_t pixel_size = image.getPixelSize();
			uint32_t component_size = pixel_size / image.getComponents();
			// A level the image doesn't have gets a size of 0, so the whole region comes out as
			// zeros. save() needs this for cubes, whose file has more levels than the image.
			uint32_t image_width = (mipmap < image.getMipmaps()) ? image.getWidth(mipmap) : 0;
			uint32_t image_rows = (mipmap < image.getMipmaps()) ? exr_get_rows(image, mipmap) : 0;
			// The part of the region inside the level. With a level 100 wide, x0 = 64 and a width
			// of 64 this is 36, and the other 28 samples are filled with zeros.
			uint32_t samples = (x0 < image_width) ? ((image_width - x0 < width) ? image_width - x0 : width) : 0;
			for(uint32_t y = 0; y < height; y++) {
				const uint8_t *row = (y0 + y < image_rows) ? get_row(image, layer, mipmap, y0 + y) + (size_t)pixel_size * x0 : nullptr;
				for(auto it = header.channels.begin(); it; ++it) {
					size_t bytes = (size_t)component_size * width;
					if(row) {
						// The reverse of set_data(): samples of one component are gathered from
						// the pixels into a line of their own, in the channel order of the header.
						const uint8_t *s = row + (size_t)component_size * it->data.index;
						uint8_t *d = dest;
						for(uint32_t x = 0; x < samples; x++, s += pixel_size, d += component_size) memcpy(d, s, component_size);
						memset(d, 0, (size_t)component_size * (width - samples));
					} else {
						memset(dest, 0, bytes);
					}
					dest += bytes;
				}
			}
		}

	} // namespace

	ImageStreamEXR::ImageStreamEXR(const char *name, uint32_t magic) : ImageStream(FlagLoadSave, name, magic) {
	}

	/*
	 */
	bool ImageStreamEXR::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {

		bool status = true;
		uint32_t magic = stream.readu32(&status);
		header.version = stream.readu32(&status);
		if(!status) {
			Log::print(Log::Error, "ImageStreamEXR::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		header.flags = 0;

		// the headers: the first part's values, the later parts compared with them
		bool multi_part = (header.version & VersionMiltiPart) != 0;
		// Stays true for a file with a single part, which then counts as one layer.
		bool identical = true;
		uint32_t num_parts = 0;
		String name, type;
		if(!read_name(stream, name)) {
			Log::print(Log::Error, "ImageStreamEXR::create(): can't read attribute\n");
			return false;
		}
		Header part;
		while(true) {
			// The first part is parsed into the caller's header and drives the rest of the load;
			// later parts go into a scratch header used for comparison.
			Header &h = (num_parts == 0) ? header : part;
			// Reset for every later part, or an attribute missing in one would keep the previous
			// part's value and look present.
			if(num_parts) part = Header();
			while(!name.empty()) {
				uint32_t size = 0;
				// The size is read inside the condition after the type name, and the comma makes
				// the test depend on status, not on the size, so an empty value is accepted.
				if(!read_name(stream, type) || (size = stream.readu32(&status), !status)) {
					Log::print(Log::Error, "ImageStreamEXR::create(): can't read attribute\n");
					return false;
				}
				if(!read_attribute(stream, h, name, type, size, num_parts == 0)) return false;
				if(!read_name(stream, name)) {
					Log::print(Log::Error, "ImageStreamEXR::create(): can't read attribute\n");
					return false;
				}
			}
			if(num_parts && !is_identical(header, part)) identical = false;
			num_parts++;
			// A single-part file has one header ended by one empty name. With several parts,
			// another empty name after a header ends the list, so one more name is read to tell
			// whether a part follows.
			if(!multi_part) break;
			if(!read_name(stream, name)) {
				Log::print(Log::Error, "ImageStreamEXR::create(): can't read attribute\n");
				return false;
			}
			if(name.empty()) break;
		}

		// These three attributes have no usable default: they give the layout of a pixel, the
		// coding of a chunk and the size of the image.
		if((header.flags & HasChannels) == 0) {
			Log::print(Log::Error, "ImageStreamEXR::create(): \"channels.chlist\" attribute is not defined\n");
			return false;
		}
		if((header.flags & HasCompression) == 0) {
			Log::print(Log::Error, "ImageStreamEXR::create(): \"compression.compression\" attribute is not defined\n");
			return false;
		}
		if((header.flags & HasDataWindow) == 0) {
			Log::print(Log::Error, "ImageStreamEXR::create(): \"dataWindow.box2i\" attribute is not defined\n");
			return false;
		}
		// The number is known to be within the name table, because the attribute reader refused
		// larger ones for the first part.
		if(header.compression > CompressionPxr24) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported compression %s\n", compression_names[header.compression]);
			return false;
		}
		if(multi_part) {
			// In a multi-part file the type string decides between scanlines and tiles. The result
			// is written back to the version's tile bit, so later code has one place to look.
			if((header.flags & HasPartType) == 0) {
				Log::print(Log::Error, "ImageStreamEXR::create(): \"type.string\" attribute is not defined\n");
				return false;
			}
			if(header.part_type == "scanlineimage") header.version &= ~VersionTiledImage;
			else if(header.part_type == "tiledimage") header.version |= VersionTiledImage;
			else {
				Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported type \"%s\"\n", header.part_type.get());
				return false;
			}
		}

		int64_t width = header.data_window.getWidth();
		int64_t height = header.data_window.getHeight();
		// Checked in 64 bits, before the sizes are narrowed to 32 bits. A maximum below the
		// minimum gives a size under 1 and is refused too.
		if(width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
			const Box2i &w = header.data_window;
			Log::printf(Log::Error, "ImageStreamEXR::create(): invalid data window %d %d %d %d\n", w.min[0], w.min[1], w.max[0], w.max[1]);
			return false;
		}

		// chunks per part
		uint64_t chunk_count = 0;
		if(header.version & VersionTiledImage) {
			if((header.flags & HasTiles) == 0) {
				Log::print(Log::Error, "ImageStreamEXR::create(): \"tiles.tiledesc\" attribute is not defined\n");
				return false;
			}
			if(header.tile_round != RoundDown && header.tile_round != RoundUp) {
				Log::printf(Log::Error, "ImageStreamEXR::create(): unknown tile round mode %u\n", header.tile_round);
				return false;
			}
			if(header.tile_level > LevelRipmap) {
				Log::printf(Log::Error, "ImageStreamEXR::create(): unknown tile level mode %u\n", header.tile_level);
				return false;
			}
			// get_tiles() divides by both sides.
			if(header.tile_width == 0 || header.tile_height == 0) {
				Log::printf(Log::Error, "ImageStreamEXR::create(): invalid tile size %ux%u\n", header.tile_width, header.tile_height);
				return false;
			}
			if(header.tile_level != LevelSingle) flags = (Image::Flags)(flags | Image::FlagMipmaps);
			uint64_t tw = header.tile_width, th = header.tile_height;
			uint32_t round = header.tile_round;
			if(header.tile_level == LevelSingle) {
				chunk_count = get_tiles(width, height, tw, th);
			} else if(header.tile_level == LevelMipmap) {
				// Both sides shrink together until the level is 1x1. For 100x50 in tiles of 64x64,
				// rounded down, the base takes 2 tiles and the six smaller levels one each, 8 in
				// all.
				uint64_t w = width, h = height;
				for(uint32_t level = 0;; level++) {
					w = get_level_size(width, level, round);
					h = get_level_size(height, level, round);
					chunk_count += get_tiles(w, h, tw, th);
					if(w == 1 && h == 1) break;
				}
			} else {
				// A ripmap shrinks each axis on its own, so every combination of a width level and
				// a height level has its tiles.
				uint64_t levels_x = get_num_levels(width, round), levels_y = get_num_levels(height, round);
				for(uint32_t ly = 0; ly < levels_y; ly++) {
					for(uint32_t lx = 0; lx < levels_x; lx++) chunk_count += get_tiles(get_level_size(width, lx, round), get_level_size(height, ly, round), tw, th);
				}
			}
		} else {
			// The last chunk may hold fewer lines but still has an entry: if a chunk covers 16
			// lines, a height of 100 needs 7.
			chunk_count = ((uint64_t)height + scanline_heights[header.compression] - 1) / scanline_heights[header.compression];
		}
		// The file's own count replaces the computed one. It isn't trusted with memory: the size
		// of the offset table is compared with the rest of the stream below.
		if(header.flags & HasChunkCount) chunk_count = header.chunk_count;

		// channel selection: the first channel whose name holds each letter
		static const char letters[] = "RGBAYZ";
		const String *slots[6] = {};
		uint32_t bits = 0;
		for(auto it = header.channels.begin(); it; ++it) {
			for(uint32_t i = 0; i < 6; i++) {
				// A letter anywhere in the name counts, so "diffuse.R" serves as red. The first
				// match keeps the slot, and one name may fill several slots.
				if((bits & (1u << i)) == 0 && it->key.contains(letters + i, 1)) {
					// Points into the channel container, so nothing may be added to it while the
					// slots are in use.
					slots[i] = &it->key;
					bits |= 1u << i;
				}
			}
		}
		Format format = FormatUnknown;
		if(header.channels.size() == 1) {
			auto it = header.channels.begin();
			// A lone channel is taken whatever its name, and becomes a one-component image.
			it->data.index = 0;
			format = channel_formats[0][it->data.format];
		} else if(bits && (bits & (bits - 1)) == 0) {
			// Exactly one bit is set, so one letter was found among several channels. That channel
			// is loaded and the others are left out.
			uint32_t slot = 0;
			while((bits & (1u << slot)) == 0) slot++;
			auto it = header.channels.find(*slots[slot]);
			it->data.index = 0;
			format = channel_formats[0][it->data.format];
		} else if(bits == 0x3 || bits == 0x7 || bits == 0xf) {
			// Colour must come as R and G, then B, then A, without gaps. Red with blue alone, or
			// colour together with Z, matches no case and ends in the error below.
			uint32_t count = (bits == 0x3) ? 2 : (bits == 0x7) ? 3 : 4;
			uint32_t pixel_type = header.channels.find(*slots[0])->data.format;
			// The components of a pixel share one type, so a single differing channel cancels the
			// selection.
			for(uint32_t i = 0; i < count; i++) {
				if(header.channels.find(*slots[i])->data.format != pixel_type) pixel_type = Maxu32;
			}
			if(pixel_type != Maxu32) {
				// The index is the component in the image, independent of the channel's place in
				// the file, where A usually comes first.
				for(uint32_t i = 0; i < count; i++) header.channels.find(*slots[i])->data.index = i;
				format = channel_formats[count - 1][pixel_type];
			}
		}
		if(format == FormatUnknown) {
			String list;
			for(auto it = header.channels.begin(); it; ++it) {
				if(!list.empty()) list += ", ";
				list += getFormatName(channel_formats[0][it->data.format]);
				list += " ";
				list += it->key;
			}
			Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported channels: %s\n", list.get());
			return false;
		}

		// offset tables
		uint32_t layers = (identical) ? num_parts : 1;
		// Identical parts become layers and their tables are read one after the other. If the
		// parts differ, just the first part's table is read, so its chunks alone are loaded.
		uint64_t num_offsets = chunk_count * layers;
		// An entry takes 8 bytes. Testing against the remaining bytes first keeps a false chunk
		// count from sizing the array.
		if(num_offsets > stream.getLeft() / 8) {
			Log::print(Log::Error, "ImageStreamEXR::create(): can't read chunk offsets\n");
			return false;
		}
		header.chunk_count = (uint32_t)chunk_count;
		header.offsets.resize((uint32_t)num_offsets, false, true);
		for(uint32_t i = 0; i < num_offsets; i++) header.offsets[i] = stream.readu64(&status);
		if(!status) {
			Log::print(Log::Error, "ImageStreamEXR::create(): can't read chunk offsets\n");
			return false;
		}

		// the pixels of every layer must fit in what the chunks can expand to
		uint64_t pixel_size = getFormatPixelSize(format);
		// A window of 100000x100000 with 8 bytes per pixel would need 80 GB, while 1 MB of
		// remaining data allows about 2 GB, so it is refused before the image is allocated. The
		// constant added at the end leaves room for tiny files.
		if((uint64_t)width * (uint64_t)height * pixel_size * layers > (uint64_t)stream.getLeft() * MaxExpansion + 65536) {
			const Box2i &w = header.data_window;
			Log::printf(Log::Error, "ImageStreamEXR::create(): invalid data window %d %d %d %d\n", w.min[0], w.min[1], w.max[0], w.max[1]);
			return false;
		}

		// The map is a cube when the window is six squares high, such as 256x1536. With other
		// proportions it is loaded as a plain 2D image.
		if((header.flags & HasEnvmap) && header.envmap == EnvmapCube && height == width * 6) {
			return image.create(Image::TypeCube, format, Size((uint32_t)width, (uint32_t)width, 1), layers, flags);
		}
		return image.create(Image::Type2D, format, Size((uint32_t)width, (uint32_t)height, 1), layers, flags);
	}

	/*
	 */
	bool ImageStreamEXR::info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) {
		(void)offset;
		(void)async;
		Header header;
		// The offset table is still read and checked, so a file that is cut off there fails here
		// as well as in load().
		if(!create(stream, header, image, (Image::Flags)(flags | Image::FlagNoAllocate))) {
			Log::print(Log::Error, "ImageStreamEXR::info(): can't create image\n");
			return false;
		}
		return true;
	}

	bool ImageStreamEXR::load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) {
		(void)offset;
		(void)async;
		Header header;
		// The caller's no-allocate flag is dropped because pixels will be stored. Clearing is left
		// to the code below, which knows where it is needed.
		if(!create(stream, header, image, (Image::Flags)((flags & ~Image::FlagNoAllocate) | Image::FlagNoClear))) {
			Log::print(Log::Error, "ImageStreamEXR::load(): can't create image\n");
			return false;
		}

		uint64_t pixel_size = 0;
		// Summed over all channels, also those that aren't stored, because their samples are still
		// in the chunks.
		for(auto it = header.channels.begin(); it; ++it) pixel_size += pixel_sizes[it->data.format];
		bool multi_part = (header.version & VersionMiltiPart) != 0;
		bool tiled = (header.version & VersionTiledImage) != 0;
		uint32_t width = (uint32_t)header.data_window.getWidth();
		uint32_t height = (uint32_t)header.data_window.getHeight();
		size_t stream_size = stream.getSize();

		// Lines and tiles that no chunk covers stay zero. Scanlines whose
		// channels fill every component are cleared only where no chunk
		// landed, whatever the load's outcome; anything else at once.
		uint32_t components = image.getComponents();
		uint32_t component_size = image.getPixelSize() / components;
		uint32_t filled = 0;
		for(auto it = header.channels.begin(); it; ++it) {
			// One bit per component that the file supplies in the right size. An RGBA image that
			// is fully supplied gives 0xF.
			if(it->data.index != Maxu32 && pixel_sizes[it->data.format] == component_size) filled |= 1u << it->data.index;
		}
		// The clearing sits in the destructor so that it runs on every way out of load(),
		// including the error returns in the middle of the chunk loop. It refers to the caller's
		// image, which outlives it.
		struct Uncovered {
			Image &image;
			Array<uint8_t> rows;	// per layer and row: 1 once a chunk landed there
			void mark(uint32_t layer, uint32_t row, uint32_t count) {
				// An empty array means the image was cleared up front, so there is nothing to
				// record.
				if(rows.size()) memset(rows.get() + (size_t)layer * exr_get_rows(image, 0) + row, 1, count);
			}
			~Uncovered() {
				uint32_t num_rows = exr_get_rows(image, 0);
				for(uint32_t i = 0; i < rows.size(); i++) {
					// The flat index is taken apart into layer and row: with 100 rows per layer,
					// entry 250 is row 50 of layer 2.
					if(rows[i] == 0) memset(get_row(image, i / num_rows, 0, i % num_rows), 0, image.getStride(0));
				}
			}
		} uncovered { image, Array<uint8_t>() };
		// The late clearing works on whole rows of level 0, so it suits scanlines without mipmaps
		// whose rows are written completely. Tiles cover just parts of rows.
		if(!tiled && image.getMipmaps() == 1 && filled == (1u << components) - 1) uncovered.rows.resize(image.getLayers() * exr_get_rows(image, 0), (uint8_t)0);
		else memset(image.getData(), 0, image.getDataSize());

		// Declared outside the loop so the buffers are reused from chunk to chunk.
		Array<uint8_t> src, dest;
		PizBuffers piz;
		bool status = true;
		// Chunks may lie in any order in the file, since each states its own place in the image
		// and is reached through its offset.
		for(uint32_t i = 0; i < header.offsets.size(); i++) {
			uint64_t offset = header.offsets[i];
			if(offset >= stream_size || !stream.seek((size_t)offset)) {
				if(tiled) Log::printf(Log::Error, "ImageStreamEXR::load(): can't select %u tile\n", i);
				else Log::printf(Log::Error, "ImageStreamEXR::load(): can't select %u scanline\n", i);
				return false;
			}
			// In a multi-part file a chunk starts with its part number, which is the layer here. A
			// failed read shows up in the status check after the remaining fields.
			uint32_t layer = (multi_part) ? stream.readu32(&status) : 0;

			if(!tiled) {
				int32_t y = stream.readi32(&status);
				uint32_t size = stream.readu32(&status);
				if(!status) {
					Log::printf(Log::Error, "ImageStreamEXR::load(): can't read %u scanline\n", i);
					return false;
				}
				int64_t row = (int64_t)y - header.data_window.min[1];
				uint32_t rows = exr_get_rows(image, 0);
				// A row outside the image leaves 0 lines, which the test below refuses. Otherwise
				// the count is cut at the bottom of the image and at the chunk's height.
				uint64_t lines = (row >= 0 && row < rows) ? rows - row : 0;
				if(lines > scanline_heights[header.compression]) lines = scanline_heights[header.compression];
				uint64_t raw_size = lines * pixel_size * width;
				if(layer >= image.getLayers() || lines == 0 || raw_size > MaxChunkSize) {
					Log::printf(Log::Error, "ImageStreamEXR::load(): invalid %u scanline\n", i);
					return false;
				}
				Placement p;
				p.width = p.num_samples = width;
				p.lines = p.num_lines = (uint32_t)lines;
				p.row = (uint32_t)row;
				// raw lines of a mapped stream are taken where they lie
				const uint8_t *data = stream.getData();
				// Requires the exact raw size, since no decoder checks it on this path. The stream
				// position isn't moved past the data, which is harmless because the next chunk
				// begins with a seek.
				if(data && header.compression == CompressionNone && size == raw_size && size <= stream.getLeft()) {
					set_data(image, header, data + stream.tell(), layer, 0, p);
					uncovered.mark(layer, p.row, p.num_lines);
					continue;
				}
				if(size > stream.getLeft() || (src.resize(size, false, true), stream.read(src.get(), size) != size)) {
					Log::printf(Log::Error, "ImageStreamEXR::load(): can't read %u scanline\n", i);
					return false;
				}
				dest.resize((uint32_t)raw_size, false, true);
				// The buffer is given the expected size beforehand and must still have it
				// afterwards. set_data() computes its reads from the placement and doesn't look at
				// the buffer's length.
				if(!uncompress(dest, src, header, width, (uint32_t)lines, &piz) || dest.size() != raw_size) {
					Log::printf(Log::Error, "ImageStreamEXR::load(): can't uncompress %u scanline\n", i);
					return false;
				}
				set_data(image, header, dest.get(), layer, 0, p);
				uncovered.mark(layer, p.row, p.num_lines);
				continue;
			}

			uint32_t tile_x = stream.readu32(&status);
			uint32_t tile_y = stream.readu32(&status);
			uint32_t level_x = stream.readu32(&status);
			uint32_t level_y = stream.readu32(&status);
			uint32_t size = stream.readu32(&status);
			if(!status) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): can't read %u tile\n", i);
				return false;
			}
			// Ripmap levels shrunk differently along the two axes have no counterpart in the
			// image, nor have levels beyond its chain. They are passed over without an error.
			if(level_x != level_y || level_x >= image.getMipmaps()) continue;
			uint32_t mipmap = level_x;
			// The size of the level in the file, which follows the file's rounding and can differ
			// from the image's.
			uint64_t file_width = get_level_size(width, mipmap, header.tile_round);
			uint64_t file_height = get_level_size(height, mipmap, header.tile_round);
			uint64_t x0 = (uint64_t)tile_x * header.tile_width;
			uint64_t y0 = (uint64_t)tile_y * header.tile_height;
			if(layer >= image.getLayers() || x0 >= file_width || y0 >= file_height) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): invalid %u tile\n", i);
				return false;
			}
			// Tiles at the right and bottom edges are stored cut off: in a level 100 wide, the
			// second tile of 64 holds 36 samples per line.
			uint64_t tile_width = (file_width - x0 < header.tile_width) ? file_width - x0 : header.tile_width;
			uint64_t tile_height = (file_height - y0 < header.tile_height) ? file_height - y0 : header.tile_height;
			uint64_t raw_size = tile_width * tile_height * pixel_size;
			if(raw_size > MaxChunkSize) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): invalid %u tile\n", i);
				return false;
			}
			if(size > stream.getLeft() || (src.resize(size, false, true), stream.read(src.get(), size) != size)) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): can't read %u tile\n", i);
				return false;
			}
			dest.resize((uint32_t)raw_size, false, true);
			if(!uncompress(dest, src, header, (uint32_t)tile_width, (uint32_t)tile_height, &piz) || dest.size() != raw_size) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): can't uncompress %ux%u tile\n", tile_x, tile_y);
				return false;
			}

			// RoundUp levels are one sample larger than the image's: later tiles
			// start one earlier, and a level of one tile loses its last column
			// or its first row
			uint64_t image_width = image.getWidth(mipmap);
			uint64_t image_rows = exr_get_rows(image, mipmap);
			Placement p;
			p.width = (uint32_t)tile_width;
			p.lines = (uint32_t)tile_height;
			uint64_t column = x0, row = y0;
			// A width of 5 rounded up gives 3 in the file and 2 in the image. With tiles 2 wide,
			// tile 1 starts at sample 2 and is stored at column 1.
			if(image_width < file_width && tile_x > 0) column--;
			if(image_rows < file_height) {
				// A single tile can't be moved up, so its first line is dropped instead.
				if(file_height <= header.tile_height) p.skip_lines = 1;
				else if(tile_y > 0) row--;
			}
			// After the shift a tile may have nothing left inside the image; this also keeps the
			// subtractions below from wrapping.
			if(column >= image_width || row >= image_rows || p.skip_lines >= p.lines) continue;
			p.column = (uint32_t)column;
			p.row = (uint32_t)row;
			// Cut to the image's edge: a single tile of 3 samples in a level 2 wide stores two of
			// them.
			p.num_samples = (uint32_t)((image_width - column < tile_width) ? image_width - column : tile_width);
			uint64_t lines = tile_height - p.skip_lines;
			p.num_lines = (uint32_t)((image_rows - row < lines) ? image_rows - row : lines);
			set_data(image, header, dest.get(), layer, mipmap, p);
		}

		return true;
	}

	/*
	 */
	bool ImageStreamEXR::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
		(void)quality;
		PELK_ASSERT(image.isAllocated(), "ImageStreamEXR::save(): image is not allocated");

		// pixel type of the image's components
		uint32_t components = image.getComponents();
		uint32_t pixel_type = Maxu32;
		if(isColorFormat(image.getFormat())) {
			// Finds the pixel type by searching the same table that create() uses to get a format,
			// so a format that is written can be mapped back when it is read.
			for(uint32_t i = 0; i < NumFormats; i++) {
				if(channel_formats[components - 1][i] == image.getFormat()) pixel_type = i;
			}
		}
		if(!image.is2DType() && !image.isCubeType()) {
			Log::printf(Log::Error, "ImageStreamEXR::save(): can't save %s image\n", image.getTypeName());
			return false;
		}
		if(pixel_type == Maxu32) {
			Log::printf(Log::Error, "ImageStreamEXR::save(): can't save %s image\n", getFormatName(image.getFormat()));
			return false;
		}

		Header header;
		uint32_t layers = image.getLayers();
		uint32_t mipmaps = image.getMipmaps();
		// Layers become parts of one file. Mipmaps need tiles, because scanline chunks carry no
		// level number.
		bool multi_part = (layers > 1);
		bool tiled = (mipmaps > 1);
		// With several parts the tile bit stays unset even for tiles; the type string says it, and
		// create() sets the bit from that.
		header.version = (multi_part) ? VersionMiltiPart + 2 : (tiled) ? VersionTiledImage + 2 : 2;
		static const char *const names[] = { "R", "G", "B", "A" };
		// The channel list and the lines from get_data() are both written by walking this
		// container, so their orders agree.
		for(uint32_t i = 0; i < components; i++) {
			Channel channel;
			channel.format = pixel_type;
			channel.index = i;
			header.channels.append(String(names[i]), channel);
		}
		header.compression = (flags & Image::FlagFast) ? CompressionRle : CompressionZip;
		uint32_t width = image.getWidth();
		uint32_t height = exr_get_rows(image, 0);
		uint32_t tile_size = 64;
		if(tiled) {
			header.tile_width = header.tile_height = tile_size;
			header.tile_level = LevelMipmap;
			header.tile_round = RoundDown;
		}
		if(multi_part) header.part_type = (tiled) ? "tiledimage" : "scanlineimage";
		uint64_t chunk_count = 0;
		if(tiled) {
			// Must visit the same levels as the writing loop below, because it decides how much
			// room the offset table gets.
			for(uint64_t w = width, h = height;; w = (w > 1) ? w >> 1 : 1, h = (h > 1) ? h >> 1 : 1) {
				chunk_count += get_tiles(w, h, tile_size, tile_size);
				if(w == 1 && h == 1) break;
			}
		} else {
			chunk_count = ((uint64_t)height + scanline_heights[header.compression] - 1) / scanline_heights[header.compression];
		}
		header.chunk_count = (uint32_t)chunk_count;

		// headers
		auto write_attribute = [&stream](const char *name, const char *type, const void *data, uint32_t size) -> bool {
			// The common form of an attribute: name, type, size and value. The chain stops at the
			// first failed write.
			return stream.writeString(name, '\0') && stream.writeString(type, '\0') && stream.writeu32(size) && stream.write(data, size) == size;
		};
		if(!stream.writeu32(Magic)) {
			Log::printe(Log::Error, "ImageStreamEXR::save(): can't write magic\n");
			return false;
		}
		if(!stream.writeu32(header.version)) {
			Log::printe(Log::Error, "ImageStreamEXR::save(): can't write version\n");
			return false;
		}
		for(uint32_t layer = 0; layer < layers; layer++) {
			Array<uint8_t> channels;
			for(auto it = header.channels.begin(); it; ++it) {
				// One entry is a single letter, its terminating zero and 16 bytes of values, which
				// is why the names above must have one character.
				uint8_t data[18] = {};
				data[0] = (uint8_t)it->key.get()[0];
				// The sample format, then a zero for the linear byte and its padding, then
				// sampling steps of 1 for both axes.
				uint32_t values[4] = { pixel_type, 0, 1, 1 };
				memcpy(data + 2, values, 16);
				channels.append(data, 18);
			}
			channels.append((uint8_t)0);
			// The maximum is included, so a width of 100 is written as 0 to 99.
			int32_t window[4] = { 0, 0, (int32_t)width - 1, (int32_t)height - 1 };
			uint8_t compression = header.compression, line_order = OrderIncreasingY, envmap = EnvmapCube;
			float aspect = 1.0f, center[2] = { 0.0f, 0.0f }, window_width = 1.0f;
			uint8_t tiles[9];
			uint32_t tile_sizes[2] = { tile_size, tile_size };
			memcpy(tiles, tile_sizes, 8);
			tiles[8] = (uint8_t)(RoundDown * 16 + LevelMipmap);
			bool ret = write_attribute("channels", "chlist", channels.get(), channels.size());
			ret = ret && write_attribute("compression", "compression", &compression, 1);
			ret = ret && write_attribute("dataWindow", "box2i", window, 16);
			ret = ret && write_attribute("displayWindow", "box2i", window, 16);
			ret = ret && write_attribute("lineOrder", "lineOrder", &line_order, 1);
			ret = ret && write_attribute("pixelAspectRatio", "float", &aspect, 4);
			ret = ret && write_attribute("screenWindowCenter", "v2f", center, 8);
			ret = ret && write_attribute("screenWindowWidth", "float", &window_width, 4);
			if(tiled) ret = ret && write_attribute("tiles", "tiledesc", tiles, 9);
			if(image.isCubeType()) ret = ret && write_attribute("envmap", "envmap", &envmap, 1);
			if(multi_part) ret = ret && write_attribute("type", "string", header.part_type.get(), header.part_type.size());
			// readers require a distinct name for every part
			String part_name = String::format("layer%u", layer);
			// Stored without a terminating zero, as the attribute's size gives the length.
			if(multi_part) ret = ret && write_attribute("name", "string", part_name.get(), part_name.size());
			ret = ret && write_attribute("chunkCount", "int", &header.chunk_count, 4);
			// Closes the header of one part. The zero after the loop then closes the list of
			// parts; for a single part that later zero is the end of the header itself.
			if(multi_part) ret = ret && stream.writeu8(0);
			if(!ret) {
				Log::printe(Log::Error, "ImageStreamEXR::save(): can't write attributes\n");
				return false;
			}
		}
		if(!stream.writeu8(0)) {
			Log::printe(Log::Error, "ImageStreamEXR::save(): can't write attributes\n");
			return false;
		}

		// offsets written after the chunks
		size_t offsets_position = stream.tell();
		uint64_t num_offsets = chunk_count * layers;
		// Holds the place of the table with zeros, since chunk positions are known just after the
		// data before them has been compressed.
		for(uint64_t i = 0; i < num_offsets; i++) {
			if(!stream.writeu64(0)) {
				Log::printe(Log::Error, "ImageStreamEXR::save(): can't write offsets\n");
				return false;
			}
		}

		// chunks
		uint64_t pixel_size = (uint64_t)pixel_sizes[pixel_type] * components;
		Array<uint8_t> src, dest;
		for(uint32_t layer = 0; layer < layers; layer++) {
			if(!tiled) {
				uint32_t lines_per_chunk = scanline_heights[header.compression];
				for(uint32_t y = 0; y < height; y += lines_per_chunk) {
					// The last chunk holds the lines that remain: 4 when 100 lines are written 16
					// at a time.
					uint32_t lines = (height - y < lines_per_chunk) ? height - y : lines_per_chunk;
					src.resize((uint32_t)(pixel_size * width * lines), false, true);
					get_data(image, header, src.get(), layer, 0, 0, y, width, lines);
					if(!compress(dest, src, header)) {
						Log::print(Log::Error, "ImageStreamEXR::save(): can't compress scanline\n");
						return false;
					}
					// Taken before the part number, because load() seeks here and reads that
					// number first.
					header.offsets.append(stream.tell());
					if((multi_part && !stream.writeu32(layer)) || !stream.writeu32(y) || !stream.writeu32(dest.size()) || stream.write(dest.get(), dest.size()) != dest.size()) {
						Log::printe(Log::Error, "ImageStreamEXR::save(): can't write scanline\n");
						return false;
					}
				}
				continue;
			}
			uint32_t level = 0;
			// The chain runs until both sides are 1, counted over all six faces for a cube. With
			// faces of 4x4 the levels are 4x24, 2x12, 1x6, 1x3 and 1x1; the image has the first
			// three, and get_data() fills the last two with zeros.
			for(uint32_t w = width, h = height;; w = (w > 1) ? w >> 1 : 1, h = (h > 1) ? h >> 1 : 1, level++) {
				for(uint32_t ty = 0; ty * tile_size < h; ty++) {
					for(uint32_t tx = 0; tx * tile_size < w; tx++) {
						// Edge tiles are written at their cut size, which load() works out again
						// from the level and the tile number.
						uint32_t tw = (w - tx * tile_size < tile_size) ? w - tx * tile_size : tile_size;
						uint32_t th = (h - ty * tile_size < tile_size) ? h - ty * tile_size : tile_size;
						src.resize((uint32_t)(pixel_size * tw * th), false, true);
						get_data(image, header, src.get(), layer, level, tx * tile_size, ty * tile_size, tw, th);
						if(!compress(dest, src, header)) {
							Log::print(Log::Error, "ImageStreamEXR::save(): can't compress tile\n");
							return false;
						}
						header.offsets.append(stream.tell());
						bool ret = (!multi_part || stream.writeu32(layer));
						// The level is written twice, once per axis, because a mipmap shrinks both
						// together; load() passes over tiles where the two differ.
						ret = ret && stream.writeu32(tx) && stream.writeu32(ty) && stream.writeu32(level) && stream.writeu32(level);
						ret = ret && stream.writeu32(dest.size()) && stream.write(dest.get(), dest.size()) == dest.size();
						if(!ret) {
							Log::printe(Log::Error, "ImageStreamEXR::save(): can't write tile\n");
							return false;
						}
					}
				}
				if(w == 1 && h == 1) break;
			}
		}

		// The reserved space fits exactly this many entries. One more would overwrite the first
		// chunk, and one fewer would leave a zero offset.
		if(header.offsets.size() != num_offsets) {
			Log::print(Log::Error, "ImageStreamEXR::save(): can't create offsets\n");
			return false;
		}
		// The positions replace the zeros in the order in which the chunks were written: layer by
		// layer, then level by level, and by rows within a level.
		if(!stream.seek(offsets_position) || stream.write(header.offsets.get(), (size_t)num_offsets * 8) != num_offsets * 8 || !stream.seekBack(0)) {
			Log::printe(Log::Error, "ImageStreamEXR::save(): can't write offsets\n");
			return false;
		}
		return true;
	}

} // namespace Pelk
