// meshtool's -info printer on meshes built in code.
#include <format/NorvaneMesh.h>
#include <format/NorvaneFormat.h>

#include "MeshToolRun.h"
#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"

using namespace Norvane;

namespace {

	// a triangle at height z
	void addTriangle(MeshGeometry &geometry, float z) {
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, 3);
		for(uint32_t i = 0; i < 3; i++) {
			// The comparisons put the corners at (0, 0), (1, 0) and (0, 1), so the x and y bounds
			// are the same for each geometry and z tells them apart.
			float value[3] = { (float)(i == 1), (float)(i == 2), z };
			positions.setValue(i, value, sizeof(value));
		}
		// The name is expected twice: on the Indices line and on the line of the attribute that
		// uses the buffer.
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 3, "faces");
		indices.set(0, 0, 1, 2);
		geometry.addAttribute(positions, indices);
	}

	// two roots of the node tree and of the geometry tree; the leaf geometry
	// is the child of both geometry roots
	Mesh makeScene() {
		Mesh mesh;
		mesh.setBasis(Mesh::BasisZUpRight);
		// Creation order gives the printed numbers: root is 0, child 1 and other 2. A node added
		// before them would shift the Node and Parent numbers in the expected text.
		MeshNode root(mesh, "root");
		MeshNode child(mesh, &root, "child");
		MeshNode other(mesh, "other");
		Matrix4x3d local = Matrix4x3d::identity;
		// The translation sits in the last column, so 1, 2 and 3 come out as the fourth number of
		// the three printed rows. The root's transform isn't set, and the Global row of child is
		// expected to equal its Local row.
		local.m03 = 1.0;
		local.m13 = 2.0;
		local.m23 = 3.0;
		child.setLocalTransform(local);
		MeshGeometry lod0(mesh, "lod0");
		MeshGeometry lod1(mesh, "lod1");
		MeshGeometry leaf(mesh, "leaf");
		addTriangle(lod0, 0.0f);
		addTriangle(lod1, 1.0f);
		addTriangle(leaf, 2.0f);
		// The leaf is expected in the text once, under lod0 with both parents named, while lod1
		// still counts it in its Children.
		lod0.addChild0(leaf);
		lod1.addChild1(leaf);
		Matrix4x3f transform = Matrix4x3f::identity;
		// This matrix is expected twice, below the node that holds lod1 and below lod1 itself. The
		// bounds of lod1 stay at z 1.0, without the 0.5.
		transform.m23 = 0.5f;
		lod1.setTransform(transform);
		leaf.setVisibilityRange(1.0f, 10.0f);
		leaf.setVisibilityError(0.25f);
		child.addGeometry(lod0);
		other.addGeometry(lod1);
		MeshMaterial material(lod0, "stone");
		material.setData("rough");
		material.addParameter(MeshMaterial::TypeDiffuse, Color(0.5f, 0.25f, 1.0f, 1.0f));
		material.addParameter("roughness", 0.75f);
		material.addParameter(MeshMaterial::TypeNormal, "stone_n.png");
		MeshJoint joint(lod0, "bone");
		joint.setNode(child);
		MeshAttachment sun(root, "sun");
		sun.setType(MeshAttachment::TypeLightGlobal);
		sun.addParameter(MeshAttachment::TypeIntensity, 2.0f);
		MeshAnimation walk(mesh, "walk");
		return mesh;
	}

	// the unlevelled output of -info with the words on the meshes; memory sizes masked
	std::string info(const std::vector<Mesh> &meshes, const std::vector<const char*> &names, const std::vector<const char*> &words) {
		// The words begin at index 2, after the program and the command, and that is the start
		// passed to command_info() below. The vector is filled before data() is taken, since a
		// later insertion could move the array that run.argv points to.
		std::vector<const char*> argv = { "meshtool", "-info" };
		argv.insert(argv.end(), words.begin(), words.end());
		MeshTool::Run run;
		run.program = argv[0];
		run.argc = (uint32_t)argv.size();
		run.argv = argv.data();
		// The lists run in parallel, so names needs an entry for each mesh.
		for(size_t i = 0; i < meshes.size(); i++) {
			run.meshes.append(meshes[i]);
			run.names.append(String(names[i]));
		}
		NorvaneTest::LogLines log(Pelk::Log::Unknown);
		// EXPECT and not ASSERT, because the ASSERT macros need a function that returns void.
		EXPECT_TRUE(MeshTool::command_info(run, { "info", 2, run.argc }));
		std::string text = log.text();
		// The label is 8 characters long, and what follows it up to the next semicolon or line end
		// becomes one star: "Memory: 123;" turns into "Memory: *;". Stepping by 9 passes the label
		// and the star.
		for(size_t pos = 0; (pos = text.find("Memory: ", pos)) != std::string::npos; pos += 9) {
			size_t end = text.find_first_of(";\n", pos);
			text.replace(pos + 8, end - pos - 8, "*");
		}
		return text;
	}

} // namespace

TEST(MeshtoolInfo, All) {
	// A Bounds line reads minimum - maximum | centre - radius. For corners within 0 to 1 the
	// centre is 0.5 0.5 and the radius sqrt(0.25 + 0.25) = 0.707107.
	std::string expected =
		"test.mesh: Basis: ZUpRight; Nodes: 3; Geometries: 3; Animations: 1; Memory: *\n"
		"Node 0 \"root\": Children: 1; Attachment LightGlobal \"sun\"\n"
		" Node 1 \"child\": Parent: 0; Geometry 0 \"lod0\"\n"
		"  Local: 1.000000 0.000000 0.000000 1.000000 | 0.000000 1.000000 0.000000 2.000000 | 0.000000 0.000000 1.000000 3.000000\n"
		"  Global: 1.000000 0.000000 0.000000 1.000000 | 0.000000 1.000000 0.000000 2.000000 | 0.000000 0.000000 1.000000 3.000000\n"
		"Node 2 \"other\": Geometry 1 \"lod1\"\n"
		" Geometry: 1.000000 0.000000 0.000000 0.000000 | 0.000000 1.000000 0.000000 0.000000 | 0.000000 0.000000 1.000000 0.500000\n"
		"Geometry 0 \"lod0\": Children: 1; Attributes: 1; Indices: 1; Joints: 1; Materials: 1; Optimized\n"
		" Attribute 0 Position RGBf32: Size: 3; Memory: *; Indices: 0 \"faces\"\n"
		" Indices 0 Triangle Ru16 \"faces\": Size: 3; Memory: *; Direct\n"
		" Bounds: 0.000000 0.000000 0.000000 - 1.000000 1.000000 0.000000 | 0.500000 0.500000 0.000000 - 0.707107\n"
		" Geometry 2 \"leaf\": Parent0: 0; Parent1: 1; Attributes: 1; Indices: 1; Optimized\n"
		"  Attribute 0 Position RGBf32: Size: 3; Memory: *; Indices: 0 \"faces\"\n"
		"  Indices 0 Triangle Ru16 \"faces\": Size: 3; Memory: *; Direct\n"
		"  Bounds: 0.000000 0.000000 2.000000 - 1.000000 1.000000 2.000000 | 0.500000 0.500000 2.000000 - 0.707107\n"
		"  Range: 1.000000 - 10.000000\n"
		"  Error: 0.250000\n"
		"Geometry 1 \"lod1\": Children: 1; Attributes: 1; Indices: 1; Optimized\n"
		" Attribute 0 Position RGBf32: Size: 3; Memory: *; Indices: 0 \"faces\"\n"
		" Indices 0 Triangle Ru16 \"faces\": Size: 3; Memory: *; Direct\n"
		" Bounds: 0.000000 0.000000 1.000000 - 1.000000 1.000000 1.000000 | 0.500000 0.500000 1.000000 - 0.707107\n"
		" Transform: 1.000000 0.000000 0.000000 0.000000 | 0.000000 1.000000 0.000000 0.000000 | 0.000000 0.000000 1.000000 0.500000\n"
		"Geometry 0 \"lod0\": Materials: 1\n"
		" Material 0 \"stone\":\n"
		"  Data: rough\n"
		"  diffuse Color: 0.500000 0.250000 1.000000 1.000000\n"
		"  roughness Scalarf32: 0.750000\n"
		"  normal Name: stone_n.png\n"
		// an animation without keys has the empty range
		"Animation 0 \"walk\": Range: 340282346638528859811704183484516925440.000000 - -340282346638528859811704183484516925440.000000; Memory: *\n"
		"Geometry 0 \"lod0\": Joints: 1\n"
		" Joint 0 \"bone\": Node \"child\" 1:\n"
		"Node 0 \"root\": Attachments: 1\n"
		" Attachment 0 LightGlobal \"sun\":\n"
		"  intensity Scalarf32: 2.000000\n";
	Mesh mesh = makeScene();
	// The expected text holds global transforms and bounds, so both are created before the printer
	// runs.
	mesh.createGlobalTransforms();
	for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) ASSERT_TRUE(mesh.getGeometry(i).createBounds(true));
	EXPECT_EQ(info({ mesh }, { "dir/test.mesh" }, { "all" }), expected);
}

// blank lines come between meshes only when a word other than transform was given
TEST(MeshtoolInfo, SummaryAndBlankLines) {
	Mesh grid = MeshtoolTest::makeGrid("grid", 1);
	Mesh empty;
	std::string grid_line = "a.obj: Basis: Unknown; Nodes: 1; Geometries: 1; Memory: *\n";
	std::string empty_line = "null: Basis: Unknown; Memory: *\n";
	// Without words each mesh gives its summary line alone, and the empty mesh shows no Nodes or
	// Geometries count instead of a zero.
	EXPECT_EQ(info({ grid, empty }, { "dir/a.obj", "" }, {}), grid_line + empty_line);
	std::string transforms = info({ grid, empty }, { "a.obj", "" }, { "tr" });
	EXPECT_EQ(transforms, grid_line + "Node 0 \"root\": Geometry 0 \"grid\"\n" + empty_line);
	// Both words print the same node line for this grid, so the blank line is the one difference.
	// It stands between the meshes and doesn't follow the last.
	std::string nodes = info({ grid, empty }, { "a.obj", "" }, { "no" });
	EXPECT_EQ(nodes, grid_line + "Node 0 \"root\": Geometry 0 \"grid\"\n\n" + empty_line);
}
