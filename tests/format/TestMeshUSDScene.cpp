// The USD stream's materials, skeletons and skeletal animations, lights and
// cameras, on small hand-written stages loaded through Mesh::load, with the
// bad input that must end in an Error or Warning line.
#include <cmath>
#include <string>
#include <vector>

#include <zlib.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestUsdCrate.h"

#include <core/PelkBlob.h>
#include <format/PelkUsd.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// The blob name picks no content by itself: callers pass scene.usda with text and scene.usdc
	// with crate bytes. Writing by data() and size() keeps zero bytes inside a crate, and the seek
	// back to 0 is needed because writing leaves the position at the end.
	bool load(const std::string &text, Mesh &mesh, const char *name = "scene.usda") {
		Blob blob(name);
		blob.write(text.data(), text.size());
		blob.seek(0);
		return mesh.load(blob);
	}

	// A plain substring search over the captured text. The expected strings end in a newline, so a
	// match must run to the end of its message, while anything may stand before it.
	bool contains(const LogLines &log, const std::string &line) {
		return log.text().find(line) != std::string::npos;
	}

	// Turns the Maxu32 that findNode gives for an unknown name into nullptr, so a test can assert
	// on the pointer instead of indexing with a bad number.
	const MeshNode *find_node(const Mesh &mesh, const char *name) {
		uint32_t index = mesh.findNode(name);
		return (index == Maxu32) ? nullptr : mesh.getNode(index);
	}

	// A null node and a node without a parent both give an empty string, so a wrong tree shows up
	// as a failed comparison and not as a null access.
	std::string parent_name(const MeshNode *node) {
		return (node && node->getParent()) ? node->getParent()->getName().get() : "";
	}

	// a zip package of stored entries
	std::string package(const std::vector<std::pair<std::string, std::string>> &entries) {
		// The archive is built front to back in one string: a local header, name and data for each
		// entry, then the central directory, then the end record. The string's size at any moment
		// is therefore the file offset of whatever is written next.
		std::string b;
		// Zip numbers are little-endian. put32 writes its low half first, so 0x04034b50 comes out
		// as the bytes 50 4b 03 04, which start with the letters PK.
		auto put16 = [&](uint32_t v) { b += (char)(v & 0xff); b += (char)((v >> 8) & 0xff); };
		auto put32 = [&](uint32_t v) { put16(v & 0xffff); put16(v >> 16); };
		std::vector<uint32_t> offsets;
		for(const auto &entry : entries) {
			uint32_t crc = (uint32_t)crc32(0, (const Bytef*)entry.second.data(), (uInt)entry.second.size());
			// Taken before the header is written, since the directory must point at the local
			// header and not at the data after it.
			offsets.push_back((uint32_t)b.size());
			// The zero after the version and flags is the compression method, stored, which is why
			// the data can be appended below as it is.
			put32(0x04034b50); put16(20); put16(0); put16(0); put16(0); put16(0x5821);
			// Compressed and uncompressed size are the same number because nothing is compressed.
			put32(crc); put32((uint32_t)entry.second.size()); put32((uint32_t)entry.second.size());
			// The second value is the length of the extra field. It is zero, so the data follows
			// straight after the name.
			put16((uint32_t)entry.first.size()); put16(0);
			b += entry.first + entry.second;
		}
		// Kept for the end record, which needs both the start of the directory and its length.
		uint32_t directory = (uint32_t)b.size();
		for(size_t i = 0; i < entries.size(); i++) {
			const auto &entry = entries[i];
			uint32_t crc = (uint32_t)crc32(0, (const Bytef*)entry.second.data(), (uInt)entry.second.size());
			// A directory record has two version fields, one for the writer and one for the
			// reader, so it carries one more 16-bit value here than the local header does.
			put32(0x02014b50); put16(20); put16(20); put16(0); put16(0); put16(0); put16(0x5821);
			// These fields must agree with the entry's local header, so the checksum is computed
			// again from the same bytes.
			put32(crc); put32((uint32_t)entry.second.size()); put32((uint32_t)entry.second.size());
			put16((uint32_t)entry.first.size()); put16(0); put16(0); put16(0); put16(0); put32(0);
			// Links the record to its local header; entries and offsets run in the same order, so
			// index i fits both.
			put32(offsets[i]);
			b += entry.first;
		}
		// Must be read before the end record is appended, as end - directory is the length of the
		// directory alone.
		uint32_t end = (uint32_t)b.size();
		// The entry count is written twice, once for this disk and once for the whole archive, and
		// the last zero below says that no archive comment follows.
		put32(0x06054b50); put16(0); put16(0); put16((uint32_t)entries.size()); put16((uint32_t)entries.size());
		put32(end - directory); put32(directory); put16(0);
		return b;
	}

	/*************************************************************************\
	 *
	 * Materials
	 *
	\*************************************************************************/

	// two meshes binding one material, a preview surface with a texture on its diffuse colour
	std::string material_stage(const char *file = "tex.png", const char *surface = "</World/Looks/Red/Surface.outputs:surface>") {
		// Both meshes share this body and so the same binding path, which lets a test tell one
		// read of the material from two.
		std::string triangle =
			"    int[] faceVertexCounts = [3]\n"
			"    int[] faceVertexIndices = [0, 1, 2]\n"
			"    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n"
			"    texCoord2f[] primvars:st = [(0, 0), (1, 0), (0, 1)] ( interpolation = \"vertex\" )\n"
			"    rel material:binding = </World/Looks/Red>\n";
		// An empty surface leaves out the whole outputs:surface.connect line, while any other
		// value is pasted in as the connection target. The shaders below are written in either
		// case, so a broken connection is the only difference between the stages.
		return std::string("#usda 1.0\n"
			"def Xform \"World\" {\n"
			"  def Mesh \"A\" {\n") + triangle + "  }\n"
			"  def Mesh \"B\" {\n" + triangle + "  }\n"
			"  def Scope \"Looks\" {\n"
			"    def Material \"Red\" {\n"
			+ ((*surface) ? std::string("      token outputs:surface.connect = ") + surface + "\n" : std::string()) +
			"      def Shader \"Surface\" {\n"
			"        uniform token info:id = \"UsdPreviewSurface\"\n"
			"        color3f inputs:diffuseColor = (0.5, 0.5, 0.5)\n"
			"        color3f inputs:diffuseColor.connect = </World/Looks/Red/Tex.outputs:rgb>\n"
			"        color3f inputs:emissiveColor = (0.001, 0.002, 0)\n"
			"        normal3f inputs:normal = (0, 0, 1)\n"
			"        float inputs:roughness = 0.4\n"
			"        int inputs:metallic = 1\n"
			"        float inputs:ior = 1.5\n"
			"        int inputs:useSpecularWorkflow = 0\n"
			"        float inputs:displacement = 0\n"
			"        token outputs:surface\n"
			"      }\n"
			"      def Shader \"Tex\" {\n"
			"        uniform token info:id = \"UsdUVTexture\"\n"
			"        float4 inputs:scale = (2, 2, 2, 1)\n"
			"        float4 inputs:bias = (-1, -1, -1, 0)\n"
			"        token inputs:sourceColorSpace = \"sRGB\"\n"
			"        asset inputs:file = @" + file + "@\n"
			"        float2 inputs:st.connect = </World/Looks/Red/Reader.outputs:result>\n"
			"        float3 outputs:rgb\n"
			"      }\n"
			"      def Shader \"Reader\" {\n"
			"        uniform token info:id = \"UsdPrimvarReader_float2\"\n"
			"        token inputs:varname = \"st\"\n"
			"        float2 outputs:result\n"
			"      }\n"
			"    }\n"
			"  }\n"
			"}\n";
	}

	// Gives nullptr for a geometry index out of range as well as for a geometry with no material,
	// so callers assert once before using the result.
	const MeshMaterial *first_material(const Mesh &mesh, uint32_t geometry) {
		if(geometry >= mesh.getNumGeometries() || mesh.getGeometry(geometry)->getNumMaterials() == 0) return nullptr;
		return mesh.getGeometry(geometry)->getMaterial(0);
	}

	// What the Tex and Reader shaders of material_stage should become: inputs:scale as scale,
	// inputs:bias as offset, the source colour space as srgb and the reader's varname as texcoord.
	// Change the stage and this string together.
	const char *texture_layout = "scale=vec4(2.0, 2.0, 2.0, 1.0), offset=vec4(-1.0, -1.0, -1.0, 0.0), srgb, texcoord=st";

} // namespace

// Stage and blob name are parameters so that the text layer and its crate twin go through the same
// checks. An ASSERT here leaves only this helper, not the test that called it.
static void preview_surface_inputs(const std::string &stage, const char *name) {
	// Opened before the load so that it catches what the load reports; the check on the unknown
	// input at the end depends on it.
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(load(stage, mesh, name));
	ASSERT_EQ(mesh.getNumGeometries(), 2u);
	const MeshMaterial *material = first_material(mesh, 0);
	ASSERT_NE(material, nullptr);
	EXPECT_EQ(std::string(material->getName().get()), "Red");

	// linear to sRGB on colours: 0.5 by the power curve, 0.001 and 0.002 on the linear toe
	const Color &diffuse = material->getParameterColor(MeshMaterial::TypeDiffuse);
	// 1.055 * 0.5^(1/2.4) - 0.055 is about 0.7354. The tolerance allows for the expected value
	// being rounded to four digits. Alpha is not authored and has to come out as one.
	EXPECT_NEAR(diffuse.r, 0.7354f, 1e-4f);
	EXPECT_NEAR(diffuse.b, 0.7354f, 1e-4f);
	EXPECT_EQ(diffuse.a, 1.0f);
	const Color &emission = material->getParameterColor(MeshMaterial::TypeEmission);
	// Below about 0.0031 the sRGB curve is a straight line of slope 12.92, so 0.001 gives 0.01292
	// and 0.002 gives 0.02584. The power branch would miss these by far more than the tolerance.
	EXPECT_NEAR(emission.r, 0.01292f, 1e-6f);
	EXPECT_NEAR(emission.g, 0.02584f, 1e-6f);
	EXPECT_EQ(emission.b, 0.0f);
	// a vector input is kept as it is
	EXPECT_FALSE(material->hasParameterFlag(MeshMaterial::TypeNormal, MeshMaterial::FlagColor));
	// The three authored numbers arrive in a four-component vector whose w is filled with one.
	const Vector4f &normal = material->getParameterVector4f(MeshMaterial::TypeNormal);
	EXPECT_EQ(normal.x, 0.0f);
	EXPECT_EQ(normal.z, 1.0f);
	EXPECT_EQ(normal.w, 1.0f);
	EXPECT_FLOAT_EQ(material->getParameterScalarf32(MeshMaterial::TypeRoughness), 0.4f);
	EXPECT_FLOAT_EQ(material->getParameterScalarf32(MeshMaterial::TypeRefractiveIndex), 1.5f);
	// an integer value gives nothing
	EXPECT_FALSE(material->hasParameter(MeshMaterial::TypeMetallic));

	// the value and the texture of one input share a parameter
	const MeshMaterial::Flags texture = MeshMaterial::FlagColor | MeshMaterial::FlagName | MeshMaterial::FlagLayout;
	// The authored grey gives the colour flag, the connected texture gives the name and layout
	// flags; neither may replace the other.
	EXPECT_TRUE(material->hasParameterFlags(MeshMaterial::TypeDiffuse, texture));
	// A plain layer has no package to take the picture from, so the texture is known by name
	// alone. PackageTextures covers the embedded case.
	EXPECT_FALSE(material->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagBlob));
	EXPECT_EQ(std::string(material->getParameterName(MeshMaterial::TypeDiffuse).get()), "tex.png");
	EXPECT_EQ(std::string(material->getParameterLayout(MeshMaterial::TypeDiffuse).get()), texture_layout);
	EXPECT_EQ(std::string(material->getParameterName(MeshMaterial::TypeTexCoord).get()), "st");

	// one read for both bindings, one copy for each geometry
	const MeshMaterial *other = first_material(mesh, 1);
	ASSERT_NE(other, nullptr);
	// Different pointers but equal contents: each geometry has its own material object, and
	// compare gives 0 for the pair.
	EXPECT_NE(other, material);
	EXPECT_EQ(other->compare(material), 0);
	std::string unknown = "MeshStreamUSD::get_material(): unknown material input \"inputs:displacement\"\n";
	std::string text = log.text();
	// The first and the last occurrence are at the same place, so the warning is not repeated for
	// the second binding. Both searches also agree when nothing is found, hence the next check
	// that the line is there at all.
	EXPECT_EQ(text.find(unknown), text.rfind(unknown)) << text;
	EXPECT_NE(text.find(unknown), std::string::npos) << text;
	// The stage authors useSpecularWorkflow too, but this input has to pass without a warning,
	// unlike displacement.
	EXPECT_EQ(text.find("useSpecularWorkflow"), std::string::npos) << text;
}

TEST(MeshStreamUSDScene, PreviewSurfaceInputs) {
	preview_surface_inputs(material_stage(), "scene.usda");
}

TEST(MeshStreamUSDScene, PackageTextures) {
	// The length 8 takes exactly the PNG signature. The hundred bytes after it are filler and no
	// real picture, so the test is about bytes being carried over, not about decoding.
	const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\7');
	struct Case {
		const char *file;
		bool embedded;
	} cases[] = {
		{ "tex.png", true },
		{ "missing.png", false },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.file);
		LogLines log(Log::Warning);
		// The package holds tex.png in both cases. Only the path written in the stage changes, so
		// missing.png names an entry that does not exist.
		std::string bytes = package({ { "scene.usda", material_stage(c.file) }, { "tex.png", png } });
		// Built by hand instead of through load() because the bytes need a .usdz name; its base
		// part, model, also turns up in the texture name checked below.
		Blob blob("model.usdz");
		blob.write(bytes.data(), bytes.size());
		blob.seek(0);
		Mesh mesh;
		ASSERT_TRUE(mesh.load(blob));
		const MeshMaterial *material = first_material(mesh, 0);
		ASSERT_NE(material, nullptr);
		// The index is looked up once and then used for flag, layout, name and blob, so all the
		// checks speak of the same parameter.
		uint32_t index = material->findParameter(MeshMaterial::TypeDiffuse);
		ASSERT_NE(index, Maxu32);
		EXPECT_EQ(material->hasParameterFlag(index, MeshMaterial::FlagBlob), c.embedded);
		// The layout is expected in both cases: a picture that can't be found costs the blob, not
		// the sampling settings.
		EXPECT_EQ(std::string(material->getParameterLayout(index).get()), texture_layout);
		if(c.embedded) {
			// An embedded texture is named after its package and its entry, joined by a colon. In
			// the other branch the name stays as authored.
			EXPECT_EQ(std::string(material->getParameterName(index).get()), "model:tex.png");
			const Blob &data = material->getParameterBlob(index);
			// Built with an explicit size so that the whole blob is compared, length included.
			EXPECT_EQ(std::string((const char*)data.getData(), data.getSize()), png);
		} else {
			EXPECT_EQ(std::string(material->getParameterName(index).get()), c.file);
		}
	}
}

// Three ways to lose the surface shader: a connection to a prim that does not exist, a connection
// to a prim that is a mesh, and no connection at all. The load succeeds each time.
TEST(MeshStreamUSDScene, BrokenMaterialNetworks) {
	// each still gives a material with only its name, copied into the geometry
	struct Case {
		const char *surface;
		Log::Level level;
		// A null line means that the case must log nothing from get_material.
		const char *line;
	} cases[] = {
		{ "</World/Looks/Red/Nothing.outputs:surface>", Log::Error, "MeshStreamUSD::get_material(): can't get \"outputs:surface\" reference\n" },
		{ "</World/A.points>", Log::Warning, "MeshStreamUSD::get_material(): unknown shader \"Mesh\"\n" },
		{ "", Log::Warning, nullptr },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.surface);
		// The level comes from the case because the lines looked for are of different severity.
		LogLines log(c.level);
		Mesh mesh;
		ASSERT_TRUE(load(material_stage("tex.png", c.surface), mesh));
		if(c.line) {
			EXPECT_TRUE(contains(log, c.line)) << log.text();
		} else {
			EXPECT_EQ(log.text().find("get_material"), std::string::npos) << log.text();
		}
		for(uint32_t i = 0; i < 2; i++) {
			const MeshMaterial *material = first_material(mesh, i);
			ASSERT_NE(material, nullptr);
			EXPECT_EQ(std::string(material->getName().get()), "Red");
			// The Surface prim with its grey diffuse is still in the stage, so this shows that
			// inputs are taken through the connection and not by searching the material's
			// children.
			EXPECT_FALSE(material->hasParameter(MeshMaterial::TypeDiffuse));
		}
	}
}

/*****************************************************************************\
 *
 * Skeletons and skeletal animations
 *
\*****************************************************************************/

namespace {

	// USD matrices act on row vectors, so the translation stands in the last row. Even the longest
	// %g output for three numbers fits the buffer.
	std::string translation_matrix(double x, double y, double z) {
		char buffer[128];
		snprintf(buffer, sizeof(buffer), "((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (%g, %g, %g, 1))", x, y, z);
		return buffer;
	}

	// Writes an array in which matrix i is moved by z * i along Z. With the default z all of them
	// are identity, which is enough where a test cares only about the number of matrices.
	std::string matrices(uint32_t count, double z = 0.0) {
		std::string ret = "[";
		for(uint32_t i = 0; i < count; i++) ret += std::string((i) ? ", " : "") + translation_matrix(0.0, 0.0, z * i);
		return ret + "]";
	}

	// a joint listed before its parent, joint names of a wrong count, two animations and an animated prop
	const char *skeleton_stage =
		"#usda 1.0\n"
		"(\n  timeCodesPerSecond = 30\n  startTimeCode = 10\n  endTimeCode = 40\n)\n"
		"def SkelRoot \"Character\" {\n"
		"  def Skeleton \"Skel\" {\n"
		"    uniform token[] joints = [\"root\", \"root/child\", \"root/child/grandchild\", \"arm/hand\", \"arm\"]\n"
		"    uniform token[] jointNames = [\"a\", \"b\"]\n"
		"    uniform matrix4d[] bindTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)),"
		" ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))]\n"
		"    uniform matrix4d[] restTransforms = [((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (1, 2, 3, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 4, 0, 1)),"
		" ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1)), ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1))]\n"
		"  }\n"
		"  def SkelAnimation \"Walk\" {\n"
		"    uniform token[] joints = [\"root/child\", \"missing\"]\n"
		"    float3[] translations.timeSamples = { 40: [(1, 2, 3), (9, 9, 9)] }\n"
		"    quatf[] rotations.timeSamples = { 10: [(1, 0, 0, 0), (1, 0, 0, 0)], 40: [(0.8, 0.6, 0, 0), (1, 0, 0, 0)] }\n"
		"    half3[] scales.timeSamples = { 25: [(2, 2, 2), (3, 3, 3)] }\n"
		"  }\n"
		"  def SkelAnimation \"Run\" {\n"
		"    uniform token[] joints = [\"root\"]\n"
		"    float3[] translations.timeSamples = { 10: [(5, 0, 0)] }\n"
		"  }\n"
		"  def Xform \"Prop\" {\n"
		"    double3 xformOp:translate.timeSamples = { 10: (0, 0, 0), 40: (6, 0, 0) }\n"
		"    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
		"  }\n"
		"}\n";

	// Looked up by name, so the tests do not depend on the order in which the loader stores
	// animations.
	const MeshAnimation *find_animation(const Mesh &mesh, const char *name) {
		for(uint32_t i = 0; i < mesh.getNumAnimations(); i++) {
			if(mesh.getAnimation(i)->getName() == name) return mesh.getAnimation(i);
		}
		return nullptr;
	}

	// The iterator itself turns false at the end of the keys, so the loop needs no end(). The
	// times come back in stored order.
	std::vector<double> key_times(const MeshTransform::TranslateKeys &keys) {
		std::vector<double> ret;
		for(auto it = keys.begin(); it; ++it) ret.push_back(it->key);
		return ret;
	}

} // namespace

// Run on both the text stage and its crate twin, like skeletal_animations below.
static void joint_tree(const std::string &stage, const char *name) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(stage, mesh, name));
	// The stage gives two joint names for five joints. The list is refused as a whole, which is
	// why the names a and b appear nowhere below.
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_skeleton(): invalid number of joint names\n")) << log.text();
	// arm/hand is listed before arm, so its parent has no node yet when the hand is reached.
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_skeleton(): can't find root node for \"arm/hand\"\n")) << log.text();
	// the skeleton root, five joints and the prop, each walked once
	EXPECT_EQ(mesh.getNumNodes(), 7u);
	// names from the paths, parents from the path prefixes; the early hand hangs under the root
	struct { const char *name; const char *parent; } joints[] = {
		{ "root", "Character" },
		{ "child", "root" },
		{ "grandchild", "child" },
		{ "hand", "Character" },
		{ "arm", "Character" },
	};
	// hand is the telling entry: its path asks for arm, but it ends up under Character, as a
	// sibling of arm.
	for(const auto &joint : joints) {
		const MeshNode *node = find_node(mesh, joint.name);
		ASSERT_NE(node, nullptr) << joint.name;
		EXPECT_EQ(parent_name(node), joint.parent) << joint.name;
	}
	// rest transforms are the local transforms, USD rows turned into engine columns
	EXPECT_EQ(find_node(mesh, "root")->getLocalTransform().getTranslate(), Vector3d(1.0, 2.0, 3.0));
	// The translations add up along the chain: (1, 2, 3) from root, (0, 4, 0) from child and
	// nothing from grandchild give (1, 6, 3).
	EXPECT_EQ(find_node(mesh, "grandchild")->getGlobalTransform().getTranslate(), Vector3d(1.0, 6.0, 3.0));
}

TEST(MeshStreamUSDScene, JointTree) {
	joint_tree(skeleton_stage, "scene.usda");
}

static void skeletal_animations(const std::string &stage, const char *name) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(stage, mesh, name));
	ASSERT_EQ(mesh.getNumAnimations(), 2u);
	const MeshAnimation *walk = find_animation(mesh, "Walk");
	const MeshAnimation *run = find_animation(mesh, "Run");
	ASSERT_NE(walk, nullptr);
	ASSERT_NE(run, nullptr);
	// An animation holds its transforms by node index, so the nodes are found first. All three
	// indices are asserted below, as Maxu32 would index out of range.
	uint32_t child = mesh.findNode("child");
	uint32_t root = mesh.findNode("root");
	uint32_t prop = mesh.findNode("Prop");
	ASSERT_NE(child, Maxu32);
	ASSERT_NE(root, Maxu32);
	ASSERT_NE(prop, Maxu32);

	// 30 time codes per second from time code 10: 40 is 1 second, 25 is half of one
	const MeshTransform &transform = walk->getTransform(child);
	// (40 - 10) / 30 = 1. The sample holds two values, one for each joint of Walk: the first goes
	// to child, the second, (9, 9, 9), belongs to the joint called missing and is dropped.
	EXPECT_EQ(key_times(transform.getTranslateKeys()), std::vector<double>({ 1.0 }));
	EXPECT_EQ(transform.getTranslate(1.0), Vector3d(1.0, 2.0, 3.0));
	// text quaternions are real part first
	Quaternionf rotate = transform.getRotate(1.0);
	// The authored (0.8, 0.6, 0, 0) is w, x, y, z. Taking the real part last would swap the roles
	// and put 0.8 into x.
	EXPECT_FLOAT_EQ(rotate.x, 0.6f);
	EXPECT_FLOAT_EQ(rotate.w, 0.8f);
	// Time code 10 is second 0, where the first sample is the identity rotation.
	EXPECT_EQ(transform.getRotate(0.0).w, 1.0f);
	ASSERT_EQ(transform.getScaleKeys().size(), 1u);
	// (25 - 10) / 30 = 0.5, a sample between the times of the other channels, so each channel
	// keeps key times of its own.
	EXPECT_DOUBLE_EQ(transform.getScaleKeys().begin()->key, 0.5);
	EXPECT_EQ(transform.getScale(0.5), Vector3f(2.0f, 2.0f, 2.0f));

	// the joint the skeleton lacks animates nothing; the root is Run's alone
	for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
		// child and Prop are the only nodes Walk may move. Every other node is checked, root among
		// them, so keys from Run can't slip in.
		if(i == child || i == prop) continue;
		EXPECT_FALSE(walk->getTransform(i).hasTransformKeys()) << mesh.getNode(i)->getName().get();
	}
	// Run's one sample is at time code 10, the start of the stage, hence second 0.
	EXPECT_EQ(run->getTransform(root).getTranslate(0.0), Vector3d(5.0, 0.0, 0.0));

	// both carry the prop's own samples
	for(const MeshAnimation *animation : { walk, run }) {
		// Prop is no joint; its keys come from its time-sampled xformOp. Time codes 10 and 40
		// become seconds 0 and 1, as for the joints.
		const MeshTransform &keys = animation->getTransform(prop);
		EXPECT_EQ(keys.getTranslate(0.0), Vector3d(0.0, 0.0, 0.0));
		EXPECT_EQ(keys.getTranslate(1.0), Vector3d(6.0, 0.0, 0.0));
	}
}

TEST(MeshStreamUSDScene, SkeletalAnimations) {
	skeletal_animations(skeleton_stage, "scene.usda");
}

// Each body supplies what the checks before it want, so that the loader gets as far as the one
// check the case is for. Keep this in mind when changing the order of reads in load_skeleton.
TEST(MeshStreamUSDScene, BadSkeletons) {
	struct Case {
		const char *name;
		std::string body;
		// The counts in these lines are single numbers, sixteen to a matrix: 15 matrices are 240
		// and 2 matrices are 32. 240 also divides evenly by the 16 joints, so a test of
		// divisibility would let it through; only the exact count, 256, is right.
		const char *line;
	} cases[] = {
		{ "joints missing", "", "MeshStreamUSD::load_skeleton(): can't get joints attribute\n" },
		{ "joints unreadable", "  uniform float joints = 1\n", "MeshStreamUSD::load_skeleton(): can't get joints property\n" },
		{ "bind missing", "  uniform token[] joints = [\"a\"]\n", "MeshStreamUSD::load_skeleton(): can't get bind transforms attribute\n" },
		{ "bind components", "  uniform token[] joints = [\"a\"]\n  uniform float3[] bindTransforms = [(1, 2, 3)]\n",
			"MeshStreamUSD::load_skeleton(): invalid number of bind transforms components 3\n" },
		{ "bind count", "  uniform token[] joints = [\"j0\", \"j1\", \"j2\", \"j3\", \"j4\", \"j5\", \"j6\", \"j7\", \"j8\", \"j9\", \"j10\", \"j11\", \"j12\", \"j13\", \"j14\", \"j15\"]\n"
			"  uniform matrix4d[] bindTransforms = " + matrices(15) + "\n",
			"MeshStreamUSD::load_skeleton(): invalid number of bind transforms 240 for 16 joints\n" },
		{ "rest missing", "  uniform token[] joints = [\"a\"]\n  uniform matrix4d[] bindTransforms = " + matrices(1) + "\n",
			"MeshStreamUSD::load_skeleton(): can't get rest transforms attribute\n" },
		{ "rest count", "  uniform token[] joints = [\"a\"]\n  uniform matrix4d[] bindTransforms = " + matrices(1) + "\n  uniform matrix4d[] restTransforms = " + matrices(2) + "\n",
			"MeshStreamUSD::load_skeleton(): invalid number of rest transforms 32 for 1 joints\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		// The load is expected to succeed: a bad skeleton is reported in the log and does not fail
		// the mesh.
		ASSERT_TRUE(load("#usda 1.0\ndef SkelRoot \"R\" {\ndef Skeleton \"S\" {\n" + c.body + "}\n}\n", mesh));
		EXPECT_TRUE(contains(log, c.line)) << log.text();
	}
	// outside a skeleton root, and a second skeleton in one root
	LogLines log;
	Mesh mesh;
	// S and A stand at the top level, without a SkelRoot above them. In R, S1 comes first and
	// keeps its place, so S2 is the one refused.
	ASSERT_TRUE(load("#usda 1.0\ndef Skeleton \"S\" {}\ndef SkelAnimation \"A\" {}\n"
		"def SkelRoot \"R\" {\n def Skeleton \"S1\" { uniform token[] joints = [\"a\"] }\n def Skeleton \"S2\" { uniform token[] joints = [\"b\"] }\n}\n", mesh));
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_skeleton(): skeleton root is not defined\n")) << log.text();
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_animation(): skeleton root is not defined\n")) << log.text();
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_skeleton(): skeleton is already defined\n")) << log.text();
	// The only animation is the one outside a skeleton root, and it is refused there.
	EXPECT_EQ(mesh.getNumAnimations(), 0u);
	// S1 has no bind transforms, yet its joint still becomes a node.
	EXPECT_NE(find_node(mesh, "a"), nullptr);
	EXPECT_EQ(find_node(mesh, "b"), nullptr);
}

TEST(MeshStreamUSDScene, BadAnimations) {
	// This skeleton has joints but no transforms, so it logs an error of its own in each case.
	// That is why the test looks for one line and does not compare the whole log.
	const char *skeleton = "  def Skeleton \"S\" { uniform token[] joints = [\"a\", \"b\"] }\n";
	// a record whose reads failed still becomes an animation of what it got
	struct Case {
		const char *name;
		const char *body;
		const char *line;
		// 1 where load_animation could not read something, 0 where create_animation found a wrong
		// number of samples and dropped the animation.
		uint32_t animations;
	} cases[] = {
		{ "joints missing", "", "MeshStreamUSD::load_animation(): can't get joints attribute\n", 1 },
		{ "not sampled", "uniform token[] joints = [\"a\"]\n float3[] translations = [(1, 2, 3)]\n", "MeshStreamUSD::load_animation(): can't get translation times property\n", 1 },
		{ "rotations not sampled", "uniform token[] joints = [\"a\"]\n quatf[] rotations = [(1, 0, 0, 0)]\n", "MeshStreamUSD::load_animation(): can't get rotation times property\n", 1 },
		{ "scales not sampled", "uniform token[] joints = [\"a\"]\n half3[] scales = [(1, 1, 1)]\n", "MeshStreamUSD::load_animation(): can't get bind scaling times property\n", 1 },
		{ "translate count", "uniform token[] joints = [\"a\", \"b\"]\n float3[] translations.timeSamples = { 0: [(1, 2, 3)] }\n",
			"MeshStreamUSD::create_animation(): invalid number of translate samples in \"A\" animation\n", 0 },
		{ "rotate count", "uniform token[] joints = [\"a\"]\n quatf[] rotations.timeSamples = { 0: [(1, 0, 0, 0), (1, 0, 0, 0)] }\n",
			"MeshStreamUSD::create_animation(): invalid number of rotate samples in \"A\" animation\n", 0 },
		{ "scale count", "uniform token[] joints = [\"a\"]\n half3[] scales.timeSamples = { 0: [(1, 1, 1)], 1: [] }\n",
			"MeshStreamUSD::create_animation(): invalid number of scale samples in \"A\" animation\n", 0 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LogLines log;
		Mesh mesh;
		// The wrong counts come in three shapes: one translation for two joints, two rotations for
		// one joint, and a scale that is right at time 0 but empty at time 1, so that later
		// samples have to be checked too.
		ASSERT_TRUE(load(std::string("#usda 1.0\ndef SkelRoot \"R\" {\n") + skeleton + "  def SkelAnimation \"A\" {\n" + c.body + "}\n}\n", mesh));
		EXPECT_TRUE(contains(log, c.line)) << log.text();
		EXPECT_EQ(mesh.getNumAnimations(), c.animations);
	}
}

TEST(MeshStreamUSDScene, AnimationWithoutSkeleton) {
	// the skeleton root's record dies with its walk; its animation keeps no pointer to it
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load("#usda 1.0\ndef SkelRoot \"R\" {\n def SkelAnimation \"A\" {\n  uniform token[] joints = [\"a\"]\n"
		"  float3[] translations.timeSamples = { 0: [(1, 2, 3)] }\n }\n}\n", mesh));
	// A missing skeleton is no error, so the log must stay empty.
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumAnimations(), 1u);
	// There is no skeleton to find joint a in, so the authored translation reaches no node, though
	// the animation itself exists.
	for(uint32_t i = 0; i < mesh.getNumNodes(); i++) EXPECT_FALSE(mesh.getAnimation(0)->getTransform(i).hasTransformKeys());
}

/*****************************************************************************\
 *
 * Skinned meshes
 *
\*****************************************************************************/

namespace {

	// six joints; the mesh uses joints 5 and 2 only
	std::string skin_stage(const std::string &indices, const std::string &bind = "") {
		std::string binds = bind;
		// By default joint i is bound at z = i, which gives each joint a different inverse bind
		// and lets a test see which one a slot received. BadSkins passes its own array to break
		// the count.
		if(binds.empty()) {
			binds = "[";
			for(uint32_t i = 0; i < 6; i++) binds += std::string((i) ? ", " : "") + translation_matrix(0.0, 0.0, (double)i);
			binds += "]";
		}
		// An elementSize of 2 makes the six indices and six weights three pairs, one pair for each
		// vertex. The rest transforms are all identity, so they can't be mistaken for the binds.
		return "#usda 1.0\n"
			"def SkelRoot \"Rig\" {\n"
			"  def Skeleton \"Skel\" {\n"
			"    uniform token[] joints = [\"j0\", \"j0/j1\", \"j0/j1/j2\", \"j3\", \"j4\", \"j5\"]\n"
			"    uniform matrix4d[] bindTransforms = " + binds + "\n"
			"    uniform matrix4d[] restTransforms = " + matrices(6) + "\n"
			"  }\n"
			"  def Mesh \"Body\" {\n"
			"    int[] faceVertexCounts = [3]\n"
			"    int[] faceVertexIndices = [0, 1, 2]\n"
			"    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n"
			"    int[] primvars:skel:jointIndices = " + indices + " ( elementSize = 2 interpolation = \"vertex\" )\n"
			"    float[] primvars:skel:jointWeights = [2, 2, 1, 3, 0, 0] ( elementSize = 2 interpolation = \"vertex\" )\n"
			"    rel skel:skeleton = </Rig/Skel>\n"
			"  }\n"
			"}\n";
	}

} // namespace

static void skinned_mesh(const std::string &stage, const char *name) {
	LogLines log;
	Mesh mesh;
	ASSERT_TRUE(load(stage, mesh, name));
	// Compares the whole log, so even an unexpected line from another part of the loader fails the
	// test.
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	const MeshGeometry *geometry = mesh.getGeometry(0);
	// slots in order of first use, inverse binds of the skeleton's joints
	ASSERT_EQ(geometry->getNumJoints(), 2u);
	// The index list 5, 2, 5, 2, 2, 5 meets joint 5 first and joint 2 next, so they become slots 0
	// and 1. The inverse of a move by z = 5 is a move by z = -5.
	struct { const char *name; float z; } slots[] = { { "j5", -5.0f }, { "j2", -2.0f } };
	for(uint32_t i = 0; i < 2; i++) {
		const MeshJoint *joint = geometry->getJoint(i);
		// Asserted because the next line reads the name through this pointer.
		ASSERT_NE(joint->getNode(), nullptr);
		EXPECT_EQ(std::string(joint->getNode()->getName().get()), slots[i].name);
		EXPECT_EQ(joint->getITransform().getTranslate(), Vector3f(0.0f, 0.0f, slots[i].z));
	}
	const MeshAttribute *joints = geometry->getAttribute(MeshAttribute::TypeJoints, 0);
	const MeshAttribute *weights = geometry->getAttribute(MeshAttribute::TypeWeights, 0);
	ASSERT_NE(joints, nullptr);
	ASSERT_NE(weights, nullptr);
	ASSERT_EQ(joints->getSize(), 3u);
	ASSERT_EQ(weights->getSize(), 3u);
	// Skeleton indices rewritten as slots: the vertex pairs (5, 2), (5, 2), (2, 5) become (0, 1),
	// (0, 1), (1, 0). The two unused components are zero.
	const Vector4u expected_joints[] = { Vector4u(0, 1, 0, 0), Vector4u(0, 1, 0, 0), Vector4u(1, 0, 0, 0) };
	// Weights are divided by their sum: (2, 2) gives 0.5 and 0.5, (1, 3) gives 0.25 and 0.75. The
	// last vertex has a sum of zero and stays zero instead of being divided.
	const Vector4f expected_weights[] = { Vector4f(0.5f, 0.5f, 0.0f, 0.0f), Vector4f(0.25f, 0.75f, 0.0f, 0.0f), Vector4f(0.0f) };
	for(uint32_t i = 0; i < 3; i++) {
		EXPECT_EQ(joints->get<Vector4u>(i), expected_joints[i]) << i;
		EXPECT_EQ(weights->get<Vector4f>(i), expected_weights[i]) << i;
	}
}

TEST(MeshStreamUSDScene, SkinnedMesh) {
	skinned_mesh(skin_stage("[5, 2, 5, 2, 2, 5]"), "scene.usda");
}

TEST(MeshStreamUSDScene, BadSkins) {
	{
		// a joint index past the joint count drops the skin, not the mesh
		LogLines log;
		Mesh mesh;
		// With six joints the highest valid index is 5. The single 6 belongs to the second vertex,
		// yet the skin is dropped for the whole mesh.
		ASSERT_TRUE(load(skin_stage("[5, 2, 5, 6, 2, 5]"), mesh));
		EXPECT_TRUE(contains(log, "MeshStreamUSD::load_mesh(): can't get joint indices property\n")) << log.text();
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		EXPECT_EQ(geometry->getNumJoints(), 0u);
		EXPECT_FALSE(geometry->hasAttribute(MeshAttribute::TypeJoints));
		// The positions show that the geometry itself was still built.
		EXPECT_TRUE(geometry->hasAttribute(MeshAttribute::TypePosition));
	}
	{
		// failed bind transforms leave identity binds behind
		LogLines log;
		Mesh mesh;
		// Five matrices are 80 numbers where six joints need 96. The skin indices are good, so
		// only the skeleton part fails.
		ASSERT_TRUE(load(skin_stage("[5, 2, 5, 2, 2, 5]", matrices(5)), mesh));
		EXPECT_TRUE(contains(log, "MeshStreamUSD::load_skeleton(): invalid number of bind transforms 80 for 6 joints\n")) << log.text();
		ASSERT_EQ(mesh.getNumGeometries(), 1u);
		const MeshGeometry *geometry = mesh.getGeometry(0);
		ASSERT_EQ(geometry->getNumJoints(), 2u);
		// Both slots are still there, but without the z offsets that skinned_mesh expects from
		// good binds.
		for(uint32_t i = 0; i < 2; i++) EXPECT_TRUE(geometry->getJoint(i)->getITransform().isIdentity()) << i;
	}
}

/*****************************************************************************\
 *
 * Lights and cameras
 *
\*****************************************************************************/

namespace {

	// Attributes are written both with and without the inputs: prefix, as both spellings must be
	// understood. Some prims carry a trap: Disk has a colour of one number, Spot an inputs:angle
	// that is reported as unknown, Ortho three clipping values, and Top and TopCamera have no prim
	// above them to be attached to.
	const char *light_stage =
		"#usda 1.0\n"
		"def Xform \"Lights\" {\n"
		"  def SphereLight \"Spot\" {\n"
		"    float inputs:intensity = 1000\n"
		"    float inputs:exposure = 2\n"
		"    float shaping:cone:angle = 30\n"
		"    color3f inputs:color = (1, 0.5, 0)\n"
		"    asset texture:file = @ies.png@\n"
		"    bool shadow:enable = 1\n"
		"    float inputs:angle = 1\n"
		"    double3 xformOp:translate = (1, 2, 3)\n"
		"    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
		"  }\n"
		"  def DiskLight \"Disk\" { float inputs:radius = 0.5\n float color = 1 }\n"
		"  def DistantLight \"Sun\" { float shaping:cone:angle = 10\n float intensity = 3 }\n"
		"  def DomeLight \"Dome\" { asset texture:file = @sky.hdr@ }\n"
		"  def RectLight \"Rect\" { float inputs:width = 2\n float inputs:height = 3 }\n"
		"  def CylinderLight \"Tube\" { float inputs:length = 4\n float colorTemperature = 6500 }\n"
		"  def Camera \"Cam\" {\n"
		"    float2 clippingRange = (0.1, 1000)\n"
		"    float focalLength = 35\n"
		"    float horizontalAperture = 36\n"
		"    float verticalAperture = 24\n"
		"    float fStop = 2.8\n"
		"    float focusDistance = 5\n"
		"    float exposure = 1\n"
		"    token projection = \"perspective\"\n"
		"    float stereoRole = 0\n"
		"    double3 xformOp:translate = (0, 0, 10)\n"
		"    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n"
		"  }\n"
		"  def Camera \"Ortho\" { token projection = \"orthographic\"\n float3 clippingRange = (1, 2, 3) }\n"
		"  def Camera \"Declared\" { token projection }\n"
		"  def Camera \"NoProjection\" { float focalLength = 50 }\n"
		"  def Camera \"Fish\" { token projection = \"fisheye\" }\n"
		"}\n"
		"def SphereLight \"Top\" { float intensity = 1 }\n"
		"def Camera \"TopCamera\" { token projection = \"perspective\" }\n";

	// Accepts a null node and gives nullptr for it, the same answer as for an unknown name.
	const MeshAttachment *find_attachment(const MeshNode *node, const char *name) {
		uint32_t index = (node) ? node->findAttachment(name) : Maxu32;
		return (index == Maxu32) ? nullptr : node->getAttachment(index);
	}

} // namespace

// The lights and cameras become attachments of the node for the Lights prim, so nearly everything
// is looked up through that one node.
static void lights_and_cameras(const std::string &stage, const char *name) {
	LogLines log(Log::Warning);
	Mesh mesh;
	ASSERT_TRUE(load(stage, mesh, name));
	const MeshNode *node = find_node(mesh, "Lights");
	ASSERT_NE(node, nullptr);
	// the prims directly under the pseudo-root and the cameras without a known projection make none
	struct { const char *name; MeshAttachment::Type type; } types[] = {
		{ "Spot", MeshAttachment::TypeLightSpot },
		{ "Disk", MeshAttachment::TypeLightPoint },
		{ "Sun", MeshAttachment::TypeLightGlobal },
		{ "Dome", MeshAttachment::TypeLightImage },
		{ "Rect", MeshAttachment::TypeLightPoint },
		{ "Tube", MeshAttachment::TypeLightPoint },
		{ "Cam", MeshAttachment::TypeCameraPerspective },
		{ "Ortho", MeshAttachment::TypeCameraOrthographic },
		{ "Declared", MeshAttachment::TypeCameraPerspective },
	};
	// Lights has eleven children. NoProjection and Fish give nothing, which leaves nine.
	ASSERT_EQ(node->getNumAttachments(), sizeof(types) / sizeof(types[0]));
	for(uint32_t i = 0; i < node->getNumAttachments(); i++) {
		// Compared by position, so the attachments must also keep the order in which the prims are
		// authored.
		EXPECT_EQ(std::string(node->getAttachment(i)->getName().get()), types[i].name);
		EXPECT_EQ(node->getAttachment(i)->getType(), types[i].type) << types[i].name;
	}
	// Covers the whole tree, so an attachment made for Top or TopCamera would be found on
	// whichever node it landed.
	for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
		if(mesh.getNode(i) == node) continue;
		EXPECT_EQ(mesh.getNode(i)->getNumAttachments(), 0u) << mesh.getNode(i)->getName().get();
	}

	// values as authored, intensity and exposure apart, colour and file in one parameter
	const MeshAttachment *spot = find_attachment(node, "Spot");
	// The cone angle stays in degrees.
	EXPECT_EQ(spot->getParameterScalarf32(MeshAttachment::TypeOuterAngle), 30.0f);
	// Exposure is not folded in: 1000 with an exposure of 2 would otherwise read 4000.
	EXPECT_EQ(spot->getParameterScalarf32(MeshAttachment::TypeIntensity), 1000.0f);
	EXPECT_EQ(spot->getParameterScalarf32(MeshAttachment::TypeExposure), 2.0f);
	EXPECT_TRUE(spot->hasParameterFlags(MeshAttachment::TypeColor, MeshAttachment::FlagColor | MeshAttachment::FlagName));
	const Color &color = spot->getParameterColor(MeshAttachment::TypeColor, Color::black);
	// The 0.5 stays 0.5. Light colours are not turned into sRGB, unlike the material colours in
	// preview_surface_inputs. Alpha is filled with one.
	EXPECT_EQ(std::vector<float>({ color.r, color.g, color.b, color.a }), std::vector<float>({ 1.0f, 0.5f, 0.0f, 1.0f }));
	EXPECT_EQ(std::string(spot->getParameterName(MeshAttachment::TypeColor, String::null).get()), "ies.png");
	EXPECT_TRUE(spot->getParameterBool(MeshAttachment::TypeShadow));
	// The prim's own xformOp ends up in the transform of the attachment.
	EXPECT_EQ(spot->getTransform().getTranslate(), Vector3f(1.0f, 2.0f, 3.0f));
	const MeshAttachment *disk = find_attachment(node, "Disk");
	EXPECT_EQ(disk->getParameterScalarf32(MeshAttachment::TypeRadius), 0.5f);
	// Its colour is a single float, not three components, so no parameter is made from it.
	EXPECT_FALSE(disk->hasParameter(MeshAttachment::TypeColor));
	// A cone angle makes a spot of a SphereLight, but a DistantLight stays global and just keeps
	// the value.
	EXPECT_EQ(find_attachment(node, "Sun")->getParameterScalarf32(MeshAttachment::TypeOuterAngle), 10.0f);
	EXPECT_EQ(std::string(find_attachment(node, "Dome")->getParameterName(MeshAttachment::TypeColor, String::null).get()), "sky.hdr");
	EXPECT_EQ(find_attachment(node, "Rect")->getParameterScalarf32(MeshAttachment::TypeHeight), 3.0f);
	EXPECT_EQ(find_attachment(node, "Tube")->getParameterScalarf32(MeshAttachment::TypeTemperature), 6500.0f);

	const MeshAttachment *camera = find_attachment(node, "Cam");
	// clippingRange is one attribute with two values, split here into near and far plane. The
	// other entries are one attribute each.
	struct { const char *type; float value; } scalars[] = {
		{ MeshAttachment::TypeZNear, 0.1f },
		{ MeshAttachment::TypeZFar, 1000.0f },
		{ MeshAttachment::TypeFocalLength, 35.0f },
		{ MeshAttachment::TypeApertureX, 36.0f },
		{ MeshAttachment::TypeApertureY, 24.0f },
		{ MeshAttachment::TypeFStop, 2.8f },
		{ MeshAttachment::TypeFocusDistance, 5.0f },
		{ MeshAttachment::TypeExposure, 1.0f },
	};
	for(const auto &s : scalars) {
		EXPECT_TRUE(camera->hasParameterFlag(s.type, MeshAttachment::FlagScalarf32)) << s.type;
		// The default of -1 matches none of the expected values, so a missing parameter can't pass
		// by accident.
		EXPECT_FLOAT_EQ(camera->getParameterScalarf32(s.type, -1.0f), s.value) << s.type;
	}
	EXPECT_EQ(camera->getTransform().getTranslate(), Vector3f(0.0f, 0.0f, 10.0f));
	// three clipping values give neither plane
	EXPECT_FALSE(find_attachment(node, "Ortho")->hasParameter(MeshAttachment::TypeZNear));

	std::string text = log.text();
	// The name is reported as authored, prefix included.
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_light(): unknown light attribute \"inputs:angle\"\n")) << text;
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_camera(): unknown camera attribute \"stereoRole\"\n")) << text;
	EXPECT_TRUE(contains(log, "MeshStreamUSD::load_camera(): unknown camera \"fisheye\" 1\n")) << text;
	// Transform and projection attributes are handled, so they must not be reported as unknown
	// along with the others.
	EXPECT_EQ(text.find("xformOp"), std::string::npos) << text;
	EXPECT_EQ(text.find("projection"), std::string::npos) << text;
}

TEST(MeshStreamUSDScene, LightsAndCameras) {
	lights_and_cameras(light_stage, "scene.usda");
}

/*****************************************************************************\
 *
 * Crate twins: the same stages as binary layers
 *
\*****************************************************************************/

TEST(MeshStreamUSDScene, CrateTwins) {
	// The crate writer needs a Python module that may not be installed. Without it the test is
	// skipped, not failed.
	if(!NorvaneTestUsd::has_writer()) GTEST_SKIP() << "python3-lz4 is missing";
	// Parses the text with Usd, dumps the layer as JSON and has the writer turn that into crate
	// bytes, so both forms come from one source. The check is an EXPECT because an ASSERT can't be
	// used in a function that returns a value.
	auto twin = [](const std::string &text) {
		Usd usd;
		EXPECT_TRUE(usd.create(text.c_str()));
		return NorvaneTestUsd::write_crate(NorvaneTestUsd::layer_json(usd, "0.8.0"));
	};
	{
		// The helpers are shared with the text tests, so the trace is what tells in a failure
		// which twin was being read.
		SCOPED_TRACE("material");
		preview_surface_inputs(twin(material_stage()), "scene.usdc");
	}
	{
		SCOPED_TRACE("skeleton");
		// Built once and loaded twice, since both helpers check the same stage.
		std::string crate = twin(skeleton_stage);
		joint_tree(crate, "scene.usdc");
		skeletal_animations(crate, "scene.usdc");
	}
	{
		SCOPED_TRACE("skin");
		// The index list has to be the one from SkinnedMesh, as the expected slots in skinned_mesh
		// are worked out from it.
		skinned_mesh(twin(skin_stage("[5, 2, 5, 2, 2, 5]")), "scene.usdc");
	}
	{
		SCOPED_TRACE("lights");
		lights_and_cameras(twin(light_stage), "scene.usdc");
	}
}
