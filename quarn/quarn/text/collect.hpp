#pragma once
// Small list steps of layout building, named so callers and tests can reach them.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quarn/quarn/text/font_collection.hpp"
#include "quarn/quarn/text/span.hpp"

namespace quarn::text {

// The byte ranges set in the monospace stack: (start, end) of every non-empty span with the
// monospace flag, both clamped to `length`, in span order.
std::vector<std::pair<std::uint32_t, std::uint32_t>>
collect_span_ranges(std::span<const span::TextSpan> spans, std::uint32_t length);

// The names, in order, that the collection knows as family names.
std::vector<std::string> collect_family_ids(std::span<const std::string> names,
                                            const font_collection::FontCollection& collection);

} // namespace quarn::text
