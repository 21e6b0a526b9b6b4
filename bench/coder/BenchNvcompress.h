// nvcompress -nocuda on an RGBA image written as a TGA file: its own "time
// taken" (which leaves out the file reading and writing) and the blocks of
// the DDS file it writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include <foundation/PelkImage.h>

namespace NorvaneBench {

	// nvcompress's own compression time of a TGA file, 0 when it fails
	inline double runNvcompress(const Pelk::Image &rgba, const char *option, Pelk::Image &blocks, Pelk::Format format) {
		std::string base = "/tmp/NorvaneBenchNV." + std::to_string(getpid());
		std::string tga = base + ".tga", dds = base + ".dds", log = base + ".log";
		FILE *file = fopen(tga.c_str(), "wb");
		if(file == nullptr) return 0.0;
		uint8_t header[18] = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)rgba.getWidth(), (uint8_t)(rgba.getWidth() >> 8), (uint8_t)rgba.getHeight(), (uint8_t)(rgba.getHeight() >> 8), 32, 0x28 };
		fwrite(header, 1, sizeof(header), file);
		for(size_t i = 0; i < rgba.getDataSize(); i += 4) {
			const uint8_t *p = rgba.getData() + i;
			uint8_t bgra[4] = { p[2], p[1], p[0], p[3] };
			fwrite(bgra, 1, 4, file);
		}
		fclose(file);
		double ret = 0.0;
		std::string command = std::string("/usr/bin/nvcompress -nocuda -nomips ") + option + " " + tga + " " + dds + " > " + log + " 2>&1";
		if(system(command.c_str()) == 0 && (file = fopen(log.c_str(), "rb"))) {
			char text[4096] = {};
			size_t size = fread(text, 1, sizeof(text) - 1, file);
			text[size] = 0;
			fclose(file);
			if(const char *taken = strstr(text, "time taken: ")) ret = atof(taken + 12);
			if((file = fopen(dds.c_str(), "rb"))) {
				blocks.create2D(format, rgba.getWidth(), rgba.getHeight());
				if(fseek(file, 128, SEEK_SET) != 0 || fread(blocks.getData(), 1, blocks.getDataSize(), file) != blocks.getDataSize()) ret = 0.0;
				fclose(file);
			}
		}
		unlink(tga.c_str());
		unlink(dds.c_str());
		unlink(log.c_str());
		return ret;
	}

} // namespace NorvaneBench
