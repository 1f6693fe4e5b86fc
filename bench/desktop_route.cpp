// Routing script input through the window stack of a desktop of three overlapping windows: a
// drag-heavy script of 10,000 events (moves, presses, releases, keys, scrolls, a file drag and
// shortcuts), each followed by a settle, as the compositor's frame loop does. The windows do
// nothing with what they get, so the figure is the stack's own cost.
//
//   taskset -c 5 build-bench/bench/bench_desktop_route

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <vector>

#include "quarn/quarn/desktop/route.hpp"

using namespace quarn;

namespace {

// A window that takes every call and answers with a fixed or empty value. The last pointer
// position is the only thing that changes after construction, so what a run measures stays with
// the stack. It claims to be visible and not to let the pointer through, which makes it a real
// candidate under every event's point.
class IdleWindow final : public desktop::DesktopWindow {
  public:
    IdleWindow(std::string key, desktop::Rect frame, bool floats)
        : key_(std::move(key)), frame_(frame), floats_(floats) {}
    std::string key() const override { return key_; }
    desktop::Rect frame() const override { return frame_; }
    bool is_visible() const override { return true; }
    bool passes_pointer() const override { return false; }
    bool floats() const override { return floats_; }
    float corner_radius() const override { return 10; }
    bool has_shadow() const override { return true; }
    std::optional<bool> background_darkness() const override { return std::nullopt; }
    // This answer, the empty step and the empty requests below give a settle nothing to carry out
    // for the window, however often it runs.
    bool needs_step() const override { return false; }
    void step(double) override {}
    desktop::Asked service_requests(const virtual_desktop::VirtualDesktop&, double) override { return {}; }
    bool has_pending_requests() const override { return false; }
    void set_active(bool) override {}
    // The event itself is ignored and just its local point is kept, so the stack reads back a
    // believable position until pointer_left clears it.
    void replay_script_event(const tooling::Ev&, desktop::Point local) override { pointer_ = local; }
    void pointer_left() override { pointer_.reset(); }
    // Any key resolves to the same local point, so the script's events aimed at the key "go" have
    // somewhere to land without the window laying out content.
    std::optional<desktop::Point> point_of_key(std::string_view) override { return desktop::Point{10, 10}; }
    std::optional<desktop::Point> pointer_position() const override { return pointer_; }
    base::Result<void> deliver_chord(const tooling::kind::Chord&) override { return base::ok(); }
    desktop::ReopenSummary summary() const override { return {}; }
    bool reopen(bool) override { return false; }
    desktop::Asked reopen_default() override { return {}; }
    base::Result<void> menu_pick(std::string_view) override { return base::ok(); }
    bool has_popup_menu() const override { return false; }
    base::Result<void> answer_popup_menu(const std::optional<std::string>&) override { return base::ok(); }
    bool has_file_dialog() const override { return false; }
    base::Result<void> answer_file_dialog(const std::optional<std::string>&) override { return base::ok(); }

  private:
    std::string key_;
    desktop::Rect frame_;
    bool floats_;
    std::optional<desktop::Point> pointer_;
};

// Builds the same events on every call, twelve to a round: a move, a press, four drag moves, a
// release, a key, a scroll, a file drag, a move to a key and a shortcut.
std::vector<tooling::Ev> script() {
    using namespace tooling::kind;
    std::vector<tooling::Ev> evs;
    for (int i = 0; evs.size() < 10'000; ++i) {
        // The factors share no divisor with 900 and 600, so the points spread over the whole area
        // before repeating: round 10 lands at (370, 530), round 11 at (407, 583), which is outside
        // all three windows.
        const float x = float((i * 37) % 900), y = float((i * 53) % 600);
        // All twelve events of a round carry one time, and rounds are 0.01 s apart, so time never
        // runs backwards.
        const double t = i * 0.01;
        const tooling::ev::Point at{x, y};
        evs.push_back({at, PointerMove{}, t});
        evs.push_back({at, PrimaryPress{}, t});
        for (int j = 1; j <= 4; ++j)
            evs.push_back({tooling::ev::PressOffset{float(j * 5), float(j * 3)}, PointerMove{}, t});
        // The same offset as the fourth drag move (4 * 5, 4 * 3), so the release happens where the
        // drag ended.
        evs.push_back({tooling::ev::PressOffset{20, 12}, PrimaryRelease{}, t});
        evs.push_back({tooling::ev::PressOffset{0, 0}, KeyPress{{}, {}, false}, t});
        evs.push_back({tooling::ev::PressOffset{0, 0}, ScrollStep{0, 4}, t});
        evs.push_back({at, FileDrag{tooling::DragPhase::Hover, {}}, t});
        evs.push_back({tooling::ev::Key{"go"}, PointerMove{}, t});
        evs.push_back(
            {tooling::ev::PressOffset{0, 0}, Chord{quarn::shortcuts::parse::Shortcut::from_raw(11, 1)}, t});
    }
    // 834 rounds make 10,008 events; the cut drops the last eight, so the script ends in the
    // middle of a drag, with a press and no release.
    evs.resize(10'000);
    return evs;
}

void BM_Route10kEvents(benchmark::State& state) {
    const auto evs = script();
    const virtual_desktop::VirtualDesktop desktop;
    for (auto _ : state) {
        // Windows and stack are made anew in each iteration, because routing changes them and the
        // script ends with a press held. Their construction is timed too, but it is three windows
        // against 10,000 events.
        std::vector<std::unique_ptr<desktop::DesktopWindow>> windows;
        windows.push_back(std::make_unique<IdleWindow>("main", desktop::Rect{0, 0, 600, 400}, false));
        // Overlaps main, and the palette below overlaps it in turn: (450, 200) is in main and
        // inspector, (750, 200) in inspector and palette. Only the palette floats.
        windows.push_back(
            std::make_unique<IdleWindow>("inspector", desktop::Rect{300, 150, 500, 400}, false));
        windows.push_back(std::make_unique<IdleWindow>("palette", desktop::Rect{700, 50, 200, 300}, true));
        desktop::WindowStack stack(std::move(windows));
        const desktop::RouteContext cx{desktop, 0, false};
        for (const tooling::Ev& e : evs) {
            if (!desktop::route(stack, e, e.time, cx).ok())
                state.SkipWithError("an event was refused");
            desktop::settle(stack, desktop, e.time);
        }
        benchmark::DoNotOptimize(stack.order.data());
    }
}
BENCHMARK(BM_Route10kEvents)->Unit(benchmark::kMillisecond);

} // namespace
