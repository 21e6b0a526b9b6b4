// COLLADA materials (profile_COMMON effects), their binding per instance, and
// lights and cameras. Image names are kept as names; no file is opened here.
#include <core/PelkLog.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>

#include "PelkMeshDAE.h"

namespace Pelk {

	/*
	 */
	MeshMaterial *MeshStreamDAE::get_material(const String &url) {
		// The url minus its leading '#' keys the materials cache, so a second request returns the
		// same object. Parsing runs material, instance_effect, effect, profile_COMMON, technique
		// and then the shading element. Each broken link returns null before anything is allocated
		// or cached.
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_material(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		String id = url.substring(1);
		{
			auto it = materials.find(id);
			if(it) return it->data;
		}
		const Xml *xml = get_reference(url);
		if(xml == nullptr) return nullptr;
		const Xml *instance = xml->getChild("instance_effect");
		if(instance == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_material(): material instance_effect is not defined\n");
			return nullptr;
		}
		const Xml *effect = get_reference(instance->getAttribute("url", String::null));
		if(effect == nullptr) return nullptr;
		const Xml *profile = effect->getChild("profile_COMMON");
		if(profile == nullptr) return nullptr;
		const Xml *technique = profile->getChild("technique");
		if(technique == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_material(): profile_COMMON technique is not defined\n");
			return nullptr;
		}
		const Xml *brdf = nullptr;
		// The order is a priority: brdf is assigned while it is still null, so phong wins over
		// blinn if a technique holds both.
		for(const char *name : { "phong", "blinn", "lambert", "constant" }) {
			if(brdf == nullptr) brdf = technique->getChild(name);
		}
		if(brdf == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_material(): technique brdf is not defined\n");
			return nullptr;
		}
		// Maps a profile name to its technique under extra. Where a profile appears twice, the
		// first one is kept.
		Map<String, const Xml*> extras;
		if(const Xml *extra = technique->getChild("extra")) {
			for(const Xml *child : extra->getChildren()) {
				if(child->getName() != "technique") continue;
				const String &name = child->getAttribute("profile", String::null);
				if(!extras.find(name)) extras.append(name, child);
			}
		}

		// No return path fails from here on, so the material can enter the cache before its
		// parameters are read. A parameter that can't be resolved is skipped and the others still
		// load.
		MeshMaterial *material = new MeshMaterial(xml->getAttribute("name", String::null).get());
		material->addParameter(MeshMaterial::TypeTechnique, brdf->getName());
		materials.append(id, material);

		for(const Parameter &row : material_parameters) {
			const Xml *element = brdf->getChild(row.name);
			// The shading element takes precedence. The extra technique is searched when that
			// element is absent and the table row names a profile.
			if(element == nullptr && row.profile) {
				auto it = extras.find(row.profile);
				if(it) element = it->data->getChild(row.name);
			}
			if(element == nullptr) continue;
			// The float, color, param and texture children are tested independently, so one
			// element can give a parameter both a value and an image name.
			if(const Xml *value = element->getChild("float")) {
				// The parameter is added without checking the read, so 1.0 is the value if the
				// element holds no number.
				float32_t scalar = 1.0f;
				value->getData(&scalar, 1);
				material->addParameter(row.type, scalar);
			}
			if(const Xml *value = element->getChild("color")) {
				float32_t c[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
				// Needs four numbers. A shorter list adds no parameter instead of a partly filled
				// colour.
				if(value->getData(c, 4) == 4) material->addParameter(row.type, Color(c[0], c[1], c[2], c[3]));
			}
			if(const Xml *value = element->getChild("param")) {
				const Xml *param = get_identifier(effect, value->getAttribute("ref", String::null));
				if(param) {
					float32_t c[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
					// The colour held so far is read before being replaced, because float3 has no
					// alpha and may be short. With "0.5 0.25" n is 2: red and green come from the
					// list, blue and alpha from this colour.
					Color color = material->getParameterColor(row.type);
					if(const Xml *f = param->getChild("float")) {
						if(f->getData(c, 1) >= 1) material->addParameter(row.type, c[0]);
					} else if(const Xml *f3 = param->getChild("float3")) {
						uint32_t n = f3->getData(c, 3);
						if(n >= 1) material->addParameter(row.type, Color(c[0], (n > 1) ? c[1] : color.g, (n > 2) ? c[2] : color.b, color.a));
					} else if(const Xml *f4 = param->getChild("float4")) {
						// Components missing from the list keep the 1.0 they were initialised
						// with.
						if(f4->getData(c, 4) >= 1) material->addParameter(row.type, Color(c[0], c[1], c[2], c[3]));
					}
				}
			}
			// The texture attribute names a newparam of the effect, not an image. The image is
			// reached through its sampler2D, either directly by instance_image or by way of a
			// source that names a surface.
			if(const Xml *value = element->getChild("texture")) {
				const Xml *param = get_identifier(effect, value->getAttribute("texture", String::null));
				const Xml *sampler = (param) ? param->getChild("sampler2D") : nullptr;
				if(sampler == nullptr) continue;
				const Xml *image = nullptr;
				if(const Xml *instance_image = sampler->getChild("instance_image")) {
					image = get_reference(instance_image->getAttribute("url", String::null));
				} else if(const Xml *source = sampler->getChild("source")) {
					const Xml *surface = get_identifier(effect, source->getData());
					const Xml *init = (surface && surface->getChild("surface")) ? surface->getChild("surface")->getChild("init_from") : nullptr;
					// The surface's init_from holds a bare image id, while get_reference() takes a
					// url, hence the added '#'.
					if(init) image = get_reference("#" + init->getData());
				} else {
					Log::printf(Log::Error, "MeshStreamDAE::get_material(): sampler source is not defined\n");
				}
				const Xml *init = (image) ? image->getChild("init_from") : nullptr;
				if(init == nullptr) continue;
				// The file name may sit in a ref child of init_from or directly in its text. Both
				// end up in the same pointer.
				if(init->getChild("ref")) init = init->getChild("ref");
				String file = init->getData();
				// Backslashes become forward slashes so that paths written on Windows have one
				// separator form.
				for(uint32_t i = 0; i < file.size(); i++) {
					if(file[i] == '\\') file[i] = '/';
				}
				material->addParameter(row.type, file);
			}
		}
		return material;
	}

	/*
	 */
	bool MeshStreamDAE::load_material(const Xml *instance, MeshGeometry *geometry) {
		// False means there was no usable bind_material. True means the list was walked, even if
		// none of its entries could be bound.
		const Xml *bind = instance->getChild("bind_material");
		if(bind == nullptr) return false;
		const Xml *technique = bind->getChild("technique_common");
		if(technique == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::load_material(): bind_material technique_common is not defined\n");
			return false;
		}
		for(const Xml *child : technique->getChildren()) {
			if(child->getName() != "instance_material") continue;
			if(!child->isAttribute("symbol") || !child->isAttribute("target")) {
				Log::printf(Log::Error, "MeshStreamDAE::load_material(): invalid instance_material\n");
				continue;
			}
			// on a shared geometry only the symbols still naming a placeholder bind
			uint32_t index = geometry->findMaterial(child->getAttribute("symbol", String::null).get());
			// Maxu32 is the not-found result. Testing it first also avoids loading a material that
			// nothing would use.
			if(index == Maxu32) continue;
			MeshMaterial *material = get_material(child->getAttribute("target", String::null));
			if(material == nullptr) continue;
			MeshMaterial *placeholder = geometry->getMaterial(index);
			// get_material() returns the cached object, which other instances may bind too. The
			// geometry therefore gets a material of its own, and setting indices on it leaves the
			// cached one alone.
			MeshMaterial *copy = new MeshMaterial(material);
			// Order matters: the indices are fetched while the placeholder exists, the copy takes
			// its slot in the geometry, and the placeholder is deleted last.
			MeshIndices *indices = placeholder->getIndices();
			geometry->replaceMaterial(placeholder, copy);
			copy->setIndices(indices);
			delete placeholder;
		}
		return true;
	}

	/*
	 */
	MeshAttachment *MeshStreamDAE::get_light(const String &url) {
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_light(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		String id = url.substring(1);
		{
			// Nodes that instance the same light receive the same attachment pointer, so a change
			// made through one is seen by the others.
			auto it = lights.find(id);
			if(it) return it->data;
		}
		const Xml *xml = get_reference(url);
		if(xml == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_light(): can't get light\n");
			return nullptr;
		}
		if(xml->getName() != "light" || xml->getNumChildren() == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::get_light(): invalid light node \"%s\"\n", xml->getName().get());
			return nullptr;
		}
		const Xml *technique = xml->getChild("technique_common");
		if(technique == nullptr || technique->getNumChildren() == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::get_light(): light technique_common is not defined\n");
			return nullptr;
		}
		// The first child of technique_common decides the light type. Other element names, ambient
		// among them, end in the error below.
		const Xml *element = technique->getChild(0u);
		MeshAttachment::Type type = MeshAttachment::TypeUnknown;
		if(element->getName() == "directional") type = MeshAttachment::TypeLightGlobal;
		else if(element->getName() == "point") type = MeshAttachment::TypeLightPoint;
		else if(element->getName() == "spot") type = MeshAttachment::TypeLightSpot;
		else {
			Log::printf(Log::Error, "MeshStreamDAE::get_light(): unknown light type \"%s\"\n", element->getName().get());
			return nullptr;
		}
		MeshAttachment *light = new MeshAttachment(type, xml->getAttribute("name", String::null).get());
		float32_t c[3];
		// The array has no initial values, so it is used only when three numbers were read. Alpha
		// is fixed at 1.
		if(element->getData("color", c, 3) == 3) light->addParameter(MeshAttachment::TypeColor, Color(c[0], c[1], c[2], 1.0f));
		for(const Parameter &row : light_parameters) {
			if(const Xml *value = element->getChild(row.name)) light->addParameter(row.type, value->getDataf32());
		}
		if(const Xml *extra = xml->getChild("extra")) load_attachment(extra, light);
		// Cached once complete. Failed lookups are not remembered, so a bad url logs its error
		// again on the next request.
		lights.append(id, light);
		return light;
	}

	MeshAttachment *MeshStreamDAE::get_camera(const String &url) {
		// Works like get_light(), with its own cache and one more level: technique_common sits
		// inside optics.
		if(!is_url(url)) {
			Log::printf(Log::Error, "MeshStreamDAE::get_camera(): invalid url \"%s\"\n", url.get());
			return nullptr;
		}
		String id = url.substring(1);
		{
			auto it = cameras.find(id);
			if(it) return it->data;
		}
		const Xml *xml = get_reference(url);
		if(xml == nullptr) {
			Log::printf(Log::Error, "MeshStreamDAE::get_camera(): can't get camera\n");
			return nullptr;
		}
		if(xml->getName() != "camera" || xml->getNumChildren() == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::get_camera(): invalid camera node \"%s\"\n", xml->getName().get());
			return nullptr;
		}
		const Xml *optics = xml->getChild("optics");
		if(optics == nullptr || optics->getNumChildren() == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::get_camera(): camera optics is not defined\n");
			return nullptr;
		}
		const Xml *technique = optics->getChild("technique_common");
		if(technique == nullptr || technique->getNumChildren() == 0) {
			Log::printf(Log::Error, "MeshStreamDAE::get_camera(): optics technique_common is not defined\n");
			return nullptr;
		}
		const Xml *element = technique->getChild(0u);
		MeshAttachment::Type type = MeshAttachment::TypeUnknown;
		if(element->getName() == "perspective") type = MeshAttachment::TypeCameraPerspective;
		else if(element->getName() == "orthographic") type = MeshAttachment::TypeCameraOrthographic;
		else {
			Log::printf(Log::Error, "MeshStreamDAE::get_camera(): unknown camera type \"%s\"\n", element->getName().get());
			return nullptr;
		}
		MeshAttachment *camera = new MeshAttachment(type, xml->getAttribute("name", String::null).get());
		// The row table pairs element names with parameter types. Elements missing from the
		// document leave their parameter unset, with no default added.
		for(const Parameter &row : camera_parameters) {
			if(const Xml *value = element->getChild(row.name)) camera->addParameter(row.type, value->getDataf32());
		}
		if(const Xml *extra = xml->getChild("extra")) load_attachment(extra, camera);
		cameras.append(id, camera);
		return camera;
	}

	// Child elements become parameters named after their tags. Techniques of any profile are
	// accepted, and the result is true even when nothing was added.
	bool MeshStreamDAE::load_attachment(const Xml *extra, MeshAttachment *attachment) {
		for(const Xml *technique : extra->getChildren()) {
			if(technique->getName() != "technique") continue;
			for(const Xml *child : technique->getChildren()) {
				const String &type = child->getAttribute("type", String::null);
				// The type attribute selects the conversion. An int is stored as float32, which is
				// exact up to 16777216, so 16777217 becomes 16777216. Any other type, or none, is
				// kept as text.
				if(type == "float") attachment->addParameter(child->getName().get(), child->getDataf32());
				else if(type == "int") attachment->addParameter(child->getName().get(), (float32_t)child->getDatai32());
				else attachment->addParameter(child->getName().get(), child->getData());
			}
		}
		return true;
	}

} // namespace Pelk
