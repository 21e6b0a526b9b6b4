// glTF reader: materials with their textures and images, cameras and
// punctual lights. Linear colour factors are stored raised to 1/2.2.
#include <cmath>

#include <core/PelkLog.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshMaterial.h>

#include "PelkMeshGLTF.h"
#include "PelkMeshGLTFRead.h"

namespace Pelk {

	namespace {

		// Exponent from a linear colour component to the stored one: 0.5 becomes about 0.73. The
		// writer raises to 2.2 and gets 0.5 back, so the two exponents must stay reciprocal.
		constexpr float32_t InverseGamma = 1.0f / 2.2f;
		// Degrees per radian. glTF gives camera and cone angles in radians, the attachments take
		// degrees: 0.7854 becomes 45.
		constexpr float32_t Degrees = 57.29578f;

		// up to four numbers over (1, 1, 1, 1); a colour needs three
		bool get_color(const Json *value, Color &color) {
			float32_t values[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
			uint32_t num = value->getData(values, 4);
			if(num <= 2) return false;
			// Alpha is a coverage and not a light intensity, so it is copied without the exponent.
			// Three numbers leave it at the preset 1: (0.5, 0.5, 0.5) is stored as about (0.73,
			// 0.73, 0.73, 1).
			color = Color(std::pow(values[0], InverseGamma), std::pow(values[1], InverseGamma), std::pow(values[2], InverseGamma), values[3]);
			return true;
		}

		// Null and childless count alike, so a block that is absent and one written as {} lead
		// get_material() to the same fallback.
		bool is_empty(const Json *json) {
			return (json == nullptr || json->getNumChildren() == 0);
		}

	} // namespace

	/*
	 */
	String MeshStreamGLTF::get_texture(Blob &image) {
		// The name is the prefix followed by the SHA-1 of the image, so equal images get equal
		// names whichever material holds them.
		String ret = prefix;
		image.seek(0);
		ret += image.getSHA1();
		const uint8_t *data = image.getData();
		// A JPEG start (FF D8 FF and one of four marker bytes) adds an extension, other data keeps
		// the bare name. The size is tested first, so a blob under 4 bytes is not indexed.
		if(image.getSize() >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && (data[3] == 0xE0 || data[3] == 0xE1 || data[3] == 0xE2 || data[3] == 0xDB)) ret += ".jpg";
		// load_material() hands the same blob on right after this call, so it goes back rewound.
		image.seek(0);
		return ret;
	}

	/*
	 */
	bool MeshStreamGLTF::load_material(const Json *value, MeshMaterial *material, const char *type, const char *layout) {
		// An empty layout counts as none: the rows() helper in get_material() passes the text of
		// an empty String when it has no format.
		if(layout && *layout == '\0') layout = nullptr;
		// The JSON type of the value picks the form of the parameter: a number becomes a scalar,
		// an array a colour, a string or object a texture. That is why a factor and a texture
		// member can go through the same call under the same type.
		if(value->isNumber()) {
			material->addParameter(type, value->getDataf32());
		} else if(value->isArray()) {
			Color color;
			// An array of fewer than three numbers adds nothing and is not a failure.
			if(get_color(value, color)) material->addParameter(type, color);
		} else if(value->isString() || value->isObject()) {
			// A string is the reference itself, an object holds it in "index". From there the
			// chain runs texture, source, image; a missing link leaves image null, and no texture
			// parameter is added.
			const Json *reference = (value->isString()) ? value : GLTFRead::child(value, "index");
			const Json *texture = get_reference("textures", reference);
			const Json *source = (texture) ? GLTFRead::child(texture, "source") : nullptr;
			const Json *image = (source) ? get_reference("images", source) : nullptr;
			if(image) {
				Blob blob;
				bool has_blob = false;
				const String &uri = image->getData("uri", String::null);
				const Json *view_reference = GLTFRead::child(image, "bufferView");
				if(GLTFRead::child(image, "uri") && !uri.begins("data:")) {
					// a file name, kept as written; the file is not opened
					material->addParameter(type, uri, layout);
				} else if(GLTFRead::child(image, "uri")) {
					// The data starts 7 characters after the match, the length of "base64,". In
					// "data:image/png;base64,iVBOR" the match is at 15 and decoding starts at 22.
					uint32_t pos = uri.find("base64,");
					if(pos == Maxu32) {
						Log::printf(Log::Error, "MeshStreamGLTF::load_material(): unknown data encoding \"%s\"\n", uri.get());
						return false;
					}
					if(!blob.decodeBase64(uri.get() + pos + 7) || !blob.seek(0)) {
						Log::printf(Log::Error, "MeshStreamGLTF::load_material(): can't load image blob\n");
						return false;
					}
					has_blob = true;
				} else if(view_reference) {
					const Json *view = get_reference("bufferViews", view_reference);
					uint32_t index = Maxu32;
					// index receives the position of the buffer in the document, which is also its
					// position in buffers. It is tested against the size because the document may
					// name more buffers than are loaded.
					if(view && get_reference("buffers", GLTFRead::child(view, "buffer"), &index) && index < buffers.size()) {
						const Blob *buffer = buffers[index];
						uint64_t offset = view->getData("byteOffset", 0u);
						uint64_t length = view->getData("byteLength", 0u);
						// The offset is tested first, so the subtraction can't wrap. With 100
						// bytes and offset 90, a length of 20 exceeds the 10 left and is refused;
						// a sum of offset and length could overflow for huge values instead.
						if(offset > buffer->getSize() || length > buffer->getSize() - offset) {
							Log::printf(Log::Error, "MeshStreamGLTF::load_material(): can't load image blob\n");
							return false;
						}
						blob.setData(buffer->getData() + offset, (size_t)length);
						blob.seek(0);
						has_blob = true;
					}
				}
				if(has_blob) {
					// The type gets two parameters, first the name made from the bytes and then
					// the bytes themselves. The layout goes with the second.
					material->addParameter(type, get_texture(blob), nullptr);
					material->addParameter(type, blob, layout);
				}
			}
		}

		// Reached also when no image was found, but not after the early false returns above.
		const Json *extensions = (value->isObject()) ? GLTFRead::child(value, "extensions") : nullptr;
		if(extensions) {
			for(const Json *extension : extensions->getChildren()) {
				if(extension->getName() != "KHR_texture_transform") {
					Log::printf(Log::Warning, "MeshStreamGLTF::load_material(): unknown extension %s\n", extension->getName().get());
					continue;
				}
				// rows (a, b, c) and (d, e, f), applied member by member
				float32_t a = 1.0f, b = 0.0f, c = 0.0f, d = 0.0f, e = 1.0f, f = 0.0f;
				// Each member multiplies the matrix from the right, so their order in the document
				// counts. Offset (0.5, 0) followed by scale (2, 2) leaves c at 0.5; with the scale
				// first, a is already 2 and c becomes 1.
				for(const Json *member : extension->getChildren()) {
					float32_t v[2];
					if(member->getName() == "offset" && member->getData(v, 2) == 2) {
						c += a * v[0] + b * v[1];
						f += d * v[0] + e * v[1];
					} else if(member->getName() == "scale" && member->getData(v, 2) == 2) {
						a *= v[0]; d *= v[0];
						b *= v[1]; e *= v[1];
					} else if(member->getName() == "rotation") {
						float32_t r = (member->isNumber()) ? member->getDataf32() : 0.0f;
						// The four products go to temporaries first, because each new pair needs
						// both old values of its row. A rotation that is not a number counts as 0
						// and changes nothing.
						float32_t s = std::sin(-r), k = std::cos(r);
						float32_t a1 = k * a + s * b, b1 = k * b - s * a;
						float32_t d1 = k * d + s * e, e1 = k * e - s * d;
						a = a1; b = b1; d = d1; e = e1;
					}
				}
				// A transform that ends as the identity adds no parameter. Exact comparison works
				// here, as the start values are exact and an offset of 0 or a scale of 1 keeps
				// them.
				if(a != 1.0f || b != 0.0f || c != 0.0f || d != 0.0f || e != 1.0f || f != 0.0f) material->addParameter(type, Matrix3x2f(a, b, c, d, e, f));
			}
		}
		return true;
	}

	/*
	 */
	MeshMaterial *MeshStreamGLTF::get_material(const Json *object) {
		// Keyed by the JSON object, so a repeated call returns the same MeshMaterial. The entry is
		// added at the end, once the material is filled.
		auto cached = materials.find(object);
		if(cached) return cached->data;

		MeshMaterial *material = new MeshMaterial(object->getData("name", String::null).get());
		String layout;

		// The results of load_material() are ignored here and below: an image that can't be read
		// costs its own parameter, not the whole material.
		for(const Json *member : object->getChildren()) {
			const String &key = member->getName();
			// Occlusion is in the red channel of its texture, which the layout says. The formatted
			// String is a temporary that lives until the end of the full expression, so its
			// pointer is valid for the whole call.
			if(key == "normalTexture") load_material(member, material, MeshMaterial::TypeNormal, nullptr);
			else if(key == "emissiveFactor" || key == "emissiveTexture") load_material(member, material, MeshMaterial::TypeEmission, nullptr);
			else if(key == "occlusionTexture") load_material(member, material, MeshMaterial::TypeOcclusion, String::format("r=%s", MeshMaterial::TypeOcclusion).get());
		}

		if(object->getData("doubleSided", false)) material->addParameter(MeshMaterial::TypeDoubleSided, true);
		const String &mode = object->getData("alphaMode", String::null);
		if(mode == "BLEND") material->addParameter(MeshMaterial::TypeAlphaBlend, true);
		else if(mode == "MASK") material->addParameter(MeshMaterial::TypeAlphaMask, true);
		// 0.5 is glTF's default cutoff, so it adds nothing. Another value goes in as a scalar
		// under the type that MASK sets as a flag.
		const Json *cutoff = GLTFRead::child(object, "alphaCutoff");
		if(cutoff && cutoff->getDataf32() != 0.5f) material->addParameter(MeshMaterial::TypeAlphaMask, cutoff->getDataf32());

		// the older model is the material as written, the core one its stand-in
		const Json *pbr = GLTFRead::child(object, "pbrMetallicRoughness");
		// Nulling pbr skips the core block just below and also opens the is_empty(pbr) branches
		// near the end, where the older values are read.
		if(!is_empty(GLTFRead::child(GLTFRead::child(object, "extensions"), "KHR_materials_common"))) pbr = nullptr;
		if(pbr) {
			for(const Json *member : pbr->getChildren()) {
				const String &key = member->getName();
				if(key == "baseColorFactor" || key == "baseColorTexture") {
					load_material(member, material, MeshMaterial::TypeDiffuse, nullptr);
				} else if(key == "metallicFactor") {
					load_material(member, material, MeshMaterial::TypeMetallic, nullptr);
				} else if(key == "roughnessFactor") {
					load_material(member, material, MeshMaterial::TypeRoughness, nullptr);
				} else if(key == "metallicRoughnessTexture") {
					// One image holds both: roughness in green, metalness in blue. It is loaded
					// once for each type with the same layout text, kept in a variable because
					// load_material() takes a bare pointer.
					layout = String::format("g=%s, b=%s", MeshMaterial::TypeRoughness, MeshMaterial::TypeMetallic);
					load_material(member, material, MeshMaterial::TypeMetallic, layout.get());
					load_material(member, material, MeshMaterial::TypeRoughness, layout.get());
				}
			}
		}

		const Json *values = GLTFRead::child(object, "values");
		const Json *common = nullptr;
		const Json *specular_glossiness = nullptr;

		const Json *extensions = GLTFRead::child(object, "extensions");
		if(extensions) {
			for(const Json *extension : extensions->getChildren()) {
				const String &name = extension->getName();
				// Loads the members of the current extension that are named in keys, in document
				// order, under one type. text keeps the layout alive over the loops; "r=%s"
				// becomes "r=" and the type's name.
				auto rows = [&](std::initializer_list<const char*> keys, const char *type, const char *format) {
					String text = (format) ? String::format(format, type) : String();
					for(const Json *member : extension->getChildren()) {
						for(const char *key : keys) {
							if(member->getName() == key) load_material(member, material, type, text.get());
						}
					}
				};
				// The two older models are only noted in this loop. Which one is read depends on
				// pbr and on whether both are there, so the choice waits until all extensions have
				// been seen.
				if(name == "KHR_materials_common") {
					if(extension->getNumChildren()) common = extension;
				} else if(name == "KHR_materials_pbrSpecularGlossiness") {
					if(extension->getNumChildren()) specular_glossiness = extension;
				} else if(name == "KHR_materials_unlit") {
					material->addParameter(MeshMaterial::TypeTechnique, "unlit");
				} else if(name == "KHR_materials_specular") {
					rows({ "specularFactor", "specularColorFactor" }, MeshMaterial::TypeSpecular, nullptr);
					rows({ "specularTexture" }, MeshMaterial::TypeSpecular, "rgb=%s");
				} else if(name == "KHR_materials_clearcoat") {
					rows({ "clearcoatFactor" }, MeshMaterial::TypeClearcoat, nullptr);
					rows({ "clearcoatTexture" }, MeshMaterial::TypeClearcoat, "r=%s");
					rows({ "clearcoatNormalTexture" }, MeshMaterial::TypeClearcoatNormal, nullptr);
					rows({ "clearcoatRoughnessFactor" }, MeshMaterial::TypeClearcoatRoughness, nullptr);
					rows({ "clearcoatRoughnessTexture" }, MeshMaterial::TypeClearcoatRoughness, "g=%s");
				} else if(name == "KHR_materials_iridescence") {
					rows({ "iridescenceFactor", "iridescenceTexture" }, MeshMaterial::TypeIridescence, nullptr);
					rows({ "iridescenceIor" }, MeshMaterial::TypeIridescenceRefractiveIndex, nullptr);
					rows({ "iridescenceThicknessTexture" }, MeshMaterial::TypeIridescenceThickness, nullptr);
					// 100 and 400 are the extension's default limits in nanometres. Each stays
					// unless the document gives a number, and the pair is stored in x and y even
					// when neither is given.
					float32_t minimum = 100.0f, maximum = 400.0f;
					const Json *value = GLTFRead::child(extension, "iridescenceThicknessMinimum");
					if(value && value->isNumber()) minimum = value->getDataf32();
					value = GLTFRead::child(extension, "iridescenceThicknessMaximum");
					if(value && value->isNumber()) maximum = value->getDataf32();
					material->addParameter(MeshMaterial::TypeIridescenceThickness, Vector4f(minimum, maximum, 0.0f, 0.0f));
				} else if(name == "KHR_materials_sheen") {
					rows({ "sheenColorFactor", "sheenColorTexture" }, MeshMaterial::TypeSheen, nullptr);
					rows({ "sheenRoughnessFactor", "sheenRoughnessTexture" }, MeshMaterial::TypeSheenRoughness, nullptr);
				} else if(name == "KHR_materials_volume") {
					rows({ "attenuationColor", "attenuationDistance" }, MeshMaterial::TypeVolume, nullptr);
					rows({ "thicknessFactor", "thicknessTexture" }, MeshMaterial::TypeVolumeThickness, nullptr);
				} else if(name == "KHR_materials_anisotropy") {
					rows({ "anisotropyStrength" }, MeshMaterial::TypeAnisotropy, nullptr);
					rows({ "anisotropyRotation" }, MeshMaterial::TypeAnisotropyAngle, nullptr);
					// The anisotropy texture has the direction in red and green and the strength
					// in blue, so it is loaded once for the angle and once for the strength.
					layout = String::format("rg=%s, b=%s", MeshMaterial::TypeAnisotropyAngle, MeshMaterial::TypeAnisotropy);
					for(const Json *member : extension->getChildren()) {
						if(member->getName() != "anisotropyTexture") continue;
						load_material(member, material, MeshMaterial::TypeAnisotropy, layout.get());
						load_material(member, material, MeshMaterial::TypeAnisotropyAngle, layout.get());
					}
				} else if(name == "KHR_materials_transmission") {
					rows({ "transmissionFactor" }, MeshMaterial::TypeTransmission, nullptr);
					rows({ "transmissionTexture" }, MeshMaterial::TypeTransmission, "r=%s");
				} else if(name == "KHR_materials_ior") {
					rows({ "ior" }, MeshMaterial::TypeRefractiveIndex, nullptr);
				} else if(name == "KHR_materials_emissive_strength") {
					const Json *value = GLTFRead::child(extension, "emissiveStrength");
					// The strength is a scalar beside the emission colour and texture of the same
					// type. The writer finds it again by its scalar flag.
					if(value && value->isNumber()) material->addParameter(MeshMaterial::TypeEmission, value->getDataf32());
				} else {
					Log::printf(Log::Warning, "MeshStreamGLTF::get_material(): unknown extension %s\n", name.get());
				}
			}
		}

		// Order of precedence: a core block with members wins, then specular-glossiness, then the
		// common values. Just one of them supplies the diffuse colour.
		if(is_empty(pbr) && specular_glossiness) {
			for(const Json *member : specular_glossiness->getChildren()) {
				const String &key = member->getName();
				if(key == "diffuseFactor" || key == "diffuseTexture") {
					load_material(member, material, MeshMaterial::TypeDiffuse, nullptr);
				} else if(key == "specularFactor") {
					load_material(member, material, MeshMaterial::TypeSpecular, nullptr);
				} else if(key == "glossinessFactor") {
					load_material(member, material, MeshMaterial::TypeGlossiness, nullptr);
				} else if(key == "specularGlossinessTexture") {
					layout = String::format("rgb=%s, a=%s", MeshMaterial::TypeSpecular, MeshMaterial::TypeGlossiness);
					load_material(member, material, MeshMaterial::TypeSpecular, layout.get());
					load_material(member, material, MeshMaterial::TypeGlossiness, layout.get());
				}
			}
		} else if(is_empty(pbr)) {
			// Values inside the extension replace those that stand directly in the material.
			if(common && GLTFRead::child(common, "values")) values = GLTFRead::child(common, "values");
			if(values) {
				static const struct { const char *key; const char *type; } rows[] = {
					{ "emission", MeshMaterial::TypeEmission },
					{ "ambient", MeshMaterial::TypeAmbient },
					{ "diffuse", MeshMaterial::TypeDiffuse },
					{ "specular", MeshMaterial::TypeSpecular },
					{ "shininess", MeshMaterial::TypeShininess },
					{ "transparent", MeshMaterial::TypeTransparent },
					{ "transparency", MeshMaterial::TypeTransparency },
				};
				for(const Json *member : values->getChildren()) {
					for(const auto &row : rows) {
						if(member->getName() == row.key) load_material(member, material, row.type, nullptr);
					}
				}
			}
		}

		materials.append(object, material);
		return material;
	}

	/*
	 */
	MeshAttachment *MeshStreamGLTF::get_camera(const Json *reference) {
		// The key is the referencing JSON node, not the camera it leads to, so two references to
		// one camera build two attachments.
		auto cached = cameras.find(reference);
		if(cached) return cached->data;
		const Json *camera = get_reference("cameras", reference);
		if(camera == nullptr) return nullptr;
		const String &type = camera->getData("type", String::null);
		MeshAttachment::Type attachment_type = MeshAttachment::TypeUnknown;
		if(type == "perspective") attachment_type = MeshAttachment::TypeCameraPerspective;
		else if(type == "orthographic") attachment_type = MeshAttachment::TypeCameraOrthographic;
		else {
			Log::printf(Log::Error, "MeshStreamGLTF::get_camera(): unknown camera \"%s\"\n", type.get());
			return nullptr;
		}
		MeshAttachment *ret = new MeshAttachment(attachment_type, camera->getData("name", String::null).get());
		// The numbers sit in a member named after the type, so the type string checked above
		// serves as the key.
		const Json *members = GLTFRead::child(camera, type.get());
		if(members) {
			for(const Json *member : members->getChildren()) {
				const String &key = member->getName();
				// A member that is not a number is stored as 0. Keys outside the list below are
				// kept under their own name.
				float32_t value = (member->isNumber()) ? member->getDataf32() : 0.0f;
				if(key == "aspectRatio") ret->addParameter(MeshAttachment::TypeAspect, value);
				else if(key == "yfov") ret->addParameter(MeshAttachment::TypeFovY, value * Degrees);
				else if(key == "xmag") ret->addParameter(MeshAttachment::TypeSizeX, value);
				else if(key == "ymag") ret->addParameter(MeshAttachment::TypeSizeY, value);
				else if(key == "znear") ret->addParameter(MeshAttachment::TypeZNear, value);
				else if(key == "zfar") ret->addParameter(MeshAttachment::TypeZFar, value);
				else ret->addParameter(key.get(), value);
			}
		}
		cameras.append(reference, ret);
		return ret;
	}

	MeshAttachment *MeshStreamGLTF::get_light(const Json *reference) {
		// Keyed by the referencing node, as in get_camera(). An unknown type returns before the
		// append, so it is not cached and is logged again at the next call.
		auto cached = lights.find(reference);
		if(cached) return cached->data;
		// The lights stand in an array inside the KHR_lights_punctual extension, hence the extra
		// name in the reference.
		const Json *light = get_reference("KHR_lights_punctual", "lights", reference);
		if(light == nullptr) return nullptr;
		const String &type = light->getData("type", String::null);
		MeshAttachment::Type attachment_type = MeshAttachment::TypeUnknown;
		if(type == "directional") attachment_type = MeshAttachment::TypeLightGlobal;
		else if(type == "point") attachment_type = MeshAttachment::TypeLightPoint;
		else if(type == "spot") attachment_type = MeshAttachment::TypeLightSpot;
		else {
			Log::printf(Log::Error, "MeshStreamGLTF::get_light(): unknown light \"%s\"\n", type.get());
			return nullptr;
		}
		MeshAttachment *ret = new MeshAttachment(attachment_type, light->getData("name", String::null).get());
		const Json *color = GLTFRead::child(light, "color");
		Color value;
		if(color && get_color(color, value)) ret->addParameter(MeshAttachment::TypeColor, value);
		const Json *intensity = GLTFRead::child(light, "intensity");
		if(intensity) ret->addParameter(MeshAttachment::TypeIntensity, (intensity->isNumber()) ? intensity->getDataf32() : 0.0f);
		const Json *range = GLTFRead::child(light, "range");
		if(range) ret->addParameter(MeshAttachment::TypeRadius, (range->isNumber()) ? range->getDataf32() : 0.0f);
		// Colour, intensity and range stand on the light itself, the cone angles in a member named
		// after the type, "spot".
		const Json *members = GLTFRead::child(light, type.get());
		if(members) {
			for(const Json *member : members->getChildren()) {
				const String &key = member->getName();
				float32_t number = (member->isNumber()) ? member->getDataf32() : 0.0f;
				if(key == "innerConeAngle") ret->addParameter(MeshAttachment::TypeInnerAngle, number * Degrees);
				else if(key == "outerConeAngle") ret->addParameter(MeshAttachment::TypeOuterAngle, number * Degrees);
				else ret->addParameter(key.get(), number);
			}
		}
		lights.append(reference, ret);
		return ret;
	}

} // namespace Pelk
