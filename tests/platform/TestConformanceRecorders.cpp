// What every back end's recorders must do, seen through the device model:
// dispatches from ring records and from a buffer, draws of every indirect
// form, sections under a conditional predicate, and the binding checks with
// the back end's class in their messages. The test recorders record these
// calls (their lines are TestRecorders.cpp's) and check their bindings
// through the binding block of the device's platform, but run nothing: the
// parts that read results skip there.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include "TestConformanceDraw.h"
#include "TestDevice.h"
#include "TestDeviceBack.h"

namespace {

	using NorvaneTest::LogLines;
	using Vertex = NorvaneTest::ConformanceVertex;
	using NorvaneTest::TestObjectDevice;
	using Pelk::Buffer;
	using Pelk::Image;
	using Pelk::Pipeline;
	using Pelk::Shader;
	using Pelk::Slice;
	using Pelk::Texture;

	class ConformanceRecordersTest : public NorvaneTest::DeviceBackTest {};

	const char *count_src =
		"layout(local_size_x = 64) in;\n"
		"layout(std430, set = 0, binding = 0) buffer Out { uint result[]; };\n"
		"void main() { atomicAdd(result[0], 1u); }\n";

	/// The invocation counter; the test device does not read the shader's group size.
	Pelk::Kernel *countKernel(Pelk::Device &device) {
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		if(kernel == nullptr) return nullptr;
		kernel->setStorages(1);
		kernel->setGroupSize(64, 1, 1);
		if(!kernel->createShaderGLSL(count_src) || !kernel->create()) {
			device.releaseKernel(kernel);
			return nullptr;
		}
		return kernel;
	}

	// 64 direct, 2 and 3 groups from records, then a section skipped and one run
	TEST_P(ConformanceRecordersTest, DispatchForms) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		bool conditional = onTest() || device.getFeatures().conditionalRendering;
		Pelk::Kernel *kernel = countKernel(device);
		ASSERT_NE(kernel, nullptr);
		const uint32_t zero = 0;
		const uint32_t records[6] = { 0, 0, 0, 3, 1, 1 };
		const uint32_t predicates[2] = { 0, 1 };
		Buffer *out = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), &zero, 4, Pelk::FormatUnknown);
		Buffer *indirect = device.createBuffer(Buffer::FlagIndirect, records, sizeof(records), Pelk::FormatUnknown);
		Buffer *predicate = device.createBuffer((Buffer::Flags)(Buffer::FlagConditional | Buffer::FlagStorage), predicates, sizeof(predicates), Pelk::FormatUnknown);
		ASSERT_TRUE(out && indirect && predicate);
		auto release = NorvaneTest::deferred([&] {
			finish();
			device.releaseKernel(kernel);
			device.releaseBuffer(out);
			device.releaseBuffer(indirect);
			device.releaseBuffer(predicate);
		});
		{
			LogLines log;
			std::unique_ptr<Pelk::Compute> compute(device.createCompute());
			ASSERT_NE(compute, nullptr);
			compute->setKernel(kernel);
			compute->setStorageBuffer(0, out, 0, 4);
			compute->dispatch(64, 1, 1);
			const uint32_t two[3] = { 2, 1, 1 };
			compute->setIndirectData(two, sizeof(two));
			compute->dispatchIndirect();
			compute->setIndirectBuffer(indirect, 12);
			compute->dispatchIndirect();
			if(conditional) {
				compute->beginConditional(predicate, 0);
				compute->dispatch(64, 1, 1);
				compute->endConditional();
				compute->beginConditional(predicate, 4);
				compute->dispatch(128, 1, 1);
				compute->endConditional();
			}
			compute.reset();
			EXPECT_EQ(log.text(), "");
		}
		if(onTest()) GTEST_SKIP() << "the test device records kernels but runs none";
		ASSERT_TRUE(device.flip(nullptr));
		uint32_t count = 0;
		ASSERT_TRUE(device.getBuffer(out, 0, &count, 4));
		EXPECT_EQ(count, conditional ? 512u : 384u);
		if(!conditional) GTEST_SKIP() << "no conditional sections: the direct and indirect forms only";
	}

	/// Mesa 22.3's lavapipe reads an indexed record's indices from the start of the
	/// index buffer, whatever offset it is bound at (the backported one reads them there).
	bool readsIndirectIndexOffset([[maybe_unused]] Pelk::Device &device) {
	#if defined(NORVANE_TEST_VULKAN_DRIVER)
		const VkPhysicalDeviceDriverProperties &driver = static_cast<Pelk::VKDevice&>(device).getAdapter()->getDriver();
		return !(driver.driverID == VK_DRIVER_ID_MESA_LLVMPIPE && strncmp(driver.driverInfo, "Mesa ", 5) == 0 && atoi(driver.driverInfo + 5) < 25);
	#else
		return true;
	#endif
	}

	constexpr uint32_t Size = 16;
	constexpr uint32_t NumBands = 8;

	/// The colour of a band of two pixel columns.
	constexpr uint32_t bandColor(uint32_t band) { return 0xff000000u | ((band + 1) * 0x1f) | (((NumBands - band) * 0x1d) << 8); }

	/// Two triangles per band, each band an eighth of the target's width in its colour.
	std::vector<Vertex> bandVertices() {
		std::vector<Vertex> ret;
		for(uint32_t band = 0; band < NumBands; band++) {
			float x0 = -1.0f + 0.25f * (float)band, x1 = x0 + 0.25f;
			uint32_t color = bandColor(band);
			Vertex a = { x0, -1.0f, 0.5f, color }, b = { x1, -1.0f, 0.5f, color }, c = { x0, 1.0f, 0.5f, color }, d = { x1, 1.0f, 0.5f, color };
			ret.insert(ret.end(), { a, b, c, c, b, d });
		}
		return ret;
	}

	// eight bands of two columns, each from one form of draw: direct, two records,
	// a count of one of two records, indexed records, a section run and one skipped
	TEST_P(ConformanceRecordersTest, DrawForms) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		if(!onTest() && !device.hasTarget(Pelk::FormatRGBAu8n)) GTEST_SKIP() << "no RGBAu8n targets";
		bool count_form = onTest() || device.getFeatures().drawIndirectCount;
		bool conditional = onTest() || device.getFeatures().conditionalRendering;
		std::vector<Vertex> vertices = bandVertices();
		Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device);
		ASSERT_NE(pipeline, nullptr);
		const uint32_t one = 1;
		const uint32_t predicates[2] = { 1, 0 };
		const uint32_t indices[6] = { 0, 1, 2, 3, 4, 5 };
		// an index buffer bound at 0: Mesa 22.3's lavapipe reads indexed records from the buffer's start (IndexedIndirectOffsets)
		Buffer *index = device.createBuffer(Buffer::FlagIndex, indices, sizeof(indices), Pelk::FormatUnknown);
		Buffer *count = device.createBuffer(Buffer::FlagIndirect, &one, 4, Pelk::FormatUnknown);
		Buffer *predicate = device.createBuffer((Buffer::Flags)(Buffer::FlagConditional | Buffer::FlagStorage), predicates, sizeof(predicates), Pelk::FormatUnknown);
		Texture *color = device.createTexture2D(Pelk::FormatRGBAu8n, Size, Size, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource));
		Pelk::Target *target = device.createTarget();
		ASSERT_TRUE(index && count && predicate && color && target);
		auto release = NorvaneTest::deferred([&] {
			// the frame's commands name the target's pass
			finish();
			delete target;
			device.releasePipeline(pipeline);
			device.releaseBuffer(index);
			device.releaseBuffer(count);
			device.releaseBuffer(predicate);
			device.releaseTexture(color);
		});
		target->setColorTexture(color, Pelk::Target::OpClearStore);
		target->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
		ASSERT_TRUE(target->begin());
		{
			LogLines log;
			std::unique_ptr<Pelk::Command> command(device.createCommand(target));
			ASSERT_NE(command, nullptr);
			command->setPipeline(pipeline);
			command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			command->drawArrays(6, 0);
			// four words per array record, five per indexed record (the fourth signed)
			const uint32_t arrays[4][4] = { { 6, 1, 6, 0 }, { 6, 1, 12, 0 }, { 6, 1, 18, 0 }, { 6, 1, 24, 0 } };
			command->setIndirectData(arrays, sizeof(arrays));
			command->drawArraysIndirect(2, sizeof(arrays[0]));
			if(count_form) {
				command->setIndirectOffset(2 * sizeof(arrays[0]), true);
				command->drawArraysIndirect(count, 0, 2, sizeof(arrays[0]));
			}
			command->setIndexBuffer(Pelk::FormatRu32, index, 0);
			const uint32_t elements[5] = { 6, 1, 0, 30, 0 };
			command->setIndirectData(elements, sizeof(elements));
			command->drawElementsIndirect(1, sizeof(elements));
			if(conditional) {
				command->beginConditional(predicate, 0);
				command->drawArrays(6, 36);
				command->endConditional();
				command->beginConditional(predicate, 4);
				command->drawArrays(6, 42);
				command->endConditional();
			}
			command.reset();
			EXPECT_EQ(log.text(), "");
		}
		target->end();
		if(onTest()) GTEST_SKIP() << "the test device records draws but rasterizes none";
		Image image(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(Size, Size, 1));
		ASSERT_TRUE(device.getTexture(color, Slice(), image, Slice()));
		const bool drawn[NumBands] = { true, true, true, count_form, false, true, conditional, false };
		for(uint32_t y = 0; y < Size; y++) {
			for(uint32_t x = 0; x < Size; x++) {
				uint32_t pixel = 0, band = x / 2;
				memcpy(&pixel, image.getData() + (y * Size + x) * 4, 4);
				ASSERT_EQ(pixel, drawn[band] ? bandColor(band) : 0u) << "band " << band << " at " << x << " " << y;
			}
		}
		if(!count_form || !conditional) GTEST_SKIP() << "no draw count or conditional sections: the other forms only";
	}

	// indexed records over index data that does not start its buffer: ring data put
	// after the vertex upload and an index buffer bound 24 bytes in, with the index
	// offset relative and absolute. A record's first index counts from the bound data
	// and the shift, as the direct draws' first index does; six zero indices precede
	// the quad, so a lost shift draws nothing.
	TEST_P(ConformanceRecordersTest, IndexedIndirectOffsets) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		if(!onTest() && !device.hasTarget(Pelk::FormatRGBAu8n)) GTEST_SKIP() << "no RGBAu8n targets";
		bool count_form = onTest() || device.getFeatures().drawIndirectCount;
		bool records_offset = onTest() || readsIndirectIndexOffset(device);
		std::vector<Vertex> vertices = bandVertices();
		Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device);
		ASSERT_NE(pipeline, nullptr);
		const uint32_t one = 1;
		const uint32_t quad[6] = { 0, 1, 2, 3, 4, 5 };
		const uint32_t shifted[12] = { 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5 };
		Buffer *index = device.createBuffer(Buffer::FlagIndex, shifted, sizeof(shifted), Pelk::FormatUnknown);
		Buffer *count = device.createBuffer(Buffer::FlagIndirect, &one, 4, Pelk::FormatUnknown);
		Texture *color = device.createTexture2D(Pelk::FormatRGBAu8n, Size, Size, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource));
		Pelk::Target *target = device.createTarget();
		ASSERT_TRUE(index && count && color && target);
		auto release = NorvaneTest::deferred([&] {
			finish();
			delete target;
			device.releasePipeline(pipeline);
			device.releaseBuffer(index);
			device.releaseBuffer(count);
			device.releaseTexture(color);
		});
		enum Draw { Indirect, Count, Direct };
		struct Case {
			const char *name;
			std::function<void(Pelk::Command&)> bind;
			Draw draw;
		};
		const Case cases[NumBands] = {
			{ "ring", [&](Pelk::Command &c) { c.setIndexData(Pelk::FormatRu32, quad, sizeof(quad)); }, Indirect },
			{ "ring, count", [&](Pelk::Command &c) { c.setIndexData(Pelk::FormatRu32, quad, sizeof(quad)); }, Count },
			{ "ring, relative offset", [&](Pelk::Command &c) { c.setIndexData(Pelk::FormatRu32, shifted, sizeof(shifted)); c.setIndexOffset(24, true); }, Indirect },
			{ "ring, absolute offset, count", [&](Pelk::Command &c) { c.setIndexData(Pelk::FormatRu32, shifted, sizeof(shifted)); c.setIndexOffset(24, false); }, Count },
			{ "buffer offset", [&](Pelk::Command &c) { c.setIndexBuffer(Pelk::FormatRu32, index, 24); }, Indirect },
			{ "buffer offset, count", [&](Pelk::Command &c) { c.setIndexBuffer(Pelk::FormatRu32, index, 24); }, Count },
			{ "buffer, absolute offset", [&](Pelk::Command &c) { c.setIndexBuffer(Pelk::FormatRu32, index, 8); c.setIndexOffset(24, false); }, Indirect },
			{ "ring, relative offset, direct after a record", [&](Pelk::Command &c) { c.setIndexData(Pelk::FormatRu32, shifted, sizeof(shifted)); c.setIndexOffset(24, true); }, Direct },
		};
		target->setColorTexture(color, Pelk::Target::OpClearStore);
		target->setClearColor(0.0f, 0.0f, 0.0f, 0.0f);
		ASSERT_TRUE(target->begin());
		{
			LogLines log;
			std::unique_ptr<Pelk::Command> command(device.createCommand(target));
			ASSERT_NE(command, nullptr);
			command->setPipeline(pipeline);
			// an upload before every ring index piece: none starts the ring
			command->setVertexData(0, vertices.data(), vertices.size() * sizeof(Vertex));
			for(uint32_t band = 0; band < NumBands; band++) {
				const Case &c = cases[band];
				// records the driver would read from elsewhere are not drawn at all
				if((c.draw == Count && !count_form) || (c.draw != Direct && !records_offset)) continue;
				c.bind(*command);
				// five words: indices, instances, first index, vertex offset, first instance
				const uint32_t record[5] = { 6, 1, 0, 6 * band, 0 };
				if(c.draw == Direct) {
					// an empty record first: the direct draw after it keeps its first-index shift
					const uint32_t empty[5] = { 0, 1, 0, 0, 0 };
					command->setIndirectData(empty, sizeof(empty));
					command->drawElementsIndirect(1, sizeof(empty));
					command->drawElements(6, 0, (int32_t)(6 * band));
					continue;
				}
				command->setIndirectData(record, sizeof(record));
				if(c.draw == Count) command->drawElementsIndirect(count, 0, 1, sizeof(record));
				else command->drawElementsIndirect(1, sizeof(record));
			}
			command.reset();
			EXPECT_EQ(log.text(), "");
		}
		target->end();
		if(onTest()) GTEST_SKIP() << "the test device records draws but rasterizes none";
		Image image(Image::Type2D, Pelk::FormatRGBAu8n, Pelk::Size(Size, Size, 1));
		ASSERT_TRUE(device.getTexture(color, Slice(), image, Slice()));
		for(uint32_t y = 0; y < Size; y++) {
			for(uint32_t x = 0; x < Size; x++) {
				uint32_t pixel = 0, band = x / 2;
				if(cases[band].draw != Direct && !records_offset) continue;
				bool drawn = (cases[band].draw != Count || count_form);
				memcpy(&pixel, image.getData() + (y * Size + x) * 4, 4);
				ASSERT_EQ(pixel, drawn ? bandColor(band) : 0u) << cases[band].name << " at " << x << " " << y;
			}
		}
		if(!records_offset) GTEST_SKIP() << "the driver reads indexed records from the index buffer's start: the direct draw only";
		if(!count_form) GTEST_SKIP() << "no draw count: the forms without one only";
	}

	// a slot past the declaration, a list past it, a recorder without its program:
	// the checks stop the debug build with the back end's recorder in the message
	TEST_P(ConformanceRecordersTest, BindingChecks) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		// the platform's prefix: a test device of PlatformVK names the Vulkan classes
		const std::string platform = device.getPlatformPrefix();
		const std::string compute_name = platform + "Compute", command_name = platform + "Command";
		Pelk::Kernel *kernel = device.createKernel(nullptr);
		ASSERT_NE(kernel, nullptr);
		kernel->setStorages(1);
		kernel->setGroupSize(64, 1, 1);
		ASSERT_TRUE(kernel->createShaderGLSL(count_src));
		ASSERT_TRUE(kernel->create());
		Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device);
		ASSERT_NE(pipeline, nullptr);
		Buffer *buffer = device.createBuffer(Buffer::FlagStorage, 16, Pelk::FormatUnknown);
		Texture *color = device.createTexture2D(Pelk::FormatRGBAu8n, Size, Size, Texture::FlagTarget);
		Pelk::Target *target = device.createTarget();
		ASSERT_TRUE(buffer && color && target);
		// the command records into an open target: on lavapipe a command made without
		// one and released with a pipeline set crashes the driver
		target->setColorTexture(color, Pelk::Target::OpClearStore);
		ASSERT_TRUE(target->begin());
		std::unique_ptr<Pelk::Compute> compute(device.createCompute());
		std::unique_ptr<Pelk::Command> command(device.createCommand(target));
		ASSERT_TRUE(compute && command);
		auto release = NorvaneTest::deferred([&] {
			command.reset();
			target->end();
			compute.reset();
			// the frame's commands name the target's pass
			finish();
			delete target;
			device.releaseKernel(kernel);
			device.releasePipeline(pipeline);
			device.releaseBuffer(buffer);
			device.releaseTexture(color);
		});
		// no program yet
		EXPECT_CHECK_DEATH(compute->setSampler(0, nullptr), compute_name + "::setSampler\\(\\): kernel is null");
		EXPECT_CHECK_DEATH(command->getVertexData(0, 16), command_name + "::getVertexData\\(\\): pipeline is null");
		// every declared slot bound: on lavapipe a compute recorder released with a
		// texture and a sampler slot unset crashes the driver
		compute->setKernel(kernel);
		compute->setStorageBuffer(0, buffer, 0, 16);
		command->setPipeline(pipeline);
		struct Case {
			std::function<void()> call;
			std::string message;
		};
		const Case cases[] = {
			{ [&] { compute->setStorageBuffer(1, buffer, 0, 16); }, compute_name + "::setStorageBuffer\\(\\): invalid storage index" },
			{ [&] { compute->setUniformBuffer(0, buffer, 0, 16); }, compute_name + "::setUniformBuffer\\(\\): invalid uniform index" },
			{ [&] { compute->setSampler(0, nullptr); }, compute_name + "::setSampler\\(\\): invalid sampler index" },
			{ [&] { Texture *textures[2] = {}; compute->setTextures(0, textures, 2); }, compute_name + "::setTextures\\(\\): invalid textures range" },
			{ [&] { compute->setSurfaceTexture(0, nullptr); }, compute_name + "::setSurfaceTexture\\(\\): invalid texture index" },
			{ [&] { command->setStorageBuffer(0, buffer, 0, 16); }, command_name + "::setStorageBuffer\\(\\): invalid storage index" },
			{ [&] { command->setTexture(0, nullptr); }, command_name + "::setTexture\\(\\): invalid texture index" },
		};
		for([[maybe_unused]] const Case &c : cases) EXPECT_CHECK_DEATH(c.call(), c.message);
	}

	// work with a declared slot unbound is refused with one line naming the back
	// end's recorder and runs nothing; a command made without a target refuses
	// its draws, and its release with a pipeline set sends the driver nothing it
	// dies on (lavapipe did)
	TEST_P(ConformanceRecordersTest, RefusedWork) {
		TestObjectDevice recording;
		Pelk::Device &device = choose(recording);
		const std::string platform = device.getPlatformPrefix();
		Pelk::Kernel *kernel = countKernel(device);
		ASSERT_NE(kernel, nullptr);
		Pipeline *pipeline = NorvaneTest::makeConformancePipeline(device);
		ASSERT_NE(pipeline, nullptr);
		const uint32_t zero = 0;
		Buffer *out = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), &zero, 4, Pelk::FormatUnknown);
		ASSERT_NE(out, nullptr);
		auto release = NorvaneTest::deferred([&] {
			finish();
			device.releaseKernel(kernel);
			device.releasePipeline(pipeline);
			device.releaseBuffer(out);
		});
		const uint32_t groups[3] = { 1, 1, 1 };
		struct Case {
			std::function<void(Pelk::Compute&)> call;
			std::string message;
		};
		const Case cases[] = {
			{ [](Pelk::Compute &c) { c.dispatch(64, 1, 1); }, platform + "Compute::dispatch(): storage slot 0 is not bound\n" },
			{ [&](Pelk::Compute &c) { c.setIndirectData(groups, sizeof(groups)); c.dispatchIndirect(); }, platform + "Compute::dispatchIndirect(): storage slot 0 is not bound\n" },
			// bound, then emptied
			{ [&](Pelk::Compute &c) { c.setStorageBuffer(0, out, 0, 4); c.setStorageBuffer(0, nullptr, 0, 0); c.dispatch(64, 1, 1); }, platform + "Compute::dispatch(): storage slot 0 is not bound\n" },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.message);
			LogLines log;
			{
				std::unique_ptr<Pelk::Compute> compute(device.createCompute());
				ASSERT_NE(compute, nullptr);
				compute->setKernel(kernel);
				c.call(*compute);
			}
			EXPECT_EQ(log.text(), c.message);
		}
		if(onTest()) GTEST_SKIP() << "the test recorders know no target and run no kernel";
		{
			LogLines log;
			{
				std::unique_ptr<Pelk::Command> command(device.createCommand());
				ASSERT_NE(command, nullptr);
				command->setPipeline(pipeline);
				command->drawArrays(3, 0);
			}
			EXPECT_EQ(log.text(), platform + "Command::drawArrays(): target is not enabled\n");
		}
		ASSERT_TRUE(device.flip(nullptr));
		uint32_t count = 1;
		ASSERT_TRUE(device.getBuffer(out, 0, &count, 4));
		EXPECT_EQ(count, 0u);
	}

	INSTANTIATE_TEST_SUITE_P(Back, ConformanceRecordersTest, NorvaneTest::deviceBacks(), NorvaneTest::deviceBackName);

} // namespace
