#pragma once
// Flattening: the element tree a view returned becomes the window's node list, one node per
// element in tree order, each named by its path; at the same time the layout engine's tree
// is kept in step, one retained layout node per path whose style and children reach the
// engine only when they changed. Memo placeholders are flattened straight from their shared
// bodies, and inert ones may take their nodes over from the previous frame (memo reuse).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quarn/layout/style.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/runtime/flatten/context.hpp"

namespace quarn::runtime::flatten {

// Flattens `root` into the context's node list and returns its layout node identifier. The
// measure pass calls it once with no parent, index 0, mode 0, row on, the inherited pair
// (0.3, 0) and the pass's pixel scale.
std::uint64_t flatten_with_buf(el::El root, Inherit in, Context& cx);

// The image's pixel width over its pixel height; 0 when either is 0.
float pixel_ratio(const el::ImageRef& image);

// The style sized to `ratio` within `max_width` and `available_height`, as fixed lengths.
layout::Style fitted(const layout::Style& style, float ratio, float max_width, float available_height);

// Renames repeated row keys of a virtual stack in place (k, k#dup1, k#dup2 ..., skipping
// names another row has); returns each renamed position with its former key.
std::vector<std::pair<std::size_t, std::string>> dedupe_keys(std::vector<std::string>& keys);

// A copy of every focused bound input in a row that is out of view, by element path, so its
// edit state survives while the row is not shown.
void collect_virtual_inputs(const el::El& e, std::string_view parent_path, std::uint64_t index,
                            bool clear_focus, std::unordered_map<std::string, el::BoundInput>& kept);

// How group members and aspect boxes are laid out: a member of a row group takes an equal share
// of its width, any other member all of it, and members stretch across; an aspect box is
// centred in the room it is given.
layout::Dimension group_member_width(const Inherit& in);
inline constexpr layout::AlignItems GROUP_MEMBER_ALIGN = layout::AlignItems::Stretch;
inline constexpr layout::AlignItems ASPECT_ALIGN = layout::AlignItems::Center;

} // namespace quarn::runtime::flatten
