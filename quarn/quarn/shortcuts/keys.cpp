/*
 * Maps key codes to and from their shortcut names, and renders keys and modifiers as keycaps or
 * menu key equivalents. ROWS is the single source of names: a sorted copy and a code-indexed array
 * are derived from it at compile time, so a new row reaches lookups in both directions. Rendering
 * consults small glyph tables before falling back to the name, so a key needs an entry there only
 * when its label can't be made from its name.
 */
#include "quarn/quarn/shortcuts/keys.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "quarn/quarn/shortcuts/parse.hpp"

namespace quarn::shortcuts::keys {

namespace {

// Names must be unique for the lookup by name, and a code listed twice would keep only its later
// row in ROW_OF. The size must change together with the rows, here and in BY_NAME: a size too
// large would leave entries with an empty name and a code of value zero.
constexpr std::array<KeyName, 86> ROWS = {{
    {"a", Code::KeyA},
    {"b", Code::KeyB},
    {"c", Code::KeyC},
    {"d", Code::KeyD},
    {"e", Code::KeyE},
    {"f", Code::KeyF},
    {"g", Code::KeyG},
    {"h", Code::KeyH},
    {"i", Code::KeyI},
    {"j", Code::KeyJ},
    {"k", Code::KeyK},
    {"l", Code::KeyL},
    {"m", Code::KeyM},
    {"n", Code::KeyN},
    {"o", Code::KeyO},
    {"p", Code::KeyP},
    {"q", Code::KeyQ},
    {"r", Code::KeyR},
    {"s", Code::KeyS},
    {"t", Code::KeyT},
    {"u", Code::KeyU},
    {"v", Code::KeyV},
    {"w", Code::KeyW},
    {"x", Code::KeyX},
    {"y", Code::KeyY},
    {"z", Code::KeyZ},
    {"0", Code::Digit0},
    {"1", Code::Digit1},
    {"2", Code::Digit2},
    {"3", Code::Digit3},
    {"4", Code::Digit4},
    {"5", Code::Digit5},
    {"6", Code::Digit6},
    {"7", Code::Digit7},
    {"8", Code::Digit8},
    {"9", Code::Digit9},
    {"f1", Code::F1},
    {"f2", Code::F2},
    {"f3", Code::F3},
    {"f4", Code::F4},
    {"f5", Code::F5},
    {"f6", Code::F6},
    {"f7", Code::F7},
    {"f8", Code::F8},
    {"f9", Code::F9},
    {"f10", Code::F10},
    {"f11", Code::F11},
    {"f12", Code::F12},
    {"f13", Code::F13},
    {"f14", Code::F14},
    {"f15", Code::F15},
    {"f16", Code::F16},
    {"f17", Code::F17},
    {"f18", Code::F18},
    {"f19", Code::F19},
    {"f20", Code::F20},
    {"f21", Code::F21},
    {"f22", Code::F22},
    {"f23", Code::F23},
    {"f24", Code::F24},
    {"escape", Code::Escape},
    {"enter", Code::Enter},
    {"space", Code::Space},
    {"tab", Code::Tab},
    {"backspace", Code::Backspace},
    {"delete", Code::Delete},
    {"insert", Code::Insert},
    {"home", Code::Home},
    {"end", Code::End},
    {"pageup", Code::PageUp},
    {"pagedown", Code::PageDown},
    {"left", Code::ArrowLeft},
    {"right", Code::ArrowRight},
    {"up", Code::ArrowUp},
    {"down", Code::ArrowDown},
    {"minus", Code::Minus},
    {"equal", Code::Equal},
    {"comma", Code::Comma},
    {"period", Code::Period},
    {"slash", Code::Slash},
    {"semicolon", Code::Semicolon},
    {"quote", Code::Quote},
    {"bracketleft", Code::BracketLeft},
    {"bracketright", Code::BracketRight},
    {"backslash", Code::Backslash},
    {"backquote", Code::Backquote},
}};

// Names in byte order, for a binary search.
constexpr std::array<KeyName, 86> BY_NAME = [] {
    auto s = ROWS;
    // Must order names just as code_of compares them. Byte order puts digits before letters and
    // "f10" before "f2". Sorting a copy leaves the order of table() alone.
    std::sort(s.begin(), s.end(), [](const KeyName& a, const KeyName& b) { return a.name < b.name; });
    return s;
}();

// Table row of each code, or -1.
constexpr std::array<std::int8_t, quarn::keys::CODE_COUNT> ROW_OF = [] {
    std::array<std::int8_t, quarn::keys::CODE_COUNT> r{};
    // Row 0 is a real row, "a", so zero can't stand for a missing code.
    r.fill(-1);
    // The row number has to fit an int8_t, which holds up to 127; the last row here is 85.
    for (std::size_t i = 0; i < ROWS.size(); ++i)
        r[static_cast<std::size_t>(ROWS[i].code)] = static_cast<std::int8_t>(i);
    return r;
}();

// Pairs a key with its label or, in EQUIVALENTS, with the character a menu item expects.
struct Glyph {
    Code code;
    std::string_view cap;
};

// Labels for the Mac; Space and Insert are words here too.
constexpr Glyph GLYPHS[] = {
    {Code::ArrowUp, "↑"},   {Code::ArrowDown, "↓"}, {Code::ArrowLeft, "←"},   {Code::ArrowRight, "→"},
    {Code::PageUp, "⇞"},    {Code::PageDown, "⇟"},  {Code::Home, "↖"},        {Code::End, "↘"},
    {Code::Enter, "↩"},     {Code::Tab, "⇥"},       {Code::Escape, "⎋"},      {Code::Delete, "⌦"},
    {Code::Backspace, "⌫"}, {Code::Space, "Space"}, {Code::Insert, "Insert"},
};

// The same keys as Linux desktops name them; arrows keep their glyphs.
constexpr Glyph WORDS[] = {
    {Code::ArrowUp, "↑"},           {Code::ArrowDown, "↓"},
    {Code::ArrowLeft, "←"},         {Code::ArrowRight, "→"},
    {Code::PageUp, "Page Up"},      {Code::PageDown, "Page Down"},
    {Code::Home, "Home"},           {Code::End, "End"},
    {Code::Enter, "Return"},        {Code::Tab, "Tab"},
    {Code::Escape, "Esc"},          {Code::Delete, "Delete"},
    {Code::Backspace, "Backspace"}, {Code::Space, "Space"},
    {Code::Insert, "Insert"},
};

// Keys whose table name is a word but whose label is a single sign, the same on both platforms.
constexpr Glyph PUNCTUATION[] = {
    {Code::Minus, "-"},     {Code::Equal, "="},       {Code::Comma, ","},        {Code::Slash, "/"},
    {Code::Quote, "'"},     {Code::Period, "."},      {Code::Semicolon, ";"},    {Code::Backslash, "\\"},
    {Code::Backquote, "`"}, {Code::BracketLeft, "["}, {Code::BracketRight, "]"},
};

// AppKit's function-key characters and control characters, kept for the menu model.
constexpr Glyph EQUIVALENTS[] = {
    {Code::Backspace, "\x08"},   {Code::Enter, "\x0d"},        {Code::Space, " "},
    {Code::Tab, "\x09"},         {Code::Escape, "\x1b"},       {Code::Delete, "\uF728"},
    {Code::End, "\uF72B"},       {Code::Home, "\uF729"},       {Code::Insert, "\uF727"},
    {Code::PageDown, "\uF72D"},  {Code::PageUp, "\uF72C"},     {Code::ArrowDown, "\uF701"},
    {Code::ArrowLeft, "\uF702"}, {Code::ArrowRight, "\uF703"}, {Code::ArrowUp, "\uF700"},
};

// Relies on F1 to F24 being consecutive in the enum, as does the offset in key_equivalent.
bool is_function_key(Code c) { return c >= Code::F1 && c <= Code::F24; }

} // namespace

std::span<const KeyName> table() { return ROWS; }

std::optional<Code> code_of(std::string_view name) {
    auto it = std::lower_bound(BY_NAME.begin(), BY_NAME.end(), name,
                               [](const KeyName& k, std::string_view n) { return k.name < n; });
    // The search gives the first name not below the request, so an unknown name can land on a
    // neighbour: "f25" lands on "f3". The match is exact and the names are lower-case, so "A" is
    // not found.
    if (it != BY_NAME.end() && it->name == name)
        return it->code;
    return std::nullopt;
}

bool in_table(Code c) {
    const auto i = static_cast<std::size_t>(c);
    // The range is tested first, so a code outside the enum's count never becomes an index.
    return i < ROW_OF.size() && ROW_OF[i] >= 0;
}

std::string_view name_of(Code c) {
    // Callers must pass a code that is in the table: for one that isn't, the -1 would turn into a
    // huge index.
    KESTRIN_ASSERT(in_table(c), "validated physical shortcut key");
    return ROWS[static_cast<std::size_t>(ROW_OF[static_cast<std::size_t>(c)])].name;
}

// Returns the caps in display order, which differs by platform. Off the Mac, `cmd` shows as Ctrl
// and `ctrl` as Super, so cmd with shift gives Ctrl, Shift there and ⇧, ⌘ on the Mac. `cmd` and
// `logo` share one cap, so setting both shows it once.
std::vector<std::string> modifier_keycaps(bool shift, bool cmd, bool alt, bool ctrl, bool logo, bool mac) {
    std::vector<std::string> caps;
    if (!mac) {
        if (cmd || logo)
            caps.emplace_back("Ctrl");
        if (alt)
            caps.emplace_back("Alt");
        if (shift)
            caps.emplace_back("Shift");
        if (ctrl)
            caps.emplace_back("Super");
        return caps;
    }
    if (ctrl)
        caps.emplace_back("⌃");
    if (alt)
        caps.emplace_back("⌥");
    if (shift)
        caps.emplace_back("⇧");
    if (cmd || logo)
        caps.emplace_back("⌘");
    return caps;
}

std::string key_cap(Code c, bool mac) {
    // Fetched before the tables are searched, so its assertion covers every code passed in.
    const std::string_view name = name_of(c);
    for (const Glyph& g : mac ? std::span<const Glyph>(GLYPHS) : std::span<const Glyph>(WORDS))
        if (g.code == c)
            return std::string(g.cap);
    // The length test keeps the letter "f" out; the other names that start with f are f1 to f24,
    // so "f12" becomes "F12".
    if (name.size() >= 2 && name[0] == 'f') {
        std::string up(name);
        up[0] = 'F';
        return up;
    }
    for (const Glyph& g : PUNCTUATION)
        if (g.code == c)
            return std::string(g.cap);
    // A letter or digit; only letters have an upper-case form that lowers back to them.
    std::string cap(name);
    // ASCII letters lie 32 apart, so 'a' (97) becomes 'A' (65); digits pass unchanged.
    if (cap.size() == 1 && cap[0] >= 'a' && cap[0] <= 'z')
        cap[0] = static_cast<char>(cap[0] - 32);
    return cap;
}

// Gives the character and modifier mask for a menu item. Without a shortcut the result is a
// default-built KeyEquivalent.
KeyEquivalent key_equivalent(const std::optional<parse::Shortcut>& s) {
    if (!s)
        return {};
    KeyEquivalent eq;
    const Code c = s->key();
    if (is_function_key(c)) {
        // Function keys follow one another from U+F704 for F1, so F5 becomes 0xF704 + 4 = U+F708.
        base::utf8::append(eq.key,
                           static_cast<char32_t>(0xF704 + static_cast<int>(c) - static_cast<int>(Code::F1)));
    } else {
        bool found = false;
        for (const Glyph& g : EQUIVALENTS)
            if (g.code == c) {
                eq.key = g.cap;
                found = true;
            }
        if (!found) {
            // Only letters, digits and punctuation get here, as EQUIVALENTS covers the same keys
            // as GLYPHS. Letters are lowered again because AppKit reads an upper-case equivalent
            // as including Shift, which the mask already carries.
            eq.key = key_cap(c, true);
            for (char& ch : eq.key)
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch + 32);
        }
    }
    const quarn::keys::Modifiers m = s->mods();
    // Each flag is added at most once, so the sum acts as a bitwise or as long as the masks are
    // distinct bits.
    if (m.shift())
        eq.mask += MASK_SHIFT;
    if (m.control())
        eq.mask += MASK_CONTROL;
    if (m.alt())
        eq.mask += MASK_OPTION;
    if (m.command())
        eq.mask += MASK_COMMAND;
    return eq;
}

void set_key_equivalent(KeyEquivalentTarget& item, const std::optional<parse::Shortcut>& s) {
    const KeyEquivalent eq = key_equivalent(s);
    // Key and mask are both written on each call, so nothing of an item's earlier shortcut stays
    // behind when `s` is empty.
    item.set_key_equivalent(eq.key);
    item.set_key_equivalent_modifier_mask(eq.mask);
}

} // namespace quarn::shortcuts::keys
