// The recorders' binding block without a GPU: a fake back end records its
// hooks and says whether each native slot changed. The checks and their
// lines with the back end's prefix, the dirty mask, the objects, offsets and
// sizes kept per slot, and the indirect source.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkBindingBlock.h>
#include <foundation/PelkTracing.h>

#include "TestResources.h"

namespace {

	using Pelk::BindingBlock;
	using Pelk::Buffer;
	using Pelk::Slice;
	using Pelk::Texture;
	using Platform = Pelk::PlatformBase::Platform;

	// The test objects and the default block share this platform, which is why the expected lines
	// of the check cases begin with "GLCompute".
	constexpr Platform GL = Pelk::PlatformBase::PlatformGL;

	// An acceleration structure with nothing behind it. Its created state is fixed by the
	// constructor, so one created and one uncreated object are enough to test both answers of the
	// block's check.
	class FakeTracing : public Pelk::Tracing {
	public:
		explicit FakeTracing(bool created) : Tracing(0), created(created) {}
		Platform getPlatform() const override { return GL; }
		bool isCreated() const override { return created; }
		// Reports the fixed state and changes nothing, so an instance made with false stays
		// uncreated even after this call.
		bool create(Type, Flags) override { return created; }
		uint64_t getTracingAddress() const override { return 0; }
		size_t getBuildSize() const override { return 0; }
		size_t getUpdateSize() const override { return 0; }
		size_t getMemory() const override { return 0; }

	private:
		bool created;
	};

	/// A back end whose hooks are call lines; each stored handle changes unless told otherwise.
	class FakeBlock : public BindingBlock {
	public:
		// Platform and recorder form the class name in the log lines, and the object is the word
		// used when no declaration is set: the defaults give "GLCompute" and "kernel is null".
		explicit FakeBlock(Platform platform = GL, const char *recorder = "Compute", const char *object = "kernel") : BindingBlock(platform, recorder, object) {}

		using BindingBlock::setStorageRange;
		/// What an update does to the mask.
		void update() { update_mask = UpdateNone; }

		// One line per hook in the order reached. Nothing here empties it, so a test that compares
		// the whole list for one step has to clear it first.
		std::vector<std::string> calls;
		// The answer of call() and the changed field of a piece. False plays a native slot that
		// already holds the same handle; the block may then still set a bit because the size or
		// offset it keeps has moved.
		bool changed = true;
		// The answer of has_texels(). When it is false, even a created texel buffer is refused by
		// setTexelBuffer() with the block's "invalid buffer" line.
		bool texel_views = true;
		// Makes piece() return before it fills anything, which is how the tests reach the failure
		// path of the data getters.
		bool ring_full = false;
		// Every successful piece starts at this same offset, so 256 in a slot shows that the
		// offset came from the ring and not from an earlier buffer binding.
		uint32_t ring_offset = 256;

	protected:
		bool bind_sampler(uint32_t index, Pelk::Sampler *) override { return call("sampler " + std::to_string(index)); }
		// A null slice stands for the whole texture and adds nothing to the line, so "texture 0"
		// and "texture 0 mipmap 1" tell apart the two forms the block can pass down.
		bool bind_texture(uint32_t index, Texture *, const Slice *slice) override { return call("texture " + std::to_string(index) + part(slice)); }
		bool bind_surface(uint32_t index, Texture *, const Slice *slice, Pelk::Format format) override {
			// The suffix appears only when the block passes a format. A whole surface in its own
			// format arrives as plain "surface 0", while another format arrives with its slice as
			// "surface 0 mipmap 0 format".
			return call("surface " + std::to_string(index) + part(slice) + ((format != Pelk::FormatUnknown) ? " format" : ""));
		}
		bool bind_buffer(bool storage, uint32_t index, Buffer *buffer) override {
			// A null buffer does reach this hook when a slot is emptied, unlike a null texture,
			// for which the block makes no call.
			return call(std::string((storage) ? "storage " : "uniform ") + std::to_string(index) + ((buffer) ? "" : " null"));
		}
		Piece bind_data(bool storage, uint32_t index, size_t size) override {
			// The result of call() is dropped here because the changed flag travels back inside
			// the piece.
			call(std::string((storage) ? "storage data " : "uniform data ") + std::to_string(index) + " " + std::to_string(size));
			return piece(size);
		}
		bool bind_tracing(uint32_t index, Pelk::Tracing *) override { return call("tracing " + std::to_string(index)); }
		bool has_texels(const Buffer *) const override { return texel_views; }
		bool bind_texel(uint32_t index, Buffer *) override { return call("texel " + std::to_string(index)); }
		bool bind_texture_table(uint32_t index, Pelk::TextureTable *) override { return call("texture table " + std::to_string(index)); }
		bool bind_storage_table(uint32_t index, Pelk::BufferTable *) override { return call("storage table " + std::to_string(index)); }
		void bind_indirect(Buffer *buffer) override { call((buffer) ? "indirect" : "indirect null"); }
		// Leaves a line even when the ring is full, since the call is recorded before piece()
		// looks at ring_full.
		Piece bind_indirect_data(size_t size) override {
			call("indirect data " + std::to_string(size));
			return piece(size);
		}
		void barrier_texture(Texture *) override { call("barrier texture"); }
		void barrier_buffer(Buffer *) override { call("barrier buffer"); }

	private:
		// Records first and answers afterwards, so a hook that reports no change is still visible
		// in the list. That separates "hook reached, no bit set" from "hook not reached".
		bool call(const std::string &line) {
			calls.push_back(line);
			return changed;
		}
		static std::string part(const Slice *slice) { return (slice) ? " mipmap " + std::to_string(slice->mipmap) : ""; }
		// Builds the answer of both data hooks. With a full ring it is a default Piece, which the
		// block's getters turn into a log line and a null pointer.
		Piece piece(size_t size) {
			Piece ret;
			if(ring_full) return ret;
			// The extra byte keeps the vector non-empty, so data() is a real pointer even for size
			// 0 and can't be mistaken for a full ring. The one vector is refilled by each piece,
			// so a pointer from an earlier piece must not be used after the next.
			ring_data.assign(size + 1, 0);
			ret.data = ring_data.data();
			ret.offset = ring_offset;
			ret.changed = changed;
			return ret;
		}
		std::vector<uint8_t> ring_data;
	};

	/// The objects of the platform and a declaration of every kind.
	struct Objects {
		// Creates one valid object of each kind and leaves the uncreated_ members alone, as the
		// refusal cases depend on them staying that way.
		Objects() {
			sampler.create();
			// Made without FlagSurface, so it serves as a valid texture that setSurfaceTexture()
			// must refuse. Its size of 16 with mipmaps gives five levels, 0 to 4.
			EXPECT_TRUE(texture.create2D(Pelk::FormatRGBAu8n, 16, Texture::FlagMipmaps));
			EXPECT_TRUE(surface.create2D(Pelk::FormatRGBAu8n, 16, (Texture::Flags)(Texture::FlagSurface | Texture::FlagMipmaps)));
			EXPECT_TRUE(uniform.create(Buffer::FlagUniform, 256));
			// Much longer than the storage range of 1000 set in DirtyMaskAndSlots, so that the
			// limit shows in the size the slot keeps.
			EXPECT_TRUE(storage.create(Buffer::FlagStorage, 4096));
			EXPECT_TRUE(texel.create(Buffer::FlagTexel, 256, Pelk::FormatRu32));
			EXPECT_TRUE(indirect.create(Buffer::FlagIndirect, 256));
			EXPECT_TRUE(texture_table.create(Texture::Type2D, 4));
			EXPECT_TRUE(storage_table.create(4));
			// Valid indexes lie below these counts: with two samplers, index 1 is accepted and
			// index 2 is refused. The check cases use the first index past each count, so a change
			// here has to be carried into them.
			declaration.num_samplers = 2;
			declaration.num_textures = 2;
			declaration.num_surfaces = 1;
			declaration.num_uniforms = 2;
			declaration.num_storages = 2;
			declaration.num_tracings = 1;
			declaration.num_texels = 1;
			declaration.num_tables = 2;
			// Both table kinds share one index space and the type decides which call an index
			// accepts. Index 0 refuses a storage table and index 1 a texture table, both with
			// "invalid table type", while index 2 is out of range.
			declaration.table_types[0] = Pelk::TableTypeTexture;
			declaration.table_types[1] = Pelk::TableTypeStorage;
		}

		NorvaneTest::TestSampler sampler{0, GL}, uncreated_sampler{0, GL};
		NorvaneTest::TestTexture texture{0, GL}, surface{0, GL}, uncreated_texture{0, GL};
		NorvaneTest::TestBuffer uniform{0, GL}, storage{0, GL}, texel{0, GL}, indirect{0, GL}, uncreated_buffer{0, GL};
		NorvaneTest::TestTextureTable texture_table{0, GL}, uncreated_texture_table{0, GL};
		NorvaneTest::TestBufferTable storage_table{0, GL};
		FakeTracing tracing{true}, uncreated_tracing{false};
		Pelk::KernelDeclaration declaration;
	};

	// Turns a literal message into a regular expression for the death checks, for example
	// "setSampler():" into "setSampler\(\):". Unescaped parentheses would be read as an empty
	// group and the text would not match. Builds without PELK_DEBUG don't call it, hence the
	// attribute.
	[[maybe_unused]] std::string pattern(const std::string &message) {
		std::string ret;
		for(char c : message) {
			if(strchr("()[].*+?", c)) ret += '\\';
			ret += c;
		}
		return ret;
	}

	// each refused call stops the debug build with its line; other builds log
	// it and reach no hook and no slot
	TEST(BindingBlockDeathTest, Checks) {
		// Declared before any block, so the objects outlive the blocks whose slots point at them.
		Objects o;
		Texture *textures[2] = { &o.texture, &o.texture };
		Texture *plain[1] = { &o.texture };
		// The order matters: as a uniform list the first element is bound and the second refused,
		// which is why that case expects one hook. In the storage and texel list cases the range
		// is refused before any element is looked at.
		Buffer *buffers[2] = { &o.uniform, &o.storage };
		// The created sampler comes first, so the list form binds one element before it stops at
		// the uncreated one.
		Pelk::Sampler *samplers[2] = { &o.sampler, &o.uncreated_sampler };
		Pelk::Tracing *tracings[2] = { &o.tracing, &o.tracing };
		Pelk::TextureTable *tables[3] = { &o.texture_table, nullptr, nullptr };
		// Two levels from level 4 would need levels 4 and 5, but the 16 texel textures end at
		// level 4.
		const Slice past_mipmaps(0, 1, 0, 1, 4, 2);
		struct Case {
			const char *message;
			std::function<void(FakeBlock&)> call;
			// False leaves the block without a declaration, for the "kernel is null" cases.
			bool declared = true;
			// hooks reached by the elements of a list before the refused one
			size_t bound = 0;
		};
		// Several rows guard a limit. A list from index 1 with Maxu32 elements must be refused,
		// though a 32-bit sum of start and count would wrap to a small number. Offset 257 is past
		// the 256 bytes of the uniform buffer, and 260 past those of the indirect buffer.
		// setStorageData() reports as getStorageData(), because it gets its memory through that
		// call, while a failing sampler or surface list reports its own name.
		const Case cases[] = {
			{ "GLCompute::setSampler(): kernel is null", [&](FakeBlock &b) { b.setSampler(0, &o.sampler); }, false },
			{ "GLCompute::setStorageOffset(): kernel is null", [&](FakeBlock &b) { b.setStorageOffset(0, 0, false); }, false },
			{ "GLCompute::setSampler(): invalid sampler index", [&](FakeBlock &b) { b.setSampler(2, &o.sampler); } },
			{ "GLCompute::setSamplers(): invalid samplers range", [&](FakeBlock &b) { b.setSamplers(1, samplers, 2); } },
			{ "GLCompute::setSamplers(): invalid samplers range", [&](FakeBlock &b) { b.setSamplers(1, samplers, Pelk::Maxu32); } },
			{ "GLCompute::setSampler(): sampler is not created", [&](FakeBlock &b) { b.setSampler(0, &o.uncreated_sampler); } },
			{ "GLCompute::setSamplers(): sampler is not created", [&](FakeBlock &b) { b.setSamplers(0, samplers, 2); }, true, 1 },
			{ "GLCompute::setTexture(): invalid texture index", [&](FakeBlock &b) { b.setTexture(2, &o.texture); } },
			{ "GLCompute::setTexture(): texture is not created", [&](FakeBlock &b) { b.setTexture(0, &o.uncreated_texture); } },
			{ "GLCompute::setTexture(): texture is not created", [&](FakeBlock &b) { b.setTexture(0, &o.uncreated_texture, Slice()); } },
			{ "GLCompute::setTexture(): invalid texture slice", [&](FakeBlock &b) { b.setTexture(0, &o.texture, past_mipmaps); } },
			{ "GLCompute::setTextures(): invalid textures range", [&](FakeBlock &b) { b.setTextures(1, textures, 2); } },
			{ "GLCompute::setSurfaceTexture(): invalid texture index", [&](FakeBlock &b) { b.setSurfaceTexture(1, &o.surface); } },
			{ "GLCompute::setSurfaceTexture(): invalid texture", [&](FakeBlock &b) { b.setSurfaceTexture(0, &o.texture); } },
			{ "GLCompute::setSurfaceTexture(): invalid texture", [&](FakeBlock &b) { b.setSurfaceTexture(0, &o.texture, Slice(), Pelk::FormatUnknown); } },
			{ "GLCompute::setSurfaceTexture(): invalid texture slice", [&](FakeBlock &b) { b.setSurfaceTexture(0, &o.surface, past_mipmaps, Pelk::FormatRu32); } },
			{ "GLCompute::setSurfaceTextures(): invalid texture", [&](FakeBlock &b) { b.setSurfaceTextures(0, plain, 1); } },
			{ "GLCompute::setSurfaceTextures(): invalid textures range", [&](FakeBlock &b) { b.setSurfaceTextures(0, textures, 2); } },
			{ "GLCompute::getUniformData(): invalid uniform index", [&](FakeBlock &b) { b.getUniformData(2, 16); } },
			{ "GLCompute::getStorageData(): invalid storage index", [&](FakeBlock &b) { uint32_t value = 0; b.setStorageData(2, &value, 4); } },
			{ "GLCompute::setUniformBuffer(): invalid uniform index", [&](FakeBlock &b) { b.setUniformBuffer(2, &o.uniform, 0, 0); } },
			{ "GLCompute::setUniformBuffer(): invalid buffer", [&](FakeBlock &b) { b.setUniformBuffer(0, &o.storage, 0, 0); } },
			{ "GLCompute::setUniformBuffer(): invalid buffer offset", [&](FakeBlock &b) { b.setUniformBuffer(0, &o.uniform, 257, 0); } },
			{ "GLCompute::setStorageBuffer(): buffer is not created", [&](FakeBlock &b) { b.setStorageBuffer(0, &o.uncreated_buffer, 0, 0); } },
			{ "GLCompute::setStorageBuffers(): invalid storages range", [&](FakeBlock &b) { b.setStorageBuffers(1, buffers, 2, nullptr); } },
			// an element of a list reports the single form
			{ "GLCompute::setUniformBuffer(): invalid buffer", [&](FakeBlock &b) { b.setUniformBuffers(0, buffers, 2, nullptr); }, true, 1 },
			{ "GLCompute::setUniformOffset(): buffer is null", [&](FakeBlock &b) { b.setUniformOffset(1, 16, false); } },
			{ "GLCompute::setStorageOffset(): invalid storage index", [&](FakeBlock &b) { b.setStorageOffset(2, 16, true); } },
			{ "GLCompute::setTracing(): invalid tracing index", [&](FakeBlock &b) { b.setTracing(1, &o.tracing); } },
			{ "GLCompute::setTracing(): tracing is not created", [&](FakeBlock &b) { b.setTracing(0, &o.uncreated_tracing); } },
			{ "GLCompute::setTracings(): invalid tracings range", [&](FakeBlock &b) { b.setTracings(0, tracings, 2); } },
			{ "GLCompute::setTexelBuffer(): invalid texel index", [&](FakeBlock &b) { b.setTexelBuffer(1, &o.texel); } },
			{ "GLCompute::setTexelBuffer(): invalid buffer", [&](FakeBlock &b) { b.setTexelBuffer(0, &o.uniform); } },
			// the back end's own condition, with the block's line
			{ "GLCompute::setTexelBuffer(): invalid buffer", [&](FakeBlock &b) { b.texel_views = false; b.setTexelBuffer(0, &o.texel); } },
			{ "GLCompute::setTexelBuffers(): invalid texels range", [&](FakeBlock &b) { b.setTexelBuffers(1, buffers, 1); } },
			{ "GLCompute::setTextureTable(): invalid table type", [&](FakeBlock &b) { b.setTextureTable(1, &o.texture_table); } },
			{ "GLCompute::setTextureTable(): table is not created", [&](FakeBlock &b) { b.setTextureTable(0, &o.uncreated_texture_table); } },
			{ "GLCompute::setStorageTable(): invalid table type", [&](FakeBlock &b) { b.setStorageTable(0, &o.storage_table); } },
			{ "GLCompute::setStorageTable(): invalid table index", [&](FakeBlock &b) { b.setStorageTable(2, &o.storage_table); } },
			{ "GLCompute::setTextureTables(): invalid tables range", [&](FakeBlock &b) { b.setTextureTables(0, tables, 3); } },
			{ "GLCompute::setIndirectBuffer(): buffer is not created", [&](FakeBlock &b) { b.setIndirectBuffer(&o.uncreated_buffer, 0); } },
			{ "GLCompute::setIndirectBuffer(): invalid buffer", [&](FakeBlock &b) { b.setIndirectBuffer(&o.storage, 0); } },
			// refused like the offset of a uniform or storage binding
			{ "GLCompute::setIndirectBuffer(): invalid buffer offset", [&](FakeBlock &b) { b.setIndirectBuffer(&o.indirect, 260); } },
			{ "GLCompute::barrier(): texture is not created", [&](FakeBlock &b) { b.barrier(&o.uncreated_texture); } },
			{ "GLCompute::barrier(): buffer is not created", [&](FakeBlock &b) { Buffer *list[1] = { &o.uncreated_buffer }; b.barrier(list, 1); } },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			// A fresh block for each case, since a case may bind elements or switch off
			// texel_views and neither may leak into the next.
			FakeBlock block;
			if(c.declared) block.setDeclaration(&o.declaration);
			// Setting a declaration marks every kind dirty. Clearing the mask here is what lets
			// the check below read a zero mask as "the refused call set nothing".
			block.update();
#if PELK_DEBUG
			EXPECT_CHECK_DEATH(c.call(block), pattern(c.message));
#else
			NorvaneTest::LogLines log;
			c.call(block);
			// a refused slice logs the texture's own line before
			ASSERT_FALSE(log.lines.empty());
			// Compares the last line rather than the whole log, because a refused slice is
			// preceded by the texture's own line.
			EXPECT_EQ(log.lines.back(), std::string(c.message) + "\n");
			EXPECT_EQ(block.calls.size(), c.bound);
			// A list that bound an element before the refusal has rightly set that kind's bit, so
			// the zero mask holds only for calls refused at once.
			if(c.bound == 0) {
				EXPECT_EQ(block.getUpdateMask(), 0u);
			}
#endif
		}
	}

	// the class is the back end's prefix and the recorder; the object names the missing declaration
	TEST(BindingBlockDeathTest, ClassNames) {
		struct Case {
			Platform platform;
			const char *recorder;
			const char *object;
			const char *message;
		};
		const Case cases[] = {
			{ Pelk::PlatformBase::PlatformVK, "Compute", "kernel", "VKCompute::setTexture(): kernel is null" },
			{ Pelk::PlatformBase::PlatformVK, "Command", "pipeline", "VKCommand::setTexture(): pipeline is null" },
			{ Pelk::PlatformBase::PlatformGLES, "Command", "pipeline", "GLESCommand::setTexture(): pipeline is null" },
			{ Pelk::PlatformBase::PlatformCU, "Compute", "kernel", "CUCompute::setTexture(): kernel is null" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			// No declaration is set on purpose: the missing one is what brings the object word
			// into the message.
			FakeBlock block(c.platform, c.recorder, c.object);
			// The expected name is the part of the message before "::", so
			// "VKCompute::setTexture(): kernel is null" gives "VKCompute".
			EXPECT_EQ(std::string(block.getName()), std::string(c.message).substr(0, std::string(c.message).find("::")));
			EXPECT_EQ(block.getPlatform(), c.platform);
#if PELK_DEBUG
			EXPECT_CHECK_DEATH(block.setTexture(0, nullptr), pattern(c.message));
#else
			NorvaneTest::LogLines log;
			// The texture is null too, yet the line is logged: the declaration is checked before
			// the rule that a null texture makes no call.
			block.setTexture(0, nullptr);
			EXPECT_EQ(log.text(), std::string(c.message) + "\n");
#endif
		}
	}

	// one call after an update: the hooks reached, the bits set and what the slot keeps
	TEST(BindingBlock, DirtyMaskAndSlots) {
		Objects o;
		using M = BindingBlock;
		struct Case {
			const char *name;
			// Copied into the block before the call, as the answer its hooks will give.
			bool changed;
			std::function<void(FakeBlock&)> call;
			uint32_t mask;
			std::vector<std::string> calls;
			// Extra checks on what the slot keeps; null where the mask and the calls say enough.
			std::function<void(const FakeBlock&)> slots;
		};
		Pelk::Sampler *samplers[2] = { nullptr, &o.sampler };
		Buffer *uniforms[2] = { &o.uniform, &o.uniform };
		const size_t offsets[2] = { 16, 32 };
		// Covers the whole texture. The block recognises this and passes a null slice down, so the
		// hook line has no mipmap part.
		const Slice whole = o.texture.getSlice();
		const Slice level(0, 1, 0, 1, 1, 1);
		// The cases run in order on one block and slots carry over, so a new case must not assume
		// empty slots. Sampler 0 is expected null because no case binds it. Size 0 means the rest
		// of the buffer: 256 - 16 = 240 for the uniform, and 4096 - 96 = 4000 cut to the range of
		// 1000 for the storage. An explicit size of 4000 is kept, and sets the bit although the
		// hook reports no change, as the slot had no size before. In the barrier list only
		// neighbouring repeats merge, so four textures give three calls.
		const Case cases[] = {
			{ "sampler", true, [&](FakeBlock &b) { b.setSampler(1, &o.sampler); }, M::UpdateSamplers, { "sampler 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundSampler(1), &o.sampler); } },
			{ "same sampler state", false, [&](FakeBlock &b) { b.setSampler(1, &o.sampler); }, M::UpdateNone, { "sampler 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundSampler(1), &o.sampler); } },
			{ "null skipped in a list", true, [&](FakeBlock &b) { b.setSamplers(0, samplers, 2); }, M::UpdateSamplers, { "sampler 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundSampler(0), nullptr); } },
			{ "null single is no call", true, [&](FakeBlock &b) { b.setTexture(1, nullptr); }, M::UpdateNone, {}, nullptr },
			{ "texture", true, [&](FakeBlock &b) { b.setTexture(1, &o.texture); }, M::UpdateTextures, { "texture 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundTexture(1), &o.texture); } },
			{ "whole slice is the texture", true, [&](FakeBlock &b) { b.setTexture(0, &o.texture, whole); }, M::UpdateTextures, { "texture 0" }, nullptr },
			{ "one level", true, [&](FakeBlock &b) { b.setTexture(0, &o.texture, level); }, M::UpdateTextures, { "texture 0 mipmap 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundTexture(0), &o.texture); } },
			{ "surface in its format", true, [&](FakeBlock &b) { b.setSurfaceTexture(0, &o.surface, whole, Pelk::FormatRGBAu8n); }, M::UpdateSurfaces, { "surface 0" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundSurface(0), &o.surface); } },
			{ "surface in another format", true, [&](FakeBlock &b) { b.setSurfaceTexture(0, &o.surface, whole, Pelk::FormatRu32); }, M::UpdateSurfaces, { "surface 0 mipmap 0 format" }, nullptr },
			{ "whole buffer from an offset", true, [&](FakeBlock &b) { b.setUniformBuffer(1, &o.uniform, 16, 0); }, M::UpdateUniforms, { "uniform 1" }, [&](const FakeBlock &b) {
				EXPECT_EQ(b.getBoundUniform(1).buffer, &o.uniform);
				EXPECT_EQ(b.getBoundUniform(1).offset, 16u);
				EXPECT_EQ(b.getBoundUniform(1).size, 240u);
			} },
			{ "storage stops at the range", true, [&](FakeBlock &b) { b.setStorageBuffer(0, &o.storage, 96, 0); }, M::UpdateStorages, { "storage 0" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundStorage(0).size, 1000u); } },
			{ "storage of a size", false, [&](FakeBlock &b) { b.setStorageBuffer(1, &o.storage, 0, 4000); }, M::UpdateStorages, { "storage 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundStorage(1).size, 4000u); } },
			{ "lists with offsets", true, [&](FakeBlock &b) { b.setUniformBuffers(0, uniforms, 2, offsets); }, M::UpdateUniforms, { "uniform 0", "uniform 1" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundUniform(1).offset, 32u); } },
			{ "ring data", true, [&](FakeBlock &b) { b.setStorageData(1, "data", 4); }, M::UpdateStorages, { "storage data 1 4" }, [&](const FakeBlock &b) {
				// Ring data leaves no Buffer in the slot, so bound, not the pointer, tells whether
				// the slot is in use.
				EXPECT_EQ(b.getBoundStorage(1).buffer, nullptr);
				EXPECT_TRUE(b.getBoundStorage(1).bound);
				EXPECT_EQ(b.getBoundStorage(1).offset, 256u);
				EXPECT_EQ(b.getBoundStorage(1).size, 4u);
			} },
			{ "texel", true, [&](FakeBlock &b) { b.setTexelBuffer(0, &o.texel); }, M::UpdateTexels, { "texel 0" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundTexel(0), &o.texel); } },
			{ "tracing", true, [&](FakeBlock &b) { b.setTracing(0, &o.tracing); }, M::UpdateTracings, { "tracing 0" }, [&](const FakeBlock &b) { EXPECT_EQ(b.getBoundTracing(0), &o.tracing); } },
			{ "tables", true, [&](FakeBlock &b) { b.setTextureTable(0, &o.texture_table); b.setStorageTable(1, &o.storage_table); }, M::UpdateTables, { "texture table 0", "storage table 1" }, [&](const FakeBlock &b) {
				EXPECT_EQ(b.getBoundTextureTable(0), &o.texture_table);
				EXPECT_EQ(b.getBoundStorageTable(1), &o.storage_table);
				// Slot 1 holds a storage table by now, and the texture getter must not hand it out
				// as a texture table.
				EXPECT_EQ(b.getBoundTextureTable(1), nullptr);
			} },
			{ "shader barriers once per run", true, [&](FakeBlock &b) { Texture *list[4] = { &o.texture, &o.texture, &o.surface, &o.texture }; b.barrier(list, 4); }, M::UpdateNone, { "barrier texture", "barrier texture", "barrier texture" }, nullptr },
		};
		FakeBlock block;
		// Limits the size of a storage binding given without one. The method is reachable here
		// only through the using declaration in FakeBlock.
		block.setStorageRange(1000);
		block.setDeclaration(&o.declaration);
		EXPECT_EQ(block.getUpdateMask(), (uint32_t)M::UpdateAll);
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			// Mask and calls are cleared before the call so that both describe this case alone,
			// even though the slots keep what earlier cases bound.
			block.update();
			block.calls.clear();
			block.changed = c.changed;
			c.call(block);
			EXPECT_EQ(block.getUpdateMask(), c.mask);
			EXPECT_EQ(block.calls, c.calls);
			if(c.slots) c.slots(block);
		}
	}

	// the same native buffer: a new size rewrites the set, a new offset only moves it
	TEST(BindingBlock, OffsetsOnly) {
		Objects o;
		using M = BindingBlock;
		struct Case {
			const char *name;
			std::function<void(FakeBlock&)> call;
			uint32_t mask;
			uint32_t offset;
		};
		// Each case starts from the range the one before left, so the order can't be changed. The
		// offset goes 16, 32, then 48 by an absolute move, 48 + 0 = 48 and 48 + 16 = 64 by
		// relative ones, and 256 from the ring. The size stays 128 from "new size" on, which is
		// why ring data of 128 bytes only moves the offset and 16 bytes rewrites the set.
		const Case cases[] = {
			{ "same range", [&](FakeBlock &b) { b.setUniformBuffer(0, &o.uniform, 16, 64); }, M::UpdateNone, 16 },
			{ "new offset", [&](FakeBlock &b) { b.setUniformBuffer(0, &o.uniform, 32, 64); }, M::UpdateUniformOffsets, 32 },
			{ "new size", [&](FakeBlock &b) { b.setUniformBuffer(0, &o.uniform, 32, 128); }, M::UpdateUniforms, 32 },
			{ "absolute, same value", [&](FakeBlock &b) { b.setUniformOffset(0, 32, false); }, M::UpdateNone, 32 },
			{ "absolute", [&](FakeBlock &b) { b.setUniformOffset(0, 48, false); }, M::UpdateUniformOffsets, 48 },
			// a relative move is always a new dynamic offset
			{ "relative zero", [&](FakeBlock &b) { b.setUniformOffset(0, 0, true); }, M::UpdateUniformOffsets, 48 },
			{ "relative", [&](FakeBlock &b) { b.setUniformOffset(0, 16, true); }, M::UpdateUniformOffsets, 64 },
			{ "ring data of the same size", [&](FakeBlock &b) { b.getUniformData(0, 128); }, M::UpdateUniformOffsets, 256 },
			{ "ring data of another size", [&](FakeBlock &b) { b.getUniformData(0, 16); }, M::UpdateUniforms, 256 },
		};
		FakeBlock block;
		block.setDeclaration(&o.declaration);
		// The first binding is made while hooks still report a change; it gives the "same range"
		// case something to equal.
		block.setUniformBuffer(0, &o.uniform, 16, 64);
		// From here the native buffer counts as the same in every case, ring data included. Left
		// at true, each binding would set UpdateUniforms and hide the difference between a moved
		// offset and a new range.
		block.changed = false;
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			block.update();
			c.call(block);
			EXPECT_EQ(block.getUpdateMask(), c.mask);
			EXPECT_EQ(block.getBoundUniform(0).offset, c.offset);
		}
		// an empty slot: no bit, no range
		block.update();
		// The size falls from 16 to 0 here, yet that sets no bit when the hook reports no change.
		block.setUniformBuffer(0, nullptr, 0, 0);
		EXPECT_EQ(block.getUpdateMask(), 0u);
		EXPECT_FALSE(block.getBoundUniform(0).bound);
		EXPECT_EQ(block.getBoundUniform(0).size, 0u);
		// The calls are not cleared in this test, so only the last line belongs to this binding.
		EXPECT_EQ(block.calls.back(), "uniform 0 null");
	}

	// a full ring logs and keeps the slot; the indirect source goes back to none
	TEST(BindingBlock, FullRing) {
		Objects o;
		FakeBlock block;
		block.setDeclaration(&o.declaration);
		// Offset 64 differs from the ring's 256, so a slot overwritten by the failed request would
		// show.
		block.setStorageBuffer(0, &o.storage, 64, 128);
		// A source with a non-zero offset is set first; otherwise the checks for no source and
		// offset 0 at the end would pass without the failure doing anything.
		block.setIndirectBuffer(&o.indirect, 8);
		block.update();
		block.ring_full = true;
		NorvaneTest::LogLines log;
		EXPECT_EQ(block.getStorageData(0, 16), nullptr);
		EXPECT_EQ(block.getIndirectData(12), nullptr);
		EXPECT_EQ(log.lines, (std::vector<std::string> {
			"GLCompute::getStorageData(): can't get uniform buffer\n",
			"GLCompute::getIndirectData(): can't get upload buffer\n",
		}));
		EXPECT_EQ(block.getUpdateMask(), 0u);
		EXPECT_EQ(block.getBoundStorage(0).buffer, &o.storage);
		EXPECT_EQ(block.getBoundStorage(0).offset, 64u);
		EXPECT_FALSE(block.hasIndirect());
		EXPECT_EQ(block.getIndirectOffset(), 0u);
	}

	TEST(BindingBlock, IndirectSource) {
		Objects o;
		FakeBlock block;
		// no declaration is needed
		EXPECT_FALSE(block.hasIndirect());
		// An offset equal to the buffer's 256 bytes is accepted; the refusal in the check cases
		// begins beyond it.
		block.setIndirectBuffer(&o.indirect, 256);
		EXPECT_TRUE(block.hasIndirect());
		EXPECT_EQ(block.getBoundIndirect(), &o.indirect);
		EXPECT_EQ(block.getIndirectOffset(), 256u);
		// True adds to the kept offset, 256 + 8 = 264, and false in the next call replaces it with
		// 4.
		block.setIndirectOffset(8, true);
		EXPECT_EQ(block.getIndirectOffset(), 264u);
		block.setIndirectOffset(4, false);
		EXPECT_EQ(block.getIndirectOffset(), 4u);
		const uint32_t records[3] = { 1, 2, 3 };
		block.setIndirectData(records, sizeof(records));
		EXPECT_TRUE(block.hasIndirect());
		// Data from the ring is a source without a Buffer, so hasIndirect() has to be asked
		// instead of testing this pointer. Its offset is the ring's 256, not the 4 set before.
		EXPECT_EQ(block.getBoundIndirect(), nullptr);
		EXPECT_EQ(block.getIndirectOffset(), 256u);
		// The offset of 16 is ignored with a null buffer: the source goes and the offset returns
		// to 0.
		block.setIndirectBuffer(nullptr, 16);
		EXPECT_FALSE(block.hasIndirect());
		EXPECT_EQ(block.getIndirectOffset(), 0u);
		// Three lines for five changes: the two offset moves reach no hook.
		EXPECT_EQ(block.calls, (std::vector<std::string> { "indirect", "indirect data 12", "indirect null" }));
		// The indirect source has no part in the dirty mask, so none of the calls above set a bit.
		EXPECT_EQ(block.getUpdateMask(), 0u);
	}

	// a new declaration makes every kind dirty; without one the counts stay and binding fails
	TEST(BindingBlockDeathTest, Declarations) {
		Objects o;
		FakeBlock block;
		block.setDeclaration(&o.declaration);
		block.setSampler(1, &o.sampler);
		// Clears the mask, so the full mask found below can only come from the second declaration.
		block.update();
		Pelk::KernelDeclaration other;
		// Only the samplers are set, and the other counts keep their defaults; the texture count
		// of 0 read below shows that a new declaration replaces the old counts instead of merging
		// with them.
		other.num_samplers = 4;
		block.setDeclaration(&other);
		EXPECT_EQ(block.getUpdateMask(), (uint32_t)BindingBlock::UpdateAll);
		EXPECT_EQ(block.getNumSamplers(), 4u);
		EXPECT_EQ(block.getNumTextures(), 0u);
		// the slots keep their objects across declarations, as the native slots do
		EXPECT_EQ(block.getBoundSampler(1), &o.sampler);
		// Drops the declaration but not the counts. Four samplers still being reported doesn't
		// mean that binding is possible; hasDeclaration() tells that.
		block.clearDeclaration();
		EXPECT_FALSE(block.hasDeclaration());
		EXPECT_EQ(block.getNumSamplers(), 4u);
#if PELK_DEBUG
		// Index 0 is below the remaining count of 4, so the refusal comes from the missing
		// declaration and not from the range.
		EXPECT_CHECK_DEATH(block.setSampler(0, &o.sampler), "GLCompute::setSampler\\(\\): kernel is null");
#endif
	}

} // namespace
