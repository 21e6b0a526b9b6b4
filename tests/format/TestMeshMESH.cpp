// Native .mesh stream: meshes built in code come back equal, the bytes are
// those of the oracle script (which also writes the older versions), the
// byte costs of the packed forms, the structure that info gives, and broken,
// truncated or hostile files and failing writes end with one Error line.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <sys/stat.h>

#include <core/PelkBlob.h>
#include <core/PelkFile.h>
#include <format/stream/PelkMeshMESH.h>

#include "../core/StreamTest.h"
#include "TestMeshMESHRoundTrip.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using MeshMESHTest::Bytes;

namespace {

	/*
	 */
	MeshIndices *make_indices(MeshIndices::Type type, Format format, const std::vector<uint32_t> &values, const char *name = nullptr) {
		// The values go in at the width of the given format, so each must fit it. The callers hand
		// the returned pointer to addIndices and delete nothing themselves.
		MeshIndices *ret = new MeshIndices(type, format, (uint32_t)values.size(), name);
		for(uint32_t i = 0; i < values.size(); i++) ret->set(i, values[i]);
		return ret;
	}

	// T must be the stored form of one element of the format: a uint32_t for RGBAu8n or for the
	// two halves of RGf16, a Vector3f for RGBf32. The constructor takes the name before the index,
	// while this helper takes the index first because more callers need it.
	template <class T> MeshAttribute *make_attribute(MeshAttribute::Type type, Format format, const std::vector<T> &values, uint32_t index = 0, const char *name = nullptr) {
		MeshAttribute *ret = new MeshAttribute(type, format, (uint32_t)values.size(), name, index);
		for(uint32_t i = 0; i < values.size(); i++) ret->set(i, values[i]);
		return ret;
	}

	Image make_image(uint32_t seed) {
		Image image;
		image.create2D(FormatRGBAu8n, 4, 4);
		// The 64 bytes depend on the seed alone, wrapping at 256: byte 63 with seed 1 is 442 - 256
		// = 186. Equal seeds therefore give identical images, which the checks for shared textures
		// rely on, and different seeds give different ones.
		for(size_t i = 0; i < image.getDataSize(); i++) image.getData()[i] = (uint8_t)(i * 7 + seed);
		return image;
	}

	Matrix4x3d translate(double x, double y, double z) {
		// The offset sits in the last column (m03, m13, m23) and the rest stays identity, which is
		// the shape that the short translation code of the stream can hold.
		Matrix4x3d ret = Matrix4x3d::identity;
		ret.m03 = x;
		ret.m13 = y;
		ret.m23 = z;
		return ret;
	}

	// two triangles over four positions with every kind of tag buffer, every attribute type
	MeshGeometry *make_soup(Mesh &mesh, MeshNode *node, uint32_t num_joints) {
		// Needs num_joints of at least 2, because the joint indices below name joint 1 as well as
		// the last joint. Tests address the result by position: indices 0 are the triangles,
		// attribute 0 the positions, joint 0 has its own index buffer, and material 0 carries the
		// layout name.
		MeshGeometry *geometry = new MeshGeometry("soup");
		mesh.addGeometry(geometry, node);
		MeshIndices *triangles = make_indices(MeshIndices::TypeTriangle, FormatRu16, { 0, 1, 2, 2, 1, 3 }, "triangles");
		MeshIndices *materials = make_indices(MeshIndices::TypeMaterial, FormatRu8, { 0, 1 }, "materials");
		// The range from 7 to 70000 spans 69993 values, too many for a 16-bit code, so this buffer
		// takes a wider code than its neighbours.
		MeshIndices *groups = make_indices(MeshIndices::TypeGroup, FormatRu32, { 7, 70000 });
		MeshIndices *islands = make_indices(MeshIndices::TypeIsland, FormatRu16, { 0, 0 });
		MeshIndices *edges = make_indices(MeshIndices::TypeEdge, FormatRu32, { 0, 1, 1, 2, 2, 0 }, "edges");
		MeshIndices *joint = make_indices(MeshIndices::TypeJoint, FormatRu8, { 0, 3 });
		MeshIndices *unknown = make_indices(MeshIndices::TypeUnknown, FormatRu16, { 5, 4 });
		for(MeshIndices *indices : { triangles, materials, groups, islands, edges, joint, unknown }) geometry->addIndices(indices);

		std::vector<Vector3f> positions = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.5f), Vector3f(0.0f, 1.0f, -0.25f), Vector3f(1.0f, 1.0f, 2.0f) };
		std::vector<Vector3f> normals = { Vector3f(0.0f, 0.0f, 1.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.6f, 0.8f) };
		std::vector<Vector4f> tangents = { Vector4f(1.0f, 0.0f, 0.0f, 1.0f), Vector4f(0.0f, 0.0f, 1.0f, -1.0f), Vector4f(0.0f, 1.0f, 0.0f, 1.0f), Vector4f(0.6f, 0.0f, 0.8f, 1.0f) };
		std::vector<Vector2f> uv = { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f) };
		std::vector<Vector2f> uv2 = uv;
		// Set 1 equals set 0 and set 2 differs in one element of four. Both are cheaper as
		// differences: one changed element costs 2 + 8 bytes against 32 for the whole set.
		uv2[2] = Vector2f(0.5f, 0.25f);
		std::vector<uint32_t> colors = { 0xff0000ffu, 0xff00ff00u, 0xffff0000u, 0x80808080u };
		// The bytes of the four elements add up to 255, 255, 128 and 256. A reader or writer that
		// normalized weights would change the last two and fail the comparison.
		std::vector<uint32_t> weights = { 0x000000ffu, 0x0000807fu, 0x00000080u, 0x40404040u };
		// The last joint appears so that the highest index is in use: with 300 joints it is 299,
		// which no longer fits in a byte, although the buffer itself is 32 bits wide.
		std::vector<Vector4u> joints = { Vector4u(0, 0, 0, 0), Vector4u(0, 1, 0, 0), Vector4u(num_joints - 1, 0, 0, 0), Vector4u(1, 0, num_joints - 1, 0) };
		std::vector<uint16_t> basis = { 1, 2, 3, 4 };
		geometry->addAttribute(make_attribute(MeshAttribute::TypePosition, FormatRGBf32, positions, 0, "position"), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeNormal, FormatRGBf32, normals), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTangent, FormatRGBAf32, tangents), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeBinormal, FormatRGBf32, normals), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeBasis, FormatRu16, basis), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, uv, 0, "uv0"), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, uv, 1, "uv1"), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, uv2, 2, "uv2"), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeColor, FormatRGBAu8n, colors), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeColor, FormatRGBAu8n, std::vector<uint32_t>(4, 0x11223344u), 1), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeWeights, FormatRGBAu8n, weights), triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeJoints, FormatRGBAu32, joints), triangles);
		// Bound to the edges and not to the triangles: the edge buffer holds indices 0 to 2, which
		// is why three values are enough here.
		geometry->addAttribute(make_attribute(MeshAttribute::TypeCrease, FormatRf32, std::vector<float>({ 0.5f, 1.0f, 0.0f })), edges);
		// Passed without an index buffer, so the stream also has to carry an attribute that is
		// tied to none.
		geometry->addAttribute(make_attribute(MeshAttribute::TypeIndex, FormatRu32, std::vector<uint32_t>({ 9, 8, 7, 6, 5, 4 })));
		// Six elements, because the unknown buffer it is bound to holds the indices 5 and 4.
		geometry->addAttribute(make_attribute(MeshAttribute::TypeUnknown, FormatRf16, std::vector<uint16_t>({ 1, 2, 3, 4, 5, 6 })), unknown);

		for(uint32_t i = 0; i < num_joints; i++) {
			MeshJoint *j = new MeshJoint((std::string("joint") + std::to_string(i)).c_str());
			j->setBoundBox(BoundBoxf(Vector3f(-1.0f, -2.0f, -3.0f), Vector3f((float)i, 2.0f, 3.0f)));
			j->setBoundSphere(BoundSpheref(Vector3f(0.5f, 0.0f, 0.0f), 2.0f + (float)i));
			Matrix4x3f it = Matrix4x3f::identity;
			// Joint 0 gets an offset of zero and so keeps the identity, while the others have a
			// translation. Both forms of the inverse transform occur in one geometry.
			it.m13 = (float)i;
			j->setITransform(it);
			// the last joint drives no node
			MeshNode *joint_node = (i + 1 < num_joints) ? mesh.getNode(i % mesh.getNumNodes()) : nullptr;
			// Joints are dealt out over the nodes in turn, so with four nodes joint 5 drives node
			// 1 and several joints can share a node. Only joint 0 is given an index buffer.
			geometry->addJoint(j, joint_node, (i == 0) ? joint : nullptr);
		}

		MeshMaterial *m0 = new MeshMaterial("first");
		m0->setData("{\"shader\": 1}");
		m0->addParameter(MeshMaterial::TypeDoubleSided, true);
		m0->addParameter(MeshMaterial::TypeRoughness, 0.25f);
		m0->addParameter(MeshMaterial::TypeDiffuse, Color(0.1f, 0.2f, 0.3f, 0.4f));
		// The same parameter type already holds a colour. A second value of another kind adds to
		// the parameter, so a single record has to carry the colour, the texture name and the
		// layout.
		m0->addParameter(MeshMaterial::TypeDiffuse, "diffuse.png", "uv0");
		m0->addParameter(MeshMaterial::TypeEmission, Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
		// The transforms of this material cover an offset alone here, then a scale and a matrix
		// with no special form. The second material adds the identity.
		Matrix3x2f offset = Matrix3x2f::identity;
		offset.m02 = 0.5f;
		offset.m12 = 0.25f;
		m0->addParameter(MeshMaterial::TypeNormal, offset);
		m0->addParameter(MeshMaterial::TypeNormal, make_image(1));
		Matrix3x2f scale = Matrix3x2f::identity;
		scale.m00 = 2.0f;
		m0->addParameter(MeshMaterial::TypeOcclusion, scale);
		Blob blob;
		// Twelve bytes that no image decoder accepts: the stream has to carry them as they are.
		blob.write("not an image", 12);
		m0->addParameter(MeshMaterial::TypeOcclusion, blob);
		Matrix3x2f general(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f);
		m0->addParameter(MeshMaterial::TypeMetallic, general);
		// The same picture as the normal texture above, but with a layout. Its stored bytes can be
		// shared, whereas the layout belongs to this parameter.
		m0->addParameter(MeshMaterial::TypeMetallic, make_image(1), "rgba");
		geometry->addMaterial(m0, materials);

		MeshMaterial *m1 = new MeshMaterial("second");
		m1->addParameter(MeshMaterial::TypeDiffuse, "diffuse.png");
		// a name wins over the image it also holds
		m1->addParameter(MeshMaterial::TypeSpecular, "specular.png");
		m1->addParameter(MeshMaterial::TypeSpecular, make_image(2));
		m1->addParameter(MeshMaterial::TypeHeight, Matrix3x2f::identity);
		m1->addParameter(MeshMaterial::TypeTechnique, "");
		// The bytes are set before the name here, so this parameter ends up with both a name and
		// its own data, in contrast to the specular one, which has a name and an image.
		Blob named;
		named.write("named bytes", 11);
		m1->addParameter(MeshMaterial::TypeEmission, named);
		m1->addParameter(MeshMaterial::TypeEmission, "emission.bin");
		geometry->addMaterial(m1);

		geometry->setBoundBox(BoundBoxf(Vector3f(0.0f, 0.0f, -0.25f), Vector3f(1.0f, 1.0f, 2.0f)));
		geometry->setBoundSphere(BoundSpheref(Vector3f(0.5f, 0.5f, 0.5f), 1.5f));
		Matrix4x3f transform = Matrix4x3f::identity;
		// A scale together with an offset is neither a translation nor a rotation, so this
		// transform needs all twelve values.
		transform.m00 = 2.0f;
		transform.m23 = 1.0f;
		geometry->setTransform(transform);
		Matrix4x3f itransform = Matrix4x3f::identity;
		// ReadsEveryVersionTheOracleWrites looks for this 0.5, and for the 100 and 0.125 of the
		// visibility below. Versions without these fields must give 0, Maxf32 and 0 in their
		// place.
		itransform.m01 = 0.5f;
		geometry->setJointITransform(itransform);
		geometry->setVisibilityRange(1.0f, 100.0f);
		geometry->setVisibilityError(0.125f);
		return geometry;
	}

	// a quadrilateral of 5000 positions (16-bit codes in a 32-bit buffer), a
	// tetrahedron of 301 (12-bit codes), lines and points in 8 bits
	MeshGeometry *make_shapes(Mesh &mesh, const char *name, MeshIndices::Type type, Format format, uint32_t num_positions, MeshGeometry *parent) {
		MeshGeometry *geometry = new MeshGeometry(name);
		mesh.addGeometry(geometry);
		std::vector<uint32_t> values;
		uint32_t primitive = MeshIndices::getPrimitiveSize(type);
		// Three primitives of scattered indices, kept below num_positions by the remainder. With
		// 5000 positions and four corners the twelve values run 13, 110, 207 and so on up to 1080.
		for(uint32_t i = 0; i < primitive * 3; i++) values.push_back((i * 97 + 13) % num_positions);
		// Forces the highest index into the buffer, since the code width follows from the range.
		// For 5000 positions it becomes 4999 - 110 = 4889, more than 12 bits hold. Without this
		// line the range would be 1067 and the 16-bit code would go untested.
		values[0] = num_positions - 1;
		MeshIndices *indices = make_indices(type, format, values);
		geometry->addIndices(indices);
		std::vector<Vector3f> positions;
		for(uint32_t i = 0; i < num_positions; i++) positions.push_back(Vector3f((float)i, (float)(i % 7), -(float)i * 0.5f));
		geometry->addAttribute(make_attribute(MeshAttribute::TypePosition, FormatRGBf32, positions), indices);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf16, std::vector<uint32_t>(num_positions, 0x3c003800u)), indices);
		// Differs from the first set in the lowest bit of every element. Differences would cost 2
		// + 4 bytes for each element of 4 bytes, so this set is stored in full, unlike the second
		// sets in make_soup.
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf16, std::vector<uint32_t>(num_positions, 0x3c003801u), 1), indices);
		// A null parent leaves the geometry without one. make_mesh passes geometries that were
		// added earlier.
		if(parent) geometry->setParent0(parent);
		geometry->setMinVisibility(2.0f);
		return geometry;
	}

	void make_animations(Mesh &mesh) {
		// The animation registers itself with the mesh it is given. The number passed to the key
		// getters selects a transform, and the file holds one transform per node, so the mesh
		// needs the four nodes of make_mesh before this runs.
		MeshAnimation *walk = new MeshAnimation(&mesh, "walk");
		walk->getTranslateKeys(0).append(0.0, Vector3d(0.1, 0.2, 0.3));
		// One third has no exact binary form, so a translation key that passed through single
		// precision on its way would come back different.
		walk->getTranslateKeys(0).append(1.5, Vector3d(1.0 / 3.0, 2.0, 3.0));
		walk->getRotateKeys(1).append(0.0, Quaternionf(0.0f, 0.0f, 0.0f, 1.0f));
		walk->getRotateKeys(1).append(0.5, Quaternionf(0.0f, 0.6f, 0.0f, 0.8f));
		walk->getScaleKeys(2).append(0.25, Vector3f(1.0f, 2.0f, 3.0f));
		walk->getMorphKeys(3).append(2.0, Vector4f(0.5f, 0.25f, 0.0f, 1.0f));
		MeshAnimation *idle = new MeshAnimation(&mesh, "idle");
		// A negative time and a very small offset: key times need not start at zero, and 1e-9 must
		// not be rounded away beside values such as 5.5.
		idle->getTranslateKeys(3).append(-1.0, Vector3d(-4.0, 5.5, 1e-9));
		idle->getRotateKeys(0).append(3.0, Quaternionf(0.5f, 0.5f, 0.5f, 0.5f));
	}

	/// Every part of the model: a node tree with all transform codes, lights
	/// and cameras, geometries of every index and attribute type, joints,
	/// materials of every parameter kind, two animations.
	void make_mesh(Mesh &mesh, Mesh::Basis basis, uint32_t num_joints = 3, bool large = true) {
		// Tests rely on the order in which things are added. The nodes are root 0, moved 1, turned
		// 2 and other 3. The geometries are soup 0, then quads 1 and tetrahedra 2 when large is
		// set.
		mesh.setBasis(basis);
		MeshNode *root = new MeshNode(&mesh, "root");
		MeshNode *moved = new MeshNode(&mesh, root, "moved");
		moved->setLocalTransform(translate(1.0, -2.0, 1.0 / 3.0));
		MeshNode *turned = new MeshNode(&mesh, moved, "turned");
		Matrix4x3d rotation = Matrix4x3d::identity;
		// 0.6 and 0.8 make an orthonormal matrix, since 0.36 + 0.64 = 1, without any rounding from
		// sine and cosine calls.
		rotation.m00 = rotation.m11 = 0.6;
		rotation.m01 = -0.8;
		rotation.m10 = 0.8;
		turned->setLocalTransform(rotation);
		MeshNode *other = new MeshNode(&mesh, "other");
		Matrix4x3d general = rotation;
		// The rotation with an offset on top fits neither short form, so this node takes the full
		// matrix code.
		general.m03 = 0.1;
		other->setLocalTransform(general);
		other->setGlobalTransform(general);
		other->setPivotTransform(translate(0.0, 0.0, 7.0));
		other->setMorphTransform(Vector4f(0.25f, 0.5f, 0.0f, 1.0f));
		mesh.createGlobalTransforms();

		MeshAttachment *spot = new MeshAttachment(MeshAttachment::TypeLightSpot, "spot");
		spot->setData("data");
		// One parameter of each kind an attachment takes: colour, number, flag, vector and name.
		// The camera below has numbers only and the sun has no parameters at all.
		spot->addParameter(MeshAttachment::TypeColor, Color(1.0f, 0.5f, 0.25f, 1.0f));
		spot->addParameter(MeshAttachment::TypeIntensity, 3.0f);
		spot->addParameter(MeshAttachment::TypeShadow, true);
		spot->addParameter(MeshAttachment::TypeAttenuation, Vector4f(1.0f, 0.1f, 0.01f, 0.0f));
		spot->addParameter(MeshAttachment::TypeDiffuse, "profile.ies");
		Matrix4x3f offset = Matrix4x3f::identity;
		offset.m13 = 4.0f;
		spot->setTransform(offset);
		moved->addAttachment(spot);
		MeshAttachment *camera = new MeshAttachment(MeshAttachment::TypeCameraPerspective, "camera");
		camera->addParameter(MeshAttachment::TypeFovY, 45.0f);
		camera->addParameter(MeshAttachment::TypeZNear, 0.1f);
		other->addAttachment(camera);
		other->addAttachment(new MeshAttachment(MeshAttachment::TypeLightGlobal, "sun"));

		MeshGeometry *soup = make_soup(mesh, root, num_joints);
		// Leaving out the large shapes drops 5000 positions and more, which keeps the file below
		// 8192 bytes for the tests that load or save it once per byte count.
		if(large) {
			MeshGeometry *quads = make_shapes(mesh, "quads", MeshIndices::TypeQuadrilateral, FormatRu32, 5000, soup);
			// Parent 0 is the quads and parent 1 the soup, so the two parent fields hold different
			// numbers and a swap would be noticed.
			make_shapes(mesh, "tetrahedra", MeshIndices::TypeTetrahedron, FormatRu16, 301, quads)->setParent1(soup);
			make_shapes(mesh, "lines", MeshIndices::TypeLine, FormatRu8, 200, nullptr);
		}
		make_shapes(mesh, "points", MeshIndices::TypePoint, FormatRu8, 3, nullptr);
		// what info and emptied geometries leave
		mesh.addGeometry(new MeshGeometry("empty"), other);
		// The soup already hangs under root, so one geometry belongs to two nodes. Under this node
		// it comes second, after the empty geometry.
		other->addGeometry(soup);
		make_animations(mesh);
	}

	Bytes save_bytes(const Mesh &mesh, Mesh::Flags flags = Mesh::FlagNone) {
		Blob blob;
		LogLines log;
		// EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
		// After a failed save the test goes on with whatever bytes there are, and the log text
		// tells why.
		EXPECT_TRUE(mesh_stream_mesh.save(blob, mesh, flags)) << log.text();
		return MeshMESHTest::blob_bytes(blob);
	}

	// through a file of that name: texture names are found beside it
	bool save_file(const Mesh &mesh, const std::string &path, Mesh::Flags flags) {
		// The file object goes out of scope on return, before the callers read the path back.
		File file;
		if(!file.open(path.c_str(), "wb")) return false;
		return mesh_stream_mesh.save(file, mesh, flags);
	}

	bool load_bytes(const Bytes &bytes, Mesh &mesh) {
		Blob blob(bytes.data(), bytes.size());
		return mesh_stream_mesh.load(blob, mesh, Mesh::FlagNone, nullptr);
	}

	/// The lines the load of the bytes logs at Warning and above, and its result.
	std::vector<std::string> load_lines(const Bytes &bytes, bool &ret) {
		// Collects the lines for as long as it lives, so it is set up before the load. Lines below
		// Warning are left out, which lets the callers compare the whole list.
		LogLines log(Log::Warning);
		Mesh mesh;
		ret = load_bytes(bytes, mesh);
		return log.lines;
	}

	size_t find(const Bytes &bytes, const std::vector<uint8_t> &pattern, size_t from = 0) {
		// Adding the pattern size to i, and not subtracting it from the file size, keeps a pattern
		// longer than the file from wrapping around. A miss marks the test as failed and gives 0,
		// so the caller then patches the start of the file. A later start finds the next
		// occurrence.
		for(size_t i = from; i + pattern.size() <= bytes.size(); i++) {
			if(memcmp(bytes.data() + i, pattern.data(), pattern.size()) == 0) return i;
		}
		ADD_FAILURE() << "pattern not found";
		return 0;
	}

	/// A length-prefixed name as the file holds it.
	std::vector<uint8_t> name(const char *s) {
		size_t size = strlen(s);
		std::vector<uint8_t> ret(size + 1);
		// Lengths are stored in groups of 7 bits, the lowest first, and the top bit marks the last
		// byte. One byte is enough up to 127 characters: "tri" becomes 0x83 followed by the three
		// letters.
		ret[0] = (uint8_t)(0x80 | size);
		memcpy(ret.data() + 1, s, size);
		return ret;
	}

	std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
		std::vector<uint8_t> ret;
		for(const std::vector<uint8_t> &part : parts) ret.insert(ret.end(), part.begin(), part.end());
		return ret;
	}

	/// Files written field by field: the structure of hostile files.
	struct Builder {
		Blob blob;

		// Writes the same fields as a saved empty mesh: magic, version, one precision byte, three
		// axis bytes and three counts. Nothing checks the counts against what is added later, so a
		// test can claim more than it writes.
		Builder &header(uint32_t nodes, uint32_t geometries, uint32_t animations, uint32_t version = MeshStreamMESH::Version) {
			blob.writeu32(MeshStreamMESH::Magic);
			blob.writeu32(version);
			for(uint8_t b : { 1, 1, 2, 3 }) blob.writeu8(b);
			blob.writeu32e(nodes);
			blob.writeu32e(geometries);
			blob.writeu32e(animations);
			return *this;
		}
		Builder &hints(uint32_t nodes, uint32_t value = 0) {
			// Two numbers for each node stand between the header and the first node. The loader
			// must not trust their value.
			for(uint32_t i = 0; i < nodes * 2; i++) blob.writeu32e(value);
			return *this;
		}
		// A parent equal to the node count marks a root, as does 0xffffffff. The echo is the
		// node's own number at the end of its record, by which the loader notices that it lost its
		// place. The code is used for all three transforms, and only the identity code needs no
		// values after it.
		Builder &node(uint32_t parent, uint32_t echo, uint8_t code = MeshStreamMESH::MatrixIdentity) {
			blob.writeString("n");
			blob.writeu32e(parent);
			blob.writeu32e(0);
			blob.writeu32e(0);
			for(uint32_t i = 0; i < 3; i++) blob.writeu8(code);
			for(uint32_t i = 0; i < 4; i++) blob.writef32(0.0f);
			blob.writeu32e(echo);
			return *this;
		}
		Builder &animation(uint32_t transforms) {
			blob.writeString("a");
			blob.writeu32e(transforms);
			blob.writeu32e(0);
			for(uint32_t i = 0; i < transforms; i++) {
				// Each transform record is four zeros and then its own number, the same kind of
				// echo that ends a node.
				for(uint32_t j = 0; j < 5; j++) blob.writeu32e(j < 4 ? 0 : i);
			}
			return *this;
		}
		// Adds zeros up to the given total size and does nothing if the blob is already that long.
		// With bytes left to read, a refusal comes from the bad value and not from the end of the
		// file.
		Builder &pad(size_t size) {
			while(blob.getSize() < size) blob.writeu8(0);
			return *this;
		}
		Bytes bytes() const { return MeshMESHTest::blob_bytes(blob); }
	};

	std::string dump_line(const std::string &dump, const std::string &start) {
		// The leading line break ties the match to the start of a line, so the first line of the
		// dump can't be found. No match gives an empty string. For a last line without a line
		// break, end is npos and the length is cut to what is left.
		size_t pos = dump.find("\n" + start);
		if(pos == std::string::npos) return std::string();
		size_t end = dump.find('\n', pos + 1);
		return dump.substr(pos + 1, end - pos - 1);
	}

} // namespace

/*
 */
TEST(MeshMESHTest, RoundTripsMeshesBuiltInCode) {
	struct Case {
		const char *name;
		Mesh::Basis basis;
		Mesh::Flags flags;
		// 3 and 40 joints fit their indices in a byte. 300 joints need 16 bits, so the two widths
		// of stored joint indices go through the round trip.
		uint32_t joints;
	};
	const Case cases[] = {
		{ "as stored", Mesh::BasisZUpRight, Mesh::FlagNone, 3 },
		{ "single precision", Mesh::BasisZUpRight, Mesh::Flag32Bit, 3 },
		{ "converted from Y up", Mesh::BasisYUpRight, Mesh::FlagNone, 40 },
		{ "unknown basis", Mesh::BasisUnknown, Mesh::Flag32Bit, 300 },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		Mesh mesh;
		make_mesh(mesh, test.basis, test.joints);
		MeshMESHTest::expectMeshRoundTrip(mesh, test.flags);
	}
	Mesh empty;
	MeshMESHTest::expectMeshRoundTrip(empty);
}

TEST(MeshMESHTest, EmptyDocumentIsFifteenBytes) {
	Mesh mesh;
	mesh.setBasis(Mesh::BasisYUpRight);
	Bytes bytes = save_bytes(mesh);
	// 4 bytes of magic, 4 of version in little-endian order, 1 for the precision, 3 for the axes
	// and 3 for the counts make 15. Each 0x80 is a zero: no value bits, only the mark of the last
	// byte.
	const Bytes expected = { 'm', 'e', 's', 'h', 0x08, 0xfe, 0x34, 0x01, 1, Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, 0x80, 0x80, 0x80 };
	EXPECT_TRUE(bytes == expected);
	Mesh loaded;
	ASSERT_TRUE(load_bytes(bytes, loaded));
	EXPECT_EQ(loaded.getBasis(), Mesh::BasisYUpRight);
	// Loading succeeds and still leaves isLoaded false, because there is nothing in the mesh. The
	// result of the load has to be taken from its return value.
	EXPECT_FALSE(loaded.isLoaded());
	// Byte 8 follows the magic and the version and tells the reader how wide the stored values
	// are.
	EXPECT_TRUE(save_bytes(loaded, Mesh::Flag32Bit)[8] == MeshStreamMESH::Format32Bit);
}

TEST(MeshMESHTest, TransformCodesCostTheirBytes) {
	Matrix4x3d rotation = Matrix4x3d::identity;
	rotation.m00 = rotation.m11 = 0.6;
	rotation.m01 = -0.8;
	rotation.m10 = 0.8;
	Matrix4x3d general = rotation;
	// One offset on top of the rotation moves the matrix from 9 stored values to 12.
	general.m23 = -3.0;
	struct Case {
		const char *name;
		Matrix4x3d matrix;
		// Sizes in bytes: one code byte plus 0, 3, 9 or 12 values. A translation is 1 + 3 * 4 = 13
		// in single and 1 + 3 * 8 = 25 in double precision, and the general form 1 + 12 * 4 = 49
		// and 1 + 12 * 8 = 97.
		size_t single, twice;
	};
	const Case cases[] = {
		{ "identity", Matrix4x3d::identity, 1, 1 },
		{ "translation", translate(1.0, 2.0, 3.0), 13, 25 },
		{ "rotation", rotation, 37, 73 },
		{ "general", general, 49, 97 },
	};
	for(const Case &test : cases) {
		Blob f32, f64;
		ASSERT_TRUE(MeshStreamMESH::write_matrix4x3f(f32, Matrix4x3f(test.matrix)));
		ASSERT_TRUE(MeshStreamMESH::write_matrix4x3d(f64, test.matrix));
		EXPECT_EQ(f32.getSize(), test.single) << test.name;
		EXPECT_EQ(f64.getSize(), test.twice) << test.name;
		// Writing leaves the position at the end, so both blobs go back to the start before they
		// are read.
		f32.seek(0);
		f64.seek(0);
		bool status = true;
		EXPECT_TRUE(MeshMESHTest::matrices_equal(MeshStreamMESH::read_matrix4x3f(f32, status), Matrix4x3f(test.matrix))) << test.name;
		EXPECT_TRUE(MeshMESHTest::matrices_equal(test.matrix, MeshStreamMESH::read_matrix4x3d(f64, status), false)) << test.name;
		EXPECT_TRUE(status);
	}
	// a texture transform: identity one byte, an offset nine
	Blob blob;
	Matrix3x2f offset = Matrix3x2f::identity;
	offset.m12 = 0.5f;
	ASSERT_TRUE(MeshStreamMESH::write_matrix3x2f(blob, Matrix3x2f::identity));
	EXPECT_EQ(blob.getSize(), 1u);
	ASSERT_TRUE(MeshStreamMESH::write_matrix3x2f(blob, offset));
	// The size counts both matrices: 1 byte for the identity and 9 for the offset, which is a code
	// and two floats.
	EXPECT_EQ(blob.getSize(), 10u);
	// codes the writer never makes fail their record
	const uint8_t bad[] = { 4, 2, 0, 0, 0, 0 };
	Blob codes(bad, sizeof(bad));
	bool status = true;
	MeshStreamMESH::read_matrix4x3f(codes, status);
	EXPECT_FALSE(status);
	// Byte 1 holds 2, a code the quaternion reader has to refuse. The status is set back to true
	// first, since the matrix read before it left it false.
	codes.seek(1);
	status = true;
	MeshStreamMESH::read_quaternionf(codes, status);
	EXPECT_FALSE(status);
}

TEST(MeshMESHTest, IndexCodesByRange) {
	struct Case {
		Format format;
		uint32_t size, min, max;
		const char *code;
		// The payload is in bytes. 12-bit codes come in pairs of 3 bytes and an odd last one takes
		// a whole pair, so 300 values take 450 bytes and 301 take 453.
		uint32_t payload;
	};
	// The range, max - min, picks the code, and the top value of each width stays unused: 254 fits
	// 8 bits and 255 does not, 4094 fits 12 bits and 4095 does not. If the code is no narrower
	// than the format, the values are stored raw. A high minimum costs nothing, as the row with
	// 16777215 shows.
	const Case cases[] = {
		{ FormatRu16, 301, 0, 300, "12", 453 },
		{ FormatRu32, 300, 0, 300, "12", 450 },
		{ FormatRu32, 10, 0, 70000, "24", 30 },
		{ FormatRu32, 10, 0, 16777215, "raw", 40 },
		{ FormatRu32, 10, 16777215, 16777215 + 65534, "16", 20 },
		{ FormatRu16, 10, 0, 4095, "raw", 20 },
		{ FormatRu16, 10, 0, 4094, "12", 15 },
		{ FormatRu16, 10, 1000, 1255, "12", 15 },
		{ FormatRu16, 10, 1000, 1254, "8", 10 },
		{ FormatRu8, 10, 1, 255, "raw", 10 },
		{ FormatRu32, 0, 0, 0, "8", 0 },
	};
	// one geometry per case, one listing of them all
	Mesh mesh;
	for(const Case &test : cases) {
		MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
		MeshIndices *triangles = make_indices(MeshIndices::TypeTriangle, FormatRu16, { 0, 1, 2 });
		geometry->addIndices(triangles);
		geometry->addAttribute(make_attribute(MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f))), triangles);
		// island numbers are checked against no attribute: any range fits
		std::vector<uint32_t> values;
		// Scatters the values over the range. For 0 to 70000, i = 1 gives 70000 * 7 / 3 = 163333,
		// and the remainder by 70001 is 23331. The step rarely lands on the two ends.
		for(uint32_t i = 0; i < test.size; i++) values.push_back(test.min + (uint32_t)(((uint64_t)(test.max - test.min) * i * 7 / 3) % ((uint64_t)test.max - test.min + 1)));
		if(test.size) {
			// Puts both ends of the range in the buffer so that the writer sees exactly the range
			// of the case. The slots are different for the sizes used, 10 and above. The empty
			// buffer has no slot to set.
			values[1] = test.min;
			values[test.size - 1] = test.max;
		}
		geometry->addIndices(make_indices(MeshIndices::TypeIsland, test.format, values));
	}
	Bytes bytes = save_bytes(mesh);
	std::string dump = MeshMESHTest::dump(bytes);
	Mesh loaded;
	ASSERT_TRUE(load_bytes(bytes, loaded));
	for(uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const Case &test = cases[i];
		std::string at = std::string(getFormatName(test.format)) + " " + std::to_string(test.min) + " to " + std::to_string(test.max);
		// Geometry i, buffer 1: buffer 0 is the triangle list that each geometry needs for its
		// positions.
		std::string line = dump_line(dump, "indices " + std::to_string(i) + " 1 ");
		EXPECT_NE(line.find(" code " + std::string(test.code) + " payload " + std::to_string(test.payload)), std::string::npos) << at << ": " << line;
		const MeshIndices *back = loaded.getGeometry(i)->getIndices(1);
		EXPECT_EQ(back->compare(mesh.getGeometry(i)->getIndices(1)), 0) << at;
		// The narrow code is a matter of the file alone. The loaded buffer has the format it was
		// saved with, whatever the code.
		EXPECT_EQ(back->getFormat(), test.format) << at;
	}
}

TEST(MeshMESHTest, SecondSetsAreStoredAsDifferences) {
	struct Case {
		const char *name;
		uint32_t differing;
		// As differences the payload is 2 bytes plus 10 for each changed element, so six of them
		// give 62. Seven would need 70 bytes for elements that take 64 as they are, and the set is
		// stored in full.
		const char *form;
	};
	// 8 elements of 8 bytes: n x (2 + 8) <= 64 up to n = 6
	const Case cases[] = {
		{ "identical", 0, "form delta 0 n 0 payload 2" },
		{ "one element", 1, "form delta 0 n 1 payload 12" },
		{ "six elements", 6, "form delta 0 n 6 payload 62" },
		{ "seven elements", 7, "form delta none payload 69" },
	};
	Mesh mesh;
	for(const Case &test : cases) {
		MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
		MeshIndices *points = make_indices(MeshIndices::TypePoint, FormatRu8, { 0, 1, 2, 3, 4, 5, 6, 7 });
		geometry->addIndices(points);
		std::vector<Vector2f> uv, other;
		for(uint32_t i = 0; i < 8; i++) {
			uv.push_back(Vector2f((float)i, 1.0f));
			// The first elements, as many as the case asks for, get another second coordinate. The
			// rest match the first set bit for bit.
			other.push_back(Vector2f((float)i, (i < test.differing) ? 2.0f : 1.0f));
		}
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, uv), points);
		geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, other, 1), points);
	}
	Bytes bytes = save_bytes(mesh);
	std::string dump = MeshMESHTest::dump(bytes);
	Mesh loaded;
	ASSERT_TRUE(load_bytes(bytes, loaded));
	for(uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const Case &test = cases[i];
		std::string line = dump_line(dump, "attribute " + std::to_string(i) + " 1 ");
		EXPECT_NE(line.find(test.form), std::string::npos) << test.name << ": " << line;
		EXPECT_EQ(loaded.getGeometry(i)->getAttribute(1)->compare(mesh.getGeometry(i)->getAttribute(1)), 0) << test.name;
		// The set number is not part of the shared data: it has to be 1 after the load even where
		// every element was taken from set 0.
		EXPECT_EQ(loaded.getGeometry(i)->getAttribute(1)->getIndex(), 1u);
	}
}

TEST(MeshMESHTest, JointIndicesAreNarrowedToTheJointCount) {
	struct Case {
		uint32_t joints;
		Format format;
		const char *form;
	};
	const Case cases[] = {
		{ 40, FormatRGBAu32, "form joint RGBAu8 " },
		{ 300, FormatRGBAu32, "form joint RGBAu16 " },
		{ 300, FormatRGBAu16, "form joint RGBAu16 " },
		{ 40, FormatRGBAu8, "form joint RGBAu8 " },
	};
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "bone");
	std::vector<MeshAttribute*> attributes;
	for(const Case &test : cases) {
		MeshGeometry *geometry = new MeshGeometry(&mesh, "skin");
		MeshIndices *points = make_indices(MeshIndices::TypePoint, FormatRu8, { 0, 1 });
		geometry->addIndices(points);
		MeshAttribute *joints = new MeshAttribute(MeshAttribute::TypeJoints, test.format, 2u);
		// The second vertex names the last two joints, for example 299 and 298. Stored in too few
		// bits these would come back as other joints.
		uint32_t values[2][4] = { { 0, 1, 2, 3 }, { test.joints - 1, 17, 0, test.joints - 2 } };
		for(uint32_t i = 0; i < 2; i++) {
			for(uint32_t j = 0; j < 4; j++) {
				uint32_t v = values[i][j];
				// The components are written through a pointer of the width of the format, because
				// one element is four numbers of 1, 2 or 4 bytes each.
				if(test.format == FormatRGBAu32) ((uint32_t*)joints->getPtr(i))[j] = v;
				else if(test.format == FormatRGBAu16) ((uint16_t*)joints->getPtr(i))[j] = (uint16_t)v;
				else ((uint8_t*)joints->getPtr(i))[j] = (uint8_t)v;
			}
		}
		geometry->addAttribute(joints, points);
		// The geometry takes the attribute over. The pointers stay usable below because the mesh
		// lives to the end of the test.
		attributes.push_back(joints);
		for(uint32_t i = 0; i < test.joints; i++) geometry->addJoint(new MeshJoint(), node);
	}
	Bytes bytes = save_bytes(mesh);
	std::string dump = MeshMESHTest::dump(bytes);
	Mesh loaded;
	ASSERT_TRUE(load_bytes(bytes, loaded));
	for(uint32_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const Case &test = cases[i];
		std::string at = std::string(getFormatName(test.format)) + " with " + std::to_string(test.joints) + " joints";
		std::string line = dump_line(dump, "attribute " + std::to_string(i) + " 0 ");
		EXPECT_NE(line.find(test.form), std::string::npos) << at << ": " << line;
		const MeshAttribute *back = loaded.getGeometry(i)->getAttribute(0);
		// Narrowing must not show after the load: the attribute is widened back to its first
		// format before the values are compared.
		EXPECT_EQ(back->getFormat(), test.format) << at;
		EXPECT_EQ(back->compare(attributes[i]), 0) << at;
		EXPECT_EQ(back->getIndices(), loaded.getGeometry(i)->getIndices(0)) << at;
	}
}

TEST(MeshMESHTest, TexturesAreStoredOncePerName) {
	TempDirectory::Directory directory;
	// Starts like a PNG but is no image. The seven bytes can only come back if the file is stored
	// without decoding it.
	const Bytes texture = { 0x89, 'P', 'N', 'G', 1, 2, 3 };
	directory.write("shared.png", texture);
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
	MeshIndices *points = make_indices(MeshIndices::TypePoint, FormatRu8, { 0 });
	geometry->addIndices(points);
	geometry->addAttribute(make_attribute(MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(1, Vector3f(0.0f))), points);
	// Both materials use the same names and the same picture, so the second one should refer to
	// stored data and bring none of its own.
	for(const char *name : { "a", "b" }) {
		MeshMaterial *material = new MeshMaterial(name);
		material->addParameter(MeshMaterial::TypeDiffuse, "shared.png");
		// identical images get one digest and one stored blob
		material->addParameter(MeshMaterial::TypeNormal, make_image(5));
		material->addParameter(MeshMaterial::TypeHeight, "missing.png");
		geometry->addMaterial(material);
	}
	std::string path = directory.path("textures.mesh");

	struct Case {
		Mesh::Flags flags;
		std::vector<std::string> lines;
	};
	Pelk::String digest;
	Blob encoded;
	// Parameter 1 is the normal texture. It has an image and no name, so the digest of its encoded
	// bytes, 40 hexadecimal digits, serves as its name in the file.
	MeshMESHTest::expected_texture(geometry->getMaterial(0), 1, digest, encoded);
	ASSERT_EQ(digest.size(), 40u);
	// the image travels as a PNG file
	ASSERT_GT(encoded.getSize(), 8u);
	EXPECT_EQ(memcmp(encoded.getData(), "\x89PNG\r\n\x1a\n", 8), 0);
	EXPECT_STREQ(digest.get(), Blob::getSHA1(encoded.getData(), encoded.getSize()).get());
	std::string normal = "texture b'" + std::string(digest.get()) + "' layout b''";
	// Marker 1 stores bytes under a new id, marker 2 points back to an id already stored, and
	// marker 0 says there are no bytes. Embedding gives the shared file id 0 and the image id 1.
	// Without embedding a named file takes no id, so the image gets id 0, and it is stored either
	// way because no file holds it.
	const Case cases[] = {
		{ Mesh::FlagEmbed, {
			"parameter 0 0 flags 32 type b'diffuse' texture b'shared.png' layout b'' marker 1 id 0 bytes 7",
			"parameter 0 0 flags 256 type b'normal' " + normal + " marker 1 id 1 bytes " + std::to_string(encoded.getSize()),
			"parameter 0 0 flags 32 type b'height' texture b'missing.png' layout b'' marker 0",
			"parameter 0 1 flags 32 type b'diffuse' texture b'shared.png' layout b'' marker 2 id 0",
			"parameter 0 1 flags 256 type b'normal' " + normal + " marker 2 id 1" } },
		{ Mesh::FlagNone, {
			"parameter 0 0 flags 32 type b'diffuse' texture b'shared.png' layout b'' marker 0",
			"parameter 0 1 flags 256 type b'normal' " + normal + " marker 2 id 0" } },
	};
	for(const Case &test : cases) {
		{
			LogLines log(Pelk::Log::Warning);
			ASSERT_TRUE(save_file(mesh, path, test.flags)) << log.text();
			// the missing file is a warning of the model file check, and the save goes on
			if(test.flags & Mesh::FlagEmbed) {
				EXPECT_EQ(log.lines.size(), 2u) << log.text();
			}
		}
		std::string dump = MeshMESHTest::dump(MeshMESHTest::read_file(path));
		for(const std::string &line : test.lines) {
			// The line breaks at both ends make it a match of the whole line, so "id 1" is not
			// satisfied by a longer number.
			EXPECT_NE(dump.find("\n" + line + "\n"), std::string::npos) << line << "\n" << dump;
		}
		Mesh loaded;
		ASSERT_TRUE(load_bytes(MeshMESHTest::read_file(path), loaded));
		for(uint32_t i = 0; i < 2; i++) {
			const MeshMaterial *material = loaded.getGeometry(0)->getMaterial(i);
			EXPECT_STREQ(material->getParameterName(MeshMaterial::TypeDiffuse).get(), "shared.png");
			Bytes diffuse = MeshMESHTest::blob_bytes(material->getParameterBlob(material->findParameter(MeshMaterial::TypeDiffuse)));
			// Without embedding only the name survives for a texture file, and the blob comes back
			// empty. The image checked below has its bytes in both cases.
			EXPECT_TRUE(diffuse == ((test.flags & Mesh::FlagEmbed) ? texture : Bytes())) << i;
			EXPECT_STREQ(material->getParameterName(MeshMaterial::TypeNormal).get(), digest.get());
			EXPECT_TRUE(MeshMESHTest::blob_bytes(material->getParameterBlob(material->findParameter(MeshMaterial::TypeNormal))) == MeshMESHTest::blob_bytes(encoded));
		}
	}
	// a name that leaves the model's directory is never read
	directory.write("outside.png", texture);
	ASSERT_EQ(mkdir(directory.path("inner").c_str(), 0755), 0);
	// Replaces the name in the mesh itself, so this part has to stay behind the table above. The
	// file does exist one level above the model, so marker 0 means that it was left out and not
	// that it was missing.
	geometry->getMaterial(0)->addParameter(MeshMaterial::TypeDiffuse, "../outside.png");
	std::string inner = directory.path("inner/textures.mesh");
	{
		LogLines log(Log::Warning);
		ASSERT_TRUE(save_file(mesh, inner, Mesh::FlagEmbed));
	}
	std::string dump = MeshMESHTest::dump(MeshMESHTest::read_file(inner));
	EXPECT_NE(dump.find("texture b'../outside.png' layout b'' marker 0"), std::string::npos) << dump;
}

TEST(MeshMESHTest, ReadsEveryVersionTheOracleWrites) {
	Mesh mesh;
	make_mesh(mesh, Mesh::BasisZUpRight);
	Bytes bytes = save_bytes(mesh);
	struct Case {
		uint32_t version;
		// Which fields the version has. Each older layout drops more of them, and the loader must
		// then leave the defaults in the mesh.
		bool itransform, parents, visibility, layout;
	};
	const Case cases[] = {
		{ MeshStreamMESH::Version_00, false, false, false, false },
		{ MeshStreamMESH::Version_01, true, false, false, false },
		{ MeshStreamMESH::Version_02, true, true, false, false },
		{ MeshStreamMESH::Version_03, true, true, true, false },
		{ MeshStreamMESH::Version_04, true, true, true, true },
		{ MeshStreamMESH::Version_05, true, true, true, true },
		{ MeshStreamMESH::Version_06, true, true, true, true },
	};
	TempDirectory::Directory directory;
	int status = 0;
	// The script gets the file in the current version and a directory, and writes one file there
	// for each version, named after its number.
	std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + MeshMESHTest::script() + " versions " + directory.write("in.mesh", bytes) + " " + directory.root, &status);
	ASSERT_EQ(status, 0) << output;
	for(const Case &test : cases) {
		std::string at = std::to_string(test.version);
		Bytes old = MeshMESHTest::read_file(directory.path((at + ".mesh").c_str()));
		ASSERT_FALSE(old.empty()) << at;
		// the oracle's writer is ours byte for byte in the current version
		if(test.version == MeshStreamMESH::Version) {
			// Holds the writer in the library and the one in the script together: a change to the
			// layout has to be made in both.
			EXPECT_TRUE(old == bytes);
		}
		Mesh loaded;
		LogLines log;
		ASSERT_TRUE(load_bytes(old, loaded)) << at << ": " << log.text();
		ASSERT_EQ(loaded.getNumGeometries(), mesh.getNumGeometries());
		const MeshGeometry *soup = loaded.getGeometry(0);
		// Geometry 2 exists because make_mesh is called with its default of adding the large
		// shapes. It is the one with two parents.
		const MeshGeometry *tetrahedra = loaded.getGeometry(2);
		EXPECT_EQ(soup->getJointITransform().m01, (test.itransform) ? 0.5f : 0.0f) << at;
		EXPECT_EQ(tetrahedra->getParent0(), (test.parents) ? loaded.getGeometry(1) : nullptr) << at;
		EXPECT_EQ(tetrahedra->getParent1(), (test.parents) ? soup : nullptr) << at;
		EXPECT_EQ(soup->getMaxVisibility(), (test.visibility) ? 100.0f : Maxf32) << at;
		EXPECT_EQ(soup->getVisibilityError(), (test.visibility) ? 0.125f : 0.0f) << at;
		const MeshMaterial *material = soup->getMaterial(0);
		EXPECT_STREQ(material->getParameterLayout(MeshMaterial::TypeDiffuse).get(), (test.layout) ? "uv0" : "") << at;
		EXPECT_EQ(material->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagLayout), test.layout) << at;
		// the delta-coded sets and the data sections read the same in every layout
		for(uint32_t i = 0; i < soup->getNumAttributes(); i++) EXPECT_EQ(soup->getAttribute(i)->compare(mesh.getGeometry(0)->getAttribute(i)), 0) << at << " attribute " << i;
		EXPECT_EQ(loaded.getAnimation(0)->getTranslateKeys(0).size(), 2u) << at;
		EXPECT_EQ(loaded.getNode(1)->getAttachment(0)->getType(), MeshAttachment::TypeLightSpot) << at;
	}
	// any other number, an older one included
	for(uint32_t version : { 20250119u, 20250121u, 20230726u, 20200408u, 0u }) {
		Bytes other = bytes;
		// The version follows the four bytes of the magic. The copy uses the byte order of the
		// machine, which has to be little-endian like the file.
		memcpy(other.data() + 4, &version, 4);
		bool ret = true;
		std::vector<std::string> lines = load_lines(other, ret);
		EXPECT_FALSE(ret);
		// A refusal while the structure is read gives two lines, one with the cause from create()
		// and one from load() on top of it.
		EXPECT_EQ(lines, std::vector<std::string>({ "MeshStreamMESH::create(): invalid version " + std::to_string(version) + "\n", "MeshStreamMESH::load(): can't create mesh\n" }));
	}
}

TEST(MeshMESHTest, InfoGivesTheStructureOnly) {
	Mesh mesh;
	make_mesh(mesh, Mesh::BasisZUpRight);
	Bytes bytes = save_bytes(mesh);
	std::string dump = MeshMESHTest::dump(bytes);
	// the oracle's end of the structure: everything after it is data
	size_t structure = std::stoul(dump_line(dump, "structure ").substr(10));
	ASSERT_GT(structure, 15u);
	ASSERT_LT(structure, bytes.size());
	// Ruins everything behind the structure. If info() read any of it, the checks below would
	// fail.
	for(size_t i = structure; i < bytes.size(); i++) bytes[i] = 0xee;

	Blob blob(bytes.data(), bytes.size());
	Mesh info;
	ASSERT_TRUE(mesh_stream_mesh.info(blob, info, Mesh::FlagNone, nullptr));
	// Reading stops exactly at the end of the structure, with nothing skipped and nothing taken
	// from the data.
	EXPECT_EQ(blob.tell(), structure);
	ASSERT_EQ(info.getNumNodes(), mesh.getNumNodes());
	ASSERT_EQ(info.getNumGeometries(), mesh.getNumGeometries());
	ASSERT_EQ(info.getNumAnimations(), 2u);
	EXPECT_STREQ(info.getNode(2)->getName().get(), "turned");
	EXPECT_EQ(info.getNode(2)->getParent(), info.getNode(1));
	EXPECT_EQ(info.getNode(1)->getNumAttachments(), 1u);
	// The soup is the second geometry of node 3, and the node must refer to the same object as the
	// mesh and not to a copy.
	EXPECT_EQ(info.getNode(3)->getGeometry(1), info.getGeometry(0));
	const MeshGeometry *soup = info.getGeometry(0);
	EXPECT_TRUE(soup->getBoundBox().max == Vector3f(1.0f, 1.0f, 2.0f));
	EXPECT_EQ(soup->getNumIndices(), 7u);
	EXPECT_EQ(soup->getNumAttributes(), 15u);
	// Buffers are present with their count, type and name, but hold no elements, so code that
	// works on the result of info() must not read values from them.
	EXPECT_EQ(soup->getIndices(0)->getSize(), 0u);
	EXPECT_EQ(soup->getAttribute(0)->getSize(), 0u);
	EXPECT_EQ(soup->getNumJoints(), 3u);
	EXPECT_EQ(soup->getNumMaterials(), 2u);
	EXPECT_STREQ(info.getAnimation(1)->getName().get(), "idle");
	EXPECT_EQ(info.getAnimation(1)->getNumTransforms(), 4u);

	Mesh load;
	LogLines log;
	blob.seek(0);
	// The same bytes do fail a full load. The structure is intact, so create() passes and a single
	// line from load() is logged.
	EXPECT_FALSE(mesh_stream_mesh.load(blob, load, Mesh::FlagNone, nullptr));
	EXPECT_EQ(log.lines.size(), 1u) << log.text();
}

TEST(MeshMESHTest, RestoresRenumberedTypesByName) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "n");
	MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
	MeshIndices *triangles = make_indices(MeshIndices::TypeTriangle, FormatRu16, { 0, 1, 2 }, "tri");
	geometry->addIndices(triangles);
	geometry->addAttribute(make_attribute(MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(3, Vector3f(0.0f)), 0, "nrm"), triangles);
	node->addAttachment(new MeshAttachment(MeshAttachment::TypeLightSpot, "spot"));
	const Bytes bytes = save_bytes(mesh);
	// records: type, format, name, type name, format name
	const std::vector<uint8_t> indices = join({ { 0x83, 0x80 | FormatRu16 }, name("tri"), name("Triangle"), name("Ru16") });
	// By offset: 0 type, 1 format, 2 to 5 the name, 6 the length and 7 to 12 the letters of
	// "Normal", 13 the length and 14 to 19 the letters of "RGBf32". Offset 17 is the f of the
	// format name. The record for indices is laid out the same way.
	const std::vector<uint8_t> attribute = join({ { 0x83, 0x80 | FormatRGBf32 }, name("nrm"), name("Normal"), name("RGBf32") });
	// An attachment stores its type as a plain byte, without the 0x80 that marks the end of a
	// packed number. Its type name starts at offset 1 with the length.
	const std::vector<uint8_t> attachment = join({ { MeshAttachment::TypeLightSpot }, name("LightSpot") });

	struct Case {
		const char *name;
		std::vector<uint8_t> pattern;
		size_t offset;
		std::vector<uint8_t> value;
		bool ret;
		std::vector<std::string> lines;
	};
	// The name decides. A wrong number with a known name is put right with a warning, while a
	// right number with an unknown name is refused. For attachments an unknown name is only a
	// warning and the load goes on. "Rf32" is a known format but not one for indices, so it is
	// first restored and then refused.
	const Case cases[] = {
		{ "indices type", indices, 0, { 0x89 }, true, { "MeshStreamMESH::create(): restore Triangle indices type\n" } },
		{ "indices type name", indices, 7, { 'X' }, false, { "MeshStreamMESH::load(): invalid indices type 3 Xriangle\n" } },
		{ "indices format", indices, 1, { 0x80 | 99 }, true, { "MeshStreamMESH::load(): restore Ru16 format\n" } },
		{ "indices format name", indices, 19, { '7' }, false, { "MeshStreamMESH::load(): invalid indices format 22 Ru17\n" } },
		{ "indices of no index format", indices, 16, { 'R', 'f', '3', '2' }, false, { "MeshStreamMESH::load(): restore Rf32 format\n", "MeshStreamMESH::load(): invalid indices format 22 Rf32\n" } },
		{ "attribute type", attribute, 0, { 0x89 }, true, { "MeshStreamMESH::create(): restore Normal attribute type\n" } },
		{ "attribute type name", attribute, 7, { 'X' }, false, { "MeshStreamMESH::load(): invalid attribute type 3 Xormal\n" } },
		{ "attribute format", attribute, 1, { 0x80 | 3 }, true, { "MeshStreamMESH::load(): restore RGBf32 format\n" } },
		{ "attribute format name", attribute, 17, { 'X' }, false, { "MeshStreamMESH::load(): invalid attribute format " + std::to_string(FormatRGBf32) + " RGBX32\n" } },
		{ "attachment type", attachment, 0, { 9 }, true, { "MeshStreamMESH::load(): restore LightSpot attachment type\n" } },
		{ "attachment type name", attachment, 2, { 'X' }, true, { "MeshStreamMESH::load(): unknown type 3 XightSpot\n" } },
		{ "attachment type and name", attachment, 0, { 9, 0x89, 'L', 'i', 'g', 'h', 't', 'X', 'x', 'x', 'x' }, true, { "MeshStreamMESH::load(): unknown type 9 LightXxxx\n" } },
	};
	for(const Case &test : cases) {
		Bytes patched = bytes;
		size_t pos = find(patched, test.pattern) + test.offset;
		// The new bytes replace as many old ones, so the length of the file and the place of each
		// later record stay the same.
		std::copy(test.value.begin(), test.value.end(), patched.begin() + pos);
		bool ret = false;
		std::vector<std::string> lines = load_lines(patched, ret);
		EXPECT_EQ(ret, test.ret) << test.name;
		EXPECT_EQ(lines, test.lines) << test.name;
	}
	// a stored Unknown type is an Unknown type
	MeshIndices *unknown = make_indices(MeshIndices::TypeUnknown, FormatRu16, { 0 });
	// Added after the table has run on bytes saved earlier, so the offsets above are not affected.
	geometry->addIndices(unknown);
	Mesh loaded;
	{
		LogLines log(Log::Warning);
		ASSERT_TRUE(load_bytes(save_bytes(mesh), loaded));
		EXPECT_TRUE(log.lines.empty()) << log.text();
	}
	EXPECT_EQ(loaded.getGeometry(0)->getIndices(1)->getType(), MeshIndices::TypeUnknown);
}

TEST(MeshMESHTest, RefusesBrokenStructure) {
	// A whole and valid empty document of 15 bytes. Dropping its last byte takes away the
	// animation count.
	const Bytes header = Builder().header(0, 0, 0).bytes();
	struct Case {
		const char *name;
		Bytes bytes;
		std::string line;
	};
	// With two nodes, parent 2 is a root and parent 3 is out of range. In "node echo" the second
	// node says 0 where 1 is due. In "parent below" the nodes 0, 1 and 2 name 1, 2 and 0 as
	// parents: a later parent is accepted, and the node that closes the ring is refused. An
	// animation needs as many transforms as there are nodes.
	const Case cases[] = {
		{ "no magic", Bytes({ 'm', 'e' }), "MeshStreamMESH::create(): can't read magic\n" },
		{ "magic", Bytes({ 'h', 's', 'e', 'm', 0, 0, 0, 0 }), "MeshStreamMESH::create(): invalid magic 0x6d657368\n" },
		{ "no version", Bytes({ 'm', 'e', 's', 'h', 0x28 }), "MeshStreamMESH::create(): can't read version\n" },
		{ "no counts", Bytes(header.begin(), header.end() - 1), "MeshStreamMESH::create(): can't read header\n" },
		{ "nodes", Builder().header(0xffffffffu, 0, 0).pad(100).bytes(), "MeshStreamMESH::create(): can't read nodes\n" },
		{ "geometries", Builder().header(0, 0xffffffffu, 0).pad(100).bytes(), "MeshStreamMESH::create(): can't read geometries\n" },
		{ "animations", Builder().header(0, 0, 0xffffffffu).pad(100).bytes(), "MeshStreamMESH::create(): can't read header\n" },
		{ "node echo", Builder().header(2, 0, 0).hints(2).node(2, 0).node(2, 0).bytes(), "MeshStreamMESH::create(): can't read 1 node\n" },
		{ "parent beyond", Builder().header(2, 0, 0).hints(2).node(3, 0).node(2, 1).bytes(), "MeshStreamMESH::create(): invalid parent node 3\n" },
		{ "parent self", Builder().header(2, 0, 0).hints(2).node(2, 0).node(1, 1).bytes(), "MeshStreamMESH::create(): invalid parent node 1\n" },
		{ "parent below", Builder().header(3, 0, 0).hints(3).node(1, 0).node(2, 1).node(0, 2).bytes(), "MeshStreamMESH::create(): invalid parent node 0\n" },
		{ "transform code", Builder().header(1, 0, 0).hints(1).node(1, 0, 4).pad(200).bytes(), "MeshStreamMESH::create(): can't read 0 node\n" },
		{ "transforms of the animation", Builder().header(2, 0, 1).hints(2).node(2, 0).node(2, 1).animation(1).pad(200).bytes(), "MeshStreamMESH::create(): can't read 0 animation\n" },
	};
	for(const Case &test : cases) {
		bool ret = true;
		std::vector<std::string> lines = load_lines(test.bytes, ret);
		EXPECT_FALSE(ret) << test.name;
		EXPECT_EQ(lines, std::vector<std::string>({ test.line, "MeshStreamMESH::load(): can't create mesh\n" })) << test.name;
	}
	// a root stored as 0xFFFFFFFF, and a chain of nodes each under the one before
	const uint32_t depth = 100000;
	Builder chain;
	chain.header(depth, 0, 0).hints(depth).node(0xffffffffu, 0);
	// Each node hangs under the one before, 100000 deep. A check that recursed along the chain
	// could run out of stack, and one that walked up to the root from each node would take about
	// five billion steps.
	for(uint32_t i = 1; i < depth; i++) chain.node(i - 1, i);
	Mesh mesh;
	ASSERT_TRUE(load_bytes(chain.bytes(), mesh));
	EXPECT_EQ(mesh.getNode(0)->getParent(), nullptr);
	// hints are capacities only: claims of more than the file holds change nothing
	const uint32_t roots = 2000;
	Builder claims;
	// Each of the 2000 nodes claims 1999 twice, which adds up to almost 8 million entries.
	// Reserving even one byte for each would exceed the 2048000 bytes allowed below.
	claims.header(roots, 0, 0).hints(roots, roots - 1);
	for(uint32_t i = 0; i < roots; i++) claims.node(roots, i);
	Mesh hinted;
	ASSERT_TRUE(load_bytes(claims.bytes(), hinted));
	EXPECT_EQ(hinted.getNumNodes(), roots);
	EXPECT_LT(hinted.getMemory(), (size_t)roots * 1024);
	EXPECT_EQ(mesh.getNode(depth - 1)->getParent(), mesh.getNode(depth - 2));
}

TEST(MeshMESHTest, RefusesBrokenData) {
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
	MeshIndices *points = make_indices(MeshIndices::TypePoint, FormatRu16, { 0, 1, 2, 3 }, "pts");
	geometry->addIndices(points);
	std::vector<Vector2f> uv = { Vector2f(0.0f), Vector2f(1.0f), Vector2f(2.0f), Vector2f(3.0f) };
	geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, uv, 0, "uv0"), points);
	// Only element 1 changes, so the second set is stored as differences with a single position.
	// The pattern for that record below depends on it.
	uv[1] = Vector2f(5.0f);
	geometry->addAttribute(make_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, uv, 1, "uv1"), points);
	MeshMaterial *material = new MeshMaterial("m");
	Blob blob;
	blob.write("bytes", 5);
	material->addParameter(MeshMaterial::TypeDiffuse, blob);
	geometry->addMaterial(material);
	MeshMaterial *again = new MeshMaterial("n");
	again->addParameter(MeshMaterial::TypeDiffuse, blob);
	again->getParameterBlob(0).write("bytes", 5);
	geometry->addMaterial(again);
	const Bytes bytes = save_bytes(mesh);
	// index record: ... size 4, min 0, max 3, then the 8-bit codes
	const std::vector<uint8_t> indices = join({ name("Ru16"), { 0x84, 0x80, 0x83 } });
	// second set: index 1, indices 0, size 4, reference 0, n 1, position 1 (u16)
	const std::vector<uint8_t> delta = join({ name("RGf32"), { 0x81, 0x80, 0x84, 0x80, 0x81, 1, 0 } });
	// texture block after the type: the 40-digit digest name, an empty layout, the marker
	const std::vector<uint8_t> marker = name("diffuse");
	// The 8 bytes of the type name with its length, the 41 of the digest with its length and 1 for
	// the empty layout lead to the marker.
	const size_t at = 8 + 41 + 1;

	struct Case {
		const char *name;
		std::vector<uint8_t> pattern;
		size_t offset;
		std::vector<uint8_t> value;
		std::string line;
	};
	// In the index record the size is at offset 5, the minimum at 6, the maximum at 7 and the
	// codes from 8 on. The bytes 0x00, 0x00, 0x84 are 4 * 16384 = 65536, one more than 16 bits
	// hold. In the difference record the reference is at 9, the position at 11 and the 8-byte
	// element at 13, so the echo of the attribute number is at 21.
	const Case cases[] = {
		{ "max below min", indices, 6, { 0x81, 0x80 }, "MeshStreamMESH::load(): invalid 0 indices range 1 0\n" },
		{ "max beyond the format", indices, 7, { 0x00, 0x00, 0x84 }, "MeshStreamMESH::load(): invalid 0 indices range 0 65536\n" },
		{ "code above max", indices, 8, { 4 }, "MeshStreamMESH::load(): invalid 0 indices value above 3\n" },
		{ "reference not earlier", delta, 9, { 0x81 }, "MeshStreamMESH::load(): invalid 1 attribute reference 1\n" },
		{ "position past the size", delta, 11, { 4 }, "MeshStreamMESH::load(): invalid 1 attribute element 4\n" },
		{ "attribute echo", delta, 21, { 0x82 }, "MeshStreamMESH::load(): can't read 1 attribute\n" },
		{ "unknown blob id", marker, at, { 2, 0x85 }, "MeshStreamMESH::load(): can't read 0 material\n" },
		{ "marker above 2", marker, at, { 3 }, "MeshStreamMESH::load(): can't read 0 material\n" },
	};
	for(const Case &test : cases) {
		Bytes patched = bytes;
		size_t pos = find(patched, test.pattern) + test.offset;
		std::copy(test.value.begin(), test.value.end(), patched.begin() + pos);
		bool ret = true;
		std::vector<std::string> lines = load_lines(patched, ret);
		EXPECT_FALSE(ret) << test.name;
		// A single line, unlike the broken structures: create() has already passed when these
		// values are read.
		EXPECT_EQ(lines, std::vector<std::string>({ test.line })) << test.name;
	}
	// the second material brings new bytes under the id the first one took
	Bytes patched = bytes;
	// The search restarts one byte after the first match and so finds the second material. Its
	// marker is 2 because the first one already stored the same bytes.
	size_t pos = find(patched, marker, find(patched, marker) + 1) + at;
	ASSERT_EQ(patched[pos], 2);
	patched[pos] = 1;
	const uint8_t more[] = { 0x85, 'b', 'y', 't', 'e', 's' };
	// Goes in behind the marker and the one-byte id, where a marker of 1 expects a length and the
	// data. The record is then well formed, and the repeated id is all that can be refused.
	patched.insert(patched.begin() + pos + 2, more, more + sizeof(more));
	bool ret = true;
	EXPECT_EQ(load_lines(patched, ret), std::vector<std::string>({ "MeshStreamMESH::load(): can't read 1 material\n" }));
	EXPECT_FALSE(ret);
	// and unpatched both come back with the bytes
	Mesh loaded;
	ASSERT_TRUE(load_bytes(bytes, loaded));
	EXPECT_TRUE(MeshMESHTest::blob_bytes(loaded.getGeometry(0)->getMaterial(1)->getParameterBlob(0)) == StreamTest::to_bytes("bytes"));
}

TEST(MeshMESHTest, EveryPrefixFails) {
	Mesh mesh;
	make_mesh(mesh, Mesh::BasisZUpRight, 3, false);
	const Bytes bytes = save_bytes(mesh);
	// The loop below loads the file once for each byte of it, so the cost grows with the square of
	// the size.
	ASSERT_LT(bytes.size(), 8192u);
	for(size_t size = 0; size < bytes.size(); size++) {
		Bytes prefix(bytes.begin(), bytes.begin() + size);
		bool ret = true;
		std::vector<std::string> lines;
		{
			LogLines log;
			Mesh loaded;
			ret = load_bytes(prefix, loaded);
			lines = log.lines;
		}
		EXPECT_FALSE(ret) << size;
		EXPECT_FALSE(lines.empty()) << size;
		// One line if the cut falls in the data, two if it falls in the structure, where create()
		// and load() both report.
		EXPECT_LE(lines.size(), 2u) << size;
		// Stops at the first size that fails, which would otherwise be followed by thousands of
		// similar messages.
		if(HasFailure()) break;
	}
}

TEST(MeshMESHTest, RefusesWhatItCannotReadBack) {
	struct Case {
		const char *name;
		Format format;
		std::vector<uint32_t> values;
		// An empty line stands for a save that succeeds. The same field gives the expected result
		// and the expected log.
		std::string line;
	};
	// Only a buffer that spans its whole format, from 0 to the highest value, is refused. Starting
	// at 1 is enough for it to be written. The order of the values does not matter, as the 16-bit
	// rows show.
	const Case cases[] = {
		{ "8 bits holding 0 and 255", FormatRu8, { 0, 255 }, "MeshStreamMESH::save(): can't write 1 indices\n" },
		{ "16 bits holding 0 and 65535", FormatRu16, { 65535, 0 }, "MeshStreamMESH::save(): can't write 1 indices\n" },
		{ "8 bits holding 1 and 255", FormatRu8, { 1, 255 }, "" },
		{ "16 bits holding 1 and 65535", FormatRu16, { 65535, 1 }, "" },
	};
	for(const Case &test : cases) {
		Mesh mesh;
		MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
		MeshIndices *points = make_indices(MeshIndices::TypePoint, FormatRu8, { 0 });
		geometry->addIndices(points);
		geometry->addAttribute(make_attribute(MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(1, Vector3f(0.0f))), points);
		geometry->addIndices(make_indices(MeshIndices::TypeIsland, test.format, test.values));
		Blob blob;
		LogLines log;
		EXPECT_EQ(mesh_stream_mesh.save(blob, mesh, Mesh::FlagNone), test.line.empty()) << test.name;
		EXPECT_EQ(log.text(), test.line) << test.name;
		if(test.line.size()) {
			// The refusal comes before the first byte is written, so the caller is not left with
			// half a file.
			EXPECT_EQ(blob.getSize(), 0u) << test.name;
		}
	}
	// a geometry that fails the check is not written
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
	// Four indices do not make whole triangles.
	geometry->addIndices(make_indices(MeshIndices::TypeTriangle, FormatRu8, { 0, 1, 2, 3 }));
	Blob blob;
	{
		LogLines log;
		EXPECT_FALSE(mesh_stream_mesh.save(blob, mesh, Mesh::FlagNone));
		EXPECT_EQ(log.lines, std::vector<std::string>({ "MeshStreamMESH::save(): can't validate geometry\n" }));
	}
	// a joint driven by a node of another mesh is written without one
	Mesh other;
	MeshNode *stranger = new MeshNode(&other, "stranger");
	Mesh skin;
	// The stranger has number 0 in its own mesh, and so does this node here. If the writer stored
	// the bare number, the joint would come back bound to this node and the last check would fail.
	new MeshNode(&skin, "own");
	MeshGeometry *g = new MeshGeometry(&skin, "g");
	MeshIndices *points = make_indices(MeshIndices::TypePoint, FormatRu8, { 0 });
	g->addIndices(points);
	g->addAttribute(make_attribute(MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(1, Vector3f(0.0f))), points);
	g->addJoint(new MeshJoint("j"), stranger);
	Mesh loaded;
	ASSERT_TRUE(load_bytes(save_bytes(skin), loaded));
	EXPECT_EQ(loaded.getGeometry(0)->getJoint(0)->getNode(), nullptr);
}

TEST(MeshMESHTest, FailedWritesAreReported) {
	Mesh mesh;
	make_mesh(mesh, Mesh::BasisZUpRight, 3, false);
	const Bytes bytes = save_bytes(mesh);
	// every 7th room size, and each one just below a section start
	for(size_t room = 0; room < bytes.size(); room += (room < 64) ? 1 : 7) {
		StreamTest::VectorStream stream;
		stream.room = room;
		LogLines log;
		errno = 0;
		EXPECT_FALSE(mesh_stream_mesh.save(stream, mesh, Mesh::FlagNone)) << room;
		// Exactly one line: once a write has failed, the calls above it must not add reports of
		// their own.
		ASSERT_EQ(log.lines.size(), 1u) << room << ": " << log.text();
		// Searching backwards from position 0 can only match at the start, so this tests the
		// beginning of the line. What could not be written differs with the room.
		EXPECT_EQ(log.lines[0].rfind("MeshStreamMESH::save(): can't write ", 0), 0u) << log.lines[0];
	}
	StreamTest::VectorStream stream;
	// With room for exactly the full file the save succeeds, which shows that the failures above
	// came from the missing room and that the writer asks for no byte more than it needs.
	stream.room = bytes.size();
	EXPECT_TRUE(mesh_stream_mesh.save(stream, mesh, Mesh::FlagNone));
	EXPECT_TRUE(stream.data == bytes);
}
