/*
 * Cuts icon text into elements and looks up attributes inside them, without building a tree. The
 * names, texts and values handed out are views into the caller's document, which must outlive
 * them.
 */
#include "quarn/quarn/text/svg_xml.hpp"

#include "base/trim.hpp"
#include "base/utf8.hpp"
#include "base/white_space.hpp"

namespace quarn::text::svg_xml {

namespace {

// The code point that ends just before byte `at` is white space.
bool space_before(std::string_view s, std::size_t at) {
    // Steps back over at most three continuation bytes to the lead byte, then decodes forward; the
    // result counts only if that character ends exactly at `at`.
    std::size_t b = at;
    while (b > 0 && (static_cast<unsigned char>(s[b - 1]) & 0xC0) == 0x80 && at - b < 3)
        --b;
    if (b == 0)
        return false;
    --b;
    std::size_t i = b;
    char32_t c = base::utf8::next(s, i);
    return i == at && base::is_white_space(c);
}

// Offset of the first white-space code point, or the end.
std::size_t find_space(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t at = i;
        if (base::is_white_space(base::utf8::next(s, i)))
            return at;
    }
    return s.size();
}

} // namespace

std::vector<Element> elements(std::string_view document) {
    std::vector<Element> out;
    std::size_t pos = 0;
    while (pos <= document.size()) {
        std::size_t gt = document.find('>', pos);
        std::string_view piece =
            document.substr(pos, gt == std::string_view::npos ? std::string_view::npos : gt - pos);
        // Going one past the size ends the loop after a last piece that has no '>'.
        pos = gt == std::string_view::npos ? document.size() + 1 : gt + 1;
        // Trimming comes first so that line breaks between tags become empty pieces and indented
        // closing tags are recognised.
        piece = base::trim_white_space(piece);
        if (piece.empty() || piece.starts_with("</"))
            continue;
        while (!piece.empty() && piece.front() == '<')
            piece.remove_prefix(1);
        out.push_back(Element{piece.substr(0, find_space(piece)), piece});
    }
    return out;
}

std::optional<std::string_view> attribute_value(std::string_view element, std::string_view name) {
    if (name.empty())
        return std::nullopt;
    std::size_t from = 0;
    while (true) {
        std::size_t at = element.find(name, from);
        if (at == std::string_view::npos)
            return std::nullopt;
        std::size_t after = at + name.size();
        // A rejected match only moves the search on: looking for "d" in `path id="a" d="M0 0"`
        // passes over the one in "id", which has no space before it.
        from = after;
        if (!space_before(element, at) || element.substr(after, 2) != "=\"")
            continue;
        std::size_t close = element.find('"', after + 2);
        if (close == std::string_view::npos)
            return std::nullopt;
        // An empty value gives an empty view, distinct from the nullopt of a missing attribute.
        return element.substr(after + 2, close - after - 2);
    }
}

} // namespace quarn::text::svg_xml
