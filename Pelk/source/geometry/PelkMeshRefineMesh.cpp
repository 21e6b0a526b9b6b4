// Entry points of subdivision: one geometry through two alternating
// intermediates, and a whole mesh whose structure is copied once around its
// subdivided geometries.
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshRefine.h"

namespace Pelk {

	/*
	 */
	bool MeshRefine::subdiv(MeshGeometry *dest, const MeshGeometry *src, uint32_t steps, uint32_t position) {
		PELK_ASSERT(dest != src, "MeshRefine::subdiv(): dest is src");
		// Zero steps succeed without touching dest, so no copy of src is made.
		if(steps == 0) return true;
		MeshSubdiv subdiv;
		subdiv.setRecords(false);
		MeshGeometry intermediates[2];
		const MeshGeometry *source = src;
		MeshGeometry *previous = nullptr;
		uint32_t attribute = position;
		// Source and target alternate: with steps = 3 the loop writes intermediates[0], then
		// intermediates[1], then dest, so no step reads the geometry it writes.
		for(uint32_t i = 0; i < steps; i++) {
			// only the last step writes dest and its bounds
			bool last = (i + 1 == steps);
			MeshGeometry *target = (last) ? dest : &intermediates[i & 1];
			// The count passed down is what remains including this step: 3, 2, 1 for three steps.
			// A failure in an earlier step returns before dest has been handed to refine.
			if(!subdiv.refine(target, source, attribute, steps - i, last)) return false;
			// At this point previous is the source this step has just consumed; clearing it
			// readies the slot for reuse in the following step. It is null in the first step, so
			// the caller's src is never cleared.
			if(previous) previous->clear();
			previous = target;
			source = target;
			// the new position attribute comes first
			attribute = 0;
		}
		return true;
	}

	/*
	 */
	// the structure once around geometries subdivided whole, each ending at
	// its first failed step
	static void subdiv_mesh(Mesh *dest, const Mesh *src, uint32_t steps) {
		dest->setName(src->getName().get());
		dest->setBasis(src->getBasis());

		// nodes
		uint32_t num_nodes = src->getNumNodes();
		// nodes[i] stands for source node i, and joints and links below are resolved through that
		// index. Links are made in a later pass, because a child may have a higher index than its
		// parent and must exist first.
		Array<MeshNode*> nodes(num_nodes);
		for(uint32_t i = 0; i < num_nodes; i++) {
			nodes[i] = new MeshNode(*src->getNode(i));
			dest->addNode(nodes[i], false);
		}

		// geometries with their joints and materials
		uint32_t num_geometries = src->getNumGeometries();
		Array<MeshGeometry*> geometries(num_geometries, (MeshGeometry*)nullptr);
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry *src_geometry = src->getGeometry(i);
			MeshGeometry *geometry = new MeshGeometry(src_geometry->getName().get());
			geometry->setTransform(src_geometry->getTransform(), false);
			dest->addGeometry(geometry, nullptr, false);
			geometries[i] = geometry;

			for(const MeshJoint *src_joint : src_geometry->getJoints()) {
				MeshJoint *joint = new MeshJoint(src_joint);
				const MeshNode *src_node = src_joint->getNode();
				if(src_node) {
					PELK_ASSERT(src_node->getIndex() < num_nodes, "MeshRefine::subdiv(): invalid joint node");
					// A joint whose source has no node, or one out of range, gets no node set
					// here.
					if(src_node->getIndex() < num_nodes) joint->setNode(nodes[src_node->getIndex()]);
				}
				geometry->addJoint(joint, nullptr, nullptr, false);
			}
			for(const MeshMaterial *src_material : src_geometry->getMaterials()) {
				geometry->addMaterial(new MeshMaterial(src_material), nullptr, false);
			}

			if(!MeshRefine::subdiv(geometry, src_geometry, steps) || !geometry->validate()) {
				// A null slot keeps the other entries aligned with the source indices and makes
				// both link passes below skip this geometry.
				geometries[i] = nullptr;
				delete geometry;
			}
		}

		// animations
		for(uint32_t i = 0; i < src->getNumAnimations(); i++) {
			dest->addAnimation(new MeshAnimation(src->getAnimation(i)), false);
		}

		// node links
		for(uint32_t i = 0; i < num_nodes; i++) {
			const MeshNode *src_node = src->getNode(i);
			MeshNode *node = nodes[i];
			for(const MeshNode *child : src_node->getChildren()) {
				if(child->getIndex() < num_nodes) node->addChild(nodes[child->getIndex()], true);
			}
			for(const MeshGeometry *g : src_node->getGeometries()) {
				MeshGeometry *geometry = (g->getIndex() < num_geometries) ? geometries[g->getIndex()] : nullptr;
				if(geometry) node->addGeometry(geometry, false);
			}
		}

		// geometry links between surviving copies
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry *g = src->getGeometry(i);
			MeshGeometry *geometry = geometries[i];
			if(geometry == nullptr) continue;
			for(const MeshGeometry *c : g->getChildren()) {
				MeshGeometry *child = (c->getIndex() < num_geometries) ? geometries[c->getIndex()] : nullptr;
				if(child == nullptr) continue;
				// The two parent slots are tested apart, since a geometry can be the parent of the
				// same child through either one or both.
				if(c->getParent0() == g) geometry->addChild0(child, false);
				if(c->getParent1() == g) geometry->addChild1(child, false);
			}
		}
	}

	bool MeshRefine::subdiv(Mesh *dest, const Mesh *src, uint32_t steps) {
		PELK_ASSERT(dest != src, "MeshRefine::subdiv(): dest is src");
		if(steps == 0) return true;
		subdiv_mesh(dest, src, steps);
		return true;
	}

} // namespace Pelk
