// Public Info: forwards to the implementation object.
#include <core/NorvaneStringPelk.h>

#include "NorvaneInfoPelk.h"

namespace Norvane {

	// System, processor and graphics card queries pass straight through to the implementation
	// object. Each getter fetches it with InfoImpl::ref and returns its answer without caching,
	// scaling or checking the index, so units and the results for a bad index are decided by the
	// implementation. Text answers are also converted to the public String. The counts give a
	// caller the bounds for the index that the per-device getters take.
	NORVANE_HANDLE_DEFINE(Info)

	size_t Info::getSystemMemory() const { return InfoImpl::ref(*this).getSystemMemory(); }
	uint64_t Info::getSystemUptime() const { return InfoImpl::ref(*this).getSystemUptime(); }
	// StringImpl::NR builds the public String from the implementation's string, so the internal
	// string type doesn't show in the public interface.
	String Info::getSystemName() const { return StringImpl::NR(InfoImpl::ref(*this).getSystemName()); }
	String Info::getSystemVersion() const { return StringImpl::NR(InfoImpl::ref(*this).getSystemVersion()); }
	String Info::getKernelVersion() const { return StringImpl::NR(InfoImpl::ref(*this).getKernelVersion()); }

	uint32_t Info::getCPUCount() const { return InfoImpl::ref(*this).getCPUCount(); }
	// The index picks a processor, not a core; cores and threads are numbers reported for that
	// processor.
	String Info::getCPUName(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getCPUName(index)); }
	String Info::getCPUVendor(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getCPUVendor(index)); }
	uint32_t Info::getCPUCores(uint32_t index) const { return InfoImpl::ref(*this).getCPUCores(index); }
	uint32_t Info::getCPUThreads(uint32_t index) const { return InfoImpl::ref(*this).getCPUThreads(index); }
	// Frequencies are 64 bits wide, unlike the other sensor values, so narrowing this return type
	// would cut off values from 4294967296 up.
	uint64_t Info::getCPUFrequency(uint32_t index) const { return InfoImpl::ref(*this).getCPUFrequency(index); }
	uint32_t Info::getCPUTemperature(uint32_t index) const { return InfoImpl::ref(*this).getCPUTemperature(index); }
	uint32_t Info::getCPUFanSpeed(uint32_t index) const { return InfoImpl::ref(*this).getCPUFanSpeed(index); }
	uint32_t Info::getCPUPower(uint32_t index) const { return InfoImpl::ref(*this).getCPUPower(index); }
	uint32_t Info::getCPUUtilization(uint32_t index) const { return InfoImpl::ref(*this).getCPUUtilization(index); }

	uint32_t Info::getGPUCount() const { return InfoImpl::ref(*this).getGPUCount(); }
	// Cards are numbered on their own, apart from the processors, so an index from one group must
	// not be reused for the other.
	String Info::getGPUName(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getGPUName(index)); }
	String Info::getGPUVendor(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getGPUVendor(index)); }
	String Info::getGPUSerial(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getGPUSerial(index)); }
	String Info::getGPUDevice(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getGPUDevice(index)); }
	String Info::getGPUVersion(uint32_t index) const { return StringImpl::NR(InfoImpl::ref(*this).getGPUVersion(index)); }
	// The type is size_t, as for system memory, so its range follows the pointer size of the
	// build.
	size_t Info::getGPUMemory(uint32_t index) const { return InfoImpl::ref(*this).getGPUMemory(index); }
	uint32_t Info::getGPUScreens(uint32_t index) const { return InfoImpl::ref(*this).getGPUScreens(index); }
	uint64_t Info::getGPUFrequency(uint32_t index) const { return InfoImpl::ref(*this).getGPUFrequency(index); }
	uint32_t Info::getGPUTemperature(uint32_t index) const { return InfoImpl::ref(*this).getGPUTemperature(index); }
	uint32_t Info::getGPUUtilization(uint32_t index) const { return InfoImpl::ref(*this).getGPUUtilization(index); }
	uint32_t Info::getGPUFanSpeed(uint32_t index) const { return InfoImpl::ref(*this).getGPUFanSpeed(index); }
	uint32_t Info::getGPUPower(uint32_t index) const { return InfoImpl::ref(*this).getGPUPower(index); }
	bool Info::isGPUThrottling(uint32_t index) const { return InfoImpl::ref(*this).isGPUThrottling(index); }

} // namespace Norvane
