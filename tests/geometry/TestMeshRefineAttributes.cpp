// Attributes through one subdivision step: every interpolated format on flat
// grids, where an attribute linear in the position must come out as that
// function of the new positions; copied weights and joints; attributes that
// are left out with their lines; material indices.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <geometry/PelkMeshRefine.h>
#include <math/PelkColor.h>
#include <math/PelkFloat.h>

#include "MeshReduceShapes.h"

using namespace Pelk;
using NorvaneTest::LogLines;
using NorvaneTest::Shape;

namespace {

	const MeshAttribute *positionsOf(const MeshGeometry &geometry) {
		return geometry.getAttribute(MeshAttribute::TypePosition, 0);
	}

	const MeshAttribute *findNamed(const MeshGeometry &geometry, const char *name) {
		for(const MeshAttribute *attribute : geometry.getAttributes()) {
			if(attribute->getName() == name) return attribute;
		}
		return nullptr;
	}

	/// the expected components at a position of the flat unit grid
	using Field = std::function<void(const Vector3f &p, float *values)>;

	/// an attribute of the format on the grid's position list, values from the field
	MeshAttribute *makeAttribute(MeshGeometry &geometry, MeshAttribute::Type type, Format format, const char *name, const Field &field) {
		const MeshAttribute *position = positionsOf(geometry);
		uint32_t size = position->getSize();
		MeshAttribute *attribute = new MeshAttribute(type, format, size, name, 0);
		for(uint32_t i = 0; i < size; i++) {
			float v[8];
			field(position->get<Vector3f>(i), v);
			uint8_t *dest = (uint8_t*)attribute->getPtr(i);
			if(format == FormatRGBAf16 || format == FormatRGBAu32) {
				for(uint32_t k = 0; k < attribute->getStride() / 2; k++) {
					uint16_t bits = float16_t(v[k]).bits;
					memcpy(dest + k * 2, &bits, 2);
				}
			} else if(isu8Format(format)) {
				uint32_t rgba = Color(v[0], v[1], v[2], v[3]).getRGBAu8();
				memcpy(dest, &rgba, 4);
			} else {
				memcpy(dest, v, attribute->getStride());
			}
		}
		geometry.addAttribute(attribute, geometry.getIndices(0));
		return attribute;
	}

	/// value i of an attribute as floats
	void readValue(const MeshAttribute *attribute, uint32_t i, float *v) {
		const uint8_t *src = (const uint8_t*)attribute->getPtr(i);
		Format format = attribute->getFormat();
		if(format == FormatRGBAf16 || format == FormatRGBAu32) {
			for(uint32_t k = 0; k < attribute->getStride() / 2; k++) {
				uint16_t bits;
				memcpy(&bits, src + k * 2, 2);
				v[k] = float16_t(bits).get();
			}
		} else if(isu8Format(format)) {
			uint32_t rgba;
			memcpy(&rgba, src, 4);
			Color c(rgba);
			v[0] = c.r; v[1] = c.g; v[2] = c.b; v[3] = c.a;
		} else {
			memcpy(v, src, attribute->getStride());
		}
	}

} // namespace

// an attribute linear in x and y interpolates exactly on a flat grid: at every
// new corner it is the function of that corner's new position, and directions
// (normals, tangents and both halves of a basis) are that function at unit length
TEST(MeshRefineAttributes, InterpolatedFormats) {
	struct Case { const char *name; MeshAttribute::Type type; Format format; uint32_t components; float tolerance; };
	const Case cases[] = {
		{ "texcoord RGf32", MeshAttribute::TypeTexCoord, FormatRGf32, 2, 1e-5f },
		{ "normal RGBf32", MeshAttribute::TypeNormal, FormatRGBf32, 3, 1e-5f },
		{ "tangent RGBAf32", MeshAttribute::TypeTangent, FormatRGBAf32, 4, 1e-5f },
		{ "binormal Rf32", MeshAttribute::TypeBinormal, FormatRf32, 1, 1e-5f },
		{ "texcoord RGBAf16", MeshAttribute::TypeTexCoord, FormatRGBAf16, 4, 2e-3f },
		{ "basis RGBAu32", MeshAttribute::TypeBasis, FormatRGBAu32, 8, 2e-3f },
		// bytes truncate on the way in and out
		{ "colour RGBAu8n", MeshAttribute::TypeColor, FormatRGBAu8n, 4, 2.5f / 255.0f },
	};
	// components on [0, 1]: x, y, their mean, 1 - x, then constants
	Field field = [](const Vector3f &p, float *v) {
		float f[8] = { p.x, p.y, (p.x + p.y) * 0.5f, 1.0f - p.x, 0.25f, 0.5f, 0.75f, 1.0f };
		memcpy(v, f, sizeof(f));
	};
	for(bool quadrilaterals : { false, true }) {
		for(const Case &test : cases) {
			SCOPED_TRACE(std::string(test.name) + ((quadrilaterals) ? " quadrilaterals" : " triangles"));
			MeshGeometry geometry, dest;
			Shape shape = NorvaneTest::makeGrid(5, 5, quadrilaterals);
			shape.texcoords.clear();
			shape.build(geometry);
			makeAttribute(geometry, test.type, test.format, "carried", field);
			MeshSubdiv subdiv;
			LogLines log;
			ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
			EXPECT_TRUE(log.lines.empty()) << log.text();
			const MeshAttribute *attribute = findNamed(dest, "carried");
			ASSERT_NE(attribute, nullptr);
			EXPECT_EQ(attribute->getType(), test.type);
			EXPECT_EQ(attribute->getFormat(), test.format);
			uint32_t num_primitives = (uint32_t)subdiv.primitives.size();
			ASSERT_EQ(attribute->getSize(), num_primitives * ((quadrilaterals) ? 9u : 6u));
			// the corner list repeats the new connectivity, one value per new corner
			const MeshIndices *corners = attribute->getIndices();
			const MeshIndices *positions = positionsOf(dest)->getIndices();
			ASSERT_NE(corners, positions);
			ASSERT_EQ(corners->getSize(), positions->getSize());
			EXPECT_EQ(corners->getType(), positions->getType());
			EXPECT_EQ(corners->getFormat(), FormatRu16);
			for(uint32_t i = 0; i < corners->getSize(); i++) {
				Vector3f p = positionsOf(dest)->get<Vector3f>(positions->get(i));
				float expected[8], value[8];
				field(p, expected);
				readValue(attribute, corners->get(i), value);
				bool direction = (test.type == MeshAttribute::TypeNormal || test.type == MeshAttribute::TypeTangent || test.type == MeshAttribute::TypeBasis);
				for(uint32_t first = 0; direction && first < ((test.type == MeshAttribute::TypeBasis) ? 8u : 4u); first += 4) {
					float length = std::sqrt(expected[first] * expected[first] + expected[first + 1] * expected[first + 1] + expected[first + 2] * expected[first + 2]);
					for(uint32_t k = first; k < first + 3 && length > 0.0f; k++) expected[k] /= length;
				}
				for(uint32_t k = 0; k < test.components; k++) {
					// a tangent's handedness is its nearest corner's, no blend
					if(test.type == MeshAttribute::TypeTangent && k == 3) continue;
					ASSERT_NEAR(value[k], expected[k], test.tolerance) << "corner " << i << " component " << k;
				}
			}
			EXPECT_TRUE(dest.validate());
		}
	}
}

// alpha interpolates with the other channels
TEST(MeshRefineAttributes, ColourAlpha) {
	Shape shape;
	shape.positions = { Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0) };
	shape.indices = { 0, 1, 2 };
	MeshGeometry geometry, dest;
	shape.build(geometry);
	MeshAttribute *colour = new MeshAttribute(MeshAttribute::TypeColor, FormatRGBAu8n, 3, "colour", 0);
	colour->set(0, 0x00ffffffu);
	colour->set(1, 0xff000000u);
	colour->set(2, 0xff000000u);
	geometry.addAttribute(colour, geometry.getIndices(0));
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	const MeshAttribute *attribute = findNamed(dest, "colour");
	ASSERT_NE(attribute, nullptr);
	// at every new point rgb and alpha share the weights: a + r = 1
	for(uint32_t i = 0; i < attribute->getSize(); i++) {
		Color c(attribute->get<uint32_t>(i));
		EXPECT_NEAR(c.r, c.g, 1e-6f);
		EXPECT_NEAR(c.a + c.r, 1.0f, 2.5f / 255.0f) << i;
	}
	// the edge point of 1-2 has no red, the one of 0-1 half of it
	EXPECT_EQ(Color(attribute->get<uint32_t>(4)).getRu8(), 0u);
	EXPECT_NEAR((float)Color(attribute->get<uint32_t>(3)).getRu8(), 127.0f, 1.0f);
}

// an attribute with a list of its own (a seam) interpolates its own corners
TEST(MeshRefineAttributes, OwnCornerList) {
	Shape shape = NorvaneTest::makeGrid(1, 1, true);
	shape.texcoords = { Vector2f(0, 0), Vector2f(10, 0), Vector2f(10, 10), Vector2f(0, 10) };
	// corners 0 1 3 2 in the position list; the texcoords list them in order
	shape.texcoord_indices = { 0, 1, 2, 3 };
	MeshGeometry geometry, dest;
	shape.build(geometry);
	MeshSubdiv subdiv;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	const MeshAttribute *texcoord = findNamed(dest, "texcoord");
	ASSERT_NE(texcoord, nullptr);
	// the face point sits at the centre
	Vector2f centre = texcoord->get<Vector2f>(8);
	EXPECT_NEAR(centre.x, 5.0f, 1e-4f);
	EXPECT_NEAR(centre.y, 5.0f, 1e-4f);
	// a boundary corner (A + 6P + B) / 8 of the unit square: P + 1/8 toward the centre on both axes
	Vector2f corner = texcoord->get<Vector2f>(0);
	EXPECT_NEAR(corner.x, 1.25f, 1e-4f);
	EXPECT_NEAR(corner.y, 1.25f, 1e-4f);
}

TEST(MeshRefineAttributes, CopiedWeightsAndJoints) {
	Shape shape = NorvaneTest::makeGrid(3, 2, true);
	shape.texcoords.clear();
	MeshGeometry geometry, dest;
	shape.build(geometry);
	uint32_t size = positionsOf(geometry)->getSize();
	MeshAttribute *joints = new MeshAttribute(MeshAttribute::TypeJoints, FormatRGBAu8, size, "joints", 0);
	MeshAttribute *weights = new MeshAttribute(MeshAttribute::TypeWeights, FormatRGBAf32, size, "weights", 0);
	for(uint32_t i = 0; i < size; i++) {
		joints->set(i, i * 0x01010101u);
		weights->set(i, Vector4f((float)i, 0.5f, 0.25f, 0.25f));
	}
	geometry.addAttribute(joints, geometry.getIndices(0));
	geometry.addAttribute(weights, geometry.getIndices(0));
	MeshSubdiv subdiv;
	LogLines log;
	ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
	EXPECT_TRUE(log.lines.empty()) << log.text();
	const MeshAttribute *new_joints = findNamed(dest, "joints");
	const MeshAttribute *new_weights = findNamed(dest, "weights");
	ASSERT_NE(new_joints, nullptr);
	ASSERT_NE(new_weights, nullptr);
	// one value per new position, on the new position list
	EXPECT_EQ(new_joints->getSize(), positionsOf(dest)->getSize());
	EXPECT_EQ(new_joints->getIndices(), positionsOf(dest)->getIndices());
	EXPECT_EQ(new_weights->getIndices(), positionsOf(dest)->getIndices());
	const MeshAttribute *source = positionsOf(geometry);
	for(const MeshSubdiv::Primitive &q : subdiv.primitives) {
		uint32_t values[4];
		for(uint32_t k = 0; k < 4; k++) {
			// the source number of the corner: its value is that number
			for(uint32_t i = 0; i < size; i++) {
				if(source->get<Vector3f>(i) == q.positions[k]->position) values[k] = i;
			}
			EXPECT_EQ(new_joints->get<uint32_t>(q.positions[k]->index), values[k] * 0x01010101u);
			EXPECT_EQ(new_weights->get<Vector4f>(q.positions[k]->index).x, (float)values[k]);
		}
		EXPECT_EQ(new_joints->get<uint32_t>(q.index), values[0] * 0x01010101u);
		// an edge point holds the value of one of its ends
		for(uint32_t k = 0; k < 4; k++) {
			uint32_t v = new_joints->get<uint32_t>(q.edges[k]->index);
			EXPECT_TRUE(v == values[k] * 0x01010101u || v == values[(k + 1) % 4] * 0x01010101u);
		}
	}
}

// attributes that cannot be carried are left out with their line; the step succeeds
TEST(MeshRefineAttributes, LeftOut) {
	struct Case {
		const char *name;
		void (*add)(MeshGeometry &geometry);
		std::string line;
	};
	const Case cases[] = {
		{ "two half floats", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf16, positionsOf(g)->getSize(), "bad", 0), g.getIndices(0)); },
			std::string("MeshSubdiv::create_attributes(): unknown src_attribute format ") + getFormatName(FormatRGf16) + "\n" },
		{ "four words outside a basis", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeNormal, FormatRGBAu32, positionsOf(g)->getSize(), "bad", 0), g.getIndices(0)); },
			std::string("MeshSubdiv::create_attributes(): unknown src_attribute format ") + getFormatName(FormatRGBAu32) + "\n" },
		{ "weights of two bytes", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeWeights, FormatRf16, positionsOf(g)->getSize(), "bad", 0), g.getIndices(0)); },
			std::string("MeshSubdiv::create_attributes(): unknown attribute format ") + getFormatName(FormatRf16) + "\n" },
		{ "list of lines", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 2, "bad", 0), new MeshIndices(MeshIndices::TypeLine, FormatRu16, 2)); },
			"MeshSubdiv::create_attributes(): invalid attribute primitive size 2\n" },
		{ "list past its values", [](MeshGeometry &g) {
				MeshIndices *indices = new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, g.getIndices(0)->getSize());
				indices->setData(7, 0, 0);
				g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 7, "bad", 0), indices);
			}, "MeshSubdiv::create_attributes(): invalid attribute indices\n" },
		{ "list too short", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 3, "bad", 0), new MeshIndices(MeshIndices::TypeTriangle, FormatRu16, 3)); },
			"MeshSubdiv::create_attributes(): invalid attribute indices\n" },
		{ "direct values too few", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, 5, "bad", 0)); },
			"MeshSubdiv::create_attributes(): invalid attribute indices\n" },
		{ "another set", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeTexCoord, FormatRGf32, positionsOf(g)->getSize(), "bad", 1), g.getIndices(0)); }, "" },
		{ "index type", [](MeshGeometry &g) { g.addAttribute(new MeshAttribute(MeshAttribute::TypeIndex, FormatRu32, positionsOf(g)->getSize(), "bad", 0), g.getIndices(0)); }, "" },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		MeshGeometry geometry, dest;
		NorvaneTest::makeGrid(2, 2).build(geometry);
		test.add(geometry);
		MeshSubdiv subdiv;
		LogLines log;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		EXPECT_EQ(log.text(), test.line);
		EXPECT_EQ(findNamed(dest, "bad"), nullptr);
		// the good texcoord is still carried, and nothing else is lost
		EXPECT_NE(findNamed(dest, "texcoord"), nullptr);
		EXPECT_TRUE(dest.validate());
	}
}

// material indices follow their primitives, four entries each
TEST(MeshRefineAttributes, Materials) {
	for(bool quadrilaterals : { false, true }) {
		Shape shape = NorvaneTest::makeGrid(2, 1, quadrilaterals);
		uint32_t num_primitives = (quadrilaterals) ? 2 : 4;
		shape.materials.clear();
		for(uint32_t i = 0; i < num_primitives; i++) shape.materials.push_back(num_primitives - 1 - i);
		MeshGeometry geometry, dest;
		shape.build(geometry);
		MeshSubdiv subdiv;
		ASSERT_TRUE(subdiv.refine(&dest, &geometry, Maxu32));
		const MeshIndices *materials = dest.getIndices(MeshIndices::TypeMaterial);
		ASSERT_NE(materials, nullptr);
		EXPECT_EQ(materials->getFormat(), FormatRu8);
		EXPECT_EQ(materials->getName(), "materials");
		ASSERT_EQ(materials->getSize(), num_primitives * 4);
		for(uint32_t i = 0; i < materials->getSize(); i++) EXPECT_EQ(materials->get(i), num_primitives - 1 - i / 4) << i;
	}
}
