#pragma once
// The build context a view runs in. The measure pass makes the root context from the frame's
// geometry; a sub-view gets a child context and folds it back when it is done, so the reads
// it noted, the caret it looked at and the motion settings it chose reach the build.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/runtime/cx/caret_of.hpp"
#include "quarn/quarn/runtime/cx/layout_read.hpp"
#include "quarn/quarn/runtime/cx/selection_rects.hpp"

namespace quarn::runtime::cx {

using Rgba = std::array<float, 4>;

// The selection's boxes as the last layout left them; parent and child contexts share one list.
using SelectionBoxes = std::shared_ptr<const std::vector<selection_rects::Box>>;

// The system accent colours before the first appearance update.
inline constexpr std::array<Rgba, 4> DEFAULT_ACCENTS = {{
    {0.0f, 0.194618f, 1.0f, 1.0f},
    {0.003035f, 0.23074f, 1.0f, 1.0f},
    {0.0f, 0.194618f, 1.0f, 0.5f},
    {0.003035f, 0.23074f, 1.0f, 0.5f},
}};

class Cx {
  public:
    std::optional<std::string> path;
    std::optional<SeenCaret> caret;
    float scale = 1.0f;
    bool dark = false;
    layout_read::SeenRects seen;
    SelectionBoxes selection;
    std::array<Rgba, 4> accent = DEFAULT_ACCENTS;
    float chrome_inset = 0.0f;
    // Outputs as well as settings: a view may change them, and they travel back to the parent.
    float time_scale = 1.0f;
    bool system_reduced_motion = false;
    bool reduced_motion = false;
    bool caret_read = false;

    Cx() = default;
    Cx(Cx&&) noexcept = default;
    Cx& operator=(Cx&&) noexcept = default;

    // A context for a sub-view: every setting copied, the caret and path cloned, the selection
    // shared and the reads noted so far copied.
    Cx child() const;
    // Folds a finished child back: its motion settings replace ours, its caret read is ORed in
    // and each of its reads is noted here, so the ones it inherited from us fold away.
    void merge_child(Cx&& child);

    // Notes a read unless an equal one of the same key is there (the callback of a read not
    // added is released).
    void note_read(std::string_view key, layout_read::Read read);
    // The reads noted so far, in order. A read is noted only through the context, and a read
    // that folds away shares its closure with the one kept, so no callback can run while
    // the list is being changed.
    std::span<const layout_read::LayoutRead> reads() const { return reads_; }
    std::vector<layout_read::LayoutRead> take_reads();

    // The caret value when `key` names one of the caret path's segments.
    std::optional<SeenCaret> caret_for(std::string_view key) const { return caret_of(caret, key); }

  private:
    Cx(const Cx&) = default;

    std::vector<layout_read::LayoutRead> reads_;
};

} // namespace quarn::runtime::cx
