#pragma once
// The state of the nine physical modifier keys of one window, so the runtime can hand out a
// key event for every modifier key that goes down or up.

#include <cstdint>
#include <optional>
#include <vector>

#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/key_event.hpp"

namespace quarn::runtime::modifier_keys {

using quarn::keys::KeyEvent;
using quarn::keys::Modifier;
using quarn::keys::ModifierKey;
using quarn::keys::Modifiers;

// The tracked key behind a physical code, if it is one.
std::optional<ModifierKey> modifier_of(quarn::keys::Code code);

struct ModifierChange {
    enum class Kind : std::uint8_t { Key, State, Clear };
    Kind kind = Kind::Clear;
    Modifiers flags;
    bool pressed = false;
    bool repeat = false;
    quarn::keys::Code code = quarn::keys::Code::Unidentified;

    static ModifierChange key(Modifiers flags, bool pressed, bool repeat, quarn::keys::Code code) {
        return {Kind::Key, flags, pressed, repeat, code};
    }
    static ModifierChange state(Modifiers flags) { return {Kind::State, flags, false, false, {}}; }
    static ModifierChange clear() { return {}; }
};

class ModifierKeys {
  public:
    // Synthetic events for the keys the change presses or releases, in key order. `quiet`
    // records releases silently and ignores presses; `altgr` keeps the Alt and Control pairs
    // held while right Alt is down.
    std::vector<KeyEvent> apply(const ModifierChange& change, bool quiet, bool altgr);
    // Whether applying the change would press or release a tracked key.
    bool pending(const ModifierChange& change, bool altgr = false) const;

    std::uint16_t held() const { return held_; }
    bool is_held(ModifierKey k) const { return held_ & bit(k); }
    const Modifiers& last() const { return last_; }
    bool tracking() const { return tracking_; }
    void set_tracking(bool on) { tracking_ = on; }

  private:
    struct Delta {
        std::uint16_t press = 0;
        std::uint16_t release = 0;
    };
    static std::uint16_t bit(ModifierKey k) { return std::uint16_t(1u << static_cast<int>(k)); }
    Delta delta(const ModifierChange& change, bool altgr) const;

    std::uint16_t held_ = 0;
    Modifiers last_;
    bool tracking_ = true;
};

} // namespace quarn::runtime::modifier_keys
