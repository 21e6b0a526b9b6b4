// Public handles of buffers, tables, textures, samplers, fences and queries:
// records that never build their object, ownership through NR, non-owning
// table slots, no cloning and the forwarding of each class.
#include <gtest/gtest.h>

#include <platform/NorvaneBufferPelk.h>
#include <platform/NorvaneFencePelk.h>
#include <platform/NorvaneQueryPelk.h>
#include <platform/NorvaneSamplerPelk.h>
#include <platform/NorvaneTexturePelk.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestResources.h"

using namespace Norvane;
using NorvaneTest::TestBuffer;

namespace {

	// Tests the public handles over test objects placed in them with NR(), whose second argument
	// makes the handle an owner. This buffer adds one to a counter in its destructor, which shows
	// when, and how often, a handle deletes what it holds. The tests then go through each class:
	// failed calls are compared by their logged text, derived sizes by value, and table slots by
	// the fact that they refer to objects without owning them. Where a handle can't do something
	// itself, a test reaches the object behind it with get() or ref().
	struct CountedBuffer : TestBuffer {
		// Index 3 and the Vulkan platform are chosen so that the test below can read them back
		// through a copied handle.
		explicit CountedBuffer(int *deleted) : TestBuffer(3, Pelk::PlatformBase::PlatformVK), deleted(deleted) { }
		~CountedBuffer() override { (*deleted)++; }
		// Belongs to the test and has to outlive the buffer, as the destructor writes to it.
		int *deleted;
	};

	TEST(ResourceHandles, Records) {
		Buffer empty;
		EXPECT_FALSE((bool)empty);
		// The handle has a valid record although no object is in it, so this answer differs from
		// the bool conversion above.
		EXPECT_TRUE(empty.isValidPtr());
		// nothing is built on demand
		EXPECT_EQ(BufferImpl::get(empty), nullptr);
		// Repeated after get(), because that access is where an object could have been built.
		EXPECT_FALSE((bool)empty);
		// A getter on an empty handle logs its own name and returns a zero value instead of
		// crashing; the inner check runs while the lines are collected.
		EXPECT_EQ(NorvaneTest::errorsOf([&] { EXPECT_EQ(empty.getSize(), 0u); }), "Buffer::getSize(): handle is empty\n");
		EXPECT_EQ(NorvaneTest::errorsOf([] { EXPECT_EQ(Texture().getWidth(), 0u); }), "Texture::getWidth(): handle is empty\n");
		EXPECT_EQ(NorvaneTest::errorsOf([] { EXPECT_FALSE(Query().isCreated()); }), "Query::isCreated(): handle is empty\n");
		EXPECT_STREQ(Buffer::getClassNamePtr(), "Buffer");
		EXPECT_STREQ(TextureTable().getClassName(), "TextureTable");
		EXPECT_FALSE((bool)Sampler::null);
		EXPECT_TRUE(Fence::null.isConstPtr());

		int deleted = 0;
		{
			Buffer owner = BufferImpl::NR(new CountedBuffer(&deleted), true);
			EXPECT_TRUE(owner.isOwnerPtr());
			// The expected message is a regular expression, so the parentheses are escaped.
			EXPECT_CHECK_DEATH(owner.clonePtr(), "Buffer::Buffer::clonePtr\\(\\): can't clone noncopy class");
			Buffer copy = owner;
			// Copying shares one record and raises its count; it doesn't make a second buffer.
			EXPECT_EQ(copy.getCountPtr(), 2u);
			EXPECT_EQ(copy.getPlatform(), PlatformVK);
			EXPECT_STREQ(copy.getPlatformName(), "Vulkan");
			EXPECT_EQ(copy.getIndex(), 3u);
		}
		// Two handles left the scope but the buffer was deleted once.
		EXPECT_EQ(deleted, 1);
		{
			Buffer owner = BufferImpl::NR(new CountedBuffer(&deleted), true);
			Buffer copy = owner;
			// Deletes at once although another handle still shares the record, which is why the
			// copy turns empty.
			owner.destroyPtr();
			EXPECT_EQ(deleted, 2);
			EXPECT_FALSE((bool)copy);
		}
		// Leaving the scope with two emptied handles must not delete a second time.
		EXPECT_EQ(deleted, 2);
		// a handle without the owner bit leaves the object alone
		CountedBuffer *kept = new CountedBuffer(&deleted);
		{ Buffer view = BufferImpl::NR(kept); }
		EXPECT_EQ(deleted, 2);
		// The view never owned the buffer, so the test has to free it itself.
		delete kept;
	}

	TEST(ResourceHandles, Buffers) {
		Buffer buffer = BufferImpl::NR(new TestBuffer(), true);
		Buffer other = BufferImpl::NR(new TestBuffer(), true);
		NorvaneTest::LogLines log;
		// Read and write together are refused. The cast is needed because combining two enum
		// values gives an integer.
		EXPECT_FALSE(buffer.create((Buffer::Flags)(Buffer::FlagRead | Buffer::FlagWrite), 16));
		EXPECT_EQ(log.text(), "Buffer::create(): can't create buffer with Read Write flags\n");
		ASSERT_TRUE(buffer.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagVertex), 1024, FormatRGBAf32));
		ASSERT_TRUE(other.create(Buffer::FlagStorage, 1024));
		buffer.setName("points");
		EXPECT_STREQ(buffer.getName().get(), "points");
		EXPECT_STREQ(buffer.getDescription().get(), "points 1.00 KB Storage Vertex RGBAf32");
		EXPECT_STREQ(buffer.getFlagsName().get(), "Storage Vertex");
		EXPECT_TRUE(buffer.hasFlags((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagVertex)));
		// Four channels of 32-bit floats: 4 * 4 = 16 bytes.
		EXPECT_EQ(buffer.getPixelSize(), 16u);

		BufferTable table = BufferTableImpl::NR(new NorvaneTest::TestBufferTable(), true);
		ASSERT_TRUE(table.create(4));
		// Slots are filled through the object behind the handle, with false for ownership.
		auto &slots = BufferTableImpl::ref(table);
		ASSERT_TRUE(slots.check_set(0, BufferImpl::get(buffer), false));
		ASSERT_TRUE(slots.check_set(2, BufferImpl::get(other), false));
		// Two slots of 1024 bytes each are filled; the empty ones add nothing.
		EXPECT_EQ(table.getMemory(), 2048u);
		Buffer slot = table.get(0);
		// The slot's handle compares equal because it refers to the same buffer, yet it must not
		// become an owner, or it would delete that buffer along with the table's handle.
		EXPECT_TRUE(slot == buffer);
		EXPECT_FALSE(slot.isOwnerPtr());
		EXPECT_FALSE((bool)table.get(1));
		EXPECT_FALSE(table.isOwner(0));
		// The table has 4 slots, so index 4 is the first one outside.
		EXPECT_CHECK_DEATH(table.get(4), "Array::operator\\[\\]\\(\\): invalid index");
		table.clear();
		EXPECT_FALSE(table.isCreated());
		// Clearing the table releases its slots only; the buffers live on with their own handles.
		EXPECT_TRUE(buffer.isCreated());
	}

	TEST(ResourceHandles, Textures) {
		Texture texture = TextureImpl::NR(new NorvaneTest::TestTexture(), true);
		ASSERT_TRUE(texture.create2D(FormatRGBAu8n, 256, Texture::FlagMipmaps));
		// 256 halves down to 1 in 9 levels.
		EXPECT_EQ(texture.getMipmaps(), 9u);
		// The levels hold 65536 + 16384 + 4096 + 1024 + 256 + 64 + 16 + 4 + 1 = 87381 pixels of 4
		// bytes.
		EXPECT_EQ(texture.getMemory(), 349524u);
		EXPECT_EQ(texture.getSize(3).width, 32u);
		// A slice from mipmap 2 covers the rest of the chain: 9 - 2 = 7.
		EXPECT_EQ(texture.getSlice(2).mipmaps, 7u);
		// 256 shifted right by 6 is 4, so level 6 is the match.
		EXPECT_EQ(texture.findMipmap(Size(4, 4, 1)), 6u);
		ASSERT_TRUE(texture.createCube(FormatRGBAf16, 64, 2, (Texture::Flags)(Texture::FlagSource | Texture::FlagMipmaps)));
		texture.setName("sky");
		// Each new create call replaces the earlier shape; 64 gives 7 mipmaps, and l2 stands for
		// the two layers.
		EXPECT_STREQ(texture.getDescription().get(), "sky Cube RGBAf16 64x64 l2 m7 Source Mipmaps");
		EXPECT_STREQ(Texture::getTypeName(Texture::Type3D), "3D");
		ASSERT_TRUE(texture.create3D(FormatRf32, 64, 8, 300, Texture::FlagMipmaps));
		// The longest axis decides, here the depth: 300, 150, 75, 37, 18, 9, 4, 2, 1. The width of
		// 64 alone would give 7.
		EXPECT_EQ(texture.getMipmaps(), 9u);
		EXPECT_EQ(texture.getDepth(8), 1u);

		Texture flat = TextureImpl::NR(new NorvaneTest::TestTexture(), true);
		ASSERT_TRUE(flat.create2D(FormatRGBAu8, 16, 16));
		TextureTable table = TextureTableImpl::NR(new NorvaneTest::TestTextureTable(), true);
		ASSERT_TRUE(table.create(Texture::Type2D, 40));
		EXPECT_STREQ(table.getTypeName(), "2D");
		auto &slots = TextureTableImpl::ref(table);
		NorvaneTest::LogLines log;
		// The texture was last created as 3D, so a table of 2D textures refuses it.
		EXPECT_FALSE(slots.check_set(1, TextureImpl::get(texture), false));
		EXPECT_EQ(log.text(), "TextureTable::set(): can't set 3D texture into 2D table\n");
		// 39 is the last of the 40 slots.
		ASSERT_TRUE(slots.check_set(39, TextureImpl::get(flat), false));
		EXPECT_TRUE(table.get(39) == flat);
		// Only the one texture counts: 16 * 16 * 4 bytes.
		EXPECT_EQ(table.getMemory(), 1024u);
		EXPECT_CHECK_DEATH(table.isOwner(64), "Array::operator\\[\\]\\(\\): invalid index");
	}

	TEST(ResourceHandles, SamplersFencesQueries) {
		Sampler source = SamplerImpl::NR(new NorvaneTest::TestSampler(), true);
		Sampler sampler = SamplerImpl::NR(new NorvaneTest::TestSampler(), true);
		source.setWrapMode(Sampler::WrapModeBorder);
		source.setBorderColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
		source.setFilter(Sampler::FilterPoint);
		// Copies the state of one sampler to another, so the checks below read values that were
		// never set on this one directly.
		sampler.setParameters(source);
		EXPECT_EQ(sampler.getWrapModeR(), Sampler::WrapModeBorder);
		EXPECT_EQ(sampler.getBorderColor().g, 0.25f);
		EXPECT_FALSE(sampler.hasAnisotropy());
		EXPECT_CHECK_DEATH(sampler.setAnisotropy(17), "Sampler::setAnisotropy\\(\\): invalid anisotropy");

		Fence fence = FenceImpl::NR(new NorvaneTest::TestFence(), true);
		ASSERT_TRUE(fence.create((Fence::Flags)(Fence::FlagSemaphore | Fence::FlagShared)));
		EXPECT_STREQ(fence.getDescription().get(), "Semaphore Shared");

		// The raw pointer is kept to drive the query by hand. The handle owns the object, so the
		// pointer is good only while the handle lives.
		NorvaneTest::TestQuery *object = new NorvaneTest::TestQuery();
		Query query = QueryImpl::NR(object, true);
		ASSERT_TRUE(query.create(Query::TypeStatistics));
		EXPECT_EQ(query.getTypeSize(), 88u);
		// Starts as true, so that false afterwards proves the call wrote it.
		bool status = true;
		Query::Statistics statistics = query.getStatistics(false, &status);
		EXPECT_FALSE(status);
		EXPECT_EQ(statistics.num_vertices, 0u);
		// A result may be set only after the query has run; the order of begin and end is fixed by
		// the short circuit.
		ASSERT_TRUE(object->begin() && object->end());
		Pelk::Query::Statistics result = {};
		result.fragment_invocations = 640;
		object->setResult(&result, sizeof(result));
		EXPECT_TRUE(query.isAvailable());
		// The status is still false from the first read, so true below shows it was written again.
		EXPECT_EQ(query.getStatistics(true, &status).fragment_invocations, 640u);
		EXPECT_TRUE(status);
	}

} // namespace
