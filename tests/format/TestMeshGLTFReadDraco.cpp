// glTF reader: Draco-compressed primitives. The suite links meshtool's plug-in
// unit, whose "drc" stream (when Draco was found) decodes them: one geometry,
// its attributes named by their decimal Draco ids over one shared index buffer.
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshStream.h>


#include "TestMeshGLTFRead.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestGLTF::Builder;

namespace {

	[[maybe_unused]] const char *DracoSample = "/usr/share/assimp/models/glTF2/draco/2CylinderEngine.gltf";
	[[maybe_unused]] const char *PlainSample = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

	bool exists(const char *name) {
		struct stat info;
		return (stat(name, &info) == 0);
	}


} // namespace

struct MeshGLTFReadDraco : public NorvaneTestGLTF::Test {};

TEST_F(MeshGLTFReadDraco, RequiredWithoutStream) {
	if(!exists(DracoSample)) GTEST_SKIP() << "no " << DracoSample;
	if(MeshStream::check(String("drc"), 0)) GTEST_SKIP() << "a drc stream is registered";
	LogLines log;
	Mesh mesh;
	EXPECT_FALSE(mesh.load(DracoSample));
	EXPECT_EQ(log.lines.front(), "MeshStreamGLTF::load(): unsupported extension KHR_draco_mesh_compression\n") << log.text();
}

// a view holding another glTF file goes to the "drc" stream or nowhere,
// never back into a reader chosen by its magic
TEST_F(MeshGLTFReadDraco, NoReentry) {
	Builder inner;
	uint32_t p = inner.accessor(std::vector<float> { 0, 0, 0, 1, 0, 0, 0, 1, 0 }, "VEC3", 5126);
	inner.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + "}}]}");
	inner.scene({ 0 });
	std::vector<uint8_t> glb = inner.glb();

	Builder b;
	uint32_t position = b.accessor(std::vector<float> { 0, 0, 0, 1, 0, 0, 0, 1, 0 }, "VEC3", 5126);
	uint32_t view = b.view(glb.data(), glb.size());
	b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "},\"extensions\":{\"KHR_draco_mesh_compression\":{\"bufferView\":" +
		std::to_string(view) + ",\"attributes\":{\"POSITION\":0}}}}]}");
	b.scene({ 0 });
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	EXPECT_EQ(mesh.getNumGeometries(), 1u);
#if MESHTOOL_DRACO
	EXPECT_EQ(log.text(), "MeshStreamDRC::load(): can't get geometry type\nMeshStreamGLTF::get_geometry(): can't load extension mesh\n");
#else
	EXPECT_EQ(log.text(), "MeshStreamGLTF::get_geometry(): can't load extension mesh\n");
#endif
}

#if MESHTOOL_DRACO

TEST_F(MeshGLTFReadDraco, Decoded) {
	if(!exists(DracoSample) || !exists(PlainSample)) GTEST_SKIP() << "no " << DracoSample;
	Mesh plain;
	ASSERT_TRUE(plain.load(PlainSample));
	ASSERT_TRUE(MeshStream::check(String("drc"), 0));
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(mesh.load(DracoSample)) << log.text();
	EXPECT_EQ(mesh.getNumNodes(), plain.getNumNodes());
	EXPECT_TRUE(log.lines.empty()) << log.text();
	EXPECT_EQ(mesh.getNumGeometries(), plain.getNumGeometries());
	// the triangles its index accessors declare (the compressed model has fewer than the plain one)
	EXPECT_EQ(NorvaneTestGLTF::countTriangles(mesh), 65311u);
	for(const MeshGeometry *geometry : mesh.getGeometries()) {
		EXPECT_TRUE(geometry->validate());
		EXPECT_TRUE(geometry->hasAttribute(MeshAttribute::TypePosition));
		EXPECT_TRUE(geometry->hasAttribute(MeshAttribute::TypeNormal));
	}
}

#endif
