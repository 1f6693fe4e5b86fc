/*
 * Runs a window's playground: start decides whether there is one, and Playground::make turns the
 * program's spec into a model plus tables keyed by entry number. Entries are numbered scenes
 * first, then stories, so a story's own index is its entry number less scene_count. Requests
 * collect in pending until update applies them in order, and those that show an entry go through
 * live::load, which builds its state. tick then drives the shown state frame by frame, while the
 * target methods tell input which state it reaches. There is at most one scene state, rebuilt at
 * each load, whereas a story's state is kept until it is dropped.
 */
#include "quarn/quarn/playground/live/playground.hpp"

#include <algorithm>
#include <cstdio>

#include "base/overload.hpp"
#include "quarn/quarn/playground/model/open.hpp"
#include "quarn/quarn/playground/model/tree.hpp"

namespace quarn::playground {

using quarn::playground_controls::FocusArea;
using quarn::playground_controls::PlaygroundRequest;
using quarn::runtime::cx::StateRef;

namespace {

// Lets a state's constructor read the clock through current_time without being handed it; per
// thread, so builds on different threads don't mix.
thread_local std::optional<TimeContext> t_time;

// Sets the thread's clock for a state being built and puts the previous one back, also when
// the state's constructor throws.
class TimeGuard {
  public:
    // Keeping the previous value lets a state be built inside the building of another: the outer
    // clock is back when the inner guard ends.
    explicit TimeGuard(TimeContext t) : previous_(std::exchange(t_time, t)) {}
    ~TimeGuard() { t_time = previous_; }
    TimeGuard(const TimeGuard&) = delete;
    TimeGuard& operator=(const TimeGuard&) = delete;

  private:
    std::optional<TimeContext> previous_;
};

// Only the scene entries are searched, so a story of the same name is no match. On none, make
// leaves the trigger, side, variant or stage out.
std::optional<std::size_t> scene_named(const Model& m, const std::string& name) {
    std::vector<std::size_t> scenes(m.scene_count);
    for (std::size_t i = 0; i < scenes.size(); ++i)
        scenes[i] = i;
    const auto found = m.find_entry(name, scenes);
    if (!found)
        std::fprintf(stderr,
                     "quarn: the playground has a trigger, side column or stage for %s, which isn't one of "
                     "AppSpec::scenes\n",
                     name.c_str());
    return found;
}

// A live story's entry shows its own triggers only while it has a state.
void note_story_state(Playground& p, std::size_t story) {
    // With 5 scenes, story 2 is entry 7.
    Entry& e = p.model.entries[p.model.scene_count + story];
    e.has_state = p.story_states[story].has_value();
    e.triggers = e.has_state ? p.stories[story].live->triggers() : std::vector<Trigger>{};
}

// The entry is refreshed along with the reset, so the model never offers triggers of a state that
// is gone.
void drop_story_state(Playground& p, std::size_t story) {
    p.story_states[story].reset();
    note_story_state(p, story);
}

void open_at(Playground& p, std::size_t entry, bool found_by_name, StateRef app) {
    // Must come before the load, whose closing fire_trigger does nothing while the playground is
    // closed.
    p.model.open = true;
    // An entry reached without a name in a tree that starts expanded is not revealed, which leaves
    // the groups as they are.
    if (p.model.collapsed_by_default || found_by_name)
        p.model.reveal(entry);
    live::load(p, entry, app);
}

void open_named(Playground& p, const std::optional<std::string>& name, StateRef app) {
    // Without a name, a playground that is already open stays exactly as it is.
    if (!name) {
        if (!p.model.open)
            open_at(p, p.model.selected, false, app);
        return;
    }
    const std::optional<std::size_t> found = p.model.find_entry(*name, p.model.display);
    // While open, an unknown name changes nothing; while closed, it still opens, at the entry
    // selected last.
    if (p.model.open) {
        if (found) {
            p.model.reveal(*found);
            live::load(p, *found, app);
        }
        return;
    }
    open_at(p, found.value_or(p.model.selected), found.has_value(), app);
}

void close(Playground& p, StateRef app) {
    // The hook needs the scene's state, so it runs before the reset below.
    if (p.leave_hook && p.scene)
        p.leave_hook(p.scene->state.ref, app);
    p.model.open = false;
    p.model.focused_header.reset();
    p.focus_area = FocusArea::List;
    // The field and the model's copy of its text are emptied together, so the next sync_filter
    // finds them equal.
    p.filter = edit::TextEdit{""};
    p.model.filter.clear();
    // The selection is not reset, so toggling opens the same entry again, but with its first
    // variant and a new state.
    std::fill(p.model.variant_choice.begin(), p.model.variant_choice.end(), 0);
    p.scene.reset();
    for (std::size_t s = 0; s < p.stories.size(); ++s)
        drop_story_state(p, s);
}

void replay(Playground& p, StateRef app) {
    const std::size_t i = p.model.selected;
    if (const live::Story* s = p.story(i)) {
        // A static page has no state of its own to build again.
        if (!s->live)
            return;
        // load keeps a story state it finds, so the old one must go first. A scene needs no such
        // step, as load rebuilds it anyway.
        drop_story_state(p, i - p.model.scene_count);
    }
    live::load(p, i, app);
}

void apply(Playground& p, Request r, StateRef app) {
    std::visit(base::Overload{
                   [&](const request::Open& o) { open_named(p, o.name, app); },
                   [&](const request::OpenAt& o) {
                       if (const auto error = variants::open_at(p.model, o.name, o.variant)) {
                           std::fprintf(stderr, "quarn: Tx::open_playground_at: %s\n", error->c_str());
                           // After an error a known name still opens its entry; an unknown one
                           // falls back to opening without a name.
                           const bool known = p.model.find_entry(o.name, p.model.display).has_value();
                           open_named(p, known ? std::optional(o.name) : std::nullopt, app);
                           return;
                       }
                       // A new variant is built afresh.
                       if (const auto at = p.model.find_entry(o.name, p.model.display); at && o.variant)
                           if (p.story(*at))
                               drop_story_state(p, *at - p.model.scene_count);
                       // A story that was just dropped is built here with the variant chosen in
                       // the model.
                       open_named(p, o.name, app);
                   },
                   [&](const request::Close&) { close(p, app); },
                   [&](const request::Toggle&) {
                       if (p.model.open)
                           close(p, app);
                       else
                           open_at(p, p.model.selected, false, app);
                   },
                   [&](const request::Select& s) {
                       // reveal gets a number within the list: with 3 entries, a request for 9
                       // reveals entry 2. load clamps for itself.
                       const std::size_t last = p.model.entries.empty() ? 0 : p.model.entries.size() - 1;
                       p.model.reveal(std::min(s.entry, last));
                       live::load(p, s.entry, app);
                   },
                   [&](const request::Replay&) { replay(p, app); },
                   [&](const request::Leave&) {
                       // Only tells the program; the scene's state and the open playground stay.
                       if (p.leave_hook && p.scene)
                           p.leave_hook(p.scene->state.ref, app);
                   },
                   [&](const request::Variant& v) {
                       const std::size_t i = p.model.selected;
                       // A variant number past the entry's list is ignored. The choice is stored
                       // before the replay because load reads it.
                       if (i < p.model.entries.size() && v.n < p.model.entries[i].variants.size()) {
                           p.model.variant_choice[i] = v.n;
                           replay(p, app);
                       }
                   },
                   [&](const request::Trigger& t) { live::fire_trigger(p, t.key); },
                   [&](const request::SetDark& d) {
                       // dark alone couldn't tell a request for light from no request at all.
                       p.dark_set = true;
                       p.dark = d.dark;
                   },
                   [&](const request::SetStageSize& s) { p.stage_size = s.choice; },
                   [&](const request::SetReduceMotion& m) { p.reduce_motion = m.on; },
                   [&](const request::FocusHeader& h) { p.model.focused_header = h.path; },
                   [&](const request::ToggleGroup& g) { p.model.toggle_group(g.path, g.mode); },
               },
               r);
}

} // namespace

std::optional<TimeContext> current_time() { return t_time; }

Playground Playground::make(PlaygroundSpec spec, AppScenes app, bool app_driven) {
    std::vector<Entry> scenes, stories;
    for (const auto& [name, fn] : app.scenes)
        scenes.push_back(Entry{name, EntryKind::Scene, {}, {}, false});
    // Reads spec.stories, which is moved into the playground only further down.
    for (const live::Story& s : spec.stories)
        stories.push_back(Entry{s.name,
                                s.live ? EntryKind::LiveStory : EntryKind::StaticPage,
                                s.live ? s.live->variants() : std::vector<std::string>{},
                                {},
                                false});
    Playground p;
    // The model must exist before the loops below, since scene_named looks names up in it. load
    // takes app.scenes by entry number, so scene entries must keep the order of that list.
    p.model = Model::build(std::move(scenes), std::move(stories), std::move(spec.group_order),
                           spec.collapsed_by_default, spec.scene_predicate);
    p.model.collapsed_saver = std::move(spec.collapsed_saver);
    for (auto& t : spec.triggers)
        if (const auto at = scene_named(p.model, t.scene)) {
            // Each trigger is kept twice: key and label in the model's entry, and the function in
            // the playground's own table. The entry takes copies first, because the next line
            // moves the strings away.
            p.model.entries[*at].triggers.push_back(Trigger{t.key, t.label});
            p.triggers.push_back({*at, std::move(t.key), std::move(t.label), std::move(t.run)});
        }
    for (auto& s : spec.sides)
        if (const auto at = scene_named(p.model, s.scene))
            p.sides.emplace_back(*at, std::move(s));
    for (auto& v : spec.variants)
        if (const auto at = scene_named(p.model, v.scene)) {
            // Both lists grow in the same order, so the nth label of an entry belongs to the nth
            // variant with that scene. load relies on this to find the adjustment.
            p.model.entries[*at].variants.push_back(v.label);
            p.variants.push_back({*at, std::move(v.label), std::move(v.adjust)});
        }
    for (auto& st : spec.stages)
        if (const auto at = scene_named(p.model, st.scene))
            p.stages.emplace_back(*at, st.kind);
    p.stage_sizes = std::move(spec.stage_sizes);
    p.closed_bar = spec.closed_bar;
    p.appearance = std::move(spec.appearance);
    p.stories = std::move(spec.stories);
    // One empty slot for each story; load fills it when the story is first shown.
    p.story_states.resize(p.stories.size());
    // Only stored here; the first update runs it, once the tree's groups can be compared with its
    // names.
    p.collapsed_loader = std::move(spec.collapsed_loader);
    p.app = std::move(app);
    p.scene_state_maker = std::move(spec.scene_state_maker);
    p.leave_hook = std::move(spec.leave_hook);
    p.key_forward = std::move(spec.key_forward);
    p.toggle_chord = std::move(spec.toggle_chord);
    p.app_driven = app_driven;
    if (const auto saver = spec.widths.saver)
        p.controls.on_save_widths = [saver](float sidebar, float side) { (*saver)(sidebar, side); };
    if (auto loader = std::exchange(spec.widths.loader, nullptr)) {
        const playground_controls::widths::Pair w = loader();
        p.controls.set_widths(w.sidebar, w.side);
    }
    return p;
}

Started start(std::optional<PlaygroundSpec> spec, AppScenes app, const StartOptions& options) {
    if (!spec || !spec->enable)
        return {};
    // An explicit --playground wins over both conditions: without it, a headless run gets none,
    // and neither does an interactive window hidden by the environment.
    if (!options.playground && (!options.interactive || hidden_by_env()))
        return {};
    // Has to be settled before make consumes the spec. One of the two functions in the spec is
    // enough to keep the preferences out.
    if (options.interactive && !spec->widths.loader && !spec->widths.saver)
        spec->widths = widths::Widths::prefs(options.app_id);
    Started out;
    out.playground = Playground::make(std::move(*spec), std::move(app), options.interactive);
    if (options.playground) {
        Playground& p = *out.playground;
        // Checked at start-up, so a bad name or variant comes back as an error and no playground
        // is returned.
        if (auto error = variants::open_at(p.model, *options.playground, options.variant)) {
            out.playground.reset();
            out.error = std::move(error);
            return out;
        }
        // Opening needs the program's state, which isn't at hand here, so it waits for the first
        // update. The name may be absent, which opens the selected entry.
        p.pending.push_back(request::Open{*options.playground});
    }
    return out;
}

const live::Story* Playground::story(std::size_t i) const {
    // With 3 scenes and 2 stories, entries 3 and 4 give stories 0 and 1, while 2 and 5 give null.
    // The first test also keeps the subtraction from wrapping.
    if (i < model.scene_count || i - model.scene_count >= stories.size())
        return nullptr;
    return &stories[i - model.scene_count];
}

// When true, the selected entry is a live story with a filled slot, so callers may index stories
// and story_states without further checks.
bool Playground::live_with_state() const {
    const live::Story* s = story(model.selected);
    return s && s->live && story_states[model.selected - model.scene_count];
}

std::optional<StateRef> Playground::input_state(StateRef app) const {
    if (!open())
        return app;
    if (scene)
        return scene->state.ref;
    // A live story has a state of its own, so the program's is withheld here; input_target is what
    // reaches the story's. A static page shows the program's state and gets it.
    if (const live::Story* s = story(model.selected); s && s->live)
        return std::nullopt;
    return app;
}

StateRef Playground::input_target(StateRef app) const {
    if (!open())
        return app;
    if (scene)
        return scene->state.ref;
    // A live story whose state isn't built falls through to the program's state, so a reference is
    // returned in every case.
    if (live_with_state()) {
        const std::size_t k = model.selected - model.scene_count;
        // The story's operations take a mutable Owned although this method is const.
        return stories[k].live->handler_state(const_cast<Owned&>(*story_states[k]));
    }
    return app;
}

StateRef Playground::pointer_target(StateRef app) const {
    // Differs from input_target only for a live story with a state, which may name another target
    // for the pointer than for its handlers.
    if (open() && !scene && live_with_state()) {
        const std::size_t k = model.selected - model.scene_count;
        return stories[k].live->pointer_target(const_cast<Owned&>(*story_states[k]));
    }
    return input_target(app);
}

bool Playground::call_on_target(StateRef app) const {
    if (!open() || !key_forward)
        return false;
    if (scene)
        return key_forward(scene->state.ref);
    // The forwarding function is not called for a live story, whose keys go through story_key.
    if (const live::Story* s = story(model.selected); s && s->live)
        return false;
    return key_forward(app);
}

bool Playground::story_key(const keys::KeyEvent& e, el_tx::Tx& tx) {
    if (!open())
        return false;
    bool took = false;
    if (scene) {
        for (auto& [at, side] : sides)
            if (at == model.selected && side.kind == SideKind::WithFocus && side.key) {
                took = side.key(scene->state.ref, e, tx);
                break;
            }
    } else if (live_with_state()) {
        const std::size_t k = model.selected - model.scene_count;
        took = stories[k].live->key(*story_states[k], e, tx);
    }
    // Left would leave the slot for the navigator; inside a slot it stays put.
    return took || e.key.kind() == keys::KeyKind::Left;
}

void Playground::sync_filter() {
    // Copies the text only when it differs, so an unchanged filter costs no allocation.
    if (model.filter != filter.text())
        model.filter = std::string(filter.text());
}

StageKind Playground::stage_kind() const {
    const std::size_t i = model.selected;
    if (is_scene(i)) {
        // When a scene has several stage entries, the first one counts.
        for (const auto& [at, kind] : stages)
            if (at == i)
                return kind;
        return StageKind::Box;
    }
    const live::Story* s = story(i);
    return s && s->live ? s->live->stage_kind() : StageKind::Box;
}

bool Playground::set_label_if_changed(std::optional<std::string> key) {
    // Setting the same key twice gives true, then false, so the caller can act on real changes
    // only.
    if (focused_key == key)
        return false;
    focused_key = std::move(key);
    return true;
}

namespace live {

void take(Playground& p, std::vector<PlaygroundRequest>& queued) {
    for (const PlaygroundRequest& w : queued)
        if (std::optional<Request> r = from_wire(w))
            p.pending.push_back(std::move(*r));
    // Emptied so that the next call doesn't take the same requests again.
    queued.clear();
}

bool update(Playground& p, StateRef app, double now) {
    // Comes first because the states built and the triggers fired by the requests below read this
    // time.
    p.now = now;
    p.sync_filter();
    // Taking the loader out makes it run once. It comes before the requests, which may reveal
    // entries and would otherwise have their groups overwritten.
    if (auto loader = std::exchange(p.collapsed_loader, nullptr)) {
        const std::vector<std::string> names = loader();
        std::vector<std::string> collapsed;
        for (std::string& g : tree::all_groups(p.model)) {
            const bool listed = std::find(names.begin(), names.end(), g) != names.end();
            // The loaded names are the exceptions to the default. With groups A and B and only A
            // listed, A is collapsed when groups start open, and B when they start collapsed.
            if (listed != p.model.collapsed_by_default)
                collapsed.push_back(std::move(g));
        }
        p.model.collapsed = std::move(collapsed);
    }
    // Taken out as a whole, so a request added while these are applied waits for the next update
    // and doesn't disturb the loop.
    std::vector<Request> pending = std::exchange(p.pending, {});
    for (Request& r : pending)
        apply(p, std::move(r), app);
    if (p.model.open)
        tree::settle_focus(p.model);
    return !pending.empty();
}

void load(Playground& p, std::size_t entry, StateRef app) {
    // The old entry is taken leave of first: the hook needs the scene's state, and the story is
    // found through the old selection, which changes below.
    if (p.scene && p.leave_hook)
        p.leave_hook(p.scene->state.ref, app);
    if (p.live_with_state()) {
        const std::size_t k = p.model.selected - p.model.scene_count;
        p.stories[k].live->leave(*p.story_states[k]);
    }
    const std::size_t count = p.model.entries.size();
    // A number past the end selects the last entry; an empty list selects 0 and stops after the
    // reset.
    p.model.selected = count == 0 ? 0 : std::min(entry, count - 1);
    p.scene.reset();
    // Rises also when the same entry is loaded again.
    ++p.load_count;
    if (count == 0)
        return;
    const std::size_t i = p.model.selected;
    const TimeContext time{p.now, 1.0 / 60};
    // A program that gives no way to build its state has scenes without states.
    if (p.is_scene(i) && (p.scene_state_maker || p.app.init)) {
        const Playground::Var* variant = nullptr;
        std::uint32_t rank = 0;
        for (const Playground::Var& v : p.variants)
            if (v.scene == i && rank++ == p.model.variant_choice[i]) {
                variant = &v;
                break;
            }
        Owned state = [&] {
            // Covers the construction alone: the clock is put back before the scene's function and
            // the variant's adjustment run.
            const TimeGuard guard(time);
            return p.scene_state_maker ? p.scene_state_maker(app, time) : p.app.init(time);
        }();
        // The scene's function sets the state up and the variant then adjusts the result, so this
        // order matters.
        if (i < p.app.scenes.size() && p.app.scenes[i].second)
            p.app.scenes[i].second(state.ref);
        if (variant && variant->adjust)
            variant->adjust(state.ref);
        // Starts with no timers; those of the previous state went with the reset above.
        p.scene = SceneState{std::move(state), {}};
    } else if (const live::Story* s = p.story(i); s && s->live) {
        const std::size_t k = i - p.model.scene_count;
        // A state left earlier is used as it was, and the chosen variant is then not read. Whoever
        // changes the variant must drop the state first.
        if (!p.story_states[k]) {
            const TimeGuard guard(time);
            p.story_states[k] = s->live->make_state(app, p.model.variant_choice[i], time);
        }
        note_story_state(p, k);
    }
    // Each load ends by firing the trigger with the key "r", also for a story whose state was
    // kept. A scene without such a trigger does nothing.
    fire_trigger(p, "r");
}

bool tick(Playground& p, el_tx::Tx& tx, double now) {
    if (!p.model.open)
        return false;
    if (p.scene) {
        // Nothing can move in such a scene, so no further frame is asked for.
        if (!p.app.tick && p.scene->timers.empty())
            return false;
        p.now = now;
        const bool ran = stage::run_due_timers(p.scene->state.ref.data, p.scene->timers, tx, now);
        // Called on its own line, not inside the return, so the program's tick isn't skipped when
        // a timer ran.
        const bool ticking = p.app.tick && p.app.tick(p.scene->state.ref, tx, now);
        return ran || ticking;
    }
    if (p.live_with_state()) {
        const std::size_t k = p.model.selected - p.model.scene_count;
        LiveStory& story = *p.stories[k].live;
        // A story that wants no tick ends in false, even if its state is built.
        if (story.wants_tick())
            return story.tick(*p.story_states[k], tx, now);
    }
    return false;
}

void fire_trigger(Playground& p, std::string_view key) {
    if (!p.model.open)
        return;
    if (p.scene) {
        for (const Playground::Trig& t : p.triggers)
            if (t.scene == p.model.selected && t.key == key) {
                // A timer hands back only a bare state pointer, so the table of operations is kept
                // to make a full reference again.
                const el::StateVTable* vt = p.scene->state.ref.vt;
                // No transaction is at hand here, so the trigger becomes a timer due at once, and
                // the next tick runs it. The timer shares ownership of the function.
                p.scene->timers.push_back(
                    stage::Timer{p.now, [run = t.run, vt](void* state, stage::TimerCx& cx) {
                                     if (run && *run)
                                         (*run)(StateRef{state, vt}, cx.tx);
                                 }});
                return;
            }
        return;
    }
    // A live story gets the key directly and decides itself what it means; a static page, having
    // no state, ignores it.
    if (p.live_with_state()) {
        const std::size_t k = p.model.selected - p.model.scene_count;
        p.stories[k].live->trigger(*p.story_states[k], key, p.now);
    }
}

} // namespace live

} // namespace quarn::playground
