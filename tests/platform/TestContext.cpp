// Public contexts and surfaces: the back-end object chosen by platform on
// construction, the refusals with their lines, and the surface's settings.
#include <gtest/gtest.h>

#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneSurface.h>

#include "../../source/platform/NorvaneContextPelk.h"
#include "../../source/platform/NorvaneDevicePelk.h"
#include "../../source/platform/NorvaneSurfacePelk.h"

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using namespace Norvane;
	using Pelk::PlatformBase;

	// Only Vulkan is given factories by this test, so the platforms refused below are refused for
	// want of a back end. The log is read at several points without being cleared, so later
	// expectations count on the lines gathered so far.
	TEST(Context, Platforms) {
		NorvaneTest::TestBackend vulkan(PlatformBase::PlatformVK);
		NorvaneTest::ErrorLines log;
		Context any(PlatformAny, 0);
		ASSERT_TRUE((bool)any);
		// The context reports the platform it was resolved to, not the PlatformAny it was asked
		// for.
		EXPECT_EQ(any.getPlatform(), PlatformVK);
		EXPECT_STREQ(any.getPlatformName(), "Vulkan");
		EXPECT_EQ(Context(PlatformVK, 3).getIndex(), 3u);
		EXPECT_TRUE(log.lines.empty());

		// built, not created: the interface opens on create
		EXPECT_FALSE(any.isCreated());
		// TestOffscreen answers flush() and finish() with its created flag, so the same object
		// refuses here and succeeds once create() has run.
		EXPECT_FALSE(any.flush());
		EXPECT_TRUE(any.create());
		EXPECT_TRUE(any.isCreated());
		EXPECT_TRUE(any.finish());

		// PlatformUnknown is refused without a line, unlike a named platform that has no back end.
		Context unknown(PlatformUnknown, 0);
		EXPECT_FALSE((bool)unknown);
		EXPECT_TRUE(log.lines.empty());

		Context d3d12(PlatformD3D12, 0);
		EXPECT_FALSE((bool)d3d12);
		// The two checks differ: a refused context converts to false while isValidPtr() still
		// holds.
		EXPECT_TRUE(d3d12.isValidPtr());
		// a platform without a registered back end is unknown too
		Context cuda(PlatformCU, 0);
		EXPECT_FALSE((bool)cuda);
		EXPECT_EQ(log.lines, (std::vector<std::string> {
			"Context::constructor(): unknown platform Direct3D12\n",
			"Context::constructor(): unknown platform Cuda\n",
		}));
		// a failed build tries again on the next access
		EXPECT_FALSE((bool)ContextImpl::get(d3d12));
		// Two lines came from the constructions and one from the retry, 2 + 1 = 3. If the refusal
		// were remembered, the count would stay at 2.
		EXPECT_EQ(log.lines.size(), 3u);
	}

	TEST(Context, BackendRemoved) {
		NorvaneTest::TestBackend vulkan(PlatformBase::PlatformVK);
		{
			// an empty entry over it: the platform is unknown while it lives
			Pelk::BackendEntry none(PlatformBase::PlatformVK, Pelk::Backend());
			NorvaneTest::ErrorLines log;
			EXPECT_FALSE((bool)Context(PlatformVK, 0));
			EXPECT_EQ(log.lines, std::vector<std::string> { "Context::constructor(): unknown platform Vulkan\n" });
		}
		// the entry in place before is back
		EXPECT_TRUE((bool)Context(PlatformVK, 0));
	}

	TEST(Context, SurfacePlatforms) {
		NorvaneTest::TestBackend vulkan(PlatformBase::PlatformVK);
		// Cuda is registered with a surface factory too, so its refusal below comes from the
		// surface class and not from an empty back end.
		NorvaneTest::TestBackend cuda(PlatformBase::PlatformCU);
		NorvaneTest::ErrorLines log;
		Surface surface(PlatformVK);
		ASSERT_TRUE((bool)surface);
		EXPECT_EQ(surface.getPlatform(), PlatformVK);
		// With no context, the test factory receives null and uses Maxu32 as the index.
		EXPECT_EQ(surface.getIndex(), Maxu32);

		// a surface is never resolved to Vulkan, and Cuda has none
		EXPECT_FALSE((bool)Surface(PlatformAny));
		EXPECT_FALSE((bool)Surface(PlatformCU));
		EXPECT_FALSE((bool)Surface(PlatformUnknown));
		EXPECT_EQ(log.lines, (std::vector<std::string> {
			"Surface::constructor(): unknown platform Any\n",
			"Surface::constructor(): unknown platform Cuda\n",
			"Surface::constructor(): unknown platform Unknown\n",
		}));
		// Cleared so that the next comparison sees only the refusal for the context.
		log.lines.clear();

		Context context(PlatformVK, 2);
		Surface early(context);
		EXPECT_FALSE((bool)early);
		EXPECT_EQ(log.lines, std::vector<std::string> { "Surface::constructor(): context is not created\n" });
		ASSERT_TRUE(context.create());
		// A new surface is constructed after create(). Its index 2 travels from the context
		// through the factory into TestSurface.
		Surface made(context);
		ASSERT_TRUE((bool)made);
		EXPECT_EQ(made.getPlatform(), PlatformVK);
		EXPECT_EQ(made.getIndex(), 2u);
		// the copy keeps the context it was made for
		Surface copy = made;
		EXPECT_EQ(SurfaceImpl::Record::extras(copy).context, ContextImpl::get(context));
	}

	TEST(Context, SurfaceSettings) {
		NorvaneTest::TestBackend vulkan(PlatformBase::PlatformVK);
		// Defaults are read before anything is set: no size, one sample and one layer. The has
		// methods are false at a count of one and true above it.
		Surface surface(PlatformVK);
		EXPECT_EQ(surface.getWidth(), 0u);
		EXPECT_EQ(surface.getMultisample(), 1u);
		EXPECT_FALSE(surface.hasMultisample());
		EXPECT_EQ(surface.getColorLayer(), 0u);
		EXPECT_EQ(surface.getColorLayers(), 1u);
		EXPECT_EQ(surface.getDepthLayers(), 1u);
		EXPECT_FALSE(surface.hasColorLayers());
		EXPECT_FALSE(surface.hasDepthLayers());
		EXPECT_EQ(surface.getColorFormat(), FormatUnknown);
		EXPECT_EQ(surface.getDepthFormat(), FormatUnknown);

		surface.setSize(640, 480);
		surface.setMultisample(4);
		// The first argument is the base layer and the second the number of layers, so colour
		// starts at layer 2 and spans 3.
		surface.setColorLayer(2, 3);
		surface.setDepthLayer(1, 2);
		surface.setColorFormat(FormatRGBAu8n);
		surface.setDepthFormat(FormatDu24Su8);
		EXPECT_EQ(surface.getWidth(), 640u);
		EXPECT_EQ(surface.getHeight(), 480u);
		EXPECT_EQ(surface.getMultisample(), 4u);
		EXPECT_TRUE(surface.hasMultisample());
		EXPECT_EQ(surface.getColorLayer(), 2u);
		EXPECT_EQ(surface.getColorLayers(), 3u);
		EXPECT_TRUE(surface.hasColorLayers());
		EXPECT_EQ(surface.getDepthLayer(), 1u);
		EXPECT_TRUE(surface.hasDepthLayers());
		EXPECT_EQ(surface.getColorFormat(), FormatRGBAu8n);
		EXPECT_EQ(surface.getDepthFormat(), FormatDu24Su8);
		// 8-bit storage
		surface.setMultisample(257);
		// 257 is 256 + 1, and only the low byte is kept, which leaves 1.
		EXPECT_EQ(surface.getMultisample(), 1u);

		// The cast to a const pointer makes a wrapper marked constant around the same surface, so
		// the width set above is still seen through it.
		const Surface constant = SurfaceImpl::NR(static_cast<const Pelk::Surface*>(SurfaceImpl::get(surface)));
		EXPECT_EQ(constant.getWidth(), 640u);
		Surface writable = constant;
		// Copying into a non-const Surface drops the language's const but not the wrapper's own
		// mark, so the write is caught at run time. The parentheses are escaped because the
		// expected message is a regular expression.
		EXPECT_CHECK_DEATH(writable.setSize(1, 1), "SurfaceImpl::ref\\(\\): constant pointer");
	}

	TEST(Context, Device) {
		NorvaneTest::TestBackend vulkan(PlatformBase::PlatformVK);
		NorvaneTest::ErrorLines log;
		Context context(PlatformVK, 1);
		Device early(context);
		EXPECT_FALSE((bool)early);
		EXPECT_EQ(log.lines, std::vector<std::string> { "Device::constructor(): context is not created\n" });
		ASSERT_TRUE(context.create());
		Device device(context);
		ASSERT_TRUE((bool)device);
		EXPECT_EQ(device.getPlatform(), PlatformVK);
		EXPECT_EQ(device.getIndex(), 1u);
		EXPECT_STREQ(device.getName().get(), "Test Device");

		// the implementation's record, the same on every call
		const Device::Features &features = device.getFeatures();
		// The public and the implementation's Features are separate types, hence the comparison
		// through void pointers. Both name one address, so the fields read below are right only
		// while the two layouts match.
		EXPECT_EQ((const void*)&features, (const void*)&DeviceImpl::ref(device).getFeatures());
		EXPECT_EQ(&device.getFeatures(), &features);
		EXPECT_TRUE(features.initialized);
		EXPECT_EQ(features.uniformAlignment, 256u);
		EXPECT_EQ(features.videoMemory, 1ull << 32);

		Surface surface(PlatformVK);
		EXPECT_EQ(Device(surface).getPlatform(), PlatformVK);
		// The line from the early device is still in the log and would spoil the exact comparison
		// below.
		log.lines.clear();
		Device empty;
		// A default device has the platform Unknown. Its construction and this access together
		// leave exactly one line, whereas a Context of PlatformUnknown leaves none.
		EXPECT_EQ(DeviceImpl::get(empty), nullptr);
		EXPECT_EQ(log.lines, std::vector<std::string> { "Device::constructor(): unknown platform Unknown\n" });
	}

} // namespace
