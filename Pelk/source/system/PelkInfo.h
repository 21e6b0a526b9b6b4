// Facts about the machine: name, operating system, kernel, memory, the
// processor packages and the graphics adapters, collected once when the
// object is made, and the changing values (uptime, frequencies, loads,
// temperatures) read afresh on every call. Sources are /proc, /sys,
// /etc/os-release, "uname" and "lspci" run through PATH, sysinfo and the
// NVIDIA management library when it can be loaded.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkStream.h>
#include <core/PelkString.h>

namespace Pelk {

	class Info {
	public:
		Info();
		~Info();

		size_t getSystemMemory() const;
		/// Microseconds since boot.
		uint64_t getSystemUptime() const;
		const String &getSystemName() const;
		const String &getSystemVersion() const;
		const String &getKernelVersion() const;

		uint32_t getCPUCount() const;
		const String &getCPUName(uint32_t index) const;
		const String &getCPUVendor(uint32_t index) const;
		uint32_t getCPUCores(uint32_t index) const;
		uint32_t getCPUThreads(uint32_t index) const;
		/// Hz of the logical processor index; 0 without cpufreq.
		uint64_t getCPUFrequency(uint32_t index) const;
		uint32_t getCPUTemperature(uint32_t index) const;
		uint32_t getCPUFanSpeed(uint32_t index) const;
		uint32_t getCPUPower(uint32_t index) const;
		/// Percent of the whole machine since the record's previous call.
		uint32_t getCPUUtilization(uint32_t index) const;

		uint32_t getGPUCount() const;
		const String &getGPUName(uint32_t index) const;
		const String &getGPUVendor(uint32_t index) const;
		const String &getGPUSerial(uint32_t index) const;
		const String &getGPUDevice(uint32_t index) const;
		const String &getGPUVersion(uint32_t index) const;
		size_t getGPUMemory(uint32_t index) const;
		uint32_t getGPUScreens(uint32_t index) const;
		uint64_t getGPUFrequency(uint32_t index) const;
		uint32_t getGPUTemperature(uint32_t index) const;
		uint32_t getGPUUtilization(uint32_t index) const;
		uint32_t getGPUFanSpeed(uint32_t index) const;
		/// Milliwatts.
		uint32_t getGPUPower(uint32_t index) const;
		bool isGPUThrottling(uint32_t index) const;

		/// Test hooks: a prefix put before /proc, /sys and /etc, and the name
		/// the management library is loaded by (null: the usual names).
		static void setRootPath(const char *path);
		static void setNVMLName(const char *name);

		struct CPUInfo {
			String name;
			String vendor;
			uint32_t cores = 0;
			uint32_t threads = 0;
			uint32_t core_id = 0;
			uint32_t physical_id = 0;
			int64_t idle_time = 0;
			int64_t load_time = 0;
		};

	private:
		Info(const Info&) = delete;
		Info &operator=(const Info&) = delete;

		struct InfoImpl;
		InfoImpl *impl;
	};

	/// The readers of the collection, each over the text of one source.
	namespace InfoReader {

		/// /proc/cpuinfo into package records (appended to cpus).
		void readCPUs(Stream &stream, Array<Info::CPUInfo> &cpus);
		/// The PRETTY_NAME value of an os-release text; empty when none.
		String readPrettyName(Stream &stream);
		/// PCI_ID and PCI_SUBSYS_ID of a uevent text, device id in the high half.
		void readPCIIds(Stream &stream, uint32_t &pci_id, uint32_t &subsys_id);
		/// The whole text as one number ("0x" reads hexadecimal).
		uint64_t readNumber(Stream &stream);
		/// The first line of /proc/stat: idle (idle + iowait) and total time.
		bool readStatSample(Stream &stream, uint64_t &idle, uint64_t &total);
		/// Percent busy between two samples.
		uint32_t getUtilization(uint64_t previous_idle, uint64_t previous_total, uint64_t idle, uint64_t total);
		/// The adapter name of a lspci line, after the maker's name; empty when no maker is known.
		String readLspciName(Stream &stream);

	} // namespace InfoReader

} // namespace Pelk
