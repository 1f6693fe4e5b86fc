/*
 * Writes the runtime's present state as one pretty-printed JSON object for tools to read.
 * tree_text takes a snapshot of the video player behind each node, lists the elements, and then
 * writes the members in turn, with element_json for each element and video_json inside it when its
 * node shows a player. Pending dialogs, pop-up menus and titles are looked at and left in place,
 * so asking for the tree does not answer or consume them. The small helpers fix the precision of
 * numbers.
 */
#include "quarn/quarn/tooling_run/tree.hpp"

#include <cmath>

#include "base/json/read.hpp"
#include "quarn/quarn/file_dialog/json.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/video/video.hpp"

namespace quarn::tooling {

namespace {

// Half away from zero, after widening to 64 bits.
double round_to(double v, int decimals) {
    // At two decimals 0.125 becomes 12.5, then 13, then 0.13.
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

// Rounded in 32-bit arithmetic, then widened: 0.3333 gives 0.333f, written 0.3330000042915344.
double round_f32(float v, float factor) { return double(std::round(v * factor) / factor); }

void rect(base::json::Writer& w, const std::array<float, 4>& r) {
    w.begin_array();
    for (float v : r)
        w.number(round_to(double(v), 2));
    w.end_array();
}

// Decides whether an element's target is worth writing beside its box. A side 0.004 away counts as
// equal and one 0.02 away as apart; a NaN difference compares false and never counts as apart.
bool apart(const std::array<float, 4>& a, const std::array<float, 4>& b) {
    for (int k = 0; k < 4; ++k)
        if (std::fabs(double(a[k]) - double(b[k])) > 0.01)
            return true;
    return false;
}

// The queued pop-up menus: the first one is the one a script answers.
void popup_state(base::json::Writer& w, const runtime::RuntimeCore& rt) {
    // The queue must not be empty and its front must not be null; tree_text tests both before
    // calling.
    const popup_menu::Request& first = *rt.popups.front();
    w.begin_object();
    w.key("anchor");
    // The anchor is looked up by key in the current tree, and is written as null when the probe
    // finds no point for it.
    if (const auto at = runtime::links::link_probe(rt, first.anchor.key)) {
        w.begin_object();
        w.member("x", double((*at)[0]));
        w.member("y", double((*at)[1]));
        w.end_object();
    } else {
        w.null();
    }
    w.key("menu");
    w.begin_object();
    w.key("items");
    w.begin_array();
    for (const popup_menu::PopupMenu::Item& item : first.menu.items) {
        w.begin_object();
        w.member("id", item.id);
        if (item.separator)
            w.member("separator", true);
        w.member("title", item.title);
        w.end_object();
    }
    w.end_array();
    if (first.menu.selected)
        w.member("selected", *first.menu.selected);
    w.end_object();
    w.member("open", true);
    // The front request is the open one, so only those behind it count: three requests give 2.
    w.member("queued", std::uint64_t(rt.popups.size() - 1));
    w.end_object();
}

// The snapshot of the player each node shows, by node index.
std::vector<std::optional<video::VideoSnapshot>> video_snapshots(const std::vector<runtime::Node>& nodes) {
    // One slot per node, empty where no player is shown, so a record's node index can be used on
    // the result directly.
    std::vector<std::optional<video::VideoSnapshot>> out(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const auto& visuals = nodes[i].paint.visuals;
        if (!visuals || !visuals->video_surface)
            continue;
        // The cast gives null both for a surface without a video and for a source of another type,
        // and either leaves the slot empty.
        if (const auto player = std::dynamic_pointer_cast<video::Shared>(visuals->video_surface->video()))
            out[i] = player->snapshot();
    }
    return out;
}

const char* state_name(video::Status s) {
    // Without a default label a compiler can point out a status that has no case here. A value
    // outside the cases ends up as "loading".
    switch (s) {
    case video::Status::Loading:
        return "loading";
    case video::Status::Ready:
        return "ready";
    case video::Status::Playing:
        return "playing";
    case video::Status::Ended:
        return "ended";
    case video::Status::Failed:
        return "failed";
    }
    return "loading";
}

} // namespace

void video_json(base::json::Writer& w, const video::VideoSnapshot& s) {
    w.begin_object();
    w.key("duration");
    // JSON has no infinity or NaN, so an unknown or non-finite duration is written as null.
    if (s.duration && std::isfinite(*s.duration))
        w.number(round_to(*s.duration, 3));
    else
        w.null();
    // The message is written only in the failed state, so the member's presence agrees with
    // "state".
    if (s.status == video::Status::Failed)
        w.member("error", s.error);
    w.member("kind", std::string_view(s.audio_only ? "audio" : "video"));
    w.member("looping", s.looping);
    w.member("muted", s.muted);
    w.member("rate", double(s.rate));
    w.key("size");
    if (s.size) {
        w.begin_array();
        w.integer(std::uint64_t(s.size->first));
        w.integer(std::uint64_t(s.size->second));
        w.end_array();
    } else {
        w.null();
    }
    w.member("state", std::string_view(state_name(s.status)));
    w.key("time");
    // Unlike the duration, a non-finite time becomes 0, so a reader can count on a number here.
    w.number(std::isfinite(s.time) ? round_to(s.time, 3) : 0.0);
    w.end_object();
}

// Marks such as exiting, moving, secure and dragOut are left out when false, so a reader must take
// a missing one as false; focusable, focused, focusVisible and inert are written either way. The
// video pointer is null for an element that shows no player, and is used only during the call.
void element_json(base::json::Writer& w, const ElementRecord& e, const video::VideoSnapshot* video) {
    w.begin_object();
    w.member("blur", round_to(double(e.blur), 2));
    if (e.color)
        w.member("color", color_hex(*e.color));
    if (e.drag_out)
        w.member("dragOut", true);
    if (e.exiting)
        w.member("exiting", true);
    // Three states: Unset leaves the member out, Yes writes true and the remaining value writes
    // false.
    if (e.expanded != el::OptionalFlag::Unset)
        w.member("expanded", e.expanded == el::OptionalFlag::Yes);
    w.member("fill", color_hex(e.fill));
    w.member("focusVisible", e.focus_visible);
    w.member("focusable", e.focusable);
    w.member("focused", e.focused);
    if (e.help)
        w.member("help", *e.help);
    // The threshold is finer than the rounding, so a hover of 0.004 is still written, as 0. Press
    // below works the same way.
    if (e.hover > 0.001f)
        w.member("hover", round_to(double(e.hover), 2));
    w.member("inert", e.inert);
    if (e.item_selected)
        w.member("itemSelected", true);
    if (e.key)
        w.member("key", *e.key);
    if (e.label)
        w.member("label", *e.label);
    if (e.level)
        w.member("level", std::uint64_t(*e.level));
    w.key("loopPhase");
    if (e.loop_phase && std::isfinite(*e.loop_phase))
        w.number(*e.loop_phase);
    else
        w.null();
    if (e.moving)
        w.member("moving", true);
    w.key("opacity");
    // A non-finite opacity is written as null, since JSON has no number for it.
    if (std::isfinite(e.opacity))
        w.number(round_f32(e.opacity, 1000.0f));
    else
        w.null();
    w.member("path", e.path);
    if (e.press > 0.001f)
        w.member("press", round_to(double(e.press), 2));
    w.key("rect");
    rect(w, e.rect);
    w.member("role", e.role);
    w.member("scale", round_f32(e.scale, 10000.0f));
    if (e.revealing)
        w.member("revealing", true);
    if (e.secure)
        w.member("secure", true);
    if (e.selected)
        w.member("selected", *e.selected);
    if (apart(e.target, e.rect)) {
        w.key("target");
        rect(w, e.target);
    }
    if (e.text)
        w.member("text", *e.text);
    if (video) {
        w.key("video");
        video_json(w, *video);
    }
    w.end_object();
}

// Members are written in ascending byte order of their names.
std::string tree_text(const runtime::RuntimeCore& rt, double t, const std::optional<std::string>& placed,
                      const std::optional<std::vector<TreeWindow>>& windows) {
    // The snapshots and the records are both taken from the same nodes within this call, which is
    // what makes the index in a record fit the snapshots.
    const auto videos = video_snapshots(rt.nodes);
    std::vector<ElementRecord> elements;
    element_records(rt, elements);
    std::string out;
    base::json::Writer w(out, base::json::Layout::Pretty);
    w.begin_object();
    w.member("anim", rt.scene_time);
    w.member("animating", rt.flags.another_frame);
    w.member("dark_system", rt.options.dark);
    w.key("elements");
    w.begin_array();
    for (const ElementRecord& e : elements) {
        // A record may have no node, and a node may have no player. The pointer passed on leads
        // into videos, which is not resized while the elements are written.
        const bool shows_video = e.node && *e.node < videos.size() && videos[*e.node];
        element_json(w, e, shows_video ? &*videos[*e.node] : nullptr);
    }
    w.end_array();
    if (const auto& pending = rt.records.file_dialogs.pending) {
        w.key("fileDialog");
        file_dialog::Pending shown;
        // The cast is unchecked, so a pending dialog's description must point to a
        // file_dialog::Pending or be null. With null the defaults are shown, and the kind comes
        // from the request in both cases.
        if (const auto* asked = static_cast<const file_dialog::Pending*>(pending->description.get()))
            shown = *asked;
        shown.kind = pending->kind;
        file_dialog::write_json(w, shown);
    }
    if (placed) {
        // Parsed before the key is written, so text that is not valid JSON leaves the member out
        // instead of leaving a key without a value.
        if (auto v = base::json::parse(*placed)) {
            w.key("placed");
            w.value(*v);
        }
    }
    if (!rt.popups.empty() && rt.popups.front()) {
        w.key("popupMenu");
        popup_state(w, rt);
    }
    w.member("reduced_motion", rt.options.reduced_motion);
    w.member("scale", double(rt.pixel_scale));
    w.member("t", t);
    w.member("time_scale", double(rt.time_scale));
    if (rt.records.title.pending)
        w.member("title", *rt.records.title.pending);
    if (rt.pointer.tooltip.shown) {
        w.key("tooltip");
        w.begin_object();
        w.key("rect");
        rect(w, {float(rt.pointer.tooltip.position[0]), float(rt.pointer.tooltip.position[1]),
                 rt.pointer.tooltip.size[0], rt.pointer.tooltip.size[1]});
        w.member("text", rt.pointer.tooltip.text);
        w.end_object();
    }
    w.key("viewport");
    w.begin_array();
    w.number(double(rt.viewport[0]));
    w.number(double(rt.viewport[1]));
    w.end_array();
    w.key("warnings");
    w.begin_array();
    // Without a diagnostics list the array is still written, empty.
    if (rt.diagnostics)
        for (const std::string& warning : *rt.diagnostics)
            w.string(warning);
    w.end_array();
    // No list leaves the member out, while an empty list gives an empty array.
    if (windows) {
        w.key("windows");
        w.begin_array();
        for (const TreeWindow& win : *windows) {
            w.begin_object();
            w.member("focused", win.focused);
            w.key("frame");
            w.begin_array();
            for (float v : win.frame)
                w.number(double(v));
            w.end_array();
            w.member("key", win.key);
            w.member("visible", win.visible);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
    // The returned text ends at the closing brace, whatever line ends the writer added.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace quarn::tooling
