// Entry points of the reducer: one geometry, and a whole mesh whose structure
// is copied and whose geometries are reduced in turn under one percentage.
#include <foundation/PelkMesh.h>
#include <foundation/PelkMeshAnimation.h>
#include <foundation/PelkMeshGeometry.h>
#include <foundation/PelkMeshJoint.h>
#include <foundation/PelkMeshMaterial.h>
#include <foundation/PelkMeshNode.h>

#include "PelkMeshReduce.h"

namespace Pelk {

	/*
	 */
	bool MeshReduce::MeshProgress::setMeshProgress(uint32_t progress) {
		// Only the base is stored here, as the percentage of the mesh already done; func hears of
		// it through the next setGeometryProgress() call.
		mesh_progress = progress;
		return true;
	}

	bool MeshReduce::MeshProgress::setGeometryProgress(uint32_t progress) {
		// A geometry's own percentage is scaled to its share of the mesh: with 4 geometries, a
		// base of 25 and a progress of 50 give 25 + 12 = 37. A zero count adds nothing instead of
		// dividing by zero.
		uint32_t value = mesh_progress + ((num_geometries) ? progress / num_geometries : 0);
		// Values that do not rise are swallowed and count as "go on", so func sees each percentage
		// at most once and in ascending order.
		if(value <= old_progress) return true;
		old_progress = value;
		return func->run(value);
	}

	/*
	 */
	bool MeshReduce::collapse(MeshGeometry *dest, const MeshGeometry *src, float32_t ratio, float32_t threshold, const ProgressCallback *func, uint32_t position, float32_t *error) {
		if(error) *error = 0.0f;
		MeshCollapse *reducer = new MeshCollapse();
		bool ret = reducer->reduce(dest, src, ratio, threshold, func, position, error);
		delete reducer;
		return ret;
	}

	/*
	 */
	template <class Reducer> static bool reduce_mesh(Mesh *dest, const Mesh *src, float32_t ratio, float32_t threshold, const MeshReduce::ProgressCallback *func, float32_t *error) {
		if(error) *error = 0.0f;
		// One reducer serves all geometries in turn; the template asks of it only a default
		// constructor and this reduce() signature.
		Reducer reducer;

		MeshReduce::MeshProgress progress;
		MeshReduce::ProgressCallback mesh_func;
		MeshReduce::ProgressCallback geometry_func;
		if(func) {
			progress.func = func;
			progress.num_geometries = src->getNumGeometries();
			// Both callbacks hold a pointer to the local progress, so they must not outlive this
			// call.
			MeshReduce::MeshProgress *p = &progress;
			mesh_func = MeshReduce::ProgressCallback([p](uint32_t value) { return p->setMeshProgress(value); });
			geometry_func = MeshReduce::ProgressCallback([p](uint32_t value) { return p->setGeometryProgress(value); });
		}

		dest->setName(src->getName().get());
		dest->setBasis(src->getBasis());

		// nodes
		uint32_t num_nodes = src->getNumNodes();
		// Copies keep the source order, so a source node's index finds its copy. All of them must
		// exist before the joints and node links below look them up.
		Array<MeshNode*> nodes(num_nodes);
		for(uint32_t i = 0; i < num_nodes; i++) {
			nodes[i] = new MeshNode(*src->getNode(i));
			dest->addNode(nodes[i], false);
		}

		// geometries
		uint32_t num_geometries = src->getNumGeometries();
		// An entry that is null stands for a geometry that was not kept, and the link passes skip
		// it.
		Array<MeshGeometry*> geometries(num_geometries, (MeshGeometry*)nullptr);
		uint32_t last_progress = 0;
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry *src_geometry = src->getGeometry(i);
			MeshGeometry *geometry = new MeshGeometry(src_geometry->getName().get());
			geometry->setTransform(src_geometry->getTransform(), false);
			dest->addGeometry(geometry, nullptr, false);
			geometries[i] = geometry;

			for(const MeshJoint *src_joint : src_geometry->getJoints()) {
				MeshJoint *joint = new MeshJoint(src_joint);
				const MeshNode *src_node = src_joint->getNode();
				// The joint is pointed at the copied node, so that it refers to dest and not to
				// src.
				if(src_node && src_node->getIndex() < num_nodes) joint->setNode(nodes[src_node->getIndex()]);
				geometry->addJoint(joint, nullptr, nullptr, false);
			}
			for(const MeshMaterial *src_material : src_geometry->getMaterials()) {
				geometry->addMaterial(new MeshMaterial(src_material), nullptr, false);
			}

			float32_t geometry_error = 0.0f;
			bool ret = reducer.reduce(geometry, src_geometry, ratio, threshold, (func) ? &geometry_func : nullptr, Maxu32, (error) ? &geometry_error : nullptr);
			// A geometry that fails here is dropped without failing the whole mesh.
			if(ret && geometry->validate()) {
				// For ordinary numbers this keeps the largest error of the geometries; the negated
				// test also lets a NaN through.
				if(error && !(geometry_error <= *error)) *error = geometry_error;
				if(func) {
					// Three geometries give 33, 66 and 100. With more than 100 of them neighbours
					// can share a percentage, which is then passed on once.
					uint32_t p = (i * 100 + 100) / num_geometries;
					if(p != last_progress) {
						last_progress = p;
						if(!mesh_func.run(p)) return false;
					}
				}
			} else {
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
			// Links wait for a pass of their own because a child may have a higher index than its
			// parent.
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

		// geometry links
		for(uint32_t i = 0; i < num_geometries; i++) {
			const MeshGeometry *g = src->getGeometry(i);
			MeshGeometry *geometry = geometries[i];
			if(geometry == nullptr) continue;
			for(const MeshGeometry *c : g->getChildren()) {
				MeshGeometry *child = (c->getIndex() < num_geometries) ? geometries[c->getIndex()] : nullptr;
				if(child == nullptr) continue;
				// Each parent slot is tested by itself, so a child that names g in both is linked
				// twice, once per slot.
				if(c->getParent0() == g) geometry->addChild0(child, false);
				if(c->getParent1() == g) geometry->addChild1(child, false);
			}
		}

		return true;
	}

	bool MeshReduce::collapse(Mesh *dest, const Mesh *src, float32_t ratio, float32_t threshold, const ProgressCallback *func, float32_t *error) {
		return reduce_mesh<MeshCollapse>(dest, src, ratio, threshold, func, error);
	}

} // namespace Pelk
