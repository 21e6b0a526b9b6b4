// The rectangle packer and the texture commands of meshtool: atlas pages
// written beside the output file, and textures embedded under their SHA-1.
// Texture names are relative to the model's directory.
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <NorvaneTest.h>
#include <TempDirectory.h>

#include <core/NorvaneBlob.h>
#include <format/NorvaneImage.h>
#include <format/NorvaneMesh.h>
#include <math/NorvaneAtlas.h>

#include "MeshtoolTest.h"

using namespace Norvane;
using MeshtoolTest::ToolRun;
using MeshtoolTest::runTool;

namespace {

	using Rect = BoundRect<float, Vector2<float>>;
	using TestAtlas = Atlas<Rect>;

	bool exists(const std::string &name) {
		struct stat info;
		return (stat(name.c_str(), &info) == 0);
	}

	/// A picture of the size whose pixels depend on the seed.
	Image picture(Format format, uint32_t width, uint32_t height, uint32_t seed) {
		Image image;
		EXPECT_TRUE(image.create2D(format, width, height));
		uint8_t *data = image.getData();
		for(size_t i = 0; i < image.getDataSize(); i++) data[i] = (uint8_t)((i * 7 + seed * 31) ^ (i >> 5));
		return image;
	}

	// the picture as a file of the directory; the name as a model beside it names it
	std::string save(const TempDirectory::Directory &dir, const char *name, const Image &image) {
		EXPECT_TRUE(image.save(dir.path(name).c_str()));
		return name;
	}

	struct Texture {
		const char *type;
		std::string file;
	};

	/// One geometry with a texcoord attribute of the corners (0, 0) and (1, 1)
	/// and one material per list of textures.
	Mesh makeMesh(const std::vector<std::vector<Texture>> &materials) {
		Mesh mesh;
		MeshNode node(mesh);
		MeshGeometry geometry(mesh, "quad");
		MeshIndices indices(MeshIndices::TypeTriangle, FormatRu32, 3);
		uint32_t values[3] = { 0, 1, 1 };
		indices.setData(values, FormatRu32, 3);
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, 2);
		Vector3f corners[2] = { Vector3f(0.0f), Vector3f(1.0f) };
		positions.setData(corners, 2, sizeof(Vector3f));
		geometry.addAttribute(positions, indices);
		MeshAttribute texcoords(MeshAttribute::TypeTexCoord, FormatRGf32, 2);
		Vector2f uv[2] = { Vector2f(0.0f), Vector2f(1.0f) };
		texcoords.setData(uv, 2, sizeof(Vector2f));
		geometry.addAttribute(texcoords, indices);
		for(const std::vector<Texture> &textures : materials) {
			MeshMaterial material(geometry, "material");
			for(const Texture &texture : textures) material.addParameter(texture.type, texture.file.c_str());
		}
		node.addGeometry(geometry);
		return mesh;
	}

	std::vector<Vector2f> getTexCoords(const Mesh &mesh) {
		const MeshAttribute attribute = mesh.getGeometry(0).getAttribute(MeshAttribute::TypeTexCoord, 0);
		std::vector<Vector2f> ret(attribute.getSize());
		attribute.getData(ret.data(), attribute.getSize(), sizeof(Vector2f));
		return ret;
	}

	std::string parameter(const Mesh &mesh, uint32_t material, const char *type) {
		return mesh.getGeometry(0).getMaterial(material).getParameterName(type).get();
	}

	/// Whether the region of the page at (x, y) holds the picture.
	bool holds(const Image &page, uint32_t x, uint32_t y, const Image &picture) {
		if(page.getFormat() != picture.getFormat()) return false;
		uint32_t pixel = picture.getPixelSize();
		for(uint32_t row = 0; row < picture.getHeight(); row++) {
			const uint8_t *a = page.getData(Origin(x, y + row, 0));
			const uint8_t *b = picture.getData(Origin(0, row, 0));
			if(memcmp(a, b, (size_t)picture.getWidth() * pixel) != 0) return false;
		}
		return true;
	}

} // namespace

// (30, 20) into a free 100 by 100 square: the leftover height 80 is not
// below the leftover width 70, so the cut is across y first, then across x
TEST(Atlas, SplitsAcrossYThenX) {
	TestAtlas atlas(Vector2f(100.0f));
	TestAtlas::Node *root = atlas.getRoot();
	TestAtlas::Node *node = atlas.insert(root, Vector2f(30.0f, 20.0f), 1.1f);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->rect.min, Vector2f(0.0f, 0.0f));
	EXPECT_EQ(node->rect.max, Vector2f(30.0f, 20.0f));
	EXPECT_EQ(node->state, TestAtlas::StateOccupied);
	EXPECT_EQ(root->state, TestAtlas::StateSplitY);
	ASSERT_EQ(node->parent, root->first);
	EXPECT_EQ(root->first->state, TestAtlas::StateSplitX);
	EXPECT_EQ(root->second->rect.min, Vector2f(0.0f, 20.0f));
	EXPECT_EQ(root->second->state, TestAtlas::StateFree);
	EXPECT_EQ(root->first->second->rect.min, Vector2f(30.0f, 0.0f));
	EXPECT_EQ(root->first->second->rect.max, Vector2f(100.0f, 20.0f));
	// too large for the square, and a fresh square after set
	EXPECT_EQ(atlas.insert(root, Vector2f(101.0f, 1.0f), 1.1f), nullptr);
	atlas.set(Vector2f(50.0f));
	EXPECT_EQ(root->first, nullptr);
	node = atlas.insert(root, Vector2f(50.0f, 50.0f), 1.1f);
	ASSERT_EQ(node, root);
	EXPECT_EQ(atlas.insert(root, Vector2f(1.0f, 1.0f), 1.1f), nullptr);
}

// every placement starts a free place of at least its size, inside the
// square, and no two overlap
TEST(Atlas, PlacementsStayApart) {
	std::mt19937 random(7);
	std::uniform_int_distribution<int> side(1, 64);
	TestAtlas atlas(Vector2f(256.0f));
	std::vector<Rect> placed;
	for(uint32_t i = 0; i < 400; i++) {
		Vector2f size((float)side(random), (float)side(random));
		TestAtlas::Node *node = atlas.insert(atlas.getRoot(), size, 1.1f);
		if(node == nullptr) continue;
		const Rect &r = node->rect;
		EXPECT_GE(r.getWidth(), size.x);
		EXPECT_GE(r.getHeight(), size.y);
		EXPECT_LE(r.getWidth() * r.getHeight(), size.x * size.y * 1.1f + 1e-3f);
		EXPECT_TRUE(r.min.x >= 0.0f && r.min.y >= 0.0f && r.max.x <= 256.0f && r.max.y <= 256.0f);
		for(const Rect &other : placed) {
			bool apart = (r.max.x <= other.min.x || other.max.x <= r.min.x || r.max.y <= other.min.y || other.max.y <= r.min.y);
			ASSERT_TRUE(apart) << i;
		}
		placed.push_back(r);
	}
	EXPECT_GT(placed.size(), 20u);
}

// two materials with a diffuse and a normal texture: one page per type with
// the same layout; the second texture of a material takes the first's size
// and format; the texture coordinates go into the last placement
TEST(MeshtoolTextures, PagesPerType) {
	TempDirectory::Directory dir;
	Image a_diffuse = picture(FormatRGBAu8n, 64, 32, 1);
	Image b_diffuse = picture(FormatRGBAu8n, 32, 32, 2);
	Image b_normal = picture(FormatRGBAu8n, 32, 32, 3);
	Mesh mesh = makeMesh({
		{ { MeshMaterial::TypeDiffuse, save(dir, "a_d.png", a_diffuse) }, { MeshMaterial::TypeNormal, save(dir, "a_n.png", picture(FormatRGBu8n, 16, 16, 4)) } },
		{ { MeshMaterial::TypeDiffuse, save(dir, "b_d.png", b_diffuse) }, { MeshMaterial::TypeNormal, save(dir, "b_n.png", b_normal) } },
	});
	std::string name = dir.path("model.obj");
	ToolRun tool = runTool({ "-v", name, "-optimize", "textures", "256", "-o", dir.path("out.obj") }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	std::string diffuse = dir.path("out_diffuse_000.png"), normal = dir.path("out_normal_000.png");
	EXPECT_NE(tool.verbose().find("save " + diffuse + " image\n"), std::string::npos) << tool.verbose();
	EXPECT_EQ(MeshtoolTest::messages(tool.verbose()), (std::vector<std::string> { "load mesh", "optimize textures", "save mesh" }));
	ASSERT_EQ(tool.saves.size(), 1u);
	const Mesh &saved = tool.saves[0].saved;
	EXPECT_EQ(parameter(saved, 0, MeshMaterial::TypeDiffuse), "out_diffuse_000.png");
	EXPECT_EQ(parameter(saved, 1, MeshMaterial::TypeNormal), "out_normal_000.png");

	Image page;
	ASSERT_TRUE(page.load(diffuse.c_str()));
	EXPECT_EQ(page.getWidth(), 256u);
	EXPECT_EQ(page.getHeight(), 256u);
	EXPECT_TRUE(holds(page, 0, 0, a_diffuse));
	EXPECT_TRUE(holds(page, 64, 0, b_diffuse));
	ASSERT_TRUE(page.load(normal.c_str()));
	EXPECT_TRUE(holds(page, 64, 0, b_normal));
	// the 16 by 16 RGB normal of the first material, made 64 by 32 RGBA
	EXPECT_EQ(page.getFormat(), FormatRGBAu8n);

	// (0, 0) and (1, 1) into the rectangle (64, 0)..(96, 32) of 256, v upwards
	std::vector<Vector2f> uv = getTexCoords(saved);
	ASSERT_EQ(uv.size(), 2u);
	EXPECT_EQ(uv[0], Vector2f(0.25f, 0.875f));
	EXPECT_EQ(uv[1], Vector2f(0.375f, 1.0f));
}

// with the default page of 2048 a 1024 square is packed; a side of 1025 is
// more than half the page, and that texture keeps its file
TEST(MeshtoolTextures, HalfThePageAtMost) {
	TempDirectory::Directory dir;
	std::string small = save(dir, "small.png", picture(FormatRu8n, 1024, 1024, 1));
	std::string wide = save(dir, "wide.png", picture(FormatRu8n, 1025, 10, 2));
	Mesh mesh = makeMesh({ { { MeshMaterial::TypeDiffuse, small } }, { { MeshMaterial::TypeNormal, wide } } });
	ToolRun tool = runTool({ dir.path("m.obj"), "-optimize", "textures", "-o", dir.path("out.obj") }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	ASSERT_EQ(tool.saves.size(), 1u);
	EXPECT_EQ(parameter(tool.saves[0].saved, 0, MeshMaterial::TypeDiffuse), "out_diffuse_000.png");
	EXPECT_EQ(parameter(tool.saves[0].saved, 1, MeshMaterial::TypeNormal), wide);
	EXPECT_TRUE(exists(dir.path("out_diffuse_000.png")));
	EXPECT_FALSE(exists(dir.path("out_normal_000.png")));
}

// a full atlas writes its pages as 000 and goes on with 001
TEST(MeshtoolTextures, FullAtlasNextPage) {
	TempDirectory::Directory dir;
	std::vector<std::vector<Texture>> materials;
	for(uint32_t i = 0; i < 6; i++) {
		std::string file = "t" + std::to_string(i) + ".png";
		materials.push_back({ { MeshMaterial::TypeDiffuse, save(dir, file.c_str(), picture(FormatRGBAu8n, 32, 32, i)) } });
	}
	Mesh mesh = makeMesh(materials);
	ToolRun tool = runTool({ dir.path("m.obj"), "-optimize", "textures", "64", "-o", dir.path("out.obj") }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	const Mesh &saved = tool.saves.at(0).saved;
	EXPECT_EQ(parameter(saved, 0, MeshMaterial::TypeDiffuse), "out_diffuse_000.png");
	EXPECT_EQ(parameter(saved, 5, MeshMaterial::TypeDiffuse), "out_diffuse_001.png");
	EXPECT_TRUE(exists(dir.path("out_diffuse_000.png")));
	EXPECT_TRUE(exists(dir.path("out_diffuse_001.png")));
	EXPECT_FALSE(exists(dir.path("out_diffuse_002.png")));
}

TEST(MeshtoolTextures, PageNotSaved) {
	TempDirectory::Directory dir;
	Mesh mesh = makeMesh({ { { MeshMaterial::TypeDiffuse, save(dir, "a.png", picture(FormatRGBAu8n, 8, 8, 1)) } } });
	std::string output = dir.path("absent/out.obj");
	ToolRun tool = runTool({ dir.path("m.obj"), "-optimize", "textures", "64", "-o", output }, [&](const std::string&) { return mesh; });
	EXPECT_EQ(tool.status, 1);
	EXPECT_NE(tool.errors().find("meshtool: can't save \"" + dir.path("absent/out_diffuse_000.png") + "\" file\n"), std::string::npos) << tool.errors();
	EXPECT_TRUE(tool.saves.empty());
}

// a type from the model names no page in another directory
TEST(MeshtoolTextures, PageTypeWithADirectoryPart) {
	TempDirectory::Directory dir;
	ASSERT_EQ(mkdir(dir.path("out_up").c_str(), 0755), 0);
	std::string file = save(dir, "a.png", picture(FormatRGBAu8n, 8, 8, 1));
	Mesh mesh = makeMesh({ { { "up/../../escaped", file }, { MeshMaterial::TypeDiffuse, file } } });
	ToolRun tool = runTool({ dir.path("m.obj"), "-optimize", "textures", "64", "-o", dir.path("out.obj") }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	EXPECT_NE(tool.text(Pelk::Log::Warning).find("meshtool: skipping \"up/../../escaped\" texture type\n"), std::string::npos) << tool.text(Pelk::Log::Warning);
	EXPECT_TRUE(exists(dir.path("out_diffuse_000.png")));
	std::string escaped = dir.path("out_up/../../escaped_000.png");
	EXPECT_FALSE(exists(escaped));
	std::remove(escaped.c_str());
}

// a texture linked from inside the model's directory to a picture outside
// it stays a name; one linked inside is embedded
TEST(MeshtoolTextures, EmbedFollowsNoLinkOut) {
	TempDirectory::Directory dir;
	ASSERT_EQ(mkdir(dir.path("model").c_str(), 0755), 0);
	ASSERT_EQ(mkdir(dir.path("secret").c_str(), 0755), 0);
	save(dir, "secret/secret.png", picture(FormatRGBAu8n, 8, 8, 2));
	save(dir, "model/real.png", picture(FormatRGBAu8n, 8, 8, 3));
	ASSERT_EQ(symlink("../secret/secret.png", dir.path("model/link.png").c_str()), 0);
	ASSERT_EQ(symlink("real.png", dir.path("model/inner.png").c_str()), 0);
	Mesh mesh = makeMesh({ { { MeshMaterial::TypeDiffuse, "link.png" }, { MeshMaterial::TypeNormal, "inner.png" } } });
	ToolRun tool = runTool({ dir.path("model/m.obj"), "-embed", "png", "1", "-o", "out.obj" }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	EXPECT_EQ(tool.text(Pelk::Log::Warning), "MeshStream::findFile(): \"link.png\" is outside of the \"" + dir.path("model/") + "\" directory\n");
	const MeshMaterial material = tool.saves.at(0).saved.getGeometry(0).getMaterial(0);
	EXPECT_EQ(material.getParameterName(MeshMaterial::TypeDiffuse).get(), std::string("link.png"));
	EXPECT_FALSE(material.hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagBlob));
	EXPECT_TRUE(material.hasParameterFlag(MeshMaterial::TypeNormal, MeshMaterial::FlagBlob));
}

// -embed png 0.5: halved textures under the SHA-1 of their bytes; the same
// picture named twice carries its bytes once
TEST(MeshtoolTextures, Embed) {
	TempDirectory::Directory dir;
	std::string file = save(dir, "a.png", picture(FormatRGBAu8n, 64, 32, 1));
	Mesh mesh = makeMesh({ { { MeshMaterial::TypeDiffuse, file } }, { { MeshMaterial::TypeDiffuse, file }, { MeshMaterial::TypeNormal, "none.png" } } });
	ToolRun tool = runTool({ "-v", dir.path("m.obj"), "-embed", "png", "0.5", "-o", "out.obj" }, [&](const std::string&) { return mesh; });
	ASSERT_EQ(tool.status, 0) << tool.errors();
	// the missing texture is named by a Warning line
	EXPECT_EQ(tool.text(Pelk::Log::Warning), "MeshStream::findFile(): can't find \"" + dir.path("none.png") + "\" file\n");
	EXPECT_EQ(MeshtoolTest::messages(tool.verbose()), (std::vector<std::string> { "load mesh", "embed textures", "save mesh" }));
	const Mesh &saved = tool.saves.at(0).saved;
	const MeshMaterial first = saved.getGeometry(0).getMaterial(0);
	const MeshMaterial second = saved.getGeometry(0).getMaterial(1);
	std::string name = first.getParameterName(MeshMaterial::TypeDiffuse).get();
	ASSERT_EQ(name.size(), 44u) << name;
	EXPECT_EQ(name.substr(40), ".png");
	EXPECT_EQ(second.getParameterName(MeshMaterial::TypeDiffuse).get(), name);
	EXPECT_TRUE(first.hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagBlob));
	EXPECT_FALSE(second.hasParameterFlag(MeshMaterial::TypeDiffuse, MeshMaterial::FlagBlob));
	// a texture that does not load is left as it was
	EXPECT_EQ(second.getParameterName(MeshMaterial::TypeNormal).get(), std::string("none.png"));

	Blob blob = first.getParameterBlob(first.findParameter(MeshMaterial::TypeDiffuse));
	blob.seek(0);
	EXPECT_EQ(std::string(blob.getSHA1().get()) + ".png", name);
	blob.seek(0);
	Image image;
	ASSERT_TRUE(image.load(blob));
	EXPECT_EQ(image.getWidth(), 32u);
	EXPECT_EQ(image.getHeight(), 16u);
}
