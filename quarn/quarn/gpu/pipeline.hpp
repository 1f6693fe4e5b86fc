#pragma once
// The framework's graphics pipelines differ only in their shaders, vertex input, blending,
// target format and layout; everything else is fixed here: no culling, one sample, one colour
// target drawn with dynamic rendering, viewport and scissor set while recording.

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

namespace quarn::gpu {

inline constexpr VkColorComponentFlags ALL_CHANNELS =
    VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

// Writes every channel, blending nothing.
inline VkPipelineColorBlendAttachmentState replace_all() {
    VkPipelineColorBlendAttachmentState blend{};
    blend.colorWriteMask = ALL_CHANNELS;
    return blend;
}

struct PipelineSpec {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    const VkSpecializationInfo* fragment_constants = nullptr;
    // None: the vertex shader makes its own positions.
    const VkPipelineVertexInputStateCreateInfo* input = nullptr;
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineColorBlendAttachmentState blend = replace_all();
    VkFormat colour = VK_FORMAT_UNDEFINED;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    // The device's pipeline cache (`Device::pipeline_cache`), or none.
    VkPipelineCache cache = VK_NULL_HANDLE;
};

// A shader module of SPIR-V words; stops the program, naming `what`, when the driver refuses it.
VkShaderModule make_shader_module(VkDevice device, std::span<const std::uint32_t> code, const char* what);

// Stops the program, naming `what`, when the driver refuses the pipeline.
VkPipeline make_graphics_pipeline(VkDevice device, const PipelineSpec& spec, const char* what);

} // namespace quarn::gpu
