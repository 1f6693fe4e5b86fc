#pragma once
// Everything one window's runtime keeps between frames except its state and its view: the
// clocks and timers, the motion scene and text system, the node list and its layout tree, the
// queued input and handler requests, the per-node maps, the paint outputs and the frame flags.
// `Runtime<S>` (runtime/frame/step) puts the state and the view on top; every phase of a frame
// is a function over this record, so the phases are plain code, compiled once.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/rc.hpp"
#include "quarn/layout/tree.hpp"
#include "quarn/motion/scene/scene.hpp"
#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/edit/history.hpp"
#include "quarn/quarn/el/el_tx.hpp"
#include "quarn/quarn/el/handler.hpp"
#include "quarn/quarn/el/live.hpp"
#include "quarn/quarn/flight/text_flight.hpp"
#include "quarn/quarn/memo/cache.hpp"
#include "quarn/quarn/native_surface/native_surface.hpp"
#include "quarn/quarn/pixels/image_atlas.hpp"
#include "quarn/quarn/popup_menu/popup_menu.hpp"
#include "quarn/quarn/render/atlas.hpp"
#include "quarn/quarn/render/instance.hpp"
#include "quarn/quarn/runtime/core/flights.hpp"
#include "quarn/quarn/runtime/core/focus.hpp"
#include "quarn/quarn/runtime/core/hit.hpp"
#include "quarn/quarn/runtime/core/id_map.hpp"
#include "quarn/quarn/runtime/core/key_state.hpp"
#include "quarn/quarn/runtime/core/keyboard.hpp"
#include "quarn/quarn/runtime/core/loop_clock.hpp"
#include "quarn/quarn/runtime/core/paint.hpp"
#include "quarn/quarn/runtime/core/pointer.hpp"
#include "quarn/quarn/runtime/core/scroll.hpp"
#include "quarn/quarn/runtime/core/timer_wake.hpp"
#include "quarn/quarn/runtime/core/window_requests.hpp"
#include "quarn/quarn/runtime/cx/caret_of.hpp"
#include "quarn/quarn/runtime/cx/cx.hpp"
#include "quarn/quarn/runtime/cx/layout_read.hpp"
#include "quarn/quarn/runtime/cx/stories.hpp"
#include "quarn/quarn/runtime/flatten/layout_table.hpp"
#include "quarn/quarn/runtime/flatten/memo_reuse.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/event_log.hpp"
#include "quarn/quarn/runtime/input/input_click.hpp"
#include "quarn/quarn/runtime/input/press_clicks.hpp"
#include "quarn/quarn/runtime/paint/cache_layer.hpp"
#include "quarn/quarn/runtime/paint/cull.hpp"
#include "quarn/quarn/runtime/paint/launches.hpp"
#include "quarn/quarn/runtime/paint/pixel_snap.hpp"
#include "quarn/quarn/runtime/paint/row_reorder.hpp"
#include "quarn/quarn/runtime/paint/turn.hpp"
#include "quarn/quarn/runtime/selectable/selection.hpp"
#include "quarn/quarn/runtime/selectable/unit_at.hpp"
#include "quarn/quarn/runtime/types/key_index.hpp"
#include "quarn/quarn/runtime/types/live_sources.hpp"
#include "quarn/quarn/runtime/types/node.hpp"
#include "quarn/quarn/runtime/types/types.hpp"
#include "quarn/quarn/system_material/system_material.hpp"
#include "quarn/quarn/text/text_system.hpp"
#include "quarn/quarn/virtual_list/virtual_list.hpp"

namespace quarn::runtime {

// Why another frame is wanted, one bit per source (`AnimSource::bits`).
namespace anim {
inline constexpr std::uint16_t TRACKS = 0x001;
inline constexpr std::uint16_t GROWTH = 0x002;
inline constexpr std::uint16_t SCROLL = 0x004;
inline constexpr std::uint16_t REVEAL = 0x008;
inline constexpr std::uint16_t LOOP = 0x010;
inline constexpr std::uint16_t SCALE_SETTLE = 0x020;
inline constexpr std::uint16_t VIDEO = 0x040;
inline constexpr std::uint16_t TEXT_FLIGHT = 0x080;
inline constexpr std::uint16_t LIVE = 0x100;
inline constexpr std::uint16_t VIRTUAL_FILL = 0x200;
} // namespace anim

// The runtime clock's deadline of the scene's next delayed event, and the scene time it falls at.
struct SceneWake {
    double deadline = 0;
    double scene_time = 0;
};

// Time that live data sources read; shared with them.
struct TickTimeBase {
    double time = 0;
};

// What the last build used; the layout-only fast path needs them unchanged.
struct LastBuild {
    float pixel_scale = 0;
    std::optional<bool> blends_srgb; // none: never built
    std::size_t node_count = 0;
};

// Tells whether a cache built for a node list still holds for the current one.
struct ListTag {
    bool built = false;
    std::uint64_t node_generation = 0;
    std::size_t node_count = 0;
    const void* list = nullptr;
    std::uint64_t revision = 0; // whatever else the cache follows, as its owner counts it
    friend bool operator==(const ListTag&, const ListTag&) = default;
};

// The layout reads views registered, what they saw, and the calm frames since the last change.
struct LayoutReads {
    std::vector<layout_read::LayoutRead> reads;
    layout_read::SeenRects seen_rects;
    cx::SelectionBoxes selection_boxes;
    std::uint32_t calm_frames = 0;
    std::optional<std::array<float, 2>> screen_origin; // the window's origin on the screen; none: (0, 0)
    // The rect each element's resize and screen-rect handlers were last told, by node id, and
    // the refresh that last met the element (entries no refresh met are dropped).
    struct Reported {
        layout_read::Rect rect;
        std::uint64_t met = 0;
    };
    IdMap<Reported> reported_rects;
    IdMap<Reported> reported_screen_rects;
    std::uint64_t refreshes = 0;
};

// The word-by-word reveal of a growing text: when each new word shows (its start in the text,
// the scene time), how much of the text is revealed, and the reveal value paint reads.
struct WordReveal {
    std::vector<std::pair<std::uint32_t, double>> words;
    std::uint32_t revealed = 0;
    float value = 0;
};

// What an element's rect handler was last told: its rect on the screen and its layout
// signature (the laid-out box scaled and shifted up to the root, scrolling left out).
struct RectReport {
    std::array<float, 4> rect{};
    std::array<float, 4> signature{};
    std::uint64_t met = 0; // the finish that last met the element; older entries are dropped
};

// The result a file dialog's callable receives, as the file-dialog result action carries it.
using DialogResult = file_dialog::Answer;

// The records handler requests leave for the window, the clipboard service and the tooling.
struct Pill {
    std::size_t start = 0, end = 0;
    std::string label;
    friend bool operator==(const Pill&, const Pill&) = default;
};
struct CopiedPills {
    std::string text;
    std::vector<Pill> pills;
};
struct PasteTarget {
    std::optional<std::string> field; // none: the window
};
struct ClipboardReads {
    std::uint64_t counter = 0;
    std::vector<std::pair<std::uint64_t, std::function<void(std::shared_ptr<const void>)>>> callbacks;
    std::vector<std::uint64_t> pending;
};
struct PendingDialog {
    std::shared_ptr<const void> description;
    std::uint64_t id = 0;
    bool presented = false;
    file_dialog::Kind kind = file_dialog::Kind::Open;
};
struct FileDialogs {
    std::uint64_t counter = 0;
    std::vector<std::pair<std::uint64_t, el_tx::NativeCompletion>> callbacks;
    std::optional<PendingDialog> pending;
};
struct WindowFrameRequest {
    el_tx::FrameKind kind = el_tx::FrameKind::None;
    float width = 0, height = 0;
    std::uint32_t animate = 0;
    float duration = 0, bounce = 0;
    std::uint8_t animate_request = 0;
    std::uint8_t center = 0;
};
struct Records {
    std::uint8_t window_request = el_tx::WINDOW_NONE; // read and reset by the window driver
    bool minimise = false; // the menu's minimise command for a key; read and reset by the window driver
    bool one_shot = false;
    std::optional<el_tx::ClipboardWrite> clipboard;
    bool clipboard_clear = false;
    std::optional<CopiedPills> copied_pills;
    std::optional<PasteTarget> paste_target;
    ClipboardReads clipboard_reads;
    FileDialogs file_dialogs;
    std::uint8_t glyph_mode = 0;
    std::uint8_t srgb = 0;
    window_requests::Title title;
    WindowFrameRequest frame_request;
    std::vector<std::string> opened_urls; // runs that may not open links keep them here
    bool may_open_urls = false;           // set for real windows
};

// Settings the window or the build sets.
struct WindowSizeRequest {
    bool pending = false;
    float width = 0, height = 0;
    bool animate = false;
    float duration = 0, bounce = 0;
};
struct Options {
    bool reduced_motion = false;
    bool system_reduced_motion = false; // the value handed to views
    bool instance_z = false;
    bool surface_materials = false;
    // Every node counts as settled at once after its scale changes: icons rasterise at each
    // new scale rather than being stretched for a moment first.
    bool settle_off = false;
    std::uint8_t focus_visible = 0;
    bool follow_content = false; // the window follows the root's height
    WindowSizeRequest window_size;
    double tooltip_delay = 0.5;
    bool tooltip_contrast = false;
    // Help texts are the window system's tool tips: the frame lists them (`build::help_labels`)
    // and draws no tooltip of its own.
    bool help_mode = false;
    bool overlay = false; // an overlay runtime refuses file dialogs
    bool dark = false;
    float chrome_inset = 0;          // room the window's own title-bar buttons take on the left
    float chrome_trailing_inset = 0; // and on the right, where the desktop puts some there
    bool blends_srgb = true;         // colours blend in sRGB as authored (`theme::blends_srgb`)
    bool cache_layers = true;        // elements marked `El::cache_layer` draw through a kept texture
};

// Facts that apply and prune recompute about the node list.
struct Summary {
    bool group_fade = false;
    bool cache_root = false;
    bool escapes_layers = false;
    bool sticky = false;
    bool reports_rect = false;
    bool own_time_scale = false;
    bool image_aspect = false;
    bool loops = false;
    bool scale_settling = false;
    bool video = false;
};

// What a frame step decided and what the next steps, the build and the paint read of it.
struct FrameFlags {
    bool image_aspect = false;        // an image's aspect ratio changed: the next settle rebuilds
    bool aspect_mode = false;         // ... and that rebuild moves the frame tracks only
    bool forced_relayout = false;     // the next build starts afresh, without motion
    bool another_frame = false;       // the last step asked for another frame
    bool no_animation = false;        // this step's builds animate nothing
    bool skip_advance = false;        // the next step's motion does not advance
    bool skip_advance_before = false; // the last step's motion did not advance
    bool idle_rebuild = false;        // the coming build has no cause but reads or an aspect ratio
    bool unseen_presence = false;     // the paint pass left nodes unseen that presence rules read
    // Why this step's flushes ran, in the frame step's reason bits (step_plan::reason).
    std::uint16_t rebuild_reasons = 0;
};

// What the measure step did, for tooling and tests.
struct BuildStats {
    std::uint64_t view_calls = 0;
    std::uint64_t passes = 0;     // measure passes
    std::uint64_t iterations = 0; // pass iterations, repeats for virtual lists included
    std::uint32_t last_iterations = 0;
    std::uint64_t layout_only = 0;          // builds that ran no view
    std::uint64_t layout_only_declined = 0; // relayouts that gave way to a full pass
    std::uint64_t mounted_rows = 0;         // virtual rows the last pass mounted
};

// What the last apply skipped and did, for tooling and tests: the node ranges it took over
// unchanged from the previous list (in node order), the scene operations its presence and
// property pass made (inserts, frame hand-overs, transition changes, property passes), and per
// built node whether nobody could see it change.
struct ApplyRecord {
    std::vector<memo_reuse::CleanSpan> clean_spans;
    std::uint64_t scene_ops = 0;
    std::vector<std::uint8_t> unseen;
};

// How often the frame's phases ran, for tooling and tests.
struct StepCounters {
    std::uint64_t steps = 0;
    std::uint64_t measures = 0;
    std::uint64_t finishes = 0;
    std::uint64_t note_formats = 0;
    std::uint64_t settle_repaints = 0; // paint passes run again for scroll corrections
};

class RuntimeCore {
  public:
    using TextSystem = text::text_system::TextSystem;
    // The tick hook: runs every frame with the state, a fresh handler context and the time;
    // true when it changed the state.
    using TickHook = std::function<bool(const el::HandlerState&, el_tx::Tx&, double)>;

    // A runtime over `text` (see `own_text` for one of its own): time 0, time scale 1, the
    // virtual clock, and `state_changed` set so the first frame builds. Resets the thread's
    // headless recordings and videos.
    RuntimeCore(std::unique_ptr<TextSystem> text, float width, float height, float pixel_scale);
    RuntimeCore(const RuntimeCore&) = delete;
    RuntimeCore& operator=(const RuntimeCore&) = delete;
    ~RuntimeCore();

    // A text system with no embedded fonts and "Inter" for both families.
    static std::unique_ptr<TextSystem> own_text();

    // ---- state and views ----
    el::HandlerState state; // the state handlers and hooks run against; set by `Runtime<S>`
    std::array<float, 2> viewport{};
    float pixel_scale = 1;
    accent::Accent accents = accent::DEFAULTS;

    // ---- clocks and timers ----
    double time = 0;
    std::optional<std::chrono::steady_clock::time_point> clock_origin; // set: the wall clock
    double scene_time = 0;
    float time_scale = 1;
    std::vector<double> timers; // ascending, no two alike
    std::optional<SceneWake> scene_wake;
    timer_wake::TimerWake timer_wake;
    double pending_scene_advance = 0;
    float catch_up_scroll = 0;
    float frame_advance = 0;
    double last_scaled_step = 0;
    frame::DriftState drift;
    double last_measure_time = -std::numeric_limits<double>::infinity();
    std::shared_ptr<TickTimeBase> tick_time_base = std::make_shared<TickTimeBase>();

    // ---- motion and text ----
    quarn_motion::scene::Scene scene;
    std::unique_ptr<TextSystem> text;
    pixels::ImageAtlas images;

    // ---- element tree and nodes ----
    std::vector<Node> nodes;
    std::vector<Node> previous_nodes;
    layout::Tree layout;
    flatten::LayoutTable layout_nodes; // key path to engine node, with a seen mark per pass
    std::uint64_t layout_root = 0;     // the root's engine node
    memo::MemoCache memo;
    std::uint64_t apply_count = 0; // 0: no tree yet
    std::uint64_t node_generation = 0;
    std::uint64_t build_generation = 0;
    LastBuild last_build;
    IdMap<std::size_t> id_index;
    flatten::PathIds key_ids;
    std::uint64_t next_node_id = 1; // the id the next new key path takes
    key_index::KeyIndex key_index;
    ListTag key_index_tag;
    // Each node's `key_index::key_hash` (0 without a key), made by the apply beside the list
    // and kept by the prune, so a lookup by key right after a rebuild reads four bytes a node
    // rather than every node's record. It describes the list of `key_hashes_generation`.
    std::vector<std::uint32_t> key_hashes;
    std::uint64_t key_hashes_generation = 0;
    // The nodes that hold a text input, by index, in the list `input_nodes_tag` names.
    std::vector<std::uint32_t> input_nodes;
    ListTag input_nodes_tag;
    ListTag exit_mask_tag;
    std::vector<std::uint32_t> paint_order;                  // empty: node order
    std::vector<std::pair<bool, std::uint64_t>> prune_remap; // empty between prunes; kept for its storage

    // ---- input, handlers and interaction ----
    action::ActionQueue actions;
    el_tx::Tx tx;
    std::shared_ptr<action::QueuedEvents> shared_events = std::make_shared<action::QueuedEvents>();
    pointer::State pointer;
    std::deque<base::Rc<popup_menu::Request>> popups;
    focus::State focus;
    keyboard::State keyboard;
    // Dispatch: the handlers waiting for an asynchronous answer.
    std::vector<std::pair<
        std::uint64_t, std::function<void(const el::HandlerState&, std::shared_ptr<const void>, el_tx::Tx&)>>>
        pending_requests;
    bool live_refresh = false;
    // Reorderable containers whose rows are being dragged into a new order, by motion id.
    IdMap<row_reorder::Slots> row_slots;
    // Builds the selection content a handler reads through its context (a
    // `selectable::SelectionContent`, or none); the runtime over the state installs it, as the
    // selection code stands above this record.
    std::shared_ptr<const el_tx::SelectionSource> selection_source;
    // Carries out a handler context's requests to the runtime itself, for handlers that run
    // outside a frame (a modifier change heard at once); installed like the source above.
    void (*carry_out_requests)(RuntimeCore&, el_tx::Tx&) = nullptr;
    selectable::WindowSelection text_selection; // the window's text selection across elements
    LayoutReads layout_reads;
    runtime::cx::StoryStates* playground = nullptr; // owned by the tooling
    // Requests handed to the attached playground, which takes them on its next update.
    std::vector<playground_controls::PlaygroundRequest> playground_requests;
    // The position in the node list of the first node the playground's stage shows.
    std::size_t playground_stage = 0;
    TickHook tick_hook;

    // ---- scrolling, lists and per-node animation state ----
    scroll::State scroll;
    // Key paths whose subtrees leave the scene at the next apply without an exit.
    std::unordered_set<std::string> unmount_keys;
    IdMap<WordReveal> word_reveals;
    frame::LoopClocks loop_clocks; // loops and word reveals
    IdMap<RectReport> rect_reports;
    std::vector<std::uint64_t> image_aspect_changes;
    flights::State flights;

    // ---- paint outputs ----
    PaintOutputs paint;
    hit::State hit;

    // ---- wake-up and live data ----
    live_sources::LiveFields live; // the wake handle, the live wake-up option and refresh flag
    std::size_t live_bound = 0;

    // ---- frame flags ----
    bool state_changed = true; // changed since the tree was last built
    FrameFlags flags;
    // A window that follows its content: the height the apply last asked the window for, and
    // the height the window was fitted to, which a resize by the user forgets.
    std::optional<float> content_request;
    std::optional<float> fitted_height;
    bool resize_pending = false; // the window took a size it asked for itself
    types::AnimSource anim;
    std::uint32_t virtual_window_changes = 0;
    std::uint32_t shapings = 0;
    Summary summary;

    // ---- options ----
    Options options;

    // ---- handler requests ----
    Records records;

    // ---- diagnostics ----
    event_log::EventLog event_log;
    bool log_events = false;
    bool trace_open = false;              // a motion-trace frame is open
    std::vector<std::string> trace_notes; // the open trace frame's notes
    std::optional<std::vector<std::string>> diagnostics;
    StepCounters counters;
    BuildStats build_stats;
    ApplyRecord last_apply;
    // Told after every frame step with its length and parts (the frame probe's step lines).
    std::function<void(const RuntimeCore&, double step, double catch_up, double regular)> on_step;
    // Where the wall clock is read; tests count the reads.
    std::chrono::steady_clock::time_point (*now)() = &std::chrono::steady_clock::now;
};

} // namespace quarn::runtime
