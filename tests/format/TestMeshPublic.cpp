// Public MeshStream: mesh file formats registered from outside the library,
// reached by the library's loads and saves through handles that do not own
// the library's objects.
#include <cstring>
#include <string>

#include <NorvaneTest.h>

#include <core/NorvaneAsyncPelk.h>
#include <core/PelkBlob.h>
#include <foundation/PelkMeshNode.h>

#include "../../source/format/NorvaneMeshPelk.h"
#include <NorvaneTestLog.h>

using namespace Norvane;
using NorvaneTest::LogLines;

// the stream base is its table and the adapter's words; the mesh a handle record
static_assert(sizeof(MeshStream) == 4 * sizeof(void*));
static_assert(sizeof(Mesh) == 3 * sizeof(void*));

namespace {

	// Stored low byte first: 0x54 is T, 0x50 P, 0x55 U and 0x42 B, so a little-endian read of the
	// first four bytes of file_bytes gives this number.
	constexpr uint32_t Magic = 0x42555054;	// "TPUB"
	// The fifth byte is the node count, so a load of these bytes makes three nodes and a save of
	// three nodes must write the same five bytes.
	const uint8_t file_bytes[] = { 'T', 'P', 'U', 'B', 3 };

	// reads the magic and a node count; writes them back
	struct TestStream : public MeshStream {
		// Both extensions and the magic are registered by constructing the object and stay
		// registered for as long as it lives.
		TestStream() : MeshStream(FlagLoadSave, { "tpub", "tpub2" }, { Magic }) {}

		// Returns a plain field so that one registered object can ask for different bases between
		// saves.
		Mesh::Basis getBasis() const override { return basis; }

		// What the library passed in is recorded before any byte is read, so the fields are set
		// even when the read fails.
		bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override {
			loads++;
			last_flags = flags;
			last_pool = (async) ? async->getInternalPtr() : nullptr;
			last_mesh = mesh.getInternalPtr();
			owner = mesh.isOwnerPtr();
			uint8_t bytes[5];
			// The magic is read again here, so finding a format by magic must leave the stream at
			// its start. A short or foreign stream fails before the mesh is touched.
			if(stream.read(bytes, 5) != 5 || memcmp(bytes, "TPUB", 4) != 0) return false;
			Pelk::Mesh *m = MeshImpl::get(mesh);
			// The mesh given to the constructor takes the node, so nothing here deletes it.
			for(uint32_t i = 0; i < bytes[4]; i++) new Pelk::MeshNode(m);
			return true;
		}

		bool save(Stream &stream, const Mesh &mesh, Mesh::Flags) override {
			last_mesh = mesh.getInternalPtr();
			owner = mesh.isOwnerPtr();
			const Pelk::Mesh *m = MeshImpl::get(mesh);
			// Taken from the mesh as it arrives, so after a basis conversion this is the basis of
			// the converted copy.
			saved_basis = m->getBasis();
			// The count has one byte: 255 nodes are the limit, and 256 would be written as 0.
			uint8_t count = (uint8_t)m->getNumNodes();
			return (stream.write("TPUB", 4) == 4 && stream.write(&count, 1) == 1);
		}

		Mesh::Basis basis = Mesh::BasisUnknown;
		uint32_t loads = 0;
		Mesh::Flags last_flags = Mesh::FlagNone;
		// Kept for comparing addresses only, never read through.
		const void *last_pool = nullptr;
		const void *last_mesh = nullptr;
		// Starts true so that the checks for a non-owning handle cannot pass unless load or save
		// has run.
		bool owner = true;
		Pelk::Mesh::Basis saved_basis = Pelk::Mesh::BasisUnknown;
	};

	// a format that overrides nothing
	struct EmptyStream : public MeshStream {
		// Has an extension but no magic, so it can be reached by name only.
		EmptyStream() : MeshStream(FlagLoadSave, "tnone") {}
	};

} // namespace

TEST(MeshPublicTest, StreamLoadsAndSavesThroughTheRegistry) {
	TestStream format;
	// The extension is matched without regard to case, and the second of the two extensions counts
	// as much as the first.
	EXPECT_TRUE(MeshStream::check(String("scene.TPUB2")));
	EXPECT_TRUE(MeshStream::check(String(), Magic));
	// the built-in formats are listed beside ours
	EXPECT_NE(std::string(MeshStream::getLoadFormats().get()).find(".tpub.tpub2"), std::string::npos);
	EXPECT_NE(std::string(MeshStream::getSaveFormats().get()).find(".tpub.tpub2"), std::string::npos);
	EXPECT_STREQ(format.getClassName(), "MeshStream");
	EXPECT_STREQ(MeshStream::getClassNamePtr(), "MeshStream");

	// by magic; the handle reaches the library's mesh without owning it
	Pelk::Blob nameless(file_bytes, sizeof(file_bytes));
	Pelk::Mesh mesh;
	ASSERT_TRUE(mesh.load(nameless, Pelk::Mesh::Flag32Bit));
	EXPECT_EQ(format.last_mesh, &mesh);
	EXPECT_FALSE(format.owner);
	EXPECT_EQ(format.last_flags, Mesh::Flag32Bit);
	EXPECT_EQ(format.last_pool, nullptr);
	EXPECT_EQ(mesh.getNumNodes(), 3u);

	// by extension, with a pool
	Async async;
	ASSERT_TRUE(async.init(1));
	Pelk::Blob named(file_bytes, sizeof(file_bytes), "scene.tpub");
	// The mesh still holds three nodes from the first load. The save below writes a count of 3,
	// not 6, so a load replaces the old nodes.
	ASSERT_TRUE(mesh.load(named, Pelk::Mesh::FlagNone, AsyncImpl::get(async)));
	EXPECT_EQ(format.last_pool, async.getInternalPtr());
	EXPECT_EQ(format.loads, 2u);
	async.shutdown();

	// the public basis decides the conversion of a copy
	format.basis = Mesh::BasisZUpRight;
	// The mesh is Y up and the format wants Z up, so save must hand the format a converted copy
	// and leave this mesh as it was.
	mesh.setBasis(Pelk::Mesh::BasisYUpRight);
	Pelk::Blob saved("out.tpub");
	ASSERT_TRUE(mesh.save(saved));
	EXPECT_NE(format.last_mesh, &mesh);
	EXPECT_FALSE(format.owner);
	EXPECT_EQ(format.saved_basis, Pelk::Mesh::BasisZUpRight);
	EXPECT_EQ(mesh.getBasis(), Pelk::Mesh::BasisYUpRight);
	ASSERT_EQ(saved.getSize(), sizeof(file_bytes));
	EXPECT_EQ(memcmp(saved.getData(), file_bytes, sizeof(file_bytes)), 0);
	// With no basis wanted there is nothing to convert, and the format gets the mesh itself.
	format.basis = Mesh::BasisUnknown;
	ASSERT_TRUE(mesh.save(saved));
	EXPECT_EQ(format.last_mesh, &mesh);
}

TEST(MeshPublicTest, StreamRemovedWithItsObject) {
	{
		// The inner scope ends the object's life, which is what takes the format out of the
		// registry.
		TestStream format;
		EXPECT_TRUE(MeshStream::check(String("a.tpub")));
	}
	EXPECT_FALSE(MeshStream::check(String("a.tpub")));
	EXPECT_FALSE(MeshStream::check(String(), Magic));
	EXPECT_EQ(std::string(MeshStream::getLoadFormats().get()).find(".tpub"), std::string::npos);
	LogLines log;
	Pelk::Blob named(file_bytes, sizeof(file_bytes), "a.tpub");
	Pelk::Mesh mesh;
	EXPECT_FALSE(mesh.load(named));
	EXPECT_EQ(log.text(), "MeshStream::get(): can't find \"tpub\" mesh format\nMesh::load(): can't load \"a.tpub\" stream\n");
}

TEST(MeshPublicTest, DefaultOperationsFail) {
	// The content of the blob does not matter here, since the inherited operations only log and
	// fail.
	EmptyStream format;
	Pelk::Mesh mesh;
	Pelk::Blob named(file_bytes, sizeof(file_bytes), "scene.tnone");
	LogLines log;
	EXPECT_FALSE(mesh.load(named));
	EXPECT_EQ(log.text(), "MeshStream::load(): is called\nMesh::load(): can't load \"scene.tnone\" stream\n");
	// Cleared before each operation so that the next text holds the lines of that one alone.
	log.lines.clear();
	EXPECT_FALSE(mesh.info(named));
	EXPECT_EQ(log.text(), "MeshStream::info(): is called\nMesh::info(): can't info \"scene.tnone\" stream\n");
	log.lines.clear();
	Pelk::Blob saved("out.tnone");
	EXPECT_FALSE(mesh.save(saved));
	EXPECT_EQ(log.text(), "MeshStream::save(): is called\nMesh::save(): can't save \"out.tnone\" stream\n");
	EXPECT_EQ(saved.getSize(), 0u);
}
