// The .mesh round trip of any mesh: saved by the stream in its basis (a
// converted copy, as Mesh::save writes it), loaded back, and compared with
// that copy. The stream object is called directly: registry tests replace and
// drop the registered names. The oracle script reads the saved bytes too, must
// write them again byte for byte, and must have decoded the same contents.
//
//     Pelk::Mesh mesh;
//     ASSERT_TRUE(mesh.load("spider.obj"));
//     MeshMESHTest::expectMeshRoundTrip(mesh);
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <NorvaneTest.h>
#include <NorvaneTestLog.h>
#include <TempDirectory.h>

#include <core/PelkBlob.h>
#include <foundation/PelkImageStream.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>
#include <format/stream/PelkMeshMESH.h>

namespace MeshMESHTest {

	using Bytes = std::vector<uint8_t>;

	// Both dump and rewrite build their command line around this path.
	inline std::string script() { return NorvaneTest::sourcePath("tests/format/TestMeshMESH.py"); }

	// Copying into a vector lets callers compare with ==, which checks the length as well as the
	// contents.
	inline Bytes blob_bytes(const Pelk::Blob &blob) {
		return Bytes(blob.getData(), blob.getData() + blob.getSize());
	}

	// A file that can't be opened gives the same empty result as an empty file, so callers notice
	// it through a comparison that fails rather than through an error here.
	inline Bytes read_file(const std::string &path) {
		Bytes ret;
		if(FILE *file = fopen(path.c_str(), "rb")) {
			uint8_t buffer[65536];
			// Only the count fread reports is appended, so a short last block adds no stale bytes:
			// a file of 70000 bytes arrives as 65536, then 4464, then 0 ends the loop.
			size_t size;
			while((size = fread(buffer, 1, sizeof(buffer), file)) > 0) ret.insert(ret.end(), buffer, buffer + size);
			fclose(file);
		}
		return ret;
	}

	/// The oracle's listing of a file; empty with a failure when it can't parse it.
	inline std::string dump(const Bytes &bytes) {
		TempDirectory::Directory directory;
		std::string path = directory.write("dump.mesh", bytes);
		int status = 0;
		std::string ret = NorvaneTest::commandOutput("/usr/bin/python3 " + script() + " dump " + path, &status);
		// EXPECT is used because the ASSERT macros return without a value and don't compile in a
		// function that returns one. The script's output becomes the failure message.
		EXPECT_EQ(status, 0) << ret;
		return (status == 0) ? ret : std::string();
	}

	/// The oracle's rewrite of a file in a version (its listing in listing);
	/// empty with a failure when it can't parse it.
	inline Bytes rewrite(const Bytes &bytes, uint32_t version = 20250120, std::string *listing = nullptr) {
		TempDirectory::Directory directory;
		std::string path = directory.write("in.mesh", bytes);
		int status = 0;
		// The script receives the input path, the output path and the version, in that order. The
		// rewritten file comes back through out.mesh, while the printed output serves as the
		// listing.
		std::string output = NorvaneTest::commandOutput("/usr/bin/python3 " + script() + " rewrite " + path + " " + directory.path("out.mesh") + " " + std::to_string(version), &status);
		EXPECT_EQ(status, 0) << output;
		// The output is handed over even when the script fails, so listing then holds whatever it
		// printed.
		if(listing) *listing = output;
		// The return value is built before directory goes out of scope, so out.mesh is read while
		// the directory object still exists.
		return (status == 0) ? read_file(directory.path("out.mesh")) : Bytes();
	}

	// The arguments are not interchangeable: with single set, m0 is narrowed to float and widened
	// again while m1 is taken as it is. So m0 has to be the expected matrix and m1 the loaded one.
	// For example 0.1 turns into about 0.10000000149, and only that exact value matches. There is
	// no tolerance.
	inline bool matrices_equal(const Pelk::Matrix4x3d &m0, const Pelk::Matrix4x3d &m1, bool single) {
		for(uint32_t i = 0; i < 12; i++) {
			double value = (single) ? (double)(float)m0.m[i] : m0.m[i];
			if(value != m1.m[i]) return false;
		}
		return true;
	}

	inline bool matrices_equal(const Pelk::Matrix4x3f &m0, const Pelk::Matrix4x3f &m1) {
		for(uint32_t i = 0; i < 12; i++) {
			if(m0.m[i] != m1.m[i]) return false;
		}
		return true;
	}

	/// The bytes a texture parameter is stored with, and the name it comes back under.
	inline void expected_texture(const Pelk::MeshMaterial *material, uint32_t index, Pelk::String &name, Pelk::Blob &bytes) {
		// The name may stay empty here; it is then derived from the bytes at the end, once those
		// are final.
		name = material->getParameterName(index, Pelk::String::null);
		const Pelk::Blob &blob = material->getParameterBlob(index);
		bytes.clear();
		bytes.setData(blob.getData(), blob.getSize());
		const Pelk::Image &image = material->getParameterImage(index);
		// A named texture keeps its name and blob. Only a nameless one with an allocated image is
		// encoded, and the encoded bytes then take the place of any blob bytes copied above.
		if(name.empty() && material->hasParameterFlag(index, Pelk::MeshMaterial::FlagImage) && image.isAllocated()) {
			// The order decides the result, as the first format that is accepted and saves
			// successfully wins: exr is tried only when png is refused or fails. The comparison in
			// expect_materials holds only if the mesh stream picks the same format.
			for(const char *extension : { "png", "exr", "image", "dds", "ktx", "tif" }) {
				Pelk::String file_name = Pelk::String("image.") + extension;
				if(!Pelk::ImageStream::check(file_name, 0)) continue;
				// The format is not passed to save; the blob's file name is what carries the
				// extension.
				Pelk::Blob encoded(file_name.get());
				// A format that can't hold this image is a normal outcome here, so the messages of
				// the attempt are captured.
				NorvaneTest::LogLines quiet;
				if(image.save(encoded, Pelk::Image::FlagNone, 95)) {
					bytes.clear();
					bytes.setData(encoded.getData(), encoded.getSize());
					break;
				}
			}
		}
		// This has to follow the encoding, so that the digest covers the bytes that are stored.
		// With neither a name nor bytes the name stays empty.
		if(name.empty() && bytes.getSize()) name = Pelk::Blob::getSHA1(bytes.getData(), bytes.getSize());
	}

	/// Compares the materials of the loaded geometry with those of the expected
	/// one and puts the materials as the file gives them back in its place.
	inline void expect_materials(Pelk::MeshGeometry *g0, const Pelk::MeshGeometry *g1, const std::string &where) {
		using Pelk::MeshMaterial;
		// Bounding by both counts keeps a mismatch from indexing past the shorter list.
		for(uint32_t m = 0; m < g0->getNumMaterials() && m < g1->getNumMaterials(); m++) {
			MeshMaterial *m0 = g0->getMaterial(m);
			const MeshMaterial *m1 = g1->getMaterial(m);
			std::string at = where + " material " + std::to_string(m);
			EXPECT_STREQ(m0->getName().get(), m1->getName().get()) << at;
			EXPECT_STREQ(m0->getData().get(), m1->getData().get()) << at;
			// Indices are compared by their position within their own geometry, since the two
			// meshes hold different objects. Maxu32 stands for a material without indices.
			uint32_t i0 = (m0->getIndices()) ? g0->findIndices(m0->getIndices()) : Pelk::Maxu32;
			uint32_t i1 = (m1->getIndices()) ? g1->findIndices(m1->getIndices()) : Pelk::Maxu32;
			EXPECT_EQ(i0, i1) << at;
			// the material as the file gives it back: values, then the texture by name and bytes
			MeshMaterial *replacement = new MeshMaterial(m0->getName().get());
			replacement->setData(m0->getData());
			MeshMaterial &expected = *replacement;
			std::vector<Bytes> blobs;
			// The flags are bits and one parameter can carry several values, so each is tested on
			// its own instead of in an else chain.
			for(uint32_t i = 0; i < m0->getNumParameters(); i++) {
				const char *type = m0->getParameterType(i).get();
				uint32_t flags = m0->getParameterFlags(i);
				if(flags & MeshMaterial::FlagBool) expected.addParameter(type, m0->getParameterBool(i));
				if(flags & MeshMaterial::FlagScalarf32) expected.addParameter(type, m0->getParameterScalarf32(i));
				if(flags & MeshMaterial::FlagVector4f) expected.addParameter(type, m0->getParameterVector4f(i));
				if(flags & MeshMaterial::FlagMatrix3x2f) expected.addParameter(type, m0->getParameterMatrix3x2f(i));
				if(flags & MeshMaterial::FlagColor) expected.addParameter(type, m0->getParameterColor(i));
				Bytes stored;
				// The image itself is not added to the expected material; a texture is represented
				// by its name, its layout and its bytes.
				if(flags & MeshMaterial::FlagTexture) {
					Pelk::String name;
					Pelk::Blob bytes;
					expected_texture(m0, i, name, bytes);
					const Pelk::String &layout = m0->getParameterLayout(i, Pelk::String::null);
					expected.addParameter(type, name, (layout.empty()) ? nullptr : layout.get());
					// Bytes are expected only together with a name. In the other case stored stays
					// empty, and the loaded blob must be empty too.
					if(name.size() && bytes.getSize()) {
						stored = blob_bytes(bytes);
						expected.addParameter(type, bytes);
					}
				}
				// One entry is pushed per parameter, empty for those without texture bytes, so
				// that blobs[i] lines up with parameter i below.
				blobs.push_back(stored);
			}
			// The indices are read before m0 is deleted. After the swap the geometry holds the
			// replacement, so the old material is freed here and the reference expected stays
			// valid for the checks below.
			Pelk::MeshIndices *indices = m0->getIndices();
			g0->replaceMaterial(m0, replacement);
			replacement->setIndices(indices);
			delete m0;
			// A failure returns from this function only; the caller carries on with its own
			// comparisons, with the remaining materials of g0 not yet replaced.
			ASSERT_EQ(expected.getNumParameters(), m1->getNumParameters()) << at;
			EXPECT_EQ(expected.compare(m1), 0) << at;
			for(uint32_t i = 0; i < m1->getNumParameters() && i < blobs.size(); i++) {
				EXPECT_EQ(expected.getParameterFlags(i), m1->getParameterFlags(i)) << at << " parameter " << i;
				EXPECT_TRUE(blob_bytes(m1->getParameterBlob(i)) == blobs[i]) << at << " parameter " << i;
			}
		}
	}

	// The keys must match exactly in number, order and time, while equal decides about the values.
	// It receives the expected value first and the loaded one second, which matters to a callback
	// that rounds one side.
	template <class Keys, class Equal> void expect_keys(const Keys &k0, const Keys &k1, Equal equal, const std::string &where) {
		ASSERT_EQ(k0.size(), k1.size()) << where;
		auto it1 = k1.begin();
		// The iterators themselves tell when they are exhausted, so no end() is compared.
		for(auto it0 = k0.begin(); it0 && it1; ++it0, ++it1) {
			EXPECT_EQ(it0->key, it1->key) << where;
			EXPECT_TRUE(equal(it0->data, it1->data)) << where << " at " << it0->key;
		}
	}

	/// Saves the mesh as .mesh, loads it back and compares it with its copy in
	/// the format's basis; the oracle rewrites the bytes unchanged.
	inline void expectMeshRoundTrip(const Pelk::Mesh &mesh, Pelk::Mesh::Flags flags = Pelk::Mesh::FlagNone) {
		using namespace Pelk;
		// With this flag the doubles of transforms and translation keys are expected to come back
		// rounded to float, and every comparison of them below depends on it.
		bool single = ((flags & Mesh::Flag32Bit) != 0);
		// The conversion works on a copy, so the caller's mesh stays as it is. The copy is also
		// altered further down, for visibility ranges and materials, but only after it has been
		// saved.
		Mesh expected(&mesh);
		expected.setBasis(Mesh::BasisZUpRight);

		Blob blob;
		Mesh loaded;
		{
			// The log capture is limited to this block, so it covers the save and the load but not
			// the oracle run.
			NorvaneTest::LogLines log;
			ASSERT_TRUE(mesh_stream_mesh.save(blob, expected, flags)) << log.text();
			// Saving leaves the blob positioned behind the written data, so it is rewound before
			// loading.
			ASSERT_TRUE(blob.seek(0));
			ASSERT_TRUE(mesh_stream_mesh.load(blob, loaded, flags, nullptr)) << log.text();
			// Success alone is not enough: a single captured message during either step fails the
			// test.
			EXPECT_EQ(log.lines.size(), 0u) << log.text();
		}
		Bytes bytes = blob_bytes(blob);
		std::string listing;
		// A failed oracle run returns no bytes and so fails this comparison as well.
		EXPECT_TRUE(rewrite(bytes, 20250120, &listing) == bytes) << "the oracle writes other bytes";
		// what the oracle decoded is what the mesh holds
		auto listed = [&](const std::string &start, const std::string &digest) {
			// The match has to begin a line, and the space that callers put after the number keeps
			// "node 1 " from matching "node 10 ". When nothing is found, the test for npos comes
			// first and prevents the access at pos - 1. On a last line without a newline, substr
			// stops at the end of the text.
			size_t pos = listing.find(start);
			size_t end = listing.find('\n', pos);
			return (pos != std::string::npos && (pos == 0 || listing[pos - 1] == '\n') && listing.substr(pos, end - pos).find(digest) != std::string::npos);
		};
		for(uint32_t i = 0; i < loaded.getNumNodes(); i++) {
			// The digest is taken from the loaded mesh, so under Flag32Bit it covers values that
			// have already been rounded.
			const Matrix4x3d &local = loaded.getNode(i)->getLocalTransform();
			EXPECT_TRUE(listed("node " + std::to_string(i) + " ", " local " + std::string(Blob::getSHA1((const void*)local.m, sizeof(local.m)).get()))) << "node " << i;
		}
		for(uint32_t i = 0; i < loaded.getNumGeometries(); i++) {
			const MeshGeometry *geometry = loaded.getGeometry(i);
			for(uint32_t j = 0; j < geometry->getNumIndices(); j++) {
				const MeshIndices *indices = geometry->getIndices(j);
				// Indices are fetched as 32-bit values whatever their own format, so the digest
				// doesn't depend on the storage width: 6 indices hash as 24 bytes.
				std::vector<uint32_t> values(indices->getSize());
				// An empty vector may have a null data pointer, so nothing is fetched into it.
				if(values.size()) indices->getData(values.data(), FormatRu32);
				std::string digest = Blob::getSHA1((const void*)values.data(), values.size() * 4).get();
				EXPECT_TRUE(listed("indices " + std::to_string(i) + " " + std::to_string(j) + " ", " values " + digest)) << "geometry " << i << " indices " << j;
			}
			for(uint32_t j = 0; j < geometry->getNumAttributes(); j++) {
				const MeshAttribute *attribute = geometry->getAttribute(j);
				// Attributes are hashed as they are stored, without conversion.
				std::string digest = Blob::getSHA1((const void*)attribute->getData(), attribute->getBytes()).get();
				EXPECT_TRUE(listed("attribute " + std::to_string(i) + " " + std::to_string(j) + " ", " data " + digest)) << "geometry " << i << " attribute " << j;
			}
		}

		EXPECT_EQ(loaded.getBasis(), Mesh::BasisZUpRight);
		// These counts end the test when they differ, because the loops below run over the
		// expected mesh and index the loaded one with the same numbers.
		ASSERT_EQ(loaded.getNumNodes(), expected.getNumNodes());
		ASSERT_EQ(loaded.getNumGeometries(), expected.getNumGeometries());
		ASSERT_EQ(loaded.getNumAnimations(), expected.getNumAnimations());

		for(uint32_t i = 0; i < expected.getNumNodes(); i++) {
			const MeshNode *n0 = expected.getNode(i);
			const MeshNode *n1 = loaded.getNode(i);
			std::string at = "node " + std::to_string(i);
			EXPECT_STREQ(n0->getName().get(), n1->getName().get()) << at;
			// Parents are compared by index, as the pointers belong to different meshes. A root
			// gives Maxu32 on both sides.
			uint32_t p0 = (n0->getParent()) ? n0->getParent()->getIndex() : Maxu32;
			uint32_t p1 = (n1->getParent()) ? n1->getParent()->getIndex() : Maxu32;
			EXPECT_EQ(p0, p1) << at;
			ASSERT_EQ(n0->getNumGeometries(), n1->getNumGeometries()) << at;
			for(uint32_t j = 0; j < n0->getNumGeometries(); j++) EXPECT_EQ(n0->getGeometry(j)->getIndex(), n1->getGeometry(j)->getIndex()) << at;
			// The expected node comes first in all three calls, since that is the side
			// matrices_equal rounds.
			EXPECT_TRUE(matrices_equal(n0->getLocalTransform(), n1->getLocalTransform(), single)) << at;
			EXPECT_TRUE(matrices_equal(n0->getGlobalTransform(), n1->getGlobalTransform(), single)) << at;
			EXPECT_TRUE(matrices_equal(n0->getPivotTransform(), n1->getPivotTransform(), single)) << at;
			EXPECT_TRUE(n0->getMorphTransform() == n1->getMorphTransform()) << at;
			ASSERT_EQ(n0->getNumAttachments(), n1->getNumAttachments()) << at;
			for(uint32_t j = 0; j < n0->getNumAttachments(); j++) {
				const MeshAttachment *a0 = n0->getAttachment(j);
				const MeshAttachment *a1 = n1->getAttachment(j);
				EXPECT_EQ(a0->getType(), a1->getType()) << at;
				EXPECT_STREQ(a0->getName().get(), a1->getName().get()) << at;
				EXPECT_STREQ(a0->getData().get(), a1->getData().get()) << at;
				EXPECT_TRUE(matrices_equal(a0->getTransform(), a1->getTransform())) << at;
				EXPECT_EQ(a0->compare(a1), 0) << at;
				for(uint32_t k = 0; k < a0->getNumParameters() && k < a1->getNumParameters(); k++) {
					EXPECT_STREQ(a0->getParameterName(k, String::null).get(), a1->getParameterName(k, String::null).get()) << at;
				}
			}
		}

		for(uint32_t i = 0; i < expected.getNumGeometries(); i++) {
			MeshGeometry *g0 = expected.getGeometry(i);
			MeshGeometry *g1 = loaded.getGeometry(i);
			std::string at = "geometry " + std::to_string(i);
			EXPECT_STREQ(g0->getName().get(), g1->getName().get()) << at;
			// A missing parent maps to Maxu32, so a parent present on one side only is reported as
			// a difference.
			auto position = [](const MeshGeometry *g) { return (g) ? g->getIndex() : Maxu32; };
			EXPECT_EQ(position(g0->getParent0()), position(g1->getParent0())) << at;
			EXPECT_EQ(position(g0->getParent1()), position(g1->getParent1())) << at;
			EXPECT_TRUE(g0->getBoundBox().min == g1->getBoundBox().min && g0->getBoundBox().max == g1->getBoundBox().max) << at;
			EXPECT_TRUE(g0->getBoundSphere().center == g1->getBoundSphere().center && g0->getBoundSphere().radius == g1->getBoundSphere().radius) << at;
			// a lone bound of the visibility range is not kept
			if(!g0->hasVisibilityRange()) g0->setVisibilityRange(-Maxf32, Maxf32);
			for(uint32_t j = 0; j < g0->getNumIndices() && j < g1->getNumIndices(); j++) {
				EXPECT_STREQ(g0->getIndices(j)->getName().get(), g1->getIndices(j)->getName().get()) << at;
			}
			for(uint32_t j = 0; j < g0->getNumAttributes() && j < g1->getNumAttributes(); j++) {
				const MeshAttribute *a0 = g0->getAttribute(j);
				const MeshAttribute *a1 = g1->getAttribute(j);
				EXPECT_STREQ(a0->getName().get(), a1->getName().get()) << at;
				EXPECT_EQ(a0->getIndex(), a1->getIndex()) << at;
				uint32_t b0 = (a0->getIndices()) ? g0->findIndices(a0->getIndices()) : Maxu32;
				uint32_t b1 = (a1->getIndices()) ? g1->findIndices(a1->getIndices()) : Maxu32;
				EXPECT_EQ(b0, b1) << at << " attribute " << j;
			}
			// joints are matched by the position of their node
			std::vector<MeshNode*> nodes;
			for(uint32_t j = 0; j < g0->getNumJoints() && j < g1->getNumJoints(); j++) {
				MeshJoint *j0 = g0->getJoint(j);
				MeshJoint *j1 = g1->getJoint(j);
				EXPECT_STREQ(j0->getName().get(), j1->getName().get()) << at;
				EXPECT_EQ((j0->getNode()) ? j0->getNode()->getIndex() : Maxu32, (j1->getNode()) ? j1->getNode()->getIndex() : Maxu32) << at;
				uint32_t b0 = (j0->getIndices()) ? g0->findIndices(j0->getIndices()) : Maxu32;
				uint32_t b1 = (j1->getIndices()) ? g1->findIndices(j1->getIndices()) : Maxu32;
				EXPECT_EQ(b0, b1) << at << " joint " << j;
				// The loaded joint borrows the expected node so that compare sees the same pointer
				// on both sides. The index check above has already covered whether the nodes
				// correspond. The original is remembered to be put back afterwards.
				nodes.push_back(j1->getNode());
				j1->setNode(j0->getNode());
			}
			// This call has to precede the comparison, because it swaps the materials of g0 for
			// ones in the form the file returns.
			expect_materials(g0, g1, at);
			// EXPECT keeps the function running after a mismatch, so the borrowed nodes are still
			// restored on the next line.
			EXPECT_EQ(g0->compare(g1, Matrix4x3f::identity, 0.0f, true), 0) << at;
			// Nodes were pushed in joint order from 0, so entry j belongs to joint j, even when
			// the joint counts differ.
			for(uint32_t j = 0; j < nodes.size(); j++) g1->getJoint(j)->setNode(nodes[j]);
		}

		for(uint32_t i = 0; i < expected.getNumAnimations(); i++) {
			const MeshAnimation *a0 = expected.getAnimation(i);
			const MeshAnimation *a1 = loaded.getAnimation(i);
			std::string at = "animation " + std::to_string(i);
			EXPECT_STREQ(a0->getName().get(), a1->getName().get()) << at;
			// The key lists below are fetched by transform index from both animations, so a
			// different count ends the test here.
			ASSERT_EQ(a0->getNumTransforms(), a1->getNumTransforms()) << at;
			for(uint32_t j = 0; j < a0->getNumTransforms(); j++) {
				std::string key = at + " transform " + std::to_string(j);
				// Translations are doubles and follow the same rule as matrices_equal: under
				// Flag32Bit the expected value is rounded to float first. Rotation, scale and
				// morph keys are floats already and are compared without rounding.
				expect_keys(a0->getTranslateKeys(j), a1->getTranslateKeys(j), [&](const Vector3d &v0, const Vector3d &v1) {
					if(!single) return (v0 == v1);
					return ((double)(float)v0.x == v1.x && (double)(float)v0.y == v1.y && (double)(float)v0.z == v1.z);
				}, key);
				// Components are compared one by one, so a quaternion and its negation count as
				// different although they describe the same rotation.
				expect_keys(a0->getRotateKeys(j), a1->getRotateKeys(j), [](const Quaternionf &q0, const Quaternionf &q1) {
					return (q0.x == q1.x && q0.y == q1.y && q0.z == q1.z && q0.w == q1.w);
				}, key);
				expect_keys(a0->getScaleKeys(j), a1->getScaleKeys(j), [](const Vector3f &v0, const Vector3f &v1) { return (v0 == v1); }, key);
				expect_keys(a0->getMorphKeys(j), a1->getMorphKeys(j), [](const Vector4f &v0, const Vector4f &v1) { return (v0 == v1); }, key);
			}
		}
	}

} // namespace MeshMESHTest
