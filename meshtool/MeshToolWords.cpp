// Option words: each accepts a singular, a plural and a short form (the same
// word twice where there is no plural).
#include <cstring>

#include "MeshToolRun.h"

namespace MeshTool {

	// Maps each Word value to its accepted spellings through a table indexed by the enum, so rows
	// must stay in enum order. Rows have four slots and at most three strings, which leaves a null
	// that ends the walk in word_is and in users of word_forms. Some short forms occur in several
	// rows, such as "no" and "te", so a match tells only that one given word fits.
	static const char *const words[NumWords][4] = {
		{ "node", "nodes", "no" },
		{ "geometry", "geometries", "ge" },
		{ "material", "materials", "ma" },
		{ "animation", "animations", "an" },
		{ "bound", "bounds", "bo" },
		{ "joint", "joints", "jo" },
		{ "attachment", "attachments", "at" },
		{ "embed", "e" },
		{ "32bit", "32" },
		{ "basis", "ba" },
		{ "normal", "normals", "no" },
		{ "tangent", "tangents", "ta" },
		{ "color", "colors", "co" },
		{ "binormal", "binormals", "bi" },
		{ "texcoord", "texcoords", "te" },
		{ "weight", "weights", "we" },
		{ "point", "points", "po" },
		{ "line", "lines", "li" },
		{ "triangle", "triangles", "tri" },
		{ "quadrilateral", "quadrilaterals", "quad" },
		{ "all", "a" },
		{ "transform", "transforms", "tr" },
		{ "attribute", "attributes", "at" },
		{ "order", "or" },
		{ "indices", "in" },
		{ "winding", "wi" },
		{ "textures", "te" },
		{ "texture", "textures", "te" },
		{ "root" },
		{ "diffuse" },
		{ "metallic" },
		{ "normal" },
		{ "position", "positions", "po" },
		{ "target", "targets", "tar" },
		{ "tetrahedron", "tetrahedrons", "tet" },
		{ "group", "groups", "gr" },
		{ "edge", "edges", "ed" },
		{ "crease", "creases", "cr" },
	};

	bool word_is(Word word, const char *str) {
		if(word >= NumWords || str == nullptr) return false;
		for(const char *const *form = words[word]; *form; form++) {
			if(strcmp(*form, str) == 0) return true;
		}
		return false;
	}

	// An out-of-range word gets the null slot that ends the first row, which reads as an empty
	// list.
	const char *const *word_forms(Word word) {
		return (word < NumWords) ? words[word] : words[0] + 3;
	}

} // namespace MeshTool
