// Entry points of the cluster graph: one geometry, and a whole mesh whose
// structure is copied while every geometry is replaced by its hierarchy.
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshGraph.h"

namespace Pelk {

	/*
	 */
	bool MeshGraph::MeshProgress::setMeshProgress(uint32_t progress) {
		// Only the base is stored here, without reaching the user's callback; the next
		// setGeometryProgress() adds its share to it.
		mesh_progress = progress;
		return true;
	}

	bool MeshGraph::MeshProgress::setGeometryProgress(uint32_t progress) {
		// A geometry's own percentage is scaled down to its share of the mesh. With 4 geometries
		// and the second one at 50, the base is 25 and the value 25 + 50 / 4 = 37.
		uint32_t value = mesh_progress + ((num_geometries) ? progress / num_geometries : 0);
		// The callback sees rising values only; a repeated or lower one counts as success, so the
		// work goes on.
		if(old_progress >= value) return true;
		old_progress = value;
		return func->run(value);
	}

	/*
	 */
	bool MeshGraph::create(Array<MeshGeometry*> &dest, MeshGeometry *src, uint32_t max_attributes, uint32_t max_primitives, const ProgressCallback *func, Async *async) {
		MeshGeometryGraph graph;
		return graph.create(dest, src, max_attributes, max_primitives, func, async);
	}

	bool MeshGraph::create(Mesh *dest, Mesh *src, uint32_t max_attributes, uint32_t max_primitives, const ProgressCallback *func, Async *async) {
		MeshProgress progress(func, src->getNumGeometries());
		ProgressCallback mesh_func;
		ProgressCallback geometry_func;
		if(func) {
			// Both callbacks share this one state through a pointer to a local, so neither may be
			// run after create() returns.
			MeshProgress *p = &progress;
			mesh_func = ProgressCallback([p](uint32_t value) { return p->setMeshProgress(value); });
			geometry_func = ProgressCallback([p](uint32_t value) { return p->setGeometryProgress(value); });
		}

		dest->setName(src->getName().get());
		dest->setBasis(src->getBasis());

		// nodes
		uint32_t num_nodes = src->getNumNodes();
		Array<MeshNode*> nodes(num_nodes);
		for(uint32_t i = 0; i < num_nodes; i++) {
			// nodes[i] is the copy of source node i. Joints and links below are translated by that
			// index, so the copies must exist before the geometries are built.
			nodes[i] = new MeshNode(*src->getNode(i));
			dest->addNode(nodes[i], false);
		}

		// geometries: the first root of each hierarchy stands for the source geometry
		uint32_t num_geometries = src->getNumGeometries();
		// An entry stays null for a geometry that is skipped or fails, and the node links then
		// leave it out.
		Array<MeshGeometry*> roots(num_geometries, (MeshGeometry*)nullptr);
		Array<MeshGeometry*> work;
		uint32_t last_progress = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			MeshGeometry *src_geometry = src->getGeometry(i);
			if(src_geometry->getNumChildren()) continue;
			work.clear();
			MeshGeometryGraph graph;
			bool ret = graph.create(work, src_geometry, max_attributes, max_primitives, (func) ? &geometry_func : nullptr, async);
			// The size is tested before work[0] is read. A failed geometry loses its partial
			// results and is passed over, while the others are still built.
			if(!ret || work.size() == 0 || !work[0]->validate()) {
				for(MeshGeometry *geometry : work) delete geometry;
				continue;
			}
			MeshGeometry *root = work[0];
			root->setName(src_geometry->getName());
			root->setTransform(src_geometry->getTransform(), false);
			for(MeshGeometry *geometry : work) dest->addGeometry(geometry, nullptr, false);
			roots[i] = root;
			for(const MeshJoint *src_joint : src_geometry->getJoints()) {
				MeshJoint *joint = new MeshJoint(src_joint);
				const MeshNode *src_node = src_joint->getNode();
				// The copied joint is pointed at the destination's node rather than the source's.
				if(src_node && src_node->getIndex() < num_nodes) joint->setNode(nodes[src_node->getIndex()]);
				root->addJoint(joint, nullptr, nullptr, false);
			}
			for(const MeshMaterial *src_material : src_geometry->getMaterials()) {
				root->addMaterial(new MeshMaterial(src_material), nullptr, false);
			}
			if(func) {
				uint32_t p = (i * 100 + 100) / num_geometries;
				// With 200 geometries the first gives 100 / 200 = 0 and is not passed on, the
				// second gives 1.
				if(p > last_progress) {
					mesh_func.run(p);
					last_progress = p;
				}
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
				// The links wait until here because they need the finished roots.
				MeshGeometry *root = (g->getIndex() < num_geometries) ? roots[g->getIndex()] : nullptr;
				if(root) node->addGeometry(root, false);
			}
		}
		return true;
	}

} // namespace Pelk
