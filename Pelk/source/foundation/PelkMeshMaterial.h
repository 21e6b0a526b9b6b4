// Material of a geometry: a list of typed parameters, one per type name, each
// holding any of a boolean, a scalar, a vector, a 3x2 matrix, a colour, a
// referenced name with its layout text, an embedded image and embedded file
// data. Readers and writers key the parameters with the Type* names.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkBlob.h>
#include <core/PelkString.h>
#include <math/PelkColor.h>
#include <math/PelkMatrix.h>

#include "PelkImage.h"

namespace Pelk {

	class MeshIndices;
	class MeshGeometry;

	class MeshMaterial {

		public:

			enum Flags : uint32_t {
				FlagNone = 0,
				FlagBool = 1 << 0,
				FlagScalarf32 = 1 << 1,
				FlagVector4f = 1 << 2,
				FlagMatrix3x2f = 1 << 3,
				FlagColor = 1 << 4,
				FlagName = 1 << 5,
				FlagLayout = 1 << 6,
				FlagBlob = 1 << 7,
				FlagImage = 1 << 8,
				FlagTexture = (FlagName | FlagBlob | FlagImage),
				NumFlags = 9,
			};

			struct Parameter {
				String type;
				Flags flags = FlagNone;
				bool boolean = false;
				float32_t scalarf = 0.0f;
				Vector4f vector4f = Vector4f(0.0f);
				Matrix3x2f matrix3x2f = Matrix3x2f(0.0f);
				Color color = Color(1.0f);
				String name;
				String layout;
				Image image;
				Blob blob;

				Parameter() {}
				Parameter(const Parameter &parameter) { *this = parameter; }
				/// Copies every member: the image deeply, the blob's data.
				Parameter &operator=(const Parameter &parameter);
			};

			static const char *TypeBump;
			static const char *TypeHeight;
			static const char *TypeNormal;
			static const char *TypeEmission;
			static const char *TypeOcclusion;
			static const char *TypeOpacity;
			static const char *TypeAmbient;
			static const char *TypeDiffuse;
			static const char *TypeSpecular;
			static const char *TypeMetallic;
			static const char *TypeRoughness;
			static const char *TypeShininess;
			static const char *TypeGlossiness;
			static const char *TypeTransparent;
			static const char *TypeTransparency;
			static const char *TypeTransmission;
			static const char *TypeReflective;
			static const char *TypeReflectivity;
			static const char *TypeRefractiveIndex;
			static const char *TypeClearcoat;
			static const char *TypeClearcoatNormal;
			static const char *TypeClearcoatRoughness;
			static const char *TypeClearcoatGlossiness;
			static const char *TypeIridescence;
			static const char *TypeIridescenceThickness;
			static const char *TypeIridescenceRefractiveIndex;
			static const char *TypeSheen;
			static const char *TypeSheenRoughness;
			static const char *TypeVolume;
			static const char *TypeVolumeThickness;
			static const char *TypeAnisotropy;
			static const char *TypeAnisotropyAngle;
			static const char *TypeDoubleSided;
			static const char *TypeAlphaBlend;
			static const char *TypeAlphaMask;
			static const char *TypeTechnique;
			static const char *TypeTexCoord;

			explicit MeshMaterial(const char *name = nullptr);
			MeshMaterial(MeshGeometry *geometry, const char *name);
			/// Copies the name, the data text and every parameter; no links.
			explicit MeshMaterial(const MeshMaterial *material);
			MeshMaterial(const MeshMaterial &material) : MeshMaterial(&material) {}
			~MeshMaterial();

			MeshMaterial &operator=(const MeshMaterial&) = delete;

			void clear();

			void setName(const char *n) { name = n; }
			void setName(const String &n) { name = n; }
			const String &getName() const { return name; }

			void setIndex(uint32_t i) { index = i; }
			uint32_t getIndex() const { return index; }

			/// The link only: MeshGeometry::addMaterial adds the buffer.
			void setIndices(MeshIndices *i) { indices = i; }
			MeshIndices *getIndices() const { return indices; }

			void setGeometry(MeshGeometry *geometry, bool check = false);
			MeshGeometry *getGeometry() const { return geometry; }

			void setData(const char *d) { data = d; }
			void setData(const String &d) { data = d; }
			const String &getData() const { return data; }

			// parameters

			void clearParameters();
			bool removeParameter(const char *type);
			uint32_t findParameter(const char *type) const;
			bool hasParameter(const char *type) const { return (findParameter(type) != Maxu32); }
			uint32_t getNumParameters() const { return parameters.size(); }
			const String &getParameterType(uint32_t index) const;

			void copyParameters(const MeshMaterial *material);

			void addParameter(const char *type, bool value);
			void addParameter(const char *type, float32_t value);
			void addParameter(const char *type, const Vector4f &value);
			void addParameter(const char *type, const Matrix3x2f &value);
			void addParameter(const char *type, const Color &value);
			void addParameter(const char *type, const char *name, const char *layout = nullptr);
			void addParameter(const char *type, const String &name, const char *layout = nullptr);
			/// Deep-copies the image.
			void addParameter(const char *type, const Image &image, const char *layout = nullptr);
			/// Takes over the blob's storage and leaves it empty.
			void addParameter(const char *type, const Blob &blob, const char *layout = nullptr);

			// by position

			Flags getParameterFlags(uint32_t index) const;
			bool hasParameterFlag(uint32_t index, Flags flag) const { return ((getParameterFlags(index) & flag) != 0); }
			bool hasParameterFlags(uint32_t index, Flags flags) const { return ((getParameterFlags(index) & flags) == flags); }
			bool getParameterBool(uint32_t index, bool value = false) const;
			float32_t getParameterScalarf32(uint32_t index, float32_t value = 0.0f) const;
			const Vector4f &getParameterVector4f(uint32_t index, const Vector4f &value = Vector4f::zero) const;
			const Matrix3x2f &getParameterMatrix3x2f(uint32_t index, const Matrix3x2f &value = Matrix3x2f::zero) const;
			const Color &getParameterColor(uint32_t index, const Color &value = Color::white) const;
			const String &getParameterName(uint32_t index, const String &value = String::null) const;
			const String &getParameterLayout(uint32_t index, const String &value = String::null) const;
			const Image &getParameterImage(uint32_t index) const { return parameters[index].image; }
			Image &getParameterImage(uint32_t index) { return parameters[index].image; }
			const Blob &getParameterBlob(uint32_t index) const { return parameters[index].blob; }
			Blob &getParameterBlob(uint32_t index) { return parameters[index].blob; }

			// by type name: an absent parameter gives the default

			Flags getParameterFlags(const char *type) const;
			bool hasParameterFlag(const char *type, Flags flag) const { return ((getParameterFlags(type) & flag) != 0); }
			bool hasParameterFlags(const char *type, Flags flags) const;
			bool getParameterBool(const char *type, bool value = false) const;
			float32_t getParameterScalarf32(const char *type, float32_t value = 0.0f) const;
			const Vector4f &getParameterVector4f(const char *type, const Vector4f &value = Vector4f::zero) const;
			const Matrix3x2f &getParameterMatrix3x2f(const char *type, const Matrix3x2f &value = Matrix3x2f::zero) const;
			const Color &getParameterColor(const char *type, const Color &value = Color::white) const;
			/// An existing parameter without a name gives the empty string.
			const String &getParameterName(const char *type, const String &value = String::null) const;
			/// An existing parameter without a layout gives the empty string.
			const String &getParameterLayout(const char *type, const String &value = String::null) const;

			/// Parameters in order: flags, type, then the flagged values.
			int32_t compare(const MeshMaterial *material) const;
			size_t getMemory() const;

		private:

			friend class MeshGeometry;

			/// The parameter of the type, appended when absent; flags are ORed in.
			Parameter &add_parameter(const char *type, Flags flags);
			void set_layout(Parameter &parameter, const char *layout);

			String name;
			MeshIndices *indices = nullptr;
			MeshGeometry *geometry = nullptr;
			uint32_t index = Maxu32;
			String data;
			Array<Parameter> parameters;
	};

	inline MeshMaterial::Flags operator|(MeshMaterial::Flags f0, MeshMaterial::Flags f1) { return (MeshMaterial::Flags)((uint32_t)f0 | (uint32_t)f1); }

} // namespace Pelk
