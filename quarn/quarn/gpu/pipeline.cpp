/*
 * Turns SPIR-V words into shader modules and a PipelineSpec into a graphics pipeline. A caller
 * makes the two modules first, puts their handles in the spec with the layout and target format,
 * and then builds the pipeline. The create-info structs live on the stack and point at one another
 * and into the spec, so they have to stay in scope until the Vulkan call returns.
 */
#include "quarn/quarn/gpu/pipeline.hpp"

#include "base/check.hpp"
#include "base/timeline.hpp"

namespace quarn::gpu {

VkShaderModule make_shader_module(VkDevice device, std::span<const std::uint32_t> code, const char* what) {
    VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes although the code pointer is to 32-bit words: 100 words give
    // 400.
    info.codeSize = code.size_bytes();
    info.pCode = code.data();
    VkShaderModule m = VK_NULL_HANDLE;
    KESTRIN_ASSERT(vkCreateShaderModule(device, &info, nullptr, &m) == VK_SUCCESS, what);
    return m;
}

VkPipeline make_graphics_pipeline(VkDevice device, const PipelineSpec& spec, const char* what) {
    VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                                 {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = spec.vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = spec.fragment;
    stages[1].pName = "main";
    // Null leaves the shader's specialization constants at the defaults written in it.
    stages[1].pSpecializationInfo = spec.fragment_constants;
    // Vulkan needs a vertex input state even when nothing is fetched, so this one, with zero
    // bindings and attributes, stands in when the spec has none.
    const VkPipelineVertexInputStateCreateInfo no_input{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = spec.topology;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    // The counts are still required with dynamic state; the rectangles themselves must be set on
    // the command buffer before a draw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    // Vulkan requires exactly 1.0 unless the wide-lines feature is enabled.
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendStateCreateInfo blending{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blending.attachmentCount = 1;
    blending.pAttachments = &spec.blend;
    const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &spec.colour;
    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    // Chaining the target format here takes the place of a render pass, which stays null. The
    // format must match the attachment's when the pipeline draws.
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = spec.input ? spec.input : &no_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pColorBlendState = &blending;
    info.pDynamicState = &dynamic;
    info.layout = spec.layout;
    VkPipeline pipeline;
    // A null cache is valid here and simply means that nothing is reused or remembered.
    KESTRIN_ASSERT(vkCreateGraphicsPipelines(device, spec.cache, 1, &info, nullptr, &pipeline) == VK_SUCCESS,
                   what);
    base::timeline::mark("gpu: pipeline built");
    return pipeline;
}

} // namespace quarn::gpu
