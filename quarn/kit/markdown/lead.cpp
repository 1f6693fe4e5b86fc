#include "quarn/kit/markdown/lead.hpp"

#include <algorithm>
#include <cstring>

namespace quarn_kit::markdown {

namespace {

// The longest last word kept of a cut line.
constexpr std::size_t TAIL_WORD = 64;

bool blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

bool blank(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return blank_char(c) || c == '\n'; });
}

// Where the line starting at `from` ends (after its newline, or at the text's end).
std::size_t line_end(std::string_view s, std::size_t from) {
    const void* nl = std::memchr(s.data() + from, '\n', s.size() - from);
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s.data()) + 1 : s.size();
}

// The line's start up to `bytes` in all, and its last word when short and past the cut.
std::string cut_line(std::string_view source, std::size_t start, std::size_t bytes) {
    std::size_t cut = bytes;
    while (cut > start && (static_cast<unsigned char>(source[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out(source.substr(0, cut));
    std::size_t end = line_end(source, cut);
    while (end > cut && (source[end - 1] == '\n' || blank_char(source[end - 1])))
        --end;
    std::size_t word = end;
    while (word > cut && end - word <= TAIL_WORD && !blank_char(source[word - 1]))
        --word;
    if (word > cut && end - word <= TAIL_WORD && blank_char(source[word - 1])) {
        out += ' ';
        out.append(source.substr(word, end - word));
    }
    return out;
}

} // namespace

Lead lead(std::string_view source, std::size_t lines, std::size_t bytes) {
    std::size_t end = 0; // the prefix kept so far: whole lines
    std::size_t filled = 0;
    while (end < source.size()) {
        // Looked for no further than the budget reaches, so that a cut costs the prefix only.
        const std::size_t reach = std::min(source.size(), bytes + 1);
        const void* nl = std::memchr(source.data() + end, '\n', reach - end);
        const std::size_t next =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - source.data()) + 1 : reach;
        const bool counts = !blank(source.substr(end, next - end));
        if (counts && filled == lines)
            return {std::string(source.substr(0, end)), true};
        if (next > bytes)
            return {cut_line(source, end, bytes), true};
        filled += counts ? 1 : 0;
        end = next;
    }
    return {std::string(source), false};
}

} // namespace quarn_kit::markdown
