// A swap chain on an X11 window: each phase clears it to another colour,
// the second one after a resize, until the window's pixels (read back from
// the X server) show that colour over its whole new size. Exit status 0 when
// every phase showed, 77 without a display.
#include <cstdlib>

#include <core/NorvaneLog.h>
#include <format/NorvaneImage.h>
#include <platform/NorvaneDevice.h>
#include <platform/NorvaneWindow.h>

using namespace Norvane;

struct Phase {
	uint32_t width, height;
	uint8_t rgb[3];
};

// every pixel of the window is the colour
static bool shows(const Window &window, const Phase &phase) {
	Image image;
	if(!window.grab(image) || image.getWidth() != phase.width || image.getHeight() != phase.height) return false;
	const uint8_t *pixels = image.getData();
	for(uint32_t i = 0; i < phase.width * phase.height; i++) {
		if(pixels[i * 3] != phase.rgb[0] || pixels[i * 3 + 1] != phase.rgb[1] || pixels[i * 3 + 2] != phase.rgb[2]) return false;
	}
	return true;
}

int main() {
	const char *display = getenv("DISPLAY");
	if(display == nullptr || *display == '\0') {
		Log::printf(Log::Message, "no X display\n");
		return 77;
	}
	const Phase phases[] = {
		{ 320, 240, { 51, 102, 153 } },
		{ 480, 320, { 204, 51, 102 } },
		{ 480, 320, { 0, 153, 51 } },
	};

	Window window(PlatformVK, 0);
	window.setSize(phases[0].width, phases[0].height);
	if(!window.create("Norvane window")) return 1;
	// a window starts hidden
	if(!window.setHidden(false)) return 1;
	Device device(window);
	if(!device) return 1;
	// the target of the swap chain follows the window's size
	Target target = device.createTarget(window);
	if(!target) return 1;

	uint32_t frames = 0;
	for(const Phase &phase : phases) {
		if(!window.setSize(phase.width, phase.height)) return 1;
		target.setClearColor(phase.rgb[0] / 255.0f, phase.rgb[1] / 255.0f, phase.rgb[2] / 255.0f, 1.0f);
		// the X server may show a presented image a frame or two later
		bool shown = false;
		for(uint32_t attempt = 0; attempt < 30 && !shown; attempt++, frames++) {
			Window::update(false);
			if(!window.render() || !target.begin()) return 1;
			target.end();
			if(!window.present() || !window.finish()) return 1;
			shown = shows(window, phase);
		}
		Log::printf(Log::Message, "%ux%u: %u %u %u %s after %u frames\n", phase.width, phase.height, phase.rgb[0], phase.rgb[1], phase.rgb[2], (shown) ? "shown" : "not shown", frames);
		if(!shown) return 1;
	}
	return (device.finish()) ? 0 : 1;
}
