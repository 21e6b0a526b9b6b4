// meshtool's command line of any bytes: NUL-separated arguments run through
// the tool on in-memory meshes; loads build a small grid (a name with "x"
// fails), saves keep nothing (a name with "!" fails). One task pool serves
// every input. Commands on files of their own (-height, -cpp) are left out,
// and -solid, whose advancing front takes tens of seconds on a tangled grid
// here (FuzzSolid covers it with its own bounds).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <core/NorvaneAsync.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneMesh.h>

#include "FuzzArguments.h"
#include "FuzzLog.h"
#include "MeshTool.h"

namespace {

	using namespace Norvane;

	bool load(Mesh &mesh, const char *name, Async*) {
		if(strchr(name, 'x')) return false;
		// a 3 x 3 grid with texture coordinates on their own index list
		MeshGeometry geometry(mesh, name);
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, 16);
		MeshAttribute texcoords(MeshAttribute::TypeTexCoord, FormatRGf32, 16);
		for(uint32_t i = 0; i < 16; i++) {
			float position[3] = { (float)(i % 4), (float)(i / 4), (float)((i * 7) % 3) * 0.1f };
			float texcoord[2] = { (float)(i % 4) / 3.0f, (float)(i / 4) / 3.0f };
			positions.setValue(i, position, sizeof(position));
			texcoords.setValue(i, texcoord, sizeof(texcoord));
		}
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu16, 54);
		for(uint32_t y = 0, i = 0; y < 3; y++) {
			for(uint32_t x = 0; x < 3; x++, i += 6) {
				uint32_t v = y * 4 + x;
				indices.set(i, v, v + 1, v + 5);
				indices.set(i + 3, v, v + 5, v + 4);
			}
		}
		MeshIndices copy(MeshIndices::TypeTriangle, FormatRu16, 54);
		for(uint32_t i = 0; i < 54; i++) copy.set(i, indices.get(i));
		geometry.addAttribute(positions, indices);
		geometry.addAttribute(texcoords, copy);
		MeshMaterial material(geometry, "material");
		material.addParameter(MeshMaterial::TypeDiffuse, Color(0.5f));
		MeshNode node(mesh, "root");
		node.addGeometry(geometry);
		return true;
	}

	bool save(const Mesh&, const char *name, Mesh::Flags) {
		return (strchr(name, '!') == nullptr);
	}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	NorvaneFuzz::quiet();
	static Async async;
	if(!async.isInitialized() && !async.init(4)) return 0;
	std::vector<std::string> args = { "meshtool" };
	for(std::string &arg : NorvaneFuzz::split_arguments(data, size)) args.push_back(arg);
	// long lines only repeat what short ones reach
	if(args.size() > 48) return 0;
	// -height reads and -cpp writes real files of the names given: not from here
	for(const std::string &a : args) {
		size_t dashes = a.find_first_not_of('-');
		if(dashes == 0 || dashes == std::string::npos) continue;
		std::string word = a.substr(dashes);
		if(word == "height" || word == "cpp" || word == "solid") return 0;
	}
	std::vector<const char*> argv;
	for(const std::string &a : args) argv.push_back(a.c_str());
	MeshTool::Settings settings;
	settings.load = load;
	settings.save = save;
	settings.async = &async;
	MeshTool::run((int)argv.size(), argv.data(), settings);
	return 0;
}
