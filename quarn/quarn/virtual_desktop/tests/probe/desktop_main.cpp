// quarn-desktop-probe: the virtual desktop's answers for JSON questions, one JSON line out per
// case in, so a reviewed golden file shows every answer.
//
//   quarn-desktop-probe < cases.json
//
// A case (or an array of them): {"script": document, "scale": s, "size": [w, h] in points,
// "backdrop": [w, h] in pixels, "queries": [...]}. Without "size", a backdrop's pixels over
// the scale size the default display, as a --desktop run does. Queries:
//   {"display_at": [x, y] or null}                     → {"display": id}
//   {"to_points": [x, y]}                              → {"point": [x, y]}
//   {"open_at": [x, y] or null, "size": [w, h]}        → {"frame": [x, y, w, h]}
//   {"place": {"target": id, "pointer" or null,
//              "rule": "default" | "fill" | {"h": "left"|"centre"|"right", "hm": m,
//                      "v": "top"|"bottom", "vm": m} | {"origin": [x, y], "size": [w, h]}},
//    "size": [w, h]}                                   → {"display": id, "frame": [...]}
// The line is {"answers": [...], "displays": [...]} (each display as the window code is told
// of it, with its id), or {"error": message} when the desktop
// cannot be built from the case.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "quarn/quarn/virtual_desktop/virtual_desktop.hpp"

namespace {

using base::json::Value;
using namespace quarn;
using virtual_desktop::PixelPoint;
using virtual_desktop::VirtualDesktop;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "quarn-desktop-probe: %s\n", message.c_str());
    std::exit(2);
}

std::optional<std::pair<double, double>> pair_of(const Value* v) {
    if (!v || !v->as_array() || v->as_array()->size() != 2)
        return std::nullopt;
    const auto a = (*v->as_array())[0].as_f64(), b = (*v->as_array())[1].as_f64();
    if (!a || !b)
        return std::nullopt;
    return std::pair{*a, *b};
}

std::pair<double, double> need_pair(const Value* v, const char* what) {
    const auto p = pair_of(v);
    if (!p)
        die(std::string(what) + " must be [a, b]");
    return *p;
}

std::optional<PixelPoint> pixel(const Value* v) {
    if (!v || v->is_null())
        return std::nullopt;
    const auto p = need_pair(v, "a pixel point");
    return PixelPoint{std::int32_t(p.first), std::int32_t(p.second)};
}

void frame(base::json::Writer& w, const window::Rect& r) {
    w.key("frame");
    w.begin_array();
    for (float v : {r.x, r.y, r.width, r.height})
        w.number(double(v));
    w.end_array();
}

window::Placement placement(const Value& q) {
    window::Placement p;
    using Kind = window::ScreenChoice::Kind;
    const Value* target = q.find("target");
    if (target && target->as_string() && *target->as_string() == "pointer")
        p.screen.kind = Kind::Pointer;
    else if (target && target->as_u64())
        p.screen = {Kind::Numbered, std::uint32_t(*target->as_u64())};
    const Value* rule = q.find("rule");
    window::Anchor& a = p.anchor;
    if (!rule || (rule->as_string() && *rule->as_string() == "default")) {
        a.kind = window::Anchor::Kind::Default;
    } else if (rule->as_string() && *rule->as_string() == "fill") {
        a.kind = window::Anchor::Kind::Fill;
    } else if (const Value* origin = rule->find("origin")) {
        a.kind = window::Anchor::Kind::At;
        const auto o = need_pair(origin, "\"origin\"");
        const auto s = need_pair(rule->find("size"), "\"size\"");
        a.a = float(o.first);
        a.b = float(o.second);
        a.width = float(s.first);
        a.height = float(s.second);
    } else if (rule->find("h")) {
        a.kind = window::Anchor::Kind::Aligned;
        const std::string h = rule->find("h")->as_string() ? *rule->find("h")->as_string() : "";
        a.horizontal = h == "left"    ? window::Anchor::Align::Start
                       : h == "right" ? window::Anchor::Align::End
                                      : window::Anchor::Align::Centre;
        const Value* v = rule->find("v");
        a.from_bottom = v && v->as_string() && *v->as_string() == "bottom";
        a.a = float(rule->find("vm") ? rule->find("vm")->as_f64().value_or(0) : 0);
        a.b = float(rule->find("hm") ? rule->find("hm")->as_f64().value_or(0) : 0);
    } else {
        die("unknown placement rule");
    }
    return p;
}

std::string answer(const Value& c) {
    std::string out;
    base::json::Writer w(out);
    const double scale = c.find("scale") ? c.find("scale")->as_f64().value_or(2) : 2;
    std::optional<std::pair<double, double>> size = pair_of(c.find("size"));
    if (!size)
        if (const auto backdrop = pair_of(c.find("backdrop")))
            size = std::pair{backdrop->first / scale, backdrop->second / scale};
    auto built = VirtualDesktop::from_script(c.find("script"), size, scale);
    w.begin_object();
    if (!built) {
        w.member("error", built.error().message);
        w.end_object();
        return out;
    }
    const VirtualDesktop& desktop = *built;
    w.key("answers");
    w.begin_array();
    if (const Value* queries = c.find("queries"); queries && queries->as_array())
        for (const Value& q : *queries->as_array()) {
            w.begin_object();
            if (const Value* at = q.find("display_at")) {
                w.member("display", std::uint64_t(desktop.display_at(pixel(at)).id));
            } else if (const Value* p = q.find("to_points")) {
                const window::Point pt = desktop.to_points(*pixel(p));
                w.key("point");
                w.begin_array();
                w.number(double(pt.x));
                w.number(double(pt.y));
                w.end_array();
            } else if (const Value* o = q.find("open_at")) {
                const auto s = need_pair(q.find("size"), "\"size\"");
                frame(w, desktop.open_at(pixel(o), {float(s.first), float(s.second)}));
            } else if (const Value* pl = q.find("place")) {
                const auto s = need_pair(q.find("size"), "\"size\"");
                const auto [id, f] = desktop.place(placement(*pl), float(s.first), float(s.second));
                w.member("display", std::uint64_t(id));
                frame(w, f);
            } else {
                die("unknown query");
            }
            w.end_object();
        }
    w.end_array();
    w.key("displays");
    w.begin_array();
    const std::vector<virtual_desktop::DisplayInfo> infos = desktop.displays();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const virtual_desktop::DisplayInfo& d = infos[i];
        w.begin_object();
        w.member("id", std::uint64_t(desktop.list()[i].id)); // beside the public description
        w.member("name", d.name);
        w.key("position");
        w.begin_array();
        w.integer(std::int64_t(d.position.first));
        w.integer(std::int64_t(d.position.second));
        w.end_array();
        w.member("primary", d.primary);
        w.member("scale", d.scale);
        w.key("size");
        w.begin_array();
        w.integer(std::uint64_t(d.size.first));
        w.integer(std::uint64_t(d.size.second));
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

} // namespace

int main() {
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto doc = base::json::parse(text);
    if (!doc)
        die("the input is not JSON");
    if (const auto* cases = doc->as_array()) {
        for (const Value& c : *cases)
            std::printf("%s\n", answer(c).c_str());
    } else {
        std::printf("%s\n", answer(*doc).c_str());
    }
    return 0;
}
