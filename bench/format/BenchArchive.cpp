// Archive reading: extraction of one large deflated ZIP entry and of every
// entry of a ZIP of 10,000 small ones, opening a ZIP of 70,000 entries and
// listing a TAR file, against libzip, a bare zlib
// inflate of the same raw deflate data and libarchive when they are found.
// The inputs are made once at start in a fresh directory under /tmp. Every
// side runs in one pre-mapped heap scope, so that the order of the benchmarks
// does not change what page faults cost; the program prints our time / the
// peer's per pair.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <BenchHeap.h>
#include <BenchRatio.h>

#include <core/PelkStream.h>
#include <format/PelkArchive.h>

#ifdef NORVANE_BENCH_LIBZIP
	#include <zip.h>
#endif
#ifdef NORVANE_BENCH_LIBARCHIVE
	#include <archive.h>
	#include <archive_entry.h>
#endif

using namespace Pelk;

namespace {

	constexpr size_t DataSize = 16 << 20;
	// More than the 65535 entries that the 16-bit count of a plain ZIP end record can hold, so
	// this archive needs the ZIP64 records.
	constexpr uint32_t NumZipFiles = 70000;
	constexpr uint32_t NumTarFiles = 20000;
	constexpr uint32_t NumSmallFiles = 10000;

	// the heap of the largest entry and its copies
	struct HeapBlocks : NorvaneBench::HeapBlocks {
		// Each benchmark declares this before its archive and buffers, so it is destroyed after
		// them and their memory is released while the scope still exists.
		HeapBlocks() : NorvaneBench::HeapBlocks((size_t)256 << 20) {}
	};

	// Returns an empty vector when the file cannot be opened, the same as for an empty file.
	// Callers must check the size before they look at the bytes.
	std::vector<uint8_t> read_file(const std::string &path) {
		std::vector<uint8_t> ret;
		FILE *file = fopen(path.c_str(), "rb");
		if(file == nullptr) return ret;
		uint8_t buffer[65536];
		size_t size;
		while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.insert(ret.end(), buffer, buffer + size);
		fclose(file);
		return ret;
	}

	// Assembled byte by byte from little-endian order, so neither the alignment of p nor the byte
	// order of the host matters: 50 4b gives 0x4b50.
	uint32_t get16(const uint8_t *p) { return p[0] | ((uint32_t)p[1] << 8); }
	uint32_t get32(const uint8_t *p) { return get16(p) | (get16(p + 2) << 16); }

	// text lines mixed with runs of noise: deflates to about a third
	std::vector<uint8_t> make_data() {
		std::vector<uint8_t> ret;
		// The extra room covers the overshoot of the last round. A line has at most 17 characters
		// and is followed by at most 23 noise bytes, so the vector does not reallocate.
		ret.reserve(DataSize + 256);
		uint64_t state = 0x9e3779b97f4a7c15ull;
		while(ret.size() < DataSize) {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			std::string line = "vertex " + std::to_string(state % 100000) + " " + std::to_string((state >> 20) % 977) + "\n";
			ret.insert(ret.end(), line.begin(), line.end());
			// Between 0 and 23 noise bytes follow each line. Byte i is the low 8 bits of the state
			// shifted right by i.
			for(uint32_t i = 0; i < (state >> 40) % 24; i++) ret.push_back((uint8_t)(state >> (i % 56)));
		}
		// Cuts the overshoot, possibly in the middle of a line. The benchmarks and the header
		// check below compare against exactly DataSize bytes.
		ret.resize(DataSize);
		return ret;
	}

	// The constructor may return early at many points. valid turns true only as its last step, and
	// because the object still counts as constructed, the destructor cleans up after a partial
	// setup too.
	struct Inputs {
		std::string root;
		std::string big_zip;
		std::string many_zip;
		std::string tar;
		std::string small_zip;
		std::vector<uint8_t> raw;		// the deflate data of the entry of big_zip
		bool valid = false;

		Inputs() {
			// mkdtemp replaces the X characters in place, so this has to be a writable array and
			// not a pointer to a literal.
			char pattern[] = "/tmp/norvane-bench-archive-XXXXXX";
			if(mkdtemp(pattern) == nullptr) return;
			// Set as soon as the directory exists, so that every later return leaves the
			// destructor something to remove. An empty root means there is no directory.
			root = pattern;
			big_zip = root + "/big.zip";
			many_zip = root + "/many.zip";
			tar = root + "/many.tar";
			small_zip = root + "/small.zip";
			std::vector<uint8_t> data = make_data();
			FILE *file = fopen((root + "/data.bin").c_str(), "wb");
			if(file == nullptr) return;
			bool written = (fwrite(data.data(), 1, data.size(), file) == data.size());
			// fclose flushes buffered data and can fail on its own, so its result counts as well.
			// It is tested first so that the file is closed even after a short write.
			if(fclose(file) != 0 || !written) return;
			// The script sits in double quotes for the shell, so its Python strings use single
			// quotes, and a dollar sign or backtick in it would be expanded by the shell. Line
			// ends are real newlines, which the loops need, while the doubled backslash lets
			// Python see its own newline escape. The cd makes the bare file names land in root.
			std::string command = "cd '" + root + "' && /usr/bin/python3 -c \"import zipfile, tarfile, io\n"
				"z=zipfile.ZipFile('big.zip','w',zipfile.ZIP_DEFLATED)\n"
				"z.write('data.bin')\n"
				"z.close()\n"
				"z=zipfile.ZipFile('many.zip','w',zipfile.ZIP_STORED)\n"
				"for i in range(" + std::to_string(NumZipFiles) + "): z.writestr(zipfile.ZipInfo('dir%d/file%d.txt' % (i % 64, i), (2020,1,1,0,0,0)), str(i*7))\n"
				"z.close()\n"
				"z=zipfile.ZipFile('small.zip','w',zipfile.ZIP_DEFLATED)\n"
				"for i in range(" + std::to_string(NumSmallFiles) + "): z.writestr(zipfile.ZipInfo('dir%d/file%d.txt' % (i % 64, i), (2020,1,1,0,0,0)), ('vertex %d %d\\n' % (i, i * 7)) * (1 + i % 40), zipfile.ZIP_DEFLATED)\n"
				"z.close()\n"
				"t=tarfile.open('many.tar','w',format=tarfile.GNU_FORMAT)\n"
				"for i in range(" + std::to_string(NumTarFiles) + "):\n"
				"  b=str(i*7).encode()*(1+i%50)\n"
				"  n=tarfile.TarInfo('dir%d/file%d.txt' % (i % 64, i)); n.size=len(b); n.mtime=1577836800\n"
				"  t.addfile(n, io.BytesIO(b))\n"
				"t.close()\" > /dev/null 2>&1";
			// Python's own messages are discarded, so a missing interpreter or a failed script
			// shows up only as a nonzero status here and then as the skip message of the
			// benchmarks.
			if(system(command.c_str()) != 0) return;
			// one entry at offset 0: its sizes are in the local header
			std::vector<uint8_t> zip = read_file(big_zip);
			// The fixed part of a local header takes 30 bytes, and the length test comes first so
			// that the field reads stay inside the file. Method 8 is deflate; a stored entry would
			// give the zlib benchmark nothing to inflate.
			if(zip.size() < 30 || get32(zip.data()) != 0x04034b50 || get16(zip.data() + 8) != 8) return;
			// Offset 18 holds the compressed size and offset 22, checked below, the uncompressed
			// one.
			size_t size = get32(zip.data() + 18);
			// The data starts after the name and the extra field, whose lengths are at 26 and 28.
			// With the 8 characters of data.bin and no extra field this gives 38.
			size_t offset = 30 + get16(zip.data() + 26) + get16(zip.data() + 28);
			// A size of 0xffffffff means that the real one is in a ZIP64 extra field, which is not
			// parsed here. Zero would mean that the header does not carry the size.
			if(size == 0 || size == 0xffffffffu || offset + size > zip.size() || get32(zip.data() + 22) != DataSize) return;
			raw.assign(zip.begin() + offset, zip.begin() + offset + size);
			valid = true;
		}
		// Runs at program exit for the static instance in inputs(). A failed removal is only
		// reported, as nothing can be returned from here.
		~Inputs() {
			if(root.empty()) return;
			std::string command = "rm -rf '" + root + "'";
			if(system(command.c_str()) != 0) fprintf(stderr, "BenchArchive: cannot remove %s\n", root.c_str());
		}
	};

	// The archives are built on the first call, by whichever benchmark runs first. SkipWithError
	// marks only the state passed in and does not leave the caller, so each benchmark calls this
	// before opening its heap scope and must then test valid itself.
	const Inputs &inputs(benchmark::State &state) {
		static Inputs ret;
		if(!ret.valid) state.SkipWithError("cannot make the input archives");
		return ret;
	}

	/*************************************************************************\
	 *
	 * Deflated ZIP entry extraction
	 *
	\*************************************************************************/

	void BM_ArchiveZipExtract_Pelk(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		Archive archive;
		if(!archive.open(in.big_zip.c_str()) || archive.getNumFiles() != 1) { state.SkipWithError("open failed"); return; }
		std::vector<uint8_t> buffer(DataSize);
		// one untimed pass warms the caches and the output pages
		{
			// The result is not checked here, because the timed loop repeats the same read and
			// reports a failure.
			Stream *stream = archive.openFile(0u);
			if(stream != nullptr) stream->read(buffer.data(), buffer.size());
			delete stream;
		}
		for(auto _ : state) {
			Stream *stream = archive.openFile(0u);
			// The whole 16 MiB must arrive in one read, so a short read counts as a failure.
			// Deleting a null stream does nothing, so one path serves both cases.
			if(stream == nullptr || stream->read(buffer.data(), buffer.size()) != buffer.size()) { delete stream; state.SkipWithError("read failed"); return; }
			// The caller owns the stream. Opening and deleting it belong to the timed work, like
			// the open and close calls on the libzip side.
			delete stream;
			benchmark::DoNotOptimize(buffer.data());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * DataSize);
	}
	BENCHMARK(BM_ArchiveZipExtract_Pelk)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_LIBZIP
	void BM_ArchiveZipExtract_libzip(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		int error = 0;
		zip_t *archive = zip_open(in.big_zip.c_str(), ZIP_RDONLY, &error);
		if(archive == nullptr) { state.SkipWithError("open failed"); return; }
		std::vector<uint8_t> buffer(DataSize);
		if(zip_file_t *file = zip_fopen_index(archive, 0, 0)) {
			zip_fread(file, buffer.data(), buffer.size());
			zip_fclose(file);
		}
		for(auto _ : state) {
			zip_file_t *file = zip_fopen_index(archive, 0, 0);
			// zip_fread returns a signed count, -1 on error, so the buffer size is cast to the
			// signed type for the comparison.
			if(file == nullptr || zip_fread(file, buffer.data(), buffer.size()) != (zip_int64_t)buffer.size()) {
				if(file != nullptr) zip_fclose(file);
				state.SkipWithError("read failed");
				// Leaves the loop instead of the function, so that the archive is still discarded
				// below.
				break;
			}
			zip_fclose(file);
			benchmark::DoNotOptimize(buffer.data());
		}
		// Closes the archive without writing anything back.
		zip_discard(archive);
		state.SetBytesProcessed((int64_t)state.iterations() * DataSize);
	}
	BENCHMARK(BM_ArchiveZipExtract_libzip)->Unit(benchmark::kMillisecond);
#endif

	// the floor: raw deflate data already in memory, one inflate call
	void BM_ArchiveZipExtract_zlib(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		std::vector<uint8_t> buffer(DataSize);
		for(auto _ : state) {
			// Zeroing the struct selects zlib's default allocators, which inflateInit2 reads from
			// it.
			z_stream stream = {};
			// Negative window bits mean raw deflate without a zlib header or trailer, as stored
			// inside a ZIP entry. No checksum is computed on this path.
			if(inflateInit2(&stream, -MAX_WBITS) != Z_OK) { state.SkipWithError("inflateInit2 failed"); return; }
			stream.next_in = (Bytef*)in.raw.data();
			stream.avail_in = (uInt)in.raw.size();
			stream.next_out = buffer.data();
			stream.avail_out = (uInt)buffer.size();
			// All the input and room for the entire output are supplied, so Z_FINISH can complete
			// in one call. Any result but Z_STREAM_END means damaged data or a wrong size.
			int ret = inflate(&stream, Z_FINISH);
			// Called before the result is tested, so that the failing path releases the inflate
			// state too. total_out stays readable because it lives in the local struct.
			inflateEnd(&stream);
			if(ret != Z_STREAM_END || stream.total_out != DataSize) { state.SkipWithError("inflate failed"); return; }
			benchmark::DoNotOptimize(buffer.data());
		}
		state.SetBytesProcessed((int64_t)state.iterations() * DataSize);
	}
	BENCHMARK(BM_ArchiveZipExtract_zlib)->Unit(benchmark::kMillisecond);

	/*************************************************************************\
	 *
	 * Extracting every entry of a ZIP of 10,000 small deflated entries
	 *
	\*************************************************************************/

	void BM_ArchiveZipExtract10k_Pelk(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		Archive archive;
		if(!archive.open(in.small_zip.c_str()) || archive.getNumFiles() != NumSmallFiles) { state.SkipWithError("open failed"); return; }
		// The largest entry is 40 copies of an 18-character line, 720 bytes, so one read into this
		// buffer can take any entry whole.
		std::vector<uint8_t> buffer(1 << 16);
		for(auto _ : state) {
			size_t total = 0;
			for(uint32_t i = 0; i < NumSmallFiles; i++) {
				Stream *stream = archive.openFile(i);
				if(stream == nullptr) { state.SkipWithError("read failed"); return; }
				total += stream->read(buffer.data(), buffer.size());
				delete stream;
			}
			benchmark::DoNotOptimize(total);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumSmallFiles);
	}
	BENCHMARK(BM_ArchiveZipExtract10k_Pelk)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_LIBZIP
	void BM_ArchiveZipExtract10k_libzip(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		int error = 0;
		zip_t *archive = zip_open(in.small_zip.c_str(), ZIP_RDONLY, &error);
		if(archive == nullptr) { state.SkipWithError("open failed"); return; }
		std::vector<uint8_t> buffer(1 << 16);
		for(auto _ : state) {
			size_t total = 0;
			for(uint32_t i = 0; i < NumSmallFiles; i++) {
				zip_file_t *file = zip_fopen_index(archive, i, 0);
				if(file == nullptr) { state.SkipWithError("read failed"); break; }
				zip_int64_t size = zip_fread(file, buffer.data(), buffer.size());
				// An error returns -1, which would wrap the unsigned total if it were added.
				if(size > 0) total += (size_t)size;
				zip_fclose(file);
			}
			benchmark::DoNotOptimize(total);
		}
		zip_discard(archive);
		state.SetItemsProcessed((int64_t)state.iterations() * NumSmallFiles);
	}
	BENCHMARK(BM_ArchiveZipExtract10k_libzip)->Unit(benchmark::kMillisecond);
#endif

	/*************************************************************************\
	 *
	 * Opening a ZIP of 70,000 entries
	 *
	\*************************************************************************/

	void BM_ArchiveZipOpen70k_Pelk(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		for(auto _ : state) {
			// Constructed inside the loop, so that closing the archive is timed along with opening
			// it, as zip_discard is for libzip.
			Archive archive;
			if(!archive.open(in.many_zip.c_str()) || archive.getNumFiles() != NumZipFiles) { state.SkipWithError("open failed"); return; }
			benchmark::DoNotOptimize(archive.getNumFiles());
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumZipFiles);
	}
	BENCHMARK(BM_ArchiveZipOpen70k_Pelk)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_LIBZIP
	void BM_ArchiveZipOpen70k_libzip(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		for(auto _ : state) {
			int error = 0;
			zip_t *archive = zip_open(in.many_zip.c_str(), ZIP_RDONLY, &error);
			if(archive == nullptr || zip_get_num_entries(archive, 0) != NumZipFiles) {
				// A wrong entry count gets here with an open archive, which must be discarded
				// before the return.
				if(archive != nullptr) zip_discard(archive);
				state.SkipWithError("open failed");
				return;
			}
			zip_discard(archive);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumZipFiles);
	}
	BENCHMARK(BM_ArchiveZipOpen70k_libzip)->Unit(benchmark::kMillisecond);
#endif

	/*************************************************************************\
	 *
	 * TAR listing: every name and size
	 *
	\*************************************************************************/

	void BM_ArchiveTarList_Pelk(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		for(auto _ : state) {
			Archive archive;
			if(!archive.open(in.tar.c_str()) || archive.getNumFiles() != NumTarFiles) { state.SkipWithError("open failed"); return; }
			size_t total = 0;
			// Adding up both values makes the loop fetch the name and the size of every entry; the
			// sum itself has no meaning.
			for(uint32_t i = 0; i < archive.getNumFiles(); i++) total += archive.getFileName(i).size() + archive.getFileSize(i);
			benchmark::DoNotOptimize(total);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumTarFiles);
	}
	BENCHMARK(BM_ArchiveTarList_Pelk)->Unit(benchmark::kMillisecond);

#ifdef NORVANE_BENCH_LIBARCHIVE
	void BM_ArchiveTarList_libarchive(benchmark::State &state) {
		const Inputs &in = inputs(state);
		if(!in.valid) return;
		HeapBlocks heap;
		for(auto _ : state) {
			struct archive *archive = archive_read_new();
			// Only the TAR format is enabled and no decompression filter, which suits the
			// uncompressed file and avoids probing for other formats.
			archive_read_support_format_tar(archive);
			if(archive_read_open_filename(archive, in.tar.c_str(), 65536) != ARCHIVE_OK) {
				archive_read_free(archive);
				state.SkipWithError("open failed");
				return;
			}
			size_t total = 0;
			uint32_t count = 0;
			struct archive_entry *entry = nullptr;
			// The loop ends at the end of the archive and equally on an error, so the count
			// compared below is what tells a full listing from one that stopped early.
			while(archive_read_next_header(archive, &entry) == ARCHIVE_OK) {
				total += strlen(archive_entry_pathname(entry)) + (size_t)archive_entry_size(entry);
				count++;
				archive_read_data_skip(archive);
			}
			// Freed before the count is checked, so that the early return does not leak the
			// reader.
			archive_read_free(archive);
			if(count != NumTarFiles) { state.SkipWithError("listing failed"); return; }
			benchmark::DoNotOptimize(total);
		}
		state.SetItemsProcessed((int64_t)state.iterations() * NumTarFiles);
	}
	BENCHMARK(BM_ArchiveTarList_libarchive)->Unit(benchmark::kMillisecond);
#endif

} // namespace

// our time / the peer's, printed after the runs
#ifdef NORVANE_BENCH_LIBZIP
NORVANE_BENCH_RATIO("BM_ArchiveZipExtract_Pelk", "BM_ArchiveZipExtract_libzip");
NORVANE_BENCH_RATIO("BM_ArchiveZipOpen70k_Pelk", "BM_ArchiveZipOpen70k_libzip");
NORVANE_BENCH_RATIO("BM_ArchiveZipExtract10k_Pelk", "BM_ArchiveZipExtract10k_libzip");
#endif
// Outside the conditional blocks, because the zlib benchmark is built in every configuration.
NORVANE_BENCH_RATIO("BM_ArchiveZipExtract_Pelk", "BM_ArchiveZipExtract_zlib");
#ifdef NORVANE_BENCH_LIBARCHIVE
NORVANE_BENCH_RATIO("BM_ArchiveTarList_Pelk", "BM_ArchiveTarList_libarchive");
#endif
