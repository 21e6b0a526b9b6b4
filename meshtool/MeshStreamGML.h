// CityGML 2.0 city models (buildings and bridges), read only. The document is
// read into records first, then every building or bridge becomes a node at the
// centre of its own geometry under one root at the centre of the model, with
// one triangulated geometry per surface type and texture.
//
// Element names are compared as written, with the conventional prefixes
// ("core:", "bldg:", "brid:", "app:", "gen:", "gml:", "xlink:"); namespace
// declarations are not resolved.
//
// The registered object is shared by every load: each load keeps its state in
// a Reader of its own.
#pragma once

#include <core/NorvaneArray.h>
#include <core/NorvaneMap.h>
#include <core/NorvanePointer.h>
#include <core/NorvaneSet.h>
#include <core/NorvaneString.h>
#include <format/NorvaneMesh.h>
#include <format/NorvaneXml.h>
#include <math/NorvaneBounds.h>
#include <math/NorvaneColor.h>
#include <math/NorvaneVector.h>

namespace MeshTool {

	class MeshStreamGML : public Norvane::MeshStream {
	public:
		explicit MeshStreamGML(const char *name);
		~MeshStreamGML() override;

		bool load(Norvane::Stream &stream, Norvane::Mesh &mesh, Norvane::Mesh::Flags flags, Norvane::Async *async) override;

		enum Type : uint32_t {
			TypeBuilding = 0,
			TypeBridge,
			NumTypes,
		};

		enum Lod : uint32_t {
			Lod0 = 0,
			Lod1,
			Lod2,
			Lod3,
			Lod4,
			NumLods,
		};

		static const char *names[NumTypes];
		static const char *scopes[NumTypes];

		/// One linear ring.
		struct Polygon {
			Norvane::String id;
			/// the thematic surface below the nearest "boundedBy" element
			Norvane::String type;
			uint32_t dimension = 0;
			int32_t texture = -1;
			Norvane::Array<Norvane::Vector3<double>> positions;
			Norvane::Array<Norvane::Vector2<float>> texcoords;
			Norvane::Array<uint32_t> indices;
		};

		struct Surface {
			Norvane::String name;
			Norvane::Array<Norvane::AutoPtr<Polygon>> polygons;
		};

		struct Texture {
			Norvane::String uri;
			Norvane::String wrap;
			bool front = true;
			Norvane::Color border = Norvane::Color::zero;
			/// ring or polygon identifier without '#'
			Norvane::Map<Norvane::String, Norvane::Array<Norvane::Vector2<float>>> targets;
		};

		struct Material {
			bool front = true;
			bool smooth = true;
			float ambient = 0.0f;
			float shininess = 0.0f;
			float transparency = 0.0f;
			Norvane::Color diffuse = Norvane::Color::black;
			Norvane::Color emissive = Norvane::Color::black;
			Norvane::Color specular = Norvane::Color::black;
			Norvane::Set<Norvane::String> targets;
		};

		struct Appearance {
			Norvane::Array<Norvane::AutoPtr<Texture>> textures;
			Norvane::Array<Norvane::AutoPtr<Material>> materials;
		};

		struct Address {
			Norvane::Vector3<double> position = Norvane::Vector3<double>(0.0);
		};

		/// One building or bridge.
		struct Object {
			Norvane::String name;
			Norvane::String description;
			Norvane::String date;
			uint32_t year = Norvane::Maxu32;
			uint32_t type_class = Norvane::Maxu32;
			uint32_t usage = Norvane::Maxu32;
			uint32_t function = Norvane::Maxu32;
			uint32_t roof_type = Norvane::Maxu32;
			uint32_t storeys_above = Norvane::Maxu32;
			uint32_t storeys_below = Norvane::Maxu32;
			float storey_height = 0.0f;
			float height = 0.0f;
			Surface surfaces[NumLods];
			Appearance appearance;
			Address address;
		};

		/// The state of one load: the document, its identifiers and the records read from it.
		class Reader {
		public:
			bool load(Norvane::Stream &stream, Norvane::Mesh &mesh);

			static bool is_url(const Norvane::String &url);
			/// the element of the identifier after '#', else false after an Error line
			bool get_reference(const Norvane::String &url, Norvane::Xml &xml);

			Norvane::Xml document;
			Norvane::Map<Norvane::String, Norvane::Xml> references;
			Norvane::AutoPtr<Appearance> appearance;
			Norvane::Map<Norvane::String, Norvane::AutoPtr<Object>> objects;
			Norvane::Set<Norvane::String> rings;
			Norvane::BoundBoxd bounds;

		private:
			void load_references(Norvane::Xml &xml);
			void load_member(Norvane::Xml &xml);
			void load_object(Norvane::Xml &xml, Type type);
			void load_object_bounded(Norvane::Xml &xml, Object &object, Type type);
			void load_object_installation(Norvane::Xml &xml, Object &object, Type type);
			void load_object_parts(Norvane::Xml &xml, Object &object, Type type);
			void load_surface_geometry(Norvane::Xml &xml, Surface &surface);
			void load_surface_element(Norvane::Xml &xml, Surface &surface);
			void load_surface_polygon(Norvane::Xml &xml, Surface &surface);
			void load_appearance(Norvane::Xml &xml, Appearance &appearance);
			void load_texture(Norvane::Xml &xml, Texture &texture);
			void load_material(Norvane::Xml &xml, Material &material);
			bool load_address(Norvane::Xml &xml, Address &address);

			void create_object(Norvane::Mesh &mesh, Norvane::MeshNode &parent, Object &object);
			void create_surface(Norvane::Mesh &mesh, Norvane::MeshNode &node, Surface &surface, Appearance &appearance, const Norvane::Vector3<double> &center);

			// number buffers of the position and coordinate lists
			Norvane::Array<double> positions;
			Norvane::Array<float> texcoords;
		};
	};

} // namespace MeshTool
