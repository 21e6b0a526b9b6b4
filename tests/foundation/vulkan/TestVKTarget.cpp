// Vulkan render targets on lavapipe: the load, store and layout rows seen in
// the pixels, the render area of mixed sizes, framebuffers rebuilt for new
// attachments, shared render passes, resolves into a chosen mipmap and layer,
// a pass continued in a secondary buffer, and a surface over application
// images with swap.
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <foundation/vulkan/PelkVKTarget.h>
#include <foundation/vulkan/PelkVKTexture.h>
#include <platform/vulkan/PelkVKSurface.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::VKTest;

	using VKTargetTest = VKTest;

	constexpr uint8_t Red[4] = { 255, 0, 0, 255 };
	constexpr uint8_t Green[4] = { 0, 255, 0, 255 };
	constexpr uint8_t Blue[4] = { 0, 0, 255, 255 };
	const Color GreenColor(0.0f, 1.0f, 0.0f, 1.0f);

	// an RGBA8 target texture of one colour in every level and layer
	void create_texture(VKContext *context, VKTexture &texture, uint32_t width, uint32_t height, uint32_t layers, const uint8_t *rgba, Texture::Flags flags = Texture::FlagNone) {
		ASSERT_TRUE(texture.create2D(FormatRGBAu8n, width, height, layers, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource | flags)));
		for(uint32_t m = 0; m < texture.getMipmaps(); m++) {
			for(uint32_t l = 0; l < layers; l++) ASSERT_TRUE(texture.clear(context, texture.getRegion(m), Slice(0, 1, l, 1, m, 1), rgba));
		}
	}

	// the texels of one level and layer that differ from the colour inside the
	// rectangle (x, y, w, h) and from outside it
	struct Count {
		uint32_t inside = 0;
		uint32_t outside = 0;
	};
	Count count_other(VKContext *context, VKTexture &texture, uint32_t layer, uint32_t mipmap, const uint8_t *inside, const uint8_t *outside, uint32_t w, uint32_t h) {
		Count ret;
		uint32_t width = texture.getWidth(mipmap), height = texture.getHeight(mipmap);
		Image image(Image::Type2D, FormatRGBAu8n, Size(width, height, 1));
		EXPECT_TRUE(texture.get(context, Slice(0, 1, layer, 1, mipmap, 1), image, Slice()));
		const uint8_t *data = image.getData();
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++, data += 4) {
				bool in = (x < w && y < h);
				if(memcmp(data, (in) ? inside : outside, 4) != 0) (in) ? ret.inside++ : ret.outside++;
			}
		}
		return ret;
	}

	TEST_F(VKTargetTest, OperationRows) {
		// the colour texture holds red, the clear colour is green
		struct Row {
			Target::Operation op;
			VkAttachmentLoadOp load;
			VkAttachmentStoreOp store;
			VkImageLayout depth_layout;
			const uint8_t *pixels;		// null: undefined contents
		};
		const Row rows[] = {
			{ Target::OpLoad, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, Red },
			{ Target::OpLoadStore, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, Red },
			{ Target::OpClearStore, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, Green },
			{ Target::OpClearDiscard, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, nullptr },
			{ (Target::Operation)(Target::BeginDiscard | Target::EndStore), VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, nullptr },
			// a resolve stores; no begin bit loads
			{ (Target::Operation)(Target::EndResolve | Target::EndDiscard), VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, Red },
		};
		for(const Row &row : rows) {
			SCOPED_TRACE(row.op);
			EXPECT_EQ(VKTarget::get_load_operation(row.op), row.load);
			EXPECT_EQ(VKTarget::get_store_operation(row.op), row.store);
			VKTexture color(0), depth(0);
			create_texture(context, color, 64, 64, 1, Red);
			ASSERT_TRUE(depth.create2D(FormatDf32, 64, 64, Texture::FlagTarget));
			VKTarget target(context);
			target.setColorTexture(&color, row.op);
			target.setDepthTexture(&depth, row.op);
			target.setClearColor(GreenColor);
			ASSERT_TRUE(target.begin());
			EXPECT_TRUE(target.isEnabled());
			EXPECT_EQ(depth.getTextureLayout(), row.depth_layout);
			EXPECT_EQ(color.getTextureLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
			EXPECT_EQ(target.getNumAttachments(), 1u);
			target.end();
			EXPECT_FALSE(target.isEnabled());
			if(row.pixels) {
				Count count = count_other(context, color, 0, 0, row.pixels, row.pixels, 64, 64);
				EXPECT_EQ(count.inside, 0u);
			}
			context->finish(true, true);
		}
	}

	TEST_F(VKTargetTest, RenderAreaIsTheSmallestAttachment) {
		VKTexture large(0), small(0);
		create_texture(context, large, 64, 64, 1, Red);
		create_texture(context, small, 32, 16, 1, Red);
		VKTarget target(context);
		target.setColorTexture(0, &large);
		target.setColorTexture(1, &small);
		target.setClearColor(GreenColor);
		ASSERT_TRUE(target.begin());
		EXPECT_EQ(target.getRenderWidth(), 32u);
		EXPECT_EQ(target.getRenderHeight(), 16u);
		EXPECT_EQ(target.getNumAttachments(), 2u);
		target.end();
		Count count = count_other(context, large, 0, 0, Green, Red, 32, 16);
		EXPECT_EQ(count.inside, 0u);
		EXPECT_EQ(count.outside, 0u);
		count = count_other(context, small, 0, 0, Green, Green, 32, 16);
		EXPECT_EQ(count.inside, 0u);
	}

	TEST_F(VKTargetTest, FramebufferFollowsTheAttachments) {
		VKTexture first(0), second(0);
		create_texture(context, first, 64, 64, 1, Red);
		create_texture(context, second, 64, 64, 1, Red);
		VKTarget target(context);
		target.setColorTexture(&first);
		target.setClearColor(GreenColor);
		ASSERT_TRUE(target.begin());
		target.end();
		VkFramebuffer framebuffer = target.getFramebuffer();
		// a clear colour is no attachment change
		target.setClearColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
		ASSERT_TRUE(target.begin());
		target.end();
		EXPECT_EQ(target.getFramebuffer(), framebuffer);
		// the new texture is drawn into, the old one keeps the last clear
		target.setColorTexture(&second);
		target.setClearColor(GreenColor);
		ASSERT_TRUE(target.begin());
		target.end();
		EXPECT_EQ(count_other(context, first, 0, 0, Blue, Blue, 64, 64).inside, 0u);
		EXPECT_EQ(count_other(context, second, 0, 0, Green, Green, 64, 64).inside, 0u);
		// a texture created again behind the target is seen at the next begin
		framebuffer = target.getFramebuffer();
		create_texture(context, second, 32, 32, 1, Red);
		ASSERT_TRUE(target.begin());
		EXPECT_NE(target.getFramebuffer(), framebuffer);
		EXPECT_EQ(target.getRenderWidth(), 32u);
		target.end();
		EXPECT_EQ(count_other(context, second, 0, 0, Green, Green, 32, 32).inside, 0u);
	}

	TEST_F(VKTargetTest, EqualTargetsShareOnePass) {
		ASSERT_EQ(VKTarget::getNumRenderPasses(0), 0u);
		VKTexture a(0), b(0);
		create_texture(context, a, 64, 64, 1, Red);
		create_texture(context, b, 32, 32, 1, Red);
		auto first = std::make_unique<VKTarget>(context);
		auto second = std::make_unique<VKTarget>(context);
		auto other = std::make_unique<VKTarget>(context);
		first->setColorTexture(&a);
		second->setColorTexture(&b);
		other->setColorTexture(&a, Target::OpLoadStore);
		for(VKTarget *target : { first.get(), second.get(), other.get() }) {
			ASSERT_TRUE(target->begin());
			target->end();
		}
		EXPECT_EQ(first->getRenderPass(), second->getRenderPass());
		EXPECT_NE(first->getRenderPass(), other->getRenderPass());
		EXPECT_EQ(VKTarget::getNumRenderPasses(0), 2u);
		EXPECT_EQ(VKTarget::getNumLiveTargets(0), 3u);
		context->finish(true, true);
		first.reset();
		other.reset();
		// passes live while the adapter has a target
		EXPECT_EQ(VKTarget::getNumRenderPasses(0), 2u);
		ASSERT_TRUE(second->begin());
		second->end();
		context->finish(true, true);
		second.reset();
		EXPECT_EQ(VKTarget::getNumRenderPasses(0), 0u);
	}

	// threads make and drop targets of three formats: the cache hands out one
	// pass per format and dies with the last target, whoever drops it
	TEST_F(VKTargetTest, ThreadsShareThePassCache) {
		VKTexture a(0), b(0), c(0);
		VKTexture *textures[3] = { &a, &b, &c };
		const Format formats[3] = { FormatRGBAu8n, FormatRGBAf16, FormatRGBAf32 };
		for(uint32_t i = 0; i < 3; i++) ASSERT_TRUE(textures[i]->create2D(formats[i], 16, Texture::FlagTarget));
		VkRenderPass passes[3] = {};
		{
			VKTarget holder(context);
			for(uint32_t i = 0; i < 3; i++) {
				holder.setColorTexture(textures[i]);
				passes[i] = holder.get_render_pass();
				ASSERT_NE(passes[i], VK_NULL_HANDLE);
			}
			std::vector<std::thread> threads;
			std::vector<uint32_t> mismatches(4, 0);
			for(uint32_t t = 0; t < 4; t++) {
				threads.emplace_back([&, t] {
					for(uint32_t i = 0; i < 200; i++) {
						VKTarget target(context);
						target.setColorTexture(textures[(i + t) % 3]);
						if(target.get_render_pass() != passes[(i + t) % 3]) mismatches[t]++;
					}
				});
			}
			for(std::thread &thread : threads) thread.join();
			for(uint32_t t = 0; t < 4; t++) EXPECT_EQ(mismatches[t], 0u) << t;
			EXPECT_EQ(VKTarget::getNumRenderPasses(0), 3u);
		}
		EXPECT_EQ(VKTarget::getNumRenderPasses(0), 0u);
		EXPECT_EQ(VKTarget::getNumLiveTargets(0), 0u);
		// without a holder the last target of each moment may clear the cache while others fill it
		std::vector<std::thread> threads;
		for(uint32_t t = 0; t < 4; t++) {
			threads.emplace_back([&, t] {
				for(uint32_t i = 0; i < 200; i++) {
					VKTarget target(context);
					target.setColorTexture(textures[(i + t) % 3]);
					EXPECT_NE(target.get_render_pass(), VK_NULL_HANDLE);
				}
			});
		}
		for(std::thread &thread : threads) thread.join();
		EXPECT_EQ(VKTarget::getNumRenderPasses(0), 0u);
		EXPECT_EQ(VKTarget::getNumLiveTargets(0), 0u);
	}

	TEST_F(VKTargetTest, ResolveIntoMipmapAndLayer) {
		if(NorvaneTestVK::runWithoutLeakCheck()) return;
		if(!VKTexture::check(0, FormatRGBAu8n, (Texture::Flags)(Texture::FlagTarget | Texture::FlagMultisample4))) GTEST_SKIP() << "no 4x targets";
		struct Case {
			Target::Operation op;
			bool resolved;
		};
		const Case cases[] = {
			{ (Target::Operation)(Target::OpClearStore | Target::EndResolve), true },
			{ Target::OpClearStore, false },
		};
		// a resolve source needs no Source flag of its own
		for(Texture::Flags source : { Texture::FlagSource, Texture::FlagNone }) for(const Case &c : cases) {
			SCOPED_TRACE(testing::Message() << c.op << " " << source);
			VKTexture samples(0), resolve(0);
			ASSERT_TRUE(samples.create2D(FormatRGBAu8n, 64, 64, (Texture::Flags)(Texture::FlagTarget | source | Texture::FlagMultisample4)));
			// three levels of two layers: 64, 32, 16
			create_texture(context, resolve, 64, 64, 2, Red, Texture::FlagMipmaps);
			ASSERT_GE(resolve.getMipmaps(), 3u);
			VKTarget target(context);
			target.setColorTexture(&samples, c.op);
			target.setColorResolve(&resolve, Slice(0, 1, 1, 1, 1, 1));
			target.setClearColor(GreenColor);
			EXPECT_EQ(target.getMultisample(), 4u);
			ASSERT_TRUE(target.begin());
			target.end();
			// the region is clipped to the level's 32 x 32
			const uint8_t *expected = (c.resolved) ? Green : Red;
			EXPECT_EQ(count_other(context, resolve, 1, 1, expected, expected, 32, 32).inside, 0u);
			EXPECT_EQ(count_other(context, resolve, 0, 1, Red, Red, 32, 32).inside, 0u);
			EXPECT_EQ(count_other(context, resolve, 1, 0, Red, Red, 64, 64).inside, 0u);
			EXPECT_EQ(count_other(context, resolve, 1, 2, Red, Red, 16, 16).inside, 0u);
			context->finish(true, true);
		}
	}

	TEST_F(VKTargetTest, SecondaryBufferContinuesThePass) {
		VKTexture texture(0);
		create_texture(context, texture, 64, 64, 1, Red);
		VKContext secondary(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
		ASSERT_TRUE(secondary.create(VK_COMMAND_BUFFER_LEVEL_SECONDARY, 2));
		VKTarget target(context);
		target.setColorTexture(&texture, Target::OpLoadStore);
		ASSERT_TRUE(target.begin(VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS, nullptr));
		ASSERT_TRUE(target.begin(&secondary, nullptr));
		// the secondary buffer clears the left half
		VkClearAttachment clear = {};
		clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		clear.clearValue.color = { { 0.0f, 1.0f, 0.0f, 1.0f } };
		VkClearRect rect = { { { 0, 0 }, { 32, 64 } }, 0, 1 };
		adapter->vkCmdClearAttachments(secondary.getCommand(), 1, &clear, 1, &rect);
		ASSERT_TRUE(context->execute(&secondary));
		target.end();
		Count count = count_other(context, texture, 0, 0, Green, Red, 32, 64);
		EXPECT_EQ(count.inside, 0u);
		EXPECT_EQ(count.outside, 0u);
	}

	TEST_F(VKTargetTest, SurfaceTargetDrawsIntoItsImages) {
		// an application's images behind a surface, with its own operations: the target makes the views, pass and framebuffer
		VKTexture color(0), depth(0);
		create_texture(context, color, 64, 32, 1, Red);
		ASSERT_TRUE(depth.create2D(FormatDf32, 64, 32, Texture::FlagTarget));
		color.setTextureLayout(context, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
		depth.setTextureLayout(context, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
		VKSurface surface;
		surface.setContext(adapter, context);
		surface.setSize(64, 32);
		surface.setColorFormat(FormatRGBAu8n);
		surface.setDepthFormat(FormatDf32);
		surface.setColorImage(color.getTexture());
		surface.setDepthImage(depth.getTexture());
		VKTarget target(&surface);
		EXPECT_TRUE(target.isFlipped());
		EXPECT_EQ(target.getNumTargets(), 1u);
		target.setClearColor(GreenColor);
		ASSERT_TRUE(target.begin());
		EXPECT_NE(target.getFramebuffer(), VK_NULL_HANDLE);
		EXPECT_NE(target.getRenderPass(), VK_NULL_HANDLE);
		EXPECT_EQ(target.getRenderWidth(), 64u);
		EXPECT_EQ(target.getRenderHeight(), 32u);
		target.end();

		// swap hands the pass and framebuffer to the surface and takes the surface's;
		// with its default operations the target then uses the surface's own objects
		VkRenderPass pass = target.getRenderPass();
		VkFramebuffer framebuffer = target.getFramebuffer();
		target.swap(&surface);
		EXPECT_EQ(surface.getRenderPass(), pass);
		EXPECT_EQ(surface.getFramebuffer(), framebuffer);
		EXPECT_EQ(target.getFramebuffer(), VK_NULL_HANDLE);
		target.setClearColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
		ASSERT_TRUE(target.begin());
		EXPECT_EQ(target.getFramebuffer(), framebuffer);
		target.end();
		EXPECT_EQ(count_other(context, color, 0, 0, Blue, Blue, 64, 32).inside, 0u);
		context->releaseFramebuffer(framebuffer);
		context->finish(true, true);
	}

} // namespace
