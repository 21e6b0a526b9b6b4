// One triangle drawn off screen on the first Vulkan adapter: a texture as the
// colour target, a pipeline of two GLSL stages, one draw; the pixels are read
// back, checked and saved as PNG (the first argument, else triangle.png).
#include <cstring>

#include <core/NorvaneLog.h>
#include <format/NorvaneImage.h>
#include <platform/NorvaneContext.h>
#include <platform/NorvaneDevice.h>

using namespace Norvane;

static const char *vertex_src =
	"layout(location = 0) in vec2 position;\n"
	"layout(location = 1) in vec4 color;\n"
	"layout(location = 0) out vec4 out_color;\n"
	"void main() { gl_Position = vec4(position, 0.0, 1.0); out_color = color; }\n";
static const char *fragment_src =
	"layout(location = 0) in vec4 in_color;\n"
	"layout(location = 0) out vec4 frag_color;\n"
	"void main() { frag_color = in_color; }\n";

struct Vertex {
	float x, y;
	uint32_t color;		// RGBA, one byte each
};

int main(int argc, char **argv) {
	const char *name = (argc > 1) ? argv[1] : "triangle.png";
	const uint32_t size = 256;

	Context context(PlatformVK, 0);
	if(!context.create()) return 1;
	Device device(context);
	if(!device) return 1;

	// Target: drawn into; Source: read back by getTexture
	Texture color = device.createTexture2D(FormatRGBAu8n, size, size, Texture::FlagTarget | Texture::FlagSource);
	Target target = device.createTarget({ color }, Target::OpClearStore);
	if(!target) return 1;
	target.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);

	// the pipeline's formats are the target's
	Pipeline pipeline = device.createPipeline();
	pipeline.addAttribute(Pipeline::AttributePosition, FormatRGf32, 0, offsetof(Vertex, x), sizeof(Vertex));
	pipeline.addAttribute(Pipeline::AttributeColor, FormatRGBAu8n, 0, offsetof(Vertex, color), sizeof(Vertex));
	pipeline.setColorFormat(FormatRGBAu8n);
	if(!pipeline.createShaderGLSL(Shader::TypeVertex, vertex_src) || !pipeline.createShaderGLSL(Shader::TypeFragment, fragment_src)) return 1;
	if(!pipeline.create()) return 1;

	// y points down in Vulkan's clip space: the apex is at the top
	const Vertex vertices[3] = {
		{ -0.8f, 0.8f, 0xff0000ffu },
		{ 0.8f, 0.8f, 0xff00ff00u },
		{ 0.0f, -0.8f, 0xffff0000u },
	};
	// a command recorder draws between begin and end of its target
	if(!target.begin()) return 1;
	{
		Command command = device.createCommand(target);
		command.setPipeline(pipeline);
		command.setVertexData(0, vertices, sizeof(vertices));
		command.drawArrays(3);
	}
	target.end();

	// the read waits for the draw
	Image image(Image::Type2D, FormatRGBAu8n, Size(size, size));
	if(!device.getTexture(color, image)) return 1;
	if(!image.save(name)) return 1;

	// the covered pixels: about 1.28 / 4 of the target, the centre a mix of
	// all three colours, the corners the clear colour
	const uint8_t *pixels = image.getData();
	uint32_t covered = 0;
	for(uint32_t i = 0; i < size * size; i++) covered += (pixels[i * 4 + 0] | pixels[i * 4 + 1] | pixels[i * 4 + 2]) != 0;
	const uint8_t *centre = pixels + ((size / 2) * size + size / 2) * 4;
	bool mixed = (centre[0] > 40 && centre[1] > 40 && centre[2] > 40 && centre[3] == 255);
	const uint8_t black[4] = { 0, 0, 0, 255 };
	bool corners = (memcmp(pixels, black, 4) == 0 && memcmp(pixels + (size * size - 1) * 4, black, 4) == 0);
	uint32_t expected = size * size * 32 / 100;
	bool area = (covered > expected - expected / 50 && covered < expected + expected / 50);

	// the PNG holds the same pixels
	Image saved;
	bool same = (saved.load(name) && saved.getWidth() == size && memcmp(saved.getData(), pixels, size * size * 4) == 0);
	Log::printf(Log::Message, "%s: %u pixels covered (about %u), centre %u %u %u\n", name, covered, expected, centre[0], centre[1], centre[2]);
	return (mixed && corners && area && same && device.finish()) ? 0 : 1;
}
