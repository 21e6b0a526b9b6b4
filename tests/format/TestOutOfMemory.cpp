// Allocation failures inside a format: the pooled allocators throw
// std::bad_alloc by design, and the mesh and image operations turn it into
// their Error lines and false, with nothing leaked. Once through streams that
// throw, once for real in a child process left without address space.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <foundation/PelkImageStream.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshStream.h>
#include <format/PelkUsd.h>
#include <format/shader/PelkShaderSpirv.h>
#include <format/shader/PelkSpirv.h>
#include <foundation/PelkShaderCompiler.h>

#include "AddressSpace.h"
#include "SpirvProbe.h"

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// reads part of a model, then runs out of memory
	struct ThrowingMesh : MeshStream {
		ThrowingMesh() : MeshStream(FlagLoadSave, "oomtest") {}
		bool load(Stream&, Mesh &mesh, Mesh::Flags, Async*) override {
			mesh.addGeometry(new MeshGeometry("partial"));
			throw std::bad_alloc();
		}
		bool save(Stream&, const Mesh&, Mesh::Flags) override { throw std::bad_alloc(); }
	};

	struct ThrowingImage : ImageStream {
		ThrowingImage() : ImageStream(FlagLoadSave, "oomtest") {}
		bool load(Stream&, Image &image, Image::Flags, uint32_t, Async*) override {
			image.create2D(FormatRGBAu8, 64);
			throw std::bad_alloc();
		}
		bool save(Stream&, const Image&, Image::Flags, uint32_t) override { throw std::bad_alloc(); }
	};

} // namespace

TEST(OutOfMemory, FormatsThatThrow) {
	ThrowingMesh mesh_stream;
	ThrowingImage image_stream;
	LogLines log;
	Blob input("model.oomtest");
	input.writeu32(0);
	input.seek(0);
	Mesh mesh;
	EXPECT_FALSE(mesh.load(input));
	Blob output("saved.oomtest");
	Mesh square;
	square.addGeometry(new MeshGeometry("square"));
	EXPECT_FALSE(square.save(output));
	Image image;
	input.seek(0);
	EXPECT_FALSE(image.load(input));
	Image pixels;
	ASSERT_TRUE(pixels.create2D(FormatRGBAu8, 4));
	EXPECT_FALSE(pixels.save(output));
	EXPECT_EQ(log.text(),
		"Mesh::load(): out of memory for \"model.oomtest\" stream\nMesh::load(): can't load \"model.oomtest\" stream\n"
		"Mesh::save(): out of memory for \"saved.oomtest\" stream\nMesh::save(): can't save \"saved.oomtest\" stream\n"
		"Image::load(): out of memory for \"model.oomtest\" stream\nImage::load(): can't load \"model.oomtest\" stream\n"
		"Image::save(): out of memory for \"saved.oomtest\" stream\nImage::save(): can't save \"saved.oomtest\" stream\n");
}

namespace {

	// a translator whose names run out of memory: in the module's analysis
	// (a built-in's name) and in its text (a type's)
	struct ThrowingSpirv : ShaderSpirv {
		ThrowingSpirv() {}
		explicit ThrowingSpirv(const char *name) : ShaderSpirv(name) {}
		ShaderSpirv *instance() const override { return new ThrowingSpirv(); }
		Text get_builtin_name(uint32_t) const override { if(on_load) throw std::bad_alloc(); return Text("builtin"); }
		Text get_type(uint32_t, const Attribute*) const override { throw std::bad_alloc(); }
		static inline bool on_load = false;
	};

} // namespace

TEST(OutOfMemory, SpirvThatThrows) {
	ThrowingSpirv format("oomtest");
	// a compute entry with the built-in input %6 ("_x": a built-in's name replaces it)
	SpirvProbe::Module module(11);
	module.op(17, { 1 }).op(14, { 0, 1 }).op(15, { 5, 4 }, "main", { 6 }).op(16, { 4, 17, 1, 1, 1 });
	module.op(5, { 6 }, "_x").op(71, { 6, 11, 28 });
	module.op(19, { 2 }).op(33, { 3, 2 }).op(21, { 7, 32, 0 }).op(23, { 8, 7, 3 }).op(32, { 9, 1, 8 }).op(59, { 9, 6, 1 });
	module.op(54, { 2, 4, 0, 3 }).op(248, { 10 }).op(253, {}).op(56, {});
	LogLines log;
	ShaderCompiler compiler;
	ASSERT_TRUE(compiler.createSPIRV(Shader::TypeCompute, module.array())) << log.text();
	EXPECT_EQ(compiler.getSource("oomtest"), "");
	ThrowingSpirv::on_load = true;
	ThrowingSpirv spirv;
	EXPECT_FALSE(spirv.load(module.array()));
	ThrowingSpirv::on_load = false;
	EXPECT_EQ(log.text(), "ShaderCompiler::getSource(): out of memory\nShaderSpirv::load(): out of memory\n");
}

#ifdef NORVANE_TEST_ADDRESS_SPACE

// A text layer just below the size limit (a sparse file: more than the heap
// of a process that ran other tests keeps) with 4 MiB of address space to
// spare: the reader's block can't be had. The child exits 0 when the load
// failed with the line.
TEST(OutOfMemory, LoadWithoutAddressSpace) {
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	TempDirectory::Directory directory;
	std::string name = directory.path("large.usda");
	ASSERT_TRUE(NorvaneTest::writeFile(name, "#usda 1.0\n"));
	ASSERT_EQ(truncate(name.c_str(), (off_t)Usd::MaxLayerSize - (1 << 20)), 0);
	pid_t pid = fork();
	if(pid == 0) {
		static bool logged = false;
		Log::setCallback([](Log::Level level, uint64_t, const char *str, void*) {
			if(level == Log::Error && strstr(str, "Mesh::load(): out of memory for \"")) logged = true;
			return true;
		}, nullptr);
		if(!NorvaneTest::useUpAddressSpace(4u << 20)) _exit(2);
		Mesh mesh;
		bool ret = mesh.load(name.c_str());
		_exit((!ret && logged) ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded or no line, 2: no limit";
}

// A module of the largest bound, whose per-id tables take more than the 4 MiB
// of address space left: the load fails with its line instead of ending the
// process.
TEST(OutOfMemory, SpirvWithoutAddressSpace) {
	if(!NorvaneTest::canUseUpAddressSpace()) GTEST_SKIP() << "the address space limit does not hold here";
	SpirvProbe::Module module(Spirv::MaxBound);
	module.op(17, { 1 }).op(14, { 0, 1 });
	// a bound the loader takes needs words in proportion: a million OpNop
	module.words.resize(module.words.size() + (1u << 20), 0x00010000u);
	Array<uint32_t> words = module.array();
	pid_t pid = fork();
	if(pid == 0) {
		static uint32_t logged = 0;
		Log::setCallback([](Log::Level level, uint64_t, const char *str, void*) {
			if(level == Log::Error && strcmp(str, "ShaderSpirv::load(): out of memory\n") == 0) logged++;
			return true;
		}, nullptr);
		std::unique_ptr<ShaderSpirv> spirv(ShaderSpirv::get("GLSL_GL"));
		if(spirv == nullptr) _exit(3);
		if(!NorvaneTest::useUpAddressSpace(4u << 20)) _exit(2);
		bool ret = spirv->load(words);
		_exit((!ret && logged == 1) ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status)) << status;
	EXPECT_EQ(WEXITSTATUS(status), 0) << "1: loaded or no line, 2: no limit, 3: no writer";
}

#endif
