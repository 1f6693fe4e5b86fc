#pragma once
// What the window host asks of its runtime, answered by a `Runtime<S>`: the adapter between
// the host, which knows no state type, and the runtime of one window.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/quarn/clipboard/service.hpp"
#include "quarn/quarn/file_dialog/chooser.hpp"
#include "quarn/quarn/file_dialog/portal.hpp"
#include "quarn/quarn/fn_key/fn_key.hpp"
#include "quarn/quarn/host/port.hpp"
#include "quarn/quarn/native_menu/registry.hpp"
#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/popup_menu/presenter.hpp"
#include "quarn/quarn/runtime/frame/runtime.hpp"
#include "quarn/quarn/runtime/input/action.hpp"
#include "quarn/quarn/runtime/input/input_time.hpp"
#include "quarn/quarn/runtime/pointer/window_state.hpp"
#include "quarn/quarn/secure_input/secure_input.hpp"
#include "quarn/quarn/shortcuts/service.hpp"

namespace quarn::host {

// The application's hooks that run with its state.
template <class S>
struct Hooks {
    std::function<void(S&)> on_close;
    std::function<void(S&, bool active)> on_focus;
    // Asked on a primary press (points) that no window-drag element took: whether the press
    // moves the window, is the title bar's double click, or neither.
    std::function<WindowDrag(const S&, float x, float y, std::uint32_t clicks)> window_drag;
    // Offered each key press before the runtime queues it; true when the program used the key,
    // which then goes no further.
    std::function<bool(S&, const keys::KeyEvent&, el_tx::Tx&)> on_key;
};

// The queued actions a hidden window's handlers take at once rather than when it shows: window
// focus, key input, file drags, key presses and releases, and file-dialog results.
bool urgent(const runtime::action::Action& action);

// The adapter's side that reads and writes the runtime's core: all of it but the few calls that
// need the state's type, which `RuntimeAdapter<S>` below answers.
class CoreAdapter : public RuntimePort {
  public:
    explicit CoreAdapter(runtime::RuntimeCore& core);
    ~CoreAdapter() override;
    CoreAdapter(const CoreAdapter&) = delete;
    CoreAdapter& operator=(const CoreAdapter&) = delete;

    // The program's menus in the menu bar for as long as this window lives; the standard
    // menus come with the first window. Picks wake the window through `wake`.
    void attach_menus(const std::shared_ptr<native_menu::Registry>& registry, std::function<void()> wake,
                      bool force_standard);

    // A tooling run's hold on the program's menus: validated and picked from scripts, shown
    // nowhere.
    void attach_menus_headless(const std::shared_ptr<native_menu::Registry>& registry);

    // The program's global shortcuts, held for as long as this window lives. A press wakes the
    // window through `wake`; its handler runs with the state on the window's services pump.
    void attach_shortcuts(const std::shared_ptr<shortcuts::service::Service>& service,
                          std::function<void()> wake, bool headless);

    runtime::RuntimeCore& core();

    bool work_pending() const override;
    bool settle_work() const override;
    bool actions_queued() const override;
    bool urgent_actions_queued() const override;
    bool handler_requests() const override;
    bool drag_ends_waiting() const override;
    bool fits_content() const override;
    std::uint64_t frames() const override;
    void mark_rebuild(bool) override;

    bool frame(double dt, double rest) override;
    bool tick_timers() override;
    void schedule_wakes() override;
    bool take_wake_request() override;
    void drop_animation_wake() override;

    std::optional<window::Instant> next_wake() const override;
    std::optional<window::Instant> frame_time() const override;
    double clock_seconds() const override;

    // Where the clipboard service's answers to this window's pastes arrive, and what it calls
    // to wake the window for them.
    // The file chooser's answers wake it the same way.
    void connect_clipboard(std::function<void()> wake);

    // The runtime's copies go to the desktop's clipboard; a paste asked for a field reads it.
    // With the platform's service the answer comes back later, through the inbox; a run without
    // one (headless, tooling) has a clipboard in memory, whose answer is taken at once.
    void pump_clipboard() override;
    // The native window exists: drags of files over it reach this runtime.
    void window_created(std::uint64_t native_number);
    // Answers to pastes become paste actions for the place each was asked for; drops become
    // file drags at their point.
    bool take_wake_message() override;

    void set_visible(bool visible) override;
    void window_hidden() override;
    void set_window_active(bool active) override;
    void secure_input_off() override;
    bool secure_input_on() const;

    // The window tracks the Fn key (`WindowSpec::fn_key`): its states wait here until the
    // window's next step.
    void track_fn_key();
    fn_key::FnKey* fn_key();

    std::optional<std::string> take_title() override;
    host::RuntimeRequest take_request() override;
    bool take_minimise() override;
    bool requests_pending() const override;
    // A handler's request first; a window fitted to its content takes the fit's next.
    std::optional<host::FrameRequest> take_frame_request() override;

    void set_viewport(window::SizePt size, float scale) override;
    void resized(window::SizePt size, float scale) override;
    void set_transparent(bool) override;
    // Elements that hear of their rect on the screen are told at once when the window moves.
    bool set_screen_origin(window::Point origin) override;
    void invalidate_glyphs() override;
    bool follow_fonts() override;

    void begin_input(std::uint64_t event_ms) override;
    void end_input() override;
    bool pointer_moved(float x, float y) override;
    bool pointer_left() override;
    bool pointer_inside() const override;
    void set_double_click_interval(double seconds) override;
    bool primary_down(float x, float y) override;
    bool primary_up(float x, float y) override;
    bool secondary_down(float x, float y) override;
    bool secondary_up(float x, float y) override;
    bool other_button(std::uint8_t button, bool pressed) override;
    std::pair<std::uint8_t, std::uint32_t> cursor() const override;
    std::vector<window::help::Region> help_regions() const override;
    std::vector<window::panel::Region> hit_regions() const override;
    std::optional<window::help::Picture> tip_picture(std::string_view text) override;
    cursor::Cursor pointer_cursor() const override;
    WindowDrag take_window_drag() override;
    bool wheel(float dx, float dy, bool, std::uint8_t phase) override;
    bool gesture(bool rotation, float value, float x, float y, std::uint8_t phase) override;
    // A press meets the menu bar's key equivalents before the window maps it.
    bool key(const keys::KeyInput& k) override;
    // Picks the menus queued, run with the state; and the registry applied when it changed.
    bool poll_services() override;
    bool text(std::string_view s) override;
    bool composition(std::string_view s,
                     std::optional<std::pair<std::uint32_t, std::uint32_t>> caret) override;
    bool modifiers_changed(keys::Modifiers m) override;
    void modifiers_at_press(keys::Modifiers m) override;
    // The caret as the last frame drew it.
    std::optional<window::Rect> text_input_rect() const override;
    float pixel_scale() const override;

    std::size_t popups_queued() const override;
    bool finish_popup(std::optional<std::string> id) override;
    void drop_popups() override;
    bool present_popups(bool shown, bool) override;
    void set_popup_redraw(std::function<void()> redraw) override;
    void stop_interactions() override;
    bool answer_dialog(std::optional<std::vector<std::string>> paths) override;
    void drain_dialogs() override;
    bool dialog_pending() const override;
    // The desktop portal's dialog when the session has a bus, else the desktop's chooser as a
    // child: either shows the dialog asked for while the window goes on drawing, and its answer
    // comes back through the services wake. With neither the dialog ends cancelled.
    bool present_dialogs(bool) override;
    void fail_dialog(std::string_view message) override;
    void set_title_insets(float leading, float trailing) override;
    // The look the program gives its window ("dark" or "light"); none follows the desktop's.
    void force_look(std::optional<std::string> look);
    // The look a window that follows the desktop takes while the desktop states none.
    void set_unstated_look(bool dark);
    // The desktop's settings as last told: light or dark (unless the program chose), the accent
    // and its focus rings, and reduced motion. Each change rebuilds the window's views.
    bool follow_desktop() override;
    void start_event_log() override;
    std::uint8_t background_is_dark() const override;
    std::optional<std::string> pick_menu(std::string_view key) override;
    std::optional<std::string> press_shortcut(const shortcuts::parse::Shortcut& chord) override;
    tooling::WindowState window_state() const override;

  private:
    // What only the state's type can do, answered by `RuntimeAdapter<S>`.
    // One display frame of `dt` seconds after `catch_up` seconds missed; true when another is wanted.
    virtual bool step(double dt, double catch_up) = 0;
    // Runs `handler` with the state the way the runtime runs handlers; its answer decides a rebuild.
    virtual bool run_handler(const std::function<bool(native_menu::StateRef, el_tx::Tx&)>& handler) = 0;
    // The program's hooks (`Hooks<S>`); the `has_` answers say whether the program gave one.
    virtual std::function<void(bool active)> focus_hook() = 0;
    virtual bool has_window_drag_hook() const = 0;
    virtual WindowDrag window_drag_hook(float x, float y, std::uint32_t clicks) = 0;
    virtual bool has_key_hook() const = 0;
    virtual bool key_hook(const keys::KeyEvent& event) = 0;

    // The front pop-up menu for tooling: its menu's JSON, with whether it is open, what it is
    // anchored to and how many wait behind it.
    std::optional<std::string> popup_state_json() const;

    // Requests other threads made of the shortcut engine, then the presses that came in: each
    // runs its chord's handler with the press's text in the context.
    bool run_shortcuts();

    // The focused field's selected text becomes the primary selection, as X11 programs expect
    // of a selection; a protected field's never does.
    void offer_primary(clipboard::service::Service& service);
    // A middle press over a text field pastes the primary selection there, as plain text.
    void paste_primary();
    // How much a paste into `field` may take: a rich editor everything, a plain field text and
    // HTML, a protected field (or the window) the plain text only.
    std::uint8_t copy_class(const std::optional<std::string>& field) const;
    // A drag-out the runtime started goes to the platform at once, while the button is still
    // held; its end comes back through the inbox. Without a platform it ends, not dropped.
    void begin_drag_out();
    static clipboard::service::Write clipboard_write(el_tx::ClipboardWrite w);

    // The runtime's pop-up requests as the presenter takes them: the front one shows.
    struct Popups;

    // The menu bar as a pop-up at the content's top-left corner, top-level menus as submenus;
    // a pick does what the item does from its key.
    void open_menu_bar();

    static std::vector<popup_menu::PopupMenu::Item>
    menu_bar_items(const native_menu::Menu& menu, std::vector<std::shared_ptr<native_menu::Entry>>& entries);

    // What a menu item does, picked from the menu bar or matched by a press (`k`): a program
    // item runs, a standard item acts through the window; Hide and Quit act on the program.
    // About, Services, Hide Others and Show All have nothing to do here: false.
    bool run_menu_item(native_menu::Entry& e, const keys::KeyInput* k);
    void menu_pick(native_menu::Entry& e);

    // This window has the keyboard: the menus act on it.
    void focus_menus();

    // A press an item matched: an item with nothing to do here lets the press through.
    bool menu_key(native_menu::Entry& hit, const keys::KeyInput& k);

    // The window's own key path, with the record a menu parked for this press. The runtime
    // carries it out after the press's handlers declined it (in the press's frame); a press it
    // can't take that way carries it out here.
    bool window_key(const keys::KeyInput& k);

    static runtime::action::MenuCommand menu_command(native_menu::PendingKey record);

    // The menu's command for a press the runtime could not queue it with. A window command is
    // not repeated by a held key.
    bool carry_out(const runtime::action::MenuCommand& command, bool repeat);

    // The height the content asked for, at the viewport's width: instant, or with the layout's
    // spring.
    std::optional<host::FrameRequest> take_content_fit();

    // Secure entry is on exactly while a protected field has the keyboard in the active window.
    void follow_secure_input();

    // Each queued state of the Fn key, in order; true when one asked for a frame.
    bool take_fn_key();

    // zenity shows `dialog`; true when the dialog ended at once (there is no zenity).
    bool start_chooser(const file_dialog::Pending& dialog);

    // The portal's dialog ended: its path, or nothing for a cancel or a failure (which is
    // printed). A session without a portal hands the dialog to zenity.
    bool take_portal_answer();

    // The chooser ended: its path (or its cancel) goes to the handler that asked.
    bool take_chooser_answer();
    // Ends the dialog that waits to be shown with a failure; true when there was one.
    bool fail_pending_dialog(std::string_view message);

    runtime::RuntimeCore& core_;
    runtime::pointer::Activation activation_;
    std::unique_ptr<input_time::Scope> scope_; // the event's input time while it is handled
    std::uint64_t frames_ = 0;
    std::optional<std::chrono::steady_clock::time_point> last_press_;
    std::uint32_t clicks_ = 0;
    WindowDrag window_drag_ = WindowDrag::None;
    std::shared_ptr<clipboard::service::Inbox> inbox_ = std::make_shared<clipboard::service::Inbox>();
    std::optional<std::uint64_t> native_number_;
    native_menu::KeyWindow key_window_;
    std::optional<native_menu::Menus> menus_;
    std::weak_ptr<native_menu::Registry> registry_;
    bool routing_ = false; // a press is on the window's key path: no second menu match
    std::unique_ptr<Popups> popups_;
    std::optional<popup_menu::Presenter> presenter_;
    std::function<void()> services_wake_;
    std::optional<std::string> forced_look_;
    bool unstated_dark_ = true;
    std::unique_ptr<file_dialog::PortalDialog> portal_dialog_; // the portal's dialog being shown
    std::optional<file_dialog::Pending> asked_dialog_;         // what it shows, for zenity without a portal
    std::unique_ptr<file_dialog::Chooser> chooser_;            // zenity's dialog being shown
    std::weak_ptr<shortcuts::service::Service> shortcut_service_;
    std::shared_ptr<shortcuts::service::Presses> shortcut_presses_ =
        std::make_shared<shortcuts::service::Presses>();
    std::optional<shortcuts::service::Guard> shortcut_guard_; // released first: the chords go with the window
    secure_input::SecureInput secure_input_{secure_input::x11_backend()};
    std::optional<fn_key::FnKey> fn_key_;
    window::Point origin_{0, 0};
    bool quit_ = false;
    bool minimise_ = false;
    std::function<void()> popup_redraw_;
    std::array<std::uint64_t, 4> primary_mark_{};
    std::uint64_t primary_hash_ = 0;
};

template <class S>
class RuntimeAdapter final : public CoreAdapter {
  public:
    RuntimeAdapter(runtime::Runtime<S>& rt, Hooks<S> hooks)
        : CoreAdapter(rt.core()), rt_(rt), hooks_(std::move(hooks)) {}

    bool run_close_hook() override {
        if (!hooks_.on_close)
            return false;
        rt_.set_state([&](S& s) { hooks_.on_close(s); });
        return true;
    }

  private:
    bool step(double dt, double catch_up) override { return rt_.frame_split(catch_up, dt); }
    bool run_handler(const std::function<bool(native_menu::StateRef, el_tx::Tx&)>& handler) override {
        return rt_.run_handler(
            [&](S& s, el_tx::Tx& tx) { return handler(native_menu::StateRef::of(s), tx); });
    }
    std::function<void(bool)> focus_hook() override {
        if (!hooks_.on_focus)
            return nullptr;
        return [this](bool on) { rt_.set_state([&](S& s) { hooks_.on_focus(s, on); }); };
    }
    bool has_window_drag_hook() const override { return bool(hooks_.window_drag); }
    WindowDrag window_drag_hook(float x, float y, std::uint32_t clicks) override {
        return hooks_.window_drag(rt_.state(), x, y, clicks);
    }
    bool has_key_hook() const override { return bool(hooks_.on_key); }
    bool key_hook(const keys::KeyEvent& event) override {
        return rt_.run_handler([&](S& s, el_tx::Tx& tx) { return hooks_.on_key(s, event, tx); });
    }

    runtime::Runtime<S>& rt_;
    Hooks<S> hooks_;
};

} // namespace quarn::host
