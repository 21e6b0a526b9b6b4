// meshtool's editing commands: basis, create, convert, primitive types,
// remove, merge, combine, geometry extraction, naming, transforms and bounds.
#include <algorithm>
#include <cmath>

#include <format/NorvaneImage.h>
#include <math/NorvaneMatrix.h>

#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "TempDirectory.h"

using namespace MeshtoolTest;
using namespace Norvane;

namespace {

	// the timing messages of the commands, without the loads and saves
	std::vector<std::string> messages(const ToolRun &tool) {
		std::vector<std::string> ret;
		// The qualified name is needed, as this function hides the one in MeshtoolTest that takes
		// the text.
		for(const std::string &message : MeshtoolTest::messages(tool.verbose())) {
			if(message != "load mesh" && message != "save mesh") ret.push_back(message);
		}
		return ret;
	}

	// Tests fill this by position, as in Options{ 2.0f } for the offset, so the order of the
	// members is part of its use and new ones belong at the end.
	struct Options {
		float x = 0.0f;           // offset of the quad along x
		bool node = true;         // a root node holds the geometry
		bool texcoords = true;    // texcoords on their own index buffer, one seam
		bool material = true;     // "diffuse" and "metallic" image parameters
		bool joint = false;
		bool animation = false;
		const char *geometry = "quad";
		Mesh::Basis basis = Mesh::BasisYUpRight;
	};

	// a 2x2 image: red, green / blue, white (rows top to bottom)
	Image makeImage(bool gray) {
		Image image;
		image.create(Image::Type2D, gray ? FormatRu8n : FormatRGBAu8n, Size(2, 2));
		static const uint8_t rgba[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
		static const uint8_t r[4] = { 10, 20, 30, 40 };
		memcpy(image.getData(), gray ? r : rgba, gray ? 4 : 16);
		return image;
	}

	// one unit quad in z = 0 as two triangles; normals share the position buffer
	Mesh makeQuad(const char *name, const Options &options = Options()) {
		Mesh mesh;
		mesh.setName(name);
		mesh.setBasis(options.basis);
		MeshGeometry geometry(mesh, options.geometry);
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, 4);
		MeshAttribute normals(MeshAttribute::TypeNormal, FormatRGBf32, 4);
		for(uint32_t i = 0; i < 4; i++) {
			// The bits of i give the corner: 0 is (0, 0), 1 is (1, 0), 2 is (0, 1) and 3 is (1,
			// 1), moved along x by the offset.
			float p[3] = { options.x + (float)(i & 1), (float)(i >> 1), 0.0f }, n[3] = { 0.0f, 0.0f, 1.0f };
			positions.setValue(i, p, sizeof(p));
			normals.setValue(i, n, sizeof(n));
		}
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32, 6);
		// The second triangle starts at the corner where the first one ends and closes at corner
		// 0, the form (a b c) (c d a) that -quad can join.
		indices.set(0, 0, 1, 3);
		indices.set(3, 3, 2, 0);
		geometry.addAttribute(positions, indices);
		// Normals get the same indices as the positions, so the geometry counts one buffer for
		// both; Remove and Convert check for that.
		normals.setIndices(indices);
		geometry.addAttribute(normals);
		if(options.texcoords) {
			// the last corner gives position 0 another texcoord: a seam
			MeshAttribute texcoords(MeshAttribute::TypeTexCoord, FormatRGf32, 5);
			// The values are pixel centres of the 2x2 image, with v running upward: (0.25, 0.75)
			// lies in the top row on red, (0.25, 0.25) in the bottom row on blue.
			static const float uv[5][2] = { { 0.25f, 0.75f }, { 0.75f, 0.75f }, { 0.25f, 0.25f }, { 0.75f, 0.25f }, { 0.75f, 0.75f } };
			for(uint32_t i = 0; i < 5; i++) texcoords.setValue(i, uv[i], sizeof(uv[i]));
			MeshIndices texcoord_indices(MeshIndices::TypeTriangle, FormatRu32, 6);
			texcoord_indices.set(0, 0, 1, 3);
			// Corner 4 takes the place of corner 0 used by the positions, so these triangles (0 1
			// 3) (3 2 4) do not close.
			texcoord_indices.set(3, 3, 2, 4);
			geometry.addAttribute(texcoords, texcoord_indices);
		}
		if(options.material) {
			MeshMaterial material(geometry, "material");
			material.addParameter(MeshMaterial::TypeDiffuse, makeImage(false));
			material.addParameter(MeshMaterial::TypeMetallic, makeImage(true));
		}
		// joint and animation are looked at inside this branch, so they have no effect without the
		// node.
		if(options.node) {
			MeshNode node(mesh, "root");
			node.addGeometry(geometry);
			if(options.joint) {
				MeshJoint joint(geometry, "joint");
				joint.setNode(node);
				joint.setITransform(Matrix4x3f::identity);
				MeshAttribute weights(MeshAttribute::TypeWeights, FormatRGBAf32, 4);
				weights.setIndices(indices);
				geometry.addAttribute(weights);
			}
			if(options.animation) {
				MeshAnimation animation(mesh, "walk");
				animation.setNumTransforms(1);
				animation.setTranslate(0.0, 0, Vector3d(0.0, 2.0, 0.0));
				animation.setTranslate(1.0, 0, Vector3d(0.0, 4.0, 0.0));
			}
		}
		return mesh;
	}

	Maker quads(const Options &options = Options()) {
		// options is captured by value, because the returned Maker is used after this function has
		// ended.
		return [options](const std::string &name) { return makeQuad(name.c_str(), options); };
	}

	Vector3f position(const MeshGeometry &geometry, uint32_t index, MeshAttribute::Type type = MeshAttribute::TypePosition) {
		Vector3f ret(0.0f);
		// index counts the stored values, not the corners that the index buffer walks. The
		// attribute must hold three 32-bit floats per value, which is what ret takes.
		geometry.getAttribute(type, 0).getValue(index, &ret, sizeof(ret));
		return ret;
	}

	void expectNear(const Vector3f &v, float x, float y, float z) {
		EXPECT_NEAR(v.x, x, 1e-5f);
		EXPECT_NEAR(v.y, y, 1e-5f);
		EXPECT_NEAR(v.z, z, 1e-5f);
	}

	// the single mesh of the run's only save
	Mesh saved(const ToolRun &tool) {
		// ASSERT macros can't be used in a function that returns a value, so a missing save is
		// reported here and an empty mesh returned for the caller to go on with. The tool's errors
		// are printed as the likely cause.
		EXPECT_EQ(tool.saves.size(), 1u) << tool.errors();
		return (tool.saves.empty()) ? Mesh() : tool.saves[0].saved;
	}

} // namespace

// words that end the run and the messages they log
TEST(MeshtoolEdit, RefusedArguments) {
	// Each row runs with one input mesh; the runs further down in which target and animation
	// merges and combine succeed load two or three.
	static const struct {
		std::vector<std::string> args;
		const char *errors;
	} cases[] = {
		{ { "-basis", "up" }, "meshtool: invalid basis \"up\"\n" },
		{ { "-convert", "f16", "x" }, "meshtool: invalid option for convert \"f16\"\n" },
		{ { "-convert", "normal", "f8" }, "meshtool: invalid option for convert \"f8\"\n" },
		{ { "-remove", "xyz" }, "meshtool: invalid option for remove \"xyz\"\n" },
		{ { "-merge", "geometry", "target" }, "meshtool: can't merge targets from input meshes\n" },
		{ { "-merge", "animation" }, "meshtool: can't combine animations from input meshes\n" },
		{ { "-combine" }, "meshtool: can't combine geometries from input meshes\n" },
		{ { "-rotate", "1", "x", "2" }, "meshtool: invalid \"x\" argument for \"rotate\" command\n" },
		{ { "-bs", "nan" }, "meshtool: invalid \"nan\" argument for \"bs\" command\n" },
	};
	for(const auto &test : cases) {
		std::vector<std::string> args = { "a.obj" };
		args.insert(args.end(), test.args.begin(), test.args.end());
		// The save stands after the words under test, so an empty list of saves shows that the run
		// stopped at them instead of going on.
		args.push_back("-o");
		args.push_back("b.obj");
		SCOPED_TRACE(::testing::PrintToString(args));
		ToolRun tool = runTool(args, quads());
		EXPECT_EQ(tool.status, 1);
		EXPECT_EQ(tool.errors(), test.errors);
		EXPECT_TRUE(tool.saves.empty());
	}
	// too few numbers at the end of the line
	ToolRun tool = runTool({ "a.obj", "-translate", "1", "2" }, quads());
	// -translate takes three numbers; with two left on the line the option as a whole is refused,
	// not one of its numbers.
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "meshtool: invalid command line option \"-translate\"\n");
}

TEST(MeshtoolEdit, Basis) {
	ToolRun tool = runTool({ "-v", "a.obj", "-basis", "unknown", "-o", "b.obj" }, quads());
	EXPECT_EQ(tool.status, 0) << tool.errors();
	EXPECT_EQ(saved(tool).getBasis(), Mesh::BasisUnknown);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "set basis" });
	tool = runTool({ "a.obj", "-basis", "zm", "-o", "b.obj" }, quads());
	EXPECT_EQ(saved(tool).getBasis(), Mesh::BasisZUpMaya);
}

// each create word runs on every mesh before the next word
TEST(MeshtoolEdit, CreateOrder) {
	Options options;
	options.material = false;
	// A number belongs to the word before it and shows up in the message; no save is asked for, as
	// the messages tell the order.
	ToolRun tool = runTool({ "-v", "a.obj", "b.obj", "-create", "basis", "30", "normal", "45", "tangent", "bound", "root" }, quads(options));
	EXPECT_EQ(tool.status, 0) << tool.errors();
	std::vector<std::string> expected = {
		"create basis 30.0", "create basis 30.0", "create normal 45.0", "create normal 45.0",
		"create tangent", "create tangent", "create bound", "create bound", "create root", "create root",
	};
	// Five words on two meshes give ten messages, in pairs by word. Handling a.obj completely
	// before b.obj would mix them.
	EXPECT_EQ(messages(tool), expected);
	tool = runTool({ "-v", "a.obj", "-create", "normal", "tangent" }, quads(options));
	EXPECT_EQ(messages(tool), (std::vector<std::string>{ "create normal", "create tangent" }));
}

// bound and root change only meshes without nodes
TEST(MeshtoolEdit, CreateRootAndBound) {
	Options options;
	options.node = false;
	ToolRun tool = runTool({ "a.obj", "-create", "root", "-o", "b.obj" }, quads(options));
	Mesh mesh = saved(tool);
	// The mesh was made without a node, so the one found here was created, without a name and
	// holding the single geometry.
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	EXPECT_EQ(mesh.getNode(0).getNumGeometries(), 1u);
	EXPECT_EQ(mesh.getNode(0).getName(), "");

	tool = runTool({ "a.obj", "-create", "root", "-o", "b.obj" }, quads());
	mesh = saved(tool);
	// Still one node under its old name: an existing hierarchy is not wrapped in another root.
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	EXPECT_EQ(mesh.getNode(0).getName(), "root");

	// the load computed the bounds; a mesh with nodes keeps what it has
	tool = runTool({ "a.obj", "-bs", "2", "-create", "bound", "-o", "b.obj" }, quads());
	// -bs 2 doubles the stored box, max.x 1 to 2, while positions stay. The mesh has a node, so
	// bound leaves the 2.
	EXPECT_FLOAT_EQ(saved(tool).getGeometry(0).getBoundBox().max.x, 2.0f);
	tool = runTool({ "a.obj", "-bs", "2", "-create", "bound", "-o", "b.obj" }, quads(options));
	// Without nodes the box is computed from the positions again, which undoes the scaling: 2 goes
	// back to 1.
	EXPECT_FLOAT_EQ(saved(tool).getGeometry(0).getBoundBox().max.x, 1.0f);
}

// colours sampled at each merged position's first texcoord, from the last type word
TEST(MeshtoolEdit, CreateColor) {
	auto colors = [](const Mesh &mesh) {
		std::vector<uint32_t> ret;
		const MeshAttribute color = mesh.getGeometry(0).getAttribute(MeshAttribute::TypeColor, 0);
		EXPECT_TRUE((bool)color);
		// The lambda returns a value, so it reports a missing colour by EXPECT and leaves with an
		// empty list, which then fails the comparison of the caller as well.
		if(!color) return ret;
		EXPECT_EQ(color.getFormat(), FormatRGBAu8n);
		// Colours use the index buffer of the texcoords, so there is one colour per texcoord, five
		// for this quad, and not one per position.
		EXPECT_EQ(color.getIndices(), mesh.getGeometry(0).getAttribute(MeshAttribute::TypeTexCoord, 0).getIndices());
		for(uint32_t i = 0; i < color.getSize(); i++) {
			// The four bytes are read into one integer; on a little-endian machine red is the
			// lowest byte, so opaque red, 255 0 0 255, reads as 0xff0000ff.
			uint32_t value = 0;
			color.getValue(i, &value, sizeof(value));
			ret.push_back(value);
		}
		return ret;
	};
	// texcoords at the pixel centres: 0 red, 1 green, 2 blue, 3 white; the
	// seam texcoord 4 lies on green but shares position 0, so it takes red
	ToolRun tool = runTool({ "-v", "a.obj", "-create", "color", "-o", "b.obj" }, quads());
	EXPECT_EQ(tool.status, 0) << tool.errors();
	EXPECT_EQ(colors(saved(tool)), (std::vector<uint32_t>{ 0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0xffffffffu, 0xff0000ffu }));
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "create diffuse color" });

	// one component is spread over red, green and blue; alpha stays 0
	tool = runTool({ "-v", "a.obj", "-create", "color", "normal", "metallic", "-o", "b.obj" }, quads());
	// The gray pixels 10, 20, 30 and 40 are 0x0a, 0x14, 0x1e and 0x28. The fifth value repeats the
	// first because of the seam.
	EXPECT_EQ(colors(saved(tool)), (std::vector<uint32_t>{ 0x000a0a0au, 0x00141414u, 0x001e1e1eu, 0x00282828u, 0x000a0a0au }));
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "create metallic color" });

	// failures log and the run goes on
	Options options;
	options.material = false;
	tool = runTool({ "a.obj", "-create", "color", "-o", "b.obj" }, quads(options));
	EXPECT_EQ(tool.status, 0);
	EXPECT_EQ(tool.errors(), "meshtool: can't create color\n");
	tool = runTool({ "a.obj", "-create", "color", "normal", "-o", "b.obj" }, quads());
	EXPECT_EQ(tool.status, 0);
	// The material has images for diffuse and metallic but none for normal, so nothing is added
	// and the mesh is saved without a colour.
	EXPECT_EQ(tool.errors(), "meshtool: can't create normal color\n");
	EXPECT_FALSE(saved(tool).getGeometry(0).hasAttribute(MeshAttribute::TypeColor));
}

TEST(MeshtoolEdit, Convert) {
	// Normals of three components become RGBAf16, while texcoords of two keep two. The last row
	// expects unchanged formats, and the timing message is logged all the same. "po" is enough to
	// name the position.
	static const struct {
		std::vector<std::string> args;
		Format position, normal, texcoord;
		const char *message;
	} cases[] = {
		{ { "normal", "texcoord", "f16" }, FormatRGBf32, FormatRGBAf16, FormatRGf16, "float16 attribute" },
		{ { "po", "float21" }, FormatRGBf21, FormatRGBf32, FormatRGf32, "float21 attribute" },
		{ { "texcoord", "u8" }, FormatRGBf32, FormatRGBf32, FormatRGf32, "uint8 attribute" },
	};
	for(const auto &test : cases) {
		std::vector<std::string> args = { "-v", "a.obj", "-convert" };
		args.insert(args.end(), test.args.begin(), test.args.end());
		args.insert(args.end(), { "-o", "b.obj" });
		SCOPED_TRACE(::testing::PrintToString(args));
		ToolRun tool = runTool(args, quads());
		EXPECT_EQ(tool.status, 0) << tool.errors();
		MeshGeometry geometry = saved(tool).getGeometry(0);
		EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypePosition, 0).getFormat(), test.position);
		EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeNormal, 0).getFormat(), test.normal);
		EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeTexCoord, 0).getFormat(), test.texcoord);
		// converted attributes keep their index buffers
		EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeNormal, 0).getIndices(), geometry.getAttribute(MeshAttribute::TypePosition, 0).getIndices());
		EXPECT_TRUE(geometry.validate());
		EXPECT_EQ(messages(tool), std::vector<std::string>{ test.message });
	}
	// half normals back to float32 lose the fourth component; a second f16 changes nothing
	ToolRun tool = runTool({ "a.obj", "-convert", "normal", "f16", "-convert", "normal", "f16", "-convert", "normal", "f32", "-o", "b.obj" }, quads());
	MeshGeometry geometry = saved(tool).getGeometry(0);
	EXPECT_EQ(geometry.getAttribute(MeshAttribute::TypeNormal, 0).getFormat(), FormatRGBf32);
	// Value 3 has been through half floats and back; 0 and 1 are exact there, so the normal is the
	// one it started with.
	expectNear(position(geometry, 3, MeshAttribute::TypeNormal), 0.0f, 0.0f, 1.0f);
}

TEST(MeshtoolEdit, PrimitiveTypes) {
	ToolRun tool = runTool({ "-v", "a.obj", "-triangle", "-o", "b.obj" }, quads());
	MeshGeometry geometry = saved(tool).getGeometry(0);
	// This counts index buffers, not triangles: one shared by positions and normals and one for
	// the texcoords.
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeTriangle), 2u);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "triangle indices" });

	tool = runTool({ "-v", "a.obj", "-lines", "-o", "b.obj" }, quads());
	geometry = saved(tool).getGeometry(0);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeTriangle), 0u);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeLine), 2u);
	EXPECT_TRUE(geometry.validate());
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "line indices" });

	// triangle pairs (a b c) (c d a) become one quadrilateral
	Options options;
	// Without texcoords one index buffer is left, (0 1 3) (3 2 0), whose triangles pair.
	options.texcoords = false;
	options.material = false;
	tool = runTool({ "a.obj", "-quad", "-o", "b.obj" }, quads(options));
	geometry = saved(tool).getGeometry(0);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeQuadrilateral), 1u);
	EXPECT_EQ(geometry.getIndices(MeshIndices::TypeQuadrilateral).getSize(), 4u);
	EXPECT_EQ(geometry.getNumIndices(MeshIndices::TypeTriangle), 0u);
	// the texcoord triangles do not pair: the library's Error line fails the command
	tool = runTool({ "a.obj", "-quad", "-o", "b.obj" }, quads());
	EXPECT_EQ(tool.status, 1);
	// The texcoord buffer is (0 1 3) (3 2 4); its last corner is 4 where 0 is needed. Both lines
	// are expected, the library's first.
	EXPECT_EQ(tool.errors(), "MeshIndices::toType(): can't convert Triangle to Quadrilateral\nmeshtool: can't quadrilateral \"a.obj\" mesh\n");
	EXPECT_TRUE(tool.saves.empty());
}

TEST(MeshtoolEdit, Remove) {
	Options options;
	options.joint = true;
	options.animation = true;
	// remove words, then what must be gone and what must stay
	static const struct {
		std::vector<std::string> words;
		// Before any removal these are 1, 1, 1, 4, 2, 1 and 1, the attributes being position,
		// normal, texcoord and weights, so a lower number is the work of the row's words.
		uint32_t nodes, geometries, animations, attributes, indices, materials, joints;
		// false means that validate is not asked: these rows leave a joint without a node or a
		// geometry without indices.
		bool valid;
		// Messages come in the command's own order, not that of the words: "te", "animation", "no"
		// is expected to log nodes, textures, animations.
		std::vector<std::string> messages;
	} cases[] = {
		// the joint keeps its number but loses its node
		{ { "no" }, 0, 1, 1, 4, 2, 1, 1, false, { "remove nodes" } },
		{ { "geometry" }, 1, 0, 1, 0, 0, 0, 0, true, { "remove geometries" } },
		{ { "animations", "at" }, 1, 1, 0, 4, 2, 1, 1, true, { "remove animations", "remove attachments" } },
		// the normals' buffer is the positions': it stays
		{ { "normal" }, 1, 1, 1, 3, 2, 1, 1, true, { "remove attribute" } },
		{ { "texcoord" }, 1, 1, 1, 3, 1, 1, 1, true, { "remove attribute" } },
		{ { "weight" }, 1, 1, 1, 3, 2, 1, 0, true, { "remove attribute" } },
		{ { "ma", "tri" }, 1, 1, 1, 4, 0, 0, 1, false, { "remove indices" } },
		{ { "te", "animation", "no" }, 0, 1, 0, 4, 2, 1, 1, false, { "remove nodes", "remove textures", "remove animations" } },
	};
	for(const auto &test : cases) {
		std::vector<std::string> args = { "-v", "a.obj", "-remove" };
		args.insert(args.end(), test.words.begin(), test.words.end());
		args.insert(args.end(), { "-o", "b.obj" });
		SCOPED_TRACE(::testing::PrintToString(args));
		ToolRun tool = runTool(args, quads(options));
		EXPECT_EQ(tool.status, 0) << tool.errors();
		Mesh mesh = saved(tool);
		EXPECT_EQ(mesh.getNumNodes(), test.nodes);
		EXPECT_EQ(mesh.getNumGeometries(), test.geometries);
		EXPECT_EQ(mesh.getNumAnimations(), test.animations);
		// When the geometry itself is removed, the last four numbers of the row are not compared.
		if(mesh.getNumGeometries()) {
			MeshGeometry geometry = mesh.getGeometry(0);
			EXPECT_EQ(geometry.getNumAttributes(), test.attributes);
			EXPECT_EQ(geometry.getNumIndices(), test.indices);
			EXPECT_EQ(geometry.getNumMaterials(), test.materials);
			EXPECT_EQ(geometry.getNumJoints(), test.joints);
			if(test.valid) {
				EXPECT_TRUE(geometry.validate());
			}
		}
		EXPECT_EQ(messages(tool), test.messages);
	}
}

// images and blobs are emptied, the parameters stay
TEST(MeshtoolEdit, RemoveTextures) {
	ToolRun tool = runTool({ "a.obj", "-remove", "textures", "-o", "b.obj" }, quads());
	MeshMaterial material = saved(tool).getGeometry(0).getMaterial(0);
	ASSERT_EQ(material.getNumParameters(), 2u);
	EXPECT_FALSE(material.getParameterImage(0).isLoaded());
	EXPECT_FALSE(material.getParameterImage(1).isLoaded());
}

TEST(MeshtoolEdit, MergeGeometries) {
	// two sibling nodes of one geometry each
	Maker two = [](const std::string &name) {
		Mesh mesh = makeQuad(name.c_str());
		// The second quad spans x from 2 to 3, apart from the first, and is placed under a node of
		// its own.
		Mesh other = makeQuad("other", Options{ 2.0f });
		MeshGeometry geometry = other.getGeometry(0).clonePtr();
		MeshNode node(mesh, "second");
		mesh.addGeometry(geometry, node, true);
		return mesh;
	};
	ToolRun tool = runTool({ "-v", "a.obj", "-merge", "geometry", "-o", "b.obj" }, two);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	EXPECT_EQ(saved(tool).getNumGeometries(), 1u);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "merge geometries (2 -> 1)" });
}

// the differing positions of the second mesh become attribute 1, named after its geometry
TEST(MeshtoolEdit, MergeTargets) {
	Maker maker = [](const std::string &name) {
		Options options;
		options.geometry = (name == "b.obj") ? "smile" : "face";
		Mesh mesh = makeQuad(name.c_str(), options);
		// b.obj differs from a.obj in one value, position 0, which moves to z = 0.5.
		if(name == "b.obj") {
			MeshAttribute positions = mesh.getGeometry(0).getAttribute(MeshAttribute::TypePosition, 0);
			float p[3] = { 0.0f, 0.0f, 0.5f };
			positions.setValue(0, p, sizeof(p));
		}
		return mesh;
	};
	ToolRun tool = runTool({ "-v", "a.obj", "b.obj", "-merge", "target", "-o", "c.obj" }, maker);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	MeshGeometry geometry = saved(tool).getGeometry(0);
	// The first position attribute is the base, the second the target taken from b.obj. With
	// normals and texcoords that makes the four attributes checked below.
	ASSERT_EQ(geometry.getNumAttributes(MeshAttribute::TypePosition), 2u);
	MeshAttribute target = geometry.getAttribute(MeshAttribute::TypePosition, 1);
	ASSERT_TRUE((bool)target);
	EXPECT_EQ(target.getName(), "smile");
	EXPECT_EQ(target.getIndices(), geometry.getAttribute(MeshAttribute::TypePosition, 0).getIndices());
	expectNear(position(geometry, 0), 0.0f, 0.0f, 0.0f);
	// equal normals and texcoords are not added
	EXPECT_EQ(geometry.getNumAttributes(), 4u);
	EXPECT_TRUE(geometry.validate());
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "merge" });
	// -e needs names, the merged mesh has none
	tool = runTool({ "a.obj", "b.obj", "-merge", "target", "-e", "glb" }, maker);
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "meshtool: unnamed mesh is loaded\n");

	// another geometry count fails with every mesh's summary
	Maker uneven = [](const std::string &name) {
		Mesh mesh = makeQuad(name.c_str());
		if(name == "b.obj") mesh.clearGeometries();
		return mesh;
	};
	tool = runTool({ "a.obj", "b.obj", "-merge", "target" }, uneven);
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "meshtool: can't merge targets from input meshes\n");
	EXPECT_NE(tool.output().find("a.obj"), std::string::npos) << tool.output();
	EXPECT_NE(tool.output().find("b.obj"), std::string::npos) << tool.output();
}

// animations of later meshes move onto the first mesh's nodes by name
TEST(MeshtoolEdit, MergeAnimations) {
	Maker maker = [](const std::string &name) {
		Options options;
		// a.obj has no animation, so the two found in the result come from b.obj and c.obj.
		options.animation = (name != "a.obj");
		return makeQuad(name.c_str(), options);
	};
	ToolRun tool = runTool({ "a.obj", "b.obj", "c.obj", "-merge", "animation", "-o", "d.obj" }, maker);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	Mesh mesh = saved(tool);
	ASSERT_EQ(mesh.getNumAnimations(), 2u);
	for(uint32_t i = 0; i < 2; i++) {
		MeshAnimation animation = mesh.getAnimation(i);
		EXPECT_EQ(animation.getName(), "walk");
		ASSERT_EQ(animation.getNumTransforms(), 1u);
		// the second is scaled by |t0| / |ts| = 2 / 2
		EXPECT_DOUBLE_EQ(animation.getTransform(0).getTranslate(1.0).y, 4.0);
	}
	Options options;
	options.node = false;
	tool = runTool({ "a.obj", "b.obj", "-merge", "animation" }, quads(options));
	EXPECT_EQ(tool.status, 1);
	EXPECT_EQ(tool.errors(), "meshtool: can't animate mesh without nodes\n");
}

// every geometry moves to its own child of one root, its node transform applied
TEST(MeshtoolEdit, Combine) {
	// the first basis that is known wins
	Maker maker = [](const std::string &name) {
		// In order: offset, node, texcoords, material, joint, animation, geometry name, basis. The
		// geometry is named after the file, and the child node in the result must bear that name.
		Options options = { 0.0f, true, true, true, false, false, name.c_str(), Mesh::BasisUnknown };
		if(name == "b.obj") options.basis = Mesh::BasisZUpRight;
		Mesh mesh = makeQuad(name.c_str(), options);
		if(name == "b.obj") {
			Matrix4x3d transform = Matrix4x3d::identity;
			transform.m03 = 10.0;
			// The node has no parent, so its local and global transform are the same.
			mesh.getNode(0).setLocalTransform(transform);
			mesh.getNode(0).setGlobalTransform(transform);
		}
		return mesh;
	};
	ToolRun tool = runTool({ "-v", "a.obj", "b.obj", "-combine", "-o", "c.obj" }, maker);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	Mesh mesh = saved(tool);
	ASSERT_EQ(mesh.getNumGeometries(), 2u);
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisZUpRight);
	ASSERT_EQ(mesh.getNumNodes(), 3u);
	MeshNode root = mesh.getNode(0);
	ASSERT_EQ(root.getNumChildren(), 2u);
	EXPECT_EQ(root.getChild(1).getName(), "b.obj");
	EXPECT_EQ(root.getChild(1).getGeometry(0), mesh.getGeometry(1));
	expectNear(position(mesh.getGeometry(0), 1), 1.0f, 0.0f, 0.0f);
	// The node's offset of 10 is now in the data: 1 + 10 = 11.
	expectNear(position(mesh.getGeometry(1), 1), 11.0f, 0.0f, 0.0f);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "combine" });
}

TEST(MeshtoolEdit, Geometry) {
	Maker two = [](const std::string &name) {
		Mesh mesh = makeQuad(name.c_str());
		Matrix4x3d transform = Matrix4x3d::identity;
		// m13 is the shift along y, here on the node that holds geometry 0; geometry 1 is added
		// without a node.
		transform.m13 = 5.0;
		mesh.getNode(0).setGlobalTransform(transform);
		Mesh other = makeQuad("other", Options{ 2.0f, false, true, true, false, false, "second" });
		MeshGeometry geometry = other.getGeometry(0).clonePtr();
		mesh.addGeometry(geometry, true);
		return mesh;
	};
	ToolRun tool = runTool({ "-v", "a.obj", "-geometry", "1", "-e", "glb" }, two);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	Mesh mesh = saved(tool);
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	ASSERT_EQ(mesh.getNumNodes(), 1u);
	EXPECT_EQ(mesh.getNode(0).getName(), "second");
	EXPECT_EQ(mesh.getBasis(), Mesh::BasisYUpRight);
	// Geometry 1 starts at x = 2 and has no node to move it, so its corner 1 is at 3 and y stays
	// 0.
	expectNear(position(mesh.getGeometry(0), 1), 3.0f, 0.0f, 0.0f);
	// -e takes the name of the input and puts glb in place of obj.
	EXPECT_EQ(tool.saves[0].file, "a.glb");
	// the first geometry's node moves it
	tool = runTool({ "a.obj", "-geometry", "0", "-o", "b.obj" }, two);
	expectNear(position(saved(tool).getGeometry(0), 1), 1.0f, 5.0f, 0.0f);
	// a bad index logs and leaves the mesh alone
	tool = runTool({ "a.obj", "-geometry", "5", "-o", "b.obj" }, two);
	EXPECT_EQ(tool.status, 0);
	EXPECT_EQ(tool.errors(), "meshtool: invalid geometry index \"5\"\n");
	// Status 0 and two geometries: a wrong index is reported but skips just this command, and the
	// save still runs.
	EXPECT_EQ(saved(tool).getNumGeometries(), 2u);
}

TEST(MeshtoolEdit, Names) {
	static const struct {
		std::vector<std::string> args;
		const char *errors;
		// Null stands for a refused command, which must log no timing message.
		const char *message;
	} cases[] = {
		{ { "-name", "box" }, "", "set name" },
		{ { "-nname", "0", "top" }, "", "set node name" },
		{ { "-gname", "0", "shape" }, "", "set geometry name" },
		{ { "-aname", "0", "run" }, "", "set animation name" },
		{ { "-atname", "0", "1", "up" }, "", "set attribute name" },
		{ { "-nname", "1", "x" }, "meshtool: invalid node index \"1\"\n", nullptr },
		{ { "-nname", "x", "x" }, "meshtool: invalid node index \"x\"\n", nullptr },
		{ { "-gname", "-1", "x" }, "meshtool: invalid geometry index \"-1\"\n", nullptr },
		{ { "-aname", "1", "x" }, "meshtool: invalid animation index \"1\"\n", nullptr },
		{ { "-atname", "1", "0", "x" }, "meshtool: invalid geometry index \"1\"\n", nullptr },
		{ { "-atname", "0", "3", "x" }, "meshtool: invalid attribute index \"3\"\n", nullptr },
	};
	Options options;
	options.animation = true;
	// The mesh has one node, geometry and animation, so index 1 is out of range for them, and
	// three attributes, so 3 is the first bad one there. Words that are not numbers and negative
	// ones are reported as typed.
	for(const auto &test : cases) {
		std::vector<std::string> args = { "-v", "a.obj" };
		args.insert(args.end(), test.args.begin(), test.args.end());
		args.insert(args.end(), { "-o", "b.obj" });
		SCOPED_TRACE(::testing::PrintToString(args));
		ToolRun tool = runTool(args, quads(options));
		EXPECT_EQ(tool.status, 0);
		EXPECT_EQ(tool.errors(), test.errors);
		EXPECT_EQ(messages(tool), (test.message) ? std::vector<std::string>{ test.message } : std::vector<std::string>{});
	}
	// The same commands once more in one run, to see that the names end up in the mesh and later
	// commands do not disturb earlier ones.
	ToolRun tool = runTool({ "a.obj", "-name", "box", "-nname", "0", "top", "-gname", "0", "shape", "-aname", "0", "run", "-atname", "0", "1", "up", "-o", "b.obj" }, quads(options));
	Mesh mesh = saved(tool);
	EXPECT_EQ(mesh.getName(), "box");
	EXPECT_EQ(mesh.getNode(0).getName(), "top");
	EXPECT_EQ(mesh.getGeometry(0).getName(), "shape");
	EXPECT_EQ(mesh.getAnimation(0).getName(), "run");
	EXPECT_EQ(mesh.getGeometry(0).getAttribute(1).getName(), "up");
}

TEST(MeshtoolEdit, Transforms) {
	Options options;
	options.joint = true;
	options.animation = true;
	// translate moves positions, not normals; joints take the inverse; the root's global transform the translation
	ToolRun tool = runTool({ "-v", "a.obj", "-translate", "1", "0", "0", "-o", "b.obj" }, quads(options));
	EXPECT_EQ(tool.status, 0) << tool.errors();
	Mesh mesh = saved(tool);
	MeshGeometry geometry = mesh.getGeometry(0);
	// Corner 1 goes from x = 1 to 2, while the normal keeps its direction, as a direction has no
	// place to shift.
	expectNear(position(geometry, 1), 2.0f, 0.0f, 0.0f);
	expectNear(position(geometry, 1, MeshAttribute::TypeNormal), 0.0f, 0.0f, 1.0f);
	EXPECT_FLOAT_EQ(geometry.getJoint(0).getITransform().m03, -1.0f);
	// the data carries the move: nodes and animations stay, or globals would apply it again
	EXPECT_DOUBLE_EQ(mesh.getNode(0).getGlobalTransform().m03, 0.0);
	EXPECT_FLOAT_EQ(geometry.getBoundBox().max.x, 2.0f);
	EXPECT_EQ(messages(tool), (std::vector<std::string>{ "translate 1.000000 0.000000 0.000000" }));

	// the node form leaves vertices and bounds alone
	tool = runTool({ "-v", "a.obj", "-ntranslate", "1", "0", "0", "-o", "b.obj" }, quads(options));
	mesh = saved(tool);
	expectNear(position(mesh.getGeometry(0), 1), 1.0f, 0.0f, 0.0f);
	EXPECT_FLOAT_EQ(mesh.getGeometry(0).getBoundBox().max.x, 1.0f);
	// The shift of 1 is found in the node instead, where -translate above leaves 0.
	EXPECT_DOUBLE_EQ(mesh.getNode(0).getGlobalTransform().m03, 1.0);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "ntranslate 1.000000 0.000000 0.000000" });

	// y by 90 maps x onto -z and z onto x; z by 90 maps x onto y and y onto -x
	tool = runTool({ "a.obj", "-rotate", "0", "90", "0", "-rotate", "0", "0", "90", "-o", "b.obj" }, quads());
	geometry = saved(tool).getGeometry(0);
	// Corner 1 goes to (0, 0, -1) by the first turn and lies on the axis of the second.
	expectNear(position(geometry, 1), 0.0f, 0.0f, -1.0f);
	// Corner 2 at (0, 1, 0) lies on the first axis and is turned to (-1, 0, 0) by the second.
	expectNear(position(geometry, 2), -1.0f, 0.0f, 0.0f);
	// (0, 0, 1) goes to (1, 0, 0) and then to (0, 1, 0). In the opposite order it would end at (1,
	// 0, 0), so this line proves the order.
	expectNear(position(geometry, 0, MeshAttribute::TypeNormal), 0.0f, 1.0f, 0.0f);

	// s doubles positions; scale per axis
	tool = runTool({ "-v", "a.obj", "-s", "2", "-scale", "1", "3", "1", "-o", "b.obj" }, quads());
	geometry = saved(tool).getGeometry(0);
	expectNear(position(geometry, 3), 2.0f, 6.0f, 0.0f);
	EXPECT_EQ(messages(tool)[0], "s 2.000000");
}

TEST(MeshtoolEdit, CenterAndBounds) {
	// a box from 2 to 3 in x: the centre moves to the origin
	ToolRun tool = runTool({ "-v", "a.obj", "-center", "-o", "b.obj" }, quads(Options{ 2.0f }));
	EXPECT_EQ(tool.status, 0) << tool.errors();
	MeshGeometry geometry = saved(tool).getGeometry(0);
	// The box centre is (2.5, 0.5, 0); corner 0 at (2, 0, 0) less that is (-0.5, -0.5, 0).
	expectNear(position(geometry, 0), -0.5f, -0.5f, 0.0f);
	EXPECT_FLOAT_EQ(geometry.getBoundBox().min.x, -0.5f);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "center mesh" });

	// -bs scales stored bounds about the origin and leaves positions alone
	tool = runTool({ "-v", "a.obj", "-bs", "2", "-o", "b.obj" }, quads(Options{ 2.0f }));
	geometry = saved(tool).getGeometry(0);
	expectNear(position(geometry, 0), 2.0f, 0.0f, 0.0f);
	// Scaling about the origin takes 2..3 to 4..6; about the box's own centre it would be
	// 1.5..3.5.
	EXPECT_FLOAT_EQ(geometry.getBoundBox().min.x, 4.0f);
	EXPECT_FLOAT_EQ(geometry.getBoundBox().max.x, 6.0f);
	EXPECT_FLOAT_EQ(geometry.getBoundBox().max.y, 2.0f);
	EXPECT_EQ(messages(tool), std::vector<std::string>{ "scale bounds" });

	// -mbound gives every geometry the mesh's box and the sphere around it
	Maker two = [](const std::string &name) {
		// Quads at x 0..1 and 3..4, held by the same node, so the box of the mesh is 0..4 by 0..1.
		Mesh mesh = makeQuad(name.c_str());
		Mesh other = makeQuad("other", Options{ 3.0f });
		MeshGeometry geometry = other.getGeometry(0).clonePtr();
		mesh.addGeometry(geometry, true);
		mesh.getNode(0).addGeometry(geometry);
		return mesh;
	};
	tool = runTool({ "a.obj", "-mbound", "-o", "b.obj" }, two);
	Mesh mesh = saved(tool);
	for(uint32_t i = 0; i < 2; i++) {
		geometry = mesh.getGeometry(i);
		EXPECT_FLOAT_EQ(geometry.getBoundBox().min.x, 0.0f);
		EXPECT_FLOAT_EQ(geometry.getBoundBox().max.x, 4.0f);
		EXPECT_FLOAT_EQ(geometry.getBoundSphere().center.x, 2.0f);
		// The sphere reaches the corners from the centre (2, 0.5, 0): 2 * 2 + 0.5 * 0.5 = 4.25.
		EXPECT_NEAR(geometry.getBoundSphere().radius, std::sqrt(4.25f), 1e-5f);
	}
}

TEST(MeshtoolEdit, TransformDirections) {
	// a surface along x = -y: its normal (1, 1, 0) / sqrt 2, its tangent (1, -1, 0) / sqrt 2 with w -1
	Maker slanted = [](const std::string &name) {
		Mesh mesh = makeQuad(name.c_str());
		MeshGeometry geometry = mesh.getGeometry(0);
		MeshAttribute normals = geometry.getAttribute(MeshAttribute::TypeNormal, 0);
		MeshAttribute tangents(MeshAttribute::TypeTangent, FormatRGBAf32, 4);
		// r is 1 / sqrt 2, so both vectors have unit length and their product r * r - r * r is 0.
		// They are set by hand and do not follow the flat quad.
		const float r = std::sqrt(0.5f);
		for(uint32_t i = 0; i < 4; i++) {
			float n[3] = { r, r, 0.0f }, t[4] = { r, -r, 0.0f, -1.0f };
			normals.setValue(i, n, sizeof(n));
			tangents.setValue(i, t, sizeof(t));
		}
		MeshIndices indices = geometry.getAttribute(MeshAttribute::TypePosition, 0).getIndices();
		tangents.setIndices(indices);
		geometry.addAttribute(tangents);
		return mesh;
	};
	// scaling x by 2: the normal by the inverse transpose (0.5, 1, 0), the tangent by the scale (2, -1, 0), both unit
	ToolRun tool = runTool({ "a.obj", "-scale", "2", "1", "1", "-o", "b.obj" }, slanted);
	EXPECT_EQ(tool.status, 0) << tool.errors();
	MeshGeometry geometry = saved(tool).getGeometry(0);
	// (0.5, 1, 0) has length sqrt 1.25, which makes it (1, 2, 0) / sqrt 5, and (2, -1, 0) has
	// length sqrt 5. Both are written with a below.
	const float a = 1.0f / std::sqrt(5.0f);
	Vector3f normal = position(geometry, 2, MeshAttribute::TypeNormal);
	expectNear(normal, a, 2.0f * a, 0.0f);
	float tangent[4] = {};
	geometry.getAttribute(MeshAttribute::TypeTangent, 0).getValue(2, tangent, sizeof(tangent));
	expectNear(Vector3f(tangent[0], tangent[1], tangent[2]), 2.0f * a, -a, 0.0f);
	// w is a sign and not a direction, so the scale must leave it at -1.
	EXPECT_EQ(tangent[3], -1.0f);
	// Normal and tangent stay perpendicular. Scaling the normal like the tangent would give (2, 1,
	// 0) / sqrt 5 and a product of 0.6.
	EXPECT_NEAR(normal.x * tangent[0] + normal.y * tangent[1] + normal.z * tangent[2], 0.0f, 1e-6f);

	// the library's baking of a geometry transform gives the same directions
	Mesh mesh = slanted("c.obj");
	geometry = mesh.getGeometry(0);
	Matrix4x3f scale = Matrix4x3f::identity;
	scale.m00 = 2.0f;
	ASSERT_TRUE(geometry.setTransform(scale, true));
	expectNear(position(geometry, 2, MeshAttribute::TypeNormal), a, 2.0f * a, 0.0f);
}

namespace {

	// the corners of the geometries placed by their nodes' global transforms (by none when no node holds them)
	BoundBoxd worldBox(const Mesh &mesh) {
		// ret has to start as an empty box, min above max, so that the first corner sets all six
		// sides.
		BoundBoxd ret;
		auto add = [&ret](const MeshGeometry &geometry, const Matrix4x3d &placement) {
			MeshAttribute positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			for(uint32_t i = 0; i < positions.getSize(); i++) {
				Vector3f p(0.0f);
				positions.getValue(i, &p, sizeof(p));
				// The geometry's own transform comes first, in float, and the node's placement
				// follows in double.
				p = geometry.getTransform() * p;
				Vector3d w = placement * Vector3d(p.x, p.y, p.z);
				ret.min = Vector3d(std::min(ret.min.x, w.x), std::min(ret.min.y, w.y), std::min(ret.min.z, w.z));
				ret.max = Vector3d(std::max(ret.max.x, w.x), std::max(ret.max.y, w.y), std::max(ret.max.z, w.z));
			}
		};
		std::vector<uint32_t> placed;
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			const MeshNode node = mesh.getNode(i);
			for(uint32_t j = 0; j < node.getNumGeometries(); j++) {
				// The product applies the pivot to the corner before the global transform. A
				// geometry held by two nodes is added at both places.
				add(node.getGeometry(j), node.getGlobalTransform() * node.getPivotTransform());
				placed.push_back(mesh.findGeometry(node.getGeometry(j)));
			}
		}
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			// Geometries that were not met at a node are added once, where their data puts them.
			if(std::find(placed.begin(), placed.end(), i) == placed.end()) add(mesh.getGeometry(i), Matrix4x3d::identity);
		}
		return ret;
	}

} // namespace

TEST(MeshtoolEdit, TransformOnceInEveryFormat) {
	// the unit quad moved by 1 in x, then turned by 90 about z: x in -1..0, y in 1..2, in every written format
	for(bool animation : { false, true }) {
		Options options;
		options.animation = animation;
		options.material = false;
		// The turn maps (x, y) to (-y, x): after the move x is 1..2 and y 0..1, which gives -1..0
		// and 1..2. The reverse order would give x 0..1 and y 0..1.
		ToolRun tool = runTool({ "a.obj", "-translate", "1", "0", "0", "-rotate", "0", "0", "90", "-o", "b.obj" }, quads(options));
		ASSERT_EQ(tool.status, 0) << tool.errors();
		Mesh mesh = saved(tool);
		TempDirectory::Directory directory;
		for(const char *name : { "out.obj", "out.stl", "out.glb", "out.mesh" }) {
			SCOPED_TRACE(std::string(name) + ((animation) ? " with an animation" : ""));
			std::string path = directory.path(name);
			ASSERT_TRUE(mesh.save(path.c_str()));
			Mesh loaded;
			ASSERT_TRUE(loaded.load(path.c_str()));
			// the files keep their own basis; bring them back to the tool's
			loaded.setBasis(mesh.getBasis());
			BoundBoxd box = worldBox(loaded);
			// A move kept both in the data and in a node would be applied twice on loading and
			// shift this box.
			EXPECT_NEAR(box.min.x, -1.0, 1e-5);
			EXPECT_NEAR(box.max.x, 0.0, 1e-5);
			EXPECT_NEAR(box.min.y, 1.0, 1e-5);
			EXPECT_NEAR(box.max.y, 2.0, 1e-5);
			EXPECT_NEAR(box.max.z, 0.0, 1e-5);
		}
	}
}
