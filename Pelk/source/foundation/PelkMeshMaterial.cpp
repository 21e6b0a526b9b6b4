/*
 * Keeps material parameters in a flat list searched by type text, each with a flag word telling
 * which of its value members are set. Every addParameter() overload goes through add_parameter(),
 * which finds or appends the entry and ORs in the flag, and then stores the value. The value
 * getters test that flag and return the caller's fallback when it is missing; those taking a type
 * name first resolve it to a position. Attaching to a geometry is left to MeshGeometry, and
 * clear(), which the destructor also runs, detaches before it drops the links.
 */
#include "PelkMeshGeometry.h"
#include "PelkMeshMaterial.h"

namespace Pelk {

	// Keys are matched by their text, so a parameter may also use a type that is not listed here.
	// The pointers are constant-initialized from literals and can be used by static initializers
	// elsewhere.
	const char *MeshMaterial::TypeBump = "bump";
	const char *MeshMaterial::TypeHeight = "height";
	const char *MeshMaterial::TypeNormal = "normal";
	const char *MeshMaterial::TypeEmission = "emission";
	const char *MeshMaterial::TypeOcclusion = "occlusion";
	const char *MeshMaterial::TypeOpacity = "opacity";
	const char *MeshMaterial::TypeAmbient = "ambient";
	const char *MeshMaterial::TypeDiffuse = "diffuse";
	const char *MeshMaterial::TypeSpecular = "specular";
	const char *MeshMaterial::TypeMetallic = "metallic";
	const char *MeshMaterial::TypeRoughness = "roughness";
	const char *MeshMaterial::TypeShininess = "shininess";
	const char *MeshMaterial::TypeGlossiness = "glossiness";
	const char *MeshMaterial::TypeTransparent = "transparent";
	const char *MeshMaterial::TypeTransparency = "transparency";
	const char *MeshMaterial::TypeTransmission = "transmission";
	const char *MeshMaterial::TypeReflective = "reflective";
	const char *MeshMaterial::TypeReflectivity = "reflectivity";
	const char *MeshMaterial::TypeRefractiveIndex = "refractive_index";
	const char *MeshMaterial::TypeClearcoat = "clearcoat";
	const char *MeshMaterial::TypeClearcoatNormal = "clearcoat_normal";
	const char *MeshMaterial::TypeClearcoatRoughness = "clearcoat_roughness";
	const char *MeshMaterial::TypeClearcoatGlossiness = "clearcoat_glossiness";
	const char *MeshMaterial::TypeIridescence = "iridescence";
	const char *MeshMaterial::TypeIridescenceThickness = "iridescence_thickness";
	const char *MeshMaterial::TypeIridescenceRefractiveIndex = "iridescence_refractive_index";
	const char *MeshMaterial::TypeSheen = "sheen";
	const char *MeshMaterial::TypeSheenRoughness = "sheen_roughness";
	const char *MeshMaterial::TypeVolume = "volume";
	const char *MeshMaterial::TypeVolumeThickness = "volume_thickness";
	const char *MeshMaterial::TypeAnisotropy = "anisotropy";
	const char *MeshMaterial::TypeAnisotropyAngle = "anisotropy_angle";
	const char *MeshMaterial::TypeDoubleSided = "double_sided";
	const char *MeshMaterial::TypeAlphaBlend = "alpha_blend";
	const char *MeshMaterial::TypeAlphaMask = "alpha_mask";
	const char *MeshMaterial::TypeTechnique = "technique";
	const char *MeshMaterial::TypeTexCoord = "texcoord";

	MeshMaterial::Parameter &MeshMaterial::Parameter::operator=(const Parameter &parameter) {
		// Without this test, self-assignment would clear the blob below before its data could be
		// read.
		if(&parameter == this) return *this;
		type = parameter.type;
		flags = parameter.flags;
		boolean = parameter.boolean;
		scalarf = parameter.scalarf;
		vector4f = parameter.vector4f;
		matrix3x2f = parameter.matrix3x2f;
		color = parameter.color;
		name = parameter.name;
		layout = parameter.layout;
		image.copy(parameter.image);
		// Assigning a blob directly would take over the source's storage, as addParameter() does.
		// Going through setData() copies the data instead, so the source parameter keeps its own.
		blob.clear();
		blob.setData(parameter.blob);
		return *this;
	}

	/*****************************************************************************\
	 *
	 * Construction
	 *
	\*****************************************************************************/

	MeshMaterial::MeshMaterial(const char *name) : name(name) {
	}

	MeshMaterial::MeshMaterial(MeshGeometry *geometry, const char *name) : name(name) {
		PELK_ASSERT(geometry, "MeshMaterial::MeshMaterial(): geometry is null");
		// The geometry link is not set here but left to addMaterial(), which can reach the private
		// members as a friend.
		geometry->addMaterial(this, nullptr, false);
	}

	// The index is not copied either: it stays at Maxu32 until setIndex() or a geometry assigns
	// one.
	MeshMaterial::MeshMaterial(const MeshMaterial *material) : name(material->name), data(material->data) {
		copyParameters(material);
	}

	MeshMaterial::~MeshMaterial() {
		clear();
	}

	void MeshMaterial::clear() {
		name.clear();
		// Detach while the link is still set; after geometry is nulled below, the owner can no
		// longer be reached. The destructor depends on this step too, so that the geometry is told
		// before the material goes away.
		if(geometry) geometry->removeMaterial(this);
		indices = nullptr;
		geometry = nullptr;
		index = Maxu32;
		data.clear();
		parameters.clear();
	}

	void MeshMaterial::setGeometry(MeshGeometry *g, bool check) {
		// Covers null against null as well, so geometry is known to be set when the
		// removeJoint-style branch below calls removeMaterial().
		if(g == geometry) return;
		if(g) g->addMaterial(this, nullptr, check);
		else geometry->removeMaterial(this);
	}

	/*****************************************************************************\
	 *
	 * Parameters
	 *
	\*****************************************************************************/

	void MeshMaterial::clearParameters() {
		parameters.clear();
	}

	// Returns false when the type is absent. Positions found before a removal should be looked up
	// again, since the list has changed.
	bool MeshMaterial::removeParameter(const char *type) {
		uint32_t i = findParameter(type);
		if(i == Maxu32) return false;
		parameters.remove(i);
		return true;
	}

	// Linear search returning the first match, or Maxu32 when there is none. One match is enough
	// because add_parameter() appends only types that this search does not find.
	uint32_t MeshMaterial::findParameter(const char *type) const {
		for(uint32_t i = 0; i < parameters.size(); i++) {
			if(parameters[i].type == type) return i;
		}
		return Maxu32;
	}

	const String &MeshMaterial::getParameterType(uint32_t i) const {
		PELK_ASSERT(i < parameters.size(), "MeshMaterial::getParameterType(): invalid index");
		return parameters[i].type;
	}

	// Replaces the whole list rather than merging into it: parameters that only this material had
	// are lost. Each slot is fully assigned after the resize, so nothing an old slot held
	// survives.
	void MeshMaterial::copyParameters(const MeshMaterial *material) {
		if(material == this) return;
		parameters.resize(material->parameters.size());
		for(uint32_t i = 0; i < parameters.size(); i++) parameters[i] = material->parameters[i];
	}

	// Finds or creates the entry and marks the value as set; the caller must then write the
	// matching member. The returned reference points into the array, so it should not be kept
	// across a later append or removal.
	MeshMaterial::Parameter &MeshMaterial::add_parameter(const char *type, Flags flags) {
		uint32_t i = findParameter(type);
		if(i == Maxu32) {
			i = parameters.size();
			// the slot may hold an earlier parameter's values
			Parameter &parameter = parameters.append();
			parameter = Parameter();
			parameter.type = type;
		}
		Parameter &parameter = parameters[i];
		// Earlier flags stay, so one type can carry several values: a bool (1) followed by a color
		// (16) gives 17, and both remain readable. Adding the same kind again just overwrites its
		// value.
		parameter.flags = parameter.flags | flags;
		return parameter;
	}

	void MeshMaterial::set_layout(Parameter &parameter, const char *layout) {
		// Null means the caller gave no layout, so a layout set earlier on this parameter stays as
		// it is, flag included.
		if(layout == nullptr) return;
		parameter.layout = layout;
		if(parameter.layout.size()) parameter.flags = parameter.flags | FlagLayout;
	}

	void MeshMaterial::addParameter(const char *type, bool value) {
		add_parameter(type, FlagBool).boolean = value;
	}

	void MeshMaterial::addParameter(const char *type, float32_t value) {
		add_parameter(type, FlagScalarf32).scalarf = value;
	}

	void MeshMaterial::addParameter(const char *type, const Vector4f &value) {
		add_parameter(type, FlagVector4f).vector4f = value;
	}

	void MeshMaterial::addParameter(const char *type, const Matrix3x2f &value) {
		add_parameter(type, FlagMatrix3x2f).matrix3x2f = value;
	}

	void MeshMaterial::addParameter(const char *type, const Color &value) {
		add_parameter(type, FlagColor).color = value;
	}

	// This overload also keeps string literals away from the bool one: a pointer converts to bool
	// by a standard conversion, which C++ prefers over building a String.
	void MeshMaterial::addParameter(const char *type, const char *n, const char *layout) {
		Parameter &parameter = add_parameter(type, FlagName);
		parameter.name = n;
		set_layout(parameter, layout);
	}

	void MeshMaterial::addParameter(const char *type, const String &n, const char *layout) {
		Parameter &parameter = add_parameter(type, FlagName);
		parameter.name = n;
		set_layout(parameter, layout);
	}

	void MeshMaterial::addParameter(const char *type, const Image &image, const char *layout) {
		Parameter &parameter = add_parameter(type, FlagImage);
		// The source may be this parameter's own image, as handed out by getParameterImage(); then
		// only the flag and layout are updated.
		if(&parameter.image != &image) parameter.image.copy(image);
		set_layout(parameter, layout);
	}

	void MeshMaterial::addParameter(const char *type, const Blob &blob, const char *layout) {
		Parameter &parameter = add_parameter(type, FlagBlob);
		// The assignment takes over the source's storage, so it must not run on the parameter's
		// own blob.
		if(&parameter.blob != &blob) parameter.blob = blob;
		set_layout(parameter, layout);
	}

	/*****************************************************************************\
	 *
	 * Values by position
	 *
	\*****************************************************************************/

	MeshMaterial::Flags MeshMaterial::getParameterFlags(uint32_t i) const {
		// The getters below read the flags through this method before touching the entry, so this
		// one check covers their index too.
		PELK_ASSERT(i < parameters.size(), "MeshMaterial::getParameterFlags(): invalid index");
		return parameters[i].flags;
	}

	bool MeshMaterial::getParameterBool(uint32_t i, bool value) const {
		return (getParameterFlags(i) & FlagBool) ? parameters[i].boolean : value;
	}

	float32_t MeshMaterial::getParameterScalarf32(uint32_t i, float32_t value) const {
		return (getParameterFlags(i) & FlagScalarf32) ? parameters[i].scalarf : value;
	}

	// The result refers either to the stored value or to the fallback passed in. A temporary given
	// as fallback dies at the end of the full expression, so the reference must not be kept beyond
	// it.
	const Vector4f &MeshMaterial::getParameterVector4f(uint32_t i, const Vector4f &value) const {
		return (getParameterFlags(i) & FlagVector4f) ? parameters[i].vector4f : value;
	}

	const Matrix3x2f &MeshMaterial::getParameterMatrix3x2f(uint32_t i, const Matrix3x2f &value) const {
		return (getParameterFlags(i) & FlagMatrix3x2f) ? parameters[i].matrix3x2f : value;
	}

	const Color &MeshMaterial::getParameterColor(uint32_t i, const Color &value) const {
		return (getParameterFlags(i) & FlagColor) ? parameters[i].color : value;
	}

	const String &MeshMaterial::getParameterName(uint32_t i, const String &value) const {
		return (getParameterFlags(i) & FlagName) ? parameters[i].name : value;
	}

	const String &MeshMaterial::getParameterLayout(uint32_t i, const String &value) const {
		return (getParameterFlags(i) & FlagLayout) ? parameters[i].layout : value;
	}

	/*****************************************************************************\
	 *
	 * Values by type name
	 *
	\*****************************************************************************/

	MeshMaterial::Flags MeshMaterial::getParameterFlags(const char *type) const {
		uint32_t i = findParameter(type);
		// An absent type reads as FlagNone, which makes hasParameterFlag() false for it without a
		// separate test.
		return (i != Maxu32) ? parameters[i].flags : FlagNone;
	}

	bool MeshMaterial::hasParameterFlags(const char *type, Flags flags) const {
		uint32_t i = findParameter(type);
		// All the flags must be present: with FlagTexture (32 + 128 + 256 = 416) a parameter
		// holding only a name gives 32 and fails, though hasParameterFlag() accepts it. Asking for
		// FlagNone succeeds for any existing type and fails for an absent one.
		return (i != Maxu32 && hasParameterFlags(i, flags));
	}

	bool MeshMaterial::getParameterBool(const char *type, bool value) const {
		uint32_t i = findParameter(type);
		// The fallback is passed on, so it serves both an absent type and a type present without a
		// bool.
		return (i != Maxu32) ? getParameterBool(i, value) : value;
	}

	float32_t MeshMaterial::getParameterScalarf32(const char *type, float32_t value) const {
		uint32_t i = findParameter(type);
		return (i != Maxu32) ? getParameterScalarf32(i, value) : value;
	}

	const Vector4f &MeshMaterial::getParameterVector4f(const char *type, const Vector4f &value) const {
		uint32_t i = findParameter(type);
		return (i != Maxu32) ? getParameterVector4f(i, value) : value;
	}

	const Matrix3x2f &MeshMaterial::getParameterMatrix3x2f(const char *type, const Matrix3x2f &value) const {
		uint32_t i = findParameter(type);
		return (i != Maxu32) ? getParameterMatrix3x2f(i, value) : value;
	}

	const Color &MeshMaterial::getParameterColor(const char *type, const Color &value) const {
		uint32_t i = findParameter(type);
		return (i != Maxu32) ? getParameterColor(i, value) : value;
	}

	const String &MeshMaterial::getParameterName(const char *type, const String &value) const {
		uint32_t i = findParameter(type);
		// Unlike the numeric getters, the fallback is not passed on: it answers only for an absent
		// type.
		return (i != Maxu32) ? getParameterName(i, String::null) : value;
	}

	const String &MeshMaterial::getParameterLayout(const char *type, const String &value) const {
		uint32_t i = findParameter(type);
		return (i != Maxu32) ? getParameterLayout(i, String::null) : value;
	}

	/*****************************************************************************\
	 *
	 * Queries
	 *
	\*****************************************************************************/

	/// Exact order; a NaN on this side orders first.
	static int32_t compare_floats(const float32_t *f0, const float32_t *f1, uint32_t size) {
		for(uint32_t i = 0; i < size; i++) {
			if(f0[i] != f0[i]) return -1;
			if(f0[i] < f1[i]) return -1;
			if(f0[i] > f1[i]) return 1;
		}
		return 0;
	}

	// Needs only operator< on the strings: when neither orders before the other, they count as
	// equal.
	static int32_t compare_strings(const String &s0, const String &s1) {
		if(s0 < s1) return -1;
		if(s1 < s0) return 1;
		return 0;
	}

	// Entries are paired by position, so the same parameters added in a different order do not
	// compare equal. The shorter list orders first whatever it holds, and the material's own name
	// and data text take no part.
	int32_t MeshMaterial::compare(const MeshMaterial *material) const {
		if(parameters.size() < material->parameters.size()) return -1;
		if(parameters.size() > material->parameters.size()) return 1;
		for(uint32_t i = 0; i < parameters.size(); i++) {
			const Parameter &p0 = parameters[i];
			const Parameter &p1 = material->parameters[i];
			// Flags order as plain numbers: a parameter with only a bool (1) comes before one with
			// only a scalar (2).
			if((uint32_t)p0.flags < (uint32_t)p1.flags) return -1;
			if((uint32_t)p0.flags > (uint32_t)p1.flags) return 1;
			int32_t ret = compare_strings(p0.type, p1.type);
			if(ret != 0) return ret;
			// Both sides have equal flags from here on, so one copy decides for both which members
			// to compare. Members without their flag are skipped, since they may still hold
			// defaults.
			uint32_t flags = p0.flags;
			if((flags & FlagBool) && p0.boolean != p1.boolean) return (p0.boolean) ? 1 : -1;
			if((flags & FlagScalarf32) && (ret = compare_floats(&p0.scalarf, &p1.scalarf, 1)) != 0) return ret;
			if((flags & FlagVector4f) && (ret = compare_floats(p0.vector4f.v, p1.vector4f.v, 4)) != 0) return ret;
			if((flags & FlagMatrix3x2f) && (ret = compare_floats(p0.matrix3x2f.m, p1.matrix3x2f.m, 6)) != 0) return ret;
			if((flags & FlagColor) && (ret = compare_floats(p0.color.c, p1.color.c, 4)) != 0) return ret;
			if((flags & FlagName) && (ret = compare_strings(p0.name, p1.name)) != 0) return ret;
			if((flags & FlagLayout) && (ret = compare_strings(p0.layout, p1.layout)) != 0) return ret;
		}
		return 0;
	}

	size_t MeshMaterial::getMemory() const {
		size_t ret = sizeof(MeshMaterial) + name.memory() + data.memory();
		// Capacity, not size, so that spare slots the array has allocated are counted as well.
		ret += (size_t)parameters.capacity() * sizeof(Parameter);
		for(const Parameter &parameter : parameters) {
			ret += parameter.type.memory() + parameter.name.memory() + parameter.layout.memory();
			ret += sizeof(Image);
			// Pixel data is added only for a loaded image; the loop visits live parameters, not
			// the spare slots counted above.
			if(parameter.image.isLoaded()) ret += parameter.image.getDataSize(1);
			ret += parameter.blob.getSize();
		}
		return ret;
	}

} // namespace Pelk
