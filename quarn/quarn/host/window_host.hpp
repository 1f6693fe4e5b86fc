#pragma once
// The application window host: one application window's driver behind the host table. It
// creates the native window and its surface (hidden, shown, or revealed after its first
// frame), shows, activates, hides (keeping or releasing the window), closes, settles a
// content-fitted window before it shows, pumps the services the rest of the framework left
// for the window, parks and skips frames, and applies the runtime's window requests and the
// size, position and placement requests. It knows the runtime only through `RuntimePort`
// and the window system only through `NativeWindow`/`WindowSystem`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/app/app_spec.hpp"
#include "quarn/quarn/app/shared.hpp"
#include "quarn/quarn/cursor/os_cursor.hpp"
#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/window/any_host.hpp"
#include "quarn/quarn/window/frame_anim.hpp"
#include "quarn/quarn/window/handle.hpp"
#include "quarn/quarn/window/help.hpp"
#include "quarn/quarn/window/native.hpp"
#include "quarn/quarn/window/resize_border.hpp"
#include "quarn/quarn/window/sizing.hpp"
#include "quarn/quarn/window/title_buttons.hpp"
#include "quarn/quarn/window/win.hpp"

namespace quarn::host {

inline constexpr const char* FIRST_FRAME_LATE = "launcher first frame was not ready within two seconds";
inline constexpr const char* NO_PRESENT = "the GPU adapter can't present to this window";
// How far below the pointer a tool tip opens (points).
inline constexpr float TIP_BELOW_POINTER = 20;

// The runtime's next frame is due no sooner than a sixtieth of a second after its frame time.
std::optional<window::Instant> frame_deadline(std::optional<window::Instant> wake,
                                              std::optional<window::Instant> frame_time);

// The window system's attributes for a window of these options.
window::WindowAttrs window_attrs(const window::WindowOptions& options, const std::string& title,
                                 std::optional<window::SizePt> app_min, bool active, window::SizePt size);

class WindowHost;

// Draws and presents one frame of the window (the draw step); without one, a frame counts as
// drawn at once.
class FrameDrawer {
  public:
    virtual ~FrameDrawer() = default;
    virtual void draw_frame(WindowHost& host, window::EventLoop& loop) = 0;
};

struct HostConfig {
    std::string key = "main";
    std::string name; // the title until the runtime sets one
    window::WindowOptions options;
    window::SizePt launch_size{800, 600};
    std::optional<window::SizePt> run_size; // --size: applies once
    std::optional<window::SizePt> min_size; // the application's
    bool launcher = false;                  // created hidden, revealed after its first frame
    bool panel = false;
    // Which clicks the panel takes; in Regions mode, those on the pickable areas of its frame.
    window::panel::InputMode panel_input = window::panel::InputMode::Legacy;
    bool show_at_launch = true;
    bool hide_on_close = false;
    bool release_when_hidden = false;
    bool keeps_alive = true;
    bool colour = false; // draw through the surface format's linear twin
    // The window draws its own close, minimise and zoom buttons, the close button's top-left
    // corner here (points from the content's top-left).
    std::optional<std::pair<float, float>> title_buttons;
    // The window's handle: it carries the window's number while the window exists.
    std::optional<window::WindowHandle> handle;
    std::function<bool(bool)> on_reopen;
    std::function<void(const app::WindowCreated&)> on_first_created; // once in the host's life
    std::function<void(const app::WindowCreated&)> on_window_created;
    // Once, when the window first shows a ready frame, or when a window waiting for its first
    // frame passed its ready deadline without one (so nobody waits on it for ever).
    std::function<void(const app::WindowCreated&)> on_ready;
    // What happened to the window: "created", "shown", "hidden", "released", "closed".
    std::function<void(std::string_view event, const app::WindowCreated&)> on_event;
};

class WindowHost {
  public:
    WindowHost(HostConfig config, RuntimePort& runtime, app::Handle shared, FrameDrawer* drawer = nullptr);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // The host table.
    void turn(window::EventLoop& loop, const window::StartCause& cause);
    std::optional<window::Instant> next_deadline(window::Instant now);
    std::optional<window::Instant> next_deadline() { return next_deadline(window::Clock::now()); }
    void resume(window::EventLoop& loop);
    void wake(window::EventLoop& loop, window::WakeEvent event);
    bool owns(window::WindowId id) const { return native_ && native_->id() == id; }
    void window_event(window::EventLoop& loop, window::WindowId id, const window::WindowEvent& event);
    // The loop's per-turn step after the turn's events: font changes, the first-frame
    // handshake, file dialogs that can't show, and what a hidden window can't leave queued.
    bool step(window::EventLoop& loop);
    bool closed() const { return closed_; }
    void close_at_exit();
    void shutdown();
    bool keeps_alive() const { return config_.keeps_alive; }
    window::HostStatus status() const;
    bool reopen_hook(window::EventLoop& loop, bool some_shown);
    void poll_requests(window::EventLoop& loop);
    void reopen(window::EventLoop& loop);

    // Visibility.
    void show(window::EventLoop& loop);
    void activate(window::EventLoop& loop, std::optional<std::string> token);
    void set_visibility(window::EventLoop& loop, const window::Visibility& v);
    void hide(window::EventLoop& loop);
    void close(window::EventLoop& loop);
    bool settle(window::EventLoop& loop);
    void apply_requests(window::EventLoop& loop);

    // Services, parking and skipped frames.
    void pump_services(window::EventLoop& loop, bool services_wake);
    void park(window::EventLoop& loop);
    void skip_frame(window::EventLoop& loop, gpu::Missed kind, bool frame_ran);

    // Size, position and placement.
    void apply_frame_request(window::EventLoop& loop, bool animate);
    void set_placement(window::EventLoop& loop, const window::Placement& placement);
    void set_position(window::EventLoop& loop, window::WindowPosition position);

    void create_window(window::EventLoop& loop, std::optional<std::string> token, bool show);
    void draw(window::EventLoop& loop);
    // The draw presented the window's first frame: a window waiting for it is revealed.
    void first_frame_presented(window::EventLoop& loop);

    // What the draw and tests read.
    window::NativeWindow* native() const { return native_.get(); }
    window::win::Win* win() const { return win_.get(); }
    RuntimePort& runtime() const { return rt_; }
    const HostConfig& config() const { return config_; }
    bool visible() const { return visible_; }
    bool occluded() const { return occluded_; }
    bool live_visible() const { return live_visible_; }
    bool parked() const { return parked_; }
    bool suspended() const { return suspended_; }
    bool resumed() const { return resumed_; }
    bool has_gpu() const { return gpu_ != nullptr; }
    const std::shared_ptr<window::WindowGpu>& gpu() const { return gpu_; }
    std::optional<std::uint64_t> last_activation() const { return last_activation_; }
    std::optional<window::Instant> retry_at() const { return retry_at_; }
    void set_retry_at(std::optional<window::Instant> at) { retry_at_ = at; }
    // Asks the window system for a redraw; a draw that follows with no other event between
    // may find the frame unchanged.
    void request_redraw();
    // Set when the host asked for a redraw and no other event came since; the draw takes it.
    bool take_needs_draw() { return std::exchange(needs_draw_, false); }
    std::optional<window::FrameAnim>& frame_anim_slot() { return anim_; }
    // The runtime's screen origin follows the window's.
    void refresh_screen_origin() {
        if (native_)
            refresh_origin();
    }
    // The draw moved the window along its frame animation.
    void set_viewport_to_window();
    // The draw ended the window (a frame limit was reached); the loop shuts it down.
    void set_closed() { closed_ = true; }
    const std::optional<window::FrameAnim>& frame_anim() const { return anim_; }
    window::SizePt launch_size() const { return config_.launch_size; }
    // The buttons the draw paints over the frame; none for a window without them.
    const window::title_buttons::Group* title_buttons() const { return buttons_ ? &*buttons_ : nullptr; }
    // The tool tips of the runtime's help texts and the pointer resting on them.
    const window::help::Resting& tips() const { return tips_; }
    std::optional<window::Placement> placement() const { return placement_; }
    std::optional<window::WindowPosition> position() const { return position_; }

  private:
    void publish();
    // Advances the runtime without drawing; true when it changed something.
    bool advance();
    void reveal(window::EventLoop& loop);
    void mark_shown();
    // Once the window is on screen with its first frame: the ready file (QUARN_READY_DIR).
    void signal_ready();
    // The ready hook and file, once in the host's life.
    void signal_ready_now();
    void release();
    void leave_screen();
    void place_now();
    void refresh_origin();
    void set_viewport_from_window();
    void resized(std::int32_t width, std::int32_t height);
    void input_event(window::EventLoop& loop, const window::WindowEvent& e);
    bool button(window::EventLoop& loop, const window::WindowEvent& e, float scale);
    void window_drag(window::EventLoop& loop, WindowDrag request);
    // A press or release the title-bar buttons took: true when it was theirs.
    bool title_button(const window::WindowEvent& e, float x, float y);
    // The edge of the invisible resize border under (x, y): a window that draws its own title
    // bar has one while it can be resized (not maximised, not in full screen).
    window::resize_border::Edge border_at(float x, float y) const;
    // A press or release on the border: true when it was the border's.
    bool border_button(const window::WindowEvent& e, float x, float y);
    void title_button_action(window::EventLoop& loop, window::title_buttons::Button b);
    // After a draw: the tool tips follow the frame's help texts.
    void sync_tips(window::Instant now);
    // After a draw: a panel that takes clicks in regions takes them where the frame's content
    // would take a press.
    void sync_panel_regions();
    // Puts the tip due on screen, or takes it off.
    void apply_tip();
    // Shows the runtime's cursor for the pointer's place when it changed.
    void apply_cursor();
    void apply_ime_rect();
    void fail(const std::string& text);
    // The program's icon, as last set, on the window.
    void apply_icon(window::NativeWindow& native);
    void emit(std::string_view event, std::uint64_t number);

    HostConfig config_;
    RuntimePort& rt_;
    app::Handle shared_;
    FrameDrawer* drawer_;
    std::unique_ptr<window::NativeWindow> native_;
    std::unique_ptr<window::win::Win> win_;
    std::shared_ptr<window::WindowGpu> gpu_;
    std::optional<std::string> title_;
    std::optional<window::Placement> placement_;
    std::optional<window::WindowPosition> position_;
    std::optional<window::FrameAnim> anim_;
    std::optional<window::title_buttons::Group> buttons_;
    std::optional<window::title_buttons::Button> button_action_; // acted on once the input ends
    window::help::Resting tips_;
    std::optional<window::Point> origin_;
    std::optional<window::Instant> settle_deadline_; // occlusion settle
    std::optional<window::Instant> retry_at_;
    std::optional<std::uint64_t> last_activation_;
    window::SizePt viewport_{0, 0};
    float viewport_scale_ = 0;
    std::optional<window::SizePt> expected_size_; // a content size the host itself asked for
    // The sizes the frame animation put the window at, newest last, whose resize reports may
    // still be on their way: any other size is the user's.
    std::vector<window::SizePt> animated_sizes_;
    keys::Modifiers modifiers_;
    bool control_click_ = false;
    cursor::OsCursor cursor_; // what the window shows as the pointer
    window::resize_border::Edge edge_ = window::resize_border::Edge::Off; // the border under the pointer
    bool border_press_ = false;                                           // the held press is the border's
    std::optional<window::Rect> ime_rect_; // the caret the input method was last told about
    std::int8_t level_ = 0;
    // The icon generation the native window shows; NO_ICON_YET until its first icon goes on.
    static constexpr std::uint64_t NO_ICON_YET = ~std::uint64_t{0};
    std::uint64_t icon_generation_ = NO_ICON_YET;
    bool resumed_ = false;
    bool closed_ = false;
    bool visible_ = false;
    bool occluded_ = false;
    bool needs_draw_ = false;
    bool live_visible_ = false;
    bool suspended_ = true;
    bool created_once_ = false;
    bool parked_ = false;
    bool second_window_ = false;
    bool ready_signalled_ = false;
};

} // namespace quarn::host
