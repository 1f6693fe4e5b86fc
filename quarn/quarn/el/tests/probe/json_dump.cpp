/*
 * Turns an element tree into indented JSON text by one depth-first walk. A single string buffer
 * collects the output: a JSON object opens its brace when a local helper is built and closes it
 * when that helper dies, and a nested value is first rendered into the emptied buffer, then handed
 * back as a string for its parent's field. A map from address to id lives as long as one dump and
 * is shared by the record kinds and the handlers. Ids follow the order of the walk, not the
 * addresses.
 */
#include "json_dump.hpp"

#include <cmath>
#include <cstdio>
#include <map>

#include "base/json/write.hpp"

namespace quarn::el::probe {

namespace {

std::string quoted(std::string_view s) {
    std::string out;
    base::json::append_string(out, s);
    return out;
}

// JSON has no spelling for NaN or infinity, so both become null. Six significant digits hide the
// noise of widening a float: 0.1f prints as 0.1 and not as 0.100000001. The same limit rounds
// large integers passed in, so 1234567 prints as 1.23457e+06.
std::string num(double v) {
    if (!std::isfinite(v))
        return "null";
    // The longest result is a sign, six digits, a point and a three-digit exponent, as in
    // -1.79769e+308. That is 13 characters, so 32 leaves room.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// style() indexes both tables with the numeric value of the enumerators, so the entries must stay
// in the enums' order, and a new enumerator needs an entry here too.
constexpr const char* ALIGN[] = {"flex_start", "flex_end", "start", "end", "center", "stretch"};
constexpr const char* JUSTIFY[] = {"flex_start", "flex_end",      "start",        "end",         "center",
                                   "stretch",    "space_between", "space_around", "space_evenly"};

// Points come out as a bare number and the other units as strings, so 50 and "50%" can be told
// apart. A percentage is held as a fraction: 0.5 times 100 gives "50%".
std::string dim(const Dimension& d) {
    switch (d.unit) {
    case Dimension::Unit::Points:
        return num(d.value);
    case Dimension::Unit::Percent:
        return quoted(num(d.value * 100) + "%");
    default:
        return quoted("auto");
    }
}

class Writer {
  public:
    // Holds only the value being written at the moment, as capture() sets the outer text aside. It
    // is complete once element() has returned, because the last brace comes from a destructor.
    std::string out;

    // The caller has already indented the opening brace; depth places the fields (depth + 1) and
    // the closing brace. Values equal to the default are left out, so a fill set on purpose to
    // Color{} looks the same as one never set.
    void element(const El& e, int depth) {
        Object o(*this, depth);
        o.field("role", quoted(e.role_));
        if (e.key_)
            o.field("key", quoted(*e.key_));
        if (e.cold().label_)
            o.field("label", quoted(*e.cold().label_));
        if (e.cold().tooltip_)
            o.field("tooltip", quoted(*e.cold().tooltip_));
        style(o, e);
        if (e.fill_ != Color{})
            o.field("fill", quoted(e.fill_.hex()));
        const ElCold& k = e.cold();
        if (k.hover_color_ != Color{})
            o.field("hover_color", quoted(k.hover_color_.hex()));
        if (k.press_color_ != Color{})
            o.field("press_color", quoted(k.press_color_.hex()));
        if (e.radii != std::array<float, 4>{})
            o.field("radii", list4(e.radii));
        if (k.border_width != 0)
            o.field("border", "[" + quoted(k.border_color.hex()) + ", " + num(k.border_width) + "]");
        if (e.opacity_ != 1.0f)
            o.field("opacity", num(e.opacity_));
        if (e.secure)
            o.field("secure", "true");
        if (e.needs_measure)
            o.field("needs_measure", num(e.needs_measure));
        // The lambda runs only at the first sighting of the record. shared() finishes before
        // field() appends anything, so by then out holds this element's text again.
        if (e.visuals)
            o.field("visuals",
                    shared(
                        e.visuals.identity(), "visuals", [&](int d) { visuals(*e.visuals, d); }, depth));
        if (e.focus)
            o.field("focus", shared(
                                 e.focus.identity(), "focus", [&](int d) { focus(*e.focus, d); }, depth));
        if (e.handlers)
            o.field("handlers",
                    shared(
                        e.handlers.identity(), "handlers", [&](int d) { handlers(*e.handlers, d); }, depth));
        if (e.text)
            o.field("text", shared(
                                e.text.identity(), "text", [&](int d) { text(*e.text, d); }, depth));
        // An input does not go through shared(): it gets no id and is printed in full for each
        // element that has one.
        if (e.input)
            o.field("input", capture(depth, [&](int d) { input(*e.input, d); }));
        if (!e.children_.empty()) {
            std::string kids = "[\n";
            for (std::size_t i = 0; i < e.children_.size(); ++i) {
                // Children sit two levels below this element: pad(depth + 2) places the opening
                // brace, and capture() adds one to depth + 1, so the child's closing brace lands
                // in the same column. At depth 0 both stand four spaces in.
                kids += pad(depth + 2) + capture(depth + 1, [&](int d) { element(e.children_[i], d); });
                kids += i + 1 < e.children_.size() ? ",\n" : "\n";
            }
            o.field("children", kids + pad(depth + 1) + "]");
        }
    }

  private:
    // The scope of a local Object is the extent of the JSON object. One without fields closes at
    // once as {}, and shared() relies on that to spot an empty body by its length of 2.
    struct Object {
        Writer& w;
        int depth;
        bool first = true;
        Object(Writer& writer, int d) : w(writer), depth(d) { w.out += "{"; }
        ~Object() { w.out += first ? "}" : "\n" + pad(depth) + "}"; }
        // The value must already be JSON text, since it is appended as it is; only the name is
        // quoted here. The separator goes in front of a field, so no comma is left after the last
        // one.
        void field(std::string_view name, const std::string& value) {
            w.out += first ? "\n" : ",\n";
            first = false;
            w.out += pad(depth + 1) + quoted(name) + ": " + value;
        }
    };

    static std::string pad(int depth) { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }
    static std::string list4(const std::array<float, 4>& v) {
        return "[" + num(v[0]) + ", " + num(v[1]) + ", " + num(v[2]) + ", " + num(v[3]) + "]";
    }

    // Renders a nested value apart from the text around it and returns it. fn gets depth + 1
    // because the value belongs to a field one level down, where its closing brace has to line up.
    template <class Fn>
    std::string capture(int depth, Fn&& fn) {
        std::string saved = std::move(out);
        // A moved-from string has unspecified content, so it is emptied before fn appends to it.
        out.clear();
        fn(depth + 1);
        std::string got = std::move(out);
        out = std::move(saved);
        return got;
    }

    // The first sighting prints the record with its id; later ones print the id alone.
    template <class Fn>
    std::string shared(const void* identity, const char* kind, Fn&& fn, int depth) {
        // The id is taken before the body is rendered, so a record has a lower number than the
        // handlers inside it: a first handlers record becomes "handlers#1" and its click handler
        // "handler#2". Entries are not removed, so size() + 1 never repeats.
        auto [it, fresh] =
            ids_.try_emplace(identity, std::string(kind) + "#" + std::to_string(ids_.size() + 1));
        if (!fresh)
            return quoted(it->second);
        // A body longer than 2 starts with a brace and a newline; substr(1) drops the brace and
        // the rest follows the id after a comma. A body of just {} has nothing to keep and only
        // needs a closing brace.
        std::string body = capture(depth, fn);
        // Splice the id in as the first field.
        return "{\n" + pad(depth + 2) + "\"id\": " + quoted(it->second) +
               (body.size() > 2 ? "," + body.substr(1) : "\n" + pad(depth + 1) + "}");
    }

    // Compares with a default-built Style, so what counts as unset follows layout::Style itself
    // and not values repeated here.
    void style(Object& o, const El& e) {
        const layout::Style& s = e.style;
        const layout::Style d;
        if (s.flex_direction != d.flex_direction)
            o.field("direction", quoted("column"));
        if (s.display != d.display)
            o.field("display", quoted("grid"));
        if (s.position != d.position)
            o.field("position", quoted("absolute"));
        // Both sides are printed when either differs, which keeps their positions fixed; if only
        // the width was set, the second entry is the default height.
        if (s.size.width != d.size.width || s.size.height != d.size.height)
            o.field("size", "[" + dim(s.size.width) + ", " + dim(s.size.height) + "]");
        if (s.min_size.width != d.min_size.width)
            o.field("min_width", dim(s.min_size.width));
        if (s.padding != d.padding)
            o.field("padding", "[" + dim(s.padding.left) + ", " + dim(s.padding.right) + ", " +
                                   dim(s.padding.top) + ", " + dim(s.padding.bottom) + "]");
        if (s.gap != d.gap)
            o.field("gap", "[" + dim(s.gap.width) + ", " + dim(s.gap.height) + "]");
        if (s.flex_grow != d.flex_grow || s.flex_shrink != d.flex_shrink)
            o.field("flex", "[" + num(s.flex_grow) + ", " + num(s.flex_shrink) + "]");
        if (s.align_items)
            o.field("align_items", quoted(ALIGN[static_cast<int>(*s.align_items)]));
        if (s.justify_content)
            o.field("justify", quoted(JUSTIFY[static_cast<int>(*s.justify_content)]));
        if (s.inset != d.inset)
            o.field("inset", "[" + dim(s.inset.left) + ", " + dim(s.inset.right) + ", " + dim(s.inset.top) +
                                 ", " + dim(s.inset.bottom) + "]");
    }

    void visuals(const Visuals& v, int depth) {
        Object o(*this, depth);
        // Each shadow gets its own "shadow" field in list order, so the name can occur more than
        // once in the object. text() does the same for spans, links and its other lists.
        for (std::size_t i = 0; i < v.shadows.size(); ++i) {
            const Shadow& s = v.shadows[i];
            o.field("shadow", "[" + num(s.x) + ", " + num(s.y) + ", " + num(s.blur) + ", " + num(s.spread) +
                                  ", " + quoted(s.color.hex()) + (s.inset ? ", \"inset\"]" : "]"));
        }
        if (v.icon)
            o.field("icon", "[" + quoted(v.icon->name) + ", " + quoted(v.icon_tint.hex()) + "]");
        if (v.clip_radius)
            o.field("clip_radius", num(*v.clip_radius));
        if (v.outline)
            o.field("outline", "[" + quoted(v.outline->color.hex()) + ", " + num(v.outline->width) + ", " +
                                   num(v.outline->offset) + "]");
    }

    void focus(const FocusProps& f, int depth) {
        Object o(*this, depth);
        if (f.focusable)
            o.field("focusable", "true");
        if (f.ring)
            o.field("ring", "[" + quoted(f.ring->color.hex()) + ", " + num(f.ring->width) + ", " +
                                num(f.ring->offset) + "]");
        if (f.no_focus_ring)
            o.field("no_focus_ring", "true");
    }

    // Prints the id alone even at the first sighting, as nothing of a handler's content is
    // written. Two elements that use the same handler object show the same id.
    std::string handler_id(const HandlerBase* h) {
        auto [it, fresh] = ids_.try_emplace(h, "handler#" + std::to_string(ids_.size() + 1));
        return quoted(it->second);
    }

    void handlers(const Handlers& h, int depth) {
        Object o(*this, depth);
        if (h.cursor.tag != cursor::Cursor::None)
            o.field("cursor", num(h.cursor.tag));
        if (h.hover_enter != 0 || h.hover_leave != 0)
            o.field("hover_delays", "[" + num(h.hover_enter) + ", " + num(h.hover_leave) + "]");
        if (h.on_click)
            o.field("click", handler_id(h.on_click.get()));
        if (h.on_double_click)
            o.field("double_click", handler_id(h.on_double_click.get()));
        if (h.on_drag)
            o.field("drag", handler_id(h.on_drag.get()));
    }

    static std::string range(std::uint32_t a, std::uint32_t b) { return "[" + num(a) + ", " + num(b) + "]"; }

    void text(const TextSpec& t, int depth) {
        Object o(*this, depth);
        o.field("content", quoted(t.content.view()));
        const TextStyle d;
        if (t.style.size != d.size || t.style.weight != d.weight)
            o.field("font", "[" + num(t.style.size) + ", " + num(t.style.weight) + "]");
        // The colour left out here is Color{1, 1, 1, 1}, not Color{} as for the element's fill.
        if (t.color != Color{1, 1, 1, 1})
            o.field("color", quoted(t.color.hex()));
        for (const TextSpan& s : t.spans) {
            // v gathers the entries between the brackets: offsets 0 and 4 with weight 700 and mono
            // give [0, 4, "weight 700", "mono"].
            std::string v = range(s.start, s.end);
            if (s.weight)
                v += ", \"weight " + num(*s.weight) + "\"";
            if (s.color)
                v += ", \"color " + s.color->hex() + "\"";
            if (s.underline)
                v += ", \"underline " + s.underline->hex() + "\"";
            if (s.background)
                v += ", \"background " + s.background->hex() + "\"";
            if (s.mono)
                v += ", \"mono\"";
            o.field("span", "[" + v + "]");
        }
        for (const auto& l : t.links)
            o.field("link", "[" + quoted(l.url) + ", " + num(l.start) + ", " + num(l.end) + "]");
        for (const auto& p : t.pills)
            o.field("pill", "[" + num(p.start) + ", " + num(p.end) + ", " +
                                (p.fill ? quoted(p.fill->hex()) : std::string("null")) + "]");
        for (const auto& r : t.uncopied)
            o.field("uncopied", range(r.start, r.end));
        for (const auto& h : t.highlights)
            o.field("highlight", "[" + num(h.start) + ", " + num(h.end) + ", " + quoted(h.fill.hex()) + "]");
        if (t.wrap)
            o.field("wrap", "true");
        if (t.max_lines)
            o.field("max_lines", num(t.max_lines));
        if (t.truncate)
            o.field("truncate", num(static_cast<int>(t.elision)));
        if (t.selectable)
            o.field("selectable", "true");
        if (t.secure)
            o.field("secure", "true");
        if (t.break_anywhere)
            o.field("break_anywhere", "true");
    }

    void input(const BoundInput& in, int depth) {
        Object o(*this, depth);
        // A secret is never printed, not even its length.
        if (!in.edit.secure)
            o.field("edit", quoted(in.edit.text()));
        if (!in.placeholder.empty())
            o.field("placeholder",
                    "[" + quoted(in.placeholder) + ", " + quoted(in.placeholder_color.hex()) + "]");
        if (in.single_line)
            o.field("single_line", "true");
        if (!in.edit.marks.empty())
            o.field("marks", num(static_cast<double>(in.edit.marks.size())));
    }

    // Keyed by address alone, so records and handlers must stay alive and in place during the
    // dump. The map is looked up but never walked, which keeps the order of addresses out of the
    // output.
    std::map<const void*, std::string> ids_;
};

} // namespace

// Each call starts with an empty id map, so numbering begins at 1 again and two trees with the
// same content and the same sharing give the same text.
std::string to_json(const El& root) {
    Writer w;
    w.element(root, 0);
    return w.out + "\n";
}

} // namespace quarn::el::probe
