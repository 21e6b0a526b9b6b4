// Reader of TIFF-structured tag directories (the EXIF block of a JPEG file,
// the EXIF and GPS directories of a TIFF file) into metadata text, and the
// writer of that text: an XML declaration, a <meta> element, and one child
// element per item, indented by one tab per depth, in directory order.
#pragma once

#include <core/PelkString.h>

namespace Pelk {

	class Stream;

	class Exif {

		public:

			struct Tag {
				const char *name;		// null ends a table
				uint16_t id;
				uint16_t type;			// usual value type
				uint16_t count;			// usual value count
			};

			// first four bytes of a block, read as a little-endian number
			enum : uint32_t {
				TIFFMagic0 = 0x2A004D4D,	// "MM", 0, '*': big-endian
				TIFFMagic1 = 0x002A4949,	// "II", '*', 0: little-endian
			};

			enum : uint16_t {
				TagEXIFInfo = 34665,
				TagGPSInfo = 34853,
				TagMakerNote = 37500,
			};

			enum : uint16_t {
				TypeUnknown = 0,
				TypeByte = 1,
				TypeAscii = 2,
				TypeShort = 3,
				TypeLong = 4,
				TypeRational = 5,
				TypeUndefined = 7,
				TypeSRational = 10,
			};

			/// Sub-directories deeper than this below the first are not followed.
			static constexpr uint32_t MaxDepth = 4;

			static const Tag exif_tags[];
			static const Tag gps_tags[];
			static const Tag canon_tags[];

			/// Reads a TIFF header at the stream's position, whose stream offset
			/// is offset (directory offsets are relative to it), and appends the
			/// tags of its first directory to dest, each line indented by depth tabs.
			static bool readTIFF(Stream &stream, size_t offset, uint32_t depth, String &dest);

			/// One directory at the stream's position with exif_tags or gps_tags.
			static bool readEXIF(Stream &stream, bool swap, size_t offset, uint32_t depth, String &dest);
			static bool readGPS(Stream &stream, bool swap, size_t offset, uint32_t depth, String &dest);

			/// One directory at the stream's position; swap is set for big-endian data.
			static bool read_tags(Stream &stream, bool swap, size_t offset, uint32_t depth, const Tag *tags, String &dest);

			// metadata text writer

			/// The whole metadata text around body (lines already indented for
			/// depth 1): the declaration, "<meta>", body, "</meta>"; empty for an empty body.
			static String getMetaInfo(const String &body);
			/// depth tabs, "<name>", value as it is, "</name>", a line end.
			static void writeElement(String &dest, uint32_t depth, const char *name, const String &value);
			/// depth tabs, "<name>" and a line end; closeElement writes "</name>".
			static void openElement(String &dest, uint32_t depth, const char *name);
			static void closeElement(String &dest, uint32_t depth, const char *name);
			/// Appends text with '&', '<' and '>' written as entities.
			static void writeText(String &dest, const char *text, size_t length);
	};

} // namespace Pelk
