// Light or camera attached to a scene node: a type, a name, free format text,
// a transform relative to the node and typed parameters keyed by their type
// name. The node owns its attachments.
#pragma once

#include <core/PelkArray.h>
#include <core/PelkString.h>
#include <math/PelkColor.h>
#include <math/PelkMatrix.h>

namespace Pelk {

	class MeshNode;

	class MeshAttachment {

		public:

			// The order matters: isLight() tests the range from TypeLightGlobal to TypeLightImage,
			// so a new light type has to go between those two and a new camera type outside them.
			enum Type : uint32_t {
				TypeUnknown = 0,
				TypeLightGlobal,
				TypeLightPoint,
				TypeLightSpot,
				TypeLightImage,
				TypeCameraPerspective,
				TypeCameraOrthographic,
				// Counts the values above, 7 with TypeUnknown, and has to stay last to do so.
				NumTypes,
			};

			/// the values a parameter carries
			enum Flags : uint32_t {
				FlagNone = 0,
				FlagBool = 1 << 0,
				FlagScalarf32 = 1 << 1,
				FlagVector4f = 1 << 2,
				FlagColor = 1 << 3,
				FlagName = 1 << 4,
				// The number of flag bits, not a flag: the highest is 1 << 4, so five bits are in
				// use. The value is written by hand and has to follow a new flag.
				NumFlags = 5,
			};

			// Has a field for each kind of value at once, and flags tells which of them were
			// given. A parameter with a switch and a color has FlagBool | FlagColor = 1 | 8 = 9;
			// its other values are then just the defaults below.
			struct Parameter {
				String type;
				Flags flags = FlagNone;
				bool boolean = false;
				float32_t scalarf = 0.0f;
				Vector4f vector4f = Vector4f(0.0f);
				Color color = Color(1.0f, 1.0f, 1.0f, 1.0f);
				String name;
			};

			// parameter type names
			static const char *TypeColor;
			static const char *TypeIntensity;
			static const char *TypeTemperature;
			static const char *TypeInnerAngle;
			static const char *TypeOuterAngle;
			static const char *TypeAttenuation;
			static const char *TypeDiffuse;
			static const char *TypeSpecular;
			static const char *TypeWidth;
			static const char *TypeHeight;
			static const char *TypeRadius;
			static const char *TypeLength;
			static const char *TypeShadow;
			static const char *TypeAspect;
			static const char *TypeFovX;
			static const char *TypeFovY;
			static const char *TypeSizeX;
			static const char *TypeSizeY;
			static const char *TypeZNear;
			static const char *TypeZFar;
			static const char *TypeFStop;
			static const char *TypeExposure;
			static const char *TypeApertureX;
			static const char *TypeApertureY;
			static const char *TypeFocalLength;
			static const char *TypeFocusDistance;

			explicit MeshAttachment(const char *name = nullptr);
			MeshAttachment(Type type, const char *name = nullptr);
			MeshAttachment(MeshNode *node, const char *name = nullptr);
			explicit MeshAttachment(const MeshAttachment *attachment);
			MeshAttachment(const MeshAttachment &attachment);
			~MeshAttachment();

			// Copies are made by construction alone; an existing attachment is changed through
			// clear() and the setters.
			MeshAttachment &operator=(const MeshAttachment&) = delete;

			void clear();

			void setType(Type t) { type = t; }
			Type getType() const { return type; }
			static const char *getTypeName(Type type);
			const char *getTypeName() const { return getTypeName(type); }

			bool isUnknown() const { return (type == TypeUnknown); }
			bool isLightGlobal() const { return (type == TypeLightGlobal); }
			bool isLightPoint() const { return (type == TypeLightPoint); }
			bool isLightSpot() const { return (type == TypeLightSpot); }
			bool isCameraPerspective() const { return (type == TypeCameraPerspective); }
			bool isCameraOrthographic() const { return (type == TypeCameraOrthographic); }
			/// the four light types, the two camera types
			bool isLight() const { return (type >= TypeLightGlobal && type <= TypeLightImage); }
			bool isCamera() const { return (type == TypeCameraPerspective || type == TypeCameraOrthographic); }

			void setName(const char *n) { name = n; }
			const String &getName() const { return name; }

			void setData(const char *d) { data = d; }
			void setData(const String &d) { data = d; }
			const String &getData() const { return data; }

			void setNode(MeshNode *node, bool check = false);
			MeshNode *getNode() const { return node; }

			// Replaces the whole matrix, unlike the Vector3f overload of the same name further
			// down, which scales the translation already stored.
			void setTransform(const Matrix4x3f &t) { transform = t; }
			const Matrix4x3f &getTransform() const { return transform; }

			void clearParameters();
			bool removeParameter(const char *type);
			void copyParameters(const MeshAttachment *attachment);
			uint32_t findParameter(const char *type) const;
			// Maxu32 is the index findParameter() gives for a type that is not in the list, so its
			// result has to be tested before it is used as an index.
			bool hasParameter(const char *type) const { return (findParameter(type) != Maxu32); }

			uint32_t getNumParameters() const { return parameters.size(); }
			const String &getParameterType(uint32_t index) const;

			/// adds the value to the parameter of that type, created when missing
			void addParameter(const char *type, bool value);
			void addParameter(const char *type, float32_t value);
			void addParameter(const char *type, const Vector4f &value);
			void addParameter(const char *type, const Color &value);
			// Needed beside the String overload: without it a string literal would pick the bool
			// one, because the conversion from pointer to bool is built in and ranks before the
			// conversion to String.
			void addParameter(const char *type, const char *value);
			void addParameter(const char *type, const String &value);

			/// the stored value when the parameter carries it, else the default
			Flags getParameterFlags(uint32_t index) const;
			bool hasParameterFlag(uint32_t index, Flags flags) const;
			bool hasParameterFlags(uint32_t index, Flags flags) const;
			bool getParameterBool(uint32_t index, bool value = false) const;
			float32_t getParameterScalarf32(uint32_t index, float32_t value = 0.0f) const;
			// The result is a reference and may be the default that was passed in. A temporary
			// given as default is gone at the end of the full expression, so copy the result
			// rather than bind it to a reference.
			const Vector4f &getParameterVector4f(uint32_t index, const Vector4f &value) const;
			const Color &getParameterColor(uint32_t index, const Color &color) const;
			const String &getParameterName(uint32_t index, const String &name) const;

			/// a missing parameter gives the default; getParameterName gives the
			/// empty string for a parameter without a name
			Flags getParameterFlags(const char *type) const;
			bool hasParameterFlag(const char *type, Flags flags) const;
			bool hasParameterFlags(const char *type, Flags flags) const;
			bool getParameterBool(const char *type, bool value = false) const;
			float32_t getParameterScalarf32(const char *type, float32_t value = 0.0f) const;
			const Vector4f &getParameterVector4f(const char *type, const Vector4f &value) const;
			const Color &getParameterColor(const char *type, const Color &color) const;
			const String &getParameterName(const char *type, const String &name) const;

			/// P * transform * P^-1 for the elementary flip P
			void flipAxes(uint32_t axis_0, uint32_t axis_1, uint32_t sign);
			/// scales the translation of the transform component-wise
			void setTransform(const Vector3f &scale);

			/// -1, 0 or 1 over the parameter lists alone
			int32_t compare(const MeshAttachment *attachment) const;

			size_t getMemory() const;

		private:

			friend class MeshNode;

			// The reference points into the parameters array, so write the value through it before
			// the array changes again.
			Parameter &add_parameter(const char *type, Flags flags);
			const Parameter &get_parameter(uint32_t index) const;

			String name;
			// Back pointer to the owner, null while the attachment belongs to no node; it must not
			// be deleted through here.
			MeshNode *node = nullptr;
			String data;
			Type type = TypeUnknown;
			Array<Parameter> parameters;
			Matrix4x3f transform = Matrix4x3f::identity;
	};

	// The built-in | on two flags yields an integer, which does not convert back to Flags
	// implicitly. With this operator FlagScalarf32 | FlagName, 2 | 16 = 18, can be passed straight
	// to hasParameterFlags().
	constexpr MeshAttachment::Flags operator|(MeshAttachment::Flags f0, MeshAttachment::Flags f1) { return (MeshAttachment::Flags)((uint32_t)f0 | (uint32_t)f1); }

} // namespace Pelk
