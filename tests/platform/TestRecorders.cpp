// The compute and command recorders' own arithmetic and conveniences through
// the recording recorders of the test back end: dispatch sizes, default
// ranges, list capacities, index shifts, indirect records, the rectangles.
// Once more through the Vulkan recorders, where the group counts a kernel
// sees and the contents of what the transfers wrote stand for the lines.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"
#include "TestDeviceBack.h"

namespace {

	using NorvaneTest::TestCommand;
	using NorvaneTest::TestCompute;
	using NorvaneTest::TestDevice;
	using NorvaneTest::TestKernel;
	using NorvaneTest::TestPipeline;
	using Pelk::Buffer;
	using Pelk::Texture;

	// a list of N copies of one value, for the fixed-array capacities
	template <class Call, class Type, size_t... I> void with_list(Call &&call, Type value, std::index_sequence<I...>) {
		// The comma expression throws the index away and yields value, so the pack expands to one
		// copy per index. An initializer_list cannot be built with a length known only at run
		// time, which is why N comes in as an index sequence. The list's storage lasts until call
		// returns.
		call(std::initializer_list<Type> { ((void)I, value)... });
	}

	// Run once per back end. A test asks onTest() which one it is on: the Vulkan run either works
	// through the vulkan device or skips, the other run reads the text lines the test recorders
	// keep.
	class RecordersTest : public NorvaneTest::DeviceBackTest {};

	// the group counts of the dispatch at the slot of a uniform, seen by its first invocation
	const char *const groups_src =
		"layout(local_size_x = X, local_size_y = Y, local_size_z = Z) in;\n"
		"layout(std140, binding = 0) uniform Parameters { uint slot; };\n"
		"layout(std430, binding = 1) buffer Groups { uvec4 groups[]; };\n"
		"void main() {\n"
		"	if(gl_GlobalInvocationID == uvec3(0u)) groups[slot] = uvec4(gl_NumWorkGroups, 1u);\n"
		"}\n";

	/// A kernel of the group counts on Vulkan.
	Pelk::Kernel *groupsKernel(Pelk::Device &device, uint32_t x, uint32_t y, uint32_t z) {
		// Returns a created kernel the caller must release, or null. A kernel whose shader or
		// creation fails is released here, so a null result leaves nothing to clean up.
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		if(kernel == nullptr) return nullptr;
		// One uniform and one storage are declared, matching bindings 0 and 1 of the source. The
		// recorder counts each kind from 0, so the storage at binding 1 is bound as storage 0.
		kernel->setUniforms(1).setStorages(1);
		// The format string supplies the X, Y and Z that the source uses as its local sizes, so
		// one source serves kernels of different group sizes.
		if(!kernel->createShaderGLSL(groups_src, "X=%u;Y=%u;Z=%u", x, y, z) || !kernel->create()) {
			device.releaseKernel(kernel);
			return nullptr;
		}
		return kernel;
	}

	/// The groups a line "dispatch x y z" names, and the slot's words once it ran: none when a count is 0.
	std::vector<uint32_t> dispatched(const char *line) {
		// The expected values of the Vulkan run are written as the same lines the test recorder
		// produces, and parsed here into the four words the shader stores.
		uint32_t x = 0, y = 0, z = 0;
		// EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a
		// function returning void.
		EXPECT_EQ(sscanf(line, "dispatch %u %u %u", &x, &y, &z), 3) << line;
		// With a zero count no invocation runs, so the slot keeps its cleared words. This holds
		// for the other axes too: "dispatch 0 3 1" leaves 0 0 0 0, not 0 3 1 1. The fourth word, 1
		// after a run, tells a written slot from an untouched one.
		if(x == 0 || y == 0 || z == 0) return { 0, 0, 0, 0 };
		return { x, y, z, 1 };
	}

	// Invocation counts are divided by the kernel's group size and rounded up per axis. The Vulkan
	// run proves it by what the shader saw in gl_NumWorkGroups, the test run by the recorded line.
	TEST_P(RecordersTest, DispatchCountsInvocations) {
		if(!onTest()) {
			// the Vulkan recorder's groups reach the kernel; every case a slot of its own
			Pelk::Device &device = *vulkan;
			Pelk::Kernel *kernel = groupsKernel(device, 64, 8, 1);
			// Twice as deep as the first kernel, so the texture and size cases also show the
			// division along z.
			Pelk::Kernel *deep = groupsKernel(device, 64, 8, 2);
			ASSERT_TRUE(kernel && deep);
			EXPECT_EQ(kernel->getGroupSizeY(), 8u);
			// Sixteen slots of one uvec4, 16 bytes each. The eight cases take slots 0 to 7 and the
			// refused dispatch aims at slot 8, so a new case must keep the total within sixteen.
			Buffer *slots = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 16 * 16, Pelk::FormatUnknown);
			Texture *texture = device.createTexture3D(Pelk::FormatRGBAu8n, 130, 17, 2, Texture::FlagMipmaps);
			ASSERT_TRUE(slots && texture);
			// The cases with no groups and the refused dispatch are recognised by zeros, so the
			// slots must start cleared.
			ASSERT_TRUE(device.clearBuffer(slots, Pelk::FormatUnknown, 0, nullptr, 16 * 16));
			Pelk::Compute *recorder = device.createCompute();
			ASSERT_NE(recorder, nullptr);
			struct Case {
				std::function<void()> call;
				Pelk::Kernel *kernel;
				const char *expected;
			};
			// Rounding up gives 1000 / 64 = 16 groups and 65 x 9 over 64 x 8 = 2 x 2. The 130x17x2
			// texture over 64x8x2 gives 3 x 3 x 1, and the size 1000x16x3 gives 16 x 2 x 2. The
			// lambdas capture by reference and run later, once the loop has bound the kernel and
			// buffers.
			const Case cases[] = {
				{ [&] { recorder->dispatch(1000, 1, 1); }, kernel, "dispatch 16 1 1" },
				{ [&] { recorder->dispatch(100, 1, 1); }, kernel, "dispatch 2 1 1" },
				{ [&] { recorder->dispatch(64, 8, 1); }, kernel, "dispatch 1 1 1" },
				{ [&] { recorder->dispatch(65, 9, 1); }, kernel, "dispatch 2 2 1" },
				{ [&] { recorder->dispatch(1, 1, 1); }, kernel, "dispatch 1 1 1" },
				// no group runs
				{ [&] { recorder->dispatch(0, 17, 1); }, kernel, "dispatch 0 3 1" },
				{ [&] { recorder->dispatch(texture); }, deep, "dispatch 3 3 1" },
				{ [&] { recorder->dispatch(Pelk::Size(1000, 16, 3)); }, deep, "dispatch 16 2 2" },
			};
			uint32_t slot = 0;
			for(const Case &c : cases) {
				recorder->setKernel(c.kernel);
				// The slot number goes in by pointer and changes right after the dispatch, so a
				// dispatch must see the value it had at this call. Were the later value used, the
				// results would land in the wrong slots.
				recorder->setUniformData(0, &slot, sizeof(slot));
				recorder->setStorageBuffer(0, slots, 0, 16 * 16);
				c.call();
				slot++;
			}
			{
				// above the adapter's 65535 groups nothing is recorded
				NorvaneTest::ErrorLines log;
				// After the loop slot is 8, one past the last case. 0xffffffff invocations over 64
				// round up to 67108864 groups, far above the limit, and the error line names that
				// count.
				recorder->setKernel(kernel);
				recorder->setUniformData(0, &slot, sizeof(slot));
				recorder->dispatch(0xffffffffu, 1, 1);
				EXPECT_EQ(log.text(), "VKCompute::dispatch(): invalid group count 67108864\n");
			}
			delete recorder;
			ASSERT_TRUE(device.flip(nullptr));
			std::vector<uint32_t> words(16 * 4);
			ASSERT_TRUE(device.getBuffer(slots, 0, words.data(), 16 * 16));
			// slot still equals the number of cases, and case i wrote slot i, so it serves as the
			// loop bound here.
			for(uint32_t i = 0; i < slot; i++) {
				EXPECT_EQ(std::vector<uint32_t>(words.begin() + i * 4, words.begin() + i * 4 + 4), dispatched(cases[i].expected)) << cases[i].expected;
			}
			// Slot 8 must still be zero: the refused dispatch may log an error but must not run
			// with a clamped or wrapped count.
			EXPECT_EQ(std::vector<uint32_t>(words.begin() + slot * 4, words.begin() + slot * 4 + 4), std::vector<uint32_t>(4, 0));

			device.releaseTexture(texture);
			device.releaseBuffer(slots);
			device.releaseKernel(deep);

			// an axis the kernel declares no size for takes one invocation at most
			auto release = NorvaneTest::deferred([&] { device.releaseKernel(kernel); });
			// The height is set to 0 after creation to stand for an undeclared axis. The deferred
			// release is declared before the recorder below, so the recorder is destroyed first
			// and the kernel outlives it.
			kernel->setGroupSize(64, 0, 1);
			std::unique_ptr<Pelk::Compute> unsized(device.createCompute());
			unsized->setKernel(kernel);
			// The width of 100 is fine with its size of 64. It is the height of 2 on the axis of
			// size 0 that ends the call.
			EXPECT_CHECK_DEATH(unsized->dispatch(100, 2, 1), "VKCompute::dispatch\\(\\): kernel group height is undefined");
			return;
		}

		TestKernel kernel;
		kernel.setGroupSize(64, 8, 1);
		TestCompute compute;
		// Calls go through the base class, whose overloads and default arguments are what is
		// tested, while compute stays at hand for reading the recorded lines.
		Pelk::Compute &recorder = compute;
		recorder.setKernel(&kernel);
		struct Case {
			uint32_t width, height, depth;
			const char *expected;
		};
		// The last row guards the rounding. Adding 63 to 0xffffffff in 32 bits wraps to 62, and 62
		// / 64 would give 0 groups instead of 67108864.
		const Case cases[] = {
			{ 1000, 1, 1, "dispatch 16 1 1" },
			{ 100, 1, 1, "dispatch 2 1 1" },
			{ 64, 8, 1, "dispatch 1 1 1" },
			{ 65, 9, 1, "dispatch 2 2 1" },
			// 0 and 1 pass through whatever the group size
			{ 1, 1, 1, "dispatch 1 1 1" },
			{ 0, 17, 1, "dispatch 0 3 1" },
			// no overflow near the top of the range
			{ 0xffffffffu, 1, 1, "dispatch 67108864 1 1" },
		};
		for(const Case &c : cases) {
			recorder.dispatch(c.width, c.height, c.depth);
			EXPECT_EQ(compute.last(), c.expected) << c.width << " " << c.height;
		}

		// a texture covers its base level, a size its extent
		TestDevice device;
		Texture *texture = device.createTexture3D(Pelk::FormatRGBAu8n, 130, 17, 2, Texture::FlagMipmaps);
		ASSERT_NE(texture, nullptr);
		// The kernel is already set on the recorder, yet the new depth counts in the next
		// dispatch: with the old depth of 1 the texture's two slices would need 2 groups, not 1.
		// The group size is read at the dispatch, not at setKernel().
		kernel.setGroupSize(64, 8, 2);
		recorder.dispatch(texture);
		EXPECT_EQ(compute.last(), "dispatch 3 3 1");
		recorder.dispatch(Pelk::Size(1000, 16, 3));
		EXPECT_EQ(compute.last(), "dispatch 16 2 2");
		device.releaseTexture(texture);

		// an axis without a group size cannot take more than one invocation
		kernel.setGroupSize(64, 0, 1);
		// The height of 1 passes through although its group size is 0, so no division by zero
		// takes place. A height of 2 below has no such way out.
		recorder.dispatch(100, 1, 1);
		EXPECT_EQ(compute.last(), "dispatch 2 1 1");
		EXPECT_CHECK_DEATH(recorder.dispatch(100, 2, 1), "group size");
	}

	/// Bytes of a box of a level of a layer of an RGBA8 texture.
	struct Box {
		// Position and extent are in pixels of the box's own level, not of the base level. The
		// colour is the pixel's four bytes read as one uint32_t.
		uint32_t layer, mipmap, x, y, width, height, color;
	};

	/// Every pixel of the image is the colour of the last box holding it, else 0.
	std::string unlike(const Pelk::Image &image, uint32_t layers, const std::vector<Box> &boxes) {
		// Returns a description of the first differing pixel, or an empty string when all match.
		// Callers compare with "" so that a failure prints the place and both values.
		for(uint32_t l = 0; l < layers; l++) {
			for(uint32_t m = 0; m < image.getMipmaps(); m++) {
				// A slice is made of pairs of first and count. The second pair picks the layer and
				// the third the level, so data points at one level of one layer.
				const uint8_t *data = image.getData(Pelk::Slice(0, 1, l, 1, m, 1));
				uint32_t width = image.getWidth(m), height = image.getHeight(m);
				for(uint32_t y = 0; y < height; y++) {
					for(uint32_t x = 0; x < width; x++) {
						uint32_t expected = 0, pixel = 0;
						for(const Box &box : boxes) {
							// There is no break, so later boxes paint over earlier ones. A test
							// can take the boxes of a full copy and append one of colour 0 for a
							// part cleared afterwards.
							if(box.layer == l && box.mipmap == m && x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) expected = box.color;
						}
						// Rows are taken as tightly packed, four bytes a pixel with no padding at
						// their end.
						memcpy(&pixel, data + (y * width + x) * 4, 4);
						if(pixel != expected) return "layer " + std::to_string(l) + " level " + std::to_string(m) + " at " + std::to_string(x) + " " + std::to_string(y) + ": " + std::to_string(pixel) + " for " + std::to_string(expected);
					}
				}
			}
		}
		return std::string();
	}

	// Gives each layer and level a colour of its own, so a copy from the wrong place shows. Layer
	// 0 at level 2 is 0xff01035a. The alpha of 0xff keeps it apart from the cleared 0, and the low
	// byte 0x5a from white.
	uint32_t levelColor(uint32_t layer, uint32_t mipmap) { return 0xff000000u | ((layer + 1) << 16) | ((mipmap + 1) << 8) | 0x5au; }

	// Checks what the recorder fills in when sizes, offsets, slices or regions are left out. The
	// Vulkan run compares the bytes and pixels written with the expected ones, the test run
	// compares the recorded ranges.
	TEST_P(RecordersTest, ComputeTransferDefaults) {
		if(!onTest()) {
			// the ranges and regions the defaults give, in what the Vulkan recorder's transfers wrote
			Pelk::Device &device = *vulkan;
			Buffer *buffer = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 96, Pelk::FormatUnknown);
			// Smaller than the 96 bytes of the destination, so a copy without a size shows which
			// buffer it took the size from: 40 bytes, the source's.
			Buffer *src = device.createBuffer(Buffer::FlagSource, 40, Pelk::FormatUnknown);
			Texture *texture = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, Texture::FlagMipmaps);
			Texture *source = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, (Texture::Flags)(Texture::FlagMipmaps | Texture::FlagSource));
			// Set up before the assertion on the pointers, so an early return still releases
			// whatever was created, hence the null checks. finish() comes first so that the device
			// is done with the resources. The recorder is declared later and so is destroyed
			// before this runs.
			auto release = NorvaneTest::deferred([&] {
				EXPECT_TRUE(device.finish());
				if(buffer) device.releaseBuffer(buffer);
				if(src) device.releaseBuffer(src);
				if(texture) device.releaseTexture(texture);
				if(source) device.releaseTexture(source);
			});
			ASSERT_TRUE(buffer && src && texture && source);
			std::vector<uint8_t> words(96), pattern(40);
			// The words run from 1 to 96 and the pattern from 0xc0 to 0xe7. Neither contains 0xff,
			// the fill put down before a case, so a byte that was not written cannot pass for one
			// that was.
			for(uint32_t i = 0; i < 96; i++) words[i] = (uint8_t)(i + 1);
			for(uint32_t i = 0; i < 40; i++) pattern[i] = (uint8_t)(0xc0 + i);
			ASSERT_TRUE(device.setBuffer(src, 0, pattern.data(), 40));
			const uint32_t value = 7;
			std::vector<uint8_t> sevens(96);
			// What a clear with the 32-bit value 7 leaves behind, as bytes, for comparison with
			// the buffer read back.
			for(uint32_t i = 0; i < 96; i += 4) memcpy(&sevens[i], &value, 4);
			// each level of each source layer one colour
			Pelk::Image levels(Pelk::Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(64, 32, 1), 3, Pelk::Image::FlagMipmaps);
			for(uint32_t l = 0; l < 3; l++) {
				for(uint32_t m = 0; m < levels.getMipmaps(); m++) {
					uint8_t *data = levels.getData(Pelk::Slice(0, 1, l, 1, m, 1));
					uint32_t color = levelColor(l, m);
					for(size_t i = 0; i < levels.getMipmapSize(m); i += 4) memcpy(data + i, &color, 4);
				}
			}
			// The whole source is filled from the image, all three layers and seven levels, since
			// the copies below rely on its colours.
			ASSERT_TRUE(device.setTexture(source, Pelk::Origin(), source->getSlice(), levels, levels.getSlice()));
			Pelk::Image small;
			ASSERT_TRUE(small.create2D(Pelk::FormatRGBAu8n, 8, 4));
			const uint32_t white = 0xffffffffu;
			for(size_t i = 0; i < small.getMipmapSize(0); i += 4) memcpy(small.getData() + i, &white, 4);
			std::unique_ptr<Pelk::Compute> recorder(device.createCompute());
			ASSERT_NE(recorder, nullptr);

			// a case writes the bytes of [begin, begin + size) of the source into the cleared buffer
			struct BufferCase {
				// begin and size say which bytes of the destination should change, and from points
				// at the bytes expected there. It is not offset by begin: copying 12 bytes to
				// offset 8 must put the first 12 pattern bytes at 8 to 19.
				std::function<bool()> call;
				uint32_t begin, size;
				const uint8_t *from;
			};
			// Without a size, setBuffer() and clearBuffer() cover the destination's 96 bytes, so
			// the data passed to setBuffer() must be that long. copyBuffer() without a size covers
			// the source's 40 and leaves the other 56 alone.
			const BufferCase buffer_cases[] = {
				{ [&] { return recorder->setBuffer(buffer, words.data(), 4); }, 0, 4, words.data() },
				{ [&] { return recorder->setBuffer(buffer, words.data()); }, 0, 96, words.data() },
				{ [&] { return recorder->copyBuffer(buffer, 8, src, 12); }, 8, 12, pattern.data() },
				{ [&] { return recorder->copyBuffer(buffer, src, 12); }, 0, 12, pattern.data() },
				{ [&] { return recorder->copyBuffer(buffer, src); }, 0, 40, pattern.data() },
				{ [&] { return recorder->clearBuffer(buffer, Pelk::FormatRu32, &value, 16); }, 0, 16, sevens.data() },
				{ [&] { return recorder->clearBuffer(buffer, Pelk::FormatRu32, &value); }, 0, 96, sevens.data() },
			};
			uint32_t index = 0;
			for(const BufferCase &c : buffer_cases) {
				SCOPED_TRACE(index++);
				// Refilled with 0xff before each case, so that bytes written outside the expected
				// range are caught as well as bytes missing inside it.
				ASSERT_TRUE(recorder->clearBuffer(buffer, Pelk::FormatRu32, &white, 96));
				EXPECT_TRUE(c.call());
				std::vector<uint8_t> expected(96, 0xff), bytes(96);
				memcpy(expected.data() + c.begin, c.from, c.size);
				ASSERT_TRUE(device.getBuffer(buffer, 0, bytes.data(), 96));
				EXPECT_EQ(bytes, expected);
			}
			{
				// a value needs its format on Vulkan
				NorvaneTest::ErrorLines log;
				// The test recorder accepts this same call and records it, while here it returns
				// false and logs one line from the format lookup and one from the buffer.
				EXPECT_FALSE(recorder->clearBuffer(buffer, Pelk::FormatUnknown, &value));
				EXPECT_EQ(log.text(), "Buffer::get_clear_value(): can't clear Unknown buffer\nVKBuffer::clear(): can't clear buffer\n");
			}
			// the whole buffer: FormatUnknown, null value
			EXPECT_TRUE(recorder->clearBuffer(buffer));
			// Starts as ones, so the zeros compared below must have come from the buffer.
			std::vector<uint8_t> bytes(96, 1);
			ASSERT_TRUE(device.getBuffer(buffer, 0, bytes.data(), 96));
			EXPECT_EQ(bytes, std::vector<uint8_t>(96, 0));

			// the same for the texture, cleared whole before each case
			std::vector<Box> whole;
			for(uint32_t l = 0; l < 3; l++) {
				// A 64x32 texture has seven levels, down to 1x1. The height reaches 1 at level 5
				// and would shift to 0 at level 6, so it is held at 1.
				for(uint32_t m = 0; m < 7; m++) whole.push_back({ l, m, 0, 0, 64u >> m, std::max(32u >> m, 1u), levelColor(l, m) });
			}
			// a region of the base level over the whole slice: halved on each level
			std::vector<Box> region;
			for(uint32_t l = 0; l < 3; l++) {
				// Origin and size are halved per level, the size never below 1. At level 2 the 8x8
				// box at 4, 2 becomes 2x2 at 1, 0, and from level 3 on it is the one pixel at 0,
				// 0. The source origin 1, 1 does not appear, since a source level is a single
				// colour.
				for(uint32_t m = 0; m < 7; m++) region.push_back({ l, m, 4u >> m, 2u >> m, std::max(8u >> m, 1u), std::max(8u >> m, 1u), levelColor(l, m) });
			}
			struct TextureCase {
				std::function<bool()> call;
				std::vector<Box> boxes;
			};
			// The first case copies between different layers, so the box lies in layer 1 with the
			// colour of layer 0. The small image has one layer and one level, so setting it at an
			// origin changes just layer 0 at level 0, though no slice was given.
			const TextureCase texture_cases[] = {
				// level 2 of a 64x32 source is 16x8
				{ [&] { return recorder->copyTexture(texture, Pelk::Slice(0, 1, 1, 1, 2, 1), source, Pelk::Slice(0, 1, 0, 1, 2, 1)); }, { { 1, 2, 0, 0, 16, 8, levelColor(0, 2) } } },
				{ [&] { return recorder->copyTexture(texture, source); }, whole },
				{ [&] { return recorder->copyTexture(texture, Pelk::Origin(4, 2, 0), source, Pelk::Region(Pelk::Origin(1, 1, 0), Pelk::Size(8, 8, 1))); }, region },
				{ [&] { return recorder->setTexture(texture, Pelk::Origin(1, 2, 0), small); }, { { 0, 0, 1, 2, 8, 4, white } } },
				{ [&] { return recorder->setTexture(texture, Pelk::Slice(0, 1, 2, 1, 0, 1), small); }, { { 2, 0, 0, 0, 8, 4, white } } },
			};
			Pelk::Image image(Pelk::Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(64, 32, 1), 3, Pelk::Image::FlagMipmaps);
			index = 0;
			for(const TextureCase &c : texture_cases) {
				SCOPED_TRACE(index++);
				// Pixels outside the expected boxes are compared with 0, so the remains of the
				// previous case must go first.
				ASSERT_TRUE(recorder->clearTexture(texture, nullptr));
				EXPECT_TRUE(c.call());
				ASSERT_TRUE(device.getTexture(texture, image));
				EXPECT_EQ(unlike(image, 3, c.boxes), "");
			}
			// clears: a whole level of a layer, all of it; Vulkan clears whole levels only
			ASSERT_TRUE(recorder->copyTexture(texture, source));
			EXPECT_TRUE(recorder->clearTexture(texture, Pelk::Slice(0, 1, 0, 1, 1, 1), nullptr));
			ASSERT_TRUE(device.getTexture(texture, image));
			std::vector<Box> cleared = whole;
			// Level 1 is 32x16. Added after the boxes of the full copy, this one wins for its
			// level in layer 0, while the other layers and levels must keep their colours.
			cleared.push_back({ 0, 1, 0, 0, 32, 16, 0 });
			EXPECT_EQ(unlike(image, 3, cleared), "");
			{
				NorvaneTest::ErrorLines log;
				// The same region clear is accepted and recorded by the test recorder. Here it
				// must return false, with the texture's description in the error line.
				EXPECT_FALSE(recorder->clearTexture(texture, Pelk::Region(0, 0, 4, 4), nullptr));
				EXPECT_EQ(log.text(), "VKTexture::clear(): can't clear " + std::string(texture->getDescription().get()) + " texture region\n");
			}
			EXPECT_TRUE(recorder->clearTexture(texture, nullptr));
			ASSERT_TRUE(device.getTexture(texture, image));
			EXPECT_EQ(unlike(image, 3, {}), "");

			return;
		}
		TestDevice device;
		Buffer *buffer = device.createBuffer(Buffer::FlagStorage, 96, Pelk::FormatUnknown);
		Buffer *src = device.createBuffer(Buffer::FlagSource, 40, Pelk::FormatUnknown);
		Texture *texture = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, Texture::FlagMipmaps);
		Texture *source = device.createTexture2D(Pelk::FormatRGBAu8n, 64, 32, 3, Texture::FlagMipmaps);
		ASSERT_TRUE(buffer && src && texture && source);
		TestCompute compute;
		Pelk::Compute &recorder = compute;
		uint32_t value = 7;

		struct Case {
			std::function<bool()> call;
			const char *expected;
		};
		// In the lines a slice is written as first+count, so 0+3 and 0+7 are all layers and all
		// levels. A region left out becomes the extent of the slice's first level: 16x8 for level
		// 2 of 64x32, 32x16 for level 1. In a copy, the part after "from" is the source's slice.
		const Case cases[] = {
			{ [&] { return recorder.setBuffer(buffer, &value, 4); }, "setBuffer 0 4" },
			{ [&] { return recorder.setBuffer(buffer, &value); }, "setBuffer 0 96" },
			{ [&] { return recorder.copyBuffer(buffer, 8, src, 12); }, "copyBuffer 8 0 12" },
			{ [&] { return recorder.copyBuffer(buffer, src, 12); }, "copyBuffer 0 0 12" },
			{ [&] { return recorder.copyBuffer(buffer, src); }, "copyBuffer 0 0 40" },
			{ [&] { return recorder.clearBuffer(buffer, Pelk::FormatUnknown, &value, 16); }, "clearBuffer 0 0 value 16" },
			{ [&] { return recorder.clearBuffer(buffer, Pelk::FormatUnknown, &value); }, "clearBuffer 0 0 value 96" },
			// FormatUnknown, null value, the whole buffer
			{ [&] { return recorder.clearBuffer(buffer); }, "clearBuffer 0 0 null 96" },
			// mipmap 2 of a 64x32 source is 16x8
			{ [&] { return recorder.copyTexture(texture, Pelk::Slice(0, 1, 1, 1, 2, 1), source, Pelk::Slice(0, 1, 0, 1, 2, 1)); }, "copyTexture origin 0 0 0 slice 0+1 1+1 2+1 region 0 0 0 16x8x1 from 0+1 0+1 2+1" },
			{ [&] { return recorder.copyTexture(texture, source); }, "copyTexture origin 0 0 0 slice 0+1 0+3 0+7 region 0 0 0 64x32x1 from 0+1 0+3 0+7" },
			{ [&] { return recorder.copyTexture(texture, Pelk::Origin(4, 2, 0), source, Pelk::Region(Pelk::Origin(1, 1, 0), Pelk::Size(8, 8, 1))); }, "copyTexture origin 4 2 0 slice 0+1 0+3 0+7 region 1 1 0 8x8x1 from 0+1 0+3 0+7" },
			{ [&] { return recorder.clearTexture(texture, Pelk::Slice(0, 1, 0, 1, 1, 1), nullptr); }, "clearTexture region 0 0 0 32x16x1 slice 0+1 0+1 1+1" },
			{ [&] { return recorder.clearTexture(texture, nullptr); }, "clearTexture region 0 0 0 64x32x1 slice 0+1 0+3 0+7" },
			{ [&] { return recorder.clearTexture(texture, Pelk::Region(0, 0, 4, 4), nullptr); }, "clearTexture region 0 0 0 4x4x1 slice 0+1 0+3 0+7" },
		};
		for(const Case &c : cases) {
			EXPECT_TRUE(c.call());
			EXPECT_EQ(compute.last(), c.expected);
		}
		// clearBuffer records the format first
		recorder.clearBuffer(buffer, Pelk::FormatRu32, &value);
		// rfind() with position 0 can match at the very start only, so this is a test for the
		// prefix. The rest of the line was covered by the cases above.
		EXPECT_EQ(compute.last().rfind("clearBuffer " + std::to_string((uint32_t)Pelk::FormatRu32) + " ", 0), 0u);

		Pelk::Image image;
		ASSERT_TRUE(image.create2D(Pelk::FormatRGBAu8n, 8, 4));
		// The destination slice is recorded whole, 0+3 and 0+7, although the image has one layer
		// and one level. The recorder passes both slices on and does not trim one to the other.
		EXPECT_TRUE(recorder.setTexture(texture, Pelk::Origin(1, 2, 0), image));
		EXPECT_EQ(compute.last(), "setTexture origin 1 2 0 slice 0+1 0+3 0+7 from 0+1 0+1 0+1");
		// With a slice in place of an origin, the origin defaults to zero.
		EXPECT_TRUE(recorder.setTexture(texture, Pelk::Slice(0, 1, 2, 1, 0, 1), image));
		EXPECT_EQ(compute.last(), "setTexture origin 0 0 0 slice 0+1 2+1 0+1 from 0+1 0+1 0+1");

		device.releaseBuffer(buffer);
		device.releaseBuffer(src);
		device.releaseTexture(texture);
		device.releaseTexture(source);
	}

	// The list overloads copy into arrays of fixed size. A list of exactly the capacity must pass,
	// and one element more must be stopped before it is written past the end.
	TEST_P(RecordersTest, ListCapacities) {
		if(!onTest()) GTEST_SKIP() << "reads the lines of the test recorders; the list copies run before any back end (VKKernelBindingsTest, VKComputeTest.EveryKind and VKCommandTest.Draws bind full lists on Vulkan)";
		TestCompute compute;
		Pelk::Compute &recorder = compute;
		TestCommand command;
		Pelk::Command &draw = command;
		// Null elements will do, as the length alone matters here. The typed variables are still
		// needed: they give the list its element type, which chooses between the texture and
		// buffer forms of barrier().
		Pelk::Sampler *sampler = nullptr;
		Texture *texture = nullptr;
		Buffer *buffer = nullptr;

		// exactly the capacity passes
		with_list([&](auto list) { recorder.setSamplers(0, list); }, sampler, std::make_index_sequence<16>());
		EXPECT_EQ(compute.last(), "setSamplers 0 16");
		with_list([&](auto list) { recorder.setTextures(2, list); }, texture, std::make_index_sequence<32>());
		EXPECT_EQ(compute.last(), "setTextures 2 32");
		with_list([&](auto list) { recorder.barrier(list); }, texture, std::make_index_sequence<16>());
		EXPECT_EQ(compute.last(), "barrier textures 16");
		with_list([&](auto list) { recorder.barrier(list); }, buffer, std::make_index_sequence<32>());
		EXPECT_EQ(compute.last(), "barrier buffers 32");
		with_list([&](auto list) { draw.setVertexBuffers(0, list); }, buffer, std::make_index_sequence<16>());
		// The line goes on with the sixteen offsets. Its first 21 characters are exactly the name,
		// the first slot and the count.
		EXPECT_EQ(command.last().substr(0, 21), "setVertexBuffers 0 16");

		// one more is a caller error of the list copy
		[[maybe_unused]] const char *overflow = "copyList\\(\\): invalid array size";
		EXPECT_CHECK_DEATH(with_list([&](auto list) { recorder.setSamplers(0, list); }, sampler, std::make_index_sequence<17>()), overflow);
		EXPECT_CHECK_DEATH(with_list([&](auto list) { recorder.barrier(list); }, texture, std::make_index_sequence<17>()), overflow);
		// The cast gives the template a pointer type to deduce. A bare nullptr would make a list
		// of std::nullptr_t instead.
		EXPECT_CHECK_DEATH(with_list([&](auto list) { recorder.setTracings(0, list); }, (Pelk::Tracing*)nullptr, std::make_index_sequence<9>()), overflow);
		EXPECT_CHECK_DEATH(with_list([&](auto list) { draw.setVertexBuffers(0, list); }, buffer, std::make_index_sequence<17>()), overflow);
		EXPECT_CHECK_DEATH(with_list([&](auto list) { draw.setStorageTables(0, list); }, (Pelk::BufferTable*)nullptr, std::make_index_sequence<9>()), overflow);
	}

	// Overloads taking a list of buffers and a list of offsets need both of the same length.
	// Leaving the offsets out altogether means zero for each buffer.
	TEST_P(RecordersTest, TwoListForms) {
		if(!onTest()) GTEST_SKIP() << "reads the offsets the test recorders keep (VKComputeTest.EveryKind binds storages at offsets, VKComputeTest.DirtyMask the uniform offsets, on Vulkan)";
		TestCompute compute;
		Pelk::Compute &recorder = compute;
		TestCommand command;
		Pelk::Command &draw = command;
		// The line holds the first slot, the number of buffers and then their offsets.
		recorder.setUniformBuffers(1, { nullptr, nullptr }, { 16, 32 });
		EXPECT_EQ(compute.last(), "setUniformBuffers 1 2 16 32");
		recorder.setStorageBuffers(0, { nullptr, nullptr, nullptr });
		EXPECT_EQ(compute.last(), "setStorageBuffers 0 3 0 0 0");
		draw.setVertexBuffers(3, { nullptr }, { 48 });
		EXPECT_EQ(command.last(), "setVertexBuffers 3 1 48");

		// relative offsets add up
		recorder.setUniformBuffer(0, nullptr, 128, 0);
		// With true the offset is added to the current one instead of replacing it: 128 + 256 +
		// 256 = 640.
		recorder.setUniformOffset(0, 256, true);
		recorder.setUniformOffset(0, 256, true);
		EXPECT_EQ(compute.last(), "setUniformOffset 0 640");

		EXPECT_CHECK_DEATH(recorder.setUniformBuffers(0, { nullptr, nullptr }, { 0 }), "Compute::setUniformBuffers\\(\\): different list size");
		EXPECT_CHECK_DEATH(recorder.setStorageBuffers(0, { nullptr }, { 0, 0 }), "Compute::setStorageBuffers\\(\\): different list size");
		EXPECT_CHECK_DEATH(draw.setUniformBuffers(0, { nullptr }, { 0, 0 }), "Command::setUniformBuffers\\(\\): different list size");
		// An empty list of offsets is not the same as none given: it counts as length 0 against
		// one buffer and is refused.
		EXPECT_CHECK_DEATH(draw.setStorageBuffers(0, { nullptr }, {}), "Command::setStorageBuffers\\(\\): different list size");
		EXPECT_CHECK_DEATH(draw.setVertexBuffers(0, { nullptr, nullptr }, { 0 }), "Command::setVertexBuffers\\(\\): different list size");

	}

	// The test command has no index offset in its draws, so the bound byte offset shows up as a
	// larger first index. Indirect draws are read from their records and logged as one call per
	// record.
	TEST_P(RecordersTest, IndexShiftAndIndirectRecords) {
		if(!onTest()) GTEST_SKIP() << "reads the draws the test command records (VKCommandTest.IndexBias and VKCommandTest.Draws draw indexed and indirect on Vulkan)";
		TestDevice device;
		Buffer *indices = device.createBuffer(Buffer::FlagIndex, 256, Pelk::FormatUnknown);
		Buffer *count = device.createBuffer(Buffer::FlagIndirect, 16, Pelk::FormatUnknown);
		ASSERT_TRUE(indices && count);
		TestCommand command;
		Pelk::Command &draw = command;

		// a byte offset becomes a shift of whole indices
		draw.setIndexBuffer(Pelk::FormatRu32, indices, 64);
		// 64 bytes of 32-bit indices are 16 indices, added to the first index 0.
		draw.drawElements(3, 0, 0);
		EXPECT_EQ(command.last(), "drawElements 3 16 0");
		// Relative, so the offset is 64 + 8 = 72 bytes, or 18 indices. The vertex base of -2 in
		// the next draw is passed on unshifted.
		draw.setIndexOffset(8, true);
		draw.drawElements(3, 0, -2);
		EXPECT_EQ(command.last(), "drawElements 3 18 -2");
		draw.setIndexBuffer(Pelk::FormatRu16, indices, 64);
		// Binding again replaced the 72 bytes by 64. With 16-bit indices that is 32, plus the
		// first index 1 of this draw: 33.
		draw.drawElementsInstanced(6, 1, 4);
		EXPECT_EQ(command.last(), "drawElementsInstanced 6 33 0 4 0");
		// a null buffer leaves the binding
		draw.setIndexBuffer(Pelk::FormatRu32, nullptr, 0);
		// Still 32, so the null call changed neither offset nor format: taking over Ru32 would
		// have given 16, and taking over its offset 0.
		draw.drawElements(3, 0, 0);
		EXPECT_EQ(command.last(), "drawElements 3 32 0");
		// transient indices start at index 0
		draw.setIndexData(Pelk::FormatRu32, nullptr, 12);
		// The 64 bytes of the earlier binding must not carry over to the transient data, or the
		// shift would be 16.
		draw.drawElements(3, 0, 0);
		EXPECT_EQ(command.last(), "drawElements 3 0 0");

		// records of five words for elements (the fourth signed), four for arrays
		const uint32_t elements[] = { 3, 1, 6, (uint32_t)-4, 2, 9, 2, 0, 0, 1 };
		draw.setIndirectData(elements, sizeof(elements));
		// The log is cumulative, so its length before the draw marks where the new calls begin.
		size_t before = command.calls.size();
		// Two records, 20 bytes apart, which is the five words of one record. The word stored as
		// (uint32_t)-4 is printed as -4 again.
		draw.drawElementsIndirect(2, 20);
		ASSERT_EQ(command.calls.size(), before + 2);
		EXPECT_EQ(command.calls[before], "drawElementsIndirect 3 1 6 -4 2");
		EXPECT_EQ(command.calls[before + 1], "drawElementsIndirect 9 2 0 0 1");

		// the draw count comes from the buffer, at most num_draws
		uint32_t arrays[8 * 4] = {};
		// The first word of record i is 10 + i, so a logged call tells which record it was read
		// from.
		for(uint32_t i = 0; i < 8; i++) arrays[i * 4] = 10 + i;
		draw.setIndirectData(arrays, sizeof(arrays));
		uint32_t three = 3;
		ASSERT_TRUE(device.setBuffer(count, 0, &three, 4));
		before = command.calls.size();
		// The buffer says 3 and the limit is 8, so three calls are made. The last comes from
		// record 2, hence 12. With a limit of 2 below, the limit wins.
		draw.drawArraysIndirect(count, 0, 8, 16);
		ASSERT_EQ(command.calls.size(), before + 3);
		EXPECT_EQ(command.calls[before + 2], "drawArraysIndirect 12 0 0 0");
		before = command.calls.size();
		draw.drawArraysIndirect(count, 0, 2, 16);
		EXPECT_EQ(command.calls.size(), before + 2);

		device.releaseBuffer(count);

		// without records an indirect draw is a caller error, as an index format other than Ru16 and Ru32
		TestCommand empty;
		// A fresh command that was never given indirect data, since draw still holds the records
		// set above.
		EXPECT_CHECK_DEATH(static_cast<Pelk::Command&>(empty).drawMeshIndirect(1, 12), "indirect buffer is null");
		EXPECT_CHECK_DEATH(draw.setIndexBuffer(Pelk::FormatRGBAu8n, indices, 0), "unknown buffer format");
		device.releaseBuffer(indices);
	}

	// The default and accessor checks need no recorder and run on both back ends. The recorder
	// part at the end reads recorded lines and so runs on the test back end alone.
	TEST_P(RecordersTest, Rectangles) {
		Pelk::Viewport viewport;
		EXPECT_EQ(viewport.x, 0.0f);
		EXPECT_EQ(viewport.y, 0.0f);
		EXPECT_EQ(viewport.width, 1.0f);
		EXPECT_EQ(viewport.height, 1.0f);
		EXPECT_EQ(viewport.znear, 0.0f);
		EXPECT_EQ(viewport.zfar, 1.0f);
		Pelk::Scissor scissor;
		EXPECT_EQ(scissor.x, 0);
		EXPECT_EQ(scissor.y, 0);
		EXPECT_EQ(scissor.width, 32767);
		EXPECT_EQ(scissor.height, 32767);
		// fields not given keep their defaults
		Pelk::Viewport sized(640.0f, 480.0f);
		EXPECT_EQ(sized.x, 0.0f);
		EXPECT_EQ(sized.zfar, 1.0f);
		Pelk::Viewport placed(10.0f, 20.0f, 30.0f, 40.0f);
		// Right is x + width, 10 + 30, and top is y + height, 20 + 40: y grows towards the top.
		// The scissor below follows the same rule, 6 + 8 = 14.
		EXPECT_EQ(placed.getRight(), 40.0f);
		EXPECT_EQ(placed.getTop(), 60.0f);
		EXPECT_EQ(placed.znear, 0.0f);
		Pelk::Scissor box(5, 6, 7, 8);
		EXPECT_EQ(box.getLeft(), 5);
		EXPECT_EQ(box.getTop(), 14);

		// a scissor needs the pipeline's scissor test
		if(!onTest()) GTEST_SKIP() << "reads the lines of the test command (VKCommandTest.BlendColor draws with the blend colour on Vulkan)";
		TestPipeline pipeline;
		TestCommand command;
		Pelk::Command &draw = command;
		draw.setPipeline(&pipeline);
		// These values are exact in binary, so they print without rounding digits.
		draw.setBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
		EXPECT_EQ(command.last(), "setBlendColor 0.25 0.5 0.75 1");
		// Changed after setPipeline(), yet it counts for the next setScissor(): the command looks
		// at the pipeline at the call and keeps no copy of the flag. The pipeline must therefore
		// stay alive while it is set.
		pipeline.setScissorTest(true);
		draw.setScissor(0, box);
		EXPECT_EQ(command.last(), "setScissor 0 5 6 7 8");
		pipeline.setScissorTest(false);
		EXPECT_CHECK_DEATH(draw.setScissor(0, box), "scissor test is disabled");
	}

	// a checked test recorder records what an unchecked one does for calls the
	// declaration allows, and refuses the others with its platform's classes
	TEST_P(RecordersTest, CheckedBindings) {
		if(!onTest()) GTEST_SKIP() << "checks the test recorders' own block (ConformanceRecordersTest.BindingChecks runs the Vulkan recorders' checks)";
		const char *src = "layout(local_size_x = 64) in;\nvoid main() {}\n";
		TestKernel kernel, bare;
		// This kernel declares one slot of each kind used below. The one named bare declares none,
		// so the same binding is valid with one and out of range with the other.
		kernel.setSamplers(1).setUniforms(1).setStorages(1).setGroupSize(64, 1, 1);
		ASSERT_TRUE(kernel.createShaderGLSL(src));
		ASSERT_TRUE(kernel.create());
		ASSERT_TRUE(bare.createShaderGLSL(src));
		ASSERT_TRUE(bare.create());
		TestDevice device;
		Buffer *storage = device.createBuffer(Buffer::FlagStorage, 64, Pelk::FormatUnknown);
		Buffer *indirect = device.createBuffer(Buffer::FlagIndirect, 24, Pelk::FormatUnknown);
		ASSERT_TRUE(storage && indirect);
		auto release = NorvaneTest::deferred([&] {
			device.releaseBuffer(storage);
			device.releaseBuffer(indirect);
		});
		// Two records of three group counts. Offset 12 skips the first, whose zeros would show at
		// once if the offset were ignored, and reaches 4 2 1.
		const uint32_t records[6] = { 0, 0, 0, 4, 2, 1 };
		ASSERT_TRUE(device.setBuffer(indirect, 0, records, sizeof(records)));

		// a dispatch needs every declared slot bound: the null sampler is ignored, the created one binds
		NorvaneTest::TestSampler sampler(0, Pelk::PlatformBase::PlatformVK);
		ASSERT_TRUE(sampler.create());
		// The last argument turns the checks on. The plain recorder takes the same calls without
		// them, as the reference for what should be recorded.
		TestCompute checked(0, Pelk::PlatformBase::PlatformVK, true), plain;
		for(TestCompute *compute : { &checked, &plain }) {
			Pelk::Compute &recorder = *compute;
			recorder.setKernel(&kernel);
			recorder.setSampler(0, nullptr);
			recorder.setSampler(0, &sampler);
			// A size of 0 stands for the rest of the buffer from the offset on: 64 - 16 = 48
			// bytes, the size the block reports below.
			recorder.setStorageBuffer(0, storage, 16, 0);
			const uint32_t parameters[4] = { 1, 2, 3, 4 };
			recorder.setUniformData(0, parameters, sizeof(parameters));
			recorder.setIndirectBuffer(indirect, 12);
			recorder.dispatchIndirect();
		}
		// The whole logs are compared, so a check that added, dropped or changed a recorded call
		// would show.
		EXPECT_EQ(checked.calls, plain.calls);
		EXPECT_EQ(checked.last(), "dispatchIndirect 4 2 1");
		// the block holds what was bound
		EXPECT_EQ(checked.bindings.getBoundStorage(0).buffer, storage);
		EXPECT_EQ(checked.bindings.getBoundStorage(0).offset, 16u);
		EXPECT_EQ(checked.bindings.getBoundStorage(0).size, 48u);
		EXPECT_TRUE(checked.bindings.getBoundUniform(0).bound);
		EXPECT_EQ(checked.bindings.getBoundIndirect(), indirect);
		// ring data of no bytes is a place, not a full ring
		{
			NorvaneTest::ErrorLines log;
			EXPECT_NE(static_cast<Pelk::Compute&>(checked).getUniformData(0, 0), nullptr);
			static_cast<Pelk::Compute&>(checked).setIndirectData(records, 0);
			EXPECT_EQ(log.text(), "");
		}

		// the declaration follows the kernel; a traversal or none clears it
		Pelk::Compute &recorder = checked;
		// With no storage declared, index 0 is already out of range, though the same call was
		// valid for the previous kernel.
		recorder.setKernel(&bare);
		EXPECT_CHECK_DEATH(recorder.setStorageBuffer(0, storage, 0, 0), "VKCompute::setStorageBuffer\\(\\): invalid storage index");
		// A kernel is set again first, so that the null kernel reported below must come from
		// setTraversal().
		recorder.setKernel(&kernel);
		recorder.setTraversal(nullptr);
		EXPECT_CHECK_DEATH(recorder.setSampler(0, nullptr), "VKCompute::setSampler\\(\\): kernel is null");
		TestKernel uncreated;
		EXPECT_CHECK_DEATH(recorder.setKernel(&uncreated), "VKCompute::setKernel\\(\\): kernel is not created");
		TestPipeline unmade;
		TestCommand command(0, Pelk::PlatformBase::PlatformVK, true);
		EXPECT_CHECK_DEATH(static_cast<Pelk::Command&>(command).setPipeline(&unmade), "VKCommand::setPipeline\\(\\): pipeline is not created");

		// each platform's prefix names the recorder
		for(Pelk::PlatformBase::Platform platform : { Pelk::PlatformBase::PlatformVK, Pelk::PlatformBase::PlatformGL, Pelk::PlatformBase::PlatformGLES, Pelk::PlatformBase::PlatformCU }) {
			// The prefix starts the class name in the messages, as VK does in VKCompute. It
			// becomes part of the pattern the death checks match.
			const std::string prefix = Pelk::PlatformBase::getPlatformPrefix(platform);
			TestCompute compute(0, platform, true);
			TestCommand draw(0, platform, true);
			// Nothing was set on these new recorders, so the missing kernel or pipeline is
			// reported before slot 0 is looked at.
			EXPECT_CHECK_DEATH(static_cast<Pelk::Compute&>(compute).setTexture(0, nullptr), prefix + "Compute::setTexture\\(\\): kernel is null");
			EXPECT_CHECK_DEATH(static_cast<Pelk::Command&>(draw).setVertexBuffer(0, nullptr, 0), prefix + "Command::setVertexBuffer\\(\\): pipeline is null");
		}
	}

	// Runs the tests above once for each back end that deviceBacks() gives, with deviceBackName
	// making the suffix of the test's name.
	INSTANTIATE_TEST_SUITE_P(Back, RecordersTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
