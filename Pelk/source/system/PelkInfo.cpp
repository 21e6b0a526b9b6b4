/*
 * Gathers a snapshot of the machine when an Info is made and answers queries from it. The
 * constructor builds an InfoImpl, whose init() runs the InfoReader parsers over /proc, /sys and
 * command output to fill plain fields, CPU records and GPU records. Getters for fixed facts return
 * those fields, while those for changing values go back to the system on each call. A graphics
 * adapter comes either from the NVIDIA management library or from the /sys scan, never from both,
 * and this decides which source its live getters can use. The root prefix and library name are
 * process-wide and must be set before an Info is constructed.
 */
#include <sys/sysinfo.h>

#include <core/PelkFile.h>
#include <core/PelkSystem.h>

#include "PelkInfo.h"
#include "PelkNVML.h"

namespace Pelk {

	namespace {

		// Shared by all Info objects. CPU frequency and load apply it on each call, but the
		// adapter directories found by init_drm() already contain the prefix that was set at
		// construction.
		String info_root;
		String info_nvml_name;

		String info_path(const char *path) {
			return info_root + path;
		}

		// a file is read only when it is a regular file that opens
		bool info_open(File &file, const String &path) {
			return File::isFile(path.get()) && file.open(path.get(), "rb");
		}

		// Clears line first, so a failed call never leaves text from an earlier file in it. True
		// means the file opened; the line itself may still be empty.
		bool info_first_line(const String &path, String &line) {
			File file;
			line.clear();
			if(!info_open(file, path)) return false;
			file.readLine(line);
			return true;
		}

		// On failure value keeps what the caller put there, so callers preset it to the result
		// they want for a missing file.
		bool info_number(const String &path, uint64_t &value) {
			File file;
			if(!info_open(file, path)) return false;
			value = InfoReader::readNumber(file);
			return true;
		}

		// Gives an empty string when the command can't be started, which callers treat as
		// "unknown". The info_root prefix has no effect on commands.
		String info_command_line(const char *command) {
			String line;
			File file;
			if(file.popen(command, "r")) file.readLine(line);
			return line;
		}

		// Takes the layout readPCIIds() produces: vendor in the low half, device in the high half.
		// For example 0x73BF1002 with subsystem 0x0E3A1002 gives
		// "VEN_1002&DEV_73BF&SUBSYS_0E3A1002".
		String info_device_text(uint32_t pci_id, uint32_t subsys_id) {
			return String::format("VEN_%04X&DEV_%04X&SUBSYS_%08X", pci_id & 0xffffu, pci_id >> 16, subsys_id);
		}

		// NVML texts are not trusted to be terminated: at most length - 1 bytes
		constexpr uint32_t InfoNVMLText = 256;
		// Taking the array by reference makes the compiler reject a buffer of another size, so the
		// scan bound always matches the storage.
		String info_nvml_text(const char (&buffer)[InfoNVMLText]) {
			uint32_t length = 0;
			while(length < InfoNVMLText - 1 && buffer[length]) length++;
			return String(buffer, length);
		}

		// the first key the line contains (keys after "processor" need a record)
		constexpr const char *InfoCPUKeys[] = { "Processor", "processor", "cpu cores", "core id", "physical id", "model name", "vendor_id" };

	} // namespace

	/*****************************************************************************\
	 *
	 * Readers
	 *
	\*****************************************************************************/

	void InfoReader::readCPUs(Stream &stream, Array<Info::CPUInfo> &cpus) {
		// Works in three passes: one record for each "processor" line, then merging of neighbours,
		// then defaults for missing fields. The text is a series of blocks, so a key found after a
		// "processor" line belongs to the last record.
		String line, pending;
		while(stream.readLine(line)) {
			uint32_t colon = line.find(':');
			if(colon == Maxu32) continue;
			uint32_t key = 0;
			for(; key < 7; key++) {
				// Keys from index 2 on write to cpus.back(), which needs at least one record;
				// until then they are passed over.
				if(key >= 2 && cpus.size() == 0) continue;
				if(line.contains(InfoCPUKeys[key])) break;
			}
			if(key == 7) continue;
			// Both forms of the value are prepared before the key is known. The text starts two
			// characters after the colon to skip the blank, and a line with nothing there gives an
			// empty string.
			uint32_t number = line.tou32(10, colon + 1);
			String text = (colon + 2 < line.size()) ? line.substring(colon + 2) : String();
			switch(key) {
				case 0: pending = text; break;
				// A "Processor" line may precede the first record, so its text is held and given
				// to each record appended later. A "model name" line in the block still replaces
				// it.
				case 1: {
					Info::CPUInfo &cpu = cpus.append();
					// Logical processors are numbered from 0, so number + 1 is the count up to
					// this one. After merging, the highest wins: processors 0 to 3 leave threads =
					// 4.
					cpu.threads = number + 1;
					if(pending.size()) cpu.name = pending;
					break;
				}
				case 2: cpus.back().cores = number; break;
				case 3: cpus.back().core_id = number; break;
				case 4: cpus.back().physical_id = number; break;
				case 5: cpus.back().name = text; break;
				default: cpus.back().vendor = text; break;
			}
		}
		// consecutive logical processors of one package and model become one record
		for(uint32_t i = cpus.size(); i > 1; i--) {
			// Walking from the back lets each record hand its maxima to the one before it, so a
			// run collapses into its first record, and removing i - 1 doesn't shift the entries
			// still to be visited.
			Info::CPUInfo &cpu = cpus[i - 1];
			Info::CPUInfo &previous = cpus[i - 2];
			if(cpu.name != previous.name || cpu.physical_id != previous.physical_id) continue;
			if(previous.cores < cpu.cores) previous.cores = cpu.cores;
			if(previous.threads < cpu.threads) previous.threads = cpu.threads;
			if(previous.core_id < cpu.core_id) previous.core_id = cpu.core_id;
			cpus.remove(i - 1);
		}
		for(Info::CPUInfo &cpu : cpus) {
			if(cpu.name.size() == 0) cpu.name = "arm64";
			// Without a "cpu cores" line the count comes from the highest core id, so core_id 3
			// gives 4 cores. When that id is 0 or was absent, every thread counts as a core.
			if(cpu.cores == 0) cpu.cores = (cpu.core_id) ? cpu.core_id + 1 : cpu.threads;
		}
	}

	String InfoReader::readPrettyName(Stream &stream) {
		String ret, line;
		while(stream.readLine(line)) {
			if(!line.contains("PRETTY_NAME=")) continue;
			// 12 is the length of "PRETTY_NAME=", so the value is taken to start there, with the
			// key at the beginning of the line.
			for(uint32_t i = 12; i < line.size(); i++) {
				char c = line[i];
				if(c == '"') {
					// A quote before any text is the opening one and is skipped; a quote after
					// text ends the value. An escaped quote takes the backslash branch instead, so
					// "A \"B\"" reads as A "B".
					if(ret.size()) break;
				} else if(c == '\\') {
					// a backslash ending the line appends nothing
					if(++i < line.size()) ret += line[i];
				} else {
					ret += c;
				}
			}
		}
		return ret;
	}

	// Both results are zeroed first, so 0 tells the caller that the key was absent.
	void InfoReader::readPCIIds(Stream &stream, uint32_t &pci_id, uint32_t &subsys_id) {
		// KEY=low[:high], hexadecimal
		auto read_pair = [](const String &line, uint32_t pos) -> uint32_t {
			uint32_t size = 0;
			// size receives the number of characters read, which puts pos on the colon.
			// "1002:73BF" becomes 0x73BF1002; without a colon the high half stays 0.
			uint32_t ret = line.tou32(16, pos, &size) & 0xffffu;
			pos += size;
			if(pos < line.size() && line[pos] == ':') ret |= line.tou32(16, pos + 1) << 16;
			return ret;
		};
		pci_id = 0;
		subsys_id = 0;
		String line;
		while(stream.readLine(line)) {
			uint32_t pos = line.find("PCI_ID=");
			if(pos != Maxu32) {
				pci_id = read_pair(line, pos + 7);
				continue;
			}
			pos = line.find("PCI_SUBSYS_ID=");
			if(pos != Maxu32) subsys_id = read_pair(line, pos + 14);
		}
	}

	uint64_t InfoReader::readNumber(Stream &stream) {
		// init_drm() relies on the "0x" prefix being understood, since the vendor file holds text
		// such as "0x1002".
		return stream.gets().tou64(10);
	}

	bool InfoReader::readStatSample(Stream &stream, uint64_t &idle, uint64_t &total) {
		String line;
		stream.readLine(line);
		uint32_t pos = line.find("cpu");
		if(pos == Maxu32) return false;
		pos += 3;
		// The first eight columns are user, nice, system, idle, iowait, irq, softirq and steal.
		// The guest columns after them are left out because the kernel already counts guest time
		// in user and nice.
		uint64_t values[8];
		for(uint64_t &value : values) {
			uint32_t size = 0;
			value = line.tou32(10, pos, &size);
			pos += size;
		}
		idle = values[3] + values[4];
		total = 0;
		for(uint64_t value : values) total += value;
		return true;
	}

	// Busy time is the growth of the total minus the growth of idle. From idle 100, total 200 to
	// idle 160, total 300 the total grows by 100 and idle by 60, which gives 40 percent.
	uint32_t InfoReader::getUtilization(uint64_t previous_idle, uint64_t previous_total, uint64_t idle, uint64_t total) {
		int64_t delta_total = (int64_t)(total - previous_total);
		int64_t busy = delta_total - (int64_t)(idle - previous_idle);
		// Idle can appear to grow more than the total between samples; that counts as no load. The
		// next line keeps the divisor at 1 or more when two samples are equal.
		if(busy < 0) busy = 0;
		if(delta_total < 2) delta_total = 1;
		return (uint32_t)((busy * 100) / delta_total);
	}

	// Looks at the first output line only, so with several identical cards the first one supplies
	// the name.
	String InfoReader::readLspciName(Stream &stream) {
		static constexpr const char *makers[] = { "Advanced Micro Devices, Inc. ", "Intel Corporation ", "NVIDIA Corporation " };
		String line;
		stream.readLine(line);
		for(const char *maker : makers) {
			uint32_t pos = line.find(maker);
			if(pos != Maxu32) return line.substring(pos + (uint32_t)strlen(maker));
		}
		return String();
	}

	/*****************************************************************************\
	 *
	 * InfoImpl
	 *
	\*****************************************************************************/

	struct Info::InfoImpl {
		InfoImpl() { init(); }
		~InfoImpl() { shutdown(); }

		// Holds the library's function table together with its load state. initialized is set only
		// after nvmlInit_v2 succeeds, and it decides whether close() may call nvmlShutdown.
		struct NVMLInfo : NVML::Table {
			bool open();
			void close();
			bool initialized = false;
		};

		// Adapters from init_nvml() have a device handle and empty paths; those from init_drm()
		// have paths and a null handle. Fields whose source gave nothing keep their defaults.
		struct GPUInfo {
			String name;
			String vendor;
			String serial;
			String device;
			String version;
			size_t memory = 0;
			uint32_t screens = 0;
			String drm_path;
			String hwmon_path;
			NVML::Device nvml_device = nullptr;
		};

		void init();
		void init_system();
		void init_nvml();
		void init_drm();
		void shutdown();

		// the adapter's whole /sys file as a number, false when it can't be read
		bool read_gpu_file(const String &directory, const char *name, uint64_t &value) const {
			// An empty directory marks an adapter without such files; the early return sends the
			// getter on to the library.
			if(directory.size() == 0) return false;
			return info_number(directory + name, value);
		}

		// the table for an adapter of the management library, null for others
		const NVMLInfo *nvml(const GPUInfo &gpu) const {
			return (nvml_info && gpu.nvml_device) ? nvml_info : nullptr;
		}

		String system_name;
		String system_version;
		String kernel_version;
		size_t system_memory = 0;
		Array<CPUInfo> cpus;
		Array<GPUInfo> gpus;
		NVMLInfo *nvml_info = nullptr;
	};

	bool Info::InfoImpl::NVMLInfo::open() {
		const char *names[] = { "libnvidia-ml.so", "libnvidia-ml.so.1" };
		handle = nullptr;
		// A name set through setNVMLName() is the only one tried. Otherwise the list is walked
		// until one loads.
		if(info_nvml_name.size()) handle = System::loadLibrary(info_nvml_name.get());
		else for(const char *name : names) if(handle == nullptr) handle = System::loadLibrary(name);
		if(handle == nullptr) return false;
		// The table is filled as an array of pointers, so its function members must lie at its
		// start, in the order of NVML::TableNames.
		void **functions = reinterpret_cast<void**>(static_cast<NVML::Table*>(this));
		for(uint32_t i = 0; i < NVML::NumTableNames; i++) {
			functions[i] = System::getFunction(handle, NVML::TableNames[i]);
			if(functions[i] == nullptr) {
				// One missing function rejects the whole library, so a successful open() means
				// every entry can be called. initialized is still false here, so close() doesn't
				// call through the incomplete table.
				close();
				return false;
			}
		}
		return true;
	}

	void Info::InfoImpl::NVMLInfo::close() {
		// an initialised library is shut down before it is unloaded
		if(initialized) nvmlShutdown();
		initialized = false;
		if(handle) System::closeLibrary(handle);
		handle = nullptr;
	}

	void Info::InfoImpl::init() {
		init_system();
		File file;
		if(file.open(info_path("/proc/cpuinfo").get(), "rb")) InfoReader::readCPUs(file, cpus);
		init_nvml();
		// The /sys scan is a fallback for when the library yielded no adapter, which keeps a card
		// from being listed twice.
		if(gpus.size() == 0) init_drm();
	}

	void Info::InfoImpl::init_system() {
		// Later sources override or extend earlier ones: the board vendor replaces the device-tree
		// model, board and product names are appended with blanks, and the firmware model replaces
		// everything. Vendor "Acme", board "X1" and product "Desk" give "Acme X1 Desk".
		String line;
		if(info_first_line(info_path("/proc/device-tree/model"), line)) system_name = line;
		if(info_first_line(info_path("/sys/devices/virtual/dmi/id/board_vendor"), line)) system_name = line;
		for(const char *name : { "/sys/devices/virtual/dmi/id/board_name", "/sys/devices/virtual/dmi/id/product_name" }) {
			if(!info_first_line(info_path(name), line)) continue;
			if(system_name.size()) system_name += ' ';
			system_name += line;
		}
		if(info_first_line(info_path("/sys/firmware/devicetree/base/model"), line)) system_name = line;

		File file;
		if(info_open(file, info_path("/etc/os-release"))) system_version = InfoReader::readPrettyName(file);
		if(system_version.size() == 0) system_version = info_command_line("uname -o");

		kernel_version = info_command_line("uname -s -r -m");

		struct sysinfo info;
		// totalram counts units of mem_unit bytes, so the product is the size in bytes.
		if(sysinfo(&info) == 0) system_memory = (size_t)info.totalram * info.mem_unit;
	}

	void Info::InfoImpl::init_nvml() {
		NVMLInfo *nvml = new NVMLInfo();
		uint32_t count = 0;
		if(nvml->open() && nvml->nvmlInit_v2() == NVML::Success) {
			nvml->initialized = true;
			// A failed count is treated as no adapters, which leads to the cleanup at the end.
			if(nvml->nvmlDeviceGetCount_v2(&count) != NVML::Success) count = 0;
		}
		for(uint32_t i = 0; i < count; i++) {
			NVML::Device device = nullptr;
			if(nvml->nvmlDeviceGetHandleByIndex_v2(i, &device) != NVML::Success) continue;
			GPUInfo &gpu = gpus.append();
			gpu.vendor = "Nvidia";
			gpu.nvml_device = device;
			// Ownership passes to the InfoImpl once an adapter has a handle, and shutdown()
			// releases it. If none does, nvml_info stays null and the library is closed and freed
			// below.
			nvml_info = nvml;
			char buffer[InfoNVMLText] = {};
			if(nvml->nvmlDeviceGetName(device, buffer, InfoNVMLText) == NVML::Success) gpu.name = info_nvml_text(buffer);
			// Cleared before each reuse so that text from the previous query can't show up in the
			// next field.
			memset(buffer, 0, sizeof(buffer));
			if(nvml->nvmlDeviceGetSerial(device, buffer, InfoNVMLText) == NVML::Success) gpu.serial = info_nvml_text(buffer);
			NVML::PciInfo pci = {};
			if(nvml->nvmlDeviceGetPciInfo_v3(device, &pci) == NVML::Success) gpu.device = info_device_text(pci.pciDeviceId, pci.pciSubSystemId);
			memset(buffer, 0, sizeof(buffer));
			if(nvml->nvmlSystemGetDriverVersion(buffer, InfoNVMLText) == NVML::Success) gpu.version = info_nvml_text(buffer);
			NVML::Memory memory = {};
			if(nvml->nvmlDeviceGetMemoryInfo(device, &memory) == NVML::Success) gpu.memory = (size_t)memory.total;
			int32_t mode = 0;
			if(nvml->nvmlDeviceGetDisplayMode(device, &mode) == NVML::Success) gpu.screens = (mode == NVML::FeatureEnabled) ? 1 : 0;
		}
		if(nvml_info == nullptr) {
			nvml->close();
			delete nvml;
		}
	}

	void Info::InfoImpl::init_drm() {
		for(uint32_t card = 0; card < 16; card++) {
			String directory = info_path(String::format("/sys/class/drm/card%u/device/", card).get());
			uint64_t enable = 0, vendor = 0;
			// Cards whose device is absent or not enabled are skipped, so GPU indices need not
			// match card numbers.
			if(!info_number(directory + "enable", enable) || enable == 0) continue;
			if(!info_number(directory + "vendor", vendor)) continue;
			GPUInfo &gpu = gpus.append();
			switch(vendor) {
				case 0x1002: gpu.vendor = "AMD"; break;
				case 0x10de: gpu.vendor = "Nvidia"; break;
				case 0x5143: gpu.vendor = "Qualcomm"; break;
				case 0x8086: gpu.vendor = "Intel"; break;
				default: gpu.vendor = String::format("0x%04x", (uint32_t)vendor); break;
			}
			gpu.drm_path = directory;
			uint32_t pci_id = 0, subsys_id = 0;
			File file;
			if(info_open(file, directory + "uevent")) InfoReader::readPCIIds(file, pci_id, subsys_id);
			file.close();
			if(pci_id && subsys_id) gpu.device = info_device_text(pci_id, subsys_id);
			// The device id is in the high half, so vendor 0x1002 with pci_id 0x73BF1002 runs
			// "lspci -d 1002:73bf". Without a uevent id the name stays empty.
			if(pci_id) {
				// two 16-bit numbers only reach the shell
				String command = String::format("lspci -d %04x:%04x", (uint32_t)vendor & 0xffffu, pci_id >> 16);
				if(file.popen(command.get(), "r")) gpu.name = InfoReader::readLspciName(file);
				file.close();
			}
			uint64_t memory = 0;
			if(info_number(directory + "mem_info_vram_total", memory)) gpu.memory = (size_t)memory;
			// hwmon numbers are assigned across the whole machine, so the adapter's own number has
			// to be searched for. If several match, the highest index is kept.
			for(uint32_t index = 0; index < 16; index++) {
				String hwmon = directory + String::format("hwmon/hwmon%u/", index);
				if(info_open(file, hwmon + "name")) gpu.hwmon_path = hwmon;
				file.close();
			}
		}
	}

	void Info::InfoImpl::shutdown() {
		if(nvml_info == nullptr) return;
		nvml_info->close();
		delete nvml_info;
		nvml_info = nullptr;
	}

	/*****************************************************************************\
	 *
	 * Info
	 *
	\*****************************************************************************/

	Info::Info() : impl(new InfoImpl()) { }

	Info::~Info() {
		delete impl;
	}

	void Info::setRootPath(const char *path) { info_root = path; }
	void Info::setNVMLName(const char *name) { info_nvml_name = name; }

	size_t Info::getSystemMemory() const { return impl->system_memory; }

	uint64_t Info::getSystemUptime() const {
		// Read from the kernel directly, so the root prefix doesn't apply. The source counts whole
		// seconds, and the result moves in steps of 1000000.
		struct sysinfo info;
		if(sysinfo(&info) != 0) return 0;
		return (uint64_t)info.uptime * 1000000u;
	}

	const String &Info::getSystemName() const { return impl->system_name; }
	const String &Info::getSystemVersion() const { return impl->system_version; }
	const String &Info::getKernelVersion() const { return impl->kernel_version; }

	// Counts merged records, not logical processors. This is the bound for the index of the CPU
	// getters that read a record.
	uint32_t Info::getCPUCount() const { return impl->cpus.size(); }
	const String &Info::getCPUName(uint32_t index) const { return impl->cpus[index].name; }
	const String &Info::getCPUVendor(uint32_t index) const { return impl->cpus[index].vendor; }
	uint32_t Info::getCPUCores(uint32_t index) const { return impl->cpus[index].cores; }
	uint32_t Info::getCPUThreads(uint32_t index) const { return impl->cpus[index].threads; }

	// The index picks a cpuN directory and not a record, so it may exceed getCPUCount(). The file
	// holds kHz: 3600000 becomes 3600000000 Hz.
	uint64_t Info::getCPUFrequency(uint32_t index) const {
		uint64_t khz = 0;
		if(!info_number(info_path(String::format("/sys/devices/system/cpu/cpu%u/cpufreq/scaling_cur_freq", index).get()), khz)) return 0;
		return khz * 1000u;
	}

	uint32_t Info::getCPUTemperature(uint32_t) const { return 0; }
	uint32_t Info::getCPUFanSpeed(uint32_t) const { return 0; }
	uint32_t Info::getCPUPower(uint32_t) const { return 0; }

	// Although const, this stores the new sample in the record as the baseline for the next call.
	// The baselines start at 0, so the first call gives the average since boot. A failed read
	// returns 0 and keeps the old baseline.
	uint32_t Info::getCPUUtilization(uint32_t index) const {
		CPUInfo &cpu = impl->cpus[index];
		File file;
		uint64_t idle = 0, total = 0;
		if(!file.open(info_path("/proc/stat").get(), "rb") || !InfoReader::readStatSample(file, idle, total)) return 0;
		// load_time holds the total of all columns, not the busy part.
		uint32_t ret = InfoReader::getUtilization((uint64_t)cpu.idle_time, (uint64_t)cpu.load_time, idle, total);
		cpu.idle_time = (int64_t)idle;
		cpu.load_time = (int64_t)total;
		return ret;
	}

	uint32_t Info::getGPUCount() const { return impl->gpus.size(); }
	const String &Info::getGPUName(uint32_t index) const { return impl->gpus[index].name; }
	const String &Info::getGPUVendor(uint32_t index) const { return impl->gpus[index].vendor; }
	const String &Info::getGPUSerial(uint32_t index) const { return impl->gpus[index].serial; }
	const String &Info::getGPUDevice(uint32_t index) const { return impl->gpus[index].device; }
	const String &Info::getGPUVersion(uint32_t index) const { return impl->gpus[index].version; }
	size_t Info::getGPUMemory(uint32_t index) const { return impl->gpus[index].memory; }
	uint32_t Info::getGPUScreens(uint32_t index) const { return impl->gpus[index].screens; }

	uint64_t Info::getGPUFrequency(uint32_t index) const {
		const InfoImpl::GPUInfo &gpu = impl->gpus[index];
		uint64_t value = 0;
		if(impl->read_gpu_file(gpu.hwmon_path, "freq1_input", value)) return value;
		uint32_t mhz = 0;
		const InfoImpl::NVMLInfo *nvml = impl->nvml(gpu);
		if(!nvml || nvml->nvmlDeviceGetClockInfo(gpu.nvml_device, NVML::ClockGraphics, &mhz) != NVML::Success) return 0;
		// The library reports MHz while freq1_input is in Hz, so only this path is scaled.
		return (uint64_t)mhz * 1000000u;
	}

	uint32_t Info::getGPUTemperature(uint32_t index) const {
		const InfoImpl::GPUInfo &gpu = impl->gpus[index];
		uint64_t value = 0;
		// hwmon temperatures are in thousandths of a degree Celsius, so 65000 gives 65; the
		// library already reports whole degrees.
		if(impl->read_gpu_file(gpu.hwmon_path, "temp1_input", value)) return (uint32_t)value / 1000u;
		uint32_t ret = 0;
		const InfoImpl::NVMLInfo *nvml = impl->nvml(gpu);
		if(!nvml || nvml->nvmlDeviceGetTemperature(gpu.nvml_device, NVML::TemperatureGPU, &ret) != NVML::Success) return 0;
		return ret;
	}

	uint32_t Info::getGPUUtilization(uint32_t index) const {
		const InfoImpl::GPUInfo &gpu = impl->gpus[index];
		uint64_t value = 0;
		if(impl->read_gpu_file(gpu.drm_path, "gpu_busy_percent", value)) return (uint32_t)value;
		NVML::Utilization rates = {};
		const InfoImpl::NVMLInfo *nvml = impl->nvml(gpu);
		if(!nvml || nvml->nvmlDeviceGetUtilizationRates(gpu.nvml_device, &rates) != NVML::Success) return 0;
		return rates.gpu;
	}

	uint32_t Info::getGPUFanSpeed(uint32_t index) const {
		const InfoImpl::GPUInfo &gpu = impl->gpus[index];
		uint64_t value = 0;
		if(impl->read_gpu_file(gpu.hwmon_path, "fan1_input", value)) return ((uint32_t)value == 0xffffu) ? 0 : (uint32_t)value;
		uint32_t ret = 0;
		const InfoImpl::NVMLInfo *nvml = impl->nvml(gpu);
		if(!nvml || nvml->nvmlDeviceGetFanSpeed(gpu.nvml_device, &ret) != NVML::Success) return 0;
		return ret;
	}

	uint32_t Info::getGPUPower(uint32_t index) const {
		const InfoImpl::GPUInfo &gpu = impl->gpus[index];
		uint64_t value = 0;
		// power1_average is in microwatts, so 45000000 gives 45000 milliwatts. Dividing before the
		// cast keeps large readings within 32 bits. The library's value is in milliwatts already.
		if(impl->read_gpu_file(gpu.hwmon_path, "power1_average", value)) return (uint32_t)(value / 1000u);
		uint32_t ret = 0;
		const InfoImpl::NVMLInfo *nvml = impl->nvml(gpu);
		if(!nvml || nvml->nvmlDeviceGetPowerUsage(gpu.nvml_device, &ret) != NVML::Success) return 0;
		return ret;
	}

	// Only the library supplies this, so adapters found through /sys report false. Reasons form a
	// bit mask, and one thermal bit is enough.
	bool Info::isGPUThrottling(uint32_t index) const {
		const InfoImpl::GPUInfo &gpu = impl->gpus[index];
		unsigned long long reasons = 0;
		const InfoImpl::NVMLInfo *nvml = impl->nvml(gpu);
		if(!nvml || nvml->nvmlDeviceGetCurrentClocksThrottleReasons(gpu.nvml_device, &reasons) != NVML::Success) return false;
		return (reasons & NVML::ThermalReasons) != 0;
	}

} // namespace Pelk
