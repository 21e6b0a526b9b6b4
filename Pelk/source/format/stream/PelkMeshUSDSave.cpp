// USD text writer: one Xform prim per node with its local transform, one Mesh
// prim per geometry (points, faces, normals, texture coordinates, colours).
// A geometry referenced by several nodes is written once as a class prim at
// the top of the layer and every reference inherits it as an instance.
//
// Prim names are made valid identifiers and unique among their siblings, so
// names taken from other files can neither inject text into the layer nor
// merge two prims when it is read back.
#include <core/PelkLog.h>
#include <core/PelkStream.h>
#include <format/PelkParser.h>
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAttribute.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshIndices.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshUSD.h"

namespace Pelk {

	namespace {

		// array text is handed to the stream in pieces of about this size
		constexpr uint32_t FlushSize = 1 << 16;

		// Sends the text when it is longer than the given size; a size of 0 sends whatever is
		// left. The text is cleared even if the write fails, so it can't grow after an error, and
		// the caller has to remember the result.
		bool flush(Stream &stream, String &text, uint32_t size = 0) {
			if(text.size() <= size) return true;
			bool ret = stream.puts(text);
			text.clear();
			return ret;
		}

		// a USD identifier: [A-Za-z_][A-Za-z0-9_]*
		String get_identifier(const String &name, const char *format, uint32_t index) {
			if(name.empty()) return String::format(format, index);
			if(Parser::isIdentifier(name.get(), name.size())) return name;
			String ret;
			ret.reserve(name.size() + 1);
			// An identifier can't start with a digit, so one underscore goes in front and the
			// digit is kept: "3d part" becomes "_3d_part". The extra character reserved above is
			// for this underscore.
			if(Parser::isDecimal(name[0])) ret.append('_');
			for(uint32_t i = 0; i < name.size(); i++) {
				ret.append(Parser::isLiteral(name[i]) ? name[i] : '_');
			}
			return ret;
		}

		// names already given among the prims of one parent
		struct Siblings {
			// The first user of a name keeps it and later ones are numbered, so the order of calls
			// decides who is renamed. Appending "a", "a", "a_1" and "a" gives "a", "a_1", "a_1_1"
			// and "a_2".
			String append(const String &name) {
				String ret = name;
				auto it = next.find(name);
				if(it) {
					// first free numbered name; later ones start past it
					uint32_t &counter = it->data;
					do {
						ret = String::format("%s_%u", name.get(), ++counter);
					} while(next.find(ret));
				}
				// The numbered name is registered like an authored one, with a counter of its own,
				// so a later prim really called "a_1" is seen as a duplicate.
				next.append(ret, 0u);
				return ret;
			}
			// Maps each name in use to the last number tried for it.
			Map<String, uint32_t> next;
		};

		// "(a, b, ...)": the components through the scalar writer
		template <class Type> void save_tuple(String &dest, const Type *values, uint32_t size, void (*save)(String&, Type)) {
			dest.append('(');
			for(uint32_t i = 0; i < size; i++) {
				if(i) dest.append(", ", 2);
				save(dest, values[i]);
			}
			dest.append(')');
		}

	} // namespace

	// Indexed by attribute type and kept in step with attribute_formats below. An entry holds the
	// USD value type and the property name; null means the type is not written. Entries past the
	// last initialiser are null as well, so a new type is left out until it gets a row.
	const char *const MeshStreamUSD::attribute_names[MeshAttribute::NumTypes] = {
		nullptr,
		"point3f[] points",
		nullptr,
		"normal3f[] normals",
		nullptr,
		nullptr,
		"texCoord2f[] primvars:st",
		nullptr,
		nullptr,
		"color3f[] primvars:displayColor",
	};

	// The format each written attribute is converted to before output. The component count has to
	// agree with the USD type in the table above, and save_geometry() handles just the two formats
	// used here.
	const Pelk::Format MeshStreamUSD::attribute_formats[MeshAttribute::NumTypes] = {
		FormatUnknown,
		FormatRGBf32,
		FormatUnknown,
		FormatRGBf32,
		FormatUnknown,
		FormatUnknown,
		FormatRGf32,
		FormatUnknown,
		FormatUnknown,
		FormatRGBf32,
	};

	/*
	 */
	// a NaN is written as 0: the text parser has no literal for it, and one such
	// value must not make the whole layer unreadable; infinities read back as
	// the largest finite values
	void MeshStreamUSD::save_scalarf(String &dest, float32_t value) {
		// A NaN is the one value that is not equal to itself.
		if(value != value) value = 0.0f;
		uint32_t size = dest.size();
		String::fromf32(dest, value, 6, true, true);
		// Drops a trailing ".0", so 1.0 is written as "1" while 0.5 stays as it is. Since dest may
		// already hold text, the length is measured from where this number starts, and at least
		// one character of it is left.
		if(dest.size() - size > 2 && dest[dest.size() - 2] == '.' && dest[dest.size() - 1] == '0') dest.resize(dest.size() - 2);
	}

	// The double version of the rule above, with 12 digits in place of 6.
	void MeshStreamUSD::save_scalard(String &dest, float64_t value) {
		if(value != value) value = 0.0;
		uint32_t size = dest.size();
		String::fromf64(dest, value, 12, true, true);
		if(dest.size() - size > 2 && dest[dest.size() - 2] == '.' && dest[dest.size() - 1] == '0') dest.resize(dest.size() - 2);
	}

	void MeshStreamUSD::save_vector2f(String &dest, const Vector2f &value) {
		const float32_t values[] = { value.x, value.y };
		save_tuple(dest, values, 2, save_scalarf);
	}

	void MeshStreamUSD::save_vector3f(String &dest, const Vector3f &value) {
		const float32_t values[] = { value.x, value.y, value.z };
		save_tuple(dest, values, 3, save_scalarf);
	}

	void MeshStreamUSD::save_vector3d(String &dest, const Vector3d &value) {
		const float64_t values[] = { value.x, value.y, value.z };
		save_tuple(dest, values, 3, save_scalard);
	}

	void MeshStreamUSD::save_vector4f(String &dest, const Vector4f &value) {
		const float32_t values[] = { value.x, value.y, value.z, value.w };
		save_tuple(dest, values, 4, save_scalarf);
	}

	void MeshStreamUSD::save_vector4d(String &dest, const Vector4d &value) {
		const float64_t values[] = { value.x, value.y, value.z, value.w };
		save_tuple(dest, values, 4, save_scalard);
	}

	// USD matrices are row vectors: the columns of ours, translation last
	void MeshStreamUSD::save_matrix4x3f(String &dest, const Matrix4x3f &m) {
		dest.append('(');
		save_vector4f(dest, Vector4f(m.m00, m.m10, m.m20, 0.0f));
		dest.append(", ", 2);
		save_vector4f(dest, Vector4f(m.m01, m.m11, m.m21, 0.0f));
		dest.append(", ", 2);
		save_vector4f(dest, Vector4f(m.m02, m.m12, m.m22, 0.0f));
		dest.append(", ", 2);
		// The translation with 1 as its last component; the three rows before it end in 0. A move
		// by (1, 2, 3) makes this row "(1, 2, 3, 1)".
		save_vector4f(dest, Vector4f(m.m03, m.m13, m.m23, 1.0f));
		dest.append(')');
	}

	void MeshStreamUSD::save_matrix4x3d(String &dest, const Matrix4x3d &m) {
		dest.append('(');
		save_vector4d(dest, Vector4d(m.m00, m.m10, m.m20, 0.0));
		dest.append(", ", 2);
		save_vector4d(dest, Vector4d(m.m01, m.m11, m.m21, 0.0));
		dest.append(", ", 2);
		save_vector4d(dest, Vector4d(m.m02, m.m12, m.m22, 0.0));
		dest.append(", ", 2);
		save_vector4d(dest, Vector4d(m.m03, m.m13, m.m23, 1.0));
		dest.append(')');
	}

	/*
	 */
	bool MeshStreamUSD::save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) {
		(void)flags;

		// A stream whose name has no extension is accepted. Both accepted extensions get the text
		// form, as "usd" may hold either text or binary. The check comes before the first write,
		// so a refused format leaves the stream untouched.
		String extension = stream.getName().extension();
		if(!extension.empty() && extension != "usda" && extension != "usd") {
			Log::printf(Log::Error, "MeshStreamUSD::save(): can't save %s format\n", extension.get());
			return false;
		}

		// references of every geometry; the second one makes it a class prim
		uint32_t num_geometries = mesh.getNumGeometries();
		// The counters and geometry_names are members that save_node() and save_geometry() read,
		// so both must be filled before the first prim is written. The counters start from 0 again
		// for each save.
		geometry_counter.resize(num_geometries);
		for(uint32_t i = 0; i < num_geometries; i++) geometry_counter[i] = 0;
		Array<const MeshGeometry*> shared;
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			// A geometry joins the shared list at the moment its count reaches 2, so it is listed
			// once however many references follow. Two references from the same node count as two.
			for(const MeshGeometry *geometry : mesh.getNode(i)->getGeometries()) {
				// a geometry the mesh does not hold is written where it is referenced
				if(geometry->getIndex() < num_geometries && ++geometry_counter[geometry->getIndex()] == 2) shared.append(geometry);
			}
		}

		// names at the top of the layer: class prims first, then the root nodes
		Siblings siblings;
		geometry_names.resize(num_geometries);
		for(const MeshGeometry *geometry : shared) {
			// Only shared geometries get a name here. The others are named among their siblings in
			// save_node(), and their entries in geometry_names are not read.
			geometry_names[geometry->getIndex()] = siblings.append(get_identifier(geometry->getName(), "geometry_%u", geometry->getIndex()));
		}
		Array<const MeshNode*> roots;
		Array<String> root_names;
		for(uint32_t i = 0; i < mesh.getNumNodes(); i++) {
			const MeshNode *node = mesh.getNode(i);
			// Nodes with a parent are reached through their parents in save_node(); writing them
			// here as well would duplicate them.
			if(node->getParent()) continue;
			roots.append(node);
			// Root nodes share one name space with the class prims, which came first and keep
			// their names: a root "wheel" beside a shared geometry "wheel" is written as
			// "wheel_1". The two arrays are filled in step, so root_names[i] belongs to roots[i].
			root_names.append(siblings.append(get_identifier(node->getName(), "node_%u", node->getIndex())));
		}

		// The sign of the axis is not kept: both X directions give "X", both Y directions give
		// "Y", and the rest stays "Z".
		const char *up = "Z";
		Mesh::Axis axis = mesh.getUpAxis();
		if(axis == Mesh::AxisPX || axis == Mesh::AxisNX) up = "X";
		else if(axis == Mesh::AxisPY || axis == Mesh::AxisNY) up = "Y";

		stream.puts("#usda 1.0\n(\n");
		stream.printf("\tdoc = \"Pelk::MeshStreamUSD %u\"\n", (uint32_t)Version);
		// The default prim is the first root node under its final, unique name. "root" matches the
		// node made below for a mesh without nodes.
		stream.printf("\tdefaultPrim = \"%s\"\n", (root_names.empty()) ? "root" : root_names[0].get());
		stream.puts("\tmetersPerUnit = 1\n");
		stream.printf("\tupAxis = \"%s\"\n", up);
		stream.puts(")\n");

		for(const MeshGeometry *geometry : shared) {
			// The empty indent is more than layout: it is how save_geometry() tells the class prim
			// at the top from an instance inside a node.
			if(!save_geometry(stream, geometry, geometry_names[geometry->getIndex()], String::null)) {
				Log::printf(Log::Error, "MeshStreamUSD::save(): can't save geometry\n");
				return false;
			}
		}

		if(mesh.getNumNodes() == 0) {
			// the geometries stay the mesh's: the node only refers to them
			MeshNode root("root");
			// With no nodes, the reference counters are all 0, so these geometries are written in
			// full under the root and not as instances.
			for(uint32_t i = 0; i < num_geometries; i++) root.addGeometry(mesh.getGeometry(i));
			if(!save_node(stream, &root, root.getName(), String::null)) {
				Log::printf(Log::Error, "MeshStreamUSD::save(): can't save node\n");
				return false;
			}
			return true;
		}

		for(uint32_t i = 0; i < roots.size(); i++) {
			if(!save_node(stream, roots[i], root_names[i], String::null)) {
				Log::printf(Log::Error, "MeshStreamUSD::save(): can't save node\n");
				return false;
			}
		}
		return true;
	}

	/*
	 */
	bool MeshStreamUSD::save_transform(Stream &stream, const Matrix4x3d &transform, const String &indent) {
		// An identity transform is success without output: a prim with no transform operations has
		// the identity.
		if(transform.isIdentity()) return true;
		String text;
		// Without rotation or scale a plain translation is enough, and it stays readable: a move
		// by (1, 2, 3) is written as "(1, 2, 3)".
		if(transform.getRotate().isIdentity()) {
			save_vector3d(text, transform.getTranslate());
			if(!stream.printf("%s\tdouble3 xformOp:translate = %s\n", indent.get(), text.get())) return false;
			// USD applies only the operations listed in xformOpOrder, so without this line the
			// value above would have no effect.
			return stream.printf("%s\tuniform token[] xformOpOrder = [\"xformOp:translate\"]\n", indent.get());
		}
		save_matrix4x3d(text, transform);
		if(!stream.printf("%s\tmatrix4d xformOp:transform = %s\n", indent.get(), text.get())) return false;
		return stream.printf("%s\tuniform token[] xformOpOrder = [\"xformOp:transform\"]\n", indent.get());
	}

	// The float version writes the same USD types, double3 and matrix4d, and differs from the one
	// above only in the number of digits.
	bool MeshStreamUSD::save_transform(Stream &stream, const Matrix4x3f &transform, const String &indent) {
		if(transform.isIdentity()) return true;
		String text;
		if(transform.getRotate().isIdentity()) {
			save_vector3f(text, transform.getTranslate());
			if(!stream.printf("%s\tdouble3 xformOp:translate = %s\n", indent.get(), text.get())) return false;
			return stream.printf("%s\tuniform token[] xformOpOrder = [\"xformOp:translate\"]\n", indent.get());
		}
		save_matrix4x3f(text, transform);
		if(!stream.printf("%s\tmatrix4d xformOp:transform = %s\n", indent.get(), text.get())) return false;
		return stream.printf("%s\tuniform token[] xformOpOrder = [\"xformOp:transform\"]\n", indent.get());
	}

	/*
	 */
	bool MeshStreamUSD::save_node(Stream &stream, const MeshNode *node, const String &name, const String &indent) {
		// The name goes between quotes unescaped, so the caller must pass one that
		// get_identifier() and Siblings have already handled.
		if(!stream.printf("%sdef Xform \"%s\"\n%s{\n", indent.get(), name.get(), indent.get())) return false;
		if(!save_transform(stream, node->getLocalTransform(), indent)) return false;

		// children and geometries share the node's name space
		Siblings siblings;
		Array<String> child_names;
		for(const MeshNode *child : node->getChildren()) {
			// Children are named before geometries and so keep their names on a clash: a child
			// "body" and a geometry "body" become "body" and "body_1".
			child_names.append(siblings.append(get_identifier(child->getName(), "node_%u", child->getIndex())));
		}
		Array<String> names;
		for(const MeshGeometry *geometry : node->getGeometries()) {
			uint32_t index = geometry->getIndex();
			// An instance takes the class prim's name as its base, but may still be numbered here;
			// the link to the class goes through geometry_names, not through this name. The
			// conditional gives a temporary string, which the const reference keeps alive until
			// the end of the loop body.
			const String &base = (index < geometry_counter.size() && geometry_counter[index] >= 2) ? geometry_names[index] : get_identifier(geometry->getName(), "geometry_%u", index);
			names.append(siblings.append(base));
		}

		// Never empty, so a shared geometry below is written as an instance, not as a second class
		// prim.
		String child_indent = indent + "\t";
		for(uint32_t i = 0; i < node->getNumChildren(); i++) {
			// The names were collected in the order of the node's children, so child_names[i] goes
			// with getChild(i). The recursion is as deep as the node tree.
			if(!save_node(stream, node->getChild(i), child_names[i], child_indent)) {
				Log::printf(Log::Error, "MeshStreamUSD::save_node(): can't save node\n");
				return false;
			}
		}
		for(uint32_t i = 0; i < node->getNumGeometries(); i++) {
			if(!save_geometry(stream, node->getGeometry(i), names[i], child_indent)) {
				Log::printf(Log::Error, "MeshStreamUSD::save_node(): can't save geometry\n");
				return false;
			}
		}
		// Closes the prim opened at the top. An error on the way returns without it, which leaves
		// the layer cut off in the middle.
		return stream.printf("%s}\n", indent.get());
	}

	/*
	 */
	bool MeshStreamUSD::save_geometry(Stream &stream, const MeshGeometry *geometry, const String &name, const String &indent) {
		// A geometry whose index the mesh does not cover counts as unshared and is written in
		// full.
		uint32_t counter = (geometry->getIndex() < geometry_counter.size()) ? geometry_counter[geometry->getIndex()] : 0;
		// A geometry used by three nodes gives one "class" at the top and three "def" prims that
		// inherit it.
		const char *specifier = (indent.empty() && counter > 1) ? "class" : "def";
		// No line break yet: the inherits metadata of an instance has to stand in parentheses
		// between the name and the body.
		if(!stream.printf("%s%s Mesh \"%s\"", indent.get(), specifier, name.get())) return false;

		// an instance of the class prim written at the top
		if(!indent.empty() && counter >= 2) {
			if(!stream.printf(" (\n%s\tinherits = </%s>\n", indent.get(), geometry_names[geometry->getIndex()].get())) return false;
			if(!stream.printf("%s\tinstanceable = true\n", indent.get())) return false;
			// The body of an instance is empty, since points, faces and transform come from the
			// class prim.
			return stream.printf("%s)\n%s{\n%s}\n", indent.get(), indent.get(), indent.get());
		}
		if(!stream.printf("\n%s{\n", indent.get())) return false;

		String text;
		const BoundBoxf &bound_box = geometry->getBoundBox();
		// A box with min above max holds nothing, and its extent is left out.
		if(bound_box.min.x <= bound_box.max.x) {
			save_vector3f(text, bound_box.min);
			text.append(", ", 2);
			save_vector3f(text, bound_box.max);
			if(!stream.printf("%s\tfloat3[] extent = [%s]\n", indent.get(), text.get())) return false;
			text.clear();
		}

		// the written attributes, converted to the table's formats
		struct Work {
			// What the output loop reads: either the geometry's own attribute or the converted
			// copy.
			const MeshAttribute *attribute = nullptr;
			// Taken from the geometry's attribute before conversion, because comparing this
			// pointer with the position's indices decides the interpolation later.
			const MeshIndices *indices = nullptr;
			// Owned here and deleted after the output loop; null if the format already fitted.
			MeshAttribute *converted = nullptr;
		};
		Array<Work> works;
		const MeshIndices *position_indices = nullptr;
		bool has_position = false;
		for(const MeshAttribute *attribute : geometry->getAttributes()) {
			uint32_t type = attribute->getType();
			// The range test has to come first, as the type is used as an index into the table.
			if(type >= MeshAttribute::NumTypes || attribute_names[type] == nullptr) continue;
			Work work;
			work.attribute = attribute;
			work.indices = attribute->getIndices();
			if(attribute->getFormat() != attribute_formats[type]) {
				work.converted = attribute->toFormat(attribute_formats[type]);
				// An attribute that can't be converted is left out and the rest is still written.
				// If it is the position, has_position stays false and no faces are written.
				if(work.converted == nullptr) continue;
				work.attribute = work.converted;
			}
			if(type == MeshAttribute::TypePosition) {
				// The position indices define the faces, and the other attributes are compared
				// with them. That is why all attributes are collected before any is written,
				// whatever order they come in.
				position_indices = work.indices;
				has_position = true;
			}
			works.append(work);
		}

		bool ret = true;
		// Remembers a failure: once ret is false it stays false, even if a later flush succeeds.
		// The loops call this in their conditions, so they stop at the first failed write and also
		// keep the text near FlushSize.
		auto write = [&](uint32_t size) -> bool {
			if(!flush(stream, text, size)) ret = false;
			return ret;
		};

		if(!has_position) {
			Log::printf(Log::Error, "MeshStreamUSD::save_geometry(): can't find position attribute\n");
		} else if(position_indices) {
			uint32_t size = MeshIndices::getPrimitiveSize(position_indices->getType());
			uint32_t num_indices = position_indices->getSize();
			if(size == 0) {
				// no faces of such indices, and no face loop that never ends
				Log::printf(Log::Error, "MeshStreamUSD::save_geometry(): can't save %s indices\n", position_indices->getTypeName());
			} else {
				text += String::format("%s\tint[] faceVertexCounts = [", indent.get());
				// Steps by whole primitives and writes the same count for each one: six triangle
				// indices give "3, 3".
				for(uint32_t i = 0; i < num_indices && write(FlushSize); i += size) {
					if(i) text.append(", ", 2);
					String::fromu32(text, size);
				}
				text += String::format("]\n%s\tint[] faceVertexIndices = [", indent.get());
				Array<uint32_t> indices;
				indices.resize(num_indices);
				// Asks for 32-bit values, so the loop below need not care how the indices are
				// stored. Empty indices are not read and leave an empty array in the text.
				if(num_indices) position_indices->getData(indices.get(), FormatRu32, num_indices, 1);
				for(uint32_t i = 0; i < num_indices && write(FlushSize); i++) {
					if(i) text.append(", ", 2);
					String::fromu32(text, indices[i]);
				}
				text.append("]\n", 2);
			}
		}

		for(uint32_t i = 0; i < works.size() && write(FlushSize); i++) {
			const Work &work = works[i];
			const MeshAttribute *attribute = work.attribute;
			// Attributes using the same index object as the positions have one value per point.
			// The pointers are compared, not the contents, so equal indices held in two objects
			// count as different.
			bool vertex = (work.indices == position_indices);
			MeshAttribute *direct = nullptr;
			if(!vertex && work.indices) {
				// USD would need the attribute's own indices to read it, so its values are spread
				// out in index order instead. For a cube with 8 points, 36 triangle indices and
				// separate normal indices this gives 36 normals, one per face corner.
				direct = attribute->toDirect(work.indices);
				// Nothing of this attribute is in the text yet, so skipping it leaves the layer
				// well formed.
				if(direct == nullptr) continue;
				attribute = direct;
			}
			text += String::format("%s\t%s", indent.get(), attribute_names[work.attribute->getType()]);
			// The first set has the plain name and later ones get their number appended: the
			// texture coordinates with index 1 are written as "primvars:st1".
			if(attribute->getIndex() != 0) String::fromu32(text, attribute->getIndex());
			text.append(" = [", 4);
			uint32_t num_values = attribute->getSize();
			Pelk::Format format = attribute->getFormat();
			PELK_ASSERT(format == FormatRGBf32 || format == FormatRGf32, "MeshStreamUSD::save_geometry(): unknown format");
			// display colours are linear: the loader takes their square roots
			bool linear = (work.attribute->getType() == MeshAttribute::TypeColor);
			for(uint32_t j = 0; j < num_values && write(FlushSize); j++) {
				if(j) text.append(", ", 2);
				// The two-component format goes out as it is. A colour is multiplied by itself, so
				// 0.5 is written as 0.25 and the loader's square root gives 0.5 back.
				if(format != FormatRGBf32) save_vector2f(text, attribute->get<Vector2f>(j));
				else if(linear) save_vector3f(text, attribute->get<Vector3f>(j) * attribute->get<Vector3f>(j));
				else save_vector3f(text, attribute->get<Vector3f>(j));
			}
			// primvars and normals without an interpolation would be constant or unknown to readers
			if(work.attribute->getType() == MeshAttribute::TypePosition) text.append("]\n", 2);
			else text += String::format("] (\n%s\t\tinterpolation = \"%s\"\n%s\t)\n", indent.get(), (vertex) ? "vertex" : "faceVarying", indent.get());
			// Null for attributes that were not spread out, which delete accepts. A failed write
			// ends the value loop but still gets here.
			delete direct;
		}
		// Done before the result is checked, so the converted copies are freed on the failing path
		// too.
		for(const Work &work : works) delete work.converted;
		// The rest of the text has to go out now, because save_transform() and the lines below
		// write to the stream directly and would otherwise land in front of it. This also returns
		// failures remembered from the loops.
		if(!write(0)) return false;

		if(!save_transform(stream, geometry->getTransform(), indent)) return false;
		// Without this line USD readers would treat the mesh as a Catmull-Clark subdivision
		// surface, which is the default, and smooth it.
		if(!stream.printf("%s\tuniform token subdivisionScheme = \"none\"\n", indent.get())) return false;
		return stream.printf("%s}\n", indent.get());
	}

} // namespace Pelk
