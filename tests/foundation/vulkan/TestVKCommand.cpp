// The command recorder on lavapipe, drawing into a 64x64 texture target:
// quads from ring vertex data and an index buffer bound at a byte offset
// (the offset becomes a first-index bias, or moves the binding of indexed
// records), direct, indirect and count draws, and mesh draws where the
// driver has them, each against the pixels the CPU expects. Stage code comes
// from glslang.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCommand.h>
#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKSampler.h>
#include <foundation/vulkan/PelkVKShader.h>
#include <foundation/vulkan/PelkVKTarget.h>
#include <foundation/vulkan/PelkVKTexture.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestCalls.h"
#include "VKTestDraw.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif

#if NORVANE_TEST_SPIRV_GLSLANG

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::Call;
	using NorvaneTestVK::Calls;

	// Side of the square target in pixels. The vertex shader below has the same 64 written into
	// its text, so both must change together.
	constexpr uint32_t Size = 64;

	// Packs a colour as it lies in an RGBA8 pixel read as a little-endian word, red in the low
	// byte and alpha full. rgba(255, 128, 0) is 0xff0080ff. The same value serves as vertex colour
	// and as expected pixel.
	constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16) | (255u << 24); }

	// In pixels, with x1 and y1 just outside the rectangle: 8 to 40 covers the 32 columns 8 to 39.
	struct Rect {
		uint32_t x0, y0, x1, y1;
	};

	// 16 bytes without padding. makePipeline() describes this layout with a colour offset of 12
	// and a stride of sizeof(Vertex), so a new or moved field has to be changed there too.
	struct Vertex {
		float x, y, z;
		uint32_t color;
	};

	// the four corners of a rectangle in pixels, drawn as 0 1 2 2 1 3
	void addCorners(std::vector<Vertex> &vertices, const Rect &r, uint32_t color) {
		float x0 = (float)r.x0, y0 = (float)r.y0, x1 = (float)r.x1, y1 = (float)r.y1;
		// The order is upper left, upper right, lower left, lower right, which the index pattern
		// depends on. The depth of 0.5 lies inside the 0 to 1 clip range, so nothing is clipped.
		vertices.insert(vertices.end(), { { x0, y0, 0.5f, color }, { x1, y0, 0.5f, color }, { x0, y1, 0.5f, color }, { x1, y1, 0.5f, color } });
	}
	// The form for draws without indices. Each quad takes six vertices, so quad i starts at vertex
	// 6 * i, and the tests use that as the first vertex of their draws.
	void addQuad(std::vector<Vertex> &vertices, const Rect &r, uint32_t color) {
		std::vector<Vertex> corners;
		addCorners(corners, r, color);
		for(uint32_t i : { 0, 1, 2, 2, 1, 3 }) vertices.push_back(corners[i]);
	}

	// Turns pixels into clip space: x = 8 gives 8 * 2 / 64 - 1 = -0.75. Edges at whole pixels lie
	// between pixel centres, which is why the results can be compared exactly. The colour is flat,
	// so no interpolation rounds it.
	const char *vertex_src =
		"#version 450\n"
		"layout(location = 0) in vec3 position;\n"
		"layout(location = 1) in vec4 color;\n"
		"layout(location = 0) flat out vec4 out_color;\n"
		"void main() { gl_Position = vec4(position.xy * (2.0 / 64.0) - 1.0, position.z, 1.0); out_color = color; }\n";
	const char *fragment_src =
		"#version 450\n"
		"layout(location = 0) flat in vec4 in_color;\n"
		"layout(location = 0) out vec4 frag_color;\n"
		"void main() { frag_color = in_color; }\n";

	// Holds the 64x64 texture the tests draw into and a pipeline without blending or depth. A test
	// records into a target over the texture, calls pixels() to run the frame and read it back,
	// and compares with expected().
	class VKCommandTest : public NorvaneTestVK::VKTest {
		protected:
			void SetUp() override {
				NorvaneTestVK::VKTest::SetUp();
				// A skip or a failed ASSERT in the base only leaves the base function, so it has
				// to be asked for here before the adapter and context are used.
				if(IsSkipped() || HasFatalFailure()) return;
				NorvaneTestVK::keepDriverLoaded(NorvaneTestVK::getDriverFile());
				color_texture = std::make_unique<VKTexture>(0);
				graphics_pipeline = std::make_unique<VKPipeline>(0);
				ASSERT_TRUE(color_texture->create2D(FormatRGBAu8n, Size, Size, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource)));
				// An ASSERT inside a helper returns from the helper alone; this wrapper makes its
				// failure stop the caller as well.
				ASSERT_NO_FATAL_FAILURE(makePipeline(*graphics_pipeline));
			}
			// positions and colours of Vertex into one RGBA8 target
			void makePipeline(VKPipeline &pipeline, const char *fragment = fragment_src) {
				pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, sizeof(Vertex));
				pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, 12, sizeof(Vertex));
				pipeline.setColorFormat(FormatRGBAu8n);
				// Both stages share the one vertex shader; only the fragment source changes
				// between the tests. What a test needs beyond this, such as blending, depth or
				// bindings, it sets on the pipeline before calling.
				for(auto stage : { std::make_pair(Shader::TypeVertex, vertex_src), std::make_pair(Shader::TypeFragment, fragment) }) {
					std::string error;
					std::vector<uint32_t> words = SpirvGlslang::compile(stage.first, stage.second, &error, true);
					ASSERT_FALSE(words.empty()) << error;
					Array<uint32_t> code;
					code.append(words.data(), (uint32_t)words.size());
					ASSERT_TRUE(pipeline.createShaderSPIRV(stage.first, code));
				}
				ASSERT_TRUE(pipeline.create());
			}
			void TearDown() override {
				// After a skipped or failed SetUp() either may be missing. The texture is made
				// before the pipeline, so a pipeline here means there is a texture as well.
				if(context && graphics_pipeline) {
					graphics_pipeline->clear(context);
					color_texture->clear(context);
					// The clears above go through the context, so the frame is finished before the
					// objects and then the base fixture are torn down.
					context->finish(true, true);
				}
				graphics_pipeline.reset();
				color_texture.reset();
				NorvaneTestVK::VKTest::TearDown();
			}

			// the target's pixels after the frame ran
			std::vector<uint32_t> pixels() {
				// EXPECT instead of ASSERT because the function returns a value, which ASSERT
				// doesn't allow. Finishing comes first, as the draws are merely recorded until
				// then; the target must have ended by now.
				EXPECT_TRUE(context->finish(true, false));
				// Qualified because the constant Size of this file hides the class of that name.
				Image image(Image::Type2D, FormatRGBAu8n, Pelk::Size(Size, Size, 1));
				EXPECT_TRUE(color_texture->get(context, Slice(), image, Slice()));
				const uint32_t *data = reinterpret_cast<const uint32_t*>(image.getData());
				// Copied out of the image, which owns the data and goes at the end of the
				// function.
				return std::vector<uint32_t>(data, data + Size * Size);
			}
			// pixel centres inside the rectangles take their colours, the rest stay clear
			static std::vector<uint32_t> expected(const std::vector<std::pair<Rect, uint32_t>> &quads) {
				// The background is 0 in all four channels, matching the transparent black the
				// targets are cleared with. Where rectangles overlap, the later one wins, as it
				// does in drawing order.
				std::vector<uint32_t> ret(Size * Size, 0u);
				for(const auto &quad : quads) {
					for(uint32_t y = quad.first.y0; y < quad.first.y1; y++) {
						for(uint32_t x = quad.first.x0; x < quad.first.x1; x++) ret[y * Size + x] = quad.second;
					}
				}
				return ret;
			}

			std::unique_ptr<VKTexture> color_texture;
			std::unique_ptr<VKPipeline> graphics_pipeline;
	};

	// ring vertex data, an index buffer bound 64 bytes in: drawElements(6, 3, 0) starts at index 35
	TEST_F(VKCommandTest, IndexBias) {
		std::vector<Vertex> vertices;
		addCorners(vertices, { 8, 12, 40, 30 }, rgba(255, 128, 0));
		// The bound offset of 64 bytes skips 32 two-byte indices and the draw skips 3 more, so the
		// quad sits at 35 and the array ends at 41. The rest are zeros: a wrong start would pull
		// them in and change the picture.
		std::vector<uint16_t> indices(41, 0);
		const uint16_t quad[6] = { 0, 1, 2, 2, 1, 3 };
		memcpy(indices.data() + 35, quad, sizeof(quad));
		VKBuffer index_buffer(0);
		ASSERT_TRUE(index_buffer.create(context, Buffer::FlagIndex, indices.data(), indices.size() * 2));
		// Done before the target begins, so that no barrier for the index buffer is needed inside
		// the render pass.
		index_buffer.setBufferAccess(context, VK_ACCESS_INDEX_READ_BIT);

		VKTarget target(context);
		target.setColorTexture(color_texture.get(), Target::OpClearStore);
		target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
		ASSERT_TRUE(target.begin());
		LogLines log;
		{
			// Records the driver calls made while it is alive. It is opened before the recorder so
			// that the viewport set along with the first pipeline is seen too.
			Calls calls(adapter);
			VKCommand command(&target);
			command.setPipeline(graphics_pipeline.get());
			std::vector<Call> viewports = calls.get("viewport");
			ASSERT_EQ(viewports.size(), 1u);
			// The viewport covers the whole target, with a depth range of 0 to 1.
			EXPECT_EQ(viewports[0].values, std::vector<uint32_t>({ 0, 0, Size, Size, 0, 1 }));
			command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command.setIndexBuffer(FormatRu16, &index_buffer, 64);
			command.drawElements(6, 3, 0);
			std::vector<Call> draws = calls.get("drawIndexed");
			ASSERT_EQ(draws.size(), 1u);
			// Index count, instance count, first index, vertex offset and first instance. 64 / 2 +
			// 3 gives 35. The ring position of the vertex data must not show up in the vertex
			// offset, which stays 0.
			EXPECT_EQ(std::vector<uint32_t>(draws[0].args, draws[0].args + 5), std::vector<uint32_t>({ 6, 1, 35, 0, 0 }));
			// The shift is in bytes and relative, the answer is in indices: (64 + 8) / 2 = 36.
			command.setIndexOffset(8, true);
			EXPECT_EQ(command.getIndexOffset(), 36u);
		}
		target.end();
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(pixels(), expected({ { { 8, 12, 40, 30 }, rgba(255, 128, 0) } }));
		// Cleared only after pixels() has run the frame that reads the buffer.
		index_buffer.clear(context);
	}

	// a record's first index counts from the bound offset: before an indexed indirect
	// draw the index data is bound at its start plus the shift, and a direct draw
	// binds it at its start again with the shift in its first index
	TEST_F(VKCommandTest, IndirectIndexBinding) {
		std::vector<Vertex> vertices;
		addCorners(vertices, { 8, 12, 40, 30 }, rgba(255, 128, 0));
		// zero indices: every draw is empty
		const std::vector<uint16_t> indices(64, 0);
		// Four-byte indices this time, to see that the shift is divided by the size of the current
		// format.
		const std::vector<uint32_t> ring_indices(16, 0);
		VKBuffer index_buffer(0), count_buffer(0);
		ASSERT_TRUE(index_buffer.create(context, Buffer::FlagIndex, indices.data(), indices.size() * 2));
		index_buffer.setBufferAccess(context, VK_ACCESS_INDEX_READ_BIT);
		const uint32_t counts[1] = { 1 };
		ASSERT_TRUE(count_buffer.create(context, Buffer::FlagIndirect, counts, sizeof(counts)));
		count_buffer.setBufferAccess(context, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
		// Decides between the count form and the plain indirect form in the middle of the test.
		// Both are noted under the same word below, so the expected order is the same on either
		// driver.
		bool count = adapter->hasDrawIndirectCount();

		VKTarget target(context);
		target.setColorTexture(color_texture.get(), Target::OpClearStore);
		target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
		ASSERT_TRUE(target.begin());
		LogLines log;
		std::vector<std::string> seen;
		uint32_t ring_offset = 0;
		{
			Calls calls(adapter);
			VKCommand command(&target);
			command.setPipeline(graphics_pipeline.get());
			command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			// Six indices, one instance, first index 0. With the first index at 0, the place where
			// a record reads depends on the binding alone.
			const VkDrawIndexedIndirectCommand record = { 6, 1, 0, 0, 0 };
			command.setIndirectData(&record, sizeof(record));
			command.setIndexBuffer(FormatRu16, &index_buffer, 16);
			command.drawElementsIndirect(1, sizeof(record));
			// Relative: 16 + 8 makes 24 bytes. The next indexed indirect draw has to bind again,
			// at 24.
			command.setIndexOffset(8, true);
			command.drawElementsIndirect(1, sizeof(record));
			// The index data returns to its start and the 24 bytes become a first index of 12. The
			// draw after it differs only in its own first index, 13, and needs no new binding.
			command.drawElements(6, 0, 0);
			command.drawElements(6, 1, 0);
			// Absolute this time: the offset becomes 4 whatever it was before, so the binding
			// moves to 4 and not to 28.
			command.setIndexOffset(4, false);
			if(count) command.drawElementsIndirect(&count_buffer, 0, 1, sizeof(record));
			else command.drawElementsIndirect(1, sizeof(record));
			// ring data after the vertex and record uploads, its shift relative to its start
			command.setIndexData(FormatRu32, ring_indices.data(), ring_indices.size() * 4);
			command.setIndexOffset(8, true);
			command.drawElementsIndirect(1, sizeof(record));
			command.drawElements(6, 0, 0);
			// the sixth binding is the ring data's at its start
			std::vector<Call> binds = calls.get("bindIndexBuffer");
			// The ring position depends on what was uploaded earlier, so it is taken from the call
			// itself. The guard keeps a missing binding from reading past the end; the comparison
			// of the order then fails instead.
			if(binds.size() >= 6) ring_offset = binds[5].args[0];
			// Reduces the calls to short words: a binding with its byte offset, a direct draw with
			// its first index, and an indirect draw of either form. Other calls are passed over,
			// so they can't disturb the order.
			for(const Call &call : calls.calls) {
				if(call.name == "bindIndexBuffer") seen.push_back("bind " + std::to_string(call.args[0]));
				else if(call.name == "drawIndexed") seen.push_back("direct " + std::to_string(call.args[2]));
				else if(call.name == "drawIndexedIndirect" || call.name == "drawIndexedIndirectCount") seen.push_back("records");
			}
		}
		target.end();
		EXPECT_EQ(log.text(), "");
		// The ring already holds the vertices and a record, so the index data can't be at 0. At 0
		// the order below could not tell a shift relative to the data from one relative to the
		// ring.
		EXPECT_NE(ring_offset, 0u);
		auto ring = [&](uint32_t offset) { return "bind " + std::to_string(ring_offset + offset); };
		// In the last row the data is bound at its start, then 8 bytes further for the record,
		// then at its start again, where 8 bytes of four-byte indices make a first index of 2.
		const std::vector<std::string> order = {
			"bind 0", "bind 16", "records", "bind 24", "records", "bind 0", "direct 12", "direct 13", "bind 4", "records",
			ring(0), ring(8), "records", ring(0), "direct 2",
		};
		EXPECT_EQ(seen, order);
		// read back before the target goes: its pass is in the frame's commands
		EXPECT_EQ(pixels(), expected({}));
		index_buffer.clear(context);
		count_buffer.clear(context);
	}

	// the blend colour is dynamic state: a constant-factor pipeline scales the quad's colour by it
	TEST_F(VKCommandTest, BlendColor) {
		VKPipeline blend(0);
		// The source is multiplied by the constant colour and the destination by zero, so the
		// result is the quad's own colour scaled, whatever was in the target.
		blend.setBlend(Pipeline::BlendOpAdd, Pipeline::BlendFuncFactorColor, Pipeline::BlendFuncZero);
		ASSERT_NO_FATAL_FAILURE(makePipeline(blend));
		std::vector<Vertex> vertices;
		addQuad(vertices, { 4, 4, 28, 60 }, rgba(255, 128, 0));
		addQuad(vertices, { 36, 4, 60, 60 }, rgba(255, 128, 0));
		VKTarget target(context);
		target.setColorTexture(color_texture.get(), Target::OpClearStore);
		target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
		ASSERT_TRUE(target.begin());
		{
			VKCommand command(&target);
			command.setPipeline(&blend);
			// Red becomes 255 * 0.25 = 63.75, stored as 64. Green is multiplied by 1 and stays
			// 128.
			command.setBlendColor(0.25f, 1.0f, 1.0f, 1.0f);
			command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command.drawArrays(6, 0);
			// the plain pipeline draws the second quad as it is
			command.setPipeline(graphics_pipeline.get());
			command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			// Starts at vertex 6, the second quad. Its colour has to come out unscaled, which
			// shows that the blend colour has no effect on a pipeline without blending.
			command.drawArrays(6, 6);
		}
		target.end();
		EXPECT_EQ(pixels(), expected({ { { 4, 4, 28, 60 }, rgba(64, 128, 0) }, { { 36, 4, 60, 60 }, rgba(255, 128, 0) } }));
		blend.clear(context);
	}

	// Declares a uniform block in set 0. RefusedDraws never binds a buffer to it, which is the
	// very thing its slot checks have to notice.
	const char *uniform_fragment_src =
		"#version 450\n"
		"layout(location = 0) flat in vec4 in_color;\n"
		"layout(std140, set = 0, binding = 0) uniform Tint { vec4 tint; };\n"
		"layout(location = 0) out vec4 frag_color;\n"
		"void main() { frag_color = in_color * tint; }\n";

	// draws the driver must not see: outside the target's begin and end, with a
	// pipeline of other formats or samples than the target's, a declared slot
	// unbound, a recorder past its frame. Each is refused with one line, reaches
	// no driver call, and the target keeps its clear colour.
	TEST_F(VKCommandTest, RefusedDraws) {
		// Each of these differs from the plain pipeline in one point, a depth format, four samples
		// or a uniform slot, so every refusal has a single possible cause.
		VKPipeline depth(0), multisample(0), tinted(0);
		depth.setDepthFormat(FormatDf32);
		ASSERT_NO_FATAL_FAILURE(makePipeline(depth));
		multisample.setMultisample(4);
		ASSERT_NO_FATAL_FAILURE(makePipeline(multisample));
		tinted.addUniform(Shader::MaskFragment);
		ASSERT_NO_FATAL_FAILURE(makePipeline(tinted, uniform_fragment_src));
		VKTexture float_texture(0);
		ASSERT_TRUE(float_texture.create2D(FormatRGBAf32, Size, Size, Texture::FlagTarget));
		std::vector<Vertex> vertices;
		// White over the entire target: a draw that got through would change every pixel.
		addQuad(vertices, { 0, 0, 64, 64 }, rgba(255, 255, 255));
		// Where the draw happens: in the open target, before begin(), after end(), or after the
		// context finished the frame the recorder was made in.
		enum When { Inside, Before, After, PastFinish };
		struct Case {
			When when;
			VKPipeline *pipeline;
			VKTexture *texture;
			std::function<void(VKCommand&)> draw;
			const char *message;
		};
		auto arrays = [](VKCommand &c) { c.drawArrays(6, 0); };
		// One row for each reason, and some of them again through another entry point, because the
		// message has to name the method that was called.
		const Case cases[] = {
			// the first case clears the texture the ones that never begin look at
			{ Inside, &depth, color_texture.get(), arrays, "VKCommand::drawArrays(): pipeline depth format differs from the target's\n" },
			{ Before, graphics_pipeline.get(), color_texture.get(), arrays, "VKCommand::drawArrays(): target is not enabled\n" },
			{ After, graphics_pipeline.get(), color_texture.get(), [](VKCommand &c) { c.drawArraysInstanced(6, 0, 2, 0); }, "VKCommand::drawArraysInstanced(): target is not enabled\n" },
			{ Inside, &multisample, color_texture.get(), arrays, "VKCommand::drawArrays(): pipeline multisample differs from the target's\n" },
			{ Inside, graphics_pipeline.get(), &float_texture, arrays, "VKCommand::drawArrays(): pipeline color formats differ from the target's\n" },
			{ Inside, &tinted, color_texture.get(), arrays, "VKCommand::drawArrays(): uniform slot 0 is not bound\n" },
			{ Inside, &tinted, color_texture.get(), [](VKCommand &c) { const uint32_t record[4] = { 6, 1, 0, 0 }; c.setIndirectData(record, sizeof(record)); c.drawArraysIndirect(1, 16); }, "VKCommand::drawArraysIndirect(): uniform slot 0 is not bound\n" },
			{ PastFinish, graphics_pipeline.get(), color_texture.get(), arrays, "VKCommand::drawArrays(): recorder is past its frame\n" },
			{ PastFinish, graphics_pipeline.get(), color_texture.get(), [](VKCommand &c) { c.setBlendColor(Color(1.0f, 1.0f, 1.0f, 1.0f)); }, "VKCommand::setBlendColor(): recorder is past its frame\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			VKTarget target(context);
			target.setColorTexture(c.texture, Target::OpClearStore);
			target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
			// The Before case never opens its target, so its clear doesn't run either and the
			// texture keeps what an earlier case left.
			if(c.when != Before) {
				ASSERT_TRUE(target.begin());
			}
			LogLines log;
			{
				VKCommand command(&target);
				command.setPipeline(c.pipeline);
				command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
				// The recorder is made and set up while the target is still open; it is ended
				// under it afterwards. This way the state has to be checked at the draw and not
				// when the recorder is made.
				if(c.when == After) target.end();
				if(c.when == PastFinish) {
					target.end();
					ASSERT_TRUE(context->finish(true, false));
				}
				// Opened right before the draw, so that the pipeline binding and the vertex upload
				// above don't count. An empty list means the refused call sent nothing at all to
				// the driver.
				Calls calls(adapter);
				c.draw(command);
				EXPECT_EQ(calls.names(), "");
			}
			// After and PastFinish have ended their target already and Before never began it.
			if(c.when == Inside) target.end();
			EXPECT_EQ(log.text(), c.message);
			// pixels() finishes the frame by itself. The case that draws into the float texture
			// leaves the shared one alone, so its frame is just finished.
			if(c.texture == color_texture.get()) EXPECT_EQ(pixels(), expected({})) << c.message;
			else ASSERT_TRUE(context->finish(true, false));
		}
		// a recorder made without a target: no graphics pipeline outside a render pass, no draw
		{
			LogLines log;
			{
				// Made from the context, so there is no target to compare with. Setting the
				// pipeline is silent, and the draw is what logs the one line.
				VKCommand command(context);
				Calls calls(adapter);
				command.setPipeline(graphics_pipeline.get());
				command.drawArrays(6, 0);
				EXPECT_EQ(calls.names(), "");
			}
			EXPECT_EQ(log.text(), "VKCommand::drawArrays(): target is not enabled\n");
			ASSERT_TRUE(context->finish(true, false));
		}
		// The frames that saw these pipelines have all been finished by the cases above.
		for(VKPipeline *p : { &depth, &multisample, &tinted }) p->clear(context);
		float_texture.clear(context);
	}

	// a depth texture attached read-only to the open target is sampled in
	// its attachment layout: no barrier inside the pass (the validation layer checks the layout)
	TEST_F(VKCommandTest, ReadOnlyDepth) {
		// Red comes from the depth texture at the pixel itself and the other channels from the
		// vertex colour, so one pixel shows both that the read worked and that the quad was drawn.
		const char *sample_src =
			"#version 450\n"
			"layout(set = 0, binding = 0) uniform texture2D depth;\n"
			"layout(set = 1, binding = 0) uniform sampler nearest;\n"
			"layout(location = 0) flat in vec4 in_color;\n"
			"layout(location = 0) out vec4 frag_color;\n"
			"void main() { frag_color = vec4(texelFetch(sampler2D(depth, nearest), ivec2(gl_FragCoord.xy), 0).x, in_color.yzw); }\n";
		VKPipeline sample(0);
		sample.addTexture(Shader::MaskFragment);
		sample.addSampler(Shader::MaskFragment);
		// Read-only depth in the pipeline goes with the read-only attachment; a pipeline that
		// writes depth could not use the layout expected below.
		sample.setDepthFormat(FormatDf32).setDepthMask(Pipeline::DepthMaskRead);
		ASSERT_NO_FATAL_FAILURE(makePipeline(sample, sample_src));
		VKTexture depth(0);
		ASSERT_TRUE(depth.create2D(FormatDf32, Size, Size, Texture::FlagTarget));
		const float value = 0.25f;
		// Filled before the pass, since within it the texture is only read.
		ASSERT_TRUE(depth.clear(context, depth.getRegion(0), depth.getSlice(), &value));
		VKSampler sampler(0);
		sampler.setFilter(Sampler::FilterPoint);
		ASSERT_TRUE(sampler.create());
		std::vector<Vertex> vertices;
		// Red is 0 here, so the 64 in the result can only come from the depth value: 0.25 * 255 =
		// 63.75.
		addQuad(vertices, { 8, 8, 56, 56 }, rgba(0, 128, 0));

		VKTarget target(context);
		target.setColorTexture(color_texture.get(), Target::OpClearStore);
		// Loaded without storing or clearing, so the 0.25 survives into the pass, and begin() can
		// choose the read-only layout checked below.
		target.setDepthTexture(&depth, Target::OpLoad);
		target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
		ASSERT_TRUE(target.begin());
		ASSERT_EQ(depth.getTextureLayout(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
		LogLines log;
		{
			Calls calls(adapter);
			VKCommand command(&target);
			command.setPipeline(&sample);
			command.setTexture(0, &depth);
			command.setSampler(0, &sampler);
			// The texture is already in a layout that allows sampling, so binding it queues no
			// transition. One in an open pass would not be allowed here.
			EXPECT_EQ(command.getBindings().getNumImageBarriers(), 0u);
			command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command.drawArrays(6, 0);
			EXPECT_EQ(calls.count("barrier"), 0u);
		}
		target.end();
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(pixels(), expected({ { { 8, 8, 56, 56 }, rgba(64, 128, 0) } }));
		sample.clear(context);
		depth.clear(context);
	}

	// direct, instanced, indirect and count draws of one vertex buffer
	TEST_F(VKCommandTest, Draws) {
		// The rectangles don't overlap and each has its own colour, so a draw that is missing, or
		// that starts at the wrong vertex, changes the picture.
		const std::vector<std::pair<Rect, uint32_t>> quads = {
			{ { 2, 2, 20, 20 }, rgba(255, 0, 0) },
			{ { 24, 2, 40, 20 }, rgba(0, 255, 0) },
			{ { 44, 2, 62, 20 }, rgba(0, 0, 255) },
			{ { 2, 30, 30, 60 }, rgba(255, 255, 0) },
			{ { 34, 30, 62, 60 }, rgba(0, 255, 255) },
		};
		std::vector<Vertex> vertices;
		for(const auto &quad : quads) addQuad(vertices, quad.first, quad.second);
		VKBuffer vertex_buffer(0), count_buffer(0);
		// One buffer holds all five quads, so quad i starts at vertex 6 * i: 0, 6, 12, 18 and 24.
		ASSERT_TRUE(vertex_buffer.create(context, Buffer::FlagVertex, vertices.data(), vertices.size() * sizeof(Vertex)));
		vertex_buffer.setBufferAccess(context, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT);
		bool count = adapter->hasDrawIndirectCount();
		// a count of 1 draws the first of the two records
		const uint32_t counts[1] = { 1 };
		ASSERT_TRUE(count_buffer.create(context, Buffer::FlagIndirect, counts, sizeof(counts)));
		count_buffer.setBufferAccess(context, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);

		VKTarget target(context);
		target.setColorTexture(color_texture.get(), Target::OpClearStore);
		target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
		ASSERT_TRUE(target.begin());
		LogLines log;
		{
			VKCommand command(&target);
			command.setPipeline(graphics_pipeline.get());
			command.setVertexBuffer(0, &vertex_buffer, 0);
			command.drawArrays(6, 0);
			// Six vertices from the 6th on, one instance: the second quad.
			command.drawArraysInstanced(6, 6, 1, 0);
			// Vertex count, instance count, first vertex, first instance. The first two records
			// draw the third and fourth quad, the next one the fifth.
			const VkDrawIndirectCommand records[4] = { { 6, 1, 12, 0 }, { 6, 1, 18, 0 }, { 6, 1, 24, 0 }, { 6, 1, 0, 0 } };
			command.setIndirectData(records, sizeof(records));
			command.drawArraysIndirect(2, sizeof(VkDrawIndirectCommand));
			if(count) {
				// Skips the two records already drawn, 2 * 16 = 32 bytes relative to the start of
				// the record data. Of the two records allowed from there, the count in the buffer
				// lets one through.
				command.setIndirectOffset(2 * sizeof(VkDrawIndirectCommand), true);
				command.drawArraysIndirect(&count_buffer, 0, 2, sizeof(VkDrawIndirectCommand));
			}
		}
		target.end();
		EXPECT_EQ(log.text(), "");
		// Without count draws the fifth quad is never drawn, so it is left out of the expected
		// picture.
		std::vector<std::pair<Rect, uint32_t>> drawn(quads.begin(), quads.begin() + (count ? 5 : 4));
		EXPECT_EQ(pixels(), expected(drawn));
		vertex_buffer.clear(context);
		count_buffer.clear(context);
	}

	// mesh draws on drivers with the extension (the backports pass): direct,
	// indirect and count forms against the quads of the mesh fixture
	TEST_F(VKCommandTest, MeshDraws) {
		if(!VKShader::check(0, Shader::TypeMesh) || !adapter->hasMeshShaderEXT()) {
			// without the extension the mesh draws record nothing at all
			VKTarget target(context);
			target.setColorTexture(color_texture.get(), Target::OpClearStore);
			ASSERT_TRUE(target.begin());
			{
				VKCommand command(&target);
				command.setPipeline(graphics_pipeline.get());
				Calls calls(adapter);
				command.drawMesh(2, 1, 1);
				command.drawMeshIndirect(1, 12);
				EXPECT_EQ(calls.names(), "");
			}
			target.end();
			ASSERT_TRUE(context->finish(true, false));
			// The skip comes last, after the calls without the extension have been checked, so
			// this half of the test also runs on drivers that lack mesh stages.
			GTEST_SKIP() << "no mesh stages";
		}
		VKPipeline mesh(0);
		// No vertex attributes: the mesh stage makes its own vertices, so makePipeline() can't be
		// used here.
		mesh.setColorFormat(FormatRGBAu8n);
		for(auto stage : { std::make_pair(Shader::TypeMesh, std::string("quads.mesh")), std::make_pair(Shader::TypeFragment, std::string()) }) {
			// An empty name stands for the shared fragment source. The mesh source is read from
			// the test tree.
			std::string src = (stage.second.empty()) ? std::string(fragment_src) : NorvaneTest::readFileText(NorvaneTest::sourcePath(("tests/foundation/vulkan/shaders/" + stage.second).c_str()));
			std::string error;
			std::vector<uint32_t> words = SpirvGlslang::compile(stage.first, src, &error, stage.first != Shader::TypeMesh);
			ASSERT_FALSE(words.empty()) << error;
			// SPIR-V 1.4 for the Vulkan 1.1 instance
			if(stage.first == Shader::TypeMesh) words[1] = 0x00010400;
			Array<uint32_t> code;
			code.append(words.data(), (uint32_t)words.size());
			ASSERT_TRUE(mesh.createShaderSPIRV(stage.first, code));
		}
		ASSERT_TRUE(mesh.create());
		const uint32_t counts[1] = { 1 };
		VKBuffer count_buffer(0);
		ASSERT_TRUE(count_buffer.create(context, Buffer::FlagIndirect, counts, sizeof(counts)));
		count_buffer.setBufferAccess(context, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
		// quad i covers x 4 + 20 i to 20 + 20 i, y 8 to 56
		auto quads = [](uint32_t num) {
			std::vector<std::pair<Rect, uint32_t>> ret;
			// The second quad, i = 1, covers x from 24 to 40 in rgba(255, 102, 0). Three quads end
			// at 60, which still fits the 64 pixels.
			for(uint32_t i = 0; i < num; i++) ret.push_back({ { 4 + 20 * i, 8, 20 + 20 * i, 56 }, rgba(255, 51 * (i + 1), 0) });
			return expected(ret);
		};
		struct Case {
			const char *name;
			// A plain function pointer, so the lambdas in the table can't capture; whatever they
			// need comes in through the two arguments.
			void (*draw)(VKCommand &command, VKBuffer *count);
			uint32_t quads;
		};
		// The group count decides how many quads appear: 2 for the direct draw, 3 from the
		// indirect record. A record is three 32-bit group counts, hence the stride of 12. In the
		// count case a second record drawn by mistake would add quads, as it asks for 3.
		const Case cases[] = {
			{ "direct", [](VKCommand &c, VKBuffer *) { c.drawMesh(2, 1, 1); }, 2 },
			{ "indirect", [](VKCommand &c, VKBuffer *) { const uint32_t record[3] = { 3, 1, 1 }; c.setIndirectData(record, sizeof(record)); c.drawMeshIndirect(1, 12); }, 3 },
			// the count buffer holds 1: the second record is not drawn
			{ "count", [](VKCommand &c, VKBuffer *b) { const uint32_t records[6] = { 1, 1, 1, 3, 1, 1 }; c.setIndirectData(records, sizeof(records)); c.drawMeshIndirect(b, 0, 2, 12); }, 1 },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			VKTarget target(context);
			target.setColorTexture(color_texture.get(), Target::OpClearStore);
			target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
			ASSERT_TRUE(target.begin());
			{
				VKCommand command(&target);
				command.setPipeline(&mesh);
				c.draw(command, &count_buffer);
			}
			target.end();
			// pixels() finishes the frame, so each case starts with a new one and the clear of its
			// target removes the previous quads.
			EXPECT_EQ(pixels(), quads(c.quads));
		}
		mesh.clear(context);
		count_buffer.clear(context);
	}

} // namespace

#endif
