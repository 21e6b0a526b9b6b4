// The compute recorder on lavapipe: a kernel of every resource kind run
// through the binding block against a C++ reference, the same module run by
// the raw runner, what a dispatch records when bindings change or stay,
// queries around dispatches, a traversal's rays, tables reaching a kernel,
// and the ordering of a write before a read (synchronization validation).
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <foundation/PelkImage.h>
#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKCompute.h>
#include <foundation/vulkan/PelkVKKernel.h>
#include <foundation/vulkan/PelkVKQuery.h>
#include <foundation/vulkan/PelkVKSampler.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <foundation/vulkan/PelkVKTraversal.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "VKTestCalls.h"
#include "VKTestKernels.h"
#if NORVANE_TEST_SPIRV_GLSLANG
	#include "../../spirv/SpirvGlslang.h"
#endif
#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_VULKAN
	#include "../../spirv/SpirvRun.h"
#endif

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::Calls;

	// Holds the steps the tests below share: makeBuffer and setModule prepare the resources, a
	// VKCompute in a scope of its own records against the fixture's context, and read brings the
	// words back for comparison with a C++ reference. The two void helpers use ASSERT, which
	// returns from the helper and not from the test, so callers wrap them in
	// ASSERT_NO_FATAL_FAILURE to stop at a failed setup.
	class VKComputeTest : public NorvaneTestVK::VKTest {
		protected:
			// a device buffer of words, read back through the download ring
			void makeBuffer(VKBuffer &buffer, Buffer::Flags flags, const std::vector<uint32_t> &words, Format format = FormatUnknown) {
				// FlagSource is added to whatever the caller asks for, because read() later copies
				// out of the buffer. The size follows from the words, so { 0, 0 } makes a buffer
				// of 8 bytes.
				ASSERT_TRUE(buffer.create(context, (Buffer::Flags)(flags | Buffer::FlagSource), words.data(), words.size() * 4, format));
			}
#if NORVANE_TEST_SPIRV_GLSLANG
			// glslang's module of a source, for what the library's compiler does not take
			void setModule(VKKernel &kernel, const char *src) {
				std::string error;
				// The version line goes in front here, so a source passed to setModule must not
				// carry one of its own. It also comes before any #extension line, as GLSL
				// requires.
				std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, std::string("#version 450\n") + src, &error, true);
				ASSERT_FALSE(words.empty()) << error;
				Array<uint32_t> module;
				module.append(words.data(), (uint32_t)words.size());
				ASSERT_TRUE(kernel.createShaderSPIRV(module));
			}
#endif
			// The offset goes to the buffer as given, while count is in words and becomes bytes. A
			// function that returns a value cannot use ASSERT, so a failed download is noted by
			// EXPECT and the vector is still returned, starting out as zeros.
			std::vector<uint32_t> read(VKBuffer &buffer, uint32_t offset, uint32_t count) {
				std::vector<uint32_t> ret(count);
				EXPECT_TRUE(buffer.get(context, offset, ret.data(), count * 4));
				return ret;
			}
	};

#if NORVANE_TEST_SPIRV_GLSLANG
	// Descriptor sets go by kind: buffers in set 0, images in set 1, samplers in set 2, texel
	// buffers in set 3. Within a set the bindings run on, uniforms before storages and textures
	// before surfaces. The early return at 1000 matters because 16 groups of 64 make 1024
	// invocations, and the last 24 must not touch the output.
	const char *every_kind_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std140, set = 0, binding = 0) uniform Parameters { uint scale; uint bias; };\n"
		"layout(std430, set = 0, binding = 1) readonly buffer In { uint src[]; };\n"
		"layout(std430, set = 0, binding = 2) buffer Out { uint result[]; };\n"
		"layout(set = 1, binding = 0) uniform texture2D image;\n"
		"layout(set = 1, binding = 1, r32ui) uniform writeonly uimage2D surface;\n"
		"layout(set = 2, binding = 0) uniform sampler nearest;\n"
		"layout(set = 3, binding = 0) uniform utextureBuffer texel;\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i >= 1000u) return;\n"
		"	vec2 uv = (vec2(float(i % 8u), float((i / 8u) % 8u)) + 0.5) / 8.0;\n"
		"	uint sampled = uint(textureLod(sampler2D(image, nearest), uv, 0.0).x);\n"
		"	uint value = src[i] * scale + bias + texelFetch(usamplerBuffer(texel, nearest), int(i % 16u)).x + sampled;\n"
		"	result[i] = value;\n"
		"	imageStore(surface, ivec2(int(i % 32u), int(i / 32u)), uvec4(value ^ 0x5a5au));\n"
		"}\n";
	// Shared by the suite entry and by two tests, so that the slot counts stay in step with the
	// source. The storages are declared without BindFlagFixed, which is what lets EveryKind bind
	// one at offset 256.
	void declare_every_kind(VKKernel &kernel) { kernel.setUniforms(1).setStorages(2).setTextures(1).setSurfaces(1).setSamplers(1).setTexels(1); }
	// The closing true accompanies the sources here that go through glslang; entries whose test
	// uses createShaderGLSL leave it out.
	const NorvaneTestVK::SuiteKernel every_kind_entry("VKComputeTest.EveryKind", every_kind_src, declare_every_kind, true);

	// one kernel binds uniforms, storages at a dynamic offset, a texture, a
	// surface, a sampler and a texel buffer; 1000 invocations run as 16 groups of 64
	TEST_F(VKComputeTest, EveryKind) {
		VKKernel kernel(0);
		declare_every_kind(kernel);
		ASSERT_NO_FATAL_FAILURE(setModule(kernel, every_kind_src));
		ASSERT_TRUE(kernel.create());
		// One uniform comes before the storages, so storage slot 0 is binding 1 of its set. In the
		// same way one texture puts surface slot 0 at binding 1. Both must match the binding
		// numbers written in the source.
		EXPECT_EQ(kernel.getStorageOffset(), 1u);
		EXPECT_EQ(kernel.getSurfaceOffset(), 1u);

		// the input behind 64 words of another use, bound at a dynamic offset
		std::vector<uint32_t> src(64 + 1000, 0xdeadbeefu), texels(16);
		for(uint32_t i = 0; i < 1000; i++) src[64 + i] = i * 7 + 1;
		for(uint32_t i = 0; i < 16; i++) texels[i] = i * 1000;
		Image image(Image::Type2D, FormatRf32, Size(8, 8, 1));
		float *pixels = reinterpret_cast<float*>(image.getData());
		// Whole numbers up to 189 are exact in a float, so the shader's conversion back to uint
		// loses nothing.
		for(uint32_t i = 0; i < 64; i++) pixels[i] = (float)(i * 3);
		VKBuffer in(0), out(0), texel(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(in, Buffer::FlagStorage, src));
		// 1024 words leave room past the 1000 results, so a word behind them can be checked for
		// stray writes.
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(1024, 0)));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(texel, Buffer::FlagTexel, texels, FormatRu32));
		VKTexture texture(0), surface(0);
		ASSERT_TRUE(texture.create(context, image));
		// FlagSurface is for the shader's imageStore, FlagSource for the surface.get() that reads
		// the result back.
		ASSERT_TRUE(surface.create(Texture::Type2D, FormatRu32, Size(32, 32, 1), 1, (Texture::Flags)(Texture::FlagSurface | Texture::FlagSource)));
		VKSampler sampler(0);
		// The shader samples at texel centres: i = 9 gives uv (1.5 / 8, 1.5 / 8), which is texel
		// (1, 1) with the value 27. Point filtering returns that texel unblended.
		sampler.setFilter(Sampler::FilterPoint);
		ASSERT_TRUE(sampler.create());

		LogLines log;
		{
			Calls calls(adapter);
			VKCompute compute(context);
			compute.setKernel(&kernel);
			// Scale and bias, padded to the 16 bytes that a std140 block of two uints is rounded
			// up to.
			const uint32_t parameters[4] = { 3, 11, 0, 0 };
			compute.setUniformData(0, parameters, sizeof(parameters));
			compute.setStorageBuffer(0, &in, 256, 0);
			compute.setStorageBuffer(1, &out, 0, 0);
			compute.setTexture(0, &texture);
			compute.setSurfaceTexture(0, &surface);
			compute.setSampler(0, &sampler);
			compute.setTexelBuffer(0, &texel);
			// The recorder takes invocations, not groups. 1000 / 64 is 15.6, rounded up to the 16
			// groups checked below.
			compute.dispatch(1000, 1, 1);
			std::vector<NorvaneTestVK::Call> dispatches = calls.get("dispatch");
			ASSERT_EQ(dispatches.size(), 1u);
			EXPECT_EQ(std::vector<uint32_t>(dispatches[0].args, dispatches[0].args + 3), std::vector<uint32_t>({ 16, 1, 1 }));
			// the buffer set carries both dynamic offsets: the ring's, then 256
			std::vector<NorvaneTestVK::Call> binds = calls.get("bindSets");
			// Four kinds of set are in use, and one dispatch binds each of them once.
			ASSERT_EQ(binds.size(), 4u);
			std::vector<uint32_t> sets;
			for(const NorvaneTestVK::Call &bind : binds) {
				sets.push_back(bind.args[1]);
				if(bind.args[1] == 0) {
					// Three dynamic offsets in binding order: uniform, input, output. Where the
					// ring placed the uniform data is not known here, so the first value is
					// compared with itself, and the check rests on the count and on the 256 and 0
					// that follow.
					EXPECT_EQ(bind.values, std::vector<uint32_t>({ bind.values.at(0), 256, 0 }));
				}
			}
			// Pins the order in which the recorder binds: samplers, images, buffers, texel
			// buffers. A change to that order in the recorder has to be made here too.
			EXPECT_EQ(sets, std::vector<uint32_t>({ 2, 1, 0, 3 }));
			// the surface made writable and the storages' new access: one barrier
			EXPECT_EQ(calls.count("barrier"), 1u);
		}
		std::vector<uint32_t> result = read(out, 0, 1001);
		Image back(Image::Type2D, FormatRu32, Size(32, 32, 1));
		ASSERT_TRUE(surface.get(context, Slice(), back, Slice()));
		const uint32_t *stored = reinterpret_cast<const uint32_t*>(back.getData());
		for(uint32_t i = 0; i < 1000; i++) {
			// The shader's sum in C++. For i = 9 it is 64 * 3 + 11 + 9 * 1000 + 27 = 9230.
			uint32_t expected = (i * 7 + 1) * 3 + 11 + (i % 16) * 1000 + ((i / 8) % 8 * 8 + i % 8) * 3;
			ASSERT_EQ(result[i], expected) << i;
			// The surface is 32 wide and the shader writes i to column i % 32 of row i / 32, so
			// the image read back can be indexed by i directly. For i = 9 the texel holds 9230 ^
			// 0x5a5a = 0x7e54.
			ASSERT_EQ(stored[i], expected ^ 0x5a5au) << i;
		}
		// Invocation 1000 belongs to the last group and does run; the zero shows that it returned
		// before writing.
		EXPECT_EQ(result[1000], 0u);
		EXPECT_EQ(log.text(), "");
		kernel.clear(context);
	}

	// a dispatch with a declared slot left unbound is refused with one line and
	// reaches no driver call; the recorder released with a texture and a sampler
	// slot unset writes no null descriptor (lavapipe dies on one)
	TEST_F(VKComputeTest, UnboundSlots) {
		VKKernel kernel(0);
		declare_every_kind(kernel);
		ASSERT_NO_FATAL_FAILURE(setModule(kernel, every_kind_src));
		ASSERT_TRUE(kernel.create());
		VKBuffer uniform(0), storage(0), texel(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(uniform, Buffer::FlagUniform, std::vector<uint32_t>(4, 0)));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(storage, Buffer::FlagStorage, std::vector<uint32_t>(1024, 0)));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(texel, Buffer::FlagTexel, std::vector<uint32_t>(16, 0), FormatRu32));
		VKTexture texture(0), surface(0);
		ASSERT_TRUE(texture.create2D(FormatRf32, 8, 8));
		// No dispatch in this test reaches the driver and the surface is not read back, so
		// FlagSource is not needed.
		ASSERT_TRUE(surface.create2D(FormatRu32, 32, 32, Texture::FlagSurface));
		VKSampler sampler(0);
		ASSERT_TRUE(sampler.create());
		enum Slot { Uniform, Storage0, Storage1, TextureSlot, SurfaceSlot, SamplerSlot, TexelSlot, NumSlots };
		// The slots left out, the whole log expected, and which of the two dispatch calls to make.
		// An empty list is a case of its own: everything is bound, then storage slot 0 is emptied
		// with a null buffer.
		struct Case {
			std::vector<Slot> unbound;
			const char *message;
			bool indirect = false;
		};
		// The cases with several missing slots also pin the order of the check: storages come
		// before textures, and textures before samplers.
		const Case cases[] = {
			{ { Uniform }, "VKCompute::dispatch(): uniform slot 0 is not bound\n" },
			{ { Storage1 }, "VKCompute::dispatch(): storage slot 1 is not bound\n" },
			{ { TextureSlot }, "VKCompute::dispatch(): texture slot 0 is not bound\n" },
			{ { SurfaceSlot }, "VKCompute::dispatch(): surface slot 0 is not bound\n" },
			{ { SamplerSlot }, "VKCompute::dispatch(): sampler slot 0 is not bound\n" },
			{ { TexelSlot }, "VKCompute::dispatch(): texel slot 0 is not bound\n" },
			// the first unbound slot names the line
			{ { TextureSlot, SamplerSlot }, "VKCompute::dispatch(): texture slot 0 is not bound\n" },
			{ { Storage0, TextureSlot, SamplerSlot }, "VKCompute::dispatchIndirect(): storage slot 0 is not bound\n", true },
			// bound, then emptied
			{ {}, "VKCompute::dispatch(): storage slot 0 is not bound\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			LogLines log;
			{
				VKCompute compute(context);
				compute.setKernel(&kernel);
				// True when the case does not list the slot, so an empty list binds them all.
				auto bound = [&](Slot slot) { return std::find(c.unbound.begin(), c.unbound.end(), slot) == c.unbound.end(); };
				if(bound(Uniform)) compute.setUniformBuffer(0, &uniform, 0, 0);
				if(bound(Storage0)) compute.setStorageBuffer(0, &storage, 0, 0);
				if(bound(Storage1)) compute.setStorageBuffer(1, &storage, 0, 0);
				if(bound(TextureSlot)) compute.setTexture(0, &texture);
				if(bound(SurfaceSlot)) compute.setSurfaceTexture(0, &surface);
				if(bound(SamplerSlot)) compute.setSampler(0, &sampler);
				if(bound(TexelSlot)) compute.setTexelBuffer(0, &texel);
				// Binding null must count as unbound. The expected line is therefore the plain "is
				// not bound" one, unlike the line for a released buffer further down.
				if(c.unbound.empty()) compute.setStorageBuffer(0, nullptr, 0, 0);
				const uint32_t groups[3] = { 1, 1, 1 };
				// Group counts are set before the call log starts, so the log covers
				// dispatchIndirect alone.
				if(c.indirect) compute.setIndirectData(groups, sizeof(groups));
				// Started after the bindings, so that the empty list of names speaks for the
				// dispatch and not for the setup.
				Calls calls(adapter);
				if(c.indirect) compute.dispatchIndirect();
				else compute.dispatch(64, 1, 1);
				EXPECT_EQ(calls.names(), "");
			}
			// Compared after the recorder's scope has ended, so a line logged while it is released
			// would fail the case as well.
			EXPECT_EQ(log.text(), c.message);
			// A recorder is bound to its frame. Finishing here lets the next case begin with a new
			// frame and a new recorder.
			ASSERT_TRUE(context->finish(true, false));
		}
		// bound, then released: the slot holds a buffer that is not created
		{
			// Declared outside the recorder's scope so that the object outlives it. The slot keeps
			// a valid pointer, but to a buffer whose contents have been cleared.
			VKBuffer gone(0);
			ASSERT_NO_FATAL_FAILURE(makeBuffer(gone, Buffer::FlagStorage, std::vector<uint32_t>(1024, 0)));
			LogLines log;
			{
				VKCompute compute(context);
				compute.setKernel(&kernel);
				compute.setUniformBuffer(0, &uniform, 0, 0);
				compute.setStorageBuffer(0, &storage, 0, 0);
				compute.setStorageBuffer(1, &gone, 0, 0);
				compute.setTexture(0, &texture);
				compute.setSurfaceTexture(0, &surface);
				compute.setSampler(0, &sampler);
				compute.setTexelBuffer(0, &texel);
				// The release comes after the binding and before the dispatch, so the state of the
				// buffer has to be checked at the dispatch; a check made when the slot was set
				// would have passed.
				gone.clear(context);
				Calls calls(adapter);
				compute.dispatch(64, 1, 1);
				EXPECT_EQ(calls.names(), "");
			}
			EXPECT_EQ(log.text(), "VKCompute::dispatch(): buffer of storage slot 1 is not created\n");
			ASSERT_TRUE(context->finish(true, false));
		}
		kernel.clear(context);
	}

	// a recorder kept past a flip or a finish would record into a command
	// buffer that is gone: each call is refused with one line and reaches no
	// driver call, and the buffer keeps its words
	TEST_F(VKComputeTest, PastFrame) {
		// Writes 7 over zeros, so a dispatch that slipped through would show in the words read
		// after each case.
		const char *src = "layout(local_size_x = 16) in;\nlayout(std430, set = 0, binding = 0) buffer Data { uint data[]; };\nvoid main() { data[gl_GlobalInvocationID.x] = 7u; }\n";
		VKKernel kernel(0);
		kernel.setStorages(1);
		ASSERT_NO_FATAL_FAILURE(setModule(kernel, src));
		ASSERT_TRUE(kernel.create());
		VKBuffer out(0), other(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(16, 0)));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(other, Buffer::FlagStorage, std::vector<uint32_t>(16, 5)));
		const uint32_t value = 9;
		// flip chooses whether the frame ends by a flip or by a finish, call is what the old
		// recorder is then asked to do, and message is the one line expected from it.
		struct Case {
			bool flip;
			std::function<void(VKCompute&)> call;
			const char *message;
		};
		const Case cases[] = {
			{ false, [](VKCompute &c) { c.dispatch(16, 1, 1); }, "VKCompute::dispatch(): recorder is past its frame\n" },
			{ true, [](VKCompute &c) { c.dispatch(16, 1, 1); }, "VKCompute::dispatch(): recorder is past its frame\n" },
			{ false, [&](VKCompute &c) { c.setKernel(&kernel); }, "VKCompute::setKernel(): recorder is past its frame\n" },
			{ true, [](VKCompute &c) { c.setTraversal(nullptr); }, "VKCompute::setTraversal(): recorder is past its frame\n" },
			{ false, [](VKCompute &c) { const uint32_t groups[3] = { 1, 1, 1 }; c.setIndirectData(groups, sizeof(groups)); c.dispatchIndirect(); }, "VKCompute::dispatchIndirect(): recorder is past its frame\n" },
			// bindings of an old recorder are dropped with the line of the call that would record them
			{ true, [&](VKCompute &c) { c.setStorageBuffer(0, &other, 0, 0); c.dispatch(16, 1, 1); }, "VKCompute::dispatch(): recorder is past its frame\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			LogLines log;
			{
				// The kernel and the storage are set while the recorder is still current, so it
				// goes into the new frame with bindings that were never dispatched.
				VKCompute compute(context);
				compute.setKernel(&kernel);
				compute.setStorageBuffer(0, &out, 0, 0);
				// The gtest macros are built to stand in an unbraced if with an else, so the else
				// pairs with c.flip.
				if(c.flip) ASSERT_TRUE(context->flip(true, false));
				else ASSERT_TRUE(context->finish(true, false));
				// Started after the flip or finish, whose own driver calls would otherwise fill
				// the list.
				Calls calls(adapter);
				c.call(compute);
				EXPECT_EQ(calls.names(), "");
			}
			// One line in all, the release included: dropping the old bindings must not log a
			// second one.
			EXPECT_EQ(log.text(), c.message);
			// The download goes through the context and not through the old recorder, so it works
			// in the new frame.
			EXPECT_EQ(read(out, 0, 16), std::vector<uint32_t>(16, 0));
		}
		// transfers go to the context's current command buffer: a recorder without pending bindings still makes them
		{
			// No kernel and no slot is set here, which leaves nothing that would have to be
			// recorded into the old command buffer.
			VKCompute compute(context);
			ASSERT_TRUE(context->finish(true, false));
			LogLines log;
			// 64 bytes are all 16 words of the buffer, so the 5s it was made with, all of them,
			// turn into 9s.
			EXPECT_TRUE(compute.clearBuffer(&other, FormatRu32, 0, &value, 64));
			EXPECT_EQ(log.text(), "");
		}
		EXPECT_EQ(read(other, 0, 16), std::vector<uint32_t>(16, value));
		// a recorder made after the finish records
		{
			// The same kernel and buffer as in the refused cases, which shows that the refusals
			// left both usable.
			VKCompute compute(context);
			compute.setKernel(&kernel);
			compute.setStorageBuffer(0, &out, 0, 0);
			compute.dispatch(16, 1, 1);
		}
		EXPECT_EQ(read(out, 0, 16), std::vector<uint32_t>(16, 7));
		kernel.clear(context);
	}
#endif

	// With no buffers declared the image set moves down to set 0, where EveryKind has it at set 1.
	// x stays below 1000, so x + y * 1000 + 1 is different for each texel, and the added 1 keeps
	// the corner texel from being zero.
	const char *two_dimensions_src =
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 0, binding = 0, r32ui) uniform writeonly uimage2D surface;\n"
		"void main() { imageStore(surface, ivec2(gl_GlobalInvocationID.xy), uvec4(gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * 1000u + 1u)); }\n";
	const NorvaneTestVK::SuiteKernel two_dimensions_entry("VKComputeTest.TwoDimensions", two_dimensions_src, [](VKKernel &kernel) { kernel.setSurfaces(1); });

	// 64 x 64 invocations in groups of 8 x 8 run as 8 x 8 groups
	TEST_F(VKComputeTest, TwoDimensions) {
		VKKernel kernel(0);
		kernel.setSurfaces(1);
		ASSERT_TRUE(kernel.createShaderGLSL(two_dimensions_src));
		ASSERT_TRUE(kernel.create());
		VKTexture surface(0);
		ASSERT_TRUE(surface.create(Texture::Type2D, FormatRu32, Size(64, 64, 1), 1, (Texture::Flags)(Texture::FlagSurface | Texture::FlagSource)));
		{
			Calls calls(adapter);
			VKCompute compute(context);
			compute.setKernel(&kernel);
			compute.setSurfaceTexture(0, &surface);
			// This overload takes the invocation counts from the size of the texture, here 64 x 64
			// x 1.
			compute.dispatch(&surface);
			std::vector<NorvaneTestVK::Call> dispatches = calls.get("dispatch");
			ASSERT_EQ(dispatches.size(), 1u);
			EXPECT_EQ(std::vector<uint32_t>(dispatches[0].args, dispatches[0].args + 3), std::vector<uint32_t>({ 8, 8, 1 }));
		}
		Image back(Image::Type2D, FormatRu32, Size(64, 64, 1));
		ASSERT_TRUE(surface.get(context, Slice(), back, Slice()));
		const uint32_t *stored = reinterpret_cast<const uint32_t*>(back.getData());
		for(uint32_t y = 0; y < 64; y++) {
			// Rows follow each other without padding in the image read back. Texel (5, 2) is
			// stored[133] and holds 2006.
			for(uint32_t x = 0; x < 64; x++) ASSERT_EQ(stored[y * 64 + x], x + y * 1000 + 1) << x << " " << y;
		}
		kernel.clear(context);
	}

#if NORVANE_TEST_SPIRV_GLSLANG && NORVANE_TEST_VULKAN
	// Carries its own version line because it is compiled directly and not through setModule. Each
	// result also reads the next element, wrapping from 999 to 0, so an input shifted by one
	// element would show.
	const char *runner_src =
		"#version 450\n"
		"layout(local_size_x = 64) in;\n"
		"layout(std140, set = 0, binding = 0) uniform Scale { uint scale; };\n"
		"layout(std430, set = 0, binding = 1) readonly buffer In { uint src[]; };\n"
		"layout(std430, set = 0, binding = 2) buffer Out { uint result[]; };\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i < 1000u) result[i] = src[i] * scale + (src[(i + 1u) % 1000u] >> 3u);\n"
		"}\n";
	const NorvaneTestVK::SuiteKernel runner_entry("VKComputeTest.SameAsRunner", runner_src, [](VKKernel &kernel) { kernel.setUniforms(1).setStorages(2, BindFlagFixed); }, true);

	// the same module through the recorder and through the raw runner
	TEST_F(VKComputeTest, SameAsRunner) {
		std::string error;
		std::vector<uint32_t> words = SpirvGlslang::compile(Shader::TypeCompute, runner_src, &error, true);
		ASSERT_FALSE(words.empty()) << error;
		std::vector<uint32_t> input(1000);
		// The product wraps at 32 bits and spreads the values over the whole range, high bits
		// included. Unsigned arithmetic wraps the same way in GLSL and in C++, so the reference
		// stays exact.
		for(uint32_t i = 0; i < 1000; i++) input[i] = i * 2654435761u;

		VKKernel kernel(0);
		// Must match the declaration in the suite entry above and the bindings in the source.
		kernel.setUniforms(1).setStorages(2, BindFlagFixed);
		Array<uint32_t> module;
		module.append(words.data(), (uint32_t)words.size());
		ASSERT_TRUE(kernel.createShaderSPIRV(module));
		ASSERT_TRUE(kernel.create());
		VKBuffer in(0), out(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(in, Buffer::FlagStorage, input));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(1000, 0)));
		{
			VKCompute compute(context);
			compute.setKernel(&kernel);
			const uint32_t scale[4] = { 5, 0, 0, 0 };
			compute.setUniformData(0, scale, sizeof(scale));
			// Fills storage slots 0 and 1 in list order, which are bindings 1 and 2 after the
			// uniform.
			compute.setStorageBuffers(0, { &in, &out });
			compute.dispatch(1000, 1, 1);
		}
		std::vector<uint32_t> ours = read(out, 0, 1000);
		// The recorder's result is checked against C++ first. The comparison with the runner below
		// then rests on a known result and cannot pass on two equal mistakes.
		for(uint32_t i = 0; i < 1000; i++) ASSERT_EQ(ours[i], input[i] * 5 + (input[(i + 1) % 1000] >> 3)) << i;
		kernel.clear(context);

		SpirvRun::Device *device = SpirvRun::Device::get();
		ASSERT_NE(device, nullptr);
		std::unique_ptr<SpirvRun::Program> program = device->createProgram(words, &error);
		ASSERT_NE(program, nullptr) << error;
		const std::vector<SpirvReflect::Resource> &resources = program->getModule().resources;
		// One uniform and two storages. Their order is not relied on: the loops below find them by
		// kind and binding.
		ASSERT_EQ(resources.size(), 3u);
		std::vector<std::unique_ptr<SpirvRun::Buffer>> buffers;
		// 1000 is the length of the unsized array in a storage block; the uniform block has none.
		for(const SpirvReflect::Resource &resource : resources) buffers.emplace_back(new SpirvRun::Buffer(resource, (resource.kind == SpirvReflect::KindStorage) ? 1000 : 0));
		std::vector<SpirvRun::Buffer*> list;
		for(auto &buffer : buffers) {
			const SpirvReflect::Resource &resource = buffer->getResource();
			// The runner takes a uniform by name and as text. This is the same scale of 5 that the
			// recorder was given.
			if(resource.kind == SpirvReflect::KindUniform) ASSERT_TRUE(buffer->set("scale", { "5" }));
			else if(resource.binding == 1) memcpy(buffer->getData().data(), input.data(), 4000);
			list.push_back(buffer.get());
		}
		// The runner takes groups, so the rounding is done by hand: 16 groups of 64 for 1000
		// elements.
		ASSERT_TRUE(program->dispatch(list, 16, 1, 1, &error)) << error;
		for(auto &buffer : buffers) {
			if(buffer->getResource().binding != 2) continue;
			// Guards the memcmp below, which reads 4000 bytes from both sides.
			ASSERT_GE(buffer->getData().size(), 4000u);
			EXPECT_EQ(memcmp(buffer->getData().data(), ours.data(), 4000), 0);
		}
	}
#endif

#if NORVANE_TEST_SPIRV_GLSLANG
	// The kernel adds to its output, so the final sum tells how many dispatches ran: each adds 5 *
	// 2 + 1 = 11. The extension allows texelFetch on a texture without a sampler, which keeps a
	// sampler set out of the recorded calls.
	const char *dirty_src =
		"#extension GL_EXT_samplerless_texture_functions : require\n"
		"layout(local_size_x = 4) in;\n"
		"layout(std140, set = 0, binding = 0) uniform Dynamic { uint add; };\n"
		"layout(std140, set = 0, binding = 1) uniform Fixed { uint mul; };\n"
		"layout(std430, set = 0, binding = 2) buffer Out { uint result[]; };\n"
		"layout(set = 1, binding = 0) uniform utexture2D image;\n"
		"void main() { result[gl_GlobalInvocationID.x] += texelFetch(image, ivec2(0), 0).x * mul + add; }\n";
	// Uniform slot 0 keeps its dynamic offset while slot 1 and the storage are fixed. The buffer
	// set therefore takes exactly one offset when it is bound.
	void declare_dirty(VKKernel &kernel) { kernel.setUniforms(2).setUniformFlags(1, BindFlagFixed).setStorages(1, BindFlagFixed).setTextures(1); }
	const NorvaneTestVK::SuiteKernel dirty_entry("VKComputeTest.DirtyMask", dirty_src, declare_dirty, true);

	// what a dispatch records after changed and unchanged bindings
	TEST_F(VKComputeTest, DirtyMask) {
		// Two kernels built from one module: a switch between them changes the pipeline, yet the
		// slots already bound fit both.
		VKKernel kernel(0), other(0);
		for(VKKernel *k : { &kernel, &other }) {
			declare_dirty(*k);
			ASSERT_NO_FATAL_FAILURE(setModule(*k, dirty_src));
			ASSERT_TRUE(k->create());
		}
		VKBuffer out(0), fixed(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(4, 0)));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(fixed, Buffer::FlagUniform, std::vector<uint32_t>(4, 2)));
		Image image(Image::Type2D, FormatRu32, Size(1, 1, 1));
		*reinterpret_cast<uint32_t*>(image.getData()) = 5;
		VKTexture texture(0);
		ASSERT_TRUE(texture.create(context, image));
		const uint32_t add[4] = { 1, 0, 0, 0 };

		LogLines log;
		{
			VKCompute compute(context);
			Calls calls(adapter);
			compute.setKernel(&kernel);
			compute.setUniformData(0, add, sizeof(add));
			compute.setUniformBuffer(1, &fixed, 0, 0);
			compute.setStorageBuffer(0, &out, 0, 0);
			compute.setTexture(0, &texture);
			compute.dispatch(4, 1, 1);
			// the image set, then the buffer set of three slots
			EXPECT_EQ(calls.names(), "bindPipeline updateSets bindSets updateSets bindSets dispatch");
			// The second write covers the buffer set: two uniforms and one storage.
			EXPECT_EQ(calls.get("updateSets")[1].args[0], 3u);

			// same-size ring data: no write, one rebind with the new offset
			calls.clear();
			// The kernel reads and writes the same buffer in each dispatch, so consecutive
			// dispatches need this barrier. The call queues it; the driver sees it at the next
			// dispatch or kernel switch.
			compute.barrier(static_cast<Buffer*>(&out));
			compute.setUniformData(0, add, sizeof(add));
			// New ring data of the same size moves the offset and leaves the descriptor as it is,
			// so the mask asks for an offset update and not for a uniform write.
			EXPECT_EQ(compute.getBindings().getUpdateMask(), (uint32_t)(VKBindings::UpdateBarriers | VKBindings::UpdateUniformOffsets));
			compute.dispatch(4, 1, 1);
			EXPECT_EQ(calls.names(), "barrier bindSets dispatch");
			std::vector<NorvaneTestVK::Call> binds = calls.get("bindSets");
			ASSERT_EQ(binds.size(), 1u);
			EXPECT_EQ(binds[0].args[1], 0u);
			// One value, for slot 0; the fixed uniform and the fixed storage have no dynamic
			// offset.
			EXPECT_EQ(binds[0].values.size(), 1u);

			// the same texture again: nothing to write and no barrier of its own
			calls.clear();
			compute.barrier(static_cast<Buffer*>(&out));
			compute.setTexture(0, &texture);
			// Setting the texture that is already there must not mark the image set for an update.
			EXPECT_EQ(compute.getBindings().getUpdateMask(), (uint32_t)VKBindings::UpdateBarriers);
			EXPECT_EQ(compute.getBindings().getNumImageBarriers(), 0u);
			compute.dispatch(4, 1, 1);
			EXPECT_EQ(calls.names(), "barrier dispatch");

			// ring data in the fixed slot lands at a non-zero offset: refused until it is mended
			calls.clear();
			compute.barrier(static_cast<Buffer*>(&out));
			// A fixed slot has no dynamic offset through which the position in the ring could be
			// passed, so the dispatch has to refuse it.
			compute.setUniformData(1, add, sizeof(add));
			compute.dispatch(4, 1, 1);
			EXPECT_EQ(log.text(), "VKCompute::update(): dynamic 1 uniform offset\n");
			// The refusal comes late: the barrier and a descriptor write are already recorded, but
			// no set is bound and nothing is dispatched.
			EXPECT_EQ(calls.names(), "barrier updateSets");
			// The uniform bit stays in the mask, so the next dispatch meets the same slot again
			// and refuses it again.
			EXPECT_NE(compute.getBindings().getUpdateMask() & VKBindings::UpdateUniforms, 0u);
			compute.dispatch(4, 1, 1);
			EXPECT_EQ(log.text(), "VKCompute::update(): dynamic 1 uniform offset\nVKCompute::update(): dynamic 1 uniform offset\n");
			// The fixed buffer at offset 0 is what the slot accepts, and with it the multiplier is
			// 2 again.
			compute.setUniformBuffer(1, &fixed, 0, 0);
			// Drops the two expected lines so that the check for an empty log at the end covers
			// the rest of the test.
			log.lines.clear();
			calls.clear();
			compute.dispatch(4, 1, 1);
			// No barrier here, because the one queued before the refused dispatch was recorded by
			// that dispatch.
			EXPECT_EQ(calls.names(), "updateSets bindSets dispatch");

			// a kernel switch records the queued barriers before the new pipeline
			calls.clear();
			compute.barrier(static_cast<Buffer*>(&out));
			compute.setKernel(&other);
			EXPECT_EQ(calls.names(), "barrier bindPipeline");
			// After a switch nothing written for the old kernel is taken over, so the whole mask
			// is set.
			EXPECT_EQ(compute.getBindings().getUpdateMask(), (uint32_t)VKBindings::UpdateAll);
			// the slots stay bound: every set is written anew
			calls.clear();
			compute.dispatch(4, 1, 1);
			// The sequence of the first dispatch without bindPipeline, which setKernel has already
			// recorded.
			EXPECT_EQ(calls.names(), "updateSets bindSets updateSets bindSets dispatch");
			// the same kernel again keeps the mask
			compute.setKernel(&other);
			EXPECT_EQ(compute.getBindings().getUpdateMask(), 0u);
		}
		EXPECT_EQ(log.text(), "");
		// 1 + 5 * 2 in each of the five dispatches that ran
		EXPECT_EQ(read(out, 0, 4), std::vector<uint32_t>(4, 55));
		kernel.clear(context);
		other.clear(context);
	}
#endif

	// Each invocation adds 1 to the same word, atomically because they run in parallel. The total
	// includes the invocations that come from rounding up to full groups.
	const char *count_src = "layout(local_size_x = 64) in;\nlayout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\nvoid main() { atomicAdd(result[0], 1u); }\n";
	const NorvaneTestVK::SuiteKernel count_entry("VKComputeTest.Queries", count_src, [](VKKernel &kernel) { kernel.setStorages(1, BindFlagFixed); });

	// queries around dispatches: invocations counted, clocks in order
	TEST_F(VKComputeTest, Queries) {
		if(!adapter->getFeatures().pipelineStatisticsQuery) GTEST_SKIP() << "no statistics queries";
		VKKernel kernel(0);
		kernel.setStorages(1, BindFlagFixed);
		ASSERT_TRUE(kernel.createShaderGLSL(count_src));
		ASSERT_TRUE(kernel.create());
		VKBuffer out(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, { 0 }));
		VKQuery statistics(0), before(0), after(0);
		ASSERT_TRUE(statistics.create(Query::TypeStatistics));
		ASSERT_TRUE(before.create(Query::TypeClock));
		ASSERT_TRUE(after.create(Query::TypeClock));
		{
			VKCompute compute(context);
			compute.setKernel(&kernel);
			compute.setStorageBuffer(0, &out, 0, 0);
			// The statistics query encloses the dispatch and needs a begin and an end. A clock is
			// a single point in time, so the two clocks are only ended.
			ASSERT_TRUE(compute.beginQuery(&statistics));
			compute.endQuery(&before);
			compute.dispatch(1000, 1, 1);
			compute.endQuery(&after);
			compute.endQuery(&statistics);
		}
		// The results are read after the commands have been submitted by this finish.
		ASSERT_TRUE(context->finish(true, false));
		// 1000 invocations round up to 16 groups of 64, and the query counts what ran and not what
		// was asked for. The shader's own counter below must agree.
		EXPECT_EQ(statistics.getStatistics().compute_invocations, 1024u);
		uint64_t clocks[2] = {};
		ASSERT_TRUE(before.get(&clocks[0], 8, true));
		ASSERT_TRUE(after.get(&clocks[1], 8, true));
		EXPECT_LT(clocks[0], clocks[1]);
		EXPECT_EQ(read(out, 0, 1)[0], 1024u);
		kernel.clear(context);
	}

	// transfers after dispatches see their results; a conditional section runs on a non-zero predicate
	TEST_F(VKComputeTest, TransfersAndConditions) {
		VKKernel kernel(0);
		kernel.setStorages(1, BindFlagFixed);
		ASSERT_TRUE(kernel.createShaderGLSL(count_src));
		ASSERT_TRUE(kernel.create());
		VKBuffer out(0), copy(0), predicate(0);
		// Two words, though the shader counts in the first one alone.
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, { 0, 0 }));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(copy, Buffer::FlagStorage, { 7, 7 }));
		// Word 0 is a false predicate and word 1 a true one; beginConditional picks between them
		// by byte offset, 0 or 4.
		ASSERT_NO_FATAL_FAILURE(makeBuffer(predicate, (Buffer::Flags)(Buffer::FlagConditional | Buffer::FlagStorage), { 0, 1 }));
		bool conditional = adapter->hasConditionalRenderingEXT();
		LogLines log;
		{
			VKCompute compute(context);
			compute.setKernel(&kernel);
			compute.setStorageBuffer(0, &out, 0, 0);
			compute.dispatch(64, 1, 1);
			// the copy comes after the dispatch's writes
			EXPECT_TRUE(compute.copyBuffer(&copy, 4, &out, 0, 4));
			if(conditional) {
				// the second dispatch is skipped, the third runs
				compute.beginConditional(&predicate, 0);
				// The two conditional dispatches differ in size so that the total tells them
				// apart: 192 if only the second ran, 128 if only the first did, 256 if both did.
				compute.dispatch(64, 1, 1);
				compute.endConditional();
				compute.beginConditional(&predicate, 4);
				compute.dispatch(128, 1, 1);
				compute.endConditional();
			}
			const uint32_t value = 5;
			// Overwrites the first word and leaves the copied one alone, so both 7s are replaced
			// by different transfers.
			EXPECT_TRUE(compute.setBuffer(&copy, 0, &value, 4));
		}
		EXPECT_EQ(log.text(), "");
		EXPECT_EQ(read(copy, 0, 2), std::vector<uint32_t>({ 5, 64 }));
		// Without the extension the conditional part is left out, and the first dispatch alone
		// gives 64.
		EXPECT_EQ(read(out, 0, 1)[0], conditional ? 192u : 64u);
		kernel.clear(context);
	}

#if NORVANE_TEST_SPIRV_GLSLANG
	// the regions of the last vkCmdTraceRaysKHR
	std::vector<VkStridedDeviceAddressRegionKHR> trace_regions;
	uint32_t trace_size = 0;
	// The driver's own entry, kept while trace_rays stands in its place. It is null until the
	// Traversal test sets it.
	PFN_vkCmdTraceRaysKHR driver_trace_rays = nullptr;
	// Stands in for the driver entry. It is a plain function without a context argument, so what
	// it sees goes into the variables above. The regions are copied because the pointers need not
	// outlive the call, and the call is passed on so that the rays still run.
	VKAPI_ATTR void VKAPI_CALL trace_rays(VkCommandBuffer command, const VkStridedDeviceAddressRegionKHR *raygen, const VkStridedDeviceAddressRegionKHR *miss, const VkStridedDeviceAddressRegionKHR *hit, const VkStridedDeviceAddressRegionKHR *callable, uint32_t width, uint32_t height, uint32_t depth) {
		trace_regions = { *raygen, *miss, *hit, *callable };
		trace_size = width * height * depth;
		driver_trace_rays(command, raygen, miss, hit, callable, width, height, depth);
	}

	// a traversal's dispatch counts rays: the shader group buffer made once,
	// the regions of ray generation, one miss and two hit groups
	TEST_F(VKComputeTest, Traversal) {
		if(!adapter->hasRayTracingPipeline() || !adapter->getRayTracingPipelineFeatures().rayTracingPipeline) GTEST_SKIP() << "no ray-tracing pipelines";
		VKTraversal traversal(0);
		// The storage is visible to ray generation alone, the one stage here that uses it.
		traversal.addStorage(Shader::MaskRayGen, BindFlagFixed);
		// Stage name and source. The ray generation shader writes its result without tracing, so
		// the miss and hit shaders need not run; they are there to fill the shader group buffer.
		const char *const sources[][2] = {
			{ "rgen", "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\nvoid main() { result[gl_LaunchIDEXT.x] = gl_LaunchIDEXT.x * 3u + 1u; }\n" },
			{ "rmiss", "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT vec4 payload;\nvoid main() { payload = vec4(-1.0); }\n" },
			{ "rchit", "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT vec4 payload;\nvoid main() { payload = vec4(1.0); }\n" },
			{ "rchit", "#version 460\n#extension GL_EXT_ray_tracing : require\nlayout(location = 0) rayPayloadInEXT vec4 payload;\nvoid main() { payload = vec4(2.0); }\n" },
		};
		for(const auto &source : sources) {
			// Any name other than rgen and rmiss is taken as a closest-hit shader, so a new stage
			// in the list needs a branch here.
			Shader::Type type = (strcmp(source[0], "rgen") == 0) ? Shader::TypeRayGen : (strcmp(source[0], "rmiss") == 0) ? Shader::TypeRayMiss : Shader::TypeClosest;
			std::string error;
			std::vector<uint32_t> words = SpirvGlslang::compile(type, source[1], &error);
			// A SPIR-V header is five words long, so a longer module has some content and the
			// write to words[1] below stays in range.
			ASSERT_GT(words.size(), 5u) << error;
			// SPIR-V 1.4 for the Vulkan 1.1 instance
			words[1] = 0x00010400;
			Array<uint32_t> code;
			code.append(words.data(), (uint32_t)words.size());
			ASSERT_TRUE(traversal.createShaderSPIRV(type, code));
		}
		ASSERT_TRUE(traversal.create());
		ASSERT_EQ(traversal.getNumRayMissShaders(), 1u);
		ASSERT_EQ(traversal.getNumTraversalShaders(), 2u);
		VKBuffer out(0);
		// One word more than there are rays, to catch a write past the last.
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(65, 0)));

		driver_trace_rays = vkCmdTraceRaysKHR;
		// The loader's global function pointer is swapped for the length of the two passes and put
		// back right after them.
		vkCmdTraceRaysKHR = trace_rays;
		LogLines log;
		VKBuffer *table = nullptr;
		// Each pass has a recorder of its own. The first leads to the shader group buffer, and the
		// second must find the same one again.
		for(uint32_t pass = 0; pass < 2; pass++) {
			VKCompute compute(context);
			compute.setTraversal(&traversal);
			EXPECT_EQ(compute.getTraversal(), &traversal);
			EXPECT_EQ(compute.getKernel(), nullptr);
			if(pass == 0) table = traversal.getShaderGroupBuffer();
			ASSERT_NE(table, nullptr);
			EXPECT_EQ(traversal.getShaderGroupBuffer(), table);
			compute.setStorageBuffer(0, &out, 0, 0);
			// Rays have no group size, so 64 goes to the driver unrounded.
			compute.dispatch(64, 1, 1);
		}
		vkCmdTraceRaysKHR = driver_trace_rays;
		EXPECT_EQ(log.text(), "");
		VkDeviceAddress a = table->getBufferAddress();
		VkDeviceSize stride = traversal.getShaderGroupStride();
		ASSERT_EQ(trace_regions.size(), 4u);
		EXPECT_EQ(trace_size, 64u);
		// One record per group, laid out in a row: ray generation at a, the miss at a + stride,
		// the two hit groups from a + 2 * stride. The callable region is empty since no such
		// shader is declared. Vulkan wants the size of the ray generation region to equal its
		// stride.
		const VkStridedDeviceAddressRegionKHR expected[4] = { { a, stride, stride }, { a + stride, stride, stride }, { a + 2 * stride, stride, 2 * stride }, { 0, 0, 0 } };
		for(uint32_t i = 0; i < 4; i++) {
			EXPECT_EQ(trace_regions[i].deviceAddress, expected[i].deviceAddress) << i;
			EXPECT_EQ(trace_regions[i].stride, expected[i].stride) << i;
			EXPECT_EQ(trace_regions[i].size, expected[i].size) << i;
		}
		std::vector<uint32_t> result = read(out, 0, 65);
		for(uint32_t i = 0; i < 64; i++) ASSERT_EQ(result[i], i * 3 + 1) << i;
		EXPECT_EQ(result[64], 0u);
		traversal.clear(context);
	}
#endif

#if NORVANE_TEST_SPIRV_GLSLANG
	// a storage table and a texture table reach the kernel (drivers with descriptor indexing)
	TEST_F(VKComputeTest, Tables) {
		const VkPhysicalDeviceDescriptorIndexingFeatures &features = adapter->getDescriptorIndexingFeatures();
		// All four are needed: tables may have empty entries, have a length given at allocation,
		// and have their storage and texture entries updated after binding.
		if(!features.descriptorBindingPartiallyBound || !features.descriptorBindingVariableDescriptorCount || !features.descriptorBindingStorageBufferUpdateAfterBind || !features.descriptorBindingSampledImageUpdateAfterBind) {
			GTEST_SKIP() << "no descriptor indexing";
		}
		VKKernel kernel(0);
		kernel.setStorages(1, BindFlagFixed).setSamplers(1);
		// Tables take the sets after the ordinary ones, in the order they are added: buffers are
		// set 0, samplers set 1, then the storage table is set 2 and the texture table set 3.
		kernel.addTable(TableTypeStorage, 4);
		kernel.addTable(TableTypeTexture, 4);
		ASSERT_NO_FATAL_FAILURE(setModule(kernel,
			"layout(local_size_x = 1) in;\n"
			"layout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\n"
			"layout(set = 1, binding = 0) uniform sampler nearest;\n"
			"layout(std430, set = 2, binding = 0) readonly buffer Table { uint value; } table[4];\n"
			"layout(set = 3, binding = 0) uniform utexture2D textures[4];\n"
			"void main() { uint i = gl_WorkGroupID.x; result[i] = table[i].value + texelFetch(usampler2D(textures[3u - i], nearest), ivec2(0), 0).x; }\n"));
		ASSERT_TRUE(kernel.create());
		VKBuffer out(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(4, 0)));
		VKBufferTable buffers(0);
		VKTextureTable textures(0);
		ASSERT_TRUE(buffers.create(4));
		ASSERT_TRUE(textures.create(Texture::Type2D, 4));
		// The tables are filled from these lists, which keep the buffers and textures alive until
		// the dispatch has run and its result is read.
		std::vector<std::unique_ptr<VKBuffer>> values;
		std::vector<std::unique_ptr<VKTexture>> images;
		for(uint32_t i = 0; i < 4; i++) {
			values.emplace_back(new VKBuffer(0));
			// Tens in the buffers and thousands in the textures, so a sum shows which entry of
			// either table was read.
			ASSERT_NO_FATAL_FAILURE(makeBuffer(*values.back(), Buffer::FlagStorage, { (i + 1) * 10 }));
			ASSERT_TRUE(buffers.set(context, i, values.back().get()));
			Image image(Image::Type2D, FormatRu32, Size(1, 1, 1));
			*reinterpret_cast<uint32_t*>(image.getData()) = (i + 1) * 1000;
			images.emplace_back(new VKTexture(0));
			ASSERT_TRUE(images.back()->create(context, image));
			ASSERT_TRUE(textures.set(context, i, images.back().get()));
		}
		VKSampler sampler(0);
		sampler.setFilter(Sampler::FilterPoint);
		ASSERT_TRUE(sampler.create());
		{
			VKCompute compute(context);
			compute.setKernel(&kernel);
			compute.setStorageBuffer(0, &out, 0, 0);
			compute.setSampler(0, &sampler);
			// The index counts tables of both types together in the order of addTable, so the
			// texture table is 1 and not 0.
			compute.setStorageTable(0, &buffers);
			compute.setTextureTable(1, &textures);
			compute.dispatch(4, 1, 1);
		}
		// The shader walks the textures backwards, so confused indices would show: group 0 adds 10
		// and 4000, group 3 adds 40 and 1000.
		EXPECT_EQ(read(out, 0, 4), std::vector<uint32_t>({ 4010, 3020, 2030, 1040 }));
		kernel.clear(context);
		buffers.clear(context);
		textures.clear(context);
	}
#endif

#if NORVANE_TEST_SPIRV_GLSLANG
	// with synchronization validation a write and a later read of one buffer
	// are a hazard unless barrier(buffer) orders them
	class VKComputeSyncTest : public VKComputeTest {
		protected:
			void SetUp() override {
				if(!NorvaneTestVK::isValidation()) GTEST_SKIP() << "no validation layer";
				// Set before the base's SetUp, because the layer reads its settings when the
				// Vulkan instance is made.
				setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
				VKComputeTest::SetUp();
			}
			void TearDown() override {
				// gtest calls TearDown after a skip in SetUp too. Without the layer the base was
				// not set up, so it must not be torn down either.
				if(NorvaneTestVK::isValidation()) VKComputeTest::TearDown();
				// Keeps the setting from reaching later tests in the same process. Unsetting a
				// variable that was never set does no harm.
				unsetenv("VK_LAYER_ENABLES");
			}
	};

	const char *writer_src = "layout(local_size_x = 16) in;\nlayout(std430, set = 0, binding = 0) writeonly buffer Data { uint data[]; };\nvoid main() { data[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x; }\n";
	// Reads the words in reverse, so each invocation depends on a word that another invocation of
	// the writer stored.
	const char *reader_src = "layout(local_size_x = 16) in;\nlayout(std430, set = 0, binding = 0) readonly buffer Data { uint data[]; };\nlayout(std430, set = 0, binding = 1) writeonly buffer Out { uint result[]; };\nvoid main() { result[gl_GlobalInvocationID.x] = data[15u - gl_GlobalInvocationID.x]; }\n";
	const NorvaneTestVK::SuiteKernel writer_entry("VKComputeSyncTest.WriteThenRead", writer_src, [](VKKernel &kernel) { kernel.setStorages(1, BindFlagFixed); }, true);
	const NorvaneTestVK::SuiteKernel reader_entry("VKComputeSyncTest.WriteThenRead", reader_src, [](VKKernel &kernel) { kernel.setStorages(2, BindFlagFixed); }, true);

	TEST_F(VKComputeSyncTest, WriteThenRead) {
		VKKernel writer(0), reader(0);
		writer.setStorages(1, BindFlagFixed);
		reader.setStorages(2, BindFlagFixed);
		ASSERT_NO_FATAL_FAILURE(setModule(writer, writer_src));
		ASSERT_NO_FATAL_FAILURE(setModule(reader, reader_src));
		ASSERT_TRUE(writer.create());
		ASSERT_TRUE(reader.create());
		VKBuffer data(0), out(0);
		ASSERT_NO_FATAL_FAILURE(makeBuffer(data, Buffer::FlagStorage, std::vector<uint32_t>(16, 0)));
		ASSERT_NO_FATAL_FAILURE(makeBuffer(out, Buffer::FlagStorage, std::vector<uint32_t>(16, 0)));
		// Both ways are run: the pass without a barrier proves that the layer does report the
		// hazard, without which silence in the ordered pass would mean nothing.
		for(bool ordered : { false, true }) {
			SCOPED_TRACE(ordered);
			{
				VKCompute compute(context);
				compute.setKernel(&writer);
				compute.setStorageBuffer(0, &data, 0, 0);
				compute.dispatch(16, 1, 1);
				if(ordered) compute.barrier(static_cast<Buffer*>(&data));
				// Switching the kernel records barriers that are queued and adds none of its own,
				// so in the unordered pass nothing separates the write from the read.
				compute.setKernel(&reader);
				compute.setStorageBuffers(0, { &data, &out });
				compute.dispatch(16, 1, 1);
			}
			// Comes before the errors are looked at, so that what the layer reports at submission
			// is among them.
			ASSERT_TRUE(context->finish(true, false));
			bool hazard = false;
			// Messages of other kinds are left out of the verdict; only a synchronization hazard
			// counts.
			for(const std::string &error : messenger->errors) hazard |= (error.find("SYNC-HAZARD") != std::string::npos);
			EXPECT_EQ(hazard, !ordered);
			// The expected errors are dropped so that the ordered pass starts from an empty list.
			if(!ordered) messenger->errors.clear();
		}
		writer.clear(context);
		reader.clear(context);
	}
#endif

} // namespace
