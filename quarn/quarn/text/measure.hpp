#pragma once
// Measuring text from any thread without a window: each thread keeps its own text system built
// from one process-wide font configuration, which windows update behind a lock.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "quarn/quarn/text/text_system.hpp"

namespace quarn::text::measure {

// (width, height) in points, each rounded up.
std::pair<float, float> measure(std::string_view text, std::span<const el_text::TextSpan> spans,
                                const el_text::TextStyle& style, std::optional<float> max_width);

// The configuration's generation, 0 before any text system exists.
std::uint64_t font_epoch();

// Called by text systems when they are made and when their families change.
void register_config(std::span<const text_system::FontData> fonts, const text_system::FontFamilies& families);
void update_families(const text_system::FontFamilies& families);

} // namespace quarn::text::measure
