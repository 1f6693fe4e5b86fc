#include "app/ui/card_text.hpp"

#include "base/trim.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace kestrin_desktop::ui {

namespace {

// `text` without White_Space characters at either end.
std::string_view drop_leading(std::string_view text, std::string_view chars) {
    const std::size_t n = text.find_first_not_of(chars);
    return n == std::string_view::npos ? std::string_view() : text.substr(n);
}

// Appends `text` without every occurrence of `a`.
void append_without(std::string& out, std::string_view text, std::string_view a) {
    for (std::size_t pos = 0;;) {
        const std::size_t at = text.find(a, pos);
        out.append(text.substr(pos, at - pos));
        if (at == std::string_view::npos)
            return;
        pos = at + a.size();
    }
}

void erase_all(std::string& s, char c) { std::erase(s, c); }

} // namespace

std::string card_title(std::string_view markdown) {
    std::string_view line;
    for (std::size_t pos = 0; pos <= markdown.size();) {
        std::size_t nl = markdown.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = markdown.size();
        std::string_view l = markdown.substr(pos, nl - pos);
        if (!l.empty() && l.back() == '\r' && nl < markdown.size())
            l.remove_suffix(1);
        if (!base::trim_white_space(l).empty()) {
            line = base::trim_white_space(l);
            break;
        }
        pos = nl + 1;
    }
    line = drop_leading(line, " #*->");
    std::string out;
    out.reserve(line.size());
    append_without(out, line, "**");
    erase_all(out, '`');
    return out;
}

std::string card_preview(std::string_view markdown) {
    // One pass over the words: white space runs become one space, the leading markers go, and
    // asterisks and backticks are left out. The markers are dropped before asterisks are, so a
    // leading "*#" keeps its "#", as it would in three passes.
    std::string out;
    out.reserve(markdown.size());
    bool leading = true;
    bool gap = false;
    bool seen = false; // a word came before, so a gap is a space
    const auto emit = [&](char c) {
        if (leading && (c == ' ' || c == '#' || c == '-' || c == '>'))
            return;
        leading = false;
        if (c != '*' && c != '`')
            out += c;
    };
    for (std::size_t pos = 0; pos < markdown.size();) {
        const auto b = static_cast<unsigned char>(markdown[pos]);
        const std::size_t start = pos;
        bool space;
        if (b < 0x80) {
            space = b == ' ' || (b >= 0x09 && b <= 0x0d);
            ++pos;
        } else {
            space = base::is_white_space(base::utf8::next(markdown, pos));
        }
        if (space) {
            gap = true;
            continue;
        }
        if (gap && seen)
            emit(' ');
        gap = false;
        seen = true;
        for (std::size_t i = start; i < pos; ++i)
            emit(markdown[i]);
    }
    return out;
}

} // namespace kestrin_desktop::ui
