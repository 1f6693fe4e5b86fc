/*
 * Builds a list and header between which titles and matched elements can fly, and prints either
 * the element listing or the flights under way as one JSON line. The label picks the arrangement,
 * so a script changes the label to move an identity from one place to the other, runs frames, then
 * dumps what the runtime holds. Both dumps take the runtime as const and share the rectangle
 * helpers, which round coordinates to two decimals.
 */
#include "flights_dump.hpp"

#include <cmath>
#include <iostream>

#include "base/json/write.hpp"
#include "quarn/quarn/runtime/elements/elements.hpp"

namespace probe {

namespace {

namespace el = quarn::el;

// Two decimals: the dumps compare across float noise in the last bits.
double round2(double v) { return std::round(v * 100) / 100; }

void rect(base::json::Writer& w, const char* key, const std::array<float, 4>& r) {
    w.key(key);
    w.begin_array();
    for (float v : r)
        w.number(round2(v));
    w.end_array();
}

// A missing value leaves its key out of the object altogether; it is not written as null. An empty
// string that is present is still written.
void optional_text(base::json::Writer& w, const char* key, std::optional<std::string_view> v) {
    if (v)
        w.member(key, std::string(*v));
}

void dump_elements(const quarn::runtime::RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("elements");
    w.begin_array();
    for (const quarn::runtime::elements::ElementInfo& e : quarn::runtime::elements::elements(rt)) {
        w.begin_object();
        w.member("path", e.path);
        optional_text(w, "key", e.key);
        w.member("role", std::string(e.role));
        rect(w, "rect", e.rect);
        rect(w, "target", e.target);
        rect(w, "visible", e.visible);
        w.member("opacity", round2(e.opacity));
        w.member("scale", round2(e.scale));
        w.member("blur", round2(e.blur));
        optional_text(w, "label", e.label);
        optional_text(w, "text", e.text);
        optional_text(w, "help", e.help);
        // The four state flags appear only when true, so a reader must take a missing one as
        // false.
        if (e.moving)
            w.member("moving", true);
        if (e.revealing)
            w.member("revealing", true);
        if (e.exiting)
            w.member("exiting", true);
        if (e.inert)
            w.member("inert", true);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    std::cout << out << '\n';
}

// Flattens the box to [x, y, width, height], the order its callers' readers can rely on for from,
// target and current alike.
void box(base::json::Writer& w, const char* key, const quarn::flight::Box& b) {
    rect(w, key, {b.x, b.y, b.w, b.h});
}

void dump_flights_in_air(const quarn::runtime::RuntimeCore& rt) {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("flights");
    w.begin_object();
    w.key("matched");
    w.begin_array();
    // Each match prints as a pair, [matched id, node id]. The node id is cast to a signed integer,
    // so one of 2^63 or more would print as negative.
    for (const auto& [id, node] : rt.flights.matched) {
        w.begin_array();
        w.string(id);
        w.integer(static_cast<std::int64_t>(node));
        w.end_array();
    }
    w.end_array();
    w.key("launched");
    w.begin_array();
    for (std::uint64_t id : rt.flights.launched)
        w.integer(static_cast<std::int64_t>(id));
    w.end_array();
    w.key("text");
    w.begin_array();
    for (const quarn::flight::TextFlight& f : rt.flights.texts) {
        w.begin_object();
        w.member("from_path", f.departure);
        w.member("to", f.landing);
        box(w, "from", f.from);
        box(w, "target", f.target);
        box(w, "current", f.current);
        rect(w, "clip", {f.clip.x, f.clip.y, f.clip.z, f.clip.w});
        w.key("alphas");
        w.begin_array();
        // The order is fixed, outgoing alpha first and incoming second; the array carries no names
        // to tell them apart.
        w.number(round2(f.alphas_now.out));
        w.number(round2(f.alphas_now.in));
        w.end_array();
        // Only the number of instances is printed, so a change in the glyphs themselves does not
        // show here.
        w.member("glyphs", static_cast<std::int64_t>(f.instances.size()));
        w.end_object();
    }
    w.end_array();
    w.end_object();
    w.end_object();
    std::cout << out << '\n';
}

} // namespace

bool flights_fixture(const std::string& name) { return name == "flights"; }

el::El flights_view(const std::string& label, std::size_t rows) {
    const bool swapped = label == "swapped";
    el::El header = el::row().key("header").width(400).height(40);
    // This title has the same text and key as the row titles; only its path, under the header
    // instead of a row, tells them apart.
    if (label == "open")
        header = std::move(header).child(el::text("Spanish verbs").key("title"));
    // Badges and row markers are built under opposite conditions, so an id is never on both at
    // once. With two rows, "row-0" and "row-1" sit on the markers, then on the badges once the
    // label is "swapped".
    if (swapped)
        for (std::size_t k = 0; k < rows; ++k)
            header = std::move(header).child(el::col()
                                                 .key("badge" + std::to_string(k))
                                                 .width(30)
                                                 .height(30)
                                                 .fill(el::Color{0.2f, 0.4f, 0.8f, 1})
                                                 .matched_id("row-" + std::to_string(k)));
    el::El list = el::col().key("list").width(400).height(200);
    for (std::size_t k = 0; k < rows; ++k) {
        // Zero grow and shrink with a basis of 24 points hold the row at its height: nine rows
        // need 216 points in a list 200 high, and should run past its end instead of being
        // squeezed.
        el::El row = el::row()
                         .key("r" + std::to_string(k))
                         .width(400)
                         .height(24)
                         .flex(0, 0, el::Dimension::points(24));
        if (!swapped)
            row = std::move(row).child(el::col()
                                           .key("marker")
                                           .width(24)
                                           .height(24)
                                           .fill(el::Color{0.9f, 0.5f, 0.1f, 1})
                                           .matched_id("row-" + std::to_string(k)));
        // The title goes in after the marker, and stays in its row under every label, so opening
        // the header adds a second title and removes none.
        list = std::move(list).child(std::move(row).child(el::text("Spanish verbs").key("title")));
    }
    return el::col().key("root").width(400).height(300).child(std::move(header)).child(std::move(list));
}

// An unknown section prints nothing and returns false, which lets the caller offer the name to the
// next dumper in its chain; true ends that search.
bool dump_flights(const quarn::runtime::RuntimeCore& rt, const std::string& section) {
    if (section == "elements")
        dump_elements(rt);
    else if (section == "flights")
        dump_flights_in_air(rt);
    else
        return false;
    return true;
}

} // namespace probe
