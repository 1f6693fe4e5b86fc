/*
 * Helpers for reading portal replies: one turns a D-Bus variant into a SettingValue, the other
 * tells a missing portal from other errors. A value of an unhandled type, or one that can't be
 * read, becomes monostate.
 */
#include "quarn/quarn/portal/message.hpp"

#include <string>
#include <string_view>

namespace quarn::portal {

SettingValue read_variant(sd_bus_message* m) {
    const char* contents = nullptr;
    char type = 0;
    if (sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || !contents)
        return std::monostate{};
    if (sd_bus_message_enter_container(m, 'v', contents) < 0)
        return std::monostate{};
    SettingValue out = std::monostate{};
    const std::string_view inside = contents;
    if (inside == "u") {
        std::uint32_t u = 0;
        if (sd_bus_message_read(m, "u", &u) >= 0)
            out = u;
    } else if (inside == "b") {
        // sd-bus stores a boolean as an int, so reading into a bool would write past it.
        int b = 0;
        if (sd_bus_message_read(m, "b", &b) >= 0)
            out = b != 0;
    } else if (inside == "s") {
        const char* text = nullptr;
        if (sd_bus_message_read(m, "s", &text) >= 0 && text)
            out = std::string(text);
    } else if (inside == "(ddd)") {
        std::array<double, 3> rgb{};
        if (sd_bus_message_read(m, "(ddd)", &rgb[0], &rgb[1], &rgb[2]) >= 0)
            out = rgb;
    } else if (inside == "v") {
        // Unwraps nested variants: a variant holding a variant holding the number 1 gives 1. Each
        // level then leaves its own container, so the message stands just after the outer value.
        out = read_variant(m);
    } else {
        (void)sd_bus_message_skip(m, contents);
    }
    (void)sd_bus_message_exit_container(m);
    return out;
}

bool no_portal(const sd_bus_error* error) {
    // No bus name, no such object or interface, or a portal the bus couldn't start: the
    // desktop offers no portal for this.
    if (sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                               SD_BUS_ERROR_UNKNOWN_METHOD, SD_BUS_ERROR_UNKNOWN_OBJECT,
                               SD_BUS_ERROR_UNKNOWN_INTERFACE, SD_BUS_ERROR_NO_SERVER,
                               SD_BUS_ERROR_DISCONNECTED))
        return true;
    // Matches the whole family by prefix, such as Spawn.ServiceNotFound. A null or unset error
    // gives false.
    return error && error->name &&
           std::string_view(error->name).starts_with("org.freedesktop.DBus.Error.Spawn.");
}

} // namespace quarn::portal
