/*
 * Tests for loading PLY meshes through mesh_stream_ply. Three loaders feed the same call from an
 * opened Source, a block-read File or a Blob in memory, and geometry(), indices() and values()
 * flatten the result into lists that compare with ==. Expected results come from tables, from the
 * text of cube.ply read again here, or from a Python helper script that writes byte-swapped copies
 * and meshio files. LogLines objects are created before the loads they watch, since the tests
 * check both that a good load logs nothing and that a refused one logs exactly one line.
 */
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshPLY.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// Tests that load from here assert on the result, so a machine without these model files fails
	// them and does not skip them.
	const std::string samples = "/usr/share/assimp/models/PLY/";

	// Run with python3 by two tests, with a command word first: "swap" takes input and output path
	// pairs, "meshio" takes a directory to fill.
	std::string script() { return NorvaneTest::sourcePath("tests/format/TestMeshPLY.py"); }

	// through the format's object itself: registry tests elsewhere in the
	// process may replace and remove the registered names
	bool load_file(const std::string &path, Mesh &mesh) {
		mesh.clear();
		Source source;
		if(!source.open(path.c_str(), true, false)) return false;
		return mesh_stream_ply.load(source, mesh, Mesh::FlagNone, nullptr);
	}

	// through a file read in blocks, not mapped
	bool load_unmapped(const std::string &path, Mesh &mesh) {
		mesh.clear();
		File file;
		if(!file.open(path.c_str(), "rb")) return false;
		// A null data pointer proves that this file really takes the block-reading path; otherwise
		// comparing it with load_file() would test the same path twice.
		EXPECT_EQ(file.getData(), nullptr);
		return mesh_stream_ply.load(file, mesh, Mesh::FlagNone, nullptr);
	}

	bool load_bytes(const std::string &bytes, Mesh &mesh) {
		mesh.clear();
		// The blob is given a pointer into bytes, which the caller keeps alive until load returns.
		// The size goes along with it because the data may hold zero bytes.
		Blob blob((const uint8_t*)bytes.data(), bytes.size(), "test.ply");
		return mesh_stream_ply.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

	// Null unless the mesh has exactly one geometry. indices() and attribute() use the result
	// without a check, so they need a mesh that meets this.
	const MeshGeometry *geometry(const Mesh &mesh) {
		return (mesh.getNumGeometries() == 1) ? mesh.getGeometry(0) : nullptr;
	}

	// the index buffer every attribute shares, as a list
	std::vector<uint32_t> indices(const Mesh &mesh) {
		std::vector<uint32_t> ret;
		const MeshIndices *buffer = geometry(mesh)->getIndices(0);
		for(uint32_t i = 0; i < buffer->getSize(); i++) ret.push_back(buffer->get(i));
		return ret;
	}

	// every value of an attribute as a double, vertex by vertex
	std::vector<double> values(const MeshAttribute *attribute) {
		std::vector<double> ret;
		Format format = attribute->getFormat();
		uint32_t components = getFormatComponents(format);
		// Bytes per component, which holds for formats whose components are equally wide:
		// FormatRGBf32 has 12 bytes over 3 components, giving 4.
		uint32_t size = getFormatPixelSize(format) / components;
		for(uint32_t i = 0; i < attribute->getSize(); i++) {
			// Vertices are found by stride, not by component size, so padding or interleaved data
			// between them is stepped over. The cast to size_t keeps the product from wrapping at
			// 32 bits.
			const uint8_t *v = (const uint8_t*)attribute->getData() + (size_t)attribute->getStride() * i;
			for(uint32_t k = 0; k < components; k++, v += size) {
				double value = 0.0;
				// Floats are tested before signed and unsigned integers, and the last branch takes
				// what is left as 32-bit unsigned. memcpy avoids reading through a misaligned
				// pointer. A double holds each of these types exactly, so callers may compare the
				// values with ==.
				if(isFloatFormat(format) && size == 4) { float f; memcpy(&f, v, 4); value = f; }
				else if(isFloatFormat(format) && size == 8) { memcpy(&value, v, 8); }
				else if(isSignedFormat(format) && size == 1) value = (int8_t)*v;
				else if(isSignedFormat(format) && size == 2) { int16_t x; memcpy(&x, v, 2); value = x; }
				else if(isSignedFormat(format) && size == 4) { int32_t x; memcpy(&x, v, 4); value = x; }
				else if(size == 1) value = *v;
				else if(size == 2) { uint16_t x; memcpy(&x, v, 2); value = x; }
				else { uint32_t x; memcpy(&x, v, 4); value = x; }
				ret.push_back(value);
			}
		}
		return ret;
	}

	// little-endian packing of the binary fixtures
	struct Bytes {
		// The operator appends the value's bytes in host order, so the result is little-endian on
		// a little-endian host only. The argument's type sets the field width, hence the casts
		// where it is used: (uint8_t)3 adds one byte, (int32_t)0 adds four.
		std::string data;
		template <class Type> Bytes &operator<<(Type value) {
			data.append((const char*)&value, sizeof(value));
			return *this;
		}
	};

	void expect_equal(const Mesh &a, const Mesh &b) {
		const MeshGeometry *ga = geometry(a), *gb = geometry(b);
		// A failed ASSERT leaves only this helper, not the test that called it, so a caller that
		// goes on to use the geometry still has to check it.
		ASSERT_TRUE(ga && gb);
		ASSERT_EQ(ga->getNumAttributes(), gb->getNumAttributes());
		for(uint32_t i = 0; i < ga->getNumAttributes(); i++) {
			// bit for bit: the samples hold NaN values
			const MeshAttribute *x = ga->getAttribute(i), *y = gb->getAttribute(i);
			ASSERT_EQ(x->getFormat(), y->getFormat());
			ASSERT_EQ(x->getSize(), y->getSize());
			// The size of the format, not the stride, so the two meshes may lay out their vertices
			// differently and padding bytes are not compared.
			uint32_t size = getFormatPixelSize(x->getFormat());
			for(uint32_t v = 0; v < x->getSize(); v++) {
				ASSERT_EQ(memcmp((const uint8_t*)x->getData() + (size_t)x->getStride() * v, (const uint8_t*)y->getData() + (size_t)y->getStride() * v, size), 0) << "attribute " << i << " vertex " << v;
			}
		}
		EXPECT_EQ(indices(a), indices(b));
	}

	/*
	 */
	struct Sample {
		// File name below the samples directory. The remaining fields are what the loaded mesh
		// must report, with the attributes in the order the geometry holds them.
		const char *name;
		uint32_t vertices;
		MeshIndices::Type type;
		// Length of the index list, not the number of faces: a cube of 6 quads gives 6 * 2
		// triangles * 3 corners = 36.
		uint32_t indices;
		std::vector<std::pair<MeshAttribute::Type, Format>> attributes;
	};

	TEST(MeshPLY, Samples) {
		const std::vector<Sample> table = {
			{ "cube.ply", 8, MeshIndices::TypeTriangle, 36, { { MeshAttribute::TypePosition, FormatRGBf32 } } },
			{ "cube_binary.ply", 8, MeshIndices::TypeTriangle, 36, { { MeshAttribute::TypePosition, FormatRGBf32 } } },
			{ "cube_uv.ply", 24, MeshIndices::TypeTriangle, 36, { { MeshAttribute::TypePosition, FormatRGBf32 }, { MeshAttribute::TypeNormal, FormatRGBf32 }, { MeshAttribute::TypeTexCoord, FormatRGf32 } } },
			{ "float-color.ply", 3, MeshIndices::TypeTriangle, 3, { { MeshAttribute::TypePosition, FormatRGBf32 }, { MeshAttribute::TypeColor, FormatRGBAf32 } } },
			{ "points.ply", 4, MeshIndices::TypePoint, 4, { { MeshAttribute::TypePosition, FormatRGBf32 }, { MeshAttribute::TypeColor, FormatRGBu8 }, { MeshAttribute::TypeNormal, FormatRGBf32 } } },
			{ "Wuson.ply", 11184, MeshIndices::TypeTriangle, 3732 * 3, { { MeshAttribute::TypePosition, FormatRGBf32 }, { MeshAttribute::TypeNormal, FormatRGBf32 }, { MeshAttribute::TypeTexCoord, FormatRGf32 } } },
			// pond.0.ply: see TruncatedSample
		};
		for(const Sample &sample : table) {
			SCOPED_TRACE(sample.name);
			Mesh mesh;
			LogLines log;
			ASSERT_TRUE(load_file(samples + sample.name, mesh));
			EXPECT_TRUE(log.lines.empty()) << log.text();
			Mesh unmapped;
			ASSERT_TRUE(load_unmapped(samples + sample.name, unmapped));
			expect_equal(mesh, unmapped);
			// Needed although expect_equal() checks the same thing, because its ASSERT does not
			// stop this test.
			ASSERT_NE(geometry(mesh), nullptr);
			ASSERT_EQ(mesh.getNumNodes(), 1u);
			EXPECT_EQ(mesh.getNode(0)->getNumGeometries(), 1u);
			const MeshGeometry *g = geometry(mesh);
			ASSERT_EQ(g->getNumIndices(), 1u);
			EXPECT_EQ(g->getIndices(0)->getType(), sample.type);
			EXPECT_EQ(g->getIndices(0)->getSize(), sample.indices);
			// Sixteen-bit indices are expected below 65535 vertices. The largest sample in the
			// table has 11184, so these rows all expect FormatRu16.
			EXPECT_EQ(g->getIndices(0)->getFormat(), (sample.vertices < 65535) ? FormatRu16 : FormatRu32);
			ASSERT_EQ(g->getNumAttributes(), (uint32_t)sample.attributes.size());
			for(uint32_t i = 0; i < g->getNumAttributes(); i++) {
				EXPECT_EQ(g->getAttribute(i)->getType(), sample.attributes[i].first) << i;
				EXPECT_EQ(g->getAttribute(i)->getFormat(), sample.attributes[i].second) << i;
				EXPECT_EQ(g->getAttribute(i)->getSize(), sample.vertices) << i;
				// Compares pointers: the attributes must share the one index buffer, not hold
				// equal copies of it.
				EXPECT_EQ(g->getAttribute(i)->getIndices(), g->getIndices(0)) << i;
			}
			if(sample.type == MeshIndices::TypePoint) {
				std::vector<uint32_t> list = indices(mesh);
				// A point cloud has no faces to take indices from, so vertex i must be listed as
				// index i.
				for(uint32_t i = 0; i < list.size(); i++) ASSERT_EQ(list[i], i);
			}
		}
	}

	// Y up: front +Z, right +X
	TEST(MeshPLY, Basis) {
		Mesh mesh;
		ASSERT_TRUE(load_file(samples + "cube.ply", mesh));
		EXPECT_STREQ(mesh.getFrontAxisName(), Mesh::getAxisName(Mesh::AxisPZ));
		EXPECT_STREQ(mesh.getRightAxisName(), Mesh::getAxisName(Mesh::AxisPX));
		EXPECT_STREQ(mesh.getUpAxisName(), Mesh::getAxisName(Mesh::AxisPY));
	}

	// the values of cube.ply as its text says, quads split (a, b, c), (a, c, d)
	TEST(MeshPLY, CubeValues) {
		Mesh mesh;
		ASSERT_TRUE(load_file(samples + "cube.ply", mesh));
		std::vector<double> positions = values(geometry(mesh)->getAttribute(MeshAttribute::TypePosition, 0));
		// the file's first and last vertices
		std::istringstream text(NorvaneTest::readFileText(samples + "cube.ply"));
		std::string line;
		// Stops with the stream at the first vertex line. rfind() with position 0 is a prefix
		// test, so anything after end_header on that line, such as a carriage return, does not
		// matter.
		while(std::getline(text, line) && line.rfind("end_header", 0) != 0) {}
		std::vector<double> expected;
		for(uint32_t i = 0; i < 8 && std::getline(text, line); i++) {
			std::istringstream words(line);
			double v;
			// Takes the first three numbers of the line and ignores others. A short or unreadable
			// line leaves expected too small, which the size comparison below catches.
			for(uint32_t k = 0; k < 3 && words >> v; k++) expected.push_back(v);
		}
		ASSERT_EQ(positions.size(), expected.size());
		// The text is read as double here while the mesh stores 32-bit floats, so the values agree
		// only up to rounding.
		for(size_t i = 0; i < positions.size(); i++) EXPECT_NEAR(positions[i], expected[i], 1e-6) << i;
		std::vector<uint32_t> triangles;
		for(uint32_t f = 0; f < 6 && std::getline(text, line); f++) {
			std::istringstream words(line);
			uint32_t n, face[4];
			words >> n >> face[0] >> face[1] >> face[2] >> face[3];
			// The split below is written for four corners, so another count has to end the test
			// here.
			ASSERT_EQ(n, 4u);
			// For example a face 0 1 2 3 becomes 0 1 2 and 0 2 3, which keeps the winding of the
			// quad.
			triangles.insert(triangles.end(), { face[0], face[1], face[2], face[0], face[2], face[3] });
		}
		EXPECT_EQ(indices(mesh), triangles);
	}

	/*
	 */
	struct Case {
		const char *name;
		// The complete contents of the file, header and records. Binary rows contain zero bytes,
		// so the length has to come from the string itself.
		std::string file;
		// empty: the load succeeds and check runs
		const char *error;
		// Called only after a successful load that gave one geometry. Rows with an error leave it
		// null.
		std::function<void(const Mesh&)> check;
	};

	// Builds the header only; the caller appends the records. vertex and rest are whole property
	// or element lines, each ending in a newline, and elements in rest come after the vertices in
	// the file.
	std::string text_header(const std::string &vertex, uint32_t num_vertices, const std::string &rest = "") {
		return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(num_vertices) + "\n" + vertex + rest + "end_header\n";
	}

	// Here body carries the element lines too, so a case can place elements before the vertices.
	std::string binary_header(const char *format, const std::string &body) {
		return std::string("ply\nformat ") + format + " 1.0\n" + body + "end_header\n";
	}

	const std::string xyz = "property float x\nproperty float y\nproperty float z\n";
	// One face record: a one-byte count, then four-byte indices. In binary a triangle takes 1 + 3
	// * 4 = 13 bytes.
	const std::string triangle_list = "element face 1\nproperty list uchar int vertex_indices\n";

	// index counts among attributes of the same type, so three unknown properties are found at 0,
	// 1 and 2. The mesh must have exactly one geometry.
	const MeshAttribute *attribute(const Mesh &mesh, MeshAttribute::Type type, uint32_t index = 0) {
		return geometry(mesh)->getAttribute(type, index);
	}

	TEST(MeshPLY, Cases) {
		Bytes double_positions;
		double_positions.data = binary_header("binary_little_endian", "element vertex 3\nproperty double x\nproperty double y\nproperty double z\n" + triangle_list);
		// These values are exact in a 32-bit float too, so the case can compare them with == after
		// the loader has narrowed them.
		for(double v : { 0.5, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.25 }) double_positions << v;
		double_positions << (uint8_t)3 << (int32_t)0 << (int32_t)1 << (int32_t)2;

		Bytes byte_indices;
		// Well formed apart from the index type: the records match the header, so the type is the
		// only reason left for refusing it.
		byte_indices.data = binary_header("binary_little_endian", "element vertex 3\n" + xyz + "element face 1\nproperty list uchar uchar vertex_indices\n");
		for(uint32_t i = 0; i < 9; i++) byte_indices << (float)i;
		byte_indices << (uint8_t)3 << (uint8_t)0 << (uint8_t)1 << (uint8_t)2;

		// elements before, between and after with lists and extra face values, all skipped
		Bytes elements;
		elements.data = binary_header("binary_big_endian",
			"element material 2\nproperty uchar r\nproperty list ushort float weights\n"
			"element vertex 4\n" + xyz +
			"element edge 1\nproperty int a\nproperty int b\n"
			"element face 2\nproperty uchar flags\nproperty list uchar float texcoord\nproperty list ushort uint vertex_indices\nproperty short group\n");
		// Reverses the host's bytes, which gives big-endian order on a little-endian host:
		// (uint16_t)3 is stored as 00 03. As with Bytes, the argument type sets the width and must
		// match the property in the header.
		auto big = [&](auto value) {
			std::string raw((const char*)&value, sizeof(value));
			elements.data.append(raw.rbegin(), raw.rend());
		};
		// The two material records differ in length, 1 + 2 + 2 * 4 = 11 bytes and 1 + 2 = 3 bytes,
		// so skipping them means reading each list count. A fixed record size would put the
		// vertices at the wrong offset.
		big((uint8_t)1); big((uint16_t)2); big(1.0f); big(2.0f);
		big((uint8_t)2); big((uint16_t)0);
		for(uint32_t i = 0; i < 12; i++) big((float)i);
		big((int32_t)0); big((int32_t)1);
		// In order: flags, a texcoord list of two floats, the three indices 0 1 2, and group. The
		// next record has an empty texcoord list and a quad, so the index list starts at a
		// different offset in each face.
		big((uint8_t)9); big((uint8_t)2); big(0.5f); big(0.25f); big((uint16_t)3); big(0u); big(1u); big(2u); big((int16_t)-1);
		big((uint8_t)9); big((uint8_t)0); big((uint16_t)4); big(3u); big(2u); big(1u); big(0u); big((int16_t)7);

		// Rows with an error text need it only as a part of the logged line. Where binary data is
		// built from a literal, the length is passed along because a C string would end at the
		// first zero byte.
		const std::vector<Case> table = {
			{ "float positions and byte colours", text_header(xyz + "property uchar red\nproperty uchar green\nproperty uchar blue\n", 1) + "1 2 3 255 128 7\n", nullptr, [](const Mesh &mesh) {
				EXPECT_EQ(attribute(mesh, MeshAttribute::TypePosition)->getFormat(), FormatRGBf32);
				const MeshAttribute *color = attribute(mesh, MeshAttribute::TypeColor);
				ASSERT_NE(color, nullptr);
				EXPECT_EQ(color->getFormat(), FormatRGBu8);
				EXPECT_EQ(values(color), (std::vector<double> { 255, 128, 7 }));
			} },
			{ "y x z kept in file order", text_header("property float y\nproperty float x\nproperty float z\n", 1) + "1 2 3\n", nullptr, [](const Mesh &mesh) {
				// The first value in the file belongs to y and stays first: components are stored
				// as declared, not sorted into x y z.
				EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypePosition)), (std::vector<double> { 1, 2, 3 }));
			} },
			{ "fifth texture coordinate", text_header(xyz + "property float s\nproperty float t\nproperty float u\nproperty float v\nproperty float s\n", 1) + "0 0 0 0 0 0 0 0\n", "invalid properties count 5", nullptr },
			{ "float then double", text_header("property float x\nproperty double y\n", 1) + "0 0\n", "different property formats Rf32 Rf64", nullptr },
			{ "no face element: points", text_header(xyz, 2) + "0 0 0\n1 1 1\n", nullptr, [](const Mesh &mesh) {
				EXPECT_EQ(geometry(mesh)->getIndices(0)->getType(), MeshIndices::TypePoint);
				EXPECT_EQ(indices(mesh), (std::vector<uint32_t> { 0, 1 }));
			} },
			{ "element face 0: points", text_header(xyz, 2, "element face 0\nproperty list uchar int vertex_indices\n") + "0 0 0\n1 1 1\n", nullptr, [](const Mesh &mesh) {
				EXPECT_EQ(geometry(mesh)->getIndices(0)->getType(), MeshIndices::TypePoint);
				// A face element with a count of zero must give the same result as having no face
				// element.
				EXPECT_EQ(indices(mesh), (std::vector<uint32_t> { 0, 1 }));
			} },
			{ "vertex_index and a pentagon fan", text_header(xyz, 5, "element face 1\nproperty list uchar int vertex_index\n") + "0 0 0\n1 0 0\n1 1 0\n0 1 0\n0 2 0\n5 4 3 2 1 0\n", nullptr, [](const Mesh &mesh) {
				// The fan turns around the first listed corner. Face 4 3 2 1 0 gives (4, 3, 2),
				// (4, 2, 1) and (4, 1, 0).
				EXPECT_EQ(indices(mesh), (std::vector<uint32_t> { 4, 3, 2, 4, 2, 1, 4, 1, 0 }));
			} },
			{ "text faces below three corners add nothing", text_header(xyz, 3, "element face 3\nproperty list uchar int vertex_indices\n") + "0 0 0\n1 0 0\n1 1 0\n2 0 1\n3 0 1 2\n0\n", nullptr, [](const Mesh &mesh) {
				// The lines "2 0 1" and "0" are accepted silently and only "3 0 1 2" gives a
				// triangle. In a binary file a count of 2 is an error instead, as the last row of
				// the table expects.
				EXPECT_EQ(indices(mesh), (std::vector<uint32_t> { 0, 1, 2 }));
			} },
			{ "signed text values", text_header("property float x\nproperty float y\nproperty float z\nproperty char a\nproperty short b\nproperty int c\n", 1) + "0 0 0 -5 -300 -70000\n", nullptr, [](const Mesh &mesh) {
				// Properties with unrecognised names become separate TypeUnknown attributes. -300
				// does not fit in 8 bits and -70000 does not fit in 16, so reading them at too
				// small a width would show.
				EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypeUnknown, 0)), (std::vector<double> { -5 }));
				EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypeUnknown, 1)), (std::vector<double> { -300 }));
				EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypeUnknown, 2)), (std::vector<double> { -70000 }));
				EXPECT_STREQ(attribute(mesh, MeshAttribute::TypeUnknown, 1)->getName().get(), "b");
			} },
			{ "text doubles read as doubles", text_header("property double x\nproperty double y\nproperty double z\n", 1) + "16777217 0.1 -3e-300\n", nullptr, [](const Mesh &mesh) {
				const MeshAttribute *position = attribute(mesh, MeshAttribute::TypePosition);
				EXPECT_EQ(position->getFormat(), FormatRGBf32);
				// The casts give the values after narrowing to float: 16777217 is 2^24 + 1 and
				// rounds to 16777216, and -3e-300 underflows to negative zero, which compares
				// equal to zero.
				EXPECT_EQ(values(position), (std::vector<double> { (float)16777217.0, (float)0.1, (float)-3e-300 }));
			} },
			{ "binary double positions", double_positions.data, nullptr, [](const Mesh &mesh) {
				const MeshAttribute *position = attribute(mesh, MeshAttribute::TypePosition);
				EXPECT_EQ(position->getFormat(), FormatRGBf32);
				EXPECT_EQ(values(position), (std::vector<double> { 0.5, 1, 2, 3, 4, 5, 6, 7, 8.25 }));
			} },
			{ "binary 8-bit indices", byte_indices.data, "invalid index format", nullptr },
			{ "elements around vertex and face skipped", elements.data, nullptr, [](const Mesh &mesh) {
				// The values run from 0 without a shift only if the material records were skipped
				// to the exact byte.
				EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypePosition)), (std::vector<double> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }));
				// The triangle comes through as it is, then the quad 3 2 1 0 splits into 3 2 1 and
				// 3 1 0.
				EXPECT_EQ(indices(mesh), (std::vector<uint32_t> { 0, 1, 2, 3, 2, 1, 3, 1, 0 }));
			} },
			{ "text face before vertex in the header", "ply\nformat ascii 1.0\nelement face 1\nproperty int tag\nproperty list uchar int vertex_indices\nelement vertex 3\n" + xyz + "end_header\n7 3 2 1 0\n0 0 0\n1 0 0\n0 1 0\n", nullptr, [](const Mesh &mesh) {
				// The face line "7 3 2 1 0" is the tag 7, the count 3 and the corners 2 1 0. It
				// comes before the vertex lines because the records follow the order of the
				// header.
				EXPECT_EQ(indices(mesh), (std::vector<uint32_t> { 2, 1, 0 }));
				EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypePosition)), (std::vector<double> { 0, 0, 0, 1, 0, 0, 0, 1, 0 }));
			} },
			{ "empty file", "", "can't read magic", nullptr },
			{ "other magic", "plyx\nformat ascii 1.0\n", "invalid magic \"plyx\"", nullptr },
			{ "unsupported format", "ply\nformat binary_middle_endian 1.0\n", "unsupported format binary_middle_endian 1.0", nullptr },
			{ "no format", "ply\nelement vertex 1\n" + xyz + "end_header\n0 0 0\n", "format is not defined", nullptr },
			{ "no vertex element", "ply\nformat ascii 1.0\nend_header\n", "element vertex is not defined", nullptr },
			{ "no vertex property", text_header("", 1) + "\n", "properties are not defined", nullptr },
			{ "faces without a list", text_header(xyz, 1, "element face 1\nproperty int a\n") + "0 0 0\n1\n", "property list is not defined", nullptr },
			{ "unknown property type", text_header("property half x\n", 1) + "0\n", "invalid property format \"half\"", nullptr },
			{ "unknown count type", text_header(xyz, 1, "element face 1\nproperty list quad int vertex_indices\n") + "0 0 0\n", "invalid count format quad", nullptr },
			{ "unknown index type", text_header(xyz, 1, "element face 1\nproperty list uchar long vertex_indices\n") + "0 0 0\n", "invalid index format long", nullptr },
			{ "count not a number", "ply\nformat ascii 1.0\nelement vertex many\n" + xyz + "end_header\n", "invalid element \"element vertex many\"", nullptr },
			{ "4000000000 vertices in a short file", text_header(xyz, 4000000000u) + "0 0 0\n", "invalid element vertex count 4000000000", nullptr },
			{ "binary vertices past the end", binary_header("binary_little_endian", "element vertex 4000000000\n" + xyz) + std::string(120, '\0'), "invalid element vertex count 4000000000", nullptr },
			{ "face index past the vertices", text_header(xyz, 3, triangle_list) + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", "invalid vertex index 3", nullptr },
			{ "negative text index", text_header(xyz, 3, triangle_list) + "0 0 0\n1 0 0\n0 1 0\n3 0 -1 2\n", "invalid face 0 of line", nullptr },
			{ "text face shorter than its count", text_header(xyz, 3, triangle_list) + "0 0 0\n1 0 0\n0 1 0\n4000000000 0 1 2\n", "invalid face 0 of line", nullptr },
			{ "missing text face", text_header(xyz, 3, "element face 2\nproperty list uchar int vertex_indices\n") + "0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n", "can't read face", nullptr },
			{ "binary face below three corners", binary_header("binary_little_endian", "element vertex 1\n" + xyz + triangle_list) + std::string(12, '\0') + std::string("\x02\0\0\0\0\0\0\0\0\0\0\0\0", 13), "invalid vertex count 2", nullptr },
		};
		for(const Case &c : table) {
			SCOPED_TRACE(c.name);
			Mesh mesh;
			LogLines log;
			bool ret = load_bytes(c.file, mesh);
			if(c.error == nullptr) {
				ASSERT_TRUE(ret) << log.text();
				EXPECT_TRUE(log.lines.empty()) << log.text();
				ASSERT_NE(geometry(mesh), nullptr);
				// A failed ASSERT inside the check leaves only that function, so the rows after it
				// still run.
				c.check(mesh);
			} else {
				EXPECT_FALSE(ret);
				// One line per failure, no more and no fewer. It has to be an ASSERT because
				// lines[0] is read next.
				ASSERT_EQ(log.lines.size(), 1u) << log.text();
				EXPECT_EQ(log.lines[0].rfind("MeshStreamPLY::", 0), 0u) << log.lines[0];
				EXPECT_NE(log.lines[0].find(c.error), std::string::npos) << log.lines[0];
				// A refused file must not leave a partly built geometry or node behind in the
				// mesh.
				EXPECT_EQ(mesh.getNumGeometries(), 0u);
				EXPECT_EQ(mesh.getNumNodes(), 0u);
			}
		}
	}

	// every cut of a binary file fails with one line; cuts of a text file load or fail the same way
	TEST(MeshPLY, Prefixes) {
		for(const char *name : { "cube_binary.ply", "cube.ply" }) {
			SCOPED_TRACE(name);
			std::string data = NorvaneTest::readFileText(samples + name);
			ASSERT_FALSE(data.empty());
			bool binary = (strstr(name, "binary") != nullptr);
			// Starts with the empty file and stops one byte before the full one, so the complete
			// file, which does load, is left out.
			for(size_t size = 0; size < data.size(); size++) {
				Mesh mesh;
				LogLines log;
				bool ret = load_bytes(data.substr(0, size), mesh);
				// A text file can lose trailing characters, such as a final newline, and still
				// hold all its records, so only binary cuts are certain to fail.
				if(binary) {
					EXPECT_FALSE(ret) << size;
				}
				if(ret) {
					EXPECT_TRUE(log.lines.empty()) << size;
				} else {
					ASSERT_EQ(log.lines.size(), 1u) << size << "\n" << log.text();
				}
			}
		}
	}

	// pond.0.ply declares 70051 records of 31 bytes and ends 69 bytes short:
	// refused before anything is sized for the records
	TEST(MeshPLY, TruncatedSample) {
		// 69 missing bytes are two whole records of 31 and 7 bytes of a third, so the count in the
		// header cannot be met by the data that follows.
		Mesh mesh;
		LogLines log;
		EXPECT_FALSE(load_file(samples + "pond.0.ply", mesh));
		ASSERT_EQ(log.lines.size(), 1u) << log.text();
		EXPECT_NE(log.lines[0].find("MeshStreamPLY::load(): invalid element vertex count 70051"), std::string::npos) << log.lines[0];
	}

	TEST(MeshPLY, EmptySample) {
		Mesh mesh;
		LogLines log;
		EXPECT_FALSE(load_file("/usr/share/assimp/models/invalid/empty.ply", mesh));
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_NE(log.lines[0].find("MeshStreamPLY::load(): can't read magic"), std::string::npos);
	}

	/*
	 */
	TEST(MeshPLY, BigEndianCopies) {
		TempDirectory::Directory directory;
		const char *names[] = { "cube_binary.ply", "pond.0.ply" };
		std::string command = "/usr/bin/python3 '" + script() + "' swap";
		// All files go to one run of the script as pairs of input and output. The quotes keep a
		// path with spaces in one argument.
		for(const char *name : names) command += " '" + samples + name + "' '" + directory.path(name) + "'";
		int status = 0;
		NorvaneTest::commandOutput(command, &status);
		// The script is required here: its failure fails this test, while MeshioFiles skips.
		ASSERT_EQ(status, 0);
		for(const char *name : names) {
			SCOPED_TRACE(name);
			std::string path = directory.path(name);
			// Makes sure the copy really is big-endian; if it were still little-endian, the
			// comparison below would pass without any swapping being tested.
			ASSERT_NE(NorvaneTest::readFileText(path).find("binary_big_endian"), std::string::npos);
			// the whole records of a cut sample, in both byte orders
			std::string little_path = (NorvaneTest::readFileText(path + ".little").empty()) ? samples + name : path + ".little";
			// pond.0.ply itself is refused, as TruncatedSample expects, so its comparison relies
			// on the ".little" file next to the swapped copy. Where that file reads as empty, the
			// original sample is used.
			Mesh little, big;
			ASSERT_TRUE(load_file(little_path, little));
			ASSERT_TRUE(load_file(path, big));
			expect_equal(little, big);
			Mesh unmapped;
			ASSERT_TRUE(load_unmapped(path, unmapped));
			expect_equal(big, unmapped);
			// Of the 70051 declared records the missing 69 bytes touch the last three, which
			// leaves 70048 whole ones.
			EXPECT_EQ(geometry(big)->getAttribute(0)->getSize(), (strstr(name, "pond")) ? 70048u : 8u);
		}
	}

	TEST(MeshPLY, MeshioFiles) {
		TempDirectory::Directory directory;
		int status = 0;
		// The script writes text.ply and binary.ply into the directory and prints two lines: the
		// points, then the cells. Its error output is dropped because a failure only leads to the
		// skip below.
		std::istringstream output(NorvaneTest::commandOutput("/usr/bin/python3 '" + script() + "' meshio '" + directory.path(".") + "' 2>/dev/null", &status));
		if(status != 0) GTEST_SKIP() << "meshio is not installed";
		std::string line;
		std::vector<double> points;
		std::vector<uint32_t> triangles;
		ASSERT_TRUE(std::getline(output, line));
		std::istringstream point_words(line);
		// Reads to the end of the line into one flat list, x y z after x y z, the same layout that
		// values() returns.
		for(double v; point_words >> v;) points.push_back(v);
		ASSERT_TRUE(std::getline(output, line));
		std::istringstream cell_words(line);
		// Cells follow one another as a count and that many corners. "4 0 1 2 3" gives 0 1 2 and 0
		// 2 3, the same fan the loader is expected to build; a cell with fewer than three corners
		// adds nothing.
		for(uint32_t n; cell_words >> n;) {
			std::vector<uint32_t> face(n);
			for(uint32_t &i : face) cell_words >> i;
			for(uint32_t i = 2; i < n; i++) triangles.insert(triangles.end(), { face[0], face[i - 1], face[i] });
		}
		for(const char *name : { "text.ply", "binary.ply" }) {
			SCOPED_TRACE(name);
			Mesh mesh;
			LogLines log;
			ASSERT_TRUE(load_file(directory.path(name), mesh)) << log.text();
			// An exact comparison, so the printed points have to match the stored values with no
			// rounding left between them. Both files must give the same lists, whichever encoding
			// they use.
			EXPECT_EQ(values(attribute(mesh, MeshAttribute::TypePosition)), points);
			EXPECT_EQ(indices(mesh), triangles);
		}
	}

} // namespace
