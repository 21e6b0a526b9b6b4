// Texture targets on the scripted driver, which records each render pass
// begin and counts objects: clear values only when something clears, a begin
// whose render pass or framebuffer fails and records nothing, the cache's
// passes released with the adapter's last target (destroyed with its frame),
// and the refusals of bad targets.
#include <memory>
#include <vector>

#include <foundation/vulkan/PelkVKTarget.h>
#include <foundation/vulkan/PelkVKTexture.h>

#include <NorvaneTest.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// Begins and ends render passes on targets built from small textures, then reads from the
	// driver what was recorded, which calls were made and which objects are alive. The fixture
	// owns the context, the textures and the targets; texture() and target() add to its lists and
	// hand out plain pointers that tests use without freeing. Targets record into the shared
	// context, and what they release waits there for the frame to finish, so their lifetimes are
	// tied to it.
	class FakeVKTarget : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				// Targets go first because they refer to the textures and the context, and the
				// context goes last because releases may still be handed to it.
				targets.clear();
				textures.clear();
				context.reset();
				FakeVK::TearDown();
			}

			bool open() {
				adapter = openAdapter();
				if(adapter == nullptr) return false;
				context = std::make_unique<VKContext>(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				return context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2);
			}

			VKTexture *texture(Format format, uint32_t width, uint32_t height) {
				textures.push_back(std::make_unique<VKTexture>(0));
				// A failed create is only reported, since the fatal ASSERT macros cannot be used
				// in a function that returns a value.
				EXPECT_TRUE(textures.back()->create2D(format, width, height, Texture::FlagTarget));
				// The list holds owning pointers, so the texture stays where it is when the list
				// grows and the pointer remains valid until TearDown().
				return textures.back().get();
			}

			VKTarget *target() {
				targets.push_back(std::make_unique<VKTarget>(context.get()));
				return targets.back().get();
			}

			VKAdapter *adapter = nullptr;
			std::unique_ptr<VKContext> context;
			std::vector<std::unique_ptr<VKTexture>> textures;
			std::vector<std::unique_ptr<VKTarget>> targets;
	};

	using FakeVKTargetDeathTest = FakeVKTarget;

	TEST_F(FakeVKTarget, ClearValuesOnlyWhenSomethingClears) {
		ASSERT_TRUE(open());
		struct Case {
			Target::Operation color;
			Target::Operation depth;	// OpNone: no depth texture
			uint32_t clear_values;
		};
		// Clear values are indexed by attachment, so the count is that of the attachments as soon
		// as one of them clears. A loaded colour with a cleared depth gives 2, not 1, and two
		// loaded attachments give 0.
		const Case cases[] = {
			{ Target::OpClearStore, Target::OpNone, 1 },
			{ Target::OpLoadStore, Target::OpNone, 0 },
			{ Target::OpLoadStore, Target::OpClearStore, 2 },
			{ Target::OpClearDiscard, Target::OpLoad, 2 },
			{ Target::OpLoad, Target::OpLoadStore, 0 },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << c.color << " " << c.depth);
			VKTarget *t = target();
			t->setColorTexture(texture(FormatRGBAu8n, 64, 48), c.color);
			// The depth texture is narrower but taller than the colour one: 64x48 with 40x64
			// leaves an area of 40x48, so the width and height must be taken from different
			// attachments.
			if(c.depth != Target::OpNone) t->setDepthTexture(texture(FormatDf32, 40, 64), c.depth);
			ASSERT_TRUE(t->begin());
			t->end();
			EXPECT_EQ(driver.record().clear_value_count, c.clear_values);
			// the render area is the smallest attachment
			EXPECT_EQ(driver.record().render_area.extent.width, (c.depth != Target::OpNone) ? 40u : 64u);
			EXPECT_EQ(driver.record().render_area.extent.height, 48u);
		}
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

	TEST_F(FakeVKTarget, FailedBeginRecordsNothing) {
		ASSERT_TRUE(open());
		struct Case {
			const char *function;
			const char *error;
		};
		const Case cases[] = {
			{ "vkCreateRenderPass", "VK::error(): out of host memory\nVKTarget::get_render_pass(): can't create render pass\n" },
			{ "vkCreateFramebuffer", "VK::error(): out of host memory\nVKTarget::begin(): can't create framebuffer\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.function);
			VKTarget *t = target();
			VKTexture *color = texture(FormatRGBAu8n, 64, 64);
			t->setColorTexture(color);
			// Layout and call counts are noted before the failure, to be compared after it and
			// again after the retry.
			VkImageLayout layout = color->getTextureLayout();
			uint32_t barriers = driver.calls("vkCmdPipelineBarrier");
			uint32_t begins = driver.calls("vkCmdBeginRenderPass");
			// Only the next call fails, which lets the same target begin successfully further
			// down.
			driver.fail(c.function, 1, VK_ERROR_OUT_OF_HOST_MEMORY);
			{
				LogLines log;
				EXPECT_FALSE(t->begin());
				EXPECT_EQ(log.text(), c.error);
			}
			EXPECT_FALSE(t->isEnabled());
			EXPECT_EQ(driver.calls("vkCmdBeginRenderPass"), begins);
			EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers);
			// the texture's tracked layout still is the image's
			EXPECT_EQ(color->getTextureLayout(), layout);
			// the failure is not kept
			ASSERT_TRUE(t->begin());
			t->end();
			EXPECT_EQ(driver.calls("vkCmdBeginRenderPass"), begins + 1);
			EXPECT_EQ(driver.calls("vkCmdPipelineBarrier"), barriers + 1);
			EXPECT_EQ(color->getTextureLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			// Still 1 in the second round: the first target is alive in the fixture's list, and
			// the new one, with the same format and operations, reuses its cached pass. That is
			// also why only the framebuffer needs creating there.
			EXPECT_EQ(VKTarget::getNumRenderPasses(0), 1u);
		}
	}

	TEST_F(FakeVKTarget, LastTargetDestroysThePasses) {
		ASSERT_TRUE(open());
		VKTexture *color = texture(FormatRGBAu8n, 64, 64);
		VKTexture *depth = texture(FormatDf32, 64, 64);
		for(uint32_t i = 0; i < 2; i++) {
			VKTarget *t = target();
			t->setColorTexture(color);
			t->setDepthTexture(depth);
			ASSERT_TRUE(t->begin());
			t->end();
		}
		// Two targets with equal attachments share one pass from the cache, so a single pass is
		// alive for both.
		EXPECT_EQ(targets[0]->getRenderPass(), targets[1]->getRenderPass());
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 1u);
		// The pass outlives the first target because another target of the adapter remains.
		targets[0].reset();
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 1u);
		targets[1].reset();
		// the passes of the last target, like the framebuffers, go to the
		// deferred release (the frame begins them) and die with the frame
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 1u);
		context->finish(true, true);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_RENDER_PASS).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_FRAMEBUFFER).live(), 0u);
	}

	// Debug builds die on a bad target and other builds log and refuse, so each has its own
	// branch. A death check runs its statement in a child process, and the objects in the test
	// itself stay as they were.
	TEST_F(FakeVKTargetDeathTest, BadTargets) {
		ASSERT_TRUE(open());
		VKTarget *empty = target();
		VKTarget *t = target();
		VKTexture *color = texture(FormatRGBAu8n, 64, 64);
		t->setColorTexture(color);
#if PELK_DEBUG
		EXPECT_CHECK_DEATH(empty->begin(), "VKTarget::begin\\(\\): empty target");
		EXPECT_CHECK_DEATH(t->setColorTexture(8, color), "Target::setColorTexture\\(\\): invalid target index");
		// This begin runs in the test's own process, to give the next check an enabled target, and
		// needs the end() after it.
		ASSERT_TRUE(t->begin());
		EXPECT_CHECK_DEATH(t->begin(), "VKTarget::begin\\(\\): is already enabled");
		t->end();
#else
		// release builds refuse with one line and record nothing
		LogLines log;
		EXPECT_FALSE(empty->begin());
		EXPECT_FALSE(empty->isEnabled());
		EXPECT_EQ(log.text(), "VKTarget::begin(): empty target\n");
		// The log accumulates, so it is emptied before each step to compare one line at a time.
		log.lines.clear();
		t->setColorTexture(8, color);
		EXPECT_EQ(log.text(), "Target::setColorTexture(): invalid target index\n");
		// The refused index leaves the colour texture set earlier as the only target.
		EXPECT_EQ(t->getNumTargets(), 1u);
		log.lines.clear();
		ASSERT_TRUE(t->begin());
		EXPECT_FALSE(t->begin());
		EXPECT_EQ(log.text(), "VKTarget::begin(): is already enabled\n");
		// A refused second begin does not close the pass already open, so one end() still matches
		// the single begin counted below.
		EXPECT_TRUE(t->isEnabled());
		t->end();
		EXPECT_EQ(driver.calls("vkCmdBeginRenderPass"), 1u);
		EXPECT_EQ(driver.calls("vkCmdEndRenderPass"), 1u);
#endif
	}

} // namespace
