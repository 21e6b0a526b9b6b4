// Shared by the glTF writer tests: small meshes built in code and a reader
// of what the writer made (the GLB chunks or the text with its side file,
// paths into the JSON, accessor values as floats).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/PelkBlob.h>
#include <format/PelkJson.h>
#include <foundation/PelkImage.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <foundation/PelkMeshStream.h>
#include <format/stream/PelkMeshGLTF.h>

#include <NorvaneTest.h>

namespace GLTFWriteTest {

	using NorvaneTest::readFile;

	using namespace Pelk;

	/// Registers the glTF format for the test when the registry has lost it:
	/// the registry tests put stand-ins over the built-in formats, and
	/// removing a stand-in leaves no format under its names.
	class GLTFTest : public testing::Test {
	protected:
		// One missing name is enough to create the stream, which stays held for the length of the
		// test. When both names resolve, nothing is created and the registry is left as it was.
		void SetUp() override {
			if(!MeshStream::check("scene.glb", 0) || !MeshStream::check("scene.gltf", 0)) stream = std::make_unique<MeshStreamGLTF>();
		}
		void TearDown() override { stream.reset(); }

		// Null when both names were already registered, in which case the reset in TearDown does
		// nothing.
		std::unique_ptr<MeshStreamGLTF> stream;
	};

	// Builds the value from bytes, so neither host byte order nor alignment matters: 67 6C 54 46
	// gives 0x46546C67. The casts come before the shifts because a byte of 0x80 or more moved up
	// by 24 would not fit a signed int. The caller guarantees four readable bytes.
	inline uint32_t get_u32(const uint8_t *p) {
		return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
	}

	// Filled by parse(), directly or through load() and save(); the lookups below work on root and
	// bin and need a successful parse first. Parsing does not clear the fields beforehand, so use
	// a fresh Document per file.
	struct Document {
		Json root;
		std::string json_text;
		std::vector<uint8_t> bin;
		// Total size as the GLB header states it, kept for the test to compare and not checked
		// here. Stays 0 for text input.
		uint32_t length = 0;
		uint32_t json_length = 0;
		// Set by a GLB binary chunk alone: a side file fills bin but leaves this false.
		bool has_bin = false;

		/// GLB bytes or JSON text with a side file in directory.
		bool parse(const std::vector<uint8_t> &bytes, const std::string &directory) {
			// A GLB starts with a 12-byte header and the 8-byte header of the JSON chunk, hence
			// 20. Input that is shorter or lacks the "glTF" magic is taken as JSON text.
			if(bytes.size() >= 20 && get_u32(bytes.data()) == 0x46546C67) {
				// A wrong version or chunk type is recorded as a test failure but does not stop
				// the parse; false is returned for chunks that overrun the bytes and for JSON that
				// does not parse.
				EXPECT_EQ(get_u32(bytes.data() + 4), 2u);
				length = get_u32(bytes.data() + 8);
				json_length = get_u32(bytes.data() + 12);
				EXPECT_EQ(get_u32(bytes.data() + 16), 0x4E4F534Au);
				// Widened before the addition, so that a huge length cannot wrap around in 32 bits
				// and pass the check.
				if(20 + (size_t)json_length > bytes.size()) return false;
				json_text.assign((const char*)bytes.data() + 20, json_length);
				size_t offset = 20 + (size_t)json_length;
				// The binary chunk is optional: with fewer than 8 bytes left there is no chunk
				// header to read, and bin stays as it is.
				if(offset + 8 <= bytes.size()) {
					uint32_t bin_length = get_u32(bytes.data() + offset);
					EXPECT_EQ(get_u32(bytes.data() + offset + 4), 0x004E4942u);
					if(offset + 8 + (size_t)bin_length > bytes.size()) return false;
					bin.assign(bytes.begin() + offset + 8, bytes.begin() + offset + 8 + bin_length);
					has_bin = true;
				}
			} else {
				json_text.assign((const char*)bytes.data(), bytes.size());
			}
			if(!root.create(json_text.c_str(), json_text.size())) return false;
			// Only the first buffer is resolved. Without a uri, as when the data sits in the GLB
			// chunk, bin keeps what was read above; a document with no buffers at all also gets
			// null here and still parses.
			const Json *uri = get("buffers/0/uri");
			if(uri) bin = readFile(directory + "/" + String::fromUrl(uri->getData()).get());
			return true;
		}

		bool load(const std::string &path) {
			// The path needs a slash: without one rfind gives npos and substr would keep the whole
			// path as the directory.
			return parse(readFile(path), path.substr(0, path.rfind('/')));
		}

		/// Saved into a blob of that name (GLB names only: no side file).
		bool save(const Mesh &mesh, const char *name, Mesh::Flags flags = Mesh::FlagNone) {
			Blob blob(name);
			if(!mesh.save(blob, flags)) return false;
			return parse(std::vector<uint8_t>(blob.getData(), blob.getData() + blob.getSize()), ".");
		}

		/// The node at a path of names and array positions: "meshes/0/name".
		const Json *get(const char *path) const {
			// Walks one path part per turn: "materials/0/name" looks up a name in root, then a
			// position in the array, then a name again. A missing name or a position past the end
			// ends the walk with null, and an empty path gives root.
			const Json *json = &root;
			std::string rest = path;
			while(json && !rest.empty()) {
				size_t end = rest.find('/');
				std::string part = rest.substr(0, end);
				rest = (end == std::string::npos) ? "" : rest.substr(end + 1);
				if(json->isArray()) {
					// Below an array the part must be a number, since std::stoul throws on
					// anything else.
					uint32_t index = (uint32_t)std::stoul(part);
					json = (index < json->getNumChildren()) ? json->getChild(index) : nullptr;
				} else {
					uint32_t index = json->findChild(part.c_str());
					json = (index != Maxu32) ? json->getChild(index) : nullptr;
				}
			}
			return json;
		}

		// The bytes of one buffer view, or an empty vector when its range runs past bin. The index
		// must name an existing view.
		std::vector<uint8_t> view(uint32_t index) const {
			const Json *view = root.getChild("bufferViews")->getChild(index);
			size_t offset = view->getData("byteOffset", 0u);
			size_t size = view->getData("byteLength", 0u);
			if(offset + size > bin.size()) return {};
			return std::vector<uint8_t>(bin.begin() + offset, bin.begin() + offset + size);
		}

		// The path leads to the place that holds an accessor's number, such as
		// "meshes/0/primitives/0/indices", not to the accessor itself. It must exist, as the
		// result of get() is used unchecked.
		uint32_t count(const char *path) const {
			return root.getChild("accessors")->getChild(get(path)->getDatau32())->getData("count", 0u);
		}

		/// Every component of an accessor, not normalised.
		std::vector<float> floats(uint32_t index) const {
			std::vector<float> ret;
			const Json *accessor = root.getChild("accessors")->getChild(index);
			const String &type = accessor->getData("type", String::null);
			// Other types count as 0 components and so give an empty result.
			uint32_t components = (type == "SCALAR") ? 1 : (type == "VEC2") ? 2 : (type == "VEC3") ? 3 : (type == "VEC4") ? 4 : (type == "MAT4") ? 16 : 0;
			uint32_t component_type = accessor->getData("componentType", 0u);
			uint32_t size = (component_type == 5120 || component_type == 5121) ? 1 : (component_type == 5122 || component_type == 5123) ? 2 : 4;
			const Json *view = root.getChild("bufferViews")->getChild(accessor->getData("bufferView", 0u));
			// The accessor's offset is relative to its view, so both are added to reach the
			// position in bin.
			size_t offset = (size_t)view->getData("byteOffset", 0u) + accessor->getData("byteOffset", 0u);
			size_t num = (size_t)accessor->getData("count", 0u) * components;
			// Elements are taken as tightly packed; byteStride is not read. Twelve VEC3 floats
			// make 36 components and need 144 bytes. ADD_FAILURE is used because the ASSERT macros
			// cannot return from a function with a result.
			if(offset + num * size > bin.size()) {
				ADD_FAILURE() << "accessor " << index << " beyond the buffer";
				return ret;
			}
			const uint8_t *p = bin.data() + offset;
			for(size_t i = 0; i < num; i++, p += size) {
				if(component_type == 5126) {
					float f;
					// Copied because p may not be aligned for a float.
					memcpy(&f, p, 4);
					ret.push_back(f);
				} else if(component_type == 5121) {
					ret.push_back(p[0]);
				} else if(component_type == 5123) {
					ret.push_back((float)(p[0] | (p[1] << 8)));
				} else {
					ret.push_back((float)get_u32(p));
				}
			}
			return ret;
		}

		/// The positions at the corners of a primitive.
		std::vector<Vector3f> corners(uint32_t mesh, uint32_t primitive) const {
			// Looks up POSITION and the indices and returns one position per index, so a vertex
			// shared by two triangles appears twice. Both accessors must exist.
			std::string prefix = "meshes/" + std::to_string(mesh) + "/primitives/" + std::to_string(primitive);
			std::vector<float> positions = floats(get((prefix + "/attributes/POSITION").c_str())->getDatau32());
			std::vector<Vector3f> ret;
			for(float index : floats(get((prefix + "/indices").c_str())->getDatau32())) {
				// Indices come back as floats, which are exact up to 16777216, far above what
				// these small meshes use.
				size_t i = (size_t)index * 3;
				ret.push_back(Vector3f(positions[i], positions[i + 1], positions[i + 2]));
			}
			return ret;
		}
	};

	/// The glTF validator on files in one process (tests/tools/gltf/validate.js).
	struct Validation {
		bool found = false;  // node and the validator module are installed
		int status = -1;
		std::string output;
		std::vector<std::string> reports;  // one JSON line per file
	};

	// Callers test found before the rest. Without node nothing is run and output stays empty;
	// without the module found is still false, but output and status hold what node said.
	inline Validation validate(const std::vector<std::string> &paths) {
		Validation ret;
		int status = 0;
		NorvaneTest::commandOutput("command -v node >/dev/null 2>&1", &status);
		if(status != 0) return ret;
		std::string command = "node " + NorvaneTest::sourcePath("tests/tools/gltf/validate.js");
		// The quotes keep a path with spaces in one argument; the path itself must not contain a
		// single quote.
		for(const std::string &path : paths) command += " '" + path + "'";
		// Errors are merged into the output, since node reports a missing module there and the
		// next line searches for it.
		ret.output = NorvaneTest::commandOutput(command + " 2>&1", &ret.status);
		if(ret.output.find("Cannot find module") != std::string::npos) return ret;
		ret.found = true;
		// Splits the output into lines, dropping empty ones and keeping a last line that has no
		// newline: "a\n\nb" gives a and b. Error text merged in above would land here too, so
		// callers check that a report parses as JSON.
		for(size_t start = 0; start < ret.output.size();) {
			size_t end = ret.output.find('\n', start);
			if(end == std::string::npos) end = ret.output.size();
			if(end > start) ret.reports.push_back(ret.output.substr(start, end - start));
			start = end + 1;
		}
		return ret;
	}

	inline void expectNear(const std::vector<float> &values, const std::vector<float> &expected, float threshold = 1e-5f) {
		// Guards the indexing of expected below. It leaves this helper only; the calling test goes
		// on.
		ASSERT_EQ(values.size(), expected.size());
		for(size_t i = 0; i < values.size(); i++) EXPECT_NEAR(values[i], expected[i], threshold) << "at " << i;
	}

	// Entries are stored in 16 bits, so they must stay below 65536. The returned buffer is what
	// addPositions() binds its attribute to.
	inline MeshIndices *addIndices(MeshGeometry *geometry, MeshIndices::Type type, const std::vector<uint32_t> &entries) {
		MeshIndices *indices = new MeshIndices(type, FormatRu16, (uint32_t)entries.size());
		for(uint32_t i = 0; i < entries.size(); i++) indices->set(i, entries[i]);
		geometry->addIndices(indices);
		return indices;
	}

	// The entries of indices select from these positions, so corners can share one: the strip in
	// zoo() has eight entries over six positions.
	inline MeshAttribute *addPositions(MeshGeometry *geometry, MeshIndices *indices, const std::vector<Vector3f> &positions) {
		MeshAttribute *attribute = new MeshAttribute(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)positions.size());
		for(uint32_t i = 0; i < positions.size(); i++) attribute->set<Vector3f>(i, positions[i]);
		geometry->addAttribute(attribute, indices);
		return attribute;
	}

	/// Corners (0, 0, 0), (1, 0, 0), (0, 1, 0) in one 16-bit triangle buffer.
	inline MeshGeometry *triangle(Mesh &mesh, const char *name) {
		MeshGeometry *geometry = new MeshGeometry(&mesh, name);
		MeshIndices *indices = addIndices(geometry, MeshIndices::TypeTriangle, { 0, 1, 2 });
		addPositions(geometry, indices, { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) });
		return geometry;
	}

	/// A row of n separate triangles, triangle i moved by i along x.
	inline MeshGeometry *grid(Mesh &mesh, const char *name, uint32_t n) {
		MeshGeometry *geometry = new MeshGeometry(&mesh, name);
		std::vector<uint32_t> entries;
		std::vector<Vector3f> positions;
		for(uint32_t i = 0; i < n; i++) {
			float x = (float)i;
			// Triangles share no vertices, even where they touch. For i = 1 the corners are (1, 0,
			// 0), (2, 0, 0), (1, 1, 0) with entries 3, 4, 5. The 16-bit buffer limits n to 21845.
			positions.insert(positions.end(), { Vector3f(x, 0.0f, 0.0f), Vector3f(x + 1.0f, 0.0f, 0.0f), Vector3f(x, 1.0f, 0.0f) });
			entries.insert(entries.end(), { i * 3, i * 3 + 1, i * 3 + 2 });
		}
		addPositions(geometry, addIndices(geometry, MeshIndices::TypeTriangle, entries), positions);
		return geometry;
	}

	/// Unit +z normals on the position buffer.
	inline MeshAttribute *addNormals(MeshGeometry *geometry) {
		// Positions and the first index buffer must already be there: the normals take their count
		// from the one and share the other.
		const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		MeshAttribute *normal = new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBf32, position->getSize());
		normal->set(Vector3f(0.0f, 0.0f, 1.0f));
		geometry->addAttribute(normal, geometry->getIndices(0));
		return normal;
	}

	// T must match the layout of format: Vector2f for FormatRGf32, or a uint32_t holding four
	// bytes for FormatRGBAu8n. The values are addressed through the first index buffer, which must
	// exist and stay within their number. index tells attributes of one type apart, as the morph
	// targets in zoo() do.
	template <class T> MeshAttribute *addAttribute(MeshGeometry *geometry, MeshAttribute::Type type, Format format, const std::vector<T> &values, uint32_t index = 0) {
		MeshAttribute *attribute = new MeshAttribute(type, format, (uint32_t)values.size(), index);
		for(uint32_t i = 0; i < values.size(); i++) attribute->set<T>(i, values[i]);
		geometry->addAttribute(attribute, geometry->getIndices(0));
		return attribute;
	}

	/// A scene with what the writer knows: a skinned textured body in two
	/// materials, a baked quadrilateral strip, a morphing triangle, a light,
	/// two cameras and an animation of every kind of track. texture names a
	/// PNG file the caller places beside the saved file.
	inline void zoo(Mesh &mesh, const char *texture) {
		mesh.setName("zoo");
		MeshNode *root = new MeshNode(&mesh, "root");
		// The translations add up down the chain: root at (0, 1, 0), arm at (1, 1, 0), hand at (2,
		// 1, 0). The joint transforms below depend on these sums.
		root->setLocalTransform(Matrix4x3d::translate(0.0, 1.0, 0.0));
		MeshNode *arm = new MeshNode(&mesh, root, "arm");
		arm->setLocalTransform(Matrix4x3d::translate(1.0, 0.0, 0.0));
		MeshNode *hand = new MeshNode(&mesh, arm, "hand");
		hand->setLocalTransform(Matrix4x3d::translate(1.0, 0.0, 0.0));
		MeshNode *lamp = new MeshNode(&mesh, root, "lamp");
		lamp->setLocalTransform(Matrix4x3d::rotateX(-90.0));
		MeshNode *morph = new MeshNode(&mesh, "morph");
		MeshNode *strip = new MeshNode(&mesh, "strip");
		strip->setLocalTransform(Matrix4x3d::scale(2.0, 2.0, 2.0));

		// body: four triangles, two materials, skinned to arm and hand
		MeshGeometry *body = grid(mesh, "body", 4);
		uint32_t size = body->getAttribute(MeshAttribute::TypePosition, 0)->getSize();
		addNormals(body);
		addAttribute(body, MeshAttribute::TypeTangent, FormatRGBAf32, std::vector<Vector4f>(size, Vector4f(1.0f, 0.0f, 0.0f, 1.0f)));
		std::vector<Vector2f> uv;
		std::vector<Vector4f> weights;
		std::vector<uint32_t> colors;
		for(uint32_t i = 0; i < size; i++) {
			// u follows the corner and v the triangle, by integer division: vertex 7 is corner 1
			// of triangle 2 and gets (0.5, 0.5).
			uv.push_back(Vector2f((float)(i % 3) * 0.5f, (float)(i / 3) * 0.25f));
			// The two weights sum to 1 for each vertex, with w cycling through 0, 0.25, 0.5 and
			// 0.75.
			float w = (float)(i % 4) * 0.25f;
			weights.push_back(Vector4f(w, 1.0f - w, 0.0f, 0.0f));
			// Twelve vertices reach at most 220, so the value stays in the low byte and leaves the
			// others alone.
			colors.push_back(0xff000000u | (i * 20u));
		}
		addAttribute(body, MeshAttribute::TypeTexCoord, FormatRGf32, uv);
		addAttribute(body, MeshAttribute::TypeColor, FormatRGBAu8n, colors);
		addAttribute(body, MeshAttribute::TypeWeights, FormatRGBAf32, weights);
		// On a little-endian host the bytes are 0, 1, 0, 0: the first weight goes to joint 0 and
		// the second to joint 1, so arm has to be added before hand.
		std::vector<uint32_t> joints(size, 0x00000100u);
		addAttribute(body, MeshAttribute::TypeJoints, FormatRGBAu8, joints);
		MeshIndices *list = new MeshIndices(MeshIndices::TypeMaterial, FormatRu8, 4);
		// One entry per triangle, alternating 0, 1, 0, 1, which gives skin and cloth two triangles
		// apiece.
		for(uint32_t i = 0; i < 4; i++) list->set(i, i & 1);
		body->addIndices(list);
		MeshMaterial *skin = new MeshMaterial("skin");
		Image image;
		image.create2D(FormatRGBAu8n, 4, 4);
		// 4 x 4 pixels of 4 bytes.
		memset(image.getData(), 0xc0, 64);
		skin->addParameter(MeshMaterial::TypeDiffuse, image);
		skin->addParameter(MeshMaterial::TypeDiffuse, Color(0.8f, 0.6f, 0.4f, 1.0f));
		skin->addParameter(MeshMaterial::TypeMetallic, 0.0f);
		skin->addParameter(MeshMaterial::TypeRoughness, 0.75f);
		skin->addParameter(MeshMaterial::TypeEmission, Color(0.1f, 0.1f, 0.1f, 1.0f));
		skin->addParameter(MeshMaterial::TypeEmission, 2.0f);
		body->addMaterial(skin);
		MeshMaterial *cloth = new MeshMaterial("cloth");
		// Three parameters name the same file, while skin carries its image in memory.
		cloth->addParameter(MeshMaterial::TypeDiffuse, texture);
		cloth->addParameter(MeshMaterial::TypeRoughness, texture);
		cloth->addParameter(MeshMaterial::TypeNormal, texture);
		cloth->addParameter(MeshMaterial::TypeDoubleSided, true);
		cloth->addParameter(MeshMaterial::TypeAlphaMask, true);
		body->addMaterial(cloth);
		MeshJoint *joint = new MeshJoint("arm");
		// The inverse of where arm stands in the scene, (1, 1, 0); hand below undoes (2, 1, 0).
		// Moving a node above means changing these too, or the body no longer rests undeformed.
		joint->setITransform(Matrix4x3f::translate(-1.0f, -1.0f, 0.0f));
		body->addJoint(joint, arm);
		joint = new MeshJoint("hand");
		joint->setITransform(Matrix4x3f::translate(-2.0f, -1.0f, 0.0f));
		body->addJoint(joint, hand);
		root->addGeometry(body);

		// strip: two quadrilaterals moved by their geometry transform
		MeshGeometry *quads = new MeshGeometry(&mesh, "quads");
		// The quadrilaterals share the edge between positions 1 and 4, and position 4 is raised to
		// y = 1.5, so neither is a rectangle.
		MeshIndices *corners = addIndices(quads, MeshIndices::TypeQuadrilateral, { 0, 1, 4, 3, 1, 2, 5, 4 });
		addPositions(quads, corners, { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1.5f, 0), Vector3f(2, 1, 0) });
		addAttribute(quads, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<Vector2f>({ Vector2f(0, 0), Vector2f(0.5f, 0), Vector2f(1, 0), Vector2f(0, 1), Vector2f(0.5f, 1), Vector2f(1, 1) }));
		// normal and tangent packed into one attribute
		quads->createBasis();
		// Belongs to this geometry alone. The lines on the same node lack it, so it cannot be
		// moved into the node's transform without shifting them.
		quads->setTransform(Matrix4x3f::translate(10.0f, 0.0f, 0.0f) * Matrix4x3f::rotateY(90.0f));
		strip->addGeometry(quads);

		// lines in an 8-bit buffer, on the same node
		MeshGeometry *lines = new MeshGeometry(&mesh, "lines");
		MeshIndices *pairs = new MeshIndices(MeshIndices::TypeLine, FormatRu8, 4);
		// Fills two entries starting at the first argument, so the buffer reads 0, 1, 1, 2: two
		// lines that meet at the middle point.
		pairs->set(0, 0, 1);
		pairs->set(2, 1, 2);
		lines->addIndices(pairs);
		addPositions(lines, pairs, { Vector3f(0, 0, 0), Vector3f(0, 2, 0), Vector3f(1, 2, 0) });
		strip->addGeometry(lines);

		// a triangle with two morph targets
		MeshGeometry *blob = triangle(mesh, "blob");
		addNormals(blob);
		for(uint32_t target = 1; target <= 2; target++) {
			// Targets hold full positions, not offsets. Against the base triangle only the first
			// corner differs, moved to z = 1 in target 1 and z = 2 in target 2.
			addAttribute(blob, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>({ Vector3f(0, 0, (float)target), Vector3f(1, 0, 0), Vector3f(0, 1, 0) }), target);
		}
		morph->addGeometry(blob);

		// attachments
		MeshAttachment *light = new MeshAttachment(MeshAttachment::TypeLightSpot, "spot");
		light->addParameter(MeshAttachment::TypeColor, Color(1.0f, 0.9f, 0.8f, 1.0f));
		light->addParameter(MeshAttachment::TypeIntensity, 10.0f);
		light->addParameter(MeshAttachment::TypeRadius, 20.0f);
		light->addParameter(MeshAttachment::TypeInnerAngle, 20.0f);
		light->addParameter(MeshAttachment::TypeOuterAngle, 40.0f);
		lamp->addAttachment(light);
		MeshAttachment *camera = new MeshAttachment(MeshAttachment::TypeCameraPerspective, "eye");
		camera->addParameter(MeshAttachment::TypeFovY, 50.0f);
		camera->addParameter(MeshAttachment::TypeAspect, 1.5f);
		camera->addParameter(MeshAttachment::TypeZNear, 0.1f);
		camera->addParameter(MeshAttachment::TypeZFar, 100.0f);
		lamp->addAttachment(camera);
		MeshAttachment *plan = new MeshAttachment(MeshAttachment::TypeCameraOrthographic, "plan");
		plan->addParameter(MeshAttachment::TypeSizeX, 5.0f);
		plan->addParameter(MeshAttachment::TypeSizeY, 5.0f);
		plan->addParameter(MeshAttachment::TypeZNear, 0.5f);
		plan->addParameter(MeshAttachment::TypeZFar, 50.0f);
		strip->addAttachment(plan);

		// every kind of track
		MeshAnimation *animation = new MeshAnimation(&mesh, "wave");
		// Tracks refer to nodes by index, so the nodes must exist by now. Four nodes get one kind
		// of track each, which is the four channels the tinygltf test expects.
		animation->setTranslate(0.0, root->getIndex(), Vector3d(0.0, 1.0, 0.0), 0.0f);
		animation->setTranslate(1.0, root->getIndex(), Vector3d(0.0, 2.0, 0.0), 0.0f);
		animation->setRotate(0.0, arm->getIndex(), Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), 0.0f);
		// w comes last, as the identity above shows; this is a turn of 90 degrees about z.
		animation->setRotate(1.0, arm->getIndex(), Quaternionf(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)), 0.0f);
		animation->setScale(0.0, hand->getIndex(), Vector3f(1.0f), 0.0f);
		// Ends at 0.5 while the other tracks run to 1.0, so key times differ between tracks.
		animation->setScale(0.5, hand->getIndex(), Vector3f(2.0f), 0.0f);
		animation->setMorph(0.0, morph->getIndex(), Vector4f(0.0f), 0.0f);
		// One component per target: the blob has two, so the last two stay 0.
		animation->setMorph(1.0, morph->getIndex(), Vector4f(1.0f, 0.5f, 0.0f, 0.0f), 0.0f);
	}

} // namespace GLTFWriteTest
