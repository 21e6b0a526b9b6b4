// Graphics pipelines on lavapipe, drawn through raw command buffers into a
// raw 64x64 render pass (VKTestDraw.h): axis-aligned quads per topology and
// per depth, stencil and blend row against pixels computed on the CPU, every
// vertex attribute format, geometry and tessellation stages, a depth-only
// pipeline, front faces and clipping, the per-stage binding masks (the
// validation layer checks the stage flags), the layout and render-pass
// caches, bad input, and task and mesh pipelines where the driver has them
// (the backports pass). Stage code comes from glslang; the task and mesh
// pipelines draw once more with our compiler's stages.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <foundation/vulkan/PelkVKPipeline.h>
#include <foundation/vulkan/PelkVKShader.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestCompilers.h"
#include "VKTestDraw.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif

#if NORVANE_TEST_SPIRV_GLSLANG

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::DrawBuffer;
	using NorvaneTestVK::DrawTarget;
	using NorvaneTestVK::StageCompiler;

	// The side of the square target in pixels; pixel (x, y) is at index y * Size + x in each
	// image.
	constexpr uint32_t Size = DrawTarget::Size;

	// RGBA8 words as the target stores them
	constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | (g << 8) | (b << 16) | (a << 24); }

	// Edges in pixels from the top left corner. With whole numbers { 8, 8, 32, 24 } covers columns
	// 8 to 31 and rows 8 to 23.
	struct Rect {
		float x0, y0, x1, y1;
	};

	// 16 bytes without padding: the position at 0 and the colour at 12. makePipeline() spells out
	// these offsets, so a change here has to be made there too.
	struct Vertex {
		float x, y, z;
		uint32_t color;
	};

	// two triangles of a rectangle in pixels, both wound the same way on screen
	void addQuad(std::vector<Vertex> &vertices, const Rect &r, float z, uint32_t color, bool clockwise = true) {
		// The corners are top left, top right, bottom left and bottom right. With y pointing down
		// a, b, c runs clockwise, and a, c, b the other way. Both triangles share the edge from b
		// to c, so the rasterizer gives each pixel to one of them only and a quad touches a pixel
		// once.
		Vertex a = { r.x0, r.y0, z, color }, b = { r.x1, r.y0, z, color }, c = { r.x0, r.y1, z, color }, d = { r.x1, r.y1, z, color };
		if(clockwise) vertices.insert(vertices.end(), { a, b, c, c, b, d });
		else vertices.insert(vertices.end(), { a, c, b, c, d, b });
	}

	// the CPU image: pixel centres inside a rectangle are covered
	template <class Type> struct Pixels {
		explicit Pixels(Type value) : values(Size * Size, value) {}
		// Hands over the value and its index, so that a callback can change a second image at the
		// same pixel, as the depth and stencil tests do.
		template <class Function> void each(const Rect &r, Function &&function) {
			for(uint32_t y = 0; y < Size; y++) {
				for(uint32_t x = 0; x < Size; x++) {
					float cx = (float)x + 0.5f, cy = (float)y + 0.5f;
					// The tests use whole-number edges, which never pass through a centre at .5,
					// so it makes no difference that the comparisons are strict.
					if(cx > r.x0 && cx < r.x1 && cy > r.y0 && cy < r.y1) function(values[y * Size + x], y * Size + x);
				}
			}
		}
		void fill(const Rect &r, Type value) { each(r, [&](Type &pixel, uint32_t) { pixel = value; }); }
		std::vector<Type> values;
	};

	// Counts the pixels that differ and remembers the first one for the message.
	template <class Type> testing::AssertionResult samePixels(const std::vector<Type> &got, const std::vector<Type> &expected) {
		uint32_t wrong = 0, first = 0;
		for(uint32_t i = 0; i < got.size() && i < expected.size(); i++) {
			// The count goes up only for a pixel that differs, because && stops before it
			// otherwise; first is set when the count was still 0.
			if(got[i] != expected[i] && wrong++ == 0) first = i;
		}
		if(got.size() == expected.size() && wrong == 0) return testing::AssertionSuccess();
		// An index becomes a position by remainder and division: 130 is pixel (2, 2). The cast
		// makes 8-bit stencil values print as numbers instead of characters.
		return testing::AssertionFailure() << wrong << " pixels differ, first (" << first % Size << ", " << first / Size << "): got " << std::hex << (uint64_t)got[first] << " expected " << (uint64_t)expected[first];
	}

	// DepthFunc and StencilFunc share the order: incoming (or reference) against stored
	template <class Type> bool passes(uint32_t func, Type a, Type b) {
		// a is the incoming depth or the stencil reference, b the stored value. Always and None
		// both end in the default, since a disabled test lets everything through.
		switch(func) {
			case Pipeline::DepthFuncNever: return false;
			case Pipeline::DepthFuncEqual: return (a == b);
			case Pipeline::DepthFuncLess: return (a < b);
			case Pipeline::DepthFuncGreater: return (a > b);
			case Pipeline::DepthFuncNotEqual: return (a != b);
			case Pipeline::DepthFuncLessEqual: return (a <= b);
			case Pipeline::DepthFuncGreaterEqual: return (a >= b);
			default: return true;
		}
	}

	Array<uint32_t> toArray(const std::vector<uint32_t> &words) {
		Array<uint32_t> ret;
		ret.append(words.data(), (uint32_t)words.size());
		return ret;
	}

	// Reads a shader fixture from the source tree, so the mesh tests depend on the sources being
	// there at run time.
	std::string readStage(const char *file) {
		return NorvaneTest::readFileText(NorvaneTest::sourcePath((std::string("tests/foundation/vulkan/shaders/") + file).c_str()));
	}

	// Takes positions in pixels: x * 2 / 64 - 1 maps 0 to -1, 32 to 0 and 64 to 1, with row 0 at
	// the top as Vulkan's y points down. The point size of 8 matters to the points case alone. The
	// colour is flat, so it reaches the target exact and not interpolated.
	const char *vertex_src =
		"#version 450\n"
		"layout(location = 0) in vec3 position;\n"
		"layout(location = 1) in vec4 color;\n"
		"layout(location = 0) flat out vec4 out_color;\n"
		"void main() {\n"
		"	gl_Position = vec4(position.xy * (2.0 / 64.0) - 1.0, position.z, 1.0);\n"
		"	gl_PointSize = 8.0;\n"
		"	out_color = color;\n"
		"}\n";

	const char *fragment_src =
		"#version 450\n"
		"layout(location = 0) flat in vec4 in_color;\n"
		"layout(location = 0) out vec4 frag_color;\n"
		"void main() { frag_color = in_color; }\n";

	class VKPipelineTest : public NorvaneTestVK::VKTest {
		protected:
			void SetUp() override {
				NorvaneTestVK::VKTest::SetUp();
				NorvaneTestVK::keepDriverLoaded(NorvaneTestVK::getDriverFile());
			}

			// the stage from glslang: SPIR-V 1.0, task and mesh 1.4 (relabelled 1.5); or from our compiler
			void addStage(VKPipeline &pipeline, Shader::Type type, const std::string &src, StageCompiler compiler = StageCompiler::Glslang) {
				if(compiler == StageCompiler::Ours) {
					// Collects the compiler's messages so that a failure can print them.
					LogLines log;
					ASSERT_TRUE(pipeline.createShaderGLSL(type, src.c_str())) << log.text();
					return;
				}
				bool extension = (type == Shader::TypeTask || type == Shader::TypeMesh);
				std::string error;
				// The last argument is true for the classic stages and false for task and mesh,
				// which can't be expressed in SPIR-V 1.0.
				std::vector<uint32_t> words = SpirvGlslang::compile(type, src, &error, !extension);
				ASSERT_FALSE(words.empty()) << error;
				// The second word of a SPIR-V module is its version, here set to 1.4.
				if(extension) words[1] = 0x00010400;
				ASSERT_TRUE(pipeline.createShaderSPIRV(type, toArray(words)));
			}

			// positions and colours of Vertex, one colour target
			void makePipeline(VKPipeline &pipeline, const char *vertex = vertex_src, const char *fragment = fragment_src) {
				// Attributes take shader locations in the order they are added, the position at 0
				// and the colour at 1. InstanceRate adds a third one afterwards and reads it at
				// location 2.
				pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, sizeof(Vertex));
				pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, 12, sizeof(Vertex));
				pipeline.setColorFormat(FormatRGBAu8n);
				addStage(pipeline, Shader::TypeVertex, vertex);
				// A null fragment leaves the stage out.
				if(fragment) addStage(pipeline, Shader::TypeFragment, fragment);
			}

			// records into the context's command buffer inside the target's pass and waits
			void render(DrawTarget &target, const VKPipeline &pipeline, uint32_t clear, float depth, uint32_t stencil, const std::function<void(VkCommandBuffer)> &record) {
				// Binding a pipeline that was never made would be invalid, so this stops first.
				// The return leaves render() only, not the test that called it.
				ASSERT_TRUE(pipeline.isCreated());
				// The callback runs inside the pass with the pipeline already bound, so it can set
				// dynamic state, bind its resources and draw. Images may be read and buffers freed
				// after the final finish().
				VkCommandBuffer command = context->getCommand();
				target.begin(command, clear, depth, stencil);
				adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.getPipelineState());
				record(command);
				target.end(command);
				ASSERT_TRUE(context->finish(true, false));
			}

			// the vertices from binding 0, one draw of all of them
			void draw(DrawTarget &target, const VKPipeline &pipeline, const std::vector<Vertex> &vertices, uint32_t clear, float depth = 1.0f, uint32_t stencil = 0, const std::function<void(VkCommandBuffer)> &state = nullptr) {
				// Vulkan forbids buffers of size 0, so an empty list still gets room for one
				// vertex. The buffer lives until render() has returned, which is after the wait.
				DrawBuffer buffer(adapter, std::max<size_t>(vertices.size(), 1) * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
				buffer.write(vertices.data(), vertices.size() * sizeof(Vertex));
				render(target, pipeline, clear, depth, stencil, [&](VkCommandBuffer command) {
					// Runs before the draw, because dynamic state such as a stencil reference or a
					// scissor applies only to later draws.
					if(state) state(command);
					VkDeviceSize offset = 0;
					adapter->vkCmdBindVertexBuffers(command, 0, 1, &buffer.buffer, &offset);
					adapter->vkCmdDraw(command, (uint32_t)vertices.size(), 1, 0, 0);
				});
			}

			// the mesh stages run on the backports driver only
			bool hasMeshStages() const {
				// Both stages are required, as TaskMeshFragment uses them together.
				return (VKShader::check(0, Shader::TypeTask) && VKShader::check(0, Shader::TypeMesh));
			}

			// The alpha is 0, so pixels nobody drew also differ from opaque black.
			const uint32_t black = rgba(0, 0, 0, 0);
	};

	/*
	 */
	struct TopologyCase {
		// make() fills both lists, so the input of a case and its expected image are written side
		// by side.
		const char *name;
		Pipeline::Primitive primitive;
		// the vertices of the case and the rectangles they cover
		std::function<void(std::vector<Vertex>&, std::vector<Rect>&)> make;
	};

	void addLine(std::vector<Vertex> &vertices, float x0, float x1, float y, uint32_t color) {
		// a quarter pixel past the edges: the same pixels under the diamond and the rectangle rules
		vertices.push_back({ x0 + 0.25f, y + 0.5f, 0.5f, color });
		// A line from 4.25 to 40.25 covers pixels 4 to 39. It begins inside the diamond of pixel 4
		// and leaves it, but ends inside that of pixel 40 without leaving, and 4.5 to 39.5 are the
		// centres within its length.
		vertices.push_back({ x1 + 0.25f, y + 0.5f, 0.5f, color });
	}

	TEST_F(VKPipelineTest, Topologies) {
		const uint32_t color = rgba(255, 128, 0);
		const TopologyCase cases[] = {
			{ "points", Pipeline::PrimitivePoint, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				// 8-pixel points tile the rectangle
				for(float y : { 12.0f, 20.0f }) for(float x : { 12.0f, 20.0f, 28.0f }) v.push_back({ x, y, 0.5f, color });
				// Points of 8 pixels centred at 12, 20 and 28 reach from 8 to 32 without gaps, and
				// the rows at 12 and 20 reach from 8 to 24.
				r.push_back({ 8, 8, 32, 24 });
			} },
			{ "lines", Pipeline::PrimitiveLine, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				// Four separate lines on rows 30 to 33, which together fill a rectangle of height
				// 4.
				for(uint32_t y = 30; y < 34; y++) addLine(v, 4, 40, (float)y, color);
				r.push_back({ 4, 30, 40, 34 });
			} },
			{ "line strip", Pipeline::PrimitiveLineStrip, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				addLine(v, 10, 30, 40, color);
				// Continues the line to a third vertex. The first segment stops short of pixel 30
				// and the second begins with it, so the row is whole from 10 to 49.
				v.push_back({ 50.25f, 40.5f, 0.5f, color });
				r.push_back({ 10, 40, 50, 41 });
			} },
			{ "lines with adjacency", Pipeline::PrimitiveLineAdj, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				for(uint32_t y = 50; y < 52; y++) {
					// The first and the last of each four vertices are the adjacent ones. They sit
					// in far corners, so a line drawn to them would colour pixels outside the
					// rectangle.
					v.push_back({ 0.0f, 0.0f, 0.5f, color });
					addLine(v, 20, 44, (float)y, color);
					v.push_back({ 63.0f, 63.0f, 0.5f, color });
				}
				r.push_back({ 20, 50, 44, 52 });
			} },
			{ "triangles", Pipeline::PrimitiveTriangle, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				// Two quads apart from each other, so the gap between them has to stay clear.
				addQuad(v, { 5, 7, 29, 41 }, 0.5f, color);
				addQuad(v, { 40, 3, 61, 60 }, 0.5f, color);
				r.push_back({ 5, 7, 29, 41 });
				r.push_back({ 40, 3, 61, 60 });
			} },
			{ "triangle strip", Pipeline::PrimitiveTriangleStrip, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				// Six vertices in zigzag make four triangles, two for columns 6 to 29 and two for
				// 30 to 57.
				v.insert(v.end(), { { 6, 10, 0.5f, color }, { 6, 50, 0.5f, color }, { 30, 10, 0.5f, color }, { 30, 50, 0.5f, color }, { 58, 10, 0.5f, color }, { 58, 50, 0.5f, color } });
				r.push_back({ 6, 10, 58, 50 });
			} },
			{ "triangles with adjacency", Pipeline::PrimitiveTriangleAdj, [&](std::vector<Vertex> &v, std::vector<Rect> &r) {
				std::vector<Vertex> quad;
				addQuad(quad, { 12, 20, 52, 36 }, 0.5f, color);
				// every second vertex is an adjacent one, outside the triangle
				for(const Vertex &vertex : quad) {
					v.push_back(vertex);
					// Even positions are the corners and odd ones the adjacent vertices. All the
					// adjacent ones are at the same point near the bottom left, where a wrongly
					// used one would stretch a triangle out of the rectangle.
					v.push_back({ 1.0f, 62.0f, 0.5f, color });
				}
				r.push_back({ 12, 20, 52, 36 });
			} },
		};
		// One target serves all the cases, since the pass clears it each time it begins.
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		for(const TopologyCase &test : cases) {
			SCOPED_TRACE(test.name);
			std::vector<Vertex> vertices;
			std::vector<Rect> rects;
			test.make(vertices, rects);
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.setPrimitive(test.primitive);
			// Created after the stages are in, so it holds only what create() says, and that must
			// be nothing.
			LogLines log;
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(log.text(), "");
			draw(target, pipeline, vertices, black);
			Pixels<uint32_t> expected(black);
			for(const Rect &rect : rects) expected.fill(rect, color);
			EXPECT_TRUE(samePixels(target.colors(), expected.values));
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, DepthRows) {
		struct Row {
			Pipeline::DepthFunc func;
			Pipeline::DepthMask mask;
		};
		// Each function once with depth writes, then Greater again with the two masks that must
		// leave the stored depth alone.
		const Row rows[] = {
			{ Pipeline::DepthFuncNone, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncNever, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncAlways, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncEqual, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncLess, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncGreater, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncNotEqual, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncLessEqual, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncGreaterEqual, Pipeline::DepthMaskWrite },
			{ Pipeline::DepthFuncGreater, Pipeline::DepthMaskRead },
			{ Pipeline::DepthFuncGreater, Pipeline::DepthMaskNone },
		};
		// overlapping quads in front of, at and behind the cleared depth
		struct Layer {
			Rect rect;
			float z;
			uint32_t color;
		};
		// The target is cleared to 0.5, so these lie in front, exactly at it, behind, and between
		// the first layer and the clear value. All four depths are exact binary fractions, which
		// the Equal rows and the comparison of the depth image rely on.
		const Layer layers[] = {
			{ { 8, 8, 40, 40 }, 0.25f, rgba(255, 0, 0) },
			{ { 0, 28, 64, 36 }, 0.5f, rgba(0, 255, 0) },
			{ { 24, 24, 56, 56 }, 0.75f, rgba(0, 0, 255) },
			{ { 4, 4, 60, 12 }, 0.375f, rgba(255, 255, 0) },
		};
		std::vector<Vertex> vertices;
		// The layers go into one draw. Vulkan tests and writes primitives in the order they are
		// submitted, so the loop over the layers below can follow the same order.
		for(const Layer &layer : layers) addQuad(vertices, layer.rect, layer.z, layer.color);
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_D32_SFLOAT);
		for(const Row &row : rows) {
			SCOPED_TRACE(testing::Message() << "function " << row.func << " mask " << row.mask);
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.setDepthFormat(FormatDf32).setDepthFunc(row.func).setDepthMask(row.mask);
			ASSERT_TRUE(pipeline.create());
			draw(target, pipeline, vertices, black, 0.5f);
			Pixels<uint32_t> colors(black);
			Pixels<float> depths(0.5f);
			for(const Layer &layer : layers) {
				depths.each(layer.rect, [&](float &depth, uint32_t i) {
					// Compares with the depth as earlier layers left it. At pixel (30, 30) with
					// Less, 0.25 passes against 0.5 and then 0.5 and 0.75 fail against 0.25, so
					// red stays. With Greater the first two fail and 0.75 passes, which gives
					// blue.
					if(!passes(row.func, layer.z, depth)) return;
					colors.values[i] = layer.color;
					// a disabled test writes no depth either
					if(row.func != Pipeline::DepthFuncNone && row.mask == Pipeline::DepthMaskWrite) depth = layer.z;
				});
			}
			EXPECT_TRUE(samePixels(target.colors(), colors.values));
			// The depth image is compared too, because a wrong mask doesn't always change the
			// colours.
			EXPECT_TRUE(samePixels(target.depths(), depths.values));
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, StencilRows) {
		// Vulkan doesn't require this format of every device, but it does require this or the
		// 32-bit float one with stencil, so the fallback is enough.
		VkFormat vk_format = VK_FORMAT_D24_UNORM_S8_UINT;
		Format format = FormatDu24Su8;
		if(!adapter->checkFormatFeatures(vk_format, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
			vk_format = VK_FORMAT_D32_SFLOAT_S8_UINT;
			format = FormatDf32Su8;
		}
		// clear is the value stored before the draw and ref the reference. fail and pass are the
		// operations for a failed and a passed stencil test.
		struct Row {
			Pipeline::StencilFunc func;
			Pipeline::StencilOp fail;
			Pipeline::StencilOp pass;
			uint32_t mask;
			uint32_t clear;
			uint32_t ref;
		};
		using P = Pipeline;
		// Both quads cover a common area where the operation runs twice, which is why the start
		// values are 254 and 1. Increment gives 255 and then 0 when it wraps but stays at 255 when
		// it saturates; decrement gives 0 and then 255, or stays at 0.
		const Row rows[] = {
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpKeep, 0xff, 5, 3 },
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpReplace, 0xff, 5, 3 },
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpInvert, 0xff, 5, 3 },
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpIncrWrap, 0xff, 254, 3 },
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpDecrWrap, 0xff, 1, 3 },
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpIncrSat, 0xff, 254, 3 },
			{ P::StencilFuncAlways, P::StencilOpKeep, P::StencilOpDecrSat, 0xff, 1, 3 },
			{ P::StencilFuncNever, P::StencilOpIncrWrap, P::StencilOpReplace, 0xff, 5, 3 },
			{ P::StencilFuncEqual, P::StencilOpKeep, P::StencilOpInvert, 0xff, 5, 5 },
			{ P::StencilFuncLess, P::StencilOpDecrSat, P::StencilOpIncrSat, 0xff, 5, 5 },
			{ P::StencilFuncGreater, P::StencilOpDecrSat, P::StencilOpIncrSat, 0xff, 5, 6 },
			{ P::StencilFuncNotEqual, P::StencilOpIncrWrap, P::StencilOpDecrWrap, 0xff, 5, 4 },
			{ P::StencilFuncLessEqual, P::StencilOpInvert, P::StencilOpIncrSat, 0xff, 5, 5 },
			{ P::StencilFuncGreaterEqual, P::StencilOpDecrWrap, P::StencilOpReplace, 0xff, 5, 4 },
			// the mask limits both the compare and the write
			{ P::StencilFuncEqual, P::StencilOpKeep, P::StencilOpInvert, 0x0f, 0x35, 0xa5 },
		};
		// They overlap in columns and rows 24 to 39.
		const Rect rects[] = { { 8, 8, 40, 40 }, { 24, 24, 56, 56 } };
		const uint32_t colors[] = { rgba(255, 0, 0), rgba(0, 0, 255) };
		std::vector<Vertex> vertices;
		// A pixel belongs to only one of the two triangles of a quad, so each quad applies its
		// operation once per pixel.
		for(uint32_t i = 0; i < 2; i++) addQuad(vertices, rects[i], 0.5f, colors[i]);
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, vk_format);
		for(const Row &row : rows) {
			SCOPED_TRACE(testing::Message() << "function " << row.func << " fail " << row.fail << " pass " << row.pass << " mask " << row.mask);
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.setDepthFormat(format).setStencilMask(row.mask).setStencilFunc(row.func, row.fail, P::StencilOpKeep, row.pass);
			ASSERT_TRUE(pipeline.create());
			draw(target, pipeline, vertices, black, 1.0f, row.clear, [&](VkCommandBuffer command) {
				// The reference isn't set on the pipeline but recorded in the command buffer,
				// before the draw.
				adapter->vkCmdSetStencilReference(command, VK_STENCIL_FACE_FRONT_AND_BACK, row.ref);
			});
			Pixels<uint32_t> expected_colors(black);
			Pixels<uint8_t> expected_stencils((uint8_t)row.clear);
			// Returns the raw result without cutting it to 8 bits; the mask and the cast at the
			// call do that. Inverting 5 gives 0xfffffffa here and 0xfa in the image.
			auto apply = [&](P::StencilOp op, uint32_t s) -> uint32_t {
				switch(op) {
					case P::StencilOpReplace: return row.ref;
					case P::StencilOpInvert: return ~s;
					case P::StencilOpIncrWrap: return s + 1;
					case P::StencilOpDecrWrap: return s - 1;
					case P::StencilOpIncrSat: return std::min<uint32_t>(s + 1, 255);
					case P::StencilOpDecrSat: return (s) ? s - 1 : 0;
					default: return s;
				}
			};
			for(uint32_t q = 0; q < 2; q++) {
				expected_stencils.each(rects[q], [&](uint8_t &stencil, uint32_t i) {
					// In the last row 0xa5 and 0x35 both become 5 under the mask 0x0f, so the
					// first quad passes although the full values differ.
					bool pass = passes(row.func, row.ref & row.mask, stencil & row.mask);
					uint32_t value = apply(pass ? row.pass : row.fail, stencil);
					// Bits outside the mask keep their stored value. Inverting 0x35 gives 0xca in
					// the low byte, of which only the a is written, so the pixel becomes 0x3a. The
					// second quad then compares 5 with 0xa and fails, so the overlap keeps 0x3a
					// and the first colour.
					stencil = (uint8_t)((stencil & ~row.mask) | (value & row.mask));
					if(pass) expected_colors.values[i] = colors[q];
				});
			}
			EXPECT_TRUE(samePixels(target.colors(), expected_colors.values));
			EXPECT_TRUE(samePixels(target.stencils(), expected_stencils.values));
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, BlendRows) {
		using P = Pipeline;
		// components 0 or 1 keep every product exact in 8 bits
		const float src[4] = { 1, 0, 1, 0 }, src1[4] = { 0, 0, 1, 1 }, dest[4] = { 0, 1, 0, 1 }, constant[4] = { 1, 1, 0, 1 };
		// the factor of a function for a component, by its generic meaning
		auto factor = [&](P::BlendFunc func, uint32_t c) -> float {
			// c is the component from red at 0 to alpha at 3. Colour factors take the value of
			// that same component, alpha factors use index 3 for all four.
			switch(func) {
				case P::BlendFuncOne: return 1;
				case P::BlendFuncSrcColor: return src[c];
				case P::BlendFuncSrcAlpha: return src[3];
				case P::BlendFuncSrc1Color: return src1[c];
				case P::BlendFuncSrc1Alpha: return src1[3];
				case P::BlendFuncDestColor: return dest[c];
				case P::BlendFuncDestAlpha: return dest[3];
				case P::BlendFuncFactorColor: return constant[c];
				case P::BlendFuncFactorAlpha: return constant[3];
				case P::BlendFuncInvSrcColor: return 1 - src[c];
				case P::BlendFuncInvSrcAlpha: return 1 - src[3];
				case P::BlendFuncInvSrc1Color: return 1 - src1[c];
				case P::BlendFuncInvSrc1Alpha: return 1 - src1[3];
				case P::BlendFuncInvDestColor: return 1 - dest[c];
				case P::BlendFuncInvDestAlpha: return 1 - dest[3];
				case P::BlendFuncInvFactorColor: return 1 - constant[c];
				case P::BlendFuncInvFactorAlpha: return 1 - constant[3];
				// Covers the zero factor, and also None, for which the result isn't used because
				// blending is off.
				default: return 0;
			}
		};
		struct Row {
			P::BlendOp op;
			P::BlendFunc src;
			P::BlendFunc dest;
			P::ColorMask mask;
			bool alpha;		// the alpha half gets the functions too
		};
		std::vector<Row> rows;
		// Puts each function once on the source side and once on the destination side. The other
		// side is zero, so the result shows that one factor alone.
		for(uint32_t f = P::BlendFuncZero; f < P::NumBlendFunctions; f++) {
			rows.push_back({ P::BlendOpAdd, (P::BlendFunc)f, P::BlendFuncZero, P::ColorMaskAll, true });
			rows.push_back({ P::BlendOpAdd, P::BlendFuncZero, (P::BlendFunc)f, P::ColorMaskAll, true });
		}
		// With both factors at one, Add gives 1 in each component, Sub gives 1, -1, 1, -1 before
		// the clamp, Min gives 0 and Max gives 1. The four operations therefore can't be mistaken
		// for one another.
		rows.push_back({ P::BlendOpAdd, P::BlendFuncOne, P::BlendFuncOne, P::ColorMaskAll, true });
		rows.push_back({ P::BlendOpSub, P::BlendFuncOne, P::BlendFuncOne, P::ColorMaskAll, true });
		rows.push_back({ P::BlendOpMin, P::BlendFuncOne, P::BlendFuncOne, P::ColorMaskAll, true });
		rows.push_back({ P::BlendOpMax, P::BlendFuncOne, P::BlendFuncOne, P::ColorMaskAll, true });
		// without the alpha functions blending is off
		rows.push_back({ P::BlendOpAdd, P::BlendFuncZero, P::BlendFuncOne, P::ColorMaskAll, false });
		// No blending, so the source replaces the target, but only in red and alpha: the result is
		// 1, 1, 0, 0, with green and blue left from the clear colour.
		rows.push_back({ P::BlendOpAdd, P::BlendFuncNone, P::BlendFuncNone, (P::ColorMask)(P::ColorMaskR | P::ColorMaskA), true });
		rows.push_back({ P::BlendOpAdd, P::BlendFuncNone, P::BlendFuncNone, (P::ColorMask)(P::ColorMaskG | P::ColorMaskB | P::ColorMaskUnknown), true });

		// A second output at index 1 may be used only with this feature, so the shader and the
		// rows depend on it.
		bool dual = (adapter->getFeatures().dualSrcBlend != VK_FALSE);
		std::string fragment =
			"#version 450\n"
			"layout(location = 0, index = 0) out vec4 color0;\n";
		if(dual) fragment += "layout(location = 0, index = 1) out vec4 color1;\n";
		fragment += "void main() {\n	color0 = vec4(1.0, 0.0, 1.0, 0.0);\n";
		// The same values as src1 above; the two must be changed together, like color0 and src.
		if(dual) fragment += "	color1 = vec4(0.0, 0.0, 1.0, 1.0);\n";
		fragment += "}\n";
		// Works without rounding because the components are only 0 or 1.
		auto to8 = [](const float *v) { return rgba((uint32_t)(v[0] * 255), (uint32_t)(v[1] * 255), (uint32_t)(v[2] * 255), (uint32_t)(v[3] * 255)); };
		const uint32_t clear = to8(dest);
		const Rect rect = { 16, 8, 48, 56 };
		// The vertex colour is 0 and unused, since this fragment shader writes constants.
		std::vector<Vertex> vertices;
		addQuad(vertices, rect, 0.5f, 0);

		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		for(const Row &row : rows) {
			bool src1 = (row.src == P::BlendFuncSrc1Color || row.src == P::BlendFuncSrc1Alpha || row.src == P::BlendFuncInvSrc1Color || row.src == P::BlendFuncInvSrc1Alpha);
			src1 |= (row.dest == P::BlendFuncSrc1Color || row.dest == P::BlendFuncSrc1Alpha || row.dest == P::BlendFuncInvSrc1Color || row.dest == P::BlendFuncInvSrc1Alpha);
			// Rows that read the second source can't run without the feature, because the shader
			// then has no such output.
			if(src1 && !dual) continue;
			SCOPED_TRACE(testing::Message() << "op " << row.op << " src " << row.src << " dest " << row.dest << " mask " << row.mask);
			VKPipeline pipeline(0);
			makePipeline(pipeline, vertex_src, fragment.c_str());
			// setBlend() gives the functions to colour and alpha, setBlendColor() to colour only.
			// The second case is expected to come out as if blending were off.
			if(row.alpha) pipeline.setBlend(row.op, row.src, row.dest);
			else pipeline.setBlendColor(row.op, row.src, row.dest);
			pipeline.setColorMask(row.mask);
			ASSERT_TRUE(pipeline.create());
			draw(target, pipeline, vertices, clear, 1.0f, 0, [&](VkCommandBuffer command) {
				// The constants are recorded only for pipelines that say they use a blend factor.
				if(pipeline.hasBlendFactor()) adapter->vkCmdSetBlendConstants(command, constant);
			});
			float result[4];
			// Mirrors the pipeline's rule: both halves must have their functions and the source
			// function must not be None.
			bool enabled = (row.alpha && row.src != P::BlendFuncNone);
			for(uint32_t c = 0; c < 4; c++) {
				float s = src[c] * factor(row.src, c), d = dest[c] * factor(row.dest, c);
				// Without blending the source goes straight to the target.
				float value = src[c];
				if(enabled) {
					switch(row.op) {
						case P::BlendOpAdd: value = s + d; break;
						case P::BlendOpSub: value = s - d; break;
						// Min and Max compare the plain source and target values, as Vulkan
						// ignores the factors for these operations.
						case P::BlendOpMin: value = std::min(src[c], dest[c]); break;
						default: value = std::max(src[c], dest[c]); break;
					}
				}
				// A normalized target stores 0 to 1 only, so the -1 that Sub can give becomes 0.
				value = std::min(std::max(value, 0.0f), 1.0f);
				// The bits of the mask follow the components, with red at bit 0. A component that
				// is masked out keeps the clear value.
				result[c] = (row.mask & (1u << c)) ? value : dest[c];
			}
			Pixels<uint32_t> expected(clear);
			expected.fill(rect, to8(result));
			EXPECT_TRUE(samePixels(target.colors(), expected.values));
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, VertexFormats) {
		// The storage type of a component. It decides its size, how the value is encoded and which
		// input type the shader declares.
		enum Kind { Unorm8, Unorm16, Float16, Float32, Sint16, Uint16, Uint32 };
		struct Case {
			Format format;
			uint32_t components;
			Kind kind;
		};
		const Case cases[] = {
			{ FormatRGBAu8n, 4, Unorm8 },
			{ FormatRi16, 1, Sint16 }, { FormatRu16, 1, Uint16 }, { FormatRu16n, 1, Unorm16 }, { FormatRf16, 1, Float16 },
			{ FormatRGi16, 2, Sint16 }, { FormatRGu16, 2, Uint16 }, { FormatRGu16n, 2, Unorm16 }, { FormatRGf16, 2, Float16 },
			{ FormatRGBi16, 3, Sint16 }, { FormatRGBu16, 3, Uint16 }, { FormatRGBu16n, 3, Unorm16 }, { FormatRGBf16, 3, Float16 },
			{ FormatRGBAi16, 4, Sint16 }, { FormatRGBAu16, 4, Uint16 }, { FormatRGBAu16n, 4, Unorm16 }, { FormatRGBAf16, 4, Float16 },
			{ FormatRu32, 1, Uint32 }, { FormatRf32, 1, Float32 },
			{ FormatRGu32, 2, Uint32 }, { FormatRGf32, 2, Float32 },
			{ FormatRGBu32, 3, Uint32 }, { FormatRGBf32, 3, Float32 },
			{ FormatRGBAu32, 4, Uint32 }, { FormatRGBAf32, 4, Float32 },
		};
		// small integers are exact as halves: sign, exponent and the leading bits
		auto half = [](uint32_t value) -> uint16_t {
			// Zero has no leading bit, and __builtin_clz(0) is undefined, so it is answered here.
			if(value == 0) return 0;
			int exponent = 31 - __builtin_clz(value);
			// For 40 the exponent is 5, and 40 << 5 = 1280 leaves 256 once the leading bit is cut
			// off. With the bias of 15 that gives (20 << 10) | 256 = 0x5100. The shift needs an
			// exponent of 10 or less, so values must stay below 2048.
			uint32_t mantissa = (value << (10 - exponent)) & 0x3ff;
			return (uint16_t)(((exponent + 15) << 10) | mantissa);
		};
		// All different, so components that are swapped or read from a wrong offset change the
		// colour.
		const uint32_t values[4] = { 40, 90, 140, 190 };
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		for(const Case &test : cases) {
			SCOPED_TRACE(getFormatName(test.format));
			EXPECT_NE(VKPipeline::getVertexFormat(test.format), VK_FORMAT_UNDEFINED);
			uint32_t bytes = (test.kind == Unorm8) ? 1 : (test.kind == Float32 || test.kind == Uint32) ? 4 : 2;
			// The position takes 8 bytes and the attribute is padded to a multiple of 4. Three
			// 16-bit components take 6 bytes, padded to 8, for a stride of 16.
			uint32_t stride = 8 + ((test.components * bytes + 3) & ~3u);
			// one full-target quad, every vertex with the same value
			std::vector<uint8_t> data;
			const float corners[6][2] = { { 0, 0 }, { 64, 0 }, { 0, 64 }, { 0, 64 }, { 64, 0 }, { 64, 64 } };
			for(const auto &corner : corners) {
				std::vector<uint8_t> vertex(stride, 0);
				memcpy(vertex.data(), corner, 8);
				for(uint32_t c = 0; c < test.components; c++) {
					uint8_t *dest = vertex.data() + 8 + c * bytes;
					uint32_t value = values[c];
					// Scales 8 bits to 16 without loss: 40 * 257 = 10280, and 10280 / 65535 equals
					// 40 / 255.
					if(test.kind == Unorm16) value *= 257;
					else if(test.kind == Float16) value = half(value);
					float number = (float)value;
					// The other kinds copy the low bytes of value, which relies on a little-endian
					// host. The values fit into 15 bits, so the signed and unsigned 16-bit kinds
					// have the same bytes.
					if(test.kind == Float32) memcpy(dest, &number, 4);
					else memcpy(dest, &value, bytes);
				}
				data.insert(data.end(), vertex.begin(), vertex.end());
			}
			const char *scalars[] = { "float", "int", "uint" };
			const char *vectors[] = { "vec", "ivec", "uvec" };
			// Vulkan requires the shader input to have the numeric type of the format: integers
			// for plain integer formats, floats for normalized and float ones.
			uint32_t type = (test.kind == Sint16) ? 1 : (test.kind == Uint16 || test.kind == Uint32) ? 2 : 0;
			// GLSL has no vec1, so one component uses the scalar name.
			std::string input = (test.components == 1) ? scalars[type] : std::string(vectors[type]) + std::to_string(test.components);
			// Indexed by the number of components, so entry 0 is never used. Missing green and
			// blue become 0 and a missing alpha becomes 255, which is 1 after the division by 255.
			// Normalized inputs already run from 0 to 1 and use the table below, without the
			// division.
			const char *pad[] = { "", "vec4(v, 0.0, 0.0, 255.0)", "vec4(v, 0.0, 255.0)", "vec4(v, 255.0)", "vec4(v)" };
			const char *pad_unorm[] = { "", "vec4(v, 0.0, 0.0, 1.0)", "vec4(v, 0.0, 1.0)", "vec4(v, 1.0)", "vec4(v)" };
			bool normalized = (test.kind == Unorm8 || test.kind == Unorm16);
			std::string src =
				"#version 450\n"
				"layout(location = 0) in vec2 position;\n"
				"layout(location = 1) in " + input + " value;\n"
				"layout(location = 0) flat out vec4 out_color;\n"
				"void main() {\n"
				"	gl_Position = vec4(position * (2.0 / 64.0) - 1.0, 0.5, 1.0);\n"
				"	" + ((test.components == 1) ? "float" : "vec" + std::to_string(test.components)) + " v = " + ((test.components == 1) ? "float" : "vec" + std::to_string(test.components)) + "(value);\n"
				"	out_color = " + (normalized ? pad_unorm[test.components] : std::string(pad[test.components]) + " / 255.0") + ";\n"
				"}\n";
			VKPipeline pipeline(0);
			pipeline.addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, 0, stride);
			// The attribute under test starts right behind the 8 bytes of position. It is added
			// second, so it is at location 1.
			pipeline.addAttribute(Pipeline::AttributeTexCoord, test.format, 0, 8, stride);
			pipeline.setColorFormat(FormatRGBAu8n);
			addStage(pipeline, Shader::TypeVertex, src);
			addStage(pipeline, Shader::TypeFragment, fragment_src);
			LogLines log;
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(log.text(), "");
			DrawBuffer buffer(adapter, data.size(), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
			buffer.write(data.data(), data.size());
			render(target, pipeline, black, 1.0f, 0, [&](VkCommandBuffer command) {
				VkDeviceSize offset = 0;
				adapter->vkCmdBindVertexBuffers(command, 0, 1, &buffer.buffer, &offset);
				adapter->vkCmdDraw(command, 6, 1, 0, 0);
			});
			// Follows the padding in the shader: one component gives 40, 0, 0, 255 and two give
			// 40, 90, 0, 255.
			uint32_t expected = rgba(values[0], (test.components > 1) ? values[1] : 0, (test.components > 2) ? values[2] : 0, (test.components > 3) ? values[3] : 255);
			// The quad covers the whole target, so each of its pixels must have the expected
			// colour.
			EXPECT_TRUE(samePixels(target.colors(), std::vector<uint32_t>(Size * Size, expected)));
		}
		// 8-bit formats other than RGBAu8n, signed normalized and signed 32-bit ones are refused
		for(Format format : { FormatRu8, FormatRGBu8n, FormatRi16n, FormatRi32, FormatRGBAi32, FormatUnknown }) {
			EXPECT_EQ(VKPipeline::getVertexFormat(format), VK_FORMAT_UNDEFINED) << getFormatName(format);
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, InstanceRate) {
		// per-instance offsets from a second stream
		const char *src =
			"#version 450\n"
			"layout(location = 0) in vec3 position;\n"
			"layout(location = 1) in vec4 color;\n"
			"layout(location = 2) in vec2 offset;\n"
			"layout(location = 0) flat out vec4 out_color;\n"
			"void main() {\n"
			"	gl_Position = vec4((position.xy + offset) * (2.0 / 64.0) - 1.0, position.z, 1.0);\n"
			"	out_color = color;\n"
			"}\n";
		VKPipeline pipeline(0);
		makePipeline(pipeline, src);
		// The third attribute reads from stream 1 with a stride of 8 bytes, and the final 1 makes
		// it advance once per instance and not per vertex.
		pipeline.addAttribute(Pipeline::AttributeTexCoord, FormatRGf32, 1, 0, 8, 1);
		ASSERT_TRUE(pipeline.create());
		std::vector<Vertex> vertices;
		const uint32_t color = rgba(0, 200, 100);
		addQuad(vertices, { 2, 2, 10, 10 }, 0.5f, color);
		// Three pairs of x and y, one for each instance.
		const float offsets[] = { 0, 0, 20, 5, 40, 30 };
		DrawBuffer stream0(adapter, vertices.size() * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), stream1(adapter, sizeof(offsets), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		stream0.write(vertices.data(), vertices.size() * sizeof(Vertex));
		stream1.write(offsets, sizeof(offsets));
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		render(target, pipeline, black, 1.0f, 0, [&](VkCommandBuffer command) {
			VkBuffer buffers[] = { stream0.buffer, stream1.buffer };
			VkDeviceSize zero[] = { 0, 0 };
			adapter->vkCmdBindVertexBuffers(command, 0, 2, buffers, zero);
			// Six vertices times three instances: all vertices of an instance see the same offset.
			adapter->vkCmdDraw(command, 6, 3, 0, 0);
		});
		Pixels<uint32_t> expected(black);
		// The quad from 2 to 10 is moved by each pair. Instance 1 with (20, 5) covers columns 22
		// to 29 and rows 7 to 14.
		for(uint32_t i = 0; i < 3; i++) expected.fill({ 2 + offsets[i * 2], 2 + offsets[i * 2 + 1], 10 + offsets[i * 2], 10 + offsets[i * 2 + 1] }, color);
		EXPECT_TRUE(samePixels(target.colors(), expected.values));
	}

	/*
	 */
	TEST_F(VKPipelineTest, FrontFaces) {
		using P = Pipeline;
		// the left quad runs clockwise on the screen, the right one counter-clockwise;
		// Vulkan calls a clockwise screen triangle front-facing with VK_FRONT_FACE_CLOCKWISE
		const Rect left = { 4, 8, 28, 56 }, right = { 36, 8, 60, 56 };
		const uint32_t color = rgba(10, 20, 30);
		std::vector<Vertex> vertices;
		// Only the last argument differs between the two, so culling can tell the quads apart by
		// their winding alone.
		addQuad(vertices, left, 0.5f, color, true);
		addQuad(vertices, right, 0.5f, color, false);
		// left and right say which of the two quads must survive the culling.
		struct Row {
			P::FrontMode front;
			P::CullMode cull;
			bool left, right;
		};
		const Row rows[] = {
			{ P::FrontModeCCW, P::CullModeNone, true, true },
			// FrontModeCCW is VK_FRONT_FACE_CLOCKWISE
			{ P::FrontModeCCW, P::CullModeBack, true, false },
			{ P::FrontModeCCW, P::CullModeFront, false, true },
			{ P::FrontModeCW, P::CullModeBack, false, true },
			{ P::FrontModeCW, P::CullModeFront, true, false },
		};
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		for(const Row &row : rows) {
			SCOPED_TRACE(testing::Message() << "front " << row.front << " cull " << row.cull);
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.setFrontMode(row.front).setCullMode(row.cull);
			ASSERT_TRUE(pipeline.create());
			draw(target, pipeline, vertices, black);
			Pixels<uint32_t> expected(black);
			if(row.left) expected.fill(left, color);
			if(row.right) expected.fill(right, color);
			EXPECT_TRUE(samePixels(target.colors(), expected.values));
		}
	}

	// beyond the far plane: clipped, or drawn at depth 1 with the clip off; nothing with the rasterizer off
	TEST_F(VKPipelineTest, ClipAndDiscard) {
		struct Row {
			bool clip, discard, drawn;
		};
		const Row rows[] = { { true, false, false }, { false, false, true }, { false, true, false } };
		const Rect rect = { 8, 8, 56, 40 };
		const uint32_t color = rgba(1, 2, 3);
		std::vector<Vertex> vertices;
		// With w = 1 a z of 1.5 lies beyond Vulkan's depth range of 0 to 1.
		addQuad(vertices, rect, 1.5f, color);
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_D32_SFLOAT);
		// Without this feature the far plane can't be switched off, so the test then expects
		// nothing to be drawn in any row.
		bool clamp = (adapter->getFeatures().depthClamp != VK_FALSE);
		for(const Row &row : rows) {
			SCOPED_TRACE(testing::Message() << "clip " << row.clip << " discard " << row.discard);
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			// The test passes at any depth, so only the clip and the discard decide whether
			// something is drawn, and a drawn pixel also writes its depth.
			pipeline.setDepthFormat(FormatDf32).setDepthFunc(Pipeline::DepthFuncAlways).setDepthClip(row.clip).setRasterDiscard(row.discard);
			ASSERT_TRUE(pipeline.create());
			draw(target, pipeline, vertices, black, 0.5f);
			Pixels<uint32_t> colors(black);
			Pixels<float> depths(0.5f);
			if(row.drawn && clamp) {
				colors.fill(rect, color);
				// The depth of 1.5 is clamped to the far end of the viewport before it is stored.
				depths.fill(rect, 1.0f);
			}
			EXPECT_TRUE(samePixels(target.colors(), colors.values));
			EXPECT_TRUE(samePixels(target.depths(), depths.values));
		}
	}

	// static full scissors without the test, the recorded rectangle with it
	TEST_F(VKPipelineTest, Scissor) {
		const uint32_t color = rgba(200, 0, 200);
		std::vector<Vertex> vertices;
		// Covers the whole target, so the edges in the result are those of the scissor.
		addQuad(vertices, { 0, 0, 64, 64 }, 0.5f, color);
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		for(bool test : { false, true }) {
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.setScissorTest(test);
			ASSERT_TRUE(pipeline.create());
			draw(target, pipeline, vertices, black, 1.0f, 0, [&](VkCommandBuffer command) {
				// An offset and an extent, not two corners: it runs from column 10 to 39 and from
				// row 20 to 31, which is the Rect { 10, 20, 40, 32 } below.
				VkRect2D scissor = { { 10, 20 }, { 30, 12 } };
				// Recorded only with the test on; without it the pipeline carries its own full
				// rectangle.
				if(test) adapter->vkCmdSetScissor(command, 0, 1, &scissor);
			});
			Pixels<uint32_t> expected(black);
			expected.fill((test) ? Rect { 10, 20, 40, 32 } : Rect { 0, 0, 64, 64 }, color);
			EXPECT_TRUE(samePixels(target.colors(), expected.values)) << "scissor test " << test;
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, Geometry) {
		if(!VKShader::check(0, Shader::TypeGeometry)) GTEST_SKIP() << "no geometry shaders";
		// The colour isn't flat here, as it goes to the geometry stage, and that stage emits the
		// flat output the fragment shader expects.
		const char *vertex =
			"#version 450\n"
			"layout(location = 0) in vec3 position;\n"
			"layout(location = 1) in vec4 color;\n"
			"layout(location = 0) out vec4 out_color;\n"
			"void main() {\n"
			"	gl_Position = vec4(position.xy * (2.0 / 64.0) - 1.0, position.z, 1.0);\n"
			"	out_color = color;\n"
			"}\n";
		// each point grows into a 12x6 pixel quad
		const char *geometry =
			"#version 450\n"
			"layout(points) in;\n"
			"layout(triangle_strip, max_vertices = 4) out;\n"
			"layout(location = 0) in vec4 in_color[];\n"
			"layout(location = 0) flat out vec4 out_color;\n"
			"void main() {\n"
			"	const vec2 corners[4] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(-1.0, 1.0), vec2(1.0, 1.0));\n"
			"	for(int i = 0; i < 4; i++) {\n"
			"		gl_Position = gl_in[0].gl_Position + vec4(corners[i] * vec2(6.0, 3.0) * (2.0 / 64.0), 0.0, 0.0);\n"
			"		out_color = in_color[0];\n"
			"		EmitVertex();\n"
			"	}\n"
			"	EndPrimitive();\n"
			"}\n";
		VKPipeline pipeline(0);
		makePipeline(pipeline, vertex);
		addStage(pipeline, Shader::TypeGeometry, geometry);
		// Has to agree with layout(points) in the geometry shader.
		pipeline.setPrimitive(Pipeline::PrimitivePoint);
		LogLines log;
		ASSERT_TRUE(pipeline.create());
		EXPECT_EQ(log.text(), "");
		const uint32_t colors[] = { rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 0, 255) };
		const float centres[3][2] = { { 10, 10 }, { 32, 40 }, { 50, 20 } };
		std::vector<Vertex> vertices;
		Pixels<uint32_t> expected(black);
		for(uint32_t i = 0; i < 3; i++) {
			vertices.push_back({ centres[i][0], centres[i][1], 0.5f, colors[i] });
			// The shader moves the corners by 6 pixels in x and 3 in y, converted to clip space by
			// 2 / 64. The point at (10, 10) becomes columns 4 to 15 and rows 7 to 12.
			expected.fill({ centres[i][0] - 6, centres[i][1] - 3, centres[i][0] + 6, centres[i][1] + 3 }, colors[i]);
		}
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		draw(target, pipeline, vertices, black);
		EXPECT_TRUE(samePixels(target.colors(), expected.values));
	}

	TEST_F(VKPipelineTest, Tessellation) {
		if(!VKShader::check(0, Shader::TypeControl)) GTEST_SKIP() << "no tessellation shaders";
		// points is the number of control points in a patch, domain the layout name for the
		// evaluation shader, and position the expression that it computes.
		struct Row {
			Pipeline::Primitive primitive;
			uint32_t points;
			const char *domain;
			const char *position;
		};
		// The quad expression blends corner 0 to 1 along one side and 3 to 2 along the other, so
		// it needs the corners in ring order. The triangle one weights three corners with the
		// barycentric coordinates.
		const Row rows[] = {
			{ Pipeline::PrimitiveQuadrilateralPatch, 4, "quads",
				"mix(mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x), mix(gl_in[3].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x), gl_TessCoord.y)" },
			{ Pipeline::PrimitiveTrianglePatch, 3, "triangles",
				"gl_in[0].gl_Position * gl_TessCoord.x + gl_in[1].gl_Position * gl_TessCoord.y + gl_in[2].gl_Position * gl_TessCoord.z" },
		};
		const Rect rect = { 6, 10, 50, 58 };
		const uint32_t color = rgba(90, 60, 30);
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		for(const Row &row : rows) {
			SCOPED_TRACE(row.domain);
			const char *vertex =
				"#version 450\n"
				"layout(location = 0) in vec3 position;\n"
				"layout(location = 1) in vec4 color;\n"
				"layout(location = 0) out vec4 out_color;\n"
				"void main() {\n"
				"	gl_Position = vec4(position.xy * (2.0 / 64.0) - 1.0, position.z, 1.0);\n"
				"	out_color = color;\n"
				"}\n";
			// Passes the points through and splits each edge in three, so the patch is really
			// subdivided. A triangle domain uses only three outer levels and one inner level; the
			// rest are ignored.
			std::string control =
				"#version 450\n"
				"layout(vertices = " + std::to_string(row.points) + ") out;\n"
				"layout(location = 0) in vec4 in_color[];\n"
				"layout(location = 0) out vec4 out_color[];\n"
				"void main() {\n"
				"	gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
				"	out_color[gl_InvocationID] = in_color[gl_InvocationID];\n"
				"	gl_TessLevelOuter[0] = 3.0; gl_TessLevelOuter[1] = 3.0; gl_TessLevelOuter[2] = 3.0; gl_TessLevelOuter[3] = 3.0;\n"
				"	gl_TessLevelInner[0] = 3.0; gl_TessLevelInner[1] = 3.0;\n"
				"}\n";
			// Takes the colour of control point 0, which is enough as the whole patch has one
			// colour.
			std::string evaluate =
				"#version 450\n"
				"layout(" + std::string(row.domain) + ", equal_spacing, ccw) in;\n"
				"layout(location = 0) in vec4 in_color[];\n"
				"layout(location = 0) flat out vec4 out_color;\n"
				"void main() {\n"
				"	gl_Position = " + row.position + ";\n"
				"	out_color = in_color[0];\n"
				"}\n";
			VKPipeline pipeline(0);
			makePipeline(pipeline, vertex);
			addStage(pipeline, Shader::TypeControl, control);
			addStage(pipeline, Shader::TypeEvaluate, evaluate);
			pipeline.setPrimitive(row.primitive);
			LogLines log;
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(log.text(), "");
			std::vector<Vertex> vertices;
			if(row.points == 4) {
				// In ring order around the rectangle, unlike addQuad(), because the position
				// expression expects it so.
				vertices = { { rect.x0, rect.y0, 0.5f, color }, { rect.x1, rect.y0, 0.5f, color }, { rect.x1, rect.y1, 0.5f, color }, { rect.x0, rect.y1, 0.5f, color } };
			} else {
				// Six vertices make two triangle patches of three control points each.
				addQuad(vertices, rect, 0.5f, color);
			}
			draw(target, pipeline, vertices, black);
			Pixels<uint32_t> expected(black);
			// However the patches are split, the pieces together must cover the same rectangle
			// with no gap.
			expected.fill(rect, color);
			EXPECT_TRUE(samePixels(target.colors(), expected.values));
		}
	}

	/*
	 */
	TEST_F(VKPipelineTest, DepthOnly) {
		VKPipeline pipeline(0);
		pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, sizeof(Vertex));
		// The colour is still declared because vertex_src reads it, though no fragment stage or
		// colour target follows.
		pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, 12, sizeof(Vertex));
		pipeline.setDepthFormat(FormatDf32).setDepthFunc(Pipeline::DepthFuncLess);
		addStage(pipeline, Shader::TypeVertex, vertex_src);
		LogLines log;
		ASSERT_TRUE(pipeline.create());
		EXPECT_EQ(log.text(), "");
		// With no colour target the pipeline still needs a render pass, one with the depth
		// attachment alone.
		EXPECT_EQ(pipeline.getNumTargets(), 0u);
		EXPECT_NE(pipeline.getRenderPass(), VK_NULL_HANDLE);
		std::vector<Vertex> vertices;
		// With Less and a clear depth of 0.5 the first quad passes, the second passes over it
		// where they overlap, and the third at 0.75 fails everywhere.
		addQuad(vertices, { 8, 8, 40, 40 }, 0.25f, 0);
		addQuad(vertices, { 24, 24, 56, 56 }, 0.125f, 0);
		addQuad(vertices, { 0, 0, 64, 16 }, 0.75f, 0);
		DrawTarget target(adapter, VK_FORMAT_UNDEFINED, VK_FORMAT_D32_SFLOAT);
		draw(target, pipeline, vertices, 0, 0.5f);
		Pixels<float> expected(0.5f);
		expected.fill({ 8, 8, 40, 40 }, 0.25f);
		// Filled second, so the overlap ends at 0.125 as it does in the draw.
		expected.fill({ 24, 24, 56, 56 }, 0.125f);
		EXPECT_TRUE(samePixels(target.depths(), expected.values));
	}

	/*
	 */
	// a storage buffer seen by the vertex stage; a dynamic uniform, a texture
	// and a sampler by the fragment stage: the layer checks the stage flags of
	// the set layouts and the sets in the scheme's order (buffers, images, samplers)
	TEST_F(VKPipelineTest, StageMasks) {
		const char *vertex =
			"#version 450\n"
			"layout(location = 0) in vec3 position;\n"
			"layout(location = 1) in vec4 color;\n"
			"layout(std430, set = 0, binding = 1) readonly buffer Offset { vec2 offset; };\n"
			"void main() {\n"
			"	gl_Position = vec4((position.xy + offset) * (2.0 / 64.0) - 1.0, position.z, 1.0);\n"
			"}\n";
		// The colour comes from a uniform times a texel, so a wrong binding in any of the sets
		// changes the result.
		const char *fragment =
			"#version 450\n"
			"layout(std140, set = 0, binding = 0) uniform Color { vec4 color; };\n"
			"layout(set = 1, binding = 0) uniform texture2D image;\n"
			"layout(set = 2, binding = 0) uniform sampler nearest;\n"
			"layout(location = 0) out vec4 frag_color;\n"
			"void main() { frag_color = color * texelFetch(sampler2D(image, nearest), ivec2(0), 0); }\n";
		VKPipeline pipeline(0);
		makePipeline(pipeline, vertex, fragment);
		// The order of the calls gives the bindings in set 0: the uniform takes 0 and the storage
		// after it 1, as the shaders have them.
		pipeline.addUniform(Shader::MaskFragment);
		pipeline.addStorage(Shader::MaskVertex, BindFlagFixed);
		pipeline.addTexture(Shader::MaskFragment);
		pipeline.addSampler(Shader::MaskFragment);
		ASSERT_TRUE(pipeline.create());
		EXPECT_EQ(pipeline.getStorageOffset(), 1u);
		for(VkDescriptorSetLayout layout : { pipeline.getLayoutSet().getBufferLayout(), pipeline.getLayoutSet().getImageLayout(), pipeline.getLayoutSet().getSamplerLayout() }) EXPECT_NE(layout, VK_NULL_HANDLE);
		// Nothing declares a texel buffer, so that layout is never made.
		EXPECT_EQ(pipeline.getLayoutSet().getTexelLayout(), VK_NULL_HANDLE);

		VkDevice device = adapter->getDevice();
		// a 1x1 texture cleared to yellow, a nearest sampler
		VkImageCreateInfo image_info = {};
		image_info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
		image_info.imageType = VK_IMAGE_TYPE_2D;
		image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
		image_info.extent = { 1, 1, 1 };
		image_info.mipLevels = 1;
		image_info.arrayLayers = 1;
		image_info.samples = VK_SAMPLE_COUNT_1_BIT;
		// Sampled by the shader, and a transfer target because the texel is filled with a clear
		// command.
		image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
		VkImage image = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateImage(device, &image_info, nullptr, &image), VK_SUCCESS);
		VkMemoryRequirements requirements = {};
		vkGetImageMemoryRequirements(device, image, &requirements);
		VK::MemoryPtr memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		ASSERT_EQ(vkBindImageMemory(device, image, memory.memory, memory.offset), VK_SUCCESS);
		VkImageViewCreateInfo view_info = {};
		view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
		view_info.image = image;
		view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
		view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
		view_info.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
		VkImageView view = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateImageView(device, &view_info, nullptr, &view), VK_SUCCESS);
		VkSamplerCreateInfo sampler_info = {};
		// The fields left at zero already mean nearest filtering in Vulkan.
		sampler_info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
		VkSampler sampler = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateSampler(device, &sampler_info, nullptr, &sampler), VK_SUCCESS);
		{
			VkCommandBuffer command = context->getCommand();
			VkImageMemoryBarrier barrier = {};
			barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
			barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
			// The old contents are dropped, so there is no earlier access to wait for and
			// srcAccessMask stays 0.
			barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
			barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
			// The image stays on one queue family. The value 0 would name a real family, so it has
			// to be said.
			barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
			barrier.image = image;
			barrier.subresourceRange = view_info.subresourceRange;
			adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
			VkClearColorValue yellow = { { 1.0f, 1.0f, 0.0f, 1.0f } };
			adapter->vkCmdClearColorImage(command, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &yellow, 1, &view_info.subresourceRange);
			// The second barrier makes the cleared texel visible to the fragment shader and moves
			// the image into the layout that the descriptor below names.
			barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
			barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
			barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
			barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
			adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
			ASSERT_TRUE(context->finish(true, false));
		}

		DrawBuffer uniform(adapter, 256, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT), storage(adapter, 256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT);
		const float color[4] = { 0.0f, 1.0f, 1.0f, 1.0f }, offset[2] = { 16.0f, 8.0f };
		uniform.write(color, sizeof(color));
		storage.write(offset, sizeof(offset));
		// Used twice: for the size of the pool and, by index, for the descriptor types in the
		// writes. The order must stay uniform, storage, image, sampler.
		VkDescriptorPoolSize sizes[] = { { VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1 }, { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1 }, { VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1 }, { VK_DESCRIPTOR_TYPE_SAMPLER, 1 } };
		VkDescriptorPoolCreateInfo pool_info = {};
		pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
		pool_info.maxSets = 3;
		pool_info.poolSizeCount = 4;
		pool_info.pPoolSizes = sizes;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		ASSERT_EQ(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool), VK_SUCCESS);
		// In the order of the set numbers 0, 1 and 2, since sets is bound from set 0 on.
		VkDescriptorSetLayout layouts[] = { pipeline.getLayoutSet().getBufferLayout(), pipeline.getLayoutSet().getImageLayout(), pipeline.getLayoutSet().getSamplerLayout() };
		VkDescriptorSetAllocateInfo set_info = {};
		set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
		set_info.descriptorPool = pool;
		set_info.descriptorSetCount = 3;
		set_info.pSetLayouts = layouts;
		VkDescriptorSet sets[3] = {};
		ASSERT_EQ(vkAllocateDescriptorSets(device, &set_info, sets), VK_SUCCESS);
		// The uniform is dynamic, so its range is one vec4 of 16 bytes counted from the dynamic
		// offset.
		VkDescriptorBufferInfo buffers[] = { { uniform.buffer, 0, 16 }, { storage.buffer, 0, VK_WHOLE_SIZE } };
		// A sampled image has no sampler and a plain sampler has no view, so each entry fills only
		// its own half.
		VkDescriptorImageInfo images[] = { { VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL }, { sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED } };
		VkWriteDescriptorSet writes[4] = {};
		for(uint32_t i = 0; i < 4; i++) {
			writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
			// Writes 0 and 1 go to set 0 at bindings 0 and 1, write 2 to set 1 and write 3 to set
			// 2, both at binding 0.
			writes[i].dstSet = sets[(i < 2) ? 0 : i - 1];
			writes[i].dstBinding = (i < 2) ? i : 0;
			writes[i].descriptorCount = 1;
			writes[i].descriptorType = sizes[i].type;
			if(i < 2) writes[i].pBufferInfo = &buffers[i];
			else writes[i].pImageInfo = &images[i - 2];
		}
		vkUpdateDescriptorSets(device, 4, writes, 0, nullptr);

		std::vector<Vertex> vertices;
		addQuad(vertices, { 0, 0, 20, 30 }, 0.5f, 0);
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
		draw(target, pipeline, vertices, black, 1.0f, 0, [&](VkCommandBuffer command) {
			uint32_t dynamic = 0;
			// One offset, because the uniform is the only dynamic descriptor in the three sets.
			adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.getLayoutSet().getPipelineLayout(), 0, 3, sets, 1, &dynamic);
		});
		Pixels<uint32_t> expected(black);
		// The storage buffer moves the quad by (16, 8), from 0..20 and 0..30 to 16..36 and 8..38.
		// Cyan times yellow leaves 0, 1, 0, 1, which is green.
		expected.fill({ 16, 8, 36, 38 }, rgba(0, 255, 0));
		EXPECT_TRUE(samePixels(target.colors(), expected.values));
		// draw() has waited for the work, so nothing uses these any more. The pool takes its sets
		// with it, and the view goes before its image.
		vkDestroyDescriptorPool(device, pool, nullptr);
		vkDestroySampler(device, sampler, nullptr);
		vkDestroyImageView(device, view, nullptr);
		vkDestroyImage(device, image, nullptr);
		adapter->freeMemory(memory);
	}

	TEST_F(VKPipelineTest, StageFlags) {
		EXPECT_EQ(VKPipeline::get_stage_flags(Shader::MaskVertex), (VkShaderStageFlags)VK_SHADER_STAGE_VERTEX_BIT);
		// The mask for all graphics stages becomes Vulkan's single combined flag.
		EXPECT_EQ(VKPipeline::get_stage_flags(Shader::MaskGraphics), (VkShaderStageFlags)VK_SHADER_STAGE_ALL_GRAPHICS);
		EXPECT_EQ(VKPipeline::get_stage_flags(Shader::MaskTask | Shader::MaskMesh), (VkShaderStageFlags)(VK_SHADER_STAGE_TASK_BIT_EXT | VK_SHADER_STAGE_MESH_BIT_EXT));
		// compute and ray-tracing stages are dropped
		EXPECT_EQ(VKPipeline::get_stage_flags(Shader::MaskCompute | Shader::MaskTracing | Shader::MaskFragment), (VkShaderStageFlags)VK_SHADER_STAGE_FRAGMENT_BIT);
	}

	/*
	 */
	TEST_F(VKPipelineTest, Caches) {
		// The shared description; the tests below vary just the number of targets and the depth
		// mask, so a difference in the result comes from one of those.
		auto make = [&](VKPipeline &pipeline, uint32_t targets, Pipeline::DepthMask mask) {
			pipeline.addAttribute(Pipeline::AttributePosition, FormatRGBf32, 0, 0, sizeof(Vertex));
			pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, 12, sizeof(Vertex));
			pipeline.setColorFormat(FormatRGBAu8n, targets).setDepthFormat(FormatDf32).setDepthFunc(Pipeline::DepthFuncLess).setDepthMask(mask);
			pipeline.addUniform(Shader::MaskFragment);
			addStage(pipeline, Shader::TypeVertex, vertex_src);
		};
		VKPipeline a(0), b(0), c(0), d(0);
		make(a, 1, Pipeline::DepthMaskWrite);
		make(b, 1, Pipeline::DepthMaskWrite);
		// a and b are described alike, c has a second colour target and d only reads depth.
		make(c, 2, Pipeline::DepthMaskWrite);
		make(d, 1, Pipeline::DepthMaskRead);
		for(VKPipeline *pipeline : { &a, &b, &c, &d }) ASSERT_TRUE(pipeline->create());
		// equal descriptions share everything
		EXPECT_EQ(a.getLayoutSet().getBufferLayout(), b.getLayoutSet().getBufferLayout());
		// The caches hand out the same handle for the same description, so comparing handles is
		// enough.
		EXPECT_EQ(a.getLayoutSet().getPipelineLayout(), b.getLayoutSet().getPipelineLayout());
		EXPECT_EQ(a.getRenderPass(), b.getRenderPass());
		// the target count leads the pipeline-layout key: equal sets, another layout
		EXPECT_EQ(a.getLayoutSet().getBufferLayout(), c.getLayoutSet().getBufferLayout());
		// The key and the handle are both checked: the key must differ for the cache to make a
		// second layout.
		EXPECT_NE(a.getPipelineKey(), c.getPipelineKey());
		EXPECT_NE(a.getLayoutSet().getPipelineLayout(), c.getLayoutSet().getPipelineLayout());
		EXPECT_NE(a.getRenderPass(), c.getRenderPass());
		// a read-only depth layout has the same key but another pass
		EXPECT_EQ(a.getRenderPassKey(), d.getRenderPassKey());
		// The render pass key alone therefore doesn't identify a pass; the read-only depth has to
		// be told apart beside it.
		EXPECT_NE(a.getRenderPass(), d.getRenderPass());
		EXPECT_EQ(a.getLayoutSet().getPipelineLayout(), d.getLayoutSet().getPipelineLayout());

		// the stage masks enter the set key
		VKPipeline e(0);
		make(e, 1, Pipeline::DepthMaskWrite);
		// Changes the mask of the uniform that make() has added. The key is compared before
		// create(), so it follows from the description alone.
		e.setUniformMask(0, Shader::MaskVertexFragment);
		EXPECT_NE(e.getLayoutSet().getBufferKey(), a.getLayoutSet().getBufferKey());
		ASSERT_TRUE(e.create());
		EXPECT_NE(e.getLayoutSet().getBufferLayout(), a.getLayoutSet().getBufferLayout());

		// a second create of the unchanged pipeline keeps its layouts and pass
		VkPipelineLayout layout = a.getLayoutSet().getPipelineLayout();
		VkRenderPass pass = a.getRenderPass();
		// Equal handles afterwards show that create() can be repeated without replacing what is
		// still valid.
		ASSERT_TRUE(a.create());
		EXPECT_EQ(a.getLayoutSet().getPipelineLayout(), layout);
		EXPECT_EQ(a.getRenderPass(), pass);
		a.clear(context);
		EXPECT_FALSE(a.isCreated());
		ASSERT_TRUE(context->finish(true, false));
	}

	// a pipeline made against its own compatibility pass draws into an
	// application's pass of the same formats and samples at 4x
	TEST_F(VKPipelineTest, Multisample) {
		VKPipeline pipeline(0);
		makePipeline(pipeline);
		// Must equal the sample count of the pass drawn into below, or the two wouldn't be
		// compatible.
		pipeline.setMultisample(4);
		ASSERT_TRUE(pipeline.create());
		DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_4_BIT);
		std::vector<Vertex> vertices;
		addQuad(vertices, { 0, 0, 32, 32 }, 0.5f, rgba(255, 255, 255));
		DrawBuffer buffer(adapter, vertices.size() * sizeof(Vertex), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		buffer.write(vertices.data(), vertices.size() * sizeof(Vertex));
		// Recorded by hand, and the pass is closed with vkCmdEndRenderPass() instead of
		// target.end(). No pixels are read here; the test is that the draw is accepted and
		// finishes.
		VkCommandBuffer command = context->getCommand();
		target.begin(command, black);
		adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.getPipelineState());
		VkDeviceSize offset = 0;
		adapter->vkCmdBindVertexBuffers(command, 0, 1, &buffer.buffer, &offset);
		adapter->vkCmdDraw(command, 6, 1, 0, 0);
		adapter->vkCmdEndRenderPass(command);
		ASSERT_TRUE(context->finish(true, false));
	}

	/*
	 */
	TEST_F(VKPipelineTest, BadInput) {
		{
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			// Replaces the colour attribute with one whose last argument, the input rate, is 2.
			// The rates used elsewhere in these tests are 1 and the default.
			pipeline.setAttribute(1, Pipeline::AttributeColor, FormatRGBAu8n, 1, 0, 4, 2);
			LogLines log;
			EXPECT_FALSE(pipeline.create());
			EXPECT_EQ(log.text(), "VKPipeline::create(): unsupported input rate 2\n");
			EXPECT_FALSE(pipeline.isCreated());
		}
		{
			VKPipeline pipeline(0);
			pipeline.setColorFormat(FormatRGBAu8n);
			// A fragment stage and a colour target but no vertex stage, which create() has to
			// refuse.
			addStage(pipeline, Shader::TypeFragment, fragment_src);
			LogLines log;
			EXPECT_FALSE(pipeline.create());
			EXPECT_EQ(log.text(), "VKPipeline::create(): vertex shader is null\n");
		}
		{
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.setTextureMasks(0, 2, Shader::MaskFragment).setSurfaceMask(0, Shader::MaskFragment);
			// Moves the two textures on by one binding, so that the second lands on the surface
			// that followed them.
			pipeline.setTextureOffset(1);
			LogLines log;
			EXPECT_FALSE(pipeline.create());
			EXPECT_EQ(log.text(), "VKPipeline::create(): texture and surface resources overlap\n");
		}
		{
			VKPipeline pipeline(0);
			makePipeline(pipeline);
			pipeline.addUniform(Shader::MaskVertex);
			pipeline.addStorage(Shader::MaskVertex);
			// The uniform was at binding 0 with the storage behind it at 1; now both claim binding
			// 1.
			pipeline.setUniformOffset(1);
			LogLines log;
			EXPECT_FALSE(pipeline.create());
			EXPECT_EQ(log.text(), "VKPipeline::create(): uniform and storage resources overlap\n");
		}
	}

	TEST_F(VKPipelineTest, UnknownAttributeFormat) {
		VKPipeline pipeline(0);
		makePipeline(pipeline);
		// One of the formats for which getVertexFormat() returns VK_FORMAT_UNDEFINED, as
		// VertexFormats checks.
		pipeline.setAttributeFormat(1, FormatRGBu8n);
#ifdef NDEBUG
		// the driver never sees an undefined format
		LogLines log;
		EXPECT_FALSE(pipeline.create());
		EXPECT_EQ(log.text(), "VKPipeline::create(): unknown attribute format\n");
#else
		// In debug builds the check ends the process, so the call runs as a death test. The
		// message is matched as a pattern, hence the escaped parentheses.
		EXPECT_CHECK_DEATH(pipeline.create(), "VKPipeline::create\\(\\): unknown attribute format");
#endif
	}

	/*
	 */
	class VKPipelineMeshTest : public VKPipelineTest {
		protected:
			// A skip or a failure in the base doesn't return from here by itself, so it is looked
			// up before the stages are checked.
			void SetUp() override {
				VKPipelineTest::SetUp();
				if(IsSkipped() || HasFatalFailure()) return;
				if(!hasMeshStages()) GTEST_SKIP() << "no task and mesh stages";
			}
			// Adds no vertex attributes, as the mesh stage makes its own vertices. A null task
			// leaves that stage out. An ASSERT that fails in addStage() returns only to here, so
			// the tests look at HasFatalFailure() afterwards.
			void makeMesh(VKPipeline &pipeline, const char *mesh, const char *task, StageCompiler compiler = StageCompiler::Glslang) {
				pipeline.setColorFormat(FormatRGBAu8n);
				if(task) addStage(pipeline, Shader::TypeTask, readStage(task), compiler);
				addStage(pipeline, Shader::TypeMesh, readStage(mesh), compiler);
				addStage(pipeline, Shader::TypeFragment, fragment_src, compiler);
			}
			void drawMesh(DrawTarget &target, const VKPipeline &pipeline, uint32_t groups) {
				render(target, pipeline, black, 1.0f, 0, [&](VkCommandBuffer command) {
					// The count is of task groups when the pipeline has a task stage and of mesh
					// groups when it has none.
					adapter->vkCmdDrawMeshTasksEXT(command, groups, 1, 1);
				});
			}
			// the quads the mesh fixtures make: group i of base b at x 4 + 20 (b + i)
			Pixels<uint32_t> quads(uint32_t base, uint32_t num) {
				Pixels<uint32_t> ret(black);
				// Group 1 covers columns 24 to 39 with green at 102, and group 2 columns 44 to 59
				// with green at 153. The position and the shade both tell which group made a quad.
				for(uint32_t i = base; i < base + num; i++) ret.fill({ 4.0f + 20.0f * (float)i, 8.0f, 20.0f + 20.0f * (float)i, 56.0f }, rgba(255, 51 * (i + 1), 0));
				return ret;
			}
	};

	TEST_F(VKPipelineMeshTest, TaskMeshFragment) {
		for(StageCompiler compiler : NorvaneTestVK::stage_compilers) {
			SCOPED_TRACE(NorvaneTestVK::getCompilerName(compiler));
			VKPipeline pipeline(0);
			makeMesh(pipeline, "payload.mesh", "quads.task", compiler);
			// Ends the test if a stage didn't compile, as create() would only fail again for the
			// same reason.
			if(HasFatalFailure()) return;
			LogLines log;
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(log.text(), "");
			DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
			// one task group starts two mesh groups from base 1
			drawMesh(target, pipeline, 1);
			// Groups 1 and 2 only: the first place at column 4 must stay clear, which shows that
			// the base from the task payload reached the mesh stage.
			EXPECT_TRUE(samePixels(target.colors(), quads(1, 2).values));
		}
	}

	TEST_F(VKPipelineMeshTest, MeshFragment) {
		for(StageCompiler compiler : NorvaneTestVK::stage_compilers) {
			SCOPED_TRACE(NorvaneTestVK::getCompilerName(compiler));
			VKPipeline pipeline(0);
			makeMesh(pipeline, "quads.mesh", nullptr, compiler);
			if(HasFatalFailure()) return;
			LogLines log;
			ASSERT_TRUE(pipeline.create());
			EXPECT_EQ(log.text(), "");
			DrawTarget target(adapter, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_UNDEFINED);
			drawMesh(target, pipeline, 3);
			// Three mesh groups counted from 0, so all three places are filled.
			EXPECT_TRUE(samePixels(target.colors(), quads(0, 3).values));
		}
	}

	// Gives -1 for a missing file, which the check for a size above 0 also catches.
	off_t fileSize(const std::string &name) {
		struct stat info = {};
		return (stat(name.c_str(), &info) == 0) ? info.st_size : -1;
	}

	// mesh pipelines that differ only in their task and mesh shaders keep cache data of their own
	TEST_F(VKPipelineMeshTest, CacheKey) {
		TempDirectory::Directory directory;
		std::string name = directory.path("shaders.cache");
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		{
			// The block ends the life of the pipeline before the cache is closed.
			VKPipeline with(0);
			makeMesh(with, "payload.mesh", "quads.task");
			ASSERT_TRUE(with.create());
		}
		Shader::clearCache();
		// Measured while the cache is closed, here and after each later step, so the sizes can be
		// compared.
		off_t first = fileSize(name);
		ASSERT_GT(first, 0);
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		{
			VKPipeline without(0);
			makeMesh(without, "quads.mesh", nullptr);
			ASSERT_TRUE(without.create());
		}
		Shader::clearCache();
		off_t second = fileSize(name);
		// The file must have grown. If both pipelines had the same key, the second would have
		// found the entry of the first and written nothing.
		EXPECT_GT(second, first);
		// the same pipeline again loads its own entry and writes nothing
		ASSERT_TRUE(Shader::setCache(name.c_str()));
		{
			VKPipeline again(0);
			makeMesh(again, "quads.mesh", nullptr);
			ASSERT_TRUE(again.create());
		}
		Shader::clearCache();
		// An unchanged size means that the key came out the same and the stored data was accepted.
		EXPECT_EQ(fileSize(name), second);
	}

} // namespace

#endif
