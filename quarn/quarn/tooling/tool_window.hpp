#pragma once
// The windows of a tooling run: the main window and the windows the program declares, each
// with its children. A run lists them, checks their keys, and either composes all of them on
// a desktop (--desktop) or runs the one --window names (the first without it) alone, headless
// or, when no headless output is asked for, live; the others are never started.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "quarn/quarn/tooling/args.hpp"
#include "quarn/quarn/window/factory.hpp"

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
    // The window as the live event loop starts it.
    virtual std::unique_ptr<window::Launcher> run_live(const args::Args& a) = 0;
};

using ToolWindows = std::vector<std::unique_ptr<ToolWindow>>;

// Composes the flattened windows on a desktop: the list, the selected window's index, the
// options and whether the application is an accessory one. Errors end the run.
using DesktopRun =
    std::function<void(ToolWindows windows, std::size_t selected, const args::Args& a, bool accessory)>;

// The live event loop a program links (`window::run_configured`): the window's launcher, the
// run's options and the accessory-application flag; the loop's error text, or success.
using LiveLoop =
    std::function<base::Result<void>(std::unique_ptr<window::Launcher>, window::RunOptions, bool)>;

// Each window followed by its children, and theirs (pre-order).
ToolWindows flatten_windows(ToolWindows defs);
// The run's message for the first key that is empty or repeats an earlier one.
std::optional<std::string> check_window_keys(const ToolWindows& flat);
// --window's window, else the first; the run's message when there is none.
base::Result<std::size_t> select_window(const ToolWindows& flat, const args::Args& a);
// A window the program declares, beside its main window, takes --scene and --size only when
// --window names it; the main window always takes them.
args::Args live_options(const args::Args& a, std::string_view key, bool declared);
// Lists the windows with --list-windows, composes them all with --desktop (through
// `desktop`), else runs the chosen one: live through `live` when its options ask for no
// headless output, else headless. Returns the live loop's result, success on every other
// path; errors of its own end the run.
base::Result<void> headless_window(ToolWindows defs, const args::Args& a, bool accessory,
                                   const LiveLoop& live, const DesktopRun& desktop);

} // namespace quarn::tooling
