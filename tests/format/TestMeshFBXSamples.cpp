// The FBX samples of the peer's test models through the FBX mesh stream.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshStream.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshFBX.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestFbx::samples;

namespace {

	// Loads the sample files and holds the result against a fixed table, a second encoding of the
	// same box, cut-off copies of the file and the peer's command-line report. count() reduces a
	// mesh to one tally and corners() to a flat list of positions, while read() supplies raw bytes
	// for the tests that load from memory. The table fills the tally by position, so the order of
	// its fields must match the rows. Where samples() finds no folder the tests skip, except the
	// registry test, whose first checks need no files.
	struct Counts {
		uint32_t nodes = 0;
		uint32_t geometries = 0;
		size_t triangles = 0;
		size_t quadrilaterals = 0;
		uint32_t joints = 0;
		uint32_t animations = 0;
		uint32_t cameras = 0;
		uint32_t lights = 0;
	};

	// Joints are summed per geometry, so two geometries bound to the same node count it twice.
	Counts count(const Mesh &mesh) {
		Counts ret;
		ret.nodes = mesh.getNodes().size();
		ret.geometries = mesh.getGeometries().size();
		ret.animations = mesh.getAnimations().size();
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			ret.joints += geometry->getJoints().size();
			for(const MeshIndices *indices : geometry->getIndices()) {
				if(indices->getType() != MeshIndices::TypeTriangle && indices->getType() != MeshIndices::TypeQuadrilateral) continue;
				const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
				// Only the list the positions use is counted; another attribute's own triangle
				// list over the same faces would count them again.
				if(position == nullptr || position->getIndices() != indices) continue;
				// Sizes are in indices, not faces: 36 indices make 12 triangles, 24 make 6
				// quadrilaterals.
				if(indices->isTriangle()) ret.triangles += indices->getSize() / 3;
				else ret.quadrilaterals += indices->getSize() / 4;
			}
		}
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshAttachment *attachment : node->getAttachments()) {
				// Anything that isn't a perspective camera is taken for a light.
				if(attachment->getType() == MeshAttachment::TypeCameraPerspective) ret.cameras++;
				else ret.lights++;
			}
		}
		return ret;
	}

	// A file that can't be opened gives an empty string, not an error, so callers have to check
	// for it.
	std::string read(const std::string &path) {
		std::ifstream file(path, std::ios::binary);
		std::ostringstream out;
		out << file.rdbuf();
		return out.str();
	}

	// positions of every primitive of every geometry, in order
	std::vector<Vector3f> corners(const Mesh &mesh) {
		std::vector<Vector3f> ret;
		for(const MeshGeometry *geometry : mesh.getGeometries()) {
			const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
			const MeshIndices *indices = position->getIndices();
			// Goes through the indices, so a vertex shared by several faces appears once for each:
			// a box of 6 quadrilaterals gives 24 entries, not 8.
			for(uint32_t i = 0; i < indices->getSize(); i++) ret.push_back(position->get<Vector3f>(indices->get(i)));
		}
		return ret;
	}

} // namespace

TEST(MeshStreamFBX7, Samples) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	struct Case {
		const char *name;
		Counts counts;
	};
	// triangles after triangulation; quadrilaterals of all-quadrilateral geometries stay.
	// huesitos has 9 clusters, one without vertices, which makes no joint.
	const Case cases[] = {
		{ "box.fbx", { 1, 1, 12, 0, 0, 0, 0, 0 } },
		{ "spider.fbx", { 21, 19, 1368, 0, 0, 0, 1, 1 } },
		{ "huesitos.fbx", { 15, 1, 120, 0, 8, 1, 1, 1 } },
		{ "animation_with_skeleton.fbx", { 20, 1, 0, 1056, 14, 1, 1, 1 } },
		{ "global_settings.fbx", { 6, 2, 1340, 6, 0, 0, 2, 2 } },
		{ "boxWithCompressedCTypeArray.FBX", { 1, 1, 0, 6, 0, 0, 0, 0 } },
		{ "boxWithUncompressedCTypeArray.FBX", { 1, 1, 0, 6, 0, 0, 0, 0 } },
		{ "embedded_ascii/box.FBX", { 1, 1, 0, 6, 0, 0, 0, 0 } },
		{ "embedded_ascii/box_embedded_texture_fragmented.fbx", { 1, 1, 0, 6, 0, 0, 0, 0 } },
		{ "cubes_with_names.fbx", { 4, 4, 0, 210, 0, 0, 0, 0 } },
		{ "cubes_nonames.fbx", { 4, 4, 0, 210, 0, 0, 0, 0 } },
		{ "cubes_with_mirroring_and_pivot.fbx", { 4, 4, 0, 210, 0, 0, 0, 0 } },
		{ "maxPbrMaterial_metalRough.fbx", { 1, 1, 0, 6, 0, 0, 0, 0 } },
		{ "maxPbrMaterial_specGloss.fbx", { 1, 1, 0, 6, 0, 0, 0, 0 } },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		// A failed load ends the whole test, while the EXPECT lines below let the remaining counts
		// and samples run.
		ASSERT_TRUE(mesh.load((dir + c.name).c_str())) << c.name;
		Counts n = count(mesh);
		EXPECT_EQ(n.nodes, c.counts.nodes) << c.name;
		EXPECT_EQ(n.geometries, c.counts.geometries) << c.name;
		// The two kinds are compared apart because one file can hold both: global_settings.fbx has
		// 1340 triangles and 6 quadrilaterals in its two geometries.
		EXPECT_EQ(n.triangles, c.counts.triangles) << c.name;
		EXPECT_EQ(n.quadrilaterals, c.counts.quadrilaterals) << c.name;
		EXPECT_EQ(n.joints, c.counts.joints) << c.name;
		EXPECT_EQ(n.animations, c.counts.animations) << c.name;
		EXPECT_EQ(n.cameras, c.counts.cameras) << c.name;
		EXPECT_EQ(n.lights, c.counts.lights) << c.name;
		for(const MeshGeometry *geometry : mesh.getGeometries()) EXPECT_TRUE(geometry->validate()) << c.name;
	}
}

TEST(MeshStreamFBX7, SampleDetails) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	// basis from the settings: front +Z, right +X, up +Y
	Mesh settings;
	ASSERT_TRUE(settings.load((dir + "global_settings.fbx").c_str()));
	EXPECT_EQ(settings.getFrontAxis(), Mesh::AxisPZ);
	EXPECT_EQ(settings.getRightAxis(), Mesh::AxisPX);
	EXPECT_EQ(settings.getUpAxis(), Mesh::AxisPY);

	// compressed and raw arrays give the same geometry
	Mesh compressed, raw;
	ASSERT_TRUE(compressed.load((dir + "boxWithCompressedCTypeArray.FBX").c_str()));
	ASSERT_TRUE(raw.load((dir + "boxWithUncompressedCTypeArray.FBX").c_str()));
	std::vector<Vector3f> a = corners(compressed), b = corners(raw);
	// 6 quadrilaterals of 4 corners; without the fixed size two empty lists would pass as equal.
	ASSERT_EQ(a.size(), 24u);
	EXPECT_TRUE(a == b);

	// the fragmented base64 content becomes one blob named after the stream
	Mesh texture;
	ASSERT_TRUE(texture.load((dir + "embedded_ascii/box_embedded_texture_fragmented.fbx").c_str()));
	bool found = false;
	for(const MeshMaterial *material : texture.getGeometry(0)->getMaterials()) {
		for(uint32_t i = 0; i < material->getNumParameters(); i++) {
			if(!material->hasParameterFlag(i, MeshMaterial::FlagBlob)) continue;
			found = true;
			// Stream name, colon, then the texture's file name; the folder embedded_ascii is not
			// part of it.
			EXPECT_STREQ(material->getParameterName(i).get(), "box_embedded_texture_fragmented.fbx:paper.png");
		}
	}
	// Without this a mesh with no blob parameter would pass, as the loop would have compared
	// nothing.
	EXPECT_TRUE(found);
}

TEST(MeshStreamFBX7, Registry) {
	// by the upper-case extension, and a nameless stream by its magic
	EXPECT_EQ(MeshStream::get("X.FBX", 0), &mesh_stream_fbx7);
	EXPECT_EQ(MeshStream::get("", 0x6479614Bu), &mesh_stream_fbx7);
	// Must be a new object, not the registered one, and the caller deletes it.
	MeshStream *instance = mesh_stream_fbx7.instance();
	EXPECT_NE(instance, nullptr);
	EXPECT_NE(instance, &mesh_stream_fbx7);
	delete instance;
	std::string dir = samples();
	// Returns instead of skipping, since the checks above have already run.
	if(dir.empty()) return;
	Blob blob;
	std::string bytes = read(dir + "box.fbx");
	blob.write(bytes.data(), bytes.size());
	// Writing leaves the position at the end, and loading reads from the current position.
	blob.seek(0);
	Mesh mesh;
	ASSERT_TRUE(mesh.load(blob));
	EXPECT_EQ(mesh.getNumGeometryPrimitives(), 12u);
}

TEST(MeshStreamFBX7, SamplePrefixes) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	struct Case {
		const char *name;
		size_t step;
	};
	// Step 1 tries every length of box.fbx; step 97 tries 0, 97, 194 and so on.
	for(const Case &c : { Case{ "box.fbx", 1 }, Case{ "spider.fbx", 97 }, Case{ "cubes_with_names.fbx", 97 } }) {
		std::string bytes = read(dir + c.name);
		ASSERT_FALSE(bytes.empty()) << c.name;
		Mesh whole;
		ASSERT_TRUE(NorvaneTestFbx::load(bytes, whole)) << c.name;
		// Starts with empty input and stops short of the full length, which the whole mesh above
		// covers.
		for(size_t size = 0; size < bytes.size(); size += c.step) {
			LogLines log;
			Mesh mesh;
			// Goes straight to the reader, so even a prefix too short to be recognised by its
			// magic gets there.
			if(NorvaneTestFbx::load(bytes.substr(0, size), mesh)) {
				// cut after the connections, between records: the scene is whole
				EXPECT_EQ(mesh.getNodes().size(), whole.getNodes().size()) << c.name << " " << size;
				EXPECT_EQ(mesh.getNumGeometryPrimitives(), whole.getNumGeometryPrimitives()) << c.name << " " << size;
				continue;
			}
			EXPECT_FALSE(mesh.isLoaded()) << c.name << " " << size;
			// Has to stop here when nothing was logged, because back() on an empty vector is
			// undefined.
			ASSERT_FALSE(log.lines.empty()) << c.name << " " << size;
			// rfind from position 0 matches only at the start of the line. Just the last line is
			// tested, so others may come before it.
			EXPECT_EQ(log.lines.back().rfind("MeshStreamFBX7::load(): can't ", 0), 0u) << c.name << " " << size << " " << log.lines.back();
		}
	}
}

namespace {

	// a number the peer's "assimp info -r" report prints after a label
	long peer_number(const std::string &report, const char *label) {
		// The newline ties the label to the start of a line, so the same word further along a line
		// doesn't match.
		size_t at = report.find(std::string("\n") + label);
		// No size equals -1, so a missing label fails the comparison.
		if(at == std::string::npos) return -1;
		// Skips the newline and the label, then strtol passes over the padding: "Meshes:   4"
		// gives 4.
		return strtol(report.c_str() + at + 1 + strlen(label), nullptr, 10);
	}

} // namespace

TEST(MeshStreamFBX7, SamplesAgainstPeerCounts) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	int status = 0;
	// Only the exit status matters here, so the output is discarded.
	NorvaneTest::commandOutput("assimp version >/dev/null 2>&1", &status);
	if(status != 0) GTEST_SKIP() << "no peer";
	// geometries of one primitive kind and one material: the peer's meshes and faces are ours
	for(const char *name : { "box.fbx", "spider.fbx", "animation_with_skeleton.fbx", "cubes_with_names.fbx", "cubes_with_mirroring_and_pivot.fbx", "boxWithCompressedCTypeArray.FBX" }) {
		// The leading newline lets peer_number() find a label on the very first line too.
		std::string report = "\n" + NorvaneTest::commandOutput("assimp info '" + dir + name + "' -r 2>/dev/null");
		Mesh mesh;
		ASSERT_TRUE(mesh.load((dir + name).c_str())) << name;
		EXPECT_EQ(peer_number(report, "Meshes:"), (long)mesh.getGeometries().size()) << name;
		EXPECT_EQ(peer_number(report, "Faces:"), (long)mesh.getNumGeometryPrimitives()) << name;
	}
}
