#pragma once
// The clipboard worker's X side as its files share it: the requests the program posts, and the
// session on the worker's own connection that serves them (selections in selection.cpp, drags
// out of the windows in drag_source.cpp).

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "base/fd.hpp"
#include "base/secret.hpp"
#include "quarn/quarn/clipboard/drop_items.hpp"
#include "quarn/quarn/platform/x11/selection.hpp"

namespace quarn::platform::x11 {

namespace service = clipboard::service;
using Clock = std::chrono::steady_clock;

struct SelectionWorker::Shared {
    struct StopRequest {};
    struct ClearRequest {};
    struct DropsRequest {
        std::uint64_t window = 0;
        std::weak_ptr<service::Inbox> to;
    };
    struct ReadRequest {
        service::ReadTarget target;
        std::weak_ptr<service::Inbox> to;
    };
    struct DragOutRequest {
        service::DragOut out;
        service::DragOutDone done;
    };
    using Request =
        std::variant<service::Write, ReadRequest, ClearRequest, DropsRequest, DragOutRequest, StopRequest>;

    std::mutex mutex;
    std::deque<Request> queue;
    base::Fd wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    bool started = false;
    bool done = false;
    std::condition_variable done_cv;
    std::thread thread;

    void post(Request r) {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(r));
        }
        std::uint64_t one = 1;
        (void)!::write(wake.get(), &one, sizeof one);
    }
};

namespace selection_detail {

// Another client gets this long to answer a request, or to take the next step of a transfer.
constexpr auto REPLY_WAIT = std::chrono::seconds(1);
// Large answers travel in steps of this many bytes (INCR).
constexpr std::size_t STEP_BYTES = 256 * 1024;
// The part of the stop budget spent handing a copy to the clipboard manager.
constexpr auto SAVE_SHARE = std::chrono::milliseconds(200);

struct FreeEvent {
    void operator()(xcb_generic_event_t* e) const { std::free(e); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeEvent>;

inline std::uint8_t kind(const Event& e) { return e->response_type & 0x7f; }

using Request = SelectionWorker::Shared::Request;
using ReadRequest = SelectionWorker::Shared::ReadRequest;
using ClearRequest = SelectionWorker::Shared::ClearRequest;
using StopRequest = SelectionWorker::Shared::StopRequest;
using DropsRequest = SelectionWorker::Shared::DropsRequest;
using DragOutRequest = SelectionWorker::Shared::DragOutRequest;

// The version of the drag-and-drop protocol spoken here.
constexpr std::uint32_t XDND_VERSION = 5;

class Session {
  public:
    explicit Session(std::shared_ptr<SelectionWorker::Shared> shared) : shared_(std::move(shared)) {}
    ~Session() { disconnect(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void run();

  private:
    struct Owned {
        service::Write write;
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        std::optional<Clock::time_point> deadline; // a watched secret
        // Each target's bytes, made at the first request: a large copy asked for again (or
        // in steps by several readers) is encoded once.
        std::unordered_map<std::string, std::shared_ptr<const base::SecretString>> encoded;
        std::vector<xcb_atom_t> targets; // the TARGETS answer, once made
    };
    // An answer that travels in steps: the next step goes when the requestor deletes the last.
    struct Outgoing {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        xcb_atom_t type = 0;
        std::shared_ptr<const base::SecretString> data;
        std::size_t sent = 0;
        Clock::time_point deadline;
    };
    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        base::SecretString bytes;
    };
    // A drag from another program over one of the windows.
    struct Drag {
        xcb_window_t source = 0;
        xcb_window_t target = 0;
        std::weak_ptr<service::Inbox> inbox;
        std::vector<xcb_atom_t> types;
        std::vector<std::string> type_names;
        std::vector<std::string> paths;
        clipboard::drop_items::Plan plan;
        std::string proposed;           // the file name a direct-save source proposed
        std::vector<std::string> names; // what the window hears at the enter
        bool ready = false;             // its files were read
        bool entered = false;           // the window heard its enter
        xcb_atom_t action = XCB_NONE;   // the action accepted at the last position; none: refused
        float x = 0, y = 0;
        std::optional<std::array<std::uint32_t, 5>> waiting; // a position that came while reading
    };

    bool connect();
    void disconnect();
    xcb_atom_t atom(std::string_view name);
    std::string name_of(xcb_atom_t a);
    void names_of(const std::vector<xcb_atom_t>& list);
    xcb_atom_t selection_atom(service::Selection s) {
        return s == service::Selection::Primary ? xcb_atom_t(XCB_ATOM_PRIMARY) : atom("CLIPBOARD");
    }
    Owned* owned_for(xcb_atom_t selection);

    Event next_event(Clock::time_point deadline);
    Event wait_for(const std::function<bool(const Event&)>& wanted, Clock::time_point deadline);
    void handle(const Event& e);
    void serve(const xcb_selection_request_event_t& r);
    bool put(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target, Owned& o);
    bool put_multiple(xcb_window_t requestor, xcb_atom_t property, Owned& o);
    void step(const xcb_property_notify_event_t& p);
    void lost(const xcb_selection_clear_event_t& c);
    std::optional<Property> read_property(xcb_window_t w, xcb_atom_t property, std::size_t limit);
    std::optional<base::SecretString> convert(xcb_atom_t selection, xcb_atom_t target, std::size_t limit,
                                              bool& answered);
    // Gives up a transfer in steps: the next answers arrive in a property of a new name.
    void abandon();
    xcb_timestamp_t server_time();
    xcb_window_t owner(xcb_atom_t selection);

    void serve_write(service::Write w);
    void serve_read(ReadRequest r);
    void fail_read(ReadRequest r, base::Error why);
    void expire(std::optional<Owned>& slot);
    void finish(std::optional<Owned>& slot, service::WriteState state);
    void check_deadlines();
    void save_to_manager(Clock::time_point deadline);
    std::optional<Clock::time_point> next_deadline() const;

    void serve_drops(const DropsRequest& r);
    void mark_aware(xcb_window_t w);
    void client_message(const xcb_client_message_event_t& m);
    void drag_enter(xcb_window_t target, const std::array<std::uint32_t, 5>& d);
    void drag_position(const std::array<std::uint32_t, 5>& d);
    void drag_end(bool dropped);
    // What a taken drop leaves on disk (drop_files.cpp): the dragged files as they are, or
    // the data and promised files written into the drops folder. Empty when nothing came.
    std::vector<std::string> drop_paths(const Drag& g);
    std::optional<std::string> write_image(const Drag& g, const std::string& folder);
    std::optional<std::string> direct_save(const Drag& g, const std::string& folder);
    xcb_atom_t choose_action(xcb_atom_t asked);
    // A client message sent to `to` about the window `about` (a proxy's target), else `to`.
    void send_client(xcb_window_t to, xcb_atom_t type, const std::array<std::uint32_t, 5>& data,
                     xcb_window_t about = XCB_NONE);

    // A drag out of one of the windows (drag_source.cpp): this thread holds the pointer and
    // the keyboard until the button is released or Escape is pressed.
    struct Source;
    void serve_drag_out(DragOutRequest r);
    std::uint8_t run_drag(Source& d);
    void drag_motion(Source& d, std::int16_t x, std::int16_t y, std::uint16_t state);
    void send_position(Source& d);
    std::uint8_t drag_drop(Source& d);
    void drag_leave(Source& d);
    xcb_window_t top_level_at(std::int16_t x, std::int16_t y, xcb_window_t skip);
    std::pair<xcb_window_t, std::uint32_t> aware_window_at(xcb_window_t top, std::int16_t x, std::int16_t y);
    std::optional<std::uint32_t> window_property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type);
    xcb_window_t make_picture_window(const service::DragOut& out, std::int16_t x, std::int16_t y);
    std::vector<xcb_keycode_t> keycodes_of(std::uint32_t keysym);
    bool stop_asked();

    std::shared_ptr<SelectionWorker::Shared> shared_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t win_ = 0;
    std::size_t step_bytes_ = STEP_BYTES;
    std::unordered_map<std::string, xcb_atom_t> atoms_;
    std::unordered_map<xcb_atom_t, std::string> names_;
    std::optional<Owned> owned_[3]; // CLIPBOARD, PRIMARY, and XdndSelection during a drag out
    std::list<Outgoing> outgoing_;
    xcb_window_t root_ = 0;
    std::unordered_map<xcb_window_t, std::weak_ptr<service::Inbox>> drop_windows_;
    std::optional<Drag> drag_;
    std::string receiving_ = "QUARN_SELECTION"; // the property answers arrive in
    std::uint64_t abandoned_ = 0;
};

} // namespace selection_detail
} // namespace quarn::platform::x11
