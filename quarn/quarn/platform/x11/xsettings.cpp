/*
 * Fetches the settings record from the window of a screen's settings manager and picks single
 * settings out of it. The reading calls go through read_record, which copies the property, and
 * then through find, which walks the copy with a Reader; integer and text do the same on a record
 * the caller already holds. Nothing is cached, so each read asks the display again. The caller
 * keeps the window that watch_manager returns and passes it to settings_event, which replaces it
 * when the manager changes.
 */
#include "quarn/quarn/platform/x11/xsettings.hpp"

#include <string>
#include <vector>

// Last: X11 defines macros with common names (None, Status).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quarn::platform::x11::xsettings {

namespace {

// The record is written in the manager's byte order, named by its first byte.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> b, bool msb_first) : b_(b), msb_(msb_first) {}
    // Compares with what is left instead of adding n to the position, so a huge length from the
    // record can't wrap around. With 12 bytes and the position at 8, 4 fits and 5 doesn't.
    bool has(std::size_t n) const { return at_ <= b_.size() && n <= b_.size() - at_; }
    bool skip(std::size_t n) {
        if (!has(n))
            return false;
        at_ += n;
        return true;
    }
    // A failed read leaves the position where it was. The bytes 01 00 00 00 give 1 when the least
    // significant byte comes first and 16777216 when the most significant does.
    std::optional<std::uint32_t> u32() {
        if (!has(4))
            return std::nullopt;
        const std::uint8_t* p = b_.data() + at_;
        at_ += 4;
        return msb_ ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
                    : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
    }
    std::optional<std::uint16_t> u16() {
        if (!has(2))
            return std::nullopt;
        const std::uint8_t* p = b_.data() + at_;
        at_ += 2;
        return msb_ ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
    }
    std::optional<std::uint8_t> u8() {
        if (!has(1))
            return std::nullopt;
        return b_[at_++];
    }
    // The view points into the record and is good only as long as the record's bytes are.
    std::optional<std::string_view> bytes(std::size_t n) {
        if (!has(n))
            return std::nullopt;
        const std::string_view s(reinterpret_cast<const char*>(b_.data() + at_), n);
        at_ += n;
        return s;
    }

  private:
    std::span<const std::uint8_t> b_;
    bool msb_;
    std::size_t at_ = 0;
};

// Names and strings are padded to a multiple of four bytes.
std::size_t padding(std::size_t n) { return (4 - n % 4) % 4; }

// The values are the type bytes as they stand in the record, so they can't be renumbered.
enum : std::uint8_t { INTEGER = 0, STRING = 1, COLOUR = 2 };

// The first setting named `name`: its type, and its integer or its text; none when the record
// holds none or is cut short or malformed before it.
struct Found {
    std::uint8_t type;
    std::int32_t number = 0;
    // Points into the record given to find, so it must be copied before that record goes.
    std::string_view text;
};

// Entries vary in length and have no index, so each one before the match must be read through to
// its end, whatever its name.
std::optional<Found> find(std::span<const std::uint8_t> record, std::string_view name) {
    if (record.empty() || record[0] > 1)
        return std::nullopt;
    Reader r(record, record[0] == 1);
    if (!r.skip(4) || !r.u32()) // byte order and padding, serial
        return std::nullopt;
    const std::optional<std::uint32_t> count = r.u32();
    if (!count)
        return std::nullopt;
    // The count comes from the record itself; one larger than the entries present ends at the
    // first read that runs out of bytes.
    for (std::uint32_t k = 0; k < *count; ++k) {
        const std::optional<std::uint8_t> type = r.u8();
        if (!type || !r.skip(1))
            return std::nullopt;
        const std::optional<std::uint16_t> length = r.u16();
        if (!length)
            return std::nullopt;
        const std::optional<std::string_view> own = r.bytes(*length);
        // A name of 5 bytes is followed by 3 of padding, one of 8 by none.
        if (!own || !r.skip(padding(*length)) || !r.u32()) // and the last-change serial
            return std::nullopt;
        switch (*type) {
        case INTEGER: {
            const std::optional<std::uint32_t> v = r.u32();
            if (!v)
                return std::nullopt;
            // The name is compared only after the whole value was read, so a match is never a
            // half-present entry. The bits are taken as signed: 0xFFFFFFFF becomes -1.
            if (*own == name)
                return Found{INTEGER, static_cast<std::int32_t>(*v), {}};
            break;
        }
        case STRING: {
            const std::optional<std::uint32_t> n = r.u32();
            const std::optional<std::string_view> text = n ? r.bytes(*n) : std::nullopt;
            // A missing length also leaves text empty, so n is read here only when it has a value.
            if (!text || !r.skip(padding(*n)))
                return std::nullopt;
            if (*own == name)
                return Found{STRING, 0, *text};
            break;
        }
        case COLOUR:
            if (!r.skip(8))
                return std::nullopt;
            // The colour's value is not kept; its type alone lets integer and text turn it down.
            if (*own == name)
                return Found{COLOUR, 0, {}};
            break;
        default: // a type we cannot step over
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// The settings record the manager of `screen` publishes; none when no manager runs.
std::optional<std::vector<std::uint8_t>> read_record(_XDisplay* display, int screen) {
    const std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    const Atom owner_atom = XInternAtom(display, selection.c_str(), False);
    const ::Window owner = XGetSelectionOwner(display, owner_atom);
    if (owner == 0)
        return std::nullopt;
    const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The manager may vanish between the two calls: its window's errors must not end the
    // program, and a failed read is no manager.
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The length limit counts 32-bit units, so 65536 of them are 262144 bytes. A longer record
    // arrives cut short, and find then gives none for settings beyond the cut.
    const int status = XGetWindowProperty(display, owner, settings, 0, 1L << 16, False, settings, &type,
                                          &format, &items, &after, &data);
    // Errors arrive asynchronously and the handler is one for the whole process, so the queue is
    // flushed and answered before the previous handler returns.
    XSync(display, False);
    XSetErrorHandler(before);
    std::optional<std::vector<std::uint8_t>> out;
    // With format 8 the item count is a count of bytes. The property's type must be the same atom
    // as its name.
    if (status == Success && data && format == 8 && type == settings)
        out.emplace(data, data + items);
    if (data)
        XFree(data);
    return out;
}

} // namespace

std::optional<std::int32_t> integer(std::span<const std::uint8_t> record, std::string_view name) {
    const std::optional<Found> f = find(record, name);
    if (!f || f->type != INTEGER)
        return std::nullopt;
    return f->number;
}

std::optional<std::string> text(std::span<const std::uint8_t> record, std::string_view name) {
    const std::optional<Found> f = find(record, name);
    if (!f || f->type != STRING)
        return std::nullopt;
    // Copied because read_text's record is destroyed when it returns.
    return std::string(f->text);
}

std::optional<std::int32_t> read_integer(_XDisplay* display, int screen, std::string_view name) {
    const auto record = read_record(display, screen);
    return record ? integer(*record, name) : std::nullopt;
}

std::optional<std::string> read_text(_XDisplay* display, int screen, std::string_view name) {
    const auto record = read_record(display, screen);
    return record ? text(*record, name) : std::nullopt;
}

unsigned long watch_manager(_XDisplay* display, int screen) {
    const std::string selection = "_XSETTINGS_S" + std::to_string(screen);
    const ::Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
    if (owner == 0)
        return 0;
    // The manager may be gone already; a window that no longer exists is no manager.
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attrs{};
    // The attributes themselves aren't used; the call is a round trip that tells whether the
    // window still exists.
    const bool alive = XGetWindowAttributes(display, owner, &attrs) != 0;
    // The two masks bring the PropertyNotify and DestroyNotify events that settings_event looks
    // for.
    if (alive)
        XSelectInput(display, owner, PropertyChangeMask | StructureNotifyMask);
    // XSelectInput is only buffered, so an error from it must be drawn out while the ignoring
    // handler is still in place.
    XSync(display, False);
    XSetErrorHandler(before);
    return alive ? owner : 0;
}

bool settings_event(_XDisplay* display, int screen, unsigned long& manager, const void* xevent) {
    const auto& e = *static_cast<const XEvent*>(xevent);
    // Other properties of the manager's window may change too; those are no settings change.
    if (manager != 0 && e.type == PropertyNotify && e.xproperty.window == manager)
        return e.xproperty.atom == XInternAtom(display, "_XSETTINGS_SETTINGS", False);
    if (manager != 0 && e.type == DestroyNotify && e.xdestroywindow.window == manager) {
        // Gives 0 when nobody has taken over yet. That still counts as a change, since the old
        // settings are gone.
        manager = watch_manager(display, screen);
        return true;
    }
    // A new manager announces itself to the root window.
    if (e.type == ClientMessage && e.xclient.window == RootWindow(display, screen) &&
        e.xclient.message_type == XInternAtom(display, "MANAGER", False)) {
        const std::string selection = "_XSETTINGS_S" + std::to_string(screen);
        // Managers of other selections announce themselves with the same message; the second data
        // word names the selection taken.
        if (static_cast<Atom>(e.xclient.data.l[1]) != XInternAtom(display, selection.c_str(), False))
            return false;
        manager = watch_manager(display, screen);
        return true;
    }
    return false;
}

double double_click_interval(std::optional<std::int32_t> milliseconds) {
    // 400 gives 0.4 seconds; 0, 5001 and an absent setting give 0.5.
    if (milliseconds && *milliseconds >= 1 && *milliseconds <= 5000)
        return *milliseconds / 1000.0;
    return 0.5;
}

} // namespace quarn::platform::x11::xsettings
