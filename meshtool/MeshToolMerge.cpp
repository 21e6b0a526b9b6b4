// -remove, -merge, -combine, -geometry and the naming commands.
#include <cmath>
#include <cstring>

#include <math/NorvaneMatrix.h>

#include "MeshToolRun.h"

namespace MeshTool {

	/*
	 */
	Matrix4x3f to_matrix4x3f(const Matrix4x3d &m) {
		// Narrowing each double to float keeps 0 and 1 exact, so a double identity is still an
		// exact identity for is_identity afterwards.
		Matrix4x3f ret;
		for(uint32_t i = 0; i < 12; i++) ret.m[i] = (float32_t)m.m[i];
		return ret;
	}

	// The comparison is exact, with no tolerance. A matrix that is off by a rounding error in one
	// entry counts as a real transform, and clone_geometry then applies it.
	static bool is_identity(const Matrix4x3f &m) {
		for(uint32_t i = 0; i < 12; i++) {
			if(m.m[i] != Matrix4x3f::identity.m[i]) return false;
		}
		return true;
	}

	// global transform of the last node of the mesh that holds the geometry
	static Matrix4x3f get_geometry_transform(const Mesh &mesh, const MeshGeometry &geometry) {
		// Counting down and reading i - 1 lets the unsigned index stop at 0, and a mesh without
		// nodes skips the loop. When several nodes share the geometry, the first hit here decides
		// and the other placements are ignored.
		for(uint32_t i = mesh.getNumNodes(); i > 0; i--) {
			const MeshNode node = mesh.getNode(i - 1);
			if(node.findGeometry(geometry) != Maxu32) return to_matrix4x3f(node.getGlobalTransform());
		}
		// A geometry that no node holds gets the identity, so clone_geometry leaves its
		// coordinates as they are.
		return Matrix4x3f::identity;
	}

	// a copy of the geometry with its node transform applied
	static MeshGeometry clone_geometry(const Mesh &mesh, const MeshGeometry &geometry) {
		Matrix4x3f transform = get_geometry_transform(mesh, geometry);
		// The transform is applied to a clone because the loaded mesh still holds the source
		// geometry and must not move with it.
		MeshGeometry ret = geometry.clonePtr();
		if(!is_identity(transform)) ret.setTransform(transform, true);
		return ret;
	}

	// num is capped by the list size, so a caller may ask for one summary without checking that a
	// mesh is loaded.
	static void print_summaries(const Run &run, uint32_t num) {
		for(uint32_t i = 0; i < num && i < run.meshes.size(); i++) print_info(run.meshes[i], run.names[i]);
	}

	// the list holds one unnamed mesh
	static void set_result(Run &run, const Mesh &mesh) {
		// The mesh passed in can be a reference to run.meshes[0], as in merge_targets and
		// merge_animations. The copy has to be taken before clear(), which ends the life of that
		// element.
		Mesh result = mesh;
		run.meshes.clear();
		run.names.clear();
		run.meshes.append(result);
		// meshes and names are parallel lists read with the same index, so each change to one
		// needs the same change to the other.
		run.names.append(String());
	}

	/*
	 */
	bool command_remove(Run &run, const Call &call) {
		// Each row fills one of the two type columns, and 0 in the other means the word does not
		// select that kind. The first matching row is taken, so row order matters when a word fits
		// more than one.
		static const struct {
			Word word;
			uint32_t indices;
			uint32_t attribute;
		} types[] = {
			{ WordPoint, MeshIndices::TypePoint, 0 }, { WordLine, MeshIndices::TypeLine, 0 },
			{ WordTriangle, MeshIndices::TypeTriangle, 0 }, { WordQuadrilateral, MeshIndices::TypeQuadrilateral, 0 },
			{ WordTetrahedron, MeshIndices::TypeTetrahedron, 0 }, { WordMaterial, MeshIndices::TypeMaterial, 0 },
			{ WordGroup, MeshIndices::TypeGroup, 0 }, { WordEdge, MeshIndices::TypeEdge, 0 },
			{ WordBasis, 0, MeshAttribute::TypeBasis }, { WordNormal, 0, MeshAttribute::TypeNormal },
			{ WordTangent, 0, MeshAttribute::TypeTangent }, { WordBinormal, 0, MeshAttribute::TypeBinormal },
			{ WordTexCoord, 0, MeshAttribute::TypeTexCoord }, { WordWeight, 0, MeshAttribute::TypeWeights },
			{ WordJoint, 0, MeshAttribute::TypeJoints }, { WordColor, 0, MeshAttribute::TypeColor },
			{ WordCrease, 0, MeshAttribute::TypeCrease },
		};
		bool nodes = false, geometries = false, animations = false, attachments = false, textures = false;
		// Bit n stands for type value n: a type of 3 would set 1u << 3, which is 8. Several words
		// can therefore be collected first and removed in one pass over the geometries.
		uint32_t indices_mask = 0, attributes_mask = 0;
		for(uint32_t index = call.first; index < call.end; index++) {
			const char *word = run.argv[index];
			// the first match wins: "no" is nodes, "te" textures, "at" attachments
			if(word_is(WordNode, word)) nodes = true;
			else if(word_is(WordGeometry, word)) geometries = true;
			else if(word_is(WordAnimation, word)) animations = true;
			else if(word_is(WordAttachment, word)) attachments = true;
			else if(word_is(WordTexture, word)) textures = true;
			else {
				for(const auto &row : types) {
					if(!word_is(row.word, word)) continue;
					// Without the test for 0, an attribute row would also set bit 0 of the index
					// mask, and an index row bit 0 of the attribute mask.
					indices_mask |= (row.indices) ? 1u << row.indices : 0u;
					attributes_mask |= (row.attribute) ? 1u << row.attribute : 0u;
					break;
				}
			}
		}
		// The command fails only when no word at all was recognised. An unknown word beside a
		// known one is passed over.
		if(!nodes && !geometries && !animations && !attachments && !textures && indices_mask == 0 && attributes_mask == 0) {
			Log::printf(Log::Error, "%s: invalid option for remove \"%s\"\n", run.program, run.argv[call.first]);
			return false;
		}
		// Runs one kind of removal over the loaded meshes and times each mesh separately. The
		// calls below run in their written order, whatever the order of the words on the command
		// line.
		auto each = [&run](bool selected, const char *message, auto &&work) {
			if(!selected) return;
			for(uint32_t i = 0; i < run.meshes.size(); i++) {
				uint64_t begin = Time::current();
				work(run.meshes[i]);
				print_verbose(run.names[i], message, begin);
			}
		};
		each(nodes, "remove nodes", [](Mesh &mesh) { mesh.clearNodes(); });
		// Only the image and blob contents of the parameters are cleared; the materials and their
		// parameters stay. The loops take geometry and material by value and rely on such copies
		// still referring to the data of the mesh.
		each(textures, "remove textures", [](Mesh &mesh) {
			for(MeshGeometry geometry : mesh.getGeometries()) {
				for(MeshMaterial material : geometry.getMaterials()) {
					for(uint32_t i = 0; i < material.getNumParameters(); i++) {
						material.getParameterImage(i).clear();
						material.getParameterBlob(i).clear();
					}
				}
			}
		});
		each(geometries, "remove geometries", [](Mesh &mesh) {
			// The nodes give up their geometries before the mesh list is cleared, so no node is
			// left holding a geometry that the mesh has dropped.
			for(MeshNode node : mesh.getNodes()) node.clearGeometries();
			mesh.clearGeometries();
		});
		each(animations, "remove animations", [](Mesh &mesh) { mesh.clearAnimations(); });
		each(attachments, "remove attachments", [](Mesh &mesh) {
			for(MeshNode node : mesh.getNodes()) node.clearAttachments();
		});
		each(indices_mask != 0, "remove indices", [indices_mask](Mesh &mesh) {
			for(MeshGeometry geometry : mesh.getGeometries()) {
				// Walking from the end means a removal does not shift the entries still to be
				// visited: taking out entry 2 of three leaves 0 and 1 in place.
				for(uint32_t i = geometry.getNumIndices(); i > 0; i--) {
					MeshIndices indices = geometry.getIndices(i - 1);
					// Shifting a 32-bit value by 32 or more is undefined, so a type outside the
					// mask is tested first and kept.
					if(indices.getType() < 32 && (indices_mask & (1u << indices.getType()))) geometry.removeIndices(indices);
				}
				// The material word covers two things: the material indices removed above and the
				// material objects of the geometry removed here.
				if(indices_mask & (1u << MeshIndices::TypeMaterial)) {
					for(uint32_t i = geometry.getNumMaterials(); i > 0; i--) {
						MeshMaterial material = geometry.getMaterial(i - 1);
						geometry.removeMaterial(material);
					}
				}
			}
		});
		each(attributes_mask != 0, "remove attribute", [attributes_mask](Mesh &mesh) {
			for(MeshGeometry geometry : mesh.getGeometries()) {
				for(uint32_t i = geometry.getNumAttributes(); i > 0; i--) {
					MeshAttribute attribute = geometry.getAttribute(i - 1);
					if(attribute.getType() >= 32 || (attributes_mask & (1u << attribute.getType())) == 0) continue;
					MeshIndices indices = attribute.getIndices();
					// Indices go only with the last attribute that uses them. If two selected
					// attributes share one set, the first sees a count of 2 and leaves it, and the
					// second sees 1 and removes it too. An attribute that stays keeps its indices.
					if(indices && geometry.getNumAttributes(indices) == 1) geometry.removeIndices(indices);
					geometry.removeAttribute(attribute);
				}
				// Joints are dropped when either weights or joints are selected, even if the other
				// attribute was not named and remains.
				if(attributes_mask & ((1u << MeshAttribute::TypeWeights) | (1u << MeshAttribute::TypeJoints))) {
					for(uint32_t i = geometry.getNumJoints(); i > 0; i--) {
						MeshJoint joint = geometry.getJoint(i - 1);
						geometry.removeJoint(joint);
					}
				}
			}
		});
		return true;
	}

	/*
	 */
	static bool fail_targets(Run &run) {
		Log::printf(Log::Error, "%s: can't merge targets from input meshes\n", run.program);
		print_summaries(run, run.meshes.size());
		return false;
	}

	// The first mesh is the base and the later ones supply targets. Geometries are paired by
	// position and attributes by type, and each attribute that differs from the base is added to
	// the base geometry as a further attribute.
	static bool merge_targets(Run &run) {
		uint64_t begin = Time::current();
		if(run.meshes.size() < 2) return fail_targets(run);
		Mesh &mesh = run.meshes[0];
		// The geometry counts are compared before anything is added, because the loop below uses
		// the base's index e on every other mesh.
		for(uint32_t k = 1; k < run.meshes.size(); k++) {
			if(run.meshes[k].getNumGeometries() != mesh.getNumGeometries()) return fail_targets(run);
		}
		for(uint32_t e = 0; e < mesh.getNumGeometries(); e++) {
			MeshGeometry geometry = mesh.getGeometry(e);
			// the attributes the geometry had before this command
			Array<MeshAttribute> attributes = geometry.getAttributes();
			// The loop walks a separate array, so clones added to the geometry below are not
			// themselves taken as base attributes.
			for(MeshAttribute &attribute : attributes) {
				for(uint32_t k = 1; k < run.meshes.size(); k++) {
					MeshGeometry other = run.meshes[k].getGeometry(e);
					MeshAttribute target = other.getAttribute(attribute.getType(), 0);
					// A target that is absent or compares equal adds nothing. With three meshes
					// where only the last differs, one attribute with index 2 is added and index 1
					// is not used.
					if(!target || attribute.compare(target, Matrix4x3f::identity, 1e-6f, true) == 0) continue;
					MeshIndices indices = attribute.getIndices(), target_indices = target.getIndices();
					if(attribute.getSize() != target.getSize() || attribute.getFormat() != target.getFormat()) return fail_targets(run);
					// The clone is attached to the base's own indices below, so its values line up
					// only if both sides are unindexed or their indices compare equal.
					if((bool)indices != (bool)target_indices || (indices && indices.compare(target_indices) != 0)) return fail_targets(run);
					MeshAttribute clone = target.clonePtr();
					if(indices) geometry.addAttribute(clone, indices, true);
					else geometry.addAttribute(clone, true);
					clone.setName(other.getName().get());
					// k is the position of the source mesh in the list, which keeps targets of the
					// same type apart and ties those from one mesh together.
					clone.setIndex(k);
				}
			}
		}
		set_result(run, mesh);
		print_verbose(run.names[0], "merge", begin);
		return true;
	}

	// Rebuilds the animations of the later meshes on the node list of the first one, pairing nodes
	// by name, so the meshes may order their nodes differently. Animations the first mesh already
	// has stay.
	static bool merge_animations(Run &run) {
		uint64_t begin = Time::current();
		if(run.meshes.size() < 2) {
			Log::printf(Log::Error, "%s: can't combine animations from input meshes\n", run.program);
			print_summaries(run, run.meshes.size());
			return false;
		}
		Mesh &mesh = run.meshes[0];
		if(mesh.getNumNodes() == 0) {
			Log::printf(Log::Error, "%s: can't animate mesh without nodes\n", run.program);
			print_summaries(run, 1);
			return false;
		}
		for(uint32_t k = 1; k < run.meshes.size(); k++) {
			Mesh &other = run.meshes[k];
			for(const MeshAnimation &source : other.getAnimations()) {
				MeshAnimation animation(mesh, source.getName().get());
				// Transform c belongs to node c of the first mesh, so the array is sized before
				// getTransform(c) is used below.
				animation.setNumTransforms(mesh.getNumNodes());
				for(uint32_t c = 0; c < mesh.getNumNodes(); c++) {
					uint32_t i = other.findNode(mesh.getNode(c).getName().get());
					// A node with no namesake in the other mesh, or one beyond the transforms of
					// the source, gets no keys.
					if(i == Maxu32 || i >= source.getNumTransforms()) continue;
					const MeshTransform transform = source.getTransform(i);
					float64_t factor = 1.0;
					const MeshAnimation first = mesh.getAnimation(0);
					// The new animation already counts as part of the mesh, so more than one means
					// an earlier animation exists to measure against. If the first mesh had none,
					// the first source is taken at factor 1 and becomes the reference for those
					// after it.
					if(mesh.getNumAnimations() > 1 && c < first.getNumTransforms()) {
						Vector3d t0 = first.getTransform(c).getTranslate(0.0);
						Vector3d ts = transform.getTranslate(0.0);
						// The factor brings the source to the size of the reference by comparing
						// translation lengths at time 0. A reference of (0, 3, 4) has length 5 and
						// a source of (0, 0, 10) has length 10, which gives 0.5.
						float64_t l0 = std::sqrt(t0.x * t0.x + t0.y * t0.y + t0.z * t0.z);
						float64_t ls = std::sqrt(ts.x * ts.x + ts.y * ts.y + ts.z * ts.z);
						// a source at the origin at time 0 keeps its scale
						factor = (ls > 0.0) ? l0 / ls : 1.0;
					}
					MeshTransform dest = animation.getTransform(c);
					// Only translations carry a unit of length, so the factor goes to them and the
					// other keys are taken over unchanged.
					dest.setTranslateKeys(transform.getTranslateKeys(), factor);
					dest.setRotateKeys(transform.getRotateKeys());
					dest.setScaleKeys(transform.getScaleKeys());
					dest.setMorphKeys(transform.getMorphKeys());
				}
			}
		}
		set_result(run, mesh);
		print_verbose(run.names[0], "merge", begin);
		return true;
	}

	bool command_merge(Run &run, const Call &call) {
		// Words act in the order given, each on the result of the one before. After a target or
		// animation merge a single mesh is left, so a second such word fails on the mesh count.
		for(uint32_t index = call.first; index < call.end; index++) {
			const char *word = run.argv[index];
			if(word_is(WordGeometry, word)) {
				for(uint32_t i = 0; i < run.meshes.size(); i++) {
					Mesh &mesh = run.meshes[i];
					uint64_t begin = Time::current();
					uint32_t before = mesh.getNumGeometries();
					mesh.mergeGeometries();
					// The bounds are rebuilt because the merge has changed which geometries the
					// mesh consists of.
					mesh.createBounds(true, run.async);
					String message = String::format("merge geometries (%u -> %u)", before, mesh.getNumGeometries());
					print_verbose(run.names[i], message.get(), begin);
				}
			} else if(word_is(WordTarget, word)) {
				if(!merge_targets(run)) return false;
			} else if(word_is(WordAnimation, word)) {
				if(!merge_animations(run)) return false;
			}
		}
		return true;
	}

	/*
	 */
	bool command_combine(Run &run, const Call&) {
		uint64_t begin = Time::current();
		uint32_t num_geometries = 0;
		// Geometries are counted over all meshes, so a single mesh with two of them can be
		// combined as well.
		for(const Mesh &mesh : run.meshes) num_geometries += mesh.getNumGeometries();
		if(num_geometries < 2) {
			Log::printf(Log::Error, "%s: can't combine geometries from input meshes\n", run.program);
			print_summaries(run, run.meshes.size());
			return false;
		}
		Mesh result;
		MeshNode root(result);
		for(const Mesh &mesh : run.meshes) {
			// The first mesh with a known basis sets that of the result, and later meshes do not
			// change it.
			if(result.getBasis() == Mesh::BasisUnknown) result.setBasis(mesh.getBasis());
			for(const MeshGeometry &geometry : mesh.getGeometries()) {
				MeshGeometry clone = clone_geometry(mesh, geometry);
				// The child node is given a name but no transform, since clone_geometry has
				// already applied the old node's transform to the geometry.
				MeshNode child(&root, geometry.getName().get());
				result.addGeometry(clone, child, true);
			}
		}
		set_result(run, result);
		print_verbose(run.names[0], "combine", begin);
		return true;
	}

	/*
	 */
	// an index argument read whole and below num, else the line is logged with the argument
	static bool read_index(const Run &run, uint32_t argument, uint32_t num, const char *what, uint32_t &index) {
		const char *str = run.argv[argument];
		uint32_t size = 0;
		// Text that is not a number yields Maxu32, which fails the range test. With num 3, "2"
		// passes, "3" is out of range and "2x" fails because not every character was read.
		index = (is_number(str)) ? String::tou32(str, 10, &size) : Maxu32;
		if(size == strlen(str) && index < num) return true;
		Log::printf(Log::Error, "%s: invalid %s index \"%s\"\n", run.program, what, run.argv[argument]);
		return false;
	}

	bool command_geometry(Run &run, const Call &call) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			Mesh &mesh = run.meshes[i];
			uint64_t begin = Time::current();
			uint32_t index = 0;
			// A mesh without this geometry is logged and left unchanged while the loop goes on,
			// and the command still succeeds.
			if(!read_index(run, call.first, mesh.getNumGeometries(), "geometry", index)) continue;
			const MeshGeometry geometry = mesh.getGeometry(index);
			Mesh result;
			// The result starts empty, so the basis is carried over by hand. Other geometries,
			// nodes and animations of the old mesh are not.
			result.setBasis(mesh.getBasis());
			MeshGeometry clone = clone_geometry(mesh, geometry);
			MeshNode node(geometry.getName().get());
			result.addGeometry(clone, node, true);
			run.meshes[i] = result;
			print_verbose(run.names[i], "get geometry", begin);
		}
		return true;
	}

	bool command_name(Run &run, const Call &call) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			// This changes the name stored in the mesh. The label in run.names, which the messages
			// print, stays the same.
			run.meshes[i].setName(run.argv[call.first]);
			print_verbose(run.names[i], "set name", begin);
		}
		return true;
	}

	// the element the first argument numbers in every mesh takes the second as its name
	template <class Count, class Name> static bool set_element_name(Run &run, const Call &call, const char *what, const char *message, Count count, Name name) {
		// count gives the limit that read_index checks against, and name is called only with an
		// index that passed. A mesh with too few elements is logged and skipped without failing
		// the command.
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			uint32_t index = 0;
			if(!read_index(run, call.first, count(run.meshes[i]), what, index)) continue;
			name(run.meshes[i], index, run.argv[call.first + 1]);
			print_verbose(run.names[i], message, begin);
		}
		return true;
	}

	bool command_nname(Run &run, const Call &call) {
		return set_element_name(run, call, "node", "set node name", [](const Mesh &mesh) { return mesh.getNumNodes(); },
			[](Mesh &mesh, uint32_t index, const char *name) { mesh.getNode(index).setName(name); });
	}

	bool command_gname(Run &run, const Call &call) {
		return set_element_name(run, call, "geometry", "set geometry name", [](const Mesh &mesh) { return mesh.getNumGeometries(); },
			[](Mesh &mesh, uint32_t index, const char *name) { mesh.getGeometry(index).setName(name); });
	}

	bool command_aname(Run &run, const Call &call) {
		return set_element_name(run, call, "animation", "set animation name", [](const Mesh &mesh) { return mesh.getNumAnimations(); },
			[](Mesh &mesh, uint32_t index, const char *name) { mesh.getAnimation(index).setName(name); });
	}

	bool command_atname(Run &run, const Call &call) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			uint32_t geometry_index = 0, attribute_index = 0;
			if(!read_index(run, call.first, run.meshes[i].getNumGeometries(), "geometry", geometry_index)) continue;
			MeshGeometry geometry = run.meshes[i].getGeometry(geometry_index);
			// The limit for the attribute index comes from the geometry just found, so the
			// geometry index has to be read first. The arguments "0 2 uv" name attribute 2 of
			// geometry 0 "uv".
			if(!read_index(run, call.first + 1, geometry.getNumAttributes(), "attribute", attribute_index)) continue;
			geometry.getAttribute(attribute_index).setName(run.argv[call.first + 2]);
			print_verbose(run.names[i], "set attribute name", begin);
		}
		return true;
	}

} // namespace MeshTool
