// glTF reader: material parameters, texture images, cameras and lights, on
// small documents built in code.
#include <cmath>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "TestMeshGLTFRead.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTestGLTF::Builder;

namespace {

	// Nine floats make three xyz corners. The primitive built below has no indices, so the reader
	// must form its one triangle straight from these positions.
	const std::vector<float> triangle = { 0, 0, 0, 1, 0, 0, 0, 1, 0 };

	// the material of the JSON text on one triangle; images and textures may be added first
	struct MaterialFixture {
		// Public so that a test can add images, textures or buffer views before load() writes the
		// text. Entries are referred to by the order they were added, so the first image is image
		// 0.
		Builder b;
		Mesh mesh;

		// Writes the triangle, the material and a mesh that uses both, then reads the document
		// back. Null means that the load failed or that the mesh doesn't hold exactly one geometry
		// with one material. Call it once per fixture: the primitive names material 0, so a second
		// material added to the same builder would not be the one under test. The result comes out
		// of this fixture's mesh, so keep the fixture alive while using it.
		const MeshMaterial *load(const std::string &material, const char *name = "model.gltf") {
			uint32_t position = b.accessor(triangle, "VEC3", 5126);
			b.add("materials", material);
			b.add("meshes", "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(position) + "},\"material\":0}]}");
			b.scene({ 0 });
			if(!NorvaneTestGLTF::load(mesh, b.text(), name) || mesh.getNumGeometries() != 1 || mesh.getGeometry(0)->getNumMaterials() != 1) return nullptr;
			return mesh.getGeometry(0)->getMaterial(0);
		}
	};

	// Exponent the expected colours are built with: a linear 0.5 becomes 0.5^(1/2.2) = 0.7297,
	// while 0 and 1 stay as they are. Tests therefore need a value between the two to show that
	// the conversion took place.
	const float Gamma = 1.0f / 2.2f;

	// smallest JPEG and PNG signatures with some bytes behind them
	const std::vector<uint8_t> jpeg = { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4 };
	// The eight signature bytes are followed by two more, so this is enough to recognise the
	// format but not an image that could be decoded. The tests that use it can pass only if the
	// reader keeps the bytes without decoding them.
	const std::vector<uint8_t> png = { 0x89, 'P', 'N', 'G', 13, 10, 26, 10, 5, 6 };

} // namespace

struct MeshGLTFReadMaterial : public NorvaneTestGLTF::Test {};

TEST_F(MeshGLTFReadMaterial, Factors) {
	MaterialFixture f;
	const MeshMaterial *m = f.load("{\"name\":\"m\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0.5,0.5,1],\"metallicFactor\":0.25,\"roughnessFactor\":0.75},"
		"\"emissiveFactor\":[1,0.5,0],\"doubleSided\":true,\"alphaMode\":\"BLEND\",\"alphaCutoff\":0.3}");
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->getName(), "m");
	const Color &diffuse = m->getParameterColor(MeshMaterial::TypeDiffuse);
	// The literal pins the curve itself, with a tolerance for its four digits. The exact
	// comparison on the next line would still pass if Gamma here and the reader's exponent were
	// changed together.
	EXPECT_NEAR(diffuse.r, 0.7297f, 1e-4f);
	EXPECT_EQ(diffuse.r, std::pow(0.5f, Gamma));
	// Alpha 1 would look the same with or without the gamma curve. That alpha stays linear is
	// shown by the 0.25 row of the Colors test, which the curve would turn into about 0.53.
	EXPECT_EQ(diffuse.a, 1.0f);
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeMetallic), 0.25f);
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeRoughness), 0.75f);
	// Green is the telling channel: the factor is [1,0.5,0], and the curve leaves 1 and 0
	// unchanged.
	EXPECT_EQ(m->getParameterColor(MeshMaterial::TypeEmission).g, std::pow(0.5f, Gamma));
	EXPECT_TRUE(m->getParameterBool(MeshMaterial::TypeDoubleSided));
	EXPECT_TRUE(m->getParameterBool(MeshMaterial::TypeAlphaBlend));
	// a cutoff other than 0.5 is kept even without the MASK mode
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeAlphaMask), 0.3f);
	// The cutoff is stored as a scalar without the bool flag, so a reader of the parameter can
	// tell a kept cutoff from a material marked as masked.
	EXPECT_FALSE(m->hasParameterFlag(MeshMaterial::TypeAlphaMask, MeshMaterial::FlagBool));
}

TEST_F(MeshGLTFReadMaterial, Colors) {
	// Rows differ in the number of components. Two are too few and no colour is stored, three get
	// alpha 1, and four bring their own alpha. The alpha of the first row is a filler that isn't
	// compared.
	static const struct { const char *factor; bool color; float alpha; } cases[] = {
		{ "[0.5,0.5]", false, 0.0f },
		{ "[0.5,0.5,0.5]", true, 1.0f },
		{ "[0.5,0.5,0.5,0.25]", true, 0.25f },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.factor);
		// A new fixture for each row, because load() adds to the builder and its primitive refers
		// to material 0.
		MaterialFixture f;
		// Each row also writes a cutoff of 0.5, the glTF default. The check at the end of the loop
		// expects no mask parameter from it, unlike the 0.3 in Factors.
		const MeshMaterial *m = f.load(std::string("{\"pbrMetallicRoughness\":{\"baseColorFactor\":") + c.factor + "},\"alphaCutoff\":0.5}");
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagColor), c.color);
		if(c.color) {
			EXPECT_EQ(m->getParameterColor(MeshMaterial::TypeDiffuse).a, c.alpha);
		}
		EXPECT_FALSE(m->hasParameter(MeshMaterial::TypeAlphaMask));
	}
}

TEST_F(MeshGLTFReadMaterial, Textures) {
	MaterialFixture f;
	f.b.add("images", "{\"uri\":\"textures/wood%20dark.png\"}");
	f.b.add("textures", "{\"source\":0}");
	// One texture fills four slots, so the differences checked below come from the slot and not
	// from the image.
	const MeshMaterial *m = f.load("{\"pbrMetallicRoughness\":{\"metallicRoughnessTexture\":{\"index\":0},\"baseColorTexture\":{\"index\":0}},"
		"\"occlusionTexture\":{\"index\":0},\"normalTexture\":{\"index\":0}}");
	ASSERT_NE(m, nullptr);
	// file names stay as written, not opened
	EXPECT_EQ(m->getParameterName(MeshMaterial::TypeDiffuse), "textures/wood%20dark.png");
	EXPECT_FALSE(m->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagLayout));
	// glTF packs roughness in green and metallic in blue of one image. The reader writes the whole
	// mapping as text, and both parameters carry the same string, so either one tells where the
	// two channels are.
	std::string layout = std::string("g=") + MeshMaterial::TypeRoughness + ", b=" + MeshMaterial::TypeMetallic;
	for(const char *type : { MeshMaterial::TypeMetallic, MeshMaterial::TypeRoughness }) {
		EXPECT_EQ(m->getParameterName(type), "textures/wood%20dark.png");
		EXPECT_EQ(m->getParameterLayout(type), layout.c_str());
	}
	// Occlusion takes just the red channel of its texture and so gets a layout, while the base
	// colour above uses the image as a whole and has none.
	EXPECT_EQ(m->getParameterLayout(MeshMaterial::TypeOcclusion), (std::string("r=") + MeshMaterial::TypeOcclusion).c_str());
	EXPECT_TRUE(m->hasParameterFlag(MeshMaterial::TypeNormal, MeshMaterial::FlagName));
}

// embedded images are named by the file's base name and their digest
TEST_F(MeshGLTFReadMaterial, EmbeddedImages) {
	MaterialFixture f;
	// Four sources follow: a JPEG in a buffer view, the same JPEG as base64, a PNG in a buffer
	// view, and a data URI without base64, which the reader refuses.
	uint32_t jpeg_view = f.b.view(jpeg.data(), jpeg.size());
	uint32_t png_view = f.b.view(png.data(), png.size());
	Blob encoded(jpeg.data(), jpeg.size());
	// Back to the first byte before encoding. The URI has to carry all eight bytes, or its digest
	// would differ from that of the buffer view.
	encoded.seek(0);
	f.b.add("images", "{\"bufferView\":" + std::to_string(jpeg_view) + "}");
	f.b.add("images", std::string("{\"uri\":\"data:image/jpeg;base64,") + encoded.encodeBase64().get() + "\"}");
	f.b.add("images", "{\"bufferView\":" + std::to_string(png_view) + "}");
	f.b.add("images", "{\"uri\":\"data:image/png,abc\"}");
	// Texture i points to image i, so the texture indices in the material below are image numbers
	// too.
	for(uint32_t i = 0; i < 4; i++) f.b.add("textures", "{\"source\":" + std::to_string(i) + "}");
	// Must exist before load() runs, since the messages of that load are compared further down.
	LogLines log;
	const MeshMaterial *m = f.load("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}},\"emissiveTexture\":{\"index\":1},"
		"\"normalTexture\":{\"index\":2},\"occlusionTexture\":{\"index\":3}}", "dir/model.gltf");
	ASSERT_NE(m, nullptr);
	std::string digest = Blob::getSHA1((const void*)jpeg.data(), jpeg.size()).get();
	// Only "model.gltf" of the path "dir/model.gltf" goes into the name. The .jpg ending can't
	// come from the document, which gives no MIME type for this buffer view.
	EXPECT_EQ(m->getParameterName(MeshMaterial::TypeDiffuse), ("model.gltf:" + digest + ".jpg").c_str());
	// Equal bytes give an equal digest, so the image from the buffer view and the one from the
	// base64 text end up under one name.
	EXPECT_EQ(m->getParameterName(MeshMaterial::TypeEmission), m->getParameterName(MeshMaterial::TypeDiffuse));
	const Blob &blob = m->getParameterBlob(m->findParameter(MeshMaterial::TypeDiffuse));
	// Stops here on a wrong size, as the memcmp below reads the full length of the JPEG from the
	// blob.
	ASSERT_EQ(blob.getSize(), jpeg.size());
	EXPECT_EQ(memcmp(blob.getData(), jpeg.data(), jpeg.size()), 0);
	// The PNG gets the digest with no ending behind it, unlike the JPEG.
	EXPECT_EQ(m->getParameterName(MeshMaterial::TypeNormal), ("model.gltf:" + std::string(Blob::getSHA1((const void*)png.data(), png.size()).get())).c_str());
	// Compared as a whole, so this also shows that the three readable images log nothing. The
	// refused image costs the occlusion parameter but not the material.
	EXPECT_EQ(log.text(), "MeshStreamGLTF::load_material(): unknown data encoding \"data:image/png,abc\"\n");
	EXPECT_FALSE(m->hasParameter(MeshMaterial::TypeOcclusion));
}

TEST_F(MeshGLTFReadMaterial, TextureTransform) {
	// Each m lists the two rows of the matrix, with the translation in the third column. Members
	// apply in the order they are written, each multiplied on the right. With scale 2 first, the
	// offset 0.5 is scaled to 1. With the offset first, it stays 0.5. A quarter turn has cosine 0
	// and sine 1, which gives the rows 0 1 and -1 0. The last row has no transform member, so no
	// matrix is expected and its m isn't compared.
	static const struct { const char *transform; float m[6]; bool set; } cases[] = {
		{ "{\"offset\":[0.5,0]}", { 1, 0, 0.5f, 0, 1, 0 }, true },
		{ "{\"scale\":[2,2],\"offset\":[0.5,0]}", { 2, 0, 1, 0, 2, 0 }, true },
		{ "{\"offset\":[0.5,0],\"scale\":[2,2]}", { 2, 0, 0.5f, 0, 2, 0 }, true },
		{ "{\"rotation\":1.5707964}", { 0, 1, 0, -1, 0, 0 }, true },
		{ "{\"texCoord\":1}", { 1, 0, 0, 0, 1, 0 }, false },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.transform);
		MaterialFixture f;
		f.b.add("images", "{\"uri\":\"a.png\"}");
		f.b.add("textures", "{\"source\":0}");
		const MeshMaterial *m = f.load(std::string("{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"extensions\":{\"KHR_texture_transform\":") + c.transform + "}}}}");
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagMatrix3x2f), c.set);
		if(!c.set) continue;
		const Matrix3x2f &t = m->getParameterMatrix3x2f(MeshMaterial::TypeDiffuse);
		const float values[6] = { t.m00, t.m01, t.m02, t.m10, t.m11, t.m12 };
		// The tolerance is needed for the rotation: 1.5707964 is not exactly half of pi, so its
		// cosine comes out near -4e-8 and not 0.
		for(uint32_t i = 0; i < 6; i++) EXPECT_NEAR(values[i], c.m[i], 1e-6f) << i;
	}
}

TEST_F(MeshGLTFReadMaterial, Extensions) {
	MaterialFixture f;
	LogLines log(Log::Warning);
	const MeshMaterial *m = f.load("{\"extensions\":{\"KHR_materials_unlit\":{},\"KHR_materials_iridescence\":{\"iridescenceFactor\":0.5},"
		"\"KHR_materials_ior\":{\"ior\":1.4},\"KHR_materials_emissive_strength\":{\"emissiveStrength\":3},"
		"\"KHR_materials_clearcoat\":{\"clearcoatFactor\":0.5,\"clearcoatRoughnessFactor\":0.25},\"KHR_materials_sheen\":{\"sheenColorFactor\":[1,1,1]},"
		"\"KHR_materials_transmission\":{\"transmissionFactor\":0.75},\"KHR_materials_volume\":{\"thicknessFactor\":2},"
		"\"KHR_materials_anisotropy\":{\"anisotropyStrength\":0.5,\"anisotropyRotation\":1},\"KHR_materials_specular\":{\"specularFactor\":0.5},"
		"\"VENDOR_thing\":{}}}");
	ASSERT_NE(m, nullptr);
	// The extension object is empty, so its presence alone selects the technique.
	EXPECT_EQ(m->getParameterName(MeshMaterial::TypeTechnique), "unlit");
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeIridescence), 0.5f);
	// The document writes only the iridescence factor. The 100 and 400 are the thickness limits
	// that glTF sets as defaults, and the reader has to fill them in.
	EXPECT_EQ(m->getParameterVector4f(MeshMaterial::TypeIridescenceThickness), Vector4f(100.0f, 400.0f, 0.0f, 0.0f));
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeRefractiveIndex), 1.4f);
	// The strength is a scalar on the same parameter that holds the emissive colour in Factors.
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeEmission), 3.0f);
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeClearcoat), 0.5f);
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeClearcoatRoughness), 0.25f);
	EXPECT_TRUE(m->hasParameterFlag(MeshMaterial::TypeSheen, MeshMaterial::FlagColor));
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeTransmission), 0.75f);
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeVolumeThickness), 2.0f);
	// The rotation is kept as written, 1 in and 1 out, while the angles of cameras and spot lights
	// are converted to degrees.
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeAnisotropyAngle), 1.0f);
	EXPECT_EQ(m->getParameterScalarf32(MeshMaterial::TypeSpecular), 0.5f);
	// An exact match, so a known extension that starts to log a message fails here too.
	EXPECT_EQ(log.text(), "MeshStreamGLTF::get_material(): unknown extension VENDOR_thing\n");
}

// specular-glossiness and the 1.0 values stand in only without metallic-roughness;
// the common extension is read before the metallic-roughness written beside it
TEST_F(MeshGLTFReadMaterial, Fallbacks) {
	// The flags say which parameters must exist. Row 1 has a metallic factor, so the glossiness
	// beside it is ignored. In row 3 the metallic-roughness object is empty and doesn't block the
	// glossiness. In the last row the common extension wins, and both metallic and roughness are
	// left out although they are written.
	static const struct { const char *material; bool glossiness; bool shininess; bool metallic; } cases[] = {
		{ "{\"pbrMetallicRoughness\":{\"metallicFactor\":0},\"extensions\":{\"KHR_materials_pbrSpecularGlossiness\":{\"glossinessFactor\":0.5}}}", false, false, true },
		{ "{\"extensions\":{\"KHR_materials_pbrSpecularGlossiness\":{\"glossinessFactor\":0.5}}}", true, false, false },
		{ "{\"pbrMetallicRoughness\":{},\"extensions\":{\"KHR_materials_pbrSpecularGlossiness\":{\"glossinessFactor\":0.5}}}", true, false, false },
		{ "{\"values\":{\"shininess\":8}}", false, true, false },
		{ "{\"extensions\":{\"KHR_materials_common\":{\"values\":{\"shininess\":8}}},\"values\":{\"ambient\":[1,1,1]}}", false, true, false },
		{ "{\"pbrMetallicRoughness\":{\"metallicFactor\":0,\"roughnessFactor\":0.5},\"extensions\":{\"KHR_materials_common\":{\"values\":{\"shininess\":6}}}}", false, true, false },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.material);
		MaterialFixture f;
		const MeshMaterial *m = f.load(c.material);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->hasParameter(MeshMaterial::TypeGlossiness), c.glossiness);
		EXPECT_EQ(m->hasParameter(MeshMaterial::TypeShininess), c.shininess);
		// Only the fifth row writes an ambient colour, in the 1.0 values. They must stay unread
		// there, because the common extension has already supplied the material.
		EXPECT_FALSE(m->hasParameter(MeshMaterial::TypeAmbient));
		// Row 1 writes a metallic factor of 0, which must still create the parameter: what counts
		// is that the member is present, not its value.
		EXPECT_EQ(m->hasParameter(MeshMaterial::TypeMetallic), c.metallic);
		// Absent in row 1 as well, where no roughness is written: the reader doesn't add a default
		// for it.
		EXPECT_EQ(m->hasParameter(MeshMaterial::TypeRoughness), false);
	}
}

TEST_F(MeshGLTFReadMaterial, CamerasAndLights) {
	Builder b;
	b.add("cameras", "{\"type\":\"perspective\",\"name\":\"eye\",\"perspective\":{\"yfov\":1.0,\"znear\":0.1,\"aspectRatio\":1.5,\"focus\":2}}");
	b.add("cameras", "{\"type\":\"orthographic\",\"orthographic\":{\"xmag\":2,\"ymag\":3}}");
	b.add("cameras", "{\"type\":\"fisheye\"}");
	b.set("extensions", "{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"spot\",\"color\":[0.5,1,1],\"intensity\":2,\"range\":10,\"spot\":{\"outerConeAngle\":0.785398}},"
		"{\"type\":\"area\"}]}}");
	// One node for each case, so the node number selects the case below: 0 to 2 take the three
	// cameras, 3 and 4 the two lights, and 5 has the light extension without an index.
	b.set("nodes", "[{\"camera\":0},{\"camera\":1},{\"camera\":2},{\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
		"{\"extensions\":{\"KHR_lights_punctual\":{\"light\":1}}},{\"extensions\":{\"KHR_lights_punctual\":{}}}]");
	b.set("scenes", "[{\"nodes\":[0,1,2,3,4,5]}]");
	LogLines log;
	Mesh mesh;
	// Cameras and lights that can't be read must not fail the load. Their nodes stay too, which
	// keeps the count at six.
	ASSERT_TRUE(NorvaneTestGLTF::load(mesh, b.text()));
	ASSERT_EQ(mesh.getNumNodes(), 6u);
	// The messages follow the node order. An unknown type logs twice, first where the type is read
	// and then where the node wanted it, while the missing index logs once.
	EXPECT_EQ(log.text(), "MeshStreamGLTF::get_camera(): unknown camera \"fisheye\"\nMeshStreamGLTF::load_nodes(): can't get camera\n"
		"MeshStreamGLTF::get_light(): unknown light \"area\"\nMeshStreamGLTF::load_nodes(): can't get light\n"
		"MeshStreamGLTF::load_nodes(): light is not defined\n");

	ASSERT_EQ(mesh.getNode(0)->getNumAttachments(), 1u);
	const MeshAttachment *eye = mesh.getNode(0)->getAttachment(0);
	EXPECT_TRUE(eye->isCameraPerspective());
	EXPECT_EQ(eye->getName(), "eye");
	// The file gives 1 radian and the attachment holds degrees: 180 / pi = 57.29578.
	EXPECT_EQ(eye->getParameterScalarf32(MeshAttachment::TypeFovY), 57.29578f);
	EXPECT_EQ(eye->getParameterScalarf32(MeshAttachment::TypeZNear), 0.1f);
	EXPECT_EQ(eye->getParameterScalarf32(MeshAttachment::TypeAspect), 1.5f);
	// A member the reader has no type for is kept under its own name.
	EXPECT_EQ(eye->getParameterScalarf32("focus"), 2.0f);
	const MeshAttachment *ortho = mesh.getNode(1)->getAttachment(0);
	EXPECT_TRUE(ortho->isCameraOrthographic());
	// The ymag of 3 is stored as it is, not doubled to a full height.
	EXPECT_EQ(ortho->getParameterScalarf32(MeshAttachment::TypeSizeY), 3.0f);
	EXPECT_EQ(mesh.getNode(2)->getNumAttachments(), 0u);

	ASSERT_EQ(mesh.getNode(3)->getNumAttachments(), 1u);
	const MeshAttachment *spot = mesh.getNode(3)->getAttachment(0);
	EXPECT_TRUE(spot->isLightSpot());
	// 0.785398 is pi / 4 cut to six digits, so the result falls short of 45 degrees by about 1e-5
	// and needs a tolerance.
	EXPECT_NEAR(spot->getParameterScalarf32(MeshAttachment::TypeOuterAngle), 45.0f, 1e-4f);
	EXPECT_EQ(spot->getParameterScalarf32(MeshAttachment::TypeIntensity), 2.0f);
	EXPECT_EQ(spot->getParameterScalarf32(MeshAttachment::TypeRadius), 10.0f);
	// Light colours go through the same gamma curve as material colours.
	EXPECT_EQ(spot->getParameterColor(MeshAttachment::TypeColor, Color(0.0f)).r, std::pow(0.5f, Gamma));
	EXPECT_EQ(mesh.getNode(4)->getNumAttachments(), 0u);
}
