#pragma once
// The record of one display that the event loop hands to window factories.

#include <cstdint>
#include <optional>
#include <string>

namespace quarn::window {

struct DisplayDescriptor {
    std::string name;
    std::uint32_t id = 0;
    std::int32_t x = 0, y = 0;           // origin in device pixels
    std::uint32_t width = 0, height = 0; // size in device pixels
    double scale = 1;
    bool primary = false;
    friend bool operator==(const DisplayDescriptor&, const DisplayDescriptor&) = default;
};

// What the platform reads of a display before it becomes a descriptor.
struct DisplayInfo {
    std::string name;
    std::uint32_t id = 0;
    double origin_x = 0, origin_y = 0; // points
    std::uint32_t width = 0, height = 0;
    double scale = 1;
};

// The descriptor of `info`: the origin scaled to pixels and rounded half away from zero. A
// scale that isn't a positive normal number is a broken invariant.
DisplayDescriptor describe_display(const DisplayInfo& info, std::optional<std::uint32_t> primary_id);

} // namespace quarn::window
