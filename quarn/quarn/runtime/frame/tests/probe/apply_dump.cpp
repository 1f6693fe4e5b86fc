#include "apply_dump.hpp"

#include <iostream>

#include "base/json/write.hpp"
#include "quarn/quarn/growth/growth.hpp"
#include "quarn/quarn/memo/scope.hpp"
#include "quarn/quarn/runtime/scroll/tracks.hpp"

namespace probe {

// Named apart from the paint side's helpers: the probe's sources build as one unit.
namespace apply_side {

namespace el = quarn::el;
using quarn::runtime::RuntimeCore;

void print(const std::string& s) { std::cout << s << '\n'; }

void path_of(base::json::Writer& w, const RuntimeCore& rt, std::uint64_t id) {
    const auto at = rt.id_index.find(id);
    if (at != rt.id_index.end() && at->second < rt.nodes.size())
        w.string(std::string(rt.nodes[at->second].path.view()));
    else
        w.integer(static_cast<std::int64_t>(id));
}

void number_or_null(base::json::Writer& w, std::string_view key, bool present, double v) {
    w.key(key);
    if (present)
        w.number(v);
    else
        w.null();
}

// Every growth element in node order: its reflow window while one lasts ([start, end]: the rows
// take their held-back heights from its start and reach them by its end), whether its rows still
// grow or move; per row in display order (rows that left included): the height its track shows
// and the one it heads for, the height held back for the window, its top in the element's
// layout, the shift and fade paint gives it, when it started to collapse, and its reorder jump.
void dump_rows(const RuntimeCore& rt) {
    quarn::runtime::tracks::RowPaint paint;
    quarn::runtime::tracks::paint_rows(rt, paint);
    const auto painted = [&](const std::vector<float>& v, std::size_t i) {
        return i < v.size() && v[i] >= 0 ? std::optional<float>(v[i]) : std::nullopt;
    };
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("rows");
    w.begin_array();
    for (const quarn::runtime::Node& n : rt.nodes) {
        const auto g = rt.growth_rows.find(n.stamp);
        if (g == rt.growth_rows.end())
            continue;
        const quarn::runtime::scroll_offset::GrowthRows& rec = g->second;
        w.begin_object();
        w.member("path", std::string(n.path.view()));
        w.key("window");
        if (rec.window_end > rt.time) {
            w.begin_array();
            w.number(rec.heights_time);
            w.number(rec.window_end);
            w.end_array();
        } else {
            w.null();
        }
        w.member("gap", static_cast<double>(rec.gap));
        w.member("growing", rec.growing);
        w.member("animating", rec.animating);
        w.key("rows");
        w.begin_array();
        for (const std::uint64_t id : rec.rows) {
            w.begin_object();
            w.key("path");
            path_of(w, rt, id);
            const auto track = rt.row_tracks.find(id);
            number_or_null(w, "height", track != rt.row_tracks.end(),
                           track != rt.row_tracks.end() ? track->second.value : 0);
            number_or_null(w, "goal", track != rt.row_tracks.end(),
                           track != rt.row_tracks.end() ? track->second.goal : 0);
            const auto held = rec.row_heights.find(id);
            number_or_null(w, "held", held != rec.row_heights.end(),
                           held != rec.row_heights.end() ? held->second : 0);
            const auto at = rt.id_index.find(id);
            const bool placed = at != rt.id_index.end() && at->second < rt.nodes.size();
            number_or_null(w, "top", placed, placed ? rt.nodes[at->second].rect[1] - n.rect[1] : 0);
            const std::optional<float> shift = placed ? painted(paint.shift, at->second) : std::nullopt;
            const std::optional<float> fade = placed ? painted(paint.fade, at->second) : std::nullopt;
            number_or_null(w, "shift", shift.has_value(), shift.value_or(0));
            number_or_null(w, "fade", fade.has_value(), fade.value_or(0));
            const auto leaves = rec.pending_rows.find(id);
            number_or_null(w, "leaves", leaves != rec.pending_rows.end(),
                           leaves != rec.pending_rows.end() ? leaves->second : 0);
            const auto jump = rec.jumps.find(id);
            number_or_null(w, "jump", jump != rec.jumps.end(),
                           jump != rec.jumps.end() ? jump->second.offset : 0);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    print(out);
}

// The clean spans of the last apply (first node's path, new and old start, length) and the
// scene operations its presence and property pass made.
void dump_spans(const RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("spans");
    w.begin_object();
    w.key("clean");
    w.begin_array();
    for (const auto& s : rt.last_apply.clean_spans) {
        w.begin_object();
        w.key("path");
        if (s.start < rt.nodes.size())
            w.string(std::string(rt.nodes[s.start].path.view()));
        else
            w.null();
        w.member("start", static_cast<std::int64_t>(s.start));
        w.member("old_start", static_cast<std::int64_t>(s.old_start));
        w.member("count", static_cast<std::int64_t>(s.length));
        w.end_object();
    }
    w.end_array();
    w.member("scene_ops", static_cast<std::int64_t>(rt.last_apply.scene_ops));
    w.end_object();
    w.end_object();
    print(out);
}

// The built nodes the last apply found nobody could see change, by path.
void dump_unseen(const RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("unseen");
    w.begin_array();
    const std::vector<std::uint8_t>& unseen = rt.last_apply.unseen;
    for (std::size_t i = 0; i < unseen.size() && i < rt.nodes.size(); ++i)
        if (unseen[i])
            w.string(std::string(rt.nodes[i].path.view()));
    w.end_array();
    w.end_object();
    print(out);
}

el::El growth_view(const ApplyState& s) {
    el::El rows = el::col().key("rows").width(200).gap(8).growth(quarn::growth::GrowthSpec{});
    const std::size_t count = s.inserted + s.rows;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = s.label == "reversed" ? count - 1 - k : k;
        const std::string key =
            i < s.inserted ? "n" + std::to_string(i) : "r" + std::to_string(i - s.inserted);
        rows = std::move(rows).child(el::row().key(key).height(s.row_height));
    }
    return el::col().child(std::move(rows));
}

el::El memo_view(const ApplyState& s) {
    el::El root = el::col().child(el::row().key("head").height(s.row_height).child(el::text(s.label)));
    for (std::size_t i = 0; i < s.rows; ++i) {
        const std::string key = "card" + std::to_string(i);
        root = std::move(root).child(quarn::memo::cached(key, static_cast<std::uint64_t>(i), [] {
            return el::col()
                .width(160)
                .padding(4)
                .child(el::row().height(12).width(120))
                .child(el::row().height(12).width(80));
        }));
    }
    return root;
}

} // namespace apply_side

bool apply_fixture(const std::string& name) { return name == "growth" || name == "memo"; }

quarn::el::El apply_view(const std::string& fixture, const ApplyState& s) {
    return fixture == "growth" ? apply_side::growth_view(s) : apply_side::memo_view(s);
}

bool dump_apply(const quarn::runtime::RuntimeCore& rt, const std::string& section) {
    if (section == "rows")
        apply_side::dump_rows(rt);
    else if (section == "spans")
        apply_side::dump_spans(rt);
    else if (section == "unseen")
        apply_side::dump_unseen(rt);
    else
        return false;
    return true;
}

} // namespace probe
