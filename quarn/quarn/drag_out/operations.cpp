/*
 * Reduces a mask of allowed operations and the held keys to a single operation bit, and turns a
 * finished action's name into an outcome code, keeping no state between calls.
 */
#include "quarn/quarn/drag_out/operations.hpp"

#include <bit>

namespace quarn::drag_out {

std::uint8_t choose(std::uint8_t allowed, bool shift, bool control) {
    allowed &= COPY | MOVE | LINK;
    if (allowed == 0)
        return 0;
    if (std::popcount(allowed) > 1) {
        // With no key held this is 0, which matches no bit, so the fixed order below decides.
        const std::uint8_t wanted = shift && control ? LINK : shift ? MOVE : control ? COPY : 0;
        if (allowed & wanted)
            return wanted;
    }
    for (std::uint8_t op : {COPY, MOVE, LINK})
        if (allowed & op)
            return op;
    return 0;
}

std::uint8_t outcome_of(std::string_view action) {
    if (action == "XdndActionCopy")
        return COPIED;
    if (action == "XdndActionMove" || action == "XdndActionPrivate")
        return MOVED;
    if (action == "XdndActionLink")
        return LINKED;
    return NOT_DROPPED;
}

} // namespace quarn::drag_out
