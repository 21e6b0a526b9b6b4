// Public handles of targets, kernels, pipelines and traversals: records
// that never build their object, getters that do not own, shaders handed
// over by their handles, and the forwarding of the declarations and the
// saved record.
#include <gtest/gtest.h>

#include <NorvaneTestLog.h>

#include <core/NorvaneBlob.h>
#include <core/PelkBlob.h>
#include <platform/NorvaneKernelPelk.h>
#include <platform/NorvanePipelinePelk.h>
#include <platform/NorvaneShaderPelk.h>
#include <platform/NorvaneTargetPelk.h>
#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneTexturePelk.h>
#include <platform/NorvaneTracingPelk.h>
#include <platform/NorvaneTraversalPelk.h>

#include <NorvaneTest.h>

#include "../format/SpirvProbe.h"
#include "TestDevice.h"

using namespace Norvane;

namespace {

	TEST(ProgramHandles, Target) {
		Target empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_STREQ(empty.getClassName(), "Target");

		Texture color = TextureImpl::NR(new NorvaneTest::TestTexture(), true);
		ASSERT_TRUE(TextureImpl::ref(color).create(Pelk::Texture::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(32, 16), 1, Pelk::Texture::FlagNone));
		// The raw pointer is kept because the test reads the object's own change count at the end;
		// the owning handle made from it must stay alive until then.
		NorvaneTest::TestTarget *object = new NorvaneTest::TestTarget(2);
		Target target = TargetImpl::NR(object, true);
		target.setColorTexture(color, Target::OpLoadStore, Slice());
		target.setClearColor(1, Color(0.25f));
		// Only the color texture counts as a target. The clear color set for index 1 is stored and
		// can be read back, but does not raise the count to two.
		EXPECT_EQ(target.getNumTargets(), 1u);
		EXPECT_EQ(target.getWidth(), 32u);
		EXPECT_EQ(target.getColorFormat(), FormatRGBAu8n);
		EXPECT_EQ(target.getClearColor(1).g, 0.25f);
		EXPECT_EQ(target.getColorOp(), Target::OpLoadStore);
		EXPECT_EQ(target.getIndex(), 2u);
		// the texture getters refer without owning; an empty slot gives an empty handle
		Texture attached = target.getColorTexture();
		// Handles compare equal when they refer to the same object, whether or not they own it.
		EXPECT_TRUE(attached == color);
		EXPECT_FALSE(attached.isOwnerPtr());
		EXPECT_FALSE((bool)target.getDepthTexture());
		EXPECT_TRUE(target.begin());
		EXPECT_TRUE(target.isEnabled());
		target.end();
		// The setters above and one begin and end pair together leave a single change.
		EXPECT_EQ(object->changes, 1u);
	}

	TEST(ProgramHandles, Kernel) {
		Kernel empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_STREQ(empty.getClassName(), "Kernel");

		Kernel kernel = KernelImpl::NR(new NorvaneTest::TestKernel(1), true);
		EXPECT_EQ(kernel.addSampler(), 0u);
		// The later call narrows the earlier one: both storages start with the read flag, then
		// storage 1 alone gets the fixed flag. The third group dimension is left out and reads
		// back as 1 below.
		kernel.setStorages(2, BindFlagRead).setStorageFlags(1, BindFlagFixed).setGroupSize(8, 8);
		// the public table setters always derive the count
		EXPECT_EQ(kernel.addTable(TableTypeStorage, 16), 0u);
		kernel.setTableType(1, TableTypeTexture, 4);
		EXPECT_EQ(kernel.getNumTables(), 2u);
		// Flags left out of addTable read back as none.
		EXPECT_EQ(kernel.getTableFlags(0), BindFlagNone);
		EXPECT_EQ(kernel.getStorageFlags(1), BindFlagFixed);
		EXPECT_EQ(kernel.getGroupSizeY(), 8u);
		EXPECT_EQ(kernel.getGroupSizeZ(), 1u);
		ASSERT_TRUE(kernel.createShader("void main() {}", "N=%d", 4));
		// The test device refuses the source "bad", which stands for a failed build throughout
		// these tests.
		EXPECT_FALSE(kernel.createShader("bad", String()));
		kernel.setName("blur");
		EXPECT_STREQ(kernel.getName().get(), "blur");

		Blob blob;
		EXPECT_TRUE(kernel.saveState(blob));
		// The size is that of the saved kernel record. A change to what the record holds changes
		// this number and the length given to memcmp below.
		EXPECT_EQ(blob.getSize(), 374u);
		Pelk::Blob expected;
		ASSERT_TRUE(KernelImpl::ref(kernel).saveState(expected));
		EXPECT_EQ(memcmp(blob.getData(), expected.getData(), 374), 0);

		Kernel copy = KernelImpl::NR(new NorvaneTest::TestKernel(1), true);
		// Takes over the declarations and the shader pointer, but not the ownership. The copy is
		// declared after the kernel and so is destroyed before it, while the shared shader is
		// still alive.
		copy.setParameters(kernel);
		EXPECT_EQ(KernelImpl::ref(copy).getComputeShader(), KernelImpl::ref(kernel).getComputeShader());
		EXPECT_EQ(copy.getNumStorages(), 2u);
		EXPECT_EQ(ShaderImpl::get(copy.getComputeShader()), KernelImpl::ref(kernel).getComputeShader());
		EXPECT_FALSE(copy.getComputeShader().isOwnerPtr());
	}

	TEST(ProgramHandles, PipelineTemplate) {
		// the first use of an empty handle makes a platform-free pipeline it owns
		Pipeline pipeline;
		// This call is the first use, so the order matters: the ownership check below holds only
		// because an object has been made here.
		EXPECT_EQ(pipeline.getIndex(), Maxu32);
		EXPECT_TRUE(pipeline.isOwnerPtr());
		EXPECT_FALSE(pipeline.isCreated());
		EXPECT_EQ(pipeline.getPlatform(), PlatformUnknown);
		EXPECT_STREQ(pipeline.getClassName(), "Pipeline");
		pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 12);
		// The format comes first in this overload and the count second, so both color targets get
		// the same format. The stencil call names no face and thus sets front and back, as the
		// back operation read below shows.
		pipeline.setColorFormat(FormatRGBAu8n, 2).setStencilFunc(Pipeline::StencilFuncLess, Pipeline::StencilOpInvert).setTextureOffset(4);
		EXPECT_EQ(pipeline.getNumAttributes(), 1u);
		EXPECT_EQ(pipeline.getStencilBackDepthPassOp(), Pipeline::StencilOpInvert);
		Blob blob;
		ASSERT_TRUE(pipeline.saveState(blob));
		// The total is 977 bytes. A pipeline without attributes and color formats saves 955, the
		// size that the mask declaration test expects, so the other 22 come with the state set
		// here.
		EXPECT_EQ(blob.getSize(), 955u + 6 + 16);

		// a device's pipeline copies the template
		Pipeline made = PipelineImpl::NR(new NorvaneTest::TestPipeline(0, PipelineImpl::get(pipeline)), true);
		EXPECT_EQ(made.getNumTargets(), 2u);
		EXPECT_EQ(made.getTextureOffset(), 4u);
		// The platform is not part of what is copied: the template reports an unknown one, while
		// the made pipeline reports its own.
		EXPECT_EQ(made.getPlatform(), PlatformVK);

		Traversal traversal = TraversalImpl::NR(new NorvaneTest::TestTraversal(), true);
		traversal.setRecursionDepth(70000).setTableOffset(2);
		// The depth is kept in 16 bits and wraps without an error: 70000 - 65536 = 4464.
		EXPECT_EQ(traversal.getRecursionDepth(), 4464u);
		Blob record;
		ASSERT_TRUE(traversal.saveState(record));
		EXPECT_EQ(record.getSize(), 914u);
		EXPECT_STREQ(traversal.getClassName(), "Traversal");
	}

	using NorvaneTest::TestShader;

	/// The macros the test shader of a handle was compiled with.
	std::string macros_of(Shader &shader) { return static_cast<TestShader*>(ShaderImpl::get(shader))->macros; }

	TEST(ProgramHandles, KernelShader) {
		// The live count is shared by all test shaders, so the test compares with the count at its
		// start instead of with zero.
		int32_t live = TestShader::live;
		{
			Kernel kernel = KernelImpl::NR(new NorvaneTest::TestKernel(1), true);
			EXPECT_FALSE((bool)kernel.getComputeShader());
			// an owning handle hands its shader over; the kernel deletes it
			Shader owned = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeCompute), true);
			// Passing true moves the ownership from the handle to the kernel. The handle still
			// refers to the shader, but only as long as the kernel keeps it.
			kernel.setShader(owned, true);
			EXPECT_FALSE(owned.isOwnerPtr());
			EXPECT_TRUE(kernel.getComputeShader() == owned);
			// a shared one stays with its handle, and the owned one goes
			Shader shared = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeCompute), true);
			// Replacing the shader deletes the one the kernel owned, so from here on the first
			// handle refers to a deleted object and may only be cleared.
			kernel.setShader(shared, false);
			EXPECT_TRUE(shared.isOwnerPtr());
			owned.clearPtr();
			// The one left is the shared shader. Clearing the first handle deletes nothing, as it
			// gave up its ownership above.
			EXPECT_EQ(TestShader::live, live + 1);
			kernel.clearPtr();
			EXPECT_EQ(TestShader::live, live + 1);
		}
		// Leaving the block destroys the second handle, which still owned its shader.
		EXPECT_EQ(TestShader::live, live);
	}

	TEST(ProgramHandles, PipelineShaders) {
		int32_t live = TestShader::live;
		{
			Pipeline pipeline = PipelineImpl::NR(new NorvaneTest::TestPipeline(3), true);
			ASSERT_TRUE(pipeline.createShader(Shader::TypeVertex, "void main() {}", "A=%d", 7));
			// The words stay in a named vector because the next line passes a pointer into it,
			// which has to be valid for the whole call.
			std::vector<uint32_t> module = SpirvProbe::Module(8).entry(4).op(16, { 4, 7 }).body().words;
			ASSERT_TRUE(pipeline.createShaderSPIRV(Shader::TypeFragment, Array<uint32_t>((uint32_t)module.size(), module.data())));
			Shader vertex = pipeline.getVertexShader();
			ASSERT_TRUE((bool)vertex);
			EXPECT_FALSE(vertex.isOwnerPtr());
			EXPECT_EQ(ShaderImpl::get(vertex), PipelineImpl::ref(pipeline).getVertexShader());
			EXPECT_EQ(vertex.getType(), Shader::TypeVertex);
			// The shader gets the index of the pipeline that built it, here 3.
			EXPECT_EQ(vertex.getIndex(), 3u);
			EXPECT_NE(macros_of(vertex).find("A=7"), std::string::npos) << macros_of(vertex);
			EXPECT_EQ(pipeline.getFragmentShader().getType(), Shader::TypeFragment);
			// a failed build keeps the stage as it was; a stage without a shader gives an empty handle
			EXPECT_FALSE(pipeline.createShader(Shader::TypeVertex, "bad", String("B=1")));
			EXPECT_FALSE(pipeline.createShaderSPIRV(Shader::TypeGeometry, Array<uint32_t>()));
			EXPECT_TRUE(pipeline.getVertexShader() == vertex);
			EXPECT_FALSE((bool)pipeline.getGeometryShader());
			// Only the vertex and the fragment shader are alive: the two failed builds left no
			// object behind.
			EXPECT_EQ(TestShader::live, live + 2);

			// an owning handle hands its shader over; the pipeline deletes it
			Shader mesh = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeMesh), true);
			pipeline.addShader(mesh, true);
			EXPECT_FALSE(mesh.isOwnerPtr());
			EXPECT_TRUE(pipeline.getMeshShader() == mesh);
			// a shared shader stays with its handle
			Shader task = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeTask), true);
			pipeline.addShader(task, false);
			EXPECT_TRUE(task.isOwnerPtr());
			// Owned and shared shaders both count: vertex, fragment, mesh and task.
			EXPECT_EQ(PipelineImpl::ref(pipeline).getNumShaders(), 4u);
			mesh.clearPtr();
			EXPECT_EQ(TestShader::live, live + 4);
			pipeline.clearPtr();
			// The pipeline deletes the vertex, fragment and mesh shaders it owns. The task shader
			// stays with its handle, and the earlier vertex handle must not be used any more.
			EXPECT_EQ(TestShader::live, live + 1);
		}
		EXPECT_EQ(TestShader::live, live);

		// the platform-free template has no back end to build with, but shares what it is given
		Pipeline pipeline;
		EXPECT_FALSE(pipeline.createShader(Shader::TypeVertex, "void main() {}"));
		EXPECT_FALSE(pipeline.loadShaderSPIRV(Shader::TypeVertex, "missing.spv"));
		EXPECT_FALSE((bool)pipeline.getVertexShader());
		Shader fragment = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeFragment), true);
		pipeline.addShader(fragment, false);
		// The shared fragment shader goes on from the template to the pipeline made from it, again
		// by pointer, so its own handle has to outlive the use of both.
		Pipeline made = PipelineImpl::NR(new NorvaneTest::TestPipeline(0, PipelineImpl::get(pipeline)), true);
		EXPECT_TRUE(made.getFragmentShader() == fragment);
	}

	TEST(ProgramHandles, RefusedShaderStaysWithHandle) {
		// The two builds of this test behave differently on a refused shader. With NDEBUG the call
		// returns and the ownership can be examined; without it the check ends the process, so
		// only the message can be compared.
		int32_t live = TestShader::live;
		{
			Pipeline pipeline = PipelineImpl::NR(new NorvaneTest::TestPipeline(), true);
			Traversal traversal = TraversalImpl::NR(new NorvaneTest::TestTraversal(), true);
			Shader compute = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeCompute), true);
			Shader empty;
#ifdef NDEBUG
			// the refused shader is neither lost nor deleted twice
			pipeline.addShader(compute, true);
			// The same shader is offered again with ownership. This works only because the first
			// refusal left it with its handle; a handle that had given it up would fail the owner
			// check below.
			traversal.addShader(compute, true);
			traversal.addShader(empty, true);
			EXPECT_TRUE(compute.isOwnerPtr());
			EXPECT_FALSE((bool)pipeline.getVertexShader());
			EXPECT_FALSE((bool)traversal.getRayGenShader());
			// a shader built for a stage the object has no slot for is refused and deleted
			EXPECT_FALSE(pipeline.createShader(Shader::TypeCompute, "void main() {}"));
			EXPECT_FALSE(traversal.createShader(Shader::TypeVertex, "void main() {}"));
			// The remaining shader is the one its handle owns. The two built for a stage without a
			// slot are already gone.
			EXPECT_EQ(TestShader::live, live + 1);
#else
			// The expected text is a regular expression, hence the escaped parentheses.
			EXPECT_CHECK_DEATH(pipeline.addShader(compute, true), "Pipeline::addShader\\(\\): unknown shader type");
			EXPECT_CHECK_DEATH(traversal.addShader(compute, true), "Traversal::addShader\\(\\): unknown shader type");
			EXPECT_CHECK_DEATH(traversal.addShader(empty, true), "Traversal::addShader\\(\\): shader is null");
#endif
		}
		EXPECT_EQ(TestShader::live, live);
	}

	TEST(ProgramHandles, TraversalShaders) {
		int32_t live = TestShader::live;
		{
			Traversal traversal = TraversalImpl::NR(new NorvaneTest::TestTraversal(2), true);
			// The three builds take their macros in different ways: as a finished string, as a
			// format with arguments, and not at all.
			ASSERT_TRUE(traversal.createShader(Shader::TypeRayGen, "void main() {}", String("R=1")));
			ASSERT_TRUE(traversal.createShaderGLSL(Shader::TypeRayMiss, "void main() {}", "M=%s", "sky"));
			ASSERT_TRUE(traversal.createShader(Shader::TypeClosest, "void main() {}"));
			EXPECT_FALSE(traversal.createShader(Shader::TypeFirstHit, "bad"));
			Shader raygen = traversal.getRayGenShader();
			EXPECT_FALSE(raygen.isOwnerPtr());
			EXPECT_EQ(raygen.getType(), Shader::TypeRayGen);
			EXPECT_NE(macros_of(raygen).find("R=1"), std::string::npos) << macros_of(raygen);
			// Hit and miss groups are read from the implementation object. The reference is valid
			// only while the handle keeps that object alive.
			const Pelk::Traversal &object = TraversalImpl::ref(traversal);
			EXPECT_NE(static_cast<TestShader*>(object.getRayMissGroup(0).raymiss_shader)->macros.find("M=sky"), std::string::npos);
			EXPECT_EQ(object.getNumRayMissShaders(), 1u);
			ASSERT_EQ(object.getNumTraversalShaders(), 1u);
			// The closest-hit shader opened group 0. The failed first-hit build neither filled its
			// slot there nor opened another group.
			EXPECT_EQ(object.getTraversalGroup(0).firsthit_shader, nullptr);

			// a handed-over hit shader joins the open hit group, owned by the traversal
			Shader intersection = ShaderImpl::NR(new TestShader(Pelk::Shader::TypeIntersection), true);
			traversal.addShader(intersection, true);
			EXPECT_FALSE(intersection.isOwnerPtr());
			EXPECT_EQ(object.getTraversalGroup(0).intersection_shader, ShaderImpl::get(intersection));
			// Ray generation, miss, closest-hit and the handed-over intersection shader make four.
			EXPECT_EQ(TestShader::live, live + 4);
		}
		EXPECT_EQ(TestShader::live, live);
	}

	/// Mask-style declarations through a pipeline or traversal handle; the
	/// record the handle saves is the implementation object's.
	template <class Handle> void check_mask_declaration(Handle handle, size_t size) {
		// Each add call returns the index it filled, which is the count before the call.
		EXPECT_EQ(handle.addSampler(Shader::MaskFragment), 0u);
		EXPECT_EQ(handle.addSampler(Shader::MaskVertex), 1u);
		// The range getter joins the masks of its bindings: fragment at 0 and vertex at 1 give
		// both.
		EXPECT_EQ(handle.getSamplerMasks(0, 2), Shader::MaskVertexFragment);
		// the public single-mask setters always derive the count: a binding without stages ends the declaration
		handle.setSamplerMask(1, Shader::MaskNone);
		EXPECT_EQ(handle.getNumSamplers(), 1u);
		// The last argument makes the three textures one array, whose size is then read at its
		// first index. The texel mask is set at index 2 only, leaving 0 and 1 without stages.
		handle.setTextureMasks(0, 3, Shader::MaskFragment, true).setTexelMasks(2, 1, Shader::MaskCompute);
		EXPECT_EQ(handle.getNumTextures(), 3u);
		EXPECT_EQ(handle.getTextureArray(0), 3u);
		// The count stops at the first binding without stages, which is index 0, so the texel at 2
		// does not show. For the same reason addTexel further down returns 0.
		EXPECT_EQ(handle.getNumTexels(), 0u);
		EXPECT_EQ(handle.addUniform(Shader::MaskVertex, BindFlagRead), 0u);
		handle.setStorageMasks(0, 2, Shader::MaskAll, BindFlagFixed).setStorageMask(1, Shader::MaskRayGen);
		EXPECT_EQ(handle.getUniformFlags(0), BindFlagRead);
		EXPECT_EQ(handle.getStorageFlags(0), BindFlagFixed);
		// The single setter was called without flags, which replaces the fixed flag that the range
		// setter gave this storage; storage 0 keeps it.
		EXPECT_EQ(handle.getStorageFlags(1), BindFlagNone);
		EXPECT_EQ(handle.getStorageMask(1), Shader::MaskRayGen);
		EXPECT_EQ(handle.addSurface(Shader::MaskCompute), 0u);
		EXPECT_EQ(handle.addTracing(Shader::MaskClosest), 0u);
		EXPECT_EQ(handle.addTexel(Shader::MaskRayMiss), 0u);
		EXPECT_EQ(handle.getTracingMask(0), Shader::MaskClosest);
		// tables: the type setter derives the count from the sizes, the mask setter keeps it
		EXPECT_EQ(handle.addTable(TableTypeStorage, 8, Shader::MaskFragment), 0u);
		handle.setTableType(1, TableTypeTexture, 4, Shader::MaskVertex, BindFlagRead);
		EXPECT_EQ(handle.getNumTables(), 2u);
		handle.setTableMask(0, Shader::MaskGraphics, BindFlagFixed);
		EXPECT_EQ(handle.getTableMask(0), Shader::MaskGraphics);
		EXPECT_EQ(handle.getTableFlags(0), BindFlagFixed);
		// The vertex stage of table 1 is already contained in the graphics mask of table 0, so
		// joining the two adds nothing.
		EXPECT_EQ(handle.getTableMasks(0, 2), Shader::MaskGraphics);
		EXPECT_EQ(handle.getTableType(1), TableTypeTexture);

		Blob blob;
		ASSERT_TRUE(handle.saveState(blob));
		// Stops the test on a wrong size, because memcmp below reads that many bytes.
		ASSERT_EQ(blob.getSize(), size);
		Pelk::Blob expected;
		ASSERT_TRUE(HandleWrapper<Handle>::ref(handle).saveState(expected));
		EXPECT_EQ(memcmp(blob.getData(), expected.getData(), size), 0);
	}

	TEST(ProgramHandles, MaskDeclarations) {
		{
			SCOPED_TRACE("Pipeline");
			// An empty pipeline handle is enough here, since its first use makes the object. A
			// traversal handle does not do this and is therefore given a test object below.
			check_mask_declaration(Pipeline(), 955u);
		}
		{
			SCOPED_TRACE("Traversal");
			// The size equals that of the traversal without declarations in the template test, so
			// these declarations do not make the record longer.
			check_mask_declaration(TraversalImpl::NR(new NorvaneTest::TestTraversal(), true), 914u);
		}
	}

	TEST(ProgramHandles, ProgramNullHandles) {
		// as with kernels, an operation on a handle without an object fails with one line
		Traversal empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_EQ(NorvaneTest::errorsOf([&] { EXPECT_FALSE(empty.createShader(Shader::TypeRayGen, "void main() {}")); }), "Traversal::createShader(): handle is empty\n");
		// The result 0 is also what a successful first add returns, so only the logged line tells
		// the failure from a success.
		EXPECT_EQ(NorvaneTest::errorsOf([&] { EXPECT_EQ(empty.addSampler(Shader::MaskRayGen), 0u); }), "Traversal::addSampler(): handle is empty\n");
		EXPECT_EQ(NorvaneTest::errorsOf([&] { EXPECT_FALSE((bool)empty.getRayGenShader()); }), "Traversal::getRayGenShader(): handle is empty\n");
		// The null handle is used for pipelines because a default one would make its own object on
		// first use and log nothing.
		EXPECT_EQ(NorvaneTest::errorsOf([] { EXPECT_FALSE((bool)Pipeline::null.getVertexShader()); }), "Pipeline::getVertexShader(): handle is empty\n");
		EXPECT_EQ(NorvaneTest::errorsOf([] { EXPECT_EQ(Pipeline::null.getSamplerMask(0), Shader::MaskNone); }), "Pipeline::getSamplerMask(): handle is empty\n");
	}

	TEST(ProgramHandles, Tracing) {
		Tracing empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_STREQ(empty.getClassName(), "Tracing");

		Buffer vertices = BufferImpl::NR(new NorvaneTest::TestBuffer(), true);
		// Joining two enum values gives an integer in C++, so the result is cast back to the flags
		// type. The 64 bytes hold the three vertices of 12 bytes added below, 36 in all.
		ASSERT_TRUE(BufferImpl::ref(vertices).create((Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagTracing), 64));
		Tracing tracing = TracingImpl::NR(new NorvaneTest::TestTracing(), true);
		EXPECT_EQ(tracing.addVertexBuffer(3, FormatRGBf32, 12, vertices), 0u);
		// No buffer is given, so the geometry has its index count and format while its index
		// buffer getter returns an empty handle.
		EXPECT_EQ(tracing.addIndexBuffer(3, FormatRu32), 0u);
		EXPECT_TRUE(tracing.getVertexBuffer(0) == vertices);
		EXPECT_FALSE(tracing.getVertexBuffer(0).isOwnerPtr());
		EXPECT_FALSE((bool)tracing.getIndexBuffer(0));
		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle, Tracing::FlagFastTrace));
		// The text lists the type, one geometry, its 3 vertices with stride 12 and their format,
		// its 3 indices with theirs, and the flag.
		EXPECT_STREQ(tracing.getDescription().get(), "Triangle 1 3 12 RGBf32 3 Ru32 FastTrace");
		EXPECT_STREQ(Tracing::getTypeName(Tracing::TypeBound), "Bound");
	}

} // namespace
