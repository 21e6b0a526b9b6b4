// meshtool on models that name other files, through the library's readers:
// textures are found beside the model and never above its directory (what
// is read is seen through the Source hooks), atlas pages go beside the
// output, and the files named on the command line must be regular files.
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <core/PelkSource.h>
#include <format/NorvaneImage.h>
#include <format/NorvaneMesh.h>

#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "TempDirectory.h"

namespace {

	using namespace Norvane;
	using MeshtoolTest::ToolRun;
	using MeshtoolTest::runFiles;

	// every name the Source hooks are asked about or asked to open; they
	// answer nothing, so the files are read as without them
	struct Hooks {
		Hooks() { Pelk::Source::setCallback(open, is, this); }
		~Hooks() { Pelk::Source::setCallback(nullptr, nullptr, nullptr); }
		Hooks(const Hooks&) = delete;
		Hooks &operator=(const Hooks&) = delete;

		static Pelk::Stream *open(const char *name, void *data) {
			static_cast<Hooks*>(data)->names.push_back(name);
			return nullptr;
		}
		static bool is(const char *name, void *data) {
			static_cast<Hooks*>(data)->names.push_back(name);
			return false;
		}

		/// the names that are not below the directory
		std::vector<std::string> outside(const std::string &directory) const {
			std::vector<std::string> ret;
			for(const std::string &name : names) {
				if(name.rfind(directory + "/", 0) != 0) ret.push_back(name);
			}
			return ret;
		}

		std::vector<std::string> names;
	};

	// the working directory while it lives, restored even when an assertion ends the test
	struct WorkingDirectory {
		explicit WorkingDirectory(const std::string &name) {
			if(getcwd(previous, sizeof(previous)) == nullptr) previous[0] = '\0';
			EXPECT_EQ(chdir(name.c_str()), 0);
		}
		~WorkingDirectory() {
			if(previous[0]) {
				EXPECT_EQ(chdir(previous), 0);
			}
		}
		WorkingDirectory(const WorkingDirectory&) = delete;
		WorkingDirectory &operator=(const WorkingDirectory&) = delete;
		char previous[4096];
	};

	bool exists(const std::string &name) {
		struct stat info;
		return (lstat(name.c_str(), &info) == 0);
	}

	void savePicture(const std::string &name, uint32_t seed) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 8, 8));
		uint8_t *data = image.getData();
		for(size_t i = 0; i < image.getDataSize(); i++) data[i] = (uint8_t)(i * 13 + seed);
		ASSERT_TRUE(image.save(name.c_str()));
	}

	// one textured triangle naming its diffuse texture
	std::string objModel() {
		return "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl paint\nf 1/1 2/2 3/3\n";
	}
	std::string objMaterials(const std::string &texture) {
		return "newmtl paint\nmap_Kd " + texture + "\n";
	}
	std::string gltfModel(const std::string &texture) {
		return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],"
			"\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"material\":0}]}],"
			"\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
			"\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" + texture + "\"}],"
			"\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]}],"
			"\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],"
			"\"buffers\":[{\"byteLength\":36,\"uri\":\"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA\"}]}";
	}

	/// A model directory inside the test's directory, beside a picture the
	/// models must not reach.
	struct Models {
		Models() {
			model = directory.path("model");
			EXPECT_EQ(mkdir(model.c_str(), 0755), 0);
			secret = directory.path("secret.png");
			savePicture(secret, 1);
		}
		/// a model file of the format naming texture; its path
		std::string write(const std::string &format, const std::string &texture) {
			std::string name = model + "/m." + format;
			if(format == "obj") {
				EXPECT_TRUE(NorvaneTest::writeFile(name, objModel()));
				EXPECT_TRUE(NorvaneTest::writeFile(model + "/m.mtl", objMaterials(texture)));
			} else {
				EXPECT_TRUE(NorvaneTest::writeFile(name, gltfModel(texture)));
			}
			return name;
		}

		TempDirectory::Directory directory;
		std::string model;
		std::string secret;
	};

} // namespace

// a texture named above the model's directory or by an absolute name is not
// read by -embed or -optimize textures, whatever the working directory: a
// Warning names it and the run goes on
TEST(MeshtoolModelFiles, TexturesStayInTheModelDirectory) {
	Models models;
	const std::string climbing = "../secret.png";
	const std::string absolute = models.secret;
	struct Case {
		const char *format;
		std::string texture;
		std::string warning;
	};
	const Case cases[] = {
		{ "obj", climbing, "MeshStream::findFile(): \"../secret.png\" is outside of the \"" },
		{ "gltf", climbing, "MeshStream::findFile(): \"../secret.png\" is outside of the \"" },
		// rebased below the model's directory, where there is no such file
		{ "obj", absolute, "MeshStream::findFile(): can't find \"" + models.model + absolute + "\" file\n" },
		{ "gltf", absolute, "MeshStream::findFile(): can't find \"" + models.model + absolute + "\" file\n" },
	};
	const std::vector<std::string> commands[] = { { "-embed", "png" }, { "-optimize", "textures" } };
	// from the model's directory, a name resolved against the working one reaches the secret
	WorkingDirectory working(models.model);
	for(const Case &c : cases) {
		std::string name = models.write(c.format, c.texture);
		for(const std::vector<std::string> &command : commands) {
			SCOPED_TRACE(std::string(c.format) + " " + c.texture + " " + command[0]);
			std::vector<std::string> args = { name };
			args.insert(args.end(), command.begin(), command.end());
			args.insert(args.end(), { "-o", models.directory.path("out.mesh") });
			Hooks hooks;
			ToolRun tool = runFiles(args);
			EXPECT_EQ(tool.status, 0) << tool.text(Pelk::Log::Error);
			EXPECT_EQ(tool.text(Pelk::Log::Error), "");
			EXPECT_EQ(tool.text(Pelk::Log::Warning).rfind(c.warning, 0), 0u) << tool.text(Pelk::Log::Warning);
			EXPECT_EQ(hooks.outside(models.model), std::vector<std::string>());
			EXPECT_FALSE(exists(models.directory.path("out_diffuse_000.png")));
		}
	}
}

// a relative texture name is found beside the model, not in the working
// directory nor beside the output: run from elsewhere, -embed and a save
// with embed still carry the model's picture
TEST(MeshtoolModelFiles, TexturesBesideTheModel) {
	Models models;
	savePicture(models.model + "/paint.png", 2);
	// the same name in the working directory, and beside the output, is another picture
	WorkingDirectory working(models.directory.root);
	savePicture(models.directory.path("paint.png"), 3);
	struct Case {
		const char *format;
		std::vector<std::string> commands;
		const char *out;
	};
	const Case cases[] = {
		{ "obj", { "-embed", "png" }, "out.mesh" },
		{ "gltf", { "-embed", "png" }, "out.mesh" },
		{ "obj", {}, "out.glb" },
		{ "gltf", {}, "out.mesh" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::string(c.format) + " " + c.out);
		std::string name = models.write(c.format, "paint.png");
		std::string out = models.directory.path(c.out);
		std::vector<std::string> args = { name };
		args.insert(args.end(), c.commands.begin(), c.commands.end());
		args.insert(args.end(), { "-o", out });
		if(c.commands.empty()) args.push_back("embed");
		Hooks hooks;
		ToolRun tool = runFiles(args);
		EXPECT_EQ(tool.status, 0) << tool.text(Pelk::Log::Error);
		EXPECT_EQ(tool.text(Pelk::Log::Warning), "");
		EXPECT_EQ(hooks.outside(models.model), std::vector<std::string>());
		Mesh saved;
		ASSERT_TRUE(saved.load(out.c_str()));
		ASSERT_EQ(saved.getNumGeometries(), 1u);
		MeshMaterial material = saved.getGeometry(0).getMaterial(0);
		ASSERT_TRUE(material.hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagBlob));
		Blob blob = material.getParameterBlob(material.findParameter(MeshMaterial::TypeDiffuse));
		// by its name: a stand-in format of another test may have taken the magic
		Blob named(blob.getData(), blob.getSize(), "paint.png");
		Image image, expected;
		ASSERT_TRUE(image.load(named));
		ASSERT_TRUE(expected.load((models.model + "/paint.png").c_str()));
		ASSERT_EQ(image.getDataSize(), expected.getDataSize());
		EXPECT_EQ(memcmp(image.getData(), expected.getData(), image.getDataSize()), 0);
	}
}

// -optimize textures writes its pages beside the output file, not beside the
// model, and the output refers to them by a name relative to itself
TEST(MeshtoolModelFiles, PagesBesideTheOutput) {
	Models models;
	savePicture(models.model + "/paint.png", 2);
	std::string name = models.write("obj", "paint.png");
	ASSERT_EQ(mkdir(models.directory.path("out").c_str(), 0755), 0);
	std::string out = models.directory.path("out/scene.gltf");
	ToolRun tool = runFiles({ name, "-optimize", "textures", "64", "-o", out });
	ASSERT_EQ(tool.status, 0) << tool.text(Pelk::Log::Error);
	EXPECT_TRUE(exists(models.directory.path("out/scene_diffuse_000.png")));
	EXPECT_FALSE(exists(models.model + "/m_diffuse_000.png"));
	// only the type in use has a page
	EXPECT_FALSE(exists(models.directory.path("out/scene_normal_000.png")));
	std::string text = NorvaneTest::readFileText(out);
	EXPECT_NE(text.find("\"scene_diffuse_000.png\""), std::string::npos) << text;
	EXPECT_EQ(text.find(models.directory.root), std::string::npos) << text;

	// with no output to go beside, no page is written
	tool = runFiles({ name, "-optimize", "textures", "64" });
	EXPECT_EQ(tool.status, 0);
	EXPECT_EQ(tool.text(Pelk::Log::Warning), "meshtool: no output file follows for the texture pages of \"" + name + "\" mesh\n");
	EXPECT_FALSE(exists(models.model + "/m_diffuse_000.png"));
}

// a device, a pipe or a directory on the command line ends the run at once
// instead of blocking or reading for ever
TEST(MeshtoolModelFiles, InputsAreRegularFiles) {
	TempDirectory::Directory directory;
	std::string fifo = directory.path("pipe.obj");
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	std::string folder = directory.path("folder.obj");
	ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
	// a link to a regular file is one
	std::string model = directory.path("m.obj");
	ASSERT_TRUE(NorvaneTest::writeFile(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
	std::string link = directory.path("link.obj");
	ASSERT_EQ(symlink(model.c_str(), link.c_str()), 0);
	EXPECT_EQ(runFiles({ link, "-o", directory.path("out.obj") }).status, 0);
	for(const std::string &name : { fifo, std::string("/dev/zero"), folder }) {
		SCOPED_TRACE(name);
		ToolRun tool = runFiles({ name, "-o", directory.path("out.stl") });
		EXPECT_EQ(tool.status, 1);
		EXPECT_EQ(tool.text(Pelk::Log::Error), "meshtool: \"" + name + "\" is not a regular file\nmeshtool: can't load \"" + name + "\" file\n");
		EXPECT_FALSE(exists(directory.path("out.stl")));
		tool = runFiles({ "-height", name, "1", "1", "-o", directory.path("out.stl") });
		EXPECT_EQ(tool.status, 1);
		EXPECT_EQ(tool.text(Pelk::Log::Error), "meshtool: \"" + name + "\" is not a regular file\nmeshtool: can't load \"" + name + "\" file\n");
	}
}

// a USD layer linked from inside the model's directory to a layer outside it
// is not read: one Warning, and the output holds the model's mesh alone
TEST(MeshtoolModelFiles, UsdReferenceLinkedOutIsNotRead) {
	Models models;
	ASSERT_TRUE(NorvaneTest::writeFile(models.directory.path("secret.usda"), "#usda 1.0\ndef Mesh \"S\" {\n  point3f[] points = [(5, 0, 0), (6, 0, 0), (5, 6, 0)]\n  int[] faceVertexCounts = [3]\n  int[] faceVertexIndices = [0, 1, 2]\n}\n"));
	ASSERT_EQ(symlink("../secret.usda", (models.model + "/link.usda").c_str()), 0);
	std::string name = models.model + "/m.usda";
	ASSERT_TRUE(NorvaneTest::writeFile(name, "#usda 1.0\n"
		"def Mesh \"M\" {\n  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n  int[] faceVertexCounts = [3]\n  int[] faceVertexIndices = [0, 1, 2]\n}\n"
		"def \"R\" ( prepend references = @link.usda@ ) {}\n"));
	ToolRun tool = runFiles({ name, "-o", models.directory.path("out.obj") });
	EXPECT_EQ(tool.status, 0) << tool.text(Pelk::Log::Error);
	EXPECT_EQ(tool.text(Pelk::Log::Error), "");
	EXPECT_EQ(tool.text(Pelk::Log::Warning), "Usd::load_reference(): \"link.usda\" is outside of the \"" + models.model + "/\" directory\n");
	std::string text = NorvaneTest::readFileText(models.directory.path("out.obj"));
	EXPECT_NE(text.find("g M\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("v 6.0"), std::string::npos) << text;
}

// a USD layer referring above the model's directory loads without it: one
// Warning, and nothing outside the directory is asked about
TEST(MeshtoolModelFiles, UsdReferencesStayInTheModelDirectory) {
	Models models;
	ASSERT_TRUE(NorvaneTest::writeFile(models.directory.path("secret.usda"), "#usda 1.0\ndef Mesh \"S\" {\n  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n  int[] faceVertexCounts = [3]\n  int[] faceVertexIndices = [0, 1, 2]\n}\n"));
	std::string name = models.model + "/m.usda";
	ASSERT_TRUE(NorvaneTest::writeFile(name, "#usda 1.0\n"
		"def Mesh \"M\" {\n  point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0)]\n  int[] faceVertexCounts = [3]\n  int[] faceVertexIndices = [0, 1, 2]\n}\n"
		"def \"R\" ( prepend references = @../secret.usda@ ) {}\n"));
	Hooks hooks;
	ToolRun tool = runFiles({ name, "-o", models.directory.path("out.obj") });
	EXPECT_EQ(tool.status, 0) << tool.text(Pelk::Log::Error);
	EXPECT_EQ(tool.text(Pelk::Log::Error), "");
	EXPECT_EQ(tool.text(Pelk::Log::Warning), "Usd::load_reference(): \"../secret.usda\" is outside of the \"" + models.model + "/\" directory\n");
	EXPECT_EQ(hooks.outside(models.model), std::vector<std::string>());
}
