// -cpp: the triangle geometries of the first mesh as C-style source text.
// Identifiers are made safe from any geometry name, and geometries with
// values that are not finite are left out.
#include <cinttypes>
#include <cmath>
#include <cstring>

#include <core/NorvaneFile.h>

#include "MeshToolRun.h"

namespace MeshTool {

	namespace {

		// C++ keywords, with the spelled-out operators such as "and" among them; get_identifier
		// puts an underscore in front of a name that equals one.
		const char *const keywords[] = {
			"alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch", "char",
			"char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr", "constinit",
			"const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
			"dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
			"inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or",
			"or_eq", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return", "short", "signed",
			"sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw",
			"true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
			"wchar_t", "while", "xor", "xor_eq",
		};

		bool is_keyword(const String &name) {
			for(const char *keyword : keywords) {
				if(name == keyword) return true;
			}
			return false;
		}

		// the identifiers written for a geometry of base identifier id
		void get_emitted(const String &id, String (&ret)[4]) {
			// For "box" these are num_box_vertices, num_box_indices, box_vertices and box_indices.
			// write_geometry spells the same names in its own format strings, so a change here has
			// to be made there too.
			ret[0] = String::format("num_%s_vertices", id.get());
			ret[1] = String::format("num_%s_indices", id.get());
			ret[2] = id + "_vertices";
			ret[3] = id + "_indices";
		}

		bool is_used(const String &id, const Array<String> &used) {
			// Compares the full identifiers and not the base names, since different bases can
			// meet: base "a" writes the constant num_a_vertices, and base "num_a" would write an
			// array of that very name.
			String emitted[4];
			get_emitted(id, emitted);
			for(const String &other : used) {
				for(const String &name : emitted) {
					if(other == name) return true;
				}
			}
			return false;
		}

		// [A-Za-z0-9_] only, not starting with a digit, no keyword, and none of
		// the identifiers written for it already used
		String get_identifier(const String &name, uint32_t index, uint32_t num_geometries, const Array<String> &used) {
			String ret;
			// A geometry without a name is called after its position, such as geometry_2, or just
			// geometry when it is the only one.
			if(name.size() == 0) ret = (num_geometries > 1) ? String::format("geometry_%u", index) : String("geometry");
			for(uint32_t i = 0; i < name.size(); i++) {
				char c = name[i];
				// The test goes byte by byte over plain ASCII ranges. "Box 1" becomes "Box_1", and
				// a letter stored as several bytes gives one underscore for each.
				bool literal = ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
				ret += (literal) ? c : '_';
			}
			// "2d" becomes "_2d". The size test comes first so that ret[0] is not read from an
			// empty string.
			if(ret.size() == 0 || (ret[0] >= '0' && ret[0] <= '9') || is_keyword(ret)) ret = String("_") + ret;
			while(is_used(ret, used)) ret += String::format("_%u", index);
			// The loop above adds the index again until the name is free, so a second "box" at
			// index 1 becomes box_1. The name grows with each round and used is finite, so it
			// ends.
			return ret;
		}

		bool is_finite(const MeshAttribute &attribute) {
			// An attribute that is absent has nothing to object to; normals and texture
			// coordinates are optional.
			if(!attribute) return true;
			const float *values = (const float*)attribute.getData();
			// The data is read as plain floats, which holds because prepare() lets through float
			// formats only. Three floats of 4 bytes give a stride of 12 and 3 components. The
			// product is formed in size_t so that a large mesh does not wrap it.
			uint32_t components = attribute.getStride() / sizeof(float);
			for(size_t i = 0; i < (size_t)attribute.getSize() * components; i++) {
				if(!std::isfinite(values[i])) return false;
			}
			return true;
		}

		// the prepared copy: positions, optional normals and texture coordinates
		// on one triangle index buffer; false skips the geometry
		struct Prepared {
			// The attributes and indices below are taken from this copy after it has been
			// optimized.
			MeshGeometry geometry;
			MeshAttribute position;
			MeshAttribute normal;
			MeshAttribute texcoord;
			MeshIndices indices;
		};

		bool prepare(const MeshGeometry &source, Prepared &ret) {
			// Everything below changes the geometry, so it is done on a copy; later commands still
			// find the mesh as it was.
			ret.geometry = source.clonePtr();
			MeshGeometry &geometry = ret.geometry;
			// Maxu32 as the result means that the normals could not be created.
			if(!geometry.hasAttribute(MeshAttribute::TypeNormal, 0) && geometry.createNormals(false, Maxu32, false) == Maxu32) return false;
			if(!geometry.isOptimized() && !geometry.optimizeAttributes(Maxu32)) return false;
			if(!geometry.optimizeIndices(32, false, Maxu32, Maxu32)) return false;
			ret.position = geometry.getAttribute(MeshAttribute::TypePosition, 0);
			// The writer reads three floats for each position, so any other format is turned down.
			if(!ret.position || ret.position.getFormat() != FormatRGBf32) return false;
			ret.indices = ret.position.getIndices();
			if(!ret.indices) return false;
			ret.normal = geometry.getAttribute(MeshAttribute::TypeNormal, 0);
			// The writer uses one vertex number for all attributes, so normals must share the
			// index buffer and the size of the positions. Otherwise they are dropped and written
			// as zeros; texture coordinates are held to the same rule, but dropping them shortens
			// the row.
			if(ret.normal && (ret.normal.getFormat() != FormatRGBf32 || ret.normal.getIndices() != ret.indices || ret.normal.getSize() != ret.position.getSize())) ret.normal = MeshAttribute();
			ret.texcoord = geometry.getAttribute(MeshAttribute::TypeTexCoord, 0);
			if(ret.texcoord && (ret.texcoord.getFormat() != FormatRGf32 || ret.texcoord.getIndices() != ret.indices || ret.texcoord.getSize() != ret.position.getSize())) ret.texcoord = MeshAttribute();
			// Converted only after the comparisons above, since they need the index buffer the
			// attributes themselves refer to.
			if(ret.indices.getType() != MeshIndices::TypeTriangle) {
				ret.indices = ret.indices.toType(MeshIndices::TypeTriangle);
				if(!ret.indices) return false;
			}
			return true;
		}

		void write_geometry(File &file, const String &identifier, const Prepared &prepared) {
			const MeshAttribute &position = prepared.position;
			uint32_t size = position.getSize();
			// The constant written as num_..._vertices counts floats, not vertices: 24 vertices
			// with texture coordinates give 24 * 8 = 192, without them 24 * 6 = 144. 64 bits are
			// used because the product can pass the 32-bit range.
			uint64_t num_floats = (uint64_t)size * ((prepared.texcoord) ? 8 : 6);
			uint32_t num_indices = prepared.indices.getSize();
			const char *id = identifier.get();
			file.puts("/*\n */\n");
			file.printf("constexpr uint32_t num_%s_vertices = %" PRIu64 ";\n", id, num_floats);
			file.printf("constexpr uint32_t num_%s_indices = %u;\n", id, num_indices);
			file.puts("\n/*\n */\n");
			file.printf("static const float32_t %s_vertices[%" PRIu64 "] = {\n", id, num_floats);
			String line;
			for(uint32_t i = 0; i < size; i++) {
				float values[8];
				uint32_t num = 0;
				position.getValue(i, values, sizeof(float) * 3);
				num = 3;
				line = "\t";
				for(uint32_t j = 0; j < num; j++) line += String::fromf32(values[j], 5, false, false) + "f, ";
				if(prepared.normal) {
					prepared.normal.getValue(i, values, sizeof(float) * 3);
					for(uint32_t j = 0; j < 3; j++) line += String::fromf32(values[j], 5, false, false) + "f, ";
				} else {
					// Zeros hold the place of missing normals, so a row keeps its 6 or 8 floats
					// and the count above stays right.
					line += "0.0f, 0.0f, 0.0f, ";
				}
				if(prepared.texcoord) {
					prepared.texcoord.getValue(i, values, sizeof(float) * 2);
					for(uint32_t j = 0; j < 2; j++) line += String::fromf32(values[j], 5, false, false) + "f, ";
				}
				// Takes off the trailing space and leaves the comma, which is allowed at the end
				// of an initializer list.
				line.removeBack(1);
				line += "\n";
				file.puts(line);
			}
			file.puts("};\n");
			file.puts("\n/*\n */\n");
			file.printf("static const uint32_t %s_indices[%u] = {\n", id, num_indices);
			// The inner loop advances i. A line takes numbers until it is longer than 79
			// characters, so none is split: with two-digit indices, 4 characters each, 20 of them
			// fit. Each line starts at size 1 and so takes at least one index.
			for(uint32_t i = 0; i < num_indices;) {
				line = "\t";
				while(i < num_indices && line.size() <= 79) line += String::fromu32(prepared.indices.get(i++), 10) + ", ";
				line.removeBack(1);
				line += "\n";
				file.puts(line);
			}
			file.puts("};\n");
		}

	} // namespace

	bool command_cpp(Run &run, const Call &call) {
		uint64_t begin = Time::current();
		const char *name = run.argv[call.first];
		// Opened before any geometry is prepared, so a bad path is reported at once.
		File file;
		if(!file.create(name)) {
			Log::printf(Log::Error, "%s: can't export \"%s\" file\n", run.program, name);
			return false;
		}
		const Mesh &mesh = run.meshes[0];
		uint32_t num_geometries = mesh.getNumGeometries();
		Array<String> used;
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry source = mesh.getGeometry(i);
			Prepared prepared;
			// A geometry that cannot be prepared is left out without a message from here, and the
			// export goes on.
			if(!prepare(source, prepared)) continue;
			if(!is_finite(prepared.position) || !is_finite(prepared.normal) || !is_finite(prepared.texcoord)) {
				Log::printf(Log::Warning, "%s: skipping \"%s\" geometry with values that are not finite\n", run.program, source.getName().get());
				continue;
			}
			// i also counts the geometries that were skipped, so a number in an identifier is the
			// position in the mesh.
			String identifier = get_identifier(source.getName(), i, num_geometries, used);
			// used grows only when a geometry is written, so the blank line comes between two
			// blocks and not at the top of the file.
			if(used.size()) file.puts("\n");
			write_geometry(file, identifier, prepared);
			String emitted[4];
			get_emitted(identifier, emitted);
			// All four names are recorded, as is_used compares complete identifiers.
			for(const String &emitted_name : emitted) used.append(emitted_name);
		}
		// a write that failed shows at the latest when the file is closed
		if(!file.commit()) {
			Log::printf(Log::Error, "%s: can't export \"%s\" file\n", run.program, name);
			return false;
		}
		print_verbose(String(name), "export mesh", begin);
		return true;
	}

} // namespace MeshTool
