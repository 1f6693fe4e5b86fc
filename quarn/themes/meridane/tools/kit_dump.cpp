// kit-dump [light|dark] [srgb|linear]: prints the built-in kit of that appearance and blend
// mode as JSON, colours as sRGB hex, to compare kits or check a theme edit.

#include <cstdio>
#include <string>
#include <string_view>

#include "base/json/write.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

using base::json::Writer;
using quarn_kit::kit::Kit;

void color(Writer& w, std::string_view name, quarn::color::Color c) { w.member(name, c.hex()); }

// Writes the key first and then the object as its value, so the writer must be inside an open
// object when this is called.
void font(Writer& w, std::string_view name, const quarn::text::Font& f) {
    w.key(name);
    w.begin_object();
    w.member("family", f.font == quarn::text::FontFamily::Mono ? "mono" : "sans");
    w.member("size", static_cast<double>(f.size));
    w.member("weight", static_cast<double>(f.weight));
    w.member("line_height", static_cast<double>(f.line_height));
    w.member("tracking", static_cast<double>(f.letter_spacing));
    w.end_object();
}

// Layers keep their order in the list, so two dumps can be compared position by position. An empty
// list gives an empty array.
void shadows(Writer& w, std::string_view name, const quarn_kit::kit::ShadowList& list) {
    w.key(name);
    w.begin_array();
    for (const auto& l : list) {
        w.begin_object();
        w.member("x", static_cast<double>(l.x));
        w.member("y", static_cast<double>(l.y));
        w.member("blur", static_cast<double>(l.blur));
        w.member("spread", static_cast<double>(l.spread));
        w.member("color", l.color.hex());
        w.member("inset", l.inset);
        w.end_object();
    }
    w.end_array();
}

} // namespace

int main(int argc, char** argv) {
    std::string_view mode = argc > 1 ? argv[1] : "light";
    std::string_view blend = argc > 2 ? argv[2] : "srgb";
    // Arguments go by position: "kit-dump linear" is refused because the first must be the
    // appearance. Bad input ends with status 2 and the usage text on stderr, leaving stdout empty.
    if (argc > 3 || (mode != "light" && mode != "dark") || (blend != "srgb" && blend != "linear")) {
        std::fprintf(stderr, "usage: kit-dump [light|dark] [srgb|linear]\n");
        return 2;
    }
    // Must come before the call to kit(), which chooses the kit by this thread's flag. Being a
    // named variable, it holds until main returns.
    auto scope = quarn::theme::scope(blend == "srgb");
    const Kit& k = quarn_theme_meridane::kit(mode == "dark");
    const auto& p = k.palette;

    // The writer fills this string, so it is declared first and outlives the writer. Printing
    // waits until the document is complete.
    std::string out;
    Writer w(out, base::json::Layout::Pretty);
    w.begin_object();
    w.member("dark", k.dark);
    w.member("blend", blend);
    w.key("palette");
    w.begin_object();
    // The tones become nested objects with four colours each. The plain fields follow in the same
    // palette object.
    const std::pair<const char*, const quarn_kit::kit::StateTone*> tones[] = {
        {"success", &p.success}, {"warning", &p.warning}, {"danger", &p.danger}, {"info", &p.info}};
    for (auto [name, tone] : tones) {
        w.key(name);
        w.begin_object();
        color(w, "bg", tone->bg);
        color(w, "fg", tone->fg);
        color(w, "border", tone->border);
        color(w, "icon", tone->icon);
        w.end_object();
    }
    // Goes through the field table, so a colour added to palette_fields() shows up in the dump
    // without a change here.
    for (const auto& field : quarn_kit::kit::palette_fields())
        color(w, field.name, p.*field.member);
    w.end_object();
    w.key("fonts");
    w.begin_object();
    // Fonts, and the shadow lists further down, are named by hand, so a new one in the kit has to
    // be added here to be printed.
    font(w, "label", k.label);
    font(w, "label_strong", k.label_strong);
    font(w, "label_compact", k.label_compact);
    font(w, "caption", k.caption);
    font(w, "caption_strong", k.caption_strong);
    font(w, "large", k.large);
    font(w, "large_strong", k.large_strong);
    font(w, "body", k.body);
    font(w, "body_strong", k.body_strong);
    font(w, "small", k.small);
    font(w, "small_strong", k.small_strong);
    font(w, "mono", k.mono);
    w.end_object();
    w.key("shadows");
    w.begin_object();
    shadows(w, "elevation_raised", k.elevation_raised);
    shadows(w, "elevation_floating", k.elevation_floating);
    shadows(w, "elevation_overlay", k.elevation_overlay);
    shadows(w, "elevation_button_neutral", k.elevation_button_neutral);
    shadows(w, "elevation_button_contrast", k.elevation_button_contrast);
    shadows(w, "elevation_elements", k.elevation_elements);
    shadows(w, "elevation_switch_off", k.elevation_switch_off);
    shadows(w, "elevation_switch_on", k.elevation_switch_on);
    shadows(w, "shadow_md", k.shadow_md);
    shadows(w, "shadow_sm", k.shadow_sm);
    w.end_object();
    // From the smallest to the largest; the tests expect 2, 4, 6, 8 and 10 for the light kit.
    w.member("radii", std::vector<double>{k.radius_xs, k.radius_sm, k.radius_md, k.radius_lg, k.radius_xl});
    // Fast, normal and slow durations, in that order. Bounce is not printed.
    w.member("springs",
             std::vector<double>{k.spring_fast.duration, k.spring.duration, k.spring_slow.duration});
    w.key("icons");
    w.begin_array();
    // Just the names are written, so a changed drawing under the same name leaves the dump as it
    // was. Each pointer is followed without a check and must be set in the kit.
    for (auto* icon :
         {k.icon_check, k.icon_check_small, k.icon_chevron_down, k.icon_chevron_up, k.icon_caret_right,
          k.icon_triangle_down, k.icon_triangle_right, k.icon_close, k.icon_xmark_small, k.icon_copy,
          k.icon_search, k.icon_lock, k.icon_eye, k.icon_eye_off, k.icon_circle_x, k.icon_dash})
        w.string(icon->name);
    w.end_array();
    w.member("tint_invalid_text", k.tint_invalid_text);
    w.end_object();
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
