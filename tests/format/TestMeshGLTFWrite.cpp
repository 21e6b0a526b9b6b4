// glTF 2.0 writer: the GLB container and the text form with its side file,
// geometry as accessors (formats, baked transforms, flipped texture
// coordinates, exact bounds, split quadrilaterals, morph targets), skins,
// nodes, lights, cameras, animations, materials and textures, the output
// failures, and what the validator and second readers make of the files.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <NorvaneTest.h>

#include <core/PelkBlob.h>
#include <format/PelkJson.h>
#include <foundation/PelkImage.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshGLTF.h>

#include <TempDirectory.h>
#include <NorvaneTestLog.h>

#include "TestMeshGLTFWrite.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using namespace GLTFWriteTest;

namespace {

	// a stream that takes the first limit bytes and refuses the rest
	class LimitStream : public Stream {
	public:
		// The name is kept because the writer is chosen by its extension, and the limit is the
		// count of bytes accepted before writes begin to fall short.
		LimitStream(const char *name, size_t limit) : name(name), limit(limit) {}
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return size; }
		const String &getName() const override { return name; }
		size_t tell() override { return size; }
		// Seeking and reading both report failure, so a writer can't go back to patch a length it
		// has already sent; the container's sizes must be known before their headers go out.
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void*, size_t length) override {
			// A write that crosses the limit is cut short, not refused outright: with a limit of
			// 10 and nothing written, a 12-byte write returns 10 and the next one returns 0. Since
			// size stops at limit, the subtraction can't go below zero.
			size_t ret = (size + length <= limit) ? length : limit - size;
			size += ret;
			return ret;
		}
		bool flush() override { return true; }

		String name;
		size_t limit;
		// Counts the accepted bytes and serves as both the size and the position, since this
		// stream can only grow at its end.
		size_t size = 0;
	};

	// Reads a JSON array of whole numbers in order. A null pointer, which Document::get() gives
	// for an absent key, becomes an empty list, so a missing array shows up as a failed comparison
	// and not as a crash.
	std::vector<uint32_t> members(const Json *json) {
		std::vector<uint32_t> ret;
		if(json) {
			for(const Json *child : json->getChildren()) ret.push_back(child->getDatau32());
		}
		return ret;
	}

	// Gives the keys of an object in the order they are stored. Tests compare the result with a
	// full list, so an extra key, a missing key or a changed order all fail.
	std::vector<std::string> names(const Json *json) {
		std::vector<std::string> ret;
		if(json) {
			for(const Json *child : json->getChildren()) ret.push_back(child->getName().get());
		}
		return ret;
	}

} // namespace

class MeshGLTFWrite : public GLTFTest {};

// the smallest mesh: no nodes, no materials; the container's header and padding
TEST_F(MeshGLTFWrite, OneTriangle) {
	TempDirectory::Directory directory;
	Mesh mesh;
	triangle(mesh, "tri");
	std::string path = directory.path("tri.glb");
	ASSERT_TRUE(mesh.save(path.c_str()));

	Document doc;
	ASSERT_TRUE(doc.load(path));
	// The file is read a second time as plain bytes, so that the total length held in the
	// container's header is checked against the real size on disk.
	std::vector<uint8_t> bytes = readFile(path);
	EXPECT_EQ(doc.length, bytes.size());
	EXPECT_EQ(doc.json_length % 4, 0u);
	EXPECT_EQ(doc.bin.size() % 4, 0u);
	// The last character that isn't a space must be the closing brace, which proves that the
	// padding consists of spaces alone, as the container format asks of its JSON chunk.
	EXPECT_EQ(doc.json_text.find_last_not_of(' '), doc.json_text.find_last_of('}'));
	// The full generator string is compared, so changing the version in the writer means changing
	// it here too.
	EXPECT_EQ(doc.get("asset/generator")->getData(), "Pelk::MeshStreamGLTF 20230520");
	EXPECT_EQ(doc.get("asset/version")->getData(), "2.0");
	// No name is set on the mesh, and the scene falls back to "Scene"; EmptyMesh below shows a set
	// name taking its place.
	EXPECT_EQ(doc.get("scenes/0/name")->getData(), "Scene");
	EXPECT_EQ(members(doc.get("scenes/0/nodes")), std::vector<uint32_t>({ 0 }));
	// The mesh has no nodes, yet the scene can reach a geometry only through one, so the writer
	// makes a node for it. The exact key list also shows that no transform is written.
	EXPECT_EQ(names(doc.get("nodes/0")), std::vector<std::string>({ "name", "mesh" }));
	EXPECT_EQ(doc.get("nodes/0/mesh")->getDatau32(), 0u);
	EXPECT_EQ(doc.get("meshes/0/primitives")->getNumChildren(), 1u);
	EXPECT_EQ(names(doc.get("meshes/0/primitives/0")), std::vector<std::string>({ "attributes", "indices", "mode" }));
	EXPECT_EQ(doc.get("meshes/0/primitives/0/mode")->getDatau32(), 4u);
	// floats() returns the components of an accessor as floats whatever their stored type, which
	// is why indices are compared with float values here and in later tests.
	EXPECT_EQ(doc.floats(doc.get("meshes/0/primitives/0/indices")->getDatau32()), std::vector<float>({ 0, 1, 2 }));
	// Optional parts must be left out altogether, because glTF does not allow these arrays to be
	// present but empty.
	for(const char *absent : { "materials", "textures", "images", "skins", "animations", "cameras", "extensions", "extensionsUsed" }) {
		EXPECT_EQ(doc.root.getChild(absent), nullptr) << absent;
	}
	// byteLength before the final alignment: 3 positions and 3 shorts
	EXPECT_EQ(doc.get("buffers/0/byteLength")->getDatau32(), 36u + 6u);
	// The 42 bytes are rounded up to 44 for the chunk, and the two added bytes must be zero. The
	// buffer keeps its unpadded length, as glTF lets a binary chunk be up to three bytes longer
	// than its buffer.
	EXPECT_EQ(doc.bin.size(), 44u);
	EXPECT_EQ(doc.bin[42], 0);
	EXPECT_EQ(doc.bin[43], 0);
}

// nothing to show: one scene without a node list, no empty arrays
TEST_F(MeshGLTFWrite, EmptyMesh) {
	Mesh mesh;
	mesh.setName("empty");
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "empty.glb"));
	// Comparing the whole list of top-level keys catches an empty "nodes", "meshes" or "buffers"
	// array as well as a missing key.
	EXPECT_EQ(names(&doc.root), std::vector<std::string>({ "asset", "scene", "scenes" }));
	EXPECT_EQ(names(doc.get("scenes/0")), std::vector<std::string>({ "name" }));
	EXPECT_EQ(doc.get("scenes/0/name")->getData(), "empty");
}

// JSON alone: padded with spaces to 4 bytes, no binary chunk, no buffers
TEST_F(MeshGLTFWrite, JsonPadding) {
	TempDirectory::Directory directory;
	std::string path = directory.path("scene.glb");
	// a node name makes the compact text 1001 bytes long
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "n");
	// The first save is a measurement: it gives the length of the JSON with a name of one
	// character, from which the length of the final name is worked out.
	Document first;
	ASSERT_TRUE(first.save(mesh, "scene.glb"));
	// The position after the last brace is the length of the text without its padding.
	size_t base = first.json_text.find_last_of('}') + 1;
	// Without this check the unsigned subtraction below would wrap around if the text ever grew
	// past 1001 bytes, and ask for an enormous name.
	ASSERT_LT(base, 1001u);
	// The name already holds one character, hence the + 1. If base were 250, the new name would
	// have 752 characters, 751 more than before, and 250 + 751 = 1001. The letter n needs no JSON
	// escape, so each one adds a single byte.
	node->setName(std::string(1001 - base + 1, 'n').c_str());
	ASSERT_TRUE(mesh.save(path.c_str()));
	Document doc;
	ASSERT_TRUE(doc.load(path));
	EXPECT_EQ(doc.json_text.find_last_of('}') + 1, 1001u);
	// 1001 is one more than a multiple of four, so it needs the longest padding there is, three
	// spaces. The whole file is then 12 bytes of header, 8 of chunk header and 1004 of text, 1024
	// in all.
	EXPECT_EQ(doc.json_length, 1004u);
	EXPECT_EQ(doc.json_text.substr(1001), "   ");
	EXPECT_EQ(doc.length, 1024u);
	EXPECT_EQ(readFile(path).size(), 1024u);
	EXPECT_FALSE(doc.has_bin);
	EXPECT_EQ(doc.root.getChild("buffers"), nullptr);
}

// the text form writes its buffer beside it, named by a uri
TEST_F(MeshGLTFWrite, SideFile) {
	TempDirectory::Directory directory;
	Mesh mesh;
	triangle(mesh, "tri");
	struct Case {
		const char *name;
		const char *bin;
		const char *uri;
	};
	// The second name holds a space and a percent sign: the file on disk keeps both as they are,
	// while the uri must escape them as %20 and %25.
	for(const Case &c : { Case{ "scene.gltf", "scene.bin", "scene.bin" }, Case{ "my scene%.gltf", "my scene%.bin", "my%20scene%25.bin" } }) {
		std::string path = directory.path(c.name);
		ASSERT_TRUE(mesh.save(path.c_str()));
		Document doc;
		ASSERT_TRUE(doc.load(path));
		EXPECT_EQ(doc.get("buffers/0/uri")->getData(), c.uri);
		EXPECT_EQ(doc.get("buffers/0/byteLength")->getDatau32(), 42u);
		// The side file is exactly as long as byteLength says, without the two bytes of padding
		// that the binary chunk of a container would get.
		EXPECT_EQ(readFile(directory.path(c.bin)).size(), 42u);
		// Float 3 is the x of vertex 1. The JSON holds no geometry in this form, so the right
		// value shows that the uri, escapes included, leads back to the side file.
		EXPECT_EQ(doc.floats(doc.get("meshes/0/primitives/0/attributes/POSITION")->getDatau32())[3], 1.0f);
	}

	// a directory where the side file should go
	ASSERT_EQ(mkdir(directory.path("blocked.bin").c_str(), 0700), 0);
	// The capture starts after the successful saves, so the count below covers the failing one
	// alone. A directory can't be opened for writing even by root, so the failure does not depend
	// on who runs the test.
	LogLines log;
	EXPECT_FALSE(mesh.save(directory.path("blocked.gltf").c_str()));
	// The writer's message is expected as the second of exactly three lines; a message added or
	// dropped anywhere along this failure path shifts it. The system's reason follows a newline
	// but belongs to the same entry.
	ASSERT_EQ(log.lines.size(), 3u) << log.text();
	EXPECT_EQ(log.lines[1], "MeshStreamGLTF::save(): can't create \"" + directory.path("blocked.bin") + "\" file\nIs a directory\n");
}

// a nameless stream has no side: its buffer is embedded, and no file appears in
// the working directory (two such saves at once would share it)
TEST_F(MeshGLTFWrite, NamelessTextEmbedsItsBuffer) {
	TempDirectory::Directory directory;
	// The working directory belongs to the whole process, so it is remembered here and put back
	// before any later check can leave the test.
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	// Moving into the temporary directory means that a stray side file would land where stat() can
	// look for it by its bare name, and would be cleaned up with the rest.
	ASSERT_EQ(chdir(directory.path("").c_str()), 0);
	Mesh mesh;
	triangle(mesh, "tri");
	// A blob without a name has no extension to choose a format by, so the stream is made
	// directly. The caller owns what instance() returns and deletes it.
	MeshStream *writer = mesh_stream_gltf.instance();
	Blob blob;
	// The outcome is stored and not asserted at once: a failing ASSERT returns from the function,
	// which here would leave later tests running inside the temporary directory.
	bool saved = writer->save(blob, mesh, Mesh::FlagNone);
	delete writer;
	struct stat info;
	// These are the two names that could come from putting a bin extension on an empty name.
	bool side = (stat(".bin", &info) == 0 || stat("bin", &info) == 0);
	ASSERT_EQ(chdir(cwd), 0);
	ASSERT_TRUE(saved);
	EXPECT_FALSE(side);
	Document doc;
	ASSERT_TRUE(doc.parse(std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize()), "."));
	// 37 is the length of the expected prefix, so the comparison stops just before the encoded
	// data.
	EXPECT_EQ(std::string(doc.get("buffers/0/uri")->getData().get()).substr(0, 37), "data:application/octet-stream;base64,");
	// Saving leaves the blob positioned at its end, so it must be rewound before the reader can
	// find anything.
	blob.seek(0);
	Mesh loaded;
	MeshStream *reader = mesh_stream_gltf.instance();
	ASSERT_TRUE(reader->load(blob, loaded, Mesh::FlagNone, nullptr));
	delete reader;
	ASSERT_EQ(loaded.getNumGeometries(), 1u);
	EXPECT_EQ(loaded.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 3u);
}

// each part of the container that can't be written gives its own line
TEST_F(MeshGLTFWrite, OutputFailures) {
	Mesh mesh;
	triangle(mesh, "tri");
	// A complete save comes first, because the third limit below depends on how long the JSON
	// chunk is.
	Blob blob("size.glb");
	ASSERT_TRUE(mesh.save(blob));
	// The JSON chunk's length follows the 12-byte file header in little-endian order. Just its two
	// low bytes are read, so this holds as long as the JSON stays under 65536 bytes.
	size_t json = blob.getData()[12] | (blob.getData()[13] << 8);
	struct Case {
		size_t limit;
		const char *message;
	};
	// The limits cut the output at three places: 10 falls inside the 12-byte file header, 30 falls
	// inside the JSON text, which starts at byte 20, and 20 + json + 4 falls halfway through the
	// 8-byte header of the binary chunk.
	for(const Case &c : { Case{ 10, "MeshStreamGLTF::save(): can't write header" }, Case{ 30, "MeshStreamGLTF::save(): can't write json chunk" }, Case{ 20 + json + 4, "MeshStreamGLTF::save(): can't write binary chunk" } }) {
		// The extension selects the container form, as it does for the blob above, so the offsets
		// measured there apply here.
		LimitStream stream("x.glb", c.limit);
		LogLines log;
		EXPECT_FALSE(mesh.save(stream));
		ASSERT_GE(log.lines.size(), 1u) << c.message << log.text();
		// A search from the end limited to position 0 is a test for "starts with"; whatever
		// follows the message in the line is left open.
		EXPECT_EQ(log.lines[0].rfind(c.message, 0), 0u) << log.lines[0];
	}
}

// material list 2, 0, 2: one primitive per material in order of first use
TEST_F(MeshGLTFWrite, MaterialList) {
	Mesh mesh;
	MeshGeometry *geometry = grid(mesh, "grid", 3);
	// The list holds one material number for each of the grid's three triangles.
	MeshIndices *list = new MeshIndices(MeshIndices::TypeMaterial, FormatRu8, 3);
	list->set(0, 2);
	list->set(1, 0);
	list->set(2, 2);
	geometry->addIndices(list);
	// The three materials have no names, and the two that get used must still stay separate in the
	// file; merging applies to the named ones further down.
	for(uint32_t i = 0; i < 3; i++) geometry->addMaterial(new MeshMaterial());
	// This flag marks source material 2, so that its place in the output can be recognised.
	geometry->getMaterial(2)->addParameter(MeshMaterial::TypeDoubleSided, true);
	// a second geometry whose material shares its name with the first one's
	MeshGeometry *other = triangle(mesh, "other");
	MeshGeometry *third = triangle(mesh, "third");
	other->addMaterial(new MeshMaterial("metal"));
	// Just the first "metal" blends, so the alpha mode in the file tells which of the two was
	// kept.
	other->getMaterial(0)->addParameter(MeshMaterial::TypeAlphaBlend, true);
	third->addMaterial(new MeshMaterial("metal"));

	Document doc;
	ASSERT_TRUE(doc.save(mesh, "list.glb"));
	const Json *primitives = doc.get("meshes/0/primitives");
	// The list 2, 0, 2 gives two groups: triangles 0 and 2 with six indices, then triangle 1 with
	// three.
	ASSERT_EQ(primitives->getNumChildren(), 2u);
	// Output numbers follow first use, so source 2 becomes 0 and source 0 becomes 1. Source 1 is
	// used by no triangle and is not written, which leaves number 2 for "metal" and a total of
	// three.
	EXPECT_EQ(doc.get("meshes/0/primitives/0/material")->getDatau32(), 0u);
	EXPECT_EQ(doc.get("meshes/0/primitives/1/material")->getDatau32(), 1u);
	EXPECT_EQ(doc.count("meshes/0/primitives/0/indices"), 6u);
	EXPECT_EQ(doc.count("meshes/0/primitives/1/indices"), 3u);
	// triangles 0 and 2 go first: their corners are those of the grid's
	EXPECT_EQ(doc.corners(0, 0), (std::vector<Vector3f>{ Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0), Vector3f(2, 1, 0) }));
	EXPECT_TRUE(doc.get("materials/0/doubleSided")->getDataBool());
	// False is glTF's default for doubleSided, so the key is expected to be absent and not written
	// as false.
	EXPECT_EQ(doc.get("materials/1/doubleSided"), nullptr);
	// "metal" is written once, from the first geometry
	EXPECT_EQ(doc.get("materials")->getNumChildren(), 3u);
	EXPECT_EQ(doc.get("meshes/1/primitives/0/material")->getDatau32(), 2u);
	EXPECT_EQ(doc.get("meshes/2/primitives/0/material")->getDatau32(), 2u);
	EXPECT_EQ(doc.get("materials/2/name")->getData(), "metal");
	EXPECT_EQ(doc.get("materials/2/alphaMode")->getData(), "BLEND");
}

// attribute formats: written as stored where glTF allows it, else as floats
TEST_F(MeshGLTFWrite, AttributeFormats) {
	struct Case {
		MeshAttribute::Type type;
		Format format;
		const char *key;
		const char *accessor_type;
		uint32_t component_type;
		bool normalized;
	};
	// In glTF, component type 5121 is an unsigned byte, 5123 an unsigned short and 5126 a float.
	// Joints may not be 32-bit, so they narrow to shorts. Vertex elements must lie on four-byte
	// boundaries, and the rows with three-byte RGB and two-byte RG texels are expected as floats,
	// while four-byte ones stay as stored.
	const Case cases[] = {
		{ MeshAttribute::TypeNormal, FormatRGBAf16, "NORMAL", "VEC3", 5126, false },
		{ MeshAttribute::TypeNormal, FormatRGBf64, "NORMAL", "VEC3", 5126, false },
		{ MeshAttribute::TypeTangent, FormatRGBAf16, "TANGENT", "VEC4", 5126, false },
		{ MeshAttribute::TypeJoints, FormatRGBAu32, "JOINTS_0", "VEC4", 5123, false },
		{ MeshAttribute::TypeJoints, FormatRGBAu8, "JOINTS_0", "VEC4", 5121, false },
		{ MeshAttribute::TypeWeights, FormatRGBAu8n, "WEIGHTS_0", "VEC4", 5121, true },
		{ MeshAttribute::TypeColor, FormatRGBAu8n, "COLOR_0", "VEC4", 5121, true },
		{ MeshAttribute::TypeColor, FormatRGBu8n, "COLOR_0", "VEC3", 5126, false },
		{ MeshAttribute::TypeColor, FormatRGBAu16n, "COLOR_0", "VEC4", 5123, true },
		// integer colours are normalised: the same bytes, or floats of 0..1
		{ MeshAttribute::TypeColor, FormatRGBAu8, "COLOR_0", "VEC4", 5121, true },
		{ MeshAttribute::TypeColor, FormatRGBu8, "COLOR_0", "VEC3", 5126, false },
		{ MeshAttribute::TypeTexCoord, FormatRGu16n, "TEXCOORD_0", "VEC2", 5123, true },
		{ MeshAttribute::TypeTexCoord, FormatRGu8n, "TEXCOORD_0", "VEC2", 5126, false },
		{ MeshAttribute::TypeTexCoord, FormatRGf16, "TEXCOORD_0", "VEC2", 5126, false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Mesh mesh;
		MeshGeometry *geometry = triangle(mesh, "tri");
		MeshAttribute *attribute = new MeshAttribute(c.type, c.format, 3);
		// The values don't matter here, since the test looks at how the accessor is described, but
		// the writer must also get through normals and tangents that are all zero.
		memset(attribute->getData(), 0, attribute->getBytes());
		// The new attribute shares the index list of the positions, so its accessor is expected to
		// have the same three elements.
		geometry->addAttribute(attribute, geometry->getIndices(0));
		LogLines log;
		Document doc;
		ASSERT_TRUE(doc.save(mesh, "formats.glb"));
		// A conversion to another type is normal operation and must not log anything, in contrast
		// to the format at the end of this test that is dropped.
		EXPECT_TRUE(log.lines.empty()) << log.text();
		const Json *key = doc.get((std::string("meshes/0/primitives/0/attributes/") + c.key).c_str());
		ASSERT_NE(key, nullptr);
		std::string accessor = "accessors/" + std::to_string(key->getDatau32());
		EXPECT_EQ(doc.get((accessor + "/type").c_str())->getData(), c.accessor_type);
		EXPECT_EQ(doc.get((accessor + "/componentType").c_str())->getDatau32(), c.component_type);
		// The key is written for normalised integers and left out otherwise, so its presence alone
		// is the answer.
		EXPECT_EQ(doc.get((accessor + "/normalized").c_str()) != nullptr, c.normalized);
		EXPECT_EQ(doc.get((accessor + "/count").c_str())->getDatau32(), 3u);
	}

	// a packed format no rule turns into floats: left out before its key
	Mesh mesh;
	MeshGeometry *geometry = triangle(mesh, "tri");
	geometry->addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBu10Au2n, 3), geometry->getIndices(0));
	LogLines log;
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "packed.glb"));
	EXPECT_NE(log.text().find("MeshStreamGLTF::create_accessor(): unknown format RGBu10Au2n\n"), std::string::npos) << log.text();
	// Dropping an attribute does not fail the save, but no NORMAL key may stay behind, because it
	// would point at an accessor that was never made.
	EXPECT_EQ(names(doc.get("meshes/0/primitives/0/attributes")), std::vector<std::string>({ "POSITION" }));
	// Positions take accessor 0 and indices accessor 1, so the rejected attribute must not use up
	// a number either.
	EXPECT_EQ(doc.get("accessors")->getNumChildren(), 2u);
	EXPECT_EQ(doc.get("meshes/0/primitives/0/indices")->getDatau32(), 1u);
}

// a packed basis is written as a normal and a tangent; a stored normal keeps its key
TEST_F(MeshGLTFWrite, PackedBasis) {
	for(bool stored : { false, true }) {
		SCOPED_TRACE(stored);
		Mesh mesh;
		MeshGeometry *geometry = triangle(mesh, "tri");
		MeshAttribute *normal = addNormals(geometry);
		// The basis is packed from a normal and a tangent, so both have to exist until
		// createBasis() has run.
		addAttribute(geometry, MeshAttribute::TypeTangent, FormatRGBAf32, std::vector<Vector4f>(3, Vector4f(1.0f, 0.0f, 0.0f, 1.0f)));
		ASSERT_NE(geometry->createBasis(), Maxu32);
		// the tangent comes from the basis alone
		MeshAttribute *tangent = geometry->getAttribute(MeshAttribute::TypeTangent, 0);
		// Removing an attribute from the geometry does not free it, so the test deletes it
		// afterwards.
		geometry->removeAttribute(tangent);
		delete tangent;
		if(!stored) {
			geometry->removeAttribute(normal);
			delete normal;
		} else {
			// This is done after packing, so the stored normal of vertex 0 is now +Y while the
			// basis still holds +Z. The file shows which of the two sources the writer took.
			normal->set<Vector3f>(0, Vector3f(0.0f, 1.0f, 0.0f));
		}
		Document doc;
		ASSERT_TRUE(doc.save(mesh, "basis.glb"));
		// With both a stored normal and a basis present, NORMAL must still appear once.
		EXPECT_EQ(names(doc.get("meshes/0/primitives/0/attributes")), std::vector<std::string>({ "POSITION", "NORMAL", "TANGENT" }));
		std::vector<float> normals = doc.floats(doc.get("meshes/0/primitives/0/attributes/NORMAL")->getDatau32());
		// Just vertex 0 is compared, as it is the one that differs between the two cases. The wide
		// tolerance allows for the precision lost in packing.
		expectNear(std::vector<float>(normals.begin(), normals.begin() + 3), { 0.0f, (stored) ? 1.0f : 0.0f, (stored) ? 0.0f : 1.0f }, 1e-3f);
		expectNear(doc.floats(doc.get("meshes/0/primitives/0/attributes/TANGENT")->getDatau32()), { 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1 }, 1e-3f);
	}
}

// glTF's handedness is +1 or -1: a w of 0 (as FBX layers give) is right-handed, other values keep their sign
TEST_F(MeshGLTFWrite, TangentHandedness) {
	Mesh mesh;
	MeshGeometry *geometry = triangle(mesh, "tri");
	addNormals(geometry);
	// The three w values 0, -0.5 and -1 are expected as +1, -1 and -1.
	addAttribute(geometry, MeshAttribute::TypeTangent, FormatRGBAf32, std::vector<Vector4f>({ Vector4f(1.0f, 0.0f, 0.0f, 0.0f), Vector4f(1.0f, 0.0f, 0.0f, -0.5f), Vector4f(1.0f, 0.0f, 0.0f, -1.0f) }));
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "tangent.glb"));
	expectNear(doc.floats(doc.get("meshes/0/primitives/0/attributes/TANGENT")->getDatau32()), { 1, 0, 0, 1, 1, 0, 0, -1, 1, 0, 0, -1 }, 1e-6f);
}

// normals and tangent directions are written at unit length, a zero normal as
// the normalised sum of its vertex's face normals (weighted by corner angle);
// integer colours keep their meaning as 0..1
TEST_F(MeshGLTFWrite, DirectionsAndColoursKeepTheirMeaning) {
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "fold");
	// one face facing +Z, one facing +Y, sharing the edge from vertex 0 to 1
	MeshIndices *indices = addIndices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 3, 1 });
	addPositions(geometry, indices, { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, 0.0f, 1.0f) });
	// Vertex 0 lies in both faces with a right angle in each, so its zero normal becomes (0, 1, 1)
	// normalised, about (0, 0.707, 0.707). Vertex 3 lies in the +Y face alone and gets (0, 1, 0).
	// Vertex 1 is only lengthened to (0, 0, 1), and vertex 2 already has unit length.
	addAttribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>({ Vector3f(0.0f), Vector3f(0.0f, 0.0f, 0.5f), Vector3f(0.6f, 0.0f, 0.8f), Vector3f(0.0f) }));
	// Directions are normalised and w is reduced to its sign: (2, 0, 0, -0.3) becomes (1, 0, 0,
	// -1), and (0, 0, 0.99, -1) becomes (0, 0, 1, -1).
	addAttribute(geometry, MeshAttribute::TypeTangent, FormatRGBAf32, std::vector<Vector4f>({ Vector4f(2.0f, 0.0f, 0.0f, -0.3f), Vector4f(0.0f, 0.5f, 0.0f, 1.0f), Vector4f(1.0f, 0.0f, 0.0f, 1.0f), Vector4f(0.0f, 0.0f, 0.99f, -1.0f) }));
	// Each value packs four bytes with red lowest: 0xff00ff7f lies in little-endian memory as 127,
	// 255, 0, 255, which is the order the check further down expects.
	addAttribute(geometry, MeshAttribute::TypeColor, FormatRGBAu8, std::vector<uint32_t>({ 0xff00ff7fu, 0x7f0000ffu, 0u, 0xffffffffu }));
	// The last argument is the set number, so this second colour attribute comes out under
	// COLOR_1.
	MeshAttribute *wide = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu16, 4, 1u);
	geometry->addAttribute(wide, indices);
	for(uint32_t i = 0; i < 4; i++) {
		uint16_t rgba[4] = { 65535, 32768, 0, 65535 };
		memcpy(wide->getPtr(i), rgba, 8);
	}
	LogLines log;
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "meaning.glb"));
	EXPECT_TRUE(log.lines.empty()) << log.text();
	const float r = std::sqrt(0.5f);
	expectNear(doc.floats(doc.get("meshes/0/primitives/0/attributes/NORMAL")->getDatau32()), { 0, r, r, 0, 0, 1, 0.6f, 0, 0.8f, 0, 1, 0 });
	expectNear(doc.floats(doc.get("meshes/0/primitives/0/attributes/TANGENT")->getDatau32()), { 1, 0, 0, -1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, -1 });
	uint32_t color = doc.get("meshes/0/primitives/0/attributes/COLOR_0")->getDatau32();
	std::string accessor = "accessors/" + std::to_string(color);
	EXPECT_EQ(doc.get((accessor + "/componentType").c_str())->getDatau32(), 5121u);
	ASSERT_NE(doc.get((accessor + "/normalized").c_str()), nullptr);
	EXPECT_TRUE(doc.get((accessor + "/normalized").c_str())->getDataBool());
	// floats() gives the stored integers and does not divide them by 255, so this proves that the
	// bytes were copied unchanged. The normalized flag checked above is what makes readers treat
	// them as 0..1.
	expectNear(doc.floats(color), { 127, 255, 0, 255, 255, 0, 0, 127, 0, 0, 0, 0, 255, 255, 255, 255 });
	accessor = "accessors/" + std::to_string(doc.get("meshes/0/primitives/0/attributes/COLOR_1")->getDatau32());
	EXPECT_EQ(doc.get((accessor + "/componentType").c_str())->getDatau32(), 5123u);
	ASSERT_NE(doc.get((accessor + "/normalized").c_str()), nullptr);
}

// v runs the other way in glTF; bounds are exactly the stored floats
TEST_F(MeshGLTFWrite, TexCoordsAndBounds) {
	Mesh mesh;
	MeshGeometry *geometry = triangle(mesh, "tri");
	MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
	// These numbers have no short decimal form as floats, so bounds printed with too few digits
	// would be caught below.
	position->set<Vector3f>(1, Vector3f(1.0f / 3.0f, 0.1f, -7.25e-5f));
	MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 3);
	// Only v changes, to 1 - v: 0.25 becomes 0.75, 0 becomes 1 and 1 becomes 0. All the values are
	// exact in binary, which allows the strict comparison.
	texcoord->set<Vector2f>(0, Vector2f(0.25f, 0.25f));
	texcoord->set<Vector2f>(1, Vector2f(1.0f, 0.0f));
	texcoord->set<Vector2f>(2, Vector2f(0.5f, 1.0f));
	geometry->addAttribute(texcoord, geometry->getIndices(0));
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "uv.glb"));
	EXPECT_EQ(doc.floats(doc.get("meshes/0/primitives/0/attributes/TEXCOORD_0")->getDatau32()), std::vector<float>({ 0.25f, 0.75f, 1.0f, 1.0f, 0.5f, 0.0f }));
	uint32_t accessor = doc.get("meshes/0/primitives/0/attributes/POSITION")->getDatau32();
	const Json *json = doc.get("accessors")->getChild(accessor);
	// read in double precision (correctly rounded), the bounds are the stored floats
	double min[3], max[3];
	for(uint32_t i = 0; i < 3; i++) {
		// The text is parsed as a double on purpose. A rounded "0.33333334" would read back as the
		// same float, but as a double it differs from the widened float 0.3333333432674408, and
		// the check would fail.
		min[i] = strtod(json->getChild("min")->getChild(i)->getData().get(), nullptr);
		max[i] = strtod(json->getChild("max")->getChild(i)->getData().get(), nullptr);
	}
	EXPECT_EQ(max[0], (double)(1.0f / 3.0f));
	EXPECT_EQ(max[1], 1.0);
	EXPECT_EQ(min[2], (double)-7.25e-5f);
	EXPECT_EQ(min[0], 0.0);
}

// a geometry transform is baked unless the geometry is skinned, then it goes
// into the inverse bind matrices
TEST_F(MeshGLTFWrite, GeometryTransform) {
	Mesh mesh;
	MeshGeometry *moved = triangle(mesh, "moved");
	addNormals(moved);
	// The right-hand matrix acts first. Vertex (1, 0, 0) turns to (0, 1, 0) and then moves to (10,
	// 1, 0); vertex (0, 1, 0) turns to (-1, 0, 0) and ends at (9, 0, 0).
	moved->setTransform(Matrix4x3f::translate(10.0f, 0.0f, 0.0f) * Matrix4x3f::rotateZ(90.0f));
	MeshGeometry *skinned = triangle(mesh, "skinned");
	skinned->setTransform(Matrix4x3f::translate(10.0f, 0.0f, 0.0f));
	MeshNode *root = new MeshNode(&mesh, "root");
	MeshNode *bone = new MeshNode(root, "bone");
	// A node made under a parent node is also added to the mesh explicitly. The nodes are then
	// numbered 0 for root and 1 for bone, which the joint list relies on.
	mesh.addNode(bone);
	root->addGeometry(moved);
	// The root already carries a mesh, so this geometry goes to an added child, node 2, after the
	// mesh's own two nodes. Mesh and skin are looked up there.
	root->addGeometry(skinned);
	MeshJoint *joint = new MeshJoint("bone");
	// The written inverse bind matrix combines this translation by (0, -2, 0) with the geometry's
	// own by (10, 0, 0). glTF stores matrices by columns, so the result (10, -2, 0, 1) stands in
	// the last four numbers.
	joint->setITransform(Matrix4x3f::translate(0.0f, -2.0f, 0.0f));
	skinned->addJoint(joint, bone);
	MeshGeometry *mirrored = triangle(mesh, "mirrored");
	// A negative scale along one axis reverses the winding of a baked triangle, so two of its
	// corners have to change places, giving 0, 2, 1 in place of 0, 1, 2.
	mirrored->setTransform(Matrix4x3f::scale(-1.0f, 1.0f, 1.0f));
	bone->addGeometry(mirrored);

	Document doc;
	ASSERT_TRUE(doc.save(mesh, "baked.glb"));
	// rotated by 90 degrees about z, then moved by 10 along x
	std::vector<float> positions = doc.floats(doc.get("meshes/0/primitives/0/attributes/POSITION")->getDatau32());
	expectNear(positions, { 10, 0, 0, 10, 1, 0, 9, 0, 0 });
	uint32_t accessor = doc.get("meshes/0/primitives/0/attributes/POSITION")->getDatau32();
	// The bounds must describe the positions after baking. Taken from the source they would be 0
	// to 1 along x, not 9 to 10.
	float min[3], max[3];
	doc.get("accessors")->getChild(accessor)->getData("min", min, 3);
	doc.get("accessors")->getChild(accessor)->getData("max", max, 3);
	expectNear(std::vector<float>(min, min + 3), { 9, 0, 0 });
	expectNear(std::vector<float>(max, max + 3), { 10, 1, 0 });
	// normals turn but do not move
	expectNear(doc.floats(doc.get("meshes/0/primitives/0/attributes/NORMAL")->getDatau32()), { 0, 0, 1, 0, 0, 1, 0, 0, 1 });

	// skinned: positions as stored, the transform in the bind matrix
	EXPECT_EQ(doc.floats(doc.get("meshes/1/primitives/0/attributes/POSITION")->getDatau32()), std::vector<float>({ 0, 0, 0, 1, 0, 0, 0, 1, 0 }));
	EXPECT_EQ(doc.get("nodes/0/skin"), nullptr);
	EXPECT_EQ(doc.get("nodes/2/mesh")->getDatau32(), 1u);
	EXPECT_EQ(doc.get("nodes/2/skin")->getDatau32(), 0u);
	EXPECT_EQ(members(doc.get("skins/0/joints")), std::vector<uint32_t>({ 1 }));
	EXPECT_EQ(doc.get("accessors")->getChild(doc.get("skins/0/inverseBindMatrices")->getDatau32())->getData("type", String::null), "MAT4");
	EXPECT_EQ(doc.floats(doc.get("skins/0/inverseBindMatrices")->getDatau32()), std::vector<float>({ 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, -2, 0, 1 }));

	// a mirror keeps the faces turned outwards
	std::vector<uint32_t> indices;
	for(float f : doc.floats(doc.get("meshes/2/primitives/0/indices")->getDatau32())) indices.push_back((uint32_t)f);
	EXPECT_EQ(indices, std::vector<uint32_t>({ 0, 2, 1 }));
	expectNear(doc.floats(doc.get("meshes/2/primitives/0/attributes/POSITION")->getDatau32()), { 0, 0, 0, -1, 0, 0, 0, 1, 0 });
}

// a node carries only what differs from the identity
TEST_F(MeshGLTFWrite, NodeTransforms) {
	struct Case {
		Matrix4x3d transform;
		std::vector<std::string> members;
	};
	// The row order fixes the node numbers 0 to 5 used below. A shift of 1e-9 counts as none. A
	// zero scale leaves no axes from which a rotation could be recovered, so that node falls back
	// to a full matrix.
	const Case cases[] = {
		{ Matrix4x3d::identity, { "name" } },
		{ Matrix4x3d::translate(0.1, 2.0, 3.0), { "name", "translation" } },
		{ Matrix4x3d::translate(1e-9, 0.0, 0.0), { "name" } },
		{ Matrix4x3d::rotateZ(90.0), { "name", "rotation" } },
		{ Matrix4x3d::scale(2.0, 2.0, 2.0), { "name", "scale" } },
		{ Matrix4x3d::scale(0.0, 0.0, 0.0), { "name", "matrix" } },
	};
	Mesh mesh;
	// Passing the mesh to the constructor is enough to attach the node, so the pointer need not be
	// kept.
	for(const Case &c : cases) (new MeshNode(&mesh, "n"))->setLocalTransform(c.transform);
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "nodes.glb"));
	for(uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const Json *node = doc.get("nodes")->getChild(i);
		EXPECT_EQ(names(node), cases[i].members) << i;
	}
	// the shortest text that reads back as the same double
	EXPECT_EQ(std::string(doc.get("nodes/1/translation/0")->getData().get()), "0.1");
	EXPECT_EQ(doc.get("nodes/1/translation/2")->getDataf64(), 3.0);
	// glTF stores quaternions as x, y, z, w, and 90 degrees about z gives sin 45 and cos 45 in the
	// last two places.
	double r[4];
	doc.get("nodes/3")->getData("rotation", r, 4);
	EXPECT_NEAR(r[2], std::sqrt(0.5), 1e-9);
	EXPECT_NEAR(r[3], std::sqrt(0.5), 1e-9);
	double m[16];
	// The full 4x4 matrix is expected, although the source has no fourth row: element 15 must be 1
	// even when the scale is zero.
	ASSERT_EQ(doc.get("nodes/5")->getData("matrix", m, 16), 16u);
	EXPECT_EQ(m[15], 1.0);
	EXPECT_EQ(m[0], 0.0);
	// None of the six nodes has a parent, so the scene lists them all.
	EXPECT_EQ(members(doc.get("scenes/0/nodes")), std::vector<uint32_t>({ 0, 1, 2, 3, 4, 5 }));
}

// lights and cameras: one of each on the node, further ones on child nodes
TEST_F(MeshGLTFWrite, LightsAndCameras) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "holder");
	MeshNode *child = new MeshNode(node, "child");
	mesh.addNode(child);
	MeshAttachment *light = new MeshAttachment(MeshAttachment::TypeLightSpot, "spot");
	// Colours are turned linear with an exponent of 2.2: 0.5 becomes about 0.218, while 0 and 1
	// stay as they are.
	light->addParameter(MeshAttachment::TypeColor, Color(0.5f, 1.0f, 0.0f, 1.0f));
	// Angles are given in degrees and written in radians: 45 becomes 0.785398, with no halving.
	light->addParameter(MeshAttachment::TypeOuterAngle, 45.0f);
	light->addParameter(MeshAttachment::TypeIntensity, 3.0f);
	node->addAttachment(light);
	MeshAttachment *camera = new MeshAttachment(MeshAttachment::TypeCameraPerspective, "eye");
	camera->addParameter(MeshAttachment::TypeFovY, 45.0f);
	camera->addParameter(MeshAttachment::TypeZNear, 0.1f);
	// JSON has no infinity, and glTF expresses an endless view by leaving zfar out, so just yfov
	// and znear are expected in the file.
	camera->addParameter(MeshAttachment::TypeZFar, INFINITY);
	node->addAttachment(camera);
	MeshAttachment *ortho = new MeshAttachment(MeshAttachment::TypeCameraOrthographic, "plan");
	ortho->addParameter(MeshAttachment::TypeSizeX, 4.0f);
	ortho->addParameter(MeshAttachment::TypeSizeY, 3.0f);
	ortho->addParameter(MeshAttachment::TypeZNear, 1.0f);
	ortho->addParameter(MeshAttachment::TypeZFar, 9.0f);
	node->addAttachment(ortho);
	// glTF requires znear for a perspective camera. Without it the camera is skipped with a
	// warning, the save still succeeds, and node 1 ends up with no camera key.
	MeshAttachment *broken = new MeshAttachment(MeshAttachment::TypeCameraPerspective, "broken");
	broken->addParameter(MeshAttachment::TypeFovY, 45.0f);
	child->addAttachment(broken);
	node->addAttachment(new MeshAttachment(MeshAttachment::TypeLightPoint, "second"));

	LogLines log(Log::Warning);
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "lights.glb"));
	// Comparing the whole text also means that the infinite far plane above must not cause a
	// warning of its own.
	EXPECT_EQ(log.text(), "MeshStreamGLTF::save_camera(): camera \"broken\" has no znear\n");
	EXPECT_EQ(doc.get("nodes/0/extensions/KHR_lights_punctual/light")->getDatau32(), 0u);
	EXPECT_EQ(doc.get("nodes/0/camera")->getDatau32(), 0u);
	EXPECT_EQ(doc.get("extensionsUsed/0")->getData(), "KHR_lights_punctual");
	const Json *spot = doc.get("extensions/KHR_lights_punctual/lights/0");
	EXPECT_EQ(spot->getData("type", String::null), "spot");
	EXPECT_NEAR(spot->getChild("spot")->getData("outerConeAngle", 0.0f), 0.785398f, 1e-6f);
	EXPECT_EQ(spot->getData("intensity", 0.0f), 3.0f);
	float color[3];
	spot->getData("color", color, 3);
	EXPECT_NEAR(color[0], std::pow(0.5f, 2.2f), 1e-6f);
	EXPECT_EQ(color[1], 1.0f);
	EXPECT_EQ(doc.get("extensions/KHR_lights_punctual/lights/1/type")->getData(), "point");
	// A spot light has an object for its cone angles; a point light has no such settings and must
	// not get an object named after its type.
	EXPECT_EQ(doc.get("extensions/KHR_lights_punctual/lights/1/point"), nullptr);
	EXPECT_NEAR(doc.get("cameras/0/perspective/yfov")->getDataf32(), 0.785398f, 1e-6f);
	EXPECT_EQ(names(doc.get("cameras/0/perspective")), std::vector<std::string>({ "yfov", "znear" }));
	// The sizes 4 and 3 are written to xmag and ymag as they stand, without being halved.
	EXPECT_EQ(doc.get("cameras/1/orthographic/xmag")->getDataf32(), 4.0f);
	EXPECT_EQ(doc.get("cameras/1/orthographic/ymag")->getDataf32(), 3.0f);
	EXPECT_EQ(doc.get("cameras")->getNumChildren(), 2u);
	EXPECT_EQ(doc.get("nodes/1/camera"), nullptr);
	// the child keeps its place; the orthographic camera and the second light get nodes 2 and 3
	EXPECT_EQ(members(doc.get("nodes/0/children")), std::vector<uint32_t>({ 1, 2, 3 }));
	EXPECT_EQ(doc.get("nodes/2/camera")->getDatau32(), 1u);
	EXPECT_EQ(doc.get("nodes/3/extensions/KHR_lights_punctual/light")->getDatau32(), 1u);
	// The added nodes hang under the holder, so they must not show up as roots of the scene as
	// well.
	EXPECT_EQ(members(doc.get("scenes/0/nodes")), std::vector<uint32_t>({ 0 }));
}

// a node with two geometries: the second goes on a child node
TEST_F(MeshGLTFWrite, NodeWithTwoGeometries) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	node->addGeometry(triangle(mesh, "a"));
	node->addGeometry(triangle(mesh, "b"));
	// a geometry without primitives is not written and the meshes renumber
	MeshGeometry *empty = new MeshGeometry(&mesh, "empty");
	// This is the third geometry of four. Since it is skipped, "c" moves from number 3 to mesh 2,
	// and the node references must follow the new numbers.
	node->addGeometry(empty);
	node->addGeometry(triangle(mesh, "c"));
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "two.glb"));
	EXPECT_EQ(doc.get("meshes")->getNumChildren(), 3u);
	EXPECT_EQ(doc.get("nodes/0/mesh")->getDatau32(), 0u);
	EXPECT_EQ(members(doc.get("nodes/0/children")), std::vector<uint32_t>({ 1, 2 }));
	EXPECT_EQ(doc.get("nodes/1/mesh")->getDatau32(), 1u);
	EXPECT_EQ(doc.get("nodes/2/mesh")->getDatau32(), 2u);
	// The added child takes the name of the geometry it carries.
	EXPECT_EQ(doc.get("nodes/2/name")->getData(), "c");
}

// one channel per track, the keys of one animation in two views
TEST_F(MeshGLTFWrite, Animation) {
	Mesh mesh;
	// With four nodes, the targets 1 and 3 are valid and differ from the channel numbers 0 and 1,
	// so mixing up the two would be noticed.
	for(uint32_t i = 0; i < 4; i++) new MeshNode(&mesh, "n");
	new MeshAnimation(&mesh, "idle");
	MeshAnimation *animation = new MeshAnimation(&mesh, "walk");
	// Node 3 gets its track first, yet channel 0 is expected to be the rotation of node 1, so the
	// channel order is not the order in which the keys were set.
	animation->setTranslate(0.5, 3, Vector3d(0.0, 1.0, 0.0), 0.0f);
	animation->setTranslate(2.0, 3, Vector3d(0.0, 4.0, 0.0), 0.0f);
	animation->setRotate(0.0, 1, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
	animation->setRotate(1.0, 1, Quaternionf(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)), 0.0f);

	Document doc;
	ASSERT_TRUE(doc.save(mesh, "walk.glb"));
	// the animation without tracks is not written
	ASSERT_EQ(doc.get("animations")->getNumChildren(), 1u);
	EXPECT_EQ(doc.get("animations/0/name")->getData(), "walk");
	EXPECT_EQ(doc.get("animations/0/channels")->getNumChildren(), 2u);
	EXPECT_EQ(doc.get("animations/0/channels/0/sampler")->getDatau32(), 0u);
	EXPECT_EQ(doc.get("animations/0/channels/0/target/node")->getDatau32(), 1u);
	EXPECT_EQ(doc.get("animations/0/channels/0/target/path")->getData(), "rotation");
	EXPECT_EQ(doc.get("animations/0/channels/1/target/node")->getDatau32(), 3u);
	EXPECT_EQ(doc.get("animations/0/channels/1/target/path")->getData(), "translation");
	EXPECT_EQ(doc.get("animations/0/samplers/1/interpolation")->getData(), "LINEAR");
	uint32_t input = doc.get("animations/0/samplers/1/input")->getDatau32();
	uint32_t output = doc.get("animations/0/samplers/1/output")->getDatau32();
	const Json *accessor = doc.get("accessors")->getChild(input);
	EXPECT_EQ(accessor->getData("count", 0u), 2u);
	// glTF requires bounds on the key times. They are scalars, so each bound is an array of one
	// number, here 0.5 and 2.
	EXPECT_EQ(accessor->getChild("min")->getNumChildren(), 1u);
	EXPECT_EQ(accessor->getChild("min")->getChild(0u)->getDataf32(), 0.5f);
	EXPECT_EQ(accessor->getChild("max")->getChild(0u)->getDataf32(), 2.0f);
	EXPECT_EQ(doc.floats(input), std::vector<float>({ 0.5f, 2.0f }));
	EXPECT_EQ(doc.floats(output), std::vector<float>({ 0, 1, 0, 0, 4, 0 }));
	// There is no geometry, so these two views belong to the animation alone, and the accessors of
	// both samplers share them.
	EXPECT_EQ(doc.get("bufferViews")->getNumChildren(), 2u);
}

// morph targets: relative to the base set, weights as scalars per target
TEST_F(MeshGLTFWrite, MorphTargets) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshGeometry *geometry = triangle(mesh, "morph");
	node->addGeometry(geometry);
	// Set 0 is the base shape and sets 1 and 2 are the targets. They hold full positions here, not
	// offsets.
	for(uint32_t target = 1; target <= 2; target++) {
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3, target);
		position->set<Vector3f>(0, Vector3f(0.0f, 0.0f, (float)target));
		position->set<Vector3f>(1, Vector3f(1.0f, 0.0f, 0.0f));
		position->set<Vector3f>(2, Vector3f(0.0f, 1.0f, 0.0f));
		geometry->addAttribute(position, geometry->getIndices(0));
	}
	MeshAnimation *animation = new MeshAnimation(&mesh, "blend");
	animation->setMorph(0.0, 0, Vector4f(0.0f, 0.0f, 0.0f, 0.0f), 0.0f);
	animation->setMorph(1.0, 0, Vector4f(1.0f, 0.5f, 0.0f, 0.0f), 0.0f);

	Document doc;
	ASSERT_TRUE(doc.save(mesh, "morph.glb"));
	EXPECT_EQ(doc.get("meshes/0/primitives/0/targets")->getNumChildren(), 2u);
	// The mesh starts with one zero weight for each target, so the base shape is what shows until
	// an animation changes it.
	EXPECT_EQ(members(doc.get("meshes/0/weights")), std::vector<uint32_t>({ 0, 0 }));
	uint32_t target = doc.get("meshes/0/primitives/0/targets/1/POSITION")->getDatau32();
	// Target 2 puts vertex 0 at z = 2 where the base has 0, and leaves the others in place.
	// Subtracting the base gives (0, 0, 2) and six zeros.
	EXPECT_EQ(doc.floats(target), std::vector<float>({ 0, 0, 2, 0, 0, 0, 0, 0, 0 }));
	EXPECT_NE(doc.get("accessors")->getChild(target)->getChild("min"), nullptr);
	uint32_t output = doc.get("animations/0/samplers/0/output")->getDatau32();
	EXPECT_EQ(doc.get("animations/0/channels/0/target/path")->getData(), "weights");
	EXPECT_EQ(doc.get("accessors")->getChild(output)->getData("type", String::null), "SCALAR");
	// A morph key always holds four weights, but just as many as there are targets may be written:
	// two keys with two targets give the four scalars 0, 0, 1, 0.5.
	EXPECT_EQ(doc.floats(output), std::vector<float>({ 0, 0, 1, 0.5f }));
}

// quadrilaterals become two triangles split on the shorter diagonal
TEST_F(MeshGLTFWrite, Quadrilaterals) {
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "quad");
	MeshIndices *indices = new MeshIndices(MeshIndices::TypeQuadrilateral, FormatRu16, 4);
	indices->set(0, 0, 1, 2, 3);
	geometry->addIndices(indices);
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 4);
	// a kite: the diagonal 1-3 is the short one
	position->set<Vector3f>(0, Vector3f(0.0f, -3.0f, 0.0f));
	position->set<Vector3f>(1, Vector3f(1.0f, 0.0f, 0.0f));
	position->set<Vector3f>(2, Vector3f(0.0f, 3.0f, 0.0f));
	// The diagonal from 0 to 2 is 6 long and the one from 1 to 3 is 2 long, so the quadrilateral
	// must not be split in the usual fan from corner 0.
	position->set<Vector3f>(3, Vector3f(-1.0f, 0.0f, 0.0f));
	geometry->addAttribute(position, indices);
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "quad.glb"));
	EXPECT_EQ(doc.get("meshes/0/primitives/0/mode")->getDatau32(), 4u);
	std::vector<float> corners = doc.floats(doc.get("meshes/0/primitives/0/indices")->getDatau32());
	// The loop below takes two slices of three, so a shorter list has to stop the test here.
	ASSERT_EQ(corners.size(), 6u);
	// both triangles hold corners 1 and 3
	for(uint32_t t = 0; t < 2; t++) {
		std::vector<float> triangle(corners.begin() + t * 3, corners.begin() + t * 3 + 3);
		// A split along 0-2 would give the triangles 0, 1, 2 and 0, 2, 3, of which the first lacks
		// corner 3 and the second lacks corner 1.
		EXPECT_NE(std::find(triangle.begin(), triangle.end(), 1.0f), triangle.end());
		EXPECT_NE(std::find(triangle.begin(), triangle.end(), 3.0f), triangle.end());
	}
}

// a skin whose joint has no node is not written
TEST_F(MeshGLTFWrite, JointWithoutNode) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshGeometry *geometry = triangle(mesh, "skinned");
	node->addGeometry(geometry);
	// The joint is added without a node argument, which leaves nothing for the skin's joint list
	// to refer to.
	geometry->addJoint(new MeshJoint("lost"));
	LogLines log;
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "skin.glb"));
	EXPECT_EQ(log.text(), "MeshStreamGLTF::save(): joint 0 of geometry 0 has no node\n");
	EXPECT_EQ(doc.get("skins"), nullptr);
	// Just the skin is given up: the geometry stays on its node as an ordinary mesh.
	EXPECT_EQ(doc.get("nodes/0/skin"), nullptr);
	EXPECT_EQ(doc.get("nodes/0/mesh")->getDatau32(), 0u);
}

// textures: embedded from a file with FlagEmbed, by name without; images encoded
TEST_F(MeshGLTFWrite, Textures) {
	TempDirectory::Directory directory;
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 2, 2));
	// 16 is the whole image: 2 by 2 pixels of four bytes.
	memset(image.getData(), 0x80, 16);
	ASSERT_TRUE(image.save(directory.path("brick wall.png").c_str()));

	Mesh mesh;
	MeshGeometry *geometry = triangle(mesh, "tri");
	MeshMaterial *material = new MeshMaterial("wall");
	material->addParameter(MeshMaterial::TypeDiffuse, "brick wall.png");
	// The same parameter type takes both a texture and a colour, and the two are written side by
	// side as baseColorTexture and baseColorFactor.
	material->addParameter(MeshMaterial::TypeDiffuse, Color(0.5f, 0.5f, 0.5f, 0.25f));
	material->addParameter(MeshMaterial::TypeRoughness, 0.5f);
	material->addParameter(MeshMaterial::TypeMetallic, "brick wall.png");
	// This texture has pixels but no file, so it must be encoded and stored in the buffer in both
	// saves, with or without FlagEmbed.
	material->addParameter(MeshMaterial::TypeNormal, image);
	// names are uri references: an escape is kept as it is
	material->addParameter(MeshMaterial::TypeOcclusion, "missing%20file.png");
	// The blob's name makes the image save as JPEG. The material then receives bytes that are
	// already encoded, and the file must label them image/jpeg.
	Blob jpeg("image.jpg");
	ASSERT_TRUE(image.save(jpeg));
	material->addParameter(MeshMaterial::TypeEmission, jpeg);
	geometry->addMaterial(material);

	std::string embedded = directory.path("embedded.glb");
	std::string named = directory.path("named.glb");
	{
		// only the file that is there is read; the missing one is a warning
		LogLines log(Pelk::Log::Warning);
		ASSERT_TRUE(mesh.save(embedded.c_str(), Mesh::FlagEmbed));
		// The search on disk uses the decoded name with a real space, while the uri written to the
		// file, checked below, keeps its %20.
		EXPECT_EQ(log.text(), "MeshStream::findFile(): can't find \"" + directory.path("missing file.png") + "\" file\n");
	}
	ASSERT_TRUE(mesh.save(named.c_str()));
	for(const std::string &path : { embedded, named }) {
		SCOPED_TRACE(path);
		Document doc;
		ASSERT_TRUE(doc.load(path));
		const Json *json = doc.get("materials/0");
		// Texture numbers follow this key order: normal 0, emission 1, occlusion 2, and the base
		// colour 3 after them.
		EXPECT_EQ(names(json), std::vector<std::string>({ "name", "normalTexture", "emissiveTexture", "occlusionTexture", "pbrMetallicRoughness" }));
		EXPECT_EQ(names(json->getChild("pbrMetallicRoughness")), std::vector<std::string>({ "baseColorFactor", "baseColorTexture", "metallicRoughnessTexture", "roughnessFactor" }));
		float factor[4];
		json->getChild("pbrMetallicRoughness")->getData("baseColorFactor", factor, 4);
		EXPECT_NEAR(factor[0], std::pow(0.5f, 2.2f), 1e-6f);
		// Alpha is not a colour and is written as given, without the 2.2 exponent.
		EXPECT_EQ(factor[3], 0.25f);
		// the same file is one texture
		EXPECT_EQ(doc.get("materials/0/emissiveTexture/index")->getDatau32(), 1u);
		EXPECT_EQ(doc.get("images/1/mimeType")->getData(), "image/jpeg");
		EXPECT_EQ(doc.get("materials/0/occlusionTexture/index")->getDatau32(), 2u);
		EXPECT_EQ(doc.get("materials/0/pbrMetallicRoughness/baseColorTexture/index")->getDatau32(), 3u);
		// Five slots are filled, but diffuse and metallic name the same file and share texture 3,
		// which is why four textures are expected.
		EXPECT_EQ(doc.get("materials/0/pbrMetallicRoughness/metallicRoughnessTexture/index")->getDatau32(), 3u);
		EXPECT_EQ(doc.get("textures")->getNumChildren(), 4u);
		// the image-only normal map is encoded as PNG
		EXPECT_EQ(doc.get("images/0/mimeType")->getData(), "image/png");
		std::vector<uint8_t> png = doc.view(doc.get("images/0/bufferView")->getDatau32());
		ASSERT_GE(png.size(), 8u);
		EXPECT_EQ(memcmp(png.data(), "\x89PNG", 4), 0);
		// A file that can't be found stays a reference by name even when embedding was asked for,
		// so the save doesn't fail over it.
		EXPECT_EQ(doc.get("images/2/uri")->getData(), "missing%20file.png");
		EXPECT_EQ(doc.get("images/3/uri") != nullptr, path == named);
		// When embedded, the bytes in the view must equal the file on disk, so the PNG is copied
		// and not decoded and encoded again.
		if(path == named) EXPECT_EQ(doc.get("images/3/uri")->getData(), "brick%20wall.png");
		else EXPECT_EQ(doc.view(doc.get("images/3/bufferView")->getDatau32()), readFile(directory.path("brick wall.png")));
	}
}

// emissiveFactor stays within 1: the peak of a brighter emission colour moves into the strength
TEST_F(MeshGLTFWrite, BrightEmission) {
	// The peak is the largest channel after the conversion to linear, 2 to the power 2.2, about
	// 4.595. Divided by it, the colour (2, 1, 0) becomes about (1, 0.218, 0).
	const float peak = std::pow(2.0f, 2.2f);
	// A scalar of 0 stands for no scalar parameter at all, and the strength is then the peak
	// alone. With a scalar of 3 the two multiply to about 13.78.
	const struct { float scalar; float strength; } cases[] = {
		{ 0.0f, peak },
		{ 3.0f, 3.0f * peak },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.scalar);
		Mesh mesh;
		MeshGeometry *geometry = triangle(mesh, "tri");
		MeshMaterial *material = new MeshMaterial("bright");
		material->addParameter(MeshMaterial::TypeEmission, Color(2.0f, 1.0f, 0.0f, 1.0f));
		if(c.scalar != 0.0f) material->addParameter(MeshMaterial::TypeEmission, c.scalar);
		geometry->addMaterial(material);
		Document doc;
		ASSERT_TRUE(doc.save(mesh, "bright.glb"));
		float emissive[3];
		ASSERT_EQ(doc.get("materials/0")->getData("emissiveFactor", emissive, 3), 3u);
		EXPECT_EQ(emissive[0], 1.0f);
		EXPECT_NEAR(emissive[1], 1.0f / peak, 1e-6f);
		EXPECT_EQ(emissive[2], 0.0f);
		ASSERT_NE(doc.get("materials/0/extensions/KHR_materials_emissive_strength/emissiveStrength"), nullptr);
		EXPECT_NEAR(doc.get("materials/0/extensions/KHR_materials_emissive_strength/emissiveStrength")->getDataf32(), c.strength, 1e-5f);
	}
}

// emission and the older material model
TEST_F(MeshGLTFWrite, MaterialParameters) {
	Mesh mesh;
	MeshGeometry *geometry = triangle(mesh, "tri");
	MeshMaterial *material = new MeshMaterial("common");
	// The brightest channel is exactly 1 here, so nothing moves out of the colour and the strength
	// is just the scalar, 4.
	material->addParameter(MeshMaterial::TypeEmission, Color(1.0f, 0.5f, 0.0f, 1.0f));
	material->addParameter(MeshMaterial::TypeEmission, 4.0f);
	material->addParameter(MeshMaterial::TypeDiffuse, Color(0.5f, 0.5f, 0.5f, 1.0f));
	// The shininess value belongs to the older model, so the material is written under
	// KHR_materials_common as well as in the core form.
	material->addParameter(MeshMaterial::TypeShininess, 20.0f);
	material->addParameter(MeshMaterial::TypeAlphaBlend, true);
	// Both alpha flags are set, but glTF has a single alphaMode; the mask is expected to win over
	// blending.
	material->addParameter(MeshMaterial::TypeAlphaMask, true);
	geometry->addMaterial(material);
	Document doc;
	ASSERT_TRUE(doc.save(mesh, "common.glb"));
	float emissive[3];
	ASSERT_EQ(doc.get("materials/0")->getData("emissiveFactor", emissive, 3), 3u);
	EXPECT_EQ(emissive[0], 1.0f);
	EXPECT_NEAR(emissive[1], std::pow(0.5f, 2.2f), 1e-6f);
	EXPECT_EQ(doc.get("materials/0/extensions/KHR_materials_emissive_strength/emissiveStrength")->getDataf32(), 4.0f);
	EXPECT_EQ(doc.get("materials/0/alphaMode")->getData(), "MASK");
	EXPECT_EQ(doc.get("materials/0/extensions/KHR_materials_common/values/shininess")->getDataf32(), 20.0f);
	EXPECT_EQ(doc.get("materials/0/extensions/KHR_materials_common/values/diffuse")->getNumChildren(), 4u);
	// the core model beside it: no metal, sqrt(2 / (20 + 2)) rough, the same base colour
	EXPECT_EQ(doc.get("materials/0/pbrMetallicRoughness/metallicFactor")->getDataf32(), 0.0f);
	EXPECT_NEAR(doc.get("materials/0/pbrMetallicRoughness/roughnessFactor")->getDataf32(), 0.30151f, 1e-5f);
	float base[4];
	ASSERT_EQ(doc.get("materials/0/pbrMetallicRoughness")->getData("baseColorFactor", base, 4), 4u);
	EXPECT_NEAR(base[0], std::pow(0.5f, 2.2f), 1e-6f);
	EXPECT_EQ(base[3], 1.0f);
	// The material uses two extensions, and both must be declared, in exactly the order checked
	// here.
	EXPECT_EQ(doc.get("extensionsUsed")->getNumChildren(), 2u);
	EXPECT_EQ(doc.get("extensionsUsed/0")->getData(), "KHR_materials_common");
	EXPECT_EQ(doc.get("extensionsUsed/1")->getData(), "KHR_materials_emissive_strength");
}
