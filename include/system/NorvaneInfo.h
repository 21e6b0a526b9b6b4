// Facts about the machine the application runs on.
//
// The name, operating system, kernel, memory and the processor and graphics
// adapter records are collected once, on the first call of any query; the
// uptime, frequencies, loads, temperatures, fans and power are read afresh
// on every call. What can't be found is empty or 0.
//
//     Norvane::Info info;
//     for(uint32_t i = 0; i < info.getCPUCount(); i++) {
//         Norvane::Log::printf("%s: %u cores\n", info.getCPUName(i).get(), info.getCPUCores(i));
//     }
#pragma once

#include <core/NorvaneHandle.h>
#include <core/NorvaneString.h>

namespace Norvane {

	class NORVANE_API Info {
		NORVANE_HANDLE(Info)
	public:
		/// Bytes of RAM.
		size_t getSystemMemory() const;
		/// Microseconds since boot.
		uint64_t getSystemUptime() const;
		/// Board or model of the machine.
		String getSystemName() const;
		/// Operating system name and version.
		String getSystemVersion() const;
		/// Kernel name, release and machine.
		String getKernelVersion() const;

		/// Processor packages.
		uint32_t getCPUCount() const;
		String getCPUName(uint32_t index) const;
		String getCPUVendor(uint32_t index) const;
		uint32_t getCPUCores(uint32_t index) const;
		uint32_t getCPUThreads(uint32_t index) const;
		/// Hz of the logical processor index; 0 without frequency scaling.
		uint64_t getCPUFrequency(uint32_t index) const;
		uint32_t getCPUTemperature(uint32_t index) const;
		uint32_t getCPUFanSpeed(uint32_t index) const;
		uint32_t getCPUPower(uint32_t index) const;
		/// Percent of the whole machine busy since the record's previous call
		/// (the first call: since boot).
		uint32_t getCPUUtilization(uint32_t index) const;

		/// Graphics adapters.
		uint32_t getGPUCount() const;
		String getGPUName(uint32_t index) const;
		String getGPUVendor(uint32_t index) const;
		String getGPUSerial(uint32_t index) const;
		/// "VEN_%04X&DEV_%04X&SUBSYS_%08X"
		String getGPUDevice(uint32_t index) const;
		/// Driver version.
		String getGPUVersion(uint32_t index) const;
		/// Bytes of video memory.
		size_t getGPUMemory(uint32_t index) const;
		/// 1 when the adapter drives a display.
		uint32_t getGPUScreens(uint32_t index) const;
		/// Hz.
		uint64_t getGPUFrequency(uint32_t index) const;
		/// Degrees Celsius.
		uint32_t getGPUTemperature(uint32_t index) const;
		/// Percent.
		uint32_t getGPUUtilization(uint32_t index) const;
		/// Revolutions per minute from the kernel's monitor, percent from the NVIDIA library.
		uint32_t getGPUFanSpeed(uint32_t index) const;
		/// Milliwatts.
		uint32_t getGPUPower(uint32_t index) const;
		bool isGPUThrottling(uint32_t index) const;
	};

} // namespace Norvane
