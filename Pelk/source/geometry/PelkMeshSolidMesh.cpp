// Entry points of the solid generation: one geometry, and a whole mesh whose
// nodes, materials and links are copied while every geometry is made solid
// under one percentage. Joints and animations stay behind.
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshSolid.h"

namespace Pelk {

	/*
	 */
	bool MeshSolid::MeshProgress::setMeshProgress(uint32_t progress) {
		// The base is only stored here. The caller's callback is not run, and true comes back so
		// that the work goes on.
		mesh_progress = progress;
		return true;
	}

	bool MeshSolid::MeshProgress::setGeometryProgress(uint32_t progress) {
		// Each geometry fills an equal share above the base: with 4 geometries and a base of 50, a
		// geometry at 40 gives 50 + 40 / 4 = 60. The test keeps a zero count out of the division.
		uint32_t value = mesh_progress + ((num_geometries) ? progress / num_geometries : 0);
		// A value that does not rise is dropped and answered with true, so the caller's callback
		// sees no repeats and no steps back.
		if(value <= old_progress) return true;
		old_progress = value;
		return func->run(value);
	}

	/*
	 */
	bool MeshSolid::create(MeshGeometry *dest, const MeshGeometry *src, float32_t ratio, float32_t threshold, const ProgressCallback *func, uint32_t position) {
		MeshGeometrySolid *solid = new MeshGeometrySolid();
		bool ret = solid->create(dest, src, ratio, threshold, func, position);
		delete solid;
		return ret;
	}

	// Nodes and geometries are copied before any link is made, because links are resolved through
	// the two tables by source index and may point forward.
	bool MeshSolid::create(Mesh *dest, const Mesh *src, float32_t ratio, float32_t threshold, const ProgressCallback *func) {
		MeshProgress progress;
		ProgressCallback mesh_func;
		ProgressCallback geometry_func;
		if(func) {
			progress.func = func;
			progress.num_geometries = src->getNumGeometries();
			// Both callbacks keep this pointer to a local, so they are valid only during this
			// call.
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
			nodes[i] = new MeshNode(*src->getNode(i));
			dest->addNode(nodes[i], false);
		}

		// geometries, each from a fresh solid
		uint32_t num_geometries = src->getNumGeometries();
		// A slot that is null marks a geometry without a usable copy, and the link passes below
		// skip it.
		Array<MeshGeometry*> geometries(num_geometries, (MeshGeometry*)nullptr);
		uint32_t last_progress = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry *src_geometry = src->getGeometry(i);
			MeshGeometry *geometry = new MeshGeometry(src_geometry->getName().get());
			geometry->setTransform(src_geometry->getTransform(), false);
			dest->addGeometry(geometry, nullptr, false);
			geometries[i] = geometry;
			for(const MeshMaterial *src_material : src_geometry->getMaterials()) {
				geometry->addMaterial(new MeshMaterial(src_material), nullptr, false);
			}

			MeshGeometrySolid solid;
			bool ret = solid.create(geometry, src_geometry, ratio, threshold, (func) ? &geometry_func : nullptr, Maxu32);
			if(ret && geometry->validate()) {
				if(func) {
					// The share follows the index, not the number of successes: 3 geometries give
					// 33, 66 and 100, and if the second fails the base stays at 33 until the third
					// is done.
					uint32_t p = (i * 100 + 100) / num_geometries;
					if(p != last_progress) {
						last_progress = p;
						mesh_func.run(p);
					}
				}
			} else {
				// Cleared before the delete, so that no link pass reaches the freed geometry.
				geometries[i] = nullptr;
				delete geometry;
			}
		}

		// node links
		for(uint32_t i = 0; i < num_nodes; i++) {
			const MeshNode *src_node = src->getNode(i);
			MeshNode *node = nodes[i];
			for(const MeshNode *child : src_node->getChildren()) {
				PELK_ASSERT(child->getIndex() < num_nodes, "MeshSolid::create(): invalid node index");
				if(child->getIndex() < num_nodes) node->addChild(nodes[child->getIndex()], true);
			}
			for(const MeshGeometry *g : src_node->getGeometries()) {
				PELK_ASSERT(g->getIndex() < num_geometries, "MeshSolid::create(): invalid geometry index");
				MeshGeometry *geometry = (g->getIndex() < num_geometries) ? geometries[g->getIndex()] : nullptr;
				// A node whose geometry failed stays in the mesh, just without that geometry.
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
				// Parents are compared among the source pointers, and one child may take both
				// links. If one of its parents failed, only the link to the other is made.
				if(c->getParent0() == g) geometry->addChild0(child, false);
				if(c->getParent1() == g) geometry->addChild1(child, false);
			}
		}

		// Failed geometries do not change the result.
		return true;
	}

} // namespace Pelk
