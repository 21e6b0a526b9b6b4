// The command recorder on the scripted driver: viewport and scissor defaults
// and the flip of surface targets with and without multiViewport, indirect
// draws unrolled where the device draws one at a time, mesh draws without
// the extension, barriers refused inside a render pass, and misuse.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCommand.h>
#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKTarget.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <platform/vulkan/PelkVKSurface.h>

#include <NorvaneTest.h>

#include "../../format/SpirvProbe.h"
#include "../../platform/vulkan/FakeVK.h"
#include "VKTestCalls.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::Call;
	using NorvaneTestVK::Calls;

	// a module header: the scripted driver takes any words
	// the smallest module the SPIR-V reader takes: an entry with an empty body
	Array<uint32_t> getModule() {
		return SpirvProbe::Module(8).entry(5).body().array();
	}

	// Turns a literal message into a regular expression that matches it, by putting a backslash
	// before each of ( ) [ ] . * + ?, so "update():" becomes "update\(\):". Other characters pass
	// through as they are. Only the PELK_DEBUG branches call it, hence maybe_unused.
	[[maybe_unused]] std::string pattern(const char *message) {
		std::string ret;
		for(const char *s = message; *s; s++) {
			if(strchr("()[].*+?", *s)) ret += '\\';
			ret += *s;
		}
		return ret;
	}

	// Owns what the tests create. Targets are built from raw pointers to the context and their
	// textures, so release() destroys the targets first and the context last.
	class FakeVKCommand : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				release();
				FakeVK::TearDown();
			}
			// the objects of one opened adapter, its targets ended
			void release() {
				// target() hands out targets already begun, and a test that stops at a failed
				// ASSERT never reaches its own end(), so a target still enabled is ended here
				// before it is destroyed.
				for(auto &t : targets) {
					if(t->isEnabled()) t->end();
				}
				targets.clear();
				pipelines.clear();
				textures.clear();
				context.reset();
			}

			// Writes the features and limits into the scripted device before openAdapter(), so
			// that the adapter is opened with them. A failed ASSERT only returns from this
			// function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
			void open(bool multi_viewport = true, uint32_t max_draw_indirect = 16) {
				FakeICD::Device &device = driver.device(0);
				device.features.multiViewport = multi_viewport;
				device.properties.limits.maxDrawIndirectCount = max_draw_indirect;
				device.properties.limits.maxViewports = 16;
				adapter = openAdapter();
				ASSERT_NE(adapter, nullptr);
				context = std::make_unique<VKContext>(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				ASSERT_TRUE(context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2));
			}

			// a begun texture target of one colour attachment
			VKTarget *target(uint32_t width, uint32_t height) {
				// The fixture keeps ownership and the returned pointer is valid until release().
				// EXPECT is used because ASSERT can't appear in a function that returns a value.
				textures.push_back(std::make_unique<VKTexture>(0));
				EXPECT_TRUE(textures.back()->create2D(FormatRGBAu8n, width, height, Texture::FlagTarget));
				targets.push_back(std::make_unique<VKTarget>(context.get()));
				targets.back()->setColorTexture(textures.back().get());
				EXPECT_TRUE(targets.back()->begin());
				return targets.back().get();
			}

			VKPipeline *pipeline(uint32_t num_targets, bool scissor, uint32_t num_storages = 0) {
				pipelines.push_back(std::make_unique<VKPipeline>(0));
				VKPipeline &p = *pipelines.back();
				p.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, 16);
				p.setColorFormat(FormatRGBAu8n, num_targets).setNumViewports(num_targets);
				p.setScissorTest(scissor);
				for(uint32_t i = 0; i < num_storages; i++) p.addStorage(Shader::MaskFragment, BindFlagFixed);
				EXPECT_TRUE(p.createShaderSPIRV(Shader::TypeVertex, getModule()));
				EXPECT_TRUE(p.createShaderSPIRV(Shader::TypeFragment, getModule()));
				EXPECT_TRUE(p.create());
				return &p;
			}

			VKAdapter *adapter = nullptr;
			std::unique_ptr<VKContext> context;
			std::vector<std::unique_ptr<VKTexture>> textures;
			std::vector<std::unique_ptr<VKPipeline>> pipelines;
			std::vector<std::unique_ptr<VKTarget>> targets;
	};

	// viewports and scissors of first slot, count and rectangle
	std::vector<uint32_t> rect(const Call &call) {
		// Packs one recorded call as { first slot, count, x, y, width, height }. A viewport has
		// its depth range in values[4] and values[5], which is left out here and compared apart.
		std::vector<uint32_t> ret = { call.args[0], call.args[1] };
		ret.insert(ret.end(), call.values.begin(), call.values.begin() + 4);
		return ret;
	}

	TEST_F(FakeVKCommand, ViewportDefaults) {
		for(bool multi : { true, false }) {
			SCOPED_TRACE(multi);
			ASSERT_NO_FATAL_FAILURE(open(multi));
			VKTarget *t = target(1280, 720);
			VKPipeline *one = pipeline(1, true), *same = pipeline(1, true), *four = pipeline(4, true);
			{
				Calls calls(adapter);
				VKCommand command(t);
				command.setPipeline(one);
				EXPECT_EQ(calls.names(), "bindPipeline viewport scissor");
				std::vector<Call> viewports = calls.get("viewport"), scissors = calls.get("scissor");
				// One slot from slot 0, covering the whole 1280x720 target with depth 0 to 1. The
				// scissor default does not take the target's size: it is 65535 in both directions.
				EXPECT_EQ(rect(viewports[0]), std::vector<uint32_t>({ 0, 1, 0, 0, 1280, 720 }));
				EXPECT_EQ(viewports[0].values[4], 0u);
				EXPECT_EQ(viewports[0].values[5], 1u);
				EXPECT_EQ(rect(scissors[0]), std::vector<uint32_t>({ 0, 1, 0, 0, 65535, 65535 }));
				// the same counts: nothing defaulted again
				calls.clear();
				command.setPipeline(same);
				EXPECT_EQ(calls.names(), "bindPipeline");
				// more slots: only the new ones get the defaults
				calls.clear();
				command.setPipeline(four);
				if(multi) {
					// Slot 0 keeps its state from the first pipeline, so slots 1 to 3 are filled
					// by one call each, viewports before scissors: the first viewport call starts
					// at slot 1 and the third scissor call at slot 3.
					EXPECT_EQ(calls.names(), "bindPipeline viewport viewport viewport scissor scissor scissor");
					EXPECT_EQ(calls.get("viewport")[0].args[0], 1u);
					EXPECT_EQ(calls.get("scissor")[2].args[0], 3u);
				} else {
					// Without multiViewport the count is held at 1 although the pipeline asks for
					// 4, so no slot is new.
					EXPECT_EQ(calls.names(), "bindPipeline");
				}
				EXPECT_EQ(command.getNumViewports(), multi ? 4u : 1u);

				// slots above 0 need multiViewport; a list takes one slot without it
				calls.clear();
				command.setViewport(1, Viewport(0.0f, 0.0f, 10.0f, 10.0f));
				const Viewport list[4] = { Viewport(8.0f, 8.0f), Viewport(16.0f, 16.0f), Viewport(4.0f, 4.0f), Viewport(2.0f, 2.0f) };
				command.setViewports(list, 4);
				std::vector<Call> set = calls.get("viewport");
				// With multiViewport both calls are recorded, slot 1 alone and then the list of 4.
				// Without it the call for slot 1 is dropped and the list is cut to one entry, so
				// the list is the last call either way.
				ASSERT_EQ(set.size(), multi ? 2u : 1u);
				EXPECT_EQ(set.back().args[1], multi ? 4u : 1u);
			}
			release();
			VK::close();
		}
	}

	// the flip moves rectangles on surface targets only; heights stay positive
	TEST_F(FakeVKCommand, SurfaceFlip) {
		ASSERT_NO_FATAL_FAILURE(open());
		VKTexture color(0);
		ASSERT_TRUE(color.create2D(FormatRGBAu8n, 800, 600, Texture::FlagTarget));
		VKSurface surface;
		surface.setContext(adapter, context.get());
		surface.setSize(800, 600);
		surface.setColorFormat(FormatRGBAu8n);
		surface.setColorImage(color.getTexture());
		// This target is not in the fixture's list, so release() does not know it. It is destroyed
		// when the test returns, before TearDown() resets the context it uses.
		VKTarget flipped(&surface);
		ASSERT_TRUE(flipped.isFlipped());
		struct Case {
			VKTarget *target;
			// On a height of 600, the flipped viewport with y 0 and height 300 moves to 600 - 0 -
			// 300 = 300. The texture target keeps the given 0 and 500.
			uint32_t viewport_y;
			uint32_t scissor_y;
		};
		const Case cases[] = {
			{ &flipped, 300, 0 },
			{ target(800, 600), 0, 500 },
		};
		VKPipeline *p = pipeline(1, true);
		for(const Case &c : cases) {
			// rectangles need no open pass
			Calls calls(adapter);
			{
				VKCommand command(c.target);
				command.setPipeline(p);
				calls.clear();
				command.setViewport(0, Viewport(0.0f, 0.0f, 800.0f, 300.0f, 0.0f, 1.0f));
				// 600 - 700 clamps to 0
				command.setScissor(0, Scissor(0, 500, 100, 200));
			}
			std::vector<Call> viewports = calls.get("viewport"), scissors = calls.get("scissor");
			ASSERT_EQ(viewports.size(), 1u);
			ASSERT_EQ(scissors.size(), 1u);
			EXPECT_EQ(rect(viewports[0]), std::vector<uint32_t>({ 0, 1, 0, c.viewport_y, 800, 300 }));
			EXPECT_EQ(rect(scissors[0]), std::vector<uint32_t>({ 0, 1, 0, c.scissor_y, 100, 200 }));
			if(c.target->isEnabled()) c.target->end();
		}
	}

	// multi-draw indirect is unrolled where the device draws one record at a time
	TEST_F(FakeVKCommand, IndirectUnrolled) {
		for(uint32_t max : { 1u, 16u }) {
			SCOPED_TRACE(max);
			ASSERT_NO_FATAL_FAILURE(open(true, max));
			VKTarget *t = target(64, 64);
			VKPipeline *p = pipeline(1, false);
			std::vector<Call> arrays, elements;
			{
				Calls calls(adapter);
				VKCommand command(t);
				command.setPipeline(p);
				// The 160 bytes serve as the indirect buffer of both draws: 4 records of 16 bytes
				// take 64 and 3 records of 20 take 60.
				ASSERT_NE(command.getIndirectData(160), nullptr);
				calls.clear();
				command.drawArraysIndirect(4, 16);
				command.drawElementsIndirect(3, 20);
				arrays = calls.get("drawIndirect");
				elements = calls.get("drawIndexedIndirect");
			}
			ASSERT_EQ(arrays.size(), (max == 1) ? 4u : 1u);
			ASSERT_EQ(elements.size(), (max == 1) ? 3u : 1u);
			uint32_t o = arrays[0].args[0];
			for(uint32_t i = 0; i < arrays.size(); i++) {
				// The compared arguments are offset, record count and stride. With a limit of 1
				// the four calls read one record each at o, o + 16, o + 32 and o + 48; with 16 a
				// single call at o reads all four.
				EXPECT_EQ(std::vector<uint32_t>(arrays[i].args, arrays[i].args + 3), std::vector<uint32_t>({ o + i * 16, (max == 1) ? 1u : 4u, 16 }));
			}
			for(uint32_t i = 0; i < elements.size(); i++) {
				// The indexed draw starts at the same offset as the first draw; unrolled, it reads
				// at o, o + 20 and o + 40.
				EXPECT_EQ(std::vector<uint32_t>(elements[i].args, elements[i].args + 3), std::vector<uint32_t>({ o + i * 20, (max == 1) ? 1u : 3u, 20 }));
			}
			release();
			VK::close();
		}
	}

	// without the mesh-shader extension a mesh draw does nothing, not even the pending descriptor writes
	TEST_F(FakeVKCommand, MeshWithoutExtension) {
		ASSERT_NO_FATAL_FAILURE(open());
		ASSERT_FALSE(adapter->hasMeshShaderEXT());
		VKBuffer buffer(0);
		ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 256));
		// Gives the buffer the access that a storage binding asks for, so that binding it needs no
		// barrier while the target's pass is open. BarrierInsidePass leaves this out to get the
		// opposite.
		buffer.setBufferAccess(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
		VKTarget *t = target(64, 64);
		VKPipeline *p = pipeline(1, false, 1);
		Calls calls(adapter);
		{
			VKCommand command(t);
			command.setPipeline(p);
			command.setStorageBuffer(0, &buffer, 0, 0);
			calls.clear();
			uint32_t mask = command.getBindings().getUpdateMask();
			command.drawMesh(2, 1, 1);
			command.drawMeshIndirect(1, 12);
			EXPECT_EQ(calls.names(), "");
			EXPECT_EQ(command.getBindings().getUpdateMask(), mask);
			command.drawArrays(3, 0);
			// This draw flushes the descriptor write that the mesh draws left pending, so the set
			// update and the set bind come right before it.
			EXPECT_EQ(calls.names(), "updateSets bindSets draw");
		}
		t->end();
	}

	// a barrier would fall inside the open render pass: the debug build stops,
	// others log one line per recorder and leave it out
	using FakeVKCommandDeathTest = FakeVKCommand;

	TEST_F(FakeVKCommandDeathTest, BarrierInsidePass) {
		ASSERT_NO_FATAL_FAILURE(open());
		// Neither buffer gets an access set by hand, so the first storage use of each calls for a
		// barrier.
		VKBuffer first(0), second(0);
		ASSERT_TRUE(first.create(Buffer::FlagStorage, 256));
		ASSERT_TRUE(second.create(Buffer::FlagStorage, 256));
		VKTarget *t = target(64, 64);
		VKPipeline *p = pipeline(1, false, 1);
		VKCommand command(t);
		command.setPipeline(p);
		command.setStorageBuffer(0, &first, 0, 0);
#if PELK_DEBUG
		EXPECT_CHECK_DEATH(command.drawArrays(3, 0), pattern("VKCommand::update(): barrier inside render pass"));
		// flushed before the target begins, the same binding is fine
		t->end();
		// With the pass closed, update() can record the barrier, and the draw in the new pass then
		// needs none.
		command.update();
		ASSERT_TRUE(t->begin());
		command.drawArrays(3, 0);
#else
		Calls calls(adapter);
		LogLines log;
		command.drawArrays(3, 0);
		// The second buffer needs a barrier of its own, so this draw meets the same refusal. The
		// log still has one line, and both draws are recorded without a barrier.
		command.setStorageBuffer(0, &second, 0, 0);
		command.drawArrays(3, 0);
		EXPECT_EQ(log.text(), "VKCommand::update(): barrier inside render pass\n");
		EXPECT_EQ(calls.count("barrier"), 0u);
		EXPECT_EQ(calls.count("draw"), 2u);
#endif
		t->end();
	}

	TEST_F(FakeVKCommandDeathTest, ProgrammingErrors) {
		ASSERT_NO_FATAL_FAILURE(open());
		VKBuffer vertex(0), storage(0);
		ASSERT_TRUE(vertex.create(Buffer::FlagVertex, 256));
		ASSERT_TRUE(storage.create(Buffer::FlagStorage, 256));
		VKTarget *t = target(64, 64);
		// The table below relies on this shape: one vertex buffer and one viewport make index 1
		// invalid, the scissor test is off, and with no storage slots even storage index 0 is out
		// of range.
		VKPipeline *p = pipeline(1, false);
		struct Case {
			const char *name;
			bool pipeline;
			void (*run)(VKCommand &command, VKBuffer *vertex, VKBuffer *storage);
			const char *message;
		};
		const Case cases[] = {
			{ "viewport without pipeline", false, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.setViewport(0, Viewport()); }, "VKCommand::setViewport(): pipeline is null" },
			{ "binding without pipeline", false, [](VKCommand &c, VKBuffer *, VKBuffer *s) { c.setStorageBuffer(0, s, 0, 0); }, "VKCommand::setStorageBuffer(): pipeline is null" },
			{ "draw without pipeline", false, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.drawArrays(3, 0); }, "VKCommand::drawArrays(): pipeline is null" },
			{ "scissor without its test", true, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.setScissor(0, Scissor()); }, "VKCommand::setScissor(): scissor test is not enabled" },
			{ "viewport beyond the count", true, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.setViewport(1, Viewport()); }, "VKCommand::setViewport(): invalid viewport index" },
			{ "vertex buffer beyond the count", true, [](VKCommand &c, VKBuffer *v, VKBuffer *) { c.setVertexBuffer(1, v, 0); }, "VKCommand::setVertexBuffer(): invalid buffer index" },
			{ "vertex buffer without its flag", true, [](VKCommand &c, VKBuffer *, VKBuffer *s) { c.setVertexBuffer(0, s, 0); }, "VKCommand::setVertexBuffer(): invalid buffer" },
			{ "offset of an empty vertex slot", true, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.setVertexOffset(0, 16, true); }, "VKCommand::setVertexOffset(): buffer is null" },
			{ "unknown index format", true, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.getIndexData(FormatRu8, 16); }, "VKCommand::getIndexData(): unknown buffer format" },
			{ "indirect draw without buffer", true, [](VKCommand &c, VKBuffer *, VKBuffer *) { c.drawElementsIndirect(2, 20); }, "VKCommand::drawElementsIndirect(): indirect buffer is null" },
			{ "binding beyond the pipeline", true, [](VKCommand &c, VKBuffer *, VKBuffer *s) { c.setStorageBuffer(0, s, 0, 0); }, "VKCommand::setStorageBuffer(): invalid storage index" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			// Each case gets a fresh recorder, so that nothing set or already logged by one case
			// hides the next.
			VKCommand command(t);
			if(c.pipeline) command.setPipeline(p);
#if PELK_DEBUG
			EXPECT_CHECK_DEATH(c.run(command, &vertex, &storage), pattern(c.message));
#else
			Calls calls(adapter);
			LogLines log;
			c.run(command, &vertex, &storage);
			EXPECT_EQ(log.text(), std::string(c.message) + "\n");
			EXPECT_EQ(calls.names(), "");
#endif
		}
		t->end();
	}

} // namespace
