// The start-up of the format code: before any test runs, every built-in mesh
// stream is registered as its row of the built-in table declares, the image
// streams, block coders and archives under their names, and the public
// parameter-type names are the implementation's. The null handles of every
// class are checked with the handles (TestMeshPublicHandles.cpp); what the
// static constructors of an application see, and its clean exit with a
// format of its own, are checked by the program TestStartupProgram.cpp.
#include <algorithm>
#include <string>

#include <NorvaneTest.h>

#include <foundation/PelkImageCoder.h>
#include <foundation/PelkImageStream.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshStream.h>
#include <format/PelkArchive.h>

#include <format/coder/PelkImageBC15.h>
#include <format/stream/PelkArchiveStreamAsset.h>
#include <format/stream/PelkArchiveStreamTar.h>
#include <format/stream/PelkArchiveStreamZip.h>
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

#include <format/NorvaneMesh.h>

// Looks up each built-in stream by its declared names and magics and expects the very same object
// back, then compares its flags, basis and instancing with the table row. The extension lists at
// the end catch registrations that the table does not account for.
TEST(Startup, MeshStreamsRegisteredAsTheirTableRows) {
	using namespace Pelk;
	// null: the stream is not built yet and nothing is registered in its place
	const struct { MeshStream::Format format; MeshStream *stream; } builtins[] = {
		{ MeshStream::Format3DS, &mesh_stream_3ds },
		{ MeshStream::FormatDAE, &mesh_stream_dae },
		{ MeshStream::FormatFBX7, &mesh_stream_fbx7 },
		{ MeshStream::FormatFLT, &mesh_stream_flt },
		{ MeshStream::FormatGLTF, &mesh_stream_gltf },
		{ MeshStream::FormatLWO, &mesh_stream_lwo },
		{ MeshStream::FormatMESH, &mesh_stream_mesh },
		{ MeshStream::FormatOBJ, &mesh_stream_obj },
		{ MeshStream::FormatPLY, &mesh_stream_ply },
		{ MeshStream::FormatSTL, &mesh_stream_stl },
		{ MeshStream::FormatUSD, &mesh_stream_usd },
	};
	// Adding a format breaks the build until it gets a row above. This compares the number of
	// rows, not whether the formats are distinct.
	static_assert(sizeof(builtins) / sizeof(builtins[0]) == MeshStream::NumFormats);
	for(const auto &builtin : builtins) {
		const MeshStream::FormatInfo &info = MeshStream::getFormatInfo(builtin.format);
		// Adds the class name of the row to the message of a failure inside the loop body, which
		// otherwise would not tell which stream it was.
		SCOPED_TRACE(info.class_name);
		for(const char *name : info.names) {
			// The name list has a fixed number of slots, and a null marks an unused one.
			if(name == nullptr) continue;
			if(builtin.stream == nullptr) {
				EXPECT_FALSE(MeshStream::check(name, 0)) << name;
				continue;
			}
			// Compares addresses, so a different stream registered under the same extension fails
			// even if it could load the format.
			EXPECT_EQ(MeshStream::get(name, 0), builtin.stream) << name;
		}
		// With no stream there is nothing to compare, and the checks below dereference the
		// pointer.
		if(builtin.stream == nullptr) continue;
		for(uint32_t magic : info.magics) {
			// Zero fills the unused magic slots; it is also what the lookups by name pass, so it
			// cannot identify a format.
			if(magic == 0) continue;
			EXPECT_EQ(MeshStream::get("", magic), builtin.stream) << std::hex << magic;
		}
		EXPECT_EQ(builtin.stream->getFlags(), info.flags);
		EXPECT_EQ(builtin.stream->getBasis(), info.basis);
		// A stream either hands out an object of its own for each use or returns null, and the row
		// declares which. The test owns the result, and deleting a null pointer does nothing.
		MeshStream *instance = builtin.stream->instance();
		EXPECT_EQ(instance != nullptr, info.instance);
		delete instance;
	}
	// the extensions of the streams built so far, nothing else but those of
	// meshtool's plug-in unit, which the suite links
	auto builtIn = [](const String &formats) {
		// Takes the plug-in extensions out of the list, dot included, so the rest can be compared
		// as one exact string: ".dae.drc.fbx" becomes ".dae.fbx".
		String ret = formats;
		for(const char *plugin : { ".drc", ".gml", ".msh" }) ret = ret.replace(plugin, "");
		return ret;
	};
	EXPECT_STREQ(builtIn(MeshStream::getLoadFormats()).get(), ".3ds.dae.fbx.flt.glb.gltf.lwo.mesh.obj.ply.stl.usd.usda.usdc.usdz");
	// Shorter than the load list because 3ds, fbx, flt, lwo and ply can be loaded but not saved.
	EXPECT_STREQ(builtIn(MeshStream::getSaveFormats()).get(), ".dae.glb.gltf.mesh.obj.stl.usd.usda.usdc.usdz");
	// what an application sees
	EXPECT_STREQ(builtIn(String(Norvane::MeshStream::getLoadFormats().get())).get(), ".3ds.dae.fbx.flt.glb.gltf.lwo.mesh.obj.ply.stl.usd.usda.usdc.usdz");
	// Asks through the public class, which has a string type of its own.
	EXPECT_TRUE(Norvane::MeshStream::check(Norvane::String("ply")));
}

TEST(Startup, ImageStreamsCodersAndArchivesRegistered) {
	using namespace Pelk;
	// Each row lists the extensions of one stream separated by spaces, and all of them have to
	// lead to the same object.
	const struct { const char *names; ImageStream *stream; } streams[] = {
		{ "astc", &image_stream_arm }, { "bmp", &image_stream_bmp }, { "dds", &image_stream_dds },
		{ "exr", &image_stream_exr }, { "hdr", &image_stream_hdr }, { "hgt dem", &image_stream_hgt },
		{ "ico cur", &image_stream_ico }, { "image", &image_stream_image }, { "jpg jpeg", &image_stream_jpeg },
		{ "ktx", &image_stream_ktx }, { "png", &image_stream_png }, { "ppm pgm pbm", &image_stream_ppm },
		{ "psd", &image_stream_psd }, { "sgi bw la rgb rgba", &image_stream_sgi }, { "tga", &image_stream_tga },
		{ "tif tiff", &image_stream_tiff },
	};
	// (tests add formats of their own from static objects)
	std::string formats = std::string(ImageStream::getLoadFormats().get()) + ".";
	for(const auto &s : streams) {
		std::string names = s.names;
		// Splits the names at the spaces. For "jpg jpeg" the first pass takes 0 to 3, the second
		// starts at 4 and ends at 8, and the next start of 9 is past the size and ends the loop.
		for(size_t start = 0, end; start < names.size(); start = end + 1) {
			// find() returns npos for the last name, and the minimum turns that into the end of
			// the string; without it the step to end + 1 would wrap to 0 and the loop would start
			// over.
			end = std::min(names.find(' ', start), names.size());
			std::string name = names.substr(start, end - start);
			EXPECT_EQ(ImageStream::get(name.c_str(), 0), s.stream) << name;
			// Searching with a dot on both sides matches whole extensions, so "la" is not found
			// inside a longer one. The dot appended to the list above lets its last entry match as
			// well.
			EXPECT_NE(formats.find("." + name + "."), std::string::npos) << name;
		}
	}

	// One coder object serves the whole family of block formats, checked here with three of its
	// members.
	for(Format format : { FormatBC1RGBu8n, FormatBC3RGBAu8n, FormatBC5RGu8n }) EXPECT_EQ(ImageCoder::get(format), &image_coder_bc15) << getFormatName(format);

	// The stream is chosen by the extension of the name. The compressed tgz and gz names lead to
	// the tar stream, not to one of their own.
	const struct { const char *name; ArchiveStream *stream; } archives[] = {
		{ "a.tar", &archive_stream_tar }, { "a.tgz", &archive_stream_tar }, { "a.gz", &archive_stream_tar },
		{ "a.zip", &archive_stream_zip }, { "a.asset", &archive_stream_asset },
	};
	for(const auto &a : archives) EXPECT_EQ(ArchiveStream::get(a.name), a.stream) << a.name;
}

TEST(Startup, PublicParameterNamesAreTheImplementations) {
	// Builds a label and both constants from one pair of words, so a row cannot compare two
	// different parameters by mistake. NAME(MeshMaterial, Bump) gives "MeshMaterial::TypeBump",
	// Norvane::MeshMaterial::TypeBump and Pelk::MeshMaterial::TypeBump.
	#define NAME(CLASS, TYPE) { #CLASS "::Type" #TYPE, Norvane::CLASS::Type##TYPE, Pelk::CLASS::Type##TYPE }
	const struct { const char *name; const char *ours; const char *implementation; } names[] = {
		NAME(MeshMaterial, Bump), NAME(MeshMaterial, Height), NAME(MeshMaterial, Normal), NAME(MeshMaterial, Emission),
		NAME(MeshMaterial, Occlusion), NAME(MeshMaterial, Opacity), NAME(MeshMaterial, Ambient), NAME(MeshMaterial, Diffuse),
		NAME(MeshMaterial, Specular), NAME(MeshMaterial, Metallic), NAME(MeshMaterial, Roughness), NAME(MeshMaterial, Shininess),
		NAME(MeshMaterial, Glossiness), NAME(MeshMaterial, Transparent), NAME(MeshMaterial, Transparency), NAME(MeshMaterial, Transmission),
		NAME(MeshMaterial, Reflective), NAME(MeshMaterial, Reflectivity), NAME(MeshMaterial, RefractiveIndex), NAME(MeshMaterial, Clearcoat),
		NAME(MeshMaterial, ClearcoatNormal), NAME(MeshMaterial, ClearcoatRoughness), NAME(MeshMaterial, ClearcoatGlossiness),
		NAME(MeshMaterial, Iridescence), NAME(MeshMaterial, IridescenceThickness), NAME(MeshMaterial, IridescenceRefractiveIndex),
		NAME(MeshMaterial, Sheen), NAME(MeshMaterial, SheenRoughness), NAME(MeshMaterial, Volume), NAME(MeshMaterial, VolumeThickness),
		NAME(MeshMaterial, Anisotropy), NAME(MeshMaterial, AnisotropyAngle), NAME(MeshMaterial, DoubleSided), NAME(MeshMaterial, AlphaBlend),
		NAME(MeshMaterial, AlphaMask), NAME(MeshMaterial, Technique), NAME(MeshMaterial, TexCoord),
		NAME(MeshAttachment, Color), NAME(MeshAttachment, Intensity), NAME(MeshAttachment, Temperature), NAME(MeshAttachment, InnerAngle),
		NAME(MeshAttachment, OuterAngle), NAME(MeshAttachment, Attenuation), NAME(MeshAttachment, Diffuse), NAME(MeshAttachment, Specular),
		NAME(MeshAttachment, Width), NAME(MeshAttachment, Height), NAME(MeshAttachment, Radius), NAME(MeshAttachment, Length),
		NAME(MeshAttachment, Shadow), NAME(MeshAttachment, Aspect), NAME(MeshAttachment, FovX), NAME(MeshAttachment, FovY),
		NAME(MeshAttachment, SizeX), NAME(MeshAttachment, SizeY), NAME(MeshAttachment, ZNear), NAME(MeshAttachment, ZFar),
		NAME(MeshAttachment, FStop), NAME(MeshAttachment, Exposure), NAME(MeshAttachment, ApertureX), NAME(MeshAttachment, ApertureY),
		NAME(MeshAttachment, FocalLength), NAME(MeshAttachment, FocusDistance),
	};
	#undef NAME
	for(const auto &n : names) {
		// Two null pointers would compare equal below, so a constant that was not yet set at
		// start-up has to be caught first.
		ASSERT_NE(n.implementation, nullptr) << n.name;
		// For const char pointers EXPECT_EQ compares addresses, which is intended: the public name
		// must be the implementation's own string, not a copy with equal text.
		EXPECT_EQ(n.ours, n.implementation) << n.name;
	}
	// Equal addresses say nothing about the text, so one name of each class is also compared by
	// content.
	EXPECT_STREQ(Norvane::MeshAttachment::TypeFovY, "fovY");
	EXPECT_STREQ(Norvane::MeshMaterial::TypeBump, "bump");
}
