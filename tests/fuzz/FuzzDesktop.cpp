// The desktop over scripted XRandR answers built from the bytes: the version,
// modes, CRTCs and outputs (ids, sizes, positions, statuses, failures), then
// an update, best-mode queries and switches with failing or erring requests.
#include <core/PelkLog.h>
#include <system/PelkDesktop.h>

#include "FuzzLog.h"
#include "../system/DesktopScript.h"

namespace {

	// Decodes the input into a complete display script, installs it, then drives one desktop
	// through an update and up to four rounds of mode queries and switches. Reads past the end
	// give zero, so a short input still makes a full script. The script's counters are compared at
	// the end to catch unbalanced grabs and leaked descriptions.
	struct FuzzDesktopBytes {
		const uint8_t *data;
		size_t size;
		uint32_t u8() {
			if(size == 0) return 0;
			size--;
			return *data++;
		}
		uint32_t u16() { return u8() | (u8() << 8); }
		int32_t i16() { return (int16_t)u16(); }
		// sizes of every range, the huge ones too
		uint32_t u32() { return u16() | (u16() << 16); }
	};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	FuzzDesktopBytes bytes = { data, size };
	DesktopScript::Script script;
	uint32_t flags = bytes.u8();
	script.extension = !(flags & 1);
	script.version = !(flags & 2);
	script.resources = !(flags & 4);
	script.major = (int)bytes.u8() % 4;
	script.minor = (int)bytes.u8() % 8;
	// The count is read once, before the entries. Mode ids stay below 20 here and in the CRTCs and
	// outputs, so references can match, miss or meet duplicates.
	for(uint32_t i = bytes.u8() % 16; i > 0; i--) script.modes.push_back({ bytes.u8() % 20, bytes.u32(), bytes.u32() });
	for(uint32_t i = bytes.u8() % 6; i > 0; i--) {
		DesktopScript::Crtc crtc = { bytes.u8() % 8, bytes.i16() * 1000, bytes.i16() * 1000, bytes.u32(), bytes.u32(), bytes.u8() % 20 };
		// A zero byte counts as failing, so a CRTC cut short by the end of the input fails too.
		crtc.fails = (bytes.u8() % 8 == 0);
		script.crtcs.push_back(crtc);
	}
	for(uint32_t i = bytes.u8() % 6; i > 0; i--) {
		DesktopScript::Output output = { std::string(bytes.u8() % 8, 'o'), (Connection)(bytes.u8() % 3), bytes.u8() % 8, {} };
		for(uint32_t j = bytes.u8() % 12; j > 0; j--) output.modes.push_back(bytes.u8() % 20);
		output.fails = (bytes.u8() % 8 == 0);
		script.outputs.push_back(output);
	}
	DesktopScript::Installed installed(script);
	{
		// The inner scope destroys the desktop before the live count is checked, so what its
		// destructor frees is included.
		Pelk::Desktop desktop;
		desktop.update();
		for(uint32_t i = 0; i < 4 && bytes.size; i++) {
			uint32_t action = bytes.u8();
			script.set_status = (action & 1) ? RRSetConfigFailed : RRSetConfigSuccess;
			script.set_error = (action & 2);
			uint32_t screens = desktop.getNumScreens();
			// Without screens the modulo below would divide by zero.
			if(screens == 0) break;
			uint32_t index = bytes.u8() % screens;
			uint32_t width = bytes.u32(), height = bytes.u32();
			uint32_t mode = desktop.getModeIndex(index, width, height);
			// Maxu32 means no mode fits; any other answer must cover the requested size in both
			// directions.
			if(mode != Pelk::Maxu32 && (desktop.getModeWidth(index, mode) < width || desktop.getModeHeight(index, mode) < height)) __builtin_trap();
			if(action & 4) desktop.restoreMode(index);
			else desktop.setMode(index, width, height);
			desktop.getScreenIndex(bytes.i16(), bytes.i16());
			if(action & 8) desktop.update();
		}
		if(script.grabs != script.ungrabs) __builtin_trap();
	}
	// every description handed out was freed
	if(script.live != 0) __builtin_trap();
	return 0;
}
