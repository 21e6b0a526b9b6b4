// Start-up of the format code: the one object of every built-in image coder,
// image stream, mesh stream and archive stream, the public null handles and
// the public parameter-type names, in one translation unit so that they are
// made in the order written here (before any application code when the
// library is loaded) and destroyed at exit in the reverse order.
//
// The format registries are constant-initialised (core/PelkRegistry.h): each
// map is built empty by its first registration and never destroyed, so the
// formats of applications and meshtool, made later and destroyed earlier,
// always unregister from living maps. A static link keeps this unit only as
// a whole archive, as the tests, fuzz targets and benchmarks link it.
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshMaterial.h>

#include <format/coder/PelkImageBC15.h>
#include <format/coder/PelkImageBC67.h>
#include <format/coder/PelkImageETC2.h>
#include <format/coder/PelkImageASTC.h>

#include <format/stream/PelkImageARM.h>
#include <format/stream/PelkImageBMP.h>
#include <format/stream/PelkImageDDS.h>
#include <format/stream/PelkImageEXR.h>
#include <format/stream/PelkImageHDR.h>
#include <format/stream/PelkImageHGT.h>
#include <format/stream/PelkImageICO.h>
#include <format/stream/PelkImageIMAGE.h>
#include <format/stream/PelkImageJPEG.h>
#include <format/stream/PelkImageKTX.h>
#include <format/stream/PelkImagePNG.h>
#include <format/stream/PelkImagePPM.h>
#include <format/stream/PelkImagePSD.h>
#include <format/stream/PelkImageSGI.h>
#include <format/stream/PelkImageTGA.h>
#include <format/stream/PelkImageTIFF.h>

#include <format/stream/PelkMesh3DS.h>
#include <format/stream/PelkMeshDAE.h>
#include <format/stream/PelkMeshFBX7.h>
#include <format/stream/PelkMeshFLT.h>
#include <format/stream/PelkMeshGLTF.h>
#include <format/stream/PelkMeshLWO.h>
#include <format/stream/PelkMeshMESH.h>
#include <format/stream/PelkMeshOBJ.h>
#include <format/stream/PelkMeshPLY.h>
#include <format/stream/PelkMeshSTL.h>
#include <format/stream/PelkMeshUSD.h>

#include <format/PelkUsd.h>

#include <format/stream/PelkArchiveStreamAsset.h>
#include <format/stream/PelkArchiveStreamTar.h>
#include <format/stream/PelkArchiveStreamZip.h>

#include <core/NorvaneHandlePelk.h>
#include <format/NorvaneImage.h>
#include <format/NorvaneJson.h>
#include <format/NorvaneMesh.h>
#include <format/NorvaneXml.h>

namespace Pelk {

	// the USD stream counter: crate layers holding their moved source stream
	constinit Atomici32 Usd::num_streams;

	// the image coder map and the image stream maps: built by their first registration

	// block coders
	ImageCoderBC15 image_coder_bc15;
	// The definition itself does the work, since the constructor registers the coder. Moving a
	// line in this list also moves its place in the registration order and, reversed, in the
	// destruction order at exit.
	ImageCoderBC67 image_coder_bc67;
	ImageCoderETC2 image_coder_etc2;
	ImageCoderASTC image_coder_astc;

	// image files
	ImageStreamARM image_stream_arm;
	// These streams are built without arguments, so their names and signatures come from their own
	// classes and not from this list.
	ImageStreamBMP image_stream_bmp;
	ImageStreamDDS image_stream_dds;
	// The one image stream here that is given its name and magic number from outside. Changing the
	// string on this line changes the name handed to the constructor.
	ImageStreamEXR image_stream_exr("exr", ImageStreamEXR::Magic);
	ImageStreamHDR image_stream_hdr;
	ImageStreamHGT image_stream_hgt;
	ImageStreamICO image_stream_ico;
	ImageStreamIMAGE image_stream_image;
	ImageStreamJPEG image_stream_jpeg;
	ImageStreamKTX image_stream_ktx;
	ImageStreamPNG image_stream_png;
	ImageStreamPPM image_stream_ppm;
	ImageStreamPSD image_stream_psd;
	ImageStreamSGI image_stream_sgi;
	ImageStreamTGA image_stream_tga;
	// Last of the image streams. At exit it goes before image_stream_tga, but after the mesh and
	// archive streams defined further down, because destruction runs backwards through the unit.
	ImageStreamTIFF image_stream_tiff;

	// the mesh stream maps: built by their first registration

	// mesh files
	MeshStream3DS mesh_stream_3ds;
	// the COLLADA material and camera parameter name tables: addresses of the mesh model's names
	MeshStreamDAE::Parameter MeshStreamDAE::material_parameters[MeshStreamDAE::NumMaterialParameters] = {
		{ "bump", MeshMaterial::TypeNormal, "FCOLLADA" },
		{ "emission", MeshMaterial::TypeEmission, nullptr },
		{ "ambient", MeshMaterial::TypeAmbient, nullptr },
		{ "diffuse", MeshMaterial::TypeDiffuse, nullptr },
		{ "specular", MeshMaterial::TypeSpecular, nullptr },
		{ "shininess", MeshMaterial::TypeShininess, nullptr },
		{ "reflective", MeshMaterial::TypeReflective, nullptr },
		{ "transparent", MeshMaterial::TypeTransparent, nullptr },
		{ "reflectivity", MeshMaterial::TypeReflectivity, nullptr },
		{ "transparency", MeshMaterial::TypeTransparency, nullptr },
		{ "index_of_refraction", MeshMaterial::TypeRefractiveIndex, nullptr },
	};
	// Each row pairs a COLLADA camera element with the name the mesh model uses for it, for
	// example "xfov" with TypeFovX. The third field is null in all seven rows, unlike the "bump"
	// row of the material table. The array bound comes from the class: a row too many does not
	// compile, while a row too few leaves a zeroed entry with null names at the end, so change
	// NumCameraParameters together with the rows.
	MeshStreamDAE::Parameter MeshStreamDAE::camera_parameters[MeshStreamDAE::NumCameraParameters] = {
		{ "aspect_ratio", MeshAttachment::TypeAspect, nullptr },
		{ "xfov", MeshAttachment::TypeFovX, nullptr },
		{ "yfov", MeshAttachment::TypeFovY, nullptr },
		{ "xmag", MeshAttachment::TypeSizeX, nullptr },
		{ "ymag", MeshAttachment::TypeSizeY, nullptr },
		{ "znear", MeshAttachment::TypeZNear, nullptr },
		{ "zfar", MeshAttachment::TypeZFar, nullptr },
	};
	// Defined after both parameter tables, which are static members of its class, so they are
	// filled by the time this constructor runs. Keep it below them.
	MeshStreamDAE mesh_stream_dae("dae");
	MeshStreamFBX7 mesh_stream_fbx7;
	// As with the COLLADA stream, the name is passed in here, while the neighbours without
	// arguments bring their own.
	MeshStreamFLT mesh_stream_flt("flt");
	MeshStreamGLTF mesh_stream_gltf;
	MeshStreamLWO mesh_stream_lwo;
	MeshStreamMESH mesh_stream_mesh;
	MeshStreamOBJ mesh_stream_obj;
	MeshStreamPLY mesh_stream_ply;
	MeshStreamSTL mesh_stream_stl;
	// One object serves four names, and the second list gives the constructor two numbers to go
	// with them. The counter Usd::num_streams is constinit, so it already has its value when this
	// constructor runs, wherever this line stands.
	MeshStreamUSD mesh_stream_usd({ "usd", "usda", "usdc", "usdz" }, { 0x64737523u, 0x2D525850u });

	// the archive stream map: built by its first registration

	// archives
	ArchiveStreamTAR archive_stream_tar({ "tar", "gz", "tgz" });
	// The braces make a list even for a single name, in the same form as the three names of the
	// TAR stream. A further name for the format is added inside them.
	ArchiveStreamZIP archive_stream_zip({ "zip" });
	// Last of the Pelk objects in this unit, so at exit it is destroyed before the other streams
	// and the coders, and after whatever the Norvane part below has to destroy.
	ArchiveStreamAsset archive_stream_asset({ "asset" });

} // namespace Pelk

namespace Norvane {

	// null handles, each followed by the parameter-type names of its class
	NORVANE_HANDLE_DEFINE_NULL(Image)
	NORVANE_HANDLE_DEFINE_NULL(MeshNode)
	NORVANE_HANDLE_DEFINE_NULL(MeshIndices)
	NORVANE_HANDLE_DEFINE_NULL(MeshAttribute)
	NORVANE_HANDLE_DEFINE_NULL(MeshJoint)
	NORVANE_HANDLE_DEFINE_NULL(MeshMaterial)

	const char *MeshMaterial::TypeBump = Pelk::MeshMaterial::TypeBump;
	// Each public name takes the pointer held by the Pelk name, not a copy of its text. A name
	// handed from one layer to the other is therefore the same address, and no conversion is
	// needed. A new parameter type needs a line here as well as its declaration in both classes.
	const char *MeshMaterial::TypeHeight = Pelk::MeshMaterial::TypeHeight;
	// The COLLADA table stores its "bump" element under this name, not under TypeBump, so code
	// looking for a bump map from such a file has to ask for the normal type.
	const char *MeshMaterial::TypeNormal = Pelk::MeshMaterial::TypeNormal;
	const char *MeshMaterial::TypeEmission = Pelk::MeshMaterial::TypeEmission;
	const char *MeshMaterial::TypeOcclusion = Pelk::MeshMaterial::TypeOcclusion;
	const char *MeshMaterial::TypeOpacity = Pelk::MeshMaterial::TypeOpacity;
	const char *MeshMaterial::TypeAmbient = Pelk::MeshMaterial::TypeAmbient;
	const char *MeshMaterial::TypeDiffuse = Pelk::MeshMaterial::TypeDiffuse;
	const char *MeshMaterial::TypeSpecular = Pelk::MeshMaterial::TypeSpecular;
	const char *MeshMaterial::TypeMetallic = Pelk::MeshMaterial::TypeMetallic;
	const char *MeshMaterial::TypeRoughness = Pelk::MeshMaterial::TypeRoughness;
	// Shininess, glossiness and roughness are separate parameters. Of the three, the COLLADA table
	// fills just this one, from "shininess".
	const char *MeshMaterial::TypeShininess = Pelk::MeshMaterial::TypeShininess;
	const char *MeshMaterial::TypeGlossiness = Pelk::MeshMaterial::TypeGlossiness;
	// Not the same parameter as TypeTransparency: COLLADA has both a "transparent" colour and a
	// "transparency" factor, and the table gives each its own row.
	const char *MeshMaterial::TypeTransparent = Pelk::MeshMaterial::TypeTransparent;
	const char *MeshMaterial::TypeTransparency = Pelk::MeshMaterial::TypeTransparency;
	const char *MeshMaterial::TypeTransmission = Pelk::MeshMaterial::TypeTransmission;
	// The same split as for transparency: "reflective" is the COLLADA colour and "reflectivity"
	// its factor, kept under two names.
	const char *MeshMaterial::TypeReflective = Pelk::MeshMaterial::TypeReflective;
	const char *MeshMaterial::TypeReflectivity = Pelk::MeshMaterial::TypeReflectivity;
	// Filled from the COLLADA element "index_of_refraction". The iridescence layer has its own
	// index under TypeIridescenceRefractiveIndex, so the two can differ in one material.
	const char *MeshMaterial::TypeRefractiveIndex = Pelk::MeshMaterial::TypeRefractiveIndex;
	const char *MeshMaterial::TypeClearcoat = Pelk::MeshMaterial::TypeClearcoat;
	const char *MeshMaterial::TypeClearcoatNormal = Pelk::MeshMaterial::TypeClearcoatNormal;
	const char *MeshMaterial::TypeClearcoatRoughness = Pelk::MeshMaterial::TypeClearcoatRoughness;
	const char *MeshMaterial::TypeClearcoatGlossiness = Pelk::MeshMaterial::TypeClearcoatGlossiness;
	const char *MeshMaterial::TypeIridescence = Pelk::MeshMaterial::TypeIridescence;
	const char *MeshMaterial::TypeIridescenceThickness = Pelk::MeshMaterial::TypeIridescenceThickness;
	const char *MeshMaterial::TypeIridescenceRefractiveIndex = Pelk::MeshMaterial::TypeIridescenceRefractiveIndex;
	const char *MeshMaterial::TypeSheen = Pelk::MeshMaterial::TypeSheen;
	const char *MeshMaterial::TypeSheenRoughness = Pelk::MeshMaterial::TypeSheenRoughness;
	const char *MeshMaterial::TypeVolume = Pelk::MeshMaterial::TypeVolume;
	const char *MeshMaterial::TypeVolumeThickness = Pelk::MeshMaterial::TypeVolumeThickness;
	const char *MeshMaterial::TypeAnisotropy = Pelk::MeshMaterial::TypeAnisotropy;
	const char *MeshMaterial::TypeAnisotropyAngle = Pelk::MeshMaterial::TypeAnisotropyAngle;
	const char *MeshMaterial::TypeDoubleSided = Pelk::MeshMaterial::TypeDoubleSided;
	const char *MeshMaterial::TypeAlphaBlend = Pelk::MeshMaterial::TypeAlphaBlend;
	const char *MeshMaterial::TypeAlphaMask = Pelk::MeshMaterial::TypeAlphaMask;
	const char *MeshMaterial::TypeTechnique = Pelk::MeshMaterial::TypeTechnique;
	const char *MeshMaterial::TypeTexCoord = Pelk::MeshMaterial::TypeTexCoord;

	// The remaining null handles continue here because each class is followed by its own names.
	// They stand after the built-in formats, so the constructor of a format must not depend on one
	// of them.
	NORVANE_HANDLE_DEFINE_NULL(MeshGeometry)
	NORVANE_HANDLE_DEFINE_NULL(MeshTransform)
	NORVANE_HANDLE_DEFINE_NULL(MeshAnimation)
	NORVANE_HANDLE_DEFINE_NULL(MeshAttachment)

	const char *MeshAttachment::TypeColor = Pelk::MeshAttachment::TypeColor;
	// Attachment names are a separate set from the material names, although some members are
	// called the same in both classes, such as TypeDiffuse, TypeSpecular and TypeHeight. Take the
	// constant from the class whose parameter is being read.
	const char *MeshAttachment::TypeIntensity = Pelk::MeshAttachment::TypeIntensity;
	const char *MeshAttachment::TypeTemperature = Pelk::MeshAttachment::TypeTemperature;
	const char *MeshAttachment::TypeInnerAngle = Pelk::MeshAttachment::TypeInnerAngle;
	const char *MeshAttachment::TypeOuterAngle = Pelk::MeshAttachment::TypeOuterAngle;
	const char *MeshAttachment::TypeAttenuation = Pelk::MeshAttachment::TypeAttenuation;
	const char *MeshAttachment::TypeDiffuse = Pelk::MeshAttachment::TypeDiffuse;
	const char *MeshAttachment::TypeSpecular = Pelk::MeshAttachment::TypeSpecular;
	const char *MeshAttachment::TypeWidth = Pelk::MeshAttachment::TypeWidth;
	const char *MeshAttachment::TypeHeight = Pelk::MeshAttachment::TypeHeight;
	const char *MeshAttachment::TypeRadius = Pelk::MeshAttachment::TypeRadius;
	const char *MeshAttachment::TypeLength = Pelk::MeshAttachment::TypeLength;
	const char *MeshAttachment::TypeShadow = Pelk::MeshAttachment::TypeShadow;
	// The seven names from here to TypeZFar are the targets of the COLLADA camera table, in the
	// same order as its rows.
	const char *MeshAttachment::TypeAspect = Pelk::MeshAttachment::TypeAspect;
	const char *MeshAttachment::TypeFovX = Pelk::MeshAttachment::TypeFovX;
	const char *MeshAttachment::TypeFovY = Pelk::MeshAttachment::TypeFovY;
	// The table fills this and TypeSizeY from "xmag" and "ymag", which COLLADA uses for
	// orthographic cameras; the two field of view names belong to perspective ones.
	const char *MeshAttachment::TypeSizeX = Pelk::MeshAttachment::TypeSizeX;
	const char *MeshAttachment::TypeSizeY = Pelk::MeshAttachment::TypeSizeY;
	const char *MeshAttachment::TypeZNear = Pelk::MeshAttachment::TypeZNear;
	const char *MeshAttachment::TypeZFar = Pelk::MeshAttachment::TypeZFar;
	// This name and the five after it have no row in the COLLADA camera table, so that table maps
	// nothing to them.
	const char *MeshAttachment::TypeFStop = Pelk::MeshAttachment::TypeFStop;
	const char *MeshAttachment::TypeExposure = Pelk::MeshAttachment::TypeExposure;
	const char *MeshAttachment::TypeApertureX = Pelk::MeshAttachment::TypeApertureX;
	const char *MeshAttachment::TypeApertureY = Pelk::MeshAttachment::TypeApertureY;
	const char *MeshAttachment::TypeFocalLength = Pelk::MeshAttachment::TypeFocalLength;
	const char *MeshAttachment::TypeFocusDistance = Pelk::MeshAttachment::TypeFocusDistance;

	// These last three classes have no parameter names to follow them. Being at the end of the
	// unit, their handles come last in the order of creation and first in the order of
	// destruction.
	NORVANE_HANDLE_DEFINE_NULL(Mesh)
	NORVANE_HANDLE_DEFINE_NULL(Json)
	NORVANE_HANDLE_DEFINE_NULL(Xml)

} // namespace Norvane
