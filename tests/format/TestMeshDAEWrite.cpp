// The COLLADA writer: the document it builds for small meshes, its round trip
// through our reader, and its output checked by the peers (the schema
// validator, pycollada and, when linked, the peer importer).
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <format/PelkXml.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "MeshSquare.h"
#include "TestMeshDAE.h"

using namespace Pelk;
using namespace NorvaneTestDae;
using NorvaneTest::LogLines;

namespace {

	// a node holding a geometry of the four square corners and the given primitive list
	MeshGeometry *square_mesh(Mesh &mesh, MeshIndices::Type type = MeshIndices::TypeTriangle) {
		// In a fresh mesh this node is node 0, because it is created before any other. Tests that
		// add nodes afterwards count on that: the first joint of skinned_mesh() becomes node_1,
		// and the keys of the animation test address the square as node 0.
		return NorvaneTestMesh::squareGeometry(mesh, new MeshNode(&mesh, "n"), "square", type);
	}

	// the saved document, parsed
	bool saved(const Mesh &mesh, Xml &xml, std::string *text = nullptr) {
		// An empty string from save() counts as a failed save. The text is handed out before that
		// check, so a caller holds the very bytes that were parsed and can pass them to load()
		// without saving a second time.
		std::string bytes = save(mesh);
		if(text) *text = bytes;
		return !bytes.empty() && xml.create(bytes.c_str(), bytes.size());
	}

	// The second argument changes what is returned: without a name, the names of the direct
	// children in document order; with one, the id attributes of the children so named. Comparing
	// the whole vector therefore pins order, count and the absence of extra elements at once.
	std::vector<std::string> children(const Xml *xml, const char *name = nullptr) {
		std::vector<std::string> ret;
		for(const Xml *child : xml->getChildren()) {
			if(name == nullptr || child->getName() == name) ret.push_back((name) ? child->getAttribute("id", String::null).get() : child->getName().get());
		}
		return ret;
	}

	// A null element gives "(none)" instead of being dereferenced, so a missing element ends as a
	// failed comparison with readable text.
	std::string attribute(const Xml *xml, const char *name) {
		return (xml) ? xml->getAttribute(name, String::null).get() : std::string("(none)");
	}

	// The process id keeps test processes that run side by side apart. Within one process the name
	// alone separates the files, so callers pass distinct names, and they unlink the files
	// themselves.
	std::string temporary(const std::string &text, const char *name) {
		std::string path = "/tmp/NorvaneTestDAE-" + std::to_string(getpid()) + "-" + name;
		NorvaneTest::writeFile(path, text);
		return path;
	}

} // namespace

/*
 */
TEST(MeshStreamDAEWrite, DocumentAndLibraries) {
	Mesh mesh;
	square_mesh(mesh);
	// The third argument is the up axis. COLLADA can name positive up axes only (X_UP, Y_UP,
	// Z_UP), so negative Y leaves nothing to write for it.
	mesh.setBasis(Mesh::AxisPX, Mesh::AxisPZ, Mesh::AxisNY);
	Xml xml;
	ASSERT_TRUE(saved(mesh, xml));
	EXPECT_STREQ(xml.getName().get(), "COLLADA");
	EXPECT_EQ(attribute(&xml, "version"), "1.4.1");
	// no up_axis for a negative up axis; the unit always meter 1
	EXPECT_EQ(children(xml.getChild("asset")), (std::vector<std::string>{ "contributor", "unit" }));
	EXPECT_EQ(attribute(xml.getChild("asset/unit"), "meter"), "1.0");
	EXPECT_STREQ(xml.getChild("asset/contributor/authoring_tool")->getData().get(), "Pelk::MeshStreamDAE 20230520");
	// only the libraries with content, the visual scenes and the scene
	EXPECT_EQ(children(&xml), (std::vector<std::string>{ "asset", "library_geometries", "library_visual_scenes", "scene" }));

	mesh.setBasis(Mesh::BasisZUpRight);
	Xml other;
	ASSERT_TRUE(saved(mesh, other));
	EXPECT_STREQ(other.getChild("asset/up_axis")->getData().get(), "Z_UP");
}

TEST(MeshStreamDAEWrite, GeometrySources) {
	Mesh mesh;
	MeshGeometry *geometry = square_mesh(mesh);
	MeshIndices *indices = geometry->getAttribute(0)->getIndices();
	// normal and tangent share the position list: a computed binormal on the same offset
	MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, 4);
	MeshAttribute *tangent = new MeshAttribute(MeshAttribute::TypeTangent, FormatRGBAf32, 4);
	MeshAttribute *texcoord_0 = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 4);
	MeshAttribute *texcoord_1 = new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 4, 1u);
	MeshAttribute *color = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAf32, 4);
	// With the normal (0, 0, 1) and the tangent (1, 0, 0) the cross product is (0, 1, 0). The
	// tangent's w of -1 flips it to (0, -1, 0), which the expected binormal array repeats four
	// times, once per vertex.
	for(uint32_t i = 0; i < 4; i++) {
		normal->set(i, Vector3f(0.0f, 0.0f, 1.0f));
		tangent->set(i, Vector4f(1.0f, 0.0f, 0.0f, -1.0f));
		texcoord_0->set(i, Vector2f((float)i, 0.0f));
		texcoord_1->set(i, Vector2f(0.0f, (float)i));
		color->set(i, Vector4f(1.0f, 0.5f, 0.25f, 0.125f));
	}
	// The attributes all take the index list of the positions itself, not a copy. That lets the
	// writer use one offset for all inputs, and p needs one index per corner: 6 numbers for the
	// two triangles.
	for(MeshAttribute *attribute : { normal, tangent, texcoord_0, texcoord_1, color }) geometry->addAttribute(attribute, indices);
	Xml xml;
	ASSERT_TRUE(saved(mesh, xml));
	const Xml *mesh_xml = xml.getChild("library_geometries/geometry/mesh");
	ASSERT_NE(mesh_xml, nullptr);
	EXPECT_EQ(children(mesh_xml, "source"), (std::vector<std::string>{ "geometry_0_position", "geometry_0_normal", "geometry_0_tangent", "geometry_0_texcoord", "geometry_0_texcoord_1", "geometry_0_color", "geometry_0_binormal" }));
	// Joins the param names of the accessor in the child at this index, which shows how many
	// components a source stores. The tangent and the color have four components in the mesh but
	// come out as XYZ and RGB, without w and alpha.
	auto params = [&](uint32_t index) {
		std::string ret;
		const Xml *accessor = mesh_xml->getChild(index)->getChild("technique_common/accessor");
		for(const Xml *param : accessor->getChildren()) ret += param->getAttribute("name", String::null).get();
		return ret;
	};
	EXPECT_EQ(params(2), "XYZ");
	EXPECT_EQ(params(3), "ST");
	EXPECT_EQ(params(5), "RGB");
	// the binormal normal × tangent × w
	EXPECT_STREQ(mesh_xml->getChild(6u)->getChild("float_array")->getData().get(), "0.0 -1.0 0.0 0.0 -1.0 0.0 0.0 -1.0 0.0 0.0 -1.0 0.0");
	const Xml *triangles = mesh_xml->getChild("triangles");
	ASSERT_NE(triangles, nullptr);
	EXPECT_EQ(attribute(triangles, "count"), "2");
	std::string inputs;
	// The filter is needed because p is a child of triangles too. Positions are referenced through
	// the vertices element, so they show up as VERTEX and not as POSITION.
	for(const Xml *input : triangles->getChildren()) {
		if(input->getName() == "input") inputs += attribute(input, "semantic") + attribute(input, "offset") + " ";
	}
	EXPECT_EQ(inputs, "VERTEX0 NORMAL0 TANGENT0 TEXCOORD0 TEXCOORD0 COLOR0 BINORMAL0 ");
	EXPECT_STREQ(triangles->getChild("p")->getData().get(), "0 1 2 0 2 3");

	// and back: one list for all of them, the handedness of the tangent kept
	Mesh again;
	// The tangent source has no w, so the -1 expected after loading cannot be a stored fourth
	// component. A reader that fell back to 1 would fail the last check.
	ASSERT_TRUE(load(save(mesh), again));
	ASSERT_EQ(again.getNumGeometries(), 1u);
	const MeshGeometry *loaded = again.getGeometry(0);
	EXPECT_EQ(loaded->getNumAttributes(MeshAttribute::TypeTexCoord), 2u);
	const MeshAttribute *loaded_tangent = loaded->getAttribute(MeshAttribute::TypeTangent, 0);
	ASSERT_NE(loaded_tangent, nullptr);
	EXPECT_EQ(loaded_tangent->get<Vector4f>(0).w, -1.0f);
}

TEST(MeshStreamDAEWrite, PrimitiveElements) {
	{
		// quadrilaterals: a polylist with its vcount before p
		Mesh mesh;
		square_mesh(mesh, MeshIndices::TypeQuadrilateral);
		Xml xml;
		ASSERT_TRUE(saved(mesh, xml));
		const Xml *polylist = xml.getChild("library_geometries/geometry/mesh/polylist");
		ASSERT_NE(polylist, nullptr);
		EXPECT_EQ(children(polylist), (std::vector<std::string>{ "input", "vcount", "p" }));
		EXPECT_STREQ(polylist->getChild("vcount")->getData().get(), "4");
		Mesh again;
		ASSERT_TRUE(load(save(mesh), again));
		ASSERT_EQ(again.getNumGeometries(), 1u);
		EXPECT_TRUE(again.getGeometry(0)->getAttribute(MeshAttribute::TypePosition, 0)->getIndices()->isQuadrilateral());
	}
	{
		// no primitive size for a tetrahedron element: the line, and no primitive written
		Mesh mesh;
		square_mesh(mesh, MeshIndices::TypeTetrahedron);
		LogLines log;
		Xml xml;
		// An index type without a COLLADA element does not make the save fail: the geometry keeps
		// its source and vertices and the primitive is left out. The log is opened before the save
		// so that it catches the line.
		ASSERT_TRUE(saved(mesh, xml));
		EXPECT_EQ(log.text(), "MeshStreamDAE::save_geometry(): unknown indices type 5\n");
		EXPECT_EQ(children(xml.getChild("library_geometries/geometry/mesh")), (std::vector<std::string>{ "source", "vertices" }));
	}
}

TEST(MeshStreamDAEWrite, MaterialGroups) {
	Mesh mesh;
	MeshGeometry *geometry = square_mesh(mesh);
	MeshMaterial *red = new MeshMaterial("red");
	red->addParameter(MeshMaterial::TypeDiffuse, Color(1.0f, 0.0f, 0.0f, 1.0f));
	red->addParameter(MeshMaterial::TypeNormal, "maps/bump.png");
	MeshMaterial *unnamed = new MeshMaterial();
	unnamed->addParameter(MeshMaterial::TypeTechnique, "blinn");
	unnamed->addParameter(MeshMaterial::TypeShininess, 8.0f);
	// The order of adding sets the material numbers, red 0 and unnamed 1, which the per-triangle
	// list below refers to. A material without a name gets its id from the geometry and this
	// number, hence geometry_0_material_1.
	geometry->addMaterial(red);
	geometry->addMaterial(unnamed);
	// triangle 0 of material 1, triangle 1 of none
	MeshIndices *materials = new MeshIndices(MeshIndices::TypeMaterial, FormatRu16, 2);
	materials->set(0, 1u);
	// 0xFFFF, the largest value of the 16-bit list, marks a triangle without a material. Such
	// triangles go to a group of their own without a material symbol, so the index list 0 1 2 0 2
	// 3 is split into 0 1 2 and 0 2 3.
	materials->set(1, 0xFFFFu);
	geometry->addIndices(materials);
	Xml xml;
	ASSERT_TRUE(saved(mesh, xml));
	const Xml *mesh_xml = xml.getChild("library_geometries/geometry/mesh");
	std::vector<std::string> groups;
	for(const Xml *child : mesh_xml->getChildren()) {
		if(child->getName() == "triangles") groups.push_back(attribute(child, "material") + ":" + child->getChild("p")->getData().get());
	}
	EXPECT_EQ(groups, (std::vector<std::string>{ "geometry_0_material_1:0 1 2", ":0 2 3" }));
	// The red material is written although no triangle uses it. The libraries do not follow the
	// order of adding: in library_effects below, child 0 is the blinn effect of the unnamed
	// material and child 1 the red one.
	EXPECT_EQ(children(xml.getChild("library_materials"), "material"), (std::vector<std::string>{ "geometry_0_material_1_material", "red_material" }));
	// the bump goes to the extra technique of its profile, with its image and newparams
	const Xml *effect = xml.getChild("library_effects")->getChild(1u);
	EXPECT_EQ(attribute(effect, "id"), "red_effect");
	const Xml *bump = effect->getChild("profile_COMMON/technique/extra/technique/bump/texture");
	ASSERT_NE(bump, nullptr);
	EXPECT_EQ(attribute(bump, "texture"), "bump_sampler");
	// The common profile reaches an image through two newparams, a surface for the image and a
	// sampler on that surface. One texture therefore puts two newparam elements ahead of the
	// technique.
	EXPECT_EQ(children(effect->getChild("profile_COMMON")), (std::vector<std::string>{ "newparam", "newparam", "technique" }));
	EXPECT_STREQ(xml.getChild("library_images/image/init_from")->getData().get(), "maps/bump.png");
	EXPECT_NE(xml.getChild("library_effects")->getChild(0u)->getChild("profile_COMMON/technique/blinn/shininess"), nullptr);

	// and back, both materials used: both bound by the node, the bump a normal map again
	materials->set(1, 0u);
	Mesh again;
	ASSERT_TRUE(load(save(mesh), again));
	ASSERT_EQ(again.getNumGeometries(), 1u);
	const MeshGeometry *loaded = again.getGeometry(0);
	ASSERT_EQ(loaded->getNumMaterials(), 2u);
	EXPECT_STREQ(loaded->getMaterial(0)->getName().get(), "red");
	EXPECT_STREQ(loaded->getMaterial(0)->getParameterName(MeshMaterial::TypeNormal).get(), "maps/bump.png");
	EXPECT_STREQ(loaded->getMaterial(1)->getParameterName(MeshMaterial::TypeTechnique).get(), "blinn");
	EXPECT_EQ(loaded->getAttribute(MeshAttribute::TypePosition, 0)->getIndices()->getSize(), 6u);
}

namespace {

	// the square skinned to three joints with the weights of vertex 0, and a morph target of positions
	void skinned_mesh(Mesh &mesh, bool morph = true) {
		MeshGeometry *geometry = square_mesh(mesh);
		MeshIndices *indices = geometry->getAttribute(0)->getIndices();
		MeshNode *joints[3];
		for(uint32_t j = 0; j < 3; j++) {
			joints[j] = new MeshNode(&mesh, ("j" + std::to_string(j)).c_str());
			joints[j]->setLocalTransform(Matrix4x3d::translate(Vector3d(j, 0.0, 0.0)));
			MeshJoint *joint = new MeshJoint(joints[j]->getName().get());
			// The inverse transform undoes the translation of the joint's node: joint 2 stands at
			// x = 2 and carries -2. In the rest pose the two cancel, so the joints leave the
			// vertices where they are.
			joint->setITransform(Matrix4x3f::translate(Vector3f(-(float)j, 0.0f, 0.0f)));
			geometry->addJoint(joint, joints[j]);
		}
		MeshAttribute *weights = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAf32, 4);
		MeshAttribute *ids = new MeshAttribute(MeshAttribute::TypeJoints, FormatRGBAu32, 4);
		// These weights sum to 1.25. The writer stores them unchanged and the reader divides by
		// the sum, so 0.5 comes back as 0.4 and 0.25 as 0.2. The repeated 0.5 shares one entry in
		// the written list.
		weights->set(0, Vector4f(0.5f, 0.5f, 0.25f, 0.0f));
		ids->set(0, Vector4u(0, 1, 2, 0));
		// Vertices 1 and 2 follow joints 0 and 1. The joint 2 that this loop gives to vertex 3 is
		// replaced right after it.
		for(uint32_t i = 1; i < 4; i++) {
			weights->set(i, Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
			ids->set(i, Vector4u(i - 1, 0, 0, 0));
		}
		// the bind shape as joint
		ids->set(3, Vector4u(0xFFFFFFFFu, 0, 0, 0));
		geometry->addAttribute(weights, indices);
		geometry->addAttribute(ids, indices);
		if(morph) {
			MeshAttribute *target = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, 4, 1u);
			// A target holds full positions, the base plus (0, 0, 1), and not offsets. Vertex 2 at
			// (1, 1, 0) becomes (1, 1, 1), the value the round trip looks for.
			for(uint32_t i = 0; i < 4; i++) target->set(i, geometry->getAttribute(0)->get<Vector3f>(i) + Vector3f(0.0f, 0.0f, 1.0f));
			geometry->addAttribute(target, indices);
		}
		// This transform is not applied to the positions. It is written as the bind_shape_matrix,
		// where the 5.0 closing the third row is this z translation, and it returns as the
		// geometry transform on loading.
		geometry->setTransform(Matrix4x3f::translate(Vector3f(0.0f, 0.0f, 5.0f)));
	}

} // namespace

TEST(MeshStreamDAEWrite, SkinAndMorph) {
	Mesh mesh;
	skinned_mesh(mesh);
	Xml xml;
	std::string text;
	ASSERT_TRUE(saved(mesh, xml, &text));
	EXPECT_EQ(children(xml.getChild("library_geometries"), "geometry"), (std::vector<std::string>{ "geometry_0", "geometry_0_target_0" }));
	// a target of positions only: one source and its vertices
	EXPECT_EQ(children(xml.getChild("library_geometries")->getChild(1u)->getChild("mesh")), (std::vector<std::string>{ "source", "vertices" }));
	EXPECT_EQ(children(xml.getChild("library_controllers"), "controller"), (std::vector<std::string>{ "geometry_0_morph", "geometry_0_morph_skin" }));
	const Xml *skin = xml.getChild("library_controllers")->getChild(1u)->getChild("skin");
	EXPECT_EQ(attribute(skin, "source"), "#geometry_0_morph");
	// The children are reached by index below: child 4 is the third source, the one with the
	// weights, and follows the joints element.
	EXPECT_EQ(children(skin), (std::vector<std::string>{ "bind_shape_matrix", "source", "source", "joints", "source", "vertex_weights" }));
	EXPECT_STREQ(skin->getChild("bind_shape_matrix")->getData().get(), "1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 5.0 0.0 0.0 0.0 1.0");
	// weights 0.5, 0.5, 0.25: the list 0.5, 0.25 and the pairs (0 0) (1 0) (2 1)
	EXPECT_STREQ(skin->getChild(4u)->getChild("float_array")->getData().get(), "0.5 0.25 1.0");
	// Zero weights are left out, so vertex 0 has three influences and the others one. In v an
	// influence is a pair of joint number and weight index: the tail 0 2 1 2 -1 2 gives vertices
	// 1, 2 and 3 entry 2, the weight 1.0. The joint 0xFFFFFFFF is written as -1, which in COLLADA
	// means the bind shape.
	EXPECT_STREQ(skin->getChild("vertex_weights/vcount")->getData().get(), "3 1 1 1");
	EXPECT_STREQ(skin->getChild("vertex_weights/v")->getData().get(), "0 0 1 0 2 1 0 2 1 2 -1 2");
	// the joint nodes are JOINT nodes, the skinned node binds its skeleton
	const Xml *scene = xml.getChild("library_visual_scenes/visual_scene");
	EXPECT_EQ(attribute(scene->getChild(1u), "type"), "JOINT");
	EXPECT_STREQ(scene->getChild(0u)->getChild("instance_controller/skeleton")->getData().get(), "#node_1");

	// and back: positions untransformed, the transform as bind shape, joints, weights and the target
	Mesh again;
	LogLines log;
	ASSERT_TRUE(load(text, again));
	EXPECT_EQ(log.text(), "");
	ASSERT_EQ(again.getNumGeometries(), 1u);
	const MeshGeometry *source = mesh.getGeometry(0), *loaded = again.getGeometry(0);
	EXPECT_EQ(loaded->getTransform().m23, 5.0f);
	ASSERT_EQ(loaded->getNumJoints(), 3u);
	for(uint32_t j = 0; j < 3; j++) {
		EXPECT_STREQ(loaded->getJoint(j)->getNode()->getName().get(), source->getJoint(j)->getNode()->getName().get());
		EXPECT_NEAR(loaded->getJoint(j)->getITransform().m03, -(float)j, 1e-6f);
	}
	// the reader normalises the weights
	const MeshAttribute *weights = loaded->getAttribute(MeshAttribute::TypeWeights, 0);
	ASSERT_NE(weights, nullptr);
	EXPECT_NEAR(weights->get<Vector4f>(0).x, 0.4f, 1e-6f);
	EXPECT_NEAR(weights->get<Vector4f>(0).z, 0.2f, 1e-6f);
	EXPECT_EQ(weights->get<Vector4f>(3), Vector4f(1.0f, 0.0f, 0.0f, 0.0f));
	// The weights are not compared here because the reader has normalised them. Positions and
	// joints must equal the source, including the 0xFFFFFFFF joint of vertex 3, and so must their
	// index lists.
	for(MeshAttribute::Type type : { MeshAttribute::TypePosition, MeshAttribute::TypeJoints }) {
		const MeshAttribute *a = source->getAttribute(type, 0), *b = loaded->getAttribute(type, 0);
		ASSERT_NE(b, nullptr) << MeshAttribute::getTypeName(type);
		ASSERT_EQ(a->getSize(), b->getSize());
		EXPECT_EQ(a->compare(b, Matrix4x3f::identity, 1e-5f), 0) << MeshAttribute::getTypeName(type);
		EXPECT_EQ(a->getIndices()->compare(b->getIndices()), 0);
	}
	const MeshAttribute *target = loaded->getAttribute(MeshAttribute::TypePosition, 1);
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(target->get<Vector3f>(2), Vector3f(1.0f, 1.0f, 1.0f));
}

TEST(MeshStreamDAEWrite, Animation) {
	Mesh mesh;
	square_mesh(mesh);
	MeshNode *other = new MeshNode(&mesh, "other");
	other->setLocalTransform(Matrix4x3d::translate(Vector3d(3.0, 0.0, 0.0)));
	MeshAnimation *animation = new MeshAnimation("spin");
	mesh.addAnimation(animation);
	// rotations about Z of 170, -170 and -150 degrees: one continuous channel 170, 210
	const double angles[3] = { 170.0, -170.0, -150.0 };
	// The counter doubles as the key time, so the keys lie at 0, 1 and 2 seconds and the clip ends
	// at 2.0. From 170 to -170 degrees the short way is +20, which unwraps to 190, and the next
	// step gives 210. As 190 lies on the line between its neighbours, the z channel keeps only 170
	// and 210.
	for(uint32_t k = 0; k < 3; k++) {
		animation->setRotate(k, 0, Quaternionf::rotateZ((float)angles[k]), 0.0f);
		animation->setTranslate(k, 0, Vector3d(k, 2.0 * k, 0.0), 0.0f);
	}
	animation->setScale(0.0, 1, Vector3f(2.0f), 0.0f);
	Xml xml;
	std::string text;
	ASSERT_TRUE(saved(mesh, xml, &text));
	const Xml *clip = xml.getChild("library_animation_clips/animation_clip");
	ASSERT_NE(clip, nullptr);
	EXPECT_EQ(attribute(clip, "name"), "spin");
	EXPECT_EQ(attribute(clip, "end"), "2.0");
	const Xml *animations = xml.getChild("library_animations");
	std::vector<std::string> ids = children(animations, "animation");
	EXPECT_EQ(ids, (std::vector<std::string>{ "animation_0_node_0_translate", "animation_0_node_0_rotate_x", "animation_0_node_0_rotate_y", "animation_0_node_0_rotate_z", "animation_0_node_1_scale" }));
	const Xml *z = animations->getChild(3u);
	EXPECT_STREQ(z->getChild(1u)->getChild("float_array")->getData().get(), "170.0 210.0");
	EXPECT_EQ(attribute(z->getChild("channel"), "target"), "node_0/rotateZ.ANGLE");
	// one key: STEP
	EXPECT_STREQ(animations->getChild(4u)->getChild(2u)->getChild("Name_array")->getData().get(), "STEP");
	// The translations (0, 0, 0), (1, 2, 0) and (2, 4, 0) lie on a line as well, yet three names
	// are expected: the middle key is kept here, unlike in the rotation channel.
	EXPECT_STREQ(animations->getChild(0u)->getChild(2u)->getChild("Name_array")->getData().get(), "LINEAR LINEAR LINEAR");
	// an animated node is written in components
	EXPECT_EQ(children(xml.getChild("library_visual_scenes/visual_scene")->getChild(0u), nullptr), (std::vector<std::string>{ "translate", "rotate", "rotate", "rotate", "scale", "instance_geometry" }));

	// and back: sampled keys equal the source
	Mesh again;
	ASSERT_TRUE(load(text, again));
	ASSERT_EQ(again.getNumAnimations(), 1u);
	EXPECT_STREQ(again.getAnimation(0)->getName().get(), "spin");
	// The half times fall between keys and so compare the interpolation too. At 0.5 both sides
	// have to pass through 180 degrees; a channel running from 170 back to -170 would pass through
	// 0.
	for(double time : { 0.0, 0.5, 1.0, 1.5, 2.0 }) {
		Matrix4x3d a = animation->getTransform(0).getTransform(time), b = again.getAnimation(0)->getTransform(0).getTransform(time);
		for(uint32_t r = 0; r < 3; r++) {
			for(uint32_t c = 0; c < 4; c++) EXPECT_NEAR(a.rows[r].v[c], b.rows[r].v[c], 1e-5) << time << " " << r << c;
		}
	}
}

TEST(MeshStreamDAEWrite, LightsAndCameras) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "n");
	MeshAttachment *light = new MeshAttachment(MeshAttachment::TypeLightSpot, "spot");
	light->addParameter(MeshAttachment::TypeColor, Color(1.0f, 0.5f, 0.25f, 1.0f));
	light->addParameter("falloff_angle", 30.0f);
	MeshAttachment *camera = new MeshAttachment(MeshAttachment::TypeCameraPerspective, "camera");
	camera->addParameter(MeshAttachment::TypeFovY, 45.0f);
	camera->addParameter(MeshAttachment::TypeZNear, 0.5f);
	node->addAttachment(light);
	node->addAttachment(camera);
	// The image light is left out of the document, so the node has two instance elements and two
	// attachments come back, the light first and the camera second.
	node->addAttachment(new MeshAttachment(MeshAttachment::TypeLightImage, "ignored"));
	Xml xml;
	ASSERT_TRUE(saved(mesh, xml));
	EXPECT_STREQ(xml.getChild("library_lights/light/technique_common/spot/color")->getData().get(), "1.0 0.5 0.25");
	EXPECT_STREQ(xml.getChild("library_lights/light/technique_common/spot/falloff_angle")->getData().get(), "30.0");
	EXPECT_EQ(children(xml.getChild("library_cameras/camera/optics/technique_common/perspective")), (std::vector<std::string>{ "yfov", "znear" }));
	EXPECT_EQ(children(xml.getChild("library_visual_scenes/visual_scene/node")), (std::vector<std::string>{ "translate", "instance_light", "instance_camera" }));
	Mesh again;
	ASSERT_TRUE(load(save(mesh), again));
	ASSERT_EQ(again.getNumNodes(), 1u);
	ASSERT_EQ(again.getNode(0)->getNumAttachments(), 2u);
	EXPECT_EQ(again.getNode(0)->getAttachment(0)->getParameterScalarf32("falloff_angle"), 30.0f);
	EXPECT_EQ(again.getNode(0)->getAttachment(1)->getParameterScalarf32(MeshAttachment::TypeFovY), 45.0f);
}

/*
 */
TEST(MeshStreamDAEWritePeer, Validator) {
	if(access("/usr/bin/opencolladavalidator", X_OK) != 0) GTEST_SKIP() << "opencolladavalidator is missing";
	Mesh plain, skinned, animated;
	square_mesh(plain, MeshIndices::TypeQuadrilateral);
	skinned_mesh(skinned);
	square_mesh(animated);
	MeshAnimation *animation = new MeshAnimation();
	animated.addAnimation(animation);
	animation->setTranslate(0.0, 0, Vector3d(0.0), 0.0f);
	animation->setTranslate(1.0, 0, Vector3d(1.0), 0.0f);
	const struct { const char *name; const Mesh *mesh; } cases[] = { { "plain.dae", &plain }, { "skinned.dae", &skinned }, { "animated.dae", &animated } };
	for(const auto &c : cases) {
		std::string path = temporary(save(*c.mesh), c.name);
		int status = 0;
		std::string output = NorvaneTest::commandOutput("/usr/bin/opencolladavalidator '" + path + "' 2>&1", &status);
		EXPECT_EQ(status, 0) << c.name << ": " << output;
		// Leaving out the first letter lets one search match both "Error" and "error". The output
		// includes the error stream, so a reported problem fails the test even when the exit
		// status is 0.
		EXPECT_EQ(output.find("rror"), std::string::npos) << c.name << ": " << output;
		unlink(path.c_str());
	}
}

TEST(MeshStreamDAEWritePeer, Pycollada) {
	int status = 0;
	NorvaneTest::commandOutput("/usr/bin/python3 -c 'import collada' 2>/dev/null", &status);
	if(status != 0) GTEST_SKIP() << "python3-collada is missing";
	// (the peer reads no skin over a morph)
	Mesh mesh;
	skinned_mesh(mesh, false);
	std::string path = temporary(save(mesh), "pycollada.dae");
	// The script prints one line of four numbers. The length of a pycollada primitive set is its
	// number of primitives, so the last number is the triangle total over all geometries.
	std::string script = "import collada, sys\n"
		"d = collada.Collada(sys.argv[1])\n"
		"print(len(d.geometries), len(d.controllers), len(d.scene.nodes), sum(len(p) for g in d.geometries for p in g.primitives))\n";
	std::string script_path = temporary(script, "pycollada.py");
	std::string output = NorvaneTest::commandOutput("/usr/bin/python3 '" + script_path + "' '" + path + "' 2>&1", &status);
	EXPECT_EQ(status, 0) << output;
	// the geometry, the skin, four top nodes, two triangles
	EXPECT_EQ(output, "1 1 4 2\n");
	unlink(path.c_str());
	unlink(script_path.c_str());
}

TEST(MeshStreamDAEWritePeer, Osgconv) {
	if(access("/usr/bin/osgconv", X_OK) != 0) GTEST_SKIP() << "osgconv is missing";
	Mesh plain, skinned;
	square_mesh(plain, MeshIndices::TypeQuadrilateral);
	skinned_mesh(skinned, false);
	const struct { const char *name; const Mesh *mesh; } cases[] = { { "osg-plain.dae", &plain }, { "osg-skinned.dae", &skinned } };
	for(const auto &c : cases) {
		std::string path = temporary(save(*c.mesh), c.name);
		// osgconv picks its writer from the file extension; .osgt is the text form, which the line
		// scan below depends on.
		std::string converted = path + ".osgt";
		int status = 0;
		std::string output = NorvaneTest::commandOutput("/usr/bin/osgconv '" + path + "' '" + converted + "' 2>&1", &status);
		EXPECT_EQ(status, 0) << c.name << ": " << output;
		EXPECT_NE(output.find("Data written"), std::string::npos) << c.name << ": " << output;
		// the triangles of every element list the peer wrote
		FILE *file = fopen(converted.c_str(), "r");
		ASSERT_NE(file, nullptr) << c.name;
		char line[256];
		bool triangles = false;
		uint32_t indices = 0;
		// A primitive set names its mode first and gives its size on a later "vector N" line. The
		// flag ties the two together and is cleared once the size is read, so vectors that belong
		// to something else, such as vertex data, are not added to the sum.
		while(fgets(line, sizeof(line), file)) {
			std::string text = line;
			if(text.find("Mode TRIANGLES") != std::string::npos) triangles = true;
			uint32_t size = 0;
			if(triangles && sscanf(text.c_str(), " vector %u", &size) == 1) {
				indices += size;
				triangles = false;
			}
		}
		fclose(file);
		// The quadrilateral arrives as two triangles and the skinned square is two triangles
		// already, so both cases end at 2 * 3 = 6 indices.
		EXPECT_EQ(indices, 6u) << c.name << ": " << output;
		unlink(path.c_str());
		unlink(converted.c_str());
	}
}
