#pragma once
// A window's playground with its entries running for real: the state of the shown scene (a
// fresh copy of the program's state) and of each live story, the requests applied once per
// update, triggers, and which state input reaches while it is open. The state types are the
// program's and the stories' own, erased here.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/edit/text_edit.hpp"
#include "quarn/quarn/el/el.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/keys/key_event.hpp"
#include "quarn/quarn/playground/live/request.hpp"
#include "quarn/quarn/playground/model/model.hpp"
#include "quarn/quarn/playground/setup/setup.hpp"
#include "quarn/quarn/playground/stage/stage.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"
#include "quarn/quarn/runtime/cx/playground_keys.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::playground {

// A state owned by the playground, with the reference handlers run against.
struct Owned {
    std::shared_ptr<void> keep;
    runtime::cx::StateRef ref;

    template <class T>
    static Owned make(T value) {
        auto p = std::make_shared<T>(std::move(value));
        return {p, runtime::cx::StateRef::of(*p)};
    }
};

// The clock a state being built reads: the time and the frame length.
struct TimeContext {
    double now = 0;
    double frame = 1.0 / 60;
};
// The current thread's, while a state is built; none otherwise.
std::optional<TimeContext> current_time();

// How the stage holds what it shows: a plain box, a scrolling box with margins, or the whole
// stage.
enum class StageKind : std::uint8_t { Box = 0, ScrollingMargins = 1, Whole = 2 };

// What a scene's side controls read: the scene's state, also the program's, or also whether
// the controls hold the keyboard focus (and then keys go to the scene's key handler first).
enum class SideKind : std::uint8_t { Scene = 0, WithApp = 1, WithFocus = 2 };

// The operations of a live story; a story without one is a static page.
class LiveStory {
  public:
    virtual ~LiveStory() = default;
    virtual Owned make_state(runtime::cx::StateRef app, std::uint32_t variant, TimeContext time) = 0;
    virtual runtime::cx::StateRef handler_state(Owned& s) { return s.ref; }
    virtual runtime::cx::StateRef pointer_target(Owned& s) { return s.ref; }
    virtual bool key(Owned&, const keys::KeyEvent&, el_tx::Tx&) { return false; }
    virtual bool tick(Owned&, el_tx::Tx&, double /*now*/) { return false; }
    virtual bool wants_tick() const { return false; }
    virtual void trigger(Owned&, std::string_view /*key*/, double /*now*/) {}
    virtual void leave(Owned&) {}
    virtual std::vector<Trigger> triggers() const { return {}; }
    virtual std::vector<std::string> variants() const { return {}; }
    // What the stage shows of the state, and the side column's controls (none: no controls).
    virtual el::El view(Owned&, runtime::cx::Cx&) { return {}; }
    virtual std::optional<el::El> controls(Owned&, bool /*controls_focused*/, runtime::cx::Cx&) {
        return std::nullopt;
    }
    virtual bool controls_take_keys() const { return false; }
    // The stage's own size, when the story wants one.
    virtual std::optional<std::pair<float, float>> stage_size(const Owned&) const { return std::nullopt; }
    virtual StageKind stage_kind() const { return StageKind::Box; }
};

namespace live {

struct Story {
    std::string name; // with its group path
    std::shared_ptr<LiveStory> live;
    // A static page (no live story): its view of the program's state.
    std::function<el::El(runtime::cx::StateRef app, runtime::cx::Cx&)> page;
};

} // namespace live

using SceneFn = std::function<void(runtime::cx::StateRef)>;

struct StageSize {
    std::string label;
    float width = 0, height = 0;
};
using TriggerFn = std::shared_ptr<const std::function<void(runtime::cx::StateRef, el_tx::Tx&)>>;
using SceneKeyFn = std::function<bool(runtime::cx::StateRef, const keys::KeyEvent&, el_tx::Tx&)>;

// What the program hands over, scenes named.
struct PlaygroundSpec {
    struct SceneTrigger {
        std::string scene, label;
        TriggerFn run;
        std::string key;
        std::uint32_t extra = 0;
    };
    struct SideEntry {
        std::string scene;
        SideKind kind = SideKind::Scene;
        SceneKeyFn key; // `WithFocus` only
        // The scene's controls.
        std::function<el::El(runtime::cx::StateRef scene, runtime::cx::StateRef app, bool controls_focused,
                             runtime::cx::Cx&)>
            controls;
    };
    struct StageEntry {
        std::string scene;
        StageKind kind = StageKind::Box;
    };
    struct SceneVariant {
        std::string scene, label;
        SceneFn adjust;
    };
    std::vector<live::Story> stories;
    std::vector<SceneTrigger> triggers;
    std::vector<SideEntry> sides;
    std::vector<SceneVariant> variants;
    std::vector<StageEntry> stages;
    std::vector<StageSize> stage_sizes;
    std::vector<std::string> group_order;
    std::function<bool(std::string_view)> scene_predicate;
    std::function<std::vector<std::string>()> collapsed_loader;
    std::function<void(const std::vector<std::string>&)> collapsed_saver;
    bool collapsed_by_default = false;
    std::function<Owned(runtime::cx::StateRef app, TimeContext)> scene_state_maker;
    std::function<void(runtime::cx::StateRef scene, runtime::cx::StateRef app)> leave_hook;
    std::function<bool(runtime::cx::StateRef)> key_forward;
    // The chord that opens and closes the playground; none: no chord.
    std::optional<shortcuts::parse::Shortcut> toggle_chord;
    widths::Widths widths;
    bool closed_bar = false; // a bar at the window's foot that opens the playground
    // Whether the program's state shows dark; none: the window's appearance.
    std::function<bool(runtime::cx::StateRef app)> appearance;
    bool enable = false; // without it the window has no playground
};

// What the program's own spec gives: its scenes by name, its state's constructor and its
// per-frame tick (true while it animates).
struct AppScenes {
    std::vector<std::pair<std::string, SceneFn>> scenes;
    std::function<Owned(TimeContext)> init;
    std::function<bool(runtime::cx::StateRef, el_tx::Tx&, double)> tick;
};

struct SceneState {
    Owned state;
    std::vector<stage::Timer> timers;
};

struct Playground {
    Model model;
    playground_controls::Controls controls; // the two widths and their saver
    std::vector<live::Story> stories;
    struct Trig {
        std::size_t scene;
        std::string key, label;
        TriggerFn run;
    };
    std::vector<Trig> triggers;
    std::vector<std::pair<std::size_t, PlaygroundSpec::SideEntry>> sides;
    struct Var {
        std::size_t scene;
        std::string label;
        SceneFn adjust;
    };
    std::vector<Var> variants;
    std::vector<std::pair<std::size_t, StageKind>> stages; // scene, stage kind
    std::vector<StageSize> stage_sizes;
    std::vector<std::optional<Owned>> story_states; // one per story
    edit::TextEdit filter{""};                      // the filter field's edit; the model reads its text
    std::vector<Request> pending;
    std::optional<std::string> focused_key;
    std::function<std::vector<std::string>()> collapsed_loader;
    AppScenes app;
    std::function<Owned(runtime::cx::StateRef, TimeContext)> scene_state_maker;
    std::function<void(runtime::cx::StateRef, runtime::cx::StateRef)> leave_hook;
    std::function<bool(runtime::cx::StateRef)> key_forward;
    std::optional<shortcuts::parse::Shortcut> toggle_chord;
    bool closed_bar = false;
    std::function<bool(runtime::cx::StateRef)> appearance;
    std::optional<SceneState> scene;
    std::uint32_t stage_size = 0;
    double now = 0;
    std::uint32_t load_count = 0;
    bool app_driven = false;
    bool dark_set = false, dark = false;
    bool reduce_motion = false;
    playground_controls::FocusArea focus_area = playground_controls::FocusArea::List;

    // Resolves the spec's scene names (warning on standard error for any that isn't a scene)
    // and builds the tree; closed, the first entry of the tree selected. The widths loader
    // runs once, here.
    static Playground make(PlaygroundSpec spec, AppScenes app, bool app_driven);

    bool open() const { return model.open; }
    bool is_scene(std::size_t i) const { return i < model.scene_count; }
    // The story of entry `i`, none for a scene.
    const live::Story* story(std::size_t i) const;
    bool live_with_state() const;

    std::optional<runtime::cx::StateRef> input_state(runtime::cx::StateRef app) const;
    runtime::cx::StateRef input_target(runtime::cx::StateRef app) const;
    runtime::cx::StateRef pointer_target(runtime::cx::StateRef app) const;
    bool call_on_target(runtime::cx::StateRef app) const;
    bool story_key(const keys::KeyEvent& e, el_tx::Tx& tx);
    bool set_label_if_changed(std::optional<std::string> key);
    // The model's filter follows the field's text.
    void sync_filter();
    // The selected entry's stage kind: a scene's stage entry, a live story's own, else a box.
    StageKind stage_kind() const;
};

// What a window's start-up knows of the tooling's options and the program.
struct StartOptions {
    // --playground: absent, present without a name, or a name.
    std::optional<std::optional<std::string>> playground;
    std::optional<std::string> variant; // --variant
    bool interactive = false;           // a live window, not a headless run
    std::string app_id;                 // the tooling's app id, else the program's name
};

// A window's playground, or none; or the message a bad --playground or --variant ends the
// program with.
struct Started {
    std::optional<Playground> playground;
    std::optional<std::string> error;
};

// Whether the window gets a playground (a spec that enables it; a headless run only with
// --playground; QUARN_PLAYGROUND=0 hides an interactive window's unless asked for), its widths
// from the preferences when the spec brings neither loader nor saver, and, with --playground,
// the story and variant to open at on the first update.
Started start(std::optional<PlaygroundSpec> spec, AppScenes app, const StartOptions& options);

namespace live {

// Moves what handlers queued on a window's runtime into the pending list; records of a kind
// the playground doesn't know are dropped.
void take(Playground& p, std::vector<playground_controls::PlaygroundRequest>& queued);
// Applies the pending requests in order; true when there were any.
bool update(Playground& p, runtime::cx::StateRef app, double now);
void load(Playground& p, std::size_t entry, runtime::cx::StateRef app);
// The frame's turn while open: the shown scene's due stage timers, then the program's tick on
// the scene's state; or the shown live story's own tick when it wants one. True while any of
// them is active, so the frame keeps running.
bool tick(Playground& p, el_tx::Tx& tx, double now);
void fire_trigger(Playground& p, std::string_view key);

} // namespace live

} // namespace quarn::playground
