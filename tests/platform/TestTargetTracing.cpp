// Render targets (attachments, change hook, derived formats and sizes) and
// ray-tracing structures (pairing of descriptions, creation refusals, build
// and copy ranges).
#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestDevice.h"

namespace {

	using NorvaneTest::ErrorLines;
	using NorvaneTest::TestBuffer;
	using NorvaneTest::TestTarget;
	using NorvaneTest::TestTexture;
	using NorvaneTest::TestTracing;
	using Pelk::Buffer;
	using Pelk::Slice;
	using Pelk::Target;
	using Pelk::Texture;
	using Pelk::Tracing;

	// Slots can be asked about before anything is attached. An empty target counts as
	// single-sampled with 1 sample, not 0, and clears depth to 1.
	TEST(Target, NewTarget) {
		TestTarget target;
		EXPECT_EQ(target.getNumTargets(), 0u);
		EXPECT_EQ(target.getClearColor(7).a, 0.0f);
		EXPECT_EQ(target.getClearDepth(), 1.0f);
		EXPECT_EQ(target.getColorOp(3), Target::OpNone);
		EXPECT_EQ(target.getWidth(), 0u);
		EXPECT_EQ(target.getMipmaps(), 0u);
		EXPECT_EQ(target.getMultisample(), 1u);
		EXPECT_FALSE(target.hasMultisample());
		EXPECT_EQ(target.getColorFormat(5), Pelk::FormatUnknown);
	}

	TEST(Target, Attachments) {
		// Only t0 is created. The setters take t1 and t2 as they are, so attaching doesn't require
		// a created texture.
		TestTexture t0, t1, t2;
		ASSERT_TRUE(t0.create2D(Pelk::FormatRGBAu8n, 16));
		TestTarget target;
		target.setColorTexture(0, &t0, Target::OpClearStore, Slice());
		target.setColorTexture(2, &t2, Target::OpLoadStore, Slice());
		// The count covers the unbroken run of slots from 0. Slot 2 is set but slot 1 is empty, so
		// the answer is 1, and filling slot 1 makes it 3 at once.
		EXPECT_EQ(target.getNumTargets(), 1u);
		target.setColorTexture(1, &t1, Target::OpLoad, Slice());
		EXPECT_EQ(target.getNumTargets(), 3u);
		// The hook ran once for each of the three calls, including the one for slot 2 that left
		// the count alone.
		EXPECT_EQ(target.changes, 3u);

		// the same attachment again changes nothing; another layer does
		target.setColorTexture(1, &t1, Target::OpLoad, Slice());
		EXPECT_EQ(target.changes, 3u);
		target.setColorTexture(1, &t1, Target::OpLoad, Slice(0, 1, 1, 1, 0, 1));
		EXPECT_EQ(target.changes, 4u);
		// A resolve attachment follows the same rule: two equal calls raise the counter once, from
		// 4 to 5.
		target.setColorResolve(1, &t2, Slice());
		target.setColorResolve(1, &t2, Slice());
		EXPECT_EQ(target.changes, 5u);

		// The depth value equals the default of 1.0, so it is the stencil value 7 that makes this
		// a change.
		target.setClearDepth(1.0f, 7);
		EXPECT_EQ(target.getClearStencil(), 7u);
		EXPECT_EQ(target.changes, 6u);
		target.setClearDepth(1.0f, 7);
		// Setting a clear color doesn't run the change hook, even with a new value, so the counter
		// stays at 6. Without an index the color goes to the other slots too, which slot 6 shows
		// below.
		target.setClearColor(0.5f, 0.5f, 0.5f, 1.0f);
		EXPECT_EQ(target.changes, 6u);
		EXPECT_EQ(target.getClearColor(6).r, 0.5f);

		// Slots run from 0 to 7, so 8 is the first index refused.
		EXPECT_CHECK_DEATH(target.setClearColor(8, Pelk::Color(1.0f)), "Target::setClearColor\\(\\): invalid target index");
		EXPECT_CHECK_DEATH(target.setColorTexture(8, &t0), "Target::setColorTexture\\(\\): invalid target index");
		// Between begin() and end() the attachments and clear values are locked, and a setter
		// called there is a fatal error, not a logged refusal.
		ASSERT_TRUE(target.begin(nullptr));
		EXPECT_CHECK_DEATH(target.setDepthTexture(&t0), "Target::setDepthTexture\\(\\): target is enabled");
		EXPECT_CHECK_DEATH(target.setClearDepth(0.0f), "Target::setClearDepth\\(\\): target is enabled");
		target.end(nullptr);
	}

	TEST(Target, DerivedValues) {
		TestTexture color, depth, samples;
		ASSERT_TRUE(color.create2D(Pelk::FormatRGBAu8n, 1024, (Texture::Flags)Texture::FlagMipmaps));
		ASSERT_TRUE(depth.create2D(Pelk::FormatDf32, 512, 256));
		ASSERT_TRUE(samples.create2D(Pelk::FormatRGBAf16, 512, 512, Texture::FlagMultisample4));
		TestTarget target;
		// Level 1 of the 1024x1024 texture is 512x512 and the depth texture is 512x256. The target
		// takes the smaller value of each dimension, giving 512x256.
		target.setColorTexture(0, &color, Target::OpClearStore, Slice(Pelk::Mipmap(1)));
		target.setDepthTexture(&depth, Target::OpClearStore, Slice());
		EXPECT_EQ(target.getWidth(), 512u);
		EXPECT_EQ(target.getHeight(), 256u);
		EXPECT_EQ(target.getDepth(), 1u);
		// The color texture has a full chain, but its slice selects a single level, and that is
		// what the target reports.
		EXPECT_EQ(target.getMipmaps(), 1u);
		EXPECT_EQ(target.getColorFormat(0), Pelk::FormatRGBAu8n);
		EXPECT_EQ(target.getDepthFormat(), Pelk::FormatDf32);

		// Replaces the attachment in slot 0. The depth texture is still single-sampled, so the 4
		// reported next comes from the new color texture.
		target.setColorTexture(0, &samples, Target::OpClearStore, Slice());
		EXPECT_EQ(target.getMultisample(), 4u);
		EXPECT_TRUE(target.hasMultisample());
		// resolve textures take no part
		target.setColorResolve(0, &color, Slice());
		EXPECT_EQ(target.getMipmaps(), 1u);

		TestTarget mip;
		// The texture was created without mipmaps, so level 1 doesn't exist. The slice is stored
		// without complaint, and the error appears when the width is worked out, from the
		// texture's own check.
		mip.setColorTexture(0, &depth, Target::OpClearStore, Slice(Pelk::Mipmap(1)));
		EXPECT_CHECK_DEATH(mip.getWidth(), "Texture::getWidth\\(\\): invalid mipmap");
	}

	TEST(Target, SurfaceTarget) {
		// Declared before the target because the target is built with its address and must not
		// outlive it.
		NorvaneTest::TestSurface surface(Pelk::PlatformBase::PlatformVK, 3);
		surface.setSize(640, 480);
		surface.setMultisample(4);
		surface.setColorFormat(Pelk::FormatBGRAu8n);
		surface.setDepthFormat(Pelk::FormatDu24Su8);
		TestTexture texture;
		ASSERT_TRUE(texture.create2D(Pelk::FormatRGBAu8n, 16));
		TestTarget target(&surface);
		// This 16x16 RGBA texture is there to be outvoted: with a surface given, size, samples and
		// formats come from the surface. Its color format is also the answer for slot 6, where
		// nothing is attached.
		target.setColorTexture(0, &texture, Target::OpClearStore, Slice());
		EXPECT_EQ(target.getIndex(), 3u);
		EXPECT_EQ(target.getWidth(), 640u);
		EXPECT_EQ(target.getHeight(), 480u);
		EXPECT_EQ(target.getLayers(), 1u);
		EXPECT_EQ(target.getMultisample(), 4u);
		EXPECT_EQ(target.getColorFormat(6), Pelk::FormatBGRAu8n);
		EXPECT_EQ(target.getDepthFormat(), Pelk::FormatDu24Su8);
	}

	TEST(Tracing, Pairing) {
		// Each add call returns the index of the geometry it filled. Vertices open geometry 0 and
		// the indices complete it, and the next vertices find that place taken and open geometry
		// 1.
		TestTracing tracing;
		EXPECT_EQ(tracing.addVertexBuffer(3, Pelk::FormatRGBf32, 12), 0u);
		EXPECT_EQ(tracing.addIndexBuffer(3, Pelk::FormatRu32), 0u);
		EXPECT_EQ(tracing.addVertexBuffer(4, Pelk::FormatRGBf32, 16), 1u);
		EXPECT_EQ(tracing.addIndexBuffer(6, Pelk::FormatRu16), 1u);
		EXPECT_EQ(tracing.getNumGeometries(), 2u);
		// an index buffer first also pairs
		TestTracing reversed;
		EXPECT_EQ(reversed.addIndexBuffer(6, Pelk::FormatRu16), 0u);
		EXPECT_EQ(reversed.addVertexBuffer(4, Pelk::FormatRGBf32, 12), 0u);
		EXPECT_EQ(reversed.getNumGeometries(), 1u);

		TestTracing bounds;
		// A geometry with no bounds counts as still open, so the second call fills it again and
		// returns 0. Only the third opens geometry 1.
		EXPECT_EQ(bounds.addBoundBuffer(0, 24), 0u);
		EXPECT_EQ(bounds.addBoundBuffer(5, 24), 0u);
		EXPECT_EQ(bounds.addBoundBuffer(7, 32), 1u);
		EXPECT_EQ(bounds.getBoundStride(1), 32u);

		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle, Tracing::FlagFastTrace));
		// After the type and geometry count, each geometry lists vertices, stride, format, indices
		// and index format. Wrapping the literal in std::string compares the text, not two
		// pointers.
		EXPECT_EQ(tracing.getDescription().get(), std::string("Triangle 2 3 12 RGBf32 3 Ru32 4 16 RGBf32 6 Ru16 FastTrace"));
		EXPECT_CHECK_DEATH(tracing.addVertexBuffer(3, Pelk::FormatRGBf32, 12), "Tracing::addVertexBuffer\\(\\): is already created");
	}

	TEST(Tracing, Refusals) {
		struct Case {
			Tracing::Type type;
			Tracing::Flags flags;
			std::function<void(TestTracing&)> describe;
			const char *line;
		};
		// Each row breaks one rule and names the single line expected. In the last row the empty
		// bounds come second, since a following call would have filled an empty first geometry.
		const Case cases[] = {
			// the transparent refusal comes before the description checks
			{ Tracing::TypeInstance, Tracing::FlagTransparent, [](TestTracing &t) { t.setNumInstances(4); }, "Tracing::create(): can't create transparent instance tracing\n" },
			{ Tracing::TypeInstance, Tracing::FlagTransparent, [](TestTracing &) {}, "Tracing::create(): can't create transparent instance tracing\n" },
			{ Tracing::TypeBound, Tracing::FlagNone, [](TestTracing &) {}, "Tracing::create(): geometries are not defined\n" },
			{ Tracing::TypeInstance, Tracing::FlagNone, [](TestTracing &t) { t.setNumInstances(4); t.add_geometry(Tracing::TypeInstance); }, "Tracing::create(): invalid number of instance geometries\n" },
			{ Tracing::TypeInstance, Tracing::FlagNone, [](TestTracing &t) { t.setNumInstances(0); }, "Tracing::create(): invalid number of instances\n" },
			{ Tracing::TypeTriangle, Tracing::FlagNone, [](TestTracing &t) { t.addVertexBuffer(3, Pelk::FormatRGBf32, 12); }, "Tracing::create(): invalid number of indices\n" },
			{ Tracing::TypeTriangle, Tracing::FlagNone, [](TestTracing &t) { t.addIndexBuffer(3, Pelk::FormatRu32); }, "Tracing::create(): invalid number of vertices\n" },
			{ Tracing::TypeTriangle, Tracing::FlagNone, [](TestTracing &t) { t.addBoundBuffer(2, 24); }, "Tracing::create(): invalid geometry type Bound for Triangle tracing\n" },
			{ Tracing::TypeBound, Tracing::FlagNone, [](TestTracing &t) { t.addBoundBuffer(2, 24); t.addBoundBuffer(0, 24); }, "Tracing::create(): invalid number of bounds\n" },
		};
		for(const Case &c : cases) {
			TestTracing tracing;
			tracing.setName("named");
			c.describe(tracing);
			uint32_t geometries = tracing.getNumGeometries();
			// Opened after the description is made, so it holds the lines of create() alone.
			// Exactly one is expected: creation stops at the first rule broken.
			ErrorLines log;
			EXPECT_FALSE(tracing.create(c.type, c.flags)) << c.line;
			EXPECT_EQ(log.lines, std::vector<std::string> { c.line });
			// refused: cleared, the descriptions kept
			EXPECT_EQ(tracing.getType(), Tracing::TypeUnknown);
			EXPECT_EQ(tracing.getName().size(), 0u);
			EXPECT_EQ(tracing.getNumGeometries(), geometries);
		}

		// after clear the same descriptions create again
		TestTracing bounds;
		bounds.addBoundBuffer(2, 24);
		// FlagInfo is left out of the flag names, which is why the second creation, with that flag
		// alone, prints "None".
		ASSERT_TRUE(bounds.create(Tracing::TypeBound, (Tracing::Flags)(Tracing::FlagInfo | Tracing::FlagFastBuild)));
		EXPECT_EQ(bounds.getFlagsName().get(), std::string("FastBuild"));
		bounds.clear();
		ASSERT_TRUE(bounds.create(Tracing::TypeBound, Tracing::FlagInfo));
		EXPECT_EQ(bounds.getFlagsName().get(), std::string("None"));
		EXPECT_EQ(bounds.getDescription().get(), std::string("Bound 1 2 24 None"));
	}

	TEST(Tracing, BuildAndCopyRanges) {
		TestBuffer scratch, info, vertices, plain;
		// A build needs 256 bytes here, so a buffer of 264 allows offset 8 exactly. The info
		// buffer of 16 works alike for an 8-byte copy.
		ASSERT_TRUE(scratch.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), 264));
		ASSERT_TRUE(info.create(Buffer::FlagStorage, 16));
		ASSERT_TRUE(vertices.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing), 64));
		// Has neither the tracing nor the scratch flag, so it is turned down below both as vertex
		// input and as build scratch.
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, 64));
		TestTracing tracing;
		tracing.addVertexBuffer(3, Pelk::FormatRGBf32, 12, &vertices);
		// No buffer is given for the indices. Creation accepts that, and the build check refuses
		// until setIndexBuffer() supplies one.
		tracing.addIndexBuffer(3, Pelk::FormatRu32);
		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle, Tracing::FlagNone));
		{
			ErrorLines log;
			EXPECT_FALSE(tracing.check_build(&scratch, 8, Tracing::FlagNone));
			EXPECT_EQ(log.lines, std::vector<std::string> { "Tracing::build(): index buffer is not defined\n" });
		}
		tracing.setIndexBuffer(0, &vertices, 32);
		EXPECT_TRUE(tracing.check_build(&scratch, 8, Tracing::FlagNone));
		EXPECT_TRUE(tracing.check_build(&scratch, 0, Tracing::FlagUpdate));
		{
			ErrorLines log;
			// Offset 9 leaves 255 of the 256 bytes. For the next call, SIZE_MAX - 100 + 256 would
			// wrap to 155, which a plain sum would accept as inside the 264 bytes.
			EXPECT_FALSE(tracing.check_build(&scratch, 9, Tracing::FlagNone));
			// an offset near the top of the address space does not wrap inside
			EXPECT_FALSE(tracing.check_build(&scratch, SIZE_MAX - 100, Tracing::FlagNone));
			EXPECT_EQ(log.lines.size(), 2u);
			EXPECT_EQ(log.lines[0], "Tracing::build(): invalid build buffer size 264 B 256 B\n");
		}
		EXPECT_TRUE(tracing.check_copy(&info, 8));
		{
			ErrorLines log;
			EXPECT_FALSE(tracing.check_copy(&info, 9));
			// Adding the 8 bytes to SIZE_MAX - 3 would wrap to 4, inside the 16-byte buffer, so
			// the check can't rely on the sum.
			EXPECT_FALSE(tracing.check_copy(&info, SIZE_MAX - 3));
			EXPECT_EQ(log.lines.size(), 2u);
			EXPECT_EQ(log.lines[0], "Tracing::copy(): invalid offset 9 for " + std::string(info.getDescription().get()) + " buffer\n");
		}

		TestTracing other;
		other.addVertexBuffer(3, Pelk::FormatRGBf32, 12);
		EXPECT_CHECK_DEATH(other.setVertexBuffer(0, &plain), "Tracing::setVertexBuffer\\(\\): invalid buffer");
		EXPECT_CHECK_DEATH(other.setVertexBuffer(0, nullptr, 0), "Tracing::setVertexBuffer\\(\\): buffer is null");
		// The geometry holds triangles, and asking it for bounds is a fatal error rather than a
		// count of 0.
		EXPECT_CHECK_DEATH(other.getNumBounds(0), "Tracing::get_geometry\\(\\): invalid type");
		EXPECT_CHECK_DEATH(tracing.check_build(&plain, 0, Tracing::FlagNone), "Tracing::build\\(\\): invalid buffer");
	}

	TEST(Tracing, InstanceRecord) {
		Tracing::Instance instance = {};
		// The values fill their fields: 24 bits of data and 8 of mask make word 12 full of ones.
		// In word 13 the flags take the low byte, 0x08, and the offset the 24 bits above it, hence
		// 0xabcdef08.
		instance.data = 0xffffffu;
		instance.mask = 0xffu;
		instance.flags = Tracing::FlagTransparent;
		instance.offset = 0xabcdefu;
		uint32_t words[14];
		// Copied rather than read through a cast pointer, which the aliasing rules would not
		// allow. The first twelve words are not compared.
		memcpy(words, &instance, sizeof(words));
		EXPECT_EQ(words[12], 0xffffffffu);
		EXPECT_EQ(words[13], 0xabcdef08u);
	}

} // namespace
