// Operations on empty handles and on objects that are not created: one Error
// line and a failed operation, in release as in debug, before a back end
// sees them.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <platform/NorvaneCommand.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneSurface.h>
#include <platform/NorvaneWindow.h>
#include <platform/NorvaneDevicePelk.h>

#include "TestDevice.h"
#include "TestDeviceBack.h"

namespace {

	using namespace Norvane;
	using NorvaneTest::errorsOf;

	/// A handle without an object that cannot make one: a copy of the class's null.
	template <class Type> Type emptyHandle() { return Type(Type::null); }

	// One row pairs the exact text that the log must hold with a call that reports whether the
	// operation gave its failure value. What counts as failure depends on the return type: false,
	// 0, PlatformUnknown, an empty string or an empty handle. Rows whose operation returns nothing
	// end in "return true", so for them the log line alone decides.
	struct EmptyHandleCase {
		const char *line;
		std::function<bool()> failed;
	};

	// every public GPU class, a value operation and a void or handle one of each
	TEST(HandleChecks, EveryClassOnAnEmptyHandle) {
		// Each lambda captures nothing and makes its own empty handle, so no row depends on an
		// earlier one and rows can be added or reordered freely. The Kernel::setStorages row keeps
		// the handle in a variable because it compares addresses: a chained setter has to return
		// the same kernel even when it is refused, or the rest of the chain would act on another
		// object.
		const EmptyHandleCase cases[] = {
			{ "Context::create(): handle is empty\n", [] { return !emptyHandle<Context>().create(); } },
			{ "Context::getPlatform(): handle is empty\n", [] { return emptyHandle<Context>().getPlatform() == PlatformUnknown; } },
			{ "Surface::getWidth(): handle is empty\n", [] { return emptyHandle<Surface>().getWidth() == 0; } },
			{ "Window::create(): handle is empty\n", [] { return !emptyHandle<Norvane::Window>().create(); } },
			{ "Window::getSurface(): handle is empty\n", [] { return !emptyHandle<Norvane::Window>().getSurface(); } },
			{ "Device::getName(): handle is empty\n", [] { return emptyHandle<Device>().getName() == String(); } },
			{ "Device::getFeatures(): handle is empty\n", [] { return !emptyHandle<Device>().getFeatures().threadAccess; } },
			{ "Device::createBuffer(): handle is empty\n", [] { return !emptyHandle<Device>().createBuffer(Buffer::FlagStorage, 16); } },
			{ "Device::flush(): handle is empty\n", [] { return !emptyHandle<Device>().flush(); } },
			{ "Buffer::getSize(): handle is empty\n", [] { return emptyHandle<Buffer>().getSize() == 0; } },
			{ "Buffer::create(): handle is empty\n", [] { return !emptyHandle<Buffer>().create(Buffer::FlagStorage, 16); } },
			{ "BufferTable::get(): handle is empty\n", [] { return !emptyHandle<BufferTable>().get(0); } },
			{ "Texture::getWidth(): handle is empty\n", [] { return emptyHandle<Texture>().getWidth() == 0; } },
			{ "TextureTable::getSize(): handle is empty\n", [] { return emptyHandle<TextureTable>().getSize() == 0; } },
			{ "Sampler::create(): handle is empty\n", [] { return !emptyHandle<Sampler>().create(); } },
			{ "Sampler::setFilter(): handle is empty\n", [] { emptyHandle<Sampler>().setFilter(Sampler::FilterPoint); return true; } },
			{ "Shader::isCreated(): handle is empty\n", [] { return !emptyHandle<Shader>().isCreated(); } },
			{ "Kernel::create(): handle is empty\n", [] { return !emptyHandle<Kernel>().create(); } },
			{ "Kernel::setStorages(): handle is empty\n", [] { Kernel kernel = emptyHandle<Kernel>(); return &kernel.setStorages(1) == &kernel; } },
			{ "Pipeline::create(): handle is empty\n", [] { return !emptyHandle<Pipeline>().create(); } },
			{ "Pipeline::getVertexShader(): handle is empty\n", [] { return !emptyHandle<Pipeline>().getVertexShader(); } },
			{ "Traversal::create(): handle is empty\n", [] { return !emptyHandle<Traversal>().create(); } },
			{ "Tracing::isCreated(): handle is empty\n", [] { return !emptyHandle<Tracing>().isCreated(); } },
			{ "Target::begin(): handle is empty\n", [] { return !emptyHandle<Target>().begin(); } },
			{ "Target::getClearColor(): handle is empty\n", [] { return emptyHandle<Target>().getClearColor(0).a == 0.0f; } },
			{ "Target::getColorTextureSlice(): handle is empty\n", [] { return emptyHandle<Target>().getColorTextureSlice(0).mipmaps == Slice().mipmaps; } },
			{ "Compute::dispatch(): handle is empty\n", [] { emptyHandle<Compute>().dispatch(1); return true; } },
			{ "Compute::getKernel(): handle is empty\n", [] { return !emptyHandle<Compute>().getKernel(); } },
			{ "Command::drawArrays(): handle is empty\n", [] { emptyHandle<Command>().drawArrays(3); return true; } },
			{ "Query::isCreated(): handle is empty\n", [] { return !emptyHandle<Query>().isCreated(); } },
			{ "Fence::isCreated(): handle is empty\n", [] { return !emptyHandle<Fence>().isCreated(); } },
		};
		// The printed line serves as the trace label too, so a failing row can be found by its
		// message.
		for(const EmptyHandleCase &c : cases) {
			SCOPED_TRACE(c.line);
			// Starting from false means that a lambda which was never run also fails the second
			// expectation.
			bool failed = false;
			// The comparison covers the whole captured text including the newline, so a second
			// error line fails the row just as a missing or different one does.
			EXPECT_EQ(errorsOf([&] { failed = c.failed(); }), c.line);
			EXPECT_TRUE(failed);
		}
	}

	// the constructor logs the platform and leaves the handle empty; create tries
	// the build once more (its line again) and fails
	TEST(HandleChecks, ContextOfAPlatformNotBuilt) {
		// GL has a back end: its entry without the factories stands for one not built
		Pelk::BackendEntry opengl(Pelk::PlatformBase::PlatformGL, Pelk::Backend { .source = "GLSL_GL", .binary = "GL_SPV" });
		// The string is only a trace label; no expectation compares it with the logged text.
		const std::pair<Platform, const char*> platforms[] = {
			{ PlatformD3D11, "Direct3D11" }, { PlatformD3D12, "Direct3D12" }, { PlatformMTL, "Metal" }, { PlatformWG, "WebGPU" },
			{ PlatformHIP, "Hip" }, { PlatformGL, "OpenGL" }, { PlatformGLES, "OpenGLES" }, { PlatformCU, "Cuda" },
		};
		for(const auto &[platform, name] : platforms) {
			SCOPED_TRACE(name);
			// The capture is made anew in each pass and before the context, so it holds the
			// constructor's line at index 0 and nothing from the previous platform.
			NorvaneTest::LogLines log;
			Context context(platform, 0);
			EXPECT_FALSE((bool)context);
			// Each of these three calls is expected to add two lines: the repeated build attempt
			// at an odd index, then its own "handle is empty" line at the next even index.
			EXPECT_FALSE(context.create());
			EXPECT_FALSE(context.isCreated());
			EXPECT_FALSE(context.finish());
			// One line from the constructor and two from each of three calls make 1 + 3 * 2 = 7,
			// which leaves none for the bool conversion. This is an ASSERT because the lines below
			// index up to 6 and would read past the end of a shorter log.
			ASSERT_EQ(log.lines.size(), 7u);
			// rfind with position 0 can match only at the start, so this is a prefix test. The
			// rest of the line, which follows "unknown platform ", is left open and is shown if
			// the test fails.
			EXPECT_EQ(log.lines[0].rfind("Context::constructor(): unknown platform ", 0), 0u) << log.lines[0];
			EXPECT_EQ(log.lines[2], "Context::create(): handle is empty\n");
			EXPECT_EQ(log.lines[4], "Context::isCreated(): handle is empty\n");
			EXPECT_EQ(log.lines[6], "Context::finish(): handle is empty\n");
		}
	}

	// The empty subclass gives these tests a suite name of their own, which the instantiation at
	// the end of the file uses to run them once for each back end.
	class HandleChecksTest : public NorvaneTest::DeviceBackTest {};

	// Each invocation adds 1 to result[0]. The layout has to agree with the kernel that the
	// recorder test builds from it: one storage buffer at binding 0 and a local size of 64.
	const char *counting_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\n"
		"void main() { atomicAdd(result[0], 1u); }\n";

	// The name is kept apart from the line because several rows expect the same message, such as
	// "setBuffer" and "setBuffer empty"; only the name tells them apart in a failure.
	struct UncreatedCase {
		const char *name;
		std::function<bool()> failed;
		const char *line;
	};

	// an empty handle and an object that is not created, each refused by the public device
	TEST_P(HandleChecksTest, DeviceOperationsOnObjectsNotCreated) {
		// choose() takes this object by reference, so it is declared in the scope of the test and
		// outlives all uses of the device chosen below.
		NorvaneTest::TestObjectDevice recording;
		Pelk::Device &back = choose(recording);
		// The operations under test go through this public handle rather than through the back end
		// directly, which is why the expected messages begin with "Device::" and carry no platform
		// prefix.
		Device device = DeviceImpl::NR(&back);
		ASSERT_TRUE((bool)device);
		// The created buffer and texture are the valid partners in operations that take two
		// objects. With them in one position, the refusal in a copy row can come only from the
		// other argument.
		Buffer buffer = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource | Buffer::FlagScratch), 256);
		Texture texture = device.createTexture2D(FormatRGBAu8n, 4, 4, Texture::FlagSource);
		ASSERT_TRUE(buffer.isCreated() && texture.isCreated());
		// Calling a create function without a size or format gives a handle that has an object
		// which is not yet created. That is a different state from the default-constructed handles
		// further down, which have no object at all.
		Buffer uncreated_buffer = device.createBuffer();
		Texture uncreated_texture = device.createTexture();
		Query uncreated_query = device.createQuery();
		Tracing uncreated_tracing = device.createTracing();
		BufferTable uncreated_table = device.createBufferTable();
		// Both halves matter: if the handle were empty, the rows for uncreated objects would only
		// repeat the rows for empty ones.
		ASSERT_TRUE((bool)uncreated_buffer && !uncreated_buffer.isCreated());
		ASSERT_TRUE((bool)uncreated_texture && !uncreated_texture.isCreated());
		Buffer empty_buffer;
		Texture empty_texture;
		Fence empty_fence;
		// The zeroed array serves as source, destination and clear value in the rows, and as the
		// read-back target after them.
		uint8_t data[16] = {};
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4, 4));
		// The lambdas capture by reference, so the handles, data and image above must stay alive
		// and unchanged until the loop has run. In the copy rows the bad object is once the
		// destination and once the source. In the flushBuffers and flushTextures rows it comes
		// second, so a check of the first element alone would not pass. In "buildTracing scratch"
		// both arguments are bad and the message names the tracing, which fixes the order: the
		// tracing is checked before the scratch buffer.
		const UncreatedCase cases[] = {
			{ "setBuffer", [&] { return !device.setBuffer(uncreated_buffer, data, 16); }, "Device::setBuffer(): buffer is not created\n" },
			{ "setBuffer empty", [&] { return !device.setBuffer(empty_buffer, data, 16); }, "Device::setBuffer(): buffer is not created\n" },
			{ "getBuffer", [&] { return !device.getBuffer(uncreated_buffer, data, 16); }, "Device::getBuffer(): buffer is not created\n" },
			{ "mapBuffer", [&] { return device.mapBuffer(empty_buffer) == nullptr; }, "Device::mapBuffer(): buffer is not created\n" },
			{ "unmapBuffer", [&] { return !device.unmapBuffer(uncreated_buffer); }, "Device::unmapBuffer(): buffer is not created\n" },
			{ "copyBuffer dest", [&] { return !device.copyBuffer(uncreated_buffer, buffer, 16); }, "Device::copyBuffer(): buffer is not created\n" },
			{ "copyBuffer src", [&] { return !device.copyBuffer(buffer, empty_buffer, 16); }, "Device::copyBuffer(): buffer is not created\n" },
			{ "clearBuffer", [&] { return !device.clearBuffer(uncreated_buffer); }, "Device::clearBuffer(): buffer is not created\n" },
			{ "flushBuffer", [&] { return !device.flushBuffer(empty_buffer); }, "Device::flushBuffer(): buffer is not created\n" },
			{ "flushBuffers", [&] { return !device.flushBuffers({ buffer, uncreated_buffer }); }, "Device::flushBuffers(): buffer is not created\n" },
			{ "setTexture", [&] { return !device.setTexture(uncreated_texture, image); }, "Device::setTexture(): texture is not created\n" },
			{ "setTexture empty", [&] { return !device.setTexture(empty_texture, image); }, "Device::setTexture(): texture is not created\n" },
			{ "getTexture", [&] { return !device.getTexture(empty_texture, image); }, "Device::getTexture(): texture is not created\n" },
			{ "copyTexture dest", [&] { return !device.copyTexture(uncreated_texture, texture); }, "Device::copyTexture(): texture is not created\n" },
			{ "copyTexture src", [&] { return !device.copyTexture(texture, empty_texture); }, "Device::copyTexture(): texture is not created\n" },
			{ "clearTexture", [&] { return !device.clearTexture(uncreated_texture, data); }, "Device::clearTexture(): texture is not created\n" },
			{ "createMipmaps", [&] { return !device.createMipmaps(empty_texture); }, "Device::createMipmaps(): texture is not created\n" },
			{ "flushTextures", [&] { return !device.flushTextures({ texture, empty_texture }); }, "Device::flushTextures(): texture is not created\n" },
			{ "buildTracing", [&] { return !device.buildTracing(uncreated_tracing, buffer); }, "Device::buildTracing(): tracing is not created\n" },
			{ "buildTracing scratch", [&] { return !device.buildTracing(uncreated_tracing, empty_buffer); }, "Device::buildTracing(): tracing is not created\n" },
			{ "flushTracing", [&] { return !device.flushTracing(uncreated_tracing); }, "Device::flushTracing(): tracing is not created\n" },
			{ "setBufferTable", [&] { return !device.setBufferTable(uncreated_table, 0, buffer, false); }, "Device::setBufferTable(): table is not created\n" },
			{ "beginQuery", [&] { return !device.beginQuery(uncreated_query); }, "Device::beginQuery(): query is not created\n" },
			{ "endQuery", [&] { device.endQuery(uncreated_query); return true; }, "Device::endQuery(): query is not created\n" },
			{ "copyQuery", [&] { return !device.copyQuery(uncreated_query, buffer, 0); }, "Device::copyQuery(): query is not created\n" },
			{ "waitFence", [&] { return !device.waitFence(empty_fence); }, "Device::waitFence(): fence is not created\n" },
			{ "signalFence", [&] { return !device.signalFence(empty_fence); }, "Device::signalFence(): fence is not created\n" },
			{ "flip", [&] { return !device.flip(empty_fence); }, "Device::flip(): fence is not created\n" },
		};
		// All rows share one device, so a refused call must not leave anything behind that changes
		// the next row's result or adds to its log.
		for(const UncreatedCase &c : cases) {
			SCOPED_TRACE(c.name);
			bool failed = false;
			EXPECT_EQ(errorsOf([&] { failed = c.failed(); }), c.line);
			EXPECT_TRUE(failed);
		}
		// the objects that were refused were left alone: the created ones still work
		const uint8_t bytes[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
		// The bytes 1 to 16 differ from the zeros in data at every position, so the comparison can
		// succeed only if the read-back really filled the array.
		EXPECT_TRUE(device.setBuffer(buffer, bytes, 16));
		EXPECT_TRUE(device.getBuffer(buffer, data, 16));
		EXPECT_EQ(memcmp(data, bytes, 16), 0);
		finish();
	}

	// the recorders' binding block refuses a slot bound with an object that is not created
	TEST_P(HandleChecksTest, RecorderSlotsOfObjectsNotCreated) {
		NorvaneTest::TestObjectDevice recording;
		Pelk::Device &back = choose(recording);
		Device device = DeviceImpl::NR(&back);
		Buffer buffer = device.createBuffer(Buffer::FlagStorage, 256);
		Buffer uncreated = device.createBuffer();
		ASSERT_TRUE(buffer.isCreated() && (bool)uncreated && !uncreated.isCreated());
		Kernel kernel = device.createKernel();
		// One storage slot is declared, which is slot 0 used below, and the group size repeats
		// local_size_x = 64 from the source. Both are set before the shader and the kernel are
		// created.
		kernel.setStorages(1).setGroupSize(64);
		ASSERT_TRUE(kernel.createShaderGLSL(counting_src));
		ASSERT_TRUE(kernel.create());
		Compute compute = device.createCompute();
		ASSERT_TRUE((bool)compute);
		// The kernel is set first because its single declared storage is the slot that the
		// bindings below refer to.
		compute.setKernel(kernel);
		// the recorder's transfers refuse them as the device's immediate operations do
		Texture uncreated_texture = device.createTexture();
		Buffer empty_buffer;
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4, 4));
		uint8_t data[16] = {};
		// The inner expectation checks the result while errorsOf checks the log, so each of these
		// lines needs both a false return and exactly one message. The messages start with plain
		// "Compute::", unlike the prefixed one for the slot binding below.
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(compute.setBuffer(uncreated, data, 16)); }), "Compute::setBuffer(): buffer is not created\n");
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(compute.copyBuffer(buffer, empty_buffer, 16)); }), "Compute::copyBuffer(): buffer is not created\n");
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(compute.clearBuffer(uncreated)); }), "Compute::clearBuffer(): buffer is not created\n");
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(compute.setTexture(uncreated_texture, image)); }), "Compute::setTexture(): texture is not created\n");
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(compute.clearTexture(uncreated_texture, data)); }), "Compute::clearTexture(): texture is not created\n");
		// The platform prefix is put in front, so on Vulkan, whose prefix is "VK", the text is
		// "VKCompute::setStorageBuffer(): buffer is not created".
		const std::string line = std::string(back.getPlatformPrefix()) + "Compute::setStorageBuffer(): buffer is not created";
		// The same message as a regular expression for the death check; the parentheses are
		// escaped because they would otherwise form an empty group and match nothing in the text.
		const std::string pattern = std::string(back.getPlatformPrefix()) + "Compute::setStorageBuffer\\(\\): buffer is not created";
	#ifdef NDEBUG
		// With NDEBUG the binding logs one line and returns, so the text can be compared exactly,
		// newline included.
		EXPECT_EQ(errorsOf([&] { compute.setStorageBuffer(0, uncreated, 0, 0); }), line + "\n");
	#else
		// Without NDEBUG the same call is expected to end the process, so it is run as a death
		// check and matched by pattern instead of through the log capture.
		EXPECT_CHECK_DEATH(compute.setStorageBuffer(0, uncreated, 0, 0), pattern);
	#endif
		// Binding a created buffer to the same slot 0 after the refusal shows that the recorder
		// can still be used. The count written by the dispatch is not read back.
		compute.setStorageBuffer(0, buffer, 0, 0);
		compute.dispatch(64);
		// Assigning an empty handle drops the test's reference to the recorder before finish()
		// runs, rather than at the end of the scope.
		compute = Compute();
		finish();
	}

	INSTANTIATE_TEST_SUITE_P(Back, HandleChecksTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
