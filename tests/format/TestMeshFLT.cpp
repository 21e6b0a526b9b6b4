/*
 * Feeds MeshStreamFLT OpenFlight files built in memory and checks the nodes, geometries, materials
 * and log text that come out. File appends records to one byte string, so the order of its calls
 * is the order in the file: header first, then palettes, then the hierarchy with push and pop
 * around children. load() hands those bytes to a new reader, and names() and triangles() reduce
 * the mesh to values that compare easily. The last test takes its files from osgconv instead and
 * compares triangle counts with a second conversion to OBJ.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshFLT.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// big-endian record bytes
	std::string be(uint64_t value, uint32_t size) {
		std::string ret;
		for(uint32_t i = size; i > 0; i--) ret += (char)((value >> (8 * (i - 1))) & 0xff);
		return ret;
	}
	std::string u16(uint32_t v) { return be(v, 2); }
	std::string u32(uint32_t v) { return be(v, 4); }
	std::string f64(double v) { uint64_t u; memcpy(&u, &v, 8); return be(u, 8); }
	std::string zeros(size_t n) { return std::string(n, '\0'); }
	// Cuts and pads to exactly n bytes, so the fields after a name keep their offsets. A name of n
	// or more characters fills the field with no terminating zero.
	std::string text(const std::string &s, size_t n) { std::string ret = s.substr(0, n); ret.resize(n, '\0'); return ret; }

	std::string record(uint32_t opcode, const std::string &payload) {
		// The length counts the 4-byte head too, so an empty push is written as 4. It has 16 bits:
		// a payload above 65531 bytes would wrap.
		return u16(opcode) + u16((uint32_t)payload.size() + 4) + payload;
	}

	// an OpenFlight file built record by record; vertices are 68 records of 40 bytes after an 8-byte palette
	struct File {
		uint32_t version;
		std::string data;

		explicit File(uint32_t version = 1610) : version(version) {
			std::string header = text("db", 8) + u32(version);
			header.resize(320, '\0');
			data = record(1, header);
		}

		File &add(const std::string &bytes) { data += bytes; return *this; }
		File &push() { return add(record(10, "")); }
		File &pop() { return add(record(11, "")); }

		File &palette(const std::vector<Vector3f> &positions) {
			// Record 67 is 4 + 4 = 8 bytes and each vertex 4 + 2 + 2 + 3 * 8 + 4 + 4 = 40.
			// offset() relies on both sizes: vertex 3 is at 8 + 120 = 128.
			add(record(67, u32(0)));
			for(const Vector3f &p : positions) add(record(68, u16(0) + u16(0) + f64(p.x) + f64(p.y) + f64(p.z) + u32(0) + u32(0)));
			return *this;
		}
		static uint32_t offset(uint32_t vertex) { return 8 + 40 * vertex; }

		File &group(const std::string &id, uint32_t flags = 0) {
			std::string payload = text(id, 8) + u16(0) + u16(0) + u32(flags) + u32(0) + u16(0) + zeros(6);
			if(version >= 1580) payload += zeros(12);
			return add(record(2, payload));
		}
		File &object(const std::string &id) { return add(record(4, text(id, 8) + zeros(16))); }
		File &lod(const std::string &id, double switch_out) {
			std::string payload = text(id, 8) + zeros(4) + f64(1000.0) + f64(switch_out) + zeros(8) + zeros(24) + f64(0.0);
			if(version >= 1580) payload += f64(0.0);
			return add(record(73, payload));
		}
		File &external(const std::string &name) {
			return add(record(63, text(name, 200) + zeros(4) + u32(0) + zeros((version >= 1580) ? 4 : 2)));
		}
		// The counts are written as given and not taken from masks, so a test can announce more
		// words than it supplies. Words come mask by mask: word w of mask m is masks[m * num_words
		// + w].
		File &switch_(const std::string &id, uint32_t current, uint32_t num_masks, uint32_t num_words, const std::vector<uint32_t> &masks) {
			std::string payload = text(id, 8) + zeros(4) + u32(current) + u32(num_masks) + u32(num_words);
			for(uint32_t mask : masks) payload += u32(mask);
			return add(record(96, payload));
		}
		File &texture(const std::string &name, uint32_t pattern) { return add(record(64, text(name, 200) + u32(pattern) + zeros(8))); }
		// a face and its vertex list, one level down
		File &face(const std::vector<uint32_t> &vertices, uint32_t pattern = 0xffff) {
			// The pattern is written as 32 bits at payload byte 22, so a 16-bit value lands in
			// bytes 24 and 25. The default 0xffff marks a face without a texture.
			std::string payload = text("f", 8) + zeros(14) + u32(pattern);
			payload.resize(76, '\0');
			add(record(5, payload));
			std::string list;
			for(uint32_t v : vertices) list += u32(offset(v));
			// push and pop are balanced here, so a face leaves the level as it found it and
			// siblings can follow directly.
			return push().add(record(72, list)).pop();
		}

		bool load(Mesh &mesh) const {
			Blob blob((const uint8_t*)data.data(), data.size());
			MeshStreamFLT reader;
			return reader.load(blob, mesh, Mesh::FlagNone, nullptr);
		}
	};

	const std::vector<Vector3f> square = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0) };

	// a group holding one triangle, the way a child of the selection records is written
	void leaf(File &file, const std::string &id) {
		file.group(id).push().face({ 0, 1, 2 }).pop();
	}

	std::vector<std::string> names(const Mesh &mesh) {
		std::vector<std::string> ret;
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) ret.push_back(mesh.getNode(i)->getName().get());
		return ret;
	}

	uint32_t triangles(const Mesh &mesh) {
		uint32_t ret = 0;
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshIndices *indices = mesh.getGeometry(i)->getIndices(MeshIndices::TypeTriangle);
			if(indices) ret += indices->getSize() / 3;
		}
		return ret;
	}

} // namespace

// Each case must fail with exactly one log message and leave the mesh without nodes. The expected
// text is compared whole, so a changed message or a second one fails the test too.
TEST(MeshFLT, RefusesBrokenFiles) {
	struct Case {
		const char *what;
		std::string data;
		const char *error;
	};
	File push;
	push.palette(square).group("g").push().face({ 0, 1, 2 });
	File pop;
	// The first pop arrives at level 0 with nothing open and must be refused there, before the
	// later push is reached.
	pop.palette(square).group("g").pop().push().pop();
	File mask;
	// Two masks of two words need four words, and the record carries three.
	mask.switch_("s", 0, 2, 2, { 1, 1, 1 });
	File length;
	length.add(u16(2) + u16(2));
	File longer;
	// 68 bytes of payload make the record 72 long while the reader takes 68 of it, the 68(72) of
	// the message.
	longer.add(record(49, zeros(68)));
	File unreadable;
	unreadable.add(record(33, "abc").substr(0, 5));
	std::vector<Case> cases = {
		{ "empty", "", "MeshStreamFLT::load(): can't read opcode\n" },
		{ "not the header first", record(2, zeros(40)), "MeshStreamFLT::load(): invalid opcode 2\n" },
		{ "short header", record(1, zeros(20)), "MeshStreamFLT::load(): can't read header\n" },
		{ "push without pop", push.data, "MeshStreamFLT::load(): invalid hierarchy 1 0\n" },
		{ "pop at level 0", pop.data, "MeshStreamFLT::load(): invalid hierarchy 0 0\n" },
		{ "switch masks past the record", mask.data, "MeshStreamFLT::load(): can't read 96 opcode 1610\n" },
		{ "length below the record head", length.data, "MeshStreamFLT::load(): can't read 2 opcode 4(2) 1610\n" },
		{ "matrix longer than its fields", longer.data, "MeshStreamFLT::load(): can't read 49 opcode 68(72) 1610\n" },
		{ "record cut short", unreadable.data, "MeshStreamFLT::load(): can't read 33 opcode 1610\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		Blob blob((const uint8_t*)c.data.data(), c.data.size());
		MeshStreamFLT reader;
		EXPECT_FALSE(reader.load(blob, mesh, Mesh::FlagNone, nullptr)) << c.what;
		EXPECT_EQ(log.text(), c.error) << c.what;
		EXPECT_EQ(mesh.getNumNodes(), 0u) << c.what;
		// a refused pop leaves the level table as it was
		if(c.data == pop.data) {
			EXPECT_EQ(reader.levels.size(), 1u);
		}
	}
}

TEST(MeshFLT, SkipsUnknownRecordsAndKeepsOnlyTheFirstTopGroup) {
	File file;
	// An opcode the reader does not know costs a log line but not the load, and its 12 bytes must
	// be stepped over for the next records to be read.
	file.palette(square).add(record(23, zeros(12)));
	file.group("first").push().face({ 0, 1, 2 }).group("inner").pop();
	// A second group at the top level is dropped along with its children, so its triangle must not
	// show up in the geometry count below.
	file.group("second").push().face({ 0, 2, 3 }).pop();
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(file.load(mesh)) << log.text();
	EXPECT_EQ(log.text(), "MeshStreamFLT::load(): unknown opcode 23\n");
	EXPECT_EQ(names(mesh), (std::vector<std::string>{ "first", "inner" }));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(mesh.getNode(0)->getGeometries().size(), 1u);
}

// Children can be left out by three kinds of record, and each case lists the names of the nodes
// that must remain. A record that filters its children keeps its own node, even when nothing below
// it survives.
TEST(MeshFLT, SelectsAnimationFramesLevelsOfDetailAndSwitchChildren) {
	struct Case {
		const char *what;
		File file;
		std::vector<std::string> names;
	};
	auto frames = [](uint32_t flags) {
		File file;
		file.palette(square).group("anim", flags).push();
		leaf(file, "f1");
		leaf(file, "f2");
		leaf(file, "f3");
		file.pop();
		return file;
	};
	File lods;
	lods.palette(square).group("lods").push();
	for(const char *id : { "l100", "l0", "l50" }) {
		// The second character picks the distance: l100 gives 100, l0 gives 0 and l50 gives 50.
		// The expected level stands in the middle, so taking the first or the last child would
		// fail.
		lods.lod(id, (id[1] == '1') ? 100.0 : (id[1] == '0') ? 0.0 : 50.0).push();
		leaf(lods, std::string("in_") + id);
		lods.pop();
	}
	lods.pop();
	File far;
	far.palette(square).lod("distant", 100.0).push();
	leaf(far, "hidden");
	far.pop();
	// 40 children, two words per mask: mask 1 word 1 (the fourth word) bit 1 is child 33
	auto switched = [](uint32_t num_words, const std::vector<uint32_t> &masks) {
		File file;
		file.palette(square).switch_("sw", 1, 2, num_words, masks).push();
		// Child i is bit i % 32 of word i / 32 in the current mask, which is mask 1 here. With one
		// word per mask, children 32 to 39 have no bit and count as off.
		for(uint32_t i = 0; i < 40; i++) leaf(file, "c" + std::to_string(i));
		file.pop();
		return file;
	};
	std::vector<Case> cases = {
		{ "forward animation", frames(MeshStreamFLT::GroupForwardAnimation), { "anim", "f1" } },
		{ "swing animation", frames(MeshStreamFLT::GroupSwingAnimation), { "anim", "f1" } },
		{ "backward animation", frames(MeshStreamFLT::GroupBackwardAnimation), { "anim", "f3" } },
		{ "no animation", frames(0), { "anim", "f1", "f2", "f3" } },
		{ "smallest switch-out", lods, { "lods", "l0", "in_l0" } },
		{ "level of detail out of range", far, { "distant" } },
		{ "mask word 3 bit 1", switched(2, { 0, 0, 0, 2 }), { "sw", "c33" } },
		{ "words missing for later children", switched(1, { 0, 1u << 5 | 1u << 31 }), { "sw", "c5", "c31" } },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(c.file.load(mesh)) << c.what << ": " << log.text();
		EXPECT_EQ(log.text(), "") << c.what;
		EXPECT_EQ(names(mesh), c.names) << c.what;
		// a geometry for every leaf group converted, none for the records left out
		uint32_t leaves = 0;
		// Leaf groups are told by name: f1 to f3, c0 to c39 and in_ plus a level. The lods, l0,
		// sw, anim and distant nodes carry no geometry and add 0.
		for(const std::string &name : c.names) leaves += (name[0] == 'f' || name[0] == 'c' || name.rfind("in_", 0) == 0);
		EXPECT_EQ(mesh.getNumGeometries(), leaves) << c.what;
	}
}

TEST(MeshFLT, FansFacesAndSharesPaletteVertices) {
	File file;
	// No face uses the fifth vertex, so it must be absent from the positions: four are expected
	// from a palette of five.
	file.palette({ Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0), Vector3f(5, 5, 5) });
	file.group("g").push().face({ 0, 1, 2, 3 }).face({ 0, 1 }).face({ 2, 3, 0 });
	// an offset the palette does not hold is left out of its face
	file.add(record(5, std::string("f") + zeros(75))).push().add(record(72, u32(File::offset(1)) + u32(9999) + u32(File::offset(2)) + u32(File::offset(3)))).pop();
	file.pop();
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(file.load(mesh));
	// The missing offset is reported but the load succeeds; the face keeps its other three
	// vertices and still gives a triangle.
	EXPECT_EQ(log.text(), "MeshStreamFLT::create_geometry(): can't find 9999 vertex\n");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	const MeshIndices *indices = geometry->getIndices(MeshIndices::TypeTriangle);
	ASSERT_NE(indices, nullptr);
	EXPECT_EQ(indices->getFormat(), FormatRu16);
	std::vector<uint32_t> got;
	for(uint32_t i = 0; i < indices->getSize(); i++) got.push_back(indices->get(i));
	// (p0 p1 p2) (p0 p2 p3), nothing for two vertices, the shared offsets keep their numbers
	EXPECT_EQ(got, (std::vector<uint32_t>{ 0, 1, 2, 0, 2, 3, 2, 3, 0, 1, 2, 3 }));
	const MeshAttribute *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_NE(positions, nullptr);
	EXPECT_EQ(positions->getSize(), 4u);
	EXPECT_EQ(positions->get<Vector3f>(2), Vector3f(1, 1, 0));
	// 68 records carry neither normals nor texture coordinates
	EXPECT_EQ(geometry->getAttribute(MeshAttribute::TypeNormal, 0), nullptr);
	EXPECT_EQ(geometry->getAttribute(MeshAttribute::TypeTexCoord, 0), nullptr);
	EXPECT_EQ(geometry->getNumMaterials(), 0u);
}

TEST(MeshFLT, GivesEveryPaletteTextureAMaterial) {
	auto build = [](bool second) {
		File file;
		file.texture("maps\\wood.rgb", 3).texture("stone.rgb", 7).palette(square);
		file.object("o").push().face({ 0, 1, 2 }, 3).face({ 0, 2, 3 }, 3);
		if(second) file.face({ 0, 1, 3 }, 7).face({ 1, 2, 3 });
		return file.pop();
	};
	{
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(build(false).load(mesh)) << log.text();
		// a top-level object hangs its geometry on an unnamed root
		ASSERT_EQ(names(mesh), (std::vector<std::string>{ "" }));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		EXPECT_EQ(mesh.getNode(0)->getGeometries().size(), 1u);
		// stone.rgb is in the palette but no face uses it, so there is one material, and with one
		// material for all faces no per-triangle slots are stored.
		ASSERT_EQ(geometry->getNumMaterials(), 1u);
		EXPECT_EQ(geometry->getIndices(MeshIndices::TypeMaterial), nullptr);
		const MeshMaterial *material = geometry->getMaterial(0);
		uint32_t diffuse = material->findParameter(MeshMaterial::TypeDiffuse);
		ASSERT_NE(diffuse, Maxu32);
		EXPECT_TRUE(material->hasParameterFlag(diffuse, MeshMaterial::FlagName));
		EXPECT_STREQ(material->getParameterName(diffuse).get(), "maps/wood.rgb");
	}
	{
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(build(true).load(mesh)) << log.text();
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		ASSERT_EQ(geometry->getNumMaterials(), 2u);
		EXPECT_STREQ(geometry->getMaterial(1)->getParameterName(MeshMaterial::TypeDiffuse).get(), "stone.rgb");
		const MeshIndices *slots = geometry->getIndices(MeshIndices::TypeMaterial);
		ASSERT_NE(slots, nullptr);
		EXPECT_EQ(slots->getFormat(), FormatRu16);
		std::vector<uint32_t> got;
		for(uint32_t i = 0; i < slots->getSize(); i++) got.push_back(slots->get(i));
		// the untextured face takes the 16-bit none
		EXPECT_EQ(got, (std::vector<uint32_t>{ 0, 0, 1, 0xffff }));
	}
}

TEST(MeshFLT, ReadsRecordSizesOfTheRevision) {
	// One revision on either side of 1580, where the builders change their record sizes. A wrong
	// size would shift the records behind it, so the nodes and the empty log show that each was
	// stepped over correctly.
	for(uint32_t version : { 1570u, 1610u }) {
		File file(version);
		file.palette(square).group("g").push().lod("l", 0.0).push().face({ 0, 1, 2 }).pop().external("other.flt").pop();
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(file.load(mesh)) << version << ": " << log.text();
		EXPECT_EQ(log.text(), "") << version;
		// the external reference stays an empty node
		EXPECT_EQ(names(mesh), (std::vector<std::string>{ "g", "l", "" })) << version;
		EXPECT_EQ(triangles(mesh), 1u) << version;
	}
	// a revision's short records read under the longer layout desynchronise at once
	File old(1570);
	old.group("g");
	std::string data = old.data;
	memcpy(&data[12], u32(1610).data(), 4);
	LogLines log;
	Mesh mesh;
	Blob blob((const uint8_t*)data.data(), data.size());
	MeshStreamFLT reader;
	EXPECT_FALSE(reader.load(blob, mesh, Mesh::FlagNone, nullptr));
	EXPECT_EQ(log.lines.size(), 1u);
}

// A reader that called itself for each level could exhaust the stack at this depth, so 100000
// nested groups have to load without it.
TEST(MeshFLT, WalksDeepTreesWithoutRecursion) {
	constexpr uint32_t depth = 100000;
	File file;
	file.palette(square);
	std::string level = record(2, text("n", 8) + zeros(32)) + record(10, "");
	file.data.reserve(file.data.size() + depth * (level.size() + 4));
	for(uint32_t i = 0; i < depth; i++) file.data += level;
	file.face({ 0, 1, 2 });
	for(uint32_t i = 0; i < depth; i++) file.pop();
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(file.load(mesh)) << log.text();
	EXPECT_EQ(mesh.getNumNodes(), depth);
	EXPECT_EQ(triangles(mesh), 1u);
	EXPECT_EQ(mesh.getNode(depth - 1)->getGeometries().size(), 1u);
	EXPECT_EQ(mesh.getNode(depth - 1)->getParent(), mesh.getNode(depth - 2));
}

// Loads every proper prefix of one file. A cut inside a record must fail with a single message; a
// cut between records may load or fail, but a failure must also log once.
TEST(MeshFLT, RefusesEveryCutOfAFile) {
	File file;
	file.texture("t.rgb", 1).palette(square).group("g").push().face({ 0, 1, 2, 3 }, 1).switch_("s", 0, 1, 1, { 1 }).push();
	leaf(file, "c");
	file.pop().pop();
	// record ends: a cut there leaves a shorter file that may still be whole
	std::vector<size_t> ends;
	for(size_t at = 0; at + 4 <= file.data.size();) {
		// The cast to uint8_t matters where char is signed: the texture record is 216 bytes long,
		// and its low byte 0xd8 would otherwise be read as -40.
		at += ((uint8_t)file.data[at + 2] << 8) | (uint8_t)file.data[at + 3];
		ends.push_back(at);
	}
	// Starts at 0, which is not a record end, so an empty file counts as a cut and must fail.
	for(size_t size = 0; size < file.data.size(); size++) {
		LogLines log;
		Mesh mesh;
		Blob blob((const uint8_t*)file.data.data(), size);
		MeshStreamFLT reader;
		bool ret = reader.load(blob, mesh, Mesh::FlagNone, nullptr);
		bool whole = (std::find(ends.begin(), ends.end(), size) != ends.end());
		if(!whole) {
			EXPECT_FALSE(ret) << size;
			EXPECT_EQ(log.lines.size(), 1u) << size << ": " << log.text();
		} else if(!ret) {
			EXPECT_EQ(log.lines.size(), 1u) << size << ": " << log.text();
		}
	}
	Mesh mesh;
	// The uncut file must load, or the refusals above would prove nothing. The quad gives two
	// triangles and the leaf one.
	ASSERT_TRUE(file.load(mesh));
	EXPECT_EQ(names(mesh), (std::vector<std::string>{ "g", "s", "c" }));
	EXPECT_EQ(triangles(mesh), 3u);
}

namespace {

	const char *samples = "/usr/share/assimp/models/";

	// the triangles of osgconv's own OBJ conversion of a file, read by the OBJ stream
	uint32_t osgconv_triangles(const TempDirectory::Directory &dir, const std::string &flt) {
		std::string obj = dir.path("peer.obj");
		int status = 0;
		NorvaneTest::commandOutput("osgconv '" + flt + "' '" + obj + "' >/dev/null 2>&1", &status);
		// Gives 0 when the converter or the OBJ load fails; the caller sees that as a wrong count,
		// since each of its cases expects more.
		if(status != 0) return 0;
		Mesh mesh;
		if(!mesh.load(obj.c_str())) return 0;
		return triangles(mesh);
	}

	// a group of a level of detail and a switch, each child a named group of triangles
	std::string scene() {
		// Writes n separate triangles in a row along x at height z, with 3 * n vertices used once
		// each and so indexed 0 to 3 * n - 1.
		auto geode = [](const std::string &name, uint32_t n, float z) {
			std::string ret = "Group {\n name \"" + name + "\"\n num_children 1\n Geode {\n  num_drawables 1\n  Geometry {\n   PrimitiveSets 1\n   {\n    DrawElementsUShort TRIANGLES " + std::to_string(3 * n) + "\n    {\n";
			for(uint32_t i = 0; i < 3 * n; i++) ret += " " + std::to_string(i);
			ret += "\n    }\n   }\n   VertexArray Vec3Array " + std::to_string(3 * n) + "\n   {\n";
			for(uint32_t i = 0; i < n; i++) {
				ret += std::to_string(i) + " 0 " + std::to_string(z) + "\n" + std::to_string(i + 1) + " 0 " + std::to_string(z) + "\n" + std::to_string(i) + " 1 " + std::to_string(z) + "\n";
			}
			return ret + "   }\n  }\n }\n}\n";
		};
		// Both children of the switch are on and the level covers 0 to 1000, so the expected total
		// is 2 + 4 + 5 = 11 triangles.
		return "Group {\n name \"top\"\n num_children 1\nGroup {\n name \"scene\"\n num_children 2\n"
			"LOD {\n name \"detail\"\n Center 0 0 0\n RangeList 1 {\n  0 1000\n }\n num_children 1\n" + geode("near", 2, 0.0f) + "}\n"
			"Switch {\n name \"choice\"\n NewChildDefaultValue 1\n ValueList {\n  1\n  1\n }\n num_children 2\n" + geode("on", 4, 1.0f) + geode("also", 5, 2.0f) + "}\n}\n}\n";
	}

} // namespace

TEST(MeshFLT, LoadsWhatTheConverterWrites) {
	ASSERT_EQ(access("/usr/bin/osgconv", X_OK), 0) << "openscenegraph is missing";
	TempDirectory::Directory dir;
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("scene.osg"), scene()));
	struct Case {
		std::string source;
		uint32_t triangles;
		uint32_t materials;
	};
	std::vector<Case> cases = {
		{ std::string(samples) + "OBJ/spider.obj", 1368, 4 },
		{ std::string(samples) + "3DS/fels.3ds", 768, 0 },
		{ dir.path("scene.osg"), 11, 0 },
	};
	for(const Case &c : cases) {
		ASSERT_EQ(access(c.source.c_str(), R_OK), 0) << c.source;
		std::string flt = dir.path("model.flt");
		int status = 0;
		NorvaneTest::commandOutput("osgconv '" + c.source + "' '" + flt + "' >/dev/null 2>&1", &status);
		ASSERT_EQ(status, 0) << c.source;
		uint32_t expected = osgconv_triangles(dir, flt);
		// Pins the peer's own count, so a failed peer conversion, which gives 0, can't be taken
		// for agreement.
		EXPECT_EQ(expected, c.triangles) << c.source;
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(mesh.load(flt.c_str())) << c.source << ": " << log.text();
		EXPECT_EQ(log.text(), "") << c.source;
		EXPECT_EQ(triangles(mesh), expected) << c.source;
		uint32_t materials = 0;
		// Counted per geometry, so a material used by two geometries counts twice.
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) materials += mesh.getGeometry(i)->getNumMaterials();
		EXPECT_EQ(materials, c.materials) << c.source;
	}
}
