// The lifetime of the public Vulkan objects: the context, the device and the
// objects made from them lose their last handles in every order, with their
// work recorded and not yet submitted; and the last handles of objects are
// dropped on other threads while the device's thread records and flips.
// Nothing crashes, the validation layer stays silent and the loader closes
// with the last of them.
#include <algorithm>
#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <platform/NorvaneBuffer.h>
#include <platform/NorvaneCommand.h>
#include <platform/NorvaneCompute.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneFence.h>
#include <platform/NorvaneKernel.h>
#include <platform/NorvanePipeline.h>
#include <platform/NorvaneSampler.h>
#include <platform/NorvaneTarget.h>
#include <platform/NorvaneTexture.h>

#include <NorvaneTest.h>

#include "../../platform/vulkan/VKTestContext.h"

namespace {

	using namespace Norvane;

	/// One object of each kind a device makes, with work recorded on each.
	struct Objects {
		explicit Objects(Device &device) {
			const Buffer::Flags flags = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource);
			buffer = device.createBuffer(flags, 1024);
			texture = device.createTexture2D(FormatRGBAu8n, 16, (Texture::Flags)(Texture::FlagSurface | Texture::FlagSource));
			color = device.createTexture2D(FormatRGBAu8n, 16, (Texture::Flags)(Texture::FlagTarget | Texture::FlagSource));
			sampler = device.createSampler(Sampler::FilterLinear, Sampler::WrapModeRepeat, 1);
			fence = device.createFence();
			kernel = device.createKernel();
			kernel.setStorages(1);
			pipeline = device.createPipeline();
			pipeline.setColorFormat(FormatRGBAu8n);
			ok = (buffer && texture && color && sampler && fence && kernel && pipeline);
			ok = ok && kernel.createShaderGLSL(
				"layout(local_size_x = 64) in;\n"
				"layout(std430, binding = 0) buffer Result { uint result[]; };\n"
				"void main() { result[gl_GlobalInvocationID.x] = gl_GlobalInvocationID.x; }\n") && kernel.create();
			ok = ok && pipeline.createShaderGLSL(Shader::TypeVertex,
				"void main() {\n"
				"	vec2 position = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));\n"
				"	gl_Position = vec4(position * 2.0 - 1.0, 0.0, 1.0);\n"
				"}\n");
			ok = ok && pipeline.createShaderGLSL(Shader::TypeFragment,
				"layout(location = 0) out vec4 out_color;\n"
				"void main() { out_color = vec4(0.0, 1.0, 0.0, 1.0); }\n") && pipeline.create();
			if(!ok) return;
			target = device.createTarget({ color }, Target::OpClearStore);
			ok = (bool)target;
			if(!ok) return;
			// work of every object in the current frame, none of it submitted
			const uint8_t red[4] = { 255, 0, 0, 255 };
			ok = device.clearTexture(texture, red) && device.clearBuffer(buffer);
			compute = device.createCompute();
			compute.setKernel(kernel);
			compute.setStorageBuffers(0, { buffer });
			compute.dispatch(256);
			ok = ok && target.begin();
			if(!ok) return;
			command = device.createCommand(target);
			command.setPipeline(pipeline);
			command.drawArrays(3);
			command = Command();
			target.end();
		}

		Buffer buffer;
		Texture texture;
		Texture color;
		Sampler sampler;
		Fence fence;
		Kernel kernel;
		Pipeline pipeline;
		Target target;
		// a recorder kept past the others records into the context from its destructor
		Compute compute;
		Command command;
		bool ok = false;
	};

	enum Part : uint32_t {
		PartContext,
		PartDevice,
		PartObjects,
	};
	const char *part_names[] = { "context", "device", "objects" };

	/// The loader opened by the public context itself: nothing else holds it,
	/// so it closes when the last handle goes.
	class VKDeviceLifetime : public testing::Test {
		protected:
			void SetUp() override {
				NorvaneTestVK::setEnvironment();
				if(NorvaneTestVK::getDriverFile().empty()) {
					if(NorvaneTestVK::isEmulated()) GTEST_SKIP() << "no Vulkan driver under emulation";
					FAIL() << "no Vulkan driver file: " << NORVANE_TEST_VULKAN_DRIVER;
				}
				ASSERT_FALSE(Pelk::VK::isOpened());
			}
			void TearDown() override {
				EXPECT_FALSE(Pelk::VK::isOpened());
			}

			NorvaneTest::DriverBlocks driver_blocks;
	};

	TEST_F(VKDeviceLifetime, DropOrders) {
		// the driver's queue thread keeps two blocks per device that draws
		if(NorvaneTestVK::runWithoutLeakCheck()) return;
		std::array<Part, 3> order = { PartContext, PartDevice, PartObjects };
		do {
			const std::string name = std::string(part_names[order[0]]) + ", " + part_names[order[1]] + ", " + part_names[order[2]];
			SCOPED_TRACE(name);
			std::optional<Context> context(std::in_place, PlatformVK, 0);
			ASSERT_TRUE(context->create());
			// the layer's errors until the last part goes (the loader closes with it)
			std::optional<NorvaneTestVK::Messenger> messenger(std::in_place);
			std::optional<Device> device(std::in_place, *context);
			ASSERT_TRUE((bool)*device);
			std::optional<Objects> objects(std::in_place, *device);
			ASSERT_TRUE(objects->ok);
			for(uint32_t i = 0; i < 3; i++) {
				EXPECT_TRUE(Pelk::VK::isOpened());
				if(i == 2) messenger.reset();
				if(order[i] == PartContext) context.reset();
				if(order[i] == PartDevice) device.reset();
				if(order[i] == PartObjects) objects.reset();
			}
			EXPECT_FALSE(Pelk::VK::isOpened());
		} while(std::next_permutation(order.begin(), order.end()));
	}

	TEST_F(VKDeviceLifetime, ObjectsUsedAfterTheirContext) {
		// the device keeps the context it borrows: it records, flips and reads
		// back once the public context is gone
		std::optional<Context> context(std::in_place, PlatformVK, 0);
		ASSERT_TRUE(context->create());
		{
			Device device(*context);
			NorvaneTestVK::Messenger messenger;
			Buffer buffer = device.createBuffer((Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource), 256);
			ASSERT_TRUE((bool)buffer);
			context.reset();
			std::vector<uint8_t> data(256), result(256);
			for(uint32_t i = 0; i < 256; i++) data[i] = (uint8_t)(i * 5);
			ASSERT_TRUE(device.setBuffer(buffer, data.data(), data.size()));
			ASSERT_TRUE(device.flip());
			ASSERT_TRUE(device.getBuffer(buffer, result.data(), result.size()));
			EXPECT_EQ(result, data);
			ASSERT_TRUE(device.finish());
			EXPECT_TRUE(Pelk::VK::isOpened());
		}
		EXPECT_FALSE(Pelk::VK::isOpened());
	}

	TEST_F(VKDeviceLifetime, LastHandlesDroppedOnOtherThreads) {
		// buffers and textures written in the frame lose their last handles on
		// two other threads while the device's thread flips: each native
		// handle joins one frame's releases and is destroyed once (tsan, layer)
		Context context(PlatformVK, 0);
		ASSERT_TRUE(context.create());
		{
			Device device(context);
			ASSERT_TRUE(device.getFeatures().threadAccess);
			NorvaneTestVK::Messenger messenger;
			const Buffer::Flags flags = (Buffer::Flags)(Buffer::FlagStorage | Buffer::FlagSource);
			std::vector<uint8_t> data(256, 7);
			const uint8_t red[4] = { 255, 0, 0, 255 };
			for(uint32_t round = 0; round < 8; round++) {
				std::vector<Buffer> buffers(64);
				std::vector<Texture> textures(64);
				for(uint32_t i = 0; i < 64; i++) {
					buffers[i] = device.createBuffer(flags, data.data(), data.size());
					textures[i] = device.createTexture2D(FormatRGBAu8n, 8);
					ASSERT_TRUE((bool)buffers[i] && (bool)textures[i]);
					ASSERT_TRUE(device.clearTexture(textures[i], red));
				}
				std::atomic<uint32_t> running(2);
				std::thread drop_buffers([&]() {
					for(Buffer &buffer : buffers) buffer = Buffer();
					running--;
				});
				std::thread drop_textures([&]() {
					for(Texture &texture : textures) texture = Texture();
					running--;
				});
				uint32_t flips = 0;
				while(running.load() != 0 || flips < 4) {
					// the device's thread releases too
					Buffer scratch = device.createBuffer(flags, data.size());
					ASSERT_TRUE(device.setBuffer(scratch, data.data(), data.size()));
					ASSERT_TRUE(device.flip());
					flips++;
				}
				drop_buffers.join();
				drop_textures.join();
			}
			ASSERT_TRUE(device.finish());
		}
	}

} // namespace
