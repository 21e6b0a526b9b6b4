// COLLADA geometry reader: sources become attributes (one per source id,
// shared), the primitive elements one index list per attribute over the same
// corners; equal lists are shared and identity lists dropped, and material
// symbols become placeholder materials bound later per instance.
#include <core/PelkLog.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <geometry/PelkPolygon.h>

#include "PelkMeshDAE.h"

namespace Pelk {

	namespace {

		// Ties the semantic of a COLLADA input to the attribute type it is read as.
		struct Semantic {
			const char *name;
			MeshAttribute::Type type;
		};

		// Several semantics may lead to one type, as TANGENT and TEXTANGENT do. get_attribute
		// fails for a semantic that is not listed.
		const Semantic semantics[] = {
			{ "POSITION", MeshAttribute::TypePosition },
			{ "NORMAL", MeshAttribute::TypeNormal },
			{ "TANGENT", MeshAttribute::TypeTangent },
			{ "BINORMAL", MeshAttribute::TypeBinormal },
			{ "TEXCOORD", MeshAttribute::TypeTexCoord },
			{ "TEXTANGENT", MeshAttribute::TypeTangent },
			{ "TEXBINORMAL", MeshAttribute::TypeBinormal },
			{ "COLOR", MeshAttribute::TypeColor },
		};

		// Indexed by the number of components minus one, so three floats pick FormatRGBf32.
		// get_attribute checks the range of 1 to 4 first.
		const Pelk::Format float_formats[4] = { FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 };

		// the values of a text, all of them numbers
		template <class T> uint32_t read_values(const Xml *xml, T *values, uint32_t size) {
			return xml->getData(values, size);
		}

		// exactly n values of the element's text, never sized beyond the text
		template <class T> bool read_exact(const Xml *xml, uint64_t n, Array<T> &values) {
			// Cleared first, so that an early failure or an n of zero leaves an empty array. Zero
			// values succeed even when the element is absent.
			values.clear();
			if(n == 0) return true;
			if(xml == nullptr || n >= Maxu32) return false;
			// The first pass counts the values as strings without storing them; only then is the
			// array sized and the text read as T.
			if(xml->getData((String*)nullptr, (uint32_t)n) != n) return false;
			values.resize((uint32_t)n);
			return (read_values(xml, values.get(), (uint32_t)n) == n);
		}

		// indices are read signed: a negative one fails the read
		bool read_indices(const Xml *xml, uint64_t n, Array<uint32_t> &values) {
			Array<int32_t> signed_values;
			if(!read_exact(xml, n, signed_values)) return false;
			values.resize(signed_values.size());
			for(uint32_t i = 0; i < signed_values.size(); i++) {
				// On failure the output is left partly filled, so callers must discard it, as the
				// ones below do by giving up the whole geometry.
				if(signed_values[i] < 0) return false;
				values[i] = (uint32_t)signed_values[i];
			}
			return true;
		}

		// all values of the element's text, at most limit
		bool read_all(const Xml *xml, uint32_t limit, Array<uint32_t> &values) {
			uint32_t n = xml->getData((String*)nullptr, limit);
			return read_indices(xml, n, values);
		}

		// primitives of one family: corner counts, material symbols and one index array per attribute
		struct Family {
			// The arrays run in parallel: vcount and materials hold one entry per primitive, and
			// indices[j] holds one entry per corner for mesh_attributes[j]. Its length stays equal
			// to corners, the sum of vcount. Code that adds a primitive or an attribute has to
			// keep all of them in step.
			Array<uint32_t> vcount;
			Array<uint32_t> materials;
			ArrayStack<Array<uint32_t>, 64> indices;
			uint32_t corners = 0;
		};

		// One input of a primitive element; offset is the place of its index within the group of
		// indices that describes a corner.
		struct Input {
			String source;
			String semantic;
			uint32_t offset = 0;
		};

	} // namespace

	/*
	 */
	template <class T> bool MeshStreamDAE::load_source(const Xml *source, Accessor<T> &accessor) {
		// The params of the accessor decide how many values an element has, the referenced array
		// is read whole, and the elements are then packed tightly into accessor.data, without the
		// offset and gaps of the source.
		const Xml *technique = source->getChild("technique_common");
		if(technique == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): source technique_common is not defined\n");
			return false;
		}
		const Xml *xml = technique->getChild("accessor");
		if(xml == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): technique_common accessor is not defined\n");
			return false;
		}
		if(!xml->isAttribute("count") || !xml->isAttribute("source")) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): invalid accessor node\n");
			return false;
		}
		// Held in 64 bits so that the range check further down works on the full product and not
		// on a wrapped one.
		uint64_t count = xml->getAttribute("count", 0u);
		uint64_t offset = xml->getAttribute("offset", 0u);
		uint64_t stride = xml->getAttribute("stride", 1u);

		accessor.types.clear();
		accessor.names.clear();
		accessor.data.clear();
		uint32_t components = 0;
		for(const Xml *param : xml->getChildren()) {
			if(param->getName() != "param") continue;
			if(!param->isAttribute("type")) {
				Log::printf(Log::Error, "MeshStreamDAE::load_source(): param type attribute is not defined\n");
				return false;
			}
			// Lowered here because callers compare against lower-case names such as "name" and
			// "idref".
			String type = param->getAttribute("type", String::null).lower();
			// Components are counted in scalar values: three float params X, Y and Z make 3, a
			// single float4x4 makes 16.
			if(type == "float" || type == "name" || type == "idref") components += 1;
			else if(type == "float4x4") components += 16;
			else {
				Log::printf(Log::Warning, "MeshStreamDAE::load_source(): unknown parameter type %s\n", type.get());
				return false;
			}
			accessor.types.append(type);
			accessor.names.append(param->getAttribute("name", String::null));
		}
		accessor.components = components;
		if(components == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): accessor parameters are not defined\n");
			return false;
		}

		const Xml *array = get_reference(xml->getAttribute("source", String::null));
		if(array == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): can't get source array\n");
			return false;
		}
		if(!array->isAttribute("count")) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): array count attribute is not defined\n");
			return false;
		}
		accessor.type = array->getName();
		const String &array_id = array->getAttribute("id", String::null);
		Array<T> buffer;
		if(!read_exact(array, array->getAttribute("count", 0u), buffer)) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): can't read \"%s\" array\n", array_id.get());
			return false;
		}
		// An empty accessor is valid and leaves data empty. It has to return here, since count - 1
		// below would wrap.
		if(count == 0) return true;
		// the last value read must lie in the buffer
		uint64_t last = offset + (count - 1) * stride + components - 1;
		if(stride > Maxu32 || count > Maxu32 || last >= buffer.size() || count * components >= Maxu32) {
			Log::printf(Log::Error, "MeshStreamDAE::load_source(): invalid \"%s\" array length\n", array_id.get());
			return false;
		}
		accessor.data.resize((uint32_t)(count * components));
		T *dest = accessor.data.get();
		for(uint64_t i = 0; i < count; i++) {
			// Steps by stride but copies only components values, which drops padding between
			// elements.
			const T *src = buffer.get() + offset + i * stride;
			for(uint32_t k = 0; k < components; k++) *dest++ = src[k];
		}
		return true;
	}

	// The template's body is in this source file, so other sources, such as the controller reader,
	// can link only against the types instantiated here. A new element type needs its own line.
	template bool MeshStreamDAE::load_source<String>(const Xml *source, Accessor<String> &accessor);
	template bool MeshStreamDAE::load_source<float32_t>(const Xml *source, Accessor<float32_t> &accessor);
	template bool MeshStreamDAE::load_source<float64_t>(const Xml *source, Accessor<float64_t> &accessor);

	/*
	 */
	MeshAttribute *MeshStreamDAE::get_attribute(const String &url, const String &semantic) {
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_attribute(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		// Results are kept by source id alone, so the semantic of the first request fixes the
		// type, and later requests get the same pointer. get_geometry relies on that pointer to
		// recognise an attribute it already has.
		auto it = attributes.find(url.substring(1));
		if(it) return it->data;
		const Xml *source = get_reference(url);
		if(source == nullptr) return nullptr;
		Accessor<float32_t> accessor;
		if(!load_source(source, accessor)) return nullptr;
		uint32_t components = accessor.components;
		// The upper limit matches the four entries of float_formats; a float4x4 source with its 16
		// components ends here.
		if(components == 0 || components > 4) {
			Log::printf(Log::Error, "MeshStreamDAE::get_attribute(): invalid number of parameters %u\n", components);
			return nullptr;
		}
		for(const String &type : accessor.types) {
			if(type != "float") {
				Log::printf(Log::Error, "MeshStreamDAE::get_attribute(): invalid parameter type %s\n", type.get());
				return nullptr;
			}
		}
		MeshAttribute::Type type = MeshAttribute::TypeUnknown;
		for(const Semantic &s : semantics) {
			if(semantic == s.name) type = s.type;
		}
		if(type == MeshAttribute::TypeUnknown) {
			Log::printf(Log::Warning, "MeshStreamDAE::get_attribute(): unknown semantic \"%s\"\n", semantic.get());
			return nullptr;
		}
		// The accessor data is packed, so this gives back the element count: 12 values with 3
		// components are 4 elements.
		uint32_t count = accessor.data.size() / components;
		MeshAttribute *attribute = new MeshAttribute(type, float_formats[components - 1], count);
		if(count) attribute->setData(accessor.data.get(), count);
		attribute->setName(source->getAttribute("name", String::null).get());
		// The fourth component makes room for the handedness that get_geometry writes to w, which
		// it does only for tangents of four components. If the conversion yields nothing, the
		// tangent of three components is kept.
		if(type == MeshAttribute::TypeTangent && components == 3) {
			MeshAttribute *tangent = attribute->toFormat(FormatRGBAf32);
			if(tangent) {
				delete attribute;
				attribute = tangent;
			}
		}
		attributes.append(url.substring(1), attribute);
		return attribute;
	}

	/*
	 */
	// the geometry converted for an id, in place of an earlier one
	MeshGeometry *MeshStreamDAE::keep_geometry(const String &id, MeshGeometry *geometry) {
		// The geometry passed in must not be the one already kept for this id, because that one is
		// deleted. Pointers handed out earlier for the id are invalid after the replacement.
		auto it = geometries.find(id);
		if(it) {
			delete it->data;
			it->data = geometry;
		} else {
			geometries.append(id, geometry);
		}
		return geometry;
	}

	/*
	 */
	MeshGeometry *MeshStreamDAE::get_geometry(const String &url, bool morph) {
		// The work runs in stages: gather corners of every primitive element into families, choose
		// one family, check its indices, triangulate if the sizes differ, then build attributes,
		// tangent signs, texture sets and materials. The geometry is allocated late, so earlier
		// failures can return without cleaning up.
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		{
			// Controllers keep their results in the same map, so an id already converted by
			// get_controller returns that geometry. The morph flag has no effect on a kept one.
			auto it = geometries.find(url.substring(1));
			if(it && it->data) return it->data;
		}
		const Xml *xml = get_reference(url);
		if(xml == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't get geometry\n");
			return nullptr;
		}
		if(xml->getName() != "geometry" || xml->getNumChildren() == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): invalid geometry node \"%s\"\n", xml->getName().get());
			return nullptr;
		}
		const Xml *mesh = xml->getChild(0u);
		if(mesh->getName() != "mesh") {
			Log::printf(Log::Warning, "MeshStreamDAE::get_geometry(): invalid geometry type \"%s\"\n", mesh->getName().get());
			return nullptr;
		}
		const String &id = xml->getAttribute("id", String::null);

		enum { Points = 0, Lines, Faces };
		// All three families carry an index array for each entry of mesh_attributes, whichever
		// family the attribute came from, so the number j is valid in each of them.
		Family families[3];
		// A symbol's position in this list is its material number.
		Array<String> symbols;
		ArrayStack<MeshAttribute*, 64> mesh_attributes;
		Array<uint32_t> attribute_offsets;
		Array<Input> inputs;
		Array<uint32_t> values;
		Array<uint32_t> vcount;

		for(const Xml *element : mesh->getChildren()) {
			const String &kind = element->getName();
			bool is_points = (kind == "points"), is_lines = (kind == "lines"), is_linestrips = (kind == "linestrips");
			bool is_polygons = (kind == "polygons"), is_polylist = (kind == "polylist"), is_triangles = (kind == "triangles");
			bool is_trifans = (kind == "trifans"), is_tristrips = (kind == "tristrips");
			if(!is_points && !is_lines && !is_linestrips && !is_polygons && !is_polylist && !is_triangles && !is_trifans && !is_tristrips) continue;

			// inputs, the VERTEX input expanded into the inputs of its vertices
			inputs.clear();
			uint64_t stride = 0;
			for(const Xml *child : element->getChildren()) {
				if(child->getName() != "input") continue;
				uint32_t offset = child->getAttribute("offset", 0u);
				// Stride is the number of indices per corner, the highest offset plus one. Offsets
				// 0, 1 and 2 give 3, and inputs sharing an offset share an index.
				stride = max(stride, (uint64_t)offset + 1);
				const String &semantic = child->getAttribute("semantic", String::null);
				const String &source = child->getAttribute("source", String::null);
				if(semantic == "VERTEX") {
					const Xml *vertices = get_reference(source);
					if(vertices == nullptr) {
						Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't get vertices\n");
						return nullptr;
					}
					for(const Xml *input : vertices->getChildren()) {
						if(input->getName() != "input") continue;
						// Inputs found through VERTEX take its offset, so a position and a normal
						// listed under the same vertices are addressed by one index.
						inputs.append({ input->getAttribute("source", String::null), input->getAttribute("semantic", String::null), offset });
					}
				} else {
					inputs.append({ source, semantic, offset });
				}
			}

			attribute_offsets.clear();
			// Maxu32 marks an attribute that came from an earlier element and has no input in this
			// one; append then writes index 0 for it.
			attribute_offsets.resize(mesh_attributes.size(), Maxu32);
			for(const Input &input : inputs) {
				if(input.source.empty() || input.semantic.empty()) {
					Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): invalid input node\n");
					return nullptr;
				}
				MeshAttribute *attribute = get_attribute(input.source, input.semantic);
				if(attribute == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't get attribute\n");
					return nullptr;
				}
				uint32_t j = mesh_attributes.findIndex(attribute);
				if(j != Maxu32) {
					// If one element lists the same source twice, the offset of the later input is
					// used.
					attribute_offsets[j] = input.offset;
					continue;
				}
				// A new attribute must be added to mesh_attributes, attribute_offsets and each
				// family together, as they are all addressed by the same number.
				mesh_attributes.append(attribute);
				attribute_offsets.append(input.offset);
				// earlier primitives address element 0 of it
				for(Family &family : families) family.indices.append().resize(family.corners, 0u);
			}

			uint32_t material = Maxu32;
			const String &symbol = element->getAttribute("material", String::null);
			if(!symbol.empty()) {
				// Elements using the same symbol share one number, while an element without a
				// symbol keeps Maxu32.
				material = symbols.findIndex(symbol);
				if(material == Maxu32) {
					material = symbols.size();
					symbols.append(symbol);
				}
			}

			uint64_t count = element->getAttribute("count", 0u);
			Family &family = (is_points) ? families[Points] : (is_lines || is_linestrips) ? families[Lines] : families[Faces];

			// appends one primitive of the given vertices of values
			auto append = [&](const uint32_t *vertices, uint32_t size) {
				// The vertices are corner numbers within the element, not indices into an
				// attribute. With stride 3, vertex 2 and offset 1 the index comes from values[2 *
				// 3 + 1], that is values[7].
				family.vcount.append(size);
				family.materials.append(material);
				family.corners += size;
				for(uint32_t j = 0; j < mesh_attributes.size(); j++) {
					Array<uint32_t> &indices = family.indices[j];
					uint32_t offset = attribute_offsets[j];
					for(uint32_t k = 0; k < size; k++) indices.append((offset == Maxu32) ? 0u : values[(uint32_t)(vertices[k] * stride + offset)]);
				}
			};
			auto fail = [&](const char *message) -> MeshGeometry* {
				Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): %s\n", message);
				return nullptr;
			};
			// An element without inputs has a stride of zero, which would break the modulo and
			// division below.
			if(stride == 0) stride = 1;

			if(is_points || is_lines || is_triangles) {
				uint32_t size = (is_points) ? 1 : (is_lines) ? 2 : 3;
				if(!read_indices(element->getChild("p"), count * size * stride, values)) return fail((is_points) ? "can't read point indices" : (is_lines) ? "can't read line indices" : "can't read triangle indices");
				for(uint32_t i = 0; i < count; i++) {
					uint32_t vertices[3] = { i * size, i * size + 1, i * size + 2 };
					append(vertices, size);
				}
			} else if(is_polylist) {
				if(!read_exact(element->getChild("vcount"), count, vcount)) return fail("can't read polylist vcount");
				uint64_t corners = 0;
				// The corner total sizes the read of p. For a vcount of 4 and 3 there are 7
				// corners, the first polygon using 0 to 3 and the second, with first at 4, using 4
				// to 6.
				for(uint32_t v : vcount) corners += v;
				if(!read_indices(element->getChild("p"), corners * stride, values)) return fail("can't read polylist indices");
				Array<uint32_t> vertices;
				uint32_t first = 0;
				for(uint32_t v : vcount) {
					vertices.resize(v);
					for(uint32_t k = 0; k < v; k++) vertices[k] = first + k;
					append(vertices.get(), v);
					first += v;
				}
			} else {
				// every p child is one polygon, strip or fan
				const char *message = (is_polygons) ? nullptr : (is_linestrips) ? "can't read linestrip indices" : (is_trifans) ? "can't read trifan indices" : "can't read tristrip indices";
				// Inputs are children as well, so the p elements are counted by name and compared
				// with the declared count before any is read.
				uint32_t num_p = 0;
				for(const Xml *p : element->getChildren()) {
					if(p->getName() == "p") num_p++;
				}
				if(num_p != count) {
					if(is_polygons) {
						Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't read polygon indices %u %u\n", num_p, (uint32_t)min(count, (uint64_t)Maxu32));
						return nullptr;
					}
					return fail(message);
				}
				for(const Xml *p : element->getChildren()) {
					if(p->getName() != "p") continue;
					// The limit for polygons applies to index values, not corners. Strips and fans
					// must also divide evenly into corners.
					if(!read_all(p, (is_polygons) ? (uint32_t)PolygonSize : Maxu32, values) || (!is_polygons && values.size() % stride)) {
						if(is_polygons) {
							Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't read polygon indices %u %u\n", num_p, (uint32_t)count);
							return nullptr;
						}
						return fail(message);
					}
					uint32_t n = (uint32_t)(values.size() / stride);
					if(is_polygons) {
						Array<uint32_t> vertices;
						vertices.resize(n);
						for(uint32_t k = 0; k < n; k++) vertices[k] = k;
						append(vertices.get(), n);
					} else if(is_linestrips) {
						// Four points give the segments 0-1, 1-2 and 2-3. Writing the test as k +
						// 1 < n keeps an empty strip from wrapping, which n - 1 would do.
						for(uint32_t k = 0; k + 1 < n; k++) {
							uint32_t vertices[2] = { k, k + 1 };
							append(vertices, 2);
						}
					} else if(is_trifans) {
						for(uint32_t k = 0; k + 2 < n; k++) {
							// Every triangle of a fan starts at vertex 0: five vertices give
							// (0,1,2), (0,2,3) and (0,3,4).
							uint32_t vertices[3] = { 0, k + 1, k + 2 };
							append(vertices, 3);
						}
					} else {
						for(uint32_t k = 0; k + 2 < n; k++) {
							uint32_t vertices[3] = { k, k + 1, k + 2 };
							// Each step along a strip reverses the winding, so odd triangles swap
							// their last two vertices. Five vertices give (0,1,2), (1,3,2) and
							// (2,3,4), all facing the same way.
							if(k & 1) vertices[1] = k + 2, vertices[2] = k + 1;
							append(vertices, 3);
						}
					}
				}
			}
		}

		// a morph target may hold vertices only
		if(morph && mesh_attributes.size() == 0 && mesh->getChild("vertices")) {
			// The attributes are collected before the geometry is created, so a failing input
			// leaves nothing to delete. They are added without indices, since there are no
			// primitives to address them.
			ArrayStack<MeshAttribute*, 16> targets;
			for(const Xml *input : mesh->getChild("vertices")->getChildren()) {
				if(input->getName() != "input") continue;
				MeshAttribute *attribute = get_attribute(input->getAttribute("source", String::null), input->getAttribute("semantic", String::null));
				if(attribute == nullptr) {
					Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't get attribute\n");
					return nullptr;
				}
				targets.append(attribute);
			}
			if(targets.size() == 0) {
				Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't find attribute\n");
				return nullptr;
			}
			MeshGeometry *geometry = new MeshGeometry(xml->getAttribute("name", String::null).get());
			for(MeshAttribute *attribute : targets) geometry->addAttribute(new MeshAttribute(attribute, Maxu32), nullptr, false);
			return keep_geometry(id, geometry);
		}

		// one family: faces win over lines, lines over points
		Family &points = families[Points], &lines = families[Lines], &faces = families[Faces];
		// Mixed families are reported but do not stop the conversion; it goes on with the family
		// chosen below.
		if(points.vcount.size() && lines.vcount.size()) Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): \"%s\" geometry has points and lines\n", url.get());
		if(points.vcount.size() && faces.vcount.size()) Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): \"%s\" geometry has points and polygons\n", url.get());
		if(lines.vcount.size() && faces.vcount.size()) Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): \"%s\" geometry has lines and polygons\n", url.get());
		// Attributes and material symbols met in the families left out stay in their lists. Such
		// an attribute has index 0 for the corners of the chosen family unless that family uses it
		// too.
		Family &family = (faces.vcount.size()) ? faces : (lines.vcount.size()) ? lines : points;

		uint32_t position = Maxu32;
		for(uint32_t j = 0; j < mesh_attributes.size() && position == Maxu32; j++) {
			if(mesh_attributes[j]->isPosition()) position = j;
		}
		if(position == Maxu32) {
			Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't find position attribute\n");
			return nullptr;
		}

		// every index must address its attribute
		for(uint32_t j = 0; j < mesh_attributes.size(); j++) {
			// Later lookups, among them the positions read for triangulation, depend on this
			// check. An attribute without elements fails as soon as the family has a corner, since
			// even index 0 is out of range.
			uint32_t size = mesh_attributes[j]->getSize();
			for(uint32_t value : family.indices[j]) {
				if(value >= size) {
					Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): invalid %s index %u/%u\n", mesh_attributes[j]->getTypeName(), value, size);
					return nullptr;
				}
			}
		}

		// A family without primitives leaves these at Maxu32 and 0, which matches neither case
		// below and ends in the error.
		uint32_t min_corners = Maxu32, max_corners = 0;
		for(uint32_t v : family.vcount) {
			min_corners = min(min_corners, v);
			max_corners = max(max_corners, v);
		}
		MeshIndices::Type type = MeshIndices::TypeUnknown;
		bool direct = true;
		// Primitives of one size from 1 to 4 keep their own type. Sizes 4, 4, 4 stay
		// quadrilaterals, while 4, 3 or 5, 5 go to the second case and are cut into triangles.
		if(min_corners == max_corners && max_corners >= 1 && max_corners <= 4) {
			const MeshIndices::Type types[4] = { MeshIndices::TypePoint, MeshIndices::TypeLine, MeshIndices::TypeTriangle, MeshIndices::TypeQuadrilateral };
			type = types[max_corners - 1];
		} else if(max_corners >= 3 && min_corners != Maxu32) {
			type = MeshIndices::TypeTriangle;
			direct = false;
		} else {
			Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): invalid primitive counts %u/%u\n", min_corners, max_corners);
			return nullptr;
		}

		// the corner of each output index and the source primitive of each output primitive
		Array<uint32_t> direct_indices;
		// Each output primitive remembers its source primitive because triangulation may turn one
		// into several, and materials are stored per source primitive.
		Array<uint32_t> primitives;
		if(direct) {
			direct_indices.resize(family.corners);
			for(uint32_t i = 0; i < family.corners; i++) direct_indices[i] = i;
			primitives.resize(family.vcount.size());
			for(uint32_t i = 0; i < primitives.size(); i++) primitives[i] = i;
		} else {
			const MeshAttribute *positions = mesh_attributes[position];
			MeshAttribute *converted = nullptr;
			// Polygon points are read as Vector3f, so other formats go through a temporary copy.
			// converted stays null when none was made, and deleting null is harmless.
			if(positions->getFormat() != FormatRGBf32) positions = converted = positions->toFormat(FormatRGBf32);
			const Array<uint32_t> &position_indices = family.indices[position];
			Array<Vector3f> polygon;
			Array<uint32_t> triangles;
			uint32_t first = 0;
			for(uint32_t i = 0; i < family.vcount.size(); i++) {
				uint32_t v = family.vcount[i];
				if(v == 3) {
					direct_indices.append(first);
					direct_indices.append(first + 1);
					direct_indices.append(first + 2);
					primitives.append(i);
				} else if(v >= 4 && v < PolygonSize && positions) {
					// The triangulator works on the polygon's own points, numbered from 0, so
					// first is added to get back to corners of the family. Five corners need room
					// for 3 * (5 - 2) = 9 indices. Storing corners instead of position indices
					// lets one triangulation serve all attributes.
					polygon.resize(v);
					for(uint32_t k = 0; k < v; k++) polygon[k] = positions->get<Vector3f>(position_indices[first + k]);
					triangles.resize(3 * (v - 2));
					uint32_t n = Polygon1024::triangulate(polygon.get(), v, triangles.get());
					for(uint32_t k = 0; k + 2 < n; k += 3) {
						direct_indices.append(first + triangles[k + 0]);
						direct_indices.append(first + triangles[k + 1]);
						direct_indices.append(first + triangles[k + 2]);
						primitives.append(i);
					}
				}
				// Must run for primitives that gave no triangles as well, or the corners of all
				// later ones would be off.
				first += v;
			}
			delete converted;
		}
		uint32_t num_indices = direct_indices.size();

		MeshGeometry *geometry = new MeshGeometry(xml->getAttribute("name", String::null).get());
		for(uint32_t j = 0; j < mesh_attributes.size(); j++) {
			const MeshAttribute *attribute = mesh_attributes[j];
			const Array<uint32_t> &indices = family.indices[j];
			uint32_t max_index = 0;
			for(uint32_t corner : direct_indices) max_index = max(max_index, indices[corner]);
			// The 16-bit format is used only when the index count and the largest index are both
			// below 65535, so 0xFFFF does not occur as an index in it.
			Pelk::Format format = (num_indices < 65535 && max_index < 65535) ? FormatRu16 : FormatRu32;
			MeshIndices *list = new MeshIndices(type, format, num_indices);
			// Two lookups: output index to corner, then corner to this attribute's element.
			for(uint32_t k = 0; k < num_indices; k++) list->set(k, indices[direct_indices[k]]);
			// The source attribute stays in the attributes map for other geometries, so the
			// geometry gets a copy. The tangent signs and set numbers written below then touch
			// only that copy.
			MeshAttribute *copy = new MeshAttribute(attribute, Maxu32);
			// an identity list goes only where the attribute holds one element per index
			if(j != position && attribute->getSize() == num_indices && list->isDirect()) {
				delete list;
				geometry->addAttribute(copy, nullptr, false);
				continue;
			}
			for(MeshIndices *other : geometry->getIndices()) {
				// Attributes read from the same offset, such as a position and normal under one
				// VERTEX input, end up with equal lists; the new one is freed and the earlier one
				// used in its place.
				if(other->compare(list) == 0) {
					delete list;
					list = other;
					break;
				}
			}
			geometry->addAttribute(copy, list, true);
		}

		// tangent handedness from the basis read
		MeshAttribute *normal = nullptr, *tangent = nullptr, *binormal = nullptr;
		for(MeshAttribute *attribute : geometry->getAttributes()) {
			if(attribute->isNormal() && normal == nullptr) normal = attribute;
			if(attribute->isTangent() && tangent == nullptr) tangent = attribute;
			if(attribute->isBinormal() && binormal == nullptr) binormal = attribute;
		}
		// Three or four components both work, as only the first three are read as a Vector3f.
		auto vector_size = [](const MeshAttribute *a) { uint32_t c = a->getComponents(); return (c == 3 || c == 4); };
		if(normal && tangent && binormal && vector_size(normal) && tangent->getComponents() == 4 && vector_size(binormal)) {
			// An attribute without indices is addressed directly, so its element count stands in
			// for the index count. The three counts must agree, because entry i has to mean the
			// same corner in each.
			auto entries = [](const MeshAttribute *a) { return (a->getIndices()) ? a->getIndices()->getSize() : a->getSize(); };
			uint32_t n = entries(normal), t = entries(tangent), b = entries(binormal);
			if(n != t || n != b) {
				Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): invalid tangent indices %u/%u/%u\n", n, t, b);
			} else {
				auto element = [](const MeshAttribute *a, uint32_t i) { return (a->getIndices()) ? a->getIndices()->get(i) : i; };
				for(uint32_t i = 0; i < n; i++) {
					Vector4f &T = tangent->get<Vector4f>(element(tangent, i));
					const Vector3f &B = binormal->get<Vector3f>(element(binormal, i));
					const Vector3f &N = normal->get<Vector3f>(element(normal, i));
					// With T (1,0,0), B (0,1,0) and N (0,0,1) the cross product is (0,0,1) and w
					// becomes 1; a mirrored B of (0,-1,0) gives -1, and so does a zero result. If
					// several corners share a tangent, the last one decides.
					T.w = (dot(cross(Vector3f(T.x, T.y, T.z), B), N) > 0.0f) ? 1.0f : -1.0f;
				}
			}
		}

		uint32_t set = 0;
		for(MeshAttribute *attribute : geometry->getAttributes()) {
			// Texture coordinates are numbered 0, 1, 2 in the order the geometry lists them.
			if(attribute->isTexCoord()) attribute->setIndex(set++);
		}

		// Added in symbol order, so the numbers in family.materials are valid as material numbers
		// of the geometry.
		for(const String &symbol : symbols) geometry->addMaterial(new MeshMaterial(symbol.get()), nullptr, true);
		if(symbols.size() > 1) {
			bool small = (symbols.size() < 65535);
			MeshIndices *list = new MeshIndices(MeshIndices::TypeMaterial, (small) ? FormatRu16 : FormatRu32, primitives.size());
			for(uint32_t i = 0; i < primitives.size(); i++) {
				uint32_t m = family.materials[primitives[i]];
				// Each output primitive takes the material of its source. A quadrilateral of
				// material 0 cut in two, followed by a triangle of material 1, gives 0, 0, 1. No
				// material is written as the highest value of the format, which the limit of 65535
				// symbols keeps free in 16 bits.
				list->set(i, (m != Maxu32) ? m : (small) ? 0xFFFFu : Maxu32);
			}
			geometry->addIndices(list, true);
		}

		// Until keep_geometry takes the geometry it belongs to this method, so a failed validation
		// has to delete it.
		if(!geometry->validate()) {
			Log::printf(Log::Error, "MeshStreamDAE::get_geometry(): can't validate geometry\n");
			delete geometry;
			return nullptr;
		}
		return keep_geometry(id, geometry);
	}

} // namespace Pelk
