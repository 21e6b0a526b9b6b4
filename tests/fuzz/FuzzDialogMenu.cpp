// Menus built from bytes: items with texts, keys, images of several formats,
// changed and clicked callbacks, groups, hidden and checked states, then
// converted to the library's records by a stand-in menu entry point that
// reads every record and drives the click adapter with indices and states
// from the input. Groups must stay radio groups: at most one member checked
// after a click on a member.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <system/PelkDialog.h>

#include "FuzzLog.h"

namespace {

	// Reads the input as a list of menu operations applied to one menu, which is run on request
	// and once more at the end. Each run lands in menu_run, which checks the records against the
	// menu and then clicks items. Both sides take bytes from the same cursor through the
	// file-level pointers, so clicks use up bytes that would otherwise be operations. Those
	// pointers and the function table must be set before the first run.
	struct Input {
		const uint8_t *data;
		size_t size;
		uint8_t next() {
			if(size == 0) return 0;
			size--;
			return *data++;
		}
		// Gives at most 23 characters; a zero byte is consumed and ends the text early.
		Pelk::String text() {
			uint32_t length = next() % 24;
			Pelk::String ret;
			for(uint32_t i = 0; i < length && size; i++) {
				char c = (char)next();
				if(c == '\0') break;
				ret += c;
			}
			return ret;
		}
	};

	// Both pointers refer to locals of the entry point, so they hold only during one call.
	Input *input = nullptr;
	Pelk::DialogMenu *current = nullptr;
	uint32_t callbacks = 0;

	uint32_t menu_run(int32_t, int32_t, const Pelk::Dialogs::MenuItem *items, uint32_t num_items, Pelk::Dialogs::MenuClickedCallback *clicked, Pelk::Dialogs::UpdateCallback *update, void *impl, uint32_t) {
		if(num_items != current->getNumItems()) __builtin_trap();
		uint32_t sum = 0;
		for(uint32_t i = 0; i < num_items; i++) {
			const Pelk::Dialogs::MenuItem &item = items[i];
			sum += (uint32_t)strlen(item.text);
			if(item.key) sum += (uint32_t)strlen(item.key);
			if(item.data) {
				// Records carry four bytes per pixel whatever the source format: a 9 by 9 image
				// has 324 bytes, sampled at every seventh.
				size_t bytes = (size_t)item.width * item.height * 4;
				for(size_t j = 0; j < bytes; j += 7) sum += item.data[j];
			}
			if(item.checked > 2 || item.enabled > 1 || item.hidden > 1) __builtin_trap();
			// A checked value of 0 marks an item that can't be toggled, so it must not have a
			// changed callback.
			if(item.checked == 0 && current->getItemChangedCallback(i)) __builtin_trap();
		}
		(void)sum;
		if(update) update(impl);
		uint32_t clicks = input->next() % 8;
		for(uint32_t i = 0; i < clicks; i++) {
			uint32_t index = (uint32_t)input->next() | ((uint32_t)input->next() << 8);
#ifndef NDEBUG
			// an index past the items is an assertion in this build
			if(num_items == 0) break;
			index %= num_items;
#endif
			bool state = (input->next() & 1);
			clicked(index, state, impl);
			// Builds with NDEBUG pass raw indices up to 65535 to the adapter, so the range is
			// tested again before the menu is asked.
			if(index < num_items && current->getItemGroupSize(index)) {
				uint32_t begin = current->getItemGroupIndex(index);
				uint32_t end = begin + current->getItemGroupSize(index);
				// The clicked member must end up checked even when the state passed was false.
				if(!current->isItemChecked(index)) __builtin_trap();
				for(uint32_t j = begin; j < end && j < num_items; j++) {
					if(j != index && current->isItemChecked(j)) __builtin_trap();
				}
			}
		}
		return 1;
	}

	const Pelk::Dialogs::Functions functions = { nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, menu_run };

	const Pelk::Format formats[] = { Pelk::FormatRGBAu8n, Pelk::FormatRGBu8n, Pelk::FormatRu8n, Pelk::FormatRGBAf32, Pelk::FormatRGu16n };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	Input in = { data, size };
	input = &in;
	Pelk::Dialogs::setFunctions(&functions);
	Pelk::DialogMenu menu;
	current = &menu;
	auto clicked = Pelk::makeFunction([]() { callbacks++; });
	auto changed = Pelk::makeFunction([](bool) { callbacks++; });
	auto update = Pelk::makeFunction([]() { return true; });
	// Each step uses at least one byte, so the loop ends by itself; the limit bounds the work for
	// long inputs.
	for(uint32_t steps = 0; in.size && steps < 512; steps++) {
		uint32_t count = menu.getNumItems();
		uint8_t op = in.next();
		// The remainder picks the operation while higher bits of the same byte serve as its flags:
		// 24 gives case 6 with 0x10 set and 0x20 clear.
		switch(op % 9) {
			case 0: {
				Pelk::String text = in.text();
				Pelk::String key = in.text();
				menu.addItem(text.get(), key.get());
				break;
			}
			case 1: {
				Pelk::Image image(Pelk::Image::Type2D, formats[in.next() % 5], Pelk::Size(1 + in.next() % 9, 1 + in.next() % 9, 1));
				Pelk::String text = in.text();
				menu.addItem(text.get(), image, clicked, nullptr);
				break;
			}
			case 2: menu.addItem(in.text().get(), (in.next() & 1) != 0, changed); break;
			case 3: menu.addItem(in.text().get(), clicked); break;
			case 4:
				if(count) {
					uint32_t index = in.next() % count;
					// The size runs from 0 to the items left, so a group never passes the end:
					// with 5 items and index 3 it is 0 to 2.
					menu.setItemsGroup(index, in.next() % (count - index + 1));
				}
				break;
			case 5: if(count) menu.setItemHidden(in.next() % count, (op & 0x10) != 0); break;
			case 6: if(count) menu.setItemChecked(in.next() % count, (op & 0x10) != 0, (op & 0x20) != 0); break;
			case 7: if(count) menu.setItemKey(in.next() % count, in.text().get()); break;
			case 8:
				if(op & 0x10) menu.setUpdateCallback(update);
				menu.run();
				break;
		}
	}
	// Covers menus whose input never asked for a run, the empty menu included.
	menu.run();
	Pelk::Dialogs::setFunctions(nullptr);
	current = nullptr;
	input = nullptr;
	return 0;
}
