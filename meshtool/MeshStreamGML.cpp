// CityGML reader: the document into records, then the records into nodes and
// geometries.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <core/NorvaneLog.h>
#include <geometry/NorvanePolygon.h>
#include <math/NorvaneMatrix.h>

#include "MeshStreamGML.h"

using namespace Norvane;

namespace MeshTool {

	// Turns a CityGML document into a mesh in two stages. The XML tree is first read into objects,
	// each with a surface of ring polygons per level of detail, and into appearances with textures
	// keyed by ring; only then are nodes and geometries made, because textures and the model's
	// bounds may depend on elements at the end of the document. Both stages work on one Reader,
	// whose identifier table, set of loaded rings, bounds and number buffers are shared by the
	// load methods. Only an unreadable document or a wrong root fails the load.
	const char *MeshStreamGML::names[NumTypes] = { "Building", "Bridge" };
	// Indexed by Type like names, and the two must keep the same order: the loaders put element
	// names together from both, as "bldg:" and "Building" in "bldg:outerBuildingInstallation".
	const char *MeshStreamGML::scopes[NumTypes] = { "bldg:", "brid:" };

	namespace {

		// caps of one position list and one coordinate list
		constexpr uint32_t MaxPositions = 6144;
		// Counts single numbers, not pairs: 4096 numbers are 2048 coordinates, which matches the
		// 6144 / 3 = 2048 positions of one position list.
		constexpr uint32_t MaxTexCoords = 4096;

		// the triangles of a ring of up to this many positions stay on the stack
		constexpr uint32_t StackPositions = 256;

		/// name is the concatenation of the parts
		bool named(const String &name, std::initializer_list<const char*> parts) {
			// Each part must match where the one before it ended, so no string has to be built:
			// "bldg:", "consistsOf", "Building", "Part" match "bldg:consistsOfBuildingPart". The
			// last test refuses a name that goes on after the parts.
			const char *s = name.get();
			for(const char *part : parts) {
				size_t length = strlen(part);
				if(strncmp(s, part, length) != 0) return false;
				s += length;
			}
			return (*s == '\0');
		}

		/// the digit of scope + "lod" + digit + suffix, or Maxu32
		uint32_t lod_name(const String &name, const char *scope, const char *suffix) {
			const char *s = name.get();
			size_t length = strlen(scope);
			if(strncmp(s, scope, length) != 0 || strncmp(s + length, "lod", 3) != 0) return Maxu32;
			// Both prefixes have matched, so this character is at worst the terminator, which the
			// range test refuses. With the scope "bldg:" and the suffix "Solid", "bldg:lod2Solid"
			// gives 2 and "bldg:lod2MultiSurface" gives Maxu32. Callers index the surfaces of an
			// object with the result, hence the limit of 0 to 4.
			char digit = s[length + 3];
			if(digit < '0' || digit > '4') return Maxu32;
			if(strcmp(s + length + 4, suffix) != 0) return Maxu32;
			return (uint32_t)(digit - '0');
		}

		// The records have no field for generic attributes; the loaders test for them ahead of
		// their warnings so that they are passed over quietly.
		bool generic(const String &name) {
			return (name == "gen:stringAttribute" || name == "gen:doubleAttribute");
		}

		void expand(BoundBoxd &box, const Vector3<double> &position) {
			box.min = min(box.min, position);
			box.max = max(box.max, position);
		}

		Vector3<double> center(const BoundBoxd &box) {
			// A box that took in no position gives the origin, so a model without usable rings
			// still gets a finite transform.
			if(!box.isValid()) return Vector3<double>(0.0);
			// halves first: the sum of two large coordinates may overflow
			return box.min * 0.5 + box.max * 0.5;
		}

		Vector3f relative(const Vector3<double> &position, const Vector3<double> &origin) {
			// The difference is taken in doubles and narrowed afterwards. Near 3500000 floats are
			// 0.25 apart, so 3500000.1 would become 3500000.0; less an origin of 3500000 it is
			// about 0.1 and survives.
			Vector3<double> d = position - origin;
			return Vector3f((float)d.x, (float)d.y, (float)d.z);
		}

		void read_color(Xml &xml, Color &color, uint32_t size) {
			float values[4];
			// The size must not exceed the 4 values held here. Components that aren't read keep
			// what the record had, so a colour read with size 3 leaves the alpha alone.
			uint32_t num = xml.getData(values, size);
			for(uint32_t i = 0; i < num; i++) color[i] = values[i];
		}

		// Takes the normal from the ring itself. The caller keeps size below Capacity and gives
		// indices room for 3 * (size - 2) entries; the result is the number of indices, with 0
		// taken as failure.
		template <uint32_t Capacity> uint32_t triangulate(const Vector3f *positions, uint32_t size, uint32_t *indices) {
			Vector3f normal = Norvane::Polygon<Capacity>::normal(positions, size);
			return Norvane::Polygon<Capacity>::triangulate(positions, size, normal, indices);
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * MeshStreamGML
	 *
	\*****************************************************************************/

	MeshStreamGML::MeshStreamGML(const char *name) : MeshStream(FlagLoad, name) {
	}

	MeshStreamGML::~MeshStreamGML() {
	}

	bool MeshStreamGML::load(Stream &stream, Mesh &mesh, Mesh::Flags, Async*) {
		// Every call has a Reader of its own, so the identifiers, loaded rings and bounds of one
		// document don't reach the next.
		Reader reader;
		return reader.load(stream, mesh);
	}

	/*****************************************************************************\
	 *
	 * Document
	 *
	\*****************************************************************************/

	bool MeshStreamGML::Reader::is_url(const String &url) {
		// Accepts references within the document only: a '#' and at least one more character.
		// Callers cut the '#' off with get() + 1, and the length test keeps the key that remains
		// from being empty.
		return (url.size() >= 2 && url[0] == '#');
	}

	bool MeshStreamGML::Reader::get_reference(const String &url, Xml &xml) {
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamGML::get_reference(): invalid url \"%s\"\n", url.get());
			return false;
		}
		auto it = references.find(url.get() + 1);
		if(!it) {
			Log::printf(Log::Error, "MeshStreamGML::get_reference(): can't find \"%s\" reference\n", url.get());
			return false;
		}
		// Written only on success, so a caller has to test the result before using xml.
		xml = it->data;
		return true;
	}

	bool MeshStreamGML::Reader::load(Stream &stream, Mesh &mesh) {
		if(!document.load(stream)) {
			Log::print(Log::Error, "MeshStreamGML::load(): can't load xml\n");
			return false;
		}
		String root = document.getName();
		if(root != "core:CityModel" && root != "CityModel") {
			Log::printf(Log::Error, "MeshStreamGML::load(): invalid root node %s\n", root.get());
			return false;
		}
		// Number buffers for load_surface_polygon and load_texture, allocated once instead of per
		// ring. Those methods pass the same constants as the limit of what may be written, so the
		// sizes must stay in step.
		positions.resize(MaxPositions);
		texcoords.resize(MaxTexCoords);

		Array<Xml> children = document.getChildren();
		// A pass of its own over the whole tree, because a link may name an element that comes
		// later in the document than the member using it.
		for(Xml &child : children) load_references(child);

		for(Xml &child : children) {
			String name = child.getName();
			if(name == "gml:boundedBy" || name == "gml:description") continue;
			if(name == "gml:name") {
				mesh.setName(child.getData().get());
			} else if(name == "core:cityObjectMember" || name == "cityObjectMember") {
				load_member(child);
			} else if(name == "app:appearanceMember") {
				// the last appearance member of the model is the global appearance
				appearance = AutoPtr<Appearance>(new Appearance());
				load_appearance(child, *appearance);
			} else {
				Log::printf(Log::Warning, "MeshStreamGML::load(): unknown %s node %s\n", root.get(), name.get());
			}
		}

		// nodes at the centre of the model and of every object
		MeshNode node(mesh);
		// The bounds are complete only after the loop above, since every accepted ring may widen
		// them.
		node.setGlobalTransform(Matrix4x3d::translate(center(bounds)));
		for(auto it = objects.begin(); it; ++it) create_object(mesh, node, *it->data);
		// The nodes were placed with global transforms and the local ones follow from those, so
		// this comes after the last create_object.
		mesh.createLocalTransforms(Matrix4x3d::identity);
		return true;
	}

	void MeshStreamGML::Reader::load_references(Xml &xml) {
		String id = xml.getAttribute("gml:id", String());
		if(!id.empty()) {
			// The first element to carry an identifier keeps it. An element is entered before its
			// children, so links lead to the earliest holder in document order.
			if(references.find(id)) Log::printf(Log::Error, "MeshStreamGML::load_references(): \"%s\" identifier is already defined\n", id.get());
			else references.append(id, xml);
		}
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) load_references(child);
	}

	void MeshStreamGML::Reader::load_member(Xml &xml) {
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(name == "bldg:Building") load_object(child, TypeBuilding);
			else if(name == "brid:Bridge") load_object(child, TypeBridge);
			else Log::printf(Log::Warning, "MeshStreamGML::load_member(): unknown %s node %s\n", xml.getName().get(), name.get());
		}
	}

	// Fills one record from the children of a building or bridge and hands it to objects. Single
	// values go into fields, where a repeated element overwrites the earlier value; geometry goes
	// into the surface of its level of detail, where polygons add up. Nested elements have loaders
	// of their own that write into the same object.
	void MeshStreamGML::Reader::load_object(Xml &xml, Type type) {
		const char *S = scopes[type];
		const char *N = names[type];
		AutoPtr<Object> object(new Object());
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			// Set inside the conditions of the chain below: when the name isn't a Solid, lod_name
			// puts Maxu32 here and the MultiSurface test tries next. The branch is entered only
			// with an index from 0 to 4.
			uint32_t lod = Maxu32;
			if(generic(name)) continue;
			if(name == "gml:name") object->name = child.getData();
			else if(name == "gml:description") object->description = child.getData();
			else if(name == "core:creationDate") object->date = child.getData();
			else if(name == "app:appearance") load_appearance(child, object->appearance);
			else if(named(name, { S, "yearOfConstruction" })) object->year = child.getDatau32();
			else if(named(name, { S, "class" })) object->type_class = child.getDatau32();
			else if(named(name, { S, "usage" })) object->usage = child.getDatau32();
			else if(named(name, { S, "function" })) object->function = child.getDatau32();
			else if(named(name, { S, "roofType" })) object->roof_type = child.getDatau32();
			else if(named(name, { S, "storeysAboveGround" })) object->storeys_above = child.getDatau32();
			else if(named(name, { S, "storeysBelowGround" })) object->storeys_below = child.getDatau32();
			else if(named(name, { S, "storeyHeightsAboveGround" })) object->storey_height = child.getDataf32();
			else if(named(name, { S, "measuredHeight" })) object->height = child.getDataf32();
			else if(named(name, { S, "boundedBy" })) load_object_bounded(child, *object, type);
			else if(named(name, { S, "outer", N, "Installation" }) || named(name, { S, "outer", N, "Construction" })) load_object_installation(child, *object, type);
			else if(named(name, { S, "consistsOf", N, "Part" })) load_object_parts(child, *object, type);
			else if((lod = lod_name(name, S, "Solid")) != Maxu32 || (lod = lod_name(name, S, "MultiSurface")) != Maxu32) load_surface_geometry(child, object->surfaces[lod]);
			else if(named(name, { S, "address" })) load_address(child, object->address);
			else Log::printf(Log::Warning, "MeshStreamGML::load_object(): unknown %s node %s\n", xml.getName().get(), name.get());
		}
		// a later object of the same identifier replaces the earlier one
		objects.append(xml.getAttribute("gml:id", String()), object);
	}

	// Goes down two levels, from the boundedBy element through a thematic surface such as
	// "bldg:WallSurface" to its lodNMultiSurface. The name of the thematic surface isn't stored
	// here; load_surface_polygon finds it again by walking up from each polygon. All surfaces of
	// one level of detail collect in the same entry of the object.
	void MeshStreamGML::Reader::load_object_bounded(Xml &xml, Object &object, Type type) {
		const char *S = scopes[type];
		Array<Xml> surfaces = xml.getChildren();
		for(Xml &surface : surfaces) {
			Array<Xml> children = surface.getChildren();
			for(Xml &child : children) {
				String name = child.getName();
				uint32_t lod = Maxu32;
				// An opening is passed over whole, so the geometry of doors and windows below it
				// isn't collected here.
				if(name == "gml:name" || name == "gml:boundedBy" || generic(name) || named(name, { S, "opening" })) continue;
				if((lod = lod_name(name, S, "MultiSurface")) != Maxu32) load_surface_geometry(child, object.surfaces[lod]);
				else Log::printf(Log::Warning, "MeshStreamGML::load_object_bounded(): unknown %s node %s\n", surface.getName().get(), name.get());
			}
		}
	}

	// An installation gets no record or node: its polygons join those of the object it belongs to.
	// Its direct geometry is named lodNGeometry, unlike the Solid and MultiSurface of the object
	// itself, and its bounding surfaces go through load_object_bounded as the object's own do.
	void MeshStreamGML::Reader::load_object_installation(Xml &xml, Object &object, Type type) {
		const char *S = scopes[type];
		const char *N = names[type];
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(name == "gml:name" || generic(name)) continue;
			if(!named(name, { S, N, "Installation" }) && !named(name, { S, N, "ConstructionElement" })) {
				Log::printf(Log::Warning, "MeshStreamGML::load_object_installation(): unknown %s node %s\n", xml.getName().get(), name.get());
				continue;
			}
			Array<Xml> elements = child.getChildren();
			for(Xml &element : elements) {
				String element_name = element.getName();
				uint32_t lod = Maxu32;
				if(element_name == "gml:name" || generic(element_name) || named(element_name, { S, "function" })) continue;
				if(named(element_name, { S, "boundedBy" })) load_object_bounded(element, object, type);
				else if((lod = lod_name(element_name, S, "Geometry")) != Maxu32) load_surface_geometry(element, object.surfaces[lod]);
				else Log::printf(Log::Warning, "MeshStreamGML::load_object_installation(): unknown %s node %s\n", name.get(), element_name.get());
			}
		}
	}

	// Merges the parts into the parent object, so a building of three parts ends as one node. A
	// part may hold further parts, which recurse with the same object. Only geometry is taken from
	// a part; other elements, apart from generic attributes, are reported and don't overwrite the
	// fields of the parent.
	void MeshStreamGML::Reader::load_object_parts(Xml &xml, Object &object, Type type) {
		const char *S = scopes[type];
		const char *N = names[type];
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(generic(name)) continue;
			if(!named(name, { S, N, "Part" })) {
				Log::printf(Log::Warning, "MeshStreamGML::load_object_parts(): unknown %s node %s\n", xml.getName().get(), name.get());
				continue;
			}
			Array<Xml> elements = child.getChildren();
			for(Xml &element : elements) {
				String element_name = element.getName();
				uint32_t lod = Maxu32;
				if(generic(element_name)) continue;
				if(named(element_name, { S, "boundedBy" })) load_object_bounded(element, object, type);
				else if((lod = lod_name(element_name, S, "Solid")) != Maxu32) load_surface_geometry(element, object.surfaces[lod]);
				else if(named(element_name, { S, "outer", N, "Installation" })) load_object_installation(element, object, type);
				else if(named(element_name, { S, "consistsOf", N, "Part" })) load_object_parts(element, object, type);
				else Log::printf(Log::Warning, "MeshStreamGML::load_object_parts(): unknown %s node %s\n", name.get(), element_name.get());
			}
		}
	}

	// Adds to the surface without clearing it, so a Solid and the MultiSurfaces of the same level
	// of detail end in one list. A composite solid recurses: each solidMember is handled like the
	// element that holds a gml:Solid.
	void MeshStreamGML::Reader::load_surface_geometry(Xml &xml, Surface &surface) {
		surface.name = xml.getName();
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			// Each container allows one kind of member element; null marks a container that isn't
			// known.
			const char *member = nullptr;
			if(name == "gml:MultiGeometry") member = "gml:geometryMember";
			else if(name == "gml:MultiSurface") member = "gml:surfaceMember";
			else if(name == "gml:Solid") member = "gml:exterior";
			else if(name == "gml:CompositeSolid") member = "gml:solidMember";
			if(member == nullptr) {
				Log::printf(Log::Warning, "MeshStreamGML::load_surface_geometry(): unknown %s node %s\n", surface.name.get(), name.get());
				continue;
			}
			Array<Xml> elements = child.getChildren();
			for(Xml &element : elements) {
				String element_name = element.getName();
				if(element_name != member) Log::printf(Log::Warning, "MeshStreamGML::load_surface_geometry(): unknown %s node %s\n", name.get(), element_name.get());
				else if(name == "gml:CompositeSolid") load_surface_geometry(element, surface);
				else load_surface_element(element, surface);
			}
		}
	}

	void MeshStreamGML::Reader::load_surface_element(Xml &xml, Surface &surface) {
		String href = xml.getAttribute("xlink:href", String());
		// A member may give its polygon by link instead of holding it. Such an element usually has
		// no children, so the code below then finds nothing to do; if it has both, both are
		// loaded.
		if(!href.empty()) {
			Xml reference;
			if(get_reference(href, reference)) load_surface_polygon(reference, surface);
		}
		String name = xml.getName();
		Array<Xml> children = xml.getChildren();
		if(name == "gml:exterior" || name == "gml:geometryMember" || name == "gml:surfaceMember") {
			for(Xml &child : children) {
				String child_name = child.getName();
				if(child_name == "gml:Polygon") {
					load_surface_polygon(child, surface);
				} else if(child_name == "gml:CompositeSurface") {
					Array<Xml> elements = child.getChildren();
					// The members of a composite surface are elements of the kind this method
					// takes, with links or nested composites of their own, so they come back
					// through it.
					for(Xml &element : elements) load_surface_element(element, surface);
				} else {
					Log::printf(Log::Warning, "MeshStreamGML::load_surface_element(): unknown %s node %s\n", name.get(), child_name.get());
				}
			}
		} else if(children.size()) {
			Log::printf(Log::Warning, "MeshStreamGML::load_surface_element(): unknown %s node %s\n", name.get(), name.get());
		}
	}

	// Reached directly or through a link, so it takes a composite surface as well as a polygon.
	// Each ring becomes a record of its own in the surface, with the thematic type found from the
	// polygon's place in the tree.
	void MeshStreamGML::Reader::load_surface_polygon(Xml &xml, Surface &surface) {
		String name = xml.getName();
		Array<Xml> children = xml.getChildren();
		if(name == "gml:CompositeSurface") {
			for(Xml &child : children) {
				String child_name = child.getName();
				if(child_name != "gml:surfaceMember") {
					Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): unknown %s node %s\n", name.get(), child_name.get());
					continue;
				}
				Array<Xml> elements = child.getChildren();
				for(Xml &element : elements) load_surface_polygon(element, surface);
			}
			return;
		}
		if(name != "gml:Polygon") {
			Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): unknown node %s\n", name.get());
			return;
		}

		// the thematic surface: the element just below the nearest "boundedBy"
		String type;
		// Trails the walk by one element. For bldg:boundedBy / bldg:RoofSurface /
		// bldg:lod2MultiSurface / gml:MultiSurface / gml:surfaceMember / gml:Polygon it holds
		// "bldg:RoofSurface" when the walk meets boundedBy. This works for a linked polygon too,
		// as the walk starts where the polygon stands and not at the link. Without a boundedBy
		// above, the type stays empty.
		Xml below = xml;
		for(Xml parent = xml.getParent(); parent; parent = parent.getParent()) {
			if(parent.getName().contains("boundedBy")) {
				type = below.getName();
				break;
			}
			below = parent;
		}

		for(Xml &boundary : children) {
			String boundary_name = boundary.getName();
			if(boundary_name != "gml:exterior" && boundary_name != "gml:interior") {
				Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): unknown %s node %s\n", name.get(), boundary_name.get());
				continue;
			}
			// an interior ring is a polygon of its own, not a hole
			Array<Xml> rings_xml = boundary.getChildren();
			for(Xml &ring : rings_xml) {
				String ring_name = ring.getName();
				if(ring_name != "gml:LinearRing") {
					Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): unknown %s node %s\n", boundary_name.get(), ring_name.get());
					continue;
				}
				String id = ring.getAttribute("gml:id", String());
				// A solid often links to the polygons that the bounding surfaces hold, so the same
				// ring is met twice; the first visit loads it and later ones stop here. The set
				// covers the whole document, across objects and levels of detail. Rings without an
				// identifier can't be recognised and are loaded each time.
				if(!id.empty() && rings.find(id)) continue;

				AutoPtr<Polygon> polygon(new Polygon());
				polygon->id = id;
				polygon->type = type;
				// One infinite or NaN coordinate drops the whole ring, and the test comes before
				// the bounds are widened, since such a value would spoil the centre of the model.
				bool finite = true;
				auto append = [&](const double *values) {
					Vector3<double> position(values[0], values[1], values[2]);
					if(!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) finite = false;
					polygon->positions.append(position);
				};
				Array<Xml> elements = ring.getChildren();
				for(Xml &element : elements) {
					String element_name = element.getName();
					if(element_name == "gml:pos") {
						double values[3];
						if(element.getData(values, 3) >= 3) append(values);
					} else if(element_name == "gml:posList") {
						uint32_t num = element.getData(positions.get(), MaxPositions);
						if(num == 0) {
							Log::print(Log::Error, "MeshStreamGML::load_surface_polygon(): can't get gml:posList\n");
							continue;
						}
						polygon->dimension = element.getAttribute("srsDimension", 3u);
						if(polygon->dimension != 3) {
							Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): unknown dimension %u\n", polygon->dimension);
							continue;
						}
						// Takes whole triples only: 10 numbers give the positions at 0, 3 and 6,
						// and the tenth is left out.
						for(uint32_t i = 0; i + 3 <= num; i += 3) append(positions.get() + i);
					} else {
						Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): unknown %s node %s\n", ring_name.get(), element_name.get());
					}
				}
				if(!finite) {
					Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): invalid position in %s polygon\n", id.get());
					continue;
				}
				for(const Vector3<double> &position : polygon->positions) expand(bounds, position);
				if(polygon->positions.size() < 3) {
					Log::printf(Log::Warning, "MeshStreamGML::load_surface_polygon(): invalid number of positions %u in %s polygon\n", polygon->positions.size(), id.get());
					continue;
				}
				surface.polygons.append(polygon);
				// Entered only once the ring is accepted, so a rejected ring doesn't block a later
				// one with the same identifier.
				if(!id.empty()) rings.append(id);
			}
		}
	}

	// Adds to the appearance it is given, so several app:Appearance elements pile up in one list,
	// whatever their theme. The order of the textures matters: create_surface prefers the earlier
	// one and refers to it by its index.
	void MeshStreamGML::Reader::load_appearance(Xml &xml, Appearance &appearance) {
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(name != "app:Appearance") {
				Log::printf(Log::Warning, "MeshStreamGML::load_appearance(): unknown %s node %s\n", xml.getName().get(), name.get());
				continue;
			}
			Array<Xml> members = child.getChildren();
			for(Xml &member : members) {
				String member_name = member.getName();
				if(member_name == "app:theme") continue;
				if(member_name != "app:surfaceDataMember") {
					Log::printf(Log::Warning, "MeshStreamGML::load_appearance(): unknown %s node %s\n", name.get(), member_name.get());
					continue;
				}
				Array<Xml> data = member.getChildren();
				for(Xml &element : data) {
					String element_name = element.getName();
					if(element_name == "app:ParameterizedTexture") {
						AutoPtr<Texture> texture(new Texture());
						load_texture(element, *texture);
						appearance.textures.append(texture);
					} else if(element_name == "app:X3DMaterial") {
						AutoPtr<Material> material(new Material());
						load_material(element, *material);
						appearance.materials.append(material);
					} else {
						Log::printf(Log::Warning, "MeshStreamGML::load_appearance(): unknown %s node %s\n", member_name.get(), element_name.get());
					}
				}
			}
		}
	}

	void MeshStreamGML::Reader::load_texture(Xml &xml, Texture &texture) {
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(name == "app:mimeType" || name == "app:textureType") continue;
			if(name == "app:imageURI") {
				texture.uri = child.getData();
			} else if(name == "app:wrapMode") {
				texture.wrap = child.getData();
			} else if(name == "app:isFront") {
				texture.front = child.getDataBool();
			} else if(name == "app:borderColor") {
				read_color(child, texture.border, 4);
			} else if(name == "app:target") {
				// A target without coordinates is dropped, and the loop goes on with the next
				// child.
				Xml coordinates = child.getChild("app:TexCoordList/app:textureCoordinates");
				if(!coordinates) {
					Log::print(Log::Error, "MeshStreamGML::load_texture(): can't get app:TexCoordList/app:textureCoordinates\n");
					continue;
				}
				// the ring the coordinates name wins over the target's polygon
				String key = child.getAttribute("uri", String());
				for(uint32_t i = 0; i < coordinates.getNumAttributes(); i++) {
					String attribute = coordinates.getAttributeName(i);
					if(attribute == "ring") key = coordinates.getAttribute(i);
					else Log::printf(Log::Warning, "MeshStreamGML::load_texture(): unknown %s type \"%s\"\n", coordinates.getName().get(), attribute.get());
				}
				// The key is stored without its '#', so it has to have one and something after it.
				if(!is_url(key)) {
					Log::print(Log::Error, "MeshStreamGML::load_texture(): can't get uri attribute\n");
					continue;
				}
				uint32_t num = coordinates.getData(texcoords.get(), MaxTexCoords);
				if(num == 0) Log::print(Log::Warning, "MeshStreamGML::load_texture(): can't get app:textureCoordinates\n");
				Array<Vector2<float>> values;
				values.reserve(num / 2);
				// An odd number at the end is left out: 7 numbers give 3 pairs.
				for(uint32_t i = 0; i + 2 <= num; i += 2) values.append(Vector2<float>(texcoords[i], texcoords[i + 1]));
				// Looked up by create_surface with the gml:id of a ring. An empty list is stored
				// as well; its count then differs from that of the ring, which gets zero
				// coordinates there.
				texture.targets.append(String(key.get() + 1), values);
			} else {
				Log::printf(Log::Warning, "MeshStreamGML::load_texture(): unknown %s node %s\n", xml.getName().get(), name.get());
			}
		}
	}

	// Colours are read with three components and keep the alpha of the record. Targets are stored
	// as written, with the '#' that load_texture removes from its own.
	void MeshStreamGML::Reader::load_material(Xml &xml, Material &material) {
		Array<Xml> children = xml.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(name == "app:ambientIntensity") material.ambient = child.getDataf32();
			else if(name == "app:shininess") material.shininess = child.getDataf32();
			else if(name == "app:transparency") material.transparency = child.getDataf32();
			else if(name == "app:isFront") material.front = child.getDataBool();
			else if(name == "app:isSmooth") material.smooth = child.getDataBool();
			else if(name == "app:diffuseColor") read_color(child, material.diffuse, 3);
			else if(name == "app:emissiveColor") read_color(child, material.emissive, 3);
			else if(name == "app:specularColor") read_color(child, material.specular, 3);
			else if(name == "app:target") material.targets.append(child.getData());
			else Log::printf(Log::Warning, "MeshStreamGML::load_material(): unknown %s node %s\n", xml.getName().get(), name.get());
		}
	}

	// Looks for a point only; the postal address is passed over. The position is written after all
	// three numbers were read, so a bad point leaves it as it was. The caller goes on with the
	// object whatever the result.
	bool MeshStreamGML::Reader::load_address(Xml &xml, Address &address) {
		Xml node = xml.getChild("core:Address");
		if(!node) {
			Log::print(Log::Error, "MeshStreamGML::load_address(): can't get core:Address\n");
			return false;
		}
		Array<Xml> children = node.getChildren();
		for(Xml &child : children) {
			String name = child.getName();
			if(name == "core:xalAddress") continue;
			if(name != "core:multiPoint") {
				Log::printf(Log::Warning, "MeshStreamGML::load_address(): unknown %s node %s\n", node.getName().get(), name.get());
				continue;
			}
			Xml point = child.getChild("gml:MultiPoint/gml:pointMember/gml:Point");
			if(!point) {
				Log::print(Log::Error, "MeshStreamGML::load_address(): can't get gml:MultiPoint/gml:pointMember/gml:Point\n");
				return false;
			}
			Xml pos = point.getChild("gml:pos");
			double values[3];
			if(!pos || pos.getData(values, 3) < 3) {
				Log::print(Log::Error, "MeshStreamGML::load_address(): can't get gml:pos\n");
				return false;
			}
			address.position = Vector3<double>(values[0], values[1], values[2]);
		}
		return true;
	}

	/*****************************************************************************\
	 *
	 * Mesh
	 *
	\*****************************************************************************/

	void MeshStreamGML::Reader::create_object(Mesh &mesh, MeshNode &parent, Object &object) {
		// Spans the polygons of every level of detail, so all levels share one origin and lie over
		// each other under the one node.
		BoundBoxd box;
		uint32_t first = Maxu32;
		for(uint32_t lod = 0; lod < NumLods; lod++) {
			for(const AutoPtr<Polygon> &polygon : object.surfaces[lod].polygons) {
				for(const Vector3<double> &position : polygon->positions) expand(box, position);
			}
			if(first == Maxu32 && object.surfaces[lod].polygons.size()) first = lod;
		}
		// An object without polygons gets no node at all.
		if(first == Maxu32) return;
		Vector3<double> origin = center(box);
		MeshNode node(mesh, &parent, object.name.get());
		node.setGlobalTransform(Matrix4x3d::translate(origin));
		// an object without textures of its own takes the model's
		Appearance &surfaces_appearance = (object.appearance.textures.size() || !appearance) ? object.appearance : *appearance;
		// Levels below the first have no polygons. Every later level that has some adds its
		// geometries to the same node.
		for(uint32_t lod = first; lod < NumLods; lod++) {
			if(object.surfaces[lod].polygons.size()) create_surface(mesh, node, object.surfaces[lod], surfaces_appearance, origin);
		}
	}

	// Works in four steps over the polygons: triangulate each ring, find its texture, group the
	// rings by type and texture, and build a geometry from each group. The results of the first
	// two steps are kept in the polygon records, so the order matters and the surface is changed
	// by the call.
	void MeshStreamGML::Reader::create_surface(Mesh &mesh, MeshNode &node, Surface &surface, Appearance &appearance, const Vector3<double> &origin) {
		// positions relative to the object's centre keep their precision in floats
		Array<Vector3f> points;
		// Room for 3 * (256 - 2) = 762 indices; a longer ring, say 300 positions with 894 indices,
		// uses the heap array, which is kept from ring to ring.
		uint32_t stack_indices[3 * (StackPositions - 2)];
		Array<uint32_t> heap_indices;
		for(AutoPtr<Polygon> &polygon : surface.polygons) {
			uint32_t size = polygon->positions.size();
			points.resize(size);
			for(uint32_t i = 0; i < size; i++) points[i] = relative(polygon->positions[i], origin);
			// 3 (n - 2) indices for a ring of n positions
			uint32_t *indices = stack_indices;
			if(size > StackPositions) {
				heap_indices.resize(3 * (size - 2));
				indices = heap_indices.get();
			}
			uint32_t num = 0;
			// The size stays strictly below the capacity: 2047 positions take the small version
			// and 2048 the large one. A ring of 8192 or more is not tried, leaves num at 0 and is
			// dropped below.
			if(size < 2048) num = triangulate<2048>(points.get(), size, indices);
			else if(size < 8192) num = triangulate<8192>(points.get(), size, indices);
			if(num == 0) {
				Log::printf(Log::Warning, "MeshStreamGML::create_surface(): can't triangulate %u polygon\n", size);
				// Without positions and indices the record adds nothing to the totals of its
				// group, so it can stay in the list.
				polygon->positions.clear();
				continue;
			}
			polygon->indices.copy(indices, num);
		}

		// the first front texture that targets a ring wins
		for(AutoPtr<Polygon> &polygon : surface.polygons) {
			if(polygon->indices.empty()) continue;
			for(uint32_t i = 0; i < appearance.textures.size(); i++) {
				const Texture &texture = *appearance.textures[i];
				if(!texture.front) continue;
				// The stored keys are never empty, so a ring without an identifier finds no
				// texture.
				auto it = texture.targets.find(polygon->id);
				if(!it) continue;
				// An index of 0 or more means an earlier texture has already claimed the ring.
				if(polygon->texture >= 0) {
					Log::printf(Log::Warning, "MeshStreamGML::create_surface(): multiple texture coordinates for %s polygon\n", polygon->id.get());
					continue;
				}
				polygon->texcoords = it->data;
				// Coordinates go with positions one to one. A square whose first position is
				// repeated at the end has 5 positions and needs 5 pairs, that is 10 numbers.
				if(polygon->texcoords.size() != polygon->positions.size()) {
					Log::printf(Log::Warning, "MeshStreamGML::create_surface(): invalid number of texture coordinates %u %u in %s polygon\n", polygon->texcoords.size(), polygon->positions.size(), polygon->id.get());
					// Cleared first so that the resize fills every entry with zero instead of
					// keeping the old ones. The ring still counts as textured, and the arrays stay
					// parallel.
					polygon->texcoords.clear();
					polygon->texcoords.resize(polygon->positions.size(), Vector2<float>(0.0f));
				}
				polygon->texture = (int32_t)i;
			}
		}

		// one geometry per surface type and texture, in key order
		Map<String, Array<Polygon*>> groups;
		for(AutoPtr<Polygon> &polygon : surface.polygons) {
			// A roof ring with texture 2 gets the key "bldg:RoofSurface_2" and one without a
			// texture "bldg:RoofSurface", so a geometry never needs two images.
			String key = polygon->type;
			if(polygon->texture >= 0) key += String::format("_%u", (uint32_t)polygon->texture);
			auto it = groups.find(key);
			if(!it) it = groups.append(key, Array<Polygon*>());
			// The groups borrow the records; surface.polygons owns them and must not change while
			// the groups are in use.
			it->data.append(polygon.get());
		}
		for(auto it = groups.begin(); it; ++it) {
			const Array<Polygon*> &polygons = it->data;
			uint32_t num_vertices = 0, num_indices = 0;
			bool textured = false;
			for(const Polygon *polygon : polygons) {
				num_vertices += polygon->positions.size();
				num_indices += polygon->indices.size();
				textured |= !polygon->texcoords.empty();
			}
			// Happens when every ring of the group failed to triangulate.
			if(num_vertices == 0 || num_indices == 0) continue;
			// The key includes the texture index, so the last polygon can speak for the group.
			int32_t texture = polygons.back()->texture;

			Array<Vector3f> vertices(num_vertices, Vector3f(0.0f));
			Array<Vector2<float>> coordinates(num_vertices, Vector2<float>(0.0f));
			Array<uint32_t> triangles(num_indices);
			uint32_t base = 0, offset = 0;
			for(const Polygon *polygon : polygons) {
				for(uint32_t j = 0; j < polygon->positions.size(); j++) vertices[base + j] = relative(polygon->positions[j], origin);
				for(uint32_t j = 0; j < polygon->texcoords.size(); j++) coordinates[base + j] = polygon->texcoords[j];
				// Ring indices start at 0 and are moved to where the vertices of the ring begin.
				// After a first ring of 5 positions base is 5, so index 2 of the second ring
				// becomes 7.
				for(uint32_t k = 0; k < polygon->indices.size(); k++) triangles[offset + k] = base + polygon->indices[k];
				base += polygon->positions.size();
				offset += polygon->indices.size();
			}

			// The scope is dropped from the name but the texture index stays: "bldg:RoofSurface_2"
			// becomes "RoofSurface_2".
			String name = it->key.replace("bldg:", "").replace("brid:", "");
			MeshGeometry geometry(name.get());
			MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32, num_indices);
			indices.setData(triangles.get(), FormatRu32, num_indices);
			MeshAttribute positions_attribute(MeshAttribute::TypePosition, FormatRGBf32, num_vertices);
			positions_attribute.setData(vertices.get(), num_vertices, sizeof(Vector3f));
			// Positions and texture coordinates are filled in the same vertex order and share
			// these indices.
			geometry.addAttribute(positions_attribute, indices);
			if(textured) {
				MeshAttribute texcoords_attribute(MeshAttribute::TypeTexCoord, FormatRGf32, num_vertices);
				texcoords_attribute.setData(coordinates.get(), num_vertices, sizeof(Vector2<float>));
				geometry.addAttribute(texcoords_attribute, indices);
			}
			if(texture >= 0) {
				MeshMaterial material(geometry);
				// The texture index refers to the appearance passed in, the same one the lookup
				// above searched. The path is passed on as the document gives it; no image is
				// opened here.
				material.addParameter(MeshMaterial::TypeDiffuse, appearance.textures[(uint32_t)texture]->uri);
			}
			geometry.optimizeAttributes(Maxu32);
			geometry.optimizeIndices(32, false, Maxu32, Maxu32);
			// Comes after both optimizing steps, so it checks the geometry in the state in which
			// it is added. A failure loses this group only.
			if(!geometry.validate()) {
				Log::print(Log::Error, "MeshStreamGML::create_surface(): can't validate geometry\n");
				continue;
			}
			mesh.addGeometry(geometry, node);
		}
	}

} // namespace MeshTool
