// OpenGL buffers on the shared off-screen context: every transfer path read
// back byte-exact, targets and texel formats as the driver sees them, fills
// against a word-wise reference, the shared clear program's lifetime,
// wrapping and the refusals.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/opengl/PelkGLBuffer.h>

#include "GLTestContext.h"
#include "NorvaneTestLog.h"

using namespace Pelk;

namespace {

	// Joining enum values with | gives an integer, which create() doesn't take as Buffer::Flags
	// without this cast.
	constexpr Buffer::Flags flags(uint32_t flags) { return (Buffer::Flags)flags; }

	// i * 131 alone would repeat every 256 bytes; adding i >> 8 changes each block, so data copied
	// from an offset wrong by 256 is noticed. One step of the seed moves every byte by 17, so two
	// patterns differ at every position.
	std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
		std::vector<uint8_t> ret(size);
		for(size_t i = 0; i < size; i++) ret[i] = (uint8_t)((i * 131 + seed * 17 + (i >> 8)) & 0xff);
		return ret;
	}

	// the whole buffer through a FlagRead copy
	std::vector<uint8_t> readAll(GLBuffer &buffer) {
		// The buffer under test needs Buffer::FlagSource, or the copy into the read buffer is
		// refused. The failures are EXPECTs because the function returns a value.
		std::vector<uint8_t> ret(buffer.getSize());
		GLBuffer read;
		EXPECT_TRUE(read.create(Buffer::FlagRead, buffer.getSize()));
		EXPECT_TRUE(read.copy(0, &buffer, 0, buffer.getSize()));
		EXPECT_TRUE(read.get(0, ret.data(), ret.size()));
		return ret;
	}

} // namespace

// set by sub-data, mapping and ring + copy; get by mapping and by a temporary read buffer
TEST(GLBuffer, RoundTrips) {
	NORVANE_GL_CONTEXT();
	struct Case {
		const char *name;
		uint32_t flags;
	};
	const Case cases[] = {
		{ "sub-data", Buffer::FlagDynamic | Buffer::FlagSource },
		{ "mapping", Buffer::FlagWrite | Buffer::FlagSource },
		{ "ring", Buffer::FlagStorage | Buffer::FlagSource },
	};
	// The length is odd, so the write ends inside a word and a path that rounds to 4 bytes would
	// show in the comparison.
	constexpr size_t size = 4096, offset = 12, length = 1001;
	const std::vector<uint8_t> initial = pattern(size, 1), data = pattern(length, 2);
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GLBuffer buffer;
		ASSERT_TRUE(buffer.create(flags(c.flags), initial.data(), size));
		ASSERT_TRUE(buffer.set(offset, data.data(), length));
		// The expected bytes keep the initial pattern on both sides of the write, so a path that
		// writes too much fails as well as one that writes too little.
		std::vector<uint8_t> expected = initial;
		memcpy(expected.data() + offset, data.data(), length);

		// by a temporary read buffer, at an offset
		std::vector<uint8_t> part(length + 7);
		// Reads bytes 9 to 1016 while the write covered 12 to 1012, which takes in both edges of
		// it and an unaligned start.
		ASSERT_TRUE(buffer.get(offset - 3, part.data(), part.size()));
		EXPECT_EQ(0, memcmp(part.data(), expected.data() + offset - 3, part.size()));
		// by mapping a FlagRead buffer
		EXPECT_EQ(readAll(buffer), expected);
		EXPECT_FALSE(buffer.isMapped());
	}
	EXPECT_TRUE(GL::check());
}

TEST(GLBuffer, Targets) {
	NORVANE_GL_CONTEXT();
	struct Case {
		uint32_t flags;
		GLenum target;
		GLbitfield barriers;
	};
	// Each of the first three rows sets two uses. A buffer has one target, and the rows fix which
	// use wins it: uniform over storage, vertex over index, indirect over index. The barriers keep
	// both uses. A plain copy source falls back to GL_ARRAY_BUFFER and needs no barrier.
	const Case cases[] = {
		{ Buffer::FlagUniform | Buffer::FlagStorage, GL_UNIFORM_BUFFER, GL_UNIFORM_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT },
		{ Buffer::FlagIndex | Buffer::FlagVertex, GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BARRIER_BIT | GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT },
		{ Buffer::FlagIndirect | Buffer::FlagIndex, GL_DRAW_INDIRECT_BUFFER, GL_COMMAND_BARRIER_BIT | GL_ELEMENT_ARRAY_BARRIER_BIT },
		{ Buffer::FlagSource, GL_ARRAY_BUFFER, 0 },
	};
	for(const Case &c : cases) {
		GLBuffer buffer;
		ASSERT_TRUE(buffer.create(flags(c.flags), 64));
		EXPECT_EQ(buffer.getTarget(), c.target) << std::hex << c.flags;
		EXPECT_EQ(buffer.getBufferBarriers(), c.barriers) << std::hex << c.flags;
	}
	EXPECT_EQ(GLBuffer::getStorageFlags(Buffer::FlagWrite), 0x1C2u);
	// With Buffer::FlagDynamic the write flag adds no mapping bits: the storage is for sub-data
	// updates alone.
	EXPECT_EQ(GLBuffer::getStorageFlags(flags(Buffer::FlagDynamic | Buffer::FlagWrite)), (GLbitfield)GL_DYNAMIC_STORAGE_BIT);
	EXPECT_TRUE(GL::check());
}

// every texel format the table names is one the driver takes for a buffer texture
TEST(GLBuffer, TexelFormats) {
	NORVANE_GL_CONTEXT();
	for(uint32_t i = 1; i <= FormatRGf64; i++) {
		Format format = (Format)i;
		SCOPED_TRACE(getFormatName(format));
		GLBuffer buffer;
		// A 0 from the table means no texel format, and create() has to agree by refusing. The log
		// object takes in the expected error message.
		if(GLBuffer::getBufferFormat(format) == 0) {
			NorvaneTest::LogLines log;
			EXPECT_FALSE(buffer.create(Buffer::FlagTexel, 256, format));
			continue;
		}
		ASSERT_TRUE(buffer.create(Buffer::FlagTexel, 256, format));
		ASSERT_NE(buffer.getTextureID(), 0u);
		GLint internal_format = 0;
		// Asks the driver what the texture really has, so the table is not just compared with
		// itself.
		glGetTextureLevelParameteriv(buffer.getTextureID(), 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
		EXPECT_EQ((GLenum)internal_format, GLBuffer::getBufferFormat(format));
		EXPECT_TRUE(GL::check());
	}
	GLBuffer buffer;
	// A 64-bit integer is seen by shaders as two 32-bit components, so the expected format is
	// GL_RG32UI.
	ASSERT_TRUE(buffer.create(Buffer::FlagTexel, 256, FormatRu64));
	GLint internal_format = 0;
	glGetTextureLevelParameteriv(buffer.getTextureID(), 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
	EXPECT_EQ(internal_format, GL_RG32UI);
	EXPECT_EQ(GLBuffer::getBufferFormat(FormatBGRAu8n), (GLenum)GL_RGBA8);

	// three-component 64-bit, normalised signed, sRGB, outside the plain colour formats
	for(Format format : { FormatRGBf64, FormatRGBAu64, FormatRGBAi8n, FormatRGBAu8ns, FormatRGBu8n, FormatUnknown, (Format)(FormatRGf64 + 1) }) {
		// The buffer still holds the Ru64 texture on the first pass, so this also shows that a
		// refused create() leaves neither the old buffer nor its texture behind. The last format
		// lies past the end of the table and must be refused like the others.
		std::string errors = NorvaneTest::errorsOf([&] { EXPECT_FALSE(buffer.create(Buffer::FlagTexel, 256, format)); });
		EXPECT_EQ(errors, std::string("GLBuffer::create(): can't create ") + getFormatName(format) + " texel buffer\n");
		EXPECT_FALSE(buffer.isCreated());
		EXPECT_EQ(buffer.getTextureID(), 0u);
	}
	EXPECT_TRUE(GL::check());
}

// fills in whole words: offset and size truncate to multiples of 4
TEST(GLBuffer, Clear) {
	NORVANE_GL_CONTEXT();
	const uint8_t rgba[4] = { 0x11, 0x22, 0x33, 0x44 };
	const uint8_t red = 0x7f;
	const uint32_t r32 = 0xdeadbeef;
	struct Case {
		const char *name;
		Format format;
		const void *src;
		size_t offset;
		size_t size;
		uint32_t word;
	};
	// On a little-endian host the bytes 11 22 33 44 read as the word 0x44332211. Offset 5 and size
	// 11 become word 1 and 2 words, so bytes 4 to 11 are filled. Size 2063 gives 515 words, which
	// is four groups of 128 and 3 words in a fifth.
	const Case cases[] = {
		{ "3 bytes write nothing", FormatRGBAu8n, rgba, 8, 3, 0 },
		{ "null src gives 0", FormatRGBAu8n, nullptr, 0, 64, 0 },
		{ "RGBAu8n replicated", FormatRGBAu8n, rgba, 16, 32, 0x44332211 },
		{ "Ru8 replicated", FormatRu8, &red, 0, 4096, 0x7f7f7f7f },
		{ "unaligned offset and size", FormatRu32, &r32, 5, 11, 0xdeadbeef },
		// 515 words: more than one work group, the last one partial
		{ "several groups", FormatRu32, &r32, 1024, 2063, 0xdeadbeef },
	};
	constexpr size_t size = 8192;
	const std::vector<uint8_t> initial = pattern(size, 3);
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		GLBuffer buffer;
		ASSERT_TRUE(buffer.create(flags(Buffer::FlagStorage | Buffer::FlagSource), initial.data(), size));
		ASSERT_TRUE(buffer.clear(c.format, c.offset, c.src, c.size));
		std::vector<uint8_t> expected = initial;
		// Offset and size are divided separately, as the fill does it. For 5 and 11 that ends
		// before word 1 + 2 = 3; dividing the sum, 16 / 4, would wrongly add a third word.
		for(size_t word = c.offset / 4; word < c.offset / 4 + c.size / 4; word++) memcpy(expected.data() + word * 4, &c.word, 4);
		EXPECT_EQ(readAll(buffer), expected);
	}

	GLBuffer buffer;
	ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 64));
	// 32 + 36 is 68, past the 64 bytes of the buffer. The message is searched for and not
	// compared, so other lines may stand beside it.
	std::string errors = NorvaneTest::errorsOf([&] { EXPECT_FALSE(buffer.clear(FormatRu32, 32, &r32, 36)); });
	EXPECT_NE(errors.find("GLBuffer::clear(): can't clear buffer\n"), std::string::npos) << errors;
	EXPECT_TRUE(GL::check());
}

// a fill past the 65535 groups of one dispatch (128 words each) reaches its last word
TEST(GLBuffer, ClearPastOneDispatch) {
	NORVANE_GL_CONTEXT();
	const uint32_t word = 0x5eed1234u;
	constexpr size_t words = 65535u * 128u + 1000u;
	// Two words more than the fill, one before it and one after, so writing outside the range can
	// be seen. The whole buffer is about 32 MiB.
	const std::vector<uint8_t> zeros(words * 4 + 8, 0);
	GLBuffer buffer;
	ASSERT_TRUE(buffer.create(flags(Buffer::FlagStorage | Buffer::FlagSource), zeros.data(), zeros.size()));
	ASSERT_TRUE(buffer.clear(FormatRu32, 4, &word, words * 4));
	std::vector<uint8_t> back = readAll(buffer);
	// The fill starts at word 1, so these are its first word, the last word of the first full
	// dispatch (65535 * 128 = 8388480) and the last word of all, which only a further dispatch can
	// reach.
	for(size_t i : { (size_t)1, (size_t)65535u * 128u, words }) {
		uint32_t value = 0;
		memcpy(&value, back.data() + i * 4, 4);
		EXPECT_EQ(value, word) << i;
	}
	uint32_t after = 1;
	// The guard word right after the fill must keep its zero.
	memcpy(&after, back.data() + (words + 1) * 4, 4);
	EXPECT_EQ(after, 0u);
	EXPECT_TRUE(GL::check());
}

// the last buffer deletes the shared program; the next fill builds it again
TEST(GLBuffer, ClearProgramLifetime) {
	NORVANE_GL_CONTEXT();
	// The program goes with the last buffer, so a buffer left alive elsewhere would keep it and
	// make the checks below meaningless.
	ASSERT_EQ(GLBuffer::getNumBuffers(), 0);
	const uint32_t word = 0x01020304;
	GLuint first = 0;
	{
		GLBuffer buffer;
		ASSERT_TRUE(buffer.create(flags(Buffer::FlagStorage | Buffer::FlagSource), 256));
		ASSERT_TRUE(buffer.clear(FormatRu32, 0, &word, 256));
		first = GLBuffer::getClearProgramID();
		ASSERT_NE(first, 0u);
		EXPECT_TRUE(glIsProgram(first));
	}
	EXPECT_EQ(GLBuffer::getNumBuffers(), 0);
	// still bound, so only flagged until another program is used
	GLint deleted = GL_FALSE;
	// The name can still be queried only because the program is in use, so this has to come before
	// the next fill binds another one.
	glGetProgramiv(first, GL_DELETE_STATUS, &deleted);
	EXPECT_EQ(deleted, GL_TRUE);

	GLBuffer buffer;
	ASSERT_TRUE(buffer.create(flags(Buffer::FlagStorage | Buffer::FlagSource), 256));
	ASSERT_TRUE(buffer.clear(FormatRu32, 0, &word, 256));
	// The new name is not compared with the first, because the driver is free to hand out the same
	// number again.
	EXPECT_TRUE(glIsProgram(GLBuffer::getClearProgramID()));
	std::vector<uint8_t> data = readAll(buffer);
	// A valid name is not enough: the contents show that the rebuilt program really fills.
	for(size_t i = 0; i < data.size(); i += 4) ASSERT_EQ(0, memcmp(data.data() + i, &word, 4)) << i;
	EXPECT_TRUE(GL::check());
}

// FlagExtern decides who deletes the application's buffer
TEST(GLBuffer, Wrap) {
	NORVANE_GL_CONTEXT();
	const std::vector<uint8_t> data = pattern(256, 4);
	for(bool extern_flag : { false, true }) {
		SCOPED_TRACE(extern_flag ? "FlagExtern" : "owned");
		GLuint id = 0;
		// glCreateBuffers makes the object at once, where glGenBuffers would only reserve a name
		// that glNamedBufferStorage can't use yet.
		glCreateBuffers(1, &id);
		glNamedBufferStorage(id, (GLsizeiptr)data.size(), data.data(), GL_DYNAMIC_STORAGE_BIT);
		GLBuffer buffer;
		ASSERT_TRUE(buffer.create(flags(Buffer::FlagSource | (extern_flag ? (uint32_t)Buffer::FlagExtern : 0u)), GL_SHADER_STORAGE_BUFFER, id));
		// No size was passed to create(), so it has to come from the buffer object itself.
		EXPECT_EQ(buffer.getSize(), data.size());
		EXPECT_EQ(buffer.getTarget(), (GLenum)GL_SHADER_STORAGE_BUFFER);
		EXPECT_EQ(readAll(buffer), data);
		// Without arguments clear() releases the buffer and fills nothing. An owned buffer is
		// deleted by it; one with Buffer::FlagExtern lives on and is deleted by the test.
		buffer.clear();
		EXPECT_EQ((bool)glIsBuffer(id), extern_flag);
		if(extern_flag) glDeleteBuffers(1, &id);
	}
	EXPECT_TRUE(GL::check());
}

TEST(GLBuffer, Refusals) {
	NORVANE_GL_CONTEXT();
	using NorvaneTest::errorsOf;
	GLBuffer buffer;

	// a name without data store: refused, and it stays the caller's
	GLuint empty = 0;
	glCreateBuffers(1, &empty);
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(buffer.create(Buffer::FlagNone, GL_ARRAY_BUFFER, empty)); }), "GLBuffer::create(): can't init buffer\n");
	EXPECT_FALSE(buffer.isCreated());
	EXPECT_TRUE(glIsBuffer(empty));
	glDeleteBuffers(1, &empty);
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(buffer.create(Buffer::FlagNone, GL_ARRAY_BUFFER, 0u)); }), "GLBuffer::create(): buffer is null\n");
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(buffer.create(Buffer::FlagNone, 0)); }), "GLBuffer::create(): can't init buffer\n");
	// The two flags exclude each other. The base class refuses first and GLBuffer adds its own
	// line, so the order of the messages is part of the check.
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(buffer.create(flags(Buffer::FlagRead | Buffer::FlagWrite), 64)); }),
		"Buffer::create(): can't create buffer with Read Write flags\nGLBuffer::create(): can't init buffer\n");
	EXPECT_FALSE(buffer.isCreated());

	if(!GL::hasSparseBufferARB()) {
		EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(buffer.create(Buffer::FlagSparse, 65536)); }), "GLBuffer::create(): ARB_sparse_buffer is required\n");
		EXPECT_FALSE(buffer.isCreated());
	}

	// not a copy source: the base refuses the copy into the read buffer
	ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 64));
	uint8_t dest[64] = {};
	EXPECT_EQ(errorsOf([&] { EXPECT_FALSE(buffer.get(0, dest, 16)); }), "Buffer::copy(): can't copy non-source buffer\nGLBuffer::get(): can't copy read buffer\n");
	// 60 + 8 is 68, past the end of the 64 bytes.
	std::string errors = errorsOf([&] { EXPECT_FALSE(buffer.set(60, dest, 8)); });
	EXPECT_NE(errors.find("GLBuffer::set(): can't set buffer\n"), std::string::npos) << errors;
	// The range lies inside the buffer, so the refusal comes from the flags, which ask for neither
	// reading nor writing by mapping.
	errors = errorsOf([&] { EXPECT_FALSE(buffer.map(0, 16)); });
	EXPECT_NE(errors.find("GLBuffer::map(): can't map buffer\n"), std::string::npos) << errors;
	EXPECT_FALSE(buffer.isMapped());

	// a read buffer takes no set
	ASSERT_TRUE(buffer.create(Buffer::FlagRead, 64));
	errors = errorsOf([&] { EXPECT_FALSE(buffer.set(0, dest, 16)); });
	EXPECT_NE(errors.find("GLBuffer::set(): can't set buffer\n"), std::string::npos) << errors;
	EXPECT_TRUE(GL::check());
}

// sparse pages, where the driver has them
TEST(GLBuffer, Sparse) {
	NORVANE_GL_CONTEXT();
	if(!GL::hasSparseBufferARB()) GTEST_SKIP() << "no ARB_sparse_buffer";
	GLBuffer buffer;
	uint32_t page = GL::getSparseBufferPageSize();
	ASSERT_GT(page, 0u);
	ASSERT_TRUE(buffer.create(flags(Buffer::FlagSparse | Buffer::FlagStorage | Buffer::FlagSource), page * 4));
	EXPECT_EQ(buffer.getPageSize(), page);
	// Commits only the second of the four pages. The set and get below stay inside it, because the
	// others have no memory behind them.
	size_t offset = page, size = page;
	ASSERT_TRUE(buffer.bind(&offset, &size, 1, true));
	const std::vector<uint8_t> data = pattern(page, 5);
	ASSERT_TRUE(buffer.set(page, data.data(), page));
	std::vector<uint8_t> back(page);
	ASSERT_TRUE(buffer.get(page, back.data(), page));
	EXPECT_EQ(back, data);
	// Half a page is no valid offset, while the size is still a whole page, so the offset alone is
	// at fault.
	size_t bad = page / 2;
	EXPECT_NE(NorvaneTest::errorsOf([&] { EXPECT_FALSE(buffer.bind(&bad, &size, 1, true)); }).find("GLBuffer::bind(): can't bind buffer\n"), std::string::npos);
	// The last argument false gives the page back, with the same range that committed it.
	EXPECT_TRUE(buffer.bind(&offset, &size, 1, false));
	EXPECT_TRUE(GL::check());
}
