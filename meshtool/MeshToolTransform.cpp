// The transform commands (geometry data and node hierarchy, or the node
// hierarchy only), -center and the bounding-volume commands.
#include <cmath>
#include <cstring>

#include <math/NorvaneMatrix.h>

#include "MeshToolRun.h"

namespace MeshTool {

	// positions by the matrix, directions by its linear part (normals by the
	// inverse transpose, renormalised), joints by the inverse
	static void transform_geometries(Mesh &mesh, const Matrix4x3f &transform, bool directions) {
		// Joint inverses are multiplied on the right by the inverse, so a joint still sees the
		// moved vertex where it was: (J * inverse(T)) * (T * p) = J * p. Without this step skinned
		// geometry would be moved away from its skeleton.
		Matrix4x3f itransform = inverse(transform);
		for(MeshGeometry geometry : mesh.getGeometries()) {
			for(MeshJoint joint : geometry.getJoints()) joint.setITransform(joint.getITransform() * itransform);
			for(MeshAttribute attribute : geometry.getAttributes()) {
				// Callers pass directions as false for a pure translation, which has no effect on
				// directions.
				if(attribute.isPosition()) attribute.setTransform(transform);
				else if(directions && (attribute.isBasis() || attribute.isNormal() || attribute.isTangent() || attribute.isBinormal())) attribute.setDirectionTransform(transform);
			}
			// The bounds are rebuilt last, once the positions have moved, since the stored ones
			// describe the old positions.
			geometry.createBounds(true, 0xffffffffu);
		}
	}

	bool command_transform(Run &run, const Call &call) {
		static const float64_t radians = 0.017453292519943295;
		const char *word = call.word;
		// A leading n selects the node-only form and is then stepped over, so "ntranslate" is
		// matched below as "translate". The words compared here don't start with n themselves, so
		// one letter is enough.
		bool node_only = (word[0] == 'n');
		if(node_only) word++;
		bool uniform = (strcmp(word, "s") == 0);
		float64_t values[3] = {};
		// read_f32 decides whether the argument is accepted, but its float result is dropped. The
		// same text is parsed again in double, so 0.1 doesn't enter the matrix as 0.10000000149.
		for(uint32_t i = 0; i < ((uniform) ? 1u : 3u); i++) {
			float32_t value = 0.0f;
			if(!read_f32(run, call, call.first + i, value)) return false;
			values[i] = String::tof64(run.argv[call.first + i]);
		}
		if(uniform) values[1] = values[2] = values[0];

		Matrix4x3d transform = Matrix4x3d::identity;
		if(strcmp(word, "translate") == 0) {
			transform.m03 = values[0];
			transform.m13 = values[1];
			transform.m23 = values[2];
		} else if(strcmp(word, "rotate") == 0) {
			float64_t c[3], s[3];
			for(uint32_t i = 0; i < 3; i++) {
				c[i] = std::cos(values[i] * radians);
				s[i] = std::sin(values[i] * radians);
			}
			// The matrices are written row by row and act on column vectors, with the translation
			// in the fourth column.
			Matrix4x3d rx(1.0, 0.0, 0.0, 0.0, 0.0, c[0], -s[0], 0.0, 0.0, s[0], c[0], 0.0);
			Matrix4x3d ry(c[1], 0.0, s[1], 0.0, 0.0, 1.0, 0.0, 0.0, -s[1], 0.0, c[1], 0.0);
			Matrix4x3d rz(c[2], -s[2], 0.0, 0.0, s[2], c[2], 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
			// The rightmost factor acts first: x, then y, then z. With 90 90 0 the point (0,1,0)
			// goes to (0,0,1) by x and then to (1,0,0) by y; the reverse order would end at
			// (0,0,1).
			transform = rz * ry * rx;
		} else {
			// The remaining words are scales, and "s" comes here too with its one value already
			// copied to the three axes.
			transform.m00 = values[0];
			transform.m11 = values[1];
			transform.m22 = values[2];
		}
		String message = (uniform) ? String::format("%s %f", call.word, values[0]) : String::format("%s %f %f %f", call.word, values[0], values[1], values[2]);

		// the geometry data carries the transform; moving the nodes as well would
		// apply it twice in the writers that place geometry by global transforms
		if(!node_only) {
			// Geometry takes a float matrix, so the narrowing happens once, after the double
			// products. The node path below keeps the double matrix.
			Matrix4x3f transformf = to_matrix4x3f(transform);
			for(uint32_t i = 0; i < run.meshes.size(); i++) {
				uint64_t begin = Time::current();
				transform_geometries(run.meshes[i], transformf, true);
				print_verbose(run.names[i], message.get(), begin);
			}
			return true;
		}
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			Mesh &mesh = run.meshes[i];
			mesh.createGlobalTransforms(transform);
			// Animations need the same matrix as the nodes, or playing one would bring the nodes
			// back to their old placement.
			for(MeshAnimation animation : mesh.getAnimations()) animation.setTransform(transform);
			print_verbose(run.names[i], message.get(), begin);
		}
		return true;
	}

	/*
	 */
	bool command_center(Run &run, const Call&) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			Mesh &mesh = run.meshes[i];
			BoundBoxd box = mesh.getBoundBox();
			Matrix4x3f transform = Matrix4x3f::identity;
			// The offset is minus the middle of the box, worked out in double before narrowing. A
			// box from 2 to 6 in x gives -4, and the mesh then spans -2 to 2.
			transform.m03 = (float32_t)(-(box.min.x + box.max.x) * 0.5);
			transform.m13 = (float32_t)(-(box.min.y + box.max.y) * 0.5);
			transform.m23 = (float32_t)(-(box.min.z + box.max.z) * 0.5);
			// an empty mesh has no centre
			if(box.isValid()) transform_geometries(mesh, transform, false);
			print_verbose(run.names[i], "center mesh", begin);
		}
		return true;
	}

	bool command_mbound(Run &run, const Call&) {
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			Mesh &mesh = run.meshes[i];
			BoundBoxd box = mesh.getBoundBox();
			BoundBoxf boxf(Vector3f((float32_t)box.min.x, (float32_t)box.min.y, (float32_t)box.min.z), Vector3f((float32_t)box.max.x, (float32_t)box.max.y, (float32_t)box.max.z));
			Vector3f center = (boxf.min + boxf.max) * 0.5f;
			Vector3f corner = boxf.max - center;
			// The sphere is drawn around the box, not fitted to the vertices: its radius is half
			// the box diagonal. A box from (0,0,0) to (2,4,4) has its centre and corner offset at
			// (1,2,2), which gives radius 3.
			BoundSpheref sphere(center, std::sqrt(corner.x * corner.x + corner.y * corner.y + corner.z * corner.z));
			for(MeshGeometry geometry : mesh.getGeometries()) {
				geometry.setBoundBox(boxf);
				geometry.setBoundSphere(sphere);
			}
			print_verbose(run.names[i], "mesh bound", begin);
		}
		return true;
	}

	// Scales only the stored bounds of each geometry; vertices, joints and nodes are left alone.
	bool command_bs(Run &run, const Call &call) {
		float32_t value = 0.0f;
		if(!read_f32(run, call, call.first, value)) return false;
		float64_t scale = String::tof64(run.argv[call.first]);
		for(uint32_t i = 0; i < run.meshes.size(); i++) {
			uint64_t begin = Time::current();
			for(MeshGeometry geometry : run.meshes[i].getGeometries()) {
				// a diagonal matrix: the sphere grows by |s|, the box about the origin
				BoundSpheref sphere = geometry.getBoundSphere();
				BoundBoxf box = geometry.getBoundBox();
				float64_t factor = std::fabs(scale);
				// empty bounds stay empty
				if(sphere.isValid()) {
					sphere.center = Vector3f((float32_t)(sphere.center.x * scale), (float32_t)(sphere.center.y * scale), (float32_t)(sphere.center.z * scale));
					sphere.radius = (float32_t)(sphere.radius * factor);
					geometry.setBoundSphere(sphere);
				}
				if(!box.isValid()) continue;
				float64_t center[3], extent[3];
				for(uint32_t j = 0; j < 3; j++) {
					// Centre and half extent are scaled separately so that a negative scale can't
					// swap min and max. For 1 to 3 scaled by -2, centre 2 becomes -4 and extent 1
					// becomes 2, giving -6 to -2. The extent must be taken before the centre is
					// scaled.
					center[j] = (box.min.v[j] + (float64_t)box.max.v[j]) * 0.5;
					extent[j] = box.max.v[j] - center[j];
					center[j] *= scale;
					extent[j] *= factor;
				}
				box = BoundBoxf(Vector3f((float32_t)(center[0] - extent[0]), (float32_t)(center[1] - extent[1]), (float32_t)(center[2] - extent[2])), Vector3f((float32_t)(center[0] + extent[0]), (float32_t)(center[1] + extent[1]), (float32_t)(center[2] + extent[2])));
				geometry.setBoundBox(box);
			}
			print_verbose(run.names[i], "scale bounds", begin);
		}
		return true;
	}

} // namespace MeshTool
