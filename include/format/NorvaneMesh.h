// Mesh documents of the public interface: the ten handles of the mesh model
// and the MeshStream base through which an application adds a mesh file
// format of its own.
//
// Containers own what is added to them: a mesh its nodes, geometries and
// animations, a geometry its index buffers, attributes, joints and materials,
// a node its attachments. An operation that makes a container take an object
// makes the object's handles stop owning it (a refused add leaves it with its
// handle); a removal that succeeds gives it back to the handle unless another
// container still holds it. Handles returned by accessors refer to contained
// objects without owning them and must not be used after the container
// destroyed them.
#pragma once

#include <initializer_list>

#include <core/NorvaneArray.h>
#include <core/NorvaneAsync.h>
#include <core/NorvaneBlob.h>
#include <core/NorvaneHandle.h>
#include <core/NorvaneLog.h>
#include <core/NorvaneStream.h>
#include <core/NorvaneString.h>
#include <format/NorvaneFormat.h>
#include <format/NorvaneImage.h>
#include <math/NorvaneBounds.h>
#include <math/NorvaneColor.h>
#include <math/NorvaneMatrix.h>
#include <math/NorvaneQuaternion.h>
#include <math/NorvaneVector.h>

namespace Norvane {

	class Mesh;
	class MeshNode;
	class MeshAttachment;
	class MeshAnimation;
	class MeshTransform;
	class MeshGeometry;
	class MeshIndices;
	class MeshAttribute;
	class MeshJoint;
	class MeshMaterial;

	/// Index buffer of a geometry: a named, typed array of unsigned indices.
	class NORVANE_API MeshIndices {
		NORVANE_HANDLE(MeshIndices)
	public:

		enum Type : uint32_t {
			TypeUnknown = 0,
			TypePoint,
			TypeLine,
			TypeTriangle,
			TypeQuadrilateral,
			TypeTetrahedron,
			TypeMaterial,
			TypeIsland,
			TypeGroup,
			TypeJoint,
			TypeEdge,
			NumTypes,
		};

		/// a non-null name creates the buffer at once
		explicit MeshIndices(const char *name);
		MeshIndices(Type type, Format format, const char *name = nullptr);
		MeshIndices(Type type, Format format, uint32_t size, const char *name = nullptr);

		void create(Type type, Format format, uint32_t size = 0);
		void clear();

		void setName(const char *name);
		String getName() const;

		Type getType() const;
		const char *getTypeName() const;
		static const char *getTypeName(Type type);
		uint32_t getPrimitiveSize() const;
		Format getFormat() const;
		const char *getFormatName() const;

		bool isUnknown() const;
		bool isPoint() const;
		bool isLine() const;
		bool isTriangle() const;
		bool isQuadrilateral() const;
		bool isTetrahedron() const;
		bool isPrimitive() const;
		bool isSolid() const;
		bool isVolume() const;
		bool isMaterial() const;
		bool isIsland() const;
		bool isGroup() const;
		bool isJoint() const;
		bool isEdge() const;

		/// the geometry takes this buffer
		void setGeometry(MeshGeometry &geometry, bool check = false);
		MeshGeometry getGeometry() const;
		MeshGeometry getGeometry();

		void setSize(uint32_t size, bool discard = false, bool clear = false);
		uint32_t getSize() const;
		uint32_t getStride() const;
		size_t getBytes() const;

		void setData(uint32_t value, uint32_t size = 0, uint32_t offset = 0);
		void setData(const void *src, Format format = FormatUnknown, uint32_t size = 0, uint32_t repeat = 1);
		void getData(void *dest, Format format = FormatUnknown, uint32_t size = 0, uint32_t repeat = 1) const;
		const void *getData() const;
		void *getData();
		/// address of element index, below the size
		const void *getPtr(uint32_t index) const;
		void *getPtr(uint32_t index);

		void set(uint32_t index, uint32_t value_0);
		void set(uint32_t index, uint32_t value_0, uint32_t value_1);
		void set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2);
		void set(uint32_t index, uint32_t value_0, uint32_t value_1, uint32_t value_2, uint32_t value_3);
		uint32_t get(uint32_t index) const;
		void get(uint32_t index, uint32_t &value_0, uint32_t &value_1) const;
		void get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2) const;
		void get(uint32_t index, uint32_t &value_0, uint32_t &value_1, uint32_t &value_2, uint32_t &value_3) const;

		bool isDirect() const;
		bool isUniform() const;
		uint32_t getMinIndex() const;
		uint32_t getMaxIndex() const;
		int32_t compare(const MeshIndices &indices) const;
		void addIndices(const MeshIndices &indices, uint32_t offset = 0, bool expand = false);

		/// new buffers owned by the returned handle; an empty handle on failure
		MeshIndices toFormat(Format format) const;
		MeshIndices toType(Type type) const;
		MeshIndices toType(Type type, const MeshAttribute &position) const;

		size_t getMemory() const;
	};

	/// Vertex attribute of a geometry: typed elements of one format, addressed
	/// by an index buffer.
	class NORVANE_API MeshAttribute {
		NORVANE_HANDLE(MeshAttribute)
	public:

		enum Type : uint32_t {
			TypeUnknown = 0,
			TypePosition,
			TypeBasis,
			TypeNormal,
			TypeTangent,
			TypeBinormal,
			TypeTexCoord,
			TypeWeights,
			TypeJoints,
			TypeColor,
			TypeCrease,
			TypeIndex,
			NumTypes,
		};

		/// a non-null name or a non-zero index creates the attribute at once
		explicit MeshAttribute(const char *name, uint32_t index = 0);
		MeshAttribute(Type type, Format format, const char *name = nullptr, uint32_t index = 0);
		MeshAttribute(Type type, Format format, uint32_t size, const char *name = nullptr, uint32_t index = 0);
		MeshAttribute(Type type, Format format, uint32_t size, uint32_t index);

		void create(Type type, Format format, uint32_t size = 0);
		void clear();

		void setName(const char *name);
		String getName() const;
		void setIndex(uint32_t index);
		uint32_t getIndex() const;

		Type getType() const;
		const char *getTypeName() const;
		static const char *getTypeName(Type type);
		Format getFormat() const;
		const char *getFormatName() const;
		uint32_t getComponents() const;
		bool isPacked() const;

		bool isUnknown() const;
		bool isPosition() const;
		bool isBasis() const;
		bool isNormal() const;
		bool isTangent() const;
		bool isBinormal() const;
		bool isSpatial() const;
		bool isNormalized() const;
		bool isTexCoord() const;
		bool isWeights() const;
		bool isJoints() const;
		bool isColor() const;
		bool isVertex() const;
		bool isCrease() const;

		/// a reference: the geometry owns the buffer
		void setIndices(MeshIndices &indices);
		MeshIndices getIndices() const;
		MeshIndices getIndices();

		/// the geometry takes this attribute
		void setGeometry(MeshGeometry &geometry, bool check = false);
		MeshGeometry getGeometry() const;
		MeshGeometry getGeometry();

		void setSize(uint32_t size, bool discard = false, bool clear = false);
		uint32_t getSize() const;
		uint32_t getStride() const;
		size_t getBytes() const;

		void setData(const void *src, uint32_t size = 0, uint32_t src_stride = 0);
		void setData(const void *src, const Array<uint32_t> &indices, uint32_t src_stride = 0);
		void getData(void *dest, uint32_t size = 0, uint32_t dest_stride = 0) const;
		void getData(void *dest, const MeshIndices &indices, uint32_t dest_stride = 0) const;
		void getData(void *dest, const Array<uint32_t> &indices, uint32_t dest_stride = 0) const;
		const void *getData() const;
		void *getData();
		/// address of element index, below the size
		const void *getPtr(uint32_t index) const;
		void *getPtr(uint32_t index);

		void setValue(uint32_t index, const void *src, size_t size);
		void getValue(uint32_t index, void *dest, size_t size) const;

		int32_t compare(const MeshAttribute &attribute, const Matrix4x3f &transform = Matrix4x3f::identity, float32_t threshold = 0.0f, bool spatial = true) const;
		void addAttribute(const MeshAttribute &attribute);
		bool setTransform(const Matrix4x3f &transform);
		/// directions by the linear part: normals by its inverse transpose, renormalised
		bool setDirectionTransform(const Matrix4x3f &transform);
		bool morphAttribute(const MeshAttribute &attribute, float32_t k);
		bool packAttributes(const MeshAttribute &attribute_0, const MeshAttribute &attribute_1, Format format);
		bool unpackAttributes(MeshAttribute &attribute_0, MeshAttribute &attribute_1) const;

		/// new attributes owned by the returned handle; an empty handle on failure
		MeshAttribute optimizeAttribute(MeshIndices &indices) const;
		MeshAttribute toDirect(const MeshIndices &indices) const;
		MeshAttribute toType(Type type) const;
		MeshAttribute toFormat(Format format) const;

		Matrix4x3f getCovarianceMatrix() const;
		Matrix4x3f getMinTransform() const;
		BoundBoxf getBoundBox() const;
		BoundSpheref getBoundSphere() const;

		size_t getMemory() const;
	};

	/// Material of a geometry: a data string and typed parameters.
	class NORVANE_API MeshMaterial {
		NORVANE_HANDLE(MeshMaterial)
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
		};

		/// parameter types, set at start-up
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

		/// a non-null name creates the material at once
		explicit MeshMaterial(const char *name);
		/// the geometry takes the material
		MeshMaterial(MeshGeometry &geometry, const char *name = nullptr);

		void clear();

		void setName(const char *name);
		String getName() const;
		uint32_t getIndex() const;

		/// a reference: the geometry owns the buffer
		void setIndices(MeshIndices &indices);
		MeshIndices getIndices() const;
		MeshIndices getIndices();

		/// the geometry takes this material
		void setGeometry(MeshGeometry &geometry, bool check = false);
		MeshGeometry getGeometry() const;
		MeshGeometry getGeometry();

		void setData(const char *data);
		void setData(const String &data);
		String getData() const;

		void clearParameters();
		bool removeParameter(const char *type);
		void copyParameters(const MeshMaterial &material);
		uint32_t findParameter(const char *type) const;
		bool hasParameter(const char *type) const;
		uint32_t getNumParameters() const;
		/// index below the count
		String getParameterType(uint32_t index) const;

		void addParameter(const char *type, bool value);
		void addParameter(const char *type, float32_t value);
		void addParameter(const char *type, const Vector4f &value);
		void addParameter(const char *type, const Matrix3x2f &value);
		void addParameter(const char *type, const Color &value);
		void addParameter(const char *type, const char *name, const char *layout = nullptr);
		void addParameter(const char *type, const String &name, const char *layout = nullptr);
		void addParameter(const char *type, const Image &image, const char *layout = nullptr);
		void addParameter(const char *type, const Blob &blob, const char *layout = nullptr);

		Flags getParameterFlags(uint32_t index) const;
		/// any of the flags
		bool hasParameterFlag(uint32_t index, Flags flags) const;
		/// all of the flags
		bool hasParameterFlags(uint32_t index, Flags flags) const;
		bool getParameterBool(uint32_t index, bool value = false) const;
		float32_t getParameterScalarf32(uint32_t index, float32_t value = 0.0f) const;
		Vector4f getParameterVector4f(uint32_t index, const Vector4f &value = Vector4f(0.0f)) const;
		Matrix3x2f getParameterMatrix3x2f(uint32_t index, const Matrix3x2f &value = Matrix3x2f(0.0f)) const;
		Color getParameterColor(uint32_t index, const Color &value = Color(1.0f)) const;
		String getParameterName(uint32_t index, const String &value = String()) const;
		String getParameterLayout(uint32_t index, const String &value = String()) const;
		/// handles on the objects stored in the parameter, not owning them;
		/// stale once the parameters change
		Image getParameterImage(uint32_t index);
		const Image getParameterImage(uint32_t index) const;
		Blob getParameterBlob(uint32_t index);
		Blob getParameterBlob(uint32_t index) const;

		Flags getParameterFlags(const char *type) const;
		bool hasParameterFlag(const char *type, Flags flags) const;
		bool hasParameterFlags(const char *type, Flags flags) const;
		bool getParameterBool(const char *type, bool value = false) const;
		float32_t getParameterScalarf32(const char *type, float32_t value = 0.0f) const;
		Vector4f getParameterVector4f(const char *type, const Vector4f &value = Vector4f(0.0f)) const;
		Matrix3x2f getParameterMatrix3x2f(const char *type, const Matrix3x2f &value = Matrix3x2f(0.0f)) const;
		Color getParameterColor(const char *type, const Color &value = Color(1.0f)) const;
		String getParameterName(const char *type, const String &value = String()) const;
		String getParameterLayout(const char *type, const String &value = String()) const;

		int32_t compare(const MeshMaterial &material) const;
		size_t getMemory() const;
	};

	constexpr MeshMaterial::Flags operator|(MeshMaterial::Flags f0, MeshMaterial::Flags f1) { return (MeshMaterial::Flags)((uint32_t)f0 | (uint32_t)f1); }

	/// Light or camera of a node.
	class NORVANE_API MeshAttachment {
		NORVANE_HANDLE(MeshAttachment)
	public:

		enum Type : uint32_t {
			TypeUnknown = 0,
			TypeLightGlobal,
			TypeLightPoint,
			TypeLightSpot,
			TypeLightImage,
			TypeCameraPerspective,
			TypeCameraOrthographic,
			NumTypes,
		};

		enum Flags : uint32_t {
			FlagNone = 0,
			FlagBool = 1 << 0,
			FlagScalarf32 = 1 << 1,
			FlagVector4f = 1 << 2,
			FlagColor = 1 << 3,
			FlagName = 1 << 4,
		};

		/// parameter types, set at start-up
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

		/// a non-null name creates the attachment at once
		explicit MeshAttachment(const char *name);
		MeshAttachment(Type type, const char *name = nullptr);
		/// the node takes the attachment
		MeshAttachment(MeshNode &node, const char *name = nullptr);

		void clear();

		void setName(const char *name);
		String getName() const;

		void setType(Type type);
		Type getType() const;
		const char *getTypeName() const;
		static const char *getTypeName(Type type);
		bool isUnknown() const;
		bool isLight() const;
		bool isCamera() const;

		/// the node takes this attachment
		void setNode(MeshNode &node, bool check = false);
		MeshNode getNode() const;
		MeshNode getNode();

		void setData(const char *data);
		void setData(const String &data);
		String getData() const;

		void clearParameters();
		bool removeParameter(const char *type);
		void copyParameters(const MeshAttachment &attachment);
		uint32_t findParameter(const char *type) const;
		bool hasParameter(const char *type) const;
		uint32_t getNumParameters() const;
		/// index below the count
		String getParameterType(uint32_t index) const;

		void addParameter(const char *type, bool value);
		void addParameter(const char *type, float32_t value);
		void addParameter(const char *type, const Vector4f &value);
		void addParameter(const char *type, const Color &value);
		void addParameter(const char *type, const char *name);
		void addParameter(const char *type, const String &name);

		Flags getParameterFlags(uint32_t index) const;
		/// any of the flags
		bool hasParameterFlag(uint32_t index, Flags flags) const;
		/// all of the flags
		bool hasParameterFlags(uint32_t index, Flags flags) const;
		bool getParameterBool(uint32_t index, bool value = false) const;
		float32_t getParameterScalarf32(uint32_t index, float32_t value = 0.0f) const;
		Vector4f getParameterVector4f(uint32_t index, const Vector4f &value = Vector4f(0.0f)) const;
		Color getParameterColor(uint32_t index, const Color &value = Color(1.0f)) const;
		String getParameterName(uint32_t index, const String &value = String()) const;

		Flags getParameterFlags(const char *type) const;
		bool hasParameterFlag(const char *type, Flags flags) const;
		bool hasParameterFlags(const char *type, Flags flags) const;
		bool getParameterBool(const char *type, bool value = false) const;
		float32_t getParameterScalarf32(const char *type, float32_t value = 0.0f) const;
		Vector4f getParameterVector4f(const char *type, const Vector4f &value = Vector4f(0.0f)) const;
		Color getParameterColor(const char *type, const Color &value = Color(1.0f)) const;
		String getParameterName(const char *type, const String &value = String()) const;

		void setTransform(const Vector3f &scale);
		void setTransform(const Matrix4x3f &transform);
		const Matrix4x3f &getTransform() const;

		int32_t compare(const MeshAttachment &attachment) const;
		size_t getMemory() const;
	};

	constexpr MeshAttachment::Flags operator|(MeshAttachment::Flags f0, MeshAttachment::Flags f1) { return (MeshAttachment::Flags)((uint32_t)f0 | (uint32_t)f1); }

	/// Mesh document: scene nodes, geometries and animations.
	class NORVANE_API Mesh {
		NORVANE_HANDLE(Mesh)
	public:

		enum Axis : uint32_t {
			AxisUnknown = 0,
			AxisPX,
			AxisPY,
			AxisPZ,
			AxisNX,
			AxisNY,
			AxisNZ,
			NumAxes,
		};

		/// front, right and up axes
		enum Basis : uint32_t {
			BasisUnknown = 0,
			BasisXUpRight,
			BasisYUpRight,
			BasisZUpRight,
			BasisXUpLeft,
			BasisYUpLeft,
			BasisZUpLeft,
			BasisZUpMaya,
			NumBases,
		};

		/// loading and saving options, interpreted by each format
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagEmbed = 1 << 0,
			Flag32Bit = 1 << 1,
		};

		void clear();

		/// at least one node or geometry
		bool isLoaded() const;

		// files, through the registered formats; a null or empty pool runs on the calling thread
		bool info(const char *name, Flags flags, Async *async = nullptr);
		bool info(const String &name, Flags flags, Async *async = nullptr);
		bool info(Stream &stream, Flags flags, Async *async = nullptr);
		bool info(const char *name, Async *async = nullptr);
		bool info(const String &name, Async *async = nullptr);
		bool info(Stream &stream, Async *async = nullptr);
		bool load(const char *name, Flags flags, Async *async = nullptr);
		bool load(const String &name, Flags flags, Async *async = nullptr);
		bool load(Stream &stream, Flags flags, Async *async = nullptr);
		bool load(const char *name, Async *async = nullptr);
		bool load(const String &name, Async *async = nullptr);
		bool load(Stream &stream, Async *async = nullptr);
		bool save(const char *name, Flags flags = FlagNone) const;
		bool save(const String &name, Flags flags = FlagNone) const;
		bool save(Stream &stream, Flags flags = FlagNone) const;

		void setName(const char *name);
		String getName() const;

		// basis
		bool setBasis(Axis front, Axis right, Axis up);
		bool setBasis(Basis basis);
		Basis getBasis() const;
		Axis getFrontAxis() const;
		Axis getRightAxis() const;
		Axis getUpAxis() const;
		const char *getFrontAxisName() const;
		const char *getRightAxisName() const;
		const char *getUpAxisName() const;
		String getBasisName() const;

		// nodes, owned by the mesh
		void clearNodes();
		void reserveNodes(uint32_t num_nodes);
		uint32_t addNode(MeshNode &node, bool check = false);
		bool removeNode(MeshNode &node);
		uint32_t findNode(const MeshNode &node) const;
		uint32_t findNode(const char *name) const;
		uint32_t getNumNodes() const;
		const Array<MeshNode> getNodes() const;
		Array<MeshNode> getNodes();
		const MeshNode getNode(uint32_t index) const;
		MeshNode getNode(uint32_t index);

		void createLocalTransforms(const Matrix4x3d &itransform = Matrix4x3d::identity);
		void createGlobalTransforms(const Matrix4x3d &transform = Matrix4x3d::identity);

		// geometries, owned by the mesh
		void clearGeometries();
		void reserveGeometries(uint32_t num_geometries);
		uint32_t addGeometry(MeshGeometry &geometry, bool check = false);
		uint32_t addGeometry(MeshGeometry &geometry, MeshNode &node, bool check = false);
		bool removeGeometry(MeshGeometry &geometry);
		bool replaceGeometry(MeshGeometry &old_geometry, MeshGeometry &geometry);
		uint32_t findGeometry(const MeshGeometry &geometry) const;
		uint32_t findGeometry(const char *name) const;
		uint32_t getNumGeometries() const;
		const Array<MeshGeometry> getGeometries() const;
		Array<MeshGeometry> getGeometries();
		const MeshGeometry getGeometry(uint32_t index) const;
		MeshGeometry getGeometry(uint32_t index);

		bool hasGeometryIndices(MeshIndices::Type type) const;
		bool hasGeometryAttribute(MeshAttribute::Type type) const;
		size_t getNumGeometryPositions() const;
		size_t getNumGeometryPrimitives() const;

		// animations, owned by the mesh
		void clearAnimations();
		void reserveAnimations(uint32_t num_animations);
		uint32_t addAnimation(MeshAnimation &animation, bool check = false);
		bool removeAnimation(MeshAnimation &animation);
		bool replaceAnimation(MeshAnimation &old_animation, MeshAnimation &animation);
		uint32_t findAnimation(const MeshAnimation &animation) const;
		uint32_t findAnimation(const char *name) const;
		uint32_t getNumAnimations() const;
		const Array<MeshAnimation> getAnimations() const;
		Array<MeshAnimation> getAnimations();
		const MeshAnimation getAnimation(uint32_t index) const;
		MeshAnimation getAnimation(uint32_t index);

		BoundBoxd getBoundBox() const;
		BoundBoxd getBoundBox(const MeshNode &node) const;
		BoundBoxd getBoundBox(const MeshGeometry &geometry) const;

		// every geometry, on the pool when it is given
		bool createBounds(bool force, Async *async = nullptr);
		bool createBounds(Async *async = nullptr);
		bool createBasis(bool force, Async *async = nullptr);
		bool createBasis(float32_t angle, bool force, Async *async = nullptr);
		bool createBasis(Async *async = nullptr);
		bool createBasis(float32_t angle, Async *async = nullptr);
		bool createNormals(bool force, Async *async = nullptr);
		bool createNormals(float32_t angle, bool force, Async *async = nullptr);
		bool createNormals(Async *async = nullptr);
		bool createNormals(float32_t angle, Async *async = nullptr);
		bool createTangents(bool force, Async *async = nullptr);
		bool createTangents(Async *async = nullptr);
		bool createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, Async *async = nullptr);
		bool createIslands(uint32_t max_attributes, uint32_t max_primitives, Async *async = nullptr);
		bool optimizeIndices(uint32_t cache, bool transparent, Async *async = nullptr);
		bool optimizeIndices(uint32_t cache, Async *async = nullptr);
		bool optimizeIndices(Async *async = nullptr);
		bool optimizeAttributes(Async *async = nullptr);
		void optimizeMaterials();
		void optimizeAnimations(float32_t threshold);
		bool optimizeWinding(bool counterwise);
		void optimizeGeometries(float32_t threshold, uint32_t depth);
		bool optimizeOrder();
		void mergeGeometries();
		bool packAttributes(bool remove);
		bool unpackAttributes(bool remove);

		bool setTransform(const Vector3d &scale);
		size_t getMemory() const;
	};

	/// Node of a mesh's scene tree.
	class NORVANE_API MeshNode {
		NORVANE_HANDLE(MeshNode)
	public:

		/// a non-null name creates the node at once
		explicit MeshNode(const char *name);
		/// the mesh takes the node
		MeshNode(Mesh &mesh, const char *name = nullptr);
		/// a non-null parent takes the node
		MeshNode(MeshNode *parent, const char *name = nullptr);
		MeshNode(Mesh &mesh, MeshNode *parent, const char *name = nullptr);

		void clear();

		/// the copy of the subtree belongs to the mesh
		MeshNode clone(Mesh &mesh) const;

		void setName(const char *name);
		String getName() const;
		uint32_t getIndex() const;

		/// the mesh takes this node
		void setMesh(Mesh &mesh, bool check = false);
		Mesh getMesh() const;
		Mesh getMesh();

		/// the parent takes this node
		uint32_t setParent(MeshNode &parent, bool check = false);
		MeshNode getParent() const;
		MeshNode getParent();
		bool isRoot() const;

		void reserveChildren(uint32_t num_children);
		uint32_t addChild(MeshNode &child, bool check = false);
		bool removeChild(MeshNode &child);
		/// destroys the children
		void releaseChildren();
		uint32_t findChild(const MeshNode &child) const;
		uint32_t getNumChildren() const;
		const Array<MeshNode> getChildren() const;
		Array<MeshNode> getChildren();
		const MeshNode getChild(uint32_t index) const;
		MeshNode getChild(uint32_t index);

		// references: the mesh owns its geometries
		void clearGeometries();
		void reserveGeometries(uint32_t num_geometries);
		uint32_t addGeometry(MeshGeometry &geometry, bool check = false);
		bool removeGeometry(MeshGeometry &geometry);
		bool replaceGeometry(MeshGeometry &old_geometry, MeshGeometry &geometry);
		uint32_t findGeometry(const MeshGeometry &geometry) const;
		uint32_t getNumGeometries() const;
		const Array<MeshGeometry> getGeometries() const;
		Array<MeshGeometry> getGeometries();
		const MeshGeometry getGeometry(uint32_t index) const;
		MeshGeometry getGeometry(uint32_t index);

		// attachments, owned by the node
		void clearAttachments();
		void reserveAttachments(uint32_t num_attachments);
		uint32_t addAttachment(MeshAttachment &attachment, bool check = false);
		bool removeAttachment(MeshAttachment &attachment);
		bool replaceAttachment(MeshAttachment &old_attachment, MeshAttachment &attachment);
		uint32_t findAttachment(const MeshAttachment &attachment) const;
		uint32_t findAttachment(const char *name) const;
		uint32_t getNumAttachments() const;
		const Array<MeshAttachment> getAttachments() const;
		Array<MeshAttachment> getAttachments();
		const MeshAttachment getAttachment(uint32_t index) const;
		MeshAttachment getAttachment(uint32_t index);

		void setLocalTransform(const Matrix4x3d &transform);
		const Matrix4x3d &getLocalTransform() const;
		void setGlobalTransform(const Matrix4x3d &transform);
		const Matrix4x3d &getGlobalTransform() const;
		void setPivotTransform(const Matrix4x3d &transform);
		const Matrix4x3d &getPivotTransform() const;
		void setMorphTransform(const Vector4f &transform);
		const Vector4f &getMorphTransform() const;

		void createLocalTransforms(const Matrix4x3d &itransform = Matrix4x3d::identity);
		void createGlobalTransforms(const Matrix4x3d &transform = Matrix4x3d::identity);
		void setTransform(const Vector3d &scale);

		size_t getMemory() const;
	};

	/// Key-framed transform of one node: translate, rotate, scale and morph keys.
	class NORVANE_API MeshTransform {
		NORVANE_HANDLE(MeshTransform)
	public:

		template <class T> struct KeyData {
			float64_t time;
			T data;
		};
		using TranslateKeys = Array<KeyData<Vector3d>>;
		using RotateKeys = Array<KeyData<Quaternionf>>;
		using ScaleKeys = Array<KeyData<Vector3f>>;
		using MorphKeys = Array<KeyData<Vector4f>>;

		void clear();

		float64_t getMinTime() const;
		float64_t getMaxTime() const;

		void setTransform(float64_t time, const Matrix4x3d &transform, float32_t threshold = 0.0f);
		void setTranslate(float64_t time, const Vector3d &translate, float32_t threshold = 0.0f);
		void setRotate(float64_t time, const Quaternionf &rotate, float32_t threshold = 0.0f);
		void setScale(float64_t time, const Vector3f &scale, float32_t threshold = 0.0f);
		void setMorph(float64_t time, const Vector4f &morph, float32_t threshold = 0.0f);

		Matrix4x3d getTransform(float64_t time) const;
		Vector3d getTranslate(float64_t time) const;
		Quaternionf getRotate(float64_t time) const;
		Vector3f getScale(float64_t time) const;
		Vector4f getMorph(float64_t time) const;

		/// translate, rotate or scale keys; morph keys do not count
		bool hasTransformKeys() const;

		/// the map holds the keys in ascending time; an equal time replaces the value
		void setTranslateKeys(const TranslateKeys &keys, float64_t scale = 1.0);
		TranslateKeys getTranslateKeys() const;
		bool hasTranslateKeys() const;
		void setRotateKeys(const RotateKeys &keys);
		RotateKeys getRotateKeys() const;
		bool hasRotateKeys() const;
		void setScaleKeys(const ScaleKeys &keys);
		ScaleKeys getScaleKeys() const;
		bool hasScaleKeys() const;
		void setMorphKeys(const MorphKeys &keys);
		MorphKeys getMorphKeys() const;
		bool hasMorphKeys() const;

		void setTransform(const Vector3d &scale);
		void setTransform(const Matrix4x3d &transform);

		size_t getMemory() const;
	};

	/// Animation of a mesh: one key-framed transform per node.
	class NORVANE_API MeshAnimation {
		NORVANE_HANDLE(MeshAnimation)
	public:

		/// a non-null name creates the animation at once
		explicit MeshAnimation(const char *name);
		/// the mesh takes the animation
		MeshAnimation(Mesh &mesh, const char *name = nullptr);

		void clear();

		void setName(const char *name);
		String getName() const;
		uint32_t getIndex() const;

		/// the mesh takes this animation
		void setMesh(Mesh &mesh, bool check = false);
		Mesh getMesh() const;
		Mesh getMesh();

		float64_t getMinTime() const;
		float64_t getMaxTime() const;

		/// handles into the animation's array: stale once its count changes
		void setNumTransforms(uint32_t num_transforms);
		uint32_t getNumTransforms() const;
		const Array<MeshTransform> getTransforms() const;
		Array<MeshTransform> getTransforms();
		const MeshTransform getTransform(uint32_t index) const;
		MeshTransform getTransform(uint32_t index);

		void setTransform(float64_t time, uint32_t node, const Matrix4x3d &transform, float32_t threshold = 0.0f);
		void setTranslate(float64_t time, uint32_t node, const Vector3d &translate, float32_t threshold = 0.0f);
		void setRotate(float64_t time, uint32_t node, const Quaternionf &rotate, float32_t threshold = 0.0f);
		void setScale(float64_t time, uint32_t node, const Vector3f &scale, float32_t threshold = 0.0f);
		void setMorph(float64_t time, uint32_t node, const Vector4f &morph, float32_t threshold = 0.0f);

		void setTime(float64_t time, const Matrix4x3d &transform, bool loop = false, float64_t from = float64_t(-3.402823466e+38f), float64_t to = float64_t(3.402823466e+38f));
		void setTime(float64_t time, bool loop = false, float64_t from = float64_t(-3.402823466e+38f), float64_t to = float64_t(3.402823466e+38f));

		const Matrix4x3d &getLocalTransform(uint32_t node) const;
		const Matrix4x3d &getLocalTransform(const MeshNode &node) const;
		const Matrix4x3d &getLocalTransform(const MeshJoint &joint) const;
		const Matrix4x3d &getGlobalTransform(uint32_t node) const;
		const Matrix4x3d &getGlobalTransform(const MeshNode &node) const;
		const Matrix4x3d &getGlobalTransform(const MeshJoint &joint) const;
		const Vector4f &getMorphTransform(uint32_t node) const;
		const Vector4f &getMorphTransform(const MeshNode &node) const;

		BoundBoxd getBoundBox() const;
		BoundBoxd getBoundBox(const MeshNode &node) const;
		BoundBoxd getBoundBox(const MeshGeometry &geometry) const;
		BoundBoxd getBoundBox(const MeshGeometry &geometry, const Vector4f &morph) const;

		void setTransform(const Vector3d &scale);
		void setTransform(const Matrix4x3d &transform);
		void optimizeTransforms(float32_t threshold);

		size_t getMemory() const;
	};

	/// One drawable part of a mesh: index buffers, attributes, skin joints
	/// and materials, bounds, transforms and a level-of-detail graph.
	class NORVANE_API MeshGeometry {
		NORVANE_HANDLE(MeshGeometry)
	public:

		/// a non-null name creates the geometry at once
		explicit MeshGeometry(const char *name);
		/// the mesh takes the geometry
		MeshGeometry(Mesh &mesh, const char *name = nullptr);

		void clear();

		void setName(const char *name);
		String getName() const;
		uint32_t getIndex() const;

		/// the mesh takes this geometry
		void setMesh(Mesh &mesh, bool check = false);
		Mesh getMesh() const;
		Mesh getMesh();

		// level-of-detail graph: a parent takes its children
		uint32_t setParent0(MeshGeometry &parent, bool check = false);
		uint32_t setParent1(MeshGeometry &parent, bool check = false);
		MeshGeometry getParent0() const;
		MeshGeometry getParent0();
		MeshGeometry getParent1() const;
		MeshGeometry getParent1();
		bool isRoot() const;

		void reserveChildren(uint32_t num_children);
		uint32_t addChild0(MeshGeometry &child, bool check = false);
		uint32_t addChild1(MeshGeometry &child, bool check = false);
		bool removeChild(MeshGeometry &child);
		/// destroys the children
		void releaseChildren();
		uint32_t findChild(const MeshGeometry &child) const;
		uint32_t getNumChildren() const;
		const Array<MeshGeometry> getChildren() const;
		Array<MeshGeometry> getChildren();
		const MeshGeometry getChild(uint32_t index) const;
		MeshGeometry getChild(uint32_t index);

		// index buffers, owned by the geometry
		void clearIndices();
		void reserveIndices(uint32_t num_indices);
		uint32_t addIndices(MeshIndices &indices, bool check = false);
		bool removeIndices(MeshIndices &indices);
		bool replaceIndices(MeshIndices &old_indices, MeshIndices &indices);
		uint32_t findIndices(const MeshIndices &indices) const;
		uint32_t findIndices(MeshIndices::Type type) const;
		bool hasIndices(MeshIndices::Type type) const;
		/// a triangle or quadrilateral buffer
		bool hasSolidIndices() const;
		uint32_t getNumIndices() const;
		uint32_t getNumIndices(MeshIndices::Type type) const;
		/// the first buffer of the type; an empty handle when there is none
		const MeshIndices getIndices(MeshIndices::Type type) const;
		MeshIndices getIndices(MeshIndices::Type type);
		const Array<MeshIndices> getIndices() const;
		Array<MeshIndices> getIndices();
		const MeshIndices getIndices(uint32_t index) const;
		MeshIndices getIndices(uint32_t index);

		// attributes, owned by the geometry
		void clearAttributes();
		void reserveAttributes(uint32_t num_attributes);
		uint32_t addAttribute(MeshAttribute &attribute, bool check = false);
		/// the geometry takes the index buffer too
		uint32_t addAttribute(MeshAttribute &attribute, MeshIndices &indices, bool check = false);
		bool removeAttribute(MeshAttribute &attribute);
		bool replaceAttribute(MeshAttribute &old_attribute, MeshAttribute &attribute);
		/// every attribute on old_indices moves to indices; true when one did
		bool replaceAttributeIndices(const MeshIndices &old_indices, MeshIndices &indices);
		uint32_t findAttribute(MeshAttribute::Type type, Format format, uint32_t index) const;
		uint32_t findAttribute(MeshAttribute::Type type, uint32_t index = 0) const;
		uint32_t findAttribute(const char *name, uint32_t index) const;
		uint32_t findAttribute(const MeshAttribute &attribute) const;
		bool hasAttribute(MeshAttribute::Type type, Format format, uint32_t index) const;
		bool hasAttribute(MeshAttribute::Type type, uint32_t index = 0) const;
		bool hasAttribute(const char *name, uint32_t index) const;
		bool hasAttribute(const MeshAttribute &attribute) const;
		uint32_t getNumAttributes() const;
		uint32_t getNumAttributes(MeshAttribute::Type type) const;
		/// the attributes addressed by the buffer
		uint32_t getNumAttributes(const MeshIndices &indices) const;
		/// an empty handle when there is none
		const MeshAttribute getAttribute(MeshAttribute::Type type, uint32_t index) const;
		MeshAttribute getAttribute(MeshAttribute::Type type, uint32_t index);
		const Array<MeshAttribute> getAttributes() const;
		Array<MeshAttribute> getAttributes();
		const MeshAttribute getAttribute(uint32_t index) const;
		MeshAttribute getAttribute(uint32_t index);

		// skin joints, owned by the geometry; the node is a reference
		void clearJoints();
		void reserveJoints(uint32_t num_joints);
		uint32_t addJoint(MeshJoint &joint, bool check = false);
		uint32_t addJoint(MeshJoint &joint, MeshNode &node, bool check = false);
		bool removeJoint(MeshJoint &joint);
		bool replaceJoint(MeshJoint &old_joint, MeshJoint &joint);
		uint32_t findJoint(const MeshJoint &joint) const;
		uint32_t findJoint(const MeshNode &node) const;
		uint32_t findJoint(const char *name) const;
		uint32_t getNumJoints() const;
		const Array<MeshJoint> getJoints() const;
		Array<MeshJoint> getJoints();
		const MeshJoint getJoint(uint32_t index) const;
		MeshJoint getJoint(uint32_t index);

		// materials, owned by the geometry
		void clearMaterials();
		void reserveMaterials(uint32_t num_materials);
		uint32_t addMaterial(MeshMaterial &material, bool check = false);
		/// the geometry takes the index buffer too
		uint32_t addMaterial(MeshMaterial &material, MeshIndices &indices, bool check = false);
		bool removeMaterial(MeshMaterial &material);
		bool replaceMaterial(MeshMaterial &old_material, MeshMaterial &material);
		uint32_t findMaterial(const MeshMaterial &material) const;
		uint32_t findMaterial(const char *name) const;
		uint32_t getNumMaterials() const;
		const Array<MeshMaterial> getMaterials() const;
		Array<MeshMaterial> getMaterials();
		const MeshMaterial getMaterial(uint32_t index) const;
		MeshMaterial getMaterial(uint32_t index);

		void setBoundBox(const BoundBoxf &bound_box);
		const BoundBoxf &getBoundBox() const;
		void setBoundSphere(const BoundSpheref &bound_sphere);
		const BoundSpheref &getBoundSphere() const;

		bool setTransform(const Vector3f &scale);
		bool setTransform(const Matrix4x3f &transform, bool apply = false);
		const Matrix4x3f &getTransform() const;
		void setJointITransform(const Matrix4x3f &itransform);
		const Matrix4x3f &getJointITransform() const;

		void setMinVisibility(float32_t distance);
		void setMaxVisibility(float32_t distance);
		void setVisibilityRange(float32_t min, float32_t max);
		float32_t getMinVisibility() const;
		float32_t getMaxVisibility() const;
		/// both distances were set
		bool hasVisibilityRange() const;
		void setVisibilityError(float32_t error);
		float32_t getVisibilityError() const;

		// creation from the positions: ~0u finds the attributes
		bool createBounds(bool force = false, uint32_t position = ~0u);
		uint32_t createBasis(bool force = false, uint32_t position = ~0u, uint32_t normal = ~0u, uint32_t tangent = ~0u, bool append = false);
		uint32_t createBasis(float32_t angle, bool force = false, uint32_t position = ~0u, uint32_t normal = ~0u, uint32_t tangent = ~0u, bool append = false);
		uint32_t createNormals(bool force = false, uint32_t position = ~0u, bool append = false);
		uint32_t createNormals(float32_t angle, bool force = false, uint32_t position = ~0u, bool append = false);
		uint32_t createTangents(bool force = false, uint32_t position = ~0u, uint32_t normal = ~0u, uint32_t texcoord = ~0u, bool append = false);
		uint32_t createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force = false, uint32_t index = ~0u, uint32_t position = ~0u, bool append = false);

		bool optimizeIndices(uint32_t cache = 32, bool transparent = false, uint32_t index = ~0u, uint32_t position = ~0u);
		bool optimizeAttributes(uint32_t material = ~0u);
		void optimizeMaterials();
		bool packAttributes(bool remove);
		bool unpackAttributes(bool remove);

		int32_t compare(const MeshGeometry &geometry, const Matrix4x3f &transform, float32_t threshold, bool spatial) const;
		bool isOptimized() const;
		bool validate() const;
		size_t getMemory() const;
	};

	/// Skin joint of a geometry: a node reference and the inverse bind transform.
	class NORVANE_API MeshJoint {
		NORVANE_HANDLE(MeshJoint)
	public:

		/// a non-null name creates the joint at once
		explicit MeshJoint(const char *name);
		/// the geometry takes the joint
		MeshJoint(MeshGeometry &geometry, const char *name = nullptr);

		void clear();

		void setName(const char *name);
		String getName() const;

		/// a reference: the mesh owns its nodes
		void setNode(MeshNode &node);
		MeshNode getNode() const;
		MeshNode getNode();
		/// the joint has a node
		uint32_t getNodeIndex() const;
		const Matrix4x3d &getLocalTransform() const;
		const Matrix4x3d &getGlobalTransform() const;

		/// a reference: the geometry owns the buffer
		void setIndices(MeshIndices &indices);
		MeshIndices getIndices() const;
		MeshIndices getIndices();

		/// the geometry takes this joint
		void setGeometry(MeshGeometry &geometry, bool check = false);
		MeshGeometry getGeometry() const;
		MeshGeometry getGeometry();

		void setBoundBox(const BoundBoxf &bound_box);
		const BoundBoxf &getBoundBox() const;
		void setBoundSphere(const BoundSpheref &bound_sphere);
		const BoundSpheref &getBoundSphere();
		void setITransform(const Matrix4x3f &itransform);
		const Matrix4x3f &getITransform() const;

		/// by node address, then the inverse transforms within 1.0e-6
		int32_t compare(const MeshJoint &joint) const;
		size_t getMemory() const;
	};

	/// Base of mesh file formats added by the application. The constructor
	/// registers the object in the library's format registry under its file
	/// extensions and its little-endian 32-bit magics, and its destructor
	/// removes it. The registered object serves every call: a format keeps
	/// no state of its own across calls. It overrides the operations it supports.
	class NORVANE_API MeshStream {
	public:
		enum Flags : uint32_t {
			FlagNone = 0,
			FlagLoad = 1 << 0,
			FlagSave = 1 << 1,
			FlagLoadSave = FlagLoad | FlagSave,
		};

		MeshStream(Flags flags, const char *name, uint32_t magic = 0);
		MeshStream(Flags flags, const std::initializer_list<const char*> &names, uint32_t magic = 0);
		MeshStream(Flags flags, const std::initializer_list<const char*> &names, const std::initializer_list<uint32_t> &magics);
		virtual ~MeshStream();

		MeshStream(const MeshStream&) = delete;
		MeshStream &operator=(const MeshStream&) = delete;

		virtual const char *getClassName() const;
		/// The basis the format writes; saves convert a copy of the mesh to it.
		virtual Mesh::Basis getBasis() const;

		/// The base forms log "MeshStream::info(): is called" and the like and fail.
		virtual bool info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async);
		virtual bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async);
		virtual bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags);

		/// Whether a format that loads is registered for the name or, for an empty name, the magic.
		static bool check(const String &name, uint32_t magic = 0);
		/// Registered extensions, each behind a dot, in ascending order.
		static String getLoadFormats();
		static String getSaveFormats();
		static const char *getClassNamePtr();

		/// A file named inside a model (a texture, a buffer) as the readers
		/// find it: the name's "%XY" escapes decoded, resolved against the
		/// directory of the model file and never above it (links resolved), even for a name
		/// that starts with '/'; no directory, device or pipe. False with one
		/// line: a Warning for a name outside the directory, else at level.
		static bool findFile(const String &model, const String &name, String &path, Log::Level level = Log::Error);

		/// library side of the reserved words
		struct MeshStreamImpl;

	private:
		friend struct MeshStreamImpl;
		alignas(void*) unsigned char reserved[3 * sizeof(void*)];
	};

} // namespace Norvane
