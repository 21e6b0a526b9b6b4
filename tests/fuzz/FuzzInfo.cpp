// The system information readers over any text: the first byte picks the
// reader (cpuinfo, os-release, uevent, a number, the /proc/stat line, a lspci
// line), the rest is its input.
#include <core/PelkBlob.h>
#include <system/PelkInfo.h>

#include "FuzzLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size == 0) return 0;
	Pelk::Blob stream(data + 1, size - 1);
	switch(data[0] % 6) {
		case 0: {
			Pelk::Array<Pelk::Info::CPUInfo> cpus;
			Pelk::InfoReader::readCPUs(stream, cpus);
			for(const Pelk::Info::CPUInfo &cpu : cpus) {
				if(cpu.name.size() == 0) __builtin_trap();
			}
			break;
		}
		case 1: Pelk::InfoReader::readPrettyName(stream); break;
		case 2: {
			uint32_t pci_id = 0, subsys_id = 0;
			Pelk::InfoReader::readPCIIds(stream, pci_id, subsys_id);
			break;
		}
		case 3: Pelk::InfoReader::readNumber(stream); break;
		case 4: {
			uint64_t idle = 0, total = 0;
			if(Pelk::InfoReader::readStatSample(stream, idle, total)) {
				// idle is a part of the total: at most all of it was busy
				if(idle > total || Pelk::InfoReader::getUtilization(0, 0, idle, total) > 100) __builtin_trap();
			}
			break;
		}
		default: Pelk::InfoReader::readLspciName(stream); break;
	}
	return 0;
}
