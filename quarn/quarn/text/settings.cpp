/*
 * Parses comma-separated font settings into tag and value lists, and adds the optical size on top.
 * Both parsers share one path: `for_each_entry` cuts the text at commas, `split_tag` reads the
 * quoted tag, and the parser's own lambda reads the value. Returning early from that lambda drops
 * a single entry and leaves the others alone. Duplicate tags are kept in written order.
 */
#include "quarn/quarn/text/settings.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarn::text::settings {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A quoted four-character tag of printable ASCII, and what follows it.
bool split_tag(std::string_view entry, std::uint32_t& out, std::string_view& rest) {
    entry = trim(entry);
    // Six characters are the least that hold a quote, four tag characters and the same quote
    // again. A shorter tag such as "wgh" fails because its closing quote is not at index 5.
    if (entry.size() < 6 || (entry[0] != '"' && entry[0] != '\'') || entry[5] != entry[0])
        return false;
    out = 0;
    for (int i = 1; i <= 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(entry[i]);
        if (c < 0x20 || c > 0x7e)
            return false;
        // First character in the highest byte, as `tag()` packs it, so that parsed tags compare
        // equal to its constants: "opsz" is 0x6f70737a.
        out = (out << 8) | c;
    }
    rest = trim(entry.substr(6));
    return true;
}

template <class F>
void for_each_entry(std::string_view text, F&& f) {
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        f(text.substr(0, comma));
        // Without this stop, npos + 1 wraps to 0, nothing is removed and the loop never ends.
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
}

} // namespace

std::vector<Variation> parse_variation_settings(std::string_view text) {
    std::vector<Variation> out;
    for_each_entry(text, [&](std::string_view entry) {
        Variation v;
        std::string_view rest;
        if (!split_tag(entry, v.tag, rest) || rest.empty())
            return;
        // `from_chars` takes no leading plus sign.
        if (rest.front() == '+')
            rest.remove_prefix(1);
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v.value);
        // The number must use up the whole rest, so "450px" is refused; `from_chars` also reads
        // "inf" and "nan", which the finite check drops.
        if (ec != std::errc() || end != rest.data() + rest.size() || !std::isfinite(v.value))
            return;
        out.push_back(v);
    });
    return out;
}

std::vector<Feature> parse_feature_settings(std::string_view text) {
    std::vector<Feature> out;
    for_each_entry(text, [&](std::string_view entry) {
        Feature f;
        std::string_view rest;
        if (!split_tag(entry, f.tag, rest))
            return;
        if (rest.empty() || rest == "on") {
            f.value = 1;
        } else if (rest == "off") {
            f.value = 0;
        } else {
            // Parsed wider than the field, so that 65536 is refused instead of wrapping to 0 in
            // the cast.
            unsigned value = 0;
            const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (ec != std::errc() || end != rest.data() + rest.size() || value > 0xffff)
                return;
            f.value = static_cast<std::uint16_t>(value);
        }
        out.push_back(f);
    });
    return out;
}

std::vector<Variation> variations_with_optical_size(const el_text::TextStyle& style, float size) {
    using Mode = el_text::TextStyle::OpticalSize;
    constexpr std::uint32_t OPSZ = tag("opsz");
    std::vector<Variation> list = parse_variation_settings(style.variations);
    switch (style.optical_size) {
    case Mode::Off:
        break;
    case Mode::Auto: {
        const bool named =
            std::any_of(list.begin(), list.end(), [](const Variation& v) { return v.tag == OPSZ; });
        if (!named && std::isfinite(size) && size > 0.0f)
            list.push_back({OPSZ, size});
        break;
    }
    case Mode::Fixed:
        // Erased before the fixed value is checked: with an unusable value the list ends up
        // without any `opsz`.
        std::erase_if(list, [](const Variation& v) { return v.tag == OPSZ; });
        if (std::isfinite(style.optical_size_value) && style.optical_size_value > 0.0f)
            list.push_back({OPSZ, style.optical_size_value});
        break;
    }
    return list;
}

} // namespace quarn::text::settings
