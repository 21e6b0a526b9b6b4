// Gmsh plug-in stream: meshio's 2.2 ASCII and 4.1 binary files, hand-written
// broken files, and what the writer saves read back by meshio.
#include <fstream>
#include <string>
#include <vector>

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

	// Binary mode keeps the raw section bytes unchanged. A file that can't be opened gives an
	// empty string and no failure here, so the caller's own expectations have to catch it.
	std::string readText(const std::string &name) {
		std::ifstream file(name, std::ios::binary);
		return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	}

	// Goes straight to the plug-in, so no file name or registration takes part; the tests that
	// call mesh.load() with a path cover that way in.
	bool load(Mesh &mesh, const std::string &bytes) {
		Blob blob((const uint8_t*)bytes.data(), bytes.size());
		return MeshTool::plugin_msh.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

	// EXPECT_TRUE and not ASSERT_TRUE, because an ASSERT returns from the function without a
	// value, which doesn't compile in one that returns a string. After a failed save the caller
	// still goes on with what the blob holds.
	std::string save(const Mesh &mesh) {
		Blob blob;
		EXPECT_TRUE(MeshTool::plugin_msh.save(blob, mesh, Mesh::FlagNone));
		return std::string((const char*)blob.getData(), blob.getSize());
	}

	// The values come out flat, without primitive boundaries: two triangles give six numbers, two
	// lines four.
	std::vector<uint32_t> values(const MeshIndices &indices) {
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < indices.getSize(); i++) ret.push_back(indices.get(i));
		return ret;
	}

	// the geometry of a triangle at (x, 0, 0), (x + 1, 0, 0), (x, 1, 0)
	void addTriangle(Mesh &mesh, float x) {
		MeshGeometry geometry(mesh, "triangle");
		MeshAttribute position(MeshAttribute::TypePosition, FormatRGBf32, 3);
		const float data[9] = { x, 0, 0, x + 1, 0, 0, x, 1, 0 };
		position.setData(data);
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 3);
		// The first 0 is the place to write, the other three are the corners. They are local to
		// this geometry, so every triangle added uses 0, 1, 2 again and the writer has to shift
		// them.
		indices.set(0, 0, 1, 2);
		geometry.addAttribute(position, indices);
	}

	// Version 2.2, then 0 for ASCII and 8 for the size of a double. It is also the whole expected
	// output for a mesh with nothing to save.
	const char *Header22 = "$MeshFormat\n2.2 0 8\n$EndMeshFormat\n";

	// a 4.1 binary file: the format block, then the raw section bodies
	std::string binary41(const std::string &nodes, const std::string &elements) {
		// The 1 marks a binary file and the 8 gives the width of its sizes and tags, which is why
		// the sections below use uint64_t for them.
		std::string ret = "$MeshFormat\n4.1 1 8\n";
		// The integer 1 in little-endian order tells a reader the byte order. The explicit length
		// of 4 is needed: built from the literal alone, the string would stop at the first zero
		// byte.
		ret += std::string("\x01\0\0\0", 4) + "\n$EndMeshFormat\n";
		ret += "$Nodes\n" + nodes + "\n$EndNodes\n";
		// An empty argument leaves the section out altogether, so the cases about broken nodes
		// have nothing after them that could fail instead.
		if(elements.size()) ret += "$Elements\n" + elements + "\n$EndElements\n";
		return ret;
	}

	// Appends the values in the host's own byte order, so the host has to be little-endian to
	// agree with the marker in binary41(). The type is spelled out at each call because it sets
	// the width: a 1 takes 8 bytes as uint64_t and 4 as uint32_t.
	template <class Type> std::string bytes(std::initializer_list<Type> list) {
		std::string ret;
		for(Type value : list) ret.append((const char*)&value, sizeof(value));
		return ret;
	}

	// one block of the three unit-axis nodes
	std::string nodes41() {
		// The section header: one block, three nodes, smallest tag 1, largest tag 3.
		std::string ret = bytes<uint64_t>({ 1, 3, 1, 3 });
		// The block header has mixed widths: dimension, entity and the parametric flag are 32-bit,
		// the node count after them is 64-bit.
		ret += bytes<uint32_t>({ 2, 1, 0 }) + bytes<uint64_t>({ 3 });
		// In 4.1 all tags of a block come first and all coordinates follow, unlike 2.2, where each
		// line holds a tag with its position.
		ret += bytes<uint64_t>({ 1, 2, 3 });
		ret += bytes<double>({ 0, 0, 0, 1, 0, 0, 0, 1, 0 });
		return ret;
	}

} // namespace

TEST(PluginGMSH, Registered) {
	EXPECT_NE(std::string(MeshStream::getLoadFormats().get()).find(".msh"), std::string::npos);
	EXPECT_NE(std::string(MeshStream::getSaveFormats().get()).find(".msh"), std::string::npos);
}

// the physical names are skipped; the second and third nodes swap both ways
TEST(PluginGMSH, TetrahedronRoundTrip) {
	Mesh mesh;
	ASSERT_TRUE(mesh.load(fixture("tet22.msh").c_str()));
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	MeshGeometry geometry = mesh.getGeometry(0);
	ASSERT_EQ(geometry.getNumIndices(), 1u);
	MeshIndices indices = geometry.getIndices(0u);
	EXPECT_EQ(indices.getType(), MeshIndices::TypeTetrahedron);
	// The file's node numbers start at 1. Nodes 1 2 3 4 become 0 1 2 3, and the swap makes that 0
	// 2 1 3.
	EXPECT_EQ(values(indices), (std::vector<uint32_t> { 0, 2, 1, 3 }));
	MeshAttribute position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
	ASSERT_EQ(position.getSize(), 4u);
	float p[3];
	position.getValue(3, p, sizeof(p));
	EXPECT_EQ(p[2], 1.0f);

	std::string text = save(mesh);
	// Saving swaps back and adds one, so 0 2 1 3 is written as 1 2 3 4. Checking the text as well
	// as the reloaded mesh matters: a reader and a writer that both forgot the swap would still
	// agree with each other.
	EXPECT_NE(text.find("$Elements\n1\n1 4 2 0 0 1 2 3 4\n$EndElements\n"), std::string::npos) << text;
	Mesh again;
	ASSERT_TRUE(load(again, text));
	EXPECT_EQ(values(again.getGeometry(0).getIndices(0u)), (std::vector<uint32_t> { 0, 2, 1, 3 }));
}

// triangles and lines: one geometry, the positions bound to the triangles
TEST(PluginGMSH, Binary41) {
	Mesh mesh;
	// The captured log is only printed when the load fails; nothing here requires it to be empty.
	LogLines log(Pelk::Log::Warning);
	ASSERT_TRUE(mesh.load(fixture("mixed41.msh").c_str())) << log.text();
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	MeshGeometry geometry = mesh.getGeometry(0);
	ASSERT_EQ(geometry.getNumIndices(), 2u);
	MeshIndices lines = geometry.getIndices(MeshIndices::TypeLine);
	MeshIndices triangles = geometry.getIndices(MeshIndices::TypeTriangle);
	EXPECT_EQ(values(lines), (std::vector<uint32_t> { 0, 1, 1, 3 }));
	EXPECT_EQ(values(triangles), (std::vector<uint32_t> { 0, 1, 2, 0, 2, 3 }));
	ASSERT_EQ(geometry.getNumAttributes(), 1u);
	MeshAttribute position = geometry.getAttribute(0u);
	EXPECT_TRUE(position.getIndices() == triangles);
	float p[3];
	position.getValue(2, p, sizeof(p));
	EXPECT_EQ(p[1], 1.0f);
}

TEST(PluginGMSH, LoadErrors) {
	struct Case {
		std::string text;
		const char *error;
	};
	// One more than 2^32. Less one for the zero-based index it is 4294967296, whose low 32 bits
	// are 0, so a reader that narrowed it before the range check would take it for the valid first
	// node.
	const uint64_t Big = (1ull << 32) + 1;
	// Node tag 0 less one wraps to 18446744073709551615, and tag 2 in a file of one node is index
	// 1, just past the end. The two files that promise 2 nodes differ in what is left: 8 bytes are
	// too few for the count, while 19 bytes pass that check and the second node then meets the end
	// of the file.
	const Case cases[] = {
		{ readText(fixture("mixed41_ascii.msh")), "unknown version 41 0\n" },
		{ readText(fixture("mixed22_binary.msh")), "unknown version 22 1\n" },
		{ readText(fixture("mixed41_size4.msh")), "unknown nodes data 1 4\n" },
		{ std::string(Header22) + "$Nodes\n1\n0 0 0 0\n$EndNodes\n", "invalid index 18446744073709551615\n" },
		{ std::string(Header22) + "$Nodes\n1\n2 0 0 0\n$EndNodes\n", "invalid index 1\n" },
		{ std::string(Header22) + "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n$Elements\n1\n1 2 0 1 2 4294967297\n$EndElements\n", "invalid index 4294967296\n" },
		{ std::string(Header22) + "$Nodes\n3\n1 0 0 0\n2 1 0 0\n3 0 1 0\n$EndNodes\n$Elements\n1\n1 9 0 1 2 3\n$EndElements\n", "unknown element type 9\n" },
		{ std::string(Header22) + "$Nodes\n1\n1 0 0\n$EndNodes\n", "invalid line \"1 0 0\"\n" },
		// counts the rest of the file cannot hold
		{ std::string(Header22) + "$Nodes\n100000000\n1 0 0 0\n", "invalid nodes count 100000000\n" },
		{ std::string(Header22) + "$Nodes\n4294967296\n", "invalid nodes count 4294967296\n" },
		{ std::string(Header22) + "$Nodes\n1\n1 0 0 0\n$EndNodes\n$Elements\n99\n1 1 0 1 1\n", "invalid elements count 99\n" },
		{ std::string(Header22) + "$Nodes\n2\n1 0 0 0\n", "invalid nodes count 2\n" },
		{ std::string(Header22) + "$Nodes\n2\n1 0.0000000000 0 0\n", "unexpected end of file\n" },
		{ binary41(bytes<uint64_t>({ 1, 1ull << 40, 1, 1 }), ""), "invalid nodes count 1099511627776\n" },
		{ binary41(bytes<uint64_t>({ 1, 1, 1, 1 }) + bytes<uint32_t>({ 2, 1, 0 }) + bytes<uint64_t>({ 1ull << 30 }) + std::string(32, '\0'), ""), "can't read 1073741824 nodes\n" },
		{ binary41(bytes<uint64_t>({ 1, 1, 1, 1 }) + bytes<uint32_t>({ 2, 1, 0 }) + bytes<uint64_t>({ 1, Big }) + bytes<double>({ 0, 0, 0 }), ""), "invalid index 4294967296\n" },
		{ binary41(nodes41(), bytes<uint64_t>({ 1, 1, 1, 1 }) + bytes<uint32_t>({ 2, 1, 2 }) + bytes<uint64_t>({ 1, 1, 1, 2, Big })), "invalid index 4294967296\n" },
		{ binary41(nodes41(), bytes<uint64_t>({ 1, 1, 1, 1 }) + bytes<uint32_t>({ 2, 1, 2 }) + bytes<uint64_t>({ 1, 1, 1 })), "can't read 1 elements\n" },
		{ binary41(nodes41(), bytes<uint64_t>({ 1, 1, 1, 1 }) + bytes<uint32_t>({ 2, 1, 7 }) + bytes<uint64_t>({ 1, 1, 1, 2, 3 })), "unknown element type 7\n" },
		{ "hello\n", "unknown line \"hello\" in \"\" section\n" },
	};
	for(const Case &c : cases) {
		LogLines log;
		Mesh mesh;
		EXPECT_FALSE(load(mesh, c.text)) << c.error;
		// The whole log is compared, so the loader has to stop at its first error and report it
		// once.
		EXPECT_EQ(log.text(), std::string("MeshStreamGMSH::load(): ") + c.error);
		// Holds also for the cases where the nodes were read without trouble and only the elements
		// are bad: a failed load adds nothing to the mesh.
		EXPECT_EQ(mesh.getNumGeometries(), 0u) << c.error;
	}
}

// the binary elements of the three nodes, with a missing end marker at the end
TEST(PluginGMSH, Binary41Elements) {
	// In the last list the first 1 is the number of elements in the block, the second the
	// element's tag, and 3 2 1 are its nodes. They load as 2 1 0, which also shows that the order
	// of the file is kept.
	std::string text = binary41(nodes41(), bytes<uint64_t>({ 1, 1, 1, 1 }) + bytes<uint32_t>({ 2, 1, 2 }) + bytes<uint64_t>({ 1, 1, 3, 2, 1 }));
	// Cuts the 14 bytes after the body, so the file ends with the last byte of the last node
	// number.
	text.resize(text.size() - strlen("\n$EndElements\n"));
	Mesh mesh;
	ASSERT_TRUE(load(mesh, text));
	EXPECT_EQ(values(mesh.getGeometry(0).getIndices(0u)), (std::vector<uint32_t> { 2, 1, 0 }));
}

// a file without nodes has elements no position can serve
TEST(PluginGMSH, WithoutNodes) {
	// Node 1 is index 0, which is already out of range when there are no nodes.
	LogLines log;
	Mesh mesh;
	EXPECT_FALSE(load(mesh, std::string(Header22) + "$Elements\n1\n1 2 0 1 2 3\n$EndElements\n"));
	EXPECT_EQ(log.text(), "MeshStreamGMSH::load(): invalid index 0\n");
}

TEST(PluginGMSH, SaveTwoGeometries) {
	Mesh mesh;
	addTriangle(mesh, 0.0f);
	addTriangle(mesh, 5.0f);
	std::string text = save(mesh);
	// Both geometries use corners 0 1 2. The second one's are shifted by the three nodes written
	// before it and become 4 5 6, and the element numbers run on from 1 to 2.
	EXPECT_EQ(text, std::string(Header22) +
		"$Nodes\n6\n1 0.000000 0.000000 0.000000\n2 1.000000 0.000000 0.000000\n3 0.000000 1.000000 0.000000\n"
		"4 5.000000 0.000000 0.000000\n5 6.000000 0.000000 0.000000\n6 5.000000 1.000000 0.000000\n$EndNodes\n"
		"$Elements\n2\n1 2 2 0 0 1 2 3\n2 2 2 0 0 4 5 6\n$EndElements\n");
	Mesh empty;
	MeshGeometry geometry(empty, "no positions");
	EXPECT_EQ(save(empty), Header22);
}

// what we save, read by meshio: the same counts
TEST(PluginGMSH, MeshioReadsSaved) {
	// The echo runs only when the import worked. The probe names the same interpreter by full path
	// as the real call below, so a different python3 in PATH can't mislead it.
	if(NorvaneTest::commandOutput("/usr/bin/python3 -c 'import meshio' 2>/dev/null && echo yes") != "yes\n") GTEST_SKIP() << "no meshio";
	Mesh mesh;
	ASSERT_TRUE(mesh.load(fixture("mixed41.msh").c_str()));
	// The fixture gives 4 points, 2 lines and 2 triangles; this one adds 3 points and a triangle,
	// which makes the 7, 2 and 3 expected at the end.
	addTriangle(mesh, 2.0f);
	TempDirectory::Directory directory;
	std::string name = directory.path("out.msh");
	ASSERT_TRUE(mesh.save(name.c_str()));
	// The script is passed to the shell in double quotes, so it may use only single quotes itself.
	std::string script = "import meshio; m = meshio.read('" + name + "'); print(len(m.points), ' '.join(f'{c.type}:{len(c.data)}' for c in m.cells))";
	int status = 0;
	std::string output = NorvaneTest::commandOutput("/usr/bin/python3 -c \"" + script + "\" 2>&1", &status);
	EXPECT_EQ(status, 0) << output;
	// the last line: meshio may warn before it
	ASSERT_GE(output.size(), 20u);
	EXPECT_EQ(output.substr(output.size() - 20), "7 line:2 triangle:3\n") << output;
}
