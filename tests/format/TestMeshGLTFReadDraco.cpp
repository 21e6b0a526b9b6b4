// glTF reader: Draco-compressed primitives. A test stream on the Draco
// library (when found) stands in for the "drc" stream: one geometry, its
// attributes named by their decimal Draco ids over one shared index buffer.
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshStream.h>

#ifdef NORVANE_TEST_DRACO
	#include <draco/compression/decode.h>
#endif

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

#ifdef NORVANE_TEST_DRACO

	struct DracoStream : public MeshStream {
		DracoStream() : MeshStream(FlagLoad, "drc", 0x43415244u) {}

		bool load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) override {
			loads++;
			std::vector<char> data(stream.getSize() - stream.tell());
			if(stream.read(data.data(), data.size()) != data.size()) return false;
			draco::DecoderBuffer buffer;
			buffer.Init(data.data(), data.size());
			draco::Decoder decoder;
			auto result = decoder.DecodeMeshFromBuffer(&buffer);
			if(!result.ok()) return false;
			const draco::Mesh &source = *result.value();
			MeshGeometry *geometry = new MeshGeometry(&mesh, "draco");
			MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu32, source.num_faces() * 3);
			for(draco::FaceIndex f(0); f < source.num_faces(); ++f) {
				const draco::Mesh::Face &face = source.face(f);
				indices->set(f.value() * 3, face[0].value(), face[1].value(), face[2].value());
			}
			geometry->addIndices(indices);
			static const Pelk::Format formats[] = { FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 };
			for(int32_t i = 0; i < source.num_attributes(); i++) {
				const draco::PointAttribute *a = source.attribute(i);
				uint32_t components = (uint32_t)a->num_components();
				if(components < 1 || components > 4) continue;
				MeshAttribute *attribute = new MeshAttribute(MeshAttribute::TypeUnknown, formats[components - 1], source.num_points(), String::format("%u", a->unique_id()).get());
				for(draco::PointIndex p(0); p < source.num_points(); ++p) {
					float value[4] = {};
					a->ConvertValue<float>(a->mapped_index(p), (int8_t)components, value);
					attribute->setValue(p.value(), value, components * sizeof(float));
				}
				geometry->addAttribute(attribute, indices);
			}
			return true;
		}

		uint32_t loads = 0;
	};

#endif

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
	EXPECT_EQ(log.text(), "MeshStreamGLTF::get_geometry(): can't load extension mesh\n");
}

#ifdef NORVANE_TEST_DRACO

TEST_F(MeshGLTFReadDraco, Decoded) {
	if(!exists(DracoSample) || !exists(PlainSample)) GTEST_SKIP() << "no " << DracoSample;
	Mesh plain;
	ASSERT_TRUE(plain.load(PlainSample));
	DracoStream stream;
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(mesh.load(DracoSample)) << log.text();
	EXPECT_GT(stream.loads, 0u);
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
