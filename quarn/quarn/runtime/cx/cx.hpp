#pragma once
// The build context a view runs in. The measure pass makes the root context from the frame's
// geometry; a sub-view gets a child context and folds it back when it is done, so the reads
// it noted, the caret it looked at and the motion settings it chose reach the build.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/runtime/cx/caret_of.hpp"
#include "quarn/quarn/runtime/cx/layout_read.hpp"
#include "quarn/quarn/runtime/cx/selection_rects.hpp"

namespace quarn::runtime::cx {

// The read key that stands for the selection's boxes; it names no element.
inline constexpr std::string_view SELECTION_READ_KEY{"\x01selection", 10};

// The selection's boxes as the last layout left them; parent and child contexts share one list.
using SelectionBoxes = std::shared_ptr<const std::vector<SelectionBox>>;

class Cx {
  public:
    std::optional<std::string> path;
    std::optional<SeenCaret> caret;
    float scale = 1.0f;
    bool dark = false;
    layout_read::SeenRects seen;
    SelectionBoxes selection;
    accent::Accent accent = accent::DEFAULTS;
    float chrome_inset = 0.0f;
    float chrome_trailing_inset = 0.0f;
    // Outputs as well as settings: a view may change them, and they travel back to the parent.
    float time_scale = 1.0f;
    bool system_reduced_motion = false;
    bool reduced_motion = false;
    bool caret_read = false;

    // Set by the measure pass: records a read in the innermost open memo scope, so a memoised
    // subtree builds again when what it read no longer holds.
    using MemoRecord = void (*)(std::string_view key, const layout_read::Read& read,
                                const layout_read::MaybeRect& value);
    MemoRecord memo_record = nullptr;
    // The same for a look at the caret.
    using MemoCaret = void (*)(std::string_view key, const layout_read::MaybeRect& value);
    MemoCaret memo_caret = nullptr;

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
    // The projection of the rect the element `key` had in the last layout, or none when no
    // element answered. The view builds again when the projected value changes; a projection
    // that needs values of its own goes through `read_rect_with`.
    template <class F>
    auto read_rect(std::string_view key, F projection)
        -> std::optional<std::decay_t<std::invoke_result_t<F, const layout_read::Rect&>>> {
        static_assert(std::is_empty_v<F> && std::is_default_constructible_v<F>,
                      "a projection that captures values goes through read_rect_with");
        const layout_read::MaybeRect value = layout_read::seen_rect(seen, std::string(key));
        record(key, layout_read::Read::compare(&StaticSame<F>::same, nullptr), value);
        if (!value)
            return std::nullopt;
        return projection(*value);
    }
    // The same with a parameter the projection is given beside the rect; every call makes a
    // comparison of its own.
    template <class P, class F>
    auto read_rect_with(std::string_view key, P parameter, F projection)
        -> std::optional<std::decay_t<std::invoke_result_t<F, const P&, const layout_read::Rect&>>> {
        const layout_read::MaybeRect value = layout_read::seen_rect(seen, std::string(key));
        auto shared = std::make_shared<const SharedSame<P, F>>(std::move(parameter), std::move(projection));
        const SharedSame<P, F>& same = *shared;
        record(key, layout_read::Read::compare(std::move(shared)), value);
        if (!value)
            return std::nullopt;
        return same.f(same.p, *value);
    }
    // The element's rect in window coordinates (scrolled with the containers it is in), or
    // none; the view builds again when it moves by more than half a point.
    layout_read::MaybeRect read_window_rect(std::string_view key);

    // The boxes the window selection covered in the last layout, line by line in window
    // points; the view builds again when one moves by more than half a point.
    std::span<const SelectionBox> read_selection();

    // The reads noted so far, in order. A read is noted only through the context, and a read
    // that folds away shares its closure with the one kept, so no callback can run while
    // the list is being changed.
    std::span<const layout_read::LayoutRead> reads() const { return reads_; }
    std::vector<layout_read::LayoutRead> take_reads();

    // The focused input's caret when `key` names one of the caret path's segments. The view
    // builds again when the caret moves: the build is marked as one that looked at the caret.
    std::optional<SeenCaret> caret_for(std::string_view key);

  private:
    Cx(const Cx&) = default;

    template <class F>
    struct StaticSame {
        static bool same(const void*, const layout_read::Rect& a, const layout_read::Rect& b) {
            return F{}(a) == F{}(b);
        }
    };
    template <class P, class F>
    struct SharedSame final : layout_read::SharedCompare {
        SharedSame(P param, F fn) : p(std::move(param)), f(std::move(fn)) {}
        bool equal(const layout_read::Rect& a, const layout_read::Rect& b) const override {
            return f(p, a) == f(p, b);
        }
        P p;
        F f;
    };

    void record(std::string_view key, layout_read::Read read, const layout_read::MaybeRect& value);

    std::vector<layout_read::LayoutRead> reads_;
};

} // namespace quarn::runtime::cx
