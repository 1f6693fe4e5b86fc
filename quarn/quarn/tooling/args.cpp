/*
 * Reads the process's command line into an Args and sets aside whatever is no tooling option.
 * parse() takes the raw text of /proc/self/cmdline, collect_args cuts it at the NULs, and
 * parse_with_rest walks the list once, then checks options that depend on one another. Bad option
 * values don't return to the caller: die() ends the process. parse_from stores the remaining
 * arguments once per process, and extra_args() reads them from there, running a parse itself if
 * none has stored them.
 */
#include "quarn/quarn/tooling/args.hpp"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

#include "quarn/quarn/tooling/num.hpp"
#include "quarn/quarn/tooling/parse_num.hpp"

namespace quarn::tooling::args {

void die(std::string_view message) {
    // _Exit runs no destructors or exit handlers and need not flush stdio, so stdout is flushed by
    // hand first. The message goes out in a single unbuffered write, newline included.
    std::string line(message);
    line += '\n';
    std::fflush(stdout);
    (void)!::write(2, line.data(), line.size());
    std::_Exit(2);
}

namespace {

std::string concat(std::string_view a, std::string_view b) {
    std::string s(a);
    s += b;
    return s;
}

double number(std::string_view value) {
    auto v = parse_num::f64(parse_num::trim(value));
    if (!v)
        die(concat("not a number: ", value));
    return *v;
}

// Seconds and rates: a non-finite value would plan an endless or meaningless run.
double finite_number(std::string_view value) {
    double v = number(value);
    if (!std::isfinite(v))
        die(concat("not a number: ", value));
    return v;
}

std::optional<Rect> rect(std::string_view value) {
    const base::Result<std::vector<float>> parts = parse_f32_list(value, ',');
    if (!parts || parts->size() != 4)
        return std::nullopt;
    const std::vector<float>& p = *parts;
    return Rect{p[0], p[1], p[2], p[3]};
}

// Reads 800x600 as 800 by 600. An infinite, NaN, zero or negative side gives nullopt, as does any
// count of numbers other than two.
std::optional<Size> size_of(std::string_view value) {
    const base::Result<std::vector<float>> parts = parse_f32_list(value, 'x');
    if (!parts || parts->size() != 2)
        return std::nullopt;
    const float w = (*parts)[0], h = (*parts)[1];
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
        return std::nullopt;
    return Size{w, h};
}

std::optional<KeysCorner> corner(std::string_view v) {
    if (v == "bottom-left")
        return KeysCorner::BottomLeft;
    if (v == "bottom")
        return KeysCorner::Bottom;
    if (v == "bottom-right")
        return KeysCorner::BottomRight;
    if (v == "top-left")
        return KeysCorner::TopLeft;
    if (v == "top")
        return KeysCorner::Top;
    if (v == "top-right")
        return KeysCorner::TopRight;
    return std::nullopt;
}

// mark:open gives open; text without the prefix gives nullopt, on which the caller reads it as
// seconds.
std::optional<std::string> mark_of(std::string_view value) {
    if (value.size() > 4 && value.starts_with("mark:"))
        return std::string(value.substr(5));
    return std::nullopt;
}

std::once_flag extra_once;
// Points to a heap vector that is never freed, so the reference extra_args() hands out stays valid
// until the process ends.
std::atomic<const std::vector<std::string>*> extra_slot{nullptr};

void keep_extra(std::vector<std::string> rest) {
    // The first list wins and later calls drop theirs, so a second parse cannot swap the vector
    // under a reference already given out.
    std::call_once(extra_once, [&] { extra_slot = new std::vector<std::string>(std::move(rest)); });
}

std::vector<std::string> process_args() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    // The parentheses around the first iterator keep this from being read as a function
    // declaration. If the file cannot be opened the text is empty, and so is the argument list.
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return collect_args(all);
}

} // namespace

base::Result<std::vector<float>> parse_f32_list(std::string_view text, char separator) {
    std::vector<float> out;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find(separator, from);
        // For the last piece end is npos and substr runs to the end of the text. A closing
        // separator leaves from at text.size(), which substr accepts, so one more, empty piece is
        // read; an empty text is one empty piece too.
        const std::string_view piece =
            text.substr(from, end == std::string_view::npos ? text.npos : end - from);
        const std::optional<float> v = parse_num::f32(parse_num::trim(piece));
        if (!v)
            return base::Error::invalid_params(concat("not a number: ", piece));
        out.push_back(*v);
        if (end == std::string_view::npos)
            return out;
        from = end + 1;
    }
}

std::vector<std::string> collect_args(std::string_view cmdline) {
    std::vector<std::string> out;
    const std::size_t first_end = cmdline.find('\0');
    if (first_end == std::string_view::npos)
        return out;
    // The bytes prog NUL -a NUL NUL give -a and an empty argument: empty arguments are kept, while
    // the NUL that ends the last one adds nothing. A last piece without its NUL is still taken.
    for (std::size_t from = first_end + 1; from < cmdline.size();) {
        std::size_t nul = cmdline.find('\0', from);
        if (nul == std::string_view::npos)
            nul = cmdline.size();
        out.emplace_back(cmdline.substr(from, nul - from));
        from = nul + 1;
    }
    return out;
}

Args Args::parse_with_rest(std::vector<std::string> argv, std::vector<std::string>& rest) {
    Args a;
    std::size_t i = 0;
    // Steps the index to the argument after the option and moves that string out, so the loop's
    // own step then goes past it. The next argument is taken whatever it looks like, even when it
    // starts with --.
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= argv.size())
            die(concat(option, " needs a value"));
        return std::move(argv[++i]);
    };
    for (; i < argv.size(); ++i) {
        const std::string& o = argv[i];
        if (o == "--snap")
            a.snap = value(o);
        else if (o == "--scene")
            a.scene = value(o);
        else if (o == "--variant")
            a.variant = value(o);
        else if (o == "--theme")
            a.theme = value(o);
        else if (o == "--script")
            a.script = value(o);
        else if (o == "--out")
            a.out = value(o);
        else if (o == "--video")
            a.video = value(o);
        else if (o == "--desktop")
            a.desktop = value(o);
        else if (o == "--window")
            a.window = value(o);
        else if (o == "--strip")
            a.strip = value(o);
        else if (o == "--tree")
            a.tree = value(o);
        else if (o == "--trace")
            a.trace = value(o);
        else if (o == "--playground") {
            a.playground.given = true;
            // Clears the story of an earlier --playground, so the last one counts. The next
            // argument becomes the story unless it starts with --, in which case the loop reads it
            // as usual.
            a.playground.story.reset();
            if (i + 1 < argv.size()) {
                const std::string& next = argv[i + 1];
                if (!(next.size() >= 2 && next.starts_with("--")))
                    a.playground.story = std::move(argv[++i]);
            }
        } else if (o == "--whole-window")
            a.whole_window = true;
        else if (o == "--pointer")
            a.pointer = true;
        else if (o == "--trace-all")
            a.trace_all = true;
        else if (o == "--native")
            a.native = true;
        else if (o == "--first-pixels")
            a.first_pixels = true;
        else if (o == "--list-windows")
            a.list_windows = true;
        else if (o == "--list-scenes")
            a.list_scenes = true;
        else if (o == "--chrome")
            a.chrome = true;
        else if (o == "--crop") {
            // Three readings in order: 10,20,300,40 is a rectangle and joins the list; other text
            // with a comma ends the process; the rest is an element key, where the last one given
            // wins.
            std::string v = value(o);
            if (auto r = rect(v))
                a.crop_rects.push_back(*r);
            else if (v.find(',') != std::string::npos)
                die("--crop is x,y,w,h in points, or an element's key or path");
            else
                a.crop_key = std::move(v);
        } else if (o == "--at") {
            std::string v = value(o);
            if (auto m = mark_of(v)) {
                // Mark and seconds exclude each other here, so a later --at clears what an earlier
                // one set.
                a.at_mark = std::move(m);
                a.at.reset();
            } else {
                a.at = finite_number(v);
                a.at_mark.reset();
            }
        } else if (o == "--start") {
            std::string v = value(o);
            if (auto m = mark_of(v))
                a.start_mark = std::move(m);
            else
                a.start = finite_number(v);
        } else if (o == "--size") {
            std::string v = value(o);
            a.size = size_of(v);
            if (!a.size)
                die(concat("--size is WxH, both above 0: ", v));
        } else if (o == "--scale") {
            std::string v = value(o);
            auto s = parse_num::f32(parse_num::trim(v));
            if (!s || !std::isfinite(*s) || !(*s > 0))
                die(concat("--scale is a number above 0: ", v));
            a.scale = *s;
        } else if (o == "--frames")
            a.frames = num::to_u64(number(value(o)));
        else if (o == "--fps")
            a.fps = finite_number(value(o));
        else if (o == "--every")
            a.every = std::max<std::uint64_t>(num::to_u64(number(value(o))), 1);
        else if (o == "--cols")
            a.cols = std::max<std::uint64_t>(num::to_u64(number(value(o))), 1);
        else if (o == "--duration") {
            std::string v = value(o);
            if (v == "auto")
                a.duration = {RunLength::Kind::Auto, 0};
            else
                a.duration = {RunLength::Kind::Seconds, finite_number(v)};
        } else if (o == "--keys") {
            // The corner is optional, and the next argument is used up just when it names one. In
            // --keys --out a.png the index stays put and --out is read as an option.
            a.keys = KeysCorner::BottomLeft;
            if (i + 1 < argv.size())
                if (auto c = corner(argv[i + 1])) {
                    a.keys = *c;
                    ++i;
                }
        } else if (o == "--keys-theme") {
            std::string v = value(o);
            if (v == "light")
                a.keys_theme = KeysTheme::Light;
            else if (v == "dark")
                a.keys_theme = KeysTheme::Dark;
            else if (v == "auto")
                a.keys_theme = KeysTheme::Auto;
            else
                die("--keys-theme is auto, light or dark");
        } else if (o == "--hot" || o == "--hot-control" || o == "--snap-on-patch")
            die("live editing isn't part of this build");
        else if (o == "-h" || o == "--help") {
            std::string text(USAGE);
            text += '\n';
            std::fflush(stdout);
            (void)!::write(2, text.data(), text.size());
            std::_Exit(0);
        } else
            rest.push_back(std::move(argv[i]));
    }
    // Checked after the loop so that the options may come in any order. A --crop rectangle is not
    // bound to --snap; a key is.
    if (a.variant && !a.playground.given)
        die("--variant needs --playground");
    if (a.crop_key && !a.snap)
        die("--crop KEY needs --snap");
    if (a.whole_window && !(a.playground.given && a.snap))
        die("--whole-window needs --playground and --snap");
    return a;
}

Args Args::parse_from(std::vector<std::string> argv) {
    std::vector<std::string> rest;
    Args a = parse_with_rest(std::move(argv), rest);
    keep_extra(std::move(rest));
    return a;
}

Args Args::parse() { return parse_from(process_args()); }

bool Args::headless() const {
    // --native outweighs script, trace, frames, duration and out, and nothing else: --frames 30 is
    // headless, --native --frames 30 is live, and --native with --snap is headless again.
    bool interactive =
        !snap && !tree &&
        (native || (!script && !trace && !frames && duration.kind == RunLength::Kind::Unset && !out)) &&
        !video && !strip && !list_scenes && !first_pixels && !list_windows && !desktop;
    return !interactive;
}

window::RunOptions Args::run_options() const {
    // Before :: the name window is looked up as a namespace; inside the braces it is the member.
    window::RunOptions run{window, scene, std::nullopt};
    if (size)
        run.size = std::pair{size->width, size->height};
    return run;
}

} // namespace quarn::tooling::args

namespace quarn::tooling {

const std::vector<std::string>& extra_args() {
    // parse() fills the slot through keep_extra before it returns, so the dereference below finds
    // a list, possibly an empty one. A parse_with_rest call does not fill it.
    if (!args::extra_slot)
        (void)args::Args::parse();
    return *args::extra_slot;
}

} // namespace quarn::tooling
