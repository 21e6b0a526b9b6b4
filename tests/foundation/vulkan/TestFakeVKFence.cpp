// Fences on the scripted driver: export and import of semaphores and fences
// through file descriptors (the driver hands out real ones), the adapter
// checks, the failures on the way, the submissions a binary semaphore joins,
// and a signalled fence's first wait, which does not reach the driver.
#include <dirent.h>
#include <fcntl.h>

#include <foundation/vulkan/PelkVKFence.h>

#include "../../platform/vulkan/FakeVK.h"

namespace {

	using namespace Pelk;
	using NorvaneTest::LogLines;

	// a fence of another back end
	class OtherFence : public Fence {
		public:
			OtherFence() : Fence(0) {}
			// Failures offers this object to VKFence::create() as an import source; the platform
			// it reports is not the Vulkan one, so a valid, created fence still has to be refused.
			Platform getPlatform() const override { return PlatformGL; }
			bool isCreated() const override { return created; }
			bool create(Flags flags) override { created = init(flags); return created; }
			bool create(Fence*) override { return false; }
			bool created = false;
	};

	// The count includes the "." and ".." entries and the descriptor that opendir() itself holds:
	// with 0, 1 and 2 open it gives 6. Those extras are the same on each call, so compare two
	// results and don't read one as the number of open files.
	uint32_t getNumDescriptors() {
		uint32_t ret = 0;
		DIR *dir = opendir("/proc/self/fd");
		if(dir == nullptr) return 0;
		while(readdir(dir)) ret++;
		closedir(dir);
		return ret;
	}

	class FakeVKFence : public NorvaneTest::FakeVK {
		protected:
			void TearDown() override {
				// The context goes before the base class tears down, because its Vulkan objects
				// have to be destroyed while their device still exists.
				context.reset();
				FakeVK::TearDown();
			}

			// device 0 with the file-descriptor extensions and the external features given
			bool open(VkExternalFenceFeatureFlags fence_features, VkExternalSemaphoreFeatureFlags semaphore_features, const char *extensions = " VK_KHR_external_fence_fd VK_KHR_external_semaphore_fd") {
				FakeICD::Device &device = driver.device(0);
				// The extra names are appended straight after the first one, so the argument has
				// to begin with a space: " VK_KHR_external_fence_fd" gives
				// "VK_KHR_driver_properties VK_KHR_external_fence_fd". The list and the feature
				// bits are written before openAdapter(), so that the adapter opens on a device
				// already described.
				snprintf(device.extensions, sizeof(device.extensions), "VK_KHR_driver_properties%s", extensions);
				device.external_fence_features = fence_features;
				device.external_semaphore_features = semaphore_features;
				VKAdapter *adapter = openAdapter();
				if(adapter == nullptr) return false;
				context = std::make_unique<VKContext>(adapter, adapter->getGraphicsFamily(), adapter->getGraphicsIndex());
				// The 2 sets the number of frames; Failures relies on it when it expects two live
				// fences that belong to the context.
				return context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2);
			}
			bool open() {
				return open(VK_EXTERNAL_FENCE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_FENCE_FEATURE_IMPORTABLE_BIT,
					VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT | VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT);
			}

			std::unique_ptr<VKContext> context;
	};

	TEST_F(FakeVKFence, ExportImport) {
		ASSERT_TRUE(open());
		// The order matters, because the driver's import counter runs on across both turns: the
		// semaphore turn expects 1, the plain fence turn 2.
		for(Fence::Flags kind : { Fence::FlagSemaphore, Fence::FlagNone }) {
			bool semaphore = (kind == Fence::FlagSemaphore);
			// Taken before the inner scope opens and compared after it closes, when both fences
			// are destroyed, so a descriptor left open by either the export or the import shows up
			// as a difference.
			uint32_t descriptors = getNumDescriptors();
			{
				VKFence exported(0);
				ASSERT_TRUE(exported.create((Fence::Flags)(kind | Fence::FlagShared)));
				EXPECT_EQ(semaphore ? driver.record().semaphore_exported : driver.record().fence_exported, true);
				EXPECT_FALSE(exported.isTimeline());
				ASSERT_GE(exported.getSharedFD(), 0);
				EXPECT_NE(fcntl(exported.getSharedFD(), F_GETFD), -1);

				VKFence imported(0);
				ASSERT_TRUE(imported.create(&exported));
				// The import keeps the exporter's kind but drops FlagShared, so it has no
				// descriptor of its own to hand on and reports -1.
				EXPECT_EQ(imported.getFlags(), kind);
				EXPECT_EQ(imported.getSharedFD(), -1);
				EXPECT_EQ(semaphore ? imported.getSemaphore() != VK_NULL_HANDLE : imported.getFence() != VK_NULL_HANDLE, true);
				EXPECT_EQ(driver.record().num_fd_imports, semaphore ? 1u : 2u);
				// the import took a duplicate: the exporter's descriptor stays open
				EXPECT_NE(fcntl(exported.getSharedFD(), F_GETFD), -1);
				// both count the same signals
				EXPECT_EQ(imported.getWaitPtr(), exported.getWaitPtr());
				EXPECT_EQ(imported.getSignalPtr(), exported.getSignalPtr());
				// The counters start at 1. The signal through the exporter raises the shared
				// signal counter to 2, which is read back through the import. A wait through the
				// imported semaphore then raises the wait counter to 2, read through the exporter;
				// the plain fence is not waited on, so its wait counter stays at 1.
				ASSERT_TRUE(exported.signal(context.get()));
				EXPECT_EQ(*imported.getSignalPtr(), 2u);
				if(semaphore) {
					EXPECT_TRUE(imported.wait(context.get()));
				}
				EXPECT_EQ(*exported.getWaitPtr(), semaphore ? 2u : 1u);
			}
			EXPECT_EQ(getNumDescriptors(), descriptors);
		}
		// One export for each kind: the descriptor is made when the shared fence is created, and
		// importing from it asks the driver for no further one.
		EXPECT_EQ(driver.record().num_fd_exports, 2u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SEMAPHORE).live(), 0u);
	}

	TEST_F(FakeVKFence, AdapterChecks) {
		// A row pairs what the driver reports with the whole log expected from create(). The rows
		// that lack a feature expect two lines, the reason and then the refusal; the rows that
		// lack an extension expect the refusal alone.
		struct Case {
			VkExternalFenceFeatureFlags fence_features;
			VkExternalSemaphoreFeatureFlags semaphore_features;
			const char *extensions;
			Fence::Flags flags;
			const char *text;
		};
		const VkExternalFenceFeatureFlags fence_export = VK_EXTERNAL_FENCE_FEATURE_EXPORTABLE_BIT;
		const VkExternalFenceFeatureFlags fence_import = VK_EXTERNAL_FENCE_FEATURE_IMPORTABLE_BIT;
		const VkExternalSemaphoreFeatureFlags semaphore_export = VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT;
		const VkExternalSemaphoreFeatureFlags semaphore_import = VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT;
		const char *both = " VK_KHR_external_fence_fd VK_KHR_external_semaphore_fd";
		const Fence::Flags shared_semaphore = (Fence::Flags)(Fence::FlagSemaphore | Fence::FlagShared);
		const Case cases[] = {
			{ fence_import, 0, both, Fence::FlagShared, "VKFence::create(): can't export Shared fence\nVKFence::create(): can't create Shared fence\n" },
			{ fence_export, 0, both, Fence::FlagShared, "VKFence::create(): can't import Shared fence\nVKFence::create(): can't create Shared fence\n" },
			{ 0, semaphore_import, both, shared_semaphore, "VKFence::create(): can't export Semaphore Shared fence\nVKFence::create(): can't create Semaphore Shared fence\n" },
			{ 0, semaphore_export, both, shared_semaphore, "VKFence::create(): can't import Semaphore Shared fence\nVKFence::create(): can't create Semaphore Shared fence\n" },
			// without the extension the driver is not asked
			{ fence_export | fence_import, 0, " VK_KHR_external_semaphore_fd", Fence::FlagShared, "VKFence::create(): can't create Shared fence\n" },
			{ 0, semaphore_export | semaphore_import, " VK_KHR_external_fence_fd", shared_semaphore, "VKFence::create(): can't create Semaphore Shared fence\n" },
		};
		for(const Case &c : cases) {
			// From the second row on, the previous row's adapter is still open. It has to be
			// closed for the new features to be picked up, and its context released before that.
			if(VK::isOpened()) {
				context.reset();
				VK::close();
			}
			ASSERT_TRUE(open(c.fence_features, c.semaphore_features, c.extensions));
			VKFence fence(0);
			// The log starts after open(), so the exact comparison sees just the lines of
			// create().
			LogLines log;
			EXPECT_FALSE(fence.create(c.flags));
			EXPECT_EQ(log.text(), c.text);
			EXPECT_FALSE(fence.isCreated());
		}
		// The count covers the whole table: a refused semaphore fence never gets as far as
		// vkCreateSemaphore.
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SEMAPHORE).created, 0u);
	}

	TEST_F(FakeVKFence, Failures) {
		ASSERT_TRUE(open());
		uint32_t descriptors = getNumDescriptors();
		// With import set, the flags build an exporter first and the failure hits the fence
		// importing from it; otherwise the fence under test is created from the flags directly.
		struct Case {
			const char *function;
			Fence::Flags flags;
			bool import;
			const char *text;
		};
		const Fence::Flags shared_semaphore = (Fence::Flags)(Fence::FlagSemaphore | Fence::FlagShared);
		const Case cases[] = {
			{ "vkCreateSemaphore", Fence::FlagSemaphore, false, "VK::error(): out of host memory\nVKFence::create(): can't create Semaphore fence\n" },
			{ "vkCreateFence", Fence::FlagSignaled, false, "VK::error(): out of host memory\nVKFence::create(): can't create Signaled fence\n" },
			{ "vkGetSemaphoreFdKHR", shared_semaphore, false, "VK::error(): out of host memory\nVKFence::create(): can't get Semaphore Shared handle\n" },
			{ "vkGetFenceFdKHR", Fence::FlagShared, false, "VK::error(): out of host memory\nVKFence::create(): can't get Shared handle\n" },
			{ "vkCreateSemaphore", shared_semaphore, true, "VK::error(): out of host memory\nVKFence::create(): can't create Semaphore fence\n" },
			{ "vkImportSemaphoreFdKHR", shared_semaphore, true, "VK::error(): out of host memory\nVKFence::create(): can't import Semaphore handle\n" },
			{ "vkImportFenceFdKHR", Fence::FlagShared, true, "VK::error(): out of host memory\nVKFence::create(): can't import None handle\n" },
		};
		for(const Case &c : cases) {
			VKFence exported(0);
			// The exporter is made before the failure is armed. In the row that fails
			// vkCreateSemaphore on import, the exporter calls the same function and would
			// otherwise use up the single failure itself.
			if(c.import) {
				ASSERT_TRUE(exported.create(c.flags));
			}
			driver.fail(c.function, 1, VK_ERROR_OUT_OF_HOST_MEMORY);
			VKFence fence(0);
			LogLines log;
			EXPECT_FALSE(c.import ? fence.create(&exported) : fence.create(c.flags)) << c.function;
			// The import rows log the flags without Shared, since an import drops it; for a plain
			// fence nothing is left to name, hence "None".
			EXPECT_EQ(log.text(), c.text) << c.function;
			EXPECT_FALSE(fence.isCreated());
			EXPECT_EQ(fence.getWaitPtr(), nullptr);
			driver.clearFailures();
		}
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_SEMAPHORE).live(), 0u);
		EXPECT_EQ(driver.counts(VK_OBJECT_TYPE_FENCE).live(), 2u);	// the context's frames
		// Covers the failed imports too: the duplicate made for the driver must be closed when the
		// driver does not take it.
		EXPECT_EQ(getNumDescriptors(), descriptors);

		// a fence of another back end
		OtherFence other;
		ASSERT_TRUE(other.create((Fence::Flags)(Fence::FlagShared | Fence::FlagSignaled)));
		VKFence fence(0);
		LogLines log;
		EXPECT_FALSE(fence.create(&other));
		// No VK::error() line comes first, so the refusal is VKFence's own and not a driver
		// result.
		EXPECT_EQ(log.text(), "VKFence::create(): can't import Signaled fence\n");
		EXPECT_FALSE(fence.isCreated());
	}

	// without timeline semaphores a semaphore fence is binary: its signal joins a
	// submission, its wait holds every command of the next one
	TEST_F(FakeVKFence, BinarySemaphore) {
		ASSERT_TRUE(open());
		VKFence fence(0);
		ASSERT_TRUE(fence.create(Fence::FlagSemaphore));
		EXPECT_FALSE(fence.isTimeline());
		EXPECT_EQ(driver.record().semaphore_type, VK_SEMAPHORE_TYPE_BINARY);
		// Submissions made before this point stay in the record, so the three under test are
		// addressed relative to this index.
		uint32_t first = driver.record().num_submits;
		ASSERT_TRUE(fence.signal(context.get()));
		ASSERT_TRUE(fence.wait(context.get()));
		ASSERT_TRUE(context->flush(true));
		const FakeICD::Record &record = driver.record();
		ASSERT_EQ(record.num_submits, first + 3);
		// the signal's submission, the wait's flush (which waits for nothing), the next one
		EXPECT_EQ(record.submits[first].num_signals, 1u);
		EXPECT_EQ(record.submits[first].signals[0], fence.getSemaphore());
		EXPECT_EQ(record.submits[first].num_waits, 0u);
		// A semaphore fence has no VkFence to submit with; its signal travels as the submission's
		// signal semaphore.
		EXPECT_FALSE(record.submits[first].fence);
		EXPECT_EQ(record.submits[first + 1].num_waits, 0u);
		EXPECT_EQ(record.submits[first + 1].num_signals, 0u);
		ASSERT_EQ(record.submits[first + 2].num_waits, 1u);
		EXPECT_EQ(record.submits[first + 2].waits[0], fence.getSemaphore());
		EXPECT_EQ(record.submits[first + 2].stages[0], (VkPipelineStageFlags)VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
		EXPECT_EQ(record.misuses, 0u) << record.misuse;
	}

	TEST_F(FakeVKFence, SignaledFirstWait) {
		ASSERT_TRUE(open());
		VKFence fence(0);
		ASSERT_TRUE(fence.create(Fence::FlagSignaled));
		// The call counts are taken after create() so that the comparison covers the wait alone.
		uint32_t status = driver.calls("vkGetFenceStatus");
		uint32_t waits = driver.calls("vkWaitForFences");
		EXPECT_TRUE(fence.wait(context.get()));
		EXPECT_EQ(driver.calls("vkGetFenceStatus"), status);
		EXPECT_EQ(driver.calls("vkWaitForFences"), waits);
		// the signal submits with the fence; the wait resets it
		ASSERT_TRUE(fence.signal(context.get()));
		// num_submits is a count, so the latest submission is at num_submits - 1.
		EXPECT_TRUE(driver.record().submits[driver.record().num_submits - 1].fence);
		EXPECT_TRUE(fence.wait(context.get()));
		EXPECT_EQ(driver.calls("vkResetFences") > 0, true);
		EXPECT_EQ(driver.record().misuses, 0u) << driver.record().misuse;
	}

} // namespace
