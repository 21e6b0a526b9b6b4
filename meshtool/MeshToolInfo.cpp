// -info: a text description of every loaded mesh, through the unlevelled log
// output.
#include "MeshToolRun.h"

namespace MeshTool {

	enum InfoFlags : uint32_t {
		InfoAll = 1 << 0,
		InfoNode = 1 << 1,
		InfoTransform = 1 << 2,
		InfoGeometry = 1 << 3,
		InfoMaterial = 1 << 4,
		InfoAnimation = 1 << 5,
		InfoBound = 1 << 6,
		InfoJoint = 1 << 7,
		InfoAttachment = 1 << 8,
	};

	static const struct {
		Word word;
		uint32_t flag;
	} info_words[] = {
		{ WordAll, InfoAll },
		{ WordNode, InfoNode },
		{ WordTransform, InfoTransform },
		{ WordGeometry, InfoGeometry },
		{ WordMaterial, InfoMaterial },
		{ WordAnimation, InfoAnimation },
		{ WordBound, InfoBound },
		{ WordJoint, InfoJoint },
		{ WordAttachment, InfoAttachment },
	};

	static uint32_t get_info_flag(const char *str) {
		for(const auto &word : info_words) {
			if(word_is(word.word, str)) return word.flag;
		}
		return 0;
	}

	uint32_t take_info(const Run &run, uint32_t first, uint32_t) {
		uint32_t index = first;
		while(index < run.argc && get_info_flag(run.argv[index])) index++;
		return index;
	}

	/*
	 */
	// a line without its trailing ";"; the names in it come from the model, so
	// line breaks become spaces and other control bytes (ESC drives the
	// terminal) are written as \xHH
	static void print_string(const String &line) {
		static const char digits[] = "0123456789abcdef";
		uint32_t size = line.size();
		if(size && line[size - 1] == ';') size--;
		String text;
		for(uint32_t i = 0; i < size; i++) {
			uint8_t c = (uint8_t)line[i];
			if(c == '\n' || c == '\r') {
				text += ' ';
			} else if(c < 0x20 || c == 0x7f) {
				text += "\\x";
				text += digits[c >> 4];
				text += digits[c & 15];
			} else {
				text += (char)c;
			}
		}
		text += '\n';
		Log::print(text.get());
	}

	static String get_name(const String &name) {
		if(name.size() == 0) return String();
		return String::format(" \"%s\"", name.get());
	}

	template <class Type> static String get_transform(const Type &m) {
		return String::format("%f %f %f %f | %f %f %f %f | %f %f %f %f",
			(double)m.m00, (double)m.m01, (double)m.m02, (double)m.m03,
			(double)m.m10, (double)m.m11, (double)m.m12, (double)m.m13,
			(double)m.m20, (double)m.m21, (double)m.m22, (double)m.m23);
	}

	template <class Type> static bool is_identity(const Type &m) {
		for(uint32_t i = 0; i < 12; i++) {
			if(m.m[i] != Type::identity.m[i]) return false;
		}
		return true;
	}

	/*
	 */
	void print_info(const Mesh &mesh, const String &name) {
		String base = name.basename();
		String line = (base.size()) ? base : String("null");
		line += ":";
		line += String::format(" Basis: %s;", mesh.getBasisName().get());
		if(mesh.getNumNodes()) line += String::format(" Nodes: %u;", mesh.getNumNodes());
		if(mesh.getNumGeometries()) line += String::format(" Geometries: %u;", mesh.getNumGeometries());
		if(mesh.getNumAnimations()) line += String::format(" Animations: %u;", mesh.getNumAnimations());
		line += String::format(" Memory: %s;", String::fromBytes(mesh.getMemory(), 2).get());
		print_string(line);
	}

	static void print_node(const MeshNode &node, uint32_t depth, bool transforms) {
		String indent(depth - 1, ' ');
		String detail(depth, ' ');
		String line = indent + String::format("Node %u", node.getIndex()) + get_name(node.getName()) + ":";
		const MeshNode parent = node.getParent();
		if(parent) line += String::format(" Parent: %u;", parent.getIndex());
		if(node.getNumChildren()) line += String::format(" Children: %u;", node.getNumChildren());
		const Array<MeshGeometry> geometries = node.getGeometries();
		for(const MeshGeometry &geometry : geometries) line += String::format(" Geometry %u", geometry.getIndex()) + get_name(geometry.getName());
		for(uint32_t i = 0; i < node.getNumAttachments(); i++) {
			const MeshAttachment attachment = node.getAttachment(i);
			line += String::format(" Attachment %s", attachment.getTypeName()) + get_name(attachment.getName());
		}
		print_string(line);
		if(transforms) {
			for(const MeshGeometry &geometry : geometries) {
				if(!is_identity(geometry.getTransform())) print_string(detail + "Geometry: " + get_transform(geometry.getTransform()));
			}
			for(uint32_t i = 0; i < node.getNumAttachments(); i++) {
				const MeshAttachment attachment = node.getAttachment(i);
				if(!is_identity(attachment.getTransform())) print_string(detail + "Attachment: " + get_transform(attachment.getTransform()));
			}
			if(!is_identity(node.getLocalTransform())) print_string(detail + "Local: " + get_transform(node.getLocalTransform()));
			if(!is_identity(node.getGlobalTransform())) print_string(detail + "Global: " + get_transform(node.getGlobalTransform()));
			if(!is_identity(node.getPivotTransform())) print_string(detail + "Pivot: " + get_transform(node.getPivotTransform()));
		}
		const Array<MeshNode> children = node.getChildren();
		for(const MeshNode &child : children) print_node(child, depth + 1, transforms);
	}

	static void print_geometry(const MeshGeometry &geometry, uint32_t depth, bool bounds, Array<uint8_t> &printed) {
		String indent(depth - 1, ' ');
		String detail(depth, ' ');
		String line = indent + String::format("Geometry %u", geometry.getIndex()) + get_name(geometry.getName()) + ":";
		const MeshGeometry parent_0 = geometry.getParent0();
		const MeshGeometry parent_1 = geometry.getParent1();
		if(parent_0) line += String::format(" Parent0: %u;", parent_0.getIndex());
		if(parent_1) line += String::format(" Parent1: %u;", parent_1.getIndex());
		if(geometry.getNumChildren()) line += String::format(" Children: %u;", geometry.getNumChildren());
		line += String::format(" Attributes: %u; Indices: %u;", geometry.getNumAttributes(), geometry.getNumIndices());
		if(geometry.getNumJoints()) line += String::format(" Joints: %u;", geometry.getNumJoints());
		if(geometry.getNumMaterials()) line += String::format(" Materials: %u;", geometry.getNumMaterials());
		if(geometry.isOptimized()) line += " Optimized;";
		print_string(line);
		for(uint32_t j = 0; j < geometry.getNumAttributes(); j++) {
			const MeshAttribute attribute = geometry.getAttribute(j);
			line = detail + String::format("Attribute %u %s %s", j, attribute.getTypeName(), attribute.getFormatName()) + get_name(attribute.getName()) + ":";
			if(attribute.getIndex()) line += String::format(" Index: %u;", attribute.getIndex());
			line += String::format(" Size: %u;", attribute.getSize());
			line += String::format(" Memory: %s;", String::fromBytes(attribute.getMemory(), 2).get());
			if(attribute.isPacked()) line += " Packed;";
			const MeshIndices indices = attribute.getIndices();
			if(indices) line += String::format(" Indices: %u", geometry.findIndices(indices)) + get_name(indices.getName());
			print_string(line);
		}
		for(uint32_t i = 0; i < geometry.getNumIndices(); i++) {
			const MeshIndices indices = geometry.getIndices(i);
			line = detail + String::format("Indices %u %s %s", i, indices.getTypeName(), indices.getFormatName()) + get_name(indices.getName()) + ":";
			line += String::format(" Size: %u;", indices.getSize());
			line += String::format(" Memory: %s;", String::fromBytes(indices.getMemory(), 2).get());
			if(indices.isDirect()) line += " Direct;";
			print_string(line);
		}
		if(bounds) {
			const BoundBoxf &box = geometry.getBoundBox();
			const BoundSpheref &sphere = geometry.getBoundSphere();
			print_string(detail + String::format("Bounds: %f %f %f - %f %f %f | %f %f %f - %f",
				(double)box.min.x, (double)box.min.y, (double)box.min.z, (double)box.max.x, (double)box.max.y, (double)box.max.z,
				(double)sphere.center.x, (double)sphere.center.y, (double)sphere.center.z, (double)sphere.radius));
		}
		if(!is_identity(geometry.getTransform())) print_string(detail + "Transform: " + get_transform(geometry.getTransform()));
		if(!is_identity(geometry.getJointITransform())) print_string(detail + "JointITransform: " + get_transform(geometry.getJointITransform()));
		if(geometry.hasVisibilityRange()) print_string(detail + String::format("Range: %f - %f", (double)geometry.getMinVisibility(), (double)geometry.getMaxVisibility()));
		if(geometry.getVisibilityError() != 0.0f) print_string(detail + String::format("Error: %f", (double)geometry.getVisibilityError()));
		const Array<MeshGeometry> children = geometry.getChildren();
		for(const MeshGeometry &child : children) {
			uint32_t index = child.getIndex();
			if(index >= printed.size() || printed[index]) continue;
			printed[index] = 1;
			print_geometry(child, depth + 1, bounds, printed);
		}
	}

	static String get_material_parameter(const MeshMaterial &material, uint32_t i) {
		String line = String("  ") + material.getParameterType(i);
		uint32_t flags = material.getParameterFlags(i);
		if(flags & MeshMaterial::FlagBool) line += String::format(" Bool: %u;", (uint32_t)material.getParameterBool(i, false));
		if(flags & MeshMaterial::FlagScalarf32) line += String::format(" Scalarf32: %f;", (double)material.getParameterScalarf32(i, 0.0f));
		if(flags & MeshMaterial::FlagVector4f) {
			Vector4f v = material.getParameterVector4f(i, Vector4f::zero);
			line += String::format(" Vector4f: %f %f %f %f;", (double)v.x, (double)v.y, (double)v.z, (double)v.w);
		}
		if(flags & MeshMaterial::FlagMatrix3x2f) {
			Matrix3x2f m = material.getParameterMatrix3x2f(i, Matrix3x2f::identity);
			const float *v = (const float*)&m;
			line += String::format(" Matrix3x2f: %f %f %f %f %f %f;", (double)v[0], (double)v[1], (double)v[2], (double)v[3], (double)v[4], (double)v[5]);
		}
		if(flags & MeshMaterial::FlagColor) {
			Color c = material.getParameterColor(i, Color::white);
			line += String::format(" Color: %f %f %f %f;", (double)c.r, (double)c.g, (double)c.b, (double)c.a);
		}
		if(flags & MeshMaterial::FlagName) line += String::format(" Name: %s;", material.getParameterName(i).get());
		if(flags & MeshMaterial::FlagLayout) line += String::format(" Layout: %s;", material.getParameterLayout(i).get());
		if(flags & MeshMaterial::FlagImage) line += String::format(" Image: %s;", material.getParameterImage(i).getDescription().get());
		if(flags & MeshMaterial::FlagBlob) line += String::format(" Blob: %s;", String::fromBytes(material.getParameterBlob(i).getSize(), 2).get());
		return line;
	}

	static void print_materials(const Mesh &mesh) {
		for(uint32_t g = 0; g < mesh.getNumGeometries(); g++) {
			const MeshGeometry geometry = mesh.getGeometry(g);
			if(geometry.getNumMaterials() == 0) continue;
			print_string(String::format("Geometry %u", geometry.getIndex()) + get_name(geometry.getName()) + String::format(": Materials: %u", geometry.getNumMaterials()));
			for(uint32_t m = 0; m < geometry.getNumMaterials(); m++) {
				const MeshMaterial material = geometry.getMaterial(m);
				print_string(String::format(" Material %u", material.getIndex()) + get_name(material.getName()) + ":");
				if(material.getData().size()) print_string(String("  Data: ") + material.getData());
				for(uint32_t i = 0; i < material.getNumParameters(); i++) print_string(get_material_parameter(material, i));
			}
		}
	}

	static void print_animations(const Mesh &mesh) {
		for(uint32_t i = 0; i < mesh.getNumAnimations(); i++) {
			const MeshAnimation animation = mesh.getAnimation(i);
			print_string(String::format("Animation %u", animation.getIndex()) + get_name(animation.getName()) + String::format(": Range: %f - %f; Memory: %s;",
				(double)animation.getMinTime(), (double)animation.getMaxTime(), String::fromBytes(animation.getMemory(), 2).get()));
		}
	}

	static void print_joints(const Mesh &mesh) {
		for(uint32_t g = 0; g < mesh.getNumGeometries(); g++) {
			const MeshGeometry geometry = mesh.getGeometry(g);
			if(geometry.getNumJoints() == 0) continue;
			print_string(String::format("Geometry %u", geometry.getIndex()) + get_name(geometry.getName()) + String::format(": Joints: %u", geometry.getNumJoints()));
			for(uint32_t j = 0; j < geometry.getNumJoints(); j++) {
				const MeshJoint joint = geometry.getJoint(j);
				String line = String::format(" Joint %u", j) + get_name(joint.getName()) + ":";
				const MeshNode node = joint.getNode();
				if(node) line += String::format(" Node%s %u:", get_name(node.getName()).get(), node.getIndex());
				print_string(line);
			}
		}
	}

	static void print_attachments(const Mesh &mesh) {
		for(uint32_t n = 0; n < mesh.getNumNodes(); n++) {
			const MeshNode node = mesh.getNode(n);
			if(node.getNumAttachments() == 0) continue;
			print_string(String::format("Node %u", node.getIndex()) + get_name(node.getName()) + String::format(": Attachments: %u", node.getNumAttachments()));
			for(uint32_t j = 0; j < node.getNumAttachments(); j++) {
				const MeshAttachment attachment = node.getAttachment(j);
				print_string(String::format(" Attachment %u %s", j, attachment.getTypeName()) + get_name(attachment.getName()) + ":");
				if(attachment.getData().size()) print_string(String("  Data: ") + attachment.getData());
				for(uint32_t i = 0; i < attachment.getNumParameters(); i++) {
					String line = String("  ") + attachment.getParameterType(i);
					uint32_t flags = attachment.getParameterFlags(i);
					if(flags & MeshAttachment::FlagBool) line += String::format(" Bool: %u;", (uint32_t)attachment.getParameterBool(i, false));
					if(flags & MeshAttachment::FlagScalarf32) line += String::format(" Scalarf32: %f;", (double)attachment.getParameterScalarf32(i, 0.0f));
					if(flags & MeshAttachment::FlagVector4f) {
						Vector4f v = attachment.getParameterVector4f(i, Vector4f::zero);
						line += String::format(" Vector4f: %f %f %f %f;", (double)v.x, (double)v.y, (double)v.z, (double)v.w);
					}
					if(flags & MeshAttachment::FlagColor) {
						Color c = attachment.getParameterColor(i, Color::white);
						line += String::format(" Color: %f %f %f %f;", (double)c.r, (double)c.g, (double)c.b, (double)c.a);
					}
					if(flags & MeshAttachment::FlagName) line += String::format(" Name: %s;", attachment.getParameterName(i).get());
					print_string(line);
				}
			}
		}
	}

	/*
	 */
	bool command_info(Run &run, const Call &call) {
		uint32_t flags = 0;
		for(uint32_t i = call.first; i < call.end; i++) flags |= get_info_flag(run.argv[i]);
		bool all = (flags & InfoAll) != 0;
		bool nodes = all || (flags & (InfoNode | InfoTransform));
		bool transforms = all || (flags & InfoTransform);
		bool geometries = all || (flags & (InfoGeometry | InfoBound));
		bool bounds = all || (flags & InfoBound);
		bool blank = (flags & ~InfoTransform) != 0;
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			if(flags & InfoBound) mesh.createBounds(false, run.async);
			if(blank && i) Log::print("\n");
			print_info(mesh, run.names[i]);
			if(nodes) {
				for(uint32_t n = 0; n < mesh.getNumNodes(); n++) {
					const MeshNode node = mesh.getNode(n);
					if(node.isRoot()) print_node(node, 1, transforms);
				}
			}
			if(geometries) {
				Array<uint8_t> printed(mesh.getNumGeometries(), (uint8_t)0);
				for(uint32_t g = 0; g < mesh.getNumGeometries(); g++) {
					const MeshGeometry geometry = mesh.getGeometry(g);
					if(geometry.isRoot()) print_geometry(geometry, 1, bounds, printed);
				}
			}
			if(all || (flags & InfoMaterial)) print_materials(mesh);
			if(all || (flags & InfoAnimation)) print_animations(mesh);
			if(all || (flags & InfoJoint)) print_joints(mesh);
			if(all || (flags & InfoAttachment)) print_attachments(mesh);
		}
		return true;
	}

} // namespace MeshTool
