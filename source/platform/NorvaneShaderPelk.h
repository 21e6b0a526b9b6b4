// Records of the public Shader and ShaderCompiler. A Shader handle never
// makes an object (the implementation is abstract); a ShaderCompiler makes
// and owns its own at once.
#pragma once

#include <foundation/PelkShader.h>
#include <foundation/PelkShaderCompiler.h>
#include <platform/NorvaneShader.h>

#include <core/NorvaneHandlePelk.h>

namespace Norvane {

	struct Shader::ShaderImpl : HandleImpl<Shader, Pelk::Shader> { };
	struct ShaderImpl : HandleWrapper<Shader> { };

	struct ShaderCompiler::ShaderCompilerImpl : HandleImpl<ShaderCompiler, Pelk::ShaderCompiler, Shader> {
		static constexpr bool Allocate = true;
	};
	struct ShaderCompilerImpl : HandleWrapper<ShaderCompiler> { };

} // namespace Norvane
