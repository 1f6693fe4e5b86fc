// kit-gallery: pages of kit controls in a window, one scene per page.
//
//   kit-gallery [--scene buttons|fields|toggles|rolling|overlays|menus|dialog|dialog-outside|
//                        markdown|markdown-code|markdown-table|markdown-stream|sidebar|shell|
//                        shell-closed|shell-peek|shell-inset]
//   kit-gallery --scene NAME --snap page.png [--theme light] [--script s.json] [--tree t.json] ...
//
// With the tooling's options it runs headless (see --help); without them it opens a window.

#include <cstdio>

#include "quarn/kit/gallery/gallery.hpp"
#include "quarn/quarn/runtime/frame/runtime_impl.hpp"
#include "quarn/quarn/tooling_run/runner.hpp"
#include "quarn/themes/meridane/meridane.hpp"

using quarn_kit::gallery::GalleryState;

// Emits every member of this specialisation here, from the definitions in runtime_impl.hpp. It has
// to stay at global scope, because an explicit instantiation must sit in a namespace that encloses
// its template, so the unnamed one below would not do.
template class quarn::runtime::Runtime<GalleryState>;

namespace {

using quarn_kit::gallery::scene_state;

// Each row assigns a whole new state, so nothing left over from an earlier scene, such as log
// entries or open flags, carries across. The name appears twice in a row, as the lookup key and as
// scene_state's argument, and the compiler won't notice if the two differ.
const quarn::app::Scene<GalleryState> SCENES[] = {
    {"buttons", [](GalleryState& s) { s = scene_state("buttons"); }},
    {"fields", [](GalleryState& s) { s = scene_state("fields"); }},
    {"toggles", [](GalleryState& s) { s = scene_state("toggles"); }},
    {"rolling", [](GalleryState& s) { s = scene_state("rolling"); }},
    {"overlays", [](GalleryState& s) { s = scene_state("overlays"); }},
    {"menus", [](GalleryState& s) { s = scene_state("menus"); }},
    {"dialog", [](GalleryState& s) { s = scene_state("dialog"); }},
    {"dialog-outside", [](GalleryState& s) { s = scene_state("dialog-outside"); }},
    {"markdown", [](GalleryState& s) { s = scene_state("markdown"); }},
    {"markdown-code", [](GalleryState& s) { s = scene_state("markdown-code"); }},
    {"markdown-table", [](GalleryState& s) { s = scene_state("markdown-table"); }},
    {"markdown-stream", [](GalleryState& s) { s = scene_state("markdown-stream"); }},
    {"sidebar", [](GalleryState& s) { s = scene_state("sidebar"); }},
    {"shell", [](GalleryState& s) { s = scene_state("shell"); }},
    {"shell-closed", [](GalleryState& s) { s = scene_state("shell-closed"); }},
    {"shell-peek", [](GalleryState& s) { s = scene_state("shell-peek"); }},
    {"shell-inset", [](GalleryState& s) { s = scene_state("shell-inset"); }},
};

} // namespace

int main() {
    const quarn::tooling::args::Args args = quarn::tooling::args::Args::parse();
    // The braces matter: with GalleryState() this line would declare a function instead of
    // defining spec.
    quarn::host::WindowSpec<GalleryState> spec(GalleryState{});
    spec.title = "Kit gallery";
    spec.size = {1040, 680};
    spec.families = {"DejaVu Sans", "DejaVu Sans Mono"};
    // The kit is picked inside the callback from cx.dark, so each call builds the page with the
    // theme its context asks for.
    spec.view = [](const GalleryState& s, quarn::runtime::cx::Cx& cx) {
        return quarn_kit::gallery::view(s, quarn_theme_meridane::kit(cx.dark));
    };
    if (args.headless()) {
        // Moving spec is fine here because this branch ends in a return, so the move further down
        // never sees an emptied one.
        quarn::tooling::RunSpec<GalleryState> run{std::move(spec), SCENES, {}, true, nullptr};
        if (auto ran = quarn::tooling::run(std::move(run), args); !ran)
            quarn::tooling::args::die(ran.error().message);
        return 0;
    }
    // A failed run prints its message to stderr and exits with 1, so a calling script can tell it
    // from a normal close.
    if (auto ran = quarn::host::run(std::move(spec), args.run_options()); !ran) {
        std::fprintf(stderr, "kit-gallery: %s\n", ran.error().message.c_str());
        return 1;
    }
    return 0;
}
