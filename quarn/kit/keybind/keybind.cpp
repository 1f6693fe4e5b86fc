/*
 * Turns a list of key texts into a row of small caps with one label for the whole group. The caps
 * show each text after cap_text, while the label joins the texts as given, so ⌘ and k show as ⌘ K
 * but are labelled "⌘ k".
 */
#include "quarn/kit/keybind/keybind.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"
#include "quarn/quarn/el/names.hpp"

namespace quarn_kit::keybind {

namespace {
using namespace quarn::el::names;
} // namespace

std::string cap_text(std::string_view key) {
    std::size_t pos = 0;
    if (key.empty())
        return std::string(key);
    base::utf8::next(key, pos);
    // The position has moved past one code point; bytes left over mean a longer text, which is
    // kept as written.
    if (pos != key.size())
        return std::string(key);
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(key.data(), static_cast<std::int32_t>(key.size())));
    icu::UnicodeString upper = source;
    // The root locale keeps the result the same whatever the user's language; under Turkish rules
    // i would become a dotted İ.
    upper.toUpper(icu::Locale::getRoot());
    icu::UnicodeString back = upper;
    back.toLower(icu::Locale::getRoot());
    // Characters without case, such as ⌘, come back unchanged and pass.
    if (back != source)
        return std::string(key);
    std::string out;
    upper.toUTF8String(out);
    return out;
}

quarn::el::El Keybind::build(const kit::Kit& kit) && {
    const kit::KitPalette& p = kit.palette;
    const quarn::color::Color fill = subtle ? quarn::color::Color{0, 0, 0, 0} : p.bg_layer_03;
    const quarn::color::Color ink = subtle ? p.text_faint : p.text_muted;
    quarn::text::Font font = kit.caption_strong;
    font.line_height = 11.0f;

    std::string label;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0)
            label.push_back(' ');
        label += keys[i];
    }
    quarn::el::El group =
        quarn::el::row().role("group").label(label).gap(2.0f).align_items(AlignItems::Center);
    std::vector<quarn::el::El> caps;
    caps.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Keys go by position, so a repeated key text still gets a distinct node. The minimum
        // width equals the height, so a narrow character gets a square cap and longer text widens
        // it.
        caps.push_back(quarn::el::row()
                           .key("key" + std::to_string(i))
                           .height(14.0f)
                           .min_width(quarn::layout::Dimension::points(14.0f))
                           .padding(4.0f, 4.0f, 0.0f, 0.0f)
                           .align_items(AlignItems::Center)
                           .justify(JustifyContent::Center)
                           .radius(2.0f)
                           .fill(fill)
                           .child(quarn::el::text(cap_text(keys[i])).font(font).color(ink)));
    }
    return std::move(group).children(std::move(caps));
}

} // namespace quarn_kit::keybind
