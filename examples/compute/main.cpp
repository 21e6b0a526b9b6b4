// A compute kernel in GLSL, compiled by the library's compiler: y = a * x + b
// over a million numbers on the first Vulkan adapter, read back and checked
// on the CPU. The exit status is 0 only when every number is right.
#include <cmath>
#include <vector>

#include <core/NorvaneLog.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>

using namespace Norvane;

// Bindings follow the library's scheme: set 0 holds the uniform buffers, then
// the storage buffers after them (binding 1 and 2 here).
static const char *kernel_src =
	"layout(local_size_x = GROUP_SIZE) in;\n"
	"layout(std140, set = 0, binding = 0) uniform Parameters { float a; float b; uint count; };\n"
	"layout(std430, set = 0, binding = 1) readonly buffer Input { float x[]; };\n"
	"layout(std430, set = 0, binding = 2) writeonly buffer Output { float y[]; };\n"
	"void main() {\n"
	"	uint i = gl_GlobalInvocationID.x;\n"
	"	if(i < count) y[i] = a * x[i] + b;\n"
	"}\n";

int main() {
	const uint32_t count = 1 << 20;
	struct Parameters {
		float a, b;
		uint32_t count, padding;
	} parameters = { 2.5f, -1.0f, count, 0 };

	Context context(PlatformVK, 0);
	if(!context.create()) return 1;
	Device device(context);
	if(!device) return 1;
	Log::printf(Log::Message, "%s on %s\n", device.getPlatformName(), device.getName().get());

	// the shader, then the kernel's declaration: one uniform and two storage slots
	Shader shader = device.createShaderGLSL(Shader::TypeCompute, kernel_src, "GROUP_SIZE=%u", 128u);
	if(!shader) return 1;
	Kernel kernel = device.createKernel();
	kernel.setUniforms(1).setStorages(2);
	kernel.setShader(shader, true);
	if(!kernel.create()) return 1;

	std::vector<float> x(count);
	for(uint32_t i = 0; i < count; i++) x[i] = (float)(i % 1000) * 0.25f;
	// Storage: bound to the kernel; Source: read back by getBuffer
	Buffer input = device.createBuffer(Buffer::FlagStorage, x.data(), x.size() * sizeof(float));
	Buffer output = device.createBuffer(Buffer::FlagStorage | Buffer::FlagSource, x.size() * sizeof(float));
	if(!input || !output) return 1;

	// the recorder adds its work to the device's frame; reading the result
	// submits that work and waits for it
	{
		Compute compute = device.createCompute();
		compute.setKernel(kernel);
		compute.setUniformData(0, &parameters, sizeof(parameters));
		compute.setStorageBuffer(0, input, 0, 0);
		compute.setStorageBuffer(1, output, 0, 0);
		compute.dispatch(count);
	}
	std::vector<float> y(count);
	if(!device.getBuffer(output, y.data(), y.size() * sizeof(float))) return 1;

	uint32_t wrong = 0;
	for(uint32_t i = 0; i < count; i++) {
		float expected = parameters.a * x[i] + parameters.b;
		if(std::fabs(y[i] - expected) > 1e-4f * std::fabs(expected) + 1e-6f) wrong++;
	}
	Log::printf(Log::Message, "%u numbers, %u wrong; y[999] = %g\n", count, wrong, y[999]);
	return (wrong == 0 && device.finish()) ? 0 : 1;
}
