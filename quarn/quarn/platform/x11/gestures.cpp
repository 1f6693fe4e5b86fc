/*
 * Turns XInput pinch events into window events and queues them until the owner collects them.
 * select_pinches asks the server for the events and yields the extension opcode, which
 * watch_pinches needs to recognise them in SDL's event stream. From then on on_event turns each
 * matching event into a record, Pinches::map turns the record into per-event changes, and the
 * results wait in g_pending for take_pinches. The queue, the opcode and the running scale are
 * plain globals without a lock.
 */
#include "quarn/quarn/platform/x11/gestures.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>

namespace quarn::platform::x11 {

std::optional<PinchRecord> pinch_record(int evtype, const XIGesturePinchEvent& e) {
    PinchRecord r;
    switch (evtype) {
    case XI_GesturePinchBegin:
        r.stage = PinchRecord::Stage::Begin;
        break;
    case XI_GesturePinchUpdate:
        r.stage = PinchRecord::Stage::Update;
        break;
    case XI_GesturePinchEnd:
        r.stage = PinchRecord::Stage::End;
        break;
    default:
        return std::nullopt;
    }
    r.cancelled = (e.flags & XIGesturePinchEventCancelled) != 0;
    r.x = static_cast<float>(e.event_x);
    r.y = static_cast<float>(e.event_y);
    r.scale = e.scale;
    r.delta_angle = e.delta_angle;
    return r;
}

// Divides each total scale by the last usable one to get the change. Totals of 1, 1.2 and 1.5 give
// magnifications of 0, 0.2 and 0.25. After an unusable scale the old total stays, so the next good
// event covers the whole step.
std::vector<window::WindowEvent> Pinches::map(const PinchRecord& r) {
    using K = window::WindowEvent::Kind;
    // A pinch begins at scale 1; a scale that is no positive number changes nothing.
    if (r.stage == PinchRecord::Stage::Begin)
        last_scale_ = 1;
    const bool usable = std::isfinite(r.scale) && r.scale > 0;
    const double magnification = usable && last_scale_ > 0 ? r.scale / last_scale_ - 1 : 0;
    if (usable)
        last_scale_ = r.scale;
    const std::int32_t phase = r.stage == PinchRecord::Stage::Begin ? 0
                               : r.stage == PinchRecord::Stage::End ? 2
                                                                    : 1;
    auto event = [&](K kind, double value) {
        window::WindowEvent e(kind, phase);
        e.x = r.x;
        e.y = r.y;
        e.dx = static_cast<float>(value);
        return e;
    };
    std::vector<window::WindowEvent> out;
    out.push_back(event(K::Pinch, r.cancelled ? 0.0 : magnification));
    const double angle = std::isfinite(r.delta_angle) && !r.cancelled ? r.delta_angle : 0.0;
    // Begin and end carry a rotation even at angle 0, so a rotation has both its ends; an update
    // without a turn adds none.
    if (phase != 1 || angle != 0)
        out.push_back(event(K::Rotation, angle));
    if (r.stage == PinchRecord::Stage::End)
        last_scale_ = 1;
    return out;
}

namespace {

// Errors of the requests below are answers, not faults: kept here instead of ending the
// program through Xlib's default handler.
int g_error = 0;
int note_error(Display*, XErrorEvent* e) {
    g_error = e->error_code;
    return 0;
}

} // namespace

bool select_pinches(Display* d, Window w, int& opcode) {
    int event = 0, error = 0;
    if (!d || !XQueryExtension(d, "XInputExtension", &opcode, &event, &error))
        return false;
    // Flushes out errors of earlier requests while the previous handler is still in place, so they
    // are not taken for ours.
    XSync(d, False);
    g_error = 0;
    XErrorHandler previous = XSetErrorHandler(note_error);
    int major = 2, minor = 4;
    // XIQueryVersion writes back the version the server supports, so 2.3 is refused here while 2.4
    // and 3.0 pass.
    const bool offered =
        XIQueryVersion(d, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 4));
    bool selected = false;
    if (offered) {
        // Selecting replaces this client's mask for the window and device: SDL's bits stay in.
        std::vector<unsigned char> bits(XIMaskLen(XI_LASTEVENT), 0);
        int count = 0;
        if (XIEventMask* masks = XIGetSelectedEvents(d, w, &count)) {
            for (int k = 0; k < count; ++k)
                if (masks[k].deviceid == XIAllMasterDevices)
                    std::copy_n(masks[k].mask,
                                std::min<std::size_t>(bits.size(), std::size_t(masks[k].mask_len)),
                                bits.begin());
            XFree(masks);
        }
        XISetMask(bits.data(), XI_GesturePinchBegin);
        XISetMask(bits.data(), XI_GesturePinchUpdate);
        XISetMask(bits.data(), XI_GesturePinchEnd);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
        XISelectEvents(d, w, &mask, 1);
        // Requests are buffered and their errors arrive later; only after this round trip does
        // g_error tell whether the selection was accepted.
        XSync(d, False);
        selected = g_error == 0;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return selected;
}

namespace {

int g_opcode = -1;
Pinches g_pinches;
std::vector<std::pair<window::WindowId, window::WindowEvent>> g_pending;

int on_event(void*, SDL_Event* e) {
    if (e->type != SDL_SYSWMEVENT || !e->syswm.msg || e->syswm.msg->subsystem != SDL_SYSWM_X11)
        return 0;
    const XEvent& x = e->syswm.msg->msg.x11.event;
    if (x.type != GenericEvent || x.xcookie.extension != g_opcode || !x.xcookie.data)
        return 0;
    // The cast is made before the event type is known, but pinch_record reads the data only once
    // evtype has proved to be a pinch.
    const auto r = pinch_record(x.xcookie.evtype, *static_cast<const XIGesturePinchEvent*>(x.xcookie.data));
    SDL_Window* under = SDL_GetMouseFocus();
    if (!r || !under)
        return 0;
    // The window is looked up for each event, so a pinch follows the pointer if it moves to
    // another window.
    for (window::WindowEvent& ev : g_pinches.map(*r))
        g_pending.emplace_back(SDL_GetWindowID(under), std::move(ev));
    return 0;
}

} // namespace

void watch_pinches(int opcode) {
    // A negative opcode means that no watch is installed yet. Later calls only replace the opcode,
    // since a second watch would queue each pinch twice.
    if (g_opcode < 0)
        SDL_AddEventWatch(on_event, nullptr);
    g_opcode = opcode;
}

std::vector<std::pair<window::WindowId, window::WindowEvent>> take_pinches() {
    return std::exchange(g_pending, {});
}

} // namespace quarn::platform::x11
