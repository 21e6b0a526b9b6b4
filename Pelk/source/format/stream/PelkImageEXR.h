// OpenEXR files: single-part and multi-part, scan-line and tiled (single,
// mipmap and ripmap levels), cube environment maps; HALF, FLOAT and UINT
// channels compressed with NONE, RLE, ZIPS, ZIP, PIZ or PXR24. Saved as
// scan-line files (tiled for mipmaps, multi-part for layers) with ZIP or RLE.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkMap.h>
#include <core/PelkString.h>
#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamEXR : public ImageStream {
	public:
		enum : uint32_t {
			Magic = 20000630,
		};

		enum : uint32_t {
			CompressionNone = 0,
			CompressionRle,
			CompressionZips,
			CompressionZip,
			CompressionPiz,
			CompressionPxr24,
			CompressionB44,
			CompressionB44A,
			CompressionDwaA,
			CompressionDwaB,
			NumCompressions,
		};

		enum : uint32_t {
			FormatUInt = 0,
			FormatHalf,
			FormatFloat,
			NumFormats,
		};

		enum : uint32_t {
			VersionTiledImage = 512,
			VersionLongNames = 1024,
			VersionDeepData = 2048,
			VersionMiltiPart = 4096,
		};

		enum : uint32_t {
			HasChannels = 1 << 0,
			HasCompression = 1 << 1,
			HasDataWindow = 1 << 2,
			HasDisplayWindow = 1 << 3,
			HasLineOrder = 1 << 4,
			HasPixelAspect = 1 << 5,
			HasWindowCenter = 1 << 6,
			HasWindowWidth = 1 << 7,
			HasTiles = 1 << 8,
			HasEnvmap = 1 << 9,
			HasPartType = 1 << 10,
			HasChunkCount = 1 << 11,
		};

		enum : uint32_t {
			LevelSingle = 0,
			LevelMipmap,
			LevelRipmap,
		};

		enum : uint32_t {
			RoundDown = 0,
			RoundUp,
		};

		enum : uint32_t {
			EnvmapLatLong = 0,
			EnvmapCube,
		};

		enum : uint32_t {
			OrderIncreasingY = 0,
			OrderDecreasingY,
			OrderRandomY,
		};

		// PIZ: bitmap of the 65536 16-bit values, code table of the values and
		// the run-length symbol, direct lookup of 14-bit code prefixes
		enum : uint32_t {
			BitmapSize = 8192,
			HuffmanEncSize = 65537,
			HuffmanDecBits = 14,
			HuffmanDecSize = 1 << HuffmanDecBits,
			HuffmanDecMask = HuffmanDecSize - 1,
			HuffmanFastBits = 12,
			HuffmanEncBits = 16,
		};

		static const char *const compression_names[NumCompressions];
		static const uint32_t pixel_sizes[NumFormats];
		static const uint32_t scanline_heights[NumCompressions];
		static const Format channel_formats[4][NumFormats];

		struct Channel {
			uint32_t format = FormatHalf;
			uint8_t linear = 0;
			uint32_t sampling[2] = { 1, 1 };
			uint32_t index = Maxu32;	// image component, Maxu32 when not loaded
		};

		struct Box2i {
			int32_t min[2] = { 0, 0 };
			int32_t max[2] = { 0, 0 };
			int64_t getWidth() const { return (int64_t)max[0] - min[0] + 1; }
			int64_t getHeight() const { return (int64_t)max[1] - min[1] + 1; }
		};

		struct Header {
			uint32_t version = 0;
			uint32_t flags = 0;
			Map<String, Channel> channels;
			uint8_t compression = CompressionNone;
			Box2i data_window;
			Box2i display_window;
			uint8_t line_order = OrderIncreasingY;
			float pixel_aspect = 1.0f;
			float window_center[2] = { 0.0f, 0.0f };
			float window_width = 1.0f;
			uint32_t tile_width = 0;
			uint32_t tile_height = 0;
			uint8_t tile_level = LevelSingle;
			uint8_t tile_round = RoundDown;
			uint8_t envmap = EnvmapLatLong;
			String part_type;
			uint32_t chunk_count = 0;
			Array<uint64_t> offsets;
		};

		/// Buffers of PIZ decoding, kept from chunk to chunk by a load. A table
		/// entry of a 14-bit prefix is a short code (length | symbol << 6), the
		/// count of the long codes under the prefix (count << 6), or 0.
		struct PizBuffers {
			Array<uint16_t> values;
			Array<uint16_t> lut;
			Array<uint64_t> codes;			// per symbol: code << 6 | length
			Array<uint32_t> coded;			// the symbols with a code, in order
			Array<uint32_t> table;
			Array<uint32_t> fast;			// codes up to 12 bits of the table
			Array<uint32_t> long_first;		// per prefix: its first long code
			Array<uint32_t> long_symbols;
		};

		ImageStreamEXR(const char *name, uint32_t magic);

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		/// Reads the headers and the offset tables and creates the image.
		static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

		/// Chunk data to raw lines: dest sized to the raw size by the caller.
		static bool uncompress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t height, PizBuffers *buffers = nullptr);
		/// Raw lines to chunk data; src may lose its contents.
		static bool compress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header);

		static bool huffman_decode(uint16_t *d, const uint16_t *d_end, const uint8_t *s, const uint8_t *s_end, PizBuffers &buffers);
		static void wavelet_decode(uint16_t *d, uint32_t width, uint32_t height, uint32_t pixel_size, uint32_t value);
		static void wavelet14_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b);
		static void wavelet16_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b);
	};

	/// The registered format object.
	extern ImageStreamEXR image_stream_exr;

} // namespace Pelk
