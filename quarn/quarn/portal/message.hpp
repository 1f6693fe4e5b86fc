#pragma once
// What the portal's clients share inside the framework: the portal's name and object, owners
// for sd-bus messages and slots, and reading a variant value. Only sources include it: sd-bus
// stays out of the public headers.

#include <cstdint>
#include <memory>

#include <systemd/sd-bus.h>

#include "quarn/quarn/portal/settings.hpp"

namespace quarn::portal {

inline constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
// A portal that takes longer than this to answer a read isn't worth waiting for: the window
// keeps its own guess.
inline constexpr std::uint64_t SETTINGS_TIMEOUT_US = 5'000'000;

struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The variant at the message's read position, skipped over; a variant inside a variant (as
// some portals' Read sends) is opened. Types other than u, b, s and (ddd) read as nothing.
SettingValue read_variant(sd_bus_message* m);

// Whether an error means there is no portal to ask (as opposed to a portal that failed).
bool no_portal(const sd_bus_error* error);

} // namespace quarn::portal
