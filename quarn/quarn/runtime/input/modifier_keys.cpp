/*
 * Derives single-key press and release events from key changes, modifier flag states and clears.
 * The comparison with the held keys and the last flags is done without touching either, so a
 * caller can ask whether a change is pending before applying it. Applying then updates that state
 * and builds the events from it.
 */
#include "quarn/quarn/runtime/input/modifier_keys.hpp"

namespace quarn::runtime::modifier_keys {

using quarn::keys::Code;

std::optional<ModifierKey> modifier_of(Code code) {
    switch (code) {
    case Code::ShiftLeft:
        return ModifierKey::ShiftLeft;
    case Code::ShiftRight:
        return ModifierKey::ShiftRight;
    case Code::ControlLeft:
        return ModifierKey::ControlLeft;
    case Code::ControlRight:
        return ModifierKey::ControlRight;
    case Code::AltLeft:
        return ModifierKey::AltLeft;
    case Code::AltRight:
        return ModifierKey::AltRight;
    case Code::MetaLeft:
        return ModifierKey::SuperLeft;
    case Code::MetaRight:
        return ModifierKey::SuperRight;
    case Code::Fn:
        return ModifierKey::Fn;
    default:
        return std::nullopt;
    }
}

namespace {

// Each pair takes two neighbouring bits, at the positions given by the ModifierKey values, so
// these masks depend on the order of that enum.
constexpr std::uint16_t SHIFT_PAIR = 0b11;
constexpr std::uint16_t CONTROL_PAIR = 0b11 << 2;
constexpr std::uint16_t ALT_PAIR = 0b11 << 4;
constexpr std::uint16_t SUPER_PAIR = 0b11 << 6;
constexpr std::uint16_t ALT_RIGHT = 1 << 5;

} // namespace

ModifierKeys::Delta ModifierKeys::delta(const ModifierChange& change, bool altgr) const {
    Delta d;
    if (!tracking_)
        return d;
    switch (change.kind) {
    case ModifierChange::Kind::Key: {
        if (change.repeat)
            break;
        const auto m = modifier_of(change.code);
        if (!m)
            break;
        const std::uint16_t b = bit(*m);
        // Only a real change counts: pressing a key already held, or releasing one that is not,
        // gives no event.
        if (change.pressed && !(held_ & b))
            d.press = b;
        else if (!change.pressed && (held_ & b))
            d.release = b;
        break;
    }
    case ModifierChange::Kind::State: {
        const Modifiers& now = change.flags;
        // While right Alt is held, a drop of the Alt or Control flag is not taken as a release of
        // those pairs.
        const bool altgr_hold = altgr && (held_ & ALT_RIGHT);
        std::uint16_t release = 0;
        if (last_.shift() && !now.shift())
            release |= SHIFT_PAIR;
        if (last_.alt() && !now.alt() && !altgr_hold)
            release |= ALT_PAIR;
        if (last_.control() && !now.control() && !altgr_hold)
            release |= CONTROL_PAIR;
        if (last_.logo() && !now.logo())
            release |= SUPER_PAIR;
        // A flag covers both sides, so the mask is cut to the keys held: if Shift drops with only
        // the left one down, 0b11 & 0b01 leaves a single release. Flag states never produce
        // presses.
        d.release = release & held_;
        break;
    }
    case ModifierChange::Kind::Clear:
        d.release = held_;
        break;
    }
    return d;
}

bool ModifierKeys::pending(const ModifierChange& change, bool altgr) const {
    const Delta d = delta(change, altgr);
    return d.press || d.release;
}

std::vector<KeyEvent> ModifierKeys::apply(const ModifierChange& change, bool quiet, bool altgr) {
    // This must run before `last_` is overwritten, since flag drops are found by comparing the old
    // flags with the new ones.
    const Delta d = delta(change, altgr);
    if (change.kind == ModifierChange::Kind::State)
        last_ = change.flags;
    else if (change.kind == ModifierChange::Kind::Clear)
        last_ = {};

    std::vector<KeyEvent> out;
    // Presses are not recorded here, so the later release of such a key finds nothing held and
    // stays silent too.
    if (quiet) {
        held_ &= std::uint16_t(~d.release);
        return out;
    }
    const Modifiers base = change.kind == ModifierChange::Kind::Clear ? Modifiers{} : change.flags;
    for (int i = 0; i < quarn::keys::MODIFIER_KEY_COUNT; ++i) {
        const std::uint16_t b = std::uint16_t(1u << i);
        if (!((d.press | d.release) & b))
            continue;
        const bool pressed = d.press & b;
        if (pressed)
            held_ |= b;
        else
            held_ &= std::uint16_t(~b);
        // `held_` already reflects this key but not the later ones. When both Shift keys are
        // cleared, the first release still carries Shift and the second does not.
        Modifiers flags = base;
        const auto key = static_cast<ModifierKey>(i);
        switch (i / 2) {
        case 0:
            flags.set(Modifier::Shift, held_ & SHIFT_PAIR);
            break;
        case 1:
            flags.set(Modifier::Control, held_ & CONTROL_PAIR);
            break;
        case 2:
            flags.set(Modifier::Alt, held_ & ALT_PAIR);
            break;
        case 3:
            flags.set(Modifier::Command, held_ & SUPER_PAIR);
            flags.set(Modifier::Logo, held_ & SUPER_PAIR);
            break;
        default: // Fn belongs to no flag
            break;
        }
        out.emplace_back(quarn::keys::Key::modifier(key, pressed), flags);
    }
    return out;
}

} // namespace quarn::runtime::modifier_keys
