/*
 * Checks a reader and writer for the OBJ mesh format by loading small texts built in memory and
 * comparing the result with expected strings. dump() turns a mesh into one line per geometry, and
 * most expected results are written against that form, next to the exact log messages. Writer
 * tests compare the saved text, or load it again and compare the two meshes. The MeshOBJSamples
 * tests start from sample models on disk or a small mesh built here, and hold face counts and
 * corner positions against other OBJ readers. Helpers shared by the tests sit in unnamed
 * namespaces, and two small streams stand in for a full device and for a source that gives a few
 * bytes at a time.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshOBJ.h>

#ifdef NORVANE_TEST_TINYOBJLOADER
	#include <tiny_obj_loader.h>
#endif

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// The tests that need a sample assert that its file is readable, so a machine without these
	// models fails them instead of passing silently.
	const char *samples = "/usr/share/assimp/models/";

	// through the format's object itself: registry tests elsewhere in the
	// process may replace and remove the registered names
	bool load_file(const std::string &path, Mesh &mesh) {
		// Cleared before the open, so one Mesh can be loaded several times in a test, and a path
		// that can't be opened leaves it empty instead of holding the previous model.
		mesh.clear();
		Source source;
		if(!source.open(path.c_str(), true, false)) return false;
		return mesh_stream_obj.load(source, mesh, Mesh::FlagNone, nullptr);
	}

	bool save_file(const std::string &path, const Mesh &mesh) {
		File file;
		if(!file.open(path.c_str(), "wb")) return false;
		// The flush is part of the result: a save that leaves data unwritten must not count as a
		// success. After a failed save the flush is not tried.
		return mesh_stream_obj.save(file, mesh, Mesh::FlagNone) && file.flush();
	}

	// The name takes part in the results: an object without a name of its own is called after it,
	// and it prefixes the place of an error, as in "test.obj:4: f 0 1 2". The text goes in with
	// its length, so zero bytes inside it reach the reader.
	bool load_text(const std::string &text, Mesh &mesh, const char *name = "test.obj") {
		Blob blob((const uint8_t*)text.data(), text.size(), name);
		return mesh_stream_obj.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

	// Returns what was written whether or not the save succeeded; a caller that cares about the
	// outcome passes a status.
	std::string save_text(const Mesh &mesh, bool *status = nullptr) {
		Blob blob("out.obj");
		bool ret = mesh_stream_obj.save(blob, mesh, Mesh::FlagNone);
		if(status) *status = ret;
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	std::string number(float value) {
		// A default stream prints up to six significant digits without trailing zeros, so 7.0
		// gives "7" and 0.25 gives "0.25", which keeps the expected strings short.
		std::ostringstream out;
		out << value;
		return out.str();
	}

	// the first component of the attribute at every corner of the positions
	std::string corner_values(const MeshGeometry *geometry, const MeshAttribute *attribute) {
		const MeshIndices *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
		const MeshIndices *indices = attribute->getIndices();
		std::string ret;
		// The loop runs over the corners of the position indices, not over the elements of the
		// attribute, so values shared by several corners are repeated. With positions() the x
		// value equals the position number, and a face "3 2 1" reads as "3,2,1".
		for(uint32_t c = 0; c < positions->getSize(); c++) {
			// An attribute without indices holds its values corner by corner, so the corner number
			// is the element number.
			uint32_t i = (indices) ? indices->get(c) : c;
			if(c) ret += ",";
			ret += number(attribute->get<float>(i));
		}
		return ret;
	}

	/// One line per geometry: name, primitive type, then the values at the
	/// corners, the materials and the material entries of the primitives.
	std::string dump(const Mesh &mesh) {
		std::string ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			ret += geometry->getName().get();
			ret += std::string("|") + position->getIndices()->getTypeName();
			// Attributes are printed in the order the geometry keeps them, so the expected strings
			// also fix that order: Normal stands before TexCoord even where the text defines the
			// texture coordinates first.
			for(const MeshAttribute *attribute : geometry->getAttributes()) ret += std::string("|") + attribute->getTypeName() + ":" + corner_values(geometry, attribute);
			if(geometry->getNumMaterials()) {
				ret += "|M:";
				for(const MeshMaterial *material : geometry->getMaterials()) ret += std::string(material->getName().get()) + ",";
			}
			// The bracketed list appears only when the geometry has material indices. One material
			// used by every face gives "|M:red," alone, while mixed faces give something like
			// "|M:a,b,[0,0,0,1]", one entry per primitive.
			if(const MeshIndices *materials = geometry->getIndices(MeshIndices::TypeMaterial)) {
				ret += "[";
				for(uint32_t i = 0; i < materials->getSize(); i++) ret += ((i) ? "," : "") + std::to_string(materials->get(i));
				ret += "]";
			}
			ret += "\n";
		}
		return ret;
	}

	// positions numbered by their x coordinate
	std::string positions(uint32_t count) {
		std::string ret;
		// The x value identifies the position in dump(). The other two only keep the points off
		// one line, so the faces built from them have an area: position 3 is "v 3 1 1" and
		// position 4 is "v 4 0 1".
		for(uint32_t i = 1; i <= count; i++) ret += "v " + std::to_string(i) + " " + std::to_string(i % 2) + " " + std::to_string(i / 3) + "\n";
		return ret;
	}

	// A regular polygon on the unit circle, written as its positions and one face. The face counts
	// from 1, so after text that already has positions its first corners refer to those earlier
	// ones.
	std::string polygon(uint32_t corners) {
		std::string ret;
		for(uint32_t i = 0; i < corners; i++) {
			float a = 6.2831853f * (float)i / (float)corners;
			ret += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
		}
		ret += "f";
		for(uint32_t i = 0; i < corners; i++) ret += " " + std::to_string(i + 1);
		return ret + "\n";
	}

	// Colours are compared as text, so a mismatch prints all four components, and equality means
	// equal to the six digits of number().
	std::string rgba(const Color &c) {
		return number(c.r) + " " + number(c.g) + " " + number(c.b) + " " + number(c.a);
	}

	uint32_t count_primitives(const Mesh &mesh, bool split_quadrilaterals) {
		uint32_t ret = 0;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshIndices *indices = geometry->getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
			// Four indices make a quadrilateral and three a triangle. Splitting counts a
			// quadrilateral as two, so 8 indices give 4 instead of 2, which matches peers that
			// count triangles.
			ret += (indices->isQuadrilateral()) ? indices->getSize() / 4 * ((split_quadrilaterals) ? 2 : 1) : indices->getSize() / 3;
		}
		return ret;
	}

	// distinct positions at the corners, rounded to 6 decimals
	[[maybe_unused]] std::set<std::string> corner_positions(const Mesh &mesh) {
		// A set drops repeats and order, so two readers agree here even if they split or order the
		// faces differently. The text format has to stay the same as in tinyobj_counts(), whose
		// set is compared with this one.
		std::set<std::string> ret;
		char buffer[128];
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			const MeshIndices *indices = position->getIndices();
			for(uint32_t c = 0; c < indices->getSize(); c++) {
				const Vector3f &p = position->get<Vector3f>(indices->get(c));
				snprintf(buffer, sizeof(buffer), "%.6f %.6f %.6f", p.x, p.y, p.z);
				ret.insert(buffer);
			}
		}
		return ret;
	}

	// the position of every corner, geometry by geometry
	std::vector<Vector3f> corner_sequence(const Mesh &mesh) {
		// Unlike corner_positions() this keeps order and repeats, so a comparison also notices
		// swapped corners or faces.
		std::vector<Vector3f> ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			const MeshIndices *indices = position->getIndices();
			for(uint32_t c = 0; c < indices->getSize(); c++) ret.push_back(position->get<Vector3f>(indices->get(c)));
		}
		return ret;
	}

	// equal to the 6 decimals written
	void expect_near(const std::vector<Vector3f> &a, const std::vector<Vector3f> &b) {
		// A differing size stops here, before the loop could index past the shorter vector. An
		// ASSERT in a helper leaves the helper only; the calling test is marked failed but goes
		// on.
		ASSERT_EQ(a.size(), b.size());
		for(size_t i = 0; i < a.size(); i++) {
			for(uint32_t k = 0; k < 3; k++) {
				// An absolute part covers values near 0 and a relative part covers the float
				// precision of larger ones: for 10 the tolerance is 1.1e-5. The indexing from x
				// relies on Vector3f keeping x, y and z next to each other.
				float tolerance = 1e-6f + 1e-6f * std::fabs((&b[i].x)[k]);
				ASSERT_NEAR((&a[i].x)[k], (&b[i].x)[k], tolerance) << "corner " << i;
			}
		}
	}

	/// Stream that takes the first bytes and then refuses every write.
	class FullStream : public Stream {
	public:
		explicit FullStream(size_t room) : room(room) {}
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return written; }
		const String &getName() const override { return String::null; }
		size_t tell() override { return written; }
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void*, size_t size) override {
			// written never exceeds room, so the subtraction can't wrap. With room for 100 bytes
			// and 90 taken, a write of 20 takes 10 and returns 10; the next one returns 0.
			size_t ret = std::min(size, room - written);
			// The writer's message ends with the system's text for errno, so a short write has to
			// set it as a full disk would.
			if(ret < size) errno = ENOSPC;
			written += ret;
			return ret;
		}
		bool flush() override { return true; }
		size_t room;
		size_t written = 0;
	};

	/// Reads a text a few bytes at a time, unmapped.
	class ChunkStream : public Stream {
	public:
		explicit ChunkStream(const std::string &text) : text(text) {}
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		// Together with the null getData() this leaves read() as the way to the bytes, which is
		// the path under test.
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return (position < text.size()); }
		size_t getSize() const override { return text.size(); }
		const String &getName() const override { return name; }
		size_t tell() override { return position; }
		bool seek(size_t offset) override {
			// Standing exactly at the end is allowed. Refusing anything beyond keeps position
			// within the text, which read() relies on.
			if(offset > text.size()) return false;
			position = offset;
			return true;
		}
		// An offset larger than the text wraps to a huge size_t, which seek() then refuses.
		bool seekBack(size_t offset) override { return seek(text.size() - offset); }
		// A negative offset works through unsigned wrapping: from position 7, -3 gives 4, while -8
		// gives a huge value that seek() refuses.
		bool seekCur(int64_t offset) override { return seek(position + offset); }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void *dest, size_t size) override {
			// Seven bytes at most, so lines and numbers are cut at arbitrary places and the reader
			// has to join them. At the end of the text the size becomes 0 and position stays put.
			size = std::min(std::min(size, (size_t)7), text.size() - position);
			memcpy(dest, text.data() + position, size);
			position += size;
			return size;
		}
		size_t write(const void*, size_t) override { return 0; }
		bool flush() override { return true; }
		std::string text;
		size_t position = 0;
		String name = String("chunk.obj");
	};

} // namespace

/*
 */
TEST(MeshOBJ, ReadsFacesAndCorners) {
	struct Case {
		const char *what;
		std::string text;
		// Expected dump() of the mesh; empty when no object survives.
		std::string geometries;
		// Expected log text, compared in full, so an unexpected extra message fails the case too.
		std::string errors;
	};
	// Built outside the table because its length is the point: a single face line of 1024 corners,
	// which the reader is expected to drop without a message.
	std::string line_1024 = polygon(1024);
	// Corners count from 1 in the text but from 0 in the messages: with three positions, corner 4
	// is reported as "invalid position index 3 3", index first, then the number of positions.
	// Negative corners count back, so with five positions -1 is 5 and -3 is 3. A split face yields
	// several primitives, each with its own material entry: five corners make three triangles,
	// hence [0,0,0,1] with one more triangle behind them. The entry 65535 stands for faces that
	// come before the first material.
	const Case cases[] = {
		{ "negative corners count back from the last position", positions(5) + "f -1 -2 -3\n", "test.obj|Triangle|Position:5,4,3\n", "" },
		{ "two slashes: no texture coordinate, a normal", positions(3) + "vn 7 0 0\nvn 8 0 0\nvn 9 0 0\nf 1//3 2//1 3//2\n", "test.obj|Triangle|Position:1,2,3|Normal:9,7,8\n", "" },
		{ "normals on the position numbers share the position buffer", positions(3) + "vn 7 0 0\nvn 8 0 0\nvn 9 0 0\nf 1//1 2//2 3//3\n", "test.obj|Triangle|Position:1,2,3|Normal:7,8,9\n", "" },
		{ "all three channels", positions(4) + "vt 0.5 0\nvt 0.25 0\nvn 7 0 0\nf 1/2/1 2/1/1 3/2/1 4/1/1\n", "test.obj|Quadrilateral|Position:1,2,3,4|Normal:7,7,7,7|TexCoord:0.25,0.5,0.25,0.5\n", "" },
		{ "blanks around the slashes", positions(3) + "vt 0.5 0\nf 1 / 1 2 / 1 3/1\n", "test.obj|Triangle|Position:1,2,3|TexCoord:0.5,0.5,0.5\n", "" },
		{ "quadrilaterals stay", positions(6) + "f 1 2 3 4\nf 3 4 5 6\n", "test.obj|Quadrilateral|Position:1,2,3,4,3,4,5,6\n", "" },
		{ "one triangle among quadrilaterals triangulates all", positions(6) + "f 1 2 3 4\nf 4 5 6\n", "test.obj|Triangle|Position:4,1,2,4,2,3,4,5,6\n", "" },
		{ "a face of 1024 corners is dropped", positions(3) + "f 1 2 3\n" + line_1024, "test.obj|Triangle|Position:1,2,3\n", "" },
		{ "vp lines are no positions", "v 1 0 0\nvp 0.5 0.5\nv 2 0 0\nv 3 0 0\nf 1 2 3\n", "test.obj|Triangle|Position:1,2,3\n", "" },
		{ "objects by name", "o first\n" + positions(3) + "f 1 2 3\no second\nf 3 2 1\n", "first|Triangle|Position:1,2,3\nsecond|Triangle|Position:3,2,1\n", "" },
		{ "positions after a group start an unnamed object", positions(3) + "g grp\nf 1 2 3\n" + "v 4 0 0\nf 2 3 4\n", "grp|Triangle|Position:1,2,3\ntest.obj|Triangle|Position:2,3,4\n", "" },
		{ "an unnamed object takes its first group's name", "v 1 0 0\ng a\nv 2 0 0\nv 3 0 0\ng b\nf 1 2 3\ng c\nf 1 2 3\n", "b|Triangle|Position:1,2,3,1,2,3\n", "" },
		{ "one material on every face", positions(3) + "usemtl red\nf 1 2 3\nf 3 2 1\n", "test.obj|Triangle|Position:1,2,3,3,2,1|M:red,\n", "" },
		{ "faces before the first material", positions(3) + "f 1 2 3\nusemtl red\nf 3 2 1\nusemtl blue\nf 2 1 3\nusemtl red\nf 1 3 2\n", "test.obj|Triangle|Position:1,2,3,3,2,1,2,1,3,1,3,2|M:red,blue,[65535,0,1,0]\n", "" },
		{ "materials per triangle of a split face", positions(5) + "usemtl a\nf 1 2 3 4 5\nusemtl b\nf 1 2 3\n", "test.obj|Triangle|Position:4,5,1,4,1,2,4,2,3,1,2,3|M:a,b,[0,0,0,1]\n", "" },
		{ "a corner past the last position skips the object", positions(3) + "f 1 2 3 4\nf 1 2 3\n", "", "MeshStreamOBJ::load(): invalid position index 3 3\n" },
		{ "only the object with the bad corner is skipped", "o a\n" + positions(3) + "f 1 2 4\no b\nf 3 2 1\n", "b|Triangle|Position:3,2,1\n", "MeshStreamOBJ::load(): invalid position index 3 3\n" },
		{ "faces may name positions defined later", "f 1/1 2/1 3/1\n" + positions(3) + "vt 0.5 0\n", "test.obj|Triangle|Position:1,2,3|TexCoord:0.5,0.5,0.5\n", "" },
		{ "corner 0", positions(3) + "f 0 1 2\nf 1 2 3\n", "test.obj|Triangle|Position:1,2,3\n", "MeshStreamOBJ::load(): invalid face\ntest.obj:4: f 0 1 2\n" },
		{ "a corner before the first position", positions(3) + "f -4 1 2\nf 1 2 3\n", "test.obj|Triangle|Position:1,2,3\n", "MeshStreamOBJ::load(): invalid face\ntest.obj:4: f -4 1 2\n" },
		{ "a corner of 2^31", positions(3) + "f 1 2 2147483648\nf 1 2 3\n", "", "MeshStreamOBJ::load(): invalid position index 2147483646 3\n" },
		{ "a texture coordinate never read skips the object", positions(3) + "f 1/1 2/1 3/1\nf 1 2 3\n", "", "MeshStreamOBJ::load(): invalid texcoord index 0 0\n" },
		{ "faces of two corners only", positions(3) + "f 1 2\n", "", "MeshStreamOBJ::load(): invalid face sizes 2/2\n" },
		{ "lines and points are unsupported", positions(3) + "l 1 2\np 3\nf 1 2 3\n", "test.obj|Triangle|Position:1,2,3\n", "MeshStreamOBJ::load(): unsupported data\ntest.obj:4: l 1 2\nMeshStreamOBJ::load(): unsupported data\ntest.obj:5: p 3\n" },
		{ "comments, smoothing and blank lines", "# comment\n\n  \r\n" + positions(3) + "s 1\n\tf 1 2 3\r\n", "test.obj|Triangle|Position:1,2,3\n", "" },
		{ "no line end on the last line", positions(3) + "f 1 2 3", "test.obj|Triangle|Position:1,2,3\n", "" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		// Bad faces and skipped objects are logged but don't fail the load, so success is expected
		// even in cases that end with no geometry.
		EXPECT_TRUE(load_text(c.text, mesh)) << c.what;
		EXPECT_EQ(dump(mesh), c.geometries) << c.what;
		EXPECT_EQ(log.text(), c.errors) << c.what;
		// one node per geometry under "root", Y up
		ASSERT_GE(mesh.getNumNodes(), 1u) << c.what;
		EXPECT_STREQ(mesh.getNode(0)->getName().get(), "root") << c.what;
		// Also holds when every object was skipped: the root is still there and both counts are 0.
		EXPECT_EQ(mesh.getNode(0)->getNumChildren(), mesh.getNumGeometries()) << c.what;
		EXPECT_EQ(mesh.getBasis(), Mesh::BasisYUpRight) << c.what;
	}
}

// A stream taken for binary fails the load as a whole, unlike a bad face line, which is logged and
// passed over.
TEST(MeshOBJ, FailsOnBinaryLines) {
	// The explicit length of 8 keeps the zero bytes and the byte after them; built from the bare
	// literal the string would end at "junk". In the UTF-16 case the plain ASCII letters each come
	// with a zero byte.
	const std::string cases[] = {
		"v 1 0 0\nx\ty\n",
		std::string("v 1 0 0\n\x01\x02\x03\n"),
		std::string("junk\0\0\0\x7f", 8),
		NorvaneTest::utf16(u"v 1 0 0\nf 1 1 1\n", false),
	};
	for(const std::string &text : cases) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load_text(text, mesh));
		EXPECT_EQ(log.text(), "MeshStreamOBJ::load(): binary stream\n");
	}
}

TEST(MeshOBJ, LongLinesAreBounded) {
	// an endless line ends the load instead of growing without bound
	std::string text = "# " + std::string(1u << 21, 'x') + "\n" + positions(3) + "f 1 2 3\n";
	LogLines log;
	Mesh mesh;
	// The line is a comment of just over 2 MB, and valid faces follow it. The load still fails, so
	// the limit applies to the raw line before its content matters.
	EXPECT_FALSE(load_text(text, mesh));
	EXPECT_EQ(log.text(), "MeshStreamOBJ::load(): too long line\ntest.obj:1\n");
	// unmapped streams read in blocks give the same lines
	std::string small = "o a\n" + positions(4) + "vt 0.5 0\nf 1/1 2/1 3/1 4/1\r\nf 4 3 2 1";
	// The text mixes both line ends and has none after the last face, so that face is complete
	// only once the stream runs out. Both loads use the name "chunk.obj", which rules out a
	// difference that comes from the name.
	Mesh mapped, chunked;
	ASSERT_TRUE(load_text(small, mapped, "chunk.obj"));
	// The first read returns "o a" with its line end and "v 1", so already the second line arrives
	// in pieces.
	ChunkStream stream(small);
	ASSERT_TRUE(mesh_stream_obj.load(stream, chunked, Mesh::FlagNone, nullptr));
	EXPECT_EQ(dump(chunked), dump(mapped));
	// the corners of the face without texture coordinates take coordinate 0
	EXPECT_EQ(dump(mapped), "a|Quadrilateral|Position:1,2,3,4,4,3,2,1|TexCoord:0.5,0.5,0.5,0.5,0.5,0.5,0.5,0.5\n");
}

TEST(MeshOBJ, TriangulatesConcaveFaces) {
	// an L of six corners: ear clipping keeps every triangle inside it
	std::string text = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4 5 6\n";
	Mesh mesh;
	ASSERT_TRUE(load_text(text, mesh));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
	const MeshIndices *indices = position->getIndices();
	// Six corners split into 6 - 2 = 4 triangles, which takes 12 indices.
	ASSERT_EQ(indices->getSize(), 12u);
	float area = 0.0f;
	for(uint32_t i = 0; i < 12; i += 3) {
		Vector3f p0 = position->get<Vector3f>(indices->get(i)), p1 = position->get<Vector3f>(indices->get(i + 1)), p2 = position->get<Vector3f>(indices->get(i + 2));
		// Half the z of the cross product is the signed area of a triangle in the xy plane,
		// positive when it turns counterclockwise like the face.
		float z = cross(p1 - p0, p2 - p0).z * 0.5f;
		// the winding of the face, no triangle over the notch
		EXPECT_GT(z, 0.0f);
		Vector3f center = (p0 + p1 + p2) / 3.0f;
		// The notch is the square beyond 1 in both x and y, so a centre in there means a triangle
		// that covers space outside the L.
		EXPECT_FALSE(center.x > 1.0f && center.y > 1.0f);
		area += z;
	}
	// The lower bar is 2 by 1 and the upper part 1 by 1, so the L has an area of 3. Since no
	// triangle counts as negative, missing or doubled parts would change the sum.
	EXPECT_FLOAT_EQ(area, 3.0f);
}

TEST(MeshOBJ, ReadsMaterialLibraries) {
	TempDirectory::Directory dir;
	// The library packs several edge cases together: a colour before any material, a name defined
	// twice, a negative shininess that must leave the earlier 32 in place, a texture line whose
	// options stay part of the name, and a texture name with a space.
	std::string mtl =
		"Kd 1 0 0\n"
		"newmtl shiny\n"
		"Kd 0.1 0.1 0.1\n"
		"newmtl shiny\n"
		"Ka 0.5 0.5 0.5\n"
		"Kd .5 .5 .5\n"
		"Ks 0.25 0.5 1\n"
		"Ns 32\n"
		"Ns -1\n"
		"map_Kd -s 2 2 1 wood.png\n"
		"map_bump bump map.png\n"
		"newmtl plain\n";
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("lib.mtl"), mtl));
	// The library is named without a directory, so it has to be found next to the model. Of the
	// three materials used, "missing" is not in the library.
	std::string obj = "mtllib lib.mtl\n" + positions(3) + "usemtl shiny\nf 1 2 3\nusemtl missing\nf 3 2 1\nusemtl plain\nf 1 3 2\n";
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("model.obj"), obj));
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load_file(dir.path("model.obj"), mesh));
	// None of the odd library lines, nor the unknown material, is worth a message.
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	// Materials are listed in the order the faces use them: shiny, missing, plain.
	ASSERT_EQ(geometry->getNumMaterials(), 3u);
	const MeshMaterial *shiny = geometry->getMaterial(0);
	// the second "shiny" replaced the first: no diffuse colour of 0.1, and ".5" is not read
	EXPECT_STREQ(shiny->getName().get(), "shiny");
	EXPECT_FALSE(shiny->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagColor));
	EXPECT_EQ(rgba(shiny->getParameterColor(MeshMaterial::TypeAmbient)), rgba(Color(0.5f, 0.5f, 0.5f, 1.0f)));
	EXPECT_EQ(rgba(shiny->getParameterColor(MeshMaterial::TypeSpecular)), rgba(Color(0.25f, 0.5f, 1.0f, 1.0f)));
	EXPECT_EQ(shiny->getParameterScalarf32(MeshMaterial::TypeShininess), 32.0f);
	EXPECT_STREQ(shiny->getParameterName(MeshMaterial::TypeDiffuse).get(), "-s 2 2 1 wood.png");
	EXPECT_STREQ(shiny->getParameterName(MeshMaterial::TypeNormal).get(), "bump map.png");
	// A material the library doesn't know is still created, with its name and no parameters, so
	// the faces keep their grouping.
	EXPECT_STREQ(geometry->getMaterial(1)->getName().get(), "missing");
	EXPECT_EQ(geometry->getMaterial(1)->getNumParameters(), 0u);
	EXPECT_STREQ(geometry->getMaterial(2)->getName().get(), "plain");
	EXPECT_EQ(geometry->getMaterial(2)->getNumParameters(), 0u);

	// a "Kd" of 0.5 sets the diffuse colour
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("lib.mtl"), "newmtl m\nKd 0.5 0.5 0.5\n"));
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("model.obj"), "mtllib lib.mtl\n" + positions(3) + "usemtl m\nf 1 2 3\n"));
	// The same Mesh is loaded again; load_file() clears it first, so geometry 0 is now the one
	// from the rewritten files.
	ASSERT_TRUE(load_file(dir.path("model.obj"), mesh));
	EXPECT_EQ(rgba(mesh.getGeometry(0)->getMaterial(0)->getParameterColor(MeshMaterial::TypeDiffuse)), rgba(Color(0.5f, 0.5f, 0.5f, 1.0f)));

	// a library line of more than 1 MB ends the library, the model still loads
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("lib.mtl"), "newmtl m\nKd 0.5 0.5 0.5\n# " + std::string(1u << 20, 'x') + "\nnewmtl n\n"));
	// The comment line in the library is 2^20 + 2 bytes, just past 1 MB, and is its third line,
	// hence "lib.mtl:3". The model file is unchanged from the load before. A separate log takes
	// only the messages of this load.
	LogLines long_line;
	ASSERT_TRUE(load_file(dir.path("model.obj"), mesh));
	EXPECT_EQ(long_line.text(), "MeshStreamOBJ::load_materials(): too long line\nlib.mtl:3\nMeshStreamOBJ::load(): can't load \"lib.mtl\" materials library\n");
	// What was read before the overlong line is kept: "m" still has its diffuse colour although
	// the library is reported as not loaded.
	EXPECT_TRUE(mesh.getGeometry(0)->getMaterial(0)->hasParameter(MeshMaterial::TypeDiffuse));
}

// The library name comes out of the model file, so it could point anywhere. A path leading up out
// of the directory, a device that never ends and a pipe must be turned down in the same way as a
// file that doesn't exist.
TEST(MeshOBJ, MaterialLibrariesGoThroughTheModelFileCheck) {
	TempDirectory::Directory dir;
	// Nothing ever writes to this pipe. Opening it for reading in the usual way would wait for a
	// writer, so a reader that tried would hang the test.
	ASSERT_EQ(mkfifo(dir.path("fifo.mtl").c_str(), 0600), 0);
	struct Case {
		const char *line;
		const char *errors;
	};
	// The errors are beginnings only, since the rest of a findFile() message is not fixed here.
	const Case cases[] = {
		{ "mtllib ../../x.mtl", "MeshStreamOBJ::load(): can't load \"../../x.mtl\" materials library\n" },
		{ "mtllib /dev/zero", "MeshStream::findFile(): can't find \"" },
		{ "mtllib fifo.mtl", "MeshStream::findFile(): can't find \"" },
		{ "mtllib missing.mtl", "MeshStream::findFile(): can't find \"" },
	};
	for(const Case &c : cases) {
		ASSERT_TRUE(NorvaneTest::writeFile(dir.path("model.obj"), std::string(c.line) + "\n" + positions(3) + "usemtl m\nf 1 2 3\n"));
		LogLines log;
		Mesh mesh;
		// the load goes on without the library
		ASSERT_TRUE(load_file(dir.path("model.obj"), mesh)) << c.line;
		// The faces and the material name survive; only the parameters from the library are
		// lacking.
		EXPECT_EQ(dump(mesh), "model.obj|Triangle|Position:1,2,3|M:m,\n") << c.line;
		ASSERT_FALSE(log.lines.empty()) << c.line;
		// rfind() with position 0 can match only at the start, which makes it a test for a prefix.
		// The first message gives the cause and the last one says that the library was not loaded;
		// for "../../x.mtl" one message is enough for both checks.
		EXPECT_EQ(log.lines[0].rfind(c.errors, 0), 0u) << c.line << ": " << log.text();
		EXPECT_EQ(log.lines.back().rfind("MeshStreamOBJ::load(): can't load \"", 0), 0u) << c.line;
	}
}

/*
 */
namespace {

	// two nodes sharing one geometry of one triangle, the second node turned about x
	void two_nodes(Mesh &mesh) {
		// Positions are indexed one by one, while a single normal serves all three corners through
		// indices of its own. This makes the writer use separate numbers for the two, as in "1//1
		// 2//1 3//1".
		MeshGeometry *geometry = new MeshGeometry("tri");
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3);
		indices->set(0, 0);
		indices->set(1, 1);
		indices->set(2, 2);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 3);
		position->set<Vector3f>(0, Vector3f(0.0f, 0.0f, 0.0f));
		position->set<Vector3f>(1, Vector3f(1.0f, 0.0f, 0.0f));
		position->set<Vector3f>(2, Vector3f(0.0f, 0.5f, 0.0f));
		MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 1);
		normal->set<Vector3f>(0, Vector3f(0.0f, 0.0f, 1.0f));
		MeshIndices *normal_indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3);
		// Sets all three corners to normal 0.
		normal_indices->setData(0u);
		geometry->addIndices(indices);
		geometry->addIndices(normal_indices);
		geometry->addAttribute(position, indices);
		geometry->addAttribute(normal, normal_indices);
		geometry->addMaterial(new MeshMaterial("paint"));
		MeshNode *first = new MeshNode(&mesh, "first");
		MeshNode *second = new MeshNode(&mesh, "second");
		first->setGlobalTransform(Matrix4x3d::translate(10.0, 0.0, 0.0));
		// a quarter turn about x
		second->setGlobalTransform(Matrix4x3d(1.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 1.0, 0.0, 0.0));
		// The same geometry is added under both nodes, so the writer has to put it out twice with
		// different transforms.
		mesh.addGeometry(geometry, first);
		mesh.addGeometry(geometry, second);
	}

} // namespace

TEST(MeshOBJ, WritesNodesWithRunningOffsets) {
	// its vertices twice, each moved by its node
	Mesh mesh;
	two_nodes(mesh);

	bool status = false;
	std::string text = save_text(mesh, &status);
	EXPECT_TRUE(status);
	// Numbers in an OBJ file run through the whole file, not per object. The first node writes 3
	// positions and 1 normal, so corner 1 of the second node becomes 4 and its normal 2. The text
	// is compared whole, so a change to the header, the comments or the number format has to be
	// made here as well.
	EXPECT_EQ(text,
		"# Pelk::MeshStreamOBJ 20180714\n"
		"\n# node first\n# geometry tri\n# 3 positions\nv 10.0 0.0 0.0\nv 11.0 0.0 0.0\nv 10.0 0.5 0.0\n# 1 normals\nvn 0.0 0.0 1.0\ng tri\nusemtl paint\n# 1 triangles\nf 1//1 2//1 3//1\n"
		"\n# node second\n# geometry tri\n# 3 positions\nv 0.0 0.0 0.0\nv 1.0 0.0 0.0\nv 0.0 0.0 0.5\n# 1 normals\nvn 0.0 -1.0 0.0\ng tri\nusemtl paint\n# 1 triangles\nf 4//2 5//2 6//2\n");

	// our reader gets both copies back: the positions after the first group start the second
	Mesh again;
	ASSERT_TRUE(load_text(text, again));
	// dump() shows x alone: the first copy has 10 added, while the turn about x leaves the second
	// at 0, 1, 0. The changed y and z are covered by the exact text above.
	EXPECT_EQ(dump(again), "tri|Triangle|Position:10,11,10|Normal:0,0,0|M:paint,\ntri|Triangle|Position:0,1,0|Normal:0,0,0|M:paint,\n");
}

// names with line breaks can't add statements, other control bytes are escaped
TEST(MeshOBJ, NamesStayOnTheirLines) {
	Mesh mesh;
	two_nodes(mesh);
	// Each break character turns into one space, so the "\r\n" in the geometry name below leaves
	// two, and other control bytes become visible text such as \x1b. The geometry name appears in
	// a comment and in a "g" line, so both places are checked.
	mesh.getNode(0)->setName("first\nmtllib evil.mtl");
	mesh.getGeometry(0)->setName("tri\r\nv 9 9 9\x1b]0;x\x07");
	mesh.getGeometry(0)->getMaterial(0)->setName("paint\nusemtl other\x7f");
	LogLines log;
	std::string text = save_text(mesh);
	EXPECT_EQ(log.text(), "");
	const char *expected[] = {
		"\n# node first mtllib evil.mtl\n",
		"\n# geometry tri  v 9 9 9\\x1b]0;x\\x07\n",
		"\ng tri  v 9 9 9\\x1b]0;x\\x07\n",
		"\nusemtl paint usemtl other\\x7f\n",
	};
	for(const char *line : expected) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
	EXPECT_EQ(text.find("\nmtllib"), std::string::npos);
	// The real x values here are 0, 1, 10 and 11, so a line starting with "v 9" could only have
	// come out of the name.
	EXPECT_EQ(text.find("\nv 9"), std::string::npos);
	EXPECT_EQ(text.find('\r'), std::string::npos);
	EXPECT_EQ(text.find('\x1b'), std::string::npos);
	// read back: the same six positions, no library asked for
	Mesh again;
	ASSERT_TRUE(load_text(text, again));
	EXPECT_EQ(again.getNumGeometries(), 2u);
	// A position smuggled in by the name would have shown up as a fourth one.
	EXPECT_EQ(again.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 3u);
	// The log is still empty after reading back, so no attempt to load a library was reported.
	EXPECT_EQ(log.text(), "");
}

TEST(MeshOBJ, WritesWhatItReads) {
	// each corner form and materials by index come back as they were read
	const std::string cases[] = {
		positions(4) + "vt 0.5 0\nvt 0.25 0\nvn 7 0 0\nvn 8 0 0\nf 1/2/1 2/1/2 3/2/1\nf 1/1/2 3/2/2 4/1/1\n",
		positions(4) + "vn 7 0 0\nvn 8 0 0\nf 1//2 2//1 3//2 4//1\n",
		positions(4) + "vt 0.5 0\nvt 0.25 0\nf 1/2 2/1 3/2\n",
		"o one\n" + positions(6) + "usemtl a\nf 1 2 3\nusemtl b\nf 4 5 6\no two\nf 6 5 4\n",
	};
	for(const std::string &text : cases) {
		Mesh mesh;
		ASSERT_TRUE(load_text(text, mesh));
		Mesh again;
		LogLines log;
		// The meshes are compared instead of the texts, because the writer has its own layout: "v
		// 1" comes out as "v 1.0" and an object is written as a group. The round trip must also
		// run without a message.
		ASSERT_TRUE(load_text(save_text(mesh), again));
		EXPECT_EQ(dump(again), dump(mesh)) << text;
		EXPECT_EQ(log.text(), "");
	}
}

TEST(MeshOBJ, WriterSkipsWhatItCannotWrite) {
	// The geometries are added without a node, so the output has no "# node" lines and the
	// positions are written as they are.
	Mesh mesh;
	MeshGeometry *lines = new MeshGeometry("lines");
	MeshIndices *indices = new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2);
	indices->set(0, 0);
	indices->set(1, 1);
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 2);
	position->set(Vector3f(1.0f));
	lines->addIndices(indices);
	lines->addAttribute(position, indices);
	// texture coordinates of another size than the corners
	MeshAttribute *texcoord = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 5);
	texcoord->set(Vector2f(0.0f));
	// Without indices the attribute would need one value per corner, but there are 5 values for 2
	// corners.
	lines->addAttribute(texcoord);
	mesh.addGeometry(lines);
	// A geometry with no attributes at all, to check that a lacking position attribute is reported
	// and not followed.
	mesh.addGeometry(new MeshGeometry("empty"));
	LogLines log;
	bool status = false;
	std::string text = save_text(mesh, &status);
	// Skipped parts are logged, yet the save counts as successful; false is kept for a stream that
	// can't be written, as in the next test.
	EXPECT_TRUE(status);
	EXPECT_EQ(log.text(), "MeshStreamOBJ::save(): can't save texcoord attribute\nMeshStreamOBJ::save(): unsupported indices type Line\nMeshStreamOBJ::save(): can't find position attribute\n");
	// The positions of the line geometry and its group are still written; just the primitives are
	// left out.
	EXPECT_EQ(text, "# Pelk::MeshStreamOBJ 20180714\n# geometry lines\n# 2 positions\nv 1.0 1.0 1.0\nv 1.0 1.0 1.0\ng lines\n# geometry empty\n");
}

TEST(MeshOBJ, WriteFailuresAreReported) {
	Mesh mesh;
	// Three positions would do for the face; 300 make the output far longer than the 100 bytes of
	// the second case.
	ASSERT_TRUE(load_text(positions(300) + "f 1 2 3\n", mesh));
	// With no room the very first write fails, with 100 bytes the save breaks off partway.
	// FullStream's flush() succeeds, so the failure has to be noticed from the short write, and it
	// is reported once.
	for(size_t room : { (size_t)0, (size_t)100 }) {
		FullStream stream(room);
		LogLines log;
		EXPECT_FALSE(mesh_stream_obj.save(stream, mesh, Mesh::FlagNone));
		EXPECT_EQ(log.text(), "MeshStreamOBJ::save(): can't write stream\nNo space left on device\n");
	}
}

/*
 */
namespace {

	// the peer counts of one file: positions read, triangles after triangulation, distinct corner positions
	struct PeerCounts {
		uint32_t positions = 0;
		uint32_t triangles = 0;
		// These two are filled by the tinyobjloader counts; the pywavefront counts leave them
		// empty.
		std::set<std::string> corners;
		std::vector<Vector3f> sequence;
	};

	// pywavefront's positions and triangles of each file, in one run
	std::vector<PeerCounts> wavefront_counts(const std::vector<std::string> &paths) {
		// Prints one line of two numbers per file, in the order of the arguments, which is how the
		// results are matched to the paths below.
		std::string script =
			"import sys, logging\n"
			"logging.disable(logging.CRITICAL)\n"
			"import pywavefront\n"
			"for path in sys.argv[1:]:\n"
			"    scene = pywavefront.Wavefront(path, collect_faces=True, create_materials=True, strict=False)\n"
			"    print(len(scene.vertices), sum(len(m.faces) for m in scene.mesh_list))\n";
		// Script and paths are put in single quotes for the shell, so neither may contain one; the
		// Python code uses double quotes for that reason.
		std::string command = "/usr/bin/python3 -c '" + script + "'";
		for(const std::string &path : paths) command += " '" + path + "'";
		std::istringstream output(NorvaneTest::commandOutput(command + " 2>/dev/null"));
		std::vector<PeerCounts> ret(paths.size());
		for(PeerCounts &counts : ret) {
			// If the script stops at a file, the stream stays in its failed state, so that file
			// and the ones after it each add a failure and keep counts of 0.
			if(!(output >> counts.positions >> counts.triangles)) ADD_FAILURE() << "pywavefront fails";
		}
		return ret;
	}

	PeerCounts wavefront_counts(const std::string &path) {
		// The vector is spelled out to pick the overload for several paths; one path gives one
		// result, so [0] exists.
		return wavefront_counts(std::vector<std::string> { path })[0];
	}

#ifdef NORVANE_TEST_TINYOBJLOADER
	PeerCounts tinyobj_counts(const std::string &path) {
		tinyobj::attrib_t attrib;
		std::vector<tinyobj::shape_t> shapes;
		std::vector<tinyobj::material_t> materials;
		std::string warning, error;
		// The directory keeps its trailing slash. For a path without a slash npos + 1 wraps to 0
		// and the directory is empty.
		std::string dir = path.substr(0, path.rfind('/') + 1);
		PeerCounts ret;
		// its own triangulation drops parts of concave faces: polygons counted as n - 2 triangles
		if(!tinyobj::LoadObj(&attrib, &shapes, &materials, &warning, &error, path.c_str(), dir.c_str(), false)) {
			ADD_FAILURE() << "tinyobjloader: " << error;
			return ret;
		}
		// The vertices are a flat list of floats, three to a position.
		ret.positions = (uint32_t)(attrib.vertices.size() / 3);
		char buffer[128];
		for(const tinyobj::shape_t &shape : shapes) {
			// A polygon of n corners always splits into n - 2 triangles, so the L of six corners
			// would count as 4. Fewer than three corners count as none, which also keeps the
			// subtraction from going below zero.
			for(auto corners : shape.mesh.num_face_vertices) ret.triangles += (corners >= 3) ? corners - 2 : 0;
			for(const tinyobj::index_t &index : shape.mesh.indices) {
				const float *p = &attrib.vertices[3 * (size_t)index.vertex_index];
				snprintf(buffer, sizeof(buffer), "%.6f %.6f %.6f", p[0], p[1], p[2]);
				ret.corners.insert(buffer);
				// These are the corners of the unsplit faces, so the sequence can be compared with
				// corner_sequence() only for files made of triangles, such as the saved ones.
				ret.sequence.push_back(Vector3f(p[0], p[1], p[2]));
			}
		}
		return ret;
	}
#endif

	// the face count line of assimp's summary
	std::string assimp_faces(const std::string &path) {
		std::string output = NorvaneTest::commandOutput("assimp info '" + path + "' 2>/dev/null");
		// The line break in the search ties the match to the start of a line. Without a match the
		// result is empty and the comparison in the test fails.
		size_t at = output.find("\nFaces:");
		if(at == std::string::npos) return std::string();
		return output.substr(at + 1, output.find('\n', at + 1) - at - 1);
	}

	// the 'v' lines of a file
	uint32_t count_positions(const std::string &path) {
		std::istringstream in(NorvaneTest::readFileText(path));
		std::string line;
		uint32_t ret = 0;
		while(std::getline(in, line)) {
			size_t at = line.find_first_not_of(" \t");
			// The blank after the "v" keeps "vt", "vn" and "vp" lines out. Counting straight from
			// the text gives a number that depends on none of the readers.
			if(at != std::string::npos && line[at] == 'v' && at + 1 < line.size() && (line[at + 1] == ' ' || line[at + 1] == '\t')) ret++;
		}
		return ret;
	}

} // namespace

TEST(MeshOBJSamples, SpiderGivesEveryTriangle) {
	std::string path = std::string(samples) + "OBJ/spider.obj";
	ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load_file(path, mesh));
	EXPECT_EQ(count_primitives(mesh, true), 1368u);
	EXPECT_EQ(wavefront_counts(path).triangles, 1368u);
#ifdef NORVANE_TEST_TINYOBJLOADER
	EXPECT_EQ(tinyobj_counts(path).triangles, 1368u);
#endif
	// every position comes before the first group: one object named by that group
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	EXPECT_STREQ(geometry->getName().get(), "HLeib01");
	ASSERT_EQ(geometry->getNumMaterials(), 4u);
	EXPECT_STREQ(geometry->getMaterial(0)->getName().get(), "HLeibTex");
	// The texture name is kept as written, with its backslash and leading dot.
	EXPECT_STREQ(geometry->getMaterial(0)->getParameterName(MeshMaterial::TypeDiffuse).get(), ".\\SpiderTex.jpg");
	ASSERT_NE(geometry->getIndices(MeshIndices::TypeMaterial), nullptr);
	// One material entry for each of the 1368 triangles.
	EXPECT_EQ(geometry->getIndices(MeshIndices::TypeMaterial)->getSize(), 1368u);
}

TEST(MeshOBJSamples, CountsMatchThePeers) {
	struct Sample {
		const char *name;
		// pywavefront refuses "3.1+e2" and text that is not UTF-8
		bool wavefront;
		// tinyobjloader cuts the face of 936 corners short
		bool tinyobj_faces;
	};
	const Sample names[] = {
		{ "concave_polygon.obj", true, true }, { "cube_usemtl.obj", true, true }, { "space_in_material_name.obj", true, true }, { "number_formats.obj", false, true },
		{ "box_longline.obj", true, false }, { "WusonOBJ.obj", true, true }, { "box.obj", true, true }, { "regr01.obj", false, true },
	};
	// The files pywavefront can read are gathered first and counted in one process. The results
	// are therefore shorter than the table, and "next" below moves on only for samples that were
	// sent.
	std::vector<std::string> wavefront_paths;
	for(const Sample &sample : names) {
		if(sample.wavefront) wavefront_paths.push_back(std::string(samples) + "OBJ/" + sample.name);
	}
	std::vector<PeerCounts> wavefront = wavefront_counts(wavefront_paths);
	uint32_t next = 0;
	for(const Sample &sample : names) {
		const char *name = sample.name;
		std::string path = std::string(samples) + "OBJ/" + name;
		ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_file(path, mesh)) << name;
		// These samples are all expected to load without a single message.
		EXPECT_EQ(log.text(), "") << name;
		uint32_t triangles = count_primitives(mesh, true);
		if(sample.wavefront) {
			EXPECT_EQ(wavefront[next].positions, count_positions(path)) << name;
			EXPECT_EQ(triangles, wavefront[next].triangles) << name;
			next++;
		}
#ifdef NORVANE_TEST_TINYOBJLOADER
		PeerCounts tinyobj = tinyobj_counts(path);
		EXPECT_EQ(tinyobj.positions, count_positions(path)) << name;
		if(sample.tinyobj_faces) {
			EXPECT_EQ(triangles, tinyobj.triangles) << name;
			// The peer was asked not to triangulate, so the corner lists differ in order and
			// length, but the distinct positions must be the same.
			EXPECT_EQ(corner_positions(mesh), tinyobj.corners) << name;
		}
#endif
	}
}

TEST(MeshOBJSamples, WrittenFilesReadBackInThePeers) {
	std::string path = std::string(samples) + "OBJ/spider.obj";
	ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
	Mesh mesh;
	ASSERT_TRUE(load_file(path, mesh));
	TempDirectory::Directory dir;
	std::string saved = dir.path("spider.obj");
	ASSERT_TRUE(save_file(saved, mesh));
	Mesh again;
	ASSERT_TRUE(load_file(saved, again));
	EXPECT_EQ(count_primitives(again, true), 1368u);
	// The file holds rounded decimals, so the corners are compared with a tolerance, but their
	// order has to survive exactly.
	expect_near(corner_sequence(again), corner_sequence(mesh));
	// The padding belongs to the tool's own output and is compared with the number.
	EXPECT_EQ(assimp_faces(saved), "Faces:              1368");
#ifdef NORVANE_TEST_TINYOBJLOADER
	PeerCounts tinyobj = tinyobj_counts(saved);
	EXPECT_EQ(tinyobj.triangles, 1368u);
	// Compared with the mesh of the original sample, so an error shared by our writer and reader
	// would still show up.
	expect_near(tinyobj.sequence, corner_sequence(mesh));
#endif
	PeerCounts wavefront = wavefront_counts(saved);
	EXPECT_EQ(wavefront.triangles, 1368u);
}

TEST(MeshOBJSamples, BadFilesAreSkippedLineByLine) {
	struct Case {
		const char *name;
		bool loads;
		// Null means that the log has to stay empty.
		const char *first_error;
	};
	const Case cases[] = {
		{ "invalid/empty.obj", true, nullptr },
		{ "invalid/malformed.obj", true, "MeshStreamOBJ::load(): invalid face\nmalformed.obj:" },
		{ "invalid/malformed2.obj", true, nullptr },
		{ "OBJ/box_UTF16BE.obj", false, "MeshStreamOBJ::load(): binary stream\n" },
	};
	for(const Case &c : cases) {
		std::string path = std::string(samples) + c.name;
		ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
		LogLines log;
		Mesh mesh;
		Blob blob;
		std::string bytes = NorvaneTest::readFileText(path);
		// The bytes go in as they are, under the full path as the name, yet the expected message
		// names just "malformed.obj".
		EXPECT_EQ(load_text(bytes, mesh, path.c_str()), c.loads) << c.name;
		if(c.first_error) {
			ASSERT_FALSE(log.lines.empty()) << c.name;
			// One entry of the log is a whole message and can contain line breaks, so a prefix may
			// reach past the first line.
			EXPECT_EQ(log.lines[0].rfind(c.first_error, 0), 0u) << c.name << ": " << log.lines[0];
		} else {
			EXPECT_EQ(log.text(), "") << c.name;
		}
	}
	// the material named by malformed2 and missing from its library has its name only
	Mesh mesh;
	// Loaded from the path this time, because the check concerns a material that its library
	// should have described.
	ASSERT_TRUE(load_file((std::string(samples) + "invalid/malformed2.obj"), mesh));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	ASSERT_EQ(mesh.getGeometry(0)->getNumMaterials(), 1u);
	EXPECT_EQ(mesh.getGeometry(0)->getMaterial(0)->getNumParameters(), 0u);
}

TEST(MeshOBJSamples, TwoNodesReadBackInThePeers) {
	Mesh mesh;
	two_nodes(mesh);
	TempDirectory::Directory dir;
	std::string saved = dir.path("nodes.obj");
	ASSERT_TRUE(save_file(saved, mesh));
	// The triangle of two_nodes() worked out by hand: first moved by 10 along x, then turned so
	// that the 0.5 in y ends up in z.
	std::vector<Vector3f> expected = { Vector3f(10.0f, 0.0f, 0.0f), Vector3f(11.0f, 0.0f, 0.0f), Vector3f(10.0f, 0.5f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.5f) };
	Mesh again;
	ASSERT_TRUE(load_file(saved, again));
	expect_near(corner_sequence(again), expected);
	// The shared geometry counts once per node.
	EXPECT_EQ(assimp_faces(saved), "Faces:              2");
#ifdef NORVANE_TEST_TINYOBJLOADER
	PeerCounts tinyobj = tinyobj_counts(saved);
	EXPECT_EQ(tinyobj.triangles, 2u);
	expect_near(tinyobj.sequence, expected);
#endif
}
