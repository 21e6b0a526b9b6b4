// Resources of the test back end: buffers, tables, textures, samplers,
// fences and queries over CPU memory. Each create runs the generic checks
// first, as a back end does; the operations a device forwards call the
// operation checks before they touch the memory.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include <foundation/PelkBuffer.h>
#include <foundation/PelkFence.h>
#include <foundation/PelkQuery.h>
#include <foundation/PelkSampler.h>
#include <foundation/PelkTexture.h>

namespace NorvaneTest {

	using Platform = Pelk::PlatformBase::Platform;

	/// Bytes of one sparse page of a test buffer.
	constexpr uint32_t TestPageSize = 65536;

	// The data pointer is both the memory and the created state: it is set only after init() has
	// accepted the arguments, and a failed create leaves it null because each create clears first.
	// Shared buffers hold the same vector, which lives until the last of them is cleared.
	class TestBuffer : public Pelk::Buffer {
	public:
		explicit TestBuffer(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : Buffer(index), platform(platform) {}
		~TestBuffer() override { clear(); }

		Platform getPlatform() const override { return platform; }

		void clear() override {
			data.reset();
			Buffer::clear();
		}
		bool isCreated() const override { return (data != nullptr); }

		bool create(Flags flags, size_t size, Pelk::Format format = Pelk::FormatUnknown) override {
			clear();
			if(!init(flags, size, format)) return false;
			// Has to follow init(), which takes the flags that hasFlag() looks at.
			if(hasFlag(FlagSparse)) buffer_page_size = TestPageSize;
			data = std::make_shared<std::vector<uint8_t>>(size);
			return true;
		}
		bool create(Buffer *shared) override {
			clear();
			// The cast below reads shared without a test of its own, so init() must have refused
			// null first. It also takes for granted that shared is a TestBuffer.
			if(!init(shared)) return false;
			// the same memory
			data = static_cast<TestBuffer*>(shared)->data;
			return true;
		}

		// the device's buffer operations
		bool set(size_t offset, const void *src, size_t size) {
			if(!check_set(offset, size)) return false;
			// memcpy needs valid pointers even for zero bytes, so an empty range that passed the
			// check skips it and src may be null.
			if(size) memcpy(data->data() + offset, src, size);
			return true;
		}
		bool get(size_t offset, void *dest, size_t size) const {
			if(!check_get(offset, size)) return false;
			if(size) memcpy(dest, data->data() + offset, size);
			return true;
		}
		void *map(size_t offset, size_t size) {
			if(!check_map(offset, size)) return nullptr;
			// Set only after check_map(), so that the check sees the state from before this call.
			// The returned pointer leads straight into the vector: writes are in the buffer at
			// once, and unmap() has nothing to copy back.
			buffer_mapped = true;
			return data->data() + offset;
		}
		void unmap() { buffer_mapped = false; }
		bool copy(size_t dest_offset, const TestBuffer *src, size_t src_offset, size_t size) {
			if(!check_copy(dest_offset, src, src_offset, size)) return false;
			// The source may be this buffer or one that shares its memory, so the ranges can
			// overlap, which memcpy does not allow.
			if(size) memmove(data->data() + dest_offset, src->data->data() + src_offset, size);
			return true;
		}
		/// Fills the range with the clear word of one value of format.
		bool fill(Pelk::Format format, const void *src, size_t offset, size_t size) {
			if(!check(offset, size)) return false;
			bool status = false;
			uint32_t value = get_clear_value(format, src, &status);
			if(!status) return false;
			// Repeats the word from its lowest byte, counted from offset and not from an aligned
			// address: 0x44332211 over 6 bytes writes 11 22 33 44 11 22.
			for(size_t i = 0; i < size; i++) (*data)[offset + i] = (uint8_t)(value >> ((i % 4) * 8));
			return true;
		}
		bool bind(const size_t *offsets, const size_t *sizes, uint32_t num_ranges) {
			// Only the check runs, since create already allocated the full size and there are no
			// pages to attach.
			return check_bind(offsets, sizes, num_ranges);
		}

		const uint8_t *getData() const { return (data) ? data->data() : nullptr; }

	private:
		Platform platform;
		std::shared_ptr<std::vector<uint8_t>> data;
	};

	class TestBufferTable : public Pelk::BufferTable {
	public:
		explicit TestBufferTable(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : BufferTable(index), platform(platform) {}
		~TestBufferTable() override { clear(); }

		Platform getPlatform() const override { return platform; }

		void clear() override {
			created = false;
			BufferTable::clear();
		}
		bool isCreated() const override { return created; }

		bool create(uint32_t size) override {
			clear();
			// A table owns no memory here, so the result of init() alone decides whether it counts
			// as created.
			created = init(size);
			return created;
		}

	private:
		Platform platform;
		bool created = false;
	};

	class TestTexture : public Pelk::Texture {
	public:
		explicit TestTexture(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : Texture(index), platform(platform) {}
		~TestTexture() override { clear(); }

		Platform getPlatform() const override { return platform; }

		void clear() override {
			data.reset();
			Texture::clear();
		}
		bool isCreated() const override { return (data != nullptr); }

		bool create(Type type, Pelk::Format format, const Pelk::Size &size, uint32_t layers, Flags flags = DefaultFlags) override {
			clear();
			if(!init(type, format, size, layers, flags)) return false;
			allocate();
			return true;
		}
		bool create(Texture *shared) override {
			clear();
			if(!init(shared)) return false;
			data = static_cast<TestTexture*>(shared)->data;
			return true;
		}
		/// From an image, with its mipmap chain made when it has too few levels.
		bool create(const Pelk::Image &image, Flags flags = DefaultFlags, Pelk::Async *async = nullptr) {
			clear();
			const Pelk::Image *src = &image;
			Pelk::Image mipmaps;
			if(!init(src, mipmaps, flags, async)) return false;
			allocate();
			// Asked of src and not of image, because init() can point src at the chain it built in
			// the local mipmaps. Only the count is kept: no pixels are copied, and data stays
			// zero-filled.
			uploaded_mipmaps = src->getMipmaps();
			return true;
		}
		using Texture::create2D;
		using Texture::create3D;
		using Texture::createCube;

		/// Tiles of a sparse texture, as a back end reports them.
		void setTileSize(uint32_t width, uint32_t height, uint32_t depth) {
			texture_tile_width = (uint16_t)width;
			texture_tile_height = (uint16_t)height;
			texture_tile_depth = (uint16_t)depth;
		}

		/// Mipmaps of the image the last create from an image uploaded from.
		uint32_t getUploadedMipmaps() const { return uploaded_mipmaps; }
		size_t getDataSize() const { return (data) ? data->size() : 0; }

	private:
		// Needs a successful init(), as getMemory() and the flags depend on the type, format and
		// extent stored there.
		void allocate() {
			data = std::make_shared<std::vector<uint8_t>>(getMemory());
			if(hasFlag(FlagSparse)) {
				if(is3DType()) setTileSize(32, 32, 32);
				else setTileSize(128, 128, 1);
				// Counts the leading levels at least one tile wide and high; depth is not
				// compared. A 1024x512 2D texture with 128x128 tiles gives 3 (1024x512, 512x256,
				// 256x128) if it has that many mipmaps, since 128x64 is too low. A later
				// setTileSize() doesn't recount.
				texture_tile_mipmaps = 0;
				while(texture_tile_mipmaps < texture_mipmaps && getWidth(texture_tile_mipmaps) >= texture_tile_width && getHeight(texture_tile_mipmaps) >= texture_tile_height) texture_tile_mipmaps++;
			}
		}

		Platform platform;
		std::shared_ptr<std::vector<uint8_t>> data;
		// Written only by the create from an image; clear() and the other creates leave the old
		// count in place.
		uint32_t uploaded_mipmaps = 0;
	};

	class TestTextureTable : public Pelk::TextureTable {
	public:
		explicit TestTextureTable(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : TextureTable(index), platform(platform) {}
		~TestTextureTable() override { clear(); }

		Platform getPlatform() const override { return platform; }

		void clear() override {
			created = false;
			TextureTable::clear();
		}
		bool isCreated() const override { return created; }

		bool create(Pelk::Texture::Type type, uint32_t size) override {
			clear();
			created = init(type, size);
			return created;
		}

	private:
		Platform platform;
		bool created = false;
	};

	class TestSampler : public Pelk::Sampler {
	public:
		explicit TestSampler(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : Sampler(index), platform(platform) {}

		Platform getPlatform() const override { return platform; }

		// Drops only the flag. The sampler parameters are left alone, so a sampler can be cleared
		// and created again with the same settings, which the Parameters test relies on.
		void clear() override { created = false; }
		bool isCreated() const override { return created; }
		bool create() override {
			created = true;
			return true;
		}

	private:
		Platform platform;
		bool created = false;
	};

	// The pointer tells whether the fence is created and the bool it points to is the signal.
	// Fences made from one another hold the same bool, so signal() or reset() on one shows in all
	// of them.
	class TestFence : public Pelk::Fence {
	public:
		explicit TestFence(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : Fence(index), platform(platform) {}
		~TestFence() override { clear(); }

		Platform getPlatform() const override { return platform; }

		void clear() override {
			state.reset();
			Fence::clear();
		}
		bool isCreated() const override { return (state != nullptr); }

		bool create(Flags flags = DefaultFlags) override {
			clear();
			if(!init(flags)) return false;
			state = std::make_shared<bool>(hasFlag(FlagSignaled));
			return true;
		}
		bool create(Fence *shared) override {
			clear();
			if(!init(shared)) return false;
			// the same signal
			state = static_cast<TestFence*>(shared)->state;
			return true;
		}

		// Like reset(), this needs a created fence, while isSignaled() also answers for one
		// without state.
		void signal() { *state = true; }
		void reset() { *state = false; }
		bool isSignaled() const { return (state && *state); }

	private:
		Platform platform;
		std::shared_ptr<bool> state;
	};

	class TestQuery : public Pelk::Query {
	public:
		explicit TestQuery(uint32_t index = Pelk::Maxu32, Platform platform = Pelk::PlatformBase::PlatformUnknown) : Query(index), platform(platform) {}

		Platform getPlatform() const override { return platform; }

		void clear() override {
			created = false;
			result.clear();
			Query::clear();
		}
		bool isCreated() const override { return created; }
		/// Ended and a result given.
		bool isAvailable() const override { return (query_ended && !result.empty()); }

		bool create(Type type) override {
			clear();
			// Must come after clear(), which puts the type back to TypeUnknown.
			query_type = type;
			created = true;
			return true;
		}
		bool get(void *dest, size_t size, bool wait) override {
			(void)wait;
			// There is no GPU to wait for, so a result that isn't available returns false at once,
			// whatever wait says, and dest is left untouched.
			if(!check_get(size) || !isAvailable()) return false;
			// Copies the shorter of the two lengths: a result of 4 bytes read into 8 leaves the
			// last 4 bytes of dest as they were.
			memcpy(dest, result.data(), (result.size() < size) ? result.size() : size);
			return true;
		}

		bool begin() {
			if(!check_begin()) return false;
			query_began = true;
			query_ended = false;
			// Without this, the result of an earlier run would count as available again as soon as
			// the query ended.
			result.clear();
			return true;
		}
		bool end() {
			if(!check_end()) return false;
			query_began = false;
			query_ended = true;
			return true;
		}

		/// The result the GPU would have written.
		void setResult(const void *src, size_t size) {
			const uint8_t *bytes = static_cast<const uint8_t*>(src);
			// The bytes are copied, so src can go away after the call. An empty result still
			// counts as not available.
			result.assign(bytes, bytes + size);
		}

	private:
		Platform platform;
		bool created = false;
		std::vector<uint8_t> result;
	};

} // namespace NorvaneTest
