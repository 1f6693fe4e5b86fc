/*
 * Cuts CSS-like text into pieces without copying it. Both functions make one pass over the input
 * and return views into it, so the caller must keep the text alive while using the result.
 */
#include "quarn/kit/css/css.hpp"

#include "base/trim.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace quarn_kit::css {

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    // npos means no word is open.
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        // Reading a character moves pos past it, so its first byte is kept for the cut.
        std::size_t at = pos;
        bool space = base::is_white_space(base::utf8::next(text, pos));
        if (space && start != std::string_view::npos) {
            out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!space && start == std::string_view::npos) {
            start = at;
        }
    }
    // A word that ends the text has no space after it to close it.
    if (start != std::string_view::npos)
        out.push_back(text.substr(start));
    return out;
}

std::vector<std::string_view> split_layers(std::string_view text) {
    std::vector<std::string_view> out;
    long depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(base::trim_white_space(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // Pushed even when empty: "a," gives "a" and "".
    out.push_back(base::trim_white_space(text.substr(start)));
    return out;
}

} // namespace quarn_kit::css
