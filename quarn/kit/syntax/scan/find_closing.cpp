/*
 * Finds the delimiter that matches the one at `open_at`, ignoring those in strings, comments and
 * JSX text. A stack of contexts says how to read the current byte: code contexts count delimiters,
 * and element contexts count open JSX elements. A "<" in code can push an element, and a "{"
 * inside an element pushes code again, so the two kinds alternate. The answer comes from the
 * bottom context alone; when it never closes, the result is `to`.
 */
#include <vector>

#include "quarn/kit/syntax/scan/c_like.hpp"
#include "quarn/kit/syntax/scan/routines.hpp"

namespace quarn_kit::syntax::scan {

namespace {

// Open JSX elements are tracked at most this deep; deeper "<" are plain bytes.
constexpr std::size_t MAX_CONTEXTS = 31;

// `count` holds unclosed delimiters in a code context and open elements in a JSX context. The two
// tag flags have meaning in JSX contexts only.
struct Context {
    bool jsx = false;
    bool in_tag = false;
    bool closing_tag = false;
    std::size_t count = 0;
};

// Accepting ">" lets the fragment "<>" open an element, while "a < b" fails on the space.
bool opens_element(std::string_view text, std::size_t at, std::size_t to) {
    if (at >= to)
        return false;
    unsigned char c = byte_at(text, at);
    return c == '>' || is_ident_start(c);
}

// Whether a "<" at `lt_at` may begin JSX by what precedes it: an operator or opening bracket,
// "return", or nothing but whitespace since the start of the range.
bool jsx_may_start_after(std::string_view text, std::size_t range_start, std::size_t lt_at) {
    std::size_t p = lt_at;
    std::size_t skipped = 0;
    // The walk back gives up after 64 whitespace bytes, which bounds the work per "<".
    while (p > range_start && is_space(byte_at(text, p - 1))) {
        if (++skipped > 64)
            return false;
        --p;
    }
    if (p == range_start)
        return true;
    unsigned char c = byte_at(text, p - 1);
    if (std::string_view("!&(,:;=>?[{|").find(static_cast<char>(c)) != std::string_view::npos)
        return true;
    constexpr std::string_view RETURN = "return";
    if (p - range_start >= RETURN.size() && text.substr(p - RETURN.size(), RETURN.size()) == RETURN) {
        // "return" must be a whole word, so a name that merely ends in it does not count.
        std::size_t w = p - RETURN.size();
        return w == range_start || !is_word(byte_at(text, w - 1));
    }
    return false;
}

} // namespace

std::size_t find_closing(std::string_view text, std::size_t open_at, std::size_t to, char open, char close,
                         ClosingMode mode) {
    std::vector<Context> stack;
    // The count starts at 1 for the delimiter at `open_at`, which the loop itself never visits.
    stack.push_back({false, false, false, 1});
    c_like::CodeLineProbe probe;
    // A "<" that closes an element context is looked at again by the context below; its
    // type-parameter probe (up to 512 bytes) is answered once.
    std::size_t probed_at = to;
    bool probed_type_params = false;
    auto type_params_at = [&](std::size_t lt) {
        // `to` is never the offset of a "<" in the loop, so as a starting value it forces the
        // first probe.
        if (lt != probed_at) {
            probed_at = lt;
            probed_type_params = c_like::is_type_params(text, lt, to);
        }
        return probed_type_params;
    };
    const std::size_t range_start = open_at + 1;
    std::size_t p = range_start;
    while (p < to) {
        // A push or pop can leave this reference dangling, so each branch that does either goes on
        // without using `top` again.
        Context& top = stack.back();
        char c = text[p];
        if (!top.jsx) {
            if (c == '"' || c == '\'' || c == '`') {
                p = quoted_end(text, p, to, c == '`');
                continue;
            }
            if (c == '\\') {
                p += 2;
                continue;
            }
            if (mode != ClosingMode::Shell && c == '/' && p + 1 < to && text[p + 1] == '*') {
                p = find_end(text, p + 2, to, "*/");
                continue;
            }
            if (mode != ClosingMode::Shell && c == '/' && p + 1 < to && text[p + 1] == '/') {
                p = line_end(text, p, to);
                continue;
            }
            // In shell code "#" starts a comment at the start of a word, not in "a#b" or directly
            // after the opening delimiter, as in "${#name}".
            if (mode == ClosingMode::Shell && c == '#' && p > range_start &&
                std::string_view(" \t\n;&|(").find(text[p - 1]) != std::string_view::npos) {
                p = line_end(text, p, to);
                continue;
            }
            // The type-parameter probe comes last because it costs the most.
            if (mode == ClosingMode::Jsx && c == '<' && stack.size() < MAX_CONTEXTS &&
                opens_element(text, p + 1, to) && jsx_may_start_after(text, range_start, p) &&
                !type_params_at(p)) {
                stack.push_back({true, true, false, 0});
                ++p;
                continue;
            }
            if (c == open) {
                ++top.count;
            } else if (c == close) {
                if (--top.count == 0) {
                    if (stack.size() == 1)
                        return p;
                    stack.pop_back();
                }
            }
            ++p;
            continue;
        }
        // A JSX context.
        if (top.in_tag) {
            if (c == '"' || c == '\'') {
                p = quoted_end(text, p, to, true);
            } else if (c == '>') {
                // For "<a><b/></a>" the count goes 0, 1 after "<a>", stays 1 after "<b/>", and
                // returns to 0 at "</a>", which pops the element.
                if (top.closing_tag) {
                    if (top.count > 0)
                        --top.count;
                } else {
                    ++top.count;
                }
                top.in_tag = false;
                ++p;
                if (top.count == 0)
                    stack.pop_back();
            } else if (c == '/' && p + 1 < to && text[p + 1] == '>') {
                top.in_tag = false;
                p += 2;
                if (top.count == 0)
                    stack.pop_back();
            } else if (c == '<') {
                stack.pop_back(); // the parent looks at this "<" again
            } else if (c == '{') {
                stack.push_back({false, false, false, 1});
                ++p;
            } else {
                ++p;
            }
            continue;
        }
        if (c == '<' && p + 1 < to && text[p + 1] == '/') {
            top.in_tag = true;
            top.closing_tag = true;
            p += 2;
        } else if (c == '<' && opens_element(text, p + 1, to)) {
            top.in_tag = true;
            top.closing_tag = false;
            ++p;
        } else if (c == '{') {
            stack.push_back({false, false, false, 1});
            ++p;
        } else if (c == '\n' && probe.after_line_feed(text, p, to)) {
            stack.pop_back();
            ++p;
        } else {
            ++p;
        }
    }
    return to;
}

} // namespace quarn_kit::syntax::scan
