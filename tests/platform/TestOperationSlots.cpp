// The slot layout of the device and the recorders: each line of the operation
// lists, found in the generic class's table through its member pointer,
// against the names in slot order written out here. A line moved within its
// list, or a virtual operation declared between the lines, moves a slot.
#include <cstring>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include <foundation/PelkCommand.h>
#include <foundation/PelkCompute.h>
#include <foundation/PelkDevice.h>

#include <NorvaneTestSlot.h>

// in the device model's namespace, where the lists' type names resolve
namespace Pelk {

	namespace {

		struct Slot {
			const char *group;
			const char *name;
			uint32_t slot;
		};

		#define PELK_OPERATION_SLOT(group, Class, ret_type, name, params) ret.push_back({ group, #name, NorvaneTest::virtual_slot(static_cast<ret_type (Class::*) params>(&Class::name)) });

		std::vector<Slot> device_slots() {
			using Features = Device::Features;
			std::vector<Slot> ret;
			#define PELK_DEVICE_OPERATION(ret_type, name, params) PELK_OPERATION_SLOT("device", Device, ret_type, name, params)
			#define PELK_DEVICE_DEFAULT PELK_DEVICE_OPERATION
			#include <foundation/PelkDeviceOperations.inc>
			return ret;
		}

		/// The shared operations in Recorder, group by group.
		template <class Recorder> std::vector<Slot> recorder_slots(const char *group) {
			std::vector<Slot> ret;
			#define PELK_RECORDER_BINDING(ret_type, name, params, args) PELK_OPERATION_SLOT("binding", Recorder, ret_type, name, params)
			#define PELK_RECORDER_INDIRECT(ret_type, name, params, args) PELK_OPERATION_SLOT("indirect", Recorder, ret_type, name, params)
			#define PELK_RECORDER_SECTION(ret_type, name, params, args) PELK_OPERATION_SLOT("section", Recorder, ret_type, name, params)
			#include <foundation/PelkRecorderOperations.inc>
			std::erase_if(ret, [&](const Slot &slot) { return strcmp(slot.group, group) != 0; });
			return ret;
		}

		#undef PELK_OPERATION_SLOT

	} // namespace

} // namespace Pelk

namespace {

	// the names in the order of the slots, from the first after getPlatform
	const char *const device_names[] = {
		"getName", "getVendor", "getVersion", "getFeatures",
		"hasQuery", "hasShader", "hasTarget", "hasTexture", "hasSurface",
		"createDevice", "createCommandDevice", "createComputeDevice", "createCopyDevice",
		"createQuery", "createQuery",
		"createFence", "createFence", "createFence",
		"createBuffer", "createBuffer", "createBuffer", "createBuffer",
		"createSampler", "createSampler",
		"createTexture", "createTexture", "createTexture", "createTexture", "createTexture",
		"createTracing", "createTracing", "createTracing", "createTracing",
		"createBufferTable", "createBufferTable", "createBufferTable",
		"createTextureTable", "createTextureTable", "createTextureTable",
		"createShader",
		"createKernel", "releaseKernel", "createPipeline", "releasePipeline", "createTraversal", "releaseTraversal",
		"createTarget", "createTarget",
		"createCompute", "createCommand", "createCommand",
		"setBuffer", "getBuffer", "mapBuffer", "unmapBuffer", "copyBuffer", "clearBuffer", "bindBuffer", "flushBuffer", "flushBuffers", "releaseBuffer",
		"releaseSampler",
		"setTexture", "getTexture", "copyTexture", "clearTexture", "bindTexture", "createMipmaps", "flushTexture", "flushTextures", "releaseTexture",
		"setTracing", "buildTracing", "buildTracings", "copyTracing", "copyTracings", "flushTracing", "flushTracings", "releaseTracing",
		"setBufferTable", "setBufferTable", "releaseBufferTable",
		"setTextureTable", "setTextureTable", "releaseTextureTable",
		"beginQuery", "endQuery", "copyQuery", "copyQueries",
		"waitFence", "signalFence",
		"execute", "flip", "flush", "finish", "check",
	};

	/// A group of the shared recorder operations and its first slot in each recorder.
	struct RecorderGroup {
		const char *group;
		uint32_t compute;
		uint32_t command;
		std::vector<const char*> names;
	};

	const RecorderGroup recorder_groups[] = {
		{ "binding", 7, 9, {
			"setSampler", "setSamplers", "setTexture", "setTexture", "setTextures",
			"setSurfaceTexture", "setSurfaceTexture", "setSurfaceTextures",
			"getUniformData", "setUniformData", "setUniformBuffer", "setUniformBuffers", "setUniformOffset",
			"getStorageData", "setStorageData", "setStorageBuffer", "setStorageBuffers", "setStorageOffset",
			"setTracing", "setTracings", "setTexelBuffer", "setTexelBuffers",
			"setTextureTable", "setTextureTables", "setStorageTable", "setStorageTables",
		} },
		{ "indirect", 33, 44, { "getIndirectData", "setIndirectData", "setIndirectBuffer", "setIndirectOffset" } },
		{ "section", 49, 62, { "beginConditional", "endConditional", "beginQuery", "endQuery" } },
	};

	void expect_slots(const std::vector<Pelk::Slot> &slots, const std::vector<const char*> &names, uint32_t first, const char *what) {
		ASSERT_EQ(slots.size(), names.size()) << what;
		for(size_t i = 0; i < names.size(); i++) {
			EXPECT_STREQ(slots[i].name, names[i]) << what << " line " << i;
			EXPECT_EQ(slots[i].slot, first + i) << what << " " << names[i];
		}
	}

} // namespace

// getPlatform holds slot 2 after the destructors; the list follows
TEST(OperationSlots, Device) {
	expect_slots(Pelk::device_slots(), std::vector<const char*>(std::begin(device_names), std::end(device_names)), 3, "Device");
}

TEST(OperationSlots, Recorders) {
	for(const RecorderGroup &group : recorder_groups) {
		SCOPED_TRACE(group.group);
		expect_slots(Pelk::recorder_slots<Pelk::Compute>(group.group), group.names, group.compute, "Compute");
		expect_slots(Pelk::recorder_slots<Pelk::Command>(group.group), group.names, group.command, "Command");
	}
	// the last operations of each recorder's own
	EXPECT_EQ(NorvaneTest::virtual_slot(&Pelk::Compute::dispatchIndirect), 38u);
	EXPECT_EQ(NorvaneTest::virtual_slot(static_cast<void (Pelk::Compute::*)(Pelk::Buffer*)>(&Pelk::Compute::barrier)), 48u);
	EXPECT_EQ(NorvaneTest::virtual_slot(&Pelk::Command::setStencilRef), 49u);
	EXPECT_EQ(NorvaneTest::virtual_slot(static_cast<void (Pelk::Command::*)(Pelk::Buffer*, size_t, uint32_t, size_t)>(&Pelk::Command::drawMeshIndirect)), 61u);
}
