/*
 * Holds the shortcuts as compile-time data and answers two questions about them: whether a key
 * event triggers one, and how one is written for the user. An event is first reduced by event_key
 * to the same number space that bindings use, then matches compares it with each binding of the
 * one shortcut asked about. Labels, chords and synthetic events go the other way, from a binding
 * outward, and share NAMED_KEYS with the matching. All of it is constant data, with no state that
 * changes between calls.
 */
#include "app/keys/table.hpp"

#include <array>
#include <string_view>

#include "base/check.hpp"
#include "base/utf8.hpp"

namespace kestrin_desktop::keys {

using quarn::keys::KeyEvent;
using quarn::keys::KeyKind;

namespace {

// Each list is a named array because a Shortcut holds only a span over it, which needs storage
// that lasts as long as the table.
constexpr Binding CMD_N[] = {{'n', COMMAND}};
constexpr Binding CMD_COMMA[] = {{',', COMMAND}};
// Order matters in a list with several entries: the first is what shortcut_label and
// shortcut_chord use, so the sidebar's hint is "Ctrl+\" and not "Ctrl+Shift+B".
constexpr Binding SIDEBAR[] = {{'\\', COMMAND}, {'b', SHIFT | COMMAND}};
constexpr Binding CMD_Y[] = {{'y', COMMAND}};
// No SHIFT here, although many layouts need it to type "?": matches ignores Shift for such
// characters.
constexpr Binding QUESTION[] = {{'?', {}}};
constexpr Binding ESC[] = {{ESCAPE, {}}};
constexpr Binding SPACE_KEY[] = {{SPACE, {}}};
constexpr Binding NEXT_SIDE[] = {{DOWN, {}}, {'j', {}}, {RETURN, {}}};
constexpr Binding HIDE_SIDE[] = {{UP, {}}, {'k', {}}};
constexpr Binding REMEMBERED[] = {{SPACE, SHIFT}, {'2', {}}};
constexpr Binding FORGOT[] = {{'f', {}}, {'1', {}}};
constexpr Binding E_KEY[] = {{'e', {}}};
constexpr Binding D_KEY[] = {{'d', {}}};
constexpr Binding CTRL_M[] = {{'m', CONTROL}};
constexpr Binding N_KEY[] = {{'n', {}}};
constexpr Binding SLASH[] = {{'/', {}}};
constexpr Binding UP_KEY[] = {{UP, {}}};
constexpr Binding DOWN_KEY[] = {{DOWN, {}}};
constexpr Binding LEFT_KEY[] = {{LEFT, {}}};
constexpr Binding RIGHT_KEY[] = {{RIGHT, {}}};
constexpr Binding RETURN_KEY[] = {{RETURN, {}}};
constexpr Binding CMD_1[] = {{'1', COMMAND}};
constexpr Binding CMD_2[] = {{'2', COMMAND}};
constexpr Binding CMD_3[] = {{'3', COMMAND}};
constexpr Binding CMD_RETURN[] = {{RETURN, COMMAND}};
constexpr Binding NEW_SIDE[] = {{RETURN, SHIFT}, {'-', COMMAND}};
constexpr Binding CMD_B[] = {{'b', COMMAND}};
constexpr Binding CMD_I[] = {{'i', COMMAND}};

// Row order is display order and fixes the offsets in SECTIONS; ids need not follow it (HISTORY is
// id 4 in row 3). One key may serve several rows, as Esc does, since matches is asked about a
// single id and the handler knows its context.
constexpr Shortcut TABLE[] = {
    // Anywhere
    {"New card", CMD_N, NEW_CARD},
    {"Settings and sync", CMD_COMMA, SETTINGS},
    {"Show or hide the sidebar", SIDEBAR, TOGGLE_SIDEBAR},
    {"The card's history", CMD_Y, HISTORY},
    {"Keyboard shortcuts", QUESTION, SHORTCUTS},
    {"Close settings or this panel", ESC, CLOSE},
    // Review
    {"Show the next side; on the last, Remembered", SPACE_KEY, REVIEW_SPACE},
    {"Show the next side", NEXT_SIDE, REVIEW_NEXT_SIDE},
    {"Hide the last side shown", HIDE_SIDE, REVIEW_HIDE_SIDE},
    {"Remembered, from any side", REMEMBERED, REVIEW_REMEMBERED},
    {"Forgot, from any side", FORGOT, REVIEW_FORGOT},
    {"Edit the card in place", E_KEY, REVIEW_EDIT},
    {"Delete the card (press again to confirm)", D_KEY, REVIEW_DELETE},
    {"Move the card to another deck", CTRL_M, REVIEW_MOVE},
    {"End a deck\u2019s review", ESC, REVIEW_END},
    // A deck
    {"New card", N_KEY, DECK_NEW_CARD},
    {"Search (Esc clears it, Esc again leaves it)", SLASH, DECK_SEARCH},
    {"Review the cards shown, due or not, without scheduling them", SPACE_KEY, DECK_CRAM},
    {"Move the selection", UP_KEY, SELECT_UP},
    {"Move the selection", DOWN_KEY, SELECT_DOWN},
    {"Move the selection", LEFT_KEY, SELECT_LEFT},
    {"Move the selection", RIGHT_KEY, SELECT_RIGHT},
    {"Open the selected card (in Column, its detail first); with none, review the cards shown", RETURN_KEY,
     DECK_OPEN},
    {"Clear the selection", ESC, DECK_CLEAR_SELECTION},
    {"Grid view", CMD_1, GRID_VIEW},
    {"List view", CMD_2, LIST_VIEW},
    {"Column view", CMD_3, COLUMN_VIEW},
    // Editor
    {"Save card", CMD_RETURN, EDITOR_SAVE},
    {"Cancel", ESC, EDITOR_CANCEL},
    {"Start a new side at the caret", NEW_SIDE, EDITOR_NEW_SIDE},
    {"Bold", CMD_B, EDITOR_BOLD},
    {"Italic", CMD_I, EDITOR_ITALIC},
};
// Checks the number of rows only; that the ids are distinct is left to the table's test.
static_assert(std::size(TABLE) == SHORTCUT_COUNT);

constexpr std::span<const Shortcut> ALL(TABLE);
// Offsets and lengths must be kept in step with TABLE by hand: 6, 9, 12 and 5 rows start at 0, 6,
// 15 and 27 and end at 32. A row added to "Review" lengthens it and moves the two sections after
// it.
constexpr Section SECTIONS[] = {
    {"Anywhere", ALL.subspan(0, 6)},
    {"Review", ALL.subspan(6, 9)},
    {"A deck", ALL.subspan(15, 12)},
    {"Editor", ALL.subspan(27, 5)},
};

// Turns an id into its row without a search. The pointers lead into TABLE itself, so by_id returns
// the very object that table() and sections() list.
constexpr std::array<const Shortcut*, SHORTCUT_COUNT> BY_ID = [] {
    std::array<const Shortcut*, SHORTCUT_COUNT> ids{};
    for (const auto& s : TABLE)
        ids[s.id] = &s;
    return ids;
}();

// The named keys: the event that brings each (Space comes as the text it types), its cap in
// hints and its name in chords.
struct NamedKey {
    std::uint32_t key;
    KeyKind kind;
    std::string_view cap, chord;
};

constexpr NamedKey NAMED_KEYS[] = {
    {SPACE, KeyKind::Text, "Space", "space"},   {RETURN, KeyKind::Enter, "Return", "return"},
    {ESCAPE, KeyKind::Escape, "Esc", "esc"},    {UP, KeyKind::Up, "\u2191", "up"},
    {DOWN, KeyKind::Down, "\u2193", "down"},    {LEFT, KeyKind::Left, "\u2190", "left"},
    {RIGHT, KeyKind::Right, "\u2192", "right"},
};

const NamedKey* named_key(std::uint32_t key) {
    for (const NamedKey& n : NAMED_KEYS)
        if (n.key == key)
            return &n;
    return nullptr;
}

// The event's key in a binding's terms: a named key, one character, or none.
std::uint32_t event_key(const KeyEvent& e) {
    // Lies above every character and named key, so it equals no binding's key and matches then
    // fails by itself.
    constexpr std::uint32_t NONE = 0xFFFFFFFF;
    switch (e.key.kind()) {
    case KeyKind::Command: {
        char32_t c = e.key.command_char();
        // Bindings hold letters in lower case, so 'N' (78) becomes 'n' (110); other characters
        // pass unchanged.
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    }
    case KeyKind::Text: {
        // Only a text of exactly one character is a key; what an input method commits is not.
        const std::string_view t = e.key.text();
        if (t.empty())
            return NONE;
        // `next` moves `pos` past one character, so for "fj" it stops at 1 of 2 bytes and the text
        // is refused.
        std::size_t pos = 0;
        char32_t c = base::utf8::next(t, pos);
        if (pos != t.size())
            return NONE;
        return c >= U'A' && c <= U'Z' ? c + 32 : c;
    }
    default:
        // Space never gets here: its kind is Text, which the case above has handled.
        for (const NamedKey& n : NAMED_KEYS)
            if (n.kind == e.key.kind())
                return n.key;
        return NONE;
    }
}

// Named keys are numbered from SPACE upward, so a single comparison covers them all.
bool shift_exact(std::uint32_t key) { return key >= SPACE || (key >= 'a' && key <= 'z'); }

} // namespace

std::span<const Shortcut> table() { return TABLE; }
std::span<const Section> sections() { return SECTIONS; }

const Shortcut& by_id(std::uint8_t id) {
    KESTRIN_ASSERT(id < SHORTCUT_COUNT, "shortcut id out of range");
    return *BY_ID[id];
}

bool matches(const KeyEvent& event, std::uint8_t id) {
    const Shortcut& s = by_id(id);
    // Refused before any binding is looked at, so Option+F doesn't count as F.
    if (event.mods.alt())
        return false;
    const std::uint32_t key = event_key(event);
    for (const Binding& b : s.bindings) {
        // Command and Control must both agree exactly, which keeps Command+M from triggering a
        // Control+M binding.
        if (b.mods.command() != event.mods.command() || b.mods.control() != event.mods.control())
            continue;
        // The event brings Space as the character 0x20, while the table uses the named value
        // 0x110000.
        const std::uint32_t want = b.key == SPACE ? U' ' : b.key;
        if (key != want)
            continue;
        // Shift+2 still matches '2', but Shift+Space matches only the binding that names SHIFT. A
        // capital "N" with Shift held fails against plain 'n', having been lowered with its
        // modifier kept.
        if (shift_exact(b.key) && b.mods.shift() != event.mods.shift())
            continue;
        return true;
    }
    return false;
}

std::vector<std::string> label_parts(const Binding& b, bool mac) {
    std::vector<std::string> parts;
    if (mac) {
        if (b.mods.control())
            parts.emplace_back("\u2303");
        if (b.mods.shift())
            parts.emplace_back("\u21e7");
        if (b.mods.command())
            parts.emplace_back("\u2318");
    } else {
        if (b.mods.command())
            parts.emplace_back("Ctrl");
        if (b.mods.shift())
            parts.emplace_back("Shift");
        if (b.mods.control())
            parts.emplace_back("Super");
    }
    // Must come before the character path: named keys lie beyond the Unicode range and have no
    // UTF-8 form.
    if (const NamedKey* n = named_key(b.key)) {
        parts.emplace_back(n->cap);
        return parts;
    }
    std::string key;
    // Undoes the table's lower case for display: 'b' (98) becomes 'B' (66).
    const char32_t c = b.key >= 'a' && b.key <= 'z' ? b.key - 32 : b.key;
    base::utf8::append(key, c);
    parts.push_back(std::move(key));
    return parts;
}

std::string binding_label(const Binding& b, bool mac) {
    // Glyphs read run together; words need a separator to stay words.
    const std::string_view sep = mac ? "" : "+";
    std::string out;
    for (const auto& part : label_parts(b, mac)) {
        if (!out.empty())
            out += sep;
        out += part;
    }
    return out;
}

std::string shortcut_label(std::uint8_t id, bool mac) {
    // Relies on every shortcut having at least one binding, as front() on an empty span is
    // undefined.
    return binding_label(by_id(id).bindings.front(), mac);
}

std::string binding_chord(const Binding& b) {
    std::string out;
    if (b.mods.command())
        out += "cmd+";
    if (b.mods.control())
        out += "ctrl+";
    if (b.mods.shift())
        out += "shift+";
    // The modifiers are already in `out`, so Shift+Space ends as "shift+space". Characters below
    // keep the table's lower case, unlike in label_parts.
    if (const NamedKey* n = named_key(b.key))
        return out.append(n->chord);
    base::utf8::append(out, b.key);
    return out;
}

std::string shortcut_chord(std::uint8_t id) { return binding_chord(by_id(id).bindings.front()); }

KeyEvent binding_event(const Binding& b) {
    using quarn::keys::Key;
    const bool command = b.mods.command();
    // The Command key sends Logo beside Command.
    const quarn::keys::Modifiers m = b.mods.with(quarn::keys::Modifier::Logo, command);
    // Tested before Command, so Command+Return becomes a named Enter event with modifiers and not
    // a command character. Space has no named event of its own and is sent as the text " ".
    if (const NamedKey* n = named_key(b.key))
        return KeyEvent(n->kind == KeyKind::Text ? Key::text(" ") : Key::named(n->kind), m);
    // A Command chord arrives as its character; any other as the text typed.
    if (command)
        return KeyEvent(Key::command(b.key), m);
    std::string text;
    base::utf8::append(text, b.key);
    return KeyEvent(Key::text(text), m);
}

} // namespace kestrin_desktop::keys
