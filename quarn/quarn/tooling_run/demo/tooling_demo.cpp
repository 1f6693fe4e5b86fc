// A framework program built only to be run by the tooling: a scrolling list, a text field,
// a button whose width animates when pressed, named scenes and title-bar buttons, and (scene
// "text") two paragraphs to select across, (scene "files") a button that asks for a file dialog
// and a box that takes dropped files, (scene "light") the start on white. Its runs check the
// headless runner end to end.
// Tools > Press Go (a menu item), the global shortcut super+alt+g and the pop-up menu that a
// secondary click on "go" opens ("Ten Presses") each add presses, for scripts to reach.
// Given "meter=PATH", it records a synthetic voice into PATH and shows its level meter on top.
// Given "video=PATH", its scene "video" plays that clip on a loop through FFmpeg.
// With --native it opens a live window instead (--trace traces it, --frames closes it), and
// with --window the window it names ("windows": "inspector" and its "palette").
// It carries a playground (its scenes, a static page and a live counter story) that
// --playground opens, and a live window shows on Ctrl+Shift+P ("bar": with a bar that opens it).
// Given the argument "hook", the frames are drawn by a GPU hook of the demo's own over a
// magenta clear, which counts them for the closing report.
//
//   quarn-tooling-demo --snap s.png [--scene wide] [--script s.json] ...

#include <cmath>
#include <iterator>
#include <span>
#include <string>

#include "quarn/quarn/el/file_drop.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/playground/window/window.hpp"
#include "quarn/quarn/recorder/recorder.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/selectable/selection.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/tooling_run/live_trace.hpp"
#include "quarn/quarn/tooling_run/runner.hpp"
#include "quarn/quarn/video/ffmpeg/backend.hpp"
#include "quarn/quarn/video/video.hpp"

namespace demo {

struct State {
    quarn::edit::TextEdit name{""};
    quarn::edit::TextEdit secret = [] {
        quarn::edit::TextEdit e{""};
        e.set_secure(true);
        return e;
    }();
    int presses = 0;
    bool wide = false;
    int rows = 24;
    int dragged = 0; // points the knob was dragged sideways
    bool text = false;
    std::string selected; // the text selection's copy text, as its handler last heard it
    bool files = false;
    std::string opened;                                       // the file dialog's answer
    std::string dropped;                                      // the paths of the last drop
    bool light = false;                                       // a white window, for what is drawn over it
    float level = -1;                                         // the recording's meter, 0 .. 1; none below 0
    bool video = false;                                       // the clip scene
    std::optional<quarn::native_surface::NativeSurface> clip; // what "video=PATH" plays
};

} // namespace demo

template class quarn::runtime::Runtime<demo::State>;

namespace {

using namespace quarn;
using demo::State;

const el::Color INK{0.83f, 0.83f, 0.89f, 1};
const el::Color PANEL{0.016f, 0.018f, 0.028f, 1};
const el::Color ACCENT{0.05f, 0.16f, 0.85f, 1};

el::El list(const State& s) {
    el::El rows = el::col().key("list").height(96).gap(2).scroll_y(false);
    for (int i = 0; i < s.rows; ++i)
        rows = std::move(rows).child(el::el()
                                         .key("row-" + std::to_string(i))
                                         .height(22)
                                         .padding(3)
                                         .fill(i % 2 ? PANEL : el::Color{0.026f, 0.028f, 0.042f, 1})
                                         .child(el::text("Row " + std::to_string(i)).color(INK)));
    return rows;
}

el::El field(const State& s) {
    text::el_text::TextStyle style;
    style.size = 14;
    el::El input = el::text_input(s.name, style).key("name").single_line().width(260).height(20).color(INK);
    input.input->text_color = INK;
    input = el::bind_edit<State>(std::move(input), [](State& st) -> edit::TextEdit& { return st.name; });
    return el::el().padding(6).fill(PANEL).radius(4).child(std::move(input));
}

// A password field: what is typed into it is drawn as bullets and never leaves the runtime.
el::El secret_field(const State& s) {
    text::el_text::TextStyle style;
    style.size = 14;
    el::El input =
        el::text_input(s.secret, style).key("secret").single_line().width(260).height(20).color(INK);
    input.input->text_color = INK;
    input.secure = true;
    input = el::bind_edit<State>(std::move(input), [](State& st) -> edit::TextEdit& { return st.secret; });
    return el::el().padding(6).fill(PANEL).radius(4).child(std::move(input));
}

el::El button(const State& s) {
    return el::el()
        .key("go")
        .width(s.wide ? 200 : 100)
        .height(28)
        .radius(6)
        .fill(ACCENT)
        .animate(quarn_motion::spring::Spring::make(0.3f, 0))
        .on_click<State>([](State& st, el_tx::Tx&) {
            ++st.presses;
            st.wide = !st.wide;
        })
        .on_secondary_click<State>([](State&, el::PointF, el::PointF, el_tx::Tx& tx) {
            popup_menu::PopupMenu menu;
            menu.item("ten", "Ten Presses");
            tx.popup_menu_for<State>(std::move(menu), popup_menu::PopupAnchor::from("go"),
                                     [](State& st, std::optional<std::string_view> id, el_tx::Tx&) {
                                         if (id == "ten")
                                             st.presses += 10;
                                     });
        })
        .child(el::text("Pressed " + std::to_string(s.presses)).key("go-label").color(INK));
}

el::El knob(const State& s) {
    return el::row()
        .gap(8)
        .child(el::el().key("knob").width(40).height(20).radius(10).fill(ACCENT).on_drag<State>(
            [](State& st, el::DragRecord& d, el_tx::Tx&) { st.dragged = int(std::lround(d.offset.x)); }))
        .child(el::text("Dragged " + std::to_string(s.dragged)).key("drag-label").color(INK));
}

// Two paragraphs in one selection scope, and a line that shows what is selected.
el::El text_view(const State& s) {
    return el::col()
        .fill(s.light ? el::Color{1, 1, 1, 1} : el::Color{0.007f, 0.008f, 0.013f, 1})
        .padding(16)
        .gap(10)
        .child(el::col()
                   .key("doc")
                   .selection_root(true)
                   .gap(10)
                   .on_selection<State>(
                       [](State& st, std::shared_ptr<const void> content, bool, bool, el_tx::Tx&) {
                           const auto* c =
                               static_cast<const runtime::selectable::SelectionContent*>(content.get());
                           st.selected = c ? c->text : "";
                       })
                   .child(el::text("Select across two").selectable(true).key("first").color(INK))
                   .child(el::text("paragraphs of text").selectable(true).key("second").color(INK)))
        .child(el::text("Selected: " + s.selected).key("selected").color(INK));
}

std::string joined(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths)
        out += (out.empty() ? "" : ", ") + p;
    return out;
}

// A button that asks for a file to open, and a box that takes dropped files.
el::El files_view(const State& s) {
    el::El open = el::el()
                      .key("open")
                      .width(120)
                      .height(28)
                      .radius(6)
                      .fill(ACCENT)
                      .on_click<State>([](State&, el_tx::Tx& tx) {
                          file_dialog::Pending dialog;
                          dialog.title = "Open a deck";
                          tx.file_dialog<State>(std::move(dialog),
                                                [](State& st, const file_dialog::Answer& a, el_tx::Tx&) {
                                                    st.opened = a.failed()      ? "failed: " + a.error
                                                                : a.cancelled() ? "cancelled"
                                                                                : joined(a.paths);
                                                });
                      })
                      .child(el::text("Open…").color(INK));
    el::El drop = el::on_drop<State>(
        el::el().key("drop").height(80).radius(6).fill(PANEL),
        [](State& st, const std::vector<std::string>& paths, el_tx::Tx&) { st.dropped = joined(paths); });
    return el::col()
        .fill(s.light ? el::Color{1, 1, 1, 1} : el::Color{0.007f, 0.008f, 0.013f, 1})
        .padding(16)
        .gap(10)
        .child(std::move(open))
        .child(el::text("Opened: " + s.opened).key("opened").color(INK))
        .child(std::move(drop))
        .child(el::text("Dropped: " + s.dropped).key("dropped").color(INK));
}

// A level meter: a bar as wide as the recording is loud.
el::El meter(const State& s) {
    constexpr float WIDTH = 200;
    return el::row().key("meter").width(WIDTH).height(8).fill(PANEL).child(
        el::el().key("meter-level").width(WIDTH * s.level).height(8).fill(ACCENT));
}

// The clip "video=PATH" gave, fitted inside the window.
el::El video_view(const State& s) {
    el::El shown = el::el().key("clip").width(328).height(288).fill(PANEL);
    if (s.clip)
        shown = std::move(shown).video_surface(*s.clip);
    else
        shown = std::move(shown).padding(6).child(el::text("Give video=PATH to play a clip").color(INK));
    return el::col().fill(el::Color{0.007f, 0.008f, 0.013f, 1}).padding(16).child(std::move(shown));
}

el::El view(const State& s) {
    if (s.video)
        return video_view(s);
    if (s.text)
        return text_view(s);
    if (s.files)
        return files_view(s);
    return el::col()
        .fill(s.light ? el::Color{1, 1, 1, 1} : el::Color{0.007f, 0.008f, 0.013f, 1})
        .padding(16)
        .gap(10)
        .child_opt(s.level >= 0 ? std::optional(meter(s)) : std::nullopt)
        .child(el::text("Tooling demo").key("title").color(INK))
        .child(field(s))
        .child(el::text("Hello, " + std::string(s.name.text()) + "!").key("greeting").color(INK))
        .child(secret_field(s))
        .child(button(s))
        .child(knob(s))
        .child(list(s));
}

const app::Scene<State> SCENES[] = {
    {"start", [](State&) {}},
    {"wide", [](State& s) { s.wide = true; }},
    {"short", [](State& s) { s.rows = 3; }},
    {"text", [](State& s) { s.text = true; }},
    {"files", [](State& s) { s.files = true; }},
    {"light", [](State& s) { s.light = true; }},
    // Last: the playground leaves it out.
    {"video", [](State& s) { s.video = true; }},
};

// ---- the playground ----

// A live story's own state: a count that its controls and keys change.
struct Counter {
    int start = 0; // where the variant starts it, and Restart takes it back
    int count = 0;
};

class CounterStory final : public playground::LiveStory {
  public:
    playground::Owned make_state(runtime::cx::StateRef, std::uint32_t variant,
                                 playground::TimeContext) override {
        const int start = variant == 1 ? 10 : 0;
        return playground::Owned::make(Counter{start, start});
    }
    void trigger(playground::Owned& s, std::string_view key, double) override {
        Counter& c = *static_cast<Counter*>(s.ref.data);
        if (key == "r")
            c.count = c.start;
        else if (key == "i")
            ++c.count;
    }
    std::vector<playground::Trigger> triggers() const override {
        return {{"r", "Restart"}, {"i", "Add one"}};
    }
    std::vector<std::string> variants() const override { return {"From zero", "From ten"}; }
    el::El view(playground::Owned& s, runtime::cx::Cx&) override {
        const Counter& c = *static_cast<const Counter*>(s.ref.data);
        return el::col().padding(16).child(
            el::text("Count " + std::to_string(c.count)).key("counter-count").color(INK));
    }
    std::optional<el::El> controls(playground::Owned& s, bool, runtime::cx::Cx&) override {
        const Counter& c = *static_cast<const Counter*>(s.ref.data);
        return el::text(c.count % 2 ? "Odd" : "Even").key("counter-parity").color(INK);
    }
    std::optional<std::pair<float, float>> stage_size(const playground::Owned&) const override {
        return std::pair{240.0f, 120.0f};
    }
};

// Opens and closes the playground.
const shortcuts::parse::Shortcut TOGGLE = *shortcuts::parse::Shortcut::from_str("cmd+shift+p");

// What the demo hands its playground: its scenes with triggers, variants, side controls and
// stage kinds, two stage sizes, a static page and a live story. "bar" adds the closed bar.
playground::window::Setup demo_playground(const tooling::args::Args& args, bool bar) {
    using runtime::cx::StateRef;
    const auto demo = [](StateRef s) -> State& { return *static_cast<State*>(s.data); };
    playground::PlaygroundSpec spec;
    spec.enable = true;
    spec.closed_bar = bar;
    spec.toggle_chord = TOGGLE;
    spec.triggers.push_back({"start", "Press go",
                             std::make_shared<const std::function<void(StateRef, el_tx::Tx&)>>(
                                 [demo](StateRef s, el_tx::Tx&) { ++demo(s).presses; }),
                             "g", 0});
    spec.triggers.push_back({"wide", "Narrow again",
                             std::make_shared<const std::function<void(StateRef, el_tx::Tx&)>>(
                                 [demo](StateRef s, el_tx::Tx&) { demo(s).wide = false; }),
                             "n", 0});
    spec.variants.push_back({"short", "Three rows", [demo](StateRef s) { demo(s).rows = 3; }});
    spec.variants.push_back({"short", "One row", [demo](StateRef s) { demo(s).rows = 1; }});
    spec.sides.push_back({"start",
                          playground::SideKind::WithApp,
                          {},
                          [demo](StateRef scene, StateRef, bool, runtime::cx::Cx&) {
                              return el::text("Presses: " + std::to_string(demo(scene).presses))
                                  .key("side-presses")
                                  .color(INK);
                          }});
    spec.stages.push_back({"text", playground::StageKind::ScrollingMargins});
    spec.stages.push_back({"light", playground::StageKind::Whole});
    spec.stage_sizes = {{"Phone", 240, 200}, {"Tablet", 320, 260}};
    spec.stories.push_back({"Swatches", nullptr, [](StateRef, runtime::cx::Cx&) {
                                return el::row()
                                    .gap(8)
                                    .padding(16)
                                    .child(el::el().width(40).height(40).fill(ACCENT))
                                    .child(el::el().width(40).height(40).fill(INK));
                            }});
    spec.stories.push_back({"Widgets/Counter", std::make_shared<CounterStory>(), {}});
    playground::window::Setup setup;
    setup.spec = std::move(spec);
    // The clip scene shows nothing without video=PATH: the playground holds the scenes that
    // stand alone.
    setup.app.scenes = playground::window::scenes_of<State, app::Scene<State>>(
        std::span(SCENES).first(std::size(SCENES) - 1));
    setup.app.init = [](playground::TimeContext) { return playground::Owned::make(State{}); };
    if (args.playground.given)
        setup.options.playground.emplace(args.playground.story);
    setup.options.variant = args.variant;
    setup.options.app_id = "quarn-tooling-demo";
    return setup;
}

// Draws the runtime's frame itself over magenta and counts the frames it drew.
class CountingHook : public tooling::GpuHook {
  public:
    bool record(const tooling::HookFrame& f) override {
        ++frames_;
        runtime::draw::draw_frame(*f.runtime, *f.renderer, *f.encoder, *f.target, {1, 0, 1, 1});
        return false;
    }
    std::optional<std::string> closing() override {
        return "demo hook: drew " + std::to_string(frames_) + " frames";
    }

  private:
    std::uint64_t frames_ = 0;
};

// A clip played on a loop through FFmpeg, on a surface of its own.
native_surface::NativeSurface looping_clip(std::string path) {
    auto clip = video::Shared::create(
        {video::Source::path(std::move(path)), {}, false, std::make_shared<video::ffmpeg::FfmpegBackend>()});
    clip->set_looping(true);
    clip->play();
    return native_surface::NativeSurface({nullptr, nullptr, false, std::move(clip)});
}

// A small tool window of the demo: a title and a line, on a panel of its own colour.
tooling::RunSpec<State> tool_window(std::string title, std::string line, el::Color panel) {
    tooling::RunSpec<State> spec;
    spec.window.title = title;
    spec.window.size = {240, 160};
    // Tool windows are small: a live one may be as small as this, below a main window's least.
    spec.window.min_size = std::pair{160.0f, 100.0f};
    spec.window.view = [=](const State&, runtime::cx::Cx&) {
        return el::col()
            .fill(panel)
            .padding(16)
            .gap(8)
            .child(el::text(title).key("tool-title").color(INK))
            .child(el::text(line).key("tool-line").color(INK));
    };
    return spec;
}

} // namespace

int main() {
    const tooling::args::Args args = tooling::args::Args::parse();
    tooling::RunSpec<State> spec;
    spec.window.title = "Quarn tooling demo";
    spec.window.size = {360, 320};
    spec.window.view = [](const State& s, runtime::cx::Cx&) { return view(s); };
    spec.scenes = SCENES;
    spec.chrome.custom_titlebar = true;
    spec.no_titlebar_inset = true;
    native_menu::MenuItem press;
    press.id = "demo.press";
    press.title = "Press Go";
    press.placement = native_menu::Placement::menu("Tools");
    press.action = native_menu::action<State>([](State& s, el_tx::Tx&) { ++s.presses; });
    spec.window.shared.add_menu_item(std::move(press));
    quarn::host::add_global_shortcut<State>(spec.window.shared, "super+alt+g",
                                            [](State& s, el_tx::Tx&) { ++s.presses; });
    bool bar = false;
    for (const std::string& a : tooling::extra_args())
        bar = bar || a == "bar";
    spec.window.playground = demo_playground(args, bar);
    for (const std::string& a : tooling::extra_args()) {
        // "windows": an inspector window with a palette of its own, either side of the main
        // window and overlapping it ("hidden-palette": the palette starts hidden);
        // "twin-windows": two windows that share a key.
        if (a == "windows") {
            auto inspector = tool_window("Inspector", "Nothing selected", {0.09f, 0.11f, 0.16f, 1});
            inspector.window.options.position = {{200, 160}};
            auto palette = tool_window("Palette", "Six swatches", {0.16f, 0.10f, 0.12f, 1});
            palette.window.options.position = {{1080, 520}};
            for (const std::string& b : tooling::extra_args())
                palette.window.show_at_launch = palette.window.show_at_launch && b != "hidden-palette";
            inspector.windows.push_back(tooling::declare_window("palette", std::move(palette)));
            spec.windows.push_back(tooling::declare_window("inspector", std::move(inspector)));
        }
        if (a == "twin-windows")
            for (int i = 0; i < 2; ++i)
                spec.windows.push_back(
                    tooling::declare_window("tool", tool_window("Tool", "", {0, 0, 0, 1})));
        if (a == "hook")
            spec.hook = std::make_unique<CountingHook>();
        // "meter=PATH": records the synthetic voice into PATH and shows its level.
        if (a.starts_with("meter="))
            spec.window.on_runtime = [path = a.substr(6)](runtime::Runtime<State>& rt) {
                auto recording = recorder::Shared::record_headless({{}, path, std::nullopt});
                rt.set_state([](State& s) { s.level = 0; });
                rt.set_tick_hook([recording](State& s, el_tx::Tx&, double) {
                    const float level = recording->level();
                    if (level == s.level)
                        return false;
                    s.level = level;
                    return true;
                });
            };
    }
    for (const std::string& a : tooling::extra_args())
        if (a.starts_with("video="))
            spec.window.on_runtime = [before = std::move(spec.window.on_runtime),
                                      clip = looping_clip(a.substr(6))](runtime::Runtime<State>& rt) {
                if (before)
                    before(rt);
                rt.set_state([&clip](State& s) { s.clip = clip; });
            };
    if (args.native) {
        // A live window drives its playground itself: a menu item on the chord toggles it, and
        // a line tells when it opened or closed.
        native_menu::MenuItem toggle;
        toggle.id = "demo.playground";
        toggle.title = "Toggle Playground";
        toggle.placement = native_menu::Placement::menu("View");
        toggle.shortcut = TOGGLE;
        toggle.action = native_menu::action<State>([](State&, el_tx::Tx& tx) { tx.toggle_playground(); });
        spec.window.shared.add_menu_item(std::move(toggle));
        spec.window.after_present = [shown = false](runtime::Runtime<State>& rt) mutable {
            const runtime::cx::StoryStates* p = rt.core().playground;
            const bool open = p && p->keys && p->keys->open();
            if (open != shown) {
                shown = open;
                std::printf("quarn-tooling-demo: playground %s\n", open ? "open" : "closed");
                std::fflush(stdout);
            }
        };
    }
    // Live, the window --window picks (the main one without it) is traced by itself with
    // --trace and closed after --native --frames.
    if (!args.headless() && !args.native && !args.window)
        tooling::args::die(
            "quarn-tooling-demo runs headless only (or live with --native or --window): give it "
            "--snap, --out, --tree or --list-scenes");
    if (auto ran = tooling::run(std::move(spec), args); !ran)
        tooling::args::die(ran.error().message);
    return 0;
}
