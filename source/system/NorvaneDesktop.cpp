// Public Desktop: forwards to the implementation object.
#include <core/NorvaneStringPelk.h>

#include "NorvaneDesktopPelk.h"

namespace Norvane {

	// Public Desktop calls pass straight through to the implementation object. Each method fetches
	// that object with DesktopImpl::ref, hands its arguments on unchanged and returns the result,
	// so no index is checked, no value is scaled and no state is kept here. Screen and device
	// names take one more step, from the implementation's string to the public String. A method
	// added here needs a counterpart on the implementation class.
	NORVANE_HANDLE_DEFINE(Desktop)

	bool Desktop::update() { return DesktopImpl::ref(*this).update(); }

	uint32_t Desktop::getWidth() const { return DesktopImpl::ref(*this).getWidth(); }
	uint32_t Desktop::getHeight() const { return DesktopImpl::ref(*this).getHeight(); }
	int32_t Desktop::getPositionX() const { return DesktopImpl::ref(*this).getPositionX(); }
	int32_t Desktop::getPositionY() const { return DesktopImpl::ref(*this).getPositionY(); }
	float Desktop::getScale() const { return DesktopImpl::ref(*this).getScale(); }

	uint32_t Desktop::getNumScreens() const { return DesktopImpl::ref(*this).getNumScreens(); }
	// StringImpl::NR turns the implementation's string into the public String, the type
	// applications compile against; numbers need no such step.
	String Desktop::getScreenName(uint32_t index) const { return StringImpl::NR(DesktopImpl::ref(*this).getScreenName(index)); }
	String Desktop::getScreenDevice(uint32_t index) const { return StringImpl::NR(DesktopImpl::ref(*this).getScreenDevice(index)); }
	uint32_t Desktop::getScreenWidth(uint32_t index) const { return DesktopImpl::ref(*this).getScreenWidth(index); }
	uint32_t Desktop::getScreenHeight(uint32_t index) const { return DesktopImpl::ref(*this).getScreenHeight(index); }
	int32_t Desktop::getScreenPositionX(uint32_t index) const { return DesktopImpl::ref(*this).getScreenPositionX(index); }
	int32_t Desktop::getScreenPositionY(uint32_t index) const { return DesktopImpl::ref(*this).getScreenPositionY(index); }
	uint32_t Desktop::getScreenFrequency(uint32_t index) const { return DesktopImpl::ref(*this).getScreenFrequency(index); }

	uint32_t Desktop::getNumModes(uint32_t index) const { return DesktopImpl::ref(*this).getNumModes(index); }
	// A mode number counts within one screen, so it means nothing without the screen index it was
	// read for.
	uint32_t Desktop::getModeWidth(uint32_t index, uint32_t mode) const { return DesktopImpl::ref(*this).getModeWidth(index, mode); }
	uint32_t Desktop::getModeHeight(uint32_t index, uint32_t mode) const { return DesktopImpl::ref(*this).getModeHeight(index, mode); }
	uint32_t Desktop::getModeIndex(uint32_t index, uint32_t width, uint32_t height) const { return DesktopImpl::ref(*this).getModeIndex(index, width, height); }
	// Takes a size, not a mode number, so a result of getModeIndex can't be passed here directly.
	bool Desktop::setMode(uint32_t index, uint32_t width, uint32_t height) { return DesktopImpl::ref(*this).setMode(index, width, height); }
	bool Desktop::restoreMode(uint32_t index) { return DesktopImpl::ref(*this).restoreMode(index); }

	uint32_t Desktop::getWidth(uint32_t index) const { return DesktopImpl::ref(*this).getWidth(index); }
	uint32_t Desktop::getHeight(uint32_t index) const { return DesktopImpl::ref(*this).getHeight(index); }
	int32_t Desktop::getPositionX(uint32_t index) const { return DesktopImpl::ref(*this).getPositionX(index); }
	int32_t Desktop::getPositionY(uint32_t index) const { return DesktopImpl::ref(*this).getPositionY(index); }

	// The coordinates are signed like the screen positions, which lets a screen lie left of or
	// above the origin.
	uint32_t Desktop::getScreenIndex(int32_t x, int32_t y) const { return DesktopImpl::ref(*this).getScreenIndex(x, y); }

	bool Desktop::setMouse(int32_t x, int32_t y) { return DesktopImpl::ref(*this).setMouse(x, y); }
	// The references go straight through, so x and y are set by the implementation alone; nothing
	// is preset here.
	bool Desktop::getMouse(int32_t &x, int32_t &y) const { return DesktopImpl::ref(*this).getMouse(x, y); }

} // namespace Norvane
