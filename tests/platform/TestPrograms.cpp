// Kernels, pipelines and traversals: their shaders (ownership, sharing,
// building), the kernel's group size, the pipeline's vertex layout and
// fixed-function state, and the traversal's hit groups.
#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using NorvaneTest::TestKernel;
	using NorvaneTest::TestPipeline;
	using NorvaneTest::TestShader;
	using NorvaneTest::TestTraversal;
	using Pelk::Pipeline;
	using Pelk::Shader;

	// Complete GLSL for the createShaderGLSL() path: a compute shader in that language has to
	// declare its local size itself.
	const char *compute_source = "layout(local_size_x = 1) in;\nvoid main() {}\n";

	TEST(Kernel, GroupSize) {
		TestKernel kernel;
		kernel.setGroupSize(65536, 1, 1);
		// Each dimension is kept in 16 bits, so 65536 wraps to 0 without an error. The next call
		// shows that 256, which needs more than 8 bits, is kept.
		EXPECT_EQ(kernel.getGroupSizeX(), 0u);
		kernel.setGroupSize(256, 1, 1);
		EXPECT_EQ(kernel.getGroupSizeX(), 256u);
		EXPECT_EQ(kernel.getGroupSizeY(), 1u);
		EXPECT_EQ(kernel.getGroupSizeZ(), 1u);
	}

	TEST(Kernel, Shaders) {
		// Taken before the block so that the final comparison also covers what the destructors of
		// the kernels delete.
		int32_t live = TestShader::live;
		{
			TestKernel kernel;
			ASSERT_TRUE(kernel.createShader("void main() {}", "WIDTH=%u", 16u));
			Shader *first = kernel.getComputeShader();
			ASSERT_NE(first, nullptr);
			EXPECT_EQ(first->getType(), Shader::TypeCompute);
			EXPECT_NE(static_cast<TestShader*>(first)->macros.find("WIDTH=16"), std::string::npos) << static_cast<TestShader*>(first)->macros;
			// a second owned shader deletes the first
			ASSERT_TRUE(kernel.createShader("void main() {}", Pelk::String()));
			// One shader is alive although two were built, so the pointer in first is no longer
			// valid from here on.
			EXPECT_EQ(TestShader::live, live + 1);
			// a failure keeps the shader
			Shader *second = kernel.getComputeShader();
			EXPECT_FALSE(kernel.createShader("bad", Pelk::String()));
			EXPECT_FALSE(kernel.createShaderSPIRV(Pelk::Array<uint32_t>()));
			// Both failures, refused source and an empty module, happen before the current shader
			// is replaced, so the pointer is unchanged.
			EXPECT_EQ(kernel.getComputeShader(), second);
			EXPECT_EQ(TestShader::live, live + 1);
			ASSERT_TRUE(kernel.createShaderGLSL(compute_source, "N=%d", 3));
			// The successful build replaced the second shader, so the count stays at one and that
			// pointer is stale too.
			EXPECT_EQ(TestShader::live, live + 1);

			// a shared shader is never deleted by the copy
			TestKernel copy(0, &kernel);
			EXPECT_EQ(copy.getComputeShader(), kernel.getComputeShader());
			// This shader lives on the stack, so it may only be shared: an owning kernel would
			// delete it. It is also destroyed before the copy, whose destructor must therefore
			// leave shared shaders alone.
			TestShader own(Shader::TypeCompute);
			copy.setShader(&own, false);
			// A wrong type and a null pointer end in the same message here, while the pipeline and
			// the traversal have a separate one for null.
			EXPECT_CHECK_DEATH(copy.setShader(new TestShader(Shader::TypeVertex), true), "Kernel::setShader\\(\\): invalid shader type");
			EXPECT_CHECK_DEATH(copy.setShader(nullptr, false), "Kernel::setShader\\(\\): invalid shader type");
		}
		EXPECT_EQ(TestShader::live, live);

		// the base class has no shader objects
		Pelk::Kernel base(0);
		EXPECT_FALSE(base.createShader("void main() {}", nullptr));
	}

	TEST(Pipeline, NewState) {
		TestPipeline pipeline;
		EXPECT_EQ(pipeline.getPrimitive(), Pipeline::PrimitiveTriangle);
		EXPECT_EQ(pipeline.getMultisample(), 1u);
		EXPECT_EQ(pipeline.getNumViewports(), 1u);
		EXPECT_TRUE(pipeline.getDepthClip());
		EXPECT_EQ(pipeline.getDepthMask(), Pipeline::DepthMaskWrite);
		EXPECT_FALSE(pipeline.isStencilEnabled());
		// Zero is stored as one sample, so a reader of the count never gets 0, and one sample does
		// not count as multisampling.
		pipeline.setMultisample(0);
		EXPECT_EQ(pipeline.getMultisample(), 1u);
		EXPECT_FALSE(pipeline.hasMultisample());
		EXPECT_CHECK_DEATH(pipeline.setMultisample(17), "Pipeline::setMultisample\\(\\): invalid number of samples");
	}

	TEST(Pipeline, Attributes) {
		TestPipeline pipeline;
		EXPECT_EQ(pipeline.addAttribute(Pipeline::AttributePosition, Pelk::FormatRGBf32, 0, 0, 24), 0u);
		// The normal starts at byte 12, right after the three floats of the position, and both use
		// vertex buffer 0. Two attributes therefore give one vertex buffer with stride 24.
		EXPECT_EQ(pipeline.addAttribute(Pipeline::AttributeNormal, Pelk::FormatRGBf32, 0, 12, 24), 1u);
		EXPECT_EQ(pipeline.getNumAttributes(), 2u);
		EXPECT_EQ(pipeline.getNumVertices(), 1u);
		EXPECT_EQ(pipeline.getVertexStride(0), 24u);
		// Buffer 0 already has a stride of 24, which attributes on the same buffer share, so 12 is
		// refused.
		EXPECT_CHECK_DEATH(pipeline.addAttribute(Pipeline::AttributeTexCoord, Pelk::FormatRGf32, 0, 24, 12), "Pipeline::setAttribute\\(\\): invalid attribute stride");

		// the highest vertex buffer counts; an unknown format ends the layout
		TestPipeline single;
		single.addAttribute(Pipeline::AttributeColor, Pelk::FormatRGBAu8n, 3, 0, 4, 1);
		// The count is the highest buffer index plus one: buffer 3 gives 4, even though buffers 0
		// to 2 have no attribute.
		EXPECT_EQ(single.getNumVertices(), 4u);
		EXPECT_EQ(single.getVertexRate(3), 1u);
		// The call still returns the index it wrote, 1, but the count ends before the first
		// unknown format and stays at one.
		EXPECT_EQ(single.addAttribute(Pipeline::AttributeIndex, Pelk::FormatUnknown, 0, 0, 4), 1u);
		EXPECT_EQ(single.getNumAttributes(), 1u);
		// Addressed by attribute but stored for the vertex buffer: attribute 0 reads from buffer
		// 3, whose stride becomes 8. The rate case in the table below depends on this value.
		single.setAttributeStride(0, 8);
		EXPECT_EQ(single.getVertexStride(3), 8u);

		struct Case {
			const char *message;
			// Deferred so that the failing call runs inside the death check and not while the
			// table is built.
			std::function<void()> call;
		};
		// The calls capture both pipelines by reference and depend on the state made above. Index
		// 2 is the first one past the two attributes of pipeline, and vertex buffer 1 the first
		// past its single buffer. The rate case passes stride 8, which agrees with buffer 3 of
		// single, so that only rate 2 against the stored 1 is wrong. Changing the setup can make a
		// call trip another check or none.
		const Case cases[] = {
			{ "Pipeline::setAttribute\\(\\): invalid attribute index", [&] { pipeline.setAttribute(16, Pipeline::AttributePosition, Pelk::FormatRGBf32, 0, 0, 12); } },
			{ "Pipeline::setAttribute\\(\\): invalid attribute vertex", [&] { pipeline.setAttribute(2, Pipeline::AttributePosition, Pelk::FormatRGBf32, 16, 0, 12); } },
			{ "Pipeline::setAttribute\\(\\): unsupported attribute offset", [&] { pipeline.setAttribute(2, Pipeline::AttributePosition, Pelk::FormatRGBf32, 1, 256, 12); } },
			{ "Pipeline::setAttribute\\(\\): unsupported attribute rate", [&] { pipeline.setAttribute(2, Pipeline::AttributePosition, Pelk::FormatRGBf32, 1, 0, 12, 256); } },
			{ "Pipeline::setAttribute\\(\\): invalid attribute rate", [&] { single.setAttribute(1, Pipeline::AttributeColor, Pelk::FormatRGBAu8n, 3, 0, 8, 2); } },
			{ "Pipeline::setAttributeVertex\\(\\): invalid attribute vertex", [&] { pipeline.setAttributeVertex(0, 1); } },
			{ "Pipeline::setAttributeType\\(\\): invalid attribute index", [&] { pipeline.setAttributeType(2, Pipeline::AttributeColor); } },
			{ "Pipeline::getAttributeOffset\\(\\): invalid attribute index", [&] { pipeline.getAttributeOffset(2); } },
			{ "Pipeline::getVertexRate\\(\\): invalid vertex index", [&] { pipeline.getVertexRate(1); } },
			{ "Pipeline::setNumViewports\\(\\): invalid number of viewports", [&] { pipeline.setNumViewports(0); } },
			{ "Pipeline::setNumViewports\\(\\): invalid number of viewports", [&] { pipeline.setNumViewports(17); } },
			{ "Pipeline::setSampleMask\\(\\): unsupported sample mask", [&] { pipeline.setSampleMask(256); } },
			{ "Pipeline::setBlend\\(\\): invalid target index", [&] { pipeline.setBlend(8, Pipeline::BlendOpAdd, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne); } },
			{ "Pipeline::setColorMask\\(\\): invalid target index", [&] { pipeline.setColorMask(8, Pipeline::ColorMaskAll); } },
			{ "Pipeline::isBlendEnabled\\(\\): invalid target index", [&] { pipeline.isBlendEnabled(8); } },
			{ "Pipeline::setColorFormat\\(\\): invalid color format", [&] { pipeline.setColorFormat(0, Pelk::FormatDf32); } },
			{ "Pipeline::setColorFormat\\(\\): invalid color format", [&] { pipeline.setColorFormat(Pelk::FormatBC1RGBu8n, 1); } },
			{ "Pipeline::setColorFormat\\(\\): invalid number of targets", [&] { pipeline.setColorFormat(Pelk::FormatRGBAu8n, 9); } },
			{ "Pipeline::getColorFormat\\(\\): invalid target index", [&] { pipeline.getColorFormat(0); } },
			{ "Pipeline::setDepthFormat\\(\\): invalid depth format", [&] { pipeline.setDepthFormat(Pelk::FormatRGBAu8n); } },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			EXPECT_CHECK_DEATH(c.call(), c.message);
		}
	}

	TEST(Pipeline, Targets) {
		TestPipeline pipeline;
		pipeline.setColorFormat(2, Pelk::FormatRGBAu8n);
		// The count ends at the first target without a format. Targets 0 and 1 have none, so the
		// one set at index 2 does not count yet.
		EXPECT_EQ(pipeline.getNumTargets(), 0u);
		pipeline.setColorFormat(Pelk::FormatRGBAf16, 3);
		EXPECT_EQ(pipeline.getNumTargets(), 3u);
		pipeline.setColorFormat(1, Pelk::FormatUnknown);
		// Clearing the format in the middle cuts the count to one although target 2 still has its
		// format.
		EXPECT_EQ(pipeline.getNumTargets(), 1u);
		// Back to three targets, because the blend checks below look only at targets within the
		// count.
		pipeline.setColorFormat(Pelk::FormatRGBAf16, 3);

		EXPECT_FALSE(pipeline.isBlendEnabled(0));
		EXPECT_FALSE(pipeline.isBlendIndependent());
		pipeline.setBlend(Pipeline::BlendOpAdd, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne);
		// Without an index the blend state goes to all targets, including those past the count:
		// index 7 is enabled with only three targets.
		EXPECT_TRUE(pipeline.isBlendEnabled(7));
		EXPECT_FALSE(pipeline.hasBlendFactor());
		// Changes the alpha part of target 1 alone. That makes the targets differ, brings in the
		// blend factor, and leaves the color function of the same target as it was.
		pipeline.setBlendAlpha(1, Pipeline::BlendOpMax, Pipeline::BlendFuncInvFactorAlpha, Pipeline::BlendFuncOne);
		EXPECT_TRUE(pipeline.isBlendIndependent());
		EXPECT_TRUE(pipeline.hasBlendFactor());
		EXPECT_FALSE(pipeline.hasBlendDualSource());
		EXPECT_EQ(pipeline.getBlendSrcColorFunc(1), Pipeline::BlendFuncOne);
		EXPECT_EQ(pipeline.getBlendAlphaOp(1), Pipeline::BlendOpMax);
		// targets past the count do not count
		pipeline.setBlend(5, Pipeline::BlendOpAdd, Pipeline::BlendFuncSrc1Color, Pipeline::BlendFuncOne);
		EXPECT_FALSE(pipeline.hasBlendDualSource());
		// Target 2 is the last within the count of three, so its second-source function counts,
		// unlike the one of target 5.
		pipeline.setBlendColor(2, Pipeline::BlendOpAdd, Pipeline::BlendFuncInvSrc1Alpha, Pipeline::BlendFuncOne);
		EXPECT_TRUE(pipeline.hasBlendDualSource());

		// The short form sets the operation for a passing depth test on both faces; the two fail
		// operations stay at keep.
		pipeline.setStencilFunc(Pipeline::StencilFuncEqual, Pipeline::StencilOpReplace);
		EXPECT_EQ(pipeline.getStencilBackFailOp(), Pipeline::StencilOpKeep);
		EXPECT_EQ(pipeline.getStencilFrontDepthFailOp(), Pipeline::StencilOpKeep);
		EXPECT_EQ(pipeline.getStencilFrontDepthPassOp(), Pipeline::StencilOpReplace);
		EXPECT_TRUE(pipeline.isStencilEnabled());
		EXPECT_FALSE(pipeline.isStencilIndependent());
		// The back mask alone is enough to make the faces differ.
		pipeline.setStencilBackMask(1);
		EXPECT_TRUE(pipeline.isStencilIndependent());

		const std::pair<Pipeline::Primitive, uint32_t> patches[] = {
			{ Pipeline::PrimitiveTriangle, 0 }, { Pipeline::PrimitivePointPatch, 1 }, { Pipeline::PrimitiveLinePatch, 2 },
			{ Pipeline::PrimitiveTrianglePatch, 3 }, { Pipeline::PrimitiveQuadrilateralPatch, 4 }, { Pipeline::PrimitiveLineStrip, 0 },
		};
		// The setter returns the pipeline, so the size can be read in the same expression. The
		// line strip comes last to show that a size left by a patch goes back to 0.
		for(const auto &[primitive, size] : patches) EXPECT_EQ(pipeline.setPrimitive(primitive).getPatchSize(), size) << primitive;
		EXPECT_FALSE(pipeline.hasDepthBias());
		// A zero first value with a nonzero second one already counts as a bias.
		EXPECT_TRUE(pipeline.setDepthBias(0.0f, 1.0f).hasDepthBias());
	}

	TEST(Pipeline, Shaders) {
		int32_t live = TestShader::live;
		{
			TestPipeline pipeline;
			ASSERT_TRUE(pipeline.createShader(Shader::TypeVertex, "void main() {}", "A=%d", 1));
			ASSERT_TRUE(pipeline.createShader(Shader::TypeFragment, "void main() {}", nullptr));
			Shader *vertex = pipeline.getVertexShader();
			// a second vertex shader replaces and deletes the first
			ASSERT_TRUE(pipeline.createShader(Shader::TypeVertex, "void main() {}", nullptr));
			// The old pointer is only compared, not followed, as its shader is deleted. The two
			// addresses are sure to differ only when the new shader is allocated while the old one
			// still exists.
			EXPECT_NE(pipeline.getVertexShader(), vertex);
			EXPECT_EQ(TestShader::live, live + 2);
			EXPECT_EQ(pipeline.getNumShaders(), 2u);
			EXPECT_CHECK_DEATH(pipeline.createShader(Shader::TypeCompute, "void main() {}", nullptr), "Pipeline::addShader\\(\\): unknown shader type");
			EXPECT_CHECK_DEATH(pipeline.addShader(nullptr, false), "Pipeline::addShader\\(\\): shader is null");

			// the copy shares the stages it has shaders for
			TestShader geometry(Shader::TypeGeometry), mesh(Shader::TypeMesh);
			TestPipeline copy;
			copy.addShader(&mesh, false);
			// The source has no mesh shader, so the copy keeps its own; an empty stage in the
			// source does not clear one that is set.
			copy.setParameters(&pipeline);
			EXPECT_EQ(copy.getVertexShader(), pipeline.getVertexShader());
			EXPECT_EQ(copy.getMeshShader(), &mesh);
			copy.addShader(&geometry, false);
			Pelk::Array<Shader*> shaders;
			copy.getShaders(shaders);
			ASSERT_EQ(shaders.size(), 4u);
			EXPECT_EQ(shaders[2], pipeline.getFragmentShader());
			// The list follows the stages and not the order of adding: geometry was added last but
			// stands before fragment.
			EXPECT_EQ(shaders[1], &geometry);
		}
		EXPECT_EQ(TestShader::live, live);
	}

	TEST(Traversal, Groups) {
		TestShader a(Shader::TypeClosest), b(Shader::TypeFirstHit), c(Shader::TypeClosest), d(Shader::TypeIntersection);
		TestShader miss1(Shader::TypeRayMiss), miss2(Shader::TypeRayMiss), raygen(Shader::TypeRayGen);
		TestTraversal traversal;
		// A hit shader goes to the last group if its slot there is free and otherwise opens a new
		// one. So a opens group 0 and b joins it, c finds the closest-hit slot taken and opens
		// group 1, and d joins that. The miss shaders in between do not end a group.
		for(Shader *shader : { (Shader*)&a, (Shader*)&b, (Shader*)&miss1, (Shader*)&c, (Shader*)&d, (Shader*)&miss2, (Shader*)&raygen }) traversal.addShader(shader, false);
		ASSERT_EQ(traversal.getNumTraversalShaders(), 2u);
		const Pelk::Traversal::TraversalGroup &first = traversal.getTraversalGroup(0), &second = traversal.getTraversalGroup(1);
		EXPECT_EQ(first.closest_shader, &a);
		EXPECT_EQ(first.firsthit_shader, &b);
		// This slot was free when d was added, so the empty slot shows that only the last group is
		// open.
		EXPECT_EQ(first.intersection_shader, nullptr);
		EXPECT_EQ(second.closest_shader, &c);
		EXPECT_EQ(second.firsthit_shader, nullptr);
		EXPECT_EQ(second.intersection_shader, &d);
		ASSERT_EQ(traversal.getNumRayMissShaders(), 2u);
		EXPECT_EQ(traversal.getRayMissGroup(1).raymiss_shader, &miss2);

		// a hit shader joins an open group; first-hit before closest-hit pairs too
		TestTraversal joined;
		joined.addShader(&b, false);
		joined.addShader(&a, false);
		EXPECT_EQ(joined.getNumTraversalShaders(), 1u);
		EXPECT_EQ(joined.getTraversalGroup(0).closest_shader, &a);

		// the copy appends to the groups it has
		joined.setRecursionDepth(70000);
		// Adds the groups of joined behind the two existing ones. The group references taken above
		// are not used after this; the new group is fetched by index again.
		traversal.setParameters(&joined);
		EXPECT_EQ(traversal.getRecursionDepth(), 4464u);
		ASSERT_EQ(traversal.getNumTraversalShaders(), 3u);
		EXPECT_EQ(traversal.getTraversalGroup(2).closest_shader, &a);
		EXPECT_EQ(traversal.getTraversalGroup(2).firsthit_shader, &b);
		EXPECT_EQ(traversal.getTraversalGroup(2).shader_owners, 0u);
		Pelk::Array<Shader*> shaders;
		traversal.getShaders(shaders);
		// One ray generation shader, two miss shaders, four hit shaders and the two copied ones
		// make nine. Shaders a and b are listed twice, once for each group they are in.
		EXPECT_EQ(shaders.size(), 9u);
		// Ray generation comes first in the list although it was added last.
		EXPECT_EQ(shaders[0], &raygen);

		TestShader callable(Shader::TypeCallable);
		EXPECT_CHECK_DEATH(traversal.addShader(&callable, false), "Traversal::addShader\\(\\): unknown shader type");
		EXPECT_CHECK_DEATH(traversal.addShader(nullptr, false), "Traversal::addShader\\(\\): shader is null");
	}

	TEST(Traversal, OwnedShaders) {
		int32_t live = TestShader::live;
		{
			TestTraversal traversal;
			ASSERT_TRUE(traversal.createShader(Shader::TypeRayGen, "void main() {}", nullptr));
			ASSERT_TRUE(traversal.createShader(Shader::TypeRayMiss, "void main() {}", nullptr));
			ASSERT_TRUE(traversal.createShader(Shader::TypeIntersection, "void main() {}", nullptr));
			ASSERT_TRUE(traversal.createShader(Shader::TypeClosest, "void main() {}", nullptr));
			EXPECT_FALSE(traversal.createShader(Shader::TypeClosest, "bad", nullptr));
			EXPECT_EQ(traversal.getNumTraversalShaders(), 1u);
			// The value has two bits set, as many as the group has owned shaders; in the test
			// above, with shared shaders only, it is 0. The failed closest-hit build set none and
			// opened no group.
			EXPECT_EQ(traversal.getTraversalGroup(0).shader_owners, 0x2800u);
			ASSERT_TRUE(traversal.createShader(Shader::TypeRayGen, "void main() {}", nullptr));
			// The second ray generation shader replaced and deleted the first, while a second miss
			// shader would have been appended. Four remain: ray generation, miss, intersection and
			// closest-hit.
			EXPECT_EQ(TestShader::live, live + 4);
		}
		EXPECT_EQ(TestShader::live, live);
	}

} // namespace
