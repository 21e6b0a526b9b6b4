// Whole-mesh operations: geometry operations over every candidate geometry,
// one pool task each, and the restructuring of the mesh as a whole (winding,
// order, instancing of equal geometries, merging of geometries placed alike).
#include <core/PelkAsyncTasks.h>
#include <core/PelkLog.h>
#include <core/PelkMap.h>
#include <core/PelkSort.h>

#include "PelkMesh.h"
#include "PelkMeshAnimation.h"
#include "PelkMeshGeometry.h"
#include "PelkMeshMaterial.h"
#include "PelkMeshNode.h"

namespace Pelk {

	namespace {

		/// Geometries of solid or line indices.
		bool has_surface_indices(const MeshGeometry *geometry) {
			return (geometry->hasSolidIndices() || geometry->hasIndices(MeshIndices::TypeLine));
		}

		/// The geometry call on every candidate that does not hold the result
		/// already (unless forced): one task each with a pool and at least two
		/// geometries, else in order on the calling thread. Both paths skip
		/// alike, so that their results agree. Every candidate is called even
		/// after a failure; true when all succeeded.
		template <class Candidate, class Done, class Call> bool run_geometries(const Array<MeshGeometry*> &geometries, Async *async, bool force, const Candidate &candidate, const Done &done, const Call &call) {
			uint32_t num = geometries.size();
			if(async == nullptr || num < 2) {
				bool ret = true;
				for(MeshGeometry *geometry : geometries) {
					// The &= does not short-circuit, so a failed call does not keep the later
					// geometries from theirs.
					if(candidate(geometry) && (force || !done(geometry))) ret &= call(geometry);
				}
				return ret;
			}
			ArrayStack<uint8_t, 1024> results;
			results.resize(num);
			// Starts as success, so that a geometry skipped below does not turn the overall result
			// false.
			for(uint32_t i = 0; i < num; i++) results[i] = 1;
			{
				AsyncTasks tasks(async, num);
				for(uint32_t i = 0; i < num; i++) {
					MeshGeometry *geometry = geometries[i];
					if(!candidate(geometry) || (!force && done(geometry))) continue;
					// The call object is copied into the task, while results stays in this frame.
					// Each task writes its own byte, so no lock is needed. Reading the bytes after
					// the block relies on the tasks having finished when it closes.
					tasks.run([call](MeshGeometry *geometry, uint8_t *result) { *result = (call(geometry)) ? 1 : 0; }, geometry, results.get() + i);
				}
			}
			bool ret = true;
			for(uint32_t i = 0; i < num; i++) ret &= (results[i] != 0);
			return ret;
		}

		// Exact comparison without tolerance: 1.0 and 1.0000001 differ, and a matrix holding a NaN
		// does not even equal itself. The merge relies on this to join only geometries with the
		// very same placement.
		bool is_equal(const Matrix4x3d &m0, const Matrix4x3d &m1) {
			for(uint32_t i = 0; i < 3; i++) {
				for(uint32_t j = 0; j < 4; j++) {
					if(m0.rows[i].v[j] != m1.rows[i].v[j]) return false;
				}
			}
			return true;
		}

		bool is_equal(const Matrix4x3f &m0, const Matrix4x3f &m1) {
			for(uint32_t i = 0; i < 3; i++) {
				for(uint32_t j = 0; j < 4; j++) {
					if(m0.rows[i].v[j] != m1.rows[i].v[j]) return false;
				}
			}
			return true;
		}

		bool is_identity(const Matrix4x3d &m) {
			return is_equal(m, Matrix4x3d::identity);
		}

	} // namespace

	/*****************************************************************************\
	 *
	 * Creation and optimisation of every geometry
	 *
	\*****************************************************************************/

	bool Mesh::createBounds(bool force, Async *async) {
		// Passes true as the helper's force, so every geometry is called and the done test is not
		// consulted. The caller's force goes to the geometry itself, which applies it to its own
		// bounds.
		return run_geometries(geometries, async, true,
			[](const MeshGeometry*) { return true; },
			[](const MeshGeometry*) { return false; },
			[force](MeshGeometry *geometry) { return geometry->createBounds(force, Maxu32); });
	}

	bool Mesh::createBasis(float32_t angle, bool force, Async *async) {
		// A geometry without solid indices, or one that already has the attribute when not forced,
		// is skipped and counts as success. False therefore means that a call was made and
		// returned Maxu32. The normals, tangents and islands below follow the same scheme.
		return run_geometries(geometries, async, force,
			[](const MeshGeometry *geometry) { return geometry->hasSolidIndices(); },
			[](const MeshGeometry *geometry) { return geometry->hasAttribute(MeshAttribute::TypeBasis, 0); },
			[angle, force](MeshGeometry *geometry) { return (geometry->createBasis(angle, force, Maxu32, Maxu32, Maxu32, false) != Maxu32); });
	}

	bool Mesh::createNormals(float32_t angle, bool force, Async *async) {
		// Line indices qualify as well, unlike for the basis and the tangents, which need solid
		// ones.
		return run_geometries(geometries, async, force,
			[](const MeshGeometry *geometry) { return has_surface_indices(geometry); },
			[](const MeshGeometry *geometry) { return geometry->hasAttribute(MeshAttribute::TypeNormal, 0); },
			[angle, force](MeshGeometry *geometry) { return (geometry->createNormals(angle, force, Maxu32, false) != Maxu32); });
	}

	bool Mesh::createTangents(bool force, Async *async) {
		return run_geometries(geometries, async, force,
			[](const MeshGeometry *geometry) { return geometry->hasSolidIndices(); },
			[](const MeshGeometry *geometry) { return geometry->hasAttribute(MeshAttribute::TypeTangent, 0); },
			[force](MeshGeometry *geometry) { return (geometry->createTangents(force, Maxu32, Maxu32, Maxu32, false) != Maxu32); });
	}

	bool Mesh::createIslands(uint32_t max_attributes, uint32_t max_primitives, bool force, Async *async) {
		return run_geometries(geometries, async, force,
			[](const MeshGeometry *geometry) { return geometry->hasSolidIndices(); },
			[](const MeshGeometry *geometry) { return geometry->hasIndices(MeshIndices::TypeIsland); },
			[max_attributes, max_primitives, force](MeshGeometry *geometry) { return (geometry->createIslands(max_attributes, max_primitives, force, Maxu32, Maxu32, false) != Maxu32); });
	}

	bool Mesh::optimizeIndices(uint32_t cache, bool transparent, Async *async) {
		// No earlier result can be recognised here, so the helper is forced and every geometry
		// with solid indices is processed on each call.
		return run_geometries(geometries, async, true,
			[](const MeshGeometry *geometry) { return geometry->hasSolidIndices(); },
			[](const MeshGeometry*) { return false; },
			[cache, transparent](MeshGeometry *geometry) { return geometry->optimizeIndices(cache, transparent, Maxu32, Maxu32); });
	}

	bool Mesh::optimizeAttributes(Async *async) {
		// the same candidates with and without a pool, so that the results agree
		return run_geometries(geometries, async, true,
			[](const MeshGeometry *geometry) { return (geometry->getNumIndices() != 0); },
			[](const MeshGeometry*) { return false; },
			[](MeshGeometry *geometry) { return geometry->optimizeAttributes(Maxu32); });
	}

	void Mesh::optimizeMaterials() {
		for(MeshGeometry *geometry : geometries) geometry->optimizeMaterials();
	}

	void Mesh::optimizeAnimations(float32_t threshold) {
		for(MeshAnimation *animation : animations) animation->optimizeTransforms(threshold);
	}

	bool Mesh::packAttributes(bool remove) {
		bool ret = true;
		for(MeshGeometry *geometry : geometries) {
			// Geometries without indices are passed over and do not affect the result. As above, a
			// failure does not stop the loop.
			if(geometry->getNumIndices()) ret &= geometry->packAttributes(remove);
		}
		return ret;
	}

	bool Mesh::unpackAttributes(bool remove) {
		bool ret = true;
		for(MeshGeometry *geometry : geometries) {
			if(geometry->getNumIndices()) ret &= geometry->unpackAttributes(remove);
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Winding
	 *
	\*****************************************************************************/

	bool Mesh::optimizeWinding(bool counterwise) {
		// placements that keep the orientation count for, mirrored ones against
		ArrayStack<float32_t, 1024> weights;
		// One weight per geometry, addressed by geometry->index, so every index must equal the
		// geometry's position in the mesh's array.
		weights.resize(geometries.size());
		for(uint32_t i = 0; i < geometries.size(); i++) weights[i] = 0.0f;
		for(const MeshNode *node : nodes) {
			Matrix4x3d transform = node->global_transform * node->pivot_transform;
			for(const MeshGeometry *geometry : node->geometries) {
				// A node may list a geometry of another mesh, whose index refers to that mesh's
				// array and not to weights.
				if(geometry->mesh != this) continue;
				Matrix4x3d m = transform * Matrix4x3d(geometry->transform);
				// A negative determinant means a mirrored placement. A geometry placed once
				// plainly and twice mirrored ends at 1 - 2 = -1, so the mirrored placements win.
				weights[geometry->index] += (m.getDeterminant() > 0.0) ? 1.0f : -1.0f;
			}
		}
		bool ret = false;
		for(uint32_t i = 0; i < geometries.size(); i++) {
			MeshGeometry *geometry = geometries[i];
			// Flips when the sign of the weight disagrees with the flag: with counterwise false,
			// geometries of negative weight are flipped; with true, those of zero or positive
			// weight. A tie and an unplaced geometry both have weight 0 and count as not mirrored.
			if(!geometry->hasSolidIndices() || (weights[i] < 0.0f) == counterwise) continue;
			geometry->flipWinding();
			ret = true;
		}
		return ret;
	}

	/*****************************************************************************\
	 *
	 * Order of nodes and geometries
	 *
	\*****************************************************************************/

	void Mesh::set_index(MeshNode *root, uint32_t &node_index, uint32_t &geometry_index) {
		// an explicit stack: chains of any depth are safe
		ArrayStack<MeshNode*, 256> stack;
		stack.append(root);
		while(stack.size()) {
			MeshNode *node = stack[stack.size() - 1];
			stack.removeBack();
			// Numbers are handed out at the first visit only; Maxu32 marks an object that has none
			// yet. A geometry shared by several nodes thus takes its number from the first node
			// that reaches it.
			if(node->index == Maxu32) node->index = node_index++;
			for(MeshGeometry *geometry : node->geometries) {
				if(geometry->mesh == this && geometry->index == Maxu32) geometry->index = geometry_index++;
			}
			// Pushed in reverse so that the first child is popped next, which gives depth-first
			// order with siblings in list order.
			for(uint32_t i = node->children.size(); i > 0; i--) {
				MeshNode *child = node->children[i - 1];
				// A child in another mesh is left out together with everything below it, since its
				// index belongs to that mesh.
				if(child->mesh == this) stack.append(child);
			}
		}
	}

	// Clears all indices, numbers the trees from their roots, then moves tracks, nodes and
	// geometries to their new numbers. The arrays themselves stay untouched until the numbering
	// has proved complete, so a failure only has to restore the indices.
	bool Mesh::optimizeOrder() {
		for(MeshNode *node : nodes) node->index = Maxu32;
		for(MeshGeometry *geometry : geometries) geometry->index = Maxu32;
		uint32_t node_index = 0, geometry_index = 0;
		for(MeshNode *node : nodes) {
			if(node->parent == nullptr && node->index == Maxu32) set_index(node, node_index, geometry_index);
		}
		// Nodes not reached from a root of this mesh have no number, for example one whose parent
		// belongs to another mesh. The numbers would then be no permutation, and placing by them
		// would index with Maxu32.
		if(node_index != nodes.size()) {
			// every index is its position again, so that the finds keep working
			for(uint32_t i = 0; i < nodes.size(); i++) nodes[i]->index = i;
			for(uint32_t i = 0; i < geometries.size(); i++) geometries[i]->index = i;
			Log::printf(Log::Error, "Mesh::optimizeOrder(): invalid nodes hierarchy\n");
			return false;
		}
		for(MeshGeometry *geometry : geometries) {
			// Geometries that no visited node places go to the end, in their former order.
			if(geometry->index == Maxu32) geometry->index = geometry_index++;
		}

		// the animation tracks move with their nodes
		ArrayStack<uint32_t, 1024> positions;
		positions.resize(nodes.size());
		// Has to run before nodes is rearranged: i is still the old slot and the index already the
		// new one. With positions[0] = 2, the track from slot 0 goes to slot 2.
		for(uint32_t i = 0; i < nodes.size(); i++) positions[i] = nodes[i]->index;
		for(MeshAnimation *animation : animations) {
			auto permute = [&](auto &array) {
				// An array without exactly one entry per node, such as an empty one, is left as it
				// is.
				if(array.size() != positions.size()) return;
				auto old_array = array;
				for(uint32_t i = 0; i < positions.size(); i++) array[positions[i]] = old_array[i];
			};
			permute(animation->transforms);
			permute(animation->local_transforms);
			permute(animation->global_transforms);
			permute(animation->morph_transforms);
		}

		// the indices are a permutation: place every object at its number
		Array<MeshNode*> old_nodes = nodes;
		// Reads from the copy, because writing in place would overwrite pointers that have not
		// been moved yet.
		for(MeshNode *node : old_nodes) nodes[node->index] = node;
		Array<MeshGeometry*> old_geometries = geometries;
		for(MeshGeometry *geometry : old_geometries) geometries[geometry->index] = geometry;
		return true;
	}

	/*****************************************************************************\
	 *
	 * Merging of geometries placed alike
	 *
	\*****************************************************************************/

	void Mesh::mergeGeometries() {
		// node slots placing every geometry: one that is also placed elsewhere
		// would vanish from, or grow under, its other nodes
		ArrayStack<uint32_t, 1024> placements;
		placements.resize(geometries.size());
		for(uint32_t i = 0; i < geometries.size(); i++) placements[i] = 0;
		for(const MeshNode *node : nodes) {
			for(const MeshGeometry *geometry : node->geometries) {
				if(geometry->mesh == this) placements[geometry->index]++;
			}
		}
		// Returns the node's geometry if it may take part in a merge, else null. It must be the
		// node's only one, belong to this mesh, be placed exactly once, and have no parent or
		// child geometries and no joints.
		auto is_mergeable = [&](const MeshNode *node) -> MeshGeometry* {
			if(node->geometries.size() != 1) return nullptr;
			MeshGeometry *geometry = node->geometries[0];
			if(geometry->mesh != this || placements[geometry->index] != 1) return nullptr;
			if(geometry->parent_0 || geometry->parent_1 || geometry->children.size()) return nullptr;
			if(geometry->joints.size()) return nullptr;
			return geometry;
		};
		// Merging appends buffer to buffer by position, so both geometries need the same number of
		// index buffers and attributes, in the same order and with the same types. Materials must
		// compare equal one by one too.
		auto is_alike = [](const MeshGeometry *ga, const MeshGeometry *gb) {
			if(!is_equal(ga->transform, gb->transform)) return false;
			if(ga->indices.size() != gb->indices.size()) return false;
			for(uint32_t k = 0; k < ga->indices.size(); k++) {
				if(ga->indices[k]->getType() != gb->indices[k]->getType()) return false;
			}
			if(ga->attributes.size() != gb->attributes.size()) return false;
			for(uint32_t k = 0; k < ga->attributes.size(); k++) {
				const MeshAttribute *a = ga->attributes[k], *b = gb->attributes[k];
				if(a->getType() != b->getType() || a->getFormat() != b->getFormat() || a->getIndex() != b->getIndex()) return false;
				// The index buffers are different objects in the two geometries, so their
				// positions are compared instead. Attribute k must use the same numbered buffer on
				// both sides, or the joined indices would address the wrong entries.
				uint32_t ia = (a->getIndices()) ? ga->findIndices(a->getIndices()) : Maxu32;
				uint32_t ib = (b->getIndices()) ? gb->findIndices(b->getIndices()) : Maxu32;
				if(ia != ib) return false;
			}
			if(ga->materials.size() != gb->materials.size()) return false;
			for(uint32_t k = 0; k < ga->materials.size(); k++) {
				if(ga->materials[k]->compare(gb->materials[k]) != 0) return false;
			}
			return true;
		};

		for(uint32_t i = 0; i < nodes.size(); i++) {
			MeshNode *a = nodes[i];
			MeshGeometry *ga = is_mergeable(a);
			if(ga == nullptr) continue;
			// j advances only when the node at j stays in the list. Deleting b brings the next
			// node into its slot, and as j is greater than i, a keeps its position.
			for(uint32_t j = i + 1; j < nodes.size();) {
				MeshNode *b = nodes[j];
				MeshGeometry *gb = is_mergeable(b);
				if(gb == nullptr || gb == ga || !is_equal(a->global_transform, b->global_transform) || !is_equal(a->pivot_transform, b->pivot_transform) || !is_alike(ga, gb)) {
					j++;
					continue;
				}
				// every buffer's entries move by the size of an attribute it addresses
				ArrayStack<uint32_t, 64> offsets;
				offsets.resize(ga->indices.size());
				for(uint32_t k = 0; k < ga->indices.size(); k++) {
					offsets[k] = 0;
					for(const MeshAttribute *attribute : ga->attributes) {
						// Read before the attributes grow in the next step. If ga has 24
						// positions, those of gb land from 24 on, and index 5 of gb has to become
						// 29.
						if(attribute->getIndices() == ga->indices[k]) offsets[k] = attribute->getSize();
					}
				}
				for(uint32_t k = 0; k < ga->attributes.size(); k++) ga->attributes[k]->addAttribute(gb->attributes[k]);
				for(uint32_t k = 0; k < ga->indices.size(); k++) ga->indices[k]->addIndices(gb->indices[k], offsets[k], true);
				// the joined geometry covers both; bounds missing on one side stay missing
				if(ga->bound_box.isValid() && gb->bound_box.isValid()) ga->bound_box.expand(gb->bound_box);
				else ga->bound_box.clear();
				if(ga->bound_sphere.isValid() && gb->bound_sphere.isValid()) ga->bound_sphere.expand(gb->bound_sphere);
				else ga->bound_sphere.clear();

				// Empties the node's list first, so that no node refers to gb when it is deleted.
				b->geometries.clear();
				// Keeps placements in step with the mesh's geometry indices once gb is gone. The
				// index has to be read before the delete.
				placements.remove(gb->index);
				delete gb;
				// A node that still carries attachments or children stays, now without geometry.
				if(b->attachments.size() == 0 && b->children.size() == 0) {
					delete b;
				} else {
					j++;
				}
			}
		}
	}

	/*****************************************************************************\
	 *
	 * Instances of equal geometries
	 *
	\*****************************************************************************/

	namespace {

		// What a node gets in exchange for a geometry it lists: the geometry to use from now on,
		// and the extra transform that makes up for the difference.
		struct Geometry {
			MeshGeometry *geometry;
			Matrix4x3d transform;
		};

		// Three-way comparison for the sort. It brings geometries that compare equal next to each
		// other, so that looking back over a few kept ones can find duplicates.
		struct GeometryCompare {
			float32_t threshold;
			int32_t operator()(const MeshGeometry *g0, const MeshGeometry *g1) const {
				return g0->compare(g1, Matrix4x3f::identity, threshold, false);
			}
		};

		Matrix4x3f transpose3(const Matrix4x3f &m) {
			Matrix4x3f ret(Matrix4x3f::identity);
			for(uint32_t i = 0; i < 3; i++) {
				for(uint32_t j = 0; j < 3; j++) ret.rows[i].v[j] = m.rows[j].v[i];
			}
			return ret;
		}

		/// The similarity moving the positions of k onto those of g through
		/// matching extreme vertices; identity when they do not span a volume.
		Matrix4x3f get_align_transform(const MeshAttribute *g, const MeshAttribute *k) {
			uint32_t num = g->getSize();
			if(num == 0 || k->getSize() != num) return Matrix4x3f::identity;
			// Slots 0 to 2 hold the vertex with the largest x, y and z, slots 3 to 5 the smallest.
			// They are vertex numbers taken from g alone and used in k as well, so matching relies
			// on both having their vertices in the same order.
			uint32_t extremes[6] = { 0, 0, 0, 0, 0, 0 };
			for(uint32_t i = 1; i < num; i++) {
				const Vector3f &p = g->get<Vector3f>(i);
				for(uint32_t c = 0; c < 3; c++) {
					if(p.v[c] > g->get<Vector3f>(extremes[c]).v[c]) extremes[c] = i;
					if(p.v[c] < g->get<Vector3f>(extremes[c + 3]).v[c]) extremes[c + 3] = i;
				}
			}
			const Vector3f &p0 = g->get<Vector3f>(extremes[0]);
			const Vector3f &q0 = k->get<Vector3f>(extremes[0]);
			bool used[6] = { true, false, false, false, false, false };
			Vector3f a[3], b[3];
			float32_t length_a = 0.0f, length_b = 0.0f;
			for(uint32_t n = 0; n < 3; n++) {
				uint32_t best = Maxu32;
				// Starts below zero so that an extreme coinciding with p0, at distance 0, can
				// still be picked when nothing farther is left.
				float32_t distance = -1.0f;
				for(uint32_t e = 1; e < 6; e++) {
					if(used[e]) continue;
					float32_t d = length2(g->get<Vector3f>(extremes[e]) - p0);
					if(d > distance) {
						distance = d;
						best = e;
					}
				}
				used[best] = true;
				a[n] = g->get<Vector3f>(extremes[best]) - p0;
				b[n] = k->get<Vector3f>(extremes[best]) - q0;
				length_a += length(a[n]);
				length_b += length(b[n]);
			}
			// Without any edge length in k the ratio below would divide by zero. Written as a
			// negation, the test also catches NaN.
			if(!(length_b > 0.0f)) return Matrix4x3f::identity;
			// Ratio of the summed edge lengths: edges of 2, 4 and 6 in g against 1, 2 and 3 in k
			// give 12 / 6 = 2. The edges of k are multiplied by it below, so that the rotation
			// carries no scale of its own.
			float32_t scale = length_a / length_b;
			Matrix4x3f ma(Matrix4x3f::identity), mb(Matrix4x3f::identity);
			for(uint32_t n = 0; n < 3; n++) {
				for(uint32_t c = 0; c < 3; c++) {
					ma.rows[n].v[c] = a[n].v[c];
					mb.rows[n].v[c] = b[n].v[c] * scale;
				}
			}
			// R maps the edges of k onto those of g: rows b_n R^T = a_n
			Matrix4x3f rotation = transpose3(inverse(mb) * ma);
			// Applied from right to left: q0 goes to the origin, then come scale and rotation, and
			// the origin moves to p0. This is only a proposal; the caller compares the geometries
			// under it before accepting a match.
			return Matrix4x3f::translate(p0) * rotation * Matrix4x3f::scale(scale) * Matrix4x3f::translate(-q0);
		}

	} // namespace

	// Each pass sorts the geometries, replaces duplicates by a kept one, normalises the kept ones
	// and then updates the nodes. A depth of 0 does nothing, 1 only normalises, and a larger one
	// compares each geometry with up to depth - 1 of the latest kept, so 4 looks back at three.
	void Mesh::optimizeGeometries(float32_t threshold, uint32_t depth) {
		if(depth == 0) return;
		Map<const MeshGeometry*, Geometry> map;
		Array<MeshGeometry*> removed;
		bool repeat = true;
		while(repeat) {
			uint32_t num = geometries.size();
			// From here until the loop below renumbers them, geometry indices no longer match
			// positions.
			quickSort(geometries.get(), num, GeometryCompare { threshold });

			uint32_t count = 0;
			for(uint32_t i = 0; i < num; i++) {
				MeshGeometry *g = geometries[i];
				uint32_t position = g->findAttribute(MeshAttribute::TypePosition, 0);
				const MeshAttribute *gp = (position != Maxu32) ? g->attributes[position] : nullptr;
				MeshGeometry *match = nullptr;
				Matrix4x3f match_transform = Matrix4x3f::identity;
				for(uint32_t n = 1; depth >= 2 && n <= depth - 1 && n <= count && match == nullptr; n++) {
					// The front of the array holds the count geometries kept so far. Since count
					// never passes i, writing there cannot overwrite one that has not been
					// examined.
					MeshGeometry *k = geometries[count - n];
					Matrix4x3f t = Matrix4x3f::identity;
					if(gp) {
						// Equal attribute counts make position a valid slot in k; the next test
						// then checks that this slot really holds matching positions.
						if(k->indices.size() != g->indices.size() || k->attributes.size() != g->attributes.size() || k->materials.size() != g->materials.size() || k->joints.size() != g->joints.size()) continue;
						const MeshAttribute *kp = k->attributes[position];
						if(kp->getSize() != gp->getSize() || kp->getType() != gp->getType() || kp->getFormat() != gp->getFormat()) continue;
						// An alignment is worked out only when the positions do not already agree
						// as they are.
						if(gp->getFormat() == FormatRGBf32 && gp->compare(kp, t, threshold, true) != 0) t = get_align_transform(gp, kp);
					}
					if(g->compare(k, t, threshold, true) == 0) {
						match = k;
						match_transform = t;
					}
				}
				if(match) {
					// As t takes the vertices of k to those of g, a node that placed g can place
					// the match after this extra transform: it undoes the match's own transform,
					// applies t, then that of g. The products use doubles to limit rounding.
					map.append(g, Geometry { match, Matrix4x3d(g->transform) * Matrix4x3d(match_transform) * inverse(Matrix4x3d(match->transform)) });
					// Detached from the mesh by hand, because the array is being compacted here.
					// The delete waits until the nodes have let go of the pointer.
					g->mesh = nullptr;
					g->index = Maxu32;
					removed.append(g);
					continue;
				}
				if(gp && gp->getFormat() == FormatRGBf32) {
					Matrix4x3f p = gp->getMinTransform();
					Matrix4x3f former = g->transform;
					Matrix4x3f joint_itransform = g->joint_itransform;
					// The vertices move by p, so nodes placing g need the opposite. The entry maps
					// g to itself with that correction: if former is the identity and p moves x by
					// -5, the nodes get a move of +5.
					if(g->setTransform(p, true)) map.append(g, Geometry { g, Matrix4x3d(former) * inverse(Matrix4x3d(p)) });
					// without joints the bind transform means nothing: moved, it would
					// keep every later copy from matching this geometry
					if(g->joints.size() == 0) g->joint_itransform = joint_itransform;
				}
				geometries[count] = g;
				g->index = count;
				count++;
			}
			// Removing duplicates and normalising the rest can bring other equal geometries
			// together in the next sort, so passes go on until one removes nothing.
			repeat = (count != num);
			geometries.resize(count);

			// the children made here already place their geometry where it belongs
			uint32_t num_nodes = nodes.size();
			for(uint32_t i = 0; i < num_nodes; i++) {
				MeshNode *node = nodes[i];
				for(uint32_t j = 0; j < node->geometries.size();) {
					// A geometry absent from the map was neither replaced nor moved, so its slot
					// stays as it is.
					auto it = map.find(node->geometries[j]);
					if(!it) {
						j++;
						continue;
					}
					MeshGeometry *e = it->data.geometry;
					Matrix4x3d x = it->data.transform;
					node->geometries[j] = e;
					if(is_identity(x)) {
						j++;
					} else if(node->geometries.size() == 1 && node->attachments.size() == 0) {
						// Children are placed relative to the global transform, so changing that
						// would move them too. The pivot acts on the geometries alone and takes
						// the correction instead.
						if(node->children.size()) {
							node->pivot_transform = node->pivot_transform * x;
						} else {
							node->local_transform = node->local_transform * x;
							node->global_transform = node->global_transform * x;
						}
						j++;
					} else {
						// The next geometry takes slot j, so j is not advanced. The replaced one
						// moves to a child node of its own, because the correction must not affect
						// the node's other geometries or its attachments.
						node->geometries.remove(j);
						MeshNode *child = new MeshNode(this, node, nullptr);
						child->local_transform = x;
						child->global_transform = node->global_transform * x;
						child->geometries.append(e);
					}
				}
			}
			// The keys include geometries about to be deleted, so the map must not carry over into
			// the next pass.
			map.clear();
			for(MeshGeometry *g : removed) delete g;
			removed.clear();
		}
	}

} // namespace Pelk
