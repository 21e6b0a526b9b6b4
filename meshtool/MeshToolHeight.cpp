// -height: a grid mesh of quadrilaterals from a single-channel height image.
#include <cmath>

#include <format/NorvaneImage.h>

#include "MeshToolRun.h"

namespace MeshTool {

	namespace {

		Vector3f sub(const Vector3f &a, const Vector3f &b) { return Vector3f(a.x - b.x, a.y - b.y, a.z - b.z); }
		Vector3f add(const Vector3f &a, const Vector3f &b) { return Vector3f(a.x + b.x, a.y + b.y, a.z + b.z); }
		Vector3f cross(const Vector3f &a, const Vector3f &b) { return Vector3f(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }
		// a zero vector stays zero
		Vector3f normalize(const Vector3f &v) {
			float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
			return (length > 0.0f) ? Vector3f(v.x / length, v.y / length, v.z / length) : Vector3f(0.0f, 0.0f, 0.0f);
		}
		bool is_zero(const Vector3f &v) { return (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f); }

		float get_height(const ImageSampler &sampler, Format format, uint32_t x, uint32_t y, float z) {
			ImageColor color = sampler.get2D(x, y, false);
			if(isf32Format(format)) return color.fv[0] * z;
			if(isf16Format(format)) return (float)color.hv[0] * z;
			if(isu8Format(format)) return (float)color.uv[0] * z * 0.003921569f;
			if(isu16Format(format)) return (float)color.uv[0] * z * 1.5259022e-05f;
			return 0.0f;
		}

	} // namespace

	bool command_height(Run &run, const Call &call) {
		uint64_t begin = Time::current();
		const char *name = run.argv[call.first];
		float xy = 0.0f, z = 0.0f;
		if(!read_f32(run, call, call.first + 1, xy) || !read_f32(run, call, call.first + 2, z)) return false;
		Image image;
		if(!check_input(run, name) || !image.load(name, Image::FlagNone, 0, nullptr)) {
			Log::printf(Log::Error, "%s: can't load \"%s\" file\n", run.program, name);
			return false;
		}
		uint32_t width = image.getWidth();
		uint32_t height = image.getHeight();
		// the counts in 64 bits: past 32 bits there is no such mesh
		uint64_t num_vertices = (uint64_t)width * height;
		uint64_t num_indices = (width && height) ? ((uint64_t)width * 4 - 4) * (height - 1) : 0;
		ImageSampler sampler(image, Slice());
		if(num_vertices == 0 || num_vertices > Maxu32 || num_indices > Maxu32 || !sampler.isCreated()) {
			Log::printf(Log::Error, "%s: can't create mesh from \"%s\" image\n", run.program, name);
			return false;
		}

		Format format = image.getFormat();
		MeshAttribute positions(MeshAttribute::TypePosition, FormatRGBf32, (uint32_t)num_vertices);
		Vector3f *p = (Vector3f*)positions.getData();
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				p[y * width + x] = Vector3f(xy * x, xy * y, get_height(sampler, format, x, y, z));
			}
		}

		// normals from the neighbour triangles; the last row has none below
		MeshAttribute normals(MeshAttribute::TypeNormal, FormatRGBf32, (uint32_t)num_vertices);
		MeshAttribute tangents(MeshAttribute::TypeTangent, FormatRGBAf32, (uint32_t)num_vertices);
		Vector3f *normal = (Vector3f*)normals.getData();
		Vector4f *tangent = (Vector4f*)tangents.getData();
		for(uint32_t y = 0; y < height; y++) {
			for(uint32_t x = 0; x < width; x++) {
				uint32_t i = y * width + x;
				const Vector3f &c = p[i];
				Vector3f n(0.0f, 0.0f, 0.0f);
				if(x > 0) {
					Vector3f a = normalize(sub(p[i - 1], c));
					if(y > 0) n = add(n, normalize(cross(a, normalize(sub(p[i - width], c)))));
					if(y + 1 < height) n = add(n, normalize(cross(normalize(sub(p[i + width], c)), a)));
				}
				if(x + 1 < width) {
					Vector3f r = normalize(sub(p[i + 1], c));
					if(y > 0) n = add(n, normalize(cross(normalize(sub(p[i - width], c)), r)));
					if(y + 1 < height) n = add(n, normalize(cross(r, normalize(sub(p[i + width], c)))));
				}
				n = normalize(n);
				if(is_zero(n)) n = Vector3f(0.0f, 0.0f, 1.0f);
				Vector3f t = normalize(Vector3f(n.z, 0.0f, -n.x));
				if(is_zero(t)) t = Vector3f(1.0f, 0.0f, 0.0f);
				normal[i] = n;
				tangent[i] = Vector4f(t.x, t.y, t.z, 1.0f);
			}
		}
		MeshAttribute basis(MeshAttribute::TypeBasis, FormatRGBAu32, (uint32_t)num_vertices);
		if(!basis.packAttributes(normals, tangents, FormatRGBAf16)) {
			Log::printf(Log::Error, "%s: can't create mesh from \"%s\" image\n", run.program, name);
			return false;
		}

		MeshIndices indices(MeshIndices::TypeQuadrilateral, FormatRu32, (uint32_t)num_indices);
		uint32_t index = 0;
		for(uint32_t y = 0; y + 1 < height; y++) {
			for(uint32_t x = 0; x + 1 < width; x++) {
				uint32_t i = y * width + x;
				indices.set(index, i, i + 1, i + width + 1, i + width);
				index += 4;
			}
		}

		Mesh mesh;
		MeshGeometry geometry(mesh);
		geometry.addAttribute(positions, indices, true);
		geometry.addAttribute(basis, indices, true);
		MeshNode node(mesh);
		node.addGeometry(geometry, true);
		geometry.createBounds(false, Maxu32);
		run.meshes.append(mesh);
		run.names.append(String());
		print_verbose(String(name), "create mesh", begin);
		return true;
	}

} // namespace MeshTool
