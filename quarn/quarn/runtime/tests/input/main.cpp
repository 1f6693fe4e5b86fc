// quarn-input-probe: a window's runtime over a small element tree read from JSON, driven by a
// script of input on the virtual clock, printing one JSON line per frame.
//
//   quarn-input-probe FIXTURE.json SCRIPT.json [--fps N]
//
// The fixture: {"viewport": [w, h], "root": NODE}. A NODE: "key", "role", "size": [w, h],
// "at": [x, y] (placed out of the flow), "text", "selectable", "links": [{"start", "end",
// "target"}], "marks": [{"start", "end", "key"}], "label", "opacity", "tab_index", "anchor" (an explicit
// key), "flags" (any of "focusable", "disabled", "inert", "window_drag", "default_button", "focus_group",
// "focus_selected", "focus_follows", "selection_root", "preserve_focus", "modal_silent": a modal that tells
// its click-outside handler nothing), "accept" (other buttons the element takes: "middle", "back",
// "forward"), "hidden", "input": {"text", "secure", "rich"} (a single-line text input bound to
// an edit state of the program, kept by the node's key), "handlers": {NAME: REPLY},
// "children": [NODE].
// Handler names: click, double_click, secondary_click, hover, hover_target, pointer_move, drag,
// drag_end, link, link_secondary, click_outside, window_focus, visible_rows, key, key_up,
// modifiers, paste (window pastes: the text), and for drags of files drop, drop_rejected, drop_hover,
// drop_hover_rejected and drop_move ("drop_filter": [suffix, ...] takes only names ending so). Every
// call is recorded with its payload (a drop handler's with the drop point it was given); a REPLY object
// may ask the handler to answer ("answer": bool, for visible_rows, key, key_up and modifiers), to keep a
// drag value ("value"), to move focus ("focus": key) or to blur.
//
// The script, a list of lines run in order: {"action": ACTION} dispatches a raw action at once
// (kind and fields as the action record names them), {"focus": key} queues a focus move,
// {"hit": [x, y]} reports the press target (at the probe's point for {"hit": target}), {"probe": target} the
// link probe's point,
// {"order": true} the Tab order, {"type": [group key, text]} type-ahead among a group's items
// from the focused one, {"enter": repeat} the default button, {"edit": {"key": k, "hidden": b}}
// changes the fixture, {"frame": n} runs n frames of 1/fps seconds and prints a line for each.
// The pointer, as the window reports it: {"down": [x, y]} and {"up": [x, y]} the primary button
// (or, with "button": "secondary", "middle", "back" or "forward", that one), {"move": [x, y]},
// {"leave": true}, {"escape": true} the Escape key going down; after a primary press the
// window-drag request is noted when there is one, as the window takes it. {"wait": s} moves
// the clock on by s seconds without a frame; {"selection": true} notes the selected text as a
// copy would take it.
// The keyboard, as the window reports it: {"key": CODE} a press and {"key_up": CODE} a release
// of the physical key of that W3C code name ("Enter", "ArrowDown", "KeyA", "ShiftLeft"), with
// "repeat": true for an auto-repeat, "mods": [any of "shift", "ctrl", "alt", "cmd"] held and
// "menu": "item" or "close" the menu bar's command for the key (noted when it runs, and the
// window request a frame leaves), "composed": true for a key whose text the input method took
// (only the physical key reaches the runtime);
// {"modifiers": [...]} the held modifiers changing (noted with the answer and the queue length).
// modifiers, paste (window pastes: the text). Every call is recorded with its payload; a REPLY object may ask
// the handler to answer ("answer": bool, for visible_rows, key, key_up and modifiers), to keep a drag value
// modifiers, and for drags of files drop, drop_rejected, drop_hover, drop_hover_rejected and
// drop_move ("drop_filter": [suffix, ...] takes only names ending so). Every call is recorded
// with its payload (a drop handler's with the drop point it was given); a REPLY object may ask the handler to
// answer ("answer": bool, for visible_rows, key, key_up and modifiers), to keep a drag value
// Bad input: one line on standard error, status 2.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/runtime/focus/focus.hpp"
#include "quarn/quarn/runtime/frame/dispatch.hpp"
#include "quarn/quarn/runtime/frame/drop.hpp"
#include "quarn/quarn/runtime/frame/elements.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/hit/hit.hpp"
#include "quarn/quarn/runtime/hit/links.hpp"
#include "quarn/quarn/runtime/keyboard/keys.hpp"
#include "quarn/quarn/runtime/pointer/pointer.hpp"
#include "quarn/quarn/runtime/selection/copy.hpp"

// The probe's state: what handlers write, and the program's edit state of each text input.
struct Calls {
    // Calls recorded since the last printed line; Probe::line empties it after each frame.
    std::vector<std::string> lines;
    // Raised when the script edits the fixture. The view does not read the number; it gives
    // set_state something to change.
    int version = 0;
    std::map<std::string, quarn::edit::TextEdit> fields; // by the input's key
};

template class quarn::runtime::Runtime<Calls>;

namespace {

using base::json::Value;
using quarn::keys::Modifier;
using quarn::runtime::RuntimeCore;
namespace el = quarn::el;
namespace el_tx = quarn::el_tx;
namespace action = quarn::runtime::action;

// Ends the program at once, so code after a failed check may rely on the value being good. Lines
// already printed for earlier frames stay on standard output.
[[noreturn]] void bad(const std::string& message) {
    std::fprintf(stderr, "quarn-input-probe: %s\n", message.c_str());
    std::exit(2);
}

// Reads the whole file before parsing it. A file that cannot be opened and text that is not JSON
// both end the program with the path in the message.
Value read_json(const char* path) {
    std::ifstream f(path);
    if (!f)
        bad(std::string("cannot read ") + path);
    const std::string s{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    auto parsed = base::json::parse(s);
    if (!parsed)
        bad(std::string(path) + " is not JSON: " + parsed.error().message);
    return std::move(*parsed);
}

// Takes the result of a find as it is: a missing member, which is a null pointer, fails in the
// same way as one of the wrong type.
double number(const Value* v, const std::string& what) {
    if (!v || !v->as_f64())
        bad(what + " must be a number");
    return *v->as_f64();
}

// Keeps the same contract as number: null and a wrong type both end the program, so the returned
// string is one that the JSON really held.
std::string text(const Value* v, const std::string& what) {
    if (!v || !v->as_string())
        bad(what + " must be a string");
    return *v->as_string();
}

// A missing member, one that is not a boolean and false itself all read as false. Unlike number
// and text it reports nothing.
bool flag(const Value& o, const char* key) {
    const Value* v = o.find(key);
    return v && v->as_bool() && *v->as_bool();
}

// Demands exactly two numbers and narrows them to float. Sizes, positions and the viewport all
// come through here, so `what` has to say which one was wrong.
std::array<float, 2> pair_of(const Value* v, const std::string& what) {
    if (!v || !v->as_array() || v->as_array()->size() != 2)
        bad(what + " must be [a, b]");
    return {static_cast<float>(number(&(*v->as_array())[0], what)),
            static_cast<float>(number(&(*v->as_array())[1], what))};
}

// Goes through the JSON writer, so that numbers inside recorded call strings are formatted like
// the numbers of the printed line around them.
std::string num(double d) {
    std::string out;
    base::json::Writer w(out);
    w.number(d);
    return out;
}

// What a handler was told to do besides recording its call.
struct Reply {
    // Returned by the handlers that have a result; it stays true when the fixture gives no
    // "answer".
    bool answer = true;
    // Used by the drag handler alone, which writes it over the value of the drag record.
    std::optional<float> value;
    std::optional<std::string> focus;
    bool blur = false;

    // Writes the focus move and the blur into the handler's transaction. The answer and the value
    // are left to each handler, because some return a result, one changes a record and others do
    // neither.
    void apply(el_tx::Tx& tx) const {
        if (focus)
            tx.push_focus(*focus);
        if (blur)
            tx.blur = true;
    }
};

// An "answer" that is present but not a boolean counts as false, whereas a missing one keeps the
// default of true. A "value" or "focus" of the wrong type ends the program.
Reply reply_of(const Value& v) {
    Reply r;
    if (const Value* a = v.find("answer"))
        r.answer = a->as_bool() && *a->as_bool();
    if (const Value* a = v.find("value"))
        r.value = static_cast<float>(number(a, "value"));
    if (const Value* a = v.find("focus"))
        r.focus = text(a, "focus");
    r.blur = flag(v, "blur");
    return r;
}

std::string pt(el::PointF p) { return "(" + num(p.x) + ", " + num(p.y) + ")"; }

// The drop point a drop handler runs with: " at (local) (window)", or nothing.
std::string drop_point(const el_tx::Tx& tx) {
    if (!tx.drop_point)
        return "";
    const auto& d = *tx.drop_point;
    return " at " + pt({d[0], d[1]}) + " " + pt({d[2], d[3]});
}

// Attaches one recording handler for each member of the object. The handlers hold their own copies
// of the reply, the name and the key, so they do not refer to the JSON once the element is built.
// Replies are parsed here and not at call time, so a bad one ends the program even if its handler
// would never run.
el::El with_handlers(el::El e, const std::string& key, const Value& handlers) {
    const auto* members = handlers.as_object();
    if (!members)
        bad("handlers must be an object");
    for (const auto& m : *members) {
        const std::string name = m.key;
        const Reply r = reply_of(m.value);
        // Makes the recorded line from the handler's name, the element's key and the payload when
        // there is one. A click on "save" with button number 1 gives "click save button 1", and
        // with button number 0 just "click save".
        auto log = [key, name](Calls& c, const std::string& payload) {
            c.lines.push_back(name + " " + key + (payload.empty() ? "" : " " + payload));
        };
        if (name == "click" || name == "double_click" || name == "hover_target" || name == "click_outside") {
            // These four kinds share one signature, so a single handler is made and the name then
            // picks where it is attached.
            auto h = el::make_handler<Calls, el::ClickSig>([log, r](Calls& c, el_tx::Tx& tx) {
                // Only the low 16 bits of the button are looked at, and zero there leaves the
                // payload empty.
                log(c, (tx.button & 0xFFFF) ? "button " + std::to_string(tx.button & 0xFFFF) : "");
                r.apply(tx);
            });
            if (name == "click")
                e = std::move(e).on_click(h);
            else if (name == "double_click")
                e = std::move(e).on_double_click(h);
            else if (name == "hover_target")
                e = std::move(e).on_hover_target(h);
            else
                e = std::move(e).on_click_outside(h);
        } else if (name == "secondary_click" || name == "pointer_move") {
            auto h = el::make_handler<Calls, el::PointSig>(
                [log, r](Calls& c, el::PointF p, el::PointF w, el_tx::Tx& tx) {
                    log(c, pt(p) + " " + pt(w));
                    r.apply(tx);
                });
            e = name == "pointer_move" ? std::move(e).on_pointer_move(h) : std::move(e).on_secondary_click(h);
        } else if (name == "hover") {
            e = std::move(e).on_hover<Calls>([log, r](Calls& c, bool entered, el_tx::Tx& tx) {
                log(c, entered ? "in" : "out");
                r.apply(tx);
            });
        } else if (name == "window_focus") {
            e = std::move(e).on_window_focus<Calls>([log, r](Calls& c, bool active, el_tx::Tx& tx) {
                log(c, active ? "active" : "inactive");
                r.apply(tx);
            });
        } else if (name == "drag") {
            e = std::move(e).on_drag<Calls>([log, r](Calls& c, el::DragRecord& d, el_tx::Tx& tx) {
                log(c, "phase " + std::to_string(int(d.phase)) + " value " + num(d.value) + " at " +
                           pt(d.point) + " clicks " + std::to_string(d.clicks) +
                           (d.cancelled ? " cancelled" : ""));
                // The record was logged before this, so the line shows the value the runtime
                // passed in and not the one the fixture puts in its place. The record is a
                // reference, which is how the new value gets back to the runtime.
                if (r.value)
                    d.value = *r.value;
                r.apply(tx);
            });
        } else if (name == "drag_end") {
            e = std::move(e).on_drag_end<Calls>([log, r](Calls& c, std::uint8_t outcome, el_tx::Tx& tx) {
                log(c, std::string(quarn::runtime::drag_outcome_name(outcome)));
                r.apply(tx);
            });
        } else if (name == "link") {
            e = std::move(e).on_link<Calls>([log, r](Calls& c, const std::string& target, el_tx::Tx& tx) {
                log(c, target);
                r.apply(tx);
            });
        } else if (name == "link_secondary") {
            e = std::move(e).on_link_secondary<Calls>(
                [log, r](Calls& c, const std::string& target, el::PointF p, el_tx::Tx& tx) {
                    log(c, target + " " + pt(p));
                    r.apply(tx);
                });
        } else if (name == "key" || name == "key_up") {
            auto h = [log, r](Calls& c, const quarn::keys::KeyEvent& k, el_tx::Tx& tx) {
                // The line carries the key's debug form, with " repeat" added for an auto-repeat,
                // so a first press and a held key can be told apart in the output.
                log(c, k.key.debug() + (tx.repeat ? " repeat" : ""));
                r.apply(tx);
                return r.answer;
            };
            e = name == "key" ? quarn::el::on_key<Calls>(std::move(e), h)
                              : quarn::el::on_key_up<Calls>(std::move(e), h);
        } else if (name == "modifiers") {
            e = quarn::el::on_modifiers<Calls>(
                std::move(e), [log, r](Calls& c, const quarn::keys::Modifiers& m, el_tx::Tx& tx) {
                    // Shift and Command held together give "shift cmd". With nothing held the
                    // payload is empty and the line ends at the element's key.
                    log(c, std::string(m.shift() ? "shift" : "") + (m.control() ? " ctrl" : "") +
                               (m.alt() ? " alt" : "") + (m.command() ? " cmd" : ""));
                    r.apply(tx);
                    return r.answer;
                });
        } else if (name == "paste") {
            e = quarn::el::on_paste<Calls>(
                std::move(e), [log, r](Calls& c, const quarn::clipboard::content::ClipboardContent& content,
                                       el_tx::Tx& tx) {
                    // Of the clipboard content only the plain text is recorded; an HTML part sent
                    // with the paste does not show in the line.
                    log(c, std::string(content.text.view()));
                    r.apply(tx);
                    return r.answer;
                });
        } else if (name == "drop" || name == "drop_rejected") {
            auto h = [log, r](Calls& c, const std::vector<std::string>& paths, el_tx::Tx& tx) {
                // Joins the paths with single spaces, adding one only when something is already
                // listed: "a.txt" and "b.txt" become "a.txt b.txt". The drop point follows the
                // list.
                std::string listed;
                for (const auto& p : paths)
                    listed += (listed.empty() ? "" : " ") + p;
                log(c, listed + drop_point(tx));
                r.apply(tx);
            };
            e = name == "drop" ? el::on_drop<Calls>(std::move(e), h)
                               : el::on_drop_rejected<Calls>(std::move(e), h);
        } else if (name == "drop_hover" || name == "drop_hover_rejected") {
            auto h = [log, r](Calls& c, bool entered, el_tx::Tx& tx) {
                log(c, (entered ? "in" : "out") + drop_point(tx));
                r.apply(tx);
            };
            e = name == "drop_hover" ? el::on_drop_hover<Calls>(std::move(e), h)
                                     : el::on_drop_hover_rejected<Calls>(std::move(e), h);
        } else if (name == "drop_move") {
            e = el::on_drop_move<Calls>(std::move(e),
                                        [log, r](Calls& c, el::PointF p, el::PointF w, el_tx::Tx& tx) {
                                            // Both the points passed as arguments and the drop
                                            // point of the transaction are written, so one line
                                            // shows the two sources side by side.
                                            log(c, pt(p) + " " + pt(w) + drop_point(tx));
                                            r.apply(tx);
                                        });
        } else if (name == "visible_rows") {
            // This signature has no transaction, so a "focus" or "blur" in the reply has no effect
            // here and only the answer counts. The two row numbers are logged as a range such as
            // "0..12".
            e = std::move(e).on_visible_rows<Calls>(
                [log, r](Calls& c, std::uint64_t first, std::uint64_t end) {
                    log(c, std::to_string(first) + ".." + std::to_string(end));
                    return r.answer;
                });
        } else {
            bad("unknown handler " + name);
        }
    }
    return e;
}

// Turns one fixture node into an element and then its children by recursion. The runtime calls it
// through the view for the whole tree, so an edit of the fixture shows at the next build. The
// order of the steps matters, since later ones work on the element that earlier ones left. `where`
// is the node's place in the tree, such as "root.0.2", and names it in error messages.
el::El build(const Calls& state, const Value& node, const std::string& where) {
    if (!node.as_object())
        bad(where + " must be an object");
    const Value* t = node.find("text");
    el::El e = t ? el::text(text(t, where + ".text")) : el::el();
    const std::string key = node.find("key") ? text(node.find("key"), where + ".key") : "";
    // Replaces the element begun above, its text included, so it has to come before the key, the
    // size, the flags and the handlers, which would be lost otherwise.
    if (node.find("input")) {
        // The edit states were collected from the fixture before the runtime was made. The lookup
        // is by key, so an input without one has no state to show.
        const auto field = state.fields.find(key);
        if (key.empty() || field == state.fields.end())
            bad(where + ": an input needs a key");
        // The element shows the edit state as it is now, while the binding looks the field up
        // again by key in whatever state it is handed. It therefore keeps no reference to the
        // state of this build.
        e = el::bind_edit<Calls>(el::text_input(field->second, {}).width(200).height(24).single_line(),
                                 [key](Calls& c) -> quarn::edit::TextEdit& { return c.fields[key]; });
    }
    if (!key.empty())
        e = std::move(e).key(key);
    if (const Value* r = node.find("role")) {
        // The element is given a bare character pointer, so the string has to outlive this call.
        // Each string has its own allocation: when the vector grows it moves the pointers, and the
        // characters stay where they are.
        static std::vector<std::unique_ptr<std::string>> roles; // roles live as long as the program
        roles.push_back(std::make_unique<std::string>(text(r, where + ".role")));
        e = std::move(e).role(roles.back()->c_str());
    }
    // Comes after the input branch, so a size in the fixture replaces the 200 by 24 that an input
    // starts with.
    if (const Value* s = node.find("size")) {
        const auto [w, h] = pair_of(s, where + ".size");
        e = std::move(e).width(w).height(h);
    }
    if (const Value* a = node.find("at")) {
        const auto [x, y] = pair_of(a, where + ".at");
        // The inset lists left, right, top and bottom. Only left and top are set, so the position
        // does not also stretch the element towards the right or bottom edge.
        e.style.position = quarn::layout::Position::Absolute;
        e.style.inset = {quarn::layout::Dimension::points(x), quarn::layout::Dimension::automatic(),
                         quarn::layout::Dimension::points(y), quarn::layout::Dimension::automatic()};
    }
    if (flag(node, "selectable"))
        e = std::move(e).selectable(true);
    if (const Value* links = node.find("links")) {
        if (!links->as_array())
            bad(where + ".links must be a list");
        for (const Value& l : *links->as_array()) {
            quarn::text::el_text::Link link;
            link.start = static_cast<std::uint32_t>(number(l.find("start"), where + ".links.start"));
            link.end = static_cast<std::uint32_t>(number(l.find("end"), where + ".links.end"));
            link.url = text(l.find("target"), where + ".links.target");
            e = std::move(e).link(std::move(link));
        }
    }
    if (const Value* marks = node.find("marks")) {
        if (!marks->as_array())
            bad(where + ".marks must be a list");
        for (const Value& m : *marks->as_array()) {
            const auto start = static_cast<std::uint32_t>(number(m.find("start"), where + ".marks.start"));
            const auto end = static_cast<std::uint32_t>(number(m.find("end"), where + ".marks.end"));
            // The fixture gives the range and the key of a mark. The colour is fixed, as nothing
            // the probe prints depends on it.
            auto mark = quarn::text::span::TextHighlight::make(start, end, {1, 1, 0, 0.3f});
            mark.key = text(m.find("key"), where + ".marks.key");
            e = std::move(e).text_highlight(std::move(mark));
        }
    }
    if (const Value* l = node.find("label"))
        e = std::move(e).label(text(l, where + ".label"));
    if (const Value* o = node.find("opacity"))
        e = std::move(e).opacity(static_cast<float>(number(o, where + ".opacity")));
    if (const Value* ti = node.find("tab_index"))
        e = std::move(e).tab_index(static_cast<std::int32_t>(number(ti, where + ".tab_index")));
    // The fixture chooses only the key to anchor to; the side, the alignment and the last argument
    // are the same for every anchored node.
    if (const Value* a = node.find("anchor"))
        e = std::move(e).anchor(text(a, where + ".anchor"), quarn::el::AnchorSide::Below,
                                quarn::el::AnchorAlign::Start, 4);
    if (const Value* flags = node.find("flags")) {
        if (!flags->as_array())
            bad(where + ".flags must be a list");
        // Flags are applied in the order listed. A name that is not known ends the program instead
        // of being passed over, so a misspelt flag cannot leave a fixture quietly testing
        // something else.
        for (const Value& f : *flags->as_array()) {
            const std::string name = text(&f, where + ".flags");
            if (name == "focusable")
                e = std::move(e).focusable(true);
            else if (name == "disabled")
                e = std::move(e).disabled(true);
            else if (name == "inert")
                e = std::move(e).inert(true);
            else if (name == "window_drag")
                e = std::move(e).window_drag(true);
            else if (name == "default_button")
                e = std::move(e).default_button();
            else if (name == "focus_group")
                e = std::move(e).focus_group();
            else if (name == "focus_selected")
                e = std::move(e).focus_selected(true);
            else if (name == "focus_follows")
                e = std::move(e).focus_follows();
            else if (name == "selection_root")
                e = std::move(e).selection_root(true);
            else if (name == "preserve_focus")
                e = std::move(e).preserve_focus_on_press(true);
            else if (name == "modal_silent")
                continue; // after the handlers: a click-outside handler makes the modal tell it
            else
                bad("unknown flag " + name);
        }
    }
    if (const Value* accept = node.find("accept")) {
        if (!accept->as_array())
            bad(where + ".accept must be a list");
        std::uint8_t bits = 0;
        for (const Value& b : *accept->as_array()) {
            const std::string name = text(&b, where + ".accept");
            namespace ob = quarn::el::other_buttons;
            // The bits add up, so ["middle", "back"] accepts both buttons. An unknown name adds
            // nothing here and is caught by the test right after.
            bits |= name == "middle"    ? ob::MIDDLE
                    : name == "back"    ? ob::BACK
                    : name == "forward" ? ob::FORWARD
                                        : 0;
            if (name != "middle" && name != "back" && name != "forward")
                bad("unknown button " + name);
        }
        e = std::move(e).accept_buttons(bits);
    }
    // A node without a key logs its calls under its place in the tree, as in "click root.1".
    if (const Value* h = node.find("handlers"))
        e = with_handlers(std::move(e), key.empty() ? where : key, *h);
    if (const Value* f = node.find("drop_filter")) {
        if (!f->as_array())
            bad(where + ".drop_filter must be a list");
        std::vector<std::string> suffixes;
        for (const Value& x : *f->as_array())
            suffixes.push_back(text(&x, where + ".drop_filter"));
        // The filter keeps its own copy of the suffixes, since it can run long after this build
        // has returned. A name passes when it ends with any one of them, compared exactly, so
        // ".PNG" does not match ".png" and an empty list accepts nothing.
        e = el::accept_drops(std::move(e), [suffixes](std::string_view name) {
            return std::any_of(suffixes.begin(), suffixes.end(),
                               [&](const auto& x) { return name.ends_with(x); });
        });
    }
    // Needs no check that the flags are a list: the first pass over them has already ended the
    // program if they are not.
    if (const Value* flags = node.find("flags"))
        for (const Value& f : *flags->as_array())
            if (f.as_string() && *f.as_string() == "modal_silent")
                e = std::move(e).modal_click_outside(false);
    if (const Value* kids = node.find("children")) {
        if (!kids->as_array())
            bad(where + ".children must be a list");
        // Counts hidden children too, so hiding one does not rename those after it. With child 0
        // hidden the next one is still "root.1" in messages and recorded calls.
        std::size_t n = 0;
        for (const Value& k : *kids->as_array()) {
            const std::string at = where + "." + std::to_string(n++);
            // A hidden child is left out of the tree with everything below it. Its subtree is not
            // built, so mistakes in it are reported only once it is shown.
            if (!flag(k, "hidden"))
                e = std::move(e).child(build(state, k, at));
        }
    }
    return e;
}

// The fixture node with this key, for edits.
Value* find_node(Value& node, const std::string& key) {
    // Searches depth first, a node before its children, so the first of several equal keys wins.
    // Hidden nodes are found as well, which is what lets an edit show them again. The pointer
    // leads into the fixture itself, so writing through it changes what the view builds.
    if (const Value* k = node.find("key"); k && k->as_string() && *k->as_string() == key)
        return &node;
    base::json::Object* o = node.as_object();
    if (Value* kids = o ? o->find("children") : nullptr; kids && kids->as_array())
        for (Value& c : *kids->as_array())
            if (Value* found = find_node(c, key))
                return found;
    return nullptr;
}

// The program's edit state of every text input of the fixture, by key.
void collect_fields(const Value& node, std::map<std::string, quarn::edit::TextEdit>& fields) {
    // Hidden nodes are visited too, so an input that an edit shows later already has its state and
    // build finds it.
    if (const Value* in = node.find("input")) {
        const Value* k = node.find("key");
        if (!k || !k->as_string() || !in->as_object())
            bad("an input needs a key and an object");
        quarn::edit::TextEdit edit(in->find("text") ? text(in->find("text"), "input.text") : "");
        edit.rich = flag(*in, "rich");
        edit.set_secure(flag(*in, "secure"));
        // Two inputs with the same key share one state, and the one visited last sets its text and
        // its flags.
        fields.insert_or_assign(*k->as_string(), std::move(edit));
    }
    if (const Value* kids = node.find("children"); kids && kids->as_array())
        for (const Value& c : *kids->as_array())
            collect_fields(c, fields);
}

// A missing member gives an empty optional, but one that is present and not a string ends the
// program.
std::optional<std::string> opt_text(const Value& o, const char* key) {
    const Value* v = o.find(key);
    return v ? std::optional(text(v, key)) : std::nullopt;
}

// The point is optional: a missing member gives a default one, while a malformed member ends the
// program.
action::Point point(const Value& o, const char* key) {
    const Value* v = o.find(key);
    if (!v)
        return {};
    const auto [x, y] = pair_of(v, key);
    return {x, y};
}

// Builds a raw action that run dispatches directly, without the pointer or keyboard code in
// between. Only the kinds tested for here can be scripted, fewer than kind_name can print. A
// missing "key" becomes an empty string. Numbers are required wherever a kind uses them, apart
// from the button of a click.
action::Action parse_action(const Value& a) {
    const std::string kind = text(a.find("kind"), "action.kind");
    const std::string key = opt_text(a, "key").value_or("");
    // A click without a "button" uses number 0, which the click handler records with no payload.
    if (kind == "Click")
        return action::Click{key,
                             {static_cast<action::ButtonKind>(static_cast<std::uint16_t>(
                                  a.find("button") ? number(a.find("button"), "button") : 0)),
                              0}};
    if (kind == "DoubleClick")
        return action::DoubleClick{key};
    if (kind == "SecondaryClick")
        return action::SecondaryClick{key, point(a, "point"), point(a, "window_point")};
    if (kind == "PointerMove")
        return action::PointerMove{key, point(a, "point"), point(a, "window_point")};
    if (kind == "HoverTarget")
        return action::HoverTarget{key};
    if (kind == "Hover")
        return action::Hover{key, flag(a, "entered")};
    // Passes the optional on as it is, so an action without a key stays different from one whose
    // key is the empty string.
    if (kind == "HoverFocus")
        return action::HoverFocus{opt_text(a, "key")};
    if (kind == "Focus")
        return action::Focus{key};
    if (kind == "Blur")
        return action::Blur{};
    if (kind == "ClickOutside")
        return action::ClickOutside{key};
    if (kind == "WindowFocus")
        return action::WindowFocus{flag(a, "active")};
    if (kind == "Link")
        return action::Link{key, static_cast<std::uint64_t>(number(a.find("link"), "link"))};
    if (kind == "LinkSecondary")
        return action::LinkSecondary{key, static_cast<std::uint64_t>(number(a.find("link"), "link")),
                                     point(a, "point")};
    if (kind == "VisibleRows")
        return action::VisibleRows{key, static_cast<std::uint64_t>(number(a.find("first"), "first")),
                                   static_cast<std::uint64_t>(number(a.find("end"), "end"))};
    if (kind == "Drag") {
        action::Drag d;
        d.key = key;
        d.point = point(a, "point");
        // The script gives the phase as the number of the enum value, the same number that a drag
        // handler writes after "phase".
        d.phase = static_cast<action::DragPhase>(number(a.find("phase"), "phase"));
        return d;
    }
    if (kind == "DragEnd")
        return action::DragEnd{key, static_cast<std::uint8_t>(number(a.find("outcome"), "outcome"))};
    bad("unknown action kind " + kind);
}

std::string kind_name(std::size_t kind) {
    // Looked up by the index of the action variant, so the names have to stand in the order of its
    // alternatives. When an alternative is added or moved, its name must go to the same place, or
    // the later ones print wrongly. An index past the end gives "?".
    static const char* const NAMES[] = {"WindowFocus",
                                        "KeyInput",
                                        "Focus",
                                        "HoverFocus",
                                        "ClickOutside",
                                        "PointerMove",
                                        "HoverTarget",
                                        "Hover",
                                        "SelectionChange",
                                        "ScrollAtEnd",
                                        "ScrollPast",
                                        "VisibleRows",
                                        "Resize",
                                        "LayoutAnswer",
                                        "Rect",
                                        "Click",
                                        "DoubleClick",
                                        "Link",
                                        "LinkSecondary",
                                        "SecondaryClick",
                                        "Drag",
                                        "DragStart",
                                        "DragEnd",
                                        "FileDrag",
                                        "KeyPress",
                                        "KeyRelease",
                                        "Wheel",
                                        "Gesture",
                                        "Ime",
                                        "Paste",
                                        "RequestResult",
                                        "FileDialogResult",
                                        "TextPress",
                                        "Blur"};
    return kind < std::size(NAMES) ? NAMES[kind] : "?";
}

std::string key_of(const action::Action& a) {
    return std::visit(
        [](const auto& x) -> std::string {
            // Goes by the shape of each alternative and not by a list of kinds. A string key is
            // returned as it is, another key type is treated as an optional with "" for none, and
            // an action without a key member gives "". A new kind of action thus needs no change
            // here as long as its key has one of these forms.
            if constexpr (requires { x.key; }) {
                if constexpr (std::is_same_v<std::decay_t<decltype(x.key)>, std::string>)
                    return x.key;
                else
                    return x.key.value_or("");
            } else {
                return "";
            }
        },
        a);
}

// The elements of an initializer list are const, so each value is copied into the object. A
// std::move at the call only saves the copy into the list.
Value object(std::initializer_list<std::pair<const char*, Value>> members) {
    base::json::Object o;
    for (const auto& [k, v] : members)
        o.insert_or_assign(k, v);
    return Value(std::move(o));
}

// A null pointer means that nothing is held, so script lines may leave "mods" out. An unknown name
// ends the program.
quarn::keys::Modifiers mods_of(const Value* v) {
    quarn::keys::Modifiers m;
    if (!v)
        return m;
    if (!v->as_array())
        bad("mods must be a list");
    for (const Value& f : *v->as_array()) {
        const std::string name = text(&f, "mods");
        if (name == "shift")
            m.set(Modifier::Shift);
        else if (name == "ctrl")
            m.set(Modifier::Control);
        else if (name == "alt")
            m.set(Modifier::Alt);
        else if (name == "cmd")
            m |= Modifier::Command | Modifier::Logo; // Command is both on this platform
        else
            bad("unknown modifier " + name);
    }
    return m;
}

// The key event a physical key gives: named keys by their name, letters as text (or as a
// Command chord with Command held), Space as a space; modifier keys give none.
std::optional<quarn::keys::KeyEvent> event_of(quarn::keys::Code code, quarn::keys::Modifiers m) {
    namespace keys = quarn::keys;
    const std::string_view name = quarn::keys::code_name(code);
    static const std::pair<std::string_view, keys::KeyKind> NAMED[] = {
        {"Enter", keys::KeyKind::Enter},       {"Escape", keys::KeyKind::Escape},
        {"Tab", keys::KeyKind::Tab},           {"Backspace", keys::KeyKind::Backspace},
        {"Delete", keys::KeyKind::Delete},     {"ArrowUp", keys::KeyKind::Up},
        {"ArrowDown", keys::KeyKind::Down},    {"ArrowLeft", keys::KeyKind::Left},
        {"ArrowRight", keys::KeyKind::Right},  {"Home", keys::KeyKind::Home},
        {"End", keys::KeyKind::End},           {"PageUp", keys::KeyKind::PageUp},
        {"PageDown", keys::KeyKind::PageDown}, {"ContextMenu", keys::KeyKind::ContextMenu}};
    for (const auto& [n, kind] : NAMED)
        if (n == name)
            return keys::KeyEvent(keys::Key::named(kind), m);
    // Matches the letter codes, such as "KeyS", whose fourth character is the capital: 'S' - 'A' +
    // 'a' gives 's'. Command is tested first, so Command with Shift still makes a chord of the
    // small letter. Without Command, Shift picks the text "S" and no Shift the text "s".
    if (name.size() == 4 && name.substr(0, 3) == "Key") {
        const char c = static_cast<char>(name[3] - 'A' + 'a');
        if (m.command())
            return keys::KeyEvent(keys::Key::command(static_cast<char32_t>(c)), m);
        return keys::KeyEvent(keys::Key::text(std::string(1, m.shift() ? name[3] : c)), m);
    }
    if (name == "Space")
        return keys::KeyEvent(keys::Key::text(" "), m);
    // Every other code, digits and punctuation included, gives no event, so only the physical key
    // reaches the runtime.
    return std::nullopt;
}

using Point = quarn::runtime::drop_dispatch::Point;

// Expects a member that was found, since it reads through the pointer without a null check. Each
// entry must be a string.
std::vector<std::string> paths_of(const Value* v, const std::string& what) {
    if (!v->as_array())
        bad(what + " must be a list of paths");
    std::vector<std::string> out;
    for (const Value& p : *v->as_array())
        out.push_back(text(&p, what));
    return out;
}

// Leaving "at" out gives the same default point as a null "drag_move" does.
Point at_of(const Value& entry) {
    const Value* a = entry.find("at");
    return a ? Point(pair_of(a, "at")) : Point{};
}

// Holds one run of the script: the runtime, the fixture its view reads, and what is gathered
// between two printed lines. run carries out one script entry and line prints the gathered records
// and empties them. The view keeps a pointer to the fixture, and a menu command may keep one to
// the probe, so a Probe must stay where it is once the runtime is made.
struct Probe {
    // Empty until main has read and checked the fixture; core() may be called only after that.
    std::unique_ptr<quarn::runtime::Runtime<Calls>> rt;
    Value fixture;
    // Seconds that each scripted frame moves the clock on; --fps replaces it with 1 / N.
    double dt = 1.0 / 60;
    // Counts the frames that the script runs. The frame that main runs beforehand is not counted,
    // so the first printed line says 1.
    std::uint64_t frames = 0;
    base::json::Array dispatched;
    base::json::Array notes; // answers of hit, probe, order, type, enter, modifiers, window_drag, selection,
                             // drops, menu, window_request, paste_target
    std::optional<std::string> asked; // the field the last noted paste was asked for; none: the window

    RuntimeCore& core() { return rt->core(); }
    // Gives the whole key path and not just the node's own key. It is a copy, so it can stay in a
    // note while a later frame rebuilds the nodes.
    std::string key_at(std::size_t i) { return std::string(core().nodes[i].path.view()); }

    // One line per frame; keys come out sorted.
    void line() {
        // The calls, the event log, the dispatched actions and the notes cover the time since the
        // last line, and all four are emptied here. The focus and the fields show the state as it
        // is now.
        base::json::Array calls, log;
        for (const auto& c : rt->state().lines)
            calls.emplace_back(c);
        for (const auto& l : core().event_log)
            log.emplace_back(l);
        const quarn::runtime::focus::State& f = core().focus;
        Value focus = object({{"key", f.key ? Value(*f.key) : Value()},
                              {"modal_root", f.modal_root ? Value(key_at(*f.modal_root)) : Value()},
                              {"visible", Value(f.visible)}});
        // The exchange leaves an empty array behind, so an action or a note is printed in one line
        // and not again in the next.
        Value all = object({{"calls", Value(std::move(calls))},
                            {"dispatched", Value(std::exchange(dispatched, {}))},
                            {"focus", std::move(focus)},
                            {"frame", Value(frames)},
                            {"log", Value(std::move(log))},
                            {"notes", Value(std::exchange(notes, {}))}});
        // The member is left out when the fixture has no text inputs. Within a field, "preedit" is
        // null unless a composition is under way.
        if (!rt->state().fields.empty()) {
            base::json::Object fields;
            for (const auto& [key, edit] : rt->state().fields)
                fields.insert_or_assign(
                    key, object({{"preedit",
                                  edit.preedit ? Value(std::string(edit.display().text.view())) : Value()},
                                 {"secure", Value(edit.secure)},
                                 {"text", Value(std::string(edit.text()))}}));
            all.as_object()->insert_or_assign("fields", Value(std::move(fields)));
        }
        std::string out;
        base::json::Writer w(out);
        w.value(all);
        std::fputs(out.c_str(), stdout);
        std::fputc('\n', stdout);
        // Emptying the record is no change of the state: the next input sees the runtime as the
        // frame left it.
        const bool changed = core().state_changed;
        rt->set_state([](Calls& c) { c.lines.clear(); });
        core().state_changed = changed;
        core().event_log.clear();
    }

    // Notes wait for the next frame to be printed. A script that ends without a frame after its
    // last query therefore never shows that answer.
    void note(const char* what, Value v) { notes.push_back(object({{what, std::move(v)}})); }

    // Tests for member names in a fixed order, and the first one present decides the step, so an
    // entry does one thing. Names such as "button", "mods" or "at" are options of a step and are
    // read inside its branch. Most steps only act on the runtime or leave a note; printed lines
    // come from "frame" alone.
    void run(const Value& entry) {
        if (const Value* a = entry.find("action")) {
            action::Action act = parse_action(*a);
            // Taken before the dispatch, because the action is moved into it and cannot be read
            // afterwards.
            const std::string kind = kind_name(act.index()), key = key_of(act);
            const bool result = quarn::runtime::dispatch_action(core(), std::move(act), core().tx);
            quarn::runtime::answer_element_queries(core(), core().tx);
            // The flag is only ever raised here: a false result must not wipe out a change that an
            // earlier entry left for the next frame.
            if (result)
                core().state_changed = true;
            dispatched.push_back(
                object({{"key", Value(key)}, {"kind", Value(kind)}, {"result", Value(result)}}));
        } else if (const Value* f = entry.find("focus")) {
            // The move is only queued, so a "type" entry right after this one still starts from
            // the old focus.
            core().actions.push(action::Focus{text(f, "focus")});
        } else if (const Value* h = entry.find("hit")) {
            std::array<float, 2> at{};
            // A string aims at the point that the link probe finds for that target. Finding none
            // ends the program here, whereas a "probe" entry notes null for it.
            if (h->as_string()) {
                const auto probed = quarn::runtime::links::link_probe(core(), *h->as_string());
                if (!probed)
                    bad("hit: the probe finds no " + *h->as_string());
                at = *probed;
            } else {
                at = pair_of(h, "hit");
            }
            const auto [x, y] = at;
            const auto i = quarn::runtime::hit::hit_at(core(), x, y);
            note("hit", i ? Value(key_at(*i)) : Value());
        } else if (const Value* p = entry.find("probe")) {
            const auto at = quarn::runtime::links::link_probe(core(), text(p, "probe"));
            note("probe", at ? Value(base::json::Array{Value(static_cast<double>((*at)[0])),
                                                       Value(static_cast<double>((*at)[1]))})
                             : Value());
        } else if (entry.find("order")) {
            base::json::Array keys;
            for (std::size_t i : quarn::runtime::focus::focus_order(core()))
                keys.emplace_back(key_at(i));
            note("order", Value(std::move(keys)));
        } else if (const Value* t = entry.find("type")) {
            if (!t->as_array() || t->as_array()->size() != 2)
                bad("type must be [group key, text]");
            const std::string group = text(&(*t->as_array())[0], "type group");
            std::vector<std::size_t> items;
            std::size_t current = 0;
            for (std::size_t i = 0; i < core().nodes.size(); ++i) {
                // An item must belong to a group with the wanted key, be a focus candidate and be
                // able to take the focus now. The group is compared by its own key and not by its
                // path, so groups with equal keys in different places are taken together.
                const auto g = quarn::runtime::focus::focus_group_of(core().nodes, i);
                if (!g || !core().nodes[*g].key || *core().nodes[*g].key != group ||
                    !quarn::runtime::focus::is_candidate(core().nodes[i]) ||
                    !quarn::runtime::focus::can_focus(core(), i))
                    continue;
                // This is a position in the item list and not a node index. It is read before the
                // node is added, so it is the place the node is about to get. When the focus lies
                // outside the group it stays 0, the first item.
                if (core().focus.key && *core().focus.key == core().nodes[i].path.view())
                    current = items.size();
                items.push_back(i);
            }
            const auto m = quarn::runtime::focus::type_ahead_match(core(), items, current,
                                                                   text(&(*t->as_array())[1], "type text"));
            // The position found counts within the items, so it is turned back into a node before
            // its path is queued as the new focus.
            if (m.found)
                core().actions.push(action::Focus{key_at(items[m.position])});
            note("type", m.found ? Value(key_at(items[m.position])) : Value());
        } else if (const Value* e = entry.find("enter")) {
            // The press runs with a transaction of its own, so the repeat mark does not touch the
            // runtime's one beforehand; what the press asked for is merged in afterwards.
            // {"enter": false} is a first press and {"enter": true} an auto-repeat, as the
            // member's presence alone picks this branch.
            el_tx::Tx cx;
            cx.repeat = e->as_bool() && *e->as_bool();
            const bool pressed = quarn::runtime::focus::press_default_button(core(), cx);
            quarn::action::merge(core().tx, std::move(cx));
            note("enter", Value(pressed));
        } else if (const Value* ed = entry.find("edit")) {
            const std::string key = text(ed->find("key"), "edit.key");
            // The search runs in the fixture that the view reads, so the change below needs no
            // copying back.
            Value* node = find_node(*fixture.as_object()->find("root"), key);
            if (!node || !node->as_object())
                bad("edit: no node " + key);
            // An edit that leaves "hidden" out counts as false and shows the node.
            node->as_object()->insert_or_assign("hidden", Value(flag(*ed, "hidden")));
            // The fixture lies outside the runtime's state, so changing it goes unnoticed. Raising
            // the version through set_state is what marks the state as changed and makes the next
            // frame build the view again.
            rt->set_state([](Calls& c) { ++c.version; });
        } else if (const Value* d = entry.find("down"); d || entry.find("up")) {
            namespace pointer = quarn::runtime::pointer;
            const bool down = d != nullptr;
            const auto [x, y] = pair_of(down ? d : entry.find("up"), down ? "down" : "up");
            const std::string button = opt_text(entry, "button").value_or("primary");
            if (button == "primary") {
                if (!down) {
                    pointer::on_primary_up(core(), x, y);
                } else {
                    pointer::on_primary_down(core(), x, y);
                    using quarn::runtime::window_requests::WindowDrag;
                    // The request is taken out of the press as it is read, so it is noted once and
                    // a later press does not find it again.
                    if (const WindowDrag r =
                            std::exchange(core().pointer.press.window_drag_request, WindowDrag::None);
                        r != WindowDrag::None)
                        note("window_drag", Value(static_cast<double>(r)));
                }
            } else if (button == "secondary") {
                down ? pointer::on_secondary_down(core(), x, y) : pointer::on_secondary_up(core(), x, y);
            } else {
                using action::ButtonKind;
                // Primary serves as the mark for an unknown name. It cannot be a real choice here,
                // since the primary button was dealt with above.
                const ButtonKind kind = button == "middle"    ? ButtonKind::Middle
                                        : button == "back"    ? ButtonKind::Back
                                        : button == "forward" ? ButtonKind::Forward
                                                              : ButtonKind::Primary;
                if (kind == ButtonKind::Primary)
                    bad("unknown button " + button);
                const action::Button b{kind, 0};
                down ? pointer::on_mouse_down(core(), b, x, y) : pointer::on_mouse_up(core(), b, x, y);
            }
        } else if (entry.find("selection")) {
            const auto copied = quarn::runtime::selection::copy_text(core());
            note("selection", copied ? Value(*copied) : Value());
        } else if (const Value* w = entry.find("wait")) {
            // Only the clock moves: no frame runs and nothing is printed, and the next input or
            // frame sees the later time.
            core().time += number(w, "wait");
        } else if (const Value* m = entry.find("move")) {
            const auto [x, y] = pair_of(m, "move");
            quarn::runtime::pointer::on_pointer_moved(core(), true, x, y);
        } else if (entry.find("leave")) {
            quarn::runtime::pointer::on_pointer_left(core());
        } else if (entry.find("escape")) {
            namespace keys = quarn::keys;
            // A short form of a "key" entry for Escape: a first press with no modifiers, no
            // character and no menu command.
            quarn::runtime::keys::key_down_with_modifiers(
                core(),
                quarn::runtime::modifier_keys::ModifierChange::key({}, true, false,
                                                                   quarn::keys::Code::Escape),
                keys::KeyEvent(keys::Key::named(keys::KeyKind::Escape), {}),
                quarn::runtime::keys::NO_CHARACTER);
        } else if (const Value* k = entry.find("key"); k || entry.find("key_up")) {
            const bool pressed = k != nullptr;
            const std::string name = text(pressed ? k : entry.find("key_up"), "key");
            const auto code = quarn::keys::code_from_name(name);
            if (!code)
                bad("unknown key code " + name);
            const quarn::keys::Modifiers m = mods_of(entry.find("mods"));
            std::optional<quarn::keys::KeyEvent> event = event_of(*code, m);
            // Drops only the key event. The code and the modifiers still go to the runtime in the
            // call at the end of this branch.
            if (flag(entry, "composed"))
                event.reset();
            // As the window does: a release is only worth an event when something may hear it.
            if (!pressed && !(core().keyboard.keys.has_key_up_handlers || !core().actions.empty() ||
                              core().state_changed))
                event.reset();
            // The text keys made by event_of hold a single ASCII letter or a space, so the first
            // byte is the whole character. If event_of ever gives longer text, this has to decode
            // it. A missing event or a key of another kind passes NO_CHARACTER.
            const char32_t base = event && event->key.kind() == quarn::keys::KeyKind::Text
                                      ? static_cast<char32_t>(event->key.text()[0])
                                      : quarn::runtime::keys::NO_CHARACTER;
            // The menu bar's command for the key, as the window hands it over with the press.
            action::MenuCommand menu;
            // Without "menu" the default command is passed. The "item" command notes itself when
            // the runtime runs it, so the note tells whether the key got as far as the menu. Its
            // function is shared and points to this probe, so it may be kept and run after this
            // call.
            if (const auto named = opt_text(entry, "menu")) {
                if (*named == "item")
                    menu = {action::MenuCommand::Kind::Item, std::make_shared<const std::function<void()>>(
                                                                 [this] { note("menu", Value("item")); })};
                else if (*named == "close")
                    menu = {action::MenuCommand::Kind::CloseWindow, nullptr};
                else
                    bad("unknown menu command " + *named);
            }
            // The event is moved away here, which is why the character had to be read from it
            // first.
            quarn::runtime::keys::key_down_with_modifiers(
                core(),
                quarn::runtime::modifier_keys::ModifierChange::key(m, pressed, flag(entry, "repeat"), *code),
                std::move(event), base, std::move(menu));
        } else if (const Value* mv = entry.find("modifiers")) {
            const bool needed = quarn::runtime::keys::modifiers_changed(
                core(), quarn::runtime::modifier_keys::ModifierChange::state(mods_of(mv)));
            // The queue is measured after the change has been handled, so actions that it queued
            // are counted too.
            note("modifiers", object({{"frame_needed", Value(needed)},
                                      {"queued", Value(static_cast<double>(core().actions.size()))}}));
        } else if (const Value* im = entry.find("ime")) {
            namespace ime = quarn::edit::ime;
            ime::Ime event;
            if (im->as_string() && *im->as_string() == "enabled") {
                event = ime::Enabled{};
            } else if (im->as_string() && *im->as_string() == "disabled") {
                event = ime::Disabled{};
            } else if (const Value* pre = im->find("preedit")) {
                ime::Preedit p;
                p.text.assign(text(pre, "ime.preedit"));
                // The cursor is an empty range at the end of the text, counted in bytes: a preedit
                // of one three-byte character has both its start and its end at 3.
                p.has_cursor = true;
                p.cursor_start = p.cursor_end = static_cast<std::uint32_t>(p.text.view().size());
                event = std::move(p);
            } else if (const Value* c = im->find("commit")) {
                ime::Commit commit;
                commit.text.assign(text(c, "ime.commit"));
                event = std::move(commit);
            } else {
                bad("ime must be \"enabled\", \"disabled\", {\"preedit\": t} or {\"commit\": t}");
            }
            // Input method events go into the action queue, unlike pointer and key input, which is
            // handed to the runtime's functions at once.
            core().actions.push(action::Ime{std::move(event)});
        } else if (const Value* pa = entry.find("paste")) {
            action::Paste paste{base::SecretString(text(pa, "paste")), std::nullopt, std::nullopt};
            if (const auto html = opt_text(entry, "html"))
                paste.html = base::SecretString(*html);
            // Sends the paste to the field that the last noted request named. The name is kept
            // after use, so several pastes can answer one request. If the window itself asked, the
            // target stays empty, as it does without the flag.
            if (flag(entry, "asked"))
                paste.target = asked;
            core().actions.push(std::move(paste));
        } else if (const Value* d = entry.find("drag_enter")) {
            quarn::runtime::drop_dispatch::file_drag_enter(core(), paths_of(d, "drag_enter"), at_of(entry));
        } else if (const Value* d = entry.find("drag_move")) {
            // A null is let through as a move without a position; anything else must be a pair of
            // numbers.
            const Point at = d->is_null() ? Point{} : Point(pair_of(d, "drag_move"));
            note("drag_move", Value(quarn::runtime::drop_dispatch::drop_hover(core(), at)));
        } else if (const Value* d = entry.find("drop")) {
            quarn::runtime::drop_dispatch::file_drop(core(), paths_of(d, "drop"), at_of(entry));
        } else if (entry.find("drag_leave")) {
            note("drag_leave", Value(quarn::runtime::drop_dispatch::file_drag_leave(core())));
        } else if (const Value* d = entry.find("drop_target")) {
            const auto t = quarn::runtime::drop_dispatch::drop_target_at(core(), paths_of(d, "drop_target"),
                                                                         at_of(entry));
            base::json::Array accepted, rejected;
            if (t) {
                for (const auto& p : t->accepted)
                    accepted.emplace_back(p);
                for (const auto& p : t->rejected)
                    rejected.emplace_back(p);
            }
            note("drop_target", t ? object({{"accepted", Value(std::move(accepted))},
                                            {"key", Value(key_at(t->node))},
                                            {"rejected", Value(std::move(rejected))}})
                                  : Value());
        } else if (const Value* n = entry.find("frame")) {
            const double count = number(n, "frame");
            // The count is cut to a whole number, so 2.9 runs two frames, and zero or less runs
            // none and prints nothing.
            for (int i = 0; i < static_cast<int>(count); ++i) {
                // Each frame moves the clock by the same step, however long it really takes, so
                // the timing in the output does not hang on the speed of the machine.
                rt->frame(dt);
                // The window takes what the frame asked of it.
                if (const std::uint8_t r = std::exchange(core().records.window_request, el_tx::WINDOW_NONE);
                    r != el_tx::WINDOW_NONE)
                    note("window_request", Value(static_cast<double>(r)));
                // Taking the target out of the records keeps one request from being noted again by
                // the next frame.
                if (auto target = std::exchange(core().records.paste_target, std::nullopt)) {
                    // Remembered beyond this line for a later "paste" entry with "asked". An empty
                    // field means that the window asked, and it is noted as null.
                    asked = target->field;
                    note("paste_target", asked ? Value(*asked) : Value());
                }
                // Comes after the frame's requests have been noted and before the line is printed,
                // so a line carries its own frame's number and requests.
                ++frames;
                line();
            }
        } else {
            bad("unknown script line");
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // The program name counts too, so there are 3 arguments without a frame rate and 5 with one.
    // The option is accepted only after both files.
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--fps"))
        bad("usage: quarn-input-probe FIXTURE.json SCRIPT.json [--fps N]");
    Probe probe;
    if (argc == 5) {
        const double fps = std::atof(argv[4]);
        // Text that is not a number reads as 0 and is refused by the range. The test is written as
        // a negated range so that NaN, which fails every comparison, is refused as well. Accepted
        // rates give steps from one second down to a millisecond.
        if (!(fps >= 1 && fps <= 1000))
            bad("--fps must lie in 1..1000");
        probe.dt = 1.0 / fps;
    }
    probe.fixture = read_json(argv[1]);
    const Value script = read_json(argv[2]);
    if (!probe.fixture.find("root"))
        bad("the fixture needs a root");
    const auto [w, h] = pair_of(probe.fixture.find("viewport"), "viewport");
    // The bounds are strict: a side of 0 is refused, and so is one of exactly 100000.
    if (!(w > 0 && h > 0 && w < 1e5 && h < 1e5))
        bad("the viewport must be positive and reasonable");
    if (!script.as_array())
        bad("the script must be a list");
    // The view captures this pointer and not a copy, which is how an "edit" entry reaches the next
    // build.
    const Value* fixture = &probe.fixture;
    Calls initial;
    // Has to come before the runtime is made, because the build of an input ends the program when
    // its field is missing.
    collect_fields(*probe.fixture.find("root"), initial.fields);
    probe.rt = quarn::runtime::Runtime<Calls>::make(
        std::move(initial),
        [fixture](const Calls& c, quarn::runtime::cx::Cx&) {
            return build(c, *fixture->find("root"), "root");
        },
        w, h, 1.0f);
    // Builds and lays out the tree before any input, so that the first script entry already has
    // nodes to hit and to focus. No time passes in it.
    probe.rt->frame(0);
    // Logging starts only now, and the calls recorded so far are dropped below, so the first
    // printed line tells what the script caused and not what the first build did.
    probe.core().log_events = true;
    probe.core().event_log.clear();
    // Probe::line puts the change flag back after the same clearing; here it stays as set_state
    // leaves it.
    probe.rt->set_state([](Calls& c) { c.lines.clear(); });
    // Entries are checked one at a time as they are reached, so the frames before a bad entry have
    // already been printed when the program ends with status 2.
    for (const Value& entry : *script.as_array())
        probe.run(entry);
    return 0;
}
