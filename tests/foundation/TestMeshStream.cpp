// Mesh format registry: lookups by extension and magic, registration order
// and replacement, the load, info and save paths with their messages, saves
// in a format's own basis, per-call instances, concurrent loads through one
// shared format, and the check of file names found inside models.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <NorvaneTest.h>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshNode.h>
#include <foundation/PelkMeshStream.h>

#include <TempDirectory.h>
#include <NorvaneTestLog.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// stands in for a built-in format: registers its row, records what it is given
	struct Standin : public MeshStream {
		explicit Standin(Format format) : MeshStream(format), format(format) {}

		Mesh::Basis getBasis() const override { return getFormatInfo(format).basis; }

		bool load(Stream &stream, Mesh &mesh, Mesh::Flags, Async *) override {
			loads++;
			// Zeroed first, so a stream shorter than four bytes leaves zeros here and not the
			// bytes of an earlier load.
			head.assign(4, 0);
			stream.read(head.data(), 4);
			// The node's name tells a test which format was chosen. It is added before the result
			// is decided, so a load made to fail still leaves one node behind.
			new MeshNode(&mesh, getFormatInfo(format).class_name);
			return fail == false;
		}

		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override {
			// Rows without the save flag take the base class's path and leave the recorded fields
			// untouched.
			if((getFlags() & FlagSave) == 0) return MeshStream::save(stream, mesh, flags);
			// Kept for comparing addresses only. The mesh may be a converted copy that is gone
			// after the call, so the basis and position are copied out here instead of being read
			// through the pointer later.
			saved = &mesh;
			saved_basis = mesh.getBasis();
			// A mesh with geometries must have a position attribute with at least one element in
			// the first of them.
			if(mesh.getNumGeometries()) saved_position = mesh.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->get<Vector3f>(0);
			// The tests recognise a completed save by its size of five bytes.
			return (stream.write("saved", 5) == 5);
		}

		Format format;
		bool fail = false;
		uint32_t loads = 0;
		std::vector<uint8_t> head;
		const Mesh *saved = nullptr;
		Mesh::Basis saved_basis = Mesh::BasisUnknown;
		Vector3f saved_position = Vector3f(0.0f);
	};

	// every row of the built-in table, registered in its order
	struct Builtins {
		Builtins() {
			// Created in enum order, so the position in the vector equals the format's value and
			// operator[] can index directly.
			for(uint32_t i = 0; i < MeshStream::NumFormats; i++) streams.push_back(new Standin((MeshStream::Format)i));
		}
		// Destroying a stream takes its names and magics out of the registry and does not bring
		// back what it had replaced, so library formats registered under the same names are
		// missing for later tests in the process.
		~Builtins() {
			for(Standin *stream : streams) delete stream;
		}
		Standin *operator[](MeshStream::Format format) const { return streams[format]; }
		std::vector<Standin*> streams;
	};

	// Expected log content of one or two messages; a null second argument adds nothing.
	std::vector<std::string> lines(const char *a, const char *b = nullptr) {
		std::vector<std::string> ret = { a };
		if(b) ret.push_back(b);
		return ret;
	}

	// a Z-up mesh with one geometry of one position
	struct ZUpMesh {
		ZUpMesh() {
			mesh.setBasis(Mesh::BasisZUpRight);
			MeshGeometry *geometry = new MeshGeometry(&mesh, "point");
			positions = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 1);
			// Three different values, so that any exchange of axes is visible in the result.
			positions->set(0, Vector3f(1.0f, 2.0f, 3.0f));
			geometry->addAttribute(positions);
		}
		Mesh mesh;
		// Points at the attribute inside the mesh, so a test can check after a save that the
		// source kept its values.
		MeshAttribute *positions;
	};

	// a format with per-call objects, counting the live ones
	struct Stateful : public MeshStream {
		// This constructor registers the name. The one taking a bool passes nothing to the base
		// class, so per-call objects do not enter the registry; the bool merely selects the
		// overload.
		Stateful() : MeshStream(FlagLoadSave, "tstate") {}
		explicit Stateful(bool) : is_instance(true) { live++; }
		// The registered object was never counted, so it must not lower the count either.
		~Stateful() override { if(is_instance) live--; }
		// The caller owns the result and has to delete it, which is what the live count checks.
		MeshStream *instance() const override { made++; return new Stateful(true); }
		// Succeeds only on a per-call object, so calling the registered one directly makes the
		// load fail.
		bool load(Stream &, Mesh &, Mesh::Flags, Async *) override { return is_instance; }
		bool save(Stream &, const Mesh &, Mesh::Flags) override { return is_instance; }
		bool is_instance = false;
		// Plain integers without locking, so this format is for single-threaded tests only. They
		// are static because instance() is const and the objects come and go.
		static inline int live = 0;
		static inline int made = 0;
	};

	Blob make_blob(const std::vector<uint8_t> &bytes, const char *name = nullptr) {
		Blob ret(name);
		if(!bytes.empty()) ret.write(bytes.data(), bytes.size());
		// Writing leaves the position at the end, and a load would find nothing to read without
		// this.
		ret.seek(0);
		return ret;
	}

	// no member state: the mesh it builds comes from the bytes alone
	struct Counting : public MeshStream {
		// The magic is the bytes T, C, N, T read as a little-endian word, the same bytes that the
		// threads test writes.
		Counting() : MeshStream(FlagLoad, "tcount", 0x544E4354u) {}
		bool load(Stream &stream, Mesh &mesh, Mesh::Flags, Async *) override {
			uint32_t magic = stream.readu32();
			uint32_t count = stream.readu32();
			// The limit keeps a damaged count from creating a huge number of nodes.
			if(magic != 0x544E4354u || count > 64) return false;
			for(uint32_t i = 0; i < count; i++) new MeshNode(&mesh);
			return true;
		}
	};

} // namespace

TEST(MeshStreamTest, LookupByExtensionAndMagic) {
	Builtins builtins;
	LogLines log;
	// Only the part after the last dot counts, not the dot in the directory, and it is lower-cased
	// before the lookup.
	EXPECT_EQ(MeshStream::get("dir.v2/Model.OBJ", 0), builtins[MeshStream::FormatOBJ]);
	// A string without a dot is taken as the extension itself.
	EXPECT_EQ(MeshStream::get("obj", 0), builtins[MeshStream::FormatOBJ]);
	EXPECT_EQ(MeshStream::get("scene.glb", 0), builtins[MeshStream::FormatGLTF]);
	EXPECT_EQ(MeshStream::get("", 0x6873656Du), builtins[MeshStream::FormatMESH]);
	EXPECT_EQ(MeshStream::get("", 0x2D525850u), builtins[MeshStream::FormatUSD]);
	EXPECT_EQ(log.text(), "");

	EXPECT_EQ(MeshStream::get("a/b.Xyz", 0), nullptr);
	// The message keeps the capitals of the name as it was given.
	EXPECT_EQ(log.lines, lines("MeshStream::get(): can't find \"Xyz\" mesh format\n"));
	log.lines.clear();
	EXPECT_EQ(MeshStream::get("", 0x12345678u), nullptr);
	EXPECT_EQ(log.lines, lines("MeshStream::get(): can't find 0x12345678 mesh format\n"));
	log.lines.clear();
	// an unknown name falls back on the magic
	EXPECT_EQ(MeshStream::get("a.xyz", 0x696C6F73u), builtins[MeshStream::FormatSTL]);
	// The fallback succeeds, but the failed lookup by name has still been logged.
	EXPECT_EQ(log.lines, lines("MeshStream::get(): can't find \"xyz\" mesh format\n"));
	log.lines.clear();
	// With neither a name nor a magic there is nothing to report, so the result is null without a
	// message.
	EXPECT_EQ(MeshStream::get("", 0), nullptr);
	EXPECT_EQ(log.text(), "");

	EXPECT_TRUE(MeshStream::check("box.3DS", 0));
	EXPECT_TRUE(MeshStream::check("", 0x0A796C70u));
	// Unlike get(), check() does not fall back on the magic when the name is unknown, and it logs
	// nothing in either case.
	EXPECT_FALSE(MeshStream::check("box.xyz", 0x0A796C70u));
	EXPECT_FALSE(MeshStream::check("", 0x12345678u));
	EXPECT_FALSE(MeshStream::check("", 0));
	EXPECT_EQ(log.text(), "");

	// the built-in formats, without those of meshtool's plug-in unit, which the suite links
	auto builtIn = [](const String &formats) {
		String ret = formats;
		for(const char *plugin : { ".drc", ".gml", ".msh" }) ret = ret.replace(plugin, "");
		return ret;
	};
	EXPECT_EQ(builtIn(MeshStream::getLoadFormats()), ".3ds.dae.fbx.flt.glb.gltf.lwo.mesh.obj.ply.stl.usd.usda.usdc.usdz");
	// The formats that can only be loaded drop out here: 3ds, fbx, flt, lwo and ply.
	EXPECT_EQ(builtIn(MeshStream::getSaveFormats()), ".dae.glb.gltf.mesh.obj.stl.usd.usda.usdc.usdz");
}

TEST(MeshStreamTest, RegistrationKeysAndLifetime) {
	// the library's own formats are registered beside the test's
	const std::string base = MeshStream::getLoadFormats().get();
	LogLines log;
	{
		// registration keeps capitals, so lookups (lower-cased) never find them
		MeshStream upper(MeshStream::FlagLoad, "TUP");
		EXPECT_EQ(MeshStream::get("a.TUP", 0), nullptr);
		// The capitalized name is listed even though no lookup reaches it.
		EXPECT_EQ(MeshStream::getLoadFormats().get(), NorvaneTest::editNames(base, { "TUP" }));
	}
	// Drops the message of the failed lookup above, so that the later check covers the replacement
	// alone.
	log.lines.clear();
	Standin first(MeshStream::FormatSTL);
	{
		// a later registration replaces; its destruction removes every entry it holds
		MeshStream second(MeshStream::FlagLoad, { "stl", "tsec" }, { 0x696C6F73u, 0x53455354u });
		EXPECT_EQ(MeshStream::get("a.stl", 0), &second);
		EXPECT_EQ(MeshStream::get("", 0x696C6F73u), &second);
		EXPECT_EQ(MeshStream::getLoadFormats().get(), NorvaneTest::editNames(base, { "stl", "tsec" }));
	}
	EXPECT_EQ(log.text(), "");
	// The first stream is still alive, but its entries went to the second one and vanished with
	// it; they do not return to the earlier owner.
	EXPECT_FALSE(MeshStream::check("a.stl", 0));
	EXPECT_FALSE(MeshStream::check("", 0x696C6F73u));
	EXPECT_FALSE(MeshStream::check("", 0x53455354u));
	EXPECT_EQ(MeshStream::getLoadFormats().get(), NorvaneTest::editNames(base, {}, { "stl" }));
}

TEST(MeshStreamTest, NamelessStreamsGoByTheirFirstBytes) {
	Builtins builtins;
	struct Case { std::vector<uint8_t> bytes; MeshStream::Format format; };
	const Case cases[] = {
		{ { 0x70, 0x6C, 0x79, 0x0A, 'f' }, MeshStream::FormatPLY },
		{ { 0x73, 0x6F, 0x6C, 0x69, 'd' }, MeshStream::FormatSTL },
		{ { 'g', 'l', 'T', 'F' }, MeshStream::FormatGLTF },
	};
	for(const Case &c : cases) {
		Blob blob = make_blob(c.bytes);
		Mesh mesh;
		// Without a name the first four bytes are read to choose the format, and the stream is
		// then set back to its start.
		EXPECT_TRUE(mesh.load(blob));
		Standin *stream = builtins[c.format];
		EXPECT_EQ(stream->loads, 1u);
		// the magic is read back from the start
		EXPECT_EQ(stream->head, std::vector<uint8_t>(c.bytes.begin(), c.bytes.begin() + 4));
		ASSERT_EQ(mesh.getNumNodes(), 1u);
		EXPECT_EQ(mesh.getNode(0)->getName(), MeshStream::getFormatInfo(c.format).class_name);
	}
	// a named stream goes by its name alone and is never read ahead
	Blob named = make_blob(cases[0].bytes, "scan.OBJ");
	Mesh mesh;
	EXPECT_TRUE(mesh.load(named));
	EXPECT_EQ(builtins[MeshStream::FormatOBJ]->head, std::vector<uint8_t>(cases[0].bytes.begin(), cases[0].bytes.begin() + 4));
	// Still the single load from the loop: the bytes are those of the PLY case, but the name sent
	// them to OBJ.
	EXPECT_EQ(builtins[MeshStream::FormatPLY]->loads, 1u);
}

TEST(MeshStreamTest, LoadAndInfoFailures) {
	Builtins builtins;
	struct Case { std::vector<uint8_t> bytes; const char *name; bool info; std::vector<std::string> log; };
	// The magic is the first four bytes as a little-endian word, so 1, 2, 3, 4 is reported as
	// 0x04030201. With fewer than four bytes the call ends before any lookup.
	const Case cases[] = {
		{ {}, nullptr, false, lines("Mesh::load(): can't read magic\n") },
		{ { 0x70 }, nullptr, false, lines("Mesh::load(): can't read magic\n") },
		{ { 0x70, 0x6C, 0x79 }, nullptr, false, lines("Mesh::load(): can't read magic\n") },
		{ { 0x70, 0x6C }, nullptr, true, lines("Mesh::info(): can't read magic\n") },
		{ { 1, 2, 3, 4 }, nullptr, false, lines("MeshStream::get(): can't find 0x04030201 mesh format\n", "Mesh::load(): can't load \"\" 0x04030201 stream\n") },
		{ { 1, 2, 3, 4 }, "a.xyz", false, lines("MeshStream::get(): can't find \"xyz\" mesh format\n", "Mesh::load(): can't load \"a.xyz\" stream\n") },
		// the formats' base info fails without a message of its own
		{ { 0x70, 0x6C, 0x79, 0x0A }, nullptr, true, lines("Mesh::info(): can't info \"\" 0x0a796c70 stream\n") },
		{ { 0x70, 0x6C, 0x79, 0x0A }, "a.stl", true, lines("Mesh::info(): can't info \"a.stl\" stream\n") },
	};
	for(const Case &c : cases) {
		Blob blob = make_blob(c.bytes, c.name);
		Mesh mesh;
		// Something to lose: the node shows that load() and info() clear the mesh even when they
		// fail.
		new MeshNode(&mesh, "old");
		LogLines log;
		EXPECT_FALSE((c.info) ? mesh.info(blob) : mesh.load(blob)) << c.log[0];
		EXPECT_EQ(log.lines, c.log);
		// cleared first
		EXPECT_EQ(mesh.getNumNodes(), 0u) << c.log[0];
	}

	// what a failing format added stays
	builtins[MeshStream::FormatOBJ]->fail = true;
	// The blob is empty, which is no obstacle here, since a named stream needs no magic and goes
	// straight to its format.
	Blob blob("a.obj");
	Mesh mesh;
	LogLines log;
	EXPECT_FALSE(mesh.load(blob));
	EXPECT_EQ(log.lines, lines("Mesh::load(): can't load \"a.obj\" stream\n"));
	EXPECT_EQ(mesh.getNumNodes(), 1u);
	log.lines.clear();
	EXPECT_FALSE(mesh.load("/nonexistent/a.obj"));
	// Only the last message is compared, because opening the file may log one of its own before
	// it.
	EXPECT_EQ(log.lines.back(), "Mesh::load(): can't open \"/nonexistent/a.obj\" file\n");
}

TEST(MeshStreamTest, SaveConvertsACopyToTheFormatsBasis) {
	Builtins builtins;
	ZUpMesh source;
	Blob gltf("out.gltf");
	EXPECT_TRUE(source.mesh.save(gltf));
	Standin *stream = builtins[MeshStream::FormatGLTF];
	// A different address means that the format was given a copy.
	EXPECT_NE(stream->saved, &source.mesh);
	EXPECT_EQ(stream->saved_basis, Mesh::BasisYUpRight);
	// Going from Z-up to Y-up moves each axis by one place: the new x, y and z are the old y, z
	// and x, so (1, 2, 3) becomes (2, 3, 1).
	EXPECT_EQ(stream->saved_position, Vector3f(2.0f, 3.0f, 1.0f));
	EXPECT_EQ(gltf.getSize(), 5u);
	EXPECT_EQ(source.mesh.getBasis(), Mesh::BasisZUpRight);
	EXPECT_EQ(source.positions->get<Vector3f>(0), Vector3f(1.0f, 2.0f, 3.0f));

	// a format without a basis, or of the mesh's own, writes the mesh itself
	for(MeshStream::Format format : { MeshStream::FormatOBJ, MeshStream::FormatMESH }) {
		Blob blob((std::string("out.") + MeshStream::getFormatInfo(format).names[0]).c_str());
		EXPECT_TRUE(source.mesh.save(blob));
		// No conversion is needed in these cases, so the same address proves that no copy was
		// made.
		EXPECT_EQ(builtins[format]->saved, &source.mesh);
	}

	// a mesh without axes only gets the format's axes on the copy
	Mesh unknown;
	EXPECT_TRUE(unknown.save(gltf));
	EXPECT_NE(stream->saved, &unknown);
	EXPECT_EQ(stream->saved_basis, Mesh::BasisYUpRight);
	// The axes were set on the copy, and the source must still have none.
	EXPECT_EQ(unknown.getBasis(), Mesh::BasisUnknown);

	// load-only formats are found by save and fail
	LogLines log;
	Blob blob("out.3ds");
	EXPECT_FALSE(source.mesh.save(blob));
	EXPECT_EQ(log.lines, lines("Mesh::save(): can't save \"out.3ds\" stream\n"));
	log.lines.clear();
	Blob nameless;
	EXPECT_FALSE(source.mesh.save(nameless));
	// One message only: with no name there is nothing to look up, so get() adds no line of its
	// own.
	EXPECT_EQ(log.lines, lines("Mesh::save(): can't save \"\" stream\n"));
}

TEST(MeshStreamTest, SaveToAFileNoFormatWritesLeavesItAlone) {
	Builtins builtins;
	TempDirectory::Directory dir;
	ZUpMesh source;
	// One extension that is known but cannot be saved and one that is unknown; both must fail
	// before the file is touched.
	for(const char *name : { "old.3ds", "old.xyz" }) {
		std::string path = dir.write(name, { 'k', 'e', 'e', 'p' });
		LogLines log;
		EXPECT_FALSE(source.mesh.save(path.c_str()));
		// The unknown extension also logs its failed lookup, so the last message is the one to
		// compare.
		EXPECT_EQ(log.lines.back(), "Mesh::save(): can't save \"" + path + "\" stream\n");
		// Opening the file for writing would have truncated it, so the four bytes show that the
		// format is checked first.
		EXPECT_EQ(Source::getSize(path.c_str()), 4u) << name;
	}
	std::string path = dir.path("new.obj");
	EXPECT_TRUE(source.mesh.save(path.c_str()));
	EXPECT_EQ(Source::getSize(path.c_str()), 5u);
	LogLines log;
	// The format can save, so this reaches the creation of the file and fails on the missing
	// directory with a different message.
	EXPECT_FALSE(source.mesh.save(dir.path("none/new.obj").c_str()));
	EXPECT_EQ(log.lines.back(), "Mesh::save(): can't create \"" + dir.path("none/new.obj") + "\" file\n");
}

TEST(MeshStreamTest, InstancesServeOneCall) {
	Stateful stream;
	// The counter is static and keeps its value between runs of the test in one process.
	Stateful::made = 0;
	Mesh mesh;
	for(uint32_t i = 0; i < 3; i++) {
		Blob blob("a.tstate");
		EXPECT_TRUE(mesh.load(blob));
		EXPECT_TRUE(mesh.save(blob));
	}
	// Three rounds of one load and one save make six objects, so none is reused between calls.
	EXPECT_EQ(Stateful::made, 6);
	EXPECT_EQ(Stateful::live, 0);
}

TEST(MeshStreamTest, ThreadsShareAStatelessFormat) {
	Counting stream;
	// The threads only count failures, and the main thread asserts once after joining them.
	std::atomic<uint32_t> failures = 0;
	std::vector<std::thread> threads;
	for(uint32_t t = 0; t < 8; t++) {
		threads.emplace_back([t, &failures] {
			for(uint32_t i = 0; i < 64; i++) {
				// Between 0 and 16 nodes, within the format's limit of 64, and varying across
				// threads so that mixed-up results show: t = 3 and i = 5 give 26 % 17 = 9.
				uint32_t count = (t * 7 + i) % 17;
				uint8_t bytes[8] = { 'T', 'C', 'N', 'T', (uint8_t)count, 0, 0, 0 };
				// nameless and named streams in turn
				Blob blob(bytes, sizeof(bytes), (i & 1) ? "t.TCOUNT" : nullptr);
				Mesh mesh;
				if(!mesh.load(blob) || mesh.getNumNodes() != count) failures++;
			}
		});
	}
	// All threads must finish before the failures are read and before the format, a local object,
	// is destroyed.
	for(std::thread &thread : threads) thread.join();
	EXPECT_EQ(failures, 0u);
}

TEST(MeshStreamTest, ModelFiles) {
	TempDirectory::Directory dir;
	mkdir(dir.path("model").c_str(), 0755);
	mkdir(dir.path("model/textures").c_str(), 0755);
	dir.write("model/textures/wood grain.png", { 'p', 'n', 'g' });
	// Lies beside the model's directory, not in it, so any name that reaches it has escaped.
	dir.write("secret.png", { 's' });
	// Asserted, because if the pipe were missing its case would pass for the wrong reason, as a
	// file not found. Opening a pipe without a writer for reading would block, so it has to be
	// refused by its type.
	ASSERT_EQ(mkfifo(dir.path("model/pipe.png").c_str(), 0644), 0);
	// The model file itself is never created; its directory is all that the lookups need.
	String model(dir.path("model/scene.obj").c_str());
	String found(dir.path("model/textures/wood grain.png").c_str());

	struct Case { std::string name; MeshStream::FileStatus status; const char *path; const char *log; };
	// Percent escapes are decoded before the checks, so "%2E%2E" counts as ".." and "%00" as a
	// null byte. The name with a literal null byte needs its explicit length, 23 + 1 + 2 = 26, or
	// the constructor would stop at the null.
	const Case cases[] = {
		{ "textures/wood grain.png", MeshStream::FileFound, nullptr, nullptr },
		{ "textures/wood%20grain.png", MeshStream::FileFound, nullptr, nullptr },
		{ "./a/../textures//wood grain.png", MeshStream::FileFound, nullptr, nullptr },
		// a leading '/' stays inside the model's directory
		{ "/textures/wood grain.png", MeshStream::FileFound, nullptr, nullptr },
		{ "../secret.png", MeshStream::FileOutside, "../secret.png", "is outside of the" },
		{ "textures/../../secret.png", MeshStream::FileOutside, "textures/../../secret.png", "is outside of the" },
		{ "%2E%2E/secret.png", MeshStream::FileOutside, "../secret.png", "is outside of the" },
		{ "..\\secret.png", MeshStream::FileOutside, "..\\secret.png", "is outside of the" },
		{ std::string("textures/wood grain.png\0.x", 26), MeshStream::FileRefused, "textures/wood grain.png", "invalid" },
		{ "textures/wood grain.png%00.txt", MeshStream::FileRefused, "textures/wood grain.png", "invalid" },
		{ "file:///etc/passwd", MeshStream::FileRefused, "file:///etc/passwd", "invalid" },
		{ "http://host/a.png", MeshStream::FileRefused, "http://host/a.png", "invalid" },
		{ "", MeshStream::FileRefused, "", "invalid" },
		{ "pipe.png", MeshStream::FileRefused, "pipe.png", "can't find" },
		{ "textures", MeshStream::FileRefused, "textures", "can't find" },
		{ "missing.png", MeshStream::FileRefused, "missing.png", "can't find" },
		{ "/dev/zero", MeshStream::FileRefused, "/dev/zero", "can't find" },
	};
	for(const Case &c : cases) {
		// Opened at warning level so that the messages for names outside the directory are caught
		// along with those for refused ones.
		LogLines log(Log::Warning);
		String path;
		EXPECT_EQ(MeshStream::findFile(model, c.name.data(), c.name.size(), path), c.status) << c.name;
		if(c.status == MeshStream::FileFound) {
			EXPECT_EQ(path, found) << c.name;
			EXPECT_EQ(log.text(), "") << c.name;
			// Found cases have null for the expected path and message, which the checks below
			// would dereference.
			continue;
		}
		// When nothing is found, the output holds the decoded name, not a resolved path.
		EXPECT_EQ(path, c.path) << c.name;
		// Asserted, since the next checks read the first line.
		ASSERT_EQ(log.lines.size(), 1u) << c.name;
		EXPECT_NE(log.lines[0].find(c.log), std::string::npos) << log.lines[0];
		EXPECT_EQ(log.lines[0].rfind("MeshStream::findFile(): ", 0), 0u);
	}

	// devices are refused where they are, without a read
	LogLines log;
	String path;
	// The device does lie in the model's directory, so it is its type that gets it refused.
	// Reading it would never reach an end.
	EXPECT_EQ(MeshStream::findFile("/dev/scene.obj", "zero", 4, path), MeshStream::FileRefused);
	Array<uint8_t> data;
	EXPECT_FALSE(MeshStream::readFile("/dev/scene.obj", "zero", data, path));
	EXPECT_FALSE(MeshStream::readFile(model, "pipe.png", data, path));
	// One message for each of the three refusals above.
	EXPECT_EQ(log.lines.size(), 3u);

	// found files are read whole; names outside are never read
	ASSERT_TRUE(MeshStream::readFile(model, "textures/wood%20grain.png", data, path));
	EXPECT_EQ(std::string((const char*)data.get(), data.size()), "png");
	LogLines warnings(Log::Warning);
	EXPECT_FALSE(MeshStream::readFile(model, "../secret.png", data, path));
	// The array still held the three bytes of the previous read, so its being empty shows that a
	// failed read clears it.
	EXPECT_EQ(data.size(), 0u);
	EXPECT_EQ(path, "../secret.png");
	EXPECT_EQ(warnings.lines.size(), 1u);
}

TEST(MeshStreamTest, LinksLeadingOutsideAreOutside) {
	// links inside the model's directory are judged by where they lead
	TempDirectory::Directory dir;
	// Starts as a failure, so a command that never reports a status cannot pass the check below.
	int status = -1;
	// "up/secret.png" contains no "..", so only following the links shows that it leaves the
	// directory. The name "chain.png" takes two steps: to "up/secret.png", and from "up" to the
	// parent directory.
	NorvaneTest::commandOutput("cd '" + dir.path("") + "' && mkdir -p model/textures && echo png > model/textures/a.png && echo s > secret.png"
		" && ln -s textures/a.png model/inner.png && ln -s ../secret.png model/out.png && ln -s '" + dir.path("secret.png") + "' model/absolute.png"
		" && ln -s .. model/up && ln -s up/secret.png model/chain.png && ln -s model alias", &status);
	ASSERT_EQ(status, 0);
	struct Case { const char *model, *name; MeshStream::FileStatus status; };
	const Case cases[] = {
		{ "model/scene.obj", "inner.png", MeshStream::FileFound },
		// a model reached through a link keeps its own directory
		{ "alias/scene.obj", "textures/a.png", MeshStream::FileFound },
		{ "alias/scene.obj", "inner.png", MeshStream::FileFound },
		{ "model/scene.obj", "out.png", MeshStream::FileOutside },
		{ "model/scene.obj", "absolute.png", MeshStream::FileOutside },
		{ "model/scene.obj", "up/secret.png", MeshStream::FileOutside },
		{ "model/scene.obj", "chain.png", MeshStream::FileOutside },
		{ "alias/scene.obj", "out.png", MeshStream::FileOutside },
	};
	for(const Case &c : cases) {
		LogLines log(Log::Warning);
		String path;
		String model(dir.path(c.model).c_str());
		EXPECT_EQ(MeshStream::findFile(model, c.name, strlen(c.name), path), c.status) << c.model << " " << c.name;
		if(c.status == MeshStream::FileFound) {
			// The expected path is the model's directory as it was given plus the name: neither
			// "alias" nor "inner.png" is replaced by the target of its link.
			EXPECT_EQ(path, String((dir.path(c.model).substr(0, dir.path(c.model).rfind('/') + 1) + c.name).c_str()));
			EXPECT_EQ(log.text(), "") << c.name;
			continue;
		}
		// the name is kept, never read
		EXPECT_EQ(path, c.name);
		// Compared before readFile() is called, because that logs a message of its own for the
		// same name.
		EXPECT_EQ(log.text(), std::string("MeshStream::findFile(): \"") + c.name + "\" is outside of the \"" + model.dirname().get() + "\" directory\n");
		Array<uint8_t> data;
		EXPECT_FALSE(MeshStream::readFile(model, c.name, data, path));
		EXPECT_EQ(data.size(), 0u);
	}
}
