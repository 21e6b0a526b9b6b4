// An application with a mesh format of its own in a static object, as a
// plug-in would add one: it registers "drc" after the library's formats are
// made and unregisters at exit while the registry still lives. Linked with the
// shared library, the library's start-up has run before this program's static
// constructors, so they see the built-in formats, the null handles and the
// parameter names; linked with the static archive (NORVANE_TEST_STATIC) the
// order of the two units is the linker's, and only the registration and the
// clean exit are checked. Exit status 0 on success; under AddressSanitizer a
// fault at exit fails the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <core/NorvaneBlob.h>
#include <format/NorvaneImage.h>
#include <format/NorvaneJson.h>
#include <format/NorvaneMesh.h>
#include <format/NorvaneXml.h>

using namespace Norvane;

namespace {

	int failures = 0;

	void expect(bool condition, const char *what) {
		if(condition) return;
		fprintf(stderr, "TestStartupProgram: %s\n", what);
		failures++;
	}

	template <class Public> void expect_null(const char *what) {
		expect(!(bool)Public::null && !Public::null.isValidPtr() && Public::null.isConstPtr(), what);
	}

	// what the library has set up before any code of the program runs
	void check_startup(const char *load_formats) {
		String formats = MeshStream::getLoadFormats();
		if(strcmp(formats.get(), load_formats) != 0) fprintf(stderr, "TestStartupProgram: load formats \"%s\", expected \"%s\"\n", formats.get(), load_formats);
		expect(strcmp(formats.get(), load_formats) == 0, "built-in load formats");
		expect(MeshStream::check(String("ply")), "ply format");
		expect(MeshAttachment::TypeFovY && strcmp(MeshAttachment::TypeFovY, "fovY") == 0, "MeshAttachment::TypeFovY");
		expect(MeshMaterial::TypeTexCoord && strcmp(MeshMaterial::TypeTexCoord, "texcoord") == 0, "MeshMaterial::TypeTexCoord");
		expect_null<Image>("Image::null");
		expect_null<MeshNode>("MeshNode::null");
		expect_null<MeshIndices>("MeshIndices::null");
		expect_null<MeshAttribute>("MeshAttribute::null");
		expect_null<MeshJoint>("MeshJoint::null");
		expect_null<MeshMaterial>("MeshMaterial::null");
		expect_null<MeshGeometry>("MeshGeometry::null");
		expect_null<MeshTransform>("MeshTransform::null");
		expect_null<MeshAnimation>("MeshAnimation::null");
		expect_null<MeshAttachment>("MeshAttachment::null");
		expect_null<Mesh>("Mesh::null");
		expect_null<Json>("Json::null");
		expect_null<Xml>("Xml::null");
	}

	// runs after the format object below is destroyed (registered before it is made)
	void check_exit() {
		if(MeshStream::check(String("drc"))) {
			fprintf(stderr, "TestStartupProgram: \"drc\" is still registered at exit\n");
			_exit(3);
		}
	}

	struct Startup {
		Startup() {
#ifndef NORVANE_TEST_STATIC
			check_startup(".3ds.dae.fbx.flt.glb.gltf.lwo.mesh.obj.ply.stl.usd.usda.usdc.usdz");
#endif
			atexit(check_exit);
		}
	};
	Startup startup;

	constexpr uint32_t MagicDRC = 0x43415244u;	// "DRAC"

	class StreamDRC : public MeshStream {
	public:
		StreamDRC() : MeshStream(FlagLoad, "drc", MagicDRC) {}

		bool load(Stream &, Mesh &mesh, Mesh::Flags, Async *) override {
			MeshNode node(mesh, "drc");
			return true;
		}
	};
	StreamDRC stream_drc;

} // namespace

int main() {
#ifdef NORVANE_TEST_STATIC
	check_startup(".3ds.dae.drc.fbx.flt.glb.gltf.lwo.mesh.obj.ply.stl.usd.usda.usdc.usdz");
#endif
	expect(MeshStream::check(String("model.drc")), "drc format by name");
	const uint8_t bytes[] = { 'D', 'R', 'A', 'C', 'O', 2, 2 };
	Blob blob(bytes, sizeof(bytes));
	Mesh mesh;
	expect(mesh.load(blob) && mesh.getNumNodes() == 1, "nameless DRACO blob through the drc format");
	return (failures) ? 1 : 0;
}
