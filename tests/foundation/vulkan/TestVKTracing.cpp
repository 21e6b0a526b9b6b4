// Acceleration structures on the backported lavapipe (the older one has none):
// triangles with 32-bit, 16-bit and no indices, bounds, instance records
// against Python's struct packing, size-only creation, builds, refits and
// compaction, and rays of a ray-query kernel against a CPU test, the kernel
// built by glslang and by our compiler. The build and copy entry points are
// wrapped to see what is recorded; the calls go on to the driver.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <foundation/PelkShaderCompiler.h>
#include <foundation/vulkan/PelkVKBuffer.h>
#include <foundation/vulkan/PelkVKTracing.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "../../platform/vulkan/VKTestContext.h"
#include "../../spirv/SpirvGlslang.h"
#include "VKTestCompilers.h"
#include "VKTestRays.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;
	using NorvaneTestVK::StageCompiler;
	using NorvaneTestVK::VKTest;

	// what the wrapped entry points saw
	struct BuildCall {
		VkBuildAccelerationStructureModeKHR mode;
		VkAccelerationStructureKHR src;
		VkAccelerationStructureKHR dst;
		// the final device address handed to the driver, with the caller's offset and any rounding
		// already in it, so a test can compare it directly with the scratch buffer's own address
		VkDeviceAddress scratch;
		// primitiveCount of each geometry, in geometry order. They are copied out while the call
		// is seen, since the ranges belong to the caller and may be gone when a test looks.
		std::vector<uint32_t> counts;
	};
	struct CopyCall {
		VkAccelerationStructureKHR src;
		VkAccelerationStructureKHR dst;
		VkCopyAccelerationStructureModeKHR mode;
	};
	// The wrappers are plain Vulkan function pointers with no room for a fixture pointer, so the
	// records live at namespace scope. SetUp() empties them; a test that builds in a loop or in
	// preparation must clear build_calls itself before it relies on index 0.
	std::vector<BuildCall> build_calls;
	std::vector<CopyCall> copy_calls;
	// Null while nothing is wrapped. TearDown() tests these before it restores, so a skipped test
	// doesn't overwrite the global entry points with null.
	PFN_vkCmdBuildAccelerationStructuresKHR driver_build = nullptr;
	PFN_vkCmdCopyAccelerationStructureKHR driver_copy = nullptr;

	// Adds one record per info, not per call, then passes the unchanged arguments on, so the
	// structures really get built. Indirect builds go through a different Vulkan entry point and
	// leave no record here.
	VKAPI_ATTR void VKAPI_CALL record_build(VkCommandBuffer command, uint32_t count, const VkAccelerationStructureBuildGeometryInfoKHR *infos, const VkAccelerationStructureBuildRangeInfoKHR *const *ranges) {
		for(uint32_t i = 0; i < count; i++) {
			BuildCall call = { infos[i].mode, infos[i].srcAccelerationStructure, infos[i].dstAccelerationStructure, infos[i].scratchData.deviceAddress, {} };
			// ranges[i] points to an array as long as the geometryCount of infos[i], hence the
			// second index
			for(uint32_t j = 0; j < infos[i].geometryCount; j++) call.counts.push_back(ranges[i][j].primitiveCount);
			build_calls.push_back(call);
		}
		driver_build(command, count, infos, ranges);
	}

	VKAPI_ATTR void VKAPI_CALL record_copy(VkCommandBuffer command, const VkCopyAccelerationStructureInfoKHR *info) {
		copy_calls.push_back({ info->src, info->dst, info->mode });
		driver_copy(command, info);
	}

	// Swaps two global entry points for the recording wrappers for the length of a test. The
	// pointers outlive the fixture, so each swap in SetUp() has to be undone in TearDown(), or the
	// next test would save a wrapper as the driver's function.
	class VKTracingTest : public VKTest {
		protected:
			void SetUp() override {
				VKTest::SetUp();
				// A skip or fatal failure in the base SetUp() returns from that function alone, so
				// it has to be asked for here before the adapter is used.
				if(IsSkipped() || HasFatalFailure()) return;
				// This skip comes before the swap: driver_build and driver_copy are still null,
				// and TearDown() then leaves the entry points alone.
				if(!adapter->hasAccelerationStructure() || !adapter->getAccelerationStructureFeatures().accelerationStructure) GTEST_SKIP() << "no acceleration structures";
				// The driver's pointers must be saved before they are replaced. In the other order
				// record_build() would find itself in driver_build and call itself without end.
				driver_build = vkCmdBuildAccelerationStructuresKHR;
				driver_copy = vkCmdCopyAccelerationStructureKHR;
				vkCmdBuildAccelerationStructuresKHR = record_build;
				vkCmdCopyAccelerationStructureKHR = record_copy;
				build_calls.clear();
				copy_calls.clear();
			}
			void TearDown() override {
				if(driver_build) vkCmdBuildAccelerationStructuresKHR = driver_build;
				if(driver_copy) vkCmdCopyAccelerationStructureKHR = driver_copy;
				driver_build = nullptr;
				driver_copy = nullptr;
				VKTest::TearDown();
			}

			// The byte size follows from the element type: ten indices take 20 bytes as uint16_t
			// and 40 as uint32_t. The context is needed because the data is uploaded along with
			// the creation.
			template <class Type> bool createBuffer(VKBuffer &buffer, Buffer::Flags flags, const std::vector<Type> &data) {
				return buffer.create(context, flags, data.data(), data.size() * sizeof(Type));
			}

			// Both flags matter: ScratchWithoutScratchFlag shows that build() ends in a failed
			// check when given a buffer with FlagStorage alone.
			bool createScratch(VKBuffer &scratch, size_t size) {
				return scratch.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagScratch), size);
			}

			// Tests add this to getBuildSize() when the start may be rounded up. Rounding loses at
			// most alignment - 1 bytes, so one alignment on top of the size is enough room.
			uint64_t scratchAlignment() const {
				return adapter->getAccelerationStructureProperties().minAccelerationStructureScratchOffsetAlignment;
			}
	};

	constexpr Buffer::Flags InputFlags = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagTracing);

	// ten vertices of a strip along x; the indices walk them in order
	std::vector<float> strip(uint32_t components) {
		// The points are (0,0), (0,1), (1,0), (1,1), (2,0) and so on. Taken three at a time as a
		// list they give the triangles 0-1-2, 3-4-5 and 6-7-8; vertex 9 is left over. The
		// triangles don't cover the whole strip, and the ray test needs those gaps for its misses.
		std::vector<float> ret;
		for(uint32_t i = 0; i < 10; i++) {
			// integer division on purpose: x grows by one for every second vertex while y
			// alternates between 0 and 1
			ret.push_back((float)(i / 2));
			ret.push_back((float)(i % 2));
			if(components == 3) ret.push_back(0.0f);
		}
		return ret;
	}

	// Each case goes through the whole life of a bottom level: describe, create, build, finish,
	// clear. The checks after create() read the stored Vulkan structs, those after build() read
	// what the wrapper recorded, and those after clear() see that the address is back to ~0.
	TEST_F(VKTracingTest, TrianglesOfEachIndexFormat) {
		struct Case {
			Format vertex_format;
			uint32_t components;
			Format index_format;
			VkIndexType index_type;
		};
		// The last case also changes the vertex format to two floats, so the stride of 8 instead
		// of 12 bytes is covered along with the build without indices.
		const Case cases[] = {
			{ FormatRGBf32, 3, FormatRu32, VK_INDEX_TYPE_UINT32 },
			{ FormatRGBf32, 3, FormatRu16, VK_INDEX_TYPE_UINT16 },
			{ FormatRGf32, 2, FormatUnknown, VK_INDEX_TYPE_NONE_KHR },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(getFormatName(c.index_format));
			VKBuffer vertices(0), indices(0), scratch(0);
			ASSERT_TRUE(createBuffer(vertices, InputFlags, strip(c.components)));
			std::vector<uint32_t> words = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
			std::vector<uint16_t> halves(words.begin(), words.end());
			// FormatUnknown takes the else branch too. An index buffer is then still passed to
			// addIndexBuffer(), and the format alone has to turn it into VK_INDEX_TYPE_NONE_KHR;
			// the 10 given there still sets the count, 10 / 3 = 3 triangles.
			if(c.index_format == FormatRu16) ASSERT_TRUE(createBuffer(indices, InputFlags, halves));
			else ASSERT_TRUE(createBuffer(indices, InputFlags, words));

			VKTracing tracing(0);
			tracing.addVertexBuffer(10, c.vertex_format, c.components * sizeof(float), &vertices, 0);
			tracing.addIndexBuffer(10, c.index_format, &indices, 0);
			ASSERT_TRUE(tracing.create(Tracing::TypeTriangle));
			EXPECT_TRUE(tracing.isCreated());
			const VkAccelerationStructureGeometryTrianglesDataKHR &triangles = tracing.getGeometry(0).geometry.triangles;
			EXPECT_EQ(triangles.indexType, c.index_type);
			EXPECT_EQ(triangles.vertexFormat, (c.components == 3) ? VK_FORMAT_R32G32B32_SFLOAT : VK_FORMAT_R32G32_SFLOAT);
			EXPECT_EQ(triangles.vertexData.deviceAddress, vertices.getBufferAddress());
			EXPECT_EQ(tracing.getBuildGeometryInfo().type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
			EXPECT_NE(tracing.getTracingAddress(), ~0ull);
			ASSERT_NE(tracing.getTracingBuffer(), nullptr);
			EXPECT_GE(tracing.getTracingBuffer()->getSize(), tracing.getMemory());

			// room for the build size from whatever aligned address the start is rounded up to
			ASSERT_TRUE(createScratch(scratch, tracing.getBuildSize() + scratchAlignment()));
			ASSERT_TRUE(tracing.build(context, &scratch, 0, Tracing::FlagNone));
			EXPECT_TRUE(tracing.isBuilt());
			ASSERT_EQ(build_calls.size(), 1u);
			// 10 indices make 3 triangles
			EXPECT_EQ(build_calls[0].counts, std::vector<uint32_t>({ 3 }));
			EXPECT_EQ(build_calls[0].mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
			EXPECT_EQ(build_calls[0].dst, tracing.getAccelerationStructure());
			// The recorded build refers to the structure and to the buffers local to this turn of
			// the loop, so it has to be done before clear() and before they go out of scope.
			ASSERT_TRUE(context->finish(true, false));
			tracing.clear(context);
			EXPECT_FALSE(tracing.isCreated());
			EXPECT_EQ(tracing.getTracingAddress(), ~0ull);
			// The loop reads build_calls[0] and expects a size of 1, so the next case must start
			// with an empty list.
			build_calls.clear();
		}
	}

	TEST_F(VKTracingTest, BoundsAndScratchAlignment) {
		// two boxes of VkAabbPositionsKHR, min then max
		std::vector<float> boxes = { 0, 0, 0, 1, 1, 1, 2, 0, 0, 3, 1, 1 };
		VKBuffer bounds(0), scratch(0);
		ASSERT_TRUE(createBuffer(bounds, Buffer::FlagTracing, boxes));
		VKTracing tracing(0);
		// The stride of 24 is six floats, min xyz and max xyz, so the twelve floats above hold two
		// boxes, and each box counts as one primitive.
		tracing.addBoundBuffer(2, 24, &bounds, 0);
		ASSERT_TRUE(tracing.create(Tracing::TypeBound, Tracing::FlagTransparent));
		EXPECT_EQ(tracing.getGeometry(0).geometryType, VK_GEOMETRY_TYPE_AABBS_KHR);
		// FlagTransparent shows up as the missing VK_GEOMETRY_OPAQUE_BIT_KHR: no geometry flag at
		// all is left.
		EXPECT_EQ(tracing.getGeometry(0).flags, 0u);
		EXPECT_EQ(tracing.getGeometry(0).geometry.aabbs.stride, 24u);
		uint64_t alignment = scratchAlignment();
		ASSERT_TRUE(createScratch(scratch, tracing.getBuildSize() + 2 * alignment));
		// an odd offset is rounded up to the next aligned address
		ASSERT_TRUE(tracing.build(context, &scratch, 1, Tracing::FlagNone));
		ASSERT_EQ(build_calls.size(), 1u);
		EXPECT_EQ(build_calls[0].counts, std::vector<uint32_t>({ 2 }));
		if(alignment > 1) {
			EXPECT_EQ(build_calls[0].scratch % alignment, 0u);
			EXPECT_GT(build_calls[0].scratch, scratch.getBufferAddress());
			// The upper limit is the largest step that rounding can make from base + 1. With an
			// alignment of 128 and a base of 0x1000, 0x1001 goes up to 0x1080, which is just
			// 0x1000 + 1 + 127.
			EXPECT_LE(build_calls[0].scratch, scratch.getBufferAddress() + 1 + alignment - 1);
		}
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKTracingTest, ScratchTooSmall) {
		std::vector<float> boxes = { 0, 0, 0, 1, 1, 1 };
		VKBuffer bounds(0), scratch(0);
		ASSERT_TRUE(createBuffer(bounds, Buffer::FlagTracing, boxes));
		VKTracing tracing(0);
		tracing.addBoundBuffer(1, 24, &bounds, 0);
		ASSERT_TRUE(tracing.create(Tracing::TypeBound));
		// No alignment is added here, unlike in the other tests: every byte is needed, so a start
		// moved up by rounding leaves too little behind it.
		ASSERT_TRUE(createScratch(scratch, tracing.getBuildSize()));
		// a room exactly the size fits only at an aligned start
		struct Case {
			size_t offset;
			bool built;
		};
		const uint64_t alignment = scratchAlignment();
		// Offset 0 fits if the buffer's own address is aligned. Offset 1 is rounded up to a whole
		// alignment, and with 128 the room left is the build size less 128.
		std::vector<Case> cases = { { 0, true }, { 1, false } };
		if(alignment <= 1) cases.back().built = true;
		for(const Case &c : cases) {
			LogLines log;
			EXPECT_EQ(tracing.build(context, &scratch, c.offset, Tracing::FlagNone), c.built) << c.offset;
			if(!c.built) {
				// searched for instead of compared whole, as other lines may be logged around it
				EXPECT_NE(log.text().find("VKTracing::build(): can't build tracing\n"), std::string::npos) << log.text();
			}
		}
		EXPECT_EQ(build_calls.size(), 1u);
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKTracingTest, ScratchWithoutScratchFlag) {
		std::vector<float> boxes = { 0, 0, 0, 1, 1, 1 };
		VKBuffer bounds(0), plain(0);
		ASSERT_TRUE(createBuffer(bounds, Buffer::FlagTracing, boxes));
		VKTracing tracing(0);
		tracing.addBoundBuffer(1, 24, &bounds, 0);
		ASSERT_TRUE(tracing.create(Tracing::TypeBound));
		// The size is ample, rounding included, so that the missing FlagScratch is the one thing
		// left for the check to object to.
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, tracing.getBuildSize() + scratchAlignment()));
		// The upload of the box is finished first, so no recorded work is pending when the next
		// statement dies.
		ASSERT_TRUE(context->finish(true, false));
		// The message is a regular expression, hence the escaped parentheses.
		EXPECT_CHECK_DEATH(tracing.build(context, &plain, 0, Tracing::FlagNone), "Tracing::build\\(\\): invalid buffer");
	}

	// FlagInfo makes create() succeed without making a structure: no buffer, no address and
	// isCreated() false, but the three sizes are there. They are compared with those of a real
	// structure of the same geometry.
	TEST_F(VKTracingTest, InfoGivesSizesOnly) {
		VKBuffer vertices(0), indices(0);
		ASSERT_TRUE(createBuffer(vertices, InputFlags, strip(3)));
		ASSERT_TRUE(createBuffer(indices, InputFlags, std::vector<uint32_t>({ 0, 1, 2, 3, 4, 5 })));
		VKTracing full(0);
		full.addVertexBuffer(10, FormatRGBf32, 12, &vertices, 0);
		full.addIndexBuffer(6, FormatRu32, &indices, 0);
		// The description is taken over before full is created, so the sizes of info must come
		// from its own create() and can't be copied results.
		VKTracing info(0, &full);
		ASSERT_TRUE(full.create(Tracing::TypeTriangle));
		ASSERT_TRUE(info.create(Tracing::TypeTriangle, Tracing::FlagInfo));
		EXPECT_FALSE(info.isCreated());
		EXPECT_EQ(info.getTracingBuffer(), nullptr);
		EXPECT_EQ(info.getTracingAddress(), ~0ull);
		EXPECT_GT(info.getMemory(), 0u);
		EXPECT_EQ(info.getMemory(), full.getMemory());
		EXPECT_EQ(info.getBuildSize(), full.getBuildSize());
		EXPECT_EQ(info.getUpdateSize(), full.getUpdateSize());
		// the uploads before the buffers go
		ASSERT_TRUE(context->finish(true, false));
	}

	// the instance records as Python's struct module packs them, as hex
	std::string python_records(const std::vector<Tracing::Instance> &instances, const std::vector<uint64_t> &addresses) {
		// Writes a small Python script with one pack line per instance, runs it and returns what
		// it prints. The expected bytes thus come from code that shares nothing with
		// VKTracing::set(). Any failure on the way gives an empty or short string, which the
		// caller's length check catches.
		std::string script = "import struct,sys\nr=b''\n";
		for(size_t i = 0; i < instances.size(); i++) {
			const Tracing::Instance &instance = instances[i];
			char line[512];
			// '<' means little-endian without padding: twelve floats, two 32-bit words and one
			// 64-bit address, 48 + 4 + 4 + 8 = 64 bytes or 128 hex digits for a record.
			int n = snprintf(line, sizeof(line), "r+=struct.pack('<12fIIQ'");
			// nine significant digits are enough to get the same 32-bit float back from the text
			for(float value : instance.transform) n += snprintf(line + n, sizeof(line) - n, ",%.9g", value);
			// Bit 8 of the instance flags turns the opaque force off; the other bits have no
			// effect on the expected record, so 8 | 1 gives 0 just as 8 does.
			uint32_t flags = (instance.flags & 8) ? 0 : VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR;
			// Each word holds a 24-bit value with 8 bits above it, as
			// VkAccelerationStructureInstanceKHR lays them out. Data 7 with mask 0x0f becomes
			// 0x0f000007, which little-endian packing writes as 07 00 00 0f.
			snprintf(line + n, sizeof(line) - n, ",(%u&0xffffff)|((%u&0xff)<<24),(%u&0xffffff)|(%u<<24),%llu)\n",
				instance.data, instance.mask, instance.offset, flags, (unsigned long long)addresses[i]);
			script += line;
		}
		// written without a newline, so that the length of the output is exactly 128 digits per
		// instance
		script += "sys.stdout.write(r.hex())\n";
		TempDirectory::Directory directory;
		std::string path = directory.path("records.py");
		FILE *file = fopen(path.c_str(), "w");
		if(file == nullptr) return std::string();
		fputs(script.c_str(), file);
		fclose(file);
		FILE *pipe = popen(("/usr/bin/python3 " + path).c_str(), "r");
		if(pipe == nullptr) return std::string();
		std::string ret;
		char buffer[256];
		while(fgets(buffer, sizeof(buffer), pipe)) ret += buffer;
		pclose(pipe);
		return ret;
	}

	// Lower case and two digits per byte, to match what bytes.hex() prints on the Python side.
	std::string hex(const std::vector<uint8_t> &bytes) {
		std::string ret;
		char digits[3];
		for(uint8_t byte : bytes) {
			snprintf(digits, sizeof(digits), "%02x", byte);
			ret += digits;
		}
		return ret;
	}

	// Adds a scene to the wrapped entry points: a built bottom level of three triangles, a shared
	// scratch buffer and an instance buffer for top levels. Tests begin with empty build records,
	// as if the bottom level had always been there.
	class VKTracingSceneTest : public VKTracingTest {
		protected:
			void SetUp() override {
				VKTracingTest::SetUp();
				// The parent's SetUp() may have skipped the test by returning early, and nothing
				// below can work without acceleration structures.
				if(IsSkipped() || HasFatalFailure()) return;
				ASSERT_TRUE(createBuffer(vertices, InputFlags, strip(3)));
				ASSERT_TRUE(createBuffer(indices, InputFlags, std::vector<uint32_t>({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 })));
				bottom.addVertexBuffer(10, FormatRGBf32, 12, &vertices, 0);
				bottom.addIndexBuffer(10, FormatRu32, &indices, 0);
				// FlagUpdate has to be given at creation for a later refit to be possible; the ray
				// test moves the vertices and refits this structure.
				ASSERT_TRUE(bottom.create(Tracing::TypeTriangle, Tracing::FlagUpdate));
				// One megabyte serves the builds of all tests on this fixture. A test with larger
				// geometry must check it against getBuildSize(), as
				// UpdateRefitsOnlyABuiltStructure does.
				ASSERT_TRUE(createScratch(scratch, 0x100000));
				ASSERT_TRUE(bottom.build(context, &scratch, 0, Tracing::FlagNone));
				// the instance buffer starts as a pattern
				std::vector<uint8_t> pattern(4 * 64);
				// The factor 7 is odd, so the 256 bytes all differ and a record written at the
				// wrong place can't go unnoticed.
				for(size_t i = 0; i < pattern.size(); i++) pattern[i] = (uint8_t)(i * 7 + 3);
				ASSERT_TRUE(createBuffer(instance_buffer, (Buffer::Flags)(InputFlags | Buffer::FlagSource), pattern));
				ASSERT_TRUE(context->finish(true, false));
				// drops the record of the bottom level's own build, so that index 0 is the first
				// build of the test itself
				build_calls.clear();
			}
			// The members are destroyed with the fixture object, which is after TearDown() and so
			// after the device. They are cleared by hand here for that reason; a new Vulkan member
			// of this class needs its line too.
			void TearDown() override {
				// before the device goes
				bottom.clear();
				vertices.clear();
				indices.clear();
				scratch.clear();
				instance_buffer.clear();
				VKTracingTest::TearDown();
			}

			std::vector<uint8_t> readInstances() {
				std::vector<uint8_t> ret(instance_buffer.getSize());
				// EXPECT and not ASSERT, since a fatal assertion can't be used in a function that
				// returns a value. After a failed read the caller gets zeros.
				EXPECT_TRUE(instance_buffer.get(context, 0, ret.data(), ret.size()));
				return ret;
			}

			Tracing::Instance instance(float x, uint32_t data, uint32_t mask, uint32_t flags, uint32_t offset, Tracing *tracing) {
				Tracing::Instance ret = {};
				// Three rows of four, the translation in the last column: elements 3, 7 and 11.
				// The y and z shifts are fixed at values that floats hold exactly.
				const float transform[12] = { 1, 0, 0, x, 0, 1, 0, 0.5f, 0, 0, 1, -2.25f };
				memcpy(ret.transform, transform, sizeof(transform));
				// Cuts the values to the widths of the record's fields: 0x1234567 becomes
				// 0x234567, a mask of 0x1ff becomes 0xff and an offset of 0xabcdef1 becomes
				// 0xbcdef1.
				ret.data = data & 0xffffff;
				ret.mask = mask & 0xff;
				ret.flags = flags & 0xff;
				ret.offset = offset & 0xffffff;
				ret.tracing = tracing;
				return ret;
			}

			VKBuffer vertices { 0 }, indices { 0 }, scratch { 0 }, instance_buffer { 0 };
			VKTracing bottom { 0 };
	};

	TEST_F(VKTracingSceneTest, InstanceRecordsAsPythonPacksThem) {
		VKTracing top(0);
		// The records start at the second of the four 64-byte places, so three of them end exactly
		// at byte 256, and the first place shows whether the offset was kept.
		top.setInstanceBuffer(3, &instance_buffer, 64);
		ASSERT_TRUE(top.create(Tracing::TypeInstance));
		EXPECT_EQ(top.getGeometry(0).geometry.instances.data.deviceAddress, instance_buffer.getBufferAddress() + 64);
		EXPECT_EQ(top.getBuildGeometryInfo().type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
		// the values above 24 and 8 bits lose their high bits; flag 8 drops the opaque force
		std::vector<Tracing::Instance> instances = {
			instance(0.0f, 0x1234567, 0x1ff, 0, 0xabcdef1, &bottom),
			instance(3.5f, 7, 0x0f, 8, 2, &bottom),
			instance(-1.25f, 0xffffff, 0x80, 8 | 1, 0, &bottom),
		};
		ASSERT_TRUE(top.set(context, instances.data(), 3));
		std::vector<uint8_t> bytes = readInstances();
		std::vector<uint8_t> written(bytes.begin() + 64, bytes.end());
		std::string expected = python_records(instances, { bottom.getTracingAddress(), bottom.getTracingAddress(), bottom.getTracingAddress() });
		// An empty or cut output of the script is reported here, before it could look like a wrong
		// record.
		ASSERT_EQ(expected.size(), 3u * 128u) << "no python3";
		EXPECT_EQ(hex(written), expected);
		// the first 64 bytes stay as they were
		for(size_t i = 0; i < 64; i++) EXPECT_EQ(bytes[i], (uint8_t)(i * 7 + 3)) << i;
		// a second upload needs no more than the first
		ASSERT_TRUE(top.set(context, instances.data(), 3));

		ASSERT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_EQ(build_calls.size(), 1u);
		EXPECT_EQ(build_calls[0].counts, std::vector<uint32_t>({ 3 }));
		ASSERT_TRUE(context->finish(true, false));

		// the record as the static table gives it, for the cut fields
		Tracing::Instance wide = instance(0.0f, 0xffffff, 0xff, 0, 0xffffff, &bottom);
		// The address is a plain argument, so 42 can stand in for a real one. Full fields are the
		// hard case: a value spilling into its neighbour in the same word would show in one of the
		// checks.
		VKTracing::VKInstance record = VKTracing::get_instance(wide, 42);
		EXPECT_EQ(record.data, 0xffffffu);
		EXPECT_EQ(record.mask, 0xffu);
		EXPECT_EQ(record.offset, 0xffffffu);
		EXPECT_EQ(record.flags, (uint32_t)VK_GEOMETRY_INSTANCE_FORCE_OPAQUE_BIT_KHR);
		EXPECT_EQ(record.address, 42u);
	}

	TEST_F(VKTracingSceneTest, MappedInstanceBufferTakesTwoUploads) {
		// written through a mapping: the second upload finds the access tracked already
		VKBuffer mapped(0);
		ASSERT_TRUE(mapped.create((Buffer::Flags)(InputFlags | Buffer::FlagWrite | Buffer::FlagSource), 2 * 64));
		VKTracing top(0);
		top.setInstanceBuffer(2, &mapped, 0);
		ASSERT_TRUE(top.create(Tracing::TypeInstance));
		std::vector<Tracing::Instance> instances = { instance(1.0f, 3, 0xff, 0, 0, &bottom), instance(2.0f, 4, 0x0f, 8, 1, &bottom) };
		ASSERT_TRUE(top.set(context, instances.data(), 2));
		ASSERT_TRUE(top.set(context, instances.data(), 2));
		// Both bits must be set after two uploads: the tracked access has to cover the shader read
		// as well as the write.
		EXPECT_EQ(mapped.getBufferAccess() & (VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT), (VkAccessFlags)(VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT));
		ASSERT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_TRUE(context->finish(true, false));
		VKTracing::VKInstance records[2] = {};
		ASSERT_TRUE(mapped.get(context, 0, records, sizeof(records)));
		EXPECT_EQ(records[1].data, 4u);
		// instance flag 8 took away the opaque force, and nothing else is set
		EXPECT_EQ(records[1].flags, 0u);
		EXPECT_EQ(records[0].address, bottom.getTracingAddress());
	}

	TEST_F(VKTracingSceneTest, InvalidInstancesUploadNothing) {
		VKTracing top(0);
		top.setInstanceBuffer(2, &instance_buffer, 0);
		ASSERT_TRUE(top.create(Tracing::TypeInstance));
		VKTracing uncreated(0);
		std::vector<uint8_t> before = readInstances();
		// Three ways to be no valid bottom level: a top level, a structure never created and a
		// null pointer.
		Tracing *bad[] = { &top, &uncreated, nullptr };
		for(Tracing *tracing : bad) {
			// The valid instance comes first. If set() wrote records while still checking, the
			// first place in the buffer would change, and the comparison with before would show
			// it.
			std::vector<Tracing::Instance> instances = { instance(0.0f, 1, 0xff, 0, 0, &bottom), instance(0.0f, 2, 0xff, 0, 0, tracing) };
			LogLines log;
			EXPECT_FALSE(top.set(context, instances.data(), 2));
			EXPECT_EQ(log.text(), "VKTracing::set(): invalid geometry tracing\n");
			EXPECT_EQ(readInstances(), before);
		}
		// no instance buffer
		VKTracing empty(0);
		// The count alone is set, so that the missing buffer is what set() stumbles over.
		empty.setNumInstances(1);
		std::vector<Tracing::Instance> one = { instance(0.0f, 1, 0xff, 0, 0, &bottom) };
		LogLines log;
		EXPECT_FALSE(empty.set(context, one.data(), 1));
		EXPECT_EQ(log.text(), "VKTracing::set(): instance buffer is not defined\n");
	}

	// The primitive count comes from a buffer on the device here. Whether such a build is possible
	// is up to the adapter, so both outcomes are checked: a build that succeeds, or a refusal with
	// its message and isBuilt() still false.
	TEST_F(VKTracingSceneTest, IndirectBuildNeedsItsFeature) {
		VKBuffer indirect(0);
		// primitiveCount 1, with the three offsets at zero
		VkAccelerationStructureBuildRangeInfoKHR range = { 1, 0, 0, 0 };
		ASSERT_TRUE(indirect.create(context, (Buffer::Flags)(Buffer::FlagAddress | Buffer::FlagIndirect), &range, sizeof(range)));
		VKTracing top(0);
		top.setInstanceBuffer(1, &instance_buffer, 0);
		top.setIndirectBuffer(&indirect, 0);
		ASSERT_TRUE(top.create(Tracing::TypeInstance));
		std::vector<Tracing::Instance> one = { instance(0.0f, 1, 0xff, 0, 0, &bottom) };
		ASSERT_TRUE(top.set(context, one.data(), 1));
		if(adapter->getAccelerationStructureFeatures().accelerationStructureIndirectBuild) {
			EXPECT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
			EXPECT_TRUE(top.isBuilt());
		} else {
			LogLines log;
			EXPECT_FALSE(top.build(context, &scratch, 0, Tracing::FlagNone));
			EXPECT_EQ(log.text(), "VKTracing::build(): can't build Instance 1 tracing indirectly\n");
			EXPECT_FALSE(top.isBuilt());
		}
		// Holds on both branches: a refused build records nothing, and an indirect one doesn't
		// pass through the wrapped entry point.
		EXPECT_TRUE(build_calls.empty());
		ASSERT_TRUE(context->finish(true, false));
	}

	// create() fixes the largest primitive count, since the sizes were computed for it. A later
	// build may use fewer, but more would overrun the structure's memory, so build() has to turn
	// it down before recording.
	TEST_F(VKTracingSceneTest, CountsAboveTheSizesAreRefused) {
		VKTracing top(0);
		top.setInstanceBuffer(2, &instance_buffer, 0);
		ASSERT_TRUE(top.create(Tracing::TypeInstance));
		std::vector<Tracing::Instance> three(3, instance(0.0f, 1, 0xff, 0, 0, &bottom));
		// Three records fit in the instance buffer, which has room for four, so set() succeeds and
		// takes over the count. It is build() that compares it with the 2 of create().
		ASSERT_TRUE(top.set(context, three.data(), 3));
		{
			LogLines log;
			EXPECT_FALSE(top.build(context, &scratch, 0, Tracing::FlagNone));
			EXPECT_EQ(log.text(), "VKTracing::build(): invalid primitive count 3 above 2\n");
			EXPECT_FALSE(top.isBuilt());
		}
		// fewer than created for is fine
		ASSERT_TRUE(top.set(context, three.data(), 1));
		EXPECT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
		// so are a bottom level's indices
		VKTracing tracing(0, &bottom);
		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle));
		// 6 indices make 2 triangles, below the 3 that the 10 indices gave at creation; the 12
		// further down make 4 and are refused.
		tracing.setNumIndices(0, 6);
		EXPECT_TRUE(tracing.build(context, &scratch, 0, Tracing::FlagNone));
		tracing.setNumIndices(0, 12);
		LogLines log;
		EXPECT_FALSE(tracing.build(context, &scratch, 0, Tracing::FlagNone));
		EXPECT_EQ(log.text(), "VKTracing::build(): invalid primitive count 4 above 3\n");
		// Four builds were asked for and two were refused; the refused ones never reached the
		// driver.
		ASSERT_EQ(build_calls.size(), 2u);
		EXPECT_EQ(build_calls[0].counts, std::vector<uint32_t>({ 1 }));
		EXPECT_EQ(build_calls[1].counts, std::vector<uint32_t>({ 2 }));
		ASSERT_TRUE(context->finish(true, false));
	}

	TEST_F(VKTracingSceneTest, UpdateRefitsOnlyABuiltStructure) {
		VKTracing tracing(0);
		tracing.addVertexBuffer(10, FormatRGBf32, 12, &vertices, 0);
		tracing.addIndexBuffer(10, FormatRu32, &indices, 0);
		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle, Tracing::FlagUpdate));
		EXPECT_EQ(tracing.getBuildGeometryInfo().flags, (VkBuildAccelerationStructureFlagsKHR)VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR);
		ASSERT_GE(scratch.getSize(), tracing.getBuildSize());
		// never built: a full build
		ASSERT_TRUE(tracing.build(context, &scratch, 0, Tracing::FlagUpdate));
		// The refit reads the structure that the first build writes, so that build has to be done
		// before the next is recorded.
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_TRUE(tracing.build(context, &scratch, 0, Tracing::FlagUpdate));
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_EQ(build_calls.size(), 2u);
		EXPECT_EQ(build_calls[0].mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
		EXPECT_EQ(build_calls[0].src, VK_NULL_HANDLE);
		EXPECT_EQ(build_calls[1].mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR);
		// Source and destination are the same: the refit happens in place, so the structure keeps
		// its address and instances that refer to it stay valid.
		EXPECT_EQ(build_calls[1].src, tracing.getAccelerationStructure());
		EXPECT_EQ(build_calls[1].dst, tracing.getAccelerationStructure());
		// the stored record stays a full build
		EXPECT_EQ(tracing.getBuildGeometryInfo().mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);

		// a structure made without FlagUpdate can't be refitted: built again in full
		build_calls.clear();
		// This build is recorded as well. The two builds of fixed are therefore entries 1 and 2,
		// and entry 2 is the one asked to update.
		ASSERT_TRUE(bottom.build(context, &scratch, 0, Tracing::FlagNone));
		VKTracing fixed(0, &tracing);
		ASSERT_TRUE(fixed.create(Tracing::TypeTriangle));
		ASSERT_TRUE(fixed.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_TRUE(fixed.build(context, &scratch, 0, Tracing::FlagUpdate));
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_EQ(build_calls.size(), 3u);
		EXPECT_EQ(build_calls[2].mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_BUILD_KHR);
	}

	// The build goes into a temporary structure and a compacting copy brings it into the final
	// one. The recorded handles show this path: the build's dst is the copy's src, and the copy's
	// dst is what getAccelerationStructure() returns.
	TEST_F(VKTracingSceneTest, CompactionBuildsAsideAndCopies) {
		VKTracing tracing(0);
		tracing.addVertexBuffer(10, FormatRGBf32, 12, &vertices, 0);
		tracing.addIndexBuffer(10, FormatRu32, &indices, 0);
		ASSERT_TRUE(tracing.create(Tracing::TypeTriangle, Tracing::FlagCompact));
		ASSERT_TRUE(tracing.build(context, &scratch, 0, Tracing::FlagCompact));
		ASSERT_EQ(build_calls.size(), 1u);
		ASSERT_EQ(copy_calls.size(), 1u);
		EXPECT_NE(build_calls[0].dst, tracing.getAccelerationStructure());
		EXPECT_EQ(copy_calls[0].src, build_calls[0].dst);
		EXPECT_EQ(copy_calls[0].dst, tracing.getAccelerationStructure());
		EXPECT_EQ(copy_calls[0].mode, VK_COPY_ACCELERATION_STRUCTURE_MODE_COMPACT_KHR);
		// the structure aside goes when the frame retires
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_TRUE(context->flip(true, false));
		ASSERT_TRUE(context->finish(true, false));

		// the address reaches a buffer
		VKBuffer target(0);
		// Room for two 64-bit addresses; the copy at offset 8 fills the second, which is
		// address[1] below.
		ASSERT_TRUE(target.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 16));
		ASSERT_TRUE(tracing.copy(context, &target, 8));
		uint64_t address[2] = {};
		ASSERT_TRUE(target.get(context, 0, address, sizeof(address)));
		EXPECT_EQ(address[1], tracing.getTracingAddress());
		LogLines log;
		// eight bytes from offset 12 would end at 20, past the 16 of the buffer
		EXPECT_FALSE(tracing.copy(context, &target, 12));
		EXPECT_NE(log.text().find("VKTracing::copy(): can't copy tracing\n"), std::string::npos);
	}

	// one ray per invocation along +z from rays[i].xyz; hits[i] = (t, custom index, primitive, 1) or all -1
	[[maybe_unused]] const char *ray_kernel = "#version 460\n#extension GL_EXT_ray_query : require\nlayout(local_size_x = 64) in;\n"
		"layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;\n"
		"layout(set = 0, binding = 1, std430) buffer Rays { vec4 rays[]; };\n"
		"layout(set = 0, binding = 2, std430) buffer Hits { vec4 hits[]; };\n"
		"void main() {\n"
		"	uint i = gl_GlobalInvocationID.x;\n"
		"	if(i >= uint(rays.length())) return;\n"
		"	rayQueryEXT query;\n"
		"	rayQueryInitializeEXT(query, scene, gl_RayFlagsOpaqueEXT, 0xff, rays[i].xyz, 0.0, vec3(0.0, 0.0, 1.0), 100.0);\n"
		"	while(rayQueryProceedEXT(query)) {}\n"
		"	if(rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT) {\n"
		"		hits[i] = vec4(rayQueryGetIntersectionTEXT(query, true), float(rayQueryGetIntersectionInstanceCustomIndexEXT(query, true)), float(rayQueryGetIntersectionPrimitiveIndexEXT(query, true)), 1.0);\n"
		"	} else {\n"
		"		hits[i] = vec4(-1.0);\n"
		"	}\n"
		"}\n";

	// the kernel's Vulkan objects, destroyed with it
	struct RayKernel {
		// The handles are raw and freed by the destructor, so an object must not be copied once
		// create() has run: both copies would destroy the same handles.
		explicit RayKernel(VKAdapter *adapter) : device(adapter->getDevice()) {}
		// create() may stop at any step, so each handle is tested. The descriptor set needs no
		// call of its own, as it is freed with its pool.
		~RayKernel() {
			if(pipeline) vkDestroyPipeline(device, pipeline, nullptr);
			if(pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
			if(set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
			if(pool) vkDestroyDescriptorPool(device, pool, nullptr);
			if(module) vkDestroyShaderModule(device, module, nullptr);
		}
		// Returns false at the first failure and leaves what it made so far to the destructor. It
		// is meant to run once per object, as a second run would overwrite handles that are still
		// alive.
		bool create(StageCompiler compiler) {
			std::string error;
			std::vector<uint32_t> words;
			if(compiler == StageCompiler::Ours) {
				// the library's GLSL path without a device
				ShaderCompiler shader;
				LogLines log;
				// On a failed compilation words stays empty, which is the sign checked below, and
				// the captured log lines become the failure's text.
				if(shader.createGLSL(ShaderType::TypeCompute, ray_kernel)) words.assign(shader.getOpcodes().get(), shader.getOpcodes().get() + shader.getOpcodes().size());
				error = log.text();
			} else {
#if NORVANE_TEST_SPIRV_GLSLANG
				words = SpirvGlslang::compile(ShaderType::TypeCompute, ray_kernel, &error, true);
#else
				error = "glslang is not in this build";
#endif
			}
			if(words.empty()) {
				ADD_FAILURE() << error;
				return false;
			}
			VkShaderModuleCreateInfo module_info = {};
			module_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
			// in bytes, while words counts 32-bit units
			module_info.codeSize = words.size() * 4;
			module_info.pCode = words.data();
			if(vkCreateShaderModule(device, &module_info, nullptr, &module) != VK_SUCCESS) return false;
			// The binding numbers and types must match the layout lines of ray_kernel: the scene
			// at 0, the rays at 1 and the hits at 2. dispatch() relies on the same order.
			VkDescriptorSetLayoutBinding bindings[3] = {
				{ 0, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
				{ 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
				{ 2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr },
			};
			VkDescriptorSetLayoutCreateInfo set_info = {};
			set_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
			set_info.bindingCount = 3;
			set_info.pBindings = bindings;
			if(vkCreateDescriptorSetLayout(device, &set_info, nullptr, &set_layout) != VK_SUCCESS) return false;
			VkPipelineLayoutCreateInfo layout_info = {};
			layout_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
			layout_info.setLayoutCount = 1;
			layout_info.pSetLayouts = &set_layout;
			if(vkCreatePipelineLayout(device, &layout_info, nullptr, &pipeline_layout) != VK_SUCCESS) return false;
			VkComputePipelineCreateInfo pipeline_info = {};
			pipeline_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
			pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
			pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
			pipeline_info.stage.module = module;
			pipeline_info.stage.pName = "main";
			pipeline_info.layout = pipeline_layout;
			if(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &pipeline) != VK_SUCCESS) return false;
			// just enough for the single set allocated below: one structure and two storage
			// buffers
			VkDescriptorPoolSize sizes[2] = { { VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1 }, { VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2 } };
			VkDescriptorPoolCreateInfo pool_info = {};
			pool_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
			pool_info.maxSets = 1;
			pool_info.poolSizeCount = 2;
			pool_info.pPoolSizes = sizes;
			if(vkCreateDescriptorPool(device, &pool_info, nullptr, &pool) != VK_SUCCESS) return false;
			VkDescriptorSetAllocateInfo allocate_info = {};
			allocate_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
			allocate_info.descriptorPool = pool;
			allocate_info.descriptorSetCount = 1;
			allocate_info.pSetLayouts = &set_layout;
			return (vkAllocateDescriptorSets(device, &allocate_info, &set) == VK_SUCCESS);
		}
		// Rewrites the descriptor set and then records the dispatch. Vulkan forbids updating a set
		// that pending work uses, so earlier work with this kernel must be finished first, as
		// compare() does.
		void dispatch(VKContext *context, VKTracing &scene, VKBuffer &rays, VKBuffer &hits, uint32_t count) {
			VkAccelerationStructureKHR structure = scene.getAccelerationStructure();
			VkWriteDescriptorSetAccelerationStructureKHR structure_info = {};
			structure_info.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR;
			structure_info.accelerationStructureCount = 1;
			structure_info.pAccelerationStructures = &structure;
			VkDescriptorBufferInfo buffer_infos[2] = { { rays.getBuffer(), 0, VK_WHOLE_SIZE }, { hits.getBuffer(), 0, VK_WHOLE_SIZE } };
			VkWriteDescriptorSet writes[3] = {};
			for(uint32_t i = 0; i < 3; i++) {
				writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
				writes[i].dstSet = set;
				writes[i].dstBinding = i;
				writes[i].descriptorCount = 1;
				writes[i].descriptorType = (i == 0) ? VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
				// An acceleration structure has no field in VkWriteDescriptorSet and is passed
				// through pNext. The buffers start at binding 1, hence i - 1.
				if(i == 0) writes[i].pNext = &structure_info;
				else writes[i].pBufferInfo = &buffer_infos[i - 1];
			}
			vkUpdateDescriptorSets(device, 3, writes, 0, nullptr);
			// The set is written with bare Vulkan calls, so the buffers have to be told of the
			// coming shader accesses by hand, before the dispatch is recorded.
			rays.setBufferAccess(context, VK_ACCESS_SHADER_READ_BIT, true);
			hits.setBufferAccess(context, VK_ACCESS_SHADER_WRITE_BIT, true);
			VkCommandBuffer command = context->getCommand();
			VKAdapter *adapter = context->getAdapter();
			adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
			adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout, 0, 1, &set, 0, nullptr);
			// Rounded up to whole groups of 64: 256 rays take (256 + 63) / 64 = 4 groups. With
			// other counts the extra invocations return early in the kernel, at its check against
			// rays.length().
			adapter->vkCmdDispatch(command, (count + 63) / 64, 1, 1);
		}

		VkDevice device;
		VkShaderModule module = VK_NULL_HANDLE;
		VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
		VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
		VkPipeline pipeline = VK_NULL_HANDLE;
		VkDescriptorPool pool = VK_NULL_HANDLE;
		VkDescriptorSet set = VK_NULL_HANDLE;
	};

	// The same rays go through two kernels on the device and through a plain CPU test. Both
	// kernels must agree with the CPU on hit or miss, distance, instance and primitive, first for
	// the scene as built and then after the strip has moved.
	TEST_F(VKTracingSceneTest, RaysHitWhatTheCpuHits) {
		if(!adapter->getRayQueryFeatures().rayQuery) GTEST_SKIP() << "no ray queries";
		// two shifted copies of the strip's three triangles, the nearer one first
		const double shifts[2][3] = { { 0.0, 0.0, 2.0 }, { 0.5, 0.25, 4.0 } };
		// different and not zero, so that a hit tells which copy it came from
		const uint32_t custom[2] = { 5, 9 };
		VKTracing top(0);
		top.setInstanceBuffer(2, &instance_buffer, 0);
		ASSERT_TRUE(top.create(Tracing::TypeInstance, Tracing::FlagFastTrace));
		std::vector<Tracing::Instance> instances;
		for(uint32_t i = 0; i < 2; i++) {
			instances.push_back(instance(0.0f, custom[i], 0xff, 0, 0, &bottom));
			// replaces the translation that instance() filled in, in the last column of each row
			instances.back().transform[3] = (float)shifts[i][0];
			instances.back().transform[7] = (float)shifts[i][1];
			instances.back().transform[11] = (float)shifts[i][2];
		}
		ASSERT_TRUE(top.set(context, instances.data(), 2));
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_TRUE(context->finish(true, false));

		// 16 x 16 rays over the scene, off every edge
		const uint32_t count = 256;
		std::vector<float> rays;
		for(uint32_t j = 0; j < 16; j++) {
			for(uint32_t i = 0; i < 16; i++) {
				// x runs from about -0.33 to 4.36 and y from about -0.27 to 1.60, while the two
				// copies cover 0 to 4.5 and 0 to 1.25. The uneven offsets keep rays off edges,
				// where the CPU and the device could rightly disagree.
				rays.push_back(-0.37f + 0.3125f * (float)i + 0.0417f);
				rays.push_back(-0.29f + 0.125f * (float)j + 0.0173f);
				rays.push_back(0.0f);
				// pads to the vec4 the kernel reads; the shader uses xyz alone
				rays.push_back(0.0f);
			}
		}
		VKBuffer ray_buffer(0), hit_buffer(0);
		ASSERT_TRUE(createBuffer(ray_buffer, Buffer::FlagStorage, rays));
		ASSERT_TRUE(hit_buffer.create((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), count * 16));
		// the kernel of each compiler
		RayKernel kernels[2] = { RayKernel(adapter), RayKernel(adapter) };
		for(uint32_t c = 0; c < 2; c++) {
			SCOPED_TRACE(NorvaneTestVK::getCompilerName(NorvaneTestVK::stage_compilers[c]));
			ASSERT_TRUE(kernels[c].create(NorvaneTestVK::stage_compilers[c]));
		}
		// the scene's hits against the CPU's over the triangles at these positions, the same from both kernels
		uint32_t hit_count = 0;
		// Takes the vertex positions as an argument, so it serves the moved strip too. A failed
		// ASSERT leaves just this lambda, not the test, and the test then goes on with the
		// hit_count of that moment.
		auto compare = [&](const std::vector<float> &vertices_cpu) {
			std::vector<NorvaneTestRays::Triangle> triangles;
			for(uint32_t i = 0; i < 2; i++) {
				for(uint32_t p = 0; p < 3; p++) {
					NorvaneTestRays::Triangle triangle = {};
					for(uint32_t k = 0; k < 3; k++) {
						// Primitive p uses vertices 3p to 3p + 2, as the indices run in order: p =
						// 1 and k = 2 give vertex 5, whose floats start at 15.
						const float *v = &vertices_cpu[(p * 3 + k) * 3];
						triangle.v[k] = { v[0] + shifts[i][0], v[1] + shifts[i][1], v[2] + shifts[i][2] };
					}
					triangle.instance = custom[i];
					triangle.primitive = p;
					triangles.push_back(triangle);
				}
			}
			std::vector<float> hits[2];
			for(uint32_t c = 0; c < 2; c++) {
				SCOPED_TRACE(NorvaneTestVK::getCompilerName(NorvaneTestVK::stage_compilers[c]));
				// no value a kernel writes, so that the other kernel's hits are never read
				hits[c].assign(count * 4, -3.0f);
				ASSERT_TRUE(hit_buffer.set(context, 0, hits[c].data(), hits[c].size() * 4));
				// The fill has to be done before the dispatch is recorded, or the two writes to
				// the buffer could meet. It also leaves the descriptor set free for dispatch() to
				// update.
				ASSERT_TRUE(context->finish(true, false));
				kernels[c].dispatch(context, top, ray_buffer, hit_buffer, count);
				ASSERT_TRUE(hit_buffer.get(context, 0, hits[c].data(), hits[c].size() * 4));
				ASSERT_TRUE(context->finish(true, false));
				// Counted anew for each kernel. It counts the CPU's hits, so it comes out the same
				// for both, and the checks after compare() see a single pass.
				hit_count = 0;
				for(uint32_t r = 0; r < count; r++) {
					NorvaneTestRays::Vec3 origin = { rays[r * 4 + 0], rays[r * 4 + 1], rays[r * 4 + 2] };
					NorvaneTestRays::Hit hit = NorvaneTestRays::trace(origin, { 0.0, 0.0, 1.0 }, triangles, 0.0, 100.0);
					const float *seen = &hits[c][r * 4];
					// a negative distance is the CPU test's sign for a miss; the kernel writes -1
					// to all four values then
					if(hit.t < 0.0) {
						EXPECT_EQ(seen[3], -1.0f) << r;
						continue;
					}
					hit_count++;
					EXPECT_EQ(seen[3], 1.0f) << r;
					// planes across the z axis at depths floats hold: the distances are exact
					EXPECT_EQ(seen[0], (float)hit.t) << r;
					EXPECT_EQ(seen[1], (float)hit.instance) << r;
					EXPECT_EQ(seen[2], (float)hit.primitive) << r;
				}
			}
			// Bytewise over all 256 results of 16 bytes, so even a difference in the last bit of a
			// float would show.
			EXPECT_EQ(memcmp(hits[1].data(), hits[0].data(), count * 16), 0);
		};
		compare(strip(3));
		// both copies are seen, and open sky between the triangles
		EXPECT_GT(hit_count, 40u);
		// at least 41 of the 256 rays must miss, or the misses would hardly be tested
		EXPECT_LT(hit_count, count - 40u);

		// the strip moved by a quarter along x and 1.5 along z: a refit of the
		// bottom level and a new build of the top one see it there
		std::vector<float> moved = strip(3);
		// three floats per vertex; x and z move, y stays. The copies then lie at depths 3.5 and
		// 5.5 instead of 2 and 4, values that floats hold exactly.
		for(size_t v = 0; v < moved.size(); v += 3) {
			moved[v + 0] += 0.25f;
			moved[v + 2] += 1.5f;
		}
		// The same buffer is overwritten, because the bottom level's description refers to it and
		// a refit reads the positions from there again.
		ASSERT_TRUE(vertices.set(context, 0, moved.data(), moved.size() * sizeof(float)));
		ASSERT_TRUE(context->finish(true, false));
		build_calls.clear();
		ASSERT_TRUE(bottom.build(context, &scratch, 0, Tracing::FlagUpdate));
		// The top level's build reads the refitted bottom level, so the refit must be done first.
		// The instances aren't set again, as an update in place leaves the address in their
		// records valid.
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_TRUE(top.build(context, &scratch, 0, Tracing::FlagNone));
		ASSERT_TRUE(context->finish(true, false));
		ASSERT_EQ(build_calls.size(), 2u);
		// makes sure that the moved hits come from a refit and not from a full build that happened
		// to give the same picture
		EXPECT_EQ(build_calls[0].mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR);
		compare(moved);
		EXPECT_GT(hit_count, 40u);
	}

} // namespace
