// quarn-playground-probe: builds the playground's model from a JSON document on standard input
// and applies its operations, printing one JSON line after each, so an independent model can
// be compared line by line.
//
// In: {"scenes": [NAME | {"name", "triggers": [[KEY, LABEL]...], "variants": [LABEL...]}],
//      "stories": [NAME | {"name", "live": bool, "state": bool, "triggers", "variants"}],
//      "group_order": [...], "collapsed_by_default": bool, "exclude": [scene names],
//      "ops": [{"open": true|false} | {"filter": TEXT} |
//              {"key": NAME, "shift", "cmd", "alt", "ctrl", "area": "list"|"stage"|"side"} |
//              {"select": N} | {"toggle_group": PATH, "mode": 0|1|2} | {"focus_header": PATH|null} |
//              {"open_at": STORY|null, "variant": TEXT} | {"request": REQUEST}],
//      "closed": bool (start closed; else the playground starts open with nothing loaded)}
// A REQUEST is queued and applied by the playground's update, its entries running: {"open":
// NAME|null}, {"open_at": NAME, "variant": TEXT}, {"close": true}, {"toggle": true},
// {"select": N}, {"replay": true}, {"leave": true}, {"variant": N}, {"trigger": KEY}.
// Out, per operation: {"order", "rows": [[depth, "header"|"entry", NAME]...], "selected",
// "focused_header", "collapsed", "result" or "error", "saved" when the collapsed saver ran};
// after a request also "open", "loads" (entries loaded so far), "scene" (the scene whose state
// runs, or null), "states" (the stories that have a state) and "timers" (triggers queued on
// the scene's stage).

#include <cstdio>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "quarn/quarn/playground/live/playground.hpp"
#include "quarn/quarn/playground/model/nav.hpp"
#include "quarn/quarn/playground/model/open.hpp"
#include "quarn/quarn/playground/model/tree.hpp"

using namespace quarn::playground;

using base::json::Value;
using quarn::keys::Key;
using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;
using quarn::playground_controls::FocusArea;
using quarn::runtime::cx::StateRef;

namespace {

// A missing key and a value that isn't a boolean both read as false, so the document can leave out
// each switch it doesn't need.
bool flag(const Value& v, std::string_view k) {
    const Value* f = v.find(k);
    return f && f->as_bool().value_or(false);
}

// Gives "" when the key is missing or its value isn't a string, so callers can't tell those cases
// from an empty text.
std::string text_of(const Value& v, std::string_view k) {
    const Value* f = v.find(k);
    return f && f->as_string() ? *f->as_string() : "";
}

// Takes the pointer straight from find(), null included. Items that aren't strings are dropped and
// the rest close up: ["a", 1, "b"] gives "a", "b".
std::vector<std::string> strings(const Value* v) {
    std::vector<std::string> out;
    if (v && v->as_array())
        for (const Value& s : *v->as_array())
            if (s.as_string())
                out.push_back(*s.as_string());
    return out;
}

// Reads one item of "scenes" or "stories" into the model's own Entry, which main then takes apart
// again to fill the spec. `fallback` is the kind the item has unless it says otherwise.
Entry entry(const Value& v, EntryKind fallback) {
    Entry e;
    e.kind = fallback;
    // The short form, a bare name, has no variants, triggers or state and keeps the fallback kind.
    if (v.as_string()) {
        e.name = *v.as_string();
        return e;
    }
    e.name = text_of(v, "name");
    // "live" counts only for stories; a scene that carries it stays a scene.
    if (fallback != EntryKind::Scene && flag(v, "live"))
        e.kind = EntryKind::LiveStory;
    e.has_state = flag(v, "state");
    e.variants = strings(v.find("variants"));
    // A pair that doesn't have exactly two items is skipped without an error.
    if (const Value* t = v.find("triggers"); t && t->as_array())
        for (const Value& pair : *t->as_array())
            if (pair.as_array() && pair.as_array()->size() == 2)
                e.triggers.push_back(
                    {*pair.as_array()->at(0).as_string(), *pair.as_array()->at(1).as_string()});
    return e;
}

// A live story of the document: its variants and triggers, a state that is only a number.
struct ProbeStory : LiveStory {
    std::vector<std::string> labels;
    std::vector<Trigger> keys;
    // Counts the states made, and the count is also the state's value: the first state holds 1,
    // and one made again later holds 2.
    int made = 0;
    Owned make_state(StateRef, std::uint32_t, TimeContext) override { return Owned::make(++made); }
    std::vector<Trigger> triggers() const override { return keys; }
    std::vector<std::string> variants() const override { return labels; }
};

// Empty, because the probe's scenes keep nothing in it. It serves both as the state `init` makes
// and as the object behind the StateRef given to each update.
struct ProbeApp {};

// Picks the request by the first key found, so the order of the tests decides when an object has
// several. No known key gives nullopt, which main turns into an error that ends the run. "close",
// "toggle", "replay" and "leave" count by their presence alone: {"close": false} still closes.
std::optional<Request> request_of(const Value& r) {
    const Value* v = nullptr;
    if ((v = r.find("open")))
        return request::Open{v->as_string() ? std::optional(*v->as_string()) : std::nullopt};
    // Has to be tested before "variant": {"open_at": "Card", "variant": "Dark"} holds both keys
    // and would otherwise be read as a Variant request with number 0.
    if ((v = r.find("open_at"))) {
        const Value* variant = r.find("variant");
        return request::OpenAt{v->as_string() ? *v->as_string() : "",
                               variant && variant->as_string() ? std::optional(*variant->as_string())
                                                               : std::nullopt};
    }
    if (r.find("close"))
        return request::Close{};
    if (r.find("toggle"))
        return request::Toggle{};
    // A value that isn't an unsigned number becomes 0, here and for "variant".
    if ((v = r.find("select")))
        return request::Select{std::size_t(v->as_u64().value_or(0))};
    if (r.find("replay"))
        return request::Replay{};
    if (r.find("leave"))
        return request::Leave{};
    if ((v = r.find("variant")))
        return request::Variant{std::uint32_t(v->as_u64().value_or(0))};
    if ((v = r.find("trigger")))
        return request::Trigger{v->as_string() ? *v->as_string() : ""};
    return std::nullopt;
}

// Builds the event nav::on_key takes from the operation's key name and its four modifier flags,
// where a flag left out means not held.
KeyEvent key_event(const Value& op) {
    const std::string name = text_of(op, "key");
    const struct {
        const char* name;
        KeyKind kind;
    } named[] = {{"Up", KeyKind::Up},       {"Down", KeyKind::Down},   {"Left", KeyKind::Left},
                 {"Right", KeyKind::Right}, {"Enter", KeyKind::Enter}, {"Escape", KeyKind::Escape},
                 {"Tab", KeyKind::Tab},     {"Home", KeyKind::Home},   {"End", KeyKind::End}};
    // Starts from a text key and replaces it when the name is in the table, so "a" or "/" goes
    // through as typed text, "Up" becomes a named key, and an unknown name such as "F1" becomes
    // the text "F1". "Space" is spelled out in the document but is the text " " here.
    Key key = Key::text(name == "Space" ? " " : name);
    for (const auto& n : named)
        if (name == n.name)
            key = Key::named(n.kind);
    const Modifiers mods = Modifiers{}
                               .with(Modifier::Shift, flag(op, "shift"))
                               .with(Modifier::Command, flag(op, "cmd"))
                               .with(Modifier::Alt, flag(op, "alt"))
                               .with(Modifier::Control, flag(op, "ctrl"));
    return KeyEvent(std::move(key), mods);
}

// Writes one object for the request navigation returned. An alternative without a branch here
// comes out as {}, so a new kind of NavRequest needs its own branch to be seen in the comparison.
void request_json(base::json::Writer& w, const NavRequest& r, const Model& m) {
    std::visit(
        [&](const auto& q) {
            using Q = std::decay_t<decltype(q)>;
            w.begin_object();
            if constexpr (std::is_same_v<Q, request::Select>) {
                // Written as the entry's name, not its index, which means q.entry must be a valid
                // index into m.entries.
                w.member("select", m.entries[q.entry].name);
            } else if constexpr (std::is_same_v<Q, request::Replay>) {
                w.member("replay", true);
            } else if constexpr (std::is_same_v<Q, request::Variant>) {
                w.key("variant");
                w.integer(std::uint64_t(q.n));
            } else if constexpr (std::is_same_v<Q, request::Trigger>) {
                w.member("trigger", q.key);
            } else if constexpr (std::is_same_v<Q, request::FocusHeader>) {
                w.key("focus_header");
                // An empty path is written as null, so that a request to clear the header focus
                // differs from one for a group named "".
                q.path ? w.string(*q.path) : w.null();
            } else if constexpr (std::is_same_v<Q, request::ToggleGroup>) {
                w.member("toggle_group", q.path);
                w.key("mode");
                w.integer(std::uint64_t(q.mode));
            }
            w.end_object();
        },
        r);
}

// Writes exactly one JSON value, since main has already written the "result" key. Each NavResult
// alternative needs a branch: one that falls through would leave that key without a value. A
// NavRequest is itself a variant and goes on to request_json.
void result_json(base::json::Writer& w, const nav::NavResult& r, const Model& m) {
    std::visit(
        [&](const auto& q) {
            using Q = std::decay_t<decltype(q)>;
            if constexpr (std::is_same_v<Q, std::monostate>)
                w.null();
            else if constexpr (std::is_same_v<Q, NavRequest>)
                request_json(w, q, m);
            else if constexpr (std::is_same_v<Q, nav::Consumed>)
                w.string("Consumed");
            else if constexpr (std::is_same_v<Q, nav::FocusSide>)
                w.string("FocusSide");
            else if constexpr (std::is_same_v<Q, nav::ClearFocusBack>)
                w.string("ClearFocusBack");
            else if constexpr (std::is_same_v<Q, nav::FocusFilter>)
                w.string("FocusFilter");
            else if constexpr (std::is_same_v<Q, nav::LeaveSide>)
                w.string("LeaveSide");
            else if constexpr (std::is_same_v<Q, nav::CycleSide>)
                w.string(q.step < 0 ? "CycleSide(-1)" : "CycleSide(+1)");
        },
        r);
}

// Applies what navigation asked of the model, as the playground's update would.
void apply(Model& m, const NavRequest& r) {
    // Replay and Trigger match no branch, as they change nothing in the model; they show only in
    // the "result" already written.
    if (const auto* s = std::get_if<request::Select>(&r))
        m.select(s->entry);
    else if (const auto* h = std::get_if<request::FocusHeader>(&r))
        m.focused_header = h->path;
    else if (const auto* g = std::get_if<request::ToggleGroup>(&r))
        m.toggle_group(g->path, g->mode);
    else if (const auto* v = std::get_if<request::Variant>(&r))
        m.variant_choice[m.selected] = v->n;
    // Runs after every request, since a selection, a new header focus or a closed group can each
    // leave the focus inside a collapsed group.
    tree::settle_focus(m);
}

} // namespace

int main() {
    // Reads standard input to its end before parsing, so no operation runs until the whole
    // document has arrived.
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    auto doc = base::json::parse(input);
    if (!doc) {
        std::printf("{\"error\":\"the input is not JSON\"}\n");
        return 1;
    }
    // The document's entries become the playground's: scenes with their triggers and variants,
    // static pages, and live stories (with a state already when it says so).
    PlaygroundSpec spec;
    AppScenes app_scenes;
    app_scenes.init = [](TimeContext) { return Owned::make(ProbeApp{}); };
    if (const Value* s = doc->find("scenes"); s && s->as_array())
        for (const Value& v : *s->as_array()) {
            Entry e = entry(v, EntryKind::Scene);
            // The scene's function does nothing: the probe reports on the model and on which scene
            // runs, not on what a scene draws.
            app_scenes.scenes.emplace_back(e.name, [](StateRef) {});
            // Triggers and variants sit in flat lists beside the scenes and are tied to them by
            // scene name. The label comes before the key here, the reverse of the document's [KEY,
            // LABEL] pairs.
            for (const Trigger& t : e.triggers)
                spec.triggers.push_back({e.name, t.label, nullptr, t.key, 0});
            for (const std::string& label : e.variants)
                spec.variants.push_back({e.name, label, nullptr});
        }
    // Positions in spec.stories of the live stories that start with a state. Each is taken just
    // before its story is appended, so size() is the index the story is about to get.
    std::vector<std::size_t> with_state;
    if (const Value* s = doc->find("stories"); s && s->as_array())
        for (const Value& v : *s->as_array()) {
            Entry e = entry(v, EntryKind::StaticPage);
            std::shared_ptr<ProbeStory> live;
            if (e.kind == EntryKind::LiveStory) {
                live = std::make_shared<ProbeStory>();
                live->labels = e.variants;
                live->keys = e.triggers;
                if (e.has_state)
                    with_state.push_back(spec.stories.size());
            }
            spec.stories.push_back({e.name, live, {}});
        }
    const std::vector<std::string> excluded = strings(doc->find("exclude"));
    spec.group_order = strings(doc->find("group_order"));
    spec.collapsed_by_default = flag(*doc, "collapsed_by_default");
    // True keeps the scene. This lambda and the saver below hold references to locals of main,
    // which are declared before the playground and so outlive it.
    spec.scene_predicate = [&](std::string_view name) {
        return std::find(excluded.begin(), excluded.end(), name) == excluded.end();
    };
    // Holds the groups the saver last received. Being optional, it can tell a save of an empty
    // list from no save at all.
    std::optional<std::vector<std::string>> saved;
    spec.collapsed_saver = [&](const std::vector<std::string>& groups) { saved = groups; };
    Playground p = Playground::make(std::move(spec), std::move(app_scenes), false);
    // Refers to the model inside `p`, so what live::update changes there shows in the lines
    // written below.
    Model& m = p.model;
    // Gives these stories their state by hand, before the first operation. The entries have the
    // scenes first and the stories after them: with 2 scenes, story 0 is entry 2 and story 2 is
    // entry 4. The state, the entry's has_state flag and its triggers are set together so that
    // they agree. ProbeStory ignores the arguments of make_state, hence the empty ones.
    for (std::size_t k : with_state) {
        p.story_states[k] = p.stories[k].live->make_state({}, 0, {});
        Entry& e = m.entries[m.scene_count + k];
        e.has_state = true;
        e.triggers = p.stories[k].live->triggers();
    }
    m.open = !flag(*doc, "closed");
    // Lives outside the loop so that every update is given the same app object, just as `now`
    // carries the clock from one request to the next.
    ProbeApp app;
    double now = 0;

    const Value* ops = doc->find("ops");
    // Without an "ops" array the loop runs over an empty one and prints nothing. Otherwise it runs
    // over a copy that lives as long as the loop, which keeps the pointers find() returns into
    // `op` valid for the whole pass. The first key recognised below decides the operation; one
    // with no known key changes nothing but still prints its line.
    for (const Value& op : ops && ops->as_array() ? *ops->as_array() : base::json::Array{}) {
        // Cleared for each operation, so "saved" appears only on the line of the operation that
        // caused the save.
        saved.reset();
        std::string out;
        base::json::Writer w(out);
        w.begin_object();
        if (const Value* o = op.find("open")) {
            m.open = o->as_bool().value_or(true);
        } else if (op.find("filter")) {
            // The text goes into the playground's edit field first and sync_filter carries it on.
            // settle_focus comes last because it depends on m.filter: it leaves the focus alone
            // while a filter has words.
            p.filter = quarn::edit::TextEdit{text_of(op, "filter")};
            p.sync_filter();
            tree::settle_focus(m);
        } else if (op.find("key")) {
            const std::string area = text_of(op, "area");
            // A missing or unknown area counts as the list.
            const FocusArea a = area == "side"    ? FocusArea::Side
                                : area == "stage" ? FocusArea::Stage
                                                  : FocusArea::List;
            // The result is written before it is applied, so the line shows what navigation asked
            // for, followed by the state that came of it. Results that aren't a NavRequest are
            // only reported.
            const nav::NavResult r = nav::on_key(m, key_event(op), a);
            w.key("result");
            result_json(w, r, m);
            if (const auto* q = std::get_if<NavRequest>(&r))
                apply(m, *q);
        } else if (const Value* s = op.find("select")) {
            apply(m, request::Select{std::size_t(s->as_u64().value_or(0))});
        } else if (op.find("toggle_group")) {
            // The mode's number is cast straight to GroupToggle; a missing or non-numeric mode
            // means 2.
            apply(m, request::ToggleGroup{
                         text_of(op, "toggle_group"),
                         GroupToggle(op.find("mode") ? op.find("mode")->as_u64().value_or(2) : 2)});
        } else if (const Value* h = op.find("focus_header")) {
            // Null clears the header focus, but settle_focus may set it again at once: with the
            // selected entry inside a collapsed "Review", the line reports "Review" as focused.
            apply(m, request::FocusHeader{h->as_string() ? std::optional(*h->as_string()) : std::nullopt});
        } else if (const Value* rq = op.find("request")) {
            // An unknown request ends the whole run with status 1. Lines printed earlier stand,
            // and the one begun in `out` is dropped.
            const std::optional<Request> r = request_of(*rq);
            if (!r) {
                std::printf("{\"error\":\"an unknown request\"}\n");
                return 1;
            }
            p.pending.push_back(*r);
            // The clock is simulated and moves one sixtieth of a second per request, before the
            // update runs: the first request sees 1/60, the third 3/60. Other operations don't
            // move it, so the same input gives the same times on every run.
            live::update(p, StateRef::of(app), now += 1.0 / 60);
            w.member("open", p.open());
            w.key("loads");
            w.integer(std::uint64_t(p.load_count));
            w.key("scene");
            // A scene object exists only while a scene runs, and its name is taken from the
            // selection.
            p.scene ? w.string(m.entries[m.selected].name) : w.null();
            w.key("states");
            w.begin_array();
            // story_states runs parallel to stories, one slot per story, and a slot without a
            // state tests false.
            for (std::size_t k = 0; k < p.stories.size(); ++k)
                if (p.story_states[k])
                    w.string(p.stories[k].name);
            w.end_array();
            w.key("timers");
            w.integer(std::uint64_t(p.scene ? p.scene->timers.size() : 0));
        } else if (const Value* at = op.find("open_at")) {
            const std::optional<std::string> story =
                at->as_string() ? std::optional(*at->as_string()) : std::nullopt;
            const Value* v = op.find("variant");
            const std::optional<std::string> variant =
                v && v->as_string() ? std::optional(*v->as_string()) : std::nullopt;
            // open_at comes first, and on an error the selection stays as it was. The dereference
            // below counts on it having refused any story that find_entry can't find. A null story
            // without an error selects nothing.
            if (auto error = variants::open_at(m, story, variant)) {
                w.member("error", *error);
            } else if (story) {
                m.select(*m.find_entry(*story, m.display));
                tree::settle_focus(m);
            }
        }
        std::vector<std::string> order;
        // Covers all of m.display, whatever the filter and the collapsed groups hide; "rows" below
        // starts from the same list and leaves hidden entries out.
        for (std::size_t i : m.display)
            order.push_back(m.entries[i].name);
        w.key("order");
        w.begin_array();
        for (const std::string& n : order)
            w.string(n);
        w.end_array();
        w.key("rows");
        w.begin_array();
        // An entry's depth is the number of groups around it. An open "Review/Cards" gives
        // "Review" at 0, "Review/Cards" at 1 and its entries at 2.
        for (const tree::Row& r : tree::rows(m)) {
            w.begin_array();
            w.integer(std::uint64_t(r.depth));
            w.string(r.header ? "header" : "entry");
            w.string(r.header ? r.path : m.entries[r.entry].name);
            w.end_array();
        }
        w.end_array();
        // The selection can lie past the end, as when there are no entries at all; the name is
        // then "" and the variant 0.
        w.member("selected", m.selected < m.entries.size() ? m.entries[m.selected].name : "");
        w.key("variant");
        w.integer(std::uint64_t(m.selected < m.entries.size() ? m.variant_choice[m.selected] : 0));
        w.key("focused_header");
        m.focused_header ? w.string(*m.focused_header) : w.null();
        w.key("collapsed");
        w.begin_array();
        for (const std::string& c : m.collapsed)
            w.string(c);
        w.end_array();
        // An empty list is still written, as "saved": [], when the last collapsed group was
        // opened.
        if (saved) {
            w.key("saved");
            w.begin_array();
            for (const std::string& c : *saved)
                w.string(c);
            w.end_array();
        }
        w.end_object();
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
