/*
 * Takes the windows a program made and decides which of them runs, and how. The nested windows are
 * first flattened into one list, whose order gives the indexes used for selection. Keys are then
 * checked, and the run lists them, hands the whole list to the desktop, or keeps a single window.
 * Ownership moves along with each step, so a window has one owner throughout.
 */
#include "quarn/quarn/tooling/tool_window.hpp"

#include <cstdio>
#include <set>
#include <utility>

namespace quarn::tooling {

namespace {

void flatten_into(ToolWindows& out, std::unique_ptr<ToolWindow> w) {
    // The children must be taken before the next line moves `w` away and leaves it null. Adding
    // the parent before the recursion is what gives the pre-order.
    ToolWindows children = w->take_children();
    out.push_back(std::move(w));
    for (auto& child : children)
        flatten_into(out, std::move(child));
}

} // namespace

ToolWindows flatten_windows(ToolWindows defs) {
    ToolWindows out;
    for (auto& w : defs)
        flatten_into(out, std::move(w));
    return out;
}

std::optional<std::string> check_window_keys(const ToolWindows& flat) {
    std::set<std::string> seen;
    for (const auto& w : flat) {
        const std::string key = w->key();
        // `insert` reports false for a key already in the set, so one condition covers both faults
        // and the first bad key in list order is reported.
        if (key.empty() || !seen.insert(key).second)
            return "empty or duplicate window key: " + key;
    }
    return std::nullopt;
}

base::Result<std::size_t> select_window(const ToolWindows& flat, const args::Args& a) {
    // A requested key that is not found is an error and never falls back to the first window, even
    // when the list is empty.
    if (a.window) {
        for (std::size_t i = 0; i < flat.size(); ++i)
            if (flat[i]->key() == *a.window)
                return i;
        return base::Error::new_with(base::Code::NotFound, "no window " + *a.window + "; use --list-windows");
    }
    if (flat.empty())
        return base::Error::new_with(base::Code::NotFound, "the app created no windows");
    return std::size_t(0);
}

args::Args live_options(const args::Args& a, std::string_view key, bool declared) {
    args::Args own = a;
    // An absent `--window` counts as not naming the window, so a declared one then loses both
    // options.
    if (declared && (!a.window || *a.window != key)) {
        own.scene.reset();
        own.size.reset();
    }
    return own;
}

base::Result<void> headless_window(ToolWindows defs, const args::Args& a, bool accessory,
                                   const LiveLoop& live, const DesktopRun& desktop) {
    ToolWindows flat = flatten_windows(std::move(defs));
    // Checked even when only listing: a duplicate breaks every run of the program.
    if (auto bad = check_window_keys(flat))
        args::die(*bad);
    if (a.list_windows) {
        for (const auto& w : flat)
            std::printf("%s\n", w->key().c_str());
        std::fflush(stdout);
        return {};
    }
    const auto chosen = select_window(flat, a);
    if (!chosen.ok())
        args::die(chosen.error().message);
    if (a.desktop) {
        desktop(std::move(flat), chosen.value(), a, accessory);
        return {};
    }
    // The others are dropped unstarted.
    std::unique_ptr<ToolWindow> w = std::move(flat[chosen.value()]);
    // The chosen pointer has already left the list, so this destroys only the other windows,
    // before the chosen one runs.
    flat.clear();
    // The window may replace the given options with its own, so these, not `a`, decide between
    // live and headless.
    const args::Args options = w->options(a);
    if (!options.headless()) {
        const window::RunOptions run = options.run_options();
        // `w` is a local and stays alive until the loop returns.
        return live(w->run_live(options), run, accessory);
    }
    w->run_headless(options);
    return {};
}

} // namespace quarn::tooling
