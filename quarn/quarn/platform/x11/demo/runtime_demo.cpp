// A runtime in a window: the root's fill is the window's colour, and the window's events reach
// the runtime. It prints one JSON line per window event ({"event":"shown","window":"0x…"}) and
// one per presented frame whose viewport or pixel scale differs from the last one
// ({"event":"frame","n":…,"viewport":[w,h],"scale":s}), and ends when the window closes.
// With --reports it also prints each frame report's kind ({"event":"report","kind":0|1|2}:
// presented, unchanged, missed). With --form the window holds two text fields and a default
// button, and prints what they do ({"event":"text","name":…,"note":…}, {"event":"submit name"},
// {"event":"click ok"}, {"event":"key Escape"} from the window's key callback). With --drag the top 30 points
// act as a title bar: a press there drags the window, a double click there is the title bar's double click.
// With --menus the program adds Tools > Search (Ctrl+K, offered to the window first) and prints
// {"event":"menu search"} when it runs; its key hook prints and takes Ctrl+K once F2 turned
// taking on, and Ctrl+W once F3 did ({"event":"take on"}, {"event":"hook k"}, {"event":"hook w"}).
// F4 opens a pop-up menu below the "ok" button and prints its end ({"event":"popup pick first"},
// {"event":"popup cancel"}).
// With --focus the root hears the window's activation ({"event":"window focus","active":B}) and a
// box at the top left its hover ({"event":"hover","in":B}).
// With --text the window shows two paragraphs to select across; each change of the selection
// prints {"event":"selection","text":…}, and Ctrl+C copies it.
// With --hot-keys the program binds the global shortcut super+alt+k (Ctrl+Alt+K here) and prints
// {"event":"hot key"} when it runs; --linger S keeps the process S seconds after its window went.
// With --dock the program adds a Dock item "Say Hello" ({"event":"dock hello"}) and hides its window
// when closed; a reopen prints {"event":"reopen"} and shows it again. F6 makes the application icon
// plain green (#30a040) and prints {"event":"icon"}.
// With --fit the window's height follows its content, rows of 50 points that a click adds to;
// each change of the height it is fitted to prints {"event":"fit","fitted":H} (null once a size
// the user gave ended the fit).
// With --stdin each line "reopen" read from standard input asks the running program to reopen
// from another thread, as a second launch would ({"event":"reopen asked","reached":B}).
// With --dark the window and its menus are dark.
// With --desktop-look the window follows the desktop's light or dark look and shows a bar in its
// accent colour; each look it draws prints {"event":"look","dark":B,"accent":[r,g,b],"reduced_motion":B}.
// With --desktop-look-light the same, light while the desktop states no look.
// With --materials the window is transparent and shows a material panel, whose place becomes the
// window's blur-behind region; a click takes the panel away ({"event":"materials off"}).
// With --scene the window shows a card (text, border, shadow, gradient) on the fill; --snapshot PATH draws
// the same frame without a window, once its entering elements have settled, into a PNG.
//
// With --panel all|none|regions the window is an overlay panel taking every click, none, or
// those on what its content takes a press on: a box at (20, 20), 120 × 60 points, whose click
// prints {"event":"click box"}; the rest of the panel takes nothing.
//
// With --open-urls each link the program is asked to open (a "scheme:rest" argument, given at
// launch) prints {"event":"open url","url":URL}.
//
//   quarn-runtime-demo [--frames N] [--fill R G B] [--reports] [--drag] [--scene] [--form]
//                      [--text] [--focus] [--fit] [--materials] [--menus] [--hot-keys] [--linger S] [--dock]
//                      [--dark] [--desktop-look] [--desktop-look-light] [--stdin] [--panel MODE]
//                      [--snapshot PATH] [--open-urls] [LINK...]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json/write.hpp"
#include "quarn/quarn/accent/accent.hpp"
#include "quarn/quarn/app/app_icon.hpp"
#include "quarn/quarn/el/key_handlers.hpp"
#include "quarn/quarn/gpu/format.hpp"
#include "quarn/quarn/host/run.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/open_url_in/open_url_in.hpp"
#include "quarn/quarn/popup_menu/popup_menu.hpp"
#include "quarn/quarn/render/gpu.hpp"
#include "quarn/quarn/render/renderer.hpp"
#include "quarn/quarn/runtime/draw/draw.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/runtime/frame/viewport.hpp"
#include "quarn/quarn/runtime/selectable/selection.hpp"
#include "quarn/quarn/window/options.hpp"
#include "quarn/quarn/window/reopen.hpp"

namespace demo {
struct State {
    quarn::el::Color fill{0.5f, 0.5f, 0.5f, 1.0f};
    // The form: two single-line fields and a default button; what happened, for the output.
    quarn::edit::TextEdit name{""};
    quarn::edit::TextEdit note{""};
    int rows = 2; // the content-fitted window's rows
    // The help scene: its first box's help text and whether the box moved down.
    std::string save_help = "Saves the card";
    bool save_moved = false;
    bool material = true; // the materials scene shows its panel
};

// What the form's handlers did, as it happens: a handler's change may draw nothing new.
inline void print_event(std::string_view what) {
    std::printf("{\"event\":\"%.*s\"}\n", int(what.size()), what.data());
    std::fflush(stdout);
}
} // namespace demo

template class quarn::runtime::Runtime<demo::State>;

namespace {

using namespace quarn;

// Rows of 50 points in a window that fits them; a click adds one.
el::El fit_scene(const demo::State& s) {
    std::vector<el::El> rows;
    for (int i = 0; i < s.rows; ++i)
        rows.push_back(el::el().height(50).fill(i % 2 ? el::Color{0.3f, 0.5f, 0.9f, 1} : s.fill));
    return el::col()
        .key("rows")
        .children(std::move(rows))
        .on_click<demo::State>([](demo::State& st, el_tx::Tx&) { ++st.rows; });
}

// The desktop's look: a light or dark page with a bar of its accent colour.
el::El look_scene(const runtime::cx::Cx& cx) {
    const accent::Colour& a = cx.accent[cx.dark ? 1 : 0];
    return el::col()
        .fill(cx.dark ? el::Color{0.05f, 0.05f, 0.05f, 1} : el::Color{0.9f, 0.9f, 0.9f, 1})
        .padding(20)
        .child(el::el().height(40).fill(el::Color{a[0], a[1], a[2], a[3]}));
}

// A transparent window with a 200 × 120 material panel at (24, 24), corners of 12 points; a
// click takes the panel away.
el::El materials_scene(const demo::State& s) {
    el::El root = el::col().padding(24).fill(el::Color{0, 0, 0, 0});
    if (s.material)
        root = std::move(root).child(
            el::el().key("panel").width(200).height(120).radius(12).surface_material(1));
    return std::move(root).on_click<demo::State>([](demo::State& st, el_tx::Tx&) {
        st.material = false;
        demo::print_event("materials off");
    });
}

el::El card_scene(const demo::State& s) {
    text::el_text::TextStyle title;
    title.size = 17;
    text::el_text::TextStyle body;
    body.size = 13;
    return el::col().fill(s.fill).padding(24).child(
        el::col()
            .width(300)
            .padding(16)
            .gap(10)
            .radius(12)
            .fill(el::Color{1, 1, 1, 1})
            .border(el::Color{0.7f, 0.7f, 0.78f, 1}, 1)
            .box_shadow({0, 4, 14, 0, el::Color{0, 0, 0, 0.35f}, false})
            .child(el::text("Kestrin card").font(title).color(el::Color{0.1f, 0.1f, 0.15f, 1}))
            .child(el::text("The window draws what the runtime painted.")
                       .font(body)
                       .color(el::Color{0.3f, 0.3f, 0.36f, 1}))
            .child(el::el().height(28).radius(6).gradient(el::Color{0.3f, 0.5f, 1, 1},
                                                          el::Color{0.1f, 0.2f, 0.6f, 1}))
            .child(el::row()
                       .gap(8)
                       .child(el::el().width(40).height(40).radius(20).fill(el::Color{0.95f, 0.55f, 0.1f, 1}))
                       .child(el::el().width(40).height(40).fill(el::Color{0.2f, 0.7f, 0.35f, 1}))));
}

// An overlay panel's content: one box that takes a click, on a fill that takes nothing.
el::El panel_scene(const demo::State& s) {
    return el::col().fill(s.fill).padding(20).child(
        el::el()
            .key("box")
            .width(120)
            .height(60)
            .fill(el::Color{0.2f, 0.4f, 0.8f, 1})
            .on_click<demo::State>([](demo::State&, el_tx::Tx&) { demo::print_event("click box"); }));
}

// Help texts shown as the desktop's tool tips: a box at (20, 20) (its text changes with "t",
// and "m" moves it 100 points down), and a box at (20, 120) whose right half a later box
// covers.
el::El help_scene(const demo::State& s) {
    const el::Color grey{0.55f, 0.55f, 0.6f, 1};
    return el::col()
        .fill(s.fill)
        .padding(20)
        .gap(40)
        .child(el::el()
                   .key("save")
                   .width(120)
                   .height(60)
                   .margin(0, 0, s.save_moved ? 100 : 0, 0)
                   .fill(grey)
                   .tooltip(s.save_help))
        .child(el::col()
                   .child(el::el().key("deck").width(120).height(60).fill(grey).tooltip(
                       "Moves the card to another deck"))
                   // A later sibling pulled up over the deck box's right half.
                   .child(el::el()
                              .key("cover")
                              .width(60)
                              .height(60)
                              .margin(60, 0, -60, 0)
                              .fill(el::Color{0.3f, 0.3f, 0.35f, 1})
                              .focusable(true)));
}

el::El focus_scene(const demo::State& s) {
    return el::col()
        .fill(s.fill)
        .on_window_focus<demo::State>([](demo::State&, bool active, el_tx::Tx&) {
            std::printf("{\"event\":\"window focus\",\"active\":%s}\n", active ? "true" : "false");
            std::fflush(stdout);
        })
        .child(el::el()
                   .key("box")
                   .width(120)
                   .height(120)
                   .fill(el::Color{0.2f, 0.4f, 0.8f, 1})
                   .on_hover<demo::State>([](demo::State&, bool in, el_tx::Tx&) {
                       std::printf("{\"event\":\"hover\",\"in\":%s}\n", in ? "true" : "false");
                       std::fflush(stdout);
                   }));
}

el::El text_scene(const demo::State& s) {
    text::el_text::TextStyle body;
    body.size = 15;
    const el::Color ink{0.1f, 0.1f, 0.15f, 1};
    return el::col().fill(s.fill).padding(24).child(
        el::col()
            .key("doc")
            .selection_root(true)
            .gap(12)
            .width(400)
            .on_selection<demo::State>(
                [](demo::State&, std::shared_ptr<const void> content, bool, bool selecting, el_tx::Tx&) {
                    if (selecting)
                        return;
                    const auto* c = static_cast<const runtime::selectable::SelectionContent*>(content.get());
                    std::string line;
                    for (const char ch : c ? c->text : std::string())
                        line += ch == '\n' ? std::string("\\n") : std::string(1, ch);
                    std::printf("{\"event\":\"selection\",\"text\":\"%s\"}\n", line.c_str());
                    std::fflush(stdout);
                })
            .child(el::text("Select across two").selectable(true).key("first").font(body).color(ink))
            .child(el::text("paragraphs of text").selectable(true).key("second").font(body).color(ink)));
}

el::El form_field(const demo::State&, const edit::TextEdit& edit, edit::TextEdit demo::State::*member,
                  std::string_view key) {
    text::el_text::TextStyle style;
    style.size = 15;
    el::El input = el::text_input(edit, style)
                       .key(key)
                       .single_line()
                       .width(300)
                       .height(22)
                       .color(el::Color{0.05f, 0.05f, 0.08f, 1});
    input.input->text_color = el::Color{0.05f, 0.05f, 0.08f, 1};
    input = el::bind_edit<demo::State>(std::move(input),
                                       [member](demo::State& s) -> edit::TextEdit& { return s.*member; });
    if (key == "name")
        input = el::on_submit<demo::State>(
            std::move(input), [](demo::State&, el_tx::Tx&) { demo::print_event("submit name"); });
    return el::el().padding(6).fill(el::Color{1, 1, 1, 1}).radius(4).child(std::move(input));
}

// Enter in "name" submits it; Enter in "note" presses the default button "ok"; Enter on "next"
// moves the focus on to "ok".
el::El form_scene(const demo::State& s) {
    el::El next = el::el()
                      .key("next")
                      .width(80)
                      .height(28)
                      .radius(6)
                      .fill(el::Color{0.3f, 0.7f, 0.4f, 1})
                      .focusable(true);
    next = el::on_key<demo::State>(std::move(next), [](demo::State&, const keys::KeyEvent& e, el_tx::Tx& tx) {
        if (e.key.kind() != keys::KeyKind::Enter)
            return false;
        demo::print_event("next");
        tx.push_focus("ok");
        return true;
    });
    return el::col()
        .fill(s.fill)
        .padding(24)
        .gap(12)
        .child(form_field(s, s.name, &demo::State::name, "name"))
        .child(form_field(s, s.note, &demo::State::note, "note"))
        .child(std::move(next))
        .child(el::el()
                   .key("ok")
                   .width(80)
                   .height(28)
                   .radius(6)
                   .fill(el::Color{0.2f, 0.4f, 0.9f, 1})
                   .focusable(true)
                   .default_button()
                   .on_click<demo::State>([](demo::State&, el_tx::Tx&) { demo::print_event("click ok"); }));
}

// The window's first frame, drawn headless on the default adapter: the runtime at scale 1,
// stepped until nothing animates, into an sRGB target cleared as the window clears.
int snapshot(demo::State state, runtime::Runtime<demo::State>::View view, window::SizePt size,
             const std::string& path) {
    auto rt =
        runtime::Runtime<demo::State>::make(std::move(state), std::move(view), size.first, size.second, 1.0f);
    for (int i = 0; i < 600 && rt->frame(1.0 / 60); ++i) {
    }
    auto opened = render::Gpu::try_for(render::Gpu::instance(), nullptr, 0, false);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    if (auto why = runtime::draw::undrawable(rt->core())) {
        std::fprintf(stderr, "%s\n", why->c_str());
        return 1;
    }
    render::Renderer renderer(opened->device, gpu::Format::Rgba8Srgb);
    const auto c = runtime::root_clear_color(rt->core(), false, true);
    auto written =
        runtime::draw::write_frame_png(rt->core(), renderer, opened->device, path, {c[0], c[1], c[2], c[3]});
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().message.c_str());
        return 1;
    }
    return 0;
}

// Tools > Search, and a key hook that takes Ctrl+K (F2) or Ctrl+W (F3) once told to.
void add_demo_menus(quarn::host::WindowSpec<demo::State>& spec) {
    native_menu::MenuItem search;
    search.id = "demo.search";
    search.title = "Search";
    search.placement = native_menu::Placement::menu("Tools");
    search.shortcut = *shortcuts::parse::Shortcut::from_str("cmd+k");
    search.window_first = true;
    search.action =
        native_menu::action<demo::State>([](demo::State&, el_tx::Tx&) { demo::print_event("menu search"); });
    spec.shared.add_menu_item(std::move(search));
    spec.hooks.on_key = [take_k = false, take_w = false](demo::State&, const keys::KeyEvent& e,
                                                         el_tx::Tx& tx) mutable {
        if (e.key.kind() == keys::KeyKind::Function &&
            (e.key.function_number() == 2 || e.key.function_number() == 3)) {
            (e.key.function_number() == 2 ? take_k : take_w) = true;
            demo::print_event("take on");
            return true;
        }
        if (e.key.kind() == keys::KeyKind::Function && e.key.function_number() == 4) {
            popup_menu::PopupMenu menu;
            menu.item("first", "First").item("second", "Second");
            tx.popup_menu_for<demo::State>(std::move(menu), popup_menu::PopupAnchor::from("ok"),
                                           [](demo::State&, std::optional<std::string_view> id, el_tx::Tx&) {
                                               demo::print_event(id ? "popup pick " + std::string(*id)
                                                                    : "popup cancel");
                                           });
            return true;
        }
        if (e.key.kind() != keys::KeyKind::Command || !e.mods.command())
            return false;
        if (e.key.command_char() == U'k' && take_k) {
            demo::print_event("hook k");
            return true;
        }
        if (e.key.command_char() == U'w' && take_w) {
            demo::print_event("hook w");
            return true;
        }
        return false;
    };
}

// A 1×1 PNG, opaque #30a040: an icon no one mistakes for the tray's stand-in square.
constexpr std::uint8_t GREEN_ICON_PNG[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x30, 0x58, 0xe0, 0xf0, 0x1f, 0x00, 0x04, 0x24, 0x02, 0x10, 0x29, 0x13,
    0x1b, 0x9a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// F6 changes the application icon while the program runs; other keys go to the hook before.
void add_icon_key(quarn::host::WindowSpec<demo::State>& spec) {
    spec.hooks.on_key = [before = std::move(spec.hooks.on_key)](demo::State& s, const keys::KeyEvent& e,
                                                                el_tx::Tx& tx) {
        if (e.key.kind() == keys::KeyKind::Function && e.key.function_number() == 6) {
            if (auto set = app::set_app_icon(GREEN_ICON_PNG); !set)
                std::fprintf(stderr, "%s\n", set.error().message.c_str());
            demo::print_event("icon");
            return true;
        }
        return before && before(s, e, tx);
    };
}

} // namespace

int main(int argc, char** argv) {
    quarn::host::WindowSpec<demo::State> spec;
    spec.title = "quarn runtime demo";
    spec.size = {480, 320};
    bool scene = false;
    bool form = false;
    bool text = false;
    bool focus = false;
    bool fit = false;
    bool look = false;
    bool help = false;
    bool materials = false;
    bool panel = false;
    double linger = 0;
    std::string snapshot_path;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            spec.frame_limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--fill") == 0 && i + 3 < argc) {
            spec.state.fill = {std::strtof(argv[i + 1], nullptr), std::strtof(argv[i + 2], nullptr),
                               std::strtof(argv[i + 3], nullptr), 1.0f};
            i += 3;
        } else if (std::strcmp(argv[i], "--drag") == 0) {
            spec.hooks.window_drag = [](const demo::State&, float, float y,
                                        std::uint32_t clicks) -> quarn::host::WindowDrag {
                using quarn::host::WindowDrag;
                if (y >= 30)
                    return WindowDrag::None;
                return clicks == 2 ? WindowDrag::TitleBarAction : WindowDrag::Move;
            };
        } else if (std::strcmp(argv[i], "--scene") == 0) {
            scene = true;
        } else if (std::strcmp(argv[i], "--form") == 0) {
            form = true;
        } else if (std::strcmp(argv[i], "--materials") == 0) {
            materials = true;
            spec.options.transparent = true;
        } else if (std::strcmp(argv[i], "--focus") == 0) {
            focus = true;
        } else if (std::strcmp(argv[i], "--fit") == 0) {
            fit = true;
            spec.fit_content = true;
            spec.min_size = window::SizePt{420, 60};
        } else if (std::strcmp(argv[i], "--text") == 0) {
            text = true;
        } else if (std::strcmp(argv[i], "--menus") == 0) {
            add_demo_menus(spec);
        } else if (std::strcmp(argv[i], "--hot-keys") == 0) {
            quarn::host::add_global_shortcut<demo::State>(
                spec.shared, "super+alt+k", [](demo::State&, el_tx::Tx&) { demo::print_event("hot key"); });
        } else if (std::strcmp(argv[i], "--dock") == 0) {
            native_menu::MenuItem hello;
            hello.id = "demo.hello";
            hello.title = "Say Hello";
            hello.placement = native_menu::Placement::dock();
            hello.action = native_menu::action<demo::State>(
                [](demo::State&, el_tx::Tx&) { demo::print_event("dock hello"); });
            spec.shared.add_menu_item(std::move(hello));
            spec.hide_on_close = true;
            spec.on_reopen = [](bool) {
                demo::print_event("reopen");
                return false;
            };
            add_icon_key(spec);
        } else if (std::strcmp(argv[i], "--stdin") == 0) {
            std::thread([] {
                for (std::string line; std::getline(std::cin, line);)
                    if (line == "reopen") {
                        const bool reached = window::request_reopen();
                        std::printf("{\"event\":\"reopen asked\",\"reached\":%s}\n",
                                    reached ? "true" : "false");
                        std::fflush(stdout);
                    }
            }).detach();
        } else if (std::strcmp(argv[i], "--title-buttons") == 0 && i + 2 < argc) {
            // A title bar of the window's own: no decorations, the buttons drawn over the fill.
            spec.options.undecorated = true;
            spec.title_buttons =
                std::pair{std::strtof(argv[i + 1], nullptr), std::strtof(argv[i + 2], nullptr)};
            spec.hooks.on_close = [](demo::State&) { demo::print_event("on close"); };
            i += 2;
        } else if (std::strcmp(argv[i], "--help-tips") == 0) {
            help = true;
            spec.native_help = true;
            spec.hooks.on_key = [](demo::State& s, const keys::KeyEvent& e, el_tx::Tx&) {
                if (e.key.kind() != keys::KeyKind::Text)
                    return false;
                if (e.key.text() == "t")
                    s.save_help = "Saved a moment ago";
                else if (e.key.text() == "m")
                    s.save_moved = true;
                else
                    return false;
                demo::print_event(e.key.text() == "t" ? "help text" : "help moved");
                return true;
            };
        } else if (std::strcmp(argv[i], "--panel") == 0 && i + 1 < argc) {
            using window::panel::InputMode;
            const std::string_view mode = argv[++i];
            panel = true;
            spec.overlay.panel = true;
            spec.overlay.input_mode = mode == "none"      ? InputMode::None
                                      : mode == "regions" ? InputMode::Regions
                                                          : InputMode::All;
        } else if (std::strcmp(argv[i], "--dark") == 0) {
            spec.appearance = quarn::window::Appearance::Dark;
        } else if (std::strcmp(argv[i], "--desktop-look") == 0) {
            spec.appearance = quarn::window::Appearance::DesktopOrDark;
            look = true;
        } else if (std::strcmp(argv[i], "--desktop-look-light") == 0) {
            spec.appearance = quarn::window::Appearance::DesktopOrLight;
            look = true;
        } else if (std::strcmp(argv[i], "--linger") == 0 && i + 1 < argc) {
            linger = std::strtod(argv[++i], nullptr);
        } else if (std::strcmp(argv[i], "--snapshot") == 0 && i + 1 < argc) {
            snapshot_path = argv[++i];
        } else if (std::strcmp(argv[i], "--open-urls") == 0) {
            spec.on_open_url = [](demo::State&, std::string_view url, el_tx::Tx&) {
                std::string line;
                base::json::Writer w(line);
                w.begin_object();
                w.member("event", std::string_view("open url"));
                w.member("url", url);
                w.end_object();
                std::printf("%s\n", line.c_str());
                std::fflush(stdout);
            };
        } else if (quarn::open_url_in::is_url_argument(argv[i])) {
            // A link to open: with --open-urls the window's callback hears it once it started.
        } else if (std::strcmp(argv[i], "--reports") == 0) {
            spec.on_frame = [](const quarn::host::FrameReport& r) {
                std::printf("{\"event\":\"report\",\"kind\":%d}\n", int(r.kind));
                std::fflush(stdout);
            };
        } else {
            std::fprintf(stderr,
                         "usage: quarn-runtime-demo [--frames N] [--fill R G B] [--reports] [--drag] "
                         "[--scene] [--form] [--materials] [--text] [--focus] [--fit] [--menus] [--hot-keys] "
                         "[--linger S] [--dock] [--dark] [--desktop-look] [--desktop-look-light] "
                         "[--title-buttons X Y] "
                         "[--help-tips] "
                         "[--panel all|none|regions] [--snapshot PATH] [--open-urls] [LINK...]\n");
            return 2;
        }
    }
    if (form)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return form_scene(s); };
    else if (text)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return text_scene(s); };
    else if (fit)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return fit_scene(s); };
    else if (help)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return help_scene(s); };
    else if (focus)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return focus_scene(s); };
    else if (scene)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return card_scene(s); };
    else if (look)
        spec.view = [](const demo::State&, runtime::cx::Cx& cx) { return look_scene(cx); };
    else if (materials)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return materials_scene(s); };
    else if (panel)
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return panel_scene(s); };
    else
        spec.view = [](const demo::State& s, runtime::cx::Cx&) { return el::el().fill(s.fill); };
    if (!snapshot_path.empty()) {
        // The size the window opens at: never below its minimum.
        const auto min = window::min_inner_size(spec.options, spec.min_size);
        const window::SizePt size{std::max(spec.size.first, min.first),
                                  std::max(spec.size.second, min.second)};
        return snapshot(std::move(spec.state), std::move(spec.view), size, snapshot_path);
    }
    spec.on_event = [](std::string_view event, std::uint64_t window) {
        std::printf("{\"event\":\"%.*s\",\"window\":\"0x%llx\"}\n", int(event.size()), event.data(),
                    static_cast<unsigned long long>(window));
        std::fflush(stdout);
    };
    std::uint64_t n = 0;
    float last_w = -1, last_h = -1, last_scale = -1;
    std::string name_seen, note_seen;
    std::optional<float> fitted;
    std::string look_seen;
    if (form)
        spec.key_callback = [](const el::HandlerState&, const keys::KeyEvent& e, el_tx::Tx&) {
            if (e.key.kind() != keys::KeyKind::Escape)
                return false;
            demo::print_event("key Escape");
            return true;
        };
    spec.after_present = [&](runtime::Runtime<demo::State>& rt) {
        ++n;
        const demo::State& st = rt.state();
        if (st.name.text() != name_seen || st.note.text() != note_seen) {
            name_seen = std::string(st.name.text());
            note_seen = std::string(st.note.text());
            std::printf("{\"event\":\"text\",\"name\":\"%s\",\"note\":\"%s\"}\n", name_seen.c_str(),
                        note_seen.c_str());
        }
        const auto& core = rt.core();
        if (look) {
            const accent::Colour& a = core.accents[core.options.dark ? 1 : 0];
            char line[200];
            std::snprintf(
                line, sizeof line,
                "{\"event\":\"look\",\"dark\":%s,\"accent\":[%.4f,%.4f,%.4f],\"reduced_motion\":%s}",
                core.options.dark ? "true" : "false", double(a[0]), double(a[1]), double(a[2]),
                core.options.reduced_motion ? "true" : "false");
            if (line != look_seen) {
                look_seen = line;
                std::printf("%s\n", line);
            }
        }
        if (fit && core.fitted_height != fitted) {
            fitted = core.fitted_height;
            if (fitted)
                std::printf("{\"event\":\"fit\",\"fitted\":%g}\n", double(*fitted));
            else
                std::printf("{\"event\":\"fit\",\"fitted\":null}\n");
        }
        std::fflush(stdout);
        if (core.viewport[0] == last_w && core.viewport[1] == last_h && core.pixel_scale == last_scale)
            return;
        last_w = core.viewport[0];
        last_h = core.viewport[1];
        last_scale = core.pixel_scale;
        std::printf("{\"event\":\"frame\",\"n\":%llu,\"viewport\":[%g,%g],\"scale\":%g}\n",
                    static_cast<unsigned long long>(n), double(last_w), double(last_h), double(last_scale));
        std::fflush(stdout);
    };
    auto done = quarn::host::run(std::move(spec));
    if (!done) {
        std::fprintf(stderr, "%s\n", done.error().message.c_str());
        return 1;
    }
    if (linger > 0) {
        demo::print_event("window gone");
        std::this_thread::sleep_for(std::chrono::duration<double>(linger));
    }
    return 0;
}
