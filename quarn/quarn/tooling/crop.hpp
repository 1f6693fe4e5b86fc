#pragma once
// Snapshot crops: one element, found by key or path, cut out of the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/quarn/tooling/args.hpp"

namespace quarn::tooling::crop {

// A rectangle of the frame in pixels, inside it and never empty.
struct Rect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A laid-out element as the search sees it, in node order.
struct Node {
    std::optional<std::string> key;
    std::string path;
    float x = 0, y = 0, w = 0, h = 0;  // points
    std::optional<std::size_t> parent; // index of the parent node
    bool skip = false;                 // leaving: found only when no other element has the name
};

// The element's rectangle in pixels, cut to the frame; none when nothing of it is left.
std::optional<Rect> pixel_rect(const Node& n, std::uint32_t frame_w, std::uint32_t frame_h, float scale);

// The snapshot's crop: --crop KEY, or the playground's stage; none for the whole frame.
// A key that finds nothing, or finds an empty element, dies.
std::optional<Rect> resolve_key(std::span<const Node> nodes, const args::Args& args, std::uint32_t frame_w,
                                std::uint32_t frame_h, float scale);

std::vector<std::uint8_t> crop(std::span<const std::uint8_t> frame, std::uint32_t frame_w, const Rect& r);

} // namespace quarn::tooling::crop
