// Fresh directory under /tmp for the tests that work on files, removed with
// everything in it when the object goes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace TempDirectory {

	class Directory {
	public:
		Directory() {
			char pattern[] = "/tmp/norvane-files-XXXXXX";
			if(mkdtemp(pattern) == nullptr) ADD_FAILURE() << "mkdtemp failed";
			else root = pattern;
		}
		~Directory() {
			if(!root.empty()) remove_tree(root);
		}

		std::string path(const char *name) const { return root + "/" + name; }

		/// Writes a file of the bytes; returns its path.
		std::string write(const char *name, const std::vector<uint8_t> &bytes) const {
			std::string ret = path(name);
			FILE *file = fopen(ret.c_str(), "wb");
			if(file == nullptr) {
				ADD_FAILURE() << "can't create " << ret;
				return ret;
			}
			if(!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) ADD_FAILURE() << "can't write " << ret;
			fclose(file);
			return ret;
		}

		/// The names in the directory, sorted, without "." and "..".
		std::vector<std::string> entries() const {
			std::vector<std::string> ret;
			if(DIR *dir = opendir(root.c_str())) {
				while(dirent *entry = readdir(dir)) {
					std::string child = entry->d_name;
					if(child != "." && child != "..") ret.push_back(child);
				}
				closedir(dir);
			}
			std::sort(ret.begin(), ret.end());
			return ret;
		}

		std::string root;

	private:
		static void remove_tree(const std::string &name) {
			struct stat info;
			if(lstat(name.c_str(), &info) != 0) return;
			if(S_ISDIR(info.st_mode)) {
				if(DIR *dir = opendir(name.c_str())) {
					while(dirent *entry = readdir(dir)) {
						std::string child = entry->d_name;
						if(child != "." && child != "..") remove_tree(name + "/" + child);
					}
					closedir(dir);
				}
				rmdir(name.c_str());
			} else {
				unlink(name.c_str());
			}
		}
	};

	/// Byte i of the test contents: the top byte of i * 2654435761 (mod 2^32).
	inline std::vector<uint8_t> pattern(size_t size, uint32_t seed = 0) {
		std::vector<uint8_t> ret(size);
		for(size_t i = 0; i < size; i++) ret[i] = (uint8_t)(((uint32_t)(i + seed) * 2654435761u) >> 24);
		return ret;
	}

} // namespace TempDirectory
