// Programs on the GL driver (llvmpipe in CI), on the shared GL 4.5 core or
// GLES 3.2 context of NorvaneTestGL.h: built from GLSL text or from SPIR-V
// words (glShaderBinary and glSpecializeShaderARB, GL only), run as compute
// on buffers given by binding, or drawn into a 64x64 RGBA8 framebuffer that
// is read back. A test holds a DriverBlocks while it uses the driver.
// Available where NORVANE_TEST_EGL is defined (tests/spirv/CMakeLists.txt).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <foundation/PelkShaderType.h>

#include <NorvaneTestGL.h>

namespace GLRun {

	/// One stage: GLSL text, or SPIR-V words when text is empty.
	struct Stage {
		Pelk::ShaderType::Type type = Pelk::ShaderType::TypeUnknown;
		std::string text;
		std::vector<uint32_t> words;
	};

	/// A block bound by binding; storage blocks are read back after a dispatch.
	struct Buffer {
		uint32_t binding = 0;
		bool uniform = false;
		std::vector<uint8_t> data;
	};

	enum Primitive : uint32_t {
		PrimitiveTriangles = 0,
		PrimitivePoints,
	};

	struct Draw {
		uint32_t vertices = 3;
		uint32_t instances = 1;
		uint32_t patch = 0;			// vertices of a patch, 0 without tessellation
		Primitive primitive = PrimitiveTriangles;
	};

	constexpr uint32_t Size = 64;

	class Runner {
		public:
			/// The runner of the API's context, made current; null without one.
			static Runner *get(NorvaneTestGL::API api);

			NorvaneTestGL::API getAPI() const;
			/// Whether SPIR-V programs can be built (GL with ARB_gl_spirv).
			bool hasSpirv() const;
			bool hasExtension(const char *name) const;

			/// A linked program, 0 with the compiler's and linker's log in error.
			uint32_t build(const std::vector<Stage> &stages, std::string *error = nullptr);
			void destroy(uint32_t program);

			/// Runs x * y * z work groups on the buffers; false with the reason.
			bool dispatch(uint32_t program, std::vector<Buffer> &buffers, uint32_t x, uint32_t y, uint32_t z, std::string *error = nullptr);

			/// The texture of every unit below 4 (RGBA8, nearest, repeat), drawn with.
			void setTexture(uint32_t width, uint32_t height, const std::vector<uint8_t> &texels);
			/// Draws into the cleared framebuffer with the uniform buffers; its Size * Size RGBA8 pixels, rows from the bottom.
			bool draw(uint32_t program, const Draw &draw, const std::vector<Buffer> &buffers, std::vector<uint8_t> &pixels, std::string *error = nullptr);

			struct State;

		private:
			explicit Runner(NorvaneTestGL::Context &context);
			~Runner();
			std::unique_ptr<State> state;
	};

} // namespace GLRun

/// The runner of an API, or a skipped test without one.
#define GL_RUN_RUNNER(API) \
	[[maybe_unused]] NorvaneTest::DriverBlocks driver_blocks; \
	GLRun::Runner *runner = GLRun::Runner::get(API); \
	if(runner == nullptr) GTEST_SKIP() << "no EGL device";
