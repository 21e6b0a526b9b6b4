// System information: the readers over texts, whole collections over
// fixture trees with fake "uname" and "lspci" and a fake management library,
// and the values of this machine against its own tools.
#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <sys/stat.h>

#include <core/PelkBlob.h>
#include <system/NorvaneInfo.h>
#include <system/PelkInfo.h>

#include "NorvaneTest.h"
#include "NorvaneTestLog.h"
#include "TempDirectory.h"

namespace {

	using Pelk::Info;
	using namespace Pelk::InfoReader;

	// The length comes from the string and not from a terminator, so an empty text gives a stream
	// of size zero, which several cases below rely on.
	Pelk::Blob text_stream(const std::string &text) {
		return Pelk::Blob(reinterpret_cast<const uint8_t*>(text.data()), text.size());
	}

	// Runs readCPUs on a text and copies the records into a vector, so the tests can compare sizes
	// and index them after the stream is gone.
	std::vector<Info::CPUInfo> read_cpus(const std::string &text) {
		Pelk::Blob stream = text_stream(text);
		Pelk::Array<Info::CPUInfo> cpus;
		readCPUs(stream, cpus);
		std::vector<Info::CPUInfo> ret;
		for(const Info::CPUInfo &cpu : cpus) ret.push_back(cpu);
		return ret;
	}

	// logical processors first to first + count - 1 of one package
	std::string x86_processors(uint32_t first, uint32_t count, uint32_t package, const char *model) {
		std::string ret;
		// The processor number runs on across packages while the core id restarts at 0. With first
		// 8, count 8 and package 1 the records are processors 8 to 15 with core ids 0 to 7.
		for(uint32_t i = first; i < first + count; i++) {
			ret += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: " + model + "\n";
			ret += "physical id\t: " + std::to_string(package) + "\ncore id\t\t: " + std::to_string(i - first) + "\ncpu cores\t: " + std::to_string(count) + "\n\n";
		}
		return ret;
	}

	// Without a newline find returns npos, and substr then gives the whole text.
	std::string first_line(const std::string &text) {
		return text.substr(0, text.find('\n'));
	}

	// A fixture root for /proc, /sys and /etc with fake commands first on PATH;
	// the hooks are reset when it goes.
	struct InfoTree {
		InfoTree() : path(getenv("PATH") ? getenv("PATH") : "") {
			// The old search path stays behind the fake directory, so a command the test does not
			// fake is still found on the machine.
			setenv("PATH", (directory.path("bin") + ":" + path).c_str(), 1);
			mkdir(directory.path("bin").c_str(), 0755);
			// The root directory does not exist yet; write() makes it on demand. A test for a
			// missing file therefore just leaves that file unwritten.
			Info::setRootPath(directory.path("root").c_str());
		}
		// PATH and both Info hooks are process-wide, so leaving them set would send later tests to
		// this tree or to a fake library.
		~InfoTree() {
			setenv("PATH", path.c_str(), 1);
			Info::setRootPath("");
			Info::setNVMLName("");
		}
		// The name must start with a slash. Each prefix that ends before a later slash is made as
		// a directory: "/proc/stat" makes root and root/proc, and the part after the last slash is
		// left for the file. mkdir on a directory that is already there fails, and that result is
		// ignored. The failing ASSERT leaves this function only, the calling test goes on.
		void write(const std::string &name, const std::string &text) {
			std::string full = directory.path("root") + name;
			for(size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1)) mkdir(full.substr(0, slash).c_str(), 0755);
			ASSERT_TRUE(NorvaneTest::writeFile(full, text)) << full;
		}
		// a command of the fake bin directory: a shell script
		void command(const char *name, const std::string &script) {
			std::string full = directory.path("bin") + "/" + name;
			ASSERT_TRUE(NorvaneTest::writeFile(full, "#!/bin/sh\n" + script));
			// Without the execute bit the lookup through PATH would pass over the script.
			chmod(full.c_str(), 0755);
		}
		// An empty uevent text writes no file at all, which stands for an adapter without a PCI
		// id.
		void card(uint32_t index, const std::string &enable, const std::string &vendor, const std::string &uevent) {
			std::string device = "/sys/class/drm/card" + std::to_string(index) + "/device/";
			write(device + "enable", enable);
			write(device + "vendor", vendor);
			if(!uevent.empty()) write(device + "uevent", uevent);
		}
		// Destroyed after the destructor's body has run, so PATH and the root path have stopped
		// naming it by then.
		TempDirectory::Directory directory;
		std::string path;
	};

	/*****************************************************************************\
	 *
	 * Readers
	 *
	\*****************************************************************************/

	TEST(InfoReader, CPUPackages) {
		struct Case {
			const char *name;
			std::string text;
			std::vector<std::tuple<std::string, uint32_t, uint32_t>> expected;	// name, cores, threads
		};
		std::string arm;
		// These records have neither a model name nor a package id, so all eight belong to one
		// package under the default name "arm64".
		for(uint32_t i = 0; i < 8; i++) arm += "processor\t: " + std::to_string(i) + "\nBogoMIPS\t: 50.00\n\n";
		// The threads of a package are the highest processor number seen plus one, not the number
		// of its own records: the second x86 package holds processors 8 to 15 and so reports 16.
		// The cores come from "cpu cores", or else from the highest core id plus one, so core id 3
		// gives 4. Keys before the first "processor" line are dropped.
		const Case cases[] = {
			{ "arm, processor lines only", arm, { { "arm64", 8, 8 } } },
			{ "two x86 packages", x86_processors(0, 8, 0, "Xeon Gold") + x86_processors(8, 8, 1, "Xeon Gold"), { { "Xeon Gold", 8, 8 }, { "Xeon Gold", 8, 16 } } },
			// a model name with "Processor" is a pending name for the next record
			{ "Processor in the model name", "processor : 0\nmodel name : AMD Ryzen 5 Processor\nprocessor : 1\nmodel name : AMD Ryzen 5 Processor\n",
				{ { "arm64", 1, 1 }, { "AMD Ryzen 5 Processor", 2, 2 } } },
			// the core id when there is no "cpu cores" line
			{ "cores from the core id", "processor : 0\ncore id : 0\nprocessor : 1\ncore id : 3\nmodel name : X\n", { { "arm64", 1, 1 }, { "X", 4, 2 } } },
			{ "keys before any record", "model name : lost\ncpu cores : 9\nvendor_id : lost\n", {} },
			{ "no colon, huge numbers, empty texts", "processor\nprocessor : 99999999999999999999\nmodel name :\ncpu cores : -5\nphysical id:\n", { { "arm64", 0, 0 } } },	// the saturated number + 1 wraps
		};
		for(const Case &c : cases) {
			std::vector<Info::CPUInfo> cpus = read_cpus(c.text);
			// This has to be an ASSERT: the loop below indexes the expected list by the number of
			// records found.
			ASSERT_EQ(cpus.size(), c.expected.size()) << c.name;
			for(size_t i = 0; i < cpus.size(); i++) {
				EXPECT_EQ(std::string(cpus[i].name.get()), std::get<0>(c.expected[i])) << c.name << " " << i;
				EXPECT_EQ(cpus[i].cores, std::get<1>(c.expected[i])) << c.name << " " << i;
				EXPECT_EQ(cpus[i].threads, std::get<2>(c.expected[i])) << c.name << " " << i;
			}
		}
		// The table has no column for the vendor, so it is checked once here.
		EXPECT_EQ(std::string(read_cpus(x86_processors(0, 2, 0, "Core i7"))[0].vendor.get()), "GenuineIntel");
	}

	TEST(InfoReader, PrettyName) {
		const std::pair<const char*, const char*> cases[] = {
			{ "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n", "Debian GNU/Linux 12 (bookworm)" },
			{ "PRETTY_NAME=Arch Linux\n", "Arch Linux" },
			{ "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\n", "Say \"hi\" \\ there" },
			// text after the closing quote is not taken
			{ "PRETTY_NAME=\"A\" B\n", "A" },
			{ "PRETTY_NAME=ends in \\", "ends in " },
			{ "PRETTY_NAME=\n", "" },
			{ "ID=none\n", "" },
		};
		for(const auto &[text, expected] : cases) {
			Pelk::Blob stream = text_stream(text);
			EXPECT_EQ(std::string(readPrettyName(stream).get()), expected) << text;
		}
	}

	TEST(InfoReader, PCIIdsNumbersAndLspci) {
		// The number before the colon goes to the low 16 bits and the one after it to the high 16
		// bits: 1002:73BF becomes 0x73bf1002. Without a colon only the low half is filled, and a
		// key without a value gives 0.
		const std::tuple<const char*, uint32_t, uint32_t> uevents[] = {
			{ "DRIVER=amdgpu\nPCI_CLASS=30000\nPCI_ID=1002:73BF\nPCI_SUBSYS_ID=1458:2313\nPCI_SLOT_NAME=0000:03:00.0\n", 0x73bf1002u, 0x23131458u },
			{ "PCI_ID=8086\n", 0x8086u, 0 },
			{ "PCI_ID\nPCI_SUBSYS_ID\n", 0, 0 },
			{ "PCI_ID=fffff:fffff\n", 0xffffffffu, 0 },
		};
		for(const auto &[text, pci, subsys] : uevents) {
			Pelk::Blob stream = text_stream(text);
			// Both start at 1, so an expected 0 shows that the reader writes its outputs even when
			// the key is absent.
			uint32_t pci_id = 1, subsys_id = 1;
			readPCIIds(stream, pci_id, subsys_id);
			EXPECT_EQ(pci_id, pci) << text;
			EXPECT_EQ(subsys_id, subsys) << text;
		}
		// The reader takes hexadecimal with its prefix, skips leading spaces and gives 0 for a
		// text that is not a number. The last value does not fit in 32 bits.
		const std::pair<const char*, uint64_t> numbers[] = { { "0x13b5\n", 0x13b5 }, { "  45000\n", 45000 }, { "enabled", 0 }, { "", 0 }, { "123456789012", 123456789012ull } };
		for(const auto &[text, expected] : numbers) {
			Pelk::Blob stream = text_stream(text);
			EXPECT_EQ(readNumber(stream), expected) << text;
		}
		// The name starts after the maker's part of the line, and for AMD that is at the bracket.
		// A maker the reader doesn't know gives an empty name and not the raw line.
		const std::pair<const char*, const char*> lines[] = {
			{ "03:00.0 VGA compatible controller: Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800]\n", "[AMD/ATI] Navi 21 [Radeon RX 6800]" },
			{ "00:02.0 VGA compatible controller: Intel Corporation UHD Graphics 630\n", "UHD Graphics 630" },
			{ "01:00.0 VGA compatible controller: NVIDIA Corporation GA102\n", "GA102" },
			{ "00:01.0 Display controller: Red Hat, Inc. Virtio GPU\n", "" },
			{ "", "" },
		};
		for(const auto &[text, expected] : lines) {
			Pelk::Blob stream = text_stream(text);
			EXPECT_EQ(std::string(readLspciName(stream).get()), expected) << text;
		}
	}

	TEST(InfoReader, StatSamplesAndUtilization) {
		uint64_t idle = 0, total = 0;
		{
			// Idle is the fourth and fifth numbers, 800 + 40 = 840, and the total is 100 + 5 + 50
			// + 800 + 40 + 3 + 2 = 1000. The cpu0 line must not be added to them.
			Pelk::Blob stream = text_stream("cpu  100 5 50 800 40 3 2 0 0 0\ncpu0 1 2 3 4\n");
			ASSERT_TRUE(readStatSample(stream, idle, total));
			EXPECT_EQ(idle, 840u);
			EXPECT_EQ(total, 1000u);
		}
		{
			// sums past 32 bits
			Pelk::Blob stream = text_stream("cpu 4000000000 0 0 4000000000 4000000000 0 0 4000000000\n");
			// Each number fits in 32 bits but the sums don't: idle is 4000000000 twice, the total
			// four times. The last of the four is the eighth number, which shows that it counts
			// too.
			ASSERT_TRUE(readStatSample(stream, idle, total));
			EXPECT_EQ(idle, 8000000000ull);
			EXPECT_EQ(total, 16000000000ull);
		}
		for(const char *text : { "intr 1 2 3\n", "" }) {
			Pelk::Blob stream = text_stream(text);
			EXPECT_FALSE(readStatSample(stream, idle, total)) << text;
		}
		// previous idle, previous total, idle, total, percent
		const uint64_t cases[][5] = {
			{ 0, 0, 840, 1000, 16 },
			{ 840, 1000, 840, 1000, 0 },			// one tick: no time passed
			{ 840, 1000, 860, 1100, 80 },
			{ 840, 1000, 941, 1100, 0 },			// idle grew more than the total
			{ 840, 1000, 840, 1001, 100 },			// below 2: divided by 1
			{ 8000000000ull, 16000000000ull, 8000000050ull, 16000000100ull, 50 },
		};
		// The result is the share of the elapsed total that was not idle. For the third case the
		// total grew by 100 and idle by 20, so 80 percent; from zero, (1000 - 840) * 100 / 1000 is
		// 16.
		for(const auto &c : cases) EXPECT_EQ(getUtilization(c[0], c[1], c[2], c[3]), c[4]) << c[2] << " " << c[3];
	}

	/*****************************************************************************\
	 *
	 * Fixture trees
	 *
	\*****************************************************************************/

	TEST(InfoTree, SystemTexts) {
		InfoTree tree;
		// The script echoes its arguments for anything but "-o", so the kernel version below shows
		// exactly which options were passed.
		tree.command("uname", "case \"$1\" in -o) echo FakeOS;; *) echo \"Fake $*\";; esac\n");
		tree.write("/proc/cpuinfo", x86_processors(0, 4, 0, "Fake CPU"));
		tree.write("/proc/device-tree/model", "Tree Model\n");
		// The leading newline checks that blank space around a text is trimmed before the three
		// board texts are joined with single spaces.
		tree.write("/sys/devices/virtual/dmi/id/board_vendor", "\nVendor\n");
		tree.write("/sys/devices/virtual/dmi/id/board_name", "Board\n");
		tree.write("/sys/devices/virtual/dmi/id/product_name", "Product\n");
		{
			Info info;
			// The board texts win over /proc/device-tree/model, which is also present in the tree.
			EXPECT_EQ(std::string(info.getSystemName().get()), "Vendor Board Product");
			EXPECT_EQ(std::string(info.getSystemVersion().get()), "FakeOS");
			EXPECT_EQ(std::string(info.getKernelVersion().get()), "Fake -s -r -m");
			ASSERT_EQ(info.getCPUCount(), 1u);
			EXPECT_EQ(info.getCPUThreads(0), 4u);
			EXPECT_EQ(info.getGPUCount(), 0u);
		}
		// This model file wins over both the board texts and the /proc one, as the second object
		// shows.
		tree.write("/sys/firmware/devicetree/base/model", "Base Model\n");
		// With this file there the system version comes from it; the first object had to ask
		// "uname -o".
		tree.write("/etc/os-release", "PRETTY_NAME=\"Fixture OS 1\"\n");
		// a command printing nothing leaves its text empty
		tree.command("uname", "exit 0\n");
		Info info;
		EXPECT_EQ(std::string(info.getSystemName().get()), "Base Model");
		EXPECT_EQ(std::string(info.getSystemVersion().get()), "Fixture OS 1");
		EXPECT_EQ(std::string(info.getKernelVersion().get()), "");
	}

	TEST(InfoTree, MissingProcFiles) {
		InfoTree tree;
		tree.command("uname", "echo x\n");
		// The capture has to start before the object exists, so that what is logged while it
		// collects is caught.
		NorvaneTest::LogLines log;
		Info info;
		EXPECT_EQ(info.getCPUCount(), 0u);
		std::string cpuinfo = tree.directory.path("root") + "/proc/cpuinfo";
		// rfind with position 0 is a prefix test. The rest of the line is left out of the
		// comparison.
		EXPECT_EQ(first_line(log.text()).rfind("File::open(): can't open \"" + cpuinfo + "\" file", 0), 0u) << log.text();
		// There are no processors here, so index 0 is out of range; the getters answer 0 for it.
		EXPECT_EQ(info.getCPUFrequency(0), 0u);
		EXPECT_EQ(info.getCPUTemperature(0) + info.getCPUFanSpeed(0) + info.getCPUPower(0), 0u);
	}

	TEST(InfoTree, Utilization) {
		InfoTree tree;
		tree.command("uname", "echo x\n");
		// Two packages of two logical processors each, numbered 0 to 3.
		tree.write("/proc/cpuinfo", x86_processors(0, 2, 0, "A") + x86_processors(2, 2, 1, "A"));
		tree.write("/proc/stat", "cpu  100 0 100 800 0 0 0 0\n");
		tree.write("/sys/devices/system/cpu/cpu3/cpufreq/scaling_cur_freq", "2400000\n");
		Info info;
		ASSERT_EQ(info.getCPUCount(), 2u);
		// The index is that of a logical processor, not of a package: 3 is valid although only two
		// packages are listed. The file holds kHz and the result is in Hz.
		EXPECT_EQ(info.getCPUFrequency(3), 2400000000ull);
		// The first call has no earlier sample and measures from zero: 200 busy of 1000 is 20
		// percent.
		EXPECT_EQ(info.getCPUUtilization(0), 20u);
		tree.write("/proc/stat", "cpu  150 0 100 850 0 0 0 0\n");
		// Since the last call the total grew by 100 and idle by 50. The other record, asked for
		// the first time after this, still measures from zero: 250 of 1100, rounded down to 22.
		EXPECT_EQ(info.getCPUUtilization(0), 50u);
		// every record keeps its own previous sample
		EXPECT_EQ(info.getCPUUtilization(1), 22u);
		// A file without the cpu line gives 0 and leaves the previous sample as it was. The next
		// call shows this: from 1100 and 850 the total grows by 100 and idle by none, so 100
		// percent. Had the sample been reset to zero, the answer would be 29.
		tree.write("/proc/stat", "intr 0\n");
		EXPECT_EQ(info.getCPUUtilization(0), 0u);
		tree.write("/proc/stat", "cpu  250 0 100 850 0 0 0 0\n");
		EXPECT_EQ(info.getCPUUtilization(0), 100u);
	}

	TEST(InfoTree, DRMCards) {
		InfoTree tree;
		tree.command("uname", "echo x\n");
		// The fake appends its arguments to a log, so the test can check how often and with what
		// it was run. It prints the same adapter for every call.
		tree.command("lspci", "echo \"$*\" >> \"" + tree.directory.path("lspci.log") + "\"\necho '03:00.0 VGA compatible controller: Advanced Micro Devices, Inc. [AMD/ATI] Navi 21'\n");
		tree.write("/proc/cpuinfo", "");
		std::string amd = "/sys/class/drm/card0/device/";
		tree.card(0, "1\n", "0x1002\n", "DRIVER=amdgpu\nPCI_ID=1002:73BF\nPCI_SUBSYS_ID=1458:2313\n");
		tree.write(amd + "mem_info_vram_total", "17163091968\n");
		tree.write(amd + "gpu_busy_percent", "12\n");
		// Two monitor directories carry the driver's name, but only hwmon3 has sensor files, and
		// the values expected below are those.
		tree.write(amd + "hwmon/hwmon1/name", "amdgpu\n");
		tree.write(amd + "hwmon/hwmon3/name", "amdgpu\n");
		tree.write(amd + "hwmon/hwmon3/freq1_input", "2100000000\n");
		tree.write(amd + "hwmon/hwmon3/temp1_input", "45000\n");
		tree.write(amd + "hwmon/hwmon3/fan1_input", "65535\n");
		tree.write(amd + "hwmon/hwmon3/power1_average", "187000000\n");
		tree.card(1, "0\n", "0x8086\n", "PCI_ID=8086:3E92\n");		// disabled
		// A vendor number without a known name; its text becomes the number itself in lower case,
		// 0x13b5.
		tree.card(2, "1\n", "0x13B5\n", "");
		tree.card(3, "1\n", "0x8086\n", "PCI_ID=8086:3E92\n");		// no subsystem id: no device text
		tree.card(4, "yes\n", "0x8086\n", "");						// not a number
		Info info;
		// Cards 1 and 4 are left out and the rest close up, so the indices 0, 1 and 2 below are
		// card0, card2 and card3.
		ASSERT_EQ(info.getGPUCount(), 3u);
		EXPECT_EQ(std::string(info.getGPUVendor(0).get()), "AMD");
		// The subsystem part is printed device first: 1458:2313 in the file becomes 23131458.
		EXPECT_EQ(std::string(info.getGPUDevice(0).get()), "VEN_1002&DEV_73BF&SUBSYS_23131458");
		EXPECT_EQ(std::string(info.getGPUName(0).get()), "[AMD/ATI] Navi 21");
		EXPECT_EQ(info.getGPUMemory(0), 17163091968ull);
		EXPECT_EQ(info.getGPUFrequency(0), 2100000000ull);
		// The sensor gives thousandths of a degree, 45000 for 45. The power below goes from
		// 187000000 to 187000, a division by 1000.
		EXPECT_EQ(info.getGPUTemperature(0), 45u);
		// The fan file holds 65535, yet the speed reported is 0: that reading is not passed on as
		// a speed.
		EXPECT_EQ(info.getGPUFanSpeed(0), 0u);
		EXPECT_EQ(info.getGPUPower(0), 187000u);
		EXPECT_EQ(info.getGPUUtilization(0), 12u);
		EXPECT_FALSE(info.isGPUThrottling(0));
		EXPECT_EQ(std::string(info.getGPUVendor(1).get()), "0x13b5");
		EXPECT_EQ(std::string(info.getGPUDevice(1).get()), "");
		// Without a PCI id lspci is not run for this card, so the name stays empty even though the
		// fake would print one.
		EXPECT_EQ(std::string(info.getGPUName(1).get()), "");
		EXPECT_EQ(info.getGPUFrequency(1) + info.getGPUTemperature(1) + info.getGPUFanSpeed(1) + info.getGPUPower(1) + info.getGPUUtilization(1), 0u);
		EXPECT_EQ(std::string(info.getGPUVendor(2).get()), "Intel");
		EXPECT_EQ(std::string(info.getGPUDevice(2).get()), "");
		EXPECT_EQ(info.getGPUScreens(0) + info.getGPUScreens(2), 0u);
		// lspci runs once per adapter with a PCI id, with the two numbers only
		EXPECT_EQ(NorvaneTest::readFileText(tree.directory.path("lspci.log")), "-d 1002:73bf\n-d 8086:3e92\n");
	}

	/*****************************************************************************\
	 *
	 * The management library
	 *
	\*****************************************************************************/

	// The fake stays loaded by the test, so its counters survive the object.
	struct FakeNVML {
		// The loader returns the same library for the same path, so the handle here and the one
		// Info opens share their counters. The destructor does not reset the library name;
		// InfoTree does, which is why the tests declare the tree first.
		explicit FakeNVML(const char *path) : handle(dlopen(path, RTLD_NOW)) {
			Info::setNVMLName(path);
		}
		~FakeNVML() {
			if(handle) dlclose(handle);
		}
		// Also starts the counters again, as the loop in OneDevice relies on: it expects one init
		// in each round. The handle must not be null, so the tests assert it before they call
		// this.
		void setup(int init_result, unsigned int count, unsigned long long reasons) {
			auto function = reinterpret_cast<void (*)(int, unsigned int, unsigned long long)>(dlsym(handle, "fake_nvml_setup"));
			function(init_result, count, reasons);
		}
		std::pair<int, int> counts() {
			int inits = 0, shutdowns = 0;
			reinterpret_cast<void (*)(int*, int*)>(dlsym(handle, "fake_nvml_counts"))(&inits, &shutdowns);
			return { inits, shutdowns };
		}
		void *handle;
	};

	TEST(InfoNVML, OneDevice) {
		InfoTree tree;
		tree.command("uname", "echo x\n");
		tree.write("/proc/cpuinfo", "");
		tree.card(0, "1\n", "0x1002\n", "PCI_ID=1002:73BF\n");
		FakeNVML fake(NORVANE_TEST_FAKE_NVML);
		ASSERT_NE(fake.handle, nullptr);
		// The two rounds differ only in the reasons mask: 0x40 has to be reported as throttling
		// and 0x01 must not be.
		for(unsigned long long reasons : { 0x40ull, 0x01ull }) {
			fake.setup(0, 1, reasons);
			{
				NorvaneTest::LogLines log;
				Info info;
				// the /sys scan does not run: the AMD card is not listed
				ASSERT_EQ(info.getGPUCount(), 1u);
				EXPECT_EQ(std::string(info.getGPUVendor(0).get()), "Nvidia");
				EXPECT_EQ(std::string(info.getGPUName(0).get()), "Fake Adapter");
				EXPECT_EQ(std::string(info.getGPUDevice(0).get()), "VEN_10DE&DEV_2204&SUBSYS_403B1458");
				EXPECT_EQ(std::string(info.getGPUVersion(0).get()), "535.104.05");
				// the fake fills the whole buffer: 255 bytes are kept
				EXPECT_EQ(std::string(info.getGPUSerial(0).get()), std::string(255, '7'));
				EXPECT_EQ(info.getGPUMemory(0), 24ull << 30);
				EXPECT_EQ(info.getGPUScreens(0), 1u);
				EXPECT_EQ(info.getGPUFrequency(0), 1695000000ull);
				EXPECT_EQ(info.getGPUTemperature(0), 61u);
				EXPECT_EQ(info.getGPUUtilization(0), 37u);
				EXPECT_EQ(info.getGPUFanSpeed(0), 44u);
				EXPECT_EQ(info.getGPUPower(0), 215000u);
				EXPECT_EQ(info.isGPUThrottling(0), reasons == 0x40) << reasons;
				// One init and no shutdown while the object lives. The count after the inner scope
				// shows that its destructor does the shutdown.
				EXPECT_EQ(fake.counts(), std::make_pair(1, 0));
				EXPECT_EQ(log.text(), "");
			}
			EXPECT_EQ(fake.counts(), std::make_pair(1, 1));
		}
	}

	TEST(InfoNVML, FallsBackToSys) {
		InfoTree tree;
		tree.command("uname", "echo x\n");
		tree.command("lspci", "exit 0\n");
		tree.write("/proc/cpuinfo", "");
		tree.card(0, "1\n", "0x1002\n", "PCI_ID=1002:73BF\n");
		struct Case {
			const char *name;
			const char *library;
			int init_result;
			unsigned int count;
			// Inits, then shutdowns. A failed init is not followed by a shutdown.
			std::pair<int, int> counts;
		};
		const Case cases[] = {
			{ "init fails", NORVANE_TEST_FAKE_NVML, 9, 1, { 1, 0 } },
			// an initialised library is shut down even without devices
			{ "no devices", NORVANE_TEST_FAKE_NVML, 0, 0, { 1, 1 } },
			{ "an entry point missing", NORVANE_TEST_FAKE_NVML_INCOMPLETE, 0, 1, { 0, 0 } },
			{ "no library", "/nonexistent/libnvidia-ml.so", 0, 1, { 0, 0 } },
		};
		for(const Case &c : cases) {
			// Always loaded first, to set up the results; the second object then replaces the
			// library name with that of the case. Where both name the same file the handles are
			// equal.
			FakeNVML fake(NORVANE_TEST_FAKE_NVML);
			ASSERT_NE(fake.handle, nullptr);
			fake.setup(c.init_result, c.count, 0);
			FakeNVML other(c.library);
			NorvaneTest::LogLines log;
			{
				Info info;
				ASSERT_EQ(info.getGPUCount(), 1u) << c.name;
				EXPECT_EQ(std::string(info.getGPUVendor(0).get()), "AMD") << c.name;
				EXPECT_FALSE(info.isGPUThrottling(0)) << c.name;
			}
			// None of these cases may log anything: a machine without a usable library is normal.
			EXPECT_EQ(log.text(), "") << c.name;
			// The counters say something about the case only when its library is the fake itself;
			// for another or an unloadable one the handles differ.
			if(other.handle == fake.handle) { EXPECT_EQ(fake.counts(), c.counts) << c.name; }
		}
	}

	// The usual library names through the loader's path: in a child process,
	// which finds the fake under the name of the real library.
	TEST(InfoNVML, DefaultName) {
		// The test starts its own binary again with this variable set, and the child ends in this
		// branch. Without the return it would start yet another child.
		if(getenv("NORVANE_TEST_NVML_CHILD")) {
			Info::setNVMLName("");
			Info info;
			ASSERT_EQ(info.getGPUCount(), 1u);
			EXPECT_EQ(std::string(info.getGPUName(0).get()), "Fake Adapter");
			return;
		}
		if(getenv("NORVANE_TEST_EMULATED")) GTEST_SKIP() << "the binary cannot be started again under the emulator";
		TempDirectory::Directory directory;
		// The loader reads LD_LIBRARY_PATH when a process starts, so setting it here would not
		// help; the copy under the library's usual name is for the child.
		ASSERT_TRUE(NorvaneTest::writeFile(directory.path("libnvidia-ml.so.1"), NorvaneTest::readFileText(NORVANE_TEST_FAKE_NVML)));
		int status = -1;
		// the child runs the one test whatever shard of the suite the parent is
		std::string output = NorvaneTest::commandOutput("env -u GTEST_SHARD_INDEX -u GTEST_TOTAL_SHARDS NORVANE_TEST_NVML_CHILD=1 LD_LIBRARY_PATH='" + directory.root + "' /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=InfoNVML.DefaultName 2>&1", &status);
		EXPECT_EQ(status, 0) << output;
		// A filter that matches no test also exits with 0, so the status alone does not show that
		// the child ran anything.
		EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
	}

	/*****************************************************************************\
	 *
	 * This machine
	 *
	\*****************************************************************************/

	std::string python(const std::string &code) {
		// The code is passed in single quotes and so must not contain any itself. Errors are
		// discarded, so a script that fails before it prints gives an empty text.
		return NorvaneTest::commandOutput("/usr/bin/python3 -c '" + code + "' 2>/dev/null");
	}

	bool has_psutil() {
		return python("import psutil; print(1)") == "1\n";
	}

	TEST(InfoLive, SystemFacts) {
		Norvane::Info info;
		std::string release = NorvaneTest::readFileText("/etc/os-release");
		if(!release.empty()) {
			std::string version = python("import platform; print(platform.freedesktop_os_release()[\"PRETTY_NAME\"])");
			// The newline is added because print ends its line with one.
			EXPECT_EQ(std::string(info.getSystemVersion().get()) + "\n", version);
		}
		EXPECT_EQ(std::string(info.getKernelVersion().get()) + "\n", NorvaneTest::commandOutput("uname -s -r -m"));
		EXPECT_EQ(std::string(info.getKernelVersion().get()) + "\n", python("import os; u = os.uname(); print(u.sysname, u.release, u.machine)"));
		std::string meminfo = NorvaneTest::readFileText("/proc/meminfo");
		size_t total = meminfo.find("MemTotal:");
		ASSERT_NE(total, std::string::npos);
		// 9 is the length of "MemTotal:", and strtoull skips the spaces after it. The file counts
		// in units of 1024 bytes.
		EXPECT_EQ(info.getSystemMemory(), strtoull(meminfo.c_str() + total + 9, nullptr, 10) * 1024u);
		if(has_psutil()) { EXPECT_EQ(std::to_string(info.getSystemMemory()) + "\n", python("import psutil; print(psutil.virtual_memory().total)")); }
		double uptime = strtod(NorvaneTest::readFileText("/proc/uptime").c_str(), nullptr);
		// The uptime is in microseconds. The two values are read one after the other, hence the
		// second of tolerance.
		EXPECT_NEAR((double)info.getSystemUptime() * 1e-6, uptime, 1.0);
		EXPECT_STREQ(info.getClassName(), "Info");
	}

	TEST(InfoLive, Processors) {
		Norvane::Info info;
		std::string lscpu = NorvaneTest::commandOutput("LC_ALL=C lscpu 2>/dev/null");
		// Returns the value of one lscpu line, or an empty text when the key is absent. The
		// newline in front of the key keeps it from matching in the middle of a line; the very
		// first line has none and is tested on its own.
		auto field = [&](const char *key) {
			size_t pos = lscpu.find(std::string("\n") + key + ":");
			if(pos == std::string::npos && lscpu.rfind(std::string(key) + ":", 0) == 0) pos = 0;
			else if(pos == std::string::npos) return std::string();
			pos = lscpu.find(':', pos) + 1;
			while(lscpu[pos] == ' ') pos++;
			return lscpu.substr(pos, lscpu.find('\n', pos) - pos);
		};
		if(lscpu.empty()) GTEST_SKIP() << "no lscpu";
		uint32_t sockets = (uint32_t)strtoul(field("Socket(s)").c_str(), nullptr, 10);
		// A missing or non-numeric socket count parses as 0, while the list still has one package
		// then.
		ASSERT_EQ(info.getCPUCount(), std::max(sockets, 1u));
		uint32_t threads = 0;
		for(uint32_t i = 0; i < info.getCPUCount(); i++) {
			if(!field("Model name").empty()) { EXPECT_EQ(std::string(info.getCPUName(i).get()), field("Model name")); }
			EXPECT_EQ(std::string(info.getCPUVendor(i).get()), field("Vendor ID"));
			EXPECT_EQ(std::to_string(info.getCPUCores(i)), field("Core(s) per socket"));
			// The maximum and not the sum: a package's thread count is its highest processor
			// number plus one, so the last package already covers the earlier ones. Two packages
			// reporting 8 and 16 make 16 processors.
			threads = std::max(threads, info.getCPUThreads(i));
		}
		EXPECT_EQ(std::to_string(threads) + "\n", NorvaneTest::commandOutput("nproc --all"));
		std::string min = NorvaneTest::readFileText("/sys/devices/system/cpu/cpu0/cpufreq/scaling_min_freq");
		std::string max = NorvaneTest::readFileText("/sys/devices/system/cpu/cpu0/cpufreq/scaling_max_freq");
		uint64_t frequency = info.getCPUFrequency(0);
		if(min.empty() || max.empty()) {
			// Without frequency scaling files there is nothing to read, and 0 is the expected
			// answer.
			EXPECT_EQ(frequency, 0u);
		} else {
			EXPECT_GE(frequency, strtoull(min.c_str(), nullptr, 10) * 1000u);
			EXPECT_LE(frequency, strtoull(max.c_str(), nullptr, 10) * 1000u);
		}
	}

	TEST(InfoLive, Utilization) {
		Norvane::Info info;
		// two calls within one tick (10 ms): no time passed between the samples
		uint32_t zero = 0;
		// The first call of each pair only takes a fresh sample and the second is the one tested.
		// A tick can still fall between the two, so up to five pairs are tried.
		for(uint32_t attempt = 0; attempt < 5 && (zero = info.getCPUUtilization(0), zero = info.getCPUUtilization(0)) != 0; attempt++) { }
		EXPECT_EQ(zero, 0u);
		if(!has_psutil()) GTEST_SKIP() << "no psutil";
		// psutil samples the same half second in which a thread spins
		FILE *peer = popen("/usr/bin/python3 -c 'import psutil, sys, time; psutil.cpu_percent(None); print(\"go\", flush=True); time.sleep(0.5); print(psutil.cpu_percent(None), flush=True); sys.stdin.read() if False else None'", "r");
		ASSERT_NE(peer, nullptr);
		char line[64] = {};
		// Waits for "go", which the peer prints after its own first sample, so that both
		// measurements start at nearly the same moment.
		ASSERT_NE(fgets(line, sizeof(line), peer), nullptr);
		// The result is dropped; the call only sets the sample that the later one is measured
		// from.
		info.getCPUUtilization(0);
		std::atomic<bool> done = false;
		std::thread spin([&] { while(!done.load()) { } });
		// Blocks for the half second until the peer prints its percentage. Ours is read directly
		// after it, while the thread still spins.
		ASSERT_NE(fgets(line, sizeof(line), peer), nullptr);
		uint32_t ours = info.getCPUUtilization(0);
		// Has to be set before the join, which would otherwise never return.
		done = true;
		spin.join();
		pclose(peer);
		EXPECT_NEAR((double)ours, strtod(line, nullptr), 5.0) << line;
	}

	TEST(InfoLive, Adapters) {
		Norvane::Info info;
		uint32_t cards = 0;
		for(uint32_t i = 0; i < 16; i++) cards += (access(("/sys/class/drm/card" + std::to_string(i) + "/device/enable").c_str(), R_OK) == 0);
		std::string lspci = NorvaneTest::commandOutput("lspci -n 2>/dev/null");
		uint32_t display = 0;
		// Counts the display class, 03xx. In a line such as "00:02.0 0300: 8086:3e92" the match is
		// at the space, and the character five further on is the colon after the class; this rules
		// out other text that starts with 03.
		for(size_t pos = lspci.find(" 03"); pos != std::string::npos; pos = lspci.find(" 03", pos + 1)) display += (lspci[pos + 5] == ':');
		EXPECT_EQ(info.getGPUCount(), cards);
		if(!lspci.empty()) { EXPECT_EQ(info.getGPUCount(), display); }
		for(uint32_t i = 0; i < info.getGPUCount(); i++) EXPECT_NE(info.getGPUVendor(i).get()[0], '\0');
	}

	TEST(InfoPublic, Handle) {
		EXPECT_TRUE(Norvane::Info::null.isConstPtr());
		EXPECT_FALSE(Norvane::Info::null.isOwnerPtr());
		Norvane::Info info;
		// A new handle is valid but holds no object yet; the first getter creates it, as the
		// second check of the bool shows.
		EXPECT_FALSE((bool)info);
		EXPECT_TRUE(info.isValidPtr());
		EXPECT_GT(info.getSystemMemory(), 0u);
		EXPECT_TRUE((bool)info);
		Norvane::Info copy = info;
		// A copy shares the object and raises its count; cloning, which would need a second
		// object, ends the process.
		EXPECT_EQ(copy.getCountPtr(), 2u);
		EXPECT_CHECK_DEATH(info.clonePtr(), "Info::Info::clonePtr\\(\\): can't clone noncopy class");
	}

} // namespace
