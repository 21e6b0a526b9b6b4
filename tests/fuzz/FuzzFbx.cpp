// FBX of any bytes: binary records through Fbx::load, or, with
// NORVANE_FUZZ_TEXT, ASCII text through Fbx::create from an exact-size copy.
// A document that loads is read through every array getter, saved with and
// without compression, and must load again; then the bytes go through the
// FBX mesh stream as a nameless model.
#include <cstdint>
#include <vector>

#include <core/PelkBlob.h>
#include <core/PelkSource.h>
#include <format/PelkFbx.h>
#include <format/stream/PelkMeshFBX7.h>

#include "FuzzMesh.h"

// every getter of every property, depth first without recursion; returns the depth
static uint32_t read_all(const Pelk::Fbx &root) {
	std::vector<std::pair<const Pelk::Fbx*, uint32_t>> stack = { { &root, 0 } };
	uint32_t depth = 0;
	Pelk::Array<uint8_t> u8;
	Pelk::Array<int32_t> i32;
	Pelk::Array<double> f64;
	while(!stack.empty()) {
		auto [node, level] = stack.back();
		stack.pop_back();
		if(level > depth) depth = level;
		for(uint32_t i = 0; i < node->getNumProperties(); i++) {
			node->getPropertyNumberi32(i);
			node->getPropertyNumberf32(i);
			node->getPropertyString(i);
			node->getPropertyArray(i, u8);
			node->getPropertyArray(i, i32);
			node->getPropertyArray(i, f64);
		}
		for(const Pelk::Fbx *child : node->getChildren()) stack.push_back({ child, level + 1 });
	}
	return depth;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	if(size == 0) return 0;
	Pelk::Fbx fbx;
#ifdef NORVANE_FUZZ_TEXT
	std::vector<char> text(data, data + size);
	if(!fbx.create(text.data(), text.size())) return 0;
#else
	Pelk::Source source(data, size);
	if(!fbx.load(source)) return 0;
#endif
	uint32_t depth = read_all(fbx);
	for(bool compress : { false, true }) {
		Pelk::Blob blob;
		// names longer than a record can hold only come from text
		if(!fbx.save(blob, compress)) continue;
		Pelk::Fbx again;
		blob.seek(0);
		// the writer gives some childless records a null record: one more level
		if(!again.load(blob) && depth < Pelk::Fbx::StackSize) __builtin_trap();
	}
	static Pelk::MeshStreamFBX7 format(true);
	return NorvaneFuzz::mesh(format, data, size);
}
