/*
 * Builds small elements from a Kit and a few arguments, keeping nothing between calls. The styled
 * pieces take their colours and fonts from the Kit they are given, so one call serves both the
 * light and the dark appearance. keycap_label returns a function rather than an element, because
 * the text colour is known only when the button draws its content. kit_root comes last: it wraps a
 * finished screen and stacks the overlay layers after it.
 */
#include "app/view/builders.hpp"

#include "app/keys/dialog.hpp"
#include "quarn/quarn/el/names.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace kestrin_desktop::view {

using namespace quarn::el::names;

El error_text(const Kit& kit, std::string_view message) {
    return quarn::el::text(message).key("error").font(kit.label).color(kit.palette.danger.fg).wrap();
}

std::function<El(quarn::color::Color)> keycap_label(std::string label, std::string keys, const Kit& kit,
                                                    bool primary) {
    // The lambda runs after this call has returned, so it owns its label, keys and kit. It reads
    // them without moving them out, which lets it be called again.
    return [label = std::move(label), keys = std::move(keys), kit, primary](quarn::color::Color text) {
        El content = row()
                         .gap(8)
                         .align_items(AlignItems::Center)
                         .child(quarn::el::text(label).key("label").font(kit.label_strong).color(text));
        if (primary)
            return std::move(content).child(
                quarn::el::text(keys).key("keys").font(kit.caption_strong).color(kit.alpha(text, 0.6f)));
        return std::move(content).child(keys::key_cap(kit, keys).key("keys"));
    };
}

El tag_chip(const Kit& kit, std::string_view tag) {
    return quarn::el::text("#" + std::string(tag))
        .key("tag-" + std::string(tag))
        .font(kit.caption_strong)
        .color(kit.palette.text_accent)
        .padding(8, 8, 3, 3)
        .radius(12)
        .fill(kit.alpha(kit.palette.text_accent, 0.18f));
}

El card_surface(El element, const Kit& kit, bool raised, float radius) {
    El e = std::move(element).radius(radius).fill(kit.palette.legacy_surface_base);
    const float offset = raised ? 8.0f : 1.0f;
    const float blur = raised ? 32.0f : 4.0f;
    if (kit.dark)
        return std::move(e)
            .border_gradient(kit.light(0.20f), kit.light(0.06f), 0.75f)
            .shadow(kit.dark_a(0.30f), offset, blur);
    return std::move(e)
        .border_gradient(kit.dark_a(0.05f), kit.dark_a(0.09f), 0.5f)
        .shadow(kit.dark_a(raised ? 0.08f : 0.04f), offset, blur);
}

El dashed_rule(const Kit& kit, std::string_view key) {
    // The inner box is 8 points high with a dashed border on all sides; the 1-point clip leaves
    // only its top edge in sight.
    return quarn::el::el()
        .key(key)
        .width(Dimension::percent(1))
        .height(1)
        .clip_rounded(0)
        .child(quarn::el::el()
                   .pin(0.0f, 0.0f, 0.0f, std::nullopt)
                   .height(8)
                   .border(kit.alpha(kit.palette.text_base, 0.33f), 1)
                   .border_dash(4, 4));
}

Kit app_kit(bool dark) { return quarn_theme_meridane::kit(dark); }

El kit_root(El root, std::vector<El> overlays) {
    El out = quarn::el::el().key("kit-root").width(Dimension::percent(1)).height(Dimension::percent(1));
    // `pair` refers into `root`, so the motion has to be copied before `root` is moved from below.
    if (root.visuals && root.visuals->motion_pair) {
        const auto& pair = *root.visuals->motion_pair;
        out = std::move(out).motion_pair(pair.enter, pair.exit);
    }
    out = std::move(out).child(std::move(root).width(Dimension::percent(1)).height(Dimension::percent(1)));
    return std::move(out).children(std::move(overlays));
}

} // namespace kestrin_desktop::view
