// md-render [--dark] [--width W] [--no-cache] [--marks S:E,...] [--current S:E] [--streaming]
//           [--code-scroll] [--selectable] [--tasks on|read-only] (--json | --html) FILE
// Renders FILE as Markdown in the built-in kit's style, with no GPU, and prints the element
// tree as JSON or projected back to HTML.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "quarn/kit/markdown/markdown.hpp"
#include "quarn/kit/markdown/tests/render/tree_html.hpp"
#include "quarn/kit/markdown/tests/render/tree_json.hpp"
#include "quarn/themes/meridane/meridane.hpp"

namespace {

namespace md = quarn_kit::markdown;

// Returns 2 so that `main` can leave with `return usage();`, which keeps a bad command line apart
// from an unreadable file, which exits with 1.
int usage() {
    std::fprintf(stderr,
                 "usage: md-render [--dark] [--width W] [--no-cache] [--marks S:E,...] [--current S:E]\n"
                 "                 [--streaming] [--code-scroll] [--selectable] [--tasks on|read-only]\n"
                 "                 (--json | --html) FILE\n");
    return 2;
}

// "S:E,S:E" as source ranges; false when a piece isn't two numbers.
bool ranges(const std::string& text, std::vector<md::Range>& out) {
    std::stringstream in(text);
    std::string piece;
    // Empty text gives no pieces and succeeds with `out` untouched, while an empty piece between
    // two commas has no colon and fails.
    while (std::getline(in, piece, ',')) {
        std::size_t colon = piece.find(':');
        if (colon == std::string::npos)
            return false;
        char* end = nullptr;
        unsigned long long s = std::strtoull(piece.c_str(), &end, 10);
        // The first number has to stop exactly at the colon: "3x:7" stops at the "x" and is
        // refused.
        if (end != piece.c_str() + colon)
            return false;
        unsigned long long e = std::strtoull(piece.c_str() + colon + 1, &end, 10);
        // "3:" leaves `end` on the terminating zero as a complete number would, so the empty
        // second half needs the size check: colon + 1 is 2, the piece's whole length.
        if (*end != '\0' || colon + 1 == piece.size())
            return false;
        // Ranges pushed before a bad piece stay in `out`; the caller gives up on false, so they go
        // unused. Start and end are not compared here.
        out.push_back({static_cast<std::size_t>(s), static_cast<std::size_t>(e)});
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bool dark = false, json = false, html = false;
    float width = 0.0f;
    const char* path = nullptr;
    md::Markdown m;
    std::vector<md::Range> marks, current;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps `i` past the value it returns, so the loop doesn't read that value as an option of
        // its own. Null means the option came last.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--dark") {
            dark = true;
        } else if (a == "--width") {
            const char* v = value();
            if (!v)
                return usage();
            width = std::strtof(v, nullptr);
        } else if (a == "--no-cache") {
            m.cache = false;
        } else if (a == "--marks" || a == "--current") {
            const char* v = value();
            // Appends, so a repeated option adds its ranges to the earlier ones.
            if (!v || !ranges(v, a == "--marks" ? marks : current))
                return usage();
        } else if (a == "--streaming") {
            m.streaming = true;
        } else if (a == "--code-scroll") {
            m.code_scroll = true;
        } else if (a == "--selectable") {
            m.selectable = true;
            m.copy_source = true;
        } else if (a == "--tasks") {
            const char* v = value();
            if (!v || (std::string(v) != "on" && std::string(v) != "read-only"))
                return usage();
            // Handing the row back unchanged is enough here: what matters is that a toggle is set,
            // since tasks without one are drawn as read-only.
            m.on_task_toggle = std::make_shared<const md::render::TaskToggle>(
                [](quarn::el::El row, std::shared_ptr<const std::string>, std::uint64_t, bool) {
                    return row;
                });
            m.tasks_read_only = std::string(v) == "read-only";
        } else if (a == "--json") {
            json = true;
        } else if (a == "--html") {
            html = true;
        } else if (!path && !a.starts_with("--")) {
            path = argv[i];
        } else {
            return usage();
        }
    }
    // `json == html` holds both when neither format is given and when both are.
    if (!path || json == html)
        return usage();
    // Binary mode keeps the file's bytes as they are, so the S:E offsets count the same bytes as
    // the file on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "md-render: can't read %s\n", path);
        return 1;
    }
    std::stringstream buf;
    buf << in.rdbuf();
    m.source = buf.str();
    // One mark holds all of `--marks`, and the current one comes after it; an unused option adds
    // no mark, so `--current` alone becomes mark 0.
    if (!marks.empty())
        m.marks.emplace_back().ranges = marks;
    if (!current.empty()) {
        m.marks.emplace_back().ranges = current;
        m.marks.back().current = true;
    }
    // Links carry their records, and code padding is marked as left out of copies.
    if (html) {
        m.on_link = std::make_shared<const md::render::Decorator>([](quarn::el::El e) { return e; });
        m.selectable = true;
    }
    const auto style = md::style::MarkdownStyle::from_kit(quarn_theme_meridane::kit(dark));
    quarn::el::El root = std::move(m).render(style);
    // A width of 0, which is also what `strtof` gives for text that isn't a number, leaves the
    // root's width as rendered.
    if (width > 0.0f)
        root = std::move(root).width(width);
    std::cout << (json ? md::tree_json::to_json(root) : md::tree_html::to_html(root, style.strong_weight));
    return 0;
}
