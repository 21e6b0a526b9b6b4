// Native mesh file: the header, the field encodings, the structure records
// (nodes, geometries, animations) and the order of the sections.
#include <core/PelkLog.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshAttachment.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshMESHSections.h"

namespace Pelk {

	// Passes the native format tag to the base class; the object holds no per-file state here,
	// since each load() and save() builds its own Reader or Writer.
	MeshStreamMESH::MeshStreamMESH() : MeshStream(FormatMESH) {
	}

	Mesh::Basis MeshStreamMESH::getBasis() const {
		// A fixed answer for the format as a whole. The axes stored in a particular file are
		// applied to the mesh by create().
		return Mesh::BasisZUpRight;
	}

	bool MeshStreamMESH::check_version(uint32_t version) {
		// The versions are listed one by one, so a new one is refused until it is added here. Its
		// extra fields also need a branch in create() and, for geometries, a larger sum in
		// geometry_record_size().
		switch(version) {
			case Version_00: case Version_01: case Version_02: case Version_03:
			case Version_04: case Version_05: case Version_06: return true;
			default: return false;
		}
	}

	/*****************************************************************************\
	 *
	 * Fields
	 *
	\*****************************************************************************/

	namespace {

		// The element size picks the 4-byte or 8-byte read at compile time, so one loop serves
		// float and double fields. It doesn't stop at a failed read: callers read a whole group of
		// fields and test status once afterwards.
		template <class T> void read_values(Stream &stream, T *values, uint32_t size, bool &status) {
			for(uint32_t i = 0; i < size; i++) {
				if constexpr (sizeof(T) == 4) values[i] = stream.readf32(&status);
				else values[i] = stream.readf64(&status);
			}
		}

		// Stops at the first failed write, unlike read_values(), because the result is returned
		// directly instead of being gathered in a status flag.
		template <class T> bool write_values(Stream &stream, const T *values, uint32_t size) {
			bool ret = true;
			for(uint32_t i = 0; i < size && ret; i++) {
				if constexpr (sizeof(T) == 4) ret = stream.writef32(values[i]);
				else ret = stream.writef64(values[i]);
			}
			return ret;
		}

		// Reads a code byte and then only the part of the matrix that the code announces. Whatever
		// is not stored keeps its identity value, which is why the result starts as identity.
		template <class Matrix> Matrix read_matrix4x3(Stream &stream, bool &status) {
			using T = typename std::remove_reference<decltype(Matrix::identity.m00)>::type;
			Matrix ret = Matrix::identity;
			uint8_t code = stream.readu8(&status);
			if(code == MeshStreamMESH::MatrixUnknown) {
				read_values(stream, ret.m, 12, status);
			} else if(code == MeshStreamMESH::MatrixTranslate) {
				// The translation sits in the last column of each row, so its three values are
				// scattered to m03, m13 and m23 instead of being read in one run.
				T t[3] = {};
				read_values(stream, t, 3, status);
				ret.m03 = t[0];
				ret.m13 = t[1];
				ret.m23 = t[2];
			} else if(code == MeshStreamMESH::MatrixRotate) {
				// Nine values, the first three of each row. The fourth of each row is the
				// translation and stays zero. Scale or shear is kept as well, since the 3x3 part
				// is stored as it is.
				for(uint32_t i = 0; i < 3; i++) read_values(stream, ret.rows[i].v, 3, status);
			} else if(code != MeshStreamMESH::MatrixIdentity) {
				// An unknown code gives no length for what follows, so the read has to fail here;
				// going on would take the rest of the matrix for the next fields.
				status = false;
			}
			return ret;
		}

		// Picks the shortest form that read_matrix4x3() can restore. The comparisons are exact, so
		// a nearly identity matrix is stored in full and no value is rounded; only a negative zero
		// may come back as plain zero. A float matrix that only moves takes 1 + 3 * 4 = 13 bytes
		// instead of 1 + 12 * 4 = 49.
		template <class Matrix> bool write_matrix4x3(Stream &stream, const Matrix &m) {
			using T = typename std::remove_reference<decltype(m.m00)>::type;
			// The two flags tell which part may be left out: linear means that the 3x3 part is
			// identity, translation that the offset is zero. So linear alone leads to the
			// translate form, and translation alone to the rotate form.
			bool linear = (m.m00 == T(1) && m.m01 == T(0) && m.m02 == T(0) && m.m10 == T(0) && m.m11 == T(1) && m.m12 == T(0) && m.m20 == T(0) && m.m21 == T(0) && m.m22 == T(1));
			bool translation = (m.m03 == T(0) && m.m13 == T(0) && m.m23 == T(0));
			if(linear && translation) return stream.writeu8(MeshStreamMESH::MatrixIdentity);
			if(linear) {
				const T t[3] = { m.m03, m.m13, m.m23 };
				return (stream.writeu8(MeshStreamMESH::MatrixTranslate) && write_values(stream, t, 3));
			}
			if(translation) {
				bool ret = stream.writeu8(MeshStreamMESH::MatrixRotate);
				for(uint32_t i = 0; i < 3 && ret; i++) ret = write_values(stream, m.rows[i].v, 3);
				return ret;
			}
			return (stream.writeu8(MeshStreamMESH::MatrixUnknown) && write_values(stream, m.m, 12));
		}

	} // namespace

	Vector2f MeshStreamMESH::read_vector2f(Stream &stream, bool &status) {
		Vector2f ret(0.0f);
		read_values(stream, ret.v, 2, status);
		return ret;
	}

	Vector3f MeshStreamMESH::read_vector3f(Stream &stream, bool &status) {
		Vector3f ret(0.0f);
		read_values(stream, ret.v, 3, status);
		return ret;
	}

	Vector3d MeshStreamMESH::read_vector3d(Stream &stream, bool &status) {
		Vector3d ret(0.0);
		read_values(stream, ret.v, 3, status);
		return ret;
	}

	Vector4f MeshStreamMESH::read_vector4f(Stream &stream, bool &status) {
		Vector4f ret(0.0f);
		read_values(stream, ret.v, 4, status);
		return ret;
	}

	Color MeshStreamMESH::read_color(Stream &stream, bool &status) {
		Color ret(0.0f);
		read_values(stream, ret.c, 4, status);
		return ret;
	}

	BoundBoxf MeshStreamMESH::read_bound_boxf(Stream &stream, bool &status) {
		// Separate statements fix the order, minimum first. As arguments of one call the two reads
		// could run in either order, since C++ doesn't specify which argument is evaluated first.
		Vector3f min = read_vector3f(stream, status);
		Vector3f max = read_vector3f(stream, status);
		return BoundBoxf(min, max);
	}

	BoundSpheref MeshStreamMESH::read_bound_spheref(Stream &stream, bool &status) {
		Vector3f center = read_vector3f(stream, status);
		float32_t radius = stream.readf32(&status);
		return BoundSpheref(center, radius);
	}

	Matrix3x2f MeshStreamMESH::read_matrix3x2f(Stream &stream, bool &status) {
		// Same scheme as read_matrix4x3() with two rows of three: m02 and m12 are the offset, and
		// the rotate form holds the remaining four values row by row.
		Matrix3x2f ret = Matrix3x2f::identity;
		uint8_t code = stream.readu8(&status);
		if(code == MatrixUnknown) {
			read_values(stream, ret.m, 6, status);
		} else if(code == MatrixTranslate) {
			ret.m02 = stream.readf32(&status);
			ret.m12 = stream.readf32(&status);
		} else if(code == MatrixRotate) {
			ret.m00 = stream.readf32(&status);
			ret.m01 = stream.readf32(&status);
			ret.m10 = stream.readf32(&status);
			ret.m11 = stream.readf32(&status);
		} else if(code != MatrixIdentity) {
			status = false;
		}
		return ret;
	}

	Matrix4x3f MeshStreamMESH::read_matrix4x3f(Stream &stream, bool &status) {
		return read_matrix4x3<Matrix4x3f>(stream, status);
	}

	Matrix4x3d MeshStreamMESH::read_matrix4x3d(Stream &stream, bool &status) {
		return read_matrix4x3<Matrix4x3d>(stream, status);
	}

	Quaternionf MeshStreamMESH::read_quaternionf(Stream &stream, bool &status) {
		// Starts as the identity rotation, so the identity code needs no further bytes. Any code
		// other than the two known ones clears status.
		Quaternionf ret(0.0f, 0.0f, 0.0f, 1.0f);
		uint8_t code = stream.readu8(&status);
		if(code == QuaternionUnknown) read_values(stream, ret.q, 4, status);
		else if(code != QuaternionIdentity) status = false;
		return ret;
	}

	bool MeshStreamMESH::write_vector2f(Stream &stream, const Vector2f &v) { return write_values(stream, v.v, 2); }
	bool MeshStreamMESH::write_vector3f(Stream &stream, const Vector3f &v) { return write_values(stream, v.v, 3); }
	bool MeshStreamMESH::write_vector3d(Stream &stream, const Vector3d &v) { return write_values(stream, v.v, 3); }
	bool MeshStreamMESH::write_vector4f(Stream &stream, const Vector4f &v) { return write_values(stream, v.v, 4); }
	bool MeshStreamMESH::write_color(Stream &stream, const Color &c) { return write_values(stream, c.c, 4); }

	bool MeshStreamMESH::write_bound_boxf(Stream &stream, const BoundBoxf &bb) {
		return (write_vector3f(stream, bb.min) && write_vector3f(stream, bb.max));
	}

	bool MeshStreamMESH::write_bound_spheref(Stream &stream, const BoundSpheref &bs) {
		return (write_vector3f(stream, bs.center) && stream.writef32(bs.radius));
	}

	bool MeshStreamMESH::write_matrix3x2f(Stream &stream, const Matrix3x2f &m) {
		// As in write_matrix4x3(), linear means an identity 2x2 part and translation a zero
		// offset. The order of the values in each branch has to match read_matrix3x2f().
		bool linear = (m.m00 == 1.0f && m.m01 == 0.0f && m.m10 == 0.0f && m.m11 == 1.0f);
		bool translation = (m.m02 == 0.0f && m.m12 == 0.0f);
		if(linear && translation) return stream.writeu8(MatrixIdentity);
		if(linear) return (stream.writeu8(MatrixTranslate) && stream.writef32(m.m02) && stream.writef32(m.m12));
		if(translation) return (stream.writeu8(MatrixRotate) && stream.writef32(m.m00) && stream.writef32(m.m01) && stream.writef32(m.m10) && stream.writef32(m.m11));
		return (stream.writeu8(MatrixUnknown) && write_values(stream, m.m, 6));
	}

	bool MeshStreamMESH::write_matrix4x3f(Stream &stream, const Matrix4x3f &m) { return write_matrix4x3(stream, m); }
	bool MeshStreamMESH::write_matrix4x3d(Stream &stream, const Matrix4x3d &m) { return write_matrix4x3(stream, m); }

	bool MeshStreamMESH::write_quaternionf(Stream &stream, const Quaternionf &q) {
		// Only the exact identity is shortened. The opposite quaternion (0, 0, 0, -1) describes
		// the same rotation but is written in full, so its sign survives.
		if(q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f) return stream.writeu8(QuaternionIdentity);
		return (stream.writeu8(QuaternionUnknown) && write_values(stream, q.q, 4));
	}

	/*****************************************************************************\
	 *
	 * Checks
	 *
	\*****************************************************************************/

	bool MeshStreamMESH::check_bytes(Stream &stream, uint64_t pending, uint64_t count, uint64_t size) {
		// Tells whether count items of size bytes fit in the rest of the stream once pending
		// bytes, already owed to other records, are set aside. Dividing the rest instead of
		// multiplying count avoids overflow; size must not be zero. With 100 bytes left, 40
		// pending and a size of 16, 60 / 16 gives 3, so a count of 3 passes and 4 fails.
		size_t total = stream.getSize();
		size_t offset = stream.tell();
		uint64_t left = (offset < total) ? total - offset : 0;
		if(pending > left) return false;
		return (count <= (left - pending) / size);
	}

	bool MeshStreamMESH::check_geometry(const MeshGeometry *geometry) {
		// A geometry with neither indices nor attributes is accepted without validation, so empty
		// geometries can be saved and loaded.
		if(geometry->getNumIndices() == 0 && geometry->getNumAttributes() == 0) return true;
		bool nodeless = false;
		// One joint without a node is enough to take the slower path below; otherwise the geometry
		// is validated directly, without a copy.
		for(const MeshJoint *joint : geometry->getJoints()) nodeless |= (joint->getNode() == nullptr);
		if(!nodeless) return geometry->validate();
		// every other check on a copy whose joints all have a node
		MeshGeometry copy(geometry);
		MeshNode node;
		// All joints of the copy share one local node, which only has to be non-null. The geometry
		// passed in is const and keeps its null nodes.
		for(MeshJoint *joint : copy.getJoints()) joint->setNode(&node);
		return copy.validate();
	}

	bool MeshStreamMESH::check_indices(const MeshIndices *indices) {
		Pelk::Format format = indices->getFormat();
		if(format != FormatRu8 && format != FormatRu16 && format != FormatRu32) return false;
		// The limit is on the spread between the lowest and highest index, not on the highest
		// alone. For 8-bit indices 0 to 254 give 254 and pass, while 0 to 255 give 255 and are
		// refused; the 16-bit limit works alike, and 32-bit indices have none.
		uint32_t range = indices->getMaxIndex() - indices->getMinIndex();
		if(format == FormatRu8) return (range < 255);
		if(format == FormatRu16) return (range < 65535);
		return true;
	}

	/*****************************************************************************\
	 *
	 * Structure
	 *
	\*****************************************************************************/

	namespace {

		uint64_t geometry_record_size(uint32_t version) {
			// The smallest size of a geometry record, used to test counts before anything is
			// allocated. It takes one byte for the name and for each of the four counts, 24 for
			// the box, 16 for the sphere, one for the transform code and one for the closing
			// index: 47 in all. The version steps add the joint transform code, the two parents,
			// then the visibility flag and error, which gives 48, 50 and 55.
			uint64_t ret = 1 + 4 + 24 + 16 + 1 + 1;
			if(version >= MeshStreamMESH::Version_01) ret += 1;
			if(version >= MeshStreamMESH::Version_02) ret += 2;
			if(version >= MeshStreamMESH::Version_03) ret += 5;
			return ret;
		}

		// a node's parent may not be the node itself or below it
		bool is_below(const MeshNode *parent, const MeshNode *node) {
			// A node without children can have nothing below it, so comparing the two is enough.
			// Otherwise the walk climbs from the proposed parent: if B is a child of A and A asks
			// for B as parent, it goes from B to A, finds the node and refuses. Since each link is
			// tested before it is made, the chain has no loop and the walk ends.
			if(node->getNumChildren() == 0) return (parent == node);
			for(const MeshNode *n = parent; n; n = n->getParent()) {
				if(n == node) return true;
			}
			return false;
		}

	} // namespace

	bool MeshStreamMESH::create(Stream &stream, Header &header, Mesh &mesh, Mesh::Flags) {
		// Old content goes first, and nothing is rolled back later: when create() returns false
		// the mesh may hold part of the new structure.
		mesh.clear();

		// header
		bool status = true;
		uint32_t magic = stream.readu32(&status);
		if(!status) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read magic\n");
			return false;
		}
		if(magic != Magic) {
			Log::printf(Log::Error, "MeshStreamMESH::create(): invalid magic 0x%08x\n", magic);
			return false;
		}
		header.version = stream.readu32(&status);
		if(!status) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read version\n");
			return false;
		}
		if(!check_version(header.version)) {
			Log::printf(Log::Error, "MeshStreamMESH::create(): invalid version %u\n", header.version);
			return false;
		}
		uint32_t version = header.version;
		// The format byte and axes are read before any is judged, so a truncated header is
		// reported as unreadable and not as invalid values.
		header.format = stream.readu8(&status);
		for(uint32_t &axis : header.axes) axis = stream.readu8(&status);
		uint32_t num_nodes = stream.readu32e(&status);
		uint32_t num_geometries = stream.readu32e(&status);
		uint32_t num_animations = stream.readu32e(&status);
		if(!status) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read header\n");
			return false;
		}
		if(header.format != Format64Bit && header.format != Format32Bit) {
			Log::printf(Log::Error, "MeshStreamMESH::create(): invalid format %u\n", header.format);
			return false;
		}
		// Has to come before the casts below, which turn the raw bytes into axis values without a
		// check of their own.
		if(header.axes[0] >= Mesh::NumAxes || header.axes[1] >= Mesh::NumAxes || header.axes[2] >= Mesh::NumAxes) {
			Log::printf(Log::Error, "MeshStreamMESH::create(): invalid axes %u %u %u\n", header.axes[0], header.axes[1], header.axes[2]);
			return false;
		}
		mesh.setBasis((Mesh::Axis)header.axes[0], (Mesh::Axis)header.axes[1], (Mesh::Axis)header.axes[2]);

		// the records and hints the counts announce must fit in the file
		bool hints = (version >= Version_05);
		// Versions from Version_05 on place hints between the header and the records, so each
		// object then needs that many more bytes.
		uint64_t node_size = MeshMESHSize::Node + ((hints) ? MeshMESHSize::NodeHints : 0);
		uint64_t geometry_size = geometry_record_size(version) + ((hints) ? MeshMESHSize::GeometryHints : 0);
		// Holds the least number of bytes that announced but unread content still needs. Each new
		// count is tested against what remains beyond it, so several counts can't claim the same
		// bytes. It grows when a count is accepted and shrinks when a record is about to be read.
		uint64_t pending = 0;
		if(!check_bytes(stream, pending, num_nodes, node_size)) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read nodes\n");
			return false;
		}
		pending += num_nodes * node_size;
		if(!check_bytes(stream, pending, num_geometries, geometry_size)) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read geometries\n");
			return false;
		}
		pending += num_geometries * geometry_size;
		if(!check_bytes(stream, pending, num_animations, MeshMESHSize::Animation)) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read header\n");
			return false;
		}
		pending += num_animations * MeshMESHSize::Animation;

		// hints and the empty objects
		// a hint is only a capacity: in all never more than the file could hold
		uint64_t children_total = 0, references_total = 0;
		size_t total = stream.getSize(), offset = stream.tell();
		// Each reference to a geometry takes at least one byte, so the number of bytes left bounds
		// the sum of all such hints.
		uint64_t references_limit = (offset < total) ? total - offset : 0;
		mesh.reserveNodes(num_nodes);
		for(uint32_t i = 0; i < num_nodes; i++) {
			MeshNode *node = new MeshNode();
			if(hints) {
				uint32_t num_children = stream.readu32e(&status);
				uint32_t num_node_geometries = stream.readu32e(&status);
				children_total += num_children;
				references_total += num_node_geometries;
				// In a tree each node is the child of one parent at most and a root of none, so n
				// nodes have at most n - 1 child links. With 5 nodes a running total of 4 still
				// reserves and 5 doesn't. A hint that is too large is not an error; the
				// reservation is just skipped.
				if(status && children_total < num_nodes) node->reserveChildren(num_children);
				if(status && references_total <= references_limit) node->reserveGeometries(num_node_geometries);
			}
			mesh.addNode(node);
		}
		if(!status) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read nodes\n");
			return false;
		}
		children_total = 0;
		mesh.reserveGeometries(num_geometries);
		for(uint32_t i = 0; i < num_geometries; i++) {
			MeshGeometry *geometry = new MeshGeometry();
			if(hints) {
				// each geometry is the child of two parents at most
				uint32_t num_children = stream.readu32e(&status);
				children_total += num_children;
				if(status && children_total <= 2 * (uint64_t)num_geometries) geometry->reserveChildren(num_children);
			}
			mesh.addGeometry(geometry);
		}
		if(!status) {
			Log::print(Log::Error, "MeshStreamMESH::create(): can't read geometries\n");
			return false;
		}
		// The hints have been read, so their bytes are no longer owed. What remains is the
		// smallest size of all the node, geometry and animation records.
		if(hints) pending -= num_nodes * MeshMESHSize::NodeHints + num_geometries * MeshMESHSize::GeometryHints;
		mesh.reserveAnimations(num_animations);
		// All objects exist before the first record is read, so a record can refer to any node or
		// geometry by index, including one whose own record comes later.
		for(uint32_t i = 0; i < num_animations; i++) mesh.addAnimation(new MeshAnimation());

		// nodes
		for(uint32_t i = 0; i < num_nodes; i++) {
			MeshNode *node = mesh.getNode(i);
			// This record's minimum is released because its bytes are now being read; the later
			// records stay owed.
			pending -= MeshMESHSize::Node;
			node->setName(stream.readString(&status).get());
			uint32_t parent = stream.readu32e(&status);
			uint32_t num_node_geometries = stream.readu32e(&status);
			uint32_t num_attachments = stream.readu32e(&status);
			// References follow within this record at one byte or more each, while the attachment
			// data comes at the very end of the file. Both have to fit together, so the references
			// are added to pending for the second test.
			if(!status || !check_bytes(stream, pending, num_node_geometries, 1) || !check_bytes(stream, pending + num_node_geometries, num_attachments, MeshMESHSize::Attachment)) {
				Log::printf(Log::Error, "MeshStreamMESH::create(): can't read %u node\n", i);
				return false;
			}
			// Stays owed for the rest of create(), since no attachment is read here.
			pending += (uint64_t)num_attachments * MeshMESHSize::Attachment;
			// The node count itself means no parent, which is what save() writes for a root;
			// Maxu32 is accepted with the same meaning. With 5 nodes, 0 to 4 name a parent and 5
			// makes a root.
			if(parent != num_nodes && parent != Maxu32) {
				// The range test comes first, so that getNode() is called only with a valid index.
				// The second test keeps the hierarchy free of loops, on which is_below() itself
				// relies.
				if(parent > num_nodes || is_below(mesh.getNode(parent), node)) {
					Log::printf(Log::Error, "MeshStreamMESH::create(): invalid parent node %u\n", parent);
					return false;
				}
				node->setParent(mesh.getNode(parent));
			}
			node->reserveGeometries(num_node_geometries);
			for(uint32_t j = 0; j < num_node_geometries; j++) {
				uint32_t index = stream.readu32e(&status);
				// Only leaves the loop; status stays cleared and the check at the end of the
				// record reports the failure.
				if(!status) break;
				if(index >= num_geometries) {
					Log::printf(Log::Error, "MeshStreamMESH::create(): invalid geometry %u\n", index);
					return false;
				}
				node->addGeometry(mesh.getGeometry(index));
			}
			node->reserveAttachments(num_attachments);
			// Empty attachments to be filled by load(). After info() they remain empty and only
			// their number is meaningful.
			for(uint32_t j = 0; j < num_attachments; j++) node->addAttachment(new MeshAttachment());
			// The format byte selects the precision of the three node transforms. Single precision
			// values are widened, so the mesh holds doubles in both cases.
			if(header.format == Format32Bit) {
				node->setLocalTransform(Matrix4x3d(read_matrix4x3f(stream, status)));
				node->setGlobalTransform(Matrix4x3d(read_matrix4x3f(stream, status)));
				node->setPivotTransform(Matrix4x3d(read_matrix4x3f(stream, status)));
			} else {
				node->setLocalTransform(read_matrix4x3d(stream, status));
				node->setGlobalTransform(read_matrix4x3d(stream, status));
				node->setPivotTransform(read_matrix4x3d(stream, status));
			}
			node->setMorphTransform(read_vector4f(stream, status));
			// Each record ends with its own index. If an earlier field was misread and the
			// position slipped, the value is unlikely to match, and the error surfaces at this
			// record instead of far behind it.
			uint32_t echo = stream.readu32e(&status);
			if(!status || echo != i) {
				Log::printf(Log::Error, "MeshStreamMESH::create(): can't read %u node\n", i);
				return false;
			}
		}

		// geometries
		uint64_t record_size = geometry_record_size(version);
		for(uint32_t i = 0; i < num_geometries; i++) {
			MeshGeometry *geometry = mesh.getGeometry(i);
			// Without the hint bytes, which were taken off pending after the hints were read.
			pending -= record_size;
			geometry->setName(stream.readString(&status));
			// Files older than Version_02 store no parents, and these defaults make the loop below
			// skip both.
			uint32_t parents[2] = { Maxu32, Maxu32 };
			if(version >= Version_02) {
				parents[0] = stream.readu32e(&status);
				parents[1] = stream.readu32e(&status);
			}
			uint32_t num_indices = stream.readu32e(&status);
			uint32_t num_attributes = stream.readu32e(&status);
			uint32_t num_joints = stream.readu32e(&status);
			uint32_t num_materials = stream.readu32e(&status);
			// The four counts are tested one on top of the other: attributes must fit beside the
			// indices, joints beside both, and so on. Once fits is false it stays false, and the
			// sums made after that are not used. The products are widened to 64 bits first, so a
			// large count can't wrap.
			uint64_t owed = pending;
			bool fits = status && check_bytes(stream, owed, num_indices, MeshMESHSize::Indices);
			owed += (uint64_t)num_indices * MeshMESHSize::Indices;
			fits = fits && check_bytes(stream, owed, num_attributes, MeshMESHSize::Attribute);
			owed += (uint64_t)num_attributes * MeshMESHSize::Attribute;
			fits = fits && check_bytes(stream, owed, num_joints, MeshMESHSize::Joint);
			owed += (uint64_t)num_joints * MeshMESHSize::Joint;
			fits = fits && check_bytes(stream, owed, num_materials, MeshMESHSize::Material);
			owed += (uint64_t)num_materials * MeshMESHSize::Material;
			if(!fits) {
				Log::printf(Log::Error, "MeshStreamMESH::create(): can't read %u geometry\n", i);
				return false;
			}
			// The announced data lies behind all records, so its minimum is carried along and
			// narrows what later geometries and animations may claim.
			pending = owed;
			for(uint32_t j = 0; j < 2; j++) {
				// As with nodes, the geometry count or Maxu32 means that this parent is absent.
				// The slots are independent: the second can be set without the first.
				if(parents[j] == num_geometries || parents[j] == Maxu32) continue;
				if(parents[j] > num_geometries) {
					Log::printf(Log::Error, "MeshStreamMESH::create(): invalid parent geometry %u\n", parents[j]);
					return false;
				}
				if(j == 0) geometry->setParent0(mesh.getGeometry(parents[j]));
				else geometry->setParent1(mesh.getGeometry(parents[j]));
			}
			geometry->reserveIndices(num_indices);
			for(uint32_t j = 0; j < num_indices; j++) geometry->addIndices(new MeshIndices());
			geometry->reserveAttributes(num_attributes);
			for(uint32_t j = 0; j < num_attributes; j++) geometry->addAttribute(new MeshAttribute());
			geometry->reserveJoints(num_joints);
			for(uint32_t j = 0; j < num_joints; j++) geometry->addJoint(new MeshJoint());
			geometry->reserveMaterials(num_materials);
			for(uint32_t j = 0; j < num_materials; j++) geometry->addMaterial(new MeshMaterial());
			geometry->setBoundBox(read_bound_boxf(stream, status));
			geometry->setBoundSphere(read_bound_spheref(stream, status));
			geometry->setTransform(read_matrix4x3f(stream, status));
			if(version >= Version_01) geometry->setJointITransform(read_matrix4x3f(stream, status));
			// The range is present only when the flag is non-zero; otherwise the geometry keeps
			// the one it was built with. The error value follows in both cases, so it has to be
			// read outside the inner branch.
			if(version >= Version_03) {
				if(stream.readu8(&status)) {
					float32_t min = stream.readf32(&status);
					float32_t max = stream.readf32(&status);
					geometry->setVisibilityRange(min, max);
				}
				geometry->setVisibilityError(stream.readf32(&status));
			}
			uint32_t echo = stream.readu32e(&status);
			if(!status || echo != i) {
				Log::printf(Log::Error, "MeshStreamMESH::create(): can't read %u geometry\n", i);
				return false;
			}
		}

		// animations: one transform per node
		for(uint32_t i = 0; i < num_animations; i++) {
			MeshAnimation *animation = mesh.getAnimation(i);
			pending -= MeshMESHSize::Animation;
			animation->setName(stream.readString(&status).get());
			uint32_t num_transforms = stream.readu32e(&status);
			uint32_t echo = stream.readu32e(&status);
			// Transforms are matched to nodes by position, so an animation must have exactly as
			// many as there are nodes, even when it moves only a few of them.
			if(!status || echo != i || num_transforms != num_nodes || !check_bytes(stream, pending, num_transforms, MeshMESHSize::Transform)) {
				Log::printf(Log::Error, "MeshStreamMESH::create(): can't read %u animation\n", i);
				return false;
			}
			pending += (uint64_t)num_transforms * MeshMESHSize::Transform;
			animation->setNumTransforms(num_transforms);
		}
		return true;
	}

	/*
	 */
	bool MeshStreamMESH::info(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async*) {
		// Runs the structure pass alone. Names, hierarchy, counts, bounds and transforms are
		// filled in, while indices, attributes, joints, materials, animation transforms and
		// attachments exist only as empty objects.
		Header header;
		if(!create(stream, header, mesh, flags)) {
			Log::print(Log::Error, "MeshStreamMESH::info(): can't create mesh\n");
			return false;
		}
		return true;
	}

	bool MeshStreamMESH::load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async*) {
		// create() fills the reader's header, so it has to run before any of the data readers is
		// called with it.
		Reader reader(stream, mesh);
		if(!create(stream, reader.header, mesh, flags)) {
			Log::print(Log::Error, "MeshStreamMESH::load(): can't create mesh\n");
			return false;
		}
		const Array<MeshGeometry*> &geometries = mesh.getGeometries();
		// The data is grouped by kind, not by geometry: the indices of all geometries, then all
		// attributes, joints and materials. Nothing in the loops seeks, so their order has to stay
		// equal to that in save().
		for(MeshGeometry *geometry : geometries) {
			for(uint32_t i = 0; i < geometry->getNumIndices(); i++) {
				if(!read_indices(reader, geometry, i)) return false;
			}
		}
		for(MeshGeometry *geometry : geometries) {
			for(uint32_t i = 0; i < geometry->getNumAttributes(); i++) {
				if(!read_attribute(reader, geometry, i)) return false;
			}
		}
		for(MeshGeometry *geometry : geometries) {
			for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
				if(!read_joint(reader, geometry, i)) return false;
			}
		}
		for(MeshGeometry *geometry : geometries) {
			for(uint32_t i = 0; i < geometry->getNumMaterials(); i++) {
				if(!read_material(reader, geometry, i)) return false;
			}
		}
		// Runs once the parts of every geometry are complete; a check inside the loops above would
		// see geometries still lacking attributes or joints.
		for(const MeshGeometry *geometry : geometries) {
			if(!check_geometry(geometry)) {
				Log::print(Log::Error, "MeshStreamMESH::load(): can't validate geometry\n");
				return false;
			}
		}
		// Animation transforms and attachments close the file, in this order. The index passed
		// along is the position within the animation or node, not a running number.
		for(MeshAnimation *animation : mesh.getAnimations()) {
			for(uint32_t i = 0; i < animation->getNumTransforms(); i++) {
				if(!read_transform(reader, animation->getTransform(i), i)) return false;
			}
		}
		for(MeshNode *node : mesh.getNodes()) {
			for(uint32_t i = 0; i < node->getNumAttachments(); i++) {
				if(!read_attachment(reader, node->getAttachment(i), i)) return false;
			}
		}
		return true;
	}

	/*
	 */
	bool MeshStreamMESH::save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) {
		const Array<MeshNode*> &nodes = mesh.getNodes();
		const Array<MeshGeometry*> &geometries = mesh.getGeometries();
		const Array<MeshAnimation*> &animations = mesh.getAnimations();
		uint32_t num_nodes = nodes.size();
		uint32_t num_geometries = geometries.size();

		// nothing is written that could not be read back
		for(const MeshGeometry *geometry : geometries) {
			if(!check_geometry(geometry)) {
				Log::print(Log::Error, "MeshStreamMESH::save(): can't validate geometry\n");
				return false;
			}
			for(uint32_t i = 0; i < geometry->getNumIndices(); i++) {
				// Refuses formats other than 8, 16 and 32-bit indices as well as too wide a
				// spread, before the first byte goes out.
				if(!check_indices(geometry->getIndices(i))) {
					Log::printf(Log::Error, "MeshStreamMESH::save(): can't write %u indices\n", i);
					return false;
				}
			}
		}
		for(const MeshAnimation *animation : animations) {
			// create() rejects an animation whose transform count differs from the node count, so
			// such a mesh is refused here too.
			if(animation->getNumTransforms() != num_nodes) {
				Log::printf(Log::Error, "MeshStreamMESH::save(): can't write %u animation\n", animation->getIndex());
				return false;
			}
		}

		Writer writer(stream, mesh, flags);
		// Affects the format byte and the node transforms below. Geometry transforms are written
		// in single precision either way.
		bool single = ((flags & Mesh::Flag32Bit) != 0);
		if(!stream.writeu32(Magic)) {
			Log::printe(Log::Error, "MeshStreamMESH::save(): can't write magic\n");
			return false;
		}
		// From here on ret carries the outcome. Each && stops at the first failure, so nothing
		// more is written after it and one test per group is enough.
		bool ret = stream.writeu32(Version) && stream.writeu8((single) ? Format32Bit : Format64Bit);
		ret = ret && stream.writeu8(mesh.getFrontAxis()) && stream.writeu8(mesh.getRightAxis()) && stream.writeu8(mesh.getUpAxis());
		ret = ret && stream.writeu32e(num_nodes) && stream.writeu32e(num_geometries) && stream.writeu32e(animations.size());
		if(!ret) {
			Log::printe(Log::Error, "MeshStreamMESH::save(): can't write header\n");
			return false;
		}

		// a geometry of another mesh is not placed
		auto is_listed = [&](const MeshGeometry *geometry) {
			// The index is compared with the array size before it is used to look the geometry up,
			// and the null test comes before any call on it.
			return (geometry && geometry->getMesh() == &mesh && geometry->getIndex() < num_geometries && geometries[geometry->getIndex()] == geometry);
		};
		auto num_listed = [&](const MeshNode *node) {
			uint32_t ret = 0;
			// Adds one for each geometry that passes is_listed(). The record loop below applies
			// the same test to each reference, so the stored count equals the number of indices
			// that follow; changing one without the other would shift the rest of the file.
			for(const MeshGeometry *geometry : node->getGeometries()) ret += is_listed(geometry);
			return ret;
		};

		// hints, then the records
		for(const MeshNode *node : nodes) {
			// A failure isn't reported here: it stays in ret and shows up as an error on the first
			// node, or, when there are no nodes, in the test after the node loop.
			if(ret) ret = stream.writeu32e(node->getNumChildren()) && stream.writeu32e(num_listed(node));
		}
		for(const MeshGeometry *geometry : geometries) {
			if(ret) ret = stream.writeu32e(geometry->getNumChildren());
		}
		for(uint32_t i = 0; i < num_nodes; i++) {
			const MeshNode *node = nodes[i];
			const MeshNode *parent = node->getParent();
			// A root, or a node whose parent belongs to another mesh, gets the node count, which
			// create() reads as no parent.
			uint32_t parent_index = (parent && parent->getMesh() == &mesh) ? parent->getIndex() : num_nodes;
			ret = ret && stream.writeString(node->getName());
			ret = ret && stream.writeu32e(parent_index) && stream.writeu32e(num_listed(node)) && stream.writeu32e(node->getNumAttachments());
			for(const MeshGeometry *geometry : node->getGeometries()) {
				if(ret && is_listed(geometry)) ret = stream.writeu32e(geometry->getIndex());
			}
			const Matrix4x3d *transforms[3] = { &node->getLocalTransform(), &node->getGlobalTransform(), &node->getPivotTransform() };
			for(const Matrix4x3d *transform : transforms) {
				// Narrowing happens before the shape of the matrix is judged, so an offset too
				// small for a float becomes zero and the shorter form is chosen.
				if(ret) ret = (single) ? write_matrix4x3f(stream, Matrix4x3f(*transform)) : write_matrix4x3d(stream, *transform);
			}
			ret = ret && write_vector4f(stream, node->getMorphTransform()) && stream.writeu32e(i);
			if(!ret) {
				Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u node\n", i);
				return false;
			}
		}
		// Covers a failed hint write in a mesh without nodes, which the loop above had no chance
		// to report.
		if(num_nodes == 0 && !ret) {
			Log::printe(Log::Error, "MeshStreamMESH::save(): can't write header\n");
			return false;
		}
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry *geometry = geometries[i];
			const MeshGeometry *parents[2] = { geometry->getParent0(), geometry->getParent1() };
			ret = ret && stream.writeString(geometry->getName());
			for(const MeshGeometry *parent : parents) {
				// An absent parent and one that is not in this mesh are both stored as the
				// geometry count, so both come back as no parent.
				if(ret) ret = stream.writeu32e((is_listed(parent)) ? parent->getIndex() : num_geometries);
			}
			ret = ret && stream.writeu32e(geometry->getNumIndices()) && stream.writeu32e(geometry->getNumAttributes());
			ret = ret && stream.writeu32e(geometry->getNumJoints()) && stream.writeu32e(geometry->getNumMaterials());
			ret = ret && write_bound_boxf(stream, geometry->getBoundBox()) && write_bound_spheref(stream, geometry->getBoundSphere());
			ret = ret && write_matrix4x3f(stream, geometry->getTransform()) && write_matrix4x3f(stream, geometry->getJointITransform());
			// The flag is written in either case, because create() needs it to know whether two
			// range values follow.
			if(geometry->hasVisibilityRange()) ret = ret && stream.writeu8(1) && stream.writef32(geometry->getMinVisibility()) && stream.writef32(geometry->getMaxVisibility());
			else ret = ret && stream.writeu8(0);
			ret = ret && stream.writef32(geometry->getVisibilityError()) && stream.writeu32e(i);
			if(!ret) {
				Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u geometry\n", i);
				return false;
			}
		}
		for(uint32_t i = 0; i < animations.size(); i++) {
			const MeshAnimation *animation = animations[i];
			if(!stream.writeString(animation->getName()) || !stream.writeu32e(animation->getNumTransforms()) || !stream.writeu32e(i)) {
				Log::printef(Log::Error, "MeshStreamMESH::save(): can't write %u animation\n", i);
				return false;
			}
		}

		// data
		for(const MeshGeometry *geometry : geometries) {
			// Same grouping and order as in load(). The functions called report their own errors,
			// so a failure only has to be passed on.
			for(uint32_t i = 0; i < geometry->getNumIndices(); i++) {
				if(!write_indices(writer, geometry->getIndices(i), i)) return false;
			}
		}
		for(const MeshGeometry *geometry : geometries) {
			for(uint32_t i = 0; i < geometry->getNumAttributes(); i++) {
				if(!write_attribute(writer, geometry, geometry->getAttribute(i), i)) return false;
			}
		}
		for(const MeshGeometry *geometry : geometries) {
			for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
				if(!write_joint(writer, geometry, geometry->getJoint(i), i)) return false;
			}
		}
		for(const MeshGeometry *geometry : geometries) {
			for(const MeshMaterial *material : geometry->getMaterials()) {
				if(!write_material(writer, geometry, material)) return false;
			}
		}
		for(const MeshAnimation *animation : animations) {
			for(uint32_t i = 0; i < animation->getNumTransforms(); i++) {
				if(!write_transform(writer, animation->getTransform(i), i)) return false;
			}
		}
		// Attachments come last, behind the animation transforms, just as load() expects them.
		for(const MeshNode *node : nodes) {
			for(uint32_t i = 0; i < node->getNumAttachments(); i++) {
				if(!write_attachment(writer, node->getAttachment(i), i)) return false;
			}
		}
		return true;
	}

} // namespace Pelk
