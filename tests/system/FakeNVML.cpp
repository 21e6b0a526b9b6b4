// A stand-in of the NVIDIA management library with one device, for the
// system information tests. The test loads it first, so its counters and
// settings outlive the loads made by the code under test. Built twice: with
// FAKE_NVML_INCOMPLETE one entry point is left out.
#include <cstdint>
#include <cstring>

extern "C" {

	struct FakeNVMLPciInfo {
		char busIdLegacy[16];
		uint32_t domain, bus, device, pciDeviceId, pciSubSystemId;
		char busId[32];
	};
	struct FakeNVMLMemory { unsigned long long total, free, used; };
	struct FakeNVMLUtilization { uint32_t gpu, memory; };

	static int fake_init_result = 0;
	static unsigned int fake_count = 1;
	static unsigned long long fake_reasons = 0;
	static int fake_inits = 0, fake_shutdowns = 0;
	// Only the address is used, as the opaque device handle; no entry point reads through it.
	static int fake_device;

	// Clears both counters along with the new settings, so later counts cover the calls made since
	// this one. The device count is reported as given, yet only index 0 yields a handle: with a
	// count of 2, index 1 still fails with 2.
	__attribute__((visibility("default"))) void fake_nvml_setup(int init_result, unsigned int count, unsigned long long reasons) {
		fake_init_result = init_result;
		fake_count = count;
		fake_reasons = reasons;
		fake_inits = fake_shutdowns = 0;
	}
	__attribute__((visibility("default"))) void fake_nvml_counts(int *inits, int *shutdowns) {
		*inits = fake_inits;
		*shutdowns = fake_shutdowns;
	}

#define FAKE_EXPORT __attribute__((visibility("default"))) int

	// Counted even when the result set is a failure, so attempts show up as well as successes.
	FAKE_EXPORT nvmlInit_v2() { fake_inits++; return fake_init_result; }
	FAKE_EXPORT nvmlShutdown() { fake_shutdowns++; return 0; }
	FAKE_EXPORT nvmlSystemGetDriverVersion(char *version, unsigned int length) {
		// The text has 10 characters, so it is terminated, and the rest zero-filled, from a length
		// of 11 up.
		strncpy(version, "535.104.05", length);
		return 0;
	}
	FAKE_EXPORT nvmlDeviceGetCount_v2(unsigned int *count) { *count = fake_count; return 0; }
	FAKE_EXPORT nvmlDeviceGetHandleByIndex_v2(unsigned int index, void **device) {
		if(index != 0) return 2;
		*device = &fake_device;
		return 0;
	}
	FAKE_EXPORT nvmlDeviceGetHandleBySerial(const char *, void **) { return 2; }
	FAKE_EXPORT nvmlDeviceGetPciInfo_v3(void *, FakeNVMLPciInfo *pci) {
		// Both text fields and the domain, bus and device numbers stay zero; two ids are all the
		// record carries.
		memset(pci, 0, sizeof(*pci));
		pci->pciDeviceId = 0x220410de;
		pci->pciSubSystemId = 0x403b1458;
		return 0;
	}
	FAKE_EXPORT nvmlDeviceGetName(void *, char *name, unsigned int length) {
		strncpy(name, "Fake Adapter", length);
		return 0;
	}
	// fills the whole buffer: no terminator
	FAKE_EXPORT nvmlDeviceGetSerial(void *, char *serial, unsigned int length) {
		memset(serial, '7', length);
		return 0;
	}
	FAKE_EXPORT nvmlDeviceGetMemoryInfo(void *, FakeNVMLMemory *memory) {
		// 25769803776 bytes. The ull suffix makes the shift 64-bit; in a 32-bit int it would
		// overflow.
		memory->total = 24ull << 30;
		memory->free = memory->used = 0;
		return 0;
	}
	FAKE_EXPORT nvmlDeviceGetDisplayMode(void *, int *mode) { *mode = 1; return 0; }
	FAKE_EXPORT nvmlDeviceGetClockInfo(void *, int type, unsigned int *mhz) { *mhz = (type == 0) ? 1695 : 0; return 0; }
	FAKE_EXPORT nvmlDeviceGetTemperature(void *, int, unsigned int *temperature) { *temperature = 61; return 0; }
	FAKE_EXPORT nvmlDeviceGetUtilizationRates(void *, FakeNVMLUtilization *rates) { rates->gpu = 37; rates->memory = 5; return 0; }
	FAKE_EXPORT nvmlDeviceGetFanSpeed(void *, unsigned int *speed) { *speed = 44; return 0; }
#ifndef FAKE_NVML_INCOMPLETE
	FAKE_EXPORT nvmlDeviceGetPowerUsage(void *, unsigned int *milliwatts) { *milliwatts = 215000; return 0; }
#endif
	FAKE_EXPORT nvmlDeviceGetCurrentClocksThrottleReasons(void *, unsigned long long *reasons) { *reasons = fake_reasons; return 0; }

}
