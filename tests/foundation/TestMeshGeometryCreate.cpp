// Bounds, normals, tangents and the packed basis made from the positions of a
// geometry: flat and shared-corner meshes, crease angles and smoothing
// groups, mirrored texture mappings, the tangent grid, joint bounds, replaced
// and appended results, bad input and, when the peer library is found, its
// smooth normals and tangents of the same sphere.
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>

#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshJoint.h>

#if NORVANE_TEST_ASSIMP
	#include <assimp/cimport.h>
	#include <assimp/postprocess.h>
	#include <assimp/scene.h>
#endif

using namespace Pelk;
using NorvaneTest::LogLines;

namespace {

	// The raw pointer is handed to the geometry with addIndices() and is not deleted by the
	// helper. It is returned so that several attributes can be bound to the same buffer. Empty
	// entries give a buffer of size 0, for which setData() is skipped.
	MeshIndices *make_indices(MeshGeometry &geometry, MeshIndices::Type type, const std::vector<uint32_t> &entries) {
		MeshIndices *indices = new MeshIndices(type, FormatRu32, (uint32_t)entries.size());
		if(entries.size()) indices->setData(entries.data(), FormatRu32, (uint32_t)entries.size(), 1);
		geometry.addIndices(indices);
		return indices;
	}

	// Passing null for the indices makes a direct attribute, which needs one value per corner
	// instead of one per referenced vertex. The element size comes from the C++ type and the
	// layout from the format, and nothing here compares the two, so Vector3f must go with
	// FormatRGBf32, Vector2f with FormatRGf32 and so on.
	template <class Type> MeshAttribute *make_attribute(MeshGeometry &geometry, MeshAttribute::Type type, Format format, const std::vector<Type> &values, MeshIndices *indices, uint32_t set = 0) {
		MeshAttribute *attribute = new MeshAttribute(type, format, (uint32_t)values.size(), set);
		if(values.size()) attribute->setData(values.data(), (uint32_t)values.size(), sizeof(Type));
		geometry.addAttribute(attribute, indices);
		return attribute;
	}

	// The inner call is evaluated first, so the index buffer is already in the geometry when the
	// position attribute that refers to it is added.
	MeshAttribute *make_positions(MeshGeometry &geometry, const std::vector<Vector3f> &values, MeshIndices::Type type, const std::vector<uint32_t> &entries) {
		return make_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, values, make_indices(geometry, type, entries));
	}

	/// Unit square in the xy plane, counter-clockwise seen from +z.
	const std::vector<Vector3f> square = { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(1.0f, 1.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) };

	/// Cube of 8 shared corners, 12 outward triangles.
	void make_cube(MeshGeometry &geometry) {
		std::vector<Vector3f> positions;
		// The bits of the index pick the signs: bit 0 is x, bit 1 is y, bit 2 is z. Index 5
		// (binary 101) gives (1, -1, 1). The triangle list below depends on this numbering.
		for(uint32_t i = 0; i < 8; i++) positions.push_back(Vector3f((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f));
		// Two triangles per face, in the order -z, +z, -y, +y, -x, +x. The first one, 0 2 3, has
		// edges (0, 2, 0) and (2, 2, 0), whose cross product (0, 0, -4) points out of the cube.
		// Turning any of them round would flip the normals the tests expect.
		make_positions(geometry, positions, MeshIndices::TypeTriangle, {
			0, 2, 3, 0, 3, 1,  4, 5, 7, 4, 7, 6,  0, 1, 5, 0, 5, 4,
			2, 6, 7, 2, 7, 3,  0, 4, 6, 0, 6, 2,  1, 3, 7, 1, 7, 5,
		});
	}

	// Resolves the corner through the buffer of the normal itself, not that of the positions, so
	// it works for plain and crease normals alike. The attribute must have indices; a direct one
	// would give a null pointer here.
	Vector3f normal_at(const MeshGeometry &geometry, uint32_t attribute, uint32_t corner) {
		const MeshAttribute *normals = geometry.getAttribute(attribute);
		return normals->get<Vector3f>(normals->getIndices()->get(corner));
	}

	// Reference value computed apart from the code under test. It accepts any corner of a triangle
	// and rounds down to its first one: corner 5 gives k = 1 and reads corners 3, 4 and 5. It
	// holds for triangle buffers alone, and the triangle must have an area, or there is nothing to
	// normalize.
	Vector3f face_normal(const MeshGeometry &geometry, uint32_t corner) {
		const MeshAttribute *positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		const MeshIndices *indices = positions->getIndices();
		uint32_t k = corner / 3;
		Vector3f p0 = positions->get<Vector3f>(indices->get(k * 3 + 0));
		Vector3f p1 = positions->get<Vector3f>(indices->get(k * 3 + 1));
		Vector3f p2 = positions->get<Vector3f>(indices->get(k * 3 + 2));
		return normalize(cross(p1 - p0, p2 - p0));
	}

	// The threshold applies to each component by itself, not to the length of the difference. The
	// text is printed on failure so that a case inside a loop can be told from the others.
	void expect_near(const Vector3f &v0, const Vector3f &v1, float32_t threshold, const std::string &what) {
		EXPECT_NEAR(v0.x, v1.x, threshold) << what;
		EXPECT_NEAR(v0.y, v1.y, threshold) << what;
		EXPECT_NEAR(v0.z, v1.z, threshold) << what;
	}

} // namespace

/*****************************************************************************\
 *
 * Normals
 *
\*****************************************************************************/

TEST(MeshGeometryCreateTest, FlatSquareNormalsPointUp) {
	struct Case {
		const char *name;
		MeshIndices::Type type;
		std::vector<uint32_t> entries;
		// In degrees. A negative value asks for the plain form, while 0 already counts as a crease
		// angle and therefore gets a buffer of its own.
		float32_t angle;
	};
	const Case cases[] = {
		{ "triangles", MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 }, -1.0f },
		{ "quadrilateral", MeshIndices::TypeQuadrilateral, { 0, 1, 2, 3 }, -1.0f },
		{ "triangles, crease", MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 }, 30.0f },
		{ "quadrilateral, crease", MeshIndices::TypeQuadrilateral, { 0, 1, 2, 3 }, 0.0f },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry;
		MeshAttribute *positions = make_positions(geometry, square, c.type, c.entries);
		uint32_t pos = geometry.createNormals(c.angle);
		// Maxu32 is the failure value of the create calls. The check has to be an ASSERT, because
		// the value is used right after as an attribute position.
		ASSERT_NE(pos, Maxu32) << c.name;
		const MeshAttribute *normals = geometry.getAttribute(pos);
		EXPECT_EQ(normals->getType(), MeshAttribute::TypeNormal) << c.name;
		EXPECT_EQ(normals->getFormat(), FormatRGBf32) << c.name;
		EXPECT_TRUE(normals->getName().empty()) << c.name;
		// the plain form shares the position buffer, the crease form makes one per corner
		if(c.angle < 0.0f) EXPECT_EQ(normals->getIndices(), positions->getIndices()) << c.name;
		else EXPECT_NE(normals->getIndices(), positions->getIndices()) << c.name;
		ASSERT_TRUE(normals->getIndices()) << c.name;
		EXPECT_EQ(normals->getIndices()->getType(), c.type) << c.name;
		// The loop runs over corners, not over normals, so it covers both forms whatever number of
		// normals each one stores. Exact comparison is possible because the square lies on the
		// axes.
		for(uint32_t i = 0; i < (uint32_t)c.entries.size(); i++) {
			EXPECT_EQ(normal_at(geometry, pos, i), Vector3f(0.0f, 0.0f, 1.0f)) << c.name << " corner " << i;
		}
	}
}

TEST(MeshGeometryCreateTest, CubeNormalsSplitAtTheCreaseAngle) {
	// 30 degrees: every face keeps its own axis; 180: one normal per corner position
	struct Case {
		float32_t angle;
		uint32_t num_normals;
	};
	// Neighbouring faces of a cube meet at 90 degrees, so 89 still splits them: 6 faces with 4
	// corners each leave 24 normals. That is fewer than the 36 triangle corners, since the two
	// triangles of a face share theirs. At 180 everything at a corner position merges into 8.
	for(const Case &c : { Case { 30.0f, 24u }, Case { 89.0f, 24u }, Case { 180.0f, 8u } }) {
		MeshGeometry geometry;
		make_cube(geometry);
		uint32_t pos = geometry.createNormals(c.angle);
		ASSERT_NE(pos, Maxu32);
		const MeshAttribute *normals = geometry.getAttribute(pos);
		EXPECT_EQ(normals->getSize(), c.num_normals) << c.angle;
		// The positions use a 32-bit buffer, so the 16-bit format is not inherited from it but
		// belongs to the new buffer, whose few entries fit.
		EXPECT_EQ(normals->getIndices()->getFormat(), FormatRu16) << c.angle;
		const MeshAttribute *positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
		for(uint32_t corner = 0; corner < 36; corner++) {
			Vector3f n = normal_at(geometry, pos, corner);
			if(c.num_normals == 24) {
				EXPECT_EQ(n, face_normal(geometry, corner)) << c.angle << " corner " << corner;
			} else {
				// The cube is centred on the origin, so the direction to a corner is also the
				// balanced mean of its three faces.
				Vector3f p = positions->get<Vector3f>(positions->getIndices()->get(corner));
				expect_near(n, normalize(p), 1e-6f, "corner " + std::to_string(corner));
			}
		}
	}
	// smooth normals of the shared corners are the diagonals
	MeshGeometry geometry;
	make_cube(geometry);
	// Without an angle there is one normal per position in the order of the positions, which is
	// why the loop below can read value i directly instead of going through a corner.
	uint32_t pos = geometry.createNormals();
	ASSERT_NE(pos, Maxu32);
	const MeshAttribute *positions = geometry.getAttribute(MeshAttribute::TypePosition, 0);
	// The diagonal shows that faces are weighted. Position 1 touches one triangle of -z, one of -y
	// and two of +x, so a bare sum of triangle normals would lean to (2, -1, -1). Weighted by the
	// angle at the corner the faces count 90, 90 and 45 + 45 degrees, which gives the diagonal.
	for(uint32_t i = 0; i < 8; i++) expect_near(geometry.getAttribute(pos)->get<Vector3f>(i), normalize(positions->get<Vector3f>(i)), 1e-6f, "position " + std::to_string(i));
}

TEST(MeshGeometryCreateTest, SmoothingGroupsKeepFacesApart) {
	// two triangles folded by 10 degrees along the x axis
	struct Case {
		// Bit masks, one per triangle. Two faces may be smoothed together when their masks have a
		// bit in common: 1 and 3 share bit 0, 1 and 2 share none.
		uint32_t mask_0, mask_1;
		float32_t angle;
		bool shared;
	};
	// Both conditions must hold. Masks 1 and 2 stay apart even at 180 degrees, and masks 1 and 3
	// stay apart at 5 degrees because the fold of 10 is larger than the limit.
	const Case cases[] = {
		{ 1, 2, 180.0f, false },
		{ 1, 2, 30.0f, false },
		{ 1, 3, 30.0f, true },
		{ 1, 3, 5.0f, false },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry;
		float32_t a = 10.0f * 0.017453292f;
		// The first triangle faces +z. The second runs along the common edge the other way, 1 then
		// 0, which keeps the winding consistent, and its normal is (0, sin a, cos a), 10 degrees
		// from +z.
		make_positions(geometry, { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, -std::cos(a), std::sin(a)) },
			MeshIndices::TypeTriangle, { 0, 1, 2, 1, 0, 3 });
		// The group buffer holds one entry per triangle rather than per corner. No attribute
		// refers to it; createNormals() has to find it in the geometry by its type.
		make_indices(geometry, MeshIndices::TypeGroup, { c.mask_0, c.mask_1 });
		uint32_t pos = geometry.createNormals(c.angle);
		ASSERT_NE(pos, Maxu32);
		// corners 0 and 4 sit on position 0, one in each face
		Vector3f n0 = normal_at(geometry, pos, 0), n1 = normal_at(geometry, pos, 4);
		std::string what = std::to_string(c.mask_0) + " and " + std::to_string(c.mask_1) + " at " + std::to_string(c.angle);
		if(c.shared) {
			EXPECT_EQ(n0, n1) << what;
			// A shared normal lies halfway, 5 degrees from each face, and cos 5 is about 0.9962.
			// The lower bound keeps it near the face, and the upper one proves that it really
			// moved away from the face normal.
			EXPECT_GT(dot(n0, face_normal(geometry, 0)), 0.99f) << what;
			EXPECT_LT(dot(n0, face_normal(geometry, 0)), 0.9999f) << what;
		} else {
			// The flat face can be compared exactly. The tilted one goes through sine and cosine,
			// so it gets a small tolerance.
			EXPECT_EQ(n0, face_normal(geometry, 0)) << what;
			expect_near(n1, face_normal(geometry, 3), 1e-6f, what);
		}
	}
}

TEST(MeshGeometryCreateTest, NormalsOfLinesFollowTheLine) {
	MeshGeometry geometry;
	// Two lines, 0 to 1 and 2 to 2. Positions 1 and 2 have equal coordinates but different
	// indices, and normals are gathered by index, so position 2 gets nothing from the first line.
	make_positions(geometry, { Vector3f(0.0f), Vector3f(2.0f, 0.0f, 0.0f), Vector3f(2.0f, 0.0f, 0.0f) }, MeshIndices::TypeLine, { 0, 1, 2, 2 });
	uint32_t pos = geometry.createNormals();
	ASSERT_NE(pos, Maxu32);
	const MeshAttribute *normals = geometry.getAttribute(pos);
	EXPECT_EQ(normals->get<Vector3f>(0), Vector3f(1.0f, 0.0f, 0.0f));
	EXPECT_EQ(normals->get<Vector3f>(1), Vector3f(1.0f, 0.0f, 0.0f));
	// a zero-length line leaves its position without a normal
	EXPECT_EQ(normals->get<Vector3f>(2), Vector3f::zero);
}

TEST(MeshGeometryCreateTest, ExistingNormalsAreKeptReplacedOrAppended) {
	MeshGeometry geometry;
	make_cube(geometry);
	uint32_t first = geometry.createNormals(30.0f);
	ASSERT_NE(first, Maxu32);
	// Kept for comparing addresses. After the forced call below the buffer is gone, so the pointer
	// may be passed to hasIndices() but must not be followed.
	MeshIndices *first_indices = geometry.getAttribute(first)->getIndices();
	// Baseline of two attributes and two buffers: positions and crease normals, each with its own
	// indices. The later counts are relative to this.
	uint32_t num_attributes = geometry.getNumAttributes(), num_indices = geometry.getNumIndices();
	// neither forced nor appended: the existing normal
	EXPECT_EQ(geometry.createNormals(180.0f), first);
	// The requested 180 degrees would give 8 normals. The size is still 24, so an existing normal
	// is returned as it is, even when it was made with another angle.
	EXPECT_EQ(geometry.getAttribute(first)->getSize(), 24u);
	// forced: the old normal and its own buffer are deleted
	uint32_t forced = geometry.createNormals(180.0f, true);
	// Replacing an attribute may change positions in the geometry, so later lines use the returned
	// value and not the earlier one.
	ASSERT_NE(forced, Maxu32);
	EXPECT_EQ(geometry.getNumAttributes(), num_attributes);
	EXPECT_EQ(geometry.getNumIndices(), num_indices);
	EXPECT_FALSE(geometry.hasIndices(first_indices));
	EXPECT_EQ(geometry.getAttribute(forced)->getSize(), 8u);
	// forced plain normals share the position buffer, which stays
	uint32_t plain = geometry.createNormals(true);
	// The bool argument selects the plain overload; a float in that place would be a crease angle.
	// The crease buffer goes away with its normal and no new one is made, so one buffer is left.
	EXPECT_EQ(geometry.getNumIndices(), num_indices - 1);
	EXPECT_EQ(geometry.getAttribute(plain)->getIndices(), geometry.getAttribute(MeshAttribute::TypePosition, 0)->getIndices());
	// This time the replaced normal uses the buffer of the positions. Deleting that buffer along
	// with the normal would break the positions, so the count must not drop again.
	uint32_t again = geometry.createNormals(true);
	EXPECT_EQ(geometry.getNumIndices(), num_indices - 1);
	EXPECT_EQ(geometry.getNumAttributes(), num_attributes);
	// appended: a second normal of the same set
	uint32_t appended = geometry.createNormals(false, Maxu32, true);
	EXPECT_NE(appended, again);
	EXPECT_EQ(geometry.getNumAttributes(MeshAttribute::TypeNormal), 2u);
}

/*****************************************************************************\
 *
 * Tangents
 *
\*****************************************************************************/

TEST(MeshGeometryCreateTest, TangentsFollowTheTextureMapping) {
	const float32_t r = 0.70710677f;
	struct Case {
		const char *name;
		std::vector<Vector2f> texcoords;
		Vector3f tangent;
		// Sign of the binormal, which is cross(normal, tangent) * w. For "mirrored v" the normal
		// is +z and the tangent +x, so the cross product is +y, but v grows along -y and w becomes
		// -1.
		float32_t w;
	};
	const Case cases[] = {
		{ "u along x", { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 1.0f) }, Vector3f(1.0f, 0.0f, 0.0f), 1.0f },
		{ "mirrored u", { Vector2f(0.0f, 0.0f), Vector2f(-1.0f, 0.0f), Vector2f(-1.0f, 1.0f), Vector2f(0.0f, 1.0f) }, Vector3f(-1.0f, 0.0f, 0.0f), -1.0f },
		{ "mirrored v", { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, -1.0f), Vector2f(0.0f, -1.0f) }, Vector3f(1.0f, 0.0f, 0.0f), -1.0f },
		{ "u along y", { Vector2f(0.0f, 0.0f), Vector2f(0.0f, -1.0f), Vector2f(1.0f, -1.0f), Vector2f(1.0f, 0.0f) }, Vector3f(0.0f, 1.0f, 0.0f), 1.0f },
		// rotated by 45 degrees: 0.70710677 lies on no multiple of 1/8191 and is truncated to 5791/8191
		{ "diagonal", { Vector2f(0.0f, 0.0f), Vector2f(1.0f, -1.0f), Vector2f(2.0f, 0.0f), Vector2f(1.0f, 1.0f) }, Vector3f(r, r, 0.0f), 1.0f },
		// equal texture coordinates fall back to the frame of the face normal
		{ "no mapping", { Vector2f(0.5f), Vector2f(0.5f), Vector2f(0.5f), Vector2f(0.5f) }, Vector3f(0.0f, -1.0f, 0.0f), 1.0f },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry;
		MeshAttribute *positions = make_positions(geometry, square, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 });
		make_attribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, c.texcoords, positions->getIndices());
		// The geometry holds just positions and texture coordinates at this point, so the call has
		// to make the normals it needs by itself.
		uint32_t pos = geometry.createTangents();
		ASSERT_NE(pos, Maxu32) << c.name;
		// the normal was made on the way
		EXPECT_EQ(geometry.getNumAttributes(MeshAttribute::TypeNormal), 1u) << c.name;
		const MeshAttribute *tangents = geometry.getAttribute(pos);
		EXPECT_EQ(tangents->getType(), MeshAttribute::TypeTangent) << c.name;
		EXPECT_EQ(tangents->getFormat(), FormatRGBAf32) << c.name;
		EXPECT_EQ(tangents->getIndices(), nullptr) << c.name;
		// Without an index buffer there is one tangent per triangle corner: 6 for the two
		// triangles, although the square has 4 positions.
		ASSERT_EQ(tangents->getSize(), 6u) << c.name;
		for(uint32_t i = 0; i < 6; i++) {
			const Vector4f &t = tangents->get<Vector4f>(i);
			std::string what = std::string(c.name) + " corner " + std::to_string(i);
			EXPECT_EQ(t.w, c.w) << what;
			// One step of the grid is 1/8191, about 1.22e-4. The tolerance of 2e-4 lets a
			// component be cut by up to one step, but not by two.
			expect_near(Vector3f(t.x, t.y, t.z), c.tangent, 2e-4f, what);
			for(float32_t x : { t.x, t.y, t.z }) {
				// Scaled by 8191, every component must land on a whole number, apart from float
				// rounding.
				float32_t steps = x * 8191.0f;
				EXPECT_NEAR(steps, std::round(steps), 1e-3f) << what;
				// A loose upper limit on size. In the cases along an axis it is 1, so a component
				// pushed beyond unit length by the grid would fail.
				EXPECT_LE(abs(x), abs(c.tangent.x) + abs(c.tangent.y) + abs(c.tangent.z)) << what;
			}
		}
		if(std::string(c.name) == "diagonal") {
			// 0.70710677 * 8191 is about 5791.91, so rounding to the nearest step would give 5792.
			// Expecting 5791 pins down truncation. The factor is 1/8191 as a float, and the
			// comparison is exact, so the same product has to be formed by the code under test.
			EXPECT_EQ(tangents->get<Vector4f>(0).x, 5791.0f * 1.2208521e-4f);
			EXPECT_NE(tangents->get<Vector4f>(0).x, r);
		}
	}
}

TEST(MeshGeometryCreateTest, TangentsReadTexcoordsThroughTheirOwnBuffer) {
	// a seam: the texture buffer differs from the position buffer
	MeshGeometry geometry;
	make_positions(geometry, square, MeshIndices::TypeQuadrilateral, { 0, 1, 2, 3 });
	// The values are stored in reverse, and this buffer turns them round again: corner 0 reads
	// value 3, which is (0, 0), and corner 1 reads value 2, which is (1, 0). The result is the
	// plain mapping with u along x and v along y.
	MeshIndices *texture_indices = make_indices(geometry, MeshIndices::TypeQuadrilateral, { 3, 2, 1, 0 });
	make_attribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<Vector2f> { Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f), Vector2f(0.0f, 0.0f) }, texture_indices);
	uint32_t pos = geometry.createTangents();
	ASSERT_NE(pos, Maxu32);
	for(uint32_t i = 0; i < 4; i++) {
		const Vector4f &t = geometry.getAttribute(pos)->get<Vector4f>(i);
		expect_near(Vector3f(t.x, t.y, t.z), Vector3f(1.0f, 0.0f, 0.0f), 2e-4f, "corner " + std::to_string(i));
		// This is the check that catches the wrong buffer. Read through the position indices, u
		// would still run along x and the tangent would look right, but v would be upside down and
		// w would be -1.
		EXPECT_EQ(t.w, 1.0f);
	}
}

TEST(MeshGeometryCreateTest, TangentsAreSmoothedAcrossSharedNormals) {
	// two triangles folded along x with u along x: the tangent is x on both faces, the
	// binormals differ; with shared normals both corners of the fold get the same tangent
	MeshGeometry geometry;
	// The second face has the normal direction (0, 0.5, 1). Both face normals have no x part, and
	// neither has their mean, so making the tangent perpendicular to the smoothed normal leaves it
	// on x.
	MeshAttribute *positions = make_positions(geometry, { Vector3f(0.0f, 0.0f, 0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f), Vector3f(0.0f, -1.0f, 0.5f) },
		MeshIndices::TypeTriangle, { 0, 1, 2, 1, 0, 3 });
	make_attribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<Vector2f> { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(0.0f, 1.0f), Vector2f(0.0f, -1.0f) }, positions->getIndices());
	uint32_t normal = geometry.createNormals();
	// The position of the normal attribute is passed in, so the tangents are built on these shared
	// normals.
	uint32_t pos = geometry.createTangents(false, Maxu32, normal);
	ASSERT_NE(pos, Maxu32);
	const MeshAttribute *tangents = geometry.getAttribute(pos);
	// corners 0 and 4 share position 0 and its normal
	EXPECT_EQ(tangents->get<Vector4f>(0).x, tangents->get<Vector4f>(4).x);
	EXPECT_GT(tangents->get<Vector4f>(0).x, 0.99f);
	// Plain normals follow the order of the positions, so value 0 belongs to position 0, which is
	// also what corner 0 refers to. The tolerance covers the grid of the tangent.
	const Vector3f &n = geometry.getAttribute(normal)->get<Vector3f>(0);
	const Vector4f &t = tangents->get<Vector4f>(0);
	EXPECT_NEAR(dot(n, Vector3f(t.x, t.y, t.z)), 0.0f, 2e-4f);
}

/*****************************************************************************\
 *
 * Basis
 *
\*****************************************************************************/

TEST(MeshGeometryCreateTest, BasisOfIndexedNormalsAndDirectTangentsIsDirect) {
	MeshGeometry geometry;
	MeshAttribute *positions = make_positions(geometry, square, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 });
	make_attribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, std::vector<Vector2f> { Vector2f(0.0f, 0.0f), Vector2f(1.0f, 0.0f), Vector2f(1.0f, 1.0f), Vector2f(0.0f, 1.0f) }, positions->getIndices());
	// Neither normals nor tangents exist yet, so one call makes both. The normals share the
	// position buffer while the tangents are direct, and the two can be combined only per corner.
	uint32_t pos = geometry.createBasis();
	ASSERT_NE(pos, Maxu32);
	const MeshAttribute *basis = geometry.getAttribute(pos);
	EXPECT_EQ(basis->getType(), MeshAttribute::TypeBasis);
	EXPECT_EQ(basis->getFormat(), FormatRGBAu32);
	EXPECT_EQ(basis->getIndices(), nullptr);
	ASSERT_EQ(basis->getSize(), 6u);
	// normal and tangent stay beside the basis, which holds both per corner
	const MeshAttribute *normals = geometry.getAttribute(MeshAttribute::TypeNormal, 0);
	const MeshAttribute *tangents = geometry.getAttribute(MeshAttribute::TypeTangent, 0);
	ASSERT_TRUE(normals && tangents);
	EXPECT_EQ(normals->getIndices(), positions->getIndices());
	MeshAttribute n(MeshAttribute::TypeNormal, FormatRGBAf32, 6, 0u), t(MeshAttribute::TypeTangent, FormatRGBAf32, 6, 0u);
	// Half-float targets with room for the 6 corners must exist before unpacking, since
	// unpackAttributes() fills attributes given by the caller.
	MeshAttribute n16(MeshAttribute::TypeNormal, FormatRGBAf16, 6, 0u), t16(MeshAttribute::TypeTangent, FormatRGBAf16, 6, 0u);
	ASSERT_TRUE(basis->unpackAttributes(&n16, &t16));
	// toFormat() returns new attributes outside the geometry. They belong to the test, which
	// deletes them below.
	MeshAttribute *n32 = n16.toFormat(FormatRGBAf32), *t32 = t16.toFormat(FormatRGBAf32);
	ASSERT_TRUE(n32 && t32);
	for(uint32_t i = 0; i < 6; i++) {
		// The values went through the packed form and through half floats, so they are compared
		// with a wider tolerance than the tangents made directly.
		expect_near(Vector3f(n32->get<Vector4f>(i).x, n32->get<Vector4f>(i).y, n32->get<Vector4f>(i).z), Vector3f(0.0f, 0.0f, 1.0f), 1e-3f, "normal");
		expect_near(Vector3f(t32->get<Vector4f>(i).x, t32->get<Vector4f>(i).y, t32->get<Vector4f>(i).z), Vector3f(1.0f, 0.0f, 0.0f), 1e-3f, "tangent");
		EXPECT_EQ(t32->get<Vector4f>(i).w, 1.0f);
	}
	delete n32;
	delete t32;
	// a second call finds it
	EXPECT_EQ(geometry.createBasis(), pos);
}

TEST(MeshGeometryCreateTest, BasisOfOneBufferKeepsItAndUnpacksBack) {
	MeshGeometry geometry;
	MeshAttribute *positions = make_positions(geometry, square, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 });
	MeshIndices *indices = positions->getIndices();
	make_attribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(4, Vector3f(0.0f, 0.0f, 1.0f)), indices);
	// Unlike the tangent that the square would get by itself, this one runs along y with w = -1,
	// so the values can be recognised after packing and unpacking.
	make_attribute(geometry, MeshAttribute::TypeTangent, FormatRGBAf32, std::vector<Vector4f>(4, Vector4f(0.0f, 1.0f, 0.0f, -1.0f)), indices);
	uint32_t pos = geometry.createBasis();
	ASSERT_NE(pos, Maxu32);
	MeshAttribute *basis = geometry.getAttribute(pos);
	// Normal and tangent use the same buffer here, so the basis can stay indexed with 4 values
	// instead of being spread over the 6 corners.
	EXPECT_EQ(basis->getIndices(), indices);
	EXPECT_EQ(basis->getSize(), 4u);
	// The name serves as a marker: finding it on the attributes below proves that they came out of
	// this basis and were not computed from the positions.
	basis->setName("frame");
	// without normal and tangent the basis is unpacked: tangent first, then the normal
	delete geometry.getAttribute(MeshAttribute::TypeTangent, 0);
	delete geometry.getAttribute(MeshAttribute::TypeNormal, 0);
	// Although the positions would be enough to compute normals, the basis is preferred, and the
	// one call adds the tangent as well.
	uint32_t normal = geometry.createNormals();
	ASSERT_NE(normal, Maxu32);
	const MeshAttribute *n = geometry.getAttribute(normal);
	const MeshAttribute *t = geometry.getAttribute(MeshAttribute::TypeTangent, 0);
	ASSERT_TRUE(t);
	// The order can be seen in the positions: the tangent sits before the normal, while the
	// returned value is that of the normal.
	EXPECT_LT(geometry.findAttribute(t), normal);
	for(const MeshAttribute *a : { n, t }) {
		EXPECT_EQ(a->getFormat(), FormatRGBAf16);
		EXPECT_EQ(a->getIndices(), indices);
		EXPECT_EQ(std::string(a->getName().get()), "frame");
	}
	MeshAttribute *t32 = t->toFormat(FormatRGBAf32);
	ASSERT_TRUE(t32);
	// Both y = 1 and w = -1 must survive the way through the basis, so the handedness is not lost
	// in packing.
	EXPECT_EQ(t32->get<Vector4f>(2).y, 1.0f);
	EXPECT_EQ(t32->get<Vector4f>(2).w, -1.0f);
	delete t32;
	// and the tangent is now found
	EXPECT_EQ(geometry.createTangents(), geometry.findAttribute(t));
}

/*****************************************************************************\
 *
 * Bounds
 *
\*****************************************************************************/

TEST(MeshGeometryCreateTest, BoundsAreKeptUnlessForced) {
	MeshGeometry geometry;
	make_positions(geometry, { Vector3f(-1.0f, 0.0f, 0.0f), Vector3f(3.0f, 2.0f, 1.0f) }, MeshIndices::TypeLine, { 0, 1 });
	EXPECT_TRUE(geometry.createBounds());
	EXPECT_EQ(geometry.getBoundBox().min, Vector3f(-1.0f, 0.0f, 0.0f));
	EXPECT_EQ(geometry.getBoundBox().max, Vector3f(3.0f, 2.0f, 1.0f));
	EXPECT_GT(geometry.getBoundSphere().radius, 0.0f);
	// Values that do not fit the positions at all, so a box that was kept can be told from one
	// that was computed again.
	BoundBoxf box(Vector3f(5.0f), Vector3f(6.0f));
	BoundSpheref sphere(Vector3f(5.0f), 0.5f);
	geometry.setBoundBox(box);
	geometry.setBoundSphere(sphere);
	EXPECT_TRUE(geometry.createBounds(false));
	EXPECT_EQ(geometry.getBoundBox().min, box.min);
	EXPECT_EQ(geometry.getBoundSphere().radius, 0.5f);
	EXPECT_TRUE(geometry.createBounds(true));
	// Forcing ignores the bounds set by hand, although they are valid, and goes back to the
	// positions.
	EXPECT_EQ(geometry.getBoundBox().min, Vector3f(-1.0f, 0.0f, 0.0f));
	EXPECT_NE(geometry.getBoundSphere().radius, 0.5f);
	// an empty position attribute gives an invalid box
	MeshGeometry empty;
	make_positions(empty, {}, MeshIndices::TypeTriangle, {});
	EXPECT_FALSE(empty.createBounds());
}

TEST(MeshGeometryCreateTest, JointBoundsTakeOnlyRealInfluences) {
	MeshGeometry geometry;
	MeshAttribute *positions = make_positions(geometry, { Vector3f(0.0f), Vector3f(1.0f), Vector3f(100.0f), Vector3f(-100.0f), Vector3f(2.0f) }, MeshIndices::TypePoint, { 0, 1, 2, 3, 4 });
	// vertex 2 has a weight below 1e-6 on joint 0 and exactly 1e-6 on joint 1, vertex 3 names joint 7 of two
	using Joints = Vector4<uint32_t>;
	// Joint indices, to be read together with the weights in the next call. Vertex 1 names joint 0
	// four times, but must show up once in its list. Vertex 3 puts its whole weight on joint 7,
	// which does not exist, so it belongs to no joint.
	make_attribute(geometry, MeshAttribute::TypeJoints, FormatRGBAu32, std::vector<Joints> { Joints(0, 1, 0, 0), Joints(0, 0, 0, 0), Joints(0, 1, 0, 0), Joints(7, 1, 0, 0), Joints(1, 0, 0, 0) }, positions->getIndices());
	make_attribute(geometry, MeshAttribute::TypeWeights, FormatRGBAf32, std::vector<Vector4f> { Vector4f(0.5f, 0.5f, 0.0f, 0.0f), Vector4f(1.0f, 0.0f, 0.0f, 0.0f), Vector4f(9e-7f, 1e-6f, 0.0f, 0.0f), Vector4f(1.0f, 0.0f, 0.0f, 0.0f), Vector4f(1.0f, 0.0f, 0.0f, 0.0f) }, positions->getIndices());
	// The constructor attaches the joint to the geometry, so there is no separate add call and the
	// test does not delete it. The order of creation gives the joint numbers 0 and 1.
	MeshJoint *joint_0 = new MeshJoint(&geometry, "j0");
	MeshJoint *joint_1 = new MeshJoint(&geometry, "j1");
	// a second position set asks for the joints' vertex lists
	make_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, std::vector<Vector3f>(5, Vector3f(0.0f)), positions->getIndices(), 1);
	EXPECT_TRUE(geometry.createBounds());
	EXPECT_EQ(joint_0->getBoundBox().min, Vector3f(0.0f));
	// Vertex 2 at 100 weighs 9e-7 on this joint, below the limit, and stays outside. Counted in,
	// it would stretch the box to 100.
	EXPECT_EQ(joint_0->getBoundBox().max, Vector3f(1.0f));
	// Vertex 3 lies at -100 and names this joint with weight 0. A minimum of 0 shows that it was
	// left out, and the maximum of 100 below shows that a weight of exactly 1e-6 is let in.
	EXPECT_EQ(joint_1->getBoundBox().min, Vector3f(0.0f));
	EXPECT_EQ(joint_1->getBoundBox().max, Vector3f(100.0f));
	EXPECT_GT(joint_0->getBoundSphere().radius, 0.0f);
	struct Expected {
		const MeshJoint *joint;
		std::vector<uint32_t> vertices;
	};
	// Joint 0 keeps vertices 0 and 1; joint 1 keeps 0, 2 and 4. The comparison further down is on
	// vectors, so the lists must also be in ascending order.
	for(const Expected &e : { Expected { joint_0, { 0, 1 } }, Expected { joint_1, { 0, 2, 4 } } }) {
		const MeshIndices *list = e.joint->getIndices();
		ASSERT_TRUE(list) << e.joint->getName().get();
		EXPECT_EQ(list->getType(), MeshIndices::TypeJoint);
		EXPECT_EQ(list->getFormat(), FormatRu16);
		EXPECT_TRUE(geometry.hasIndices(list));
		std::vector<uint32_t> vertices(list->getSize());
		// The list is stored in 16 bits; asking for FormatRu32 converts it to fit the vector of
		// uint32_t.
		list->getData(vertices.data(), FormatRu32, list->getSize(), 1);
		EXPECT_EQ(vertices, e.vertices) << e.joint->getName().get();
	}
	// valid joint bounds stay; forced, they are made again into the same buffers
	joint_0->setBoundBox(BoundBoxf(Vector3f(7.0f), Vector3f(8.0f)));
	// Remembered to show that a forced run refills the list in place. Pointers to it held
	// elsewhere stay good, and the number of buffers does not grow.
	const MeshIndices *list = joint_0->getIndices();
	uint32_t num_indices = geometry.getNumIndices();
	EXPECT_TRUE(geometry.createBounds());
	EXPECT_EQ(joint_0->getBoundBox().min, Vector3f(7.0f));
	EXPECT_TRUE(geometry.createBounds(true));
	EXPECT_EQ(joint_0->getBoundBox().min, Vector3f(0.0f));
	EXPECT_EQ(joint_0->getIndices(), list);
	EXPECT_EQ(geometry.getNumIndices(), num_indices);
}

/*****************************************************************************\
 *
 * Bad input
 *
\*****************************************************************************/

TEST(MeshGeometryCreateTest, BadGeometriesGiveOneErrorLine) {
	enum Operation { Bounds, Normals, Crease, Tangents, Basis };
	struct Case {
		const char *name;
		Operation operation;
		// When false, the same values are added as a colour attribute, so the geometry is not
		// empty but has no positions.
		bool positions;
		// TypeUnknown is a mark for the loop below to make no index buffer at all, which leaves
		// the attribute with null indices.
		MeshIndices::Type type;
		std::vector<uint32_t> entries;
		// The whole expected log, with its line end. It is compared as a whole, so a second
		// message from a nested step would fail the case too. For an index that is out of range
		// createNormals() names the index, while createTangents() reports the number of positions
		// and corners.
		const char *line;
	};
	const std::vector<uint32_t> triangle = { 0, 1, 2 };
	const Case cases[] = {
		{ "bounds", Bounds, false, MeshIndices::TypeTriangle, triangle, "MeshGeometry::createBounds(): can't find position attribute\n" },
		{ "normals", Normals, false, MeshIndices::TypeTriangle, triangle, "MeshGeometry::createNormals(): can't find position attribute\n" },
		{ "crease", Crease, false, MeshIndices::TypeTriangle, triangle, "MeshGeometry::createNormals(): can't find position attribute\n" },
		{ "tangents", Tangents, false, MeshIndices::TypeTriangle, triangle, "MeshGeometry::createTangents(): can't find position attribute\n" },
		{ "basis", Basis, false, MeshIndices::TypeTriangle, triangle, "MeshGeometry::createBasis(): can't find position attribute\n" },
		{ "normals, no indices", Normals, true, MeshIndices::TypeUnknown, {}, "MeshGeometry::createNormals(): position indices is null\n" },
		{ "crease, no indices", Crease, true, MeshIndices::TypeUnknown, {}, "MeshGeometry::createNormals(): position indices is null\n" },
		{ "tangents, no indices", Tangents, true, MeshIndices::TypeUnknown, {}, "MeshGeometry::createTangents(): position indices is null\n" },
		{ "normals, points", Normals, true, MeshIndices::TypePoint, triangle, "MeshGeometry::createNormals(): unsupported position indices type Point\n" },
		{ "crease, lines", Crease, true, MeshIndices::TypeLine, { 0, 1 }, "MeshGeometry::createNormals(): unsupported position indices type Line\n" },
		{ "tangents, lines", Tangents, true, MeshIndices::TypeLine, { 0, 1 }, "MeshGeometry::createTangents(): unsupported position indices type Line\n" },
		{ "normals, index past the positions", Normals, true, MeshIndices::TypeTriangle, { 0, 1, 3 }, "MeshGeometry::createNormals(): invalid position index 3 for 3 positions\n" },
		{ "crease, index past the positions", Crease, true, MeshIndices::TypeTriangle, { 0, 9, 1 }, "MeshGeometry::createNormals(): invalid position index 9 for 3 positions\n" },
		{ "tangents, index past the positions", Tangents, true, MeshIndices::TypeTriangle, { 0, 1, 3 }, "MeshGeometry::createTangents(): invalid position attribute size 3 for 3 corners\n" },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry;
		MeshIndices *indices = (c.type != MeshIndices::TypeUnknown) ? make_indices(geometry, c.type, c.entries) : nullptr;
		std::vector<Vector3f> values = { Vector3f(0.0f), Vector3f(1.0f, 0.0f, 0.0f), Vector3f(0.0f, 1.0f, 0.0f) };
		if(c.positions) make_attribute(geometry, MeshAttribute::TypePosition, FormatRGBf32, values, indices);
		else make_attribute(geometry, MeshAttribute::TypeColor, FormatRGBf32, values, indices);
		// normals of their own for the tangents and the basis, so that only the tested step fails
		if(c.operation == Tangents && c.positions) make_attribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, values, indices);
		// Taken after the setup and compared after the call: a failed operation must leave no
		// half-made attribute or buffer behind.
		uint32_t num_attributes = geometry.getNumAttributes(), num_indices = geometry.getNumIndices();
		// Created once the geometry is built, so that it collects just the output of the tested
		// call.
		LogLines log;
		bool failed = false;
		switch(c.operation) {
			case Bounds: failed = !geometry.createBounds(); break;
			case Normals: failed = (geometry.createNormals() == Maxu32); break;
			// Crease is the same function as Normals with an angle given, which takes another path
			// and so needs its own bad input cases.
			case Crease: failed = (geometry.createNormals(30.0f) == Maxu32); break;
			case Tangents: failed = (geometry.createTangents() == Maxu32); break;
			case Basis: failed = (geometry.createBasis() == Maxu32); break;
		}
		EXPECT_TRUE(failed) << c.name;
		EXPECT_EQ(log.text(), c.line) << c.name;
		EXPECT_EQ(geometry.getNumAttributes(), num_attributes) << c.name;
		EXPECT_EQ(geometry.getNumIndices(), num_indices) << c.name;
	}
}

TEST(MeshGeometryCreateTest, EmptyGeometriesGiveEmptyResults) {
	MeshGeometry geometry;
	make_positions(geometry, {}, MeshIndices::TypeTriangle, {});
	LogLines log;
	// An index buffer without entries is valid input here: the result is an attribute of size 0
	// and not Maxu32. createBounds() differs, since it returns false for the same geometry.
	uint32_t crease = geometry.createNormals(30.0f);
	ASSERT_NE(crease, Maxu32);
	EXPECT_EQ(geometry.getAttribute(crease)->getSize(), 0u);
	EXPECT_EQ(geometry.getAttribute(crease)->getIndices()->getSize(), 0u);
	// Uses the empty crease normals made above, so empty results must also be accepted as input
	// for the next step.
	uint32_t tangent = geometry.createTangents();
	ASSERT_NE(tangent, Maxu32);
	EXPECT_EQ(geometry.getAttribute(tangent)->getSize(), 0u);
	uint32_t basis = geometry.createBasis(true);
	ASSERT_NE(basis, Maxu32);
	EXPECT_EQ(geometry.getAttribute(basis)->getSize(), 0u);
	EXPECT_EQ(log.text(), "");
}

TEST(MeshGeometryCreateTest, MismatchedAttributesAreRefused) {
	// joints of another size than the positions
	{
		MeshGeometry geometry;
		MeshAttribute *positions = make_positions(geometry, { Vector3f(0.0f), Vector3f(1.0f) }, MeshIndices::TypeLine, { 0, 1 });
		// Three joint values against two positions and two weights, so the joints are the one
		// attribute that does not fit. Their content is all zero and plays no part.
		make_attribute(geometry, MeshAttribute::TypeJoints, FormatRGBAu32, std::vector<Vector4<uint32_t>>(3), positions->getIndices());
		make_attribute(geometry, MeshAttribute::TypeWeights, FormatRGBAf32, std::vector<Vector4f>(2), positions->getIndices());
		// The geometry keeps the joint, so the result of new is not stored.
		new MeshJoint(&geometry, "joint");
		LogLines log;
		EXPECT_FALSE(geometry.createBounds());
		EXPECT_EQ(log.text(), "MeshGeometry::createBounds(): invalid joints attribute size 3 and 2\n");
	}
	// a direct normal shorter than the corners
	{
		MeshGeometry geometry;
		make_positions(geometry, square, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 });
		// With null indices the normal is read per corner, and two triangles need 6 values. The
		// same 4 values bound to the position buffer would be accepted.
		make_attribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(4, Vector3f(0.0f, 0.0f, 1.0f)), nullptr);
		LogLines log;
		EXPECT_EQ(geometry.createTangents(), Maxu32);
		EXPECT_EQ(log.text(), "MeshGeometry::createTangents(): invalid normal attribute size 4 for 6 corners\n");
		EXPECT_EQ(geometry.getNumAttributes(), 2u);
	}
	// normal and tangent of different sizes on different buffers
	{
		MeshGeometry geometry;
		MeshAttribute *positions = make_positions(geometry, square, MeshIndices::TypeTriangle, { 0, 1, 2, 0, 2, 3 });
		make_attribute(geometry, MeshAttribute::TypeNormal, FormatRGBf32, std::vector<Vector3f>(4, Vector3f(0.0f, 0.0f, 1.0f)), positions->getIndices());
		// An indexed normal with a direct tangent is a valid pair when the tangent has one value
		// for each of the 6 corners. With 5 values it matches neither the corners nor the 4
		// normals.
		make_attribute(geometry, MeshAttribute::TypeTangent, FormatRGBAf32, std::vector<Vector4f>(5, Vector4f(1.0f, 0.0f, 0.0f, 1.0f)), nullptr);
		LogLines log;
		EXPECT_EQ(geometry.createBasis(), Maxu32);
		EXPECT_EQ(log.text(), "MeshGeometry::createBasis(): different attribute size\n");
		EXPECT_EQ(geometry.getNumAttributes(), 3u);
	}
}

/*****************************************************************************\
 *
 * Peer
 *
\*****************************************************************************/

#if NORVANE_TEST_ASSIMP

namespace {

	/// Latitude and longitude sphere: shared positions, texture coordinates with a
	/// seam column and their own buffer; the same mesh as OBJ text.
	struct Sphere {
		// This gives 1 + 9 * 20 + 1 = 182 positions and 11 * 21 = 231 texture coordinates.
		static constexpr uint32_t rings = 10, segments = 20;
		std::vector<Vector3f> positions;
		std::vector<Vector2f> texcoords;
		// The two lists run in parallel: entry i of each describes the same corner. They must be
		// filled together, because the text export and the comparison both rely on it.
		std::vector<uint32_t> position_entries, texcoord_entries;
		std::string obj;

		Sphere() {
			positions.push_back(Vector3f(0.0f, 0.0f, -1.0f));
			for(uint32_t r = 1; r < rings; r++) {
				// Latitude from -90 to 90 degrees. Ring 5 of 10 lies on the equator; rings 0 and
				// 10 are the poles, which are single positions added outside the loop.
				float32_t theta = Pi * (float32_t)r / (float32_t)rings - Pi * 0.5f;
				for(uint32_t s = 0; s < segments; s++) {
					float32_t phi = 2.0f * Pi * (float32_t)s / (float32_t)segments;
					positions.push_back(Vector3f(std::cos(theta) * std::cos(phi), std::cos(theta) * std::sin(phi), std::sin(theta)));
				}
			}
			positions.push_back(Vector3f(0.0f, 0.0f, 1.0f));
			for(uint32_t r = 0; r <= rings; r++) {
				// Both ends are included, so the last column has u = 1 while standing on the same
				// positions as the first column with u = 0.
				for(uint32_t s = 0; s <= segments; s++) texcoords.push_back(Vector2f((float32_t)s / segments, (float32_t)r / rings));
			}
			// Reads the size of the position list to find the last pole, so it may be called only
			// after all positions are in place.
			auto position = [&](uint32_t r, uint32_t s) -> uint32_t {
				if(r == 0) return 0;
				if(r == rings) return (uint32_t)positions.size() - 1;
				// The modulo closes the ring: segment 20 of ring 3 gives 1 + 2 * 20 + 0 = 41, the
				// same position as segment 0.
				return 1 + (r - 1) * segments + s % segments;
			};
			// No modulo here, and 21 columns per row: segment 20 of ring 3 gives 83 while segment
			// 0 gives 63. This is what makes the seam.
			auto texcoord = [&](uint32_t r, uint32_t s) -> uint32_t { return r * (segments + 1) + s; };
			auto triangle = [&](uint32_t r0, uint32_t s0, uint32_t r1, uint32_t s1, uint32_t r2, uint32_t s2) {
				for(auto [r, s] : { std::pair(r0, s0), std::pair(r1, s1), std::pair(r2, s2) }) {
					position_entries.push_back(position(r, s));
					texcoord_entries.push_back(texcoord(r, s));
				}
			};
			for(uint32_t r = 0; r < rings; r++) {
				for(uint32_t s = 0; s < segments; s++) {
					if(r != 0) triangle(r, s, r + 1, s + 1, r + 1, s);
					if(r + 1 != rings) triangle(r, s, r, s + 1, r + 1, s + 1);
				}
			}
			char line[128];
			for(const Vector3f &p : positions) {
				// Nine significant digits are enough to write a 32-bit float and read back the
				// same value, so both sides work on equal positions.
				snprintf(line, sizeof(line), "v %.9g %.9g %.9g\n", p.x, p.y, p.z);
				obj += line;
			}
			for(const Vector2f &t : texcoords) {
				snprintf(line, sizeof(line), "vt %.9g %.9g\n", t.x, t.y);
				obj += line;
			}
			for(size_t i = 0; i < position_entries.size(); i += 3) {
				// OBJ counts from 1, hence the + 1 on each index. Each corner is written as
				// position/texture.
				snprintf(line, sizeof(line), "f %u/%u %u/%u %u/%u\n", position_entries[i] + 1, texcoord_entries[i] + 1, position_entries[i + 1] + 1, texcoord_entries[i + 1] + 1, position_entries[i + 2] + 1, texcoord_entries[i + 2] + 1);
				obj += line;
			}
		}

		// Positions and texture coordinates get separate buffers of equal length, since the seam
		// needs different indices for the same corner.
		void make(MeshGeometry &geometry) const {
			MeshAttribute *p = make_positions(geometry, positions, MeshIndices::TypeTriangle, position_entries);
			(void)p;
			make_attribute(geometry, MeshAttribute::TypeTexCoord, FormatRGf32, texcoords, make_indices(geometry, MeshIndices::TypeTriangle, texcoord_entries));
		}

		/// Away from the poles, where both sides smooth over the same faces.
		static bool smooth(const Vector3f &p) { return abs(p.z) < 0.8f; }
	};

	float32_t degrees(const Vector3f &v0, const Vector3f &v1) {
		// Rounding can bring the dot product of two unit vectors slightly above 1, where acos
		// gives NaN, so it is clamped first. The factor turns radians into degrees.
		return std::acos(clamp(dot(normalize(v0), normalize(v1)), -1.0f, 1.0f)) * 57.29578f;
	}

	const aiMesh *peer_mesh(const aiScene *scene) {
		// Null for a failed import as well as for a scene split into several meshes; the caller
		// checks for it with one ASSERT.
		return (scene && scene->mNumMeshes == 1) ? scene->mMeshes[0] : nullptr;
	}

} // namespace

TEST(MeshGeometryCreateTest, NormalsAndTangentsAgreeWithThePeer) {
	Sphere sphere;
	const aiScene *scene = aiImportFileFromMemory(sphere.obj.data(), (unsigned)sphere.obj.size(), aiProcess_GenSmoothNormals | aiProcess_CalcTangentSpace, "obj");
	const aiMesh *mesh = peer_mesh(scene);
	ASSERT_TRUE(mesh && mesh->mNormals && mesh->mTangents);

	MeshGeometry geometry;
	sphere.make(geometry);
	// Plain normals share the position buffer, and the lookup in the loop below depends on that.
	uint32_t normal = geometry.createNormals();
	uint32_t tangent = geometry.createTangents(false, Maxu32, normal);
	ASSERT_NE(tangent, Maxu32);
	const MeshAttribute *normals = geometry.getAttribute(normal);
	const MeshAttribute *tangents = geometry.getAttribute(tangent);

	// every peer vertex against our corner of the same position and texture coordinate
	uint32_t compared = 0;
	float32_t normal_error = 0.0f, tangent_error = 0.0f;
	for(uint32_t i = 0; i < mesh->mNumVertices; i++) {
		// The vertices belong to the scene, so everything needed from them has to be read before
		// aiReleaseImport().
		Vector3f p(mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z);
		Vector2f t(mesh->mTextureCoords[0][i].x, mesh->mTextureCoords[0][i].y);
		if(!Sphere::smooth(p)) continue;
		uint32_t corner = Maxu32;
		for(uint32_t c = 0; c < sphere.position_entries.size() && corner == Maxu32; c++) {
			const Vector3f &q = sphere.positions[sphere.position_entries[c]];
			const Vector2f &u = sphere.texcoords[sphere.texcoord_entries[c]];
			// The position alone is not enough: on the seam the same point exists with u = 0 and
			// with u = 1. The squared distance of 1e-10 means 1e-5 in length, far less than the
			// spacing of the mesh.
			if(length2(q - p) < 1e-10f && abs(u.x - t.x) < 1e-6f && abs(u.y - t.y) < 1e-6f) corner = c;
		}
		ASSERT_NE(corner, Maxu32) << "peer vertex " << i;
		// The two attributes are addressed differently: normals by the position index of the
		// corner, tangents by the corner itself, as they have no buffer.
		Vector3f n = normals->get<Vector3f>(sphere.position_entries[corner]);
		const Vector4f &tw = tangents->get<Vector4f>(corner);
		normal_error = max(normal_error, degrees(n, Vector3f(mesh->mNormals[i].x, mesh->mNormals[i].y, mesh->mNormals[i].z)));
		tangent_error = max(tangent_error, degrees(Vector3f(tw.x, tw.y, tw.z), Vector3f(mesh->mTangents[i].x, mesh->mTangents[i].y, mesh->mTangents[i].z)));
		compared++;
	}
	aiReleaseImport(scene);
	// Guards against an empty comparison, in which both errors would stay 0 and pass. The 5
	// accepted rings with 21 texture columns each give 105 different pairs of position and texture
	// coordinate.
	EXPECT_GT(compared, 100u);
	// The largest error counts, not the mean, so one vertex off by 3 degrees or more fails the
	// test.
	EXPECT_LT(normal_error, 3.0f);
	EXPECT_LT(tangent_error, 3.0f);
}

#endif
