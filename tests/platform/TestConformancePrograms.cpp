// What every back end's kernels and pipelines must do, seen through the
// device model: creation and its refusals with the back end's class in the
// message; a kernel reading each kind of binding and writing a storage and a
// surface texture; samplers' filters and wraps as a kernel sees them; draws
// into texture targets with clears, blends, depth and stencil tests, and a
// multisampled target resolved. The test device creates kernels and pipelines
// and records their use but runs neither: those cases skip there after the
// part it can answer.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestConformanceDraw.h"
#include "TestDevice.h"
#include "TestDeviceBack.h"

namespace {

	using NorvaneTest::LogLines;
	using NorvaneTest::rgba;
	using Vertex = NorvaneTest::ConformanceVertex;
	using NorvaneTest::TestObjectDevice;
	using Pelk::Buffer;
	using Pelk::Image;
	using Pelk::Pipeline;
	using Pelk::Shader;
	using Pelk::Slice;
	using Pelk::Target;
	using Pelk::Texture;

	// Apart from the two creation tests, which check state and log lines, the tests here record
	// work on the device that choose() returns and compare what is read back with known values.
	// Kernel tests bind their inputs and outputs on a Compute recorder, destroy it, flip the
	// device and read the output. Draw tests take a pipeline from makeConformancePipeline() and
	// quads from addQuad(), and record between begin() and end() of a Drawing, which owns the
	// target and its textures. halves() builds the expected picture and near() compares it. Scope
	// guards release the objects, so the order of declarations sets the order of release.
	class ConformanceProgramsTest : public NorvaneTest::DeviceBackTest {};

	// Each invocation folds one value from every readable binding into a single word, so a wrong
	// binding shows up as a wrong sum. The texel is scaled by 255 and rounded to undo the
	// normalisation of an 8-bit channel. The surface gets the same word with some bits flipped, so
	// the two outputs cannot be mistaken for each other. The guard at 13 matters because groups
	// hold 8 invocations: 13 items take two groups, and invocations 13 to 15 must write nothing.
	const char *every_kind_src =
		"layout(local_size_x = 8) in;\n"
		"layout(std140, set = 0, binding = 0) uniform Parameters { uint scale; uint bias; };\n"
		"layout(std430, set = 0, binding = 1) readonly buffer In { uint src[]; };\n"
		"layout(std430, set = 0, binding = 2) buffer Out { uint result[]; };\n"
		"layout(set = 1, binding = 0) uniform texture2D image;\n"
		"layout(set = 1, binding = 1, r32ui) uniform writeonly uimage2D surface;\n"
		"layout(set = 2, binding = 0) uniform sampler nearest;\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i >= 13u) return;\n"
		"	uint texel = uint(texelFetch(sampler2D(image, nearest), ivec2(int(i % 4u), 0), 0).x * 255.0 + 0.5);\n"
		"	uint value = src[i] * scale + bias + texel;\n"
		"	result[i] = value;\n"
		"	imageStore(surface, ivec2(int(i), 0), uvec4(value ^ 0x5a5au));\n"
		"}\n";

	TEST_P(ConformanceProgramsTest, KernelCreation) {
		// Declared before the scope guard, so it outlives everything that the guard releases
		// through the device.
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		const std::string kernel_name = prefix() + "Kernel";
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		ASSERT_NE(kernel, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releaseKernel(kernel); });
		{
			LogLines log;
			// With no shader set, create() must fail, leave the kernel not created and log exactly
			// one line.
			EXPECT_FALSE(kernel->create());
			EXPECT_FALSE(kernel->isCreated());
			EXPECT_EQ(log.text(), kernel_name + "::create(): compute shader is null\n");
		}
		// These counts must match the bindings of the shader: one uniform and two storages in set
		// 0, one texture and one surface in set 1, one sampler in set 2.
		kernel->setUniforms(1).setStorages(2).setTextures(1).setSurfaces(1).setSamplers(1);
		ASSERT_TRUE(kernel->createShaderGLSL(every_kind_src));
		{
			LogLines log;
			ASSERT_TRUE(kernel->create());
			EXPECT_EQ(log.text(), "");
		}
		EXPECT_TRUE(kernel->isCreated());
		// the second kind of a set follows the first
		EXPECT_EQ(kernel->getDeclaration().storage_offset, 1u);
		// One texture takes binding 0 of its set, so the surface lands on binding 1, as the shader
		// declares it. The storages follow the single uniform in the same way.
		EXPECT_EQ(kernel->getDeclaration().surface_offset, 1u);
		// ranges moved onto each other are refused
		struct Case {
			std::function<void()> move;
			const char *text;
		};
		// The moves build on each other. The second puts the storage offset back to 1 before it
		// moves the surface, so only the texture and surface ranges still collide and only that
		// message is expected.
		const Case cases[] = {
			{ [&] { kernel->setStorageOffset(0); }, "::create(): uniform and storage resources overlap\n" },
			{ [&] { kernel->setStorageOffset(1).setSurfaceOffset(0); }, "::create(): texture and surface resources overlap\n" },
		};
		for(const Case &c : cases) {
			c.move();
			// The log starts after the move, so it holds only what create() writes. The kernel was
			// created before the first case, so the checks below also show that a refused create()
			// leaves it not created.
			LogLines log;
			EXPECT_FALSE(kernel->create());
			EXPECT_FALSE(kernel->isCreated());
			EXPECT_EQ(log.text(), kernel_name + c.text);
		}
		// With both offsets back at 1 nothing overlaps, and the same kernel can be created again
		// after its refusals.
		kernel->setSurfaceOffset(1);
		EXPECT_TRUE(kernel->create());
		kernel->clear();
		EXPECT_FALSE(kernel->isCreated());
	}

	/// Two triangles over x0..x1 of the whole height, in clip space.
	void addQuad(std::vector<Vertex> &vertices, float x0, float x1, float z, uint32_t color) {
		// The corners are shared as a, b, c and c, b, d, which gives both triangles the same
		// winding. All four carry the same colour, so the flat output does not depend on which
		// vertex provides it. Each call appends six vertices, so the second quad of a list starts
		// at vertex 6.
		Vertex a = { x0, -1.0f, z, color }, b = { x1, -1.0f, z, color }, c = { x0, 1.0f, z, color }, d = { x1, 1.0f, z, color };
		vertices.insert(vertices.end(), { a, b, c, c, b, d });
	}

	TEST_P(ConformanceProgramsTest, PipelineCreation) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		const std::string pipeline_name = prefix() + "Pipeline";
		Pipeline *pipeline = device.createPipeline(nullptr);
		ASSERT_NE(pipeline, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releasePipeline(pipeline); });
		pipeline->setColorFormat(Pelk::FormatRGBAu8n);
		// One resource of each kind is enough to test placement: uniform and storage share one
		// range of bindings, texture and surface another.
		pipeline->addUniform(Shader::MaskFragment);
		pipeline->addStorage(Shader::MaskFragment);
		pipeline->addTexture(Shader::MaskFragment);
		pipeline->addSurface(Shader::MaskFragment);
		{
			LogLines log;
			EXPECT_FALSE(pipeline->create());
			EXPECT_FALSE(pipeline->isCreated());
			// Only the last line is compared, so other lines may come before it. The assertion
			// keeps back() from being called on an empty list.
			ASSERT_FALSE(log.lines.empty());
			EXPECT_EQ(log.lines.back(), pipeline_name + "::create(): vertex shader is null\n");
		}
		// the first create placed the second kinds; moved onto the first they overlap
		EXPECT_EQ(pipeline->getDeclaration().storage_offset, 1u);
		// The offsets are read after a create() that failed for lack of a vertex shader, so
		// placement has to happen even when the call is refused.
		EXPECT_EQ(pipeline->getDeclaration().surface_offset, 1u);
		pipeline->setStorageOffset(0);
		{
			LogLines log;
			EXPECT_FALSE(pipeline->create());
			EXPECT_EQ(log.text(), pipeline_name + "::create(): uniform and storage resources overlap\n");
		}
		// The storage goes back to binding 1 first; otherwise the uniform and storage overlap
		// would still be there beside the one under test.
		pipeline->setStorageOffset(1).setSurfaceOffset(0);
		{
			LogLines log;
			EXPECT_FALSE(pipeline->create());
			EXPECT_EQ(log.text(), pipeline_name + "::create(): texture and surface resources overlap\n");
		}

		// a pipeline of the two stages
		Pipeline *drawing = NorvaneTest::makeConformancePipeline(device);
		ASSERT_NE(drawing, nullptr);
		EXPECT_TRUE(drawing->isCreated());
		EXPECT_EQ(drawing->getNumShaders(), 2u);
		drawing->clear();
		EXPECT_FALSE(drawing->isCreated());
		// No guard covers this pipeline. The checks since the null test are EXPECTs, which do not
		// return, so this line is reached even when one of them fails.
		device.releasePipeline(drawing);
	}

	TEST_P(ConformanceProgramsTest, KernelReadsEveryKind) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		ASSERT_NE(kernel, nullptr);
		kernel->setUniforms(1).setStorages(2).setTextures(1).setSurfaces(1).setSamplers(1);
		ASSERT_TRUE(kernel->createShaderGLSL(every_kind_src));
		// the shader's size, which the test device does not read
		kernel->setGroupSize(8, 1, 1);
		ASSERT_TRUE(kernel->create());
		EXPECT_EQ(kernel->getGroupSizeX(), 8u);
		// Thirteen is not a multiple of the group size of 8, so the second group is only partly
		// used and the bounds check in the shader is put to work.
		std::vector<uint32_t> src(13);
		for(uint32_t i = 0; i < 13; i++) src[i] = i * 3 + 1;
		Buffer *in = device.createBuffer(Buffer::FlagStorage, src.data(), src.size() * 4, Pelk::FormatUnknown);
		// The buffer holds 16 words, three more than the kernel fills, so that a write past item
		// 12 can be seen.
		Buffer *out = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 16 * 4, Pelk::FormatUnknown);
		Image row(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(4, 1, 1));
		// Only the red channel differs between the four texels: 10, 20, 30 and 40. The kernel
		// picks one by i % 4.
		const uint8_t texels[16] = { 10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255, 40, 0, 0, 255 };
		memcpy(row.getData(), texels, sizeof(texels));
		Texture *image = device.createTexture(row, Texture::FlagNone, nullptr);
		Texture *surface = device.createTexture2D(Pelk::FormatRu32, 16, 1, (Texture::Flags)(Texture::FlagSurface | Texture::FlagSource));
		Pelk::Sampler *nearest = device.createSampler(Pelk::Sampler::FilterPoint, Pelk::Sampler::WrapModeClamp, 1);
		ASSERT_TRUE(in && out && image && surface && nearest);
		auto release = NorvaneTest::deferred([&] {
			device.releaseKernel(kernel);
			device.releaseBuffer(in);
			device.releaseBuffer(out);
			device.releaseTexture(image);
			device.releaseTexture(surface);
			device.releaseSampler(nearest);
		});
		// The final loop expects zero in words 13 to 15 of both outputs. The kernel never writes
		// those, so the zeros have to come from these clears.
		ASSERT_TRUE(device.clearBuffer(out, Pelk::FormatUnknown, 0, nullptr, 16 * 4));
		ASSERT_TRUE(device.clearTexture(surface, nullptr));
		{
			// The braces destroy the recorder before the flip and the readbacks below.
			std::unique_ptr<Pelk::Compute> compute(device.createCompute());
			ASSERT_NE(compute, nullptr);
			compute->setKernel(kernel);
			// Two uints lie at bytes 0 and 4 of a std140 block, so this plain array matches
			// Parameters: scale is 5 and bias is 1000.
			const uint32_t parameters[2] = { 5, 1000 };
			compute->setUniformData(0, parameters, sizeof(parameters));
			compute->setStorageBuffer(0, in, 0, src.size() * 4);
			compute->setStorageBuffer(1, out, 0, 16 * 4);
			compute->setTexture(0, image);
			compute->setSurfaceTexture(0, surface);
			compute->setSampler(0, nearest);
			// The size counts invocations, not groups: 13 with a group size of 8 makes two groups.
			compute->dispatch(13, 1, 1);
		}
		if(onTest()) GTEST_SKIP() << "the test device records kernels but runs none";
		ASSERT_TRUE(device.flip(nullptr));
		std::vector<uint32_t> result(16);
		ASSERT_TRUE(device.getBuffer(out, 0, result.data(), 16 * 4));
		Image words(Image::Type2D, Pelk::FormatRu32, Pelk::Size(16, 1, 1));
		ASSERT_TRUE(device.getTexture(surface, Slice(), words, Slice()));
		for(uint32_t i = 0; i < 16; i++) {
			// For i = 5, src is 5 * 3 + 1 = 16 and the texel is number 1 with red 20, so the word
			// is 16 * 5 + 1000 + 20 = 1100. The surface then holds 1100 ^ 0x5a5a = 24086.
			uint32_t expected = (i < 13) ? src[i] * 5 + 1000 + texels[(i % 4) * 4] : 0;
			EXPECT_EQ(result[i], expected) << i;
			uint32_t stored = 0;
			memcpy(&stored, words.getData() + i * 4, 4);
			EXPECT_EQ(stored, (i < 13) ? (expected ^ 0x5a5au) : 0u) << i;
		}
	}

	// Compute shaders have no implicit derivatives, so the level is given explicitly. The result
	// is multiplied by 255 to make it comparable with the texel bytes.
	const char *sample_src =
		"layout(local_size_x = 4) in;\n"
		"layout(std430, set = 0, binding = 0) readonly buffer In { float coords[]; };\n"
		"layout(std430, set = 0, binding = 1) buffer Out { float result[]; };\n"
		"layout(set = 1, binding = 0) uniform texture2D image;\n"
		"layout(set = 2, binding = 0) uniform sampler state;\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	result[i] = textureLod(sampler2D(image, state), vec2(coords[i], 0.5), 0.0).x * 255.0;\n"
		"}\n";

	// a texture of two texels, 0 and 200, at texel positions 0.5, 0.9, 1.5 and 2.5
	TEST_P(ConformanceProgramsTest, SamplersFilterAndWrap) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		ASSERT_NE(kernel, nullptr);
		kernel->setStorages(2).setTextures(1).setSamplers(1);
		ASSERT_TRUE(kernel->createShaderGLSL(sample_src));
		kernel->setGroupSize(4, 1, 1);
		ASSERT_TRUE(kernel->create());
		// Across two texels a coordinate of 0.45 is position 0.9, and 1.25 is position 2.5, half a
		// texture past the right edge, where the wrap modes differ.
		const float coords[4] = { 0.25f, 0.45f, 0.75f, 1.25f };
		Buffer *in = device.createBuffer(Buffer::FlagStorage, coords, sizeof(coords), Pelk::FormatUnknown);
		// Four samplers times four floats of 4 bytes: case i owns the 16 bytes from i * 16.
		Buffer *out = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 4 * 4 * 4, Pelk::FormatUnknown);
		Image pair(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(2, 1, 1));
		const uint8_t texels[8] = { 0, 0, 0, 255, 200, 0, 0, 255 };
		memcpy(pair.getData(), texels, sizeof(texels));
		Texture *image = device.createTexture(pair, Texture::FlagNone, nullptr);
		ASSERT_TRUE(in && out && image);
		struct Case {
			Pelk::Sampler::Filter filter;
			Pelk::Sampler::WrapMode wrap;
			float expected[4];
		};
		// Texel centres lie at 0.5 and 1.5. At 0.9 the linear filter is 0.4 of the way from 0 to
		// 200, which gives 80, while the point filter still takes texel 0. At 2.5 clamping holds
		// the last texel, 200, and repeating wraps 1.25 to 0.25, the centre of texel 0.
		const Case cases[] = {
			{ Pelk::Sampler::FilterPoint, Pelk::Sampler::WrapModeClamp, { 0.0f, 0.0f, 200.0f, 200.0f } },
			{ Pelk::Sampler::FilterLinear, Pelk::Sampler::WrapModeClamp, { 0.0f, 80.0f, 200.0f, 200.0f } },
			{ Pelk::Sampler::FilterPoint, Pelk::Sampler::WrapModeRepeat, { 0.0f, 0.0f, 200.0f, 0.0f } },
			{ Pelk::Sampler::FilterLinear, Pelk::Sampler::WrapModeRepeat, { 0.0f, 80.0f, 200.0f, 0.0f } },
		};
		// Filled while recording and declared before the guard, so the guard can release whichever
		// samplers exist when the test leaves, even if a later one could not be created.
		std::vector<Pelk::Sampler*> samplers;
		auto release = NorvaneTest::deferred([&] {
			// The recorded dispatches use these objects, so the device finishes before any of them
			// is released.
			finish();
			for(Pelk::Sampler *sampler : samplers) device.releaseSampler(sampler);
			device.releaseKernel(kernel);
			device.releaseBuffer(in);
			device.releaseBuffer(out);
			device.releaseTexture(image);
		});
		{
			std::unique_ptr<Pelk::Compute> compute(device.createCompute());
			ASSERT_NE(compute, nullptr);
			compute->setKernel(kernel);
			compute->setStorageBuffer(0, in, 0, sizeof(coords));
			compute->setTexture(0, image);
			for(uint32_t i = 0; i < 4; i++) {
				Pelk::Sampler *sampler = device.createSampler(cases[i].filter, cases[i].wrap, 1);
				ASSERT_NE(sampler, nullptr);
				samplers.push_back(sampler);
				// Only the output range and the sampler change between dispatches; kernel, input
				// and texture stay bound from before the loop.
				compute->setStorageBuffer(1, out, i * 16, 16);
				compute->setSampler(0, sampler);
				compute->dispatch(4, 1, 1);
			}
		}
		if(onTest()) GTEST_SKIP() << "the test device records kernels but runs none";
		ASSERT_TRUE(device.flip(nullptr));
		float result[16] = {};
		ASSERT_TRUE(device.getBuffer(out, 0, result, sizeof(result)));
		for(uint32_t i = 0; i < 4; i++) {
			// The tolerance of 1.5 on the 0 to 255 scale leaves room for the limited precision of
			// filtering, yet is far smaller than the gaps between 0, 80 and 200.
			for(uint32_t j = 0; j < 4; j++) EXPECT_NEAR(result[i * 4 + j], cases[i].expected[j], 1.5f) << "sampler " << i << " at " << coords[j];
		}
	}

	/// A texture target of a colour and an optional depth texture, its pixels
	/// read back after the draws.
	class Drawing {
	public:
		// An even width puts the clip-space line x = 0 between columns 7 and 8, so half-width
		// quads cover whole pixels.
		static constexpr uint32_t Size = 16;

		// Only a count of 4 selects the multisampled colour with its single-sampled resolve
		// texture; other counts give a plain colour texture. Creation failures are not reported
		// here, so callers ask isValid() before they draw.
		Drawing(Pelk::Device &device, Pelk::Format depth_format = Pelk::FormatUnknown, uint32_t samples = 1) : device(device) {
			Texture::Flags flags = (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource);
			if(samples == 4) {
				// a resolve reads the samples as a transfer source
				color = device.createTexture2D(Pelk::FormatRGBAu8n, Size, Size, (Texture::Flags)(flags | Texture::FlagMultisample4));
				resolve = device.createTexture2D(Pelk::FormatRGBAu8n, Size, Size, flags);
			} else {
				color = device.createTexture2D(Pelk::FormatRGBAu8n, Size, Size, flags);
			}
			if(depth_format != Pelk::FormatUnknown) depth = device.createTexture2D(depth_format, Size, Size, flags);
			target = device.createTarget();
		}
		~Drawing() {
			// the frame's commands name the target's pass
			device.finish();
			// The target refers to the textures, so it goes first. Those that were never created
			// are still null and are skipped.
			delete target;
			for(Texture *texture : { color, depth, resolve }) {
				if(texture) device.releaseTexture(texture);
			}
		}
		// A missing depth or resolve texture counts as a failure only if the test has set the
		// matching flag. The constructor does not set them, so it has to be done between
		// construction and this call.
		bool isValid() const { return (color && target && (depth || !depth_expected) && (resolve || !resolve_expected)); }

		/// Begins the target cleared to the colour (and the depth and stencil).
		Pelk::Command *begin(uint32_t clear, float clear_depth = 1.0f, uint32_t clear_stencil = 0) {
			// The clear word has red in its lowest byte, as rgba() packs it, so the clear colour
			// can be compared directly with pixels read back: rgba(64, 0, 0) clears red to 64 /
			// 255.
			Pelk::Color c((float)(clear & 0xff) / 255.0f, (float)((clear >> 8) & 0xff) / 255.0f, (float)((clear >> 16) & 0xff) / 255.0f, (float)(clear >> 24) / 255.0f);
			target->setColorTexture(color, (resolve) ? (Target::Operation)(Target::OpClearStore | Target::EndResolve) : Target::OpClearStore);
			if(resolve) target->setColorResolve(resolve);
			target->setClearColor(c);
			if(depth) {
				target->setDepthTexture(depth, Target::OpClearStore);
				target->setClearDepth(clear_depth, clear_stencil);
			}
			// Textures, operations and clear values are set before this call. A null return means
			// that the target or the command could not be had, and callers assert on it.
			if(!target->begin()) return nullptr;
			return device.createCommand(target);
		}
		// Takes ownership of the command that begin() returned and destroys it while the target is
		// still open; the pointer must not be used afterwards.
		void end(Pelk::Command *command) {
			delete command;
			target->end();
		}

		std::vector<uint32_t> colors() {
			Image image(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(Size, Size, 1));
			// For a multisampled drawing the pixels come from the resolve texture, since the
			// colour texture holds separate samples.
			EXPECT_TRUE(device.getTexture((resolve) ? resolve : color, Slice(), image, Slice()));
			std::vector<uint32_t> ret(Size * Size);
			memcpy(ret.data(), image.getData(), ret.size() * 4);
			return ret;
		}
		// Needs a depth texture, and reads it as one float per pixel, which fits the Df32 target
		// of DepthTests.
		std::vector<float> depths() {
			Image image(Image::Type2D, Pelk::FormatDf32, Pelk::Size(Size, Size, 1));
			EXPECT_TRUE(device.getTexture(depth, Slice(), image, Slice()));
			std::vector<float> ret(Size * Size);
			memcpy(ret.data(), image.getData(), ret.size() * 4);
			return ret;
		}

		Pelk::Device &device;
		Texture *color = nullptr;
		Texture *depth = nullptr;
		Texture *resolve = nullptr;
		Target *target = nullptr;
		// Set by the tests that ask for a depth texture, so that isValid() can tell a failed
		// creation from one never requested.
		bool depth_expected = false;
		bool resolve_expected = false;
	};

	/// The left half of every row one colour, the right half another.
	std::vector<uint32_t> halves(uint32_t left, uint32_t right) {
		std::vector<uint32_t> ret(Drawing::Size * Drawing::Size);
		// Pixels are stored row by row, so i % 16 is the column: 0 to 7 are left, 8 to 15 right.
		for(uint32_t i = 0; i < ret.size(); i++) ret[i] = ((i % Drawing::Size) < Drawing::Size / 2) ? left : right;
		return ret;
	}

	/// Each channel within the tolerance.
	testing::AssertionResult near(const std::vector<uint32_t> &got, const std::vector<uint32_t> &expected, uint32_t tolerance) {
		// The common part is compared first, so a wrong pixel is reported by column and row; a
		// difference in length fails afterwards even if every shared pixel matches.
		for(size_t i = 0; i < got.size() && i < expected.size(); i++) {
			for(uint32_t shift = 0; shift < 32; shift += 8) {
				// The channels are made signed so that a smaller value minus a larger one does not
				// wrap: 127 against 128 differs by 1, whichever comes first.
				int32_t a = (int32_t)((got[i] >> shift) & 0xff), b = (int32_t)((expected[i] >> shift) & 0xff);
				if((uint32_t)std::abs(a - b) > tolerance) return testing::AssertionFailure() << "pixel " << i % Drawing::Size << " " << i / Drawing::Size << ": " << std::hex << got[i] << " for " << expected[i];
			}
		}
		if(got.size() != expected.size()) return testing::AssertionFailure() << got.size() << " pixels for " << expected.size();
		return testing::AssertionSuccess();
	}

	TEST_P(ConformanceProgramsTest, ClearsAndBlends) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		if(!onTest() && !device.hasTarget(Pelk::FormatRGBAu8n)) GTEST_SKIP() << "no RGBAu8n targets";
		struct Case {
			const char *name;
			std::function<void(Pipeline&)> state;
			uint32_t clear, drawn, expected;
		};
		// Under "alpha" the source weight is 128 / 255, about 0.502: red is 255 * 0.502 = 128,
		// blue 255 * 0.498 = 127, and alpha 128 * 0.502 + 255 * 0.498 = 191. "sub" is source minus
		// target, 200 - 50 = 150 in red. Under "add one one" the alpha sum of 510 is clamped to
		// 255. "mask" lets only green change.
		const Case cases[] = {
			{ "none", nullptr, rgba(255, 0, 0), rgba(0, 255, 0), rgba(0, 255, 0) },
			{ "add one one", [](Pipeline &p) { p.setBlend(Pipeline::BlendOpAdd, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne); }, rgba(64, 0, 0), rgba(0, 128, 0), rgba(64, 128, 0) },
			{ "alpha", [](Pipeline &p) { p.setBlend(Pipeline::BlendOpAdd, Pipeline::BlendFuncSrcAlpha, Pipeline::BlendFuncInvSrcAlpha); }, rgba(0, 0, 255), rgba(255, 0, 0, 128), rgba(128, 0, 127, 191) },
			{ "sub", [](Pipeline &p) { p.setBlend(Pipeline::BlendOpSub, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne); }, rgba(50, 50, 50, 0), rgba(200, 100, 50), rgba(150, 50, 0) },
			{ "max", [](Pipeline &p) { p.setBlend(Pipeline::BlendOpMax, Pipeline::BlendFuncOne, Pipeline::BlendFuncOne); }, rgba(100, 100, 100, 100), rgba(10, 200, 30, 40), rgba(100, 200, 100, 100) },
			{ "mask", [](Pipeline &p) { p.setColorMask(Pipeline::ColorMaskG); }, rgba(10, 20, 30, 40), rgba(200, 100, 50), rgba(10, 100, 30, 40) },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device, c.state);
			ASSERT_NE(pipeline, nullptr);
			// Declared before the Drawing, so it runs after the Drawing's destructor, which
			// finishes the device; the pipeline is released only once the commands using it are
			// done.
			auto release = NorvaneTest::deferred([&] { device.releasePipeline(pipeline); });
			Drawing drawing(device);
			ASSERT_TRUE(drawing.isValid());
			std::vector<Vertex> vertices;
			// The quad covers the left half only, so the right half also shows that the clear
			// colour arrived unblended.
			addQuad(vertices, -1.0f, 0.0f, 0.5f, c.drawn);
			Pelk::Command *command = drawing.begin(c.clear);
			ASSERT_NE(command, nullptr);
			command->setPipeline(pipeline);
			command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command->drawArrays((uint32_t)vertices.size(), 0);
			drawing.end(command);
			// The test device still records every case and skips only after the loop, so creation
			// and recording are exercised for all of them.
			if(onTest()) continue;
			// A tolerance of one step per channel allows for rounding in the blend, as in the 127
			// and 191 of the alpha case.
			EXPECT_TRUE(near(drawing.colors(), halves(c.expected, c.clear), 1));
		}
		if(onTest()) GTEST_SKIP() << "the test device records draws but rasterizes none";
	}

	// the left quad at depth 0.25, the right one at 0.75 against a clear depth of 0.5
	TEST_P(ConformanceProgramsTest, DepthTests) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		if(!onTest() && !device.hasTarget(Pelk::FormatDf32)) GTEST_SKIP() << "no Df32 targets";
		const uint32_t clear = rgba(0, 0, 0, 0), left = rgba(255, 0, 0), right = rgba(0, 0, 255);
		struct Case {
			Pipeline::DepthFunc func;
			bool left, right;
		};
		// Less passes the left quad because 0.25 < 0.5, and Greater the right one because 0.75 >
		// 0.5. Always and None draw the same picture; only the depths read back tell them apart.
		const Case cases[] = {
			{ Pipeline::DepthFuncLess, true, false },
			{ Pipeline::DepthFuncGreater, false, true },
			{ Pipeline::DepthFuncAlways, true, true },
			{ Pipeline::DepthFuncNever, false, false },
			{ Pipeline::DepthFuncNone, true, true },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.func);
			Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device, [&](Pipeline &p) { p.setDepthFormat(Pelk::FormatDf32).setDepthFunc(c.func); });
			ASSERT_NE(pipeline, nullptr);
			auto release = NorvaneTest::deferred([&] { device.releasePipeline(pipeline); });
			Drawing drawing(device, Pelk::FormatDf32);
			drawing.depth_expected = true;
			ASSERT_TRUE(drawing.isValid());
			std::vector<Vertex> vertices;
			addQuad(vertices, -1.0f, 0.0f, 0.25f, left);
			addQuad(vertices, 0.0f, 1.0f, 0.75f, right);
			Pelk::Command *command = drawing.begin(clear, 0.5f);
			ASSERT_NE(command, nullptr);
			command->setPipeline(pipeline);
			command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command->drawArrays((uint32_t)vertices.size(), 0);
			drawing.end(command);
			if(onTest()) continue;
			EXPECT_TRUE(near(drawing.colors(), halves(c.left ? left : clear, c.right ? right : clear), 0));
			// a passing fragment writes its depth; with the test off nothing is written
			bool writes = (c.func != Pipeline::DepthFuncNone);
			std::vector<float> depths = drawing.depths();
			// Pixel 0 lies in the left half and pixel 15 of the same row in the right. 0.25, 0.5
			// and 0.75 are exact in a float, so plain equality is enough.
			EXPECT_EQ(depths[0], (c.left && writes) ? 0.25f : 0.5f);
			EXPECT_EQ(depths[Drawing::Size - 1], (c.right && writes) ? 0.75f : 0.5f);
		}
		if(onTest()) GTEST_SKIP() << "the test device records draws but rasterizes none";
	}

	// the left half marks the stencil without colour; a full quad then draws where the mark equals the reference
	TEST_P(ConformanceProgramsTest, StencilTests) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		Pelk::Format format = Pelk::FormatUnknown;
		// The first format that can be a target is used; the test device is not asked and takes
		// the first candidate.
		for(Pelk::Format candidate : { Pelk::FormatDu24Su8, Pelk::FormatDf32Su8 }) {
			if(onTest() || device.hasTarget(candidate)) {
				format = candidate;
				break;
			}
		}
		if(format == Pelk::FormatUnknown) GTEST_SKIP() << "no depth-stencil targets";
		const uint32_t clear = rgba(0, 0, 0, 0), color = rgba(0, 200, 0);
		struct Case {
			Pipeline::StencilFunc func;
			uint32_t ref;
			bool left, right;
		};
		const Case cases[] = {
			{ Pipeline::StencilFuncEqual, 5, true, false },
			{ Pipeline::StencilFuncNotEqual, 5, false, true },
			{ Pipeline::StencilFuncLess, 4, true, false },
			{ Pipeline::StencilFuncGreater, 4, false, true },
		};
		// The marking pipeline writes the reference wherever it draws and leaves the colour alone,
		// so any green pixel must come from the second draw. It does not depend on the case, so
		// one serves the whole loop.
		Pipeline *mark = NorvaneTest::makeConformancePipeline(device, [&](Pipeline &p) {
			p.setDepthFormat(format).setColorMask(Pipeline::ColorMaskNone);
			p.setStencilMask(0xff).setStencilFunc(Pipeline::StencilFuncAlways, Pipeline::StencilOpReplace);
		});
		ASSERT_NE(mark, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releasePipeline(mark); });
		for(const Case &c : cases) {
			SCOPED_TRACE(c.func);
			// Keep leaves the stored stencil as the first draw made it: 5 in the left half and the
			// cleared 0 in the right.
			Pipeline *test = NorvaneTest::makeConformancePipeline(device, [&](Pipeline &p) { p.setDepthFormat(format).setStencilMask(0xff).setStencilFunc(c.func, Pipeline::StencilOpKeep); });
			ASSERT_NE(test, nullptr);
			auto release_test = NorvaneTest::deferred([&] { device.releasePipeline(test); });
			Drawing drawing(device, format);
			drawing.depth_expected = true;
			ASSERT_TRUE(drawing.isValid());
			std::vector<Vertex> vertices;
			// Vertices 0 to 5 are the left half for the mark, 6 to 11 the full square for the
			// test; the two draws below pick them by their first vertex.
			addQuad(vertices, -1.0f, 0.0f, 0.5f, color);
			addQuad(vertices, -1.0f, 1.0f, 0.5f, color);
			Pelk::Command *command = drawing.begin(clear, 1.0f, 0);
			ASSERT_NE(command, nullptr);
			command->setPipeline(mark);
			command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			// This is the value that the replace operation stores. The reference for the
			// comparison is set separately before the second draw, which is how the cases can use
			// 4 against a stored 5.
			command->setStencilRef(5);
			command->drawArrays(6, 0);
			command->setPipeline(test);
			command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command->setStencilRef(c.ref);
			command->drawArrays(6, 6);
			drawing.end(command);
			if(onTest()) continue;
			// the stencil compares the reference against the stored value: 4 < 5, and 4 > 0 outside the mark
			EXPECT_TRUE(near(drawing.colors(), halves(c.left ? color : clear, c.right ? color : clear), 0));
		}
		if(onTest()) GTEST_SKIP() << "the test device records draws but rasterizes none";
	}

	TEST_P(ConformanceProgramsTest, MultisampleResolve) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		if(!onTest() && device.getFeatures().maxTextureSamples < 4) GTEST_SKIP() << "no 4x targets";
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
		// lavapipe keeps two blocks of each device that resolved samples
		if(!onTest() && NorvaneTestVK::runWithoutLeakCheck()) return;
	#endif
		// The sample count of the pipeline has to agree with the 4-sample colour texture of the
		// Drawing below.
		Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device, [](Pipeline &p) { p.setMultisample(4); });
		ASSERT_NE(pipeline, nullptr);
		auto release = NorvaneTest::deferred([&] { device.releasePipeline(pipeline); });
		Drawing drawing(device, Pelk::FormatUnknown, 4);
		// Without this a failed resolve texture would pass isValid(), and the test would go on to
		// draw without resolving.
		drawing.resolve_expected = true;
		ASSERT_TRUE(drawing.isValid());
		const uint32_t clear = rgba(0, 255, 0), color = rgba(255, 0, 0);
		std::vector<Vertex> vertices;
		addQuad(vertices, -1.0f, 0.0f, 0.5f, color);
		Pelk::Command *command = drawing.begin(clear);
		ASSERT_NE(command, nullptr);
		// The target takes its sample count from the colour texture attached in begin(); no call
		// here sets it directly.
		EXPECT_EQ(drawing.target->getMultisample(), 4u);
		command->setPipeline(pipeline);
		command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
		command->drawArrays((uint32_t)vertices.size(), 0);
		drawing.end(command);
		if(onTest()) GTEST_SKIP() << "the test device records draws but rasterizes none";
		// the quad's edge runs between pixel columns: every pixel is all in or all out
		EXPECT_TRUE(near(drawing.colors(), halves(color, clear), 0));
	}

	// Runs every test above once for each back end that deviceBacks() yields, with deviceBackName
	// giving the name of each instance.
	INSTANTIATE_TEST_SUITE_P(Back, ConformanceProgramsTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
