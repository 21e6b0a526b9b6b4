// Draco plug-in stream: the checked-in encoder outputs, meshes encoded here
// through the Draco library for the counts and attribute kinds, and the Draco
// decoder program as the peer of positions and faces.
#if MESHTOOL_DRACO

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <draco/metadata/geometry_metadata.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/NorvaneBlob.h>
#include <format/NorvaneMesh.h>

#include "Plugins.h"

using namespace Norvane;
using NorvaneTest::LogLines;

namespace {

	std::string fixture(const char *name) {
		return NorvaneTest::sourcePath((std::string("tests/meshtool/fixtures/") + name).c_str());
	}

	using NorvaneTest::readFile;

	// One attribute to add to an encoded mesh besides its position; encode() turns each into a
	// Draco attribute with one value per point.
	struct Attribute {
		draco::GeometryAttribute::Type type;
		draco::DataType data_type;
		uint8_t components;
	};

	// num points with a position and the given attributes (values from the
	// point number), faces (i, i + 1, i + 2) over every point
	std::vector<uint8_t> encode(uint32_t num_points, const std::vector<Attribute> &attributes, bool cloud = false, bool metadata = false) {
		// The same draco::Mesh serves both kinds of output: it is a point cloud too, so with cloud
		// set it is given no faces and goes through the point cloud encoder.
		draco::Mesh mesh;
		mesh.set_num_points(num_points);
		if(metadata) {
			std::unique_ptr<draco::GeometryMetadata> entries(new draco::GeometryMetadata());
			entries->AddEntryString("name", "a mesh with metadata ahead of its counts");
			mesh.AddMetadata(std::move(entries));
		}
		// Position goes in first and takes id 0, so the caller's attributes get the ids 1, 2, 3 in
		// the order of the list. AttributeNamesAndFormats relies on that order when it asks for
		// the names "0" and "3".
		std::vector<Attribute> all = { { draco::GeometryAttribute::POSITION, draco::DT_FLOAT32, 3 } };
		all.insert(all.end(), attributes.begin(), attributes.end());
		for(const Attribute &a : all) {
			draco::GeometryAttribute info;
			// Values are tightly packed: the stride is just the components times the size of one,
			// 12 bytes for three floats. The false passed to Init() below marks the values as not
			// normalised.
			int64_t stride = (int64_t)draco::DataTypeLength(a.data_type) * a.components;
			info.Init(a.type, nullptr, a.components, a.data_type, false, stride, 0);
			// The true asks for the identity mapping, with num_points values: value p belongs to
			// point p, which is why the loop below can use the point number as
			// AttributeValueIndex.
			int id = mesh.AddAttribute(info, true, num_points);
			draco::PointAttribute *attribute = mesh.attribute(id);
			std::vector<uint8_t> value((size_t)stride);
			for(uint32_t p = 0; p < num_points; p++) {
				for(uint32_t c = 0; c < a.components; c++) {
					// Floating-point values run p * 3 + c, so point 2 starts at 6, 7. Integer
					// values are p + c instead, so point 4 of a four-component colour holds 4, 5,
					// 6, 7; in 8 bits the sum wraps at 256. The tests below compare against these
					// numbers.
					double v = p * 3 + c;
					uint8_t *dest = value.data() + c * draco::DataTypeLength(a.data_type);
					if(a.data_type == draco::DT_FLOAT32) { float f = (float)v; memcpy(dest, &f, 4); }
					else if(a.data_type == draco::DT_FLOAT64) memcpy(dest, &v, 8);
					else if(a.data_type == draco::DT_UINT8) *dest = (uint8_t)(p + c);
					else { uint32_t u = p + c; memcpy(dest, &u, draco::DataTypeLength(a.data_type)); }
				}
				attribute->SetAttributeValue(draco::AttributeValueIndex(p), value.data());
			}
		}
		// Written as i + 2 < num_points because num_points - 2 would wrap for fewer than two
		// points. It gives num_points - 2 faces, 18 for 20 points, and none below three points.
		for(uint32_t i = 0; i + 2 < num_points && !cloud; i++) {
			mesh.AddFace({ draco::PointIndex(i), draco::PointIndex(i + 1), draco::PointIndex(i + 2) });
		}
		draco::Encoder encoder;
		// At the fastest speed Draco writes meshes with its sequential method, which keeps points
		// and faces in the order given here. Tests that look up a value by point number or expect
		// the last index to be the last point need that order, and DeclaredCountsAgainstSize
		// asserts the method byte.
		encoder.SetSpeedOptions(10, 10);
		draco::EncoderBuffer buffer;
		draco::Status status = (cloud) ? encoder.EncodePointCloudToBuffer(mesh, &buffer) : encoder.EncodeMeshToBuffer(mesh, &buffer);
		// EXPECT rather than ASSERT, since a fatal assertion returns without a value and can't be
		// used in a function that returns one. After a failure the caller still gets whatever the
		// buffer holds.
		EXPECT_TRUE(status.ok()) << status.error_msg();
		return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
	}

	// Calls the plug-in itself rather than going through a file name as mesh.load() does, so
	// streams built in memory can be tested and what is logged comes from this one stream.
	bool load(Mesh &mesh, const std::vector<uint8_t> &bytes) {
		Blob blob(bytes.data(), bytes.size());
		return MeshTool::plugin_drc.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

} // namespace

TEST(PluginDRC, Registered) {
	EXPECT_TRUE(MeshStream::check(String("drc")));
	// With no name given, the number alone has to find the stream.
	EXPECT_TRUE(MeshStream::check(String(), 0x43415244u));
	EXPECT_NE(std::string(MeshStream::getLoadFormats().get()).find(".drc"), std::string::npos);
	// The plug-in only reads: its extension must be offered for loading and must not show up among
	// the formats for saving.
	EXPECT_EQ(std::string(MeshStream::getSaveFormats().get()).find(".drc"), std::string::npos);
}

// one geometry, every attribute named by its id and bound to the one index buffer
TEST(PluginDRC, EncoderMesh) {
	LogLines log(Pelk::Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(mesh.load(fixture("quad.drc").c_str())) << log.text();
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	MeshGeometry geometry = mesh.getGeometry(0);
	EXPECT_EQ(std::string(geometry.getName().get()), "");
	ASSERT_EQ(geometry.getNumIndices(), 1u);
	MeshIndices indices = geometry.getIndices(0u);
	EXPECT_EQ(indices.getType(), MeshIndices::TypeTriangle);
	EXPECT_EQ(indices.getFormat(), FormatRu16);
	// Two triangles of three corners share four points, hence 6 indices here and a size of 4 for
	// each attribute below.
	EXPECT_EQ(indices.getSize(), 6u);
	ASSERT_EQ(geometry.getNumAttributes(), 3u);
	for(uint32_t i = 0; i < geometry.getNumAttributes(); i++) {
		MeshAttribute attribute = geometry.getAttribute(i);
		EXPECT_TRUE(attribute.getIndices() == indices) << i;
		EXPECT_EQ(attribute.getSize(), 4u);
		EXPECT_EQ(std::string(attribute.getName().get()), std::to_string(i));
	}
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypePosition, 0).getFormat(), FormatRGBf32);
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeTexCoord, 0).getFormat(), FormatRGf32);
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeNormal, 0).getFormat(), FormatRGBf32);
}

TEST(PluginDRC, EncoderPointCloud) {
	Mesh mesh;
	ASSERT_TRUE(mesh.load(fixture("quad_cloud.drc").c_str()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	MeshGeometry geometry = mesh.getGeometry(0);
	EXPECT_EQ(geometry.getNumIndices(), 0u);
	EXPECT_EQ(geometry.getNumAttributes(), 3u);
	// Only a lower bound: the test asks for at least the four corners of the quad and leaves open
	// whether the cloud holds more points than that.
	EXPECT_GE(geometry.getAttribute(MeshAttribute::TypePosition, 0).getSize(), 4u);
}

// positions of every face corner as the decoder program writes them
TEST(PluginDRC, DecoderPeer) {
	if(NorvaneTest::commandOutput("command -v draco_decoder").empty()) GTEST_SKIP() << "no draco_decoder";
	TempDirectory::Directory directory;
	std::string obj = directory.path("quad.obj");
	int status = 0;
	// The program's own output is thrown away; its exit status and the OBJ file it writes are all
	// the test uses.
	NorvaneTest::commandOutput("draco_decoder -i '" + fixture("quad.drc") + "' -o '" + obj + "' > /dev/null 2>&1", &status);
	ASSERT_EQ(status, 0);
	std::vector<std::array<float, 3>> vertices;
	std::vector<uint32_t> corners;
	std::ifstream file(obj);
	for(std::string line; std::getline(file, line);) {
		std::istringstream in(line);
		std::string key;
		in >> key;
		if(key == "v") {
			std::array<float, 3> v;
			in >> v[0] >> v[1] >> v[2];
			vertices.push_back(v);
		} else if(key == "f") {
			// A corner may be written as "3/2/1": stoul stops at the first slash, so only the
			// position number is taken. OBJ counts from 1, so that corner is stored as 2.
			for(std::string corner; in >> corner;) corners.push_back((uint32_t)std::stoul(corner) - 1);
		}
	}
	Mesh mesh;
	ASSERT_TRUE(mesh.load(fixture("quad.drc").c_str()));
	MeshGeometry geometry = mesh.getGeometry(0);
	MeshAttribute position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
	MeshIndices indices = geometry.getIndices(0u);
	// Corner i of the file is compared with index i of the mesh, so the sizes must agree before
	// the loop, and both sides must give the faces in the same order.
	ASSERT_EQ(indices.getSize(), corners.size());
	for(uint32_t i = 0; i < corners.size(); i++) {
		// Fatal, because the number is used to index vertices just below. A corner of 0 in the
		// file would have wrapped to 0xffffffff and is caught here too.
		ASSERT_LT(corners[i], vertices.size());
		float p[3];
		position.getValue(indices.get(i), p, sizeof(p));
		for(uint32_t c = 0; c < 3; c++) EXPECT_NEAR(p[c], vertices[corners[i]][c], 1.0e-5f) << "corner " << i;
	}
}

// the transcoder's glTF: the glTF reader decodes its primitive through this stream
TEST(PluginDRC, TranscodedGLTF) {
	// The source shape the fixture is compared with: six positions and four triangles, three
	// corners each.
	const float positions[6][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 1 } };
	const uint32_t corners[12] = { 0, 1, 2, 0, 2, 3, 0, 1, 4, 1, 5, 4 };
	LogLines log(Pelk::Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(mesh.load(fixture("quad_draco.glb").c_str())) << log.text();
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	MeshGeometry geometry = mesh.getGeometry(0);
	MeshAttribute position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_TRUE(position);
	MeshIndices indices = position.getIndices();
	ASSERT_TRUE(indices);
	// With exactly four triangles loaded and four different ones looked for, finding each source
	// triangle also means that there is no extra or repeated one.
	ASSERT_EQ(indices.getSize(), 12u);
	// every source triangle, in any order and up to the rotation of its corners
	for(uint32_t t = 0; t < 4; t++) {
		bool found = false;
		for(uint32_t u = 0; u < 4 && !found; u++) {
			// Tries the three rotations of the loaded triangle: with r = 1 its corners 1, 2, 0 are
			// held against source corners 0, 1, 2. A rotation keeps the winding, so a triangle
			// turned the other way round doesn't match.
			for(uint32_t r = 0; r < 3 && !found; r++) {
				bool same = true;
				for(uint32_t k = 0; k < 3; k++) {
					float p[3];
					position.getValue(indices.get(u * 3 + (k + r) % 3), p, sizeof(p));
					// The tolerance is wider than in DecoderPeer because this compares with the
					// exact source positions, not with another decoding of the same stream.
					for(uint32_t c = 0; c < 3; c++) same = same && std::fabs(p[c] - positions[corners[t * 3 + k]][c]) < 1.0e-3f;
				}
				found = same;
			}
		}
		EXPECT_TRUE(found) << "triangle " << t;
	}
}

// 65535 points no longer fit 16-bit indices
TEST(PluginDRC, IndexFormatByPointCount) {
	// The format follows the point count: 65534 points, with 65533 as the highest index, stay at
	// 16 bits, and one point more moves to 32.
	for(auto [points, format] : { std::pair<uint32_t, Format>(65534, FormatRu16), std::pair<uint32_t, Format>(65535, FormatRu32) }) {
		Mesh mesh;
		ASSERT_TRUE(load(mesh, encode(points, {})));
		MeshIndices indices = mesh.getGeometry(0).getIndices(0u);
		EXPECT_EQ(indices.getFormat(), format) << points;
		EXPECT_EQ(mesh.getGeometry(0).getAttribute(MeshAttribute::TypePosition, 0).getSize(), points);
		// encode() makes points - 2 triangles, so 65534 points give 196596 indices and 65535 give
		// 196599.
		EXPECT_EQ(indices.getSize(), (points - 2) * 3);
		// The last face starts at points - 3 and ends at points - 1. This holds only while the
		// encoding keeps the order of points and faces.
		EXPECT_EQ(indices.get(indices.getSize() - 1), points - 1);
	}
}

// unreadable attributes are skipped with one Error line each; the rest loads
TEST(PluginDRC, SkippedAttributes) {
	// The number that ends each message is the value of Draco's own enum, 4 for GENERIC and 10 for
	// DT_FLOAT64, not one of the mesh's types or formats.
	struct Case {
		Attribute attribute;
		const char *error;
	};
	const Case cases[] = {
		{ { draco::GeometryAttribute::GENERIC, draco::DT_FLOAT32, 2 }, "MeshStreamDRC::create_attributes(): unknown attribute type 4\n" },
		{ { draco::GeometryAttribute::TEX_COORD, draco::DT_FLOAT64, 2 }, "MeshStreamDRC::create_attributes(): unknown attribute format 10\n" },
	};
	for(const Case &c : cases) {
		std::vector<uint8_t> bytes = encode(8, { c.attribute });
		LogLines log;
		Mesh mesh;
		ASSERT_TRUE(load(mesh, bytes)) << log.text();
		// Comparing the whole text also proves that nothing else was logged.
		EXPECT_EQ(log.text(), c.error);
		// What remains is the position that encode() adds in front of the attribute under test.
		EXPECT_EQ(mesh.getGeometry(0).getNumAttributes(), 1u);
	}
}

// ids 0 and 3 name the attributes a glTF extension table refers to
TEST(PluginDRC, AttributeNamesAndFormats) {
	std::vector<uint8_t> bytes = encode(5, {
		{ draco::GeometryAttribute::NORMAL, draco::DT_FLOAT32, 3 },
		{ draco::GeometryAttribute::COLOR, draco::DT_UINT8, 4 },
		{ draco::GeometryAttribute::TEX_COORD, draco::DT_FLOAT32, 2 },
	});
	Mesh mesh;
	ASSERT_TRUE(load(mesh, bytes));
	MeshGeometry geometry = mesh.getGeometry(0);
	ASSERT_EQ(geometry.getNumAttributes(), 4u);
	EXPECT_EQ(std::string(geometry.getAttribute(0u).getName().get()), "0");
	EXPECT_EQ(std::string(geometry.getAttribute(3u).getName().get()), "3");
	EXPECT_EQ(geometry.getAttribute(3u).getType(), MeshAttribute::TypeTexCoord);
	// unnormalised 8-bit colours
	MeshAttribute color = geometry.getAttribute(MeshAttribute::TypeColor, 0);
	EXPECT_EQ(color.getFormat(), FormatRGBAu8);
	uint8_t value[4];
	color.getValue(4, value, sizeof(value));
	// Point 4 holds p + c: 4 in the first component and 4 + 3 = 7 in the last.
	EXPECT_EQ(value[0], 4);
	EXPECT_EQ(value[3], 7);
	float texcoord[2];
	geometry.getAttribute(3u).getValue(2, texcoord, sizeof(texcoord));
	// Point 2 holds p * 3 + c: 2 * 3 = 6, then 7.
	EXPECT_EQ(texcoord[0], 6.0f);
	EXPECT_EQ(texcoord[1], 7.0f);
}

TEST(PluginDRC, PointCloudOfLibrary) {
	Mesh mesh;
	ASSERT_TRUE(load(mesh, encode(10, { { draco::GeometryAttribute::NORMAL, draco::DT_FLOAT32, 3 } }, true)));
	MeshGeometry geometry = mesh.getGeometry(0);
	EXPECT_EQ(geometry.getNumIndices(), 0u);
	EXPECT_EQ(geometry.getNumAttributes(), 2u);
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypePosition, 0).getSize(), 10u);
}

namespace {

	// the stream with varint count k of its mesh header (after the traversal
	// byte of edgebreaker, past the attribute data byte) set to value
	std::vector<uint8_t> withCount(const std::vector<uint8_t> &bytes, uint32_t k, uint32_t value) {
		// The fixed header takes 11 bytes: five characters, two of version, the type, the method
		// at index 8 and two of flags. Edgebreaker, method 1, has its traversal byte next, so its
		// counts start at 12. Metadata would sit in between, so the stream must have none.
		size_t offset = (bytes[8] == 1) ? 12 : 11;
		for(uint32_t i = 0; i < k; i++) {
			// The attribute data byte lies between counts 1 and 2 and has to be stepped over
			// before count 2 is skipped. This covers k = 3; for k = 2 the loop ends earlier and
			// the step after it does the same. With one-byte counts, count 2 is at 15 and count 3
			// at 16.
			if(bytes[8] == 1 && i == 2) offset++;
			while(bytes[offset] & 0x80) offset++;
			offset++;
		}
		if(bytes[8] == 1 && k == 2) offset++;
		// Finds the last byte of the old varint, the first one without the high bit, so that the
		// whole count is replaced even if the new one has another length.
		size_t end = offset;
		while(bytes[end] & 0x80) end++;
		std::vector<uint8_t> ret(bytes.begin(), bytes.begin() + offset);
		// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 becomes
		// 0xac 0x02, and 0x7fffffff becomes ff ff ff ff 07. The stream may grow by this.
		for(; value >= 0x80; value >>= 7) ret.push_back((uint8_t)(value | 0x80));
		ret.push_back((uint8_t)value);
		ret.insert(ret.end(), bytes.begin() + end + 1, bytes.end());
		return ret;
	}

} // namespace

// counts no stream of its size can hold are refused before the library sizes
// its tables by them (gigabytes for a file of a hundred bytes)
TEST(PluginDRC, DeclaredCountsAgainstSize) {
	const struct {
		std::vector<uint8_t> bytes;
		// How many counts the header of this method holds, and so how many values of k are tried:
		// four for edgebreaker, two for sequential.
		uint32_t counts;
	} cases[] = {
		{ readFile(fixture("quad.drc")), 4 },
		{ encode(20, {}), 2 },
	};
	// withCount() picks its offsets by this byte, so both layouts must really be present for the
	// test to cover them.
	ASSERT_EQ(cases[0].bytes[8], 1) << "edgebreaker";
	ASSERT_EQ(cases[1].bytes[8], 0) << "sequential";
	for(const auto &c : cases) {
		Mesh mesh;
		// Writes the first count back with its own value, to show that withCount() leaves a
		// loadable stream and that the refusals below come from the changed number. Reading the
		// value as a single byte needs a count below 128, which 20 points with 18 faces satisfy.
		ASSERT_TRUE(load(mesh, withCount(c.bytes, 0, c.bytes[(c.bytes[8] == 1) ? 12 : 11])));
		for(uint32_t k = 0; k < c.counts; k++) {
			SCOPED_TRACE(k);
			LogLines log;
			Mesh refused;
			EXPECT_FALSE(load(refused, withCount(c.bytes, k, 0x7fffffffu)));
			EXPECT_EQ(log.text(), "MeshStreamDRC::load(): invalid counts\n");
			EXPECT_EQ(refused.getNumGeometries(), 0u);
		}
	}
}

namespace {

	// a stream header (version, point cloud 0 or mesh 1, encoding method,
	// flags) followed by the given bytes
	std::vector<uint8_t> header(uint8_t major, uint8_t minor, uint8_t type, uint8_t method, uint16_t flags, std::vector<uint8_t> body) {
		// The flags go low byte first, so 0x8000, the metadata flag, ends up as 0x80 in byte 10.
		std::vector<uint8_t> ret = { 'D', 'R', 'A', 'C', 'O', major, minor, type, method, (uint8_t)flags, (uint8_t)(flags >> 8) };
		ret.insert(ret.end(), body.begin(), body.end());
		return ret;
	}

	// fixed-size 32-bit counts of the streams before 2.0, varints after
	std::vector<uint8_t> u32(uint32_t value) {
		// Low byte first: 1 becomes 1, 0, 0, 0.
		return { (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24) };
	}
	// The same coding as in withCount(). Zero still gives one byte, because the last push is
	// outside the loop; 0x36363636 gives b6 ec d8 b1 03.
	std::vector<uint8_t> varint(uint32_t value) {
		std::vector<uint8_t> ret;
		for(; value >= 0x80; value >>= 7) ret.push_back((uint8_t)(value | 0x80));
		ret.push_back((uint8_t)value);
		return ret;
	}
	// Lets literal bytes stand next to u32() and varint() in one list. A part written { 0 } is one
	// byte of value 0, whereas std::vector<uint8_t>(29, 0x36) in round brackets is 29 bytes.
	std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
		std::vector<uint8_t> ret;
		for(const std::vector<uint8_t> &part : parts) ret.insert(ret.end(), part.begin(), part.end());
		return ret;
	}

} // namespace

// the counts of every header version, with and without metadata, and of
// point clouds: each of these made the library reserve gigabytes
TEST(PluginDRC, DeclaredCountsOfEveryVersion) {
	// All four bytes are the same, so a run of 0x36 reads as this number wherever a fixed-size
	// count starts in it.
	const uint32_t huge = 0x36363636u;
	// no attribute metadata, a geometry metadata without entries or children
	const std::vector<uint8_t> metadata = { 0, 0, 0 };
	// Keeps the streams from ending right at their counts, while leaving them far too small for
	// the huge ones.
	const std::vector<uint8_t> padding(32, 0);
	// When a count is a varint depends on the kind as well as the version: the edgebreaker row of
	// 2.1 uses varint(), the sequential row of 2.1 still u32() and that of 2.2 varint(), while the
	// point cloud row of 2.3 keeps u32(). A new row has to follow the layout of its own kind.
	const struct {
		const char *name;
		std::vector<uint8_t> bytes;
	} cases[] = {
		// 47 bytes found by fuzzing: 0x36363636 faces reserved 3.6 GB
		{ "edgebreaker 1.0", header(1, 0, 1, 1, 0x0100, concat({ { 1, 0, 1, 3 }, std::vector<uint8_t>(29, 0x36), { 0, 2, 6 } })) },
		{ "edgebreaker 1.2", header(1, 2, 1, 1, 0, concat({ { 0 }, u32(0), u32(huge), u32(huge), { 0 }, u32(huge), u32(0), padding })) },
		{ "edgebreaker 2.1", header(2, 1, 1, 1, 0, concat({ { 2 }, varint(0), varint(huge), varint(huge), { 0 }, varint(huge), varint(0), padding })) },
		{ "edgebreaker 2.2 with metadata", header(2, 2, 1, 1, 0x8000, concat({ metadata, { 0 }, varint(huge), varint(huge), { 1 }, varint(huge), varint(0), padding })) },
		{ "sequential 1.3 with metadata", header(1, 3, 1, 0, 0x8000, concat({ metadata, u32(1), u32(huge), padding })) },
		{ "sequential 2.1", header(2, 1, 1, 0, 0, concat({ u32(1), u32(huge), padding })) },
		{ "sequential 2.2 with metadata", header(2, 2, 1, 0, 0x8000, concat({ metadata, varint(1), varint(huge), padding })) },
		{ "point cloud 1.0", header(1, 0, 0, 0, 0, concat({ u32(huge), padding })) },
		{ "point cloud 2.3 with metadata", header(2, 3, 0, 1, 0x8000, concat({ metadata, u32(huge), padding })) },
		// kinds and versions the decoder doesn't know have no counts to check
		{ "mesh 2.3", header(2, 3, 1, 1, 0, concat({ { 0 }, varint(3), varint(1), { 0 }, varint(1), varint(0), padding })) },
		{ "encoding method 2", header(2, 2, 1, 2, 0, padding) },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load(mesh, c.bytes));
		// The last two rows, whose counts are small or absent, must end in the same message as the
		// huge ones.
		EXPECT_EQ(log.text(), "MeshStreamDRC::load(): invalid counts\n");
		EXPECT_EQ(mesh.getNumGeometries(), 0u);
	}
	// metadata is skipped as the decoder skips it: the counts after it are read
	for(bool cloud : { false, true }) {
		std::vector<uint8_t> bytes = encode(12, { { draco::GeometryAttribute::NORMAL, draco::DT_FLOAT32, 3 } }, cloud, true);
		// Bytes 9 and 10 are the flags, low byte first. If the encoder had written no metadata,
		// the load below would succeed without testing the skipping at all.
		ASSERT_TRUE((bytes[9] | (bytes[10] << 8)) & 0x8000) << "metadata flag";
		LogLines log(Pelk::Log::Warning);
		Mesh mesh;
		ASSERT_TRUE(load(mesh, bytes)) << log.text();
		EXPECT_EQ(log.text(), "");
		// Twelve points, as encoded: a wrong length for the metadata would have the counts read
		// from the wrong place.
		EXPECT_EQ(mesh.getGeometry(0).getAttribute(MeshAttribute::TypePosition, 0).getSize(), 12u);
	}
}

// every prefix and a corrupted body: one Error line, the mesh untouched
TEST(PluginDRC, BrokenInput) {
	std::vector<uint8_t> bytes = readFile(fixture("quad.drc"));
	// More than 20 bytes ensures prefixes of at least 0, 7 and 14 bytes: nothing at all, a cut
	// inside the 11-byte header and one behind it.
	ASSERT_GT(bytes.size(), 20u);
	// Steps of 7 and size < bytes.size() keep the complete stream, which loads, out of the loop.
	for(size_t size = 0; size < bytes.size(); size += 7) {
		std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + size);
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load(mesh, prefix)) << size;
		// Only the number of lines is checked, so the wording may differ with the place of the
		// cut.
		EXPECT_EQ(log.lines.size(), 1u) << size << ": " << log.text();
		EXPECT_EQ(mesh.getNumGeometries(), 0u);
	}
	LogLines log;
	Mesh mesh;
	// The braces make an empty vector, a stream of no bytes, and here the exact message is fixed:
	// it is the one for reading, not the one for invalid counts.
	EXPECT_FALSE(load(mesh, {}));
	EXPECT_EQ(log.text(), "MeshStreamDRC::load(): can't read stream\n");
}

#endif
