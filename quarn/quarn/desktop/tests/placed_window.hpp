#pragma once
// A desktop window that is only a frame on the desktop: no content, no requests, no input.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/quarn/desktop/desktop_window.hpp"

namespace desktop_fixture {

// Only where it is, how it stacks and how it is drawn matter here.
class Placed final : public quarn::desktop::DesktopWindow {
  public:
    Placed(std::string key, quarn::desktop::Rect frame, bool visible = true)
        : key_(std::move(key)), frame_(frame), visible_(visible) {}
    bool floating = false;
    bool shadow = true;
    float radius = 10;
    std::optional<bool> dark;
    int busy = 0;              // steps it still asks for
    std::vector<double> steps; // the lengths of the steps it was given
    // What the window's own requests would do.
    void move_to(quarn::desktop::Rect frame) { frame_ = frame; }
    void show(bool visible) { visible_ = visible; }

    std::string key() const override { return key_; }
    quarn::desktop::Rect frame() const override { return frame_; }
    bool is_visible() const override { return visible_; }
    bool passes_pointer() const override { return false; }
    bool floats() const override { return floating; }
    float corner_radius() const override { return radius; }
    bool has_shadow() const override { return shadow; }
    std::optional<bool> background_darkness() const override { return dark; }
    bool needs_step() const override { return busy > 0; }
    void step(double dt) override {
        steps.push_back(dt);
        if (busy > 0)
            --busy;
    }
    quarn::desktop::Asked service_requests(const quarn::virtual_desktop::VirtualDesktop&, double) override {
        return {};
    }
    bool has_pending_requests() const override { return false; }
    void set_active(bool) override {}
    void replay_script_event(const quarn::tooling::Ev&, quarn::desktop::Point) override {}
    void pointer_left() override {}
    std::optional<quarn::desktop::Point> point_of_key(std::string_view) override { return std::nullopt; }
    std::optional<quarn::desktop::Point> pointer_position() const override { return std::nullopt; }
    base::Result<void> deliver_chord(const quarn::tooling::kind::Chord&) override { return {}; }
    quarn::desktop::ReopenSummary summary() const override { return {}; }
    bool reopen(bool) override { return false; }
    quarn::desktop::Asked reopen_default() override { return {}; }
    base::Result<void> menu_pick(std::string_view) override { return {}; }
    bool has_popup_menu() const override { return false; }
    base::Result<void> answer_popup_menu(const std::optional<std::string>&) override { return {}; }
    bool has_file_dialog() const override { return false; }
    base::Result<void> answer_file_dialog(const std::optional<std::string>&) override { return {}; }

  private:
    std::string key_;
    quarn::desktop::Rect frame_;
    bool visible_;
};

} // namespace desktop_fixture
