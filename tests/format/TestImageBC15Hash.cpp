// BC1 to BC5 encoder: the exact bytes of every block format, with and without
// FlagFast and FlagPerceptual, over gradients, noise and real textures, held
// as one FNV-1a hash per format and flag set. Any change of a chosen endpoint
// or index changes a hash; the same hashes must come out with every pool size
// and on every processor.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkAsync.h>
#include <format/coder/PelkImageBC15.h>

#include <NorvaneTestLog.h>

using namespace Pelk;

namespace {

	// RGBA pixels of one source, width x height
	struct Source {
		std::string name;
		uint32_t width = 0;
		uint32_t height = 0;
		std::vector<uint8_t> rgba;
	};

	uint64_t fnv1a(uint64_t hash, const uint8_t *data, size_t size) {
		for(size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 0x100000001b3ull;
		return hash;
	}

	// edge blocks on both sides: neither side is a multiple of 4
	constexpr uint32_t Width = 42;
	constexpr uint32_t Height = 38;

	Source gradient() {
		Source ret = { "gradient", Width, Height, {} };
		for(uint32_t y = 0; y < Height; y++) {
			for(uint32_t x = 0; x < Width; x++) {
				ret.rgba.push_back((uint8_t)(x * 6));
				ret.rgba.push_back((uint8_t)(y * 6 + x));
				ret.rgba.push_back((uint8_t)(255 - x * 3 - y * 3));
				ret.rgba.push_back((uint8_t)((x * 11 + y * 5) & 0xff));
			}
		}
		return ret;
	}

	// noise, with runs of near-black pixels and alpha around the one-bit threshold
	Source noise() {
		Source ret = { "noise", Width, Height, {} };
		uint32_t state = 12345;
		for(uint32_t y = 0; y < Height; y++) {
			for(uint32_t x = 0; x < Width; x++) {
				uint8_t v[4];
				for(uint8_t &c : v) {
					state = state * 1664525u + 1013904223u;
					c = (uint8_t)(state >> 24);
				}
				if((x / 4 + y / 4) % 5 == 0) v[0] &= 3, v[1] &= 1, v[2] &= 3;
				static const uint8_t alphas[] = { 0, 127, 128, 255 };
				if((x / 4 + y / 4) % 3 == 0) v[3] = alphas[v[3] & 3];
				if((x / 4) % 7 == 6) v[0] = v[1] = (v[2] & 1) ? 255 : 0;
				ret.rgba.insert(ret.rgba.end(), v, v + 4);
			}
		}
		return ret;
	}

	// a crop of a texture file; alpha taken from the alpha channel or else from green
	bool texture(Source &ret, const char *path, uint32_t left, uint32_t top) {
		Image image;
		if(!image.load(path)) return false;
		uint32_t components = image.getComponents();
		if(image.getWidth() < left + Width || image.getHeight() < top + Height || components < 3) return false;
		ret = { path, Width, Height, {} };
		for(uint32_t y = 0; y < Height; y++) {
			const uint8_t *s = image.getData() + image.getStride(0) * (top + y) + (size_t)components * left;
			for(uint32_t x = 0; x < Width; x++, s += components) {
				ret.rgba.insert(ret.rgba.end(), s, s + 3);
				ret.rgba.push_back((components == 4) ? s[3] : s[1]);
			}
		}
		return true;
	}

	// the source in a pixel format of 1 to 4 bytes per pixel, bytes taken as they are
	Image pixels(const Source &source, Format format) {
		Image ret;
		EXPECT_TRUE(ret.create2D(format, source.width, source.height));
		uint32_t components = ret.getComponents();
		for(uint32_t y = 0; y < source.height; y++) {
			uint8_t *d = ret.getData() + ret.getStride(0) * y;
			const uint8_t *s = source.rgba.data() + (size_t)source.width * 4 * y;
			for(uint32_t x = 0; x < source.width; x++, d += components, s += 4) memcpy(d, s, components);
		}
		return ret;
	}

	struct Case {
		Format source;
		Format request;
		Format result;
	};

	const Case cases[] = {
		{ FormatRGBu8n, FormatUnknown, FormatBC1RGBu8n },
		{ FormatRGBu8ns, FormatUnknown, FormatBC1RGBu8ns },
		{ FormatRGBAu8n, FormatBC1RGBAu8n, FormatBC1RGBAu8n },
		{ FormatRGBAu8ns, FormatBC1RGBAu8ns, FormatBC1RGBAu8ns },
		{ FormatRGBAu8n, FormatBC2RGBAu8n, FormatBC2RGBAu8n },
		{ FormatRGBAu8ns, FormatBC2RGBAu8ns, FormatBC2RGBAu8ns },
		{ FormatRGBAu8n, FormatBC3RGBAu8n, FormatBC3RGBAu8n },
		{ FormatRGBAu8ns, FormatBC3RGBAu8ns, FormatBC3RGBAu8ns },
		{ FormatRi8n, FormatUnknown, FormatBC4Ri8n },
		{ FormatRu8n, FormatUnknown, FormatBC4Ru8n },
		{ FormatRGi8n, FormatUnknown, FormatBC5RGi8n },
		{ FormatRGu8n, FormatUnknown, FormatBC5RGu8n },
	};

	const Image::Flags flag_sets[] = {
		Image::FlagNone,
		Image::FlagFast,
		Image::FlagPerceptual,
		(Image::Flags)(Image::FlagFast | Image::FlagPerceptual),
	};

	// recorded from the encoder: cases in rows, flag sets in columns
	const uint64_t expected[12][4] = {
		{ 0xfb5c28815f0bc024ull, 0x26fdcc36adef5f2eull, 0x2c5560c7b042bdacull, 0x288d833f9d63b48cull },
		{ 0xfb5c28815f0bc024ull, 0x26fdcc36adef5f2eull, 0x2c5560c7b042bdacull, 0x288d833f9d63b48cull },
		{ 0xc8d8b4fa632a0011ull, 0xce4ef2aedef3e18aull, 0xa47129c5e5c362feull, 0x6171938d0e09e3e7ull },
		{ 0xc8d8b4fa632a0011ull, 0xce4ef2aedef3e18aull, 0xa47129c5e5c362feull, 0x6171938d0e09e3e7ull },
		{ 0x63e89e580bee25b5ull, 0x1448b333530bf229ull, 0x8a4fa305a10353b3ull, 0x93d9b297010f9ef1ull },
		{ 0x63e89e580bee25b5ull, 0x1448b333530bf229ull, 0x8a4fa305a10353b3ull, 0x93d9b297010f9ef1ull },
		{ 0x93f6bfb3906c8a2eull, 0xa0aa5b803c5830fcull, 0x437143f77079da34ull, 0x4af8ebd507981fd4ull },
		{ 0x93f6bfb3906c8a2eull, 0xa0aa5b803c5830fcull, 0x437143f77079da34ull, 0x4af8ebd507981fd4ull },
		{ 0x37d892e37bd8b6bcull, 0xcf1ae926d3de34a0ull, 0x37d892e37bd8b6bcull, 0xcf1ae926d3de34a0ull },
		{ 0x26c29cf1ec643b2aull, 0xc5d396707368eeceull, 0x26c29cf1ec643b2aull, 0xc5d396707368eeceull },
		{ 0x2ca22156d8b14c9bull, 0x78f31f6422ea4177ull, 0x2ca22156d8b14c9bull, 0x78f31f6422ea4177ull },
		{ 0x4286e82d7abc0cd5ull, 0x1b3a4c37cfd71d1dull, 0x4286e82d7abc0cd5ull, 0x1b3a4c37cfd71d1dull },
	};

	std::vector<Source> sources() {
		std::vector<Source> ret = { gradient(), noise() };
		struct File {
			const char *path;
			uint32_t left, top;
		};
		static const File files[] = {
			{ "/usr/share/assimp/models/glTF/BoxTextured-glTF/CesiumLogoFlat.png", 60, 90 },
			{ "/usr/share/assimp/models/IRRMesh/1.png", 200, 180 },
			{ "/usr/share/assimp/models/glTF2/ClearCoat-glTF/RibsNormal.png", 230, 240 },
		};
		for(const File &file : files) {
			Source source;
			EXPECT_TRUE(texture(source, file.path, file.left, file.top)) << file.path << ": assimp-testmodels is missing";
			if(!source.rgba.empty()) ret.push_back(source);
		}
		return ret;
	}

	// the hashes of every case and the first flag sets on one pool (null: the coder's own)
	void hashes(uint64_t (&ret)[12][4], const std::vector<Source> &list, Async *async, uint32_t num_flags = 4) {
		for(uint32_t i = 0; i < 12; i++) {
			for(uint32_t j = 0; j < num_flags; j++) {
				uint64_t hash = 0xcbf29ce484222325ull;
				for(const Source &source : list) {
					Image blocks = image_coder_bc15.encode(cases[i].request, pixels(source, cases[i].source), flag_sets[j], async);
					EXPECT_EQ(blocks.getFormat(), cases[i].result) << source.name;
					if(blocks.isAllocated()) hash = fnv1a(hash, blocks.getData(), blocks.getDataSize());
				}
				ret[i][j] = hash;
			}
		}
	}

	std::string table(const uint64_t (&values)[12][4]) {
		std::string ret;
		for(uint32_t i = 0; i < 12; i++) {
			char line[128];
			snprintf(line, sizeof(line), "\t\t{ 0x%016llxull, 0x%016llxull, 0x%016llxull, 0x%016llxull },\n",
				(unsigned long long)values[i][0], (unsigned long long)values[i][1], (unsigned long long)values[i][2], (unsigned long long)values[i][3]);
			ret += line;
		}
		return ret;
	}

} // namespace

/*
 */
TEST(ImageBC15Hash, EncodedBytes) {
	std::vector<Source> list = sources();
	ASSERT_EQ(list.size(), 5u);
	Async four;
	ASSERT_TRUE(four.init(4, 1024 * 1024));
	uint64_t values[12][4];
	hashes(values, list, &four);
	for(uint32_t i = 0; i < 12; i++) {
		for(uint32_t j = 0; j < 4; j++) {
			EXPECT_EQ(values[i][j], expected[i][j]) << getFormatName(cases[i].result) << " flags " << flag_sets[j];
		}
	}
	if(HasFailure()) ADD_FAILURE() << "hashes:\n" << table(values);
}

TEST(ImageBC15Hash, SameBytesOnEveryPool) {
	std::vector<Source> list = sources();
	Async eight;
	ASSERT_TRUE(eight.init(8, 1024 * 1024));
	uint64_t own[12][4], values[12][4];
	// which worker codes a row doesn't depend on the flags, so the default
	// flags show it; every call without a pool starts one
	hashes(own, list, nullptr, 1);
	hashes(values, list, &eight, 1);
	for(uint32_t i = 0; i < 12; i++) {
		EXPECT_EQ(own[i][0], expected[i][0]) << getFormatName(cases[i].result) << " on the coder's pool";
		EXPECT_EQ(values[i][0], expected[i][0]) << getFormatName(cases[i].result) << " on 8 workers";
	}
}
