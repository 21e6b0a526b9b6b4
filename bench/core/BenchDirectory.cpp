// Recursive listing of a tree of 50,000 files: Directory::open against
// std::filesystem::recursive_directory_iterator doing the same job (names
// relative to the root, file sizes, sorted by name). The tree is made under
// /tmp on first use and removed at exit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <BenchRatio.h>

#include <system/PelkDirectory.h>

namespace {

	// 50 directories of 10 subdirectories of 100 files
	constexpr uint32_t NumTop = 50;
	constexpr uint32_t NumSub = 10;
	constexpr uint32_t NumFiles = 100;

	// Owns the tree on disk: the constructor builds it, the destructor deletes it, and an empty
	// root means that no directory was made.
	class Tree {
	public:
		Tree() {
			// mkdtemp replaces the six X characters in place, so this has to be a writable array
			// and not a pointer to a literal.
			char name[] = "/tmp/norvane-bench-directory-XXXXXX";
			if(mkdtemp(name) == nullptr) return;
			root = name;
			for(uint32_t i = 0; i < NumTop; i++) {
				std::string top = root + "/top_" + std::to_string(i);
				std::filesystem::create_directory(top);
				for(uint32_t j = 0; j < NumSub; j++) {
					std::string sub = top + "/sub_" + std::to_string(j);
					std::filesystem::create_directory(sub);
					for(uint32_t k = 0; k < NumFiles; k++) {
						// 7919 shares no factor with 1000, so the 100 names are distinct, and they
						// are created out of order: k = 0, 1, 2, 3 gives 0, 919, 838, 757.
						std::string file = sub + "/file_" + std::to_string(k * 7919 % 1000) + ".bin";
						FILE *f = fopen(file.c_str(), "wb");
						if(f == nullptr) continue;
						// The content is the start of the file's own path, 0 to 16 bytes long, and
						// the path is always longer than that. For k = 20 it writes 3 bytes.
						fwrite(file.data(), 1, k % 17, f);
						fclose(f);
					}
				}
			}
		}
		~Tree() {
			std::error_code error;
			// The error_code overload reports failure without that exception, which would end the
			// program if it left a destructor.
			if(!root.empty()) std::filesystem::remove_all(root, error);
		}
		std::string root;
	};

	const std::string &tree_root() {
		static Tree tree;
		return tree.root;
	}

	void list_pelk(benchmark::State &state) {
		// Fetched before the loop, so that building the tree on the first call isn't timed.
		const std::string &root = tree_root();
		uint32_t num = 0;
		for(auto _ : state) {
			Pelk::Directory directory;
			if(!directory.open(root.c_str(), true)) {
				state.SkipWithError("can't list the tree");
				// SkipWithError doesn't leave the loop by itself, hence the return.
				return;
			}
			num = directory.getNumFiles();
			benchmark::DoNotOptimize(directory.getFileSize(num - 1));
		}
		state.counters["files"] = num;
		state.SetItemsProcessed(state.iterations() * num);
	}

	void list_std(benchmark::State &state) {
		const std::string &root = tree_root();
		size_t num = 0;
		for(auto _ : state) {
			std::vector<std::pair<std::string, uintmax_t>> files;
			std::vector<std::string> directories;
			for(const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
				// Cuts the root and the slash after it, leaving names like
				// "top_0/sub_0/file_919.bin".
				std::string name = entry.path().native().substr(root.size() + 1);
				if(entry.is_regular_file()) files.emplace_back(std::move(name), entry.file_size());
				else if(entry.is_directory()) directories.push_back(std::move(name));
			}
			// Pairs compare by name first, and since paths are unique the size never decides.
			std::sort(files.begin(), files.end());
			std::sort(directories.begin(), directories.end());
			num = files.size();
			benchmark::DoNotOptimize(files.back().second);
		}
		state.counters["files"] = (double)num;
		state.SetItemsProcessed(state.iterations() * (int64_t)num);
	}

} // namespace

// The explicit names replace the function names in the output, and the ratio line below uses them.
BENCHMARK(list_pelk)->Name("Directory/recursive/Pelk")->Unit(benchmark::kMillisecond);
BENCHMARK(list_std)->Name("Directory/recursive/std")->Unit(benchmark::kMillisecond);

// our time / the peer's, printed after the runs
NORVANE_BENCH_RATIO("Directory/recursive/Pelk", "Directory/recursive/std");
