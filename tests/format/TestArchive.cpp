// Archives: ZIP files made by zip, Python's zipfile and bsdtar, TAR files made
// by GNU tar, directory trees, and damaged containers built byte by byte.
// Fixtures are made at test time in a fresh directory with the system tools.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/PelkArchive.h>
#include <format/stream/PelkArchiveStreamTar.h>

#include "../core/StreamTest.h"

namespace {

	using StreamTest::Bytes;
	using StreamTest::ErrorLines;

	// The shell's own command -v does the lookup, so the exit status is 0 when the tool is on the
	// PATH and nothing has to be started.
	bool has_tool(const char *name) {
		std::string command = std::string("command -v ") + name + " > /dev/null 2>&1";
		return (system(command.c_str()) == 0);
	}

	// runs a shell command in dir; false when it fails
	bool run(const TempDirectory::Directory &dir, const std::string &command) {
		// The cd happens in the shell that system() starts, so the working directory of the test
		// process stays as it was. The redirection at the end binds to the last command of a chain
		// only: in "tar ... && gzip -c t.tar > t.tar.gz && cp ..." it silences cp and leaves the
		// gzip output going to its file. The root is put in single quotes, so it must hold none
		// itself.
		std::string line = "cd '" + dir.root + "' && " + command + " > /dev/null 2>&1";
		return (system(line.c_str()) == 0);
	}

	// The exit status isn't asked for here. A tool that fails shows up as a mismatch of bytes in
	// the caller, so compare the result with something that can't be empty by accident.
	Bytes command_output(const std::string &command) {
		std::string text = NorvaneTest::commandOutput(command);
		return Bytes(text.begin(), text.end());
	}

	// every byte of an opened entry; the stream is deleted
	Bytes read_entry(Pelk::Stream *stream) {
		Bytes ret;
		EXPECT_NE(stream, nullptr);
		// EXPECT_NE records the failure but lets the function go on, so the null stream needs its
		// own return before getSize().
		if(stream == nullptr) return ret;
		ret.resize(stream->getSize());
		if(!ret.empty()) { EXPECT_EQ(stream->read(ret.data(), ret.size()), ret.size()); }
		uint8_t extra;
		// One more byte is asked for after the declared size and must not come. This catches a
		// stream that holds more than getSize() says, which the read above can't notice.
		EXPECT_EQ(stream->read(&extra, 1), 0u);
		delete stream;
		return ret;
	}

	// Names keep the order of the archive's indices, so the position of a name in the result is
	// also its index for openFile(). Callers sort the result when the order depends on the tool
	// that made the archive.
	std::vector<std::string> list(const Pelk::Archive &archive) {
		std::vector<std::string> ret;
		for(uint32_t i = 0; i < archive.getNumFiles(); i++) ret.push_back(archive.getFileName(i).get());
		return ret;
	}

	// a small tree: text, a larger binary that deflates, an empty file, an empty directory
	void make_tree(const TempDirectory::Directory &dir) {
		// An ASSERT in a helper leaves only the helper: the calling test runs on without a tree,
		// and its own checks fail after it. tree/empty gets no file, so it must not show up in the
		// listings.
		ASSERT_TRUE(run(dir, "mkdir -p tree/sub/deeper tree/empty"));
		dir.write("tree/a.txt", StreamTest::to_bytes("hello archive\n"));
		Bytes text;
		for(int i = 0; i < 4000; i++) {
			std::string line = "line " + std::to_string(i) + " of the binary file\n";
			text.insert(text.end(), line.begin(), line.end());
		}
		// The numbered lines before this pack well and the pattern is appended behind them, so one
		// entry gives the inflater two kinds of content and is larger than a single small read.
		Bytes random = TempDirectory::pattern(70000, 7);
		text.insert(text.end(), random.begin(), random.end());
		dir.write("tree/sub/b.bin", text);
		dir.write("tree/sub/deeper/c", Bytes());
	}

	/*************************************************************************\
	 *
	 * Byte-built ZIP files
	 *
	\*************************************************************************/

	void put16(Bytes &b, uint32_t v) { b.push_back((uint8_t)v); b.push_back((uint8_t)(v >> 8)); }
	// Low half first, and put16 writes the low byte first, so the value comes out little endian as
	// ZIP wants it: 0x04034b50 becomes the bytes 50 4b 03 04, which read "PK" 3 4.
	void put32(Bytes &b, uint32_t v) { put16(b, v & 0xffff); put16(b, v >> 16); }
	// Overwrites four bytes in place, low byte first. The size doesn't change, so the offsets kept
	// in ZipLayout hold after any number of patches; offset + 4 must lie within the bytes.
	void set32(Bytes &b, size_t offset, uint32_t v) { for(int i = 0; i < 4; i++) b[offset + i] = (uint8_t)(v >> (8 * i)); }
	void set16(Bytes &b, size_t offset, uint32_t v) { for(int i = 0; i < 2; i++) b[offset + i] = (uint8_t)(v >> (8 * i)); }

	Bytes deflate_raw(const Bytes &data) {
		z_stream stream = {};
		// Negative window bits make zlib write a bare deflate stream without its header and
		// checksum, which is the form that ZIP method 8 stores. The zeroed z_stream selects zlib's
		// default allocators.
		deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
		// deflateBound gives room for the worst case, so the single call with Z_FINISH below can
		// complete. The buffer is then cut to the bytes really written.
		Bytes ret(deflateBound(&stream, data.size()));
		stream.next_in = (Bytef*)data.data();
		stream.avail_in = (uInt)data.size();
		stream.next_out = ret.data();
		stream.avail_out = (uInt)ret.size();
		deflate(&stream, Z_FINISH);
		ret.resize(stream.total_out);
		deflateEnd(&stream);
		return ret;
	}

	struct ZipEntry {
		std::string name;
		Bytes data;
		// 0 stores the data and 8 deflates it. build_zip writes any other number into the headers
		// as it is, with the data left unpacked.
		uint32_t method = 0;
	};

	// positions of the fields a test damages
	struct ZipLayout {
		// The offsets point at the signature of each record, so a test reaches a field by adding
		// its fixed distance: local + 18 or central + 20 for the compressed size, end + 16 for the
		// directory offset.
		Bytes bytes;
		std::vector<size_t> local;			// local header offsets
		std::vector<size_t> central;		// central header offsets
		size_t end = 0;						// end record offset
	};

	// Writes the three parts in file order: local headers each followed by their data, the central
	// directory, then the end record. For one stored entry "a" holding "abc" the local part takes
	// 30 + 1 + 3 = 34 bytes, the directory 46 + 1 = 47, and the end record starts at 81 and takes
	// 22, so the file has 103 bytes.
	ZipLayout build_zip(const std::vector<ZipEntry> &entries, const std::string &comment = "") {
		ZipLayout ret;
		Bytes &b = ret.bytes;
		std::vector<Bytes> packed;
		for(const ZipEntry &entry : entries) {
			// The packed data is kept for the second loop, as the central header repeats the
			// compressed size.
			packed.push_back((entry.method == 8) ? deflate_raw(entry.data) : entry.data);
			const Bytes &data = packed.back();
			// The checksum covers the unpacked content, whatever the method is.
			uint32_t crc = (uint32_t)crc32(0, entry.data.data(), (uInt)entry.data.size());
			ret.local.push_back(b.size());
			// The fixed part of a local header has 30 bytes: flags at 6, method at 8, checksum at
			// 14, compressed size at 18, size at 22, name length at 26. The tests patch by these
			// distances, so a field added or moved here breaks them.
			put32(b, 0x04034b50); put16(b, 20); put16(b, 0); put16(b, entry.method); put16(b, 0); put16(b, 0x5821);
			put32(b, crc); put32(b, (uint32_t)data.size()); put32(b, (uint32_t)entry.data.size());
			put16(b, (uint32_t)entry.name.size()); put16(b, 0);
			b.insert(b.end(), entry.name.begin(), entry.name.end());
			b.insert(b.end(), data.begin(), data.end());
		}
		size_t directory = b.size();
		for(size_t i = 0; i < entries.size(); i++) {
			const ZipEntry &entry = entries[i];
			uint32_t crc = (uint32_t)crc32(0, entry.data.data(), (uInt)entry.data.size());
			ret.central.push_back(b.size());
			// The fixed part of a central header has 46 bytes, with the compressed size at 20, the
			// size at 24, the name length at 28 and the offset of the local header at 42. Name and
			// data lengths must agree with the local header, as the tests depend on an undamaged
			// file to start from.
			put32(b, 0x02014b50); put16(b, 20); put16(b, 20); put16(b, 0); put16(b, entry.method); put16(b, 0); put16(b, 0x5821);
			put32(b, crc); put32(b, (uint32_t)packed[i].size()); put32(b, (uint32_t)entry.data.size());
			put16(b, (uint32_t)entry.name.size()); put16(b, 0); put16(b, 0); put16(b, 0); put16(b, 0); put32(b, 0);
			put32(b, (uint32_t)ret.local[i]);
			b.insert(b.end(), entry.name.begin(), entry.name.end());
		}
		ret.end = b.size();
		// The end record has the disk of the directory at 6, the two entry counts at 8 and 10, the
		// directory's size at 12 and its offset at 16. The comment follows the 22 fixed bytes.
		put32(b, 0x06054b50); put16(b, 0); put16(b, 0); put16(b, (uint32_t)entries.size()); put16(b, (uint32_t)entries.size());
		put32(b, (uint32_t)(ret.end - directory)); put32(b, (uint32_t)directory); put16(b, (uint32_t)comment.size());
		b.insert(b.end(), comment.begin(), comment.end());
		return ret;
	}

	// an archive over a memory blob named name (never a file on disk)
	bool open_memory(Pelk::Archive &archive, const Bytes &bytes, const char *name) {
		// The name matters beyond messages: its extension chooses the reader when no type is
		// given. The blob is local, which works because the archive takes the stream over on
		// success.
		Pelk::Blob blob(bytes.data(), bytes.size(), name);
		return archive.open(blob);
	}

} // namespace

/*****************************************************************************\
 *
 * Formats
 *
\*****************************************************************************/

TEST(ArchiveFormats, RegistryLookups) {
	EXPECT_EQ(std::string(Pelk::ArchiveStream::getFormats().get()), ".asset.gz.tar.tgz.zip");
	// A lookup takes a path or a bare format name and ignores case.
	EXPECT_NE(Pelk::ArchiveStream::get(Pelk::String("DATA.ZIP")), nullptr);
	EXPECT_NE(Pelk::ArchiveStream::get(Pelk::String("asset")), nullptr);
	EXPECT_TRUE(Pelk::ArchiveStream::check(Pelk::String("x.TgZ")));
	// Capture starts here to tell the two lookups apart: check() is a silent question, while get()
	// logs an error that quotes the extension in the spelling of the caller.
	ErrorLines errors;
	EXPECT_FALSE(Pelk::ArchiveStream::check(Pelk::String("x.rar")));
	EXPECT_TRUE(errors.lines.empty());
	EXPECT_EQ(Pelk::ArchiveStream::get(Pelk::String("x.Rar")), nullptr);
	EXPECT_EQ(errors.text(), "ArchiveStream::get(): can't find \"Rar\" archive format\n");
}

TEST(ArchiveFormats, UnknownTypeFallsBackToExtension) {
	ZipLayout zip = build_zip({ { "a", StreamTest::to_bytes("abc") } });
	ErrorLines errors;
	Pelk::Archive archive;
	Pelk::Blob blob(zip.bytes.data(), zip.bytes.size(), "x.zip");
	// The type is tried first and logs its error, then the extension of the blob's name finds the
	// ZIP reader. The open succeeds even though an error line was written.
	ASSERT_TRUE(archive.open(blob, "nope"));
	EXPECT_EQ(archive.getNumFiles(), 1u);
	EXPECT_EQ(errors.text(), "ArchiveStream::get(): can't find \"nope\" archive format\n");
	// the archive took the stream over
	EXPECT_FALSE(blob.isOpened() && blob.getSize() != 0);
}

/*****************************************************************************\
 *
 * ZIP
 *
\*****************************************************************************/

TEST(ArchiveZip, MadeByTools) {
	TempDirectory::Directory dir;
	make_tree(dir);
	struct Maker { const char *tool; const char *name; std::string command; };
	// The commands enter the tree first so that entry names start at its root, and write the
	// result one level up so that the archive doesn't pack itself. The Python one also writes
	// directory entries and mixes stored and deflated files.
	std::vector<Maker> makers = {
		{ "zip", "stored.zip", "cd tree && zip -r -0 ../stored.zip ." },
		{ "zip", "deflated.zip", "cd tree && zip -r -9 ../deflated.zip ." },
		{ "python3", "python.zip", "cd tree && /usr/bin/python3 -c \"import zipfile,os\n"
			"z=zipfile.ZipFile('../python.zip','w',zipfile.ZIP_DEFLATED)\n"
			"for r,d,f in os.walk('.'):\n"
			"  for n in d: z.write(os.path.join(r,n)[2:])\n"
			"  for n in f: z.write(os.path.join(r,n)[2:], compress_type=zipfile.ZIP_STORED if n=='a.txt' else zipfile.ZIP_DEFLATED)\n"
			"z.close()\"" },
		{ "bsdtar", "bsdtar.zip", "cd tree && bsdtar --format zip -cf ../bsdtar.zip ." },
	};
	for(const Maker &maker : makers) {
		SCOPED_TRACE(maker.name);
		if(!has_tool(maker.tool)) {
			// A missing tool fails the test but the loop goes on, so the other makers are still
			// tried.
			ADD_FAILURE() << maker.tool << " is missing (scripts/setup.sh installs it)";
			continue;
		}
		ASSERT_TRUE(run(dir, maker.command));
		std::string path = dir.path(maker.name);
		Pelk::Archive archive;
		ASSERT_TRUE(archive.open(path.c_str()));
		EXPECT_EQ(std::string(archive.getName().get()), path);
		std::vector<std::string> names = list(archive);
		// bsdtar keeps the leading "./"
		std::string prefix = (names.size() && names[0].rfind("./", 0) == 0) ? "./" : "";
		// Each tool walks the tree in its own order, so the names are sorted before the
		// comparison. Directory entries must not be listed, which leaves three files.
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, (std::vector<std::string> { prefix + "a.txt", prefix + "sub/b.bin", prefix + "sub/deeper/c" }));
		for(uint32_t i = 0; i < archive.getNumFiles(); i++) {
			std::string name = archive.getFileName(i).get();
			SCOPED_TRACE(name);
			// unzip serves as the independent reading of the same entry; the size and the bytes
			// are both held against it.
			Bytes expected = command_output("unzip -p '" + path + "' '" + name + "'");
			EXPECT_EQ(archive.getFileSize(i), expected.size());
			EXPECT_GT(archive.getFileMTime(i), 0u);
			EXPECT_EQ(read_entry(archive.openFile(i)), expected);
			EXPECT_EQ(archive.findFile(name.c_str()), i);
			// the same through a container that is not a file on disk
			Pelk::Archive memory;
			ASSERT_TRUE(open_memory(memory, StreamTest::read_file(path), "memory.zip"));
			EXPECT_EQ(read_entry(memory.openFile(name.c_str())), expected);
		}
		// A lookup needs the whole stored path: the last part alone finds nothing, and a directory
		// doesn't count as a file.
		EXPECT_EQ(archive.findFile("b.bin"), Pelk::Maxu32);
		EXPECT_FALSE(archive.isFile((prefix + "sub").c_str()));
	}
}

TEST(ArchiveZip, Zip64EndRecord) {
	TempDirectory::Directory dir;
	ASSERT_TRUE(run(dir, "/usr/bin/python3 -c \"import zipfile\n"
		"z=zipfile.ZipFile('many.zip','w',zipfile.ZIP_STORED)\n"
		"for i in range(70000): z.writestr(zipfile.ZipInfo('f%d' % i, (2020,1,1,0,0,0)), str(i*7))\n"
		"z.close()\""));
	Pelk::Archive archive;
	ASSERT_TRUE(archive.open(dir.path("many.zip").c_str()));
	// 70000 entries don't fit the 16-bit counts of the plain end record, so Python adds a ZIP64
	// one. A reader that took the low 16 bits would see 70000 - 65536 = 4464 files.
	ASSERT_EQ(archive.getNumFiles(), 70000u);
	// The indices lie at both ends and on either side of the 16-bit limit. Content is seven times
	// the index, so entry 65536 must read "458752", and a wrapped index would give other text.
	for(uint32_t i : { 0u, 65535u, 65536u, 69999u }) {
		std::string name = "f" + std::to_string(i);
		uint32_t index = archive.findFile(name.c_str());
		ASSERT_EQ(index, i);
		EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile(index))), std::to_string(i * 7));
	}
}

TEST(ArchiveZip, DuplicateNamesAndUnsupportedMethod) {
	TempDirectory::Directory dir;
	// Python warns about the second "dup", which -W ignore keeps quiet.
	ASSERT_TRUE(run(dir, "/usr/bin/python3 -W ignore -c \"import zipfile\n"
		"z=zipfile.ZipFile('dup.zip','w')\n"
		"z.writestr('dup','first')\nz.writestr('dup','second')\n"
		"z.writestr('b','bzip2 data '*50, compress_type=zipfile.ZIP_BZIP2)\n"
		"z.writestr('../x','up')\nz.writestr('/etc/passwd','root')\n"
		"z.close()\""));
	Pelk::Archive archive;
	ASSERT_TRUE(archive.open(dir.path("dup.zip").c_str()));
	EXPECT_EQ(list(archive), (std::vector<std::string> { "dup", "dup", "b", "../x", "/etc/passwd" }));
	// Of two entries with one name the later wins a lookup by name, while the earlier stays
	// reachable by its index.
	EXPECT_EQ(archive.findFile("dup"), 1u);
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile(0u))), "first");
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile("dup"))), "second");
	// Names are kept and matched as stored, with "../" and a leading slash left in. Here they
	// serve only as keys for reading; code that turns entry names into file paths has to deal with
	// such names itself.
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile("../x"))), "up");
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile("/etc/passwd"))), "root");
	ErrorLines errors;
	// An unsupported method doesn't stop the archive from opening or the entry from being listed.
	// It is refused when the entry itself is opened.
	EXPECT_EQ(archive.openFile("b"), nullptr);
	EXPECT_EQ(errors.text(), "ArchiveStreamZIP::seek(): unsupported compression 12\n");
}

TEST(ArchiveZip, EmptyAndTooShort) {
	Bytes empty = build_zip({}).bytes;
	ASSERT_EQ(empty.size(), 22u);
	Pelk::Archive archive;
	ASSERT_TRUE(open_memory(archive, empty, "empty.zip"));
	EXPECT_EQ(archive.getNumFiles(), 0u);
	ErrorLines errors;
	// Dropping one byte leaves 21, one less than the smallest end record.
	Bytes short_file(empty.begin() + 1, empty.end());
	EXPECT_FALSE(open_memory(archive, short_file, "short.zip"));
	// The same object held the empty archive a moment ago. A failed open must leave it closed and
	// not with the earlier contents.
	EXPECT_FALSE(archive.isOpened());
	EXPECT_EQ(errors.text(), "ArchiveStreamZIP::open(): can't read end of directory\nArchive::open(): can't open \"short.zip\" stream\n");
}

TEST(ArchiveZip, FalseEndRecordInComment) {
	// a comment that holds an end record signature with a bogus directory
	std::string comment = std::string("PK\x05\x06", 4) + std::string(12, '\x7f') + "tail";
	// The comment has 4 + 12 + 4 = 20 bytes, so the false signature lies nearer the end of the
	// file than the real record. A search from the end meets it first and has to go on past it.
	ZipLayout zip = build_zip({ { "a", StreamTest::to_bytes("abc") } }, comment);
	Pelk::Archive archive;
	ASSERT_TRUE(open_memory(archive, zip.bytes, "comment.zip"));
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile("a"))), "abc");
}

TEST(ArchiveZip, DamagedDirectory) {
	Bytes data = StreamTest::to_bytes("stored data");
	// Two entries let the damage sit in the second directory record, so the index in the error
	// message is shown to be 1 and not merely a default 0.
	ZipLayout zip = build_zip({ { "a", data }, { "b", data } });
	struct Case { const char *what; size_t offset; uint32_t value; bool wide; const char *error; };
	std::vector<Case> cases = {
		{ "directory offset past the end", zip.end + 16, 0x7fffff00, true, "ArchiveStreamZIP::open(): can't seek to the directory\n" },
		{ "entries on the disk differ", zip.end + 8, 1, false, "ArchiveStreamZIP::open(): invalid entries number\n" },
		{ "more entries than the directory holds", zip.end + 8, 4000, false, "ArchiveStreamZIP::open(): invalid entries number\n" },
		{ "directory on another disk", zip.end + 6, 1, false, "ArchiveStreamZIP::open(): invalid disk number\n" },
		{ "bad directory magic", zip.central[1], 0x12345678, true, "ArchiveStreamZIP::open(): invalid 1 directory magic 0x12345678\n" },
		{ "name past the directory", zip.central[1] + 28, 200, false, "ArchiveStreamZIP::open(): can't read file name\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Bytes bytes = zip.bytes;
		if(c.wide) set32(bytes, c.offset, c.value);
		else set16(bytes, c.offset, c.value);
		// Both counts must say 4000, or the reader would stop at their disagreement as in the case
		// before. Equal counts take it on to the size of the directory: 2 * (46 + 1) = 94 bytes
		// can't hold 4000 headers.
		if(c.offset == zip.end + 8 && c.value == 4000) set16(bytes, zip.end + 10, 4000);
		ErrorLines errors;
		Pelk::Archive archive;
		EXPECT_FALSE(open_memory(archive, bytes, "bad.zip"));
		EXPECT_EQ(errors.text(), std::string(c.error) + "Archive::open(): can't open \"bad.zip\" stream\n");
	}
}

TEST(ArchiveZip, DamagedEntries) {
	TempDirectory::Directory dir;
	Bytes data = StreamTest::to_bytes("stored data that is checked");
	Bytes zeros(4 << 20, 0);
	ZipLayout zip = build_zip({ { "a", data }, { "bomb", zeros, 8 } });
	struct Case { const char *what; std::vector<std::pair<size_t, uint32_t>> patch; const char *name; const char *error; };
	// The bomb inflates to 4 MiB but both headers are patched to declare 8192 bytes. The inflater
	// has to stop at the declared size and not grow its output to the real one.
	size_t bomb_size = 8 * 1024;
	std::vector<Case> cases = {
		{ "bad local magic", { { zip.local[0], 0x04034b51 } }, "a", "ArchiveStreamZIP::seek(): invalid \"a\" file magic 0x04034b51\n" },
		{ "crc mismatch", { { zip.local[0] + 30 + 1, 0x21212121 } }, "a", "ArchiveStreamZIP::seek(): can't read \"a\" file\n" },
		{ "compressed size beyond the file", { { zip.local[0] + 18, 0x7ffffff0 }, { zip.central[0] + 20, 0x7ffffff0 } }, "a", "ArchiveStreamZIP::seek(): invalid \"a\" file parameters\n" },
		{ "deflate bomb", { { zip.local[1] + 22, (uint32_t)bomb_size }, { zip.central[1] + 24, (uint32_t)bomb_size } }, "bomb", "Stream::decodeZip(): output is larger than 8192 bytes\nArchiveStreamZIP::seek(): can't read \"bomb\" file\n" },
		{ "local values differ", { { zip.local[0] + 14, 0 } }, "a", "ArchiveStreamZIP::seek(): invalid \"a\" file parameters\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Bytes bytes = zip.bytes;
		// Sizes are patched in the local and central headers together where the case is about the
		// size itself; a patch in one header alone tests their disagreement. The checksum case
		// changes the data instead: local + 30 is the one-letter name and + 31 the first content
		// byte.
		for(const auto &patch : c.patch) set32(bytes, patch.first, patch.second);
		std::string path = dir.write("bad.zip", bytes);
		// from a file on disk (source views) and from memory (blobs)
		for(int memory = 0; memory < 2; memory++) {
			SCOPED_TRACE(memory);
			Pelk::Archive archive;
			// The archive opens in each case since the directory itself is still readable. The
			// capture of errors starts after it, so the expected text holds the lines of
			// openFile() alone.
			ASSERT_TRUE((memory) ? open_memory(archive, bytes, "bad.zip") : archive.open(path.c_str()));
			ErrorLines errors;
			EXPECT_EQ(archive.openFile(c.name), nullptr);
			EXPECT_EQ(errors.text(), c.error);
		}
	}
	// a compressed size beyond the file, consistent in both headers of a deflated entry
	Bytes bytes = zip.bytes;
	// Unlike the stored entry above, a deflated one may have a compressed size that differs from
	// its size, so this damage comes out as a failed read and not as invalid parameters.
	set32(bytes, zip.local[1] + 18, 0x7ffffff0);
	set32(bytes, zip.central[1] + 20, 0x7ffffff0);
	Pelk::Archive archive;
	ASSERT_TRUE(open_memory(archive, bytes, "bad.zip"));
	ErrorLines errors;
	EXPECT_EQ(archive.openFile("bomb"), nullptr);
	EXPECT_EQ(errors.text(), "ArchiveStreamZIP::seek(): can't read \"bomb\" file\n");
}

TEST(ArchiveZip, SizesFromTheDirectory) {
	Bytes data = StreamTest::to_bytes("sizes come from the central directory");
	ZipLayout zip = build_zip({ { "a", data }, { "b", data, 8 } });
	// local is the index of the entry to patch: 0 is the stored "a" and 1 the deflated "b". The
	// other values replace the fields of its local header.
	struct Case { const char *what; size_t local; uint32_t flags; uint32_t crc, src_size, size; };
	std::vector<Case> cases = {
		{ "data descriptor", 0, 8, 0, 0, 0 },
		{ "deflated with data descriptor", 1, 8, 0, 0, 0 },
		{ "ZIP64 local sizes", 0, 0, (uint32_t)crc32(0, data.data(), (uInt)data.size()), 0xffffffff, 0xffffffff },
	};
	TempDirectory::Directory dir;
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Bytes bytes = zip.bytes;
		size_t local = zip.local[c.local];
		// Bit 3 of the flags (value 8) says that checksum and sizes follow the data, so the zeros
		// in the local header are no error. The central header stays untouched and supplies the
		// real values. With sizes of 0xffffffff the local header points to ZIP64 values in the
		// same way.
		set16(bytes, local + 6, c.flags);
		set32(bytes, local + 14, c.crc);
		set32(bytes, local + 18, c.src_size);
		set32(bytes, local + 22, c.size);
		std::string path = dir.write("sizes.zip", bytes);
		for(int memory = 0; memory < 2; memory++) {
			Pelk::Archive archive;
			ASSERT_TRUE((memory) ? open_memory(archive, bytes, "sizes.zip") : archive.open(path.c_str()));
			EXPECT_EQ(read_entry(archive.openFile(c.local ? "b" : "a")), data);
		}
	}
}

TEST(ArchiveZip, OpenFileFromThreads) {
	TempDirectory::Directory dir;
	make_tree(dir);
	ASSERT_TRUE(run(dir, "cd tree && zip -r -9 ../t.zip ."));
	std::string path = dir.path("t.zip");
	Bytes expected = command_output("unzip -p '" + path + "' sub/b.bin");
	Bytes file = StreamTest::read_file(path);
	// One archive object is shared by all threads, once over a file and once over memory. Each
	// thread gets streams of its own for the same entry, so an interleaved seek and read of the
	// container would show as wrong bytes.
	for(int memory = 0; memory < 2; memory++) {
		Pelk::Archive archive;
		ASSERT_TRUE((memory) ? open_memory(archive, file, "t.zip") : archive.open(path.c_str()));
		uint32_t index = archive.findFile("sub/b.bin");
		ASSERT_NE(index, Pelk::Maxu32);
		// Each thread counts in its own element, so no lock is needed. That holds for int elements
		// but not for a vector of bool, whose elements share bytes.
		std::vector<int> good(8, 0);
		std::vector<std::thread> threads;
		for(int t = 0; t < 8; t++) {
			// t is captured by value because the loop changes it while threads run. What is
			// captured by reference outlives them, as they are joined inside the same pass.
			threads.emplace_back([&, t]() {
				for(int i = 0; i < 10; i++) {
					Pelk::Stream *stream = archive.openFile(index);
					if(stream == nullptr) continue;
					Bytes bytes(stream->getSize());
					if(stream->read(bytes.data(), bytes.size()) == bytes.size() && bytes == expected) good[t]++;
					delete stream;
				}
			});
		}
		for(std::thread &thread : threads) thread.join();
		// A null stream, a short read and wrong bytes each just miss a count, so all 8 threads
		// must reach 10.
		EXPECT_EQ(good, std::vector<int>(8, 10));
	}
}

/*****************************************************************************\
 *
 * TAR
 *
\*****************************************************************************/

namespace {

	Bytes tar_header(const std::string &name, size_t size, char type = '0') {
		// Starts from one block of zeros and fills in the name, the size at 124, the time at 136
		// and the type at 156. The checksum and magic fields stay zero, and the reader takes such
		// headers in the tests below. Names are cut to the 100 bytes of the field.
		Bytes ret(512, 0);
		memcpy(ret.data(), name.data(), std::min<size_t>(name.size(), 100));
		// Eleven octal digits and a terminating zero fill the 12 bytes: 600 becomes "00000001130".
		// The largest size this can express is 8 GiB less one byte.
		snprintf((char*)ret.data() + 124, 12, "%011zo", size);
		snprintf((char*)ret.data() + 136, 12, "%011o", 1600000000u);
		ret[156] = (uint8_t)type;
		return ret;
	}

	void append(Bytes &b, const Bytes &other) { b.insert(b.end(), other.begin(), other.end()); }

	// one gzip member
	Bytes gzip(const Bytes &data) {
		z_stream stream = {};
		// Window bits of 31 are 15 plus 16, which makes zlib write a gzip header and trailer
		// around the deflated data.
		deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
		Bytes ret(deflateBound(&stream, data.size()) + 32);
		stream.next_in = (Bytef*)data.data();
		stream.avail_in = (uInt)data.size();
		stream.next_out = ret.data();
		stream.avail_out = (uInt)ret.size();
		deflate(&stream, Z_FINISH);
		ret.resize(stream.total_out);
		deflateEnd(&stream);
		return ret;
	}

	// the reader with a smaller bound on the inflated size
	struct SmallTar : Pelk::ArchiveStreamTAR {
		// The bound must be set before open(), which inflates against it. A small one lets the
		// test reach it with a few MiB.
		explicit SmallTar(size_t size) { limit = size; }
	};

	void append_content(Bytes &b, const std::string &text) {
		b.insert(b.end(), text.begin(), text.end());
		// Rounds up to the next block, counted from the start of the archive, so b must be block
		// aligned before the text goes in. After one header "abc" ends at 515 and the padding
		// brings it to 1024; an empty text adds nothing.
		b.resize((b.size() + 511) & ~(size_t)511, 0);
	}

} // namespace

TEST(ArchiveTar, MadeByGnuTar) {
	TempDirectory::Directory dir;
	make_tree(dir);
	// a name of 150 characters (one 'L' block) and one of over 600 (three blocks)
	std::string middle = "tree/" + std::string(140, 'm');
	std::string deep = "tree";
	for(int i = 0; i < 6; i++) deep += "/" + std::string(100, (char)('a' + i));
	ASSERT_TRUE(run(dir, "mkdir -p '" + deep + "'"));
	dir.write((middle + ".txt").c_str(), StreamTest::to_bytes("middle"));
	dir.write((deep + "/z.txt").c_str(), StreamTest::to_bytes("deep"));
	// The three files hold the same archive, and .tgz is a plain copy of .tar.gz, so what differs
	// for the reader is the extension.
	ASSERT_TRUE(run(dir, "tar --format=gnu -cf t.tar tree && gzip -c t.tar > t.tar.gz && cp t.tar.gz t.tgz"));
	for(const char *name : { "t.tar", "t.tar.gz", "t.tgz" }) {
		SCOPED_TRACE(name);
		Pelk::Archive archive;
		ASSERT_TRUE(archive.open(dir.path(name).c_str()));
		std::vector<std::string> names = list(archive);
		std::sort(names.begin(), names.end());
		// The path has 4 + 6 * 101 + 6 = 616 characters, and the reader keeps the first 512 of a
		// long name. The entry is then found under the cut name and not under the full one.
		std::string cut = (deep + "/z.txt").substr(0, 512);
		EXPECT_EQ(names, (std::vector<std::string> { "tree/a.txt", cut, middle + ".txt", "tree/sub/b.bin", "tree/sub/deeper/c" }));
		for(const char *entry : { "tree/a.txt", "tree/sub/b.bin", "tree/sub/deeper/c" }) {
			Bytes expected = command_output("tar -xOf '" + dir.path("t.tar") + "' '" + entry + "'");
			EXPECT_EQ(read_entry(archive.openFile(entry)), expected) << entry;
		}
		EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile((middle + ".txt").c_str()))), "middle");
		EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile(cut.c_str()))), "deep");
		// The file on disk is the reference for the time, so both sides have to use the same unit
		// and epoch.
		EXPECT_EQ(archive.getFileMTime(archive.findFile("tree/a.txt")), Pelk::Source::getMTime(dir.path("tree/a.txt").c_str()));
	}
}

TEST(ArchiveTar, UstarPrefixIsJoined) {
	TempDirectory::Directory dir;
	// With "/f.txt" the path has 139 characters, too many for the name field of 100. GNU tar in
	// ustar format splits it at a slash into a prefix and a name, and the reader must put that
	// slash back.
	std::string path = "p/" + std::string(90, 'q') + "/" + std::string(40, 'r');
	ASSERT_TRUE(run(dir, "mkdir -p '" + path + "'"));
	dir.write((path + "/f.txt").c_str(), StreamTest::to_bytes("prefixed"));
	ASSERT_TRUE(run(dir, "tar --format=ustar -cf u.tar p"));
	Pelk::Archive archive;
	ASSERT_TRUE(archive.open(dir.path("u.tar").c_str()));
	EXPECT_EQ(list(archive), (std::vector<std::string> { path + "/f.txt" }));
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile(0u))), "prefixed");
}

TEST(ArchiveTar, EndBlocks) {
	Bytes one = tar_header("one.txt", 3);
	append_content(one, "abc");
	Pelk::Archive archive;
	{
		ErrorLines errors;
		// The entry is complete, but the zero blocks that end an archive are absent, and this is
		// an error even though nothing of the content is lost.
		EXPECT_FALSE(open_memory(archive, one, "one.tar"));
		EXPECT_EQ(errors.text(), "ArchiveStreamTAR::open(): premature end of archive\nArchive::open(): can't open \"one.tar\" stream\n");
	}
	Bytes ended = one;
	// 1024 bytes are the two zero blocks that mark the end.
	ended.resize(ended.size() + 1024, 0);
	ASSERT_TRUE(open_memory(archive, ended, "one.tar"));
	EXPECT_EQ(list(archive), (std::vector<std::string> { "one.txt" }));
	EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile(0u))), "abc");
	// No bytes at all count as an empty archive, in contrast to an archive that stops after an
	// entry.
	ASSERT_TRUE(open_memory(archive, Bytes(), "empty.tar"));
	EXPECT_EQ(archive.getNumFiles(), 0u);
}

TEST(ArchiveTar, DamagedArchives) {
	Bytes good = tar_header("one.txt", 3);
	append_content(good, "abc");
	Bytes non_octal = good;
	// Replaces the eleven digits and leaves the terminator, so that the bad character lies inside
	// the number and can't be taken for its end.
	memcpy(non_octal.data() + 124, "0000000001x", 11);
	Bytes huge = tar_header("huge", 0);
	// The largest octal size, 8 GiB less one byte, in an archive of 1536 bytes: the step over the
	// content must fail and not wrap around.
	memcpy(huge.data() + 124, "77777777777", 11);
	huge.resize(huge.size() + 1024, 0);
	// An 'L' record holds the name of the entry after it. Here the archive stops after the 600
	// name bytes, so the header that should use the name can't be read.
	Bytes long_at_end = good;
	append(long_at_end, tar_header("././@LongLink", 600, 'L'));
	append_content(long_at_end, std::string(600, 'n'));
	struct Case { const char *what; Bytes bytes; const char *name; const char *error; };
	std::vector<Case> cases = {
		{ "truncated header", Bytes(good.begin(), good.begin() + 300), "t.tar", "ArchiveStreamTAR::open(): can't read header\n" },
		{ "non-octal size", non_octal, "t.tar", "ArchiveStreamTAR::open(): invalid header size\n" },
		{ "size beyond the archive", huge, "t.tar", "ArchiveStreamTAR::open(): can't seek stream\n" },
		{ "long name record at the end", long_at_end, "t.tar", "ArchiveStreamTAR::open(): can't read header\n" },
		{ "gz that is not gzip", good, "t.tar.gz", "Stream::decodeZip(): can't inflate stream -3\nArchiveStreamTAR::open(): can't read stream\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ErrorLines errors;
		Pelk::Archive archive;
		EXPECT_FALSE(open_memory(archive, c.bytes, c.name));
		EXPECT_EQ(errors.text(), std::string(c.error) + "Archive::open(): can't open \"" + c.name + "\" stream\n");
	}
}

TEST(ArchiveTar, GzipMembersAreReadInTurn) {
	// one archive split over three members, as `cat a.gz b.gz` makes it
	Bytes tar = tar_header("a.txt", 3);
	append_content(tar, "abc");
	append(tar, tar_header("b.txt", 5));
	append_content(tar, "hello");
	tar.resize(tar.size() + 1024, 0);
	Bytes packed;
	// The archive has 3072 bytes, and the cuts ignore its structure: 700 lies in the padding of
	// the first content, 1536 right after the second header. The members make sense only when
	// joined, so a reader that stops after one of them loses b.txt.
	for(size_t begin : { (size_t)0, (size_t)700, (size_t)1536 }) {
		size_t end = (begin == 0) ? 700 : (begin == 700) ? 1536 : tar.size();
		append(packed, gzip(Bytes(tar.begin() + begin, tar.begin() + end)));
	}
	// bytes after the last member that start no member are left alone, as gzip does
	Bytes trailing = packed;
	trailing.resize(trailing.size() + 100, 0);
	for(const Bytes *bytes : { &packed, &trailing }) {
		Pelk::Archive archive;
		ASSERT_TRUE(open_memory(archive, *bytes, "m.tar.gz"));
		EXPECT_EQ(list(archive), (std::vector<std::string> { "a.txt", "b.txt" }));
		EXPECT_EQ(StreamTest::to_string(read_entry(archive.openFile("b.txt"))), "hello");
	}
	// a damaged second member fails the archive
	Bytes damaged = packed;
	// Packing the first slice again gives the length of the first member, which is where the
	// second begins. Its gzip header takes 10 bytes, so offset 12 hits the deflated data.
	damaged[gzip(Bytes(tar.begin(), tar.begin() + 700)).size() + 12] ^= 0xff;
	ErrorLines errors;
	Pelk::Archive archive;
	EXPECT_FALSE(open_memory(archive, damaged, "m.tar.gz"));
	// What the inflater reports depends on how the flipped byte reads, so only the line of the TAR
	// reader is looked for.
	EXPECT_NE(errors.text().find("ArchiveStreamTAR::open(): can't read stream\n"), std::string::npos) << errors.text();
}

TEST(ArchiveTar, InflatedSizeIsBounded) {
	// 4 MiB of zeros in a few KiB: past the bound of the reader, whichever member reaches it
	Bytes zeros(4 << 20, 0);
	Bytes bomb = gzip(zeros);
	ASSERT_LT(bomb.size(), 8192u);
	// 3 << 19 is 1.5 MiB, which stays under the bound of 2 MiB by itself.
	Bytes members = gzip(Bytes(zeros.begin(), zeros.begin() + (3 << 19)));
	append(members, members);
	for(const Bytes *bytes : { &bomb, &members }) {
		SmallTar tar(2 << 20);
		Pelk::Blob blob(bytes->data(), bytes->size(), "bomb.tar.gz");
		ErrorLines errors;
		EXPECT_FALSE(tar.open(blob, nullptr));
		// The reader is called directly, without an Archive around it, so its two lines are the
		// whole log.
		ASSERT_EQ(errors.lines.size(), 2u) << errors.text();
		// The 43 characters end just before the byte count, which is left open.
		EXPECT_EQ(errors.lines[0].substr(0, 43), "Stream::decodeZip(): output is larger than ");
		EXPECT_EQ(errors.lines[1], "ArchiveStreamTAR::open(): can't read stream\n");
	}
	// within the bound the zeros are an empty archive
	SmallTar tar(8 << 20);
	Pelk::Blob blob(bomb.data(), bomb.size(), "bomb.tar.gz");
	// 4 MiB fit under the bound of 8 MiB, and zero blocks at the very start read as the end of an
	// archive without entries.
	EXPECT_TRUE(tar.open(blob, nullptr));
	EXPECT_EQ(tar.getNumFiles(), 0u);
}

TEST(ArchiveTar, DeclaredSizesPastTheData) {
	// an entry declaring 2 GiB in a few blocks, plain and compressed
	Bytes tar = tar_header("big", (size_t)2 << 30);
	append_content(tar, "abc");
	tar.resize(tar.size() + 1024, 0);
	struct { Bytes bytes; const char *name; } cases[] = { { tar, "big.tar" }, { gzip(tar), "big.tgz" } };
	for(const auto &c : cases) {
		ErrorLines errors;
		Pelk::Archive archive;
		EXPECT_FALSE(open_memory(archive, c.bytes, c.name));
		// Both forms must end at the same step, so the declared size is held against the data
		// present after inflating too.
		EXPECT_EQ(errors.text(), std::string("ArchiveStreamTAR::open(): can't seek stream\nArchive::open(): can't open \"") + c.name + "\" stream\n");
	}
}

/*****************************************************************************\
 *
 * Directory trees
 *
\*****************************************************************************/

TEST(ArchiveAsset, DirectoryTree) {
	TempDirectory::Directory dir;
	make_tree(dir);
	Pelk::Archive archive;
	std::string root = dir.path("tree");
	// A directory has no extension to go by, so the type is given.
	ASSERT_TRUE(archive.open(root.c_str(), "asset"));
	// The names aren't sorted here: the reader's own order is part of what is tested, and the
	// empty directory is left out.
	EXPECT_EQ(list(archive), (std::vector<std::string> { "a.txt", "sub/b.bin", "sub/deeper/c" }));
	EXPECT_EQ(read_entry(archive.openFile("sub/b.bin")), StreamTest::read_file(dir.path("tree/sub/b.bin")));
	EXPECT_EQ(archive.getFileSize(0), 14u);
	EXPECT_EQ(archive.getFileMTime(0), Pelk::Source::getMTime(dir.path("tree/a.txt").c_str()));
	ErrorLines errors;
	EXPECT_FALSE(archive.open(dir.path("missing").c_str(), "asset"));
	EXPECT_NE(errors.text().find("ArchiveStreamAsset::open(): can't open \"" + dir.path("missing") + "\" directory\n"), std::string::npos);
}

/*****************************************************************************\
 *
 * Public classes
 *
\*****************************************************************************/

#include <core/NorvaneBlob.h>
#include <format/NorvaneArchive.h>

namespace {

	// An application format: the container is lines "name=content".
	class LineFormat : public Norvane::ArchiveStream {
	public:
		LineFormat() {}
		// A format built with a name enters the registry under it, and leaves it when the object
		// goes away. The constructor without a name serves instance(), whose objects must not
		// register again.
		explicit LineFormat(const char *name) : ArchiveStream(name) {}

		// Each opened archive gets its own object, because open() stores names and contents in it;
		// the registered one acts as the factory. What is made here with new is given back through
		// destructor().
		ArchiveStream *instance() const override { return new LineFormat(); }
		void destructor(ArchiveStream *stream) const override { delete stream; }

		bool open(Norvane::Stream &stream, const char *) override {
			Norvane::String line;
			while(stream.readLine(line)) {
				// The first '=' ends the name, so later ones belong to the content. For "one=first
				// entry" pos is 3 and the content starts at 4. A line without '=' fails the open.
				uint32_t pos = line.find('=');
				if(pos == Norvane::Maxu32) return false;
				names.push_back(line.substring(0, pos));
				contents.push_back(std::string(line.get() + pos + 1));
			}
			return true;
		}
		uint32_t getNumFiles() const override { return (uint32_t)names.size(); }
		// The reference points into the vector, so it holds while this object lives and open()
		// adds no more names. The index isn't checked here or in the methods beside it: callers
		// keep it below getNumFiles().
		const Norvane::String &getFileName(uint32_t index) const override { return names[index]; }
		uint64_t getFileMTime(uint32_t) const override { return 1234; }
		size_t getFileSize(uint32_t index) const override { return contents[index].size(); }
		Norvane::Stream openFile(uint32_t index) override {
			const std::string &text = contents[index];
			return Norvane::Blob((const uint8_t*)text.data(), text.size(), names[index].get());
		}

	private:
		std::vector<Norvane::String> names;
		std::vector<std::string> contents;
	};

	std::string read_public(Norvane::Stream stream) {
		// A stream that isn't there becomes a text of its own, so a failed open differs from an
		// empty entry, which gives "".
		if(!stream) return "<none>";
		std::string ret(stream.getSize(), 0);
		if(!ret.empty()) { EXPECT_EQ(stream.read(ret.data(), ret.size()), ret.size()); }
		return ret;
	}

} // namespace

TEST(ArchivePublic, ApplicationFormat) {
	{
		// Declared before the archive and so destroyed after it: the format outlives the archive
		// that was opened with it. The inner braces end its life before the last check below.
		LineFormat format("lines");
		EXPECT_EQ(std::string(Norvane::ArchiveStream::getFormats().get()), ".asset.gz.lines.tar.tgz.zip");
		EXPECT_TRUE(Norvane::ArchiveStream::check(Norvane::String("pack.LINES")));
		std::string text = "one=first entry\ntwo=second\n";
		Norvane::Blob blob((const uint8_t*)text.data(), text.size(), "pack.lines");
		Norvane::Archive archive;
		ASSERT_TRUE(archive.open(blob));
		EXPECT_EQ(std::string(archive.getName().get()), "pack.lines");
		ASSERT_EQ(archive.getNumFiles(), 2u);
		EXPECT_EQ(std::string(archive.getFileName(1).get()), "two");
		EXPECT_EQ(archive.getFileMTime(0), 1234u);
		// The 11 bytes of "first entry": the size counts the content alone, without the name and
		// the '='.
		EXPECT_EQ(archive.getFileSize(0), 11u);
		EXPECT_EQ(archive.findFile("two"), 1u);
		EXPECT_EQ(read_public(archive.openFile("one")), "first entry");
		EXPECT_EQ(read_public(archive.openFile(1u)), "second");
		ErrorLines errors;
		EXPECT_EQ(read_public(archive.openFile("three")), "<none>");
		EXPECT_EQ(errors.text(), "Archive::openFile(): can't find \"three\" file in \"pack.lines\" archive\n");
	}
	// the format unregistered with its object
	EXPECT_EQ(std::string(Norvane::ArchiveStream::getFormats().get()), ".asset.gz.tar.tgz.zip");
}

TEST(ArchivePublic, ZipThroughPublicArchive) {
	TempDirectory::Directory dir;
	ZipLayout zip = build_zip({ { "dir/", Bytes() }, { "dir/file", StreamTest::to_bytes("public bytes"), 8 } });
	std::string path = dir.write("p.zip", zip.bytes);
	Norvane::Archive archive;
	ASSERT_TRUE(archive.open(Norvane::String(path.c_str())));
	// "dir/" comes first in the file but is a directory, so it is left out and the file behind it
	// gets index 0.
	EXPECT_EQ(archive.getNumFiles(), 1u);
	EXPECT_EQ(archive.findFile(Norvane::String("dir/file")), 0u);
	EXPECT_EQ(archive.findFile("file"), Norvane::Maxu32);
	EXPECT_EQ(read_public(archive.openFile(Norvane::String("dir/file"))), "public bytes");
	archive.close();
	EXPECT_FALSE(archive.isOpened());
}
