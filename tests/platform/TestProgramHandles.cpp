// Public handles of targets and kernels: records that never build their
// object, texture getters that do not own, and the forwarding of the
// declarations and the saved record.
#include <gtest/gtest.h>

#include <core/NorvaneBlob.h>
#include <core/PelkBlob.h>
#include <platform/NorvaneKernelPelk.h>
#include <platform/NorvanePipelinePelk.h>
#include <platform/NorvaneTargetPelk.h>
#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneTexturePelk.h>
#include <platform/NorvaneTracingPelk.h>
#include <platform/NorvaneTraversalPelk.h>

#include <NorvaneTest.h>

#include "TestDevice.h"

using namespace Norvane;

namespace {

	TEST(ProgramHandles, Target) {
		Target empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_STREQ(empty.getClassName(), "Target");

		Texture color = TextureImpl::NR(new NorvaneTest::TestTexture(), true);
		ASSERT_TRUE(TextureImpl::ref(color).create(Pelk::Texture::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(32, 16), 1, Pelk::Texture::FlagNone));
		NorvaneTest::TestTarget *object = new NorvaneTest::TestTarget(2);
		Target target = TargetImpl::NR(object, true);
		target.setColorTexture(color, Target::OpLoadStore, Slice());
		target.setClearColor(1, Color(0.25f));
		EXPECT_EQ(target.getNumTargets(), 1u);
		EXPECT_EQ(target.getWidth(), 32u);
		EXPECT_EQ(target.getColorFormat(), FormatRGBAu8n);
		EXPECT_EQ(target.getClearColor(1).g, 0.25f);
		EXPECT_EQ(target.getColorOp(), Target::OpLoadStore);
		EXPECT_EQ(target.getIndex(), 2u);
		// the texture getters refer without owning; an empty slot gives an empty handle
		Texture attached = target.getColorTexture();
		EXPECT_TRUE(attached == color);
		EXPECT_FALSE(attached.isOwnerPtr());
		EXPECT_FALSE((bool)target.getDepthTexture());
		EXPECT_TRUE(target.begin());
		EXPECT_TRUE(target.isEnabled());
		target.end();
		EXPECT_EQ(object->changes, 1u);
	}

	TEST(ProgramHandles, Kernel) {
		Kernel empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_STREQ(empty.getClassName(), "Kernel");

		Kernel kernel = KernelImpl::NR(new NorvaneTest::TestKernel(1), true);
		EXPECT_EQ(kernel.addSampler(), 0u);
		kernel.setStorages(2, BindFlagRead).setStorageFlags(1, BindFlagFixed).setGroupSize(8, 8);
		// the public table setters always derive the count
		EXPECT_EQ(kernel.addTable(TableTypeStorage, 16), 0u);
		kernel.setTableType(1, TableTypeTexture, 4);
		EXPECT_EQ(kernel.getNumTables(), 2u);
		EXPECT_EQ(kernel.getTableFlags(0), BindFlagNone);
		EXPECT_EQ(kernel.getStorageFlags(1), BindFlagFixed);
		EXPECT_EQ(kernel.getGroupSizeY(), 8u);
		EXPECT_EQ(kernel.getGroupSizeZ(), 1u);
		ASSERT_TRUE(kernel.createShader("void main() {}", "N=%d", 4));
		EXPECT_FALSE(kernel.createShader("bad", String()));
		kernel.setName("blur");
		EXPECT_STREQ(kernel.getName().get(), "blur");

		Blob blob;
		EXPECT_TRUE(kernel.saveState(blob));
		EXPECT_EQ(blob.getSize(), 374u);
		Pelk::Blob expected;
		ASSERT_TRUE(KernelImpl::ref(kernel).saveState(expected));
		EXPECT_EQ(memcmp(blob.getData(), expected.getData(), 374), 0);

		Kernel copy = KernelImpl::NR(new NorvaneTest::TestKernel(1), true);
		copy.setParameters(kernel);
		EXPECT_EQ(KernelImpl::ref(copy).getComputeShader(), KernelImpl::ref(kernel).getComputeShader());
		EXPECT_EQ(copy.getNumStorages(), 2u);
	}

	TEST(ProgramHandles, PipelineTemplate) {
		// the first use of an empty handle makes a platform-free pipeline it owns
		Pipeline pipeline;
		EXPECT_EQ(pipeline.getIndex(), Maxu32);
		EXPECT_TRUE(pipeline.isOwnerPtr());
		EXPECT_FALSE(pipeline.isCreated());
		EXPECT_EQ(pipeline.getPlatform(), PlatformUnknown);
		EXPECT_STREQ(pipeline.getClassName(), "Pipeline");
		pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 12);
		pipeline.setColorFormat(FormatRGBAu8n, 2).setStencilFunc(Pipeline::StencilFuncLess, Pipeline::StencilOpInvert).setTextureOffset(4);
		EXPECT_EQ(pipeline.getNumAttributes(), 1u);
		EXPECT_EQ(pipeline.getStencilBackDepthPassOp(), Pipeline::StencilOpInvert);
		Blob blob;
		ASSERT_TRUE(pipeline.saveState(blob));
		EXPECT_EQ(blob.getSize(), 955u + 6 + 16);

		// a device's pipeline copies the template
		Pipeline made = PipelineImpl::NR(new NorvaneTest::TestPipeline(0, PipelineImpl::get(pipeline)), true);
		EXPECT_EQ(made.getNumTargets(), 2u);
		EXPECT_EQ(made.getTextureOffset(), 4u);
		EXPECT_EQ(made.getPlatform(), PlatformVK);

		Traversal traversal = TraversalImpl::NR(new NorvaneTest::TestTraversal(), true);
		traversal.setRecursionDepth(70000).setTableOffset(2);
		EXPECT_EQ(traversal.getRecursionDepth(), 4464u);
		Blob record;
		ASSERT_TRUE(traversal.saveState(record));
		EXPECT_EQ(record.getSize(), 914u);
		EXPECT_STREQ(traversal.getClassName(), "Traversal");
	}

	TEST(ProgramHandles, Tracing) {
		Tracing empty;
		EXPECT_FALSE((bool)empty);
		EXPECT_STREQ(empty.getClassName(), "Tracing");

		Buffer vertices = BufferImpl::NR(new NorvaneTest::TestBuffer(), true);
		ASSERT_TRUE(BufferImpl::ref(vertices).create((Pelk::Buffer::Flags)(Pelk::Buffer::FlagStorage | Pelk::Buffer::FlagTracing), 64));
		Tracing tracing = TracingImpl::NR(new NorvaneTest::TestTracing(), true);
		EXPECT_EQ(tracing.addVertexBuffer(3, FormatRGBf32, 12, vertices), 0u);
		EXPECT_EQ(tracing.addIndexBuffer(3, FormatRu32), 0u);
		EXPECT_TRUE(tracing.getVertexBuffer(0) == vertices);
		EXPECT_FALSE(tracing.getVertexBuffer(0).isOwnerPtr());
		EXPECT_FALSE((bool)tracing.getIndexBuffer(0));
		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle, Tracing::FlagFastTrace));
		EXPECT_STREQ(tracing.getDescription().get(), "Triangle 1 3 12 RGBf32 3 Ru32 FastTrace");
		EXPECT_STREQ(Tracing::getTypeName(Tracing::TypeBound), "Bound");
	}

} // namespace
