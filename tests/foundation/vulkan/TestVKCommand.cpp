// The command recorder on lavapipe, drawing into a 64x64 texture target:
// quads from ring vertex data and an index buffer bound at a byte offset
// (the offset becomes a first-index bias), direct, indirect and count draws,
// each against the pixels the CPU expects. Stage code comes from glslang.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCommand.h>
#include <foundation/vulkan/PelkVKPipeline.h>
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

	constexpr uint32_t Size = 64;

	constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16) | (255u << 24); }

	struct Rect {
		uint32_t x0, y0, x1, y1;
	};

	struct Vertex {
		float x, y, z;
		uint32_t color;
	};

	// the four corners of a rectangle in pixels, drawn as 0 1 2 2 1 3
	void addCorners(std::vector<Vertex> &vertices, const Rect &r, uint32_t color) {
		float x0 = (float)r.x0, y0 = (float)r.y0, x1 = (float)r.x1, y1 = (float)r.y1;
		vertices.insert(vertices.end(), { { x0, y0, 0.5f, color }, { x1, y0, 0.5f, color }, { x0, y1, 0.5f, color }, { x1, y1, 0.5f, color } });
	}
	void addQuad(std::vector<Vertex> &vertices, const Rect &r, uint32_t color) {
		std::vector<Vertex> corners;
		addCorners(corners, r, color);
		for(uint32_t i : { 0, 1, 2, 2, 1, 3 }) vertices.push_back(corners[i]);
	}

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

	class VKCommandTest : public NorvaneTestVK::VKTest {
		protected:
			void SetUp() override {
				NorvaneTestVK::VKTest::SetUp();
				if(IsSkipped() || HasFatalFailure()) return;
				NorvaneTestVK::keepDriverLoaded(NorvaneTestVK::getDriverFile());
				color_texture = std::make_unique<VKTexture>(0);
				graphics_pipeline = std::make_unique<VKPipeline>(0);
				VKTexture &color = *color_texture;
				VKPipeline &pipeline = *graphics_pipeline;
				ASSERT_TRUE(color.create2D(FormatRGBAu8n, Size, Size, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource)));
				pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, sizeof(Vertex));
				pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, 12, sizeof(Vertex));
				pipeline.setColorFormat(FormatRGBAu8n);
				for(auto stage : { std::make_pair(Shader::TypeVertex, vertex_src), std::make_pair(Shader::TypeFragment, fragment_src) }) {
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
				if(context && graphics_pipeline) {
					graphics_pipeline->clear(context);
					color_texture->clear(context);
					context->finish(true, true);
				}
				graphics_pipeline.reset();
				color_texture.reset();
				NorvaneTestVK::VKTest::TearDown();
			}

			// the target's pixels after the frame ran
			std::vector<uint32_t> pixels() {
				EXPECT_TRUE(context->finish(true, false));
				Image image(Image::Type2D, FormatRGBAu8n, Pelk::Size(Size, Size, 1));
				EXPECT_TRUE(color_texture->get(context, Slice(), image, Slice()));
				const uint32_t *data = reinterpret_cast<const uint32_t*>(image.getData());
				return std::vector<uint32_t>(data, data + Size * Size);
			}
			// pixel centres inside the rectangles take their colours, the rest stay clear
			static std::vector<uint32_t> expected(const std::vector<std::pair<Rect, uint32_t>> &quads) {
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
		std::vector<uint16_t> indices(41, 0);
		const uint16_t quad[6] = { 0, 1, 2, 2, 1, 3 };
		memcpy(indices.data() + 35, quad, sizeof(quad));
		VKBuffer index_buffer(0);
		ASSERT_TRUE(index_buffer.create(context, Buffer::FlagIndex, indices.data(), indices.size() * 2));
		index_buffer.setBufferAccess(context, VK_ACCESS_INDEX_READ_BIT);

		VKTarget target(context);
		target.setColorTexture(color_texture.get(), Target::OpClearStore);
		target.setClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
		ASSERT_TRUE(target.begin());
		LogLines log;
		{
			Calls calls(adapter);
			VKCommand command(&target);
			command.setPipeline(graphics_pipeline.get());
			std::vector<Call> viewports = calls.get("viewport");
			ASSERT_EQ(viewports.size(), 1u);
			EXPECT_EQ(viewports[0].values, std::vector<uint32_t>({ 0, 0, Size, Size, 0, 1 }));
			command.setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command.setIndexBuffer(FormatRu16, &index_buffer, 64);
			command.drawElements(6, 3, 0);
			std::vector<Call> draws = calls.get("drawIndexed");
			ASSERT_EQ(draws.size(), 1u);
			EXPECT_EQ(std::vector<uint32_t>(draws[0].args, draws[0].args + 5), std::vector<uint32_t>({ 6, 1, 35, 0, 0 }));
			command.setIndexOffset(8, true);
			EXPECT_EQ(command.getIndexOffset(), 36u);
		}
		target.end();
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(pixels(), expected({ { { 8, 12, 40, 30 }, rgba(255, 128, 0) } }));
		index_buffer.clear(context);
	}

	// direct, instanced, indirect and count draws of one vertex buffer
	TEST_F(VKCommandTest, Draws) {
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
			command.drawArraysInstanced(6, 6, 1, 0);
			const VkDrawIndirectCommand records[4] = { { 6, 1, 12, 0 }, { 6, 1, 18, 0 }, { 6, 1, 24, 0 }, { 6, 1, 0, 0 } };
			command.setIndirectData(records, sizeof(records));
			command.drawArraysIndirect(2, sizeof(VkDrawIndirectCommand));
			if(count) {
				command.setIndirectOffset(2 * sizeof(VkDrawIndirectCommand), true);
				command.drawArraysIndirect(&count_buffer, 0, 2, sizeof(VkDrawIndirectCommand));
			}
		}
		target.end();
		EXPECT_EQ(log.text(), "");
		std::vector<std::pair<Rect, uint32_t>> drawn(quads.begin(), quads.begin() + (count ? 5 : 4));
		EXPECT_EQ(pixels(), expected(drawn));
		vertex_buffer.clear(context);
		count_buffer.clear(context);
	}

} // namespace

#endif
