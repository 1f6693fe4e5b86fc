#pragma once
// The windows of a tooling run: the main window and the windows the program declares, each
// with its children. A run lists them, checks their keys, and either composes all of them on
// a desktop (--desktop) or runs the one --window names (the first without it) alone; the
// others are never started.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/tooling/args.hpp"

// The composed desktop stands above this library; its windows are made here.
namespace quarn::desktop {
class DesktopWindow;
} // namespace quarn::desktop

namespace quarn::tooling {

class ToolWindow {
  public:
    virtual ~ToolWindow() = default;
    // "main" for the main window.
    virtual std::string key() const = 0;
    // Hands over the window's children; it holds none afterwards.
    virtual std::vector<std::unique_ptr<ToolWindow>> take_children() = 0;
    // The run's options for this window: those given, unless the window carries its own.
    virtual args::Args options(const args::Args& given) { return given; }
    // Runs this window alone, headless.
    virtual void run_headless(const args::Args& a) = 0;
    // The window on a composed desktop, drawn at `scale`; `selected` when --window picked it
    // (or it is the first).
    virtual std::unique_ptr<desktop::DesktopWindow> desktop_window(const args::Args& a, bool selected,
                                                                   float scale) = 0;
};

using ToolWindows = std::vector<std::unique_ptr<ToolWindow>>;

// Composes the flattened windows on a desktop: the list, the selected window's index, the
// options and whether the application is an accessory one. Errors end the run.
using DesktopRun = void (*)(ToolWindows windows, std::size_t selected, const args::Args& a, bool accessory);

// Each window followed by its children, and theirs (pre-order).
ToolWindows flatten_windows(ToolWindows defs);
// The run's message for the first key that is empty or repeats an earlier one.
std::optional<std::string> check_window_keys(const ToolWindows& flat);
// --window's window, else the first; the run's message when there is none.
base::Result<std::size_t> select_window(const ToolWindows& flat, const args::Args& a);
// Lists the windows with --list-windows, composes them all with --desktop (through
// `desktop`), else runs the chosen one headless. Errors end the run.
void headless_window(ToolWindows defs, const args::Args& a, DesktopRun desktop, bool accessory = false);

} // namespace quarn::tooling
