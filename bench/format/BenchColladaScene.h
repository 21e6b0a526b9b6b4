// A generated document in the shape of a COLLADA scene (about 40 MB: geometry
// sources with long float arrays, index lists, materials and a node hierarchy
// with many attributes), shared by the XML and COLLADA benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace BenchFormat {

	// The seed is fixed and each document starts with a new instance, so the text is the same on
	// every run. The state must never be zero, which the shifts and xors would keep at zero.
	struct Random {
		uint64_t state = 0x9e3779b97f4a7c15ull;
		uint64_t next() {
			state ^= state << 13;
			state ^= state >> 7;
			state ^= state << 17;
			return state;
		}
		std::string number() {
			char buffer[32];
			// The low 24 bits divided by 65536 give [0, 256), moved to [-128, 128). For example,
			// 0x800000 becomes 0 and 0xC00000 becomes 64.
			snprintf(buffer, sizeof(buffer), "%.6g", (double)(next() & 0xffffff) / 65536.0 - 128.0);
			return buffer;
		}
	};

	inline std::string make_document() {
		Random random;
		std::string ret = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
			"<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
			"\t<asset><contributor><authoring_tool>generator</authoring_tool></contributor><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n"
			"\t<library_materials>\n";
		for(uint32_t i = 0; i < 2000; i++) {
			// The escaped ampersand in each name gives the parser an entity to decode, so these
			// attribute values cannot all be taken over verbatim.
			ret += "\t\t<material id=\"material_" + std::to_string(i) + "\" name=\"Material &amp; " + std::to_string(i) + "\"><instance_effect url=\"#effect_" + std::to_string(i) + "\"/></material>\n";
		}
		ret += "\t</library_materials>\n\t<library_geometries>\n";
		for(uint32_t g = 0; g < 600; g++) {
			std::string id = "geometry_" + std::to_string(g);
			ret += "\t\t<geometry id=\"" + id + "\" name=\"" + id + "\">\n\t\t\t<mesh>\n";
			for(const char *kind : { "positions", "normals" }) {
				uint32_t count = 1500;
				// The array counts single floats, 1500 * 3 = 4500, while the accessor below counts
				// 1500 elements with a stride of 3.
				ret += "\t\t\t\t<source id=\"" + id + "_" + kind + "\">\n\t\t\t\t\t<float_array id=\"" + id + "_" + kind + "_array\" count=\"" + std::to_string(count * 3) + "\">";
				for(uint32_t i = 0; i < count * 3; i++) {
					if(i) ret += ' ';
					ret += random.number();
				}
				ret += "</float_array>\n\t\t\t\t\t<technique_common><accessor source=\"#" + id + "_" + kind + "_array\" count=\"" + std::to_string(count) + "\" stride=\"3\">"
					"<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common>\n\t\t\t\t</source>\n";
			}
			ret += "\t\t\t\t<vertices id=\"" + id + "_vertices\"><input semantic=\"POSITION\" source=\"#" + id + "_positions\"/></vertices>\n";
			ret += "\t\t\t\t<triangles material=\"material_" + std::to_string(g % 2000) + "\" count=\"1000\">"
				"<input semantic=\"VERTEX\" source=\"#" + id + "_vertices\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#" + id + "_normals\" offset=\"1\"/><p>";
			// 1000 triangles with three corners, each with one index for the vertex and one for
			// the normal, make 6000 numbers. Changing the triangle count above means changing this
			// too.
			for(uint32_t i = 0; i < 6000; i++) {
				if(i) ret += ' ';
				// Stays below the 1500 elements of both sources, so either kind of index is in
				// range.
				ret += std::to_string(random.next() % 1500);
			}
			ret += "</p></triangles>\n\t\t\t</mesh>\n\t\t</geometry>\n";
		}
		ret += "\t</library_geometries>\n\t<library_visual_scenes>\n\t\t<visual_scene id=\"scene\">\n";
		for(uint32_t i = 0; i < 20000; i++) {
			std::string id = "node_" + std::to_string(i);
			ret += "\t\t\t<node id=\"" + id + "\" name=\"" + id + "\" sid=\"" + id + "\" type=\"NODE\"><matrix sid=\"transform\">";
			for(uint32_t j = 0; j < 16; j++) {
				if(j) ret += ' ';
				ret += random.number();
			}
			// The remainders keep the links on existing ids: node 601 refers to geometry_1 and
			// material_601. The 600 and 2000 must follow the loop bounds above.
			ret += "</matrix><instance_geometry url=\"#geometry_" + std::to_string(i % 600) + "\"><bind_material><technique_common>"
				"<instance_material symbol=\"m\" target=\"#material_" + std::to_string(i % 2000) + "\"/></technique_common></bind_material></instance_geometry></node>\n";
		}
		ret += "\t\t</visual_scene>\n\t</library_visual_scenes>\n\t<scene><instance_visual_scene url=\"#scene\"/></scene>\n</COLLADA>\n";
		return ret;
	}
	// built on first use, so other benchmarks of the binary do not pay for it
	inline const std::string &get_document() {
		// Initialized once, even with several threads, and kept until exit, so callers may hold
		// the reference. The first call pays for the generation and belongs outside a timed loop.
		static const std::string document = make_document();
		return document;
	}

} // namespace BenchFormat
