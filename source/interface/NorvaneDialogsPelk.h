// Records of the public dialogs and the colour's conversion between the layers.
#pragma once

#include <bit>

#include <interface/NorvaneDialogs.h>
#include <system/PelkDialog.h>

#include <core/NorvaneFunctionPelk.h>
#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	// Each dialog has two records. Inside the members of DialogMessage the name DialogMessageImpl
	// finds this nested one, which ties the public class to its implementation class; code outside
	// the class finds the wrapper of the same name below.
	struct DialogMessage::DialogMessageImpl : HandleImpl<DialogMessage, Pelk::DialogMessage> { };
	struct DialogMessageImpl : HandleWrapper<DialogMessage> { };
	struct DialogFileOpen::DialogFileOpenImpl : HandleImpl<DialogFileOpen, Pelk::DialogFileOpen> { };
	struct DialogFileOpenImpl : HandleWrapper<DialogFileOpen> { };
	struct DialogFileSave::DialogFileSaveImpl : HandleImpl<DialogFileSave, Pelk::DialogFileSave> { };
	struct DialogFileSaveImpl : HandleWrapper<DialogFileSave> { };
	struct DialogDirectory::DialogDirectoryImpl : HandleImpl<DialogDirectory, Pelk::DialogDirectory> { };
	struct DialogDirectoryImpl : HandleWrapper<DialogDirectory> { };
	struct DialogProgress::DialogProgressImpl : HandleImpl<DialogProgress, Pelk::DialogProgress> { };
	struct DialogProgressImpl : HandleWrapper<DialogProgress> { };
	struct DialogColor::DialogColorImpl : HandleImpl<DialogColor, Pelk::DialogColor> { };
	struct DialogColorImpl : HandleWrapper<DialogColor> { };
	// A new dialog needs the same pair here before the macros or functions in the source file can
	// use its Impl name.
	struct DialogMenu::DialogMenuImpl : HandleImpl<DialogMenu, Pelk::DialogMenu> { };
	struct DialogMenuImpl : HandleWrapper<DialogMenu> { };

	// both layers share the colour's layout
	template <> struct BridgeValue<Color, Pelk::Color> {
		// bit_cast compiles only for trivially copyable types of equal size, but it doesn't
		// compare the order of the members, which must stay the same in both colours.
		static Color convert(const Pelk::Color &color) { return std::bit_cast<Color>(color); }
	};
	template <> struct BridgeValue<Pelk::Color, Color> {
		static Pelk::Color convert(const Color &color) { return std::bit_cast<Pelk::Color>(color); }
	};

} // namespace Norvane
