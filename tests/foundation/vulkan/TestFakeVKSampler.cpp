// Samplers on the scripted driver, which records the last create info: the
// entries of the state tables, the anisotropy rule, border colours, the LOD
// range, the reduction record, the failure of the create and the releases.
#include <memory>

#include <foundation/vulkan/PelkVKSampler.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// Sets one piece of sampler state at a time, creates the sampler and compares the create info
	// that reached the driver with the expected Vulkan values. Tests first call open(), which
	// shapes device 0 and opens the adapter, then go through create() to get at the driver's
	// record. The later tests look at objects instead of state: what is left after a refused or
	// failed create, and when a released sampler is really destroyed, at once or after the context
	// has gone round its frames.
	class FakeVKSampler : public NorvaneTest::FakeVK {
		protected:
			// device 0 with the anisotropy limit and the min/max filter extension
			bool open(bool anisotropy = true, bool minmax = true, float limit = 16.0f) {
				// Tests open more than once with different device properties, so an earlier
				// session is closed before the device is changed and opened again.
				if(VK::isOpened()) VK::close();
				FakeICD::Device &device = driver.device(0);
				device.properties.limits.maxSamplerAnisotropy = limit;
				device.features.samplerAnisotropy = anisotropy ? VK_TRUE : VK_FALSE;
				// The min/max extension is appended with its leading space, which keeps the list
				// separated; without it only the driver properties name remains.
				snprintf(device.extensions, sizeof(device.extensions), "VK_KHR_driver_properties%s", minmax ? " VK_EXT_sampler_filter_minmax" : "");
				return (openAdapter() != nullptr);
			}

			// the record of a sampler made from the one given
			const VkSamplerCreateInfo &create(VKSampler &sampler) {
				// The reference returned below points into the driver's record, not at a copy, so
				// it has to be read before the next sampler is created. A failed create is
				// reported but does not stop the test, and the record then is not that of this
				// sampler.
				EXPECT_TRUE(sampler.create());
				return driver.record().sampler;
			}
	};

	TEST_F(FakeVKSampler, Tables) {
		ASSERT_TRUE(open());
		struct FilterCase {
			Sampler::Filter filter;
			VkFilter vk_filter;
			VkSamplerMipmapMode mipmap;
			bool lod_range;
		};
		// Point and bipoint, like linear and bilinear, expect the same filter and mipmap mode, so
		// only the LOD range tells them apart.
		const FilterCase filters[] = {
			{ Sampler::FilterPoint, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, false },
			{ Sampler::FilterLinear, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, false },
			{ Sampler::FilterBipoint, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, true },
			{ Sampler::FilterBilinear, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST, true },
			{ Sampler::FilterTrilinear, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR, true },
		};
		for(const FilterCase &c : filters) {
			VKSampler sampler(0);
			sampler.setFilter(c.filter);
			sampler.setLod(1.5f, 6.0f, -0.25f);
			const VkSamplerCreateInfo &info = create(sampler);
			EXPECT_EQ(info.minFilter, c.vk_filter) << c.filter;
			EXPECT_EQ(info.magFilter, c.vk_filter) << c.filter;
			EXPECT_EQ(info.mipmapMode, c.mipmap) << c.filter;
			// point and linear filters sample the base level whatever the range
			EXPECT_EQ(info.minLod, c.lod_range ? 1.5f : 0.0f) << c.filter;
			EXPECT_EQ(info.maxLod, c.lod_range ? 6.0f : 0.0f) << c.filter;
			// The bias is passed on for all five filters, even the two whose range collapses to 0.
			EXPECT_EQ(info.mipLodBias, -0.25f) << c.filter;
			EXPECT_FALSE(info.unnormalizedCoordinates);
		}

		// S, T and R are U, V and W
		const VkSamplerAddressMode wraps[] = {
			VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT,
			VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
		};
		for(uint32_t wrap = 0; wrap < Sampler::NumWrapModes; wrap++) {
			VKSampler sampler(0);
			// The three axes get different modes, so a swapped axis shows up. With wrap 3 the
			// modes are 3, 0 and 1, and the expected table entries are picked by the same sums.
			sampler.setWrapMode((Sampler::WrapMode)wrap, (Sampler::WrapMode)((wrap + 1) % 4), (Sampler::WrapMode)((wrap + 2) % 4));
			const VkSamplerCreateInfo &info = create(sampler);
			EXPECT_EQ(info.addressModeU, wraps[wrap]) << wrap;
			EXPECT_EQ(info.addressModeV, wraps[(wrap + 1) % 4]) << wrap;
			EXPECT_EQ(info.addressModeW, wraps[(wrap + 2) % 4]) << wrap;
		}

		const VkCompareOp compares[] = {
			VK_COMPARE_OP_NEVER, VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER,
			VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL,
		};
		// The enum value indexes the table directly, so the table has to keep the order of the
		// enum and hold an entry for each function.
		for(uint32_t compare = 0; compare < Sampler::NumCompareFunctions; compare++) {
			VKSampler sampler(0);
			sampler.setCompareFunc((Sampler::CompareFunc)compare);
			const VkSamplerCreateInfo &info = create(sampler);
			EXPECT_EQ(info.compareEnable, compare != Sampler::CompareFuncNone) << compare;
			EXPECT_EQ(info.compareOp, compares[compare]) << compare;
		}

		const VkSamplerReductionMode reductions[] = {
			VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE, VK_SAMPLER_REDUCTION_MODE_MIN, VK_SAMPLER_REDUCTION_MODE_MAX,
		};
		for(uint32_t reduction = 0; reduction < Sampler::NumReductionModes; reduction++) {
			VKSampler sampler(0);
			sampler.setReductionMode((Sampler::ReductionMode)reduction);
			create(sampler);
			// The reduction record is expected for the weighted average too, not just for min and
			// max, as long as the extension is there.
			EXPECT_TRUE(driver.record().sampler_reduction) << reduction;
			EXPECT_EQ(driver.record().sampler_reduction_mode, reductions[reduction]) << reduction;
		}

		struct BorderCase {
			Color color;
			VkBorderColor border;
		};
		// Just three colours have a Vulkan counterpart, and the match includes alpha: white with
		// alpha 0 is not opaque white. Whatever matches none of them, such as red or half grey,
		// falls back to transparent black.
		const BorderCase borders[] = {
			{ Color(0.0f, 0.0f, 0.0f, 0.0f), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
			{ Color(0.0f, 0.0f, 0.0f, 1.0f), VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK },
			{ Color(1.0f, 1.0f, 1.0f, 1.0f), VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE },
			{ Color(1.0f, 0.0f, 0.0f, 1.0f), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
			{ Color(1.0f, 1.0f, 1.0f, 0.0f), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
			{ Color(0.5f, 0.5f, 0.5f, 1.0f), VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK },
		};
		for(const BorderCase &c : borders) {
			VKSampler sampler(0);
			sampler.setBorderColor(c.color);
			EXPECT_EQ(create(sampler).borderColor, c.border) << c.color.r << " " << c.color.g << " " << c.color.b << " " << c.color.a;
		}
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKSampler, Anisotropy) {
		struct Case {
			bool feature;
			float limit;
			Sampler::Filter filter;
			uint32_t anisotropy;
			bool enabled;
			float maximum;
		};
		// The maximum is the requested value capped by the device limit: 8 under a limit of 16
		// stays 8, under a limit of 4 it becomes 4. A request of 1, a point or bipoint filter, or
		// a missing feature turns anisotropy off, and the maximum is then 1.
		const Case cases[] = {
			{ true, 16.0f, Sampler::FilterTrilinear, 8, true, 8.0f },
			{ true, 4.0f, Sampler::FilterTrilinear, 8, true, 4.0f },
			{ true, 16.0f, Sampler::FilterBilinear, 16, true, 16.0f },
			{ true, 16.0f, Sampler::FilterLinear, 2, true, 2.0f },
			{ true, 16.0f, Sampler::FilterTrilinear, 1, false, 1.0f },
			{ true, 16.0f, Sampler::FilterPoint, 8, false, 1.0f },
			{ true, 16.0f, Sampler::FilterBipoint, 8, false, 1.0f },
			{ false, 16.0f, Sampler::FilterTrilinear, 8, false, 1.0f },
		};
		for(const Case &c : cases) {
			ASSERT_TRUE(open(c.feature, true, c.limit));
			VKSampler sampler(0);
			sampler.setFilter(c.filter);
			sampler.setAnisotropy(c.anisotropy);
			const VkSamplerCreateInfo &info = create(sampler);
			EXPECT_EQ(info.anisotropyEnable != VK_FALSE, c.enabled) << c.filter << " " << c.anisotropy << " " << c.feature;
			EXPECT_EQ(info.maxAnisotropy, c.maximum) << c.filter << " " << c.anisotropy << " " << c.feature;
			sampler.clear();
		}
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	// without the extension the reduction mode is ignored, and with it a compare sampler averages
	TEST_F(FakeVKSampler, ReductionRecord) {
		ASSERT_TRUE(open(true, false));
		VKSampler sampler(0);
		sampler.setReductionMode(Sampler::ReductionModeMax);
		sampler.setCompareFunc(Sampler::CompareFuncLess);
		// The log spans both halves of the test. It is still empty after the first create, so the
		// line found at the end comes from the second.
		LogLines log(Log::Warning);
		create(sampler);
		EXPECT_FALSE(driver.record().sampler_reduction);
		EXPECT_EQ(log.text(), "");
		// This sampler outlives the next open(), which closes the session its handle belongs to,
		// so the handle is released first. The max reduction and the compare function survive
		// clear(), and the second create is refused because of them.
		sampler.clear();

		ASSERT_TRUE(open(true, true));
		uint32_t calls = driver.calls("vkCreateSampler");
		EXPECT_FALSE(sampler.create());
		EXPECT_FALSE(sampler.isCreated());
		// An unchanged call count shows the refusal comes before the driver is asked.
		EXPECT_EQ(driver.calls("vkCreateSampler"), calls);
		EXPECT_EQ(log.text(), "VKSampler::create(): can't create compare sampler with min or max reduction\n");
	}

	TEST_F(FakeVKSampler, FailureAndRelease) {
		ASSERT_TRUE(open());
		VKSampler sampler(0);
		// Fails a single call, so the creates further down succeed on the same sampler object.
		driver.fail("vkCreateSampler", 1, VK_ERROR_OUT_OF_HOST_MEMORY);
		{
			LogLines log;
			EXPECT_FALSE(sampler.create());
			EXPECT_EQ(log.text(), "VK::error(): out of host memory\nVKSampler::create(): can't create sampler\n");
		}
		EXPECT_FALSE(sampler.isCreated());
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 0u);

		// a create replaces the sampler; clear destroys it at once
		ASSERT_TRUE(sampler.create());
		// The second create has to release the first handle, or two samplers would be live below.
		ASSERT_TRUE(sampler.create());
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 1u);
		sampler.clear();
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 0u);

		// the context's release destroys it when the ring comes back to the frame
		VKContext context(VK::getAdapter(0), VK::getAdapter(0)->getGraphicsFamily(), VK::getAdapter(0)->getGraphicsIndex());
		ASSERT_TRUE(context.create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2));
		ASSERT_TRUE(sampler.create());
		// The wrapper gives up its handle at once, but the driver's object stays alive because
		// frames in flight may still use it.
		sampler.clear(&context);
		EXPECT_FALSE(sampler.isCreated());
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 1u);
		// With two frames in the ring, the first flip moves to the other frame and destroys
		// nothing; the second returns to the frame that holds the release, and the sampler goes.
		ASSERT_TRUE(context.flip(true, false));
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 1u);
		ASSERT_TRUE(context.flip(true, false));
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 0u);
		// the destructor clears
		{
			VKSampler scoped(0);
			ASSERT_TRUE(scoped.create());
		}
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SAMPLER).live(), 0u);
	}

} // namespace
