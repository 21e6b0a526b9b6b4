// Node attachment: parameters are found by their type name; adding a value
// of another kind to a present parameter keeps its earlier values.
#include <math/PelkQuaternion.h>

#include "PelkMeshAttachment.h"
#include "PelkMeshNode.h"

namespace Pelk {

	/*
	 */
	const char *MeshAttachment::TypeColor = "color";
	// Parameters are looked up by comparing these texts, so changing one stops it matching
	// parameters stored under the former text.
	const char *MeshAttachment::TypeIntensity = "intensity";
	const char *MeshAttachment::TypeTemperature = "temperature";
	const char *MeshAttachment::TypeInnerAngle = "innerAngle";
	const char *MeshAttachment::TypeOuterAngle = "outerAngle";
	const char *MeshAttachment::TypeAttenuation = "attenuation";
	const char *MeshAttachment::TypeDiffuse = "diffuse";
	const char *MeshAttachment::TypeSpecular = "specular";
	const char *MeshAttachment::TypeWidth = "width";
	const char *MeshAttachment::TypeHeight = "height";
	const char *MeshAttachment::TypeRadius = "radius";
	const char *MeshAttachment::TypeLength = "length";
	const char *MeshAttachment::TypeShadow = "shadow";
	const char *MeshAttachment::TypeAspect = "aspect";
	const char *MeshAttachment::TypeFovX = "fovX";
	const char *MeshAttachment::TypeFovY = "fovY";
	const char *MeshAttachment::TypeSizeX = "sizeX";
	const char *MeshAttachment::TypeSizeY = "sizeY";
	const char *MeshAttachment::TypeZNear = "znear";
	const char *MeshAttachment::TypeZFar = "zfar";
	const char *MeshAttachment::TypeFStop = "fStop";
	const char *MeshAttachment::TypeExposure = "exposure";
	const char *MeshAttachment::TypeApertureX = "apertureX";
	const char *MeshAttachment::TypeApertureY = "apertureY";
	const char *MeshAttachment::TypeFocalLength = "focalLength";
	const char *MeshAttachment::TypeFocusDistance = "focusDistance";

	// Indexed directly by the Type value, so the order must follow the enum. The array has
	// NumTypes entries, and a type added without a name here would leave a null pointer at the
	// end.
	static const char *mesh_attachment_type_names[MeshAttachment::NumTypes] = {
		"Unknown",
		"LightGlobal",
		"LightPoint",
		"LightSpot",
		"LightImage",
		"CameraPerspective",
		"CameraOrthographic",
	};

	/*
	 */
	MeshAttachment::MeshAttachment(const char *name) : name(name) {

	}

	MeshAttachment::MeshAttachment(Type type, const char *name) : name(name), type(type) {

	}

	// The node takes the attachment in through addAttachment, and it is used right after the
	// assert, so a valid node is required.
	MeshAttachment::MeshAttachment(MeshNode *node, const char *name) : name(name) {
		PELK_ASSERT(node != nullptr, "MeshAttachment::MeshAttachment(): node is null");
		node->addAttachment(this, false);
	}

	// The node is not among the copied members, so copying does not put the new attachment into
	// the source's node.
	MeshAttachment::MeshAttachment(const MeshAttachment *attachment) : name(attachment->name), data(attachment->data), type(attachment->type), parameters(attachment->parameters), transform(attachment->transform) {

	}

	MeshAttachment::MeshAttachment(const MeshAttachment &attachment) : MeshAttachment(&attachment) {

	}

	MeshAttachment::~MeshAttachment() {
		clear();
		parameters.release();
	}

	// Also detaches from the node, which the destructor relies on so that the node is not left
	// with a dangling pointer. Use clearParameters() to empty only the parameters.
	void MeshAttachment::clear() {
		type = TypeUnknown;
		name.clear();
		if(node) node->removeAttachment(this);
		node = nullptr;
		data.clear();
		parameters.clear();
		transform.setIdentity();
	}

	/*
	 */
	const char *MeshAttachment::getTypeName(Type type) {
		// Values beyond the table fall back to the unknown name instead of reading past its end.
		if(type >= NumTypes) return mesh_attachment_type_names[TypeUnknown];
		return mesh_attachment_type_names[type];
	}

	// Null detaches. The else branch may use node untested: n is null there and differs from node.
	void MeshAttachment::setNode(MeshNode *n, bool check) {
		if(n == node) return;
		if(n) n->addAttachment(this, check);
		else node->removeAttachment(this);
	}

	/*
	 */
	void MeshAttachment::clearParameters() {
		parameters.clear();
	}

	// Returns false when nothing has that type name. Parameter indices obtained before a removal
	// may no longer name the same entry and should be looked up again.
	bool MeshAttachment::removeParameter(const char *type) {
		uint32_t index = findParameter(type);
		if(index == Maxu32) return false;
		parameters.remove(index);
		return true;
	}

	// Replaces the whole set rather than merging, so parameters present only here are lost.
	// Copying from itself is skipped.
	void MeshAttachment::copyParameters(const MeshAttachment *attachment) {
		if(attachment != this) parameters = attachment->parameters;
	}

	// A linear search that returns the first match, or Maxu32 when there is none. add_parameter
	// searches before it appends, so adding a value does not create a second entry of the same
	// type name.
	uint32_t MeshAttachment::findParameter(const char *type) const {
		if(type == nullptr) type = "";
		for(uint32_t i = 0; i < parameters.size(); i++) {
			if(parameters[i].type == type) return i;
		}
		return Maxu32;
	}

	const String &MeshAttachment::getParameterType(uint32_t index) const {
		return get_parameter(index).type;
	}

	// Finds or creates the entry and adds the new kind to its flags. Adding 2.0f and then true
	// under "intensity" leaves one entry holding both a scalar and a boolean, each read through
	// its own getter.
	MeshAttachment::Parameter &MeshAttachment::add_parameter(const char *type, Flags flags) {
		uint32_t index = findParameter(type);
		if(index == Maxu32) {
			// The size before the append is the index of the new entry, so the code below serves
			// new and existing parameters alike.
			index = parameters.size();
			Parameter &parameter = parameters.append();
			// a reused slot keeps the values of a removed parameter
			parameter = Parameter();
			parameter.type = type;
		}
		Parameter &parameter = parameters[index];
		parameter.flags = (Flags)(parameter.flags | flags);
		return parameter;
	}

	// The assert is the only range check, so callers of the index-based getters must pass an index
	// below the number of parameters.
	const MeshAttachment::Parameter &MeshAttachment::get_parameter(uint32_t index) const {
		PELK_ASSERT(index < parameters.size(), "MeshAttachment::getParameterFlags(): invalid index");
		return parameters[index];
	}

	// The flag is set inside add_parameter and the value stored through the returned reference,
	// which should not be kept, since a later append can move the entries.
	void MeshAttachment::addParameter(const char *type, bool value) {
		add_parameter(type, FlagBool).boolean = value;
	}

	// An int or double argument converts equally well to bool and to float32_t, which makes the
	// call ambiguous, so callers should pass the exact type.
	void MeshAttachment::addParameter(const char *type, float32_t value) {
		add_parameter(type, FlagScalarf32).scalarf = value;
	}

	void MeshAttachment::addParameter(const char *type, const Vector4f &value) {
		add_parameter(type, FlagVector4f).vector4f = value;
	}

	void MeshAttachment::addParameter(const char *type, const Color &value) {
		add_parameter(type, FlagColor).color = value;
	}

	// Without this overload a string literal would prefer the standard pointer-to-bool conversion
	// over building a String, and would be stored as a boolean.
	void MeshAttachment::addParameter(const char *type, const char *value) {
		add_parameter(type, FlagName).name = value;
	}

	void MeshAttachment::addParameter(const char *type, const String &value) {
		add_parameter(type, FlagName).name = value;
	}

	/*
	 */
	MeshAttachment::Flags MeshAttachment::getParameterFlags(uint32_t index) const {
		return get_parameter(index).flags;
	}

	// True when at least one of the asked flags is set, while hasParameterFlags needs all of them.
	// For an entry with only FlagBool, asking for FlagBool | FlagName gives true here and false
	// there.
	bool MeshAttachment::hasParameterFlag(uint32_t index, Flags flags) const {
		return ((get_parameter(index).flags & flags) != 0);
	}

	bool MeshAttachment::hasParameterFlags(uint32_t index, Flags flags) const {
		return ((get_parameter(index).flags & flags) == flags);
	}

	// The default is returned when the entry does not hold this kind. Kinds are not converted: a
	// scalar 1.0 is not read as true.
	bool MeshAttachment::getParameterBool(uint32_t index, bool value) const {
		const Parameter &parameter = get_parameter(index);
		return (parameter.flags & FlagBool) ? parameter.boolean : value;
	}

	float32_t MeshAttachment::getParameterScalarf32(uint32_t index, float32_t value) const {
		const Parameter &parameter = get_parameter(index);
		return (parameter.flags & FlagScalarf32) ? parameter.scalarf : value;
	}

	// Returns a reference either into the parameter or to the caller's default. A temporary passed
	// as the default lives only to the end of the full expression, so copy the result in that
	// case.
	const Vector4f &MeshAttachment::getParameterVector4f(uint32_t index, const Vector4f &value) const {
		const Parameter &parameter = get_parameter(index);
		return (parameter.flags & FlagVector4f) ? parameter.vector4f : value;
	}

	const Color &MeshAttachment::getParameterColor(uint32_t index, const Color &color) const {
		const Parameter &parameter = get_parameter(index);
		return (parameter.flags & FlagColor) ? parameter.color : color;
	}

	const String &MeshAttachment::getParameterName(uint32_t index, const String &name) const {
		const Parameter &parameter = get_parameter(index);
		return (parameter.flags & FlagName) ? parameter.name : name;
	}

	/*
	 */
	MeshAttachment::Flags MeshAttachment::getParameterFlags(const char *type) const {
		uint32_t index = findParameter(type);
		return (index != Maxu32) ? parameters[index].flags : FlagNone;
	}

	bool MeshAttachment::hasParameterFlag(const char *type, Flags flags) const {
		uint32_t index = findParameter(type);
		// The index test must come first, because Maxu32 must not reach the index-based overload.
		return (index != Maxu32 && hasParameterFlag(index, flags));
	}

	bool MeshAttachment::hasParameterFlags(const char *type, Flags flags) const {
		uint32_t index = findParameter(type);
		return (index != Maxu32 && hasParameterFlags(index, flags));
	}

	// The default covers two cases: no parameter of that name, and a parameter that holds other
	// kinds only.
	bool MeshAttachment::getParameterBool(const char *type, bool value) const {
		uint32_t index = findParameter(type);
		return (index != Maxu32) ? getParameterBool(index, value) : value;
	}

	float32_t MeshAttachment::getParameterScalarf32(const char *type, float32_t value) const {
		uint32_t index = findParameter(type);
		return (index != Maxu32) ? getParameterScalarf32(index, value) : value;
	}

	const Vector4f &MeshAttachment::getParameterVector4f(const char *type, const Vector4f &value) const {
		uint32_t index = findParameter(type);
		return (index != Maxu32) ? getParameterVector4f(index, value) : value;
	}

	const Color &MeshAttachment::getParameterColor(const char *type, const Color &color) const {
		uint32_t index = findParameter(type);
		return (index != Maxu32) ? getParameterColor(index, color) : color;
	}

	const String &MeshAttachment::getParameterName(const char *type, const String &name) const {
		// Unlike the other named getters, the caller's default applies only when the parameter is
		// missing; one that is present without a name value gives this empty string. It is static
		// because a reference to it is returned.
		static const String empty;
		uint32_t index = findParameter(type);
		if(index == Maxu32) return name;
		return getParameterName(index, empty);
	}

	/*
	 */
	void MeshAttachment::flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign) {
		// The qualifier selects the free function, which this member's name hides.
		Pelk::flipAxes(transform, axis_0, axis_1, sign);
	}

	void MeshAttachment::setTransform(const Vector3f &scale) {
		Vector3f t, s;
		Quaternionf r;
		// The matrix is split so that only the position is scaled: translation (1, 2, 3) with
		// scale 2 on each axis becomes (2, 4, 6), while rotation and the attachment's own scale
		// are put back as they were.
		transform.getComponents(t, r, s);
		transform.setComponents(t * scale, r, s);
	}

	/*
	 */
	// a value that is not greater-or-equal, NaN included, orders first
	static int32_t compare_scalar(float32_t a, float32_t b) {
		if(!(a >= b)) return -1;
		if(a > b) return 1;
		return 0;
	}

	// Orders by parameters alone; name, type, data and transform do not take part. Entries are
	// compared pairwise by position, so the same parameters added in another order compare as
	// different.
	int32_t MeshAttachment::compare(const MeshAttachment *attachment) const {
		// Settling the count first lets the loop index both arrays with one counter: 2 parameters
		// order before 3 whatever they contain.
		if(parameters.size() != attachment->parameters.size()) return (parameters.size() < attachment->parameters.size()) ? -1 : 1;
		for(uint32_t i = 0; i < parameters.size(); i++) {
			const Parameter &a = parameters[i];
			const Parameter &b = attachment->parameters[i];
			// Once the flags are known to be equal, testing a.flags below speaks for both sides,
			// and values of kinds that were never set are not compared.
			if((int32_t)a.flags != (int32_t)b.flags) return ((int32_t)a.flags < (int32_t)b.flags) ? -1 : 1;
			if(a.type != b.type) return (a.type < b.type) ? -1 : 1;
			if(a.flags & FlagBool) {
				if(a.boolean != b.boolean) return (a.boolean) ? 1 : -1;
			}
			if(a.flags & FlagScalarf32) {
				// A zero result means equal and falls through to the next kind, so the first
				// difference decides the order.
				if(int32_t c = compare_scalar(a.scalarf, b.scalarf)) return c;
			}
			if(a.flags & FlagVector4f) {
				for(uint32_t j = 0; j < 4; j++) {
					if(int32_t c = compare_scalar(a.vector4f.v[j], b.vector4f.v[j])) return c;
				}
			}
			if(a.flags & FlagColor) {
				for(uint32_t j = 0; j < 4; j++) {
					if(int32_t c = compare_scalar(a.color.c[j], b.color.c[j])) return c;
				}
			}
			if(a.flags & FlagName) {
				if(a.name != b.name) return (a.name < b.name) ? -1 : 1;
			}
		}
		return 0;
	}

	size_t MeshAttachment::getMemory() const {
		size_t ret = sizeof(MeshAttachment);
		ret += name.memory();
		ret += data.memory();
		// Each parameter owns two strings, whose memory is added one by one besides that of the
		// array.
		for(const Parameter &parameter : parameters) {
			ret += parameter.type.memory();
			ret += parameter.name.memory();
		}
		ret += parameters.memory();
		return ret;
	}

} // namespace Pelk
