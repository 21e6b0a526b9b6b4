// Samplers on lavapipe: every filter, wrap, compare and reduction combination
// makes a sampler under the validation layer (sanitizer build and the
// backports pass), but compares with a min or max reduction.
#include <foundation/vulkan/PelkVKSampler.h>

#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"

namespace {

	using namespace Pelk;

	class VKSamplerTest : public NorvaneTestVK::VKTest {};

	TEST_F(VKSamplerTest, EveryCombination) {
		uint32_t created = 0;
		for(uint32_t filter = 0; filter < Sampler::NumFilters; filter++) {
			for(uint32_t wrap = 0; wrap < Sampler::NumWrapModes; wrap++) {
				for(uint32_t compare = 0; compare < Sampler::NumCompareFunctions; compare++) {
					for(uint32_t reduction = 0; reduction < Sampler::NumReductionModes; reduction++) {
						VKSampler sampler(0);
						sampler.setFilter((Sampler::Filter)filter);
						sampler.setWrapMode((Sampler::WrapMode)wrap);
						sampler.setCompareFunc((Sampler::CompareFunc)compare);
						sampler.setReductionMode((Sampler::ReductionMode)reduction);
						sampler.setAnisotropy(4);
						sampler.setLod(0.0f, 8.0f, 0.5f);
						sampler.setBorderColor(1.0f, 1.0f, 1.0f, 1.0f);
						// compared samples reduce by their average only
						bool refused = (compare != Sampler::CompareFuncNone && reduction != Sampler::ReductionModeAverage);
						NorvaneTest::LogLines log;
						EXPECT_EQ(sampler.create(), !refused) << filter << " " << wrap << " " << compare << " " << reduction;
						EXPECT_EQ(sampler.isCreated(), !refused);
						EXPECT_EQ(log.text(), refused ? "VKSampler::create(): can't create compare sampler with min or max reduction\n" : "");
						created += sampler.isCreated();
					}
				}
			}
		}
		// per filter and wrap: no compare with three reductions, six compares with the average
		EXPECT_EQ(created, 5u * 4u * (3u + 6u));
	}

} // namespace
