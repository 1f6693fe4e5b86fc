#pragma once
// Bare web addresses in typed text become links: text that starts with "http://" or
// "https://" in any letter case, or with "www.".

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quarn/kit/markdown/document.hpp"

namespace quarn_kit::markdown::autolink {

struct TextRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Adds a link and a Link run for each address outside code, existing links and the given
// image texts. Afterwards links and Link runs list the same ranges in text order.
void autolink_inline(Inline& inline_text, std::span<const TextRange> images);

// Working buffers a caller linking many texts keeps, so they are allocated once.
struct Buffers {
    std::vector<TextRange> skip;
    std::vector<Link> found;
};
void autolink_inline(Inline& inline_text, std::span<const TextRange> images, Buffers& buffers);

// Appends the addresses found inside [from, to) of `text`; offsets index the whole text.
void scan_links(std::string_view text, std::uint64_t from, std::uint64_t to, std::vector<Link>& out);

} // namespace quarn_kit::markdown::autolink
