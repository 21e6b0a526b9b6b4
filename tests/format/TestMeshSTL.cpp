/*
 * Tests the STL reader and writer behind mesh_stream_stl in both directions. Triangle lists are
 * turned into text or binary bytes by hand, loaded from memory, and compared corner by corner with
 * the list they came from, so the reader is never checked against the writer alone. Saved text is
 * compared with literal strings and, in some tests, loaded again. Expected log messages are part
 * of the results: a good load logs nothing, and a bad one logs a fixed sequence. The last two
 * tests work on files and need sample models on disk, and the very last also runs python3 and
 * admesh.
 */
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshSTL.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// File names are appended directly to this prefix, so the trailing slash is required.
	const char *samples = "/usr/share/assimp/models/STL/";

	// One STL facet. The normal is stored rather than computed, and both byte builders write it as
	// given, so it has to agree with the winding of p by hand.
	struct Triangle {
		Vector3f normal;
		Vector3f p[3];
	};

	// the twelve facets of the unit cube, outward normals
	std::vector<Triangle> cube() {
		// Facets come out by axis, then side, two per side: 3 * 2 * 2 = 12. Tests compare corners
		// in exactly this order.
		std::vector<Triangle> ret;
		for(uint32_t axis = 0; axis < 3; axis++) {
			for(float side : { 0.0f, 1.0f }) {
				// Places (u, v) on the two axes that follow axis cyclically. For axis 1 and side
				// 1, corner(1, 0) sets z to 1 and gives (0, 1, 1). The cyclic order keeps u, v and
				// the axis right-handed, so the corners run counterclockwise seen from the
				// positive side.
				auto corner = [&](float u, float v) {
					float c[3];
					c[axis] = side;
					c[(axis + 1) % 3] = u;
					c[(axis + 2) % 3] = v;
					return Vector3f(c[0], c[1], c[2]);
				};
				Vector3f normal(0.0f);
				(&normal.x)[axis] = (side > 0.0f) ? 1.0f : -1.0f;
				Vector3f q[4] = { corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1) };
				// On the side at 0 the outward direction is negative, so the winding is reversed
				// by exchanging the second and fourth corners. Without this, normals computed from
				// the corners would point into the cube and disagree with the stored ones.
				if(side == 0.0f) std::swap(q[1], q[3]);
				ret.push_back({ normal, { q[0], q[1], q[2] } });
				ret.push_back({ normal, { q[0], q[2], q[3] } });
			}
		}
		return ret;
	}

	// Stream output keeps six significant digits by default, which is exact for the short
	// coordinates used here, such as 2.5. The name is written unescaped, so spaces at its end
	// reach the reader.
	std::string text_solid(const std::string &name, const std::vector<Triangle> &triangles) {
		std::ostringstream out;
		out << "solid " << name << "\n";
		for(const Triangle &t : triangles) {
			out << "  facet normal " << t.normal.x << " " << t.normal.y << " " << t.normal.z << "\n    outer loop\n";
			for(const Vector3f &p : t.p) out << "      vertex " << p.x << " " << p.y << " " << p.z << "\n";
			out << "    endloop\n  endfacet\n";
		}
		out << "endsolid " << name << "\n";
		return out.str();
	}

	// Layout: an 80-byte header, a 4-byte count, then 50 bytes a facet (12 for the normal, 36 for
	// the corners, 2 attribute bytes). The cube therefore takes 84 + 12 * 50 = 684 bytes. Numbers
	// are copied in the byte order of the host.
	std::string binary_solid(const std::string &header, const std::vector<Triangle> &triangles) {
		std::string ret = header;
		// Pads a short header with zeros and cuts a longer one, so the count lands at offset 80
		// either way.
		ret.resize(80, '\0');
		uint32_t count = (uint32_t)triangles.size();
		ret.append((const char*)&count, 4);
		for(const Triangle &t : triangles) {
			ret.append((const char*)&t.normal, 12);
			for(const Vector3f &p : t.p) ret.append((const char*)&p, 12);
			// The length is given because the second byte is zero and would end a C string. The
			// attribute value is not zero, so the reader is tested on facets whose attribute bytes
			// carry data.
			ret.append("\x07\x00", 2);
		}
		return ret;
	}

	// through the format's object itself: registry tests elsewhere in the
	// process may replace and remove the registered names
	bool load_file(const std::string &path, Mesh &mesh) {
		// Clearing first means a failed open leaves an empty mesh, not the content of an earlier
		// load.
		mesh.clear();
		Source source;
		if(!source.open(path.c_str(), true, false)) return false;
		return mesh_stream_stl.load(source, mesh, Mesh::FlagNone, nullptr);
	}

	bool save_file(const std::string &path, const Mesh &mesh) {
		File file;
		if(!file.open(path.c_str(), "wb")) return false;
		// The flush is part of the result: buffered data may meet its write error only there. It
		// is skipped when the save has already failed.
		return mesh_stream_stl.save(file, mesh, Mesh::FlagNone) && file.flush();
	}

	// Unlike load_file() this does not clear the mesh, so callers pass a new one.
	bool load_bytes(const std::string &bytes, Mesh &mesh) {
		Blob blob((const uint8_t*)bytes.data(), bytes.size(), "test.stl");
		return mesh_stream_stl.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

	std::string save_text(const Mesh &mesh) {
		Blob blob("out.stl");
		// EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
		// returning void. After a failure the text written so far is still returned.
		EXPECT_TRUE(mesh_stream_stl.save(blob, mesh, Mesh::FlagNone));
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// the corner positions of every triangle, geometry by geometry
	std::vector<Vector3f> corners(const Mesh &mesh) {
		// Reading through the indices undoes the welding: a cube with 8 stored positions gives 36
		// corners again, in file order. Each geometry must have a position attribute with indices,
		// as neither pointer is checked.
		std::vector<Vector3f> ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			const MeshIndices *indices = position->getIndices();
			for(uint32_t c = 0; c < indices->getSize(); c++) ret.push_back(position->get<Vector3f>(indices->get(c)));
		}
		return ret;
	}

	// The first list is taken by value, so the caller's own list stays as it was.
	std::vector<Vector3f> join(std::vector<Vector3f> a, const std::vector<Vector3f> &b) {
		a.insert(a.end(), b.begin(), b.end());
		return a;
	}

	std::vector<Vector3f> corners(const std::vector<Triangle> &triangles) {
		std::vector<Vector3f> ret;
		for(const Triangle &t : triangles) ret.insert(ret.end(), t.p, t.p + 3);
		return ret;
	}

	// the normal of every corner
	std::vector<Vector3f> normals(const Mesh &mesh) {
		// Normals have their own indices, separate from those of the positions. One entry comes
		// out for each corner, so a facet normal appears three times.
		std::vector<Vector3f> ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *normal = geometry->getAttribute(MeshAttribute::TypeNormal, 0);
			const MeshIndices *indices = normal->getIndices();
			for(uint32_t c = 0; c < indices->getSize(); c++) ret.push_back(normal->get<Vector3f>(indices->get(c)));
		}
		return ret;
	}

	// The allowed difference is tolerance plus a millionth of the expected value: 3e-6 for an
	// expected 3, and with the default tolerance an expected 0 must match exactly. The fatal
	// assertions leave only this function; the calling test goes on.
	void expect_near(const std::vector<Vector3f> &a, const std::vector<Vector3f> &b, float tolerance = 0.0f) {
		ASSERT_EQ(a.size(), b.size());
		for(size_t i = 0; i < a.size(); i++) {
			for(uint32_t k = 0; k < 3; k++) ASSERT_NEAR((&a[i].x)[k], (&b[i].x)[k], tolerance + 1e-6f * std::fabs((&b[i].x)[k])) << "corner " << i;
		}
	}

	// groups of a (points, triangles) that have an unused equal group in b, to 1e-3
	size_t matches(const std::vector<Vector3f> &a, const std::vector<Vector3f> &b, size_t group) {
		// Marking groups of b as used makes duplicates count properly: two equal triangles in a
		// need two in b. Corners must be in the same order within a group, while the groups may be
		// in any order. The search is quadratic, which is acceptable for a few thousand corners.
		std::vector<bool> used(b.size() / group, false);
		size_t ret = 0;
		for(size_t i = 0; i + group <= a.size(); i += group) {
			for(size_t j = 0; j + group <= b.size(); j += group) {
				if(used[j / group]) continue;
				bool equal = true;
				// Stops at the first differing point, so a group matches only if all its points
				// are close.
				for(size_t k = 0; k < group && equal; k++) equal = (length(a[i + k] - b[j + k]) < 1e-3f);
				if(equal) {
					used[j / group] = true;
					ret++;
					break;
				}
			}
		}
		return ret;
	}

	// Brackets tell an unnamed geometry, "[]", from no geometry at all, an empty string.
	std::string names(const Mesh &mesh) {
		std::string ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) ret += std::string("[") + geometry->getName().get() + "]";
		return ret;
	}

	// One 2 by 1 rectangle in the plane z = 0, counterclockwise seen from +z. It has no normal
	// attribute, so the 0 0 1 expected in the saved text has to come from the positions. The name
	// may be null.
	MeshGeometry *quadrilateral_geometry(const char *name) {
		MeshGeometry *geometry = new MeshGeometry(name);
		MeshIndices *indices = new MeshIndices(MeshIndices::TypeQuadrilateral, FormatRu16, 4);
		for(uint32_t i = 0; i < 4; i++) indices->set(i, i);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 4);
		position->set<Vector3f>(0, Vector3f(0.0f, 0.0f, 0.0f));
		position->set<Vector3f>(1, Vector3f(2.0f, 0.0f, 0.0f));
		position->set<Vector3f>(2, Vector3f(2.0f, 1.0f, 0.0f));
		position->set<Vector3f>(3, Vector3f(0.0f, 1.0f, 0.0f));
		geometry->addIndices(indices);
		geometry->addAttribute(position, indices);
		return geometry;
	}

	/// Refuses every write.
	class FullStream : public Stream {
	public:
		Stream *move() override { return nullptr; }
		bool isOpened() const override { return true; }
		bool isMapped() const override { return false; }
		bool isAvailable() const override { return false; }
		size_t getSize() const override { return 0; }
		const String &getName() const override { return String::null; }
		size_t tell() override { return 0; }
		bool seek(size_t) override { return false; }
		bool seekBack(size_t) override { return false; }
		bool seekCur(int64_t) override { return false; }
		const uint8_t *getData() const override { return nullptr; }
		size_t read(void*, size_t) override { return 0; }
		size_t write(const void*, size_t) override {
			// The reason is passed through errno; WriteFailuresAreReported expects its system text
			// as the second line of the log.
			errno = ENOSPC;
			return 0;
		}
		bool flush() override { return true; }
	};

} // namespace

/*
 */
TEST(MeshSTL, ReadsTextAndBinarySolids) {
	std::vector<Triangle> one = { { Vector3f(0.0f, 0.0f, 1.0f), { Vector3f(1.0f, 1.0f, 0.0f), Vector3f(-1.0f, 1.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.0f) } } };
	std::vector<Triangle> two = { { Vector3f(0.0f, 0.0f, 1.0f), { Vector3f(3.0f, 3.0f, 0.0f), Vector3f(2.0f, 3.0f, 0.0f), Vector3f(2.5f, 2.0f, 0.0f) } } };
	struct Case {
		const char *what;
		std::string bytes;
		std::string names;
		std::vector<Vector3f> corners;
	};
	// Binary data whose header starts with the word of a text solid: the first five bytes alone
	// must not decide which parser runs.
	std::string binary_solid_header = binary_solid("solid of an exporter", one);
	// The header with zeros is built with an explicit length of 15, as the literal would otherwise
	// end at "name"; the reader drops the zeros and joins the rest. In the case with a tail, the
	// second solid starts at byte 84 + 50 = 134, and the 4 bytes left after it are too few for
	// another header and are skipped without a message. A binary file without triangles loads
	// successfully but adds no geometry.
	const Case cases[] = {
		{ "text", text_solid("first ", one), "[first]", corners(one) },
		{ "two text solids", text_solid("a", one) + text_solid("b", two), "[a][b]", join(corners(one), corners(two)) },
		{ "an empty solid adds no geometry", text_solid("a", one) + "solid empty\nendsolid\n", "[a]", corners(one) },
		{ "blank lines and carriage returns", "solid  x\r\n\r\n   facet   normal 0 0 1\r\nouter   loop\r\nvertex 1 1 0\nvertex -1 1 0\nvertex 0 -1 0\nendloop\nendfacet\nendsolid x\n\n\n", "[x]", corners(one) },
		{ "a facet of two loops", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 1 0\nvertex -1 1 0\nvertex 0 -1 0\nendloop\nouter loop\nvertex 3 3 0\nvertex 2 3 0\nvertex 2.5 2 0\nendloop\nendfacet\nendsolid\n", "[x]", join(corners(one), corners(two)) },
		{ "binary", binary_solid(std::string("name\0with\0zeros", 15), one), "[namewithzeros]", corners(one) },
		{ "binary with a zero header", binary_solid(std::string(80, '\0'), one), "[]", corners(one) },
		{ "two binary solids and a short tail", binary_solid("a", one) + binary_solid("b", two) + "tail", "[a][b]", join(corners(one), corners(two)) },
		{ "binary beginning with solid", binary_solid_header, "[solid of an exporter]", corners(one) },
		{ "binary without triangles", binary_solid("none", {}), "", {} },
	};
	for(const Case &c : cases) {
		// A new log and mesh for each case, so that messages and geometries of one case can't be
		// counted in the next.
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_bytes(c.bytes, mesh)) << c.what << ": " << log.text();
		EXPECT_EQ(log.text(), "") << c.what;
		EXPECT_EQ(names(mesh), c.names) << c.what;
		expect_near(corners(mesh), c.corners);
		// every geometry under one unnamed node
		ASSERT_EQ(mesh.getNumNodes(), 1u) << c.what;
		EXPECT_STREQ(mesh.getNode(0)->getName().get(), "") << c.what;
		EXPECT_EQ(mesh.getNode(0)->getNumGeometries(), mesh.getNumGeometries()) << c.what;
		for(const MeshGeometry *geometry : mesh.getGeometries()) EXPECT_TRUE(geometry->validate()) << c.what;
		// one normal for every triangle
		EXPECT_EQ(normals(mesh).size(), c.corners.size()) << c.what;
	}
}

TEST(MeshSTL, WeldsPositionsAndNormals) {
	std::vector<Triangle> triangles = cube();
	// Both encodings must give the same result. The 36 corners share 8 positions and 6 normals,
	// each welded on its own; welding position and normal as pairs would give 24 entries, because
	// three faces with different normals meet at each cube corner.
	for(const std::string &bytes : { text_solid("cube", triangles), binary_solid("cube", triangles) }) {
		Mesh mesh;
		ASSERT_TRUE(load_bytes(bytes, mesh));
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		const MeshAttribute *normal = geometry->getAttribute(MeshAttribute::TypeNormal, 0);
		ASSERT_NE(position, nullptr);
		ASSERT_NE(normal, nullptr);
		EXPECT_EQ(position->getSize(), 8u);
		EXPECT_EQ(normal->getSize(), 6u);
		EXPECT_EQ(position->getIndices()->getSize(), 36u);
		EXPECT_EQ(normal->getIndices()->getSize(), 36u);
		EXPECT_EQ(position->getIndices()->getFormat(), FormatRu16);
		expect_near(corners(mesh), corners(triangles));
		std::vector<Vector3f> expected;
		// The file has one normal a facet, while normals() returns one a corner, hence the three
		// copies.
		for(const Triangle &t : triangles) expected.insert(expected.end(), 3, t.normal);
		expect_near(normals(mesh), expected);
	}
}

TEST(MeshSTL, BadSolidsFail) {
	// A text solid stopped after its third vertex, with the loop and facet still open. Cases
	// append different endings to it.
	std::string header = "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 1 0\nvertex -1 1 0\nvertex 0 -1 0\n";
	std::string binary = binary_solid("b", cube());
	// A complete header and count but no facet data. The count is the largest 32-bit value, and at
	// 50 bytes a facet its size does not fit in 32 bits.
	std::string huge = binary.substr(0, 80) + std::string("\xff\xff\xff\xff", 4);
	struct Case {
		const char *what;
		std::string bytes;
		std::string errors;
	};
	// A parsing error in a text solid gives two messages: one from load_ascii() naming the line,
	// then one from load(). The order is part of the expected text.
	const Case cases[] = {
		{ "shorter than the header", "soli", "MeshStreamSTL::load(): can't read header\n" },
		{ "a missing endloop", header + "endfacet\nendsolid x\n", "MeshStreamSTL::load_ascii(): invalid endfacet\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "four vertices in a loop", header + "vertex 0 0 0\nendloop\nendfacet\nendsolid\n", "MeshStreamSTL::load_ascii(): invalid vertex\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "an endloop after two vertices", "solid x\nfacet normal 0 0 1\nouter loop\nvertex 1 1 0\nvertex -1 1 0\nendloop\n", "MeshStreamSTL::load_ascii(): invalid endloop\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "a facet in a facet", "solid x\nfacet normal 0 0 1\nfacet normal 0 0 1\n", "MeshStreamSTL::load_ascii(): invalid facet\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "a facet without normal", "solid x\nfacet 0 0 1\n", "MeshStreamSTL::load_ascii(): invalid facet\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "a loop outside a facet", "solid x\nouter loop\n", "MeshStreamSTL::load_ascii(): invalid outer loop\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "endsolid inside a facet", "solid x\nfacet normal 0 0 1\nendsolid\n", "MeshStreamSTL::load_ascii(): invalid endsolid\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "unknown lines", "solid x\ncolor 1 0 0\n", "MeshStreamSTL::load_ascii(): unsuppoted data\ncolor 1 0 0\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "no endsolid", header + "endloop\nendfacet\n", "MeshStreamSTL::load_ascii(): premature end of file\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "a second solid without its word", text_solid("a", cube()) + "facet normal 0 0 1\n", "MeshStreamSTL::load_ascii(): invalid header\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "an endless line", "solid x\n" + std::string((1u << 20) + 10, 'v'), "MeshStreamSTL::load_ascii(): too long line\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "more triangles than bytes", huge, "MeshStreamSTL::load_binary(): invalid number of faces 4294967295\nMeshStreamSTL::load(): can't read geometry\n" },
		{ "a short header", binary.substr(0, 50), "MeshStreamSTL::load_binary(): can't read header\n" },
		{ "no triangle count", binary.substr(0, 82), "MeshStreamSTL::load_binary(): can't read number of faces\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load_bytes(c.bytes, mesh)) << c.what;
		// A failed load leaves nothing behind, even when an earlier solid was complete, as in the
		// case of a second solid without its word.
		EXPECT_EQ(mesh.getNumGeometries(), 0u) << c.what;
		// short reads append the system's reason: compare the first line
		EXPECT_EQ(log.text().substr(0, c.errors.size()), c.errors) << c.what << ": " << log.text();
	}
	// every cut of a binary file fails with one reason, none crashes
	for(size_t size = 84; size < binary.size(); size += 7) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load_bytes(binary.substr(0, size), mesh)) << size;
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ(log.lines[0], "MeshStreamSTL::load_binary(): invalid number of faces 12\n") << size;
	}
}

/*
 */
TEST(MeshSTL, WritesTextSolids) {
	Mesh mesh;
	MeshGeometry *geometry = quadrilateral_geometry(nullptr);
	mesh.addGeometry(geometry);
	std::string text = save_text(mesh);
	// a quadrilateral as two triangles; no names: the default name ends in a line feed
	EXPECT_EQ(text,
		"solid Pelk::MeshStreamSTL 20220211\n\n"
		"facet normal 0.000000 0.000000 1.000000\nouter loop\nvertex 2.000000 0.000000 0.000000\nvertex 2.000000 1.000000 0.000000\nvertex 0.000000 1.000000 0.000000\nendloop\nendfacet\n"
		"facet normal 0.000000 0.000000 1.000000\nouter loop\nvertex 0.000000 1.000000 0.000000\nvertex 0.000000 0.000000 0.000000\nvertex 2.000000 0.000000 0.000000\nendloop\nendfacet\n"
		"endsolid Pelk::MeshStreamSTL 20220211\n\n");
	Mesh again;
	ASSERT_TRUE(load_bytes(text, again));
	EXPECT_EQ(names(again), "[Pelk::MeshStreamSTL 20220211]");
	// The two triangles are written as 6 corners; welding brings them back to the 4 of the
	// quadrilateral.
	EXPECT_EQ(again.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), 4u);
}

TEST(MeshSTL, WritesNodesNamesAndTransforms) {
	Mesh mesh;
	MeshGeometry *geometry = quadrilateral_geometry("quad\nline");
	// a zero-area triangle has no direction: its normal is written as 0 0 0
	MeshGeometry *flat = new MeshGeometry("flat");
	// Three indices on a single position make a triangle whose corners coincide. Normalizing its
	// zero cross product would divide by zero, which is what the search for "nan" below rules out.
	MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3);
	indices->setData(0u);
	MeshAttribute *position = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 1);
	position->set(Vector3f(1.0f));
	flat->addIndices(indices);
	flat->addAttribute(position, indices);
	MeshNode *node = new MeshNode(&mesh, "moved");
	// Moves the quadrilateral by 5 along z, so its corner (2, 1, 0) must be written as 2 1 5. The
	// node's name also replaces the geometry's, while the unnamed node below leaves "flat" in use.
	node->setGlobalTransform(Matrix4x3d::translate(0.0, 0.0, 5.0));
	mesh.addGeometry(geometry, node);
	MeshNode *unnamed = new MeshNode(&mesh);
	mesh.addGeometry(flat, unnamed);
	std::string text = save_text(mesh);
	// If there is no line feed, find() returns npos and adding 1 wraps to 0, so the comparison
	// fails on an empty string.
	EXPECT_EQ(text.substr(0, text.find('\n') + 1), "solid moved\n");
	EXPECT_NE(text.find("vertex 2.000000 1.000000 5.000000\n"), std::string::npos);
	EXPECT_NE(text.find("endsolid moved\nsolid flat\nfacet normal 0.000000 0.000000 0.000000\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("nan"), std::string::npos);

	// a geometry name with a line break stays on its line
	mesh.removeNode(node);
	mesh.removeNode(unnamed);
	delete node;
	delete unnamed;
	Mesh again;
	text = save_text(mesh);
	ASSERT_TRUE(load_bytes(text, again)) << text;
	EXPECT_EQ(names(again), "[quad line][flat]");
}

TEST(MeshSTL, ControlBytesInNamesAreEscaped) {
	Mesh mesh;
	// A line break in a name becomes a space, but other control bytes are written as a backslash,
	// x and two hex digits: the tab turns into \x09. The same form must appear on both the solid
	// and endsolid lines.
	mesh.addGeometry(quadrilateral_geometry("quad\x1b[2J\tx"));
	std::string text = save_text(mesh);
	EXPECT_EQ(text.substr(0, text.find('\n') + 1), "solid quad\\x1b[2J\\x09x\n");
	EXPECT_NE(text.find("\nendsolid quad\\x1b[2J\\x09x\n"), std::string::npos) << text;
}

TEST(MeshSTL, AnEmptyMeshIsWrittenAsAnEmptySolid) {
	Mesh mesh;
	std::string text = save_text(mesh);
	EXPECT_EQ(text, "solid Pelk::MeshStreamSTL 20220211\n\nendsolid Pelk::MeshStreamSTL 20220211\n\n");
	Mesh again;
	// The empty solid loads successfully and adds no geometry, so saving nothing and reading it
	// back agree.
	EXPECT_TRUE(load_bytes(text, again));
	EXPECT_EQ(again.getNumGeometries(), 0u);
}

TEST(MeshSTL, WriteFailuresAreReported) {
	Mesh mesh;
	mesh.addGeometry(quadrilateral_geometry("q"));
	FullStream stream;
	LogLines log;
	EXPECT_FALSE(mesh_stream_stl.save(stream, mesh, Mesh::FlagNone));
	EXPECT_EQ(log.text(), "MeshStreamSTL::save(): can't write stream\nNo space left on device\n");
}

/*
 */
TEST(MeshSTLSamples, LoadWithTheirCounts) {
	struct Case {
		const char *name;
		uint32_t geometries;
		uint32_t triangles;
	};
	const Case cases[] = {
		{ "Spider_ascii.stl", 1, 1368 },
		{ "Spider_binary.stl", 1, 1368 },
		{ "3DSMaxExport.STL", 1, 2000 },
		{ "Wuson.stl", 1, 3732 },
		{ "triangle_with_two_solids.stl", 2, 2 },
		{ "triangle_with_empty_solid.stl", 1, 1 },
		{ "sphereWithHole.stl", 1, 285 },
	};
	for(const Case &c : cases) {
		std::string path = std::string(samples) + c.name;
		// Tested before loading, so that a missing package is told apart from a reader error.
		ASSERT_EQ(access(path.c_str(), R_OK), 0) << "assimp-testmodels is missing";
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_file(path, mesh)) << c.name << ": " << log.text();
		EXPECT_EQ(log.text(), "") << c.name;
		EXPECT_EQ(mesh.getNumGeometries(), c.geometries) << c.name;
		// Three corners a triangle, summed over all geometries: 1368 triangles give 4104.
		EXPECT_EQ(corners(mesh).size(), 3u * c.triangles) << c.name;
	}
	// the two spiders hold the same welded positions
	Mesh text, binary;
	ASSERT_TRUE(load_file((std::string(samples) + "Spider_ascii.stl"), text));
	ASSERT_TRUE(load_file((std::string(samples) + "Spider_binary.stl"), binary));
	const MeshAttribute *p0 = text.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0);
	const MeshAttribute *p1 = binary.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_EQ(p0->getSize(), p1->getSize());
	// Reads the attribute as an array of Vector3f, which holds only while positions are 32-bit
	// floats stored without gaps.
	std::vector<Vector3f> v0((const Vector3f*)p0->getData(), (const Vector3f*)p0->getData() + p0->getSize());
	std::vector<Vector3f> v1((const Vector3f*)p1->getData(), (const Vector3f*)p1->getData() + p1->getSize());
	// With equal sizes and each element used once, a full count means the two sets pair up
	// completely.
	EXPECT_EQ(matches(v0, v1, 1), v0.size());
	// and the same triangles, in another order
	EXPECT_EQ(matches(corners(text), corners(binary), 3), 1368u);
}

TEST(MeshSTLSamples, PeersReadOurTextAndWeReadTheirs) {
	TempDirectory::Directory dir;
	// numpy-stl writes the cube as text and as binary
	std::string script =
		"import sys, numpy\n"
		"from stl import mesh, Mode\n"
		"data = numpy.zeros(12, dtype=mesh.Mesh.dtype)\n"
		"values = [float(v) for v in sys.stdin.read().split()]\n"
		"for i in range(12):\n"
		"    data[\"vectors\"][i] = numpy.array(values[9 * i:9 * i + 9]).reshape(3, 3)\n"
		"m = mesh.Mesh(data, calculate_normals=True)\n"
		"m.save(sys.argv[1], mode=Mode.ASCII)\n"
		"m.save(sys.argv[2], mode=Mode.BINARY)\n";
	std::vector<Triangle> triangles = cube();
	std::string values;
	// std::to_string() prints six decimals, which is exact for coordinates of 0 and 1. The script
	// reads the values as one list of 108 numbers, nine a triangle.
	for(const Vector3f &p : corners(triangles)) values += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
	ASSERT_TRUE(NorvaneTest::writeFile(dir.path("cube.txt"), values));
	std::string ascii = dir.path("ascii.stl"), binary = dir.path("binary.stl");
	// Starts as a failure, so the assertion can't pass unless the command sets it to 0.
	int status = -1;
	// The script stands between single quotes for the shell, so it may contain only double quotes
	// itself.
	NorvaneTest::commandOutput("/usr/bin/python3 -W ignore -c '" + script + "' '" + ascii + "' '" + binary + "' < '" + dir.path("cube.txt") + "' 2>&1", &status);
	ASSERT_EQ(status, 0);
	for(const std::string &path : { ascii, binary }) {
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load_file(path, mesh)) << path << ": " << log.text();
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		expect_near(corners(mesh), corners(triangles));
		std::vector<Vector3f> expected;
		for(const Triangle &t : triangles) expected.insert(expected.end(), 3, t.normal);
		// The script lets numpy-stl calculate the normals from the corners, so this also confirms
		// that the winding in cube() agrees with its stored normals.
		expect_near(normals(mesh), expected);
	}

	// admesh and numpy-stl read our text output with every facet
	Mesh spider;
	ASSERT_TRUE(load_file((std::string(samples) + "Spider_binary.stl"), spider));
	std::string saved = dir.path("spider.stl");
	ASSERT_TRUE(save_file(saved, spider));
	std::string admesh = NorvaneTest::commandOutput("admesh '" + saved + "' 2>&1");
	// "Number of facets : <read> <after its repairs>"
	size_t at = admesh.find("Number of facets");
	ASSERT_NE(at, std::string::npos) << admesh;
	// strtoul() skips the spaces after the colon and stops at the next one, which takes the first
	// number: the facets as read, before admesh changes anything.
	EXPECT_EQ(strtoul(admesh.c_str() + admesh.find(':', at) + 1, nullptr, 10), 1368u) << admesh;
	// Error output is dropped here rather than merged, because the three printed numbers are
	// parsed from the start of the text.
	std::string count = NorvaneTest::commandOutput("/usr/bin/python3 -W ignore -c 'import sys; from stl import mesh; m = mesh.Mesh.from_file(sys.argv[1]); print(len(m.vectors), m.vectors.min(), m.vectors.max())' '" + saved + "' 2>/dev/null");
	std::istringstream in(count);
	uint32_t facets = 0;
	float low = 0.0f, high = 0.0f;
	ASSERT_TRUE(bool(in >> facets >> low >> high)) << count;
	EXPECT_EQ(facets, 1368u);
	const MeshAttribute *position = spider.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0);
	BoundBoxf bounds = position->getBoundBox();
	// The script prints one minimum and one maximum over all coordinates, not one for each axis,
	// so the bounds are reduced the same way. The tolerance leaves room for the six decimals of
	// the saved text.
	EXPECT_NEAR(low, std::min(std::min(bounds.min.x, bounds.min.y), bounds.min.z), 1e-5f);
	EXPECT_NEAR(high, std::max(std::max(bounds.max.x, bounds.max.y), bounds.max.z), 1e-5f);
}
