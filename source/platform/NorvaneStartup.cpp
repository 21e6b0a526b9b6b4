// Start-up of the platform code: the shader statics, the SPIR-V translator
// prototypes and the public null handles of the GPU classes, in one
// translation unit so that they are made in the order written here (before
// any application code when the library is loaded) and destroyed at exit in
// the reverse order. The numbered slots below are filled in that order.
#include <foundation/PelkCompiler.h>
#include <foundation/PelkShader.h>
#include <platform/PelkBackend.h>
#include <format/shader/PelkShaderSpirvCU.h>
#include <format/shader/PelkShaderSpirvGLSL.h>
#include <format/shader/PelkShaderSpirvGL.h>
#include <platform/vulkan/PelkVKOffscreen.h>
#include <platform/vulkan/PelkVKSurface.h>
#include <platform/vulkan/PelkVKWindow.h>
#include <platform/opengl/PelkGLOffscreen.h>
#include <platform/opengl/PelkGLSurface.h>
#include <platform/opengl/PelkGLWindow.h>
#include <foundation/vulkan/PelkVKDevice.h>

#include "NorvaneBufferPelk.h"
#include "NorvaneCommandPelk.h"
#include "NorvaneComputePelk.h"
#include "NorvaneContextPelk.h"
#include "NorvaneDevicePelk.h"
#include "NorvaneFencePelk.h"
#include "NorvaneKernelPelk.h"
#include "NorvanePipelinePelk.h"
#include "NorvaneQueryPelk.h"
#include "NorvaneSamplerPelk.h"
#include "NorvaneShaderPelk.h"
#include "NorvaneSurfacePelk.h"
#include "NorvaneTargetPelk.h"
#include "NorvaneTexturePelk.h"
#include "NorvaneTracingPelk.h"
#include "NorvaneTraversalPelk.h"
#include "NorvaneWindowPelk.h"

namespace Pelk {

	// 1. the shader statics: the lock of the include texts and compilers,
	// the cache (closed), the global State, the include texts, the count of
	// live shaders and the per-thread GLSL compilers
	SpinLock Shader::lock;
	Cache Shader::cache;
	Shader::State Shader::global;
	Map<String, String> Shader::includes;
	Atomici32 Shader::counter;
	Map<uint32_t, Compiler*> Shader::compilers;

	// 2. the translator registry shader_names and the back-end factories:
	// constant-initialised (core/PelkRegistry.h), built by the first
	// registration below; an empty back-end entry is an unknown platform
	constinit Registry<BackendEntry::Table> backends;

	// 3. the translator prototypes, each registering itself under its name,
	// and the back ends' registering objects, each installing its factories
	// slot: translator CU
	ShaderSpirvCU shader_spirv_cu("CU", ShaderSpirvCU::CompilerCU);
	// slot: translator GLSL_GL
	ShaderSpirvGLSL shader_spirv_glsl_gl("GLSL_GL", 45, 0);
	// slot: translator GLSL_GLES
	ShaderSpirvGLSL shader_spirv_glsl_gles("GLSL_GLES", 0, 32);
	// slot: translator GL_SPV
	ShaderSpirvGL shader_spirv_gl("GL_SPV");
	// slot: back ends
	// the Vulkan off-screen contexts, surfaces, devices and windows; it takes the SPIR-V words as they are
	BackendEntry backend_vulkan(PlatformBase::PlatformVK, Backend { .offscreen = &VKOffscreen::construct, .surface = &VKSurface::construct, .context_device = &VKDevice::construct, .surface_device = &VKDevice::construct, .window_device = &VKDevice::construct, .window = &VKWindow::construct });
	// the OpenGL off-screen contexts, surfaces and windows (no devices yet); GLSL text and GL SPIR-V
	BackendEntry backend_opengl(PlatformBase::PlatformGL, Backend { .offscreen = &GLOffscreen::construct, .surface = &GLSurface::construct, .window = &GLWindow::construct, .source = "GLSL_GL", .binary = "GL_SPV" });
	// the platforms without a back end in this build: the names of their translators (those of GL ES and CUDA are above)
	BackendEntry backend_opengles(PlatformBase::PlatformGLES, Backend { .source = "GLSL_GLES" });
	BackendEntry backend_cuda(PlatformBase::PlatformCU, Backend { .source = "CU" });
	BackendEntry backend_direct3d12(PlatformBase::PlatformD3D12, Backend { .source = "HLSL_DXIL" });
	BackendEntry backend_direct3d11(PlatformBase::PlatformD3D11, Backend { .source = "HLSL_DXBC" });
	BackendEntry backend_metal(PlatformBase::PlatformMTL, Backend { .source = "MSL" });
	BackendEntry backend_webgpu(PlatformBase::PlatformWG, Backend { .source = "WGSL" });
	BackendEntry backend_hip(PlatformBase::PlatformHIP, Backend { .source = "HIP" });

} // namespace Pelk

namespace Norvane {

	// 4. the null handles of the public GPU classes
	// slot: queries, fences
	NORVANE_HANDLE_DEFINE_NULL(Query)
	NORVANE_HANDLE_DEFINE_NULL(Fence)
	// slot: targets
	NORVANE_HANDLE_DEFINE_NULL(Target)
	// slot: buffers
	NORVANE_HANDLE_DEFINE_NULL(Buffer)
	NORVANE_HANDLE_DEFINE_NULL(BufferTable)
	// slot: shaders
	NORVANE_HANDLE_DEFINE_NULL(Shader)
	NORVANE_HANDLE_DEFINE_NULL(ShaderCompiler)
	// slot: samplers
	NORVANE_HANDLE_DEFINE_NULL(Sampler)
	// slot: textures
	NORVANE_HANDLE_DEFINE_NULL(Texture)
	NORVANE_HANDLE_DEFINE_NULL(TextureTable)
	// slot: tracings
	NORVANE_HANDLE_DEFINE_NULL(Tracing)
	// slot: kernels, pipelines, traversals
	NORVANE_HANDLE_DEFINE_NULL(Kernel)
	NORVANE_HANDLE_DEFINE_NULL(Pipeline)
	NORVANE_HANDLE_DEFINE_NULL(Traversal)
	// slot: recorders
	NORVANE_HANDLE_DEFINE_NULL(Compute)
	NORVANE_HANDLE_DEFINE_NULL(Command)
	// slot: contexts
	NORVANE_HANDLE_DEFINE_NULL(Context)
	// slot: surfaces
	NORVANE_HANDLE_DEFINE_NULL(Surface)
	// slot: devices, windows
	NORVANE_HANDLE_DEFINE_NULL(Device)
	NORVANE_HANDLE_DEFINE_NULL(Window)

} // namespace Norvane
