// quarn-keycaps-probe FILE: replays a script's events into a key-cap overlay and prints what
// it shows at each query time, one JSON line a query. The file is an object: "script" (the
// events, as --script takes them), "keys" (a corner, or "off"), "pointer", "mac" (caps as on a
// Mac), "theme" ("auto",
// "light" or "dark"), "background" ([r, g, b, a], linear, the window's root background) and
// "run_theme" ("light" or "dark"), and "at" (the query times, ascending).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quarn/quarn/keycaps/keycaps.hpp"
#include "quarn/quarn/tooling/script.hpp"

using namespace quarn;
using tooling::json::number_text;
using tooling::json::quoted;
using tooling::json::Value;

namespace {

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "quarn-keycaps-probe: %s\n", why.c_str());
    std::exit(2);
}

std::string text_of(const Value& doc, std::string_view key, std::string_view otherwise) {
    const Value* v = doc.find(key);
    return v && v->as_string() ? *v->as_string() : std::string(otherwise);
}

tooling::args::KeysCorner corner_of(const std::string& name) {
    using C = tooling::args::KeysCorner;
    static constexpr std::pair<std::string_view, C> corners[] = {
        {"off", C::Off},           {"bottom-left", C::BottomLeft},
        {"bottom", C::Bottom},     {"bottom-right", C::BottomRight},
        {"top-left", C::TopLeft},  {"top", C::Top},
        {"top-right", C::TopRight}};
    for (const auto& [n, c] : corners)
        if (n == name)
            return c;
    fail("no corner " + name);
}

tooling::args::KeysTheme theme_of(const std::string& name) {
    if (name == "auto")
        return tooling::args::KeysTheme::Auto;
    if (name == "light")
        return tooling::args::KeysTheme::Light;
    if (name == "dark")
        return tooling::args::KeysTheme::Dark;
    fail("no theme " + name);
}

std::optional<std::array<float, 4>> background_of(const Value& doc) {
    const Value* v = doc.find("background");
    if (!v || !v->as_array())
        return std::nullopt;
    const auto& a = *v->as_array();
    if (a.size() != 4)
        fail("a background is [r, g, b, a]");
    std::array<float, 4> c{};
    for (std::size_t i = 0; i < 4; ++i)
        c[i] = float(a[i].as_f64().value_or(0));
    return c;
}

// Where the pointer is: the last point an event named, moved by offsets from there. Element
// keys have no place without a window; they leave the pointer where it was.
std::array<float, 2> pointer{0, 0};

void follow_pointer(const tooling::Ev& e) {
    if (const auto* p = std::get_if<tooling::ev::Point>(&e.target))
        pointer = {p->x, p->y};
    else if (const auto* d = std::get_if<tooling::ev::PressOffset>(&e.target))
        pointer = {pointer[0] + d->dx, pointer[1] + d->dy};
}

void feed(keycaps::Overlay& overlay, const tooling::Ev& e) {
    follow_pointer(e);
    overlay.event(e, pointer);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        fail("usage: quarn-keycaps-probe FILE");
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = tooling::json::parse(text);
    if (!doc.ok())
        fail(doc.error().message);
    const Value& d = doc.value();
    const Value* script = d.find("script");
    const Value* at = d.find("at");
    if (!script || !script->as_array() || !at || !at->as_array())
        fail("needs \"script\" and \"at\" arrays");
    const auto events = tooling::script::parse_events(*script->as_array());
    const auto flag = [&](std::string_view key) {
        return d.find(key) && d.find(key)->as_bool().value_or(false);
    };
    keycaps::Overlay overlay(corner_of(text_of(d, "keys", "bottom-left")), flag("pointer"), flag("mac"));
    const bool dark = keycaps::dark_caps(theme_of(text_of(d, "theme", "auto")), background_of(d),
                                         text_of(d, "run_theme", "dark") == "light");
    std::size_t next = 0;
    for (const Value& q : *at->as_array()) {
        const double now = q.as_f64().value_or(0);
        while (next < events.size() && events[next].time <= now)
            feed(overlay, events[next++]);
        const bool changed = overlay.frame(dark, now);
        std::string line = "{\"at\":" + number_text(now) + ",\"caps\":[";
        const auto& s = overlay.state();
        for (std::size_t i = 0; i < s.caps.size(); ++i)
            line += (i ? "," : "") + std::string("{\"id\":") + std::to_string(s.caps[i].id) +
                    ",\"label\":" + quoted(s.caps[i].label) + "}";
        line += "],\"changed\":" + std::string(changed ? "true" : "false") +
                ",\"dark\":" + (s.dark ? "true" : "false") + ",\"ripples\":[";
        for (std::size_t i = 0; i < s.ripples.size(); ++i)
            line += (i ? "," : "") + std::string("{\"id\":") + std::to_string(s.ripples[i].id) +
                    ",\"x\":" + number_text(s.ripples[i].x) + ",\"y\":" + number_text(s.ripples[i].y) + "}";
        line += "]}\n";
        std::fputs(line.c_str(), stdout);
    }
    return 0;
}
