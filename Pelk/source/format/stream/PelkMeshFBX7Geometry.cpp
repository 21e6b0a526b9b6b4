// FBX geometry objects: polygon meshes with their layer elements, line sets
// and blend-shape targets, and the skins and morph targets built on them.
// Every index read from the file is checked against the array it addresses:
// a bad polygon-vertex index drops the geometry, a bad layer drops the layer.
#include <cmath>

#include <core/PelkLog.h>
#include <core/PelkPointer.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshNode.h>
#include <geometry/PelkPolygon.h>

#include "PelkMeshFBX7.h"

namespace Pelk {

	namespace {

		// One row per supported layer type. load_mesh() finds the row by the child's exact node
		// name and takes everything else about the layer from it, so a new layer type needs only a
		// new row as long as it fits the general path.
		struct LayerInfo {
			const char *node;
			const char *data;
			// Child holding the index array for an indexed layer. When that child is missing or
			// empty, the data is read as if it were direct.
			const char *index;
			MeshAttribute::Type type;
			// Format of the stored attribute, which may be wider than the file's data: tangents
			// have 3 components in the file but take 4 here, and load_mesh() writes 0 into the
			// fourth.
			Pelk::Format format;
			// Doubles per element in the file array; the element count is the array size divided
			// by this.
			uint32_t components;
		};

		// In the crease row the index name is "Edges", the same name as the array that says where
		// the edges are. load_mesh() therefore has to tell the two uses apart before it treats
		// that array as indices.
		const LayerInfo layer_infos[] = {
			{ "LayerElementNormal", "Normals", "NormalsIndex", MeshAttribute::TypeNormal, FormatRGBf32, 3 },
			{ "LayerElementTangent", "Tangents", "TangentsIndex", MeshAttribute::TypeTangent, FormatRGBAf32, 3 },
			{ "LayerElementBinormal", "Binormals", "BinormalsIndex", MeshAttribute::TypeBinormal, FormatRGBf32, 3 },
			{ "LayerElementUV", "UV", "UVIndex", MeshAttribute::TypeTexCoord, FormatRGf32, 2 },
			{ "LayerElementColor", "Colors", "ColorIndex", MeshAttribute::TypeColor, FormatRGBAf32, 4 },
			{ "LayerElementEdgeCrease", "EdgeCrease", "Edges", MeshAttribute::TypeCrease, FormatRf32, 1 },
		};

		// what one element of a layer belongs to
		enum Mapping {
			// Also the result for a missing or misspelled mapping; both users of get_mapping() log
			// it and skip the layer.
			MappingUnknown,
			// Numbered by the vertex that a corner refers to, so all corners sharing a vertex
			// share the element.
			MappingVertex,
			// Numbered by the entry in PolygonVertexIndex, so a cube of 6 quads has 24 elements
			// even though it has 8 vertices.
			MappingCorner,
			MappingPolygon,
			// Accepted only for creases, and creases accept nothing else.
			MappingEdge,
			MappingAllSame,
		};

		// writers spell the per-vertex mapping three ways
		Mapping get_mapping(const String &mapping) {
			if(mapping == "ByVertice" || mapping == "ByVertex" || mapping == "ByControlPoint") return MappingVertex;
			if(mapping == "ByPolygonVertex") return MappingCorner;
			if(mapping == "ByPolygon") return MappingPolygon;
			if(mapping == "ByEdge") return MappingEdge;
			if(mapping == "AllSame") return MappingAllSame;
			return MappingUnknown;
		}

		// The size is a count, not a highest index. The limit leaves 0xffff unused in 16-bit
		// lists: 65534 elements give indices up to 65533 in 16 bits, while 65535 elements already
		// switch to 32 bits.
		inline Pelk::Format index_format(size_t size) {
			return (size < 65535) ? FormatRu16 : FormatRu32;
		}

		bool begins(const String &str, const char *prefix) {
			return (strncmp(str.get(), prefix, strlen(prefix)) == 0);
		}

		// the array of property 0; false when it is no array or does not decode
		template <class Type> bool get_array(const Fbx *fbx, Array<Type> &values) {
			// A null node is accepted here, so callers can pass the result of getChild() directly.
			if(fbx == nullptr || fbx->getNumProperties() == 0 || !fbx->isPropertyArray(0)) return false;
			uint32_t size = fbx->getPropertyArraySize(0);
			// The decoded count must match the declared size, so an array that decodes only in
			// part counts as a failure rather than as a shorter array.
			return (fbx->getPropertyArray(0, values) == size);
		}

		// f64 triples as a position-like attribute without indices
		MeshAttribute *create_vectors(MeshAttribute::Type type, const Array<float64_t> &values) {
			// Integer division drops a trailing incomplete triple: 7 values give 2 vectors and the
			// last value is ignored.
			uint32_t size = values.size() / 3;
			MeshAttribute *attribute = new MeshAttribute(type, FormatRGBf32, size);
			for(uint32_t i = 0; i < size; i++) {
				const float64_t *v = values.get() + i * 3;
				attribute->set(i, Vector3f((float32_t)v[0], (float32_t)v[1], (float32_t)v[2]));
			}
			return attribute;
		}

		const String &get_text(const Fbx *fbx, const char *name) {
			return fbx->getPropertyString(name, 0);
		}

		// geometry being built: discarded unless released
		struct GeometryHolder {
			// Takes ownership of the geometry. Loaders work through the raw pointer and can return
			// nullptr at any point; the destructor then deletes what was built so far, and
			// release() is called only after validation has passed.
			explicit GeometryHolder(MeshGeometry *g) : geometry(g) {}
			~GeometryHolder() { delete geometry; }
			MeshGeometry *release() {
				MeshGeometry *ret = geometry;
				geometry = nullptr;
				return ret;
			}
			MeshGeometry *geometry;
		};

	} // namespace

	/*
	 */
	MeshStreamFBX7::Geometry *MeshStreamFBX7::load_geometry(const Fbx *fbx) {
		// Property 1 carries both the object's name and its class, property 2 the kind of
		// geometry. Objects of another class or kind give nullptr without a log message, so a null
		// result does not by itself mean a broken file.
		if(fbx->getNumProperties() < 3 || get_class(fbx->getPropertyString(1)) != "Geometry") return nullptr;
		const String &type = fbx->getPropertyString(2);
		if(type == "Mesh") return load_mesh(fbx);
		if(type == "Line") return load_line(fbx);
		if(type == "Shape") return load_shape(fbx);
		return nullptr;
	}

	/*
	 */
	MeshStreamFBX7::Geometry *MeshStreamFBX7::load_mesh(const Fbx *fbx) {
		if(fbx->getNumProperties() < 3 || get_class(fbx->getPropertyString(1)) != "Geometry" || fbx->getPropertyString(2) != "Mesh") return nullptr;
		GeometryHolder holder(new MeshGeometry(get_name(fbx->getPropertyString(1)).get()));
		MeshGeometry *geometry = holder.geometry;
		// Material numbers are kept apart from the geometry's own index lists. They travel in the
		// returned Geometry, so the merging of equal lists at the end does not touch them.
		AutoPtr<MeshIndices> material_indices;

		// These pointers only borrow. Each object is added to the geometry soon after it is
		// created, so an early return needs no cleanup beyond the holder's.
		MeshAttribute *position = nullptr;
		MeshIndices *position_indices = nullptr;
		MeshIndices *direct_indices = nullptr;
		MeshIndices *edge_indices = nullptr;
		bool has_polygons = false;
		// polygon-vertex entries, complemented back to vertices
		Array<int32_t> corners;
		// polygon of every output primitive
		Array<uint32_t> primitive_polygons;
		// Polygon p starts at corners[polygon_offsets[p]]; a triangle followed by a quad gives
		// offsets 0 and 3.
		Array<uint32_t> polygon_offsets;

		Array<float64_t> values;
		Array<int32_t> indices;

		// Children are handled in file order in a single pass, and each stage relies on the
		// previous one: Vertices, then PolygonVertexIndex, then the layers. A file that breaks
		// this order is rejected instead of being scanned again.
		for(const Fbx *child : fbx->getChildren()) {
			if(child->getNumProperties() == 0) continue;
			const String &name = child->getName();

			if(name == "Vertices") {
				if(position) {
					Log::print(Log::Error, "MeshStreamFBX7::load_mesh(): multiple Vertices declarations\n");
					return nullptr;
				}
				if(!get_array(child, values)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_mesh(): can't get Vertices property\n");
					return nullptr;
				}
				position = create_vectors(MeshAttribute::TypePosition, values);
				geometry->addAttribute(position, nullptr, true);
				continue;
			}

			if(name == "PolygonVertexIndex") {
				if(position == nullptr) {
					Log::print(Log::Error, "MeshStreamFBX7::load_mesh(): Vertices are not declared\n");
					return nullptr;
				}
				if(has_polygons) {
					Log::print(Log::Error, "MeshStreamFBX7::load_mesh(): multiple PolygonVertexIndex declarations\n");
					return nullptr;
				}
				if(!get_array(child, corners)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_mesh(): can't get PolygonVertexIndex property\n");
					return nullptr;
				}
				has_polygons = true;
				uint32_t num_vertices = position->getSize();
				Array<uint32_t> polygon_sizes;
				uint32_t min_size = Maxu32, max_size = 0, offset = 0;
				for(uint32_t i = 0; i < corners.size(); i++) {
					int32_t v = corners[i];
					// The last corner of a polygon is stored as its bitwise complement. The
					// entries 0, 1, 2, -4 form one quad over vertices 0, 1, 2, 3, since ~(-4) is
					// 3. Complementing any negative value gives a non-negative one, so the
					// unsigned comparison below is enough as a range check.
					bool last = (v < 0);
					if(last) v = ~v;
					if((uint32_t)v >= num_vertices) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid PolygonVertexIndex value %d for %u vertices\n", v, num_vertices);
						return nullptr;
					}
					corners[i] = v;
					// A final polygon without its complemented end is closed by the end of the
					// array, so every corner belongs to exactly one polygon.
					if(last || i + 1 == corners.size()) {
						uint32_t size = i + 1 - offset;
						polygon_offsets.append(offset);
						polygon_sizes.append(size);
						min_size = min(min_size, size);
						max_size = max(max_size, size);
						offset = i + 1;
					}
				}
				Pelk::Format format = index_format(num_vertices);
				// All-triangle and all-quad meshes keep the file's corners as they are. Output
				// corner i is then file corner i and primitive i is polygon i, and direct_indices
				// stays null; the layer code below uses that null to recognise this case. An empty
				// polygon list takes the other branch.
				if(polygon_sizes.size() && min_size == max_size && (min_size == 3 || min_size == 4)) {
					position_indices = new MeshIndices((min_size == 3) ? MeshIndices::TypeTriangle : MeshIndices::TypeQuadrilateral, format);
					position_indices->setData(corners.get(), FormatRu32, corners.size());
					primitive_polygons.resize(polygon_sizes.size());
					for(uint32_t i = 0; i < primitive_polygons.size(); i++) primitive_polygons[i] = i;
				} else {
					size_t reserve = 0;
					for(uint32_t size : polygon_sizes) {
						// A polygon of n corners splits into n - 2 triangles, so a pentagon
						// reserves 9 indices. The sum is kept in size_t and capped before it is
						// narrowed to 32 bits.
						if(size >= 3) reserve += 3 * (size_t)(size - 2);
					}
					Array<uint32_t> triangles;
					triangles.reserve((uint32_t)min(reserve, (size_t)Maxu32 / 2));
					Vector3f points[PolygonSize];
					uint32_t found[3 * PolygonSize];
					for(uint32_t p = 0; p < polygon_sizes.size(); p++) {
						uint32_t size = polygon_sizes[p];
						uint32_t start = polygon_offsets[p];
						// Triangles go straight through. Polygons with fewer than 3 corners, or
						// too large for the fixed point buffer, produce no triangles, yet they
						// keep their number p so that per-polygon layer data still lines up.
						if(size == 3) {
							triangles.append(start);
							triangles.append(start + 1);
							triangles.append(start + 2);
							primitive_polygons.append(p);
						} else if(size > 3 && size < PolygonSize) {
							for(uint32_t k = 0; k < size; k++) points[k] = position->get<Vector3f>((uint32_t)corners[start + k]);
							uint32_t num = Polygon1024::triangulate(points, size, found);
							// The triangulator returns positions within the polygon, so start is
							// added to get corner numbers. For a polygon starting at corner 3, a
							// found triangle 0, 1, 2 becomes corners 3, 4, 5. Each triangle also
							// records its source polygon.
							for(uint32_t k = 0; k + 2 < num; k += 3) {
								triangles.append(start + found[k]);
								triangles.append(start + found[k + 1]);
								triangles.append(start + found[k + 2]);
								primitive_polygons.append(p);
							}
						}
					}
					// This list holds corner numbers, not vertex numbers, which is how per-corner
					// layers find their data after triangulation. Its format therefore depends on
					// the corner count, while the position list depends on the vertex count.
					direct_indices = new MeshIndices(MeshIndices::TypeTriangle, index_format(corners.size()));
					direct_indices->setData(triangles.get(), FormatRu32, triangles.size());
					geometry->addIndices(direct_indices, true);
					// Rewrites the corner numbers in place as vertex numbers. It has to come after
					// direct_indices has been filled, and it leaves both lists the same length,
					// with entry i of each describing the same output corner.
					for(uint32_t &i : triangles) i = (uint32_t)corners[i];
					position_indices = new MeshIndices(MeshIndices::TypeTriangle, format);
					position_indices->setData(triangles.get(), FormatRu32, triangles.size());
				}
				geometry->addIndices(position_indices, true);
				position->setIndices(position_indices);
				continue;
			}

			// Materials are matched by prefix and handled separately, because they produce one
			// number per primitive instead of an attribute.
			bool material = begins(name, "LayerElementMaterial");
			const LayerInfo *info = nullptr;
			if(!material) {
				for(const LayerInfo &layer : layer_infos) {
					if(name == layer.node) info = &layer;
				}
				if(info == nullptr) continue;
			}
			if(!has_polygons) {
				Log::print(Log::Error, "MeshStreamFBX7::load_mesh(): PolygonVertexIndex is not declared\n");
				return nullptr;
			}
			const String &mapping = get_text(child, "MappingInformationType");
			Mapping mode = get_mapping(mapping);
			uint32_t num_indices = position_indices->getSize();
			uint32_t num_positions = position->getSize();
			uint32_t num_polygons = polygon_offsets.size();

			if(material) {
				// the numbers are material slots whatever the reference says
				if(mode == MappingUnknown || mode == MappingEdge) {
					Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): unknown %s mapping mode %s\n", name.get(), mapping.get());
					continue;
				}
				const Fbx *numbers = child->getChild("Materials");
				if(numbers == nullptr) continue;
				if(!get_array(numbers, indices)) {
					Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): can't get %s property\n", "Materials");
					continue;
				}
				// no numbers assign nothing, and one material 0 is the default
				if(indices.size() == 0 || (mode == MappingAllSame && indices[0] == 0)) continue;
				// position in the numbers of the polygon's value: its first corner for per-corner and per-vertex numbers
				auto number_of = [&](uint32_t p) -> uint32_t {
					if(mode == MappingVertex) return (uint32_t)corners[polygon_offsets[p]];
					if(mode == MappingCorner) return polygon_offsets[p];
					return (mode == MappingPolygon) ? p : 0;
				};
				// The list is sized by output primitives, not polygons: both triangles cut from
				// one quad look up the same polygon and so get the same material.
				uint32_t num_primitives = primitive_polygons.size();
				uint32_t max_value = 0;
				bool valid = true;
				for(uint32_t p : primitive_polygons) {
					// This pass proves that every lookup is inside the array before anything is
					// built, so the second pass below can read without checking. It also finds the
					// highest material number in use.
					uint32_t k = number_of(p);
					if(k >= indices.size()) {
						valid = false;
						break;
					}
					if(indices[k] >= 0) max_value = max(max_value, (uint32_t)indices[k]);
				}
				if(!valid) {
					Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid Materials size %u for %u polygons\n", indices.size(), num_polygons);
					continue;
				}
				// negative numbers become the no-material value
				material_indices.clear();
				// The highest value of the chosen format is reserved for "no material". A maximum
				// of 65534 still fits 16 bits beside 0xffff, while 65535 would collide with it and
				// moves the list to 32 bits.
				Pelk::Format format = (max_value < 65535) ? FormatRu16 : FormatRu32;
				uint32_t none = (format == FormatRu16) ? 0xffffu : Maxu32;
				MeshIndices *list = new MeshIndices(MeshIndices::TypeMaterial, format, num_primitives);
				for(uint32_t i = 0; i < num_primitives; i++) {
					int32_t value = indices[number_of(primitive_polygons[i])];
					list->set(i, (value < 0) ? none : (uint32_t)value);
				}
				*material_indices.create() = list;
				continue;
			}

			const String &reference = get_text(child, "ReferenceInformationType");
			const Fbx *data = child->getChild(info->data);
			// a layer without data declares nothing
			if(data == nullptr) continue;
			if(!get_array(data, values)) {
				Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): can't get %s property\n", info->data);
				continue;
			}
			// "Index" is the older name of "IndexToDirect"
			bool indexed = (reference == "IndexToDirect" || reference == "Index");
			if(!indexed && reference != "Direct") {
				Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): unknown %s reference mode %s\n", name.get(), reference.get());
				continue;
			}
			// creases sit on edges; every other attribute needs a value at each corner, which per-edge data does not give
			bool crease = (info->type == MeshAttribute::TypeCrease);
			// The comparison rejects both wrong pairings at once: a crease that is not mapped by
			// edge, and any other attribute that is.
			if(mode == MappingUnknown || crease != (mode == MappingEdge)) {
				Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): unknown %s mapping mode %s\n", name.get(), mapping.get());
				continue;
			}
			// Counts whole elements only: 10 values with 3 components make 3 elements.
			uint32_t num_data = values.size() / info->components;
			if(num_data == 0) continue;

			// edge positions are the geometry's array, or the layer's in older files
			const Fbx *edges = nullptr;
			if(mode == MappingEdge) {
				// The geometry's own array is tried first, and the layer's only when that is
				// absent. Both may be missing; get_array() then fails on the null node and the
				// layer is skipped.
				edges = fbx->getChild("Edges");
				if(edges == nullptr) edges = child->getChild("Edges");
			}
			// an indexed layer without its index array holds its data in mapping order
			const Fbx *index = (indexed) ? child->getChild(info->index) : nullptr;
			// When the layer's "Edges" child has just been taken as the edge positions, it must
			// not be read a second time as indices into the crease data.
			if(index == edges) index = nullptr;
			if(index) {
				if(!get_array(index, indices)) {
					Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): can't get %s property\n", info->index);
					continue;
				}
				// An empty index array is treated like a missing one; indexed is updated below to
				// match, so later code tests only that flag.
				if(indices.size() == 0) index = nullptr;
			}
			indexed = (index != nullptr);

			uint32_t num_values = 0;
			MeshIndices *list = nullptr;
			AutoPtr<MeshIndices> own_list;

			if(mode == MappingEdge) {
				// The edge list is built once, by the first edge-mapped layer that needs it, and
				// shared by later ones.
				if(edge_indices == nullptr) {
					Array<int32_t> positions, polygon;
					if(!get_array(edges, positions)) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): can't get %s for %s mapping mode\n", "Edges", mapping.get());
						continue;
					}
					// The array is decoded again because corners has already lost its complemented
					// ends, and those are needed here to see where a polygon stops.
					if(!get_array(fbx->getChild("PolygonVertexIndex"), polygon)) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): can't get PolygonVertexIndex for %s mapping mode\n", mapping.get());
						continue;
					}
					uint32_t size = polygon.size();
					bool valid = true;
					Array<uint32_t> pairs;
					pairs.reserve(positions.size() * 2);
					// Each entry names the corner where an edge starts; the edge runs to the next
					// corner of the same polygon. With polygon 4, 5, -7, entry 0 gives the edge
					// 4-5, entry 1 gives 5-6, and entry 2 wraps round to give 6-4.
					for(int32_t j : positions) {
						if(j < 0 || (uint32_t)j >= size) {
							valid = false;
							break;
						}
						int32_t e = polygon[j];
						uint32_t f = 0;
						if(e >= 0) {
							// A corner that does not end its polygon needs a successor, so an edge
							// starting at the final entry of an unterminated array is invalid.
							if((uint32_t)j + 1 >= size) {
								valid = false;
								break;
							}
							int32_t next = polygon[j + 1];
							f = (uint32_t)((next < 0) ? ~next : next);
						} else {
							e = ~e;
							uint32_t k = (uint32_t)j;
							while(k > 0 && polygon[k - 1] >= 0) k--;
							// The walk back stops just after the previous polygon's negative end,
							// which is this polygon's first corner. In a one-corner polygon it
							// does not move, and the still negative entry becomes a huge unsigned
							// number that the range check below rejects.
							f = (uint32_t)polygon[k];
						}
						if((uint32_t)e >= num_positions || f >= num_positions) {
							valid = false;
							break;
						}
						pairs.append((uint32_t)e);
						pairs.append(f);
					}
					if(!valid) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid %s value\n", "Edges");
						continue;
					}
					edge_indices = new MeshIndices(MeshIndices::TypeEdge, position_indices->getFormat());
					edge_indices->setData(pairs.get(), FormatRu32, pairs.size());
					geometry->addIndices(edge_indices, true);
				}
				uint32_t num_edges = edge_indices->getSize() / 2;
				if(indexed) {
					// one element per edge, looked up once
					if(indices.size() < num_edges) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid %s size %u for %u elements\n", info->index, indices.size(), num_edges);
						continue;
					}
					// Indexed crease data is expanded into edge order, so that element e belongs
					// to edge e. With indices 2, 0 the new array holds elements 2 and 0. A
					// negative or too large index falls back to element 0.
					Array<float64_t> elements((uint32_t)((size_t)num_edges * info->components));
					for(uint32_t e = 0; e < num_edges; e++) {
						int32_t value = indices[e];
						uint32_t k = (value < 0 || (uint32_t)value >= num_data) ? 0 : (uint32_t)value;
						for(uint32_t c = 0; c < info->components; c++) elements[e * info->components + c] = values[k * info->components + c];
					}
					values.swap(elements);
					num_data = num_edges;
				}
				list = edge_indices;
				num_values = min(num_edges, num_data);
			} else if(!indexed && mode == MappingVertex) {
				// One element per vertex in vertex order can be read through the positions' own
				// index list, so no new list is made.
				list = position_indices;
				num_values = min(num_indices, num_data);
			} else if(!indexed && mode == MappingCorner) {
				// per-corner data of a triangulated mesh is addressed by corner
				uint32_t needed = (direct_indices) ? corners.size() : num_indices;
				// Corner data must cover every corner it can be asked for; a short array drops the
				// layer, since no corner has a spare value to use instead.
				num_values = min(needed, num_data);
				if(num_values < needed) {
					Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid %s size %u for %u corners\n", info->data, num_values, needed);
					continue;
				}
				// Null for an untriangulated mesh: the data is already in output corner order and
				// needs no index list.
				list = direct_indices;
			} else {
				// one entry per output corner: the element of its polygon, or its indexed element
				uint32_t per_primitive = (position_indices->isQuadrilateral()) ? 4 : 3;
				// Turns output corner i into the number of the thing the layer is mapped to. In a
				// quad mesh, corner 6 lies in primitive 6 / 4 = 1 and so takes the element of that
				// primitive's polygon. AllSame sends every corner to element 0.
				auto key = [&](uint32_t i) -> uint32_t {
					if(mode == MappingVertex) return position_indices->get(i);
					if(mode == MappingCorner) return (direct_indices) ? direct_indices->get(i) : i;
					return (mode == MappingPolygon) ? primitive_polygons[i / per_primitive] : 0;
				};
				// One more than the highest number key() can return. Requiring at least this many
				// indices, or elements for direct data, keeps the lookups in the fill loop in
				// range.
				uint32_t limit = (mode == MappingVertex) ? num_positions : (mode == MappingCorner) ? corners.size() : (mode == MappingPolygon) ? num_polygons : 1;
				if(indexed) {
					if(indices.size() < limit) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid %s size %u for %u elements\n", info->index, indices.size(), limit);
						continue;
					}
					num_values = num_data;
				} else {
					num_values = min(limit, num_data);
					if(num_values < limit) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_mesh(): invalid %s size %u for %u polygons\n", info->data, num_values, limit);
						continue;
					}
				}
				list = new MeshIndices(position_indices->getType(), index_format(num_values), num_indices);
				*own_list.create() = list;
				for(uint32_t i = 0; i < num_indices; i++) {
					uint32_t k = key(i);
					// Direct data reaches this branch only when mapped by polygon or all the same,
					// and there the key already is the element number.
					if(!indexed) {
						list->set(i, k);
						continue;
					}
					int32_t value = indices[k];
					// An index outside the data selects element 0, so one bad entry does not cost
					// the whole layer.
					list->set(i, (value < 0 || (uint32_t)value >= num_values) ? 0 : (uint32_t)value);
				}
			}

			MeshAttribute *attribute = new MeshAttribute(info->type, info->format, num_values);
			uint32_t width = (info->format == FormatRGBAf32) ? 4 : info->components;
			float32_t element[4] = {};
			for(uint32_t i = 0; i < num_values; i++) {
				const float64_t *v = values.get() + (size_t)i * info->components;
				for(uint32_t k = 0; k < width; k++) element[k] = (k < info->components) ? (float32_t)v[k] : 0.0f;
				attribute->setValue(i, element, sizeof(float32_t) * width);
			}
			// grown per-vertex data reads as zero
			if(!indexed && mode == MappingVertex && num_values < num_positions) attribute->setSize(num_positions, false, true);
			attribute->setName(get_text(child, "Name").get());
			// Property 0 of a layer node is its number, which keeps several layers of one type
			// apart, such as two UV sets. Negative numbers become 0.
			attribute->setIndex((uint32_t)max(child->getPropertyNumberi32(0), 0));
			// Only a list made for this layer is added here. The shared position, corner and edge
			// lists are already in the geometry and must not be added twice.
			if(own_list.get()) geometry->addIndices(own_list.release(), true);
			geometry->addAttribute(attribute, list, true);
		}

		if(position == nullptr || position_indices == nullptr) {
			Log::print(Log::Error, "MeshGeometry::load_mesh(): can't validate geometry\n");
			return nullptr;
		}

		// index lists no attribute uses, then equal lists merged
		for(MeshIndices *list : { direct_indices, edge_indices }) {
			if(list == nullptr) continue;
			bool used = false;
			// Usage is decided by pointer, so this has to run before merging redirects attributes
			// to other lists. direct_indices, for example, goes unused when no direct per-corner
			// layer was loaded.
			for(const MeshAttribute *attribute : geometry->getAttributes()) used |= (attribute->getIndices() == list);
			if(!used) {
				geometry->removeIndices(list);
				delete list;
			}
		}
		for(uint32_t i = 0; i < geometry->getIndices().size(); i++) {
			// j moves on only when nothing was removed, because removal brings the next list into
			// the same slot.
			for(uint32_t j = i + 1; j < geometry->getIndices().size();) {
				MeshIndices *earlier = geometry->getIndices(i);
				MeshIndices *later = geometry->getIndices(j);
				if(earlier->getType() != later->getType() || earlier->compare(later) != 0) {
					j++;
					continue;
				}
				// Attributes are redirected before the duplicate is deleted, so none is left
				// pointing at it. The duplicate may be position_indices itself, which was added
				// after direct_indices, so the local list pointers must not be used after this
				// loop.
				for(MeshAttribute *attribute : geometry->getAttributes()) {
					if(attribute->getIndices() == later) attribute->setIndices(earlier);
				}
				geometry->removeIndices(later);
				delete later;
			}
		}

		if(!geometry->validate()) {
			Log::print(Log::Error, "MeshGeometry::load_mesh(): can't validate geometry\n");
			return nullptr;
		}
		Geometry *ret = new Geometry();
		ret->geometry = holder.release();
		ret->materials = material_indices.release();
		return ret;
	}

	/*
	 */
	MeshStreamFBX7::Geometry *MeshStreamFBX7::load_line(const Fbx *fbx) {
		if(fbx->getNumProperties() < 3 || get_class(fbx->getPropertyString(1)) != "Geometry" || fbx->getPropertyString(2) != "Line") return nullptr;
		GeometryHolder holder(new MeshGeometry(get_name(fbx->getPropertyString(1)).get()));
		MeshGeometry *geometry = holder.geometry;
		MeshAttribute *position = nullptr;
		bool has_indices = false;
		Array<float64_t> values;
		Array<int32_t> indices;
		for(const Fbx *child : fbx->getChildren()) {
			if(child->getNumProperties() == 0) continue;
			const String &name = child->getName();
			if(name == "Points") {
				if(position) {
					Log::print(Log::Error, "MeshStreamFBX7::load_line(): multiple Points declarations\n");
					return nullptr;
				}
				if(!get_array(child, values)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_line(): can't get Points property\n");
					return nullptr;
				}
				position = create_vectors(MeshAttribute::TypePosition, values);
				geometry->addAttribute(position, nullptr, true);
			} else if(name == "PointsIndex") {
				if(position == nullptr) {
					Log::print(Log::Error, "MeshStreamFBX7::load_line(): Points are not declared\n");
					return nullptr;
				}
				if(has_indices) {
					Log::print(Log::Error, "MeshStreamFBX7::load_line(): multiple PointsIndex declarations\n");
					return nullptr;
				}
				if(!get_array(child, indices)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_line(): can't get PointsIndex property\n");
					return nullptr;
				}
				has_indices = true;
				uint32_t num_vertices = position->getSize();
				Array<uint32_t> segments;
				// Each pair of neighbouring entries makes a segment, and a complemented entry ends
				// its polyline. The entries 0, 1, -3, 3, -5 give segments 0-1, 1-2 and 3-4;
				// nothing joins 2 to 3, because a negative start is skipped.
				for(uint32_t i = 0; i + 1 < indices.size(); i++) {
					int32_t a = indices[i];
					if(a < 0) continue;
					int32_t b = indices[i + 1];
					if(b < 0) b = ~b;
					if((uint32_t)a >= num_vertices || (uint32_t)b >= num_vertices) {
						Log::printf(Log::Error, "MeshStreamFBX7::load_line(): invalid PointsIndex value for %u points\n", num_vertices);
						return nullptr;
					}
					segments.append((uint32_t)a);
					segments.append((uint32_t)b);
				}
				MeshIndices *list = new MeshIndices(MeshIndices::TypeLine, index_format(num_vertices));
				list->setData(segments.get(), FormatRu32, segments.size());
				geometry->addIndices(list, true);
				position->setIndices(list);
			}
		}
		if(position == nullptr || !geometry->validate()) {
			Log::print(Log::Error, "MeshGeometry::load_line(): can't validate geometry\n");
			return nullptr;
		}
		Geometry *ret = new Geometry();
		ret->geometry = holder.release();
		return ret;
	}

	/*
	 */
	MeshStreamFBX7::Geometry *MeshStreamFBX7::load_shape(const Fbx *fbx) {
		if(fbx->getNumProperties() < 3 || get_class(fbx->getPropertyString(1)) != "Geometry" || fbx->getPropertyString(2) != "Shape") return nullptr;
		GeometryHolder holder(new MeshGeometry(get_name(fbx->getPropertyString(1)).get()));
		MeshGeometry *geometry = holder.geometry;
		MeshAttribute *position = nullptr;
		MeshAttribute *normal = nullptr;
		bool has_normals = false;
		MeshIndices *points = nullptr;
		Array<float64_t> values;
		Array<int32_t> indices;
		for(const Fbx *child : fbx->getChildren()) {
			if(child->getNumProperties() == 0) continue;
			const String &name = child->getName();
			if(name == "Vertices") {
				if(position) {
					Log::print(Log::Error, "MeshStreamFBX7::load_shape(): multiple Vertices declarations\n");
					return nullptr;
				}
				if(!get_array(child, values)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_shape(): can't get Vertices property\n");
					return nullptr;
				}
				position = create_vectors(MeshAttribute::TypePosition, values);
				geometry->addAttribute(position, nullptr, true);
			} else if(name == "Normals") {
				if(has_normals) {
					Log::print(Log::Error, "MeshStreamFBX7::load_shape(): multiple Normals declarations\n");
					return nullptr;
				}
				if(!get_array(child, values)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_shape(): can't get Normals property\n");
					return nullptr;
				}
				// Set even when the normals are dropped below, so a second Normals node is still
				// reported as a duplicate.
				has_normals = true;
				normal = create_vectors(MeshAttribute::TypeNormal, values);
				// offsets of no length change no normal
				if(normal->getBoundSphere().radius < 0.001f) {
					delete normal;
					normal = nullptr;
				} else {
					geometry->addAttribute(normal, nullptr, true);
				}
			} else if(name == "Indexes") {
				if(points) {
					Log::print(Log::Error, "MeshStreamFBX7::load_shape(): multiple Indexes declarations\n");
					return nullptr;
				}
				if(!get_array(child, indices)) {
					Log::print(Log::Error, "MeshStreamFBX7::load_shape(): can't get Indexes property\n");
					return nullptr;
				}
				// The points list says which base vertex each entry of Vertices and Normals moves.
				// It is not attached to those attributes; create_shape() fetches it as the
				// target's first index list and walks all of them by entry number.
				points = new MeshIndices(MeshIndices::TypePoint, FormatRu32);
				// The signed file values are stored as unsigned. A negative one turns into a very
				// large number, which create_shape() skips with its vertex range test.
				points->setData(indices.get(), FormatRu32, indices.size());
				geometry->addIndices(points, true);
			}
		}
		if(!geometry->validate()) {
			Log::print(Log::Error, "MeshGeometry::load_shape(): can't validate geometry\n");
			return nullptr;
		}
		Geometry *ret = new Geometry();
		ret->geometry = holder.release();
		return ret;
	}

	/*
	 */
	void MeshStreamFBX7::create_skin(MeshGeometry *geometry, const Deformer *deformer) {
		MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		if(position == nullptr) {
			Log::print(Log::Error, "MeshStreamFBX7::create_skin(): can't find position attribute\n");
			return;
		}
		uint32_t num_vertices = position->getSize();
		// Collects influences per vertex, since the file lists them per cluster while the
		// attributes need them per vertex.
		Array<ClusterPosition> positions(num_vertices);
		for(const Cluster *cluster : deformer->clusters) {
			if(cluster->indices.size() == 0) continue;
			if(cluster->node == nullptr) {
				Log::printf(Log::Error, "MeshStreamFBX7::create_skin(): \"%s\" cluster node is null\n", cluster->name.get());
				continue;
			}
			if(cluster->indices.size() != cluster->weights.size()) {
				Log::printf(Log::Error, "MeshStreamFBX7::create_skin(): invalid \"%s\" cluster weights %d %d\n", cluster->name.get(), (int32_t)cluster->indices.size(), (int32_t)cluster->weights.size());
				continue;
			}
			MeshJoint *joint = new MeshJoint(cluster->name.get());
			joint->setITransform(Matrix4x3f(cluster->transform));
			joint->setNode(cluster->node->node);
			// The index returned here is what the vertices store, so skipped clusters leave no gap
			// in the joint numbering.
			uint32_t index = geometry->addJoint(joint, nullptr, nullptr, true);
			for(uint32_t i = 0; i < cluster->indices.size(); i++) {
				int32_t v = cluster->indices[i];
				if(v < 0 || (uint32_t)v >= num_vertices) continue;
				ClusterPosition &p = positions[(uint32_t)v];
				float32_t weight = (float32_t)cluster->weights[i];
				// A vertex keeps at most NumJoints influences. Once it is full, a new weight
				// replaces the smallest one if it is strictly larger: with 0.5, 0.3, 0.1, 0.1
				// held, a new 0.2 replaces the last 0.1, because ties pick the later slot.
				if(p.count < NumJoints) {
					p.joints[p.count] = index;
					p.weights[p.count++] = weight;
					continue;
				}
				uint32_t smallest = 0;
				for(uint32_t k = 1; k < NumJoints; k++) {
					if(p.weights[k] <= p.weights[smallest]) smallest = k;
				}
				if(weight > p.weights[smallest]) {
					p.joints[smallest] = index;
					p.weights[smallest] = weight;
				}
			}
		}
		MeshAttribute *joints = new MeshAttribute(MeshAttribute::TypeJoints, FormatRGBAu32, num_vertices);
		MeshAttribute *weights = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAf32, num_vertices);
		for(uint32_t v = 0; v < num_vertices; v++) {
			ClusterPosition &p = positions[v];
			float32_t sum = 0.0f;
			for(uint32_t k = 0; k < p.count; k++) sum += p.weights[k];
			// Rescales the kept weights to a sum of one, which also makes up for influences
			// dropped above: 0.6 and 0.2 become 0.75 and 0.25. A vertex without positive total
			// weight gets zeros instead of a division by zero.
			float32_t scale = (sum > 0.0f) ? 1.0f / sum : 0.0f;
			uint32_t j[NumJoints] = {};
			float32_t w[NumJoints] = {};
			for(uint32_t k = 0; k < p.count; k++) {
				j[k] = p.joints[k];
				w[k] = p.weights[k] * scale;
			}
			joints->setValue(v, j, sizeof(j));
			weights->setValue(v, w, sizeof(w));
		}
		// Joints and weights have one element per vertex, like the positions, so they share the
		// positions' index list.
		geometry->addAttribute(joints, position->getIndices(), true);
		geometry->addAttribute(weights, position->getIndices(), true);
	}

	/*
	 */
	void MeshStreamFBX7::create_shape(MeshGeometry *geometry, const Deformer *deformer) {
		MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
		if(position == nullptr) {
			Log::print(Log::Error, "MeshStreamFBX7::create_shape(): can't find position attribute\n");
			return;
		}
		MeshAttribute *normal = geometry->getAttribute(MeshAttribute::TypeNormal, 0);
		uint32_t num_vertices = position->getSize();
		// Morph attributes are numbered from 1. The number rises only after a channel has been
		// added, so rejected channels leave no gaps, and a channel's position and normal share one
		// number.
		uint32_t number = 1;
		for(const Channel *channel : deformer->channels) {
			if(channel->weights.size() == 0) continue;
			if(channel->geometry == nullptr) {
				Log::printf(Log::Error, "MeshStreamFBX7::create_shape(): \"%s\" channel geometry is null\n", channel->name.get());
				continue;
			}
			const MeshGeometry *target = channel->geometry->geometry;
			const MeshIndices *points = (target->getIndices().size()) ? target->getIndices(0) : nullptr;
			if(points == nullptr || !points->isPoint()) {
				Log::printf(Log::Error, "MeshStreamFBX7::create_shape(): invalid \"%s\" channel indices\n", channel->name.get());
				continue;
			}
			uint32_t num_points = points->getSize();
			// A channel carries either a single weight or one weight per target point; any other
			// count is ambiguous and drops the channel.
			if(channel->weights.size() != 1 && channel->weights.size() != num_points) {
				Log::printf(Log::Error, "MeshStreamFBX7::create_shape(): invalid \"%s\" channel weights %d %d\n", channel->name.get(), (int32_t)channel->weights.size(), (int32_t)num_points);
				continue;
			}
			const MeshAttribute *offsets = target->getAttribute(MeshAttribute::TypePosition, 0);
			// every target entry needs its offset
			if(offsets == nullptr || offsets->getSize() < num_points) {
				Log::printf(Log::Error, "MeshStreamFBX7::create_shape(): invalid \"%s\" channel positions\n", channel->name.get());
				continue;
			}
			const MeshAttribute *normal_offsets = target->getAttribute(MeshAttribute::TypeNormal, 0);
			// Short normal data costs only the morphed normals; the position target is still
			// created.
			if(normal_offsets && normal_offsets->getSize() < num_points) normal_offsets = nullptr;
			MeshAttribute *morph_position = new MeshAttribute(position, number);
			MeshAttribute *morph_normal = (normal && normal_offsets) ? new MeshAttribute(normal, number) : nullptr;
			float64_t w = 1.0;
			for(uint32_t i = 0; i < num_points; i++) {
				uint32_t v = points->get(i);
				if(v >= num_vertices) continue;
				// Weights are in percent, so 50 scales the offset by 0.5.
				if(i < channel->weights.size()) w = channel->weights[i] * 0.01;
				float32_t k = (float32_t)w;
				// The stored value is the moved position, not the offset: the offset is added to
				// what the attribute built from the base position already holds. This order also
				// lets a vertex listed twice accumulate both offsets.
				morph_position->set(v, morph_position->get<Vector3f>(v) + offsets->get<Vector3f>(i) * k);
				if(morph_normal && v < morph_normal->getSize()) {
					morph_normal->set(v, normalize(morph_normal->get<Vector3f>(v) + normal_offsets->get<Vector3f>(i) * k));
				}
			}
			morph_position->setName(channel->name.get());
			geometry->addAttribute(morph_position, position->getIndices(), true);
			if(morph_normal) {
				morph_normal->setName(channel->name.get());
				geometry->addAttribute(morph_normal, normal->getIndices(), true);
			}
			number++;
		}
	}

} // namespace Pelk
