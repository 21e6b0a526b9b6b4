// The draws of the conformance suites: a vertex of a clip-space position and
// a colour, the two stages that pass the colour on flat, and the pipeline of
// them into one RGBAu8n target.
#pragma once

#include <functional>

#include <foundation/PelkDevice.h>
#include <foundation/PelkPipeline.h>

namespace NorvaneTest {

	struct ConformanceVertex {
		float x, y, z;
		uint32_t color;
	};

	inline const char *conformance_vertex_src =
		"#version 450\n"
		"layout(location = 0) in vec3 position;\n"
		"layout(location = 1) in vec4 color;\n"
		"layout(location = 0) flat out vec4 out_color;\n"
		"void main() { gl_Position = vec4(position, 1.0); out_color = color; }\n";
	inline const char *conformance_fragment_src =
		"#version 450\n"
		"layout(location = 0) flat in vec4 in_color;\n"
		"layout(location = 0) out vec4 frag_color;\n"
		"void main() { frag_color = in_color; }\n";

	/// RGBA8 words as a target stores them.
	constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | (g << 8) | (b << 16) | (a << 24); }

	/// The created pipeline of the two stages; state sets the rest before create. Null when refused.
	inline Pelk::Pipeline *makeConformancePipeline(Pelk::Device &device, const std::function<void(Pelk::Pipeline&)> &state = nullptr) {
		using Pelk::Pipeline;
		Pipeline *pipeline = device.createPipeline(nullptr);
		if(pipeline == nullptr) return nullptr;
		pipeline->addAttribute(Pipeline::AttributePosition, Pelk::FormatRGBf32, 0, 0, sizeof(ConformanceVertex));
		pipeline->addAttribute(Pipeline::AttributeColor, Pelk::FormatRGBAu8n, 0, 12, sizeof(ConformanceVertex));
		pipeline->setColorFormat(Pelk::FormatRGBAu8n);
		if(state) state(*pipeline);
		if(!pipeline->createShaderGLSL(Pelk::Shader::TypeVertex, conformance_vertex_src) || !pipeline->createShaderGLSL(Pelk::Shader::TypeFragment, conformance_fragment_src) || !pipeline->create()) {
			device.releasePipeline(pipeline);
			return nullptr;
		}
		return pipeline;
	}

} // namespace NorvaneTest
