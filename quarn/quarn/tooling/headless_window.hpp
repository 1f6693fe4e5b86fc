#pragma once
// One window of a tooling run as the runner and the virtual desktop's compositor see it: 33
// operations, in a fixed order, over a window that has no native window, display link or
// screen. The application's headless host implements them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quarn/quarn/shortcuts/parse.hpp"
#include "quarn/quarn/tooling/virtual_desktop.hpp"
#include "quarn/quarn/window/any_host.hpp"
#include "quarn/quarn/window/event_loop.hpp"
#include "quarn/quarn/window/visibility.hpp"

namespace quarn::gpu {
class Device;
class Texture;
} // namespace quarn::gpu

namespace quarn::tooling {

// A frame's target for the render operation.
struct RenderTarget {
    std::shared_ptr<gpu::Device> device;
    std::shared_ptr<gpu::Texture> texture;
    std::uint32_t width = 0, height = 0;
    double step = 0;   // seconds the frame advanced
    double cpu_ms = 0; // what building it cost
};

class HeadlessWindow {
  public:
    virtual ~HeadlessWindow() = default;
    // 0-6: what the compositor draws around the window.
    virtual std::string name() const = 0;
    virtual window::Rect desktop_rect() const = 0;
    virtual bool shown() const = 0;
    virtual bool click_through() const = 0;
    virtual std::int8_t level() const = 0;
    virtual float corner_radius() const = 0;
    virtual bool shadow() const = 0;
    // 7: the GPU features a frame sink needs (two words of bits); none without a sink.
    virtual std::optional<std::array<std::uint64_t, 2>> sink_features() const = 0;
    // 8: opens the window on the desktop at its requested position and size.
    virtual void open_on_desktop(const VirtualDesktop& desktop) = 0;
    // 9: the runtime's event log on, with an empty table.
    virtual void start_event_log() = 0;
    // 10: takes the application's requests and applies them at time t; answers shown and
    // focus.
    virtual std::pair<bool, bool> turn(double t) = 0;
    // 11: requests wait to be taken.
    virtual bool busy() const = 0;
    // 12: fonts of a newer generation are still loading (true whenever the window is busy).
    virtual bool families_behind(std::uint64_t generation) const = 0;
    // 13: one frame of a fixed step.
    virtual bool frame(double step) = 0;
    // 14-19: input and what the pointer finds.
    virtual void set_active(bool active) = 0;
    virtual void inject(const window::WindowEvent& event) = 0;
    virtual void pointer_left() = 0;
    virtual std::optional<std::string> link_probe(float x, float y) = 0;
    virtual std::pair<std::uint8_t, std::uint32_t> cursor() const = 0;
    virtual bool press_shortcut(const shortcuts::parse::Shortcut& chord) = 0;
    // 20-22: the status record, the reopen hook, and the visibility step (shown, focus).
    virtual window::HostStatus status() const = 0;
    virtual bool reopen_hook(bool some_shown) = 0;
    virtual std::pair<bool, bool> show(const window::Visibility& command) = 0;
    // 23-27: native menus, pop-up menus and file dialogs.
    virtual bool menu_pick(std::uint64_t id) = 0;
    virtual bool popups_queued() const = 0;
    virtual bool finish_popup(std::optional<std::string> item) = 0;
    virtual bool dialog_pending() const = 0;
    virtual bool answer_dialog(std::optional<std::vector<std::string>> paths) = 0;
    // 28: renders one frame into the target.
    virtual void render(const RenderTarget& target) = 0;
    // 29-32: what the tree dump, the trace and the end of the run read.
    virtual std::uint8_t background_is_dark() const = 0;
    virtual std::string state_json() const = 0;
    virtual void trace_frame(double present_ms, double cpu_ms) = 0;
    virtual std::optional<std::string> sink_message(const std::shared_ptr<gpu::Device>& device) = 0;
};

} // namespace quarn::tooling
