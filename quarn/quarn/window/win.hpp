#pragma once
// The native state of one window that its draw paces by: the GPU surface and its
// configuration, the display link, the presents-with-transaction flags, the shape shadow's
// share of the present log, the straight-alpha pass, and the retry and reveal state of the
// first frame. The platform's side (visibility, focus, occlusion) is behind `WinNative`.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "quarn/quarn/display_link/display_link.hpp"
#include "quarn/quarn/gpu/surface.hpp"
#include "quarn/quarn/present_time/present_time.hpp"
#include "quarn/quarn/surface_alpha/surface_alpha.hpp"
#include "quarn/quarn/window/launch_drawables.hpp"
#include "quarn/quarn/window/pacing.hpp"
#include "quarn/quarn/window/translucency.hpp"

namespace quarn::window::win {

using pacing::Clock;
using pacing::Duration;
using pacing::Instant;

inline constexpr auto READY_DEADLINE = std::chrono::seconds(1);
inline constexpr auto REVEAL_TIMER = std::chrono::seconds(2);
inline constexpr auto FIRST_FRAME_RETRY = std::chrono::milliseconds(16);
inline constexpr auto MISS_BACKOFF = std::chrono::milliseconds(250);

// The reveal of a window that stays hidden until it has drawn.
struct FirstFrame {
    std::optional<Instant> poll_at;
    Instant give_up_at{};
    std::optional<Instant> ready_deadline;
    bool ready = false;
    bool reveal_requested = false;
    bool drawn = false;
    bool revealed = false;

    void opened(Instant at);
    Instant prepare(Instant now);
    bool request_reveal(bool pending_work, bool already_visible, Instant now);
    // A miss: when to try again (none while the reveal timer polls); the interval doubles.
    std::optional<Instant> missed(Instant now, Duration& interval);
    void skipped(Instant at);
    bool ready_due(Instant now) const;
    std::optional<Instant> ready_deadline_now() const;
};

// The custom shadow of a shaped window: redrawn once a frame drawn after a shape change has
// been presented.
struct ShapeShadow {
    enum State : std::uint8_t { Idle = 0, RedrawWanted = 1, Waiting = 2 };
    std::shared_ptr<present_time::Log> log;
    std::uint8_t state = Idle;
    std::uint64_t target = 0;
    std::uint64_t seen = 0; // the drawable count last seen
    void set_state(std::uint8_t s) {
        state = s;
        log->set_wake_on_present(s != Idle);
    }
    // After a present: a wanted redraw now waits for this frame's image.
    void presented();
    // Redraws the shadow (through `invalidate`) once the awaited image was shown.
    void turn(const std::function<void()>& invalidate);
};

// What the platform does for the window.
class WinNative {
  public:
    virtual ~WinNative() = default;
    virtual bool occluded() const = 0;
    virtual void show(bool focus) = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    // The platform's "present with the window's transaction"; X11 has no such thing.
    virtual void write_presents_with_transaction(bool) {}
    virtual void wake() {}
};

// Shared with the window's system materials, which vote too.
using TransactionFlags = translucency::PresentVotes;

class Win {
  public:
    enum class Kind : std::uint8_t { Plain, Panel };

    Win(Kind kind, std::unique_ptr<gpu::Surface> surface, WinNative* native);

    // Parks the display link, drops a stored blank, and clears the pacing request.
    void stop_pacing();
    void present_with_transaction(bool on);
    void set_material_request(bool on);
    void set_live_resize(bool on);
    display_link::Pacing pacing_state(bool frames_wanted) const;
    // The next frame's tick: a period after `now` while the link runs.
    std::optional<Instant> next_tick(Instant now) const;
    // Configures the surface for a new size (each side at least 1); false when unchanged.
    bool resize_surface(std::uint32_t width, std::uint32_t height);
    bool natively_occluded() const { return native_ && native_->occluded(); }
    void hide();
    void show(bool focus);
    void focus();
    // After a successful present: the backoffs start over.
    void presented_ok();

    Kind kind;
    std::unique_ptr<gpu::Surface> surface;
    // The present-time log's hook on the surface; released before the surface.
    std::optional<present_time::LayerHook> present_hook;
    std::optional<display_link::DisplayLink> link;
    TransactionFlags transaction;
    std::optional<ShapeShadow> shadow;
    // The desktop's material behind the regions the frames reserve; none until made.
    std::optional<system_material::Materials> materials;
    std::unique_ptr<surface_alpha::AlphaSurface> alpha;
    LaunchDrawables launch;
    Duration miss_backoff = MISS_BACKOFF;
    Duration first_frame_retry = FIRST_FRAME_RETRY;
    FirstFrame first_frame;
    pacing::HiddenPace hidden;

  private:
    void apply_transaction();
    WinNative* native_;
};

} // namespace quarn::window::win
