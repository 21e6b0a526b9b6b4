// The NVIDIA management library as Info loads it at run time: the few types
// and the entry points it calls, declared from the library's documented
// interface. No header of the library is needed to build.
#pragma once

#include <cstdint>

namespace Pelk {

	namespace NVML {

		using Return = int32_t;
		// Each function type below reports through Return, so a caller compares with this before
		// it uses what the call wrote through its pointers.
		constexpr Return Success = 0;

		using Device = struct DeviceRecord*;

		// nvmlPciInfo_t, version 3
		struct PciInfo {
			// The library fills this struct through a pointer, so field order, widths and both
			// array sizes must stay as they are: a shorter busId would let the call write past the
			// end of the caller's object.
			char busIdLegacy[16];
			uint32_t domain;
			uint32_t bus;
			uint32_t device;
			uint32_t pciDeviceId;		// device id in the high 16 bits, vendor id in the low
			uint32_t pciSubSystemId;
			char busId[32];
		};

		struct Memory {
			// The order total, free, used is the one the library writes; swapping two fields still
			// compiles and reports the wrong amount.
			unsigned long long total;
			unsigned long long free;
			unsigned long long used;
		};

		struct Utilization {
			uint32_t gpu;
			uint32_t memory;
		};

		constexpr int32_t FeatureEnabled = 1;		// nvmlEnableState_t
		// This and TemperatureGPU are both 0 and both int32_t, so the compiler can't notice one
		// passed for the other: this one goes to DeviceGetClockInfoFunction as type, the other to
		// DeviceGetTemperatureFunction as sensor.
		constexpr int32_t ClockGraphics = 0;		// nvmlClockType_t
		constexpr int32_t TemperatureGPU = 0;		// nvmlTemperatureSensors_t
		// software thermal, hardware thermal and power-brake slowdown
		constexpr unsigned long long ThermalReasons = 0xe0;

		using InitFunction = Return (*)();
		using ShutdownFunction = Return (*)();
		using SystemGetDriverVersionFunction = Return (*)(char *version, uint32_t length);
		using DeviceGetCountFunction = Return (*)(uint32_t *count);
		using DeviceGetHandleByIndexFunction = Return (*)(uint32_t index, Device *device);
		using DeviceGetHandleBySerialFunction = Return (*)(const char *serial, Device *device);
		using DeviceGetPciInfoFunction = Return (*)(Device device, PciInfo *pci);
		using DeviceGetNameFunction = Return (*)(Device device, char *name, uint32_t length);
		using DeviceGetSerialFunction = Return (*)(Device device, char *serial, uint32_t length);
		using DeviceGetMemoryInfoFunction = Return (*)(Device device, Memory *memory);
		using DeviceGetDisplayModeFunction = Return (*)(Device device, int32_t *mode);
		using DeviceGetClockInfoFunction = Return (*)(Device device, int32_t type, uint32_t *mhz);
		using DeviceGetTemperatureFunction = Return (*)(Device device, int32_t sensor, uint32_t *temperature);
		using DeviceGetUtilizationRatesFunction = Return (*)(Device device, Utilization *rates);
		using DeviceGetFanSpeedFunction = Return (*)(Device device, uint32_t *speed);
		using DeviceGetPowerUsageFunction = Return (*)(Device device, uint32_t *milliwatts);
		using DeviceGetCurrentClocksThrottleReasonsFunction = Return (*)(Device device, unsigned long long *reasons);

		/// The entry points in the order they are resolved, then the library.
		struct Table {
			// Slot i belongs to the name TableNames[i]. A new entry point goes to the same
			// position in both lists, before handle.
			InitFunction nvmlInit_v2;
			ShutdownFunction nvmlShutdown;
			SystemGetDriverVersionFunction nvmlSystemGetDriverVersion;
			DeviceGetCountFunction nvmlDeviceGetCount_v2;
			DeviceGetHandleByIndexFunction nvmlDeviceGetHandleByIndex_v2;
			DeviceGetHandleBySerialFunction nvmlDeviceGetHandleBySerial;
			DeviceGetPciInfoFunction nvmlDeviceGetPciInfo_v3;
			DeviceGetNameFunction nvmlDeviceGetName;
			DeviceGetSerialFunction nvmlDeviceGetSerial;
			DeviceGetMemoryInfoFunction nvmlDeviceGetMemoryInfo;
			DeviceGetDisplayModeFunction nvmlDeviceGetDisplayMode;
			DeviceGetClockInfoFunction nvmlDeviceGetClockInfo;
			DeviceGetTemperatureFunction nvmlDeviceGetTemperature;
			DeviceGetUtilizationRatesFunction nvmlDeviceGetUtilizationRates;
			DeviceGetFanSpeedFunction nvmlDeviceGetFanSpeed;
			DeviceGetPowerUsageFunction nvmlDeviceGetPowerUsage;
			DeviceGetCurrentClocksThrottleReasonsFunction nvmlDeviceGetCurrentClocksThrottleReasons;
			// Stays last, so that the 17 function pointers form an unbroken run from the start of
			// the struct with the same indices as their names; the handle sits at index 17.
			void *handle;
		};

		// These are export names and must match the library's spelling, version suffix included;
		// the suffix also decides the struct layout a call expects, as _v3 does for PciInfo.
		constexpr const char *TableNames[] = {
			"nvmlInit_v2", "nvmlShutdown", "nvmlSystemGetDriverVersion", "nvmlDeviceGetCount_v2",
			"nvmlDeviceGetHandleByIndex_v2", "nvmlDeviceGetHandleBySerial", "nvmlDeviceGetPciInfo_v3",
			"nvmlDeviceGetName", "nvmlDeviceGetSerial", "nvmlDeviceGetMemoryInfo", "nvmlDeviceGetDisplayMode",
			"nvmlDeviceGetClockInfo", "nvmlDeviceGetTemperature", "nvmlDeviceGetUtilizationRates",
			"nvmlDeviceGetFanSpeed", "nvmlDeviceGetPowerUsage", "nvmlDeviceGetCurrentClocksThrottleReasons",
		};
		constexpr uint32_t NumTableNames = sizeof(TableNames) / sizeof(TableNames[0]);
		// Here 17 names and the handle make 18 pointers, 144 bytes in a 64-bit build. The check
		// catches a missing entry but not a wrong order: two swapped names compile and a call then
		// reaches the wrong function.
		static_assert(sizeof(Table) == sizeof(void*) * (NumTableNames + 1), "NVML::Table: one pointer per name");

	} // namespace NVML

} // namespace Pelk
