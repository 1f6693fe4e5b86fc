/*
 * Turns chords into and out of text, stored bytes and displayed caps, and compares them with key
 * events. Each way of building one ends in the constructor, which sets the two rules the rest
 * relies on: the key is in the key table, and only chord modifiers are kept. Parsing lowercases
 * each part, tries it as a modifier word, then as a key name by way of the alias list. Writing
 * out, matching and labelling rely on those rules without checking them again.
 */
#include "quarn/quarn/shortcuts/parse.hpp"

#include <array>

#include "base/check.hpp"
#include "base/trim.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"

namespace quarn::shortcuts::parse {

using quarn::keys::Code;
using quarn::keys::Modifier;
using quarn::keys::Modifiers;

namespace {

struct Word {
    std::string_view word;
    Modifier flag;
};

// Five words mean Command, so cmd+meta+k gives the same flag twice and from_str refuses it.
// Entries must be lower case, as they are compared with lowered text.
constexpr Word MODIFIER_WORDS[] = {
    {"ctrl", Modifier::Control}, {"control", Modifier::Control}, {"alt", Modifier::Alt},
    {"option", Modifier::Alt},   {"shift", Modifier::Shift},     {"super", Modifier::Command},
    {"cmd", Modifier::Command},  {"command", Modifier::Command}, {"meta", Modifier::Command},
    {"logo", Modifier::Command},
};

// The stored byte's bits; the byte is kept only where a chord is stored.
struct StoredBit {
    Modifier flag;
    std::uint8_t bit;
};

// Read in both directions, by from_raw and raw_mods, so changing a bit here changes what stored
// bytes mean. Ctrl with shift is 1 + 4 = 5.
constexpr StoredBit STORED_BITS[] = {
    {Modifier::Control, 1},
    {Modifier::Alt, 2},
    {Modifier::Shift, 4},
    {Modifier::Command, 8},
};

struct Alias {
    std::string_view from;
    std::string_view to;
};

constexpr Alias ALIASES[] = {
    {"'", "quote"},        {",", "comma"},           {"-", "minus"},          {".", "period"},
    {"/", "slash"},        {";", "semicolon"},       {"=", "equal"},          {"[", "bracketleft"},
    {"\\", "backslash"},   {"]", "bracketright"},    {"`", "backquote"},      {"esc", "escape"},
    {"del", "delete"},     {"ins", "insert"},        {"pgup", "pageup"},      {"pgdn", "pagedown"},
    {"return", "enter"},   {"numpadenter", "enter"}, {"spacebar", "space"},   {"arrowup", "up"},
    {"arrowdown", "down"}, {"arrowleft", "left"},    {"arrowright", "right"},
};

// Expects lower case. The list is tried first, then the two prefixed forms: keyk gives k and
// digit7 gives 7. Other names come back unchanged for the key table to judge. The result may view
// the caller's buffer and must not outlive it.
std::string_view alias(std::string_view name) {
    for (const Alias& a : ALIASES)
        if (a.from == name)
            return a.to;
    if (name.size() == 4 && name.starts_with("key") && name[3] >= 'a' && name[3] <= 'z')
        return name.substr(3);
    if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9')
        return name.substr(5);
    return name;
}

// Longer than every modifier word and key name or alias: such a part can't be either.
constexpr std::size_t LONGEST_PART = 16;

} // namespace

Shortcut::Shortcut(Code key, Modifiers mods)
    : key_(static_cast<std::uint8_t>(key)), mods_(mods & CHORD_MODIFIERS) {
    KESTRIN_ASSERT(keys::in_table(key), "validated physical shortcut key");
}

Shortcut Shortcut::from_raw(std::uint8_t key, std::uint8_t mods) {
    Modifiers m;
    // Bits above 8 have no row and are ignored: 21 (16 + 4 + 1) reads as ctrl and shift.
    for (const StoredBit& b : STORED_BITS)
        m.set(b.flag, (mods & b.bit) != 0);
    return Shortcut(static_cast<Code>(key), m);
}

std::uint8_t Shortcut::raw_mods() const {
    std::uint8_t out = 0;
    for (const StoredBit& b : STORED_BITS)
        if (mods_.has(b.flag))
            out = static_cast<std::uint8_t>(out | b.bit);
    return out;
}

// A plus is always a separator. "Shift + Cmd+K" is trimmed and lowered to shift, cmd and k: two
// flags, then the key. The key must come last and just once, so shift+k+cmd, k+j and a lone ctrl
// all fail.
Expected<Shortcut> Shortcut::from_str(std::string_view text) {
    Modifiers mods;
    std::optional<Code> key;
    bool failed = false;
    std::size_t start = 0;
    while (!failed) {
        const std::size_t plus = text.find('+', start);
        const std::string_view raw =
            text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
        const std::string_view part = base::trim_white_space(raw);
        std::array<char, LONGEST_PART> buf;
        // Tested before the copy, since the loop below writes the whole part into a fixed buffer.
        if (part.size() > buf.size()) {
            failed = true;
            break;
        }
        for (std::size_t i = 0; i < part.size(); ++i) {
            const char c = part[i];
            buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        const std::string_view lowered(buf.data(), part.size());

        std::optional<Modifier> flag;
        for (const Word& w : MODIFIER_WORDS)
            if (w.word == lowered)
                flag = w.flag;
        if (flag) {
            // A modifier after the key, or one given twice.
            if (key || mods.has(*flag))
                failed = true;
            mods.set(*flag);
        } else if (key) {
            failed = true;
        } else {
            key = keys::code_of(alias(lowered));
            if (!key)
                failed = true;
        }
        // Must come before the step forward: npos + 1 wraps to 0 and would read the text from its
        // start again.
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    if (failed || !key)
        return ShortcutError::invalid_accelerator(std::string(text));
    return Shortcut(*key, mods);
}

Expected<Shortcut> Shortcut::from_physical_key(Code code, const quarn::keys::Modifiers& m) {
    if (!keys::in_table(code))
        return ShortcutError::invalid_accelerator(std::string(quarn::keys::code_name(code)));
    // Logo is folded into Command here because the constructor would drop it.
    return Shortcut(code, m.with(Modifier::Command, m.command() || m.logo()));
}

std::string Shortcut::to_string() const {
    std::string out;
    if (mods_.control())
        out += "ctrl+";
    if (mods_.alt())
        out += "alt+";
    if (mods_.shift())
        out += "shift+";
    if (mods_.command())
        out += "super+";
    out += keys::name_of(key());
    return out;
}

// Compares the character an event carries, not its physical key, so only a key whose table name is
// one character can match. The modifiers must be equal, not merely included: cmd+k doesn't match
// an event with cmd and shift. Logo lies outside the mask and is ignored.
bool Shortcut::matches_key(const quarn::keys::KeyEvent& e) const {
    if ((e.mods & CHORD_MODIFIERS) != mods_)
        return false;
    const std::string_view name = keys::name_of(key());
    if (name.size() != 1)
        return false;
    const char want = name[0];
    switch (e.key.kind()) {
    case quarn::keys::KeyKind::Command: {
        char32_t c = e.key.command_char();
        if (c >= U'A' && c <= U'Z')
            c += 32;
        return c == static_cast<char32_t>(want);
    }
    case quarn::keys::KeyKind::Text: {
        const std::string_view t = e.key.text();
        if (t.size() != 1)
            return false;
        char c = t[0];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
        return c == want;
    }
    default:
        return false;
    }
}

// Shift alone isn't enough: shift+k is refused, while F5 passes bare. The range test needs F1 to
// F24 to stay in one run in Code.
Expected<Done> Shortcut::require_modifier() const {
    if (mods_.any_of(Modifier::Control | Modifier::Alt | Modifier::Command) ||
        (key() >= Code::F1 && key() <= Code::F24))
        return Done{};
    return ShortcutError::invalid_accelerator(to_string() + " needs ⌘, ⌃ or ⌥");
}

std::vector<std::string> Shortcut::menu_keycaps(bool mac) const {
    // The chord's Command is shown as the key that sends both Command and Logo.
    auto caps = keys::modifier_keycaps(mods_.with(Modifier::Logo, mods_.command()), mac);
    caps.push_back(keys::key_cap(key(), mac));
    return caps;
}

std::string Shortcut::label(bool mac) const {
    // Glyphs read run together; words need a separator to stay words.
    std::string out;
    for (const std::string& cap : menu_keycaps(mac)) {
        if (!out.empty() && !mac)
            out += '+';
        out += cap;
    }
    return out;
}

} // namespace quarn::shortcuts::parse
