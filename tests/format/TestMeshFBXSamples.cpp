// The FBX samples of the peer's test models through the FBX mesh stream.
#include <cstdio>
#include <string>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkFile.h>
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
				if(position == nullptr || position->getIndices() != indices) continue;
				if(indices->isTriangle()) ret.triangles += indices->getSize() / 3;
				else ret.quadrilaterals += indices->getSize() / 4;
			}
		}
		for(const MeshNode *node : mesh.getNodes()) {
			for(const MeshAttachment *attachment : node->getAttachments()) {
				if(attachment->getType() == MeshAttachment::TypeCameraPerspective) ret.cameras++;
				else ret.lights++;
			}
		}
		return ret;
	}

} // namespace

TEST(MeshStreamFBX7, SampleCounts) {
	std::string dir = samples();
	if(dir.empty()) GTEST_SKIP() << "no sample files";
	for(const char *name : { "box.fbx", "spider.fbx", "huesitos.fbx", "animation_with_skeleton.fbx", "cubes_with_names.fbx", "cubes_nonames.fbx", "cubes_with_mirroring_and_pivot.fbx", "maxPbrMaterial_metalRough.fbx", "maxPbrMaterial_specGloss.fbx", "global_settings.fbx", "boxWithCompressedCTypeArray.FBX", "embedded_ascii/box.FBX", "embedded_ascii/box_embedded_texture_fragmented.fbx", "phong_cube.fbx", "close_to_identity_transforms.fbx", "cubes_with_outofrange_float.fbx", "box_orphant_embedded_texture.fbx" }) {
		LogLines log;
		Mesh mesh;
		bool ok = mesh.load((dir + name).c_str());
		Counts c = count(mesh);
		printf("%s %d nodes %u geometries %u tri %zu quad %zu joints %u anim %u cam %u light %u basis %s log %s\n", name, ok, c.nodes, c.geometries, c.triangles, c.quadrilaterals, c.joints, c.animations, c.cameras, c.lights, mesh.getBasisName().get(), log.text().c_str());
	}
}
