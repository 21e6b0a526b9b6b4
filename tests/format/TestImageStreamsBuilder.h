// Byte builder of the small files the image stream tests make by hand, and
// the calls that load them from memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <foundation/PelkImageStream.h>

namespace StreamsTest {

	struct Bytes {
		std::vector<uint8_t> data;

		Bytes &u8(uint32_t v) { data.push_back((uint8_t)v); return *this; }
		Bytes &u16(uint32_t v) { return u8(v).u8(v >> 8); }
		Bytes &u32(uint32_t v) { return u16(v).u16(v >> 16); }
		Bytes &u16be(uint32_t v) { return u8(v >> 8).u8(v); }
		Bytes &u32be(uint32_t v) { return u16be(v >> 16).u16be(v); }
		Bytes &text(const std::string &s) { data.insert(data.end(), s.begin(), s.end()); return *this; }
		Bytes &bytes(const std::vector<uint8_t> &b) { data.insert(data.end(), b.begin(), b.end()); return *this; }
		Bytes &zeros(size_t n) { data.insert(data.end(), n, 0); return *this; }
		size_t size() const { return data.size(); }
	};

	/// Loads (or only reads the layout of) bytes with one stream.
	inline bool load(Pelk::ImageStream &stream, const std::vector<uint8_t> &bytes, Pelk::Image &image, bool info = false) {
		Pelk::Blob blob(bytes.data(), bytes.size());
		if(info) return stream.info(blob, image, Pelk::Image::FlagNone, 0, nullptr);
		return stream.load(blob, image, Pelk::Image::FlagNone, 0, nullptr);
	}

	/// The Error lines of a load that must fail.
	inline std::vector<std::string> loadErrors(Pelk::ImageStream &stream, const std::vector<uint8_t> &bytes, bool info = false) {
		NorvaneTest::LogLines log;
		Pelk::Image image;
		if(load(stream, bytes, image, info)) return { "loaded" };
		return log.lines;
	}

	inline std::vector<uint8_t> save(Pelk::ImageStream &stream, const Pelk::Image &image, bool *status = nullptr) {
		Pelk::Blob blob;
		bool ret = stream.save(blob, image, Pelk::Image::FlagNone, 0);
		if(status) *status = ret;
		return std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize());
	}

	inline std::vector<std::string> saveErrors(Pelk::ImageStream &stream, const Pelk::Image &image) {
		NorvaneTest::LogLines log;
		bool status = false;
		save(stream, image, &status);
		if(status) return { "saved" };
		return log.lines;
	}

	inline std::vector<uint8_t> pixels(const Pelk::Image &image) { return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataSize()); }

	inline uint32_t readu32(const std::vector<uint8_t> &bytes, size_t offset) {
		return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | ((uint32_t)bytes[offset + 3] << 24);
	}

} // namespace StreamsTest

#include <fstream>

#include <TempDirectory.h>
#include <NorvaneTest.h>

namespace StreamsTest {

	struct PeerFile {
		std::string name;
		std::string format;
		uint32_t width = 0, height = 0;
	};

	inline std::string script() { return NorvaneTest::sourcePath("tests/format/TestImageStreams.py"); }

	/// Files of one kind made by Pillow, each with the pixels it must load to.
	inline std::vector<PeerFile> makePeerFiles(const char *kind, const TempDirectory::Directory &directory) {
		int status = 0;
		NorvaneTest::commandOutput("/usr/bin/python3 " + script() + " make " + kind + " " + directory.root, &status);
		std::vector<PeerFile> ret;
		if(status != 0) return ret;
		std::ifstream file(directory.path("files.txt"));
		PeerFile entry;
		while(file >> entry.name >> entry.format >> entry.width >> entry.height) ret.push_back(entry);
		return ret;
	}

	using NorvaneTest::readFile;

	/// Our saves of (name, image) read back by Pillow in the image's mode: "name ok" lines.
	/// A mode names how Pillow reads every file (RGBX: without the fourth byte).
	inline std::string checkWithPeer(const char *extension, const std::vector<std::pair<std::string, const Pelk::Image*>> &images, const TempDirectory::Directory &directory, const char *forced = nullptr) {
		std::string list;
		for(const auto &entry : images) {
			const Pelk::Image &image = *entry.second;
			const char *mode = (forced) ? forced : (image.getComponents() == 1) ? "L" : (image.getComponents() == 2) ? "LA" : (image.getComponents() == 3) ? "RGB" : "RGBA";
			list += entry.first + " " + extension + " " + mode + "\n";
			NorvaneTest::writeFile(directory.path((entry.first + ".raw").c_str()), std::string((const char*)image.getData(), image.getMipmapSize(0)));
		}
		NorvaneTest::writeFile(directory.path("files.txt"), list);
		return NorvaneTest::commandOutput("/usr/bin/python3 " + script() + " check " + directory.root + " 2>&1");
	}

} // namespace StreamsTest
