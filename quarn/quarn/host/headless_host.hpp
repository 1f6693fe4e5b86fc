#pragma once
// One application window through a tooling run, without a native window, display link or
// screen: a rect on the virtual desktop, the runner's clock, frames rendered into offscreen
// targets on request, scripted input one event at a time. The runner drives it through the
// `tooling::HeadlessWindow` operations; the runtime is reached through `RuntimePort`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/quarn/app/shared.hpp"
#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/tooling/headless_window.hpp"
#include "quarn/quarn/window/handle.hpp"
#include "quarn/quarn/window/options.hpp"

namespace quarn::host {

inline constexpr int POPUP_PASSES = 64;
inline constexpr int REQUEST_PASSES = 8;

struct HeadlessConfig {
    std::string name = "main";
    window::WindowOptions options;
    window::SizePt size{800, 600}; // points
    bool show_at_launch = true;
    bool hide_on_close = false;
    bool launcher = false;
    bool panel = false;
    bool keeps_alive = true;
    bool shadow = true;
    std::optional<window::WindowHandle> handle;
    std::function<bool(bool)> on_reopen;
    // Where placement lines go ("quarn-placed {…}"); standard output when unset.
    std::function<void(std::string_view line)> print;
    // Where the framework's own messages go; standard error when unset.
    std::function<void(std::string_view line)> message;
    // What the host keeps alive for as long as it lives: the runtime behind `RuntimePort`.
    std::shared_ptr<void> owner;
};

class HeadlessHost final : public tooling::HeadlessWindow {
  public:
    HeadlessHost(HeadlessConfig config, RuntimePort& runtime, app::Handle shared,
                 const tooling::VirtualDesktop& desktop);

    std::string name() const override { return config_.name; }
    window::Rect desktop_rect() const override { return rect_; }
    bool shown() const override { return shown_; }
    bool click_through() const override { return config_.options.click_through; }
    std::int8_t level() const override { return config_.options.level; }
    float corner_radius() const override { return radius_; }
    bool shadow() const override { return config_.shadow; }
    std::optional<std::array<std::uint64_t, 2>> sink_features() const override { return std::nullopt; }
    void open_on_desktop(const tooling::VirtualDesktop& desktop) override;
    void start_event_log() override { rt_.start_event_log(); }
    std::pair<bool, bool> turn(double t) override;
    bool busy() const override;
    bool families_behind(std::uint64_t generation) const override;
    // The clipboard first: a paste a handler asked for is the frame's input.
    bool frame(double step) override {
        rt_.pump_clipboard();
        return rt_.frame(step, 0);
    }
    void set_active(bool active) override { rt_.set_window_active(active); }
    void inject(const window::WindowEvent& event) override;
    void pointer_left() override { rt_.pointer_left(); }
    std::optional<std::string> link_probe(float x, float y) override { return rt_.link_probe(x, y); }
    std::pair<std::uint8_t, std::uint32_t> cursor() const override { return rt_.cursor(); }
    bool press_shortcut(const shortcuts::parse::Shortcut&) override { return false; }
    window::HostStatus status() const override;
    bool reopen_hook(bool some_shown) override;
    std::pair<bool, bool> show(const window::Visibility& command) override { return visibility(command); }
    bool menu_pick(std::uint64_t) override { return false; }
    bool popups_queued() const override { return rt_.popups_queued() > 0; }
    bool finish_popup(std::optional<std::string> item) override;
    bool dialog_pending() const override { return rt_.dialog_pending(); }
    bool answer_dialog(std::optional<std::vector<std::string>> paths) override {
        return rt_.answer_dialog(std::move(paths));
    }
    void render(const tooling::RenderTarget& target) override { rt_.render(target); }
    std::uint8_t background_is_dark() const override { return rt_.background_is_dark(); }
    std::string state_json() const override;
    void trace_frame(double, double) override {}
    std::optional<std::string> sink_message(const std::shared_ptr<gpu::Device>&) override {
        return std::nullopt;
    }

    bool closed() const { return closed_; }
    std::optional<std::uint64_t> last_activation() const { return last_activation_; }
    const std::optional<std::string>& placed() const { return placed_; }

    // The desktop placement step at time t.
    void place(const window::Placement& placement, double t);
    void close();

  private:
    std::pair<bool, bool> visibility(const window::Visibility& command);
    void hide();
    void drop_popups();
    void move_to(window::Point origin);
    void fit_runtime();
    void say(std::string_view line) const;

    HeadlessConfig config_;
    RuntimePort& rt_;
    app::Handle shared_;
    const tooling::VirtualDesktop* desktop_;
    window::Rect rect_;
    std::optional<std::pair<std::int32_t, std::int32_t>> position_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size_px_;
    std::optional<std::string> placed_;
    std::optional<std::uint64_t> last_activation_;
    float radius_ = 10;
    bool shown_ = false;
    bool closed_ = false;
};

} // namespace quarn::host
