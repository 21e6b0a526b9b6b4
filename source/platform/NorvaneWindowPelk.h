// Record of the public Window: the window of a back end, or the plain X11
// window over a surface, built at once by the platform and surface
// constructors and otherwise on first use.
#pragma once

#include <platform/NorvaneWindow.h>
#include <platform/PelkSurface.h>
#include <platform/PelkWindow.h>

#include <core/NorvaneFunctionPelk.h>
#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Window::WindowImpl : HandleImpl<Window, Pelk::Window> {
		struct Extras {
			Pelk::Surface *surface = nullptr;
			Platform platform = PlatformUnknown;
			uint32_t index = Maxu32;
		};
		static Extras &extras(Window &window) { return HandleWrapper<Window>::record(window).extraMembers<Extras>(); }
		static const Extras &extras(const Window &window) { return HandleWrapper<Window>::record(window).extraMembers<Extras>(); }
		static Pelk::Window *constructor(Window &window);
	};
	struct WindowImpl : HandleWrapper<Window> { };

	// the buttons and axes have equal values in both layers
	template <> struct BridgeValue<Window::Button, Pelk::Window::Button> {
		static Window::Button convert(Pelk::Window::Button button) { return (Window::Button)button; }
	};
	template <> struct BridgeValue<Pelk::Window::Button, Window::Button> {
		static Pelk::Window::Button convert(Window::Button button) { return (Pelk::Window::Button)button; }
	};
	template <> struct BridgeValue<Window::Axis, Pelk::Window::Axis> {
		static Window::Axis convert(Pelk::Window::Axis axis) { return (Window::Axis)axis; }
	};
	template <> struct BridgeValue<Pelk::Window::Axis, Window::Axis> {
		static Pelk::Window::Axis convert(Window::Axis axis) { return (Pelk::Window::Axis)axis; }
	};

} // namespace Norvane
