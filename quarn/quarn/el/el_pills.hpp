#pragma once
// Pills: runs of an input's text that draw as chips. The segments of an edit state become
// the pill records of the element's text record, and pill colours become text-colour spans.

#include <cstdint>
#include <string>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/bound_input.hpp"
#include "quarn/quarn/text/el_text.hpp"

namespace quarn::el_pills {

struct PillSegment {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::string label;
    bool operator==(const PillSegment&) const = default;
};

// The pill marks of a plain-text edit state, in display byte offsets.
std::vector<PillSegment> collect_pills(const edit::TextEdit& edit);
// The same for a rich-text edit state.
std::vector<PillSegment> collect_rich_pills(const edit::TextEdit& edit);
// Pill records of the segments, styled by the input's pill callbacks (the full style asked
// first, then the fill alone).
std::vector<text::el_text::Pill> pill_spans(const std::vector<PillSegment>& segments,
                                            const el::PillStyleFn* style, const el::PillFillFn* fill);

// The spans with a text-colour span over every pill that carries a colour, flattened.
std::vector<text::span::TextSpan> with_pill_colors(const std::vector<text::span::TextSpan>& spans,
                                                   const std::vector<text::el_text::Pill>& pills);

} // namespace quarn::el_pills
