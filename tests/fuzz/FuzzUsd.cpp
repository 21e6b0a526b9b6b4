// USD layers of any bytes: text through Usd::create from an exact-size copy
// (NORVANE_FUZZ_TEXT), else a memory stream through Usd::load, which picks
// crate or package by the first bytes. No file is ever opened: the Source
// hooks refuse every name. A layer that loads is read through every getter,
// composed and discarded.
#include <cstdint>
#include <vector>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/PelkUsd.h>

#include "FuzzLog.h"
#include "FuzzNoFiles.h"

namespace {

	void read_all(const Pelk::Usd &root) {
		struct Item {
			const Pelk::Usd *usd;
			uint32_t depth;
		};
		std::vector<Item> stack = { { &root, 0 } };
		Pelk::Array<Pelk::String> strings;
		Pelk::Array<int> ints;
		Pelk::Array<long> longs;
		Pelk::Array<float> floats;
		Pelk::Array<double> doubles;
		Pelk::Array<const Pelk::Usd*> targets;
		// dictionaries of dictionaries may fan out through shared offsets
		uint32_t budget = 100000;
		while(!stack.empty() && budget) {
			Item item = stack.back();
			stack.pop_back();
			const Pelk::Usd *usd = item.usd;
			usd->getPathName(true);
			usd->getDefaultProperty();
			for(uint32_t i = 0; i < usd->getNumProperties() && budget; i++, budget--) {
				usd->getPropertyNumberi64(i);
				usd->getPropertyNumberu64(i);
				usd->getPropertyNumberf64(i);
				usd->getPropertyString(i);
				usd->getPropertyComponents(i);
				// one sample: samples may share one array, all of them multiply it
				usd->getPropertyArray(i, strings, 0);
				usd->getPropertyArray(i, ints, 0);
				usd->getPropertyArray(i, longs, 0);
				usd->getPropertyArray(i, floats, 0);
				usd->getPropertyArray(i, doubles, 0);
				usd->getPropertyTimes(i, doubles);
				usd->getPropertyReferences(i, targets);
				// dictionaries may nest through their offsets: a few levels only
				if(usd->isPropertyDictionary(i) && item.depth < 8) {
					const Pelk::Usd *dictionary = usd->getPropertyDictionary(i);
					if(dictionary) stack.push_back({ dictionary, item.depth + 1 });
				}
			}
			for(const Pelk::Usd *child : usd->getAttributes()) stack.push_back({ child, item.depth });
			for(const Pelk::Usd *child : usd->getChildren()) stack.push_back({ child, item.depth });
		}
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	static NorvaneFuzz::NoFiles no_files;
	if(size == 0) return 0;
	Pelk::Usd usd;
#ifdef NORVANE_FUZZ_TEXT
	std::vector<char> text(data, data + size);
	if(!usd.create(text.data(), text.size())) return 0;
#else
	Pelk::Blob blob(data, size, "fuzz.usd");
	if(!usd.load(blob)) return 0;
#endif
	read_all(usd);
	Pelk::Usd composed;
	Pelk::Usd::Variants variants;
	composed.merge(&usd, variants);
	read_all(composed);
	composed.discard();
	return 0;
}
