// OpenMesh, when found, reads the PLY samples to the same vertex and triangle counts.
#ifdef NORVANE_TEST_OPENMESH

#include <string>

// the peer's property vectors warn in gcc's inlining, not in this file's code
#if defined(__GNUC__) && !defined(__clang__)
	#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/PolyMesh_ArrayKernelT.hh>
#include <OpenMesh/Core/System/omstream.hh>

#include <NorvaneTest.h>

#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <format/stream/PelkMeshPLY.h>

using namespace Pelk;

namespace {

	TEST(MeshPLY, OpenMeshCounts) {
		const std::string samples = "/usr/share/assimp/models/PLY/";
		// the peer's remarks on header lines it skips
		omerr().disable();
		omlog().disable();
		omout().disable();
		for(const char *name : { "cube.ply", "cube_binary.ply", "cube_uv.ply", "float-color.ply", "Wuson.ply" }) {
			SCOPED_TRACE(name);
			OpenMesh::PolyMesh_ArrayKernelT<> peer;
			OpenMesh::IO::Options options;
			ASSERT_TRUE(OpenMesh::IO::read_mesh(peer, samples + name, options));
			uint32_t triangles = 0;
			for(auto face : peer.faces()) triangles += peer.valence(face) - 2;

			Mesh mesh;
			Source source;
			ASSERT_TRUE(source.open((samples + name).c_str(), true, false));
			ASSERT_TRUE(mesh_stream_ply.load(source, mesh, Mesh::FlagNone, nullptr));
			ASSERT_EQ(mesh.getNumGeometries(), 1u);
			const MeshGeometry *geometry = mesh.getGeometry(0);
			EXPECT_EQ(geometry->getAttribute(MeshAttribute::TypePosition, 0)->getSize(), (uint32_t)peer.n_vertices());
			EXPECT_EQ(geometry->getIndices(0)->getSize(), triangles * 3);
		}
	}

} // namespace

#endif
