// Platform names, prefixes and look-ups in both layers, and the checked cast
// of a back end.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <platform/NorvanePlatform.h>
#include <platform/PelkPlatform.h>

#include <NorvaneTest.h>

#include "TestDevice.h"

namespace {

	using Pelk::PlatformBase;

	// The look-up ignores case but must match the whole display name: "VULKAN" is found, while
	// "vk" and "Vulkan " with a trailing space give PlatformUnknown, as does the empty string.
	TEST(Platform, FindName) {
		struct Case {
			const char *name;
			PlatformBase::Platform platform;
		};
		const Case cases[] = {
			{ "vulkan", PlatformBase::PlatformVK }, { "VULKAN", PlatformBase::PlatformVK }, { "Vulkan", PlatformBase::PlatformVK },
			{ "opengles", PlatformBase::PlatformGLES }, { "OpenGL", PlatformBase::PlatformGL }, { "cuda", PlatformBase::PlatformCU },
			{ "direct3d12", PlatformBase::PlatformD3D12 }, { "HIP", PlatformBase::PlatformHIP }, { "unknown", PlatformBase::PlatformUnknown },
			// prefixes and the public "Any" are not display names
			{ "vk", PlatformBase::PlatformUnknown }, { "gl", PlatformBase::PlatformUnknown }, { "Any", PlatformBase::PlatformUnknown },
			{ "", PlatformBase::PlatformUnknown }, { "Vulkan ", PlatformBase::PlatformUnknown },
		};
		for(const Case &c : cases) {
			// The implementation layer has no "Any", so that row expects PlatformUnknown here.
			EXPECT_EQ(PlatformBase::findPlatformName(c.name), c.platform) << c.name;
			// the public layer agrees on every implementation name
			if(strcasecmp(c.name, "any") != 0) {
				// The two layers have separate enum types, so the values are compared as integers.
				// "Any" is skipped because the layers differ on it by design: the public one
				// returns PlatformAny.
				EXPECT_EQ((uint32_t)Norvane::findPlatformName(c.name), (uint32_t)c.platform) << c.name;
			}
		}
		EXPECT_EQ(Norvane::findPlatformName("Any"), Norvane::PlatformAny);
		EXPECT_EQ(Norvane::findPlatformName("ANY"), Norvane::PlatformAny);
		// a name longer than the inline room of the search
		EXPECT_EQ(PlatformBase::findPlatformName(std::string(100, 'x').c_str()), PlatformBase::PlatformUnknown);
	}

	TEST(Platform, NamesAndAvailability) {
		// The tables below are indexed by these values. The public enum has one entry more than
		// the implementation's, PlatformAny at 11, so names holds 12 strings and prefixes 11.
		static_assert(PlatformBase::NumPlatforms == 11 && Norvane::PlatformAny == 11 && Norvane::NumPlatforms == 12);
		const char *names[] = { "Unknown", "Quorin", "Direct3D12", "Direct3D11", "Metal", "Vulkan", "OpenGL", "OpenGLES", "WebGPU", "Cuda", "Hip", "Any" };
		const char *prefixes[] = { "", "QN", "D3D12", "D3D11", "MTL", "VK", "GL", "GLES", "WG", "CU", "HIP" };
		for(uint32_t i = 0; i < Norvane::NumPlatforms; i++) {
			Norvane::Platform platform = (Norvane::Platform)i;
			EXPECT_STREQ(Norvane::getPlatformName(platform), names[i]);
			// The expected set is written out by hand and has to change together with the back
			// ends that the tests are built with.
			bool available = (platform == Norvane::PlatformVK || platform == Norvane::PlatformGL || platform == Norvane::PlatformGLES || platform == Norvane::PlatformCU);
			EXPECT_EQ(Norvane::isPlatformAvailable(platform), available) << names[i];
			// At i = 11, PlatformAny, only the public checks apply. Leaving here keeps
			// prefixes[11] from being read past its end and avoids a cast to a platform value that
			// the implementation does not have.
			if(i == PlatformBase::NumPlatforms) break;
			NorvaneTest::TestOffscreen object((PlatformBase::Platform)i, 0);
			EXPECT_STREQ(object.getPlatformName(), names[i]);
			EXPECT_STREQ(object.getPlatformPrefix(), prefixes[i]);
			EXPECT_STREQ(PlatformBase::getPlatformName((PlatformBase::Platform)i), names[i]);
			EXPECT_EQ(PlatformBase::isPlatformAvailable((PlatformBase::Platform)i), available);
		}
		// A non-zero index shows that the constructor's second argument is really kept.
		NorvaneTest::TestOffscreen cuda(PlatformBase::PlatformCU, 3);
		EXPECT_TRUE(cuda.isPlatformCU());
		EXPECT_FALSE(cuda.isPlatformVK());
		EXPECT_EQ(cuda.getIndex(), 3u);
	}

	TEST(Platform, Cast) {
		NorvaneTest::TestDevice device(PlatformBase::PlatformVK);
		NorvaneTest::TestOffscreen vulkan(PlatformBase::PlatformVK, 0);
		NorvaneTest::TestOffscreen cuda(PlatformBase::PlatformCU, 0);
		// The argument is first turned into a base pointer, so the cast has to go back down to the
		// derived type and give the same address.
		EXPECT_EQ(device.cast<NorvaneTest::TestOffscreen*>(static_cast<Pelk::Offscreen*>(&vulkan)), &vulkan);
		EXPECT_EQ(device.cast<NorvaneTest::TestOffscreen*>(static_cast<Pelk::Offscreen*>(nullptr)), nullptr);
		// The object belongs to Cuda and the device to Vulkan, so the cast stops the process
		// instead of returning a pointer of the wrong platform. A null pointer, as above, passes
		// through as null.
		EXPECT_CHECK_DEATH(device.cast<NorvaneTest::TestOffscreen*>(static_cast<Pelk::Offscreen*>(&cuda)), "Platform::cast\\(\\): invalid platform");
	}

} // namespace
