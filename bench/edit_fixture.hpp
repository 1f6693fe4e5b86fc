#pragma once
// The benchmarks' editing fixture: about 100 KB of text in lines of 40 to 60 bytes, some of them
// multi-byte, plain or with 2,000 marks, 1,000 list blocks and 200 pills.

#include <random>
#include <string>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"

namespace bench_edit {

using quarn::edit::TextEdit;
using quarn::edit::model::Block;
using quarn::edit::model::BlockKind;
using quarn::edit::model::MarkKind;
using quarn::edit::model::MarkSpan;

constexpr std::size_t TEXT_BYTES = 100 * 1024;

// About 100 KB in lines of 40 to 60 bytes, some of them multi-byte.
inline std::string sample_text() {
    std::mt19937 rng(3);
    const char* words[] = {"the",
                           "card",
                           "review",
                           "schedule",
                           "stability",
                           "caf\xC3\xA9",
                           "\xE2\x82\xAC"
                           "5",
                           "deck"};
    std::string s;
    std::size_t line = 0;
    while (s.size() < TEXT_BYTES) {
        s += words[rng() % 8];
        line += 6;
        if (line > 40 + rng() % 20) {
            s += '\n';
            line = 0;
        } else {
            s += ' ';
        }
    }
    return s;
}

inline TextEdit plain_editor() { return TextEdit(sample_text()); }

// 2,000 marks, 1,000 list blocks and 200 pills over the sample text.
inline TextEdit rich_editor() {
    const auto text = sample_text();
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    for (std::size_t start = 0;;) {
        const auto nl = text.find('\n', start);
        lines.emplace_back(start, nl == std::string::npos ? text.size() : nl);
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    std::vector<Block> blocks(lines.size());
    for (std::size_t i = 0; i < blocks.size() && i < 2000; i += 2)
        blocks[i] =
            Block{i % 4 ? BlockKind::Bulleted : BlockKind::Numbered, static_cast<std::uint8_t>(i % 3)};
    std::vector<MarkSpan> marks;
    const MarkKind kinds[] = {MarkKind::Bold, MarkKind::Italic, MarkKind::Underline, MarkKind::Link};
    for (std::size_t i = 0; marks.size() < 2000; ++i) {
        const auto [s, e] = lines[i % lines.size()];
        const auto k = kinds[(i / lines.size()) % 4];
        const auto from = s + (k == MarkKind::Bold ? 0 : 10);
        if (from + 6 < e)
            marks.push_back({k, k == MarkKind::Link ? "https://example.org" : "", from, from + 6});
    }
    for (std::size_t i = 0, pills = 0; pills < 200; i += 7, ++pills) {
        const auto [s, e] = lines[i % lines.size()];
        // The line's last word, away from the other marks.
        const auto space = text.rfind(' ', e);
        if (space != std::string::npos && space > s + 20)
            marks.push_back({MarkKind::Pill, "tag", space + 1, e});
    }
    return TextEdit::from_parts(text, std::move(marks), std::move(blocks));
}

} // namespace bench_edit
