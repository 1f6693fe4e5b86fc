/*
 * Turns the time since a caret last changed into a shown or hidden state and the delay until that
 * state next flips. A hash of path, position and selection stands for the caret, so any difference
 * restarts the cycle.
 */
#include "quarn/quarn/runtime/text_layout/caret_blink.hpp"

#include <algorithm>
#include <cmath>

#include "base/hash.hpp"

namespace quarn::runtime::caret_blink {

namespace {

std::uint64_t identity_of(std::string_view path, const Caret& caret) {
    base::SipHasher h;
    h.write(path);
    // 0xFF never occurs in UTF-8, so it marks where the path ends.
    h.write_u8(0xFF);
    for (auto v : caret.position)
        h.write_u64(v);
    h.write_u64(caret.selection ? 1 : 0);
    if (caret.selection) {
        h.write(caret.selection->key);
        h.write_u8(0xFF);
        h.write_u64(caret.selection->form);
        if (caret.selection->form == 1) {
            h.write_u64(caret.selection->start);
            h.write_u64(caret.selection->end);
        }
    }
    return h.finish();
}

} // namespace

Phase CaretBlink::phase(std::string_view path, const Caret& caret, bool blinking, double now) {
    std::uint64_t id = identity_of(path, caret);
    if (id != identity) {
        identity = id;
        since = now;
    }
    // Without blinking the start time keeps moving, so blinking later begins with a full visible
    // half second.
    if (!blinking) {
        since = now;
        return {true, std::nullopt};
    }
    double t = now - since;
    if (t >= 60.0)
        return {true, std::nullopt};
    // The small bias keeps a phase boundary reached by rounding from flickering back.
    double w = std::floor((t + 1e-6) * 2.0);
    // Even half seconds are visible: t = 0.7 gives w = 1, hidden, with the next change in 0.3.
    bool visible = std::fmod(w, 2.0) == 0.0;
    return {visible, std::min((w + 1.0) * 0.5, 60.0) - t};
}

} // namespace quarn::runtime::caret_blink
