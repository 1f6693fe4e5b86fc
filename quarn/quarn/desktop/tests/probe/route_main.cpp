// quarn-route-probe FILE: builds a window stack of scripted windows from a case file, routes
// the case's script through it and prints, one JSON line per event, every call each window
// received (with its window-local point), the calls of the settle that follows it, and the
// stack afterwards. The file is an object:
// "windows" (below), "script" (the events, as --script takes them), "scale" (2), "origin"
// ([x, y] of the output, global points), "selected" (0) and "accessory" (false). A window is
// {"key", "frame": [x, y, w, h], "visible", "passes_pointer", "floats", "elements": {key: [x,
// y]}, "menus": [ids], "chords", "popup", "dialog", "reopen": {"handles", "eligible",
// "hidden_at", "first_choice", "main"}, "requests": [{"at", "frame", "visible", "raise", "key"}],
// "restless": n}: each settle pass takes one request that is due; a restless window moves a point
// on each of its next n passes.
// Routing failures print {"error"} and end the run.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/desktop/route.hpp"
#include "quarn/quarn/tooling/script.hpp"

using namespace quarn;
using desktop::Point;
using desktop::Rect;
using tooling::json::number_text;
using tooling::json::quoted;
using tooling::json::Value;

namespace {

// Bad input ends the run here with status 2 and the reason on standard error, so standard output
// holds event lines only. A failed route does not come through here: main prints its "error" line
// and returns 0.
[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "quarn-route-probe: %s\n", why.c_str());
    std::exit(2);
}

// A missing member and one that is not a boolean both read as false, so a case file only has to
// spell out what is true.
bool flag(const Value& o, std::string_view key) {
    const Value* v = o.find(key);
    return v && v->as_bool().value_or(false);
}

// The count is strict and a mismatch ends the run, which lets callers index the result without
// checking. An entry that is not a number does not fail; it becomes 0.
std::vector<float> numbers(const Value* v, std::size_t n, std::string_view what) {
    if (!v || !v->as_array() || v->as_array()->size() != n)
        fail(std::string(what) + " needs " + std::to_string(n) + " numbers");
    std::vector<float> out;
    for (const Value& x : *v->as_array())
        out.push_back(float(x.as_f64().value_or(0)));
    return out;
}

Rect rect_of(const Value* v) {
    const auto n = numbers(v, 4, "a frame");
    return {n[0], n[1], n[2], n[3]};
}

std::string point_text(Point p) { return "[" + number_text(p.x) + "," + number_text(p.y) + "]"; }

// Every call of the event being routed, in order.
std::vector<std::string> calls;

// The window keeps a reference to its JSON object and reads fixed traits such as "floats" or
// "chords" from it at each call. What calls can change, such as the frame, the visibility and the
// open pop-up or dialog, is copied into members. The parsed document therefore has to outlive the
// window; in main it is declared before the list and the stack, so it is destroyed after them.
class ScriptedWindow final : public desktop::DesktopWindow {
  public:
    explicit ScriptedWindow(const Value& o) : doc_(o) {
        const Value* k = o.find("key");
        key_ = k && k->as_string() ? *k->as_string() : fail_key();
        frame_ = rect_of(o.find("frame"));
        // Visibility is the one flag that defaults to true: a window without "visible" starts
        // shown.
        visible_ = !o.find("visible") || flag(o, "visible");
        popup_ = flag(o, "popup");
        dialog_ = flag(o, "dialog");
        // Holds pointers into the document in file order, not copies; next_ walks along them.
        if (const Value* r = o.find("requests"); r && r->as_array())
            for (const Value& q : *r->as_array())
                requests_.push_back(&q);
        if (const Value* r = o.find("reopen"))
            reopen_ = r;
        if (const Value* r = o.find("restless"))
            restless_ = int(r->as_f64().value_or(0));
    }

    std::string key() const override { return key_; }
    Rect frame() const override { return frame_; }
    bool is_visible() const override { return visible_; }
    bool passes_pointer() const override { return flag(doc_, "passes_pointer"); }
    bool floats() const override { return flag(doc_, "floats"); }
    float corner_radius() const override { return 10; }
    bool has_shadow() const override { return true; }
    std::optional<bool> background_darkness() const override { return std::nullopt; }
    bool needs_step() const override { return false; }
    void step(double) override {}

    // Settle calls this once per window and pass. Restless moves come before any request: with
    // "restless" 2 and x at 10, two passes give 11 and 12, and the first request can be taken on
    // the third.
    desktop::Asked service_requests(const virtual_desktop::VirtualDesktop&, double t) override {
        // Has to be stored before has_pending_requests() is asked below, since that compares the
        // next request's "at" with now_.
        now_ = t;
        if (restless_ > 0) {
            --restless_;
            frame_.x += 1; // chasing another window that moves away again
            log("service", ",\"frame\":" + frame_text());
            return {};
        }
        // Also guards the index below, as it is false once next_ has reached the end.
        if (!has_pending_requests())
            return {};
        // Moving next_ on makes each request count once. Members the request leaves out keep the
        // window's current frame and visibility.
        const Value& q = *requests_[next_++];
        if (q.find("frame"))
            frame_ = rect_of(q.find("frame"));
        if (q.find("visible"))
            visible_ = flag(q, "visible");
        const desktop::Asked asked{flag(q, "raise"), flag(q, "key")};
        log("service", ",\"frame\":" + frame_text() + ",\"key\":" + bool_text(asked.make_key) +
                           ",\"raise\":" + bool_text(asked.raise) + ",\"visible\":" + bool_text(visible_));
        return asked;
    }
    // A request waits for its "at" time.
    bool has_pending_requests() const override {
        // Pending whatever the time is. A window with "restless" 9 or more is still pending after
        // the eighth pass of the first settle, which brings out the stack's note; with 8 it has
        // just come to rest.
        if (restless_ > 0)
            return true;
        if (next_ == requests_.size())
            return false;
        // Only the next request is looked at, so a later one with an earlier "at" waits behind it.
        // A request without "at" is due at once.
        const Value* at = requests_[next_]->find("at");
        return !at || at->as_f64().value_or(0) <= now_;
    }

    void set_active(bool active) override { log("set_active", ",\"value\":" + bool_text(active)); }
    void replay_script_event(const tooling::Ev& e, Point local) override {
        // The index of the variant's active alternative selects the name, so KIND_NAMES has to
        // keep the order of the alternatives.
        std::string extra = ",\"kind\":" + quoted(tooling::KIND_NAMES[e.kind.index()]);
        if (const auto* d = std::get_if<tooling::kind::FileDrag>(&e.kind))
            extra += ",\"phase\":" + quoted(d->phase == tooling::DragPhase::Hover  ? "hover"
                                            : d->phase == tooling::DragPhase::Drop ? "drop"
                                                                                   : "leave");
        log("replay", extra + ",\"point\":" + point_text(local));
        // Only moves and primary presses set the remembered pointer; other events are logged with
        // their point but leave it alone. It stays until pointer_left() clears it.
        if (std::holds_alternative<tooling::kind::PointerMove>(e.kind) ||
            std::holds_alternative<tooling::kind::PrimaryPress>(e.kind))
            pointer_ = local;
    }
    void pointer_left() override {
        pointer_.reset();
        log("pointer_left", "");
    }
    // Points in "elements" are window-local; key_target_point() adds the snapped origin. An
    // unknown key gives nullopt so that the search can go on to other windows, while an element
    // without exactly two entries ends the run. The question itself is not logged.
    std::optional<Point> point_of_key(std::string_view key) override {
        const Value* els = doc_.find("elements");
        const Value* p = els ? els->find(key) : nullptr;
        if (!p)
            return std::nullopt;
        const auto n = numbers(p, 2, "an element");
        return Point{n[0], n[1]};
    }
    std::optional<Point> pointer_position() const override { return pointer_; }
    // Logged before the answer, so a refused chord still appears among the event's calls, with
    // "ok" false.
    base::Result<void> deliver_chord(const tooling::kind::Chord&) override {
        const bool ok = flag(doc_, "chords");
        log("deliver_chord", ",\"ok\":" + bool_text(ok));
        return ok ? base::ok() : refused("no shortcut takes it in " + key_);
    }

    // Visibility is the current one, so earlier requests and reopen_default() show up in it.
    // Without a "reopen" object the other members keep their defaults.
    desktop::ReopenSummary summary() const override {
        desktop::ReopenSummary s;
        s.visible = visible_;
        if (!reopen_)
            return s;
        s.eligible = flag(*reopen_, "eligible");
        // Stays at its default unless the case gives a number, so "never hidden" and "hidden at 0"
        // can be told apart.
        if (const Value* h = reopen_->find("hidden_at"); h && h->as_f64())
            s.hidden_at = std::uint64_t(*h->as_f64());
        s.first_choice = flag(*reopen_, "first_choice");
        s.main = flag(*reopen_, "main");
        return s;
    }
    // Only reports whether the window handles it, as scripted; showing the window is left to
    // reopen_default().
    bool reopen(bool has_visible) override {
        const bool handled = reopen_ && flag(*reopen_, "handles");
        log("reopen", ",\"handled\":" + bool_text(handled) + ",\"has_visible\":" + bool_text(has_visible));
        return handled;
    }
    // Shows the window first, because raise_and_focus() ignores both the raise and the key request
    // of a hidden one.
    desktop::Asked reopen_default() override {
        visible_ = true;
        log("reopen_default", "");
        return {true, true};
    }

    // The id has to equal one of the strings in "menus"; without that list every pick is refused.
    base::Result<void> menu_pick(std::string_view id) override {
        bool ok = false;
        if (const Value* m = doc_.find("menus"); m && m->as_array())
            for (const Value& x : *m->as_array())
                ok = ok || (x.as_string() && *x.as_string() == id);
        log("menu_pick", ",\"id\":" + quoted(id) + ",\"ok\":" + bool_text(ok));
        return ok ? base::ok() : refused("no menu item " + std::string(id) + " in " + key_);
    }
    bool has_popup_menu() const override { return popup_; }
    base::Result<void> answer_popup_menu(const std::optional<std::string>& id) override {
        log("answer_popup_menu", ",\"id\":" + (id ? quoted(*id) : std::string("null")));
        // The exchange closes the menu with the first answer, also when that answer is null, so a
        // second one is refused. The call is logged either way.
        if (!std::exchange(popup_, false))
            return refused("no pop-up menu is open in " + key_);
        return base::ok();
    }
    bool has_file_dialog() const override { return dialog_; }
    base::Result<void> answer_file_dialog(const std::optional<std::string>& path) override {
        log("answer_file_dialog", ",\"path\":" + (path ? quoted(*path) : std::string("null")));
        // Works as for the pop-up menu: one answer uses the dialog up, and a null path counts as
        // an answer.
        if (!std::exchange(dialog_, false))
            return refused("no file dialog waits in " + key_);
        return base::ok();
    }

  private:
    // Never returns; the string type only lets the call stand as the other arm of the conditional
    // in the constructor.
    [[noreturn]] static std::string fail_key() { fail("a window needs a \"key\""); }
    static std::string bool_text(bool b) { return b ? "true" : "false"; }
    static base::Error refused(std::string why) {
        return base::Error::new_with(base::Code::NotFound, std::move(why));
    }
    std::string frame_text() const {
        return "[" + number_text(frame_.x) + "," + number_text(frame_.y) + "," + number_text(frame_.width) +
               "," + number_text(frame_.height) + "]";
    }
    // The rest is pasted in as it is, so it must be empty or start with a comma and be valid JSON
    // members. All windows append to the same list, which keeps the order of calls between
    // windows.
    void log(std::string_view call, const std::string& rest) {
        calls.push_back("{\"call\":" + quoted(call) + rest + ",\"window\":" + quoted(key_) + "}");
    }

    const Value& doc_;
    std::string key_;
    Rect frame_;
    bool visible_ = true, popup_ = false, dialog_ = false;
    std::vector<const Value*> requests_;
    std::size_t next_ = 0;
    // The time of the latest settle pass. It starts at 0, so a request with "at" 0 is due from the
    // beginning.
    double now_ = 0;
    int restless_ = 0;
    const Value* reopen_ = nullptr;
    std::optional<Point> pointer_;
};

// Turns the stack's indices into window keys, with null for an unset one. The order is printed
// bottom first, as the stack keeps it.
std::string stack_text(const desktop::WindowStack& s) {
    const auto name = [&](std::optional<std::size_t> i) { return i ? quoted(s.at(*i).key()) : "null"; };
    std::string order = "[";
    for (std::size_t n = 0; n < s.order.size(); ++n)
        order += (n ? "," : "") + quoted(s.at(s.order[n]).key());
    return "{\"active\":" + std::string(s.active ? "true" : "false") + ",\"capture\":" + name(s.capture) +
           ",\"drag\":" + name(s.drag) + ",\"hover\":" + name(s.hover) + ",\"key\":" + name(s.key) +
           ",\"order\":" + order + "]}";
}

// The calls made since the last take, as a JSON array.
std::string take_calls() {
    // Taking also empties the list. Main relies on this to split one event's calls: a take after
    // routing gives "calls", the next one after settling gives "settle".
    std::string out = "[";
    for (std::size_t i = 0; i < calls.size(); ++i)
        out += (i ? "," : "") + calls[i];
    calls.clear();
    return out + "]";
}

// The time and the members go in unquoted: the time must already be JSON text, a number or null,
// and the members must start with a comma.
void print(std::string_view at, std::string_view event, const std::string& members) {
    std::fputs(("{\"at\":" + std::string(at) + ",\"event\":" + quoted(event) + members + "}\n").c_str(),
               stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        fail("usage: quarn-route-probe FILE");
    std::ifstream in(argv[1], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto doc = tooling::json::parse(text);
    if (!doc.ok())
        fail(doc.error().message);
    const Value& d = doc.value();
    const Value* windows = d.find("windows");
    const Value* script = d.find("script");
    if (!windows || !windows->as_array() || !script || !script->as_array())
        fail("needs \"windows\" and \"script\" arrays");
    std::vector<std::unique_ptr<desktop::DesktopWindow>> list;
    for (const Value& w : *windows->as_array())
        list.push_back(std::make_unique<ScriptedWindow>(w));
    const float scale = d.find("scale") ? float(d.find("scale")->as_f64().value_or(2)) : 2.0f;
    Point origin;
    if (d.find("origin")) {
        const auto o = numbers(d.find("origin"), 2, "an origin");
        origin = {o[0], o[1]};
    }
    desktop::WindowStack stack(std::move(list), origin, scale);
    // Puts the note among the calls instead of on standard error, so it lands in the "settle"
    // array of the event whose settle ran out of passes.
    stack.note = [](std::string_view note) { calls.push_back("{\"note\":" + quoted(note) + "}"); };
    const virtual_desktop::VirtualDesktop desktop;
    // As a run does before its first frame: the windows carry out what they asked at start.
    const std::string chosen = take_calls();
    desktop::settle(stack, desktop, 0);
    print("null", "start",
          ",\"calls\":" + chosen + ",\"settle\":" + take_calls() + ",\"stack\":" + stack_text(stack));

    const desktop::RouteContext cx{
        desktop, std::size_t(d.find("selected") ? d.find("selected")->as_f64().value_or(0) : 0),
        flag(d, "accessory")};
    for (const tooling::Ev& e : tooling::script::parse_events(*script->as_array())) {
        const auto routed = desktop::route(stack, e, e.time, cx);
        const std::string_view kind = tooling::KIND_NAMES[e.kind.index()];
        const std::string routed_calls = take_calls();
        // The calls made before the failure are still printed, but there is no settle and no stack
        // for this event, and later events are not routed.
        if (!routed.ok()) {
            print(number_text(e.time), kind,
                  ",\"calls\":" + routed_calls + ",\"error\":" + quoted(routed.error().message));
            return 0;
        }
        // Settling runs at the event's own time, so a request falls due only with an event that
        // reaches it: one with "at" 0.5 is served at 0.6 when the events come at 0.4 and 0.6.
        desktop::settle(stack, desktop, e.time);
        print(number_text(e.time), kind,
              ",\"calls\":" + routed_calls + ",\"settle\":" + take_calls() +
                  ",\"stack\":" + stack_text(stack));
    }
    return 0;
}
