// The public Device over the test back end and, where the build has the
// lavapipe driver, once more over the Vulkan back end (validation layer on
// as in the Vulkan suites): construction by platform from a context, a
// surface or a window, owning handles of every created object, releases,
// tables that own what they stored, list conversions, the public
// recorders made by the device, and its shaders of every source (text,
// GLSL, SPIR-V, in memory or in a file) run by one of its kernels. Cases
// that read what the test back end recorded skip on Vulkan.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>
#include <core/NorvaneBlob.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneShader.h>
#include <platform/NorvaneSurface.h>
#include <platform/NorvaneWindow.h>

#include "../../source/platform/NorvaneBufferPelk.h"
#include "../../source/platform/NorvaneCommandPelk.h"
#include "../../source/platform/NorvaneComputePelk.h"
#include "../../source/platform/NorvaneDevicePelk.h"
#include "../../source/platform/NorvaneShaderPelk.h"
#include "../../source/platform/NorvaneSurfacePelk.h"
#include "../../source/platform/NorvaneTargetPelk.h"
#include "../../source/platform/NorvaneTexturePelk.h"
#include "../../source/platform/NorvaneTracingPelk.h"
#include "../../source/platform/NorvaneWindowPelk.h"

#include "TestDevice.h"

#if defined(NORVANE_TEST_VULKAN_DRIVER)
	#include "vulkan/VKTestContext.h"
#endif

namespace {

	using namespace Norvane;
	using PelkPlatform = Pelk::PlatformBase::Platform;
	using NorvaneTest::LogLines;
	// the X headers name a Window of their own at global scope
	using Window = Norvane::Window;

	/// The object device; keeps the instances of the last setTracing.
	class PublicTestDevice : public NorvaneTest::TestObjectDevice {
	public:
		using TestObjectDevice::TestObjectDevice;
		using Device::setTracing;

		// Replaces the base method, so it has to add its own name to calls. A null tracing is
		// still recorded, but the call returns false.
		bool setTracing(Pelk::Tracing *tracing, const Pelk::TracingType::Instance *src, uint32_t num) override {
			calls.emplace_back("setTracing");
			// Copies the entries, so they can be read after the caller's array is gone. Each call
			// replaces the previous list.
			instances.assign(src, src + num);
			return (tracing != nullptr);
		}
		// Holds what the device received after the public layer converted its instances.
		// ListsAndConversions reads it to see the pointers that the handles turned into.
		std::vector<Pelk::TracingType::Instance> instances;
	};

	/// A back-end window without an X window, created on request.
	class PublicTestWindow : public Pelk::Window {
	public:
		// The base is constructed before the member surface, so the address passed here points to
		// an object that does not exist yet; the base may store it but not use it. Window and
		// surface both get index 3, which later shows up in the index of a device made from the
		// window.
		PublicTestWindow(PelkPlatform platform, bool created) : Pelk::Window(3, &surface), surface(platform, 3), platform(platform), created(created) {}
		Platform getPlatform() const override { return platform; }
		// Fixed at construction. A false value drives the "window is not created" refusals of the
		// Device constructor and of createTarget().
		bool isCreated() const override { return created; }

	private:
		NorvaneTest::TestSurface surface;
		PelkPlatform platform;
		bool created;
	};

	// Builds a table of factories whose objects report platform P. As a template argument P needs
	// no capture in the lambdas. Each factory derives the index in its own way, so a test can tell
	// from getIndex() which path made a device.
	template <PelkPlatform P> Pelk::Backend public_backend() {
		Pelk::Backend ret;
		ret.offscreen = [](uint32_t index) -> Pelk::Offscreen* { return new NorvaneTest::TestOffscreen(P, index); };
		// A surface without a context gets index 7, a number no context here uses. A device made
		// from such a surface reports 7, while one made from a context's surface reports the
		// context's index.
		ret.surface = [](Pelk::Offscreen *context) -> Pelk::Surface* { return new NorvaneTest::TestSurface(P, (context) ? context->getIndex() : 7); };
		ret.context_device = [](Pelk::Offscreen *context) -> Pelk::Device* { return new PublicTestDevice(P, context->getIndex()); };
		ret.surface_device = [](Pelk::Surface *surface) -> Pelk::Device* { return new PublicTestDevice(P, surface->getIndex()); };
		// Adding 10 separates this path from surface_device: a test window has index 3, so its
		// device reports 13, where going through its surface would give 3.
		ret.window_device = [](Pelk::Window *window) -> Pelk::Device* { return new PublicTestDevice(P, window->getIndex() + 10); };
		return ret;
	}

	// back ends of Vulkan and CUDA with every factory
	struct PublicBackends {
		// Both entries fill every factory used here, so a refusal of a CUDA surface or window in
		// the tests cannot come from a missing factory. There is no OpenGL entry, which the "no
		// back end" case relies on.
		Pelk::BackendEntry vulkan { Pelk::PlatformBase::PlatformVK, public_backend<Pelk::PlatformBase::PlatformVK>() };
		Pelk::BackendEntry cuda { Pelk::PlatformBase::PlatformCU, public_backend<Pelk::PlatformBase::PlatformCU>() };
	};

	// The cast is unchecked. It holds only for a device built by public_backend(), so callers must
	// be on the test back end, by an onTest() check or an earlier skip.
	PublicTestDevice &recording(Device &device) { return *static_cast<PublicTestDevice*>(DeviceImpl::get(device)); }

	enum class Back { Test, Vulkan };

	/// The back end the public objects of PlatformVK reach: the test one
	/// installed in place of Vulkan, or the Vulkan one on lavapipe.
	class DevicePublicTest : public testing::TestWithParam<Back> {
	protected:
		// Prepares one of the two back ends. The test branch returns early and never touches the
		// Vulkan state, so there retained stays false and messenger stays null.
		void SetUp() override {
			if(GetParam() == Back::Test) {
				backends = std::make_unique<PublicBackends>();
				return;
			}
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			NorvaneTestVK::setEnvironment();
			if(NorvaneTestVK::getDriverFile().empty()) {
				// Skipping leaves SetUp at once, but GoogleTest still calls TearDown, which must
				// therefore cope with nothing having been retained.
				if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
				FAIL() << "no Vulkan driver file: " << NORVANE_TEST_VULKAN_DRIVER;
			}
			// Set before retain(), so TearDown gives the reference back even when the assertion on
			// open() leaves this function early.
			retained = true;
			// Opening is tied to the result of retain(), just as closing in TearDown is tied to
			// the result of release(); the two pairs have to stay balanced.
			if(Pelk::VK::retain()) {
				ASSERT_TRUE(Pelk::VK::open());
			}
			messenger = std::make_unique<NorvaneTestVK::Messenger>();
	#else
			GTEST_SKIP() << "no Vulkan driver in this build";
	#endif
		}
		void TearDown() override {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
			// Goes in the reverse order of SetUp: the messenger was made after the back end was
			// opened, so it is dropped before the back end can be closed.
			messenger.reset();
			if(retained && Pelk::VK::release()) Pelk::VK::close();
	#endif
		}

		// Guards whatever reads recorded calls or casts to a test back-end type; on Vulkan those
		// casts would point at objects of another class.
		bool onTest() const { return (GetParam() == Back::Test); }

		// Keeps the test entries alive for the whole test; null in a Vulkan run.
		std::unique_ptr<PublicBackends> backends;
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
		// As a member it is constructed before SetUp and destroyed after TearDown, so it spans the
		// opening and closing of the driver.
		NorvaneTest::DriverBlocks driver_blocks;
		std::unique_ptr<NorvaneTestVK::Messenger> messenger;
		// True once retain() has been called; without it a skipped SetUp would lead to a release()
		// with no matching retain().
		bool retained = false;
	#endif
	};

	// Forms the last part of the test name, as in Back/DevicePublicTest.Shaders/Vulkan.
	std::string back_name(const testing::TestParamInfo<Back> &info) { return (info.param == Back::Test) ? "Test" : "Vulkan"; }

	// Returns a value, so it cannot use ASSERT_TRUE, which needs a void function. When create()
	// fails the test goes on with an empty device, and callers that depend on it check the handle
	// themselves.
	Device created_device(Context &context) {
		EXPECT_TRUE(context.create());
		return Device(context);
	}

	// The length of an initializer_list is fixed at compile time, so the index pack supplies it:
	// each index is discarded and value is copied in its place. make_index_sequence<128> gives 128
	// handles to the same object. The list is valid only during the call.
	template <class Call, class Type, size_t... I> void with_list(Call &&call, const Type &value, std::index_sequence<I...>) {
		call(std::initializer_list<Type> { ((void)I, value)... });
	}

	// Builds a device from each kind of source and checks platform, index and log text. Each
	// source has its own index, so a device built through the wrong factory is noticed.
	TEST_P(DevicePublicTest, PlatformOfTheSource) {
		if(!onTest()) GTEST_SKIP() << "the sources are test back-end windows and surfaces, the test CUDA back end and adapter 2 (lavapipe has one adapter)";
		// PlatformUnknown as the expected platform marks a case that must give an empty device;
		// index is then not looked at. A null error there means that the constructor logs nothing
		// by itself.
		struct Case {
			const char *name;
			std::function<Device()> make;
			Platform platform;
			uint32_t index;
			const char *error;
		};
		Context vulkan(PlatformVK, 2);
		ASSERT_TRUE(vulkan.create());
		Context cuda(PlatformCU, 1);
		ASSERT_TRUE(cuda.create());
		Context uncreated(PlatformVK, 0);
		// Made without a context, so the test factory numbers it 7.
		Surface surface(PlatformVK);
		// the public Surface refuses CUDA: a back-end surface of it
		NorvaneTest::TestSurface cuda_object(Pelk::PlatformBase::PlatformCU, 1);
		Surface cuda_surface = SurfaceImpl::NR(&cuda_object);
		PublicTestWindow created_window(Pelk::PlatformBase::PlatformVK, true);
		PublicTestWindow hidden_window(Pelk::PlatformBase::PlatformVK, false);
		PublicTestWindow cuda_window(Pelk::PlatformBase::PlatformCU, true);
		// The cast puts the public value into the back-end enum, so the window reports a platform
		// that is no single back end.
		PublicTestWindow any_window((PelkPlatform)PlatformAny, true);
		PublicTestWindow gl_window(Pelk::PlatformBase::PlatformGL, true);
		Window window = WindowImpl::NR(&created_window);
		Window hidden = WindowImpl::NR(&hidden_window);
		Window cuda_windowed = WindowImpl::NR(&cuda_window);
		Window any = WindowImpl::NR(&any_window);
		Window gl = WindowImpl::NR(&gl_window);
		// The expected indices follow from the factories: 2 and 1 are those of the contexts, 7
		// belongs to a surface without a context, and 13 is window index 3 plus 10. The lambdas
		// capture by reference and run in the loop below, where the log of each construction is
		// collected separately.
		const Case cases[] = {
			{ "context", [&] { return Device(vulkan); }, PlatformVK, 2, nullptr },
			{ "cuda context", [&] { return Device(cuda); }, PlatformCU, 1, nullptr },
			{ "surface", [&] { return Device(surface); }, PlatformVK, 7, nullptr },
			{ "window", [&] { return Device(window); }, PlatformVK, 13, nullptr },
			{ "uncreated context", [&] { return Device(uncreated); }, PlatformUnknown, 0, "Device::constructor(): context is not created\n" },
			{ "uncreated window", [&] { return Device(hidden); }, PlatformUnknown, 0, "Device::constructor(): window is not created\n" },
			{ "cuda surface", [&] { return Device(cuda_surface); }, PlatformUnknown, 0, "Device::constructor(): unknown platform Cuda\n" },
			{ "cuda window", [&] { return Device(cuda_windowed); }, PlatformUnknown, 0, "Device::constructor(): unknown platform Cuda\n" },
			{ "any window", [&] { return Device(any); }, PlatformUnknown, 0, "Device::constructor(): unknown platform Any\n" },
			{ "no back end", [&] { return Device(gl); }, PlatformUnknown, 0, "Device::constructor(): unknown platform OpenGL\n" },
			{ "nothing", [&] { return Device(); }, PlatformUnknown, 0, nullptr },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			// Starts a new log for each case, since the text is compared as a whole.
			LogLines log;
			Device device = c.make();
			if(c.platform == PlatformUnknown) {
				EXPECT_FALSE((bool)device);
				// a default handle tries on first use
				if(!c.error) {
					// This get() is what triggers the attempt, and with it the "unknown platform
					// Unknown" line expected below; removing it would leave the log empty.
					EXPECT_EQ(DeviceImpl::get(device), nullptr);
				}
				// Comparing the whole text also shows that testing the handle as a bool added no
				// second line.
				EXPECT_EQ(log.text(), (c.error) ? c.error : "Device::constructor(): unknown platform Unknown\n");
				continue;
			}
			ASSERT_TRUE((bool)device);
			EXPECT_TRUE(device.isOwnerPtr());
			EXPECT_EQ(device.getPlatform(), c.platform);
			EXPECT_EQ(device.getIndex(), c.index);
			EXPECT_EQ(log.text(), "");
			Device copy = device;
			EXPECT_TRUE(copy == device);
			// The handle and its copy share one count, so two live handles give 2.
			EXPECT_EQ(copy.getCountPtr(), 2u);
		}
		Device empty;
		// Two lines are expected: the first use tries to construct a device and fails, then
		// getName() finds the handle still empty and returns an empty string.
		EXPECT_EQ(NorvaneTest::errorsOf([&] { EXPECT_EQ(empty.getName(), String()); }), "Device::constructor(): unknown platform Unknown\nDevice::getName(): handle is empty\n");
		EXPECT_STREQ(empty.getClassName(), "Device");
	}

	// Creates one object of each kind and checks that its handle owns it, then releases them
	// through the device and checks what remains of the handles.
	TEST_P(DevicePublicTest, OwningHandlesAndReleases) {
		Context context(PlatformVK, 0);
		Device device = created_device(context);
		ASSERT_TRUE((bool)device);
		// An adapter may lack these features, and the table creations below would then fail for
		// reasons this test is not about.
		if(!device.getFeatures().bufferTable || !device.getFeatures().textureTable) GTEST_SKIP() << "the adapter has no buffer or texture tables";

		Buffer buffer = device.createBuffer(Buffer::FlagStorage, 64);
		Texture texture = device.createTexture2D(FormatRGBAu8n, 32, 16);
		Sampler sampler = device.createSampler();
		Fence fence = device.createFence(Fence::FlagNone);
		Query query = device.createQuery(Query::TypeTime);
		BufferTable buffers = device.createBufferTable(4);
		TextureTable textures = device.createTextureTable(Texture::Type2D, 4);
		Kernel kernel = device.createKernel();
		Pipeline pipeline = device.createPipeline();
		Traversal traversal = device.createTraversal();
		Tracing tracing = device.createTracing();
		Target target = device.createTarget();
		Compute compute = device.createCompute();
		Command command = device.createCommand(target);
		// Gathers the 14 flags in one vector, so a failure prints them all and the position tells
		// which kind of object is not owned.
		const std::vector<bool> owned = {
			buffer.isOwnerPtr(), texture.isOwnerPtr(), sampler.isOwnerPtr(), fence.isOwnerPtr(), query.isOwnerPtr(), buffers.isOwnerPtr(), textures.isOwnerPtr(),
			kernel.isOwnerPtr(), pipeline.isOwnerPtr(), traversal.isOwnerPtr(), tracing.isOwnerPtr(), target.isOwnerPtr(), compute.isOwnerPtr(), command.isOwnerPtr(),
		};
		EXPECT_EQ(owned, std::vector<bool>(owned.size(), true));
		// The returned handle is the only counted one; the device keeps no second count on what it
		// creates.
		EXPECT_EQ(buffer.getCountPtr(), 1u);
		EXPECT_EQ(texture.getWidth(), 32u);

		// a refused create gives an empty handle
		LogLines log;
		Buffer refused = device.createBuffer((Buffer::Flags)(Buffer::FlagRead | Buffer::FlagWrite), 16);
		EXPECT_FALSE((bool)refused);
		// the Vulkan buffer adds a line of its own after the refusal
		ASSERT_FALSE(log.lines.empty());
		EXPECT_EQ((onTest()) ? log.text() : log.lines[0], "Buffer::create(): can't create buffer with Read Write flags\n");
		EXPECT_FALSE((bool)device.createDevice(1, 2));

		// a kernel made from another copies its declaration
		kernel.setGroupSize(64).setStorages(2);
		// Has to come before releaseKernel() below, as it reads the declaration of a kernel that
		// still exists.
		Kernel twin = device.createKernel(kernel);
		EXPECT_EQ(twin.getNumStorages(), 2u);
		EXPECT_EQ(twin.getGroupSizeX(), 64u);

		// releasing deletes now and empties the handle; shared handles stop reaching it
		Buffer shared = buffer;
		device.releaseBuffer(buffer);
		EXPECT_FALSE((bool)buffer);
		// The handle keeps its record although the object is gone, so isValidPtr() does not tell
		// whether there is an object; the conversion to bool does.
		EXPECT_TRUE(buffer.isValidPtr());
		EXPECT_FALSE((bool)shared);
		// The order of these releases is the order of the names compared at the end of the test.
		device.releaseTexture(texture);
		device.releaseSampler(sampler);
		device.releaseKernel(kernel);
		device.releasePipeline(pipeline);
		device.releaseTraversal(traversal);
		device.releaseTracing(tracing);
		device.releaseBufferTable(buffers);
		device.releaseTextureTable(textures);
		EXPECT_FALSE((bool)texture || (bool)kernel || (bool)buffers || (bool)textures);
		if(!onTest()) return;
		// Takes the last nine recorded calls, one for each release above. A further recorded
		// device call placed between the releases and this line would shift the range and break
		// the comparison.
		const std::vector<std::string> released(recording(device).calls.end() - 9, recording(device).calls.end());
		EXPECT_EQ(released, (std::vector<std::string> { "releaseBuffer", "releaseTexture", "releaseSampler", "releaseKernel", "releasePipeline", "releaseTraversal", "releaseTracing", "releaseBufferTable", "releaseTextureTable" }));
	}

	// Follows ownership through stores that succeed and stores that are refused: the last argument
	// true asks for the handover, but a handle gives up its object only when the call succeeds.
	TEST_P(DevicePublicTest, TablesOwnWhatTheyStored) {
		Context context(PlatformVK, 0);
		// Declared ahead of the tables, buffers and textures, so as a local it is destroyed after
		// them.
		Device device = created_device(context);
		ASSERT_TRUE((bool)device);
		if(!device.getFeatures().bufferTable || !device.getFeatures().textureTable) GTEST_SKIP() << "the adapter has no buffer or texture tables";
		BufferTable table = device.createBufferTable(2);
		// The back-end table shows what a slot holds and whether it is owned, without a public
		// handle that could keep the buffer alive.
		Pelk::BufferTable *object = BufferTableImpl::get(table);
		{
			Buffer buffer = device.createBuffer(Buffer::FlagStorage, 16);
			ASSERT_TRUE(device.setBufferTable(table, 0, buffer, true));
			// The handle no longer owns the buffer, so leaving this block does not delete it.
			EXPECT_FALSE(buffer.isOwnerPtr());
		}
		// the handle is gone, the table keeps the buffer
		ASSERT_NE(object->get(0), nullptr);
		EXPECT_EQ(object->get(0)->getSize(), 16u);
		EXPECT_TRUE(object->isOwner(0));

		// a refused store leaves the handle owning its object
		LogLines log;
		Buffer outside = device.createBuffer(Buffer::FlagStorage, 8);
		// The table has slots 0 and 1, so 5 is out of range.
		EXPECT_FALSE(device.setBufferTable(table, 5, outside, true));
		EXPECT_TRUE(outside.isOwnerPtr());
		Array<Buffer> two = { device.createBuffer(Buffer::FlagStorage, 8), device.createBuffer(Buffer::FlagStorage, 8) };
		// Two buffers starting at slot 1 would need slots 1 and 2, one more than the table has.
		// The list is refused as a whole: the first buffer would fit, yet both handles still own
		// theirs.
		EXPECT_FALSE(device.setBufferTable(table, 1, two, true));
		EXPECT_TRUE(two[0].isOwnerPtr() && two[1].isOwnerPtr());
		EXPECT_NE(log.text(), "");
		// the store deletes the buffer it replaces: on Vulkan at once, so not in
		// the frame that recorded it
		if(!onTest()) {
			EXPECT_TRUE(device.finish());
		}
		// Starting at slot 0 the same two buffers just fit. Slot 0 still holds the 16-byte buffer
		// from the block above, which is the one replaced.
		ASSERT_TRUE(device.setBufferTable(table, 0, two, true));
		EXPECT_FALSE(two[0].isOwnerPtr() || two[1].isOwnerPtr());

		// a table made from a list owns its elements only once it exists
		Array<Texture> textures = { device.createTexture2D(FormatRGBAu8n, 4), device.createTexture2D(FormatRGBAu8n, 4) };
		TextureTable made = device.createTextureTable(textures, true);
		ASSERT_TRUE((bool)made);
		EXPECT_FALSE(textures[0].isOwnerPtr() || textures[1].isOwnerPtr());
		Array<Texture> nulls = { Texture(), Texture() };
		// The refused stores above have left lines in this log, and the next check compares the
		// complete text.
		log.lines.clear();
		EXPECT_FALSE((bool)device.createTextureTable(nulls, true));
		EXPECT_EQ(log.text(), "Device::createTextureTable(): no texture in the list\n");
		Texture kept = device.createTexture2D(FormatRGBAu8n, 4);
		// Slot 9 lies past a table made from two textures, so the refusal must leave kept as the
		// owner.
		EXPECT_FALSE(device.setTextureTable(made, 9, kept, true));
		EXPECT_TRUE(kept.isOwnerPtr());
		if(!onTest()) {
			// Locals such as kept still own their objects and delete them when the test ends, so
			// the frame is finished first.
			EXPECT_TRUE(device.finish());
		}
		// the test main's leak check sees every object deleted once
	}

	// Checks how the public layer turns handles into back-end pointers: mixed texture lists, lists
	// up to their fixed size, tracing instances and constant handles.
	TEST_P(DevicePublicTest, ListsAndConversions) {
		Context context(PlatformVK, 0);
		Device device = created_device(context);
		Texture color0 = device.createTexture2D(FormatRGBAu8n, 16);
		Texture depth = device.createTexture2D(FormatDu24Su8, 16);
		Texture color1 = device.createTexture2D(FormatRGBAf16, 16);
		// The depth texture sits between the two colors on purpose. It is recognized by its format
		// and takes no color slot, so color1, the third entry of the list, becomes color texture
		// 1.
		Target target = device.createTarget({ color0, depth, color1 }, Target::OpLoadStore);
		ASSERT_TRUE((bool)target);
		const Pelk::Target *object = TargetImpl::get(target);
		EXPECT_EQ(object->getColorTexture(0), TextureImpl::get(color0));
		EXPECT_EQ(object->getColorTexture(1), TextureImpl::get(color1));
		EXPECT_EQ(object->getDepthTexture(), TextureImpl::get(depth));
		// Counts the colors only: three textures in the list, two targets.
		EXPECT_EQ(target.getNumTargets(), 2u);

		// a list of the fixed size passes, one more is a caller error
		Buffer buffer = device.createBuffer(Buffer::FlagStorage, 16);
		// 1024 handles are the most this list takes; the death check at the end of the test passes
		// 1025.
		with_list([&](auto list) { EXPECT_TRUE(device.flushBuffers(list)); }, buffer, std::make_index_sequence<1024>());

		// instances carry the structures of their handles; none or an empty one gives
		// null (read back from what the test back end kept)
		if(onTest()) {
			Tracing bottom = device.createTracing();
			Tracing empty;
			// Zeroed, so each entry only differs in the fields set below.
			Tracing::Instance instances[3] = {};
			instances[0].transform[11] = 5.0f;
			instances[0].mask = 0xff;
			instances[0].offset = 0x123456;
			// The instance stores the address of a handle, not the handle, so bottom and empty
			// must stay alive until setTracing() has returned.
			instances[0].tracing = &bottom;
			instances[1].tracing = nullptr;
			// A value of its own in the entry without a structure shows that such an entry is
			// converted and not dropped.
			instances[1].data = 0xabcdef;
			instances[2].tracing = &empty;
			Tracing top = device.createTracing();
			EXPECT_TRUE(device.setTracing(top, instances, 3));
			// A reference to the device's own list: the next setTracing() replaces its contents,
			// so these checks have to come before the call with 1500 instances.
			const std::vector<Pelk::TracingType::Instance> &converted = recording(device).instances;
			ASSERT_EQ(converted.size(), 3u);
			EXPECT_EQ(converted[0].tracing, TracingImpl::get(bottom));
			EXPECT_EQ(converted[0].transform[11], 5.0f);
			EXPECT_EQ(converted[0].mask, 0xffu);
			EXPECT_EQ(converted[0].offset, 0x123456u);
			EXPECT_EQ(converted[1].tracing, nullptr);
			EXPECT_EQ(converted[1].data, 0xabcdefu);
			EXPECT_EQ(converted[2].tracing, nullptr);
			// more than the stack holds
			std::vector<Tracing::Instance> many(1500, instances[0]);
			EXPECT_TRUE(device.setTracing(top, many.data(), (uint32_t)many.size()));
			EXPECT_EQ(recording(device).instances.size(), 1500u);
			// Checks the last entry, so a conversion that stopped at some smaller limit would be
			// noticed.
			EXPECT_EQ(recording(device).instances[1499].tracing, TracingImpl::get(bottom));
		}

		// the handles below outlive the frame: a Vulkan object deleted by its last
		// handle is destroyed at once, not after the frame that recorded it
		if(!onTest()) {
			EXPECT_TRUE(device.finish());
		}

		// a constant handle is refused by its record
		const Buffer constant = BufferImpl::NR(static_cast<const Pelk::Buffer*>(BufferImpl::get(buffer)));
		// Copying into a handle that is not const does not lift the restriction: the constant mark
		// is in the record both handles share, so the write below is still refused.
		Buffer writable = constant;
		// Named only inside the death check, so the attribute prevents a warning where that macro
		// drops its statement.
		[[maybe_unused]] uint32_t value = 1;
		EXPECT_CHECK_DEATH(device.setBuffer(writable, 0, &value, 4), "BufferImpl::get\\(\\): constant pointer");
		EXPECT_CHECK_DEATH(with_list([&](auto list) { device.flushBuffers(list); }, buffer, std::make_index_sequence<1025>()), "copyList\\(\\): invalid array size");
	}

	TEST_P(DevicePublicTest, TargetOfAWindow) {
		if(!onTest()) GTEST_SKIP() << "the windows are test back-end windows without an X window (VKDeviceWindowTest has the Vulkan window's)";
		Context context(PlatformVK, 0);
		Device device = created_device(context);
		// Both windows are declared before target, so they outlive the target that refers to the
		// surface of one of them.
		PublicTestWindow hidden_window(Pelk::PlatformBase::PlatformVK, false);
		PublicTestWindow shown_window(Pelk::PlatformBase::PlatformVK, true);
		Window hidden = WindowImpl::NR(&hidden_window);
		Window shown = WindowImpl::NR(&shown_window);
		LogLines log;
		EXPECT_FALSE((bool)device.createTarget(hidden));
		EXPECT_EQ(log.text(), "Device::createTarget(): window is not created\n");
		Target target = device.createTarget(shown);
		ASSERT_TRUE((bool)target);
		EXPECT_TRUE(target.isOwnerPtr());
		// The target must use the window's own surface, not a new one, hence the comparison of
		// addresses.
		EXPECT_EQ(TargetImpl::get(target)->getSurface(), shown_window.getSurface());
	}

	TEST_P(DevicePublicTest, SurfaceOfAContext) {
		// a device of an off-screen surface works on the context's device
		Context context(PlatformVK, 0);
		ASSERT_TRUE(context.create());
		Surface surface(context);
		ASSERT_TRUE((bool)surface);
		LogLines log;
		Device device(surface);
		ASSERT_TRUE((bool)device);
		EXPECT_EQ(device.getPlatform(), PlatformVK);
		// Index 0 is that of the context; on the test back end a surface that had lost its context
		// would give 7.
		EXPECT_EQ(device.getIndex(), 0u);
		Buffer buffer = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 64);
		ASSERT_TRUE((bool)buffer);
		std::vector<uint8_t> data(64), result(64);
		// Writes, flips and reads back three times, so the data written in one frame is read in
		// the next.
		for(uint32_t frame = 0; frame < 3; frame++) {
			// The frame number shifts each byte by one, so a result left from the frame before
			// differs everywhere. The largest value is 63 * 3 + 2 = 191, which fits a byte.
			for(size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 3 + frame);
			ASSERT_TRUE(device.setBuffer(buffer, 0, data.data(), data.size()));
			ASSERT_TRUE(device.flip());
			ASSERT_TRUE(device.getBuffer(buffer, 0, result.data(), result.size()));
			EXPECT_EQ(result, data) << frame;
		}
		// Released by hand so that anything logged by the release or by finish() is still caught
		// by the log check below.
		device.releaseBuffer(buffer);
		EXPECT_TRUE(device.finish());
		EXPECT_EQ(log.text(), "");
	}

	// Calls the public Compute and Command and compares the last line their test recorders kept,
	// then passes lists that are too long or do not match.
	TEST_P(DevicePublicTest, Recorders) {
		if(!onTest()) GTEST_SKIP() << "reads the lines the test back end's recorders keep, on a kernel never created (VKComputeTest and VKCommandTest cover the Vulkan recorders)";
		Context context(PlatformVK, 0);
		Device device = created_device(context);
		Kernel kernel = device.createKernel();
		kernel.setGroupSize(64).setStorages(1);
		Compute compute = device.createCompute();
		ASSERT_TRUE((bool)compute);
		EXPECT_STREQ(compute.getClassName(), "Compute");
		NorvaneTest::TestCompute &calls = *static_cast<NorvaneTest::TestCompute*>(ComputeImpl::get(compute));
		compute.setKernel(kernel);
		EXPECT_TRUE(compute.getKernel() == kernel);
		// getKernel() gives a second handle to the same kernel that does not own it, so dropping
		// it leaves the kernel alone.
		EXPECT_FALSE(compute.getKernel().isOwnerPtr());
		// 1000 invocations in groups of 64 are 15.6 groups, rounded up to 16; the other two
		// dimensions default to 1.
		compute.dispatch(1000);
		EXPECT_EQ(calls.last(), "dispatch 16 1 1");

		Buffer buffer = device.createBuffer(Buffer::FlagStorage, 48);
		compute.setStorageBuffer(0, buffer, 16, 0);
		EXPECT_EQ(calls.last(), "setStorageBuffer 0 16 0");
		// an empty handle unbinds
		Sampler none;
		compute.setSampler(0, none);
		EXPECT_EQ(calls.last(), "setSampler 0 null");
		EXPECT_TRUE(compute.clearBuffer(buffer));
		// Called with the buffer alone, the clear covers its full 48 bytes.
		EXPECT_EQ(calls.last(), "clearBuffer 0 0 null 48");

		// the public barrier lists hold NumBarriers
		with_list([&](auto list) { compute.barrier(list); }, buffer, std::make_index_sequence<128>());
		EXPECT_EQ(calls.last(), "barrier buffers 128");
		// The handles are empty, yet all 128 are passed on and counted.
		Array<Texture> textures(128);
		compute.barrier(textures);
		EXPECT_EQ(calls.last(), "barrier textures 128");
		// One more than the sampler list takes; used by the death check of setSamplers() below.
		Array<Sampler> samplers(17);

		// two lists of different lengths
		Array<Buffer> buffers = { buffer, buffer };
		Array<size_t> offsets = { 0, 16 };
		// Buffers and offsets are paired by position. The recorded line has the first slot 2, the
		// count 2 and the offsets 0 and 16.
		compute.setUniformBuffers(2, buffers, offsets);
		EXPECT_EQ(calls.last(), "setUniformBuffers 2 2 0 16");
		compute.setStorageBuffers(1, { buffer }, { 32 });
		EXPECT_EQ(calls.last(), "setStorageBuffers 1 1 32");
		// Shorter than buffers on purpose, for the checks of lists that do not match.
		Array<size_t> one = { 0 };

		Target target = device.createTarget();
		Command command = device.createCommand(target);
		ASSERT_TRUE((bool)command);
		NorvaneTest::TestCommand &draws = *static_cast<NorvaneTest::TestCommand*>(CommandImpl::get(command));
		command.setViewport(1, Viewport(2.0f, 3.0f, 640.0f, 480.0f));
		// The trailing 0 and 1 are the depth range, which the Viewport made from four values fills
		// in by default.
		EXPECT_EQ(draws.last(), "setViewport 1 2 3 640 480 0 1");
		command.setIndexBuffer(FormatRu32, buffer, 64);
		// The byte offset of the index buffer turns into a first index: 64 bytes at 4 bytes for
		// each 32-bit index give the 16 in the recorded line.
		command.drawElements(3);
		EXPECT_EQ(draws.last(), "drawElements 3 16 0");
		with_list([&](auto list) { command.setVertexBuffers(0, list); }, buffer, std::make_index_sequence<16>());
		// The offsets follow in the same line, so only its first 21 characters, up to the count,
		// are compared.
		EXPECT_EQ(draws.last().substr(0, 21), "setVertexBuffers 0 16");

		// the public rectangles keep the defaults of the implementation's
		EXPECT_EQ(Scissor().width, 32767);
		EXPECT_EQ(Viewport().zfar, 1.0f);

	#ifdef NDEBUG
		// builds without checks log the mismatch and bind the missing buffers from 0
		{
			LogLines log;
			Array<size_t> longer = { 8, 16, 24 };
			compute.setUniformBuffers(0, buffers, one);
			EXPECT_EQ(calls.last(), "setUniformBuffers 0 2 0 0");
			// Here there are more offsets than buffers: the count follows the two buffers and the
			// third offset, 24, is left out.
			command.setVertexBuffers(1, buffers, longer);
			EXPECT_EQ(draws.last(), "setVertexBuffers 1 2 8 16");
			compute.setStorageBuffers(0, { buffer, buffer }, { 4 });
			EXPECT_EQ(calls.last(), "setStorageBuffers 0 2 4 0");
			EXPECT_EQ(log.text(), "Compute::setUniformBuffers(): different array size\nCommand::setVertexBuffers(): different array size\nCompute::setStorageBuffers(): different list size\n");
		}
	#endif

		// caller errors: too long lists and lists of different lengths
		EXPECT_CHECK_DEATH(with_list([&](auto list) { compute.barrier(list); }, buffer, std::make_index_sequence<129>()), "copyList\\(\\): invalid array size");
		EXPECT_CHECK_DEATH(compute.setSamplers(0, samplers), "copyArray\\(\\): invalid array size");
		EXPECT_CHECK_DEATH(compute.setUniformBuffers(0, buffers, one), "Compute::setUniformBuffers\\(\\): different array size");
		EXPECT_CHECK_DEATH(compute.setStorageBuffers(0, { buffer }, { 0, 0 }), "Compute::setStorageBuffers\\(\\): different list size");
		EXPECT_CHECK_DEATH(with_list([&](auto list) { command.setVertexBuffers(0, list); }, buffer, std::make_index_sequence<17>()), "copyList\\(\\): invalid array size");
		EXPECT_CHECK_DEATH(command.setVertexBuffers(0, buffers, one), "Command::setVertexBuffers\\(\\): different array size");
		EXPECT_CHECK_DEATH(command.setUniformBuffers(0, { buffer }, { 0, 0 }), "Command::setUniformBuffers\\(\\): different list size");
		// a recorder handle is only filled by a device
		Compute unmade;
		EXPECT_FALSE((bool)unmade);
		// Unlike an empty Device, which first tries to construct itself, an empty recorder logs
		// just this one line.
		EXPECT_EQ(NorvaneTest::errorsOf([&] { unmade.dispatch(1); }), "Compute::dispatch(): handle is empty\n");
	}

	// a kernel whose group size and result need both macros
	const char *scaled_src =
		"layout(local_size_x = SIZE) in;\n"
		"layout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\n"
		"void main() { result[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x * SCALE + 1u; }\n";

	// Makes the same compute shader from every source the device accepts and, on Vulkan, runs it.
	// The text does not compile without SIZE and SCALE, so a Vulkan shader that exists has
	// received its macros.
	TEST_P(DevicePublicTest, Shaders) {
		Context context(PlatformVK, 0);
		Device device = created_device(context);
		ASSERT_TRUE((bool)device);
		TempDirectory::Directory files;
		// strlen() leaves out the terminating zero, so the file holds just the text.
		const std::string text_file = files.write("scaled.comp", std::vector<uint8_t>(scaled_src, scaled_src + strlen(scaled_src)));
		// the words of the library's compiler, in memory and in a file
		ShaderCompiler compiler;
		ASSERT_TRUE(compiler.createGLSL(Shader::TypeCompute, scaled_src, "SIZE=%u;SCALE=%u", 32u, 3u));
		Blob binary;
		ASSERT_TRUE(compiler.getBinary(binary, PlatformVK));
		// The array counts 32-bit words while the blob counts bytes, hence the division by 4 here
		// and the multiplication in the copy.
		Array<uint32_t> words((uint32_t)(binary.getSize() / 4));
		memcpy(words.get(), binary.getData(), words.size() * 4);
		const std::string words_file = files.write("scaled.spv", std::vector<uint8_t>(binary.getData(), binary.getData() + binary.getSize()));
		const String macros("SIZE=32;SCALE=3");

		struct Case {
			const char *name;
			std::function<Shader()> make;
			/// A text compiled with the macros, else words.
			const char *macros;
		};
		// The variants pass the macros as a format with arguments, as a ready String or, for
		// loadGLSL, through "%s"; each has to arrive as SIZE=32 and SCALE=3. The lambdas refer to
		// the files and words above, which must outlive the loop.
		const Case cases[] = {
			{ "create", [&] { return device.createShader(Shader::TypeCompute, scaled_src, "SIZE=%u;SCALE=%u", 32u, 3u); }, "SIZE=32;SCALE=3" },
			{ "create macros", [&] { return device.createShader(Shader::TypeCompute, scaled_src, macros); }, "SIZE=32;SCALE=3" },
			{ "createGLSL", [&] { return device.createShaderGLSL(Shader::TypeCompute, scaled_src, "SIZE=32;SCALE=%d", 3); }, "SIZE=32;SCALE=3" },
			{ "createGLSL macros", [&] { return device.createShaderGLSL(Shader::TypeCompute, scaled_src, macros); }, "SIZE=32;SCALE=3" },
			{ "load", [&] { return device.loadShader(Shader::TypeCompute, text_file.c_str(), "SIZE=32;SCALE=%u", 3u); }, "SIZE=32;SCALE=3" },
			{ "load macros", [&] { return device.loadShader(Shader::TypeCompute, text_file.c_str(), macros); }, "SIZE=32;SCALE=3" },
			{ "loadGLSL", [&] { return device.loadShaderGLSL(Shader::TypeCompute, text_file.c_str(), "%s", "SIZE=32;SCALE=3"); }, "SIZE=32;SCALE=3" },
			{ "loadGLSL macros", [&] { return device.loadShaderGLSL(Shader::TypeCompute, text_file.c_str(), macros); }, "SIZE=32;SCALE=3" },
			{ "createSPIRV", [&] { return device.createShaderSPIRV(Shader::TypeCompute, words); }, nullptr },
			{ "loadSPIRV", [&] { return device.loadShaderSPIRV(Shader::TypeCompute, words_file.c_str()); }, nullptr },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			LogLines log;
			Shader shader = c.make();
			ASSERT_TRUE((bool)shader);
			EXPECT_TRUE(shader.isOwnerPtr());
			EXPECT_TRUE(shader.isCreated());
			EXPECT_EQ(shader.getType(), Shader::TypeCompute);
			EXPECT_EQ(shader.getPlatform(), PlatformVK);
			// the macros reached the compile (the Vulkan list adds the platform's own)
			const std::string used = (onTest()) ? static_cast<NorvaneTest::TestShader*>(ShaderImpl::get(shader))->macros : std::string(shader.getMacros().get());
			if(c.macros) {
				EXPECT_NE(used.find("SCALE=3"), std::string::npos) << used;
				EXPECT_NE(used.find("SIZE=32"), std::string::npos) << used;
			} else {
				// The words were compiled beforehand, so no macro is left to report.
				EXPECT_EQ(used.find("SCALE"), std::string::npos) << used;
			}
			EXPECT_EQ(log.text(), "");
			// the device's kernel takes the shader over and runs it
			Kernel kernel = device.createKernel();
			kernel.setStorages(1, BindFlagFixed);
			kernel.setShader(shader, true);
			// The kernel now deletes the shader; a handle that still owned it would delete it a
			// second time.
			EXPECT_FALSE(shader.isOwnerPtr());
			ASSERT_TRUE(kernel.create());
			// The test back end stops here: the checks below need a kernel that really runs.
			if(onTest()) continue;
			// No group size was set on this kernel, so 32 comes from the shader and shows that
			// SIZE was applied.
			EXPECT_EQ(kernel.getGroupSizeX(), 32u);
			// 100 elements for a dispatch of 64 leave 36 that the shader must not touch.
			Buffer out = device.createBuffer(Buffer::FlagStorage | Buffer::FlagSource, 100 * 4);
			// The check below expects zeros past element 63, and those come from this clear.
			ASSERT_TRUE(device.clearBuffer(out));
			{
				Compute compute = device.createCompute();
				compute.setKernel(kernel);
				compute.setStorageBuffer(0, out, 0, 0);
				// 64 invocations in groups of 32 make two groups.
				compute.dispatch(64);
			}
			std::vector<uint32_t> result(100);
			// Read after the block has ended, when the recorder is gone and its dispatch has been
			// handed over.
			ASSERT_TRUE(device.getBuffer(out, result.data(), 100 * 4));
			// With SCALE=3 element 63 is 63 * 3 + 1 = 190 and element 64 is still 0.
			for(uint32_t i = 0; i < 100; i++) ASSERT_EQ(result[i], (i < 64) ? i * 3 + 1 : 0u) << i;
			EXPECT_EQ(log.text(), "");
			// The kernel and the buffer are deleted at the end of this pass, so the frame that
			// used them has to be over.
			EXPECT_TRUE(device.finish());
		}

		// a shader to build later, of the device's back end
		Shader later = device.createShader();
		ASSERT_TRUE((bool)later);
		EXPECT_FALSE(later.isCreated());
		EXPECT_EQ(later.getPlatform(), PlatformVK);
		// Builds the shader in place through the handle; it stays alive to the end and is part of
		// the count taken next.
		EXPECT_TRUE(later.createGLSL(Shader::TypeCompute, scaled_src, "SIZE=8;SCALE=1"));

		// what does not compile or load gives an empty handle and deletes the shader
		const int32_t live = NorvaneTest::TestShader::live;
		const Case refused[] = {
			{ "bad text", [&] { return device.createShaderGLSL(Shader::TypeCompute, "bad"); }, nullptr },
			{ "no file", [&] { return device.loadShader(Shader::TypeCompute, files.path("none.comp").c_str()); }, nullptr },
			{ "no words", [&] { return device.createShaderSPIRV(Shader::TypeCompute, Array<uint32_t>()); }, nullptr },
			{ "no word file", [&] { return device.loadShaderSPIRV(Shader::TypeCompute, files.path("none.spv").c_str()); }, nullptr },
		};
		for(const Case &c : refused) {
			SCOPED_TRACE(c.name);
			LogLines log;
			Shader shader = c.make();
			EXPECT_FALSE((bool)shader);
			EXPECT_EQ(NorvaneTest::TestShader::live, live);
			// On the test back end a message is required only for the missing text file. The case
			// is picked by its name, so renaming it in the table would silently turn this check
			// off.
			if(!onTest() || strcmp(c.name, "no file") == 0) {
				EXPECT_NE(log.text(), "");
			}
		}

		// the stages the back end runs
		if(onTest()) {
			// The test device answers false, so the recorded call is what shows that the question
			// reached it.
			EXPECT_FALSE(device.hasShader(Shader::TypeCompute));
			EXPECT_EQ(recording(device).calls.back(), "hasShader");
			return;
		}
		for(Shader::Type type : { Shader::TypeVertex, Shader::TypeFragment, Shader::TypeCompute }) EXPECT_TRUE(device.hasShader(type)) << Shader::getTypeName(type);
		EXPECT_FALSE(device.hasShader(Shader::TypeUnknown));
		// Whether ray tracing stages run depends on the adapter, so the two answers are compared
		// with each other and not with a fixed value.
		EXPECT_EQ(device.hasShader(Shader::TypeRayGen), device.hasShader(Shader::TypeClosest));
	}

	// Runs every test above once for each back end; a test that needs the other one skips itself.
	INSTANTIATE_TEST_SUITE_P(Back, DevicePublicTest, testing::Values(Back::Test, Back::Vulkan), back_name);

} // namespace
