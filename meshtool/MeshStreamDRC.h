// Draco meshes and point clouds ("drc", magic "DRAC"), read only. Every
// readable attribute is named with its Draco unique id in decimal and bound
// to the one triangle index buffer, which the glTF reader relies on.
#pragma once

#include <format/NorvaneMesh.h>

namespace draco {
	class PointCloud;
}

namespace MeshTool {

	class MeshStreamDRC : public Norvane::MeshStream {
	public:
		MeshStreamDRC();

		bool load(Norvane::Stream &stream, Norvane::Mesh &mesh, Norvane::Mesh::Flags flags, Norvane::Async *async) override;

	private:
		bool decode(Norvane::Stream &stream, Norvane::Mesh &mesh, Norvane::Mesh::Flags flags, Norvane::Async *async);
		static bool create_attributes(Norvane::MeshGeometry &geometry, const draco::PointCloud *cloud);
	};

} // namespace MeshTool
