// meshtool on real files through the library's OBJ and glTF streams: the
// saved triangles as two other readers see them, and broken inputs and
// outputs that must end the run with the tool's Error line.
#include <cmath>
#include <string>
#include <vector>

#include <format/NorvaneMesh.h>

#include "MeshTool.h"
#include "MeshtoolTest.h"
#include "NorvaneTest.h"
#include "NorvaneTestLog.h"
#include "TempDirectory.h"

#ifdef NORVANE_TEST_TINYGLTF
	#include <tiny_gltf.h>
#endif

namespace {

	// a UV sphere of segments x rings quads, the poles as triangle fans:
	// 2 x segments x (rings - 1) triangles
	std::string sphereObj(uint32_t segments, uint32_t rings) {
		std::string ret = "o sphere\nv 0 1 0\n";
		char line[128];
		for(uint32_t r = 1; r < rings; r++) {
			double theta = M_PI * r / rings;
			for(uint32_t s = 0; s < segments; s++) {
				double phi = 2.0 * M_PI * s / segments;
				snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", sin(theta) * cos(phi), cos(theta), sin(theta) * sin(phi));
				ret += line;
			}
		}
		ret += "v 0 -1 0\n";
		auto vertex = [&](uint32_t r, uint32_t s) { return 2 + r * segments + s % segments; };
		uint32_t south = 2 + (rings - 1) * segments;
		for(uint32_t s = 0; s < segments; s++) {
			snprintf(line, sizeof(line), "f 1 %u %u\n", vertex(0, s + 1), vertex(0, s));
			ret += line;
		}
		for(uint32_t r = 0; r + 2 < rings; r++) {
			for(uint32_t s = 0; s < segments; s++) {
				snprintf(line, sizeof(line), "f %u %u %u\nf %u %u %u\n", vertex(r, s), vertex(r, s + 1), vertex(r + 1, s + 1), vertex(r, s), vertex(r + 1, s + 1), vertex(r + 1, s));
				ret += line;
			}
		}
		for(uint32_t s = 0; s < segments; s++) {
			snprintf(line, sizeof(line), "f %u %u %u\n", vertex(rings - 2, s), vertex(rings - 2, s + 1), south);
			ret += line;
		}
		return ret;
	}

	struct FileRun {
		int status;
		std::vector<std::string> errors;
	};

	// the tool with its own loads and saves
	FileRun runFiles(const std::vector<std::string> &args) {
		std::vector<const char*> argv = { "meshtool" };
		for(const std::string &arg : args) argv.push_back(arg.c_str());
		NorvaneTest::LogLines log;
		FileRun ret;
		ret.status = MeshTool::run((int)argv.size(), argv.data());
		ret.errors = log.lines;
		return ret;
	}

	uint32_t assimpFaces(const std::string &path) {
		int status = 0;
		std::string output = NorvaneTest::commandOutput("assimp info '" + path + "' 2>/dev/null", &status);
		size_t pos = output.find("\nFaces:");
		if(status != 0 || pos == std::string::npos) return 0;
		return (uint32_t)strtoul(output.c_str() + pos + 7, nullptr, 10);
	}

} // namespace

// half the triangles of a sphere, as the tool saves them, are read back by the peers
TEST(MeshtoolFiles, ReducedSphereReadByPeers) {
	TempDirectory::Directory directory;
	std::string sphere = directory.path("sphere.obj");
	ASSERT_TRUE(NorvaneTest::writeFile(sphere, sphereObj(32, 16)));
	std::string out = directory.path("out.glb");
	FileRun tool = runFiles({ sphere, "-reduce", "0.5", "-o", out });
	ASSERT_EQ(tool.status, 0) << ::testing::PrintToString(tool.errors);
	// 960 triangles in, 480 out
	uint32_t faces = assimpFaces(out);
	if(faces == 0 && NorvaneTest::commandOutput("command -v assimp").empty()) GTEST_SKIP() << "assimp is not installed";
	EXPECT_NEAR(faces, 480, 2);
#ifdef NORVANE_TEST_TINYGLTF
	tinygltf::TinyGLTF reader;
	tinygltf::Model model;
	std::string error, warning;
	ASSERT_TRUE(reader.LoadBinaryFromFile(&model, &error, &warning, out)) << error;
	size_t triangles = 0;
	for(const tinygltf::Mesh &mesh : model.meshes) {
		for(const tinygltf::Primitive &primitive : mesh.primitives) {
			ASSERT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
			ASSERT_GE(primitive.indices, 0);
			triangles += model.accessors[primitive.indices].count / 3;
		}
	}
	EXPECT_NEAR((double)triangles, 480.0, 2.0);
#endif
}

// inputs that are not meshes and outputs that can't be written end the run with the tool's line
TEST(MeshtoolFiles, BrokenFiles) {
	TempDirectory::Directory directory;
	std::string sphere = directory.path("sphere.obj");
	ASSERT_TRUE(NorvaneTest::writeFile(sphere, sphereObj(8, 4)));
	std::string glb = directory.path("sphere.glb");
	ASSERT_EQ(runFiles({ sphere, "-o", glb }).status, 0);
	FILE *file = fopen(glb.c_str(), "rb");
	ASSERT_NE(file, nullptr);
	std::vector<uint8_t> bytes(1 << 16);
	bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
	fclose(file);
	ASSERT_GT(bytes.size(), 64u);
	std::string truncated = directory.write("truncated.glb", std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
	std::string junk = directory.write("junk.glb", std::vector<uint8_t>(200, 0xa5));
	std::string unknown = directory.write("junk.xyz", std::vector<uint8_t>(200, 0x20));
	static const struct {
		const char *input;
		const char *output;
		const char *last;  // the tool's line, with %s for the path
	} cases[] = {
		{ "truncated.glb", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "junk.glb", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "junk.xyz", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "absent.obj", nullptr, "meshtool: can't load \"%s\" file\n" },
		{ "sphere.obj", "missing/out.glb", "meshtool: can't save \"%s\" file\n" },
		{ "sphere.obj", "out.unknown", "meshtool: can't save \"%s\" file\n" },
	};
	for(const auto &test : cases) {
		std::string input = directory.path(test.input);
		std::string output = (test.output) ? directory.path(test.output) : std::string();
		std::vector<std::string> args = { input };
		if(test.output) args.insert(args.end(), { "-o", output });
		args.push_back(sphere);
		FileRun tool = runFiles(args);
		SCOPED_TRACE(::testing::PrintToString(args));
		EXPECT_EQ(tool.status, 1);
		ASSERT_FALSE(tool.errors.empty());
		char line[512];
		snprintf(line, sizeof(line), test.last, (test.output) ? output.c_str() : input.c_str());
		EXPECT_EQ(tool.errors.back(), line);
	}
}
