// The installed OBJ, STL, glTF and FBX sample models through the .mesh format: each
// loads with its own reader, is saved as .mesh in that format's basis, loads
// back equal and is rewritten byte for byte by the oracle script. The samples
// are read where the system's test model package installs them; without it
// the tests fail.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkSource.h>
#include <foundation/PelkMesh.h>
#include <format/stream/PelkMeshOBJ.h>
#include <format/stream/PelkMeshSTL.h>

#include "TestMeshGLTFRead.h"
#include "TestMeshMESHRoundTrip.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	const std::string samples = "/usr/share/assimp/models/";

	bool is_file(const std::string &path) {
		struct stat info;
		return (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
	}

	bool is_directory(const std::string &path) {
		struct stat info;
		return (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
	}

	std::string lower(std::string text) {
		std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)std::tolower(c); });
		return text;
	}

	/// The regular files of a sample folder whose lower-case name ends so
	/// (every file with an empty ending), sorted.
	std::vector<std::string> list_files(const std::string &folder, const char *ending) {
		std::vector<std::string> ret;
		if(DIR *dir = opendir((samples + folder).c_str())) {
			while(const dirent *entry = readdir(dir)) {
				std::string name = entry->d_name;
				std::string suffix = lower(ending);
				if(!is_file(samples + folder + name)) continue;
				if(name.size() < suffix.size() || lower(name).compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
				ret.push_back(folder + name);
			}
			closedir(dir);
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	}

	bool load_sample(MeshStream &stream, const std::string &file, Mesh &mesh) {
		Source source;
		if(!source.open((samples + file).c_str(), true, false)) return false;
		return stream.load(source, mesh, Mesh::FlagNone, nullptr);
	}

	/// Samples the readers refuse on purpose, by name.
	bool is_refused(const std::string &file) {
		static const char *refused[] = {
			// UTF-16 text: the reader reads 8-bit text only ("binary stream")
			"OBJ/box_UTF16BE.obj",
			// the zeros of the binary header became spaces ("can't read header")
			"FBX/transparentTest.fbx",
		};
		for(const char *name : refused) {
			if(file == name) return true;
		}
		return false;
	}

	/// A test name of a sample's path: letters and digits, the rest as '_'.
	std::string test_name(const testing::TestParamInfo<std::string> &info) {
		std::string ret = info.param;
		for(char &c : ret) c = (std::isalnum((unsigned char)c)) ? c : '_';
		return ret;
	}

	void round_trip(MeshStream &stream, const std::string &file) {
		Mesh mesh;
		{
			LogLines log;
			bool loaded = load_sample(stream, file, mesh);
			if(is_refused(file)) {
				EXPECT_FALSE(loaded) << "a refused sample loads now: round trip it";
				return;
			}
			ASSERT_TRUE(loaded) << log.text();
		}
		MeshMESHTest::expectMeshRoundTrip(mesh);
	}

} // namespace

#define ASSERT_SAMPLES(FOLDER) ASSERT_TRUE(is_directory(samples + FOLDER)) << "the test models are not installed in " << samples << FOLDER

// one test per sample: the oracle script starts for each
TEST(MeshSampleRoundTrip, SamplesInstalled) {
	ASSERT_SAMPLES("OBJ");
	ASSERT_SAMPLES("STL");
	EXPECT_FALSE(list_files("OBJ/", ".obj").empty());
	EXPECT_FALSE(list_files("STL/", "").empty());
}

struct MeshSampleRoundTripOBJ : public testing::TestWithParam<std::string> {};
struct MeshSampleRoundTripSTL : public testing::TestWithParam<std::string> {};

TEST_P(MeshSampleRoundTripOBJ, SavesAndLoadsBack) { round_trip(mesh_stream_obj, GetParam()); }
TEST_P(MeshSampleRoundTripSTL, SavesAndLoadsBack) { round_trip(mesh_stream_stl, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Samples, MeshSampleRoundTripOBJ, testing::ValuesIn(list_files("OBJ/", ".obj")), test_name);
// every file: one of them is named without an ending
INSTANTIATE_TEST_SUITE_P(Samples, MeshSampleRoundTripSTL, testing::ValuesIn(list_files("STL/", "")), test_name);

// the glTF stream registered again when a registry test left it unregistered
struct MeshSampleRoundTripGLTF : public testing::TestWithParam<std::string> {
	NorvaneTestGLTF::Registered registered;
};

TEST_P(MeshSampleRoundTripGLTF, SavesAndLoadsBack) {
	ASSERT_SAMPLES("glTF2");
	Mesh mesh;
	{
		LogLines log;
		ASSERT_TRUE(mesh.load((samples + GetParam()).c_str())) << log.text();
	}
	MeshMESHTest::expectMeshRoundTrip(mesh);
}

namespace {

	std::vector<std::string> gltf_samples() {
		std::vector<std::string> ret = {
			"glTF2/BoxTextured-glTF/BoxTextured.gltf",
			"glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf",
			"glTF2/BoxTextured-glTF-Binary/BoxTextured.glb",
			"glTF2/BoxTextured-glTF-pbrSpecularGlossiness/BoxTextured.gltf",
			"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb",
			"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
			"glTF2/simple_skin/simple_skin.gltf",
			"glTF2/cameras/Cameras.gltf",
			"glTF2/textureTransform/TextureTransformTest.gltf",
			"glTF2/ClearCoat-glTF/ClearCoatTest.gltf",
			"glTF/BoxTextured-glTF/BoxTextured.gltf",
			"glTF/BoxTextured-glTF-Embedded/BoxTextured.gltf",
			"glTF/BoxTextured-glTF-Binary/BoxTextured.glb",
			"glTF/BoxTextured-glTF-MaterialsCommon/BoxTextured.gltf",
			"glTF/TwoBoxes/TwoBoxes.gltf",
			"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
		};
		// points, lines and triangles of every mode; strips, fans and loops load empty
		for(uint32_t i = 0; i < 16; i++) {
			char name[128];
			snprintf(name, sizeof(name), "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_%02u.gltf", i);
			ret.push_back(name);
		}
		return ret;
	}

} // namespace

INSTANTIATE_TEST_SUITE_P(Samples, MeshSampleRoundTripGLTF, testing::ValuesIn(gltf_samples()), test_name);

// binary and ASCII FBX files through the registry (the format makes a reader per file)
struct MeshSampleRoundTripFBX : public testing::TestWithParam<std::string> {};

TEST_P(MeshSampleRoundTripFBX, SavesAndLoadsBack) {
	ASSERT_SAMPLES("FBX");
	Mesh mesh;
	{
		LogLines log;
		bool loaded = mesh.load((samples + GetParam()).c_str());
		if(is_refused(GetParam())) {
			EXPECT_FALSE(loaded) << "a refused sample loads now: round trip it";
			return;
		}
		ASSERT_TRUE(loaded) << log.text();
	}
	MeshMESHTest::expectMeshRoundTrip(mesh);
}

namespace {

	std::vector<std::string> fbx_samples() {
		std::vector<std::string> ret = list_files("FBX/", ".fbx");
		for(const std::string &file : list_files("FBX/embedded_ascii/", ".fbx")) ret.push_back(file);
		return ret;
	}

} // namespace

INSTANTIATE_TEST_SUITE_P(Samples, MeshSampleRoundTripFBX, testing::ValuesIn(fbx_samples()), test_name);
