// What other glTF readers make of the writer's files: the validator (a node
// script under tests/tools/gltf, skipped when node or the validator module
// is missing), tinygltf when it was found at configure time, assimp's info
// command and gltfpack, each on the same scene saved as .glb and as .gltf.
#include <string>
#include <vector>

#include <NorvaneTest.h>

#include <TempDirectory.h>
#include <NorvaneTestLog.h>

#include "TestMeshGLTFWrite.h"

#ifdef NORVANE_TEST_TINYGLTF
	#include <tiny_gltf.h>
#endif

using namespace Pelk;
using namespace GLTFWriteTest;

namespace {

	struct Saved {
		TempDirectory::Directory directory;
		std::vector<std::string> paths;
		Mesh mesh;

		/// The scene as GLB and as text, its texture file beside them.
		Saved() {
			Image image;
			image.create2D(FormatRGBAu8n, 2, 2);
			memset(image.getData(), 0x40, 16);
			image.save(directory.path("cloth.png").c_str());
			zoo(mesh, "cloth.png");
			for(const char *name : { "zoo.glb", "zoo.gltf", "embedded.glb" }) {
				std::string path = directory.path(name);
				EXPECT_TRUE(mesh.save(path.c_str(), (name[0] == 'e') ? Mesh::FlagEmbed : Mesh::FlagNone)) << name;
				paths.push_back(path);
			}
		}
	};

	bool hasCommand(const char *name) {
		int status = 0;
		NorvaneTest::commandOutput(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
		return (status == 0);
	}

	/// Counts the writer knows it wrote: nodes, meshes, materials, triangles and lines.
	struct Counts {
		uint32_t nodes = 0;
		uint32_t meshes = 0;
		uint32_t materials = 0;
		uint32_t triangles = 0;
		uint32_t lines = 0;
		uint32_t primitives = 0;
		// what gltfpack reports: index count / 3 over every primitive
		uint32_t thirds = 0;
	};

	Counts written(const std::string &path) {
		Document doc;
		EXPECT_TRUE(doc.load(path));
		Counts ret;
		ret.nodes = doc.get("nodes")->getNumChildren();
		ret.meshes = doc.get("meshes")->getNumChildren();
		ret.materials = doc.get("materials")->getNumChildren();
		for(const Json *mesh : doc.get("meshes")->getChildren()) {
			for(const Json *primitive : mesh->getChild("primitives")->getChildren()) {
				uint32_t count = doc.get("accessors")->getChild(primitive->getData("indices", 0u))->getData("count", 0u);
				ret.primitives++;
				ret.thirds += count / 3;
				if(primitive->getData("mode", 0u) == 4) ret.triangles += count / 3;
				else if(primitive->getData("mode", 0u) == 1) ret.lines += count / 2;
			}
		}
		return ret;
	}

} // namespace

class MeshGLTFWritePeer : public GLTFTest {};

// the validator finds no error in any of the files but the image they name
// and do not ship
TEST_F(MeshGLTFWritePeer, Validator) {
	if(!hasCommand("node")) GTEST_SKIP() << "node is not installed";
	Saved saved;
	// a mesh without nodes, a JPEG image from bytes and a missing image file
	Mesh small;
	MeshGeometry *geometry = triangle(small, "tri");
	addNormals(geometry);
	addAttribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<Vector2f>({ Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1) }));
	MeshMaterial *material = new MeshMaterial("photo");
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 8, 8));
	memset(image.getData(), 0x90, 192);
	Blob jpeg("image.jpg");
	ASSERT_TRUE(image.save(jpeg));
	material->addParameter(MeshMaterial::TypeDiffuse, jpeg);
	material->addParameter(MeshMaterial::TypeMetallic, 1.0f);
	material->addParameter(MeshMaterial::TypeOcclusion, "missing.png");
	geometry->addMaterial(material);
	std::vector<std::string> missing;
	for(const char *name : { "small.glb", "small.gltf" }) {
		missing.push_back(saved.directory.path(name));
		ASSERT_TRUE(small.save(missing.back().c_str()));
	}
	std::vector<std::string> paths = saved.paths;
	paths.insert(paths.end(), missing.begin(), missing.end());
	Validation validation = validate(paths);
	if(!validation.found) GTEST_SKIP() << "the gltf-validator module is not installed (scripts/setup.sh)";
	ASSERT_EQ(validation.status, 0) << validation.output;
	size_t io = 0;
	for(const std::string &line : validation.reports) {
		Json report;
		ASSERT_TRUE(report.create(line.c_str())) << line;
		EXPECT_EQ(report.getData("errors", -1), report.getData("io", 0)) << line;
		io += report.getData("io", 0);
	}
	EXPECT_EQ(validation.reports.size(), paths.size()) << validation.output;
	// the missing image of the two small files
	EXPECT_EQ(io, missing.size()) << validation.output;
}

// an OBJ's diffuse colour and texture reach glTF 2.0 readers as base colour:
// the validator uses the texture and image (no "unused object") and finds
// nothing else to say, assimp names the file as a base colour texture
TEST_F(MeshGLTFWritePeer, TexturedOBJ) {
	if(!hasCommand("node")) GTEST_SKIP() << "node is not installed";
	TempDirectory::Directory directory;
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 2, 2));
	memset(image.getData(), 0x60, 12);
	ASSERT_TRUE(image.save(directory.path("paint.png").c_str()));
	ASSERT_TRUE(NorvaneTest::writeFile(directory.path("model.mtl"), "newmtl painted\nKd 0.8 0.6 0.4\nKs 0.5 0.5 0.5\nNs 50\nmap_Kd paint.png\n"));
	ASSERT_TRUE(NorvaneTest::writeFile(directory.path("model.obj"), "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\nusemtl painted\nf 1/1/1 2/2/1 3/3/1\n"));
	Mesh mesh;
	ASSERT_TRUE(mesh.load(directory.path("model.obj").c_str()));
	std::vector<std::string> paths = { directory.path("model.glb"), directory.path("model.gltf") };
	for(const std::string &path : paths) {
		ASSERT_TRUE(mesh.save(path.c_str())) << path;
		Document doc;
		ASSERT_TRUE(doc.load(path)) << path;
		const Json *texture = doc.get("materials/0/pbrMetallicRoughness/baseColorTexture/index");
		ASSERT_NE(texture, nullptr) << path;
		EXPECT_EQ(doc.get(("textures/" + std::to_string(texture->getDatau32()) + "/source").c_str())->getDatau32(), 0u) << path;
		EXPECT_EQ(doc.get("images/0/uri")->getData(), "paint.png") << path;
	}

	Validation validation = validate(paths);
	if(!validation.found) GTEST_SKIP() << "the gltf-validator module is not installed (scripts/setup.sh)";
	ASSERT_EQ(validation.status, 0) << validation.output;
	for(const std::string &line : validation.reports) {
		Json report;
		ASSERT_TRUE(report.create(line.c_str())) << line;
		EXPECT_EQ(report.getData("errors", -1), 0) << line;
		EXPECT_EQ(report.getData("warnings", -1), 0) << line;
		EXPECT_EQ(line.find("UNUSED_OBJECT"), std::string::npos) << line;
	}
	EXPECT_EQ(validation.reports.size(), paths.size()) << validation.output;
	int status = 0;

	if(!hasCommand("assimp")) {
		ADD_FAILURE() << "assimp is not installed";
		return;
	}
	for(const std::string &path : paths) {
		std::string info = NorvaneTest::commandOutput("assimp info '" + path + "' 2>&1", &status);
		ASSERT_EQ(status, 0) << info;
		bool base_color = false;
		for(size_t pos = 0; (pos = info.find("($tex.file): [", pos)) != std::string::npos; pos++) {
			size_t end = info.find('\n', pos);
			base_color |= (info.substr(pos, end - pos).find("| BaseColor]") != std::string::npos);
		}
		EXPECT_TRUE(base_color) << info;
	}
}

#ifdef NORVANE_TEST_TINYGLTF
// tinygltf reads the counts we wrote
TEST_F(MeshGLTFWritePeer, TinyGLTF) {
	Saved saved;
	for(const std::string &path : saved.paths) {
		SCOPED_TRACE(path);
		tinygltf::TinyGLTF loader;
		tinygltf::Model model;
		std::string error, warning;
		bool binary = (path.substr(path.size() - 4) == ".glb");
		bool loaded = (binary) ? loader.LoadBinaryFromFile(&model, &error, &warning, path) : loader.LoadASCIIFromFile(&model, &error, &warning, path);
		ASSERT_TRUE(loaded) << error;
		Counts counts = written(path);
		EXPECT_EQ(model.nodes.size(), counts.nodes);
		EXPECT_EQ(model.meshes.size(), counts.meshes);
		EXPECT_EQ(model.materials.size(), counts.materials);
		uint32_t triangles = 0, lines = 0;
		for(const tinygltf::Mesh &mesh : model.meshes) {
			for(const tinygltf::Primitive &primitive : mesh.primitives) {
				uint32_t count = (uint32_t)model.accessors[primitive.indices].count;
				if(primitive.mode == TINYGLTF_MODE_TRIANGLES) triangles += count / 3;
				else if(primitive.mode == TINYGLTF_MODE_LINE) lines += count / 2;
			}
		}
		EXPECT_EQ(triangles, counts.triangles);
		EXPECT_EQ(lines, counts.lines);
		EXPECT_EQ(model.skins.size(), 1u);
		EXPECT_EQ(model.cameras.size(), 2u);
		EXPECT_EQ(model.animations.size(), 1u);
		EXPECT_EQ(model.animations[0].channels.size(), 4u);
		EXPECT_EQ(model.lights.size(), 1u);
		// every image decodes
		for(const tinygltf::Image &image : model.images) EXPECT_GT(image.width, 0) << image.uri;
	}
}
#endif

// assimp imports the same triangles, materials, lights and cameras
TEST_F(MeshGLTFWritePeer, Assimp) {
	if(!hasCommand("assimp")) GTEST_SKIP() << "assimp is not installed";
	Saved saved;
	for(const std::string &path : saved.paths) {
		SCOPED_TRACE(path);
		int status = 0;
		std::string output = NorvaneTest::commandOutput("assimp info '" + path + "' 2>&1", &status);
		ASSERT_EQ(status, 0) << output;
		auto value = [&output](const char *key) -> int {
			size_t pos = output.find(std::string("\n") + key);
			if(pos == std::string::npos) return -1;
			return atoi(output.c_str() + output.find_first_not_of(' ', pos + strlen(key) + 1));
		};
		Counts counts = written(path);
		EXPECT_EQ(value("Faces:"), (int)(counts.triangles + counts.lines)) << output;
		// assimp adds its default material
		EXPECT_GE(value("Materials:"), (int)counts.materials) << output;
		EXPECT_EQ(value("Lights:"), 1) << output;
		EXPECT_EQ(value("Cameras:"), 2) << output;
		EXPECT_EQ(value("Animations:"), 1) << output;
	}
}

// gltfpack reads every file and writes it again
TEST_F(MeshGLTFWritePeer, Gltfpack) {
	if(!hasCommand("gltfpack")) GTEST_SKIP() << "gltfpack is not installed";
	Saved saved;
	for(const std::string &path : saved.paths) {
		SCOPED_TRACE(path);
		int status = 0;
		std::string packed = path.substr(0, path.rfind('.')) + ".packed.glb";
		std::string output = NorvaneTest::commandOutput("gltfpack -v -noq -i '" + path + "' -o '" + packed + "' 2>&1", &status);
		ASSERT_EQ(status, 0) << output;
		EXPECT_EQ(output.find("Warning"), std::string::npos) << output;
		EXPECT_GT(readFile(packed).size(), 0u);
		// the scene and its triangles as we wrote them
		Counts counts = written(path);
		std::string scene = "input: " + std::to_string(counts.nodes) + " nodes, " + std::to_string(counts.meshes) + " meshes (" + std::to_string(counts.primitives) + " primitives)";
		EXPECT_NE(output.find(scene), std::string::npos) << output;
		EXPECT_NE(output.find(std::to_string(counts.materials) + " materials"), std::string::npos) << output;
		EXPECT_NE(output.find("(" + std::to_string(counts.thirds) + " triangles"), std::string::npos) << output;
	}
}
