/*
 * Turns a key press into a chord, a lowered character plus modifiers, and searches the menu tree
 * for the entry that has it. The character comes from the press's own unmodified text when that is
 * a single character, otherwise from a table indexed by key code. `shortcut_of` goes the other way
 * through the same table, so that what is shown for an entry is a key that would press it.
 */
#include "quarn/quarn/native_menu/match.hpp"

#include <array>
#include <string_view>

#include "base/utf8.hpp"
#include "quarn/quarn/native_menu/standard.hpp"
#include "quarn/quarn/shortcuts/keys.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::native_menu {

namespace {

using quarn::keys::Code;
using quarn::keys::LogicalKey;
using shortcuts::parse::Shortcut;

// Key codes index the table directly; a code at or above this bound is skipped here and has no
// character of its own.
constexpr std::size_t CODES = 256;

// The key-equivalent character of each key that gives no text of its own (function keys,
// arrows, Return ..), built once.
const std::array<char32_t, CODES>& named_characters() {
    static const std::array<char32_t, CODES> table = [] {
        std::array<char32_t, CODES> t{};
        for (const auto& row : shortcuts::keys::table()) {
            const std::size_t i = static_cast<std::size_t>(row.code);
            if (i >= CODES)
                continue;
            const std::string key = shortcuts::keys::key_equivalent(Shortcut(row.code, {})).key;
            std::size_t pos = 0;
            char32_t c = key.empty() ? 0 : base::utf8::next(key, pos);
            // Lowered like the press in `chord_of`, 'A' (65) to 'a' (97), because the two are
            // compared for equality.
            if (c >= U'A' && c <= U'Z')
                c += 32;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

Chord chord_of(const quarn::keys::KeyInput& press) {
    Chord c;
    // Logo goes: every platform event carries it beside Command.
    c.mods = press.modifiers & Shortcut::CHORD_MODIFIERS;
    const LogicalKey& u = press.unmodified;
    if (u.kind() == LogicalKey::Kind::Character && !u.text().empty()) {
        std::size_t pos = 0;
        char32_t k = base::utf8::next(u.text(), pos);
        // Takes the text only if one character used it up; longer text falls through to the key
        // code.
        if (pos == u.text().size()) {
            if (k >= U'A' && k <= U'Z')
                k += 32;
            c.key = k;
            return c;
        }
    }
    const std::size_t i = static_cast<std::size_t>(press.code);
    if (i < CODES)
        c.key = named_characters()[i];
    return c;
}

Entry* match(const Menu& menu, Chord chord) {
    // 0 stands for no key equivalent on entries too, so without this check a press with no
    // character would match the first entry that has none.
    if (chord.key == 0)
        return nullptr;
    for (const auto& e : menu.items) {
        // A disabled entry hides its whole submenu as well.
        if (e->separator || !e->enabled)
            continue;
        if (e->submenu) {
            if (Entry* hit = match(*e->submenu, chord))
                return hit;
            continue;
        }
        if (e->chord_key() == chord.key && e->chord_mods() == chord.mods)
            return e.get();
    }
    return nullptr;
}

std::optional<Shortcut> shortcut_of(const Entry& entry) {
    if (entry.chord_key() == 0)
        return std::nullopt;
    const auto& named = named_characters();
    for (const auto& row : shortcuts::keys::table()) {
        const std::size_t i = static_cast<std::size_t>(row.code);
        const std::string_view name = row.name;
        const bool same =
            (name.size() == 1 && char32_t(static_cast<unsigned char>(name[0])) == entry.chord_key()) ||
            (i < CODES && named[i] == entry.chord_key());
        if (same)
            return Shortcut(row.code, entry.chord_mods());
    }
    return std::nullopt;
}

Entry* match_press(const quarn::keys::KeyInput& press) {
    Bar& b = bar();
    if (!b.main)
        return nullptr;
    return match(*b.main, chord_of(press));
}

} // namespace quarn::native_menu
