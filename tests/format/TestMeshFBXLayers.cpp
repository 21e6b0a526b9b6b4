// Layer elements of an FBX polygon mesh in every mapping and reference that
// writers use: the value of every corner as the file gives it, and, when the
// peer library is found, its vertices beside ours.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#ifdef NORVANE_TEST_ASSIMP
	#include <assimp/Importer.hpp>
	#include <assimp/scene.h>
#endif

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>

#include "TestMeshFBX.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestFbx::array;
using NorvaneTestFbx::layer;

namespace {

	// a polygon mesh as the file gives it
	struct Shape {
		const char *name;
		std::vector<double> vertices;
		std::vector<int32_t> polygons;
		std::vector<int32_t> edges;
		std::vector<uint32_t> edge_vertices;
	};

	const Shape shapes[] = {
		// six quadrilaterals stay quadrilaterals
		{ "cube", { 0,0,0, 1,0,0, 1,1,0, 0,1,0, 0,0,1, 1,0,1, 1,1,1, 0,1,1 }, { 0,3,2,~1, 4,5,6,~7, 0,1,5,~4, 1,2,6,~5, 2,3,7,~6, 3,0,4,~7 }, { 0, 3, 23, 8 }, { 0,3, 1,0, 7,3, 0,1 } },
		// a triangle, a quadrilateral and a pentagon are triangulated
		{ "fan", { 0,0,0, 2,0,0, 3,1,0, 1,2,0, -1,1,0, 1,-1,0 }, { 0,5,~1, 0,1,3,~4, 0,1,2,3,~4 }, { 0, 2, 6, 11 }, { 0,5, 1,0, 4,0, 4,0 } },
	};

	// what one element of a layer belongs to
	enum Key {
		KeyVertex,
		KeyCorner,
		KeyPolygon,
		KeyEdge,
		KeyAll,
	};

	struct Mapping {
		const char *name;
		Key key;
	};

	const Mapping mappings[] = {
		{ "ByVertice", KeyVertex },
		{ "ByVertex", KeyVertex },
		{ "ByPolygonVertex", KeyCorner },
		{ "ByPolygon", KeyPolygon },
		{ "ByEdge", KeyEdge },
		{ "AllSame", KeyAll },
	};

	// an indexed reference without its index array holds the data in mapping order
	struct Reference {
		const char *name;
		bool index;
		const char *label;
	};

	const Reference references[] = {
		{ "Direct", false, "Direct" },
		{ "IndexToDirect", true, "IndexToDirect" },
		{ "Index", true, "Index" },
		{ "IndexToDirect", false, "IndexToDirect without index array" },
	};

	struct Layer {
		const char *node;
		const char *data;
		const char *index;
		MeshAttribute::Type type;
		uint32_t components;
	};

	const Layer layers[] = {
		{ "LayerElementNormal", "Normals", "NormalsIndex", MeshAttribute::TypeNormal, 3 },
		{ "LayerElementTangent", "Tangents", "TangentsIndex", MeshAttribute::TypeTangent, 3 },
		{ "LayerElementBinormal", "Binormals", "BinormalsIndex", MeshAttribute::TypeBinormal, 3 },
		{ "LayerElementUV", "UV", "UVIndex", MeshAttribute::TypeTexCoord, 2 },
		{ "LayerElementColor", "Colors", "ColorIndex", MeshAttribute::TypeColor, 4 },
		{ "LayerElementEdgeCrease", "EdgeCrease", "Edges", MeshAttribute::TypeCrease, 1 },
	};

	// creases belong to edges and edges hold nothing else
	bool has_layer(uint32_t l, const Mapping &mapping) {
		return ((layers[l].type == MeshAttribute::TypeCrease) == (mapping.key == KeyEdge));
	}

	// component c of element k of layer l: exact in single precision, distinct across layers
	double value(uint32_t l, uint32_t k, uint32_t c) {
		return 1.0 + 8.0 * l + 0.5 * k + 0.125 * c;
	}

	struct Corner {
		uint32_t vertex;
		uint32_t polygon;
	};

	struct Polygons {
		std::vector<Corner> corners;
		std::vector<uint32_t> offsets;
		std::vector<uint32_t> sizes;
	};

	Polygons split(const Shape &shape) {
		Polygons ret;
		ret.offsets.push_back(0);
		for(size_t i = 0; i < shape.polygons.size(); i++) {
			int32_t v = shape.polygons[i];
			ret.corners.push_back({ (uint32_t)((v < 0) ? ~v : v), (uint32_t)ret.sizes.size() });
			if(v < 0) {
				ret.sizes.push_back((uint32_t)(i + 1) - ret.offsets.back());
				ret.offsets.push_back((uint32_t)(i + 1));
			}
		}
		ret.offsets.pop_back();
		return ret;
	}

	uint32_t num_keys(const Shape &shape, const Polygons &polygons, Key key) {
		switch(key) {
			case KeyVertex: return (uint32_t)shape.vertices.size() / 3;
			case KeyCorner: return (uint32_t)polygons.corners.size();
			case KeyPolygon: return (uint32_t)polygons.sizes.size();
			case KeyEdge: return (uint32_t)shape.edges.size();
			case KeyAll: return 1;
		}
		return 0;
	}

	// the element of the corner at position c of the polygon-vertex array
	uint32_t key_of(const Polygons &polygons, Key key, uint32_t c) {
		if(key == KeyVertex) return polygons.corners[c].vertex;
		if(key == KeyCorner) return c;
		if(key == KeyPolygon) return polygons.corners[c].polygon;
		return 0;
	}

	// indexed data puts element k at position count - k and leaves position 0 unused
	std::string layer_text(uint32_t l, const Mapping &mapping, const Reference &reference, uint32_t count) {
		const Layer &info = layers[l];
		std::vector<double> data;
		std::vector<int32_t> index;
		if(reference.index) {
			data.assign((size_t)(count + 1) * info.components, 0.0);
			for(uint32_t k = 0; k < count; k++) {
				for(uint32_t c = 0; c < info.components; c++) data[(size_t)(count - k) * info.components + c] = value(l, k, c);
				index.push_back((int32_t)(count - k));
			}
		} else {
			for(uint32_t k = 0; k < count; k++) {
				for(uint32_t c = 0; c < info.components; c++) data.push_back(value(l, k, c));
			}
		}
		std::string arrays = array(info.data, data);
		if(reference.index) arrays += array(info.index, index);
		return layer(info.node, mapping.name, reference.name, arrays);
	}

	// material slot of element k: alternating, slot 1 for a layer of one element
	int32_t material_of(Key key, uint32_t k) {
		return (key == KeyAll) ? 1 : (int32_t)(k % 2);
	}

	// the cube's or the fan's geometry with every layer element in one mapping and reference,
	// and with two materials when asked
	std::string file(const Shape &shape, const Mapping &mapping, const Reference &reference, bool materials = true) {
		Polygons polygons = split(shape);
		uint32_t count = num_keys(shape, polygons, mapping.key);
		std::string object = "\tGeometry: 10, \"Geometry::g\", \"Mesh\" {\n" + array("Vertices", shape.vertices) + array("PolygonVertexIndex", shape.polygons) + array("Edges", shape.edges);
		// the layer that lists the elements, as writers give it; the peer reads only what it lists
		std::string listed = "\t\tLayer: 0 {\n\t\t\tVersion: 100\n";
		auto list = [&](const char *node) { listed += std::string("\t\t\tLayerElement:  {\n\t\t\t\tType: \"") + node + "\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"; };
		for(uint32_t l = 0; l < std::size(layers); l++) {
			if(!has_layer(l, mapping)) continue;
			object += layer_text(l, mapping, reference, count);
			list(layers[l].node);
		}
		// materials by edge mean nothing
		if(materials && mapping.key != KeyEdge) {
			std::vector<int32_t> numbers;
			for(uint32_t k = 0; k < count; k++) numbers.push_back(material_of(mapping.key, k));
			object += layer("LayerElementMaterial", mapping.name, reference.name, array("Materials", numbers));
			list("LayerElementMaterial");
		}
		object += listed + "\t\t}\n\t}\n";
		std::string connections = NorvaneTestFbx::oo(1, 0) + NorvaneTestFbx::oo(10, 1);
		if(materials) {
			object += "\tMaterial: 20, \"Material::a\", \"\" {\n\t}\n\tMaterial: 21, \"Material::b\", \"\" {\n\t}\n";
			connections += NorvaneTestFbx::oo(20, 1) + NorvaneTestFbx::oo(21, 1);
		}
		return NorvaneTestFbx::document(NorvaneTestFbx::model(1, "m") + object, connections);
	}

	std::string label(const Shape &shape, const Mapping &mapping, const Reference &reference) {
		return std::string(shape.name) + " " + mapping.name + " " + reference.label;
	}

	// the polygon-vertex position of every output corner: primitives follow their
	// polygons, a convex polygon of n corners gives n - 2 triangles
	std::vector<uint32_t> file_corners(const Polygons &polygons, const MeshIndices *indices) {
		std::vector<uint32_t> primitive_polygons;
		for(uint32_t p = 0; p < polygons.sizes.size(); p++) {
			uint32_t num = (indices->isQuadrilateral()) ? 1 : polygons.sizes[p] - 2;
			primitive_polygons.insert(primitive_polygons.end(), num, p);
		}
		uint32_t per_primitive = (indices->isQuadrilateral()) ? 4 : 3;
		std::vector<uint32_t> ret;
		for(uint32_t i = 0; i < indices->getSize(); i++) {
			uint32_t p = primitive_polygons.at(i / per_primitive);
			uint32_t c = polygons.offsets[p];
			while(polygons.corners[c].vertex != indices->get(i)) c++;
			ret.push_back(c);
		}
		return ret;
	}

	std::vector<float> element(const MeshAttribute *attribute, uint32_t index, uint32_t components) {
		float buffer[4] = {};
		attribute->getValue(index, buffer, sizeof(float) * components);
		return std::vector<float>(buffer, buffer + components);
	}

	std::vector<float> expected(uint32_t l, uint32_t k) {
		std::vector<float> ret;
		for(uint32_t c = 0; c < layers[l].components; c++) ret.push_back((float)value(l, k, c));
		return ret;
	}

} // namespace

TEST(MeshStreamFBX7Layers, EveryMappingAndReference) {
	for(const Shape &shape : shapes) {
		Polygons polygons = split(shape);
		for(const Mapping &mapping : mappings) {
			for(const Reference &reference : references) {
				std::string name = label(shape, mapping, reference);
				LogLines log;
				Mesh mesh;
				ASSERT_TRUE(NorvaneTestFbx::load(file(shape, mapping, reference), mesh)) << name;
				EXPECT_EQ(log.text(), "") << name;
				ASSERT_EQ(mesh.getGeometries().size(), 1u) << name;
				const MeshGeometry *geometry = mesh.getGeometry(0);
				EXPECT_TRUE(geometry->validate()) << name;
				const MeshIndices *positions = geometry->getAttribute(MeshAttribute::TypePosition, 0)->getIndices();
				std::vector<uint32_t> corners = file_corners(polygons, positions);
				for(uint32_t l = 0; l < std::size(layers); l++) {
					const MeshAttribute *attribute = geometry->getAttribute(layers[l].type, 0);
					if(!has_layer(l, mapping)) continue;
					ASSERT_NE(attribute, nullptr) << name << " " << layers[l].node;
					const MeshIndices *list = attribute->getIndices();
					if(mapping.key == KeyEdge) {
						// one element per edge, on the edge list
						ASSERT_NE(list, nullptr) << name << " " << layers[l].node;
						EXPECT_EQ(list->getType(), MeshIndices::TypeEdge) << name << " " << layers[l].node;
						std::vector<uint32_t> pairs;
						for(uint32_t i = 0; i < list->getSize(); i++) pairs.push_back(list->get(i));
						EXPECT_EQ(pairs, shape.edge_vertices) << name << " " << layers[l].node;
						ASSERT_EQ(attribute->getSize(), shape.edges.size()) << name << " " << layers[l].node;
						for(uint32_t e = 0; e < shape.edges.size(); e++) EXPECT_EQ(element(attribute, e, layers[l].components), expected(l, e)) << name << " " << layers[l].node << " edge " << e;
						continue;
					}
					for(uint32_t i = 0; i < corners.size(); i++) {
						uint32_t index = (list) ? list->get(i) : i;
						ASSERT_LT(index, attribute->getSize()) << name << " " << layers[l].node << " corner " << i;
						EXPECT_EQ(element(attribute, index, layers[l].components), expected(l, key_of(polygons, mapping.key, corners[i]))) << name << " " << layers[l].node << " corner " << i;
					}
				}
				const MeshIndices *materials = geometry->getIndices(MeshIndices::TypeMaterial);
				if(mapping.key == KeyEdge) {
					EXPECT_EQ(materials, nullptr) << name;
					continue;
				}
				// the value of each polygon's first corner
				ASSERT_NE(materials, nullptr) << name;
				uint32_t per_primitive = (positions->isQuadrilateral()) ? 4 : 3;
				ASSERT_EQ(materials->getSize(), corners.size() / per_primitive) << name;
				for(uint32_t j = 0; j < materials->getSize(); j++) {
					uint32_t first = polygons.offsets[polygons.corners[corners[j * per_primitive]].polygon];
					EXPECT_EQ((int32_t)materials->get(j), material_of(mapping.key, key_of(polygons, mapping.key, first))) << name << " primitive " << j;
				}
			}
		}
	}
}

#ifdef NORVANE_TEST_ASSIMP

namespace {

	using Tuple = std::vector<double>;

	// the tuples sorted, so that two lists of the same vertices compare equal
	std::vector<Tuple> sorted(std::vector<Tuple> tuples) {
		std::sort(tuples.begin(), tuples.end());
		return tuples;
	}

	void expect_near(const std::vector<Tuple> &a, const std::vector<Tuple> &b, const std::string &name) {
		ASSERT_EQ(a.size(), b.size()) << name;
		for(size_t i = 0; i < a.size(); i++) {
			ASSERT_EQ(a[i].size(), b[i].size()) << name;
			for(size_t k = 0; k < a[i].size(); k++) EXPECT_NEAR(a[i][k], b[i][k], 1e-5) << name << " vertex " << i;
		}
	}

} // namespace

TEST(MeshStreamFBX7Layers, BesidePeer) {
	// attribute sets the peer reads; it leaves out the mappings and references it does not know
	enum { Normals, TexCoords, Colors, NumSets };
	const char *set_names[NumSets] = { "normals", "texture coordinates", "colors" };
	const uint32_t set_layers[NumSets] = { 0, 3, 4 };
	uint32_t compared = 0;
	for(const Shape &shape : shapes) {
		Polygons polygons = split(shape);
		for(const Mapping &mapping : mappings) {
			for(const Reference &reference : references) {
				std::string name = label(shape, mapping, reference);
				// the peer splits meshes by material and misreads material layers it does not know
				std::string text = file(shape, mapping, reference, false);
				Assimp::Importer importer;
				const aiScene *scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "fbx");
				ASSERT_NE(scene, nullptr) << name << ": " << importer.GetErrorString();
				Mesh mesh;
				ASSERT_TRUE(NorvaneTestFbx::load(text, mesh)) << name;
				ASSERT_EQ(mesh.getGeometries().size(), 1u) << name;
				const MeshGeometry *geometry = mesh.getGeometry(0);
				const MeshAttribute *position = geometry->getAttribute(MeshAttribute::TypePosition, 0);
				std::vector<uint32_t> corners = file_corners(polygons, position->getIndices());

				// one peer vertex per polygon corner: ours are the distinct corners of the primitives
				std::vector<uint32_t> firsts;
				std::vector<uint32_t> seen;
				for(uint32_t i = 0; i < corners.size(); i++) {
					if(std::find(seen.begin(), seen.end(), corners[i]) != seen.end()) continue;
					seen.push_back(corners[i]);
					firsts.push_back(i);
				}
				uint32_t vertices = 0;
				bool has[NumSets] = { true, true, true };
				for(uint32_t m = 0; m < scene->mNumMeshes; m++) {
					const aiMesh *peer = scene->mMeshes[m];
					vertices += peer->mNumVertices;
					has[Normals] &= peer->HasNormals();
					has[TexCoords] &= peer->HasTextureCoords(0);
					has[Colors] &= peer->HasVertexColors(0);
				}
				EXPECT_EQ(vertices, firsts.size()) << name;
				EXPECT_EQ(vertices, polygons.corners.size()) << name;

				// positions, then positions with each attribute set the peer read
				for(int set = -1; set < NumSets; set++) {
					if(set >= 0 && !has[set]) continue;
					std::vector<Tuple> theirs, ours;
					for(uint32_t m = 0; m < scene->mNumMeshes; m++) {
						const aiMesh *peer = scene->mMeshes[m];
						for(uint32_t v = 0; v < peer->mNumVertices; v++) {
							const aiVector3D &p = peer->mVertices[v];
							Tuple tuple = { p.x, p.y, p.z };
							if(set == Normals) tuple.insert(tuple.end(), { peer->mNormals[v].x, peer->mNormals[v].y, peer->mNormals[v].z });
							if(set == TexCoords) tuple.insert(tuple.end(), { peer->mTextureCoords[0][v].x, peer->mTextureCoords[0][v].y });
							if(set == Colors) tuple.insert(tuple.end(), { peer->mColors[0][v].r, peer->mColors[0][v].g, peer->mColors[0][v].b, peer->mColors[0][v].a });
							theirs.push_back(tuple);
						}
					}
					for(uint32_t i : firsts) {
						Vector3f p = position->get<Vector3f>(position->getIndices()->get(i));
						Tuple tuple = { p.x, p.y, p.z };
						if(set >= 0) {
							const Layer &info = layers[set_layers[set]];
							const MeshAttribute *attribute = geometry->getAttribute(info.type, 0);
							ASSERT_NE(attribute, nullptr) << name;
							uint32_t index = (attribute->getIndices()) ? attribute->getIndices()->get(i) : i;
							for(float f : element(attribute, index, info.components)) tuple.push_back(f);
						}
						ours.push_back(tuple);
					}
					expect_near(sorted(ours), sorted(theirs), name + " " + ((set < 0) ? "positions" : set_names[set]));
					if(set >= 0) compared++;
				}
			}
		}
	}
	// the peer reads per-vertex data direct and per-corner data direct and indexed,
	// both also from an indexed layer without its index array: 5 layers of 3 sets on 2 shapes
	EXPECT_GE(compared, 5u * 3u * 2u);
}

#endif
