// TIFF files, classic and BigTIFF, in either byte order: strips or tiles,
// uncompressed, LZW, JPEG, Deflate, PackBits or SGI log, with a full mipmap
// chain taken from halving directories. Saved as little-endian classic files
// with one Deflate (or raw) strip per directory, one directory per level.
#pragma once

#include <core/PelkArray.h>
#include <foundation/PelkImageStream.h>

namespace Pelk {

	class ImageStreamTIFF : public ImageStream {
	public:
		ImageStreamTIFF();

		bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t offset, Async *async) override;
		bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;

		enum : uint32_t {
			Magic0 = 0x2A004D4D,		// "MM", 0, '*': classic, big-endian
			Magic1 = 0x002A4949,		// "II", '*', 0: classic, little-endian
			Magic2 = 0x2B004D4D,		// "MM", 0, '+': BigTIFF, big-endian
			Magic3 = 0x002B4949,		// "II", '+', 0: BigTIFF, little-endian
		};

		enum Tag : uint32_t {
			TagImageWidth = 256,
			TagImageHeight = 257,
			TagBitsPerSample = 258,
			TagCompression = 259,
			TagPhotometric = 262,
			TagStripOffsets = 273,
			TagOrientation = 274,
			TagSamplesPerPixel = 277,
			TagRowsPerStrip = 278,
			TagStripSizes = 279,
			TagXResolution = 282,
			TagYResolution = 283,
			TagConfiguration = 284,
			TagResolutionUnit = 296,
			TagPredictor = 317,
			TagColorMap = 320,
			TagTileWidth = 322,
			TagTileHeight = 323,
			TagTileOffsets = 324,
			TagTileSizes = 325,
			TagExtraSamples = 338,
			TagSampleFormat = 339,
			TagJPEGTables = 347,
			TagJPEGProc = 512,
			TagModelScale = 33550,
			TagModelMatrix = 33920,
			TagModelPoint = 33922,
			TagEXIFInfo = 34665,
			TagGPSInfo = 34853,
		};

		enum : uint32_t {
			HasImageWidth = 0x1,
			HasImageHeight = 0x2,
			HasTileWidth = 0x4,
			HasTileHeight = 0x8,
			HasRowsPerStrip = 0x10,
			HasPredictor = 0x20,
			HasCompression = 0x40,
			HasPhotometric = 0x80,
			HasOrientation = 0x100,
			HasConfiguration = 0x200,
			HasSamplesPerPixel = 0x400,
			HasResolutionUnit = 0x800,
			HasXResolution = 0x1000,
			HasYResolution = 0x2000,
			HasBitsPerSample = 0x4000,
			HasSampleFormat = 0x8000,
			HasColorMap = 0x10000,
			HasStripOffsets = 0x20000,
			HasStripSizes = 0x40000,
			HasTileOffsets = 0x80000,
			HasTileSizes = 0x100000,
			HasJPEGTables = 0x200000,
			HasJPEGProc = 0x400000,
			HasModelScale = 0x800000,
			HasModelPoint = 0x1000000,
			HasModelMatrix = 0x2000000,
		};

		enum : uint32_t {
			PhotometricBlack = 0,		// zero is white
			PhotometricWhite = 1,		// zero is black
			PhotometricRGB = 2,
			PhotometricPalette = 3,
			PhotometricMask = 4,
			PhotometricCMYK = 5,
			PhotometricYCbCr = 6,
			PhotometricCIELab = 8,
			PhotometricLOGL = 32844,
			PhotometricLOGLuv = 32845,
		};

		enum : uint32_t {
			ConfigurationChunky = 1,
			ConfigurationPlanar = 2,
		};

		enum : uint32_t {
			CompressionNone = 1,
			CompressionITU = 2,
			CompressionITU4 = 3,
			CompressionITU6 = 4,
			CompressionLZW = 5,
			CompressionJPEG6 = 6,
			CompressionJPEG7 = 7,
			CompressionZIP = 8,
			CompressionRLE = 32773,
			CompressionLOG = 34676,
		};

		enum : uint32_t {
			SampleUInt = 1,
			SampleSInt = 2,
			SampleFloat = 3,
			SampleUndefined = 4,
		};

		enum : uint32_t {
			TypeByte = 1,
			TypeAscii = 2,
			TypeShort = 3,
			TypeLong = 4,
			TypeRational = 5,
			TypeSByte = 6,
			TypeUndefined = 7,
			TypeSShort = 8,
			TypeSLong = 9,
			TypeSRational = 10,
			TypeFloat = 11,
			TypeDouble = 12,
			TypeOffset = 13,
			TypeLong8 = 16,
			TypeSLong8 = 17,
			TypeOffset8 = 18,
		};

		enum : uint32_t {
			JPEGProcBaseline = 1,
			JPEGProcLossless = 14,
		};

		enum : uint32_t {
			PredictorNone = 1,
			PredictorHorizontal = 2,
			PredictorFloat = 3,
		};

		enum : uint32_t {
			ResolutionNone = 1,
			ResolutionInch = 2,
			ResolutionCm = 3,
		};

		enum : uint32_t {
			JPEGSoi = 0xD8,
			JPEGSos = 0xDA,
			JPEGEoi = 0xD9,
		};

		enum : uint32_t {
			LZWNumCodes = 4096,
			LZWCodeClear = 256,
			LZWCodeEnd = 257,
			LZWCodeFirst = 258,
			LZWMinBits = 9,
			LZWMaxBits = 12,
		};

		/// Directories read before the chain is cut with a Warning.
		static constexpr uint32_t MaxDirectories = 1024;
		/// Largest strip or tile, decoded, and largest saved file.
		static constexpr uint64_t MaxDataSize = 0xFFFFFFFFull;

		/// One image file directory.
		struct Header {
			uint32_t magic = 0;
			uint32_t width = 0;
			uint32_t height = 0;
			uint32_t tile_width = 0;
			uint32_t tile_height = 0;
			uint32_t rows_per_strip = 0;
			uint32_t predictor = PredictorNone;
			uint32_t compression = CompressionNone;
			uint32_t photometric = 0xFFFF;
			uint32_t orientation = 1;
			uint32_t configuration = ConfigurationChunky;
			uint32_t samples_per_pixel = 0;
			uint32_t resolution_unit = ResolutionInch;
			uint32_t resolution_x[2] = { 0, 0 };
			uint32_t resolution_y[2] = { 0, 0 };
			Array<uint32_t> bits_per_sample;
			Array<uint32_t> sample_format;
			Array<uint32_t> color_map;
			Array<uint64_t> data_offsets;
			Array<uint32_t> data_sizes;
			Array<uint8_t> jpeg_tables;
			Array<double> model_scale;
			Array<double> model_point;
			Array<double> model_matrix;
			StringStack<64> meta_info;
			StringStack<64> exif_info;
			StringStack<64> gps_info;
			uint32_t jpeg_proc = 0;
			uint32_t flags = 0;
			bool swap = false;
		};

		static const char *get_compression_name(uint32_t value);
		static const char *get_photometric_name(uint32_t value);

		/// Image formats by channels (rows of 1, 2, 3, 4 and more), sample
		/// bits (8, 16, 32) and sample format (unsigned, signed, float).
		static const Format sample_formats[36];

		/// Reads every directory into headers and creates the image of the first.
		static bool create(Stream &stream, Array<Header> &headers, Image &image, Image::Flags flags);

		/// Decodes one strip or tile of width x height pixels into dest, which
		/// the caller sizes to the decoded bytes; src may give up its storage.
		static bool uncompress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t height);
		static bool lzw_decode(Array<uint8_t> &dest, const Array<uint8_t> &src);
		static bool jpeg_decode(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header);
		static bool log_decode(Array<uint8_t> &dest, const Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t height);

		/// Writes a decoded block of width x height pixels with its top-left
		/// pixel at (x, y) into the level and layer of slice; plane is the
		/// sample of a planar block (0 for chunky data).
		static bool set_data(Image &image, uint32_t plane, const Slice &slice, Array<uint8_t> &src, const Header &header, uint32_t x, uint32_t y, uint32_t width, uint32_t height);

	private:
		static bool read_data(Stream &stream, const Array<Header> &headers, Image &image);
	};

	/// The registered format object.
	extern ImageStreamTIFF image_stream_tiff;

} // namespace Pelk
