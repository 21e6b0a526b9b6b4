// Binding declarations of kernels (counts) and of pipelines and traversals
// (stage masks): capacities, derived counts, array countdowns, table counts
// and the check of every operation.
#include <functional>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <core/PelkBlob.h>

#include "TestDevice.h"

namespace {

	using NorvaneTest::TestKernel;
	using NorvaneTest::TestPipeline;
	using NorvaneTest::TestTraversal;
	using Pelk::Shader;

	// A kernel stores its counts directly: each add returns the old count as the new index, and a
	// set replaces the count whatever it was before.
	TEST(Bindings, KernelCounts) {
		TestKernel kernel;
		// The returned index is the count before the add, so the loop runs 0 to 15 and leaves the
		// kernel full.
		for(uint32_t i = 0; i < Pelk::NumSamplers; i++) EXPECT_EQ(kernel.addSampler(), i);
		EXPECT_EQ(kernel.getNumSamplers(), 16u);
		// The expected text is a regular expression, hence the escaped parentheses.
		EXPECT_CHECK_DEATH(kernel.addSampler(), "Kernel::addSampler\\(\\): invalid number of samplers");

		// The capacity itself is a valid count, so 16 passes and 17 is the first value refused.
		kernel.setSamplers(16);
		EXPECT_EQ(kernel.getNumSamplers(), 16u);
		EXPECT_CHECK_DEATH(kernel.setSamplers(17), "Kernel::setSamplers\\(\\): invalid number of samplers");

		// flags of the new bindings; the rest stay
		EXPECT_EQ(kernel.addStorage(Pelk::BindFlagRead), 0u);
		// The count goes from 1 to 3, so slots 1 and 2 are new and take the Fixed flag.
		kernel.setStorages(3, Pelk::BindFlagFixed);
		EXPECT_EQ(kernel.getStorageFlags(2), Pelk::BindFlagFixed);
		// Shrinking to one binding only moves the count; slot 2 keeps the flag it was given while
		// it was declared.
		kernel.setStorages(1, Pelk::BindFlagRead);
		EXPECT_EQ(kernel.getStorageFlags(0), Pelk::BindFlagRead);
		// The whole array is read here because slot 2 is now past the count, where the indexed
		// getter would stop at its check.
		EXPECT_EQ(kernel.getStorageFlags()[2], Pelk::BindFlagFixed);

		// offsets are stored in 8 bits and never checked
		kernel.setTextureOffset(300).setUniformOffset(7);
		// 300 does not fit in 8 bits: 300 - 256 = 44 is what remains.
		EXPECT_EQ(kernel.getTextureOffset(), 44u);
		EXPECT_EQ(kernel.getUniformOffset(), 7u);
	}

	// Each slot of a binding array holds the number of slots left in that array, itself included,
	// and 0 marks a binding outside of arrays.
	TEST(Bindings, ArrayCountdown) {
		TestKernel kernel;
		kernel.setTextures(6).setTextureArray(1, 4, true);
		// The array starts at slot 1 with 4 slots, so slots 1 to 4 count down from 4 to 1, while
		// slots 0 and 5 stay plain.
		const uint8_t expected[6] = { 0, 4, 3, 2, 1, 0 };
		for(uint32_t i = 0; i < 6; i++) EXPECT_EQ(kernel.getTextureArray(i), expected[i]) << i;
		// Clearing writes zeros to slots 2 and 3 only. The head in slot 1 is not recomputed and
		// still says 4, so a caller that cuts an array must set its head again.
		kernel.setTextureArray(2, 2, false);
		EXPECT_EQ(kernel.getTextureArray(1), 4u);
		EXPECT_EQ(kernel.getTextureArray(2), 0u);

		TestPipeline pipeline;
		// On a pipeline one call writes both the masks and the countdown, and the texture count of
		// 4 follows from the masks.
		pipeline.setTextureMasks(0, 4, Shader::MaskFragment, true);
		EXPECT_EQ(pipeline.getNumTextures(), 4u);
		for(uint32_t i = 0; i < 4; i++) EXPECT_EQ(pipeline.getTextureArray(i), 4 - i);
		// The range getter joins the masks of its slots; four equal masks give the same mask back.
		EXPECT_EQ(pipeline.getTextureMasks(0, 4), Shader::MaskFragment);
	}

	// A pipeline derives its counts from the stage masks: the count is the run of slots from 0
	// that have at least one stage, so an empty slot hides everything after it.
	TEST(Bindings, MaskCounts) {
		TestPipeline pipeline;
		EXPECT_EQ(pipeline.addTexture(Shader::MaskFragment), 0u);
		EXPECT_EQ(pipeline.addTexture(Shader::MaskFragment), 1u);
		EXPECT_EQ(pipeline.getNumTextures(), 2u);
		// a binding without stages ends the declaration; what follows stays stored
		pipeline.setTextureMask(0, Shader::MaskNone, true);
		EXPECT_EQ(pipeline.getNumTextures(), 0u);
		// The declaration is read directly because the count is now 0 and an indexed getter
		// refuses slots past the count.
		EXPECT_EQ(pipeline.getDeclaration().texture_masks[1], Shader::MaskFragment);
		// With false as the last argument the count stays at 0 although slot 0 has a stage again.
		// Repeating the call with true derives it anew, and it jumps to 2 because the mask in slot
		// 1 was never erased.
		pipeline.setTextureMask(0, Shader::MaskVertex, false);
		EXPECT_EQ(pipeline.getNumTextures(), 0u);
		pipeline.setTextureMask(0, Shader::MaskVertex, true);
		EXPECT_EQ(pipeline.getNumTextures(), 2u);

		// masks past the count are stored but not counted
		pipeline.setSamplerMasks(4, 2, Shader::MaskVertex, false);
		EXPECT_EQ(pipeline.getNumSamplers(), 0u);
		// The add returns the current count as its index, but a binding without stages does not
		// extend the run, so the count stays 0 and the next add would get the same slot. The masks
		// in slots 4 and 5 do not help, since slot 0 is empty.
		EXPECT_EQ(pipeline.addSampler(Shader::MaskNone), 0u);
		EXPECT_EQ(pipeline.getNumSamplers(), 0u);

		pipeline.addUniform(Shader::MaskVertex, Pelk::BindFlagFixed);
		pipeline.addUniform(Shader::MaskFragment);
		EXPECT_EQ(pipeline.getNumUniforms(), 2u);
		// Vertex from slot 0 and Fragment from slot 1 are joined into VertexFragment; the single
		// getter below still returns the mask of its own slot.
		EXPECT_EQ(pipeline.getUniformMasks(0, 2), Shader::MaskVertexFragment);
		EXPECT_EQ(pipeline.getUniformFlags(0), Pelk::BindFlagFixed);
		EXPECT_EQ(pipeline.getUniformMask(1), Shader::MaskFragment);

		// the traversal's declaration is the same
		TestTraversal traversal;
		traversal.addTracing(Shader::MaskRayGen);
		// The flags go to every slot of the range, so the last one, slot 2, has them too.
		traversal.setStorageMasks(0, 3, Shader::MaskClosest, Pelk::BindFlagRead);
		EXPECT_EQ(traversal.getNumTracings(), 1u);
		EXPECT_EQ(traversal.getNumStorages(), 3u);
		EXPECT_EQ(traversal.getStorageFlags(2), Pelk::BindFlagRead);
	}

	// Tables are counted from slot 0 up to the first undeclared one, and it is the size, not the
	// mask, that makes a table declared.
	TEST(Bindings, TableCounts) {
		TestPipeline pipeline;
		// Slot 2 is stored, but slots 0 and 1 are still empty, so nothing is counted yet.
		pipeline.setTableType(2, Pelk::TableTypeTexture, 64, Shader::MaskFragment, Pelk::BindFlagNone, true);
		EXPECT_EQ(pipeline.getNumTables(), 0u);
		pipeline.setTableType(0, Pelk::TableTypeStorage, 8, Shader::MaskFragment, Pelk::BindFlagNone, true);
		EXPECT_EQ(pipeline.getNumTables(), 1u);
		// Filling slot 1 closes the gap to the table stored earlier in slot 2, which takes the
		// count from 1 straight to 3.
		pipeline.setTableType(1, Pelk::TableTypeStorage, 8, Shader::MaskFragment, Pelk::BindFlagNone, true);
		EXPECT_EQ(pipeline.getNumTables(), 3u);
		EXPECT_EQ(pipeline.getTableSize(2), 64u);
		EXPECT_EQ(pipeline.getTableMasks(0, 3), Shader::MaskFragment);
		// a mask change keeps the count
		pipeline.setTableMask(0, Shader::MaskNone, Pelk::BindFlagRead);
		// Unlike the textures in MaskCounts, a table with no stages stays in the count, so its
		// flags can still be read by index.
		EXPECT_EQ(pipeline.getNumTables(), 3u);
		EXPECT_EQ(pipeline.getTableFlags(0), Pelk::BindFlagRead);

		TestKernel kernel;
		// a table of size 0 declares nothing
		EXPECT_EQ(kernel.addTable(Pelk::TableTypeTexture, 0), 0u);
		EXPECT_EQ(kernel.getNumTables(), 0u);
		// The empty table above did not use up slot 0, so the first add here gets index 0 again
		// and eight tables fit.
		for(uint32_t i = 0; i < Pelk::NumTables; i++) EXPECT_EQ(kernel.addTable(Pelk::TableTypeStorage, 4, Pelk::BindFlagFixed), i);
		EXPECT_EQ(kernel.getNumTables(), 8u);
		EXPECT_EQ(kernel.getTableType(7), Pelk::TableTypeStorage);
		// The message names setTableType because addTable reports a full kernel through the index
		// check of that method.
		EXPECT_CHECK_DEATH(kernel.addTable(Pelk::TableTypeStorage, 4), "Kernel::setTableType\\(\\): invalid table index");
	}

	// A declaration can be handed from one pipeline to another through the constructor, with
	// counts, masks and table sizes intact.
	TEST(Bindings, Copy) {
		TestPipeline source;
		source.addSampler(Shader::MaskFragment);
		source.setStorageMasks(0, 32, Shader::MaskVertex);
		source.addTable(Pelk::TableTypeTexture, 16, Shader::MaskFragment);
		// The counters start after the source is filled, so the delta covers only the two
		// constructions below. A declaration, even one with all 32 storages, must not need an
		// allocation.
		NorvaneTest::Counters counters;
		TestPipeline copy(0, &source);
		TestTraversal traversal;
		EXPECT_EQ(counters.allocationsDelta(), 0u);
		EXPECT_EQ(copy.getNumSamplers(), 1u);
		EXPECT_EQ(copy.getNumStorages(), 32u);
		EXPECT_EQ(copy.getTableSize(0), 16u);
	}

	// every check, with the class of the object in its message
	TEST(Bindings, Checks) {
		// The message is a regular expression and the call is kept as a closure, so one loop can
		// run every row.
		struct Case {
			const char *message;
			std::function<void()> call;
		};
		TestKernel kernel;
		TestPipeline pipeline;
		TestTraversal traversal;
		// The kernel is filled to capacity except for tables, so each add is one too many, while
		// table index 0 is already past the count. The pipeline and the traversal start empty.
		kernel.setSamplers(16).setTextures(32).setSurfaces(16).setUniforms(16).setStorages(32).setTracings(8).setTexels(8);
		// Mask setters are limited by the capacity, so they fail at 16, 32 or 8; getters, flag
		// setters and array setters are limited by the current count, so index 0 fails on the
		// empty pipeline. Ranges with Maxu32 would wrap in 32 bits: 1 + 0xffffffff is 0, which a
		// plain comparison of the end would accept.
		const Case cases[] = {
			{ "Kernel::addSampler\\(\\): invalid number of samplers", [&] { kernel.addSampler(); } },
			{ "Kernel::addTexture\\(\\): invalid number of textures", [&] { kernel.addTexture(); } },
			{ "Kernel::addSurface\\(\\): invalid number of surfaces", [&] { kernel.addSurface(); } },
			{ "Kernel::addUniform\\(\\): invalid number of uniforms", [&] { kernel.addUniform(); } },
			{ "Kernel::addStorage\\(\\): invalid number of storages", [&] { kernel.addStorage(); } },
			{ "Kernel::addTracing\\(\\): invalid number of tracings", [&] { kernel.addTracing(); } },
			{ "Kernel::addTexel\\(\\): invalid number of texels", [&] { kernel.addTexel(); } },
			{ "Kernel::setTextures\\(\\): invalid number of textures", [&] { kernel.setTextures(33); } },
			{ "Kernel::setSurfaces\\(\\): invalid number of surfaces", [&] { kernel.setSurfaces(17); } },
			{ "Kernel::setUniforms\\(\\): invalid number of uniforms", [&] { kernel.setUniforms(17); } },
			{ "Kernel::setStorages\\(\\): invalid number of storages", [&] { kernel.setStorages(33); } },
			{ "Kernel::setTracings\\(\\): invalid number of tracings", [&] { kernel.setTracings(9); } },
			{ "Kernel::setTexels\\(\\): invalid number of texels", [&] { kernel.setTexels(9); } },
			{ "Kernel::setSamplerArray\\(\\): invalid samplers range", [&] { kernel.setSamplerArray(15, 2, true); } },
			{ "Kernel::setSurfaceArray\\(\\): invalid surfaces range", [&] { kernel.setSurfaceArray(1, Pelk::Maxu32, true); } },
			{ "Kernel::setUniformFlags\\(\\): invalid uniform index", [&] { kernel.setUniformFlags(16, Pelk::BindFlagRead); } },
			{ "Kernel::setTableFlags\\(\\): invalid table index", [&] { kernel.setTableFlags(0, Pelk::BindFlagRead); } },
			{ "Kernel::setTableType\\(\\): invalid table index", [&] { kernel.setTableType(8, Pelk::TableTypeTexture, 1); } },
			{ "Kernel::getSamplerArray\\(\\): invalid sampler index", [&] { kernel.getSamplerArray(16); } },
			{ "Kernel::getStorageFlags\\(\\): invalid storage index", [&] { kernel.getStorageFlags(32); } },
			{ "Kernel::getTableSize\\(\\): invalid table index", [&] { kernel.getTableSize(0); } },
			{ "Pipeline::setSamplerMask\\(\\): invalid sampler index", [&] { pipeline.setSamplerMask(16, Shader::MaskVertex); } },
			{ "Pipeline::setTextureMask\\(\\): invalid texture index", [&] { pipeline.setTextureMask(32, Shader::MaskVertex); } },
			{ "Pipeline::setUniformMask\\(\\): invalid uniform index", [&] { pipeline.setUniformMask(16, Shader::MaskVertex); } },
			{ "Pipeline::setStorageMask\\(\\): invalid storage index", [&] { pipeline.setStorageMask(32, Shader::MaskVertex); } },
			{ "Pipeline::setTracingMask\\(\\): invalid tracing index", [&] { pipeline.setTracingMask(8, Shader::MaskVertex); } },
			{ "Pipeline::setTexelMask\\(\\): invalid texel index", [&] { pipeline.setTexelMask(8, Shader::MaskVertex); } },
			{ "Pipeline::setSurfaceMasks\\(\\): invalid surfaces range", [&] { pipeline.setSurfaceMasks(15, 2, Shader::MaskVertex); } },
			{ "Pipeline::setUniformMasks\\(\\): invalid uniforms range", [&] { pipeline.setUniformMasks(2, Pelk::Maxu32, Shader::MaskVertex); } },
			{ "Pipeline::setTexelMasks\\(\\): invalid texels range", [&] { pipeline.setTexelMasks(0, 9, Shader::MaskVertex); } },
			{ "Pipeline::setTextureArray\\(\\): invalid textures range", [&] { pipeline.setTextureArray(0, 1, true); } },
			{ "Pipeline::getSamplerMasks\\(\\): invalid samplers range", [&] { pipeline.getSamplerMasks(0, 1); } },
			{ "Pipeline::getTableMasks\\(\\): invalid tables range", [&] { pipeline.getTableMasks(0, 1); } },
			{ "Pipeline::getTexelMask\\(\\): invalid texel index", [&] { pipeline.getTexelMask(0); } },
			{ "Pipeline::getUniformFlags\\(\\): invalid uniform index", [&] { pipeline.getUniformFlags(0); } },
			{ "Pipeline::setTableMask\\(\\): invalid table index", [&] { pipeline.setTableMask(0, Shader::MaskVertex); } },
			{ "Pipeline::setTableType\\(\\): invalid table index", [&] { pipeline.setTableType(8, Pelk::TableTypeTexture, 1, Shader::MaskVertex); } },
			{ "Traversal::setSamplerMask\\(\\): invalid sampler index", [&] { traversal.setSamplerMasks(0, 16, Shader::MaskRayGen).addSampler(Shader::MaskRayGen); } },
			{ "Traversal::setStorageFlags\\(\\): invalid storage index", [&] { traversal.setStorageFlags(0, Pelk::BindFlagRead); } },
			{ "Traversal::getTableType\\(\\): invalid table index", [&] { traversal.getTableType(0); } },
		};
		for(const Case &c : cases) {
			// All rows share one expectation line, so the trace tells which row failed.
			SCOPED_TRACE(c.message);
			EXPECT_CHECK_DEATH(c.call(), c.message);
		}
	}

	// without the checks an over-capacity call is ignored with the check's text as an Error line
	TEST(Bindings, IgnoredInRelease) {
		// The skip must come before the first bad call, which would end the process in a debug
		// build.
		if(PELK_DEBUG) GTEST_SKIP() << "the debug build stops at the check";
		TestKernel kernel;
		kernel.setSamplers(16);
		Pelk::Blob before, after;
		// The state is saved with the kernel full, before any refused call, to be compared byte by
		// byte below.
		ASSERT_TRUE(kernel.saveState(before));
		NorvaneTest::ErrorLines log;
		// A refused add returns Maxu32, which is not a valid index, and leaves the count alone.
		EXPECT_EQ(kernel.addSampler(), Pelk::Maxu32);
		EXPECT_EQ(kernel.getNumSamplers(), 16u);
		kernel.setUniforms(17, Pelk::BindFlagRead);
		kernel.setTableType(8, Pelk::TableTypeStorage, 4);
		ASSERT_TRUE(kernel.saveState(after));
		// Equal bytes show that none of the three refused calls left a partial change, such as
		// flags written before the count was refused.
		EXPECT_EQ(memcmp(before.getData(), after.getData(), before.getSize()), 0);
		EXPECT_EQ(log.lines, (std::vector<std::string> {
			"Kernel::addSampler(): invalid number of samplers\n",
			"Kernel::setUniforms(): invalid number of uniforms\n",
			"Kernel::setTableType(): invalid table index\n",
		}));

		TestPipeline pipeline;
		NorvaneTest::ErrorLines masks;
		// All 32 texture slots get a stage, so the add that follows has no slot left and reports
		// through setTextureMask.
		pipeline.setTextureMasks(0, 32, Shader::MaskFragment);
		EXPECT_EQ(pipeline.addTexture(Shader::MaskFragment), Pelk::Maxu32);
		// Index 16 is refused, so the attribute count stays 0.
		pipeline.setAttribute(16, Pelk::Pipeline::AttributePosition, Pelk::FormatRGBf32, 0, 0, 12);
		EXPECT_EQ(pipeline.getNumTextures(), 32u);
		EXPECT_EQ(pipeline.getNumAttributes(), 0u);
		EXPECT_EQ(masks.lines, (std::vector<std::string> {
			"Pipeline::setTextureMask(): invalid texture index\n",
			"Pipeline::setAttribute(): invalid attribute index\n",
		}));
	}

} // namespace
