#pragma once
// A program's window on a composed desktop: its runtime and headless host, built as a live
// window builds them, driven through the desktop's window operations. Input arrives at the
// window-local point the desktop resolved; frames are drawn into the texture the desktop
// hands over, with a renderer of the window's own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/quarn/desktop/desktop_window.hpp"
#include "quarn/quarn/host/headless_host.hpp"
#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/runtime/core/core.hpp"
#include "quarn/quarn/tooling_run/context.hpp"
#include "quarn/quarn/tooling_run/replay.hpp"

namespace quarn::render {
class Renderer;
}

namespace quarn::tooling {

class Trace;

// What a hosted window drives. The references live in `owner`, which the window keeps until
// it goes.
struct HostedParts {
    std::shared_ptr<void> owner;
    runtime::RuntimeCore* core = nullptr;
    quarn::host::RuntimePort* adapter = nullptr;
    quarn::host::HeadlessHost* host = nullptr;
    std::unique_ptr<GpuHook> hook; // the program's own GPU work in place of the runtime's
    bool declared = false;         // a window the program declared, not its main window
    bool transparent = false;      // cleared to nothing rather than its background
};

class HostedWindow final : public desktop::DesktopWindow {
  public:
    explicit HostedWindow(HostedParts parts);
    ~HostedWindow() override;

    std::string key() const override { return host().name(); }
    desktop::Rect frame() const override { return host().desktop_rect(); }
    bool is_visible() const override { return host().shown(); }
    bool passes_pointer() const override { return host().click_through(); }
    bool floats() const override { return host().level() > 0; }
    float corner_radius() const override { return host().corner_radius(); }
    bool has_shadow() const override { return host().shadow(); }
    bool is_opaque() const override { return !p_.transparent; }
    std::uint64_t gpu_features() const override { return p_.hook ? p_.hook->features() : 0; }
    void place_on(const virtual_desktop::VirtualDesktop& desktop) override {
        host().open_on_desktop(desktop);
    }
    void start_trace(const std::string& path, double fps, float scale, bool all) override;

    desktop::Asked service_requests(const virtual_desktop::VirtualDesktop& desktop, double t) override;
    bool has_pending_requests() const override { return host().busy(); }
    bool needs_step() const override { return host().families_behind(0); }
    void step(double dt) override;
    std::optional<bool> background_darkness() const override;

    void set_active(bool active) override { host().set_active(active); }
    void replay_script_event(const tooling::Ev& event, desktop::Point local) override;
    void pointer_left() override { host().pointer_left(); }
    std::optional<desktop::Point> point_of_key(std::string_view key) override;
    std::optional<desktop::Point> pointer_position() const override;
    base::Result<void> deliver_chord(const tooling::kind::Chord& chord) override;

    desktop::ReopenSummary summary() const override;
    bool reopen(bool has_visible_windows) override { return host().reopen_hook(has_visible_windows); }
    desktop::Asked reopen_default() override;

    base::Result<void> menu_pick(std::string_view id) override;
    bool has_popup_menu() const override { return host().popups_queued(); }
    base::Result<void> answer_popup_menu(const std::optional<std::string>& id) override;
    bool has_file_dialog() const override { return host().dialog_pending(); }
    base::Result<void> answer_file_dialog(const std::optional<std::string>& path) override;

    void render(const desktop::WindowTarget& target) override;
    std::string tree_json(double t, const std::vector<TreeWindow>& windows) override;
    void trace_frame(double t_ms, double cpu_ms) override;
    std::optional<std::string> closing_note() override;

  private:
    quarn::host::HeadlessHost& host() const { return *p_.host; }

    HostedParts p_;
    Replay replay_;
    std::unique_ptr<render::Renderer> renderer_; // made at the first frame drawn
    // A runtime that draws into plain RGBA8 (as its window alone would) draws here; its bytes
    // are then copied into the desktop's sRGB texture, which reads them as the same colours.
    std::shared_ptr<gpu::Texture> plain_;
    std::unique_ptr<Trace> trace_;
};

} // namespace quarn::tooling
