// The loader's instance-level pointers against volk's, loaded for the same
// instance in the same process.
#include "VKTestContext.h"
#include "VKVolk.h"

namespace {

	using NorvaneTestVK::VKTest;

	struct VolkName {
		const char *name;
		void *pointer;
	};

	using VolkTest = VKTest;

	TEST_F(VolkTest, InstancePointersEqualVolks) {
		ASSERT_TRUE(norvaneVolkLoad(Pelk::VK::getInstance()));
#define PELK_VK_INSTANCE(NAME, REQUIRED) { #NAME, reinterpret_cast<void*>(Pelk::NAME) },
		const VolkName names[] = {
#include <PelkVKInstance.inc>
		};
#undef PELK_VK_INSTANCE
		uint32_t compared = 0;
		for(const VolkName &name : names) {
			if(!norvaneVolkKnows(name.name)) continue;
			EXPECT_EQ(name.pointer, norvaneVolkFunction(name.name)) << name.name;
			compared++;
		}
		// all but the one volk's headers lack
		EXPECT_EQ(compared, 211u);
	}

} // namespace
