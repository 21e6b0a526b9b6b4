// Shared by the command-line fuzz targets: the input split at NUL bytes into
// arguments (none for an empty input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NorvaneFuzz {

	inline std::vector<std::string> split_arguments(const uint8_t *data, size_t size) {
		std::vector<std::string> args;
		std::string arg;
		for(size_t i = 0; i < size; i++) {
			if(data[i] != 0) {
				arg += (char)data[i];
				continue;
			}
			args.push_back(arg);
			arg.clear();
		}
		if(size) args.push_back(arg);
		return args;
	}

} // namespace NorvaneFuzz
