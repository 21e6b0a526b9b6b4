// USD materials: the inputs of the surface shader a Material's outputs:surface
// connects to become typed parameters; connected texture shaders add the file
// name with a layout text, and the file bytes when the stage is a package.
// Each Material prim is read once per load; geometries get copies.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMeshMaterial.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	namespace {

		// Ties a shader input name to a material parameter type, held by address as in the light
		// table.
		struct ShaderInput {
			const char *name;
			const char *const *type;	// null: recognised without a parameter
		};

		// Several names may share a type, such as the "emissive" and "emissiveColor" rows. The
		// spelling still matters after the lookup: get_material() encodes three-component values
		// when the name contains "Color".
		const ShaderInput material_inputs[] = {
			{ "inputs:normal", &MeshMaterial::TypeNormal },
			{ "inputs:emissive", &MeshMaterial::TypeEmission },
			{ "inputs:emissiveColor", &MeshMaterial::TypeEmission },
			{ "inputs:occlusion", &MeshMaterial::TypeOcclusion },
			{ "inputs:opacity", &MeshMaterial::TypeOpacity },
			{ "inputs:diffuse", &MeshMaterial::TypeDiffuse },
			{ "inputs:diffuseColor", &MeshMaterial::TypeDiffuse },
			{ "inputs:specular", &MeshMaterial::TypeSpecular },
			{ "inputs:specularColor", &MeshMaterial::TypeSpecular },
			{ "inputs:metallic", &MeshMaterial::TypeMetallic },
			{ "inputs:roughness", &MeshMaterial::TypeRoughness },
			{ "inputs:glossiness", &MeshMaterial::TypeGlossiness },
			{ "inputs:clearcoat", &MeshMaterial::TypeClearcoat },
			{ "inputs:clearcoatRoughness", &MeshMaterial::TypeClearcoatRoughness },
			{ "inputs:clearcoatGlossiness", &MeshMaterial::TypeClearcoatGlossiness },
			{ "inputs:ior", &MeshMaterial::TypeRefractiveIndex },
			{ "inputs:useSpecularWorkflow", nullptr },
		};

		// Null means an unknown name, which the caller reports. A found row with a null type is a
		// different case: the input is known and skipped in silence.
		const ShaderInput *find_input(const String &name) {
			for(const ShaderInput &input : material_inputs) {
				if(name == input.name) return &input;
			}
			return nullptr;
		}

		// linear to sRGB
		float32_t encode(float32_t c) {
			// The standard two-part sRGB curve with the exponent 1/2.4: 0.5 becomes about 0.735.
			// Values under the threshold, negative ones included, take the straight line below, so
			// pow() gets no negative base; 0.002 becomes about 0.026. Nothing is clamped, so
			// values above 1 stay above 1.
			if(c >= 0.0031308f) return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
			return 12.92f * c;
		}

		// The separator is added between items only, so the text reads like "srgb,
		// scale=vec4(...)" whatever the order of the attributes.
		void append_item(String &layout, const String &item) {
			if(!layout.empty()) layout += ", ";
			layout += item;
		}

		// the prim holding a connection's target attribute, or null
		const Usd *get_connection(const Usd *attribute) {
			// A connection points at an attribute of another prim, so the shader itself is the
			// parent of the target.
			const Usd *target = attribute->getPropertyReference(Usd::PropertyTypePathListOp);
			return (target) ? target->getParent() : nullptr;
		}

	} // namespace

	/*
	 */
	void MeshStreamUSD::load_texture(const Usd *shader, MeshMaterial *material, const char *type) {
		// Only remembered in the loop. The attributes can come in any order, and the layout has to
		// be complete before the file name is added with it.
		const Usd *file = nullptr;
		String layout;
		for(const Usd *attribute : shader->getAttributes()) {
			const String &name = attribute->getName();
			if(name == "inputs:file") {
				file = attribute;
			} else if(name == "inputs:sourceColorSpace") {
				// Only "sRGB" leaves a mark in the layout; other colour spaces add nothing.
				if(attribute->getPropertyString(Usd::PropertyTypeUnknown) == "sRGB") append_item(layout, "srgb");
			} else if(name == "inputs:scale" || name == "inputs:bias") {
				const char *prefix = (name == "inputs:scale") ? "scale=" : "offset=";
				for(uint32_t i = 0; i < attribute->getNumProperties(); i++) {
					if(!attribute->isPropertyVector(i)) continue;
					Array<float32_t> values;
					// Only vectors of four components are written, each as its own item. The USD
					// bias is called offset in the layout text.
					if(attribute->getPropertyArray(i, values, 0) != 4) continue;
					String item = prefix;
					item += "vec4(";
					for(uint32_t j = 0; j < 4; j++) {
						if(j) item += ", ";
						item += String::fromf32(values[j], 6, true, true);
					}
					item += ")";
					append_item(layout, item);
				}
			} else if(name == "inputs:st") {
				// The texture coordinate input connects to a reader shader, whose "inputs:varname"
				// names the coordinate set. A varname of "st" gives the layout item "texcoord=st"
				// and a separate parameter with the same name. A broken step in this chain skips
				// the item and the loop goes on.
				const Usd *reader = get_connection(attribute);
				const Usd *varname = (reader) ? reader->getAttribute("inputs:varname") : nullptr;
				if(varname == nullptr) continue;
				String value = varname->getPropertyString(Usd::PropertyTypeUnknown);
				if(value.empty()) continue;
				append_item(layout, String::format("texcoord=%s", value.get()));
				material->addParameter(MeshMaterial::TypeTexCoord, value);
			}
		}
		if(file == nullptr) return;
		String path = file->getPropertyString(Usd::PropertyTypeAssetPath);
		if(path.empty()) return;
		// A texture without layout items passes null, not an empty string.
		const char *texture_layout = (layout.empty()) ? nullptr : layout.get();
		// The authored path is added before the package is looked at, so the steps below can give
		// up at any point and the material still knows its texture.
		material->addParameter(type, path, texture_layout);
		if(!archive.isOpened()) return;
		uint32_t index = archive.findFile(path.get());
		if(index == Maxu32) return;
		Stream *stream = archive.openFile(index);
		if(stream == nullptr) return;
		size_t size = archive.getFileSize(index);
		Blob blob;
		bool status = true;
		// An empty file is not read at all; its read count of 0 equals its size, so it passes the
		// check below and adds an empty blob.
		size_t read = (size) ? stream->readStream(blob, size, &status) : 0;
		// Deleted before the check, so a failed or short read does not leak the stream.
		delete stream;
		if(!status || read != size) return;
		// The prefix here is not the loop's local of that name, which is out of scope. A texture
		// found in the package ends up with three parameters of one type: authored path, prefixed
		// path and bytes.
		material->addParameter(type, prefix + path, texture_layout);
		material->addParameter(type, blob, texture_layout);
	}

	/*
	 */
	MeshMaterial *MeshStreamUSD::get_material(const Usd *usd) {
		{
			// A prim that was read before gives back the same pointer, without reading its shader
			// again.
			auto it = materials.find(usd->getSelf());
			if(it) return it->data;
		}
		MeshMaterial *material = new MeshMaterial();
		material->setName(usd->getName());
		// Stored before the shader is read, so the early returns below are remembered as well: a
		// material with a broken connection is reported once per load and later requests get the
		// same named but empty material.
		materials.append(usd->getSelf(), material);

		const Usd *surface = usd->getChild("outputs:surface");
		if(surface == nullptr) return material;
		const Usd *target = surface->getPropertyReference(Usd::PropertyTypePathListOp);
		const Usd *shader = (target) ? target->getParent() : nullptr;
		if(shader == nullptr) {
			Log::printf(Log::Error, "MeshStreamUSD::get_material(): can't get \"%s\" reference\n", surface->getName().get());
			return material;
		}
		if(shader->getClassName() != "Shader") {
			Log::printf(Log::Warning, "MeshStreamUSD::get_material(): unknown shader \"%s\"\n", shader->getClassName().get());
			return material;
		}

		for(const Usd *attribute : shader->getAttributes()) {
			const String &name = attribute->getName();
			// Outputs and other attributes of the shader are passed over without a warning.
			if(!name.begins("inputs:")) continue;
			const ShaderInput *input = find_input(name);
			if(input == nullptr) {
				Log::printf(Log::Warning, "MeshStreamUSD::get_material(): unknown material input \"%s\"\n", name.get());
				continue;
			}
			if(input->type == nullptr) continue;
			const char *type = *input->type;

			// values
			for(uint32_t i = 0; i < attribute->getNumProperties(); i++) {
				// An input can hold a value and a connection as separate properties. Properties
				// that are not float numbers are skipped here, the connection is followed after
				// this loop, and both results are added under the same type.
				if(!attribute->isPropertyNumberf(i)) continue;
				if(attribute->isPropertyScalar(i)) {
					bool status = true;
					float32_t value = attribute->getPropertyNumberf32(i, &status);
					if(status) material->addParameter(type, value);
					continue;
				}
				Array<float32_t> values;
				if(attribute->getPropertyArray(i, values, 0) != 3) continue;
				// Colours are stored encoded, so a diffuseColor of (0.5, 0.5, 0.5) becomes about
				// 0.735 in each channel. Names without "Color", such as "inputs:normal", keep
				// their numbers and get 1 as the fourth component.
				if(name.contains("Color")) material->addParameter(type, Color(encode(values[0]), encode(values[1]), encode(values[2]), 1.0f));
				else material->addParameter(type, Vector4f(values[0], values[1], values[2], 1.0f));
			}

			// texture
			if(attribute->findProperty(Usd::PropertyTypePathListOp) == Maxu32) continue;
			const Usd *texture = get_connection(attribute);
			if(texture == nullptr) continue;
			// A connection to some other kind of prim is reported and skipped; values added above
			// stay in the material.
			if(texture->getClassName() != "Shader") {
				Log::printf(Log::Warning, "MeshStreamUSD::get_material(): unknown shader \"%s\"\n", texture->getClassName().get());
				continue;
			}
			// The texture goes under the type of the input it feeds, not under a type of its own.
			load_texture(texture, material, type);
		}
		return material;
	}

} // namespace Pelk
