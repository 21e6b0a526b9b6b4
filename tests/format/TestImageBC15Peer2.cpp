// BC1 to BC5 coder against two more peers: the blocks of nvcompress and of
// ImageMagick's DDS writer decode as nvdecompress and ImageMagick decode them,
// and nvdecompress reads our blocks as we do. Interpolated entries round
// differently by 1 at most (endpoints and indices are exact), so the largest
// difference is 1 and the differing values are counted. The tests skip when
// a peer is not installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC15.h>

using namespace Pelk;

namespace {

	using Bytes = std::vector<uint8_t>;

	// Tests ask this before they run a peer and skip when it answers no. access() doesn't search
	// PATH, so the program paths below are absolute.
	bool has_program(const char *path) { return (access(path, X_OK) == 0); }

	std::string temp_path(const char *name) {
		// The process id keeps test processes that run at the same time apart. Within one process
		// the names repeat for every format, so each round removes its files.
		return std::string(testing::TempDir()) + "TestImageBC15Peer2." + std::to_string(getpid()) + "." + name;
	}

	bool write_file(const std::string &name, const Bytes &bytes) {
		FILE *f = fopen(name.c_str(), "wb");
		if(f == nullptr) return false;
		bool ret = (fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
		// fclose comes first in the condition so that the file is closed even after a short write.
		// It also flushes the buffer, so its result can show a write that failed late.
		return (fclose(f) == 0 && ret);
	}

	// A file that can't be opened gives the same empty result as an empty file; callers find out
	// from the size checks that follow.
	Bytes read_file(const std::string &name) {
		Bytes ret;
		FILE *f = fopen(name.c_str(), "rb");
		if(f == nullptr) return ret;
		uint8_t buffer[4096];
		for(size_t size; (size = fread(buffer, 1, sizeof(buffer), f)) > 0;) ret.insert(ret.end(), buffer, buffer + size);
		fclose(f);
		return ret;
	}

	bool run(const std::string &command) {
		// The peer's output is dropped, and only an exit status of 0 counts as success.
		return (system((command + " > /dev/null 2>&1").c_str()) == 0);
	}

	void put_u16(Bytes &d, uint32_t v) { d.push_back((uint8_t)v); d.push_back((uint8_t)(v >> 8)); }
	void put_u32(Bytes &d, uint32_t v) { for(uint32_t i = 0; i < 4; i++) d.push_back((uint8_t)(v >> (8 * i))); }
	uint32_t get_u32(const uint8_t *s) { return s[0] | (s[1] << 8) | (s[2] << 16) | ((uint32_t)s[3] << 24); }

	// an RGBA image as a 32-bit top-down TGA file
	Bytes make_tga(const Image &rgba) {
		Bytes ret = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
		put_u16(ret, rgba.getWidth());
		put_u16(ret, rgba.getHeight());
		ret.push_back(32);
		ret.push_back(0x28);
		// TGA stores blue first, so red and blue swap places here, and read_tga swaps them back.
		for(size_t i = 0; i < rgba.getDataSize(); i += 4) {
			const uint8_t *p = rgba.getData() + i;
			ret.insert(ret.end(), { p[2], p[1], p[0], p[3] });
		}
		return ret;
	}

	// the RGBA pixels of an uncompressed TGA file, rows from the top
	Bytes read_tga(const Bytes &file, uint32_t width, uint32_t height) {
		// The size test comes first because the other conditions read header bytes up to 15. Any
		// mismatch gives an empty result, which can't pass for pixels.
		if(file.size() < 18 || file[2] != 2 || (uint32_t)(file[12] | (file[13] << 8)) != width || (uint32_t)(file[14] | (file[15] << 8)) != height) return {};
		uint32_t size = file[16] / 8;
		if(size != 3 && size != 4) return {};
		bool top = (file[17] & 0x20) != 0;
		// Byte 0 is the length of an optional text field between the 18 header bytes and the
		// pixels. It is often 0, but a peer may fill it.
		size_t offset = 18 + file[0];
		if(file.size() < offset + (size_t)width * height * size) return {};
		Bytes ret((size_t)width * height * 4);
		for(uint32_t y = 0; y < height; y++) {
			// Files without the top bit store the bottom row first. With a height of 24, output
			// row 0 then comes from stored row 23.
			const uint8_t *row = file.data() + offset + (size_t)((top) ? y : height - 1 - y) * width * size;
			for(uint32_t x = 0; x < width; x++) {
				const uint8_t *s = row + x * size;
				uint8_t *d = ret.data() + ((size_t)y * width + x) * 4;
				d[0] = s[2];
				d[1] = s[1];
				d[2] = s[0];
				// A 24-bit file has no alpha, so its pixels become opaque.
				d[3] = (size == 4) ? s[3] : 255;
			}
		}
		return ret;
	}

	// a DDS file of one level of blocks with a four-character code
	Bytes make_dds(const Image &blocks, const char *fourcc) {
		Bytes ret = { 'D', 'D', 'S', ' ' };
		put_u32(ret, 124);
		put_u32(ret, 0x81007);
		put_u32(ret, blocks.getHeight());
		put_u32(ret, blocks.getWidth());
		put_u32(ret, (uint32_t)blocks.getDataSize());
		// With the 4 bytes of magic and five values before them, these zeros fill bytes 24 to 75.
		// That puts the four-character code at byte 84 and the blocks at byte 128, the same
		// offsets that read_dds uses.
		for(uint32_t i = 0; i < 13; i++) put_u32(ret, 0);
		put_u32(ret, 32);
		put_u32(ret, 4);
		ret.insert(ret.end(), fourcc, fourcc + 4);
		for(uint32_t i = 0; i < 5; i++) put_u32(ret, 0);
		put_u32(ret, 0x1000);
		for(uint32_t i = 0; i < 4; i++) put_u32(ret, 0);
		ret.insert(ret.end(), blocks.getData(), blocks.getData() + blocks.getDataSize());
		return ret;
	}

	// the first level's blocks of a peer's DDS file, checked against the expected code
	Image read_dds(const Bytes &file, Format format, const char *fourcc, uint32_t width, uint32_t height) {
		// Every failure returns an image without storage, so callers test isAllocated(). Levels
		// after the first are ignored.
		Image ret;
		if(file.size() < 128 || memcmp(file.data(), "DDS ", 4) != 0 || memcmp(file.data() + 84, fourcc, 4) != 0) return ret;
		if(get_u32(file.data() + 12) != height || get_u32(file.data() + 16) != width) return ret;
		// The expected data size is known only once the image exists. By then ret is allocated, so
		// a file that is too short must return a fresh empty image instead of ret.
		if(!ret.create2D(format, width, height) || file.size() < 128 + ret.getDataSize()) return Image();
		memcpy(ret.getData(), file.data() + 128, ret.getDataSize());
		return ret;
	}

	// smooth colours with noise and an alpha of several levels, or of two for one-bit alpha
	Image make_source(uint32_t width, uint32_t height, uint32_t seed, bool binary_alpha) {
		Image ret;
		EXPECT_TRUE(ret.create2D(FormatRGBAu8n, width, height));
		// The values depend only on the seed, the size and the alpha kind, so a failure repeats
		// with the same pixels.
		uint32_t state = seed * 2654435761u + 1;
		uint8_t *d = ret.getData();
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				for(uint32_t c = 0; c < 4; c++) {
					state = state * 1664525u + 1013904223u;
					// The noise is the top three bits of the state, 0 to 7, as the low bits of
					// such a generator repeat after short periods.
					uint32_t value = (x * 9 + y * (c + 2) * 5 + c * 60) % 250 + (state >> 29);
					// Alpha replaces a value that was already drawn, so both alpha kinds get the
					// same colours from one seed. In the two-level case x = 0, y = 0 gives 0 and x
					// = 3, y = 0 gives 255.
					if(c == 3) value = (binary_alpha) ? (((x / 3 + y / 2) % 5) ? 255 : 0) : (x * 7 + y * 5) % 256;
					*d++ = (uint8_t)value;
				}
			}
		}
		return ret;
	}

	// compares the given channels of our RGBA pixels with the peer's, as the rounding rules allow
	void compare(const Image &ours, const Bytes &peer, const char *channels, const char *what) {
		ASSERT_EQ(ours.getFormat(), FormatRGBAu8n);
		// This also catches a peer that failed and returned no pixels. A failed assertion here
		// leaves only this function, and the calling test goes on.
		ASSERT_EQ(ours.getDataSize(), peer.size());
		int32_t largest = 0;
		size_t num_different = 0, num_values = 0;
		for(size_t p = 0; p < peer.size(); p += 4) {
			for(const char *c = channels; *c; c++) {
				// The letter's position is its byte within the pixel, so "g" reads byte 1.
				// Channels that aren't listed are neither compared nor counted.
				uint32_t k = (uint32_t)(strchr("rgba", *c) - "rgba");
				int32_t d = std::abs((int32_t)ours.getData()[p + k] - peer[p + k]);
				largest = std::max(largest, d);
				num_different += (d != 0);
				num_values++;
			}
		}
		EXPECT_LE(largest, 1);
		// The bound catches a decoder that is off by 1 nearly everywhere, which the largest
		// difference alone would let through. For 32 x 24 pixels and four channels it is 1536 of
		// 3072 values.
		EXPECT_LE(num_different, num_values / 2);
		printf("%s: %zu of %zu values differ by 1\n", what, num_different, num_values);
	}

	// our pixels of a block image in RGBA, one channel blocks spread as the peers do
	Image decode_rgba(const Image &blocks) {
		// With FormatUnknown the coder picks the pixel format, and the copy below widens whatever
		// has fewer than four channels.
		Image pixels = image_coder_bc15.decode(FormatUnknown, blocks, Image::FlagNone, nullptr);
		if(pixels.getFormat() == FormatRGBAu8n) return pixels;
		Image ret;
		EXPECT_TRUE(ret.create2D(FormatRGBAu8n, pixels.getWidth(), pixels.getHeight()));
		uint32_t components = pixels.getComponents();
		for(size_t i = 0; i < (size_t)pixels.getWidth() * pixels.getHeight(); i++) {
			const uint8_t *s = pixels.getData() + i * components;
			uint8_t *d = ret.getData() + i * 4;
			d[0] = s[0];
			d[1] = (components > 1) ? s[1] : s[0];
			// One channel is repeated into green and blue, while two channels leave blue at 0.
			d[2] = (components > 2) ? s[2] : (components == 1) ? s[0] : 0;
			d[3] = 255;
		}
		return ret;
	}

	// the formats the peers write, and the channels their decoders give
	struct Peer { const char *option; Format format; const char *fourcc; const char *channels; bool binary_alpha; };
	// Both BC1 rows share a format and a code. They differ in the source's alpha and in whether
	// alpha is compared: "-bc1" gets an alpha of many levels that one bit can't hold, so only its
	// colours count.
	const Peer peers[] = {
		{ "-bc1", FormatBC1RGBAu8n, "DXT1", "rgb", false },
		{ "-bc1a", FormatBC1RGBAu8n, "DXT1", "rgba", true },
		{ "-bc2", FormatBC2RGBAu8n, "DXT3", "rgba", false },
		{ "-bc3", FormatBC3RGBAu8n, "DXT5", "rgba", false },
		{ "-bc4", FormatBC4Ru8n, "ATI1", "r", false },
		{ "-bc5", FormatBC5RGu8n, "ATI2", "rg", false },
	};

	const char *nvcompress = "/usr/bin/nvcompress";
	const char *nvdecompress = "/usr/bin/nvdecompress";
	const char *convert = "/usr/bin/convert";

	// nvdecompress's pixels of a DDS file
	Bytes nv_decode(const std::string &dds, uint32_t width, uint32_t height) {
		// The decoder is given no output name; its result is expected beside the input with the
		// last three letters changed, so dds must end in a three-letter extension.
		std::string tga = dds.substr(0, dds.size() - 3) + "tga";
		Bytes ret;
		if(run(std::string(nvdecompress) + " " + dds)) ret = read_tga(read_file(tga), width, height);
		// The output goes even when the run failed. The next format uses the same name and size,
		// so a leftover file would pass for its result.
		unlink(tga.c_str());
		return ret;
	}

} // namespace

TEST(ImageBC15Peer2Test, NvcompressBlocks) {
	if(!has_program(nvcompress) || !has_program(nvdecompress)) GTEST_SKIP() << "no libnvtt-bin";
	constexpr uint32_t width = 32, height = 24;
	for(const Peer &p : peers) {
		SCOPED_TRACE(p.option);
		Image source = make_source(width, height, 3, p.binary_alpha);
		// The decoder's output will be nv.tga, so it can't overwrite or remove source.tga.
		std::string tga = temp_path("source.tga"), dds = temp_path("nv.dds");
		ASSERT_TRUE(write_file(tga, make_tga(source)));
		ASSERT_TRUE(run(std::string(nvcompress) + " -nomips " + p.option + " " + tga + " " + dds));
		Image blocks = read_dds(read_file(dds), p.format, p.fourcc, width, height);
		ASSERT_TRUE(blocks.isAllocated());
		Bytes peer = nv_decode(dds, width, height);
		unlink(tga.c_str());
		unlink(dds.c_str());
		ASSERT_FALSE(peer.empty());
		// Both sides decode the same blocks, so the encoder's loss doesn't count here, only
		// differences between the decoders.
		compare(decode_rgba(blocks), peer, p.channels, (std::string("nvcompress ") + p.option).c_str());
	}
}

TEST(ImageBC15Peer2Test, OurBlocksInNvdecompress) {
	if(!has_program(nvdecompress)) GTEST_SKIP() << "no libnvtt-bin";
	constexpr uint32_t width = 36, height = 20;
	Async pool;
	ASSERT_TRUE(pool.init(4, 1024 * 1024));
	for(const Peer &p : peers) {
		SCOPED_TRACE(p.option);
		Image source = make_source(width, height, 5, p.binary_alpha);
		// The BC4 and BC5 encoders get just the one or two channels they store, so the RGBA source
		// is converted first.
		Format src = (p.format == FormatBC4Ru8n) ? FormatRu8n : (p.format == FormatBC5RGu8n) ? FormatRGu8n : FormatRGBAu8n;
		Image pixels = source.toFormat(src);
		ASSERT_EQ(pixels.getFormat(), src);
		Image blocks = image_coder_bc15.encode(p.format, pixels, Image::FlagNone, &pool);
		ASSERT_EQ(blocks.getFormat(), p.format);
		std::string dds = temp_path("ours.dds");
		ASSERT_TRUE(write_file(dds, make_dds(blocks, p.fourcc)));
		Bytes peer = nv_decode(dds, width, height);
		unlink(dds.c_str());
		ASSERT_FALSE(peer.empty());
		compare(decode_rgba(blocks), peer, p.channels, (std::string("ours in nvdecompress ") + p.option).c_str());
	}
}

TEST(ImageBC15Peer2Test, ImageMagickBlocks) {
	if(!has_program(convert)) GTEST_SKIP() << "no imagemagick";
	constexpr uint32_t width = 32, height = 16;
	// The dxt1 case leaves alpha out, since the source's alpha has many levels and BC1 holds one
	// bit.
	struct Case { const char *compression; Format format; const char *fourcc; const char *channels; } cases[] = {
		{ "dxt1", FormatBC1RGBAu8n, "DXT1", "rgb" },
		{ "dxt5", FormatBC3RGBAu8n, "DXT5", "rgba" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.compression);
		Image source = make_source(width, height, 7, false);
		std::string tga = temp_path("source.tga"), dds = temp_path("im.dds"), raw = temp_path("im.raw");
		ASSERT_TRUE(write_file(tga, make_tga(source)));
		ASSERT_TRUE(run(std::string(convert) + " " + tga + " -define dds:compression=" + c.compression + " -define dds:mipmaps=0 " + dds));
		Image blocks = read_dds(read_file(dds), c.format, c.fourcc, width, height);
		ASSERT_TRUE(blocks.isAllocated());
		// ImageMagick's own decoder, and nvdecompress when it is there
		ASSERT_TRUE(run(std::string(convert) + " " + dds + " -depth 8 rgba:" + raw));
		// The raw file has no header to check. Its size must be 32 * 16 * 4 = 2048 bytes, which
		// compare verifies against our image.
		Bytes peer = read_file(raw);
		Image ours = decode_rgba(blocks);
		compare(ours, peer, c.channels, (std::string("ImageMagick ") + c.compression).c_str());
		// The second decoder reads the same DDS file, so the file has to stay until after this
		// call.
		if(has_program(nvdecompress)) compare(ours, nv_decode(dds, width, height), c.channels, (std::string("ImageMagick ") + c.compression + " in nvdecompress").c_str());
		unlink(tga.c_str());
		unlink(dds.c_str());
		unlink(raw.c_str());
	}
}
