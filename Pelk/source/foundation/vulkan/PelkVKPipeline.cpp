// Vulkan graphics pipelines.
#include "PelkVKPipeline.h"
#include "PelkVKShader.h"

namespace Pelk {

	VKPipeline::VKPipeline(uint32_t index, const Pipeline *pipeline) : Pipeline(index, pipeline) {}
	VKPipeline::VKPipeline(uint32_t index, VkPipelineLayout layout) : Pipeline(index), pipeline_layout(layout) {}
	VKPipeline::~VKPipeline() { clear(); }
	void VKPipeline::clear() {}
	void VKPipeline::clear(VKContext*) {}
	bool VKPipeline::create() { return false; }
	uint32_t VKPipeline::getSamplerKey() const { return 0; }
	uint32_t VKPipeline::getImageKey() const { return 0; }
	uint32_t VKPipeline::getBufferKey() const { return 0; }
	uint32_t VKPipeline::getTracingKey() const { return 0; }
	uint32_t VKPipeline::getTexelKey() const { return 0; }
	uint32_t VKPipeline::getTableKey(uint32_t) const { return 0; }
	uint64_t VKPipeline::getPipelineKey() const { return 0; }
	uint64_t VKPipeline::getRenderPassKey() const { return 0; }
	VkFormat VKPipeline::getVertexFormat(Format) { return VK_FORMAT_UNDEFINED; }
	Shader *VKPipeline::create_shader(Pipeline *pipeline, Shader::Type) { return new VKShader(pipeline->getIndex()); }
	VkDescriptorSetLayout VKPipeline::get_sampler_layout() const { return VK_NULL_HANDLE; }
	VkDescriptorSetLayout VKPipeline::get_image_layout() const { return VK_NULL_HANDLE; }
	VkDescriptorSetLayout VKPipeline::get_buffer_layout() const { return VK_NULL_HANDLE; }
	VkDescriptorSetLayout VKPipeline::get_tracing_layout() const { return VK_NULL_HANDLE; }
	VkDescriptorSetLayout VKPipeline::get_texel_layout() const { return VK_NULL_HANDLE; }
	VkDescriptorSetLayout VKPipeline::get_table_layout(uint32_t) const { return VK_NULL_HANDLE; }
	VkPipelineLayout VKPipeline::get_pipeline_layout() const { return VK_NULL_HANDLE; }
	VkRenderPass VKPipeline::get_render_pass() const { return VK_NULL_HANDLE; }
	void VKPipeline::clear_resources() {}

} // namespace Pelk
