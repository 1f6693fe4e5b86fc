/*
 * Turns key presses, chords and pointer presses into the caps and ripples of an overlay. event
 * picks the call that fits a script event; key, modifier and chord build a label from the held
 * modifiers and the key's name and give it to push, which merges it into the newest entry or adds
 * a new one. frame then drops what has lived its time, builds a fresh state and compares it with
 * the last. Merging and expiry both subtract times, so calls should come in time order.
 */
#include "quarn/quarn/keycaps/keycaps.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/utf8.hpp"
#include "quarn/quarn/keys/code.hpp"
#include "quarn/quarn/keys/modifiers.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::keycaps {

namespace {

// Counted in code points and including the "…", so a shortened text keeps 23 of its own.
constexpr std::size_t TEXT_SHOWN = 24;
constexpr std::string_view SPACE = "␣";

using tooling::LogicalKey;
using tooling::Modifiers;

// Held modifiers as a cap begins with them: on a Mac the glyphs ⌃ ⌥ ⇧ ⌘ run together (cmd and
// logo both show as ⌘); elsewhere the words desktops use, each with its "+" ("Ctrl+Alt+", Ctrl
// standing for ⌘ and Super for ⌃).
std::string symbols(bool ctrl, bool alt, bool shift, bool cmd, bool mac) {
    std::string out;
    // The arguments are all bools and their order differs from this function's own, so a swap
    // would compile and show the wrong modifier.
    for (const std::string& cap : shortcuts::keys::modifier_keycaps(shift, cmd, alt, ctrl, false, mac)) {
        out += cap;
        if (!mac)
            out += '+';
    }
    return out;
}

std::string symbols(const Modifiers& m, bool mac) {
    return symbols(m.control(), m.alt(), m.shift(), m.command() || m.logo(), mac);
}

// A key as a cap names it off a Mac: the words of the desktop's shortcut labels ("Return",
// "Esc", "Page Up"; arrows keep their glyphs).
std::optional<std::string> word_cap(std::string_view name) {
    // Lowers ASCII letters only, so "PageUp" is looked up as "pageup"; other bytes pass through
    // unchanged.
    std::string lower;
    for (const char c : name)
        lower += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (const auto code = shortcuts::keys::code_of(lower))
        return shortcuts::keys::key_cap(*code, false);
    return std::nullopt;
}

std::string space_cap(bool mac) { return mac ? std::string(SPACE) : "Space"; }

// Matches the exact spelling, capitals included. For a name outside the table, key shows no cap at
// all, on a Mac or off it.
std::optional<std::string_view> named_cap(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> caps = {{
        {"Enter", "↩"},
        {"Backspace", "⌫"},
        {"Delete", "⌦"},
        {"Left", "←"},
        {"Right", "→"},
        {"Up", "↑"},
        {"Down", "↓"},
        {"Home", "↖"},
        {"End", "↘"},
        {"PageUp", "⇞"},
        {"PageDown", "⇟"},
        {"Escape", "⎋"},
        {"Tab", "⇥"},
    }};
    for (const auto& [n, cap] : caps)
        if (n == name)
            return cap;
    return std::nullopt;
}

// A chord's key name as its cap shows it.
std::string chord_cap(std::string_view name, bool mac) {
    // A name word_cap does not know falls through to the glyphs below and at last to title_case,
    // so on a Mac "left" reads "←" and "k" reads "K".
    if (!mac)
        if (auto word = word_cap(name))
            return *word;
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 26> caps = {{
        {"up", "↑"},         {"down", "↓"},      {"left", "←"},        {"right", "→"},
        {"home", "↖"},       {"end", "↘"},       {"pageup", "⇞"},      {"pagedown", "⇟"},
        {"tab", "⇥"},        {"space", "␣"},     {"enter", "↩"},       {"escape", "⎋"},
        {"delete", "⌦"},     {"minus", "-"},     {"equal", "="},       {"comma", ","},
        {"period", "."},     {"slash", "/"},     {"quote", "'"},       {"semicolon", ";"},
        {"backslash", "\\"}, {"backquote", "`"}, {"bracketleft", "["}, {"bracketright", "]"},
        {"insert", "Ins"},   {"backspace", "⌫"},
    }};
    for (const auto& [n, cap] : caps)
        if (n == name)
            return std::string(cap);
    return title_case(name);
}

// An empty string counts as white space, since no character speaks against it.
bool only_white_space(std::string_view s) {
    std::size_t at = 0;
    while (at < s.size())
        if (!u_isUWhiteSpace(UChar32(base::utf8::next(s, at))))
            return false;
    return true;
}

// Splits by code point, so a letter and a combining accent are two. The views point into s, which
// must outlive them.
std::vector<std::string_view> characters(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t from = at;
        base::utf8::next(s, at);
        out.push_back(s.substr(from, at - from));
    }
    return out;
}

} // namespace

std::string title_case(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const char32_t c = base::utf8::next(text, at);
        char32_t mapped;
        if (first) {
            const auto upper = char32_t(u_toupper(UChar32(c)));
            // Dotless "ı" upper-cases to "I", which lower-cases to "i", so it stays as it is.
            mapped = char32_t(u_tolower(UChar32(upper))) == c ? upper : c;
        } else {
            mapped = char32_t(u_tolower(UChar32(c)));
        }
        base::utf8::append(out, mapped);
        first = false;
    }
    return out;
}

bool dark_caps(tooling::args::KeysTheme theme, std::optional<std::array<float, 4>> root_background,
               bool run_theme_light) {
    std::optional<bool> background_dark;
    // An alpha of exactly 0.5 still counts as transparent and leaves the choice to the run's
    // theme.
    if (root_background && (*root_background)[3] > 0.5f) {
        const auto& c = *root_background;
        // Green weighs most: pure red gives 0.2126 and is dark, pure green gives 0.7152 and is
        // light. The limit itself is light.
        background_dark = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2] < 0.25f;
    }
    // The optional<bool> selects the other overload, so this is no recursion.
    return dark_caps(theme, background_dark, run_theme_light);
}

bool dark_caps(tooling::args::KeysTheme theme, std::optional<bool> background_dark, bool run_theme_light) {
    switch (theme) {
    case tooling::args::KeysTheme::Dark:
        return true;
    case tooling::args::KeysTheme::Light:
        return false;
    case tooling::args::KeysTheme::Auto:
        break;
    }
    return background_dark.value_or(!run_theme_light);
}

std::string Entry::shown() const {
    if (!text)
        return count >= 2 ? label + " ×" + std::to_string(count) : label;
    const auto chars = characters(label);
    // Comes before the length check, so thirty spaces become 24 marks without a "…". Tabs and line
    // breaks show as the same mark.
    if (only_white_space(label)) {
        std::string out;
        for (std::size_t i = 0; i < std::min(chars.size(), TEXT_SHOWN); ++i)
            out += SPACE;
        return out;
    }
    if (chars.size() <= TEXT_SHOWN)
        return label;
    std::string out = "…";
    // With 30 characters this starts at 30 - 23 = 7. The size is above 24 here, so the subtraction
    // cannot wrap.
    for (std::size_t i = chars.size() - (TEXT_SHOWN - 1); i < chars.size(); ++i)
        out += chars[i];
    return out;
}

Overlay::Overlay(tooling::args::KeysCorner corner, bool pointer, bool mac)
    : keys_on_(corner != tooling::args::KeysCorner::Off), ripples_on_(pointer), mac_(mac) {
    // Off never reaches the drawn state; with keys off it holds a real corner that no cap uses.
    state_.corner = keys_on_ ? corner : tooling::args::KeysCorner::BottomLeft;
}

// Looks at the newest entry only, so a key press between two typed texts keeps them apart. Each
// merge moves the entry's time on: the same key at 0, 0.9 and 1.8 s makes one cap with ×3, though
// the first and last lie more than a second apart. A merged entry keeps its id while its label or
// count grows.
void Overlay::push(std::string label, bool text, double time) {
    if (!entries_.empty()) {
        Entry& last = entries_.back();
        if (time - last.time <= MERGE_SECONDS && last.text == text) {
            if (text) {
                last.label += label;
                last.time = time;
                return;
            }
            if (last.label == label) {
                ++last.count;
                last.time = time;
                return;
            }
        }
    }
    entries_.push_back({std::move(label), next_entry_++, time, 1, text});
}

void Overlay::key(const LogicalKey& key, const Modifiers& mods, double time) {
    if (!keys_on_)
        return;
    switch (key.kind) {
    case LogicalKey::Kind::Named:
        if (auto cap = named_cap(key.text))
            push(symbols(mods, mac_) +
                     (mac_ ? std::string(*cap) : word_cap(key.text).value_or(std::string(*cap))),
                 false, time);
        return;
    case LogicalKey::Kind::ContextMenu:
        push(symbols(mods, mac_) + (mac_ ? "≣" : "Menu"), false, time);
        return;
    case LogicalKey::Kind::Function:
        push(symbols(mods, mac_) + "F" + std::to_string(key.function), false, time);
        return;
    case LogicalKey::Kind::Char:
        // The inline form is made with ⌘, so its cap always shows it.
        push(symbols(mods.control(), mods.alt(), mods.shift(), true, mac_) +
                 (key.text == " " ? space_cap(mac_) : title_case(key.text)),
             false, time);
        return;
    case LogicalKey::Kind::Text:
        // Shift is left out of the test: "H" with Shift held stays typed text and can join the run
        // before it.
        if (!(mods.command() || mods.control() || mods.alt() || mods.logo())) {
            push(key.text, true, time);
            return;
        }
        push(symbols(mods, mac_) + (key.text == " " ? space_cap(mac_) : title_case(key.text)), false, time);
        return;
    }
}

void Overlay::modifier(const Modifiers& held, bool fn, double time) {
    if (!keys_on_)
        return;
    std::string cap = symbols(held, mac_);
    // With Ctrl held off a Mac, "Ctrl+" becomes "Ctrl+Fn", or "Ctrl" without fn. The empty check
    // matters because pop_back on an empty string is undefined.
    if (fn)
        cap += mac_ ? "fn" : "Fn";
    else if (!mac_ && !cap.empty())
        cap.pop_back(); // modifiers alone end without a "+"
    push(std::move(cap), false, time);
}

void Overlay::chord(const shortcuts::parse::Shortcut& shortcut, double time) {
    if (!keys_on_)
        return;
    const std::string text = shortcut.to_string();
    // What follows the last "+" is the key's name, so "ctrl+k" gives "k"; a text without one is
    // all name.
    const std::size_t plus = text.rfind('+');
    const std::string_view name =
        plus == std::string::npos ? std::string_view(text) : std::string_view(text).substr(plus + 1);
    push(symbols(shortcut.mods(), mac_) + chord_cap(name, mac_), false, time);
}

void Overlay::press(double time, float x, float y) {
    if (!ripples_on_)
        return;
    // Presses do not merge: two at the same point are two ripples with their own ids.
    ripples_.push_back({next_ripple_++, x, y, time});
}

void Overlay::event(const tooling::Ev& e, std::array<float, 2> press_at) {
    using namespace tooling::kind;
    // Kinds without a branch fall through and show nothing.
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, KeyPress>) {
                key(k.key, k.mods, e.time);
            } else if constexpr (std::is_same_v<K, KeyWithCode>) {
                if (k.physical.pressed)
                    key(k.key, k.mods, e.time);
            } else if constexpr (std::is_same_v<K, Physical>) {
                if (!k.key || !k.key->pressed)
                    return;
                const auto& r = *k.key;
                // The chord's Command is either of the flags the Command key sends.
                const keys::Modifiers mods =
                    r.mods.with(keys::Modifier::Command, r.mods.command() || r.mods.logo());
                // Built from the adjusted modifiers, so a press that carries only the logo flag is
                // judged and shown as a Command chord.
                const shortcuts::parse::Shortcut s(static_cast<keys::Code>(r.code), mods);
                if (s.require_modifier())
                    chord(s, e.time);
            } else if constexpr (std::is_same_v<K, Chord>) {
                chord(k.chord, e.time);
            } else if constexpr (std::is_same_v<K, PrimaryPress>) {
                press(e.time, press_at[0], press_at[1]);
            }
        },
        e.kind);
}

bool Overlay::frame(bool dark, double now) {
    OverlayState next;
    // A new state starts at the default corner; without this copy another corner would be lost and
    // count as a change.
    next.corner = state_.corner;
    next.dark = dark;
    if (keys_on_) {
        // A cap last touched at 2.0 s still shows at 3.4 and is gone at 3.5.
        std::erase_if(entries_, [&](const Entry& e) { return now - e.time >= CAP_SECONDS; });
        // With five entries this starts at index 2. The size check keeps the unsigned subtraction
        // from wrapping.
        const std::size_t from = entries_.size() > CAPS_SHOWN ? entries_.size() - CAPS_SHOWN : 0;
        for (std::size_t i = from; i < entries_.size(); ++i)
            next.caps.push_back({entries_[i].id, entries_[i].shown()});
    }
    if (ripples_on_) {
        std::erase_if(ripples_, [&](const Ripple& r) { return now - r.time >= RIPPLE_SECONDS; });
        next.ripples = ripples_;
    }
    // The first frame counts as changed even if it equals the default state. The comparison must
    // come before the move below.
    const bool changed = !framed_ || next != state_;
    framed_ = true;
    state_ = std::move(next);
    return changed;
}

} // namespace quarn::keycaps
