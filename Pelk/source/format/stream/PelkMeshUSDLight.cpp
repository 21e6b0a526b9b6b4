// USD lights and cameras: attachments of the enclosing prim's node with the
// values taken as authored (angles in degrees, colours linear) and the prim's
// own transform.
#include <core/PelkLog.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	namespace {

		// Selects how add_parameter() reads an attribute: as one float, as three floats, as an
		// integer taken for a bool, or as an asset path string.
		enum Kind : uint32_t {
			KindScalar = 0,
			KindColor,
			KindBool,
			KindName,
		};

		// One table row: the USD attribute name, the attachment parameter it becomes and the way
		// its value is read. The type is held by address and read in add_parameter(), so the row
		// stays right whatever the order in which static objects are initialised.
		struct Parameter {
			const char *name;
			const char *const *type;
			Kind kind;
		};

		// A name must match a row in full. The bare and the "inputs:" spelling of a name lead to
		// the same type, so load_light() needs no prefix handling. A texture file goes under the
		// colour type too, as a string beside the colour value.
		const Parameter light_parameters[] = {
			{ "color", &MeshAttachment::TypeColor, KindColor },
			{ "inputs:color", &MeshAttachment::TypeColor, KindColor },
			{ "colorTemperature", &MeshAttachment::TypeTemperature, KindScalar },
			{ "temperature", &MeshAttachment::TypeTemperature, KindScalar },
			{ "inputs:temperature", &MeshAttachment::TypeTemperature, KindScalar },
			{ "intensity", &MeshAttachment::TypeIntensity, KindScalar },
			{ "inputs:intensity", &MeshAttachment::TypeIntensity, KindScalar },
			{ "exposure", &MeshAttachment::TypeExposure, KindScalar },
			{ "inputs:exposure", &MeshAttachment::TypeExposure, KindScalar },
			{ "diffuse", &MeshAttachment::TypeDiffuse, KindScalar },
			{ "inputs:diffuse", &MeshAttachment::TypeDiffuse, KindScalar },
			{ "specular", &MeshAttachment::TypeSpecular, KindScalar },
			{ "inputs:specular", &MeshAttachment::TypeSpecular, KindScalar },
			{ "width", &MeshAttachment::TypeWidth, KindScalar },
			{ "inputs:width", &MeshAttachment::TypeWidth, KindScalar },
			{ "height", &MeshAttachment::TypeHeight, KindScalar },
			{ "inputs:height", &MeshAttachment::TypeHeight, KindScalar },
			{ "radius", &MeshAttachment::TypeRadius, KindScalar },
			{ "inputs:radius", &MeshAttachment::TypeRadius, KindScalar },
			{ "length", &MeshAttachment::TypeLength, KindScalar },
			{ "inputs:length", &MeshAttachment::TypeLength, KindScalar },
			{ "shadow:enable", &MeshAttachment::TypeShadow, KindBool },
			{ "shaping:cone:angle", &MeshAttachment::TypeOuterAngle, KindScalar },
			{ "texture:file", &MeshAttachment::TypeColor, KindName },
		};

		const Parameter camera_parameters[] = {
			{ "fStop", &MeshAttachment::TypeFStop, KindScalar },
			{ "exposure", &MeshAttachment::TypeExposure, KindScalar },
			{ "focalLength", &MeshAttachment::TypeFocalLength, KindScalar },
			{ "focusDistance", &MeshAttachment::TypeFocusDistance, KindScalar },
			{ "horizontalAperture", &MeshAttachment::TypeApertureX, KindScalar },
			{ "verticalAperture", &MeshAttachment::TypeApertureY, KindScalar },
		};

		// The table size is deduced from the array, so the light and camera tables share this
		// linear search. The result points into the static table and stays valid; null means that
		// the name has no row.
		template <uint32_t Size> const Parameter *find_parameter(const Parameter (&parameters)[Size], const String &name) {
			for(const Parameter &parameter : parameters) {
				if(name == parameter.name) return &parameter;
			}
			return nullptr;
		}

		// the default value as floats; false without one
		bool get_floats(const Usd *attribute, Array<float32_t> &values) {
			// Cleared first, so a caller's array holds nothing old when there is no default value.
			values.clear();
			uint32_t index = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(index == Maxu32) return false;
			// An array of no values counts as a failure too, so callers can rely on at least one
			// value after true.
			return (attribute->getPropertyArray(index, values, 0) > 0);
		}

		// a value that can't be read adds nothing
		void add_parameter(MeshAttachment *attachment, const Usd *attribute, const Parameter &parameter) {
			const char *type = *parameter.type;
			// Used by the bool and scalar branches. The name and colour branches return earlier
			// and do their own lookup, which is why the Maxu32 test comes after them.
			uint32_t index = attribute->getDefaultProperty(Usd::PropertyTypeUnknown);
			if(parameter.kind == KindName) {
				// An empty path is dropped, so the attachment gets no file parameter with an empty
				// name.
				String name = attribute->getPropertyString(Usd::PropertyTypeAssetPath);
				if(!name.empty()) attachment->addParameter(type, name);
				return;
			}
			if(parameter.kind == KindColor) {
				Array<float32_t> values;
				// Exactly three components are required and alpha is set to 1: an authored (1,
				// 0.5, 0.2) becomes Color(1, 0.5, 0.2, 1). The values stay linear, unlike the
				// material colours, which are encoded.
				if(get_floats(attribute, values) && values.size() == 3) attachment->addParameter(type, Color(values[0], values[1], values[2], 1.0f));
				return;
			}
			if(index == Maxu32) return;
			bool status = true;
			if(parameter.kind == KindBool) {
				// The bool is read as an integer and a value other than 0 is true. The status
				// starts as true, and the parameter is added if the read leaves it so.
				int32_t value = attribute->getPropertyNumberi32(index, &status);
				if(status) attachment->addParameter(type, (value != 0));
				return;
			}
			float32_t value = attribute->getPropertyNumberf32(index, &status);
			if(status) attachment->addParameter(type, value);
		}

	} // namespace

	/*
	 */
	MeshNode *MeshStreamUSD::load_light(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)mesh;
		const String &class_name = usd->getClassName();
		MeshAttachment::Type type = MeshAttachment::TypeUnknown;
		// The four shaped lights share one type. What still tells them apart is which of the
		// radius, width, height and length parameters they carry.
		if(class_name == "DistantLight") type = MeshAttachment::TypeLightGlobal;
		else if(class_name == "SphereLight" || class_name == "DiskLight" || class_name == "RectLight" || class_name == "CylinderLight") type = MeshAttachment::TypeLightPoint;
		else if(class_name == "DomeLight") type = MeshAttachment::TypeLightImage;
		else {
			Log::printf(Log::Error, "MeshStreamUSD::load_light(): unknown light \"%s\"\n", class_name.get());
			return nullptr;
		}
		// an attachment lives on a node
		if(parent == nullptr) return nullptr;

		// Created after the class and parent checks, so no early return above has an attachment to
		// free.
		MeshAttachment *light = new MeshAttachment(type);
		light->setName(usd->getName().get());
		parent->addAttachment(light, true);
		for(const Usd *attribute : usd->getAttributes()) {
			const String &name = attribute->getName();
			// Names beginning with "xformOp" are passed over without a warning, because the
			// transform is taken from the prim as a whole by load_xform() below.
			if(const Parameter *parameter = find_parameter(light_parameters, name)) add_parameter(light, attribute, *parameter);
			else if(!name.begins("xformOp")) Log::printf(Log::Warning, "MeshStreamUSD::load_light(): unknown light attribute \"%s\"\n", name.get());
		}
		// A point light with a cone angle becomes a spot light. This has to wait until the loop is
		// done, since the angle may come anywhere among the attributes. The parameter itself is
		// tested, so an angle that could not be read leaves a point light, and a DistantLight with
		// an angle keeps its type.
		if(type == MeshAttachment::TypeLightPoint && light->hasParameterFlag(MeshAttachment::TypeOuterAngle, MeshAttachment::FlagScalarf32)) {
			light->setType(MeshAttachment::TypeLightSpot);
		}
		light->setTransform(Matrix4x3f(load_xform(usd)));
		// Null is the normal result here as well as the failing one: the light hangs on the parent
		// and makes no node of its own.
		return nullptr;
	}

	/*
	 */
	MeshNode *MeshStreamUSD::load_camera(const Usd *usd, Mesh &mesh, MeshNode *parent) {
		(void)mesh;
		const Usd *projection = usd->getAttribute("projection");
		if(projection == nullptr) return nullptr;
		MeshAttachment::Type type = MeshAttachment::TypeCameraPerspective;
		// An attribute that is declared without a value keeps the perspective type chosen above.
		if(projection->getNumProperties()) {
			String value = projection->getPropertyString(Usd::PropertyTypeUnknown);
			if(value == "orthographic") type = MeshAttachment::TypeCameraOrthographic;
			else if(value != "perspective") {
				Log::printf(Log::Error, "MeshStreamUSD::load_camera(): unknown camera \"%s\" %u\n", value.get(), projection->getNumProperties());
				// Nothing has been created yet, so an unknown projection leaves the parent as it
				// was.
				return nullptr;
			}
		}
		if(parent == nullptr) return nullptr;

		MeshAttachment *camera = new MeshAttachment(type);
		camera->setName(usd->getName().get());
		parent->addAttachment(camera, true);
		for(const Usd *attribute : usd->getAttributes()) {
			const String &name = attribute->getName();
			// One attribute gives two parameters, which a table row can't express. Near and far
			// are added together or not at all: (0.1, 1000) gives a near plane of 0.1 and a far
			// plane of 1000.
			if(name == "clippingRange") {
				Array<float32_t> values;
				if(get_floats(attribute, values) && values.size() == 2) {
					camera->addParameter(MeshAttachment::TypeZNear, values[0]);
					camera->addParameter(MeshAttachment::TypeZFar, values[1]);
				}
			} else if(const Parameter *parameter = find_parameter(camera_parameters, name)) {
				// Focal length and apertures are passed on as authored, with no change of unit
				// here.
				add_parameter(camera, attribute, *parameter);
			} else if(name != "projection" && !name.begins("xformOp")) {
				// The projection was handled before the loop and the transform operations are left
				// to load_xform(), so neither is reported as unknown.
				Log::printf(Log::Warning, "MeshStreamUSD::load_camera(): unknown camera attribute \"%s\"\n", name.get());
			}
		}
		camera->setTransform(Matrix4x3f(load_xform(usd)));
		// As in load_light(), null does not mean failure: the camera is already on the parent
		// node.
		return nullptr;
	}

} // namespace Pelk
